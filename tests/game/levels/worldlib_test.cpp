// WorldLib (module 24): its registration, the contact-sound volume curve,
// the collision-group assignment and the node/actor look-ups on the engine's
// physics (a loose model and its actors) and on the kit's doubles of
// characters, bone attachers and bodies, the time multiplier through the
// written master scene controller against the physics world, and the
// low-violence flag.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/scriptresource.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatype.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/registrationcheck.h"

namespace worldlibtest {

using Lines = std::vector<std::string>;
// Module index of the library under test, used both for calling its members and for fetching its
// variables.
const int kWorldLib = 24;

// An articulated body of the test: its actors, in order.
struct BodyDouble : ScriptModule<BodyDouble> {};
// Reached by the string "actors" in the helpers below. The list order matters to the tests: the
// first entry is what counts as a body's first actor.
const BodyDouble::Property<ScriptList<EntityRef>> kBodyActors{"actors:list(entity)", nullptr, nullptr, 3};
// Has the form OverrideModule takes: the kit passes the index, so the double registers in the
// place of the module it replaces.
Script* RegisterBody(int moduleIndex) {
  return RegisterScriptModule<BodyDouble>(ScriptModuleHeader("BodyDouble", moduleIndex).Base("Node"),
                                          {RootBlock<SharedRoot<BodyDouble>>()});
}
// An actor of the test: its group, owner node and mass.
struct ActorDouble : ScriptModule<ActorDouble> {};
// Starts at 0, so the tests assign other numbers to prove that a group was written.
const ActorDouble::Property<int32_t> kActorGroup{"collisionGroup:integer", "0", nullptr, 3};
// BodyDouble has no such property, and NodeOfAnActorIsItsOwnerWhenItHasOne uses that difference to
// get a node without an owner.
const ActorDouble::Property<EntityRef> kActorOwner{"cNodeOwner:entity", nullptr, nullptr, 3};
// Zero unless set, which is the massless case of the volume functions. The Actor helper passes 1
// when a test names no mass.
const ActorDouble::Property<float> kActorMass{"mass:number", "0", nullptr, 3};
Script* RegisterActor(int moduleIndex) {
  return RegisterScriptModule<ActorDouble>(ScriptModuleHeader("ActorDouble", moduleIndex).Base("Node"),
                                           {RootBlock<SharedRoot<ActorDouble>>()});
}

// Every test gets its own kit and physics scene. Library members are called by number through Call
// and Run, and the helpers build the actors, bodies and boxes those calls work on. GameKit() is
// what KitAccess reaches the kit through.
class WorldLibTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    // The kit's node types, physics world and module overrides are chosen first, since Start
    // brings the modules up with whatever has been chosen by then.
    m_kit.reset(new GameModuleKit());
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->UseMockupBoxType();
    m_kit->UseCharacterNodeDouble();
    m_kit->UseBoneAttacherDouble();
    // Modules 295 and 296 are replaced by the body and actor doubles, so tests can make actors
    // with a name, owner and mass of their choosing.
    m_kit->OverrideModule(295, &RegisterBody);
    m_kit->OverrideModule(296, &RegisterActor);
    ASSERT_TRUE(m_kit->Start());
    // Built on the started kit, which it holds on to; hence it comes last here and goes first in
    // TearDown.
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
  }
  void TearDown() override {
    // The physics scene has to go while the kit it was built on still exists. Resetting the kit
    // first would leave it cleaning up in a dead world.
    m_physics.reset();
    m_kit.reset();
  }
  GameModuleKit& GameKit() override { return *m_kit; }

  // Calls a library function by its position in the member table below: 0 sets a group, 1 and 2
  // look up actor and node, 3 to 5 give volumes, 6 sets the time multiplier and 7 tests the
  // low-violence flag. Reordering the members changes what every such number calls.
  template <typename R, typename... A>
  R Call(int member, const A&... args) {
    // One zeroed block carries the arguments in and the result out, with the result read from its
    // start. Arguments and result together must fit in 32 cells.
    ValueCell cells[32] = {};
    // EXPECT instead of ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that has a result.
    EXPECT_TRUE(CallLibraryMember<R>(cells, kWorldLib, member, args...)) << member;
    return CellTraits<R>::Read(cells);
  }
  // The same call for functions without a result, so nothing is read back from the cells.
  template <typename... A>
  void Run(int member, const A&... args) {
    ValueCell cells[32] = {};
    EXPECT_TRUE(CallLibraryMember<void>(cells, kWorldLib, member, args...)) << member;
  }
  float Volume(float scale) { return Call<float>(5, scale); }

  // The name matters as well as the owner: bone attachers find their actor by comparing it with
  // the name of the bone.
  Entity* Actor(const char* name, Entity* owner, float mass = 1.0f) {
    Entity* actor = Make("ActorDouble", name);
    Set(actor, "cNodeOwner", EntityRef(owner));
    Set(actor, "mass", mass);
    return actor;
  }
  // Keeps the order of the actors given, so a test decides which of them comes first.
  Entity* Body(const std::vector<Entity*>& actors) {
    Entity* body = Make("BodyDouble", "body");
    for (Entity* a : actors) Get<ScriptList<EntityRef>>(body, "actors").PushBack(EntityRef(a));
    return body;
  }
  int32_t Group(Entity* actor) { return Get<int32_t>(actor, "collisionGroup"); }
  // The engine's mock-up box (its body's one actor made by the engine), gone
  // with the physics scene.
  Entity* Box(const char* name) {
    Entity* box = m_kit->MakeNode("MockupBox", name, static_cast<Node*>(m_kit->Scene()));
    m_physics->Keep(box);
    return box;
  }
  // Gives null for an empty list; the tests check for that before they use the actor.
  Entity* FirstActor(Entity* node) {
    const ScriptList<EntityRef> actors = Get<ScriptList<EntityRef>>(Ref(node, "physics"), "actors");
    return actors.Size() > 0 ? actors[0].Get().Get() : nullptr;
  }
  void SetGameMode(int32_t mode) {
    PropertyOf(m_kit->Library(23), projectlib::kGameMode) = mode;
  }
  // Builds the reference from the module and index held in the property's declaration, not from a
  // name string, so a property renamed in the library still resolves.
  template <typename T>
  PropertyRef<T> PropertyOf(Entity* e, const ProjectLib::Property<T>& decl) {
    return PropertyRef<T>(e, decl.GetModule(), decl.GetIndex());
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
};

