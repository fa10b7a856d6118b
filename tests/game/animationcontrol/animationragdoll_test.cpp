// AnimationCtrl's ragdoll side over a real articulated body with recording
// D6 joints: the tables built when the model changes, the muscle
// orientations, the frame's blended muscles sent to the motors, kinematic
// bones (placed from the engine's Character's animated pose), the hand-over
// with its timed callbacks, the debug skeletons drawn on the scene root, the
// time stamp and the editor members.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/behavioranimation_qrx.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/task.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "kernel/assets/model/modelres.h"
#include "tests/support/characterfixture.h"
#include "tests/support/fakescene.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/textureassetkit.h"

namespace animationragdolltest {

std::vector<std::string>& Heard() {
  static std::vector<std::string> heard;
  return heard;
}
std::string Text(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}
std::string Text(const Vector& v) { return "(" + Text(v.x) + "," + Text(v.y) + "," + Text(v.z) + ")"; }

// The scene root of the tests: its script handler of AnnotateLine hides the
// native one and records each line.
struct AnnotatingScene : ScriptModule<AnnotatingScene> {};
constexpr ScriptMessage<void(Vector, Vector, float, int32_t)> kAnnotateLine{"AnnotateLine(vector,vector,number,integer)"};
struct SceneRoot : AnnotatingScene::Block<SceneRoot> {
  void OnAnnotateLine(Vector from, Vector to, float time, int32_t color) {
    Heard().push_back("line " + Text(from) + "-" + Text(to) + " " + Text(time) + " " + std::to_string(color));
  }
};
Script* RegisterAnnotatingScene(int index) {
  return RegisterScriptModule<AnnotatingScene>(ScriptModuleHeader("TestAnnotatingScene", index).Base("SceneNode"),
                                               {RootBlock<SceneRoot>(), On<&SceneRoot::OnAnnotateLine>(kAnnotateLine)});
}
const int kSceneIndex = 302;

// A controller type derived from AnimationCtrl that hears the ragdoll
// callback, which the base type leaves empty.
struct DerivedCtrl : ScriptModule<DerivedCtrl, AnimationCtrl> {};
struct DerivedRoot : DerivedCtrl::Block<DerivedRoot> {
  void OnRagdollCallback() { Heard().push_back("ragdoll control callback"); }
};
Script* RegisterDerivedCtrl(int index) {
  return RegisterScriptModule<DerivedCtrl>(
      ScriptModuleHeader("TestRagdollCtrl", index).Parent("AnimationCtrl"),
      {Override(RootBlock<DerivedRoot>()),
       Override(On<&DerivedRoot::OnRagdollCallback>(animationctrl::kTransferToRagdollControlCallback))});
}
const int kDerivedIndex = 305;

// A project behaviour that writes its own turn as every muscle's
// orientation, through the hook each element passes (the written one copies
// the controller's reference orientations, the same for every behaviour):
// so that behaviours of different pages ask for different targets.
struct TurningBehavior : ScriptModule<TurningBehavior, BehaviorAnimationVG> {};
const TurningBehavior::Property<Quat> kTurn{"testTurn:quaternion", nullptr, nullptr};
struct TurningFunctions : TurningBehavior::Functions<TurningFunctions> {
  void LocalUpdatePoseStructElement(int32_t i) {
    const ScriptList<RagdollMuscleStruct> muscles =
        PropertyOf(Property(behavioranimation::kAnimationCtrl).Get(), animationctrl::kBehaviorMuscleList);
    muscles[i].Get().qMuscleMotorOrientation() = Property(kTurn).Get();
  }
};
constexpr ScriptFunctionRef<&TurningFunctions::LocalUpdatePoseStructElement> kTurningUpdate{
    "LocalUpdatePoseStructElement(i:integer)"};
struct TurningRoot : TurningBehavior::Block<TurningRoot> {};
Script* RegisterTurningBehavior(int index) {
  return RegisterScriptModule<TurningBehavior>(
      ScriptModuleHeader("TestTurningBehavior", index).Base("Node").Parent("BehaviorAnimationVG"),
      {Override(Function(kTurningUpdate, kAccessPrivate))});
}
// After its parent's index (399): a type registers after the type it derives from.
const int kTurningIndex = 404;

// AnimationCtrl's member numbers.
enum Member {
  kTimeStamp = 8,
  kPostUpdate = 36,
  kTransferControl = 64,
  kMuscleAnim = 68,
  kMuscleRagdoll = 69,
};
const float kDt = 0.1f;
// The controller's properties registered by id.
const uint32_t kBoneIndexListId = 0xc4793812u;     // _iragdollboneindexlist
const uint32_t kActorIndexListId = 0x7f279fbdu;    // _iragdollactorindexlist
const uint32_t kBoneTypeListId = 0x6a2103d6u;      // _iragdollbonetypelist
const uint32_t kRagdollBoneListId = 0x58ab44aeu;   // m_ragdollbonelist
const uint32_t kBoneTypeNameListId = 0xaadc615eu;  // _sbonetypenamelist
const uint32_t kBlendedMuscleListId = 0x40183f9fu; // m_blendedmusclelist
const uint32_t kBonesPlacedId = 0x0046a14eu;       // _tragdollbonesplaced
const float kHalf = 0.70710678f;

Quat Rx90() { return Quat(kHalf, 0, 0, kHalf); }
Quat Ry90() { return Quat(0, kHalf, 0, kHalf); }
Quat Rz90() { return Quat(0, 0, kHalf, kHalf); }
// The same turn (q and -q are one rotation).
void ExpectTurn(const Quat& expected, const Quat& actual, const std::string& what) {
  const float dot = expected.x * actual.x + expected.y * actual.y + expected.z * actual.z + expected.w * actual.w;
  EXPECT_NEAR(1.0f, std::fabs(dot), 1e-4f) << what << ": (" << actual.x << "," << actual.y << "," << actual.z << ","
                                          << actual.w << ")";
}

class AnimationRagdollTest : public AnimationFixture {
public:
  const char* ControllerScript() const override { return "TestRagdollCtrl"; }
  void RegisterExtraModules() override {
    Heard().clear();
    RegisterCharacterType();
    Game().UsePhysicsNodeTypes();
    RegisterRecordingD6JointDouble();
    m_kit->OverrideModule(kSceneIndex, &RegisterAnnotatingScene);
    m_kit->OverrideModule(kDerivedIndex, &RegisterDerivedCtrl);
    m_kit->OverrideModule(kTurningIndex, &RegisterTurningBehavior);
  }
  void SetUp() override {
    AnimationFixture::SetUp();
    m_sceneRoot = m_kit->Make("TestAnnotatingScene", "scene root", "SceneNode");
    ASSERT_NE(nullptr, m_sceneRoot);
    m_scene.reset(new FakeScene());
    m_scene->m_root = CastToNodeClass(m_sceneRoot);
    m_character = MakeCharacter();
    ASSERT_NE(nullptr, m_character);
    // Actors Pelvis, R UpperArm, Tail (no bone, no bone type) and Head;
    // joints j0 (Pelvis to R UpperArm) and j1 (Pelvis to Head).
    m_body = Physics::CastToArticulatedBody(Kit().CreateNativeEntity("ArticulatedBody"));
    ASSERT_NE(nullptr, m_body);
    const struct {
      const char* name;
      int pivot;
    } actors[] = {{"Pelvis", 1}, {"R UpperArm", 2}, {"Tail", 7}, {"Head", 3}};
    for (const auto& a : actors) {
      Physics::RigidBody* actor = Physics::CastToRigidBody(Physics::RigidBody::s_type->CreateInstance(0));
      ASSERT_NE(nullptr, actor);
      actor->SetSceneIndex(Physics::kRigidScene);
      actor->SetUserID(a.pivot);
      actor->SetName(a.name);
      m_body->AddActor(actor);
      m_actors.push_back(actor);
    }
    for (int j = 0; j < 2; ++j) {
      Physics::D6Joint* joint = Physics::CastToD6Joint(Kit().CreateNativeEntity("RecordingD6Joint"));
      ASSERT_NE(nullptr, joint);
      joint->SetName(j == 0 ? "j0" : "j1");
      joint->SetParentIndex(0);
      joint->SetChildIndex(j == 0 ? 1 : 3);
      m_body->AddJoint(joint);
      m_joints.push_back(joint);
    }
    Set(m_character, "articulatedBody", static_cast<Entity*>(m_body));
    Set(m_ctrl, "_eCharacter", m_character);
    RecordedJointMotorCalls().clear();
    ASSERT_TRUE(Kit().Send(m_ctrl, "command_model_changed"));
  }
  // The Character node double.
  virtual void RegisterCharacterType() { Game().UseCharacterNodeDouble(); }
  // The character, its bones Root, Pelvis, R UpperArm and Head under Spine,
  // Spine under Pelvis (bone indices 0 to 4).
  virtual Entity* MakeCharacter() {
    SetCharacterNodeDoubleBones({"Root", "Pelvis", "R UpperArm", "Head", "Spine"});
    SetCharacterNodeDoubleBoneParents({-1, 0, 4, 4, 1});
    SetCharacterNodeDoubleBonePositions(
        {Vector(0, 0, 0), Vector(0, 1, 0), Vector(0.5f, 1.5f, 0), Vector(0, 2, 0), Vector(0, 1.5f, 0)});
    return m_kit->MakeNode("Character", "hero", m_kit->Scene());
  }
  void TearDown() override {
    if (m_body) Kit().DeleteEntity(m_body);
    UnregisterRecordingD6JointDouble();
    m_scene.reset();
    AnimationFixture::TearDown();
  }

