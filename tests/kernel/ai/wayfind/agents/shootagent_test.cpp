// The shoot agent on a small world: a flat path finder on an open grid,
// the entity-info manager's entity grid for the allies near the line of
// fire, the test line of sight as the only obstacle, and the agent's two
// aperiodic tasks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "kernel/ai/wayfind/agents/shootagent.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/random.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/pathfinding/agentgeometry.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/agents/agenttestkit.h"

namespace {

// Drives one shoot agent against a target entity and checks when it approaches, looks for a side
// step, waits and fires. MakeShootWorld must come first, then MakeShooter, which adds target and
// shooter, sets up the agent with keys such as these and makes it active on the shooter's brain.
// Each Step then runs a frame, after which the tests read the agent's state and the order left in
// the shoot attribute. Entities are frozen and moved with Place, so every distance is known. A
// blocking function decides which sights fail, which controls the allies seen and the side steps
// accepted.
const char* const kShootDefaultKeys =
    "<GunRange>10</GunRange><TargetEntity>target</TargetEntity><SideStepSize>1</SideStepSize>"
    "<NumTestedSideSteps>4</NumTestedSideSteps>";

// Owns the agent under test, while the brain only points to it. That is why the agent has to be
// released before its world is replaced or torn down.
class ShootAgentTest : public AgentWorldTest {
protected:
  void SetUp() override {
    AgentWorldTest::SetUp();
    // Chosen before any entity is made, because the shoot agent's Init fails on an action without
    // the shoot attribute.
    PathTestAction::s_attributes = {&Nav::g_CActionRotateRecord, &Nav::g_CActionSpeedRecord,
                                    &Nav::g_CActionShootRecord};
  }
  // A 21 x 21 open grid with the entity-info manager, the point locks and
  // the shoot agent's tasks (their call limits given).
  Nav::CWorld* MakeShootWorld(int canFireCalls = 1000, int sideStepCalls = 1000, const char* tpf = "0") {
    PutFile("shootgrid.bin", SpatialGraphVersion1(BlockedGrid(21, 21, {})));
    const std::string xml = WorldXml(
        "<Services><Service Name=\"Graphs\"><Class>CGraphManager</Class><AstarMemory>8192</AstarMemory>"
        "<Graph>grid<RawData>shootgrid.bin</RawData></Graph></Service>"
        "<Service Name=\"Locks\"><Class>CPointLockManager</Class></Service>"
        "<Service Name=\"Perception\"><Class>CEntityInfoManager</Class><EntityInfos/><Profiles/></Service>"
        "</Services><GlobalServices><Service>Graphs</Service><Service>Locks</Service><Service>Perception"
        "</Service></GlobalServices>"
        "<TimeMgt><Aperiodic Name=\"CPathFinder::FindNextMove::ASTAR\"/>" + AgentTask("CEntityInfoManager::Update") +
        "<Periodic Name=\"CPathFinder::FindNextMove::NewSubGoal\"><Period>0</Period></Periodic>"
        "<Periodic Name=\"CPathFinder::FindNextMove::Goto\"><Period>0</Period></Periodic>" +
            AgentTask("CShootAgent::CanFire", canFireCalls) +
            AgentTask("CShootAgent::FindValidSideStep", sideStepCalls) + "</TimeMgt>",
        tpf, "32", "1");
    m_world = MakeWorld(xml);
    if (m_world) Wayfind::SetCurrentWorld(m_world);
    return m_world;
  }
  // A frozen entity with a path finder and no agent, on the team side
  // (none for -1).
  PathTestEntity* AddFighter(const char* name, const Nav::CVector& position, int team) {
    PathTestEntity* entity = AddAgentEntity(name, position, "");
    if (!entity) return nullptr;
    entity->frozen = true;
    // Without a team the attribute is not created at all, which differs from having a side of some
    // other value: the agent treats an entity with no side as an ally.
    if (team != -1) {
      Nav::CEntityAttribute* side = entity->CreateAttribute(&Nav::g_CEntityTeamSideRecord);
      if (side) static_cast<Nav::CEntityTeamSide*>(side)->SetValue(team);
    }
    return entity;
  }
  // The shooter at (5, 0, 5) on team 1 with a shoot agent of those keys,
  // made active on its brain; the target on team 2.
  Nav::CShootAgent* MakeShooter(const Nav::CVector& targetAt, const std::string& keys = kShootDefaultKeys) {
    m_target = AddFighter("target", targetAt, 2);
    m_shooter = AddFighter("shooter", Nav::CVector(5, 0, 5), 1);
    if (!m_target || !m_shooter) return nullptr;
    // The agent is built on the shooter's brain and not from the entity's own definition, which
    // AddFighter leaves empty.
    m_agent.reset(new Nav::CShootAgent(m_shooter->GetBrain()));
    if (!m_agent->Init(LoadDefinition("<Agent>" + keys + "</Agent>"))) return nullptr;
    // Has to follow Init, which ends with Reset and so leaves the agent without a target.
    m_agent->SetTargetEntity(m_target);
    BrainOf(m_shooter)->active = m_agent.get();
    return m_agent.get();
  }
  // Null when the agent gave no shoot order in the last frame. The pointer leads into the
  // attribute itself, so fetch it again after each Step.
  const Nav::CShootOrder* ShootOrder() const {
    const Nav::CActionShoot* shoot =
        static_cast<const Nav::CActionShoot*>(m_agent->GetAction()->GetAttribute(&Nav::g_CActionShootRecord, true));
    return shoot && shoot->IsSet() ? &shoot->GetValue() : nullptr;
  }
  void TearDown() override {
    // Released first, since the agent refers to the brain of an entity in the world that the base
    // class takes down.
    m_agent.reset();
    AgentWorldTest::TearDown();
  }

