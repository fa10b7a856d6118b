// Agents in a crowd on the flat path finder: 200 wander agents and 200
// follow agents (each following one of the wanderers at 2 m) on a 100 x
// 100 grid graph (4 neighbours, both ways, 1 m), 1,000 budgeted frames of
// 1/30 s (4 ms per frame) through the world update: time manager, brains,
// the agents' choices (wander draws from the kernel's seeded source,
// follow points and their recomputation task) and the path finders'
// searches and moves; the entities integrate the applied rotation and
// speed. The peer answers the (start, goal) vertex pairs the path finders
// searched in the first run with Boost.Graph's astar_search on the same
// graph, edge lengths and Euclidean heuristic. The ratio sets the whole
// simulation against the peer's searches alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/aibenchhost.h"
#include "bench/support/boostastarpeer.h"
#include "kernel/ai/wayfind/agents/followagent.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/random.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/pathfinder.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "tests/support/spatialgraphwriter.h"

namespace {

// Grid points per side. Coordinates run from 0 to 99, and its square, 10,000, also sizes the graph
// manager's AstarMemory.
const uint32_t kAgentsBenchSide = 100;
// Wanderer i and follower i share an index in the setup's two vectors, so the world holds 2 x 200
// = 400 entities.
const int kAgentsBenchPairs = 200;
const int kAgentsBenchFrames = 1000;
// Serves both as the step given to UpdateWorld and as the step the entities integrate with. If the
// two differed, the entities would move by another time than the world's.
const float kAgentsBenchFrame = 1.0f / 30.0f;

// The factory hands out this one object on every call, so its bytes have to be in place before a
// graph is read. AgentsBench fills them just before graph->Read.
AiBenchMemoryReader g_agentsBenchReader;
Nav::CDataReader* AgentsBenchReaderFactory() { return &g_agentsBenchReader; }

// The frame's budget runs from the time manager's mark.
std::chrono::steady_clock::time_point g_agentsBenchMark = std::chrono::steady_clock::now();
void AgentsBenchMark() { g_agentsBenchMark = std::chrono::steady_clock::now(); }
// Seconds since the last mark, from a steady clock, so a change of the system time cannot make the
// budget jump.
float AgentsBenchClock() {
  return std::chrono::duration<float>(std::chrono::steady_clock::now() - g_agentsBenchMark).count();
}

// AgentsBench registers these three records under the class names that the entity definitions use,
// and the GetClass overrides return the same objects.
Nav::CEntityClass g_agentsBenchEntityRecord;
Nav::CActionClass g_agentsBenchActionRecord;
Nav::CBrainClass g_agentsBenchBrainRecord;

// Vertex id pairs in the order the path finders took them up. Filled by one recorded run, then
// only read; being non-empty marks the recording as done.
std::vector<std::pair<uint32_t, uint32_t>> g_agentsBenchSearches;
bool g_agentsBenchRecording = true;
// Counts brain thinks, answered or not. The benchmark sets it to zero before each timed run, so
// the reported value is that of the last run alone.
long g_agentsBenchDecisions = 0;

class AgentsBenchEntity : public Nav::CEntity {
public:
  AgentsBenchEntity(const char* name, void* userData) : CEntity(name, userData) {
    Nav::CEntityAttribute* width = CreateAttribute(&Nav::g_CEntityWidthRecord);
    if (width) static_cast<Nav::CEntityWidth*>(width)->SetValue(0.5f);
  }
  const Nav::CEntityClass* GetClass() const override { return &g_agentsBenchEntityRecord; }
  // Integrates one frame. The heading is updated first, so the step already goes along the new
  // direction: at 1.5 m/s an entity moves 1.5 / 30 = 0.05 m. The height is set to 0, which keeps
  // the entities on the grid's plane.
  bool UpdateState() override {
    m_angles.yaw = yaw;
    Nav::AnglesToDirection(m_angles, m_front);
    m_position = Nav::CVector(m_position.x + m_front.x * speed * kAgentsBenchFrame, 0.0f,
                              m_position.z + m_front.z * speed * kAgentsBenchFrame);
    m_speed = speed;
    return true;
  }
  // Puts the entity at rest at a new start. The front vector is rebuilt here because UpdateState,
  // which otherwise derives it from yaw, has not yet run for the new placement.
  void Place(const Nav::CVector& at) {
    m_position = at;
    yaw = 0.0f;
    speed = 0.0f;
    m_angles.yaw = 0.0f;
    Nav::AnglesToDirection(m_angles, m_front);
  }

