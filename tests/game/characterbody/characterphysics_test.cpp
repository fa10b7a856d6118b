// CharacterPhysics (171) on the engine's own capsule nodes over the physics
// system: a character-controller capsule and a rigid-body capsule under a
// character root, static boxes for the ground and the wall, the physics
// world node as WorldLib's first property.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/characterbody/characterphysics_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/registrationcheck.h"

namespace characterphysicstest {

using namespace characterphysics;
using gameflowdoubles::ContactKind;
using gameflowdoubles::SendContact;
using gameflowdoubles::UseContactSender;

const float kFrame = 1.0f / 60.0f;

class CharacterPhysicsTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    ASSERT_TRUE(m_kit->Start());
    RegisterEmbeddedJointNodeType();
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    // The sheet answers the ground probe (32), the wall probe (512) and moves (1).
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 32u | 512u);
    m_world = m_physics->World();
    ASSERT_NE(m_world, nullptr);
    Kit().SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", m_world);
    m_def = m_kit->Make("CharacterDef", "def");
    Kit().SetPropertyValue(m_def, "m_icharactertype", 7);
    m_root = m_kit->Make("CharacterRoot", "root", "PivotNode", Root());
    Kit().SetPropertyValue(m_root, "m_eCharacterDef", m_def);
    Kit().SetPropertyValue(m_root, "m_nHealth", 10.0f);
  }
  void TearDown() override {
    m_physics.reset();
    m_kit.reset();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Node* Root() { return CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene())); }
  // A capsule of the physics type (4: controller, 1: rigid body) under the root.
  CollisionCapsuleNode* Capsule(const Vector& at, int physicsType, const char* script = "CharacterPhysics") {
    CollisionCapsuleNode* capsule =
        m_physics->Capsule(script, "MovementPhysics", CastToNodeClass(m_root), at, physicsType, physicsType == 4 ? 1 : 2);
    m_capsules.push_back(EntityRef(capsule));
    return capsule;
  }
  // A static box of half extents half at the position.
  CollisionBoxNode* Box(const Vector& at, const Vector& half) { return m_physics->Box(at, half); }
  Entity* Activate(CollisionCapsuleNode* capsule) {
    Kit().SendValues(capsule, "command_activate_collision(entity)", m_root);
    return capsule;
  }
  // One frame: the physics step, the scripts, then the capsules' tasks as
  // their character roots run them (the capsules leave the script update).
  void Frame(float seconds = kFrame) {
    m_physics->Step(seconds);
    m_kit->Step(seconds);
    for (const EntityRef& e : m_capsules) {
      if (e.Get()) e.Get()->RunScriptTask();
    }
  }
  Entity* ActorOf(Entity* capsule) { return Kit().Property<EntityRef>(capsule, "actor").Get(); }
  Vector Pos(Entity* e) { return Kit().Property<Vector>(e, "worldPos"); }
  template <typename T>
  T Get(Entity* e, const CharacterPhysics::Property<T>& decl) {
    return PropertyRef<T>(e, decl.GetModule(), decl.GetIndex()).Get();
  }
  template <typename T>
  void Put(Entity* e, const CharacterPhysics::Property<T>& decl, const T& value) {
    PropertyRef<T>(e, decl.GetModule(), decl.GetIndex()) = value;
  }
  // The innermost active block by its member index.
  std::string StateName(Entity* e) {
    Task* task = Kit().GetTask(e);
    if (!task || task->GetFrameCount() == 0) return "none";
    switch (task->GetFrame(task->GetFrameCount() - 1)->m_block) {
      case 0: return "none";
      case 31: return "StateOnGround";
      case 38: return "StateCharge";
      case 41: return "StateGrapplingHook";
      case 44: return "StateAbsoluteAnimation";
      case 59: return "StateRagdoll";
      case 65: return "StateInitFreeFall";
      default: return "other";
    }
  }
  bool AskTruth(Entity* e, const char* signature) {
    ValueCell cells[8] = {};
    Kit().Send(e, signature, cells);
    return GetCellTruth(cells);
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  std::vector<EntityRef> m_capsules;
  Entity* m_world = nullptr;
  Entity* m_def = nullptr;
  Entity* m_root = nullptr;
};

