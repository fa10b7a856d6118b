// CameraCombatSpecialCuts (module 391): the short cinematic cuts of paired
// combat moves. The character logic offers cuts through the controller; the
// camera places each accepted cut beside the two fighters with a free line
// of sight, aims it at a bone of the look-at character, and runs one
// sequence at a time: a blend from the character camera into the first cut,
// a hold that re-aims the cut every frame, blends from cut to cut, and the
// way back to the character camera. While a sequence runs it sets the world
// time multiplier through WorldLib, shakes the controller's shake modifier
// for cuts that ask for it, and in co-op switches the recoil modifier off.
//
// Decisions of this type:
// - the hold goes on while the current cut can be aimed (its look-at
//   character and visual); the previous cut's target matters only to a
//   blend from cut to cut;
// - a requested return blends for its own time while its targets exist: the
//   return request does not stop the return itself;
// - the blend from the character camera is judged against the new cut's own
//   orientation;
// - the time multiplier handed to WorldLib is never below 0.01 (a smaller or
//   negative value, or a blend through one, would stall the physics rate).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/cameras/cameracombatspecialcuts_qrx.h"
#include "game/cameras/camerabase_qrx.h"
#include "game/cameras/cameractrl_qrx.h"
#include "game/cameras/cameralib_qrx.h"
#include "game/cameras/cameramodifierbase_qrx.h"
#include "game/characterbody/charactervisual_qrx.h"
#include "kernel/script/entity/entity.h"
#include "game/characters/characterroot_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "libs/toolbox/matrix44.h"

