// CameraModifierHealthEffect (module 394): a roll about the view axis that
// grows as the followed character loses health, plus a brief smack on a hit
// below a health threshold, computed when a camera asks (on the scene clock).
// The roll's direction is drawn when the roll starts from rest and kept
// while it stays non-zero.
#include <cmath>

#include "game/cameras/cameractrl_qrx.h"
#include "game/cameras/cameralib_qrx.h"
#include "game/cameras/cameramodifierbase_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace cameramodifierhealtheffect {

// Works out, at each query, how far and which way the camera rolls. A hit only records a start
// time and strength in OnApplySmack; OnGetEffect then adds the roll for lost health to the fading
// smack, caps the sum and turns it into a quaternion. The current roll and its sign carry over
// between queries, so the direction holds until a query ends without a roll. Initialisation comes
// first, since it registers the modifier with its parent and marks it active.
struct CameraModifierHealthEffect : ScriptModule<CameraModifierHealthEffect, CameraModifierBase> {};
using M = CameraModifierHealthEffect;
using P = M::Property<float>;

// Numbers start at 2 because the base class's two properties come first.
const P kMaxHealthRoll{"_nMaxHealthRoll:number", "1.000000",
                       "control=slider|min=0.0|max=1.57|caption= Max health roll [rad]|category=Health", 3};  // 2
const P kMinHealthRoll{"_nMinHealthRoll:number", "0.000000",
                       "control=slider|min=0.0|max=1.0|caption= Min health roll [rad]|category=Health", 3};  // 3
const P kStartRollOnHealthfraction{"_nStartRollOnHealthfraction:number", "0.900000",
                                   "control=slider|min=0.0|max=1.0|caption= Start roll on healthfraction|category=Health", 3};
const P kMaxSmackValue{"_nMaxSmackValue:number", nullptr,
                       "control=slider|min=0.0|max=1.57|caption= Max smack roll [rad]|category=Smack", 3};  // 5
const P kSmackDuration{"_nSmackDuration:number", nullptr,
                       "control=slider|min=0.0|max=1.57|caption= Smack duration [s]|category=Smack", 3};  // 6
const P kStartSmackOnHealthfraction{"_nStartSmackOnHealthfraction:number", "0.900000",
                                    "control=slider|min=0.0|max=1.0|caption= Start smack on healthfraction|category=Smack", 3};
const P kCurrentSmackValue{"_nCurrentSmackValue:number", nullptr, nullptr, 3};                     // 8
// Far in the past, so no smack runs before the first hit: at scene time 0 the elapsed time is 9999
// s, well above the slider's longest duration.
const P kSmackStartTime{"_nSmackStartTime:number", "-9999.000000", nullptr, 3};                   // 9
const P kMaxRoll{"_nMaxRoll:number", "1.000000", "control=slider|min=0.0|max=1.57|caption= Max roll [radians]", 3};  // 10
const P kCurrentRoll{"_nCurrentRoll:number", "0.000000", nullptr, 3};                              // 11
const M::Property<Quat> kT{"_qT:quaternion", nullptr, nullptr, 3};                                // 12
// Holds 1 or -1 once drawn. The current roll starts at 0, so the first query with a roll draws it
// before use.
const P kSign{"_nSign:number", nullptr, nullptr, 3};                                              // 13

