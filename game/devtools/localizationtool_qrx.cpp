// LocalizationTool (module 97): a guided walk through the game's on-screen
// texts for translators and testers. Armed by initialize_external, it waits
// for the localisation chord; then it covers the screen with a grey
// background and three text lines of its own (yellow, not localised) and
// leads the tester through the sections of the main menu or of a level one
// screen at a time: speaks with their subtitles, menu windows, achievements,
// warnings, the reconnect message, the boss HUD, tutorials, use triggers and
// the lock-pick screen (for which the tool stands in as the use trigger).
// START and BACK move, the chord skips. A second chord, held while the tool
// waits, shows every resource-driven text box's resource name and line.
//
// The tool leaves the game paused and without HUD for good: it is a test
// tool, not part of play.
#include <cctype>
#include <string>

#include "game/audio/soundctrl_qrx.h"
#include "game/audio/sounddef_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/audio/speakctrl_qrx.h"
#include "game/audio/speaklib_qrx.h"
#include "game/audio/speakvoicedefinition_qrx.h"
#include "game/characters/characterdef_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/charactersounddef_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gameflow/achievementctrl_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/gameflow/playertutorial_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/menuwindow_qrx.h"
#include "game/menus/spriteuvrotate_qrx.h"
#include "game/menus/warningwindowctrl_qrx.h"
#include "game/triggers/triggeractionsound_qrx.h"
#include "game/triggers/triggercharacter_qrx.h"
#include "game/triggers/triggerusefragment_qrx.h"
#include "game/weapons/lockpickctrl_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

// One speak to check, from the character definition down to the sound
// definition that plays it.
struct CheckSpeak : ScriptStruct<CheckSpeak> {
  static constexpr const char* kTypeName = "CheckSpeak";
  // Null, like the speak and voice definitions, in entries made by FindTriggeredSpeaks, which
  // knows no more than the sound.
  SCRIPT_FIELD(EntityRef, eCharDef);
  SCRIPT_FIELD(EntityRef, eSpeakDef);
  SCRIPT_FIELD(EntityRef, eVoiceDef);
  // Set in each entry the finders add: CleanSpeaks compares entries by this node's asset, and
  // StateSpeaks plays it.
  SCRIPT_FIELD(EntityRef, eSoundDef);
};

