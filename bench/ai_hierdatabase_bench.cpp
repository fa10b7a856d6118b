// Node search of the hierarchical graph database against Detour's polygon
// query, on the AI benchmarks' floor (100 m, 64 pillars). Ours: 16 concrete
// sectors of 25 m, each a lattice of nodes 1 m apart (none inside a
// pillar), all ready in one chain; CollectNodes takes the nodes inside each
// box through the sectors' per-axis orders. Detour's: the polygons Recast
// builds from the floor's triangles, dtNavMeshQuery::queryPolygons over the
// same boxes. 100,000 seeded boxes of 1 to 4 m across.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/aibenchhost.h"
#include "bench/support/aifloor.h"
#include "bench/support/aifloordetour.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "tests/support/hierdatabasewriter.h"

namespace {

const int kHierBenchBoxes = 100000;
const int kHierBenchMaxFound = 64;

struct HierBenchBox {
  Nav::CVector min, max;
};

struct HierBenchSetup {
  Nav::CHierarchicalGraphManagerContext* context = nullptr;
  Nav::CGraphHandle* chain = nullptr;
  dtNavMesh* detour = nullptr;
  dtNavMeshQuery* query = nullptr;
  dtQueryFilter filter;
  std::vector<HierBenchBox> boxes;
};

bool HierBenchInPillar(float x, float z) { return aifloor::InPillar(x, z, 0.0f); }

bool BuildHierFloor(HierBenchSetup& setup) {
  if (!StartAiBenchKernel(HierStreamHost::Install)) return false;
  HierStreamHost::Files()["floor.bin"] = WriteHierDatabase(MakeHierFloor(4, 25.0f, 25, HierBenchInPillar, 1.3f));
  setup.context = new Nav::CHierarchicalGraphManagerContext(nullptr, "floor");
  const char* keys[][2] = {{"Path", "floor.bin"}, {"ConcreteSlotSize", "64"}, {"AbstractSlotsCount", "1"}};
  for (const auto& key : keys) {
    Nav::CData node;
    node.SetKey(key[0]);
    node.SetValue(key[1]);
    if (!setup.context->ReadParam(&node)) return false;
  }
  if (!setup.context->CreateReferencePositions() || !setup.context->Init()) return false;
  for (int i = 0; i < 8 && setup.context->IsLoading(); ++i) {
    HierStreamHost::Pump();
    setup.context->LoadStep();
  }
  setup.context->BeginHandleGroup();
  for (uint32_t id = 1; id <= 16; ++id) setup.chain = setup.context->CreateGraphHandle(id, 2, 0.0f, false);
  setup.context->EndHandleGroup();
  for (int i = 0; i < 200 && setup.chain && !setup.context->IsGraphReady(setup.chain); ++i) {
    HierStreamHost::Pump();
    setup.context->MainUpdate();
  }
  return setup.chain && setup.context->IsGraphReady(setup.chain);
}

HierBenchSetup& HierBench() {
  static HierBenchSetup* setup = nullptr;
  if (setup) return *setup;
  setup = new HierBenchSetup();
  if (!BuildHierFloor(*setup) || !aifloor::BuildDetourFloor(&setup->detour, &setup->query)) {
    std::fprintf(stderr, "ai_hierdatabase_bench: a floor could not be built\n");
    std::exit(1);
  }
  std::mt19937 random(4321);
  std::uniform_real_distribution<float> along(2.0f, aifloor::kFloorSide - 2.0f);
  std::uniform_real_distribution<float> half(0.5f, 2.0f);
  while (setup->boxes.size() < static_cast<size_t>(kHierBenchBoxes)) {
    const float x = along(random);
    const float z = along(random);
    const float hx = half(random);
    const float hz = half(random);
    setup->boxes.push_back({Nav::CVector(x - hx, -1.0f, z - hz), Nav::CVector(x + hx, 1.0f, z + hz)});
  }
  return *setup;
}

// Found nodes: the sum serves as the result the compiler must keep.
int64_t OursCollect(HierBenchSetup& setup) {
  int64_t found = 0;
  Nav::CCollectedNode nodes[kHierBenchMaxFound];
  for (const HierBenchBox& box : setup.boxes)
    found += setup.context->CollectNodes(setup.chain, box.min, box.max, true, nodes, kHierBenchMaxFound, false, nullptr,
                                         nullptr);
  return found;
}

int64_t DetourCollect(HierBenchSetup& setup) {
  int64_t found = 0;
  dtPolyRef polys[kHierBenchMaxFound];
  for (const HierBenchBox& box : setup.boxes) {
    const float centre[3] = {(box.min.x + box.max.x) / 2, 0.0f, (box.min.z + box.max.z) / 2};
    const float extents[3] = {(box.max.x - box.min.x) / 2, 1.0f, (box.max.z - box.min.z) / 2};
    int count = 0;
    setup.query->queryPolygons(centre, extents, &setup.filter, polys, &count, kHierBenchMaxFound);
    found += count;
  }
  return found;
}

void BM_WayfindCollectNodes(benchmark::State& state) {
  HierBenchSetup& setup = HierBench();
  // Boxes of 1 m and more over a 1 m lattice: both searches find about a
  // node or polygon per box at the least.
  if (OursCollect(setup) < kHierBenchBoxes || DetourCollect(setup) < kHierBenchBoxes) {
    state.SkipWithError("a search found nothing in some box");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(OursCollect(setup));
  state.SetItemsProcessed(state.iterations() * kHierBenchBoxes);
}
BENCHMARK(BM_WayfindCollectNodes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetourQueryPolygons(benchmark::State& state) {
  HierBenchSetup& setup = HierBench();
  for (auto _ : state) benchmark::DoNotOptimize(DetourCollect(setup));
  state.SetItemsProcessed(state.iterations() * kHierBenchBoxes);
}
BENCHMARK(BM_DetourQueryPolygons)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_WayfindCollectNodes", "BM_DetourQueryPolygons"})
