// The path-way agent walking path ways read from "Wayfind Path Way" files
// on a line of graph vertices, and its point actions on a frozen entity.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/agents/pathway.h"
#include "kernel/ai/wayfind/agents/pathwayagent.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/agents/agenttestkit.h"
#include "tests/support/pathwaywriter.h"

namespace {

// Builds a one-row graph world with a looping or one-way path way and checks how the agent walks
// it, pauses, turns and finishes. MakeWayWorld writes the files and makes the world current;
// AddWalker then adds the entity whose agent the tests drive. The walking tests advance whole
// frames with Step and watch the agent's index and state. The turning tests freeze the entity, set
// its yaw by hand and call PerformPointAction directly, so that one call can be judged against the
// attributes it wrote in the action.
class PathWayAgentTest : public AgentWorldTest {
protected:
  // A 7 x 1 line of vertices (x 0..6) and a path-way service holding
  // "way" from the bytes.
  Nav::CWorld* MakeWayWorld(const std::string& bytes) {
    // Both files are put in place before MakeWorld, since the services in the XML name them as
    // their raw data.
    PutFile("wayline.bin", SpatialGraphVersion1(BlockedGrid(7, 1, {})));
    PutFile("way.pw", bytes);
    const std::string xml = WorldXml(
        "<Services><Service Name=\"Graphs\"><Class>CGraphManager</Class><AstarMemory>4096</AstarMemory>"
        "<Graph>grid<RawData>wayline.bin</RawData></Graph></Service>"
        "<Service Name=\"Locks\"><Class>CPointLockManager</Class></Service>"
        "<Service Name=\"Ways\"><Class>CPathWayManager</Class><PathWay Name=\"way\"><RawData>way.pw</RawData>"
        "</PathWay></Service></Services>"
        "<GlobalServices><Service>Graphs</Service><Service>Locks</Service><Service>Ways</Service>"
        "</GlobalServices>"
        "<TimeMgt><Aperiodic Name=\"CPathFinder::FindNextMove::ASTAR\"/>"
        "<Periodic Name=\"CPathFinder::FindNextMove::NewSubGoal\"><Period>0</Period></Periodic>"
        "<Periodic Name=\"CPathFinder::FindNextMove::Goto\"><Period>0</Period></Periodic></TimeMgt>",
        "0", "32", "1");
    m_world = MakeWorld(xml);
    // A world that could not be made is not set as current; the null returned here stops the test
    // at its ASSERT.
    if (m_world) Wayfind::SetCurrentWorld(m_world);
    return m_world;
  }
  // The keys are added after the path-way name, so a test gives only what differs. Gives null when
  // the entity or its agent could not be made; call it after MakeWayWorld, whose "way" the agent
  // names.
  Nav::CPathWayAgent* AddWalker(const Nav::CVector& position, const std::string& keys) {
    m_walker = AddAgentEntity("walker", position,
                              "<Agent><Class>CPathWayAgent</Class><PathWayName>way</PathWayName>" + keys + "</Agent>");
    return m_walker ? static_cast<Nav::CPathWayAgent*>(BrainOf(m_walker)->GetAgent(&Nav::g_CPathWayAgentRecord))
                    : nullptr;
  }
  float Now() const { return Nav::GetCurrentTimeManager()->GetCurrentDate(); }
  const Nav::CActionRotate* Rotate(Nav::CPathWayAgent* agent) const {
    // The cast is sound only because the record asked for belongs to the class cast to; change
    // both together.
    return static_cast<const Nav::CActionRotate*>(agent->GetAction()->GetAttribute(&Nav::g_CActionRotateRecord, true));
  }
  const Nav::CActionSpeed* Speed(Nav::CPathWayAgent* agent) const {
    return static_cast<const Nav::CActionSpeed*>(agent->GetAction()->GetAttribute(&Nav::g_CActionSpeedRecord, true));
  }

