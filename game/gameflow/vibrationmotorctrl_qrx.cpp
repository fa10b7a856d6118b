// VibrationMotorCtrl: the rumble of one player's pad. Light rumble runs the
// right motor alone, boosted by half; strong rumble both motors alike. A
// damage rumble is stronger the less health the character has left; timed
// effects count down (and fade) on real time; a pause silences the pad. Every
// change goes to the input control as command_set_vibration, and a power
// already sent is not sent again.
#include "game/characters/characterroot_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"

namespace vibrationmotorctrl {

struct VibrationMotorCtrl : ScriptModule<VibrationMotorCtrl> {};

const VibrationMotorCtrl::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 1};
// Goes out with each motor message to name the pad, so it has to be set before the first
// SetVibration call.
const VibrationMotorCtrl::Property<int32_t> kPlayerInputId{"_iPlayerInputId:integer", nullptr, nullptr, 1};
const VibrationMotorCtrl::Property<float> kDamageDuration{
    "_nDamageDuration:number", nullptr, "control=slider|min=0.1|max=3.0|caption=Duration at damage", 1};
const VibrationMotorCtrl::Property<float> kMinDamagePower{
    "_nMinDamagePower:number", "0.150000", "control=slider|min=0.1|max=1.0|caption=Min power at damage", 1};
const VibrationMotorCtrl::Property<float> kMaxDamagePower{
    "_nMaxDamagePower:number", "1.000000", "control=slider|min=0.1|max=1.0|caption=Max power at damage", 1};
// Seconds left of the running effect. StateActive counts down only a value above 0, so 0 and
// negative values, the default -1 among them, both mean that no effect is running.
const VibrationMotorCtrl::Property<float> kVibrationTimeLeft{"_nVibrationTimeLeft:number", "-1.000000", nullptr, 1};
// The last power asked for, after clamping but before it is split between the motors. SetVibration
// compares new requests with it.
const VibrationMotorCtrl::Property<float> kCurrentPower{"_nCurrentPower:number", nullptr, nullptr, 1};
// Power lost per second; 0 holds the strength steady. A fading effect of 2 seconds gets 1 / 2 =
// 0.5, which takes a power of 1 down to 0 just as the time runs out.
const VibrationMotorCtrl::Property<float> kFadeRate{"_nFadeRate:number", nullptr, nullptr, 1};

constexpr ScriptMessage<void(EntityRef, int32_t)> kInit{"command_init(eCharacterRoot:entity,nPlayerID:integer)"};
constexpr ScriptMessage<void()> kDeinit{"command_deinit"};
constexpr ScriptMessage<void()> kClear{"command_clear"};
constexpr ScriptMessage<void()> kDamageReceived{"command_damage_received"};
constexpr ScriptMessage<void(float, float, bool)> kDoRumbleEffect{
    "command_do_rumble_effect(nDuration:number,nPower:number,tFade:truth)"};

// GamepadVibrationMotor.
const int32_t kLeftMotor = 0;
const int32_t kRightMotor = 1;

struct Functions : VibrationMotorCtrl::Functions<Functions> {
  void SetVibration(float power) {
    const float npower = power < 0.0f ? 0.0f : power > 1.0f ? 1.0f : power;
    // Compares the clamped value, so a request for 1.5 while the power stands at 1 sends nothing.
    if (npower == Property(kCurrentPower)) return;
    Property(kCurrentPower) = npower;
    // The split jumps at 0.5: a power of 0.4 gives left 0 and right 0.6, while 0.6 gives 0.6 on
    // both. The boost never exceeds 0.75, as it applies to at most 0.5.
    const float left = npower > 0.5f ? npower : 0.0f;
    const float right = npower > 0.5f ? npower : npower * 1.5f;
    const EntityRef input = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl);
    HANDLER_SEND(input, inputctrl::kSetVibration, Property(kPlayerInputId).Get(), kLeftMotor, left);
    HANDLER_SEND(input, inputctrl::kSetVibration, Property(kPlayerInputId).Get(), kRightMotor, right);
  }
};
constexpr ScriptFunctionRef<&Functions::SetVibration> kSetVibration{"SetVibration(power:number)"};
const ScriptLocalDecl kSetVibrationLocals[] = {{"npower", "number"}};

