// TriggerActionSound (module 368): the trigger action through which levels
// drive audio. SOUND_PLAY plays a sound definition at or attached to the
// activator (or attached to m_etarget2), optionally stopping what plays on it
// first and pausing speech while it plays; CROSS_FADE hands two definitions
// to the sound controller; the other operations stop, pause, resume or set
// the volume of groups, stop everything, and switch the music. With
// "Children after sound?" the child actions wait for the definition's
// "command_sound_done", fired with the last firing's activator.
//
// Held-back children fire at once when no report of an end will come (no
// sound definition, nothing started, an operation that plays nothing); a
// definition that plays already reports its running sound's end to this
// action too.
#include <string>

#include "game/audio/soundctrl_qrx.h"
#include "game/audio/sounddef_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/gamemodules.h"
#include "game/triggers/triggeractionbase_qrx.h"
#include "game/triggers/triggeractionsound_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace triggeractionsound {

using M = TriggerActionSound;
using triggeractionbase::FireChain;
using triggeractionbase::kFireAction;
using triggeractionbase::kFireChildActions;
using triggeractionbase::Msg;
using triggeractionbase::ShowField;

// The captions are empty because the same generic fields serve several operations;
// OnFilterExposedProperties fills in the caption that fits the chosen operation from
// kOperationFields.
const char* const kTargetDescriptor = "control=entityref|mode=rel|caption=empty";
// One slider range, 0 to 20, for all five numbers. It suits times in m_nnumber4, but the same
// field is a volume under GROUP_SET_VOLUME, so OnFilterExposedProperties narrows the range to 0 to
// 1 there.
const char* const kNumberDescriptor = "control=slider|min=0.0|max=20.0|caption=empty";
const char* const kTruthDescriptor = "control=truth|caption=empty";
// Holds the number of an Operation. The default "0" is kSoundPlay, so an action that was never
// configured is a SOUND_PLAY.
const M::Property<int32_t> kActionType{
    "m_iactiontype:integer", "0", "control=autodropdown|items=TRIGGER_ACTION_CATEGORY_SOUND|caption=SoundAction", 3};  // 5
// What this refers to depends on the operation: a sound definition, a group node, or one of the
// music references. For CROSS_FADE it is the sound that fades out. Operations that go through
// ToController with needsTarget do nothing while it is empty.
const M::Property<EntityRef> kTarget1{"m_etarget1:entity", nullptr, kTargetDescriptor, 3};                // 6
// For SOUND_PLAY this is an entity to attach to, which takes the activator's place; for CROSS_FADE
// it is the sound to fade to. That is why the cross fade needs m_etarget3 for its attachment.
const M::Property<EntityRef> kTarget2{"m_etarget2:entity", nullptr, kTargetDescriptor, 3};                // 7
const M::Property<EntityRef> kTarget3{"m_etarget3:entity", nullptr, kTargetDescriptor, 3};                // 8
const M::Property<int32_t> kInteger1{"m_iinteger1:integer", nullptr, "control=string|caption=empty", 3};  // 9 track
const M::Property<float> kNumber1{"m_nnumber1:number", nullptr, kNumberDescriptor, 3};                    // 10 play time
const M::Property<float> kNumber2{"m_nnumber2:number", nullptr, kNumberDescriptor, 3};                    // 11 not used
const M::Property<float> kNumber3{"m_nnumber3:number", nullptr, kNumberDescriptor, 3};                    // 12 not used
const M::Property<float> kNumber4{"m_nnumber4:number", nullptr, kNumberDescriptor, 3};                    // 13 fade or volume
const M::Property<float> kNumber5{"m_nnumber5:number", nullptr, kNumberDescriptor, 3};                    // 14 fade time
// Attach to the activator for SOUND_PLAY and CROSS_FADE, but "Set As Default" for
// ACTIVATE_MUSIC_STATE, where setting it also locks the play time at 0.
const M::Property<bool> kTruth1{"m_ttruth1:truth", nullptr, kTruthDescriptor, 3};                         // 15
// Stops what plays on the attached entity for SOUND_PLAY; passed on as "Play Static" for
// ACTIVATE_MUSIC_STATE.
const M::Property<bool> kTruth2{"m_ttruth2:truth", nullptr, kTruthDescriptor, 3};                         // 16
const M::Property<bool> kTruth3{"m_ttruth3:truth", nullptr, kTruthDescriptor, 3};                         // 17
// Read in two places that must agree. OnFireAction holds the children back only if this is set and
// an end will be reported; OnSoundDone fires them only if this is set. With it off, the children
// go out at once and the later report is ignored, so they do not fire twice.
const M::Property<bool> kChildrenAfter{"_tchildrenafter:truth", "false", "control=truth|caption=Children after sound?", 0};  // 18
const M::Property<bool> kFireActionButton{
    "_bfireaction:truth", nullptr, "control=button|name=Fire Action|msg=button_fire_action|caption=Fire Action", 0};  // 19
