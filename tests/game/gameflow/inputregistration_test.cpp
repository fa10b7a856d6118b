// The registrations of the input modules: InputLib (14), GamePad (88),
// InputMouseMap (94), InputSetMode (95), InputStickMap (96), InputButtonMap
// (99), InputCtrl (100), InputGamepadMap (101), InputKeyboardMap (102) and
// VibrationMotorCtrl (287), with their enumerations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/libraries/scriptresource.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

REGISTRATION_TABLE(14) {
  return {{"InputLib", 14, "Node", nullptr, true, false}, {{"_eInputCtrl", "Entity", nullptr, nullptr, 3},
                                     {"_eDefaultInputMapState", "Entity", nullptr, nullptr, 3},
                                     {"_iMaxGamepads", "integer", "4", nullptr, 3},
                                     {"_sKeyboardMouseProductName", "string", "KEYBOARD_MOUSE", nullptr, 3},
                                     {"_iNumGamepadButtons", "integer", "16", nullptr, 3},
                                     {"_iKeyboardMouseControllerId", "integer", "-10", nullptr, 3},
                                     {"_iNumSaveDevices", "integer", "6", nullptr, 3},
                                     {"_iNumPlayers", "integer", "2", nullptr, 3},
                                     {"_iFirstX360GamepadIndex", "integer", "-2", nullptr, 3}}, {{"_root", EXPECT_ROOT, 3, {}},
                                     {"ProductNameToSaveDevice", EXPECT_FUNCTION, 3, {"sProductName:string", "<return>:integer"}},
                                     {"GetSavePlayerNumber", EXPECT_FUNCTION, 3, {"iMetaDevice:integer", "<return>:integer"}},
                                     {"MetaDeviceToSaveDevice", EXPECT_FUNCTION, 3,
                                      {"iMetaDevice:integer", "i:integer", "<return>:integer"}},
                                     {"IsKeyboardMouseDevice", EXPECT_FUNCTION, 3, {"iMetaDevice:integer", "<return>:truth"}},
                                     {"GetPlayerNumberGamePadDevice", EXPECT_FUNCTION, 3,
                                      {"iMetaDevice:integer", "<return>:integer"}},
                                     {"GetIndexOfFirstX360GamePad", EXPECT_FUNCTION, 3,
                                      {"gameControllerList:list(GameControllerInfo)", "i:integer",
                                       "ilastvalidx360index:integer", "<return>:integer"}}}};
}

REGISTRATION_TABLE(88) { return {{"GamePad", 88, "Node", nullptr, false, false}, {}, {{"_root", EXPECT_ROOT, 3, {}}}}; }

REGISTRATION_TABLE(101) {
  return {{"InputGamepadMap", 101, "Node", nullptr, false, false}, {{"m_sDeviceIdEnumName", "string", "GamepadButton", nullptr, 3},
                                     {"m_sStickEnumName", "string", "GamepadStick", nullptr, 3},
                                     {"m_eButtonMapList", "list(list(integer))", nullptr, nullptr, 3},
                                     {"_eStickMapList", "list(Entity)", nullptr, nullptr, 1}}, {
              {"_root", EXPECT_ROOT, 3, {"ifromid:integer", "ifromid:integer", "ilogicalbutton:integer"}, -1, 0, 101},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 101},  // 1
              {"command_register_button_map(integer,integer,integer)", EXPECT_HANDLER, 3, {"iDeviceButton:integer", "iPriority:integer", "iLogicalButton:integer"}, 0, 0xd03ac60bu, 101},  // 2
              {"command_register_stick_map(integer,entity)", EXPECT_HANDLER, 3, {"iToId:integer", "eMap:Entity"}, 0, 0x438bf2ffu, 101},  // 3
              {"command_get_stick_circle(entity,integer):vector", EXPECT_HANDLER, 3, {"eGamepad:Entity", "iLogicId:integer", "<return>:vector"}, 0, 0x76814f06u, 101},  // 4
              {"command_get_stick_polar(entity,integer):vector", EXPECT_HANDLER, 3, {"eGamepad:Entity", "iLogicId:integer", "<return>:vector"}, 0, 0xb5f73248u, 101},  // 5
              {"command_get_logicalId_from_deviceId(integer,integer):integer", EXPECT_HANDLER, 3, {"iButtonId:integer", "iBUTTON_INPUT:integer", "<return>:integer"}, 0, 0x08169676u, 101},  // 6
              {"GetStickFromId", EXPECT_FUNCTION, 1, {"iToId:integer", "<return>:integer"}, -1, 0, 101},  // 7
          }};
}

