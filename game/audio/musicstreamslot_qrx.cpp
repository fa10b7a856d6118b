// MusicStreamSlot (module 307): the script on the sound slot that holds a
// set-up's multi-track stream. It names the tracks for the editor, lists
// the stream's cue point names (in order of first appearance, a cue point
// may carry several names separated by "/") as the drop-down items of the
// cue choices, and auditions one track at a time through a stream player
// and a controller per track in the generated-nodes folder.
#include "game/audio/music_qrx.h"

namespace musicstreamslot {

using M = MusicStreamSlot;

// Makes two properties per track, so track n has the positions 2n and 2n+1: track 3 has 6 and 7.
// The msg part of the button must spell the same name as MUSIC_BUTTON below, here
// buttonPlayTrack3.
#define MUSIC_TRACK(n)                                                                                     \
  const M::Property<ScriptText> kTrack##n{"track" #n ":string", nullptr, "control=string|caption=track" #n, 3}; \
  const M::Property<bool> kPlayTrack##n{"m_bPlayTrack" #n ":truth", nullptr,                                 \
                                        "control=button|name=Play Track " #n "|msg=buttonPlayTrack" #n "|caption= ", 3};
MUSIC_TRACK(0)  // 0, 1
MUSIC_TRACK(1)  // 2, 3
MUSIC_TRACK(2)
MUSIC_TRACK(3)
MUSIC_TRACK(4)
MUSIC_TRACK(5)
MUSIC_TRACK(6)
MUSIC_TRACK(7)
MUSIC_TRACK(8)
MUSIC_TRACK(9)  // 18, 19
#undef MUSIC_TRACK
const M::Property<EntityRef> kTestPlayer{"m_eTestPlayer:entity", nullptr, nullptr, 3};                       // 20
// Entry i is the controller of track i; playTrack depends on this order both when starting the
// tracks and when setting volumes.
const M::Property<ScriptList<EntityRef>> kCtrlList{"m_eCtrlList:list(entity)", nullptr, nullptr, 3};         // 21
// The track last chosen. It counts as playing only while m_eTestPlayer is set as well, since
// CleanUp leaves this number unchanged.
const M::Property<int32_t> kPlayIndex{"m_iPlayIndex:integer", nullptr, nullptr, 3};                           // 22
const M::Property<ScriptList<ScriptText>> kCuePointNameList{"m_sCuePointNameList:list(string)", nullptr, nullptr, 3};  // 23
// The finished drop-down text, as label:value pairs with commas between them, kept so that it need
// not be built for every request.
const M::Property<ScriptText> kCuePointItem{"m_sCuePointItem:string", nullptr, nullptr, 3};                  // 24
// Set by UpdateCuePointNames and cleared by each stop-mode update, so the names are read again at
// the first request after an update.
const M::Property<bool> kCuePointNamesUpToDate{"m_tCuePointNamesUpToDate:truth", nullptr, nullptr, 3};       // 25

namespace {

// Put in front of the stream's own names, so a stream without cue points still offers these two
// choices.
const char* const kFixedCueItems = "none:0,any:1";

struct Functions : M::Functions<Functions> {
  void UpdateCuePointNames();
  void playTrack(int32_t index);
  void CleanUp();
  void CreateTestNodes();
  void FindGeneratedNodesFolder(ScriptReply<EntityRef> out) { out = music::GeneratedNodesFolder(*this); }
  void AddName(const std::string& name) {
    if (name.empty()) return;
    const ScriptText text(name.c_str());
    // The search before adding keeps each name single and in the place where it first turned up.
    if (Property(kCuePointNameList).Find(text) < 0) Property(kCuePointNameList).PushBack(text);
  }
};
constexpr ScriptFunctionRef<&Functions::UpdateCuePointNames> kUpdateCuePointNames{"UpdateCuePointNames()"};
constexpr ScriptFunctionRef<&Functions::playTrack> kPlayTrack{"playTrack(index:integer)"};
constexpr ScriptFunctionRef<&Functions::CleanUp> kCleanUp{"CleanUp()"};
constexpr ScriptFunctionRef<&Functions::CreateTestNodes> kCreateTestNodes{"CreateTestNodes()"};
constexpr ScriptFunctionRef<&Functions::FindGeneratedNodesFolder> kFindGeneratedNodesFolder{
    "FindGeneratedNodesFolder():entity"};

// The names already listed stay: the list is never emptied.
void Functions::UpdateCuePointNames() {
  ScriptFunctionLocal<ScriptList<CuePointInfo>> cues;
  HANDLER_ASK(cues, Self(), music::kGetCuePointsMessage);
  for (int32_t i = 0; i < cues.Get().Size(); ++i) {
    const std::string names = cues.Get()[i]->name().Get().CStr();
    size_t from = 0;
    // The bound includes the size itself. For "a/" the second pass starts at 2, equal to the size,
    // where substr is still valid and gives an empty name that AddName ignores. For "a/b" it takes
    // "a", then "b", and leaves by the break.
    while (from <= names.size()) {
      const size_t slash = names.find('/', from);
      AddName(names.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
  }
  std::string items = kFixedCueItems;
  for (int32_t i = 0; i < Property(kCuePointNameList).Size(); ++i) {
    const ScriptText name = Property(kCuePointNameList)[i].Get();
    int32_t crc = 0;
    // MusicPlayer hashes the names of arriving cue points with the same builtin, so the number
    // chosen here can be compared there. It is signed: a CRC with its top bit set appears as a
    // negative value.
    HANDLER_CALL_FOR(crc, kCrc32Builtin, name);
    items += std::string(",") + name.CStr() + ":" + std::to_string(crc);
  }
  Property(kCuePointItem) = ScriptText(items.c_str());
  Property(kCuePointNamesUpToDate) = true;
}

// A second press of the same track stops the audition; another track
// changes only the volumes, the stream plays on.
void Functions::playTrack(int32_t index) {
  // Both tests are needed: after CleanUp the index still names the old track, but without a player
  // a press has to start a new audition.
  if (Property(kTestPlayer).Get().Get() && index == Property(kPlayIndex).Get()) {
    HANDLER_SEND(Property(kTestPlayer).Get(), music::kStreamDeallocateMessage);
    HANDLER_CALL(kCleanUp);
    return;
  }
  if (!Property(kTestPlayer).Get().Get()) HANDLER_CALL(kCreateTestNodes);
  // Read again, because CreateTestNodes may have set it, or left it null when there is no folder.
  const EntityRef player = Property(kTestPlayer).Get();
  bool playing = false;
  if (player.Get()) HANDLER_ASK(playing, player, kIsPlayingNowMessage);
  // Runs for a new player and also for an existing one whose stream has ended. All tracks are
  // started together, so changing tracks later needs no restart.
  if (player.Get() && !playing) {
    bool allocated = false;
    HANDLER_ASK(allocated, player, kAllocateStreamMessage, EntityRef(Self()));
    const int32_t tracks = PropertyOf(EntityRef(Self()), music::kNumStreamTracksProperty).Get();
    // The list can be shorter than the number of tracks if a controller could not be created,
    // hence the second bound.
    for (int32_t i = 0; allocated && i < tracks && i < Property(kCtrlList).Size(); ++i)
      HANDLER_SEND(player, kPlayStreamTrackMessage, EntityRef(), Property(kCtrlList)[i].Get(), i);
  }
  for (int32_t i = 0; i < Property(kCtrlList).Size(); ++i) {
    const EntityRef controller = Property(kCtrlList)[i].Get();
    // Just one controller is set to full volume. An index beyond the list silences everything:
    // with three controllers, button 7 sets all three to 0.
    if (controller.Get()) PropertyOf(controller, kSoundVolumeProperty) = i == index ? 1.0f : 0.0f;
  }
  Property(kPlayIndex) = index;
}

void Functions::CleanUp() {
  const EntityRef player = Property(kTestPlayer).Get();
  if (player.Get()) {
    bool playing = false;
    HANDLER_ASK(playing, player, kIsPlayingNowMessage);
    // The stream is released before its player is deleted, and the controllers it plays under go
    // only after that.
    if (playing) HANDLER_SEND(player, music::kStreamDeallocateMessage);
    HANDLER_CALL(kDeleteNodeBuiltin, player);
    Property(kTestPlayer) = EntityRef();
  }
  for (int32_t i = 0; i < Property(kCtrlList).Size(); ++i) {
    const EntityRef controller = Property(kCtrlList)[i].Get();
    if (controller.Get()) HANDLER_CALL(kDeleteNodeBuiltin, controller);
  }
  Property(kCtrlList).Clear();
}

// The folder's controllers and stream player are taken over; what is
// missing is made.
void Functions::CreateTestNodes() {
  EntityRef folder;
  HANDLER_CALL_FOR(folder, kFindGeneratedNodesFolder);
  // Emptied first, as the walk below lists the folder's controllers afresh and would otherwise
  // enter them twice.
  Property(kCtrlList).Clear();
  if (!folder.Get()) return;
  for (EntityRef child = PropertyOf(folder, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    const std::string type = PropertyOf(child, music::kTypeNameProperty).Get().CStr();
    // The controller type must match exactly, while any type name containing "SoundStreamPlayer"
    // is accepted as the player. If the folder has several players, the last one is used.
    if (type == "SoundController") Property(kCtrlList).PushBack(child);
    else if (type.find("SoundStreamPlayer") != std::string::npos) Property(kTestPlayer) = child;
  }
  if (!Property(kTestPlayer).Get().Get()) {
    EntityRef player;
    HANDLER_CALL_FOR(player, kCreateNodeBuiltin, ScriptText("SoundStreamPlayer"), folder);
    Property(kTestPlayer) = player;
  }
  const int32_t tracks = PropertyOf(EntityRef(Self()), music::kNumStreamTracksProperty).Get();
  // Fills up only what is lacking: with four tracks and one controller found, three are made.
  // Surplus controllers stay in the list.
  while (Property(kCtrlList).Size() < tracks) {
    EntityRef controller;
    HANDLER_CALL_FOR(controller, kCreateNodeBuiltin, ScriptText("SoundController"), folder);
    // Without this return a failed creation would never let the list grow, and the loop would not
    // end.
    if (!controller.Get()) return;
    Property(kCtrlList).PushBack(controller);
  }
}

}  // namespace

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // Removes the nodes of an audition that the properties still name, before the cue names are
    // collected.
    HANDLER_CALL(kCleanUp);
    HANDLER_CALL(kUpdateCuePointNames);
  }
  void OnGetCuePointItems(ScriptReply<ScriptText> out) {
    if (!Property(kCuePointNamesUpToDate).Get()) HANDLER_CALL(kUpdateCuePointNames);
    out = Property(kCuePointItem).Get();
  }
  void OnStopModeUpdate() { Property(kCuePointNamesUpToDate) = false; }
  // Forgets the test nodes without deleting them; those still in the folder are picked up again by
  // CreateTestNodes at the next press. The index of -1 matches no button.
  void OnStopModeBegin() {
    Property(kTestPlayer) = EntityRef();
    Property(kCtrlList).Clear();
    Property(kPlayIndex) = -1;
  }
  void OnSetName() { PropertyOf(EntityRef(Self()), kNameProperty) = ScriptText("MusicStreamSlot"); }
  // The property list is ignored; the message only serves as an occasion to set the fixed name
  // again through OnSetName.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { HANDLER_SEND(Self(), music::kSetNameMessage); }
  // The button messages carry no argument, so the track number is fixed at compile time, with one
  // instance per button.
  template <int N>
  void OnButtonPlayTrack() {
    HANDLER_CALL(kPlayTrack, N);
  }
};

#define MUSIC_BUTTON(n) constexpr ScriptMessage<void()> kButtonPlayTrack##n{"buttonPlayTrack" #n};
MUSIC_BUTTON(0)
MUSIC_BUTTON(1)
MUSIC_BUTTON(2)
MUSIC_BUTTON(3)
MUSIC_BUTTON(4)
MUSIC_BUTTON(5)
MUSIC_BUTTON(6)
MUSIC_BUTTON(7)
MUSIC_BUTTON(8)
MUSIC_BUTTON(9)
#undef MUSIC_BUTTON

}  // namespace musicstreamslot

Script* RegisterMusicStreamSlotScript(int moduleIndex) {
  using namespace musicstreamslot;
  // A further track needs a MUSIC_TRACK line, a MUSIC_BUTTON line and an On entry here; without
  // the entry its button message reaches no handler. The base SoundSlot is what lets playTrack
  // hand this very node to the player as the slot to stream.
  return RegisterScriptModule<MusicStreamSlot>(
      ScriptModuleHeader("MusicStreamSlot", moduleIndex).Base("SoundSlot"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnGetCuePointItems>(music::kGetCuePointItems),
          On<&Root::OnStopModeUpdate>(kStopModeUpdateMessage),
          On<&Root::OnStopModeBegin>(kStopModeBeginMessage),
          On<&Root::OnSetName>(music::kSetNameMessage),
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
          On<&Root::OnButtonPlayTrack<0>>(kButtonPlayTrack0),
          On<&Root::OnButtonPlayTrack<1>>(kButtonPlayTrack1),
          On<&Root::OnButtonPlayTrack<2>>(kButtonPlayTrack2),
          On<&Root::OnButtonPlayTrack<3>>(kButtonPlayTrack3),
          On<&Root::OnButtonPlayTrack<4>>(kButtonPlayTrack4),
          On<&Root::OnButtonPlayTrack<5>>(kButtonPlayTrack5),
          On<&Root::OnButtonPlayTrack<6>>(kButtonPlayTrack6),
          On<&Root::OnButtonPlayTrack<7>>(kButtonPlayTrack7),
          On<&Root::OnButtonPlayTrack<8>>(kButtonPlayTrack8),
          On<&Root::OnButtonPlayTrack<9>>(kButtonPlayTrack9),
          Function(kUpdateCuePointNames, kAccessPrivate),
          Function(kPlayTrack, kAccessPrivate),
          Function(kCleanUp, kAccessPrivate),
          Function(kCreateTestNodes, kAccessPrivate),
          Function(kFindGeneratedNodesFolder, kAccessPrivate),
      });
}
