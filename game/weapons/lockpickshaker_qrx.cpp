// LockPickShaker (module 258): turns the lock cylinder of the lock-pick game
// for feedback, through its parent (the lock-pick controller): a click that
// eases back from nClickOffset along an s-curve when a pin is set, and a
// shake that swings from side to side every 0.1 s with a linearly falling
// amplitude when the player fails. Both step by the unscaled frame step,
// wait game-clock frames and always leave the cylinder at angle 0.
#include <algorithm>

#include "game/gamemodules.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace lockpickshaker {

struct LockPickShaker : ScriptModule<LockPickShaker> {};
using M = LockPickShaker;

const M::Property<float> kClickOffset{ScriptPropertyId{0x160dc801u}, "0.080000", "control=string|caption=click offset", 3};  // nClickOffset
const M::Property<float> kClickTimeFactor{ScriptPropertyId{0xf6bcf3e1u}, "4.000000",
                                          "control=string|caption=click time factor", 3};  // nClickTimeFactor
const M::Property<float> kFailureDuration{ScriptPropertyId{0x763c824au}, "0.600000", "control=string", 3};  // nFailureDuration
const M::Property<float> kFailureAmplitude{ScriptPropertyId{0x440e7c8bu}, "0.100000", "", 3};  // nFailureAmplitude

namespace {

constexpr ScriptMessage<void()> kPinInPlace{"command_pin_in_place"};
constexpr ScriptMessage<void()> kFailure{"command_failure"};
constexpr ScriptMessage<void(float)> kSetCylinderOrient{"command_set_cylinder_orient(nOrient:number)"};
// The shake changes side once per this many seconds.
const float kSwingStep = 0.1f;

float FrameStep() { return BuiltinValueOf(kRealTimePassedValue); }

}  // namespace

struct StatePinInPlace : M::Block<StatePinInPlace> {
  SCRIPT_LOCAL(float, ncurrent);
  int Body() {
    SCRIPT_BEGIN;
    ncurrent = 0.0f;
    while (ncurrent.Get() < 1.0f) {
      SendClickAngle();
      ncurrent = ncurrent.Get() + Property(kClickTimeFactor).Get() * FrameStep();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_SEND(Controller(), kSetCylinderOrient, 0.0f);
    SCRIPT_END_BLOCK(StatePinInPlace);
    SCRIPT_END;
  }
  EntityRef Controller() { return PropertyOf(EntityRef(Self()), kLogicalParentProperty).Get(); }
  // The click eases back from its offset along the s-curve.
  void SendClickAngle() {
    float r = 0.0f;
    HANDLER_CALL_FOR(r, mathlib::kPowerSmooth, ncurrent.Get(), 2.7f, 1.0f);
    const float offset = Property(kClickOffset).Get();
    HANDLER_SEND(Controller(), kSetCylinderOrient, offset - r * offset);
  }
};

struct StateFailure : M::Block<StateFailure> {
  SCRIPT_LOCAL(float, ncurrent);
  SCRIPT_LOCAL(float, nlast);
  SCRIPT_LOCAL(float, nfactor);
  SCRIPT_LOCAL(float, nnew);
  SCRIPT_LOCAL(float, nperstep);
  SCRIPT_LOCAL(float, ndelta);
  int Body() {
    SCRIPT_BEGIN;
    ncurrent = 0.0f;
    nfactor = -1.0f;
    nnew = Property(kFailureAmplitude).Get();
    nperstep = 0.0f;
    nlast = 0.0f;
    while (ncurrent.Get() < Property(kFailureDuration).Get()) {
      Swing();
      SCRIPT_SEND(Controller(), kSetCylinderOrient, nlast.Get());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_SEND(Controller(), kSetCylinderOrient, 0.0f);
    SCRIPT_END_BLOCK(StateFailure);
    SCRIPT_END;
  }
  EntityRef Controller() { return PropertyOf(EntityRef(Self()), kLogicalParentProperty).Get(); }
  // One frame of the shake: the target flips side every swing step with the
  // amplitude falling to 0 at the end, and the angle follows it smoothly.
  void Swing() {
    const float dt = FrameStep();
    ncurrent = ncurrent.Get() + dt;
    nperstep = nperstep.Get() + dt;
    if (nperstep.Get() > kSwingStep) {
      const float duration = Property(kFailureDuration).Get();
      nnew = Property(kFailureAmplitude).Get() * nfactor.Get() * (duration - ncurrent.Get()) / duration;
      nfactor = -nfactor.Get();
      nperstep = nperstep.Get() - kSwingStep;
    }
    ndelta = std::min(20.0f * dt, 1.0f);
    nlast = (1.0f - ndelta.Get()) * nlast.Get() + nnew.Get() * ndelta.Get();
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnPinInPlace() { HANDLER_ENTER_STATE(StatePinInPlace); }
  void OnFailure() { HANDLER_ENTER_STATE(StateFailure); }
};

}  // namespace lockpickshaker

Script* RegisterLockPickShakerScript(int moduleIndex) {
  using namespace lockpickshaker;
  return RegisterScriptModule<LockPickShaker>(ScriptModuleHeader("LockPickShaker", moduleIndex).Base("Node"),
                                              {
                                                  RootBlock<Root>(),
                                                  On<&Root::OnPinInPlace>(kPinInPlace),
                                                  On<&Root::OnFailure>(kFailure),
                                                  StateBlock<StatePinInPlace>("StatePinInPlace", kAccessPrivate),
                                                  StateBlock<StateFailure>("StateFailure", kAccessPrivate),
                                              });
}