// Kept because the report of a sound's end carries no activator. There is one slot, not one per
// sound: if A fires and then B fires before A's sound ends, both reports hand B to the children.
const M::Property<EntityRef> kLastActivator{"_eLastActivator:entity", nullptr, nullptr, 0};  // 20

// TRIGGER_ACTION_CATEGORY_SOUND.
enum Operation {
  // The values run from 0 here to 12 for kNextDefaultMusicState and are what m_iactiontype holds,
  // so inserting or reordering entries changes what an already configured action does. New
  // operations belong at the end, with a case in ActionExecute, rows in kOperationFields and an
  // entry in the registration.
  kSoundPlay,
  kSoundStop,
  kGroupStop,
  kAllStop,
  kCrossFade,
  kGroupPause,
  kGroupUnpause,
  kGroupSetVolume,
  kActivateMusicSetup,
  kActivateMusicState,
  kDeactivateMusic,
  kActivateMusicIntensity,
  kNextDefaultMusicState,
};
// The fields each operation shows in the editor, with their captions
// (null: the caption is kept).
struct OperationField {
  int operation;
  const char* field;
  const char* caption;
};
// A lookup by operation, with one row for each visible field. DEACTIVATE_MUSIC has no row because
// it takes no parameters. A field may appear under several operations with different captions,
// such as m_nnumber4, which is "Fade time" in most rows and "Volume" for GROUP_SET_VOLUME.
const OperationField kOperationFields[] = {
    {kSoundPlay, "m_etarget1", "Sound slot"},
    {kSoundPlay, "m_ttruth1", "Attach to activator"},
    {kSoundPlay, "m_ttruth2", "Stop sounds on attach?"},
    {kSoundPlay, "m_ttruth3", "Pause Speak System while playing"},
    {kSoundPlay, "m_iinteger1", "Track no."},
    {kSoundPlay, "m_nnumber4", "Fade time"},
    {kSoundPlay, "m_etarget2", "Attach to"},
    {kSoundPlay, "_tchildrenafter", nullptr},
    {kSoundStop, "m_etarget1", "Sound slot"},
    {kSoundStop, "m_nnumber4", "Fade time"},
    {kGroupStop, "m_etarget1", "Group node"},
    {kGroupStop, "m_nnumber4", "Fade time"},
    {kAllStop, "m_nnumber4", "Fade time"},
    {kCrossFade, "m_etarget1", "Fade from sound"},
    {kCrossFade, "m_etarget2", "Fade to sound"},
    {kCrossFade, "m_ttruth1", "Attach to activator"},
    {kCrossFade, "m_iinteger1", "Track no."},
    {kCrossFade, "m_nnumber4", "Fade time"},
    {kCrossFade, "m_etarget3", "Attach to"},
    {kGroupPause, "m_etarget1", "Group node"},
    {kGroupUnpause, "m_etarget1", "Group node"},
    {kGroupSetVolume, "m_etarget1", "Group node"},
    {kGroupSetVolume, "m_nnumber4", "Volume"},
    {kGroupSetVolume, "m_nnumber5", "Fade time"},
    {kActivateMusicSetup, "m_etarget1", "Set music setup"},
    {kActivateMusicState, "m_etarget1", "Music state"},
    {kActivateMusicState, "m_ttruth1", "Set As Default"},
    {kActivateMusicState, "m_nnumber1", "Play time"},
    {kActivateMusicState, "m_ttruth2", "Play Static"},
    {kActivateMusicIntensity, "m_etarget1", "Music intensity definition"},
    {kNextDefaultMusicState, "m_etarget1", "Next default music state"},
};

