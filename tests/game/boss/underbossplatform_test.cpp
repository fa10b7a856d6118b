// The phase-four platform of the boss fight: the moving platform
// (UnderbossPlatformMotion 137) swinging on the kit's frame clock against
// the same turns computed here; the box (UnderbossPlatform 139) in a small
// scene of the engine's physics, its contacts delivered as the subscription
// delivers them (a PhysicsContactInfo naming the body's actor), its
// callback the written phase-four behaviour; the grab points
// (UnderBossPlatformCarrier 138) holding a chain that is the articulated
// body of a real 13-bone ragdoll.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "libs/toolbox/quat.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/ragdollcharacters.h"
#include "tests/support/registrationcheck.h"

namespace underbossplatformtest {

using characterrootdoubles::Log;
using characterrootdoubles::LogOf;
using Lines = std::vector<std::string>;

// --- Registration.
REGISTRATION_TABLE(137) {
  const int own = 137;
  return {{"UnderbossPlatformMotion", 137, "PivotNode", nullptr, false, true},
          {{"_nFrequency", "number", "2.000000", "control=slider|min=0.0|max=10.0", 3},
           {"_nFalloff", "number", "0.500000", "control=slider|min=0.0|max=10.0", 3}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, own},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, own},
           {"command_swing(tLeft:truth)", EXPECT_HANDLER, 3, {"tLeft:truth"}, 0, 0, own},
           {"Active", EXPECT_STATE, 1,
            {"tLeft:truth", "qstartworldorient:quaternion", "nangle:number", "ntime:number", "namplitude:number", "nmultiplier:number",
             "nexponentialpart:number"},
            -1, 0, own},
           {"Init", EXPECT_FUNCTION, 1, {}, -1, 0, own},
           {"SetChildrenKinematic", EXPECT_FUNCTION, 1, {"eNode:Entity", "etempent:Entity"}, -1, 0, own}}};
}

