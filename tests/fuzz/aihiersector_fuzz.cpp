// One hierarchical graph sector image beside generated neighbours: bit 0
// of the first input byte picks the concrete sector 2 or the level-1
// sector, bit 1 whether sector meshes are parsed into a buffer (mesh
// streams) or used in place (images); the rest is the sector's image. All
// five sectors are asked for, linked and queried; the fuzzed sector ends
// ready or failed, never half-read; when it leaves memory no word of the
// others names its slot; every block goes back.
#include "tests/fuzz/aihierfuzz.h"
#include "tests/support/aimeshwriter.h"

namespace {

// Sector 2 of the grid carrying a two-cell mesh in either form.
std::string AiHierMeshedSectorImage(const HierGenDatabase& database, bool stream) {
  HierGenSector sector = database.sectors[1];
  const AiMeshFixture mesh = TwoCellTestMesh(2, 0.5f);
  const std::string bytes = stream ? AiMeshStream(mesh, 5) : AiMeshImage(mesh);
  sector.hasMesh = true;
  sector.mesh.assign(bytes.begin(), bytes.end());
  return WriteHierSectorImage(database, sector);
}

HierGenDatabase AiHierSectorDatabase(uint8_t choice, const uint8_t* image, size_t size) {
  HierGenDatabase database = MakeHierGrid(1.3f, true);
  HierGenSector& sector = database.sectors[choice % 2 == 0 ? 1 : 4];
  sector.rawImage.assign(reinterpret_cast<const char*>(image), size);
  // An empty image stands for one that is empty.
  if (sector.rawImage.empty()) sector.rawImage.assign(1, '\0');
  return database;
}

void WriteAiHierSectorSeeds(const std::string& folder) {
  const HierGenDatabase database = MakeHierGrid(1.3f, true);
  WriteAiHierSeed(folder + "/concrete.bin", std::string(1, '\0') + WriteHierSectorImage(database, database.sectors[1]));
  WriteAiHierSeed(folder + "/abstract.bin", std::string(1, '\1') + WriteHierSectorImage(database, database.sectors[4]));
  WriteAiHierSeed(folder + "/meshimage.bin", std::string(1, '\0') + AiHierMeshedSectorImage(database, false));
  WriteAiHierSeed(folder + "/meshstream.bin", std::string(1, '\2') + AiHierMeshedSectorImage(database, true));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartAiHierFuzzKernel();
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteAiHierSectorSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1 || size > (64u << 10)) return 0;
  HierStreamHost::Reset();
  const uint8_t choice = data[0];
  const uint32_t fuzzedId = choice % 2 == 0 ? 2 : 100;
  HierStreamHost::Files()["db.bin"] = WriteHierDatabase(AiHierSectorDatabase(choice, data + 1, size - 1));
  const int64_t before = g_aiFuzzLiveBlocks;
  {
    Nav::CHierarchicalGraphManagerContext* context = MakeAiHierFuzzContext(choice & 2 ? "32" : "0");
    PumpAiHierLoading(context);
    FUZZ_CHECK(context->IsReady());
    std::vector<Nav::CGraphHandle*> handles;
    for (uint32_t id : {1u, 2u, 3u, 4u, 100u}) {
      Nav::CGraphHandle* handle = context->CreateGraphHandle(id, 2, 0.0f, false);
      FUZZ_CHECK(handle);
      handles.push_back(handle);
      RunAiHierUpdates(context, 6);
    }
    RunAiHierUpdates(context, 6);
    Nav::CGraphHandle* fuzzed = handles[fuzzedId == 2 ? 1 : 4];
    const uint32_t recordIndex = fuzzedId == 2 ? 1 : 4;
    const bool ready = context->IsGraphReady(fuzzed);
    FUZZ_CHECK(ready || (context->IsRecordFailed(recordIndex) && fuzzed->lost));
    CheckAiHierReferences(context);
    // Queries over the whole chain.
    context->BeginHandleGroup();
    Nav::CGraphHandle* chain = nullptr;
    for (uint32_t id : {1u, 2u, 3u, 4u, 100u}) {
      Nav::CGraphHandle* made = context->CreateGraphHandle(id, 1, 0.0f, false);
      if (!chain) chain = made;
    }
    context->EndHandleGroup();
    if (chain) {
      Nav::CCollectedNode nodes[64];
      const int32_t count = context->CollectNodes(chain, Nav::CVector(-1, -2, -1), Nav::CVector(11, 2, 11), true,
                                                  nodes, 64, true, nullptr, nullptr);
      FUZZ_CHECK(count >= 0 && count <= 64);
      for (int32_t i = 0; i < count && i < 8; ++i) {
        if (!context->SelectNodeById(chain, nodes[i].id)) continue;
        const int32_t successors = context->CountSuccessors(chain);
        FUZZ_CHECK(successors >= 0 && successors <= 512);
        for (int32_t k = 0; k < successors && k < 4; ++k) {
          FUZZ_CHECK(context->SelectSuccessor(chain, k));
          context->GetEdgeSourceId(chain);
          context->GetEdgeTargetPosition(chain);
        }
        context->CountPredecessors(chain, nullptr);
        context->GetParentNodeId(chain);
      }
      for (uint32_t id : {1001u, 1002u, 1003u, 1004u}) {
        if (!context->SelectNodeById(chain, id)) continue;
        context->GetChildNode(chain);
        const int32_t successors = context->CountSuccessors(chain);
        for (int32_t k = 0; k < successors && k < 4; ++k) {
          uint32_t path[8];
          if (context->SelectSuccessor(chain, k)) FUZZ_CHECK(context->GetSubPathNodeIds(chain, path, 8) <= 8);
        }
      }
      Nav::CCollectedEdge edges[32];
      FUZZ_CHECK(context->CollectEdgesInBox(chain, Nav::CVector(0, -1, 0), Nav::CVector(10, 1, 10), true, edges, 32,
                                            1.0f, false) <= 32);
      int32_t node = 0;
      context->SearchNodeCanGo(chain, Nav::CVector(5, 0, 5), 0, &node, nullptr, false, nullptr, true, -1, nullptr,
                               nullptr);
      context->ReleaseGraphHandle(chain);
    }
    // The fuzzed sector leaves memory.
    bool concrete = false;
    uint32_t index = 0;
    const bool located = ready && context->LocateSlot(fuzzed->slot, &concrete, &index);
    context->ReleaseGraphHandle(fuzzed);
    if (located) {
      FUZZ_CHECK(context->ReleaseSector(fuzzedId, true) || !concrete);
      // Abstract sectors are not released by id: evict through idle updates.
      RunAiHierUpdates(context, 40);
      Nav::CBasePool* pool = concrete ? static_cast<Nav::CBasePool*>(context->GetConcretePool())
                                      : static_cast<Nav::CBasePool*>(context->GetAbstractPool());
      if (pool->GetSlot(index)->state == Nav::CBaseSlot::kFree) CheckAiHierNoWordNames(context, concrete, index);
    }
    CheckAiHierReferences(context);
    delete context;
  }
  FUZZ_CHECK(g_aiFuzzLiveBlocks == before);
  return 0;
}
