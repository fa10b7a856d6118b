// The speech data: SpeakLib and its category of a definition, SpeakDefinition
// and its voices (the copy the controller takes, the editor name and
// locks, new voices), SpeakBuilder names and replies, and the speak
// definition trees of CharacterSpeakDefinitionUpdate and
// SpeakDefinitionUpdate. Registrations are checked against their tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/audio/speaklib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/game/audio/speechworld.h"
#include "tests/support/registrationcheck.h"

namespace audiotest {
namespace {

// Shorthand for the expected child names in the tests below. A braced list with commas still has
// to stand in parentheses inside EXPECT_EQ, because the preprocessor splits macro arguments at
// commas that only braces enclose.
typedef std::vector<std::string> SpeechNames;

const char* const kSpeakEnt = "Entity";

// The counts tie in with other checks in this file: 50 speak ids match the highest id tested, 49,
// and the 50 definitions a folder update lays out. DetermineSoundCategory comes first and takes an
// entity, which is how Category() calls member 0. The variant that takes the struct comes second,
// so a changed member order has to be followed there too.
REGISTRATION_TABLE(21) {
  return {{"SpeakLib", 21, "Node", nullptr, true, false},
          {{"m_eSpeakCtrl", kSpeakEnt, nullptr, nullptr, 3},
           {"m_iSpeakerTypeCount", "integer", "13", nullptr, 3},
           {"m_iSpeakGroupTypeCount", "integer", "2", nullptr, 3},
           {"m_iSpeakIdCount", "integer", "50", nullptr, 3}},
          {ExpectedMember{"DetermineSoundCategory", EXPECT_FUNCTION, 3, {"eRefToSpeakDef:Entity", "<return>:integer"}},
           ExpectedMember{"DetermineSoundCategoryStruct", EXPECT_FUNCTION, 3,
                          {"sSpeakDefStruct:SpeakDefStruct", "<return>:integer"}},
           ExpectedMember{"_root", EXPECT_ROOT, 3, {}}}};
}

REGISTRATION_TABLE(204) {
  // Shared tail of the property annotations. The text is compared as it is registered, spelling
  // included, so an edit here alone makes the registration test fail.
  const std::string g = "|category=SpeakDefinintion|subcategory=General";
  // Static, so that the pointers taken with d[n].c_str() stay valid after the function returns.
  // The tail g may be a plain local because each string holds its own copy of it. The rows below
  // pick their text by index, so a new string belongs at the end, or the indices after it have to
  // move.
  static const std::vector<std::string> d = {"control=autodropdown|items=SPEAK_ID|caption=Speak ID" + g,
                                             "control=string|caption=Min. quarantine time" + g,
                                             "control=string|caption=Max. quarantine time" + g,
                                             "control=string|caption=Delay time" + g,
                                             "control=slider|min=0.0|max=1.0|caption=Probability" + g,
                                             "control=truth|caption=Allow Multiple Events" + g,
                                             "control=truth|caption=Ignore Player SpeakEvents" + g,
                                             "control=truth|caption=Ignore None Player SpeakEvents" + g};
  // Two of these defaults matter further down: m_iPriority is 2, which the voices test expects in
  // the controller's copy without setting it, and the ignore flags are false. The message in the
  // m_bCreateVoice annotation has to be the name of the handler in row 3, which the create-voice
  // test sends directly.
  return {{"SpeakDefinition", 204, "Node", nullptr, false, false},
          {{"m_iSpeak", "integer", nullptr, d[0].c_str(), 3},
           {"m_nQuarantineTimeMin", "number", "0.000000", d[1].c_str(), 3},
           {"m_nQuarantineTimeMax", "number", "0.000000", d[2].c_str(), 3},
           {"m_nDelay", "number", "0.000000", d[3].c_str(), 3},
           {"m_nProbability", "number", "1.000000", d[4].c_str(), 3},
           {"m_iPriority", "integer", "2", nullptr, 3},
           {"m_tAllowMultipleEvents", "truth", "false", d[5].c_str(), 3},
           {"m_tIgnorePlayerSpeakEvents", "truth", "false", d[6].c_str(), 3},
           {"m_tIgnoreNonePlayerSpeakEvents", "truth", "false", d[7].c_str(), 3},
           {"m_bCreateVoice", "truth", nullptr,
            "control=button|msg=commmand_create_voice|caption=Create Voice|category=SpeakDefinintion|subcategory=Creation", 3},
           {"m_sInfo", "string", nullptr, "control=advanced_string|caption=Info|category=SpeakDefinintion|subcategory=Info", 3},
           {"m_eSpeakDefinitionVoiceList", "list(Entity)", nullptr, nullptr, 3},
           {"i", "integer", nullptr, nullptr, 0},
           {"j", "integer", nullptr, nullptr, 0}},
          {
           {"_root", EXPECT_ROOT, 3, {"espeaklistlist:list(list(Entity))", "igrouptypelistlist:list(list(integer))"}, -1, 0, 204},  // 0
           {"command_fill_speak_def_struct(speakdefstruct)", EXPECT_HANDLER, 3, {"eTemp:SpeakDefStruct"}, 0, 0xb8a54900u, 204},  // 1
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 204},  // 2
           {"commmand_create_voice", EXPECT_HANDLER, 3, {}, 0, 0x1333a806u, 204},  // 3
           {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 204},  // 4
           {"findAllVoices", EXPECT_FUNCTION, 1, {}, -1, 0, 204},  // 5
           {"createVoiceInfo", EXPECT_FUNCTION, 1, {}, -1, 0, 204},  // 6
           {"createVoiceSound", EXPECT_FUNCTION, 1, {"eLevel:Entity"}, -1, 0, 204},  // 7
          }};
}

REGISTRATION_TABLE(216) {
  const std::string s = "|category=SpeakVoiceDefinintion|subcategory=Speak";
  // Index 0 is the play button. After it come pairs, the group type and then its reference, so
  // slot n uses d[2n + 1] and d[2n + 2]; slot 2 takes d[5] and d[6].
  static const std::vector<std::string> d = {
      "control=button|name=play|caption=Paly Voice Group 0|msg=command_play_voice" + s,
      "control=autodropdown|items=SPEAK_GROUP_TYPE|caption=Group Type 0" + s, "control=entityref|caption=Group Type 0 Ref." + s,
      "control=autodropdown|items=SPEAK_GROUP_TYPE|caption=Group Type 1" + s, "control=entityref|caption=Group Type 1 Ref." + s,
      "control=autodropdown|items=SPEAK_GROUP_TYPE|caption=Group Type 2" + s, "control=entityref|caption=Group Type 2 Ref." + s};
  // The three group types default to 0, 1 and 2. The voices test relies on this when it reads {0,
  // 1, 2} back from a voice with three sounds.
  return {{"SpeakVoiceDefinition", 216, "Node", nullptr, false, false},
          {{"m_eSpeakList", "list(Entity)", nullptr, nullptr, 3},
           {"m_iSpeakGroupTypeList", "list(integer)", nullptr, nullptr, 3},
           {"m_bPlayVoice", "truth", nullptr, d[0].c_str(), 3},
           {"m_iSpeakType0", "integer", "0", d[1].c_str(), 3},
           {"m_eSpeakTypeRef0", kSpeakEnt, nullptr, d[2].c_str(), 3},
           {"m_iSpeakType1", "integer", "1", d[3].c_str(), 3},
           {"m_eSpeakTypeRef1", kSpeakEnt, nullptr, d[4].c_str(), 3},
           {"m_iSpeakType2", "integer", "2", d[5].c_str(), 3},
           {"m_eSpeakTypeRef2", kSpeakEnt, nullptr, d[6].c_str(), 3},
           {"m_iSpeakTypeCount", "integer", "6", nullptr, 0}},
          {
           {"_root", EXPECT_ROOT, 3, {}, -1, 0, 216},  // 0
           {"command_find_all_speaks", EXPECT_HANDLER, 3, {}, 0, 0xbb7e422eu, 216},  // 1
           {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 216},  // 2
           {"command_play_voice", EXPECT_HANDLER, 3, {}, 0, 0xb37fee04u, 216},  // 3
           {"findAllSpeaks", EXPECT_FUNCTION, 1, {"<return>:integer"}, -1, 0, 216},  // 4
           {"speakGroupTypeLookup", EXPECT_FUNCTION, 1, {"iIndex:integer", "<return>:integer"}, -1, 0, 216},  // 5
           {"speakGroupTypeRefLookup", EXPECT_FUNCTION, 1, {"iIndex:integer", "<return>:Entity"}, -1, 0, 216},  // 6
          }};
}

REGISTRATION_TABLE(202) {
  // command_set_name takes the speaker and the speak id as arguments here, while the handler of
  // that name in table 205 takes none. The signature is part of the handler's name, and the two
  // rows carry different numbers.
  return {{"SpeakBuilder", 202, "Node", nullptr, false, false},
          {{"m_iSpeaker", "integer", nullptr, "control=autodropdown|items=CHARACTER_TYPES|caption=Speaker", 3},
           {"m_iSpeak", "integer", nullptr, "control=autodropdown|items=SPEAK_ID|caption=Speak ID", 3},
           {"m_tForceReply", "truth", nullptr, "control=truth|caption=Force Reply", 3},
           {"m_tTerminateSpeakGroup", "truth", nullptr, "control=truth|caption=Terminate Speak Group", 3},
           {"m_eterminateto", kSpeakEnt, nullptr, "control=entityref|mode=rel|caption=Terminate To", 3},
           {"m_iselector", "integer", "0", "control=autodropdown|items=SPEAK_SELECTOR_TYPE|caption=Speak Selector", 3},
           {"m_eRefToSpeakDef", kSpeakEnt, nullptr, "control=entityref|mode=rel|caption=Ref to SpeakDef|category=Autogenerated", 3},
           {"m_tIsReply", "truth", "false", nullptr, 3},
           {"m_tSpeakBuilderFlag", "truth", "false", nullptr, 3},
           {"_sSpeakDefinitionScriptName", "string", "SpeakDefinition", nullptr, 0},
           {"_sSpeakCtrlScriptName", "string", "SpeakCtrl", nullptr, 0}},
          {
           {"_root", EXPECT_ROOT, 3, {}, -1, 0, 202},  // 0
           {"command_set_name(integer,integer)", EXPECT_HANDLER, 3, {"iSpeaker:integer", "iSpeakID:integer"}, 0, 0x5cddcef5u, 202},  // 1
           {"command_create_reply_node", EXPECT_HANDLER, 3, {}, 0, 0xed6a69dcu, 202},  // 2
           {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 202},  // 3
          }};
}

REGISTRATION_TABLE(319) {
  // Both buttons reach their work through the msg part of the annotation, so the handlers in rows
  // 3 and 4 must keep exactly those names. The two list commands return a list of entities, and a
  // caller that sends them by hand has to release that list, as the folder test does.
  return {{"CharacterSpeakDefinitionUpdate", 319, "Node", nullptr, false, false},
          {{"m_bUpdateSpeakDefinition", "truth", nullptr,
            "control=button|caption=Update Speak Definition|msg=command_update_speak_definition", 3},
           {"m_bCleanSpeakDefinition", "truth", nullptr,
            "control=button|caption=Clean Speak Definition|msg=command_clean_none_used_speak_definition", 3},
           {"m_eSpeakDefList", "list(Entity)", nullptr, nullptr, 3},
           {"m_eValidSpeakDefList", "list(Entity)", nullptr, nullptr, 3}},
          {
           {"_root", EXPECT_ROOT, 3, {}, -1, 0, 319},  // 0
           {"command_get_all_speaks", EXPECT_HANDLER, 3, {"<return>:list(Entity)"}, 0, 0x3a558fccu, 319},  // 1
           {"command_get_all_valid_speaks", EXPECT_HANDLER, 3, {"<return>:list(Entity)"}, 0, 0xcd88abfcu, 319},  // 2
           {"command_update_speak_definition", EXPECT_HANDLER, 3, {}, 0, 0x7f5a5d84u, 319},  // 3
           {"command_clean_none_used_speak_definition", EXPECT_HANDLER, 3, {}, 0, 0x4abe971du, 319},  // 4
           {"debug_play(integer)", EXPECT_HANDLER, 3, {"iSpeakId:integer"}, 0, 0xa25e7ccfu, 319},  // 5
           {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 319},  // 6
           {"findAllSpeakDefs", EXPECT_FUNCTION, 1, {}, -1, 0, 319},  // 7
           {"updateSpeakIDType", EXPECT_FUNCTION, 1, {"eLevel:Entity", "iSpeak:integer"}, -1, 0, 319},  // 8
           {"updatedVoice", EXPECT_FUNCTION, 1, {"eLevel:Entity", "iSpeaker:integer", "<return>:Entity"}, -1, 0, 319},  // 9
          }};
}

REGISTRATION_TABLE(205) {
  // A handler with the same signature carries the same number in each table:
  // command_update_speak_definition has 0x7f5a5d84 here and in 319, and FilterExposedProperties
  // has 0x286b9e96 in all five tables that list it. A row copied to another table keeps its number
  // but needs the new module index at its end.
  return {{"SpeakDefinitionUpdate", 205, "Node", nullptr, false, false},
          {{"m_bUpdateSpeakDefinition", "truth", nullptr,
            "control=button|caption=Update Speak Definition|msg=command_update_speak_definition", 3}},
          {
           {"_root", EXPECT_ROOT, 3, {}, -1, 0, 205},  // 0
           {"command_update_speak_definition", EXPECT_HANDLER, 3, {}, 0, 0x7f5a5d84u, 205},  // 1
           {"command_set_name", EXPECT_HANDLER, 3, {}, 0, 0x42625f6au, 205},  // 2
           {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 205},  // 3
           {"updateSpeakType", EXPECT_FUNCTION, 1, {"eLevel:Entity", "iSpeakID:integer"}, -1, 0, 205},  // 4
           {"updateSpeakIDType", EXPECT_FUNCTION, 1, {"eLevel:Entity", "iSpeak:integer"}, -1, 0, 205},  // 5
           {"updatedVoice", EXPECT_FUNCTION, 1, {"eLevel:Entity", "iSpeaker:integer", "<return>:Entity"}, -1, 0, 205},  // 6
          }};
}

// Adds two readers to the speech fixture: one calls the library function for a definition's
// category, the other counts the sounds a voice has listed.
class SpeakDataTest : public SpeechTest {
protected:
  // Calls the library function directly and not through a message. The cells are the call frame:
  // the result is read from cells[0] and the one argument starts at cells + 1. A null definition
  // is allowed and is passed on as an empty reference.
  int32_t Category(Entity* def) {
    ValueCell cells[4] = {};
    // Seeds the result with -1, which is none of the expected categories 0, 1 and 2. A call that
    // writes no result then fails the test instead of passing as category 0.
    CellTraits<int32_t>::Write(cells, -1);
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(def));
    Script* library = GetScriptByModuleIndex(21);
    // Member 0 is DetermineSoundCategory, the first member in table 21. The struct variant next to
    // it would read the argument cells as another type.
    Task::CallFunction(nullptr, library->GetMember(0)->GetFunction(), cells, m_kit->Library(21), library);
    return CellTraits<int32_t>::Read(cells);
  }
  // Reads the list the voice holds and does not build it, so the voices test sends
  // initialize_local to the definition first.
  int SpeakCount(Entity* voice) { return Kit().Property<ScriptList<EntityRef>>(voice, "m_eSpeakList").Size(); }
};

