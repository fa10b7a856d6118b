// The hierarchical path finder planning and following over generated
// databases: flat and hierarchical computation, the search limits, time
// slicing, failure codes, and the per-update goto of an entity that the
// world moves from its action.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobject.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/navmesh/gapavoidancev2.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/agents/agenttestkit.h"
#include "tests/support/aimeshwriter.h"
#include "tests/support/hierarchicaldoubles.h"
#include "tests/support/hierpathgrid.h"
#include "tests/support/hpfplainmodifiers.h"

namespace {

float PlanFlatDistance(const Nav::CVector& a, const Nav::CVector& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// Every path finder of these tests moves with the trivial goto.
const char* const kPlanGoto =
    "<Modifiers_IGoto><IGoto>t<Class>CGoto_Trivial</Class></IGoto><default>t</default></Modifiers_IGoto>";

class HpfPlanTest : public AgentWorldTest {
protected:
  void SetUp() override {
    HierStreamHost::Reset();
    AgentWorldTest::SetUp();
    RegisterHierarchicalTraversalDoubles();
    RegisterPlainHpfModifiers();
    Nav::CHierarchicalPathFinder::ResetSharedSearch();
  }
  void TearDown() override {
    AgentWorldTest::TearDown();
    RestoreLibraryHpfModifiers();
    HierStreamHost::Reset();
  }
  void ChangeBlock(Wayfind::CParamBlock& block) override {
    AgentWorldTest::ChangeBlock(block);
    HierStreamHost::Install(block);
  }
  // A world over the database "db" with the time-manager children given.
  Nav::CHierarchicalGraphManagerContext* MakePlanWorld(const HierGenDatabase& database, const std::string& tasks = "",
                                                       const char* tpf = "0") {
    HierStreamHost::Files()["plan.bin"] = WriteHierDatabase(database);
    const std::string xml = WorldXml(
        "<Services><Service Name=\"Hier\"><Class>CHierarchicalGraphManager</Class>"
        "<Databases><Database>db<Path>plan.bin</Path><ConcreteSlotsCount>16</ConcreteSlotsCount><ConcreteSlotSize>256</ConcreteSlotSize>"
        "<AbstractSlotsCount>8</AbstractSlotsCount></Database></Databases></Service></Services>"
        "<GlobalServices><Service>Hier</Service></GlobalServices><TimeMgt>" +
            tasks + "</TimeMgt>",
        tpf, "32", "1");
    m_world = MakeWorld(xml);
    if (!m_world) return nullptr;
    Wayfind::SetCurrentWorld(m_world);
    auto* manager =
        static_cast<Nav::CHierarchicalGraphManager*>(m_world->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
    m_context = manager ? manager->GetContextAt(0) : nullptr;
    for (int i = 0; i < 8 && m_context && m_context->IsLoading(); ++i) {
      HierStreamHost::Pump();
      manager->Update();
    }
    return m_context && m_context->IsReady() ? m_context : nullptr;
  }
  // With the trivial goto unless defaultGoto leaves the goto to the
  // completion.
  PathTestEntity* AddPlanEntity(const char* name, const Nav::CVector& position, const std::string& keys,
                                const std::string& agents = "", bool defaultGoto = false) {
    const std::string xml =
        "<Entity><Class>CPathTestEntity</Class><ActionClass>CPathTestAction</ActionClass><Brain><Class>"
        "CAgentTestBrain</Class><Service><Class>CHierarchicalPathFinder</Class><Database>db</Database>" +
        std::string(defaultGoto ? "" : kPlanGoto) + keys + "</Service>" + agents + "</Brain></Entity>";
    Nav::CData* definition = LoadDefinition(xml);
    Wayfind::SetCurrentWorld(m_world);
    Nav::CEntity* entity = Wayfind::CreateEntity(name, definition, 1, nullptr);
    if (!entity) return nullptr;
    auto* mover = static_cast<PathTestEntity*>(entity);
    mover->Place(position);
    mover->frozen = true;
    if (!Wayfind::AddEntityToWorld(m_world, entity)) return nullptr;
    if (BrainOf(entity)->GetAgentCount() > 0) BrainOf(entity)->active = BrainOf(entity)->GetAgentAt(0);
    return mover;
  }
  Nav::CHierarchicalPathFinder* FinderOf(Nav::CEntity* entity) const {
    return static_cast<Nav::CHierarchicalPathFinder*>(
        entity->GetBrain()->GetService(&Nav::g_CHierarchicalPathFinderRecord));
  }
  // Reads complete and the database streams between computation steps.
  void Stream() {
    HierStreamHost::Pump();
    m_context->MainUpdate();
  }
  // ComputePath from start to goal until the node array ends on the goal
  // or the computation fails; the steps taken, or -1 on failure.
  int ComputeToGoal(Nav::CHierarchicalPathFinder* finder, const Nav::CVector& start, const Nav::CVector& goal,
                    int limit = 400) {
    const Nav::CPointWrapper target(goal);
    for (int step = 1; step <= limit; ++step) {
      if (!finder->ComputePath(start, target, false)) return -1;
      const uint32_t count = finder->GetPathNodeCount();
      if (count > 0 && !Nav::VectorsDiffer(NodePosition(finder, count - 1), goal) &&
          finder->GetComputationState() == Nav::CHierarchicalPathFinder::kDoneState && !Refining(finder))
        return step;
      Stream();
    }
    return 0;
  }
  // The refinement has records left to pull.
  static bool Refining(Nav::CHierarchicalPathFinder* finder) {
    const Nav::CHpfPathBuffer& buffer = finder->GetPathBuffer();
    return buffer.recordRead < buffer.recordWrite;
  }
  static Nav::CVector NodePosition(Nav::CHierarchicalPathFinder* finder, uint32_t i) {
    const Nav::CHpfPathNode& node = finder->GetPathNodes()[i];
    return Nav::CVector(node.position[0], node.position[1], node.position[2]);
  }
  // Consecutive nodes one lattice step apart, no node twice, from a node
  // next to the start to the goal point.
  void ExpectWalkablePath(Nav::CHierarchicalPathFinder* finder, const Nav::CVector& start, const Nav::CVector& goal,
                          float spacing) {
    const uint32_t count = finder->GetPathNodeCount();
    ASSERT_GE(count, 2u);
    EXPECT_LE(PlanFlatDistance(NodePosition(finder, 0), start), spacing);
    EXPECT_FALSE(Nav::VectorsDiffer(NodePosition(finder, count - 1), goal));
    for (uint32_t i = 0; i + 1 < count; ++i)
      EXPECT_LE(PlanFlatDistance(NodePosition(finder, i), NodePosition(finder, i + 1)), spacing * 1.001f) << i;
    // The goal is a free point (id 1) unless it lies on a node.
    const uint32_t graphNodes = finder->GetPathNodes()[count - 1].nodeId == 1 ? count - 1 : count;
    for (uint32_t i = 0; i < graphNodes; ++i)
      for (uint32_t j = i + 1; j < graphNodes; ++j)
        EXPECT_NE(finder->GetPathNodes()[i].nodeId & 0x7FFFFFFF, finder->GetPathNodes()[j].nodeId & 0x7FFFFFFF)
            << i << " " << j;
  }

  Nav::CWorld* m_world = nullptr;
  Nav::CHierarchicalGraphManagerContext* m_context = nullptr;
};

// 3 x 3 sectors of 10 m, nodes 2.5 m apart.
HierGenDatabase PlanGrid() { return MakeHierPathGrid(3, 10.0f, 4, nullptr); }

TEST_F(HpfPlanTest, WithoutKeysThePathFinderIsTheHierarchicalOne) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid()));
  PathTestEntity* walker = AddPlanEntity("walker", Nav::CVector(1, 0, 1), "");
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  ASSERT_NE(nullptr, finder);
  EXPECT_EQ(&Nav::g_CHierarchicalPathFinderRecord, finder->GetClass());
  EXPECT_EQ(Nav::CHierarchicalPathFinder::kHierarchicalMode, finder->GetDataMode());
  EXPECT_EQ(m_context, finder->GetDatabase());
  EXPECT_EQ(m_context, finder->GetHierarchicalGraph());
}

