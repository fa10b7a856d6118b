// CameraCharacterSetPos (module 398): the camera of the controller (type 4)
// that stands at a level-placed attach point and turns to keep the character
// in view. Heading and pitch are damped toward the character and held inside
// a cone around the attach point's own facing; the camera slides along the
// attach point's axes to keep its distance, and hands over to an escape
// attach point (or switches off) when the character comes too close or goes
// too far.
#include <cmath>

#include "game/cameras/cameraattachpoint_qrx.h"
#include "game/cameras/camerabase_qrx.h"
#include "game/cameras/cameractrl_qrx.h"
#include "game/cameras/cameralib_qrx.h"
#include "game/cameras/cameramodifierbase_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

// Keeps a camera on the attach point named by the last accepted activation, with the whole state
// of the shot held in script properties. An activation stores the character and the attach point,
// zeroes the slide offsets and aims at once, before the active state starts. Each camera update
// then turns the stored angles, moves and limits the offsets, and builds position and orientation
// from them. The distance test comes last and may send the camera a message to switch to another
// attach point or to stop. Tuning values are read from the current attach point at each use, so it
// must be set before anything asks for them.
struct CameraCharacterSetPos : ScriptModule<CameraCharacterSetPos, CameraBase> {};

namespace cameracharactersetpos {
namespace {

using M = CameraCharacterSetPos;
using P = M::Property<float>;
namespace ap = cameraattachpoint;
using camerabase::kCameraData;
using camerabase::kIsActive;

// 0-3 are CameraBase's.
const M::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 3};      // 4
const M::Property<EntityRef> kCameraAttachPoint{"_eCameraAttachPoint:entity", nullptr, nullptr, 3};  // 5
// The view angles as they stand after damping and the cone, kept between updates as the start of
// the next damping step. Pitch is stored positive looking down, the convention HeadingPitchOrient
// takes.
const P kPitch{"_nPitch:number", nullptr, nullptr, 3};                                           // 6
const P kHeading{"_nHeading:number", nullptr, nullptr, 3};                                       // 7
// The offsets are distances along the attach point's own axes, not world axes. They add up from
// update to update and go back to 0 when a new attach point is taken.
const P kYOffset{"_nYOffset:number", "0.0", nullptr, 3};                                         // 8
const P kXOffset{"_nXOffset:number", "0.0", nullptr, 3};                                         // 9
const P kZOffset{"_nZOffset:number", "0.0", nullptr, 3};                                         // 10

template <typename S>
using Msg = ScriptMessage<S>;
// Starts a shot by entering StateActive. The reactivate command below changes the attach point
// without entering a state, and tells the player controller about the change.
constexpr Msg<void(EntityRef, EntityRef)> kActivate{
    "command_activate(eCharacterRoot:entity,eCameraAttachPoint:entity)"};
constexpr Msg<void(EntityRef, EntityRef)> kReactivate{
    "command_reactivate(eCharacterRoot:entity,eCameraAttachPoint:entity)"};
// The character's player controller.
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};

// Local axes of the attach point. AttachAxis turns them into world directions, so rotating the
// attach point also rotates the directions in which the camera slides.
const Vector kRight(1.0f, 0.0f, 0.0f);
const Vector kUp(0.0f, 1.0f, 0.0f);
const Vector kIn(0.0f, 0.0f, 1.0f);

// The camera orientation of heading h and pitch p (positive looking down):
// qpitch * qyaw, both with negated half angles.
Quat HeadingPitchOrient(float h, float p) {
  // The quaternion parts are x, y, z, w, so pitch turns about x and heading about y. With h = pi/2
  // and p = 0, qpitch is the identity and qyaw is about (0, -0.707, 0, 0.707).
  const Quat qpitch(std::sin(-p / 2), 0.0f, 0.0f, std::cos(-p / 2));
  const Quat qyaw(0.0f, std::sin(-h / 2), 0.0f, std::cos(-h / 2));
  return cameramodifier::NormalizedIfLong(qpitch * qyaw);
}

