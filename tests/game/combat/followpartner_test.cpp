// FollowPartner (351): registration; its placement and collision functions
// against the engine's physics world (static boxes, the heroes' capsules);
// the follow loop with the kit's scripted brain: the stop at a resting
// partner, the standing hold and the trailing follow point. The heroes are
// written CharacterRoots with the written BehaviorHandler, PartnerDef and
// Perception (never started); their visual nodes are pivots the test turns.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationdata_qrx.h"
#include "game/enemyai/waypointcontroller_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/combat/partnerexpectations.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/aiperceptionkit.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/gamekit.h"
#include "tests/support/meshworld.h"
#include "tests/support/physicsscene.h"
#include "tests/support/registrationcheck.h"

namespace followpartnertest {

// Exercises a behaviour that keeps a hero beside or behind his partner, with real collision
// queries and a brain whose movement the test dictates. Some tests call the placement and
// collision members directly by index; the others give focus, step frames of an eighth of a second
// and read the hero's movement, the brain's goal and the follow point. Two orders matter
// throughout: a body that was added or moved needs a physics step before a query can rely on it,
// and the first frame after focus is the entry, so the follow logic makes its first pass in the
// second.
const float kTick = 0.125f;
const float kPi = 3.14159265f;
const int kFixtureTypes = 610;
const int kMeshWorldIndex = 620;
// Positions in the registered member table, whose expected form is in partnerexpectations. They
// have to move with that table, and the argument and result types given to CallScriptMember have
// to fit the member at that index.
const int kCalcOptimalPositionMember = 32;
const int kAdjustPlacementMember = 33;
const int kAdjustCollisionMember = 34;
const int kIsLineFreeMember = 35;
// Written into the global parameters by SetUp, so that the stop near a resting partner can be
// checked against a known speed.
const float kIdleSpeed = 0.15f;
// The next index, 622, is taken as well: SetUp registers the waypoint double there.
const int kVelocityCtrlIndex = 621;

// An animation controller whose velocity the test sets ("testVelocity").
struct VelocityCtrl : ScriptModule<VelocityCtrl, AnimationCtrl> {};
const VelocityCtrl::Property<Vector> kTestVelocity{"testVelocity:vector", nullptr, nullptr, 3};
// Idles in its root state and answers the velocity request from the property, so a test sets the
// partner's or the hero's speed without running an animation.
struct VelocityRoot : VelocityCtrl::Block<VelocityRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The value is read at the time of the request, so a test can change the velocity between two
  // frames.
  void OnGetVelocity(ScriptReply<Vector> out) { out = Property(kTestVelocity).Get(); }
};
// A waypoint controller whose next waypoint the test sets ("testNext").
struct TestWaypoints : ScriptModule<TestWaypoints> {};
const TestWaypoints::Property<EntityRef> kTestNext{"testNext:entity", nullptr, nullptr, 3};
// Stands in for the waypoint search with a single answer that the test can swap while the
// behaviour runs.
struct WaypointsRoot : TestWaypoints::Block<WaypointsRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The entity asked about is ignored, so whoever asks gets the same waypoint.
  void OnNext(ScriptReply<EntityRef> out, EntityRef) { out = Property(kTestNext).Get(); }
};
Script* RegisterTestWaypoints(int index) {
  return RegisterScriptModule<TestWaypoints>(ScriptModuleHeader("TestWaypoints", index).Base("Node"),
                                             {RootBlock<WaypointsRoot>(), On<&WaypointsRoot::OnNext>(waypointcontroller::kGetNextWaypoint)});
}
// AnimationCtrl is the parent and already has a root block and this handler, hence Override on
// both. The waypoint double has no such parent and registers its entries plainly.
Script* RegisterVelocityCtrl(int index) {
  return RegisterScriptModule<VelocityCtrl>(ScriptModuleHeader("VelocityCtrl", index).Base("Node").Parent("AnimationCtrl"),
                                            {Override(RootBlock<VelocityRoot>()),
                                             Override(On<&VelocityRoot::OnGetVelocity>(animationctrl::kGetVelocity))});
}

