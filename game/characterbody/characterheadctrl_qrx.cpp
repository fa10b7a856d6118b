// CharacterHeadCtrl: the head character on the body and the look-at
// steering of heading and pitch.
#include "game/characterbody/characterheadctrl_qrx.h"

#include <cmath>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/characterbody/charactermodelcollection_qrx.h"
#include "game/characters/characterdef_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/common/stublibraries.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"

namespace characterheadctrl {

const HC::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 3};
const HC::Property<EntityRef> kCharacterVisual{"_eCharacterVisual:entity", nullptr, nullptr, 3};
const HC::Property<EntityRef> kHeadAttach{"_eHeadAttach:entity", nullptr, nullptr, 3};
const HC::Property<EntityRef> kAnimationCtrl{"_eAnimationCtrl:entity", nullptr, nullptr, 3};
// Read by UpdateHeading alone; pitch goes through Steer whatever this says.
const HC::Property<bool> kUseSimpleCalc{"_tUseSimpleCalc:truth", "false", "control=truth|caption=Use simple calc|category=General", 3};
const HC::Property<bool> kIsHeadingEnabled{"_tIsHeadingEnabled:truth", nullptr, "control=truth|caption=Allow heading ctrl|category=Heading", 3};
// Bounds the angle between chest and face, not the steered angle itself: UpdateMinMaxHeading turns
// it into limits for the steered part. UpdatePitch also uses it to bound the steered pitch.
const HC::Property<float> kMaxHeading{"_nMaxHeading:number", nullptr, "control=slider|min=0.0|max=1.57|caption=Max heading [rad]|category=Heading", 3};
const HC::Property<SimData> kCurrentHeadingData{"_CurrentHeadingData:SimData", nullptr, nullptr, 3};
const HC::Property<bool> kIsPitchEnabled{"_tIsPitchEnabled:truth", nullptr, "control=truth|caption=Allow pitch ctrl|category=Pitch", 3};
const HC::Property<float> kMaxPitch{"_nMaxPitch:number", nullptr, "control=slider|min=0.0|max=1.57|caption=Max pitch [rad]|category=Pitch", 3};
const HC::Property<SimData> kCurrentPitchData{"_CurrentPitchData:SimData", nullptr, nullptr, 3};
// Compared in BehindAndFar with the distance from the eye point to the target. It matters only for
// targets behind the chest; one in front is followed at any distance.
const HC::Property<float> kDistanceWhenToStopLookingWhenBehind{"_nDistanceWhenToStopLookingWhenBehind:number", nullptr, "control=slider|min=0.0|max=30.0|caption=DistanceWhenToStopLookingWhenBehind [m]|category=Misc", 3};
const HC::Property<Vector> kChestDirModelSpace{"_vChestDirModelSpace:vector", nullptr, nullptr, 3};
const HC::Property<Vector> kHeadDirModelSpace{"_vHeadDirModelSpace:vector", nullptr, nullptr, 3};
// This limit and the next are rewritten by UpdateMinMaxHeading before each UpdateHeading call in
// Steer. They bound the steered angle and need not be symmetric about zero.
const HC::Property<float> kCurrentMinHeading{"_nCurrentMinHeading:number", nullptr, nullptr, 3};
const HC::Property<float> kCurrentMaxHeading{"_nCurrentMaxHeading:number", nullptr, nullptr, 3};
const HC::Property<float> kMass{"_nMass:number", nullptr, "control=slider|min=0.1|max=10.0|caption=Mass [kg]|category=Simulation data", 3};
const HC::Property<float> kMaxForce{"_nMaxForce:number", nullptr, "control=slider|min=0.0|max=20.0|caption=Max Force [kg*rad/s^2]|category=Simulation data", 3};
const HC::Property<float> kMaxAcceleration{"_nMaxAcceleration:number", nullptr, "control=slider|min=0.0|max=20.0|caption=Max Acceleration [rad/s^2]|category=Simulation data", 3};
const HC::Property<float> kMaxSpeed{"_nMaxSpeed:number", nullptr, "control=slider|min=0.0|max=20.0|caption=Max speed [rad/s]|category=Simulation data", 3};
const HC::Property<float> kSlowingDistance{"_nSlowingDistance:number", nullptr, "control=slider|min=0.0|max=20.0|caption=SlowingDistance [rad]|category=Simulation data", 3};
const HC::Property<EntityRef> kHeadCharacter{"_eHeadCharacter:entity", nullptr, "control=entityref|caption=Head character", 3};
const HC::Property<EntityRef> kHeadAnimBlendSource{"_eHeadAnimBlendSource:entity", nullptr, "control=entityref|caption=Head anim blend source", 3};
// Holds one commanded look-at: a node to follow or a fixed point, with an end time on the level
// clock. A new command overwrites the earlier one.
const HC::Property<LookAtData> kLookAt{"_LookAt:LookAtData", nullptr, nullptr, 3};
const HC::Property<float> kEyeHeight{"_nEyeHeight:number", "1.600000", nullptr, 3};
const HC::Property<bool> kDebugRender{"_tDebugRender:truth", nullptr, "control=truth|caption=DebugRender|category=Debug", 3};
const HC::Property<bool> kUseDebugLookAt{"_tUseDebugLookAt:truth", nullptr, "control=truth|caption=Look at 'LookAtTarget'|category=Debug", 3};
const HC::Property<EntityRef> kDebugLookAtTarget{ScriptPropertyId{0x3EB1CA2Fu}, nullptr, nullptr, 3};  // _DebugLookAtTarget
// Offset from the eye point to the target. UpdateHeading and UpdatePitch must write it before they
// call BehindAndFar, which takes its direction and distance from here.
const HC::Property<Vector> kDir{"vDir:vector", nullptr, nullptr, 3};
const HC::Property<float> kDistance{"nDistance:number", nullptr, nullptr, 3};
const HC::Property<float> kRampedSpeed{"nRampedSpeed:number", nullptr, nullptr, 3};
const HC::Property<float> kClippedSpeed{"nClippedSpeed:number", nullptr, nullptr, 3};
const HC::Property<float> kSteering{"nSteering:number", nullptr, nullptr, 3};
// Elapsed time capped at kMaxSimulationStep. Steer passes it on to ApplySteeringForce, so both
// update methods set it before steering.
const HC::Property<float> kTimepassed{"nTimepassed:number", nullptr, nullptr, 3};
// Head bone index for each slot, filled by MapBones on activation and emptied by OnTerminate. Its
// size also tells CopyBone and OnSetAnims whether there is anything to work with.
const HC::Property<ScriptList<int32_t>> kBoneMapList{ScriptPropertyId{0x0C365944u}, nullptr, nullptr, 3};  // _iBoneMapList
// The two indices are bones of the head model, while the poses stored with them are read from the
// body's bones.
const HC::Property<int32_t> kIndex1{"_iIndex1:integer", nullptr, nullptr, 3};
const HC::Property<int32_t> kIndex2{"_iIndex2:integer", nullptr, nullptr, 3};
const HC::Property<Vector> kPosition1{"_vPosition1:vector", nullptr, nullptr, 3};
const HC::Property<Vector> kPosition2{"_vPosition2:vector", nullptr, nullptr, 3};
const HC::Property<Quat> kOrient1{"_qOrient1:quaternion", nullptr, nullptr, 3};
const HC::Property<Quat> kOrient2{"_qOrient2:quaternion", nullptr, nullptr, 3};
const HC::Property<bool> kApplyStoredPose{ScriptPropertyId{0x8DA41B68u}, "false", nullptr, 3};  // _tApplyStoredPose
// Passed to GetModelById when the head is placed, so a change takes effect at the next activation
// and not on a head already in place.
const HC::Property<int32_t> kModelIndex{"_iModelIndex:integer", "-1", nullptr, 3};