REGISTRATION_TABLE(138) {
  const int own = 138;
  return {{"UnderBossPlatformCarrier", 138, "CollisionNode", nullptr, false, true},
          {{"_eCharacter", "Entity", nullptr, nullptr, 0},
           {"_CarrierSpare1", "integer", nullptr, nullptr, 0, 0xa10ba7a3u},
           {"_nCarrierSpare2", "number", "2800.000000", nullptr, 0, 0xea4df1efu},
           {"_eChain", "Entity", nullptr, nullptr, 0},
           {"_CarrierSpare4", "integer", nullptr, nullptr, 0, 0x978f397fu},
           {"_CarrierSpare5", "integer", nullptr, nullptr, 0, 0x5a2c09dfu},
           {"_eJointNode", "Entity", nullptr, nullptr, 0, 0xc55b24d1u},
           {"_ePlatform", "Entity", nullptr, nullptr, 0},
           {"_tLeft", "truth", "true", nullptr, 0}},
          {{"_root", EXPECT_ROOT, 3, {"vtempvec:vector", "vchainpos:vector"}, -1, 0, own},
           {"command_carry_ragdoll(eCharacter:entity)", EXPECT_HANDLER, 3, {"eCharacter:Entity"}, 0, 0, own},
           {"command_get_chain:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0, own},
           {"command_get_platform:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0, own},
           {"Moving", EXPECT_STATE, 1, {"ntime:number"}, -1, 0, own},
           {"command_carry_ragdoll(eCharacter:entity)", EXPECT_HANDLER, 3, {"eCharacter:Entity"}, 4, 0, own},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, own}}};
}

REGISTRATION_TABLE(139) {
  const int own = 139;
  return {{"UnderbossPlatform", 139, "CollisionNode", nullptr, false, false},
          {{"_iHitCounter", "integer", nullptr, nullptr, 0},
           {"_eCallbackNode", "Entity", nullptr, nullptr, 0, 0x27487c04u},
           {"_iHitsNeeded", "integer", "4", nullptr, 0, 0xb585063fu},
           {"_eLeftGrabPoint", "Entity", nullptr, nullptr, 0},
           {"_eRightGrabPoint", "Entity", nullptr, nullptr, 0},
           {"_eCharacterList", "list(Entity)", nullptr, nullptr, 0, 0xd014901bu}},
          {{"_root", EXPECT_ROOT, 3,
            {"eactor:Entity", "echaracterroot:Entity", "eowner:Entity", "vleftvec:vector", "vrightvec:vector", "vvelocity:vector",
             "eactivepoint:Entity"},
            -1, 0, own},
           {"command_register_callback_node(eNode:entity)", EXPECT_HANDLER, 3, {"eNode:Entity"}, 0, 0, own},
           {"command_activate", EXPECT_HANDLER, 3, {}, 0, 0, own},
           {"command_hit(tLeft:truth)", EXPECT_HANDLER, 3, {"tLeft:truth"}, 0, 0, own},
           {"command_get_grab_point:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0, own},
           {"command_point_added(ActivatorStruct:physicscontactinfo)", EXPECT_HANDLER, 3, {"ActivatorStruct:PhysicsContactInfo"}, 0, 0, own},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, own}}};
}

// --- The moving platform's swing.

// The turn about a unit axis, as the platform's swing turns.
Quat Turn(const Vector& axis, float angle) {
  const float s = std::sin(angle * 0.5f);
  return Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}
// The orientation a swing gives at t seconds (each turn on the right).
Quat SwingAt(const Quat& start, float t, bool left, float frequency, float falloff) {
  const float m = left ? 1.0f : -1.0f;
  const float angle = 0.5f * std::pow(2.0f, -falloff * t) * std::cos(frequency * t + 1.5707963705062866f);
  const float turn = -m * angle;
  return start * Turn(Vector(0, 1, 0), turn) * Turn(Vector(0, 0, 1), 0.1f * turn) * Turn(Vector(1, 0, 0), 0.1f * turn);
}
float Alike(const Quat& a, const Quat& b) { return std::fabs(a.Dot(b)); }

class UnderbossPlatformMotionTest : public ::testing::Test {
protected:
  void SetUp() override {
    characterrootdoubles::ClearAll();
    m_kit.reset(new GameModuleKit());
    m_kit->UsePhysicsNodeTypes();
    ASSERT_TRUE(m_kit->Start());
    m_load = m_kit->Make("UnderbossPlatformMotion", "Load", "PivotNode", m_kit->Scene());
    ASSERT_TRUE(m_load);
    m_start = Quat(0.0f, 0.38268343f, 0.0f, 0.92387953f);
    Kit().SetPropertyValue(m_load, "worldOrient", m_start);
  }
  void TearDown() override { m_kit.reset(); }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Quat Orient() { return Kit().Property<Quat>(m_load, "worldOrient"); }
  void Swing(bool left) { Kit().SendValues(m_load, "command_swing(truth)", left); }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_load = nullptr;
  Quat m_start;
};

TEST_F(UnderbossPlatformMotionTest, ASwingFollowsTheDampedTurnsAndEndsAtItsStart) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(137));
  const float dt = 0.05f;
  m_kit->Step(dt);
  Swing(true);
  // The swing's clock counts whole frames from its entry: find how many
  // it has counted after the first step, then follow it frame by frame.
  m_kit->Step(dt);
  int counted = -1;
  for (int k = 0; k <= 3; ++k) {
    if (Alike(SwingAt(m_start, static_cast<float>(k) * dt, true, 2.0f, 0.5f), Orient()) > 1.0f - 1e-7f) counted = k;
  }
  ASSERT_GE(counted, 1) << "the entry frame counts";
  float largestYaw = 0.0f;
  int frames = 0;
  for (float t = static_cast<float>(counted) * dt; std::pow(2.0f, -0.5f * t) >= 0.001f; t = static_cast<float>(counted + ++frames) * dt) {
    ASSERT_GT(Alike(SwingAt(m_start, t, true, 2.0f, 0.5f), Orient()), 1.0f - 1e-5f) << "at " << t << " s";
    // The turn relative to the start: its yaw within 0.5 rad, its tilts a tenth of it.
    const Quat relative = m_start.GetConjugate() * Orient();
    largestYaw = std::max(largestYaw, std::fabs(2.0f * std::asin(std::min(1.0f, std::fabs(relative.y)))));
    EXPECT_LE(std::fabs(relative.x), 0.12f * std::fabs(relative.y) + 1e-3f) << t;
    EXPECT_LE(std::fabs(relative.z), 0.12f * std::fabs(relative.y) + 1e-3f) << t;
    m_kit->Step(dt);
  }
  EXPECT_NEAR(19.95f, static_cast<float>(counted + frames) * dt, 1e-3f) << "the envelope falls below a thousandth after 19.93 s";
  EXPECT_LT(largestYaw, 0.5f);
  EXPECT_GT(largestYaw, 0.3f);
  EXPECT_GT(Alike(m_start, Orient()), 1.0f - 1e-6f) << "back at its start";
  const Quat end = Orient();
  m_kit->StepFrames(5, dt);
  EXPECT_EQ(end, Orient()) << "the swing is over";
}

