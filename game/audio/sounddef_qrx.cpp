// SoundDef (module 209): the script on an engine SoundSlot through which the
// game plays a sound by name. Per play it chooses among itself and its child
// slots (SELECTION_METHODS), keeps chosen children in a cool-down, delays the
// start by a random time, joins its sound group (its own or the sound
// controller's default), plays at a position, on a pivot or under a
// controller and remembers the voice it started. Trigger and speech sounds
// are watched in `Active`: the fade controller goes back to the pool when it
// is done, subtitles follow the sound, and a callback hears of the end.
//
// Voice ids are the engine's voice handles; the slot answers 0 when nothing
// plays, which Play maps to "no voice": the instance then lists nothing and
// the play answers -1.
#include "game/audio/sounddef_qrx.h"

#include "game/audio/soundctrl_qrx.h"
#include "game/audio/soundgrp_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/menus/subtitlehud_qrx.h"
#include "game/libraries/scriptroutines.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace sounddef {

using M = SoundDef;

// When left empty, OnInitializeExternal fills it with the sound controller's default group.
// PlayThrough hands it down with the play, so a chosen child sounds in the group of the definition
// that was asked, not in its own.
const M::Property<EntityRef> kSoundgroup{"m_eSoundgroup:entity", nullptr, "control=entityref|mode=abs|caption=Soundgroup", 3};  // 0
const M::Property<bool> kMissionSpeak{"m_tMissionSpeak:truth", "false", "control=truth|caption=Is mission speak?", 3};     // 1
// The bounds for DrawQuarantineTime. In Root a minimum of 0 switches the cool-down off, whatever
// the maximum is.
const M::Property<float> kQuarantineTimeMin{"m_nQuarantineTimeMin:number", nullptr, nullptr, 3};                          // 2
const M::Property<float> kQuarantineTimeMax{"m_nQuarantineTimeMax:number", nullptr, nullptr, 3};                          // 3
// Seconds of cool-down still to run. It is counted down frame by frame in Quarantined or Active
// and held at 0 from below.
const M::Property<float> kQuarantineTimeLeft{"m_nQuarantineTimeLeft:number", nullptr, nullptr, 3};                        // 4
const M::Property<float> kMinDelay{"_nMinDelay:number", nullptr, "control=string|caption=Min delay", 0};                   // 5
const M::Property<float> kMaxDelay{"_nMaxdelay:number", nullptr, "control=string|caption=Max delay", 0};                   // 6
// Set in OnInitializeLocal when the slot has a streaming sound. From then on OnIsPlaying answers
// false, and OnPlayActivator and OnStop do nothing.
const M::Property<bool> kStreaming{"_tStreaming:truth", nullptr, nullptr, 0};                                             // 7
// Entry 0 is the definition itself, followed by its children in sibling order; ChooseChild and
// OnPlayAll rely on that place.
const M::Property<ScriptList<EntityRef>> kChildList{"_eChildList:list(entity)", nullptr, nullptr, 0};                     // 8
// The controller on loan from the pool, or null. While it is set, further fades use it again
// instead of borrowing another; ReleaseFinishedController gives it back and clears it.
const M::Property<EntityRef> kSoundCtrl{"_eSoundCtrl:entity", nullptr, nullptr, 0};                                       // 9
// The voice of the latest play, or -1 for none. Active ends its watch when it finds -1 here.
const M::Property<int32_t> kSoundId{"_iSoundId:integer", nullptr, nullptr, 0};                                            // 10
const M::Property<int32_t> kSelectionMethod{
    "_iselectionmethod:integer", "1", "control=autodropdown|items=SELECTION_METHODS|caption=Selection method", 0};  // 11
// The place in the child list of the last semi-random or cyclic choice. It starts at -1, so the
// first cyclic choice tries entry 0.
const M::Property<int32_t> kLastIndex{"_iLastIndex:integer", nullptr, nullptr, 0};                                 // 12
const M::Property<bool> kPlayButton{"_bPlay:truth", nullptr, "control=button|msg=button_TestPlayPos|name=Play pos|caption=", 0};  // 13
const M::Property<bool> kPlay2Button{
    "_bPlay2:truth", nullptr, "control=button|msg=button_TestPlayEntity|name=Play entity|caption=", 0};  // 14
const M::Property<bool> kStopButton{"_bStop:truth", nullptr, "control=button|msg=button_TestStop|name=Stop|caption=", 0};  // 15

// The three texts are the msg attributes of the buttons above and have to stay equal to them.
constexpr Msg<void()> kButtonTestPlayPos{"button_TestPlayPos"};
constexpr Msg<void()> kButtonTestPlayEntity{"button_TestPlayEntity"};
constexpr Msg<void()> kButtonTestStop{"button_TestStop"};
// A further callback for the sound that `Active` watches (a play through the
// activator while the sound runs already); outside `Active` nobody takes it.
constexpr Msg<bool(EntityRef)> kAddCallback{"command_add_callback(eCallback:entity):truth"};
// The subtitle display (PlayerLib's third property).
constexpr Msg<EntityRef(EntityRef)> kGetSubtitleSlot{"command_get_subtitle_slot_for_sound_slot(eSoundSlot:entity):entity"};
constexpr Msg<void(EntityRef, float, EntityRef)> kShowSubtitle{"command_show_subtitle(eSlot:entity,nTime:number,eSound:entity)"};
// SceneNode: the camera that shows the scene now.
constexpr Msg<EntityRef()> kGetCurrentCamera{"GetCurrentCamera:entity"};

