// CameraCinematicToCharacter (module 400): the camera of the controller
// (type 3) that brings the view back from a scripted shot. It takes over
// from the pose the controller shows, like the cinematic camera's move, and
// blends toward the live pose of the character camera, which keeps moving
// meanwhile; at the end it switches itself off and the character camera,
// showing the same position and field of view, takes over.
#include <cmath>

#include "game/cameras/camerabase_qrx.h"
#include "game/cameras/cameractrl_qrx.h"
#include "game/cameras/cameralib_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

// A single message starts a blend from the pose the controller shows to that of the camera in slot
// 0 of its list. The body takes over field of view, position, velocity and turning rate once;
// after that the update handler does the work. Each update asks for both the target camera's pose
// and the shown pose, then writes the blended result into the shared camera data. Progress n is
// capped at exactly 1, and reaching it clears the active flag and ends the state in the same
// update.
struct CameraCinematicToCharacter : ScriptModule<CameraCinematicToCharacter, CameraBase> {};

namespace cameracinematictocharacter {
namespace {

using M = CameraCinematicToCharacter;
using camerabase::kCameraData;
using camerabase::kIsActive;

// 0-3 are CameraBase's.
const M::Property<EntityRef> kCamera{"_ecamera:entity", nullptr, nullptr, 3};  // 4 the controller
const M::Property<bool> kMoveFlag{"_tMoveFlag:truth", "false", nullptr, 3};     // 5

constexpr ScriptMessage<void(float, bool)> kMoveToPlayer{"command_move_to_player(nTravelTime:number,tLockInput:truth)"};

// Unlike a flight to a fixed node, both ends can move: the target pose and target field of view
// are read at each update, and just the start values are kept.
struct StateMoveToPos : M::Block<StateMoveToPos> {
  SCRIPT_ARG(float, nTravelTime);
  SCRIPT_LOCAL(float, nstartfov);
  SCRIPT_LOCAL(Vector, vstartpos);
  SCRIPT_LOCAL(Vector, vstartvelocity);
  SCRIPT_LOCAL(Quat, qstartangvel);
  SCRIPT_LOCAL(Vector, vlookat);
  SCRIPT_LOCAL(Vector, vright);
  SCRIPT_LOCAL(Vector, vup);
  SCRIPT_LOCAL(float, n);
  SCRIPT_LOCAL(float, nsloped);
  SCRIPT_LOCAL(float, nfov);
  SCRIPT_LOCAL(CameraData, scameraposorient);
  SCRIPT_LOCAL(CameraData, scameracharacterposorient);
  int Body() {
    SCRIPT_BEGIN;
    // Remains in force when there is no controller, as TakeOver then leaves the turning rate
    // untouched.
    qstartangvel = Quat::Identity();
    SCRIPT_ASK(scameraposorient, Property(kCamera).Get(), camerabase::kGetCameraData);
    SCRIPT_DO(TakeOver());
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  // The shown camera's field of view, position, motion and turning rate.
  void TakeOver() {
    const EntityRef ctrl = Property(kCamera).Get();
    const CameraData shown = scameraposorient.Get();
    // Falls back to this camera's own field of view when the controller gives no data.
    nstartfov = shown.IsNull() ? Property(kCameraData).Get().nFov().Get() : shown.nFov().Get();
    if (ctrl.Get()) {
      vstartpos = PropertyOf(ctrl, kWorldPosProperty).Get();
      vstartvelocity = PropertyOf(ctrl, cameractrl::kCamVelocity).Get();
      qstartangvel = PropertyOf(ctrl, cameractrl::kAngularVelocity).Get();
    }
    n = 0.0f;
    // Set last, when the start values are ready for the blend.
    Property(kIsActive) = true;
  }
  // Gives an empty entity when there is no controller or its list is empty; otherwise the camera
  // in slot 0.
  EntityRef CharacterCamera() const {
    const EntityRef ctrl = Property(kCamera).Get();
    if (!ctrl.Get()) return EntityRef();
    const ScriptList<EntityRef> cameras = PropertyOf(ctrl, cameractrl::kCamerasList).Get();
    return cameras.Size() > 0 ? cameras[0].Get() : EntityRef();
  }
  void OnUpdateCamera() {
    // The target is asked for first and afresh, so the blend closes in on where that camera is now
    // and not where it was when the move began.
    HANDLER_ASK(scameracharacterposorient, CharacterCamera(), camerabase::kGetCameraData);
    const CameraData character = scameracharacterposorient.Get();
    nfov = character.nFov().Get();
    HANDLER_ASK(scameraposorient, Property(kCamera).Get(), camerabase::kGetCameraData);
    CameraData data = Property(kCameraData).Get();
    const Vector target = character.vWorldPos();
    if (n >= 1.0f) {
      data.nFov() = nfov.Get();
      data.vWorldPos() = target;
    } else {
      // A travel time of 0 or less arrives at once.
      const float step = nTravelTime > 0.0f ? BuiltinValueOf(kTimePassedValue) / nTravelTime : 1.0f;
      // With a travel time of 1.5 seconds and frames of 0.03 seconds a step is 0.02, so about 50
      // updates reach the cap of exactly 1.
      n = std::fmin(1.0f, n + step);
      HANDLER_CALL_FOR(nsloped, ailib::kHalfBell, n.Get());
      const float s = nsloped;
      // From 40 to 60 degrees with s at 0.75 this gives 60 * 0.75 + 40 * 0.25 = 55.
      data.nFov() = nfov * s + nstartfov * (1.0f - s);
      Vector startPos = vstartpos;
      Vector startVelocity = vstartvelocity;
      data.vWorldPos() = camerabase::TakeoverPosition(s, startPos, startVelocity, target);
      // Both start values are stored back, so changes the helper makes to them count in the next
      // update.
      vstartpos = startPos;
      vstartvelocity = startVelocity;
    }
    const Vector shownView = camerabase::ViewDirectionOf(scameraposorient.Get().qWorldOrient());
    const Vector characterView = camerabase::UnitOrZero(camerabase::ViewDirectionOf(character.qWorldOrient()));
    Vector blended;
    // The turn gets the linear progress n, while position and field of view above use the eased
    // value.
    data.qWorldOrient() = camerabase::TakeoverOrient(shownView, characterView, n, qstartangvel, blended);
    vlookat = blended;
    vright = camerabase::UnitOrZero(Vector(blended.z, 0.0f, -blended.x));
    vup = blended.Cross(vright);
    // The equality holds because of the cap above. The pose for n = 1 is already written at this
    // point, so the flag goes down with the end pose in place.
    if (n == 1.0f) {
      Property(kIsActive) = false;
      HANDLER_END_BLOCK(StateMoveToPos);
    }
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The camera type and the controller are stored before registering, so a controller that looks
  // at them during registration finds them set.
  void OnInitializeLocal() {
    const EntityRef self(Self());
    Property(camerabase::kCameraId) = cameralib::kCameraTypeCinematicToCharacter;
    Property(kCamera) = PropertyOf(self, kLogicalParentProperty).Get();
    HANDLER_SEND(Property(kCamera).Get(), cameractrl::kRegisterCamera, self);
  }
  // No target is passed or stored: the state finds it through the controller. The lock is set
  // before the state is entered.
  void OnMoveToPlayer(float nTravelTime, bool tLockInput) {
    Property(camerabase::kLockInput) = tLockInput;
    HANDLER_ENTER_STATE(StateMoveToPos, nTravelTime);
  }
  void OnDeactivate() { Property(kIsActive) = false; }
};

}  // namespace
}  // namespace cameracinematictocharacter

Script* RegisterCameraCinematicToCharacterScript(int moduleIndex) {
  using namespace cameracinematictocharacter;
  // The update message is bound to the move state alone; outside that state this camera writes no
  // pose.
  return RegisterScriptModule<M>(
      ScriptModuleHeader("CameraCinematicToCharacter", moduleIndex).Base("Node").Parent("CameraBase"),
      {
          Override(RootBlock<Root>()),                                     // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),           // 4
          On<&Root::OnMoveToPlayer>(kMoveToPlayer),                        // 5
          On<&Root::OnDeactivate>(camerabase::kDeactivate),                // 6
          StateBlock<StateMoveToPos>("StateMoveToPos"),                    // 7
          On<&StateMoveToPos::OnUpdateCamera>(camerabase::kUpdateCamera),  // 8
      });
}