REGISTRATION_TABLE(171) {
  const std::vector<ExpectedProperty> properties = {
#include "tests/game/characterbody/characterphysics_properties.inc"
  };
  const std::vector<ExpectedMember> members = {
#include "tests/game/characterbody/characterphysics_members.inc"
  };
  return {{"CharacterPhysics", 171, "CollisionCapsuleNode", nullptr, false, false}, properties, members};
}

TEST_F(CharacterPhysicsTest, RegistersItsTable) {
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(171));
}

// Activation: the groups' bits, the mask, the scan angles, the collision
// group through WorldLib, the scene root as parent, both joint nodes made
// disabled with their settings, and the ground state with its mask 39.
TEST_F(CharacterPhysicsTest, ActivationMakesBothJointsAndEntersTheGround) {
  CollisionCapsuleNode* capsule = Capsule(Vector(0, 5, 0), 1);
  worldlibdouble::Calls().clear();
  Activate(capsule);
  EXPECT_EQ(m_root, Get(capsule, kCharacterRoot).Get());
  EXPECT_EQ(0, Get(capsule, kPhysicsState));
  EXPECT_EQ(39, Get(capsule, kControllerMask));
  EXPECT_EQ(std::vector<std::string>({"SetCollisionGroupForNode(MovementPhysics,1)",
                                      "SetCollisionGroupForNode(MovementPhysics,1)"}),
            worldlibdouble::Calls());
  EXPECT_EQ(reinterpret_cast<Entity*>(m_kit->Scene()), Kit().Property<EntityRef>(capsule, "transformParent").Get());
  EXPECT_FALSE(Kit().Property<bool>(capsule, "runScript"));
  EXPECT_NEAR(50.0f, Kit().Property<float>(ActorOf(capsule), "mass"), 1e-5f);
  Entity* joint = Get(capsule, kDccJoint).Get();
  Entity* slope = Get(capsule, kDccJointSlope).Get();
  ASSERT_NE(joint, nullptr);
  ASSERT_NE(slope, nullptr);
  EXPECT_EQ(joint, Get(capsule, kDccJointCopy).Get());
  EXPECT_EQ(std::string("DCC joint"), joint->GetName());
  EXPECT_EQ(std::string("DCC joint slope"), slope->GetName());
  struct Setting {
    const char* name;
    int32_t joint;
    int32_t slope;
  };
  const Setting kIntegers[] = {{"jointType", 0, 0},       {"swing1LimitType", 0, 2}, {"swing2LimitType", 2, 2},
                               {"twistLimitType", 2, 2},  {"xLimitType", 0, 0},      {"yLimitType", 0, 2},
                               {"zLimitType", 0, 0}};
  Entity* jointNative = Kit().Property<EntityRef>(joint, "joint").Get();
  Entity* slopeNative = Kit().Property<EntityRef>(slope, "joint").Get();
  ASSERT_NE(jointNative, nullptr);
  ASSERT_NE(slopeNative, nullptr);
  for (const Setting& s : kIntegers) {
    EXPECT_EQ(s.joint, Kit().Property<int32_t>(jointNative, s.name)) << s.name;
    EXPECT_EQ(s.slope, Kit().Property<int32_t>(slopeNative, s.name)) << s.name;
  }
  EXPECT_FALSE(Kit().Property<bool>(joint, "enabled"));
  EXPECT_FALSE(Kit().Property<bool>(slope, "enabled"));
  EXPECT_FALSE(Kit().Property<bool>(jointNative, "breakable"));
  EXPECT_TRUE(Kit().Property<bool>(slopeNative, "breakable"));
  EXPECT_NEAR(100.0f, Kit().Property<float>(slopeNative, "maxForceBeforeBreak"), 1e-5f);
  EXPECT_FALSE(Kit().Property<bool>(jointNative, "actorCollisionEnabled"));
  // A second activation keeps the joints.
  Activate(capsule);
  EXPECT_EQ(joint, Get(capsule, kDccJoint).Get());
}

