// The registrations of PlatformCtrl (92) with its OPERATION enumeration,
// SaveDeviceX360Ctrl (84), SignedInUserChangeX360Ctrl (86), PlatformSpecific
// (73), SaveFragment (281), PlatformStartupCtrl (93) and AchievementCtrl (74).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/libraries/scriptresource.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace platformregistrationtest {

// Holds the expected registration of seven script modules and compares each with what the started
// kit has registered. Each REGISTRATION_TABLE returns one description in three parts: the type
// row, the properties and the members. The test at the end starts a GameModuleKit, then hands each
// module number to CheckRegisteredModule, which answers with a list of texts that must be empty.
// The tables share no state and call nothing of each other, so one can change alone, but the rows
// inside a table refer to each other by position.
REGISTRATION_TABLE(92) {
  // Handler rows point at their owner by row number, which is what the trailing // numbers count.
  // command_warning_closed gives 20, so it belongs to StateSave, while the handlers with 0 belong
  // to _root. Inserting a row above StateSave would shift it and break that link unless the 20 is
  // raised too. The root, state and function rows have no owner and give -1. The name list of a
  // row starts with its parameters, and a <return> entry stands last where there is one; _root
  // really lists i:integer twice, so duplicates must stay.
  return {{"PlatformCtrl", 92, "Node", nullptr, false, false}, {{"m_ilastsavetype", "integer", nullptr, nullptr, 3},
                 {"m_toutofmemory", "truth", nullptr, nullptr, 3},
                 {"m_tprogresssaveallowed", "truth", nullptr, nullptr, 3},
                 {"m_iloadedsavedeviceid", "integer", nullptr, nullptr, 3},
                 {"_ichosengamepad", "integer", nullptr, nullptr, 1},
                 {"_esavenodelist", "list(SaveNode)", nullptr, nullptr, 1},
                 {"_egamestatectrl", "Entity", nullptr, "control=entityref|caption=GameState Ctrl|category=GameStateCtrl", 1},
                 {"_esavedevicex360ctrl", "Entity", nullptr,
                  "control=entityref|caption=SaveDeviceX360Ctrl|category=GameStateCtrl", 1},
                 {"_etextslot", "Entity", nullptr,
                  "control=entityref|caption=Text Slot (display names)|category=GameStateCtrl", 1},
                 {"_isavedatalist", "list(integer)", nullptr, nullptr, 1},
                 {"_icurrentoperation", "integer", nullptr, nullptr, 1},
                 {"_ipendingsaves", "integer", nullptr, nullptr, 1},
                 {"_itotalsavedatabytesize", "integer", nullptr, nullptr, 1},
                 {"_noperationstarttime", "number", nullptr, nullptr, 1},
                 {"_icurrentsavedeviceid", "integer", nullptr, nullptr, 1},
                 {"_bdebugsigningout", "truth", nullptr, "control=button|name=Debug Signing out|msg=button_debug|caption= ", 1},
                 {"_bconsoleuion", "truth", nullptr, "control=button|name=Console UI on|msg=ConsoleUIOn|caption=Console UI on", 1},
                 {"_bconsoleuioff", "truth", nullptr,
                  "control=button|name=Console UI off|msg=ConsoleUIOff|caption=Console UI off", 1}}, {
              {"_root", EXPECT_ROOT, 3, {"tmp:list(integer)", "bytesize:integer", "i:integer", "tissignedin:truth", "enode:Entity", "productcode:string", "dummy:integer", "i:integer"}, -1, 0, 92},  // 0
              {"command_is_loading:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xe6de94e1u, 92},  // 1
              {"command_is_saving:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x8f274f0du, 92},  // 2
              {"command_request_save(integer)", EXPECT_HANDLER, 3, {"saveType:integer"}, 0, 0xb3d880a9u, 92},  // 3
              {"command_request_load(integer)", EXPECT_HANDLER, 3, {"saveType:integer"}, 0, 0x5dafeb59u, 92},  // 4
              {"command_request_delete(integer)", EXPECT_HANDLER, 3, {"saveType:integer"}, 0, 0x62f36683u, 92},  // 5
              {"command_get_bytesize(integer):integer", EXPECT_HANDLER, 3, {"saveType:integer", "<return>:integer"}, 0, 0xaf21c324u, 92},  // 6
              {"command_get_total_savedata_bytesize:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x5d4fc2e4u, 92},  // 7
              {"command_set_current_save_device_id(integer)", EXPECT_HANDLER, 3, {"id:integer"}, 0, 0x85a69ca8u, 92},  // 8
              {"command_choose_signed_in_user(integer)", EXPECT_HANDLER, 3, {"iGamePad:integer"}, 0, 0x03489b80u, 92},  // 9
              {"command_has_chosen_user_become_invalid:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xd951f618u, 92},  // 10
              {"RequestFinished(integer,integer)", EXPECT_HANDLER, 3, {"iOperation:integer", "iFailCode:integer"}, 0, 0x062fe8aeu, 92},  // 11
              {"ConsoleUIOn", EXPECT_HANDLER, 3, {}, 0, 0xe1e5a65bu, 92},  // 12
              {"ConsoleUIOff", EXPECT_HANDLER, 3, {}, 0, 0x24ce70acu, 92},  // 13
              {"ConsoleUIChanged(truth)", EXPECT_HANDLER, 3, {"visible:truth"}, 0, 0x61ef5014u, 92},  // 14
              {"SaveDeviceHasChanged", EXPECT_HANDLER, 3, {}, 0, 0x9a401a7au, 92},  // 15
              {"SignedInUserHasChanged", EXPECT_HANDLER, 3, {}, 0, 0xbabc596du, 92},  // 16
              {"SignInHasChanged", EXPECT_HANDLER, 3, {}, 0, 0x0aa44f7fu, 92},  // 17
              {"button_debug", EXPECT_HANDLER, 3, {}, 0, 0x3972b64fu, 92},  // 18
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 92},  // 19
              {"StateSave", EXPECT_STATE, 1, {"saveType:integer", "tiswarningdialogopen:truth"}, -1, 0, 92},  // 20
              {"command_warning_closed(integer,truth)", EXPECT_HANDLER, 3, {"iWarningId:integer", "tAccept:truth"}, 20, 0xc980288au, 92},  // 21
              {"LoadingFinished", EXPECT_FUNCTION, 1, {"iFailCode:integer"}, -1, 0, 92},  // 22
              {"SavingFinished", EXPECT_FUNCTION, 1, {"iFailCode:integer"}, -1, 0, 92},  // 23
              {"DeletingFinished", EXPECT_FUNCTION, 1, {"iFailCode:integer"}, -1, 0, 92},  // 24
              {"Save", EXPECT_FUNCTION, 1, {"saveType:integer"}, -1, 0, 92},  // 25
              {"GetSaveNode", EXPECT_FUNCTION, 1, {"iSaveType:integer", "<return>:Entity"}, -1, 0, 92},  // 26
              {"UnhandledFailCode", EXPECT_FUNCTION, 1, {"prefix:string", "iFailCode:integer"}, -1, 0, 92},  // 27
          }};
}

REGISTRATION_TABLE(84) {
  // command_is_showing_device_selector:truth is listed twice on purpose, in row 3 for _root and in
  // row 6 for the state of row 5. Both carry 0x0f1ab9b3 because that value goes with the signature
  // and not with the owner, so the owner number is the one thing that tells the two rows apart.
  // Row 8 is a state without handlers of its own, and it still needs its row because the list
  // covers states as well as handlers.
  return {{"SaveDeviceX360Ctrl", 84, "Node", nullptr, false, false}, {{"m_tplaywithoutsaving", "truth", nullptr, nullptr, 1}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 84},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 84},  // 1
              {"command_show_device_selector(truth)", EXPECT_HANDLER, 3, {"tForceShowUI:truth"}, 0, 0xa272e9c4u, 84},  // 2
              {"command_is_showing_device_selector:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x0f1ab9b3u, 84},  // 3
              {"command_has_player_chosen_to_play_without_saving:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x61469feeu, 84},  // 4
              {"State_ShowDeviceSelector", EXPECT_STATE, 1, {"tForceShowUI:truth", "inumavailabledevices:integer", "tiswarningdialogopen:truth", "tshowdeviceselector:truth", "iselectedsavedevice:integer"}, -1, 0, 84},  // 5
              {"command_is_showing_device_selector:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 5, 0x0f1ab9b3u, 84},  // 6
              {"command_warning_closed(integer,truth)", EXPECT_HANDLER, 3, {"iWarningId:integer", "tAccept:truth"}, 5, 0xc980288au, 84},  // 7
              {"StateShowX360DeviceSelector", EXPECT_STATE, 1, {"tForceShowUI:truth", "totalrequiredbytes:integer"}, -1, 0, 84},  // 8
          }};
}

REGISTRATION_TABLE(86) {
  // The empty braces are the property list: this type is expected to have none, and leaving them
  // out would put the members in the place of the properties. initialize_local carries 0x7cdedb82
  // here as it does in tables 92, 84, 73 and 74, and command_warning_closed carries 0xc980288a as
  // in 92 and 84. A new row for a known signature can therefore take its value from another table.
  return {{"SignedInUserChangeX360Ctrl", 86, "Node", nullptr, false, false}, {}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 86},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 86},  // 1
              {"command_signedin_user_changed", EXPECT_HANDLER, 3, {}, 0, 0x62380703u, 86},  // 2
              {"WarningState_UserChanged", EXPECT_STATE, 1, {"tiswarningdialogopen:truth"}, -1, 0, 86},  // 3
              {"command_warning_closed(integer,truth)", EXPECT_HANDLER, 3, {"iWarningId:integer", "tAccept:truth"}, 3, 0xc980288au, 86},  // 4
          }};
}

REGISTRATION_TABLE(73) {
  // The default is written as text, and it must be one of the numbers in the items list to name an
  // entry of the dropdown: "-1" is ALL_PLATFORMS, so a node nobody has edited is not tied to one
  // platform. The two adjacent literals join into one attribute text, which ends in
  // caption=Platform specific? without a break. A separator added at the join would change the
  // expected text.
  return {{"PlatformSpecific", 73, "Node", nullptr, false, false}, {{"m_iplatform", "integer", "-1",
                        "control=dropdown|items=ALL_PLATFORMS:-1,EDITOR_ONLY:0,PC_ONLY:1,X360_ONLY:2,PS3_ONLY:3|caption="
                        "Platform specific?",
                        3}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 73},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 73},  // 1
          }};
}