// Above zero, so that it does not pass for silence in ReleaseFinishedController, which takes a
// volume that is not greater than 0 as a sign of a finished fade.
const float kFadeInStartVolume = 0.0001f;

// The sound controller, held by SoundLib's first property.
inline EntityRef SoundController() { return soundlib::SoundCtrlEntity(); }
inline EntityRef SubtitleDisplay() { return PlayerLibSubtitleBox(); }

struct Functions : M::Functions<Functions> {
  void Play(EntityRef eGroup, EntityRef eController, EntityRef ePivot, Vector vPos, float nVolume, float nFadeTime,
            float nDelay, SoundDefInstance soundDefInst);
  void ChooseChild(ScriptReply<EntityRef> out);
  // A point between the two bounds: with a minimum of 0.5, a maximum of 2 and a draw of 0.4 the
  // delay is 0.5 + 1.5 * 0.4 = 1.1 seconds. Equal bounds give exactly that value.
  void GetDelay(ScriptReply<float> out) {
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    out = Property(kMinDelay).Get() + (Property(kMaxDelay).Get() - Property(kMinDelay).Get()) * r;
  }
  // Rebuilds the list from nothing and also ends a cool-down that is running. Children added later
  // are not seen until this is called again.
  void GetChildSounds() {
    Property(kQuarantineTimeLeft) = 0.0f;
    Property(kChildList).Clear();
    Property(kChildList).PushBack(EntityRef(Self()));
    for (EntityRef child = PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get())
      Property(kChildList).PushBack(child);
  }
  // A candidate that does not know the message, such as a plain sound slot, has no cool-down and
  // is always available. A definition answers according to its state: false in Root, true in
  // Quarantined, and by the time left in Active.
  bool Available(const EntityRef& candidate) {
    bool has = false;
    Ask(has, candidate, kHasMessageMessage, ScriptText("command_is_quarantined"));
    if (!has) return true;
    bool quarantined = false;
    Ask(quarantined, candidate, kIsQuarantined);
    return !quarantined;
  }
};
// The signature text has to follow the parameter list of Play, in order and in type.
constexpr ScriptFunctionRef<&Functions::Play> kPlayFn{
    "Play(eGroup:entity,eController:entity,ePivot:entity,vPos:vector,nVolume:number,nFadeTime:number,nDelay:number,"
    "soundDefInst:sounddefinstance)"};
constexpr ScriptFunctionRef<&Functions::ChooseChild> kChooseChild{"ChooseChild:entity"};
constexpr ScriptFunctionRef<&Functions::GetDelay> kGetDelay{"GetDelay:number"};
constexpr ScriptFunctionRef<&Functions::GetChildSounds> kGetChildSounds{"command_get_child_sounds"};

// One voice is started on the slot itself. A controller goes before a pivot and a pivot before the
// position; the loser is ignored, not combined.
void Functions::Play(EntityRef eGroup, EntityRef eController, EntityRef ePivot, Vector vPos, float nVolume, float,
                     float nDelay, SoundDefInstance soundDefInst) {
  const EntityRef self(Self());
  int32_t handle = 0;
  if (eController.Get()) {
    // Only the group and the controller are passed here: volume, delay and position of the call
    // have no effect on this path.
    HANDLER_ASK(handle, self, kPlayOnPivotMessage, eGroup, eController);
  } else if (ePivot.Get()) {
    HANDLER_ASK(handle, self, kPlayOnPivotFullMessage, eGroup, ePivot, nVolume, 1.0f, 0.0f, nDelay);
  } else {
    HANDLER_ASK(handle, self, kPlayAtPositionFullMessage, eGroup, vPos, nVolume, 1.0f, 0.0f, nDelay);
  }
  // The engine's 0 is no voice: nothing was started, nothing is listed.
  if (handle != 0) soundDefInst.iSoundIdList().PushBack(handle);
}

void Functions::ChooseChild(ScriptReply<EntityRef> out) {
  // Null is the answer when the list is empty or no entry may play; OnPlayAll then plays the
  // definition itself.
  out = EntityRef();
  const int32_t n = Property(kChildList).Size();
  if (n == 0) return;
  const int32_t method = Property(kSelectionMethod).Get();
  int32_t start = 0;
  if (method == kSelectionMethodRandom || method == kSelectionMethodSemiRandom) {
    HANDLER_CALL_FOR(start, kRandIntegerBuiltin, n);
  } else if (method == kSelectionMethodCyclic) {
    // May be one past the end, which the wrap below takes care of: with 4 entries and a last index
    // of 3, start is 4 and the first try is entry 0.
    start = Property(kLastIndex).Get() + 1;
  } else {
    // For the remaining methods the answer is the first entry, which GetChildSounds makes the
    // definition itself.
    out = Property(kChildList)[0].Get();
    return;
  }
  // Tries each entry once, from start and round the end: with 3 entries and start 2 the order is
  // 2, 0, 1. An entry in cool-down therefore passes its turn to the next one.
  for (int32_t step = 0; step < n; ++step) {
    // The remainder is taken twice because C++ gives a negative one for a negative left side: -1
    // with 3 entries becomes (-1 + 3) % 3 = 2.
    const int32_t k = ((start + step) % n + n) % n;
    // Prevents the same entry twice in a row. If it is the only one that could play, the loop ends
    // without a choice.
    if (method == kSelectionMethodSemiRandom && k == Property(kLastIndex).Get()) continue;
    const EntityRef candidate = Property(kChildList)[k].Get();
    if (!candidate.Get() || !Available(candidate)) continue;
    // Stored only once the entry has passed the checks, so skipped entries do not count as played.
    // The random method neither reads nor changes it.
    if (method != kSelectionMethodRandom) Property(kLastIndex) = k;
    out = candidate;
    return;
  }
}

