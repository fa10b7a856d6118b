// SpeakCtrl: the speech controller. Set-up: character definitions register
// with it; at scene start it builds one SpeakBuilder per valid speak
// definition of every registered character under its "AllSpeaks" node and
// turns its current speak group into three parallel tables (event, speak id,
// speaker type), grouped by speaker type. Requests: admission checks the
// pause counter, the group, the speaker and the lines that queue, sound or
// rest; the scheduler (`Active`) starts, watches and rests lines each frame.
//
// Every list entry is a deep copy: the passes work on a copy of an entry
// and append that copy to the next list.
#include "game/audio/speakctrl_qrx.h"

#include <string>

#include "game/audio/characterspeakdefinitionupdate_qrx.h"
#include "game/audio/sounddef_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/audio/speakbuilder_qrx.h"
#include "game/audio/speakdefinition_qrx.h"
#include "game/characters/characterdef_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/charactersounddef_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/libraries/scriptroutines.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace speakctrl {

using M = SpeakCtrl;
using Events = ScriptList<SpeakEventStruct>;

// Holds the start group at first and the current group later: SetSpeakGroupEvents overwrites it
// whenever a line moves the conversation on, and the scheduler uses it to rebuild the tables.
const M::Property<EntityRef> kSpeakGroup{
    "m_eSpeakGroup:entity", nullptr,
    "control=entityref|mode=abs|caption=Start Speak Group|category=SpeakCtrl|subcategory=General", 0};  // 0
const M::Property<bool> kSearchForSpeakDef{
    "m_bSearchForSpeakDef:truth", nullptr,
    "control=button|msg=command_search_for_speakdef|caption=Search for SpeakDef|name=Update|category=SpeakCtrl|subcategory=General",
    0};  // 1
// Stands in for a character's own voice while a debug node is set, and for speakers whose script
// is not CharacterRoot. Examine checks it against the definition's voice list, so a number too
// high is caught there.
const M::Property<int32_t> kDebugVoice{
    "m_iDebugVoice:integer", "0", "control=slider|min=0|max=3|caption=SetVoice|category=SpeakCtrl|subcategory=Debug", 0};  // 2
const M::Property<int32_t> kDebugSpeaker{
    "m_iDebugSpeaker:integer", nullptr,
    "control=autodropdown|items=CHARACTER_TYPES|caption=Speaker|category=SpeakCtrl|subcategory=Debug", 0};  // 3
const M::Property<int32_t> kDebugSpeak{
    "m_iDebugSpeak:integer", nullptr, "control=autodropdown|items=SPEAK_ID|caption=Speak ID|category=SpeakCtrl|subcategory=Debug",
    0};  // 4
const M::Property<float> kDebugDistance{
    "m_nDebugDistance:number", nullptr,
    "control=slider|min=1.0|max=50.0|caption=SetDistance|category=SpeakCtrl|subcategory=Debug", 0};  // 5
const M::Property<bool> kDebugPlayButton{
    "m_bDebugPlay:truth", nullptr, "control=button|caption=Play|msg=commmand_debug_play|category=SpeakCtrl|subcategory=Debug", 0};  // 6
const M::Property<bool> kDebugForceStopButton{
    "m_bDebugForceStop:truth", nullptr,
    "control=button|caption=ForceStop|msg=commmand_debug_force_stop|category=SpeakCtrl|subcategory=Debug", 0};  // 7
// Set by OnDebugPlay. While it is not null, Examine uses the debug voice for all speakers, not
// just for this one; QuarantinePass resets it when a line has finished its rest.
const M::Property<EntityRef> kDebugNode{"m_eDebugNode:entity", nullptr, nullptr, 0};                                   // 8
// Grows by one root for each player controller activation event and is emptied when the scene
// deactivates.
const M::Property<ScriptList<EntityRef>> kPlayerCharacterList{"m_ePlayerCharacterList:list(entity)", nullptr, nullptr, 3};  // 9
// The registered character definitions. They survive the end of a scene, as OnInitialization needs
// them again for the next one; only OnDeinitialize empties the list, and the editor handler prunes
// null entries.
const M::Property<ScriptList<EntityRef>> kCharacterSpeakList{"m_eCharacterSpeakList:list(entity)", nullptr, nullptr, 3};    // 10
const M::Property<ScriptText> kCharacterSpeakInfo{
    "m_sCharacterSpeakInfo:string", nullptr, "control=advanced_string|caption=Info|category=SpeakCtrl|subcategory=Info", 3};  // 11
const M::Property<bool> kRuntimeDebug{"_tRuntimeDebug:truth", "false", "control=truth|caption=Runtime Debug|category=Run Time Debug", 0};  // 12
const M::Property<EntityRef> kDebugTextSprite{"_eDebugTextSprite:entity", nullptr, nullptr, 0};                      // 13
const M::Property<ScriptText> kSpeakBuilderScriptName{"_sSpeakBuilderScriptName:string", "SpeakBuilder", nullptr, 0};  // 14
const M::Property<ScriptText> kSpeakDefinitionScriptName{
    "_sSpeakDefinitionScriptName:string", "SpeakDefinition", nullptr, 0};                                          // 15
const M::Property<ScriptText> kAllSpeaksName{"_sAllSpeaksName:string", "AllSpeaks", nullptr, 0};                  // 16
// Scratch space that a speak definition fills by message in OnAddSpeakEvent; the request then gets
// its values from here.
const M::Property<SpeakDefStruct> kTempSpeakDefStruct{"_TempSpeakDefStruct:speakdefstruct", nullptr, nullptr, 0};  // 17
const M::Property<ScriptList<EntityRef>> kSpeakGroupEventList{"_eSpeakGroupEventList:list(entity)", nullptr, nullptr, 0};  // 18
// This list and the two below are parallel: index i names the event, its speak id and its speaker
// type. AppendEvent fills all three or none.
const M::Property<ScriptList<EntityRef>> kSpeakEventList{"_eSpeakEventList:list(entity)", nullptr, nullptr, 0};            // 19
const M::Property<ScriptList<int32_t>> kSpeakEventSpeakList{"_iSpeakEventSpeakList:list(integer)", nullptr, nullptr, 0};    // 20
const M::Property<ScriptList<int32_t>> kSpeakEventSpeakerList{"_iSpeakEventSpeakerList:list(integer)", nullptr, nullptr, 0};  // 21
// A line travels from here to the playing list and on to the quarantine list, and may go straight
// to quarantine. Each move appends the working copy to the next list and then erases the old
// entry.
const M::Property<Events> kRequested{"_RequestedSpeakEventStructList:list(speakeventstruct)", nullptr, nullptr, 0};        // 22
const M::Property<Events> kPlaying{"_PlayingSpeakEventStructList:list(speakeventstruct)", nullptr, nullptr, 0};            // 23
const M::Property<Events> kQuarantine{"_QuarantineSpeakEventStructList:list(speakeventstruct)", nullptr, nullptr, 0};      // 24
// Added to a definition's delay to give the time at which a request that could not start is
// dropped. With a delay of 0.5, a request is given up once its timer reaches 2.5.
const M::Property<float> kSpeakEventTimeOut{"_nSpeakEventTimeOut:number", "2.000000", nullptr, 0};                 // 25
const M::Property<EntityRef> kSpare1{"_SpeakCtrlSpare1:entity", nullptr, nullptr, 0};                              // 26
const M::Property<float> kSpare2{"_nSpeakCtrlSpare2:number", "5.000000", nullptr, 0};                              // 27
// A count of open pauses and not a flag: after two pauses, two unpauses are needed before requests
// are admitted again.
const M::Property<int32_t> kPaused{"_iPaused:integer", "0", nullptr, 0};                                           // 28