  template <typename... A>
  void Call(Member member, ValueCell* cells, const A&... args) {
    Script* script = GetScriptHandle(276);
    WriteLibArgs(cells, args...);
    Task::CallFunction(nullptr, script->GetMember(member)->GetFunction(), cells, m_ctrl, script);
  }
  // A member with a quaternion result (its four cells first).
  Quat CallQuat(Member member, Entity* joint) {
    ValueCell cells[16] = {};
    WriteLibArgs(cells + 4, EntityRef(joint));
    Task::CallFunction(nullptr, GetScriptHandle(276)->GetMember(member)->GetFunction(), cells, m_ctrl,
                       GetScriptHandle(276));
    return GetCellQuat(cells);
  }
  // One frame: the clocks step, then the controller's post-update.
  void Frame() {
    Game().Step(kDt);
    RecordedJointMotorCalls().clear();
    ValueCell cells[4] = {};
    Call(kPostUpdate, cells);
  }
  // A main page of weight w with the behaviours.
  PageStruct BehaviorPage(float weight, float ease, const std::vector<Entity*>& behaviors) {
    AddPage(0, State("ragdoll state"));
    const ScriptList<PageStruct> pages = Bank(0).PageStructList();
    PageStruct page = pages[pages.Size() - 1];
    page.nWeight() = weight;
    page.nEaseInDuration() = ease;
    for (Entity* b : behaviors) {
      page.eBehaviorList().PushBack(EntityRef(b));
      page.nBehaviorMuscleBlendInTimerList().PushBack(0.0f);
      page.nBehaviorDelayTimerList().PushBack(0.0f);
      page.tBehaviorRagdollTypeList().PushBack(true);
    }
    return page;
  }
  // An activated copy, as the controller makes one for a page.
  Entity* Behavior(const char* name) {
    Entity* b = Node("TestTurningBehavior", name);
    Set(b, "runScript", false);
    Set(b, "testTurn", Quat(0, 0, 0, 1));
    Kit().SendValues(b, "command_activate(entity)", EntityRef(m_ctrl));
    return b;
  }
  // What a behaviour asks of every muscle: its turn, its powers (scaled per
  // joint) and the extra power's blend-in time.
  struct Muscles {
    Quat turn;
    float power, extra, blendIn;
    std::vector<float> jointScales;
  };
  void SetMuscles(Entity* b, const Muscles& m) {
    Set(b, "testTurn", m.turn);
    Set(b, "m_nDefaultMusclePower", m.power);
    Set(b, "m_nExtraMusclePower", m.extra);
    Set(b, "m_nmuscleblendintime", m.blendIn);
    for (size_t j = 0; j < m.jointScales.size(); ++j) {
      Set(b, ("m_nJointMusclePowerScale" + std::to_string(j)).c_str(), m.jointScales[j]);
    }
  }
  // How long the behaviour has ticked by its own clock: one frame's time per tick.
  float Ticked(Entity* b) { return Get<float>(b, "m_nCounter"); }
  std::vector<std::string> MotorCalls(const std::string& joint) {
    std::vector<std::string> calls;
    for (const std::string& c : RecordedJointMotorCalls()) {
      if (c.compare(0, joint.size() + 1, joint + " ") == 0) calls.push_back(c.substr(joint.size() + 1));
    }
    return calls;
  }
  // The controller's properties registered by id only.
  template <typename T>
  NamedPropertyRef<T> ById(uint32_t id) {
    return NamedPropertyRef<T>(m_ctrl, id, true);
  }
  std::vector<int32_t> Ints(const char* name) { return Items(Get<ScriptList<int32_t>>(m_ctrl, name)); }
  std::vector<int32_t> Ints(uint32_t id) { return Items(ById<ScriptList<int32_t>>(id).Get()); }
  static std::vector<int32_t> Items(const ScriptList<int32_t>& list) {
    std::vector<int32_t> items;
    for (int32_t i = 0; i < list.Size(); ++i) items.push_back(list[i]);
    return items;
  }
  EntityRef RagdollBone(int32_t flag) {
    ValueCell cells[8] = {};
    cells[1] = static_cast<ValueCell>(flag);
    Kit().Send(m_ctrl, "command_get_ragdoll_bone(integer):entity", cells);
    return CellTraits<EntityRef>::Read(cells);
  }