// The number of frames of dt a swing from start has counted to reach now, or -1.
int CountedFrames(const Quat& start, const Quat& now, bool left, float dt, int upTo) {
  for (int k = 0; k <= upTo; ++k) {
    if (Alike(SwingAt(start, static_cast<float>(k) * dt, left, 2.0f, 0.5f), now) > 1.0f - 1e-6f) return k;
  }
  return -1;
}

TEST_F(UnderbossPlatformMotionTest, LeftAndRightTurnOppositeWaysAndASwingDuringASwingStartsAgainFromThere) {
  const float dt = 0.1f;
  m_kit->Step(dt);
  Swing(true);
  m_kit->StepFrames(10, dt);
  const Quat leftNow = Orient();
  const int leftFrames = CountedFrames(m_start, leftNow, true, dt, 12);
  ASSERT_GE(leftFrames, 10) << "a left swing";
  EXPECT_EQ(-1, CountedFrames(m_start, leftNow, false, dt, 12)) << "not a right one";
  // A swing during a swing: from the orientation of the moment, here the start again.
  Kit().SetPropertyValue(m_load, "worldOrient", m_start);
  Swing(false);
  m_kit->StepFrames(10, dt);
  const Quat rightNow = Orient();
  const int rightFrames = CountedFrames(m_start, rightNow, false, dt, 12);
  ASSERT_GE(rightFrames, 10) << "a right swing";
  EXPECT_EQ(-1, CountedFrames(m_start, rightNow, true, dt, 12));
  const Quat left = m_start.GetConjugate() * leftNow;
  const Quat right = m_start.GetConjugate() * rightNow;
  EXPECT_GT(std::fabs(left.y), 0.01f);
  EXPECT_LT(left.y * right.y, 0.0f) << "opposite ways about the up axis";
  // A swing started away from the start orientation rests where it started.
  const Quat restart = Orient();
  Swing(true);
  m_kit->StepFrames(300, dt);
  EXPECT_GT(Alike(restart, Orient()), 1.0f - 1e-6f);
  EXPECT_LT(Alike(m_start, Orient()), 1.0f - 1e-4f) << "not the first swing's start";
}

// Init makes the first actor of every physics below the platform, and of
// its later siblings with theirs, kinematic; an earlier sibling keeps its own.
TEST_F(UnderbossPlatformMotionTest, TheKinematicWalkVisitsThePlatformItsSubtreeAndItsLaterSiblings) {
  PhysicsScene physics(*m_kit);
  ASSERT_TRUE(physics.Ready());
  CollisionCapsuleNode* before = physics.Capsule(nullptr, "before", nullptr, Vector(-5, 1, 0), 1, 2);
  Entity* load = m_kit->Make("UnderbossPlatformMotion", "Load2", "PivotNode", m_kit->Scene());
  CollisionCapsuleNode* below = physics.Capsule(nullptr, "below", CastToNodeClass(load), Vector(0, 1, 0), 1, 2);
  CollisionCapsuleNode* deeper = physics.Capsule(nullptr, "deeper", below, Vector(0, 2, 0), 1, 2);
  CollisionCapsuleNode* after = physics.Capsule(nullptr, "after", nullptr, Vector(5, 1, 0), 1, 2);
  const auto movement = [&](Entity* node) {
    const EntityRef body = Kit().Property<EntityRef>(node, "physics");
    const ScriptList<EntityRef> actors = Kit().Property<ScriptList<EntityRef>>(body.Get(), "actors");
    return actors.Size() > 0 ? Kit().Property<int32_t>(actors[0].Get().Get(), "movementType") : -1;
  };
  ASSERT_EQ(2, movement(below));
  Kit().Send(load, "initialize_local");
  EXPECT_EQ(1, movement(below));
  EXPECT_EQ(1, movement(deeper));
  EXPECT_EQ(1, movement(after));
  EXPECT_EQ(2, movement(before)) << "an earlier sibling is not visited";
}

