// FxRotateSprite: the rotator on a sprite, whose opacity can also run up and
// down between two limits.
#include "game/effects/fxrotatebase_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace fxrotatesprite {

using namespace fxrotatebase;

// Adds an opacity that runs back and forth between two limits to the inherited rotation. Init puts
// the sprite at the lower limit and saves its starting orientation; SpriteActive then calls the
// base's rotation routine and CalcOpacity every frame, each behind its own flag. CalcOpacity keeps
// the running value in _nOpacity and the direction in _tOpacityRising, and copies the value to the
// sprite as its last step.
struct FxRotateSprite : ScriptModule<FxRotateSprite, FxRotateBase> {};
using S = FxRotateSprite;

const S::Property<bool> kDummy2{"Dummy2:truth", nullptr, "control=drawline|name=OPACITY", 3};                 // 14
const S::Property<bool> kCycleOpacity{"_tCycleOpacity:truth", "false", "control=truth", 3};                    // 15
const S::Property<float> kMinOpacity{"_nMinOpacity:number", "0.000000", "control=slider|min=0.0|max=1.0", 3};  // 16
const S::Property<float> kMaxOpacity{"_nMaxOpacity:number", "0.000000", "control=slider|min=0.0|max=1.0", 3};  // 17
const S::Property<float> kOpacityCycleTime{"_nOpacityCycleTime:number", "0.000000",
                                           "control=slider|min=1.0|max=50.0", 3};                               // 18
const S::Property<bool> kOpacityRising{"_tOpacityRising:truth", "true", "", 3};                               // 19
const S::Property<float> kOpacity{"_nOpacity:number", "0.000000", "", 3};                                     // 20

const ScriptNamedProperty<float> kSpriteOpacity{"opacity:number"};

struct SpriteFunctions : S::Functions<SpriteFunctions> {
  void Init(ScriptReply<bool> out) {
    const EntityRef self(Self());
    // With cycling off nothing else here writes the opacity, so the sprite stays at the lower
    // limit whatever opacity it was given.
    PropertyOf(self, kSpriteOpacity) = Property(kMinOpacity).Get();
    Property(kRotateYStartOrient) = PropertyOf(self, kLocalOrientOf).Get();
    out = true;
  }
  // A cycle time of 0 (or below) flips between the limits at once.
  void CalcOpacity() {
    const float time = Property(kOpacityCycleTime).Get();
    const float dt = BuiltinValueOf(kTimePassedValue);
    if (Property(kOpacityRising).Get()) {
      // The cycle time is how long a change of 1.0 takes, not the run between the limits: with a
      // time of 2 a frame of 0.5 adds 0.25. Without a positive time, the maximum plus 1 is sure to
      // pass the test below, so the direction turns in this same call.
      const float next = time > 0.0f ? Property(kOpacity).Get() + dt / time : Property(kMaxOpacity).Get() + 1.0f;
      Property(kOpacity) = next;
      if (next > Property(kMaxOpacity).Get()) {
        // Drops the overshoot of a long frame: with a maximum of 0.8, a step from 0.75 to 1.0 is
        // stored as 0.8.
        Property(kOpacity) = Property(kMaxOpacity).Get();
        Property(kOpacityRising) = false;
      }
    } else {
      // Mirrors the rising half; the minimum less 1 is sure to fall below the limit and turn the
      // direction.
      const float next = time > 0.0f ? Property(kOpacity).Get() - dt / time : Property(kMinOpacity).Get() - 1.0f;
      Property(kOpacity) = next;
      if (next < Property(kMinOpacity).Get()) {
        Property(kOpacity) = Property(kMinOpacity).Get();
        Property(kOpacityRising) = true;
      }
    }
    // Written after the clamping, so an overshoot does not reach the sprite.
    PropertyOf(EntityRef(Self()), kSpriteOpacity) = Property(kOpacity).Get();
  }
};
constexpr ScriptFunctionRef<&SpriteFunctions::Init> kSpriteInit{"Init():truth"};
constexpr ScriptFunctionRef<&SpriteFunctions::CalcOpacity> kCalcOpacity{"CalcOpacity()"};

struct SpriteActive : S::Block<SpriteActive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      if (Property(kRotateYActive).Get()) SCRIPT_CALL(kCalcRotateY, EntityRef(Self()));
      // Independent of the rotation flag, so a sprite can fade without turning.
      if (Property(kCycleOpacity).Get()) SCRIPT_CALL(kCalcOpacity);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

}  // namespace fxrotatesprite

Script* RegisterFxRotateSpriteScript(int moduleIndex) {
  using namespace fxrotatesprite;
  return RegisterScriptModule<FxRotateSprite>(
      ScriptModuleHeader("FxRotateSprite", moduleIndex).Base("Sprite").Parent("FxRotateBase"),
      {
          Override(StateBlock<SpriteActive>("StateActive")),  // 2
          Override(Function(kSpriteInit)),                    // 4
          Function(kCalcOpacity),                             // 5
      });
}
