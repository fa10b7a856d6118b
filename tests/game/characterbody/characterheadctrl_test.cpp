// CharacterHeadCtrl (165): its registration; the node arrangement Init
// finds; activation (head model, attachment on Spine2, the quarter turn, the
// bone map of 7 or 3); the stored pose; the look-at choice and its expiry;
// the heading and pitch steering with its limits and its Euler step.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/characterbody/characterheadctrl_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/task.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/animationctrldoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace characterheadctrltest {

using namespace characterheadctrl;
using Lines = std::vector<std::string>;

// The doubles are created by the kit and hold no pointer to the fixture, so they share one log,
// kept in a function-local static. It outlives a test: SetUp clears it, and tests clear it again
// just before the action whose calls they compare.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
// With %g a float is cut to six significant digits and loses trailing zeros, so 0.1f x 101 reads
// "10.1" and 12.0f reads "12". The expected log lines depend on this form.
std::string Text(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}
// Gives "null" both for an empty reference and for an entity without a name, so logging a copy
// from nothing does not crash the double.
std::string NameOf(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }

// The body (the character's visual): bone ids are the bone type + 100, the
// head and chest model orientations are set by the test, a bone's
// controlled local pose is (index, 1, 2) and (0, 0, 0.1 x index, 1).
struct BodyD : ScriptModule<BodyD> {};
const BodyD::Property<Quat> kHeadOrient{"bodyDoubleHeadOrient:quaternion", nullptr, nullptr};
const BodyD::Property<Quat> kChestOrient{"bodyDoubleChestOrient:quaternion", nullptr, nullptr};
constexpr ScriptMessage<int32_t(int32_t)> kGetBoneID{"command_get_boneID(boneType:integer):integer"};
constexpr ScriptMessage<Quat(int32_t)> kGetBoneModelorient{"command_get_bone_modelorient(boneType:integer):quaternion"};
constexpr ScriptMessage<Vector(int32_t)> kLocalPos{"GetBoneControlledLocalPos(integer):vector"};
constexpr ScriptMessage<Quat(int32_t)> kLocalOrient{"GetBoneControlledLocalOrient(integer):quaternion"};
struct BodyRoot : BodyD::Block<BodyRoot> {
  // The offset keeps body bone ids apart from head slot numbers. Bone type 19 becomes id 119,
  // whose pose is logged as (119,1,2) and 11.9, so a log line shows which bone was read for which
  // slot.
  void OnBoneID(ScriptReply<int32_t> out, int32_t type) { out = type + 100; }
  // Type 0 answers with the head's orientation and type 2 with the chest's, the two a test can
  // set. Other types get a default Quat.
  void OnModelorient(ScriptReply<Quat> out, int32_t type) {
    out = type == 0 ? Property(kHeadOrient).Get() : type == 2 ? Property(kChestOrient).Get() : Quat();
  }
  void OnLocalPos(ScriptReply<Vector> out, int32_t index) { out = Vector(static_cast<float>(index), 1.0f, 2.0f); }
  // Not a unit quaternion: z merely carries the bone index through to the log. That works because
  // the head double records the value and does not rotate anything with it.
  void OnLocalOrient(ScriptReply<Quat> out, int32_t index) { out = Quat(0.0f, 0.0f, 0.1f * index, 1.0f); }
};
// Registered on top of "Character", so the node can take the visual's place in the tree while the
// five handlers above answer with predictable values.
Script* RegisterBody(int index) {
  using B = BodyRoot;
  return RegisterScriptModule<BodyD>(ScriptModuleHeader("HeadBodyDouble", index).Base("Character"), {
      RootBlock<B>(), On<&B::OnBoneID>(kGetBoneID), On<&B::OnModelorient>(kGetBoneModelorient),
      On<&B::OnLocalPos>(kLocalPos), On<&B::OnLocalOrient>(kLocalOrient)});
}

// The head character: records what is set on it.
struct HeadModelD : ScriptModule<HeadModelD> {};
constexpr ScriptMessage<void(int32_t, Vector, Quat, bool)> kSetBone{
    "SetBoneLocalPosAndOrient(index:integer,pos:vector,orient:quaternion,updateAttach:truth)"};
constexpr ScriptMessage<void(EntityRef)> kCopySettings{"CopyModelResSettingsFromCharacter(entity)"};
constexpr ScriptMessage<void()> kFrameUpdate{"FrameUpdate"};
struct HeadModelRoot : HeadModelD::Block<HeadModelRoot> {
  // One line per bone written: slot, position, then the z of the orientation, the one component
  // that varies with the body bone. " attach" is added only when the flag is set, so expected
  // lines without it also check that updateAttach was false.
  void OnSetBone(int32_t index, Vector pos, Quat q, bool attach) {
    Calls().push_back("set " + std::to_string(index) + " (" + Text(pos.x) + "," + Text(pos.y) + "," + Text(pos.z) + ") " +
                      Text(q.z) + (attach ? " attach" : ""));
  }
  // Logs the source's name, which is how the activation test tells which head model was picked
  // from the collection.
  void OnCopy(EntityRef from) { Calls().push_back("copy " + NameOf(from)); }
  // Does no frame work. The log entry shows that the head control asked for the update, and where
  // it came relative to the bone writes.
  void OnFrameUpdate() { Calls().push_back("frame update"); }
};
Script* RegisterHeadModel(int index) {
  using B = HeadModelRoot;
  return RegisterScriptModule<HeadModelD>(ScriptModuleHeader("HeadModelDouble", index).Base("Character"), {
      RootBlock<B>(), On<&B::OnSetBone>(kSetBone), On<&B::OnCopy>(kCopySettings), On<&B::OnFrameUpdate>(kFrameUpdate)});
}