  NamedPropertyRef<bool> ShowAnimSkeleton() { return NamedPropertyRef<bool>(m_data, 0xcae88c28u, true); }

  std::unique_ptr<FakeScene> m_scene;
  Entity* m_sceneRoot = nullptr;
  Entity* m_character = nullptr;
  Physics::ArticulatedBody* m_body = nullptr;
  std::vector<Physics::RigidBody*> m_actors;
  std::vector<Physics::D6Joint*> m_joints;
};

// --- The tables.

TEST_F(AnimationRagdollTest, AModelChangeTiesEachActorToItsBoneAndTypeAndSetsUpTheMotors) {
  EXPECT_EQ(static_cast<Entity*>(m_body), Get<EntityRef>(m_ctrl, "_eragdoll").Get());
  EXPECT_EQ((std::vector<int32_t>{1, 2, -1, 3}), Ints(kBoneIndexListId));
  EXPECT_EQ((std::vector<int32_t>{0, 1, -1, 3}), Ints(kActorIndexListId));
  // PELVIS, R_UPPERARM, none (an actor matching no type keeps the list
  // parallel to the actors), HEAD.
  EXPECT_EQ((std::vector<int32_t>{32, 128, 0, 1}), Ints(kBoneTypeListId));
  const ScriptList<RagdollBoneStruct> bones = ById<ScriptList<RagdollBoneStruct>>(kRagdollBoneListId).Get();
  ASSERT_EQ(4, bones.Size());
  const char* names[] = {"Pelvis", "R UpperArm", "Tail", "Head"};
  const int32_t types[] = {32, 128, 0, 1};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(names[i], bones[i].Get().sBoneName().Get().CStr());
    EXPECT_EQ(types[i], bones[i].Get().iBoneType().Get());
    EXPECT_TRUE(bones[i].Get().tKinematicBone().Get());
  }
  const ScriptList<ScriptText> typeNames = ById<ScriptList<ScriptText>>(kBoneTypeNameListId).Get();
  ASSERT_EQ(24, typeNames.Size());
  EXPECT_STREQ("head", typeNames[0].Get().CStr());
  EXPECT_STREQ("r upperarm", typeNames[7].Get().CStr());
  EXPECT_STREQ("spine3", typeNames[20].Get().CStr());
  // Every joint's motors on, twist by orientation at power 0; one of each
  // muscle record and last-sent value per joint.
  for (const char* joint : {"j0", "j1"}) {
    EXPECT_EQ((std::vector<std::string>{"enableJointMotors true", "twistMotorType 1", "twistMotorPower 0"}),
              MotorCalls(joint));
  }
  for (uint32_t list : {0x67d7ad39u, 0x4e847340u, kBlendedMuscleListId, 0xde20787eu}) {
    EXPECT_EQ(2, ById<ScriptList<RagdollMuscleStruct>>(list).Get().Size()) << std::hex << list;
  }
  EXPECT_EQ(2, ById<ScriptList<float>>(0xab61ac74u).Get().Size());
  EXPECT_EQ(2, ById<ScriptList<Quat>>(0x928e86a6u).Get().Size());
}