TEST_F(SpeakDataTest, RegistrationsMatchTheirTablesAndTheSpeechEnumerations) {
  // An empty list of messages means a match. Comparing with an empty vector makes a failure print
  // the mismatches themselves, and the index names the module. A new table needs its index in this
  // list to be checked here.
  for (int index : {21, 204, 216, 202, 319, 205}) EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(index)) << index;
  // Samples of the enumerations, not the full lists. The tests use some of these values as bare
  // numbers, such as speak id 20 in the voices test and 49 as the last id of a folder.
  EXPECT_EQ(std::vector<std::string>(), CheckEnumValues({{"ACTOR_SOUND_TYPE", "ACTOR_SOUND_TYPE___GRUNT_OR_COMBAT_SOUND", 2},
                                                         {"SPEAKER_TYPE", "SPEAKER_TYPE___BIKER_LEADER", 4},
                                                         {"SPEAKER_TYPE", "SPEAKER_TYPE___MINION_LEADER", 12},
                                                         {"SPEAK_PRIORITY", "SPEAK_PRIORITY___A", 4},
                                                         {"SPEAK_GROUP_TYPE", "SPEAK_GROUP_TYPE___SHOUT", 1},
                                                         {"SPEAK_SELECTOR_TYPE", "SPEAK_SELECTOR_TYPE___FIRST_EVENT", 1},
                                                         {"SPEAK_ID", "SPEAK_ID___NOTHING", 0},
                                                         {"SPEAK_ID", "SPEAK_ID___TAUNT_TARGET_A_SPOTTED", 20},
                                                         {"SPEAK_ID", "SPEAK_ID___DAMAGED_ELECTRIFY", 37},
                                                         {"SPEAK_ID", "SPEAK_ID___SPECIAL_GROUP_12", 49}}));
}