// The text must match the msg= part of the kFireActionButton descriptor, which is how the editor
// button reaches OnButtonFireAction.
constexpr Msg<void()> kButtonFireAction{"button_fire_action"};
// Sent by this action to itself. Going through a message lets TriggerSoundPlay, a plain function,
// start the PauseSpeakSystem state with the definition to watch.
constexpr Msg<void(EntityRef)> kPauseSpeakSystemMessage{"command_pause_speak_system(eTarget:entity)"};
// The speech controller (SpeakLib's first property).
constexpr Msg<void()> kSpeechPause{"command_pause"};
constexpr Msg<void()> kSpeechUnpause{"command_unpause"};

// Looked up afresh on each use and possibly null, so callers test it before they send.
inline EntityRef SoundController() { return soundlib::SoundCtrlEntity(); }

struct Functions : M::Functions<Functions> {
  // Only declared here: the body calls the other functions through their ScriptFunctionRef
  // constants, which can be defined only once this struct is complete.
  void ActionExecute(ScriptReply<bool> out, EntityRef eActivator);
  void TriggerSoundPlay(ScriptReply<bool> out, EntityRef eActivator, bool tCrossFade);
  // Each operation on the sound controller: its message when the controller
  // exists (and, where it needs one, the target is set).
  template <typename... P, typename... A>
  void ToController(bool needsTarget, const ScriptMessage<void(P...)>& message, const A&... args) {
    // An unset target drops the operation silently. Operations that act on everything, ALL_STOP
    // and DEACTIVATE_MUSIC, pass false and skip this test.
    if (needsTarget && !Property(kTarget1).Get().Get()) return;
    if (SoundController().Get()) Send(SoundController(), message, args...);
  }
  // The activator is unused here and in the functions below; it stays in the signature so that
  // ActionExecute can call them all in the same way.
  void TriggerSoundStop(EntityRef) { ToController(true, soundctrl::kStop, Property(kTarget1).Get(), Property(kNumber4).Get()); }
  // Sends the same message as TriggerSoundStop; only the kind of node in m_etarget1 differs, so
  // telling a group from a single sound is left to the receiver.
  void TriggerGroupStop(EntityRef) { ToController(true, soundctrl::kStop, Property(kTarget1).Get(), Property(kNumber4).Get()); }
  void TriggerAllStop(EntityRef) { ToController(false, soundctrl::kStopAll, Property(kNumber4).Get()); }
  void TriggerGroupPause(EntityRef) { ToController(true, soundctrl::kGroupPause, Property(kTarget1).Get()); }
  void TriggerGroupUnpause(EntityRef) { ToController(true, soundctrl::kGroupUnpause, Property(kTarget1).Get()); }
  // Here m_nnumber4 is the volume and m_nnumber5 the fade time, whereas the stop operations read
  // their fade time from m_nnumber4.
  void TriggerGroupSetVolume(EntityRef) {
    ToController(true, soundctrl::kSetGroupVolume, Property(kTarget1).Get(), Property(kNumber4).Get(), Property(kNumber5).Get());
  }
  void TriggerActivateSetMusicSetup(EntityRef) {
    ToController(true, soundctrl::kSetMusicSetupFromReference, Property(kTarget1).Get());
  }
  // The message takes no target and the editor shows none: sent always.
  void TriggerActivateStopMusicSetup(EntityRef) { ToController(false, soundctrl::kStopMusicSetup); }
  // Argument order matters, as both flags are bools: play time, then "Set As Default" (m_ttruth1),
  // then "Play Static" (m_ttruth2).
  void TriggerActivateMusicTrackState(EntityRef) {
    ToController(true, soundctrl::kSetMusicTrackStateFromReference, Property(kTarget1).Get(), Property(kNumber1).Get(),
                 Property(kTruth1).Get(), Property(kTruth2).Get());
  }
  void TriggerActivateSetMusicIntensityDefinition(EntityRef) {
    ToController(true, soundctrl::kSetMusicIntensityDefinitionFromReference, Property(kTarget1).Get());
  }
  void TriggerSetNextDefaultMusicState(EntityRef) {
    ToController(true, soundctrl::kSetNextDefaultMusicTrackStateFromReference, Property(kTarget1).Get());
  }
};
// The text repeats the C++ signature in script terms: the ScriptReply<bool> parameter becomes the
// trailing ":truth" and the rest become named arguments. Change both together.
constexpr ScriptFunctionRef<&Functions::ActionExecute> kActionExecute{"ActionExecute(eActivator:entity):truth"};
constexpr ScriptFunctionRef<&Functions::TriggerSoundPlay> kTriggerSoundPlay{
    "TriggerSoundPlay(eActivator:entity,tCrossFade:truth):truth"};
