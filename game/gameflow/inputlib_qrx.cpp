// InputLib (library): the input control's handle, the input constants and
// enumerations, and the classification of meta devices, save devices and
// controller product names.
#include "game/gameflow/inputlib_qrx.h"

#include "game/gameflow/inputctrl_qrx.h"

namespace inputlib {

// Can be empty, so code here tests it before reading the control's properties through it.
const InputLib::Property<EntityRef> kInputCtrl{"_eInputCtrl:entity", nullptr, nullptr, 3};
const InputLib::Property<EntityRef> kDefaultInputMapState{"_eDefaultInputMapState:entity", nullptr, nullptr, 3};
const InputLib::Property<int32_t> kMaxGamepads{"_iMaxGamepads:integer", "4", nullptr, 3};
// Compared as a whole name in ProductNameToSaveDevice, while the pad names there are searched for
// as substrings.
const InputLib::Property<ScriptText> kKeyboardMouseProductName{"_sKeyboardMouseProductName:string", "KEYBOARD_MOUSE",
                                                               nullptr, 3};
const InputLib::Property<int32_t> kNumGamepadButtons{"_iNumGamepadButtons:integer", "16", nullptr, 3};
// Negative, so it cannot be mistaken for a gamepad index.
const InputLib::Property<int32_t> kKeyboardMouseControllerId{"_iKeyboardMouseControllerId:integer", "-10", nullptr, 3};
// Counts the SAVE_DEVICES values 0 to 5 registered below, without the invalid -1; adding a save
// device means raising this too.
const InputLib::Property<int32_t> kNumSaveDevices{"_iNumSaveDevices:integer", "6", nullptr, 3};
const InputLib::Property<int32_t> kNumPlayers{"_iNumPlayers:integer", "2", nullptr, 3};
// -2 means not computed yet, which differs from -1, the computed answer that there is no such pad.
const InputLib::Property<int32_t> kFirstX360GamepadIndex{"_iFirstX360GamepadIndex:integer", "-2", nullptr, 3};

namespace {
// A case-sensitive substring test, so text before or after the part does not matter but its
// capitals do.
bool Contains(const ScriptText& text, const char* part) { return std::strstr(text.CStr(), part) != nullptr; }
const char kX360Name[] = "XBOX 360";
}  // namespace

// The first matching test decides. A name that matches none is classed as a generic PC gamepad,
// not as invalid.
void InputLibFunctions::ProductNameToSaveDevice(ScriptReply<int32_t> device, ScriptText sProductName) {
  int32_t platform = kPlatformPC;
  HANDLER_CALL_FOR(platform, kGetPlatformIdBuiltin);
  // On a console the name is not looked at: whatever it says, the answer is the shared X360_PS3
  // device.
  if (IsConsole(platform) || Contains(sProductName, kX360Name)) {
    device = kSaveDeviceX360PS3;
  } else if (sProductName == Property(kKeyboardMouseProductName).Get().CStr()) {
    device = kSaveDeviceKeyboardMouse;
  } else if (Contains(sProductName, "Logitech RumblePad 2")) {
    device = kSaveDeviceRumblePad2;
  } else if (Contains(sProductName, "SmartJoy PLUS Adaptor")) {
    device = kSaveDeviceSmartJoy;
  } else if (Contains(sProductName, "TigerGame PS/PS2 Game Controller Adapter")) {
    device = kSaveDeviceTigerGame;
  } else {
    device = kSaveDeviceGenericPCGamepad;
  }
}

// Slot 0 for GAMEPAD_0 (0) and PC (2), 1 for GAMEPAD_1 (1), else -1.
void InputLibFunctions::GetSavePlayerNumber(ScriptReply<int32_t> slot, int32_t meta) {
  // Two meta devices share slot 0, so a slot cannot be turned back into a meta device.
  slot = meta == 0 || meta == 2 ? 0 : meta == 1 ? 1 : -1;
}

// KEYBOARD_MOUSE (1) for PC; a gamepad: the save device of the input
// control's first player on it (none without an input control).
void InputLibFunctions::MetaDeviceToSaveDevice(ScriptReply<int32_t> device, int32_t meta) {
  device = meta == 2 ? 1 : -1;
  // Negative values must leave before the search: kPlayerMetaDevice holds -1 for a player without
  // a device, so searching for -1 would match that player and return their save device.
  if (meta < 0 || meta == 2 || !Property(kInputCtrl)) return;
  const auto players = PropertyOf(Property(kInputCtrl), inputctrl::kPlayerMetaDevice);
  // The lowest player index wins if two players share the device; if nobody is on it, the -1 set
  // above stands.
  for (int32_t i = 0; i < players.Size(); ++i) {
    if (players[i] == meta) {
      device = PropertyOf(Property(kInputCtrl), inputctrl::kGamepadSaveDevice)[i];
      return;
    }
  }
}

void InputLibFunctions::IsKeyboardMouseDevice(ScriptReply<bool> keyboard, int32_t iMetaDevice) {
  keyboard = iMetaDevice == kMetaDevicePC;
}

void InputLibFunctions::GetPlayerNumberGamePadDevice(ScriptReply<int32_t> player, int32_t iMetaDevice) {
  // Unlike GetSavePlayerNumber, the PC gives -1 here, because only gamepads count.
  player = iMetaDevice == kMetaDeviceGamepad0 ? 0 : iMetaDevice == kMetaDeviceGamepad1 ? 1 : -1;
}

// The lowest index of the run of present X360 pads at the end of the list
// (the platform lists the XInput pads last), computed once per run.
void InputLibFunctions::GetIndexOfFirstX360GamePad(ScriptReply<int32_t> index,
                                                   ScriptList<GameControllerInfo> gameControllerList) {
  // Once a result is stored, the list passed in is ignored, so pads that come or go later do not
  // change the answer.
  if (Property(kFirstX360GamepadIndex) != -2) {
    index = Property(kFirstX360GamepadIndex).Get();
    return;
  }
  int32_t ilastvalidx360index = -1;
  // Walks backwards and stops at the first name that is not an X360 pad; an absent X360 pad is
  // skipped without ending the run. For generic, X360 present, X360 absent, X360 present, it
  // records 3, passes over 2, records 1 and stops at 0, so the answer is 1.
  for (int32_t i = gameControllerList.Size() - 1; i >= 0; --i) {
    if (!Contains(gameControllerList[i]->productName(), kX360Name)) break;
    if (gameControllerList[i]->present()) ilastvalidx360index = i;
  }
  // Stored even when it is -1, so a run without X360 pads is not searched again.
  Property(kFirstX360GamepadIndex) = ilastvalidx360index;
  index = ilastvalidx360index;
}

// Name and type pairs handed to the registration below; the C++ loops keep their own variables and
// do not read these.
const ScriptLocalDecl kMetaDeviceLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kFirstX360Locals[] = {{"i", "integer"}, {"ilastvalidx360index", "integer"}};

}  // namespace inputlib

