// ComboButtonHud (module 76): one button icon of the combo display. Its
// handlers only set what StateAnimate animates every frame by the real frame
// time: a random shake, a pulse of the text, the fall (its drift and drop
// per frame, not scaled by the frame time), a slide and a fade; slides,
// pulses and fades ease with PowerSmooth(t, 1.7, 1.0). The text scale is
// the pulse times the shake.
#include "game/menus/combobuttonhud_qrx.h"

#include <algorithm>

#include "game/common/enginemessages.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace combobuttonhud {

// Handlers store targets, delays and rates as script properties, and StateAnimate's loop turns
// them into text scale, sprite offset and opacity, one step per frame. Because that state lives in
// the properties, a pulse, slide, shake and fade can run side by side. The steps depend on their
// order: the shake is worked out before the pulse that multiplies it in, and the fall shifts the
// target before the slide places the sprite. OnInitializeLocal must record the unscaled font size
// before the first step, and OnReinit then enters the state. Pulse, move and shake commands clear
// leftovers first if the button is disabled.
struct ComboButtonHud : ScriptModule<ComboButtonHud> {};
using C = ComboButtonHud;

// Recorded once at start. Scales are computed from this value rather than from the current text
// scaling, so they don't build up from frame to frame.
const C::Property<Vector> kInitialFontSize{"_vInitialFontSize:vector", nullptr, nullptr, 0};
// Vertical centring that DoMoving recomputes each frame. It is kept so that OnMoveToPos can take
// it out of the current sprite offset again.
const C::Property<Vector> kSizeOffset{"_vSizeOffset:vector", nullptr, nullptr, 0};
const C::Property<float> kShakeSizeFactor{"_nShakeSizeFactor:number", nullptr, nullptr, 0};
const C::Property<float> kPulseFactor{"_nPulseFactor:number", nullptr, nullptr, 0};
// The time factors are rates, 1 / duration: a time of 0.25 is stored as 4. Their timers run from 0
// to 1, and a factor of 0 means that the phase isn't running.
const C::Property<float> kPulseInTimeFactor{"_nPulseInTimeFactor:number", nullptr, nullptr, 0};
const C::Property<float> kPulseOutTimeFactor{"_nPulseOutTimeFactor:number", nullptr, nullptr, 0};
const C::Property<float> kPulseTimer{"_nPulseTimer:number", nullptr, nullptr, 0};
const C::Property<float> kPulseDelay{"_nPulseDelay:number", nullptr, nullptr, 0};
// Both move positions leave out _vSizeOffset, which is added when the sprite is placed.
const C::Property<Vector> kMoveFromPos{"_vMoveFromPos:vector", nullptr, nullptr, 0};
const C::Property<Vector> kMoveToPos{"_vMoveToPos:vector", nullptr, nullptr, 0};
const C::Property<float> kMoveTimeFactor{"_nMoveTimeFactor:number", nullptr, nullptr, 0};
const C::Property<float> kMoveTimer{"_nMoveTimer:number", nullptr, nullptr, 0};
const C::Property<float> kMoveDelay{"_nMoveDelay:number", nullptr, nullptr, 0};
const C::Property<bool> kDying{"_tDying:truth", "false", nullptr, 0};
const C::Property<float> kDropSpeed{"_nDropSpeed:number", "0.000000", nullptr, 0};
const C::Property<float> kDropGravity{"_nDropGravity:number", "14.000000", nullptr, 0};
const C::Property<float> kHorSpeed{"_nHorSpeed:number", nullptr, nullptr, 0};
// Opacity lost per second while falling. The separate _nFadeOutFactor drives command_fade_out.
const C::Property<float> kFadeFactor{"_nFadeFactor:number", "1.000000", nullptr, 0};
const C::Property<float> kFadeOutFactor{"_nFadeOutFactor:number", "0.000000", nullptr, 0};
const C::Property<float> kFadeTimer{"_nFadeTimer:number", nullptr, nullptr, 0};
const C::Property<float> kFadeDelay{"_nFadeDelay:number", nullptr, nullptr, 0};
const C::Property<float> kInitialOpacity{"_nInitialOpacity:number", "0.750000", nullptr, 0};
const C::Property<float> kRandomShakeMax{"_nRandomShakeMax:number", "0.000000", nullptr, 0};
const C::Property<float> kRandomShakeMin{"_nRandomShakeMin:number", "0.000000", nullptr, 0};
const C::Property<float> kRandomShakeTime{"_nRandomShakeTime:number", "0.000000", nullptr, 0};
const C::Property<float> kRandomShakeDelay{"_nRandomShakeDelay:number", nullptr, nullptr, 0};