REGISTRATION_TABLE(102) {
  return {{"InputKeyboardMap", 102, "Node", nullptr, false, false}, {{"m_sDeviceIdEnumName", "string", "KeyboardKeys", nullptr, 3},
                                     {"m_eButtonMapList", "list(list(integer))", nullptr, nullptr, 3}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 102},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 102},  // 1
              {"command_register_button_map(integer,integer,integer)", EXPECT_HANDLER, 3, {"iDeviceButton:integer", "iPriority:integer", "iLogicalButton:integer"}, 0, 0xd03ac60bu, 102},  // 2
          }};
}

REGISTRATION_TABLE(94) {
  return {{"InputMouseMap", 94, "Node", nullptr, false, false}, {{"m_sDeviceIdEnumName", "string", "MouseButtons", nullptr, 3},
                                     {"m_sStickEnumName", "string", "MOUSE_STICKS", nullptr, 3},
                                     {"m_eButtonMapList", "list(list(integer))", nullptr, nullptr, 3},
                                     {"_eMouseStickMapList", "list(Entity)", nullptr, nullptr, 1}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 94},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 94},  // 1
              {"command_register_button_map(integer,integer,integer)", EXPECT_HANDLER, 3, {"iDeviceButton:integer", "iPriority:integer", "iLogicalButton:integer"}, 0, 0xd03ac60bu, 94},  // 2
          }};
}

REGISTRATION_TABLE(99) {
  return {{"InputButtonMap", 99, "Node", nullptr, false, false}, {{"m_iPriority", "integer", "0",
                                "control=autodropdown|items=BUTTON_INPUT|caption=Button Priority", 3},
                               {"m_ideviceid", "integer", nullptr, "control=autodropdown|caption=Input Button", 3},
                               {"m_iLogicalId", "integer", nullptr,
                                "control=autodropdown|items=LOGICAL_INPUT_BUTTONS|caption=Output Button", 3}}, {
              {"_root", EXPECT_ROOT, 3, {"i:integer", "sinenum:string", "soutenum:string", "spriorsec:string"}, -1, 0, 99},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 99},  // 1
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 99},  // 2
          }};
}

REGISTRATION_TABLE(96) {
  return {{"InputStickMap", 96, "Node", nullptr, false, false}, {{"m_ifromid", "integer", nullptr, "control=autodropdown|caption=In Stick", 3},
                                     {"m_iToId", "integer", nullptr,
                                      "control=autodropdown|items=LOGICAL_INPUT_STICKS|caption=Out Stick", 3}}, {
              {"_root", EXPECT_ROOT, 3, {"i:integer", "sinenum:string", "soutenum:string"}, -1, 0, 96},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 96},  // 1
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 96},  // 2
          }};
}

REGISTRATION_TABLE(95) {
  return {{"InputSetMode", 95, "Node", nullptr, false, false}, {{"m_einputctrl", "Entity", nullptr, "control=entityref|caption=Input Ctrl Handle|category=Input Device", 3},
                 {"m_iGameMode", "integer", "-1",
                  "control=autodropdown|caption=Input type|items=META_INPUT_DEVICES|category=Input Device", 3},
                 {"m_tkeyboardonly", "truth", "true",
                  "control=truth|caption=Keyborard Only|category=Input Modifiers|subcategory=Keyboard and Mouse", 3}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 95},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 95},  // 1
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 95},  // 2
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 95},  // 3
          }};
}

REGISTRATION_TABLE(287) {
  return {{"VibrationMotorCtrl", 287, "Node", nullptr, false, false}, {{"_eCharacterRoot", "Entity", nullptr, nullptr, 1},
                               {"_iPlayerInputId", "integer", nullptr, nullptr, 1},
                               {"_nDamageDuration", "number", nullptr,
                                "control=slider|min=0.1|max=3.0|caption=Duration at damage", 1},
                               {"_nMinDamagePower", "number", "0.150000",
                                "control=slider|min=0.1|max=1.0|caption=Min power at damage", 1},
                               {"_nMaxDamagePower", "number", "1.000000",
                                "control=slider|min=0.1|max=1.0|caption=Max power at damage", 1},
                               {"_nVibrationTimeLeft", "number", "-1.000000", nullptr, 1},
                               {"_nCurrentPower", "number", nullptr, nullptr, 1},
                               {"_nFadeRate", "number", nullptr, nullptr, 1}}, {}};
}