TEST_F(HpfPlanTest, BothModesPlanAWalkablePathThatEndsOnTheGoal) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid()));
  const Nav::CVector start(0.2f, 0, 0.1f), goal(28.0f, 0, 27.0f);
  for (const char* mode : {"Flat", "Hierarchical"}) {
    SCOPED_TRACE(mode);
    PathTestEntity* walker = AddPlanEntity(mode, start,
                                           std::string("<DataMode>") + mode +
                                               "</DataMode><FlatDataModeSearchRadius>40</FlatDataModeSearchRadius>");
    ASSERT_NE(nullptr, walker);
    Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
    if (finder->GetDataMode() == Nav::CHierarchicalPathFinder::kFlatMode) finder->UseLocalGraph(start);
    ASSERT_GT(ComputeToGoal(finder, start, goal), 0) << "failure code " << finder->GetFailureCode();
    ExpectWalkablePath(finder, start, goal, 2.5f);
    EXPECT_EQ(Nav::CHierarchicalPathFinder::kNoFailure, finder->GetFailureCode());
    if (finder->GetDataMode() == Nav::CHierarchicalPathFinder::kHierarchicalMode) {
      EXPECT_EQ(1, finder->GetChosenLevel()) << "nine sectors want more than half the 16 concrete slots";
    } else {
      // The shortest lattice path: 11 steps in x, 11 in z, and the goal.
      EXPECT_EQ(11u + 11u + 1u + 1u, finder->GetPathNodeCount());
    }
  }
}

// A start on its sector's centre node stands where its level-1 node does:
// the refinement passes that pair by and goes on from there.
TEST_F(HpfPlanTest, AStartWhereItsLevel1NodeStandsIsRefinedWithoutASearch) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid()));
  const Nav::CVector start(5, 0, 5), goal(28.0f, 0, 27.0f);
  PathTestEntity* walker = AddPlanEntity("walker", start, "");
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  ASSERT_GT(ComputeToGoal(finder, start, goal), 0) << "failure code " << finder->GetFailureCode();
  EXPECT_EQ(1, finder->GetChosenLevel());
  ExpectWalkablePath(finder, start, goal, 2.5f);
  EXPECT_FALSE(Nav::VectorsDiffer(start, NodePosition(finder, 0)));
}

TEST_F(HpfPlanTest, TheNodeOfAPositionIsSearchedInTheCurrentGraph) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid()));
  PathTestEntity* walker = AddPlanEntity("walker", Nav::CVector(1, 0, 1), "<DataMode>Flat</DataMode>");
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  Nav::CAttachedUID uid(-1);
  Nav::CPointWrapper result(Nav::CVector(-3, 0, -3));
  result.AttachPointInfo(&uid);
  EXPECT_FALSE(finder->FindNearestVertex(Nav::CVector(6.1f, 0, 7.3f), result)) << "no graph yet";
  finder->UseLocalGraph(Nav::CVector(5, 0, 5));
  for (int i = 0; i < 64 && !m_context->IsGraphReady(finder->GetCurrentGraph()); ++i) Stream();
  ASSERT_TRUE(finder->FindNearestVertex(Nav::CVector(6.1f, 0, 7.3f), result));
  EXPECT_FALSE(Nav::VectorsDiffer(Nav::CVector(5, 0, 7.5f), result.GetPoint()));
  EXPECT_NE(-1, uid.GetUID());
  Nav::CGraphHandle* graph = finder->GetCurrentGraph();
  ASSERT_TRUE(m_context->SelectNodeById(graph, static_cast<uint32_t>(uid.GetUID())));
  EXPECT_EQ(5.0f, Nav::GraphDatabase::Real(graph->currentNode + Nav::GraphDatabase::kNodePosition));
}

TEST_F(HpfPlanTest, EndpointsOutsideEverySectorFailWithTheirCodes) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid()));
  PathTestEntity* walker = AddPlanEntity("walker", Nav::CVector(1, 0, 1), "");
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  const struct {
    Nav::CVector start, goal;
    int32_t code;
  } rows[] = {{Nav::CVector(1, 0, 1), Nav::CVector(80, 0, 80), Nav::CHierarchicalPathFinder::kGoalNotFound},
              {Nav::CVector(-50, 0, 1), Nav::CVector(5, 0, 5), Nav::CHierarchicalPathFinder::kStartNotFound}};
  for (const auto& row : rows) {
    EXPECT_EQ(-1, ComputeToGoal(finder, row.start, row.goal));
    EXPECT_EQ(row.code, finder->GetFailureCode());
  }
}

