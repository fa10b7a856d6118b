// menubuttonpulsate: the pulsating highlight (module 70). While pulsing,
// the target's opacity is (cos(8 t) x 0.3 + 0.7) x its opacity when taken,
// t the real seconds pulsed; a new target first gets the old one's opacity
// back, and leaving the pulse (stop, reset, a failed switch) restores it.
#include "game/menus/menubuttonpulsate_qrx.h"

#include <cmath>

#include "game/common/enginemessages.h"
#include "game/menus/menulib_qrx.h"

namespace menubuttonpulsate {

// Swings the opacity of one entity along a cosine, below the value it had when it was taken.
// StateActive idles without a target and StatePulse writes the opacity frame by frame; both take a
// new target through SetPulseTarget. kTarget and kOriginalOpacity belong together, because
// restoring writes the one into the other. Leaving StatePulse, whatever the cause, restores the
// opacity and then clears the target.
struct MenuButtonPulsate : ScriptModule<MenuButtonPulsate> {};
using P = MenuButtonPulsate;

const P::Property<EntityRef> kTarget{"_eTarget:entity", nullptr, nullptr, 0};
const P::Property<float> kOriginalOpacity{"_nOriginalOpacity:number", nullptr, nullptr, 0};

namespace {

const ScriptNamedProperty<float> kOpacity{"opacity:number"};
const float kPulseRate = 8.0f;
const float kPulseDepth = 0.3f;
// Middle plus depth is 1.0, so the peak equals the original opacity; the lowest factor is 0.7 -
// 0.3 = 0.4.
const float kPulseMiddle = 0.7f;

struct PulseFunctions : P::Functions<PulseFunctions> {
  void SetPulseTarget(ScriptReply<bool> out, EntityRef eTarget) {
    bool treturnvalue = false;
    // An empty eTarget replies false and leaves the stored pair as it was.
    if (eTarget.Get()) {
      Property(kTarget) = eTarget;
      bool hasOpacity = false;
      HANDLER_ASK(hasOpacity, eTarget, kHasPropertyMessage, "opacity");
      if (hasOpacity) {
        Property(kOriginalOpacity) = PropertyOf(eTarget, kOpacity).Get();
        treturnvalue = true;
      }
    }
    out = treturnvalue;
  }
};
constexpr ScriptFunctionRef<&PulseFunctions::SetPulseTarget> kSetPulseTarget{"SetPulseTarget(eTarget:entity):truth"};

struct StateActive;

struct StatePulse : P::Block<StatePulse> {
  SCRIPT_LOCAL(float, _ntotaltime);
  SCRIPT_LOCAL(bool, _tpausepulse);

  int Body() {
    SCRIPT_BEGIN;
    _tpausepulse = false;
    // Time 0 gives cos(0) = 1 and a factor of 1.0, so the pulse starts from the original opacity
    // without a jump.
    _ntotaltime = 0.0f;
    while (true) {
      if (!_tpausepulse) {
        _ntotaltime = _ntotaltime + BuiltinValueOf(kRealTimePassedValue);
        // Computed from the stored original, not from the current value, so the factors do not
        // pile up. An original of 0.5 swings between 0.5 and 0.2, one cycle taking 2 pi / 8, about
        // 0.79 seconds.
        PropertyOf(Property(kTarget).Get(), kOpacity) =
            (std::cos(kPulseRate * _ntotaltime) * kPulseDepth + kPulseMiddle) * Property(kOriginalOpacity).Get();
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void Restore() {
    const EntityRef target = Property(kTarget).Get();
    if (target.Get()) PropertyOf(target, kOpacity) = Property(kOriginalOpacity).Get();
  }
  void OnExit() {
    if (!Property(kTarget).Get().Get()) return;
    // Must precede the clearing, as Restore reads kTarget.
    Restore();
    Property(kTarget) = EntityRef();
  }
  void OnStartPulsate(EntityRef eTarget) {
    _tpausepulse = true;
    // Comes before SetPulseTarget: when the same entity is started again, the opacity read there
    // must be its own and not a value from mid-pulse.
    Restore();
    bool taken = false;
    HANDLER_CALL_FOR(taken, kSetPulseTarget, eTarget);
    if (!taken) HANDLER_ENTER_STATE(StateActive);
    // The elapsed time runs on, so a new target joins the wave at the phase the old one had
    // reached.
    _tpausepulse = false;
  }
  void OnStopPulsate(EntityRef eTarget) {
    // A stop that names another entity is ignored, so a late stop from a former target does not
    // end the current pulse.
    if (eTarget.Get() == Property(kTarget).Get().Get()) HANDLER_ENTER_STATE(StateActive);
  }
  void OnReset() { HANDLER_ENTER_STATE(StateActive); }
};

struct StateActive : P::Block<StateActive> {
  int Body() {
    SCRIPT_BEGIN;
    Property(kTarget) = EntityRef();
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStartPulsate(EntityRef eTarget) {
    bool taken = false;
    HANDLER_CALL_FOR(taken, kSetPulseTarget, eTarget);
    if (taken) HANDLER_ENTER_STATE(StatePulse);
  }
};

struct PulsateRoot : P::Block<PulsateRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    MenuLibButtonPulsate() = EntityRef(Self());
    HANDLER_ENTER_STATE(StateActive);
  }
};

}  // namespace

}  // namespace menubuttonpulsate

Script* RegisterMenuButtonPulsateScript(int moduleIndex) {
  using namespace menubuttonpulsate;
  // kStartPulsate is bound twice: in StateActive it begins a pulse, in StatePulse it moves the
  // running one.
  return RegisterScriptModule<MenuButtonPulsate>(
      ScriptModuleHeader("MenuButtonPulsate", moduleIndex).Base("Node"),
      {
          RootBlock<PulsateRoot>(),                                          // 0
          On<&PulsateRoot::OnInitializeLocal>(kInitializeLocalMessage),      // 1
          StateBlock<StateActive>("StateActive"),                            // 2
          On<&StateActive::OnStartPulsate>(kStartPulsate),                   // 3
          StateBlock<StatePulse>("StatePulse"),                              // 4
          On<&StatePulse::OnStartPulsate>(kStartPulsate),                    // 5
          On<&StatePulse::OnReset>(kReset),                                  // 6
          On<&StatePulse::OnStopPulsate>(kStopPulsate),                      // 7
          Function(kSetPulseTarget, kAccessPrivate),                         // 8
      });
}
