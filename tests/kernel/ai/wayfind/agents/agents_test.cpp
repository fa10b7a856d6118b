// The flat agents over the path finder: goto, hide and flee.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/agents/fleeagent.h"
#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/agents/hideagent.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/agents/agenttestkit.h"

namespace {

// Stands for a wall between x 2 and x 3. A sight is blocked when its ends lie on different sides
// of 2.5: from 0 to 4 gives true != false, so blocked, while from 3 to 4 gives false != false, so
// clear. An end at exactly 2.5 counts as the right side.
bool AgentWallAtTwoAndAHalf(const PathTestSight& sight) { return (sight.from.x < 2.5f) != (sight.to.x < 2.5f); }

// The name in front of the class ties three places together: the agents' TraversalConfig, the pool
// it borrows from and the name given to IdleTraversals. Change one and the others must follow.
const char* const kHidePools = "<Traversal>hide<Class>CHidingTraversal</Class></Traversal>";
const char* const kFleePools = "<Traversal>flee<Class>CFleeingTraversal</Class></Traversal>";

// maxCall reaches only the ComputeDestination task, so a test can stretch the search over frames
// without touching the visibility check. CFleeAgent needs both tasks, and
// InitNeedsItsTasksAndPoolAndRefusesNegativeCounts leaves the second one out to show it.
std::string FleeTasks(int maxCall = 1000) {
  return AgentTask("CFleeAgent::ComputeDestination", maxCall) +
         "<Periodic Name=\"CFleeAgent::CheckDangerVisible\"><Period>0</Period></Periodic>";
}

class AgentsTest : public AgentWorldTest {
protected:
  Nav::CData* Node(const std::string& xml) { return LoadDefinition(xml); }
  // Needs a world, so MakeAgentWorld must have succeeded before this or LockOwnerAt is used.
  Nav::CPointLockManager* Locks() const {
    return static_cast<Nav::CPointLockManager*>(m_world->GetService(&Nav::g_CPointLockManagerRecord));
  }
  // The owner of the first lock within 0.01 of the point, or null.
  Nav::CEntity* LockOwnerAt(const Nav::CVector& point) const {
    // The query range is a squared distance: 0.01 * 0.01 = 0.0001. Only the first lock found is
    // looked at, so a second lock in range goes unnoticed.
    Nav::CPointLock* lock = Locks()->BeginQuery(point, 0.0001f);
    return lock ? lock->owner : nullptr;
  }
  // The cast is unchecked, so T and the record must name the same class. A null from GetAgent
  // stays null, which is why the Make helpers' callers assert on the result.
  template <class T>
  T* AgentOf(Nav::CEntity* entity, const Nav::CAgentClass* record) const {
    return static_cast<T*>(entity->GetBrain()->GetAgent(record));
  }
};

// ---- goto

TEST_F(AgentsTest, GotoSpeedKeepsNonPositiveValuesAndClampsToTheMaximum) {
  ASSERT_NE(nullptr, MakeAgentWorld(BlockedGrid(3, 1, {}), "", ""));
  PathTestEntity* plain = AddAgentEntity("plain", Nav::CVector(0, 0, 0), "");
  PathTestEntity* capped = AddAgentEntity("capped", Nav::CVector(1, 0, 0), "");
  ASSERT_TRUE(plain && capped);
  // The attribute is what sets the two entities apart for the speed rule: plain has no maximum,
  // capped has 3.
  Nav::CEntityAttribute* maxSpeed = capped->CreateAttribute(&Nav::g_CEntityMaxSpeedRecord);
  ASSERT_NE(nullptr, maxSpeed);
  static_cast<Nav::CEntityMaxSpeed*>(maxSpeed)->SetValue(3.0f);
  struct Case {
    PathTestEntity* entity;
    const char* speed;
    float expected;
  };
  // A speed of zero or less gives the same result as no speed at all. That result is 1 without a
  // maximum, but the maximum itself, 3, when there is one. A positive speed is cut to the maximum,
  // so 7 becomes 3 and 2 stays 2.
  const Case cases[] = {
      {plain, nullptr, 1.0f}, {plain, "0", 1.0f}, {plain, "-2", 1.0f}, {plain, "7", 7.0f},
      {capped, nullptr, 3.0f}, {capped, "0", 3.0f}, {capped, "7", 3.0f}, {capped, "2", 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entity->GetName()) + " " + (c.speed ? c.speed : "none"));
    Nav::CGotoAgent agent(c.entity->GetBrain());
    const std::string speed = c.speed ? std::string("<Speed>") + c.speed + "</Speed>" : "";
    // The _note element must not make Init fail, whereas the plain unknown key further down must.
    ASSERT_TRUE(agent.Init(Node("<Agent><_note>any</_note>" + speed + "</Agent>")));
    EXPECT_FLOAT_EQ(c.expected, agent.GetSpeed());
    EXPECT_TRUE(agent.IsValid());
  }
  Nav::CGotoAgent refusing(plain->GetBrain());
  // An empty Speed element is an error, unlike a missing one, which falls back to the default.
  EXPECT_FALSE(refusing.Init(Node("<Agent><Speed/></Agent>")));
  EXPECT_FALSE(refusing.Init(Node("<Agent><Unknown>1</Unknown></Agent>")));
  // Without a path finder there is nothing to drive.
  Nav::CGotoAgent orphan(nullptr);
  EXPECT_FALSE(orphan.Init(Node("<Agent/>")));
}

