// The registrations of GameStateLib (17) with its six enumerations,
// SettingsState (85) and GameStateCtrl's properties (90).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/libraries/scriptresource.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

REGISTRATION_TABLE(17) {
  return {{"GameStateLib", 17, "Node", nullptr, true, false}, {{"m_iSaveTypeCount", "integer", "2", nullptr, 3},
                                     {"m_eGameStateCtrl", "Entity", nullptr, nullptr, 3},
                                     {"m_ePlatformCtrl", "Entity", nullptr, nullptr, 3},
                                     {"m_eSaveDeviceCtrl", "Entity", nullptr, nullptr, 3},
                                     {"m_eSignedInUserChangeCtrl", "Entity", nullptr, nullptr, 3},
                                     {"m_tReservedTruth", "truth", "true", nullptr, 3},
                                     {"m_iReservedSize", "integer", "1024", nullptr, 3}}, {{"_root", EXPECT_ROOT, 3, {}}}};
}

REGISTRATION_TABLE(85) {
  return {{"SettingsState", 85, "Node", nullptr, false, false}, {{"_tDebugPrint", "truth", nullptr,
                                "control=button|name=Print Settings|msg=commmand_debug_print|caption=-|category=Debug", 3},
                               {"m_nScreenBrightness", "number", "0.500000", nullptr, 1},
                               {"m_nContrast", "number", "0.500000", nullptr, 1},
                               {"m_nGamma", "number", "0.500000", nullptr, 1},
                               {"m_nSaturation", "number", "0.500000", nullptr, 1},
                               {"m_iSpeakerType", "integer", "1", nullptr, 1},
                               {"m_nMasterVolume", "number", "1.000000", nullptr, 1},
                               {"m_nSoundEffectsVolume", "number", "1.000000", nullptr, 1},
                               {"m_nVoiceoverVolume", "number", "1.000000", nullptr, 1},
                               {"m_nMusicVolume", "number", "1.000000", nullptr, 1},
                               {"m_tSubtitles", "truth", "false", nullptr, 1},
                               {"m_tkeyboardonly", "truth", "false", nullptr, 1},
                               {"m_iMouseSensitivity", "integer", "5", nullptr, 1},
                               {"m_nModifiedSensitivity", "number", "0.000000", nullptr, 1},
                               {"m_iKeyboardCameraSensitivity", "integer", "5", nullptr, 1},
                               {"m_nModifiedKeyboardCameraSensitivity", "number", "0.000000", nullptr, 1},
                               {"m_sPlayer1ControlProductName", "string", "", nullptr, 1},
                               {"m_sPlayer2ControlProductName", "string", "", nullptr, 1},
                               {"m_iInputMapsList", "list(list(list(list(integer))))", nullptr, nullptr, 1},
                               {"m_iSettingsModified", "integer", nullptr, nullptr, 1},
                               {"m_iHorizontalCamListList", "list(list(integer))", nullptr, nullptr, 1},
                               {"m_iVerticalCamListList", "list(list(integer))", nullptr, nullptr, 1}}, {{"_root", EXPECT_ROOT, 3, {"i:integer"}},
                               {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
                               {"command_set_default_settings", EXPECT_HANDLER, 3, {}, 0},
                               {"commmand_debug_print", EXPECT_HANDLER, 3, {}, 0},
                               {"command_validate_loaded_data", EXPECT_HANDLER, 3, {"<return>:truth"}, 0}}};
}

REGISTRATION_TABLE(90) {
  return {{"GameStateCtrl", 90, "Node", nullptr, false, false}, {{"_ePlatformCtrl", "Entity", nullptr, "control=entityref|caption=Platform Ctrl|category=PlatformCtrl", 1},
                 {"_ePlatformStartupCtrl", "Entity", nullptr,
                  "control=entityref|caption=PlatformStartup Ctrl|category=PlatformCtrl", 1},
                 {"_eLevelProgressState", "Entity", nullptr,
                  "control=entityref|caption=Level progress state|category=Game states", 1},
                 {"_eSettingsState", "Entity", nullptr, "control=entityref|caption=Settings state|category=Game states", 1},
                 {"_tIsDirtyList", "list(truth)", nullptr, nullptr, 1},
                 {"_eEventListenerList", "list(Entity)", nullptr, nullptr, 1},
                 {"_eCheckpointList", "list(Entity)", nullptr, nullptr, 1},
                 {"_iCheckpointIdList", "list(integer)", nullptr, nullptr, 1},
                 {"_iCurrentStreamblockId", "integer", nullptr, nullptr, 1},
                 {"_iLastSessionCheckpointId", "integer", nullptr, nullptr, 1},
                 {"_nSaveLoadTimer", "number", nullptr, nullptr, 1},
                 {"_iLastUnlockedAbilityPlayable0", "integer", "-1", nullptr, 3},
                 {"_iLastUnlockedAbilityPlayable1", "integer", "-1", nullptr, 3},
                 {"_nPlayClock", "number", "9999.000000", nullptr, 3},
                 {"_iDebugAbilityPlayable", "integer", nullptr,
                  "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Player", 3},
                 {"_idebugabilityunlock", "integer", nullptr, "control=autodropdown|items=ABILITIES_BRN|caption=Ability", 3},
                 {"_bDebugAbilityUnlock", "truth", nullptr,
                  "control=button|category=Debug|name=Ability unlock|msg=button_ability_unlock|caption= ", 3},
                 {"_bDebugAbilityReset", "truth", nullptr,
                  "control=button|category=Debug|name=Ability reset|msg=button_ability_reset|caption= ", 3}}, {}};
}

TEST(GameStateRegistrationTest, TypesPropertiesAndEnumerationsAsTheTablesSay) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  const std::vector<std::string> none;
  EXPECT_EQ(none, CheckRegisteredModule(17));
  std::vector<ExpectedEnumValue> enums = {
      {"SAVETYPE", "SAVETYPE___SETTINGS", 0},
      {"SAVETYPE", "SAVETYPE___LEVELPROGRESS", 1},
      {"SETTINGS_SPEAKER_TYPES", "SETTINGS_SPEAKER_TYPES___MONO", 0},
      {"SETTINGS_SPEAKER_TYPES", "SETTINGS_SPEAKER_TYPES___STEREO", 1},
      {"SETTINGS_SPEAKER_TYPES", "SETTINGS_SPEAKER_TYPES___SURROUND_SOUND", 2},
      {"CONTROL_SETUP_TYPES", "CONTROL_SETUP_TYPES___SETUP_A", 0},
      {"CONTROL_SETUP_TYPES", "CONTROL_SETUP_TYPES___SETUP_B", 1},
      {"CONTROL_SETUP_TYPES", "CONTROL_SETUP_TYPES___CUSTOM", 2},
      {"CAMERA_MOVEMENTS", "CAMERA_MOVEMENTS___NORMAL", 0},
      {"CAMERA_MOVEMENTS", "CAMERA_MOVEMENTS___INVERTED", 1},
      {"KEYBOARD_PARAMETERS", "KEYBOARD_PARAMETERS___KEYBOARD_AND_MOUSE", 0},
      {"KEYBOARD_PARAMETERS", "KEYBOARD_PARAMETERS___KEYBOARD_ONLY", 1},
  };
  static const char* const kSliders[] = {"SLIDER_VALUES___0", "SLIDER_VALUES___1", "SLIDER_VALUES___2", "SLIDER_VALUES___3",
                                         "SLIDER_VALUES___4", "SLIDER_VALUES___5", "SLIDER_VALUES___6", "SLIDER_VALUES___7",
                                         "SLIDER_VALUES___8", "SLIDER_VALUES___9", "SLIDER_VALUES___10"};
  for (int v = 0; v <= 10; ++v) enums.push_back({"SLIDER_VALUES", kSliders[v], v});
  EXPECT_EQ(none, CheckEnumValues(enums));
  EXPECT_EQ(none,
            CheckRegisteredModule(85));
  EXPECT_EQ(none,
            CheckRegisteredModule(90));
}

}  // namespace
