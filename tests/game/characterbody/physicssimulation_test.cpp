// PhysicsSimulation (234): its registration, the collision matrix read back
// from our physics layer for all 32 groups (and a box falling through the
// group its pair does not collide with), the ragdoll group allocation, the
// safe pairs by hero with their expiry, and the force queue on an injected
// physics clock.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/characterbody/charactervisual_qrx.h"
#include "game/characterbody/physicssimulation_qrx.h"
#include "game/common/stublibraries.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_physicsworld.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "platform/physx/physx.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace physicssimulationtest {

using namespace characterrootdoubles;
using namespace physicssimulation;
using Lines = std::vector<std::string>;

// --- Test doubles: a character part (a visual or a capsule: its root first,
// the ragdoll-mode flag by its id) that stores the groups it is given and
// logs each message; a root with its definition; a rigid body that sums
// the impulses it takes; an articulated body with its actors.
struct PartD : ScriptModule<PartD> {};
const PartD::Property<EntityRef> kPartRoot{"m_eCharacterRoot:entity", nullptr, nullptr};
const PartD::Property<bool> kPartRagdoll{ScriptPropertyId{0x7D7667ECu}, "false", nullptr};
const PartD::Property<int32_t> kPartRagdollGroup{"partDoubleRagdollGroup:integer", "-1", nullptr};
const PartD::Property<int32_t> kPartSafeGroup{"partDoubleSafeGroup:integer", "-1", nullptr};
const PartD::Property<int32_t> kPartGroup{"partDoubleGroup:integer", "-1", nullptr};
std::string Name(Entity* e) { return e && e->GetName() ? e->GetName() : "null"; }
void LogLine(Entity* e, const std::string& what) { Log().push_back(Name(e) + ": " + what); }
struct PartRoot : PartD::Block<PartRoot> {
  void OnGetRagdoll(ScriptReply<int32_t> out) { out = Property(kPartRagdollGroup).Get(); }
  void OnSetRagdoll(int32_t g) {
    LogLine(Self(), "ragdoll " + std::to_string(g));
    Property(kPartRagdollGroup) = g;
  }
  void OnSetGroup(int32_t g) {
    LogLine(Self(), "group " + std::to_string(g));
    Property(kPartGroup) = g;
  }
  void OnGetSafe(ScriptReply<int32_t> out) { out = Property(kPartSafeGroup).Get(); }
  void OnSetSafe(int32_t g) {
    LogLine(Self(), "safe " + std::to_string(g));
    Property(kPartSafeGroup) = g;
  }
  void OnSimulateDone() { LogLine(Self(), "simulate done"); }
};
Script* RegisterPart(int index) {
  using B = PartRoot;
  return RegisterScriptModule<PartD>(ScriptModuleHeader("PartDouble", index).Base("PivotNode"), {
      RootBlock<B>(), On<&B::OnGetRagdoll>(kGetRagdollCollisionGroup), On<&B::OnSetRagdoll>(kSetRagdollCollisionGroup),
      On<&B::OnSetGroup>(kSetCollisionGroup), On<&B::OnGetSafe>(kGetSafeCollisionGroup), On<&B::OnSetSafe>(kSetSafeCollisionGroup),
      On<&B::OnSimulateDone>(kPhysicsSimulateDone)});
}
struct RootD : ScriptModule<RootD> {};
const RootD::Property<EntityRef> kRootDef{"m_eCharacterDef:entity", nullptr, nullptr};
Script* RegisterRoot(int index) {
  return RegisterScriptModule<RootD>(ScriptModuleHeader("RootDouble", index).Base("Node"), {RootBlock<SharedRoot<RootD>>()});
}
struct BodyD : ScriptModule<BodyD> {};
const BodyD::Property<Vector> kImpulse{"bodyDoubleImpulse:vector", nullptr, nullptr};
const BodyD::Property<int32_t> kPushes{"bodyDoublePushes:integer", "0", nullptr};
const BodyD::Property<Vector> kPoint{"bodyDoublePoint:vector", nullptr, nullptr};
struct BodyRoot : BodyD::Block<BodyRoot> {
  void OnImpulse(Vector v) {
    Property(kImpulse) = Property(kImpulse).Get() + v;
    Property(kPushes) = Property(kPushes) + 1;
  }
  void OnImpulseAt(Vector v, Vector at) {
    OnImpulse(v);
    Property(kPoint) = at;
  }
};
Script* RegisterBody(int index) {
  using B = BodyRoot;
  return RegisterScriptModule<BodyD>(ScriptModuleHeader("RigidBody", index).Base("PivotNode"), {
      RootBlock<B>(), On<&B::OnImpulse>(kApplyImpulseMessage), On<&B::OnImpulseAt>(kApplyImpulseAtPoint)});
}
struct ArticulatedD : ScriptModule<ArticulatedD> {};
const ArticulatedD::Property<ScriptList<EntityRef>> kActors{"actors:list(entity)", nullptr, nullptr};
Script* RegisterArticulated(int index) {
  return RegisterScriptModule<ArticulatedD>(ScriptModuleHeader("ArticulatedDouble", index).Base("Node"),
                                            {RootBlock<SharedRoot<ArticulatedD>>()});
}