// The character root: what the head control reads of it, by name.
struct RootD : ScriptModule<RootD> {};
// These declarations repeat the property names that the fixture fills with Set(m_root, ...). A
// renamed property here has to be renamed there too.
const RootD::Property<EntityRef> kRootControl{"m_eAnimationCtrl:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootDef{"m_eCharacterDef:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootVisual{"m_eCharacterVisual:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootPhysics{"m_eCharacterPhysics:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootLogic{"m_eLogic:entity", nullptr, nullptr};
const RootD::Property<EntityRef> kRootTarget{"m_eAttackTarget:entity", nullptr, nullptr};
// New attackers go at the back, so the last entry is the latest one. The expiry test appends two
// and expects the second to be looked at.
const RootD::Property<ScriptList<EntityRef>> kRootAttackers{"m_eAttackerList:list(entity)", nullptr, nullptr};
Script* RegisterRoot(int index) {
  return RegisterScriptModule<RootD>(ScriptModuleHeader("HeadRootDouble", index).Base("PivotNode"),
                                     {RootBlock<SharedRoot<RootD>>()});
}

// The logic (its current state), the state (its head flag) and the
// capsule (its veto) in one type.
struct AuxD : ScriptModule<AuxD> {};
const AuxD::Property<EntityRef> kAuxState{"m_eCurAnimState:entity", nullptr, nullptr};
// This flag and the capsule's answer below both start as true, so head control is permitted in any
// test that does not deny it itself.
const AuxD::Property<bool> kAuxAllowHead{"m_tAllowHeadCtrl:truth", "true", nullptr};
const AuxD::Property<bool> kAuxPhysicsAllows{"auxDoublePhysicsAllows:truth", "true", nullptr};
constexpr ScriptMessage<bool()> kIsHeadctrlAllowed{"command_is_headctrl_allowed:truth"};
struct AuxRoot : AuxD::Block<AuxRoot> {
  // Answers from a property rather than a constant, so a test can switch the veto on and off on
  // the live physics node.
  void OnAllowed(ScriptReply<bool> out) { out = Property(kAuxPhysicsAllows).Get(); }
};
Script* RegisterAux(int index) {
  return RegisterScriptModule<AuxD>(ScriptModuleHeader("HeadAuxDouble", index).Base("PivotNode"),
                                    {RootBlock<AuxRoot>(), On<&AuxRoot::OnAllowed>(kIsHeadctrlAllowed)});
}

const float kPi = 3.14159265f;
// The position in this table is the slot number the tests expect. The bone map {0, 1, 2, 4, 5, 6,
// 7} therefore means head, neck, Bip01, both clavicles and both arm twists, leaving out Spine2.
// Reordering the names changes the expected maps and log lines.
const char* const kBones[] = {"Head", "Neck", "Bip01", "Spine2", "L Clavicle", "R Clavicle", "LUpArmTwist", "RUpArmTwist"};
// Has to stay equal to the place of "Spine2" in kBones and to the place of (0, 1.2, 0) in the bone
// positions that SetUp passes.
const int32_t kSpine2 = 3;

// Builds a small character around one head control for each test. The entity pointers are plain
// handles which the fixture does not delete; they must not be used once TearDown has reset the
// kit.
class CharacterHeadCtrlTest : public ::testing::Test, public KitAccess {
protected:
  // The order matters: module overrides go in before Start, the bones are named before the
  // character nodes exist, and the node tree and references are complete before initialize_local,
  // because Init looks through the finished tree for the head, its controller and the attacher.
  void SetUp() override {
    characterrootdoubles::ClearAll();
    Calls().clear();
    m_kit.reset(new GameModuleKit());
    characterrootdoubles::UseDoubles(*m_kit);
    characterrootdoubles::UseWrittenAI(*m_kit);
    // The controllers are the written AnimationCtrlVG.
    m_kit->UseWrittenModule(388);
    // The four doubles take over module slots under type names of their own, which the Make calls
    // below use. An override made after Start would come too late for that.
    m_kit->OverrideModule(244, &RegisterBody);
    m_kit->OverrideModule(246, &RegisterHeadModel);
    m_kit->OverrideModule(247, &RegisterRoot);
    m_kit->OverrideModule(248, &RegisterAux);
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // against a kit that did not start.
    ASSERT_TRUE(m_kit->Start());
    SetCharacterNodeDoubleBones(std::vector<std::string>(std::begin(kBones), std::end(kBones)));
    // The fourth entry belongs to Spine2. The other bones given here sit at the origin, so a head
    // attached to the wrong one of them would show up 1.2 off in the placement check.
    SetCharacterNodeDoubleBonePositions({Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 1.2f, 0)});
    // fragment > visual > (HeadCtrl, headattach); fragment > headmodel > AnimationCtrl.
    m_fragment = m_kit->MakeNode("Node", "fragment");
    m_body = Make("HeadBodyDouble", "visual", "Character", CastToNodeClass(m_fragment));
    m_hc = Make("CharacterHeadCtrl", "HeadCtrl", "Node", CastToNodeClass(m_body));
    m_attach = m_kit->MakeNode("BoneAttacher", "headattach", CastToNodeClass(m_body));
    m_head = Make("HeadModelDouble", "headmodel", "Character", CastToNodeClass(m_fragment));
    m_headControl = characterrootdoubles::MakeAnimationCtrl(*m_kit, "AnimationCtrl", CastToNodeClass(m_head));
    // Has no parent in the tree and is reached through the root's m_eAnimationCtrl. Keeping it
    // apart from the head's own controller lets the tests see which of the two receives the
    // steered angles.
    m_bodyControl = characterrootdoubles::MakeAnimationCtrl(*m_kit, "bodycontrol");
    m_root = Make("HeadRootDouble", "root", "PivotNode");
    m_def = Make("CharacterDef", "def");
    m_logic = Make("HeadAuxDouble", "logic", "PivotNode");
    m_state = Make("HeadAuxDouble", "state", "PivotNode");
    m_physics = Make("HeadAuxDouble", "physics", "PivotNode");
    Set(m_root, "m_eAnimationCtrl", m_bodyControl);
    Set(m_root, "m_eCharacterDef", m_def);
    Set(m_root, "m_eCharacterVisual", m_body);
    Set(m_root, "m_eCharacterPhysics", m_physics);
    Set(m_root, "m_eLogic", m_logic);
    Set(m_logic, "m_eCurAnimState", m_state);
    Set(m_head, "enabled", true);
    // Sent last, once all nodes and references are in place. It leaves the control in
    // StateInactive with an empty bone map, the starting point of every test.
    Kit().Send(m_hc, "initialize_local");
  }
  void TearDown() override { m_kit.reset(); }
  // KitAccess reaches the kit through this override. It dereferences m_kit, so nothing that uses
  // it may run before SetUp has created the kit or after TearDown.
  GameModuleKit& GameKit() override { return *m_kit; }

  // Binds one of the control's own declared properties to the m_hc instance, so a test can read it
  // or assign to it with its proper type, as in P(kMass) = 1.0f, instead of going by name.
  template <typename T>
  PropertyRef<T> P(const HC::Property<T>& decl) {
    return PropertyRef<T>(m_hc, decl.GetModule(), decl.GetIndex());
  }
  // Returned by value, yet the tests write through it: Heading().nAngle() = 0.3f has to reach the
  // stored record. They rely on SimData referring to the property's data and not being a detached
  // copy.
  SimData Heading() { return P(kCurrentHeadingData).Get(); }
  SimData Pitch() { return P(kCurrentPitchData).Get(); }
  // Copies the script list into a plain vector, so it can be compared in one EXPECT_EQ and a
  // mismatch prints both lists.
  std::vector<int32_t> BoneMap() {
    std::vector<int32_t> out;
    const ScriptList<int32_t> map = P(kBoneMapList).Get();
    for (int32_t i = 0; i < map.Size(); ++i) out.push_back(map[i]);
    return out;
  }
  // Names the state the control is in by taking the top frame of its task and looking up that
  // frame's block in the script, for example "StateActive". Gives an empty string when the task is
  // gone or has no frames.
  std::string Block() {
    Task* task = Kit().GetTask(m_hc);
    const int frames = task ? task->GetFrameCount() : 0;
    if (frames == 0) return "";
    return m_hc->GetType()->GetScript()->GetMember(task->GetFrame(frames - 1)->m_block)->GetName().CStr();
  }
  // The character type has to be on the definition before the command goes out, since activation
  // chooses the bone map by it. command_activate belongs to StateInactive, so the control must be
  // inactive. The zero-length step lets the state change happen without moving the clock.
  void Activate(int32_t type) {
    Set(m_def, "m_icharactertype", type);
    Kit().SendValues(m_hc, "command_activate(entity)", EntityRef(m_root));
    m_kit->Step(0.0f);
  }
  // Active, its first directions taken, steering tuned to be seen.
  void Steering(int32_t type = 0) {
    Activate(type);
    m_kit->Step(1.0f);
    m_kit->Step(0.0f);
    P(kIsHeadingEnabled) = true;
    P(kMaxHeading) = 0.5f;
    P(kMaxPitch) = 0.5f;
    P(kMass) = 1.0f;
    P(kMaxForce) = 20.0f;
    P(kMaxAcceleration) = 20.0f;
    P(kMaxSpeed) = 20.0f;
    P(kSlowingDistance) = 0.1f;
    // With 5 here, a target behind at a distance of about 8 is given up and one at about 4 is
    // still followed.
    P(kDistanceWhenToStopLookingWhenBehind) = 5.0f;
  }
  // Forced by default, because without force the control does nothing unless the head's controller
  // has set m_tupdated. Most tests here do not drive that controller.
  void Update(bool force = true, bool show = true) {
    Kit().SendValues(m_hc, "command_update_head_ctrl(truth,truth)", force, show);
  }
  // Reads the script's own working value: the wanted angle minus the current one from the last
  // steering calculation. With a wanted angle of 0 and a heading of 0.3 it is -0.3. It keeps its
  // old value when no steering runs, which the tests use by planting 99 in it.
  float Distance() { return Get<float>(m_hc, "nDistance"); }
  // Checks the direction left in vDir by the last update. It is not normalised, so the expected
  // vectors are full offsets from the eye to the target.
  void ExpectDir(const Vector& expected) {
    const Vector dir = Get<Vector>(m_hc, "vDir");
    EXPECT_NEAR(expected.x, dir.x, 1e-5f);
    EXPECT_NEAR(expected.y, dir.y, 1e-5f);
    EXPECT_NEAR(expected.z, dir.z, 1e-5f);
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_fragment = nullptr;
  Entity* m_body = nullptr;
  Entity* m_hc = nullptr;
  Entity* m_attach = nullptr;
  Entity* m_head = nullptr;
  Entity* m_headControl = nullptr;
  Entity* m_bodyControl = nullptr;
  Entity* m_root = nullptr;
  Entity* m_def = nullptr;
  Entity* m_logic = nullptr;
  Entity* m_state = nullptr;
  Entity* m_physics = nullptr;
};

// The expected registration of module 165, which RegistrationMatchesTheTable compares with the
// real one. Names, types, default texts and editor strings are matched as written, so a changed
// declaration in the module needs the same change here.
REGISTRATION_TABLE(165) {
  // A null third column means that no default text is registered. Of the few defaults given, the
  // eye height of 1.6 matters most to the tests below: it is the height that look-at directions
  // are measured from.
  const std::vector<ExpectedProperty> properties = {
      {"_eCharacterRoot", "Entity", nullptr, nullptr, 3},
      {"_eCharacterVisual", "Entity", nullptr, nullptr, 3},
      {"_eHeadAttach", "Entity", nullptr, nullptr, 3},
      {"_eAnimationCtrl", "Entity", nullptr, nullptr, 3},
      {"_tUseSimpleCalc", "truth", "false", "control=truth|caption=Use simple calc|category=General", 3},
      {"_tIsHeadingEnabled", "truth", nullptr, "control=truth|caption=Allow heading ctrl|category=Heading", 3},
      {"_nMaxHeading", "number", nullptr, "control=slider|min=0.0|max=1.57|caption=Max heading [rad]|category=Heading", 3},
      {"_CurrentHeadingData", "SimData", nullptr, nullptr, 3},
      {"_tIsPitchEnabled", "truth", nullptr, "control=truth|caption=Allow pitch ctrl|category=Pitch", 3},
      {"_nMaxPitch", "number", nullptr, "control=slider|min=0.0|max=1.57|caption=Max pitch [rad]|category=Pitch", 3},
      {"_CurrentPitchData", "SimData", nullptr, nullptr, 3},
      {"_nDistanceWhenToStopLookingWhenBehind", "number", nullptr,
       "control=slider|min=0.0|max=30.0|caption=DistanceWhenToStopLookingWhenBehind [m]|category=Misc", 3},
      {"_vChestDirModelSpace", "vector", nullptr, nullptr, 3},
      {"_vHeadDirModelSpace", "vector", nullptr, nullptr, 3},
      {"_nCurrentMinHeading", "number", nullptr, nullptr, 3},
      {"_nCurrentMaxHeading", "number", nullptr, nullptr, 3},
      {"_nMass", "number", nullptr, "control=slider|min=0.1|max=10.0|caption=Mass [kg]|category=Simulation data", 3},
      {"_nMaxForce", "number", nullptr, "control=slider|min=0.0|max=20.0|caption=Max Force [kg*rad/s^2]|category=Simulation data", 3},
      {"_nMaxAcceleration", "number", nullptr,
       "control=slider|min=0.0|max=20.0|caption=Max Acceleration [rad/s^2]|category=Simulation data", 3},
      {"_nMaxSpeed", "number", nullptr, "control=slider|min=0.0|max=20.0|caption=Max speed [rad/s]|category=Simulation data", 3},
      {"_nSlowingDistance", "number", nullptr,
       "control=slider|min=0.0|max=20.0|caption=SlowingDistance [rad]|category=Simulation data", 3},
      {"_eHeadCharacter", "Entity", nullptr, "control=entityref|caption=Head character", 3},
      {"_eHeadAnimBlendSource", "Entity", nullptr, "control=entityref|caption=Head anim blend source", 3},
      {"_LookAt", "LookAtData", nullptr, nullptr, 3},
      {"_nEyeHeight", "number", "1.600000", nullptr, 3},
      {"_tDebugRender", "truth", nullptr, "control=truth|caption=DebugRender|category=Debug", 3},
      {"_tUseDebugLookAt", "truth", nullptr, "control=truth|caption=Look at 'LookAtTarget'|category=Debug", 3},
      {"_DebugLookAtTarget", "Entity", nullptr, nullptr, 3, 0x3EB1CA2Fu},
      {"vDir", "vector", nullptr, nullptr, 3},
      {"nDistance", "number", nullptr, nullptr, 3},
      {"nRampedSpeed", "number", nullptr, nullptr, 3},
      {"nClippedSpeed", "number", nullptr, nullptr, 3},
      {"nSteering", "number", nullptr, nullptr, 3},
      {"nTimepassed", "number", nullptr, nullptr, 3},
      {"_iBoneMapList", "list(integer)", nullptr, nullptr, 3, 0x0C365944u},
      {"_iIndex1", "integer", nullptr, nullptr, 3},
      {"_iIndex2", "integer", nullptr, nullptr, 3},
      {"_vPosition1", "vector", nullptr, nullptr, 3},
      {"_vPosition2", "vector", nullptr, nullptr, 3},
      {"_qOrient1", "quaternion", nullptr, nullptr, 3},
      {"_qOrient2", "quaternion", nullptr, nullptr, 3},
      {"_tApplyStoredPose", "truth", "false", nullptr, 3, 0x8DA41B68u},
      {"_iModelIndex", "integer", "-1", nullptr, 3},
  };
  // Shared by UpdateHeading and UpdatePitch, which take the same parameters.
  const std::vector<std::string> lookAt = {"vLookAtPos:vector", "elapsedTime:number", "tIsValid:truth"};
  // The last number of a handler row is the place in this list of the block it belongs to, counted
  // from 0: StateInactive is entry 8 and StateActive entry 11. Adding a row above them shifts both
  // numbers. command_update_head_ctrl appears once under each state, so the state decides which
  // handler runs.
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}},
      {"command_look_at_pivotnode(ePivotNode:entity,nDuration:number)", EXPECT_HANDLER, 3, {"ePivotNode:Entity", "nDuration:number"}, 0},
      {"command_set_character_model_id(iIndex:integer)", EXPECT_HANDLER, 3, {"iIndex:integer"}, 0},
      {"command_look_at_pos(vPos:vector,nDuration:number)", EXPECT_HANDLER, 3, {"vPos:vector", "nDuration:number"}, 0},
      {"command_get_animation_ctrl", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0},
      {"command_get_head_character", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0},
      {"command_set_anims", EXPECT_HANDLER, 3, {}, 0},
      {"command_init", EXPECT_HANDLER, 3, {}, 0},
      {"StateInactive", EXPECT_STATE, 1,
       {"ichartype:integer", "eheadmodelcollection:Entity", "eheadrefmodel:Entity", "vspine2worldpos:vector", "imodifier:integer"}},
      {"command_activate(eCharacterRoot:entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity"}, 8},
      {"command_update_head_ctrl(tForceSetPosition:truth,tShow:truth)", EXPECT_HANDLER, 3, {"tForceSetPosition:truth", "tShow:truth"}, 8},
      {"StateActive", EXPECT_STATE, 1,
       {"edebugtarget:Entity", "tisvalid:truth", "vlookatpos:vector", "etarget:Entity", "qlocalorient:quaternion"}},
      {"command_deactivate", EXPECT_HANDLER, 3, {}, 11},
      {"command_update_head_ctrl(tForceSetPosition:truth,tShow:truth)", EXPECT_HANDLER, 3, {"tForceSetPosition:truth", "tShow:truth"}, 11},
      {"HeadCharacterUpdate", EXPECT_FUNCTION, 1, {}},
      {"UpdateHeadBone", EXPECT_FUNCTION, 1, {"iSourceIndex:integer", "iTargetIndex:integer"}},
      {"UpdateHeadAndChestDirections", EXPECT_FUNCTION, 1, {}},
      {"UpdateMinMaxHeading", EXPECT_FUNCTION, 1, {}},
      {"UpdateHeading", EXPECT_FUNCTION, 1, lookAt},
      {"UpdatePitch", EXPECT_FUNCTION, 1, lookAt},
      {"ApplySteeringForce", EXPECT_FUNCTION, 1, {"data:SimData", "inputforce:number", "elapsedtime:number"}},
      {"ToPitch", EXPECT_FUNCTION, 1, {"vDir:vector", "<return>:number"}},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
      {"Init", EXPECT_FUNCTION, 1, {}},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
      {"command_terminate", EXPECT_HANDLER, 3, {}, 0},
  };
  return {{"CharacterHeadCtrl", 165, "Node", nullptr, false, false}, properties, members};
}