  float yaw = 0.0f;
  float speed = 0.0f;
  // The pair recorded last for this entity, compared by vertex address. RecordSearch uses it to
  // tell a new search from a path still being followed.
  const Nav::CVertex* lastStart = nullptr;
  const Nav::CVertex* lastGoal = nullptr;
};

// Thinks with its one agent; records each new search of its path finder.
class AgentsBenchBrain : public Nav::CBrain {
public:
  AgentsBenchBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) : CBrain(entity, actionClass) {}
  const Nav::CBrainClass* GetClass() const override { return &g_agentsBenchBrainRecord; }
  int32_t Think() override {
    Nav::CAgent* agent = GetAgentAt(0);
    ++g_agentsBenchDecisions;
    // Cleared before the agent thinks, so a think without an answer leaves a reset action and not
    // the one of the frame before.
    GetAction()->Reset();
    const bool answered = agent && agent->IsValid() && agent->Think();
    // Comes before the early return, so a search is noted even when the agent gave no answer in
    // this frame.
    RecordSearch();
    if (!answered) return 0;
    GetAction()->CopyFrom(*agent->GetAction());
    return 1;
  }

private:
  void RecordSearch() {
    AgentsBenchEntity* entity = static_cast<AgentsBenchEntity*>(GetEntity());
    // The cast relies on the definition giving the brain a path finder as its first service.
    Nav::CPathFinder* finder = static_cast<Nav::CPathFinder*>(GetServiceAt(0));
    if (!g_agentsBenchRecording || !finder->startVertex || !finder->goalVertex) return;
    // Only a repeat of the entity's latest pair is dropped. Seen after successive thinks, A-B,
    // A-B, B-C, A-B leaves three entries, as the last A-B follows a different pair.
    if (finder->startVertex == entity->lastStart && finder->goalVertex == entity->lastGoal) return;
    entity->lastStart = finder->startVertex;
    entity->lastGoal = finder->goalVertex;
    g_agentsBenchSearches.push_back({finder->startVertex->id, finder->goalVertex->id});
  }
};

// A null world is the sign of a failed setup, which both benchmarks test. The fixture is kept
// because the peer builds its graph from it.
struct AgentsBenchSetup {
  SpatialGraphFixture fixture;
  Nav::CWorld* world = nullptr;
  std::vector<AgentsBenchEntity*> wanderers;
  std::vector<AgentsBenchEntity*> followers;
};

// Fills the caller's root and returns it. The class names must match the registered records, and
// the graph name "grid" must match the one given to AddGraph.
Nav::CData* AgentsBenchEntityDefinition(Nav::CData* root, bool follow) {
  AiBenchChild(root, "Class", "CAgentsBenchEntity");
  AiBenchChild(root, "ActionClass", "CAgentsBenchAction");
  Nav::CData* brain = AiBenchChild(root, "Brain", nullptr);
  AiBenchChild(brain, "Class", "CAgentsBenchBrain");
  Nav::CData* finder = AiBenchChild(brain, "Service", nullptr);
  AiBenchChild(finder, "Class", "CPathFinder");
  AiBenchChild(finder, "Graph", "grid");
  AiBenchChild(finder, "DisableDA", "yes");
  AiBenchChild(finder, "FindVertex", "NearestVertexOpt");
  AiBenchChild(finder, "MaxPathSize", "512");
  Nav::CData* agent = AiBenchChild(brain, "Agent", nullptr);
  // The definition sets only the distance and speed of a follower. Whom it follows is set by
  // RunAgentsBench, once both entities of the pair exist.
  if (follow) {
    AiBenchChild(agent, "Class", "CFollowAgent");
    AiBenchChild(agent, "DistFromEntity", "2");
    AiBenchChild(agent, "Speed", "2");
  } else {
    AiBenchChild(agent, "Class", "CWanderAgent");
    AiBenchChild(agent, "Graph", "grid");
    AiBenchChild(agent, "NextDestRadius", "20");
    AiBenchChild(agent, "Speed", "1.5");
  }
  return root;
}