// What the head control reads of the character root, its logic's state and
// its visual.
const ScriptNamedProperty<EntityRef> kRootAnimationCtrlOf{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterDefOf{"m_eCharacterDef:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterVisualOf{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterPhysicsOf{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kRootLogicOf{"m_eLogic:entity"};
const ScriptNamedProperty<EntityRef> kRootAttackTargetOf{"m_eAttackTarget:entity"};
const ScriptNamedProperty<ScriptList<EntityRef>> kRootAttackerListOf{"m_eAttackerList:list(entity)"};
const ScriptNamedProperty<EntityRef> kLogicCurAnimStateOf{"m_eCurAnimState:entity"};
const ScriptNamedProperty<bool> kStateAllowHeadCtrlOf{"m_tAllowHeadCtrl:truth"};
const ScriptNamedProperty<bool> kRunFrameUpdateProperty{"runFrameUpdate:truth"};
const ScriptNamedProperty<EntityRef> kTransformParentProperty{"transformParent:entity"};
const ScriptNamedProperty<int32_t> kAttachedBoneProperty{"attachedBone:integer"};
constexpr ScriptMessage<Quat(int32_t)> kGetBoneModelorient{"command_get_bone_modelorient(boneType:integer):quaternion"};
constexpr ScriptMessage<void()> kFrameUpdate{"FrameUpdate"};
constexpr ScriptMessage<Vector(int32_t)> kGetBoneAnimModelPos{"GetBoneAnimModelPos(integer):vector"};
constexpr ScriptMessage<Vector(int32_t)> kGetBoneControlledLocalPos{"GetBoneControlledLocalPos(integer):vector"};
constexpr ScriptMessage<Quat(int32_t)> kGetBoneControlledLocalOrient{"GetBoneControlledLocalOrient(integer):quaternion"};
constexpr ScriptMessage<void(int32_t, Vector, Quat, bool)> kSetBoneLocalPosAndOrient{
    "SetBoneLocalPosAndOrient(index:integer,pos:vector,orient:quaternion,updateAttach:truth)"};
constexpr ScriptMessage<void(EntityRef)> kCopyModelResSettingsFromCharacter{"CopyModelResSettingsFromCharacter(entity)"};
constexpr ScriptMessage<Vector(Vector)> kConvertDirectionToWorldSpace{"ConvertDirectionToWorldSpace(vector):vector"};

// CHARACTER_TYPES, CHARACTER_BONE_TYPE and CHARACTER_HEAD_BONE_TYPES values.
const int32_t kBrannock = 1;
// PlaceHead skips CopyHeadModel for this type, so the head keeps the model it already has.
const int32_t kUnderboss = 25;
const int32_t kBoneHead = 0;
const int32_t kBoneNeck = 1;
const int32_t kBoneSpine2 = 2;
const int32_t kBoneLeftClavicle = 19;
const int32_t kBoneLeftTwist = 20;
const int32_t kBoneRightClavicle = 21;
const int32_t kBoneRightTwist = 22;
// These slots index the bone map and must match the order of the names in MapBones. Slots 0 and 1
// equal kBoneHead and kBoneNeck, and slot 2 holds "Bip01", which is mapped but not copied by
// HeadCharacterUpdate.
const int32_t kHeadSlotLClavicle = 3;
const int32_t kHeadSlotRClavicle = 4;
const int32_t kHeadSlotLTwist = 5;
const int32_t kHeadSlotRTwist = 6;
// A quarter turn about y: π/4 as the single-precision value the head was tuned with.
const float kQuarterTurnHalfAngle = 0.7853982f;
// A flattened head facing of length 0.7 or less gives no usable heading.
const float kMinHeadFacingLengthSquared = 0.48999998f;
// A long frame advances the steering by this much at most: after a 0.2 s hitch the angle moves as
// if 0.07 s had passed, which keeps one Euler step from overshooting far.
const float kMaxSimulationStep = 0.07f;
// With nothing to follow, an angle closer to zero than this counts as centred and its update stops
// early.
const float kSettledAngle = 0.01f;
// Compared with the raw height difference to the target, not with an angle.
const float kLevelPitch = 0.01f;
// An end time below any non-negative clock reading, so no commanded look-at is active after Init.
const float kNoLookAt = -1.0f;
const float kFirstDirectionsWait = 1.0f;

// Raised to lo first, then lowered to hi: hi wins when the limits cross.
float Clamp(float x, float lo, float hi) {
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  return x;
}
// Rounding can push the dot product of two unit vectors slightly past 1, for example to 1.0000001,
// where acos would return NaN.
float AcosClamped(float cosine) { return std::acos(Clamp(cosine, -1.0f, 1.0f)); }
// Normalised; a zero vector stays zero.
Vector Unit(const Vector& v) {
  const float length = v.Length();
  // The length test avoids dividing by zero; ToPitch relies on the zero result for a target
  // straight above or below.
  return length > 0.0f ? v / length : Vector(0.0f, 0.0f, 0.0f);
}
// The horizontal unit facing of a bone orientation: (0, 0, -1) carried by it.
Vector FlatFacing(const Quat& q) {
  const float length = q.Length();
  // RotateUnit needs a unit quaternion, and a zero one cannot be scaled to length one, so it is
  // passed on as zero.
  const Quat unit = length > 0.0f ? q * (1.0f / length) : Quat(0.0f, 0.0f, 0.0f, 0.0f);
  const Vector d = unit.RotateUnit(Vector(0.0f, 0.0f, -1.0f));
  // Dropping y shortens the vector, so it is normalised again. A bone facing straight up or down
  // has no horizontal part and yields the zero vector.
  return Unit(Vector(d.x, 0.0f, d.z));
}

// The shared working methods behind both states. Directions are measured first, heading limits are
// derived from them, then heading and pitch are steered and sent to the body's animation control;
// copying bones onto the head is a separate last step. The angles, speeds and limits live in
// properties, so they carry over from one update to the next.
struct Functions : HC::Functions<Functions> {
  EntityRef Me() const { return EntityRef(Self()); }
  EntityRef Head() { return Property(kHeadCharacter).Get(); }
  EntityRef Body() { return Property(kCharacterVisual).Get(); }
  EntityRef Root() { return Property(kCharacterRoot).Get(); }
  bool HeadActive() {
    const EntityRef head = Head();
    return head.Get() && PropertyOf(head, kEnabledProperty).Get();
  }
  int32_t CharacterType() {
    const EntityRef root = Root();
    const EntityRef def = root.Get() ? PropertyOf(root, kRootCharacterDefOf).Get() : EntityRef();
    // Without a root or a definition the type is -1, which matches no special case, so the
    // character is treated as an ordinary one.
    return def.Get() ? PropertyOf(def, characterdef::kCharacterType).Get() : -1;
  }
  bool ControllerUpdated() {
    const EntityRef control = Property(kAnimationCtrl).Get();
    // No controller counts as not updated, so HeadCharacterUpdate then sends no FrameUpdate but
    // still copies the bones.
    return control.Get() && PropertyOf(control, animationctrl::kUpdated).Get();
  }

  void Init() {
    Property(kLookAt).Get().nEndTime() = kNoLookAt;
    Property(kCurrentHeadingData).Get().nAngle() = 0.0f;
    Property(kCurrentHeadingData).Get().nSpeed() = 0.0f;
    Property(kCurrentPitchData).Get().nAngle() = 0.0f;
    Property(kCurrentPitchData).Get().nSpeed() = 0.0f;
    const EntityRef parent = PropertyOf(Me(), kLogicalParentProperty).Get();
    // The head model is searched for from the grandparent and the attach node from the parent, so
    // this node has to sit two levels below the node that holds the head.
    const EntityRef grandparent = parent.Get() ? PropertyOf(parent, kLogicalParentProperty).Get() : EntityRef();
    EntityRef head;
    EntityRef attach;
    HANDLER_ASK(head, grandparent, kFindNodeMessage, "headmodel");
    HANDLER_ASK(attach, parent, kFindNodeMessage, "headattach");
    Property(kHeadCharacter) = head;
    Property(kHeadAttach) = attach;
    // Without a head model the rest is skipped; the other methods test the head reference before
    // they use it.
    if (!head.Get()) return;
    // The head's own frame update is switched off because HeadCharacterUpdate sends FrameUpdate
    // itself, at a point where the copied bones can follow it.
    PropertyOf(head, kRunFrameUpdateProperty) = false;
    EntityRef control;
    HANDLER_ASK(control, head, kFindNodeMessage, "AnimationCtrl");
    Property(kAnimationCtrl) = control;
    // The controller's script is stopped here for the same reason: StateActive runs its task by
    // hand inside OnUpdateHeadCtrl, so that steering and bone copying see its result in a known
    // order.
    if (control.Get()) PropertyOf(control, kRunScriptProperty) = false;
  }

  void HeadCharacterUpdate() {
    if (!HeadActive()) return;
    const EntityRef head = Head();
    // The frame update comes before the copies below, so that the body's head and neck pose is
    // laid over the head's own animation and not the other way round.
    if (ControllerUpdated()) HANDLER_SEND(head, kFrameUpdate);
    if (!Body().Get()) return;
    HANDLER_DO(CopyBone(kBoneHead, kBoneHead));
    HANDLER_DO(CopyBone(kBoneNeck, kBoneNeck));
    // The remaining slots exist only in the seven-entry bone map that MapBones builds for this
    // type.
    if (CharacterType() != kBrannock) return;
    HANDLER_DO(CopyBone(kBoneLeftClavicle, kHeadSlotLClavicle));
    HANDLER_DO(CopyBone(kBoneRightClavicle, kHeadSlotRClavicle));
    HANDLER_DO(CopyBone(kBoneLeftTwist, kHeadSlotLTwist));
    HANDLER_DO(CopyBone(kBoneRightTwist, kHeadSlotRTwist));
  }
  // A slot the bone map does not hold (no activation yet) copies nothing.
  void CopyBone(int32_t boneType, int32_t slot) {
    if (slot >= Property(kBoneMapList).Size()) return;
    int32_t source = 0;
    // The same joint has different indices in the two models: the body is asked for its own, and
    // the map supplies the head's.
    HANDLER_ASK(source, Body(), characterrootlogic::kGetBoneID, boneType);
    HANDLER_CALL(kUpdateHeadBone, source, static_cast<int32_t>(Property(kBoneMapList)[slot]));
  }
  void UpdateHeadBone(int32_t iSourceIndex, int32_t iTargetIndex) {
    Vector vpos(0.0f, 0.0f, 0.0f);
    Quat qorient;
    HANDLER_ASK(vpos, Body(), kGetBoneControlledLocalPos, iSourceIndex);
    HANDLER_ASK(qorient, Body(), kGetBoneControlledLocalOrient, iSourceIndex);
    // The pose is copied in bone-local space, so it does not depend on where the head model stands
    // in the world. The last argument is updateAttach.
    HANDLER_SEND(Head(), kSetBoneLocalPosAndOrient, iTargetIndex, vpos, qorient, false);
  }

  void UpdateHeadAndChestDirections() {
    Quat q(0.0f, 0.0f, 0.0f, 0.0f);
    HANDLER_ASK(q, Body(), kGetBoneModelorient, kBoneHead);
    Property(kHeadDirModelSpace) = FlatFacing(q);
    // Reset so that a chest query which writes nothing cannot pass off the head's orientation as
    // the chest's.
    q = Quat(0.0f, 0.0f, 0.0f, 0.0f);
    HANDLER_ASK(q, Body(), kGetBoneModelorient, kBoneSpine2);
    Property(kChestDirModelSpace) = FlatFacing(q);
  }
  void UpdateMinMaxHeading() {
    const Vector c = Property(kChestDirModelSpace);
    const Vector h = Property(kHeadDirModelSpace);
    const float cross = c.x * h.z - c.z * h.x;
    // The sign makes a turn from -z towards -x positive: chest (0, 0, -1) and face (-1, 0, 0) give
    // cross -1 and an angle of +π/2. Parallel or opposite directions give cross 0 and take the
    // positive sign.
    const float nsign = cross > 0.0f ? -1.0f : 1.0f;
    const float nanglefromchesttoface = nsign * AcosClamped(c.Dot(h));
    float d = 0.0f;
    // The measured angle is taken to include the steering already applied. Subtracting that leaves
    // d, the turn that the animation alone gives the head.
    HANDLER_CALL_FOR(d, mathlib::kNormalizeAngle, nanglefromchesttoface - Property(kCurrentHeadingData).Get().nAngle());
    float lo = 0.0f;
    float hi = 0.0f;
    // The limits are shifted by d so that animation and steering together stay within the maximum.
    // With a maximum of 1.0, a face 0.5 from the chest and 0.2 already steered, d is 0.3 and the
    // steered angle may run from -1.3 to 0.7.
    HANDLER_CALL_FOR(lo, mathlib::kNormalizeAngle, -Property(kMaxHeading) - d);
    HANDLER_CALL_FOR(hi, mathlib::kNormalizeAngle, Property(kMaxHeading) - d);
    Property(kCurrentMinHeading) = lo;
    Property(kCurrentMaxHeading) = hi;
  }
  Vector EyePoint() {
    const EntityRef root = Root();
    const Vector at = root.Get() ? PropertyOf(root, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
    // The eye point is a fixed height above the root's position, so it does not follow crouching
    // or leaning in the animation.
    return at + Vector(0.0f, Property(kEyeHeight), 0.0f);
  }
  Vector ToWorldDirection(const Vector& modelSpace) {
    Vector out(0.0f, 0.0f, 0.0f);
    Ask(out, Body(), kConvertDirectionToWorldSpace, modelSpace);
    return out;
  }
  // A target behind the chest and farther than the set distance is let go.
  bool BehindAndFar() {
    const Vector dir = Property(kDir);
    // Only the sign of the dot product counts, so dir needs no normalising, and its length stays
    // usable as the distance. With a limit of 5 m, a target 8 m behind is dropped, while one 3 m
    // behind is still followed as far as the limits allow.
    return ToWorldDirection(Property(kChestDirModelSpace)).Dot(dir) < 0.0f &&
           dir.Length() > Property(kDistanceWhenToStopLookingWhenBehind);
  }
  // Works out a wanted angle, moves the stored heading towards it, limits the result and publishes
  // it. Without a valid target the wanted angle stays 0, so the head eases back to centre instead
  // of snapping.
  void UpdateHeading(Vector vLookAtPos, float elapsedTime, bool tIsValid) {
    // The code relies on SimData acting as a handle on the stored data: the angle read after Steer
    // has to be the one ApplySteeringForce has just advanced.
    const SimData heading = Property(kCurrentHeadingData);
    Property(kTimepassed) = std::fmin(elapsedTime, kMaxSimulationStep);
    float nwantedheading = 0.0f;
    if (tIsValid) {
      Property(kDir) = vLookAtPos - EyePoint();
      Vector vheaddirworld = ToWorldDirection(Property(kHeadDirModelSpace));
      // The model-space facing is horizontal, but a tilted body gives it a vertical part in world
      // space. A body pitched forward by 60 degrees leaves a horizontal length of 0.5, squared
      // 0.25, which fails the test below, and the wanted heading stays 0.
      vheaddirworld.y = 0.0f;
      if (vheaddirworld.x * vheaddirworld.x + vheaddirworld.z * vheaddirworld.z > kMinHeadFacingLengthSquared) {
        float target = 0.0f;
        float facing = 0.0f;
        HANDLER_CALL_FOR(target, mathlib::kToHeading, Property(kDir).Get());
        HANDLER_CALL_FOR(facing, mathlib::kToHeading, vheaddirworld);
        float offset = 0.0f;
        // Wrapping takes the short way round: a target at 3.0 and a facing at -3.0 differ by 6.0,
        // which becomes about -0.28.
        HANDLER_CALL_FOR(offset, mathlib::kNormalizeAngle, target - facing);
        nwantedheading = Clamp(offset, Property(kCurrentMinHeading), Property(kCurrentMaxHeading));
        if (BehindAndFar()) {
          nwantedheading = 0.0f;
          // Already centred: the return leaves the angle, the speed and the published animation
          // value as they were.
          if (std::fabs(heading.nAngle()) < kSettledAngle) return;
        }
      }
    } else if (std::fabs(heading.nAngle()) < kSettledAngle) {
      // Nothing to look at and already centred, so the steering and the message to the animation
      // control are skipped.
      return;
    }
    // The simple way limits only the step, using the uncapped frame time. It neither reads nor
    // updates the stored speed.
    if (Property(kUseSimpleCalc)) {
      float angle = 0.0f;
      HANDLER_CALL_FOR(angle, mathlib::kLinearDampSignedAngle, heading.nAngle(), nwantedheading,
                       Property(kMaxSpeed) * elapsedTime);
      heading.nAngle() = angle;
    } else {
      HANDLER_DO(Steer(heading, nwantedheading));
    }
    // Applied after moving because the limits shift with the animation: an angle that was allowed
    // in the last update can lie outside them now, even if the wanted angle is inside.
    heading.nAngle() = Clamp(heading.nAngle(), Property(kCurrentMinHeading), Property(kCurrentMaxHeading));
    // The value goes to the animation control of the character root, which drives the body. The
    // property _eAnimationCtrl is a different one, found under the head model.
    HANDLER_CALL(animationlib::kSetAnimationValue, PropertyOf(Root(), kRootAnimationCtrlOf).Get(), kHeadAngleToTarget,
                 heading.nAngle());
  }
  // Same course as UpdateHeading, but with fixed limits symmetric about zero and no simple mode.
  // It sets the direction and the capped time itself, because heading control may be switched off.
  void UpdatePitch(Vector vLookAtPos, float elapsedTime, bool tIsValid) {
    const SimData pitch = Property(kCurrentPitchData);
    Property(kTimepassed) = std::fmin(elapsedTime, kMaxSimulationStep);
    float nwantedpitch = 0.0f;
    if (tIsValid) {
      Property(kDir) = vLookAtPos - EyePoint();
      float up = 0.0f;
      HANDLER_CALL_FOR(up, kToPitch, Property(kDir).Get());
      float wrapped = 0.0f;
      HANDLER_CALL_FOR(wrapped, mathlib::kNormalizeAngle, up);
      nwantedpitch = Clamp(wrapped, -Property(kMaxPitch), Property(kMaxPitch));
      // Uses the direction stored just above, so heading and pitch let go of a target by the same
      // test and return to centre together.
      if (BehindAndFar()) {
        nwantedpitch = 0.0f;
        if (std::fabs(pitch.nAngle()) < kSettledAngle) return;
      }
    } else if (std::fabs(pitch.nAngle()) < kSettledAngle) {
      return;
    }
    HANDLER_DO(Steer(pitch, nwantedpitch));
    // The pitch is held within the heading limit, not _nMaxPitch: the wanted
    // pitch is limited by _nMaxPitch, the steered angle by _nMaxHeading.
    pitch.nAngle() = Clamp(pitch.nAngle(), -Property(kMaxHeading), Property(kMaxHeading));
    HANDLER_CALL(animationlib::kSetAnimationValue, PropertyOf(Root(), kRootAnimationCtrlOf).Get(),
                 kHeadVerticalAngleToTarget, pitch.nAngle());
  }
  // The target speed ramps down within the slowing distance and is capped
  // above only; the difference to the current speed is the steering force.
  void Steer(const SimData& data, float wanted) {
    Property(kDistance) = wanted - data.nAngle();
    // With a slowing distance of 0.5 rad and a top speed of 4 rad/s, a gap of 0.25 asks for 2
    // rad/s and a gap of 1.0 asks for 8, which the next line cuts to 4. At a current speed of 1
    // the steering force is then 3.
    Property(kRampedSpeed) = Property(kDistance) / Property(kSlowingDistance) * Property(kMaxSpeed);
    Property(kClippedSpeed) = std::fmin(Property(kRampedSpeed).Get(), Property(kMaxSpeed).Get());
    Property(kSteering) = Property(kClippedSpeed) - data.nSpeed();
    HANDLER_CALL(kApplySteeringForce, data, Property(kSteering).Get(), Property(kTimepassed).Get());
  }
  // One semi-implicit Euler step: force, acceleration and the new speed each
  // within their limits, the angle advanced with the new speed.
  void ApplySteeringForce(SimData data, float inputforce, float elapsedtime) {
    // With a force of 3, a mass of 2, an acceleration limit of 1 and limits that do not bind
    // elsewhere, the acceleration 1.5 is cut to 1. A speed of 1 over 0.05 s becomes 1.05, and the
    // angle grows by 0.0525.
    const float force = Clamp(inputforce, -Property(kMaxForce), Property(kMaxForce));
    const float nacceleration = Clamp(force / Property(kMass), -Property(kMaxAcceleration), Property(kMaxAcceleration));
    const float nnewspeed = Clamp(data.nSpeed() + nacceleration * elapsedtime, -Property(kMaxSpeed), Property(kMaxSpeed));
    data.nAngle() = data.nAngle() + nnewspeed * elapsedtime;
    data.nSpeed() = nnewspeed;
  }
  // Positive when the target is above; ±π/2 straight above or below.
  void ToPitch(ScriptReply<float> out, Vector vDir) {
    // A nearly level target reads as exactly 0. This also catches a zero vector, which has no
    // direction.
    if (std::fabs(vDir.y) < kLevelPitch) {
      out = 0.0f;
      return;
    }
    const float nsign = vDir.y < 0.0f ? -1.0f : 1.0f;
    // The angle lies between the direction and its own horizontal part. For (3, 4, 0) the dot
    // product is 0.6 and the pitch about 0.927. Straight up, the horizontal part is zero, the dot
    // product is 0 and the pitch π/2.
    out = nsign * AcosClamped(Unit(Vector(vDir.x, 0.0f, vDir.z)).Dot(Unit(vDir)));
  }

  // These three references sit inside the class because its own methods call through them; the
  // ones after the class serve the states and Root.
  static constexpr ScriptFunctionRef<&Functions::UpdateHeadBone> kUpdateHeadBone{
      "UpdateHeadBone(iSourceIndex:integer,iTargetIndex:integer)"};
  static constexpr ScriptFunctionRef<&Functions::ApplySteeringForce> kApplySteeringForce{
      "ApplySteeringForce(data:SimData,inputforce:number,elapsedtime:number)"};
  static constexpr ScriptFunctionRef<&Functions::ToPitch> kToPitch{"ToPitch(vDir:vector):number"};
};
constexpr ScriptFunctionRef<&Functions::HeadCharacterUpdate> kHeadCharacterUpdate{"HeadCharacterUpdate"};
constexpr ScriptFunctionRef<&Functions::UpdateHeadAndChestDirections> kUpdateHeadAndChestDirections{
    "UpdateHeadAndChestDirections"};
constexpr ScriptFunctionRef<&Functions::UpdateMinMaxHeading> kUpdateMinMaxHeading{"UpdateMinMaxHeading"};
constexpr ScriptFunctionRef<&Functions::UpdateHeading> kUpdateHeading{
    "UpdateHeading(vLookAtPos:vector,elapsedTime:number,tIsValid:truth)"};
constexpr ScriptFunctionRef<&Functions::UpdatePitch> kUpdatePitch{
    "UpdatePitch(vLookAtPos:vector,elapsedTime:number,tIsValid:truth)"};
constexpr ScriptFunctionRef<&Functions::Init> kInitFunction{"Init"};

// --- States.
struct StateActive : HC::Block<StateActive> {
  SCRIPT_LOCAL(EntityRef, edebugtarget);
  // This flag and the position below are set anew by each OnUpdateHeadCtrl. LookAtPosition fills
  // in the position and may take the flag back, and Steer hands both to the heading and pitch
  // updates.
  SCRIPT_LOCAL(bool, tisvalid);
  SCRIPT_LOCAL(Vector, vlookatpos);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(Quat, qlocalorient);
  int Body() {
    SCRIPT_BEGIN;
    qlocalorient = Quat::Identity();
    // A stored pose is not applied by this loop until the wait is over. Steer can measure the
    // directions earlier if updates arrive in the meantime.
    SCRIPT_WAIT(kFirstDirectionsWait);
    SCRIPT_CALL(kUpdateHeadAndChestDirections);
    while (true) {
      // Repeated every frame because CopyBone writes to the same head and neck bones whenever an
      // update message arrives.
      SCRIPT_DO(ApplyStoredPose());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void ApplyStoredPose() {
    const EntityRef head = Property(kHeadCharacter).Get();
    if (!Property(kApplyStoredPose) || !head.Get() || !PropertyOf(head, kEnabledProperty).Get()) return;
    HANDLER_SEND(head, kSetBoneLocalPosAndOrient, Property(kIndex1).Get(), Property(kPosition1).Get(),
                 Property(kOrient1).Get(), false);
    HANDLER_SEND(head, kSetBoneLocalPosAndOrient, Property(kIndex2).Get(), Property(kPosition2).Get(),
                 Property(kOrient2).Get(), false);
  }
  // Defined after StateInactive, because it enters that state and needs its type.
  void OnDeactivate();
  // With tShow false the steering is skipped and only the bones are copied.
  void OnUpdateHeadCtrl(bool tForceSetPosition, bool tShow) {
    tisvalid = false;
    vlookatpos = Vector(0.0f, 0.0f, 0.0f);
    if (tShow) {
      const EntityRef control = Property(kAnimationCtrl).Get();
      if (control.Get()) {
        // Init stopped the controller's own script, so it advances only when run here, and its
        // updated flag is read straight afterwards.
        HANDLER_RUN_TASK(control);
        // A controller that produced nothing new ends the whole update, bone copy included, unless
        // the caller forces it. Without a controller each call goes through.
        if (!PropertyOf(control, animationctrl::kUpdated).Get() && !tForceSetPosition) return;
      }
      HANDLER_DO(Steer());
    }
    HANDLER_CALL(kHeadCharacterUpdate);
  }
  // The order matters: permission, then target, then measured directions, then heading limits,
  // then the angles. An invalid target does not stop it, since the updates then bring the head
  // back to centre.
  void Steer() {
    const EntityRef root = Property(kCharacterRoot).Get();
    HANDLER_DO(tisvalid = HeadCtrlAllowed(root));
    if (tisvalid) HANDLER_DO(LookAtPosition(root));
    const bool heading = Property(kIsHeadingEnabled);
    const bool pitch = Property(kIsPitchEnabled);
    if (heading || pitch) {
      int32_t frame = 0;
      HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
      const int32_t session = root.Get() ? PropertyOf(root, kEntityIdProperty).Get() : 0;
      // Adding the entity id spreads the bone queries over two frames: in frame 10 a root with id
      // 6 measures (16 is even) and one with id 7 waits (17 is odd). In between, the last
      // directions are reused.
      if ((session + frame) % 2 == 0) HANDLER_CALL(kUpdateHeadAndChestDirections);
    }
    const float dt = BuiltinValueOf(kTimePassedValue);
    if (heading) {
      HANDLER_CALL(kUpdateMinMaxHeading);
      HANDLER_CALL(kUpdateHeading, vlookatpos.Get(), dt, tisvalid.Get());
    }
    if (pitch) HANDLER_CALL(kUpdatePitch, vlookatpos.Get(), dt, tisvalid.Get());
  }
  // The current animation state allows it and the capsule does not veto it.
  bool HeadCtrlAllowed(const EntityRef& root) {
    if (!root.Get()) return false;
    const EntityRef logic = PropertyOf(root, kRootLogicOf).Get();
    const EntityRef state = logic.Get() ? PropertyOf(logic, kLogicCurAnimStateOf).Get() : EntityRef();
    // Each missing link from the root through its logic to the animation state means no head
    // control.
    if (!state.Get() || !PropertyOf(state, kStateAllowHeadCtrlOf).Get()) return false;
    // Starts as false, so that only an explicit yes from the physics node allows it.
    bool allowed = false;
    Ask(allowed, PropertyOf(root, kRootCharacterPhysicsOf).Get(), characterphysics::kIsHeadctrlAllowed);
    return allowed;
  }
  // A commanded look-at until its end time (which itself counts as
  // expired), else the attack target, else the latest attacker.
  void LookAtPosition(const EntityRef& root) {
    const LookAtData lookAt = Property(kLookAt);
    // End times are absolute. A command ending at 12.0 still holds at 11.99 and has expired at
    // 12.0, so a duration of 0 has no effect.
    if (WorldLibLevelClock() < lookAt.nEndTime()) {
      const EntityRef pivot = lookAt.ePivotNode();
      // The node's position is read anew in each update, so a moving node is tracked. Without a
      // node the stored point is used.
      vlookatpos = pivot.Get() ? PropertyOf(pivot, kWorldPosProperty).Get() : static_cast<Vector>(lookAt.vPos());
      return;
    }
    // Drops the expired command's node, so that it is not held on to. The stored point can stay,
    // since the end time already rules it out.
    lookAt.ePivotNode() = EntityRef();
    etarget = PropertyOf(root, kRootAttackTargetOf).Get();
    if (!etarget.Get().Get()) {
      const ScriptList<EntityRef> attackers = PropertyOf(root, kRootAttackerListOf);
      if (attackers.Size() > 0) etarget = static_cast<EntityRef>(attackers[attackers.Size() - 1]);
    }
    if (etarget.Get().Get()) {
      // The eye height is added because the root's position serves as the base, just as in
      // EyePoint. A commanded node or point is used as it is.
      vlookatpos = PropertyOf(etarget.Get(), kWorldPosProperty).Get() + Vector(0.0f, Property(kEyeHeight), 0.0f);
    } else {
      // Withdraws the permission given in Steer, so that the zero position is not taken for a
      // target.
      tisvalid = false;
    }
  }
};

// Waits for a character and prepares the head for it. OnActivate stores the root and its visual,
// places the head model and builds the bone map before it enters StateActive, whose updates depend
// on all of these.
struct StateInactive : HC::Block<StateInactive> {
  // Set by PlaceHead and read again by MapBones, so PlaceHead has to set it first.
  SCRIPT_LOCAL(int32_t, ichartype);
  SCRIPT_LOCAL(EntityRef, eheadmodelcollection);
  SCRIPT_LOCAL(EntityRef, eheadrefmodel);
  SCRIPT_LOCAL(Vector, vspine2worldpos);
  SCRIPT_LOCAL(int32_t, imodifier);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnActivate(EntityRef eCharacterRoot) {
    Property(kCharacterRoot) = eCharacterRoot;
    Property(kCharacterVisual) = PropertyOf(eCharacterRoot, kRootCharacterVisualOf).Get();
    // Activation goes on without a head model; the body's heading and pitch can still be steered.
    if (Property(kHeadCharacter).Get().Get()) HANDLER_DO(PlaceHead(eCharacterRoot));
    HANDLER_ENTER_STATE(StateActive);
  }
  void PlaceHead(const EntityRef& root) {
    const EntityRef head = Property(kHeadCharacter).Get();
    const EntityRef body = Property(kCharacterVisual).Get();
    const EntityRef def = PropertyOf(root, kRootCharacterDefOf).Get();
    ichartype = def.Get() ? PropertyOf(def, characterdef::kCharacterType).Get() : 0;
    // The model is exchanged before MapBones runs, because bone indices must be looked up in the
    // model that will be shown.
    if (ichartype != kUnderboss) HANDLER_DO(CopyHeadModel(def));
    PropertyOf(head, kTransformParentProperty) = Property(kHeadAttach).Get();
    int32_t spine2 = -1;
    HANDLER_ASK(spine2, body, kGetBoneIndexMessage, "Spine2");
    // Ties the attach node, now the head's transform parent, to the body's upper spine, so the
    // head model is carried along by that bone.
    PropertyOf(Property(kHeadAttach).Get(), kAttachedBoneProperty) = spine2;
    Vector modelPos(0.0f, 0.0f, 0.0f);
    // The bone position comes in the body's model space and has to be converted before it can
    // serve as a world position.
    HANDLER_ASK(modelPos, body, kGetBoneAnimModelPos, spine2);
    Vector worldPos(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(worldPos, body, kConvertToWorldSpaceMessage, modelPos);
    vspine2worldpos = worldPos;
    PropertyOf(head, kWorldPosProperty) = vspine2worldpos.Get();
    // A quaternion takes half the angle: the sine and cosine of π/4 give about (0, 0.707, 0,
    // 0.707), a full turn of π/2 about y.
    const Quat quarterTurn(0.0f, std::sin(kQuarterTurnHalfAngle), 0.0f, std::cos(kQuarterTurnHalfAngle));
    PropertyOf(head, kWorldOrientProperty) = PropertyOf(body, kWorldOrientProperty).Get() * quarterTurn;
    HANDLER_DO(MapBones(head));
  }
  // The head model of the override collection's head collection, else the
  // definition's default head.
  void CopyHeadModel(const EntityRef& def) {
    // Cleared first, because the tests below decide by whether these were filled in during this
    // call.
    eheadmodelcollection = EntityRef();
    eheadrefmodel = EntityRef();
    const EntityRef collection = def.Get() ? PropertyOf(def, characterdef::kOverrideModelCollection).Get() : EntityRef();
    if (collection.Get()) {
      HANDLER_ASK(eheadmodelcollection, collection, charactermodelcollection::kGetHeadModel);
      if (eheadmodelcollection.Get().Get()) {
        HANDLER_ASK(eheadrefmodel, eheadmodelcollection.Get(), charactermodelcollection::kGetModelById,
                    Property(kModelIndex).Get());
      }
    }
    // The default head depends on the collection being absent, not the model: if a head collection
    // is found but yields no model for the index, nothing is copied and the head keeps its present
    // model.
    if (!eheadmodelcollection.Get().Get()) HANDLER_ASK(eheadrefmodel, def, characterdef::kGetHeadModel);
    if (eheadrefmodel.Get().Get()) {
      HANDLER_SEND(Property(kHeadCharacter).Get(), kCopyModelResSettingsFromCharacter, eheadrefmodel.Get());
    }
  }
  // Head, neck and pivot for every character; clavicles and arm twists too
  // for the one hero whose head model carries them.
  void MapBones(const EntityRef& head) {
    // The four slots taken off are the clavicles and twists. If the library counts 7 head bones,
    // this type gets 7 slots and the others 3, which matches the number of names looked up below.
    imodifier = ichartype == kBrannock ? 0 : -4;
    const int32_t slots = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kNumHeadBones).Get() + imodifier;
    Property(kBoneMapList).Resize(slots > 0 ? slots : 0);
    const char* const names[] = {"Head", "Neck", "Bip01", "L Clavicle", "R Clavicle", "LUpArmTwist", "RUpArmTwist"};
    const int32_t count = ichartype == kBrannock ? 7 : 3;
    for (int32_t i = 0; i < count; ++i) {
      int32_t index = -1;
      HANDLER_ASK(index, head, kGetBoneIndexMessage, names[i]);
      Property(kBoneMapList)[i] = index;
    }
  }
  // Ignores both arguments: without an active character there is no steering, but the head still
  // takes over the body's bones.
  void OnUpdateHeadCtrl(bool, bool) { HANDLER_CALL(kHeadCharacterUpdate); }
};

void StateActive::OnDeactivate() {
  // With the root gone CharacterType answers -1, so inactive updates copy head and neck only. The
  // visual is kept, which leaves them a body to copy from.
  Property(kCharacterRoot) = EntityRef();
  HANDLER_ENTER_STATE(StateInactive);
}

// Answers the messages that apply in both states and sets the node up. Its look-at handlers only
// record a command; StateActive acts on it at its next update and checks the end time there.
struct Root : HC::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Head() { return Property(kHeadCharacter).Get(); }
  void OnLookAtPivotnode(EntityRef ePivotNode, float nDuration) {
    const LookAtData lookAt = Property(kLookAt);
    lookAt.ePivotNode() = ePivotNode;
    lookAt.vPos() = Vector(0.0f, 0.0f, 0.0f);
    // Stored as an absolute time: at level clock 10 a duration of 2.5 gives 12.5.
    lookAt.nEndTime() = WorldLibLevelClock() + nDuration;
  }
  void OnSetCharacterModelId(int32_t iIndex) { Property(kModelIndex) = iIndex; }
  void OnLookAtPos(Vector vPos, float nDuration) {
    const LookAtData lookAt = Property(kLookAt);
    // LookAtPosition prefers a node to a point, so a node left over from an earlier command would
    // hide this position.
    lookAt.ePivotNode() = EntityRef();
    lookAt.vPos() = vPos;
    lookAt.nEndTime() = WorldLibLevelClock() + nDuration;
  }
  void OnGetAnimationCtrl(ScriptReply<EntityRef> out) { out = Property(kAnimationCtrl).Get(); }
  void OnGetHeadCharacter(ScriptReply<EntityRef> out) { out = Head(); }
  // Freezes the head on the body's current head and neck pose. Without a
  // head, or before a bone map exists, there is no pose to take: the flag
  // alone is set.
  void OnSetAnims() {
    const EntityRef head = Head();
    // Two entries are needed because slots 0 and 1, head and neck, are read below.
    if (!head.Get() || Property(kBoneMapList).Size() < 2) {
      Property(kApplyStoredPose) = true;
      return;
    }
    // Brings the head up to date first, so that this frame update does not overwrite the pose sent
    // further down.
    HANDLER_SEND(head, kFrameUpdate);
    Property(kIndex1) = static_cast<int32_t>(Property(kBoneMapList)[0]);
    Property(kIndex2) = static_cast<int32_t>(Property(kBoneMapList)[1]);
    const EntityRef body = Property(kCharacterVisual).Get();
    int32_t head1 = 0;
    int32_t neck = 0;
    HANDLER_ASK(head1, body, characterrootlogic::kGetBoneID, kBoneHead);
    HANDLER_ASK(neck, body, characterrootlogic::kGetBoneID, kBoneNeck);
    HANDLER_DO(StorePose(body, head1, kPosition1, kOrient1));
    HANDLER_DO(StorePose(body, neck, kPosition2, kOrient2));
    // Sent at once, so the pose shows without waiting for StateActive's loop, which repeats the
    // same two messages.
    HANDLER_SEND(head, kSetBoneLocalPosAndOrient, Property(kIndex1).Get(), Property(kPosition1).Get(),
                 Property(kOrient1).Get(), false);
    HANDLER_SEND(head, kSetBoneLocalPosAndOrient, Property(kIndex2).Get(), Property(kPosition2).Get(),
                 Property(kOrient2).Get(), false);
    Property(kApplyStoredPose) = true;
  }
  void StorePose(const EntityRef& body, int32_t bone, const HC::Property<Vector>& pos, const HC::Property<Quat>& orient) {
    // Starts from the stored values, so a query that writes nothing keeps the earlier pose.
    Vector vpos = Property(pos);
    Quat qorient = Property(orient);
    HANDLER_ASK(vpos, body, kGetBoneControlledLocalPos, bone);
    HANDLER_ASK(qorient, body, kGetBoneControlledLocalOrient, bone);
    Property(pos) = vpos;
    Property(orient) = qorient;
  }
  void OnInit() {
    HANDLER_CALL(kInitFunction);
    // OnInitializeLocal runs the same set-up but leaves the head's enabled flag alone.
    // HeadCharacterUpdate does nothing while that flag is off.
    if (Head().Get()) PropertyOf(Head(), kEnabledProperty) = true;
    HANDLER_ENTER_STATE(StateInactive);
  }
  void OnInitializeLocal() {
    HANDLER_CALL(kInitFunction);
    HANDLER_ENTER_STATE(StateInactive);
  }
  void OnInitializeExternal() {}
  // Ends the task: no state runs any more; the handlers here still answer.
  void OnTerminate() {
    // With the map empty, CopyBone finds no slot and OnSetAnims only sets its flag.
    Property(kBoneMapList).Clear();
    HANDLER_END_BLOCK(Root);
  }
};

}  // namespace characterheadctrl

Script* RegisterCharacterHeadCtrlScript(int moduleIndex) {
  using namespace characterheadctrl;
  const int kPrivate = kAccessPrivate;
  using F = Functions;
  // UpdateHeadCtrl is registered under both states, so the state the node is in decides which
  // handler answers: full steering when active, bone copying alone when inactive. Activate and
  // Deactivate are each registered only under the state they leave.
  return RegisterScriptModule<HC>(ScriptModuleHeader("CharacterHeadCtrl", moduleIndex).Base("Node"), {
      RootBlock<Root>(),
      On<&Root::OnLookAtPivotnode>(kLookAtPivotnode),
      On<&Root::OnSetCharacterModelId>(kSetCharacterModelId),
      On<&Root::OnLookAtPos>(kLookAtPos),
      On<&Root::OnGetAnimationCtrl>(kGetAnimationCtrl),
      On<&Root::OnGetHeadCharacter>(kGetHeadCharacter),
      On<&Root::OnSetAnims>(kSetAnims),
      On<&Root::OnInit>(kInit),
      StateBlock<StateInactive>("StateInactive", kPrivate),
      On<&StateInactive::OnActivate>(kActivate),
      On<&StateInactive::OnUpdateHeadCtrl>(kUpdateHeadCtrl),
      StateBlock<StateActive>("StateActive", kPrivate),
      On<&StateActive::OnDeactivate>(kDeactivate),
      On<&StateActive::OnUpdateHeadCtrl>(kUpdateHeadCtrl),
      Function(kHeadCharacterUpdate, kPrivate),
      Function(F::kUpdateHeadBone, kPrivate),
      Function(kUpdateHeadAndChestDirections, kPrivate),
      Function(kUpdateMinMaxHeading, kPrivate),
      Function(kUpdateHeading, kPrivate),
      Function(kUpdatePitch, kPrivate),
      Function(F::kApplySteeringForce, kPrivate),
      Function(F::kToPitch, kPrivate),
      On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
      Function(kInitFunction, kPrivate),
      On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
      On<&Root::OnTerminate>(kTerminate),
  });
}