constexpr ScriptFunctionRef<&Functions::TriggerSoundStop> kTriggerSoundStop{"TriggerSoundStop(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::TriggerGroupStop> kTriggerGroupStop{"TriggerGroupStop(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::TriggerGroupPause> kTriggerGroupPause{"TriggerGroupPause(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::TriggerGroupUnpause> kTriggerGroupUnpause{"TriggerGroupUnpause(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::TriggerAllStop> kTriggerAllStop{"TriggerAllStop(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::TriggerGroupSetVolume> kTriggerGroupSetVolume{"TriggerGroupSetVolume(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::TriggerActivateSetMusicSetup> kTriggerActivateSetMusicSetup{
    "TriggerActivateSetMusicSetup(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::TriggerActivateStopMusicSetup> kTriggerActivateStopMusicSetup{
    "TriggerActivateStopMusicSetup(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::TriggerActivateMusicTrackState> kTriggerActivateMusicTrackState{
    "TriggerActivateMusicTrackState(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::TriggerActivateSetMusicIntensityDefinition> kTriggerActivateSetMusicIntensityDefinition{
    "TriggerActivateSetMusicIntensityDefinition(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::TriggerSetNextDefaultMusicState> kTriggerSetNextDefaultMusicState{
    "TriggerSetNextDefaultMusicState(eActivator:entity)"};

// Runs the operation; answers whether the end of a sound will be reported
// to this action (only then do held-back children wait).
void Functions::ActionExecute(ScriptReply<bool> out, EntityRef eActivator) {
  // False is the right answer for everything except SOUND_PLAY and CROSS_FADE. GROUP_PAUSE, for
  // example, leaves reported false, so OnFireAction fires the children at once even with "Children
  // after sound?" set.
  out = false;
  bool reported = false;
  switch (Property(kActionType).Get()) {
    case kSoundPlay:
      HANDLER_CALL_FOR(reported, kTriggerSoundPlay, eActivator, false);
      break;
    case kCrossFade:
      HANDLER_CALL_FOR(reported, kTriggerSoundPlay, eActivator, true);
      break;
    case kSoundStop: HANDLER_CALL(kTriggerSoundStop, eActivator); break;
    case kGroupStop: HANDLER_CALL(kTriggerGroupStop, eActivator); break;
    case kAllStop: HANDLER_CALL(kTriggerAllStop, eActivator); break;
    case kGroupPause: HANDLER_CALL(kTriggerGroupPause, eActivator); break;
    case kGroupUnpause: HANDLER_CALL(kTriggerGroupUnpause, eActivator); break;
    case kGroupSetVolume: HANDLER_CALL(kTriggerGroupSetVolume, eActivator); break;
    case kActivateMusicSetup: HANDLER_CALL(kTriggerActivateSetMusicSetup, eActivator); break;
    case kActivateMusicState: HANDLER_CALL(kTriggerActivateMusicTrackState, eActivator); break;
    case kDeactivateMusic: HANDLER_CALL(kTriggerActivateStopMusicSetup, eActivator); break;
    case kActivateMusicIntensity: HANDLER_CALL(kTriggerActivateSetMusicIntensityDefinition, eActivator); break;
    case kNextDefaultMusicState: HANDLER_CALL(kTriggerSetNextDefaultMusicState, eActivator); break;
    // A number outside 0 to 12 does nothing and answers false, so the children still fire.
    default: break;
  }
  out = reported;
}

// Chooses the entity to play on, then starts the sound. For SOUND_PLAY with m_etarget2 empty, the
// sound plays at the activator, or attached to it if m_ttruth1 is set; with m_etarget2 set, it is
// attached to that entity whatever m_ttruth1 says. CROSS_FADE follows the same scheme with
// m_etarget3.
void Functions::TriggerSoundPlay(ScriptReply<bool> out, EntityRef eActivator, bool tCrossFade) {
  out = false;
  EntityRef on = eActivator;
  bool attach = Property(kTruth1).Get();
  if (tCrossFade) {
    if (Property(kTarget3).Get().Get()) {
      on = Property(kTarget3).Get();
      attach = true;
    }
    // The sound controller plays the destination with this action as its callback.
    out = SoundController().Get() != nullptr;
    if (SoundController().Get())
      HANDLER_SEND(SoundController(), soundctrl::kCrossFade, Property(kTarget1).Get(), Property(kTarget2).Get(), on, attach,
                   Property(kInteger1).Get(), Property(kNumber4).Get(), EntityRef(Self()));
    // The cross fade ends here, so m_ttruth2 (stop sounds first) and m_ttruth3 (pause speech) have
    // no effect on it.
    return;
  }
  // Naming an entity implies attaching to it, so attach is forced on even when "Attach to
  // activator" is off.
  if (Property(kTarget2).Get().Get()) {
    on = Property(kTarget2).Get();
    attach = true;
  }
  // Must come before the play request, or it would stop the new sound as well. It applies only
  // when attaching: a sound merely placed at the activator's position leaves the entity's other
  // sounds alone. It also runs ahead of the test for a definition, so an action without one still
  // stops what plays on the entity.
  if (attach && Property(kTruth2).Get() && SoundController().Get())
    HANDLER_SEND(SoundController(), soundctrl::kStopEntity, on);
  const EntityRef sound = Property(kTarget1).Get();
  if (!sound.Get()) return;
  // Starts at -1, the value that means no sound was started, so the answer stays false unless the
  // definition returns a voice.
  int32_t voice = -1;
  // Passing this action as the last argument makes it the callback, which is what later brings
  // OnSoundDone.
  HANDLER_ASK(voice, sound, sounddef::kPlayActivator, on, attach, Property(kInteger1).Get(), Property(kNumber4).Get(),
              EntityRef(Self()));
  out = voice != -1;
  // Sent whatever the voice was. If the definition is not running, PauseSpeakSystem finds that out
  // on its first pass and resumes speech straight away.
  if (Property(kTruth3).Get()) HANDLER_SEND(Self(), kPauseSpeakSystemMessage, sound);
}

// Speech stays paused while the watched definition's sound runs; leaving
// the state, however it happens, resumes it.
struct PauseSpeakSystem : M::Block<PauseSpeakSystem> {
  // The definition to watch, handed over by OnPauseSpeakSystem when it enters the state.
  SCRIPT_ARG(EntityRef, eTarget);
  SCRIPT_LOCAL(bool, trunning);
  int Body() {
    SCRIPT_BEGIN;
    // Sent once on entry, before the loop; the loop itself only polls. OnExit sends the matching
    // unpause.
    if (SpeakLibSpeakCtrl().Get()) SCRIPT_SEND(SpeakLibSpeakCtrl(), kSpeechPause);
    while (true) {
      // Cleared on every pass so that an answer from the previous frame cannot linger: if the
      // definition has gone, the question is skipped, the flag stays false and the loop ends.
      trunning = false;
      if (eTarget.Get().Get()) SCRIPT_ASK(trunning, eTarget.Get(), sounddef::kIsSoundRunning);
      if (!trunning.Get()) break;
      // Polls once per frame. Without this wait the loop would spin within a single frame for as
      // long as the sound runs.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END_BLOCK(PauseSpeakSystem);
    SCRIPT_END;
  }
  // The unpause sits here and not after the loop because the state can also be left before the
  // sound ends, and speech would then stay paused. The controller is tested again since it may
  // have gone since the pause.
  void OnExit() {
    if (SpeakLibSpeakCtrl().Get()) Send(SpeakLibSpeakCtrl(), kSpeechUnpause);
  }
};

struct Root : M::Block<Root> {
  // Has no work of its own and never gets past the wait; everything happens in the message
  // handlers below.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFireAction(EntityRef eActivator) {
    // Kept as a local for the whole handler, so it is still in place while the operation runs and
    // the children are fired.
    const FireChain chain(Self());
    // A refused or disabled firing changes nothing, not even the stored activator, so a sound that
    // is still playing reports its end with the earlier one.
    if (chain.Refused() || !PropertyOf(EntityRef(Self()), kGlobalEnabledProperty).Get()) return;
    // Stored before the operation runs, so that a report of the end finds this firing's activator
    // however soon it arrives.
    Property(kLastActivator) = eActivator;
    bool reported = false;
    HANDLER_CALL_FOR(reported, kActionExecute, eActivator);
    // Both conditions are needed. Returning on the setting alone would lose the children whenever
    // no sound started, since no report would come to fire them.
    if (Property(kChildrenAfter).Get() && reported) return;
    HANDLER_SEND(Self(), kFireChildActions, eActivator);
  }
  // Runs the operation alone, without the enabled test or the direct firing of children, and drops
  // the answer. The activator is empty, so a sound has no entity to play on unless the action
  // names one itself.
  void OnButtonFireAction() {
    bool reported = false;
    HANDLER_CALL_FOR(reported, kActionExecute, EntityRef());
  }
  // Called by a sound definition that had this action as its callback. The setting is read now and
  // not when the sound began, so a change made in between counts.
  void OnSoundDone() {
    if (Property(kChildrenAfter).Get()) HANDLER_SEND(Self(), kFireChildActions, Property(kLastActivator).Get());
  }
  void OnPauseSpeakSystem(EntityRef eTarget) { HANDLER_ENTER_STATE(PauseSpeakSystem, eTarget); }
  // Withdraws this action as the callback, so the definition does not report a sound's end to an
  // action that has gone.
  void OnDeinitialize() {
    if (Property(kTarget1).Get().Get()) HANDLER_SEND(Property(kTarget1).Get(), sounddef::kCancelCallback, EntityRef(Self()));
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    // Must come first: it reduces the list to the common fields, and the loop below then brings
    // back those of the chosen operation.
    triggeractionbase::ShowOnlyOperationFields(*this, list, {"m_iactiontype", "_bfireaction"});
    const int32_t operation = Property(kActionType).Get();
    for (const OperationField& row : kOperationFields) {
      if (row.operation == operation) ShowField(list, row.field, row.caption);
    }
    for (int32_t i = 0; i < list.Size(); ++i) {
      const ScriptText name = list[i]->propertyname().Get();
      if (operation == kActivateMusicState && name == ScriptText("m_nnumber1")) {
        // Assigned both ways, so clearing "Set As Default" makes the play time editable again. The
        // zero written below stays, though: a play time of 5 is lost once the flag has been set.
        list[i]->readonly() = Property(kTruth1).Get();
        if (Property(kTruth1).Get()) Property(kNumber1) = 0.0f;
      }
      if (operation == kGroupSetVolume && name == ScriptText("m_nnumber4")) {
        list[i]->min() = 0.0f;
        list[i]->max() = 1.0f;
      }
    }
    ScriptFunctionLocal<ScriptText> value;
    HANDLER_CALL_FOR(value, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("TRIGGER_ACTION_CATEGORY_SOUND"), operation);
    // The null test matters because appending a null pointer to a std::string is undefined; with
    // no text for the number, the name is just "SoundAction_".
    const std::string named = std::string("SoundAction_") + (value.Get().CStr() ? value.Get().CStr() : "");
    // Rewrites the node's name each time the editor filters the fields, so a name typed by hand
    // does not last.
    PropertyOf(EntityRef(Self()), kNameProperty) = ScriptText(named.c_str());
  }
};

}  // namespace triggeractionsound

Script* RegisterTriggerActionSoundScript(int moduleIndex) {
  using namespace triggeractionsound;
  const int kPrivate = kAccessPrivate;
  // The same category name appears in the dropdown of kActionType and in the name lookup in
  // OnFilterExposedProperties; all three must match for the dropdown and the node name to find
  // these entries.
  const char* const e = "TRIGGER_ACTION_CATEGORY_SOUND";
  return RegisterScriptModule<TriggerActionSound>(
      ScriptModuleHeader("TriggerActionSound", moduleIndex).Base("Node").Parent("TriggerActionBase"),
      {
          Override(RootBlock<Root>()),                                                      // 0
          Override(On<&Root::OnFireAction>(kFireAction)),                                   // 5
          On<&Root::OnButtonFireAction>(kButtonFireAction),                                 // 8
          On<&Root::OnSoundDone>(sounddef::kSoundDone),                                     // 9
          On<&Root::OnPauseSpeakSystem>(kPauseSpeakSystemMessage),                          // 10
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                                  // 11
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),            // 12
          StateBlock<PauseSpeakSystem>("PauseSpeakSystem", kPrivate),                       // 13
          Function(kActionExecute, kPrivate),                                               // 14
          Function(kTriggerSoundPlay, kPrivate),                                            // 15
          Function(kTriggerSoundStop, kPrivate),                                            // 16
          Function(kTriggerGroupStop, kPrivate),                                            // 17
          Function(kTriggerGroupPause, kPrivate),                                           // 18
          Function(kTriggerGroupUnpause, kPrivate),                                         // 19
          Function(kTriggerAllStop, kPrivate),                                              // 20
          Function(kTriggerGroupSetVolume, kPrivate),                                       // 21
          Function(kTriggerActivateSetMusicSetup, kPrivate),                                // 22
          Function(kTriggerActivateStopMusicSetup, kPrivate),                               // 23
          Function(kTriggerActivateMusicTrackState, kPrivate),                              // 24
          Function(kTriggerActivateSetMusicIntensityDefinition, kPrivate),                  // 25
          Function(kTriggerSetNextDefaultMusicState, kPrivate),                             // 26
      },
      {{e, "TRIGGER_ACTION_CATEGORY_SOUND___SOUND_PLAY", kSoundPlay},
       {e, "TRIGGER_ACTION_CATEGORY_SOUND___SOUND_STOP", kSoundStop},
       {e, "TRIGGER_ACTION_CATEGORY_SOUND___GROUP_STOP", kGroupStop},
       {e, "TRIGGER_ACTION_CATEGORY_SOUND___ALL_STOP", kAllStop},
       {e, "TRIGGER_ACTION_CATEGORY_SOUND___CROSS_FADE", kCrossFade},
       {e, "TRIGGER_ACTION_CATEGORY_SOUND___GROUP_PAUSE", kGroupPause},
       {e, "TRIGGER_ACTION_CATEGORY_SOUND___GROUP_UNPAUSE", kGroupUnpause},
       {e, "TRIGGER_ACTION_CATEGORY_SOUND___GROUP_SET_VOLUME", kGroupSetVolume},
       {e, "TRIGGER_ACTION_CATEGORY_SOUND___ACTIVATE_MUSIC_SETUP", kActivateMusicSetup},
       {e, "TRIGGER_ACTION_CATEGORY_SOUND___ACTIVATE_MUSIC_STATE", kActivateMusicState},
       {e, "TRIGGER_ACTION_CATEGORY_SOUND___DEACTIVATE_MUSIC", kDeactivateMusic},
       {e, "TRIGGER_ACTION_CATEGORY_SOUND___ACTIVATE_MUSIC_INTENSITY", kActivateMusicIntensity},
       {e, "TRIGGER_ACTION_CATEGORY_SOUND___NEXT_DEFAULT_MUSIC_STATE", kNextDefaultMusicState}});
}