// The cool-down time after a choice: a random time in [min, max), exactly
// min when they are equal, unchanged when max < min.
template <typename Ctx>
void DrawQuarantineTime(Ctx& c) {
  const float lo = c.Property(kQuarantineTimeMin).Get();
  const float hi = c.Property(kQuarantineTimeMax).Get();
  if (hi > lo) {
    float r = 0.0f;
    c.CallFor(r, kRandNumberBuiltin);
    // With bounds 2 and 6 and a draw of 0.25 the time is 2 + 4 * 0.25 = 3 seconds.
    c.Property(kQuarantineTimeLeft) = lo + (hi - lo) * r;
  } else if (hi == lo) {
    c.Property(kQuarantineTimeLeft) = lo;
  }
}

// The sound controller's answer for the voice, false without one.
template <typename Ctx>
bool VoicePlays(const Ctx& c, int32_t voice) {
  const EntityRef ctrl = SoundController();
  bool playing = false;
  // The cast makes sure that the entity is a sound system node before it is asked; for a null or
  // other entity the answer stays false.
  if (scriptcast::CastToSoundSystemNode(ctrl.Get())) c.Ask(playing, ctrl, kSoundSystemIsPlayingMessage, voice);
  return playing;
}

// The volume ramp of a controller or a group.
template <typename Ctx>
void RampVolume(const Ctx& c, const EntityRef& target, float volume, float seconds) {
  // Controllers and groups take different messages for the same ramp, so the type is asked first.
  // A target that is neither is left alone.
  if (!target.Get()) return;
  bool is = false;
  c.Ask(is, target, kIsOfTypeMessage, ScriptText("SoundController"));
  if (is) {
    c.Send(target, kSoundControllerSetVolumeMessage, volume, seconds);
    return;
  }
  c.Ask(is, target, kIsOfTypeMessage, ScriptText("SoundGroup"));
  if (is) c.Send(target, kSoundGroupSetVolumeMessage, volume, seconds);
}

// The cool-down of a definition that Active is not watching. Root::OnQuarantine draws the time and
// then enters here; leaving the state makes Root answer again that there is no cool-down.
struct Quarantined : M::Block<Quarantined> {
  int Body() {
    SCRIPT_BEGIN;
    do {
      // The wait comes before the first subtraction, so the state lasts at least one frame, and
      // the frame in which it was entered is not charged.
      SCRIPT_WAIT_FRAME();
      {
        const float left = Property(kQuarantineTimeLeft).Get() - BuiltinValueOf(kTimePassedValue);
        // Held at 0: with 0.01 seconds left and a frame of 0.016 the result is 0 and the loop
        // ends.
        Property(kQuarantineTimeLeft) = left > 0.0f ? left : 0.0f;
      }
    } while (Property(kQuarantineTimeLeft).Get() > 0.0f);
    SCRIPT_END_BLOCK(Quarantined);
    SCRIPT_END;
  }
  // No look at the time is needed, since the state lasts exactly as long as the cool-down.
  void OnIsQuarantined(ScriptReply<bool> out) { out = true; }
};

