// Hierarchical graph databases: the header, the sector table and the
// path-object section read through the stream host until the context is
// ready (6) or failed (7); a ready context's sector queries answer, its
// sectors stream in, link and leave with every reference naming a present
// node; every block goes back to the host.
#include "tests/fuzz/aihierfuzz.h"

namespace {

void WriteAiHierDatabaseSeeds(const std::string& folder) {
  HierGenDatabase cut = MakeHierSquare(2, 1.3f);
  cut.pathObjectVersion = 2.0f;
  cut.pathObjectCount = 3;
  const HierGenDatabase databases[] = {MakeHierGrid(1.3f, true), MakeHierGrid(1.25f, false), MakeHierGrid(1.0f, true),
                                       MakeHierSquare(3, 1.3f), cut};
  int n = 0;
  for (const HierGenDatabase& database : databases)
    WriteAiHierSeed(folder + "/database" + std::to_string(n++) + ".bin", WriteHierDatabase(database));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartAiHierFuzzKernel();
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteAiHierDatabaseSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  HierStreamHost::Reset();
  HierStreamHost::Files()["db.bin"].assign(reinterpret_cast<const char*>(data), size);
  const int64_t before = g_aiFuzzLiveBlocks;
  {
    Nav::CHierarchicalGraphManagerContext* context = MakeAiHierFuzzContext();
    PumpAiHierLoading(context);
    const int32_t state = context->GetState();
    FUZZ_CHECK(state == Nav::CHierarchicalGraphManagerContext::kReady ||
               state == Nav::CHierarchicalGraphManagerContext::kFailed);
    FUZZ_CHECK(context->IsLoading() == false);
    if (context->IsReady()) {
      const int32_t maxLevel = context->GetMaxLevel();
      FUZZ_CHECK(maxLevel >= -1);
      int32_t ids[16];
      int32_t count = 0;
      context->CollectSectorsInRadius(Nav::CVector(0, 0, 0), 100.0f, 0, ids, 16, &count, false);
      FUZZ_CHECK(count >= 0 && count <= 16);
      std::vector<Nav::CGraphHandle*> handles;
      for (uint32_t i = 0; i < context->GetSectorCount() && i < 8; ++i) {
        const Nav::CSectorRecord* record = context->GetRecord(i);
        const int32_t found = context->FindSectorAt(Nav::CVector(0, 0, 0), record->level, true);
        FUZZ_CHECK(found == 0 || context->FindRecord(static_cast<uint32_t>(found)));
        Nav::CGraphHandle* handle = context->CreateGraphHandle(record->id, static_cast<int32_t>(i % 3), 0.0f, false);
        if (handle) handles.push_back(handle);
      }
      RunAiHierUpdates(context, 40);
      CheckAiHierReferences(context);
      for (Nav::CGraphHandle* handle : handles)
        if (!handle->free && !handle->previous) context->ReleaseGraphHandle(handle);
      RunAiHierUpdates(context, 40);
      CheckAiHierReferences(context);
    }
    delete context;
  }
  FUZZ_CHECK(g_aiFuzzLiveBlocks == before);
  return 0;
}