namespace localizationtool {

struct LocalizationTool : ScriptModule<LocalizationTool> {};
using M = LocalizationTool;
using SpeakList = ScriptList<CheckSpeak>;
using EntityList = ScriptList<EntityRef>;

// 1 forward, -1 backward, 0 stay; the skip chord steps by a million.
const M::Property<int32_t> kNavDir{"_iNavDir:integer", "1", "", 3};

namespace {

// The tool sends this to itself while it waits. The handler belongs to StateInactive, which
// remains the caller beneath the whole walk, so the wait blocks send it too.
constexpr ScriptMessage<void()> kHandleTextResFinder{"command_handle_text_res_finder"};
// States and sub-states count from 0, and both maxima are last indices, not counts; the handler
// adds one to each number for display. An empty sSubSection leaves out the second half of the
// line.
constexpr ScriptMessage<void(ScriptText, int32_t, int32_t, ScriptText, int32_t, int32_t)> kSetSub{
    "command_set_sub(s:string,iState:integer,iMaxState:integer,sSubSection:string,iSubState:integer,"
    "iSubMaxState:integer)"};
constexpr ScriptMessage<void(ScriptText)> kSetInstructions{"command_set_instructions(s:string)"};

const ScriptNamedProperty<EntityRef> kLoadedLoadBlock{"loadedLoadBlock:entity"};
// On, the box shows its resource's line; the finder turns it off to show a text of its own and on
// again to restore the line.
const ScriptNamedProperty<bool> kTextResMode{"textResMode:truth"};
const ScriptNamedProperty<ScriptText> kText{"text:string"};
const ScriptNamedProperty<EntityRef> kTextSlot{"textSlot:entity"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
const ScriptNamedProperty<ScriptText> kTextRes{"textRes:string"};
const ScriptNamedProperty<ScriptText> kTexture{"texture:string"};
const ScriptNamedProperty<int32_t> kAlignment{"horizontalAlignment:integer"};
const ScriptNamedProperty<int32_t> kHorizontalModifier{"horizontalSizeModifier:integer"};
const ScriptNamedProperty<int32_t> kVerticalModifier{"verticalSizeModifier:integer"};
const ScriptNamedProperty<int32_t> kPriority{"priorityLayer:integer"};
const ScriptNamedProperty<float> kLeftAnchor{"leftAnchor:number"};
const ScriptNamedProperty<float> kRightAnchor{"rightAnchor:number"};
const ScriptNamedProperty<float> kTopAnchor{"topAnchor:number"};
const ScriptNamedProperty<float> kBottomAnchor{"bottomAnchor:number"};
const ScriptNamedProperty<ScriptText> kSound{"sound:string"};

// GAME_MODES
const int32_t kGameModeMainMenu = 4;
// Device buttons of a pad and the logical button that repeats a section.
const int32_t kPadDevice = 0;
const int32_t kDeviceStart = 4;
const int32_t kDeviceBack = 5;
const int32_t kLogicalRepeat = 2;
// NextEntry turns any step beyond one into -1, which ends a list, while NextSection looks at the
// sign alone. Pressed in section 3, the chord therefore leaves the list and leads to section 4.
const int32_t kSkipStep = 1000000;
// A last index: the sections run from 0 to 7. It must match the branches in StateActive's Body,
// where the closing else is the "Done" screen.
const int32_t kMainMenuLast = 7;
// Likewise a last index, for the level walk's sections 0 to 10.
const int32_t kLevelLast = 10;
const int32_t kLockpickSegments = 3;
const int32_t kFrontPriority = 63;
const float kShadowOffset = 2.0f;
const Vector kToolTextColour(1.0f, 1.0f, 0.5f);
const Vector kShadowColour(0.0f, 0.0f, 0.0f);

// Display text only. The chord itself is tested in projectlib through ChordTapped, so a change
// here alters what the tester reads, not what has to be pressed.
const char* const kCombo = "X+A+RB";
const char* const kNoLoadBlock = "No loadblock loaded";
const char* const kErrorText =
    "An error has occured.\n\nThere's no loadblock loaded.\n\nThis really shouldn't happen.";
const char* const kTerminatedText =
    "Localization tool terminated.\n\nGame is now unresponsive and cannot continue.\n\nYou will have to restart or "
    "reboot to continue.";
const char* const kDoneText = "Localization tool done.";

std::string Welcome(const std::string& combo) {
  return "Welcome to the localization tool.\n\nCheck each screen for localization issues.\n\nUse START and BACK to "
         "navigate. Press " +
         combo + " to skip a section.\n\nThis yellow text is not localized.";
}
std::string LockpickIntro(const std::string& combo) {
  return "Press " + combo +
         " to activate lockpick interface.\n\nOn that screen remember to pull the right stick forward to make sure "
         "the tumble activator trigger is shown.\n\nWhen done press " +
         combo + " again to continue.\n";
}

template <typename L, typename T>
T LibraryValue(const ModuleProperty<L, T>& decl) {
  // A null library gives T(): a null entity, 0 or an empty list. The helpers built on this pass
  // such values on, and the users of ToolAccess's Read, Write and Enable need no test of their own
  // for null.
  Entity* library = L::GetLibraryEntity();
  return library ? PropertyRef<T>(library, decl.GetModule(), decl.GetIndex()).Get() : T();
}
EntityRef Scene() { return BuiltinValueOf(kSceneValue); }

// A section index moved by a step's sign, wrapped into 0 ... last.
int32_t NextSection(int32_t index, int32_t step, int32_t last) {
  // Forward from 7 of 7 gives 0, and backward from 0 gives 7. Step 0 returns the index unchanged,
  // so the same section runs again.
  if (step > 0) ++index;
  if (step < 0) --index;
  if (index < 0) return last;
  if (index > last) return 0;
  return index;
}
// A list index moved by a step (the skip step leaves every list).
int32_t NextEntry(int32_t index, int32_t step) { return step > 1 || step < -1 ? -1 : index + step; }
// True at both 0 and -1 for an empty list, so a list loop that starts from either end of nothing
// does not run at all.
bool Outside(int32_t index, int32_t size) { return index < 0 || index >= size; }

}  // namespace

// Scene-graph and library access every block and function of the tool shares.
template <typename B>
struct ToolAccess {
  // B must be the class that derives from ToolAccess<B>; the cast then reaches that block's own
  // Ask, Send, Call and property access.
  B& Self_() { return static_cast<B&>(*this); }
  EntityRef Me() { return EntityRef(Self_().Self()); }
  template <typename T>
  T Read(const EntityRef& e, const ScriptNamedProperty<T>& p) {
    // A null node reads as the type's default, so the child and sibling walks built on this end by
    // themselves, and a flag of a missing node reads false.
    return e.Get() ? Self_().PropertyOf(e, p).Get() : T();
  }
  template <typename T>
  void Write(const EntityRef& e, const ScriptNamedProperty<T>& p, const T& v) {
    // A null node is skipped, so the overlay can be set up and updated without checks even where a
    // node is missing.
    if (e.Get()) Self_().PropertyOf(e, p) = v;
  }
  // A text property copied out at once (a text value only points at its cells).
  std::string ReadText(const EntityRef& e, const ScriptNamedProperty<ScriptText>& p) {
    return e.Get() ? std::string(Self_().PropertyOf(e, p).Get().CStr()) : std::string();
  }
  void WriteText(const EntityRef& e, const ScriptNamedProperty<ScriptText>& p, const std::string& text) {
    if (e.Get()) Self_().PropertyOf(e, p) = ScriptText(text.c_str());
  }
  void Enable(const EntityRef& e, bool on) { Write(e, kEnabledProperty, on); }
  EntityRef Parent(const EntityRef& e) { return Read(e, kLogicalParentProperty); }
  EntityRef FirstChild(const EntityRef& e) { return Read(e, kFirstLogicalChildProperty); }
  EntityRef NextSibling(const EntityRef& e) { return Read(e, kNextLogicalSiblingProperty); }
  // Read from the scene at each call and not kept, so a test on it reflects the block loaded at
  // that moment; null when there is none.
  EntityRef LoadBlock() { return Read(Scene(), kLoadedLoadBlock); }
  bool HasScript(const EntityRef& e, const char* script) {
    bool has = false;
    if (e.Get()) Self_().Ask(has, e, kHasScriptMessage, ScriptText(script));
    return has;
  }
  // Returned as a std::string because the script text is local to this function. Where a caller
  // writes DebugName(...).c_str(), the pointer is good only to the end of that full expression.
  std::string DebugName(const EntityRef& e) {
    ScriptFunctionLocal<ScriptText> name;
    Self_().CallFor(name, stringlib::kDebugNodeName, e);
    return name.Get().CStr();
  }
  bool ChordTapped() {
    bool tapped = false;
    Self_().CallFor(tapped, projectlib::kTestDebugLocalizationTool);
    return tapped;
  }
  EntityRef Players() { return LibraryValue(playerlib::kPlayerManager); }
  EntityRef Input() { return LibraryValue(inputlib::kInputCtrl); }
  void Huds(bool on) { Self_().Send(Players(), on ? playermanager::kEnableHUDs : playermanager::kDisableHUDs, Me()); }
  // The step chosen at the last wait. Sections also read it on entry: a negative step starts their
  // list at its last entry, so going back passes the screens in reverse order.
  int32_t NavDir() { return Self_().Property(kNavDir).Get(); }
};

// --- Plain functions.

struct Functions : M::Functions<Functions>, ToolAccess<Functions> {
  // The first four functions form a chain: character, speak, voice, sound. Each searches the
  // subtree it is given for one kind of definition and hands its find on as context, until
  // FindSoundDefs has all four for an entry. The list argument refers to the caller's list: the
  // functions append to it and the caller reads it afterwards.
  void FindSpeaks(EntityRef e, SpeakList l);
  void FindSpeakDefs(EntityRef e, SpeakList l, EntityRef eCharDef);
  void FindVoiceDefs(EntityRef e, SpeakList l, EntityRef eCharDef, EntityRef eSpeakDef);
  void FindSoundDefs(EntityRef e, SpeakList l, EntityRef eCharDef, EntityRef eSpeakDef, EntityRef eVoiceDef);
  void NodeInLoadedLoadblock(ScriptReply<bool> out, EntityRef e);
  void EnsureEnabled(EntityRef e, bool t);
  void FindTriggeredSpeaks(EntityRef e, SpeakList l);
  void CleanSpeaks(SpeakList l);
  void Find(ScriptReply<EntityList> out, EntityRef eWhere, ScriptText sScript, EntityRef eSkip);
  void FindRec(EntityRef eWhere, ScriptText sScript, EntityRef eSkip, EntityList eList);
  void FindTextRes(EntityRef e, EntityList eList);
  void GetPlayable(ScriptReply<EntityRef> out, int32_t iPreferred);

private:
  void AddSpeak(SpeakList l, EntityRef eCharDef, EntityRef eSpeakDef, EntityRef eVoiceDef, EntityRef eSoundDef);
  // Null for a missing hero as well as for one without a controller, so callers need one test for
  // both.
  EntityRef HeroCtrl(const EntityRef& hero) { return hero.Get() ? PropertyOf(hero, characterroot::p::kPlayerCtrl).Get() : EntityRef(); }
};
// Each reference pairs a member with its script signature, whose parameters stand in the same
// order as the C++ ones; change the two together. The functions call each other through these
// references.
constexpr ScriptFunctionRef<&Functions::FindSpeaks> kFindSpeaks{"FindSpeaks(e:entity,l:list(checkspeak))"};
constexpr ScriptFunctionRef<&Functions::FindSpeakDefs> kFindSpeakDefs{
    "FindSpeakDefs(e:entity,l:list(checkspeak),eCharDef:entity)"};
constexpr ScriptFunctionRef<&Functions::FindVoiceDefs> kFindVoiceDefs{
    "FindVoiceDefs(e:entity,l:list(checkspeak),eCharDef:entity,eSpeakDef:entity)"};
constexpr ScriptFunctionRef<&Functions::FindSoundDefs> kFindSoundDefs{
    "FindSoundDefs(e:entity,l:list(checkspeak),eCharDef:entity,eSpeakDef:entity,eVoiceDef:entity)"};
constexpr ScriptFunctionRef<&Functions::NodeInLoadedLoadblock> kNodeInLoadedLoadblock{
    "NodeInLoadedLoadblock(e:entity):truth"};
constexpr ScriptFunctionRef<&Functions::EnsureEnabled> kEnsureEnabled{"EnsureEnabled(e:entity,t:truth)"};
constexpr ScriptFunctionRef<&Functions::FindTriggeredSpeaks> kFindTriggeredSpeaks{
    "FindTriggeredSpeaks(e:entity,l:list(checkspeak))"};
constexpr ScriptFunctionRef<&Functions::CleanSpeaks> kCleanSpeaks{"CleanSpeaks(l:list(checkspeak))"};
constexpr ScriptFunctionRef<&Functions::Find> kFind{"Find(eWhere:entity,sScript:string,eSkip:entity):list(entity)"};
constexpr ScriptFunctionRef<&Functions::FindRec> kFindRec{
    "FindRec(eWhere:entity,sScript:string,eSkip:entity,eList:list(entity))"};
constexpr ScriptFunctionRef<&Functions::FindTextRes> kFindTextRes{"FindTextRes(e:entity,eList:list(entity))"};
constexpr ScriptFunctionRef<&Functions::GetPlayable> kGetPlayable{"GetPlayable(iPreferred:integer):entity"};

void Functions::AddSpeak(SpeakList l, EntityRef eCharDef, EntityRef eSpeakDef, EntityRef eVoiceDef, EntityRef eSoundDef) {
  ScriptFunctionLocal<CheckSpeak> speak;
  speak.Get().eCharDef() = eCharDef;
  speak.Get().eSpeakDef() = eSpeakDef;
  speak.Get().eVoiceDef() = eVoiceDef;
  speak.Get().eSoundDef() = eSoundDef;
  l.PushBack(speak.Get());
}

// Visits all nodes from e down. At a CharacterDef the search jumps to the tree its sound
// definition refers to, taking e along as the character; the children of e are still searched
// afterwards, so nested character definitions are found too.
void Functions::FindSpeaks(EntityRef e, SpeakList l) {
  if (HasScript(e, "CharacterDef")) {
    const EntityRef soundDef = PropertyOf(e, characterdef::kCharacterSoundDef).Get();
    if (soundDef.Get()) HANDLER_CALL(kFindSpeakDefs, PropertyOf(soundDef, charactersounddef::kSpeakRef).Get(), l, e);
  }
  for (EntityRef child = FirstChild(e); child.Get(); child = NextSibling(child)) HANDLER_CALL(kFindSpeaks, child, l);
}

void Functions::FindSpeakDefs(EntityRef e, SpeakList l, EntityRef eCharDef) {
  if (HasScript(e, "SpeakDefinition")) {
    // Starts as invalid, so a call that leaves it unset is not taken for speech. Only the speak
    // category goes on to the voices; the walk through the children goes on in either case.
    int32_t category = speaklib::kActorSoundInvalid;
    HANDLER_CALL_FOR(category, speaklib::kDetermineSoundCategory, e);
    if (category == speaklib::kActorSoundSpeak) HANDLER_CALL(kFindVoiceDefs, e, l, eCharDef, e);
  }
  for (EntityRef child = FirstChild(e); child.Get(); child = NextSibling(child))
    HANDLER_CALL(kFindSpeakDefs, child, l, eCharDef);
}

// Follows the voice definition's first speak type reference and no other. The search continues
// below each voice definition, so one speak can contribute several sounds.
void Functions::FindVoiceDefs(EntityRef e, SpeakList l, EntityRef eCharDef, EntityRef eSpeakDef) {
  if (HasScript(e, "SpeakVoiceDefinition")) {
    const EntityRef sound = PropertyOf(e, speakvoicedefinition::kSpeakTypeRef0).Get();
    if (sound.Get()) HANDLER_CALL(kFindSoundDefs, sound, l, eCharDef, eSpeakDef, e);
  }
  for (EntityRef child = FirstChild(e); child.Get(); child = NextSibling(child))
    HANDLER_CALL(kFindVoiceDefs, child, l, eCharDef, eSpeakDef);
}

// The sound a voice refers to may be a single SoundDef or a node with several below it; each one
// found becomes an entry of its own.
void Functions::FindSoundDefs(EntityRef e, SpeakList l, EntityRef eCharDef, EntityRef eSpeakDef, EntityRef eVoiceDef) {
  if (HasScript(e, "SoundDef")) AddSpeak(l, eCharDef, eSpeakDef, eVoiceDef, e);
  for (EntityRef child = FirstChild(e); child.Get(); child = NextSibling(child))
    HANDLER_CALL(kFindSoundDefs, child, l, eCharDef, eSpeakDef, eVoiceDef);
}

// Collects sounds that a trigger action plays. There is no character chain here, so what counts as
// speech is decided from the sound itself: its mission flag or its asset path.
void Functions::FindTriggeredSpeaks(EntityRef e, SpeakList l) {
  if (HasScript(e, "TriggerActionSound") &&
      PropertyOf(e, triggeractionsound::kActionType).Get() == triggeractionsound::kActionSoundPlay) {
    EntityRef sound = PropertyOf(e, triggeractionsound::kTarget1).Get();
    // Without a first target the action node is read as the sound, so its own asset and flag
    // decide.
    if (!sound.Get()) sound = e;
    std::string asset = ReadText(sound, kSound);
    // Lower case makes the folder test below ignore case: a path with "/Speaks/" matches as well.
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : asset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (PropertyOf(sound, sounddef::kMissionSpeak).Get() || asset.find("/speaks/") != std::string::npos)
      AddSpeak(l, EntityRef(), EntityRef(), EntityRef(), sound);
  }
  for (EntityRef child = FirstChild(e); child.Get(); child = NextSibling(child))
    HANDLER_CALL(kFindTriggeredSpeaks, child, l);
}

// The first speak of each sound asset stays.
void Functions::CleanSpeaks(SpeakList l) {
  // The inner loop runs from the back, so an erase moves only entries already compared and the
  // index stays right. Assets A, B, A, A lose entry 3, then entry 2, and A, B remain. Entries with
  // no asset compare equal to each other, so one of them stays.
  for (int32_t i = 0; i < l.Size(); ++i) {
    const std::string asset = ReadText(l[i]->eSoundDef().Get(), kSound);
    for (int32_t j = l.Size() - 1; j > i; --j) {
      if (ReadText(l[j]->eSoundDef().Get(), kSound) == asset) l.Erase(j);
    }
  }
}

// Climbs from e through the parents until it meets the block, the scene or null. The block counts
// as inside itself, and with no block loaded the answer is false, since the loop compares non-null
// nodes only.
void Functions::NodeInLoadedLoadblock(ScriptReply<bool> out, EntityRef e) {
  bool in = false;
  const EntityRef block = LoadBlock();
  for (EntityRef node = e; node.Get() && node.Get() != Scene().Get(); node = Parent(node)) {
    if (node.Get() == block.Get()) {
      in = true;
      break;
    }
  }
  out = in;
}

// Of each level from e up, only the node on the path stays enabled (t true)
// or none does (t false).
void Functions::EnsureEnabled(EntityRef e, bool t) {
  // The climb stops below the scene, so a node directly under it and that node's siblings are left
  // as they are. Earlier states are not recorded: a call with false disables the path and does not
  // bring back siblings that an earlier call with true switched off.
  const EntityRef scene = Scene();
  if (!e.Get() || e.Get() == scene.Get()) return;
  const EntityRef parent = Parent(e);
  if (!parent.Get() || parent.Get() == scene.Get()) return;
  for (EntityRef child = FirstChild(parent); child.Get(); child = NextSibling(child))
    Enable(child, t && child.Get() == e.Get());
  HANDLER_CALL(kEnsureEnabled, parent, t);
}

// The result is in depth-first order, a node before its children, and includes eWhere itself if it
// has the script. The sections show their entries in this order.
void Functions::Find(ScriptReply<EntityList> out, EntityRef eWhere, ScriptText sScript, EntityRef eSkip) {
  ScriptFunctionLocal<EntityList> list;
  HANDLER_CALL(kFindRec, eWhere, sScript, eSkip, list.Get());
  out = list.Get();
}

void Functions::FindRec(EntityRef eWhere, ScriptText sScript, EntityRef eSkip, EntityList eList) {
  if (!eWhere.Get()) return;
  if (HasScript(eWhere, sScript.CStr())) eList.PushBack(eWhere);
  for (EntityRef child = FirstChild(eWhere); child.Get(); child = NextSibling(child)) {
    // The skip test applies to children only and leaves out the whole subtree of eSkip. A null
    // eSkip skips nothing, because child is not null inside the loop.
    if (child.Get() != eSkip.Get()) HANDLER_CALL(kFindRec, child, sScript, eSkip, eList);
  }
}

// Text boxes that show a text resource's line.
void Functions::FindTextRes(EntityRef e, EntityList eList) {
  if (!e.Get()) return;
  bool textBox = false;
  HANDLER_ASK(textBox, e, kIsOfTypeMessage, "TextBox");
  // A box qualifies if it is in resource mode, has no text of its own and its slot names a
  // resource. A null slot reads as an empty name, so a box without one is left out.
  if (textBox && Read(e, kTextResMode) && ReadText(e, kText).empty() && !ReadText(Read(e, kTextSlot), kTextRes).empty())
    eList.PushBack(e);
  for (EntityRef child = FirstChild(e); child.Get(); child = NextSibling(child)) HANDLER_CALL(kFindTextRes, child, eList);
}

// A preference of 1 tries the second hero first, any other value the first. If that hero is
// missing or has no player controller, the other one is returned without a test, so the result may
// itself lack a controller or be null.
void Functions::GetPlayable(ScriptReply<EntityRef> out, int32_t iPreferred) {
  const EntityList heroes = LibraryValue(characterlib::kPlayableCharacterList);
  const int32_t first = iPreferred == 1 ? 1 : 0;
  EntityRef hero = heroes[first].Get();
  if (!HeroCtrl(hero).Get()) hero = heroes[1 - first].Get();
  out = hero;
}

// --- The root block: waits for ever, answers the lock-pick controller.

struct Root : M::Block<Root>, ToolAccess<Root> {
  SCRIPT_LOCAL(ScriptList<int32_t>, ilist);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The tool arms itself here: nothing else enters its idle state.
  void OnInitializeExternal();
  // The pin heights the lock-pick controller asks of its use trigger.
  void OnReturnHeightList(ScriptReply<ScriptList<int32_t>> out) {
    // ActivateLockpick hands this node to the controller, so the question arrives here. The answer
    // is the same five numbers each time, built in a fresh list.
    ScriptFunctionLocal<ScriptList<int32_t>> heights;
    for (int32_t h : {2, 4, 2, 4, 2}) heights.Get().PushBack(h);
    out = heights.Get();
  }
};

// --- Waiting for the tester.

// The press that ended the last wait still reads as pressed in the frame it
// came in: each wait checks from the next frame on, so that one press moves
// one step (and a held-over press cannot run the sections round without end
// in one frame).
struct StateWaitDir : M::Block<StateWaitDir>, ToolAccess<StateWaitDir> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_WAIT_FRAME();
      SCRIPT_SEND(Me(), kHandleTextResFinder);
      if (Navigated()) break;
    }
    SCRIPT_END;
  }
  // The first check that holds sets the step.
  bool Navigated() {
    // Each test returns as soon as it holds, so pressed is still false going into the next ask.
    // The order also settles presses in the same frame: START wins over BACK, BACK over repeat,
    // and repeat over the chord.
    bool pressed = false;
    Ask(pressed, Input(), inputctrl::kIsDeviceButtonPressed, kPadDevice, kDeviceStart);
    if (pressed) return Step(1);
    Ask(pressed, Input(), inputctrl::kIsDeviceButtonPressed, kPadDevice, kDeviceBack);
    if (pressed) return Step(-1);
    Ask(pressed, Input(), inputctrl::kIsButtonPressed, kLogicalRepeat);
    if (pressed) return Step(0);
    if (ChordTapped()) return Step(kSkipStep);
    return false;
  }
  // Returns true so that Navigated can store the step and report the press in one statement. The
  // step goes into a property because the calling block reads it after this one has ended.
  bool Step(int32_t step) {
    Property(kNavDir) = step;
    return true;
  }
  // Ends the wait from outside without touching the step, so the walk keeps the direction in which
  // it came. If the lock-pick controller ends section 9, a tester who came forward goes to 10, and
  // one who came back from 10 goes to 8.
  void OnReactivate() { HANDLER_END_BLOCK(StateWaitDir); }
};

