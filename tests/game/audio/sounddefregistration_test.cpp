// SoundDef (209) against its table: the type line, the sixteen properties,
// the root, the two states and their handlers, the four private functions,
// and SELECTION_METHODS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/audio/soundtestworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace audiotest {
namespace {

// Type names used in more than one row. kEnt goes straight into the type column of property rows,
// while kInst is joined to a parameter name, which is why the table below first puts a colon
// before it.
const char* const kEnt = "Entity";
const char* const kInst = "SoundDefInstance";

// Builds the expected row of a message handler. Access 3 and module 209 are fixed here, so a row
// only states its signature, its parameters and, where it is not the default 0, its block. The
// rows that pass block 1 or 2 are the handlers that belong to the two states. A handler that
// answers lists its answer as a last parameter named "<return>".
ExpectedMember SoundDefHandler(const char* name, std::vector<std::string> params, int block = 0) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), block, 0, 209};
}
// Builds the row of a member that sits in no block, hence the -1 where a handler has its block
// number. Access is left to the caller because the root is expected with 3, but the states and the
// functions with 1.
ExpectedMember SoundDefMember(const char* name, ExpectedMemberKind kind, int access, std::vector<std::string> params) {
  return ExpectedMember{name, kind, access, std::move(params), -1, 0, 209};
}

