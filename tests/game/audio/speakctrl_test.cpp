// SpeakCtrl (203) over real characters, visuals, speak definitions and sound
// definitions: set-up from the registered character definitions, the
// lifecycle, admission and its refusals, the scheduler's seeded timing,
// quarantine and pauses, group termination, and a started line heard
// through its voice's sound definition.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/audio/speakctrl_qrx.h"
#include "kernel/scenegraph/node.h"
#include "libs/adapter/dx9/gfx.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/sound/voice.h"
#include "tests/game/audio/speechworld.h"
#include "tests/support/registrationcheck.h"

namespace audiotest {
namespace {

typedef std::vector<std::string> CtrlNames;

// Expected registration of SpeakCtrl, held against the real one by CheckRegisteredModule(203).
// Names must match letter for letter, and that includes the handlers spelled with three m, such as
// commmand_debug_play: the tests below send two of those by the same spelling.
REGISTRATION_TABLE(203) {
  const std::string g = "|category=SpeakCtrl|subcategory=General";
  const std::string d = "|category=SpeakCtrl|subcategory=Debug";
  // Static because the property rows keep bare c_str() pointers into these strings; a plain local
  // would be destroyed on return and leave the rows pointing at freed text. The rows pick entries
  // by position, t[0] for m_eSpeakGroup up to t[7] for m_bDebugForceStop, so a new entry in the
  // middle shifts every index after it.
  static const std::vector<std::string> t = {
      "control=entityref|mode=abs|caption=Start Speak Group" + g,
      "control=button|msg=command_search_for_speakdef|caption=Search for SpeakDef|name=Update" + g,
      "control=slider|min=0|max=3|caption=SetVoice" + d,
      "control=autodropdown|items=CHARACTER_TYPES|caption=Speaker" + d,
      "control=autodropdown|items=SPEAK_ID|caption=Speak ID" + d,
      "control=slider|min=1.0|max=50.0|caption=SetDistance" + d,
      "control=button|caption=Play|msg=commmand_debug_play" + d,
      "control=button|caption=ForceStop|msg=commmand_debug_force_stop" + d};
  return {{"SpeakCtrl", 203, "Node", nullptr, false, false},
          {{"m_eSpeakGroup", "Entity", nullptr, t[0].c_str(), 0},
           {"m_bSearchForSpeakDef", "truth", nullptr, t[1].c_str(), 0},
           {"m_iDebugVoice", "integer", "0", t[2].c_str(), 0},
           {"m_iDebugSpeaker", "integer", nullptr, t[3].c_str(), 0},
           {"m_iDebugSpeak", "integer", nullptr, t[4].c_str(), 0},
           {"m_nDebugDistance", "number", nullptr, t[5].c_str(), 0},
           {"m_bDebugPlay", "truth", nullptr, t[6].c_str(), 0},
           {"m_bDebugForceStop", "truth", nullptr, t[7].c_str(), 0},
           {"m_eDebugNode", "Entity", nullptr, nullptr, 0},
           {"m_ePlayerCharacterList", "list(Entity)", nullptr, nullptr, 3},
           {"m_eCharacterSpeakList", "list(Entity)", nullptr, nullptr, 3},
           {"m_sCharacterSpeakInfo", "string", nullptr, "control=advanced_string|caption=Info|category=SpeakCtrl|subcategory=Info", 3},
           {"_tRuntimeDebug", "truth", "false", "control=truth|caption=Runtime Debug|category=Run Time Debug", 0},
           {"_eDebugTextSprite", "Entity", nullptr, nullptr, 0},
           {"_sSpeakBuilderScriptName", "string", "SpeakBuilder", nullptr, 0},
           {"_sSpeakDefinitionScriptName", "string", "SpeakDefinition", nullptr, 0},
           {"_sAllSpeaksName", "string", "AllSpeaks", nullptr, 0},
           {"_TempSpeakDefStruct", "SpeakDefStruct", nullptr, nullptr, 0},
           {"_eSpeakGroupEventList", "list(Entity)", nullptr, nullptr, 0},
           {"_eSpeakEventList", "list(Entity)", nullptr, nullptr, 0},
           {"_iSpeakEventSpeakList", "list(integer)", nullptr, nullptr, 0},
           {"_iSpeakEventSpeakerList", "list(integer)", nullptr, nullptr, 0},
           {"_RequestedSpeakEventStructList", "list(SpeakEventStruct)", nullptr, nullptr, 0},
           {"_PlayingSpeakEventStructList", "list(SpeakEventStruct)", nullptr, nullptr, 0},
           {"_QuarantineSpeakEventStructList", "list(SpeakEventStruct)", nullptr, nullptr, 0},
           {"_nSpeakEventTimeOut", "number", "2.000000", nullptr, 0},
           {"_SpeakCtrlSpare1", "Entity", nullptr, nullptr, 0},
           {"_nSpeakCtrlSpare2", "number", "5.000000", nullptr, 0},
           {"_iPaused", "integer", "0", nullptr, 0}},
          {
           {"_root", EXPECT_ROOT, 3, {}, -1, 0, 203},  // 0
           {"Active", EXPECT_STATE, 1, {"request:SpeakEventStruct", "playing:SpeakEventStruct", "resting:SpeakEventStruct", "ivoice:integer", "igrouptype:integer", "tvalid:truth", "elist:list(Entity)"}, -1, 0, 203},  // 1
           {"command_add_speak_event_based_on_enum(integer,integer,entity):truth", EXPECT_HANDLER, 3, {"iSpeak:integer", "iSpeaker:integer", "eSpeaker:Entity", "<return>:truth"}, 0, 0xe523e36fu, 203},  // 2
           {"command_is_speak_event_ready(integer,integer,entity):Entity", EXPECT_HANDLER, 3, {"iSpeak:integer", "iSpeaker:integer", "eSpeaker:Entity", "<return>:Entity"}, 0, 0x8b30f46eu, 203},  // 3
           {"command_stop_speak_and_quarantine(entity)", EXPECT_HANDLER, 3, {"eSpeaker:Entity"}, 0, 0x22af554eu, 203},  // 4
           {"command_delete_character(entity)", EXPECT_HANDLER, 3, {"eCharacter:Entity"}, 0, 0x1707168eu, 203},  // 5
           {"command_pause", EXPECT_HANDLER, 3, {}, 0, 0xb23b16dfu, 203},  // 6
           {"command_unpause", EXPECT_HANDLER, 3, {}, 0, 0x66761b7eu, 203},  // 7
           {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0xeee497d4u, 203},  // 8
           {"command_initialization", EXPECT_HANDLER, 3, {}, 0, 0x617e5307u, 203},  // 9
           {"command_deinitialization", EXPECT_HANDLER, 3, {}, 0, 0x7cfa9475u, 203},  // 10
           {"commmand_register_character_speak(entity):truth", EXPECT_HANDLER, 3, {"eCharacterSpeak:Entity", "<return>:truth"}, 0, 0xd12670a4u, 203},  // 11
           {"commmand_unregister_character_speak(entity):truth", EXPECT_HANDLER, 3, {"eCharacterSpeak:Entity", "<return>:truth"}, 0, 0x66cfb422u, 203},  // 12
           {"commmand_debug_play", EXPECT_HANDLER, 3, {}, 0, 0xdc59a61bu, 203},  // 13
           {"commmand_debug_force_stop", EXPECT_HANDLER, 3, {}, 0, 0x89b273b9u, 203},  // 14
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 203},  // 15
           {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 203},  // 16
           {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0x196ec739u, 203},  // 17
           {"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0, 0xb0df2232u, 203},  // 18
           {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 203},  // 19
           {"isEventInSpeakGroup", EXPECT_FUNCTION, 1, {"iSpeak:integer", "iSpeaker:integer", "<return>:Entity"}, -1, 0, 203},  // 20
           {"isEventInRequestedEvents", EXPECT_FUNCTION, 1, {"iSpeak:integer", "iSpeaker:integer", "<return>:truth"}, -1, 0, 203},  // 21
           {"isEventInQuarantine", EXPECT_FUNCTION, 1, {"iSpeak:integer", "iSpeaker:integer", "<return>:truth"}, -1, 0, 203},  // 22
           {"isEventPlaying", EXPECT_FUNCTION, 1, {"iSpeak:integer", "iSpeaker:integer", "<return>:truth"}, -1, 0, 203},  // 23
           {"isEventPlayingOnNonePlayers", EXPECT_FUNCTION, 1, {"iSpeak:integer", "iSpeaker:integer", "<return>:truth"}, -1, 0, 203},  // 24
           {"isEventIgnored", EXPECT_FUNCTION, 1, {"eSpeaker:Entity", "eSpeakBuilderEvent:Entity", "<return>:truth"}, -1, 0, 203},  // 25
           {"ShouldIgnoreThisSpeaker", EXPECT_FUNCTION, 1, {"eSpeaker:Entity", "iCategory:integer", "<return>:truth"}, -1, 0, 203},  // 26
           {"assignSpeakVoiceToSpeaker", EXPECT_FUNCTION, 1, {"eSpeaker:Entity", "eSpeakBuilderEvent:Entity"}, -1, 0, 203},  // 27
           {"determineSpeakGroupType", EXPECT_FUNCTION, 1, {"requestedSpeakEventStruct:SpeakEventStruct", "<return>:integer"}, -1, 0, 203},  // 28
           {"setSpeakGroupEvents", EXPECT_FUNCTION, 1, {"eSpeakGroup:Entity"}, -1, 0, 203},  // 29
           {"searchCharacterSpeakDef", EXPECT_FUNCTION, 1, {"eSearchDir:Entity"}, -1, 0, 203},  // 30
           {"cleanUp", EXPECT_FUNCTION, 1, {}, -1, 0, 203},  // 31
           {"updateSpeakGroupEvents", EXPECT_FUNCTION, 1, {"eSpeakBuilder:Entity"}, -1, 0, 203},  // 32
           {"CreateDebugTextSprite", EXPECT_FUNCTION, 1, {}, -1, 0, 203},  // 33
           {"getSpeakBuilderEntity", EXPECT_FUNCTION, 1, {"requestedSpeakEventStruct:SpeakEventStruct", "<return>:Entity"}, -1, 0, 203},  // 34
           {"isEventInQuarantineOnNonePlayers", EXPECT_FUNCTION, 1, {"iSpeak:integer", "iSpeaker:integer", "<return>:truth"}, -1, 0, 203},  // 35
          }};
}

// Speaker types. They share int32_t with the speak ids below, so the compiler does not catch a
// swap: Request and Ready take (speak, type), while Event takes (type, speak). Type 0 is also what
// a builder reports when its m_iSpeaker was never set.
const int32_t kKorvane = 0;
const int32_t kThug = 8;
const int32_t kThugBig = 9;
// Speak ids, the second half of the pair that identifies an event. Builder names show them in
// words: type 0 with id 20 becomes {KORVANE->TAUNT_TARGET_A_SPOTTED}.
const int32_t kTaunt = 1;
const int32_t kSpotted = 20;
const int32_t kDeath = 32;

// A level's speech: the hero (Korvane, playable) and two thugs (type 8, not
// playable), each type with its own folder; every line has one voice on the
// 550 Hz sound unless a test adds more.
class SpeakCtrlTest : public SpeechTest {
protected:
  // Builds from the bottom up, because each step takes the result of an earlier one: folders go
  // into definitions, definitions into speakers. Nothing is registered here, so a test can still
  // fill the folders before StartScene turns them into events. The two thugs share one definition
  // and therefore one set of lines.
  void SetUp() override {
    SpeechTest::SetUp();
    m_line = Sound("line 550", "/sounds/line550.wav");
    m_other = Sound("line 660", "/sounds/line660.wav");
    m_long = Sound("long", "/sounds/long.wav");
    m_heroFolder = Folder("hero speech");
    m_thugFolder = Folder("thug speech");
    m_heroDef = CharacterDefinition("hero def", kKorvane, 0, m_heroFolder);
    m_thugDef = CharacterDefinition("thug def", kThug, -1, m_thugFolder);
    m_hero = Speaker("hero", m_heroDef);
    m_thug = Speaker("thug", m_thugDef);
    m_thug2 = Speaker("thug2", m_thugDef);
    Controller();
  }
  // Returns the definition, not the voice, so that a test can set its properties or add further
  // voices. The voice is what makes the line count: a definition without one gets no builder at
  // scene start.
  Entity* Line(Entity* folder, const char* name, const LineSpec& spec, Entity* sound) {
    Entity* def = Definition(folder, name, spec);
    Voice(def, "voice", sound);
    return def;
  }
  // Minimum and maximum are equal, so the quarantine drawn for the line is known whatever the
  // random state. With the default of 0 the line still rests, but leaves as soon as its timer is
  // past 0.
  LineSpec Speech(int32_t speak, float quarantine = 0.0f) {
    LineSpec spec;
    spec.speak = speak;
    spec.quarantineMin = quarantine;
    spec.quarantineMax = quarantine;
    return spec;
  }
  // Both flags are needed together. A line that clears ignorePlayer without setting allowMultiple
  // is the one the refusal test expects to be turned away as category 0.
  LineSpec Grunt(int32_t speak) {
    LineSpec spec = Speech(speak);
    spec.allowMultiple = true;
    spec.ignorePlayer = false;
    return spec;
  }
  // Scene start as the game sends it; the frame it happens in passes
  // (`Active` runs its first pass as it is entered).
  void StartScene() {
    // Only these two definitions are registered here. A test with a further speaker type must
    // register it before calling this, since the events are built when game event 1 arrives and a
    // later registration waits for the next start.
    Register(m_heroDef);
    Register(m_thugDef);
    GameEvent(1);
    Frame();
  }
  // Empties the controller's lists and builds the events again from the definitions already
  // registered. Voices that are sounding are a separate matter, which is why tests that need
  // silence call StopAll first.
  void Restart() {
    Send(m_ctrl, "command_deinitialization");
    Send(m_ctrl, "command_initialization");
    Frame();
  }
  // Finds the node by position, not by name: it has to be the controller's first child. Other
  // children, such as the debug text sprite, must come after it.
  Entity* AllSpeaks() { return CastToNodeClass(m_ctrl)->GetFirstChild(); }
  // Gives a copy, so changing the result does not reach the controller. The index is not checked
  // here; callers first make sure that the list has the entry, by asserting its count or the
  // request that filled it.
  SpeakEventStruct Entry(const char* list, int i) {
    return Kit().Property<ScriptList<SpeakEventStruct>>(m_ctrl, list)[i].Get();
  }
  // One of three tables that run side by side: index i here, in Events and in Speaks describes the
  // same event. They are copied into plain vectors so that a failed comparison prints its values.
  std::vector<int32_t> Speakers() {
    std::vector<int32_t> out;
    const ScriptList<int32_t> list = Kit().Property<ScriptList<int32_t>>(m_ctrl, "_iSpeakEventSpeakerList");
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get());
    return out;
  }
  std::vector<Entity*> Events() {
    std::vector<Entity*> out;
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(m_ctrl, "_eSpeakEventList");
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().Get());
    return out;
  }
  std::vector<int32_t> Speaks() {
    std::vector<int32_t> out;
    const ScriptList<int32_t> list = Kit().Property<ScriptList<int32_t>>(m_ctrl, "_iSpeakEventSpeakList");
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get());
    return out;
  }
  // A speak event under parent for (speaker type, speak id) of definition.
  Entity* Event(Entity* parent, const char* name, int32_t type, int32_t speak, Entity* definition, bool terminate = false) {
    // The definition is not compared with the type and speak id given, so a test can hang a thug's
    // definition on a hero's event and see that lookups go by the event's own numbers.
    Entity* event = m_kit->Make("SpeakBuilder", name, "Node", CastToNodeClass(parent));
    Kit().SetPropertyValue(event, "m_iSpeaker", type);
    Kit().SetPropertyValue(event, "m_iSpeak", speak);
    Kit().SetPropertyValue(event, "m_eRefToSpeakDef", EntityRef(definition));
    Kit().SetPropertyValue(event, "m_tTerminateSpeakGroup", terminate);
    return event;
  }
  // The controller tells the speaker's visual about starts and stops, not the character itself, so
  // the messages are counted there.
  int Told(Entity* speaker, const char* message) { return Kit().CountReceived(VisualOf(speaker), message); }
  // The handle lives in the playing entry and is lost with it. Read it before stopping the line or
  // ending the scene if the voice is to be looked at afterwards.
  int32_t PlayingHandle(int i = 0) { return Entry("_PlayingSpeakEventStructList", i).iSoundID(); }
  bool Sounds(int32_t handle) {
    ::Voice* voice = m_world.VoiceOf(handle);
    // A handle whose voice is gone gives null, so false means either a voice that stopped or one
    // already released.
    return voice && voice->IsPlaying();
  }

  // The 550 Hz line lasts half a second and so ends within a few frames. Tests that need a speaker
  // to stay busy use m_long, which is still sounding after more than two seconds.
  Entity* m_line = nullptr;
  Entity* m_other = nullptr;
  Entity* m_long = nullptr;
  Entity* m_heroFolder = nullptr;
  Entity* m_thugFolder = nullptr;
  Entity* m_heroDef = nullptr;
  Entity* m_thugDef = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_thug = nullptr;
  Entity* m_thug2 = nullptr;
};