TEST_F(HpfPlanTest, StartEqualToGoalStaysInTheStartStateWithAnEmptyPath) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid()));
  for (const char* mode : {"Flat", "Hierarchical"}) {
    PathTestEntity* walker = AddPlanEntity(mode, Nav::CVector(3, 0, 3), std::string("<DataMode>") + mode + "</DataMode>");
    ASSERT_NE(nullptr, walker);
    Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(finder->ComputePath(Nav::CVector(3, 0, 3), Nav::CPointWrapper(Nav::CVector(3, 0, 3)), false));
      Stream();
    }
    EXPECT_EQ(0, finder->GetComputationState()) << mode;
    EXPECT_EQ(0u, finder->GetPathNodeCount()) << mode;
  }
}

// A flat search writes its nodes as 24-byte records, and gives up when
// (nodes - 1) x 24 + 120 is not below the refinement area.
TEST_F(HpfPlanTest, TheSolverBufferLengthBoundsTheFlatPath) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid()));
  PathTestEntity* walker = AddPlanEntity(
      "walker", Nav::CVector(0, 0, 0),
      "<DataMode>Flat</DataMode><SolverBufferLength>8</SolverBufferLength><FlatDataModeSearchRadius>40"
      "</FlatDataModeSearchRadius>");
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  finder->UseLocalGraph(Nav::CVector(0, 0, 0));
  ASSERT_GT(ComputeToGoal(finder, Nav::CVector(0, 0, 0), Nav::CVector(5, 0, 0)), 0) << finder->GetFailureCode();
  EXPECT_EQ(3u, finder->GetPathNodeCount()) << "three nodes, the goal among them";
  EXPECT_EQ(-1, ComputeToGoal(finder, Nav::CVector(0, 0, 0), Nav::CVector(7.5f, 0, 0)));
  EXPECT_EQ(Nav::CHierarchicalPathFinder::kNoPath, finder->GetFailureCode());
  EXPECT_EQ(0u, finder->GetPathNodeCount());
}

// One sector of 33 x 33 nodes one unit apart: the pool's 1024 records.
bool PlanIslandOf1023(float x, float z) {
  // Open: x < 31 and z < 33 (1023 nodes) and the lone goal at (32, 32).
  if (x == 32.0f && z == 32.0f) return false;
  return x >= 31.0f;
}
// 41 x 41 nodes: 1521 open around the start, the goal alone in a corner.
bool PlanOpenFloor(float x, float z) {
  if (x == 40.0f && z == 40.0f) return false;
  return x == 39.0f || z == 39.0f;
}

TEST_F(HpfPlanTest, TheSearchFailsWhenItNeedsA1025thRecord) {
  const struct {
    int steps;
    bool (*blocked)(float, float);
    uint32_t recordsUsed;
  } rows[] = {{32, PlanIslandOf1023, 1023}, {40, PlanOpenFloor, 1024}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.recordsUsed);
    HierStreamHost::Reset();
    if (m_world) Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
    const float size = static_cast<float>(row.steps);
    ASSERT_NE(nullptr, MakePlanWorld(MakeHierFloor(1, size, row.steps, row.blocked, 1.3f)));
    PathTestEntity* walker = AddPlanEntity(
        "walker", Nav::CVector(0, 0, 0),
        "<DataMode>Flat</DataMode><SolverBufferLength>2048</SolverBufferLength><SearchNodeUIDFromPositionContextSize>"
        "8192</SearchNodeUIDFromPositionContextSize>");
    ASSERT_NE(nullptr, walker);
    Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
    finder->UseLocalGraph(Nav::CVector(0, 0, 0));
    EXPECT_EQ(-1, ComputeToGoal(finder, Nav::CVector(0, 0, 0), Nav::CVector(size, 0, size)));
    EXPECT_EQ(Nav::CHierarchicalPathFinder::kNoPath, finder->GetFailureCode());
    const Nav::CHpfAstarPools* pools = Nav::CHierarchicalPathFinder::GetSharedAstarPools();
    ASSERT_NE(nullptr, pools);
    EXPECT_EQ(row.recordsUsed, pools->recordsUsed);
    EXPECT_LT(pools->closedUsed, 1024u);
    EXPECT_LT(pools->openUsed, 1024u);
  }
}

// Sector 1's nodes name a level-1 parent that no sector holds.
HierGenDatabase PlanGridWithLostParents() {
  HierGenDatabase database = PlanGrid();
  for (HierGenSector& sector : database.sectors)
    if (sector.id == 1)
      for (HierGenNode& node : sector.nodes) node.parent = 99999u | 0x80000000u;
  return database;
}

TEST_F(HpfPlanTest, AClimbToANodeThatNeverAppearsGivesUpWithCode4) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGridWithLostParents()));
  PathTestEntity* walker = AddPlanEntity("walker", Nav::CVector(1, 0, 1), "");
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  const Nav::CPointWrapper goal(Nav::CVector(28, 0, 28));
  int steps = 0;
  bool answer = true;
  for (; steps < 400 && answer; ++steps) {
    answer = finder->ComputePath(Nav::CVector(1, 0, 1), goal, false);
    Stream();
  }
  EXPECT_FALSE(answer);
  EXPECT_EQ(Nav::CHierarchicalPathFinder::kGraphUnavailable, finder->GetFailureCode());
  EXPECT_GT(steps, Nav::CHierarchicalPathFinder::kMaxClimbRetries) << "it waited for the node first";
  EXPECT_EQ(1, finder->GetChosenLevel());
}

// ---- time slicing

class HpfSlicedPlanTest : public HpfPlanTest {
protected:
  void SetUp() override {
    HpfPlanTest::SetUp();
    WorldTestClock::s_now = 0.0f;
    // Every clock reading takes 4 ms; the search may spend 20 ms a frame.
    WorldTestClock::s_stepPerReading = 0.004f;
  }
  void TearDown() override {
    WorldTestClock::s_stepPerReading = 0.0f;
    HpfPlanTest::TearDown();
  }
  // One frame of the world, then one computation step of the other path
  // finder (when given) and of this one.
  bool Frame(Nav::CHierarchicalPathFinder* finder, const Nav::CVector& start, const Nav::CVector& goal,
             Nav::CHierarchicalPathFinder* other, int frame) {
    WorldTestClock::s_now = 0.0f;
    Wayfind::UpdateWorld(m_world, 0.1f);
    Wayfind::SetCurrentWorld(m_world);
    Stream();
    if (other) {
      // A short search to a goal that alternates, so it searches anew.
      WorldTestClock::s_now = 0.0f;
      const Nav::CVector otherGoal(frame % 2 ? 5.0f : 7.5f, 0.0f, 25.0f);
      other->ComputePath(Nav::CVector(2.5f, 0, 25.0f), Nav::CPointWrapper(otherGoal), false);
    }
    WorldTestClock::s_now = 0.0f;
    return finder->ComputePath(start, Nav::CPointWrapper(goal), false);
  }
  // Frames until the path is done; 0 when it is not done within limit.
  int FramesToPath(Nav::CHierarchicalPathFinder* finder, const Nav::CVector& start, const Nav::CVector& goal,
                   int limit, int* suspensions, Nav::CHierarchicalPathFinder* other = nullptr) {
    for (int frame = 1; frame <= limit; ++frame) {
      if (!Frame(finder, start, goal, other, frame)) return 0;
      if (Nav::CHierarchicalPathFinder::GetSuspendedSearchOwner() == finder) ++*suspensions;
      if (finder->GetComputationState() == Nav::CHierarchicalPathFinder::kDoneState) return frame;
    }
    return 0;
  }
};

