// The repulsor dynamic avoidance in both forms: its keys, which entities
// threaten and when their contact comes, the sidestep, the output table,
// the manoeuvre's time, and two movers passing.
#include "kernel/ai/wayfind/navmesh/repulsoravoidance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "tests/kernel/ai/wayfind/navmesh/gototestpathfinder.h"
#include "tests/kernel/ai/wayfind/pathfinding/pathfindertestkit.h"
#include "tests/support/hpfplainmodifiers.h"

namespace {

using Nav::CRepulsorDynamicAvoidance;
using Nav::CVector;

class RepulsorTest : public PathWorldTest {
protected:
  // Returns void because the fatal gtest assertions need a void function. The grid has an empty
  // list of blocked cells, so only other entities can make a mover turn aside.
  void MakeWorld() { ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 6, {}), "0")); }
  // A mover whose path finder has the repulsor with the extra keys, facing
  // +z (yaw 0) or -z (yaw 180) at its current speed.
  CRepulsorDynamicAvoidance* Repulsor(const char* name, const CVector& at, const std::string& keys = "",
                                      float speed = 0.0f, float yaw = 0.0f) {
    // The extra keys follow the class key, so a test can set or break a single parameter of the
    // repulsor. A refused definition shows up as a null return below.
    m_mover = AddMover(name, at, "<DynamicAvoidanceClass>CRepulsorDynamicAvoidance</DynamicAvoidanceClass>" + keys);
    Nav::CPathFinder* finder = m_mover ? PathFinderOf(m_mover) : nullptr;
    if (!finder) return nullptr;
    m_mover->Place(at, yaw);
    m_mover->SetCurrentSpeed(speed);
    // Keeps the mover at its place while Step advances the time, so the expected positions and
    // contact times stay exact although its current speed is not zero.
    m_mover->frozen = true;
    // The cast is unchecked. It holds because the class key above selected this type.
    return static_cast<CRepulsorDynamicAvoidance*>(finder->dynamicAvoidance);
  }
  // An entity without the repulsor: an obstacle or oncoming walker for the mover, and in the goto
  // tests also the mover itself.
  PathTestEntity* Other(const char* name, const CVector& at, float speed = 0.0f, float yaw = 0.0f) {
    PathTestEntity* other = AddMover(name, at, "");
    if (!other) return nullptr;
    other->Place(at, yaw);
    other->SetCurrentSpeed(speed);
    other->frozen = true;
    return other;
  }
  // Changes the entity's attribute only. A repulsor that already exists keeps its own width field,
  // so tests that need both set both.
  static void SetWidth(Nav::CEntity* entity, float width) {
    static_cast<Nav::CEntityWidth*>(entity->GetAttribute(&Nav::g_CEntityWidthRecord, true))->SetValue(width);
  }

  // The mover of the latest Repulsor call. Each call overwrites it, even when the result is null.
  PathTestEntity* m_mover = nullptr;
};

// ---- configuration