namespace cameracombatspecialcuts {

using M = CameraCombatSpecialCuts;
using Ctx = ScriptModuleContext<M>;

// The root block checks an offered cut, finds it a position and either starts StateActive or flags
// the cut as the next one. StateActive is the sequence: it calls StateTransition for blends and
// StateCombatCut for holds, one after the other, until a return is requested. Both of these work
// in the camera update handler and ask DoContinue first whether to go on. The messages never steer
// a running blend directly; they set the next-cut and return flags and change the cut data, which
// the states read at their next update. StateActive's exit restores the time multiplier and clears
// the flags and look-at characters.
const M::Property<EntityRef> kCamera{"_ecamera:entity", nullptr, nullptr, 3};                           // 4
// The start of a blend from cut to cut, and the cut that comes back when a newer one is rejected
// during a sequence.
const M::Property<CombatCutData> kOldCutData{"_OldCutData:CombatCutData", nullptr, nullptr, 3};          // 5
// The cut being shown or blended to. Its transition time is overwritten for the return blend and
// set to 0 where a blend would turn too far.
const M::Property<CombatCutData> kCurrentCutData{"_CurrentCutData:CombatCutData", nullptr, nullptr, 3};  // 6
// While this is set new cuts are refused and holds end. The exit of the sequence clears it again.
const M::Property<bool> kReturnToCharacterCamera{"_tReturnToCharacterCamera:truth", "false", nullptr, 3};  // 7
// Set when a cut is accepted during a sequence. It ends the running hold or blend, and StateActive
// has to clear it before the next blend, which would otherwise stop at its first update.
const M::Property<bool> kNextCut{"_tNextCut:truth", "false", nullptr, 3};                                 // 8
// Raised when a cut is rejected in a running sequence; the handler of the return message lowers
// it.
const M::Property<bool> kIgnoreNewCuts{"_tIgnoreNewCuts:truth", nullptr, nullptr, 3};                      // 9
// Where the look-at character stood last time, the base from which UpdateWorldPos measures its
// movement.
const M::Property<Vector> kLookAtTargetPos{"_vLookAtTargetPos:vector", nullptr, nullptr, 3};               // 10
// Read from the character's animation controller while no sequence runs, then kept until the
// sequence ends.
const M::Property<EntityRef> kAnimationPartner{"_eAnimationPartner:entity", nullptr, nullptr, 3};          // 11
// Added to the character's pivot when the cut aims at the pivot bone; transitions blend it between
// cuts.
const M::Property<float> kCurrentLookAtHeight{"_nCurrentLookAtHeight:number", nullptr, nullptr, 3};        // 12
// Stands for the character camera's end of a blend, as that camera's data carries no look-at
// height here.
const M::Property<float> kCharacterCameraLookAtHeight{"_nCharacterCameraLookAtHeight:number", "1.200000", nullptr, 3};  // 13
// True between the activation of a scene and its deactivation; outside that span cuts and returns
// are refused.
const M::Property<bool> kIsInitialized{"_tIsInitialized:truth", nullptr, nullptr, 3};                     // 14
// Takes the place of a cut's own field of view while the game is in co-op mode.
const M::Property<float> kCoopFov{"nCoopFov:number", "75.000000", nullptr, 3};                           // 15
// Starts at 0 for the first cut of a sequence and goes up by one per further accepted cut, so the
// third cut makes it 2.
const M::Property<int32_t> kCutCounter{"_iCutCounter:integer", nullptr, nullptr, 3};                      // 16
const M::Property<bool> kDebugButton{"_bDebug:truth", nullptr,
                                     "control=button|name=Debug close down|msg=button_debug|caption=debug", 3};  // 17
// While set, an offered cut is rejected even if it has a free position.
const M::Property<bool> kDebugCloseDown{"_tDebugCloseDown:truth", "false", nullptr, 3};                   // 18

namespace {

template <typename S>
using Msg = ScriptMessage<S>;

// TRANSITION_TYPE.
const int32_t kToCharacterCamera = 1;
// The hold passes this type to DoContinue as well, since its conditions concern the current cut
// alone.
const int32_t kFromCharacterCamera = 2;
const int32_t kCutToCut = 3;
// CHARACTER_BONE_TYPE___GAME_PIVOT: the pivot plus the current look-at height.
const int32_t kGamePivotBone = 18;
const int32_t kGameModeCoop = 3;
// What the getters give outside the three transitions.
const float kDefaultFov = 55.0f;
// The smallest time multiplier handed on.
const float kMinTimeMultiplier = 0.01f;
// Quaternions shorter than this (squared) are left as they are.
const float kNormaliseEpsilon = 0.00001f;
// The line-of-sight ray and the capsule sweep: pivot-sheet, node and
// shape-group masks.
const int32_t kCastPivotSheetMask = 6;
const int32_t kRayNodeMask = -1;
const int32_t kCapsuleNodeMask = 0;
const int32_t kCastShapeGroupMask = -1;
const float kFollowCapsuleDiameter = 0.3f;
// Casts return the hit's t value, or this negative value for a free path, so callers test for t <
// 0.
const float kNoHit = -1.0f;
const char* const kLookAtScript = "CharacterRoot";

constexpr Msg<void(CombatCutData)> kSetCutData{"command_set_cut_data(cutData:CombatCutData)"};
constexpr Msg<void(float)> kReturnToCharacterCameraMessage{"command_return_to_character_camera(nTransitionTime:number)"};
constexpr Msg<void()> kButtonDebug{"button_debug"};
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t, int32_t)> kCastRayAllHitsSorted{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list("
    "PhysicsCastHitInfo)"};
constexpr Msg<ScriptList<PhysicsCastHitInfo>(float, float, Vector, Quat, Vector, int32_t, int32_t, int32_t)>
    kCastCapsuleAllHitsSorted{
        "castcapsule_allhits_sorted(width:number,height:number,fromPos:vector,fromOrient:quaternion,toPos:vector,"
        "pivotSheetMask:integer,nodeMask:integer, shapeGroupMask:integer):list(PhysicsCastHitInfo)"};
// The character's companions, by name.
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kCharacterVisualByName{"m_eCharacterVisual:entity"};
constexpr Msg<float()> kGetHealthFraction{"command_get_health_fraction:number"};

// A zero vector stays zero instead of causing a division by zero; callers rely on that for views
// without a horizontal part.
Vector Normalise(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}
// A quaternion close to zero has no usable direction, and dividing by its tiny length would blow
// up rounding errors.
Quat NormaliseIfLong(const Quat& q) { return q.LengthSquared() >= kNormaliseEpsilon ? q.GetNormalized() : q; }
// The rotation whose matrix rows are right, up and in.
Quat FromRows(const Vector& right, const Vector& up, const Vector& in) {
  Matrix44 m;
  const Vector rows[3] = {right, up, in};
  // Row r starts at element 4 * r, so right fills elements 0 to 2, up 4 to 6 and in 8 to 10.
  for (int r = 0; r < 3; ++r) {
    m.m[4 * r] = rows[r].x;
    m.m[4 * r + 1] = rows[r].y;
    m.m[4 * r + 2] = rows[r].z;
  }
  return Quat::FromMatrix(m);
}
// The horizontal view direction (local +Z) of q, normalised; zero for a
// zero quaternion or a vertical view.
Vector FlatViewDirection(const Quat& q) {
  // Has to come before the normalising, which has no meaning for a zero quaternion.
  if (q.LengthSquared() == 0.0f) return Vector(0.0f, 0.0f, 0.0f);
  const Quat n = q.GetNormalized();
  // Turns local +Z into world space. The last factor is q as given, which merely scales the result
  // by its length; the final Normalise takes that out again.
  const Quat v = n.GetConjugate() * Quat(0.0f, 0.0f, 1.0f, 0.0f) * q;
  return Normalise(Vector(v.x, 0.0f, v.z));
}
// False for an empty entity or one without a script name, so callers need no check of their own.
bool IsExactly(const EntityRef& e, const char* script) {
  const char* name = e.Get() ? e.Get()->GetScriptName() : nullptr;
  return name && std::strcmp(name, script) == 0;
}
float Lerp(float a, float b, float t) { return (1.0f - t) * a + t * b; }

// --- The situation, read alike from every body.
EntityRef Controller(const Ctx& c) { return c.Property(kCamera).Get(); }
EntityRef Character(const Ctx& c) { return c.PropertyOf(Controller(c), cameractrl::kCharacterRoot).Get(); }
// An index past the end gives an empty entity. There is no lower bound check, so the index must
// not be negative; callers pass the camera and modifier type constants.
EntityRef ListEntry(const ScriptList<EntityRef>& list, int32_t index) {
  return index < list.Size() ? list[index].Get() : EntityRef();
}
EntityRef CharacterCamera(const Ctx& c) {
  return ListEntry(c.PropertyOf(Controller(c), cameractrl::kCamerasList).Get(), cameralib::kCameraTypeCharacter);
}
EntityRef Modifier(const Ctx& c, int32_t type) {
  return ListEntry(c.PropertyOf(Controller(c), cameractrl::kModifierList).Get(), type);
}
EntityRef VisualOf(const Ctx& c, const EntityRef& character) {
  return character.Get() ? c.PropertyOf(character, kCharacterVisualByName).Get() : EntityRef();
}
Vector WorldPos(const Ctx& c, const EntityRef& e) { return c.PropertyOf(e, kWorldPosProperty).Get(); }
// The entity id of a fighter's movement body (-1 without one).
int32_t PhysicsIdOf(const Ctx& c, const EntityRef& fighter) {
  const EntityRef body = fighter.Get() ? c.PropertyOf(fighter, kRootCharacterPhysics).Get() : EntityRef();
  return body.Get() ? c.PropertyOf(body, kEntityIdProperty).Get() : -1;
}
// The mode starts at 0, so without an answer the game counts as not co-op.
bool IsCoop(const Ctx& c) {
  int32_t mode = 0;
  c.CallFor(mode, projectlib::kGetGameMode);
  return mode == kGameModeCoop;
}
// The character camera's pose, read anew (a default pose without one).
CameraData CharacterCameraData(const Ctx& c, ScriptFunctionLocal<CameraData>& data) {
  // The pose is asked for at each call, which lets a return blend follow a character camera that
  // keeps moving.
  c.Ask(data, CharacterCamera(c), camerabase::kGetCameraData);
  return data.Get();
}
// WorldLib's multiplier, never below the floor.
void SetTimeMultiplier(const Ctx& c, float multiplier) {
  // A blend from 1 to -1 passes 0 at its middle; 0.01 is handed on there and for the rest of the
  // blend.
  c.Call(worldlib::kSetTimeMultiplier, std::max(multiplier, kMinTimeMultiplier));
}

}  // namespace

// --- Private functions, in member order.
struct Functions : M::Functions<Functions> {
  void Reset();
  void DoContinue(ScriptReply<bool> out, int32_t transitionType);
  void UpdateWorldPos(CombatCutData cutData);
  void GetLookAtPosition(ScriptReply<Vector> out, CombatCutData cutData);
  void UpdateWorldOrient(CombatCutData cutData);
  void SetValidStartPos(ScriptReply<bool> out, CombatCutData cutData);
  void ApplyModifiers();
  void CastRay(ScriptReply<float> out, Vector vFrom, Vector vTo, int32_t ignoreID1, int32_t ignoreID2);
  void CastCapsule(ScriptReply<float> out, Vector vFrom, Vector vTo, float nSphereDiameter);
  void HasValidTransition(ScriptReply<bool> out, int32_t transitionType);
  void GetStartOrient(ScriptReply<Quat> out, int32_t transitionType);
  void GetStartPos(ScriptReply<Vector> out, int32_t transitionType);
  void GetStartFov(ScriptReply<float> out, int32_t transitionType);
  void GetStartLookAtHeight(ScriptReply<float> out, int32_t transitionType);
  void GetStartTimeMultiplier(ScriptReply<float> out, int32_t transitionType);
  void GetTargetOrient(ScriptReply<Quat> out, int32_t transitionType);
  void GetTargetPos(ScriptReply<Vector> out, int32_t transitionType);
  void GetTargetFov(ScriptReply<float> out, int32_t transitionType);
  void GetTargetTimeMultiplier(ScriptReply<float> out, int32_t transitionType);
  void GetTargetLookAtHeight(ScriptReply<float> out, int32_t transitionType);
  void PrintCutData(CombatCutData cutData);

private:
  CombatCutData Current() { return Property(kCurrentCutData).Get(); }
  CombatCutData Old() { return Property(kOldCutData).Get(); }
  // Replaces the given field of view in co-op, for example 40 by the default of 75, and passes it
  // through otherwise.
  float CoopFovOr(float fov) { return IsCoop(*this) ? Property(kCoopFov).Get() : fov; }
};
using F = Functions;
constexpr ScriptFunctionRef<&F::Reset> kReset{"Reset()"};
constexpr ScriptFunctionRef<&F::DoContinue> kDoContinue{"DoContinue(transitionType:integer):truth"};
constexpr ScriptFunctionRef<&F::UpdateWorldPos> kUpdateWorldPos{"UpdateWorldPos(cutData:CombatCutData)"};
constexpr ScriptFunctionRef<&F::GetLookAtPosition> kGetLookAtPosition{"GetLookAtPosition(cutData:CombatCutData):vector"};
constexpr ScriptFunctionRef<&F::UpdateWorldOrient> kUpdateWorldOrient{"UpdateWorldOrient(cutData:CombatCutData)"};
constexpr ScriptFunctionRef<&F::SetValidStartPos> kSetValidStartPos{"SetValidStartPos(cutData:CombatCutData):truth"};
constexpr ScriptFunctionRef<&F::ApplyModifiers> kApplyModifiers{"ApplyModifiers()"};
constexpr ScriptFunctionRef<&F::CastRay> kCastRay{
    "CastRay(vFrom:vector,vTo:vector,ignoreID1:integer,ignoreID2:integer):number"};
constexpr ScriptFunctionRef<&F::CastCapsule> kCastCapsule{"CastCapsule(vFrom:vector,vTo:vector,nSphereDiameter:number):number"};
constexpr ScriptFunctionRef<&F::HasValidTransition> kHasValidTransition{"HasValidTransition(transitionType:integer):truth"};
constexpr ScriptFunctionRef<&F::GetStartOrient> kGetStartOrient{"GetStartOrient(transitionType:integer):quaternion"};
constexpr ScriptFunctionRef<&F::GetStartPos> kGetStartPos{"GetStartPos(transitionType:integer):vector"};
constexpr ScriptFunctionRef<&F::GetStartFov> kGetStartFov{"GetStartFov(transitionType:integer):number"};
constexpr ScriptFunctionRef<&F::GetStartLookAtHeight> kGetStartLookAtHeight{"GetStartLookAtHeight(transitionType:integer):number"};
constexpr ScriptFunctionRef<&F::GetStartTimeMultiplier> kGetStartTimeMultiplier{
    "GetStartTimeMultiplier(transitionType:integer):number"};
constexpr ScriptFunctionRef<&F::GetTargetOrient> kGetTargetOrient{"GetTargetOrient(transitionType:integer):quaternion"};
constexpr ScriptFunctionRef<&F::GetTargetPos> kGetTargetPos{"GetTargetPos(transitionType:integer):vector"};
constexpr ScriptFunctionRef<&F::GetTargetFov> kGetTargetFov{"GetTargetFov(transitionType:integer):number"};
constexpr ScriptFunctionRef<&F::GetTargetTimeMultiplier> kGetTargetTimeMultiplier{
    "GetTargetTimeMultiplier(transitionType:integer):number"};
constexpr ScriptFunctionRef<&F::GetTargetLookAtHeight> kGetTargetLookAtHeight{
    "GetTargetLookAtHeight(transitionType:integer):number"};
constexpr ScriptFunctionRef<&F::PrintCutData> kPrintCutData{"PrintCutData(cutData:CombatCutData)"};

// Brings the module to rest without a blend. Emptying both look-at characters makes DoContinue
// refuse to go on with either cut, and the world gets its normal time back.
void F::Reset() {
  Property(camerabase::kIsActive) = false;
  Property(kReturnToCharacterCamera) = false;
  Property(kAnimationPartner) = EntityRef();
  Old().eLookAtTarget() = EntityRef();
  Current().eLookAtTarget() = EntityRef();
  HANDLER_DO(SetTimeMultiplier(*this, 1.0f));
  Property(kDebugCloseDown) = false;
}

// A return blends on while its own targets exist; every other hold or blend
// also stops for a new cut or a requested return. A blend between cuts
// needs both cuts' look-at characters.
void F::DoContinue(ScriptReply<bool> out, int32_t transitionType) {
  // False is set first, so each early return below means stop.
  out = false;
  // Tested for each type, returns included. A return blend does not meet it, because StateActive
  // clears the flag beforehand and no cut is accepted while a return is pending.
  if (Property(kNextCut).Get()) return;
  if (transitionType != kToCharacterCamera && Property(kReturnToCharacterCamera).Get()) return;
  // The visual is what bones are asked from, so a character that has lost it can no longer be
  // aimed at.
  if (!VisualOf(*this, Current().eLookAtTarget()).Get()) return;
  if (transitionType == kCutToCut && !VisualOf(*this, Old().eLookAtTarget()).Get()) return;
  out = true;
}

// Carries the camera along by the same step the look-at character has made since the last call,
// provided the way is free. A character going from x = 2 to x = 2.3 moves the camera by 0.3 in x.
void F::UpdateWorldPos(CombatCutData cutData) {
  const Vector p = WorldPos(*this, cutData.eLookAtTarget());
  const Vector d = p - Property(kLookAtTargetPos).Get();
  // Stored before the sweep, so a blocked step is dropped and not made up for in a later call.
  Property(kLookAtTargetPos) = p;
  // Saves the sweep when the character has not moved.
  if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return;
  float t = kNoHit;
  const Vector from = cutData.vWorldPos();
  HANDLER_CALL_FOR(t, kCastCapsule, from, from + d, kFollowCapsuleDiameter);
  if (t < 0.0f) cutData.vWorldPos() = from + d;
}

void F::GetLookAtPosition(ScriptReply<Vector> out, CombatCutData cutData) {
  const EntityRef target = cutData.eLookAtTarget();
  // The bone is taken from the current cut and just the character from the argument; the callers
  // in this module pass the current cut, so both belong together.
  if (Current().iLookAtBoneID() != kGamePivotBone) {
    Vector at(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(at, VisualOf(*this, target), charactervisual::kGetBoneWorldposControlled, Current().iLookAtBoneID().Get());
    out = at;
    return;
  }
  // With a pivot at height 10 and a look-at height of 1.2 the camera aims at 11.2.
  out = WorldPos(*this, target) + Vector(0.0f, Property(kCurrentLookAtHeight).Get(), 0.0f);
}

// Aims the cut from its own position and stores the result in the cut, so its position must be set
// beforehand. The getters read the orientation from there.
void F::UpdateWorldOrient(CombatCutData cutData) {
  Vector at(0.0f, 0.0f, 0.0f);
  HANDLER_CALL_FOR(at, kGetLookAtPosition, cutData);
  const Vector in = Normalise(at - cutData.vWorldPos());
  // Right has no vertical part, which keeps the picture free of roll. A view along (0, 0, 1) gives
  // right (1, 0, 0) and up (0, 1, 0).
  const Vector right = Normalise(Vector(in.z, 0.0f, -in.x));
  cutData.qWorldOrient() = FromRows(right, in.Cross(right), in);
}

// Chooses a position for the cut and tells whether it can be used. A cut that keeps the previous
// position skips the sight test; others try the side of the fighters where the controller is, then
// the opposite side.
void F::SetValidStartPos(ScriptReply<bool> out, CombatCutData cutData) {
  out = false;
  ScriptFunctionLocal<CameraData> camera;
  if (cutData.tKeepPreviousPosition()) {
    const Vector previous = Old().vWorldPos();
    // Exactly (0, 0, 0) counts as having no previous position; the character camera's position is
    // taken instead.
    const bool none = previous.x == 0.0f && previous.y == 0.0f && previous.z == 0.0f;
    cutData.vWorldPos() = none ? CharacterCameraData(*this, camera).vWorldPos().Get() : previous;
    // Success is reported only if the handler was not abandoned on the way, for example while
    // asking for the character camera's pose.
    if (!Abandoned()) out = true;
    return;
  }
  const EntityRef partner = Property(kAnimationPartner).Get();
  // A cut beside two fighters needs the second one. The position is still filled in, but the
  // answer stays false and the caller rejects the cut.
  if (!partner.Get()) {
    cutData.vWorldPos() = CharacterCameraData(*this, camera).vWorldPos().Get();
    return;
  }
  const EntityRef character = Character(*this);
  const Vector p = WorldPos(*this, partner);
  const Vector c = WorldPos(*this, character);
  const Vector l = p - c;
  // The horizontal perpendicular of the line between the fighters: for l = (2, 0, 0) it is (0, 0,
  // 1).
  Vector s = Normalise(Vector(-l.z, 0.0f, l.x));
  const Vector k = WorldPos(*this, Controller(*this));
  const Vector w = Normalise(Vector(k.x - c.x, 0.0f, k.z - c.z));
  // Turns s toward the side the controller is on, so the view does not jump across the line of the
  // fight. With s = (0, 0, 1) and the controller toward negative z the product is negative and s
  // becomes (0, 0, -1).
  if (!(w.Dot(s) > 0.0f)) s = s * -1.0f;
  const Vector lift(0.0f, cutData.nHeightAboveGround(), 0.0f);
  const Vector middle = c + l * 0.5f;
  // Measured from the midpoint of the fighters: with them at (0, 0, 0) and (2, 0, 0), s = (0, 0,
  // -1), distance 3 and height 1.5, the camera stands at (1, 1.5, -3).
  cutData.vWorldPos() = middle + s * cutData.nDistanceToLookAt().Get() + lift;
  Vector at(0.0f, 0.0f, 0.0f);
  // The aim point does not depend on the camera's position, so one value serves the sight tests of
  // both sides.
  HANDLER_CALL_FOR(at, kGetLookAtPosition, cutData);
  // The fighters' own bodies stand close to the aim point and would block the ray, so their ids
  // are passed on to be skipped.
  const int32_t partnerId = PhysicsIdOf(*this, partner);
  const int32_t characterId = PhysicsIdOf(*this, character);
  float t = kNoHit;
  HANDLER_CALL_FOR(t, kCastRay, at, cutData.vWorldPos().Get(), partnerId, characterId);
  if (t < 0.0f) {
    out = true;
    return;
  }
  // Mirrors the position to the far side of the line. It stays in the cut even if this side is
  // blocked too; the answer then tells the caller to reject it.
  cutData.vWorldPos() = middle - s * cutData.nDistanceToLookAt().Get() + lift;
  t = kNoHit;
  HANDLER_CALL_FOR(t, kCastRay, at, cutData.vWorldPos().Get(), partnerId, characterId);
  out = t < 0.0f;
}

void F::ApplyModifiers() {
  if (!Character(*this).Get()) return;
  CameraData data = Property(camerabase::kCameraData).Get();
  // Counts through the slots from shake to recoil, so it relies on these type constants being
  // consecutive, with the health effect among them.
  for (int32_t slot = cameralib::kModifierTypeShake; slot <= cameralib::kModifierTypeRecoil; ++slot) {
    const EntityRef modifier = Modifier(*this, slot);
    if (!modifier.Get() || !PropertyOf(modifier, camerabase::kIsActiveByName).Get()) continue;
    // Identity leaves the orientation unchanged if the modifier gives no answer.
    Quat r = Quat::Identity();
    if (slot == cameralib::kModifierTypeShake) {
      HANDLER_ASK(r, modifier, cameramodifier::kGetShake);
    } else if (slot == cameralib::kModifierTypeHealthEffect) {
      float health = 0.0f;
      HANDLER_ASK(health, Character(*this), kGetHealthFraction);
      HANDLER_ASK(r, modifier, cameramodifier::kGetEffect, health);
    } else {
      HANDLER_ASK(r, modifier, cameramodifier::kGetTilt);
    }
    // With r on the left it acts in the camera's own axes before the camera's orientation is
    // applied. The product is stored at once, so the effects of several active modifiers add up.
    data.qWorldOrient() = r * data.qWorldOrient().Get();
    // Recoil alone also scales the field of view; the factor starts at 1, which changes nothing.
    if (slot != cameralib::kModifierTypeRecoil) continue;
    float factor = 1.0f;
    HANDLER_ASK(factor, modifier, cameramodifier::kGetFovFactor);
    data.nFov() = data.nFov() * factor;
  }
}

// Without a physics world nothing is hit.
void F::CastRay(ScriptReply<float> out, Vector vFrom, Vector vTo, int32_t ignoreID1, int32_t ignoreID2) {
  out = kNoHit;
  const EntityRef world = WorldLibPhysicsSimulation();
  bool isWorld = false;
  // The entity is asked for its type first, so the cast goes to a physics world and nothing else.
  if (world.Get()) HANDLER_ASK(isWorld, world, kIsOfTypeMessage, "PhysicsWorld");
  if (!isWorld) return;
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> hits;
  HANDLER_ASK(hits, world, kCastRayAllHitsSorted, vFrom, vTo, kCastPivotSheetMask, kRayNodeMask, kCastShapeGroupMask);
  const ScriptList<PhysicsCastHitInfo> list = hits.Get();
  // The hits come sorted, so the first one that is not skipped is the nearest obstacle. With the
  // partner at t = 0.2 and a wall at t = 0.5 the answer is 0.5.
  for (int32_t i = 0; i < list.Size(); ++i) {
    const EntityRef node = list[i]->node();
    if (node.Get()) {
      const int32_t id = PropertyOf(node, kEntityIdProperty).Get();
      // Skips the two given ids. A hit without a node has no id to compare and counts as an
      // obstacle.
      if (id == ignoreID1 || id == ignoreID2) continue;
    }
    out = list[i]->t().Get();
    return;
  }
}

void F::CastCapsule(ScriptReply<float> out, Vector vFrom, Vector vTo, float nSphereDiameter) {
  out = kNoHit;
  const EntityRef world = WorldLibPhysicsSimulation();
  bool isWorld = false;
  if (world.Get()) HANDLER_ASK(isWorld, world, kIsOfTypeMessage, "PhysicsWorld");
  if (!isWorld) return;
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> hits;
  // Width and height are the same value, so the swept shape is as tall as it is wide and needs no
  // orientation of its own.
  HANDLER_ASK(hits, world, kCastCapsuleAllHitsSorted, nSphereDiameter, nSphereDiameter, vFrom, Quat::Identity(), vTo,
              kCastPivotSheetMask, kCapsuleNodeMask, kCastShapeGroupMask);
  const ScriptList<PhysicsCastHitInfo> list = hits.Get();
  // No ids are skipped here: the first hit counts, whatever it belongs to.
  if (list.Size() > 0) out = list[0]->t().Get();
}

// Aims the current cut first; then the horizontal view directions at the
// two ends of the transition may differ by 90 degrees at most.
void F::HasValidTransition(ScriptReply<bool> out, int32_t transitionType) {
  out = true;
  // Must come before the orientations are read, because the current cut's orientation is not valid
  // until it has been aimed from its new position.
  HANDLER_CALL(kUpdateWorldOrient, Current());
  ScriptFunctionLocal<CameraData> camera;
  // Zero quaternions give zero directions and a product of 0, so a type outside the three counts
  // as valid.
  Quat first(0.0f, 0.0f, 0.0f, 0.0f);
  Quat second(0.0f, 0.0f, 0.0f, 0.0f);
  if (transitionType == kCutToCut) {
    // Judged from the pose being output and not from the old cut, so a blend broken off halfway is
    // measured from where it stopped.
    first = Property(camerabase::kCameraData)->qWorldOrient();
    second = Current().qWorldOrient();
  } else if (transitionType == kToCharacterCamera) {
    first = Property(camerabase::kCameraData)->qWorldOrient();
    second = CharacterCameraData(*this, camera).qWorldOrient();
  } else if (transitionType == kFromCharacterCamera) {
    first = CharacterCameraData(*this, camera).qWorldOrient();
    second = Current().qWorldOrient();
  }
  // Views 60 degrees apart give 0.5 and may blend; 120 degrees give -0.5 and lead to a hard cut. A
  // vertical view gives 0 and passes.
  out = FlatViewDirection(first).Dot(FlatViewDirection(second)) >= 0.0f;
}

// --- The getters: where a blend of each type starts and ends.
void F::GetStartOrient(ScriptReply<Quat> out, int32_t transitionType) {
  ScriptFunctionLocal<CameraData> camera;
  if (transitionType == kFromCharacterCamera) {
    out = CharacterCameraData(*this, camera).qWorldOrient().Get();
  } else if (transitionType == kCutToCut) {
    // The old cut keeps the orientation from its last aiming, which is where the blend to the new
    // cut begins.
    out = Old().qWorldOrient().Get();
  } else if (transitionType == kToCharacterCamera) {
    out = Current().qWorldOrient().Get();
  } else {
    out = Quat::Identity();
  }
}
void F::GetStartPos(ScriptReply<Vector> out, int32_t transitionType) {
  ScriptFunctionLocal<CameraData> camera;
  if (transitionType == kFromCharacterCamera) {
    out = CharacterCameraData(*this, camera).vWorldPos().Get();
  } else if (transitionType == kCutToCut) {
    out = Old().vWorldPos().Get();
  } else if (transitionType == kToCharacterCamera) {
    out = Current().vWorldPos().Get();
  } else {
    out = Vector(0.0f, 0.0f, 0.0f);
  }
}
void F::GetStartFov(ScriptReply<float> out, int32_t transitionType) {
  ScriptFunctionLocal<CameraData> camera;
  if (transitionType == kFromCharacterCamera) {
    // In co-op a cut is shown with the co-op field of view, and the blend into it starts from that
    // value too.
    out = CoopFovOr(CharacterCameraData(*this, camera).nFov());
  } else if (transitionType == kCutToCut) {
    out = CoopFovOr(Old().nFov());
  } else if (transitionType == kToCharacterCamera) {
    out = Current().nFov().Get();
  } else {
    out = CoopFovOr(kDefaultFov);
  }
}
void F::GetStartLookAtHeight(ScriptReply<float> out, int32_t transitionType) {
  if (transitionType == kCutToCut) {
    out = Old().nLookAtHeightAboveGround().Get();
  } else if (transitionType == kToCharacterCamera) {
    out = Current().nLookAtHeightAboveGround().Get();
  } else {
    // Covers the blend from the character camera and unknown types.
    out = Property(kCharacterCameraLookAtHeight).Get();
  }
}
void F::GetStartTimeMultiplier(ScriptReply<float> out, int32_t transitionType) {
  if (transitionType == kCutToCut) {
    out = Old().nTimeMultiplier().Get();
  } else if (transitionType == kToCharacterCamera) {
    out = Current().nTimeMultiplier().Get();
  } else {
    // Normal speed is the starting point wherever no cut was shown before.
    out = 1.0f;
  }
}
// Asked for at each update of a blend, not just once, so the end follows a cut that is re-aimed or
// a character camera that turns.
void F::GetTargetOrient(ScriptReply<Quat> out, int32_t transitionType) {
  ScriptFunctionLocal<CameraData> camera;
  if (transitionType == kFromCharacterCamera || transitionType == kCutToCut) {
    out = Current().qWorldOrient().Get();
  } else if (transitionType == kToCharacterCamera) {
    out = CharacterCameraData(*this, camera).qWorldOrient().Get();
  } else {
    out = Quat::Identity();
  }
}
void F::GetTargetPos(ScriptReply<Vector> out, int32_t transitionType) {
  ScriptFunctionLocal<CameraData> camera;
  if (transitionType == kFromCharacterCamera || transitionType == kCutToCut) {
    out = Current().vWorldPos().Get();
  } else if (transitionType == kToCharacterCamera) {
    out = CharacterCameraData(*this, camera).vWorldPos().Get();
  } else {
    out = Vector(0.0f, 0.0f, 0.0f);
  }
}
void F::GetTargetFov(ScriptReply<float> out, int32_t transitionType) {
  ScriptFunctionLocal<CameraData> camera;
  if (transitionType == kFromCharacterCamera || transitionType == kCutToCut) {
    out = CoopFovOr(Current().nFov());
  } else if (transitionType == kToCharacterCamera) {
    out = CharacterCameraData(*this, camera).nFov().Get();
  } else {
    out = CoopFovOr(kDefaultFov);
  }
}
void F::GetTargetTimeMultiplier(ScriptReply<float> out, int32_t transitionType) {
  // Both blends that end in a cut take its values; the return and unknown types go back to normal
  // speed.
  const bool toCut = transitionType == kFromCharacterCamera || transitionType == kCutToCut;
  out = toCut ? Current().nTimeMultiplier().Get() : 1.0f;
}
void F::GetTargetLookAtHeight(ScriptReply<float> out, int32_t transitionType) {
  const bool toCut = transitionType == kFromCharacterCamera || transitionType == kCutToCut;
  // A return ends at the character camera's look-at height, so an aim at the pivot glides back to
  // it.
  out = toCut ? Current().nLookAtHeightAboveGround().Get() : Property(kCharacterCameraLookAtHeight).Get();
}

// A debugging aid of the editor; the game build prints nothing.
void F::PrintCutData(CombatCutData) {}

namespace {

// --- One blend (or a hard cut) of a transition type.
struct StateTransition : M::Block<StateTransition> {
  // Chooses the pair of getters' answers this blend runs between; it stays the same for the whole
  // block.
  SCRIPT_ARG(int32_t, transitionType);
  SCRIPT_LOCAL(float, ntransitiontime);
  SCRIPT_LOCAL(float, n);
  SCRIPT_LOCAL(float, nsloped);
  SCRIPT_LOCAL(Vector, vstartpos);
  SCRIPT_LOCAL(Quat, qstartorient);
  SCRIPT_LOCAL(float, nstartfov);
  SCRIPT_LOCAL(float, nstarttimemultiplier);
  SCRIPT_LOCAL(float, nstartlookatheightaboveground);
  SCRIPT_LOCAL(Vector, vcurrentpos);
  SCRIPT_LOCAL(Quat, qcurrentorient);

  CombatCutData Current() { return Property(kCurrentCutData).Get(); }
  CameraData Output() { return Property(camerabase::kCameraData).Get(); }

  int Body() {
    SCRIPT_BEGIN;
    qstartorient = Quat::Identity();
    qcurrentorient = Quat::Identity();
    // Kept in a local, so a later change to the cut's time does not alter the speed of a blend
    // already running.
    ntransitiontime = Current().nTransitionTime().Get();
    // A time of 0 or less jumps to the target and lets the block end without waiting for an
    // update. It also keeps 0 out of the division in OnUpdate.
    if (ntransitiontime.Get() <= 0.0f) {
      SCRIPT_DO(HardCut());
    } else {
      SCRIPT_DO(Start());
      while (true) SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  // Writes the target pose once. It does not aim the cut itself but relies on HasValidTransition
  // having done so when the cut was accepted.
  void HardCut() {
    const int32_t type = transitionType;
    Vector pos(0.0f, 0.0f, 0.0f);
    Quat orient = Quat::Identity();
    float fov = 0.0f;
    HANDLER_CALL_FOR(pos, kGetTargetPos, type);
    HANDLER_CALL_FOR(orient, kGetTargetOrient, type);
    HANDLER_CALL_FOR(fov, kGetTargetFov, type);
    Output().vWorldPos() = pos;
    Output().qWorldOrient() = orient;
    Output().nFov() = fov;
    // On a return this is still the cut's multiplier; StateActive sets normal speed on its exit
    // right afterwards.
    HANDLER_DO(SetTimeMultiplier(*this, Current().nTimeMultiplier()));
    Property(kCurrentLookAtHeight) = Current().nLookAtHeightAboveGround().Get();
  }

  // The start values are fixed here once, while OnUpdate asks for the target values again and
  // again.
  void Start() {
    const int32_t type = transitionType;
    n = 0.0f;
    nsloped = 0.0f;
    HANDLER_CALL_FOR(vstartpos, kGetStartPos, type);
    HANDLER_CALL_FOR(qstartorient, kGetStartOrient, type);
    HANDLER_CALL_FOR(nstartfov, kGetStartFov, type);
    HANDLER_CALL_FOR(nstarttimemultiplier, kGetStartTimeMultiplier, type);
    HANDLER_CALL_FOR(nstartlookatheightaboveground, kGetStartLookAtHeight, type);
    // Set before the first update aims the cut, so an aim at the pivot starts from the old height
    // and not from the new one.
    Property(kCurrentLookAtHeight) = nstartlookatheightaboveground.Get();
    vcurrentpos = vstartpos.Get();
    qcurrentorient = qstartorient.Get();
  }

  void OnUpdate() {
    const int32_t type = transitionType;
    bool goOn = false;
    HANDLER_CALL_FOR(goOn, kDoContinue, type);
    // A stopped blend writes nothing more, so the output stays at the last blended pose.
    if (!goOn) {
      HANDLER_END_BLOCK(StateTransition);
      return;
    }
    // Runs before the target orientation is read, so the blend ends on where the character is in
    // this frame.
    HANDLER_CALL(kUpdateWorldOrient, Current());
    Vector target(0.0f, 0.0f, 0.0f);
    HANDLER_CALL_FOR(target, kGetTargetPos, type);
    if (n.Get() < 1.0f) {
      // With a transition time of 0.5 seconds and frames of 0.1 seconds a step is 0.2, so about
      // five updates bring n to its cap of 1.
      n = std::min(1.0f, n.Get() + BuiltinValueOf(kTimePassedValue) / ntransitiontime.Get());
      HANDLER_CALL_FOR(nsloped, ailib::kHalfBell, n.Get());
      // Mixes from the fixed start each time and not from the last position, so a target that
      // moves causes no drift.
      vcurrentpos = vstartpos.Get() * (1.0f - nsloped.Get()) + target * nsloped.Get();
    } else {
      vcurrentpos = target;
    }
    Quat qt = Quat::Identity();
    HANDLER_CALL_FOR(qt, kGetTargetOrient, type);
    // Uses the same eased value as the position, which keeps turn and travel in step.
    qcurrentorient = NormaliseIfLong(Quat::Slerp(qstartorient.Get(), NormaliseIfLong(qt), nsloped.Get()));
    HANDLER_DO(Apply(type));
  }

  void Apply(int32_t type) {
    // The height counts only for an aim at the pivot; for other bones it is left alone.
    if (Current().iLookAtBoneID() == kGamePivotBone) {
      float height = 0.0f;
      HANDLER_CALL_FOR(height, kGetTargetLookAtHeight, type);
      // From 1.2 to 0.8 at an eased value of 0.5 the height is 1.0. Aiming has already run in this
      // update, so the new height takes effect in the next one.
      Property(kCurrentLookAtHeight) = Lerp(nstartlookatheightaboveground.Get(), height, nsloped.Get());
    }
    Output().vWorldPos() = vcurrentpos.Get();
    Output().qWorldOrient() = qcurrentorient.Get();
    float fov = 0.0f;
    HANDLER_CALL_FOR(fov, kGetTargetFov, type);
    Output().nFov() = Lerp(nstartfov.Get(), fov, nsloped.Get());
    float multiplier = 1.0f;
    HANDLER_CALL_FOR(multiplier, kGetTargetTimeMultiplier, type);
    HANDLER_DO(SetTimeMultiplier(*this, Lerp(nstarttimemultiplier.Get(), multiplier, nsloped.Get())));
    // Tested after the pose has been written, so the blend ends with its target on screen.
    if (nsloped.Get() >= 1.0f) HANDLER_END_BLOCK(StateTransition);
  }
};

// --- The hold: one frame at a time, re-aimed at every update.
struct StateCombatCut : M::Block<StateCombatCut> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  void OnUpdate() {
    // The current cut alone decides (the check of a blend from the
    // character camera): the previous cut's target is a blend's concern.
    bool goOn = false;
    HANDLER_CALL_FOR(goOn, kDoContinue, kFromCharacterCamera);
    if (!goOn) {
      HANDLER_END_BLOCK(StateCombatCut);
      return;
    }
    CombatCutData cut = Property(kCurrentCutData).Get();
    // The aim is stored in the cut as well as in the output, and a later blend away from this cut
    // starts from that stored value.
    HANDLER_CALL(kUpdateWorldOrient, cut);
    CameraData out = Property(camerabase::kCameraData).Get();
    out.vWorldPos() = cut.vWorldPos().Get();
    out.qWorldOrient() = cut.qWorldOrient().Get();
    out.nFov() = IsCoop(*this) ? Property(kCoopFov).Get() : cut.nFov().Get();
  }
};

// --- The sequence.
struct StateActive : M::Block<StateActive> {
  int Body() {
    SCRIPT_BEGIN;
    Property(camerabase::kIsActive) = true;
    // Switched back on in OnExit. Both places ask for the game mode themselves, so that happens
    // only if the mode is still co-op then.
    if (IsCoop(*this)) PropertyOf(Modifier(*this, cameralib::kModifierTypeRecoil), kEnabledProperty) = false;
    SCRIPT_CALL_LATENT(StateTransition, kFromCharacterCamera);
    while (true) {
      SCRIPT_CALL_LATENT(StateCombatCut);
      // Has to be cleared before the next blend starts, as DoContinue would otherwise stop it at
      // once.
      Property(kNextCut) = false;
      // Tested before the blend to the next cut, so a requested return goes ahead of a cut that is
      // also waiting.
      if (Property(kReturnToCharacterCamera).Get()) break;
      SCRIPT_CALL_LATENT(StateTransition, kCutToCut);
    }
    SCRIPT_CALL_LATENT(StateTransition, kToCharacterCamera);
    SCRIPT_END;
  }
  // Whichever way the sequence ends, the camera is left as it was.
  void OnExit() {
    Property(kReturnToCharacterCamera) = false;
    Property(kAnimationPartner) = EntityRef();
    Property(kOldCutData)->eLookAtTarget() = EntityRef();
    Property(kCurrentCutData)->eLookAtTarget() = EntityRef();
    Property(kDebugCloseDown) = false;
    // Needed after a hard cut back, which leaves the cut's multiplier in force, and after a
    // sequence broken off in slow motion.
    SetTimeMultiplier(*this, 1.0f);
    if (IsCoop(*this)) PropertyOf(Modifier(*this, cameralib::kModifierTypeRecoil), kEnabledProperty) = true;
    Property(camerabase::kIsActive) = false;
  }
};

// Entered when the scene goes away: it replaces a running sequence and then resets the module,
// without a blend back.
struct StateCloseDown : M::Block<StateCloseDown> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL(kReset);
    SCRIPT_END;
  }
};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(bool, tvalid);
  SCRIPT_LOCAL(Vector, dir);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  CombatCutData Current() { return Property(kCurrentCutData).Get(); }
  bool Active() { return Property(camerabase::kIsActive).Get(); }

  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t iData, float nData, EntityRef eData) {
    // This handler overrides the one of the parent script, so the event is passed on to it first.
    HANDLER_SEND_PARENT(gameeventctrl::kGameEvent, iEventId, eSender, iData, nData, eData);
    if (iEventId == playermanager::kGameEventSceneActivated) {
      Property(kIsInitialized) = true;
      HANDLER_CALL(kReset);
    } else if (iEventId == playermanager::kGameEventSceneDeactivating) {
      // Lowered before the state change, so a cut offered while closing down is refused.
      Property(kIsInitialized) = false;
      HANDLER_ENTER_STATE(StateCloseDown);
    }
  }

