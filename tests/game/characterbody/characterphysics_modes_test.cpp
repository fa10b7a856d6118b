// CharacterPhysics (171) in its animation-driven modes on a real controller
// capsule over the physics system: the absolute animation placement (blend
// source tracks given by formulas), with the written CharacterRoot and
// CharacterRootLogic, a CharacterVisual and the kit's animation controller.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationdata_qrx.h"
#include "game/animationcontrol/animationstatevg_qrx.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/characterbody/charactervisual_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/task.h"
#include "libs/toolbox/randomnumbers.h"
#include "tests/support/animationctrldoubles.h"
#include "tests/support/blendsourcedouble.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"

namespace characterphysicsmodestest {

using namespace characterphysics;

const float kFrame = 1.0f / 60.0f;
const float kPi = 3.14159265f;

// --- The blend source: the kit's, its tracks as formulas.
using characterrootdoubles::BlendSourceTracks;

// --- The animation state the root logic plays (the written AnimationStateVG):
// what the capsule reads of it.
const auto& kStateId = animationstate::kStateId;
const auto& kStateLooping = animationstate::kIsLooping;
const auto& kStateMasterOf = animationstate::kMasterOf;
const auto& kStateSpecial = animationstatevg::kSpecialHandling;
const auto& kStateNoPrediction = animationstatevg::kNoPositionPrediction;
const auto& kStateStunLock = animationstatevg::kStunLockState;

// --- The grappling gun: records what it is told (with the frame number)
// and answers whether its hook holds.
std::vector<std::string>& GunLog() {
  static std::vector<std::string> log;
  return log;
}
int& FrameNumber() {
  static int frame = 0;
  return frame;
}
void Note(const std::string& line) { GunLog().push_back(std::to_string(FrameNumber()) + " " + line); }
struct GunD : ScriptModule<GunD> {};
const GunD::Property<bool> kGunAttached{"tattached:truth", "false", nullptr};
struct GunRoot : GunD::Block<GunRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFire(Vector at) {
    Note("fire " + std::to_string(static_cast<int>(std::lround(at.x * 10))) + "," +
         std::to_string(static_cast<int>(std::lround(at.y * 10))) + "," +
         std::to_string(static_cast<int>(std::lround(at.z * 10))));
  }
  void OnIsAttached(ScriptReply<bool> out) {
    Note("is_attached");
    out = Property(kGunAttached).Get();
  }
  void OnWind() { Note("wind"); }
  void OnStopWind() { Note("stop_wind"); }
  void OnRetract() { Note("retract"); }
};
constexpr ScriptMessage<void(Vector)> kGunFireMsg{"command_fire(vector)"};
constexpr ScriptMessage<bool()> kGunIsAttachedMsg{"command_is_attached:truth"};
constexpr ScriptMessage<void()> kGunWindMsg{"command_do_rope_winding_sound"};
constexpr ScriptMessage<void()> kGunStopWindMsg{"command_stop_rope_winding_sound"};
constexpr ScriptMessage<void()> kGunRetractMsg{"command_retract"};
const int kGunIndex = 246;
Script* RegisterGun(int index) {
  using B = GunRoot;
  return RegisterScriptModule<GunD>(ScriptModuleHeader("GrapplingGunDouble", index).Base("Node"),
                                    {RootBlock<B>(), On<&B::OnFire>(kGunFireMsg), On<&B::OnIsAttached>(kGunIsAttachedMsg),
                                     On<&B::OnWind>(kGunWindMsg), On<&B::OnStopWind>(kGunStopWindMsg),
                                     On<&B::OnRetract>(kGunRetractMsg)});
}

// --- An animation controller that only answers its velocity.
struct VelocityD : ScriptModule<VelocityD> {};
const VelocityD::Property<Vector> kVelocity{"velocity:vector", nullptr, nullptr};
struct VelocityRoot : VelocityD::Block<VelocityRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnVelocity(ScriptReply<Vector> out) { out = Property(kVelocity).Get(); }
};
constexpr ScriptMessage<Vector()> kGetVelocityMsg{"command_get_velocity:vector"};
const int kVelocityIndex = 249;
Script* RegisterVelocity(int index) {
  return RegisterScriptModule<VelocityD>(ScriptModuleHeader("VelocityCtrlDouble", index).Base("Node"),
                                         {RootBlock<VelocityRoot>(), On<&VelocityRoot::OnVelocity>(kGetVelocityMsg)});
}

// --- A ragdoll as the character library reads it: its list of actors.
struct RagdollD : ScriptModule<RagdollD> {};
const RagdollD::Property<ScriptList<EntityRef>> kRagdollActors{"actors:list(entity)", nullptr, nullptr};
const int kRagdollIndex = 248;
Script* RegisterRagdoll(int index) {
  return RegisterScriptModule<RagdollD>(ScriptModuleHeader("RagdollBodyDouble", index).Base("Node"),
                                        {RootBlock<SharedRoot<RagdollD>>()});
}

// --- The AI brain's opponents and the opponents themselves: character
// roots as the charge reads them, recording the damage they take.
struct BrainD : ScriptModule<BrainD> {};
const BrainD::Property<ScriptList<EntityRef>> kBrainTargets{"targets:list(entity)", nullptr, nullptr};
struct BrainRoot : BrainD::Block<BrainRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnTargets(ScriptReply<ScriptList<EntityRef>> out) { out = Property(kBrainTargets).Get(); }
};
constexpr ScriptMessage<ScriptList<EntityRef>()> kAllTargetsMsg{"command_get_all_targets_no_exception:list(entity)"};
const int kBrainIndex = 250;
Script* RegisterBrain(int index) {
  return RegisterScriptModule<BrainD>(ScriptModuleHeader("BrainDouble", index).Base("Node"),
                                      {RootBlock<BrainRoot>(), On<&BrainRoot::OnTargets>(kAllTargetsMsg)});
}
struct Hit {
  std::string target;
  int32_t pose = 0;
  float damage = 0.0f;
  float stun = 0.0f;
  Vector pushSpeed;
  float pushTime = 0.0f;
  Vector dir;
  Vector pos;
  int32_t id = 0;
  bool rage = true;
  bool ignoreWeapon = true;
  std::string inflictor;
};
std::vector<Hit>& Hits() {
  static std::vector<Hit> hits;
  return hits;
}
std::vector<std::string>& HitSoons() {
  static std::vector<std::string> soons;
  return soons;
}
struct TargetD : ScriptModule<TargetD> {};
const TargetD::Property<bool> kTargetPlaceHolder{"m_tIsPlaceHolder:truth", "false", nullptr};
const TargetD::Property<EntityRef> kTargetLogic{"m_eLogic:entity", nullptr, nullptr};
const TargetD::Property<EntityRef> kTargetPhysics{"m_eCharacterPhysics:entity", nullptr, nullptr};
const TargetD::Property<bool> kTargetProne{"tprone:truth", "false", nullptr};
const TargetD::Property<bool> kTargetBig{"tbig:truth", "false", nullptr};
struct TargetRoot : TargetD::Block<TargetRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  std::string Name() const { return Self()->GetName() ? Self()->GetName() : ""; }
  void OnProne(ScriptReply<bool> out) { out = Property(kTargetProne).Get(); }
  void OnBig(ScriptReply<bool> out) { out = Property(kTargetBig).Get(); }
  void OnHitSoon(EntityRef, int32_t pose, Vector) { HitSoons().push_back(Name() + " " + std::to_string(pose)); }
  void OnGiveDamage(ScriptReply<bool> out, CharacterDamageStruct d) {
    Hit hit;
    hit.target = Name();
    hit.inflictor = d.eInflictor().Get().Get() && d.eInflictor().Get().Get()->GetName() ? d.eInflictor().Get().Get()->GetName() : "";
    hit.pose = d.iDamagePos();
    hit.damage = d.nDamage();
    hit.stun = d.nStunDuration();
    hit.pushSpeed = d.vPushBackSpeed();
    hit.pushTime = d.nPushBackTime();
    hit.dir = d.vImpactWorldDir();
    hit.pos = d.vImpactWorldPos();
    hit.id = d.iUniqueAttackId();
    hit.rage = d.tRageDamage();
    hit.ignoreWeapon = d.tIgnoreWeapon();
    Hits().push_back(hit);
    out = true;
  }
};
constexpr ScriptMessage<bool()> kIsProneMsg{"command_is_prone:truth"};
constexpr ScriptMessage<bool()> kIsBigMsg{"command_is_big:truth"};
constexpr ScriptMessage<void(EntityRef, int32_t, Vector)> kHitSoonMsg{
    "command_hit_soon(eInflictor:entity,iDamagePos:integer,vDir:vector)"};