TEST_F(RepulsorTest, KeysAreStoredAsReadAndTheDetectionRadiusFollowsTheWidth) {
  MakeWorld();
  CRepulsorDynamicAvoidance* plain = Repulsor("plain", CVector(1, 0, 1));
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(&Nav::g_CRepulsorDynamicAvoidanceRecord, plain->GetClass());
  EXPECT_FLOAT_EQ(10.0f, plain->detectionRadius) << "10 OneMeter without the key";
  EXPECT_FLOAT_EQ(0.1f, plain->dynDelayTime);
  EXPECT_FLOAT_EQ(0.5f, plain->dynRatioAttrRep);
  EXPECT_FLOAT_EQ(-1.0f, plain->timeMinTrigger);
  EXPECT_FLOAT_EQ(10.0f, plain->timeMaxTrigger);
  EXPECT_FLOAT_EQ(0.25f, plain->verySlowSpeedFactor);
  // Infinity stands for no expected contact. It is also the value after an update that finds no
  // threat.
  EXPECT_TRUE(std::isinf(plain->earliestContact));
  EXPECT_TRUE(plain->CanGoStraight(CVector(9, 0, 9)) && plain->SetUp());
  // The lower-case first key shows that key names match without regard to case. The negative
  // factor is stored as read, like the ratio above 1.
  CRepulsorDynamicAvoidance* keyed = Repulsor(
      "keyed", CVector(2, 0, 1),
      "<dyndelaytime>0.4</dyndelaytime><DynRatioAttrRep>1.5</DynRatioAttrRep><SlowSpeedFactor>-2</SlowSpeedFactor>");
  ASSERT_NE(nullptr, keyed);
  EXPECT_FLOAT_EQ(0.4f, keyed->dynDelayTime);
  EXPECT_FLOAT_EQ(1.5f, keyed->dynRatioAttrRep) << "no range limits";
  EXPECT_FLOAT_EQ(-2.0f, keyed->slowSpeedFactor);
  // Width 0.6: ratio 5 gives 3 m.
  Nav::CData* ratio = LoadDefinition("<DetectionDistanceRatio>5</DetectionDistanceRatio>");
  // The width must be set before the key is read, since the radius is worked out at that moment: 5
  // x 0.6 = 3.
  keyed->width = 0.6f;
  EXPECT_TRUE(keyed->ReadParam(ratio));
  EXPECT_FLOAT_EQ(3.0f, keyed->detectionRadius);
  EXPECT_FALSE(keyed->ReadParam(LoadDefinition("<DynDelayTime/>"))) << "a key without a value";
  // The refused key left the earlier 0.4 in place.
  EXPECT_FLOAT_EQ(0.4f, keyed->dynDelayTime);
  EXPECT_FALSE(keyed->ReadParam(LoadDefinition("<Courtesy>1</Courtesy>"))) << "not a repulsor key";
  EXPECT_FALSE(keyed->ReadParam(LoadDefinition("<_note>x</_note>")));
  // One refused key costs the mover its whole path finder, which the helper reports as null.
  EXPECT_EQ(nullptr, Repulsor("refused", CVector(3, 0, 1), "<TimeMaxTrigger/>"));
}

TEST_F(RepulsorTest, AMoverWithoutWidthCountsOneMeter) {
  MakeWorld();
  ASSERT_NE(nullptr, Repulsor("mover", CVector(1, 0, 1)));
  SetWidth(m_mover, 0.0f);
  // The core takes the width when it is constructed, with 1 in place of 0. That is why the second
  // check builds a new core instead of asking this one again.
  Nav::CRepulsorCore core(m_mover);
  EXPECT_FLOAT_EQ(1.0f, core.width);
  SetWidth(m_mover, 0.7f);
  EXPECT_FLOAT_EQ(0.7f, Nav::CRepulsorCore(m_mover).width);
}

// ---- threats