// The check returns its complaints as text. Comparing with an empty list, rather than asking
// whether it is empty, makes a failure print every mismatch.
TEST_F(SpeakCtrlTest, RegistrationMatchesItsTable) { EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(203)); }

// Builders per valid definition under "AllSpeaks", grouped by speaker type;
// a second run of a type after another type is not found; registering twice
// answers false; a late definition counts at the next start; scene end
// empties the lists and the builders and keeps sounding lines.
TEST_F(SpeakCtrlTest, SceneStartBuildsGroupedEventsAndSceneEndTearsThemDown) {
  Line(m_heroFolder, "taunt", Speech(kTaunt), m_line);
  Line(m_heroFolder, "spotted", Speech(kSpotted), m_line);
  // Has a speak id but no voice, so it must not appear among the builders. The {KORVANE->DEATH}
  // expected below comes from "big death" through the second hero definition instead.
  Definition(m_heroFolder, "no voice", Speech(kDeath));
  Line(m_thugFolder, "thug spotted", Speech(kSpotted), m_long);
  Entity* bigFolder = Folder("big speech");
  Line(bigFolder, "big death", Speech(kDeath), m_line);
  // The same folder serves two definitions of different types. Through this one its line becomes
  // an event of type 0, and through bigDef, once that is registered, an event of type 9 as well.
  Entity* heroAgainDef = CharacterDefinition("hero def 2", kKorvane, 0, bigFolder);
  Entity* bigDef = CharacterDefinition("big def", kThugBig, -1, bigFolder);
  Entity* big = Speaker("big", bigDef);

  EXPECT_TRUE(Register(m_heroDef));
  EXPECT_TRUE(Register(m_thugDef));
  EXPECT_TRUE(Register(heroAgainDef));
  EXPECT_FALSE(Register(m_heroDef));
  GameEvent(1);
  Frame();
  EXPECT_EQ((CtrlNames{"{KORVANE->TAUNT}", "{KORVANE->TAUNT_TARGET_A_SPOTTED}", "{THUG->TAUNT_TARGET_A_SPOTTED}",
                       "{KORVANE->DEATH}"}),
            ChildNames(AllSpeaks()));
  EXPECT_EQ((std::vector<int32_t>{kKorvane, kKorvane, kThug, kKorvane}), Speakers());
  EXPECT_EQ(CastToNodeClass(AllSpeaks())->GetFirstChild(), Ready(kTaunt, kKorvane, m_hero));
  // The speaker table reads 0, 0, 8, 0. The search enters the run of type 0 at index 0 and gives
  // up at index 2, where the type changes, so the death line at index 3 is never reached although
  // it is in the table.
  EXPECT_EQ(nullptr, Ready(kDeath, kKorvane, m_hero)) << "the second Korvane run is not walked";

  // A definition registered after the start counts at the next one.
  EXPECT_TRUE(Register(bigDef));
  EXPECT_EQ(nullptr, Ready(kDeath, kThugBig, big));
  ASSERT_TRUE(Request(kSpotted, kThug, m_thug));
  // Two frames are needed for a line without delay: the first pass sees a timer of 0, which is not
  // past the delay of 0, and the second one starts it.
  Frame();
  Frame();
  ASSERT_EQ(1, Playing());
  const int32_t handle = PlayingHandle();
  EXPECT_TRUE(Sounds(handle));
  // Paused on purpose just before the scene ends, so that the check of _iPaused below shows the
  // scene end clearing the count and not merely a value that was 0 all along.
  Send(m_ctrl, "command_pause");
  GameEvent(2);
  EXPECT_EQ(0, Playing());
  EXPECT_EQ(CtrlNames{}, ChildNames(AllSpeaks()));
  EXPECT_EQ(0, Kit().Property<int32_t>(m_ctrl, "_iPaused"));
  EXPECT_TRUE(Sounds(handle)) << "scene end leaves the speaker talking";
  // Nothing is registered again before this start. Registrations outlive the scene end, and
  // bigDef, which came too late for the first start, now gets its event.
  GameEvent(1);
  Frame();
  EXPECT_NE(nullptr, Ready(kDeath, kThugBig, big));

  EXPECT_TRUE(AskValue<bool>(Kit(), m_ctrl, "commmand_unregister_character_speak(entity):truth", false, EntityRef(bigDef)));
  // The fallback answer is the opposite of the expected one in both calls: false where true is
  // wanted, true where false is. A handler that did not answer would therefore fail the test
  // instead of passing by luck.
  EXPECT_FALSE(AskValue<bool>(Kit(), m_ctrl, "commmand_unregister_character_speak(entity):truth", true, EntityRef(bigDef)));
  // The list sent is empty because the filtering itself is not of interest. Handling the message
  // also rewrites the info text, which names the registered definitions in order of registration,
  // each followed by a space and a line break.
  Kit().SendValues(m_ctrl, "FilterExposedProperties(list(propertyinstance))", ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>>().Get());
  EXPECT_EQ("hero def \nthug def \nhero def 2 \n", Kit().TextProperty(m_ctrl, "m_sCharacterSpeakInfo"));
}