// Watches one started sound in three steps: until its voice ends, then for the rest of the
// cool-down, then the callbacks are told. Callers have to set kSoundId before they enter.
struct Active : M::Block<Active> {
  // Who hears of the end first. It is null for a speech play, which OnPlayAll enters without a
  // callback.
  SCRIPT_ARG(EntityRef, eCallback);
  // Silences eCallback alone; the callers in emorecallbacks are cancelled by being taken off their
  // list.
  SCRIPT_LOCAL(bool, tcancel);
  SCRIPT_LOCAL(EntityRef, esubtitleslot);
  SCRIPT_LOCAL(float, nelapsed);
  SCRIPT_LOCAL(ScriptList<EntityRef>, emorecallbacks);
  SCRIPT_LOCAL(EntityRef, enext);
  SCRIPT_LOCAL(bool, tplaying);
  int Body() {
    SCRIPT_BEGIN;
    tcancel = false;
    esubtitleslot = EntityRef();
    // Looked up once on entry. If no slot is found, the loop below shows no subtitle for this
    // sound.
    if (SubtitleDisplay().Get()) SCRIPT_ASK(esubtitleslot, SubtitleDisplay(), kGetSubtitleSlot, EntityRef(Self()));
    nelapsed = 0.0f;
    while (true) {
      // Done before the voice is asked about, so that a voice that ends because its controller is
      // unbound can be noticed in this same pass.
      SCRIPT_DO(ReleaseFinishedController());
      if (Property(kSoundId).Get() >= 0) {
        // Reset on each pass, so that the answer of the pass before cannot keep the watch going.
        tplaying = false;
        SCRIPT_ASK(tplaying, Self(), kIsPlaying);
        if (!tplaying.Get()) Property(kSoundId) = -1;
      }
      // Also met on the first pass when the play started no voice. The steps after the loop still
      // run, so the callback hears of the end in that case too.
      if (Property(kSoundId).Get() == -1) break;
      // The cool-down runs while the sound plays. With 5 seconds drawn at the start and a sound of
      // 3 seconds, the loop further down waits only the remaining 2.
      CountDownQuarantine();
      SCRIPT_WAIT_FRAME();
      if (esubtitleslot.Get().Get() && SubtitleDisplay().Get())
        SCRIPT_SEND(SubtitleDisplay(), kShowSubtitle, esubtitleslot.Get(), nelapsed.Get(), EntityRef(Self()));
      // Added after the send, so the subtitle begins at time 0. It is counted in real time, unlike
      // the cool-down, which uses kTimePassedValue.
      nelapsed = nelapsed.Get() + BuiltinValueOf(kRealTimePassedValue);
    }
    while (Property(kQuarantineTimeLeft).Get() > 0.0f) {
      CountDownQuarantine();
      SCRIPT_WAIT_FRAME();
    }
    // Sent after the cool-down and not right at the end of the sound, so at this point the
    // cool-down is over as well.
    if (!tcancel.Get() && eCallback.Get().Get()) SCRIPT_SEND(eCallback.Get(), kSoundDone);
    while (emorecallbacks.Size() > 0) {
      enext = emorecallbacks[0].Get();
      // Taken off the list before the send. A receiver that adds or cancels callbacks meanwhile
      // changes only what is still waiting, and the loop reads the size anew each time.
      emorecallbacks.Erase(0);
      if (enext.Get().Get()) SCRIPT_SEND(enext.Get(), kSoundDone);
    }
    SCRIPT_END_BLOCK(Active);
    SCRIPT_END;
  }
  void CountDownQuarantine() {
    const float left = Property(kQuarantineTimeLeft).Get() - BuiltinValueOf(kTimePassedValue);
    Property(kQuarantineTimeLeft) = left > 0.0f ? left : 0.0f;
  }
  // A held controller is done when it plays nothing, or when it was faded
  // out and its voice is silent now ("volume" answers the ramp's target, so
  // a fade still running keeps it): unbound, given back, forgotten.
  void ReleaseFinishedController() {
    const EntityRef ctrl = Property(kSoundCtrl).Get();
    if (!ctrl.Get()) return;
    bool playing = false;
    Ask(playing, ctrl, kIsPlayingNowMessage);
    // Both values have to reach zero. During a fade-out the target is 0 at once while the voice
    // may still be at 0.4, so the controller is kept; when the voice volume is 0 too, it counts as
    // faded out.
    const bool fadedOut = !(PropertyOf(ctrl, kSoundVolumeProperty).Get() > 0.0f) &&
                          !(PropertyOf(ctrl, kSoundVoiceVolumeProperty).Get() > 0.0f);
    // A controller that plays nothing goes on to be released, whatever its volume is.
    if (playing && !fadedOut) return;
    bool isController = false;
    Ask(isController, ctrl, kIsOfTypeMessage, ScriptText("SoundController"));
    // Unbound before it is given back, so that the next borrower does not get a controller still
    // tied to this voice.
    if (isController) Send(ctrl, kBindToVoiceMessage, 0);
    if (SoundController().Get()) Send(SoundController(), soundctrl::kReleaseSoundCtrl, ctrl);
    // Forgotten here so that the next fade borrows anew instead of moving a controller that may be
    // lent to someone else by then.
    Property(kSoundCtrl) = EntityRef();
  }
  void OnIsSoundRunning(ScriptReply<bool> out) { out = true; }
  void OnCancelCallback(EntityRef eEntity) {
    if (eEntity.Get() && eEntity.Get() == eCallback.Get().Get()) tcancel = true;
    // Runs backwards because Erase moves the later entries down; going forwards would skip the one
    // after each hit.
    for (int32_t i = emorecallbacks.Size() - 1; i >= 0; --i) {
      if (emorecallbacks[i].Get().Get() == eEntity.Get()) emorecallbacks.Erase(i);
    }
  }
  // Only draws the time. Entering Quarantined from here, as Root does, would end the watch and
  // lose the callbacks.
  void OnQuarantine() { DrawQuarantineTime(*this); }
  void OnIsQuarantined(ScriptReply<bool> out) { out = Property(kQuarantineTimeLeft).Get() > 0.0f; }
  void OnAddCallback(ScriptReply<bool> out, EntityRef eEntity) {
    // True even for a null entity: it tells OnPlayActivator that the sound is being watched, so
    // that it does not enter Active a second time.
    out = true;
    if (!eEntity.Get()) return;
    if (eEntity.Get() == eCallback.Get().Get()) {
      // The main callback asking again takes back its earlier cancel.
      tcancel = false;
      return;
    }
    // Listed at most once, so a caller that asks twice gets a single kSoundDone.
    if (emorecallbacks.Find(eEntity) < 0) emorecallbacks.PushBack(eEntity);
  }
};