// Every state message in every block, ignored ones too.
TEST_F(CharacterPhysicsTest, StateMessagesMoveTheStatesAsTheTableSays) {
  CollisionCapsuleNode* capsule = Capsule(Vector(0, 5, 0), 1);
  struct Row {
    const char* from;
    const char* message;
    const char* to;
  };
  const Row kRows[] = {
      {"StateOnGround", "command_state_free_fall", "StateOnGround"},
      {"StateOnGround", "command_init_state_free_fall", "StateOnGround"},
      {"StateOnGround", "command_state_on_ground", "StateOnGround"},
      {"StateOnGround", "command_state_charge", "StateCharge"},
      {"StateCharge", "command_state_ragdoll", "StateCharge"},
      {"StateCharge", "command_state_free_fall", "StateOnGround"},
      {"StateOnGround", "command_state_ragdoll", "StateRagdoll"},
      {"StateRagdoll", "command_state_ragdoll", "StateRagdoll"},
      {"StateRagdoll", "command_state_charge", "StateRagdoll"},
      {"StateRagdoll", "command_state_free_fall", "StateOnGround"},
      {"StateOnGround", "command_state_ragdoll", "StateRagdoll"},
      {"StateRagdoll", "command_state_on_ground", "StateOnGround"},
      {"StateOnGround", "command_state_ragdoll", "StateRagdoll"},
      {"StateRagdoll", "command_init_state_free_fall", "StateInitFreeFall"},
      {"StateInitFreeFall", "command_init_state_free_fall", "StateInitFreeFall"},
      {"StateInitFreeFall", "command_state_charge", "StateInitFreeFall"},
      {"StateInitFreeFall", "command_state_ragdoll", "StateRagdoll"},
      {"StateRagdoll", "command_init_state_free_fall", "StateInitFreeFall"},
      {"StateInitFreeFall", "command_state_on_ground", "StateOnGround"},
      {"StateOnGround", "command_state_ragdoll", "StateRagdoll"},
      {"StateRagdoll", "command_init_state_free_fall", "StateInitFreeFall"},
      {"StateInitFreeFall", "command_state_free_fall", "StateOnGround"},
  };
  // The root logic plays a bull move: the charge keeps going.
  Entity* logic = m_kit->Make("CharacterRootLogic", "logic");
  Entity* state = m_kit->Make("AnimationStateVG", "state");
  Kit().SetPropertyValue(state, "m_ispecialhandling", 6);
  PropertyRef<EntityRef>(logic, characterrootlogic::kCurAnimState.GetModule(),
                         characterrootlogic::kCurAnimState.GetIndex()) = EntityRef(state);
  Kit().SetPropertyValue(m_root, "m_eLogic", logic);
  // Before activation no state runs and the move request is ignored.
  Kit().SendValues(capsule, "command_state_ragdoll");
  Kit().SendValues(capsule, "command_attempt_move(vector,number)", Vector(1, 0, 0), kFrame);
  EXPECT_EQ("none", StateName(capsule));
  EXPECT_EQ(0, Get(capsule, kDccTime));
  Activate(capsule);
  Frame();
  for (const Row& row : kRows) {
    ASSERT_EQ(row.from, StateName(capsule)) << row.message;
    Kit().SendValues(capsule, row.message);
    Frame();
    EXPECT_EQ(row.to, StateName(capsule)) << row.from << " + " << row.message;
    const int32_t expected = std::string(row.to) == "StateOnGround" ? 0 : 2;
    if (std::string(row.to) != "StateCharge") {
      EXPECT_EQ(expected, Get(capsule, kPhysicsState)) << row.to;
    }
  }
}

// The ragdoll state gives back the safe group first and then takes group 2;
// a dead character's capsule is disabled; the root's thrower is cleared on leaving.
TEST_F(CharacterPhysicsTest, TheRagdollReturnsTheSafeGroupAndDisablesTheDead) {
  CollisionCapsuleNode* capsule = Capsule(Vector(0, 5, 0), 1);
  Activate(capsule);
  Put(capsule, kSafeCollisionGroup, 21);
  Kit().SetPropertyValue(m_root, "m_eSpareEntity", m_def);
  Kit().SetPropertyValue(m_root, "m_nHealth", 0.0f);
  worldlibdouble::Calls().clear();
  Kit().SendValues(capsule, "command_state_ragdoll");
  Frame();
  EXPECT_EQ(21, Get(capsule, kSafeCollisionGroup)) << "no physics simulation answers: the value stays";
  EXPECT_EQ(std::vector<std::string>({"SetCollisionGroupForNode(MovementPhysics,2)"}), worldlibdouble::Calls());
  EXPECT_FALSE(Kit().Property<bool>(capsule, "enabled"));
  Kit().SendValues(capsule, "command_state_on_ground");
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(m_root, "m_eSpareEntity").Get());
}

