#pragma once
// SettingsState: the user settings (picture, sound, subtitles, camera
// inversion, keyboard-only play, sensitivities, controller product names and
// the custom input maps). GameStateCtrl changes them; the settings save type
// stores the properties in declaration order.
#include "game/gamemodules.h"

struct SettingsState : ScriptModule<SettingsState> {};

// [save device][player][logical button][binding]
typedef ScriptList<ScriptList<ScriptList<ScriptList<int32_t>>>> SettingsInputMaps;
// [save device][player]
typedef ScriptList<ScriptList<int32_t>> SettingsCameraLists;

namespace settingsstate {

// The 22 properties in declaration order.
extern const SettingsState::Property<bool> kDebugPrint;                            // 0 editor button
extern const SettingsState::Property<float> kScreenBrightness;                     // 1 "0.500000"
extern const SettingsState::Property<float> kContrast;                             // 2 "0.500000"
extern const SettingsState::Property<float> kGamma;                                // 3 "0.500000"
extern const SettingsState::Property<float> kSaturation;                           // 4 "0.500000"
extern const SettingsState::Property<int32_t> kSpeakerType;                        // 5 "1"
extern const SettingsState::Property<float> kMasterVolume;                         // 6 "1.000000"
extern const SettingsState::Property<float> kSoundEffectsVolume;                   // 7 "1.000000"
extern const SettingsState::Property<float> kVoiceoverVolume;                      // 8 "1.000000"
extern const SettingsState::Property<float> kMusicVolume;                          // 9 "1.000000"
extern const SettingsState::Property<bool> kSubtitles;                             // 10 "false"
extern const SettingsState::Property<bool> kKeyboardOnly;                          // 11 "false"
extern const SettingsState::Property<int32_t> kMouseSensitivity;                   // 12 "5", 1 to 10
extern const SettingsState::Property<float> kModifiedSensitivity;                  // 13 converted by the input control
extern const SettingsState::Property<int32_t> kKeyboardCameraSensitivity;          // 14 "5", 1 to 10
extern const SettingsState::Property<float> kModifiedKeyboardCameraSensitivity;    // 15 converted
extern const SettingsState::Property<ScriptText> kPlayer1ControlProductName;       // 16 ""
extern const SettingsState::Property<ScriptText> kPlayer2ControlProductName;       // 17 ""
extern const SettingsState::Property<SettingsInputMaps> kInputMapsList;            // 18
extern const SettingsState::Property<int32_t> kSettingsModified;                   // 19 non-zero: changed since the save
extern const SettingsState::Property<SettingsCameraLists> kHorizontalCamListList;  // 20
extern const SettingsState::Property<SettingsCameraLists> kVerticalCamListList;    // 21

constexpr ScriptMessage<void()> kSetDefaultSettings{"command_set_default_settings"};
constexpr ScriptMessage<void()> kDebugPrintMessage{"commmand_debug_print"};
// Asked of a save slot's state node after a load was deserialised into it:
// false when the loaded lists do not have the shape this platform needs; the
// node has then been put back to its initial layout and defaults.
constexpr ScriptMessage<bool()> kValidateLoadedData{"command_validate_loaded_data:truth"};

// The shape of a custom button table: 41 logical buttons of at least two
// bindings (primary and secondary), or no table at all.
const int32_t kInputMapButtons = 41;
const int32_t kInputMapMinBindings = 2;
const int32_t kPlayers = 2;

}  // namespace settingsstate