  // The entity of the latest AddWalker call. A test that makes several worlds must add a new
  // walker after each before using it.
  PathTestEntity* m_walker = nullptr;
};

// The walker starts at x 2, walks to 0 at speed 1, pauses 2.5 s, runs to 5 at speed 3 and walks
// back to 0 for the second pause. That is about 2 + 2.5 + 1.7 + 5 seconds, well inside the 200
// frames of 0.1 s; the loop stops at the fifth event.
TEST_F(PathWayAgentTest, TheExampleWayIsWalkedPausedRunAndLooped) {
  ASSERT_NE(nullptr, MakeWayWorld(
                         PathWayWriter(2, "Patro", true).Move(1, 0, 0, 0).Value(11, 2.5f).Move(2, 5, 0, 0).End().Bytes()));
  Nav::CPathWayAgent* agent = AddWalker(Nav::CVector(2, 0, 0), "<WalkSpeed>1</WalkSpeed><RunSpeed>3</RunSpeed>");
  ASSERT_NE(nullptr, agent);
  Nav::IPathFinder* finder = agent->GetPathFinder();
  // Event trace: (frame date, what happened).
  std::vector<std::string> events;
  // Kept from the frame before, so that a change of waypoint shows as a difference.
  uint32_t index = agent->GetPointIndex();
  bool pausing = false;
  float pauseStart = -1.0f;
  for (int frame = 0; frame < 200 && events.size() < 5; ++frame) {
    Step(0.1f);
    ASSERT_TRUE(BrainOf(m_walker)->lastAnswer) << frame;
    if (!pausing && agent->IsPausing()) {
      pausing = true;
      pauseStart = Now();
      // The end is fixed when the pause starts, as that frame's date plus the waypoint's 2.5 s.
      EXPECT_FLOAT_EQ(pauseStart + 2.5f, agent->GetPauseEnd());
      EXPECT_NEAR(0.0f, m_walker->GetPosition().x, 0.5f);
      events.push_back("pause");
    }
    if (pausing && !agent->IsPausing()) {
      pausing = false;
      // A pause can end only on a frame, so it may last up to one frame of 0.1 s longer than
      // asked. The small allowance below covers float rounding in the summed dates.
      EXPECT_GE(Now(), pauseStart + 2.5f - 1e-4f);
      EXPECT_LT(Now(), pauseStart + 2.6f);
      events.push_back("resume");
    }
    if (agent->IsPausing()) {
      // The pause holds the entity by an explicit speed of 0; an unset speed would not show that
      // the agent ordered a stop.
      ASSERT_TRUE(Speed(agent)->IsSet());
      EXPECT_FLOAT_EQ(0.0f, Speed(agent)->GetValue());
    }
    const bool moved = agent->GetPointIndex() != index;
    if (moved) {
      index = agent->GetPointIndex();
      // Adding 0.5 before the cut rounds to the nearest vertex, so stopping at 4.7 still reads as
      // x 5. This holds only for positions that are not negative, as on this line.
      const int x = static_cast<int>(m_walker->GetPosition().x + 0.5f);
      events.push_back("to " + std::to_string(index) + " x " + std::to_string(x));
    }
    // The speed of the waypoint's mode, from the first move towards it.
    if (!moved && !agent->IsPointReached() && !agent->IsPausing()) {
      // The frame on which the index changes is left out, as are reached and pausing frames: the
      // finder's speed is judged only while it is under way to the current waypoint.
      EXPECT_FLOAT_EQ(index == 0 ? 1.0f : 3.0f, finder->GetSpeed()) << frame;
    }
  }
  // "to 1 x 0" comes after "resume" because the index moves on only when the waypoint's action is
  // complete. The second "pause" shows that the loop performs the action of waypoint 0 again.
  const std::vector<std::string> expected = {"pause", "resume", "to 1 x 0", "to 0 x 5", "pause"};
  EXPECT_EQ(expected, events);
  EXPECT_FALSE(agent->IsFinished());
}

TEST_F(PathWayAgentTest, AWayThatDoesNotLoopFinishesAndThinksNoMore) {
  ASSERT_NE(nullptr, MakeWayWorld(PathWayWriter(2, "w", false).Move(1, 3, 0, 0).PointAction("pause").End().Bytes()));
  // Past the end starts at 0; "pause" without number completes at once.
  Nav::CPathWayAgent* agent = AddWalker(Nav::CVector(1, 0, 0), "<StartingPointIndex>4</StartingPointIndex>");
  ASSERT_NE(nullptr, agent);
  EXPECT_EQ(0u, agent->GetPointIndex());
  // The frame limit keeps a walker that never arrives from hanging the test; the ASSERT after the
  // loop reports it.
  for (int frame = 0; frame < 100 && !agent->IsFinished(); ++frame) Step(0.1f);
  ASSERT_TRUE(agent->IsFinished());
  EXPECT_NEAR(3.0f, m_walker->GetPosition().x, 0.5f);
  EXPECT_FALSE(agent->IsPausing());
  // Taken before both further frames, so that a leftover order from either one would show as
  // movement.
  const float here = m_walker->GetPosition().x;
  Step(0.1f);
  // A finished agent still answers true, but leaves speed and rotation unset instead of ordering a
  // stop.
  EXPECT_TRUE(BrainOf(m_walker)->lastAnswer);
  EXPECT_FALSE(Speed(agent)->IsSet());
  EXPECT_FALSE(Rotate(agent)->IsSet());
  Step(0.1f);
  EXPECT_FLOAT_EQ(here, m_walker->GetPosition().x);
  // Reset clears the finished state and goes back to waypoint 0, so the same agent can walk the
  // way again.
  agent->Reset();
  EXPECT_FALSE(agent->IsFinished());
  EXPECT_EQ(0u, agent->GetPointIndex());
}

TEST_F(PathWayAgentTest, RotateIsRelativeOrientAbsoluteBothDoneWithinThreeDegrees) {
  struct Case {
    const char* action;
    float startYaw;
    float target;
  };
  // Targets are brought into the range -180 to 180: 100 + 170 = 270 becomes -90, and 530 becomes
  // 170. At 1e30 taking away 360 leaves a float unchanged, so the wrap has to be a true remainder
  // and not repeated subtraction.
  const Case cases[] = {
      {"rotate 90", 30.0f, 120.0f},
      {"orient 90", 30.0f, 90.0f},
      {"rotate 170", 100.0f, -90.0f},
      {"orient 530", 0.0f, 170.0f},
      {"rotate 1e30", 0.0f, std::remainder(1e30f, 360.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ASSERT_NE(nullptr, MakeWayWorld(PathWayWriter(2, "w", true).Move(1, 1, 0, 0).PointAction(c.action).End().Bytes()));
    Nav::CPathWayAgent* agent = AddWalker(Nav::CVector(1, 0, 0), "");
    ASSERT_NE(nullptr, agent);
    // Frozen, so the yaw changes only where the test sets it.
    m_walker->frozen = true;
    m_walker->SetYaw(c.startYaw);
    // Cleared so that the rotation and speed read below come from this one call.
    agent->GetAction()->Reset();
    EXPECT_FALSE(agent->PerformPointAction(0));
    EXPECT_FLOAT_EQ(c.target, agent->GetTargetYaw());
    EXPECT_FLOAT_EQ(c.target, Rotate(agent)->GetValue());
    EXPECT_FLOAT_EQ(0.0f, Speed(agent)->GetValue());
    // The start yaw no longer counts once under way.
    m_walker->SetYaw(c.target - 3.5f);
    // At 3.5 degrees off the turn goes on. For "rotate 90" from 30 the yaw is now 116.5; adding 90
    // again would give 206.5, so an unchanged 120 shows that the target was kept from the first
    // call.
    EXPECT_FALSE(agent->PerformPointAction(0));
    EXPECT_FLOAT_EQ(c.target, agent->GetTargetYaw());
    m_walker->SetYaw(c.target - 2.5f);
    // At 2.5 degrees off the action completes, and both turning flags are cleared for the next
    // one.
    EXPECT_TRUE(agent->PerformPointAction(0));
    EXPECT_FALSE(agent->IsRotating() || agent->IsOrienting());
  }
}

TEST_F(PathWayAgentTest, ActionsThatCompleteAtOnceAndInitRules) {
  // A missing or non-finite number, an unknown keyword and an empty action all count as done, so
  // none of them can hold the walker at a waypoint for good.
  const char* const immediate[] = {"pause", "rotate inf", "orient nan", "wave 3", "", "rotate"};
  for (const char* action : immediate) {
    SCOPED_TRACE(action);
    ASSERT_NE(nullptr, MakeWayWorld(PathWayWriter(2, "w", true).Move(1, 1, 0, 0).PointAction(action).End().Bytes()));
    Nav::CPathWayAgent* agent = AddWalker(Nav::CVector(1, 0, 0), "");
    ASSERT_NE(nullptr, agent);
    EXPECT_TRUE(agent->PerformPointAction(0));
  }
  // A 63-character keyword parses whole and stays unknown.
  ASSERT_NE(nullptr, MakeWayWorld(PathWayWriter(2, "w", true)
                                      .Move(1, 1, 0, 0)
                                      .PointAction(std::string(58, 'p') + "pause 9")
                                      .End()
                                      .Bytes()));
  Nav::CPathWayAgent* agent = AddWalker(Nav::CVector(1, 0, 0), "");
  ASSERT_NE(nullptr, agent);
  EXPECT_TRUE(agent->PerformPointAction(0));
  // The keyword is 58 letters plus "pause". Matching only its tail would start a 9 second pause.
  EXPECT_FALSE(agent->IsPausing());

  struct Case {
    const char* keys;
    bool ok;
  };
  // The path-way name may be left out, but one that is empty or names no path way is refused.
  // Empty speeds are accepted, while an empty or negative starting index and an unknown key are
  // not.
  const Case cases[] = {
      {"<PathWayName>way</PathWayName>", true},
      {"<PathWayName>none</PathWayName>", false},
      {"<PathWayName/>", false},
      {"<StartingPointIndex>-1</StartingPointIndex>", false},
      {"<StartingPointIndex/>", false},
      {"<WalkSpeed/><RunSpeed/>", true},
      {"<Other/>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Nav::CPathWayAgent fresh(m_walker->GetBrain());
    EXPECT_EQ(c.ok, fresh.Init(LoadDefinition(std::string("<Agent>") + c.keys + "</Agent>")));
  }
  // Exactly one of speed and acceleration, one of rotate and steering.
  const std::vector<std::vector<const Nav::CActionAttributeClass*>> actions = {
      {&Nav::g_CActionSpeedRecord, &Nav::g_CActionAccelerationRecord, &Nav::g_CActionRotateRecord},
      {&Nav::g_CActionSpeedRecord, &Nav::g_CActionRotateRecord, &Nav::g_CActionSteeringRecord},
      {&Nav::g_CActionRotateRecord},
      {&Nav::g_CActionAccelerationRecord, &Nav::g_CActionSteeringRecord},
  };
  const bool accepted[] = {false, false, false, true};
  for (size_t i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(i);
    // Set before the entity is added, so that its action carries this row's attributes.
    PathTestAction::s_attributes = actions[i];
    PathTestEntity* other = AddAgentEntity(("other" + std::to_string(i)).c_str(), Nav::CVector(2, 0, 0), "");
    ASSERT_NE(nullptr, other);
    Nav::CPathWayAgent fresh(other->GetBrain());
    EXPECT_EQ(accepted[i], fresh.Init(LoadDefinition("<Agent><PathWayName>way</PathWayName></Agent>")));
  }
}

TEST_F(PathWayAgentTest, BrakingAndSteeringWhileTurning) {
  ASSERT_NE(nullptr, MakeWayWorld(PathWayWriter(2, "w", true).Move(1, 1, 0, 0).Value(12, -90.0f).End().Bytes()));
  // With acceleration and steering in place of speed and rotate, the agent cannot set a speed of 0
  // or a yaw; it must brake and steer towards them.
  PathTestAction::s_attributes = {&Nav::g_CActionAccelerationRecord, &Nav::g_CActionSteeringRecord};
  Nav::CPathWayAgent* agent = AddWalker(Nav::CVector(1, 0, 0), "");
  ASSERT_NE(nullptr, agent);
  m_walker->frozen = true;
  const Nav::CActionAcceleration* acceleration = static_cast<const Nav::CActionAcceleration*>(
      agent->GetAction()->GetAttribute(&Nav::g_CActionAccelerationRecord, true));
  const Nav::CActionSteering* steering =
      static_cast<const Nav::CActionSteering*>(agent->GetAction()->GetAttribute(&Nav::g_CActionSteeringRecord, true));
  struct Case {
    float speed;
    float yaw;
    float brake;
    float steer;
  };
  // Rest speed 0.05; the target is -90 from yaw 0, then -90 itself.
  const Case cases[] = {{1.0f, 0.0f, -1.0f, -1.0f}, {0.0f, -180.0f, 1.0f, 1.0f}, {0.05f, -100.0f, 0.0f, 1.0f}};
  m_walker->SetYaw(0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    m_walker->SetCurrentSpeed(c.speed);
    m_walker->SetYaw(c.yaw);
    agent->GetAction()->Reset();
    EXPECT_FALSE(agent->PerformPointAction(0));
    EXPECT_FLOAT_EQ(-90.0f, agent->GetTargetYaw());
    EXPECT_FLOAT_EQ(c.brake, acceleration->GetValue());
    EXPECT_FLOAT_EQ(c.steer, steering->GetValue());
  }
}

}  // namespace