  PathTestEntity* m_shooter = nullptr;
  PathTestEntity* m_target = nullptr;
  std::unique_ptr<Nav::CShootAgent> m_agent;
};

// Compares x and z only, so the height at which a sight ends does not matter. Exact equality works
// because the sights end at positions the tests placed themselves.
bool ShootSightEndsAt(const PathTestSight& sight, const Nav::CVector& point) {
  return sight.to.x == point.x && sight.to.z == point.z;
}

TEST_F(ShootAgentTest, ATargetBeyondRangeIsApproachedThenChosenAndShotWhenClear) {
  ASSERT_NE(nullptr, MakeShootWorld());
  // The shooter stands at z 5, so the target at 17 is 12 away with a gun range of 10. Later it is
  // placed at 13 and at 12, which is 8 and then 7 away, on either side of 0.75 x 10 = 7.5.
  Nav::CShootAgent* agent = MakeShooter(Nav::CVector(5, 0, 17));
  ASSERT_NE(nullptr, agent);
  EXPECT_EQ(m_target, agent->GetTargetEntity());
  Step(0.1f);
  EXPECT_EQ(Nav::CShootAgent::kApproaching, agent->GetState());
  EXPECT_FLOAT_EQ(17.0f, agent->GetMoveDestination().z);
  EXPECT_TRUE(BrainOf(m_shooter)->lastAnswer);
  // Inside range but not yet within 0.75 of it: still approaching.
  m_target->Place(Nav::CVector(5, 0, 13));
  Step(0.1f);
  EXPECT_EQ(Nav::CShootAgent::kApproaching, agent->GetState());
  // A clear line within range is not enough to stop: the approach goes on until the target is
  // within 7.5.
  EXPECT_TRUE(agent->GetCanFire());
  // Within 7.5: choosing (the first side step is taken at once), and the
  // next update with a clear line shoots.
  m_target->Place(Nav::CVector(5, 0, 12));
  Step(0.1f);
  // Either state is right here, as the first candidate may be tested and accepted within the same
  // update.
  EXPECT_TRUE(agent->GetState() == Nav::CShootAgent::kChoosing ||
              agent->GetState() == Nav::CShootAgent::kMovingToSideStep);
  for (int i = 0; i < 6 && agent->GetState() != Nav::CShootAgent::kShooting; ++i) Step(0.1f);
  ASSERT_EQ(Nav::CShootAgent::kShooting, agent->GetState());
  const Nav::CShootOrder* order = ShootOrder();
  ASSERT_NE(nullptr, order);
  EXPECT_TRUE(order->fire);
  EXPECT_FLOAT_EQ(12.0f, order->aimedPoint.z);
  // Shooter and target share x 5, so the aim is straight along z.
  EXPECT_NEAR(1.0f, order->direction.z, 1e-5f);
  // Every line test went through the line of sight; the ray cast, which
  // writes its hit point, was never called.
  EXPECT_EQ(0, s_rayCasts);
  EXPECT_FALSE(s_sights.empty());
}

TEST_F(ShootAgentTest, AFriendlyVisibleAllyInAZeroConeBlocksTheLineOfFire) {
  struct Case {
    const char* name;
    int team;
    int userValue;
    bool hidden;
    bool clear;
  };
  // The ally stands at z 8, straight between shooter and target. It blocks only when marked with
  // user value 1, seen, and on the same team or on none.
  const Case cases[] = {
      {"friend marked", 1, 1, false, false},
      {"friend unmarked", 1, 2, false, true},
      {"enemy marked", 3, 1, false, true},
      {"friend marked but unseen", 1, 1, true, true},
      {"no side marked", -1, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, MakeShootWorld());
    Nav::CShootAgent* agent = MakeShooter(Nav::CVector(5, 0, 12));
    ASSERT_NE(nullptr, agent);
    PathTestEntity* ally = AddFighter("ally", Nav::CVector(5, 0, 8), c.team);
    ASSERT_NE(nullptr, ally);
    ally->SetUserValue(c.userValue);
    // Static, so that the lambda below can read it without a capture. The far point of -100
    // matches no entity, so in the other cases no sight is blocked.
    static Nav::CVector s_hiddenAt;
    s_hiddenAt = c.hidden ? ally->GetPosition() : Nav::CVector(-100, 0, -100);
    s_blocked = [](const PathTestSight& sight) { return ShootSightEndsAt(sight, s_hiddenAt); };
    Step(0.1f);
    EXPECT_EQ(c.clear, agent->GetCanFire());
    const bool listed = agent->GetAllies()->Find(ally) != agent->GetAllies()->End();
    // Being listed is not the same as blocking: the unmarked friend is listed and the line still
    // counts as clear. Only the enemy and the unseen friend stay off the list.
    EXPECT_EQ(c.team != 3 && !c.hidden, listed);
    // The next round makes a new world, so the agent must let go of the shooter's brain in this
    // one first.
    m_agent.reset();
  }
}

TEST_F(ShootAgentTest, RiskLimitsAndAnAllyBesideTheMuzzle) {
  ASSERT_NE(nullptr, MakeShootWorld());
  Nav::CShootAgent* agent =
      MakeShooter(Nav::CVector(5, 0, 15), std::string(kShootDefaultKeys) + "<DangerousConeAngle>10</DangerousConeAngle>");
  ASSERT_NE(nullptr, agent);
  // Values outside [0, 1] are ignored.
  agent->SetMaxAcceptableFriendlyFireRisk(1.5f);
  agent->SetMaxAcceptableFriendlyFireRisk(-0.5f);
  EXPECT_FLOAT_EQ(0.35f, agent->GetMaxAcceptableFriendlyFireRisk());
  // An ally well off the line barely touches the cone's edge.
  PathTestEntity* ally = AddFighter("ally", Nav::CVector(6.0f, 0, 12), 1);
  ASSERT_NE(nullptr, ally);
  ally->SetUserValue(1);
  Step(0.1f);
  ASSERT_TRUE(agent->IsValid());
  const Nav::CVector forward(0, 0, 1);
  // Gathers the allies that the CanFire calls below judge. It is called again after each Place, so
  // that the list fits the ally's new position.
  agent->FindAlliesInLineOfFire();
  ASSERT_EQ(1u, agent->GetAllies()->GetCount());
  // The cone at that distance: radius tan 10 x 7, the ally's disc 0.85.
  const float coneRadius = std::tan(10.0f * Nav::kDegreesToRadians) * 7.0f;
  // The risk is the share of the cone's cross-section covered by the ally's disc. Here the cone's
  // radius is about 1.23, the disc's 0.85 and their centres are 1 apart, which gives roughly 0.28.
  const float expected = Nav::DiscOverlapArea(1.0f, coneRadius, 0.85f) / (3.1415927f * coneRadius * coneRadius);
  ASSERT_TRUE(Nav::IsBoxInCone(ally, agent->GetGunPosition(), forward, 10.0f, 10.0f));
  // Keeps the limits 0.001 either side of the risk within [0, 1]. A limit outside would be ignored
  // by the setter and leave the one before in force.
  ASSERT_GT(expected, 0.01f);
  ASSERT_LT(expected, 0.99f);
  // Clear only while the acceptable risk is above the ally's; 0 accepts none.
  const float limits[] = {0.0f, expected - 0.001f, expected + 0.001f, 1.0f};
  const bool clear[] = {false, false, true, true};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(limits[i]);
    agent->SetMaxAcceptableFriendlyFireRisk(limits[i]);
    EXPECT_EQ(clear[i], agent->CanFire(forward));
  }