// The gate: a resting rigid body with no requests runs DccUpdate for 0.5 s
// of game time after a teleport, not after; the real clock does not count.
TEST_F(CharacterPhysicsTest, DccUpdateRunsForHalfASecondAfterATeleport) {
  CollisionCapsuleNode* capsule = Capsule(Vector(0, 5, 0), 1);
  Activate(capsule);
  // Without gravity a body at rest stays at rest.
  Kit().SetPropertyValue(m_world, "gravity", Vector(0, 0, 0));
  Kit().SetPropertyValue(ActorOf(capsule), "linearVelocity", Vector(0, 0, 0));
  Frame();
  Frame();
  AdvanceWorldLibClocks(10.0f - WorldLibGameClock(), 50.0f - WorldLibRealClock());
  const float now = WorldLibGameClock();
  ASSERT_EQ(10.0f, now);
  Put(capsule, kTeleportTime, now - 0.4f);
  Frame(0.0f);
  EXPECT_TRUE(Get(capsule, kPhysicsUpdated)) << "0.4 s after the teleport";
  Put(capsule, kTeleportTime, now - 0.5f);
  Frame(0.0f);
  EXPECT_FALSE(Get(capsule, kPhysicsUpdated)) << "0.5 s after the teleport";
  // The teleport stamps the game clock: 0.4 s of game time later the gate is
  // still open, though the real clock ran on by seconds.
  Kit().SendValues(capsule, "command_just_teleported");
  EXPECT_EQ(now, Get(capsule, kTeleportTime));
  AdvanceWorldLibClocks(0.4f, 5.0f);
  Frame(0.0f);
  EXPECT_TRUE(Get(capsule, kPhysicsUpdated)) << "0.4 s of game time after command_just_teleported";
  AdvanceWorldLibClocks(0.1f, 0.0f);
  Frame(0.0f);
  EXPECT_FALSE(Get(capsule, kPhysicsUpdated)) << "0.5 s of game time after command_just_teleported";
  // A pending move opens the gate again.
  Put(capsule, kDccMove, Vector(0.01f, 0, 0));
  Frame(0.0f);
  EXPECT_TRUE(Get(capsule, kPhysicsUpdated));
}

// The velocity limit of DccUpdate: y 3 -> 2, downward free, +-7, +-11 while
// charging, nothing with the grappling hook flag.
TEST_F(CharacterPhysicsTest, DccUpdateClampsTheBodysSpeed) {
  CollisionCapsuleNode* capsule = Capsule(Vector(0, 50, 0), 1);
  Activate(capsule);
  Frame();
  struct Row {
    Vector in;
    bool charge;
    bool hook;
    Vector out;
  };
  const Row kRows[] = {
      {Vector(0, 3, 0), false, false, Vector(0, 2, 0)},
      {Vector(0, -30, 0), false, false, Vector(0, -30, 0)},
      {Vector(9, 0, -9), false, false, Vector(7, 0, -7)},
      {Vector(12, 0, -12), true, false, Vector(11, 0, -11)},
      {Vector(10, 0, -10), true, false, Vector(10, 0, -10)},
      {Vector(12, 3, -12), false, true, Vector(12, 3, -12)},
  };
  Entity* actor = ActorOf(capsule);
  for (const Row& row : kRows) {
    Put(capsule, kCharge, row.charge);
    Put(capsule, kGrapplingHook, row.hook);
    Kit().SetPropertyValue(actor, "linearVelocity", row.in);
    Kit().SendValues(capsule, "command_just_teleported");
    Frame();
    const Vector v = Kit().Property<Vector>(actor, "linearVelocity");
    // The body falls for at most one physics step after the clamp.
    EXPECT_NEAR(row.out.x, v.x, 0.2f);
    EXPECT_NEAR(row.out.z, v.z, 0.2f);
    EXPECT_NEAR(row.out.y, v.y, 0.5f);
  }
}