// Builds a hero at the origin and a partner 6 m ahead of him on +z, both facing +z. The behaviour
// belongs to the hero; the partner has no handler and does what the test writes into his
// properties.
class FollowPartnerTest : public EnemyAIFixture {
protected:
  void SetUp() override {
    ASSERT_TRUE(StartWorld([](GameModuleKit& kit) { kit.UseRealPhysicsWorld(); }));
    // The doubles have to be registered before anything is made from them, since Make finds a type
    // by its name.
    ASSERT_TRUE(aiperceptionkit::RegisterFixtureTypes(kFixtureTypes));
    ASSERT_NE(nullptr, characterrootdoubles::RegisterMeshWorld(kMeshWorldIndex));
    ASSERT_NE(nullptr, RegisterVelocityCtrl(kVelocityCtrlIndex));
    ASSERT_NE(nullptr, RegisterTestWaypoints(kVelocityCtrlIndex + 1));
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 512u);
    PivotBookKit::SheetOf(m_physics->DefaultBook(), 0)->SetCollisionMask(1u | 512u);
    // The physics world and the AI world are published through the library's globals, so both are
    // in place before the behaviour is created.
    Set(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
    Set(m_kit->Library(24), "g_eAIWorld", m_kit->Make("MeshWorld", "mesh", "AIWorldNode"));
    Entity* globals = m_kit->Make("GlobalAiParameters", "globals");
    Set(globals, "g_nIdleSpeed", kIdleSpeed);
    Set(m_kit->Library(27), "g_eGlobalAiParameters", globals);
    m_def = m_kit->Make("PartnerDef", "partner def");
    m_handler = MakeHandler("handler");
    MakePerception(m_handler);
    Set(m_handler, "m_eAIDef", m_def);
    m_hero = Hero("hero", Vector(0.0f, 0.0f, 0.0f), m_handler);
    m_other = Hero("other", Vector(0.0f, 0.0f, 6.0f), nullptr);
    // Handler and hero refer to each other. The handler has to exist first because Hero() takes
    // it, so the link back is added afterwards.
    Set(m_handler, "m_eCharacterRoot", m_hero);
    m_follow = MakeBehaviour("FollowPartner", "follow", m_handler, m_hero);
    ASSERT_TRUE(m_follow);
    // Set by hand, because the handler is not started and so does not supply the partner.
    Set(m_follow, "_ePartner", m_other);
    // Brings the heroes' capsules into the physics world before the first ray is cast.
    m_physics->Step(1.0f / 60.0f);
  }
  void TearDown() override {
    // The scene was built on the kit, so it has to go before the base class takes the kit down.
    m_physics.reset();
    EnemyAIFixture::TearDown();
  }
  // A hero with a capsule body, a visual pivot, a scripted brain and an
  // animation controller whose values the test reads.
  Entity* Hero(const std::string& name, const Vector& at, Entity* handler) {
    Entity* root = MakeCharacter(name, at, handler, name + " native brain");
    Entity* brain = m_kit->Make("ScriptedBrain", (name + " brain").c_str(), "AIBrainNode");
    // Replaces the brain that MakeCharacter gave the root. This has to happen before the behaviour
    // is made, because the behaviour keeps its own reference to the brain from initialisation.
    Set(root, "m_eAIBrain", brain);
    Entity* visual = m_kit->MakeNode("PivotNode", (name + " visual").c_str(), m_kit->Scene());
    Set(visual, "worldPos", at);
    // The visual is a separate node: moving or turning the root does not carry it along, which is
    // why several tests set the position on both.
    Set(root, "m_eCharacterVisual", visual);
    // The capsule's centre is 0.9 m above the feet. It is not attached to the root either, so it
    // stays where it was made when a test moves the partner.
    CollisionCapsuleNode* body = m_physics->Capsule(nullptr, (name + " body").c_str(), nullptr, at + Vector(0.0f, 0.9f, 0.0f), 1, 0);
    Set(root, "m_eCharacterPhysics", body);
    Entity* ctrl = m_kit->Make("VelocityCtrl", (name + " animation").c_str());
    Entity* data = m_kit->Make("AnimationData", (name + " data").c_str());
    Set(ctrl, "m_eanimationdata", data);
    Set(root, "m_eAnimationCtrl", ctrl);
    ScriptList<float> values = ValuesOf(root);
    // The tests read and write entry 1, so the list has to be filled before they index it.
    for (int i = 0; i < 4; ++i) values.PushBack(0.5f);
    return root;
  }
  // Returns a handle to the controller's own list, not a copy: a write such as ValuesOf(m_hero)[1]
  // = 0.8f reaches the data that the behaviour reads.
  ScriptList<float> ValuesOf(Entity* root) {
    Entity* data = Ref(Ref(root, "m_eAnimationCtrl"), "m_eanimationdata");
    return PropertyRef<ScriptList<float>>(data, animationdata::kValueList.GetModule(), animationdata::kValueList.GetIndex()).Get();
  }
  Vector VectorOf(Entity* e, const char* name) { return Kit().Property<Vector>(e, name); }
  Vector Optimal(int32_t direction) {
    return CallScriptMember<Vector>(m_follow, kCalcOptimalPositionMember, direction, 0.0f);
  }
  Vector Placement(const Vector& at) { return CallScriptMember<Vector>(m_follow, kAdjustPlacementMember, at); }
  bool LineFree(const Vector& from, const Vector& to) { return CallScriptMember<bool>(m_follow, kIsLineFreeMember, from, to); }
  void Frame() { m_kit->Step(kTick); }
  void Frames(int n) { m_kit->StepFrames(n, kTick); }
  // Hits on boxes lie on the physics' collision margin (0.025 m) outside them.
  void ExpectNear(const Vector& want, const Vector& got, const char* what, float tolerance = 1e-3f) {
    EXPECT_NEAR(want.x, got.x, tolerance) << what;
    EXPECT_NEAR(want.y, got.y, tolerance) << what;
    EXPECT_NEAR(want.z, got.z, tolerance) << what;
  }
  Entity* Body(Entity* root) { return Ref(root, "m_eCharacterPhysics"); }

  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_def = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_other = nullptr;
  Entity* m_follow = nullptr;
};

