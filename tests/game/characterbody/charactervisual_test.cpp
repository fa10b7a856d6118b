// CharacterVisual (151): its registration; activation (ragdoll set-up, bone
// map, sound groups, the controller's script off); the collision groups; the
// bone queries; override models; the animation-driven update that feeds and
// ticks the controller; the ragdoll-driven entry and frame. The visual runs
// on the kit's Character node with a test body whose parts stand for the
// ragdoll's actors, a started controller (the written AnimationCtrlVG) and the
// written PhysicsSimulation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationdata_qrx.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/characterbody/charactervisual_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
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
#include "tests/support/writtenai.h"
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
const PartD::Property<bool> kInCombat{"partInCombat:truth", "false", nullptr};
const PartD::Property<bool> kStunned{"partStunned:truth", "false", nullptr};
const PartD::Property<bool> kProne{"partProne:truth", "false", nullptr};
const PartD::Property<bool> kDead{"partDead:truth", "false", nullptr};
// Contacts and the get-up search: an actor's owner and pivot, a node's
// movement and physics types, a capsule's size, expand volume and follow
// nodes, a sound's volume, a root's visual, physics, thrower and answers.
const PartD::Property<EntityRef> kNodeOwner{"cNodeOwner:entity", nullptr, nullptr};
const PartD::Property<int32_t> kPivot{"userID:integer", "-1", nullptr};
const PartD::Property<int32_t> kMovementType{"movementType:integer", "0", nullptr};
const PartD::Property<int32_t> kPhysicsType{"physicsType:integer", "0", nullptr};
const PartD::Property<EntityRef> kPartPhysics{"physics:entity", nullptr, nullptr};
const PartD::Property<float> kWidth{"width:number", "0.8", nullptr};
const PartD::Property<float> kHeight{"height:number", "1.8", nullptr};
const PartD::Property<EntityRef> kExpandVolume{"m_eExpandVolume:entity", nullptr, nullptr};
const PartD::Property<EntityRef> kFollowJoint{ScriptPropertyId{0xC9AAFDF6u}, nullptr, nullptr};
const PartD::Property<EntityRef> kFollowPivot{ScriptPropertyId{0xF7CD3B49u}, nullptr, nullptr};
const PartD::Property<float> kVolume{"Volume:number", "-1", nullptr};
// A sound played on a pivot: how often and on which node; an actor's owner
// as the effects library reads it.
const PartD::Property<int32_t> kPlays{"partPlays:integer", "0", nullptr};
const PartD::Property<EntityRef> kPlayedOn{"partPlayedOn:entity", nullptr, nullptr};
const PartD::Property<EntityRef> kOwner{"owner:entity", nullptr, nullptr};
const PartD::Property<EntityRef> kRootVisual{"m_eCharacterVisual:entity", nullptr, nullptr};
const PartD::Property<EntityRef> kRootPhysics{"m_eCharacterPhysics:entity", nullptr, nullptr};
const PartD::Property<EntityRef> kThrower{"m_eSpareEntity:entity", nullptr, nullptr};  // the root's thrower
const PartD::Property<EntityRef> kPlayerCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr};
const PartD::Property<int32_t> kPlayerInputId{"m_iPlayerInputId:integer", "-1", nullptr};
const PartD::Property<int32_t> kPlayableType{"partPlayableType:integer", "-1", nullptr};
const PartD::Property<int32_t> kDamageCount{"partDamageCount:integer", "0", nullptr};
const PartD::Property<float> kDamageTaken{"partDamage:number", "-1", nullptr};
const PartD::Property<float> kStunTaken{"partStun:number", "0", nullptr};
const PartD::Property<bool> kRageTaken{"partRage:truth", "false", nullptr};
const PartD::Property<int32_t> kPoseTaken{"partPose:integer", "-1", nullptr};
const PartD::Property<EntityRef> kInflictorTaken{"partInflictor:entity", nullptr, nullptr};
const PartD::Property<int32_t> kModifierAsked{"partModifierAsked:integer", "0", nullptr};
const PartD::Property<EntityRef> kLogic{"m_eLogic:entity", nullptr, nullptr};
const PartD::Property<int32_t> kSpecialHandling{"m_ispecialhandling:integer", "0", nullptr};
struct PartRoot : PartD::Block<PartRoot> {
  void OnPlayableType(ScriptReply<int32_t> out) { out = Property(kPlayableType).Get(); }
  void OnDamageModifier(ScriptReply<float> out) {
    Property(kModifierAsked) = Property(kModifierAsked) + 1;
    out = 1.0f;
  }
  void OnGiveDamage(ScriptReply<bool> out, CharacterDamageStruct damage) {
    Property(kDamageCount) = Property(kDamageCount) + 1;
    Property(kDamageTaken) = float(damage.nDamage());
    Property(kStunTaken) = float(damage.nStunDuration());
    Property(kRageTaken) = bool(damage.tRageDamage());
    Property(kPoseTaken) = int32_t(damage.iDamagePos());
    Property(kInflictorTaken) = EntityRef(damage.eInflictor());
    out = true;
  }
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
  void OnPlayPivot(ScriptReply<int32_t> out, EntityRef pivot) {
    Property(kPlays) = Property(kPlays) + 1;
    Property(kPlayedOn) = pivot;
    out = 1;
  }
};
constexpr ScriptMessage<int32_t(int32_t)> kActorIndex{"GetActorIndexFromPivotIndex(integer):integer"};
constexpr ScriptMessage<void(bool)> kSetEnabled{"SetEnabled(truth)"};
constexpr ScriptMessage<void(Vector)> kApplyImpulse{"applyimpulse(impulse:vector)"};
constexpr ScriptMessage<bool()> kIsInCombat{"command_is_in_combat:truth"};
constexpr ScriptMessage<bool()> kIsStunned{"command_is_stunned:truth"};
constexpr ScriptMessage<bool()> kIsProne{"command_is_prone:truth"};
constexpr ScriptMessage<bool()> kIsDead{"command_is_dead:truth"};
constexpr ScriptMessage<int32_t(EntityRef)> kPlayPivot{"command_sounddef_PlayPivot(entity):integer"};
constexpr ScriptMessage<int32_t()> kGetPlayableType{"command_get_playable_type:integer"};
constexpr ScriptMessage<float()> kGetDamageModifier{"command_get_damage_modifier:number"};
constexpr ScriptMessage<bool(CharacterDamageStruct)> kGiveDamage{"command_give_damage(damStruct:CharacterDamageStruct):truth"};
Script* RegisterPart(int index) {
  using B = PartRoot;
  return RegisterScriptModule<PartD>(ScriptModuleHeader("VisualTestPart", index).Base("PivotNode"),
                                     {RootBlock<B>(), On<&B::OnActorIndex>(kActorIndex), On<&B::OnSetEnabled>(kSetEnabled),
                                      On<&B::OnImpulse>(kApplyImpulse), On<&B::OnInCombat>(kIsInCombat),
                                      On<&B::OnStunned>(kIsStunned), On<&B::OnProne>(kIsProne), On<&B::OnDead>(kIsDead),
                                      On<&B::OnPlayableType>(kGetPlayableType), On<&B::OnDamageModifier>(kGetDamageModifier),
                                      On<&B::OnGiveDamage>(kGiveDamage), On<&B::OnPlayPivot>(kPlayPivot)});
}
// A free stub index for the test part type.
const int kPartIndex = 196;

// A physics world for the get-up search: the ground sweep answers the test's
// hits, the capsule overlaps its overlap list, a ray hits where the test's
// rule says; the overlaps and rays are counted and the rays' ends kept.
struct ScanWorld {
  std::vector<std::pair<Entity*, Vector>> groundHits;
  std::vector<Entity*> overlaps;
  std::function<bool(const Vector& from, const Vector& to)> rayHits;
  int overlapCalls = 0;
  std::vector<std::pair<Vector, Vector>> rays;
};
ScanWorld& Scan() {
  static ScanWorld scan;
  return scan;
}
struct ScanWorldD : ScriptModule<ScanWorldD> {};
struct ScanWorldRoot : ScanWorldD::Block<ScanWorldRoot> {
  void OnSweep(ScriptReply<ScriptList<PhysicsCastHitInfo>> out, float, float, Vector, Quat, Vector, int32_t, int32_t,
               int32_t) {
    ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> hits;
    for (const auto& hit : Scan().groundHits) {
      hits.Get().Resize(hits.Get().Size() + 1);
      hits.Get()[hits.Get().Size() - 1]->node() = EntityRef(hit.first);
      hits.Get()[hits.Get().Size() - 1]->vpoint() = hit.second;
    }
    out = hits.Get();
  }
  void OnOverlap(ScriptReply<ScriptList<EntityRef>> out, Vector, Vector, float, int32_t, int32_t, int32_t) {
    ++Scan().overlapCalls;
    ScriptFunctionLocal<ScriptList<EntityRef>> found;
    for (Entity* e : Scan().overlaps) found.Get().PushBack(EntityRef(e));
    out = found.Get();
  }
  void OnRay(ScriptReply<ScriptList<PhysicsCastHitInfo>> out, Vector from, Vector to, int32_t, int32_t, int32_t) {
    Scan().rays.push_back({from, to});
    ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> hits;
    if (Scan().rayHits && Scan().rayHits(from, to)) {
      hits.Get().Resize(1);
      hits.Get()[0]->vpoint() = to;
    }
    out = hits.Get();
  }
};
constexpr ScriptMessage<ScriptList<PhysicsCastHitInfo>(float, float, Vector, Quat, Vector, int32_t, int32_t, int32_t)> kSweep{
    "castcapsule_allhits_sorted(width:number,height:number,fromPos:vector,fromOrient:quaternion,toPos:vector,"
    "pivotSheetMask:integer,nodeMask:integer, shapeGroupMask:integer):list(PhysicsCastHitInfo)"};