TEST_F(AnimationRagdollTest, TheRagdollBoneOfAFlagIsItsActorAndAnUnknownFlagHasNone) {
  EXPECT_EQ(static_cast<Entity*>(m_actors[1]), RagdollBone(128).Get());
  EXPECT_EQ(static_cast<Entity*>(m_actors[3]), RagdollBone(1).Get());
  EXPECT_EQ(nullptr, RagdollBone(4096).Get());  // L_FOREARM: no actor
  EXPECT_EQ(nullptr, RagdollBone(0).Get());     // the unmatched actor's 0 is no flag
}

// (qp fp)^-1 (qc fc) with quat.h's product (a * b: a, then b).
TEST_F(AnimationRagdollTest, AMuscleOrientationIsTheTurnFromTheParentFrameToTheChildFrame) {
  const struct {
    const char* name;
    Quat qp, fp, qc, fc, expected;
  } cases[] = {
      {"the child bone turned", Quat(), Quat(), Rz90(), Quat(), Rz90()},
      {"the parent bone turned", Ry90(), Quat(), Quat(), Quat(), Quat(0, -kHalf, 0, kHalf)},
      {"frames that undo the bones", Ry90(), Rx90(), Ry90(), Rx90(), Quat()},
      // qp fp, not fp qp: the inverse of the parent frame alone remains.
      {"a parent frame on a turned bone", Ry90(), Rx90(), Ry90(), Quat(), Quat(-kHalf, 0, 0, kHalf)},
  };
  for (const auto& c : cases) {
    SetCharacterNodeDoubleBoneOrients({Quat(), c.qp, c.qc, Quat(), Quat()});
    m_joints[0]->SetParentSpaceOrient(c.fp);
    m_joints[0]->SetChildSpaceOrient(c.fc);
    ExpectTurn(c.expected, CallQuat(kMuscleAnim, m_joints[0]), std::string(c.name) + " (animation)");
    // The same from the ragdoll actors' world orientations.
    m_actors[0]->SetWorldPosAndOrient(Vector(0, 0, 0), c.qp);
    m_actors[1]->SetWorldPosAndOrient(Vector(0, 0, 0), c.qc);
    ExpectTurn(c.expected, CallQuat(kMuscleRagdoll, m_joints[0]), std::string(c.name) + " (ragdoll)");
  }
}

// --- The frame's muscles.

TEST_F(AnimationRagdollTest, BehavioursBlendByTheirPagesSharesAndTheMotorsHearOnlyChanges) {
  Entity* below = Behavior("below");
  Entity* above = Behavior("above");
  BehaviorPage(1.0f, 0.2f, {below});
  PageStruct top = BehaviorPage(0.6f, 0.2f, {above});
  Set(m_character, "ragdollBlendWeight", 0.5f);
  // Effective shares 0.4 (below) and 0.6 (top). below: power 1.25 and the
  // extra power 2 at a tenth of its 1 s blend-in, (1.25 + 0.2) x 0.4 = 0.58
  // on j0 and half that on j1 (its joint scale 0.5); above adds no power.
  SetMuscles(below, {Quat(0, 0, 0, 1), 1.25f, 2.0f, 1.0f, {1.0f, 0.5f}});
  SetMuscles(above, {Quat(1, 0, 0, 0), 0.0f, 0.0f, 0.0f, {}});
  Frame();
  // Each ticked once, by the frame's time.
  EXPECT_NEAR(kDt, Ticked(below), 1e-6f);
  EXPECT_NEAR(kDt, Ticked(above), 1e-6f);
  const std::vector<std::string> j0 = MotorCalls("j0");
  ASSERT_EQ(3u, j0.size());
  EXPECT_EQ("orientMotorPower 0.58", j0[1]);
  EXPECT_EQ("twistMotorPower 10", j0[2]);
  // 0.4 (0, 0, 0, 1) + 0.6 (1, 0, 0, 0), normalised.
  ExpectTurn(Quat(0.6f, 0, 0, 0.4f).GetNormalized(), m_joints[0]->GetOrientMotorTargetOrient(), "j0 target");
  EXPECT_NEAR(0.29f, m_joints[1]->GetOrientMotorPower(), 1e-5f);
  EXPECT_FLOAT_EQ(10.0f, m_joints[1]->GetTwistMotorPower());
  // The sums were sent and cleared.
  const ScriptList<RagdollMuscleStruct> blended = ById<ScriptList<RagdollMuscleStruct>>(kBlendedMuscleListId).Get();
  EXPECT_EQ(0.0f, blended[0].Get().nDefaultMuscleMotorPower().Get());

  // Power 0.4 x 1.5 + 0.6 x 4 = 3: orientation 3, twist 30; the unchanged
  // target is not sent.
  SetMuscles(below, {Quat(0, 0, 0, 1), 1.5f, 0.0f, 0.0f, {}});
  SetMuscles(above, {Quat(1, 0, 0, 0), 4.0f, 0.0f, 0.0f, {}});
  Frame();
  EXPECT_NEAR(2 * kDt, Ticked(below), 1e-6f);
  EXPECT_EQ((std::vector<std::string>{"orientMotorPower 3", "twistMotorPower 30"}), MotorCalls("j0"));
  // Nothing changed: no call at all.
  Frame();
  EXPECT_EQ(std::vector<std::string>(), RecordedJointMotorCalls());
  // The top page's weight changes the shares: the target moves.
  top.nWeight() = 1.0f;
  Frame();
  ExpectTurn(Quat(1, 0, 0, 0), m_joints[0]->GetOrientMotorTargetOrient(), "j0 target under a full top page");
}