// Without an "AllSpeaks" node one is made; a group child that is no speak
// event is left out of the tables; the three game events are asked for in
// order; without a start group every request is refused.
TEST_F(SpeakCtrlTest, MissingAllSpeaksIsMadeAndForeignChildrenAreSkipped) {
  Entity* events = m_kit->MakeNode("Node", "events");
  // Must be set before initialize_external, which is where the controller looks up the game event
  // node and registers with it.
  Kit().SetPropertyValue(m_kit->Library(5), "g_eGameEventCtrl", EntityRef(events));
  Line(m_heroFolder, "taunt", Speech(kTaunt), m_line);
  Entity* bare = m_kit->Make("SpeakCtrl", "bare");
  // The fixture's helpers speak to m_ctrl, so pointing it at the new controller makes Register and
  // Request below act on that one.
  m_ctrl = bare;
  Send(bare, "initialize_external");
  int registrations = 0;
  // Counts by sender, so messages from other entities to the same node do not disturb the result.
  for (const RecordedMessage& m : Kit().ReceivedBy(events)) registrations += m.sender == bare ? 1 : 0;
  EXPECT_EQ(3, registrations);
  Register(m_heroDef);
  // Makes the builders under AllSpeaks although no start group is set. The builders alone do not
  // open the line for requests; these are answered from the tables, which are filled from
  // m_eSpeakGroup.
  Send(bare, "command_initialization");
  EXPECT_FALSE(Request(kTaunt, kKorvane, m_hero)) << "no start group";
  ASSERT_NE(nullptr, CastToNodeClass(bare)->GetFirstChild());
  EXPECT_EQ("AllSpeaks", NameOf(CastToNodeClass(bare)->GetFirstChild()));
  EXPECT_EQ((CtrlNames{"{KORVANE->TAUNT}"}), ChildNames(CastToNodeClass(bare)->GetFirstChild()));

  Entity* group = m_kit->MakeNode("Node", "group");
  Entity* taunt = m_kit->Make("SpeakBuilder", "taunt", "Node", CastToNodeClass(group));
  // Placed between the two speak events so that skipping it is visible: the tables must hold two
  // entries in child order with no gap.
  m_kit->MakeNode("Node", "a note", CastToNodeClass(group));
  Entity* spotted = m_kit->Make("SpeakBuilder", "spotted", "Node", CastToNodeClass(group));
  Kit().SetPropertyValue(spotted, "m_iSpeak", kSpotted);
  Kit().SetPropertyValue(taunt, "m_iSpeak", kTaunt);
  Kit().SetPropertyValue(bare, "m_eSpeakGroup", EntityRef(group));
  Send(bare, "command_initialization");
  // Neither builder was given a speaker type, so both show the default 0. The speak ids checked
  // next are what tells the two apart.
  EXPECT_EQ((std::vector<int32_t>{0, 0}), Speakers());
  const ScriptList<int32_t> speaks = Kit().Property<ScriptList<int32_t>>(bare, "_iSpeakEventSpeakList");
  ASSERT_EQ(2, speaks.Size());
  EXPECT_EQ(kTaunt, speaks[0].Get());
  EXPECT_EQ(kSpotted, speaks[1].Get());
}

