// LightFlicker: a light whose brightness wanders between a minimum and a
// maximum, each new target approached through a first-order lag. It only
// flickers while a game camera is within 40 units; otherwise it sleeps for
// random spells of up to a second and looks again. The range is set once.
#include <algorithm>

#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace lightflicker {

// Drives a light's brightness by repeated small steps towards a random target. Initialization sets
// the targets to the middle of their ranges, writes the light's range and enters StateRunning,
// which tests the camera distance before every step and passes the frame's time to UpdateFlicker.
// The filter handler calls the same function with real time while the scene's play mode is not 0,
// without a camera test. Both paths share the countdown and the wanted brightness, which are kept
// in properties.
struct LightFlicker : ScriptModule<LightFlicker> {};
using M = LightFlicker;

// Both brightness limits default to 0.5, so the light settles at a steady 0.5 until one of them is
// changed.
const M::Property<float> kBrightnessMin{"_nBrightnessMin:number", "0.500000",
                                        "control=slider|min=0.0|max=10.0|caption=Minimum Brightness", 0};
const M::Property<float> kBrightnessMax{"_nBrightnessMax:number", "0.500000",
                                        "control=slider|min=0.0|max=10.0|caption=Maximum Brightness", 0};
const M::Property<float> kBrighnessRandomizeTime{"_nBrighnessRandomizeTime:number", "0.100000",
                                                 "control=slider|min=0.0|max=1.0|caption=Brightness Randomizer", 0};
const M::Property<float> kRangeMin{"_nRangeMin:number", "10.000000", "control=slider|min=0.0|max=20.0|caption=Minimum Range", 0};
const M::Property<float> kRangeMax{"_nRangeMax:number", "10.000000", "control=slider|min=0.0|max=20.0|caption=Maximum Range", 0};
const M::Property<float> kRangeRandomizeTime{"_nRangeRandomizeTime:number", "0.100000",
                                             "control=slider|min=0.0|max=1.0|caption=Range Randomizer", 0};
// Seconds left until the next target is drawn. Starting at 0, it drops below zero on the first
// step of positive length, so that step already draws a target.
const M::Property<float> kTimeToRandomizeBrightness{"_TimeToRandomizeBrightness:number", "0.000000", "", 0};
const M::Property<float> kTimeToRandomizeRange{"_TimeToRandomizeRange:number", "0.000000", "", 0};
const M::Property<float> kWantedBrightness{"_nWantedBrightness:number", "0.500000", "", 0};
const M::Property<float> kWantedRange{"_nWantedRange:number", "0.500000", "", 0};

namespace {

const ScriptNamedProperty<float> kBrightnessProperty{"brightness:number"};
const ScriptNamedProperty<float> kRangeProperty{"range:number"};
const ScriptNamedProperty<EntityRef> kGameCameraProperty{"gameCamera:entity"};
const ScriptNamedProperty<EntityRef> kGameCamera2Property{"gameCamera2:entity"};
// 40 units, squared.
const float kNearSquared = 1600.0f;

struct Functions : M::Functions<Functions> {
  void UpdateFlicker(float nTimestep) {
    Property(kTimeToRandomizeBrightness) = Property(kTimeToRandomizeBrightness).Get() - nTimestep;
    if (Property(kTimeToRandomizeBrightness).Get() < 0.0f) {
      // The countdown restarts from the full interval; the time by which it overshot zero is
      // dropped.
      Property(kTimeToRandomizeBrightness) = Property(kBrighnessRandomizeTime).Get();
      float random = 0.0f;
      HANDLER_CALL_FOR(random, kRandNumberBuiltin);
      const float low = Property(kBrightnessMin).Get();
      // Linear between the limits: with 2 and 6, a random number of 0.25 gives 3. Reversed limits
      // still give a value between the two.
      Property(kWantedBrightness) = low + (Property(kBrightnessMax).Get() - low) * random;
    }
    const float time = Property(kBrighnessRandomizeTime).Get();
    // The share of the remaining gap closed in this step. With a time of 0.1 and a step of 0.02 it
    // is 0.2, so a brightness of 0.5 heading for 1.0 becomes 0.6. The cap at 1 keeps a long frame
    // from overshooting the target, and a time of 0 jumps straight to it instead of dividing by
    // zero.
    const float ndelta = time == 0.0f ? 1.0f : std::min(nTimestep / time, 1.0f);
    const EntityRef self(Self());
    const float brightness = PropertyOf(self, kBrightnessProperty).Get();
    PropertyOf(self, kBrightnessProperty) = brightness * (1.0f - ndelta) + Property(kWantedBrightness).Get() * ndelta;
  }
};
constexpr ScriptFunctionRef<&Functions::UpdateFlicker> kUpdateFlicker{"UpdateFlicker(nTimestep:number)"};
const ScriptLocalDecl kUpdateFlickerLocals[] = {{"ndelta", "number"}};

}  // namespace