Script* RegisterInputLibScript(int moduleIndex) {
  using namespace inputlib;
  // The enumeration values repeat numbers the functions above write as literals, such as 0, 1 and
  // 2 in GetSavePlayerNumber and 1 for the keyboard in MetaDeviceToSaveDevice, so they have to
  // change together.
  return RegisterScriptModule<InputLib>(
      ScriptModuleHeader("InputLib", moduleIndex).Base("Node").Library(),
      {
          RootBlock<SharedRoot<InputLib>>(),
          Function(kProductNameToSaveDevice),
          Function(kGetSavePlayerNumber),
          Function(kMetaDeviceToSaveDevice, kMetaDeviceLocals),
          Function(kIsKeyboardMouseDevice),
          Function(kGetPlayerNumberGamePadDevice),
          Function(kGetIndexOfFirstX360GamePad, kFirstX360Locals),
      },
      {
          {"META_INPUT_DEVICES", "META_INPUT_DEVICE_NONE", -1},
          {"META_INPUT_DEVICES", "META_INPUT_DEVICE_GAMEPAD_0", 0},
          {"META_INPUT_DEVICES", "META_INPUT_DEVICE_GAMEPAD_1", 1},
          {"META_INPUT_DEVICES", "META_INPUT_DEVICE_PC", 2},
          {"SAVE_DEVICES", "SAVE_DEVICES___INVALID", -1},
          {"SAVE_DEVICES", "SAVE_DEVICES___X360_PS3", 0},
          {"SAVE_DEVICES", "SAVE_DEVICES___KEYBOARD_MOUSE", 1},
          {"SAVE_DEVICES", "SAVE_DEVICES___GENERIC_PC_GAMEPAD", 2},
          {"SAVE_DEVICES", "SAVE_DEVICES___LOGITECH_RUMBLEPAD_2", 3},
          {"SAVE_DEVICES", "SAVE_DEVICES___SMARTJOY_PLUS_ADAPTOR", 4},
          {"SAVE_DEVICES", "SAVE_DEVICES___TIGERGAME_PS_PS2_GAME_CONTROLLER_ADAPTER", 5},
          {"BUTTON_INPUT", "BUTTON_INPUT___PRIMARY", 0},
          {"BUTTON_INPUT", "BUTTON_INPUT___SECONDARY", 1},
          {"PLAYER", "PLAYER___1", 0},
          {"PLAYER", "PLAYER___2", 1},
      });
}