// Both limits are inclusive, and lo is tested first; callers pass lo no greater than hi.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// What the functions and handlers share: the followed character, the attach
// point and its axes.
template <typename Base>
struct SetPosAccess : Base {
  EntityRef Attach() const { return this->Property(kCameraAttachPoint).Get(); }
  EntityRef Character() const { return this->Property(kCharacterRoot).Get(); }
  template <typename K>
  auto AttachValue(const K& key) const {
    // The attach point is looked up again on each read, so after Place has stored a new one the
    // following reads already use its settings.
    return this->PropertyOf(Attach(), key).Get();
  }
  Vector CameraPos() const { return this->Property(kCameraData).Get().vWorldPos(); }
  Vector CharacterPos() const {
    // The origin is the result if PlacedWorldPos writes nothing, because its return value is not
    // looked at here.
    Vector out(0.0f, 0.0f, 0.0f);
    camerabase::PlacedWorldPos(*this, Character(), out);
    return out;
  }
  Quat AttachOrient() const {
    Quat out;
    camerabase::PlacedWorldOrient(*this, Attach(), out);
    return out;
  }
  Vector AttachAxis(const Vector& local) const { return AttachOrient().Rotate(local); }
  // The character's distance from the camera's current position.
  float CharacterDistance() const { return (CharacterPos() - CameraPos()).Length(); }
};

