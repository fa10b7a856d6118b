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

// Holds the expected shape of ten script modules as data and compares it with what a running kit
// has registered. Each table, keyed by module number, returns a header, then properties with type,
// default text and attribute text, then members with their kind and typed names. The single test
// starts a kit, has CheckRegisteredModule look at one module number at a time and expects an empty
// list of strings back. It ends with enumeration values, some of which the property defaults and
// item lists in the tables refer to. A change to a module's registration therefore needs the
// matching row changed here.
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

// The smallest table: the empty second brace means that no properties are expected, while the
// member list still holds the root row, which stands first in the other tables too. The row stops
// after its name list, as the InputLib rows do, and leaves the remaining fields to the defaults of
// the row type. The tables below spell those fields out.
REGISTRATION_TABLE(88) { return {{"GamePad", 88, "Node", nullptr, false, false}, {}, {{"_root", EXPECT_ROOT, 3, {}}}}; }

// Member rows here end in three more fields. For roots, functions and states these are -1, 0 and
// the module number; for handlers they are 0, a non-zero hex value and the module number. The hex
// value goes with the full signature, argument types included: initialize_local has 0x7cdedb82 in
// each table that lists it, while command_get_stick_circle has 0x76814f06 here for
// (entity,integer) and 0x65acc6a1 in InputCtrl for (integer,integer). So a changed argument type
// needs a new value as well as new text. The root lists ifromid twice, and both entries belong to
// its expected list of three.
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

// Same shape as the gamepad map without its stick half: no stick enumeration name, no stick list
// and no stick handlers. command_register_button_map takes device button, priority and logical
// button in that order. All three are integers, so the signature (integer,integer,integer) would
// look the same if two of them were swapped; the names in the list are what records the order, and
// they must agree with the gamepad and mouse maps, which share the signature and its hex value.
REGISTRATION_TABLE(102) {
  return {{"InputKeyboardMap", 102, "Node", nullptr, false, false}, {{"m_sDeviceIdEnumName", "string", "KeyboardKeys", nullptr, 3},
                                     {"m_eButtonMapList", "list(list(integer))", nullptr, nullptr, 3}}, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 102},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 102},  // 1
              {"command_register_button_map(integer,integer,integer)", EXPECT_HANDLER, 3, {"iDeviceButton:integer", "iPriority:integer", "iLogicalButton:integer"}, 0, 0xd03ac60bu, 102},  // 2
          }};
}

// Stands between the two other maps: it has a stick enumeration name and a stick list like the
// gamepad map, but its handlers are the same two as in the keyboard map. MOUSE_STICKS, the default
// of m_sStickEnumName, is also pinned by the enumeration check at the end of the test, with
// MOUSE_MOVEMENT as 0, so renaming that enumeration touches both places. The stick list is
// _eMouseStickMapList here and _eStickMapList in the gamepad map, so a row copied across needs its
// name adjusted.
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

// The attribute text is a chain of key=value parts separated by bars, and items names the
// enumeration that feeds a drop-down. For m_iPriority that is BUTTON_INPUT, so the default "0"
// stands for BUTTON_INPUT___PRIMARY, which the test pins to 0. Reordering that enumeration would
// change the meaning of a map left at its default without altering this row. m_ideviceid has no
// items part, unlike its two neighbours, and that absence is part of the expected text.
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

// Stick counterpart of the button map, with one id for the input side and one for the output side
// but no priority, so a stick pair has no primary and secondary. As in the button map, the input
// side has no items part while the output side names its enumeration. The FilterExposedProperties
// row has the same 0x286b9e96 as in modules 99 and 95, because the signature is the same; the
// closing module number is what has to differ when such a row is copied.
REGISTRATION_TABLE(96) {
  return {{"InputStickMap", 96, "Node", nullptr, false, false}, {{"m_ifromid", "integer", nullptr, "control=autodropdown|caption=In Stick", 3},
                                     {"m_iToId", "integer", nullptr,
                                      "control=autodropdown|items=LOGICAL_INPUT_STICKS|caption=Out Stick", 3}}, {
              {"_root", EXPECT_ROOT, 3, {"i:integer", "sinenum:string", "soutenum:string"}, -1, 0, 96},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 96},  // 1
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 96},  // 2
          }};
}