// Sums that were not sent (the top page had no behaviours) do not carry
// into the next frame.
TEST_F(AnimationRagdollTest, SumsNotSentAreDroppedAtTheEndOfTheFrame) {
  Entity* below = Behavior("below");
  BehaviorPage(1.0f, 0.2f, {below});
  PageStruct top = BehaviorPage(0.5f, 0.2f, {});
  Set(m_character, "ragdollBlendWeight", 1.0f);
  SetMuscles(below, {Quat(0, 0, 0, 1), 2.0f, 0.0f, 0.0f, {}});
  Frame();
  EXPECT_EQ(std::vector<std::string>(), RecordedJointMotorCalls());
  Entity* above = Behavior("above");
  SetMuscles(above, {Quat(0, 0, 0, 1), 1.0f, 0.0f, 0.0f, {}});
  top.eBehaviorList().PushBack(EntityRef(above));
  top.nBehaviorMuscleBlendInTimerList().PushBack(0.0f);
  top.nBehaviorDelayTimerList().PushBack(0.0f);
  top.tBehaviorRagdollTypeList().PushBack(true);
  Frame();
  // 0.5 x 2 + 0.5 x 1, this frame's only.
  EXPECT_FLOAT_EQ(1.5f, m_joints[0]->GetOrientMotorPower());
  EXPECT_FLOAT_EQ(15.0f, m_joints[0]->GetTwistMotorPower());
}

TEST_F(AnimationRagdollTest, WithoutARagdollShareTheDelaysCountButNothingIsTickedOrSent) {
  Entity* b = Behavior("b");
  PageStruct page = BehaviorPage(1.0f, 0.2f, {b});
  SetMuscles(b, {Quat(0, 0, 0, 1), 3.0f, 0.0f, 0.0f, {}});
  // Every bone kinematic (a tick of the behaviour's selection -1 would free
  // them all).
  const ScriptList<RagdollBoneStruct> bones = ById<ScriptList<RagdollBoneStruct>>(kRagdollBoneListId).Get();
  for (int32_t i = 0; i < bones.Size(); ++i) bones[i].Get().tKinematicBone() = true;
  const float ticked = Ticked(b);
  Frame();
  Frame();
  EXPECT_NEAR(0.2f, page.nBehaviorDelayTimerList()[0].Get(), 1e-6f);
  EXPECT_EQ(0.0f, page.nBehaviorMuscleBlendInTimerList()[0].Get());
  // Not ticked: its clock did not count and the bones are as they were.
  EXPECT_EQ(ticked, Ticked(b));
  for (int32_t i = 0; i < bones.Size(); ++i) EXPECT_TRUE(bones[i].Get().tKinematicBone().Get()) << i;
  EXPECT_EQ(std::vector<std::string>(), RecordedJointMotorCalls());
  EXPECT_FALSE(ById<bool>(kBonesPlacedId).Get());
  // A state without transition tests stops the whole step, delays too.
  Set(page.eState().Get().Get(), "m_tNoTransitionTests", true);
  Frame();
  EXPECT_NEAR(0.2f, page.nBehaviorDelayTimerList()[0].Get(), 1e-6f);
}

