// EffectCtrl: the table from effect id to effect, fires and starts by
// entity or id, stops of what a start recorded, and the delayed sound
// effects it polls every frame.
#include "game/audio/effectsound_qrx.h"
#include "game/audio/sounddef_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/effects/effectbase_qrx.h"
#include "game/effects/effectslib_qrx.h"
#include "game/libraries/listlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace effectctrl {

// Keeps effects in a list indexed by effect id and passes fires and starts on to them, whether the
// caller names the effect by entity or by id. A start sends a fresh EffectInstance through the
// effect and answers with it; the caller hands it back for a stop. Delayed sounds take a separate
// path: a request appends an entry to the sound list, and StateActive walks that list each frame
// to count down, play and remove entries. Other code finds the controller through its EffectsLib
// entry, so it has to be published before Published can answer.
const EffectCtrl::Property<ScriptList<SoundInstance>> kSoundInstances{"_eSoundInstanceList:list(soundinstance)", nullptr,
                                                                      nullptr, 0};
const EffectCtrl::Property<ScriptList<EntityRef>> kEffects{"_eEffectsList:list(entity)", nullptr, nullptr, 0};
const EffectCtrl::Property<int32_t> kUniqueId{"_iUniqueId:integer", "0", nullptr, 0};

EntityRef Published() { return effectslib::Entry(effectslib::kEffectCtrl); }

namespace {

// Play replaces this with the handle it got, where 0 means that nothing was played. The two values
// must stay distinct, or a failed play would be taken for a waiting entry and tried again.
const int32_t kWaiting = -1;

struct Functions : EffectCtrl::Functions<Functions> {
  // Answers null for an id outside the list as well as for a slot that was cleared. With 5
  // entries, ids 0 to 4 are looked up, while -1 and 5 give null.
  void GetEffectById(ScriptReply<EntityRef> out, int32_t iEffectId) {
    const ScriptList<EntityRef> effects = Property(kEffects).Get();
    out = iEffectId >= 0 && iEffectId < effects.Size() ? effects[iEffectId].Get() : EntityRef();
  }
  // iEffectId is the number drawn from kUniqueId, not an index into kEffects. The new last entry
  // is filled in place and nothing is assigned back to the property, so this relies on the list
  // and its entries referring to the stored data.
  void StartSoundEffect(int32_t iEffectId, EntityRef eEffectSound, Vector vPos, EntityRef ePivotNode, float nDelay) {
    ScriptList<SoundInstance> sounds = Property(kSoundInstances).Get();
    sounds.Resize(sounds.Size() + 1);
    SoundInstance entry = sounds[sounds.Size() - 1].Get();
    entry.iEffectId() = iEffectId;
    entry.vPos() = vPos;
    entry.ePivotNode() = ePivotNode;
    entry.eEffectSound() = eEffectSound;
    entry.nCountDown() = nDelay;
    // Even a delay of 0 starts nothing here; the next UpdateSoundInstances pass does.
    entry.iSoundId() = kWaiting;
  }
  // One pass over the delayed sounds: a waiting one counts down and starts
  // once its delay has run out; a started one that no longer plays leaves.
  void UpdateSoundInstances() {
    const float dt = BuiltinValueOf(kTimePassedValue);
    int32_t i = 0;
    // The size is read again on each round because the body erases entries.
    while (i < Property(kSoundInstances).Get().Size()) {
      SoundInstance entry = Property(kSoundInstances).Get()[i].Get();
      if (entry.iSoundId().Get() == kWaiting) {
        entry.nCountDown() = entry.nCountDown().Get() - dt;
        // A countdown of exactly 0 still waits. With a delay of 0.5 and frames of 0.25 it goes
        // 0.25, 0, -0.25, so the sound starts on the third pass.
        if (entry.nCountDown().Get() >= 0.0f) {
          ++i;
          continue;
        }
        // After a play, i stays where it is, so the same entry goes straight to the playing check
        // below in this pass. A pending transfer ends the whole pass instead.
        if (!Play(i)) return;
        continue;
      }
      // Stays false when there is no sound controller, so started entries are then removed rather
      // than kept forever.
      bool playing = false;
      const EntityRef sounds = soundlib::SoundCtrlEntity();
      if (sounds.Get()) HANDLER_ASK(playing, sounds, kSoundSystemIsPlayingMessage, entry.iSoundId().Get());
      if (playing) {
        ++i;
      } else {
        // Erasing moves the next entry down to i, so i must not advance or that entry would be
        // skipped for this frame.
        Property(kSoundInstances).Get().Erase(i);
      }
    }
  }
  // Starts entry i on the effect's sound definition; false when the play
  // left a transfer pending.
  bool Play(int32_t i) {
    SoundInstance entry = Property(kSoundInstances).Get()[i].Get();
    const EntityRef effect = entry.eEffectSound().Get();
    const EntityRef def = effect.Get() ? PropertyOf(effect, effectsound::kSounddef).Get() : EntityRef();
    // Remains 0 when the effect or its sound definition is null. Storing 0 takes the entry out of
    // the waiting state, so it is not retried.
    int32_t handle = 0;
    // A pivot node takes precedence over the stored position, which is used when the pivot is
    // null.
    if (def.Get() && entry.ePivotNode().Get().Get()) {
      Ask(handle, def, sounddef::kPlayPivot, entry.ePivotNode().Get());
    } else if (def.Get()) {
      Ask(handle, def, sounddef::kPlayPos, entry.vPos().Get());
    }
    // Must come before the handle is stored: with a transfer pending, the entry keeps kWaiting.
    if (Abandoned()) return false;
    Property(kSoundInstances).Get()[i]->iSoundId() = handle;
    return true;
  }
};
constexpr ScriptFunctionRef<&Functions::GetEffectById> kGetEffectById{"GetEffectById(iEffectId:integer):entity"};
constexpr ScriptFunctionRef<&Functions::StartSoundEffect> kStartSoundEffectFn{
    "StartSoundEffect(iEffectId:integer,eEffectSound:entity,vPos:vector,ePivotNode:entity,nDelay:number)"};
constexpr ScriptFunctionRef<&Functions::UpdateSoundInstances> kUpdateSoundInstances{"UpdateSoundInstances"};

}  // namespace