struct Functions : SetPosAccess<M::Functions<Functions>> {
  float Dt() const { return BuiltinValueOf(kTimePassedValue); }
  float Heading(const Vector& v) {
    float h = 0.0f;
    this->CallFor(h, mathlib::kToHeading, v);
    return h;
  }
  // The trolley variants of the move steps, signed by the side the
  // character stands on relative to the attach point's facing.
  float DirectionFactor(const Vector& vLookAtDir) {
    // Compares headings alone, so a difference in height between camera and character has no
    // effect on the side that is chosen.
    const float nheadingcharacter = Heading(vLookAtDir);
    const float nheadingattachpoint = Heading(AttachAxis(kIn));
    float nsignedangle = 0.0f;
    this->CallFor(nsignedangle, mathlib::kCalcSignedAngleNumber, nheadingcharacter, nheadingattachpoint);
    // An angle of exactly 0 counts as the positive side, so the factor is never 0 and cannot
    // cancel a step.
    return nsignedangle < 0.0f ? -1.0f : 1.0f;
  }
  void MoveTowardX(ScriptReply<float> out, float nMoveSpeed, Vector vLookAtDir) {
    const float ndirfact = DirectionFactor(vLookAtDir);
    out = CloserStep(nMoveSpeed) * ndirfact;
  }
  void MoveAwayX(ScriptReply<float> out, float nMoveSpeed, Vector vLookAtDir) {
    const float ndirfact = DirectionFactor(vLookAtDir);
    out = AwayStep(nMoveSpeed) * ndirfact;
  }
  float CloserStep(float speed) const {
    const float closer = AttachValue(ap::kMoveCloserDistance);
    // The step grows with the relative excess over the distance and fades out as the camera gets
    // there. With closer = 4, a distance of 6, speed 2 and a frame of 0.1 s it is 2 / 4 * 0.1 * 2
    // = 0.1.
    return (CharacterDistance() - closer) / closer * Dt() * speed;
  }
  float AwayStep(float speed) const {
    const float away = AttachValue(ap::kMoveAwayDistance);
    // Mirror of CloserStep: positive while the character is nearer than the distance. With away =
    // 4, a distance of 3, speed 2 and 0.1 s it gives 1 / 4 * 0.1 * 2 = 0.05. The caller chooses
    // the direction.
    return (away - CharacterDistance()) / away * Dt() * speed;
  }
  // The look direction is accepted for the script signature and ignored; the step depends on
  // distance and speed alone.
  void MoveToward(ScriptReply<float> out, float nMoveSpeed, Vector) { out = CloserStep(nMoveSpeed); }
  void MoveAway(ScriptReply<float> out, float nMoveSpeed, Vector) { out = AwayStep(nMoveSpeed); }
  void ClampAngleToMinMax(ScriptReply<float> out, float nAngle1, float nAngleBase, float nAngleMinMax) {
    float nsignedanglenumber = 0.0f;
    // The signed angle is nAngle1 relative to nAngleBase, positive when nAngle1 lies above it. The
    // test uses this difference and not the raw values, which may sit on different turns.
    HANDLER_CALL_FOR(nsignedanglenumber, mathlib::kCalcSignedAngleNumber, nAngle1, nAngleBase);
    if (nsignedanglenumber > nAngleMinMax) {
      // With a base of 1.0 and a limit of 0.5, an angle of 1.8 differs by 0.8 and becomes 1.5,
      // while 1.2 is returned as it is. The sum is not normalized, so a base of 3.0 can give 3.5.
      out = nAngleBase + nAngleMinMax;
    } else if (nsignedanglenumber < -nAngleMinMax) {
      out = nAngleBase - nAngleMinMax;
    } else {
      out = nAngle1;
    }
  }
  void TestForEscapeCameras(ScriptReply<bool> out) {
    const float d = CharacterDistance();
    EntityRef escape;
    // Both comparisons are strict, so a distance equal to either limit keeps the current camera.
    // The two limits have separate escape attach points.
    if (d < AttachValue(ap::kMinDistance)) {
      escape = AttachValue(ap::kMinDistEscapeAttachPoint);
    } else if (d > AttachValue(ap::kMaxDistance)) {
      escape = AttachValue(ap::kMaxDistEscapeAttachPoint);
    } else {
      out = false;
      return;
    }
    // The reply is true whenever the distance is out of range, also when there is no escape attach
    // point and the camera is told to deactivate.
    out = true;
    const EntityRef self(Self());
    if (escape.Get()) {
      // The same character is passed on, so the change of attach point does not change who is
      // followed.
      HANDLER_SEND(self, kReactivate, Character(), escape);
    } else {
      HANDLER_SEND(self, camerabase::kDeactivate);
    }
  }
  // The part of the view angle (against the attach point's facing) that
  // leaves the cone, as a slide step.
  float OutsideCone(float s, float cone, float speed) const {
    // Only the excess counts, so the step starts from 0 at the cone's edge and does not jump. With
    // a cone of 0.3, speed 2 and 0.1 s, an angle of 0.5 gives 0.04, -0.5 gives -0.04 and 0.2 gives
    // 0.
    if (s > cone) return (s - cone) * Dt() * speed;
    if (s < -cone) return (s + cone) * Dt() * speed;
    return 0.0f;
  }
  void AngleDiffPitchQuaternion(ScriptReply<float> out, Vector vLookAtDir, Quat q2) {
    float npitch1 = 0.0f;
    float npitch2 = 0.0f;
    // Both pitches come straight from kToPitch and share its sign, so neither is negated here,
    // unlike the stored pitch that AngleDiffPitch produces.
    HANDLER_CALL_FOR(npitch1, cameralib::kToPitch, vLookAtDir);
    HANDLER_CALL_FOR(npitch1, mathlib::kNormalizeAngle, npitch1);
    HANDLER_CALL_FOR(npitch2, cameralib::kToPitch, q2.GetNormalized().Rotate(kIn));
    HANDLER_CALL_FOR(npitch2, mathlib::kNormalizeAngle, npitch2);
    float nsignedanglenumber = 0.0f;
    HANDLER_CALL_FOR(nsignedanglenumber, mathlib::kCalcSignedAngleNumber, npitch1, npitch2);
    out = OutsideCone(nsignedanglenumber, AttachValue(ap::kPitchMaxMin), AttachValue(ap::kYMoveSpeed));
  }
  void AngleDiffHeadingQuaternion(ScriptReply<float> out, Vector vLookAtDir, Quat q2) {
    float nheading1 = 0.0f;
    float nheading2 = 0.0f;
    HANDLER_CALL_FOR(nheading1, mathlib::kNormalizeAngle, Heading(vLookAtDir));
    // The facing is q2 applied to the local forward axis; q2 is normalized first so that the
    // rotation does not scale the vector.
    HANDLER_CALL_FOR(nheading2, mathlib::kNormalizeAngle, Heading(q2.GetNormalized().Rotate(kIn)));
    float nsignedanglenumber = 0.0f;
    HANDLER_CALL_FOR(nsignedanglenumber, mathlib::kCalcSignedAngleNumber, nheading1, nheading2);
    out = OutsideCone(nsignedanglenumber, AttachValue(ap::kHeadingMaxMin), AttachValue(ap::kXMoveSpeed));
  }
  void GetSpeedFactor(ScriptReply<float> out, float nOldAngle, float nNewAngle) {
    float nanglediff = 0.0f;
    HANDLER_CALL_FOR(nanglediff, mathlib::kCalcSignedAngleNumber, nNewAngle, nOldAngle);
    // Follow multiplies its step by this size, so direction must not show here; the damping call
    // works out the direction from the two angles itself.
    out = std::fabs(nanglediff);
  }
  void AngleDiffPitch(ScriptReply<float> out, Vector vDir) {
    float npitchdir = 0.0f;
    HANDLER_CALL_FOR(npitchdir, cameralib::kToPitch, vDir);
    // Returns the pitch of vDir itself and not a difference. The sign is turned to the stored
    // convention, where looking down is positive.
    out = -npitchdir;
  }
  void AngleDiffHeading(ScriptReply<float> out, Vector vDir) {
    float heading = 0.0f;
    // An absolute heading, brought into the range of kNormalizeAngle so that the stored heading
    // and its target start from the same form.
    HANDLER_CALL_FOR(heading, mathlib::kNormalizeAngle, Heading(vDir));
    out = heading;
  }
};
using F = Functions;
constexpr ScriptFunctionRef<&F::MoveTowardX> kMoveTowardX{"MoveTowardX(nMoveSpeed:number,vLookAtDir:vector):number"};
constexpr ScriptFunctionRef<&F::MoveAwayX> kMoveAwayX{"MoveAwayX(nMoveSpeed:number,vLookAtDir:vector):number"};
// The Y and Z functions are bound to the same two methods. What sets them apart is the speed the
// caller passes and the offset to which it adds the result.
constexpr ScriptFunctionRef<&F::MoveToward> kMoveTowardY{"MoveTowardY(nMoveSpeed:number,vLookAtDir:vector):number"};
constexpr ScriptFunctionRef<&F::MoveAway> kMoveAwayY{"MoveAwayY(nMoveSpeed:number,vLookAtDir:vector):number"};
constexpr ScriptFunctionRef<&F::MoveToward> kMoveTowardZ{"MoveTowardZ(nMoveSpeed:number,vLookAtDir:vector):number"};
constexpr ScriptFunctionRef<&F::MoveAway> kMoveAwayZ{"MoveAwayZ(nMoveSpeed:number,vLookAtDir:vector):number"};
constexpr ScriptFunctionRef<&F::ClampAngleToMinMax> kClampAngleToMinMax{
    "ClampAngleToMinMax(nAngle1:number,nAngleBase:number,nAngleMinMax:number):number"};