// The category from the three flags, through the definition's editor name
// (its id, "-", the category) and the library function; a grunt's editor
// hook clears the ignore flags and locks them.
TEST_F(SpeakDataTest, CategoryTableNamesTheDefinitionAndLocksTheIgnoreFlags) {
  // Allowing multiple events gives 2 only when neither ignore flag is set. Without it, a single
  // ignore flag of either kind gives 1. No flag at all, or multiple events together with an ignore
  // flag, gives 0. The two combinations with both ignore flags set have no row.
  const struct {
    bool multiple, player, none;
    int32_t category;
    const char* name;
  } rows[] = {{false, false, false, 0, "TAUNT-INVALID"},
              {false, true, false, 1, "TAUNT-SPEAK"},
              {false, false, true, 1, "TAUNT-SPEAK"},
              {true, false, false, 2, "TAUNT-GRUNT_OR_COMBAT_SOUND"},
              {true, true, false, 0, "TAUNT-INVALID"},
              {true, false, true, 0, "TAUNT-INVALID"}};
  for (const auto& row : rows) {
    LineSpec spec;
    spec.allowMultiple = row.multiple;
    spec.ignorePlayer = row.player;
    spec.ignoreNonePlayer = row.none;
    // Each row needs a fresh definition, because the editor hook below changes the flags of the
    // one it is sent to.
    Entity* def = Definition(nullptr, "line", spec);
    // Must come before the hook. In the row {true, true, false} the category is 0 now, but once
    // the hook has cleared the ignore flag the same definition has the flags of the row for
    // category 2.
    EXPECT_EQ(row.category, Category(def)) << row.name;
    // An empty property list is enough: the name and the cleared flags are written to the
    // definition itself, whatever properties are passed.
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    Kit().SendValues(def, "FilterExposedProperties(list(propertyinstance))", list.Get());
    // The name reflects the flags as they were before the hook cleared them: {true, false, true}
    // still reads TAUNT-INVALID, although only the multiple flag is left set afterwards.
    EXPECT_EQ(row.name, Kit().TextProperty(def, "autoName"));
    // The last two rows carry this check, since each starts with one ignore flag set. In the row
    // {true, false, false} both are false from the start.
    if (row.multiple) {
      EXPECT_FALSE(Kit().Property<bool>(def, "m_tIgnorePlayerSpeakEvents")) << row.name;
      EXPECT_FALSE(Kit().Property<bool>(def, "m_tIgnoreNonePlayerSpeakEvents")) << row.name;
    }
  }
  // No definition gives the same category as an invalid set of flags.
  EXPECT_EQ(0, Category(nullptr));
}