TEST_F(FollowPartnerTest, RegistersAsItsTablesOverBehavior) {
  EXPECT_EQ(Lines(), CheckBehaviorType("FollowPartner", 351,
                                       BehaviorProperties(partnerexpectations::FollowPartnerOwnProperties()),
                                       partnerexpectations::FollowPartnerMembers()));
}

REGISTRATION_TABLE(351) {
  return {{"FollowPartner", 351, "Node", "Behavior", false, true},
          BehaviorProperties(partnerexpectations::FollowPartnerOwnProperties()),
          partnerexpectations::FollowPartnerMembers()};
}

TEST_F(FollowPartnerTest, InitMakesTheFollowPointAMetreAboveTheHero) {
  Entity* point = Ref(m_follow, "_eFollowPoint");
  ASSERT_NE(nullptr, point);
  EXPECT_STREQ("FollowPartnerNode-", point->GetName());
  // The hero stands at the origin, so the metre above him is the whole of the expected position.
  ExpectNear(Vector(0.0f, 1.0f, 0.0f), VectorOf(point, "worldPos"), "follow point");
  EXPECT_EQ(Ref(m_hero, "m_eAIBrain"), Ref(m_follow, "_eAIBrain"));
  EXPECT_EQ(1, Kit().Property<int32_t>(m_follow, "_iShapeGroupMask"));
  EXPECT_EQ(0, Kit().Property<int32_t>(m_follow, "_iSpare"));
  EXPECT_TRUE(Ask(m_follow, "command_check_preconditions:truth")) << "the partner is known";
  // Deinitialising has to clear the reference to the point as well, since the behaviour made that
  // node itself.
  Kit().Send(m_follow, "deinitialize");
  EXPECT_EQ(nullptr, Ref(m_follow, "_eFollowPoint"));
}