// m_iGameMode takes its items from META_INPUT_DEVICES, so its default "-1" is
// META_INPUT_DEVICE_NONE: a node left at its defaults names no device. The values 0 and 1 would be
// the two gamepad entries and 2 the PC entry. Initialisation is expected as two handlers,
// initialize_local and initialize_external, each with its own hex value; InputCtrl is the one
// other table here that lists both. Captions are expected text like the rest of the attributes, so
// a caption is edited in the registration and here together.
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

// Number defaults are written as text with six decimals, so 0.15 appears as "0.150000" and an edit
// should keep that form. The two damage powers share a slider from 0.1 to 1.0, and their defaults,
// 0.15 and 1.0, lie inside it; a new default has to stay within min and max. _nDamageDuration has
// a slider from 0.1 to 3.0 but no default text. Go by the written type and not by the prefix of a
// name: nPlayerID in command_init is an integer, as its signature (entity,integer) says, while
// nPower is a number.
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
                               {"_nFadeRate", "number", nullptr, nullptr, 1}}, {
              {"_root", EXPECT_ROOT, 3, {"npower:number"}, -1, 0, 287},  // 0
              {"command_init(entity,integer)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity", "nPlayerID:integer"}, 0, 0xbc3fdec6u, 287},  // 1
              {"command_deinit", EXPECT_HANDLER, 3, {}, 0, 0x85da9aaeu, 287},  // 2
              {"command_clear", EXPECT_HANDLER, 3, {}, 0, 0x79b12316u, 287},  // 3
              {"command_damage_received", EXPECT_HANDLER, 3, {}, 0, 0x18f448ecu, 287},  // 4
              {"command_do_rumble_effect(number,number,truth)", EXPECT_HANDLER, 3, {"nDuration:number", "nPower:number", "tFade:truth"}, 0, 0x8c08b082u, 287},  // 5
              {"SetVibration", EXPECT_FUNCTION, 1, {"power:number", "npower:number"}, -1, 0, 287},  // 6
              {"StateActive", EXPECT_STATE, 1, {}, -1, 0, 287},  // 7
              {"StateCloseDown", EXPECT_STATE, 1, {}, -1, 0, 287},  // 8
          }};
}