// Waits for the chord alone and sets no step; used for the error screen, which has nothing to move
// to.
struct StateWaitPress : M::Block<StateWaitPress>, ToolAccess<StateWaitPress> {
  int Body() {
    SCRIPT_BEGIN;
    // The chord is tested before the first wait here. That works because StateInactive lets a
    // frame pass between the chord that starts the tool and StateActive.
    while (!ChordTapped()) {
      SCRIPT_SEND(Me(), kHandleTextResFinder);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  void OnReactivate() { HANDLER_END_BLOCK(StateWaitPress); }
};

// --- The sections' lists.

struct StateSpeaks : M::Block<StateSpeaks>, ToolAccess<StateSpeaks> {
  // Expected without duplicates: StateActive runs CleanSpeaks on the list before handing it over.
  SCRIPT_ARG(SpeakList, l);
  SCRIPT_ARG(ScriptText, sSubTitle);
  SCRIPT_ARG(int32_t, iState);
  SCRIPT_ARG(int32_t, iMaxStates);
  SCRIPT_ARG(EntityRef, eRoot);
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(Huds(true));
    // An empty list gives 0 or -1, both outside, so the section ends without a wait and the step
    // stays as it was; the walk then moves on in the same direction.
    i = NavDir() < 0 ? l.Get().Size() - 1 : 0;
    while (!Outside(i, l.Get().Size())) {
      SCRIPT_SEND(Me(), kSetSub, DebugName(Sound()).c_str(), iState.Get(), iMaxStates.Get(), sSubTitle.Get(), i.Get(),
                  l.Get().Size() - 1);
      // Must follow kSetSub, whose handler ends by clearing the instructions.
      SCRIPT_SEND(Me(), kSetInstructions, Instructions().c_str());
      SCRIPT_DO(Play(true));
      SCRIPT_CALL_LATENT(StateWaitDir);
      SCRIPT_DO(Play(false));
      // Step 0 keeps i, so the same speak is played again; 1 and -1 take its neighbours; the skip
      // step gives -1, which ends the loop.
      i = NextEntry(i, NavDir());
    }
    SCRIPT_END;
  }
  EntityRef Sound() { return l.Get()[i]->eSoundDef().Get(); }
  std::string Instructions() {
    const auto speak = l.Get()[i];
    return "Character: " + DebugName(speak->eCharDef().Get()) + "\nSpeak: " + DebugName(speak->eSpeakDef().Get()) +
           "\nVoice: " + DebugName(speak->eVoiceDef().Get()) + "\nSound: " + DebugName(speak->eSoundDef().Get());
  }
  // Starting: on the real clock, its branch of the load block enabled, played.
  void Play(bool start) {
    // The load block is switched off in the sections that play speaks, so a sound inside it needs
    // its branch enabled before it is played. A sound elsewhere is played as it stands.
    // Play(false) closes the branch again; the stop message is OnExit's.
    const EntityRef sound = Sound();
    bool inBlock = false;
    CallFor(inBlock, kNodeInLoadedLoadblock, sound);
    if (start) {
      Write(sound, kUseRealtimeProperty, true);
      if (inBlock) Call(kEnsureEnabled, sound, true);
      Send(sound, sounddef::kLocalizationPlay);
    } else if (inBlock) {
      Call(kEnsureEnabled, sound, false);
    }
  }
  void OnExit() {
    // After a normal run i lies outside the list and nothing is sent. If the block is left in
    // mid-list, the current sound is stopped. The test also keeps Sound() from indexing past the
    // list.
    if (!Outside(i, l.Get().Size())) Send(Sound(), sounddef::kLocalizationStop);
  }
};

// Shows the use prompt of one trigger at a time through the controller of the hero who could use
// it. Trigger() and Ctrl() read the locals i and eplayable, so both must be set before Show runs.
struct StateShowUseTriggers : M::Block<StateShowUseTriggers>, ToolAccess<StateShowUseTriggers> {
  SCRIPT_ARG(EntityList, eUseTriggerList);
  SCRIPT_ARG(int32_t, iState);
  SCRIPT_ARG(int32_t, iMaxStates);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, iactivator);
  SCRIPT_LOCAL(EntityRef, eplayable);
  int Body() {
    SCRIPT_BEGIN;
    i = NavDir() < 0 ? eUseTriggerList.Get().Size() - 1 : 0;
    while (!Outside(i, eUseTriggerList.Get().Size())) {
      SCRIPT_SEND(Me(), kSetSub, DebugName(Trigger()).c_str(), iState.Get(), iMaxStates.Get(), "Use triggers", i.Get(),
                  eUseTriggerList.Get().Size() - 1);
      // Asked before the hero is chosen, because Playable depends on it.
      SCRIPT_ASK(iactivator, Trigger(), triggercharacter::kGetActivatorType);
      SCRIPT_DO(eplayable = Playable(iactivator));
      // A trigger whose hero has no controller is passed over without a wait; the step is
      // unchanged, so the walk goes on in the direction it had.
      if (Ctrl().Get()) {
        SCRIPT_DO(Show(true));
        SCRIPT_CALL_LATENT(StateWaitDir);
        SCRIPT_DO(Show(false));
      }
      i = NextEntry(i, NavDir());
    }
    SCRIPT_END;
  }
  EntityRef Trigger() { return eUseTriggerList.Get()[i].Get(); }
  EntityRef HeroCtrl(const EntityRef& hero) { return hero.Get() ? PropertyOf(hero, characterroot::p::kPlayerCtrl).Get() : EntityRef(); }
  EntityRef Ctrl() { return HeroCtrl(eplayable.Get()); }
  // Heroes 0 and 1 by their numbers; any other activator takes the first
  // hero a player controls, else the second.
  EntityRef Playable(int32_t activator) {
    // Activators 0 and 1 are taken as list indices without a look at the controller; Body tests
    // Ctrl() afterwards and passes the trigger over if it is null.
    const EntityList heroes = LibraryValue(characterlib::kPlayableCharacterList);
    if (activator == 0 || activator == 1) return heroes[activator].Get();
    for (int32_t k = 0; k < heroes.Size(); ++k) {
      if (HeroCtrl(heroes[k].Get()).Get()) return heroes[k].Get();
    }
    return heroes[1].Get();
  }
  // The two halves mirror each other: controller off, then prompt on; prompt off, then controller
  // on. They must come in pairs, or the hero's controller stays disabled.
  void Show(bool on) {
    const EntityRef ctrl = Ctrl();
    if (on) {
      Enable(ctrl, false);
      Send(ctrl, playerctrl::kDebugShowUseTrigger, Trigger());
    } else {
      Send(ctrl, playerctrl::kDebugHideUseTrigger);
      Enable(ctrl, true);
    }
  }
};

