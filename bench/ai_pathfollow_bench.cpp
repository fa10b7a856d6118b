// Path following on the AI benchmarks' floor (100 m, 64 pillars): 64
// entities, each walking a seeded path of about 40 nodes (start and goal
// 39 m apart along a row or a column of the 1 m lattice), 600 updates of
// 0.1 s at 2 m/s; the walk goes one way in one run and back in the next.
// Ours: each entity's hierarchical path finder (flat mode over one sector
// covering the floor, a 1 m lattice without the pillars that carries the
// floor's navigation mesh; only the trivial goto configured, so the
// library's modifiers decide: node search through the mesh's can-go test,
// goal and node detection, candidate selection, queue target point, simple
// biped steering, accident prediction) driven by a goto agent through the
// world update, the entities integrating the applied rotation and speed. Detour's: per entity a dtPathCorridor over
// the polygon path findPath gives on Recast's mesh of the same floor;
// every update findCorners, optimizePathVisibility towards the next
// corner and movePosition by the same step (as DetourCrowd's agents
// follow their corridors). The ratio of the totals is the ratio per
// entity-update.
#include <benchmark/benchmark.h>

#include <recastnavigation/DetourPathCorridor.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/aibenchhost.h"
#include "bench/support/aifloor.h"
#include "bench/support/aifloordetour.h"
#include "bench/support/aiwalkers.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "tests/support/hierdatabasewriter.h"

