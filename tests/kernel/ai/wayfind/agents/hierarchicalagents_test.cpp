// The hierarchical goto, hide, flee and wander agents over the real
// traversal pools of the graph manager on a generated database (a recording
// double stands for the hierarchical path finder), and the hierarchical
// visibility and danger-level functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/agents/followagent.h"
#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/agents/hierarchicalfleeagent.h"
#include "kernel/ai/wayfind/agents/hierarchicalhideagent.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/handlestrategies.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "tests/kernel/ai/wayfind/agents/agenttestkit.h"
#include "tests/support/hierarchicaldoubles.h"
#include "tests/support/hierdatabasewriter.h"

namespace {

// Compares whole entries, so "node 1" does not count an entry such as "node 12".
int LogCount(const std::string& entry) {
  const std::vector<std::string>& log = HierarchicalScript().log;
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

// A pool of two real traversals of the class in the graph manager, stepping
// under the task "Trav", with the Simple strategy (or the one given) over
// the search box; the keys come last and override.
std::string TraversalPool(const std::string& name, const std::string& className, const std::string& keys,
                          const std::string& strategy = "CHierarchicalSimpleHandleStrategy") {
  // The two instances are what the idle counts in the tests rest on: 2 means nothing is lent out,
  // 1 means one search is under way.
  return "<Traversal>" + name + "<Class>" + className +
         "</Class><InstanceCount>2</InstanceCount><AperiodicTask>Trav</AperiodicTask><TraversalAstarMemory>64"
         "</TraversalAstarMemory><HandleStrategy><Class>" +
         strategy + "</Class></HandleStrategy>" + keys + "</Traversal>";
}

// The order of the pools in the XML gives the indexes the tests pass to GetIdleCount. The first
// pool in `morePools` is therefore 3 and the next one 4; another fixed pool ahead of them would
// shift these.
struct HierarchicalWorldOptions {
  // Keys of the pools "hide" (index 0) and "flee" (1), both searching 5 m
  // around the entity, and "wander" (2), wandering 3 m; more pools follow.
  std::string hideKeys;
  // Added behind the pool's own WanderDistance, so a second value given here wins over the 3 m.
  std::string wanderKeys;
  std::string morePools;
  // Steps of each traversal per frame; 0: a search runs to its end in one
  // update (no frame budget).
  int traversalSteps = 0;
};

// The sectors the traversal's Simple strategy took for its search box.
int32_t SectorsOf(const Nav::CHierarchicalGraphTraversal* traversal) {
  // The cast is not checked, so this is only for traversals whose pool uses a sector strategy, not
  // for one with the Flat strategy. A traversal without a strategy gives -1, which no real count
  // can be.
  const auto* strategy = static_cast<const Nav::CHierarchicalSectorHandleStrategy*>(traversal->GetStrategy());
  return strategy ? strategy->GetSectorCount() : -1;
}

// Makes worlds whose database is completely in memory before the first agent thinks, so that the
// tests see searches and no loading. The path finder is a double that writes what it is told into
// HierarchicalScript() and answers as the test sets it there, so the tests check what the agents
// hand over and not real movement.
class HierarchicalAgentTest : public AgentWorldTest {
protected:
  // The stream host is shared by all tests, so it is reset before the base class sets up and again
  // after it has torn down.
  void SetUp() override {
    HierStreamHost::Reset();
    AgentWorldTest::SetUp();
    RegisterHierarchicalDoubles();
  }
  void TearDown() override {
    // The base goes first, so that the stream host keeps its state while the world's fixture is
    // taken down.
    AgentWorldTest::TearDown();
    HierStreamHost::Reset();
  }
  void ChangeBlock(Wayfind::CParamBlock& block) override {
    AgentWorldTest::ChangeBlock(block);
    HierStreamHost::Install(block);
  }
  // The world's database: 2 x 2 sectors of 5 m over x and z in [0, 10]
  // (nodes 2.5 m apart, ids 1 + ix + 5 iz), all of them held in memory by
  // one chain.
  Nav::CHierarchicalGraphManagerContext* Database() const {
    return HierManager() ? HierManager()->GetContextAt(0) : nullptr;
  }
  // Drives the loading by hand in two stages: first the database until its context is ready, then
  // the graphs of the four sectors. Each round pumps the stream host and then updates the manager
  // or the context, which takes up what has arrived. Both loops are bounded, so a load that never
  // finishes ends in false and does not hang the test.
  bool LoadDatabase() {
    Nav::CHierarchicalGraphManagerContext* context = Database();
    for (int i = 0; i < 8 && context && context->IsLoading(); ++i) {
      HierStreamHost::Pump();
      HierManager()->Update();
    }
    if (!context || !context->IsReady()) return false;
    // The four handles are asked for as one group. Each call overwrites m_chain, and the value
    // left by the last one is used to ask whether the whole chain is ready.
    context->BeginHandleGroup();
    for (uint32_t id = 1; id <= 4; ++id) m_chain = context->CreateGraphHandle(id, 2, 0.0f, false);
    context->EndHandleGroup();
    for (int i = 0; i < 40 && m_chain && !context->IsGraphReady(m_chain); ++i) {
      HierStreamHost::Pump();
      context->MainUpdate();
    }
    // Counted while only the chain is held and before any agent exists. A test that finds the same
    // number later knows that the searches have returned their handles.
    m_freeHandles = context->CountFreeHandles();
    return context->IsGraphReady(m_chain);
  }
  // The point lock manager comes first: the pools' traversals take it when
  // the graph manager makes them.
  Nav::CWorld* MakeHierarchicalWorld(const HierarchicalWorldOptions& options = HierarchicalWorldOptions()) {
    PutFile("hgrid.bin", SpatialGraphVersion1(BlockedGrid(3, 1, {})));
    const std::string pools =
        TraversalPool("hide", "CHierarchicalHidingTraversal", "<MaxDistance>5</MaxDistance>" + options.hideKeys) +
        TraversalPool("flee", "CHierarchicalFleeingTraversal", "<MaxDistance>5</MaxDistance>") +
        TraversalPool("wander", "CHierarchicalWanderTraversal", "<WanderDistance>3</WanderDistance>" + options.wanderKeys) +
        options.morePools;
    // The call limit only counts in a world with a frame budget. So a test that asks for single
    // steps gets the budget "10", and the others get "0" with a limit of 1000 calls.
    const int steps = options.traversalSteps > 0 ? options.traversalSteps : 1000;
    const std::string xml = WorldXml(
        "<Services><Service Name=\"Hier\"><Class>CHierarchicalGraphManager</Class>" + pools +
            "<Databases><Database>db<Path>hier.bin</Path></Database></Databases></Service>"
            "<Service Name=\"Locks\"><Class>CPointLockManager</Class></Service></Services>"
            "<GlobalServices><Service>Locks</Service><Service>Hier</Service></GlobalServices>"
            "<TimeMgt>" +
            AgentTask("Search") + AgentTask("Check") + AgentTask("Trav", steps) + "</TimeMgt>",
        options.traversalSteps > 0 ? "10" : "0", "32", "1");
    // Stored under the path the XML names, before the world that reads it is made.
    HierStreamHost::Files()["hier.bin"] = WriteHierDatabase(MakeHierSquare(2, 1.3f));
    m_world = MakeWorld(xml);
    if (m_world) Wayfind::SetCurrentWorld(m_world);
    // A world whose database did not load is answered as null, so the ASSERT at the start of each
    // test stops there and no agent searches an empty graph.
    if (m_world && !LoadDatabase()) return nullptr;
    return m_world;
  }
  // Differs from AddAgentEntity in the service, which is the hierarchical path finder, and in
  // freezing the entity from the start, so that it stays on the node where the test puts it.
  PathTestEntity* AddHierarchicalEntity(const char* name, const Nav::CVector& position, const std::string& agents) {
    const std::string xml =
        "<Entity><Class>CPathTestEntity</Class><ActionClass>CPathTestAction</ActionClass><Brain><Class>"
        "CAgentTestBrain</Class><Service><Class>CHierarchicalPathFinder</Class></Service>" +
        agents + "</Brain></Entity>";
    Nav::CData* definition = LoadDefinition(xml);
    Wayfind::SetCurrentWorld(m_world);
    Nav::CEntity* entity = Wayfind::CreateEntity(name, definition, 1, nullptr);
    if (!entity) return nullptr;
    PathTestEntity* mover = static_cast<PathTestEntity*>(entity);
    mover->Place(position);
    mover->frozen = true;
    if (!Wayfind::AddEntityToWorld(m_world, entity)) return nullptr;
    BrainOf(entity)->active = BrainOf(entity)->GetAgentAt(0);
    return mover;
  }
  // Needs an entity made by AddHierarchicalEntity, whose brain has this service.
  Nav::CHierarchicalPathFinder* FinderOf(Nav::CEntity* entity) const {
    return static_cast<Nav::CHierarchicalPathFinder*>(
        entity->GetBrain()->GetService(&Nav::g_CHierarchicalPathFinderRecord));
  }
  Nav::CHierarchicalGraphManager* HierManager() const {
    return static_cast<Nav::CHierarchicalGraphManager*>(
        m_world->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
  }
  Nav::CPointLockManager* Locks() const {
    return static_cast<Nav::CPointLockManager*>(m_world->GetService(&Nav::g_CPointLockManagerRecord));
  }
  // Null when no lock is found at the point, so the tests can check who holds a place as well as
  // that nobody does.
  Nav::CEntity* LockOwnerAt(const Nav::CVector& point) const {
    Nav::CPointLock* lock = Locks()->BeginQuery(point, 0.0001f);
    return lock ? lock->owner : nullptr;
  }
  Nav::CData* Node(const std::string& xml) { return LoadDefinition(xml); }

  Nav::CGraphHandle* m_chain = nullptr;
  // The number of free handles with only m_chain held; every LoadDatabase sets it anew for its own
  // world.
  uint32_t m_freeHandles = 0;
};

// Left without its closing tag: each test adds further keys and "</Agent>". Both limits are 1, so
// one danger fills the list and a second is refused.
const char* const kHierarchicalHide =
    "<Agent><Class>CHierarchicalHideAgent</Class><TraversalConfig>hide</TraversalConfig><AperiodicTask>Search"
    "</AperiodicTask><CheckIfHiddenTask>Check</CheckIfHiddenTask><MaxDangerousEntities>1</MaxDangerousEntities>"
    "<MaxDangerousPoints>1</MaxDangerousPoints>";
// Also left open for further keys. The loop over both agent kinds compares pointers with these two
// constants to choose the pool.
const char* const kHierarchicalFlee =
    "<Agent><Class>CHierarchicalFleeAgent</Class><TraversalConfig>flee</TraversalConfig><AperiodicTask>Search"
    "</AperiodicTask><CheckSafetyTask>Check</CheckSafetyTask><MaxDangerousEntities>1</MaxDangerousEntities>";

TEST_F(HierarchicalAgentTest, GotoPutsThePathFindersSpeedBackAndFailsWithoutPath) {
  ASSERT_NE(nullptr, MakeHierarchicalWorld());
  PathTestEntity* walker = AddHierarchicalEntity(
      "walker", Nav::CVector(0, 0, 0), "<Agent><Class>CHierarchicalGotoAgent</Class><Speed>2</Speed></Agent>");
  ASSERT_NE(nullptr, walker);
  Nav::CHierarchicalGotoAgent* agent =
      static_cast<Nav::CHierarchicalGotoAgent*>(BrainOf(walker)->GetAgent(&Nav::g_CHierarchicalGotoAgentRecord));
  ASSERT_NE(nullptr, agent);
  // The finder has 5 and the agent 2, so the speed recorded during the move shows which one was in
  // force, and reading the finder afterwards shows whether its own value came back.
  FinderOf(walker)->SetSpeed(5.0f);
  agent->SetDestination(Nav::CVector(9.99f, 0, 0));
  // A refused move alone does not make Think fail, and the speed has to come back in that case
  // too.
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    HierarchicalScript().moveAnswer = answer;
    HierarchicalScript().speedsAtMove.clear();
    EXPECT_TRUE(agent->Think());
    ASSERT_EQ(1u, HierarchicalScript().speedsAtMove.size());
    EXPECT_FLOAT_EQ(2.0f, HierarchicalScript().speedsAtMove[0]);
    EXPECT_FLOAT_EQ(5.0f, FinderOf(walker)->GetSpeed());
  }
  // Locked closer than 10 m (by the move that succeeded), not at 10 m.
  EXPECT_EQ(walker, LockOwnerAt(Nav::CVector(9.99f, 0, 0)));
  // Released first, because the lock at 9.99 is only 0.01 from the next destination and could
  // answer for it.
  Locks()->ReleaseEntityLocks(walker);
  HierarchicalScript().moveAnswer = true;
  agent->SetDestination(Nav::CVector(10, 0, 0));
  ASSERT_TRUE(agent->Think());
  EXPECT_EQ(nullptr, LockOwnerAt(Nav::CVector(10, 0, 0)));
  HierarchicalScript().moveAnswer = false;
  // The refused move now comes with path status 2, and only this pair makes Think fail.
  HierarchicalScript().pathStatus = 2;
  EXPECT_FALSE(agent->Think());
}

// Node 7 of the database, where the searching entities stand.
const Nav::CVector kNode7(2.5f, 0, 2.5f);

TEST_F(HierarchicalAgentTest, HideListsInitRulesAndDangerFreePlaces) {
  ASSERT_NE(nullptr, MakeHierarchicalWorld());
  PathTestEntity* hider =
      AddHierarchicalEntity("hider", kNode7, std::string(kHierarchicalHide) + "<StopWhenHidden>yes</StopWhenHidden></Agent>");
  ASSERT_NE(nullptr, hider);
  Nav::CHierarchicalHideAgent* agent =
      static_cast<Nav::CHierarchicalHideAgent*>(BrainOf(hider)->GetAgent(&Nav::g_CHierarchicalHideAgentRecord));
  ASSERT_NE(nullptr, agent);
  PathTestEntity* a = AddHierarchicalEntity("a", Nav::CVector(5, 0, 0), "");
  PathTestEntity* b = AddHierarchicalEntity("b", Nav::CVector(6, 0, 0), "");
  // The agent does not take its own entity as a danger. After that `a` fills the single place in
  // the list, so `b` is refused.
  EXPECT_FALSE(agent->AddDangerousEntity(hider));
  EXPECT_TRUE(agent->AddDangerousEntity(a));
  EXPECT_FALSE(agent->AddDangerousEntity(b));
  agent->ClearDangerousEntities();
  // No dangers: hidden everywhere; once a place exists the agent stays.
  EXPECT_TRUE(agent->IsHidden(Nav::CPointWrapper(Nav::CVector(1, 2, 3))));
  // One frame starts the search, the next one reads its result.
  Step(0.1f);
  EXPECT_EQ(-1, agent->GetHidingPlace());
  ASSERT_NE(nullptr, agent->GetTraversal());
  // The box around (2.5, 2.5) runs from -2.5 to 7.5 in x and z and so touches all four sectors of
  // 5 m.
  EXPECT_EQ(4, SectorsOf(agent->GetTraversal())) << "the box reaches MaxDistance (5 m) around the entity";
  EXPECT_EQ(1u, HierManager()->GetIdleCount(0));
  Step(0.1f);
  EXPECT_EQ(7, agent->GetHidingPlace()) << "no danger: the start node";
  EXPECT_EQ(nullptr, agent->GetTraversal());
  EXPECT_EQ(1, LogCount("node 7"));
  EXPECT_EQ(1, LogCount("restart 1"));
  EXPECT_EQ(2u, HierManager()->GetIdleCount(0));
  EXPECT_EQ(m_freeHandles, Database()->CountFreeHandles()) << "every search gave its handles back";
  // Emptied so that the check below speaks of this frame alone: with StopWhenHidden a hidden agent
  // makes no move, yet Think still answers true and the node stays locked.
  HierarchicalScript().speedsAtMove.clear();
  Step(0.1f);
  EXPECT_TRUE(agent->IsHiddenNow());
  EXPECT_TRUE(HierarchicalScript().speedsAtMove.empty());
  EXPECT_TRUE(BrainOf(hider)->lastAnswer);
  EXPECT_EQ(hider, LockOwnerAt(kNode7));

  struct Case {
    const char* xml;
    bool ok;
  };
  // Both tasks and the pool have to be named and have to exist. An empty MaxDangerousEntities
  // fails, while MaxDangerousPoints, Speed and StopWhenHidden may stand empty; a negative number
  // of points is refused.
  const Case cases[] = {
      {"<TraversalConfig>hide</TraversalConfig><AperiodicTask>Search</AperiodicTask><CheckIfHiddenTask>Check"
       "</CheckIfHiddenTask>",
       true},
      {"<TraversalConfig>hide</TraversalConfig><AperiodicTask>Search</AperiodicTask>", false},
      {"<TraversalConfig>none</TraversalConfig><AperiodicTask>Search</AperiodicTask><CheckIfHiddenTask>Check"
       "</CheckIfHiddenTask>",
       false},
      {"<TraversalConfig>hide</TraversalConfig><AperiodicTask>Nope</AperiodicTask><CheckIfHiddenTask>Check"
       "</CheckIfHiddenTask>",
       false},
      {"<TraversalConfig>hide</TraversalConfig><AperiodicTask>Search</AperiodicTask><CheckIfHiddenTask>Check"
       "</CheckIfHiddenTask><MaxDangerousEntities/>",
       false},
      {"<TraversalConfig>hide</TraversalConfig><AperiodicTask>Search</AperiodicTask><CheckIfHiddenTask>Check"
       "</CheckIfHiddenTask><MaxDangerousPoints/><Speed/><StopWhenHidden/>",
       true},
      {"<TraversalConfig>hide</TraversalConfig><AperiodicTask>Search</AperiodicTask><CheckIfHiddenTask>Check"
       "</CheckIfHiddenTask><MaxDangerousPoints>-2</MaxDangerousPoints>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    Nav::CHierarchicalHideAgent fresh(hider->GetBrain());
    EXPECT_EQ(c.ok, fresh.Init(Node(std::string("<Agent>") + c.xml + "</Agent>")));
  }
}

TEST_F(HierarchicalAgentTest, APlaceLockedByAnotherIsNotTakenAndTheSearchRunsAgain) {
  // Only the start node is expanded (its neighbours are closed without
  // successors); "short" cannot extract a path of two nodes.
  HierarchicalWorldOptions options;
  // Follows the 5 m that the pool already has, and the later value wins.
  options.hideKeys = "<MaxDistance>1</MaxDistance>";
  options.morePools = TraversalPool("short", "CHierarchicalHidingTraversal",
                                    "<MaxDistance>1</MaxDistance><ExtractionBufferSize>1</ExtractionBufferSize>");
  ASSERT_NE(nullptr, MakeHierarchicalWorld(options));
  PathTestEntity* hider = AddHierarchicalEntity("hider", Nav::CVector(0, 0, 0), std::string(kHierarchicalHide) + "</Agent>");
  PathTestEntity* other = AddHierarchicalEntity("other", Nav::CVector(9, 0, 0), "");
  ASSERT_TRUE(hider && other);
  Nav::CHierarchicalHideAgent* agent =
      static_cast<Nav::CHierarchicalHideAgent*>(BrainOf(hider)->GetAgent(&Nav::g_CHierarchicalHideAgentRecord));
  // The start node 1 and its neighbours 2 and 6, all locked by another.
  const Nav::CVector node1(0, 0, 0), node2(2.5f, 0, 0), node6(0, 0, 2.5f);
  // With node 1 and both neighbours taken, the search has no node left that it could offer.
  for (const Nav::CVector& node : {node1, node2, node6}) ASSERT_NE(nullptr, Locks()->Lock(other, node, 100.0f));
  Step(0.1f);
  Step(0.1f);
  EXPECT_EQ(-1, agent->GetHidingPlace());
  EXPECT_EQ(nullptr, agent->GetTraversal());
  // No "clear" in the log means that no path was handed to the path finder.
  EXPECT_EQ(0, LogCount("clear"));
  Step(0.1f);
  EXPECT_NE(nullptr, agent->GetTraversal()) << "the search runs again";
  // Only the start node locked: the search passes over it to a neighbour.
  Locks()->ReleaseEntityLocks(other);
  ASSERT_NE(nullptr, Locks()->Lock(other, node1, 100.0f));
  // The search begun by the Step before is finished in this one and meets the locks as they are
  // now, so a single Step is enough.
  Step(0.1f);
  const int32_t place = agent->GetHidingPlace();
  // Nodes 2 and 6 are both 2.5 m from node 1, so either is a right answer, and the lock is looked
  // for on the one that was taken.
  EXPECT_TRUE(place == 2 || place == 6) << place;
  EXPECT_EQ(hider, LockOwnerAt(place == 2 ? node2 : node6));
  EXPECT_EQ(1, LogCount("clear"));
  // An incomplete path is no place either: the free neighbour lies two
  // nodes away.
  PathTestEntity* shortHider = AddHierarchicalEntity(
      "short", node1,
      "<Agent><Class>CHierarchicalHideAgent</Class><TraversalConfig>short</TraversalConfig><AperiodicTask>Search"
      "</AperiodicTask><CheckIfHiddenTask>Check</CheckIfHiddenTask><MaxDangerousEntities>1</MaxDangerousEntities>"
      "</Agent>");
  ASSERT_NE(nullptr, shortHider);
  Nav::CHierarchicalHideAgent* shortAgent =
      static_cast<Nav::CHierarchicalHideAgent*>(BrainOf(shortHider)->GetAgent(&Nav::g_CHierarchicalHideAgentRecord));
  Step(0.1f);
  Step(0.1f);
  EXPECT_EQ(-1, shortAgent->GetHidingPlace());
  // Still the one "clear" of the first hider: an incomplete path is not handed over.
  EXPECT_EQ(1, LogCount("clear"));
  Locks()->ReleaseEntityLocks(other);
  // The failed search was dropped, so it takes one Step to start a new one and another to read its
  // result.
  Step(0.1f);
  Step(0.1f);
  EXPECT_EQ(1, shortAgent->GetHidingPlace()) << "the start node, a path of one node";
  EXPECT_EQ(2, LogCount("clear"));
}

TEST_F(HierarchicalAgentTest, DangerLevelsAndVisibilityFunctions) {
  ASSERT_NE(nullptr, MakeHierarchicalWorld());
  PathTestEntity* fleer = AddHierarchicalEntity("fleer", Nav::CVector(0, 0, 0), std::string(kHierarchicalFlee) + "</Agent>");
  PathTestEntity* danger = AddHierarchicalEntity("danger", Nav::CVector(3, 0, 0), "");
  ASSERT_TRUE(fleer && danger);
  const Nav::CPointWrapper place(Nav::CVector(0, 0, 0));
  // The danger is 3 m away, so the level is 1 / (1 + 3). The second argument is a squared
  // distance: inside it the level is 1, as 9 is below 16 in the next line, but 9 is not below 9
  // for the point after that. FLT_MAX means no such distance, so the level stays 1/4.
  EXPECT_FLOAT_EQ(1.0f / 4.0f, Nav::HierarchicalDangerEntityLevel(danger, FLT_MAX, place));
  EXPECT_FLOAT_EQ(1.0f, Nav::HierarchicalDangerEntityLevel(danger, 16.0f, place));
  EXPECT_FLOAT_EQ(1.0f / 4.0f, Nav::HierarchicalDangerPointLevel(Nav::CVector(0, 0, 3), 9.0f, place));
  Nav::CHierarchicalFleeAgent* agent =
      static_cast<Nav::CHierarchicalFleeAgent*>(BrainOf(fleer)->GetAgent(&Nav::g_CHierarchicalFleeAgentRecord));
  // Without dangers there is no level to take, and the answer is 0.
  EXPECT_FLOAT_EQ(0.0f, agent->DangerLevel(place));
  EXPECT_FALSE(agent->AddDangerousEntity(fleer, FLT_MAX));
  ASSERT_TRUE(agent->AddDangerousEntity(danger, FLT_MAX));
  Nav::CEntity* got = nullptr;
  float squared = 0.0f;
  // The agent is given a plain distance and keeps its square. FLT_MAX is kept as it is, since its
  // square would overflow to infinity and no longer be recognised.
  ASSERT_TRUE(agent->GetDangerousEntity(0, &got, &squared));
  EXPECT_EQ(FLT_MAX, squared);
  EXPECT_FLOAT_EQ(0.25f, agent->DangerLevel(place));
  EXPECT_FALSE(agent->AddDangerousEntity(danger, 4.0f));
  // The list holds one danger, so it has to be emptied before the same entity can go in with
  // another distance.
  agent->ClearDangerousEntities();
  ASSERT_TRUE(agent->AddDangerousEntity(danger, 4.0f));
  // 4 m is kept as 16, and the danger's squared distance of 9 is below that.
  EXPECT_FLOAT_EQ(1.0f, agent->DangerLevel(place));

  // Threshold and interval outside their ranges are ignored.
  agent->SetThresholdDangerLevel(1.5f);
  agent->SetThresholdDangerLevel(-0.1f);
  // The default of 0.1 is still there, so neither 1.5 nor -0.1 was taken; the upper end 1.0 itself
  // is allowed.
  EXPECT_FLOAT_EQ(0.1f, agent->GetThresholdDangerLevel());
  agent->SetThresholdDangerLevel(1.0f);
  EXPECT_FLOAT_EQ(1.0f, agent->GetThresholdDangerLevel());
  agent->SetFindSafePlaceInterval(0.0f);
  agent->SetFindSafePlaceInterval(-3.0f);
  // Neither 0 nor a negative interval is taken, which leaves the default of 1 s.
  EXPECT_FLOAT_EQ(1.0f, agent->GetFindSafePlaceInterval());

  // Visibility goes through the line of sight; the ray cast, which writes
  // its hit point, is never called and the entities stay as they were.
  s_blocked = [](const PathTestSight&) { return true; };
  EXPECT_FALSE(Nav::HierarchicalDangerEntitySeesPlace(danger, place, fleer));
  EXPECT_FALSE(Nav::HierarchicalDangerPointSeesPlace(Nav::CVector(3, 0, 3), place, fleer));
  s_blocked = [](const PathTestSight&) { return false; };
  EXPECT_TRUE(Nav::HierarchicalDangerEntitySeesPlace(danger, place, fleer));
  EXPECT_EQ(0, s_rayCasts);
  // Three calls made three sights: each function asks for the line of sight once.
  EXPECT_EQ(3u, s_sights.size());
  EXPECT_FLOAT_EQ(3.0f, danger->GetPosition().x);
  EXPECT_FLOAT_EQ(0.0f, fleer->GetPosition().x);
}

TEST_F(HierarchicalAgentTest, FleeKeepsTheSameNodeRenewingOnlyItsLock) {
  ASSERT_NE(nullptr, MakeHierarchicalWorld());
  // The interval of 0.15 s is shorter than two frames, so a second search comes within the few
  // steps of this test.
  PathTestEntity* fleer = AddHierarchicalEntity(
      "fleer", kNode7,
      std::string(kHierarchicalFlee) + "<ThresholdDangerLevel>0.3</ThresholdDangerLevel>"
                                       "<FindSafePlaceInterval>0.15</FindSafePlaceInterval></Agent>");
  ASSERT_NE(nullptr, fleer);
  Nav::CHierarchicalFleeAgent* agent =
      static_cast<Nav::CHierarchicalFleeAgent*>(BrainOf(fleer)->GetAgent(&Nav::g_CHierarchicalFleeAgentRecord));
  Step(0.1f);
  ASSERT_NE(nullptr, agent->GetTraversal());
  // The agent's threshold is handed to the traversal, which uses it to decide when a node is good
  // enough.
  EXPECT_FLOAT_EQ(0.3f, agent->GetTraversal()->GetAcceptableDanger());
  Step(0.1f);
  EXPECT_EQ(7, agent->GetFleePlace()) << "no danger: the start node is safe enough";
  EXPECT_EQ(1, LogCount("clear"));
  EXPECT_EQ(fleer, LockOwnerAt(kNode7));
  // The next search (after the interval) returns the same node.
  bool searchedAgain = false;
  // The traversal is held only from the frame that starts a search to the one that reads it, so
  // each frame is looked at and the result gathered. Checking after the loop could miss the
  // search.
  for (int i = 0; i < 4; ++i) {
    Step(0.1f);
    searchedAgain = searchedAgain || agent->GetTraversal() != nullptr;
  }
  EXPECT_TRUE(searchedAgain);
  EXPECT_EQ(7, agent->GetFleePlace());
  // The count has not grown: finding the same node again hands no new path to the path finder, and
  // just the lock is renewed.
  EXPECT_EQ(1, LogCount("clear"));
  EXPECT_EQ(fleer, LockOwnerAt(kNode7));
  EXPECT_EQ(2u, HierManager()->GetIdleCount(1));
}

// One way in which a running search can come to its end. The step function is passed in because
// the lambdas of the table capture nothing and cannot reach the fixture's Step themselves.
struct HierarchicalReturnCase {
  const char* name;
  std::function<void(Nav::CAgent*, PathTestEntity*, std::function<void()>)> end;
};

// Without dangers the next step ends the search (the start node is unseen
// and safe).
void ForgetDangers(Nav::CAgent* agent) {
  // Compares the class record, so whatever is not a hide agent is taken for a flee agent; the test
  // passes no other kind.
  if (agent->GetClass() == &Nav::g_CHierarchicalHideAgentRecord)
    static_cast<Nav::CHierarchicalHideAgent*>(agent)->ClearDangerousEntities();
  else
    static_cast<Nav::CHierarchicalFleeAgent*>(agent)->ClearDangerousEntities();
}

TEST_F(HierarchicalAgentTest, EveryBorrowedTraversalGoesBackToItsPool) {
  const HierarchicalReturnCase cases[] = {
      {"finishing", [](Nav::CAgent* agent, PathTestEntity*, std::function<void()> step) {
         ForgetDangers(agent);
         step();
       }},
      {"reset", [](Nav::CAgent* agent, PathTestEntity*, std::function<void()>) { agent->Reset(); }},
      {"update without think",
       [](Nav::CAgent*, PathTestEntity* entity, std::function<void()> step) {
         // The brain now returns before it calls the agent, so the agent is updated but does not
         // think. After two such frames the traversal has to be back.
         static_cast<AgentTestBrain*>(entity->GetBrain())->skipThink = true;
         step();
         step();
       }},
      {"destruction", [](Nav::CAgent*, PathTestEntity* entity, std::function<void()>) { Wayfind::DestroyEntity(entity); }},
  };
  // One step a frame, and a danger that sees every place and makes every
  // place near it dangerous: the searches go on.
  HierarchicalWorldOptions options;
  options.traversalSteps = 1;
  for (const char* agentXml : {kHierarchicalHide, kHierarchicalFlee}) {
    // Compares the pointers and not the text, which works because the loop runs over the two
    // constants themselves.
    const int32_t pool = agentXml == kHierarchicalHide ? 0 : 1;
    for (const HierarchicalReturnCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(pool));
      RegisterHierarchicalDoubles();
      // Each pair of agent and ending gets a world of its own, so every case starts with two idle
      // traversals and its own handle count.
      ASSERT_NE(nullptr, MakeHierarchicalWorld(options));
      PathTestEntity* entity = AddHierarchicalEntity("agent", kNode7, std::string(agentXml) + "</Agent>");
      // Standing on the agent's own node, the danger is at distance 0 there and gives the level 1
      // / (1 + 0) = 1, far above the default threshold of 0.1. The flee search therefore cannot
      // stop at its start node, as it would without a danger.
      PathTestEntity* danger = AddHierarchicalEntity("danger", kNode7, "");
      ASSERT_TRUE(entity && danger);
      Nav::CAgent* agent = BrainOf(entity)->GetAgentAt(0);
      if (pool == 0)
        ASSERT_TRUE(static_cast<Nav::CHierarchicalHideAgent*>(agent)->AddDangerousEntity(danger));
      else
        ASSERT_TRUE(static_cast<Nav::CHierarchicalFleeAgent*>(agent)->AddDangerousEntity(danger, FLT_MAX));
      Step(0.1f);
      Step(0.1f);
      // Without this check a search that was already over would let every ending pass, since its
      // traversal would be back in any case.
      ASSERT_EQ(1u, HierManager()->GetIdleCount(pool)) << "still searching";
      // The last ending destroys the entity and with it the agent, so from here on only the graph
      // manager and the database are looked at.
      c.end(agent, entity, [&]() { Step(0.1f); });
      EXPECT_EQ(2u, HierManager()->GetIdleCount(pool));
      EXPECT_EQ(m_freeHandles, Database()->CountFreeHandles());
    }
  }
}

}  // namespace

namespace {

// ---- follow

class HierarchicalFollowTest : public HierarchicalAgentTest {
protected:
  // A frozen follower at the origin following "target" (frozen) with the
  // given children; the world has no task of the follow agent.
  Nav::CHierarchicalFollowAgent* AddFollower(const char* name, PathTestEntity* target, const std::string& children) {
    PathTestEntity* follower = AddHierarchicalEntity(
        name, Nav::CVector(0, 0, 0),
        std::string("<Agent><Class>CHierarchicalFollowAgent</Class><TargetEntity>") + target->GetName() +
            "</TargetEntity>" + children + "</Agent>");
    // The entity may be missing, and then the agent is null as well; the tests assert on the agent
    // alone.
    return follower ? static_cast<Nav::CHierarchicalFollowAgent*>(
                          BrainOf(follower)->GetAgent(&Nav::g_CHierarchicalFollowAgentRecord))
                    : nullptr;
  }
};

TEST_F(HierarchicalFollowTest, NineTasklessAgentsDueInOneFrameComputeOnlyEight) {
  ASSERT_NE(nullptr, MakeHierarchicalWorld());
  PathTestEntity* target = AddHierarchicalEntity("target", Nav::CVector(5, 0, 0), "");
  ASSERT_NE(nullptr, target);
  std::vector<Nav::CHierarchicalFollowAgent*> agents;
  for (int i = 0; i < 9; ++i) {
    const std::string name = "follower" + std::to_string(i);
    agents.push_back(AddFollower(name.c_str(), target, "<DistFromEntity>2</DistFromEntity>"));
    ASSERT_NE(nullptr, agents.back());
    // The world has no task for the follow agent, which shows as -1. Such agents share a common
    // limit of eight computations a frame.
    EXPECT_EQ(-1, agents.back()->GetDestinationTask());
  }
  // At first every agent is more than 1 s late: all compute.
  Step(0.25f);
  // All nine computed at time 0, more than the limit of eight, and are next due at 0 + 0.5.
  for (Nav::CHierarchicalFollowAgent* agent : agents) EXPECT_FLOAT_EQ(0.5f, agent->GetNextComputationTime());
  // Due (after 0.5) but not late: eight of them, in the next frame the ninth.
  Step(0.25f);
  // The three Steps think at 0.25, 0.5 and 0.75. At 0.5 the due time is met but not passed, so
  // 0.75 is the first frame in which all nine want to compute, and at 0.25 s late none of them may
  // pass the limit.
  Step(0.25f);
  Step(0.25f);
  int computed = 0;
  // An agent that computed at 0.75 now has 1.25, and the one that was refused still has 0.5.
  for (Nav::CHierarchicalFollowAgent* agent : agents) computed += agent->GetNextComputationTime() > 0.5f ? 1 : 0;
  EXPECT_EQ(8, computed);
  // At 1.0 the ninth is 0.5 s late and gets its turn. The other eight are not due before 1.25, so
  // they take none of the places.
  Step(0.25f);
  computed = 0;
  for (Nav::CHierarchicalFollowAgent* agent : agents) computed += agent->GetNextComputationTime() > 0.5f ? 1 : 0;
  EXPECT_EQ(9, computed);
}

TEST_F(HierarchicalFollowTest, GoalDistancesOnlyWidenWhileHeadingToTheTargetAndArePutBack) {
  ASSERT_NE(nullptr, MakeHierarchicalWorld());
  PathTestEntity* target = AddHierarchicalEntity("target", Nav::CVector(8, 0, 0), "");
  ASSERT_NE(nullptr, target);
  struct Case {
    const char* distance;
    float goal, exit;
  };
  // The finder starts at (1, 2).
  const Case cases[] = {{"0", 1.0f, 2.0f}, {"1.5", 1.5f, 2.0f}, {"3", 3.0f, 3.0f}};
  int n = 0;
  // During the move each distance is the larger of the finder's own and the follow distance. 0
  // changes nothing, 1.5 raises only the goal distance, and 3 raises both. The flat agent differs
  // here, as it moves with zero distances when its follow distance is 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    const std::string name = "follower" + std::to_string(n++);
    Nav::CHierarchicalFollowAgent* agent =
        AddFollower(name.c_str(), target, std::string("<DistFromEntity>") + c.distance + "</DistFromEntity>");
    ASSERT_NE(nullptr, agent);
    Nav::IPathFinder* finder = agent->GetPathFinder();
    finder->SetGoalDistances(1.0f, 2.0f);
    HierarchicalScript().goalsAtMove.clear();
    // Think is called directly and not through Step, so the followers of earlier cases do not move
    // and the record holds this agent's move alone.
    ASSERT_TRUE(agent->Think());
    EXPECT_TRUE(agent->IsHeadingToTarget());
    EXPECT_FLOAT_EQ(8.0f, agent->GetDestination().GetPoint().x);
    ASSERT_EQ(1u, HierarchicalScript().goalsAtMove.size());
    EXPECT_FLOAT_EQ(c.goal, HierarchicalScript().goalsAtMove[0].first);
    EXPECT_FLOAT_EQ(c.exit, HierarchicalScript().goalsAtMove[0].second);
    EXPECT_FLOAT_EQ(1.0f, finder->GetGoalDistance());
    EXPECT_FLOAT_EQ(2.0f, finder->GetGoalExitDistance());
  }
}

TEST_F(HierarchicalFollowTest, NoPathFailsAndFarAwayHeadsForTheTargetsCurrentPosition) {
  ASSERT_NE(nullptr, MakeHierarchicalWorld());
  PathTestEntity* target = AddHierarchicalEntity("target", Nav::CVector(8, 0, 0), "");
  ASSERT_NE(nullptr, target);
  Nav::CHierarchicalFollowAgent* agent = AddFollower("follower", target, "<DistFromEntity>2</DistFromEntity>");
  ASSERT_NE(nullptr, agent);
  ASSERT_TRUE(agent->Think());
  HierarchicalScript().pathStatus = 2;
  // No Step lies between the two thinks, so the clock stands still. The target is 8.5 m away, more
  // than twice the follow distance of 2, and the destination is its new place even though Think
  // fails for want of a path.
  target->Place(Nav::CVector(8.5f, 0, 0));
  EXPECT_FALSE(agent->Think());
  EXPECT_FLOAT_EQ(8.5f, agent->GetDestination().GetPoint().x);
  // The same target again keeps the next computation time.
  const float next = agent->GetNextComputationTime();
  agent->SetTargetEntity(target);
  EXPECT_FLOAT_EQ(next, agent->GetNextComputationTime());
}

}  // namespace