const char* const kPlanSlicedTasks =
    "<Aperiodic Name=\"CHierarchicalPathFinder::AStar\"><Priority>1</Priority><MaxCall>100</MaxCall><Tpf>20</Tpf>"
    "</Aperiodic>";
const char* const kPlanSlicedKeys =
    "<DataMode>Flat</DataMode><AvoidCPUPeaks>yes</AvoidCPUPeaks><FlatDataModeSearchRadius>40"
    "</FlatDataModeSearchRadius>";

TEST_F(HpfSlicedPlanTest, ASuspendedSearchResumesNextFrameAndAnotherEntitysSearchDiscardsIt) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid(), kPlanSlicedTasks, "1000"));
  PathTestEntity* walker = AddPlanEntity("walker", Nav::CVector(0, 0, 0), kPlanSlicedKeys);
  PathTestEntity* other = AddPlanEntity("other", Nav::CVector(2.5f, 0, 25), kPlanSlicedKeys);
  ASSERT_NE(nullptr, walker);
  ASSERT_NE(nullptr, other);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  Nav::CHierarchicalPathFinder* intruder = FinderOf(other);
  finder->UseLocalGraph(Nav::CVector(0, 0, 0));
  intruder->UseLocalGraph(Nav::CVector(2.5f, 0, 25));
  const Nav::CVector start(0, 0, 0), goal(27.5f, 0, 27.5f);
  int suspensions = 0;
  const int alone = FramesToPath(finder, start, goal, 60, &suspensions);
  ASSERT_GT(alone, 0);
  EXPECT_GT(suspensions, 0) << "the search took more than one frame";
  ExpectWalkablePath(finder, start, goal, 2.5f);
  EXPECT_EQ(nullptr, Nav::CHierarchicalPathFinder::GetSuspendedSearchOwner());

  // The same search again, with another entity searching between its
  // slices: it starts from scratch every frame and never ends.
  suspensions = 0;
  const Nav::CVector second(25.0f, 0, 27.5f);
  EXPECT_EQ(0, FramesToPath(finder, start, second, 3 * alone, &suspensions, intruder));
  EXPECT_GT(suspensions, 0);
  EXPECT_EQ(Nav::CHierarchicalPathFinder::kSearchState, finder->GetComputationState());
  // Alone again it ends.
  suspensions = 0;
  EXPECT_GT(FramesToPath(finder, start, second, 60, &suspensions), 0);
  ExpectWalkablePath(finder, start, second, 2.5f);
}

// A search resumed slice after slice goes on from the lists it left: on a
// lattice full of paths of equal length it ends on the very nodes a search
// done in one frame picks.
TEST_F(HpfSlicedPlanTest, ASearchResumedOverFramesFindsTheNodesOfAWholeSearch) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid(), kPlanSlicedTasks, "1000"));
  const Nav::CVector start(0, 0, 0);
  PathTestEntity* sliced = AddPlanEntity("sliced", start, kPlanSlicedKeys);
  PathTestEntity* whole = AddPlanEntity("whole", start, kPlanSlicedKeys);
  ASSERT_NE(nullptr, sliced);
  ASSERT_NE(nullptr, whole);
  Nav::CHierarchicalPathFinder* slicedFinder = FinderOf(sliced);
  Nav::CHierarchicalPathFinder* wholeFinder = FinderOf(whole);
  slicedFinder->UseLocalGraph(start);
  wholeFinder->UseLocalGraph(start);
  for (const Nav::CVector& goal : {Nav::CVector(27.5f, 0, 27.5f), Nav::CVector(25.0f, 0, 27.5f)}) {
    SCOPED_TRACE(goal.x + goal.z);
    int suspensions = 0;
    ASSERT_GT(FramesToPath(slicedFinder, start, goal, 60, &suspensions), 0);
    EXPECT_GT(suspensions, 0);
    std::vector<int32_t> slicedIds;
    for (uint32_t i = 0; i < slicedFinder->GetPathNodeCount(); ++i)
      slicedIds.push_back(slicedFinder->GetPathNodes()[i].nodeId);
    // A clock that stands still lets the search end in the frame it starts.
    WorldTestClock::s_stepPerReading = 0.0f;
    suspensions = 0;
    ASSERT_EQ(1, FramesToPath(wholeFinder, start, goal, 60, &suspensions));
    EXPECT_EQ(0, suspensions);
    WorldTestClock::s_stepPerReading = 0.004f;
    std::vector<int32_t> wholeIds;
    for (uint32_t i = 0; i < wholeFinder->GetPathNodeCount(); ++i)
      wholeIds.push_back(wholeFinder->GetPathNodes()[i].nodeId);
    EXPECT_EQ(wholeIds, slicedIds);
  }
}

// A clock that does not move measures slices of 0 s: they say nothing of
// the speed, so the search goes on in slices of 500 and ends this frame.
TEST_F(HpfSlicedPlanTest, SlicesMeasuredAtZeroSecondsDoNotSuspendTheSearch) {
  WorldTestClock::s_stepPerReading = 0.0f;
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid(), kPlanSlicedTasks, "1000"));
  PathTestEntity* walker = AddPlanEntity("walker", Nav::CVector(0, 0, 0), kPlanSlicedKeys);
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  finder->UseLocalGraph(Nav::CVector(0, 0, 0));
  int suspensions = 0;
  const Nav::CVector goal(27.5f, 0, 27.5f);
  EXPECT_GT(FramesToPath(finder, Nav::CVector(0, 0, 0), goal, 10, &suspensions), 0);
  EXPECT_EQ(0, suspensions);
  ExpectWalkablePath(finder, Nav::CVector(0, 0, 0), goal, 2.5f);
}

