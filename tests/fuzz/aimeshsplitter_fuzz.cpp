// The AI middleware's mesh splitter reader ("Wayfind DiMeshSplitterManager",
// versions 0 to 2): a file is refused (the manager left empty) or accepted
// with its entries sorted by (a, b), unsigned; Resolve answers one of the
// two meshes, -1 or -2; the reader is closed on every path and every block
// goes back to the host.
#include <cstdlib>
#include <string>

#include "kernel/ai/wayfind/navmesh/meshsplitter.h"
#include "tests/fuzz/aimeshfuzz.h"

namespace {

void WriteAiMeshSplitterSeeds(const std::string& folder) {
  SplitterEntryFixture first;
  first.a = 5;
  first.b = 3;
  first.tree = {{0, 5}, {3, 0}, {2, 1.5f}, {4, 0}, {3, 0}};
  SplitterPolylineFixture exclusion;
  exclusion.first[0] = exclusion.first[1] = exclusion.first[2] = 0;
  exclusion.second[0] = 1;
  exclusion.second[1] = exclusion.second[2] = 0;
  exclusion.polylines = {{}, {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}, {0, 0, 0}}};
  first.polylines.push_back(exclusion);
  SplitterEntryFixture second;
  second.a = 1;
  second.b = 2;
  second.tree = {{4, 0}};
  for (uint32_t version = 0; version <= 2; ++version)
    WriteAiMeshSeed(folder + "/splitter-v" + std::to_string(version) + ".bin",
                  MeshSplitterFile({second, first}, version));
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartAiMeshFuzzKernel();
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteAiMeshSplitterSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  const int64_t before = g_aiFuzzLiveBlocks;
  ServeAiMeshFuzzInput(data, size);
  {
    Nav::CDiMeshSplitterManager manager;
    Nav::CData node;
    if (!manager.ReadFromData(&node)) {
      FUZZ_CHECK(manager.GetCount() == 0);
    } else {
      for (uint32_t i = 1; i < manager.GetCount(); ++i) {
        const auto& x = manager.GetEntry(i - 1);
        const auto& y = manager.GetEntry(i);
        FUZZ_CHECK(x.a < y.a || (x.a == y.a && x.b <= y.b));
      }
      Nav::CAiMesh::CLocalMap a, b;
      a.cellX = a.cellZ = a.indexInCell = 0;
      b.cellX = 1;
      b.cellZ = b.indexInCell = 0;
      for (uint32_t i = 0; i < manager.GetCount() && i < 16; ++i) {
        const auto& entry = manager.GetEntry(i);
        FUZZ_CHECK(manager.FindSplitter(entry.a, entry.b) != nullptr);
        for (float x : {-1.0f, 0.5f, 2.0f, 5.0f, 100.0f}) {
          const Nav::CVector p(x, x * 0.5f, 2.0f);
          const int32_t meshA = static_cast<int32_t>(entry.a), meshB = static_cast<int32_t>(entry.b);
          const int32_t owner = manager.Resolve(p, meshA, &a, meshB, &b);
          FUZZ_CHECK(owner == meshA || owner == meshB || owner == -1 || owner == -2);
        }
      }
    }
  }
  FUZZ_CHECK(!g_aiMeshFuzzReader->open);
  FUZZ_CHECK(g_aiMeshFuzzReader->opens == g_aiMeshFuzzReader->closes);
  FUZZ_CHECK(g_aiFuzzLiveBlocks == before);
  return 0;
}