// Kinematic bones on the engine's Character: its model's bones Pelvis,
// R UpperArm and Head (pivots 1 to 3), the arm and the head one unit up from
// the pelvis, the pelvis turned a quarter about z in the model's bind pose;
// the character's pose is the engine's animated pose of that model.
class AnimationKinematicBoneTest : public AnimationRagdollTest {
public:
  void RegisterCharacterType() override { Game().UseCharacterNodeType(); }
  Entity* MakeCharacter() override {
    m_assets.reset(new TextureAssetKit());
    m_ownsModelRes = ModelRes::s_type == nullptr;
    if (m_ownsModelRes) ModelRes::Register();
    CharacterModelRecipe recipe;
    recipe.path = "/models/ragdoll.model";
    recipe.boneNames = {"Pelvis", "R UpperArm", "Head"};
    recipe.boneParents = {-1, 0, 0};
    recipe.boneRotations = {Rz90()};
    recipe.collision = false;
    recipe.texture = false;
    if (!LoadCharacterModel(m_assets->Manager(), recipe, nullptr, nullptr)) return nullptr;
    Entity* character = m_kit->MakeNode("Character", "hero", m_kit->Scene());
    Set(character, "modelRes", ScriptText(recipe.path.c_str()));
    return character;
  }
  void TearDown() override {
    // The character owns the ragdoll it was given (its actors and joints go
    // with it); then the model, its type and the assets.
    if (m_character) Kit().DeleteEntity(m_character);
    m_character = nullptr;
    m_body = nullptr;
    if (m_assets) m_assets->Manager().DeleteAllAssets();
    if (m_ownsModelRes) ModelRes::Unregister();
    m_assets.reset();
    AnimationRagdollTest::TearDown();
  }
  // The engine's answer for a bone of the animated pose.
  Vector BonePos(int32_t bone) { return Ask<Vector>("GetBoneAnimModelPos(integer):vector", bone); }
  Quat BoneOrient(int32_t bone) { return Ask<Quat>("GetBoneAnimModelOrient(integer):quaternion", bone); }
  template <typename R>
  R Ask(const char* signature, int32_t bone) {
    ValueCell cells[8] = {};
    CellTraits<int32_t>::Write(cells + CellTraits<R>::kCells, bone);
    Kit().Send(m_character, signature, cells);
    return CellTraits<R>::Read(cells);
  }

  std::unique_ptr<TextureAssetKit> m_assets;
  bool m_ownsModelRes = false;
};

TEST_F(AnimationKinematicBoneTest, KinematicActorsFollowTheAnimatedBonesAndTheOthersAreSimulated) {
  EXPECT_EQ((std::vector<int32_t>{1, 2, -1, 3}), Ints(kBoneIndexListId));
  // The behaviour leaves only the head (type 1) to the simulation.
  Entity* b = Behavior("b");
  Set(b, "m_iSelectedBones", 1);
  BehaviorPage(1.0f, 0.2f, {b});
  Set(m_character, "ragdollBlendWeight", 1.0f);
  // The character stands at (1, 2, 3) turned a quarter about y: a turn that
  // does not commute with the pelvis's quarter about z.
  Set(m_character, "worldPos", Vector(1, 2, 3));
  Set(m_character, "worldOrient", Ry90());
  const Quat boneThenCharacter = Rz90() * Ry90();
  const Quat characterThenBone = Ry90() * Rz90();
  const float dot = boneThenCharacter.x * characterThenBone.x + boneThenCharacter.y * characterThenBone.y +
                    boneThenCharacter.z * characterThenBone.z + boneThenCharacter.w * characterThenBone.w;
  ASSERT_LT(std::fabs(dot), 0.9f) << "the two orders must give different turns";
  // The animated pose the engine gives: the pelvis at the origin turned, the
  // arm one unit up the pelvis's turned y axis.
  EXPECT_EQ(Text(Vector(0, 0, 0)), Text(BonePos(1)));
  ExpectTurn(Rz90(), BoneOrient(1), "the animated pelvis");
  EXPECT_EQ(Text(Vector(1, 0, 0)), Text(BonePos(2)));
  Frame();
  const ScriptList<RagdollBoneStruct> bones = ById<ScriptList<RagdollBoneStruct>>(kRagdollBoneListId).Get();
  const bool kinematic[] = {true, true, false, false};  // pelvis, upper arm, the untyped tail, head
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(kinematic[i], bones[i].Get().tKinematicBone().Get()) << i;
  EXPECT_EQ(1, Get<int32_t>(m_actors[0], "movementType"));
  EXPECT_EQ(2, Get<int32_t>(m_actors[3], "movementType"));
  // Placed in the world: the bone's model-space turn, then the character's.
  EXPECT_EQ(Text(Vector(1, 2, 3)), Text(Get<Vector>(m_actors[0], "worldPos")));
  ExpectTurn(boneThenCharacter, Get<Quat>(m_actors[0], "worldOrient"), "the pelvis actor");
  // The arm's (1, 0, 0) turned by the character is (0, 0, 1).
  EXPECT_EQ(Text(Vector(1, 2, 4)), Text(Get<Vector>(m_actors[1], "worldPos")));
  ExpectTurn(boneThenCharacter, Get<Quat>(m_actors[1], "worldOrient"), "the upper arm actor");
  EXPECT_TRUE(ById<bool>(kBonesPlacedId).Get());
}

// --- Hand-over.

