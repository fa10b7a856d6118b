#pragma once
// The worked example of the authoring guide (README.md in
// kernel/script/runtime): the settings state, the settings messages of its
// controlling script and the input library functions they call.
#include "kernel/script/runtime/authoring.h"

namespace settingsexample {

// [save device][player][map][entry]
typedef ScriptList<ScriptList<ScriptList<ScriptList<int32_t>>>> InputMaps;
// [save device][player]
typedef ScriptList<ScriptList<int32_t>> CameraLists;

// SettingsState.
constexpr ScriptMessage<void()> kInitializeLocal{"initialize_local"};
constexpr ScriptMessage<void()> kSetDefaultSettings{"command_set_default_settings"};
constexpr ScriptMessage<void()> kDebugPrintMessage{"commmand_debug_print"};
// The controlling script (and the sound control, for the volume).
constexpr ScriptMessage<void(float)> kSetBrightness{"command_set_brightness(nVal:number)"};
constexpr ScriptMessage<float()> kGetBrightness{"command_get_brightness:number"};
constexpr ScriptMessage<void(float)> kSetContrast{"command_set_contrast(nVal:number)"};
constexpr ScriptMessage<void(float)> kSetMasterVolume{"command_set_master_volume(nVal:number)"};
constexpr ScriptMessage<void(int32_t, int32_t)> kSetHorizontalCam{"command_set_horizontal_cam(iMetaDevice:integer,iVal:integer)"};
constexpr ScriptMessage<int32_t(int32_t)> kGetHorizontalCam{"command_get_horizontal_cam(iMetaDevice:integer):integer"};
constexpr ScriptMessage<void(ScriptText)> kSetPlayer1ProductName{
    "command_set_player_1_control_product_name__PC_ONLY(sProductName:string)"};
constexpr ScriptMessage<ScriptText()> kGetPlayer1ProductName{"command_get_player_1_control_product_name__PC_ONLY:string"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kHasAnyInputMap{
    "command_has_any_input_map(iSaveDevice:integer,iPlayer:integer):truth"};
constexpr ScriptMessage<void(int32_t)> kSetKeyboardOnlyId{"command_set_keyboard_only_id(iId:integer)"};
constexpr ScriptMessage<void(bool)> kSetKeyboardOnly{"command_set_keyboard_only(tVal:truth)"};

// The input control's player tables the library reads by name.
const ScriptNamedProperty<ScriptList<int32_t>> kPlayerMetaDevice{"m_iPlayerMetaDevice:list(integer)"};
const ScriptNamedProperty<ScriptList<int32_t>> kGamepadSaveDevice{"m_iGamepadSaveDevice:list(integer)"};

}  // namespace settingsexample

Script* RegisterInputLibExample(int moduleIndex);
Script* RegisterSettingsStateExample(int moduleIndex);
Script* RegisterSettingsControlExample(int moduleIndex);