// Two nested lists, tutorial fragments and the triggers in each, moved by one step value. When j
// leaves its list, the same step moves i, so START on a fragment's last trigger leads to the next
// fragment's first, and the skip step ends both loops.
struct StateShowTutorials : M::Block<StateShowTutorials>, ToolAccess<StateShowTutorials> {
  SCRIPT_ARG(EntityList, eTutorialList);
  SCRIPT_ARG(int32_t, iState);
  SCRIPT_ARG(int32_t, iMaxStates);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityList, etriggerlist);
  SCRIPT_LOCAL(int32_t, j);
  int Body() {
    SCRIPT_BEGIN;
    i = NavDir() < 0 ? eTutorialList.Get().Size() - 1 : 0;
    while (!Outside(i, eTutorialList.Get().Size())) {
      SCRIPT_SEND(Me(), kSetSub, DebugName(Fragment()).c_str(), iState.Get(), iMaxStates.Get(), "Tutorials", i.Get(),
                  eTutorialList.Get().Size() - 1);
      SCRIPT_CALL_FOR(etriggerlist, kFind, Fragment(), "PlayerTutorialTrigger", EntityRef());
      // Going back, a fragment is entered at its last trigger, so the order is the exact reverse
      // of going forward.
      j = NavDir() < 0 ? etriggerlist.Get().Size() - 1 : 0;
      while (!Outside(j, etriggerlist.Get().Size())) {
        if (Shown()) {
          SCRIPT_CALL_LATENT(StateWaitDir);
          SCRIPT_SEND(etriggerlist.Get()[j].Get(), playertutorial::kDebugHide);
        } else {
          // No wait ran, so no press chose a step; it is set to forward, which leads to the end of
          // the list. Coming back from trigger 2 to a trigger 1 that does not show, the walk
          // therefore turns round and arrives at 2 again.
          Property(kNavDir) = 1;
        }
        j = NextEntry(j, NavDir());
      }
      i = NextEntry(i, NavDir());
    }
    SCRIPT_END;
  }
  EntityRef Fragment() { return eTutorialList.Get()[i].Get(); }
  // The ask both shows the tutorial and reports whether it could, so it is made once per visit and
  // answered by kDebugHide after the wait.
  bool Shown() {
    bool shown = false;
    Ask(shown, etriggerlist.Get()[j].Get(), playertutorial::kDebugShowIfPossible);
    return shown;
  }
};