// The physics time of the frame, as the physics system reports it.
float g_physicsTime = 0.0f;
void PhysicsTimeValue(BuiltinModule*, ValueCell* out) { SetCellFloat(out, g_physicsTime); }

class PhysicsSimulationTest : public ::testing::Test {
protected:
  void SetUp() override {
    ClearAll();
    g_physicsTime = 0.0f;
    m_kit.reset(new GameModuleKit());
    UseDoubles(*m_kit);
    UseWrittenAI(*m_kit);
    m_kit->UseRealPhysicsWorld();
    m_kit->UseWrittenModule(234);
    m_kit->OverrideModule(246, &RegisterPart);
    m_kit->OverrideModule(247, &RegisterRoot);
    m_kit->OverrideModule(248, &RegisterBody);
    m_kit->OverrideModule(244, &RegisterArticulated);
    ASSERT_TRUE(m_kit->Start());
    GetBuiltinModule()->AddBuiltinValue(ResolveDataType("number"), "physicsTimePassed", PhysicsTimeValue, "test");
    m_system = Physics::PhysicsSystem::Create(false, false);
    ASSERT_NE(m_system, nullptr);
    m_events = m_kit->MakeGameEventCtrl("events");
    m_sim = Make("PhysicsSimulation", "simulation", "PhysicsWorld");
    ASSERT_NE(m_sim, nullptr);
    Kit().Send(m_sim, "initialize_local");
  }
  void TearDown() override {
    m_kit.reset();
    delete m_system;
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Entity* Make(const char* script, const char* name, const char* base = "Node") {
    return m_kit->Make(script, name, base, m_kit->Scene());
  }
  template <typename T>
  void Set(Entity* e, const char* name, const T& value) {
    Kit().SetPropertyValue(e, name, value);
  }
  void Set(Entity* e, const char* name, Entity* value) { Kit().SetPropertyValue(e, name, EntityRef(value)); }
  template <typename T>
  T Get(Entity* e, const char* name) {
    return Kit().Property<T>(e, name);
  }
  int32_t AskInt(const char* signature, int32_t a = 0, int32_t b = 0) {
    ValueCell cells[8] = {};
    SetCellInt(&cells[0], -12345);
    SetCellInt(&cells[1], a);
    SetCellInt(&cells[2], b);
    Kit().Send(m_sim, signature, cells);
    return GetCellInt(&cells[0]);
  }
  int32_t Create(bool dynamic) {
    ValueCell cells[8] = {};
    SetCellInt(&cells[0], -12345);
    SetCellTruth(&cells[1], false);
    SetCellTruth(&cells[2], dynamic);
    Kit().Send(m_sim, kCreateUniqueRagdollCollisionGroup.GetSignature(), cells);
    return GetCellInt(&cells[0]);
  }
  int32_t Unregister(int32_t group) { return AskInt(kUnregisterUniqueCollisionGroup.GetSignature(), group); }
  uint32_t Mask() { return static_cast<uint32_t>(AskInt(kGetActiveCollisionGroupsPowersOfTwo.GetSignature())); }
  std::vector<bool> Used() {
    const ScriptList<bool> used = Get<ScriptList<bool>>(m_sim, "_tUsedCollisionGroupList");
    std::vector<bool> out;
    for (int32_t i = 0; i < used.Size(); ++i) out.push_back(used[i]);
    return out;
  }
  // A character part of the type (-1: no definition) named name.
  Entity* Part(const char* name, int32_t type) {
    Entity* part = Make("PartDouble", name, "PivotNode");
    Entity* root = Make("RootDouble", (std::string(name) + "Root").c_str());
    if (type >= 0) {
      Entity* def = Make("CharacterDef", (std::string(name) + "Def").c_str());
      Set(def, "m_icharactertype", type);
      Set(root, "m_eCharacterDef", def);
    }
    Set(part, "m_eCharacterRoot", root);
    return part;
  }
  void Pair(const char* signature, Entity* self, Entity* target, float timeOut) {
    Kit().SendValues(m_sim, signature, EntityRef(self), EntityRef(target), timeOut);
  }
  void Start() {
    Kit().Send(m_sim, "initialize_external");
    m_kit->Step(1.0f / 60.0f);  // StateMain's first wait
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Physics::PhysicsSystem* m_system = nullptr;
  Entity* m_events = nullptr;
  Entity* m_sim = nullptr;
};

REGISTRATION_TABLE(234) {
  const ExpectedType type = {"PhysicsSimulation", 234, "PhysicsWorld", nullptr, false, false};
  const std::vector<ExpectedProperty> properties = {
      {"nPhysicsThreshold", "number", "0.005000", nullptr, 3, 0x9294E2D4u},
      {"m_nSpeedOfSound", "number", "330.000000", nullptr, 3},
      {"m_nSpeedOfSoundScale", "number", "0.050000", nullptr, 3},
      {"_eSimulateDoneListenerList", "list(Entity)", nullptr, nullptr, 3},
      {"_eSimulateForceList", "list(ForceInfo)", nullptr, nullptr, 3},
      {"_nForceSumList", "list(number)", nullptr, nullptr, 3},
      {"_nForceDurationLeftList", "list(number)", nullptr, nullptr, 3},
      {"_tUsedCollisionGroupList", "list(truth)", nullptr, nullptr, 3},
      {"_eSafeRagdollCollisionGroupList", "list(Entity)", nullptr, nullptr, 3},
      {"_nSafeRagdollCollisionGroupTimeList", "list(number)", nullptr, nullptr, 3},
      {"_eSafeCharacterPhysicsCollisionGroupList", "list(Entity)", nullptr, nullptr, 3},
      {"_nSafeCharacterPhysicsCollisionGroupTimeList", "list(number)", nullptr, nullptr, 3},
  };
  return {type, properties, {
              {"_root", EXPECT_ROOT, 3, {"e:Entity", "_forinlistvarindex0_:integer", "vdistance:vector", "ndistance:number", "ndelay:number", "forceinfostruct:ForceInfo", "i:integer", "iselfragdollcollisiongroup:integer", "itargetragdollcollisiongroup:integer", "iselfcharacterphysicscollisiongroup:integer", "itargetcharacterphysicscollisiongroup:integer", "icharacterragdollcollisiongroup:integer", "iactivecollisiongrouppoweroftwo:integer", "i:integer", "i:integer", "i:integer"}, -1, 0, 234},  // 0
              {"SimulateDone", EXPECT_HANDLER, 3, {}, 0, 0xffff5d2eu, 234},  // 1
              {"command_register_simulate_done_listener(entity)", EXPECT_HANDLER, 3, {"eListener:Entity"}, 0, 0x8cdb2049u, 234},  // 2
              {"command_register_simulate_force(forceinfo)", EXPECT_HANDLER, 3, {"ForceStruct:ForceInfo"}, 0, 0xb0093ab2u, 234},  // 3
              {"command_register_delayed_spherical_force(vector,entity)", EXPECT_HANDLER, 3, {"vCentrum:vector", "eAffectedNode:Entity"}, 0, 0x87202684u, 234},  // 4
              {"command_set_safe_ragdoll_collision_groups(entity,entity,number)", EXPECT_HANDLER, 3, {"eCharacterSelf:Entity", "eCharacterTarget:Entity", "nTimeOut:number"}, 0, 0x384bd849u, 234},  // 5
              {"command_set_safe_character_physics_collision_groups(entity,entity,number)", EXPECT_HANDLER, 3, {"eCharacterSelf:Entity", "eCharacterTarget:Entity", "nTimeOut:number"}, 0, 0x39e7f111u, 234},  // 6
              {"command_create_unique_ragdoll_collision_group(truth,truth,entity):integer", EXPECT_HANDLER, 3, {"tCollideWithRagdollsInWorld:truth", "tCollideWithDynamicWorld:truth", "eCharacter:Entity", "<return>:integer"}, 0, 0xc7928a30u, 234},  // 7
              {"command_unregister_unique_collision_group(integer):integer", EXPECT_HANDLER, 3, {"iCollisionGroup:integer", "<return>:integer"}, 0, 0x285dcf74u, 234},  // 8
              {"resetCollisionGroup", EXPECT_FUNCTION, 1, {"iCollisionGroup:integer", "iactivecollisiongrouplist:list(integer)", "iindexvalue:integer", "<return>:integer"}, -1, 0, 234},  // 9
              {"GetRagdollPairedCollisionGroup", EXPECT_FUNCTION, 1, {"i:integer", "<return>:integer"}, -1, 0, 234},  // 10
              {"GetRagdollNonDynamicCollisionGroup", EXPECT_FUNCTION, 1, {"i:integer", "<return>:integer"}, -1, 0, 234},  // 11
              {"GetRagdollDynamicCollisionGroup", EXPECT_FUNCTION, 1, {"i:integer", "<return>:integer"}, -1, 0, 234},  // 12
              {"getActiveCollisionGroupCount", EXPECT_FUNCTION, 1, {"iactivecollisiongroupcount:integer", "i:integer", "<return>:integer"}, -1, 0, 234},  // 13
              {"getActiveCollisionGroups", EXPECT_FUNCTION, 1, {"iactivecollisiongrouplist:list(integer)", "i:integer", "<return>:list(integer)"}, -1, 0, 234},  // 14
              {"getActiveCollisionGroupsPowersOfTwo:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0xd68cca59u, 234},  // 15
              {"command_physics_simulate_done", EXPECT_HANDLER, 3, {}, 0, 0xaa7f7977u, 234},  // 16
              {"StateMain", EXPECT_STATE, 1, {"i:integer", "nfps:number", "nspf:number", "ntimepassed:number", "tsimulated:truth", "nphysicsframes:number", "nforce:number"}, -1, 0, 234},  // 17
              {"command_simulated", EXPECT_HANDLER, 3, {}, 17, 0xd8b62289u, 234},  // 18
              {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0xeee497d4u, 234},  // 19
              {"command_setup_collision_groups", EXPECT_HANDLER, 3, {}, 0, 0x905052c8u, 234},  // 20
              {"command_scene_shutdown", EXPECT_HANDLER, 3, {}, 0, 0xb626ff7fu, 234},  // 21
              {"command_scene_startup", EXPECT_HANDLER, 3, {}, 0, 0x3a6bd22bu, 234},  // 22
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 234},  // 23
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 234},  // 24
              {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0x196ec739u, 234},  // 25
          }};
}

TEST_F(PhysicsSimulationTest, RegistersItsPropertiesInOrder) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(234));
  // Start-up publishes the world in WorldLib and marks 0-19 taken.
  EXPECT_EQ(Get<EntityRef>(m_kit->Library(24), "g_ePhysicsWorld").Get(), m_sim);
  const std::vector<bool> used = Used();
  ASSERT_EQ(32u, used.size());
  for (int g = 0; g < 32; ++g) EXPECT_EQ(g < 20, used[static_cast<size_t>(g)]) << g;
  // initialize_external: the CHARACTER bucket, then scene events 1 and 2.
  Kit().Send(m_sim, "initialize_external");
  EXPECT_EQ((Lines{"events: command_register_gameevent_listener(1,simulation)",
                   "events: command_register_gameevent_listener(2,simulation)"}),
            LogOf({"command_register_gameevent_listener"}));
}