struct Functions : M::Functions<Functions> {
  // sin(pi n / 2) on [-1, 1], through the symmetric half bell.
  void SmoothFunc(ScriptReply<float> out, float nFraction) {
    float value = 0.0f;
    // Maps -1 to 0, 0 to 0.5 and 1 to 1 for the bell; the next line stretches the answer back, so
    // a bell value of 0.5 becomes 0.
    HANDLER_CALL_FOR(value, ailib::kSymmetricHalfBell, 0.5f * nFraction + 0.5f);
    out = (value - 0.5f) * 2.0f;
  }
};
constexpr ScriptFunctionRef<&Functions::SmoothFunc> kSmoothFunc{"SmoothFunc(nFraction:number):number"};

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(bool, tfirst);
  SCRIPT_LOCAL(float, healthfrac);
  SCRIPT_LOCAL(float, frac);
  // The body only waits; the work is done in the message handlers below.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // Set before the registration message goes out, so a parent that reads the id while handling
    // it finds the right one.
    Property(cameramodifierbase::kModifierId) = cameralib::kModifierTypeHealthEffect;
    const EntityRef parent = PropertyOf(EntityRef(Self()), kLogicalParentProperty).Get();
    HANDLER_SEND(parent, cameractrl::kRegisterModifier, EntityRef(Self()));
    // Nothing here turns this off again; at good health the effect is simply the identity
    // rotation.
    Property(cameramodifierbase::kIsActive) = true;
  }
  // A hit strictly below the threshold starts a smack now.
  void OnApplySmack(float nHealthFraction) {
    if (!(Property(kStartSmackOnHealthfraction).Get() > nHealthFraction)) return;
    Property(kCurrentSmackValue) = Property(kMaxSmackValue).Get();
    // A hit during a running smack replaces the start time, so the smack begins again and does not
    // add up.
    Property(kSmackStartTime) = WorldLibGameTime();
  }
  void OnGetEffect(ScriptReply<Quat> out, float nHealthFraction) {
    // Must be read before the next line clears the roll, since it tells whether the previous query
    // ended at rest.
    tfirst = Property(kCurrentRoll).Get() == 0.0f;
    Property(kCurrentRoll) = 0.0f;
    Property(kT) = Quat::Identity();
    const float start = Property(kStartRollOnHealthfraction);
    if (start > nHealthFraction) {
      // Grows linearly from the minimum at the threshold to the maximum at health 0. With the
      // defaults, health 0.45 gives 0.45 / 0.9 * 1 = 0.5 rad. For health of 0 or more, the test
      // above also keeps the divisor above zero.
      Property(kCurrentRoll) = Property(kMinHealthRoll).Get() +
                               (start - nHealthFraction) / start * (Property(kMaxHealthRoll).Get() - Property(kMinHealthRoll).Get());
    }
    const float elapsed = WorldLibGameTime() - Property(kSmackStartTime).Get();
    if (Property(kSmackDuration).Get() > elapsed) {
      const float smackStart = Property(kStartSmackOnHealthfraction);
      // The clamp covers health that has risen above the threshold since the hit. The smack is
      // weighted by one minus this, so it weakens as health falls: with a threshold of 0.9, health
      // 0.45 halves it and health 0 removes it.
      healthfrac = Clamp01((smackStart - nHealthFraction) / smackStart);
      frac = elapsed / Property(kSmackDuration).Get();
      float smooth = 0.0f;
      HANDLER_CALL_FOR(smooth, kSmoothFunc, frac.Get());
      // Fades from the full value to zero, fastest at the start: a third of the way through, the
      // sine is 0.5 and half the smack is left.
      Property(kCurrentSmackValue) = (1.0f - smooth) * Property(kMaxSmackValue).Get();
      Property(kCurrentRoll) = Property(kCurrentRoll).Get() + (1.0f - healthfrac.Get()) * Property(kCurrentSmackValue).Get();
    }
    // Health roll and smack can together exceed the limit, so the cap applies to their sum.
    Property(kCurrentRoll) = std::fmin(Property(kCurrentRoll).Get(), Property(kMaxRoll).Get());
    if (Property(kCurrentRoll).Get() != 0.0f) {
      // Drawing only on the way out of rest keeps the camera from flipping sides between queries.
      if (tfirst) {
        float r = 0.0f;
        CallFor(r, kRandNumberBuiltin);
        Property(kSign) = r < 0.5f ? 1.0f : -1.0f;
      }
      const float a = Property(kSign).Get() * Property(kCurrentRoll).Get();
      // A rotation by -a about Z, built from the half angle. Sign 1 and roll 0.5 give z about
      // -0.247 and w about 0.969.
      Property(kT) = cameramodifier::NormalizedIfLong(Quat(0.0f, 0.0f, std::sin(-a / 2.0f), std::cos(-a / 2.0f)));
    }
    out = Property(kT).Get();
  }
};

}  // namespace cameramodifierhealtheffect

// The root overrides the base's, and SmoothFunc is registered as private.
Script* RegisterCameraModifierHealthEffectScript(int moduleIndex) {
  using namespace cameramodifierhealtheffect;
  const ScriptLocalDecl kValueLocals[] = {{"value", "number"}};
  return RegisterScriptModule<M>(
      ScriptModuleHeader("CameraModifierHealthEffect", moduleIndex).Base("Node").Parent("CameraModifierBase"),
      {
          Override(RootBlock<Root>()),                                    // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),          // 1
          On<&Root::OnApplySmack>(cameramodifier::kApplySmack),           // 2
          On<&Root::OnGetEffect>(cameramodifier::kGetEffect),             // 3
          Function(kSmoothFunc, kValueLocals, kAccessPrivate),            // 4
      });
}