TEST_F(AgentsTest, GotoLocksTheDestinationOnlyCloserThanTenMetres) {
  ASSERT_NE(nullptr, MakeAgentWorld(BlockedGrid(13, 1, {}), "", ""));
  struct Case {
    float destinationX;
    bool locked;
  };
  // The limit is strict: 9.99 still takes a lock and exactly 10 does not. The walker starts at x
  // 0, so the destination's x is also the distance.
  const Case cases[] = {{9.99f, true}, {10.0f, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destinationX);
    const std::string name = "walker" + std::to_string(n++);
    PathTestEntity* walker =
        AddAgentEntity(name.c_str(), Nav::CVector(0, 0, 0), "<Agent><Class>CGotoAgent</Class><Speed>2</Speed></Agent>");
    ASSERT_NE(nullptr, walker);
    walker->frozen = true;
    Nav::CGotoAgent* agent = AgentOf<Nav::CGotoAgent>(walker, &Nav::g_CGotoAgentRecord);
    const Nav::CVector destination(c.destinationX, 0, 0);
    agent->SetDestination(destination);
    // Gives the agent up to five frames for its first positive answer. The bound keeps a walker
    // that never gets one from hanging the test, and the expectation after the loop then reports
    // it.
    for (int i = 0; i < 5 && !BrainOf(walker)->lastAnswer; ++i) Step(0.1f);
    EXPECT_TRUE(BrainOf(walker)->lastAnswer);
    // Compares the owner rather than the mere presence of a lock, and expects no lock at all in
    // the 10 metre case.
    EXPECT_EQ(c.locked ? walker : nullptr, LockOwnerAt(destination));
    // The flat goto agent leaves its own speed in the path finder.
    EXPECT_FLOAT_EQ(2.0f, agent->GetPathFinder()->GetSpeed());
    // The first walker stays in the world during the second case, and its destination is only
    // about 0.01 from the second one, at the edge of LockOwnerAt's range. Thinking is stopped
    // before the locks are released so that the walker does not take its lock again in a later
    // frame.
    BrainOf(walker)->skipThink = true;
    Locks()->ReleaseEntityLocks(walker);
  }
}

TEST_F(AgentsTest, GotoFailsWhenThereIsNoPath) {
  // A closed column at x 5 for z 0 to 10 cuts the whole grid in two. The walker at x 1 and its
  // destination at x 8 lie on different sides, so no way around exists.
  std::vector<std::pair<int, int>> wall;
  for (int z = 0; z < 11; ++z) wall.push_back({5, z});
  ASSERT_NE(nullptr, MakeAgentWorld(BlockedGrid(11, 11, wall), "", ""));
  PathTestEntity* walker =
      AddAgentEntity("walker", Nav::CVector(1, 0, 1), "<Agent><Class>CGotoAgent</Class></Agent>");
  ASSERT_NE(nullptr, walker);
  walker->frozen = true;
  Nav::CGotoAgent* agent = AgentOf<Nav::CGotoAgent>(walker, &Nav::g_CGotoAgentRecord);
  agent->SetDestination(Nav::CVector(8, 0, 5));
  Step(0.1f);
  // Failing to find a path is an answer, not a broken agent: the brain gets false from the agent,
  // yet the agent still counts as valid.
  EXPECT_EQ(2, agent->GetPathFinder()->GetPathStatus());
  EXPECT_FALSE(BrainOf(walker)->lastAnswer);
  EXPECT_TRUE(BrainOf(walker)->lastValid);
}