TEST_F(RepulsorTest, ContactTimesDecideWhatThreatens) {
  MakeWorld();
  const float inf = std::numeric_limits<float>::infinity();
  // The mover (width 1) at z 1 faces +z at 1 m/s; the target is 15 m ahead
  // unless the row says otherwise.
  const struct {
    const char* what;
    float otherZ, otherSpeed, otherYaw, targetZ;
    bool triggered;
    float contact;
  } rows[] = {
      {"head-on 8 m apart, both at 1 m/s", 9, 1, 180, 16, true, 3.25f},
      {"standing 3 m ahead", 4, 0, 0, 16, true, 1.5f},
      {"behind, closing, farther than the width", -2, 3, 0, 16, false, inf},
      {"behind, closing, nearer than the width", 0.2f, 2, 0, 16, true, -0.7f},
      {"the contact comes after the target", 9, 1, 180, 3, false, inf},
      {"beyond TimeMaxTrigger", 5, 0.8f, 0, 16, false, inf},
      {"outside the detection radius", 11.5f, 5, 180, 16, false, inf},
  };
  int n = 0;
  // The rows without a trigger each fail for one reason. With the target 2 m ahead the mover
  // arrives after 2 s, before the contact at 3.25 s. At a closing speed of 0.2 m/s the contact
  // comes after (4 - 1.5) / 0.2 = 12.5 s, over the limit of 10. The last one is 10.5 m away,
  // outside the 10 m radius, though its contact would come after 1.5 s.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CRepulsorDynamicAvoidance* repulsor = Repulsor(("m" + std::to_string(n)).c_str(), CVector(1, 0, 1), "", 1.0f);
    ASSERT_NE(nullptr, repulsor);
    SetWidth(m_mover, 1.0f);
    // The repulsor was built before the attribute changed, so its own copy is set as well.
    repulsor->width = 1.0f;
    PathTestEntity* other = Other(("o" + std::to_string(n++)).c_str(), CVector(1, 0, row.otherZ), row.otherSpeed,
                                  row.otherYaw);
    ASSERT_NE(nullptr, other);
    SetWidth(other, 1.0f);
    // Movers of earlier rows stay in the world at the same spot. Accepting only names that begin
    // with "o" keeps them from counting as threats.
    repulsor->avoidanceFilter = [](Nav::CEntity*, Nav::CEntity* candidate) {
      return std::string(candidate->GetName()).rfind("o", 0) == 0;
    };
    repulsor->DetectThreats(CVector(1, 0, row.targetZ));
    EXPECT_EQ(row.triggered, repulsor->triggered);
    if (row.triggered) {
      EXPECT_NEAR(row.contact, repulsor->earliestContact, 1e-4f);
      ASSERT_EQ(1, repulsor->threatCount);
      EXPECT_EQ(other, repulsor->threats[0]);
    } else {
      EXPECT_TRUE(std::isinf(repulsor->earliestContact));
      EXPECT_EQ(0, repulsor->threatCount);
    }
    // The filter would accept this entity in the next row too, so it has to leave the world first.
    Wayfind::RemoveEntityFromWorld(m_world, other);
  }
}

TEST_F(RepulsorTest, SolveContactTimeCoversTheDegenerateCases) {
  float contact = 0.0f;
  // Standing still relative to each other: no contact.
  EXPECT_FALSE(Nav::CRepulsorCore::SolveContactTime(CVector(0, 0, 4), CVector(), 1.0f, &contact));
  // Passing 3 m to the side: never within 1.5.
  EXPECT_FALSE(Nav::CRepulsorCore::SolveContactTime(CVector(3, 0, 4), CVector(0, 0, -1), 1.0f, &contact));
  // From 4 m, closing at 2 m/s, the distance of 1.5 m is reached after (4 - 1.5) / 2 = 1.25 s.
  ASSERT_TRUE(Nav::CRepulsorCore::SolveContactTime(CVector(0, 0, 4), CVector(0, 0, -2), 1.0f, &contact));
  EXPECT_FLOAT_EQ(1.25f, contact);
}