  // Beside the muzzle the cone has no width: risk 1, never 0/0.
  ally->Place(Nav::CVector(5, 0, 5));
  agent->FindAlliesInLineOfFire();
  ASSERT_EQ(1u, agent->GetAllies()->GetCount());
  agent->SetMaxAcceptableFriendlyFireRisk(1.0f);
  // The limit must be greater than the risk, not equal to it, so even the highest limit of 1
  // refuses an ally at risk 1.
  EXPECT_FALSE(agent->CanFire(forward));

  // A limit of 0 risks no ally, yet fires when none is at risk: with the
  // ally well away from the line of fire.
  agent->SetMaxAcceptableFriendlyFireRisk(0.0f);
  // Now 7 to the side and only 1 ahead, where the cone is less than 0.2 wide to each side.
  ally->Place(Nav::CVector(12, 0, 6));
  agent->FindAlliesInLineOfFire();
  ASSERT_FALSE(Nav::IsBoxInCone(ally, agent->GetGunPosition(), forward, 10.0f, 10.0f));
  EXPECT_TRUE(agent->CanFire(forward));
}

TEST_F(ShootAgentTest, LineOfFireChecksWaitTheirIntervalAndTheirTaskUnlessLate) {
  // Budgeted frames of 1/8 s: a task of no calls is refused, one of many
  // allowed. Expected next check after each frame (dates 0, 0.125, ...).
  struct Case {
    int calls;
    float next[6];
  };
  // A check sets the next one 0.2 s after its own date. With calls allowed, the checks fall on the
  // first frame at or past that date: 0, 0.25 and 0.5. With none allowed, the check due at 0.2 is
  // still refused at 0.5, being 0.3 s late, and forced at 0.625, being 0.425 s late. A new agent's
  // next check is at -1, which makes the one at date 0 late as well.
  const Case cases[] = {
      // Never checked: late, checked whatever the budget; due at 0.25 but
      // refused until more than 0.4 s late (0.625).
      {0, {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.825f}},
      {1000, {0.2f, 0.2f, 0.45f, 0.45f, 0.7f, 0.7f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
    ASSERT_NE(nullptr, MakeShootWorld(c.calls, 1000, "1000"));
    Nav::CShootAgent* agent = MakeShooter(Nav::CVector(5, 0, 12));
    ASSERT_NE(nullptr, agent);
    for (int frame = 0; frame < 6; ++frame) {
      Step(0.125f);
      // Eighths of a second are exact in a float, so the dates carry no rounding that could move a
      // check to another frame.
      EXPECT_FLOAT_EQ(0.125f * static_cast<float>(frame), Nav::GetCurrentTimeManager()->GetCurrentDate());
      EXPECT_FLOAT_EQ(c.next[frame], agent->GetNextLineOfFireCheck()) << frame;
    }
    // Lets the agent go before the next round replaces its world.
    m_agent.reset();
  }
}

TEST_F(ShootAgentTest, AllSideStepsRejectedWaitOneSecondThenChooseAgain) {
  ASSERT_NE(nullptr, MakeShootWorld());
  Nav::CShootAgent* agent = MakeShooter(Nav::CVector(5, 0, 12));
  ASSERT_NE(nullptr, agent);
  PathTestEntity* ally = AddFighter("ally", Nav::CVector(5, 0, 8), 1);
  ASSERT_NE(nullptr, ally);
  ally->SetUserValue(1);
  // Only the shooter's own place sees anything.
  s_blocked = [](const PathTestSight& sight) { return sight.from.x != 5.0f || sight.from.z != 5.0f; };
  Step(0.1f);
  EXPECT_FALSE(agent->GetCanFire());
  EXPECT_EQ(Nav::CShootAgent::kChoosing, agent->GetState());
  // Alternating sides at growing distance, one tested per run.
  const Nav::CVarList<Nav::CVector>* candidates = agent->GetSideStepCandidates();
  ASSERT_EQ(4u, candidates->GetCount());
  // With a side step size of 1 the candidates lie at 5 + 1, 5 - 1, 5 + 2 and 5 - 2, in the order
  // they are tested.
  const float expectedX[] = {6, 4, 7, 3};
  int i = 0;
  for (Nav::CVarList<Nav::CVector>::CIterator it = candidates->Begin(); !it.IsEnd(); ++it, ++i) {
    EXPECT_FLOAT_EQ(expectedX[i], (*it).x);
    EXPECT_FLOAT_EQ(5.0f, (*it).z);
  }
  // The update that lists the candidates also tests the first of them, so four candidates take
  // four frames in all.
  EXPECT_EQ(1, agent->GetTestedSideSteps());
  Step(0.1f);
  Step(0.1f);
  EXPECT_EQ(3, agent->GetTestedSideSteps());
  EXPECT_EQ(Nav::CShootAgent::kChoosing, agent->GetState());
  Step(0.1f);
  EXPECT_FALSE(agent->HasFoundSideStep());
  ASSERT_EQ(Nav::CShootAgent::kWaiting, agent->GetState());
  const float end = agent->GetEndOfWaiting();
  // The wait is counted from the frame that rejected the last candidate.
  EXPECT_FLOAT_EQ(Nav::GetCurrentTimeManager()->GetCurrentDate() + 1.0f, end);
  // The waiting frames face the target without firing.
  Step(0.1f);
  const Nav::CShootOrder* order = ShootOrder();
  ASSERT_NE(nullptr, order);
  EXPECT_FALSE(order->fire);
  // With the frame above these make nine of 0.1 s, still short of the full second. The longer
  // frame that follows ends the wait.
  for (int frame = 0; frame < 8; ++frame) Step(0.1f);
  EXPECT_EQ(Nav::CShootAgent::kWaiting, agent->GetState());
  Step(0.2f);
  EXPECT_EQ(Nav::CShootAgent::kChoosing, agent->GetState());
  // A new choice starts from the first candidate again instead of going on from the old count.
  EXPECT_EQ(1, agent->GetTestedSideSteps());
}

TEST_F(ShootAgentTest, AReachedSideStepShootsAfterAnImmediateCheck) {
  ASSERT_NE(nullptr, MakeShootWorld());
  Nav::CShootAgent* agent = MakeShooter(Nav::CVector(5, 0, 12));
  ASSERT_NE(nullptr, agent);
  PathTestEntity* ally = AddFighter("ally", Nav::CVector(5, 0, 8), 1);
  ASSERT_NE(nullptr, ally);
  ally->SetUserValue(1);
  Step(0.1f);
  ASSERT_EQ(Nav::CShootAgent::kMovingToSideStep, agent->GetState());
  EXPECT_TRUE(agent->HasFoundSideStep());
  // The first candidate is good enough: from x 6 the line to the target passes the ally's z 8 at
  // about x 5.57, while the ally stands at x 5.
  EXPECT_FLOAT_EQ(6.0f, agent->GetChosenSideStep().x);
  Nav::CPointLockManager* locks =
      static_cast<Nav::CPointLockManager*>(m_world->GetService(&Nav::g_CPointLockManagerRecord));
  // The chosen place is locked in the shooter's name as soon as the move begins. The tiny radius
  // finds only a lock at that very point.
  Nav::CPointLock* lock = locks->BeginQuery(agent->GetChosenSideStep(), 0.0001f);
  ASSERT_NE(nullptr, lock);
  EXPECT_EQ(m_shooter, lock->owner);
  // Arrived: shooting, and the line is checked at the next update.
  m_shooter->Place(agent->GetChosenSideStep());
  for (int i = 0; i < 3 && agent->GetState() == Nav::CShootAgent::kMovingToSideStep; ++i) Step(0.1f);
  ASSERT_EQ(Nav::CShootAgent::kShooting, agent->GetState());
  // A next check of 0 is already past, so the line is tested anew from the side step and not
  // judged by the result from the old place. The following update then returns to the usual 0.2 s
  // interval.
  EXPECT_FLOAT_EQ(0.0f, agent->GetNextLineOfFireCheck());
  Step(0.1f);
  EXPECT_FLOAT_EQ(Nav::GetCurrentTimeManager()->GetCurrentDate() + 0.2f, agent->GetNextLineOfFireCheck());
  EXPECT_TRUE(agent->GetCanFire());
  EXPECT_EQ(Nav::CShootAgent::kShooting, agent->GetState());
  const Nav::CShootOrder* order = ShootOrder();
  ASSERT_NE(nullptr, order);
  EXPECT_TRUE(order->fire);
}

TEST_F(ShootAgentTest, FireDirectionsDrawTheirOffsetsWithinTheInaccuracy) {
  ASSERT_NE(nullptr, MakeShootWorld());
  Nav::CShootAgent* agent =
      MakeShooter(Nav::CVector(5, 0, 12), std::string(kShootDefaultKeys) + "<MaxInaccuracy>5</MaxInaccuracy>");
  ASSERT_NE(nullptr, agent);
  // Side steps and line checks are over before the seeds are set, so only the shot's own offsets
  // are compared below.
  for (int i = 0; i < 10 && agent->GetState() != Nav::CShootAgent::kShooting; ++i) Step(0.1f);
  ASSERT_EQ(Nav::CShootAgent::kShooting, agent->GetState());
  for (uint32_t seed : {1u, 77u, 4242u}) {
    SCOPED_TRACE(seed);
    Nav::SeedKernelRandom(seed);
    // The order of the draws matters: yaw takes the first and pitch the second. Seeding again with
    // the same value makes the agent draw these two numbers in the next Step, provided nothing
    // else in that frame draws before it.
    const float yawDraw = static_cast<float>(Nav::KernelRandom());
    const float pitchDraw = static_cast<float>(Nav::KernelRandom());
    Nav::SeedKernelRandom(seed);
    Step(0.1f);
    const Nav::CShootOrder* order = ShootOrder();
    ASSERT_NE(nullptr, order);
    ASSERT_TRUE(order->fire);
    Nav::CAngles expected;
    // Maps a draw from 0 to 32767 onto -5 to 5: 0 gives -5 and 32767 gives 5. The straight aim
    // along z has yaw and pitch 0, so the offsets are the whole angle.
    expected.yaw = yawDraw * 10.0f / 32767.0f - 5.0f;
    expected.pitch = pitchDraw * 10.0f / 32767.0f - 5.0f;
    Nav::CVector direction;
    Nav::AnglesToDirection(expected, direction);
    EXPECT_NEAR(direction.x, order->direction.x, 1e-5f);
    EXPECT_NEAR(direction.y, order->direction.y, 1e-5f);
    EXPECT_NEAR(direction.z, order->direction.z, 1e-5f);
    Nav::CAngles fired;
    Nav::DirectionToAngles(order->direction, fired);
    // The small allowance covers rounding on the way from angles to a direction and back.
    EXPECT_LE(std::fabs(fired.yaw), 5.0f + 1e-3f);
    EXPECT_LE(std::fabs(fired.pitch), 5.0f + 1e-3f);
  }
}

TEST_F(ShootAgentTest, KeysAttributesTasksAndTheTargetSetter) {
  ASSERT_NE(nullptr, MakeShootWorld());
  Nav::CShootAgent* agent = MakeShooter(Nav::CVector(5, 0, 12),
                                        std::string(kShootDefaultKeys) +
                                            "<MaxHandledAllies>258</MaxHandledAllies><Speed/>"
                                            "<MaxAcceptableFriendlyFireRisk>2</MaxAcceptableFriendlyFireRisk>");
  ASSERT_NE(nullptr, agent);
  // Only the low 8 bits of the value are kept: 258 - 256 = 2.
  EXPECT_EQ(2, agent->GetMaxHandledAllies());
  EXPECT_EQ(4, agent->GetNumTestedSideSteps());
  // The key obeys the same range as the setter: 2 lies outside [0, 1], so the default of 0.35
  // stays.
  EXPECT_FLOAT_EQ(0.35f, agent->GetMaxAcceptableFriendlyFireRisk());
  EXPECT_FLOAT_EQ(10.0f, agent->GetGunRange());
  EXPECT_FLOAT_EQ(0.25f, agent->GetHalfSize());
  struct Case {
    const char* xml;
    bool ok;
  };
  // An empty value is refused for each key tried here except the risk, which keeps its default. A
  // key that starts with an underscore is passed over, while another unknown key makes Init fail.
  const Case cases[] = {
      {"<GunRange>3</GunRange>", true},         {"<GunRange/>", false},
      {"<DangerousConeAngle/>", false},         {"<TargetEntity>nobody</TargetEntity>", false},
      {"<MaxInaccuracy/>", false},              {"<LineOfFireCheckInterval/>", false},
      {"<SideStepSize/>", false},               {"<NumTestedSideSteps/>", false},
      {"<MaxHandledAllies/>", false},           {"<MaxAcceptableFriendlyFireRisk/>", true},
      {"<_Note/>", true},                       {"<Other>1</Other>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    // A new agent for each row, so no key carries over from one to the next. It is never made
    // active and so leaves the agent under test alone.
    Nav::CShootAgent fresh(m_shooter->GetBrain());
    EXPECT_EQ(c.ok, fresh.Init(LoadDefinition(std::string("<Agent>") + c.xml + "</Agent>")));
    // Init ends with Reset: no target until one is set.
    if (c.ok) {
      EXPECT_FALSE(fresh.IsValid());
    }
  }
  // Without the shoot attribute in the action, Init fails.
  PathTestAction::s_attributes = {&Nav::g_CActionRotateRecord, &Nav::g_CActionSpeedRecord};
  PathTestEntity* bare = AddFighter("bare", Nav::CVector(9, 0, 9), 1);
  ASSERT_NE(nullptr, bare);
  Nav::CShootAgent unarmed(bare->GetBrain());
  EXPECT_FALSE(unarmed.Init(LoadDefinition("<Agent></Agent>")));

  // The same target changes nothing; another starts over.
  Step(0.1f);
  const int32_t state = agent->GetState();
  // Waiting is also the state after starting over, so the checks below prove something only if the
  // agent has left it by now.
  ASSERT_NE(Nav::CShootAgent::kWaiting, state);
  agent->SetTargetEntity(m_target);
  EXPECT_EQ(state, agent->GetState());
  agent->SetTargetEntity(bare);
  EXPECT_EQ(bare, agent->GetTargetEntity());
  EXPECT_EQ(Nav::CShootAgent::kWaiting, agent->GetState());
  // Back to the value of an agent that has never checked, so the line to the new target is tested
  // late and at once. The old side steps were laid out for the old target and are dropped.
  EXPECT_FLOAT_EQ(-1.0f, agent->GetNextLineOfFireCheck());
  EXPECT_FALSE(agent->HasSideStepCandidates());
}

TEST_F(ShootAgentTest, WithoutItsTasksInitFails) {
  // Only the line-of-fire task is given; the side-step task is left out. One missing task is
  // enough for Init to fail, even though the action has the attributes the agent needs.
  ASSERT_NE(nullptr, MakeAgentWorld(BlockedGrid(3, 3, {}), "", AgentTask("CShootAgent::CanFire")));
  PathTestEntity* shooter = AddFighter("shooter", Nav::CVector(1, 0, 1), 1);
  ASSERT_NE(nullptr, shooter);
  Nav::CShootAgent agent(shooter->GetBrain());
  EXPECT_FALSE(agent.Init(LoadDefinition("<Agent></Agent>")));
  EXPECT_FALSE(agent.HasRequiredTasks());
}

}  // namespace