TEST_F(FollowPartnerTest, TheSidePointLiesInThePartnersVisualSpaceWithALeadOfAtLeast15) {
  ExpectNear(Vector(0.0f, 0.0f, 0.0f), Optimal(3), "direction 3");
  ExpectNear(Vector(-2.0f, 0.0f, 7.5f), Optimal(1), "left, standing");
  // The partner stands at z = 6. The side offset is 2 m and the lead 1.5 m, which gives z = 7.5;
  // at 3 m/s the lead grows to 3 m and z to 9, so the lead is one second of travel but not less
  // than 1.5 m.
  ExpectNear(Vector(2.0f, 0.0f, 7.5f), Optimal(2), "right, standing");
  Set(m_other, "m_vVelocity", Vector(0.0f, 0.0f, 3.0f));
  ExpectNear(Vector(-2.0f, 0.0f, 9.0f), Optimal(1), "left, running 3 m/s");
  // Turned a quarter about y, (0, sin a, 0, cos a) with a = pi/4 turns
  // (x, y, z) into (x cos 2a - z sin 2a, y, x sin 2a + z cos 2a): his right
  // is world +z, his forward world -x.
  Set(Ref(m_other, "m_eCharacterVisual"), "worldOrient", Quat(0.0f, std::sin(kPi / 4.0f), 0.0f, std::cos(kPi / 4.0f)));
  // The offset (2, 0, 3) becomes (-3, 0, 2) after the quarter turn, and adding the partner's place
  // gives z = 8. The left side, (-2, 0, 3), becomes (-3, 0, -2) and ends at z = 4.
  ExpectNear(Vector(-3.0f, 0.0f, 8.0f), Optimal(2), "right, turned");
  ExpectNear(Vector(-3.0f, 0.0f, 4.0f), Optimal(1), "left, turned");
}

TEST_F(FollowPartnerTest, ThePlacementDropsOntoTheGroundPastBothHeroesAndOverAHoleTakesThePartnersBody) {
  // Centre -0.5 plus half height 0.5 puts the top at y = 0, and the expected point lies a metre
  // above it.
  m_physics->Box(Vector(10.0f, -0.5f, 0.0f), Vector(2.0f, 0.5f, 2.0f));
  m_physics->Step(1.0f / 60.0f);
  ExpectNear(Vector(10.0f, 1.0f, 0.5f), Placement(Vector(10.0f, 1.0f, 0.5f)), "on the box", 0.03f);
  // Straight above the partner: his capsule is skipped, the ground below is a hole.
  ExpectNear(VectorOf(Body(m_other), "worldPos"), Placement(Vector(0.0f, 2.5f, 6.0f)), "above the partner, over a hole");
  ExpectNear(VectorOf(Body(m_other), "worldPos"), Placement(Vector(-20.0f, 1.0f, 0.0f)), "over a hole");
  // Deeper than 10 m below the point is out of reach.
  m_physics->Box(Vector(-20.0f, -12.0f, 0.0f), Vector(2.0f, 0.5f, 2.0f));
  // The top of this floor is at -11.5, which is 12.5 m below the point at y = 1, so the result is
  // the same as over the hole.
  m_physics->Step(1.0f / 60.0f);
  ExpectNear(VectorOf(Body(m_other), "worldPos"), Placement(Vector(-20.0f, 1.0f, 0.0f)), "a floor 12 m down");
}

