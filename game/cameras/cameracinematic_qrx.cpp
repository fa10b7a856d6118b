// CameraCinematic (module 397): the scripted look-at camera of the
// controller (type 1). A move takes over from the pose the controller shows,
// keeps its motion and turning rate at first and lets both die away while it
// flies to a target node, turns toward a look-at node and changes the field
// of view; then it holds on the target. A cut places it there at once.
#include <cmath>

#include "game/cameras/camerabase_qrx.h"
#include "game/cameras/cameractrl_qrx.h"
#include "game/cameras/cameralib_qrx.h"
#include "game/cameras/cameramodifierbase_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

// Two messages drive this camera: a move and a cut. The root block stores target, look-at node and
// input lock in module properties and then enters a state that reads them, so the properties must
// be set first. The states do their work in the handler of the controller's update message and
// write the pose into the shared camera data. The move counts a progress value from 0 to 1 and
// then enters the holding state; the cut reaches the same state on its first update. Deactivation
// just clears the active flag, which the move and the hold test after writing their pose.
struct CameraCinematic : ScriptModule<CameraCinematic, CameraBase> {};

namespace cameracinematic {
namespace {

using M = CameraCinematic;
using camerabase::kCameraData;
using camerabase::kIsActive;
using camerabase::kLockInput;

// 0-3 are CameraBase's.
const M::Property<EntityRef> kCamera{"_ecamera:entity", nullptr, nullptr, 3};     // 4 the controller
// Read anew at each update, so a target that moves is followed both during the flight and in the
// hold.
const M::Property<EntityRef> kTarget{"_eTarget:entity", nullptr, nullptr, 3};     // 5
// May be empty: when it gives no position, the camera takes the target's own orientation instead.
const M::Property<EntityRef> kLookAt{"_eLookAt:entity", nullptr, nullptr, 3};     // 6
const M::Property<bool> kMoveFlag{"_tMoveFlag:truth", "false", nullptr, 3};        // 7

template <typename S>
using Msg = ScriptMessage<S>;
// The look-at node comes before the target here and in the cut message; both are entities, so
// swapped arguments would still compile.
constexpr Msg<void(float, EntityRef, EntityRef, float, bool)> kMoveToTarget{
    "command_move_to_target(nTravelTime:number,eLookAt:entity,eTarget:entity,nFov:number,tLockInput:truth)"};
constexpr Msg<void(EntityRef, EntityRef, float, bool)> kCutToTarget{
    "command_cut_to_target(eLookat:entity,ePos:entity,nFov:number,tLockInput:truth)"};

// The pose on the target: its position, looking at the look-at node, or
// with the target's own orientation when there is none.
template <typename B>
struct OnTarget : B {
  // Nothing is written back to the property: data refers to the struct the property holds. The
  // position is preloaded with the camera's present one, which stays in force if the helper writes
  // nothing.
  void PlaceOnTarget() {
    CameraData data = this->Property(kCameraData).Get();
    const EntityRef target = this->Property(kTarget).Get();
    Vector position = data.vWorldPos();
    camerabase::PlacedWorldPos(*this, target, position);
    data.vWorldPos() = position;
    Vector look;
    if (!camerabase::PlacedWorldPos(*this, this->Property(kLookAt).Get(), look)) {
      Quat orient = data.qWorldOrient();
      camerabase::PlacedWorldOrient(*this, target, orient);
      data.qWorldOrient() = cameramodifier::NormalizedIfLong(orient);
      return;
    }
    // The direction starts from the position placed just above, so the aim fits this frame's pose
    // and not that of the frame before.
    const Vector in = camerabase::UnitOrZero(look - position);
    data.qWorldOrient() = cameramodifier::NormalizedIfLong(camerabase::LookOrient(in));
  }
};

// The hold repeats the placement at each update and leaves the field of view alone, so the state
// before it must have set the final value.
struct StateAtPos : OnTarget<M::Block<StateAtPos>> {
  SCRIPT_LOCAL(Vector, vlookat);
  SCRIPT_LOCAL(Vector, vright);
  SCRIPT_LOCAL(Vector, vup);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  void OnUpdateCamera() {
    PlaceOnTarget();
    // Tested after the placement, so the update that ends the hold still leaves a current pose
    // behind.
    if (!Property(kIsActive)) HANDLER_END_BLOCK(StateAtPos);
  }
};

// A cut takes two steps: the body sets the active flag and the field of view, and the first update
// places the pose and hands over to the hold.
struct StateCutToTarget : OnTarget<M::Block<StateCutToTarget>> {
  SCRIPT_ARG(float, nFov);
  SCRIPT_LOCAL(Vector, vlookat);
  SCRIPT_LOCAL(Vector, vup);
  SCRIPT_LOCAL(Vector, vright);
  int Body() {
    SCRIPT_BEGIN;
    Property(kIsActive) = true;
    // Has to happen here, because neither this state's update nor the hold writes the field of
    // view.
    Property(kCameraData).Get().nFov() = nFov.Get();
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  void OnUpdateCamera() {
    PlaceOnTarget();
    HANDLER_ENTER_STATE(StateAtPos);
  }
};

// n is the linear progress and nsloped its eased form. Position and field of view follow nsloped,
// while the turn is given n itself.
struct StateMoveToPos : M::Block<StateMoveToPos> {
  SCRIPT_ARG(float, nTravelTime);
  SCRIPT_ARG(float, nFov);
  SCRIPT_LOCAL(float, nstartfov);
  SCRIPT_LOCAL(Vector, vstartpos);
  SCRIPT_LOCAL(Vector, vstartvelocity);
  SCRIPT_LOCAL(Quat, qstartangvel);
  SCRIPT_LOCAL(Vector, vlookat);
  SCRIPT_LOCAL(Vector, vright);
  SCRIPT_LOCAL(Vector, vup);
  SCRIPT_LOCAL(float, n);
  SCRIPT_LOCAL(float, nsloped);
  SCRIPT_LOCAL(CameraData, _scameraposorient);
  int Body() {
    SCRIPT_BEGIN;
    // Identity means no turning, so the local is a valid rotation even before TakeOver fills it.
    qstartangvel = Quat::Identity();
    SCRIPT_ASK(_scameraposorient, Property(kCamera).Get(), camerabase::kGetCameraData);
    SCRIPT_DO(TakeOver());
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  // The shown camera's field of view, position, motion and turning rate.
  void TakeOver() {
    const EntityRef ctrl = Property(kCamera).Get();
    const CameraData shown = _scameraposorient.Get();
    // Without camera data from the controller, the blend starts at this camera's own field of
    // view.
    nstartfov = shown.IsNull() ? Property(kCameraData).Get().nFov().Get() : shown.nFov().Get();
    // Without a controller the flight starts at this camera's own position, with no velocity and
    // no turning rate.
    vstartpos = ctrl.Get() ? PropertyOf(ctrl, kWorldPosProperty).Get() : Property(kCameraData).Get().vWorldPos().Get();
    vstartvelocity = ctrl.Get() ? PropertyOf(ctrl, cameractrl::kCamVelocity).Get() : Vector(0.0f, 0.0f, 0.0f);
    qstartangvel = ctrl.Get() ? PropertyOf(ctrl, cameractrl::kAngularVelocity).Get() : Quat::Identity();
    n = 0.0f;
    // Raised after the start values are in place, since being active offers this pose for use.
    Property(kIsActive) = true;
  }
  void OnUpdateCamera() {
    // Asked again at each update, because Turn blends from the view the controller shows now, not
    // from the one at the start.
    HANDLER_ASK(_scameraposorient, Property(kCamera).Get(), camerabase::kGetCameraData);
    CameraData data = Property(kCameraData).Get();
    Vector target = data.vWorldPos();
    camerabase::PlacedWorldPos(*this, Property(kTarget).Get(), target);
    if (n >= 1.0f) {
      data.nFov() = nFov.Get();
      data.vWorldPos() = target;
    } else {
      // A travel time of 0 or less arrives at once.
      const float step = nTravelTime > 0.0f ? BuiltinValueOf(kTimePassedValue) / nTravelTime : 1.0f;
      // The cap makes the last value exactly 1, which the equality test below relies on. With a
      // travel time of 2 seconds and frames of 0.05 seconds a step is 0.025, so the flight takes
      // about 40 updates.
      n = std::fmin(1.0f, n + step);
      HANDLER_CALL_FOR(nsloped, ailib::kHalfBell, n.Get());
      const float s = nsloped;
      // From 60 to 40 degrees with s at 0.25 this gives 60 * 0.75 + 40 * 0.25 = 55.
      data.nFov() = nstartfov * (1.0f - s) + nFov * s;
      // The start position and velocity go in as plain copies and are stored back after the call,
      // so what the helper changes in them carries over to the next update.
      Vector startPos = vstartpos;
      Vector startVelocity = vstartvelocity;
      data.vWorldPos() = camerabase::TakeoverPosition(s, startPos, startVelocity, target);
      vstartpos = startPos;
      vstartvelocity = startVelocity;
    }
    // Must follow the new position, as the turn aims from the place the camera has just reached.
    HANDLER_DO(Turn(data));
    if (!Property(kIsActive)) {
      HANDLER_END_BLOCK(StateMoveToPos);
      return;
    }
    if (n == 1.0f) HANDLER_ENTER_STATE(StateAtPos);
  }
  // Toward the look-at node; without one, the target's own orientation.
  void Turn(CameraData data) {
    const Vector position = data.vWorldPos();
    Vector look;
    if (!camerabase::PlacedWorldPos(*this, Property(kLookAt).Get(), look)) {
      Quat orient = data.qWorldOrient();
      camerabase::PlacedWorldOrient(*this, Property(kTarget).Get(), orient);
      data.qWorldOrient() = cameramodifier::NormalizedIfLong(orient);
      return;
    }
    const Vector shownView = camerabase::ViewDirectionOf(_scameraposorient.Get().qWorldOrient());
    Vector blended;
    // The turning rate taken over from the controller is passed in along with the progress, so the
    // turn can start from the motion already on screen.
    data.qWorldOrient() =
        camerabase::TakeoverOrient(shownView, camerabase::UnitOrZero(look - position), n, qstartangvel, blended);
    vlookat = blended;
    // The horizontal perpendicular of the view: for a view of (0, 0, 1) it is (1, 0, 0), and the
    // cross product below then gives (0, 1, 0) as up.
    vright = camerabase::UnitOrZero(Vector(blended.z, 0.0f, -blended.x));
    vup = blended.Cross(vright);
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The camera type and the controller reference are set before the registration is sent, so they
  // are there for a controller that reads them while registering.
  void OnInitializeLocal() {
    const EntityRef self(Self());
    Property(camerabase::kCameraId) = cameralib::kCameraTypeCinematic;
    Property(kCamera) = PropertyOf(self, kLogicalParentProperty).Get();
    HANDLER_SEND(Property(kCamera).Get(), cameractrl::kRegisterCamera, self);
  }
  // Time and field of view travel as state arguments; the nodes and the lock go through
  // properties, because the holding state needs the nodes after this state is gone.
  void OnMoveToTarget(float nTravelTime, EntityRef eLookAt, EntityRef eTarget, float nFov, bool tLockInput) {
    Property(kMoveFlag) = false;
    Property(kTarget) = eTarget;
    Property(kLookAt) = eLookAt;
    Property(kLockInput) = tLockInput;
    HANDLER_ENTER_STATE(StateMoveToPos, nTravelTime, nFov);
  }
  void OnCutToTarget(EntityRef eLookat, EntityRef ePos, float nFov, bool tLockInput) {
    Property(kMoveFlag) = false;
    Property(kTarget) = ePos;
    Property(kLookAt) = eLookat;
    Property(kLockInput) = tLockInput;
    HANDLER_ENTER_STATE(StateCutToTarget, nFov);
  }
  // The pose is left alone here; the state in charge sees the cleared flag at its next update and
  // ends its block.
  void OnDeactivate() { Property(kIsActive) = false; }
};

}  // namespace
}  // namespace cameracinematic

Script* RegisterCameraCinematicScript(int moduleIndex) {
  using namespace cameracinematic;
  // The update message is bound once for each of the three states, so the state in charge decides
  // which handler answers it.
  return RegisterScriptModule<M>(ScriptModuleHeader("CameraCinematic", moduleIndex).Base("Node").Parent("CameraBase"),
                                 {
                                     Override(RootBlock<Root>()),                                        // 0
                                     On<&Root::OnInitializeLocal>(kInitializeLocalMessage),              // 4
                                     On<&Root::OnMoveToTarget>(kMoveToTarget),                           // 5
                                     On<&Root::OnCutToTarget>(kCutToTarget),                             // 6
                                     StateBlock<StateCutToTarget>("StateCutToTarget"),                   // 7
                                     On<&StateCutToTarget::OnUpdateCamera>(camerabase::kUpdateCamera),   // 8
                                     On<&Root::OnDeactivate>(camerabase::kDeactivate),                   // 9
                                     StateBlock<StateMoveToPos>("StateMoveToPos"),                       // 10
                                     On<&StateMoveToPos::OnUpdateCamera>(camerabase::kUpdateCamera),     // 11
                                     StateBlock<StateAtPos>("StateAtPos"),                               // 12
                                     On<&StateAtPos::OnUpdateCamera>(camerabase::kUpdateCamera),         // 13
                                 });
}