// Each refusal queues nothing.
TEST_F(SpeakCtrlTest, RefusalsQueueNothing) {
  Line(m_heroFolder, "taunt", Speech(kTaunt), m_line);
  // Long, so that it is still sounding when the refused request arrives. Which speakers it
  // silences is set anew for each row through its two ignore flags.
  Entity* silencer = Line(m_thugFolder, "silencer", Speech(kSpotted), m_long);
  Line(m_thugFolder, "invalid", [] {
    LineSpec spec;
    spec.speak = kDeath;
    spec.ignorePlayer = false;
    return spec;
  }(), m_line);
  // The five seconds keep the line resting while the "resting twin" row asks for it.
  Line(m_thugFolder, "thug taunt", Speech(kTaunt, 5.0f), m_long);
  Entity* bigFolder = Folder("big speech");
  Line(bigFolder, "big spotted", Speech(kSpotted), m_line);
  Entity* bigDef = CharacterDefinition("big def", kThugBig, -1, bigFolder);
  Entity* big = Speaker("big", bigDef);
  Entity* mute = Speaker("mute", m_thugDef, false);
  Entity* prop = m_kit->MakeNode("PivotNode", "prop");
  Register(bigDef);
  StartScene();

  // One refusal: before brings the controller into the state that causes it, then the request for
  // (speak, type) by speaker must fail. The text names the row in a failure message.
  struct Row {
    const char* what;
    std::function<void()> before;
    int32_t speak, type;
    Entity* speaker;
  };
  // An ASSERT inside a lambda leaves just the lambda, so a failure here is reported but the row
  // that called it carries on.
  const auto talk = [&](int32_t speak, int32_t type, Entity* who) {
    ASSERT_TRUE(Request(speak, type, who));
    Frame();
    Frame();
  };
  // The first flag silences players, the second non-players. They are set before the line starts,
  // and the line is then spoken by the first thug so that another speaker can be the one refused.
  const auto silence = [&](bool player, bool none) {
    Kit().SetPropertyValue(silencer, "m_tIgnorePlayerSpeakEvents", player);
    Kit().SetPropertyValue(silencer, "m_tIgnoreNonePlayerSpeakEvents", none);
    talk(kSpotted, kThug, m_thug);
  };
  // The twin rows ask through the second thug for what the first one queued, speaks or rests from:
  // a twin is the same line and speaker type, not the same speaker. The last row differs in type
  // as well, 9 against 8, so it reaches the separate check for non-players.
  const Row rows[] = {
      {"paused", [&] { Send(m_ctrl, "command_pause"); }, kTaunt, kKorvane, m_hero},
      {"not in the group", [] {}, 30, kKorvane, m_hero},
      {"category 0", [] {}, kDeath, kThug, m_thug},
      {"speaker without visual", [] {}, kTaunt, kThug, mute},
      {"speaker that is no character", [] {}, kTaunt, kThug, prop},
      {"player silenced", [&] { silence(true, false); }, kTaunt, kKorvane, m_hero},
      {"non-player silenced", [&] { silence(false, true); }, kTaunt, kThug, m_thug2},
      {"queued twin", [&] { ASSERT_TRUE(Request(kTaunt, kThug, m_thug)); }, kTaunt, kThug, m_thug2},
      {"sounding twin", [&] { talk(kTaunt, kThug, m_thug); }, kTaunt, kThug, m_thug2},
      {"resting twin", [&] {
         // Speaking first is necessary, because the stop command moves a sounding line into
         // quarantine; a line that is not playing would have nothing to rest.
         talk(kTaunt, kThug, m_thug);
         Kit().SendValues(m_ctrl, "command_stop_speak_and_quarantine(entity)", EntityRef(m_thug));
       },
       kTaunt, kThug, m_thug2},
      {"non-player duplicate", [&] { talk(kSpotted, kThug, m_thug); }, kSpotted, kThugBig, big},
  };
  for (const Row& row : rows) {
    // Takes back the pause left by the first row. For the other rows the count is already 0, and
    // an unpause at 0 leaves it there.
    Send(m_ctrl, "command_unpause");
    m_world.StopAll();
    Restart();
    // Back to silencing players only. Without this the flags of the "non-player silenced" row
    // would stay set, and the last row would be refused for silence instead of for the duplicate
    // it is meant to show.
    Kit().SetPropertyValue(silencer, "m_tIgnorePlayerSpeakEvents", true);
    Kit().SetPropertyValue(silencer, "m_tIgnoreNonePlayerSpeakEvents", false);
    row.before();
    // The count is compared with itself and not with 0, since the "queued twin" row leaves one
    // request waiting: 1 before and 1 after.
    const int before = Requested();
    EXPECT_FALSE(Request(row.speak, row.type, row.speaker)) << row.what;
    EXPECT_EQ(before, Requested()) << row.what;
  }

  // A builder without definition is ready but refused.
  Entity* group = m_kit->MakeNode("Node", "bare group");
  Entity* bare = m_kit->Make("SpeakBuilder", "bare", "Node", CastToNodeClass(group));
  Kit().SetPropertyValue(bare, "m_iSpeaker", kThug);
  Kit().SetPropertyValue(bare, "m_iSpeak", kTaunt);
  Kit().SetPropertyValue(m_ctrl, "m_eSpeakGroup", EntityRef(group));
  // Setting m_eSpeakGroup alone does not change what can be asked for; the tables are read from
  // the group during initialization.
  Send(m_ctrl, "command_initialization");
  EXPECT_FALSE(Request(kTaunt, kThug, m_thug)) << "no definition";
  EXPECT_EQ(0, Requested());
}