// A voice lists its sounds up to the first empty reference; the copy counts
// only children that are voices; fields 1 to 9 come from the definition.
TEST_F(SpeakDataTest, VoicesListTheirSoundsAndTheDefinitionFillsTheControllersCopy) {
  Entity* a = Sound("a", "/sounds/line550.wav");
  Entity* b = Sound("b", "/sounds/line660.wav");
  LineSpec spec;
  spec.speak = 20;
  spec.delay = 0.5f;
  spec.quarantineMin = 3.0f;
  spec.quarantineMax = 4.0f;
  spec.probability = 0.75f;
  Entity* def = Definition(nullptr, "line", spec);
  // The second reference is empty, so the list ends after a, and b is dropped although it is set.
  // The voice ends up with one sound, not two.
  Entity* gap = Voice(def, "gap", a, nullptr, b);
  // A plain node between the voices makes child positions and voice positions differ: full is
  // child 2 but voice 1 in the copy. Code that used the child index for the copy would be caught
  // below.
  m_kit->MakeNode("Node", "not a voice", CastToNodeClass(def));
  Entity* full = Voice(def, "full", a, b, a);
  // With the first reference empty the voice has no sounds at all, yet it still counts as a voice.
  Entity* none = Voice(def, "none", nullptr, b);
  // Has to precede the counts and the copy: sent to the definition, it also gets the sound lists
  // of its voices built.
  Send(def, "initialize_local");
  EXPECT_EQ(1, SpeakCount(gap));
  EXPECT_EQ(3, SpeakCount(full));
  EXPECT_EQ(0, SpeakCount(none));
  // Four, because the definition's own list takes in the plain node as well. The controller's copy
  // further down has three entries, for the voices alone.
  EXPECT_EQ(4, Kit().Property<ScriptList<EntityRef>>(def, "m_eSpeakDefinitionVoiceList").Size());
  // The lambda is called on the spot to turn the script list into a vector, which EXPECT_EQ can
  // compare and print whole. The types come from the defaults 0, 1 and 2 of the three slots.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), [&] {
    std::vector<int32_t> types;
    const ScriptList<int32_t> list = Kit().Property<ScriptList<int32_t>>(full, "m_iSpeakGroupTypeList");
    for (int32_t i = 0; i < list.Size(); ++i) types.push_back(list[i].Get());
    return types;
  }());

  ScriptFunctionLocal<SpeakDefStruct> copy;
  // A marker the definition must not touch. The speaker is not its to fill, so 77 has to survive
  // the command.
  copy.Get().m_iSpeaker() = 77;
  Kit().SendValues(def, "command_fill_speak_def_struct(speakdefstruct)", copy.Get());
  const SpeakDefStruct c = copy.Get();
  EXPECT_EQ(77, c.m_iSpeaker());
  EXPECT_EQ(20, c.m_iSpeak());
  EXPECT_FLOAT_EQ(3.0f, c.m_nQuarantineTimeMin());
  EXPECT_FLOAT_EQ(4.0f, c.m_nQuarantineTimeMax());
  EXPECT_FLOAT_EQ(0.5f, c.m_nDelay());
  // The copy has another name for this field: it receives the definition's m_nProbability, 0.75
  // here.
  EXPECT_FLOAT_EQ(0.75f, c.m_nRandomnessOfSpeak());
  EXPECT_EQ(2, c.m_iPriority());
  // The registered default is false and this test does not set the flag, so the true comes from
  // the defaults the helpers use to make a definition.
  EXPECT_TRUE(c.m_tIgnorePlayerSpeakEvents());
  // Asserted, not just expected, because the lines below index into the list. Order follows the
  // children: gap, full, none.
  ASSERT_EQ(3, c.m_eVoiceSpeakListList().Size());
  EXPECT_EQ(1, c.m_eVoiceSpeakListList()[0].Size());
  // Voice 1 is full with a, b, a, so its second sound is b. Had the plain node been counted, index
  // 1 would not be this voice.
  EXPECT_EQ(b, c.m_eVoiceSpeakListList()[1][1].Get().Get());
  // A voice without sounds keeps its place as an empty list, so the sound lists and the group type
  // lists stay in step by voice index.
  EXPECT_EQ(0, c.m_eVoiceSpeakListList()[2].Size());
  EXPECT_EQ(3, c.m_iVoiceSpeakGroupTypeListList()[1].Size());

  // The editor's info lists each voice and its sounds.
  Kit().SendValues(def, "FilterExposedProperties(list(propertyinstance))", ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>>().Get());
  const std::string info = Kit().TextProperty(def, "m_sInfo");
  // The sound b behind the gap must not show up, so the entry for gap ends after one sound and its
  // type. The blanks before the line breaks are part of the text compared.
  EXPECT_NE(std::string::npos, info.find("Voices: gap  \n  Speak: a  \n  SpeakType: 0  \n")) << info;
}