constexpr ScriptMessage<bool(CharacterDamageStruct)> kGiveDamageMsg{
    "command_give_damage(damStruct:CharacterDamageStruct):truth"};
const int kTargetIndex = 243;
Script* RegisterTarget(int index) {
  using B = TargetRoot;
  return RegisterScriptModule<TargetD>(ScriptModuleHeader("ChargeTargetDouble", index).Base("PivotNode"),
                                       {RootBlock<B>(), On<&B::OnProne>(kIsProneMsg), On<&B::OnBig>(kIsBigMsg),
                                        On<&B::OnHitSoon>(kHitSoonMsg), On<&B::OnGiveDamage>(kGiveDamageMsg)});
}

Quat Yaw(float a) { return Quat(0.0f, std::sin(a / 2.0f), 0.0f, std::cos(a / 2.0f)); }

class CharacterPhysicsModesTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->UseCharacterNodeType();
    m_kit->UseProgramAnnotator();
    characterrootdoubles::UseBlendSourceDouble(*m_kit);
    m_kit->OverrideModule(kGunIndex, &RegisterGun);
    m_kit->OverrideModule(kVelocityIndex, &RegisterVelocity);
    m_kit->OverrideModule(kBrainIndex, &RegisterBrain);
    m_kit->OverrideModule(kTargetIndex, &RegisterTarget);
    m_kit->OverrideModule(kRagdollIndex, &RegisterRagdoll);
    GunLog().clear();
    Hits().clear();
    HitSoons().clear();
    FrameNumber() = 0;
    ASSERT_TRUE(m_kit->Start());
    RegisterEmbeddedJointNodeType();
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(1u | 32u | 512u);
    Kit().SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", m_physics->World());
    m_def = m_kit->Make("CharacterDef", "def");
    m_root = m_kit->Make("CharacterRoot", "root", "PivotNode", Root());
    m_visual = m_kit->Make("CharacterVisual", "visual", "Character", Root());
    m_logic = m_kit->Make("CharacterRootLogic", "logic");
    m_state = m_kit->Make("AnimationStateVG", "state");
    m_ctrl = characterrootdoubles::MakeAnimationCtrl(*m_kit, "ctrl");
    ASSERT_NE(m_visual, nullptr);
    ASSERT_NE(m_ctrl, nullptr);
    Kit().SetPropertyValue(m_root, "m_eCharacterDef", m_def);
    Kit().SetPropertyValue(m_root, "m_nHealth", 10.0f);
    Kit().SetPropertyValue(m_root, "m_eCharacterVisual", m_visual);
    Kit().SetPropertyValue(m_root, "m_eAnimationCtrl", m_ctrl);
    Kit().SetPropertyValue(m_root, "m_eLogic", m_logic);
    PropertyRef<EntityRef>(m_logic, characterrootlogic::kCurAnimState.GetModule(),
                           characterrootlogic::kCurAnimState.GetIndex()) = EntityRef(m_state);
    m_slot = m_kit->Make("AnimationSlotVG", "slot", "AnimSlot");
    ASSERT_NE(m_slot, nullptr);
    Kit().SetPropertyValue(m_slot, "m_igamepivotindex", 1);
    Kit().SetPropertyValue(m_slot, "m_iinteractindex", -1);
    m_source = m_kit->Make("BlendSourceDouble", "source");
    Kit().SetPropertyValue(m_source, "animSlot", m_slot);
    m_capsule = m_physics->Capsule("CharacterPhysics", "MovementPhysics", CastToNodeClass(m_root), Vector(0, 1, 0), 4, 1);
    Kit().SendValues(m_capsule, "command_activate_collision(entity)", m_root);
    PlaceVisual(Vector(0, 1, 0), Quat(0, 0, 0, 1));
  }
  void TearDown() override {
    m_physics.reset();
    m_kit.reset();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Node* Root() { return CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene())); }
  void Frame(float seconds = kFrame) {
    ++FrameNumber();
    m_physics->Step(seconds);
    m_kit->Step(seconds);
    m_capsule->RunScriptTask();
    for (Entity* e : m_more) e->RunScriptTask();
  }
  void PlaceVisual(const Vector& at, const Quat& orient) {
    Kit().SetPropertyValue(m_visual, "worldPos", at);
    Kit().SetPropertyValue(m_visual, "worldOrient", orient);
  }
  template <typename T>
  T Get(const CharacterPhysics::Property<T>& decl) {
    return PropertyRef<T>(m_capsule, decl.GetModule(), decl.GetIndex()).Get();
  }
  template <typename T>
  void Put(const CharacterPhysics::Property<T>& decl, const T& value) {
    PropertyRef<T>(m_capsule, decl.GetModule(), decl.GetIndex()) = value;
  }
  template <typename T>
  T VisualGet(const CharacterVisual::Property<T>& decl) {
    return PropertyRef<T>(m_visual, decl.GetModule(), decl.GetIndex()).Get();
  }
  template <typename D, typename T>
  void SetState(const D& decl, const T& value) {
    PropertyRef<T>(m_state, decl.GetModule(), decl.GetIndex()) = value;
  }
  // Enters the absolute mode and runs the state's entry.
  void Enter(float blendIn, bool teleport, Entity* source = nullptr) {
    Kit().SendValues(m_capsule, "command_goto_animation_mode(truth,truth,entity,number,truth)", false, false,
                     source ? source : m_source, blendIn, teleport);
    Frame();
  }
  void Update(float dt, bool doPosition) {
    Kit().SendValues(m_capsule, "command_absolute_update(number,truth)", dt, doPosition);
  }
  std::string StateName() {
    Task* task = Kit().GetTask(m_capsule);
    if (!task || task->GetFrameCount() == 0) return "none";
    switch (task->GetFrame(task->GetFrameCount() - 1)->m_block) {
      case 0: return "none";
      case 31: return "StateOnGround";
      case 38: return "StateCharge";
      case 41: return "StateGrapplingHook";
      case 44: return "StateAbsoluteAnimation";
      case 59: return "StateRagdoll";
      default: return "other";
    }
  }
  bool IsAbsolute() {
    ValueCell cells[2] = {};
    Kit().Send(m_capsule, "command_is_absolute_mode:truth", cells);
    return GetCellTruth(cells);
  }
  Entity* BlendSource() {
    ValueCell cells[2] = {};
    SetCellPointer(cells, m_capsule);
    Kit().Send(m_capsule, "command_get_blend_source:entity", cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  }
  Entity* SceneNodeNamed(const char* name) {
    ValueCell cells[4] = {};
    SetCellText(cells + 1, name);
    Kit().Send(reinterpret_cast<Entity*>(m_kit->Scene()), "findnode(string):entity", cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  }
  Entity* ActorOf() { return Kit().Property<EntityRef>(m_capsule, "actor").Get(); }
  Vector CapsulePos() { return Kit().Property<Vector>(m_capsule, "worldPos"); }
  // The actions fired at the kit's controller, in order.
  std::vector<int32_t> Actions() {
    Entity* data = PropertyRef<EntityRef>(m_ctrl, animationctrl::kAnimationData.GetModule(),
                                          animationctrl::kAnimationData.GetIndex())
                       .Get()
                       .Get();
    const ScriptList<int32_t> list =
        PropertyRef<ScriptList<int32_t>>(data, animationdata::kActionList.GetModule(), animationdata::kActionList.GetIndex())
            .Get();
    std::vector<int32_t> out;
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i]);
    return out;
  }
  Entity* MakeGun() {
    Entity* gun = m_kit->Make("GrapplingGunDouble", "gun");
    Kit().SetPropertyValue(m_logic, "m_eGrapplingGun", gun);
    return gun;
  }

  // A paired animation: a master root with a rigid capsule at (0, 1, 3)
  // whose controller plays a master state with this fixture's character as
  // its partner, and this character's own rigid capsule in the absolute mode
  // by teleport at place, its animation moving 1 u/s along x. After three
  // frames the master holds the partner with its DCC joint.
  struct Pair {
    Entity* masterRoot = nullptr;
    Entity* masterVisual = nullptr;
    Entity* master = nullptr;
    Entity* partner = nullptr;
  };
  Pair PairUp(const Vector& place) {
    Pair pair;
    m_physics->Box(Vector(0, -0.5f, 0), Vector(20, 0.5f, 20));
    pair.masterRoot = m_kit->Make("CharacterRoot", "master", "PivotNode", Root());
    pair.masterVisual = m_kit->Make("CharacterVisual", "mastervisual", "Character", Root());
    Entity* masterCtrl = characterrootdoubles::MakeAnimationCtrl(*m_kit, "masterctrl");
    Entity* masterState = m_kit->Make("AnimationStateVG", "masterstate");
    PropertyRef<int32_t>(masterState, kStateMasterOf.GetModule(), kStateMasterOf.GetIndex()) = 12;
    characterrootdoubles::SetMainPage(masterCtrl, masterState);
    Kit().SetPropertyValue(masterCtrl, "m_eanimationpartner", m_root);
    Kit().SetPropertyValue(pair.masterRoot, "m_eCharacterDef", m_def);
    Kit().SetPropertyValue(pair.masterRoot, "m_nHealth", 10.0f);
    Kit().SetPropertyValue(pair.masterRoot, "m_eCharacterVisual", pair.masterVisual);
    Kit().SetPropertyValue(pair.masterRoot, "m_eAnimationCtrl", masterCtrl);
    pair.master =
        m_physics->Capsule("CharacterPhysics", "MasterPhysics", CastToNodeClass(pair.masterRoot), Vector(0, 1, 3), 1, 2);
    m_more.push_back(pair.master);
    Kit().SendValues(pair.master, "command_activate_collision(entity)", pair.masterRoot);
    pair.partner =
        m_physics->Capsule("CharacterPhysics", "PartnerPhysics", CastToNodeClass(m_root), Vector(0, 1, 0), 1, 2);
    m_more.push_back(pair.partner);
    Kit().SendValues(pair.partner, "command_activate_collision(entity)", m_root);
    Kit().SetPropertyValue(m_root, "m_eCharacterPhysics", pair.partner);
    Kit().SetPropertyValue(m_root, "m_tIsPlaceHolder", false);
    BlendSourceTracks().start = {Vector(0, 0, 0), Vector(0, 0, 0)};
    BlendSourceTracks().velocity = {Vector(0, 0, 0), Vector(1, 0, 0)};
    BlendSourceTracks().yawRate = {0.0f, 0.0f};
    auto put = [&](const CharacterPhysics::Property<Vector>& decl, const Vector& v) {
      PropertyRef<Vector>(pair.partner, decl.GetModule(), decl.GetIndex()) = v;
    };
    auto turn = [&](const CharacterPhysics::Property<Quat>& decl, const Quat& q) {
      PropertyRef<Quat>(pair.partner, decl.GetModule(), decl.GetIndex()) = q;
    };
    put(kWorldStartPos, place);
    put(kWorldEndPos, place + Vector(1, 0, 0));
    turn(kWorldStartOrient, Quat(0, 0, 0, 1));
    turn(kWorldEndOrient, Quat(0, 0, 0, 1));
    turn(kAbsInteractOrient, Quat(0, 0, 0, 1));
    Kit().SendValues(pair.partner, "command_goto_animation_mode(truth,truth,entity,number,truth)", false, false,
                     m_source, 0.0f, true);
    Kit().SendValues(pair.master, "command_just_teleported");
    Frame();
    Frame();
    EXPECT_EQ(3, PropertyRef<int32_t>(pair.partner, kPhysicsState.GetModule(), kPhysicsState.GetIndex()).Get());
    Frame();
    return pair;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_def = nullptr;
  Entity* m_root = nullptr;
  Entity* m_visual = nullptr;
  Entity* m_logic = nullptr;
  Entity* m_state = nullptr;
  Entity* m_ctrl = nullptr;
  Entity* m_slot = nullptr;
  Entity* m_source = nullptr;
  Entity* m_capsule = nullptr;
  std::vector<Entity*> m_more;
};