// A grunt of a speaker with a visual passes whatever sounds; admission gives
// a character without voice one by the builtin generator, and keeps a voice
// that is set.
TEST_F(SpeakCtrlTest, GruntsPassAndVoicesAreDrawnOnlyForCharactersWithout) {
  Entity* silencer = Line(m_thugFolder, "silencer", Speech(kSpotted), m_long);
  // With this flag a sounding silencer refuses ordinary lines of the other thug, so the request
  // that passes below passes because it is a grunt.
  Kit().SetPropertyValue(silencer, "m_tIgnoreNonePlayerSpeakEvents", true);
  Entity* grunt = Line(m_thugFolder, "grunt", Grunt(kDeath), m_line);
  // A second voice gives the draw two possible results, 0 and 1.
  Voice(grunt, "second", m_other);
  StartScene();
  ASSERT_TRUE(Request(kSpotted, kThug, m_thug));
  Frame();
  Frame();
  ASSERT_EQ(1, Playing());

  // Seeded directly before the request, because the voice is drawn during admission. Any other
  // draw in between would shift the sequence and break the comparison with the second run.
  m_kit->Seed(7);
  ASSERT_TRUE(Request(kDeath, kThug, m_thug2)) << "a grunt is never silenced";
  const int32_t drawn = Kit().Property<int32_t>(m_thug2, "_iSpeakVoice");
  EXPECT_TRUE(drawn == 0 || drawn == 1) << drawn;
  // The same seed draws the same voice.
  Restart();
  // Minus one means no voice yet. Without this reset the voice from the first run would be kept,
  // and the two values would agree without a second draw having taken place.
  Kit().SetPropertyValue(m_thug2, "_iSpeakVoice", -1);
  m_kit->Seed(7);
  ASSERT_TRUE(Request(kDeath, kThug, m_thug2));
  EXPECT_EQ(drawn, Kit().Property<int32_t>(m_thug2, "_iSpeakVoice"));
  Restart();
  Kit().SetPropertyValue(m_thug2, "_iSpeakVoice", 1);
  ASSERT_TRUE(Request(kDeath, kThug, m_thug2));
  EXPECT_EQ(1, Kit().Property<int32_t>(m_thug2, "_iSpeakVoice")) << "a voice once given is kept";
  Frame();
  Frame();
  // The silencer's entry went with the restart, so the single playing entry, index 0, is the
  // grunt.
  ASSERT_EQ(1, Playing());
  EXPECT_EQ(m_other, static_cast<Entity*>(m_world.SlotOf(PlayingHandle()))) << "the second voice's sound";
}