// ---- hide

class HideAgentTest : public AgentsTest {
protected:
  // Builds a new world with a single hider at x 1. Returns null if the world or the entity cannot
  // be made, and out is written only on success, so callers check the agent before using the
  // entity. A small maxCall spreads the search over several frames.
  Nav::CHideAgent* MakeHider(int maxCall, PathTestEntity** out, const std::string& extra = "") {
    if (!MakeAgentWorld(BlockedGrid(6, 1, {}), kHidePools, AgentTask("CHideAgent::SearchHidingPlaces", maxCall),
                        "10"))
      return nullptr;
    // Reading the test clock must not move it forward, so that maxCall and not elapsed time
    // decides how far a search gets in a frame.
    WorldTestClock::s_stepPerReading = 0.0f;
    PathTestEntity* entity = AddAgentEntity(
        "hider", Nav::CVector(1, 0, 0),
        "<Agent><Class>CHideAgent</Class><TraversalConfig>hide</TraversalConfig><Graph>grid</Graph>"
        "<MaxDangerousPoints>2</MaxDangerousPoints><MaxDangerousEntities>1</MaxDangerousEntities>" +
            extra + "</Agent>");
    if (!entity) return nullptr;
    entity->frozen = true;
    *out = entity;
    return AgentOf<Nav::CHideAgent>(entity, &Nav::g_CHideAgentRecord);
  }
};

TEST_F(HideAgentTest, DangerListsRefuseTheOwnEntityAndAFullList) {
  PathTestEntity* hider = nullptr;
  Nav::CHideAgent* agent = MakeHider(1000, &hider);
  ASSERT_NE(nullptr, agent);
  PathTestEntity* a = AddAgentEntity("a", Nav::CVector(5, 0, 0), "");
  PathTestEntity* b = AddAgentEntity("b", Nav::CVector(4, 0, 0), "");
  // The list is still empty here, so these two refusals come from the argument and not from the
  // capacity.
  EXPECT_FALSE(agent->AddDangerousEntity(hider));
  EXPECT_FALSE(agent->AddDangerousEntity(nullptr));
  EXPECT_TRUE(agent->AddDangerousEntity(a));
  // MakeHider allows one dangerous entity, and a already fills that place.
  EXPECT_FALSE(agent->AddDangerousEntity(b));
  Nav::CEntity* got = nullptr;
  EXPECT_TRUE(agent->GetDangerousEntity(0, &got));
  EXPECT_EQ(a, got);
  EXPECT_FALSE(agent->GetDangerousEntity(1, &got));
  agent->ClearDangerousEntities();
  EXPECT_EQ(0, agent->GetDangerousEntityCount());
  // Points have their own capacity, 2 in MakeHider, so the third one is refused whatever happened
  // to the entities.
  EXPECT_TRUE(agent->AddDangerousPoint(Nav::CVector(0, 0, 0)));
  EXPECT_TRUE(agent->AddDangerousPoint(Nav::CVector(0, 0, 1)));
  EXPECT_FALSE(agent->AddDangerousPoint(Nav::CVector(0, 0, 2)));
}

TEST_F(HideAgentTest, WithoutDangersEveryPlaceIsHidden) {
  PathTestEntity* hider = nullptr;
  Nav::CHideAgent* agent = MakeHider(1000, &hider);
  ASSERT_NE(nullptr, agent);
  // With nothing to hide from, any point passes, and the agent is valid with empty lists.
  // CFleeAgent differs: it is not valid until it has a danger.
  EXPECT_TRUE(agent->IsHidden(Nav::CVector(0, 0, 0)));
  EXPECT_TRUE(agent->IsValid());
  // Found at once: the start vertex itself.
  Step(0.1f);
  ASSERT_NE(nullptr, agent->GetHidingPlace());
  EXPECT_FLOAT_EQ(1.0f, agent->GetHidingPlace()->x);
  // The search began and ended within one frame, so its traversal is already back in the pool.
  EXPECT_EQ(1u, IdleTraversals("hide"));
}

