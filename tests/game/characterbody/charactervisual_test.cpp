// CharacterVisual (151): its registration; activation (ragdoll set-up, bone
// map, sound groups, the controller's script off); the collision groups; the
// bone queries; override models; the animation-driven update that feeds and
// ticks the controller; the ragdoll-driven entry and frame. The visual runs
// on the kit's Character node with a test body whose parts stand for the
// ragdoll's actors, a started controller (the written AnimationCtrlVG) and the
// written PhysicsSimulation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/characterbody/charactervisual_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/animationctrldoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace charactervisualtest {

using namespace characterrootdoubles;
using namespace charactervisual;

// A stand-in for what the visual reaches of native parts and other
// characters: an articulated body (its actors and cloths, the pivot-to-actor
// answer), an actor (velocity, group, solver iterations, mass, the last
// impulse), a tuning node, an override model and a target character.
struct PartD : ScriptModule<PartD> {};
const PartD::Property<ScriptList<EntityRef>> kActors{"actors:list(entity)", nullptr, nullptr};
const PartD::Property<ScriptList<EntityRef>> kCloths{"cloths:list(entity)", nullptr, nullptr};
const PartD::Property<ScriptList<int32_t>> kActorOfPivot{"partActorOfPivot:list(integer)", nullptr, nullptr};
const PartD::Property<bool> kBodyEnabled{"partBodyEnabled:truth", "false", nullptr};
const PartD::Property<Vector> kLinearVelocity{"linearVelocity:vector", nullptr, nullptr};
const PartD::Property<int32_t> kCollisionGroup{"collisionGroup:integer", "-1", nullptr};
const PartD::Property<int32_t> kSolverIterations{"numSolverIterations:integer", "4", nullptr};
const PartD::Property<float> kMass{"mass:number", "1.0", nullptr};
const PartD::Property<Vector> kImpulse{"partImpulse:vector", nullptr, nullptr};
const PartD::Property<float> kTransferForceScale{"m_nTransferForceScale:number", "1.2", nullptr};
const PartD::Property<ScriptList<ScriptText>> kModelNames{"modelNames:list(string)", nullptr, nullptr};
const PartD::Property<int32_t> kHeadModelType{"m_iHeadModelType:integer", "0", nullptr};
const PartD::Property<EntityRef> kTargetAnimationCtrl{"m_eAnimationCtrl:entity", nullptr, nullptr};
const PartD::Property<bool> kDeadOrRemoved{"m_tIsDeadOrRemoved:truth", "false", nullptr};
const PartD::Property<bool> kInCombat{"partInCombat:truth", "false", nullptr};
const PartD::Property<bool> kStunned{"partStunned:truth", "false", nullptr};
const PartD::Property<bool> kProne{"partProne:truth", "false", nullptr};
const PartD::Property<bool> kDead{"partDead:truth", "false", nullptr};
struct PartRoot : PartD::Block<PartRoot> {
  void OnActorIndex(ScriptReply<int32_t> out, int32_t pivot) {
    const ScriptList<int32_t> map = Property(kActorOfPivot);
    out = pivot >= 0 && pivot < map.Size() ? map[pivot].Get() : -1;
  }
  void OnSetEnabled(bool enabled) { Property(kBodyEnabled) = enabled; }
  void OnImpulse(Vector impulse) { Property(kImpulse) = impulse; }
  void OnInCombat(ScriptReply<bool> out) { out = Property(kInCombat).Get(); }
  void OnStunned(ScriptReply<bool> out) { out = Property(kStunned).Get(); }
  void OnProne(ScriptReply<bool> out) { out = Property(kProne).Get(); }
  void OnDead(ScriptReply<bool> out) { out = Property(kDead).Get(); }
};
constexpr ScriptMessage<int32_t(int32_t)> kActorIndex{"GetActorIndexFromPivotIndex(integer):integer"};
constexpr ScriptMessage<void(bool)> kSetEnabled{"SetEnabled(truth)"};
constexpr ScriptMessage<void(Vector)> kApplyImpulse{"applyimpulse(impulse:vector)"};
constexpr ScriptMessage<bool()> kIsInCombat{"command_is_in_combat:truth"};
constexpr ScriptMessage<bool()> kIsStunned{"command_is_stunned:truth"};
constexpr ScriptMessage<bool()> kIsProne{"command_is_prone:truth"};
constexpr ScriptMessage<bool()> kIsDead{"command_is_dead:truth"};
Script* RegisterPart(int index) {
  using B = PartRoot;
  return RegisterScriptModule<PartD>(ScriptModuleHeader("VisualTestPart", index).Base("PivotNode"),
                                     {RootBlock<B>(), On<&B::OnActorIndex>(kActorIndex), On<&B::OnSetEnabled>(kSetEnabled),
                                      On<&B::OnImpulse>(kApplyImpulse), On<&B::OnInCombat>(kIsInCombat),
                                      On<&B::OnStunned>(kIsStunned), On<&B::OnProne>(kIsProne), On<&B::OnDead>(kIsDead)});
}
// A free stub index for the test part type.
const int kPartIndex = 196;