TEST_F(FollowPartnerTest, OnlyAnotherObstacleBlocksALineAndThePullBackKeepsClearOfTheBody) {
  const Vector partnerBody = VectorOf(Body(m_other), "worldPos");
  const Vector heroBody = VectorOf(Body(m_hero), "worldPos");
  // Through both heroes' capsules (the ray does meet them): free.
  // The same capsule of a third character blocks it.
  m_physics->Capsule(nullptr, "stranger body", nullptr, Vector(-3.0f, 0.9f, 3.0f), 1, 0);
  m_physics->Step(1.0f / 60.0f);
  // Shows that the ray does hit a capsule of this kind, which gives the free line through the two
  // heroes its meaning: they are skipped, not missed.
  EXPECT_FALSE(LineFree(Vector(-3.0f, 0.9f, 0.0f), Vector(-3.0f, 0.9f, 6.0f)));
  EXPECT_TRUE(LineFree(heroBody + Vector(0.0f, 0.0f, -2.0f), partnerBody + Vector(0.0f, 0.0f, 2.0f)));
  m_physics->Box(Vector(3.0f, 0.9f, 6.0f), Vector(0.2f, 1.0f, 1.0f));
  m_physics->Step(1.0f / 60.0f);
  // The line starts inside the partner's own capsule, and that does not block it; the box to the
  // right does, and the open left side stays free.
  EXPECT_FALSE(LineFree(partnerBody, partnerBody + Vector(5.0f, 0.0f, 0.0f)));
  EXPECT_TRUE(LineFree(partnerBody, partnerBody + Vector(-5.0f, 0.0f, 0.0f)));
  // A point behind the wall comes back to the wall, less half the body's width and 0.01.
  Entity* point = Ref(m_follow, "_eFollowPoint");
  Set(point, "worldPos", partnerBody + Vector(5.0f, 0.0f, 0.0f));
  // True means that the point was moved. The member changes the node it is given, so the result is
  // read from the point afterwards.
  EXPECT_TRUE(CallScriptMember<bool>(m_follow, kAdjustCollisionMember, partnerBody, EntityRef(point)));
  // The box's near face is at 3.0 - 0.2 = 2.8 m. Taking off 0.3 for half the body and 0.01 more
  // leaves 2.49 m from the partner.
  ExpectNear(partnerBody + Vector(2.8f - 0.31f, 0.0f, 0.0f), VectorOf(point, "worldPos"), "pulled back", 0.03f);
  Set(point, "worldPos", partnerBody + Vector(-5.0f, 0.0f, 0.0f));
  EXPECT_FALSE(CallScriptMember<bool>(m_follow, kAdjustCollisionMember, partnerBody, EntityRef(point)));
  ExpectNear(partnerBody + Vector(-5.0f, 0.0f, 0.0f), VectorOf(point, "worldPos"), "left where it was");
}

TEST_F(FollowPartnerTest, NearAPartnerAtRestTheHeroStopsLooksAtHimAndFacesHisHeading) {
  // Beside the hero, 1.5 m to his right: not behind.
  Set(m_other, "worldPos", Vector(1.5f, 0.0f, 0.0f));
  Set(Ref(m_other, "m_eCharacterVisual"), "worldPos", Vector(1.5f, 0.0f, 0.0f));
  // 0.05 is below the idle speed of 0.15, so the partner counts as resting.
  Set(m_other, "m_nMoveSpeed", 0.05f);
  // From the hero the partner lies at heading pi/2, about 1.57. The different value 1.25 shows
  // that the hero takes over the partner's heading and does not simply turn towards him.
  Set(m_other, "m_nFaceHeading", 1.25f);
  Set(m_follow, "nCurrentSpeed", 0.3f);
  // Starts away from 0, so that the value read after two frames can only be 0 if the stop wrote
  // it.
  ValuesOf(m_hero)[1] = 0.8f;
  Focus(m_follow);
  Frames(2);
  EXPECT_TRUE(Running(m_follow));
  EXPECT_FLOAT_EQ(0.0f, ValuesOf(m_hero)[1].Get()) << "animation value 1 set to 0";
  EXPECT_TRUE(Truth(Ref(m_hero, "m_eAnimationCtrl"), "m_tforceupdate"));
  EXPECT_FLOAT_EQ(1.25f, FaceHeadingOf(m_hero));
  EXPECT_FLOAT_EQ(kIdleSpeed, MoveSpeedOf(m_hero));
  // Leaving clears the brain's follow target.
  Set(Ref(m_hero, "m_eAIBrain"), "followTarget", m_other);
  LoseFocus(m_follow);
  Frame();
  EXPECT_FALSE(Running(m_follow));
  EXPECT_EQ(nullptr, Ref(Ref(m_hero, "m_eAIBrain"), "followTarget"));
}