// Used with the scene activation event of the event controller: OnInitializeExternal registers for
// these ids and OnGameEvent branches on them, so an id has to appear in both.
const int32_t kGameEventSceneDeactivating = 2;
const int32_t kGameEventPlayerCtrlActivated = 300;

const ScriptNamedProperty<ScriptText> kScriptOf{"script:string"};
const ScriptNamedProperty<ScriptText> kNodeName{"name:string"};
// A character's type (CharacterRoot's property 0).
const ScriptNamedProperty<int32_t> kCharacterTypeOf{"_iCharacterType:integer"};

// --- The speaker: read through CharacterRoot's declarations, so a speaker
// that is no CharacterRoot has no visual and counts as not playable.
template <typename Ctx>
bool IsCharacterRoot(const Ctx& c, const EntityRef& speaker) {
  // Compares the exact script name; a speaker running a differently named script fails the test,
  // and Examine then uses the debug voice for it.
  return speaker.Get() && c.PropertyOf(speaker, kScriptOf).Get() == ScriptText("CharacterRoot");
}
template <typename Ctx>
EntityRef VisualOf(const Ctx& c, const EntityRef& speaker) {
  return speaker.Get() ? c.PropertyOf(speaker, characterroot::p::kCharacterVisual).Get() : EntityRef();
}
template <typename Ctx>
bool IsNonPlayer(const Ctx& c, const EntityRef& speaker) {
  // A null speaker, or one without a script, counts as a non-player before anything is asked of
  // it.
  if (!speaker.Get() || !c.PropertyOf(speaker, kScriptOf).Get().CStr()) return true;
  bool root = false;
  c.Ask(root, speaker, kIsOfTypeMessage, ScriptText("CharacterRoot"));
  if (!root) return true;
  const EntityRef def = c.PropertyOf(speaker, characterroot::p::kCharacterDef).Get();
  // A playable character of -1 marks a non-player. A CharacterRoot without a definition ends up
  // false here and so counts as a player.
  return def.Get() && c.PropertyOf(def, characterdef::kPlayableCharacter).Get() == -1;
}
template <typename Ctx>
bool SoundPlays(const Ctx& c, int32_t handle) {
  const EntityRef system = soundlib::SoundCtrlEntity();
  bool playing = false;
  // Without a sound system the answer stays false, so PlayingPass treats such lines as ended
  // instead of keeping them forever.
  if (scriptcast::CastToSoundSystemNode(system.Get())) c.Ask(playing, system, kSoundSystemIsPlayingMessage, handle);
  return playing;
}
// Whether a line of this speaking entity sounds now.
template <typename Ctx>
bool SpeakerTalks(const Ctx& c, const EntityRef& speaker) {
  // Goes by the playing list and not by the sound system: a line counts until PlayingPass or a
  // stop has taken it off.
  const Events playing = c.Property(kPlaying);
  for (int32_t i = 0; i < playing.Size(); ++i) {
    if (playing[i]->eSpeaker().Get().Get() == speaker.Get()) return true;
  }
  return false;
}
// The first entry of list i whose definition is (iSpeak, iSpeaker).
inline bool HoldsLine(const Events& list, int32_t iSpeak, int32_t iSpeaker) {
  for (int32_t i = 0; i < list.Size(); ++i) {
    const SpeakDefStruct def = list[i]->eventSpeakDefStruct();
    // Compares the speaker type and not the speaking entity, so two characters of one type share
    // the line: while the first has it queued, sounding or resting, the second is refused it.
    if (def.m_iSpeak() == iSpeak && def.m_iSpeaker() == iSpeaker) return true;
  }
  return false;
}
// Whether list holds the line iSpeak of another speaker type, said by a
// non-player, whose definition does not allow it twice at once.
template <typename Ctx>
bool HoldsNonPlayerTwin(const Ctx& c, const Events& list, int32_t iSpeak, int32_t iSpeaker) {
  for (int32_t i = 0; i < list.Size(); ++i) {
    const SpeakDefStruct def = list[i]->eventSpeakDefStruct();
    // An entry of the same speaker type is skipped because HoldsLine already answers for it; here
    // only other types matter, and only those whose definition forbids the doubling.
    if (def.m_iSpeak() != iSpeak || def.m_iSpeaker() == iSpeaker || def.m_tAllowMultipleEvents()) continue;
    if (IsNonPlayer(c, list[i]->eSpeaker().Get())) return true;
  }
  return false;
}
// A speak event's speak id: a builder's property 1, a definition's property 0.
template <typename Ctx>
bool SpeakIdOf(const Ctx& c, const EntityRef& e, int32_t& speak, int32_t& speaker) {
  // Other scripts give false and leave both outputs untouched, which AppendEvent uses to filter a
  // group's children.
  const ScriptText script = c.PropertyOf(e, kScriptOf).Get();
  if (script == ScriptText("SpeakBuilder")) {
    speak = c.PropertyOf(e, speakbuilder::kSpeak).Get();
    speaker = c.PropertyOf(e, speakbuilder::kSpeaker).Get();
    return true;
  }
  if (script == ScriptText("SpeakDefinition")) {
    // Its property 0 stands in both columns.
    speak = c.PropertyOf(e, speakdefinition::kSpeak).Get();
    speaker = speak;
    return true;
  }
  return false;
}

// The steps that the handlers and the scheduler share. They are called as script functions and
// answer through the reply argument. The first group holds the lookups of the three line lists,
// the rest admits requests and builds the tables.
struct Functions : M::Functions<Functions> {
  void IsEventInSpeakGroup(ScriptReply<EntityRef> out, int32_t iSpeak, int32_t iSpeaker);
  void IsEventInRequestedEvents(ScriptReply<bool> out, int32_t iSpeak, int32_t iSpeaker) {
    out = HoldsLine(Property(kRequested), iSpeak, iSpeaker);
  }
  void IsEventInQuarantine(ScriptReply<bool> out, int32_t iSpeak, int32_t iSpeaker) {
    out = HoldsLine(Property(kQuarantine), iSpeak, iSpeaker);
  }
  void IsEventPlaying(ScriptReply<bool> out, int32_t iSpeak, int32_t iSpeaker) {
    out = HoldsLine(Property(kPlaying), iSpeak, iSpeaker);
  }
  void IsEventPlayingOnNonePlayers(ScriptReply<bool> out, int32_t iSpeak, int32_t iSpeaker) {
    out = HoldsNonPlayerTwin(*this, Property(kPlaying), iSpeak, iSpeaker);
  }
  void IsEventInQuarantineOnNonePlayers(ScriptReply<bool> out, int32_t iSpeak, int32_t iSpeaker) {
    out = HoldsNonPlayerTwin(*this, Property(kQuarantine), iSpeak, iSpeaker);
  }
  void GetSpeakBuilderEntity(ScriptReply<EntityRef> out, SpeakEventStruct requestedSpeakEventStruct);
  void IsEventIgnored(ScriptReply<bool> out, EntityRef eSpeaker, EntityRef eSpeakBuilderEvent);
  void ShouldIgnoreThisSpeaker(ScriptReply<bool> out, EntityRef eSpeaker, int32_t iCategory);
  void AssignSpeakVoiceToSpeaker(EntityRef eSpeaker, EntityRef eSpeakBuilderEvent);
  // One fixed answer for all requests. Examine uses it as the second index into the voice lists,
  // so each voice needs a sound at that position.
  void DetermineSpeakGroupType(ScriptReply<int32_t> out, SpeakEventStruct) { out = speaklib::kSpeakGroupNormal; }
  void SetSpeakGroupEvents(EntityRef eSpeakGroup);
  void UpdateSpeakGroupEvents(EntityRef eSpeakBuilder);
  void SearchCharacterSpeakDef(EntityRef eSearchDir);
  void CleanUp();
  void CreateDebugTextSprite();

private:
  // ClearTables and AppendEvent are plain helpers outside the script function list. The three
  // event tables should be rebuilt through them, so that they keep one length.
  void ClearTables();
  void AppendEvent(const EntityRef& event);
};
constexpr ScriptFunctionRef<&Functions::IsEventInSpeakGroup> kIsEventInSpeakGroup{
    "isEventInSpeakGroup(iSpeak:integer,iSpeaker:integer):entity"};
