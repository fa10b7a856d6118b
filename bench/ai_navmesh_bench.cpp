// The AI middleware's navigation mesh queries against Recast/Detour on the
// same floor (100 m, 64 pillars): our mesh is the floor generator's
// (10 m cells) loaded in place behind a multiple meshes wrapper; Detour's is
// what Recast builds from the generator's triangles (one tile). 100,000
// seeded points are located (GetLocation against
// dtNavMeshQuery::findNearestPoly) and 100,000 seeded segments of up to
// 10 m traced (TraceLine against dtNavMeshQuery::raycast, both from a
// start location found beforehand).
#include <benchmark/benchmark.h>

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/support/aibenchhost.h"
#include "bench/ratio.h"
#include "bench/support/aifloor.h"
#include "bench/support/aifloordetour.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/navmesh/aimesh.h"
#include "kernel/ai/wayfind/navmesh/multimeshes.h"

namespace {

// Builds one floor as two meshes and times the same queries on both, so that each pair of
// benchmarks differs only in the library used. NavMeshBench does all the building once, at the
// first call from whichever benchmark runs first, and the benchmarks then share its result. The
// points feed the two locate loops. The segments feed the two trace loops, with start locations
// resolved during the setup so that finding them is not part of the trace times. Each loop returns
// a sum that goes to DoNotOptimize, which keeps the queries from being discarded.
const int kNavMeshBenchQueries = 100000;

struct NavMeshBenchSegment {
  Nav::CVector from, to;
};

// Lives until the process ends. The mesh is loaded in place from the bytes of image, so image must
// stay unchanged for as long as the mesh is used. The vectors segments, starts and startRefs are
// parallel: index i in each belongs to the same segment.
struct NavMeshBenchSetup {
  std::string image;
  Nav::CAiMesh* mesh = nullptr;
  Nav::CMultipleMeshesWrapper* wrapper = nullptr;
  dtNavMesh* detour = nullptr;
  dtNavMeshQuery* query = nullptr;
  dtQueryFilter filter;
  std::vector<Nav::CVector> points;
  std::vector<NavMeshBenchSegment> segments;
  std::vector<Nav::CMultiMeshLocation> starts;
  std::vector<dtPolyRef> startRefs;
};

bool BuildOurFloor(NavMeshBenchSetup& setup) {
  Wayfind::CParamBlock block;
  block.allocate = AiBenchAllocate;
  block.free = AiBenchFree;
  block.allocatorListCapacity = 4;
  if (!Wayfind::Initialise(block)) return false;
  setup.image = AiMeshImage(aifloor::FloorMesh(1));
  setup.mesh = new Nav::CAiMesh();
  setup.wrapper = new Nav::CMultipleMeshesWrapper();
  if (!setup.mesh || !setup.wrapper ||
      !setup.mesh->LoadInPlace(setup.image.data(), static_cast<uint32_t>(setup.image.size())))
    return false;
  setup.wrapper->Init(1, nullptr);
  Nav::CMultipleMeshesWrapper::CMeshInfo info;
  info.mesh = setup.mesh;
  // The queries go through the wrapper, so the mesh has to be in its list before a point is
  // located. It gets there only after a successful load.
  setup.wrapper->GetMeshList()->Insert(info);
  return true;
}

NavMeshBenchSetup& NavMeshBench() {
  static NavMeshBenchSetup* setup = nullptr;
  if (setup) return *setup;
  setup = new NavMeshBenchSetup();
  if (!BuildOurFloor(*setup) || !aifloor::BuildDetourFloor(&setup->detour, &setup->query)) {
    std::fprintf(stderr, "ai_navmesh_bench: a floor could not be built\n");
    std::exit(1);
  }
  // The fixed seed gives each process run the same sequence of random numbers, so timings from
  // separate runs stay comparable.
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> along(0.5f, aifloor::kFloorSide - 0.5f);
  // With at most 7 m on each axis the longest segment is 7 x sqrt(2), about 9.9 m. The end point
  // is not tested: from x = 0.5 a step of -7 leads to -6.5, outside the floor, so a trace may stop
  // early.
  std::uniform_real_distribution<float> step(-7.0f, 7.0f);
  // Detour takes half extents, so the search box is 1 m wide and deep and 2 m high around the
  // point.
  const float extents[3] = {0.5f, 1.0f, 0.5f};
  while (setup->points.size() < static_cast<size_t>(kNavMeshBenchQueries)) {
    const Nav::CVector p(along(random), 0, along(random));
    if (aifloor::InPillar(p.x, p.z, 0.5f)) continue;
    setup->points.push_back(p);
  }
  while (setup->segments.size() < static_cast<size_t>(kNavMeshBenchQueries)) {
    const Nav::CVector from(along(random), 0, along(random));
    if (aifloor::InPillar(from.x, from.z, 0.5f)) continue;
    const Nav::CVector to(from.x + step(random), 0, from.z + step(random));
    Nav::CMultiMeshLocation start;
    dtPolyRef ref = 0;
    float nearest[3];
    const float centre[3] = {from.x, from.y, from.z};
    // Detour can report success without having found a polygon, which leaves ref at 0, so both are
    // tested. A start that either mesh fails to locate is dropped before the three pushes, which
    // keeps the vectors aligned.
    if (!setup->wrapper->GetLocation(from, start) ||
        !dtStatusSucceed(setup->query->findNearestPoly(centre, extents, &setup->filter, &ref, nearest)) || !ref)
      continue;
    setup->segments.push_back({from, to});
    setup->starts.push_back(start);
    setup->startRefs.push_back(ref);
  }
  return *setup;
}

// Located points: the sum serves as the result the compiler must keep.
int OursLocate(NavMeshBenchSetup& setup) {
  int found = 0;
  Nav::CMultiMeshLocation location;
  for (const Nav::CVector& p : setup.points) found += setup.wrapper->GetLocation(p, location) ? 1 : 0;
  return found;
}

int DetourLocate(NavMeshBenchSetup& setup) {
  int found = 0;
  const float extents[3] = {0.5f, 1.0f, 0.5f};
  for (const Nav::CVector& p : setup.points) {
    const float centre[3] = {p.x, p.y, p.z};
    // Cleared for each point, so that a miss counts as 0 instead of repeating the previous point's
    // polygon.
    dtPolyRef ref = 0;
    float nearest[3];
    setup.query->findNearestPoly(centre, extents, &setup.filter, &ref, nearest);
    found += ref ? 1 : 0;
  }
  return found;
}

double OursTrace(NavMeshBenchSetup& setup) {
  double reached = 0;
  for (size_t i = 0; i < setup.segments.size(); ++i) {
    Nav::CVector out;
    setup.wrapper->TraceLine(setup.segments[i].from, setup.segments[i].to, 0, out, &setup.starts[i]);
    reached += out.x;
  }
  return reached;
}

double DetourTrace(NavMeshBenchSetup& setup) {
  double reached = 0;
  dtPolyRef path[64];
  for (size_t i = 0; i < setup.segments.size(); ++i) {
    const NavMeshBenchSegment& s = setup.segments[i];
    const float from[3] = {s.from.x, s.from.y, s.from.z};
    const float to[3] = {s.to.x, s.to.y, s.to.z};
    float t = 0, normal[3];
    int count = 0;
    setup.query->raycast(setup.startRefs[i], from, to, &setup.filter, &t, normal, path, &count, 64);
    // Detour sets t to a huge value when the ray meets no wall, so the end point counts then.
    // Otherwise t is the fraction travelled: from x = 10 to x = 16 with t = 0.5 the ray stops at
    // 13.
    reached += t > 1.0f ? s.to.x : s.from.x + t * (s.to.x - s.from.x);
  }
  return reached;
}

void BM_WayfindMeshLocate(benchmark::State& state) {
  NavMeshBenchSetup& setup = NavMeshBench();
  // Every point lies on the floor, away from the pillars: both must find it.
  if (OursLocate(setup) != kNavMeshBenchQueries || DetourLocate(setup) != kNavMeshBenchQueries) {
    state.SkipWithError("the meshes disagree");
    return;
  }
  // The comparison above runs outside the timed loop and so adds nothing to the reported time.
  for (auto _ : state) benchmark::DoNotOptimize(OursLocate(setup));
  state.SetItemsProcessed(state.iterations() * kNavMeshBenchQueries);
}
BENCHMARK(BM_WayfindMeshLocate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetourFindNearestPoly(benchmark::State& state) {
  NavMeshBenchSetup& setup = NavMeshBench();
  for (auto _ : state) benchmark::DoNotOptimize(DetourLocate(setup));
  state.SetItemsProcessed(state.iterations() * kNavMeshBenchQueries);
}
BENCHMARK(BM_DetourFindNearestPoly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WayfindMeshTraceLine(benchmark::State& state) {
  NavMeshBenchSetup& setup = NavMeshBench();
  for (auto _ : state) benchmark::DoNotOptimize(OursTrace(setup));
  state.SetItemsProcessed(state.iterations() * kNavMeshBenchQueries);
}
BENCHMARK(BM_WayfindMeshTraceLine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetourRaycast(benchmark::State& state) {
  NavMeshBenchSetup& setup = NavMeshBench();
  for (auto _ : state) benchmark::DoNotOptimize(DetourTrace(setup));
  state.SetItemsProcessed(state.iterations() * kNavMeshBenchQueries);
}
BENCHMARK(BM_DetourRaycast)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The names must match the benchmark functions above; in each pair ours comes first and Detour's
// second.
BENCH_RATIO_MAIN({"BM_WayfindMeshLocate", "BM_DetourFindNearestPoly"},
                 {"BM_WayfindMeshTraceLine", "BM_DetourRaycast"})