// The handlers for the module's messages. The play messages all go through PlayThrough to
// OnPlayAll, which plays the definition or passes the play on to children; Active and Quarantined
// answer some of the same messages differently.
struct Root : M::Block<Root> {
  // One instance for each play message, replaced at every play. It collects the voice handles that
  // the play started, wherever in the tree that was.
  SCRIPT_LOCAL(SoundDefInstance, playinst);
  SCRIPT_LOCAL(SoundDefInstance, playfadeinst);
  SCRIPT_LOCAL(SoundDefInstance, playposvolumeinst);
  SCRIPT_LOCAL(SoundDefInstance, playposinst);
  SCRIPT_LOCAL(SoundDefInstance, playpivotinst);
  SCRIPT_LOCAL(SoundDefInstance, playspeakinst);
  SCRIPT_LOCAL(SoundDefInstance, playcontrollerinst);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // --- Life cycle.
  void OnInitializeLocal() {
    Property(kLastIndex) = -1;
    Property(kSoundCtrl) = EntityRef();
    Property(kStreaming) = false;
    Property(kSoundId) = -1;
    const EntityRef self(Self());
    const ScriptText streaming = PropertyOf(self, kStreamingSoundProperty).Get();
    // The flag has to be set before the name is emptied at the end of this handler, because
    // afterwards the slot no longer shows that it had a streaming sound.
    if (streaming.CStr() && streaming.CStr()[0]) Property(kStreaming) = true;
    HANDLER_CALL(kGetChildSounds);
    if (Property(kStreaming).Get()) PropertyOf(self, kStreamingSoundProperty) = ScriptText("");
  }
  void OnInitializeExternal() {
    // A group set by the designer is kept. Without a sound controller and without a group of its
    // own the definition registers nowhere.
    if (!Property(kSoundgroup).Get().Get() && SoundController().Get()) {
      EntityRef group;
      HANDLER_ASK(group, SoundController(), soundctrl::kGetDefaultGroup);
      Property(kSoundgroup) = group;
    }
    if (!Property(kSoundgroup).Get().Get()) return;
    HANDLER_SEND(Property(kSoundgroup).Get(), soundgrp::kAddSound, EntityRef(Self()));
  }
  void OnDeinitialize() {
    // The counterpart of kAddSound above, sent to whatever group the property holds now; changing
    // the group in between would leave the old one with its entry.
    if (Property(kSoundgroup).Get().Get()) HANDLER_SEND(Property(kSoundgroup).Get(), soundgrp::kRemoveSound, EntityRef(Self()));
  }
  // Rebuilds this list first and then sends the same message to the children, so the lists of a
  // whole tree of definitions are renewed from the top down.
  void OnHierarcalGetChildSounds() {
    HANDLER_CALL(kGetChildSounds);
    for (EntityRef child = PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get())
      HANDLER_SEND(child, kHierarcalGetChildSounds);
  }

  // --- The central play.
  void OnPlayAll(EntityRef eGroup, EntityRef eController, EntityRef ePivot, Vector vPos, float nVolume, float nFadeTime,
                 float nDelay, SoundDefInstance soundDefInst, bool tSpeak) {
    // Decides who sounds: all children, one chosen child, or the definition itself. The same
    // soundDefInst is passed down, so voices started by children also reach the caller that made
    // it.
    const int32_t method = Property(kSelectionMethod).Get();
    const EntityRef self(Self());
    if (method == kSelectionMethodAll) {
      for (int32_t i = 0; i < Property(kChildList).Size(); ++i) {
        const EntityRef child = Property(kChildList)[i].Get();
        // The list holds the definition itself as its first entry; sending kPlayAll to it would
        // call this handler without end.
        if (!child.Get() || child.Get() == self.Get()) continue;
        HANDLER_SEND(child, kPlayAll, eGroup, eController, ePivot, vPos, nVolume, nFadeTime, nDelay, soundDefInst, tSpeak);
      }
      // With this method the definition starts no voice of its own. For speech, Active is entered
      // by those children that play themselves.
      return;
    }
    if (method != kSelectionMethodSelf) {
      EntityRef chosen;
      HANDLER_CALL_FOR(chosen, kChooseChild);
      // No choice, or the choice of the definition itself, falls through to its own play below.
      if (chosen.Get() && chosen.Get() != self.Get()) {
        // Sent before the play, so the child's cool-down counts from the start of its sound and
        // not from the end.
        HANDLER_SEND(chosen, kQuarantine);
        HANDLER_SEND(chosen, kPlayAll, eGroup, eController, ePivot, vPos, nVolume, nFadeTime, nDelay, soundDefInst, tSpeak);
        return;
      }
    }
    HANDLER_CALL(kPlayFn, eGroup, eController, ePivot, vPos, nVolume, nFadeTime, nDelay, soundDefInst);
    if (!tSpeak) return;
    // Stored before the state is entered, because Active stops watching as soon as it reads -1.
    Property(kSoundId) = FirstVoice(soundDefInst);
    HANDLER_ENTER_STATE(Active, EntityRef());
  }
  // Turns an empty list, where nothing was started, into -1. Of several voices only the first is
  // remembered, so later questions and stops concern that one.
  static int32_t FirstVoice(const SoundDefInstance& inst) {
    return inst.iSoundIdList().Size() > 0 ? inst.iSoundIdList()[0].Get() : -1;
  }