TEST_F(SpeakDataTest, CreateVoiceNamesItAfterTheChildrenBefore) {
  Entity* def = Definition(nullptr, "line", LineSpec());
  // The number is the count of children before the new one plus one: with none there it is Voice1,
  // with one there it is Voice2. The trailing blank belongs to the name.
  Send(def, "commmand_create_voice");
  Send(def, "commmand_create_voice");
  EXPECT_EQ((SpeechNames{"Voice1 ", "Voice2 "}), ChildNames(def));
  Node* second = CastToNodeClass(def)->GetFirstChild()->GetNextSibling();
  EXPECT_EQ("SpeakVoiceDefinition", Kit().TextProperty(second, "script"));
  // The sibling order counts from 0, so the voice named with 2 has order 1.
  EXPECT_EQ(1, Kit().Property<int32_t>(second, "siblingOrder"));
}

TEST_F(SpeakDataTest, BuilderNamesRepliesAndEditorLocks) {
  Entity* builder = m_kit->Make("SpeakBuilder", "b");
  Kit().SetPropertyValue(builder, "m_iSpeaker", 0);
  Kit().SetPropertyValue(builder, "m_iSpeak", 1);
  // Speaker 0 is KORVANE and speak id 1 is TAUNT. The arguments repeat the values of the two
  // properties set above, so name and properties agree.
  Kit().SendValues(builder, "command_set_name(integer,integer)", 0, 1);
  EXPECT_EQ("{KORVANE->TAUNT}", NameOf(builder));
  Kit().SetPropertyValue(builder, "m_tTerminateSpeakGroup", true);
  // The command is sent again because the test expects the name to be rebuilt by it, with the
  // terminate flag read from the builder and not passed as an argument.
  Kit().SendValues(builder, "command_set_name(integer,integer)", 0, 1);
  EXPECT_EQ("{KORVANE->TAUNT->TERMINATE}", NameOf(builder));
  // Leaves the old name with TERMINATE in place on purpose: the hook below has to rebuild it,
  // which the next name check shows.
  Kit().SetPropertyValue(builder, "m_tTerminateSpeakGroup", false);
  ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> props;
  for (const char* name : {"m_iselector", "m_eterminateto", "m_iSpeak"}) {
    ScriptFunctionLocal<ScriptPropertyInstance> p;
    p.Get().propertyname() = ScriptText(name);
    // Starts each property as enabled, so that a false afterwards can only come from the hook.
    // m_iSpeak is the control case that has to stay enabled.
    p.Get().enabled() = true;
    props.Get().PushBack(p.Get());
  }
  Kit().SendValues(builder, "FilterExposedProperties(list(propertyinstance))", props.Get());
  EXPECT_EQ("{KORVANE->TAUNT}", NameOf(builder));
  // The builder has no children yet, so there is nothing to select between. The reply is made only
  // after this check.
  EXPECT_FALSE(props.Get()[0]->enabled()) << "fewer than two children";
  EXPECT_FALSE(props.Get()[1]->enabled()) << "not terminating";
  EXPECT_TRUE(props.Get()[2]->enabled());

  Send(builder, "command_create_reply_node");
  Node* reply = CastToNodeClass(builder)->GetFirstChild();
  ASSERT_NE(nullptr, reply);
  // The reply is marked as one and takes over the speak id; its name shows that it has the same
  // speaker too.
  EXPECT_TRUE(Kit().Property<bool>(reply, "m_tIsReply"));
  EXPECT_EQ(1, Kit().Property<int32_t>(reply, "m_iSpeak"));
  EXPECT_EQ("{KORVANE->TAUNT}", NameOf(reply));
}