void ExpectNear(const Vector& want, const Vector& got, float tolerance, const std::string& what) {
  EXPECT_NEAR(want.x, got.x, tolerance) << what;
  EXPECT_NEAR(want.y, got.y, tolerance) << what;
  EXPECT_NEAR(want.z, got.z, tolerance) << what;
}
// The debug arrows drawn from index first on: count of them, each from tail
// to tip in the colour, 0.2 thick, on the capsule's channel.
void ExpectArrows(const std::vector<GameModuleKit::DrawnArrow>& drawn, size_t first, size_t count, const Vector& tail,
                  const Vector& tip, const Vector& colour, const std::string& what) {
  ASSERT_EQ(first + count, drawn.size()) << what;
  for (size_t i = first; i < drawn.size(); ++i) {
    const std::string one = what + " arrow " + std::to_string(i);
    EXPECT_EQ("DAZ", drawn[i].channel) << one;
    ExpectNear(tail, drawn[i].tail, 1e-4f, one + " tail");
    ExpectNear(tip, drawn[i].tip, 1e-4f, one + " tip");
    ExpectNear(colour, drawn[i].colour, 0.0f, one + " colour");
    EXPECT_NEAR(0.2f, drawn[i].diameter, 1e-5f) << one;
  }
}
// Equal rotations (q and -q alike).
void ExpectSameTurn(const Quat& want, const Quat& got, const std::string& what) {
  EXPECT_NEAR(1.0f, std::fabs(want.GetNormalized().Dot(got.GetNormalized())), 1e-4f) << what;
}

// A teleporting entry blends from the visual's place to the animation's by
// at most 0.1 s per update; without a blend-in it is there at once. The
// pivot nodes live exactly as long as the state, and the exit hands the
// visual its offset from the capsule.
TEST_F(CharacterPhysicsModesTest, TheBlendInTakesATenthOfASecondPerUpdate) {
  struct Row {
    float blendIn;
    std::vector<float> fractions;
  };
  const Row kRows[] = {{0.5f, {0.8f, 0.6f, 0.4f, 0.2f, 0.0f}}, {0.0f, {0.0f, 0.0f}}};
  BlendSourceTracks().start = {Vector(0, 0, 0), Vector(0, 0, 0)};
  BlendSourceTracks().velocity = {Vector(0, 0, 0), Vector(0, 0, 0)};
  BlendSourceTracks().yawRate = {0.0f, 0.0f};
  const Vector initial(0, 1, 0);
  const Vector animPlace(5, 1, 0);
  const Quat startOrient = Yaw(kPi / 2.0f);
  for (const Row& row : kRows) {
    const std::string what = "blend-in " + std::to_string(row.blendIn);
    EXPECT_FALSE(IsAbsolute()) << what;
    EXPECT_EQ(nullptr, BlendSource()) << what;
    Put(kWorldStartPos, animPlace);
    Put(kWorldStartOrient, startOrient);
    Put(kWorldEndPos, animPlace);
    Put(kWorldEndOrient, startOrient);
    Enter(row.blendIn, true);
    ASSERT_EQ("StateAbsoluteAnimation", StateName()) << what;
    EXPECT_TRUE(IsAbsolute()) << what;
    EXPECT_EQ(m_source, BlendSource()) << what;
    EXPECT_EQ(3, Get(kPhysicsState)) << what;
    Entity* startNode = SceneNodeNamed("worldstartnode");
    ASSERT_NE(startNode, nullptr) << what;
    ASSERT_NE(SceneNodeNamed("worldendnode"), nullptr) << what;
    ExpectNear(animPlace, Kit().Property<Vector>(startNode, "worldPos"), 1e-4f, what);
    for (size_t i = 0; i < row.fractions.size(); ++i) {
      const float f = row.fractions[i];
      Update(0.25f, true);
      const std::string step = what + " update " + std::to_string(i);
      ExpectNear(animPlace * (1.0f - f) + initial * f, Get(kTargetWorldPos), 1e-4f, step);
      ExpectSameTurn(f > 0.0f ? Quat::Slerp(startOrient, Quat(0, 0, 0, 1), f) : startOrient, Get(kTargetWorldOrient),
                     step);
      ExpectNear(Get(kTargetWorldPos), CapsulePos(), 0.01f, step);
    }
    PlaceVisual(Vector(2, 3, 4), Quat(0, 0, 0, 1));
    const Vector capsuleAt = CapsulePos();
    Kit().SendValues(m_capsule, "command_goto_phys_normal_mode");
    Frame();
    EXPECT_EQ("StateOnGround", StateName()) << what;
    EXPECT_EQ(nullptr, SceneNodeNamed("worldstartnode")) << what;
    EXPECT_EQ(nullptr, SceneNodeNamed("worldendnode")) << what;
    ExpectNear(Vector(2, 3, 4) - capsuleAt, VisualGet(charactervisual::kCharacterVisualOffset), 0.01f, what);
    EXPECT_FLOAT_EQ(1.0f, VisualGet(charactervisual::kCharacterVisualOffsetBlendTime)) << what;
    EXPECT_FLOAT_EQ(0.0f, VisualGet(charactervisual::kCharacterVisualOffsetBlendTimer)) << what;
    Kit().SendValues(m_capsule, "command_teleport(vector,quaternion)", initial, Quat(0, 0, 0, 1));
    PlaceVisual(initial, Quat(0, 0, 0, 1));
  }
}