// Makes 200 entities from one definition. Exactly one agent is demanded because Think and
// RunAgentsBench go straight to agent 0. On failure the vector may be partly filled, and the
// caller then gives up the whole setup.
bool AddAgentsBenchEntities(AgentsBenchSetup& setup, Nav::CData* definition, std::vector<AgentsBenchEntity*>& into) {
  for (int i = 0; i < kAgentsBenchPairs; ++i) {
    Nav::CEntity* entity = Wayfind::CreateEntity(nullptr, definition, 0, nullptr);
    if (!entity || !entity->GetBrain() || entity->GetBrain()->GetAgentCount() != 1 ||
        !Wayfind::AddEntityToWorld(setup.world, entity))
      return false;
    into.push_back(static_cast<AgentsBenchEntity*>(entity));
  }
  return true;
}

Nav::CVector AgentsBenchPoint(std::mt19937& random) {
  // Both bounds are inclusive, hence the - 1: the draws are whole metres from 0 to 99.
  std::uniform_int_distribution<uint32_t> cell(0, kAgentsBenchSide - 1);
  return Nav::CVector(static_cast<float>(cell(random)), 0.0f, static_cast<float>(cell(random)));
}

// Builds the world once for both benchmarks. The flag is set before the work starts, so a failed
// build is not tried again and later calls get the same null world.
AgentsBenchSetup& AgentsBench() {
  static AgentsBenchSetup setup;
  static bool made = false;
  if (made) return setup;
  made = true;
  setup.fixture = GridSpatialGraph(kAgentsBenchSide, kAgentsBenchSide);
  setup.fixture.coverage = 1.5f;
  Wayfind::CParamBlock block;
  // Comes to 408, eight more than the world's own MaxEntity of 400.
  block.maxEntities = 2 * kAgentsBenchPairs + 8;
  block.allocate = AiBenchAllocate;
  block.free = AiBenchFree;
  block.allocatorListCapacity = 4;
  block.createDataReader = AgentsBenchReaderFactory;
  block.elapsedTime = AgentsBenchClock;
  block.timeMark = AgentsBenchMark;
  Wayfind::Initialise(block);
  // The definitions below name kernel classes such as CGraphManager and CPathFinder, so the
  // records are registered before the world and the entities are made.
  Nav::RegisterClassRecords();
  g_agentsBenchEntityRecord.Register(
      "CAgentsBenchEntity",
      [](const char* name, void* data) -> Nav::CEntity* { return new AgentsBenchEntity(name, data); }, nullptr);
  g_agentsBenchActionRecord.Register(
      "CAgentsBenchAction", []() -> Nav::CAction* { return new AiBenchMoveAction<AgentsBenchEntity>(&g_agentsBenchActionRecord); }, nullptr);
  g_agentsBenchBrainRecord.Register(
      "CAgentsBenchBrain",
      [](Nav::CEntity* entity, Nav::CActionClass* action) -> Nav::CBrain* {
        return new AgentsBenchBrain(entity, action);
      },
      nullptr, false, false);

  Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
  AiBenchChild(definition, "OneMeter", "1");
  AiBenchChild(definition, "Tpf", "4");
  AiBenchChild(definition, "MaxEntity", std::to_string(2 * kAgentsBenchPairs).c_str());
  Nav::CData* time = AiBenchChild(definition, "TimeMgt", nullptr);
  Nav::CData* astar = AiBenchChild(time, "Aperiodic", nullptr, "CPathFinder::FindNextMove::ASTAR");
  AiBenchChild(astar, "Priority", "1");
  AiBenchChild(astar, "MaxCall", "40");
  Nav::CData* follow = AiBenchChild(time, "Aperiodic", nullptr, "CFollowAgent::ComputeRealDestination");
  AiBenchChild(follow, "Priority", "1");
  AiBenchChild(follow, "MaxCall", "40");
  AiBenchChild(AiBenchChild(time, "Periodic", nullptr, "CPathFinder::FindNextMove::NewSubGoal"), "Period", "0");
  AiBenchChild(AiBenchChild(time, "Periodic", nullptr, "CPathFinder::FindNextMove::Goto"), "Period", "0");
  AiBenchChild(AiBenchChild(time, "Periodic", nullptr, "CPathFinder::FindNextMove::CheckAccident"), "Period", "500");
  Nav::CData* services = AiBenchChild(definition, "Services", nullptr);
  Nav::CData* graphs = AiBenchChild(services, "Service", nullptr, "Graphs");
  AiBenchChild(graphs, "Class", "CGraphManager");
  AiBenchChild(graphs, "AstarMemory", std::to_string(kAgentsBenchSide * kAgentsBenchSide).c_str());
  AiBenchChild(AiBenchChild(services, "Service", nullptr, "Locks"), "Class", "CPointLockManager");
  // Refers to the services by the names given above; the two spellings have to agree.
  Nav::CData* global = AiBenchChild(definition, "GlobalServices", nullptr);
  AiBenchChild(global, "Service", "Graphs");
  AiBenchChild(global, "Service", "Locks");
  setup.world = Wayfind::CreateWorld(definition, 0);
  if (!setup.world) return setup;
  // Done before GetWorldGraphManager, which is called without a world.
  Wayfind::SetCurrentWorld(setup.world);
  g_agentsBenchReader.bytes = SpatialGraphVersion1(setup.fixture);
  Nav::CData node;
  Nav::CSpatialGraph* graph = new Nav::CSpatialGraph();
  Nav::CGraphManager* manager = Nav::CGraphManager::GetWorldGraphManager();
  // Doubles as the success flag: it stays null when reading or adding the graph fails and goes
  // back to null when the nearest data cannot be computed or attached.
  Nav::CFindNearestData* nearest = nullptr;
  if (graph->Read(&node) && manager->AddGraph("grid", graph, false, true)) {
    nearest = new Nav::CFindNearestData(graph);
    if (!nearest->Compute() || !manager->AddGraphData(graph, &Nav::g_CFindNearestDataRecord, nearest)) nearest = nullptr;
  }
  // Static, so the definitions live as long as the entities made from them.
  static Nav::CData wanderDefinition;
  static Nav::CData followDefinition;
  // Evaluated left to right: no entity is made without the graph and its nearest data, and no
  // follower unless all the wanderers were added.
  if (!nearest || !AddAgentsBenchEntities(setup, AgentsBenchEntityDefinition(&wanderDefinition, false), setup.wanderers) ||
      !AddAgentsBenchEntities(setup, AgentsBenchEntityDefinition(&followDefinition, true), setup.followers))
    setup.world = nullptr;
  return setup;
}