// --- The matrix: each group's allowed partners as our physics layer holds
// them after scene start-up.
TEST_F(PhysicsSimulationTest, TheMatrixGivesEachOfThe32GroupsItsPartners) {
  auto range = [](int a, int b) {
    std::set<int> s;
    for (int g = a; g <= b; ++g) s.insert(g);
    return s;
  };
  auto join = [](std::set<int> a, const std::set<int>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  std::vector<std::set<int>> allowed(32);
  allowed[0] = range(0, 31);
  for (int g : {2, 6, 11}) allowed[0].erase(g);
  allowed[1] = join({0, 1, 5, 7}, range(12, 15));
  allowed[2] = {2};
  allowed[6] = {6};
  allowed[11] = {11};
  allowed[3] = join({0, 3, 4, 5, 8, 9}, range(16, 31));
  allowed[4] = join({0, 3, 4}, range(16, 31));
  allowed[5] = join(join({0, 1, 3, 5, 7, 10}, range(12, 19)), range(24, 31));
  allowed[7] = join({0, 1, 5, 7}, range(12, 15));
  allowed[8] = {0, 3, 8, 16, 17, 19};
  allowed[9] = {0, 3, 9, 17, 18, 19};
  allowed[10] = {0, 5, 10};
  for (int g = 12; g <= 15; ++g) allowed[static_cast<size_t>(g)] = {0, 1, 5, 7, g};
  allowed[16] = {0, 3, 4, 5, 8, 16};
  allowed[17] = {0, 3, 4, 5, 8, 9, 17};
  allowed[18] = {0, 3, 4, 5, 9, 18};
  allowed[19] = {0, 3, 4, 5, 8, 9, 19};
  for (int g = 20; g <= 23; ++g) allowed[static_cast<size_t>(g)] = {0, 3, 4, g};
  for (int g = 24; g <= 31; ++g) allowed[static_cast<size_t>(g)] = {0, 3, 4, 5, g};
  NxScene* scene = m_system->GetScene(Physics::kRigidScene);
  ASSERT_NE(scene, nullptr);
  for (int a = 0; a < 32; ++a) {
    std::set<int> got;
    for (int b = 0; b < 32; ++b) {
      if (scene->getGroupCollisionFlag(static_cast<uint16_t>(a), static_cast<uint16_t>(b))) got.insert(b);
    }
    EXPECT_EQ(allowed[static_cast<size_t>(a)], got) << "group " << a;
  }
}

// A dynamic box of group 28 falls through a plate of group 29 (its pair) and
// rests on the world (group 0).
TEST_F(PhysicsSimulationTest, ABoxOfAPairedGroupFallsThroughItsPartnerOntoTheWorld) {
  NxScene* scene = m_system->GetScene(Physics::kRigidScene);
  ASSERT_NE(scene, nullptr);
  auto box = [&](float y, float half, uint16_t group, bool dynamic) {
    NxBoxShapeDesc shape;
    shape.dimensions = NxVec3(half < 1.0f ? half : 5.0f, half, half < 1.0f ? half : 5.0f);
    shape.group = group;
    shape.groupsMask = {1, 0, 0, 0};
    NxBodyDesc body;
    NxActorDesc desc;
    desc.shapes.push_back(&shape);
    desc.body = dynamic ? &body : nullptr;
    desc.density = dynamic ? 1.0f : 0.0f;
    desc.globalPose.t = NxVec3(0, y, 0);
    return scene->createActor(desc);
  };
  box(-1.0f, 1.0f, 0, false);
  box(1.0f, 0.05f, 29, false);  // a plate at y 1
  NxActor* falling = box(3.0f, 0.25f, 28, true);
  ASSERT_NE(falling, nullptr);
  for (int i = 0; i < 180; ++i) {
    scene->simulate(1.0f / 60.0f);
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  }
  EXPECT_NEAR(0.25f, falling->getGlobalPosition().y, 0.05f);
}

// --- Groups.
TEST_F(PhysicsSimulationTest, GroupsAreHandedOutByRangeWithSharedFallbacks) {
  EXPECT_EQ(0u, Mask());
  for (int32_t g = 20; g <= 23; ++g) EXPECT_EQ(g, Create(false));
  const std::vector<bool> before = Used();
  EXPECT_EQ(23, Create(false));  // exhausted: the last group again, unmarked
  EXPECT_EQ(before, Used());
  EXPECT_EQ(24, Create(true));
  EXPECT_EQ(25, Create(true));
  // Pairs: 28+29, then 30+31, then 30 shared.
  Entity* a = Part("a", 2);
  Entity* b = Part("b", 2);
  Pair(kSetSafeRagdollCollisionGroups.GetSignature(), a, b, 5.0f);
  Pair(kSetSafeRagdollCollisionGroups.GetSignature(), a, b, 5.0f);
  const std::vector<bool> paired = Used();
  Pair(kSetSafeRagdollCollisionGroups.GetSignature(), a, b, 5.0f);
  EXPECT_EQ(paired, Used());
  EXPECT_EQ(30, Get<int32_t>(a, "partDoubleRagdollGroup"));
  EXPECT_EQ(31, Get<int32_t>(b, "partDoubleRagdollGroup"));
  // Groups below 20 are never freed; a taken one is.
  EXPECT_EQ(-1, Unregister(5));
  EXPECT_EQ(paired, Used());
  EXPECT_EQ(-1, Unregister(21));
  EXPECT_FALSE(Used()[21]);
  EXPECT_EQ(21, Create(false));
}

TEST_F(PhysicsSimulationTest, TheMaskIsTheBitsOfTheTakenGroups) {
  Create(false);
  Create(false);
  EXPECT_EQ(3145728u, Mask());
  for (int32_t g = 20; g <= 21; ++g) Unregister(g);
  EXPECT_EQ(0u, Mask());
  // Every ragdoll group taken: bit 31 too, without overflow.
  const ScriptList<bool> used = Get<ScriptList<bool>>(m_sim, "_tUsedCollisionGroupList");
  for (int32_t g = 20; g < 32; ++g) used[g] = true;
  EXPECT_EQ(0xFFF00000u, Mask());
}

// --- Safe pairs.
TEST_F(PhysicsSimulationTest, SafePairsAreChosenByHero) {
  struct Case {
    int32_t self, target;
    int32_t ragdollSelf, ragdollTarget, physicsSelf, physicsTarget;
  };
  const Case cases[] = {
      {0, 2, 18, 19, 14, 15},  // Korvane self
      {2, 0, 19, 18, 15, 14},  // Korvane target
      {1, 2, 16, 17, 12, 13},  // Brannock self
      {2, 1, 17, 16, 13, 12},  // Brannock target
      {2, 2, 28, 29, 12, 13},  // no hero: the first free pair
  };
  for (const Case& c : cases) {
    Entity* self = Part("self", c.self);
    Entity* target = Part("target", c.target);
    ClearAll();
    Pair(kSetSafeRagdollCollisionGroups.GetSignature(), self, target, 1.0f);
    Pair(kSetSafeCharacterPhysicsCollisionGroups.GetSignature(), self, target, 1.0f);
    const Lines expected = {
        "self: ragdoll " + std::to_string(c.ragdollSelf),    "self: group " + std::to_string(c.ragdollSelf),
        "target: ragdoll " + std::to_string(c.ragdollTarget), "target: group " + std::to_string(c.ragdollTarget),
        "self: safe " + std::to_string(c.physicsSelf),       "self: group " + std::to_string(c.physicsSelf),
        "target: safe " + std::to_string(c.physicsTarget),   "target: group " + std::to_string(c.physicsTarget)};
    EXPECT_EQ(expected, Log()) << c.self << "/" << c.target;
    Kit().Send(m_sim, kSceneShutdown.GetSignature());
    Kit().Send(m_sim, kSceneStartup.GetSignature());
  }
}

// An empty target gets no entry and no group.
TEST_F(PhysicsSimulationTest, APairWithoutTargetIsIgnored) {
  Entity* self = Part("self", 2);
  const std::vector<bool> before = Used();
  Pair(kSetSafeRagdollCollisionGroups.GetSignature(), self, nullptr, 1.0f);
  Pair(kSetSafeCharacterPhysicsCollisionGroups.GetSignature(), self, nullptr, 1.0f);
  EXPECT_EQ(Lines(), Log());
  EXPECT_EQ(before, Used());
  EXPECT_EQ(0, Get<ScriptList<EntityRef>>(m_sim, "_eSafeRagdollCollisionGroupList").Size());
  EXPECT_EQ(0, Get<ScriptList<EntityRef>>(m_sim, "_eSafeCharacterPhysicsCollisionGroupList").Size());
}

// On expiry (counted on the frame time, also without physics steps) the
// kinematic and active groups come back and the paired group is freed; a
// visual in ragdoll mode only loses its entry.
TEST_F(PhysicsSimulationTest, ExpiredSafePairsGiveTheirGroupsBack) {
  Start();
  Entity* kor = Part("kor", 0);
  Entity* bra = Part("bra", 1);
  Entity* other = Part("other", 2);
  Entity* ragdoll = Part("ragdoll", 2);
  Pair(kSetSafeRagdollCollisionGroups.GetSignature(), kor, bra, 0.5f);
  Pair(kSetSafeRagdollCollisionGroups.GetSignature(), other, ragdoll, 0.5f);
  Pair(kSetSafeCharacterPhysicsCollisionGroups.GetSignature(), kor, bra, 0.5f);
  EXPECT_TRUE(Used()[28]);
  NamedPropertyRef<bool>(ragdoll, charactervisual::kIsInRagdollMode.GetId(), true) = true;
  ClearAll();
  m_kit->StepFrames(30, 1.0f / 60.0f);  // 0.5 s: not yet below zero
  EXPECT_EQ(Lines(), Log());
  m_kit->StepFrames(4, 1.0f / 60.0f);
  // After a drop the pass moves on: the entry that moved up waits a frame.
  EXPECT_EQ((Lines{"kor: ragdoll -1", "kor: group 8", "other: ragdoll -1", "other: group 4", "kor: safe -1", "kor: group 1",
                   "bra: ragdoll -1", "bra: group 9", "bra: safe -1", "bra: group 1"}),
            Log());
  EXPECT_EQ(29, Get<int32_t>(ragdoll, "partDoubleRagdollGroup"));  // in ragdoll mode: untouched
  EXPECT_FALSE(Used()[28]);
  EXPECT_EQ(0, Get<ScriptList<EntityRef>>(m_sim, "_eSafeRagdollCollisionGroupList").Size());
  EXPECT_EQ(0, Get<ScriptList<EntityRef>>(m_sim, "_eSafeCharacterPhysicsCollisionGroupList").Size());
}

// --- Forces.
TEST_F(PhysicsSimulationTest, ADelayedSphericalForcePushesSixActorsOfACharacter) {
  Entity* character = m_kit->MakeNode("Character", "character", m_kit->Scene());
  Entity* body = Make("ArticulatedDouble", "body");
  Set(character, "physics", body);
  const ScriptList<EntityRef> actors = Get<ScriptList<EntityRef>>(body, "actors");
  std::set<Entity*> parts;
  for (int k = 0; k < 3; ++k) {
    Entity* part = Make("RigidBody", ("part" + std::to_string(k)).c_str(), "PivotNode");
    actors.PushBack(EntityRef(part));
    parts.insert(part);
  }
  struct Case {
    float distance, force, delay;
  };
  for (const Case& c : {Case{0.2f, 500.0f, 0.5f / 16.5f}, Case{33.0f, 250.0f / 33.0f, 2.0f}}) {
    Kit().Send(m_sim, kSceneShutdown.GetSignature());
    Set(character, "worldPos", Vector(c.distance, 0.0f, 0.0f));
    Kit().SendValues(m_sim, kRegisterDelayedSphericalForce.GetSignature(), Vector(0.0f, 0.0f, 0.0f), EntityRef(character));
    const ScriptList<ForceInfo> forces = Get<ScriptList<ForceInfo>>(m_sim, "_eSimulateForceList");
    ASSERT_EQ(6, forces.Size());
    for (int32_t k = 0; k < 6; ++k) {
      const ForceInfo f = forces[k];
      EXPECT_NEAR(c.force, f.nForce(), 1e-3f);
      EXPECT_NEAR(c.delay, f.nDelay(), 1e-4f);
      EXPECT_EQ(0.0f, f.nDuration());
      EXPECT_EQ(Vector(1.0f, 0.2f, 0.0f), Vector(f.vDirection()));
      EXPECT_EQ(1u, parts.count(EntityRef(f.eActor()).Get()));
    }
  }
  // A character without actors, and a node that is no character, get none.
  Kit().Send(m_sim, kSceneShutdown.GetSignature());
  actors.Clear();
  Kit().SendValues(m_sim, kRegisterDelayedSphericalForce.GetSignature(), Vector(0.0f, 0.0f, 0.0f), EntityRef(character));
  Kit().SendValues(m_sim, kRegisterDelayedSphericalForce.GetSignature(), Vector(0.0f, 0.0f, 0.0f), EntityRef(body));
  EXPECT_EQ(0, Get<ScriptList<ForceInfo>>(m_sim, "_eSimulateForceList").Size());
}

class ForceTest : public PhysicsSimulationTest {
protected:
  Entity* Push(float force, float duration, float delay = 0.0f) {
    Entity* actor = Make("RigidBody", "actor", "PivotNode");
    ScriptFunctionLocal<ForceInfo> f;
    f.Get().eActor() = EntityRef(actor);
    f.Get().nForce() = force;
    f.Get().nDuration() = duration;
    f.Get().vDirection() = Vector(0.0f, 2.0f, 0.0f);
    f.Get().nDelay() = delay;
    Kit().SendValues(m_sim, kRegisterSimulateForce.GetSignature(), f.Get());
    return actor;
  }
  float Pushed(Entity* actor) { return Get<Vector>(actor, "bodyDoubleImpulse").y / 2.0f; }
  int Forces() { return Get<ScriptList<ForceInfo>>(m_sim, "_eSimulateForceList").Size(); }
};

TEST_F(ForceTest, AnInstantForceActsWholeInTheFirstFrameWithPhysicsTime) {
  Start();
  Entity* actor = Push(10.0f, 0.0f);
  m_kit->StepFrames(3, 1.0f / 60.0f);  // no physics steps: no pass
  EXPECT_EQ(0, Get<int32_t>(actor, "bodyDoublePushes"));
  EXPECT_EQ(1, Forces());
  g_physicsTime = 1.0f / 60.0f;
  m_kit->Step(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(10.0f, Pushed(actor));
  EXPECT_EQ(0, Forces());
}

TEST_F(ForceTest, ASpreadForceNeverExceedsItsTotal) {
  Start();
  Entity* actor = Push(6.0f, 1.0f);
  g_physicsTime = 1.0f / 60.0f;
  float last = 0.0f;
  for (int frame = 0; frame < 59; ++frame) {
    m_kit->Step(1.0f / 60.0f);
    EXPECT_LE(Pushed(actor), 6.0f + 1e-4f);
    EXPECT_GT(Pushed(actor), last);
    last = Pushed(actor);
  }
  EXPECT_NEAR(5.9f, Pushed(actor), 1e-3f);
  m_kit->StepFrames(5, 1.0f / 60.0f);
  EXPECT_NEAR(6.0f, Pushed(actor), 1e-3f);
  EXPECT_LE(Pushed(actor), 6.0f + 1e-4f);
  EXPECT_EQ(0, Forces());
}

TEST_F(ForceTest, ADelayedForceWaitsItsPhysicsTimeAndSimulateDoneReachesListeners) {
  Start();
  Entity* actor = Push(4.0f, 0.0f, 0.03f);
  g_physicsTime = 1.0f / 60.0f;
  m_kit->StepFrames(2, 1.0f / 60.0f);  // 0.0333 of delay used up, not yet acting
  EXPECT_EQ(0, Get<int32_t>(actor, "bodyDoublePushes"));
  m_kit->Step(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(4.0f, Pushed(actor));
  Entity* listener = Part("listener", 2);
  Kit().SendValues(m_sim, kRegisterSimulateDoneListener.GetSignature(), EntityRef(listener));
  ClearAll();
  Kit().Send(m_sim, kSimulateDone.GetSignature());
  EXPECT_EQ(Lines({"listener: simulate done"}), Log());
}

}  // namespace physicssimulationtest