TEST_F(CharacterHeadCtrlTest, RegistrationMatchesTheTable) {
  // The check returns one line per difference, so comparing with an empty list makes a failure
  // print what differs.
  EXPECT_EQ(Lines(), CheckRegisteredModule(165));
}

// Init finds the head two levels up and the attacher beside it, and takes
// over the head's frame update and its controller's script.
TEST_F(CharacterHeadCtrlTest, InitFindsTheHeadItsControllerAndTheAttacher) {
  EXPECT_EQ(m_head, Ref(m_hc, "_eHeadCharacter"));
  EXPECT_EQ(m_attach, Ref(m_hc, "_eHeadAttach"));
  EXPECT_EQ(m_headControl, Ref(m_hc, "_eAnimationCtrl"));
  // The head control sends FrameUpdate to the head itself, as the bone copying test shows, so the
  // head must not run its own as well.
  EXPECT_FALSE(Get<bool>(m_head, "runFrameUpdate"));
  EXPECT_FALSE(Get<bool>(m_headControl, "runScript"));
  // A look-at is over once the level clock has reached its end time, so -1 means that none is
  // active from the start.
  EXPECT_FLOAT_EQ(-1.0f, P(kLookAt).Get().nEndTime());
  EXPECT_EQ("StateInactive", Block());
  // The reply of a message sent by its signature text is written into this buffer, which both
  // queries reuse.
  ValueCell cells[2] = {};
  Kit().Send(m_hc, "command_get_head_character:entity", cells);
  EXPECT_EQ(m_head, GetCellPointer(cells));
  Kit().Send(m_hc, "command_get_animation_ctrl:entity", cells);
  EXPECT_EQ(m_headControl, GetCellPointer(cells));
}