#include "kernel/ai/wayfind/agents/hierarchicalwanderagent.h"

namespace {

// ---- wander

const char* const kHierarchicalWander =
    "<Agent><Class>CHierarchicalWanderAgent</Class><AperiodicTask>Search</AperiodicTask>";

// The tests follow a search by its traversal: it is non-null while the search runs, and the pool's
// idle count tells whether it has gone back.
class HierarchicalWanderTest : public HierarchicalAgentTest {
protected:
  // A wanderer at node 7 facing +z, searching with the pool named.
  Nav::CHierarchicalWanderAgent* AddWanderer(const std::string& children, const std::string& pool = "wander",
                                             const char* name = "wanderer") {
    // The parentheses join the pool's name into a std::string first. Without them two character
    // pointers would be added, which does not compile.
    m_wanderer = AddHierarchicalEntity(
        name, kNode7, kHierarchicalWander + ("<TraversalConfig>" + pool + "</TraversalConfig>") + children + "</Agent>");
    return m_wanderer ? static_cast<Nav::CHierarchicalWanderAgent*>(
                            BrainOf(m_wanderer)->GetAgent(&Nav::g_CHierarchicalWanderAgentRecord))
                      : nullptr;
  }
  // Frames until the search the first one starts has ended; false when it
  // never does.
  bool StepThroughSearch(Nav::CHierarchicalWanderAgent* agent) {
    // One Step comes before the loop because the traversal is null before a search as well as
    // after it. A search that ends within this first Step is fine too.
    Step(0.1f);
    for (int i = 0; i < 40 && agent->GetTraversal(); ++i) Step(0.1f);
    return agent->GetTraversal() == nullptr;
  }
  // The ids of the path nodes handed to the path finder.
  static std::vector<int> PathNodes() {
    // Keeps the order of the log, so the first id is the start of the path and the last one its
    // end. The log holds the paths of all agents since it was last cleared.
    std::vector<int> ids;
    for (const std::string& entry : HierarchicalScript().log)
      if (entry.compare(0, 5, "node ") == 0) ids.push_back(std::stoi(entry.substr(5)));
    return ids;
  }
  // The entity of the latest AddWanderer call; a test with two wanderers has to keep the first one
  // itself.
  PathTestEntity* m_wanderer = nullptr;
};

TEST_F(HierarchicalWanderTest, SearchesInABoxOfItsWanderDistanceAndWalksTheCompletePath) {
  HierarchicalWorldOptions options;
  // One step a frame stretches the search over several frames, so that its traversal can be looked
  // at while it runs.
  options.traversalSteps = 1;
  ASSERT_NE(nullptr, MakeHierarchicalWorld(options));
  Nav::CHierarchicalWanderAgent* agent = AddWanderer("");
  ASSERT_NE(nullptr, agent);
  // Never set: 8 m/s.
  EXPECT_FLOAT_EQ(8.0f, agent->GetSpeed());
  Step(0.1f);
  EXPECT_FALSE(agent->HasDestination());
  const Nav::CHierarchicalWanderTraversal* traversal = agent->GetTraversal();
  ASSERT_NE(nullptr, traversal);
  EXPECT_TRUE(traversal->IsDirectional());
  // The two refer to each other: the traversal uses the bias object inside the agent, and the bias
  // reads from the traversal whether the search is directional.
  EXPECT_EQ(&agent->GetBias(), traversal->GetBias());
  EXPECT_EQ(traversal, agent->GetBias().GetTraversal()) << "the bias follows its traversal";
  // 1.15 x 3 = 3.45, so the box runs from -0.95 to 5.95 in x and z. It passes the border at 5 on
  // both axes and takes all four sectors.
  EXPECT_EQ(4, SectorsOf(traversal)) << "a box of 1.15 wander distances around the start node";
  EXPECT_EQ(1, static_cast<int>(HierManager()->GetIdleCount(2)));
  // One step a frame: the search ends a few frames later, the path goes to
  // the path finder and the agent walks at its speed to the result.
  HierarchicalScript().speedsAtMove.clear();
  // Stops in the frame that finds the destination, so that the checks below see that frame; the
  // bound ends the loop if none is found.
  for (int i = 0; i < 40 && !agent->HasDestination(); ++i) Step(0.1f);
  ASSERT_TRUE(agent->HasDestination());
  const Nav::CVector destination = agent->GetDestination().GetPoint();
  EXPECT_GT(Nav::PointDistance(destination, kNode7), 3.0f) << "beyond the wander distance";
  EXPECT_GT(destination.z, kNode7.z) << "ahead of the entity";
  const std::vector<int> path = PathNodes();
  ASSERT_GE(path.size(), 2u);
  EXPECT_EQ(7, path.front());
  EXPECT_EQ(agent->GetDestinationNode(), path.back());
  EXPECT_EQ(1, LogCount("clear"));
  EXPECT_EQ(1, LogCount("restart 1"));
  EXPECT_EQ(2, static_cast<int>(HierManager()->GetIdleCount(2)));
  EXPECT_EQ(m_freeHandles, Database()->CountFreeHandles()) << "every search gave its handles back";
  // The record was emptied while the search was still running, so this single entry says two
  // things: no move is made during a search, and the think that finds the destination already
  // moves towards it.
  ASSERT_EQ(1u, HierarchicalScript().speedsAtMove.size());
  EXPECT_FLOAT_EQ(8.0f, HierarchicalScript().speedsAtMove[0]);
  EXPECT_TRUE(agent->IsDirectional());
  EXPECT_TRUE(BrainOf(m_wanderer)->lastAnswer);
}

TEST_F(HierarchicalWanderTest, AReachedDestinationIsDroppedAndTheNextThinkSearchesAgain) {
  ASSERT_NE(nullptr, MakeHierarchicalWorld());
  Nav::CHierarchicalWanderAgent* agent = AddWanderer("<Speed>3</Speed>");
  ASSERT_NE(nullptr, agent);
  // Without a frame budget a search runs to its end in the think that
  // starts it; each one that finds a destination hands its path over.
  Step(0.1f);
  ASSERT_TRUE(agent->HasDestination());
  // One "clear" is logged for each path handed over, so this count stands for the searches that
  // found a destination.
  const int searches = LogCount("clear");
  HierarchicalScript().reached = true;
  HierarchicalScript().speedsAtMove.clear();
  Step(0.1f);
  EXPECT_FALSE(agent->HasDestination());
  EXPECT_EQ(searches, LogCount("clear"));
  // The move is still made in the frame in which the goal turns out to be reached. The destination
  // is dropped after it, and the new search waits for the next think, as the unchanged "clear"
  // count shows.
  ASSERT_EQ(1u, HierarchicalScript().speedsAtMove.size());
  EXPECT_FLOAT_EQ(3.0f, HierarchicalScript().speedsAtMove[0]);
  HierarchicalScript().reached = false;
  Step(0.1f);
  EXPECT_EQ(searches + 1, LogCount("clear"));
  EXPECT_TRUE(agent->HasDestination());
  // No path to it: dropped too.
  HierarchicalScript().moveAnswer = false;
  HierarchicalScript().pathStatus = 2;
  Step(0.1f);
  EXPECT_FALSE(agent->HasDestination());
}

TEST_F(HierarchicalWanderTest, AnIncompletePathTurnsTheForwardBiasOffAndACompleteOneOn) {
  // "short" finds a place whose path overflows its extraction buffer;
  // "far" wanders farther than the database reaches, so that a directional
  // search finds no place.
  HierarchicalWorldOptions options;
  options.traversalSteps = 1;
  options.morePools =
      TraversalPool("short", "CHierarchicalWanderTraversal",
                    "<WanderDistance>3</WanderDistance><ExtractionBufferSize>1</ExtractionBufferSize>") +
      TraversalPool("far", "CHierarchicalWanderTraversal", "<WanderDistance>50</WanderDistance>");
  ASSERT_NE(nullptr, MakeHierarchicalWorld(options));
  struct Case {
    const char* pool;
    uint32_t index;
    bool destination;
  };
  const Case cases[] = {{"short", 3, false}, {"wander", 2, true}, {"far", 4, false}};
  // Every case makes a new agent, whose first search is directional, so what the second search
  // carries comes from the result of the first and not from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pool);
    // The log is shared by the three agents, and the count of "restart 1" below has to be that of
    // this one.
    HierarchicalScript().log.clear();
    Nav::CHierarchicalWanderAgent* agent = AddWanderer("", c.pool, c.pool);
    ASSERT_NE(nullptr, agent);
    ASSERT_TRUE(StepThroughSearch(agent));
    EXPECT_EQ(c.destination, agent->HasDestination());
    EXPECT_EQ(c.destination ? 1 : 0, LogCount("restart 1"));
    EXPECT_EQ(2u, HierManager()->GetIdleCount(c.index));
    // The next search carries the flag.
    agent->Reset();
    // The Reset above drops a destination that "wander" would otherwise keep walking to, so this
    // Step starts a new search. Reset does not touch the flag, or the two failing pools would be
    // directional again here.
    Step(0.1f);
    ASSERT_NE(nullptr, agent->GetTraversal());
    EXPECT_EQ(c.destination, agent->GetTraversal()->IsDirectional());
    // The second search is still running, so this also checks that a destroyed agent gives its
    // traversal back.
    Wayfind::DestroyEntity(m_wanderer);
    EXPECT_EQ(2u, HierManager()->GetIdleCount(c.index));
  }
}

