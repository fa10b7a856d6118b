#pragma once
// InputLib: the input code's library. It holds the input control every
// script reaches (_eInputCtrl, cell 0), the input constants and the small
// functions that classify meta devices, save devices and controller product
// names. Other modules call its functions through these references, with the
// InputLib entity as self.
#include "game/gamemodules.h"

struct InputLib : ScriptModule<InputLib> {};

namespace inputlib {

// The nine properties in declaration order, all exposed.
extern const InputLib::Property<EntityRef> kInputCtrl;                // 0 set by InputCtrl.initialize_local
extern const InputLib::Property<EntityRef> kDefaultInputMapState;     // 1 set by the settings state
extern const InputLib::Property<int32_t> kMaxGamepads;                // 2 "4"
extern const InputLib::Property<ScriptText> kKeyboardMouseProductName;  // 3 "KEYBOARD_MOUSE"
extern const InputLib::Property<int32_t> kNumGamepadButtons;          // 4 "16"
extern const InputLib::Property<int32_t> kKeyboardMouseControllerId;  // 5 "-10"
extern const InputLib::Property<int32_t> kNumSaveDevices;             // 6 "6"
extern const InputLib::Property<int32_t> kNumPlayers;                 // 7 "2"
extern const InputLib::Property<int32_t> kFirstX360GamepadIndex;      // 8 "-2": not computed yet

struct InputLibFunctions : InputLib::Functions<InputLibFunctions> {
  void ProductNameToSaveDevice(ScriptReply<int32_t> device, ScriptText sProductName);
  void GetSavePlayerNumber(ScriptReply<int32_t> slot, int32_t iMetaDevice);
  void MetaDeviceToSaveDevice(ScriptReply<int32_t> device, int32_t iMetaDevice);
  void IsKeyboardMouseDevice(ScriptReply<bool> keyboard, int32_t iMetaDevice);
  void GetPlayerNumberGamePadDevice(ScriptReply<int32_t> player, int32_t iMetaDevice);
  void GetIndexOfFirstX360GamePad(ScriptReply<int32_t> index, ScriptList<GameControllerInfo> gameControllerList);
};
constexpr ScriptFunctionRef<&InputLibFunctions::ProductNameToSaveDevice> kProductNameToSaveDevice{
    "ProductNameToSaveDevice(sProductName:string):integer"};
constexpr ScriptFunctionRef<&InputLibFunctions::GetSavePlayerNumber> kGetSavePlayerNumber{
    "GetSavePlayerNumber(iMetaDevice:integer):integer"};
constexpr ScriptFunctionRef<&InputLibFunctions::MetaDeviceToSaveDevice> kMetaDeviceToSaveDevice{
    "MetaDeviceToSaveDevice(iMetaDevice:integer):integer"};
constexpr ScriptFunctionRef<&InputLibFunctions::IsKeyboardMouseDevice> kIsKeyboardMouseDevice{
    "IsKeyboardMouseDevice(iMetaDevice:integer):truth"};
constexpr ScriptFunctionRef<&InputLibFunctions::GetPlayerNumberGamePadDevice> kGetPlayerNumberGamePadDevice{
    "GetPlayerNumberGamePadDevice(iMetaDevice:integer):integer"};
constexpr ScriptFunctionRef<&InputLibFunctions::GetIndexOfFirstX360GamePad> kGetIndexOfFirstX360GamePad{
    "GetIndexOfFirstX360GamePad(gameControllerList:list(GameControllerInfo)):integer"};

// META_INPUT_DEVICES.
const int32_t kMetaDeviceNone = -1;
const int32_t kMetaDeviceGamepad0 = 0;
const int32_t kMetaDeviceGamepad1 = 1;
const int32_t kMetaDevicePC = 2;
// SAVE_DEVICES.
const int32_t kSaveDeviceInvalid = -1;
const int32_t kSaveDeviceX360PS3 = 0;
const int32_t kSaveDeviceKeyboardMouse = 1;
const int32_t kSaveDeviceGenericPCGamepad = 2;
const int32_t kSaveDeviceRumblePad2 = 3;
const int32_t kSaveDeviceSmartJoy = 4;
const int32_t kSaveDeviceTigerGame = 5;
// BUTTON_INPUT.
const int32_t kButtonInputPrimary = 0;
const int32_t kButtonInputSecondary = 1;
// The platform kinds getplatformid answers.
const int32_t kPlatformEditor = 0;
const int32_t kPlatformPC = 1;
const int32_t kPlatformX360 = 2;
const int32_t kPlatformPS3 = 3;
inline bool IsConsole(int32_t platform) { return platform == kPlatformX360 || platform == kPlatformPS3; }
inline bool IsPCOrEditor(int32_t platform) { return platform == kPlatformPC || platform == kPlatformEditor; }

}  // namespace inputlib