  // --- The play messages: each on its own fresh instance. A speech play of
  // the definition itself enters `Active` inside the call; the answer is
  // still given, so the send is not cut short by that pending change.
  template <typename Inst>
  int32_t PlayThrough(Inst& inst, const EntityRef& controller, const EntityRef& pivot, const Vector& pos,
                      float volume, float fade, float delay, bool speak) {
    // Made anew for each play, so handles of an earlier play are not in the list when the first
    // voice is read.
    ScriptFunctionLocal<SoundDefInstance> fresh;
    inst = fresh.Get();
    // The message goes to the definition itself and is handled before the next line runs, which is
    // why the handles can be read there.
    Send(Self(), kPlayAll, Property(kSoundgroup).Get(), controller, pivot, pos, volume, fade, delay, inst.Get(), speak);
    // Set on the definition that was asked even when a child sounded. If the child started voice
    // 57, OnIsPlaying and OnStop here work on 57.
    Property(kSoundId) = FirstVoice(inst.Get());
    return Property(kSoundId).Get();
  }
  float Delay() {
    float delay = 0.0f;
    CallFor(delay, kGetDelay);
    return delay;
  }
  void OnPlay(ScriptReply<int32_t> out) {
    // Without controller and pivot, Play takes its last path and places the sound at the origin.
    out = PlayThrough(playinst, EntityRef(), EntityRef(), Vector(0.0f, 0.0f, 0.0f), 1.0f, 0.0f, Delay(), false);
  }
  void OnPlayFade(ScriptReply<int32_t> out, float nFadeTime) {
    out = PlayThrough(playfadeinst, EntityRef(), EntityRef(), Vector(0.0f, 0.0f, 0.0f), 1.0f, nFadeTime, Delay(), false);
  }
  void OnPlayPosVolume(ScriptReply<int32_t> out, Vector vPos, float vVol) {
    out = PlayThrough(playposvolumeinst, EntityRef(), EntityRef(), vPos, vVol, 0.0f, Delay(), false);
  }
  void OnPlayPos(ScriptReply<int32_t> out, Vector vPos) {
    out = PlayThrough(playposinst, EntityRef(), EntityRef(), vPos, 1.0f, 0.0f, Delay(), false);
  }
  void OnPlayPivot(ScriptReply<int32_t> out, EntityRef ePivot) {
    out = PlayThrough(playpivotinst, EntityRef(), ePivot, Vector(0.0f, 0.0f, 0.0f), 1.0f, 0.0f, Delay(), false);
  }
  void OnPlaySpeak(ScriptReply<int32_t> out, EntityRef ePivot) {
    // The final true marks speech: the definition that really plays goes into Active, where its
    // subtitle is shown.
    out = PlayThrough(playspeakinst, EntityRef(), ePivot, Vector(0.0f, 0.0f, 0.0f), 1.0f, 0.0f, Delay(), true);
  }
  void OnPlayController(ScriptReply<int32_t> out, EntityRef eController) {
    // The delay is 0 because Play does not pass one on when it has a controller.
    out = PlayThrough(playcontrollerinst, eController, EntityRef(), Vector(0.0f, 0.0f, 0.0f), 1.0f, 0.0f, 0.0f, false);
  }

  // --- Asked by others.
  void OnIsPlaying(ScriptReply<bool> out) {
    out = false;
    if (Property(kStreaming).Get()) return;
    out = VoicePlays(*this, Property(kSoundId).Get());
  }
  void OnIsQuarantined(ScriptReply<bool> out) { out = false; }
  void OnIsSoundRunning(ScriptReply<bool> out) { out = false; }
  // Root's false means that no watch is running, which tells OnPlayActivator to start one.
  void OnAddCallback(ScriptReply<bool> out, EntityRef) { out = false; }

