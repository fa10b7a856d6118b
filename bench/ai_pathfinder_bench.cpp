// The flat path finder in a crowd: 200 entities on a 128 x 128 grid graph
// (4 neighbours, both ways, 1 m) each given a new seeded goal every 2 s,
// 1,000 frames of 1/30 s through the world update (time manager, brains,
// CPathFinder::FindNextMove with its searches, sub-goals, moves and
// accident checks; the entities integrate the applied rotation and speed).
// The peer answers the (start, goal) vertex pairs the path finders searched
// in the first run with Boost.Graph's astar_search on the same graph, edge
// lengths and Euclidean heuristic. The ratio sets the whole simulation
// against the peer's searches alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/aibenchhost.h"
#include "bench/support/boostastarpeer.h"
#include "bench/ratio.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/pathfinder.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/support/spatialgraphwriter.h"

namespace {

// Simulates a crowd of path-finding entities and replays its searches on a peer. Crowd builds the
// kernel, world, graph and entities once; RunCrowd then places the entities, hands out goals and
// steps the world. In each decision CrowdBrain asks its path finder for a move and copies it into
// the brain's action, and CrowdEntity turns yaw and speed into a new position. The first, untimed
// run also fills g_crowdSearches, which the peer benchmark needs, so the crowd benchmark has to
// run before it.
const uint32_t kCrowdSide = 128;
const int kCrowdEntities = 200;
const int kCrowdFrames = 1000;
const float kCrowdFrame = 1.0f / 30.0f;
// 60 frames of 1/30 s make the 2 s between two goals of one entity.
const int kCrowdGoalFrames = 60;

// One reader serves every request of the kernel. Its bytes must be set before something is read
// through it, as Crowd does just before reading the graph.
AiBenchMemoryReader g_crowdReader;
Nav::CDataReader* CrowdReaderFactory() { return &g_crowdReader; }

Nav::CEntityClass g_crowdEntityRecord;
Nav::CActionClass g_crowdActionRecord;
Nav::CBrainClass g_crowdBrainRecord;

// Start and goal vertex ids in the order the searches were seen. Filled only while
// g_crowdRecording is set, so the timed runs leave the list as the first run made it.
std::vector<std::pair<uint32_t, uint32_t>> g_crowdSearches;
bool g_crowdRecording = true;
long g_crowdDecisions = 0;

class CrowdEntity : public Nav::CEntity {
public:
  CrowdEntity(const char* name, void* userData) : CEntity(name, userData) {
    Nav::CEntityAttribute* width = CreateAttribute(&Nav::g_CEntityWidthRecord);
    if (width) static_cast<Nav::CEntityWidth*>(width)->SetValue(0.5f);
  }
  const Nav::CEntityClass* GetClass() const override { return &g_crowdEntityRecord; }
  // Takes the heading first, so that the step already follows the new yaw. The step uses the
  // constant frame time, which must equal the one RunCrowd passes to UpdateWorld: at speed 3 an
  // entity moves 3 / 30 = 0.1 per frame. Height is held at 0.
  bool UpdateState() override {
    m_angles.yaw = yaw;
    Nav::AnglesToDirection(m_angles, m_front);
    m_position = Nav::CVector(m_position.x + m_front.x * speed * kCrowdFrame, 0.0f,
                              m_position.z + m_front.z * speed * kCrowdFrame);
    m_speed = speed;
    return true;
  }
  void Place(const Nav::CVector& at) {
    m_position = at;
    yaw = 0.0f;
    speed = 0.0f;
  }

  Nav::CVector goal;
  float yaw = 0.0f;
  float speed = 0.0f;
  // The pair recorded last for this entity. Think compares against it so that a path followed over
  // many decisions is recorded once.
  const Nav::CVertex* lastStart = nullptr;
  const Nav::CVertex* lastGoal = nullptr;
};

class CrowdBrain : public Nav::CBrain {
public:
  CrowdBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) : CBrain(entity, actionClass) {}
  const Nav::CBrainClass* GetClass() const override { return &g_crowdBrainRecord; }
  // Records a search when the finder's start or goal vertex differs from the pair last seen. This
  // comes after FindNextMove, so it sees the vertices as that call left them.
  int32_t Think() override {
    CrowdEntity* entity = static_cast<CrowdEntity*>(GetEntity());
    // The cast relies on the entity definition giving the brain a single service of class
    // CPathFinder; Crowd checks that the count is 1.
    Nav::CPathFinder* finder = static_cast<Nav::CPathFinder*>(GetServiceAt(0));
    ++g_crowdDecisions;
    const bool moved = finder->FindNextMove(entity->goal);
    if (g_crowdRecording && finder->startVertex && finder->goalVertex &&
        (finder->startVertex != entity->lastStart || finder->goalVertex != entity->lastGoal)) {
      entity->lastStart = finder->startVertex;
      entity->lastGoal = finder->goalVertex;
      g_crowdSearches.push_back({finder->startVertex->id, finder->goalVertex->id});
    }
    // Resetting first means that a decision without a move leaves an empty action rather than the
    // previous one.
    GetAction()->Reset();
    if (!moved) return 1;
    GetAction()->CopyFrom(*finder->GetOwnAction());
    return 1;
  }
};