REGISTRATION_TABLE(281) {
  // The msg= part of a button names the handler it goes with, so command_save_fragment stands in
  // the attribute text and again as row 1, and a rename has to change both. The blank after
  // caption= belongs to the expected text and must survive any trimming. The base here is
  // FragmentNode, where the other six tables have Node.
  return {{"SaveFragment", 281, "FragmentNode", nullptr, false, false}, {{"tSave", "truth", nullptr, "control=button|name=Save|msg=command_save_fragment|caption= ", 3}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 281},  // 0
              {"command_save_fragment", EXPECT_HANDLER, 3, {}, 0, 0x71108b6eu, 281},  // 1
          }};
}

REGISTRATION_TABLE(93) {
  // Two states answer the same command_warning_closed signature, row 6 for the state in row 5 and
  // row 8 for the state in row 7, so each wait for a closed warning has its own handler. Row 9
  // also belongs to row 7: the string parameter can be asked for through that state and not
  // through the root. Moving a state means renumbering the handlers that name it, here 3, 6, 8 and
  // 9.
  return {{"PlatformStartupCtrl", 93, "Node", nullptr, false, false}, {{"_eplatformctrl", "Entity", nullptr, "control=entityref|caption=Platform Ctrl|category=PlatformCtrl", 1},
                               {"_eloadingtextbox", "Entity", nullptr, "control=entityref|caption=Loading textbox", 1},
                               {"_ecaller", "Entity", nullptr, nullptr, 1}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 93},  // 0
              {"command_startup(entity)", EXPECT_HANDLER, 3, {"eCaller:Entity"}, 0, 0x028b5a21u, 93},  // 1
              {"StateStartup", EXPECT_STATE, 1, {"tloadcomplete:truth", "nloadtime:number", "i:integer", "nloadnumber:number"}, -1, 0, 93},  // 2
              {"command_load_complete(integer)", EXPECT_HANDLER, 3, {"iFailCode:integer"}, 2, 0, 93},  // 3
              {"State_CheckDeviceX360", EXPECT_STATE, 1, {"tforceshow:truth"}, -1, 0, 93},  // 4
              // The warning window sends the accept flag as a truth.
              {"State_CheckLoadedDataPS3", EXPECT_STATE, 1, {}, -1, 0, 93},  // 5
              {"command_warning_closed(integer,truth)", EXPECT_HANDLER, 3, {"iWarningId:integer", "tAccept:truth"}, 5, 0, 93},  // 6
              {"State_CheckDevicePS3", EXPECT_STATE, 1, {"totalrequiredbytes:integer", "iavailmemory:integer", "bytesneeded:integer", "imbneeded:integer", "stringparameter:string"}, -1, 0, 93},  // 7
              {"command_warning_closed(integer,truth)", EXPECT_HANDLER, 3, {"iWarningId:integer", "tAccept:truth"}, 7, 0, 93},  // 8
              {"command_get_string_parameter:string", EXPECT_HANDLER, 3, {"<return>:string"}, 7, 0, 93},  // 9
              {"SetOpacityRecursive", EXPECT_FUNCTION, 1, {"eNode:Entity", "nOpac:number"}, -1, 0, 93},  // 10
          }};
}