constexpr ScriptFunctionRef<&Functions::IsEventInRequestedEvents> kIsEventInRequestedEvents{
    "isEventInRequestedEvents(iSpeak:integer,iSpeaker:integer):truth"};
constexpr ScriptFunctionRef<&Functions::IsEventInQuarantine> kIsEventInQuarantine{
    "isEventInQuarantine(iSpeak:integer,iSpeaker:integer):truth"};
constexpr ScriptFunctionRef<&Functions::IsEventPlaying> kIsEventPlaying{"isEventPlaying(iSpeak:integer,iSpeaker:integer):truth"};
constexpr ScriptFunctionRef<&Functions::IsEventPlayingOnNonePlayers> kIsEventPlayingOnNonePlayers{
    "isEventPlayingOnNonePlayers(iSpeak:integer,iSpeaker:integer):truth"};
constexpr ScriptFunctionRef<&Functions::IsEventIgnored> kIsEventIgnored{
    "isEventIgnored(eSpeaker:entity,eSpeakBuilderEvent:entity):truth"};
constexpr ScriptFunctionRef<&Functions::ShouldIgnoreThisSpeaker> kShouldIgnoreThisSpeaker{
    "ShouldIgnoreThisSpeaker(eSpeaker:entity,iCategory:integer):truth"};
constexpr ScriptFunctionRef<&Functions::AssignSpeakVoiceToSpeaker> kAssignSpeakVoiceToSpeaker{
    "assignSpeakVoiceToSpeaker(eSpeaker:entity,eSpeakBuilderEvent:entity)"};
constexpr ScriptFunctionRef<&Functions::DetermineSpeakGroupType> kDetermineSpeakGroupType{
    "determineSpeakGroupType(requestedSpeakEventStruct:speakeventstruct):integer"};
constexpr ScriptFunctionRef<&Functions::SetSpeakGroupEvents> kSetSpeakGroupEvents{"setSpeakGroupEvents(eSpeakGroup:entity)"};
constexpr ScriptFunctionRef<&Functions::SearchCharacterSpeakDef> kSearchCharacterSpeakDef{
    "searchCharacterSpeakDef(eSearchDir:entity)"};
constexpr ScriptFunctionRef<&Functions::CleanUp> kCleanUp{"cleanUp"};
constexpr ScriptFunctionRef<&Functions::GetSpeakBuilderEntity> kGetSpeakBuilderEntity{
    "getSpeakBuilderEntity(requestedSpeakEventStruct:speakeventstruct):entity"};
constexpr ScriptFunctionRef<&Functions::IsEventInQuarantineOnNonePlayers> kIsEventInQuarantineOnNonePlayers{
    "isEventInQuarantineOnNonePlayers(iSpeak:integer,iSpeaker:integer):truth"};
constexpr ScriptFunctionRef<&Functions::UpdateSpeakGroupEvents> kUpdateSpeakGroupEvents{
    "updateSpeakGroupEvents(eSpeakBuilder:entity)"};
constexpr ScriptFunctionRef<&Functions::CreateDebugTextSprite> kCreateDebugTextSprite{"CreateDebugTextSprite"};

const char* const kDebugTextSpriteName = "Speak Controller Debug Text Sprite";
const char* const kDebugTextSpriteFont = "/fonts/default40.font";

// The first run of iSpeaker's events in the tables; the walk ends at the
// first event of another speaker type.
void Functions::IsEventInSpeakGroup(ScriptReply<EntityRef> out, int32_t iSpeak, int32_t iSpeaker) {
  // Replies with the event itself, or null when the group lacks the line; callers test the
  // reference.
  out = EntityRef();
  const ScriptList<int32_t> speakers = Property(kSpeakEventSpeakerList);
  const ScriptList<int32_t> speaks = Property(kSpeakEventSpeakList);
  const int32_t start = speakers.Find(iSpeaker);
  if (start < 0) return;
  for (int32_t i = start; i < speakers.Size() && i < speaks.Size(); ++i) {
    // Relies on events of one speaker type standing together. With speaker types 4, 4, 7, 4 and
    // speak ids 10, 11, 10, 12, a search for id 12 of type 4 starts at the first entry, meets type
    // 7 at the third and ends without reaching the fourth.
    if (speakers[i].Get() != iSpeaker) return;
    if (speaks[i].Get() != iSpeak) continue;
    out = Property(kSpeakEventList)[i].Get();
    return;
  }
}

// The first event of the tables (any speaker type run) for the line of
// the request's definition.
void Functions::GetSpeakBuilderEntity(ScriptReply<EntityRef> out, SpeakEventStruct requestedSpeakEventStruct) {
  // Scans the tables to their end, unlike the lookup above, so the order of the events decides
  // only which of several equal ones is found.
  out = EntityRef();
  const SpeakDefStruct def = requestedSpeakEventStruct.eventSpeakDefStruct();
  const ScriptList<int32_t> speakers = Property(kSpeakEventSpeakerList);
  const ScriptList<int32_t> speaks = Property(kSpeakEventSpeakList);
  const ScriptList<EntityRef> events = Property(kSpeakEventList);
  for (int32_t i = 0; i < speakers.Size() && i < speaks.Size() && i < events.Size(); ++i) {
    // Both ids come from the request's stored definition, whose speaker type OnAddSpeakEvent has
    // set to the requested one.
    if (speaks[i].Get() != def.m_iSpeak() || speakers[i].Get() != def.m_iSpeaker()) continue;
    out = events[i].Get();
    return;
  }
}

void Functions::IsEventIgnored(ScriptReply<bool> out, EntityRef eSpeaker, EntityRef eSpeakBuilderEvent) {
  // Both locals start at the refusing value: if no category or no verdict comes back, the event
  // counts as ignored.
  int32_t category = speaklib::kActorSoundInvalid;
  HANDLER_CALL_FOR(category, speaklib::kDetermineSoundCategory, PropertyOf(eSpeakBuilderEvent, speakbuilder::kRefToSpeakDef).Get());
  bool ignored = true;
  HANDLER_CALL_FOR(ignored, kShouldIgnoreThisSpeaker, eSpeaker, category);
  out = ignored;
}

