// CameraCtrl: registration of the children by type, activation for a
// player, the frame loop (update, choice, pose, velocities, listener) and
// the forwards to the cameras and modifiers. A message for a slot that holds
// no child (nothing registered there, or an index past the list) sends
// nothing, and a question about it answers false.
#include "game/cameras/cameractrl_qrx.h"

#include <cmath>

#include "game/audio/soundlib_qrx.h"
#include "game/cameras/camerabase_qrx.h"
#include "game/cameras/cameralib_qrx.h"
#include "game/cameras/cameramodifierbase_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/stublibraries.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/libraries/listlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "libs/toolbox/mathfunc.h"

namespace cameractrl {

using M = CameraCtrl;

// Runs one player's view from a list of child cameras and a list of modifiers, both indexed by
// type. Registration handlers fill those slots, and nearly every later request is a lookup in one
// of them followed by a send. Activation stores the player and character and then enters
// StateActive, whose loop updates the active cameras, picks one, copies its data into
// kCurrentCameraData and moves the node to that pose. The character root doubles as the on/off
// switch: while it is null the loop only waits. Velocities have to be taken before the node moves,
// and the listener placed after it.
const M::Property<EntityRef> kCharacterRoot{"m_eCharacterRoot:entity", nullptr, nullptr, 3};
const M::Property<ScriptList<EntityRef>> kCamerasList{"m_eCamerasList:list(entity)", nullptr, nullptr, 3};
const M::Property<ScriptList<EntityRef>> kModifierList{"m_eModifierList:list(entity)", nullptr, nullptr, 3};
const M::Property<Vector> kCamVelocity{"m_vCamVelocity:vector", nullptr, nullptr, 3};
// Holds the frame's turn as a rotation, not as a rate per second; it is the identity when the view
// direction did not change.
const M::Property<Quat> kAngularVelocity{"m_qAngularVelocity:quaternion", nullptr, nullptr, 3};
const M::Property<bool> kInputEnabled{"m_tInputEnabled:truth", "true", nullptr, 3};
// Written only by StateActive's loop and handed out by OnGetCameraData, so it keeps the last shown
// camera's data through frames in which no camera is active.
const M::Property<CameraData> kCurrentCameraData{"_sCurrentCameraData:CameraData", nullptr, nullptr, 3};
const M::Property<int32_t> kPlayerId{"_iPlayerId:integer", nullptr, nullptr, 3};
const M::Property<bool> kIsCoop{"_tIsCoop:truth", nullptr, nullptr, 3};

namespace {

using camerabase::kIsActiveByName;
using namespace cameralib;
using Ctx = ScriptModuleContext<M>;

// Order is priority: CameraEvaluator returns the first active entry, so the character camera shows
// only when none of the others is active. OnStopLookat depends on the cinematic camera standing
// ahead of the cinematic-to-character one. The order has no effect on updates, which follow the
// slot order of the camera list.
const int32_t kCameraPriority[] = {kCameraTypeCombatSpecialCuts, kCameraTypeCharacterSetPos, kCameraTypeCinematic,
                                   kCameraTypeCinematicToCharacter, kCameraTypeCharacter};
// The sound system's listener: index, position, orientation, and the
// position it pans from (the camera's).
constexpr ScriptMessage<void(int32_t, Vector, Quat, Vector)> kSetListener{"setListener(integer,vector,quaternion,vector)"};
// PlaceListener asks the sound entity whether it is of this type before sending it kSetListener.
const char* const kSoundSystemType = "SoundSystemNode";
// The shake and recoil a hit starts.
const float kDamageShakeTime = 0.25f;
// Scales each component of RandomDirection, so a component of 0.5 becomes an offset of 0.01.
const float kDamageShakeSize = 0.02f;
const float kDamageShakeTimeFactor = 40.0f;
// Recoil scales linearly with intensity: at 2 the tilt is 2 * 0.025 = 0.05 and the field-of-view
// factor is 1 - 2 * 0.06 = 0.88.
const float kRecoilTiltPerIntensity = 0.025f;
const float kRecoilFovPerIntensity = 0.06f;
const float kRecoilTime = 0.3f;
// The transition time used when a cut ends with its animation; OnReturnToCharacterCamera lets the
// caller choose the time instead.
const float kCutReturnTime = 0.9f;

// The child at index of list, null for an empty slot or an index past it.
EntityRef Slot(const ScriptList<EntityRef>& list, int32_t index) {
  // Both bounds are tested before the list is indexed. With four entries, index 3 reads the last
  // one, while 4 and -1 give null.
  return index >= 0 && index < list.Size() ? list[index].Get() : EntityRef();
}
EntityRef CameraAt(const Ctx& c, int32_t type) { return Slot(c.Property(kCamerasList).Get(), type); }
EntityRef ModifierAt(const Ctx& c, int32_t type) { return Slot(c.Property(kModifierList).Get(), type); }
// The null test comes first, so the active flag is never read from an empty slot.
bool IsActive(const Ctx& c, const EntityRef& child) { return child.Get() && c.PropertyOf(child, kIsActiveByName).Get(); }

using camerabase::ViewDirectionOf;
// Turns rounding residue into an exact zero, so a tiny component does not pass for a real
// rotation.
float ZeroedBelowEpsilon(float v) { return std::fabs(v) < kAngularEpsilon ? 0.0f : v; }

}  // namespace

// The rotation that turns the old view direction into the new one.
Quat AngularVelocity(const Quat& oldOrient, const Quat& newOrient) {
  // For unit vectors the cross product's length is the sine of the angle between them and its
  // direction is the axis of the turn. Only view directions are compared, so a pure roll about the
  // view axis gives no axis and ends as the identity.
  const Vector axis = ViewDirectionOf(oldOrient).Cross(ViewDirectionOf(newOrient));
  const float length = std::sqrt(axis.LengthSquared());
  const float angle = ASin(length);
  // Written as a negated comparison so that a NaN angle also returns the identity, as a zero angle
  // does.
  if (!(angle > 0.0f)) return Quat::Identity();
  const Vector a = length > 0.0f ? axis / length : Vector(0.0f, 0.0f, 0.0f);
  if (a.LengthSquared() < cameramodifier::kNormalizeThreshold) return Quat::Identity();
  // A quaternion takes half the angle, and here it goes in negated. A turn of 0.2 rad gives h =
  // -0.1, so the axis is scaled by about -0.0998 and w is about 0.995.
  const float h = -angle * 0.5f;
  const float s = ZeroedBelowEpsilon(std::sin(h));
  return Quat(a.x * s, a.y * s, a.z * s, ZeroedBelowEpsilon(std::cos(h)));
}

namespace {

// The two steps StateActive calls each frame, in this order: first the updates, then the choice
// among the cameras that are active.
struct Functions : M::Functions<Functions> {
  // Updates every active camera and not just the one on show, so a camera of lower priority is
  // already current when it takes over. Empty slots count as inactive and are skipped.
  void UpdateActiveCameras() {
    for (int32_t i = 0; i < Property(kCamerasList).Size(); ++i) {
      const EntityRef camera = Property(kCamerasList)[i].Get();
      if (IsActive(*this, camera)) HANDLER_SEND(camera, camerabase::kUpdateCamera);
    }
  }
  // Tests activity afresh instead of reusing what the update pass saw. Replies null when no entry
  // of kCameraPriority is active, which the loop takes as a sign to leave the pose alone.
  void CameraEvaluator(ScriptReply<EntityRef> out) {
    for (int32_t type : kCameraPriority) {
      const EntityRef camera = CameraAt(*this, type);
      if (IsActive(*this, camera)) {
        out = camera;
        return;
      }
    }
    out = EntityRef();
  }
};
constexpr ScriptFunctionRef<&Functions::UpdateActiveCameras> kUpdateActiveCameras{"UpdateActiveCameras()"};
constexpr ScriptFunctionRef<&Functions::CameraEvaluator> kCameraEvaluator{"CameraEvaluator():entity"};

// The per-frame loop. It is entered at the end of OnActivate and has no exit of its own;
// OnDeactivate idles it by clearing the character root.
struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(EntityRef, ecurrentcamera);
  SCRIPT_LOCAL(Vector, vaxis);
  SCRIPT_LOCAL(float, nangle);
  int Body() {
    SCRIPT_BEGIN;
    ecurrentcamera = EntityRef();
    // Switches off the node's own script running, because this task is driven from the hero's
    // visual once the character's pose is done. Left on, the camera could follow a pose that is
    // not yet this frame's.
    PropertyOf(EntityRef(Self()), kRunScriptProperty) = false;
    while (true) {
      // Tested every frame, because deactivation clears the root without leaving this state.
      // Setting a root again is enough to resume the work.
      if (Property(kCharacterRoot).Get().Get()) {
        SCRIPT_CALL(kUpdateActiveCameras);
        ecurrentcamera = EntityRef();
        SCRIPT_CALL_FOR(ecurrentcamera, kCameraEvaluator);
        // With no active camera the node, both velocities and the stored data all keep their last
        // values.
        if (ecurrentcamera.Get().Get()) {
          // The data goes into the property first, since ApplyPose reads it from there and takes
          // no argument.
          SCRIPT_ASK(Property(kCurrentCameraData), ecurrentcamera.Get(), camerabase::kGetCameraData);
          // The pose must be applied before the listener is placed: PlaceListener reads position
          // and orientation back from the node.
          SCRIPT_DO(ApplyPose());
          SCRIPT_DO(PlaceListener());
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Velocities against the node's current pose, then the new pose.
  void ApplyPose() {
    const EntityRef self(Self());
    const CameraData data = Property(kCurrentCameraData).Get();
    // Null data leaves the node where it is and the velocities unchanged; they are not reset to
    // zero.
    if (data.IsNull()) return;
    const Vector position = data.vWorldPos();
    const Quat orient = data.qWorldOrient();
    // Reads the node's old position, so it has to run before the new one is written or the result
    // would be zero. The difference is not divided by time: moving from x = 10 to x = 10.5 gives
    // 0.5 for the frame.
    Property(kCamVelocity) = position - PropertyOf(self, kWorldPosProperty).Get();
    const Quat old = PropertyOf(self, kWorldOrientProperty).Get();
    // The axis and angle are kept in script locals only. The property below comes from
    // AngularVelocity, which works them out again from the same two orientations.
    vaxis = ViewDirectionOf(old).Cross(ViewDirectionOf(orient));
    nangle = ASin(std::sqrt(vaxis.Get().LengthSquared()));
    Property(kAngularVelocity) = AngularVelocity(old, orient);
    PropertyOf(self, kWorldPosProperty) = position;
    PropertyOf(self, kWorldOrientProperty) = orient;
    PropertyOf(self, kFovVertical) = float(data.nFov());
  }
  // The player's listener, while the scene shows this controller's node.
  void PlaceListener() {
    const EntityRef self(Self());
    // Starts false, so the listener moves only on a positive answer. A controller whose node is
    // not on show must not take the listener over.
    bool shown = false;
    HANDLER_CALL_FOR(shown, cameralib::kIsCameraActive, self);
    if (!shown) return;
    const EntityRef sound = soundlib::SoundCtrlEntity();
    bool isSoundSystem = false;
    if (sound.Get()) HANDLER_ASK(isSoundSystem, sound, kIsOfTypeMessage, ScriptText(kSoundSystemType));
    if (!isSoundSystem) return;
    Vector centre(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(centre, Property(kCharacterRoot).Get(), characterroot::kGetCenterPosition);
    // Position comes from the character and orientation from the camera: a centre at height 1.0
    // puts the listener at 1.5, facing as the camera does. The camera's own position goes along as
    // the last argument, for panning.
    HANDLER_SEND(sound, kSetListener, Property(kPlayerId).Get(), centre + Vector(0.0f, kListenerHeight, 0.0f),
                 PropertyOf(self, kWorldOrientProperty).Get(), PropertyOf(self, kWorldPosProperty).Get());
  }
};

// The message side of the controller. Its body only waits; the handlers change the slots and
// properties that StateActive reads, or pass a request on to one child.
struct Root : M::Block<Root> {
  SCRIPT_LOCAL(Vector, dir);
  // The second argument is the script-side name. dir and dir2 are separate storage although both
  // are called "dir" there; echaractercamera2 works the same way.
  SCRIPT_LOCAL_NAMED(Vector, dir2, "dir");
  SCRIPT_LOCAL(EntityRef, echaractercamera);
  SCRIPT_LOCAL(EntityRef, echaractercamerasetpos);
  SCRIPT_LOCAL_NAMED(EntityRef, echaractercamera2, "echaractercamera");
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // Files child at the index its type property names (a negative one files nothing).
  void File(const M::Property<ScriptList<EntityRef>>& list, const EntityRef& child, int32_t index) {
    if (index < 0) return;
    bool stored = false;
    // The library function does the storing. Its answer is received but not acted on, so a child
    // that could not be filed raises no error here.
    HANDLER_CALL_FOR(stored, listlib::kEntityListRegisterEntity, Property(list).Get(), index, child);
  }
  void OnRegisterCamera(EntityRef eCamera) {
    HANDLER_DO(File(kCamerasList, eCamera, PropertyOf(eCamera, camerabase::kCameraId).Get()));
    // Sent only after the filing step, and only for a real entity.
    if (eCamera.Get()) HANDLER_SEND(eCamera, camerabase::kRegisterAsGameEventSceneListener);
  }
  void OnRegisterModifier(EntityRef eModifier) {
    HANDLER_DO(File(kModifierList, eModifier, PropertyOf(eModifier, cameramodifierbase::kModifierId).Get()));
  }
  void OnIsCameraActive(ScriptReply<bool> out, int32_t iCameraType) { out = IsActive(*this, CameraAt(*this, iCameraType)); }
  void OnIsCombatSpecialCutsActive(ScriptReply<bool> out) {
    out = IsActive(*this, CameraAt(*this, kCameraTypeCombatSpecialCuts));
  }
  void OnGetCameraData(ScriptReply<CameraData> out) { out = Property(kCurrentCameraData).Get(); }

  // --- Forwards to one camera.
  template <typename... A, typename... P>
  void ToCamera(int32_t type, const ScriptMessage<void(P...)>& message, const A&... args) {
    // Argument types are deduced separately from the message's parameter types, so a caller may
    // pass a constant or a stored value and leave the conversion to the send.
    const EntityRef camera = CameraAt(*this, type);
    if (camera.Get()) HANDLER_SEND(camera, message, args...);
  }
  void OnAnimationStateEnded() {
    // The end of an animation matters only while a cut is showing. Without this test, any
    // animation ending would send the cut camera a return request.
    if (IsActive(*this, CameraAt(*this, kCameraTypeCombatSpecialCuts))) {
      HANDLER_DO(ToCamera(kCameraTypeCombatSpecialCuts, kReturnToCharacterCamera, kCutReturnTime));
    }
  }
  void OnCombatBegin(EntityRef eTarget, bool tAllowCut) { ToCamera(kCameraTypeCharacter, kCombatBegin, eTarget, tAllowCut); }
  void OnCombatEnd() { ToCamera(kCameraTypeCharacter, kCombatEnd); }
  // Writes straight to the native node's property; no camera or modifier is told.
  void OnSetGfxNode(EntityRef eGfxNode) { PropertyOf(EntityRef(Self()), kGfxNode) = eGfxNode; }
  void OnDeactivateSetPosCamera() { ToCamera(kCameraTypeCharacterSetPos, camerabase::kDeactivate); }
  void OnActivateSetPosCamera(EntityRef eAttachPoint) {
    // The set-position camera gets the character root along with the attach point, so the
    // controller should already be activated for a character when this arrives.
    ToCamera(kCameraTypeCharacterSetPos, kSetPosCameraActivate, Property(kCharacterRoot).Get(), eAttachPoint);
  }
  void OnStartLookat(float nDuration, EntityRef eLookAt, EntityRef eTargetPos, float nFov, bool tLockInput) {
    ToCamera(kCameraTypeCinematic, kMoveToTarget, nDuration, eLookAt, eTargetPos, nFov, tLockInput);
  }
  void OnLookatTargetTimed(EntityRef eTarget, float nTime, float nFovFactor) {
    ToCamera(kCameraTypeCharacter, kLookatTargetTimed, eTarget, nTime, nFovFactor);
  }
  void OnForceRotate(float nAngle, float nTime) { ToCamera(kCameraTypeCharacter, kForceRotate, nAngle, nTime); }
  void OnPlayerTeleported(Quat qOrient) { ToCamera(kCameraTypeCharacter, kPlayerTeleported, qOrient); }
  void OnCharacterCamSetInVector(Vector vVector) { ToCamera(kCameraTypeCharacter, kSetInVector, vVector); }
  void OnStopLookat(float nDuration) {
    const EntityRef cinematic = CameraAt(*this, kCameraTypeCinematic);
    // The cinematic camera is switched off here directly because it precedes the
    // cinematic-to-character camera in kCameraPriority. Left active, it would stay on show and
    // hide the move back that is requested next.
    if (cinematic.Get()) PropertyOf(cinematic, kIsActiveByName) = false;
    HANDLER_DO(ToCamera(kCameraTypeCinematicToCharacter, kMoveToPlayer, nDuration, true));
  }
  void OnSetCombatCutData(CombatCutData cutData) { ToCamera(kCameraTypeCombatSpecialCuts, kSetCutData, cutData); }
  void OnReturnToCharacterCamera(float nTransitionTime) {
    ToCamera(kCameraTypeCombatSpecialCuts, kReturnToCharacterCamera, nTransitionTime);
  }

  // --- The modifiers.
  template <typename... A, typename... P>
  void ToModifier(int32_t type, const ScriptMessage<void(P...)>& message, const A&... args) {
    const EntityRef modifier = ModifierAt(*this, type);
    if (modifier.Get()) HANDLER_SEND(modifier, message, args...);
  }
  // Three independent draws, each 2 (r - 0.5): not normalised.
  Vector RandomDirection() {
    float r[3] = {0.0f, 0.0f, 0.0f};
    for (float& v : r) CallFor(v, kRandNumberBuiltin);
    // Each draw is spread around zero: 0.75, 0.5 and 0 give (0.5, 0, -1). The length varies from
    // call to call, so the strength of a shake varies with it.
    return Vector(2.0f * (r[0] - 0.5f), 2.0f * (r[1] - 0.5f), 2.0f * (r[2] - 0.5f));
  }
  void OnStartDamageModifiers() {
    HANDLER_DO(ToModifier(kModifierTypeShake, cameramodifier::kActivateShake, kDamageShakeTime,
                          RandomDirection() * kDamageShakeSize, kDamageShakeTimeFactor));
    float health = 0.0f;
    // Health is asked for at the moment of the hit and passed on as a fraction, so the effect can
    // depend on how hurt the character is.
    HANDLER_ASK(health, Property(kCharacterRoot).Get(), characterroot::kGetHealthFraction);
    HANDLER_DO(ToModifier(kModifierTypeHealthEffect, cameramodifier::kApplySmack, health));
  }
  void OnStartRecoilModifiers(float nIntensity) {
    // Tilt and field of view travel as two value-and-time pairs that share the same 0.3 time here.
    // OnDoFovEffect fills the same four arguments differently.
    ToModifier(kModifierTypeRecoil, cameramodifier::kActivateRecoil, nIntensity * kRecoilTiltPerIntensity, kRecoilTime,
               1.0f - nIntensity * kRecoilFovPerIntensity, kRecoilTime);
  }
  void OnStartShake(float ntime, float nForce, float nTimeFactor) {
    ToModifier(kModifierTypeShake, cameramodifier::kActivateShake, ntime, RandomDirection() * nForce, nTimeFactor);
  }
  void OnDoFovEffect(float nFov, float nTime) {
    // Has to go out before the activation below, which is the one it is meant to let through.
    HANDLER_DO(ToModifier(kModifierTypeRecoil, cameramodifier::kForceAllowNext));
    // Borrows the recoil modifier with zero tilt and zero tilt time, leaving only the
    // field-of-view pair. nFov stands where recoil passes 1 - intensity * 0.06, so it is a factor
    // around 1 and not an angle.
    HANDLER_DO(ToModifier(kModifierTypeRecoil, cameramodifier::kActivateRecoil, 0.0f, 0.0f, nFov, nTime));
  }

  // --- Life cycle.
  void OnInitializeLocal() {
    Entity* library = CameraLib::GetLibraryEntity();
    // Adds this controller to the library's shared list; without a library entity it simply stays
    // unlisted.
    if (library) PropertyOf(EntityRef(library), cameralib::kCameraCtrlList).PushBack(EntityRef(Self()));
  }
  // Stores the player, mode and character first because the later steps use them, and enters
  // StateActive last, when the viewport, the camera slot and the character camera have all been
  // dealt with.
  void OnActivate(int32_t iPlayerId, bool tIsCoop, EntityRef eCharacter) {
    const EntityRef self(Self());
    Property(kPlayerId) = iPlayerId;
    Property(kIsCoop) = tIsCoop;
    Property(kCharacterRoot) = eCharacter;
    HANDLER_DO(RecordShownSlot(iPlayerId, tIsCoop));
    HANDLER_CALL(cameralib::kSetupCameraViewport, iPlayerId, self);
    HANDLER_CALL(cameralib::kSetCamera, iPlayerId, self);
    HANDLER_DO(ToCamera(kCameraTypeCharacter, kCharacterCameraActivate, iPlayerId, eCharacter));
    HANDLER_ENTER_STATE(StateActive);
  }
  // The library's game-camera or additional-camera slot takes this controller.
  void RecordShownSlot(int32_t iPlayerId, bool tIsCoop) {
    const EntityRef library(CameraLib::GetLibraryEntity());
    const EntityRef self(Self());
    if (!tIsCoop) {
      PropertyOf(library, cameralib::kGameCameraCtrl) = self;
      // Single player clears the additional slot, so that a controller left there by an earlier
      // co-op session is not still taken for a second view.
      PropertyOf(library, cameralib::kAdditionalCameraCtrl) = EntityRef();
      return;
    }
    const bool swap = PropertyOf(playerlib::PlayerManagerEntity(), playermanager::kKorvaneIsPlayer1).Get();
    // The additional slot goes to player 0 normally and to the other player when swapped. Player 0
    // unswapped: additional; player 0 swapped: game; player 1 unswapped: game; player 1 swapped:
    // additional. The two controllers therefore end up in different slots as long as both see the
    // same swap flag.
    const bool additional = (iPlayerId == 0 && !swap) || (iPlayerId != 0 && swap);
    PropertyOf(library, additional ? cameralib::kAdditionalCameraCtrl : cameralib::kGameCameraCtrl) = self;
  }
  void OnDeactivate() {
    HANDLER_DO(ToCamera(kCameraTypeCharacter, camerabase::kDeactivate));
    // Idles the frame loop from its next pass on. The other properties, including the last camera
    // data, are kept.
    Property(kCharacterRoot) = EntityRef();
    HANDLER_CALL(cameralib::kSetViewportFullscreenFunction, EntityRef(Self()));
  }
};

}  // namespace
}  // namespace cameractrl

Script* RegisterCameraCtrlScript(int moduleIndex) {
  using namespace cameractrl;
  // Ties each message to its handler; the trailing numbers are positions in the table.
  // kIsCameraActive is qualified because cameralib, also visible here, has a constant of the same
  // name.
  return RegisterScriptModule<CameraCtrl>(
      ScriptModuleHeader("CameraCtrl", moduleIndex).Base("Camera"),
      {
          RootBlock<Root>(),                                                        // 0
          On<&Root::OnRegisterCamera>(kRegisterCamera),                             // 1
          On<&Root::OnRegisterModifier>(kRegisterModifier),                         // 2
          On<&Root::OnIsCameraActive>(cameractrl::kIsCameraActive),                             // 3
          On<&Root::OnAnimationStateEnded>(kAnimationStateEnded),                   // 4
          On<&Root::OnCombatBegin>(kCombatBegin),                                   // 5
          On<&Root::OnCombatEnd>(kCombatEnd),                                       // 6
          On<&Root::OnSetGfxNode>(kSetGfxNode),                                     // 7
          On<&Root::OnDeactivateSetPosCamera>(kDeactivateSetPosCamera),             // 8
          On<&Root::OnActivateSetPosCamera>(kActivateSetPosCamera),                 // 9
          On<&Root::OnStartLookat>(kStartLookat),                                   // 10
          On<&Root::OnStartDamageModifiers>(kStartDamageModifiers),                 // 11
          On<&Root::OnStartRecoilModifiers>(kStartRecoilModifiers),                 // 12
          On<&Root::OnStartShake>(kStartShake),                                     // 13
          On<&Root::OnDoFovEffect>(kDoFovEffect),                                   // 14
          On<&Root::OnLookatTargetTimed>(kLookatTargetTimed),                       // 15
          On<&Root::OnForceRotate>(kForceRotate),                                   // 16
          On<&Root::OnPlayerTeleported>(kPlayerTeleported),                         // 17
          On<&Root::OnCharacterCamSetInVector>(kCharacterCamSetInVector),           // 18
          On<&Root::OnStopLookat>(kStopLookat),                                     // 19
          On<&Root::OnSetCombatCutData>(kSetCombatCutData),                         // 20
          On<&Root::OnReturnToCharacterCamera>(kReturnToCharacterCamera),           // 21
          On<&Root::OnIsCombatSpecialCutsActive>(kIsCombatSpecialCutsActive),       // 22
          On<&Root::OnGetCameraData>(camerabase::kGetCameraData),                   // 23
          StateBlock<StateActive>("StateActive"),                                   // 24
          Function(kUpdateActiveCameras, kAccessPrivate),                           // 25
          Function(kCameraEvaluator, kAccessPrivate),                               // 26
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                    // 27
          On<&Root::OnActivate>(kActivate),                                         // 28
          On<&Root::OnDeactivate>(kDeactivate),                                     // 29
      });
}