TEST_F(AnimationRagdollTest, AHandOverToTheRagdollMakesTheBodyDynamicAndCallsBackWhenItsTimeRanOut) {
  BehaviorPage(1.0f, 0.3f, {Behavior("b")});
  Game().Step(kDt);
  ValueCell cells[4] = {};
  Call(kTransferControl, cells);
  EXPECT_EQ(2, Get<int32_t>(m_character, "movementType"));
  EXPECT_EQ(0x61f13948, GetPropertyId("movementType"));
  EXPECT_EQ((std::vector<std::string>{"TransferToRagdollControl(0.3)"}), CharacterNodeDoubleTransfers());
  EXPECT_NEAR(0.4f, Get<float>(m_ctrl, "_ntimetocharactertransfertoragdollcontrolcallback"), 1e-6f);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(std::vector<std::string>(), Heard());
  Frame();
  Frame();
  // The derived type's handler heard it: the callback is a message.
  EXPECT_EQ((std::vector<std::string>{"ragdoll control callback"}), Heard());
  EXPECT_EQ(-1.0f, Get<float>(m_ctrl, "_ntimetocharactertransfertoragdollcontrolcallback"));
  Frame();
  EXPECT_EQ(1u, Heard().size());

  // Already the ragdoll's with no hand-back running: nothing more.
  CharacterNodeDoubleTransfers().clear();
  Set(m_character, "ragdollBlendWeight", 1.0f);
  Call(kTransferControl, cells);
  EXPECT_EQ(std::vector<std::string>(), CharacterNodeDoubleTransfers());
}

TEST_F(AnimationRagdollTest, LeavingABehaviourStateHandsBackToTheAnimationWhichMakesTheBodyKinematic) {
  BehaviorPage(1.0f, 0.3f, {Behavior("b")});
  BehaviorPage(0.5f, 0.25f, {});
  Set(m_character, "ragdollBlendWeight", 1.0f);
  // The smallest behaviour delay ran out: its callback starts the hand-over.
  ById<float>(0x070632fcu) = 0.05f;  // _ntimetobehaviordelaycallback
  Frame();
  EXPECT_EQ((std::vector<std::string>{"TransferToAnimationControl(0.25)"}), CharacterNodeDoubleTransfers());
  EXPECT_NEAR(0.35f, Get<float>(m_ctrl, "_ntimetocharactertransfertoanimationcontrolcallback"), 1e-6f);
  Set(m_character, "movementType", 2);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(2, Get<int32_t>(m_character, "movementType"));
  Frame();
  EXPECT_EQ(1, Get<int32_t>(m_character, "movementType"));
  EXPECT_EQ(-1.0f, Get<float>(m_ctrl, "_ntimetocharactertransfertoanimationcontrolcallback"));
}

// --- Debug and editor.

TEST_F(AnimationRagdollTest, TheTimeStampIsSecondsAndThirtiethsOfTheSceneClock) {
  const struct {
    float t;
    const char* text;
  } cases[] = {{12.25f, "012:07"}, {5.5f, "005:15"}, {123.0f, "123:00"}, {0.0f, "000:00"}, {1234.5f, "1234:15"}};
  for (const auto& c : cases) {
    SetGameSecondsTotal(c.t);
    ValueCell cells[4] = {};
    Call(kTimeStamp, cells);
    const ScriptText text = CellTraits<ScriptText>::Read(cells);
    EXPECT_STREQ(c.text, text.CStr()) << c.t;
    CellTraits<ScriptText>::Type()->DestroyValue(cells);
  }
}

TEST_F(AnimationRagdollTest, TheShownSkeletonsJoinTheAnimatedBonesAndTheJointedActorsOnTheSceneRoot) {
  Set(m_character, "worldPos", Vector(1, 0, 0));
  ShowAnimSkeleton() = true;
  Frame();
  // Bones 1 to 4 (Pelvis, R UpperArm, Head, Spine): each but the pelvis
  // from its parent, colour 1.
  EXPECT_EQ((std::vector<std::string>{"line (1,1.5,0)-(1.5,1.5,0) 0 1", "line (1,1.5,0)-(1,2,0) 0 1",
                                      "line (1,1,0)-(1,1.5,0) 0 1"}),
            Heard());
  EXPECT_EQ((std::vector<int32_t>{-1, 3, 3, 0}), Ints("_idebuganimboneparentlist"));
  // The pose moved: the lines follow.
  Heard().clear();
  SetCharacterNodeDoubleBonePositions(
      {Vector(0, 0, 0), Vector(0, 1, 0), Vector(0.5f, 1.5f, 0), Vector(0, 3, 0), Vector(0, 1.5f, 0)});
  Frame();
  ASSERT_EQ(3u, Heard().size());
  EXPECT_EQ("line (1,1.5,0)-(1,3,0) 0 1", Heard()[1]);

  // The ragdoll skeleton: actor 1 and actor 3 from actor 0, colour 3.
  Heard().clear();
  ShowAnimSkeleton() = false;
  NamedPropertyRef<bool>(m_data, 0x9deed510u, true) = true;  // "Show Ragdoll Skeleton"
  m_actors[0]->SetWorldPosAndOrient(Vector(1, 1, 0), Quat());
  m_actors[1]->SetWorldPosAndOrient(Vector(2, 1, 0), Quat());
  m_actors[2]->SetWorldPosAndOrient(Vector(5, 5, 5), Quat());
  m_actors[3]->SetWorldPosAndOrient(Vector(1, 2, 0), Quat());
  Frame();
  EXPECT_EQ((std::vector<std::string>{"line (1,1,0)-(2,1,0) 0 3", "line (1,1,0)-(1,2,0) 0 3"}), Heard());
  EXPECT_EQ((std::vector<int32_t>{-1, 0, -1, 0}), Ints("_idebugragdollboneparentlist"));
}