// --- The box.

class UnderbossPlatformBoxTest : public EnemyAIFixture {
protected:
  void SetUp() override {
    ASSERT_TRUE(StartWorld([](GameModuleKit& kit) { characterrootdoubles::UseBossPhaseFourDoubles(kit); }));
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    m_box = m_kit->Make("UnderbossPlatform", "UnderbossPhase4Platform", "CollisionBoxNode", m_kit->Scene());
    ASSERT_TRUE(m_box);
    m_physics->Keep(m_box);
    m_left = m_kit->Make("UnderBossPlatformCarrier", "LeftGrabPoint", "CollisionBoxNode", CastToNodeClass(m_box));
    m_right = m_kit->Make("UnderBossPlatformCarrier", "RightGrabPoint", "CollisionBoxNode", CastToNodeClass(m_box));
    Set(m_left, "worldPos", Vector(-2.0f, 1.0f, 0.0f));
    Set(m_right, "worldPos", Vector(2.0f, 1.0f, 0.0f));
    Kit().Send(m_box, "initialize_local");
    // The callback node: a phase-four behaviour, on the platform only once
    // its flamethrower state runs.
    m_def = m_kit->Make("UnderbossDef", "boss def");
    m_handler = MakeHandler("handler");
    MakePerception(m_handler);
    Set(m_handler, "m_eAIDef", m_def);
    m_boss = MakeCharacter("boss", Vector(0.0f, 0.0f, 0.0f), m_handler, "boss brain");
    Entity* bossDef = m_kit->Make("CharacterDef", "boss character def");
    Set(bossDef, "m_icharactertype", 25);
    Set(m_boss, "m_eCharacterDef", bossDef);
    m_phase = m_kit->Make("UnderbossPhase1", "phase4", "Node", CastToNodeClass(m_kit->Make("UnderbossCombat", "combat")));
    Set(m_phase, "m_iPhase", 4);
    Kit().SendValues(m_phase, "command_init(entity)", EntityRef(m_boss));
    Kit().SendValues(m_box, "command_register_callback_node(entity)", EntityRef(m_phase));
    Focus(m_phase);  // back to the flame position: at its jump point at once
    m_kit->StepFrames(2, 0.1f);
  }
  void TearDown() override {
    m_physics.reset();
    EnemyAIFixture::TearDown();
  }
  // Event 71 ends the jump: the flamethrower state from the next frame.
  void OnThePlatform() {
    Kit().SendValues(m_phase, "command_jump_anim_part_done(integer)", 71);
    m_kit->StepFrames(2, 0.1f);
  }
  // A character with a body (a rigid capsule, its CollisionBase owned by
  // the character) that is also its visual; its velocity as given.
  Entity* Striker(const char* name, int32_t type, const Vector& at, const Vector& velocity = Vector(0, 0, 0)) {
    Entity* root = MakeCharacter(name, at, nullptr, std::string(name) + " brain");
    Entity* def = m_kit->Make("CharacterDef", (std::string(name) + " def").c_str());
    Set(def, "m_icharactertype", type);
    Set(root, "m_eCharacterDef", def);
    CollisionCapsuleNode* body = m_physics->Capsule("CollisionBase", (std::string(name) + " body").c_str(), nullptr, at, 1, 2);
    Set(body, "m_eCollisionOwner", root);
    Set(root, "m_eCharacterVisual", body);
    Set(ActorOf(body), "linearVelocity", velocity);
    return root;
  }
  Entity* ActorOf(Entity* node) {
    const EntityRef physics = Kit().Property<EntityRef>(node, "physics");
    const ScriptList<EntityRef> actors = Kit().Property<ScriptList<EntityRef>>(physics.Get(), "actors");
    return actors.Size() > 0 ? actors[0].Get().Get() : nullptr;
  }
  void Touch(Entity* character) {
    ScriptFunctionLocal<PhysicsContactInfo> info;
    info.Get().actora() = EntityRef(ActorOf(m_box));
    info.Get().actorb() = EntityRef(ActorOf(Ref(character, "m_eCharacterVisual")));
    Kit().SendValues(m_box, "command_point_added(physicscontactinfo)", info.Get());
  }
  Lines Carries() { return LogOf({"command_carry_ragdoll"}); }
  int32_t Recorded() { return NamedPropertyRef<ScriptList<EntityRef>>(m_box, 0xd014901bu, true).Get().Size(); }

  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_box = nullptr;
  Entity* m_left = nullptr;
  Entity* m_right = nullptr;
  Entity* m_def = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_boss = nullptr;
  Entity* m_phase = nullptr;
};

