// Dynamic avoidance and the obstacles layer.
// - One decision of the gap avoidance (ComputeMove with a forced rebuild of
//   the collision diagram: the entities around projected, candidates
//   generated, scored and one tested) for a mover with 6, 12 and 24
//   neighbours, against DetourCrowd's dtObstacleAvoidanceQuery::
//   sampleVelocityAdaptive on the same discs and velocities (its crowd
//   defaults for the highest quality).
// - AllowSegment of the obstacles layer with 200 obstacles projected on a
//   4 x 4 grid mesh, against a brute-force scan of every outline edge of
//   every obstacle with the same disc test.
#include <benchmark/benchmark.h>

#include <recastnavigation/DetourObstacleAvoidance.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/aibenchhost.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/planetests.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/navmesh/gapavoidance.h"
#include "kernel/ai/wayfind/navmesh/obstacleslayer.h"
#include "kernel/ai/wayfind/pathfinding/pathfinder.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "tests/support/aimeshwriter.h"
#include "tests/support/testobstaclesaccessor.h"

namespace {

// Two fixtures, each built on first use, feed four benchmarks. Avoidance() starts the kernel and
// makes the world, a mover whose path finder holds the avoider, and a pool of neighbours that
// start outside the world. Layer() calls Avoidance() first, then sets up its own mesh, layer,
// outlines and queries. The gap benchmark adds or removes neighbours to reach its count, while the
// Detour one reads the same entity objects directly, so both face the same discs. A fixture that
// fails leaves a null pointer, which the benchmarks test before their timed loops.
const float kAvoidSpeed = 2.0f;
// Size of the pool, not of one run. The Detour benchmark indexes the pool by its argument, so no
// Arg may exceed this number, and the world's MaxEntity of 32 has to cover the pool plus the
// mover, 25 in all.
const int kMaxNeighbours = 24;

// The records sit at namespace scope because GetClass hands out their addresses and the
// captureless factory lambdas below refer to them.
Nav::CEntityClass g_avoidEntityRecord;
Nav::CActionClass g_avoidActionRecord;
Nav::CBrainClass g_avoidBrainRecord;

// An entity posed by hand: Set writes its position, heading and speed, and UpdateState changes
// nothing, so the pose stays as placed for the whole run.
class AvoidEntity : public Nav::CEntity {
public:
  AvoidEntity(const char* name, void* userData) : CEntity(name, userData) {
    Nav::CEntityAttribute* width = CreateAttribute(&Nav::g_CEntityWidthRecord);
    // A width of 0.5 is the diameter of the 0.25 radius given to Detour for the mover and the
    // neighbours. Change them together or the two sides no longer solve the same problem.
    if (width) static_cast<Nav::CEntityWidth*>(width)->SetValue(0.5f);
  }
  const Nav::CEntityClass* GetClass() const override { return &g_avoidEntityRecord; }
  bool UpdateState() override { return true; }
  // The front vector is derived from the yaw, so the yaw has to be written first. The Detour
  // benchmark multiplies front by speed to get a velocity, so a stale front would give it another
  // direction.
  void Set(const Nav::CVector& at, float yawDegrees, float speedNow) {
    m_position = at;
    m_angles.yaw = yawDegrees;
    Nav::AnglesToDirection(m_angles, m_front);
    m_speed = speedNow;
  }
  // Written by the action's Apply; nothing in the benchmark applies it.
  float yaw = 0.0f;
  float speed = 0.0f;
};

class AvoidBrain : public Nav::CBrain {
public:
  AvoidBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) : CBrain(entity, actionClass) {}
  const Nav::CBrainClass* GetClass() const override { return &g_avoidBrainRecord; }
  // No decision is made here, since the benchmark calls ComputeMove on the avoider itself.
  int32_t Think() override { return 0; }
};