REGISTRATION_TABLE(74) {
  // The ending shared by the seven requirement captions. The full text is the beginning, the
  // subcategory and then this, so the first one reads control=string|caption=Time to complete
  // game|subcategory=Turbo|category=Requirements of Achievements. It starts with the separator
  // itself, which is why the strings below end without one.
  static const char* const kReq = "|category=Requirements of Achievements";
  // These strings are static because the property rows receive c_str() pointers and the table is
  // returned from here. With plain locals the characters would be gone at the return, and a row
  // that keeps its pointer would then read freed memory. The strings are built once, on the first
  // call, and must not be changed afterwards, since a change could move the characters that
  // earlier rows point to.
  static const std::string turbo = std::string("control=string|caption=Time to complete game|subcategory=Turbo") + kReq;
  static const std::string kill = std::string("control=string|caption=Num enemies to kill|subcategory=Vigilante") + kReq;
  static const std::string within = std::string("control=string|caption=Within time [seconds]|subcategory=Vigilante") + kReq;
  static const std::string thrown = std::string("control=string|caption=Knocked down by throw|subcategory=StrongArm") + kReq;
  static const std::string counter = std::string("control=string|caption=Num counter attacks|subcategory=Retaliator") + kReq;
  static const std::string finish = std::string("control=string|caption=Num finishing moves|subcategory=Exterminator") + kReq;
  static const std::string dodge = std::string("control=string|caption=Num dodges or blocks|subcategory=Shield") + kReq;
  // A nullptr default means that no default is expected, which is not the same as a zero:
  // _iLastSceneCompleted expects the text "0" and _nAchievementTimer the text "0.000000", with six
  // decimals as for other numbers. The button text names commmand_debug_unlock, spelled exactly as
  // in member row 18; the two have to stay equal for the button to reach its handler. StateActive
  // in row 19 owns no handler, so all handlers here point at row 0.
  return {{"AchievementCtrl", 74, "Node", nullptr, false, false}, {{"_iEngineIdList", "list(integer)", nullptr, nullptr, 1},
                 {"m_eLevelProgressState", "Entity", nullptr, "control=entityref|caption=Level progress state", 1},
                 {"m_nTimeToCompleteGame", "number", nullptr, turbo.c_str(), 1},
                 {"m_iNumEnemiesToKill", "integer", nullptr, kill.c_str(), 1},
                 {"m_nWithinTime", "number", nullptr, within.c_str(), 1},
                 {"m_iNumKnockedDownByThrow", "integer", nullptr, thrown.c_str(), 1},
                 {"m_iNumCounterAttacks", "integer", nullptr, counter.c_str(), 1},
                 {"m_iNumFinishingMoves", "integer", nullptr, finish.c_str(), 1},
                 {"m_iNumDodgesOrBlocks", "integer", nullptr, dodge.c_str(), 1},
                 {"_tNoDamageTaken", "truth", nullptr, nullptr, 1},
                 {"_nKillTimestampList", "list(number)", nullptr, nullptr, 1},
                 {"_tDebug", "truth", nullptr,
                  "control=button|name=Unlock|msg=commmand_debug_unlock|caption=Unlock achievement|category=Debug", 1},
                 {"_iDebugAchievement", "integer", "8",
                  "control=autodropdown|items=ACHIEVEMENTS|caption=Unlock achievement|category=Debug", 1},
                 {"_nAchievementTimer", "number", "0.000000", nullptr, 1},
                 {"_iLastSceneCompleted", "integer", "0", nullptr, 1}}, {
              {"_root", EXPECT_ROOT, 3, {"iengineid:integer", "iengineid:integer", "ntimestamp:number", "nearliesttimestamp:number", "achievement:integer", "igamemode:integer", "ebrannock:Entity", "tfoundallpickups:truth", "i:integer", "ekorvane:Entity", "tfoundallpickups:truth", "i:integer", "i:integer"}, -1, 0, 74},  // 0
              {"command_get_achievement_timer:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x437a241cu, 74},  // 1
              {"command_set_achievement_earned(integer)", EXPECT_HANDLER, 3, {"achievement:integer"}, 0, 0x6eed1060u, 74},  // 2
              {"command_is_achievement_earned(integer):truth", EXPECT_HANDLER, 3, {"achievement:integer", "<return>:truth"}, 0, 0x13a9d763u, 74},  // 3
              {"command_show_achievement_ui:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x98802ed7u, 74},  // 4
              {"command_signed_in_player_received_damage", EXPECT_HANDLER, 3, {}, 0, 0x072cbbdbu, 74},  // 5
              {"command_enemy_killed_by_signed_in_player", EXPECT_HANDLER, 3, {}, 0, 0x68590e65u, 74},  // 6
              {"command_finishing_move_by_signed_in_player", EXPECT_HANDLER, 3, {}, 0, 0x33551b80u, 74},  // 7
              {"command_counter_attack_by_signed_in_player", EXPECT_HANDLER, 3, {}, 0, 0x11b982aeu, 74},  // 8
              {"command_dodge_or_block_by_signed_in_player", EXPECT_HANDLER, 3, {}, 0, 0xb502b9ecu, 74},  // 9
              {"command_signed_in_player_has_knocked_over_an_enemy_by_throwing", EXPECT_HANDLER, 3, {}, 0, 0x73e84a0bu, 74},  // 10
              {"command_game_completed", EXPECT_HANDLER, 3, {}, 0, 0x69247f0au, 74},  // 11
              {"command_level_completed", EXPECT_HANDLER, 3, {}, 0, 0xac6937f9u, 74},  // 12
              {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0xeee497d4u, 74},  // 13
              {"command_ability_unlocked", EXPECT_HANDLER, 3, {}, 0, 0x2055ac2cu, 74},  // 14
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 74},  // 15
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 74},  // 16
              {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0x196ec739u, 74},  // 17
              {"commmand_debug_unlock", EXPECT_HANDLER, 3, {}, 0, 0xc6734a2fu, 74},  // 18
              {"StateActive", EXPECT_STATE, 1, {"_idebugearnedachievement:integer", "echaracterroot:Entity", "igamemode:integer"}, -1, 0, 74},  // 19
              {"GetEngineID", EXPECT_FUNCTION, 1, {"achievement:integer", "<return>:integer"}, -1, 0, 74},  // 20
          }};
}