TEST_F(HideAgentTest, InitRefusesMissingPoolsNegativeCountsAndUnknownKeys) {
  PathTestEntity* hider = nullptr;
  ASSERT_NE(nullptr, MakeHider(1000, &hider));
  struct Case {
    const char* children;
    bool ok;
  };
  // Apart from the first row, each must make Init fail. Two billion is below the signed 32-bit
  // maximum of 2147483647, so that row covers a count refused although it is neither negative nor
  // too big for the type.
  const Case cases[] = {
      {"<TraversalConfig>hide</TraversalConfig><Graph>grid</Graph>", true},
      // Accepted, then HasRequiredServices fails.
      {"<TraversalConfig>nowhere</TraversalConfig><Graph>grid</Graph>", false},
      {"<TraversalConfig>hide</TraversalConfig><Graph>nothing</Graph>", false},
      {"<TraversalConfig>hide</TraversalConfig><MaxDangerousPoints>-1</MaxDangerousPoints>", false},
      {"<TraversalConfig>hide</TraversalConfig><MaxDangerousEntities>-3</MaxDangerousEntities>", false},
      {"<TraversalConfig>hide</TraversalConfig><MaxDangerousEntities>2000000000</MaxDangerousEntities>", false},
      {"<TraversalConfig>hide</TraversalConfig><Mystery>1</Mystery>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    // A new agent for each row keeps settings read before one failure from leaking into the next
    // row.
    Nav::CHideAgent agent(hider->GetBrain());
    EXPECT_EQ(c.ok, agent.Init(Node(std::string("<Agent>") + c.children + "</Agent>")));
  }
  // Without the search task the agent cannot work.
  ASSERT_NE(nullptr, MakeAgentWorld(BlockedGrid(3, 1, {}), kHidePools, ""));
  // The world was just replaced, so the check needs an entity of the new one instead of hider. The
  // hide pool is still configured, which leaves the absent search task as the difference under
  // test.
  PathTestEntity* other = AddAgentEntity("other", Nav::CVector(0, 0, 0), "");
  Nav::CHideAgent taskless(other->GetBrain());
  EXPECT_FALSE(taskless.Init(Node("<Agent><TraversalConfig>hide</TraversalConfig></Agent>")));
}

TEST_F(HideAgentTest, FindsTheHiddenPlaceBehindTheWallAndGoesThere) {
  PathTestEntity* hider = nullptr;
  Nav::CHideAgent* agent = MakeHider(1000, &hider);
  ASSERT_NE(nullptr, agent);
  s_blocked = AgentWallAtTwoAndAHalf;
  // The danger at x -1 sees x 0, 1 and 2, which share its side of the wall. From -1 to 3 the sight
  // crosses 2.5, so x 3 is the nearest hidden vertex to the hider at x 1.
  ASSERT_TRUE(agent->AddDangerousPoint(Nav::CVector(-1, 0, 0)));
  Step(0.1f);
  ASSERT_NE(nullptr, agent->GetHidingPlace());
  EXPECT_FLOAT_EQ(3.0f, agent->GetHidingPlace()->x);
  EXPECT_TRUE(BrainOf(hider)->lastAnswer);
  // The chosen place is locked for the hider itself. It is 2 metres away.
  EXPECT_EQ(hider, LockOwnerAt(Nav::CVector(3, 0, 0)));
  // Hiding is decided through the sight test that s_blocked answers, so the ray cast counter must
  // stay at zero.
  EXPECT_EQ(0, s_rayCasts);
}

// Every way a borrowed traversal can end goes back to its pool.
struct PoolReturnCase {
  const char* name;
  std::function<void(AgentsTest&, PathTestEntity*, Nav::CAgent*)> end;
};

// Runs the same check for the hide and the flee agent: make builds a new world, one step must
// leave the traversal borrowed and the pool empty, then the case ends the search and the pool must
// hold its one traversal again. A failing ASSERT leaves only this function, not the calling test,
// and skips the remaining cases.
void CheckPoolReturns(AgentsTest& test, const char* pool,
                      const std::function<Nav::CAgent*(PathTestEntity**)>& make,
                      const std::function<bool(Nav::CAgent*)>& holds,
                      const std::function<void()>& step) {
  const PoolReturnCase cases[] = {
      {"finishing", [&](AgentsTest&, PathTestEntity*, Nav::CAgent* agent) {
         // The search does one step per frame here, so it gets up to 40 frames and the loop stops
         // as soon as the agent lets go of the traversal.
         for (int i = 0; i < 40 && holds(agent); ++i) step();
       }},
      {"reset", [](AgentsTest&, PathTestEntity*, Nav::CAgent* agent) { agent->Reset(); }},
      {"update without think",
       [&](AgentsTest&, PathTestEntity* entity, Nav::CAgent*) {
         // The agent is no longer asked to think while frames go on, so giving the traversal back
         // cannot depend on another think.
         static_cast<AgentTestBrain*>(entity->GetBrain())->skipThink = true;
         step();
         step();
       }},
      {"destruction", [](AgentsTest&, PathTestEntity* entity, Nav::CAgent*) { Wayfind::DestroyEntity(entity); }},
  };
  for (const PoolReturnCase& c : cases) {
    SCOPED_TRACE(c.name);
    PathTestEntity* entity = nullptr;
    Nav::CAgent* agent = make(&entity);
    ASSERT_NE(nullptr, agent);
    step();
    // Guards against an empty success: had the search already finished in the first frame, the
    // pool would be full again and the case would prove nothing.
    ASSERT_TRUE(holds(agent));
    ASSERT_EQ(0u, test.IdleTraversals(pool));
    c.end(test, entity, agent);
    // Only the pool is asked, not the agent, because after the destruction case neither entity nor
    // agent may be touched.
    EXPECT_EQ(1u, test.IdleTraversals(pool));
  }
}

TEST_F(HideAgentTest, EveryBorrowedTraversalGoesBackToItsPool) {
  CheckPoolReturns(
      *this, "hide",
      [&](PathTestEntity** out) -> Nav::CAgent* {
        // One step per frame: the search spans frames.
        Nav::CHideAgent* agent = MakeHider(1, out);
        // Without a danger the start vertex would do and the search would end in the first frame.
        // The danger and the wall push the hidden place out to x 3, so the traversal is still
        // borrowed after one step.
        if (agent) agent->AddDangerousPoint(Nav::CVector(-1, 0, 0));
        s_blocked = AgentWallAtTwoAndAHalf;
        return agent;
      },
      [](Nav::CAgent* agent) { return static_cast<Nav::CHideAgent*>(agent)->GetTraversal() != nullptr; },
      [&]() { Step(0.1f); });
}

// ---- flee

class FleeAgentTest : public AgentsTest {
protected:
  // The counterpart of MakeHider, with the same null rules, for a fleer at x 1 on a line of 11 by
  // 1. The tests rely on its danger radius of 5 and its room for one entity and two points. extra
  // goes in as further agent settings.
  Nav::CFleeAgent* MakeFleer(int maxCall, PathTestEntity** out, const std::string& extra = "") {
    SpatialGraphFixture line = BlockedGrid(11, 1, {});
    line.coverage = 1.0f;
    if (!MakeAgentWorld(line, kFleePools, FleeTasks(maxCall), "10")) return nullptr;
    WorldTestClock::s_stepPerReading = 0.0f;
    PathTestEntity* entity = AddAgentEntity(
        "fleer", Nav::CVector(1, 0, 0),
        "<Agent><Class>CFleeAgent</Class><TraversalConfig>flee</TraversalConfig><Graph>grid</Graph>"
        "<DangerRadius>5</DangerRadius><MaxDangerousEntities>1</MaxDangerousEntities>"
        "<MaxDangerousPoints>2</MaxDangerousPoints>" +
            extra + "</Agent>");
    if (!entity) return nullptr;
    entity->frozen = true;
    *out = entity;
    return AgentOf<Nav::CFleeAgent>(entity, &Nav::g_CFleeAgentRecord);
  }
};

TEST_F(FleeAgentTest, DangerListsAndValidity) {
  PathTestEntity* fleer = nullptr;
  Nav::CFleeAgent* agent = MakeFleer(1000, &fleer);
  ASSERT_NE(nullptr, agent);
  // With no danger there is nothing to flee from, so the agent is not valid until the first one is
  // added below.
  EXPECT_FALSE(agent->IsValid());
  PathTestEntity* a = AddAgentEntity("a", Nav::CVector(0, 0, 0), "");
  PathTestEntity* b = AddAgentEntity("b", Nav::CVector(0, 0, 1), "");
  EXPECT_FALSE(agent->AddDangerousEntity(fleer));
  EXPECT_TRUE(agent->AddDangerousEntity(a));
  EXPECT_FALSE(agent->AddDangerousEntity(b));
  EXPECT_TRUE(agent->IsValid());
  // The largest float squared stays the largest float.
  ASSERT_TRUE(agent->AddDangerousPoint(Nav::CVector(0, 0, 0), FLT_MAX));
  ASSERT_TRUE(agent->AddDangerousPoint(Nav::CVector(0, 0, 0), 3.0f));
  // Both places for points are taken, so the same values that were accepted a line earlier are now
  // refused.
  EXPECT_FALSE(agent->AddDangerousPoint(Nav::CVector(0, 0, 0), 3.0f));
  Nav::CVector point;
  float squared = 0.0f;
  // Points are stored with the squared radius, so 3 comes back as 9. Squaring FLT_MAX would
  // overflow to infinity, hence the exact comparison with FLT_MAX.
  ASSERT_TRUE(agent->GetDangerousPoint(0, &point, &squared));
  EXPECT_EQ(FLT_MAX, squared);
  ASSERT_TRUE(agent->GetDangerousPoint(1, &point, &squared));
  EXPECT_FLOAT_EQ(9.0f, squared);
  EXPECT_FALSE(agent->GetDangerousPoint(2, &point, &squared));
  // Danger radius: only positive values.
  agent->SetDangerRadius(-1.0f);
  // The 5 is the DangerRadius from MakeFleer; the negative value left it alone.
  EXPECT_FLOAT_EQ(5.0f, agent->GetDangerRadius());
}

TEST_F(FleeAgentTest, HiddenTestUsesPointRadiiAndTheLineOfSightOnly) {
  PathTestEntity* fleer = nullptr;
  Nav::CFleeAgent* agent = MakeFleer(1000, &fleer);
  ASSERT_NE(nullptr, agent);
  s_blocked = AgentWallAtTwoAndAHalf;
  // Outside its radius a point never unhides, even in plain sight.
  ASSERT_TRUE(agent->AddDangerousPoint(Nav::CVector(0, 0, 0), 0.5f));
  // The fleer at x 1 is 1 metre from the point, outside the radius of 0.5. The empty list of
  // sights shows that distance is tested first and no line of sight is asked for.
  EXPECT_TRUE(agent->IsHiddenFromDangers());
  EXPECT_TRUE(s_sights.empty());
  // Inside the radius with a clear line: seen.
  ASSERT_TRUE(agent->AddDangerousPoint(Nav::CVector(0, 0, 0), 2.0f));
  // The second point's radius of 2 covers the distance of 1, and both ends lie left of 2.5, so the
  // wall does not help.
  EXPECT_FALSE(agent->IsHiddenFromDangers());
  // A danger entity behind the wall does not see it; the entity is not
  // moved by the tests and the ray cast is never asked.
  agent->SetMaxDangerousPoints(2, true);
  // The forced resize above also dropped the points. Otherwise the one with radius 2 would still
  // see the fleer, and the entity could not be tested alone.
  PathTestEntity* behind = AddAgentEntity("behind", Nav::CVector(4, 0, 0), "");
  ASSERT_TRUE(agent->AddDangerousEntity(behind));
  EXPECT_TRUE(agent->IsHiddenFromDangers());
  // From x 4 the sight to the fleer at x 1 crossed the wall. From x 2 both are on the same side,
  // so moving the danger is enough to change the answer without adding it again.
  behind->Place(Nav::CVector(2, 0, 0));
  EXPECT_FALSE(agent->IsHiddenFromDangers());
  EXPECT_FLOAT_EQ(1.0f, fleer->GetPosition().x);
  EXPECT_EQ(0, s_rayCasts);
}

TEST_F(FleeAgentTest, InitNeedsItsTasksAndPoolAndRefusesNegativeCounts) {
  PathTestEntity* fleer = nullptr;
  ASSERT_NE(nullptr, MakeFleer(1000, &fleer));
  struct Case {
    const char* children;
    bool ok;
  };
  // The first row shows that Graph may be left out. An empty element is refused for DangerRadius
  // and ComputeDestInterval but accepted for StopWhenHidden, which still refuses a word it does
  // not know.
  const Case cases[] = {
      {"<TraversalConfig>flee</TraversalConfig>", true},
      {"<TraversalConfig>nowhere</TraversalConfig>", false},
      {"<TraversalConfig>flee</TraversalConfig><MaxDangerousPoints>-1</MaxDangerousPoints>", false},
      {"<TraversalConfig>flee</TraversalConfig><MaxDangerousEntities>-1</MaxDangerousEntities>", false},
      {"<TraversalConfig>flee</TraversalConfig><DangerRadius/>", false},
      {"<TraversalConfig>flee</TraversalConfig><ComputeDestInterval/>", false},
      {"<TraversalConfig>flee</TraversalConfig><StopWhenHidden/>", true},
      {"<TraversalConfig>flee</TraversalConfig><StopWhenHidden>maybe</StopWhenHidden>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    Nav::CFleeAgent agent(fleer->GetBrain());
    EXPECT_EQ(c.ok, agent.Init(Node(std::string("<Agent>") + c.children + "</Agent>")));
  }
  // The pool and ComputeDestination are present and CheckDangerVisible is not, so one missing task
  // is enough to make Init fail.
  ASSERT_NE(nullptr, MakeAgentWorld(BlockedGrid(3, 1, {}), kFleePools, AgentTask("CFleeAgent::ComputeDestination")));
  PathTestEntity* other = AddAgentEntity("other", Nav::CVector(0, 0, 0), "");
  Nav::CFleeAgent taskless(other->GetBrain());
  EXPECT_FALSE(taskless.Init(Node("<Agent><TraversalConfig>flee</TraversalConfig></Agent>")));
}

TEST_F(FleeAgentTest, FleesToTheBestPlaceWithItsOwnConstraintAndStopsWhenHidden) {
  PathTestEntity* fleer = nullptr;
  Nav::CFleeAgent* agent = MakeFleer(1000, &fleer);
  ASSERT_NE(nullptr, agent);
  PathTestEntity* danger = AddAgentEntity("danger", Nav::CVector(0, 0, 0), "");
  ASSERT_TRUE(agent->AddDangerousEntity(danger));
  Nav::IPathFinder* pathFinder = static_cast<Nav::IPathFinder*>(fleer->GetBrain()->GetService(&Nav::g_IPathFinderRecord));
  // Taken before the first step, so that it can be compared once the search is over.
  Nav::IConstraint* own = pathFinder->GetConstraint();
  Step(0.1f);
  ASSERT_TRUE(agent->HasDestination());
  ASSERT_NE(nullptr, agent->GetDestination());
  // The danger stands at x 0 with a danger radius of 5, and the place chosen is exactly that far
  // away, not the far end of the line.
  EXPECT_FLOAT_EQ(5.0f, agent->GetDestination()->x);
  EXPECT_TRUE(BrainOf(fleer)->lastAnswer);
  // The path finder's constraint and goal distances are put back.
  EXPECT_EQ(own, pathFinder->GetConstraint());
  EXPECT_EQ(1u, IdleTraversals("flee"));

  // Hidden from every danger: no search, no move.
  s_blocked = [](const PathTestSight&) { return true; };
  // The counter is static and already includes the first search, so only its change across the
  // next step says anything.
  const uint64_t steps = Nav::CFleeingTraversal::s_stepCount;
  Step(0.1f);
  EXPECT_TRUE(agent->IsHidden());
  EXPECT_EQ(steps, Nav::CFleeingTraversal::s_stepCount);
}

TEST_F(FleeAgentTest, EveryBorrowedTraversalGoesBackToItsPool) {
  CheckPoolReturns(
      *this, "flee",
      [&](PathTestEntity** out) -> Nav::CAgent* {
        // maxCall 1 keeps the search going past the first frame, and with StopWhenHidden off,
        // being hidden cannot be what ends it.
        Nav::CFleeAgent* agent = MakeFleer(1, out, "<StopWhenHidden>no</StopWhenHidden>");
        // The danger is needed for the agent to be valid. If the entity cannot be made, the agent
        // is returned without one and the check that a traversal is held reports it.
        PathTestEntity* danger = agent ? AddAgentEntity("danger", Nav::CVector(0, 0, 0), "") : nullptr;
        if (danger) agent->AddDangerousEntity(danger);
        return agent;
      },
      [](Nav::CAgent* agent) { return static_cast<Nav::CFleeAgent*>(agent)->GetTraversal() != nullptr; },
      [&]() { Step(0.1f); });
}

}  // namespace

namespace {

// The danger list the hide and flee agents (flat and hierarchical) share.
TEST_F(AgentWorldTest, DangerListCapacityRules) {
  ASSERT_NE(nullptr, MakeAgentWorld(BlockedGrid(2, 2, {}), "", ""));
  Nav::CAgentDangerList<Nav::CVector> list;
  ASSERT_TRUE(list.SetCapacity(2, false));
  ASSERT_TRUE(list.Add(Nav::CVector(1, 0, 0), 4.0f));
  // Within this test the name hides the fixture's Step function.
  struct Step {
    const char* name;
    int32_t capacity;
    bool force;
    bool ok;
    int32_t count;
    int32_t capacityAfter;
  };
  // The rows build on each other: the capacity goes 2, 2, 2, 3, 1, 0. The first row returns true
  // although the capacity stays at 2, so success does not mean that the requested size was taken.
  const Step steps[] = {
      {"smaller, not forced: kept", 1, false, true, 1, 2},
      {"negative: refused, kept", -1, true, false, 1, 2},
      {"larger: new and empty", 3, false, true, 0, 3},
      {"forced smaller: new and empty", 1, true, true, 0, 1},
      {"zero forced: none", 0, true, true, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Refills a list emptied by the row before, so that a count of 0 afterwards proves the resize
    // dropped an entry. The first two rows still have theirs and get no second one.
    if (list.GetCapacity() > 0 && list.GetCount() == 0) list.Add(Nav::CVector(1, 0, 0), 4.0f);
    EXPECT_EQ(step.ok, list.SetCapacity(step.capacity, step.force));
    EXPECT_EQ(step.count, list.GetCount());
    EXPECT_EQ(step.capacityAfter, list.GetCapacity());
  }
  // The last row left a capacity of 0, so there is no room even for a first entry.
  EXPECT_FALSE(list.Add(Nav::CVector(), 0.0f));
  // Allocate leaves no list for a negative capacity.
  ASSERT_TRUE(list.Allocate(2));
  ASSERT_TRUE(list.Add(Nav::CVector(2, 0, 0), 9.0f));
  ASSERT_TRUE(list.Add(Nav::CVector(3, 0, 0), FLT_MAX));
  EXPECT_FALSE(list.Add(Nav::CVector(4, 0, 0), 1.0f));
  Nav::CVector point;
  float squared = 0.0f;
  // Index 1 is the second point added: entries keep their order, and the refused third one left
  // them untouched.
  ASSERT_TRUE(list.Get(1, &point, &squared));
  EXPECT_EQ(3.0f, point.x);
  EXPECT_EQ(FLT_MAX, squared);
  EXPECT_FALSE(list.Get(2, &point, &squared));
  // Unlike SetCapacity, which refuses a negative size and keeps the old list, Allocate fails and
  // the two entries are gone.
  EXPECT_FALSE(list.Allocate(-1));
  EXPECT_EQ(0, list.GetCapacity());
}

}  // namespace