// A null world marks a failed build. The definitions are members of this static object, so the
// pointers passed to CreateEntity stay valid after Avoidance() returns.
struct AvoidSetup {
  Nav::CWorld* world = nullptr;
  AvoidEntity* mover = nullptr;
  Nav::CGapDynamicAvoidance* avoider = nullptr;
  std::vector<AvoidEntity*> neighbours;
  Nav::CData moverDefinition;
  Nav::CData otherDefinition;
};

AvoidSetup& Avoidance() {
  static AvoidSetup setup;
  static bool made = false;
  if (made) return setup;
  // Set before the work starts, so a failed build is not tried again and the kernel is not
  // initialised twice from here.
  made = true;
  Wayfind::CParamBlock block;
  block.maxEntities = 64;
  block.allocate = AiBenchAllocate;
  block.free = AiBenchFree;
  block.allocatorListCapacity = 4;
  Wayfind::Initialise(block);
  Nav::RegisterClassRecords();
  // Layer() names this accessor class in its node, so it is registered here along with the rest of
  // the kernel setup.
  RegisterTestObstaclesAccessor();
  // The names registered here and below must match the Class and ActionClass strings in the
  // definitions further down, and registration has to come before the first CreateEntity.
  g_avoidEntityRecord.Register(
      "CAvoidEntity", [](const char* name, void* data) -> Nav::CEntity* { return new AvoidEntity(name, data); },
      nullptr);
  g_avoidActionRecord.Register(
      "CAvoidAction", []() -> Nav::CAction* { return new AiBenchMoveAction<AvoidEntity>(&g_avoidActionRecord); },
      nullptr);
  g_avoidBrainRecord.Register(
      "CAvoidBrain",
      [](Nav::CEntity* entity, Nav::CActionClass* action) -> Nav::CBrain* { return new AvoidBrain(entity, action); },
      nullptr, false, false);
  Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
  AiBenchChild(definition, "OneMeter", "1");
  AiBenchChild(definition, "Tpf", "0");
  AiBenchChild(definition, "MaxEntity", "32");
  // The name Gaps ties two entries together: the service defined here and the reference to it
  // under GlobalServices.
  Nav::CData* service = AiBenchChild(AiBenchChild(definition, "Services", nullptr), "Service", nullptr, "Gaps");
  AiBenchChild(service, "Class", "CGapManager");
  AiBenchChild(service, "MaxGaps", "200");
  AiBenchChild(AiBenchChild(definition, "GlobalServices", nullptr), "Service", "Gaps");
  setup.world = Wayfind::CreateWorld(definition, 0);
  if (!setup.world) return setup;
  Wayfind::SetCurrentWorld(setup.world);
  for (Nav::CData* entity : {&setup.moverDefinition, &setup.otherDefinition}) {
    AiBenchChild(entity, "Class", "CAvoidEntity");
    AiBenchChild(entity, "ActionClass", "CAvoidAction");
  }
  // Only the mover's definition gets a brain; the neighbours are plain bodies with a pose.
  Nav::CData* brain = AiBenchChild(&setup.moverDefinition, "Brain", nullptr);
  AiBenchChild(brain, "Class", "CAvoidBrain");
  // The brain's only service, which is why GetServiceAt(0) below can be cast to the path finder.
  Nav::CData* finder = AiBenchChild(brain, "Service", nullptr);
  AiBenchChild(finder, "Class", "CPathFinder");
  AiBenchChild(finder, "DisableDA", "no");
  // Above the distance of the farthest possible neighbour: 4 m sideways and 8 m ahead make about
  // 8.9 m.
  AiBenchChild(finder, "EntityDistMax", "20");
  Nav::CEntity* mover = Wayfind::CreateEntity("mover", &setup.moverDefinition, 0, nullptr);
  if (!mover || !mover->GetBrain() || !Wayfind::AddEntityToWorld(setup.world, mover)) {
    // The world pointer doubles as the success flag, so clearing it makes the benchmarks that use
    // this fixture skip with an error, and Layer() give up too.
    setup.world = nullptr;
    return setup;
  }
  setup.mover = static_cast<AvoidEntity*>(mover);
  Nav::CPathFinder* pathFinder = static_cast<Nav::CPathFinder*>(mover->GetBrain()->GetServiceAt(0));
  // May be null while the world is good. Only the gap benchmark tests it, so the others can still
  // run.
  setup.avoider = static_cast<Nav::CGapDynamicAvoidance*>(pathFinder->dynamicAvoidance);
  pathFinder->SetSpeed(kAvoidSpeed);
  setup.mover->Set(Nav::CVector(0, 0, 0), 0.0f, kAvoidSpeed);
  // Neighbours ahead and around within 8 m, walking at up to 2 m/s in
  // seeded directions.
  std::mt19937 random(41);
  std::uniform_real_distribution<float> lateral(-4.0f, 4.0f), ahead(0.5f, 8.0f), yaw(0.0f, 360.0f),
      speed(0.0f, 2.0f);
  for (int i = 0; i < kMaxNeighbours; ++i) {
    // Created but not added to the world; PlaceNeighbours does that for each run.
    Nav::CEntity* other = Wayfind::CreateEntity(nullptr, &setup.otherDefinition, 0, nullptr);
    if (!other) {
      setup.world = nullptr;
      return setup;
    }
    static_cast<AvoidEntity*>(other)->Set(Nav::CVector(lateral(random), 0, ahead(random)), yaw(random), speed(random));
    setup.neighbours.push_back(static_cast<AvoidEntity*>(other));
  }
  return setup;
}