  // Stores the offered cut as the current one before judging it, because the position search and
  // aiming read the current cut. Reject has to undo that during a sequence.
  void OnSetCutData(CombatCutData cutData) {
    if (!Property(kIsInitialized).Get() || Property(kReturnToCharacterCamera).Get() || Property(kIgnoreNewCuts).Get()) return;
    const EntityRef character = Character(*this);
    if (!character.Get()) return;
    // During a sequence the partner from its start is kept, so later cuts stay with the same two
    // fighters.
    if (!Active()) {
      const EntityRef animation = PropertyOf(character, kRootAnimationCtrl).Get();
      Property(kAnimationPartner) = PropertyOf(animation, animationctrl::kAnimationPartner).Get();
    }
    etarget = cutData.tLookAtAttackTarget() ? Property(kAnimationPartner).Get() : character;
    // An unsuitable character is replaced by an empty one, which leaves tvalid false below and so
    // leads to rejection.
    if (!IsExactly(etarget.Get(), kLookAtScript) || !VisualOf(*this, etarget.Get()).Get()) etarget = EntityRef();
    // The order matters: the cut so far must be saved before the new one takes its place.
    Property(kOldCutData) = Current();
    Property(kCurrentCutData) = cutData;
    Current().eLookAtTarget() = etarget.Get();
    tvalid = false;
    // Without a look-at character there is nothing to aim at, so no position is searched for.
    if (etarget.Get().Get()) HANDLER_CALL_FOR(tvalid, kSetValidStartPos, Current());
    if (tvalid && !Property(kDebugCloseDown).Get()) {
      HANDLER_DO(Accept());
    } else {
      HANDLER_DO(Reject());
    }
  }