// Invalid lines and speakers without a visual are ignored; grunts never
// otherwise; speech is ignored while a sounding line's flags silence this
// kind of speaker (player or not).
void Functions::ShouldIgnoreThisSpeaker(ScriptReply<bool> out, EntityRef eSpeaker, int32_t iCategory) {
  // Starts as ignored, so that the early return for an invalid category or a missing visual
  // refuses the line; past that test the default turns to accepted.
  out = true;
  if (iCategory == speaklib::kActorSoundInvalid || !VisualOf(*this, eSpeaker).Get()) return;
  out = false;
  if (iCategory == speaklib::kActorSoundGruntOrCombat) return;
  const bool nonPlayer = IsNonPlayer(*this, eSpeaker);
  const Events playing = Property(kPlaying);
  for (int32_t i = 0; i < playing.Size(); ++i) {
    const SpeakDefStruct def = playing[i]->eventSpeakDefStruct();
    const bool player = def.m_tIgnorePlayerSpeakEvents();
    const bool none = def.m_tIgnoreNonePlayerSpeakEvents();
    // With only the player flag set, a player's speech is ignored and a non-player's goes through;
    // with only the other flag it is the reverse, and with both flags all speech is ignored. One
    // such line in the playing list is enough.
    if ((player && none) || (none && nonPlayer) || (player && !nonPlayer)) {
      out = true;
      return;
    }
  }
}

// A character keeps the voice it is given first.
void Functions::AssignSpeakVoiceToSpeaker(EntityRef eSpeaker, EntityRef eSpeakBuilderEvent) {
  if (!IsCharacterRoot(*this, eSpeaker)) return;
  // Starts at 0, which is not the "no voice yet" value -1: if the character gives no answer, no
  // voice is assigned.
  int32_t voice = 0;
  HANDLER_ASK(voice, eSpeaker, characterroot::kGetSpeakVoice);
  if (voice != -1) return;
  const EntityRef def = PropertyOf(eSpeakBuilderEvent, speakbuilder::kRefToSpeakDef).Get();
  const int32_t n = PropertyOf(def, speakdefinition::kSpeakDefinitionVoiceList).Get().Size();
  // A definition without voices leaves the character at -1, so a later line whose definition has
  // some can still assign one.
  if (n < 1) return;
  int32_t chosen = 0;
  HANDLER_CALL_FOR(chosen, kRandIntegerBuiltin, n);
  // The number is kept by the character and later indexes the voice list of other definitions as
  // well, which may be shorter; Examine therefore checks the range for each line.
  HANDLER_SEND(eSpeaker, characterroot::kSetSpeakVoice, chosen);
}