// ---- following: a goto agent moves the entity from its action

class HpfFollowTest : public HpfPlanTest {
protected:
  // One world update: the agent thinks, the entity moves 0.1 s; the
  // database's reads complete unless held.
  void Update() {
    if (!m_holdReads) HierStreamHost::Pump();
    Wayfind::UpdateWorld(m_world, 0.1f);
    Wayfind::SetCurrentWorld(m_world);
  }
  PathTestEntity* AddWalker(const char* mode, const Nav::CVector& start, const Nav::CVector& destination,
                            const char* speed = "2", const char* name = nullptr, bool defaultGoto = false) {
    PathTestEntity* walker = AddPlanEntity(
        name ? name : mode, start,
        std::string("<DataMode>") + mode + "</DataMode><FlatDataModeSearchRadius>40</FlatDataModeSearchRadius>",
        std::string("<Agent><Class>CHierarchicalGotoAgent</Class><Speed>") + speed + "</Speed></Agent>", defaultGoto);
    if (!walker) return nullptr;
    walker->frozen = false;
    if (FinderOf(walker)->GetDataMode() == Nav::CHierarchicalPathFinder::kFlatMode)
      FinderOf(walker)->UseLocalGraph(start);
    auto* agent =
        static_cast<Nav::CHierarchicalGotoAgent*>(BrainOf(walker)->GetAgent(&Nav::g_CHierarchicalGotoAgentRecord));
    if (!agent) return nullptr;
    agent->SetDestination(destination);
    return walker;
  }

  bool m_holdReads = false;
};

// Sectors of 40 m: the refinement around the start needs only the start's
// sector, the next step the sector beside it, whose read is held back. The
// path then ends at the start sector's centre node, short of the goal.
TEST_F(HpfFollowTest, APartialPathWaitsAtItsEndUntilTheRestIsComputed) {
  ASSERT_NE(nullptr, MakePlanWorld(MakeHierPathGrid(3, 40.0f, 16, nullptr)));
  const Nav::CVector start(1, 0, 1), goal(110, 0, 110), centre(20, 0, 20);
  PathTestEntity* walker = AddWalker("Hierarchical", start, goal, "8");
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  for (int i = 0; i < 200 && finder->GetPathNodeCount() == 0; ++i) Update();
  ASSERT_GT(finder->GetPathNodeCount(), 0u);
  m_holdReads = true;
  for (int i = 0; i < 200; ++i) Update();
  EXPECT_EQ(1, finder->GetChosenLevel());
  EXPECT_EQ(0, finder->GetPathStatus()) << "partial";
  EXPECT_FALSE(Nav::VectorsDiffer(centre, NodePosition(finder, finder->GetPathNodeCount() - 1)));
  EXPECT_LE(PlanFlatDistance(walker->GetPosition(), centre), 0.5f) << "waiting at the end";
  const size_t steers = PlainHpfSteers().size();
  Update();
  EXPECT_EQ(steers, PlainHpfSteers().size()) << "no move while waiting";
  EXPECT_FALSE(finder->HasReachedGoal());
  m_holdReads = false;
  for (int i = 0; i < 800 && !finder->HasReachedGoal(); ++i) Update();
  EXPECT_TRUE(finder->HasReachedGoal());
  EXPECT_EQ(1, finder->GetPathStatus());
  EXPECT_LE(PlanFlatDistance(walker->GetPosition(), goal), 0.5f);
}

// The goto agent lends its speed to the path finder for each Goto and puts
// the path finder's own back; with no path its think fails.
TEST_F(HpfFollowTest, TheGotoAgentMovesAtItsSpeedAndFailsWithoutPath) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid()));
  PathTestEntity* walker = AddWalker("Hierarchical", Nav::CVector(1, 0, 1), Nav::CVector(8, 0, 6));
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  finder->SetSpeed(5.0f);
  for (int i = 0; i < 200 && !finder->HasReachedGoal(); ++i) {
    Update();
    EXPECT_TRUE(BrainOf(walker)->lastAnswer);
    EXPECT_FLOAT_EQ(5.0f, finder->GetSpeed());
  }
  ASSERT_TRUE(finder->HasReachedGoal());
  ASSERT_FALSE(PlainHpfSteers().empty());
  for (const PlainHpfSteer& steer : PlainHpfSteers()) EXPECT_FLOAT_EQ(2.0f, steer.speed);
  auto* agent =
      static_cast<Nav::CHierarchicalGotoAgent*>(BrainOf(walker)->GetAgent(&Nav::g_CHierarchicalGotoAgentRecord));
  agent->SetDestination(Nav::CVector(80, 0, 80));
  Update();
  EXPECT_EQ(2, finder->GetPathStatus());
  EXPECT_EQ(Nav::CHierarchicalPathFinder::kGoalNotFound, finder->GetFailureCode());
  EXPECT_FALSE(BrainOf(walker)->lastAnswer);
  EXPECT_EQ(0u, finder->GetPathNodeCount());
}

TEST_F(HpfFollowTest, InBothModesTheEntityWalksThePathNodesInOrderToTheGoal) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid()));
  const Nav::CVector start(1.2f, 0, 0.3f), goal(26.0f, 0, 21.0f);
  for (const char* mode : {"Flat", "Hierarchical"}) {
    SCOPED_TRACE(mode);
    PlainHpfSteers().clear();
    PathTestEntity* walker = AddWalker(mode, start, goal);
    ASSERT_NE(nullptr, walker);
    Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
    std::vector<int32_t> statuses;
    int updates = 0;
    for (; updates < 800 && !finder->HasReachedGoal(); ++updates) {
      Update();
      if (statuses.empty() || statuses.back() != finder->GetPathStatus()) statuses.push_back(finder->GetPathStatus());
    }
    ASSERT_TRUE(finder->HasReachedGoal());
    EXPECT_LE(PlanFlatDistance(walker->GetPosition(), goal), 0.5f);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(0, statuses.front()) << "being computed first";
    EXPECT_EQ(1, statuses.back()) << "complete at the end";
    // The targets, each held until reached: one lattice step apart, none
    // visited twice, the goal last.
    std::vector<Nav::CVector> targets;
    for (const PlainHpfSteer& steer : PlainHpfSteers())
      if (targets.empty() || Nav::VectorsDiffer(targets.back(), steer.target)) targets.push_back(steer.target);
    ASSERT_GE(targets.size(), 20u);
    EXPECT_FALSE(Nav::VectorsDiffer(goal, targets.back()));
    for (size_t i = 0; i + 2 < targets.size(); ++i) {
      EXPECT_NEAR(2.5f, PlanFlatDistance(targets[i], targets[i + 1]), 1e-4f) << i;
      for (size_t j = i + 1; j < targets.size(); ++j) EXPECT_TRUE(Nav::VectorsDiffer(targets[i], targets[j])) << i;
    }
    EXPECT_FLOAT_EQ(2.0f, PlainHpfSteers().back().speed) << "the agent's speed";
    Wayfind::RemoveEntityFromWorld(m_world, walker);
    Wayfind::DestroyEntity(walker);
  }
}