// Activation carries the head on Spine2, placed at that bone with the
// body's orientation turned a quarter about y; type 1 maps seven head
// slots, every other type three; type 25 keeps the head's model settings.
TEST_F(CharacterHeadCtrlTest, ActivationPlacesTheHeadAndMapsItsBones) {
  Entity* heads = Make("CharacterModelCollection", "heads");
  Entity* chosen = Make("CharacterHeadModel", "chosen head", "Character", CastToNodeClass(heads));
  // The same id is sent with command_set_character_model_id below. Activation goes from the
  // definition's override collection to its head collection and picks the model with this type,
  // which is seen as "copy chosen head".
  Set(chosen, "m_iHeadModelType", 4);
  Kit().Send(heads, "initialize_local");
  Entity* collection = Make("CharacterModelCollection", "collection");
  Set(collection, "_eHeadModelCollection", heads);
  Set(m_def, "m_eoverridemodelcollection", collection);
  Kit().SendValues(m_hc, "command_set_character_model_id(integer)", 4);
  // A tilt of 0.6 rad about x, written with its half angle. It does not commute with the quarter
  // turn about y, so the orientation check below fails if the two are multiplied in the wrong
  // order.
  const Quat bodyOrient(std::sin(0.3f), 0.0f, 0.0f, std::cos(0.3f));
  Set(m_body, "worldPos", Vector(2, 0, 0));
  Set(m_body, "worldOrient", bodyOrient);
  const struct {
    int32_t type;
    std::vector<int32_t> map;
    Lines copies;
  } cases[] = {{1, {0, 1, 2, 4, 5, 6, 7}, {"copy chosen head"}}, {0, {0, 1, 2}, {"copy chosen head"}}, {25, {0, 1, 2}, {}}};
  for (const auto& c : cases) {
    // Cleared ahead of command_init, so the comparison also shows that neither initialising nor
    // activating writes a bone.
    Calls().clear();
    Kit().Send(m_hc, "command_init");
    m_kit->Step(0.0f);
    Activate(c.type);
    EXPECT_EQ("StateActive", Block()) << c.type;
    EXPECT_EQ(c.map, BoneMap()) << c.type;
    EXPECT_EQ(c.copies, Calls()) << c.type;
    EXPECT_EQ(m_attach, Ref(m_head, "transformParent")) << c.type;
    EXPECT_EQ(kSpine2, Get<int32_t>(m_attach, "attachedBone")) << c.type;
    ValueCell cells[6] = {};
    // The first three cells take the reply and the next three hold the argument, Spine2's place in
    // the body. The body's 0.6 rad tilt brings its height from 1.2 down to about 0.99 and swings
    // it about 0.68 along z, with x at 2.
    SetCellVector(cells + 3, Vector(0, 1.2f, 0));
    Kit().Send(m_body, "converttoworldspace(vector):vector", cells);
    const Vector spine2 = GetCellVector(cells);
    const Vector placed = Get<Vector>(m_head, "worldPos");
    EXPECT_NEAR(spine2.x, placed.x, 1e-5f);
    EXPECT_NEAR(spine2.y, placed.y, 1e-5f);
    EXPECT_NEAR(spine2.z, placed.z, 1e-5f);
    // 0.7853982 is half of a quarter turn, as a quaternion takes the half angle.
    const Quat turned = bodyOrient * Quat(0.0f, std::sin(0.7853982f), 0.0f, std::cos(0.7853982f));
    const Quat orient = Get<Quat>(m_head, "worldOrient");
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1.
    EXPECT_NEAR(1.0f, std::fabs(turned.Dot(orient)), 1e-5f) << c.type;
    // Brings the control back to StateInactive, where the next case can activate it again, and
    // checks that the character root was let go.
    Kit().Send(m_hc, "command_deactivate");
    m_kit->Step(0.0f);
    EXPECT_EQ("StateInactive", Block());
    EXPECT_EQ(nullptr, Ref(m_hc, "_eCharacterRoot"));
  }
  // command_init set the head enabled; without a head, activation only changes state.
  EXPECT_TRUE(Get<bool>(m_head, "enabled"));
}