// Children that are neither speak events nor definitions are left out, so
// the three tables stay parallel and true.
void Functions::SetSpeakGroupEvents(EntityRef eSpeakGroup) {
  // Stored before the tables are rebuilt, so a null group also becomes the current one. The tables
  // are then empty and IsEventInSpeakGroup finds nothing, which refuses all requests.
  Property(kSpeakGroup) = eSpeakGroup;
  ClearTables();
  if (!eSpeakGroup.Get()) return;
  // The order of the children becomes the order of the tables, so events of one speaker type have
  // to be neighbours under the group node for IsEventInSpeakGroup to see them all.
  for (EntityRef child = PropertyOf(eSpeakGroup, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get())
    AppendEvent(child);
}

// Narrows the tables to the children of one builder, followed by the
// current group's terminating events, so that the way out of the group
// stays open; a builder without children gives back the whole group. All
// three tables are rebuilt together: the lookups read them side by side.
void Functions::UpdateSpeakGroupEvents(EntityRef eSpeakBuilder) {
  // A null builder leaves the tables as they are, in contrast to a null group in
  // SetSpeakGroupEvents, which empties them.
  if (!eSpeakBuilder.Get()) return;
  EntityRef child = PropertyOf(eSpeakBuilder, kFirstLogicalChildProperty).Get();
  if (!child.Get()) {
    HANDLER_CALL(kSetSpeakGroupEvents, Property(kSpeakGroup).Get());
    return;
  }
  // The current group property is not touched, so a later SetSpeakGroupEvents with it brings the
  // full tables back.
  ClearTables();
  for (; child.Get(); child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) AppendEvent(child);
  const EntityRef group = Property(kSpeakGroup).Get();
  if (!group.Get()) return;
  for (child = PropertyOf(group, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    // The flag read below belongs to SpeakBuilder's properties, so the script is checked first.
    if (PropertyOf(child, kScriptOf).Get() != ScriptText("SpeakBuilder")) continue;
    if (PropertyOf(child, speakbuilder::kTerminateSpeakGroup).Get()) AppendEvent(child);
  }
}

// Emptying one table alone would shift the meaning of the indices in the other two.
void Functions::ClearTables() {
  Property(kSpeakEventList).Clear();
  Property(kSpeakEventSpeakList).Clear();
  Property(kSpeakEventSpeakerList).Clear();
}

void Functions::AppendEvent(const EntityRef& event) {
  int32_t speak = 0;
  int32_t speaker = 0;
  // Tested before the first push: an event that is turned down must not leave an entry in only
  // some of the tables.
  if (!SpeakIdOf(*this, event, speak, speaker)) return;
  Property(kSpeakEventList).PushBack(event);
  Property(kSpeakEventSpeakList).PushBack(speak);
  Property(kSpeakEventSpeakerList).PushBack(speaker);
}

// One builder per valid speak definition of the character definition, under
// "AllSpeaks" (made when missing).
void Functions::SearchCharacterSpeakDef(EntityRef eSearchDir) {
  // Follows the links from character definition to sound definition to speak reference. A
  // character that lacks one of them gets no builders, without any message.
  if (!eSearchDir.Get()) return;
  const EntityRef soundDef = PropertyOf(eSearchDir, characterdef::kCharacterSoundDef).Get();
  if (!soundDef.Get()) return;
  const EntityRef speakRef = PropertyOf(soundDef, charactersounddef::kSpeakRef).Get();
  if (!speakRef.Get()) return;
  ScriptFunctionLocal<ScriptList<EntityRef>> valid;
  HANDLER_ASK(valid, speakRef, characterspeakdefinitionupdate::kGetAllValidSpeaks);
  // The speaker type comes from the character, so several characters can use the same speak
  // definitions and still get builders of their own type.
  const int32_t speaker = PropertyOf(eSearchDir, characterdef::kCharacterType).Get();
  for (int32_t i = 0; i < valid.Get().Size(); ++i) {
    const EntityRef def = valid.Get()[i].Get();
    EntityRef all;
    // Looked up anew for each definition: the first round may create the node and later rounds
    // find it by its name. A character without valid definitions does not cause it to be made.
    HANDLER_ASK(all, Self(), kFindNodeMessage, Property(kAllSpeaksName).Get());
    if (!all.Get()) {
      HANDLER_CALL_FOR(all, kCreateNodeBuiltin, ScriptText("Node"), EntityRef(Self()));
      if (!all.Get()) return;
      PropertyOf(all, kNodeName) = Property(kAllSpeaksName).Get();
    }
    EntityRef builder;
    HANDLER_CALL_FOR(builder, kCreateNodeBuiltin, ScriptText("Node"), all);
    if (!builder.Get()) return;
    // The script has to be assigned before the speakbuilder properties are written, since the node
    // only has them through that script.
    PropertyOf(builder, kScriptOf) = Property(kSpeakBuilderScriptName).Get();
    int32_t speak = 0;
    int32_t ignored = 0;
    // For a definition SpeakIdOf puts the speak id in both outputs, so the second one is thrown
    // away and the character's type is used instead.
    SpeakIdOf(*this, def, speak, ignored);
    PropertyOf(builder, speakbuilder::kSpeaker) = speaker;
    PropertyOf(builder, speakbuilder::kSpeak) = speak;
    HANDLER_SEND(builder, speakbuilder::kSetName, speaker, speak);
    PropertyOf(builder, speakbuilder::kRefToSpeakDef) = def;
  }
}

// Deletes the builders but keeps the "AllSpeaks" node, which SearchCharacterSpeakDef then finds
// and fills again. Run at start, at scene end and at removal, so builders do not pile up from
// scene to scene.
void Functions::CleanUp() {
  EntityRef all;
  HANDLER_ASK(all, Self(), kFindNodeMessage, Property(kAllSpeaksName).Get());
  if (!all.Get()) return;
  EntityRef child = PropertyOf(all, kFirstLogicalChildProperty).Get();
  while (child.Get()) {
    // Read before the delete, because the link to the next sibling is gone together with the node.
    const EntityRef next = PropertyOf(child, kNextLogicalSiblingProperty).Get();
    HANDLER_CALL(kDeleteNodeBuiltin, child);
    child = next;
  }
}

// A screen text box in the lower left corner for the controller's debug
// output; made once.
void Functions::CreateDebugTextSprite() {
  // The stored reference is the sign that the box exists; it is written only after the node has
  // been created, so a failed attempt can be repeated.
  if (Property(kDebugTextSprite).Get().Get()) return;
  EntityRef box;
  HANDLER_CALL_FOR(box, kCreateNodeBuiltin, ScriptText("TextBox"), EntityRef(Self()));
  if (!box.Get()) return;
  Property(kDebugTextSprite) = box;
  const Vector screen = Builtin(kGetScreenSizeBuiltin);
  PropertyOf(box, kNameProperty) = ScriptText(kDebugTextSpriteName);
  // Measured up from the bottom edge: on a screen 1080 high the y offset is 980.
  PropertyOf(box, kSpriteOffsetProperty) = Vector(20.0f, screen.y - 100.0f, 0.0f);
  PropertyOf(box, kSpriteSizeProperty) = Vector(400.0f, 200.0f, 0.0f);
  PropertyOf(box, kTextColorProperty) = Vector(0.6f, 0.6f, 1.0f);
  PropertyOf(box, kIs3dProperty) = false;
  PropertyOf(box, kTextScalingProperty) = Vector(0.6f, 0.6f, 0.6f);
  PropertyOf(box, kFontProperty) = ScriptText(kDebugTextSpriteFont);
}

// --- The scheduler.
struct Active : M::Block<Active> {
  SCRIPT_LOCAL(SpeakEventStruct, request);
  SCRIPT_LOCAL(SpeakEventStruct, playing);
  SCRIPT_LOCAL(SpeakEventStruct, resting);
  SCRIPT_LOCAL(int32_t, ivoice);
  SCRIPT_LOCAL(int32_t, igrouptype);
  SCRIPT_LOCAL(bool, tvalid);
  SCRIPT_LOCAL(ScriptList<EntityRef>, elist);
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // The order lets a line pass through several stages in one frame: a request that starts
      // without getting a sound is moved on by PlayingPass at once. The timers advance last, so a
      // new entry is first examined with its timer at 0.
      SCRIPT_DO(RequestPass());
      SCRIPT_DO(PlayingPass());
      SCRIPT_DO(QuarantinePass());
      SCRIPT_DO(AdvanceTimers());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Goes through the queue in order of arrival. As lines started here join the playing list at
  // once, an earlier request can hold back or silence a later one in the same pass.
  void RequestPass() {
    int32_t i = 0;
    while (i < Property(kRequested).Size()) {
      request = Property(kRequested)[i].Get();
      const int outcome = Examine();
      if (outcome == kKeep) {
        // The index moves only when the entry stays; after an erase the next request has slid into
        // position i.
        ++i;
        continue;
      }
      if (outcome == kToQuarantine) Property(kQuarantine).PushBack(request.Get());
      if (outcome == kToPlaying) Property(kPlaying).PushBack(request.Get());
      // Giving up also rebuilds the tables from the current group, which undoes a narrowing by
      // UpdateSpeakGroupEvents. The request itself is erased below without a rest.
      if (outcome == kGiveUp) Call(kSetSpeakGroupEvents, Property(kSpeakGroup).Get());
      // The size is tested again because Examine and the rebuild make calls and send messages, and
      // a handler such as OnPause empties this very list.
      if (i < Property(kRequested).Size()) Property(kRequested).Erase(i);
    }
  }
  // kDrop and kGiveUp both remove the request without a rest; only kGiveUp rebuilds the event
  // tables as well.
  enum Outcome { kKeep, kDrop, kToQuarantine, kToPlaying, kGiveUp };
  // What becomes of the working copy of one request.
  int Examine() {
    const EntityRef speaker = request->eSpeaker().Get();
    // A speaker deleted without telling the controller takes its requests along.
    if (!speaker.Get()) return kDrop;
    bool ignored = true;
    // Asked again on each pass although admission has asked before: a line that began to sound
    // since then may silence this speaker, and the request is then dropped instead of waiting for
    // the end.
    CallFor(ignored, kShouldIgnoreThisSpeaker, speaker, request->iTypeOfSound().Get());
    if (ignored) return kDrop;
    float roll = 0.0f;
    CallFor(roll, kRandNumberBuiltin);
    // The draw is repeated each time the request is examined, so a request that waits for its
    // delay has to pass it on every pass and not just once.
    if (roll > request->eventSpeakDefStruct()->m_nRandomnessOfSpeak()) {
      // A value of 0 makes the rest as short as possible: in the same frame 0 < 0 keeps the entry,
      // then the timer advances, and the next QuarantinePass removes it.
      request->nQuarantineValue() = 0.0f;
      return kToQuarantine;
    }
    // Held exactly while a line of the same speaking entity sounds.
    request->tPauseEvent() = SpeakerTalks(*this, speaker);
    ivoice = Property(kDebugVoice).Get();
    // A character's own voice counts only while no debug node is set; otherwise the debug voice
    // chosen above stays.
    if (IsCharacterRoot(*this, speaker) && !Property(kDebugNode).Get().Get()) {
      // If the character gives no answer, -1 remains, which fails the range test below and sends
      // the line to quarantine.
      int32_t voice = -1;
      Ask(voice, speaker, characterroot::kGetSpeakVoice);
      ivoice = voice;
    }
    int32_t groupType = 0;
    CallFor(groupType, kDetermineSpeakGroupType, request.Get());
    igrouptype = groupType;
    const ScriptList<ScriptList<EntityRef>> voices = request->eventSpeakDefStruct()->m_eVoiceSpeakListList();
    // The order matters: the voice index is checked before it is used to get the size of the inner
    // list.
    tvalid = ivoice >= 0 && ivoice < voices.Size() && igrouptype >= 0 && igrouptype < voices[ivoice].Size();
    // The line rests for the time drawn at admission, so a definition without this voice is not
    // tried again at once.
    if (!tvalid) return kToQuarantine;
    const EntityRef sound = voices[ivoice][igrouptype].Get();
    // The position exists but names no sound, so no amount of waiting would help.
    if (!sound.Get()) return kGiveUp;
    const float delay = request->eventSpeakDefStruct()->m_nDelay();
    const float waited = request->nDelayTimer();
    // The comparison is strict: with a delay of 0 a request still waits until its timer has
    // advanced once, as 0 < 0 is false. The line also needs its speaker to be silent and no sound
    // started yet.
    if (request->iSoundID() == -1 && delay < waited && !request->tPauseEvent()) return Start(sound);
    // Reached only by requests that could not start above, for example because the speaker is
    // still talking.
    if (delay + Property(kSpeakEventTimeOut).Get() <= waited) return kGiveUp;
    return kKeep;
  }
  // Returns kToPlaying even if the sound gave no handle; PlayingPass then sees -1 in the same
  // frame and sends the line to its rest.
  int Start(const EntityRef& sound) {
    const EntityRef speaker = request->eSpeaker().Get();
    int32_t handle = -1;
    Ask(handle, sound, sounddef::kPlaySpeak, speaker);
    // Kept in the entry because PlayingPass asks the sound system about it and
    // OnStopSpeakAndQuarantine stops the sound by it.
    request->iSoundID() = handle;
    int32_t category = speaklib::kActorSoundInvalid;
    CallFor(category, speaklib::kDetermineSoundCategoryStruct, request->eventSpeakDefStruct().Get());
    const EntityRef visual = VisualOf(*this, speaker);
    // Only speech sets the visual talking; grunts and combat sounds do not. The stop message goes
    // out for either kind.
    if (category == speaklib::kActorSoundSpeak && visual.Get()) Send(visual, kStartSpeak);
    // The group changes when the terminating line starts and not when it ends, so replies from the
    // next group can be requested while it still sounds. Without a target the tables are rebuilt
    // from the current group.
    if (request->tTerminate()) {
      const EntityRef to = request->eTerminateTo().Get();
      Call(kSetSpeakGroupEvents, to.Get() ? to : Property(kSpeakGroup).Get());
    }
    return kToPlaying;
  }
  // A line ends when its sound no longer plays (a start that gave no sound
  // has ended at once); its visual is told and the line rests.
  void PlayingPass() {
    int32_t i = 0;
    while (i < Property(kPlaying).Size()) {
      playing = Property(kPlaying)[i].Get();
      const EntityRef speaker = playing->eSpeaker().Get();
      // A line whose speaker is gone has no visual to tell and leaves the list without a rest.
      if (!speaker.Get()) {
        Property(kPlaying).Erase(i);
        continue;
      }
      const int32_t handle = playing->iSoundID();
      if (handle != -1 && SoundPlays(*this, handle)) {
        ++i;
        continue;
      }
      const EntityRef visual = VisualOf(*this, speaker);
      if (visual.Get()) Send(visual, kStopSpeak);
      // The entry's quarantine timer is still 0 here, because AdvanceTimers counts it only in the
      // quarantine list; the rest is measured from the end of the line.
      Property(kQuarantine).PushBack(playing.Get());
      if (i < Property(kPlaying).Size()) Property(kPlaying).Erase(i);
    }
  }
  // An entry here blocks new requests for its line through IsEventInQuarantine; erasing it is what
  // makes the line available again.
  void QuarantinePass() {
    int32_t i = 0;
    while (i < Property(kQuarantine).Size()) {
      resting = Property(kQuarantine)[i].Get();
      if (!resting->eSpeaker().Get().Get()) {
        Property(kQuarantine).Erase(i);
        continue;
      }
      // Strictly less: with a value of 3, the line stays at a timer of exactly 3 and leaves on the
      // first pass that finds it above.
      if (resting->nQuarantineValue() < resting->nQuarantineTimer()) {
        Property(kQuarantine).Erase(i);
        // Whichever line leaves, the debug node is reset, and characters speak with their own
        // voices again.
        Property(kDebugNode) = EntityRef();
        continue;
      }
      ++i;
    }
  }
  void AdvanceTimers() {
    const float dt = BuiltinValueOf(kTimePassedValue);
    for (int32_t i = 0; i < Property(kRequested).Size(); ++i) {
      // Refers to the entry in the list and not to a working copy, so the new timer value is there
      // for the next pass.
      auto entry = Property(kRequested)[i];
      // An entry whose own pause flag is set keeps its delay timer where it is.
      if (!entry->tPauseEvent()) entry->nDelayTimer() = entry->nDelayTimer() + dt;
    }
    // Resting lines count on without regard to the pause counter, which only concerns new
    // requests.
    for (int32_t i = 0; i < Property(kQuarantine).Size(); ++i) {
      auto entry = Property(kQuarantine)[i];
      entry->nQuarantineTimer() = entry->nQuarantineTimer() + dt;
    }
  }
};

// Holds the handlers for requests, set-up and the editor. They change the same lists that Active
// works through; the scheduler runs only after OnInitialization has entered it.
struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // --- Requests.
  void OnAddSpeakEvent(ScriptReply<bool> out, int32_t iSpeak, int32_t iSpeaker, EntityRef eSpeaker) {
    // Set first, so that each early return below is a refusal; true is written only when the
    // request is in the list.
    out = false;
    if (Property(kPaused).Get() > 0) return;
    EntityRef event;
    // Sent as a message to itself, so that other scripts can ask the same question without
    // queueing a line. The pause counter is tested only here and not in that answer.
    HANDLER_ASK(event, Self(), kIsSpeakEventReady, iSpeak, iSpeaker, eSpeaker);
    if (!event.Get()) return;
    const EntityRef def = PropertyOf(event, speakbuilder::kRefToSpeakDef).Get();
    if (!def.Get()) return;
    // Comes before the request is queued, because Examine reads the character's voice and sends
    // the line to quarantine while it is -1.
    HANDLER_CALL(kAssignSpeakVoiceToSpeaker, eSpeaker, event);
    // The scratch struct exists from here on (a struct property starts empty).
    ScriptFunctionLocal<SpeakDefStruct> fresh;
    Property(kTempSpeakDefStruct) = fresh.Get();
    HANDLER_SEND(def, speakdefinition::kFillSpeakDefStruct, Property(kTempSpeakDefStruct).Get());
    ScriptFunctionLocal<SpeakEventStruct> entry;
    entry.Get().eventSpeakDefStruct() = Property(kTempSpeakDefStruct).Get();
    // Written after the copy, so the type in the request is the one asked for; HoldsLine compares
    // this field and would otherwise miss the line.
    entry.Get().eventSpeakDefStruct()->m_iSpeaker() = iSpeaker;
    entry.Get().eSpeaker() = eSpeaker;
    entry.Get().nDelayTimer() = 0.0f;
    const float lo = Property(kTempSpeakDefStruct)->m_nQuarantineTimeMin();
    const float hi = Property(kTempSpeakDefStruct)->m_nQuarantineTimeMax();
    float r = 0.0f;
    if (!(hi < lo)) HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    // Picks a point between the two limits: with 2, 6 and a draw of 0.25 the rest lasts 2 + 4 *
    // 0.25 = 3. If the limits are reversed, the lower limit is used as it is and no draw is made.
    entry.Get().nQuarantineValue() = hi < lo ? lo : lo + (hi - lo) * r;
    entry.Get().nQuarantineTimer() = 0.0f;
    // -1 means no sound started yet. Examine starts a line only in this state.
    entry.Get().iSoundID() = -1;
    // These flags are taken from the builder now, so the line keeps its way out of the group even
    // if the tables are rebuilt or the builder is deleted while it waits.
    entry.Get().tForceReply() = PropertyOf(event, speakbuilder::kForceReply).Get();
    entry.Get().tTerminate() = PropertyOf(event, speakbuilder::kTerminateSpeakGroup).Get();
    entry.Get().eTerminateTo() = PropertyOf(event, speakbuilder::kTerminateTo).Get();
    entry.Get().tPauseEvent() = false;
    int32_t category = speaklib::kActorSoundInvalid;
    HANDLER_CALL_FOR(category, speaklib::kDetermineSoundCategory, def);
    // Stored with the request, so Examine can pass it to ShouldIgnoreThisSpeaker on each pass
    // without working it out again.
    entry.Get().iTypeOfSound() = category;
    Property(kRequested).PushBack(entry.Get());
    out = true;
  }
  // Replies with the builder of the line if it may be said now, else with null. The line has to be
  // in the current tables, its speaker must not be silenced, and the line must not be in use
  // already.
  void OnIsSpeakEventReady(ScriptReply<EntityRef> out, int32_t iSpeak, int32_t iSpeaker, EntityRef eSpeaker) {
    out = EntityRef();
    EntityRef event;
    HANDLER_CALL_FOR(event, kIsEventInSpeakGroup, iSpeak, iSpeaker);
    if (!event.Get()) return;
    bool no = true;
    HANDLER_CALL_FOR(no, kIsEventIgnored, eSpeaker, event);
    if (no) return;
    // The first three look for the same speak id and speaker type in each list. The fourth looks
    // for a non-player of another type, and only among sounding lines: such a twin no longer
    // blocks once it rests.
    bool queued = false, resting = false, sounding = false, elsewhere = false;
    HANDLER_CALL_FOR(queued, kIsEventInRequestedEvents, iSpeak, iSpeaker);
    HANDLER_CALL_FOR(resting, kIsEventInQuarantine, iSpeak, iSpeaker);
    HANDLER_CALL_FOR(sounding, kIsEventPlaying, iSpeak, iSpeaker);
    HANDLER_CALL_FOR(elsewhere, kIsEventPlayingOnNonePlayers, iSpeak, iSpeaker);
    if (queued || resting || sounding || elsewhere) return;
    out = event;
  }
  // The visual hears of the stop as it does of a line that ends.
  void OnStopSpeakAndQuarantine(EntityRef eSpeaker) {
    // Stops the first sounding line of this speaker and returns. Requests of the speaker that
    // still wait stay in the queue and can start afterwards.
    for (int32_t i = 0; i < Property(kPlaying).Size(); ++i) {
      if (Property(kPlaying)[i]->eSpeaker().Get().Get() != eSpeaker.Get()) continue;
      ScriptFunctionLocal<SpeakEventStruct> line;
      // Copied before the erase, since the handle is needed for the stop and the whole entry goes
      // on to quarantine.
      line = Property(kPlaying)[i].Get();
      const EntityRef system = soundlib::SoundCtrlEntity();
      if (scriptcast::CastToSoundSystemNode(system.Get()))
        HANDLER_SEND(system, kSoundSystemStopMessage, line.Get().iSoundID().Get());
      const EntityRef visual = VisualOf(*this, eSpeaker);
      if (visual.Get()) HANDLER_SEND(visual, kStopSpeak);
      // A stopped line rests like one that ended by itself, so it cannot be requested again at
      // once.
      Property(kQuarantine).PushBack(line.Get());
      if (i < Property(kPlaying).Size()) Property(kPlaying).Erase(i);
      return;
    }
  }
  // Takes the character out of all three lists without a rest, so that its speaker type can use
  // the lines again at once.
  void OnDeleteCharacter(EntityRef eCharacter) {
    Forget(kQuarantine, eCharacter);
    Forget(kPlaying, eCharacter);
    Forget(kRequested, eCharacter);
  }
  // Removes all entries of the speaker, not just the first; as in the passes, the index stands
  // still after an erase.
  void Forget(const M::Property<Events>& list, const EntityRef& speaker) {
    int32_t i = 0;
    while (i < Property(list).Size()) {
      if (Property(list)[i]->eSpeaker().Get().Get() == speaker.Get()) {
        Property(list).Erase(i);
        continue;
      }
      ++i;
    }
  }
  void OnPause() {
    Property(kPaused) = Property(kPaused).Get() + 1;
    // Waiting requests are lost and are not taken up again after the pause. Lines that sound or
    // rest stay in their lists and the scheduler goes on handling them.
    Property(kRequested).Clear();
  }
  void OnUnpause() {
    const int32_t n = Property(kPaused).Get() - 1;
    // Held at 0: an unpause without a pause would otherwise leave -1, and the next pause would
    // bring the count to 0 and block nothing.
    Property(kPaused) = n < 0 ? 0 : n;
  }

  // --- Set-up and lifecycle.
  void OnInitializeLocal() {
    Property(kPaused) = 0;
    // Makes the controller findable for other scripts through the library. This is written
    // unconditionally, so the controller started last replaces an earlier one.
    PropertyOf(SpeakLib::GetLibraryEntity(), speaklib::kSpeakCtrl) = EntityRef(Self());
    HANDLER_CALL(kCleanUp);
  }
  // Registering for events waits for this second step, as the event controller is found through
  // its own library entry, which has to be written by then.
  void OnInitializeExternal() {
    const EntityRef events = PropertyOf(GameEventLib::GetLibraryEntity(), gameeventlib::kGameEventCtrl).Get();
    const int32_t wanted[] = {gameeventctrl::kGameEventSceneActivated, kGameEventSceneDeactivating, kGameEventPlayerCtrlActivated};
    for (int32_t id : wanted) HANDLER_SEND(events, gameeventctrl::kRegisterGameEventListener, id, EntityRef(Self()));
  }
  void OnDeinitialize() {
    HANDLER_CALL(kCleanUp);
    Property(kCharacterSpeakList).Clear();
  }
  // In stop mode the entry is only filled when it is empty, so a controller that is already
  // entered is not pushed out.
  void OnStopModeUpdate() {
    Entity* library = SpeakLib::GetLibraryEntity();
    if (library && !PropertyOf(library, speaklib::kSpeakCtrl).Get().Get())
      PropertyOf(library, speaklib::kSpeakCtrl) = EntityRef(Self());
  }
  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t, float, EntityRef) {
    if (iEventId == gameeventctrl::kGameEventSceneActivated) {
      // Set-up and tear-down go through messages to itself, so other scripts can start them too,
      // without a game event.
      HANDLER_SEND(Self(), kInitialization);
    } else if (iEventId == kGameEventSceneDeactivating) {
      HANDLER_SEND(Self(), kDeinitialization);
      Property(kPlayerCharacterList).Clear();
      // Pauses left open by the old scene must not block requests in the next.
      Property(kPaused) = 0;
    } else if (iEventId == kGameEventPlayerCtrlActivated) {
      Property(kPlayerCharacterList).PushBack(PropertyOf(eSender, playerctrl::kCharacterRoot).Get());
    }
  }
  // The builders are made before the tables are filled, so a start group that contains them
  // already has its children when SetSpeakGroupEvents walks it.
  void OnInitialization() {
    for (int32_t i = 0; i < Property(kCharacterSpeakList).Size(); ++i)
      HANDLER_CALL(kSearchCharacterSpeakDef, Property(kCharacterSpeakList)[i].Get());
    const EntityRef group = Property(kSpeakGroup).Get();
    // Without a start group the scheduler is not entered and the tables are not filled; requests
    // then find no event and are refused.
    if (!group.Get()) {
      HANDLER_END_BLOCK(Root);
      return;
    }
    HANDLER_CALL(kSetSpeakGroupEvents, group);
    HANDLER_ENTER_STATE(Active);
  }
  // Lines are forgotten without a rest and without a stop message to sound or visual. The
  // registered characters are kept for the next scene.
  void OnDeinitialization() {
    Property(kRequested).Clear();
    Property(kPlaying).Clear();
    Property(kQuarantine).Clear();
    Property(kSpeakEventList).Clear();
    Property(kTempSpeakDefStruct)->m_eVoiceSpeakListList().Clear();
    Property(kTempSpeakDefStruct)->m_iVoiceSpeakGroupTypeListList().Clear();
    HANDLER_CALL(kCleanUp);
  }
  void OnRegister(ScriptReply<bool> out, EntityRef eCharacterSpeak) {
    out = false;
    // A definition that registers twice is listed once and gets false the second time; a double
    // entry would give it two sets of builders.
    if (Property(kCharacterSpeakList).Find(eCharacterSpeak) >= 0) return;
    Property(kCharacterSpeakList).PushBack(eCharacterSpeak);
    out = true;
  }
  void OnUnregister(ScriptReply<bool> out, EntityRef eCharacterSpeak) {
    const int32_t at = Property(kCharacterSpeakList).Find(eCharacterSpeak);
    // Tells whether the definition was registered; an unknown one changes nothing.
    out = at >= 0;
    if (at >= 0) Property(kCharacterSpeakList).Erase(at);
  }

  // --- Debug and editor.
  void OnDebugPlay() {
    const ScriptList<EntityRef> characters = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterList);
    for (int32_t i = 0; i < characters.Size(); ++i) {
      const EntityRef character = characters[i].Get();
      // The search runs to the end, so of several characters of the chosen type the last one
      // speaks. If none matches, the node of an earlier try is kept.
      if (character.Get() && PropertyOf(character, kCharacterTypeOf).Get() == Property(kDebugSpeaker).Get())
        Property(kDebugNode) = character;
    }
    if (!Property(kDebugNode).Get().Get()) return;
    bool queued = false;
    // Takes the normal way in, so the line can be refused like any other; it has to be in the
    // current group and must not be resting.
    HANDLER_ASK(queued, Self(), kAddSpeakEventBasedOnEnum, Property(kDebugSpeak).Get(), Property(kDebugSpeaker).Get(),
                Property(kDebugNode).Get());
  }
  void OnDebugForceStop() { HANDLER_SEND(Self(), kStopSpeakAndQuarantine, Property(kDebugNode).Get()); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    int32_t i = 0;
    while (i < Property(kCharacterSpeakList).Size()) {
      // Null entries go first, because the names are read from the entries below.
      if (!Property(kCharacterSpeakList)[i].Get().Get()) {
        Property(kCharacterSpeakList).Erase(i);
        continue;
      }
      ++i;
    }
    std::string info;
    for (i = 0; i < Property(kCharacterSpeakList).Size(); ++i) {
      const ScriptText name = PropertyOf(Property(kCharacterSpeakList)[i].Get(), kNodeName).Get();
      // The name may have no text at all, and a std::string must not be built from a null pointer.
      info += std::string(name.CStr() ? name.CStr() : "") + " \n";
    }
    Property(kCharacterSpeakInfo) = ScriptText(info.c_str());
  }
};

}  // namespace speakctrl

