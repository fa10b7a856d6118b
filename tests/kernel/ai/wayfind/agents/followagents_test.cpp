// The flat follow agent over the path finder: close-mode hysteresis, the
// target movement test, the destination's lock test, its timing and the
// target's vertex.
#include <gtest/gtest.h>

#include <string>

#include "kernel/ai/wayfind/agents/followagent.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/strategymaps.h"
#include "kernel/ai/wayfind/pathfinding/pathfinder.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "tests/kernel/ai/wayfind/agents/agenttestkit.h"

namespace {

// MakeFollower adds this task to the world's TimeMgt section with the call limit of the test, so a
// test can starve the agent by passing 0.
const char* const kFollowTask = "CFollowAgent::ComputeRealDestination";

// With both entities frozen and the follower at the origin, a target placed at (x, 0, 0) is x
// metres away, and the tests read their distances straight off that x. They move the target with
// Place and let the agent think with Step.
class FollowAgentTest : public AgentWorldTest {
protected:
  // A frozen follower at the origin of an 11 x 11 grid whose agent follows
  // the frozen "target" with the given children.
  Nav::CFollowAgent* MakeFollower(const Nav::CVector& targetAt, const std::string& children, int maxCall = 1000) {
    // A frame budget, so that the task's call limit counts.
    if (!MakeAgentWorld(BlockedGrid(11, 11, {}), "", AgentTask(kFollowTask, maxCall), "10")) return nullptr;
    m_target = AddAgentEntity("target", targetAt, "");
    // The target goes in before the follower that refers to it. Its name is written in capitals
    // here while the entity is called "target", which the Init test relies on.
    m_follower = AddAgentEntity("follower", Nav::CVector(0, 0, 0),
                                "<Agent><Class>CFollowAgent</Class><TargetEntity>TARGET</TargetEntity>" + children +
                                    "</Agent>");
    if (!m_target || !m_follower) return nullptr;
    m_target->frozen = true;
    m_follower->frozen = true;
    return static_cast<Nav::CFollowAgent*>(m_follower->GetBrain()->GetAgent(&Nav::g_CFollowAgentRecord));
  }
  Nav::CPointLockManager* Locks() const {
    return static_cast<Nav::CPointLockManager*>(m_world->GetService(&Nav::g_CPointLockManagerRecord));
  }
  // Asked for through the interface record, which yields the CPathFinder that AddAgentEntity puts
  // into every test brain.
  Nav::IPathFinder* Finder() const {
    return static_cast<Nav::IPathFinder*>(m_follower->GetBrain()->GetService(&Nav::g_IPathFinderRecord));
  }