constexpr ScriptMessage<ScriptList<EntityRef>(Vector, Vector, float, int32_t, int32_t, int32_t)> kOverlap{
    "checkcapsuleoverlap(p0:vector,p1:vector,radius:number,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:"
    "integer):list(entity)"};
constexpr ScriptMessage<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t, int32_t)> kRay{
    "castray_closesthit(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list("
    "PhysicsCastHitInfo)"};
Script* RegisterScanWorld(int index) {
  using B = ScanWorldRoot;
  Scan() = ScanWorld();
  return RegisterScriptModule<ScanWorldD>(ScriptModuleHeader("VisualTestScanWorld", index).Base("PhysicsWorld"),
                                          {RootBlock<B>(), On<&B::OnSweep>(kSweep), On<&B::OnOverlap>(kOverlap),
                                           On<&B::OnRay>(kRay)});
}
const int kScanWorldIndex = 197;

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
    UseWrittenAI(*m_kit);
    m_kit->UseWrittenModule(150);
    UseFootstepDoubles(*m_kit);
    m_kit->OverrideModule(kPartIndex, &RegisterPart);
    m_kit->OverrideModule(kScanWorldIndex, &RegisterScanWorld);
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
    m_physics = Make("CharacterPhysics", "MovementPhysics", "CollisionCapsuleNode", CastToNodeClass(m_root));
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
  // Another character's written CharacterRoot, as its active state leaves
  // it: a definition, full health, its sub-systems built (no place holder).
  Entity* OtherRoot(const char* name) {
    Entity* root = Make("CharacterRoot", name, "PivotNode");
    Set(root, "m_eCharacterDef", m_def);
    Set(root, "m_nHealth", 100.0f);
    Set(root, "m_tIsPlaceHolder", false);
    return root;
  }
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