struct CrowdSetup {
  SpatialGraphFixture fixture;
  Nav::CWorld* world = nullptr;
  std::vector<CrowdEntity*> entities;
  Nav::CData entityDefinition;
};

// Whole-number coordinates from 0 to 127 on both axes, so that positions and goals fall on the
// points of the 1 m grid.
Nav::CVector CrowdPoint(std::mt19937& random) {
  std::uniform_int_distribution<uint32_t> cell(0, kCrowdSide - 1);
  return Nav::CVector(static_cast<float>(cell(random)), 0.0f, static_cast<float>(cell(random)));
}

// Builds the setup on the first call and returns the same object afterwards. A failed build leaves
// world null, which the benchmarks test before using anything else.
CrowdSetup& Crowd() {
  static CrowdSetup setup;
  static bool made = false;
  if (made) return setup;
  // Set before the building starts, so a failed attempt is not repeated by the next caller.
  made = true;
  setup.fixture = GridSpatialGraph(kCrowdSide, kCrowdSide);
  setup.fixture.coverage = 1.5f;
  Wayfind::CParamBlock block;
  block.maxEntities = 256;
  block.allocate = AiBenchAllocate;
  block.free = AiBenchFree;
  block.allocatorListCapacity = 4;
  block.createDataReader = CrowdReaderFactory;
  Wayfind::Initialise(block);
  Nav::RegisterClassRecords();
  // The class names registered here are the ones the entity definition below refers to, so both
  // places must change together.
  g_crowdEntityRecord.Register(
      "CCrowdEntity", [](const char* name, void* data) -> Nav::CEntity* { return new CrowdEntity(name, data); },
      nullptr);
  g_crowdActionRecord.Register("CCrowdAction", []() -> Nav::CAction* { return new AiBenchMoveAction<CrowdEntity>(&g_crowdActionRecord); }, nullptr);
  g_crowdBrainRecord.Register(
      "CCrowdBrain",
      [](Nav::CEntity* entity, Nav::CActionClass* action) -> Nav::CBrain* { return new CrowdBrain(entity, action); },
      nullptr, false, false);

  Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
  AiBenchChild(definition, "OneMeter", "1");
  AiBenchChild(definition, "Tpf", "0");
  AiBenchChild(definition, "MaxEntity", std::to_string(kCrowdEntities).c_str());
  Nav::CData* time = AiBenchChild(definition, "TimeMgt", nullptr);
  AiBenchChild(time, "Aperiodic", nullptr, "CPathFinder::FindNextMove::ASTAR");
  AiBenchChild(AiBenchChild(time, "Periodic", nullptr, "CPathFinder::FindNextMove::NewSubGoal"), "Period", "0");
  AiBenchChild(AiBenchChild(time, "Periodic", nullptr, "CPathFinder::FindNextMove::Goto"), "Period", "0");
  AiBenchChild(AiBenchChild(time, "Periodic", nullptr, "CPathFinder::FindNextMove::CheckAccident"), "Period", "500");
  Nav::CData* service = AiBenchChild(AiBenchChild(definition, "Services", nullptr), "Service", nullptr, "Graphs");
  AiBenchChild(service, "Class", "CGraphManager");
  // 128 x 128 = 16384, as many as the grid has vertices.
  AiBenchChild(service, "AstarMemory", std::to_string(kCrowdSide * kCrowdSide).c_str());
  AiBenchChild(AiBenchChild(definition, "GlobalServices", nullptr), "Service", "Graphs");
  setup.world = Wayfind::CreateWorld(definition, 0);
  if (!setup.world) return setup;
  // The world is made current before GetWorldGraphManager is called below, since that call takes
  // no world as argument.
  Wayfind::SetCurrentWorld(setup.world);
  g_crowdReader.bytes = SpatialGraphVersion1(setup.fixture);
  Nav::CData node;
  Nav::CSpatialGraph* graph = new Nav::CSpatialGraph();
  Nav::CGraphManager* manager = Nav::CGraphManager::GetWorldGraphManager();
  if (!graph->Read(&node) || !manager->AddGraph("grid", graph, false, true)) {
    setup.world = nullptr;
    return setup;
  }
  // The nearest-vertex data is computed from the graph, so the graph has to be read first. It is
  // attached before the entities, whose finders use NearestVertexOpt, are created.
  Nav::CFindNearestData* nearest = new Nav::CFindNearestData(graph);
  if (!nearest->Compute() || !manager->AddGraphData(graph, &Nav::g_CFindNearestDataRecord, nearest)) {
    setup.world = nullptr;
    return setup;
  }
  AiBenchChild(&setup.entityDefinition, "Class", "CCrowdEntity");
  AiBenchChild(&setup.entityDefinition, "ActionClass", "CCrowdAction");
  Nav::CData* brain = AiBenchChild(&setup.entityDefinition, "Brain", nullptr);
  AiBenchChild(brain, "Class", "CCrowdBrain");
  Nav::CData* finder = AiBenchChild(brain, "Service", nullptr);
  AiBenchChild(finder, "Class", "CPathFinder");
  // The same name under which the graph was added to the manager.
  AiBenchChild(finder, "Graph", "grid");
  AiBenchChild(finder, "DisableDA", "yes");
  AiBenchChild(finder, "FindVertex", "NearestVertexOpt");
  AiBenchChild(finder, "MaxPathSize", "512");
  for (int i = 0; i < kCrowdEntities; ++i) {
    Nav::CEntity* entity = Wayfind::CreateEntity(nullptr, &setup.entityDefinition, 0, nullptr);
    if (!entity || !entity->GetBrain() || entity->GetBrain()->GetServiceCount() != 1 ||
        !Wayfind::AddEntityToWorld(setup.world, entity)) {
      setup.world = nullptr;
      return setup;
    }
    setup.entities.push_back(static_cast<CrowdEntity*>(entity));
  }
  return setup;
}