TEST_F(UnderbossPlatformBoxTest, TheBoxCountsEachCharactersBodyOnceWhileHitsCountAndPicksTheGrabPointBySide) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(139));
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(138));
  EXPECT_EQ(m_left, Ref(m_box, "_eLeftGrabPoint"));
  EXPECT_EQ(m_right, Ref(m_box, "_eRightGrabPoint"));
  Entity* hero = Striker("hero", 0, Vector(0.0f, 1.0f, 3.0f));
  // Not in the flamethrower state: refused, and not recorded.
  Log().clear();
  Touch(hero);
  EXPECT_EQ(Lines(), Carries());
  EXPECT_EQ(0, Recorded());
  OnThePlatform();
  // Counted now: no motion across either side, so the left point.
  Touch(hero);
  EXPECT_EQ((Lines{"LeftGrabPoint: command_carry_ragdoll(hero body)"}), Carries());
  EXPECT_EQ(1, Recorded());
  Touch(hero);
  EXPECT_EQ(1u, Carries().size()) << "a character counts once";
  // Moving towards the right grab point: the right one.
  Entity* partner = Striker("partner", 1, Vector(0.0f, 1.0f, 3.0f), Vector(1.0f, 0.0f, -1.5f));
  Touch(partner);
  EXPECT_EQ((Lines{"LeftGrabPoint: command_carry_ragdoll(hero body)", "RightGrabPoint: command_carry_ragdoll(partner body)"}), Carries());
  // The boss's own body never counts.
  Entity* bossBody = Striker("big", 25, Vector(0.0f, 1.0f, 3.0f));
  Touch(bossBody);
  EXPECT_EQ(2u, Carries().size());
  EXPECT_EQ(2, Recorded());
}

TEST_F(UnderbossPlatformBoxTest, BodiesOfNoCharacterAndABoxWithoutItsCallbackAreDropped) {
  OnThePlatform();
  // A rock: a rigid body whose owner has neither script.
  CollisionCapsuleNode* rock = m_physics->Capsule(nullptr, "rock", nullptr, Vector(0, 1, 3), 1, 2);
  ScriptFunctionLocal<PhysicsContactInfo> info;
  info.Get().actorb() = EntityRef(ActorOf(rock));
  Entity* hero = Striker("hero", 0, Vector(0.0f, 1.0f, 3.0f));
  Touch(hero);  // a character first: its root stays in the box's variable
  Log().clear();
  Kit().SendValues(m_box, "command_point_added(physicscontactinfo)", info.Get());
  EXPECT_EQ(Lines(), Carries()) << "not the previous contact's character";
  // A character controller (the capsule's own actor, outside its body's
  // list): found through the character library; its visual's body has no
  // actor to move, so the left grab point.
  Entity* walker = MakeCharacter("walker", Vector(0, 0, 3), nullptr, "walker brain");
  Entity* walkerDef = m_kit->Make("CharacterDef", "walker def");
  Set(walkerDef, "m_icharactertype", 5);
  Set(walker, "m_eCharacterDef", walkerDef);
  CollisionCapsuleNode* capsule = m_physics->Capsule("CollisionBase", "walker capsule", nullptr, Vector(0, 1, 3), 4, 2);
  Set(capsule, "m_eCollisionOwner", walker);
  Set(walker, "m_eCharacterVisual", capsule);
  ASSERT_TRUE(Ref(capsule, "actor"));
  info.Get().actorb() = EntityRef(Ref(capsule, "actor"));
  Kit().SendValues(m_box, "command_point_added(physicscontactinfo)", info.Get());
  EXPECT_EQ((Lines{"LeftGrabPoint: command_carry_ragdoll(walker capsule)"}), Carries());
  // Without a callback node the contact is dropped.
  Kit().SendValues(m_box, "command_register_callback_node(entity)", EntityRef());
  Entity* late = Striker("late", 0, Vector(0.0f, 1.0f, 3.0f));
  Log().clear();
  Touch(late);
  EXPECT_EQ(Lines(), Carries());
}