// Delay 0 starts in the second pass; the second ready line of a talking
// speaker is held and then dropped when its timer equals delay + 2.0; the
// visual hears the start and the end; a 0 s quarantine ends on the pass
// after entry.
TEST_F(SpeakCtrlTest, SeededTimingHoldDropAndQuarantine) {
  LineSpec longLine = Speech(kSpotted);
  Line(m_thugFolder, "long", longLine, m_long);
  Line(m_thugFolder, "taunt", Speech(kTaunt), m_line);
  StartScene();
  ASSERT_TRUE(Request(kSpotted, kThug, m_thug));
  ASSERT_TRUE(Request(kTaunt, kThug, m_thug));
  Frame();
  EXPECT_EQ(0, Playing()) << "timer 0 is not past delay 0";
  Frame();
  ASSERT_EQ(1, Playing());
  EXPECT_EQ(1, Told(m_thug, "command_start_speak"));
  // Two were queued and one has started. The other is ready too, but its speaker is busy, so it
  // stays in the queue while its timer runs on.
  EXPECT_EQ(1, Requested()) << "held behind its speaker's line";
  // The held line waited 0.25 s; it goes at exactly 2.0 s.
  for (int pass = 2; pass < 8; ++pass) Frame();
  EXPECT_EQ(1, Requested());
  Frame();
  EXPECT_EQ(0, Requested()) << "dropped at delay + 2.0";
  // A dropped line was never spoken and goes without a quarantine, unlike one that was stopped or
  // that failed its probability roll.
  EXPECT_EQ(0, Resting());
  EXPECT_EQ(1, Playing());

  // Stopped and rested: the visual is told, the line cannot be asked again
  // until its quarantine is over.
  const int32_t handle = PlayingHandle();
  Kit().SendValues(m_ctrl, "command_stop_speak_and_quarantine(entity)", EntityRef(m_thug));
  EXPECT_EQ(1, Told(m_thug, "command_stop_speak"));
  EXPECT_EQ(1, Resting());
  Frame();
  EXPECT_FALSE(Sounds(handle));
  EXPECT_EQ(1, Resting()) << "its first pass in quarantine";
  Frame();
  EXPECT_EQ(0, Resting()) << "a 0 s quarantine ends on the pass after";
  EXPECT_TRUE(Request(kSpotted, kThug, m_thug));
}

// Follows one line from request through speech into quarantine and out again, then a line that
// loses its roll, then the counting of nested pauses.
TEST_F(SpeakCtrlTest, QuarantineDrawsProbabilityRollsAndPauses) {
  LineSpec rest = Speech(kTaunt);
  // The bounds are reversed on purpose. The draw then yields the minimum, 1.0 s, which also gives
  // the frame counts below a fixed length to work with.
  rest.quarantineMin = 1.0f;
  rest.quarantineMax = 0.5f;
  Line(m_thugFolder, "taunt", rest, m_line);
  LineSpec never = Speech(kSpotted);
  never.probability = 0.0f;
  Line(m_thugFolder, "never", never, m_line);
  StartScene();
  m_kit->Seed(3);
  ASSERT_TRUE(Request(kTaunt, kThug, m_thug));
  // Read from the waiting request: the length of the rest is already decided at admission, before
  // the line has been spoken.
  EXPECT_FLOAT_EQ(1.0f, Entry("_RequestedSpeakEventStructList", 0).nQuarantineValue()) << "max < min gives min";
  Frame();
  Frame();
  ASSERT_EQ(1, Playing());
  // Leaves at the very frame in which the line ends, since the quarantine begins there and its
  // passes are counted from that point. The limit of four frames, one second, keeps a line that
  // never ends from hanging the test.
  for (int i = 0; i < 4 && Playing() == 1; ++i) Frame();
  ASSERT_EQ(0, Playing()) << "the half-second line ended";
  EXPECT_EQ(1, Told(m_thug, "command_stop_speak"));
  ASSERT_EQ(1, Resting());
  EXPECT_FALSE(Request(kTaunt, kThug, m_thug)) << "resting";
  // The pass that ended the line was the first in quarantine, at 0 s. Four more bring the timer to
  // 1.0 s, which is not yet past 1.0; the fifth, at 1.25 s, releases the line.
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(1, Resting()) << "1.0 s is not past";
  Frame();
  EXPECT_EQ(0, Resting());

  // The request is accepted although the line can never play: the probability is not looked at on
  // admission but in the scheduler's pass.
  ASSERT_TRUE(Request(kSpotted, kThug, m_thug));
  // One frame is enough here, whereas starting a line takes two. The roll comes before the delay
  // is waited out, and the loser goes straight into quarantine with its own rest value, here 0.
  Frame();
  EXPECT_EQ(0, Playing());
  ASSERT_EQ(1, Resting()) << "a probability of 0 fails the roll";
  EXPECT_FLOAT_EQ(0.0f, Entry("_QuarantineSpeakEventStructList", 0).nQuarantineValue());

  // An unpause without a pause must not take the count below 0, or the next pause would bring it
  // just to 0 and have no effect.
  Send(m_ctrl, "command_unpause");
  EXPECT_EQ(0, Kit().Property<int32_t>(m_ctrl, "_iPaused"));
  Send(m_ctrl, "command_pause");
  // Pauses are counted: two pauses and one unpause leave 1, so requests are still refused until
  // the second unpause brings it to 0.
  Send(m_ctrl, "command_pause");
  Send(m_ctrl, "command_unpause");
  EXPECT_FALSE(Request(kTaunt, kThug, m_thug)) << "one pause left";
  Send(m_ctrl, "command_unpause");
  EXPECT_TRUE(Request(kTaunt, kThug, m_thug));
  Send(m_ctrl, "command_pause");
  EXPECT_EQ(0, Requested()) << "a pause empties the queue";
}

// A terminating line hands the controller the new group: only its events
// can be asked for from then on.
TEST_F(SpeakCtrlTest, ATerminatingLineLeavesOnlyTheNewGroupsEvents) {
  Entity* taunt = Line(m_thugFolder, "taunt", Speech(kTaunt), m_line);
  Entity* death = Line(m_thugFolder, "death", Speech(kDeath), m_line);
  // No character registers these: the definitions gather their voices as
  // the level starts them.
  Send(taunt, "initialize_local");
  Send(death, "initialize_local");
  Entity* next = m_kit->MakeNode("Node", "next group");
  Entity* event = m_kit->Make("SpeakBuilder", "death", "Node", CastToNodeClass(next));
  Kit().SetPropertyValue(event, "m_iSpeaker", kThug);
  Kit().SetPropertyValue(event, "m_iSpeak", kDeath);
  Kit().SetPropertyValue(event, "m_eRefToSpeakDef", EntityRef(death));
  Entity* group = m_kit->MakeNode("Node", "start group");
  Entity* ender = m_kit->Make("SpeakBuilder", "ender", "Node", CastToNodeClass(group));
  Kit().SetPropertyValue(ender, "m_iSpeaker", kThug);
  Kit().SetPropertyValue(ender, "m_iSpeak", kTaunt);
  Kit().SetPropertyValue(ender, "m_eRefToSpeakDef", EntityRef(taunt));
  Kit().SetPropertyValue(ender, "m_tTerminateSpeakGroup", true);
  // The group that takes over when this event's line starts. It has effect together with
  // m_tTerminateSpeakGroup, set on the line above.
  Kit().SetPropertyValue(ender, "m_eterminateto", EntityRef(next));
  Kit().SetPropertyValue(m_ctrl, "m_eSpeakGroup", EntityRef(group));
  Send(m_ctrl, "command_initialization");
  Frame();
  // The death line belongs to the next group alone, so it cannot be found yet. This makes the same
  // lookup at the end proof of the change.
  EXPECT_EQ(nullptr, Ready(kDeath, kThug, m_thug2));
  ASSERT_TRUE(Request(kTaunt, kThug, m_thug));
  Frame();
  Frame();
  // Checked right after the pass in which the line starts, so the hand-over belongs to the start
  // of the line and not to its end. The tables have followed without another initialization from
  // the test.
  EXPECT_EQ(next, Kit().Property<Entity*>(m_ctrl, "m_eSpeakGroup"));
  EXPECT_EQ(event, Ready(kDeath, kThug, m_thug2));
}