// One step of prediction: a looping state wraps and adds one loop's
// displacement, a non-looping one holds the last frame, and without
// prediction the current play position is sampled. The frame is where the
// visual stands (no teleport).
TEST_F(CharacterPhysicsModesTest, ThePredictionWrapsHoldsOrStays) {
  struct Row {
    bool looping;
    bool noPrediction;
    float x;
  };
  const Row kRows[] = {{true, false, 2.0f + 1.05f}, {false, false, 2.0f + 1.0f}, {false, true, 2.0f + 0.95f},
                       {true, true, 2.0f + 0.95f}};
  BlendSourceTracks().start = {Vector(0, 0, 0), Vector(0, 0.5f, 0)};
  BlendSourceTracks().velocity = {Vector(0, 0, 0), Vector(1, 0, 0)};
  BlendSourceTracks().yawRate = {0.0f, 0.0f};
  PlaceVisual(Vector(2, 0, 3), Quat(0, 0, 0, 1));
  Kit().SetPropertyValue(m_source, "playPos", 0.95f);
  Enter(0.0f, false);
  ASSERT_EQ("StateAbsoluteAnimation", StateName());
  ExpectNear(Vector(2, 0, 3), Get(kWorldStartPos), 1e-5f, "start");
  ExpectNear(Vector(3, 0, 3), Get(kWorldEndPos), 1e-5f, "end");
  for (const Row& row : kRows) {
    SetState(kStateLooping, row.looping);
    SetState(kStateNoPrediction, row.noPrediction);
    Update(0.1f, false);
    ExpectNear(Vector(row.x, 0, 3), Get(kTargetWorldPos), 1e-4f,
               std::string(row.looping ? "looping" : "once") + (row.noPrediction ? " unpredicted" : ""));
  }
  // A loop carries the track's offset over: the next loop goes on from the end.
  SetState(kStateNoPrediction, true);
  Kit().SendValues(m_capsule, "command_absolute_loop");
  Update(0.1f, false);
  ExpectNear(Vector(2.0f + 1.0f + 0.95f, 0, 3), Get(kTargetWorldPos), 1e-4f, "after a loop");
}

// The distance to the end the controller is told: vertical from the
// capsule's bottom while climbing down (states 4 and 40), straight otherwise.
TEST_F(CharacterPhysicsModesTest, TheDistanceToTheEndIsVerticalOnlyClimbingDown) {
  struct Row {
    int32_t stateId;
    bool vertical;
  };
  const Row kRows[] = {{4, true}, {40, true}, {7, false}, {0, false}};
  BlendSourceTracks().start = {Vector(0, 0, 0), Vector(0, 0, 0)};
  BlendSourceTracks().velocity = {Vector(0, 0, 0), Vector(0, 0, 0)};
  BlendSourceTracks().yawRate = {0.0f, 0.0f};
  const Vector end(3, -2, 4);
  Put(kAbsEndPos, end);
  Enter(0.0f, false);
  for (const Row& row : kRows) {
    SetState(kStateId, row.stateId);
    Update(0.1f, false);
    const Vector at = CapsulePos();
    const float want = row.vertical ? std::fabs(at.y - 0.9f - end.y) : (at - end).Length();
    EXPECT_NEAR(want, characterrootdoubles::AnimationValue(m_ctrl, 9), 1e-4f) << row.stateId;
  }
}

// A new end orientation written while teleporting moves the start frame so
// that the animation still ends at the end frame.
TEST_F(CharacterPhysicsModesTest, ANewEndOrientationMovesTheStart) {
  BlendSourceTracks().start = {Vector(0, 0, 0), Vector(0, 0, 0)};
  BlendSourceTracks().velocity = {Vector(0, 0, 0), Vector(0, 0, 2)};
  BlendSourceTracks().yawRate = {0.0f, kPi / 2.0f};
  const Vector endPos(1, 0, 4);
  Put(kWorldStartPos, Vector(1, 0, 2));
  Put(kWorldStartOrient, Quat(0, 0, 0, 1));
  Put(kWorldEndPos, endPos);
  Put(kWorldEndOrient, Yaw(kPi / 2.0f));
  Enter(0.0f, true);
  const Quat newEnd = Yaw(0.3f);
  Put(kWorldEndOrient, newEnd);
  Update(0.0f, false);
  const Quat trackEnd = BlendSourceTracks().Orient(1, 1.0f);
  const Quat start = Get(kWorldStartOrient);
  ExpectSameTurn(newEnd, trackEnd * start, "the track's last turn in the start frame is the end");
  // The displacement is laid out from the end along the end frame.
  ExpectNear(endPos - newEnd.Rotate(Vector(0, 0, 2)), Get(kWorldStartPos), 1e-4f, "the start behind the end");
  ExpectNear(endPos, Get(kWorldEndPos), 1e-6f, "the end stays");
  Entity* startNode = SceneNodeNamed("worldstartnode");
  ASSERT_NE(startNode, nullptr);
  ExpectNear(Get(kWorldStartPos), Kit().Property<Vector>(startNode, "worldPos"), 1e-4f, "the start node moved");
}

// The end-height fitting of a new blend source: a climb of 2.3 raises the
// start by 0.285, one of 2.7 lowers it by 0.285, and a start at or above the
// end takes the end's height.
TEST_F(CharacterPhysicsModesTest, FittingToTheEndHeightRoundsTheClimb) {
  struct Row {
    float endY;
    float startY;
  };
  // The offset start stands at 0.5 (the interaction point at 1, the track's
  // first sample 0.5 up).
  const Row kRows[] = {{2.8f, 0.5f + 0.285f}, {3.2f, 0.5f - 0.285f}, {1.0f, 1.0f}, {0.5f, 0.5f}, {-1.0f, -1.0f}};
  BlendSourceTracks().start = {Vector(0, 0, 0), Vector(0, 0.5f, 0)};
  BlendSourceTracks().velocity = {Vector(0, 0, 0), Vector(0, 0, 0)};
  BlendSourceTracks().yawRate = {0.0f, 0.0f};
  SetState(kStateSpecial, 12);
  for (const Row& row : kRows) {
    Enter(0.0f, false);
    Put(kAbsInteractPos, Vector(0, 1, 0));
    Put(kAbsInteractOrient, Quat(0, 0, 0, 1));
    Put(kAbsEndPos, Vector(0, row.endY, 0));
    Kit().SendValues(m_capsule, "command_goto_animation_mode(truth,truth,entity,number,truth)", false, false, m_source,
                     0.0f, true);
    EXPECT_NEAR(row.startY, Get(kWorldStartPos).y, 1e-4f) << row.endY;
    EXPECT_TRUE(Get(kAbsTeleport)) << row.endY;
    Kit().SendValues(m_capsule, "command_goto_phys_normal_mode");
    Frame();
  }
}

