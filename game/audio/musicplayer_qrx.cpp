// MusicPlayer (module 304): the script on the music's SoundStreamPlayer. An
// allocation starts every track of the set-up's stream at volume 0 (square-
// root curve), each under a SoundController of its own, in the sound
// controller's music group (or menu music group). Track switches, group
// changes and one-off sounds apply at once, or wait for a cue point of the
// stream, whose names the first track's controller sends as
// "cue_point_event(string)". Generated nodes are deleted by the player's own
// loop (StateMain), never inside a handler that may still use them.
#include "game/audio/music_qrx.h"
#include "game/audio/soundctrl_qrx.h"
#include "game/audio/soundlib_qrx.h"

namespace musicplayer {

using M = MusicPlayer;

// Entry i belongs to track i of the stream. An entry may be null when its controller could not be
// created; it is kept so that the later indices still fit their tracks.
const M::Property<ScriptList<EntityRef>> kCtrlList{"m_eCtrlList:list(entity)", nullptr, nullptr, 3};                   // 0
// Runs parallel to m_eCtrlList: StartTracks adds one entry to both per track and CleanUp empties
// both. An id of kCueNow marks a track with no change waiting.
const M::Property<ScriptList<CueChange>> kCueChangeList{"m_lCueChangeList:list(cuechange)", nullptr, nullptr, 3};       // 1
// One-off sounds waiting for a cue. A slot is in here at most once, because OnPlayOneOffSound
// drops a repeat.
const M::Property<ScriptList<CuedStaticSlot>> kCuedStaticSlotList{"m_lCuedStaticSlotList:list(cuedstaticslot)", nullptr,
                                                                  nullptr, 3};                                         // 2
const M::Property<ScriptList<CuedGroup>> kCuedGroupList{"m_lCuedGroupList:list(cuedgroup)", nullptr, nullptr, 3};       // 3
const M::Property<EntityRef> kCurrentStaticSoundTrigger{"m_eCurrentStaticSoundTrigger:entity", nullptr, nullptr, 3};  // 4
const M::Property<EntityRef> kCurrentGroupTrigger{"m_eCurrentGroupTrigger:entity", nullptr, nullptr, 3};              // 5
const M::Property<EntityRef> kTestPlaySoundGroup{"m_eTestPlaySoundGroup:entity", nullptr,
                                                 "control=entityref|caption=TestPlay SoundGroup", 3};                   // 6
const M::Property<EntityRef> kMusicSetup{"_eMusicSetup:entity", nullptr, nullptr, 0};                                 // 7
// CleanUp and OnDeallocate add to this queue and CleanUpHandler empties it. Null entries are
// allowed.
const M::Property<ScriptList<EntityRef>> kDeleteList{"_eDeleteList:list(entity)", nullptr, nullptr, 0};               // 8
// A single group, namely the first child of the node the sound controller names, chosen anew by
// OnAllocate for each set-up.
const M::Property<EntityRef> kSoundGroup{"_eSoundGroup:entity", nullptr, nullptr, 0};                                 // 9
const M::Property<EntityRef> kOneOffSoundStreamPlayer{"_eOneOffSoundStreamPlayer:entity", nullptr, nullptr, 0};       // 10
const M::Property<EntityRef> kOneOffSoundController{"_eOneOffSoundController:entity", nullptr, nullptr, 0};           // 11

namespace {

// StartTracks looks the message up by this text at run time, so a misspelling here would not be
// caught by the compiler.
const char* const kCuePointEventSignature = "cue_point_event(string)";

// The id is either the wildcard or the CRC of one cue name, so the names themselves are never
// compared.
bool CueMatches(int32_t id, int32_t crc) { return id == music::kCueAny || id == crc; }

struct Functions : M::Functions<Functions> {
  // Only moves the controllers to the delete queue, where they live on until CleanUpHandler runs.
  // The waiting orders go at the same time, so that none meant for the old stream can fire on a
  // cue of the next one.
  void CleanUp() {
    for (int32_t i = 0; i < Property(kCtrlList).Size(); ++i) Property(kDeleteList).PushBack(Property(kCtrlList)[i].Get());
    Property(kCtrlList).Clear();
    Property(kCueChangeList).Clear();
    Property(kCuedStaticSlotList).Clear();
    Property(kCuedGroupList).Clear();
  }
  // Deletes the queued nodes, the last first.
  void CleanUpHandler() {
    // The size is read again on each pass and the entry is erased before its node is deleted, so
    // the queue no longer refers to a node while the delete call runs.
    while (Property(kDeleteList).Size() > 0) {
      const int32_t last = Property(kDeleteList).Size() - 1;
      const EntityRef node = Property(kDeleteList)[last].Get();
      Property(kDeleteList).Erase(last);
      // Nulls do get in here: StartTracks lists a controller even if its creation failed, and
      // CleanUp passes it on.
      if (node.Get()) HANDLER_CALL(kDeleteNodeBuiltin, node);
    }
  }
  void PlayOneOffSoundInternal(EntityRef slot);
  void FindGeneratedNodesFolder(ScriptReply<EntityRef> out) { out = music::GeneratedNodesFolder(*this); }
  // The group the music plays in: the sound controller's choice, else the
  // editor's test group.
  EntityRef PlayGroup() {
    // The test group counts only when there is no sound controller at all. A controller without a
    // usable group gives null, not the test group.
    return soundlib::SoundCtrlEntity().Get() ? Property(kSoundGroup).Get() : Property(kTestPlaySoundGroup).Get();
  }
};
constexpr ScriptFunctionRef<&Functions::CleanUp> kCleanUpFn{"CleanUp()"};
constexpr ScriptFunctionRef<&Functions::CleanUpHandler> kCleanUpHandler{"CleanUpHandler()"};
constexpr ScriptFunctionRef<&Functions::PlayOneOffSoundInternal> kPlayOneOffSoundInternal{
    "PlayOneOffSoundInternal(slot:entity)"};
constexpr ScriptFunctionRef<&Functions::FindGeneratedNodesFolder> kFindGeneratedNodesFolder{
    "FindGeneratedNodesFolder():entity"};

// A static sound plays in the group; a streaming one replaces the one-off
// stream before it.
void Functions::PlayOneOffSoundInternal(EntityRef slot) {
  if (!slot.Get()) return;
  const EntityRef group = PlayGroup();
  // The static sound takes precedence: a slot with both kinds plays only this one and leaves the
  // one-off stream as it is.
  if (!PropertyOf(slot, music::kSoundProperty).Get().IsEmpty()) {
    int32_t voice = 0;
    // The voice number is dropped, so a static one-off cannot be stopped or faded through this
    // script afterwards.
    HANDLER_ASK(voice, slot, kPlayInGroupMessage, group);
    return;
  }
  if (PropertyOf(slot, kStreamingSoundProperty).Get().IsEmpty()) return;
  const EntityRef player = Property(kOneOffSoundStreamPlayer).Get();
  // The one-off player exists only between a successful OnAllocate and OnDeallocate. Outside that
  // time a streaming one-off is dropped, while a static one above still plays.
  if (!player.Get()) return;
  // The player is released before it is given the new slot, which cuts off a one-off stream that
  // is still running.
  HANDLER_SEND(player, music::kStreamDeallocateMessage);
  bool allocated = false;
  HANDLER_ASK(allocated, player, kAllocateStreamMessage, slot);
  // The last argument is the track index, as in StartTracks, so only track 0 of the slot is heard.
  if (allocated) HANDLER_SEND(player, kPlayStreamTrackMessage, group, Property(kOneOffSoundController).Get(), 0);
}

}  // namespace

struct Root : M::Block<Root> {
  // Loop counter of StartTracks, OnChangeGroup, OnPlayOneOffSound and ApplyCue. Do not let one of
  // these loops call another of these methods without giving it a counter of its own.
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(ScriptText, sname);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal();
  // Goes through the kDeallocate message and so ends in OnDeallocate, the same path as a release
  // asked for from outside.
  void OnDeinitialize() { HANDLER_SEND(Self(), kDeallocate); }
  void OnGetCurrentSetup(ScriptReply<EntityRef> out) { out = Property(kMusicSetup).Get(); }
  void OnAllocate(EntityRef eMusicSetup);
  void OnDeallocate();
  void OnTrackSwitch(int32_t track_index, float volume, float fade_time, int32_t cue_id);
  void OnChangeGroup(EntityRef group, float volume, float fade_time, int32_t cue_id);
  void OnPlayOneOffSound(EntityRef slot, int32_t cue_id);
  void OnCuePointEvent(ScriptText s);
  // Queues the controllers and deletes them in the same call, without waiting for the next pass of
  // StateMain.
  void OnCleanUp() {
    HANDLER_CALL(kCleanUpFn);
    HANDLER_CALL(kCleanUpHandler);
  }
  void OnStopModeUpdate() { HANDLER_CALL(kCleanUpHandler); }