namespace {

const int kFollowEntities = 64;
const int kFollowUpdates = 600;
const float kFollowStep = 0.1f;
const float kFollowSpeed = 2.0f;
const float kFollowSpan = 39.0f;
const int kFollowMaxPolys = 256;

struct FollowSetup {
  Nav::CWorld* world = nullptr;
  std::vector<AiBenchWalker*> entities;
  std::vector<AiBenchWalk> walks;
  Nav::CData definition;
  dtNavMesh* detour = nullptr;
  dtNavMeshQuery* query = nullptr;
  dtQueryFilter filter;
  int oursRuns = 0;
  int detourRuns = 0;
  // The sum of the longest path each entity held in our first run.
  long longestPaths = 0;
};

bool FollowInPillar(float x, float z) { return aifloor::InPillar(x, z, 0.0f); }

// Start and goal on the lattice, clear of the pillars by half a metre,
// 39 m apart along a row or a column.
std::vector<AiBenchWalk> FollowWalks() {
  std::mt19937 random(8117);
  std::uniform_int_distribution<int> cell(1, static_cast<int>(aifloor::kFloorSide) - 1);
  std::vector<AiBenchWalk> walks;
  while (walks.size() < static_cast<size_t>(kFollowEntities)) {
    const float x = static_cast<float>(cell(random)), z = static_cast<float>(cell(random));
    const bool alongX = random() % 2 == 0;
    const float sign = random() % 2 == 0 ? 1.0f : -1.0f;
    const float gx = alongX ? x + sign * kFollowSpan : x, gz = alongX ? z : z + sign * kFollowSpan;
    if (gx < 1.0f || gz < 1.0f || gx > aifloor::kFloorSide - 1.0f || gz > aifloor::kFloorSide - 1.0f) continue;
    if (aifloor::InPillar(x, z, 0.5f) || aifloor::InPillar(gx, gz, 0.5f)) continue;
    walks.push_back({Nav::CVector(x, 0, z), Nav::CVector(gx, 0, gz)});
  }
  return walks;
}

bool BuildFollowWorld(FollowSetup& setup) {
  if (!StartAiBenchKernel(HierStreamHost::Install, 128)) return false;
  Nav::RegisterClassRecords();
  RegisterAiBenchWalkers();
  AiBenchWalker::s_step = kFollowStep;
  // One sector over the whole floor, a lattice of 1 m without the pillars,
  // carrying the floor's navigation mesh.
  setup.world =
      MakeAiBenchHierWorld(AiBenchMeshedSector(aifloor::kFloorSide, FollowInPillar, aifloor::FloorMesh(1)), 96, false);
  if (!setup.world) return false;
  AiBenchWalkerDefinition(&setup.definition, "CGoto_Trivial", kFollowSpeed);
  setup.walks = FollowWalks();
  for (int i = 0; i < kFollowEntities; ++i) {
    Nav::CEntity* entity = Wayfind::CreateEntity(nullptr, &setup.definition, 0, nullptr);
    if (!entity || !entity->GetBrain() || !AiBenchFinderOf(entity) || !AiBenchAgentOf(entity)) return false;
    auto* mover = static_cast<AiBenchWalker*>(entity);
    mover->Place(setup.walks[static_cast<size_t>(i)].from);
    if (!Wayfind::AddEntityToWorld(setup.world, entity)) return false;
    setup.entities.push_back(mover);
  }
  return true;
}

FollowSetup& Follow() {
  static FollowSetup* setup = nullptr;
  if (setup) return *setup;
  setup = new FollowSetup();
  if (!BuildFollowWorld(*setup) || !aifloor::BuildDetourFloor(&setup->detour, &setup->query)) {
    std::fprintf(stderr, "ai_pathfollow_bench: a floor could not be built\n");
    std::exit(1);
  }
  return *setup;
}

float FlatDistance(const Nav::CVector& a, const Nav::CVector& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// One run of ours: every entity placed at its walk's start (the walk's
// direction alternates), then the updates; the entities that arrived.
int RunOurs(FollowSetup& setup, long* pathNodes) {
  const bool back = setup.oursRuns++ % 2 == 1;
  Wayfind::SetCurrentWorld(setup.world);
  for (size_t i = 0; i < setup.entities.size(); ++i) {
    const AiBenchWalk& walk = setup.walks[i];
    AiBenchWalker* entity = setup.entities[i];
    const Nav::CVector& from = back ? walk.to : walk.from;
    entity->Place(from);
    AiBenchFinderOf(entity)->UseLocalGraph(from);
    AiBenchAgentOf(entity)->SetDestination(back ? walk.from : walk.to);
  }
  const bool counting = setup.oursRuns == 1;
  std::vector<uint32_t> longest(counting ? setup.entities.size() : 0, 0);
  *pathNodes = 0;
  for (int update = 0; update < kFollowUpdates; ++update) {
    HierStreamHost::Pump();
    Wayfind::UpdateWorld(setup.world, kFollowStep);
    // The longest path each entity held, counted in the first run only.
    if (counting)
      for (size_t i = 0; i < setup.entities.size(); ++i)
        longest[i] = std::max(longest[i], AiBenchFinderOf(setup.entities[i])->GetPathNodeCount());
  }
  for (uint32_t count : longest) *pathNodes += count;
  int arrived = 0;
  for (size_t i = 0; i < setup.entities.size(); ++i) {
    const AiBenchWalk& walk = setup.walks[i];
    arrived += FlatDistance(setup.entities[i]->GetPosition(), back ? walk.from : walk.to) <= 0.5f;
  }
  return arrived;
}

struct DetourWalker {
  dtPathCorridor corridor;
  float target[3];
};

// One run of Detour's: per entity the polygon path from its start to its
// goal set into a corridor, then the updates, each entity moving towards
// its corridor's next corner.
int RunDetour(FollowSetup& setup, std::vector<DetourWalker>& walkers) {
  const bool back = setup.detourRuns++ % 2 == 1;
  const float extents[3] = {1.0f, 2.0f, 1.0f};
  dtPolyRef path[kFollowMaxPolys];
  for (size_t i = 0; i < walkers.size(); ++i) {
    const AiBenchWalk& walk = setup.walks[i];
    const Nav::CVector& a = back ? walk.to : walk.from;
    const Nav::CVector& b = back ? walk.from : walk.to;
    const float start[3] = {a.x, a.y, a.z};
    const float goal[3] = {b.x, b.y, b.z};
    dtPolyRef startRef = 0, goalRef = 0;
    float startAt[3], goalAt[3];
    setup.query->findNearestPoly(start, extents, &setup.filter, &startRef, startAt);
    setup.query->findNearestPoly(goal, extents, &setup.filter, &goalRef, goalAt);
    int count = 0;
    setup.query->findPath(startRef, goalRef, startAt, goalAt, &setup.filter, path, &count, kFollowMaxPolys);
    DetourWalker& walker = walkers[i];
    walker.corridor.reset(startRef, startAt);
    walker.corridor.setCorridor(goalAt, path, count);
    for (int k = 0; k < 3; ++k) walker.target[k] = goalAt[k];
  }
  float cornerVerts[3 * 4];
  unsigned char cornerFlags[4];
  dtPolyRef cornerPolys[4];
  for (int update = 0; update < kFollowUpdates; ++update) {
    for (DetourWalker& walker : walkers) {
      const int corners =
          walker.corridor.findCorners(cornerVerts, cornerFlags, cornerPolys, 4, setup.query, &setup.filter);
      if (corners == 0) continue;
      // Shortened towards the corner after the next one, as the crowd does.
      const float* next = &cornerVerts[3 * (corners > 1 ? 1 : 0)];
      walker.corridor.optimizePathVisibility(next, 30.0f, setup.query, &setup.filter);
      const float* pos = walker.corridor.getPos();
      const float* corner = &cornerVerts[0];
      const float dx = corner[0] - pos[0], dz = corner[2] - pos[2];
      const float distance = std::sqrt(dx * dx + dz * dz);
      if (distance < 1e-4f) continue;
      const float step = std::fmin(kFollowSpeed * kFollowStep, distance);
      const float to[3] = {pos[0] + dx / distance * step, pos[1], pos[2] + dz / distance * step};
      walker.corridor.movePosition(to, setup.query, &setup.filter);
    }
  }
  int arrived = 0;
  for (size_t i = 0; i < walkers.size(); ++i) {
    const float* pos = walkers[i].corridor.getPos();
    const float* goal = walkers[i].target;
    arrived += std::sqrt((pos[0] - goal[0]) * (pos[0] - goal[0]) + (pos[2] - goal[2]) * (pos[2] - goal[2])) <= 0.5f;
  }
  return arrived;
}

void BM_WayfindHierPathFollow(benchmark::State& state) {
  FollowSetup& setup = Follow();
  int arrived = 0;
  long nodes = 0;
  for (auto _ : state) {
    arrived = RunOurs(setup, &nodes);
    if (nodes > 0) setup.longestPaths = nodes;
    benchmark::DoNotOptimize(arrived);
  }
  state.SetItemsProcessed(state.iterations() * kFollowEntities * kFollowUpdates);
  state.counters["arrived"] = arrived;
  state.counters["nodes_per_path"] = static_cast<double>(setup.longestPaths) / kFollowEntities;
}
BENCHMARK(BM_WayfindHierPathFollow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetourPathCorridorFollow(benchmark::State& state) {
  FollowSetup& setup = Follow();
  std::vector<DetourWalker> walkers(kFollowEntities);
  for (DetourWalker& walker : walkers) walker.corridor.init(kFollowMaxPolys);
  int arrived = 0;
  for (auto _ : state) {
    arrived = RunDetour(setup, walkers);
    benchmark::DoNotOptimize(arrived);
  }
  state.SetItemsProcessed(state.iterations() * kFollowEntities * kFollowUpdates);
  state.counters["arrived"] = arrived;
}
BENCHMARK(BM_DetourPathCorridorFollow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_WayfindHierPathFollow", "BM_DetourPathCorridorFollow"})