namespace {

const ScriptNamedProperty<float> kOpacity{"opacity:number"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
const ScriptNamedProperty<Vector> kActualBoxSize{"actualBoxSize:vector"};
// The text slot a reset button shows, and the easing's powers.
const int32_t kIdleTextSlot = 190;
const float kEasePower = 1.7f;
const float kEaseInitPower = 1.0f;
// A shake eases back at up to 8 times the frame time per frame.
const float kShakeEaseRate = 8.0f;

struct ButtonFunctions : C::Functions<ButtonFunctions> {
  EntityRef Me() { return EntityRef(Self()); }
  float Dt() { return BuiltinValueOf(kRealTimePassedValue); }
  // Callers handle a timer of 1 or more themselves and set the end value directly, so t stays
  // below 1 here.
  float Ease(float t) {
    float r = 0.0f;
    this->CallFor(r, mathlib::kPowerSmooth, t, kEasePower, kEaseInitPower);
    return r;
  }
  float Opacity() { return PropertyOf(Me(), kOpacity).Get(); }

  // Zeroing the rates and delays stops what is running. The recorded font size, the initial
  // opacity, the enabled flag and the text scaling are left alone; the scaling is rewritten by the
  // next DoPulsing.
  void Clear() {
    Property(kSizeOffset) = Vector(0.0f, 0.0f, 0.0f);
    Property(kShakeSizeFactor) = 1.0f;
    PropertyOf(Me(), kOpacity) = Property(kInitialOpacity).Get();
    Property(kPulseFactor) = 1.0f;
    Property(kPulseInTimeFactor) = 0.0f;
    Property(kPulseOutTimeFactor) = 0.0f;
    Property(kPulseTimer) = 0.0f;
    Property(kPulseDelay) = 0.0f;
    Property(kMoveFromPos) = Vector(0.0f, 0.0f, 0.0f);
    Property(kMoveToPos) = Vector(0.0f, 0.0f, 0.0f);
    Property(kDying) = false;
    Property(kMoveTimeFactor) = 0.0f;
    Property(kMoveTimer) = 0.0f;
    Property(kMoveDelay) = 0.0f;
    Property(kDropSpeed) = 0.0f;
    Property(kDropGravity) = 14.0f;
    Property(kHorSpeed) = 0.0f;
    Property(kFadeOutFactor) = 0.0f;
    Property(kFadeTimer) = 0.0f;
    Property(kFadeDelay) = 0.0f;
    Property(kRandomShakeMax) = 0.0f;
    Property(kRandomShakeMin) = 0.0f;
    Property(kRandomShakeTime) = 0.0f;
    Property(kRandomShakeDelay) = 0.0f;
    Property(kFadeFactor) = 1.0f;
    // Zeroed together with _vSizeOffset above, so a move that starts right after a clear begins at
    // 0 when OnMoveToPos subtracts one from the other.
    PropertyOf(Me(), kSpriteOffsetProperty) = Vector(0.0f, 0.0f, 0.0f);
  }

  // Runs one phase per frame: delay, growing, then shrinking. Both growing and shrinking use
  // _nPulseTimer, so each phase must set it back to 0 when it ends.
  void DoPulsing() {
    const float dt = Dt();
    float nscaling = 1.0f;
    if (Property(kPulseDelay).Get() > 0.0f) {
      // The delay may end slightly below 0. That remainder isn't carried over, and growing starts
      // in the next frame.
      Property(kPulseDelay) = Property(kPulseDelay).Get() - dt;
    } else if (Property(kPulseInTimeFactor).Get() > 0.0f) {
      Property(kPulseTimer) = Property(kPulseTimer).Get() + Property(kPulseInTimeFactor).Get() * dt;
      if (Property(kPulseTimer).Get() >= 1.0f) {
        // The last growing frame shows the exact pulse factor. With the in rate now 0, the next
        // frame falls through to the shrinking phase, or to a scale of 1 if no out time was given.
        nscaling = Property(kPulseFactor).Get();
        Property(kPulseTimer) = 0.0f;
        Property(kPulseInTimeFactor) = 0.0f;
      } else {
        const float r = Ease(Property(kPulseTimer).Get());
        // Blends from 1 to the pulse factor: with a factor of 1.5 and r = 0.4, the scale is 0.6 +
        // 0.6 = 1.2.
        nscaling = Property(kPulseFactor).Get() * r + (1.0f - r);
      }
    } else if (Property(kPulseOutTimeFactor).Get() > 0.0f) {
      Property(kPulseTimer) = Property(kPulseTimer).Get() + Property(kPulseOutTimeFactor).Get() * dt;
      if (Property(kPulseTimer).Get() >= 1.0f) {
        nscaling = 1.0f;
        Property(kPulseTimer) = 0.0f;
        Property(kPulseOutTimeFactor) = 0.0f;
      } else {
        const float r = Ease(Property(kPulseTimer).Get());
        // The same blend backwards, from the pulse factor at r = 0 to 1 at r = 1.
        nscaling = (1.0f - r) * Property(kPulseFactor).Get() + r;
      }
    }
    // Written even when no pulse runs, because a shake reaches the text through this line too.
    PropertyOf(Me(), kTextScalingProperty) =
        Property(kInitialFontSize).Get() * (nscaling * Property(kShakeSizeFactor).Get());
  }

  // Places the sprite from the move positions. It also runs when no slide is active, which is how
  // a fall's shifted target reaches the screen.
  void DoMoving() {
    const float dt = Dt();
    const float boxHeight = PropertyOf(Me(), kActualBoxSize).Get().y;
    // Half the height difference centres the text box in the sprite: a sprite 64 high with a box
    // 40 high gives an offset of 12.
    Property(kSizeOffset) = Vector(0.0f, (PropertyOf(Me(), kSpriteSizeProperty).Get().y - boxHeight) * 0.5f, 0.0f);
    const Vector target = Property(kMoveToPos).Get() + Property(kSizeOffset).Get();
    if (Property(kMoveDelay).Get() > 0.0f) {
      Property(kMoveDelay) = Property(kMoveDelay).Get() - dt;
      PropertyOf(Me(), kSpriteOffsetProperty) = target;
    } else if (Property(kMoveTimeFactor).Get() <= 0.0f) {
      PropertyOf(Me(), kSpriteOffsetProperty) = target;
    } else {
      Property(kMoveTimer) = Property(kMoveTimer).Get() + Property(kMoveTimeFactor).Get() * dt;
      if (Property(kMoveTimer).Get() >= 1.0f) {
        PropertyOf(Me(), kSpriteOffsetProperty) = target;
        Property(kMoveTimer) = 0.0f;
        // A rate of 0 sends later frames to the branch above, which holds the sprite at the
        // target.
        Property(kMoveTimeFactor) = 0.0f;
      } else {
        const float r = Ease(Property(kMoveTimer).Get());
        // The blend uses positions without the size offset and adds the current one once, so a
        // change in box height during a slide doesn't distort the path. From x = 0 to 100 with r =
        // 0.25, x is 25.
        PropertyOf(Me(), kSpriteOffsetProperty) =
            Property(kMoveFromPos).Get() * (1.0f - r) + Property(kMoveToPos).Get() * r + Property(kSizeOffset).Get();
      }
    }
  }

  // While falling: the drop speeds up by gravity per second, the target
  // drifts and drops by its speeds once per frame, the opacity fades; true
  // once it is gone.
  void DoDeath(ScriptReply<bool> out) {
    bool tretval = false;
    if (Property(kDying).Get()) {
      // The opacity is tested before this frame's fade. The frame that reaches 0 therefore still
      // replies false, and the next one replies true once and ends the fall.
      if (Opacity() <= 0.0f) {
        Property(kDying) = false;
        tretval = true;
      } else {
        const float dt = Dt();
        // The speed grows before it is used. With gravity 14 and a frame of 0.02, a drop speed of
        // 0 becomes 0.28, and the target moves by 0.28 in that same frame.
        Property(kDropSpeed) = Property(kDropSpeed).Get() + Property(kDropGravity).Get() * dt;
        const Vector to = Property(kMoveToPos).Get();
        Property(kMoveToPos) = Vector(to.x + Property(kHorSpeed).Get(), to.y + Property(kDropSpeed).Get(), to.z);
        // The lower bound of 0 keeps the opacity from going negative. At the default factor of 1,
        // a button at opacity 0.75 is gone after about 0.75 seconds.
        PropertyOf(Me(), kOpacity) = std::max(0.0f, Opacity() - Property(kFadeFactor).Get() * dt);
      }
    }
    out = tretval;
  }

  // Waits out the delay, then lowers the opacity along the eased curve and disables the button at
  // the end.
  void DoFading() {
    const float dt = Dt();
    if (Property(kFadeDelay).Get() > 0.0f) {
      Property(kFadeDelay) = Property(kFadeDelay).Get() - dt;
      return;
    }
    // Does nothing without a fade rate, or once the opacity has already reached 0, for instance
    // through a fall.
    if (Property(kFadeOutFactor).Get() <= 0.0f || Opacity() <= 0.0f) return;
    Property(kFadeTimer) = Property(kFadeTimer).Get() + dt * Property(kFadeOutFactor).Get();
    if (Property(kFadeTimer).Get() >= 1.0f) {
      Property(kFadeTimer) = 0.0f;
      // With the rate back at 0, OnIsDropping stops counting this fade.
      Property(kFadeOutFactor) = 0.0f;
      PropertyOf(Me(), kOpacity) = 0.0f;
      PropertyOf(Me(), kEnabledProperty) = false;
    } else {
      // Scales the initial opacity rather than the current one, so the steps don't compound: 0.75
      // at an eased 0.5 gives 0.375.
      PropertyOf(Me(), kOpacity) = (1.0f - Ease(Property(kFadeTimer).Get())) * Property(kInitialOpacity).Get();
    }
  }

  // Closes a share of the gap to 1, namely 8 * dt. A shake of 1.5 with dt = 0.05 closes 0.4 of the
  // gap and becomes 1.3. The cap at 1 makes a frame of 0.125 or longer land exactly on 1 instead
  // of overshooting.
  void EaseShakeBack(float dt) {
    const float shake = Property(kShakeSizeFactor).Get();
    Property(kShakeSizeFactor) = shake + (1.0f - shake) * std::min(1.0f, kShakeEaseRate * dt);
  }
  // The factor eases back to 1 both during the delay and after the shake has run out, so an
  // earlier shake settles while a new one waits.
  void DoRandomShaking() {
    const float dt = Dt();
    if (Property(kRandomShakeDelay).Get() > 0.0f) {
      EaseShakeBack(dt);
      Property(kRandomShakeDelay) = Property(kRandomShakeDelay).Get() - dt;
    } else if (Property(kRandomShakeTime).Get() > 0.0f) {
      Property(kRandomShakeTime) = Property(kRandomShakeTime).Get() - dt;
      const float r = Builtin(kRandNumberBuiltin);
      // Picks a new size every frame between the minimum (r = 0) and the maximum (r = 1): 0.8 and
      // 1.2 with r = 0.25 give 0.9.
      Property(kShakeSizeFactor) = Property(kRandomShakeMin).Get() * (1.0f - r) + Property(kRandomShakeMax).Get() * r;
    } else {
      EaseShakeBack(dt);
    }
  }
};
// Each reference pairs a method with its script signature. The calls in the state and the handlers
// use the same references that registration lists, so a renamed signature changes in one place.
constexpr ScriptFunctionRef<&ButtonFunctions::Clear> kClear{"Clear()"};
constexpr ScriptFunctionRef<&ButtonFunctions::DoPulsing> kDoPulsing{"DoPulsing()"};
constexpr ScriptFunctionRef<&ButtonFunctions::DoMoving> kDoMoving{"DoMoving()"};
constexpr ScriptFunctionRef<&ButtonFunctions::DoDeath> kDoDeath{"DoDeath():truth"};
constexpr ScriptFunctionRef<&ButtonFunctions::DoFading> kDoFading{"DoFading()"};
constexpr ScriptFunctionRef<&ButtonFunctions::DoRandomShaking> kDoRandomShaking{"DoRandomShaking()"};

// Runs until another state entry replaces it. Entering it again restarts the loop but leaves the
// animation properties as they are.
struct StateAnimate : C::Block<StateAnimate> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    while (true) {
      // Must come before DoPulsing, which multiplies this frame's shake factor into the text
      // scale.
      SCRIPT_CALL(kDoRandomShaking);
      SCRIPT_CALL(kDoPulsing);
      // Must come before DoMoving. DoDeath only shifts _vMoveToPos, and DoMoving turns that into a
      // sprite offset in the same frame.
      SCRIPT_DO(Fall());
      SCRIPT_CALL(kDoMoving);
      // Runs after the fall, so when both are active the fade's opacity is the one that stays for
      // the frame.
      SCRIPT_CALL(kDoFading);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void Fall() {
    bool gone = false;
    HANDLER_CALL_FOR(gone, kDoDeath);
    if (gone) PropertyOf(EntityRef(Self()), kEnabledProperty) = false;
  }
};

struct ButtonRoot : C::Block<ButtonRoot> {
  EntityRef Me() { return EntityRef(Self()); }
  bool Enabled() { return PropertyOf(Me(), kEnabledProperty).Get(); }
  // A disabled button may still hold values from an earlier animation, so a new command starts
  // from a reset, which also restores the opacity. An enabled button keeps its values, which lets
  // commands overlap.
  void ClearIfDisabled() {
    if (!Enabled()) HANDLER_CALL(kClear);
  }
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The font size has to be read before OnReinit starts the state, because DoPulsing overwrites
  // the text scaling from then on.
  void OnInitializeLocal() {
    Property(kInitialFontSize) = PropertyOf(Me(), kTextScalingProperty).Get();
    HANDLER_SEND(PropertyOf(Me(), kLogicalParentProperty).Get(), kAddButton, Me());
    HANDLER_SEND(Me(), kReinit);
  }
  // A fade counts from the moment it is ordered, its delay included, because its rate is set at
  // once.
  void OnIsDropping(ScriptReply<bool> out) { out = Property(kDying).Get() || Property(kFadeOutFactor).Get() > 0.0f; }
  // Ends a fall or fade in place: the move target keeps the drift it has gathered, and the opacity
  // becomes 1 rather than _nInitialOpacity.
  void OnStopDropping() {
    Property(kDying) = false;
    Property(kDropSpeed) = 0.0f;
    Property(kDropGravity) = 14.0f;
    Property(kHorSpeed) = 0.0f;
    Property(kFadeFactor) = 1.0f;
    Property(kFadeOutFactor) = 0.0f;
    Property(kFadeTimer) = 0.0f;
    Property(kFadeDelay) = 0.0f;
    PropertyOf(Me(), kOpacity) = 1.0f;
  }
  // A square as high as the parent, the idle text, hidden and reset.
  void OnReinit() {
    const EntityRef parent = PropertyOf(Me(), kLogicalParentProperty).Get();
    bool sized = false;
    // The size is read only if the parent exists and has a sprite size; otherwise the button keeps
    // its own.
    if (parent.Get()) HANDLER_ASK(sized, parent, kHasPropertyMessage, "spritesize");
    if (sized) {
      const float side = PropertyOf(parent, kSpriteSizeProperty).Get().y;
      PropertyOf(Me(), kSpriteSizeProperty) = Vector(side, side, 1.0f);
    }
    PropertyOf(Me(), kTextSlotIndex) = kIdleTextSlot;
    // While disabled, the next pulse, move or shake command clears the button again before it
    // starts.
    PropertyOf(Me(), kEnabledProperty) = false;
    HANDLER_CALL(kClear);
    HANDLER_ENTER_STATE(StateAnimate);
  }
  void OnPulsate(float nPulseInTime, float nPulseOutTime, float nPulseFactor, float nDelay) {
    HANDLER_DO(ClearIfDisabled());
    // The out rate is set when a pulse is ordered, so this ignores new pulses through the delay
    // and growing phases as well. It must follow the clear above, which zeroes a disabled button's
    // old rate. A pulse without an out time can be replaced at any moment.
    if (Property(kPulseOutTimeFactor).Get() > 0.0f) return;
    Property(kPulseFactor) = nPulseFactor;
    if (nPulseInTime > 0.0f) {
      Property(kPulseInTimeFactor) = 1.0f / nPulseInTime;
      PropertyOf(Me(), kTextScalingProperty) = Property(kInitialFontSize).Get();
    } else {
      // Without an in time the growing phase is skipped: the text takes its full pulse size here,
      // and the shrinking phase follows.
      Property(kPulseInTimeFactor) = 0.0f;
      PropertyOf(Me(), kTextScalingProperty) = Property(kInitialFontSize).Get() * nPulseFactor;
    }
    // A time of 0 or less gives a rate of 0, which skips the phase and avoids a division by 0.
    Property(kPulseOutTimeFactor) = nPulseOutTime > 0.0f ? 1.0f / nPulseOutTime : 0.0f;
    Property(kPulseDelay) = nDelay;
    Property(kPulseTimer) = 0.0f;
    PropertyOf(Me(), kEnabledProperty) = true;
  }
  void OnMoveToPos(Vector vPos, float nMoveTime, float nMoveDelay) {
    HANDLER_DO(ClearIfDisabled());
    // Starts from where the sprite is now, so a move ordered in the middle of a slide continues
    // without a jump. An offset of 30 with a size offset of 12 is stored as 18, and DoMoving adds
    // the 12 back.
    Property(kMoveFromPos) = PropertyOf(Me(), kSpriteOffsetProperty).Get() - Property(kSizeOffset).Get();
    Property(kMoveToPos) = vPos;
    if (nMoveTime > 0.0f) {
      Property(kMoveTimeFactor) = 1.0f / nMoveTime;
    } else {
      // Places the sprite at once instead of waiting for the next DoMoving.
      PropertyOf(Me(), kSpriteOffsetProperty) = vPos + Property(kSizeOffset).Get();
      Property(kMoveTimeFactor) = 0.0f;
    }
    Property(kMoveDelay) = nMoveDelay;
    Property(kMoveTimer) = 0.0f;
    PropertyOf(Me(), kEnabledProperty) = true;
  }
  void OnFallAway() {
    Property(kDying) = true;
    const float x = PropertyOf(Me(), kSpriteOffsetProperty).Get().x;
    const float height = PropertyOf(Me(), kSpriteSizeProperty).Get().y;
    // Sideways speed depends on the position. At height 64, x = 132 gives 0, x = 232 gives 3 and x
    // = 32 gives -3, so buttons spread apart as they fall.
    Property(kHorSpeed) = (x - height * 0.5f) * 0.03f - 3.0f;
    // A button drifting at 3 starts with a drop speed of -0.6, against the fall, and gravity 14
    // turns that around after about 0.04 seconds. One drifting at -3 starts at 0.6.
    Property(kDropSpeed) = -0.2f * Property(kHorSpeed).Get();
  }
  void OnFadeOut(float nFadeTime, float nFadeDelay) {
    // Resetting the timer lets a fade ordered during another run its full time again.
    Property(kFadeTimer) = 0.0f;
    if (nFadeTime > 0.0f) {
      Property(kFadeOutFactor) = 1.0f / nFadeTime;
      Property(kFadeDelay) = nFadeDelay;
      PropertyOf(Me(), kEnabledProperty) = true;
    } else {
      PropertyOf(Me(), kOpacity) = 0.0f;
      PropertyOf(Me(), kEnabledProperty) = false;
    }
  }
  // The maximum comes before the minimum in the parameters. The shake time starts to count down
  // once the delay has passed.
  void OnRandomShake(float nRandomShakeMax, float nRandomShakeMin, float nRandomShakeTime, float nRandomShakeDelay) {
    HANDLER_DO(ClearIfDisabled());
    Property(kRandomShakeMax) = nRandomShakeMax;
    Property(kRandomShakeMin) = nRandomShakeMin;
    Property(kRandomShakeTime) = nRandomShakeTime;
    Property(kRandomShakeDelay) = nRandomShakeDelay;
    PropertyOf(Me(), kEnabledProperty) = true;
  }
  // Doesn't clear, so rates and targets set earlier go on once the state is entered again.
  void OnShow() {
    PropertyOf(Me(), kOpacity) = Property(kInitialOpacity).Get();
    PropertyOf(Me(), kEnabledProperty) = true;
    HANDLER_ENTER_STATE(StateAnimate);
  }
  // Resets the animation without changing whether the button is enabled, its size or its text
  // slot.
  void OnSafetyClear() {
    HANDLER_CALL(kClear);
    HANDLER_ENTER_STATE(StateAnimate);
  }
};

}  // namespace

}  // namespace combobuttonhud