// Opens each window in turn and closes it before moving on. Which windows are in the list is the
// caller's choice: those of the load block in the main menu, those outside it in a level.
struct StateShowMenus : M::Block<StateShowMenus>, ToolAccess<StateShowMenus> {
  SCRIPT_ARG(EntityList, eMenuList);
  SCRIPT_ARG(int32_t, iState);
  SCRIPT_ARG(int32_t, iMaxStates);
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    i = NavDir() < 0 ? eMenuList.Get().Size() - 1 : 0;
    while (!Outside(i, eMenuList.Get().Size())) {
      SCRIPT_SEND(Me(), kSetSub, DebugName(Window()).c_str(), iState.Get(), iMaxStates.Get(), "Menus", i.Get(),
                  eMenuList.Get().Size() - 1);
      SCRIPT_SEND(Window(), menuwindow::kOpenWindowPush, Me());
      // Runs after the window is open and goes through its text slots, so that they are set before
      // the tester looks at them.
      SCRIPT_CALL(projectlib::kRecursiveSetTextSlotParams, Window(), 0);
      SCRIPT_CALL_LATENT(StateWaitDir);
      SCRIPT_SEND(Window(), menuwindow::kCloseWindow);
      // The navigation toolbar is a node of its own, reached through the menu library, so it is
      // set to none separately once the window has closed.
      SCRIPT_SEND(LibraryValue(menulib::kNavigationToolbar), menulib::kShowToolbar, menulib::kToolbarNone, EntityRef());
      i = NextEntry(i, NavDir());
    }
    SCRIPT_END;
  }
  EntityRef Window() { return eMenuList.Get()[i].Get(); }
};