// One run of the simulation from the same seeded start; the number of
// entities that were at their goal when the run ended.
int RunCrowd(CrowdSetup& setup) {
  std::mt19937 random(75);
  for (CrowdEntity* entity : setup.entities) {
    entity->Place(CrowdPoint(random));
    entity->goal = CrowdPoint(random);
    entity->lastStart = entity->lastGoal = nullptr;
    // Drops the path left from the previous run, which would lead from an old position to an old
    // goal.
    static_cast<Nav::CPathFinder*>(entity->GetBrain()->GetServiceAt(0))->ResetPath();
  }
  for (int frame = 0; frame < kCrowdFrames; ++frame) {
    // Each entity's goal changes every 2 s, the entities staggered.
    for (int i = frame % kCrowdGoalFrames; i < kCrowdEntities; i += kCrowdGoalFrames)
      setup.entities[i]->goal = CrowdPoint(random);
    Wayfind::UpdateWorld(setup.world, kCrowdFrame);
  }
  int arrived = 0;
  for (CrowdEntity* entity : setup.entities)
    arrived += static_cast<Nav::CPathFinder*>(entity->GetBrain()->GetServiceAt(0))->HasReachedGoal();
  return arrived;
}

void BM_WayfindPathFinderCrowd(benchmark::State& state) {
  CrowdSetup& setup = Crowd();
  if (!setup.world) {
    state.SkipWithError("the crowd could not be built");
    return;
  }
  // The benchmark library may call this function several times while it settles the iteration
  // count. The empty test keeps the recording run to the first call that needs it.
  if (g_crowdSearches.empty()) {
    g_crowdRecording = true;
    RunCrowd(setup);
    g_crowdRecording = false;
  }
  int arrived = 0;
  long decisions = 0;
  for (auto _ : state) {
    // Cleared for each run, so decisions holds the count of one run, the last, and not a total.
    g_crowdDecisions = 0;
    arrived = RunCrowd(setup);
    decisions = g_crowdDecisions;
  }
  state.counters["decisions"] = static_cast<double>(decisions);
  state.counters["searches"] = static_cast<double>(g_crowdSearches.size());
  state.counters["arrived"] = arrived;
  // The inverted rate gives seconds per decision. With 100,000 decisions per run and 2 s per run
  // it shows 20 microseconds.
  state.counters["per_decision"] =
      benchmark::Counter(static_cast<double>(decisions) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WayfindPathFinderCrowd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoostGraphCrowdSearches(benchmark::State& state) {
  CrowdSetup& setup = Crowd();
  if (!setup.world || g_crowdSearches.empty()) {
    state.SkipWithError("no recorded searches (run the crowd first)");
    return;
  }
  // Built outside the timed loop, so only the searches themselves are measured.
  BoostAstarPeer peer(setup.fixture);
  for (auto _ : state) benchmark::DoNotOptimize(peer.Search(g_crowdSearches));
  state.counters["searches"] = static_cast<double>(g_crowdSearches.size());
}
BENCHMARK(BM_BoostGraphCrowdSearches)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_WayfindPathFinderCrowd", "BM_BoostGraphCrowdSearches"})