// The first count neighbours in the world, the others out of it.
void PlaceNeighbours(AvoidSetup& setup, int count) {
  for (int i = 0; i < kMaxNeighbours; ++i) {
    AvoidEntity* other = setup.neighbours[static_cast<size_t>(i)];
    // Membership is asked of the entity, so a repeated call with the same count changes nothing.
    // Going from 6 to 12 adds only neighbours 6 to 11, and going from 24 to 6 removes the last 18.
    const bool inWorld = other->GetWorld() != nullptr;
    if (i < count && !inWorld) Wayfind::AddEntityToWorld(setup.world, other);
    if (i >= count && inWorld) Wayfind::RemoveEntityFromWorld(setup.world, other);
  }
}

void BM_WayfindGapAvoidanceDecision(benchmark::State& state) {
  AvoidSetup& setup = Avoidance();
  if (!setup.world || !setup.avoider) {
    state.SkipWithError("the avoidance world could not be built");
    return;
  }
  PlaceNeighbours(setup, static_cast<int>(state.range(0)));
  Wayfind::SetCurrentWorld(setup.world);
  // Beyond the band of 0.5 to 8 m where the neighbours stand, so they lie between the mover and
  // its target.
  const Nav::CVector target(0, 0, 12);
  Nav::Move move = {};
  for (auto _ : state) {
    // From a fresh state every time: a decision that stands in a queue or
    // keeps its candidate would skip the rebuild.
    setup.avoider->Reset();
    setup.avoider->forceRefresh = true;
    setup.avoider->ComputeMove(target, move);
    benchmark::DoNotOptimize(move.speed);
  }
  // Read after the loop, so both counters describe the last decision only.
  state.counters["cells"] = static_cast<double>(setup.avoider->gapManager->GetGaps()->GetCount());
  state.counters["candidates"] = static_cast<double>(setup.avoider->candidates->GetCount());
}
BENCHMARK(BM_WayfindGapAvoidanceDecision)->Arg(6)->Arg(12)->Arg(24)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DetourCrowdSampleVelocityAdaptive(benchmark::State& state) {
  AvoidSetup& setup = Avoidance();
  if (!setup.world) {
    state.SkipWithError("the avoidance world could not be built");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  dtObstacleAvoidanceQuery* query = dtAllocObstacleAvoidanceQuery();
  // Room for the whole pool of circles. Segments get a small capacity, but none are added.
  query->init(kMaxNeighbours, 8);
  dtObstacleAvoidanceParams params;
  params.velBias = 0.5f;
  params.weightDesVel = 2.0f;
  params.weightCurVel = 0.75f;
  params.weightSide = 0.75f;
  params.weightToi = 2.5f;
  params.horizTime = 2.5f;
  params.gridSize = 33;
  params.adaptiveDivs = 7;
  params.adaptiveRings = 3;
  params.adaptiveDepth = 3;
  const float position[3] = {0, 0, 0};
  const float velocity[3] = {0, 0, kAvoidSpeed};
  // Desired and current velocity are equal: the mover already walks at full speed towards its
  // goal.
  const float desired[3] = {0, 0, kAvoidSpeed};
  float chosen[3] = {0, 0, 0};
  for (auto _ : state) {
    // The neighbours are added every decision, as the crowd does.
    query->reset();
    for (int i = 0; i < count; ++i) {
      const AvoidEntity* other = setup.neighbours[static_cast<size_t>(i)];
      const Nav::CVector& p = other->GetPosition();
      const Nav::CVector& f = other->GetFront();
      const float pos[3] = {p.x, p.y, p.z};
      const float vel[3] = {f.x * other->GetSpeed(), 0.0f, f.z * other->GetSpeed()};
      // The neighbour's velocity is passed twice, as its actual and as its desired velocity.
      query->addCircle(pos, 0.25f, vel, vel);
    }
    benchmark::DoNotOptimize(
        query->sampleVelocityAdaptive(position, 0.25f, kAvoidSpeed, velocity, desired, chosen, &params));
  }
  dtFreeObstacleAvoidanceQuery(query);
}
BENCHMARK(BM_DetourCrowdSampleVelocityAdaptive)->Arg(6)->Arg(12)->Arg(24)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- the obstacles layer

const int kLayerObstacles = 200;

// LoadInPlace is given a pointer into image, so the string must not change afterwards. It is
// declared before the mesh and is therefore destroyed after it.
struct LayerSetup {
  std::string image;
  Nav::CAiMesh mesh;
  Nav::CData node;
  Nav::CObstaclesLayer* layer = nullptr;
  TestObstaclesAccessor* accessor = nullptr;
  struct Query {
    Nav::CAiMesh::CLocalMap* map;
    Nav::CVector a, b;
  };
  std::vector<Query> queries;
};

LayerSetup& Layer() {
  static LayerSetup setup;
  static bool made = false;
  if (made) return setup;
  made = true;
  // The layer relies on the kernel and the class registrations that Avoidance() performs.
  if (!Avoidance().world) return setup;
  setup.image = AiMeshImage(GridTestMesh(1, 4, 4));
  if (!setup.mesh.LoadInPlace(setup.image.data(), static_cast<uint32_t>(setup.image.size()))) return setup;
  setup.node.SetKey("Layer");
  AiBenchChild(&setup.node, "Class", "CObstaclesLayer");
  AiBenchChild(&setup.node, "MaxMeshCount", "1");
  AiBenchChild(&setup.node, "MaxObstacles", std::to_string(kLayerObstacles).c_str());
  AiBenchChild(&setup.node, "MaxProjections", "2000");
  AiBenchChild(AiBenchChild(&setup.node, "ObstaclesAccessor", nullptr), "Class", "CTestObstaclesAccessor");
  Nav::CObstaclesLayer* layer = new Nav::CObstaclesLayer("obstacles");
  // Returning here leaves setup.layer null, because it is assigned only once everything has
  // succeeded.
  if (!layer->Init(&setup.node) || !layer->AddMesh(&setup.mesh)) return setup;
  setup.accessor = static_cast<TestObstaclesAccessor*>(*layer->GetObstaclesAccessors()->Begin());
  std::mt19937 random(19);
  // The largest corner is 38 + 1.5 = 39.5, so every rectangle stays within the 40 m side of four
  // 10 m cells.
  std::uniform_real_distribution<float> place(0.5f, 38.0f), size(0.3f, 1.5f);
  for (int i = 0; i < kLayerObstacles; ++i) {
    const float x = place(random), z = place(random), w = size(random), h = size(random);
    // The fifth point repeats the first to close the outline; without it the brute-force scan,
    // which walks consecutive points, would miss the fourth edge.
    setup.accessor->Add({{x, 0, z}, {x + w, 0, z}, {x + w, 0, z + h}, {x, 0, z + h}, {x, 0, z}}, 8);
  }
  layer->Update();
  setup.layer = layer;
  // Segments inside one local map each, in every direction.
  std::uniform_real_distribution<float> inCell(0.5f, 9.5f);
  for (int i = 0; i < 256; ++i) {
    const uint32_t cx = random() % 4, cz = random() % 4;
    // Offsets of 0.5 to 9.5 keep the 0.25 disc inside its cell: cx = 2 gives x between 20.5 and
    // 29.5.
    const float x0 = 10.0f * cx, z0 = 10.0f * cz;
    setup.queries.push_back({setup.mesh.GetCellLocalMap(cx, cz, 0), Nav::CVector(x0 + inCell(random), 0, z0 + inCell(random)),
                             Nav::CVector(x0 + inCell(random), 0, z0 + inCell(random))});
  }
  return setup;
}

void BM_WayfindObstaclesAllowSegment(benchmark::State& state) {
  LayerSetup& setup = Layer();
  if (!setup.layer) {
    state.SkipWithError("the obstacles layer could not be built");
    return;
  }
  int allowed = 0;
  for (auto _ : state) {
    // Reset on every pass, so the counter reports one pass over the 256 queries and not a running
    // sum.
    allowed = 0;
    for (const LayerSetup::Query& q : setup.queries)
      allowed += setup.layer->AllowSegment(&setup.mesh, q.map, q.a, q.b, 0.25f);
    benchmark::DoNotOptimize(allowed);
  }
  state.counters["allowed"] = allowed;
}
BENCHMARK(BM_WayfindObstaclesAllowSegment)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BruteForceOutlineScan(benchmark::State& state) {
  LayerSetup& setup = Layer();
  if (!setup.layer) {
    state.SkipWithError("the obstacles layer could not be built");
    return;
  }
  int allowed = 0;
  for (auto _ : state) {
    allowed = 0;
    for (const LayerSetup::Query& q : setup.queries) {
      bool clear = true;
      // After the first hit, clear stops the edge tests of this and all later outlines. A free
      // segment costs the full 200 x 4 = 800 tests.
      for (const TestObstaclesAccessor::Outline& o : setup.accessor->GetOutlines())
        for (size_t k = 1; clear && k < o.points.size(); ++k)
          if (Nav::IntersectSegmentDisc(q.a, q.b, o.points[k - 1], o.points[k], 0.25f, nullptr)) clear = false;
      allowed += clear;
    }
    benchmark::DoNotOptimize(allowed);
  }
  // Meant to be read beside the counter of the same name in the layer benchmark; nothing here
  // fails when the two differ.
  state.counters["allowed"] = allowed;
}
BENCHMARK(BM_BruteForceOutlineScan)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// Benchmarks are matched by name, with the Arg value as suffix, so renaming one or changing its
// arguments means editing these pairs.
BENCH_RATIO_MAIN({"BM_WayfindGapAvoidanceDecision/6", "BM_DetourCrowdSampleVelocityAdaptive/6"},
                 {"BM_WayfindGapAvoidanceDecision/12", "BM_DetourCrowdSampleVelocityAdaptive/12"},
                 {"BM_WayfindGapAvoidanceDecision/24", "BM_DetourCrowdSampleVelocityAdaptive/24"},
                 {"BM_WayfindObstaclesAllowSegment", "BM_BruteForceOutlineScan"})