struct Root : EffectCtrl::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Runs on construction and again on initialization, so a library entity that did not exist the
  // first time is still reached the second time. It overwrites the entry, so the last controller
  // to publish is the one found.
  void Publish() {
    if (Entity* library = EffectsLib::GetLibraryEntity()) PropertyOf(library, effectslib::kEffectCtrl) = EntityRef(Self());
  }
  void OnScriptConstruct() { Publish(); }
  void OnInitializeLocal();
  void OnRegisterEvent(int32_t iEffectId, EntityRef eEvent) {
    if (iEffectId < 0) return;
    bool registered = false;
    HANDLER_CALL_FOR(registered, listlib::kEntityListRegisterEntity, Property(kEffects).Get(), iEffectId, eEvent);
  }
  // Clears the slot rather than erasing it, because an effect's index is its id. Clearing id 1 of
  // 4 leaves ids 2 and 3 valid; erasing would shift them.
  void OnUnregisterEvent(int32_t iEffectId) {
    if (iEffectId >= 0 && iEffectId < Property(kEffects).Get().Size()) Property(kEffects).Get()[iEffectId] = EntityRef();
  }
  void OnFireEffect(EntityRef eEffect, EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth) {
    if (eEffect.Get()) HANDLER_SEND(eEffect, effectbase::kFireEffect, eCharRoot, vPos, qOrient, eNode, nWeigth);
  }
  void OnFireEffectById(int32_t iEffectId, EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth) {
    EntityRef effect;
    HANDLER_CALL_FOR(effect, kGetEffectById, iEffectId);
    if (effect.Get()) HANDLER_SEND(effect, effectbase::kFireEffect, eCharRoot, vPos, qOrient, eNode, nWeigth);
  }
  // The reply is set after the send, once the effect has had its chance to add to the record. A
  // null effect yields a record with no entries, for which OnStopEffect does nothing.
  void OnStartEffect(ScriptReply<EffectInstance> out, EntityRef eEffect, EntityRef eCharRoot, Vector vPos, Quat qOrient,
                     EntityRef eNode, float nWeigth) {
    ScriptFunctionLocal<EffectInstance> instance;
    if (eEffect.Get()) HANDLER_SEND(eEffect, effectbase::kStartEffect, eCharRoot, vPos, qOrient, eNode, nWeigth, instance.Get());
    out = instance.Get();
  }
  void OnStartEffectById(ScriptReply<EffectInstance> out, int32_t iEffectId, EntityRef eCharRoot, Vector vPos,
                         Quat qOrient, EntityRef eNode, float nWeigth) {
    EntityRef effect;
    HANDLER_CALL_FOR(effect, kGetEffectById, iEffectId);
    ScriptFunctionLocal<EffectInstance> instance;
    if (effect.Get()) HANDLER_SEND(effect, effectbase::kStartEffect, eCharRoot, vPos, qOrient, eNode, nWeigth, instance.Get());
    out = instance.Get();
  }
  // Walks the effect list and reads the id list at the same index, so whoever adds to one list
  // must add to the other.
  void OnStopEffect(EffectInstance effectInstance) {
    for (int32_t i = 0; i < effectInstance.eEffectList().Get().Size(); ++i) {
      const EntityRef effect = effectInstance.eEffectList().Get()[i].Get();
      const int32_t id = effectInstance.iEffectInstanceIdList().Get()[i].Get();
      if (effect.Get()) HANDLER_SEND(effect, effectbase::kStopEffect, id);
    }
  }
  // Counts up before reading, so from the initial 0 the first id is 1. The answer is this request
  // number, not the sound handle that Play stores later.
  void OnStartSoundEffect(ScriptReply<int32_t> out, EntityRef eEffectSound, Vector vPos, EntityRef ePivotNode, float nDelay) {
    Property(kUniqueId) = Property(kUniqueId).Get() + 1;
    const int32_t id = Property(kUniqueId).Get();
    HANDLER_CALL(kStartSoundEffectFn, id, eEffectSound, vPos, ePivotNode, nDelay);
    out = id;
  }
};