// Every warning in turn; one that does not show is passed over in the same
// frame, turning back at either end, and the section ends once every warning
// number was tried without one showing.
struct StateShowWarningMenus : M::Block<StateShowWarningMenus>, ToolAccess<StateShowWarningMenus> {
  SCRIPT_LOCAL(int32_t, iwarnmenu);
  int Body() {
    SCRIPT_BEGIN;
    // Starts at the first warning whichever way the section was entered, and therefore sets the
    // step to forward as well; the other lists begin at the end when walking back.
    iwarnmenu = 0;
    Property(kNavDir) = 1;
    while (true) {
      if (!ShowVisible()) break;
      SCRIPT_CALL_LATENT(StateWaitDir);
      SCRIPT_SEND(Ctrl(), warningwindow::kHideWarning, Me());
      // BACK on warning 0 gives -1, held at 0, so the first warning shows again and the section
      // cannot be left backwards. START on the last warning or the skip step goes beyond Last()
      // and ends it.
      iwarnmenu = iwarnmenu + NavDir() < 0 ? 0 : iwarnmenu + NavDir();
      if (iwarnmenu > Last()) break;
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  EntityRef Ctrl() { return LibraryValue(menulib::kWarningWindowCtrl); }
  // A last index; -1 when the count is 0 or the library is missing, in which case ShowVisible
  // makes a single try.
  int32_t Last() { return LibraryValue(menulib::kWarningCount) - 1; }
  // Sends the show message first and then asks, so a call also puts the warning up; it is not a
  // plain query.
  bool Visible() {
    bool visible = false;
    Send(Ctrl(), warningwindow::kShowWarning, iwarnmenu.Get(), EntityRef());
    Ask(visible, Ctrl(), warningwindow::kIsVisible);
    return visible;
  }
  // Shows the current warning or the next one that becomes visible; false
  // when none does (each number tried once, in each direction).
  bool ShowVisible() {
    const int32_t last = Last();
    // The bound lets the search run to one end, turn, and run to the other. With four warnings and
    // a start at 2 going forward, the nine tries are 2, 3, 3, 2, 1, 0, 0, 1, 2.
    for (int32_t tries = 0; tries <= 2 * (last + 1); ++tries) {
      if (Visible()) return true;
      int32_t next = iwarnmenu + (NavDir() < 0 ? -1 : 1);
      if (next < 0 || next > last) {
        // Held at the end it ran over while the direction turns, so the end number is tried a
        // second time before the search moves away from it. The inner choice gives 0 if there are
        // no warnings.
        next = next < 0 ? 0 : (last < 0 ? 0 : last);
        Property(kNavDir) = -NavDir();
      }
      iwarnmenu = next;
    }
    return false;
  }
  // Hides on the way out as well, which covers the block being left during a wait and the last
  // warning that was sent but did not become visible.
  void OnExit() { Send(Ctrl(), warningwindow::kHideWarning, Me()); }
};

// --- The walk itself.

struct StateActive : M::Block<StateActive>, ToolAccess<StateActive> {
  // Set by Begin before anything is drawn, because Title uses it to choose the number of sections
  // to display.
  SCRIPT_LOCAL(int32_t, igamemode);
  SCRIPT_LOCAL(EntityRef, ebg);
  SCRIPT_LOCAL(EntityRef, etitle);
  SCRIPT_LOCAL(EntityRef, etitlebg);
  SCRIPT_LOCAL(EntityRef, esub);
  SCRIPT_LOCAL(EntityRef, esubbg);
  SCRIPT_LOCAL(EntityRef, einstructions);
  SCRIPT_LOCAL(EntityRef, einstructionsbg);
  SCRIPT_LOCAL(ScriptText, scombo);
  SCRIPT_LOCAL(EntityList, elist);
  SCRIPT_LOCAL(int32_t, imainmenustate);
  SCRIPT_LOCAL(int32_t, imaxstates);
  SCRIPT_LOCAL(SpeakList, l);
  // Several locals share one script name, which C++ does not allow in one struct: l2 and l3 are
  // both registered as "l", and imaxstates2 as "imaxstates".
  SCRIPT_LOCAL_NAMED(SpeakList, l2, "l");
  SCRIPT_LOCAL_NAMED(SpeakList, l3, "l");
  SCRIPT_LOCAL(int32_t, iingamestate);
  SCRIPT_LOCAL_NAMED(int32_t, imaxstates2, "imaxstates");
  SCRIPT_LOCAL(EntityRef, e);

  int Body() {
    SCRIPT_BEGIN;
    // Comes first because the messages below write into the text boxes it creates.
    SCRIPT_DO(Begin());
    if (!LoadBlock().Get()) {
      SCRIPT_SEND(Me(), kSetSub, kNoLoadBlock, 0, 0, "", 0, 0);
      SCRIPT_SEND(Me(), kSetInstructions, kErrorText);
      SCRIPT_CALL_LATENT(StateWaitPress);
    } else {
      SCRIPT_DO(Silence());
      SCRIPT_CALL_FOR(igamemode, projectlib::kGetGameMode);
      // The mode selects one of two endless section loops. Neither has a break of its own, so Body
      // reaches its end only through the branch without a load block.
      if (igamemode == kGameModeMainMenu) {
        imainmenustate = 0;
        imaxstates = kMainMenuLast;
        while (true) {
          if (imainmenustate == 0) {
            SCRIPT_DO(Title(LoadBlockName(), imainmenustate));
            SCRIPT_SEND(Me(), kSetInstructions, Welcome(scombo.Get().CStr()).c_str());
            SCRIPT_CALL_LATENT(StateWaitDir);
          } else if (imainmenustate == 1) {
            // Off while the speaks are found and played. The search still visits its nodes, since
            // it follows the node links, and Play enables the branch a speak needs. It goes on
            // again afterwards, ahead of section 2, which opens windows that belong to the block.
            Enable(LoadBlock(), false);
            // The finders only append, and the section can be entered again, so the old entries
            // have to go first.
            l.Get().Clear();
            SCRIPT_CALL(kFindSpeaks, Scene(), l.Get());
            SCRIPT_CALL(kCleanSpeaks, l.Get());
            SCRIPT_CALL_LATENT(StateSpeaks, l.Get(), "Generic hero speaks and subtitles", imainmenustate.Get(),
                               imaxstates.Get(), Scene());
            Enable(LoadBlock(), true);
          } else if (imainmenustate == 2) {
            SCRIPT_CALL_FOR(elist, kFind, LoadBlock(), "MenuWindow", EntityRef());
            SCRIPT_CALL_LATENT(StateShowMenus, elist.Get(), imainmenustate.Get(), imaxstates.Get());
          } else if (imainmenustate == 3) {
            SCRIPT_DO(Title("Achievements", imainmenustate));
            // Sent after Title, since Title goes through kSetSub and that clears the instructions.
            SCRIPT_SEND(Me(), kSetInstructions, AchievementsFirst().c_str());
            SCRIPT_CALL_LATENT(StateWaitDir);
          } else if (imainmenustate == 4) {
            SCRIPT_DO(Title("Achievements", imainmenustate));
            // Runs on each entry to this section, and the walk has no step that takes an
            // achievement back; section 3 is the screen for checking the locked state beforehand.
            SCRIPT_DO(EarnAllAchievements());
            SCRIPT_SEND(Me(), kSetInstructions, "Now check achievement menu on hardware again.");
            SCRIPT_CALL_LATENT(StateWaitDir);
          } else if (imainmenustate == 5) {
            SCRIPT_DO(Title("Warning menu", imainmenustate));
            SCRIPT_CALL_LATENT(StateShowWarningMenus);
          } else if (imainmenustate == 6) {
            SCRIPT_DO(Title("Reconnect controller", imainmenustate));
            while (true) {
              SCRIPT_DO(ShowReconnect(true));
              // The wait comes before the test because a chord that skipped the previous section
              // still reads as tapped in this frame and would close the message at once.
              SCRIPT_WAIT_FRAME();
              // Nothing but the chord ends this section, and no step is set, so the old one
              // carries the walk on: entered from 7 by BACK, it leaves to 5.
              if (ChordTapped()) break;
            }
            SCRIPT_DO(ShowReconnect(false));
          } else {
            SCRIPT_DO(Title("Done", imainmenustate));
            SCRIPT_SEND(Me(), kSetInstructions, kDoneText);
            SCRIPT_CALL_LATENT(StateWaitDir);
          }
          // Moves by the sign of the last step. A wait that ended with step 0 leaves the index
          // alone, so the section is built and shown again.
          imainmenustate = NextSection(imainmenustate, NavDir(), imaxstates);
        }
      } else {
        iingamestate = 0;
        imaxstates2 = kLevelLast;
        while (true) {
          if (iingamestate == 0) {
            SCRIPT_DO(Title(LoadBlockName(), iingamestate));
            SCRIPT_SEND(Me(), kSetInstructions, Welcome(scombo.Get().CStr()).c_str());
            // This loop does not switch the block on again as a whole; from here on Play enables
            // just the branch a speak needs.
            Enable(LoadBlock(), false);
            SCRIPT_CALL_LATENT(StateWaitDir);
          } else if (iingamestate == 1) {
            l.Get().Clear();
            SCRIPT_CALL(kFindSpeaks, LoadBlock(), l.Get());
            SCRIPT_CALL(kCleanSpeaks, l.Get());
            SCRIPT_CALL_LATENT(StateSpeaks, l.Get(), "Enemy speaks and subtitles", iingamestate.Get(),
                               imaxstates2.Get(), LoadBlock());
          } else if (iingamestate == 2) {
            // Emptied for the same reason as the list above: a second visit would otherwise append
            // the same speaks again.
            l2.Get().Clear();
            SCRIPT_CALL(kFindTriggeredSpeaks, LoadBlock(), l2.Get());
            SCRIPT_CALL(kCleanSpeaks, l2.Get());
            SCRIPT_CALL_LATENT(StateSpeaks, l2.Get(), "Triggered speaks and subtitles", iingamestate.Get(),
                               imaxstates2.Get(), LoadBlock());
          } else if (iingamestate == 3) {
            // The counterpart of the main menu's search: the whole scene, with the load block
            // passed as the subtree to skip.
            SCRIPT_CALL_FOR(elist, kFind, Scene(), "MenuWindow", LoadBlock());
            SCRIPT_CALL_LATENT(StateShowMenus, elist.Get(), iingamestate.Get(), imaxstates2.Get());
          } else if (iingamestate == 4) {
            SCRIPT_DO(Title("HUD", iingamestate));
            SCRIPT_DO(Huds(true));
            // If the node is not found and e is null, the two Enable calls around the wait do
            // nothing and the section shows the ordinary HUDs.
            SCRIPT_ASK(e, Scene(), kFindNodeMessage, "UnderBossHUD");
            Enable(e, true);
            SCRIPT_CALL_LATENT(StateWaitDir);
            Enable(e, false);
            SCRIPT_DO(Huds(false));
          } else if (iingamestate == 5) {
            SCRIPT_CALL_FOR(elist, kFind, Scene(), "PlayerTutorialFragment", EntityRef());
            SCRIPT_DO(Huds(true));
            SCRIPT_CALL_LATENT(StateShowTutorials, elist.Get(), iingamestate.Get(), imaxstates2.Get());
            SCRIPT_DO(Huds(false));
          } else if (iingamestate == 6 || iingamestate == 7) {
            // Sections 6 and 7 differ only in the script they look for. Both kinds go through
            // StateShowUseTriggers, so both have to answer the question for the activator type.
            SCRIPT_CALL_FOR(elist, kFind, Scene(), iingamestate == 6 ? "TriggerUse" : "TriggerConditionVisibility",
                            EntityRef());
            SCRIPT_DO(Huds(true));
            SCRIPT_CALL_LATENT(StateShowUseTriggers, elist.Get(), iingamestate.Get(), imaxstates2.Get());
            SCRIPT_DO(Huds(false));
          } else if (iingamestate == 8) {
            SCRIPT_DO(Title("Lockpick", iingamestate));
            SCRIPT_SEND(Me(), kSetInstructions, LockpickIntro(scombo.Get().CStr()).c_str());
            SCRIPT_CALL_LATENT(StateWaitDir);
          } else if (iingamestate == 9) {
            SCRIPT_DO(Title("Lockpick", iingamestate));
            // The grey background would cover the lock-pick screen, so it is off for as long as
            // that is up; the text boxes stay.
            Enable(ebg, false);
            SCRIPT_DO(ActivateLockpick());
            SCRIPT_CALL_LATENT(StateWaitDir);
            // Sent however the wait ended, by a button, the chord or the controller's kReactivate,
            // and before the background returns.
            SCRIPT_SEND(LibraryValue(projectlib::kLockpickCtrl), lockpickctrl::kReset);
            Enable(ebg, true);
          } else {
            SCRIPT_DO(Title("Done", iingamestate));
            SCRIPT_SEND(Me(), kSetInstructions, kDoneText);
            SCRIPT_CALL_LATENT(StateWaitDir);
          }
          iingamestate = NextSection(iingamestate, NavDir(), imaxstates2);
        }
      }
    }
    SCRIPT_END;
  }

  std::string LoadBlockName() { return ReadText(LoadBlock(), kNameProperty); }
  void Title(const std::string& title, int32_t index) {
    // A screen without a sub-section: the empty text makes OnSetSub stop after the section line.
    // The last index is chosen by game mode and so agrees with the loop that is running.
    Send(Me(), kSetSub, ScriptText(title.c_str()), index, igamemode == kGameModeMainMenu ? kMainMenuLast : kLevelLast, ScriptText(""), 0, 0);
  }
  std::string AchievementsFirst() {
    return std::string("First check achievement menu on hardware now.\n\nThen press ") + scombo.Get().CStr() +
           " again to unlock all achievements.";
  }
  // Subtitles on, speech paused, every ability unlocked, menus cleared,
  // HUDs off, then the overlay.
  void Begin() {
    Send(LibraryValue(gamestatelib::kGameStateCtrl), gamestatectrl::kSetSubtitles, true);
    Send(LibraryValue(speaklib::kSpeakCtrl), speakctrl::kPause);
    CallFor(igamemode, projectlib::kGetGameMode);
    // Guarded because the library entity can be null. The flag is set before the notification
    // below is sent, so whoever answers that finds the abilities unlocked.
    if (Entity* characters = CharacterLib::GetLibraryEntity())
      PropertyOf(EntityRef(characters), characterlib::kAllAbilitiesUnlocked) = true;
    Send(LibraryValue(gamestatelib::kGameStateCtrl), gamestatectrl::kDebugCheatAbilityUnlockNotify);
    Call(menulib::kClearAllMenuWindows);
    Huds(false);
    BuildOverlay();
    scombo = ScriptText(kCombo);
  }
  void Silence() {
    const EntityRef sound = LibraryValue(soundlib::kSoundCtrl);
    Send(sound, soundctrl::kStopMusicSetup);
    Send(sound, soundctrl::kStopAll, 0.0f);
    // The HUDs are switched off after the reset, so they end up off whatever the reset does to
    // them.
    Send(Players(), playermanager::kDebugLocalizationToolHUDReset);
    Huds(false);
  }
  // Makes a flat node whose anchors span the full screen, 0 to 1 both ways, at the front priority.
  // Callers then move the single anchors they need. If no node is created, the writes are skipped
  // and null is returned.
  EntityRef MakeNode(const char* type) {
    EntityRef node;
    CallFor(node, kCreateNodeBuiltin, ScriptText(type), Me());
    Write(node, kIs3dProperty, false);
    Write(node, kHorizontalModifier, 1);
    Write(node, kVerticalModifier, 1);
    Write(node, kLeftAnchor, 0.0f);
    Write(node, kRightAnchor, 1.0f);
    Write(node, kTopAnchor, 0.0f);
    Write(node, kBottomAnchor, 1.0f);
    Write(node, kPriority, kFrontPriority);
    return node;
  }
  EntityRef MakeText(int32_t alignment, float scale, const std::string& text) {
    const EntityRef box = MakeNode("TextBox");
    Write(box, kAlignment, alignment);
    Write(box, kTextScalingProperty, Vector(scale, scale, scale));
    WriteText(box, kText, text);
    Write(box, kTextColorProperty, kToolTextColour);
    return box;
  }
  // A copy one priority below, two pixels down and right, in black.
  EntityRef MakeShadow(const EntityRef& box) {
    EntityRef shadow;
    // The clone takes over the box as it is at this moment, anchors and text included, so a shadow
    // is made after its box is complete. Later text changes reach it through SetBoth.
    CallFor(shadow, kCloneNodeBuiltin, box, Me());
    Write(shadow, kPriority, Read(box, kPriority) - 1);
    Write(shadow, kSpriteOffsetProperty, Read(box, kSpriteOffsetProperty) + Vector(kShadowOffset, kShadowOffset, kShadowOffset));
    Write(shadow, kTextColorProperty, kShadowColour);
    return shadow;
  }
  void BuildOverlay() {
    ebg = MakeNode("Sprite");
    const EntityRef bg = ebg.Get();
    // The script is attached before its properties are written below, since they belong to it.
    WriteText(bg, kScriptProperty, "SpriteUVRotate");
    WriteText(bg, kTexture, "/Textures/Grids/gray.bmp");
    if (bg.Get()) {
      // Speed 0 keeps the pattern still, and the corners span 16 by 9, so the grid repeats in the
      // proportions of a wide screen.
      PropertyOf(bg, spriteuvrotate::kUVSpeed) = 0.0f;
      PropertyOf(bg, spriteuvrotate::kCorner1) = Vector(0, 0, 0);
      PropertyOf(bg, spriteuvrotate::kCorner2) = Vector(0, 0, 9);
      PropertyOf(bg, spriteuvrotate::kCorner3) = Vector(16, 0, 9);
      PropertyOf(bg, spriteuvrotate::kCorner4) = Vector(16, 0, 0);
    }
    Write(bg, kUseRealtimeProperty, true);
    // Sent by hand to the new node, after its properties and clock are set, so its start handler
    // finds them in place.
    Send(bg, kStartMessage);
    etitle = MakeText(0, 1.0f, "Localization Tool");
    // The title and the sub-title keep a margin of 0.025 from their edges: 0.025 on the left for
    // this box, 1 - 0.025 = 0.975 on the right for the other.
    Write(etitle.Get(), kLeftAnchor, 0.025f);
    Write(etitle.Get(), kTopAnchor, 0.025f);
    esub = MakeText(1, 1.0f, LoadBlock().Get() ? LoadBlockName() : std::string(kNoLoadBlock));
    Write(esub.Get(), kRightAnchor, 0.975f);
    Write(esub.Get(), kTopAnchor, 0.025f);
    einstructions = MakeText(2, 2.0f, "");
    Write(einstructions.Get(), kTopAnchor, 0.3f);
    // Made last, because each clone copies the anchors set above.
    etitlebg = MakeShadow(etitle.Get());
    esubbg = MakeShadow(esub.Get());
    einstructionsbg = MakeShadow(einstructions.Get());
  }
  void SetBoth(const EntityRef& box, const EntityRef& shadow, const std::string& text) {
    WriteText(box, kText, text);
    // The shadow copies what the box now holds instead of the argument, so the two show the same
    // text.
    WriteText(shadow, kText, ReadText(box, kText));
  }
  void EarnAllAchievements() {
    // Ids run from 0 to count - 1. Without the library the count reads 0 and nothing is sent.
    const EntityRef ctrl = LibraryValue(projectlib::kAchievementCtrl);
    const int32_t count = LibraryValue(projectlib::kNumAchievements);
    for (int32_t k = 0; k < count; ++k) Send(ctrl, achievementctrl::kSetAchievementEarned, k);
  }
  // Asks for the HUD at each call; section 6 calls this every frame, so the message is enabled
  // again if something else turned it off. A null answer makes it do nothing.
  void ShowReconnect(bool on) {
    EntityRef hud;
    Ask(hud, Input(), inputctrl::kGetReconnectHudUi);
    Enable(hud, on);
  }
  void ActivateLockpick() {
    EntityRef hero;
    CallFor(hero, kGetPlayable, 0);
    // The tool passes itself, which is why Root answers the height list and both wait blocks
    // handle kReactivate.
    Send(LibraryValue(projectlib::kLockpickCtrl), lockpickctrl::kActivateLockpick, kLockpickSegments, Me(), Me(), hero,
         Scene());
  }

  void OnSetSub(ScriptText s, int32_t iState, int32_t iMaxState, ScriptText sSubSection, int32_t iSubState,
                int32_t iSubMaxState) {
    // For state 2 of 7 in "Menus", entry 0 of 4, the title box reads "Section 3/8" with "Menus
    // 1/5" below it, while s goes into the sub box.
    SetBoth(esub.Get(), esubbg.Get(), s.CStr());
    std::string line = "Section " + std::to_string(iState + 1) + "/" + std::to_string(iMaxState + 1) + "\n";
    if (!sSubSection.IsEmpty())
      line += std::string(sSubSection.CStr()) + " " + std::to_string(iSubState + 1) + "/" + std::to_string(iSubMaxState + 1);
    SetBoth(etitle.Get(), etitlebg.Get(), line);
    // Removes the previous screen's instructions, so a screen that sends none shows none. Senders
    // therefore give their instructions after kSetSub.
    HANDLER_SEND(Me(), kSetInstructions, ScriptText(""));
  }
  void OnSetInstructions(ScriptText s) { SetBoth(einstructions.Get(), einstructionsbg.Get(), s.CStr()); }
  void OnExit() {
    // The overlay nodes are not removed, so these texts stay on the screen as the tool's last
    // words.
    SetBoth(esub.Get(), esubbg.Get(), "Done");
    SetBoth(einstructions.Get(), einstructionsbg.Get(), kTerminatedText);
    Huds(false);
  }
};

// --- Idle: waits for the chord, runs the text-resource finder.

struct StateInactive : M::Block<StateInactive>, ToolAccess<StateInactive> {
  // True while resource names are shown. Comparing it with the chord tells the moment of pressing
  // and of letting go from the frames in between.
  SCRIPT_LOCAL(bool, ttextresfinder);
  // The boxes switched over at the press; empty while the finder is off, which makes the loop in
  // the handler do nothing.
  SCRIPT_LOCAL(EntityList, etextreslist);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    etextreslist.Get().Clear();
    ttextresfinder = false;
    SCRIPT_SEND(Me(), kHandleTextResFinder);
    while (!ChordTapped()) {
      SCRIPT_WAIT_FRAME();
      SCRIPT_SEND(Me(), kHandleTextResFinder);
    }
    // Lets the starting chord pass, so that the first wait in StateActive does not take it for its
    // own.
    SCRIPT_WAIT_FRAME();
    SCRIPT_CALL_LATENT(StateActive);
    SCRIPT_END;
  }
  bool FinderHeld() {
    bool held = false;
    CallFor(held, projectlib::kTestDebugTextResFinder);
    return held;
  }
  void SetResMode(bool on) {
    // Uses the block's local i as its counter, so a caller that needs i must set it again
    // afterwards.
    for (i = 0; i < etextreslist.Get().Size(); i = i + 1) Write(etextreslist.Get()[i].Get(), kTextResMode, on);
  }
  void OnHandleTextResFinder() {
    const bool held = FinderHeld();
    if (held && !ttextresfinder) {
      etextreslist.Get().Clear();
      // The search comes before the switch: FindTextRes accepts boxes in resource mode only and
      // would find none of them once the mode is off.
      HANDLER_CALL(kFindTextRes, Scene(), etextreslist.Get());
      SetResMode(false);
      ttextresfinder = true;
    } else if (!held && ttextresfinder) {
      // The mode is restored before the list is emptied, because the list is the only record of
      // which boxes were changed.
      SetResMode(true);
      ttextresfinder = false;
      etextreslist.Get().Clear();
    }
    i = 0;
    while (i < etextreslist.Get().Size()) {
      e = etextreslist.Get()[i].Get();
      if (!e.Get().Get()) {
        // A box that has gone since the search reads null and is dropped. The next entry moves
        // into place i, so i is not advanced here.
        etextreslist.Get().Erase(i);
        continue;
      }
      // Repeated in each frame while the chord is held, so a text written by something else in the
      // meantime is replaced.
      ShowResourceName(e.Get());
      i = i + 1;
    }
  }
  // "name(line)": the resource's name shortened, the line counted from 4.
  void ShowResourceName(const EntityRef& box) {
    const std::string resource = ReadText(Read(box, kTextSlot), kTextRes);
    ScriptFunctionLocal<ScriptText> name;
    ScriptFunctionLocal<ScriptText> shortName;
    HANDLER_CALL_FOR(name, stringlib::kDebugStripToLastSlash, ScriptText(resource.c_str()));
    HANDLER_CALL_FOR(shortName, stringlib::kDebugStripFromUnderscore, name.Get());
    // A short name of "Menu" with slot index 3 gives "Menu(7)".
    const std::string text = std::string(shortName.Get().CStr()) + "(" + std::to_string(Read(box, kTextSlotIndex) + 4) + ")";
    // Turned off again at each call, since the box shows the text written below only outside
    // resource mode.
    Write(box, kTextResMode, false);
    WriteText(box, kText, text);
  }
};

void Root::OnInitializeExternal() { HANDLER_ENTER_STATE(StateInactive); }

}  // namespace localizationtool