  void Accept() {
    Property(kLookAtTargetPos) = WorldPos(*this, etarget.Get());
    if (Current().nShakeModifierTime() > 0.0f) HANDLER_DO(Shake());
    bool valid = true;
    if (!Active()) {
      HANDLER_CALL_FOR(valid, kHasValidTransition, kFromCharacterCamera);
      // A time of 0 makes StateTransition cut hard where a blend would swing the view by more than
      // 90 degrees.
      if (!valid) Current().nTransitionTime() = 0.0f;
      Property(kCurrentLookAtHeight) = 0.0f;
      Property(kCutCounter) = 0;
      HANDLER_ENTER_STATE(StateActive);
      return;
    }
    HANDLER_CALL_FOR(valid, kHasValidTransition, kCutToCut);
    if (!valid) Current().nTransitionTime() = 0.0f;
    Property(kCutCounter) = Property(kCutCounter).Get() + 1;
    // Set last, once the cut is aimed and its time is settled. The running block stops at its next
    // update and StateActive moves on.
    Property(kNextCut) = true;
  }

  // A shake of the cut's time and speed in a random direction of the cut's size.
  void Shake() {
    Vector d(0.0f, 0.0f, 0.0f);
    // Centres the random number on zero: 0.75 becomes 0.5 and 0.25 becomes -0.5.
    d.x = 2.0f * (Builtin(kRandNumberBuiltin) - 0.5f);
    d.y = 2.0f * (Builtin(kRandNumberBuiltin) - 0.5f);
    d.z = 2.0f * (Builtin(kRandNumberBuiltin) - 0.5f);
    // Brought to length 1, so the cut's shake size alone sets the strength, whatever the random
    // values were.
    dir = Normalise(d);
    HANDLER_SEND(Modifier(*this, cameralib::kModifierTypeShake), cameramodifier::kActivateShake,
                 Current().nShakeModifierTime().Get(), dir.Get() * Current().nShakeSize().Get(),
                 Current().nShakeTimeFactor().Get());
  }