  PathTestEntity* m_target = nullptr;
  PathTestEntity* m_follower = nullptr;
};

TEST_F(FollowAgentTest, InitReadsItsKeysAndRefusesMissingValues) {
  Nav::CFollowAgent* agent = MakeFollower(Nav::CVector(4, 0, 0), "<DistFromEntity>2</DistFromEntity>");
  ASSERT_NE(nullptr, agent);
  // The name is compared without regard to case.
  EXPECT_EQ(m_target, agent->GetTargetEntity());
  EXPECT_TRUE(agent->IsValid());
  struct Case {
    const char* children;
    bool ok;
  };
  // Shows three rules: a known key without a value fails, an unknown key fails, and a key with a
  // leading underscore is passed over. The first case has no TargetEntity and still passes,
  // because a missing target is left to IsValid.
  const Case cases[] = {
      {"<DistFromEntity>2</DistFromEntity><AngleFromEntity>90</AngleFromEntity><_x/>", true},
      {"<DistFromEntity/>", false},
      {"<AngleFromEntity/>", false},
      {"<TargetEntity/>", false},
      {"<MinimalImportantMove/>", false},
      {"<Speed/>", false},
      {"<MinimalImportantMove>-1</MinimalImportantMove>", false},
      {"<Other>1</Other>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    // Made directly on the follower's brain, so that Init can be given bad definitions without
    // building an entity for each.
    Nav::CFollowAgent other(m_follower->GetBrain());
    EXPECT_EQ(c.ok, other.Init(LoadDefinition(std::string("<Agent>") + c.children + "</Agent>")));
  }
  // A negative follow distance or no target is not valid.
  Nav::CFollowAgent negative(m_follower->GetBrain());
  // Init accepts a follow distance of -1 and leaves the refusal to IsValid, unlike
  // MinimalImportantMove, where -1 already makes Init fail.
  ASSERT_TRUE(negative.Init(LoadDefinition("<Agent><TargetEntity>target</TargetEntity><DistFromEntity>-1"
                                           "</DistFromEntity></Agent>")));
  EXPECT_FALSE(negative.IsValid());
  negative.SetDistFromEntity(0.0f);
  EXPECT_TRUE(negative.IsValid());
  negative.SetTargetEntity(nullptr);
  EXPECT_FALSE(negative.IsValid());
  // Without a target the distance is 0; the agent built from the entity's XML still measures 4 m
  // to its target at (4, 0, 0).
  EXPECT_FLOAT_EQ(0.0f, negative.GetDistanceToTarget());
  EXPECT_FLOAT_EQ(4.0f, agent->GetDistanceToTarget());
}

TEST_F(FollowAgentTest, CloseModeKeepsBetweenOneAndAHalfAndTwoFollowDistances) {
  Nav::CFollowAgent* agent = MakeFollower(Nav::CVector(3.5f, 0, 0), "<DistFromEntity>2</DistFromEntity>");
  ASSERT_NE(nullptr, agent);
  struct Case {
    float targetX;
    bool close;
  };
  // 3.5 is 1.75 follow distances: far stays far, close stays close.
  const Case cases[] = {{3.5f, false}, {2.9f, true}, {3.5f, true}, {3.99f, true}, {4.1f, false}, {3.1f, false}};
  // For a follow distance of 2 the mode turns close below 3 and far beyond 4. So 2.9 enters, 3.5
  // and 3.99 lie between and stay close, 4.1 leaves, and 3.1 lies between again but now stays far.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targetX);
    m_target->Place(Nav::CVector(c.targetX, 0, 0));
    // Longer than the 0.5 s between two computations, so each Step computes with the position just
    // placed.
    Step(0.6f);
    EXPECT_EQ(c.close, agent->IsCloseMode());
  }
}

TEST_F(FollowAgentTest, ACreepingTargetIsRecordedOnlyAfterTheMinimalImportantMove) {
  Nav::CFollowAgent* agent = MakeFollower(Nav::CVector(2, 0, 0), "<DistFromEntity>2</DistFromEntity>");
  ASSERT_NE(nullptr, agent);
  Step(0.1f);
  ASSERT_TRUE(agent->IsCloseMode());
  EXPECT_FLOAT_EQ(2.0f, agent->GetRecordedTargetPosition().x);
  // 0.4 per computation: recorded again only once more than 1 m away from
  // the last recording.
  const float expected[] = {2.0f, 2.0f, 3.2f, 3.2f, 3.2f};
  // The target stands at 2.4, 2.8, 3.2, 3.6 and 4.0. The first two are within 1 m of the recorded
  // 2.0, 3.2 is 1.2 away and is recorded, and the last two are only 0.4 and 0.8 from that. At 4.0,
  // exactly two follow distances, the mode is still close.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    m_target->Place(Nav::CVector(2.0f + 0.4f * static_cast<float>(i + 1), 0, 0));
    Step(0.6f);
    ASSERT_TRUE(agent->IsCloseMode());
    EXPECT_NEAR(expected[i], agent->GetRecordedTargetPosition().x, 1e-4f);
  }
}

TEST_F(FollowAgentTest, RecomputesEveryHalfSecondAndPastOneSecondLateDespiteTheBudget) {
  // Each Step thinks at the time before its advance; steps of 0.125 s.
  Nav::CFollowAgent* agent = MakeFollower(Nav::CVector(2, 0, 0), "<DistFromEntity>2</DistFromEntity>");
  ASSERT_NE(nullptr, agent);
  Step(0.125f);
  // Computed at time 0, so the next time is 0 + 0.5.
  EXPECT_FLOAT_EQ(0.5f, agent->GetNextComputationTime());
  // These think at 0.125, 0.25, 0.375 and 0.5. The last one meets the due time without passing it,
  // and nothing is computed yet.
  for (int i = 0; i < 4; ++i) Step(0.125f);
  EXPECT_FLOAT_EQ(0.5f, agent->GetNextComputationTime());
  Step(0.125f);
  // The think at 0.625 is the first one past 0.5. The new time counts from that think and not from
  // the due time: 0.625 + 0.5 = 1.125.
  EXPECT_FLOAT_EQ(1.125f, agent->GetNextComputationTime());
}

