// AnimationCtrl (module 276), second part: the tables that tie the ragdoll's
// actors and joints to the character's bones, the joint muscles the states'
// behaviours drive, the hand-over between animation and ragdoll with its
// timed callbacks, the debug skeletons, and the editor members.
//
// Quaternions follow libs/toolbox/quat.h: a * b turns by a, then by b; so a
// bone's world orientation is its model-space orientation times the
// character's world orientation.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationctrlroot.h"
#include "game/animationcontrol/animationdata_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"

namespace animationctrl {

namespace {

// Character: its articulated body (the ragdoll), the share of the ragdoll in
// its pose, its bones in the animated pose, and the hand-over.
const ScriptNamedProperty<EntityRef> kArticulatedBody{"articulatedBody:entity"};
const ScriptNamedProperty<float> kRagdollBlendWeight{"ragdollBlendWeight:number"};
const ScriptNamedProperty<int32_t> kNumBones{"numBones:integer"};
constexpr ScriptMessage<Vector(int32_t)> kGetBoneAnimModelPos{"GetBoneAnimModelPos(integer):vector"};
constexpr ScriptMessage<Quat(int32_t)> kGetBoneAnimModelOrient{"GetBoneAnimModelOrient(integer):quaternion"};
constexpr ScriptMessage<int32_t(int32_t)> kGetParentBoneIndex{"GetParentBoneIndex(integer):integer"};
constexpr ScriptMessage<void(float)> kTransferToRagdollControl{"TransferToRagdollControl(transitiontime:number)"};
constexpr ScriptMessage<void(float)> kTransferToAnimationControl{"TransferToAnimationControl(transitiontime:number)"};
// ArticulatedBody: its joints; the actor whose pivot is a bone.
const ScriptNamedProperty<ScriptList<EntityRef>> kJoints{"joints:list(entity)"};
constexpr ScriptMessage<int32_t(int32_t)> kGetActorIndexFromPivotIndex{"GetActorIndexFromPivotIndex(integer):integer"};
// Joint: the actor indices of its two sides and its frame on each; D6Joint: its motors.
const ScriptNamedProperty<int32_t> kParentActorIndex{"parentUserID:integer"};
const ScriptNamedProperty<int32_t> kChildActorIndex{"childUserID:integer"};
const ScriptNamedProperty<Quat> kParentSpaceOrient{"parentSpaceOrient:quaternion"};
const ScriptNamedProperty<Quat> kChildSpaceOrient{"childSpaceOrient:quaternion"};
const ScriptNamedProperty<bool> kEnableJointMotors{"enableJointMotors:truth"};
const ScriptNamedProperty<int32_t> kTwistMotorType{"twistMotorType:integer"};
const ScriptNamedProperty<float> kTwistMotorPower{"twistMotorPower:number"};
const ScriptNamedProperty<float> kOrientMotorPower{"orientMotorPower:number"};
const ScriptNamedProperty<Quat> kOrientMotorTargetOrient{"orientMotorTargetOrient:quaternion"};
// Actor and PivotNode: placed in the world; PivotNode: a point into its space.
constexpr ScriptMessage<void(Vector, Quat)> kActorSetWorldPosAndOrient{"SetWorldPosAndOrient(pos:vector, orient:quaternion)"};
constexpr ScriptMessage<void(Vector, Quat)> kPivotSetWorldPosAndOrient{"setworldposandorient(pos:vector,orient:quaternion)"};
constexpr ScriptMessage<Vector(Vector)> kConvertFromWorldSpace{"convertfromworldspace(vector):vector"};
// The scene root's editor line (draws nothing in the game).
constexpr ScriptMessage<void(Vector, Vector, float, int32_t)> kAnnotateLine{"AnnotateLine(vector,vector,number,integer)"};
// The animation visualisation: the controller it shows.
constexpr ScriptMessage<void(EntityRef)> kSetActiveAnimationCtrl{"command_set_active_AnimationCtrl(entity)"};

// MOVEMENT_TYPES.
const int32_t kKinematic = 1;
const int32_t kDynamic = 2;
// Twist power is ten times the orientation power, at least 10.
const float kTwistPerPower = 10.0f;
const float kMinTwistPower = 10.0f;
// Colours of the debug skeletons.
const int32_t kAnimSkeletonColor = 1;
const int32_t kRagdollSkeletonColor = 3;
// 2^D must fit a positive integer.
const int32_t kMaxBoneTypes = 31;

Quat Inverse(const Quat& q) {
  const float lengthSquared = q.LengthSquared();
  return lengthSquared > 0.0f ? q.GetConjugate() * (1.0f / lengthSquared) : Quat(0.0f, 0.0f, 0.0f, 0.0f);
}
bool SameQuat(const Quat& a, const Quat& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
template <typename T>
T At(const ScriptList<T>& list, int32_t i, T fallback) {
  return i >= 0 && i < list.Size() ? list[i].Get() : fallback;
}

std::string Lower(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
// "R_UPPERARM" becomes "r upperarm": lower case, the first underscore a space.
std::string BoneTypeName(const char* formatted) {
  std::string name = Lower(formatted);
  const size_t underscore = name.find('_');
  if (underscore != std::string::npos) name[underscore] = ' ';
  return name;
}

// The effective share of each page: the top page's weight, then each page
// below the part of its weight that the pages above leave.
std::vector<float> EffectiveWeights(const ScriptList<PageStruct>& pages) {
  std::vector<float> weights(static_cast<size_t>(pages.Size()), 0.0f);
  float above = 0.0f;
  for (int32_t p = pages.Size() - 1; p >= 0; --p) {
    weights[static_cast<size_t>(p)] = pages[p].Get().nWeight().Get() * (1.0f - above);
    above += weights[static_cast<size_t>(p)];
  }
  return weights;
}

bool HasBehaviors(const BankStruct& bank, int32_t fromTop) {
  const ScriptList<PageStruct> pages = bank.PageStructList();
  const int32_t at = pages.Size() - 1 - fromTop;
  return at >= 0 && pages[at].Get().eBehaviorList().Size() > 0;
}

// The blend sources of weight above 0 of layer slot iLayerID of the bank's
// top page, into the controller's result list; empty without a page or for
// a slot outside the page.
template <typename Block>
void FillIn(Block& b, int32_t iBank, int32_t iLayerID, ScriptReply<ScriptList<EntityRef>>& out) {
  b.Property(kReturnList).Clear();
  PageStruct page;
  if (TopPage(Reads(b).Bank(iBank), &page) && iLayerID >= 0 && iLayerID < page.AnimLayerStructList().Size()) {
    const ScriptList<EntityRef> sources = page.AnimLayerStructList()[iLayerID].Get().eBlendSourceList();
    for (int32_t j = 0; j < sources.Size(); ++j) {
      const EntityRef source = sources[j].Get();
      if (b.PropertyOf(source, kBlendSourceWeightProperty).Get() > 0.0f) b.Property(kReturnList).PushBack(source);
    }
  }
  out = b.Property(kReturnList).Get();
}

}  // namespace

// --- The ragdoll tables.

void Root::OnModelChanged() {
  const EntityRef character = Property(kCharacter);
  const EntityRef ragdoll = PropertyOf(character, kArticulatedBody).Get();
  Property(kRagdoll) = ragdoll;
  Property(kRagdollBoneIndexList).Clear();
  Property(kRagdollActorIndexList).Clear();
  const ScriptList<EntityRef> actors = PropertyOf(ragdoll, kActorsProperty);
  for (int32_t i = 0; i < actors.Size(); ++i) {
    const ScriptText name = PropertyOf(actors[i].Get(), kNameProperty).Get();
    int32_t bone = -1;
    HANDLER_ASK(bone, character, kGetBoneIndexMessage, ScriptText(name.CStr()));
    int32_t actor = -1;
    HANDLER_ASK(actor, ragdoll, kGetActorIndexFromPivotIndex, bone);
    Property(kRagdollBoneIndexList).PushBack(bone);
    Property(kRagdollActorIndexList).PushBack(actor);
  }
  Property(kJointOrientTargetList).Clear();
  Property(kJointOrientPowerList).Clear();
  Property(kJointTwistPowerList).Clear();
  const ScriptList<EntityRef> joints = PropertyOf(ragdoll, kJoints);
  for (int32_t j = 0; j < joints.Size(); ++j) {
    const EntityRef joint = joints[j].Get();
    PropertyOf(joint, kEnableJointMotors) = true;
    PropertyOf(joint, kTwistMotorType) = 1;
    PropertyOf(joint, kTwistMotorPower) = 0.0f;
    Property(kJointOrientTargetList).PushBack(Quat(0.0f, 0.0f, 0.0f, 1.0f));
    Property(kJointOrientPowerList).PushBack(0.0f);
    Property(kJointTwistPowerList).PushBack(0.0f);
  }
  ScriptFunctionLocal<RagdollMuscleStruct> zero;
  zero->qMuscleMotorOrientation() = Quat(0.0f, 0.0f, 0.0f, 0.0f);
  for (const auto* list : {&kAnimMuscleList, &kBehaviorMuscleList, &kBlendedMuscleList, &kRagdollMuscleList}) {
    Property(*list).Clear();
    for (int32_t j = 0; j < joints.Size(); ++j) Property(*list).PushBack(zero.Get());
  }
  Property(kRagdollBoneTypeList).Clear();
  Property(kRagdollReservedList).Clear();
  Property(kRagdollBoneList).Clear();
  Property(kBoneTypeNameList).Clear();
  const int32_t types = std::min(PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kBoneTypeCount).Get(), kMaxBoneTypes);
  std::vector<std::string> typeNames;
  for (int32_t d = 0; d < types; ++d) {
    ScriptFunctionLocal<ScriptText> formatted;
    HANDLER_CALL_FOR(formatted, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("ANIMATIION_BONE_TYPES"),
                     static_cast<int32_t>(1u << d));
    typeNames.push_back(BoneTypeName(formatted.Get().CStr()));
    Property(kBoneTypeNameList).PushBack(ScriptText(typeNames.back().c_str()));
  }
  // One flag per actor, 0 for a name that is no bone type: the table stays
  // parallel to the actors.
  for (int32_t i = 0; i < actors.Size(); ++i) {
    const std::string name = Lower(PropertyOf(actors[i].Get(), kNameProperty).Get().CStr());
    int32_t flag = 0;
    for (int32_t d = 0; d < types && flag == 0; ++d) {
      if (typeNames[static_cast<size_t>(d)] == name) flag = static_cast<int32_t>(1u << d);
    }
    Property(kRagdollBoneTypeList).PushBack(flag);
  }
  for (int32_t i = 0; i < actors.Size(); ++i) {
    ScriptFunctionLocal<RagdollBoneStruct> bone;
    bone->iBoneType() = Property(kRagdollBoneTypeList)[i].Get();
    bone->tKinematicBone() = true;
    bone->sBoneName() = PropertyOf(actors[i].Get(), kNameProperty).Get();
    Property(kRagdollBoneList).PushBack(bone.Get());
  }
}

// The actor of the first actor with that bone type flag; none for a flag no
// actor has (0 is no flag).
void Root::OnGetRagdollBone(ScriptReply<EntityRef> out, int32_t iBoneFlagID) {
  out = EntityRef();
  const int32_t i = iBoneFlagID > 0 ? Property(kRagdollBoneTypeList).Find(iBoneFlagID) : -1;
  const ScriptList<EntityRef> actors = PropertyOf(Property(kRagdoll).Get(), kActorsProperty);
  if (i >= 0 && i < actors.Size()) out = actors[i].Get();
}

// --- Muscle orientations: the rotation from the joint's frame on its
// parent bone to its frame on its child bone, (qp fp)^-1 (qc fc).

void C::MuscleOrientationAnim(ScriptReply<Quat> out, EntityRef eJoint) {
  const EntityRef character = Property(kCharacter);
  const ScriptList<int32_t> bones = Property(kRagdollBoneIndexList);
  Quat qp(0.0f, 0.0f, 0.0f, 1.0f);
  Quat qc(0.0f, 0.0f, 0.0f, 1.0f);
  HANDLER_ASK(qp, character, kGetBoneAnimModelOrient, At(bones, PropertyOf(eJoint, kParentActorIndex).Get(), -1));
  HANDLER_ASK(qc, character, kGetBoneAnimModelOrient, At(bones, PropertyOf(eJoint, kChildActorIndex).Get(), -1));
  const Quat fp = PropertyOf(eJoint, kParentSpaceOrient);
  const Quat fc = PropertyOf(eJoint, kChildSpaceOrient);
  out = Inverse(qp * fp) * (qc * fc);
}

void C::MuscleOrientationRagdoll(ScriptReply<Quat> out, EntityRef eJoint) {
  const ScriptList<EntityRef> actors = PropertyOf(Property(kRagdoll).Get(), kActorsProperty);
  const ScriptList<int32_t> indices = Property(kRagdollActorIndexList);
  const EntityRef parent = At(actors, At(indices, PropertyOf(eJoint, kParentActorIndex).Get(), -1), EntityRef());
  const EntityRef child = At(actors, At(indices, PropertyOf(eJoint, kChildActorIndex).Get(), -1), EntityRef());
  const Quat qp = PropertyOf(parent, kWorldOrientProperty);
  const Quat qc = PropertyOf(child, kWorldOrientProperty);
  const Quat fp = PropertyOf(eJoint, kParentSpaceOrient);
  const Quat fc = PropertyOf(eJoint, kChildSpaceOrient);
  out = Inverse(qp * fp) * (qc * fc);
}

// --- The frame's muscles, kinematic bones and timers.

void C::PostUpdate() {
  PageStruct top;
  if (TopPage(Reads(*this).Bank(0), &top) && PropertyOf(top.eState().Get(), kNoTransitionTests).Get()) return;
  const float dt = BuiltinValueOf(kTimePassedValue);
  const bool blended = PropertyOf(Property(kCharacter).Get(), kRagdollBlendWeight).Get() != 0.0f;
  HANDLER_DO(TickBehaviors(dt, blended));
  if (blended && HasBehaviors(Reads(*this).Bank(0), 0)) {
    HANDLER_DO(DriveJoints());
    HANDLER_DO(PlaceKinematicBones());
    Property(kRagdollBonesPlaced) = true;
  }
  // What was not sent is not kept: the sums start again next frame.
  for (int32_t j = 0; j < Property(kBlendedMuscleList).Size(); ++j) {
    RagdollMuscleStruct muscle = Property(kBlendedMuscleList)[j].Get();
    muscle.qMuscleMotorOrientation() = Quat(0.0f, 0.0f, 0.0f, 0.0f);
    muscle.nDefaultMuscleMotorPower() = 0.0f;
  }
  HANDLER_DO(CountDownCallback(kTimeToRagdollControlCallback, kTransferToRagdollControlCallback, dt));
  HANDLER_DO(CountDownCallback(kTimeToAnimationControlCallback, kTransferToAnimationControlCallback, dt));
  HANDLER_DO(CountDownCallback(kTimeToBehaviorDelayCallback, kBehaviorDelayTimeCallback, dt));
  const EntityRef data = Property(kAnimationData);
  if (PropertyOf(data, animationdata::kShowAnimSkeleton).Get()) HANDLER_CALL(kDebugSkeletonAnim);
  if (PropertyOf(data, animationdata::kShowRagdollSkeleton).Get()) HANDLER_CALL(kDebugSkeletonRagdoll);
}

// Every behaviour's delay counts; while the ragdoll has a share, each is
// ticked in page order and its muscles join the sums by its page's share.
void C::TickBehaviors(float dt, bool tBlended) {
  std::vector<float> weights = EffectiveWeights(Reads(*this).Bank(0).PageStructList());
  for (int32_t p = 0; p < Reads(*this).Bank(0).PageStructList().Size(); ++p) {
    for (int32_t k = 0; k < Reads(*this).Bank(0).PageStructList()[p].Get().eBehaviorList().Size(); ++k) {
      PageStruct page = Reads(*this).Bank(0).PageStructList()[p].Get();
      page.nBehaviorDelayTimerList()[k] = page.nBehaviorDelayTimerList()[k].Get() + dt;
      if (!tBlended) continue;
      page.nBehaviorMuscleBlendInTimerList()[k] = page.nBehaviorMuscleBlendInTimerList()[k].Get() + dt;
      const float timer = page.nBehaviorMuscleBlendInTimerList()[k];
      HANDLER_RUN_TASK(page.eBehaviorList()[k].Get());
      // The tick may have changed the pages.
      if (p >= static_cast<int32_t>(weights.size())) return;
      const float w = weights[static_cast<size_t>(p)];
      const int32_t joints = std::min(Property(kBehaviorMuscleList).Size(), Property(kBlendedMuscleList).Size());
      for (int32_t j = 0; j < joints; ++j) {
        const RagdollMuscleStruct b = Property(kBehaviorMuscleList)[j].Get();
        RagdollMuscleStruct sum = Property(kBlendedMuscleList)[j].Get();
        const float blendIn = b.nMuscleBlendInTime();
        const float a = blendIn > 0.0f ? timer / blendIn : 1.0f;
        sum.qMuscleMotorOrientation() = sum.qMuscleMotorOrientation().Get() + b.qMuscleMotorOrientation().Get() * w;
        const float power = sum.nDefaultMuscleMotorPower().Get() +
                            (b.nExtraMuscleMotorPower().Get() * a + b.nDefaultMuscleMotorPower().Get()) * w;
        sum.nDefaultMuscleMotorPower() = std::max(power, 0.0f);
      }
    }
  }
}

// Each joint's orientation target and powers, sent only when they changed.
void C::DriveJoints() {
  const ScriptList<EntityRef> joints = PropertyOf(Property(kRagdoll).Get(), kJoints);
  const int32_t count = std::min({joints.Size(), Property(kBlendedMuscleList).Size(), Property(kJointOrientTargetList).Size(),
                                  Property(kAnimMuscleList).Size(), Property(kRagdollMuscleList).Size()});
  for (int32_t j = 0; j < count; ++j) {
    const EntityRef joint = joints[j].Get();
    Quat anim;
    Quat ragdoll;
    HANDLER_CALL_FOR(anim, kMuscleOrientationAnim, joint);
    HANDLER_CALL_FOR(ragdoll, kMuscleOrientationRagdoll, joint);
    Property(kAnimMuscleList)[j].Get().qMuscleMotorOrientation() = anim;
    Property(kRagdollMuscleList)[j].Get().qMuscleMotorOrientation() = ragdoll;
    const RagdollMuscleStruct sum = Property(kBlendedMuscleList)[j].Get();
    Quat q = sum.qMuscleMotorOrientation();
    if (q.LengthSquared() >= 0.00001f) q = q.GetNormalized();
    if (!SameQuat(q, Property(kJointOrientTargetList)[j].Get())) {
      PropertyOf(joint, kOrientMotorTargetOrient) = q;
      Property(kJointOrientTargetList)[j] = q;
    }
    const float p = sum.nDefaultMuscleMotorPower();
    if (p != Property(kJointOrientPowerList)[j].Get()) {
      PropertyOf(joint, kOrientMotorPower) = p;
      Property(kJointOrientPowerList)[j] = p;
    }
    const float t = std::max(kMinTwistPower, kTwistPerPower * p);
    if (t != Property(kJointTwistPowerList)[j].Get()) {
      PropertyOf(joint, kTwistMotorPower) = t;
      Property(kJointTwistPowerList)[j] = t;
    }
  }
}

// Kinematic actors follow the animated pose; the others are simulated.
void C::PlaceKinematicBones() {
  const EntityRef character = Property(kCharacter);
  const ScriptList<EntityRef> actors = PropertyOf(Property(kRagdoll).Get(), kActorsProperty);
  const Quat characterOrient = PropertyOf(character, kWorldOrientProperty);
  const int32_t count = std::min(actors.Size(), Property(kRagdollBoneList).Size());
  for (int32_t i = 0; i < count; ++i) {
    const EntityRef actor = actors[i].Get();
    if (!Property(kRagdollBoneList)[i].Get().tKinematicBone().Get()) {
      PropertyOf(actor, kMovementTypeProperty) = kDynamic;
      continue;
    }
    PropertyOf(actor, kMovementTypeProperty) = kKinematic;
    const int32_t bone = At(Property(kRagdollBoneIndexList).Get(), i, -1);
    Vector modelPos(0.0f, 0.0f, 0.0f);
    Quat modelOrient(0.0f, 0.0f, 0.0f, 1.0f);
    HANDLER_ASK(modelPos, character, kGetBoneAnimModelPos, bone);
    HANDLER_ASK(modelOrient, character, kGetBoneAnimModelOrient, bone);
    Vector worldPos = modelPos;
    HANDLER_ASK(worldPos, character, kConvertToWorldSpaceMessage, modelPos);
    bool pivot = false;
    HANDLER_ASK(pivot, actor, kIsOfTypeMessage, ScriptText("PivotNode"));
    if (pivot) {
      HANDLER_SEND(actor, kPivotSetWorldPosAndOrient, worldPos, modelOrient * characterOrient);
    } else {
      HANDLER_SEND(actor, kActorSetWorldPosAndOrient, worldPos, modelOrient * characterOrient);
    }
  }
}

// A running timer counts down; when it runs out it is switched off first,
// so that the callback may start it again, and the callback goes to the
// controller as a message (a derived type's handler answers it).
void C::CountDownCallback(const AnimationCtrl::Property<float>& timer, const ScriptMessage<void()>& message, float dt) {
  if (Property(timer).Get() < 0.0f) return;
  Property(timer) = Property(timer).Get() - dt;
  if (Property(timer).Get() >= 0.0f) return;
  Property(timer) = -1.0f;
  HANDLER_SEND(Self(), message);
}

// --- Hand-over between animation and ragdoll.

void Root::OnBehaviorDelayTimeCallback() { HANDLER_CALL(kCharacterRagdollAnimTransferControl); }

void Root::OnTransferToAnimationControlCallback() {
  PropertyOf(Property(kCharacter).Get(), kMovementTypeProperty) = kKinematic;
}

void C::CharacterRagdollAnimTransferControl() {
  Property(kRagdollBonesPlaced) = false;
  const BankStruct bank = Reads(*this).Bank(0);
  const float blend = PropertyOf(Property(kCharacter).Get(), kRagdollBlendWeight);
  if (HasBehaviors(bank, 0)) {
    if (blend == 1.0f && Property(kTimeToAnimationControlCallback).Get() < 0.0f) return;
    Property(kTimeToAnimationControlCallback) = -1.0f;
    HANDLER_CALL(kPreCharacterTransferToRagdollControl);
    HANDLER_CALL(kCharacterTransferToRagdollControl);
  } else if (HasBehaviors(bank, 1)) {
    if (blend == 0.0f && Property(kTimeToRagdollControlCallback).Get() < 0.0f) return;
    HANDLER_CALL(kPreCharacterTransferToAnimationControl);
    HANDLER_CALL(kCharacterTransferToAnimationControl);
  }
}

void C::PreCharacterTransferToRagdollControl() {}
void C::PreCharacterTransferToAnimationControl() {}

void C::CharacterTransferToRagdollControl() {
  PageStruct top;
  const float e = TopPage(Reads(*this).Bank(0), &top) ? top.nEaseInDuration().Get() : 0.0f;
  const EntityRef character = Property(kCharacter);
  PropertyOf(character, kMovementTypeProperty) = kDynamic;
  HANDLER_SEND(character, kTransferToRagdollControl, e);
  Property(kTimeToRagdollControlCallback) = e + BuiltinValueOf(kTimePassedValue);
}

void C::CharacterTransferToAnimationControl() {
  PageStruct top;
  const float e = TopPage(Reads(*this).Bank(0), &top) ? top.nEaseInDuration().Get() : 0.0f;
  HANDLER_SEND(Property(kCharacter).Get(), kTransferToAnimationControl, e);
  Property(kTimeToAnimationControlCallback) = e + BuiltinValueOf(kTimePassedValue);
}

// --- Debug skeletons.

// The animated skeleton from bone 1 on (parents one lower, -1 for the root
// pivot) and the ragdoll's actors in the character's space, each actor's
// parent the first actor of the joint that holds it.
void C::DebugSkeletonsInit() {
  const EntityRef character = Property(kCharacter);
  Property(kDebugAnimBonePosList).Clear();
  Property(kDebugAnimBoneOrientList).Clear();
  Property(kDebugAnimBoneParentList).Clear();
  Property(kDebugRagdollBonePosList).Clear();
  Property(kDebugRagdollBoneOrientList).Clear();
  Property(kDebugRagdollBoneParentList).Clear();
  const int32_t bones = PropertyOf(character, kNumBones);
  for (int32_t b = 1; b < bones; ++b) {
    int32_t parent = 0;
    Vector pos(0.0f, 0.0f, 0.0f);
    Quat orient(0.0f, 0.0f, 0.0f, 1.0f);
    HANDLER_ASK(parent, character, kGetParentBoneIndex, b);
    HANDLER_ASK(pos, character, kGetBoneAnimModelPos, b);
    HANDLER_ASK(orient, character, kGetBoneAnimModelOrient, b);
    Property(kDebugAnimBoneParentList).PushBack(parent - 1);
    Property(kDebugAnimBonePosList).PushBack(pos);
    Property(kDebugAnimBoneOrientList).PushBack(orient);
  }
  const ScriptList<EntityRef> actors = PropertyOf(Property(kRagdoll).Get(), kActorsProperty);
  const Quat toCharacter = Inverse(PropertyOf(character, kWorldOrientProperty).Get());
  for (int32_t i = 0; i < actors.Size(); ++i) {
    Vector pos(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(pos, character, kConvertFromWorldSpace, PropertyOf(actors[i].Get(), kWorldPosProperty).Get());
    Property(kDebugRagdollBoneParentList).PushBack(-1);
    Property(kDebugRagdollBonePosList).PushBack(pos);
    Property(kDebugRagdollBoneOrientList).PushBack(PropertyOf(actors[i].Get(), kWorldOrientProperty).Get() * toCharacter);
  }
  const ScriptList<EntityRef> joints = PropertyOf(Property(kRagdoll).Get(), kJoints);
  for (int32_t j = 0; j < joints.Size(); ++j) {
    const int32_t child = PropertyOf(joints[j].Get(), kChildActorIndex);
    if (child < 0 || child >= Property(kDebugRagdollBoneParentList).Size()) continue;
    Property(kDebugRagdollBoneParentList)[child] = PropertyOf(joints[j].Get(), kParentActorIndex).Get();
  }
}

// The lists are built on first use and again when the skeleton's size
// changed (a new model).
void C::DebugSkeletonAnim() {
  const EntityRef character = Property(kCharacter);
  const int32_t bones = PropertyOf(character, kNumBones);
  if (Property(kDebugAnimBonePosList).Size() != std::max(bones - 1, 0)) HANDLER_CALL(kDebugSkeletonsInit);
  for (int32_t b = 1; b < bones && b - 1 < Property(kDebugAnimBonePosList).Size(); ++b) {
    Vector pos(0.0f, 0.0f, 0.0f);
    Quat orient(0.0f, 0.0f, 0.0f, 1.0f);
    HANDLER_ASK(pos, character, kGetBoneAnimModelPos, b);
    HANDLER_ASK(orient, character, kGetBoneAnimModelOrient, b);
    Property(kDebugAnimBonePosList)[b - 1] = pos;
    Property(kDebugAnimBoneOrientList)[b - 1] = orient;
  }
  HANDLER_CALL(kAnnotateSkeleton, PropertyOf(character, kWorldPosProperty).Get(), PropertyOf(character, kWorldOrientProperty).Get(),
               Property(kDebugAnimBonePosList).Get(), Property(kDebugAnimBoneOrientList).Get(),
               Property(kDebugAnimBoneParentList).Get(), 0.0f, kAnimSkeletonColor);
}

void C::DebugSkeletonRagdoll() {
  const EntityRef character = Property(kCharacter);
  const ScriptList<EntityRef> actors = PropertyOf(Property(kRagdoll).Get(), kActorsProperty);
  if (Property(kDebugRagdollBonePosList).Size() != actors.Size()) HANDLER_CALL(kDebugSkeletonsInit);
  const Quat toCharacter = Inverse(PropertyOf(character, kWorldOrientProperty).Get());
  for (int32_t i = 0; i < actors.Size() && i < Property(kDebugRagdollBonePosList).Size(); ++i) {
    Vector pos(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(pos, character, kConvertFromWorldSpace, PropertyOf(actors[i].Get(), kWorldPosProperty).Get());
    Property(kDebugRagdollBonePosList)[i] = pos;
    Property(kDebugRagdollBoneOrientList)[i] = PropertyOf(actors[i].Get(), kWorldOrientProperty).Get() * toCharacter;
  }
  HANDLER_CALL(kAnnotateSkeleton, PropertyOf(character, kWorldPosProperty).Get(), PropertyOf(character, kWorldOrientProperty).Get(),
               Property(kDebugRagdollBonePosList).Get(), Property(kDebugRagdollBoneOrientList).Get(),
               Property(kDebugRagdollBoneParentList).Get(), 0.0f, kRagdollSkeletonColor);
}

// One line from each bone's parent to the bone, in the world.
void C::AnnotateSkeleton(Vector vWorldPos, Quat qWorldOrient, ScriptList<Vector> vBonePosList,
                         ScriptList<Quat> qBoneOrientList, ScriptList<int32_t> iBoneParentList, float nTime,
                         int32_t iColor) {
  (void)qBoneOrientList;
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  const int32_t count = std::min(vBonePosList.Size(), iBoneParentList.Size());
  for (int32_t i = 0; i < count; ++i) {
    const int32_t p = iBoneParentList[i];
    if (p < 0 || p >= vBonePosList.Size()) continue;
    Vector from(0.0f, 0.0f, 0.0f);
    Vector to(0.0f, 0.0f, 0.0f);
    HANDLER_CALL_FOR(from, mathlib::kAnySpaceToWorldSpace, vWorldPos, qWorldOrient, vBonePosList[p].Get());
    HANDLER_CALL_FOR(to, mathlib::kAnySpaceToWorldSpace, vWorldPos, qWorldOrient, vBonePosList[i].Get());
    HANDLER_SEND(scene, kAnnotateLine, from, to, nTime, iColor);
  }
}

// --- Editor and debugger support.

// The scene clock as seconds (at least three digits) and thirtieths.
void C::TimeStamp(ScriptReply<ScriptText> out) {
  const float t = std::max(BuiltinValueOf(kGameTimeValue), 0.0f);
  const float seconds = std::min(std::floor(t), 999999999.0f);
  const int32_t frame = std::min(static_cast<int32_t>(std::floor((t - seconds) * 30.0f)), 29);
  char text[32];
  std::snprintf(text, sizeof(text), "%03d:%02d", static_cast<int32_t>(seconds), std::max(frame, 0));
  out = ScriptText(text);
}

void C::GetNameFromCharacter(ScriptReply<ScriptText> out, EntityRef eCharacter) {
  ScriptFunctionLocal<ScriptText> name;
  HANDLER_CALL_FOR(name, stringlib::kDebugNodeName, eCharacter);
  out = name.Get();
}

void C::DebugAnimTrans(EntityRef) {}

void Root::OnFillInAnimationLists(ScriptReply<ScriptList<EntityRef>> out, int32_t iLayerID) {
  FillIn(*this, 0, iLayerID, out);
}
void Root::OnFillInOverrideAnimationList(ScriptReply<ScriptList<EntityRef>> out, int32_t iLayerID) {
  FillIn(*this, 1, iLayerID, out);
}

// The editor shows the engine properties the animation library exposes.
void Root::OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
  for (int32_t i = 0; i < p.Size(); ++i) {
    if (!p[i].Get().engineproperty().Get()) continue;
    bool exposed = false;
    HANDLER_CALL_FOR(exposed, animationlib::kAnimationEnginePropertyExposed, p[i].Get().propertyname().Get());
    p[i].Get().enabled() = exposed;
  }
}

void Root::OnButtonSetAsVisualization() {
  const EntityRef visualization = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationVisualizationCtrl);
  if (visualization.Get()) HANDLER_SEND(visualization, kSetActiveAnimationCtrl, Self());
}

}  // namespace animationctrl