Script* RegisterLocalizationToolScript(int moduleIndex) {
  using namespace localizationtool;
  using R = Root;
  // Each On names its block through the member pointer, so a handler need not stand next to its
  // block: OnSetSub is listed after StateWaitDir but belongs to StateActive. Both wait blocks have
  // an entry for kReactivate.
  return RegisterScriptModule<LocalizationTool>(
      ScriptModuleHeader("LocalizationTool", moduleIndex).Base("Node"),
      {
          RootBlock<R>(),                                                                  // 0
          On<&R::OnInitializeExternal>(kInitializeExternalMessage),                        // 1
          StateBlock<StateInactive>("StateInactive", kAccessPrivate),                      // 2
          On<&StateInactive::OnHandleTextResFinder>(kHandleTextResFinder),                 // 3
          Function(kFindSpeaks, kAccessPrivate),                                           // 4
          Function(kFindSpeakDefs, kAccessPrivate),                                        // 5
          Function(kFindVoiceDefs, kAccessPrivate),                                        // 6
          Function(kFindSoundDefs, kAccessPrivate),                                        // 7
          Function(kNodeInLoadedLoadblock, kAccessPrivate),                                // 8
          Function(kEnsureEnabled, kAccessPrivate),                                        // 9
          Function(kFindTriggeredSpeaks, kAccessPrivate),                                  // 10
          Function(kCleanSpeaks, kAccessPrivate),                                          // 11
          StateBlock<StateActive>("StateActive", kAccessPrivate),                          // 12
          StateBlock<StateWaitDir>("StateWaitDir", kAccessPrivate),                        // 13
          On<&StateWaitDir::OnReactivate>(lockpickctrl::kReactivate),                      // 14
          On<&StateActive::OnSetSub>(kSetSub),                                             // 15
          On<&StateActive::OnSetInstructions>(kSetInstructions),                           // 16
          StateBlock<StateShowWarningMenus>("StateShowWarningMenus", kAccessPrivate),      // 17
          StateBlock<StateSpeaks>("StateSpeaks", kAccessPrivate),                          // 18
          StateBlock<StateShowUseTriggers>("StateShowUseTriggers", kAccessPrivate),        // 19
          StateBlock<StateShowTutorials>("StateShowTutorials", kAccessPrivate),            // 20
          StateBlock<StateShowMenus>("StateShowMenus", kAccessPrivate),                    // 21
          StateBlock<StateWaitPress>("StateWaitPress", kAccessPrivate),                    // 22
          On<&StateWaitPress::OnReactivate>(lockpickctrl::kReactivate),                    // 23
          Function(kFind, kAccessPrivate),                                                 // 24
          Function(kFindRec, kAccessPrivate),                                              // 25
          Function(kFindTextRes, kAccessPrivate),                                          // 26
          On<&R::OnReturnHeightList>(triggerusefragment::kReturnHeightList),               // 27
          Function(kGetPlayable, kAccessPrivate),                                          // 28
      });
}