constexpr ScriptFunctionRef<&F::TestForEscapeCameras> kTestForEscapeCameras{"TestForEscapeCameras:truth"};
constexpr ScriptFunctionRef<&F::AngleDiffPitchQuaternion> kAngleDiffPitchQuaternion{
    "AngleDiffPitchQuaternion(vLookAtDir:vector,q2:quaternion):number"};
constexpr ScriptFunctionRef<&F::AngleDiffHeadingQuaternion> kAngleDiffHeadingQuaternion{
    "AngleDiffHeadingQuaternion(vLookAtDir:vector,q2:quaternion):number"};
constexpr ScriptFunctionRef<&F::GetSpeedFactor> kGetSpeedFactor{
    "GetSpeedFactor(nOldAngle:number,nNewAngle:number):number"};
constexpr ScriptFunctionRef<&F::AngleDiffPitch> kAngleDiffPitch{"AngleDiffPitch(vDir:vector):number"};
constexpr ScriptFunctionRef<&F::AngleDiffHeading> kAngleDiffHeading{"AngleDiffHeading(vDir:vector):number"};

// Every frame of the shot: the damped, coned view toward the character and
// the slide along the attach point's axes.
struct StateActive : SetPosAccess<M::Block<StateActive>> {
  // Written at the start of each camera update and read again by Slide, which hands it to the step
  // functions.
  SCRIPT_LOCAL(Vector, vlookatdir);
  SCRIPT_LOCAL(Quat, qt);
  SCRIPT_LOCAL(float, nnewpitch);
  SCRIPT_LOCAL(float, nnewheading);
  SCRIPT_LOCAL(float, ncamchardist);
  int Body() {
    SCRIPT_BEGIN;
    // Set on entering the state, after Place has filled the properties; OnDeactivate clears it.
    Property(kIsActive) = true;
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  void OnUpdateCamera() {
    // The position left by the previous update or by Place. Aim and distance are both worked out
    // from it, before this update moves the camera.
    const Vector c = CameraPos();
    const Vector ch = CharacterPos();
    vlookatdir = camerabase::UnitOrZero(ch + Vector(0.0f, AttachValue(ap::kLookAtHeight), 0.0f) - c);
    qt = Quat::Identity();
    HANDLER_CALL_FOR(nnewpitch, kAngleDiffPitch, vlookatdir.Get());
    HANDLER_CALL_FOR(nnewheading, kAngleDiffHeading, vlookatdir.Get());
    const Vector in = AttachAxis(kIn);
    float pitchBase = 0.0f;
    HANDLER_CALL_FOR(pitchBase, cameralib::kToPitch, in);
    // Negated to match the stored pitch, positive looking down. Without this the cone would lie on
    // the wrong side of the horizon for a tilted attach point.
    HANDLER_CALL_FOR(pitchBase, mathlib::kNormalizeAngle, -pitchBase);
    HANDLER_DO(Follow(kPitch, nnewpitch.Get(), AttachValue(ap::kPitchSpeed), pitchBase, AttachValue(ap::kPitchMaxMin)));
    float headingBase = 0.0f;
    HANDLER_CALL_FOR(headingBase, mathlib::kToHeading, in);
    HANDLER_DO(Follow(kHeading, nnewheading.Get(), AttachValue(ap::kHeadingSpeed), headingBase,
                      AttachValue(ap::kHeadingMaxMin)));
    // Must be set before Slide, which picks its direction from this value.
    ncamchardist = (ch - c).Length();
    HANDLER_DO(Slide());
    // Comes after the slide and before the position is built, so a step past the limit never
    // reaches the camera position.
    HANDLER_DO(LimitOffsets());
    CameraData data = Property(kCameraData).Get();
    Vector base = c;
    // If the attach point gives no position, the camera stays where it is, though the orientation
    // below is still updated.
    if (camerabase::PlacedWorldPos(*this, Attach(), base)) {
      // Rebuilt from the attach point each time and not added to the old position, so the camera
      // goes along with an attach point that moves or turns.
      data.vWorldPos() = base + AttachAxis(kRight) * Property(kXOffset).Get() + AttachAxis(kUp) * Property(kYOffset).Get() +
                         in * Property(kZOffset).Get();
    }
    qt = HeadingPitchOrient(Property(kHeading), Property(kPitch));
    data.qWorldOrient() = qt.Get();
    bool escaped = false;
    // Called for the messages it sends; the reply is not used. It stands last because it may ask
    // for another attach point, and the steps above need one attach point throughout.
    HANDLER_CALL_FOR(escaped, kTestForEscapeCameras);
  }
  // A first-order approach (the step is speed x dt x the remaining angle),
  // then the cone around the attach point's own angle.
  void Follow(const P& angle, float target, float speed, float base, float cone) {
    float factor = 0.0f;
    HANDLER_CALL_FOR(factor, kGetSpeedFactor, Property(angle).Get(), target);
    float damped = 0.0f;
    // For an angle of 0, a target of 0.5, speed 2 and 0.1 s, the factor is 0.5 and the step 2 *
    // 0.1 * 0.5 = 0.1. The turn slows down as the target gets near.
    HANDLER_CALL_FOR(damped, mathlib::kLinearDampSignedAngle, Property(angle).Get(), target,
                     speed * BuiltinValueOf(kTimePassedValue) * factor);
    // Clamped after damping, because the target itself may lie outside the cone. The angle then
    // rests at the edge until the character comes back into range.
    HANDLER_CALL_FOR(Property(angle), kClampAngleToMinMax, damped, base, cone);
  }
  void Slide() {
    const float d = ncamchardist;
    // At most one of the two flags is set, and moving away wins. With distances of 3 and 6, a
    // character at 2 pushes the camera away, at 8 draws it closer, and at 4 leaves the distance
    // alone.
    const bool away = d < AttachValue(ap::kMoveAwayDistance);
    const bool closer = !away && d > AttachValue(ap::kMoveCloserDistance);
    float step = 0.0f;
    if (AttachValue(ap::kIsTrolleyCam)) {
      if (away) HANDLER_CALL_FOR(step, kMoveAwayY, AttachValue(ap::kYMoveSpeed), vlookatdir.Get());
      if (closer) HANDLER_CALL_FOR(step, kMoveTowardY, AttachValue(ap::kYMoveSpeed), vlookatdir.Get());
      // Moving away raises the camera and moving closer lowers it; between the two distances step
      // is still 0 and the height stays.
      Property(kYOffset) = Property(kYOffset).Get() + (closer ? -step : step);
      float slide = 0.0f;
      // The sideways slide depends on the view angle and not on distance, so it also runs when
      // neither flag is set. Z is left unchanged for a trolley camera.
      HANDLER_CALL_FOR(slide, kAngleDiffHeadingQuaternion, vlookatdir.Get(), AttachOrient());
      Property(kXOffset) = Property(kXOffset).Get() + slide;
      return;
    }
    if (!away && !closer) return;
    float stepZ = 0.0f;
    if (away) {
      HANDLER_CALL_FOR(step, kMoveAwayY, AttachValue(ap::kYMoveSpeed), vlookatdir.Get());
      HANDLER_CALL_FOR(stepZ, kMoveAwayZ, AttachValue(ap::kZMoveSpeed), vlookatdir.Get());
      Property(kYOffset) = Property(kYOffset).Get() + step;
      // Backs off against the attach point's facing while rising. The branch for moving closer
      // does the reverse, and X is not changed in either.
      Property(kZOffset) = Property(kZOffset).Get() - stepZ;
    } else {
      HANDLER_CALL_FOR(step, kMoveTowardY, AttachValue(ap::kYMoveSpeed), vlookatdir.Get());
      HANDLER_CALL_FOR(stepZ, kMoveTowardZ, AttachValue(ap::kZMoveSpeed), vlookatdir.Get());
      Property(kYOffset) = Property(kYOffset).Get() - step;
      Property(kZOffset) = Property(kZOffset).Get() + stepZ;
    }
  }
  // Each offset stays within [-MinMove, MaxMove]: the offsets start at 0 and
  // move both ways.
  void LimitOffsets() {
    // The minimum is given as a positive length and negated here: with 1 and 2, an offset of -1.4
    // becomes -1 and 2.5 becomes 2. The limited value is stored, so no surplus builds up and a
    // move back takes effect at once.
    Property(kXOffset) = Clamp(Property(kXOffset), -AttachValue(ap::kXMinMove), AttachValue(ap::kXMaxMove));
    Property(kYOffset) = Clamp(Property(kYOffset), -AttachValue(ap::kYMinMove), AttachValue(ap::kYMaxMove));
    Property(kZOffset) = Clamp(Property(kZOffset), -AttachValue(ap::kZMinMove), AttachValue(ap::kZMaxMove));
  }
};

struct Root : SetPosAccess<M::Block<Root>> {
  SCRIPT_LOCAL(bool, tignore);
  SCRIPT_LOCAL(Vector, vlookatdir);
  SCRIPT_LOCAL_NAMED(Vector, vlookatdir2, "vlookatdir");
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    const EntityRef self(Self());
    // Set before the camera registers with its controller, the logical parent, so the id is in
    // place when the message is handled.
    Property(camerabase::kCameraId) = cameralib::kCameraTypeCharacterSetPos;
    HANDLER_SEND(PropertyOf(self, kLogicalParentProperty).Get(), cameractrl::kRegisterCamera, self);
  }
  void OnActivate(EntityRef eCharacterRoot, EntityRef eCameraAttachPoint) {
    tignore = false;
    // An attach point can name another one whose activation is ignored while it is current. The
    // check for a current attach point comes first because the setting is read from it.
    if (Attach().Get() && AttachValue(ap::kIgnoreAttach).Get() == eCameraAttachPoint.Get()) tignore = true;
    // A repeated activation for the same attach point is dropped, which keeps the offsets and
    // angles of the running shot from being reset. A null attach point while none is set also
    // compares equal and ends here.
    if (eCameraAttachPoint.Get() == Attach().Get() || tignore) return;
    HANDLER_DO(Place(eCharacterRoot, eCameraAttachPoint, vlookatdir));
    HANDLER_ENTER_STATE(StateActive);
  }
  void OnReactivate(EntityRef eCharacterRoot, EntityRef eCameraAttachPoint) {
    // The ignore setting is not consulted here, so an escape attach point is taken even if the
    // current one ignores its activation.
    if (eCameraAttachPoint.Get() == Attach().Get()) return;
    HANDLER_DO(Place(eCharacterRoot, eCameraAttachPoint, vlookatdir2));
    // The controller is read from the character in the message and told the new attach point, so
    // its record can follow a switch that began in the camera.
    const EntityRef playerCtrl = PropertyOf(eCharacterRoot, kRootPlayerCtrl).Get();
    HANDLER_SEND(playerCtrl, playerctrl::kActivateSetPosCamera, eCameraAttachPoint);
  }
  void OnDeactivate() {
    // Clearing the attach point also lets a later activation for the same one pass the equality
    // check in OnActivate.
    Property(kCameraAttachPoint) = EntityRef();
    Property(kCharacterRoot) = EntityRef();
    Property(kIsActive) = false;
  }
  // The new attach point's position, looking at the character's look-at point.
  template <typename L>
  void Place(const EntityRef& eCharacterRoot, const EntityRef& eCameraAttachPoint, L& look) {
    // Character and attach point are stored before the look direction is worked out, because
    // CharacterPos and AttachValue read them from these properties.
    Property(kCharacterRoot) = eCharacterRoot;
    Property(kYOffset) = 0.0f;
    Property(kXOffset) = 0.0f;
    Property(kZOffset) = 0.0f;
    Property(kCameraAttachPoint) = eCameraAttachPoint;
    CameraData data = Property(kCameraData).Get();
    // Starts as the present camera position and stays so if the attach point gives none, so the
    // look direction fits the place where the camera really stands.
    Vector position = data.vWorldPos();
    if (camerabase::PlacedWorldPos(*this, eCameraAttachPoint, position)) data.vWorldPos() = position;
    look = camerabase::UnitOrZero(CharacterPos() + Vector(0.0f, AttachValue(ap::kLookAtHeight), 0.0f) - position);
    // Set directly, without damping or cone, so a new shot begins aimed at the character. The next
    // camera update applies the cone.
    HANDLER_CALL_FOR(Property(kPitch), kAngleDiffPitch, look.Get());
    HANDLER_CALL_FOR(Property(kHeading), kAngleDiffHeading, look.Get());
  }
};

}  // namespace
}  // namespace cameracharactersetpos