// Runs the seven comparisons in one started kit. They only read what is registered, so their order
// does not matter and a new module needs just its table and one more line here.
TEST(PlatformRegistrationTest, TypesPropertiesAndEnumerationsAsTheTablesSay) {
  GameModuleKit kit;
  // An ASSERT and not an EXPECT: without a started kit each comparison below would fail for the
  // same reason and hide the real one.
  ASSERT_TRUE(kit.Start());
  // The expected answer of each check. Comparing with an empty list, instead of testing for
  // emptiness, makes the test framework print the texts that were returned, so a failure shows
  // what differs.
  const std::vector<std::string> none;
  EXPECT_EQ(none,
            CheckRegisteredModule(92));
  // Enumeration values are checked by name and number together, because they are not part of a
  // module's table. Swapping two entries, say SAVING as 2 and LOADING as 1, would leave table 92
  // intact and be noticed only here.
  EXPECT_EQ(none, CheckEnumValues({{"OPERATION", "OPERATION___INACTIVE", 0},
                                   {"OPERATION", "OPERATION___SAVING", 1},
                                   {"OPERATION", "OPERATION___LOADING", 2},
                                   {"OPERATION", "OPERATION___DELETING", 3}}));
  // The remaining modules use EXPECT too, so a mismatch in one does not stop the others from being
  // compared in the same run.
  EXPECT_EQ(none, CheckRegisteredModule(84));
  EXPECT_EQ(none, CheckRegisteredModule(86));
  EXPECT_EQ(none, CheckRegisteredModule(73));
  EXPECT_EQ(none, CheckRegisteredModule(281));
  EXPECT_EQ(none,
            CheckRegisteredModule(93));
  EXPECT_EQ(none,
            CheckRegisteredModule(74));
}

}  // namespace platformregistrationtest