// The boss's restart of the frame samples track 0 (not the game pivot) at
// the play time one frame ahead and places the start from the visual.
TEST_F(CharacterPhysicsModesTest, ResettingTheStartSamplesTrackZero) {
  BlendSourceTracks().start = {Vector(0, 0, 0), Vector(0, 0, 0)};
  BlendSourceTracks().velocity = {Vector(0, 0, 1), Vector(1, 0, 0)};
  BlendSourceTracks().yawRate = {0.0f, 0.0f};
  PlaceVisual(Vector(2, 0, 3), Quat(0, 0, 0, 1));
  Kit().SetPropertyValue(m_source, "playPos", 0.5f);
  Enter(0.0f, false);
  Kit().SendValues(m_capsule, "command_reset_world_start_pos");
  const Vector start(2, 0, 3 - (0.5f + kFrame));
  ExpectNear(start, Get(kWorldStartPos), 1e-4f, "start");
  ExpectNear(start + Vector(1, 0, 0), Get(kWorldEndPos), 1e-4f, "end: the game pivot's displacement");
}

// The boss's continuation from where its visual stands: the start goes back
// along the game pivot by the displacement to the play time one frame ahead
// (in the start frame), keeps a shift someone gave it since the nodes were
// placed, and the end frame follows from the visual; both nodes move there.
TEST_F(CharacterPhysicsModesTest, ContinuingFromTheVisualKeepsAShiftOfTheStart) {
  const float kTurn = 0.5f;
  BlendSourceTracks().start = {Vector(0, 0, 0), Vector(0, 0, 0)};
  BlendSourceTracks().velocity = {Vector(0, 0, 1), Vector(1, 0, 0)};
  BlendSourceTracks().yawRate = {0.0f, kTurn};
  PlaceVisual(Vector(2, 0, 3), Quat(0, 0, 0, 1));
  Kit().SetPropertyValue(m_source, "playPos", 0.5f);
  Enter(0.0f, false);
  ASSERT_EQ("StateAbsoluteAnimation", StateName());
  const struct {
    Vector shift;
    Vector visualAt;
    float visualYaw;
  } kRows[] = {{Vector(0, 0, 0), Vector(5, 0, 1), 0.0f}, {Vector(0.5f, 0, -1), Vector(-1, 2, 4), kPi / 2.0f}};
  for (const auto& row : kRows) {
    const std::string what = "visual at x " + std::to_string(row.visualAt.x);
    const Quat startOrient = Get(kWorldStartOrient);
    Put(kWorldStartPos, Get(kWorldStartPos) + row.shift);
    const Quat visualOrient = Yaw(row.visualYaw);
    PlaceVisual(row.visualAt, visualOrient);
    Kit().SendValues(m_capsule, "command_set_world_start_pos_from_next_pos_and_orient");
    const float t = 0.5f + kFrame;
    const Vector start = row.shift + row.visualAt + startOrient.Rotate(BlendSourceTracks().Pos(1, 0.0f) - BlendSourceTracks().Pos(1, t));
    ExpectNear(start, Get(kWorldStartPos), 1e-4f, what + ": start");
    const Vector end = start + visualOrient.Rotate(BlendSourceTracks().Pos(1, 1.0f) - BlendSourceTracks().Pos(1, 0.0f));
    ExpectNear(end, Get(kWorldEndPos), 1e-4f, what + ": end");
    ExpectSameTurn(BlendSourceTracks().Orient(1, 1.0f) * visualOrient, Get(kWorldEndOrient), what + ": end orientation");
    ExpectSameTurn(startOrient, Get(kWorldStartOrient), what + ": the start orientation stays");
    Entity* startNode = SceneNodeNamed("worldstartnode");
    Entity* endNode = SceneNodeNamed("worldendnode");
    ASSERT_NE(startNode, nullptr) << what;
    ASSERT_NE(endNode, nullptr) << what;
    ExpectNear(start, Kit().Property<Vector>(startNode, "worldPos"), 1e-4f, what + ": start node");
    ExpectNear(end, Kit().Property<Vector>(endNode, "worldPos"), 1e-4f, what + ": end node");
  }
}

// command_slave_stopped leaves the state with none after it: the exit runs,
// moves are ignored and the mode answers as outside. An entry without a
// blend source is refused.
TEST_F(CharacterPhysicsModesTest, AfterTheSlaveStopsMovesAreIgnored) {
  BlendSourceTracks().start = {Vector(0, 0, 0), Vector(0, 0, 0)};
  BlendSourceTracks().velocity = {Vector(0, 0, 0), Vector(3, 0, 0)};
  BlendSourceTracks().yawRate = {0.0f, 0.0f};
  Kit().SendValues(m_capsule, "command_goto_animation_mode(truth,truth,entity,number,truth)", false, false,
                   static_cast<Entity*>(nullptr), 0.0f, false);
  Frame();
  EXPECT_EQ("StateOnGround", StateName());
  EXPECT_EQ(nullptr, SceneNodeNamed("worldstartnode"));
  Enter(0.0f, false);
  ASSERT_EQ("StateAbsoluteAnimation", StateName());
  Kit().SendValues(m_capsule, "command_slave_stopped");
  Frame();
  EXPECT_EQ("none", StateName());
  EXPECT_FALSE(IsAbsolute());
  EXPECT_EQ(nullptr, BlendSource());
  EXPECT_EQ(nullptr, SceneNodeNamed("worldstartnode"));
  EXPECT_FLOAT_EQ(1.0f, VisualGet(charactervisual::kCharacterVisualOffsetBlendTime));
  const Vector before = CapsulePos();
  for (int i = 0; i < 3; ++i) {
    Kit().SendValues(m_capsule, "command_attempt_move(vector,number)", Vector(4, 0, 0), 0.25f);
    Frame();
  }
  ExpectNear(before, CapsulePos(), 1e-4f, "no move");
}


// The pull-up: a point 5 away takes 0.5 s at 10 u/s. The capsule waits in
// place while the hook does not hold (one question a frame), then flies in
// a straight line: the winding sound in the first frame after 0.25 s, the
// land action and the arrival at the point in the frame ntime reaches 0.5,
// the arrival steps the frame after; then the animation's velocity moves it.
TEST_F(CharacterPhysicsModesTest, TheHookPullsUpAtTenUnitsASecond) {
  Entity* gun = MakeGun();
  const Vector start = CapsulePos();
  const Vector point = start + Vector(3.0f, 4.0f - 0.9f, 0.0f);  // the bottom lands at the point
  const Vector vpos1 = point + Vector(0.0f, 0.9f, 0.0f);
  Put(kAbsInteractPos, point);
  Put(kAbsInteractOrient, Quat(0, 0, 0, 1));
  Put(kAbsEndPos, point);
  // The state starts at the request (frame 0).
  Kit().SendValues(m_capsule, "command_goto_grappling_hook");
  const float dt = 0.125f;
  for (int i = 0; i < 3; ++i) Frame(dt);
  ASSERT_EQ("StateGrapplingHook", StateName());
  EXPECT_EQ((std::vector<std::string>{"0 fire 30,41,0", "0 is_attached", "1 is_attached", "2 is_attached",
                                      "3 is_attached"}),
            GunLog());
  ExpectNear(start, CapsulePos(), 1e-4f, "waiting");
  EXPECT_TRUE(Kit().Property<bool>(ActorOf(), "isInTeleportMode"));
  // While the hook does not hold, a red arrow points down onto the point each frame asked.
  ExpectArrows(m_kit->DrawnArrows(), 0, 4, point + Vector(0, 1, 0), point, Vector(1, 0, 0), "waiting");
  GunLog().clear();
  Kit().SetPropertyValue(gun, "tattached", true);
  struct Step {
    float progress;
    std::vector<std::string> gun;
    std::vector<int32_t> actions;
  };
  const Step kSteps[] = {
      {0.0f, {"4 is_attached"}, {9}},
      {0.25f, {}, {9}},
      {0.5f, {}, {9}},
      {0.75f, {"7 wind"}, {9}},
      {1.0f, {}, {9, 10}},
  };
  for (const Step& step : kSteps) {
    Frame(dt);
    const std::string what = "progress " + std::to_string(step.progress);
    ExpectNear(start + (vpos1 - start) * step.progress, CapsulePos(), 1e-3f, what);
    EXPECT_EQ(step.gun, GunLog()) << what;
    EXPECT_EQ(step.actions, Actions()) << what;
    GunLog().clear();
  }
  // Each frame of the flight a green arrow points at the point from the side.
  ExpectArrows(m_kit->DrawnArrows(), 4, 5, point + Vector(1, 0, 0), point, Vector(0, 1, 0), "flight");
  Frame(dt);
  EXPECT_EQ((std::vector<std::string>{"9 stop_wind", "9 retract"}), GunLog());
  EXPECT_EQ(9u, m_kit->DrawnArrows().size()) << "none after the arrival";
  ExpectNear(vpos1, CapsulePos(), 1e-3f, "arrived");
  const float heading = Kit().Property<float>(m_root, "_nPrefMoveHeading");
  EXPECT_NEAR(-1.0f, std::cos(heading), 1e-4f) << "the identity faces (0, 0, -1): heading pi";
  // The animation's velocity carries the capsule on.
  Entity* velocity = m_kit->Make("VelocityCtrlDouble", "velocity");
  Kit().SetPropertyValue(velocity, "velocity", Vector(0, 0, 2));
  Kit().SetPropertyValue(m_root, "m_eAnimationCtrl", velocity);
  Frame(dt);
  ExpectNear(vpos1 + Vector(0, 0, 2.0f * dt), CapsulePos(), 1e-3f, "carried by the animation");
  // A second request retracts the gun; the free fall ends the state.
  GunLog().clear();
  Kit().SendValues(m_capsule, "command_goto_grappling_hook");
  EXPECT_EQ((std::vector<std::string>{"10 retract"}), GunLog());
  Kit().SendValues(m_capsule, "command_state_free_fall");
  Frame(dt);
  EXPECT_EQ("StateOnGround", StateName());
  EXPECT_FALSE(Kit().Property<bool>(ActorOf(), "isInTeleportMode"));
}