// Every update copies head and neck (and for type 1 clavicles and twists)
// from the body; after command_set_anims the stored head and neck pose is
// re-applied every frame; termination empties the map and ends the task.
TEST_F(CharacterHeadCtrlTest, BonesAreCopiedAndTheStoredPoseIsReapplied) {
  Activate(1);
  Calls().clear();
  // Not forced this time: the controller's own update flag alone has to be enough to make the copy
  // happen.
  Set(m_headControl, "m_tupdated", true);
  Update(false, false);
  // The frame update comes first, so the copied bones overwrite whatever it posed. Slot 2 is in
  // the bone map yet gets no write. Slots 4 to 7 read bones 119, 121, 120 and 122: the body's
  // order is not the head's.
  EXPECT_EQ((Lines{"frame update", "set 0 (100,1,2) 10", "set 1 (101,1,2) 10.1", "set 4 (119,1,2) 11.9", "set 5 (121,1,2) 12.1",
                   "set 6 (120,1,2) 12", "set 7 (122,1,2) 12.2"}),
            Calls());
  // An update the controller did not make, not forced: nothing at all.
  Set(m_headControl, "m_tupdated", false);
  Calls().clear();
  Update(false, true);
  EXPECT_EQ(Lines(), Calls());
  Calls().clear();
  Kit().Send(m_hc, "command_set_anims");
  // Even for type 1, with seven slots mapped, the stored pose covers just the head and the neck.
  EXPECT_EQ((Lines{"frame update", "set 0 (100,1,2) 10", "set 1 (101,1,2) 10.1"}), Calls());
  EXPECT_TRUE(P(kApplyStoredPose).Get());
  Calls().clear();
  m_kit->Step(1.0f);  // the first second's wait ends: the first application
  m_kit->Step(0.1f);
  m_kit->Step(0.1f);
  const Lines pose = {"set 0 (100,1,2) 10", "set 1 (101,1,2) 10.1"};
  // Three steps give three applications of the pose, with no frame update and no clavicles or
  // twists among them.
  EXPECT_EQ((Lines{pose[0], pose[1], pose[0], pose[1], pose[0], pose[1]}), Calls());
  Kit().Send(m_hc, "command_terminate");
  // The map and the task are checked after one more step. The reference to the head is kept
  // through termination.
  m_kit->Step(0.1f);
  EXPECT_TRUE(BoneMap().empty());
  EXPECT_EQ(nullptr, Kit().GetTask(m_hc));
  EXPECT_EQ(m_head, Ref(m_hc, "_eHeadCharacter"));
}