struct StateRunning : M::Block<StateRunning> {
  SCRIPT_LOCAL(bool, tdoit);
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      tdoit = CameraNear();
      // Tested again on every pass, so flickering stops on the first frame that finds no camera
      // near; the light then keeps its last brightness.
      if (tdoit.Get()) {
        SCRIPT_CALL(kUpdateFlicker, BuiltinValueOf(kTimePassedValue));
        SCRIPT_WAIT_FRAME();
      } else {
        // The random wait spares distant lights a distance test on every frame, at the price of a
        // short delay before flickering resumes.
        SCRIPT_WAIT(Builtin(kRandNumberBuiltin));
      }
    }
    SCRIPT_END;
  }
  float SquaredDistance(const EntityRef& a, const EntityRef& b) {
    const Vector d = PropertyOf(a, kWorldPosProperty).Get() - PropertyOf(b, kWorldPosProperty).Get();
    return d.LengthSquared();
  }
  // Whether a game camera is near enough to flicker for: the first camera
  // at 40 units or less, the second strictly nearer.
  bool CameraNear() {
    const EntityRef light(Self());
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    // Without a scene there is no camera to look up, and the light counts as out of reach.
    if (!scene.Get()) return false;
    const EntityRef first = PropertyOf(scene, kGameCameraProperty).Get();
    bool near = true;
    if (!first.Get() || SquaredDistance(first, light) > kNearSquared) {
      near = false;
      const EntityRef second = PropertyOf(scene, kGameCamera2Property).Get();
      // The second camera is consulted only when the first is missing or too far. An offset of
      // (24, 0, 32) has a squared length of 576 + 1024 = 1600, which is near for the first camera
      // but not for the second.
      if (second.Get() && SquaredDistance(second, light) < kNearSquared) near = true;
    }
    return near;
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    Property(kWantedBrightness) = (Property(kBrightnessMin).Get() + Property(kBrightnessMax).Get()) * 0.5f;
    Property(kWantedRange) = (Property(kRangeMin).Get() + Property(kRangeMax).Get()) * 0.5f;
    // The only write to the light's range: limits of 5 and 15 give 10, and later changes to them
    // do not reach the light.
    PropertyOf(EntityRef(Self()), kRangeProperty) = Property(kWantedRange).Get();
    HANDLER_ENTER_STATE(StateRunning);
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    if (scene.Get() && PropertyOf(scene, kPlayModeProperty).Get() != 0) {
      HANDLER_CALL(kUpdateFlicker, BuiltinValueOf(kRealTimePassedValue));
    }
    // Crossed limits are mended by raising the maximum: a minimum of 3 with a maximum of 2 makes
    // both 3. The minimum is left as entered.
    if (Property(kBrightnessMin).Get() > Property(kBrightnessMax).Get()) Property(kBrightnessMax) = Property(kBrightnessMin).Get();
    if (Property(kRangeMin).Get() > Property(kRangeMax).Get()) Property(kRangeMax) = Property(kRangeMin).Get();
  }
};

}  // namespace lightflicker

Script* RegisterLightFlickerScript(int moduleIndex) {
  using namespace lightflicker;
  return RegisterScriptModule<LightFlicker>(ScriptModuleHeader("LightFlicker", moduleIndex).Base("Light"),
                                            {
                                                RootBlock<Root>(),
                                                On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                StateBlock<StateRunning>("StateRunning", kAccessPrivate),
                                                Function(kUpdateFlicker, kUpdateFlickerLocals, kAccessPrivate),
                                                On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
                                            });
}