// The arrival heading is that of the interaction orientation's backward
// direction: pi for the identity, -pi/2 for a quarter turn taking +z to +x.
TEST_F(CharacterPhysicsModesTest, TheArrivalHeadingFollowsTheInteractionOrientation) {
  Quat quarter = Yaw(kPi / 2.0f);
  if (quarter.Rotate(Vector(0, 0, 1)).x < 0.0f) quarter = Yaw(-kPi / 2.0f);
  ASSERT_NEAR(1.0f, quarter.Rotate(Vector(0, 0, 1)).x, 1e-5f);
  struct Row {
    Quat orient;
    float heading;
  };
  const Row kRows[] = {{Quat(0, 0, 0, 1), kPi}, {quarter, -kPi / 2.0f}};
  Entity* gun = MakeGun();
  Kit().SetPropertyValue(gun, "tattached", true);
  for (const Row& row : kRows) {
    const Vector start = CapsulePos();
    Put(kAbsInteractPos, start + Vector(0, 0.1f, 0));
    Put(kAbsEndPos, start + Vector(0, 0.1f, 0));
    Put(kAbsInteractOrient, row.orient);
    Kit().SendValues(m_capsule, "command_goto_grappling_hook");
    for (int i = 0; i < 4; ++i) Frame(0.125f);
    const float heading = Kit().Property<float>(m_root, "_nPrefMoveHeading");
    EXPECT_NEAR(std::cos(row.heading), std::cos(heading), 1e-4f) << row.heading;
    EXPECT_NEAR(std::sin(row.heading), std::sin(heading), 1e-4f) << row.heading;
    Kit().SendValues(m_capsule, "command_state_free_fall");
    Frame();
  }
}

// An end at the height of the capsule's bottom ends the state at once with
// no gun message; an end below drops the capsule and fires the gun in the
// first frame in which more than 0.3 s have passed, telling the animation
// the height left.
TEST_F(CharacterPhysicsModesTest, TheHookDropsOrEndsAtOnce) {
  MakeGun();
  const Vector start = CapsulePos();
  Put(kAbsEndPos, start - Vector(0, 0.9f, 0));
  Kit().SendValues(m_capsule, "command_goto_grappling_hook");
  Frame();
  EXPECT_EQ("StateOnGround", StateName());
  EXPECT_TRUE(GunLog().empty());
  Put(kAbsEndPos, start - Vector(0, 3.0f, 0));
  Put(kAbsInteractPos, start - Vector(0, 3.0f, 0));
  Kit().SendValues(m_capsule, "command_goto_grappling_hook");
  // The drop starts at the request (frame 1); steps of 0.15 s: before the
  // checks 0, 0.15, exactly 0.3 in frame 3 (no fire), 0.45 in frame 4.
  const float dt = 0.15f;
  for (int i = 0; i < 6; ++i) {
    Frame(dt);
    ASSERT_EQ("StateGrapplingHook", StateName());
    EXPECT_NEAR(CapsulePos().y - (start.y - 3.0f), characterrootdoubles::AnimationValue(m_ctrl, 9), 1e-3f) << i;
  }
  const Vector point = start - Vector(0, 3.0f, 0);
  const std::string fire = "fire " + std::to_string(static_cast<int>(std::lround(point.x * 10))) + "," +
                           std::to_string(static_cast<int>(std::lround(point.y * 10))) + "," +
                           std::to_string(static_cast<int>(std::lround(point.z * 10)));
  EXPECT_EQ((std::vector<std::string>{"4 " + fire}), GunLog());
  EXPECT_FALSE(Kit().Property<bool>(ActorOf(), "isInTeleportMode"));
}


// The charge's opponents, each with its root logic and state and a capsule
// node one unit above it.
struct ChargeTarget {
  const char* name;
  Vector at;
  bool hit;
  bool heavy;  // an off-centre or big target
  float side;  // the side it stands on in the charger's frame (+1 ahead)
};