TEST_F(FollowPartnerTest, AStandingHeroWaitsUntilThePartnerIsRunWalkDistanceAway) {
  // Well above the idle speed, so the stop at a resting partner does not apply and the standing
  // hold is what is tested.
  Set(m_other, "m_nMoveSpeed", 2.0f);
  ValuesOf(m_hero)[1] = 0.0f;
  // The 0.25 serves as a marker: as long as it is still there, the behaviour has sent no movement
  // of its own.
  Kit().SendValues(m_hero, "command_set_movement(number,number,number)", 0.5f, 0.5f, 0.25f);
  Set(m_other, "worldPos", Vector(0.0f, 0.0f, 4.5f));
  Focus(m_follow);
  Frames(4);
  EXPECT_FLOAT_EQ(0.25f, MoveSpeedOf(m_hero)) << "held: no move sent";
  // The two distances lie on either side of the 5 m limit: at 4.5 m the hero holds, at 5.5 m he
  // sets off within one frame.
  Set(m_other, "worldPos", Vector(0.0f, 0.0f, 5.5f));
  Frame();
  EXPECT_NE(0.25f, MoveSpeedOf(m_hero));
}

TEST_F(FollowPartnerTest, ATrailingFollowPointCatchesUpAt8MetresASecond) {
  Set(m_other, "m_nMoveSpeed", 2.0f);
  Focus(m_follow);
  Frame();
  Entity* point = Ref(m_follow, "_eFollowPoint");
  // Behind the partner (he faces +z): the point moves 8 m/s.
  Set(point, "worldPos", Vector(-2.0f, 1.0f, -20.0f));
  const Vector before = VectorOf(point, "worldPos");
  Frame();
  const Vector after = VectorOf(point, "worldPos");
  // 8 m/s over a frame of 0.125 s is exactly 1 m.
  EXPECT_NEAR(8.0f * kTick, std::sqrt((after - before).LengthSquared()), 1e-3f);
}

TEST_F(FollowPartnerTest, TheHeadingTurnsThroughPiAtMost8RadiansASecond) {
  Set(m_other, "m_nMoveSpeed", 2.0f);
  Set(m_hero, "m_nFaceHeading", 3.0f);
  // The brain moves along heading -3.0: 0.28 rad away across +-pi, 6.0 rad the long way.
  Set(Ref(m_hero, "m_eAIBrain"), "aiVelocity", Vector(std::sin(-3.0f), 0.0f, std::cos(-3.0f)));
  Focus(m_follow);
  Frame();
  Frame();
  // The way through pi is 2 pi - 6.0, about 0.28 rad, and fits into one frame's 1.0 rad. Taking
  // the long way, the heading would stand at 2.0 after this step.
  EXPECT_NEAR(-3.0f, MoveHeadingOf(m_hero), 1e-4f) << "reached through pi within one frame's 1.0 rad";
  // A turn larger than one frame's step moves by the step.
  Set(Ref(m_hero, "m_eAIBrain"), "aiVelocity", Vector(std::sin(-1.0f), 0.0f, std::cos(-1.0f)));
  Frame();
  // From -3.0 to -1.0 is 2.0 rad, so one frame covers half of it and stops at -2.0.
  EXPECT_NEAR(-2.0f, MoveHeadingOf(m_hero), 1e-4f);
}