Script* RegisterComboButtonHudScript(int moduleIndex) {
  using namespace combobuttonhud;
  // These lists give the script names and types of the functions' locals to registration. The
  // methods above work with plain C++ locals instead, and a name may appear twice, as ntimer does.
  const ScriptLocalDecl kPulseLocals[] = {{"nscaling", "number"}, {"ntimer", "number"}, {"ntimer", "number"}};
  const ScriptLocalDecl kMoveLocals[] = {{"ntimer", "number"}};
  const ScriptLocalDecl kDeathLocals[] = {{"tretval", "truth"}, {"nopac", "number"}};
  const ScriptLocalDecl kFadeLocals[] = {{"ntimer", "number"}};
  const ScriptLocalDecl kShakeLocals[] = {{"nrand", "number"}, {"ndelta", "number"}, {"ndelta", "number"}};
  // The trailing numbers count the entries in list order, so inserting one shifts the numbers
  // after it.
  return RegisterScriptModule<ComboButtonHud>(
      ScriptModuleHeader("ComboButtonHud", moduleIndex).Base("TextBox"),
      {
          RootBlock<ButtonRoot>(),                                               // 0
          On<&ButtonRoot::OnInitializeLocal>(kInitializeLocalMessage),           // 1
          On<&ButtonRoot::OnIsDropping>(kIsDropping),                            // 2
          On<&ButtonRoot::OnStopDropping>(kStopDropping),                        // 3
          On<&ButtonRoot::OnReinit>(kReinit),                                    // 4
          On<&ButtonRoot::OnPulsate>(kPulsate),                                  // 5
          On<&ButtonRoot::OnMoveToPos>(kMoveTo),                              // 6
          On<&ButtonRoot::OnFallAway>(kFallAway),                                // 7
          On<&ButtonRoot::OnFadeOut>(kFadeOut),                                  // 8
          On<&ButtonRoot::OnRandomShake>(kRandomShake),                          // 9
          On<&ButtonRoot::OnShow>(kShow),                                        // 10
          On<&ButtonRoot::OnSafetyClear>(kSafetyClear),                          // 11
          StateBlock<StateAnimate>("StateAnimate", kAccessPrivate),              // 12
          Function(kClear, kAccessPrivate),                                      // 13
          Function(kDoPulsing, kPulseLocals, kAccessPrivate),                    // 14
          Function(kDoMoving, kMoveLocals, kAccessPrivate),                      // 15
          Function(kDoDeath, kDeathLocals, kAccessPrivate),                      // 16
          Function(kDoFading, kFadeLocals, kAccessPrivate),                      // 17
          Function(kDoRandomShaking, kShakeLocals, kAccessPrivate),              // 18
      });
}
