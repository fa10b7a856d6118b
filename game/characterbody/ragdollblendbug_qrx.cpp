// ragdollBlendBug (module 184): a test character that falls into its
// ragdoll at once every 8 s and blends back to its animation 4 s later,
// turning kinematic once the blend back is over.
#include "game/gamemodules.h"

namespace ragdollblendbug {

struct RagdollBlendBug : ScriptModule<RagdollBlendBug> {};

constexpr ScriptMessage<void(float)> kTransferToRagdollControl{"TransferToRagdollControl(transitiontime:number)"};
constexpr ScriptMessage<void(float)> kTransferToAnimationControl{"TransferToAnimationControl(transitiontime:number)"};
const int32_t kKinematicMovement = 1;
const int32_t kDynamicMovement = 2;
const float kTogglePeriod = 4.0f;
const float kBlendBackTime = 0.5f;

struct Main : RagdollBlendBug::Block<Main> {
  // Time in seconds since the last toggle, built up from frame times.
  SCRIPT_LOCAL(float, ntimer);
  // Set and consumed within the same Frame() call, so each toggle acts once.
  SCRIPT_LOCAL(bool, ttrigger);
  // Seconds left until the character turns kinematic after a blend back. A negative value means no
  // switch is pending.
  SCRIPT_LOCAL(float, _ntimetocharactertransfertoragdollcontrolcallback);
  int Body() {
    SCRIPT_BEGIN;
    ntimer = 0.0f;
    ttrigger = false;
    _ntimetocharactertransfertoragdollcontrolcallback = -1.0f;
    while (true) {
      SCRIPT_DO(Frame());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void Frame() {
    const float dt = BuiltinValueOf(kTimePassedValue);
    const EntityRef self(Self());
    // A frame either adds its time or fires, never both. With 0.5 s frames, eight of them bring
    // the timer to 4.0 and the ninth toggles, without counting its own 0.5 s.
    if (ntimer < kTogglePeriod) {
      ntimer += dt;
    } else {
      ttrigger = !ttrigger;
      ntimer = 0.0f;
    }
    if (ttrigger) {
      ttrigger = false;
      // The direction comes from the character's current movement type, not from a stored flag.
      // The pending switch to kinematic must therefore finish before the next toggle:
      // kBlendBackTime has to stay well below kTogglePeriod, or this test would still see a
      // dynamic character and blend back again.
      if (PropertyOf(self, kMovementTypeProperty).Get() == kKinematicMovement) {
        PropertyOf(self, kMovementTypeProperty) = kDynamicMovement;
        HANDLER_SEND(self, kTransferToRagdollControl, 0.0f);
      } else {
        HANDLER_SEND(self, kTransferToAnimationControl, kBlendBackTime);
        // The character stays dynamic during the blend; this countdown makes the switch later.
        _ntimetocharactertransfertoragdollcontrolcallback = kBlendBackTime;
      }
    }
    // Runs in the frame that armed it too. With 0.25 s frames, 0.5 goes to 0.25, then 0.0, then
    // -0.25, so the switch comes in the third frame, as exactly zero still counts as pending.
    if (_ntimetocharactertransfertoragdollcontrolcallback >= 0.0f) {
      _ntimetocharactertransfertoragdollcontrolcallback -= dt;
      if (_ntimetocharactertransfertoragdollcontrolcallback < 0.0f) {
        PropertyOf(self, kMovementTypeProperty) = kKinematicMovement;
        _ntimetocharactertransfertoragdollcontrolcallback = -1.0f;
      }
    }
  }
};

struct Root : RagdollBlendBug::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    const EntityRef self(Self());
    const EntityRef body = PropertyOf(self, kPhysicsProperty).Get();
    if (body.Get()) PropertyOf(body, kEnabledProperty) = true;
    // Starting out kinematic makes the first toggle in Main take the ragdoll branch.
    PropertyOf(self, kMovementTypeProperty) = kKinematicMovement;
    HANDLER_ENTER_STATE(Main);
  }
};

}  // namespace ragdollblendbug

Script* RegisterRagdollBlendBugScript(int moduleIndex) {
  using namespace ragdollblendbug;
  return RegisterScriptModule<RagdollBlendBug>(ScriptModuleHeader("ragdollBlendBug", moduleIndex).Base("Character"), {
      RootBlock<Root>(),
      On<&Root::OnStart>(kStartMessage),
      StateBlock<Main>("Main", kAccessPrivate),
  });
}