TEST_F(FollowAgentTest, AStarvedTaskComputesOnlyWhenMoreThanOneSecondLate) {
  Nav::CFollowAgent* starved = MakeFollower(Nav::CVector(2, 0, 0), "<DistFromEntity>2</DistFromEntity>", 0);
  ASSERT_NE(nullptr, starved);
  struct Expected {
    float now;
    float next;
  };
  // Reset leaves -1: at 0 it is 1 s late (not more) and refused.
  const Expected timeline[] = {{0.0f, -1.0f}, {0.25f, 0.75f}, {1.5f, 0.75f}, {1.75f, 0.75f}, {2.0f, 2.5f}};
  float now = 0.0f;
  // With a limit of 0 calls only lateness lets the agent compute. At 0.25 it is 1.25 s past -1 and
  // computes, giving 0.75. At 1.5 it is 0.75 s late and at 1.75 exactly 1 s, both refused; at 2.0
  // it is 1.25 s late and gets 2.5.
  for (const Expected& e : timeline) {
    SCOPED_TRACE(e.now);
    // Runs up to the listed time; the Step after the loop is then the think at e.now, as a Step
    // thinks before it advances. Steps of 0.25 are exact in binary, so the comparison does not
    // drift.
    while (now < e.now) {
      Step(0.25f);
      now += 0.25f;
    }
    Step(0.25f);
    now += 0.25f;
    EXPECT_FLOAT_EQ(e.next, starved->GetNextComputationTime());
  }
}

TEST_F(FollowAgentTest, FollowDistanceZeroHeadsForTheTargetWithZeroGoalDistancesPutBack) {
  Nav::CFollowAgent* agent = MakeFollower(Nav::CVector(0.3f, 0, 0), "<DistFromEntity>0</DistFromEntity>");
  ASSERT_NE(nullptr, agent);
  const float goal = Finder()->GetGoalDistance();
  const float exit = Finder()->GetGoalExitDistance();
  // With the finder's usual goal distance a target 0.3 away would already count as reached, so the
  // HasReachedGoal check below only means something if this holds.
  ASSERT_GT(goal, 0.3f);
  Step(0.1f);
  EXPECT_TRUE(agent->IsHeadingToTarget());
  EXPECT_FLOAT_EQ(0.3f, agent->GetDestination().GetPoint().x);
  // With goal distance 0 the target 0.3 away is not reached yet.
  EXPECT_FALSE(Finder()->HasReachedGoal());
  EXPECT_FLOAT_EQ(goal, Finder()->GetGoalDistance());
  EXPECT_FLOAT_EQ(exit, Finder()->GetGoalExitDistance());
}