  // While idle the rejected cut stays and starts nothing; during a sequence
  // the cut shown before comes back and the camera returns at once.
  void Reject() {
    if (!Active()) return;
    // Needed because the rejected cut has already been stored as the current one; the return must
    // start from the cut on screen.
    Property(kCurrentCutData) = Property(kOldCutData).Get();
    // A time of 0 makes the return a hard cut.
    HANDLER_SEND(EntityRef(Self()), kReturnToCharacterCameraMessage, 0.0f);
    Property(kIgnoreNewCuts) = true;
  }

  // Prepares the return and then flags it; the blend itself is run by StateActive once the hold or
  // blend in progress has ended.
  void OnReturnToCharacterCamera(float nTransitionTime) {
    // Done before the checks, so even a return message that is otherwise refused lets new cuts in
    // again.
    Property(kIgnoreNewCuts) = false;
    if (!Property(kIsInitialized).Get() || !Active() || Property(kReturnToCharacterCamera).Get()) return;
    // StateTransition takes its time from the current cut, so the return's time replaces the one
    // the cut came with.
    Current().nTransitionTime() = nTransitionTime;
    if (nTransitionTime > 0.0f) {
      bool valid = false;
      // Also false when an accepted cut is still waiting to be shown; the return is then a hard
      // cut.
      HANDLER_CALL_FOR(valid, kDoContinue, kToCharacterCamera);
      // Asked only if the look-at character still exists, as this check aims the current cut at
      // it.
      if (valid) HANDLER_CALL_FOR(valid, kHasValidTransition, kToCharacterCamera);
      if (!valid) Current().nTransitionTime() = 0.0f;
    }
    // From here on DoContinue ends the hold and OnSetCutData refuses new cuts, until the exit of
    // StateActive clears the flag.
    Property(kReturnToCharacterCamera) = true;
  }