REGISTRATION_TABLE(24) {
  const ExpectedType type{"WorldLib", 24, "Node", nullptr, true, false};
  // The last four carry the bounds of the collision groups as text defaults: 20, 24, 28 and 32.
  // The registration test also reads them back as numbers through the WorldLib functions.
  const std::vector<ExpectedProperty> properties = {
      {"g_ePhysicsWorld", "Entity", nullptr, nullptr, 3},
      {"g_eAIWorld", "Entity", nullptr, nullptr, 3},
      {"g_eCombatOrchestrator", "Entity", nullptr, nullptr, 3},
      {"g_eDebug", "Entity", nullptr, nullptr, 3},
      {"g_eViewportRenderHandler", "Entity", nullptr, nullptr, 3},
      {"g_eViewportEntityManager", "Entity", nullptr, nullptr, 3},
      {"g_eStreamBlockManager", "Entity", nullptr, nullptr, 3},
      {"g_eKillNode", "Entity", nullptr, nullptr, 3},
      {"g_nGameTimeSinceStart", "number", nullptr, nullptr, 3},
      {"g_iGameFramesThisSecond", "integer", nullptr, nullptr, 3},
      {"g_nRealTimeSinceStart", "number", nullptr, nullptr, 3},
      {"g_iRealFramesThisSecond", "integer", nullptr, nullptr, 3},
      {"g_iFramesSinceStart", "integer", nullptr, nullptr, 3},
      {"COLLISION_GROUP_TYPES_MAX_NUM", "integer", "20", nullptr, 3},
      {"COLLISION_GROUP_DYNAMIC_RAGDOLL_BEGIN", "integer", "24", nullptr, 3},
      {"COLLISION_GROUP_PAIRED_RAGDOLL_BEGIN", "integer", "28", nullptr, 3},
      {"COLLISION_GROUP_MAX_NUM", "integer", "32", nullptr, 3}};
  // The order is part of what is being described: Call and Run use these positions as member
  // numbers, and _root as the ninth entry has index 8.
  const std::vector<ExpectedMember> members = {
      {"SetCollisionGroupForNode", EXPECT_FUNCTION, 3,
       {"eNode:Entity", "iGroup:integer", "efirstactor:Entity", "eragdoll:Entity", "i:integer"}},
      {"GetPhysicsActorFromNode", EXPECT_FUNCTION, 3,
       {"eNode:Entity", "echaracter:Entity", "eragdoll:Entity", "i:integer", "<return>:Entity"}},
      {"GetNodeFromActor", EXPECT_FUNCTION, 3, {"eActor:Entity", "<return>:Entity"}},
      {"GetVolumeBasedOnContactForce", EXPECT_FUNCTION, 3, {"contactInfo:PhysicsContactInfo", "<return>:number"}},
      {"GetVolumeBasedOnMassAndForce", EXPECT_FUNCTION, 3, {"nMass:number", "nForce:number", "<return>:number"}},
      {"VolumeCalculation", EXPECT_FUNCTION, 3, {"nScale:number", "<return>:number"}},
      {"SetTimeMultiplier", EXPECT_FUNCTION, 3, {"nTimeMultiplier:number"}},
      {"TestIsLowViolence", EXPECT_FUNCTION, 3, {"<return>:truth"}},
      {"_root", EXPECT_ROOT, 3, {}}};
  return {type, properties, members};
}