struct StateActive : EffectCtrl::Block<StateActive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_CALL(kUpdateSoundInstances);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

// Defined after StateActive because it names that type. Entering the state is what starts the
// per-frame sound pass.
void Root::OnInitializeLocal() {
  Publish();
  HANDLER_ENTER_STATE(StateActive);
}

}  // namespace effectctrl

// The three functions are registered as private; requests from other scripts come in through the
// messages.
Script* RegisterEffectCtrlScript(int moduleIndex) {
  using namespace effectctrl;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<EffectCtrl>(ScriptModuleHeader("EffectCtrl", moduleIndex).Base("Node"),
                                          {
                                              RootBlock<Root>(),
                                              On<&Root::OnRegisterEvent>(kRegisterEvent),
                                              On<&Root::OnUnregisterEvent>(kUnregisterEvent),
                                              On<&Root::OnFireEffect>(kFireEffect),
                                              On<&Root::OnFireEffectById>(kFireEffectById),
                                              On<&Root::OnStartEffect>(kStartEffect),
                                              On<&Root::OnStartEffectById>(kStartEffectById),
                                              On<&Root::OnStopEffect>(kStopEffect),
                                              On<&Root::OnStartSoundEffect>(kStartSoundEffect),
                                              On<&Root::OnScriptConstruct>(kScriptConstructMessage),
                                              On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                              StateBlock<StateActive>("StateActive"),
                                              Function(kGetEffectById, kPrivate),
                                              Function(kStartSoundEffectFn, kPrivate),
                                              Function(kUpdateSoundInstances, kPrivate),
                                          });
}