// A controller capsule: the downward velocity is -0.05 x 60 Hz = -3; a
// capsule driven into a wall stops at it and the wall probe sees it.
TEST_F(CharacterPhysicsTest, AControllerDrivenIntoAWallStopsAndSeesIt) {
  Box(Vector(0, -0.5f, 0), Vector(20, 0.5f, 20));   // the floor, top at 0
  Box(Vector(0, 2, 3), Vector(5, 2, 0.25f));        // the wall, its face at z = 2.75
  CollisionCapsuleNode* capsule = Capsule(Vector(0, 1.0f, 0), 4);
  Activate(capsule);
  Frame();
  Entity* actor = ActorOf(capsule);
  ASSERT_NE(actor, nullptr);
  for (int i = 0; i < 120; ++i) {
    Kit().SendValues(capsule, "command_attempt_move(vector,number)", Vector(0, 0, 4), kFrame);
    Frame();
  }
  EXPECT_NEAR(-3.0f, Get(capsule, kGravityVel), 1e-5f);
  const Vector at = Pos(capsule);
  EXPECT_GT(at.z, 1.5f) << "it walked";
  EXPECT_LT(at.z, 2.75f - 0.25f) << "it stopped at the wall";
  Kit().SendValues(capsule, "command_detect_wall(vector)", Vector(0, 0, 1));
  const bool colliding = AskTruth(capsule, "command_is_wall_colliding:truth");
  EXPECT_TRUE(colliding);
  EXPECT_NEAR(3.14159f, Get(capsule, kWallAngle), 1e-3f) << "the wall faces the move";
}

// The wall probe reaches below the feet, so on level ground it hits the
// floor: a floor faces no move direction (90 degrees from each, whatever
// rounding the cast leaves in the hit normal), so a walk on it never stops.
TEST_F(CharacterPhysicsTest, TheWallProbeTakesLevelGroundForNoWallInAnyDirection) {
  Box(Vector(0, -0.5f, 0), Vector(20, 0.5f, 20));  // the floor, top at 0
  CollisionCapsuleNode* capsule = Capsule(Vector(0.37f, 1.0f, -0.21f), 4);
  Activate(capsule);
  Frame();
  for (int i = 0; i < 16; ++i) {
    const float heading = 2.0f * 3.14159265f * static_cast<float>(i) / 16.0f;
    const Vector dir(std::sin(heading), 0, std::cos(heading));
    Kit().SendValues(capsule, "command_detect_wall(vector)", dir);
    EXPECT_TRUE(AskTruth(capsule, "command_is_wall_colliding:truth")) << "the floor is hit at heading " << heading;
    EXPECT_NEAR(1.5707963f, Get(capsule, kWallAngle), 1e-4f) << "heading " << heading;
  }
}

// The ground probe under a rigid body held still above a slope: a normal
// of y 0.72 (about 44 degrees) is walkable with the default 46 and pins the
// standing body (the slope joint is switched on); 0.69 is stored only.
TEST_F(CharacterPhysicsTest, WalkableGroundStartsAt46Degrees) {
  Kit().SetPropertyValue(m_world, "gravity", Vector(0, 0, 0));
  struct Row {
    float normalY;
    bool walkable;
  };
  for (const Row& row : {Row{0.72f, true}, Row{0.69f, false}}) {
    const float angle = std::acos(row.normalY);
    const float x = 20.0f * (row.walkable ? 1.0f : -1.0f);
    CollisionBoxNode* slope = Box(Vector(x, -1.0f, 0), Vector(4, 1, 4));
    slope->GetTransform().SetWorldOrient(Quat(std::sin(angle / 2.0f), 0, 0, std::cos(angle / 2.0f)));
    slope->UpdateWorldTransform();
    // The foot ray (0.6 to 1.0 below the centre) crosses the slope just below the capsule.
    CollisionCapsuleNode* capsule = Capsule(Vector(x, -1.0f + 1.0f / row.normalY + 0.95f, 0), 1);
    Activate(capsule);
    Frame();
    Put(capsule, kDccMove, Vector(0.0001f, 0, 0));
    Kit().SetPropertyValue(ActorOf(capsule), "linearVelocity", Vector(0, 0, 0));
    Frame();
    EXPECT_NEAR(row.normalY, Get(capsule, kGroundNormal).y, 2e-3f) << row.normalY;
    EXPECT_EQ(row.walkable, Get(capsule, kDccStickApplied)) << row.normalY;
    EXPECT_EQ(row.walkable, Kit().Property<bool>(Get(capsule, kDccJointSlope).Get(), "enabled")) << row.normalY;
  }
}