TEST_F(WorldLibTest, RegistersItsVariablesFunctionsAndEnumerations) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(24));
  // The root block follows the eight functions numbered 0 to 7. A function added in front of it
  // moves this index.
  EXPECT_EQ(8, GetScriptHandle(kWorldLib)->GetRootBlock());
  // A sample of the values, not the full enumerations. The collision types checked are single bits
  // that can be combined, while the group types are plain numbers, with 19 the last one below the
  // limit of 20.
  EXPECT_EQ(Lines(), CheckEnumValues({{"COLLISION_TYPES", "COLLISION_TYPE___RAGDOLL", 1},
                                      {"COLLISION_TYPES", "COLLISION_TYPE___TRIGGER", 16},
                                      {"COLLISION_TYPES", "COLLISION_TYPE___SOLID", 32},
                                      {"COLLISION_TYPES", "COLLISION_TYPE___RAGDOLL_ALLY", 1024},
                                      {"COLLISION_TYPES", "COLLISION_TYPE___WAYPOINT", 16384},
                                      {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___WORLD", 0},
                                      {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___NOT_USED01", 6},
                                      {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___AI_SYSTEM_WAYPOINT", 11},
                                      {"COLLISION_GROUP_TYPES", "COLLISION_GROUP_TYPE___RAGDOLL_KORVANE_TARGET", 19}}));
  // The readers of the ragdoll ranges see the constants.
  EXPECT_EQ(20, WorldLibFirstNonDynamicGroup());
  // The bounds split the groups into 20 to 23, 24 to 27 and 28 to 31, with 32 as the count and so
  // not a valid group itself.
  EXPECT_EQ(24, WorldLibFirstDynamicGroup());
  EXPECT_EQ(28, WorldLibFirstPairedGroup());
  EXPECT_EQ(32, WorldLibCollisionGroupCount());
}

// The blackboard: what a writer stores, every reader finds; the kit's step
// advances the clocks in the master scene controller's place.
TEST_F(WorldLibTest, VariablesAreOneBlackboardAndTheKitAdvancesTheClocks) {
  Entity* world = m_physics->World();
  // Written through the cell, then read both by property name and through the reader function, to
  // show that the three reach the same variable.
  WorldLibPhysicsSimulationCell() = EntityRef(world);
  EXPECT_EQ(world, Ref(m_kit->Library(kWorldLib), "g_ePhysicsWorld"));
  EXPECT_EQ(world, WorldLibPhysicsSimulation().Get());
  Entity* ai = Make("ActorDouble", "ai world");
  WorldLibAIWorldCell() = EntityRef(ai);
  EXPECT_EQ(ai, WorldLibAIWorld().Get());
  // Nothing has stored a combat orchestrator, so its reader must give null.
  EXPECT_EQ(nullptr, WorldLibCombatOrchestrator().Get());
  m_kit->SetTimeMultiplier(0.5f);
  // Four steps of 0.25 make one real second. With the multiplier at 0.5 the game time gains 0.5,
  // while the level clock and the real time gain 1.
  m_kit->StepFrames(4, 0.25f);
  EXPECT_FLOAT_EQ(0.5f, WorldLibGameTime());
  EXPECT_FLOAT_EQ(1.0f, WorldLibLevelClock());
  EXPECT_FLOAT_EQ(1.0f, Get<float>(m_kit->Library(kWorldLib), "g_nRealTimeSinceStart"));
}

TEST_F(WorldLibTest, VolumeCurveRisesToOneAndIsOneWhereItIsUndefined) {
  // The curve grows from about 0 at -60 to 1 at 140. Further down, at -100 and -1000, it has no
  // value and the answer is 1, the same as for very large and infinite input. A caller therefore
  // gets full volume, not an invalid number.
  const struct {
    float scale;
    float volume;
  } cases[] = {{0.0f, 0.7401f}, {50.0f, 0.8612f}, {100.0f, 0.9457f}, {140.0f, 1.0f}, {1000.0f, 1.0f},
               {-60.0f, 0.0f},  {-100.0f, 1.0f}, {-1000.0f, 1.0f}, {INFINITY, 1.0f}};
  // The expected volumes are given to four decimals, so the tolerance is half of the last one.
  for (const auto& c : cases) EXPECT_NEAR(c.volume, Volume(c.scale), 5e-5f) << c.scale;
  // Just below 140 the curve is still under 1: the bound is reached, not cut early.
  EXPECT_LT(Volume(130.0f), 1.0f);
  // Compared exactly, not within a tolerance, since from here on the result is the bound itself.
  EXPECT_EQ(1.0f, Volume(140.0f));
}

TEST_F(WorldLibTest, VolumeForMassAndForceIsTheCurveOfTheirQuotient) {
  // A force of 100 over a mass of 2 gives the scale 50.
  EXPECT_NEAR(Volume(50.0f), (Call<float>(4, 2.0f, 100.0f)), 1e-6f);
  EXPECT_NEAR(Volume(0.0f), (Call<float>(4, 5.0f, 0.0f)), 1e-6f);
  // A body without mass would divide by zero: it is as loud as the curve goes.
  EXPECT_EQ(1.0f, (Call<float>(4, 0.0f, 100.0f)));
  // Zero over zero is not a number, and it has to end at 1 like the other massless cases.
  EXPECT_EQ(1.0f, (Call<float>(4, 0.0f, 0.0f)));
  // The quotient would be -10, which lies inside the curve where the volume is below 1. The result
  // of 1 therefore shows that a negative mass is caught before the curve is used.
  EXPECT_EQ(1.0f, (Call<float>(4, -1.0f, 10.0f)));
}

TEST_F(WorldLibTest, VolumeForAContactIsTheForceLengthOverTheFirstActorsMass) {
  Entity* heavy = Actor("heavy", nullptr, 4.0f);
  Entity* massless = Actor("massless", nullptr, 0.0f);
  ScriptFunctionLocal<PhysicsContactInfo> contact;
  contact->actora() = EntityRef(heavy);
  // The second actor has no mass. If it were the one consulted, the first expectation would see 1
  // instead of the curve's value.
  contact->actorb() = EntityRef(massless);
  contact->motiondirorcontactforce() = Vector(120.0f, 0.0f, 160.0f);  // length 200
  // The length is the root of 120 * 120 + 160 * 160 = 40000, so 200, and 200 over the mass 4 is
  // 50.
  EXPECT_NEAR(Volume(50.0f), Call<float>(3, contact.Get()), 1e-6f);
  contact->actora() = EntityRef(massless);
  EXPECT_EQ(1.0f, Call<float>(3, contact.Get()));
  // Without a first actor there is no mass to read, and the volume is again 1.
  contact->actora() = EntityRef();
  EXPECT_EQ(1.0f, Call<float>(3, contact.Get()));
}

TEST_F(WorldLibTest, GroupGoesToTheFirstActorOfABoxAndEveryActorOfACharacter) {
  Entity* box = Box("box");
  Entity* first = FirstActor(box);
  ASSERT_NE(nullptr, first);
  // The character double comes without a body here, so the test gives it one with two actors by
  // setting its physics property.
  Entity* character = m_kit->MakeNode("Character", "hero", static_cast<Node*>(m_kit->Scene()));
  Entity* a = Actor("pelvis", character);
  Entity* b = Actor("head", character);
  Set(character, "physics", EntityRef(Body({a, b})));
  // 31 is the highest group that is accepted, so the box tests the upper edge at the same time.
  Run(0, EntityRef(box), 31);
  EXPECT_EQ(31, Group(first));
  Run(0, EntityRef(character), 5);
  EXPECT_EQ(5, Group(a));
  EXPECT_EQ(5, Group(b));
  // Groups outside 0..31 change nothing.
  for (int32_t group : {32, -1, 1000}) {
    Run(0, EntityRef(box), group);
    Run(0, EntityRef(character), group);
  }
  EXPECT_EQ(31, Group(first));
  EXPECT_EQ(5, Group(a));
  EXPECT_EQ(5, Group(b));
  // Other kinds and a null node are left alone.
  Entity* plain = Make("BodyDouble", "plain");
  // These two calls have nothing to write to. They must return quietly and leave the box's actor
  // at 31.
  Run(0, EntityRef(plain), 3);
  Run(0, EntityRef(), 3);
  EXPECT_EQ(31, Group(first));
}

// A collision volume's actor is the node's own, outside its body's list:
// the group and the physics actor are that actor's, a controller's or a
// rigid body's alike.
TEST_F(WorldLibTest, ACollisionVolumeTakesTheGroupOnItsOwnActor) {
  // The same expectations for two physics types, because the way to the actor must not depend on
  // how the capsule is simulated.
  for (int physicsType : {4, 1}) {
    CollisionCapsuleNode* capsule = m_physics->Capsule(nullptr, "capsule", nullptr, Vector(0, 1, 0), physicsType, 1);
    ASSERT_NE(nullptr, capsule);
    // Read from the capsule's own "actor" property, not through FirstActor, which looks in the
    // body's list.
    Entity* actor = Ref(capsule, "actor");
    ASSERT_NE(nullptr, actor) << physicsType;
    EXPECT_EQ(actor, Call<EntityRef>(1, EntityRef(capsule)).Get()) << physicsType;
    Run(0, EntityRef(capsule), 2);
    EXPECT_EQ(2, Group(actor)) << physicsType;
    // A second, different group shows that one already assigned is replaced.
    Run(0, EntityRef(capsule), 10);
    EXPECT_EQ(10, Group(actor)) << physicsType;
  }
}

TEST_F(WorldLibTest, AModelTakesTheGroupOnlyWhenItsBodyHasOneActor) {
  Model* single = m_physics->LooseModel("models/worldlib_single.mdl", Vector(0, 5, 0), Vector(0.5f, 0.5f, 0.5f));
  // The last argument asks for two actors. The model stands 10 units from the first one, so the
  // two do not touch.
  Model* twin = m_physics->LooseModel("models/worldlib_twin.mdl", Vector(10, 5, 0), Vector(0.5f, 0.5f, 0.5f), 2);
  ASSERT_NE(nullptr, single);
  ASSERT_NE(nullptr, twin);
  const ScriptList<EntityRef> singleActors = Get<ScriptList<EntityRef>>(Ref(single, "physics"), "actors");
  const ScriptList<EntityRef> twinActors = Get<ScriptList<EntityRef>>(Ref(twin, "physics"), "actors");
  // The sizes are asserted before anything is indexed; with other counts the rest of the test
  // would prove nothing.
  ASSERT_EQ(1, singleActors.Size());
  ASSERT_EQ(2, twinActors.Size());
  Entity* singleActor = singleActors[0].Get().Get();
  // The two look-ups are each other's inverse here: model to actor, then actor back to the same
  // model.
  EXPECT_EQ(singleActor, Call<EntityRef>(1, EntityRef(single)).Get());
  EXPECT_EQ(static_cast<Entity*>(single), Call<EntityRef>(2, EntityRef(singleActor)).Get());
  Run(0, EntityRef(single), 7);
  EXPECT_EQ(7, Group(singleActor));
  // Remember the groups the engine gave the twin's actors, since they need not be 0.
  const int32_t before0 = Group(twinActors[0].Get().Get());
  const int32_t before1 = Group(twinActors[1].Get().Get());
  Run(0, EntityRef(twin), 7);
  EXPECT_EQ(before0, Group(twinActors[0].Get().Get()));
  EXPECT_EQ(before1, Group(twinActors[1].Get().Get()));
  // Guards the two comparisons above: had the group been 7 from the start, "unchanged" would look
  // the same as "assigned".
  EXPECT_NE(7, before0);
}

TEST_F(WorldLibTest, PhysicsActorOfANodeByItsKind) {
  Entity* box = Box("box");
  ASSERT_NE(nullptr, FirstActor(box));
  EXPECT_EQ(FirstActor(box), Call<EntityRef>(1, EntityRef(box)).Get());
  EXPECT_EQ(box, Call<EntityRef>(2, EntityRef(FirstActor(box))).Get()) << "the actor's owner node";

  // The position in this list is the bone number that attachedBone refers to: 0 is Pelvis, 1 is
  // Spine and 2 is LeftHand.
  SetCharacterNodeDoubleBones({"Pelvis", "Spine", "LeftHand"});
  Entity* character = m_kit->MakeNode("Character", "hero", static_cast<Node*>(m_kit->Scene()));
  EXPECT_EQ(nullptr, Call<EntityRef>(1, EntityRef(character)).Get()) << "a character without a body";
  Entity* pelvis = Actor("Pelvis", character);
  Entity* hand = Actor("LeftHand", character);
  Entity* nameless = Actor("", character);
  // The nameless actor stands first, so the look-up for a hand or pelvis has to pass over it, and
  // Spine has no actor at all.
  Entity* body = Body({nameless, pelvis, hand});
  Set(character, "physics", EntityRef(body));
  EXPECT_EQ(body, Call<EntityRef>(1, EntityRef(character)).Get()) << "a character's body itself";

  Entity* attacher = m_kit->MakeNode("BoneAttacher", "hand attacher", CastToNodeClass(character));
  // The attacher is made under the character, and the look-up goes through that parent to reach
  // the bones and the body.
  Set(attacher, "attachedBone", 2);
  EXPECT_EQ(hand, Call<EntityRef>(1, EntityRef(attacher)).Get());
  Set(attacher, "attachedBone", 0);
  EXPECT_EQ(pelvis, Call<EntityRef>(1, EntityRef(attacher)).Get());
  Set(attacher, "attachedBone", 1);
  EXPECT_EQ(nullptr, Call<EntityRef>(1, EntityRef(attacher)).Get()) << "no actor is named after the bone";
  Set(attacher, "attachedBone", -1);
  EXPECT_EQ(nameless, Call<EntityRef>(1, EntityRef(attacher)).Get()) << "a nameless actor is no bone (-1)";

  Entity* plain = Make("BodyDouble", "plain");
  // The bone number 0 is valid for a character, but the parent is none, so there is no body to
  // search.
  Entity* stray = m_kit->MakeNode("BoneAttacher", "stray attacher", CastToNodeClass(plain));
  Set(stray, "attachedBone", 0);
  EXPECT_EQ(nullptr, Call<EntityRef>(1, EntityRef(stray)).Get()) << "an attacher under a plain node";
  EXPECT_EQ(nullptr, Call<EntityRef>(1, EntityRef(plain)).Get());
  EXPECT_EQ(nullptr, Call<EntityRef>(1, EntityRef()).Get());
}

TEST_F(WorldLibTest, NodeOfAnActorIsItsOwnerWhenItHasOne) {
  Entity* owner = Make("BodyDouble", "owner");
  EXPECT_EQ(owner, Call<EntityRef>(2, EntityRef(Actor("part", owner))).Get());
  // The entity exists but lacks a cNodeOwner property, which must give null just like a null actor
  // does.
  EXPECT_EQ(nullptr, Call<EntityRef>(2, EntityRef(Make("BodyDouble", "no owner property"))).Get());
  EXPECT_EQ(nullptr, Call<EntityRef>(2, EntityRef()).Get());
}

// The written master scene controller applies the multiplier to the scene
// root (nothing holds a pause).
TEST_F(WorldLibTest, TimeMultiplierGoesToTheControllerAndKeepsSixtyPhysicsStepsPerRealSecond) {
  Entity* master = Make("MasterSceneCtrl", "master");
  // The library function finds the controller through this variable, and the physics world through
  // the one set below. Both have to be in place before the first call.
  Set(m_kit->Library(13), "g_eMasterSceneCtrl", EntityRef(master));
  Entity* world = m_physics->World();
  Set(m_kit->Library(kWorldLib), "g_ePhysicsWorld", EntityRef(world));
  SetGameMode(1);
  // The rate is 60 divided by the multiplier, so at 0.2 it is 300 steps per game second. As game
  // time then runs at a fifth of real time, 300 * 0.2 gives 60 steps per real second again.
  const struct {
    float multiplier;
    int32_t rate;
  } cases[] = {{1.0f, 60}, {0.5f, 120}, {0.2f, 300}, {0.25f, 240}, {2.0f, 30}};
  for (const auto& c : cases) {
    Run(6, c.multiplier);
    EXPECT_EQ(c.multiplier, m_kit->GetTimeMultiplier()) << c.multiplier;
    EXPECT_EQ(c.rate, Get<int32_t>(world, "physicsIntegrationRateInHz")) << c.multiplier;
  }
  // In the co-op game slow motion is never applied; restoring 1 is.
  SetGameMode(3);
  // Multiplier 2 and rate 30 are left over from the last case of the loop, so they are what "not
  // applied" must still show. Reordering the cases would change these two expectations.
  Run(6, 0.5f);
  EXPECT_EQ(2.0f, m_kit->GetTimeMultiplier()) << "not applied";
  EXPECT_EQ(30, Get<int32_t>(world, "physicsIntegrationRateInHz"));
  Run(6, 1.0f);
  EXPECT_EQ(1.0f, m_kit->GetTimeMultiplier());
  EXPECT_EQ(60, Get<int32_t>(world, "physicsIntegrationRateInHz"));
  // A multiplier of 0 (a pause) reaches the controller and leaves the rate.
  SetGameMode(1);
  // 60 over 0 has no usable result, so the rate keeps the 60 from the call before while the
  // multiplier itself does become 0.
  Run(6, 0.0f);
  EXPECT_EQ(0.0f, m_kit->GetTimeMultiplier());
  EXPECT_EQ(60, Get<int32_t>(world, "physicsIntegrationRateInHz"));
}

TEST_F(WorldLibTest, LowViolenceIsThePlatformsFlag) {
  EXPECT_FALSE(Call<bool>(7));
  // Choosing a platform alone must not turn the answer to true; that takes the flag set further
  // down.
  m_kit->SetPlatformId(1);
  EXPECT_FALSE(Call<bool>(7)) << "a platform without the flag";
  m_kit->SetLowViolence();
  EXPECT_TRUE(Call<bool>(7));
}

}  // namespace worldlibtest