TEST_F(FollowAgentTest, ALockedFollowPointMakesItHeadForTheTarget) {
  struct Case {
    const char* name;
    bool lockedByOther;
    bool lockedBySelf;
  };
  const Case cases[] = {{"free", false, false}, {"other", true, false}, {"own", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Target at (2, 0, 2) facing +z; the follow point is 2 ahead: (2, 0, 4).
    Nav::CFollowAgent* agent = MakeFollower(Nav::CVector(2, 0, 2), "<DistFromEntity>2</DistFromEntity>");
    // Every case makes its own world, so a lock of the case before does not carry over.
    ASSERT_NE(nullptr, agent);
    const Nav::CVector followPoint(2, 0, 4);
    if (c.lockedByOther) Locks()->Lock(m_target, Nav::CVector(2.2f, 0, 4), 10.0f);
    // The lock lies 0.2 beside the follow point, so closeness counts and not equality. The
    // follower's own lock turns it away just like that of another entity.
    if (c.lockedBySelf) Locks()->Lock(m_follower, Nav::CVector(2.2f, 0, 4), 10.0f);
    Step(0.1f);
    // The target is sqrt(8), about 2.83 m, from the origin, which is below 1.5 x 2 = 3.
    ASSERT_TRUE(agent->IsCloseMode());
    const bool locked = c.lockedByOther || c.lockedBySelf;
    EXPECT_EQ(locked, agent->IsHeadingToTarget());
    const Nav::CVector expected = locked ? Nav::CVector(2, 0, 2) : followPoint;
    EXPECT_NEAR(expected.x, agent->GetDestination().GetPoint().x, 1e-4f);
    EXPECT_NEAR(expected.z, agent->GetDestination().GetPoint().z, 1e-4f);
    if (!locked) {
      // A free follow point is locked by the think itself, in the follower's name.
      Nav::CPointLock* lock = Locks()->BeginQuery(followPoint, 0.0001f);
      ASSERT_NE(nullptr, lock);
      EXPECT_EQ(m_follower, lock->owner);
    }
  }
}

TEST_F(FollowAgentTest, ATargetOffTheGraphIsFollowedToItsNearestVertexUntilReachable) {
  Nav::CFollowAgent* agent = MakeFollower(Nav::CVector(2, 0, 0), "<DistFromEntity>0</DistFromEntity>");
  ASSERT_NE(nullptr, agent);
  // Swaps in a reachability test that goes by sight, so that s_blocked decides below whether the
  // target can be reached.
  static_cast<Nav::CPathFinder*>(Finder())->canGo = Nav::CCanGoToMap::Find("VisibleGo");
  Step(0.1f);
  // The target walks off the grid's edge behind a wall.
  s_blocked = [](const PathTestSight& sight) { return (sight.from.x > 10.5f) != (sight.to.x > 10.5f); };
  // The sights blocked are those that cross x = 10.5: the last vertices at x = 10 are on the near
  // side and the target at 11 is on the far side.
  m_target->Place(Nav::CVector(11, 0, 0));
  // This Step thinks at 0.1, before the computation due at 0.5; the following one thinks at 0.7
  // and computes with the target's new place.
  Step(0.6f);
  Step(0.6f);
  EXPECT_FLOAT_EQ(10.0f, agent->GetDestination().GetPoint().x);
  ASSERT_NE(nullptr, agent->GetDestinationVertex());
  EXPECT_FLOAT_EQ(10.0f, agent->GetDestinationVertex()->GetPosition().x);
  // The wall goes: the next computation heads for the target itself, even
  // though the target has not moved.
  s_blocked = [](const PathTestSight&) { return false; };
  Step(0.6f);
  EXPECT_FLOAT_EQ(11.0f, agent->GetDestination().GetPoint().x);
  EXPECT_TRUE(agent->IsHeadingToTarget());
}

TEST_F(FollowAgentTest, TheSameTargetAgainChangesNothing) {
  Nav::CFollowAgent* agent = MakeFollower(Nav::CVector(2, 0, 0), "<DistFromEntity>2</DistFromEntity>");
  ASSERT_NE(nullptr, agent);
  Step(0.1f);
  const float next = agent->GetNextComputationTime();
  // Moved away first, so that a new recording would show as 5 instead of 2.
  m_target->Place(Nav::CVector(5, 0, 0));
  agent->SetTargetEntity(m_target);
  EXPECT_FLOAT_EQ(next, agent->GetNextComputationTime());
  EXPECT_FLOAT_EQ(2.0f, agent->GetRecordedTargetPosition().x);
  // Another target is recorded and computed at the next Think.
  PathTestEntity* other = AddAgentEntity("other", Nav::CVector(6, 0, 0), "");
  ASSERT_NE(nullptr, other);
  agent->SetTargetEntity(other);
  EXPECT_FLOAT_EQ(6.0f, agent->GetRecordedTargetPosition().x);
  // A time this far in the past makes the agent more than 1 s late at any clock, so its next think
  // computes even if the task is refused.
  EXPECT_LT(agent->GetNextComputationTime(), -1e30f);
}

}  // namespace