struct StateActive : VibrationMotorCtrl::Block<StateActive> {
  bool Paused() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    // Without a scene the game counts as running, and the null test comes first so that no
    // property is read through an empty reference.
    return scene.Get() && PropertyOf(scene, kTimeMultiplierProperty).Get() == 0.0f;
  }
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      if (Paused()) {
        SCRIPT_CALL(kSetVibration, 0.0f);
        // Drops the rest of the effect for good; when the pause ends there is nothing left to
        // resume.
        Property(kVibrationTimeLeft) = 0.0f;
      } else if (Property(kVibrationTimeLeft) > 0.0f) {
        Property(kVibrationTimeLeft) -= BuiltinValueOf(kRealTimePassedValue);
        // Tested after the subtraction: with 0.01 seconds left and a frame of 0.016 the time turns
        // negative, is set to 0 and the motors stop, without another fade step.
        if (Property(kVibrationTimeLeft) <= 0.0f) {
          Property(kVibrationTimeLeft) = 0.0f;
          SCRIPT_CALL(kSetVibration, 0.0f);
        } else if (Property(kFadeRate) > 0.0f) {
          // The result may fall below 0; SetVibration clamps it.
          SCRIPT_CALL(kSetVibration, Property(kCurrentPower) - Property(kFadeRate) * BuiltinValueOf(kRealTimePassedValue));
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The countdown runs only in this state, so a rumble still on at exit would have nothing left to
  // end it.
  void OnExit() { Call(kSetVibration, 0.0f); }
};

struct StateCloseDown : VibrationMotorCtrl::Block<StateCloseDown> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL(kSetVibration, 0.0f);
    SCRIPT_END;
  }
};

struct Root : VibrationMotorCtrl::Block<Root> {
  SCRIPT_LOCAL(float, npower);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot, int32_t nPlayerID) {
    Property(kCharacterRoot) = eCharacterRoot;
    Property(kPlayerInputId) = nPlayerID;
    // No clamped power equals -1, so the zero on the next line is sent even if the pad was idle
    // before.
    Property(kCurrentPower) = -1.0f;
    HANDLER_CALL(kSetVibration, 0.0f);
    HANDLER_ENTER_STATE(StateActive);
  }
  // The pad stops before the control forgets its player.
  void OnDeinit() {
    HANDLER_CALL(kSetVibration, 0.0f);
    // The zero above has set kCurrentPower to 0, so the further zero requests from StateActive's
    // OnExit and from StateCloseDown return early and send nothing under id -1.
    Property(kPlayerInputId) = -1;
    Property(kCharacterRoot) = EntityRef();
    HANDLER_ENTER_STATE(StateCloseDown);
  }
  // Leaves the countdown alone; when it runs out it asks for 0 again, which changes nothing.
  void OnClear() { HANDLER_CALL(kSetVibration, 0.0f); }
  void OnDamageReceived() {
    // Cancels the fade of an earlier effect, so the damage rumble keeps its strength until its
    // time is up.
    Property(kFadeRate) = 0.0f;
    const EntityRef character = Property(kCharacterRoot);
    if (!character.Get()) {
      HANDLER_CALL(kSetVibration, 0.0f);
      Property(kVibrationTimeLeft) = 0.0f;
      return;
    }
    float health = 0.0f;
    HANDLER_ASK(health, character, characterroot::kGetHealthFraction);
    // Runs linearly from the minimum at full health to the maximum at none. With 0.15 and 1.0, a
    // health fraction of 0.25 gives 0.15 + 0.85 * 0.75 = 0.7875, enough for both motors.
    npower = Property(kMinDamagePower) + (Property(kMaxDamagePower) - Property(kMinDamagePower)) * (1.0f - health);
    HANDLER_CALL(kSetVibration, npower.Get());
    Property(kVibrationTimeLeft) = Property(kDamageDuration).Get();
  }
  void OnDoRumbleEffect(float nDuration, float nPower, bool tFade) {
    Property(kVibrationTimeLeft) = nDuration;
    npower = 0.0f;
    // A duration of 0 or less stops the rumble: the power stays 0, and the division below is never
    // reached with a zero duration.
    if (nDuration > 0.0f) {
      Property(kFadeRate) = tFade ? 1.0f / nDuration : 0.0f;
      npower = nPower;
    }
    HANDLER_CALL(kSetVibration, npower.Get());
  }
};

}  // namespace vibrationmotorctrl

Script* RegisterVibrationMotorCtrlScript(int moduleIndex) {
  using namespace vibrationmotorctrl;
  return RegisterScriptModule<VibrationMotorCtrl>(ScriptModuleHeader("VibrationMotorCtrl", moduleIndex).Base("Node"),
                                                  {
                                                      RootBlock<Root>(),
                                                      On<&Root::OnInit>(kInit),
                                                      On<&Root::OnDeinit>(kDeinit),
                                                      On<&Root::OnClear>(kClear),
                                                      On<&Root::OnDamageReceived>(kDamageReceived),
                                                      On<&Root::OnDoRumbleEffect>(kDoRumbleEffect),
                                                      Function(kSetVibration, kSetVibrationLocals, kAccessPrivate),
                                                      StateBlock<StateActive>("StateActive", kAccessPrivate),
                                                      StateBlock<StateCloseDown>("StateCloseDown", kAccessPrivate),
                                                  });
}