// One pass over the opponents: in range (width + 1) and not behind, other
// than the own target, a place holder or a stun-locked one; the pose, the
// push-back above animation speed 2.0 and the impact point; hit again every
// frame; the low-violence skip of prone targets; leaving the bull move ends
// the charge.
TEST_F(CharacterPhysicsModesTest, TheChargeKnocksAsideWhatIsCloseInFront) {
  const ChargeTarget kTargets[] = {
      {"ahead", Vector(0, 0, 2.4f), true, false, 1.0f},   {"far", Vector(0, 0, 2.5f), false, false, 0.0f},
      {"beside", Vector(2, 0, 0), true, true, 1.0f},       {"behind", Vector(2, 0, -0.05f), false, false, 0.0f},
      {"big", Vector(0, 0, 1.5f), true, true, 1.0f},       {"own", Vector(0, 0, 1), false, false, 0.0f},
      {"holder", Vector(0, 0, 1), false, false, 0.0f},     {"locked", Vector(0, 0, 1), false, false, 0.0f},
      {"prone", Vector(0.1f, 0, 1), true, false, 1.0f},    {"left", Vector(-1, 0, 1), true, true, -1.0f},
  };
  Entity* brain = m_kit->Make("BrainDouble", "brain");
  ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(brain, "targets");
  std::vector<Entity*> states;
  std::vector<Entity*> targets;
  for (const ChargeTarget& t : kTargets) {
    Entity* target = m_kit->Make("ChargeTargetDouble", t.name, "PivotNode", Root());
    Kit().SetPropertyValue(target, "worldPos", t.at);
    Entity* logic = m_kit->Make("CharacterRootLogic", "targetlogic");
    Entity* state = m_kit->Make("AnimationStateVG", "targetstate");
    PropertyRef<EntityRef>(logic, characterrootlogic::kCurAnimState.GetModule(),
                           characterrootlogic::kCurAnimState.GetIndex()) = EntityRef(state);
    Kit().SetPropertyValue(target, "m_eLogic", logic);
    Entity* physics = m_kit->MakeNode("PivotNode", "targetphysics", Root());
    Kit().SetPropertyValue(physics, "worldPos", t.at + Vector(0, 1, 0));
    Kit().SetPropertyValue(target, "m_eCharacterPhysics", physics);
    list.PushBack(EntityRef(target));
    states.push_back(state);
    targets.push_back(target);
  }
  Kit().SetPropertyValue(targets[5], "m_tIsPlaceHolder", false);
  Kit().SetPropertyValue(m_root, "m_eAttackTarget", targets[5]);
  Kit().SetPropertyValue(targets[6], "m_tIsPlaceHolder", true);
  PropertyRef<bool>(states[7], kStateStunLock.GetModule(), kStateStunLock.GetIndex()) = true;
  Kit().SetPropertyValue(targets[8], "tprone", true);
  Kit().SetPropertyValue(targets[4], "tbig", true);
  Entity* special = m_kit->Make("CharacterSpecialDef", "special");
  PropertyRef<EntityRef>(CharacterLib::GetLibraryEntity(), characterlib::kCharacterSpecialDef.GetModule(),
                         characterlib::kCharacterSpecialDef.GetIndex()) = EntityRef(special);
  Kit().SetPropertyValue(m_logic, "m_iUniqueAttackId", 77);
  Kit().SetPropertyValue(m_root, "m_eAIBrain", brain);
  Kit().SetPropertyValue(m_root, "m_nFaceHeading", 0.0f);
  Kit().SetPropertyValue(m_capsule, "width", 1.5f);
  Entity* velocity = m_kit->Make("VelocityCtrlDouble", "velocity");
  Kit().SetPropertyValue(velocity, "velocity", Vector(0, 0, 3));
  Kit().SetPropertyValue(m_root, "m_eAnimationCtrl", velocity);
  SetState(kStateSpecial, 6);
  worldlibdouble::LowViolence() = false;
  // One rand_number per opponent that reaches the pose, in list order (the
  // stun-locked one draws before it is left alone): at or above 0.5 the
  // upper pose, below it the middle one.
  const uint32_t kSeed = 20261215u;
  m_kit->Seed(kSeed);
  MersenneTwister rolls(kSeed);
  std::map<std::string, float> rollOf;
  for (const char* name : {"ahead", "beside", "big", "locked", "prone", "left"}) rollOf[name] = rolls.RandomNumber();
  int upperRolls = 0;
  for (const char* name : {"ahead", "beside", "big", "prone", "left"}) upperRolls += rollOf[name] >= 0.5f ? 1 : 0;
  ASSERT_TRUE(upperRolls > 0 && upperRolls < 5) << "the seed gives both poses of a kind";
  // The first pass runs at the request.
  Kit().SendValues(m_capsule, "command_state_charge");
  ASSERT_EQ("StateCharge", StateName());
  EXPECT_EQ(4, Get(kPhysicsState));
  EXPECT_EQ(1, Get(kControllerMask));
  EXPECT_TRUE(Get(kCharge));
  std::vector<std::string> hitNames;
  for (const ChargeTarget& t : kTargets) {
    if (t.hit) hitNames.push_back(t.name);
  }
  std::vector<std::string> got;
  for (const Hit& hit : Hits()) got.push_back(hit.target);
  EXPECT_EQ(hitNames, got);
  ASSERT_EQ(Hits().size(), HitSoons().size());
  for (size_t i = 0; i < Hits().size(); ++i) {
    const Hit& hit = Hits()[i];
    const ChargeTarget* t = nullptr;
    for (const ChargeTarget& row : kTargets) {
      if (hit.target == row.name) t = &row;
    }
    ASSERT_NE(t, nullptr);
    const bool upper = rollOf.at(hit.target) >= 0.5f;
    if (t->heavy) {
      EXPECT_EQ(upper ? 8 : 11, hit.pose) << hit.target;
    } else {
      EXPECT_EQ(upper ? 14 : 17, hit.pose) << hit.target;
    }
    EXPECT_EQ(hit.target + " " + std::to_string(hit.pose), HitSoons()[i]);
    EXPECT_EQ("root", hit.inflictor);
    EXPECT_FLOAT_EQ(10.0f, hit.damage) << hit.target;
    EXPECT_FLOAT_EQ(2.0f, hit.stun) << hit.target;
    EXPECT_EQ(77, hit.id);
    EXPECT_FALSE(hit.rage);
    EXPECT_FALSE(hit.ignoreWeapon);
    EXPECT_FLOAT_EQ(0.3f, hit.pushTime) << hit.target;
    const Vector flat(t->at.x, 0.0f, t->at.z);
    // The target's direction with a full sideways component, at 4 u/s.
    Vector side = flat * (1.0f / flat.Length());
    side.x = t->side;
    ExpectNear(side * (4.0f / side.Length()), hit.pushSpeed, 1e-4f, hit.target + " push");
    ExpectNear(flat * (1.0f / flat.Length()), hit.dir, 1e-4f, hit.target + " dir");
    ExpectNear(t->at + Vector(0, 1.3f, 0.2f), hit.pos, 1e-4f, hit.target + " impact");
  }
  // Hit again every frame; at speed 2.0 without push-back; low violence
  // spares the prone; a stun-locked target is left alone.
  Hits().clear();
  Kit().SetPropertyValue(velocity, "velocity", Vector(0, 0, 2));
  worldlibdouble::LowViolence() = true;
  PropertyRef<bool>(states[0], kStateStunLock.GetModule(), kStateStunLock.GetIndex()) = true;
  Frame();
  got.clear();
  for (const Hit& hit : Hits()) {
    got.push_back(hit.target);
    EXPECT_FLOAT_EQ(0.0f, hit.pushTime) << hit.target;
    ExpectNear(Vector(0, 0, 0), hit.pushSpeed, 0.0f, hit.target + " no push");
  }
  EXPECT_EQ((std::vector<std::string>{"beside", "big", "left"}), got);
  worldlibdouble::LowViolence() = false;
  SetState(kStateSpecial, 0);
  Frame();
  EXPECT_EQ("StateOnGround", StateName());
  EXPECT_FALSE(Get(kCharge));
}