TEST_F(HierarchicalWanderTest, TheTraversalIsKeptOnlyWhileTheAgentThinksAndInitRules) {
  // One step a frame and a wander distance no node reaches: the search
  // goes on; the Flat strategy copies the path finder's graph, and the
  // double has none, so "flat" never starts.
  HierarchicalWorldOptions options;
  options.traversalSteps = 1;
  options.wanderKeys = "<WanderDistance>50</WanderDistance>";
  options.morePools = TraversalPool("flat", "CHierarchicalWanderTraversal", "", "CHierarchicalFlatHandleStrategy");
  ASSERT_NE(nullptr, MakeHierarchicalWorld(options));
  Nav::CHierarchicalWanderAgent* agent = AddWanderer("");
  ASSERT_NE(nullptr, agent);
  Step(0.1f);
  ASSERT_NE(nullptr, agent->GetTraversal());
  BrainOf(m_wanderer)->skipThink = true;
  // The brain no longer calls the agent's Think, and within these two frames the agent lets go of
  // its running search.
  Step(0.1f);
  Step(0.1f);
  EXPECT_EQ(nullptr, agent->GetTraversal());
  EXPECT_EQ(2, static_cast<int>(HierManager()->GetIdleCount(2)));
  // A traversal that refuses to start goes back at once.
  PathTestEntity* wanderer = m_wanderer;
  Nav::CHierarchicalWanderAgent* flat = AddWanderer("", "flat", "flat");
  ASSERT_NE(nullptr, flat);
  Step(0.1f);
  // Null here does not mean that the search is over: the strategy had no graph to copy, and the
  // idle count of 2 shows that the traversal was returned in the same frame.
  EXPECT_EQ(nullptr, flat->GetTraversal());
  EXPECT_FALSE(flat->HasDestination());
  EXPECT_EQ(2, static_cast<int>(HierManager()->GetIdleCount(3)));
  // AddWanderer replaced this with the "flat" entity. The first wanderer is put back, and its
  // brain serves the Init cases below.
  m_wanderer = wanderer;

  struct Case {
    const char* xml;
    bool ok;
  };
  // Pool, task and speed may all be left out, but a name that is given has to exist and a key may
  // not be empty. A leading underscore makes a key pass unread.
  const Case cases[] = {
      {"", true},
      {"<TraversalConfig>none</TraversalConfig>", false},
      {"<AperiodicTask>Nope</AperiodicTask>", false},
      {"<Speed/>", false},
      {"<Speed>-1</Speed>", true},
      {"<_Note>x</_Note>", true},
      {"<Other>1</Other>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    Nav::CHierarchicalWanderAgent fresh(m_wanderer->GetBrain());
    EXPECT_EQ(c.ok, fresh.Init(Node(std::string("<Agent>") + c.xml + "</Agent>")));
    if (c.ok) {
      // Also checked for the speed of -1: it does not make Init fail, but it is not taken over
      // either, and the default of 8 stays.
      EXPECT_FLOAT_EQ(8.0f, fresh.GetSpeed());
      EXPECT_TRUE(fresh.IsValid());
    }
  }
}

TEST_F(HierarchicalWanderTest, TheBiasAcceptsOnlyCandidatesAheadWhileTheSearchIsDirectional) {
  ASSERT_NE(nullptr, MakeHierarchicalWorld());
  PathTestEntity* walker = AddHierarchicalEntity("walker", Nav::CVector(1, 7, 1), "");
  ASSERT_NE(nullptr, walker);
  // The second argument sets the heading: 0 makes the walker face +z, from which the angles below
  // are measured.
  walker->Place(Nav::CVector(1, 7, 1), 0.0f);
  // Declared before the bias, which keeps a pointer to it, so it is destroyed after the bias.
  Nav::CHierarchicalWanderTraversal traversal;
  // 120 degrees: a propagation cosine of 0.5.
  ASSERT_TRUE(traversal.ReadParam(Node("<WanderPropagationAngle>120</WanderPropagationAngle>")));
  // The angle is that of the whole cone, so the limit lies at half of it: the cosine of 60 degrees
  // is 0.5.
  EXPECT_NEAR(0.5f, traversal.GetPropagationCosine(), 1e-6f);
  Nav::CHierarchicalWanderBias bias;
  EXPECT_EQ(&Nav::g_CHierarchicalWanderBiasRecord, bias.GetClass());
  // Facing +z; candidates at the entity's height 62 degrees off are
  // refused, 58 degrees off taken; the direction is unit in 3D, so a
  // candidate far below counts for less.
  struct Case {
    Nav::CVector node;
    bool accepted;
  };
  // The cosine against +z decides. Straight ahead gives 1, behind -1 and sideways 0. The candidate
  // at height -50 is 8 ahead and 57 below: 8 / 57.6 is about 0.14 and too little. The last two
  // have the cosines 0.469 for 62 degrees and 0.530 for 58 degrees, one on each side of 0.5.
  const Case cases[] = {
      {Nav::CVector(1, 7, 9), true},
      {Nav::CVector(1, -50, 9), false},
      {Nav::CVector(1, 7, -9), false},
      {Nav::CVector(9, 7, 1), false},
      {Nav::CVector(1.0f + 0.8829476f * 4.0f, 7, 1.0f + 0.4694716f * 4.0f), false},
      {Nav::CVector(1.0f + 0.8480481f * 4.0f, 7, 1.0f + 0.5299193f * 4.0f), true},
  };
  auto accepts = [&](const Nav::CVector& at) {
    const Nav::CHierarchicalAstarItem item = {{3, at, nullptr}, 1, 0.0f, 0.0f};
    // Starts at a value that is not 0, so the check after the call shows that Evaluate writes it,
    // on a refusal as well as on acceptance. The bias adds no cost; it only admits or refuses.
    float extra = -1.0f;
    const bool answer = bias.Evaluate(walker, item, &extra);
    EXPECT_EQ(0.0f, extra);
    return answer;
  };
  EXPECT_TRUE(accepts(Nav::CVector(1, 7, -9))) << "no traversal";
  // The same candidate behind the walker is tried with no traversal and then with one that is not
  // directional. Both accept it, so a refusal in the table below comes from the flag alone.
  bias.SetTraversal(&traversal);
  EXPECT_TRUE(accepts(Nav::CVector(1, 7, -9))) << "not directional";
  traversal.SetDirectional(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node.x * 1000 + c.node.z);
    EXPECT_EQ(c.accepted, accepts(c.node));
  }
}

}  // namespace