// The expected table in three parts: the module header, the properties, then the members. A
// signature may occur more than once, so the block number is what tells such rows apart:
// "command_is_quarantined:truth" is expected in blocks 0, 1 and 2, while
// "command_cancel_callback(entity)" is expected in block 1 alone.
REGISTRATION_TABLE(209) {
  // The colon is part of the string, so "playinst" + inst gives "playinst:SoundDefInstance", the
  // name:type form that the parameter lists use.
  const std::string inst = std::string(":") + kInst;
  // One entry for each of the nine types in the signature of command_sounddef_play_all, in the
  // same order. These parameters have no names of their own, so the type in lower case stands in
  // the name's place. There is no "<return>" entry because the signature ends without a result
  // type.
  const std::vector<std::string> playAll = {"entity:Entity", "entity:Entity", "entity:Entity", "vector:vector", "number:number",
                                            "number:number", "number:number", "sounddefinstance" + inst, "truth:truth"};
  // A property row holds name, type, default, editor attributes and access, with nullptr where no
  // default or no attributes are expected. Defaults are written as text: "1" for _iselectionmethod
  // is the value that the test below expects for SELECTION_METHOD___SEMI_RANDOM, and the items=
  // attribute names the same enumeration.
  return {{"SoundDef", 209, "SoundSlot", nullptr, false, false},
          {{"m_eSoundgroup", kEnt, nullptr, "control=entityref|mode=abs|caption=Soundgroup", 3},
           {"m_tMissionSpeak", "truth", "false", "control=truth|caption=Is mission speak?", 3},
           {"m_nQuarantineTimeMin", "number", nullptr, nullptr, 3},
           {"m_nQuarantineTimeMax", "number", nullptr, nullptr, 3},
           {"m_nQuarantineTimeLeft", "number", nullptr, nullptr, 3},
           {"_nMinDelay", "number", nullptr, "control=string|caption=Min delay", 0},
           {"_nMaxdelay", "number", nullptr, "control=string|caption=Max delay", 0},
           {"_tStreaming", "truth", nullptr, nullptr, 0},
           {"_eChildList", "list(Entity)", nullptr, nullptr, 0},
           {"_eSoundCtrl", kEnt, nullptr, nullptr, 0},
           {"_iSoundId", "integer", nullptr, nullptr, 0},
           {"_iselectionmethod", "integer", "1", "control=autodropdown|items=SELECTION_METHODS|caption=Selection method", 0},
           {"_iLastIndex", "integer", nullptr, nullptr, 0},
           {"_bPlay", "truth", nullptr, "control=button|msg=button_TestPlayPos|name=Play pos|caption=", 0},
           {"_bPlay2", "truth", nullptr, "control=button|msg=button_TestPlayEntity|name=Play entity|caption=", 0},
           {"_bStop", "truth", nullptr, "control=button|msg=button_TestStop|name=Stop|caption=", 0}},
          {SoundDefMember("_root", EXPECT_ROOT, 3,
                          {"playinst" + inst, "playfadeinst" + inst, "playposvolumeinst" + inst, "playposinst" + inst,
                           "playpivotinst" + inst, "playspeakinst" + inst, "playcontrollerinst" + inst}),
           SoundDefMember("Active", EXPECT_STATE, 1,
                          {"eCallback:Entity", "tcancel:truth", "esubtitleslot:Entity", "nelapsed:number",
                           "emorecallbacks:list(Entity)", "enext:Entity", "tplaying:truth"}),
           SoundDefMember("Quarantined", EXPECT_STATE, 1, {}),
           SoundDefHandler("command_sounddef_play_all(entity,entity,entity,vector,number,number,number,sounddefinstance,truth)",
                           playAll),
           SoundDefHandler("command_sounddef_Play:integer", {"<return>:integer"}),
           SoundDefHandler("command_sounddef_playfade(number):integer", {"number:number", "<return>:integer"}),
           SoundDefHandler("command_sounddef_PlayPosVolume(vector,number):integer",
                           {"vector:vector", "number:number", "<return>:integer"}),
           SoundDefHandler("command_sounddef_PlayPos(vector):integer", {"vector:vector", "<return>:integer"}),
           SoundDefHandler("command_sounddef_PlayPivot(entity):integer", {"entity:Entity", "<return>:integer"}),
           SoundDefHandler("command_sounddef_play_speak(entity):integer", {"entity:Entity", "<return>:integer"}),
           SoundDefHandler("command_sounddef_PlayController(entity):integer", {"entity:Entity", "<return>:integer"}),
           SoundDefHandler("command_is_playing:truth", {"<return>:truth"}),
           SoundDefHandler("command_play_activator(entity,truth,integer,number,entity):integer",
                           {"entity:Entity", "truth:truth", "integer:integer", "number:number", "entity:Entity", "<return>:integer"}),
           SoundDefHandler("command_stop(number)", {"number:number"}),
           SoundDefHandler("command_quarantine", {}),
           SoundDefHandler("command_is_quarantined:truth", {"<return>:truth"}),
           SoundDefHandler("command_is_sound_running:truth", {"<return>:truth"}),
           SoundDefHandler("command_add_callback(entity):truth", {"eCallback:Entity", "<return>:truth"}),
           SoundDefHandler("initialize_local", {}),
           SoundDefHandler("initialize_external", {}),
           SoundDefHandler("deinitialize", {}),
           SoundDefHandler("command_hierarcal_get_child_sounds", {}),
           SoundDefHandler("button_TestPlayPos", {}),
           SoundDefHandler("button_TestPlayEntity", {}),
           SoundDefHandler("button_TestStop", {}),
           SoundDefHandler("debug_localization_tool_stop_this", {}),
           SoundDefHandler("debug_localization_tool_play_this", {}),
           SoundDefHandler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}),
           SoundDefHandler("command_is_sound_running:truth", {"<return>:truth"}, 1),
           SoundDefHandler("command_cancel_callback(entity)", {"entity:Entity"}, 1),
           SoundDefHandler("command_quarantine", {}, 1),
           SoundDefHandler("command_is_quarantined:truth", {"<return>:truth"}, 1),
           SoundDefHandler("command_add_callback(entity):truth", {"eCallback:Entity", "<return>:truth"}, 1),
           SoundDefHandler("command_is_quarantined:truth", {"<return>:truth"}, 2),
           SoundDefMember("Play", EXPECT_FUNCTION, 1,
                          {"eGroup:Entity", "eController:Entity", "ePivot:Entity", "vPos:vector", "nVolume:number",
                           "nFadeTime:number", "nDelay:number", "soundDefInst" + inst}),
           SoundDefMember("ChooseChild", EXPECT_FUNCTION, 1, {"<return>:Entity"}),
           SoundDefMember("GetDelay", EXPECT_FUNCTION, 1, {"<return>:number"}),
           SoundDefMember("command_get_child_sounds", EXPECT_FUNCTION, 1, {})}};
}

// Both checks return a list of strings and are compared with an empty list, so a failure prints
// the entries themselves and not just a false. They are EXPECTs, so a mismatch in the table does
// not hide one in the enumeration.
TEST(SoundDefRegistration, TheTableAndTheSelectionMethods) {
  GameModuleKit kit;
  // Has to come before Start, in the same order as in the audio fixture's SetUp: SoundDef is
  // expected on the base SoundSlot, which is a sound node type.
  kit.UseSoundNodes();
  ASSERT_TRUE(kit.Start());
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(209));
  // The numbers matter as much as the names, since _iselectionmethod is an integer property: a
  // shifted value would give its default 1 another meaning.
  EXPECT_EQ(std::vector<std::string>(), CheckEnumValues({{"SELECTION_METHODS", "SELECTION_METHOD___RANDOM", 0},
                                                         {"SELECTION_METHODS", "SELECTION_METHOD___SEMI_RANDOM", 1},
                                                         {"SELECTION_METHODS", "SELECTION_METHOD___CYCLIC", 2},
                                                         {"SELECTION_METHODS", "SELECTION_METHOD___SELF", 3},
                                                         {"SELECTION_METHODS", "SELECTION_METHOD___ALL", 4}}));
}

}  // namespace
}  // namespace audiotest