  // The player's own stream: a movie player's de-allocation, else the
  // stream player's.
  void ReleaseStream() {
    // Stays false unless the reply sets it, so the stream player's message is the default.
    bool movie = false;
    HANDLER_ASK(movie, Self(), kIsOfTypeMessage, ScriptText("MoviePlayer"));
    if (movie) HANDLER_SEND(Self(), kDeAllocateMessage);
    else HANDLER_SEND(Self(), music::kStreamDeallocateMessage);
  }
  void StartTracks(const EntityRef& slot, const EntityRef& folder);
  void ApplyCue(int32_t crc);
};

// Entered from OnInitializeLocal. One pass per frame empties the delete queue, so a node queued by
// a handler is deleted here on a later pass, once that handler is done with it.
struct StateMain : M::Block<StateMain> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_CALL(kCleanUpHandler);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

void Root::OnInitializeLocal() {
  // Lets others find the player through the sound library; without a library entity the player
  // still runs but is not entered there.
  if (Entity* library = SoundLib::GetLibraryEntity()) PropertyOf(EntityRef(library), soundlib::kMusicPlayer) = EntityRef(Self());
  HANDLER_ENTER_STATE(StateMain);
}

void Root::OnAllocate(EntityRef eMusicSetup) {
  const EntityRef previous = Property(kMusicSetup).Get();
  // The old set-up must lose its link before m_eMusicSetup is overwritten below, or it would go on
  // naming this player as its own.
  if (previous.Get()) PropertyOf(previous, musicsetup::kActiveMusicPlayer) = EntityRef();
  // The stream is released before the controllers are queued, so its tracks are told to stop
  // before the nodes they play under can be deleted.
  HANDLER_DO(ReleaseStream());
  HANDLER_CALL(kCleanUpFn);
  // With a null set-up the call ends here: the old stream is released, its controllers are queued
  // and nothing new starts.
  if (!eMusicSetup.Get()) return;
  Property(kMusicSetup) = eMusicSetup;
  EntityRef groups;
  const EntityRef controller = soundlib::SoundCtrlEntity();
  if (PropertyOf(eMusicSetup, musicsetup::kPlayInMenu).Get()) HANDLER_ASK(groups, controller, soundctrl::kGetMenuMusicGroup);
  else HANDLER_ASK(groups, controller, soundctrl::kGetMusicGroup);
  // The reply is a parent node; the music plays in its first child. No reply or no child leaves
  // the group null.
  Property(kSoundGroup) = groups.Get() ? PropertyOf(groups, kFirstLogicalChildProperty).Get() : EntityRef();
  const EntityRef slot = PropertyOf(eMusicSetup, musicsetup::kStreamSoundSlot).Get();
  PropertyOf(eMusicSetup, musicsetup::kActiveMusicPlayer) = EntityRef(Self());
  bool allocated = false;
  HANDLER_ASK(allocated, Self(), kAllocateStreamMessage, slot);
  // On failure no controllers exist, so OnTrackSwitch finds every index out of range and ignores
  // it. The set-up stays linked to this player until OnDeallocate or the next OnAllocate.
  if (!allocated) return;
  EntityRef folder;
  HANDLER_CALL_FOR(folder, kFindGeneratedNodesFolder);
  HANDLER_DO(StartTracks(slot, folder));
  EntityRef oneOff;
  HANDLER_CALL_FOR(oneOff, kCreateNodeBuiltin, ScriptText("SoundStreamPlayer"), folder);
  Property(kOneOffSoundStreamPlayer) = oneOff;
  EntityRef oneOffController;
  HANDLER_CALL_FOR(oneOffController, kCreateNodeBuiltin, ScriptText("SoundController"), folder);
  Property(kOneOffSoundController) = oneOffController;
}

// Every track silent under its own controller, in step; the first track's
// controller reports the cue points.
void Root::StartTracks(const EntityRef& slot, const EntityRef& folder) {
  // The same choice as in Functions::PlayGroup, written out again; a change to one must be made in
  // the other too.
  const EntityRef group = soundlib::SoundCtrlEntity().Get() ? Property(kSoundGroup).Get() : Property(kTestPlaySoundGroup).Get();
  const int32_t tracks = PropertyOf(slot, music::kNumStreamTracksProperty).Get();
  for (i = 0; i < tracks; i += 1) {
    EntityRef controller;
    HANDLER_CALL_FOR(controller, kCreateNodeBuiltin, ScriptText("SoundController"), folder);
    // Added before the null check so that the numbering holds: if track 1 of 3 gets no controller,
    // index 2 still means track 2.
    Property(kCtrlList).PushBack(controller);
    ScriptFunctionLocal<CueChange> none;
    none->id() = music::kCueNow;
    Property(kCueChangeList).PushBack(none.Get());
    if (!controller.Get()) continue;
    PropertyOf(controller, music::kVolumeCurveProperty) = music::kVolumeCurveSquareRoot;
    // Each track that has a controller is started now, even if it will not be heard for a long
    // time. OnTrackSwitch later only ramps a volume and never starts a track, which is what keeps
    // the tracks aligned.
    HANDLER_SEND(Self(), kPlayStreamTrackMessage, group, controller, i.Get());
    PropertyOf(controller, kSoundVolumeProperty) = 0.0f;
  }
  const EntityRef first = Property(kCtrlList).Size() > 0 ? Property(kCtrlList)[0].Get() : EntityRef();
  // Only the first controller is asked for cue events. Without it this player requests none, and
  // orders tied to a cue stay in their lists.
  if (!first.Get()) return;
  int64_t message = 0;
  HANDLER_CALL_FOR(message, kGetMessageIdBuiltin, ScriptText(kCuePointEventSignature));
  HANDLER_SEND(first, music::kSetCuePointEventMessage, message, EntityRef(Self()));
}

void Root::OnDeallocate() {
  const EntityRef oneOff = Property(kOneOffSoundStreamPlayer).Get();
  if (oneOff.Get()) {
    // The stream is released first, then the node is queued and the reference cleared.
    // PlayOneOffSoundInternal therefore finds no player in the time before the node is really
    // deleted.
    HANDLER_SEND(oneOff, music::kStreamDeallocateMessage);
    Property(kDeleteList).PushBack(oneOff);
    Property(kOneOffSoundStreamPlayer) = EntityRef();
    Property(kDeleteList).PushBack(Property(kOneOffSoundController).Get());
    Property(kOneOffSoundController) = EntityRef();
  }
  const EntityRef setup = Property(kMusicSetup).Get();
  // Done while m_eMusicSetup still names the set-up; after the next line the link could no longer
  // be reached.
  if (setup.Get()) PropertyOf(setup, musicsetup::kActiveMusicPlayer) = EntityRef();
  Property(kMusicSetup) = EntityRef();
  HANDLER_DO(ReleaseStream());
  HANDLER_CALL(kCleanUpFn);
}

void Root::OnTrackSwitch(int32_t track_index, float volume, float fade_time, int32_t cue_id) {
  // Checking against the controller list also covers the cue change list, as the two are filled
  // and cleared together.
  if (track_index < 0 || track_index >= Property(kCtrlList).Size()) return;
  if (cue_id != music::kCueNow) {
    // A track has room for one waiting change, so the last one wins: volume 1.0 at one cue
    // followed by 0.0 at another leaves only the 0.0.
    Property(kCueChangeList)[track_index]->id() = cue_id;
    Property(kCueChangeList)[track_index]->volume() = volume;
    Property(kCueChangeList)[track_index]->fade_time() = fade_time;
    return;
  }
  HANDLER_DO(music::RampMusicVolume(*this, Property(kCtrlList)[track_index].Get(), volume, fade_time));
  // An immediate switch cancels the change still waiting for this track, which would otherwise
  // override it at a later cue.
  Property(kCueChangeList)[track_index]->id() = music::kCueNow;
}

void Root::OnChangeGroup(EntityRef group, float volume, float fade_time, int32_t cue_id) {
  const EntityRef self(Self());
  if (Property(kCurrentGroupTrigger).Get().Get() != self.Get()) {
    Property(kCurrentGroupTrigger) = self;
    Property(kCuedGroupList).Clear();
  }
  if (cue_id == music::kCueNow) {
    // Acts on the group alone; an order already waiting for the same group stays in the list and
    // applies at its cue.
    HANDLER_DO(music::RampMusicVolume(*this, group, volume, fade_time));
    return;
  }
  for (i = 0; i < Property(kCuedGroupList).Size(); i += 1) {
    // Here the first order wins, unlike in OnTrackSwitch: while a group is waiting, a second order
    // for it is dropped, even with another volume or cue.
    if (Property(kCuedGroupList)[i]->group().Get().Get() == group.Get()) return;
  }
  ScriptFunctionLocal<CuedGroup> entry;
  entry->id() = cue_id;
  entry->volume() = volume;
  entry->fade_time() = fade_time;
  entry->group() = group;
  Property(kCuedGroupList).PushBack(entry.Get());
}

void Root::OnPlayOneOffSound(EntityRef slot, int32_t cue_id) {
  const EntityRef self(Self());
  if (Property(kCurrentStaticSoundTrigger).Get().Get() != self.Get()) {
    Property(kCurrentStaticSoundTrigger) = self;
    Property(kCuedStaticSlotList).Clear();
  }
  if (cue_id == music::kCueNow) {
    HANDLER_CALL(kPlayOneOffSoundInternal, slot);
    return;
  }
  for (i = 0; i < Property(kCuedStaticSlotList).Size(); i += 1) {
    // A slot already waiting is not added again, so repeated requests before the cue play it once.
    // The cue of the first request is kept.
    if (Property(kCuedStaticSlotList)[i]->slot().Get().Get() == slot.Get()) return;
  }
  ScriptFunctionLocal<CuedStaticSlot> entry;
  entry->id() = cue_id;
  entry->slot() = slot;
  Property(kCuedStaticSlotList).PushBack(entry.Get());
}

// One cue point may carry several names, separated by "/": each name's
// waiting orders apply in turn.
void Root::OnCuePointEvent(ScriptText s) {
  std::string rest = s.CStr();
  // With "drums/bass" the first pass finds the slash at 5, takes "drums" and leaves "bass"; the
  // second finds none, takes all of it and leaves an empty rest, which ends the loop. A trailing
  // slash gives no extra pass.
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string name = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    int32_t crc = 0;
    // The waiting orders carry cue ids as numbers, so the name is hashed with the same builtin
    // that MusicStreamSlot uses for the values of its drop-down items.
    HANDLER_CALL_FOR(crc, kCrc32Builtin, ScriptText(name.c_str()));
    HANDLER_DO(ApplyCue(crc));
  }
}