// On walkable ground a standing body sticks below 0.7, lets go above 0.8
// and keeps its decision in between (each row starts from its own decision).
TEST_F(CharacterPhysicsTest, TheStickDecisionHasHysteresis) {
  Kit().SetPropertyValue(m_world, "gravity", Vector(0, 0, 0));
  Box(Vector(0, -0.5f, 0), Vector(20, 0.5f, 20));
  CollisionCapsuleNode* capsule = Capsule(Vector(0, 0.95f, 0), 1);
  Activate(capsule);
  Frame();
  struct Row {
    bool before;
    float speed;
    bool after;
  };
  const Row kRows[] = {{false, 0.75f, false}, {true, 0.75f, true}, {true, 0.85f, false},
                       {false, 0.65f, true},  {true, 0.79f, true}, {false, 0.71f, false}};
  for (const Row& row : kRows) {
    Put(capsule, kDccStick, row.before);
    Put(capsule, kDccStickApplied, row.before);
    Put(capsule, kDccStickChild, row.before ? EntityRef(capsule) : EntityRef());
    Kit().SetPropertyValue(Get(capsule, kDccJointSlope).Get(), "enabled", row.before);
    // Upwards: the slope joint leaves the vertical free.
    Kit().SetPropertyValue(ActorOf(capsule), "linearVelocity", Vector(0, row.speed, 0));
    Frame();
    EXPECT_EQ(row.after, Get(capsule, kDccStick)) << row.before << " at " << row.speed;
    EXPECT_EQ(row.after ? capsule : nullptr, Get(capsule, kDccStickChild).Get()) << row.before << " at " << row.speed;
  }
}

// A hero's request of 0.01 does not count as moving, 0.011 does: a capsule
// that does not get away counts the stuck requests only while moving.
TEST_F(CharacterPhysicsTest, AMoveAbove001CountsAsMoving) {
  Kit().SetPropertyValue(m_def, "m_icharactertype", 0);
  CollisionCapsuleNode* capsule = Capsule(Vector(0, 5, 0), 1);
  Activate(capsule);
  for (int i = 0; i < 3; ++i) Kit().SendValues(capsule, "command_attempt_move(vector,number)", Vector(0.011f, 0, 0), 0.0f);
  EXPECT_EQ(2, Get(capsule, kStuckCount)) << "the first request stores the old position";
  Kit().SendValues(capsule, "command_attempt_move(vector,number)", Vector(0.01f, 0, 0), 0.0f);
  EXPECT_EQ(0, Get(capsule, kStuckCount));
  // Another character type never counts.
  Kit().SetPropertyValue(m_def, "m_icharactertype", 7);
  for (int i = 0; i < 3; ++i) Kit().SendValues(capsule, "command_attempt_move(vector,number)", Vector(1, 0, 0), 0.0f);
  EXPECT_EQ(0, Get(capsule, kStuckCount));
}

// Small questions: the slope answer, the ground mark of a contact, use and
// head control only on the ground and alive.
TEST_F(CharacterPhysicsTest, QueriesAnswerFromTheirFields) {
  CollisionCapsuleNode* capsule = Capsule(Vector(0, 5, 0), 1);
  bool answer = false;
  answer = AskTruth(capsule, "command_is_on_slope:truth");
  EXPECT_TRUE(answer) << "no ground yet: the zero normal";
  struct Row {
    float y;
    bool slope;
  };
  for (const Row& row : {Row{0.98f, true}, Row{1.0f, false}}) {
    Put(capsule, kGroundNormal, Vector(0, row.y, 0));
    answer = AskTruth(capsule, "command_is_on_slope:truth");
    EXPECT_EQ(row.slope, answer) << row.y;
  }
  answer = AskTruth(capsule, "command_is_use_allowed:truth");
  EXPECT_FALSE(answer) << "before activation";
  Activate(capsule);
  answer = AskTruth(capsule, "command_is_use_allowed:truth");
  EXPECT_TRUE(answer);
  Kit().SetPropertyValue(m_root, "m_nHealth", 0.0f);
  answer = AskTruth(capsule, "command_is_headctrl_allowed:truth");
  EXPECT_FALSE(answer);
}