// The master of a paired animation holds its partner's capsule with the
// DCC joint where the partner's animation wants it: masses 5 and 50 while
// joined, a target spot that overlaps something gets a zero-time update,
// and a partner whose visual goes ragdoll is released that frame (masses
// 50 and 50, the partner back to normal physics).
TEST_F(CharacterPhysicsModesTest, TheMasterHoldsItsPartnerWithTheJoint) {
  const Vector place(4, 1, 0);
  const Pair pair = PairUp(place);
  Entity* master = pair.master;
  Entity* partner = pair.partner;
  auto get = [&](Entity* e, const CharacterPhysics::Property<Vector>& decl) {
    return PropertyRef<Vector>(e, decl.GetModule(), decl.GetIndex()).Get();
  };
  auto state = [&](Entity* e) { return PropertyRef<int32_t>(e, kPhysicsState.GetModule(), kPhysicsState.GetIndex()).Get(); };
  auto mass = [&](Entity* e) { return Kit().Property<float>(Kit().Property<EntityRef>(e, "actor").Get(), "mass"); };
  Entity* joint = PropertyRef<EntityRef>(master, kDccJoint.GetModule(), kDccJoint.GetIndex()).Get().Get();
  ASSERT_NE(joint, nullptr);
  EXPECT_EQ(partner, PropertyRef<EntityRef>(master, kDccOther.GetModule(), kDccOther.GetIndex()).Get().Get());
  EXPECT_EQ(master, Kit().Property<EntityRef>(joint, "childNode").Get());
  EXPECT_EQ(partner, Kit().Property<EntityRef>(joint, "parentNode").Get());
  EXPECT_TRUE(Kit().Property<bool>(joint, "enabled"));
  EXPECT_NEAR(5.0f, mass(partner), 1e-5f);
  EXPECT_NEAR(50.0f, mass(master), 1e-5f);
  // The debug view draws onto the capsule and the joint's two nodes and
  // changes nothing.
  {
    const size_t before = m_kit->DrawnArrows().size();
    const Vector masterAt = Kit().Property<Vector>(master, "worldPos");
    const Vector partnerAt = Kit().Property<Vector>(partner, "worldPos");
    const Vector up(0, 1, 0);
    Kit().SendValues(master, "debug_visualize_dcc");
    const std::vector<GameModuleKit::DrawnArrow> drawn = m_kit->DrawnArrows();
    ASSERT_EQ(before + 3, drawn.size());
    const struct {
      Vector at;
      Vector colour;
    } kViews[] = {{masterAt, Vector(0, 0, 1)}, {partnerAt, Vector(1, 0, 0)}, {masterAt, Vector(0, 1, 0)}};
    for (size_t i = 0; i < 3; ++i) {
      ExpectNear(kViews[i].at + up, drawn[before + i].tail, 1e-4f, "dcc view tail " + std::to_string(i));
      ExpectNear(kViews[i].at, drawn[before + i].tip, 1e-4f, "dcc view tip " + std::to_string(i));
      ExpectNear(kViews[i].colour, drawn[before + i].colour, 0.0f, "dcc view colour " + std::to_string(i));
    }
    EXPECT_EQ(partner, Kit().Property<EntityRef>(joint, "parentNode").Get());
    EXPECT_EQ(master, Kit().Property<EntityRef>(joint, "childNode").Get());
    EXPECT_NEAR(5.0f, mass(partner), 1e-5f);
    ExpectNear(masterAt, Kit().Property<Vector>(master, "worldPos"), 0.0f, "the capsule stays");
  }
  // The frames: the partner's target in the master's space.
  Entity* native = Kit().Property<EntityRef>(joint, "joint").Get();
  const Vector target = get(partner, kTargetWorldPos);
  EXPECT_NEAR(place.x + kFrame, target.x, 1e-4f) << "predicted one frame ahead: nothing overlaps the spot";
  const Quat masterOrient = Kit().Property<Quat>(master, "worldOrient");
  const Vector masterAt = Kit().Property<Vector>(master, "worldPos");
  ExpectNear(masterOrient.GetConjugate().Rotate(target - masterAt), Kit().Property<Vector>(native, "childSpacePos"), 1e-3f,
             "child frame");
  ExpectNear(Vector(0, 0, 0), Kit().Property<Vector>(native, "parentSpacePos"), 1e-6f, "parent frame");
  for (const char* motion : {"swing1LimitType", "xLimitType", "yLimitType", "zLimitType"}) {
    EXPECT_EQ(0, Kit().Property<int32_t>(native, motion)) << motion;
  }
  ExpectNear(Kit().Property<Vector>(partner, "worldPos"), Kit().Property<Vector>(partner, "m_SafetyPos"), 1e-4f, "safety");
  // A box at the spot: the partner is updated with zero time (the current
  // play position, no prediction).
  m_physics->Box(place, Vector(0.2f, 0.2f, 0.2f));
  Frame();
  EXPECT_NEAR(place.x, get(partner, kTargetWorldPos).x, 1e-4f) << "a zero-time update after the overlap";
  // The dual end frees the joint's motion.
  Kit().SendValues(master, "command_dual_end");
  for (const char* motion : {"swing1LimitType", "xLimitType", "yLimitType", "zLimitType"}) {
    EXPECT_EQ(2, Kit().Property<int32_t>(native, motion)) << motion;
  }
  // The partner's visual goes ragdoll: released that frame.
  PropertyRef<bool>(m_visual, charactervisual::kIsInRagdollMode.GetModule(), charactervisual::kIsInRagdollMode.GetIndex()) =
      true;
  Frame();
  EXPECT_EQ(nullptr, PropertyRef<EntityRef>(master, kDccOther.GetModule(), kDccOther.GetIndex()).Get().Get());
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(joint, "parentNode").Get());
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(joint, "childNode").Get());
  EXPECT_FALSE(Kit().Property<bool>(joint, "enabled"));
  EXPECT_NEAR(50.0f, mass(partner), 1e-5f);
  EXPECT_NEAR(50.0f, mass(master), 1e-5f);
  Frame();
  EXPECT_EQ(0, state(partner)) << "the partner is back on the ground";
}

// The pairing also ends when the root breaks it or when the partner becomes
// a place holder (named by its root; another character's notice changes
// nothing). When the master's own visual is a ragdoll at the release, its
// ragdoll flies off with the partner's animation velocity, turned into the
// world by the partner's capsule.
TEST_F(CharacterPhysicsModesTest, TheRootOrAPlaceHolderPartnerEndsThePairing) {
  const Pair pair = PairUp(Vector(4, 1, 0));
  auto other = [&] { return PropertyRef<EntityRef>(pair.master, kDccOther.GetModule(), kDccOther.GetIndex()).Get().Get(); };
  auto ragdolls = [&](Entity* visual, bool on) {
    PropertyRef<bool>(visual, charactervisual::kIsInRagdollMode.GetModule(), charactervisual::kIsInRagdollMode.GetIndex()) =
        on;
  };
  // The partner's animation velocity; its capsule turned a quarter about y.
  const Quat partnerTurn = Yaw(kPi / 2.0f);
  Entity* velocity = m_kit->Make("VelocityCtrlDouble", "partner velocity");
  Kit().SetPropertyValue(velocity, "velocity", Vector(0, 0, 3));
  PropertyRef<EntityRef>(m_visual, charactervisual::kAnimationCtrl.GetModule(), charactervisual::kAnimationCtrl.GetIndex()) =
      EntityRef(velocity);
  // The master's ragdoll: two bones of their own.
  Entity* ragdoll = m_kit->Make("RagdollBodyDouble", "master ragdoll");
  std::vector<Entity*> bones;
  for (const char* name : {"bone a", "bone b"}) {
    Entity* bone = m_physics->Capsule(nullptr, name, nullptr, Vector(8, 1, 2.0f * static_cast<float>(bones.size())), 1, 2);
    Entity* actor = Kit().Property<EntityRef>(bone, "actor").Get();
    ASSERT_NE(actor, nullptr);
    PropertyRef<ScriptList<EntityRef>>(ragdoll, kRagdollActors.GetModule(), kRagdollActors.GetIndex()).PushBack(EntityRef(actor));
    bones.push_back(actor);
  }
  PropertyRef<EntityRef>(pair.masterVisual, charactervisual::kRagdoll.GetModule(), charactervisual::kRagdoll.GetIndex()) =
      EntityRef(ragdoll);
  const struct {
    const char* how;
    bool masterRagdolls;
  } kRows[] = {{"placeholding out", false}, {"break", true}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.how);
    ASSERT_EQ(pair.partner, other());
    Kit().SetPropertyValue(pair.partner, "worldOrient", partnerTurn);
    for (Entity* bone : bones) Kit().SetPropertyValue(bone, "linearVelocity", Vector(0, 0, 0));
    ragdolls(pair.masterVisual, row.masterRagdolls);
    if (row.masterRagdolls) {
      Kit().SendValues(pair.master, "command_break_joint");
    } else {
      Kit().SendValues(pair.master, "command_character_placeholding_out(entity)", EntityRef(pair.masterRoot));
      EXPECT_EQ(pair.partner, other()) << "another character's notice";
      Kit().SendValues(pair.master, "command_character_placeholding_out(entity)", EntityRef(m_root));
    }
    EXPECT_EQ(nullptr, other());
    Entity* joint = PropertyRef<EntityRef>(pair.master, kDccJoint.GetModule(), kDccJoint.GetIndex()).Get().Get();
    ASSERT_NE(joint, nullptr);
    EXPECT_FALSE(Kit().Property<bool>(joint, "enabled"));
    EXPECT_EQ(nullptr, Kit().Property<EntityRef>(joint, "parentNode").Get());
    const Vector flight = row.masterRagdolls ? partnerTurn.Rotate(Vector(0, 0, 3)) : Vector(0, 0, 0);
    for (Entity* bone : bones) ExpectNear(flight, Kit().Property<Vector>(bone, "linearVelocity"), 1e-3f, "bone");
    // The partner goes back into its absolute animation: joined again.
    ragdolls(pair.masterVisual, false);
    Frame();
    PropertyRef<Quat>(pair.partner, kWorldStartOrient.GetModule(), kWorldStartOrient.GetIndex()) = Quat(0, 0, 0, 1);
    PropertyRef<Quat>(pair.partner, kAbsInteractOrient.GetModule(), kAbsInteractOrient.GetIndex()) = Quat(0, 0, 0, 1);
    Kit().SendValues(pair.partner, "command_goto_animation_mode(truth,truth,entity,number,truth)", false, false, m_source,
                     0.0f, true);
    Kit().SendValues(pair.master, "command_just_teleported");
    for (int i = 0; i < 3; ++i) Frame();
  }
}

}  // namespace characterphysicsmodestest