void Root::ApplyCue(int32_t crc) {
  for (i = 0; i < Property(kCtrlList).Size() && i < Property(kCueChangeList).Size(); i += 1) {
    const CueChange change = Property(kCueChangeList)[i].Get();
    if (!CueMatches(change.id().Get(), crc)) continue;
    HANDLER_DO(music::RampMusicVolume(*this, Property(kCtrlList)[i].Get(), change.volume().Get(), change.fade_time().Get()));
    // The entry is marked as done, not erased, because its position is the track number. An order
    // for any cue therefore fires on the first name of a cue point and not again on the second.
    Property(kCueChangeList)[i]->id() = music::kCueNow;
  }
  // No step in the loop header: erasing entry 0 moves entry 1 to index 0, and a step would skip
  // it. Only an entry that does not match advances the counter.
  for (i = 0; i < Property(kCuedGroupList).Size();) {
    const CuedGroup entry = Property(kCuedGroupList)[i].Get();
    if (!CueMatches(entry.id().Get(), crc)) {
      i += 1;
      continue;
    }
    // The values are taken out before Erase, so the ramp does not depend on an entry that has left
    // the list.
    const EntityRef group = entry.group().Get();
    const float volume = entry.volume().Get();
    const float fade = entry.fade_time().Get();
    Property(kCuedGroupList).Erase(i);
    HANDLER_DO(music::RampMusicVolume(*this, group, volume, fade));
  }
  for (i = 0; i < Property(kCuedStaticSlotList).Size();) {
    const CuedStaticSlot entry = Property(kCuedStaticSlotList)[i].Get();
    if (!CueMatches(entry.id().Get(), crc)) {
      i += 1;
      continue;
    }
    const EntityRef slot = entry.slot().Get();
    // Removed before it is played, so the order is already off the list when the sound starts.
    Property(kCuedStaticSlotList).Erase(i);
    HANDLER_CALL(kPlayOneOffSoundInternal, slot);
  }
}

}  // namespace musicplayer