TEST_F(RepulsorTest, AWalkerSidestepsTowardsTheRepulsionAndLaterUpdatesAreNeverUrgent) {
  MakeWorld();
  CRepulsorDynamicAvoidance* repulsor = Repulsor("walker", CVector(5, 0, 1), "<DynDelayTime>0.3</DynDelayTime>", 1.0f);
  ASSERT_NE(nullptr, repulsor);
  repulsor->width = 1.0f;
  // The speed of the move comes from the path finder, while the current speed given to the helper
  // serves the contact time.
  PathFinderOf(m_mover)->SetSpeed(1.0f);
  PathTestEntity* wall = Other("wall", CVector(5, 0, 4));
  ASSERT_NE(nullptr, wall);
  SetWidth(wall, 1.0f);
  const CVector target(5, 0, 12);
  Step(0.1f);
  Nav::Move move = {};
  repulsor->ComputeMove(target, move);
  ASSERT_TRUE(repulsor->triggered && repulsor->avoiding);
  // Straight ahead: a = (0, 0, 1), the sidestep (a.z, 0, -a.x) = (1, 0, 0).
  const float h = std::sqrt(0.5f);
  EXPECT_NEAR(h, repulsor->avoidDirection.x, 1e-5f);
  EXPECT_NEAR(0.0f, repulsor->avoidDirection.y, 1e-6f);
  EXPECT_NEAR(h, repulsor->avoidDirection.z, 1e-5f);
  EXPECT_NEAR(h, move.direction.x, 1e-5f) << "a mild turn (cos 0.707) and urgent: the blend at full speed";
  EXPECT_FLOAT_EQ(1.0f, move.speed);
  EXPECT_FLOAT_EQ(repulsor->Now() + 0.3f, repulsor->avoidUntil);
  // The wall leaves: the manoeuvre goes on, never urgent, straight at the
  // target at half speed, until its time is over.
  Wayfind::RemoveEntityFromWorld(m_world, wall);
  Step(0.1f);
  move = {};
  repulsor->ComputeMove(target, move);
  EXPECT_FALSE(repulsor->triggered);
  EXPECT_TRUE(std::isinf(repulsor->earliestContact));
  // With no contact ahead the update is not urgent, and the kept direction is still a mild turn,
  // so the speed is 1 x 0.5 and the move heads for the target.
  EXPECT_FLOAT_EQ(0.5f, move.speed);
  EXPECT_NEAR(1.0f, move.direction.z, 1e-6f);
  EXPECT_TRUE(repulsor->avoiding);
  // Now 0.35 s have passed since the trigger, more than the delay of 0.3 s. The end is checked
  // after the output, so this update still yields a move.
  Step(0.25f);
  repulsor->ComputeMove(target, move);
  EXPECT_FALSE(repulsor->avoiding) << "over after the output of the first late update";
  repulsor->Reset();
}

TEST_F(RepulsorTest, TheOutputTableSlowsSharpAndNonUrgentTurns) {
  MakeWorld();
  CRepulsorDynamicAvoidance* repulsor = Repulsor("m", CVector(5, 0, 1), "", 0.0f);
  ASSERT_NE(nullptr, repulsor);
  repulsor->speed = 2.0f;
  // The target lies straight along +z from the mover, so the z part of each unit direction below
  // is the cosine of its turn.
  const CVector target(5, 0, 9);
  const struct {
    CVector direction;
    float contact;
    float speed;
    bool straight;
  } rows[] = {
      {CVector(1, 0, 0), 1.0f, 0.5f, false},                    // sharp, urgent: 2 x 0.25
      {CVector(1, 0, 0), 7.0f, 1.0f, false},                    // sharp, not urgent: 2 x 0.5
      {CVector(0, 0, 1), 1.0f, 2.0f, false},                    // mild, urgent
      {CVector(0.6f, 0, 0.8f), 7.0f, 1.0f, true},               // mild, not urgent: straight
      {CVector(std::sqrt(0.51f), 0, 0.7f), 1.0f, 0.5f, false},  // cos exactly 0.7 is sharp
  };
  for (const auto& row : rows) {
    // ComputeOutput works from these two fields and the speed, so setting them directly tests the
    // table without any detection.
    repulsor->avoidDirection = row.direction;
    repulsor->earliestContact = row.contact;
    const Nav::CRepulsorCore::COutput output = repulsor->ComputeOutput(target);
    EXPECT_FLOAT_EQ(row.speed, output.speed) << row.direction.x << " " << row.contact;
    EXPECT_EQ(row.straight, output.straight);
    // A straight output drops the avoidance direction: (0.6, 0, 0.8) goes in and z = 1 comes out.
    EXPECT_FLOAT_EQ(row.straight ? 1.0f : row.direction.z, output.direction.z);
  }
}