  // --- Played by a trigger or a cross-fade.
  void OnPlayActivator(ScriptReply<int32_t> out, EntityRef eActivator, bool tAttachToActivator, int32_t, float nFade,
                       EntityRef eCallback) {
    // Stays at the origin when there is no activator or when it has no "worldpos" property;
    // reading the property without the question could fail on such a node.
    Vector position(0.0f, 0.0f, 0.0f);
    if (eActivator.Get()) {
      bool placed = false;
      HANDLER_ASK(placed, eActivator, kHasPropertyMessage, ScriptText("worldpos"));
      if (placed) position = PropertyOf(eActivator, kWorldPosProperty).Get();
    }
    // The answer for the early returns below: a streaming sound, or a fade without a controller.
    out = -1;
    if (Property(kStreaming).Get()) return;
    bool playing = false;
    HANDLER_ASK(playing, Self(), kIsPlaying);
    // A sound that is still running is not started again; the caller gets the id of the running
    // voice.
    if (playing) {
      out = Property(kSoundId).Get();
      // The running sound reports its end to this caller too.
      bool taken = false;
      HANDLER_ASK(taken, Self(), kAddCallback, eCallback);
      // Reached when the voice was started by a plain play, which nobody watches: the watch begins
      // now, for this caller.
      if (!taken && eCallback.Get()) HANDLER_ENTER_STATE(Active, eCallback);
      return;
    }
    int32_t voice = -1;
    if (nFade > 0.0f) {
      if (!Property(kSoundCtrl).Get().Get() && SoundController().Get()) {
        EntityRef borrowed;
        HANDLER_ASK(borrowed, SoundController(), soundctrl::kRequestSoundCtrl);
        Property(kSoundCtrl) = borrowed;
      }
      const EntityRef ctrl = Property(kSoundCtrl).Get();
      if (!ctrl.Get()) return;
      PropertyOf(ctrl, kSoundPositionProperty) = position;
      // Cleared first, because a pooled controller may still carry the pivot of its previous use.
      PropertyOf(ctrl, kSoundPivotNodeProperty) = EntityRef();
      if (tAttachToActivator) PropertyOf(ctrl, kSoundPivotNodeProperty) = eActivator;
      PropertyOf(ctrl, kStopVoiceOnUnbindProperty) = true;
      // The volume is put near zero and the ramp to 1 begun before the play, so the voice does not
      // sound at full volume for a moment.
      PropertyOf(ctrl, kSoundVolumeProperty) = kFadeInStartVolume;
      RampVolume(*this, ctrl, 1.0f, nFade);
      HANDLER_ASK(voice, Self(), kPlayController, ctrl);
    } else if (tAttachToActivator) {
      HANDLER_ASK(voice, Self(), kPlayPivot, eActivator);
    } else {
      HANDLER_ASK(voice, Self(), kPlayPos, position);
    }
    Property(kSoundId) = voice;
    out = voice;
    // Comes last, after the id and the answer are set. Active is entered even with -1, and then
    // goes straight on to the cool-down and the callback.
    HANDLER_ENTER_STATE(Active, eCallback);
  }

  // --- Stops and cool-downs.
  void OnStop(float nFade) {
    if (Property(kStreaming).Get()) return;
    if (nFade > 0.0f) {
      // A controller already held, for instance from a fade-in, controls the voice and only needs
      // a new ramp. Otherwise one is borrowed and bound to the running voice first, since the ramp
      // acts through the controller.
      if (!Property(kSoundCtrl).Get().Get()) {
        EntityRef borrowed;
        if (SoundController().Get()) HANDLER_ASK(borrowed, SoundController(), soundctrl::kRequestSoundCtrl);
        if (!borrowed.Get()) return;
        Property(kSoundCtrl) = borrowed;
        bool isController = false;
        HANDLER_ASK(isController, borrowed, kIsOfTypeMessage, ScriptText("SoundController"));
        if (isController) HANDLER_SEND(borrowed, kBindToVoiceMessage, Property(kSoundId).Get());
      }
      // Only starts the ramp and returns; the voice is still heard for nFade seconds. In Active,
      // ReleaseFinishedController gives the controller back once the voice is silent.
      RampVolume(*this, Property(kSoundCtrl).Get(), 0.0f, nFade);
      return;
    }
    const EntityRef ctrl = SoundController();
    // Without a fade the voice is stopped directly in the sound system, by its id.
    if (scriptcast::CastToSoundSystemNode(ctrl.Get())) HANDLER_SEND(ctrl, kSoundSystemStopMessage, Property(kSoundId).Get());
  }
  void OnQuarantine() {
    if (!(Property(kQuarantineTimeMin).Get() > 0.0f)) return;
    // Has to come before the state is entered, because Quarantined counts down the time drawn
    // here.
    DrawQuarantineTime(*this);
    HANDLER_ENTER_STATE(Quarantined);
  }