TEST_F(FollowPartnerTest, WithinRunWalkDistanceTheHeroMatchesThePartnersPaceByHisBand) {
  // On a path (reachable, the brain moving), the follow point within 5 m.
  Set(m_other, "m_nMoveSpeed", 2.0f);
  Set(m_other, "worldPos", Vector(0.0f, 0.0f, 3.0f));
  // Root and visual move together: the distance is taken from the one, while the side point is
  // laid out in the space of the other.
  Set(Ref(m_other, "m_eCharacterVisual"), "worldPos", Vector(0.0f, 0.0f, 3.0f));
  Set(Ref(m_hero, "m_eAIBrain"), "aiVelocity", Vector(0.0f, 0.0f, 1.0f));
  Set(m_def, "m_nAllowedSpeedChange", 100.0f);  // no damping in the way
  // Without a floor the placement would find a hole and fall back to the partner's body, which
  // would put the follow point somewhere else.
  m_physics->Box(Vector(0.0f, -0.5f, 0.0f), Vector(20.0f, 0.5f, 20.0f));  // the floor
  m_physics->Step(1.0f / 60.0f);
  Entity* partnerCtrl = Ref(m_other, "m_eAnimationCtrl");
  Focus(m_follow);
  Frame();
  const struct Row {
    int32_t type;
    // For type 0 the velocity is mapped from 3.32..4.83 onto 0.6..1.0 and held at the ends, so 2.0
    // gives 0.6 and 6.0 gives 1.0. The middle, 4.075, gives 0.6 + 0.4 * 0.5 = 0.8. Type 1 has its
    // own range, 2.67..4.77. The last row has the animation value 0.5 in place of 0.8, and the
    // same 4.83 then gives no more than 0.4, so that value selects the band.
    float velocity, value, want;
  } rows[] = {{0, 3.32f, 0.8f, 0.6f}, {0, 4.83f, 0.8f, 1.0f}, {0, 6.0f, 0.8f, 1.0f}, {0, 2.0f, 0.8f, 0.6f},
              {0, 4.075f, 0.8f, 0.8f}, {1, 2.67f, 0.8f, 0.6f}, {1, 4.77f, 0.8f, 1.0f}, {0, 4.83f, 0.5f, 0.4f}};
  for (const Row& row : rows) {
    Set(m_other, "_iCharacterType", row.type);
    Set(partnerCtrl, "testVelocity", Vector(0.0f, 0.0f, row.velocity));
    ValuesOf(m_other)[1] = row.value;
    // One frame per row is enough because the damping was lifted above; with a small allowed
    // change the speed would still carry traces of the row before.
    Frame();
    EXPECT_NEAR(row.want, MoveSpeedOf(m_hero), 1e-4f) << row.type << " " << row.velocity << " " << row.value;
  }
}

TEST_F(FollowPartnerTest, FarAndWithoutAPathWaypointsTakeOverAfterTwoSecondsAndANearOneEndsAtOnce) {
  Entity* waypoints = m_kit->Make("TestWaypoints", "waypoints");
  // The waypoint controller is found through the library's globals and is set in this test alone.
  Set(m_kit->Library(27), "g_eWaypointController", waypoints);
  Entity* near = m_kit->MakeNode("PivotNode", "near waypoint", m_kit->Scene());
  Set(near, "worldPos", Vector(0.5f, 0.0f, 0.0f));
  Entity* far = m_kit->MakeNode("PivotNode", "far waypoint", m_kit->Scene());
  Set(far, "worldPos", Vector(0.0f, 0.0f, -8.0f));
  Set(waypoints, "testNext", near);
  Set(m_other, "m_nMoveSpeed", 2.0f);
  // 25 m is beyond the 20 m limit, and the brain is given no velocity, which stands for having no
  // path.
  Set(m_other, "worldPos", Vector(0.0f, 0.0f, 25.0f));
  Set(Ref(m_other, "m_eCharacterVisual"), "worldPos", Vector(0.0f, 0.0f, 25.0f));
  Entity* brain = Ref(m_hero, "m_eAIBrain");
  Focus(m_follow);
  Frame();  // the entry
  Frame();  // the first pass beyond 20 m without a path arms the wait
  const float armed = WorldLibGameTime();
  // Runs only those frames that end no later than 2 s after the arming, 16 of them at 0.125 s. The
  // text has to stay empty in all of them, so the frame after the loop is the first one past the
  // wait.
  while (WorldLibGameTime() + kTick <= armed + 2.0f) {
    Frame();
    ASSERT_TRUE(Kit().TextProperty(m_follow, "_sMovementText").empty()) << WorldLibGameTime() - armed;
  }
  Frame();
  EXPECT_EQ("Follow Waypoints", Kit().TextProperty(m_follow, "_sMovementText"));
  // The near waypoint ended it before the brain was sent there: the goal is the follow point's.
  const Vector goal = VectorOf(brain, "gotoPos");
  // The near waypoint is at x = 0.5 and z = 0, so a goal with both values would mean that the
  // brain had been sent there after all.
  EXPECT_FALSE(goal.x == 0.5f && goal.z == 0.0f);
  // A far waypoint becomes the brain's goal once the wait runs out again.
  Set(waypoints, "testNext", far);
  // The wait takes 16 frames again; the 3 additional ones leave room for arming it anew and for
  // sending the brain off.
  Frames(static_cast<int>(2.0f / kTick) + 3);
  EXPECT_FLOAT_EQ(-8.0f, VectorOf(brain, "gotoPos").z);
  EXPECT_EQ(1, Kit().Property<int32_t>(brain, "agentType"));
}