// The editor members over the engine's real layers and blend sources.
class AnimationEditorTest : public AnimationFixture {
public:
  void RegisterExtraModules() override { Game().UseCharacterNodeType(); }
  // A page of bank with sources of the weights in layer slot idx.
  void PageWithSources(int bank, int idx, const std::vector<float>& weights, std::vector<Entity*>* sources) {
    AddPage(bank, State("s"));
    const ScriptList<PageStruct> pages = Bank(bank).PageStructList();
    PageStruct page = pages[pages.Size() - 1];
    page.AnimLayerStructList().Resize(16);
    Entity* layer = m_kit->MakeNode("AnimLayer", "layer", m_kit->Scene());
    ScriptFunctionLocal<AnimLayerStruct> slot;
    slot->eAnimLayer() = EntityRef(layer);
    for (float w : weights) {
      Entity* source = m_kit->MakeNode("AnimBlendSource", "source", CastToNodeClass(layer));
      Set(source, "blendSourceWeight", w);
      slot->eBlendSourceList().Get().PushBack(EntityRef(source));
      sources->push_back(source);
    }
    page.AnimLayerStructList()[idx] = slot.Get();
    page.AnimLayerStructIndexList().PushBack(idx);
  }
  std::vector<Entity*> FillIn(const char* signature, int32_t layer) {
    ValueCell cells[8] = {};
    cells[1] = static_cast<ValueCell>(layer);
    Kit().Send(m_ctrl, signature, cells);
    std::vector<Entity*> result;
    const ScriptList<EntityRef> list = CellTraits<ScriptList<EntityRef>>::Read(cells);
    for (int32_t i = 0; i < list.Size(); ++i) result.push_back(list[i].Get().Get());
    if (cells[0] != 0) CellTraits<ScriptList<EntityRef>>::Type()->DestroyValue(cells);
    return result;
  }
};

TEST_F(AnimationEditorTest, TheFillInListsHoldTheWeightedSourcesOfATopPageLayer) {
  const char* kMain = "fill_in_animation_lists(integer):list(entity)";
  const char* kOverride = "command_fill_in_override_animation_list(integer):list(entity)";
  EXPECT_EQ(std::vector<Entity*>(), FillIn(kMain, 3));
  EXPECT_EQ(std::vector<Entity*>(), FillIn(kOverride, 3));
  std::vector<Entity*> main;
  PageWithSources(0, 3, {0.5f, 0.0f, 1.0f}, &main);
  EXPECT_EQ((std::vector<Entity*>{main[0], main[2]}), FillIn(kMain, 3));
  EXPECT_EQ(std::vector<Entity*>(), FillIn(kMain, 4));   // an empty slot
  EXPECT_EQ(std::vector<Entity*>(), FillIn(kMain, 16));  // no such slot
  EXPECT_EQ(std::vector<Entity*>(), FillIn(kMain, -1));
  EXPECT_EQ(std::vector<Entity*>(), FillIn(kOverride, 3));  // still no override page
  std::vector<Entity*> overlay;
  PageWithSources(1, 12, {0.0f, 0.25f}, &overlay);
  EXPECT_EQ((std::vector<Entity*>{overlay[1]}), FillIn(kOverride, 12));
}

TEST_F(AnimationEditorTest, TheFilterShowsOnlyTheEnginePropertiesTheAnimationLibraryExposes) {
  ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
  const struct {
    const char* name;
    bool engine;
    bool enabled;
  } rows[] = {{"name", true, true}, {"worldPos", true, false}, {"m_nspeedfactor", false, true}, {"enabled", true, true}};
  for (const auto& row : rows) {
    ScriptFunctionLocal<ScriptPropertyInstance> instance;
    instance.Get().propertyname() = ScriptText(row.name);
    instance.Get().engineproperty() = row.engine;
    instance.Get().enabled() = true;
    list.Get().PushBack(instance.Get());
  }
  Kit().SendValues(m_ctrl, "FilterExposedProperties(list(propertyinstance))", list.Get());
  for (int32_t i = 0; i < list.Get().Size(); ++i) {
    EXPECT_EQ(rows[i].enabled, list.Get()[i].Get().enabled().Get()) << rows[i].name;
  }
}

TEST_F(AnimationEditorTest, TheButtonMakesThisControllerTheVisualisedOne) {
  Kit().Send(m_ctrl, "button_set_as_visualization");
  EXPECT_EQ(std::vector<std::string>(), animationdoubles::Log());
  Entity* visualization = Node("AnimationVisualisationCtrl", "visualization");
  Set(m_kit->Library(kAnimationLib), "g_eanimationvisualizationctrl", visualization);
  Kit().Send(m_ctrl, "button_set_as_visualization");
  EXPECT_EQ((std::vector<std::string>{"visualization: command_set_active_AnimationCtrl(ctrl)"}), animationdoubles::Log());
  // The written controller shows this control from now on (property 17, by id).
  EXPECT_EQ(m_ctrl, NamedPropertyRef<EntityRef>(visualization, 0x1b482a78u, true).Get().Get());
  EXPECT_EQ(0xb0f72048u, static_cast<uint32_t>(GetMessageId("command_set_active_AnimationCtrl(entity)")));
}

}  // namespace animationragdolltest