// ANIMATION_VALUE and ANIMATION_ENUM entries the visual writes.
const int32_t kSpeed = 1;
const int32_t kDirection = 2;
const int32_t kHeadHeight = 14;
const int32_t kSpeedTime = 15;
const int32_t kHasWeapon = 19;
const int32_t kTargetMode = 7;
const int32_t kTargetLock = 10;
// ANIMATIION_BONE_TYPES of the three test bones.
const int32_t kBonePelvis = 32;
const int32_t kBoneSpine = 4;
const int32_t kBoneHead = 1;

class CharacterVisualTest : public ::testing::Test, protected KitAccess {
protected:
  void SetUp() override {
    ClearAll();
    m_kit.reset(new GameModuleKit());
    UseDoubles(*m_kit);
    m_kit->UseWrittenModule(151);
    m_kit->UseWrittenModule(388);
    m_kit->OverrideModule(kPartIndex, &RegisterPart);
    ASSERT_TRUE(m_kit->Start());
    // Bone 4 is the game pivot; pivots 1-3 carry the actors 0-2.
    SetCharacterNodeDoubleBones({"Root", "Pelvis", "Spine", "Head", "GamePivot"});
    SetCharacterNodeDoubleBonePositions({Vector(0, 0, 0), Vector(0, 1, 0), Vector(0, 1.3f, 0), Vector(0, 1.7f, 0)});
    MakeCharacterWorld();
    m_simulation = Make("PhysicsSimulation", "simulation", "PhysicsWorld");
    Set(m_kit->Library(24), "g_ePhysicsWorld", m_simulation);
    Kit().Send(m_simulation, "initialize_local");
    m_def = Make("CharacterDef", "def");
    Set(m_def, "m_icharactertype", 7);
    m_root = Make("CharacterRoot", "root", "PivotNode");
    Set(m_root, "m_eCharacterDef", m_def);
    Set(m_root, "m_nForcedSpeedFactor", 1.0f);
    m_physics = Make("CharacterPhysics", "MovementPhysics", "PivotNode", CastToNodeClass(m_root));
    Set(m_root, "m_eCharacterPhysics", m_physics);
    m_visual = Make("CharacterVisual", "visual", "Character");
    m_control = MakeAnimationCtrl(*m_kit, "control", CastToNodeClass(m_visual));
    Set(m_visual, "m_eAnimationCtrl", m_control);
    m_head = Make("CharacterHeadCtrl", "HeadCtrl", "Node", CastToNodeClass(m_visual));
    m_tuning = Part("tuning");
    Put(m_visual, kCharacterVisualDef, EntityRef(m_tuning));
    m_body = Part("body");
    const ScriptList<EntityRef> actors = Get<ScriptList<EntityRef>>(m_body, "actors");
    for (const char* name : {"pelvis", "spine", "head"}) {
      m_actors.push_back(Part(name));
      actors.PushBack(EntityRef(m_actors.back()));
    }
    const ScriptList<int32_t> map = Get<ScriptList<int32_t>>(m_body, "partActorOfPivot");
    for (int32_t actor : {-1, 0, 1, 2, -1}) map.PushBack(actor);
    Set(m_actors[0], "mass", 10.0f);
    Set(m_actors[1], "mass", 20.0f);
    Set(m_actors[2], "mass", 5.0f);
    Set(m_visual, "physics", m_body);
    const ScriptList<RagdollBoneStruct> bones =
        PropertyRef<ScriptList<RagdollBoneStruct>>(m_control, animationctrl::kRagdollBoneList.GetModule(),
                                                   animationctrl::kRagdollBoneList.GetIndex())
            .Get();
    bones.Resize(4);
    const int32_t types[4] = {kBonePelvis, kBoneSpine, kBoneHead, kBoneHead | kBonePelvis};
    for (int32_t b = 0; b < 4; ++b) bones[b]->iBoneType() = types[b];
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  template <typename T>
  T Get(Entity* e, const CV::Property<T>& decl) {
    return PropertyRef<T>(e, decl.GetModule(), decl.GetIndex()).Get();
  }
  template <typename T>
  void Put(Entity* e, const CV::Property<T>& decl, const T& value) {
    PropertyRef<T>(e, decl.GetModule(), decl.GetIndex()) = value;
  }
  using KitAccess::Get;

  Entity* Part(const char* name) { return Make("VisualTestPart", name, "PivotNode"); }
  void Activate() { Kit().SendValues(m_visual, "command_activate_model(entity)", m_root); }
  // A message's answer, with typed arguments after the result cells.
  template <typename T>
  static void PutCell(ValueCell*& at, const T& value) {
    CellTraits<T>::Write(at, value);
    at += CellTraits<T>::kCells;
  }
  template <typename T, typename... A>
  T Ask(Entity* e, const char* signature, const A&... args) {
    ValueCell cells[16] = {};
    ValueCell* at = cells + CellTraits<T>::kCells;
    (PutCell(at, args), ...);
    (void)at;
    Kit().Send(e, signature, cells);
    return CellTraits<T>::Read(cells);
  }
  // One frame: the clocks move by dt, the scripts run, then the visual's own
  // task (the character root runs it by hand).
  void Frame(float dt) {
    m_kit->Step(dt);
    m_visual->RunScriptTask();
  }
  void UpdateAnimation(float speed, float dir, int32_t mode) {
    Kit().SendValues(m_visual, "command_update_animation(number,number,integer)", speed, dir, mode);
  }
  int32_t GroupOf(int actor) { return Get<int32_t>(m_actors[static_cast<size_t>(actor)], "collisionGroup"); }
  Vector VelocityOf(int actor) { return Get<Vector>(m_actors[static_cast<size_t>(actor)], "linearVelocity"); }
  void SetVelocities(const Vector& v) {
    for (Entity* a : m_actors) Set(a, "linearVelocity", v);
  }
  int Received(Entity* e, const char* signature) { return Kit().CountReceived(e, signature); }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_simulation = nullptr;
  Entity* m_def = nullptr;
  Entity* m_root = nullptr;
  Entity* m_physics = nullptr;
  Entity* m_visual = nullptr;
  Entity* m_control = nullptr;
  Entity* m_head = nullptr;
  Entity* m_tuning = nullptr;
  Entity* m_body = nullptr;
  std::vector<Entity*> m_actors;
};

TEST_F(CharacterVisualTest, RegistersItsFiftyPropertiesWithTheirIds) {
  const uint32_t kIds[50] = {0, 0, 0, 0, 0, 0x7D7667EC, 0, 0x34ACCE35, 0, 0x46192EB3, 0x1B2D85D5, 0x3F375277, 0x24945475,
                             0x2B9E0FB0, 0x08E74928, 0xF865B4E3, 0, 0, 0xFD4A1A5E, 0xEC8546A4, 0x899F8B66, 0xC0D593E4,
                             0x8369EBF5, 0x0DA4337D, 0x6AD66456, 0, 0, 0, 0x0CF98342, 0xDD41FCFF, 0x54838634, 0xD2AB1DBF,
                             0x33691B7A, 0x40B71087, 0x39931476, 0xD18E9200, 0, 0x273A010D, 0x0C365944, 0, 0, 0x9DD333FA,
                             0xB57BD1F2, 0, 0x5616E932, 0x49405969, 0xA8729273, 0xA5B5C8FC, 0, 0x4A171821};
  const char* const kNames[50] = {
      "m_eCharacterRoot", "m_eAnimationCtrl", "m_eCharacterVisualDef", "m_eHeadCtrl", "m_eanimationdata",
      "m_tIsInRagdollMode", "m_nRagdollImpactForce", "m_nLastImpactTime", "m_iRagdollCollisionSoundGroupEnumList",
      "m_sRagdollBoneInfoList", "m_vRagdollImpulse", "m_vRagdollVelocity", "m_vRagdollAngularVelocity",
      "m_vRagdollAddedVelocity", "m_nRagdollMeanSpeed", "m_eFlameAttacher", "m_eEffectAttacher", "m_nRagdollMass",
      "m_tCollisionGroupResetPending", "m_vSpare19", "m_tUseExpandVolume", "m_vCharacterVisualOffset",
      "m_nCharacterVisualOffsetBlendTime", "m_nCharacterVisualOffsetBlendTimer", "m_tForceFrameUpdate", "_eTrigger",
      "_eragdoll", "_iRagdollPelvisIndex", "_sSpareContactInfoList", "_nSpareNumberList", "_iSpareMask",
      "_iRagdollCollisionGroup", "_vWorldPos", "_epelvisactor", "_vRagdollPelvisStartPos", "_vpelvisstartpos",
      "_nstationarytimer", "_tpelvisstationary", "_iBoneMapList", "_nAddedDamage", "_nRagdollDamage",
      "_eRagdollDamageAttacker", "_iOverlapMask", "_vGroundPosition", "_nStuckTime", "_nStuckTimeLimit",
      "_nNoRoomTimeLimit", "_nNoRoomTime", "_tdummy", "_iSkippedPlacementCount"};
  const char* const kTypes[50] = {
      "Entity", "Entity", "Entity", "Entity", "Entity", "truth", "number", "number", "list(integer)",
      "list(CharacterRagdollBoneInfoStruct)", "vector", "vector", "vector", "vector", "number", "Entity", "Entity",
      "number", "truth", "vector", "truth", "vector", "number", "number", "truth", "Entity", "Entity", "integer",
      "list(PhysicsContactInfo)", "list(number)", "integer", "integer", "vector", "Entity", "vector", "vector", "number",
      "truth", "list(integer)", "number", "number", "Entity", "integer", "vector", "number", "number", "number",
      "number", "truth", "integer"};
  const char* const kDefaults[50] = {
      nullptr, nullptr, nullptr, nullptr, nullptr, "false", "0.000000", "0.000000", nullptr, nullptr,
      "0.000000 0.000000 0.000000", "0.000000 0.000000 0.000000", "0.000000 0.000000 0.000000", nullptr, "-1.000000",
      nullptr, nullptr, nullptr, "false", nullptr, "true", "0.000000 0.000000 0.000000", "2.000000", "-1.000000", "true",
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "-1", nullptr, nullptr, nullptr, nullptr, "0.000000", "false",
      nullptr, nullptr, "0.000000", nullptr, nullptr, "0.000000 0.000000 0.000000", "0.000000", "3.000000", "15.000000",
      "0.000000", nullptr, nullptr};
  std::vector<ExpectedProperty> properties;
  for (int i = 0; i < 50; ++i) {
    const char* descriptor = nullptr;
    if (i == 1 || i == 4) {
      descriptor = i == 1 ? "control=entityref|caption=Animation ctrl|category=CharacterVisual|subcategory=Animation Variables"
                          : "control=entityref|caption=Animation data|category=CharacterVisual|subcategory=Animation Variables";
    }
    if (i == 2) descriptor = "control=entityref|caption=CharacterVisual Def|category=CharacterVisual";
    if (i == 25) descriptor = "control=entityref";
    if (i == 48) {
      descriptor = "control=button|msg=button_command_show_behaviorhandler|name=Show AI debug|caption= |category=Debug";
    }
    properties.push_back({kNames[i], kTypes[i], kDefaults[i], descriptor, i < 24 ? 3 : 1, kIds[i]});
  }
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegistration(GetScriptHandle(151), {"CharacterVisual", 151, "Character", nullptr, false}, properties));
  // The two state blocks at their member places, their handlers inside them.
  const Script* script = GetScriptHandle(151);
  ASSERT_EQ(script->GetMemberCount(), 75);
  EXPECT_EQ(std::string(script->GetMember(21)->GetName().CStr()), "StateAnimationDriven");
  EXPECT_EQ(std::string(script->GetMember(36)->GetName().CStr()), "StateRagdollDriven");
}