// With a head but no bone map yet there is no pose to take: the flag
// alone is set, no bone is read or written.
TEST_F(CharacterHeadCtrlTest, SetAnimsWithAnEmptyBoneMapOnlySetsTheFlag) {
  Calls().clear();
  Kit().Send(m_hc, "command_set_anims");
  EXPECT_EQ(Lines(), Calls());
  EXPECT_TRUE(P(kApplyStoredPose).Get());
  // Still 0, since no body bone was looked up: a lookup in the double would have left an id of 100
  // or more.
  EXPECT_EQ(0, Get<int32_t>(m_hc, "_iIndex1"));
}

// A look-at lasts until the level clock reaches its end time; at equality
// it is over: the node is dropped, the position kept, and the attack
// target (else the latest attacker) is looked at from the eye height.
TEST_F(CharacterHeadCtrlTest, ALookAtExpiresAtItsEndTimeAndTheTargetsFollow) {
  Steering();
  Entity* pivot = m_kit->MakeNode("PivotNode", "pivot");
  Set(pivot, "worldPos", Vector(3, 2, 1));
  Kit().SendValues(m_hc, "command_look_at_pivotnode(entity,number)", EntityRef(pivot), 2.0f);
  Update();
  // The pivot at (3, 2, 1) seen from the eye at (0, 1.6, 0) gives (3, 0.4, 1). The position used
  // next lies exactly at eye height, so its y becomes 0.
  ExpectDir(Vector(3, 0.4f, 1));
  Kit().SendValues(m_hc, "command_look_at_pos(vector,number)", Vector(5, 1.6f, 0), 2.0f);
  Update();
  ExpectDir(Vector(5, 0, 0));
  Kit().SendValues(m_hc, "command_look_at_pivotnode(entity,number)", EntityRef(pivot), 2.0f);
  // Moves the clock by exactly the look-at's duration of 2, to test the case of equality.
  AdvanceWorldLibClocks(0.0f, 2.0f);
  Entity* attacker = m_kit->MakeNode("PivotNode", "attacker");
  Set(attacker, "worldPos", Vector(-4, 0, 0));
  // Goes in first so that the list has an older entry, which must lose to the one appended after
  // it.
  Get<ScriptList<EntityRef>>(m_root, "m_eAttackerList").PushBack(EntityRef(m_kit->MakeNode("PivotNode", "earlier")));
  Get<ScriptList<EntityRef>>(m_root, "m_eAttackerList").PushBack(EntityRef(attacker));
  Update();
  EXPECT_EQ(nullptr, P(kLookAt).Get().ePivotNode().Get().Get());
  // The look-at by node has not left the earlier position (5, 1.6, 0) behind.
  EXPECT_EQ(Vector(0, 0, 0), static_cast<Vector>(P(kLookAt).Get().vPos()));
  // An attacker standing at height 0 gives a level direction. The 1.6 of eye height leaves no y
  // offset here, unlike the pivot node above, whose height of 2 gave 0.4.
  ExpectDir(Vector(-4, 0, 0));
  Entity* target = m_kit->MakeNode("PivotNode", "target");
  Set(target, "worldPos", Vector(0, 0, 7));
  // Both attackers are still in the list, so the next direction shows that the attack target goes
  // first.
  Set(m_root, "m_eAttackTarget", target);
  Update();
  ExpectDir(Vector(0, 0, 7));
  // A look-at by position keeps its position once over.
  Kit().SendValues(m_hc, "command_look_at_pos(vector,number)", Vector(5, 1.6f, 0), 0.0f);
  // A duration of 0 puts the end time at the current clock, so this look-at is already over at its
  // first update and the attack target is used.
  Update();
  EXPECT_EQ(Vector(5, 1.6f, 0), static_cast<Vector>(P(kLookAt).Get().vPos()));
  ExpectDir(Vector(0, 0, 7));
}

