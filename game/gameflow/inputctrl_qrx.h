/*
 * Declares, with no behaviour of its own, the typed handles other code uses to reach the input
 * control: properties that are read as state, and messages that either command the control or
 * return an answer. Players, gamepads, meta devices, logical buttons, device buttons and sticks
 * all travel as plain int32_t, so the compiler cannot catch one kind of id passed for another, and
 * the parameter names in the message texts are the guide. The constants at the end fix the numbers
 * behind some of those ids. InputLib reads two of the per-player lists directly to turn a meta
 * device into a save device.
 */
#pragma once
// InputCtrl: the game's input control. It owns the input devices, gives each
// of the two players a meta device and answers every question about input in
// terms of logical buttons and sticks; nothing is pushed to the askers. Its
// exposed properties and its messages, for the scripts that ask it.
#include "game/gamemodules.h"

// An empty tag type: deriving from ScriptModule with itself as argument gives this module its own
// Property type, which the declarations below use.
struct InputCtrl : ScriptModule<InputCtrl> {};

namespace inputctrl {

// The exposed properties (0-7).
extern const InputCtrl::Property<ScriptList<EntityRef>> kGamepadList;     // 0 by gamepad index
// Indexed by gamepad, whereas kGamepadSaveDevice holds the same kind of value indexed by player;
// the two indexes are not interchangeable.
extern const InputCtrl::Property<ScriptList<int32_t>> kSaveDeviceList;    // 1 parallel: their save devices
extern const InputCtrl::Property<EntityRef> kKeyboard;                    // 2
extern const InputCtrl::Property<EntityRef> kMouse;                       // 3
// Must stay in step with kGamepadSaveDevice: InputLib searches this list for a meta device and
// uses the index it finds in the other one. With {2, 0} here, meta device 0 is found at index 1,
// so entry 1 of kGamepadSaveDevice is the answer.
extern const InputCtrl::Property<ScriptList<int32_t>> kPlayerMetaDevice;  // 4 per player, -1 none
extern const InputCtrl::Property<ScriptList<int32_t>> kGamepadSaveDevice;  // 5 per player, -1 none
extern const InputCtrl::Property<int32_t> kTitleGamepad;                  // 6
extern const InputCtrl::Property<float> kLastInputTime;                   // 7 on the level clock

// Devices and players.
constexpr ScriptMessage<void(EntityRef)> kSetInputMapState{"command_set__eInputMapState(e:entity)"};
constexpr ScriptMessage<void(bool)> kSetInputEnabled{"command_set_input_enabled(tEnabled:truth)"};
constexpr ScriptMessage<void(int32_t, bool)> kSetInputEnabledForPlayer{
    "command_set_input_enabled_for_player(iPlayer:integer,tEnabled:truth)"};
// The player is fixed by the message name here, so the single argument is the gamepad index;
// kSetKeyboardForPlayer takes the player as its argument instead.
constexpr ScriptMessage<void(int32_t)> kSetGamepadForPlayer1{"command_set_gamepad_for_player1(iGamePad:integer)"};
constexpr ScriptMessage<void(int32_t)> kSetGamepadForPlayer2{"command_set_gamepad_for_player2(iGamePad:integer)"};
constexpr ScriptMessage<void(int32_t)> kSetKeyboardForPlayer{
    "command_set_keyboard_for_player__PC_EDITOR_ONLY(iPlayer:integer)"};
constexpr ScriptMessage<int32_t(int32_t)> kGetActiveGamepadId{"command_get_active_gamepad_id(iPlayer:integer):integer"};
constexpr ScriptMessage<ScriptText(int32_t)> kGetActiveInputDeviceProductName{
    "command_get_active_input_device_product_name(iPlayer:integer):string"};
// The answer is a META_INPUT_DEVICES value as registered by InputLib: -1 for none, 0 or 1 for a
// gamepad, 2 for the PC. It is not an index into kGamepadList.
constexpr ScriptMessage<int32_t(int32_t)> kGetMetaDeviceForPlayer{
    "command_get_meta_device_for_player(iPlayer:integer):integer"};
constexpr ScriptMessage<void()> kClearAllInputMappings{"command_clear_all_input_mappings"};
constexpr ScriptMessage<void(int32_t)> kClearInputMapForPlayer{"command_clear_input_map_for_player(iPlayer:integer)"};
constexpr ScriptMessage<int32_t()> kGetMostValidGamepadControllerId{
    "command_get_most_valid_gamepad_controller_id:integer"};
constexpr ScriptMessage<bool(int32_t)> kIsGamepadAllreadyMapped{
    "command_is_gamepad_allready_mapped(iControllerId:integer):truth"};
constexpr ScriptMessage<bool(int32_t)> kIsGamepadDevicePresent{
    "command_is_gamepad_device_present(iDeviceId:integer):truth"};
constexpr ScriptMessage<bool(int32_t)> kUsesMouse{"command_uses_mouse(iPlayer:integer):truth"};
constexpr ScriptMessage<void(int32_t, int32_t, float)> kSetVibration{
    "command_set_vibration(iPlayer:integer,iMotorID:integer,nPower:number)"};
constexpr ScriptMessage<EntityRef()> kGetReconnectHudUi{"command_get_reconnect_hud_ui:entity"};

// Logical button queries.
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsPlayerButtonPressed{
    "command_is__player_button_pressed(iPlayer:integer,iLogicButton:integer):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsPlayerButtonDown{
    "command_is__player_button_down(iPlayer:integer,iLogicButton:integer):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsButtonDown{
    "command_is_button_down(iPlayer:integer,iLogicButton:integer):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsButtonReleased{
    "command_is_button_released(iPlayer:integer,iLogicButton:integer):truth"};
// Takes no player, unlike its neighbours; its one argument is the logical button.
constexpr ScriptMessage<bool(int32_t)> kIsButtonPressed{"command_is_button_pressed(iLogicButton:integer):truth"};
// The first argument is a meta device, not a player. The ranges overlap, so a mix-up can go
// unnoticed: 0 and 1 are valid as either, but 2 is the PC as a meta device and no player at all.
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsMetaDeviceButtonPressed{
    "command_is_meta_device_button_pressed(iMetaDevice:integer,iLogicButton:integer):truth"};
// Device button queries.
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsDeviceButtonDown{
    "command_is_device_button_down(iMetaDevice:integer,iDeviceButtonId:integer):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsDeviceButtonPressed{
    "command_is_device_button_pressed(iMetaDevice:integer,iDeviceButtonId:integer):truth"};
constexpr ScriptMessage<bool(int32_t)> kIsKeyboardKeyPressed{"command_is_keyboard_key_pressed(iKey:integer):truth"};
// Sticks.
constexpr ScriptMessage<Vector(int32_t, int32_t)> kGetStickCircle{
    "command_get_stick_circle(iPlayer:integer,iLogicId:integer):vector"};
constexpr ScriptMessage<Vector(int32_t, int32_t)> kGetStickPolar{
    "command_get_stick_polar(iPlayer:integer,iLogicId:integer):vector"};
constexpr ScriptMessage<Vector()> kGetMouseSpeed{"command_get_mouse_speed:vector"};
// Sensitivities.
constexpr ScriptMessage<float(int32_t, int32_t)> kConvertMouseSensitivity{
    "command_convert_mouse_sensitivity(i:integer,iMax:integer):number"};
constexpr ScriptMessage<float(int32_t, int32_t)> kConvertKeyboardCameraSensitivity{
    "command_convert_keyboard_camera_sensitivity(i:integer,iMax:integer):number"};
// Activity and press-any-button.
constexpr ScriptMessage<int32_t()> kLastDevice{"command_last_device:integer"};
constexpr ScriptMessage<int32_t()> kLastPlayablePressed{"command_last_playable_pressed:integer"};
constexpr ScriptMessage<bool(bool)> kHasAnyDevicePressedStart{
    "command_has_any_device_pressed_start(tAlsoCheckAdvanceButton:truth):truth"};
constexpr ScriptMessage<bool()> kHasAnybodyPressedAnything{"command_has_anybody_pressed_anything:truth"};
constexpr ScriptMessage<bool()> kLastDeviceWasGamepad{"command_last_device_was_gamepad:truth"};
constexpr ScriptMessage<int32_t()> kLastGamepadPressed{"command_last_gamepad_pressed:integer"};
constexpr ScriptMessage<int32_t()> kLastPressedEditorOnly{"command_last_pressed__EDITOR__ONLY:integer"};
// Bookkeeping.
constexpr ScriptMessage<void(int32_t)> kEatButtonPressed{"command_eat_button_pressed(iLogicButton:integer)"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kRegisterButtonListener{
    "command_register_button_listener(iPlayer:integer,eListener:entity)"};
// Maps.
constexpr ScriptMessage<void()> kSetAllDefaultMappings{"command_set_all_default_mappings"};
constexpr ScriptMessage<void(int32_t)> kSetDefaultMapping{"command_set_default_mapping(iMetaDevice:integer)"};
constexpr ScriptMessage<int32_t(int32_t, int32_t)> kGetDeviceButtonId{
    "command_get_device_button_id(iMetaDevice:integer,iLogicButton:integer):integer"};
// iPriority picks one of the several bindings a logical button can have; InputLib names 0 the
// primary and 1 the secondary.
constexpr ScriptMessage<int32_t(int32_t, int32_t, int32_t)> kGetPrioritizedDeviceButtonId{
    "command_get_prioritized_device_button_id(iMetaDevice:integer,iLogicButton:integer,iPriority:integer):integer"};
// The order is logical button, device button, priority. The maps' own register handlers take
// device button, priority, logical button, and since all are integers a swapped order still
// compiles.
constexpr ScriptMessage<void(int32_t, int32_t, int32_t, int32_t)> kSetDeviceButtonId{
    "command_set_device_button_id(iMetaDevice:integer,iLogicButton:integer,iDeviceButton:integer,iPriority:integer)"};
constexpr ScriptMessage<void()> kPreLoadPlatformSpecificSetup{"command_pre_load_platform_specific_setup"};
constexpr ScriptMessage<void()> kPostLoadPlatformSpecificSetup{"command_post_load_platform_specific_setup"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetGamepadInputSetupRef{
    "command_get_gamepad_input_setup_ref__EDITOR__ONLY(iControllerId:integer):entity"};

// LOGICAL_INPUT_BUTTONS the control itself reads.
const int32_t kMenuUp = 0;
const int32_t kMenuDown = 1;
const int32_t kMenuSelect = 2;
const int32_t kMenuBack = 3;
const int32_t kMenuLeft = 5;
const int32_t kMenuRight = 6;
// The menu buttons named above all lie below this id.
const int32_t kFirstGameplayButton = 14;
const int32_t kMovementStickUp = 30;
const int32_t kCameraStickUp = 36;
// LOGICAL_INPUT_STICKS.
const int32_t kStickMovement = 0;
const int32_t kStickCamera = 1;
const int32_t kStickDebugMove = 10;
// The first mouse device button id: mouse button b is 256 + b.
const int32_t kFirstMouseDeviceButton = 256;

}  // namespace inputctrl