// Heading for the second node of its path (x = 2.5), the entity saves the
// first one (x = 0) before a re-plan and takes it again when the new path,
// which starts at the node nearest to the entity, holds it exactly.
TEST_F(HpfFollowTest, AfterAReplanTheEntityKeepsItsNodeWhenTheNewPathHoldsItExactly) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid()));
  const struct {
    float stopAt;
    bool kept;
  } rows[] = {{0.9f, true}, {1.6f, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kept);
    PathTestEntity* walker = AddWalker("Flat", Nav::CVector(0, 0, 0), Nav::CVector(15.0f, 0, 0));
    ASSERT_NE(nullptr, walker);
    Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
    for (int i = 0; i < 200 && walker->GetPosition().x < row.stopAt; ++i) Update();
    ASSERT_EQ(1, finder->GetPathStatus());
    ASSERT_FALSE(Nav::VectorsDiffer(Nav::CVector(2.5f, 0, 0), finder->GetTarget().GetPoint()));
    auto* agent =
        static_cast<Nav::CHierarchicalGotoAgent*>(BrainOf(walker)->GetAgent(&Nav::g_CHierarchicalGotoAgentRecord));
    agent->SetDestination(Nav::CVector(25.0f, 0, 0));
    Update();
    EXPECT_TRUE(finder->IsPathJustRecomputed());
    const Nav::CVector newFirst = NodePosition(finder, 0);
    EXPECT_EQ(row.kept ? 0.0f : 2.5f, newFirst.x) << "the new path starts at the node nearest to the entity";
    EXPECT_FALSE(Nav::VectorsDiffer(row.kept ? Nav::CVector(0, 0, 0) : newFirst, finder->GetTarget().GetPoint()));
    Wayfind::RemoveEntityFromWorld(m_world, walker);
    Wayfind::DestroyEntity(walker);
  }
}

TEST_F(HpfFollowTest, AnEmptyExternalPathAnswersFalseUntilTheDestinationMoves) {
  ASSERT_NE(nullptr, MakePlanWorld(PlanGrid()));
  PathTestEntity* walker = AddPlanEntity("walker", Nav::CVector(1, 0, 1), "");
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  ASSERT_TRUE(finder->BeginExternalPath());
  ASSERT_TRUE(finder->FollowExternalPath(true));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(finder->FindNextMove(Nav::CVector(8, 0, 8)));
  EXPECT_EQ(0u, finder->GetPathNodeCount());
  EXPECT_FALSE(finder->HasReachedGoal());
  // A destination under the entity is reached at once without a move.
  PlainHpfSteers().clear();
  EXPECT_TRUE(finder->FindNextMove(Nav::CVector(1, 0, 1.2f)));
  EXPECT_TRUE(finder->HasReachedGoal());
  EXPECT_TRUE(PlainHpfSteers().empty());
}

// ---- the library's modifiers: only the goto is configured

// A static path object that lets everyone pass at the 3D distance.
class CorridorDoor : public Nav::CHierarchicalStaticPathObject {
public:
  using CHierarchicalStaticPathObject::CHierarchicalStaticPathObject;
  const Nav::CEntityClass* GetClass() const override;
  bool UpdateState() override { return true; }
  bool GetCost(Nav::CEntity*, const Nav::CVector& from, const Nav::CVector& to, Nav::IConstraint*,
               float* cost) override {
    *cost = Nav::PointDistance(from, to);
    return true;
  }
  // While refusing, the walker may neither re-plan nor pass.
  bool IsReplanAllowed(Nav::CEntity* entity, int32_t previousNodeId, int32_t nodeId) override {
    return !refusing && CHierarchicalStaticPathObject::IsReplanAllowed(entity, previousNodeId, nodeId);
  }
  bool MoveEntity(Nav::CEntity* entity, const Nav::CPointWrapper& target, Nav::CAction& action, bool* done,
                  Nav::CPointWrapper& output, int32_t previousNodeId, int32_t nodeId) override {
    moves.push_back({previousNodeId, nodeId});
    return CHierarchicalStaticPathObject::MoveEntity(entity, target, action, done, output, previousNodeId, nodeId);
  }
  void PlaceAt(const Nav::CVector& position) { m_position = position; }

  bool refusing = false;
  std::vector<std::pair<int32_t, int32_t>> moves;
};
Nav::CEntityClass g_corridorDoorRecord;
const Nav::CEntityClass* CorridorDoor::GetClass() const { return &g_corridorDoorRecord; }
Nav::CEntity* MakeCorridorDoor(const char* name, void* userData) { return new CorridorDoor(name, userData); }