// One run from the same seeded start; the number of followers within 4 m of
// their wanderer when it ended.
int RunAgentsBench(AgentsBenchSetup& setup) {
  // The seeds fix the starts and the kernel's draws, but the frame budget reads a real clock, so
  // the work done in a given frame may still differ between runs.
  std::mt19937 random(77);
  Nav::SeedKernelRandom(77);
  for (int i = 0; i < kAgentsBenchPairs; ++i) {
    AgentsBenchEntity* wanderer = setup.wanderers[i];
    AgentsBenchEntity* follower = setup.followers[i];
    for (AgentsBenchEntity* entity : {wanderer, follower}) {
      entity->Place(AgentsBenchPoint(random));
      // Forgets the pair of the run before, so the first search of this run counts as new.
      entity->lastStart = entity->lastGoal = nullptr;
      static_cast<Nav::CPathFinder*>(entity->GetBrain()->GetServiceAt(0))->ResetPath();
      entity->GetBrain()->GetAgentAt(0)->Reset();
    }
    Nav::CFollowAgent* follow = static_cast<Nav::CFollowAgent*>(follower->GetBrain()->GetAgentAt(0));
    // Passing through null makes the wanderer a changed target in every run, though it is the same
    // entity as in the run before.
    follow->SetTargetEntity(nullptr);
    follow->SetTargetEntity(wanderer);
  }
  for (int frame = 0; frame < kAgentsBenchFrames; ++frame) Wayfind::UpdateWorld(setup.world, kAgentsBenchFrame);
  int close = 0;
  // Each comparison adds 0 or 1. The limit is twice the 2 m following distance, and only the
  // positions after the last frame count.
  for (int i = 0; i < kAgentsBenchPairs; ++i)
    close += Nav::PointDistance(setup.wanderers[i]->GetPosition(), setup.followers[i]->GetPosition()) < 4.0f;
  return close;
}