// A controller capsule pushes a loose crate it touches: only a crate slower
// than 2.5, rising above the step limit and in front; straight ahead along
// the face heading, at 60 degrees to the side along the halfway direction.
TEST_F(CharacterPhysicsTest, AControllerPushesASlowCrateInFrontTowardsItsHeading) {
  UseContactSender(*m_kit);
  Kit().SetPropertyValue(m_world, "gravity", Vector(0, 0, 0));
  CollisionCapsuleNode* capsule = Capsule(Vector(0, 0.9f, 0), 4);
  Activate(capsule);
  Frame();
  Kit().SetPropertyValue(capsule, "_vCharacterFaceHeading", Vector(0, 0, 1));
  Kit().SetPropertyValue(capsule, "_vDynamicCollisionVel", Vector(0, 0, 4));
  const float side = std::sqrt(3.0f) / 2.0f;
  struct Row {
    const char* what;
    Vector direction;  // from the capsule's centre, in its horizontal plane
    float halfHeight;
    float speed;       // along x, across every push direction's z
    bool pushed;
    Vector push;       // the push's direction
  };
  const Row kRows[] = {
      {"ahead at 2.4", Vector(0, 0, 1), 0.5f, 2.4f, true, Vector(0, 0, 1)},
      {"ahead at 2.5", Vector(0, 0, 1), 0.5f, 2.5f, false, Vector()},
      {"60 degrees aside", Vector(side, 0, 0.5f), 0.5f, 0.0f, true, Vector(0.5f, 0, side)},
      {"behind", Vector(0, 0, -1), 0.5f, 0.0f, false, Vector()},
      {"below the step limit", Vector(0, 0, 1), 0.02f, 0.0f, false, Vector()},
  };
  int n = 0;
  for (const Row& row : kRows) {
    // Each crate far from the others, level with the capsule's centre
    // (the low one on the capsule's floor).
    const Vector at = Pos(capsule) + row.direction * 1.2f + Vector(0, 0, 0);
    const Vector centre = row.halfHeight < 0.1f ? Vector(at.x, Pos(capsule).y - 0.88f, at.z) : at;
    CollisionBoxNode* crate = Box(centre + Vector(0, 0, 0), Vector(0.4f, row.halfHeight, 0.4f));
    crate->SetMovementType(2);
    crate->UpdateWorldTransform();
    Entity* actor = ActorOf(crate);
    ASSERT_NE(actor, nullptr) << row.what;
    ASSERT_EQ(2, Kit().Property<int32_t>(actor, "movementType")) << row.what;
    Kit().SetPropertyValue(actor, "linearVelocity", Vector(row.speed, 0, 0));
    const Vector before = Kit().Property<Vector>(actor, "linearVelocity");
    SendContact(*m_kit, capsule, ContactKind::kResponse, ActorOf(capsule), actor, Vector(0, 0, -1));
    const Vector change = Kit().Property<Vector>(actor, "linearVelocity") - before;
    if (!row.pushed) {
      EXPECT_NEAR(0.0f, change.Length(), 1e-6f) << row.what;
    } else {
      ASSERT_GT(change.Length(), 1e-4f) << row.what;
      const Vector unit = change * (1.0f / change.Length());
      EXPECT_NEAR(row.push.x, unit.x, 1e-3f) << row.what;
      EXPECT_NEAR(0.0f, unit.y, 1e-6f) << row.what;
      EXPECT_NEAR(row.push.z, unit.z, 1e-3f) << row.what;
    }
    Kit().DeleteEntity(crate);
    ++n;
  }
  EXPECT_EQ(5, n);
}