// One definition per speak id in id order, kept settings, ids 50 and above
// untouched, nothing new the second time; the clean deletes only the
// childless.
TEST_F(SpeakDataTest, FolderUpdateLaysOutEverySpeakIdOnceAndCleanDeletesTheChildless) {
  Entity* folder = Folder("hero speech");
  LineSpec taunt;
  // Id 1 lies inside the range the update lays out, so the definition must be taken over and not
  // made a second time. The delay of 1.5 shows whether its settings survive.
  taunt.speak = 1;
  taunt.delay = 1.5f;
  Entity* kept = Definition(folder, "my taunt", taunt);
  Entity* a = Sound("a", "/sounds/line550.wav");
  // This one voice with a sound serves two checks: it makes the definition the single valid one,
  // and it keeps it from being deleted by the clean.
  Voice(kept, "v", a);
  LineSpec extra;
  // Beyond the 50 known ids, so the update must neither rename this definition nor move it to
  // another id.
  extra.speak = 60;
  Entity* high = Definition(folder, "sixty", extra);
  Send(folder, "command_update_speak_definition");
  std::vector<std::string> laidOut = ChildNames(folder);
  // 50 ids plus the one definition with id 60. The taunt that was there before fills the place of
  // id 1; a duplicate would make it 52.
  ASSERT_EQ(51u, laidOut.size());
  Send(folder, "command_update_speak_definition");
  EXPECT_EQ(laidOut, ChildNames(folder));
  std::vector<int32_t> ids;
  // Leaves out the definition with id 60, so its place among the children is not tested. What
  // remains must run from 0 to 49, and position i must hold id i.
  for (Node* c = CastToNodeClass(folder)->GetFirstChild(); c; c = c->GetNextSibling())
    if (c != high) ids.push_back(Kit().Property<int32_t>(c, "m_iSpeak"));
  ASSERT_EQ(50u, ids.size());
  for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(i, ids[i]) << "speak-id order";
  EXPECT_EQ("TAUNT", NameOf(kept)) << "renamed after its id";
  EXPECT_FLOAT_EQ(1.5f, Kit().Property<float>(kept, "m_nDelay"));
  EXPECT_EQ("sixty", NameOf(high));
  EXPECT_EQ(60, Kit().Property<int32_t>(high, "m_iSpeak"));

  // Only the taunt has a voice with a sound: the one valid definition.
  ValueCell cells[2] = {};
  // The reply is written into raw cells, and the handler is named with its return type after the
  // colon.
  ASSERT_TRUE(Kit().Send(folder, "command_get_all_valid_speaks:list(entity)", cells));
  const ScriptList<EntityRef> valid = CellTraits<ScriptList<EntityRef>>::Read(cells);
  // Count and first entry are taken out before the list is released, so the checks after that do
  // not depend on it. An empty list gives a null entry and a failed check instead of a read past
  // the end.
  const int32_t validCount = valid.Size();
  Entity* first = validCount > 0 ? valid[0].Get().Get() : nullptr;
  // Plain cells have no destructor that knows a list is in them, so the value has to be destroyed
  // by hand through its type.
  CellTraits<ScriptList<EntityRef>>::Type()->DestroyValue(cells);
  EXPECT_EQ(1, validCount);
  EXPECT_EQ(kept, first);

  // Deletes the definition with id 60 as well, since it has no child; being out of range protects
  // it only from the update. The pointer high must not be used after this line.
  Send(folder, "command_clean_none_used_speak_definition");
  EXPECT_EQ((SpeechNames{"TAUNT"}), ChildNames(folder));
}