TEST_F(UnderbossPlatformBoxTest, HitReportsSayDoneFromTheFourthHitOnWithTheGrabPointsSide) {
  Log().clear();
  for (bool left : {true, false, true, false, true}) Kit().SendValues(m_box, "command_hit(truth)", left);
  EXPECT_EQ((Lines{"phase4: command_box_hit(false,true)", "phase4: command_box_hit(false,false)", "phase4: command_box_hit(false,true)",
                   "phase4: command_box_hit(true,false)", "phase4: command_box_hit(true,true)"}),
            LogOf({"command_box_hit"}));
  EXPECT_EQ(5, Kit().Property<int32_t>(m_box, "_iHitCounter"));
  Kit().Send(m_box, "command_activate");  // nothing
}

// --- The grab points on a real chain.

const char* const kChainModel = "/models/chain.model";
RagdollModelRecipe ChainRecipe(int links) {
  RagdollModelRecipe recipe{kChainModel + std::to_string(links), {}, {}, {}};
  for (int i = 0; i < links; ++i) {
    recipe.bones.push_back("Link" + std::to_string(i));
    recipe.parents.push_back(i - 1);
  }
  return recipe;
}

class UnderbossPlatformCarrierTest : public ::testing::Test {
protected:
  void SetUp() override {
    characterrootdoubles::ClearAll();
    m_kit.reset(new GameModuleKit());
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseCharacterNodeType();
    m_kit->UseRealPhysicsWorld();
    characterrootdoubles::LogDeliveriesToWritten(*m_kit, {"UnderbossPlatform", "UnderbossPlatformMotion"});
    ASSERT_TRUE(m_kit->Start());
    m_ragdolls.reset(new RagdollCharacters(*m_kit));
    ASSERT_TRUE(m_ragdolls->LoadModel(ChainRecipe(13)));
    ASSERT_TRUE(m_ragdolls->LoadModel(ChainRecipe(12)));
    m_load = m_kit->Make("UnderbossPlatformMotion", "Load", "PivotNode", m_kit->Scene());
    Kit().SetPropertyValue(m_load, "worldPos", Vector(0.0f, 10.0f, 0.0f));
    m_box = m_kit->Make("UnderbossPlatform", "box", "CollisionBoxNode", m_kit->Scene());
    m_ragdolls->Physics().Keep(m_box);
    m_ragdolls->Physics().Keep(m_load);
  }
  void TearDown() override {
    m_ragdolls.reset();
    m_kit.reset();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  // A grab point under the box with its chain of links actors, set up.
  Entity* GrabPoint(const char* name, const Vector& at, int links) {
    Entity* point = m_kit->Make("UnderBossPlatformCarrier", name, "CollisionBoxNode", CastToNodeClass(m_box));
    Kit().SetPropertyValue(point, "worldPos", at);
    Entity* chain = m_ragdolls->Make(nullptr, "Chain", (kChainModel + std::to_string(links)).c_str(), at - Vector(0.0f, 13.0f, 0.0f));
    CastToNodeClass(chain)->SetParent(point);
    Kit().Send(point, "initialize_local");
    return point;
  }
  // Frames of the game and of the physics.
  void Frames(int count, float dt) {
    for (int i = 0; i < count; ++i) {
      m_kit->Step(dt);
      m_ragdolls->Step(dt);
    }
  }
  Vector ActorAt(Entity* point, int index) {
    const std::vector<Entity*> actors = m_ragdolls->Actors(Kit().Property<EntityRef>(point, "_eChain").Get());
    return Kit().Property<Vector>(actors[static_cast<size_t>(index)], "worldPos");
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<RagdollCharacters> m_ragdolls;
  Entity* m_load = nullptr;
  Entity* m_box = nullptr;
};

TEST_F(UnderbossPlatformCarrierTest, AGrabPointFollowsTheLoadHoldsItsChainAndCarriesForFourSeconds) {
  Entity* left = GrabPoint("LeftGrabPoint", Vector(-2.0f, 8.0f, 0.0f), 13);
  Entity* right = GrabPoint("RightGrabPoint", Vector(2.0f, 8.0f, 0.0f), 13);
  EXPECT_EQ(m_load, Kit().Property<EntityRef>(left, "_ePlatform").Get());
  EXPECT_EQ(m_load, Kit().Property<EntityRef>(left, "transformParent").Get());
  const Vector at = Kit().Property<Vector>(left, "worldPos");
  EXPECT_NEAR(-2.0f, at.x, 1e-4f);
  EXPECT_NEAR(8.0f, at.y, 1e-4f);
  EXPECT_TRUE(Kit().Property<bool>(left, "_tLeft"));
  EXPECT_FALSE(Kit().Property<bool>(right, "_tLeft"));
  Entity* chain = Kit().Property<EntityRef>(left, "_eChain").Get();
  ASSERT_TRUE(chain);
  EXPECT_EQ(2, Kit().Property<int32_t>(chain, "movementType"));
  const std::vector<Entity*> actors = m_ragdolls->Actors(chain);
  ASSERT_EQ(13u, actors.size());
  EXPECT_EQ(1, Kit().Property<int32_t>(actors[0], "movementType"));
  Entity* joint = NamedPropertyRef<EntityRef>(left, 0xc55b24d1u, true).Get().Get();
  ASSERT_TRUE(joint);
  EXPECT_EQ(CastToNodeClass(left), CastToNodeClass(joint)->GetParent());
  const Vector jointAt = Kit().Property<Vector>(joint, "worldPos");
  const Vector twelfth = ActorAt(left, 12);
  EXPECT_NEAR(twelfth.y, jointAt.y, 1e-3f);
  // A carry: the swing its way, the hit, then 4 s of carrying. The first
  // actor is kinematic: it keeps its place to the grab point as the
  // platform swings (an actor's own position takes no writes), while a
  // free link falls away.
  const float firstOffset = (ActorAt(left, 0) - at).Length();
  const float freeOffset = (ActorAt(left, 6) - at).Length();
  Frames(1, 0.1f);  // the entry's pass counts the frame before it
  characterrootdoubles::Log().clear();
  Kit().SendValues(left, "command_carry_ragdoll(entity)", EntityRef());
  EXPECT_EQ((Lines{"Load: command_swing(true)", "box: command_hit(true)"}), LogOf({"command_swing", "command_hit"}));
  Kit().SendValues(left, "command_carry_ragdoll(entity)", EntityRef());
  Frames(20, 0.1f);
  Kit().SendValues(left, "command_carry_ragdoll(entity)", EntityRef());
  EXPECT_EQ(1u, LogOf({"command_swing"}).size()) << "ignored while it carries";
  const Vector now = Kit().Property<Vector>(left, "worldPos");
  EXPECT_GT((now - at).Length(), 0.2f) << "the platform swung the grab point";
  EXPECT_NEAR(firstOffset, (ActorAt(left, 0) - now).Length(), 0.01f);
  EXPECT_GT(std::fabs((ActorAt(left, 6) - now).Length() - freeOffset), 0.5f);
  // 3.9 s counted after 38 frames: still carrying; more than 4 s after 41.
  Frames(18, 0.1f);
  Kit().SendValues(left, "command_carry_ragdoll(entity)", EntityRef());
  EXPECT_EQ(1u, LogOf({"command_swing"}).size()) << "still carrying at 3.9 s";
  Frames(3, 0.1f);
  Kit().SendValues(left, "command_carry_ragdoll(entity)", EntityRef());
  EXPECT_EQ((Lines{"Load: command_swing(true)", "Load: command_swing(true)"}), LogOf({"command_swing"})) << "after more than 4 s it carries again";
  Kit().SendValues(right, "command_carry_ragdoll(entity)", EntityRef());
  EXPECT_EQ("Load: command_swing(false)", LogOf({"command_swing"}).back());
}

// A chain of fewer than 13 actors gets no joint and carries nothing.
TEST_F(UnderbossPlatformCarrierTest, AShortChainGetsNoJointAndCarriesNothing) {
  Entity* point = GrabPoint("LeftGrabPoint", Vector(-2.0f, 8.0f, 0.0f), 12);
  EXPECT_EQ(nullptr, NamedPropertyRef<EntityRef>(point, 0xc55b24d1u, true).Get().Get());
  characterrootdoubles::Log().clear();
  Kit().SendValues(point, "command_carry_ragdoll(entity)", EntityRef());
  EXPECT_EQ(Lines(), LogOf({"command_swing", "command_hit"}));
  EXPECT_EQ(m_box, Kit().Property<EntityRef>(point, "logicalParent").Get());
}

}  // namespace underbossplatformtest