Script* RegisterSpeakCtrlScript(int moduleIndex) {
  using namespace speakctrl;
  const int kPrivate = kAccessPrivate;
  // The numbers at the line ends follow the order of the list, so an entry put in the middle
  // shifts all those behind it. The state and the functions are private; other scripts reach the
  // controller through its messages.
  return RegisterScriptModule<SpeakCtrl>(
      ScriptModuleHeader("SpeakCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                      // 0
          StateBlock<Active>("Active", kPrivate),                                 // 1
          On<&Root::OnAddSpeakEvent>(kAddSpeakEventBasedOnEnum),                  // 2
          On<&Root::OnIsSpeakEventReady>(kIsSpeakEventReady),                     // 3
          On<&Root::OnStopSpeakAndQuarantine>(kStopSpeakAndQuarantine),           // 4
          On<&Root::OnDeleteCharacter>(kDeleteCharacter),                         // 5
          On<&Root::OnPause>(kPause),                                             // 6
          On<&Root::OnUnpause>(kUnpause),                                         // 7
          On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),                      // 8
          On<&Root::OnInitialization>(kInitialization),                           // 9
          On<&Root::OnDeinitialization>(kDeinitialization),                       // 10
          On<&Root::OnRegister>(kRegisterCharacterSpeak),                         // 11
          On<&Root::OnUnregister>(kUnregisterCharacterSpeak),                     // 12
          On<&Root::OnDebugPlay>(kDebugPlay),                                     // 13
          On<&Root::OnDebugForceStop>(kDebugForceStop),                           // 14
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                  // 15
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),            // 16
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                        // 17
          On<&Root::OnStopModeUpdate>(kStopModeUpdateMessage),                    // 18
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 19
          Function(kIsEventInSpeakGroup, kPrivate),                               // 20
          Function(kIsEventInRequestedEvents, kPrivate),                          // 21
          Function(kIsEventInQuarantine, kPrivate),                               // 22
          Function(kIsEventPlaying, kPrivate),                                    // 23
          Function(kIsEventPlayingOnNonePlayers, kPrivate),                       // 24
          Function(kIsEventIgnored, kPrivate),                                    // 25
          Function(kShouldIgnoreThisSpeaker, kPrivate),                           // 26
          Function(kAssignSpeakVoiceToSpeaker, kPrivate),                         // 27
          Function(kDetermineSpeakGroupType, kPrivate),                           // 28
          Function(kSetSpeakGroupEvents, kPrivate),                               // 29
          Function(kSearchCharacterSpeakDef, kPrivate),                           // 30
          Function(kCleanUp, kPrivate),                                           // 31
          Function(kUpdateSpeakGroupEvents, kPrivate),                            // 32
          Function(kCreateDebugTextSprite, kPrivate),                             // 33
          Function(kGetSpeakBuilderEntity, kPrivate),                             // 34
          Function(kIsEventInQuarantineOnNonePlayers, kPrivate),                  // 35
      });
}
