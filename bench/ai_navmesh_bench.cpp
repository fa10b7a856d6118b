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
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/support/aibenchhost.h"
#include "bench/ratio.h"
#include "bench/support/aifloor.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/navmesh/aimesh.h"
#include "kernel/ai/wayfind/navmesh/multimeshes.h"

namespace {

const int kNavMeshBenchQueries = 100000;

struct NavMeshBenchSegment {
  Nav::CVector from, to;
};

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

bool BuildDetourFloor(NavMeshBenchSetup& setup) {
  const aifloor::FloorTriangles floor = aifloor::FloorGeometry();
  const int vertexCount = static_cast<int>(floor.vertices.size() / 3);
  const int triangleCount = static_cast<int>(floor.triangles.size() / 3);
  rcConfig config{};
  config.cs = 0.25f;
  config.ch = 0.2f;
  config.walkableSlopeAngle = 45.0f;
  config.walkableHeight = static_cast<int>(std::ceil(2.0f / config.ch));
  config.walkableClimb = static_cast<int>(std::floor(0.5f / config.ch));
  config.walkableRadius = 0;
  config.maxEdgeLen = static_cast<int>(12.0f / config.cs);
  config.maxSimplificationError = 1.3f;
  config.minRegionArea = 8 * 8;
  config.mergeRegionArea = 20 * 20;
  config.maxVertsPerPoly = 6;
  config.detailSampleDist = config.cs * 6.0f;
  config.detailSampleMaxError = config.ch;
  rcCalcBounds(floor.vertices.data(), vertexCount, config.bmin, config.bmax);
  config.bmin[1] -= 1.0f;
  config.bmax[1] += 1.0f;
  rcCalcGridSize(config.bmin, config.bmax, config.cs, &config.width, &config.height);
  rcContext context(false);
  rcHeightfield* heightfield = rcAllocHeightfield();
  rcCompactHeightfield* compact = rcAllocCompactHeightfield();
  rcContourSet* contours = rcAllocContourSet();
  rcPolyMesh* polys = rcAllocPolyMesh();
  rcPolyMeshDetail* detail = rcAllocPolyMeshDetail();
  std::vector<unsigned char> areas(triangleCount, 0);
  bool built =
      rcCreateHeightfield(&context, *heightfield, config.width, config.height, config.bmin, config.bmax, config.cs,
                          config.ch);
  if (built) {
    rcMarkWalkableTriangles(&context, config.walkableSlopeAngle, floor.vertices.data(), vertexCount,
                            floor.triangles.data(), triangleCount, areas.data());
    built = rcRasterizeTriangles(&context, floor.vertices.data(), vertexCount, floor.triangles.data(), areas.data(),
                                 triangleCount, *heightfield, config.walkableClimb);
  }
  if (built) {
    rcFilterLowHangingWalkableObstacles(&context, config.walkableClimb, *heightfield);
    rcFilterLedgeSpans(&context, config.walkableHeight, config.walkableClimb, *heightfield);
    rcFilterWalkableLowHeightSpans(&context, config.walkableHeight, *heightfield);
    built = rcBuildCompactHeightfield(&context, config.walkableHeight, config.walkableClimb, *heightfield, *compact) &&
            rcBuildDistanceField(&context, *compact) &&
            rcBuildRegions(&context, *compact, 0, config.minRegionArea, config.mergeRegionArea) &&
            rcBuildContours(&context, *compact, config.maxSimplificationError, config.maxEdgeLen, *contours) &&
            rcBuildPolyMesh(&context, *contours, config.maxVertsPerPoly, *polys) &&
            rcBuildPolyMeshDetail(&context, *polys, *compact, config.detailSampleDist, config.detailSampleMaxError,
                                  *detail);
  }
  unsigned char* data = nullptr;
  int dataSize = 0;
  if (built) {
    for (int i = 0; i < polys->npolys; ++i) polys->flags[i] = 1;
    dtNavMeshCreateParams params{};
    params.verts = polys->verts;
    params.vertCount = polys->nverts;
    params.polys = polys->polys;
    params.polyAreas = polys->areas;
    params.polyFlags = polys->flags;
    params.polyCount = polys->npolys;
    params.nvp = polys->nvp;
    params.detailMeshes = detail->meshes;
    params.detailVerts = detail->verts;
    params.detailVertsCount = detail->nverts;
    params.detailTris = detail->tris;
    params.detailTriCount = detail->ntris;
    params.walkableHeight = 2.0f;
    params.walkableRadius = 0.0f;
    params.walkableClimb = 0.5f;
    rcVcopy(params.bmin, polys->bmin);
    rcVcopy(params.bmax, polys->bmax);
    params.cs = config.cs;
    params.ch = config.ch;
    params.buildBvTree = true;
    built = dtCreateNavMeshData(&params, &data, &dataSize);
  }
  rcFreeHeightField(heightfield);
  rcFreeCompactHeightfield(compact);
  rcFreeContourSet(contours);
  rcFreePolyMesh(polys);
  rcFreePolyMeshDetail(detail);
  if (!built) return false;
  setup.detour = dtAllocNavMesh();
  setup.query = dtAllocNavMeshQuery();
  return dtStatusSucceed(setup.detour->init(data, dataSize, DT_TILE_FREE_DATA)) &&
         dtStatusSucceed(setup.query->init(setup.detour, 2048));
}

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
  setup.wrapper->GetMeshList()->Insert(info);
  return true;
}

NavMeshBenchSetup& NavMeshBench() {
  static NavMeshBenchSetup* setup = nullptr;
  if (setup) return *setup;
  setup = new NavMeshBenchSetup();
  if (!BuildOurFloor(*setup) || !BuildDetourFloor(*setup)) {
    std::fprintf(stderr, "ai_navmesh_bench: a floor could not be built\n");
    std::exit(1);
  }
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> along(0.5f, aifloor::kFloorSide - 0.5f);
  std::uniform_real_distribution<float> step(-7.0f, 7.0f);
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

BENCH_RATIO_MAIN({"BM_WayfindMeshLocate", "BM_DetourFindNearestPoly"},
                 {"BM_WayfindMeshTraceLine", "BM_DetourRaycast"})