// A denied head control (state flag or capsule veto) or nothing to look at
// relaxes the heading to 0 and stops once it is within 0.01 of it.
TEST_F(CharacterHeadCtrlTest, WithoutAValidTargetTheHeadRelaxes) {
  Steering();
  // Each row takes away one condition and leaves the other two in place, so each is shown to be
  // enough by itself.
  const struct {
    const char* what;
    bool stateAllows;
    bool physicsAllows;
    bool target;
  } cases[] = {{"state", false, true, true}, {"capsule", true, false, true}, {"no target", true, true, false}};
  for (const auto& c : cases) {
    Set(m_state, "m_tAllowHeadCtrl", c.stateAllows);
    Set(m_physics, "auxDoublePhysicsAllows", c.physicsAllows);
    // The attacker list is empty in this test, so a null attack target leaves nothing to look at.
    Set(m_root, "m_eAttackTarget", c.target ? m_kit->MakeNode("PivotNode", "t") : nullptr);
    Heading().nAngle() = 0.3f;
    Heading().nSpeed() = 0.0f;
    Update();
    EXPECT_FLOAT_EQ(-0.3f, Distance()) << c.what;
    Heading().nAngle() = 0.005f;
    // 99 is a value the steering could not produce here. If it is still there after the update,
    // and the angle is still 0.005, no steering was calculated.
    Set(m_hc, "nDistance", 99.0f);
    Update();
    EXPECT_FLOAT_EQ(99.0f, Distance()) << c.what;
    EXPECT_FLOAT_EQ(0.005f, Heading().nAngle()) << c.what;
  }
}

// One frame of 0.2 s steps the point mass by 0.07 s; each of the three
// limits (force, acceleration, speed) holds in its turn; the simple
// calculation moves the full 0.2 s x max speed.
TEST_F(CharacterHeadCtrlTest, TheSteeringIsOneClampedSemiImplicitEulerStep) {
  Steering();
  Entity* target = m_kit->MakeNode("PivotNode", "target");
  Set(target, "worldPos", Vector(10, 0, 0));
  Set(m_root, "m_eAttackTarget", target);
  // Speeds after one step of 0.07 s from rest. Force: 1 / 1 x 0.07 = 0.07. Acceleration: the force
  // limit would allow 20 x 0.07 = 1.4, but a limit of 2 leaves 0.14. Speed: the acceleration limit
  // would allow up to 1.4, and the speed limit cuts it to 0.5.
  const struct {
    const char* limit;
    float force, mass, acceleration, speed;
    float expectedSpeed;
  } cases[] = {{"force", 1.0f, 1.0f, 20.0f, 20.0f, 0.07f},
               {"acceleration", 20.0f, 1.0f, 2.0f, 20.0f, 0.14f},
               {"speed", 20.0f, 0.1f, 20.0f, 0.5f, 0.5f}};
  for (const auto& c : cases) {
    P(kMaxForce) = c.force;
    P(kMass) = c.mass;
    P(kMaxAcceleration) = c.acceleration;
    P(kMaxSpeed) = c.speed;
    // Angle and speed carry over between updates, so each case has to start from rest at 0.
    Heading().nAngle() = 0.0f;
    Heading().nSpeed() = 0.0f;
    m_kit->Step(0.2f);
    Update();
    EXPECT_FLOAT_EQ(0.07f, Get<float>(m_hc, "nTimepassed")) << c.limit;
    // The target lies to one side at a quarter turn. The test takes the turning direction from the
    // distance and checks sizes against it, so it does not fix which side counts as positive.
    const float sign = Distance() < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(0.5f, std::fabs(Distance()), 1e-5f) << c.limit;  // the wanted heading at the limit
    EXPECT_NEAR(sign * c.expectedSpeed, Heading().nSpeed(), 1e-5f) << c.limit;
    // The angle moves by the speed just calculated, not by the one before: 0.07 x 0.07 = 0.0049 in
    // the first case. Using the old speed of 0 would leave the head where it was.
    EXPECT_NEAR(sign * c.expectedSpeed * 0.07f, Heading().nAngle(), 1e-6f) << c.limit;
    // The steered heading is handed to the body's animation control, not to the head's.
    EXPECT_FLOAT_EQ(Heading().nAngle(), characterrootdoubles::AnimationValue(m_bodyControl, kHeadAngleToTarget)) << c.limit;
  }
  // The simple way has no 0.07 s cap: a speed of 1 over the whole 0.2 s gives 0.2, still short of
  // the 0.5 limit.
  P(kUseSimpleCalc) = true;
  P(kMaxSpeed) = 1.0f;
  Heading().nAngle() = 0.0f;
  m_kit->Step(0.2f);
  Update();
  EXPECT_NEAR(0.2f, std::fabs(Heading().nAngle()), 1e-5f);
}

// A head facing that flattens to 0.7 or shorter in the world wants heading
// 0 and steers on even near 0; a target behind the chest and beyond the
// distance wants 0 too but stops within 0.01 of it.
TEST_F(CharacterHeadCtrlTest, AShortHeadFacingOrAFarTargetBehindWantsHeadingZero) {
  Steering();
  Entity* target = m_kit->MakeNode("PivotNode", "target");
  Set(m_root, "m_eAttackTarget", target);
  // In the first case the body is tilted by 0.9 rad, so the facing flattens to cos 0.9, about
  // 0.62, which is below 0.7. In the second the chest faces -z and the target sits at z = 8,
  // behind it and beyond the distance of 5.
  const struct {
    const char* what;
    Quat bodyOrient;
    Vector target;
    bool stopsNearZero;
  } cases[] = {{"facing 0.7 long", Quat(std::sin(0.45f), 0.0f, 0.0f, std::cos(0.45f)), Vector(3, 1.6f, -3), false},
               {"behind, far", Quat(), Vector(0.5f, 1.6f, 8), true}};
  for (const auto& c : cases) {
    Set(m_body, "worldOrient", c.bodyOrient);
    Set(target, "worldPos", c.target);
    Heading().nAngle() = 0.3f;
    Heading().nSpeed() = 0.0f;
    Update();
    EXPECT_NEAR(-0.3f, Distance(), 1e-6f) << c.what;
    Heading().nAngle() = 0.005f;
    Set(m_hc, "nDistance", 99.0f);
    Update();
    // Both cases want heading 0 but differ near it: the short facing still steers and leaves 0 -
    // 0.005, while the target behind leaves the planted 99 alone.
    EXPECT_FLOAT_EQ(c.stopsNearZero ? 99.0f : -0.005f, Distance()) << c.what;
  }
  // Behind but within the distance: still looked at.
  Set(m_body, "worldOrient", Quat());
  Set(target, "worldPos", Vector(0.5f, 1.6f, 4));
  // With the angle at 0, a distance of 0 would mean that heading 0 was wanted. Any other value
  // shows that the target, now about 4 away, is followed.
  Heading().nAngle() = 0.0f;
  Update();
  EXPECT_NE(0.0f, Distance());
}

