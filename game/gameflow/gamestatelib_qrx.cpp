// GameStateLib (library): the game state control and the platform
// controllers every script reaches, and the save and settings enumerations.
#include "game/gameflow/gamestatectrl_qrx.h"

namespace gamestatelib {

// The header's extern declarations give these const objects external linkage; without that include
// each would stay private to this file and other users would fail to link. The default is written
// as text and must match the number of SAVETYPE rows registered below: "2" covers values 0 and 1,
// so a third save type needs "3" here.
const GameStateLib::Property<int32_t> kSaveTypeCount{"m_iSaveTypeCount:integer", "2", nullptr, 3};
// No default is given for the four entity properties, so code that reads one through
// GameStateCtrlEntity or a similar lookup must expect null until its controller has registered.
const GameStateLib::Property<EntityRef> kGameStateCtrl{"m_eGameStateCtrl:entity", nullptr, nullptr, 3};
const GameStateLib::Property<EntityRef> kPlatformCtrl{"m_ePlatformCtrl:entity", nullptr, nullptr, 3};
const GameStateLib::Property<EntityRef> kSaveDeviceCtrl{"m_eSaveDeviceCtrl:entity", nullptr, nullptr, 3};
const GameStateLib::Property<EntityRef> kSignedInUserChangeCtrl{"m_eSignedInUserChangeCtrl:entity", nullptr, nullptr, 3};
const GameStateLib::Property<bool> kReservedTruth{"m_tReservedTruth:truth", "true", nullptr, 3};
const GameStateLib::Property<int32_t> kReservedSize{"m_iReservedSize:integer", "1024", nullptr, 3};

}  // namespace gamestatelib

Script* RegisterGameStateLibScript(int moduleIndex) {
  // The rows repeat by hand the constants in the header, and nothing ties the two together, so
  // change both at once: kSpeakerSurroundSound and its row are both 2, and kSliderMax is 10
  // because SLIDER_VALUES runs from 0 to 10, eleven rows in all.
  return RegisterScriptModule<GameStateLib>(
      ScriptModuleHeader("GameStateLib", moduleIndex).Base("Node").Library(), {RootBlock<SharedRoot<GameStateLib>>()},
      {
          {"SAVETYPE", "SAVETYPE___SETTINGS", 0},
          {"SAVETYPE", "SAVETYPE___LEVELPROGRESS", 1},
          {"SETTINGS_SPEAKER_TYPES", "SETTINGS_SPEAKER_TYPES___MONO", 0},
          {"SETTINGS_SPEAKER_TYPES", "SETTINGS_SPEAKER_TYPES___STEREO", 1},
          {"SETTINGS_SPEAKER_TYPES", "SETTINGS_SPEAKER_TYPES___SURROUND_SOUND", 2},
          {"SLIDER_VALUES", "SLIDER_VALUES___0", 0},
          {"SLIDER_VALUES", "SLIDER_VALUES___1", 1},
          {"SLIDER_VALUES", "SLIDER_VALUES___2", 2},
          {"SLIDER_VALUES", "SLIDER_VALUES___3", 3},
          {"SLIDER_VALUES", "SLIDER_VALUES___4", 4},
          {"SLIDER_VALUES", "SLIDER_VALUES___5", 5},
          {"SLIDER_VALUES", "SLIDER_VALUES___6", 6},
          {"SLIDER_VALUES", "SLIDER_VALUES___7", 7},
          {"SLIDER_VALUES", "SLIDER_VALUES___8", 8},
          {"SLIDER_VALUES", "SLIDER_VALUES___9", 9},
          {"SLIDER_VALUES", "SLIDER_VALUES___10", 10},
          {"CONTROL_SETUP_TYPES", "CONTROL_SETUP_TYPES___SETUP_A", 0},
          {"CONTROL_SETUP_TYPES", "CONTROL_SETUP_TYPES___SETUP_B", 1},
          {"CONTROL_SETUP_TYPES", "CONTROL_SETUP_TYPES___CUSTOM", 2},
          {"CAMERA_MOVEMENTS", "CAMERA_MOVEMENTS___NORMAL", 0},
          {"CAMERA_MOVEMENTS", "CAMERA_MOVEMENTS___INVERTED", 1},
          {"KEYBOARD_PARAMETERS", "KEYBOARD_PARAMETERS___KEYBOARD_AND_MOUSE", 0},
          {"KEYBOARD_PARAMETERS", "KEYBOARD_PARAMETERS___KEYBOARD_ONLY", 1},
      });
}
