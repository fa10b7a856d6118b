// MusicTestTriggerBox (module 306): a level designer's tool on a mock-up box.
// At start it builds a trigger volume of its size that the player sets off
// (a reactivatable collision condition firing a general TRIG at the box) and
// a 3-D label naming what it triggers. Fired, it allocates or deallocates the
// music of a linked player, or triggers a linked track state, and flashes its
// label from (1, 1, 0.5) back to blue within a second.
#include "game/audio/music_qrx.h"

namespace musictesttriggerbox {

struct MusicTestTriggerBox : ScriptModule<MusicTestTriggerBox> {};
using M = MusicTestTriggerBox;

const M::Property<bool> kTestButton{"TestButton:truth", nullptr, "control=button|name=Test|msg=test_button|caption=Test",
                                    3};                                                          // 0
const M::Property<EntityRef> kMusicTrigger{"MusicTrigger:entity", nullptr, "control=entityref", 3};  // 1
const M::Property<EntityRef> kMusicSetup{"MusicSetup:entity", nullptr, "control=entityref", 3};      // 2
const M::Property<EntityRef> kTextBox{"TextBox:entity", nullptr, nullptr, 3};                        // 3
const M::Property<float> kTriggerTimer{"TriggerTimer:number", nullptr, nullptr, 3};                  // 4

constexpr ScriptMessage<void()> kBoxTrig{"command_trig"};
constexpr ScriptMessage<void()> kBoxTestButton{"test_button"};

namespace {

constexpr ScriptMessage<bool(ScriptText)> kBoxSetPivotSheet{"SetPivotSheet(string):truth"};
const ScriptNamedProperty<float> kBoxWidth{"width:number"};
const ScriptNamedProperty<float> kBoxDepth{"depth:number"};
const ScriptNamedProperty<float> kBoxHeight{"height:number"};
const ScriptNamedProperty<int32_t> kBoxPhysicsType{"physicsType:integer"};
const ScriptNamedProperty<bool> kBoxReactivatable{"m_tReactivatable:truth"};
const ScriptNamedProperty<int32_t> kBoxActivator{"m_iactivator:integer"};
const ScriptNamedProperty<int32_t> kBoxActionType{"m_iactiontype:integer"};
const ScriptNamedProperty<EntityRef> kBoxTarget1{"m_etarget1:entity"};
const ScriptNamedProperty<ScriptText> kLabelText{"text:string"};
const ScriptNamedProperty<int32_t> kLabelStringWidth{"stringWidth:integer"};
const ScriptNamedProperty<Vector> kLabelLocalPos{"localPos:vector"};

const int32_t kPhysicsTypeTrigger = 2;
const int32_t kActivatorPlayer = 1;
const int32_t kActionTrig = 8;
const float kVolumeHeight = 3.0f;
const float kFlashSeconds = 1.0f;
const char* const kLabelFont = "/fonts/default.font";
const Vector kLabelScale(0.25f, 0.25f, 1.0f);
const Vector kLabelBlue(0.0f, 0.0f, 1.0f);

}  // namespace

struct Main : M::Block<Main> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      Fade();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The flash colour (t, t, 1 - t/2) of the remaining time t.
  void Fade() {
    if (Property(kTriggerTimer).Get() <= 0.0f) return;
    const float t = std::max(0.0f, Property(kTriggerTimer).Get() - BuiltinValueOf(kTimePassedValue));
    Property(kTriggerTimer) = t;
    const EntityRef label = Property(kTextBox).Get();
    if (label.Get()) PropertyOf(label, kTextColorProperty) = Vector(t, t, 1.0f - t * 0.5f);
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() { return EntityRef(Self()); }
  void OnStart();
  void OnTrig();
  void OnTestButton();
  void BuildVolume();
  void BuildLabel();
  // A blue 3-D label under the box, kept in TextBox.
  void MakeLabel(const char* text) {
    EntityRef label;
    HANDLER_CALL_FOR(label, kCreateNodeBuiltin, ScriptText("TextBox"), Me());
    Property(kTextBox) = label;
    if (!label.Get()) return;
    PropertyOf(label, kFontProperty) = ScriptText(kLabelFont);
    PropertyOf(label, kLabelText) = ScriptText(text);
    PropertyOf(label, kIs3dProperty) = true;
    PropertyOf(label, kTextScalingProperty) = kLabelScale;
    PropertyOf(label, kTextColorProperty) = kLabelBlue;
  }
};

void Root::OnStart() {
  if (!Property(kMusicTrigger).Get().Get()) return;
  HANDLER_DO(BuildVolume());
  HANDLER_DO(BuildLabel());
  HANDLER_ENTER_STATE(Main);
}

// The box's footprint, 3 high, as a trigger volume; below it a collision
// condition that the player sets off again and again, firing a TRIG at the
// box. The volume has no script of its own.
void Root::BuildVolume() {
  EntityRef volume;
  HANDLER_CALL_FOR(volume, kCreateNodeBuiltin, ScriptText("CollisionBoxNode"), Me());
  if (!volume.Get()) return;
  PropertyOf(volume, kBoxWidth) = PropertyOf(Me(), kBoxWidth).Get();
  PropertyOf(volume, kBoxDepth) = PropertyOf(Me(), kBoxDepth).Get();
  PropertyOf(volume, kBoxHeight) = kVolumeHeight;
  PropertyOf(volume, kBoxPhysicsType) = kPhysicsTypeTrigger;
  bool sheet = false;
  HANDLER_ASK(sheet, volume, kBoxSetPivotSheet, ScriptText("default"));
  EntityRef condition;
  HANDLER_CALL_FOR(condition, kCreateNodeBuiltin, ScriptText("TriggerConditionCollision(Node)"), volume);
  if (!condition.Get()) return;
  PropertyOf(condition, kBoxReactivatable) = true;
  PropertyOf(condition, kBoxActivator) = kActivatorPlayer;
  EntityRef action;
  HANDLER_CALL_FOR(action, kCreateNodeBuiltin, ScriptText("TriggerActionGeneral(Node)"), condition);
  if (!action.Get()) return;
  PropertyOf(action, kBoxActionType) = kActionTrig;
  PropertyOf(action, kBoxTarget1) = Me();
  HANDLER_SEND(volume, kInitializeLocalMessage);
  HANDLER_SEND(action, kInitializeLocalMessage);
  HANDLER_SEND(condition, kInitializeLocalMessage);
  HANDLER_SEND(action, kInitializeExternalMessage);
  HANDLER_SEND(condition, kInitializeExternalMessage);
}

// What the box does, centred above it: the music player's allocation, or
// the name of the linked node.
void Root::BuildLabel() {
  const EntityRef target = Property(kMusicTrigger).Get();
  const EntityRef setup = Property(kMusicSetup).Get();
  bool allocates = false;
  HANDLER_ASK(allocates, target, kHasMessageMessage, ScriptText(musicplayer::kAllocate.GetSignature()));
  bool named = false;
  const EntityRef shown = allocates ? setup : target;
  if (shown.Get()) HANDLER_ASK(named, shown, kIsOfTypeMessage, ScriptText("Node"));
  const std::string name = named ? PropertyOf(shown, kNameProperty).Get().CStr() : "";
  std::string text;
  if (allocates) text = !setup.Get() ? "deallocate" : named ? "allocate " + name : "allocate";
  else text = named ? name : "(no trigger name)";
  HANDLER_DO(MakeLabel(text.c_str()));
  const EntityRef label = Property(kTextBox).Get();
  if (!label.Get()) return;
  const float width = static_cast<float>(PropertyOf(label, kLabelStringWidth).Get());
  PropertyOf(label, kLabelLocalPos) = Vector(-width / 64.0f, 2.5f, 0.0f);
}

// A track state takes the trigger with its argument (static sounds not
// played); anything else gets the plain trigger.
void Root::OnTrig() {
  const EntityRef target = Property(kMusicTrigger).Get();
  if (!target.Get()) return;
  Property(kTriggerTimer) = kFlashSeconds;
  bool allocates = false;
  HANDLER_ASK(allocates, target, kHasMessageMessage, ScriptText(musicplayer::kAllocate.GetSignature()));
  const EntityRef setup = Property(kMusicSetup).Get();
  if (allocates && setup.Get()) HANDLER_SEND(target, musicplayer::kAllocate, setup);
  else if (allocates) HANDLER_SEND(target, musicplayer::kDeallocate);
  bool takesTruth = false;
  HANDLER_ASK(takesTruth, target, kHasMessageMessage, ScriptText(music::kTrig.GetSignature()));
  if (takesTruth) HANDLER_SEND(target, music::kTrig, false);
  else HANDLER_SEND(target, kBoxTrig);
}

void Root::OnTestButton() {
  if (!Property(kMusicTrigger).Get().Get()) return;
  HANDLER_DO(MakeLabel("hej"));
  const EntityRef label = Property(kTextBox).Get();
  if (label.Get()) PropertyOf(label, kLabelLocalPos) = Vector(0.0f, 0.0f, 2.5f);
}

}  // namespace musictesttriggerbox

Script* RegisterMusicTestTriggerBoxScript(int moduleIndex) {
  using namespace musictesttriggerbox;
  return RegisterScriptModule<MusicTestTriggerBox>(
      ScriptModuleHeader("MusicTestTriggerBox", moduleIndex).Base("MockupBox"),
      {
          RootBlock<Root>(),
          On<&Root::OnStart>(kStartMessage),
          On<&Root::OnTrig>(kBoxTrig),
          On<&Root::OnTestButton>(kBoxTestButton),
          StateBlock<Main>("main", kAccessPrivate),
      });
}