// The largest table, with 73 members in fixed groups: the root at 0, handlers from 1 to 50,
// functions from 51 to 69 and states from 70 to 72. The trailing comments count the rows, so a row
// inserted in the middle shifts the count of those after it. A handler's name contains its
// signature, and its list repeats that with names: command_get_stick_polar(integer,integer):vector
// gives iPlayer, iLogicId and then <return>:vector. A handler without arguments has no brackets,
// as in command_get_mouse_speed:vector.
REGISTRATION_TABLE(100) {
  // Common tail of the three strings below. The three spaces after the equals sign are part of the
  // expected text and must survive reformatting. The declaration has to come before the strings,
  // because they are put together from it when control first passes through them.
  static const char* pcOnly = "|subcategory=   Pc only";
  // The property row takes this text through c_str(), and the table goes back to the caller after
  // this function has ended. Being static, the string keeps its buffer until the program exits; an
  // ordinary local would be destroyed on return, and a pointer kept in the row would then refer to
  // freed memory. The string is built once, on the first call, and const prevents a later change
  // that could move the buffer.
  static const std::string rumble =
      std::string("control=entityref|caption=Mouse|caption=Logitech RumblePad 2|category=Default Input Device Mapping") +
      pcOnly;
  // The caption key occurs twice in this string and in its two neighbours, first as Mouse and then
  // as the pad's own name. Both belong to the expected text, as do the doubled captions on the
  // gamepad, keyboard and mouse map rows, so dropping one here alone would make the table differ
  // from the registration. The std::string around the literal is needed for the plus sign, since a
  // literal and a char pointer cannot be added.
  static const std::string smartJoy =
      std::string("control=entityref|caption=Mouse|caption=SmartJoy PLUS Adaptor|category=Default Input Device Mapping") +
      pcOnly;
  // The two adjacent literals are joined by the compiler before the string is built. The space at
  // the end of the first one is therefore needed: without it the caption would read
  // ControllerAdapter. No plus sign stands between them, and a comma there would turn them into
  // two constructor arguments.
  static const std::string tiger = std::string(
                                "control=entityref|caption=Mouse|caption=TigerGame PS/PS2 Game Controller "
                                "Adapter|category=Default Input Device Mapping") +
                            pcOnly;
  // Signatures double as message text: the fixture's Meta() asks for
  // command_get_meta_device_for_player(integer):integer, the same string as row 11. The compiler
  // does not compare such strings, so a changed signature has to be searched for by hand. A
  // nullptr default is different from a written zero: _iLastInputPressed has no default text,
  // while _iLastDevicePressed expects "0" and _iLastGamepadPressed expects "-1", a value that
  // cannot be confused with gamepad index 0. Keep these apart when adding a property.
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
                 {"_nNavigationRepeatTime", "number", "0.000000", nullptr, 1}}, {
              {"_root", EXPECT_ROOT, 3, {"imetadevice:integer", "tpressed:truth", "iplayer:integer", "igamepad:integer", "ibutton:integer", "ikey:integer", "imouse:integer", "isavedevice:integer", "ilogicbutton:integer", "ideviceid:integer", "itmp:integer", "vtmp:vector"}, -1, 0, 100},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 100},  // 1
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 100},  // 2
              {"command_set__eInputMapState(entity)", EXPECT_HANDLER, 3, {"e:Entity"}, 0, 0xae0eabfcu, 100},  // 3
              {"command_set_input_enabled(truth)", EXPECT_HANDLER, 3, {"tEnabled:truth"}, 0, 0x866217cdu, 100},  // 4
              {"command_set_input_enabled_for_player(integer,truth)", EXPECT_HANDLER, 3, {"iPlayer:integer", "tEnabled:truth"}, 0, 0xf558a7aeu, 100},  // 5
              {"command_set_gamepad_for_player1(integer)", EXPECT_HANDLER, 3, {"iGamePad:integer"}, 0, 0x82af7016u, 100},  // 6
              {"command_set_gamepad_for_player2(integer)", EXPECT_HANDLER, 3, {"iGamePad:integer"}, 0, 0xf7e15977u, 100},  // 7
              {"command_set_keyboard_for_player__PC_EDITOR_ONLY(integer)", EXPECT_HANDLER, 3, {"iPlayer:integer"}, 0, 0x6b6878bau, 100},  // 8
              {"command_get_active_gamepad_id(integer):integer", EXPECT_HANDLER, 3, {"iPlayer:integer", "<return>:integer"}, 0, 0xef324340u, 100},  // 9
              {"command_get_active_input_device_product_name(integer):string", EXPECT_HANDLER, 3, {"iPlayer:integer", "<return>:string"}, 0, 0x1abe2002u, 100},  // 10
              {"command_get_meta_device_for_player(integer):integer", EXPECT_HANDLER, 3, {"iPlayer:integer", "<return>:integer"}, 0, 0x244f606du, 100},  // 11
              {"command_clear_all_input_mappings", EXPECT_HANDLER, 3, {}, 0, 0x5ede1861u, 100},  // 12
              {"command_clear_input_map_for_player(integer)", EXPECT_HANDLER, 3, {"iPlayer:integer"}, 0, 0x6c6cfc9fu, 100},  // 13
              {"command_get_most_valid_gamepad_controller_id:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x6296c209u, 100},  // 14
              {"command_is_gamepad_allready_mapped(integer):truth", EXPECT_HANDLER, 3, {"iControllerId:integer", "<return>:truth"}, 0, 0xe4ebfc75u, 100},  // 15
              {"command_is_gamepad_device_present(integer):truth", EXPECT_HANDLER, 3, {"iDeviceId:integer", "<return>:truth"}, 0, 0xb74bc79au, 100},  // 16
              {"command_uses_mouse(integer):truth", EXPECT_HANDLER, 3, {"iPlayer:integer", "<return>:truth"}, 0, 0xc8d75f52u, 100},  // 17
              {"command_set_vibration(integer,integer,number)", EXPECT_HANDLER, 3, {"iPlayer:integer", "iMotorID:integer", "nPower:number"}, 0, 0x518ac6fdu, 100},  // 18
              {"command_get_reconnect_hud_ui:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0xca36e4a3u, 100},  // 19
              {"command_is__player_button_pressed(integer,integer):truth", EXPECT_HANDLER, 3, {"iPlayer:integer", "iLogicButton:integer", "<return>:truth"}, 0, 0x354b6968u, 100},  // 20
              {"command_is__player_button_down(integer,integer):truth", EXPECT_HANDLER, 3, {"iPlayer:integer", "iLogicButton:integer", "<return>:truth"}, 0, 0x3cd3d3a9u, 100},  // 21
              {"command_is_button_down(integer,integer):truth", EXPECT_HANDLER, 3, {"iPlayer:integer", "iLogicButton:integer", "<return>:truth"}, 0, 0xc2b08206u, 100},  // 22
              {"command_is_button_released(integer,integer):truth", EXPECT_HANDLER, 3, {"iPlayer:integer", "iLogicButton:integer", "<return>:truth"}, 0, 0x18162650u, 100},  // 23
              {"command_is_button_pressed(integer):truth", EXPECT_HANDLER, 3, {"iLogicButton:integer", "<return>:truth"}, 0, 0xebacd513u, 100},  // 24
              {"command_is_meta_device_button_pressed(integer,integer):truth", EXPECT_HANDLER, 3, {"iMetaDevice:integer", "iLogicButton:integer", "<return>:truth"}, 0, 0xdce1f9dcu, 100},  // 25
              {"command_is_device_button_down(integer,integer):truth", EXPECT_HANDLER, 3, {"iMetaDevice:integer", "iDeviceButtonId:integer", "<return>:truth"}, 0, 0xc07aa4f0u, 100},  // 26
              {"command_is_device_button_pressed(integer,integer):truth", EXPECT_HANDLER, 3, {"iMetaDevice:integer", "iDeviceButtonId:integer", "<return>:truth"}, 0, 0xdd83a44eu, 100},  // 27
              {"command_is_keyboard_key_pressed(integer):truth", EXPECT_HANDLER, 3, {"iKey:integer", "<return>:truth"}, 0, 0xb3d9ca76u, 100},  // 28
              {"command_get_stick_circle(integer,integer):vector", EXPECT_HANDLER, 3, {"iPlayer:integer", "iLogicId:integer", "<return>:vector"}, 0, 0x65acc6a1u, 100},  // 29
              {"command_get_stick_polar(integer,integer):vector", EXPECT_HANDLER, 3, {"iPlayer:integer", "iLogicId:integer", "<return>:vector"}, 0, 0x43183ee1u, 100},  // 30
              {"command_get_mouse_speed:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 0, 0x9563b0d4u, 100},  // 31
              {"command_convert_mouse_sensitivity(integer,integer):number", EXPECT_HANDLER, 3, {"i:integer", "iMax:integer", "<return>:number"}, 0, 0x7a4a5b5fu, 100},  // 32
              {"command_convert_keyboard_camera_sensitivity(integer,integer):number", EXPECT_HANDLER, 3, {"i:integer", "iMax:integer", "<return>:number"}, 0, 0xbad342e5u, 100},  // 33
              {"command_last_device:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x5ec51e33u, 100},  // 34
              {"command_last_playable_pressed:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0xe21430f0u, 100},  // 35
              {"command_has_any_device_pressed_start(truth):truth", EXPECT_HANDLER, 3, {"tAlsoCheckAdvanceButton:truth", "<return>:truth"}, 0, 0x5218f0d0u, 100},  // 36
              {"command_has_anybody_pressed_anything:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x3726fff1u, 100},  // 37
              {"command_last_device_was_gamepad:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x0fb29df1u, 100},  // 38
              {"command_last_gamepad_pressed:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0xb42c9522u, 100},  // 39
              {"command_last_pressed__EDITOR__ONLY:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x64a15012u, 100},  // 40
              {"command_eat_button_pressed(integer)", EXPECT_HANDLER, 3, {"iLogicButton:integer"}, 0, 0x03682501u, 100},  // 41
              {"command_register_button_listener(integer,entity)", EXPECT_HANDLER, 3, {"iPlayer:integer", "eListener:Entity"}, 0, 0xc6cb5af1u, 100},  // 42
              {"command_set_all_default_mappings", EXPECT_HANDLER, 3, {}, 0, 0x8855f9abu, 100},  // 43
              {"command_set_default_mapping(integer)", EXPECT_HANDLER, 3, {"iMetaDevice:integer"}, 0, 0xfdd958a9u, 100},  // 44
              {"command_get_device_button_id(integer,integer):integer", EXPECT_HANDLER, 3, {"iMetaDevice:integer", "iLogicButton:integer", "<return>:integer"}, 0, 0xdb7e96a7u, 100},  // 45
              {"command_get_prioritized_device_button_id(integer,integer,integer):integer", EXPECT_HANDLER, 3, {"iMetaDevice:integer", "iLogicButton:integer", "iPriority:integer", "<return>:integer"}, 0, 0x6546a892u, 100},  // 46
              {"command_set_device_button_id(integer,integer,integer,integer)", EXPECT_HANDLER, 3, {"iMetaDevice:integer", "iLogicButton:integer", "iDeviceButton:integer", "iPriority:integer"}, 0, 0x6e3f6f09u, 100},  // 47
              {"command_pre_load_platform_specific_setup", EXPECT_HANDLER, 3, {}, 0, 0x2817ff26u, 100},  // 48
              {"command_post_load_platform_specific_setup", EXPECT_HANDLER, 3, {}, 0, 0x69ef6261u, 100},  // 49
              {"command_get_gamepad_input_setup_ref__EDITOR__ONLY(integer):Entity", EXPECT_HANDLER, 3, {"iControllerId:integer", "<return>:Entity"}, 0, 0x49cf2d14u, 100},  // 50
              {"SetPlayerGamePad", EXPECT_FUNCTION, 1, {"iPlayer:integer", "iGamePad:integer", "tinrange:truth", "i:integer"}, -1, 0, 100},  // 51
              {"ClearInputMapForPlayer", EXPECT_FUNCTION, 1, {"iPlayer:integer"}, -1, 0, 100},  // 52
              {"HandleRemovedGamepads", EXPECT_FUNCTION, 1, {"tshowreconnectui:truth", "_eactivegamepadlist:list(Entity)", "iplayer:integer", "scontroller:string", "egamepad:Entity", "eplayerctrl:Entity", "ereconnecttextbox:Entity"}, -1, 0, 100},  // 53
              {"CopyIntegerListList", EXPECT_FUNCTION, 1, {"source:list(list(integer))", "result:list(list(integer))"}, -1, 0, 100},  // 54
              {"GetMappedDeviceNameForPlayer", EXPECT_FUNCTION, 1, {"iPlayer:integer", "<return>:string"}, -1, 0, 100},  // 55
              {"InputEnabled", EXPECT_FUNCTION, 1, {"iPlayer:integer", "<return>:truth"}, -1, 0, 100},  // 56
              {"IsLogicButtonPressed", EXPECT_FUNCTION, 1, {"iMetaDeviceId:integer", "iLogicButton:integer", "isavedevice:integer", "iplayer:integer", "<return>:truth"}, -1, 0, 100},  // 57
              {"IsLogicButtonReleased", EXPECT_FUNCTION, 1, {"iMetaDeviceId:integer", "iLogicButton:integer", "isavedevice:integer", "iplayer:integer", "<return>:truth"}, -1, 0, 100},  // 58
              {"IsLogicButtonDown", EXPECT_FUNCTION, 1, {"iMetaDeviceId:integer", "iLogicButton:integer", "isavedevice:integer", "iplayer:integer", "<return>:truth"}, -1, 0, 100},  // 59
              {"IsDeviceButtonPressed", EXPECT_FUNCTION, 1, {"iMetaDeviceId:integer", "iButtonDeviceId:integer", "<return>:truth"}, -1, 0, 100},  // 60
              {"IsDeviceButtonReleased", EXPECT_FUNCTION, 1, {"iMetaDeviceId:integer", "iButtonDeviceId:integer", "<return>:truth"}, -1, 0, 100},  // 61
              {"IsDeviceButtonDown", EXPECT_FUNCTION, 1, {"iMetaDeviceId:integer", "iButtonDeviceId:integer", "<return>:truth"}, -1, 0, 100},  // 62
              {"IsDeviceNavigationPressed", EXPECT_FUNCTION, 1, {"iMetaDeviceId:integer", "iLogicalButton:integer", "nthreshold:number", "vstick:vector", "itmp:integer", "<return>:truth"}, -1, 0, 100},  // 63
              {"IsLegalKeyboardKey", EXPECT_FUNCTION, 1, {"iKey:integer", "<return>:truth"}, -1, 0, 100},  // 64
              {"BroadcastButtonState", EXPECT_FUNCTION, 1, {"iLogicButton:integer", "iButtonState:integer"}, -1, 0, 100},  // 65
              {"GetDefaultGamePadButtonMap", EXPECT_FUNCTION, 1, {"iSaveDevice:integer", "<return>:Entity"}, -1, 0, 100},  // 66
              {"SetGamePadDefaultButtonMap", EXPECT_FUNCTION, 1, {"iSaveDevice:integer", "iPlayer:integer", "e:Entity", "tinversey:truth"}, -1, 0, 100},  // 67
              {"HandleDefaults", EXPECT_FUNCTION, 1, {"iverticalcam:integer", "isavedevice:integer", "iplayer:integer"}, -1, 0, 100},  // 68
              {"HandleOverrides", EXPECT_FUNCTION, 1, {"ienterbutton:integer", "i:integer", "j:integer"}, -1, 0, 100},  // 69
              {"Initialize", EXPECT_STATE, 1, {"gamecontrollerlist:list(GameControllerInfo)", "i:integer", "e:Entity", "tkeyboardassigned:truth", "icontrollerid:integer", "inumofpresentcontrolleres:integer", "tpresentcontroller:list(truth)", "k:integer"}, -1, 0, 100},  // 70
              {"StateActive__PS3_X360_ONLY", EXPECT_STATE, 1, {}, -1, 0, 100},  // 71
              {"StateActive__PC_EDITOR_ONLY", EXPECT_STATE, 1, {"tiningamemenu:truth", "targetpos:vector"}, -1, 0, 100},  // 72
          }};
}

TEST(InputRegistrationTest, TypesAndPropertiesAsTheTablesSay) {
  GameModuleKit kit;
  // The checks below ask about registered modules, so the kit is started first. ASSERT_TRUE leaves
  // the test body when Start returns false; with EXPECT_TRUE the checks would still run against a
  // kit that did not come up, and their failures would bury the real cause. The kit is a local of
  // the test body, so it exists until the last check is done.
  ASSERT_TRUE(kit.Start());
  // The checks return a list of strings, and an empty list means agreement. Comparing with this
  // empty vector, instead of testing empty(), makes gtest print the returned strings on a failure,
  // so the output shows what was reported and not just that a condition was false.
  const std::vector<std::string> none;
  // The number passed is the one given to a REGISTRATION_TABLE above. The ten calls follow the
  // order of the tables, 14, 88, 101, 102, 94, 99, 96, 95, 287 and 100, which makes a gap easy to
  // spot: a table added without a call here is not compared by this test. EXPECT_EQ lets the run
  // continue after a mismatch, so one differing module does not hide the results of the others.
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
  // Each triple gives enumeration, entry and value. The values agree with defaults in the InputLib
  // table: SAVE_DEVICES runs from 0 to 5 without a gap, six entries as in _iNumSaveDevices "6",
  // and PLAYER has 0 and 1, as in _iNumPlayers "2". A further save device thus concerns both this
  // list and that count. The -1 entries lie outside these ranges and cannot be mistaken for an
  // index. In META_INPUT_DEVICES the value 2 is the PC and not a third gamepad, although
  // _iMaxGamepads is "4", so a gamepad index is not interchangeable with a meta device.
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