TEST_F(RepulsorTest, TwoMoversMeetingHeadOnPassWithoutOverlap) {
  MakeWorld();
  const std::string keys =
      "<DynamicAvoidanceClass>CRepulsorDynamicAvoidance</DynamicAvoidanceClass><Graph>grid</Graph><SimpleMove>"
      "VisibleAvoidDynMove</SimpleMove><ComplexMove>VisibleAvoidDynMove</ComplexMove>";
  // Both start on the same line, 17 m apart, and are not frozen, so each has to sidestep on its
  // own for them to get past.
  PathTestEntity* a = AddMover("a", CVector(1, 0, 2), keys);
  PathTestEntity* b = AddMover("b", CVector(18, 0, 2), keys);
  ASSERT_TRUE(a && b && PathFinderOf(a) && PathFinderOf(b));
  ASSERT_NE(nullptr, PathFinderOf(a)->dynamicAvoidance);
  ASSERT_EQ(&Nav::g_CRepulsorDynamicAvoidanceRecord, PathFinderOf(a)->dynamicAvoidance->GetClass());
  a->goal = CVector(18, 0, 2);
  b->goal = CVector(1, 0, 2);
  float closest = FLT_MAX;
  bool passed = false;
  // At most 300 steps of 0.1 s, so movers that block each other fail the test instead of hanging
  // it.
  for (int i = 0; i < 300 && !passed; ++i) {
    Step(0.1f, 0.1f * i);
    const float dx = a->GetPosition().x - b->GetPosition().x, dz = a->GetPosition().z - b->GetPosition().z;
    closest = std::min(closest, std::sqrt(dx * dx + dz * dz));
    // The margin of 1 m keeps the loop running until they are clear of each other, so the closest
    // approach is already recorded.
    passed = a->GetPosition().x > b->GetPosition().x + 1.0f;
  }
  EXPECT_TRUE(passed) << "a at " << a->GetPosition().x << ", b at " << b->GetPosition().x;
  EXPECT_GT(closest, 0.5f) << "their discs (0.25 each) never overlap";
}

}  // namespace

// ---- the hierarchical path finder's goto

namespace {

// Fills the action argument that Goto requires and does nothing when applied.
class NoAction : public Nav::CAction {
public:
  const Nav::CActionClass* GetClass() const override { return nullptr; }
  void Apply(Nav::CEntity*) override {}
};

// Runs the repulsor as a goto modifier of a hierarchical path finder. The plain modifiers record
// each steer, and the tests read that list to see what was asked of the mover.
class GotoRepulsorTest : public RepulsorTest {
protected:
  void SetUp() override {
    RepulsorTest::SetUp();
    RegisterPlainHpfModifiers();
  }
  void TearDown() override {
    // The finder is built on a mover's brain, so it goes first, while the modifiers and the world
    // still exist. The rest is undone in the reverse order of SetUp.
    m_finder.reset();
    RestoreLibraryHpfModifiers();
    RepulsorTest::TearDown();
  }
  // Each call replaces m_finder and destroys the previous one, so a pointer from an earlier call
  // must not be used again. Null means that a key was refused or that the modifiers could not be
  // completed.
  Nav::CGoto_RepulsorDynamicAvoidance* Goto(PathTestEntity* mover, const std::string& keys) {
    m_finder.reset(new GotoTestPathFinder(mover->GetBrain()));
    Nav::CData* node = LoadDefinition(
        "<Service><Modifiers_IGoto><IGoto>rep<Class>CGoto_RepulsorDynamicAvoidance</Class>" + keys +
        "</IGoto></Modifiers_IGoto></Service>");
    for (uint32_t i = 0; i < node->GetChildCount(); ++i)
      if (!m_finder->ReadParam(node->GetChild(i))) return nullptr;
    // The active goto is asked for only after all parameters are read and the set is complete.
    if (!m_finder->GetModifiers().Complete(m_finder.get())) return nullptr;
    return static_cast<Nav::CGoto_RepulsorDynamicAvoidance*>(m_finder->GetModifiers().gotoFamily.GetActive());
  }

