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

REGISTRATION_TABLE(92) {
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
                  "control=button|name=Console UI off|msg=ConsoleUIOff|caption=Console UI off", 1}}, {}};
}

REGISTRATION_TABLE(84) {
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
  return {{"SignedInUserChangeX360Ctrl", 86, "Node", nullptr, false, false}, {}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 86},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 86},  // 1
              {"command_signedin_user_changed", EXPECT_HANDLER, 3, {}, 0, 0x62380703u, 86},  // 2
              {"WarningState_UserChanged", EXPECT_STATE, 1, {"tiswarningdialogopen:truth"}, -1, 0, 86},  // 3
              {"command_warning_closed(integer,truth)", EXPECT_HANDLER, 3, {"iWarningId:integer", "tAccept:truth"}, 3, 0xc980288au, 86},  // 4
          }};
}

REGISTRATION_TABLE(73) {
  return {{"PlatformSpecific", 73, "Node", nullptr, false, false}, {{"m_iplatform", "integer", "-1",
                        "control=dropdown|items=ALL_PLATFORMS:-1,EDITOR_ONLY:0,PC_ONLY:1,X360_ONLY:2,PS3_ONLY:3|caption="
                        "Platform specific?",
                        3}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 73},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 73},  // 1
          }};
}

REGISTRATION_TABLE(281) {
  return {{"SaveFragment", 281, "FragmentNode", nullptr, false, false}, {{"tSave", "truth", nullptr, "control=button|name=Save|msg=command_save_fragment|caption= ", 3}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 281},  // 0
              {"command_save_fragment", EXPECT_HANDLER, 3, {}, 0, 0x71108b6eu, 281},  // 1
          }};
}

REGISTRATION_TABLE(93) {
  return {{"PlatformStartupCtrl", 93, "Node", nullptr, false, false}, {{"_eplatformctrl", "Entity", nullptr, "control=entityref|caption=Platform Ctrl|category=PlatformCtrl", 1},
                               {"_eloadingtextbox", "Entity", nullptr, "control=entityref|caption=Loading textbox", 1},
                               {"_ecaller", "Entity", nullptr, nullptr, 1}}, {}};
}

REGISTRATION_TABLE(74) {
  static const char* const kReq = "|category=Requirements of Achievements";
  static const std::string turbo = std::string("control=string|caption=Time to complete game|subcategory=Turbo") + kReq;
  static const std::string kill = std::string("control=string|caption=Num enemies to kill|subcategory=Vigilante") + kReq;
  static const std::string within = std::string("control=string|caption=Within time [seconds]|subcategory=Vigilante") + kReq;
  static const std::string thrown = std::string("control=string|caption=Knocked down by throw|subcategory=StrongArm") + kReq;
  static const std::string counter = std::string("control=string|caption=Num counter attacks|subcategory=Retaliator") + kReq;
  static const std::string finish = std::string("control=string|caption=Num finishing moves|subcategory=Exterminator") + kReq;
  static const std::string dodge = std::string("control=string|caption=Num dodges or blocks|subcategory=Shield") + kReq;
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
                 {"_iLastSceneCompleted", "integer", "0", nullptr, 1}}, {}};
}

TEST(PlatformRegistrationTest, TypesPropertiesAndEnumerationsAsTheTablesSay) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  const std::vector<std::string> none;
  EXPECT_EQ(none,
            CheckRegisteredModule(92));
  EXPECT_EQ(none, CheckEnumValues({{"OPERATION", "OPERATION___INACTIVE", 0},
                                   {"OPERATION", "OPERATION___SAVING", 1},
                                   {"OPERATION", "OPERATION___LOADING", 2},
                                   {"OPERATION", "OPERATION___DELETING", 3}}));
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