// A speaker deleted without telling the controller leaves its lists at the
// next pass; command_delete_character forgets at once.
TEST_F(SpeakCtrlTest, DeletedSpeakersLeaveTheLists) {
  Line(m_thugFolder, "long", Speech(kSpotted), m_long);
  Line(m_thugFolder, "taunt", Speech(kTaunt), m_line);
  StartScene();
  ASSERT_TRUE(Request(kSpotted, kThug, m_thug));
  Frame();
  Frame();
  // Asked for after the first thug has started, so that one entry is playing and one is queued,
  // and each way of losing a speaker has its own list to clear.
  ASSERT_TRUE(Request(kTaunt, kThug, m_thug2));
  ASSERT_EQ(1, Playing());
  ASSERT_EQ(1, Requested());
  // No frame passes before the check: the command itself must clear the queue.
  Kit().SendValues(m_ctrl, "command_delete_character(entity)", EntityRef(m_thug2));
  EXPECT_EQ(0, Requested());
  m_kit->Kit().DeleteEntity(m_thug);
  // The entity is gone, so the fixture must not keep a pointer to it.
  m_thug = nullptr;
  Frame();
  EXPECT_EQ(0, Playing());
  // The line of a deleted speaker does not go into quarantine. If it did, the request below would
  // be refused as a resting twin.
  EXPECT_EQ(0, Resting());
  EXPECT_TRUE(Request(kSpotted, kThug, m_thug2)) << "the line is free again";
}

// Narrowing the tables to one builder's children keeps the current group's
// terminating events after them and the three tables side by side; a
// builder without children gives back the group. The builder of a request
// is found by its definition's line and speaker type.
TEST_F(SpeakCtrlTest, NarrowedTablesAndTheEventOfARequest) {
  Entity* taunt = Line(m_thugFolder, "taunt", Speech(kTaunt), m_line);
  Entity* spotted = Line(m_thugFolder, "spotted", Speech(kSpotted), m_line);
  Entity* death = Line(m_thugFolder, "death", Speech(kDeath), m_line);
  for (Entity* def : {taunt, spotted, death}) Send(def, "initialize_local");
  Entity* group = m_kit->MakeNode("Node", "group");
  Entity* groupTaunt = Event(group, "taunt", kThug, kTaunt, taunt);
  Entity* way = Event(group, "way out", kThug, kSpotted, spotted, true);
  // Uses a definition from the thugs' folder under the hero's type, which separates the two: this
  // event must be found for type 0 although its definition belongs to thugs.
  Entity* heroDeath = Event(group, "hero death", kKorvane, kDeath, death);
  Entity* narrow = Event(group, "narrow", kThug, kDeath, death);
  // These are grandchildren of the group. The tables take direct children only, so they stay out
  // until the tables are narrowed to their parent.
  Entity* narrowDeath = Event(narrow, "narrow death", kThug, kDeath, death);
  Entity* narrowTaunt = Event(narrow, "narrow taunt", kThug, kTaunt, taunt);
  m_kit->MakeNode("Node", "a note", CastToNodeClass(narrow));
  Kit().SetPropertyValue(m_ctrl, "m_eSpeakGroup", EntityRef(group));
  Send(m_ctrl, "command_initialization");
  const std::vector<Entity*> whole = {groupTaunt, way, heroDeath, narrow};
  ASSERT_EQ(whole, Events());
  EXPECT_EQ(groupTaunt, Ready(kTaunt, kThug, m_thug));
  EXPECT_EQ(heroDeath, Ready(kDeath, kKorvane, m_hero));

  Kit().CallFunctionValues(m_ctrl, "updateSpeakGroupEvents", EntityRef());
  EXPECT_EQ(whole, Events()) << "no builder: nothing changes";
  Kit().CallFunctionValues(m_ctrl, "updateSpeakGroupEvents", EntityRef(narrow));
  // The two children of the narrowed builder come first, then "way out", the group's one
  // terminating event, so the way to leave a group survives narrowing. The group's taunt and the
  // hero's death do not terminate and drop out.
  EXPECT_EQ((std::vector<Entity*>{narrowDeath, narrowTaunt, way}), Events());
  EXPECT_EQ((std::vector<int32_t>{kDeath, kTaunt, kSpotted}), Speaks());
  EXPECT_EQ((std::vector<int32_t>{kThug, kThug, kThug}), Speakers());
  // Narrowing changes the tables but not the group itself, which is what allows the whole group to
  // be restored further down.
  EXPECT_EQ(group, Kit().Property<Entity*>(m_ctrl, "m_eSpeakGroup"));
  EXPECT_EQ(narrowTaunt, Ready(kTaunt, kThug, m_thug));
  EXPECT_EQ(way, Ready(kSpotted, kThug, m_thug));
  EXPECT_EQ(nullptr, Ready(kDeath, kKorvane, m_hero));

  // The builder of a queued request, and of lines of other speaker types.
  ASSERT_TRUE(Request(kTaunt, kThug, m_thug));
  // Calls the function directly with a request, queued or made by hand, since it has no message of
  // its own.
  const auto builderOf = [&](const SpeakEventStruct& request) {
    return Kit().CallFunctionFor<EntityRef>(m_ctrl, "getSpeakBuilderEntity", request).Get();
  };
  EXPECT_EQ(narrowTaunt, builderOf(Entry("_RequestedSpeakEventStructList", 0)));
  Kit().CallFunctionValues(m_ctrl, "updateSpeakGroupEvents", EntityRef(groupTaunt));
  EXPECT_EQ(whole, Events()) << "a builder without children gives back the group";
  // The queued request is the same as before, but the answer has moved from the narrowed builder
  // to the group's own: the lookup goes through the current tables and is not stored with the
  // request.
  EXPECT_EQ(groupTaunt, builderOf(Entry("_RequestedSpeakEventStructList", 0)));
  const struct {
    int32_t speak, type;
    Entity* event;
  } lookups[] = {{kDeath, kKorvane, heroDeath}, {kDeath, kThug, narrow}, {kTaunt, kKorvane, nullptr}, {kSpotted, kThugBig, nullptr}};
  for (const auto& l : lookups) {
    // Just the speak id and the speaker type are filled in, because these two are what the lookup
    // compares. The definition has to be placed inside a request, as that is what the function
    // takes.
    ScriptFunctionLocal<SpeakDefStruct> def;
    def->m_iSpeak() = l.speak;
    def->m_iSpeaker() = l.type;
    ScriptFunctionLocal<SpeakEventStruct> request;
    request->eventSpeakDefStruct() = def.Get();
    EXPECT_EQ(l.event, builderOf(request.Get())) << l.speak << " of " << l.type;
  }
}