REGISTRATION_TABLE(100) {
  static const char* pcOnly = "|subcategory=   Pc only";
  static const std::string rumble =
      std::string("control=entityref|caption=Mouse|caption=Logitech RumblePad 2|category=Default Input Device Mapping") +
      pcOnly;
  static const std::string smartJoy =
      std::string("control=entityref|caption=Mouse|caption=SmartJoy PLUS Adaptor|category=Default Input Device Mapping") +
      pcOnly;
  static const std::string tiger = std::string(
                                "control=entityref|caption=Mouse|caption=TigerGame PS/PS2 Game Controller "
                                "Adapter|category=Default Input Device Mapping") +
                            pcOnly;
  return {{"InputCtrl", 100, "Node", nullptr, false, false}, {{"m_eGamepadList", "list(Entity)", nullptr, nullptr, 3},
                 {"m_eSaveDeviceList", "list(integer)", nullptr, nullptr, 3},
                 {"_eKeyboard", "Entity", nullptr, "control=entityref|caption=Keyboard|category=Device Handles", 3},
                 {"m_eMouse", "Entity", nullptr, "control=entityref|caption=Mouse|category=Device Handles", 3},
                 {"m_iPlayerMetaDevice", "list(integer)", nullptr, nullptr, 3},
                 {"m_iGamepadSaveDevice", "list(integer)", nullptr, nullptr, 3},
                 {"_iTitleGamepad", "integer", nullptr, nullptr, 3},
                 {"m_nLastInputTime", "number", "0.000000", nullptr, 3},
                 {"_eGamePadInputMap", "Entity", nullptr,
                  "control=entityref|caption=X360 PS3 GamePad|caption=Console GamePad|category=Default Input Device Mapping",
                  1},
                 {"_eKeyboardInputMap", "Entity", nullptr,
                  "control=entityref|caption=Keyboard|caption=Keyboard|category=Default Input Device Mapping", 1},
                 {"_eMouseInputMap", "Entity", nullptr,
                  "control=entityref|caption=Mouse|caption=Mouse|category=Default Input Device Mapping", 1},
                 {"_eRumblePad2InputMap", "Entity", nullptr, rumble.c_str(), 1},
                 {"_eSmartJoyInputMap", "Entity", nullptr, smartJoy.c_str(), 1},
                 {"_eTigerGameInputMap", "Entity", nullptr, tiger.c_str(), 1},
                 {"_eReconnectControllerHUD", "Entity", nullptr,
                  "control=entityref|caption=Reconnect Controller HUD|category=UI", 1},
                 {"_eGamepadPlayer1", "Entity", nullptr, nullptr, 1},
                 {"_eGamepadPlayer2", "Entity", nullptr, nullptr, 1},
                 {"_eButtonListenerListList", "list(list(Entity))", nullptr, nullptr, 1},
                 {"_eEatButtonPressed", "list(integer)", nullptr, nullptr, 1},
                 {"_eInputMapState", "Entity", nullptr, "control=entityref", 1},
                 {"_vKeyboardMovementStick", "vector", nullptr, nullptr, 1},
                 {"_vKeyboardCameraStick", "vector", nullptr, nullptr, 1},
                 {"_vMouseSpeed", "vector", nullptr, nullptr, 1},
                 {"_tInputEnabled", "truth", "true", nullptr, 1},
                 {"_tPlayerInputEnabled", "list(truth)", nullptr, nullptr, 1},
                 {"_eDeviceFolder", "Entity", nullptr, nullptr, 1},
                 {"_iLastDevicePressed", "integer", "0", nullptr, 1},
                 {"_tWasGamepadPressed", "truth", "false", nullptr, 1},
                 {"_iLastGamepadPressed", "integer", "-1", nullptr, 1},
                 {"_iLastInputPressed", "integer", nullptr, nullptr, 1},
                 {"_iLastPressScanFrame", "integer", nullptr, nullptr, 1},
                 {"_tIngameMenuRaised", "truth", "false", nullptr, 1},
                 {"_nNavigationRepeatTime", "number", "0.000000", nullptr, 1}}, {}};
}

TEST(InputRegistrationTest, TypesAndPropertiesAsTheTablesSay) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  const std::vector<std::string> none;
  EXPECT_EQ(none, CheckRegisteredModule(14));
  EXPECT_EQ(none, CheckRegisteredModule(88));
  EXPECT_EQ(none, CheckRegisteredModule(101));
  EXPECT_EQ(none, CheckRegisteredModule(102));
  EXPECT_EQ(none, CheckRegisteredModule(94));
  EXPECT_EQ(none,
            CheckRegisteredModule(99));
  EXPECT_EQ(none, CheckRegisteredModule(96));
  EXPECT_EQ(none,
            CheckRegisteredModule(95));
  EXPECT_EQ(none,
            CheckRegisteredModule(287));
  EXPECT_EQ(none,
            CheckRegisteredModule(100));
  EXPECT_EQ(none, CheckEnumValues({{"META_INPUT_DEVICES", "META_INPUT_DEVICE_NONE", -1},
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
                                   {"BUTTON_STATES", "BUTTON_STATE_PRESSED", 0},
                                   {"BUTTON_STATES", "BUTTON_STATE_RELEASED", 1},
                                   {"BUTTON_STATES", "BUTTON_STATE_DOWN", 2},
                                   {"MOUSE_STICKS", "MOUSE_MOVEMENT", 0}}));
}

}  // namespace