Script* RegisterMusicPlayerScript(int moduleIndex) {
  using namespace musicplayer;
  // The base is SoundStreamPlayer, which is why the handlers can send the allocate and play-track
  // messages to Self(). A new handler method also needs an On entry here to be tied to its
  // message.
  return RegisterScriptModule<MusicPlayer>(
      ScriptModuleHeader("MusicPlayer", moduleIndex).Base("SoundStreamPlayer"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnDeinitialize>(kDeinitializeMessage),
          On<&Root::OnGetCurrentSetup>(kGetCurrentSetup),
          On<&Root::OnAllocate>(kAllocate),
          On<&Root::OnDeallocate>(kDeallocate),
          On<&Root::OnTrackSwitch>(kTrackSwitch),
          On<&Root::OnChangeGroup>(kChangeGroup),
          On<&Root::OnPlayOneOffSound>(kPlayOneOffSound),
          On<&Root::OnCuePointEvent>(kCuePointEvent),
          On<&Root::OnCleanUp>(kCleanUp),
          On<&Root::OnStopModeUpdate>(kStopModeUpdateMessage),
          StateBlock<StateMain>("StateMain", kAccessPrivate),
          Function(kCleanUpFn, kAccessPrivate),
          Function(kCleanUpHandler, kAccessPrivate),
          Function(kPlayOneOffSoundInternal, kAccessPrivate),
          Function(kFindGeneratedNodesFolder, kAccessPrivate),
      });
}