  std::unique_ptr<GotoTestPathFinder> m_finder;
};

TEST_F(GotoRepulsorTest, TheGotoReadsTheKeysLeavesOthersToTheBaseAndGoesStraightWhenQuiet) {
  MakeWorld();
  PathTestEntity* mover = Other("mover", CVector(5, 0, 1), 1.0f);
  ASSERT_NE(nullptr, mover);
  // The note is no repulsor key, yet the goto accepts it through its base, which refuses an
  // unknown key such as Colour below.
  Nav::CGoto_RepulsorDynamicAvoidance* repulsor = Goto(mover, "<TimeMaxTrigger>4</TimeMaxTrigger><_note>x</_note>");
  ASSERT_NE(nullptr, repulsor);
  EXPECT_EQ(&Nav::g_CGoto_RepulsorDynamicAvoidanceRecord, repulsor->GetClass());
  EXPECT_FLOAT_EQ(4.0f, repulsor->timeMaxTrigger);
  EXPECT_EQ(nullptr, Goto(mover, "<Colour>red</Colour>"));
  EXPECT_EQ(nullptr, Goto(mover, "<DynRatioAttrRep/>"));
  repulsor = Goto(mover, "");
  ASSERT_NE(nullptr, repulsor);
  m_finder->SetSpeed(2.0f);
  NoAction action;
  // The list of steers is shared between tests, so it is emptied before the call whose steers are
  // counted.
  PlainHpfSteers().clear();
  // Nothing threatens here, so the steer aims at the destination itself and not at a point next to
  // the mover.
  repulsor->Goto(Nav::CPointWrapper(CVector(5, 0, 9)), action);
  ASSERT_EQ(1u, PlainHpfSteers().size()) << "the trivial goto's one steer";
  EXPECT_FLOAT_EQ(9.0f, PlainHpfSteers()[0].target.z);
  EXPECT_FLOAT_EQ(2.0f, PlainHpfSteers()[0].targetSpeed);
}

TEST_F(GotoRepulsorTest, ATriggerSteersTwiceAlongTheBlendAndResetEndsTheManoeuvre) {
  MakeWorld();
  PathTestEntity* mover = Other("mover", CVector(5, 0, 1), 1.0f);
  PathTestEntity* wall = Other("wall", CVector(5, 0, 4));
  ASSERT_TRUE(mover && wall);
  // Both widths are set before the repulsor is built, so it finds 1 m whenever it reads them.
  SetWidth(mover, 1.0f);
  SetWidth(wall, 1.0f);
  Nav::CGoto_RepulsorDynamicAvoidance* repulsor = Goto(mover, "");
  ASSERT_NE(nullptr, repulsor);
  m_finder->SetSpeed(2.0f);
  NoAction action;
  PlainHpfSteers().clear();
  Step(0.1f);
  EXPECT_TRUE(repulsor->Goto(Nav::CPointWrapper(CVector(5, 0, 12)), action));
  ASSERT_EQ(2u, PlainHpfSteers().size()) << "the output runs twice in a triggering update";
  const float h = std::sqrt(0.5f);
  // Both steers are identical: the second run of the output changes neither direction nor speed.
  // Their speed is the path finder's 2, not the mover's current 1.
  for (const PlainHpfSteer& steer : PlainHpfSteers()) {
    EXPECT_NEAR(5.0f + h, steer.target.x, 1e-5f) << "the mover's position plus the blend";
    EXPECT_NEAR(1.0f + h, steer.target.z, 1e-5f);
    EXPECT_FLOAT_EQ(2.0f, steer.speed);
    EXPECT_FLOAT_EQ(2.0f, steer.targetSpeed) << "urgent and a mild turn";
  }
  EXPECT_TRUE(repulsor->avoiding);
  // Reset ends the manoeuvre at once, without waiting for its delay, and also forgets the wall as
  // a threat.
  repulsor->Reset();
  EXPECT_FALSE(repulsor->avoiding);
  EXPECT_EQ(0, repulsor->threatCount);
}

}  // namespace