TEST_F(CharacterVisualTest, ActivationSetsUpTheRagdollAndHandsTheControllerToTheVisual) {
  Activate();
  EXPECT_FALSE(Get<bool>(m_control, "runScript"));
  EXPECT_FALSE(Get<bool>(m_visual, "runFrameUpdate"));
  EXPECT_TRUE(Get<bool>(m_body, "partBodyEnabled"));
  for (Entity* a : m_actors) EXPECT_EQ(Get<int32_t>(a, "numSolverIterations"), 10) << a->GetName();
  EXPECT_EQ(Get(m_visual, kCharacterRoot).Get(), m_root);
  EXPECT_EQ(Get(m_visual, kHeadCtrl).Get(), nullptr);  // only the override model finds it
  EXPECT_EQ(Get(m_visual, kPelvisActor).Get(), m_actors[0]);
  EXPECT_EQ(Get(m_visual, kRagdollPelvisIndex), 0);
  EXPECT_EQ(Get(m_visual, kOverlapMask), 33);
  EXPECT_EQ(Get(m_visual, kSpareMask), 1);
  EXPECT_FLOAT_EQ(Get(m_visual, kRagdollMass), 35.0f);
  const ScriptList<int32_t> masks = Get(m_visual, kRagdollCollisionSoundGroupEnumList);
  ASSERT_EQ(masks.Size(), 4);
  EXPECT_EQ(masks[0].Get(), 3);
  EXPECT_EQ(masks[1].Get(), 1492092);
  EXPECT_EQ(masks[2].Get(), 15232);
  EXPECT_EQ(masks[3].Get(), 589824);
  // Pelvis and spine are body bones, the head a head bone; head plus pelvis
  // lies in no mask and keeps the record's initial group.
  const ScriptList<CharacterRagdollBoneInfoStruct> infos = Get(m_visual, kRagdollBoneInfoList);
  ASSERT_EQ(infos.Size(), 4);
  const int32_t groups[4] = {1, 1, 0, 0};
  for (int32_t b = 0; b < 4; ++b) {
    EXPECT_EQ(infos[b]->iCollisionSoundGroup().Get(), groups[b]) << b;
    EXPECT_EQ(infos[b]->nLastImpactTime().Get(), 0.0f);
  }
  EXPECT_EQ(infos[3]->AnimRagdollBoneInfoStruct().Get().iBoneType().Get(), kBoneHead | kBonePelvis);
  // The kinematic group of a character type other than Korvane and Brannock.
  for (int a = 0; a < 3; ++a) EXPECT_EQ(GroupOf(a), 4);
  EXPECT_FALSE(Get(m_visual, kIsInRagdollMode));
}