TEST_F(SpeakDataTest, TreeUpdateMakesOneFolderPerCharacterType) {
  Entity* tree = m_kit->Make("SpeakDefinitionUpdate", "tree");
  Send(tree, "command_update_speak_definition");
  const std::vector<std::string> first = ChildNames(tree);
  // The 28 type values less the six without a name (5, 7, 13, 17, 20, 21).
  ASSERT_EQ(22u, first.size());
  EXPECT_EQ("KORVANE", first[0]);
  EXPECT_EQ("BRANNOCK", first[1]);
  // Values 0 to 4 fill the first five places. Value 5 has no name and makes no folder, so place 5
  // belongs to value 6.
  EXPECT_EQ("PRISONER_FAST", first[5]);
  // The last value, 27, has all six nameless ones before it, so it lands at 27 - 6 = 21, the last
  // of 22 places.
  EXPECT_EQ("PRISONER_ELITE", first[21]);
  // The tree update also fills the folders it makes: the first already holds one definition for
  // each of the 50 speak ids, without a command of its own.
  EXPECT_EQ(50u, ChildNames(CastToNodeClass(tree)->GetFirstChild()).size());
  // A second run must find the folders by what they stand for and add none; names and order both
  // have to stay as they were.
  Send(tree, "command_update_speak_definition");
  EXPECT_EQ(first, ChildNames(tree));
  Kit().SendValues(tree, "FilterExposedProperties(list(propertyinstance))", ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>>().Get());
  // The hook replaces the name the tree was made with, "tree", by a fixed one.
  EXPECT_EQ("SpeakDefinition", NameOf(tree));
}

}  // namespace
}  // namespace audiotest