// The quarantine twin of the sounding non-player check: a resting line of a
// non-player of another type whose definition does not allow it twice.
TEST_F(SpeakCtrlTest, RestingLinesOfOtherNonPlayers) {
  Line(m_thugFolder, "taunt", Speech(kTaunt), m_line);
  Line(m_thugFolder, "death", Grunt(kDeath), m_line);
  Line(m_heroFolder, "hero taunt", Speech(kTaunt), m_line);
  StartScene();
  // Mind the order of the numbers: the line spoken is given as type then speak, the line asked
  // about as speak then type. A row is a twin only when the line is the same, the types differ,
  // the resting speaker is a non-player and the line may not be said twice.
  const struct {
    const char* what;
    Entity* speaker;
    int32_t type, speak, askedSpeak, askedType;
    bool twin;
  } rows[] = {
      {"another non-player type", m_thug, kThug, kTaunt, kTaunt, kThugBig, true},
      {"the same type", m_thug, kThug, kTaunt, kTaunt, kThug, false},
      {"another line", m_thug, kThug, kTaunt, kSpotted, kThugBig, false},
      {"a line allowed twice", m_thug, kThug, kDeath, kDeath, kThugBig, false},
      {"a player's line", m_hero, kKorvane, kTaunt, kTaunt, kThug, false},
  };
  for (const auto& row : rows) {
    m_world.StopAll();
    Restart();
    // Asks the check itself and not through a request, where other refusals could answer first and
    // hide its result.
    const auto twin = [&] {
      return Kit().CallFunctionFor<bool>(m_ctrl, "isEventInQuarantineOnNonePlayers", row.askedSpeak, row.askedType);
    };
    EXPECT_FALSE(twin()) << row.what << ": nothing rests";
    ASSERT_TRUE(Request(row.speak, row.type, row.speaker)) << row.what;
    Frame();
    Frame();
    ASSERT_EQ(1, Playing()) << row.what;
    EXPECT_FALSE(twin()) << row.what << ": sounding, not resting";
    Kit().SendValues(m_ctrl, "command_stop_speak_and_quarantine(entity)", EntityRef(row.speaker));
    ASSERT_EQ(1, Resting()) << row.what;
    // No frame may run between the stop and this check. The lines have a quarantine of 0 s and
    // would soon leave the list, giving false for every row.
    EXPECT_EQ(row.twin, twin()) << row.what;
  }
}

// The debug text sprite: one TextBox under the controller, in the lower
// left corner of the screen.
TEST_F(SpeakCtrlTest, TheDebugTextSpriteIsMadeOnce) {
  // Makes a graphics object only when none exists, and owns only that one; otherwise the pointer
  // stays empty and the existing object is left alone at the end.
  std::unique_ptr<Gfx> gfx(Gfx::GetInstance() ? nullptr : CreateGfx(800, 600, 1024, 768, 0));
  ASSERT_NE(nullptr, Gfx::GetInstance());
  // Taken from the instance in use, which may have been made elsewhere with another size. The
  // sprite sits 100 above the lower edge, so a height of 600 would give an offset of 500.
  const float height = static_cast<float>(Gfx::GetInstance()->GetScreenHeight());
  Kit().CallFunctionValues(m_ctrl, "CreateDebugTextSprite");
  Kit().CallFunctionValues(m_ctrl, "CreateDebugTextSprite");
  Entity* text = Kit().Property<Entity*>(m_ctrl, "_eDebugTextSprite");
  ASSERT_NE(nullptr, text);
  int boxes = 0;
  // Counts the text boxes among the controller's children, because the property alone would not
  // show a second sprite left behind by the second call.
  for (Node* child = CastToNodeClass(m_ctrl)->GetFirstChild(); child; child = child->GetNextSibling())
    boxes += std::string(child->GetType()->GetName().CStr()) == "TextBox" ? 1 : 0;
  EXPECT_EQ(1, boxes);
  EXPECT_EQ(m_ctrl, CastToNodeClass(text)->GetParent());
  EXPECT_EQ("Speak Controller Debug Text Sprite", NameOf(text));
  EXPECT_EQ(Vector(20.0f, height - 100.0f, 0.0f), Kit().Property<Vector>(text, "spriteOffset"));
  const Vector size = Kit().Property<Vector>(text, "spriteSize");
  EXPECT_NEAR(400.0f, size.x, 1e-3f);
  EXPECT_NEAR(200.0f, size.y, 1e-3f);
  EXPECT_EQ(Vector(0.6f, 0.6f, 1.0f), Kit().Property<Vector>(text, "textColor"));
  EXPECT_EQ(Vector(0.6f, 0.6f, 0.6f), Kit().Property<Vector>(text, "textScaling"));
  EXPECT_FALSE(Kit().Property<bool>(text, "is3D"));
  EXPECT_NE("", Kit().TextProperty(text, "font"));
}

// A started line is heard through its voice's sound definition: the mix
// carries the 550 Hz line, and the other voice's 660 Hz for a speaker given it.
TEST_F(SpeakCtrlTest, AStartedLineIsHeardThroughItsVoicesSound) {
  Entity* taunt = Line(m_thugFolder, "taunt", Speech(kTaunt), m_line);
  Voice(taunt, "second", m_other);
  StartScene();
  // Set by hand before the requests, so that admission keeps these voices and draws none: index 0
  // is the 550 Hz sound, index 1 the 660 Hz one added second.
  Kit().SetPropertyValue(m_thug, "_iSpeakVoice", 0);
  Kit().SetPropertyValue(m_thug2, "_iSpeakVoice", 1);
  const struct {
    Entity* speaker;
    double hz;
  } cases[] = {{m_thug, 550.0}, {m_thug2, 660.0}};
  for (const auto& c : cases) {
    // Silence first, since the restart alone would let the previous case's tone run on into this
    // measurement.
    m_world.StopAll();
    Restart();
    ASSERT_TRUE(Request(kTaunt, kThug, c.speaker));
    Frame(0.1f);
    // Marks the end of the output captured so far. The line starts in the next frame, so the pitch
    // is measured from about its beginning and nothing captured earlier counts.
    const size_t before = CapturedSize();
    Frame(0.1f);
    ASSERT_EQ(1, Playing()) << c.hz;
    Frame(0.1f);
    // The two tones lie 110 Hz apart, so a tolerance of 15 Hz allows for the short stretch
    // measured and still cannot mistake one voice for the other.
    EXPECT_NEAR(c.hz, HeardHz(before), 15.0);
  }
}

}  // namespace
}  // namespace audiotest