TEST_F(CharacterVisualTest, BoneIdsComeFromTheMapAndFallBackToTheGamePivot) {
  EXPECT_EQ(Ask<int32_t>(m_visual, "command_get_boneID(integer):integer", 0), 0);  // empty map
  EXPECT_EQ(Ask<int32_t>(m_visual, "command_get_boneID(integer):integer", 23), 0);
  Activate();
  const struct {
    int32_t type;
    int32_t bone;
  } cases[] = {{0, 3}, {5, 1}, {4, 2}, {1, -1}, {18, 4}, {23, 4}, {-1, 4}, {100, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(Ask<int32_t>(m_visual, "command_get_boneID(integer):integer", c.type), c.bone) << c.type;
  }
  EXPECT_EQ(Get(m_visual, kBoneMapList).Size(), 23);
  // The ragdoll bone of a type: none where the model lacks the bone (its map
  // entry is -1) or the bone has no actor.
  const Script* script = GetScriptHandle(151);
  ScriptFunction bone = nullptr;
  for (int i = 0; i < script->GetMemberCount(); ++i) {
    if (std::string(script->GetMember(i)->GetName().CStr()) == "GetRagdollBone") bone = script->GetMember(i)->GetFunction();
  }
  ASSERT_NE(bone, nullptr);
  const struct {
    int32_t type;
    Entity* actor;
  } bones[] = {{5, m_actors[0]}, {0, m_actors[2]}, {1, nullptr}, {18, nullptr}, {-1, nullptr}, {30, nullptr}};
  for (const auto& c : bones) {
    ValueCell cells[4] = {};
    SetCellInt(cells + 1, c.type);
    Task::CallFunction(Kit().GetTask(m_visual), bone, cells, m_visual, const_cast<Script*>(script));
    EXPECT_EQ(CellTraits<EntityRef>::Read(cells).Get(), c.actor) << c.type;
  }
}

TEST_F(CharacterVisualTest, SoundGroupsTakeTheFirstMaskHoldingEveryBit) {
  Activate();
  const ScriptList<int32_t> masks = Get(m_visual, kRagdollCollisionSoundGroupEnumList);
  const struct {
    int32_t bones;
    int32_t group;
  } cases[] = {{3, 2}, {1, 2}, {1492092, 3}, {32, 3}, {15232, 4}, {589824, 5}, {1 | 32, -1}, {1 << 30, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(Ask<int32_t>(m_visual, "command_determine_ragdoll_collision_sound_group_index(list(integer),integer):integer",
                           masks, c.bones),
              c.group)
        << c.bones;
  }
}

TEST_F(CharacterVisualTest, CollisionGroupsFollowTheCharacterTypeAndTheSimpleRagdollRequest) {
  const struct {
    int32_t type;
    bool simple;
    int32_t group;
  } cases[] = {{0, false, 8}, {1, false, 9}, {25, false, 4}, {0, true, 10}, {1, true, 10}};
  Activate();
  for (const auto& c : cases) {
    Set(m_def, "m_icharactertype", c.type);
    Kit().SendValues(m_visual, "command_reset_collision_group(truth)", c.simple);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(GroupOf(a), c.group) << c.type << " " << c.simple;
  }
  // A held ragdoll group goes back to the simulation first.
  Put(m_visual, kRagdollCollisionGroup, 20);
  Kit().SendValues(m_visual, "command_reset_collision_group(truth)", true);
  EXPECT_EQ(Get(m_visual, kRagdollCollisionGroup), -1);
  EXPECT_EQ(Received(m_simulation, "command_unregister_unique_collision_group(integer):integer"), 1);
}

TEST_F(CharacterVisualTest, LevelOfDetailIsAllowedOnlyWhenAnimatedFreeAndWithoutAPartner) {
  Activate();
  EXPECT_TRUE(Ask<bool>(m_visual, "command_is_lod_allowed:truth"));
  PropertyRef<EntityRef>(m_control, animationctrl::kSlaveBlendSource.GetModule(), animationctrl::kSlaveBlendSource.GetIndex()) =
      EntityRef(m_root);
  EXPECT_FALSE(Ask<bool>(m_visual, "command_is_lod_allowed:truth"));
  PropertyRef<EntityRef>(m_control, animationctrl::kSlaveBlendSource.GetModule(), animationctrl::kSlaveBlendSource.GetIndex()) =
      EntityRef();
  Set(m_control, "m_eanimationpartner", m_root);
  EXPECT_FALSE(Ask<bool>(m_visual, "command_is_lod_allowed:truth"));
  Set(m_control, "m_eanimationpartner", static_cast<Entity*>(nullptr));
  Kit().SendValues(m_visual, "command_start_trasfer_to_ragdoll(truth)", false);
  EXPECT_TRUE(Ask<bool>(m_visual, "command_is_lod_allowed:truth"));
  Kit().SendValues(m_visual, "command_start_trasfer_to_ragdoll(truth)", true);
  EXPECT_FALSE(Ask<bool>(m_visual, "command_is_lod_allowed:truth"));
  // In the ragdoll state it is always false, and block 21's queries are gone.
  Put(m_visual, kIsInRagdollMode, false);
  Kit().Send(m_visual, "command_state_ragdoll_driven");
  ValueCell cells[2] = {};
  SetCellTruth(cells, true);
  Kit().Send(m_visual, "command_is_lod_allowed:truth", cells);
  EXPECT_FALSE(GetCellTruth(cells));
  SetCellTruth(cells, true);
  Kit().Send(m_visual, "command_is_in_ragdoll_mode:truth", cells);
  EXPECT_TRUE(GetCellTruth(cells));  // unanswered: the sender's value
  Kit().Send(m_visual, "command_state_animation_driven");
  EXPECT_TRUE(Ask<bool>(m_visual, "command_is_lod_allowed:truth"));
}

TEST_F(CharacterVisualTest, OverrideModelsLoseTheirHeadAndEyeModelsOnlyWithAHeadControl) {
  Entity* model = Part("override");
  const ScriptList<ScriptText> names = Get<ScriptList<ScriptText>>(model, "modelNames");
  for (const char* n : {"body.model", "Head01.model", "left_eye.model", "bighead.model", "Eyes.model", "arm.model"}) {
    names.PushBack(ScriptText(n));
  }
  Set(model, "m_iHeadModelType", 3);
  const char* kSet = "command_set_override_model(entity,truth,truth,entity)";
  // Without a node named HeadCtrl nothing changes.
  CastToNodeClass(m_head)->SetName("head");
  Kit().SendValues(m_visual, kSet, model, true, true, m_root);
  EXPECT_EQ(Get(m_visual, kHeadCtrl).Get(), nullptr);
  EXPECT_EQ(std::string(names[1].Get().CStr()), "Head01.model");
  CastToNodeClass(m_head)->SetName("HeadCtrl");
  Kit().SendValues(m_visual, kSet, model, true, true, m_root);
  EXPECT_EQ(Get(m_visual, kHeadCtrl).Get(), m_head);
  const char* const expected[] = {"body.model", "", "", "", "", "arm.model"};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(std::string(names[i].Get().CStr()), expected[i]) << i;
  // The head control took the model's head type.
  EXPECT_EQ(3, Get<int32_t>(m_head, "_iModelIndex"));
}

TEST_F(CharacterVisualTest, APlayersSpeedIsTheLimitedSpeedTimesFourFifthsUnsmoothed) {
  Activate();
  Set(m_root, "m_ePlayerCtrl", Make("PlayerCtrl", "player"));
  Set(m_root, "m_nForcedSpeedFactor", 0.5f);
  Frame(0.1f);
  UpdateAnimation(2.0f, 0.3f, 1);
  EXPECT_FLOAT_EQ(AnimationValue(m_control, kSpeed), 0.4f);
  EXPECT_FLOAT_EQ(AnimationValue(m_control, kDirection), 0.3f);
  Set(m_root, "m_nForcedSpeedFactor", 3.0f);
  UpdateAnimation(2.0f, -0.3f, 1);
  EXPECT_FLOAT_EQ(AnimationValue(m_control, kSpeed), 1.6f);  // no clamp to 1
}

TEST_F(CharacterVisualTest, AnAiSpeedEasesAndStaysAtMostOneAndAReversalRaisesTheResetFlag) {
  Activate();
  Entity* headAnim = MakeAnimationCtrl(*m_kit, "headanim");
  CastToNodeClass(m_head)->SetName("HeadCtrl");
  Kit().SendValues(m_visual, "command_set_override_model(entity,truth,truth,entity)", static_cast<Entity*>(nullptr), false,
                   false, m_root);
  // The head control's controller, as its activation would have found it.
  Set(m_head, "_eAnimationCtrl", headAnim);
  Set(m_root, "m_nForcedSpeedFactor", 5.0f);
  Frame(0.05f);
  // From rest the ease is four times faster: min(0.5 x 4, 1) = 1 of the way, capped at 1.
  UpdateAnimation(5.0f, 0.0f, 0);
  EXPECT_FLOAT_EQ(AnimationValue(m_control, kSpeed), 1.0f);
  SetAnimationValue(m_control, kSpeed, 0.5f);
  UpdateAnimation(0.0f, 0.0f, 0);
  EXPECT_FLOAT_EQ(AnimationValue(m_control, kSpeed), 0.25f);  // (1 - 0.5) x 0.5
  // Direction 0.5 requested -0.5: the eased direction crosses zero; the
  // controller's reset flag reaches the head's controller before the tick.
  SetAnimationValue(m_control, kDirection, 0.5f);
  Set(m_control, "m_tforceupdate", false);
  UpdateAnimation(1.0f, -0.5f, 0);
  EXPECT_TRUE(Get<bool>(headAnim, "m_tforceupdate"));
  EXPECT_LT(AnimationValue(m_control, kDirection), 0.5f);
  SetAnimationValue(m_control, kDirection, 0.2f);
  Set(m_control, "m_tforceupdate", false);
  UpdateAnimation(1.0f, 0.25f, 0);
  EXPECT_FALSE(Get<bool>(headAnim, "m_tforceupdate"));
}

TEST_F(CharacterVisualTest, WeaponValuesRampAndSpeedTimeCountsOnlyWhileMoving) {
  Activate();
  Frame(0.1f);
  UpdateAnimation(0.0f, 0.0f, 0);
  EXPECT_EQ(AnimationValue(m_control, kSpeedTime), 0.0f);
  UpdateAnimation(0.5f, 0.0f, 0);
  EXPECT_FLOAT_EQ(AnimationValue(m_control, kSpeedTime), 0.1f);
  UpdateAnimation(0.5f, 0.0f, 0);
  EXPECT_FLOAT_EQ(AnimationValue(m_control, kSpeedTime), 0.2f);
  UpdateAnimation(0.005f, 0.0f, 0);
  EXPECT_EQ(AnimationValue(m_control, kSpeedTime), 0.0f);
  // No weapon: the flag ramps down by dt x 4 and stops at 0.
  SetAnimationValue(m_control, kHasWeapon, 0.5f);
  UpdateAnimation(0.0f, 0.0f, 0);
  EXPECT_NEAR(AnimationValue(m_control, kHasWeapon), 0.1f, 1e-5f);
  UpdateAnimation(0.0f, 0.0f, 0);
  EXPECT_EQ(AnimationValue(m_control, kHasWeapon), 0.0f);
  // The head's controlled height; -0.5 while a ragdoll.
  EXPECT_FLOAT_EQ(AnimationValue(m_control, kHeadHeight), 1.7f);
  Kit().SendValues(m_visual, "command_start_trasfer_to_ragdoll(truth)", true);
  UpdateAnimation(0.0f, 0.0f, 0);
  EXPECT_FLOAT_EQ(AnimationValue(m_control, kHeadHeight), -0.5f);
}

TEST_F(CharacterVisualTest, TheTargetModeTakesTheLastCheckThatHoldsAndDropsADeadTarget) {
  Activate();
  Entity* targetAnim = MakeAnimationCtrl(*m_kit, "targetanim");
  Entity* target = Part("target");
  Set(target, "m_eAnimationCtrl", targetAnim);
  Set(m_root, "m_eAttackTarget", target);
  Frame(0.1f);
  const struct {
    bool combat, stunned, prone, knee, dead;
    int32_t mode;
  } cases[] = {{false, false, false, false, false, 0}, {true, false, false, false, false, 1},
               {true, true, false, false, false, 3},  {true, true, true, false, false, 4},
               {true, false, true, true, false, 3},   {true, true, true, true, true, 2}};
  for (const auto& c : cases) {
    Set(target, "partInCombat", c.combat);
    Set(target, "partStunned", c.stunned);
    Set(target, "partProne", c.prone);
    Set(target, "partDead", c.dead);
    SetAnimationEnum(targetAnim, 13, c.knee ? 1 : 0);
    UpdateAnimation(0.0f, 0.0f, 1);
    EXPECT_EQ(AnimationEnum(m_control, kTargetMode), c.mode) << c.combat << c.stunned << c.prone << c.knee << c.dead;
  }
  EXPECT_EQ(AnimationEnum(m_control, kTargetLock), 0);
  Set(m_root, "m_eTargetLockEntity", target);
  Set(target, "m_tIsDeadOrRemoved", true);
  UpdateAnimation(0.0f, 0.0f, 1);
  EXPECT_EQ(AnimationEnum(m_control, kTargetLock), 1);
  EXPECT_EQ(AnimationEnum(m_control, kTargetMode), -1);
  EXPECT_EQ(Ref(m_root, "m_eAttackTarget"), nullptr);
}

TEST_F(CharacterVisualTest, TheControllerIsTickedByTheVisualOnly) {
  Activate();
  Frame(0.1f);
  const int before = Received(m_control, "ResumeScript");
  m_kit->Step(0.1f);
  EXPECT_EQ(Received(m_control, "ResumeScript"), before);
  UpdateAnimation(0.0f, 0.0f, 0);
  EXPECT_EQ(Received(m_control, "ResumeScript"), before + 1);
  EXPECT_FALSE(Get(m_visual, kForceFrameUpdate));
}

TEST_F(CharacterVisualTest, TheRagdollEntryScalesAMovingRagdollToTheRequestedMeanSpeedOnce) {
  Activate();
  const struct {
    float speed;
    bool rescaled;
  } cases[] = {{0.5f, false}, {0.6f, true}, {2.0f, true}};
  for (const auto& c : cases) {
    Kit().Send(m_visual, "command_state_animation_driven");
    SetVelocities(Vector(c.speed, 0.0f, 0.0f));
    Put(m_visual, kRagdollMeanSpeed, 3.5f);  // the death blow's request
    Kit().Send(m_visual, "command_state_ragdoll_driven");
    Frame(0.0f);
    EXPECT_NEAR(VelocityOf(1).x, c.rescaled ? 3.5f : c.speed, 1e-4f) << c.speed;
    EXPECT_EQ(Get(m_visual, kRagdollMeanSpeed), -1.0f);
    EXPECT_EQ(Get(m_visual, kEffectAttacher).Get(), nullptr);
    EXPECT_TRUE(Get(m_visual, kIsInRagdollMode));
  }
}

TEST_F(CharacterVisualTest, TheRagdollEntryAddsAndScalesTheLaunchVelocities) {
  Activate();
  Set(m_actors[0], "linearVelocity", Vector(1, 0, 0));
  Set(m_actors[1], "linearVelocity", Vector(0, 1, 0));
  Put(m_visual, kRagdollAddedVelocity, Vector(0, 0, 2));
  Put(m_visual, kRagdollImpulse, Vector(1, 0, 0));
  Kit().Send(m_visual, "command_state_ragdoll_driven");
  Frame(0.0f);
  EXPECT_EQ(VelocityOf(0).z, 2.0f);
  EXPECT_EQ(VelocityOf(1).y, 1.0f);
  EXPECT_EQ(VelocityOf(1).z, 2.0f);
  EXPECT_EQ(VelocityOf(2).z, 2.0f);
  EXPECT_EQ(Get(m_visual, kRagdollAddedVelocity).z, 0.0f);
  // The impulse times the transfer force scale (1.2) and each part's mass.
  EXPECT_NEAR(Get<Vector>(m_actors[1], "partImpulse").x, 1.2f * 20.0f, 1e-4f);
  // A launch velocity: every bone gets it times 1.2; the head is told to stop looking.
  Kit().Send(m_visual, "command_state_animation_driven");
  Put(m_visual, kRagdollVelocity, Vector(0, 5, 0));
  Kit().Send(m_visual, "command_state_ragdoll_driven");
  Frame(0.0f);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(VelocityOf(a).y, 6.0f, 1e-4f) << a;
  // A unique group from the simulation while the pelvis is fast.
  EXPECT_GE(GroupOf(0), 20);
}

TEST_F(CharacterVisualTest, RagdollDamageWaitsForAWholePointAndTheAccumulatorDecays) {
  Activate();
  SetVelocities(Vector(5, 0, 0));
  Kit().Send(m_visual, "command_state_ragdoll_driven");
  Frame(0.1f);
  const char* kIncrement = "command_give_ragdoll_damage_increment(number,entity)";
  Put(m_visual, kRagdollDamage, 0.9f);
  Put(m_visual, kAddedDamage, 5.0f);
  Frame(0.1f);
  EXPECT_EQ(Received(m_root, kIncrement), 0);
  EXPECT_FLOAT_EQ(Get(m_visual, kRagdollDamage), 0.9f);
  EXPECT_NEAR(Get(m_visual, kAddedDamage), 3.0f, 1e-5f);
  Put(m_visual, kRagdollDamage, 1.0f);
  Frame(0.1f);
  EXPECT_EQ(Received(m_root, kIncrement), 1);
  EXPECT_EQ(Get(m_visual, kRagdollDamage), 0.0f);
  Frame(0.5f);
  EXPECT_EQ(Get(m_visual, kAddedDamage), 0.0f);
  // The simple-ragdoll group once the pelvis is slower than 1.5, once per entry.
  const int32_t unique = GroupOf(0);
  EXPECT_GE(unique, 20);
  SetVelocities(Vector(1, 0, 0));
  Frame(0.1f);
  EXPECT_EQ(GroupOf(0), 10);
  Set(m_actors[0], "collisionGroup", 99);
  Frame(0.1f);
  EXPECT_EQ(GroupOf(0), 99);
}

}  // namespace charactervisualtest

namespace charactervisualtest {

// The node follows the capsule: placed on the first frame, then only when the
// capsule moved, the face heading turned or 31 frames went by unplaced; the
// root goes to the node less the faded height offset and 1.0, except in the
// main menu.
TEST_F(CharacterVisualTest, TheNodeFollowsTheCapsuleAtMostEveryThirtyFirstFrameAndPlacesTheRoot) {
  m_kit->Scene()->StartPlay();
  Set(m_def, "m_nmagicparameter", 0.5f);
  Set(m_physics, "worldPos", Vector(1.0f, 2.0f, 3.0f));
  Activate();
  m_visual->RunScriptTask();                        // the state starts: its first frame
  Kit().Send(m_visual, "UpdateAnimPoseAndCloth");  // placed with the whole height offset
  EXPECT_NEAR(Get<Vector>(m_visual, "worldPos").y, 2.5f, 1e-5f);
  EXPECT_NEAR(Get<Vector>(m_root, "worldPos").y, 2.5f - 1.0f, 1e-5f);  // the offset not faded in yet
  Frame(0.016f);
  Set(m_physics, "worldPos", Vector(5.0f, 2.0f, 3.0f));
  for (int i = 0; i < 31; ++i) Kit().Send(m_visual, "UpdateAnimPoseAndCloth");
  EXPECT_NEAR(Get<Vector>(m_visual, "worldPos").x, 1.0f, 1e-5f);
  EXPECT_EQ(Get(m_visual, kSkippedPlacementCount), 31);
  Kit().Send(m_visual, "UpdateAnimPoseAndCloth");
  EXPECT_NEAR(Get<Vector>(m_visual, "worldPos").x, 5.0f, 1e-5f);
  EXPECT_EQ(Get(m_visual, kSkippedPlacementCount), 0);
  // The height offset fades back in by dt x 0.5 a frame: 32 frames of 0.016 s.
  const float fade = 32.0f * 0.016f * 0.5f;
  EXPECT_NEAR(Get<Vector>(m_visual, "worldPos").y, 2.0f + 0.5f * fade, 1e-4f);
  EXPECT_NEAR(Get<Vector>(m_root, "worldPos").y, 2.0f + 0.5f * fade - (0.5f * fade + 1.0f), 1e-4f);
  EXPECT_NEAR(Get<Vector>(m_root, "worldPos").x, 5.0f, 1e-5f);
  // A face-heading turn re-places at once; in the main menu the root stays.
  Set(m_physics, "worldPos", Vector(7.0f, 2.0f, 3.0f));
  Set(m_root, "m_nFaceHeading", 0.2f);
  PropertyRef<int32_t>(ProjectLib::GetLibraryEntity(), projectlib::kGameMode.GetModule(), projectlib::kGameMode.GetIndex()) = 4;
  Kit().Send(m_visual, "UpdateAnimPoseAndCloth");
  EXPECT_NEAR(Get<Vector>(m_visual, "worldPos").x, 7.0f, 1e-5f);
  EXPECT_NEAR(Get<Vector>(m_root, "worldPos").x, 5.0f, 1e-5f);
}

}  // namespace charactervisualtest