REGISTRATION_TABLE(151) {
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
  // The root's 63 cells: the records, command_update_animation's cells, the
  // contact handler's, and the other block-0 handlers' twelve working cells
  // that the tables leave unnamed.
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {"takeahitstruct:TakeAHitStruct", "takeahitstruct:TakeAHitStruct", "sboneinfo:CharacterRagdollBoneInfoStruct", "nspeed:number", "ndelta:number", "vlastdir:vector", "vcurdir:vector", "vavgdir:vector", "ndir:number", "nlastdir:number", "nfabsdir:number", "nfabslastdir:number", "nlastspeed:number", "thasweapon:truth", "thas1hweapon:truth", "thas2hweapon:truth", "nprevspeedtime:number", "itargetmode:integer", "ikneestun:integer", "eheadanim:Entity", "eheadanim:Entity", "enodeownera:Entity", "enodeownerb:Entity", "ecollidercharacterroot:Entity", "vvel:vector", "vforce:vector", "nforcelen:number", "ndamage:number", "iboneinfoindexa:integer", "iboneinfoindexb:integer", "iragdollbonetypea:integer", "iragdollbonetypeb:integer", "isoundpackagindex:integer", "isoundinpackagindex:integer", "iselfcollidereffect:integer", "icollidereffect:integer", "tgametimeok:truth", "esound:Entity", "ethrower:Entity", "eattacker:Entity", "i:integer", "nworkcell0:number", "nworkcell1:number", "nworkcell2:number", "nworkcell3:number", "nworkcell4:number", "nworkcell5:number", "nworkcell6:number", "nworkcell7:number", "nworkcell8:number", "nworkcell9:number", "nworkcell10:number", "nworkcell11:number"}, -1, 0, 151},  // 0
      {"command_teleport_begin", EXPECT_HANDLER, 3, {}, 0, 0x72a4f447u, 151},  // 1
      {"command_teleport_end", EXPECT_HANDLER, 3, {}, 0, 0xd63fbdfdu, 151},  // 2
      {"command_get_boneID(integer):integer", EXPECT_HANDLER, 3, {"boneType:integer", "<return>:integer"}, 0, 0xae370a6au, 151},  // 3
      {"command_get_ground_position:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 0, 0xf1675c3fu, 151},  // 4
      {"command_get_bone_worldpos_controlled(integer):vector", EXPECT_HANDLER, 3, {"boneType:integer", "<return>:vector"}, 0, 0xda5b4f17u, 151},  // 5
      {"command_get_bone_worldpos(integer):vector", EXPECT_HANDLER, 3, {"boneType:integer", "<return>:vector"}, 0, 0x917a3df6u, 151},  // 6
      {"command_get_bone_modelpos(integer):vector", EXPECT_HANDLER, 3, {"boneType:integer", "<return>:vector"}, 0, 0xf4985607u, 151},  // 7
      {"command_get_bone_modelorient(integer):quaternion", EXPECT_HANDLER, 3, {"boneType:integer", "<return>:quaternion"}, 0, 0x4ffa10e6u, 151},  // 8
      {"command_start_speak", EXPECT_HANDLER, 3, {}, 0, 0xe65bd076u, 151},  // 9
      {"command_stop_speak", EXPECT_HANDLER, 3, {}, 0, 0x3027a8e6u, 151},  // 10
      {"command_update_animation(number,number,integer)", EXPECT_HANDLER, 3, {"nMySpeed:number", "nRelMoveDir:number", "iCharacterMode:integer"}, 0, 0x5e44d69bu, 151},  // 11
      {"command_set_override_model(entity,truth,truth,entity)", EXPECT_HANDLER, 3, {"eOverrideModel:Entity", "tUseHeadChar:truth", "tHasModelColl:truth", "eCharRoot:Entity"}, 0, 0x0fde4b8cu, 151},  // 12
      {"command_set_collision_group(integer)", EXPECT_HANDLER, 3, {"iCollisionGroup:integer"}, 0, 0x68e6f407u, 151},  // 13
      {"command_get_ragdoll_collsion_group:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0xb54f5609u, 151},  // 14
      {"command_set_ragdoll_collision_group(integer)", EXPECT_HANDLER, 3, {"iCollisionGroup:integer"}, 0, 0x9dabb4c7u, 151},  // 15
      {"command_get_trigger_collition:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0x74ca9e4bu, 151},  // 16
      {"command_get_worldpos:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 0, 0x410e6788u, 151},  // 17
      {"command_get_ragdoll_pelvis_position:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 0, 0x637ab144u, 151},  // 18
      {"command_get_ragdoll_pelvis_entity:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0x3e5ccb5fu, 151},  // 19
      {"commmand_get_ragdoll_pelvis_height:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x3db850ceu, 151},  // 20
      {"StateAnimationDriven", EXPECT_STATE, 1, {"tfirstframe:truth", "ncharactervisualoffsetblend:number", "ntimenotabsolute:number", "tdoit:truth"}, -1, 0, 151},  // 21
      {"command_state_ragdoll_driven", EXPECT_HANDLER, 3, {}, 21, 0xec42f9c0u, 151},  // 22
      {"command_get_world_vel:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 21, 0xceb88df2u, 151},  // 23
      {"command_get_local_vel:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 21, 0x1b21087fu, 151},  // 24
      {"command_is_lod_allowed:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 21, 0x0ec4a196u, 151},  // 25
      {"command_is_in_ragdoll_mode:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 21, 0xb594313au, 151},  // 26
      {"command_get_worldpos:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 21, 0x410e6788u, 151},  // 27
      {"command_get_angular_velocity:number", EXPECT_HANDLER, 3, {"<return>:number"}, 21, 0x77e23909u, 151},  // 28
      {"command_update_position(vector,number)", EXPECT_HANDLER, 3, {"vPos:vector", "nNoseDir:number"}, 21, 0x106eba9fu, 151},  // 29
      {"UpdateAnimPoseAndCloth", EXPECT_HANDLER, 3, {}, 21, 0xf2bbea1bu, 151},  // 30
      {"command_start_trasfer_to_ragdoll(truth)", EXPECT_HANDLER, 3, {"tRagdoll:truth"}, 21, 0xfb6ce185u, 151},  // 31
      {"command_start_trasfer_to_ragdoll_done", EXPECT_HANDLER, 3, {}, 21, 0x57848256u, 151},  // 32
      {"command_start_transfer_to_animation_control", EXPECT_HANDLER, 3, {}, 21, 0xfa65766au, 151},  // 33
      {"command_start_transfer_to_animation_control_done", EXPECT_HANDLER, 3, {}, 21, 0x58808e43u, 151},  // 34
      {"AddRagdollBoneVelocities", EXPECT_FUNCTION, 1, {"eRagdoll:Entity", "vVel:vector"}, -1, 0, 151},  // 35
      {"StateRagdollDriven", EXPECT_STATE, 1, {"ncharacterragdollheight:number", "quprightbasisorient:quaternion", "hitlist:list(PhysicsCastHitInfo)", "tisgetupsafereached:truth", "tisgetupsafepointfound:truth", "vinitsafepoint:vector", "vsafepoint:vector", "nblendtimetosafepoint:number", "nblendtimertosafepoint:number", "vcenterpoint:vector", "ncount:number", "vcharactergetupoffset:vector", "vgroundheight:vector", "tgrounded:truth", "tisragdollblendedin:truth", "tisexpandvolumepositionfound:truth", "tisexpandvolumeactive:truth", "nexpandvolumespeedlimit:number", "nexpandvolumetime:number", "nexpandvolumetimer:number", "nexpandvolumetimescale:number", "nexpandvolumestabletime:number", "nexpandvolumestabletimer:number", "nexpandvolumeoverlapresettime:number", "nexpandvolumeoverlapresettimer:number", "nexpandvolumemaxoverlapresetvalue:number", "nexpandvolumemaxoverlapresetconter:number", "nexpandvolumegoalheight:number", "nexpandvolumegoalwidth:number", "nexpandvolumeinitheight:number", "nexpandvolumeinitwidth:number", "eragdoll:Entity", "vvel:vector", "nvel:number", "vinitragdollpelvisvelocity:vector", "iragdollbonetypea:integer", "i:integer", "vworldpos:vector", "nragdollpelvisvelocity:number", "eground:Entity", "i:integer", "qpelvisbasis:quaternion", "_qragdollpelvisorientation:quaternion", "vuprightbasisright:vector", "vuprightbasisin:vector", "qcharacterragdollpivotorient:quaternion", "vcharacterragdollpivotpos:vector", "nheight:number", "ny:number", "tisgetupareafree:truth", "nexpandvolumescale:number", "texpandvolumeoverlap:truth", "eoverlapentitylist:list(Entity)", "i:integer", "niterationwidth:number", "niterationheight:number", "e:Entity", "vdir:vector", "vdir:vector", "npelvisrotation:number", "vragdollpelvislocalupvector:vector", "vppbasisrightvector:vector", "vppbasisupvector:vector", "vppbasisinvector:vector", "vragdollpelvislocalrightvector:vector", "vprojectedragdollpelvislocalrightvector:vector", "nblend:number", "nragdollpelvisvelocity:number"}, -1, 0, 151},  // 36
      {"command_init_expand_volume", EXPECT_HANDLER, 3, {}, 36, 0x1e68080eu, 151},  // 37
      {"command_state_ragdoll_driven", EXPECT_HANDLER, 3, {}, 36, 0xec42f9c0u, 151},  // 38
      {"command_get_ragdoll_pelvis_position:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 36, 0x637ab144u, 151},  // 39
      {"commmand_get_ragdoll_pelvis_height:number", EXPECT_HANDLER, 3, {"<return>:number"}, 36, 0x3db850ceu, 151},  // 40
      {"command_state_animation_driven", EXPECT_HANDLER, 3, {}, 36, 0x0f9b2d1du, 151},  // 41
      {"command_state_partial_ragdoll_driven", EXPECT_HANDLER, 3, {}, 36, 0x757b0abfu, 151},  // 42
      {"command_is_lod_allowed:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 36, 0x0ec4a196u, 151},  // 43
      {"command_get_world_vel:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 36, 0xceb88df2u, 151},  // 44
      {"command_get_angular_velocity:number", EXPECT_HANDLER, 3, {"<return>:number"}, 36, 0x77e23909u, 151},  // 45
      {"command_get_local_vel:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 36, 0x1b21087fu, 151},  // 46
      {"command_get_ragdoll_bone_enum_type(entity):integer", EXPECT_HANDLER, 3, {"eNode:Entity", "<return>:integer"}, 36, 0xfcb44b2du, 151},  // 47
      {"command_is_bone_valid(entity):truth", EXPECT_HANDLER, 3, {"eNode:Entity", "<return>:truth"}, 36, 0x2a6cc6bcu, 151},  // 48
      {"command_pre_transfer_to_animation_control", EXPECT_HANDLER, 3, {}, 36, 0x76d38e91u, 151},  // 49
      {"command_start_transfer_to_animation_control", EXPECT_HANDLER, 3, {}, 36, 0xfa65766au, 151},  // 50
      {"command_start_transfer_to_animation_control_done", EXPECT_HANDLER, 3, {}, 36, 0x58808e43u, 151},  // 51
      {"command_start_trasfer_to_ragdoll(truth)", EXPECT_HANDLER, 3, {"tRagdoll:truth"}, 36, 0xfb6ce185u, 151},  // 52
      {"command_start_trasfer_to_ragdoll_done", EXPECT_HANDLER, 3, {}, 36, 0x57848256u, 151},  // 53
      {"command_update_ragdoll", EXPECT_HANDLER, 3, {}, 36, 0x86d21fb2u, 151},  // 54
      {"UpdateCameraCtrl", EXPECT_FUNCTION, 1, {"ecam:Entity"}, -1, 0, 151},  // 55
      {"VerifyCharacterLocation", EXPECT_FUNCTION, 1, {"iSearch:integer", "vDirection:vector", "vSearchVectorList:list(vector)", "<return>:truth"}, -1, 0, 151},  // 56
      {"iterationScan", EXPECT_FUNCTION, 1, {"nIterationWidth:number", "nIterationHeight:number", "vPosition:vector", "<return>:list(Entity)"}, -1, 0, 151},  // 57
      {"staticDynamicOverlap", EXPECT_FUNCTION, 1, {"eOverlapCapsule:Entity", "eGround:Entity", "<return>:truth"}, -1, 0, 151},  // 58
      {"solveDynamicObject", EXPECT_FUNCTION, 1, {"eOverlapEntityList:list(Entity)", "nIterationWidth:number", "nIterationHeight:number", "<return>:vector"}, -1, 0, 151},  // 59
      {"solveStaticObject", EXPECT_FUNCTION, 1, {"eOverlapEntityList:list(Entity)", "nIterationWidth:number", "nIterationHeight:number", "<return>:vector"}, -1, 0, 151},  // 60
      {"GetHeadingQuaternionFromNumber", EXPECT_FUNCTION, 1, {"n:number", "<return>:quaternion"}, -1, 0, 151},  // 61
      {"ATan2", EXPECT_FUNCTION, 1, {"nY:number", "nX:number", "<return>:number"}, -1, 0, 151},  // 62
      {"ModelCollisionContactAdded(physicscontactinfo)", EXPECT_HANDLER, 3, {"contactInfo:PhysicsContactInfo"}, 0, 0x646fdf2bu, 151},  // 63
      {"command_determine_ragdoll_collision_sound_group_index(list(integer),integer):integer", EXPECT_HANDLER, 3, {"iRagdollCollisionSoundGroupEnumList:list(integer)", "iIndexTest:integer", "<return>:integer"}, 0, 0x7cfd1c16u, 151},  // 64
      {"DetermineRagdollCollisionSoundGroupIndex", EXPECT_FUNCTION, 1, {"iRagdollCollisionSoundGroupEnumList:list(integer)", "iIndexTest:integer", "<return>:integer"}, -1, 0, 151},  // 65
      {"SetupBoneMap", EXPECT_FUNCTION, 1, {}, -1, 0, 151},  // 66
      {"GetRagdollBone", EXPECT_FUNCTION, 1, {"iCharacterBoneType:integer", "<return>:Entity"}, -1, 0, 151},  // 67
      {"DetermineDamageReaction", EXPECT_FUNCTION, 1, {"eAttacker:Entity", "eTarget:Entity", "damstruct:CharacterDamageStruct", "<return>:CharacterDamageStruct"}, -1, 0, 151},  // 68
      {"command_terminate", EXPECT_HANDLER, 3, {}, 0, 0xe4c915b1u, 151},  // 69
      {"command_activate_model(entity)", EXPECT_HANDLER, 3, {"eOwner:Entity"}, 0, 0xc700460fu, 151},  // 70
      {"command_deactivate_model", EXPECT_HANDLER, 3, {}, 0, 0x62455fadu, 151},  // 71
      {"command_reset_collision_group(truth)", EXPECT_HANDLER, 3, {"tForceSimpleRagdoll:truth"}, 0, 0xe2ce092au, 151},  // 72
      {"command_activate_ragdoll", EXPECT_HANDLER, 3, {}, 0, 0x137e4c45u, 151},  // 73
      {"button_command_show_behaviorhandler", EXPECT_HANDLER, 3, {}, 0, 0x87ea5119u, 151},  // 74
  };
  return {{"CharacterVisual", 151, "Character", nullptr, false, false}, properties, members};
}

TEST_F(CharacterVisualTest, RegistersItsFiftyPropertiesWithTheirIds) {
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(151));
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

TEST_F(CharacterVisualTest, TheTargetModeTakesTheLastCheckThatHoldsAndKeepsTheTargetWhileItIsThere) {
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
  UpdateAnimation(0.0f, 0.0f, 1);
  EXPECT_EQ(AnimationEnum(m_control, kTargetLock), 1);
  EXPECT_EQ(AnimationEnum(m_control, kTargetMode), 2);
  EXPECT_EQ(Ref(m_root, "m_eAttackTarget"), target);
}

// The target is a written CharacterRoot. Dead but still there (health 0,
// its sub-systems kept) it gives the dead mode and stays the target; once
// its sub-systems are deleted (a place holder again) it is dropped before
// the mode is taken.
TEST_F(CharacterVisualTest, ARemovedTargetIsDroppedWhileADeadOneGivesTheDeadMode) {
  Activate();
  Entity* target = OtherRoot("target");
  Set(target, "m_eAnimationCtrl", MakeAnimationCtrl(*m_kit, "targetanim"));
  Set(m_root, "m_eAttackTarget", target);
  Set(m_root, "m_eTargetLockEntity", target);
  Frame(0.1f);
  UpdateAnimation(0.0f, 0.0f, 1);
  EXPECT_EQ(AnimationEnum(m_control, kTargetMode), 0) << "alive, out of combat";
  Set(target, "m_nHealth", 0.0f);
  ASSERT_TRUE(Ask<bool>(target, "command_is_dead:truth"));
  UpdateAnimation(0.0f, 0.0f, 1);
  EXPECT_EQ(AnimationEnum(m_control, kTargetMode), 2) << "dead and still there";
  EXPECT_EQ(Ref(m_root, "m_eAttackTarget"), target);
  Set(target, "m_tIsPlaceHolder", true);
  ASSERT_TRUE(Ask<bool>(target, "command_is_place_holder:truth"));
  UpdateAnimation(0.0f, 0.0f, 1);
  EXPECT_EQ(AnimationEnum(m_control, kTargetMode), -1) << "removed";
  EXPECT_EQ(Ref(m_root, "m_eAttackTarget"), nullptr);
  EXPECT_EQ(AnimationEnum(m_control, kTargetLock), 1) << "the lock is not the visual's to drop";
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

namespace charactervisualtest {

// STICK_FLICK is fired on the controller once per start from standing: the
// first moving frame after SPEED_TIME was 0, never while moving on.
TEST_F(CharacterVisualTest, TheFirstMovingFrameFromStandingFiresStickFlickOnce) {
  Activate();
  Frame(0.1f);
  const char* kFire = "command_fire_action(integer)";
  const struct {
    float speed;
    int fired;  // flicks so far
  } frames[] = {{0.0f, 0}, {0.0f, 0}, {0.5f, 1}, {0.5f, 1}, {0.011f, 1}, {0.01f, 1}, {0.3f, 2}, {0.3f, 2}};
  int frame = 0;
  for (const auto& f : frames) {
    UpdateAnimation(f.speed, 0.0f, 0);
    EXPECT_EQ(Received(m_control, kFire), f.fired) << "frame " << frame;
    ++frame;
  }
}

// The offset blend: a timer of 0 starts the blend from the whole offset; the
// timer then counts up by dt. A negative timer gives a negative factor, so
// the offset is amplified (1 - blend > 1); past the blend time it is gone.
TEST_F(CharacterVisualTest, TheOffsetBlendStartsAtZeroAndANegativeTimerAmplifiesTheOffset) {
  m_kit->Scene()->StartPlay();
  Set(m_physics, "worldPos", Vector(1.0f, 0.0f, 0.0f));
  m_kit->Step(0.1f);  // the frame time the updates below take
  Activate();
  m_visual->RunScriptTask();  // the state's first frame: the node goes to the capsule
  Put(m_visual, kCharacterVisualOffset, Vector(2.0f, 0.0f, 0.0f));
  const struct {
    float timer;      // set before the update (NAN: left as the last update made it)
    float offsetX;    // the node's x less the capsule's
    float timerAfter;
  } steps[] = {
      {-1.0f, 0.0f, -1.0f},          // the entry's timer with the blend at 1: no offset, the timer rests
      {0.0f, 2.0f, 0.1f},            // a timer of 0 starts the blend: the whole offset
      {NAN, 2.0f * 0.95f, 0.2f},     // 0.1 / 2 of the way
      {-1.0f, 2.0f * 1.5f, -0.9f},   // negative: 1 - (-0.5) = 1.5 times the offset
      {NAN, 2.0f * 1.45f, -0.8f},
      {3.0f, 0.0f, 3.1f},            // past the blend time: the factor is capped at 1
      {-1.0f, 0.0f, -1.0f},          // a blend of 1 and a non-zero timer: nothing moves
  };
  int step = 0;
  for (const auto& s : steps) {
    if (!std::isnan(s.timer)) Put(m_visual, kCharacterVisualOffsetBlendTimer, s.timer);
    Set(m_physics, "worldPos", Vector(1.0f, 0.0f, 0.0f));  // it rides on the root the update moves
    Kit().Send(m_visual, "UpdateAnimPoseAndCloth");
    EXPECT_NEAR(Get<Vector>(m_visual, "worldPos").x - 1.0f, s.offsetX, 1e-4f) << "step " << step;
    EXPECT_NEAR(Get(m_visual, kCharacterVisualOffsetBlendTimer), s.timerAfter, 1e-4f) << "step " << step;
    ++step;
  }
}

// An AI's direction crossing pi/2 (MathLib's threshold) downwards raises the
// controller's reset flag; one that stays on one side of it below 1.5 does
// not. Upward crossings end above 1.5, which raises the flag by itself.
TEST_F(CharacterVisualTest, AnAiDirectionCrossingAQuarterTurnRaisesTheResetFlag) {
  Activate();
  Entity* headAnim = MakeAnimationCtrl(*m_kit, "headanim");
  Kit().SendValues(m_visual, "command_set_override_model(entity,truth,truth,entity)", static_cast<Entity*>(nullptr), false,
                   false, m_root);
  Set(m_head, "_eAnimationCtrl", headAnim);
  Set(m_root, "m_nForcedSpeedFactor", 5.0f);
  Frame(0.1f);  // dt x 10 = 1: the direction goes all the way to the request
  const struct {
    float last, requested;
    bool reset;
  } cases[] = {{1.58f, 1.45f, true},   {1.56f, 1.45f, false}, {-1.58f, -1.45f, true}, {-1.56f, -1.45f, false},
               {1.5708f, 1.45f, true}, {1.5707f, 1.45f, false}, {1.2f, 1.0f, false},   {1.2f, 1.52f, true}};
  for (const auto& c : cases) {
    SetAnimationValue(m_control, kDirection, c.last);
    Set(m_control, "m_tforceupdate", false);
    UpdateAnimation(1.0f, c.requested, 0);
    EXPECT_NEAR(AnimationValue(m_control, kDirection), c.requested, 1e-4f) << c.last << " -> " << c.requested;
    EXPECT_EQ(Get<bool>(headAnim, "m_tforceupdate"), c.reset) << c.last << " -> " << c.requested;
  }
}

}  // namespace charactervisualtest

namespace charactervisualtest {

// Without a model collection the head control of an UNDERBOSS is started
// (command_init); the root arrives with the message, before the visual is
// activated and knows it.
TEST_F(CharacterVisualTest, AnUnderbossWithoutAModelCollectionStartsItsHeadControl) {
  const char* kSet = "command_set_override_model(entity,truth,truth,entity)";
  const struct {
    int32_t type;
    bool useHead, hasColl;
    int inits;
  } cases[] = {{25, true, false, 1}, {7, true, false, 0}, {25, false, false, 0}, {25, true, true, 0}};
  int sent = 0;
  for (const auto& c : cases) {
    Set(m_def, "m_icharactertype", c.type);
    Kit().SendValues(m_visual, kSet, static_cast<Entity*>(nullptr), c.useHead, c.hasColl, m_root);
    sent += c.inits;
    EXPECT_EQ(Received(m_head, "command_init"), sent) << c.type << c.useHead << c.hasColl;
  }
  EXPECT_EQ(Get(m_visual, kCharacterRoot).Get(), nullptr);
}

// A zero y counts as negative; pi and pi/2 are the single-precision values.
TEST(CharacterVisualAngleTest, ATan2TakesAZeroYAsNegative) {
  const struct {
    float y, x, angle;
  } cases[] = {{0, 1, -0.0f}, {0, -1, -3.1415927f}, {0, 0, -1.5707964f}, {1, 0, 1.5707964f}, {1, -1, 2.3561945f},
               {-1, 1, -0.7853982f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(charactervisual::ATan2(c.y, c.x), c.angle) << c.y << "," << c.x;
  EXPECT_TRUE(std::signbit(charactervisual::ATan2(0, 1)));
}

// Quarters of the random number pick the pose; exactly 1.0 keeps none.
TEST(CharacterVisualAngleTest, TheReactionPoseTakesQuartersOfTheRandomNumber) {
  const struct {
    float r;
    int32_t pose;
  } cases[] = {{0.0f, 5}, {0.2499f, 5}, {0.25f, 2}, {0.4999f, 2}, {0.5f, 11}, {0.75f, 8}, {0.9999f, 8}, {1.0f, 0}};
  for (const auto& c : cases) EXPECT_EQ(charactervisual::DamagePoseOfRandom(c.r), c.pose) << c.r;
}

class CharacterVisualRagdollTest : public CharacterVisualTest {
protected:
  void SetUp() override {
    CharacterVisualTest::SetUp();
    m_visualDef = Make("CharacterVisualDef", "visual def");
    Put(m_visual, kCharacterVisualDef, EntityRef(m_visualDef));
    // Published as its start would (the tests that play build its packages
    // and start it).
    m_collision = Make("CollisionEffectCtrl", "collision");
    Set(m_kit->Library(22), "g_eCollisionEffectDb", m_collision);
    m_effects = Make("EffectCtrl", "effects");
    Set(m_kit->Library(22), "g_eEffectCtrl", m_effects);
    for (int a = 0; a < 3; ++a) {
      Set(m_actors[static_cast<size_t>(a)], "cNodeOwner", m_visual);
      Set(m_actors[static_cast<size_t>(a)], "userID", a + 1);
    }
    m_wall = Part("wall");
    m_wallActor = Part("wall actor");
    Set(m_wallActor, "cNodeOwner", m_wall);
  }
  void Contact(Entity* a, Entity* b, const Vector& force) {
    ScriptFunctionLocal<PhysicsContactInfo> contact;
    contact->actora() = EntityRef(a);
    contact->actorb() = EntityRef(b);
    contact->motiondirorcontactforce() = force;
    ValueCell cells[16] = {};
    ValueCell* at = cells;
    PutCell(at, contact.Get());
    Kit().Send(m_visual, "ModelCollisionContactAdded(PhysicsContactInfo)", cells);
  }
  void EnterRagdoll(const Vector& velocity) {
    Activate();
    SetVelocities(velocity);
    Kit().Send(m_visual, "command_state_ragdoll_driven");
    Frame(0.0f);
  }
  int SoundQueries() { return static_cast<int>(LogOf({"command_get_sound_in_package_based_on_enum"}).size()); }
  std::string LastLine(const char* message) {
    const std::vector<std::string> lines = LogOf({message});
    return lines.empty() ? std::string() : lines.back();
  }

  // The get-up search: a capsule part of the standard size, with an expand
  // volume (and follow nodes) when asked, the scan world as WorldLib's
  // physics world, a slow ragdoll whose blend-in is over.
  void EnterGetUp(bool withVolume) {
    m_capsule = Part("capsule");
    if (withVolume) {
      m_volume = Part("volume");
      m_volumeActor = Part("volume actor");
      Entity* body = Part("volume body");
      Get<ScriptList<EntityRef>>(body, "actors").PushBack(EntityRef(m_volumeActor));
      Set(m_volume, "physics", body);
      Set(m_capsule, "m_eExpandVolume", m_volume);
      m_followPivot = Part("follow pivot");
      m_followActor = Part("follow actor");
      Entity* followBody = Part("follow body");
      Get<ScriptList<EntityRef>>(followBody, "actors").PushBack(EntityRef(m_followActor));
      Set(m_followPivot, "physics", followBody);
      PropertyRef<EntityRef>(m_capsule, kFollowPivot.GetModule(), kFollowPivot.GetIndex()) = EntityRef(m_followPivot);
      m_followJoint = Part("follow joint");
      PropertyRef<EntityRef>(m_capsule, kFollowJoint.GetModule(), kFollowJoint.GetIndex()) = EntityRef(m_followJoint);
    }
    Set(m_root, "m_eCharacterPhysics", m_capsule);
    m_world = Make("VisualTestScanWorld", "scan world", "PhysicsWorld");
    Set(m_kit->Library(24), "g_ePhysicsWorld", m_world);
    Activate();
    Set(m_actors[0], "worldPos", Vector(0.0f, 0.5f, 0.0f));
    SetVelocities(Vector(3.0f, 0.0f, 0.0f));
    Kit().Send(m_visual, "command_state_ragdoll_driven");
    Frame(0.0f);
    Kit().Send(m_visual, "command_start_trasfer_to_ragdoll_done");
  }
  void Update(float dt) {
    m_kit->Step(dt);
    Kit().Send(m_visual, "command_update_ragdoll");
  }
  Vector NodePos() { return Get<Vector>(m_visual, "worldPos"); }
  int GiveUps() { return Received(m_root, "command_give_ragdoll_damage_increment(number,entity)"); }

  Entity* m_visualDef = nullptr;
  Entity* m_collision = nullptr;
  Entity* m_effects = nullptr;
  Entity* m_wall = nullptr;
  Entity* m_wallActor = nullptr;
  Entity* m_capsule = nullptr;
  Entity* m_volume = nullptr;
  Entity* m_volumeActor = nullptr;
  Entity* m_followPivot = nullptr;
  Entity* m_followActor = nullptr;
  Entity* m_followJoint = nullptr;
  Entity* m_world = nullptr;
};

// Strict thresholds; the force scaled (0.2, 1, 0.2) and capped at 4000; the
// damage mass x length x 0.00007, 100000 under a partner 3.0 above.
TEST_F(CharacterVisualRagdollTest, HardRagdollImpactsDamageByBoneMassAndScaledForce) {
  EnterRagdoll(Vector(5, 0, 0));
  AdvanceWorldLibClocks(1.0f, 0.0f);
  const struct {
    Vector velocity;
    Vector force;
    float damage;
  } cases[] = {{Vector(5, 0, 0), Vector(300, 0, 0), 0.0f},         // the sound threshold itself
               {Vector(2, 0, 0), Vector(10000, 0, 0), 0.0f},       // a mean speed of exactly 2
               {Vector(5, 0, 0), Vector(10000, 0, 0), 1.4f},       // length 2000, mass 10
               {Vector(5, 0, 0), Vector(0, 10000, 0), 2.8f},       // capped at 4000
               {Vector(0, 0, -2.5f), Vector(0, 0, 10000), 1.4f}};  // z scaled like x
  for (const auto& c : cases) {
    Put(m_visual, kRagdollDamage, 0.0f);
    Put(m_visual, kAddedDamage, 0.0f);
    SetVelocities(c.velocity);
    Contact(m_actors[0], m_wallActor, c.force);
    EXPECT_NEAR(Get(m_visual, kRagdollDamage), c.damage, 1e-4f) << c.force.x << "," << c.force.y;
    EXPECT_NEAR(Get(m_visual, kAddedDamage), c.damage, 1e-4f);
  }
  // A partner whose visual is 3.1 above: any counted impact is 100000; 2.9 is not enough.
  Entity* partner = Part("partner");
  Entity* partnerVisual = Part("partner visual");
  Set(partner, "m_eCharacterVisual", partnerVisual);
  PropertyRef<EntityRef>(m_control, animationctrl::kAnimationPartner.GetModule(), animationctrl::kAnimationPartner.GetIndex()) =
      EntityRef(partner);
  for (float above : {2.9f, 3.1f}) {
    Set(partnerVisual, "worldPos", NodePos() + Vector(0, above, 0));
    Put(m_visual, kRagdollDamage, 0.0f);
    Contact(m_actors[0], m_wallActor, Vector(10000, 0, 0));
    EXPECT_NEAR(Get(m_visual, kRagdollDamage), above > 3.0f ? 100000.0f : 1.4f, 1e-3f) << above;
    EXPECT_EQ(Get(m_visual, kRagdollDamageAttacker).Get(), partner);
  }
}

// One sound per bone group every half second of game time; a world contact
// without a surface package plays the default package 6; an effect wins
// over a sound; a sound gets its volume and the hit record.
TEST_F(CharacterVisualRagdollTest, RagdollSoundsAreLimitedPerBoneGroupAndChosenBySurface) {
  EnterRagdoll(Vector(5, 0, 0));
  AdvanceWorldLibClocks(1.0f, 0.0f);
  // The written packages: the body group (3) and the head (2) against the
  // default surface (6) play the speaker; the body against a character (8)
  // fires the flash.
  Entity* speaker = Part("speaker");
  Entity* flash = Make("EffectBase", "flash");
  Entity* root = m_kit->MakeNode("Node", "SoundPackage", CastToNodeClass(m_collision));
  Entity* body = Make("SoundPackageCtrl", "RAGDOLL_BODY", "Node", CastToNodeClass(root));
  Entity* head = Make("SoundPackageCtrl", "RAGDOLL_HEAD", "Node", CastToNodeClass(root));
  const struct {
    const char* name;
    Entity* package;
    int32_t type;
    Entity* effect;
  } entries[] = {{"sound", body, 6, nullptr}, {"flashing", body, 8, flash}, {"head sound", head, 6, nullptr}};
  for (const auto& e : entries) {
    Entity* type = Make("SoundEffectType", e.name, "Node", CastToNodeClass(e.package));
    Set(type, "m_ieffecttypes", e.type);
    Set(type, "m_eeffectsoundreference", speaker);
    Set(type, "m_eAdvancedEffectReference", e.effect);
  }
  for (Entity* e : {body, head, m_collision}) Kit().Send(e, "initialize_local");
  worldlibdouble::VolumePerForce() = 0.001f;
  Contact(m_actors[0], m_wallActor, Vector(10000, 0, 0));  // the pelvis: body group, effect 3
  EXPECT_EQ(LastLine("command_get_sound_in_package_based_on_enum"), "collision: command_get_sound_in_package_based_on_enum(3,6)");
  EXPECT_NEAR(Get<float>(speaker, "Volume"), 10.0f, 1e-3f);
  EXPECT_EQ(LastLine("command_apply_effect"), "sound: command_apply_effect(...,root)");
  EXPECT_EQ(Get<int32_t>(speaker, "partPlays"), 1) << "a sound that is no definition plays on the node hit";
  EXPECT_EQ(Get<EntityRef>(speaker, "partPlayedOn").Get(), nullptr) << "a contact's hit names no node";
  // The spine shares the pelvis' group: damage, no sound; the head does not.
  Contact(m_actors[1], m_wallActor, Vector(10000, 0, 0));
  EXPECT_EQ(SoundQueries(), 1);
  EXPECT_NEAR(Get(m_visual, kRagdollDamage), 1.4f + 2.8f, 1e-4f);
  Contact(m_actors[2], m_wallActor, Vector(10000, 0, 0));
  EXPECT_EQ(LastLine("command_get_sound_in_package_based_on_enum"), "collision: command_get_sound_in_package_based_on_enum(2,6)");
  EXPECT_EQ(LastLine("command_apply_effect"), "head sound: command_apply_effect(...,root)");
  AdvanceWorldLibClocks(0.49f, 0.0f);
  Contact(m_actors[0], m_wallActor, Vector(10000, 0, 0));
  EXPECT_EQ(SoundQueries(), 2);
  // Half a second later the group plays again, by the model's surface kind
  // (the wall's actor belongs to a character's capsule: 8); an effect fires instead.
  AdvanceWorldLibClocks(0.02f, 0.0f);
  Set(m_wallActor, "owner", Make("CharacterPhysics", "wall capsule", "CollisionCapsuleNode"));
  const size_t applied = LogOf({"command_apply_effect"}).size();
  Contact(m_actors[0], m_wallActor, Vector(10000, 0, 0));
  EXPECT_EQ(LastLine("command_get_sound_in_package_based_on_enum"), "collision: command_get_sound_in_package_based_on_enum(3,8)");
  EXPECT_EQ(LastLine("command_fire_effect"), "effects: command_fire_effect(flash,root,(0,0,0),q,root,0)");
  EXPECT_EQ(LogOf({"command_apply_effect"}).size(), applied);
  // An actor whose owner has no articulated body: the damage stays, nothing plays.
  Entity* loose = Part("loose");
  Set(loose, "cNodeOwner", Part("shelf"));
  Set(loose, "mass", 2.0f);
  AdvanceWorldLibClocks(1.0f, 0.0f);
  Put(m_visual, kRagdollDamage, 0.0f);
  const int queries = SoundQueries();
  Contact(loose, m_wallActor, Vector(10000, 0, 0));
  EXPECT_NEAR(Get(m_visual, kRagdollDamage), 2.0f * 2000.0f * 0.00007f, 1e-4f);
  EXPECT_EQ(SoundQueries(), queries);
}

// A contact from another character's body counts while that character is
// there, alive or dead, and is ignored once its written root has deleted its
// sub-systems (a place holder again).
TEST_F(CharacterVisualRagdollTest, ContactsFromARemovedCharacterAreIgnored) {
  EnterRagdoll(Vector(5, 0, 0));
  AdvanceWorldLibClocks(1.0f, 0.0f);
  Entity* otherRoot = OtherRoot("other root");
  Entity* other = Make("CharacterVisual", "other", "Character");
  Put(other, kCharacterRoot, EntityRef(otherRoot));
  Entity* otherActor = Part("other actor");
  Set(otherActor, "cNodeOwner", other);
  const struct {
    float health;
    bool removed;
    float damage;
  } cases[] = {{100.0f, false, 1.4f}, {0.0f, false, 1.4f}, {0.0f, true, 0.0f}, {100.0f, true, 0.0f}};
  for (const auto& c : cases) {
    Set(otherRoot, "m_nHealth", c.health);
    Set(otherRoot, "m_tIsPlaceHolder", c.removed);
    Put(m_visual, kRagdollDamage, 0.0f);
    Contact(m_actors[0], otherActor, Vector(10000, 0, 0));
    EXPECT_NEAR(Get(m_visual, kRagdollDamage), c.damage, 1e-4f) << c.health << " " << c.removed;
  }
}

// A thrown ragdoll knocks an animated non-playable character over once the
// decaying impact force passes 9000; above 5000 it reacts with damage.
TEST_F(CharacterVisualRagdollTest, AThrownRagdollKnocksOverOnlyNonPlayableUnblockedCharacters) {
  Activate();
  Entity* victim = Part("victim");
  Set(victim, "m_eAnimationCtrl", m_control);
  Put(m_visual, kCharacterRoot, EntityRef(victim));
  Entity* thrown = Make("CharacterVisual", "thrown", "Character");
  Entity* thrownRoot = Part("thrown root");
  Entity* thrownPhysics = Make("CharacterPhysics", "thrown physics", "CollisionCapsuleNode");
  ASSERT_NE(thrownPhysics, nullptr);
  PropertyRef<int32_t>(thrownPhysics, characterphysics::kPhysicsState.GetModule(), characterphysics::kPhysicsState.GetIndex()) =
      characterphysics::kStateRagdoll;
  Set(thrownRoot, "m_eCharacterVisual", thrown);
  Set(thrownRoot, "m_eCharacterPhysics", thrownPhysics);
  Put(thrown, kCharacterRoot, EntityRef(thrownRoot));
  Put(thrown, kCollisionGroupResetPending, true);
  Get(thrown, kRagdollBoneInfoList).Resize(1);
  Entity* thrownBody = Part("thrown body");
  Entity* thrownActor = Part("thrown actor");
  Set(thrownActor, "cNodeOwner", thrown);
  Set(thrownActor, "linearVelocity", Vector(4, 1, 0));
  Get<ScriptList<EntityRef>>(thrownBody, "actors").PushBack(EntityRef(thrownActor));
  Set(thrown, "physics", thrownBody);
  Entity* thrower = Part("thrower");
  Entity* pad = Part("pad");
  Set(thrower, "m_ePlayerCtrl", pad);
  Set(pad, "m_iPlayerInputId", 0);
  Set(thrownRoot, "m_eSpareEntity", thrower);
  Entity* achievements = Make("AchievementCtrl", "achievements");
  m_kit->AllowUnhandled("command_signed_in_player_has_knocked_over_an_enemy_by_throwing");
  PropertyRef<EntityRef>(ProjectLib::GetLibraryEntity(), projectlib::kAchievementCtrl.GetModule(),
                         projectlib::kAchievementCtrl.GetIndex()) = EntityRef(achievements);
  const char* kAchievement = "command_signed_in_player_has_knocked_over_an_enemy_by_throwing";
  auto fired = [&] { return static_cast<size_t>(Received(m_control, "command_fire_action(integer)")); };
  // The written controller keeps the actions fired outside its update on its animation data.
  auto actionsFired = [&] {
    const EntityRef data = PropertyRef<EntityRef>(m_control, animationctrl::kAnimationData.GetModule(),
                                                  animationctrl::kAnimationData.GetIndex()).Get();
    std::vector<int32_t> out;
    if (!data.Get()) return out;
    const ScriptList<int32_t> list = PropertyRef<ScriptList<int32_t>>(
        data.Get(), animationdata::kActionList.GetModule(), animationdata::kActionList.GetIndex()).Get();
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i]);
    return out;
  };

  AdvanceWorldLibClocks(1.0f - WorldLibGameClock(), 0.0f);
  Contact(m_actors[0], thrownActor, Vector(6000, 0, 0));
  EXPECT_FLOAT_EQ(Get(m_visual, kRagdollImpactForce), 6000.0f);
  EXPECT_EQ(Get<int32_t>(victim, "partDamageCount"), 1);
  EXPECT_EQ(fired(), 0u);
  // The reaction: no damage, a stun of 3, rage, the thrower as inflictor; the modifier is asked all the same.
  EXPECT_EQ(Get<float>(victim, "partDamage"), 0.0f);
  EXPECT_EQ(Get<float>(victim, "partStun"), 3.0f);
  EXPECT_TRUE(Get<bool>(victim, "partRage"));
  EXPECT_EQ(Ref(victim, "partInflictor"), thrower);
  EXPECT_EQ(Get<int32_t>(victim, "partModifierAsked"), 1);
  AdvanceWorldLibClocks(1.0f, 0.0f);
  Contact(m_actors[0], thrownActor, Vector(4000, 0, 0));
  EXPECT_FLOAT_EQ(Get(m_visual, kRagdollImpactForce), 8750.0f);
  EXPECT_EQ(fired(), 0u);
  EXPECT_EQ(Received(achievements, kAchievement), 0);
  Contact(m_actors[0], thrownActor, Vector(0, 0, 0));  // no force: nothing counted
  EXPECT_FLOAT_EQ(Get(m_visual, kRagdollImpactForce), 8750.0f);
  Contact(m_actors[0], thrownActor, Vector(0, 300, 0));
  EXPECT_EQ(fired(), 2u);
  EXPECT_EQ(actionsFired(), (std::vector<int32_t>{14, 8}));
  EXPECT_NEAR(Get(m_visual, kRagdollVelocity).x, 4.0f, 1e-5f);
  EXPECT_NEAR(Get(m_visual, kRagdollVelocity).y, 1.0f, 1e-5f);
  EXPECT_EQ(Received(achievements, kAchievement), 1);
  EXPECT_EQ(Ref(thrownRoot, "m_eSpareEntity"), nullptr);
  // Another player's throw: the knock-over without the achievement; the thrower stays.
  Set(pad, "m_iPlayerInputId", 1);
  Set(thrownRoot, "m_eSpareEntity", thrower);
  Contact(m_actors[0], thrownActor, Vector(0, 300, 0));
  EXPECT_EQ(Received(achievements, kAchievement), 1);
  EXPECT_EQ(Ref(thrownRoot, "m_eSpareEntity"), thrower);
  // Playable, blocking, or hit by a ragdoll whose pelvis has slowed: nothing at all.
  const size_t actions = fired();
  const int damages = Get<int32_t>(victim, "partDamageCount");
  Set(victim, "partPlayableType", 0);
  Contact(m_actors[0], thrownActor, Vector(0, 5000, 0));
  Set(victim, "partPlayableType", -1);
  Entity* logic = Make("CharacterRootLogic", "logic");
  Entity* blocking = Part("blocking");
  Set(blocking, "m_ispecialhandling", 8);
  Set(logic, "m_eCurAnimState", blocking);
  Set(victim, "m_eLogic", logic);
  Contact(m_actors[0], thrownActor, Vector(0, 5000, 0));
  Set(blocking, "m_ispecialhandling", 0);
  Put(thrown, kCollisionGroupResetPending, false);
  Contact(m_actors[0], thrownActor, Vector(0, 5000, 0));
  EXPECT_EQ(fired(), actions);
  EXPECT_EQ(Get<int32_t>(victim, "partDamageCount"), damages);
  Put(thrown, kCollisionGroupResetPending, true);
  Contact(m_actors[0], thrownActor, Vector(0, 5000, 0));
  EXPECT_EQ(fired(), actions + 2);
}

// Without an expand volume: a static overlap nudges the get-up point towards
// the free probes and counts as stuck when four or fewer are free and the
// point does not move; dynamic overlaps are not scanned; the probes swing
// with the game clock.
TEST_F(CharacterVisualRagdollTest, WithoutAVolumeTheScanCountsStuckFramesAndSwingsItsProbes) {
  EnterGetUp(false);
  Scan().overlaps = {m_wallActor};
  // Only the four axis probes free: the mean stays at the node.
  Scan().rayHits = [](const Vector& from, const Vector& to) {
    return std::fabs(to.x - from.x) > 0.01f && std::fabs(to.z - from.z) > 0.01f;
  };
  Update(0.0f);  // game time 0
  ASSERT_EQ(Scan().rays.size(), 8u);
  const float len = 0.8f * 1.025f;
  const Vector start = Scan().rays[0].first;
  EXPECT_NEAR(start.x, NodePos().x, 1e-5f);
  const Vector axis[4] = {Vector(0, 0, 1), Vector(-1, 0, 0), Vector(1, 0, 0), Vector(0, 0, -1)};
  for (int k = 0; k < 4; ++k) {
    const Vector d = Scan().rays[static_cast<size_t>(k)].second - start;
    EXPECT_NEAR(d.x, axis[k].x * len * len, 1e-4f) << k;
    EXPECT_NEAR(d.z, axis[k].z * len * len, 1e-4f) << k;
  }
  for (size_t k = 4; k < 8; ++k) {
    const Vector d = Scan().rays[k].second - start;
    EXPECT_NEAR(std::fabs(d.x), 0.5f * len / std::sqrt(2.0f), 1e-4f) << k;
    EXPECT_NEAR(std::fabs(d.z), 0.5f * len / std::sqrt(2.0f), 1e-4f) << k;
  }
  EXPECT_EQ(AnimationValue(m_control, 8), 0.0f);
  for (int f = 0; f < 4; ++f) Update(0.25f);
  EXPECT_NEAR(Get(m_visual, kStuckTime), 1.0f, 1e-5f);
  EXPECT_NEAR(Get(m_visual, kNoRoomTime), 1.0f, 1e-5f);
  EXPECT_EQ(GiveUps(), 0);
  // At 2.5 s of game time the set has turned by 1 rad about the up axis.
  AdvanceWorldLibClocks(2.5f - WorldLibGameClock(), 0.0f);
  Scan().rays.clear();
  Update(0.0f);
  ASSERT_EQ(Scan().rays.size(), 8u);
  const Vector d0 = Scan().rays[0].second - Scan().rays[0].first;
  EXPECT_NEAR(d0.x, std::sin(1.0f) * len * len, 1e-3f);
  EXPECT_NEAR(d0.z, std::cos(1.0f) * len * len, 1e-3f);
  // Stuck beyond 3 s: the give-up damage every frame.
  for (int f = 0; f < 9; ++f) Update(0.25f);
  EXPECT_EQ(GiveUps(), 1);
  Update(0.25f);
  EXPECT_EQ(GiveUps(), 2);
  // All eight free: the mean is the node, but more than half are free: not stuck.
  Scan().rayHits = nullptr;
  const float stuck = Get(m_visual, kStuckTime);
  Update(0.25f);
  EXPECT_FLOAT_EQ(Get(m_visual, kStuckTime), stuck);
  // Only a dynamic body in the capsule: no rays, no move, still no room.
  Entity* crate = Part("crate");
  Entity* crateBody = Part("crate body");
  Entity* crateActor = Part("crate actor");
  Set(crate, "movementType", 2);
  Set(crate, "physicsType", 1);
  Set(crate, "physics", crateBody);
  Set(crate, "worldPos", Vector(0.3f, 0.0f, 0.0f));
  Get<ScriptList<EntityRef>>(crateBody, "actors").PushBack(EntityRef(crateActor));
  Set(crateActor, "cNodeOwner", crate);
  Scan().overlaps = {crateActor};
  Scan().rays.clear();
  const Vector before = NodePos();
  const float noRoom = Get(m_visual, kNoRoomTime);
  Update(0.25f);
  EXPECT_EQ(Scan().rays.size(), 0u);
  EXPECT_NEAR(NodePos().x, before.x, 1e-6f);
  EXPECT_NEAR(NodePos().z, before.z, 1e-6f);
  EXPECT_FLOAT_EQ(Get(m_visual, kNoRoomTime), noRoom + 0.25f);
  EXPECT_EQ(AnimationValue(m_control, 8), 0.0f);
}

// The ground is the first hit that is no character; a sweep of characters
// only keeps the last ground. A non-playable character within 1.5 of a
// player never has room; a playable one ignores the players.
TEST_F(CharacterVisualRagdollTest, TheGroundSkipsCharactersAndPlayersNearbyTakeTheRoom) {
  EnterGetUp(false);
  Scan().groundHits = {{m_visual, Vector(0, -5, 0)}};
  Update(0.1f);
  EXPECT_FLOAT_EQ(AnimationValue(m_control, 11), 1.0f);
  EXPECT_FLOAT_EQ(AnimationValue(m_control, 8), 1.0f);
  Scan().groundHits = {{m_visual, Vector(0, -5, 0)}, {m_wall, Vector(0, -0.7f, 0)}};
  Update(0.1f);
  EXPECT_NEAR(AnimationValue(m_control, 11), 1.2f, 1e-5f);
  EXPECT_NEAR(NodePos().y, -0.7f + 1.02f, 1e-5f);
  Scan().groundHits = {{m_visual, Vector(0, -5, 0)}};
  Update(0.1f);
  EXPECT_NEAR(AnimationValue(m_control, 11), 1.2f, 1e-5f);
  EXPECT_NEAR(NodePos().y, 0.5f, 1e-5f);  // not grounded: the pelvis height
  const ScriptList<EntityRef> players =
      PropertyRef<ScriptList<EntityRef>>(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList.GetModule(),
                                         characterlib::kPlayableCharacterList.GetIndex())
          .Get();
  players.Resize(2);
  Entity* player = Part("player");
  players[0] = EntityRef(player);
  const struct {
    float dx;
    bool selfPlayable;
    float free;
  } cases[] = {{1.4f, false, 0.0f}, {1.6f, false, 1.0f}, {1.4f, true, 1.0f}};
  for (const auto& c : cases) {
    players[1] = c.selfPlayable ? EntityRef(m_root) : EntityRef();
    Set(player, "worldPos", NodePos() + Vector(c.dx, 3.0f, 0.0f));
    Update(0.1f);
    EXPECT_EQ(AnimationValue(m_control, 8), c.free) << c.dx << c.selfPlayable;
  }
}

// The expand volume starts once the pelvis is slower than 0.85, grows to
// the capsule's size over 0.35 s and gives room after 0.15 s at full size;
// overlaps of more than 0.1 s restart it four times slower, the third
// restart gives up; the time without room grows every frame.
TEST_F(CharacterVisualRagdollTest, TheExpandVolumeGrowsRestartsOnOverlapsAndGivesRoomWhenStable) {
  EnterGetUp(true);
  const float dt = 0.0625f;
  Set(m_volume, "enabled", false);
  Update(dt);
  EXPECT_FALSE(Get<bool>(m_volume, "enabled"));
  EXPECT_EQ(Get<int32_t>(m_volume, "movementType"), 0);
  SetVelocities(Vector(0.5f, 0.0f, 0.0f));
  Update(dt);  // started: nothing else this frame
  EXPECT_TRUE(Get<bool>(m_volume, "enabled"));
  EXPECT_EQ(Get<int32_t>(m_volume, "movementType"), 2);
  EXPECT_NEAR(Get<Vector>(m_volumeActor, "linearVelocity").x, 0.5f, 1e-6f);
  EXPECT_NEAR(Get<Vector>(m_followActor, "linearVelocity").x, 0.5f, 1e-6f);
  EXPECT_EQ(Get(m_visual, kNoRoomTime), 0.0f);
  const auto width = [&](float s) { return (1.0f - s) * 0.08f + s * 0.8f; };
  Update(dt);
  EXPECT_NEAR(Get<float>(m_volume, "width"), width(dt / 0.35f), 1e-5f);
  EXPECT_NEAR(Get<float>(m_volume, "height"), (1.0f - dt / 0.35f) * 0.18f + dt / 0.35f * 1.8f, 1e-5f);
  for (int f = 0; f < 5; ++f) Update(dt);  // 0.375 s: full size, stable 0.0625
  EXPECT_FLOAT_EQ(Get<float>(m_volume, "width"), 0.8f);
  EXPECT_EQ(AnimationValue(m_control, 8), 0.0f);
  Update(dt);  // stable 0.125
  EXPECT_EQ(AnimationValue(m_control, 8), 0.0f);
  Update(dt);  // stable 0.1875
  EXPECT_EQ(AnimationValue(m_control, 8), 1.0f);
  // Just below full size the stable timer counts down by dt (not to zero).
  SetVelocities(Vector(2.0f, 0.0f, 0.0f));
  Update(dt);
  EXPECT_LT(Get<float>(m_volume, "width"), 0.8f);
  EXPECT_EQ(AnimationValue(m_control, 8), 0.0f);
  SetVelocities(Vector(0.5f, 0.0f, 0.0f));
  Update(dt);
  EXPECT_EQ(AnimationValue(m_control, 8), 1.0f);
  EXPECT_NEAR(Get(m_visual, kNoRoomTime), 10 * dt, 1e-5f);
  // A static overlap: restarts after more than 0.1 s, each four times slower.
  Scan().overlaps = {m_wallActor};
  Set(m_volumeActor, "linearVelocity", Vector(1, 1, 1));
  Update(dt);
  Update(dt);  // 0.125 > 0.1: the first restart
  EXPECT_EQ(Get<Vector>(m_volumeActor, "linearVelocity").x, 0.0f);
  Update(dt);
  EXPECT_NEAR(Get<float>(m_volume, "width"), width(dt / 4.0f / 0.35f), 1e-5f);
  Update(dt);  // the second restart
  Update(dt);
  EXPECT_NEAR(Get<float>(m_volume, "width"), width(dt / 16.0f / 0.35f), 1e-5f);
  EXPECT_EQ(GiveUps(), 0);
  Update(dt);  // the third restart gives up, every frame from now on
  EXPECT_EQ(GiveUps(), 1);
  Update(dt);
  EXPECT_EQ(GiveUps(), 2);
  EXPECT_NEAR(Get(m_visual, kNoRoomTime), 17 * dt, 1e-5f);
}

// After the hand-back the node blends to its safe point over 0.2 s and the
// root is placed half the capsule lower, also when the expand-volume flag is
// on but the capsule has no volume; the done handler clears the bone impact
// times.
TEST_F(CharacterVisualRagdollTest, TheHandBackBlendsToTheSafePointAndPlacesTheRoot) {
  EnterGetUp(false);
  ASSERT_TRUE(Get(m_visual, kUseExpandVolume));
  Update(0.1f);
  const char* kPlace = "command_animation_driven_set_transform(vector,quaternion)";
  const ScriptList<CharacterRagdollBoneInfoStruct> infos = Get(m_visual, kRagdollBoneInfoList);
  ASSERT_GT(infos.Size(), 0);
  for (int32_t b = 0; b < infos.Size(); ++b) infos[b]->nLastImpactTime() = 5.0f;
  Kit().Send(m_visual, "command_start_transfer_to_animation_control_done");
  for (int32_t b = 0; b < infos.Size(); ++b) EXPECT_EQ(float(infos[b]->nLastImpactTime()), 0.0f) << b;
  for (int f = 0; f < 4; ++f) Update(0.1f);  // blends 0, 0.5, 1.0 after the safe point
  EXPECT_EQ(Received(m_root, kPlace), 0);
  Update(0.1f);
  EXPECT_EQ(Received(m_root, kPlace), 1);
  EXPECT_NEAR(Get<Vector>(m_root, "worldPos").y, NodePos().y - 0.9f, 1e-5f);
  Update(0.1f);
  EXPECT_EQ(Received(m_root, kPlace), 1);
}

TEST_F(CharacterVisualRagdollTest, TheDoneHandlerParksTheExpandVolumeOnTheVisual) {
  EnterGetUp(true);
  SetVelocities(Vector(0.5f, 0.0f, 0.0f));
  Update(0.1f);
  Update(0.1f);
  Set(m_volume, "worldPos", Vector(2.0f, 1.0f, 3.0f));
  Kit().Send(m_visual, "command_start_transfer_to_animation_control_done");
  EXPECT_EQ(Get<int32_t>(m_volume, "movementType"), 1);
  EXPECT_NEAR(Get<float>(m_volume, "width"), 0.08f, 1e-6f);
  EXPECT_NEAR(Get<float>(m_volume, "height"), 0.18f, 1e-6f);
  EXPECT_FALSE(Get<bool>(m_volume, "enabled"));
  EXPECT_EQ(Ref(m_volume, "transformParent"), m_visual);
  EXPECT_NEAR(Get<Vector>(m_volume, "worldPos").x, 2.0f, 1e-5f);
  EXPECT_EQ(Received(m_root, "command_animation_driven_set_transform(vector,quaternion)"), 1);
  EXPECT_NEAR(Get<Vector>(m_root, "worldPos").y, NodePos().y - 0.9f, 1e-5f);
}

}  // namespace charactervisualtest