class HpfDefaultsTest : public HpfFollowTest {
protected:
  void SetUp() override {
    HpfFollowTest::SetUp();
    RestoreLibraryHpfModifiers();
    g_corridorDoorRecord.Register("CCorridorDoor", MakeCorridorDoor, &Nav::g_CHierarchicalPathObjectRecord);
  }
  // The square of four 5 m sectors, each carrying the two-cell test mesh
  // (x 0-20, z 0-10, a pillar at x and z 4-6), as "db" with its meshes;
  // the graph has no node inside the pillar.
  static bool InsidePillar(float x, float z) { return x > 4.0f && x < 6.0f && z > 4.0f && z < 6.0f; }
  static AiMeshFixture CorridorMesh(int32_t id) {
    AiMeshFixture mesh = TwoCellTestMesh(id, 0.5f);
    for (int cell = 0; cell < 2; ++cell) {
      AiMeshLocalMapFixture& map = mesh.Cell(cell, 0)[0];
      const float x0 = 10.0f * cell + 0.5f, x1 = 10.0f * cell + 9.5f;
      map.innerWalls = {AiMeshPillar(x0, 0.5f, x1, 3, 0), AiMeshPillar(x0, 7, x1, 9.5f, 0)};
      map.oneWayWalls.clear();
    }
    return mesh;
  }
  // With doors, one door (descriptor 1, open) stands on every edge of the
  // two nodes beside the pillar (x 5, z 2.5 and 7.5) that any way round it
  // passes.
  // With a corridor, the meshes hold no pillar but walls along z 3 and 7
  // (x 0.5 to 19.5) and the world has a gap manager and an entity-info
  // manager.
  bool MakeMeshedWorld(bool doors = false, bool corridor = false) {
    HierGenDatabase database = MakeHierFloor(2, 5.0f, 2, corridor ? nullptr : InsidePillar, 1.3f);
    int32_t id = 1;
    for (HierGenSector& sector : database.sectors) {
      const std::string bytes = AiMeshStream(corridor ? CorridorMesh(id++) : TwoCellTestMesh(id++, 0.5f), 5);
      sector.hasMesh = true;
      sector.mesh.assign(bytes.begin(), bytes.end());
      for (HierGenEdge& edge : sector.edges) {
        const uint32_t a = edge.sourceId & 0x7FFFFFFFu, b = edge.targetId & 0x7FFFFFFFu;
        if (doors && (a == 8 || b == 8 || a == 18 || b == 18)) edge.pathObject = 1;
      }
    }
    if (doors) database.descriptors = {{1, 8, 3}};
    HierStreamHost::Files()["plan.bin"] = WriteHierDatabase(database);
    const std::string objects =
        doors ? "<Service Name=\"Doors\"><Class>CHierarchicalPathObjectManager</Class><PathObjectsPool><Name>Door"
                "</Name><Count>1</Count><Type>3</Type><MaxLinkedEdges>64</MaxLinkedEdges></PathObjectsPool></Service>"
              : "";
    const std::string gaps = corridor ? "<Service Name=\"Gaps\"><Class>CGapManager</Class></Service>"
                                        "<Service Name=\"Infos\"><Class>CEntityInfoManager</Class></Service>"
                                      : "";
    m_world = MakeWorld(WorldXml(
        "<Entities><Entity Name=\"Door\"><Class>CCorridorDoor</Class></Entity></Entities><Services>" + objects + gaps +
            "<Service Name=\"Hier\"><Class>CHierarchicalGraphManager</Class><Databases><Database>db<Path>"
            "plan.bin</Path><HandleAIMeshes>yes</HandleAIMeshes><ConcreteSlotsCount>8</ConcreteSlotsCount>"
            "</Database></Databases></Service></Services><GlobalServices>" +
            (doors ? std::string("<Service>Doors</Service>") : std::string()) +
            (corridor ? std::string("<Service>Gaps</Service><Service>Infos</Service>") : std::string()) +
            "<Service>Hier</Service></GlobalServices>",
        "0", "32", "1"));
    if (!m_world) return false;
    Wayfind::SetCurrentWorld(m_world);
    auto* manager =
        static_cast<Nav::CHierarchicalGraphManager*>(m_world->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
    m_context = manager ? manager->GetContextAt(0) : nullptr;
    for (int i = 0; i < 8 && m_context && m_context->IsLoading(); ++i) {
      HierStreamHost::Pump();
      manager->Update();
    }
    return m_context && m_context->IsReady();
  }
};

TEST_F(HpfDefaultsTest, WithOnlyTheTrivialGotoConfiguredTheDefaultsWalkAroundThePillar) {
  ASSERT_TRUE(MakeMeshedWorld());
  const Nav::CVector start(1.0f, 0, 5.0f), goal(9.0f, 0, 5.0f);
  PathTestEntity* walker = AddWalker("Flat", start, goal);
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  Nav::CHpfModifiers& modifiers = finder->GetModifiers();
  EXPECT_EQ(&Nav::g_CRefineGoal_TrivialRecord, modifiers.refineGoal.GetActive()->GetClass());
  EXPECT_EQ(&Nav::g_CDetectGoalReached_Distance2D5Record, modifiers.detectGoalReached.GetActive()->GetClass());
  EXPECT_EQ(&Nav::g_CDetectGoalChanged_Distance3DRecord, modifiers.detectGoalChanged.GetActive()->GetClass());
  EXPECT_EQ(&Nav::g_CDetectAccident_PredictMoveRecord, modifiers.detectAccident.GetActive()->GetClass());
  EXPECT_EQ(&Nav::g_CSelectPathNodeCandidate_NextPathNodeRecord,
            modifiers.selectPathNodeCandidate.GetActive()->GetClass());
  EXPECT_EQ(&Nav::g_CDetectPathNodeReached_Distance2D5Record, modifiers.detectPathNodeReached.GetActive()->GetClass());
  EXPECT_EQ(&Nav::g_CCanGo_AiMeshRecord, modifiers.canGo.GetActive()->GetClass());
  EXPECT_EQ(&Nav::g_CComputeTargetPoint_QueueRecord, modifiers.computeTargetPoint.GetActive()->GetClass());
  EXPECT_EQ(&Nav::g_CSteering_SimpleBipedRecord, modifiers.steering.GetActive()->GetClass());
  EXPECT_EQ(&Nav::g_CFindNodesFromPositions_NearestReachableRecord,
            modifiers.findNodesFromPositions.GetActive()->GetClass());
  EXPECT_EQ(&Nav::g_CGoto_TrivialRecord, modifiers.gotoFamily.GetActive()->GetClass());
  float closest = FLT_MAX;
  int updates = 0;
  for (; updates < 600 && !finder->HasReachedGoal(); ++updates) {
    Update();
    const Nav::CVector& at = walker->GetPosition();
    const float dx = std::fmax(std::fabs(at.x - 5.0f) - 1.0f, 0.0f), dz = std::fmax(std::fabs(at.z - 5.0f) - 1.0f, 0.0f);
    closest = std::fmin(closest, std::sqrt(dx * dx + dz * dz));
  }
  ASSERT_TRUE(finder->HasReachedGoal()) << updates;
  EXPECT_LE(PlanFlatDistance(walker->GetPosition(), goal), 0.5f);
  EXPECT_GT(closest, 0.0f) << "never inside the pillar";
  EXPECT_EQ(1, finder->GetPathStatus());
}

// Two walkers with every modifier at its default (the second gap
// avoidance as their goto) meet head-on in a 4 m corridor: they pass, their
// discs (0.25 each) never overlap and neither leaves the corridor.
TEST_F(HpfDefaultsTest, TwoWalkersMeetingHeadOnInACorridorPassWithoutOverlap) {
  ASSERT_TRUE(MakeMeshedWorld(false, true));
  const Nav::CVector west(1.0f, 0, 5.0f), east(9.0f, 0, 5.0f);
  PathTestEntity* a = AddWalker("Flat", west, east, "2", "a", true);
  PathTestEntity* b = AddWalker("Flat", east, west, "2", "b", true);
  ASSERT_TRUE(a && b);
  auto* gotoA = static_cast<Nav::CGoto_GapDynamicAvoidance_v2*>(FinderOf(a)->GetModifiers().gotoFamily.GetActive());
  ASSERT_EQ(&Nav::g_CGoto_GapDynamicAvoidance_v2Record, gotoA->GetClass());
  EXPECT_NE(nullptr, gotoA->entityInfoManager) << "the neighbours come from its radius query";
  float closest = FLT_MAX, lowest = FLT_MAX, highest = -FLT_MAX;
  for (int updates = 0; updates < 300 && !(FinderOf(a)->HasReachedGoal() && FinderOf(b)->HasReachedGoal());
       ++updates) {
    Update();
    closest = std::fmin(closest, PlanFlatDistance(a->GetPosition(), b->GetPosition()));
    for (PathTestEntity* walker : {a, b}) {
      lowest = std::fmin(lowest, walker->GetPosition().z);
      highest = std::fmax(highest, walker->GetPosition().z);
    }
  }
  EXPECT_TRUE(FinderOf(a)->HasReachedGoal()) << a->GetPosition().x << " " << a->GetPosition().z;
  EXPECT_TRUE(FinderOf(b)->HasReachedGoal()) << b->GetPosition().x << " " << b->GetPosition().z;
  EXPECT_GT(closest, 0.5f);
  EXPECT_GE(lowest, 3.25f);
  EXPECT_LE(highest, 6.75f);
}

TEST_F(HpfDefaultsTest, ClosingADoorOnThePathMakesThePathFinderPlanAgain) {
  ASSERT_TRUE(MakeMeshedWorld(true));
  auto* objects = static_cast<Nav::CHierarchicalPathObjectManager*>(
      m_world->GetService(&Nav::g_CHierarchicalPathObjectManagerRecord));
  ASSERT_NE(nullptr, objects);
  const Nav::CVector start(1.0f, 0, 5.0f), goal(9.0f, 0, 5.0f);
  PathTestEntity* walker = AddWalker("Flat", start, goal);
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  for (int i = 0; i < 100 && finder->GetPathStatus() != 1; ++i) Update();
  ASSERT_EQ(1, finder->GetPathStatus());
  Nav::CHierarchicalPathObject* door = objects->GetPool(0)->instances[0];
  ASSERT_TRUE(door->IsActive()) << "its edges are loaded";
  bool onPath = false;
  for (uint32_t i = 0; i < finder->GetPathNodeCount(); ++i) onPath = onPath || finder->GetPathNodes()[i].pathObject == door;
  EXPECT_TRUE(onPath) << "a node behind the door carries it";
  const int32_t slot = objects->GetEntitySlot(walker);
  ASSERT_GE(slot, 0);
  EXPECT_TRUE(door->GetUsingEntities().Test(slot)) << "the search marked the walker as a user";
  EXPECT_FALSE(finder->IsReplanRequested());
  door->Open();
  EXPECT_FALSE(finder->IsReplanRequested()) << "already open: nobody is told";
  // Without a notification the unmoved goal is never planned again.
  for (int i = 0; i < 5; ++i) {
    Update();
    ASSERT_FALSE(finder->IsPathJustRecomputed());
  }
  door->Close();
  EXPECT_TRUE(finder->IsReplanRequested());
  bool recomputed = false;
  for (int i = 0; i < 20 && !recomputed; ++i) {
    Update();
    recomputed = finder->IsPathJustRecomputed();
  }
  EXPECT_TRUE(recomputed) << "the computation started over";
}

// The door on the walker's current node takes part in following: it may
// hold the node and the path, accident checks pause while it is crossed,
// it is asked for each move, and once the target lies within a OneMeter of
// it the node forgets it.
TEST_F(HpfDefaultsTest, ADoorBeingCrossedHoldsTheNodeAndThePathAndTakesEachMove) {
  ASSERT_TRUE(MakeMeshedWorld(true));
  auto* objects = static_cast<Nav::CHierarchicalPathObjectManager*>(
      m_world->GetService(&Nav::g_CHierarchicalPathObjectManagerRecord));
  ASSERT_NE(nullptr, objects);
  auto* door = static_cast<CorridorDoor*>(objects->GetPool(0)->instances[0]);
  PathTestEntity* walker = AddWalker("Flat", Nav::CVector(1.0f, 0, 5.0f), Nav::CVector(9.0f, 0, 5.0f));
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalPathFinder* finder = FinderOf(walker);
  for (int i = 0; i < 300 && !(finder->GetCurrentPathNode() && finder->GetCurrentPathNode()->pathObject == door); ++i)
    Update();
  ASSERT_TRUE(finder->GetCurrentPathNode() && finder->GetCurrentPathNode()->pathObject == door);
  door->moves.clear();
  door->refusing = true;
  const int32_t node = finder->GetCurrentNode();
  const float lastCheck = finder->GetLastAccidentCheckTime();
  auto pathIds = [finder] {
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < finder->GetPathNodeCount(); ++i) ids.push_back(finder->GetPathNodes()[i].nodeId);
    return ids;
  };
  const std::vector<int32_t> held = pathIds();
  door->Close();
  ASSERT_TRUE(finder->IsReplanRequested());
  for (int i = 0; i < 30; ++i) {
    Update();
    ASSERT_EQ(held, pathIds()) << i;
    ASSERT_EQ(node, finder->GetCurrentNode()) << i;
  }
  EXPECT_EQ(lastCheck, finder->GetLastAccidentCheckTime()) << "no accident check while crossing";
  ASSERT_EQ(30u, door->moves.size());
  EXPECT_EQ(finder->GetPreviousNodeId(), door->moves.back().first);
  EXPECT_EQ(finder->GetCurrentPathNode()->nodeId, door->moves.back().second);
  // The door now stands on the target: the passage is done and the node
  // forgets it.
  door->PlaceAt(finder->GetTarget().GetPoint());
  Update();
  ASSERT_EQ(node, finder->GetCurrentNode());
  EXPECT_EQ(nullptr, finder->GetCurrentPathNode()->pathObject);
  door->refusing = false;
  for (int i = 0; i < 20 && pathIds() == held; ++i) Update();
  EXPECT_NE(held, pathIds()) << "let go, the closed door's re-plan runs";
}

}  // namespace