  // --- Editor and developer tools.
  void OnButtonTestPlayPos() {
    // Children may have been added or moved in the editor since the lists were built, so they are
    // renewed before the test.
    HANDLER_SEND(Self(), kHierarcalGetChildSounds);
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    const EntityRef camera = scene.Get() ? PropertyOf(scene, kEditorCameraProperty).Get() : EntityRef();
    Vector position(0.0f, 0.0f, 0.0f);
    if (camera.Get()) {
      bool placed = false;
      HANDLER_ASK(placed, camera, kHasPropertyMessage, ScriptText("worldpos"));
      if (placed) position = PropertyOf(camera, kWorldPosProperty).Get();
    }
    int32_t voice = -1;
    HANDLER_ASK(voice, Self(), kPlayPos, position);
    Property(kSoundId) = voice;
  }
  void OnButtonTestPlayEntity() {
    HANDLER_SEND(Self(), kHierarcalGetChildSounds);
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    const EntityRef camera = scene.Get() ? PropertyOf(scene, kEditorCameraProperty).Get() : EntityRef();
    int32_t voice = -1;
    // The camera is the pivot here, not just a start position. Without a camera, Play falls back
    // to the position, which is the origin.
    HANDLER_ASK(voice, Self(), kPlayPivot, camera);
    Property(kSoundId) = voice;
  }
  void OnButtonTestStop() {
    const EntityRef ctrl = SoundController();
    if (scriptcast::CastToSoundSystemNode(ctrl.Get())) HANDLER_SEND(ctrl, kSoundSystemStopMessage, Property(kSoundId).Get());
  }
  void OnLocalizationPlay() {
    // Makes sure that this very definition is heard and not one of its children. The method is not
    // set back afterwards.
    Property(kSelectionMethod) = kSelectionMethodSelf;
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    EntityRef camera;
    if (scene.Get()) HANDLER_ASK(camera, scene, kGetCurrentCamera);
    int32_t voice = -1;
    HANDLER_ASK(voice, Self(), kPlaySpeak, camera);
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    // Keeps the bounds in order by raising the maximum: a minimum of 3 with a maximum of 1 becomes
    // 3 and 3.
    if (Property(kMinDelay).Get() > Property(kMaxDelay).Get()) Property(kMaxDelay) = Property(kMinDelay).Get();
    const bool childless = !PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get().Get();
    for (int32_t i = 0; i < list.Size(); ++i) {
      if (!(list[i]->propertyname().Get() == ScriptText("_iselectionmethod"))) continue;
      list[i]->enabled() = true;
      if (!childless) continue;
      // Without children there is nothing to choose from, so the method is fixed and its field
      // greyed out. With children the field is enabled again and the method left as it is.
      Property(kSelectionMethod) = kSelectionMethodSelf;
      list[i]->enabled() = false;
    }
  }
};

}  // namespace sounddef

Script* RegisterSoundDefScript(int moduleIndex) {
  using namespace sounddef;
  const int kPrivate = kAccessPrivate;
  // Several messages are listed for Root and again for a state; the state's handler answers while
  // that state is active. kLocalizationStop shares the handler of the test stop button.
  return RegisterScriptModule<SoundDef>(
      ScriptModuleHeader("SoundDef", moduleIndex).Base("SoundSlot"),
      {
          RootBlock<Root>(),                                                         // 0
          StateBlock<Active>("Active", kPrivate),                                    // 1
          StateBlock<Quarantined>("Quarantined", kPrivate),                          // 2
          On<&Root::OnPlayAll>(kPlayAll),                                            // 3
          On<&Root::OnPlay>(kPlay),                                                  // 4
          On<&Root::OnPlayFade>(kPlayFade),                                          // 5
          On<&Root::OnPlayPosVolume>(kPlayPosVolume),                                // 6
          On<&Root::OnPlayPos>(kPlayPos),                                            // 7
          On<&Root::OnPlayPivot>(kPlayPivot),                                        // 8
          On<&Root::OnPlaySpeak>(kPlaySpeak),                                        // 9
          On<&Root::OnPlayController>(kPlayController),                              // 10
          On<&Root::OnIsPlaying>(kIsPlaying),                                        // 11
          On<&Root::OnPlayActivator>(kPlayActivator),                                // 12
          On<&Root::OnStop>(kStop),                                                  // 13
          On<&Root::OnQuarantine>(kQuarantine),                                      // 14
          On<&Root::OnIsQuarantined>(kIsQuarantined),                                // 15
          On<&Root::OnIsSoundRunning>(kIsSoundRunning),                              // 16
          On<&Root::OnAddCallback>(kAddCallback),                                    // 17
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                     // 18
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),               // 19
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                           // 20
          On<&Root::OnHierarcalGetChildSounds>(kHierarcalGetChildSounds),            // 21
          On<&Root::OnButtonTestPlayPos>(kButtonTestPlayPos),                        // 22
          On<&Root::OnButtonTestPlayEntity>(kButtonTestPlayEntity),                  // 23
          On<&Root::OnButtonTestStop>(kButtonTestStop),                              // 24
          On<&Root::OnButtonTestStop>(kLocalizationStop),                            // 25
          On<&Root::OnLocalizationPlay>(kLocalizationPlay),                          // 26
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),     // 27
          On<&Active::OnIsSoundRunning>(kIsSoundRunning),                            // 28
          On<&Active::OnCancelCallback>(kCancelCallback),                            // 29
          On<&Active::OnQuarantine>(kQuarantine),                                    // 30
          On<&Active::OnIsQuarantined>(kIsQuarantined),                              // 31
          On<&Active::OnAddCallback>(kAddCallback),                                  // 32
          On<&Quarantined::OnIsQuarantined>(kIsQuarantined),                         // 33
          Function(kPlayFn, kPrivate),                                               // 34
          Function(kChooseChild, kPrivate),                                          // 35
          Function(kGetDelay, kPrivate),                                             // 36
          Function(kGetChildSounds, kPrivate),                                       // 37
      },
      {{"SELECTION_METHODS", "SELECTION_METHOD___RANDOM", kSelectionMethodRandom},
       {"SELECTION_METHODS", "SELECTION_METHOD___SEMI_RANDOM", kSelectionMethodSemiRandom},
       {"SELECTION_METHODS", "SELECTION_METHOD___CYCLIC", kSelectionMethodCyclic},
       {"SELECTION_METHODS", "SELECTION_METHOD___SELF", kSelectionMethodSelf},
       {"SELECTION_METHODS", "SELECTION_METHOD___ALL", kSelectionMethodAll}});
}