// A contact from below marks the ground once its normal is steeper than
// 0.9; only command_reset_collision clears the mark.
TEST_F(CharacterPhysicsTest, AContactAbove09MarksTheGroundUntilReset) {
  UseContactSender(*m_kit);
  CollisionCapsuleNode* capsule = Capsule(Vector(0, 5, 0), 1);
  Activate(capsule);
  Entity* actor = ActorOf(capsule);
  auto contact = [&](float y, ContactKind kind = ContactKind::kAdded) {
    SendContact(*m_kit, capsule, kind, actor, nullptr, Vector(std::sqrt(1.0f - y * y), y, 0));
    return Get(capsule, kGroundCollision);
  };
  EXPECT_FALSE(contact(0.9f)) << "exactly 0.9 is not ground";
  EXPECT_TRUE(contact(0.91f));
  EXPECT_TRUE(contact(0.0f)) << "a wall contact keeps the mark";
  EXPECT_TRUE(contact(0.0f, ContactKind::kRemoved)) << "a lost contact keeps the mark";
  Kit().Send(capsule, "command_reset_collision");
  EXPECT_FALSE(Get(capsule, kGroundCollision));
  EXPECT_FALSE(contact(0.5f));
}

// A hero pressing against a loose model kicks it once it has been stuck
// for more than 100 requests: an impulse of twice the model's mass from the
// character root towards the model; an enemy never kicks.
TEST_F(CharacterPhysicsTest, AStuckHeroKicksALooseModelAfterAHundredRequests) {
  Kit().SetPropertyValue(m_world, "gravity", Vector(0, 0, 0));
  PivotBookKit::SheetOf(m_physics->DefaultBook(), 0)->SetCollisionMask(1u | 32u | 512u);
  struct Row {
    int32_t characterType;
    bool kicks;
  };
  for (const Row& row : {Row{0, true}, Row{7, false}}) {
    Kit().SetPropertyValue(m_def, "m_icharactertype", row.characterType);
    const float x = row.kicks ? 10.0f : -10.0f;
    Kit().SetPropertyValue(m_root, "worldPos", Vector(x, 0, 0));
    CollisionCapsuleNode* capsule = Capsule(Vector(x, 0.95f, 0), 1);
    Activate(capsule);
    Model* model = m_physics->LooseModel("/data/loose.model", Vector(x, 0.25f, 0.8f), Vector(0.2f, 0.2f, 0.2f));
    ASSERT_NE(model, nullptr);
    // A loose object the feedback probe looks for.
    model->SetNodeCollisionMask(Kit().Property<int32_t>(capsule, "_iObjectFeedbackCollisionGroup"));
    Physics::ArticulatedBody* body = Physics::CastToArticulatedBody(model->GetArticulatedBody());
    ASSERT_TRUE(body && body->GetActorCount() == 1);
    Physics::RigidBody* actor = body->GetActor(0);
    const Vector still = actor->GetLinearVelocity();
    auto request = [&]() { Kit().SendValues(capsule, "command_attempt_move(vector,number)", Vector(0, 0, 1), 0.0f); };
    for (int i = 0; i < 101; ++i) request();
    // Only a hero probes: the model in front marks its dynamic collision.
    EXPECT_EQ(row.kicks, Get(capsule, kDynamicCollision));
    EXPECT_EQ(row.kicks ? 2.0f : 0.0f, Get(capsule, kDynamicCollisionTimer));
    EXPECT_EQ(row.kicks ? 100 : 0, Get(capsule, kStuckCount));
    EXPECT_NEAR(0.0f, (actor->GetLinearVelocity() - still).Length(), 1e-6f) << "not kicked yet";
    for (int i = 0; i < 50; ++i) request();
    const Vector change = actor->GetLinearVelocity() - still;
    if (!row.kicks) {
      EXPECT_NEAR(0.0f, change.Length(), 1e-6f) << "an enemy never kicks";
      continue;
    }
    // One kick at the 102nd request (its 101st stuck one), then counting again.
    EXPECT_EQ(49, Get(capsule, kStuckCount));
    const Vector away = Vector(0, 0.25f, 0.8f) * (1.0f / Vector(0, 0.25f, 0.8f).Length());
    EXPECT_NEAR(2.0f * away.y, change.y, 1e-3f);
    EXPECT_NEAR(2.0f * away.z, change.z, 1e-3f);
    EXPECT_NEAR(0.0f, change.x, 1e-4f);
  }
}

}  // namespace characterphysicstest