TEST_F(FollowPartnerTest, BetweenTwoWallsThePointGoesBehindAndTheCorridorIsCheckedAtMostEvery3Seconds) {
  m_physics->Box(Vector(0.0f, -0.5f, 0.0f), Vector(20.0f, 0.5f, 20.0f));  // the floor
  // The inner faces of the walls are at x = -1.4 and 1.4, while the side points lie at -2 and 2,
  // so both lines from the partner are cut.
  m_physics->Box(Vector(-1.5f, 1.0f, 6.0f), Vector(0.1f, 1.0f, 1.0f));
  CollisionBoxNode* right = m_physics->Box(Vector(1.5f, 1.0f, 6.0f), Vector(0.1f, 1.0f, 1.0f));
  m_physics->Step(1.0f / 60.0f);
  Set(m_other, "m_nMoveSpeed", 2.0f);
  Entity* point = Ref(m_follow, "_eFollowPoint");
  Focus(m_follow);
  Frame();  // the entry
  Frame();  // the first check: both sides blocked
  // Taken right after the first check, since the 3 s until the next one count from here.
  const float checked = WorldLibGameTime();
  Frames(4);
  EXPECT_NEAR(0.0f, VectorOf(point, "worldPos").x, 0.05f) << "behind the partner, between the walls";
  EXPECT_LT(VectorOf(point, "worldPos").z, 6.0f);
  // The right wall goes; the corridor holds until the next check.
  Set(right, "worldPos", Vector(100.0f, 1.0f, 6.0f));
  // The wall has to be gone from the physics world at once, so that only the interval between
  // checks can keep the point where it is.
  m_physics->Step(1.0f / 60.0f);
  while (WorldLibGameTime() + kTick <= checked + 3.0f) {
    Frame();
    ASSERT_NEAR(0.0f, VectorOf(point, "worldPos").x, 0.05f) << WorldLibGameTime() - checked;
  }
  // Another second: time for the next check and for the point to travel to the side, whose full
  // offset is 2 m.
  Frames(8);
  EXPECT_GT(VectorOf(point, "worldPos").x, 1.0f) << "beside him on his free right";
}

TEST_F(FollowPartnerTest, TheDebugViewShowsPartnerGotoDistanceAndBothSpeeds) {
  Set(Ref(m_other, "m_eAnimationCtrl"), "testVelocity", Vector(0.0f, 0.0f, 4.0f));
  Set(Ref(m_hero, "m_eAnimationCtrl"), "testVelocity", Vector(3.0f, 0.0f, 0.0f));
  // 0.75 and 0.25 are exact in binary and lie halfway between two printed digits; such ties go to
  // the even digit, which gives 0.8 and 0.2 in the text.
  ValuesOf(m_other)[1] = 0.75f;
  Set(m_follow, "nCurrentSpeed", 0.25f);
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  ASSERT_TRUE(box);
  Kit().SetPropertyValue(box, "text", "");
  Kit().SendValues(m_follow, "command_fill_debug_view(entity,integer)", EntityRef(box), int32_t(1));
  const std::string text = Kit().TextProperty(box, "text");
  // Position 0 means that the text begins with this heading, not merely that it contains it.
  EXPECT_EQ(0u, text.find(" BehaviorFollowPartner: \n   FollowPartner: ")) << text;
  EXPECT_NE(std::string::npos, text.find("   Goto Distance Left: ")) << text;
  // The speeds are the lengths of the velocities, 4 along z and 3 along x; the brackets hold the
  // partner's animation value 1 and the hero's nCurrentSpeed. The spelling in the literal is the
  // behaviour's own output and has to match it letter for letter.
  EXPECT_NE(std::string::npos, text.find("   Parter Speed: 4.0 (0.8), My Speed: 3.0 (0.2)\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("Movement: ")) << "no movement text before waypoints";
}

}  // namespace followpartnertest