// The searches of a first run, whichever benchmark comes first.
void RecordAgentsBenchSearches(AgentsBenchSetup& setup) {
  if (!g_agentsBenchSearches.empty()) return;
  g_agentsBenchRecording = true;
  RunAgentsBench(setup);
  // Switched off so that timed runs neither lengthen the list the peer answers nor pay for
  // recording.
  g_agentsBenchRecording = false;
}

void BM_WayfindWanderFollowAgents(benchmark::State& state) {
  AgentsBenchSetup& setup = AgentsBench();
  if (!setup.world) {
    state.SkipWithError("the agents could not be built");
    return;
  }
  // Kept outside the timing loop; when the list is still empty, this is one full untimed run of
  // 1,000 frames.
  RecordAgentsBenchSearches(setup);
  int close = 0;
  long decisions = 0;
  for (auto _ : state) {
    g_agentsBenchDecisions = 0;
    close = RunAgentsBench(setup);
    decisions = g_agentsBenchDecisions;
  }
  state.counters["decisions"] = static_cast<double>(decisions);
  state.counters["searches"] = static_cast<double>(g_agentsBenchSearches.size());
  state.counters["followers_close"] = close;
  // Inverting the rate gives seconds per frame: 3 iterations in 6 s are 3,000 frames at 500 per
  // second, shown as 0.002 s.
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(kAgentsBenchFrames) * state.iterations(),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WayfindWanderFollowAgents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoostGraphAgentsSearches(benchmark::State& state) {
  AgentsBenchSetup& setup = AgentsBench();
  // The peer's input comes from our simulation, so this benchmark builds the world and makes the
  // recorded run itself when it is the only one selected.
  if (setup.world) RecordAgentsBenchSearches(setup);
  if (!setup.world || g_agentsBenchSearches.empty()) {
    state.SkipWithError("no recorded searches");
    return;
  }
  // Built once outside the loop, so the timing covers the searches and not the making of the
  // graph.
  BoostAstarPeer peer(setup.fixture);
  for (auto _ : state) benchmark::DoNotOptimize(peer.Search(g_agentsBenchSearches));
  state.counters["searches"] = static_cast<double>(g_agentsBenchSearches.size());
}
BENCHMARK(BM_BoostGraphAgentsSearches)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The names must match the benchmark functions registered above, ours first and the peer second.
BENCH_RATIO_MAIN({"BM_WayfindWanderFollowAgents", "BM_BoostGraphAgentsSearches"})