Script* RegisterCameraCharacterSetPosScript(int moduleIndex) {
  using namespace cameracharactersetpos;
  // Declares script-side names and types for the functions' locals. The two X functions share one
  // list because both go through DirectionFactor.
  const ScriptLocalDecl kXLocals[] = {{"nheadingcharacter", "number"},
                                      {"nheadingattachpoint", "number"},
                                      {"nsignedangle", "number"},
                                      {"ndirfact", "number"}};
  const ScriptLocalDecl kSignedLocals[] = {{"nsignedanglenumber", "number"}};
  const ScriptLocalDecl kPitchLocals[] = {{"npitch1", "number"}, {"npitch2", "number"}, {"nsignedanglenumber", "number"}};
  const ScriptLocalDecl kHeadingLocals[] = {
      {"nheading1", "number"}, {"nheading2", "number"}, {"nsignedanglenumber", "number"}};
  const ScriptLocalDecl kSpeedLocals[] = {{"nanglediff", "number"}};
  const ScriptLocalDecl kPitchDirLocals[] = {{"npitchdir", "number"}};
  return RegisterScriptModule<M>(
      ScriptModuleHeader("CameraCharacterSetPos", moduleIndex).Base("Node").Parent("CameraBase"),
      {
          Override(RootBlock<Root>()),                                                // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                      // 4
          On<&Root::OnActivate>(kActivate),                                           // 5
          On<&Root::OnReactivate>(kReactivate),                                       // 6
          On<&Root::OnDeactivate>(camerabase::kDeactivate),                           // 7
          StateBlock<StateActive>("StateActive"),                                     // 8
          On<&StateActive::OnUpdateCamera>(camerabase::kUpdateCamera),                // 9
          Function(kMoveTowardX, kXLocals, kAccessPrivate),                           // 10
          Function(kMoveAwayX, kXLocals, kAccessPrivate),                             // 11
          Function(kMoveTowardY, kAccessPrivate),                                     // 12
          Function(kMoveAwayY, kAccessPrivate),                                       // 13
          Function(kMoveTowardZ, kAccessPrivate),                                     // 14
          Function(kMoveAwayZ, kAccessPrivate),                                       // 15
          Function(kClampAngleToMinMax, kSignedLocals, kAccessPrivate),               // 16
          Function(kTestForEscapeCameras, kAccessPrivate),                            // 17
          Function(kAngleDiffPitchQuaternion, kPitchLocals, kAccessPrivate),          // 18
          Function(kAngleDiffHeadingQuaternion, kHeadingLocals, kAccessPrivate),      // 19
          Function(kGetSpeedFactor, kSpeedLocals, kAccessPrivate),                    // 20
          Function(kAngleDiffPitch, kPitchDirLocals, kAccessPrivate),                 // 21
          Function(kAngleDiffHeading, kAccessPrivate),                                // 22
      });
}