// When the wrapped lower limit lies above the upper one, every clamp gives
// the upper one.
TEST_F(CharacterHeadCtrlTest, CrossedLimitsGiveTheUpperOne) {
  // Head facing a quarter turn from the chest: the limits sit around ±π/2.
  Set(m_body, "bodyDoubleHeadOrient", Quat(0.0f, std::sin(kPi / 4), 0.0f, std::cos(kPi / 4)));
  // The head orientation has to be set before this call, because the facings are taken inside it.
  Steering();
  P(kMaxHeading) = 1.57f;
  Entity* target = m_kit->MakeNode("PivotNode", "target");
  Set(target, "worldPos", Vector(0, 1.6f, -5));
  Set(m_root, "m_eAttackTarget", target);
  const Vector head = Get<Vector>(m_hc, "_vHeadDirModelSpace");
  // A precondition of the test: the head must really face along x, otherwise the limits would not
  // sit near the quarter turn and nothing would wrap.
  ASSERT_NEAR(1.0f, std::fabs(head.x), 1e-5f);
  // A start angle that pushes the upper limit past π.
  Heading().nAngle() = head.x > 0.0f ? 0.1f : -0.1f;
  Update();
  const float lo = Get<float>(m_hc, "_nCurrentMinHeading");
  const float hi = Get<float>(m_hc, "_nCurrentMaxHeading");
  // Confirms that the limits really crossed; with limits in normal order the next check would not
  // test the case.
  ASSERT_GT(lo, hi);
  EXPECT_FLOAT_EQ(hi, Heading().nAngle());
}

// Pitch: a target straight above wants π/2 before the limits; the steered
// pitch is held within _nMaxHeading (not _nMaxPitch), kept as tuned.
TEST_F(CharacterHeadCtrlTest, PitchLooksStraightUpAndIsHeldByTheHeadingLimit) {
  Steering();
  // Heading and pitch steering leave their results in the same working values, so heading is
  // switched off to make Distance() speak for pitch alone.
  P(kIsHeadingEnabled) = false;
  P(kIsPitchEnabled) = true;
  // Above π/2, so the wanted pitch is not cut and shows in full as the distance. The small heading
  // limit next is the one that has to hold: a step of 0.07 s at acceleration 20 can move up to
  // 0.098, past 0.05.
  P(kMaxPitch) = 2.0f;
  P(kMaxHeading) = 0.05f;
  Entity* target = m_kit->MakeNode("PivotNode", "target");
  Set(target, "worldPos", Vector(0, 5, 0));
  Set(m_root, "m_eAttackTarget", target);
  m_kit->Step(0.1f);
  Update();
  EXPECT_NEAR(kPi / 2, Distance(), 1e-5f);
  EXPECT_FLOAT_EQ(0.05f, Pitch().nAngle());
  EXPECT_FLOAT_EQ(0.05f, characterrootdoubles::AnimationValue(m_bodyControl, kHeadVerticalAngleToTarget));
  Set(target, "worldPos", Vector(0, -5, 0));
  // Clears what the upward case left behind, as its speed would otherwise work against the
  // downward step.
  Pitch().nAngle() = 0.0f;
  Pitch().nSpeed() = 0.0f;
  m_kit->Step(0.1f);
  Update();
  EXPECT_NEAR(-kPi / 2, Distance(), 1e-5f);
  EXPECT_FLOAT_EQ(-0.05f, Pitch().nAngle());
}

// The head and chest facings are taken once after the first second and
// then on the frames where session id + frame number is even.
TEST_F(CharacterHeadCtrlTest, DirectionsRefreshOnEvenSessionIdPlusFrame) {
  Activate(0);
  P(kIsHeadingEnabled) = true;
  // Half a second is not enough, so the direction must still be zero. The next half completes the
  // wait, and the zero-length step lets the waiting code carry on.
  m_kit->Step(0.5f);
  EXPECT_EQ(Vector(0, 0, 0), Get<Vector>(m_hc, "_vHeadDirModelSpace"));
  m_kit->Step(0.5f);
  m_kit->Step(0.0f);
  EXPECT_EQ(Vector(0, 0, -1), Get<Vector>(m_hc, "_vHeadDirModelSpace"));
  // Turns the head from -z to the x axis, so a z close to 0 means that the facing was taken anew
  // and a z of -1 that the old one still stands.
  Set(m_body, "bodyDoubleHeadOrient", Quat(0.0f, std::sin(kPi / 4), 0.0f, std::cos(kPi / 4)));
  const int32_t session = Get<int32_t>(m_root, "id");
  // The frame number goes up by one per step, so one of two frames in a row has an even sum. The
  // loop stops there, because on a later odd frame the already refreshed facing would still be in
  // place and the comparison would fail.
  for (int i = 0; i < 2; ++i) {
    m_kit->Step(0.1f);
    const bool even = (session + GetRealFrameCounter()) % 2 == 0;
    Update();
    EXPECT_EQ(even, std::fabs(Get<Vector>(m_hc, "_vHeadDirModelSpace").z) < 1e-5f) << i;
    if (even) break;
  }
}

}  // namespace characterheadctrltest