  void OnInitializeExternal() {
    Property(camerabase::kCameraId) = cameralib::kCameraTypeCombatSpecialCuts;
    Property(kCamera) = PropertyOf(EntityRef(Self()), kLogicalParentProperty).Get();
    // Follows the type and controller assignments, so both can be read during registration.
    HANDLER_SEND(Property(kCamera).Get(), cameractrl::kRegisterCamera, EntityRef(Self()));
    // Cuts stay refused until the scene activation event arrives.
    Property(kIsInitialized) = false;
    Property(kReturnToCharacterCamera) = false;
    Property(kNextCut) = false;
    Property(kIgnoreNewCuts) = false;
    Property(kDebugCloseDown) = false;
    Property(kAnimationPartner) = EntityRef();
  }

  // Stays in force until Reset or the end of a sequence clears it. If a sequence is running, the
  // next cut offered is rejected and so sends the camera back.
  void OnButtonDebug() { Property(kDebugCloseDown) = true; }
};

}  // namespace
}  // namespace cameracombatspecialcuts

Script* RegisterCameraCombatSpecialCutsScript(int moduleIndex) {
  using namespace cameracombatspecialcuts;
  // These tables give names and types of script locals for the registration below; the C++ bodies
  // use variables of their own and do not read them.
  const ScriptLocalDecl kPosLocals[] = {{"p", "vector"}, {"d", "vector"}, {"t", "number"}};
  const ScriptLocalDecl kLookAtLocals[] = {{"vlookat", "vector"}};
  const ScriptLocalDecl kOrientLocals[] = {{"vlookat", "vector"}, {"vin", "vector"}, {"vright", "vector"}, {"vup", "vector"}};
  const ScriptLocalDecl kStartLocals[] = {
      {"vpartner", "vector"}, {"vcharacter", "vector"}, {"vline", "vector"},   {"vside", "vector"},
      {"vcamside", "vector"}, {"vlookat", "vector"},    {"ncastresult", "number"}, {"camdata", "CameraData"}};
  const ScriptLocalDecl kModifierLocals[] = {{"i", "integer"}, {"emodifier", "entity"}, {"q", "quaternion"}};
  // Shared by the ray and the capsule cast, which declare the same locals.
  const ScriptLocalDecl kCastLocals[] = {{"hitstructlist", "list(PhysicsCastHitInfo)"}, {"i", "integer"}};
  const ScriptLocalDecl kValidLocals[] = {{"q1", "quaternion"}, {"q2", "quaternion"}, {"v1", "vector"}, {"v2", "vector"}};
  // The update message is bound to the hold and to the blend but not to StateActive, which leaves
  // the frame work to the block it is calling.
  return RegisterScriptModule<M>(
      ScriptModuleHeader("CameraCombatSpecialCuts", moduleIndex).Base("Node").Parent("CameraBase"),
      {
          Override(RootBlock<Root>()),                                                        // 0
          Override(On<&Root::OnGameEvent>(gameeventctrl::kGameEvent)),                        // 3
          On<&Root::OnSetCutData>(kSetCutData),                                               // 4
          On<&Root::OnReturnToCharacterCamera>(kReturnToCharacterCameraMessage),              // 5
          StateBlock<StateActive>("StateActive"),                                             // 6
          StateBlock<StateCombatCut>("StateCombatCut"),                                       // 7
          On<&StateCombatCut::OnUpdate>(camerabase::kUpdateCamera),                           // 8
          StateBlock<StateTransition>("StateTransition"),                                     // 9
          On<&StateTransition::OnUpdate>(camerabase::kUpdateCamera),                          // 10
          StateBlock<StateCloseDown>("StateCloseDown"),                                       // 11
          Function(kReset, kAccessPrivate),                                               // 12
          Function(kDoContinue, kAccessPrivate),                                          // 13
          Function(kUpdateWorldPos, kPosLocals, kAccessPrivate),                              // 14
          Function(kGetLookAtPosition, kLookAtLocals, kAccessPrivate),                        // 15
          Function(kUpdateWorldOrient, kOrientLocals, kAccessPrivate),                        // 16
          Function(kSetValidStartPos, kStartLocals, kAccessPrivate),                          // 17
          Function(kApplyModifiers, kModifierLocals, kAccessPrivate),                         // 18
          Function(kCastRay, kCastLocals, kAccessPrivate),                                    // 19
          Function(kCastCapsule, kCastLocals, kAccessPrivate),                                // 20
          Function(kHasValidTransition, kValidLocals, kAccessPrivate),                        // 21
          Function(kGetStartOrient, kAccessPrivate),                                      // 22
          Function(kGetStartPos, kAccessPrivate),                                         // 23
          Function(kGetStartFov, kAccessPrivate),                                         // 24
          Function(kGetStartLookAtHeight, kAccessPrivate),                                // 25
          Function(kGetStartTimeMultiplier, kAccessPrivate),                              // 26
          Function(kGetTargetOrient, kAccessPrivate),                                     // 27
          Function(kGetTargetPos, kAccessPrivate),                                        // 28
          Function(kGetTargetFov, kAccessPrivate),                                        // 29
          Function(kGetTargetTimeMultiplier, kAccessPrivate),                             // 30
          Function(kGetTargetLookAtHeight, kAccessPrivate),                               // 31
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),                        // 32
          On<&Root::OnButtonDebug>(kButtonDebug),                                             // 33
          Function(kPrintCutData, kAccessPrivate),                                        // 34
      },
      {{"TRANSITION_TYPE", "TO_CHARACTER_CAMERA", kToCharacterCamera},
       {"TRANSITION_TYPE", "FROM_CHARACTER_CAMERA", kFromCharacterCamera},
       {"TRANSITION_TYPE", "CUT_TO_CUT", kCutToCut}});
}
