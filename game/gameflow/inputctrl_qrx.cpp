// InputCtrl: the game's single input control. It makes one gamepad node per
// game controller under the scene's "Devices" folder, gives each of the two
// players a meta device (a pad, the keyboard and mouse, or none), keeps the
// players' button tables in the settings state (copied from the map nodes)
// and answers every question about logical buttons and sticks in four steps:
// player -> meta device -> save device and slot -> the custom table -> the
// device node's query. Nothing is pushed to the askers.
//
// Player indices, save devices, slots, logical buttons and priorities are
// checked against the lists they index: an unknown player has no device and
// answers false, -1 or the zero vector; a table entry that does not exist is
// neither read nor written.
#include "game/gameflow/inputctrl_qrx.h"

#include <cmath>
#include <string>

#include "game/animationcontrol/animationlib_qrx.h"
#include "game/common/stublibraries.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/inputmaps_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace inputctrl {

using InputMaps = ScriptList<ScriptList<ButtonTable>>;
using CameraLists = ScriptList<ScriptList<int32_t>>;

// Indexed by pad number. MakePad appends to this list and to kSaveDeviceList together, so entry i
// of both describes the same pad; code that adds or removes a pad has to touch both.
const InputCtrl::Property<ScriptList<EntityRef>> kGamepadList{"m_eGamepadList:list(entity)", nullptr, nullptr, 3};
const InputCtrl::Property<ScriptList<int32_t>> kSaveDeviceList{"m_eSaveDeviceList:list(integer)", nullptr, nullptr, 3};
const InputCtrl::Property<EntityRef> kKeyboard{"_eKeyboard:entity", nullptr,
                                               "control=entityref|caption=Keyboard|category=Device Handles", 3};
const InputCtrl::Property<EntityRef> kMouse{"m_eMouse:entity", nullptr,
                                            "control=entityref|caption=Mouse|category=Device Handles", 3};
// One entry per player, sized in OnInitializeLocal to the library's player count. It decides which
// path a query takes: the keyboard and mouse, one of two pads, or nothing at all.
const InputCtrl::Property<ScriptList<int32_t>> kPlayerMetaDevice{"m_iPlayerMetaDevice:list(integer)", nullptr, nullptr, 3};
// Runs parallel to kPlayerMetaDevice, indexed by player and not by pad. It holds the save device
// of the pad in use, or the invalid value for a player on the keyboard or without a device.
const InputCtrl::Property<ScriptList<int32_t>> kGamepadSaveDevice{"m_iGamepadSaveDevice:list(integer)", nullptr, nullptr,
                                                                  3};
const InputCtrl::Property<int32_t> kTitleGamepad{"_iTitleGamepad:integer", nullptr, nullptr, 3};
const InputCtrl::Property<float> kLastInputTime{"m_nLastInputTime:number", "0.000000", nullptr, 3};
const InputCtrl::Property<EntityRef> kGamePadInputMap{
    "_eGamePadInputMap:entity", nullptr,
    "control=entityref|caption=X360 PS3 GamePad|caption=Console GamePad|category=Default Input Device Mapping", 1};
const InputCtrl::Property<EntityRef> kKeyboardInputMap{
    "_eKeyboardInputMap:entity", nullptr,
    "control=entityref|caption=Keyboard|caption=Keyboard|category=Default Input Device Mapping", 1};
const InputCtrl::Property<EntityRef> kMouseInputMap{
    "_eMouseInputMap:entity", nullptr, "control=entityref|caption=Mouse|caption=Mouse|category=Default Input Device Mapping",
    1};
const InputCtrl::Property<EntityRef> kRumblePad2InputMap{
    "_eRumblePad2InputMap:entity", nullptr,
    "control=entityref|caption=Mouse|caption=Logitech RumblePad 2|category=Default Input Device Mapping|subcategory=   Pc "
    "only",
    1};
const InputCtrl::Property<EntityRef> kSmartJoyInputMap{
    "_eSmartJoyInputMap:entity", nullptr,
    "control=entityref|caption=Mouse|caption=SmartJoy PLUS Adaptor|category=Default Input Device "
    "Mapping|subcategory=   Pc only",
    1};
const InputCtrl::Property<EntityRef> kTigerGameInputMap{
    "_eTigerGameInputMap:entity", nullptr,
    "control=entityref|caption=Mouse|caption=TigerGame PS/PS2 Game Controller Adapter|category=Default Input Device "
    "Mapping|subcategory=   Pc only",
    1};
const InputCtrl::Property<EntityRef> kReconnectControllerHUD{
    "_eReconnectControllerHUD:entity", nullptr, "control=entityref|caption=Reconnect Controller HUD|category=UI", 1};
// The pad nodes in use, kept apart from the meta device list. ClearInputMapForPlayer resets the
// node, the meta device and the save device together; a player with a pad meta device but no node
// here gets false from the button queries.
const InputCtrl::Property<EntityRef> kGamepadPlayer1{"_eGamepadPlayer1:entity", nullptr, nullptr, 1};
const InputCtrl::Property<EntityRef> kGamepadPlayer2{"_eGamepadPlayer2:entity", nullptr, nullptr, 1};
const InputCtrl::Property<ScriptList<ScriptList<EntityRef>>> kButtonListenerListList{
    "_eButtonListenerListList:list(list(entity))", nullptr, nullptr, 1};
// Logical buttons reported as eaten in the current frame; both active states empty the list at the
// start of each frame.
const InputCtrl::Property<ScriptList<int32_t>> kEatButtonPressedList{"_eEatButtonPressed:list(integer)", nullptr, nullptr, 1};
// The object whose lists hold the button tables and camera entries. It may be null, so it is
// tested before use; a null state means no custom table and therefore no bound button.
const InputCtrl::Property<EntityRef> kInputMapState{"_eInputMapState:entity", nullptr, "control=entityref", 1};
const InputCtrl::Property<Vector> kKeyboardMovementStick{"_vKeyboardMovementStick:vector", nullptr, nullptr, 1};
// Shared by two sources: the damped camera keys in keyboard-only mode, otherwise the scaled mouse
// movement of the frame. Stick reads it without knowing which one filled it.
const InputCtrl::Property<Vector> kKeyboardCameraStick{"_vKeyboardCameraStick:vector", nullptr, nullptr, 1};
const InputCtrl::Property<Vector> kMouseSpeed{"_vMouseSpeed:vector", nullptr, nullptr, 1};
// The global switch. The player queries also need the entry in kPlayerInputEnabled, while the
// any-player and meta device queries look at this one alone.
const InputCtrl::Property<bool> kInputEnabled{"_tInputEnabled:truth", "true", nullptr, 1};
const InputCtrl::Property<ScriptList<bool>> kPlayerInputEnabled{"_tPlayerInputEnabled:list(truth)", nullptr, nullptr, 1};
const InputCtrl::Property<EntityRef> kDeviceFolder{"_eDeviceFolder:entity", nullptr, nullptr, 1};
// A meta device, not a player or pad number; OnLastPlayablePressed compares it with the players'
// meta devices to find who pressed.
const InputCtrl::Property<int32_t> kLastDevicePressed{"_iLastDevicePressed:integer", "0", nullptr, 1};
const InputCtrl::Property<bool> kWasGamepadPressed{"_tWasGamepadPressed:truth", "false", nullptr, 1};
const InputCtrl::Property<int32_t> kLastGamepadPressedIndex{"_iLastGamepadPressed:integer", "-1", nullptr, 1};
const InputCtrl::Property<int32_t> kLastInputPressed{"_iLastInputPressed:integer", nullptr, nullptr, 1};
const InputCtrl::Property<int32_t> kLastPressScanFrame{"_iLastPressScanFrame:integer", nullptr, nullptr, 1};
// Latch against opening the menu again each frame while a pad stays away. HandleRemovedGamepads
// clears it once the pads in use are back.
const InputCtrl::Property<bool> kIngameMenuRaised{"_tIngameMenuRaised:truth", "false", nullptr, 1};
// Level clock time before which stick navigation stays silent; one value for both pads and all
// four directions.
const InputCtrl::Property<float> kNavigationRepeatTime{"_nNavigationRepeatTime:number", "0.000000", nullptr, 1};

// The settings state's custom maps and camera lists, by property name (the
// settings state, or whatever object stands in its place).
const ScriptNamedProperty<InputMaps> kInputMapsList{"m_iInputMapsList:list(list(list(list(integer))))"};
// Same two outer indices as the button tables, save device then slot, with a single number per
// slot instead of a table.
const ScriptNamedProperty<CameraLists> kHorizontalCamListList{"m_iHorizontalCamListList:list(list(integer))"};
const ScriptNamedProperty<CameraLists> kVerticalCamListList{"m_iVerticalCamListList:list(list(integer))"};
// Set to 1 by the code that fills a table with defaults or rebinds a button; nothing here sets it
// back.
const ScriptNamedProperty<int32_t> kSettingsModified{"m_iSettingsModified:integer"};
// The player manager's player controls by playable character; a player
// control's input-active flag.
const ScriptNamedProperty<bool> kIsInputActive{"m_tIsInputActive:truth"};
// Gamepad nodes.
const ScriptNamedProperty<int32_t> kControllerIdProperty{"controllerID:integer"};
const ScriptNamedProperty<ScriptText> kProductNameProperty{"productName:string"};
const ScriptNamedProperty<float> kStickZoneMinProperty{"stickZoneMin:number"};
const ScriptNamedProperty<float> kStickZoneMaxProperty{"stickZoneMax:number"};

// The game state control (held by GameStateLib).
using gamestatectrl::kHasAnyInputMap;
using gamestatectrl::kGetKeyboardOnly;
using gamestatectrl::kGetModifiedSensitivity;
using gamestatectrl::kGetModifiedKeyboardCameraSensitivity;
// The scene controls (held by SceneCtrlLib), the player manager and controls.
constexpr ScriptMessage<void()> kShowIngameMenu{"command_show_ingame_menu"};
constexpr ScriptMessage<bool()> kInIngameMenu{"command_in_ingame_menu:truth"};
constexpr ScriptMessage<bool()> kInGameoverMenu{"command_in_gameover_menu:truth"};
constexpr ScriptMessage<bool()> kIsActivatingScene{"command_is_activating_scene:truth"};
constexpr ScriptMessage<bool()> kInMainMenu{"command_in_main_menu:truth"};
constexpr ScriptMessage<int32_t()> kGetPlayerId{"command_get_player_id:integer"};
// The game-event control (held by GameEventLib).
constexpr ScriptMessage<void(int32_t, EntityRef, int32_t, float, EntityRef)> kBroadcastGameEvent{
    "command_broadcast_gameevent(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
// Device nodes.
constexpr ScriptMessage<bool()> kIsPresent{"IsPresent:truth"};
constexpr ScriptMessage<bool(int32_t)> kIsButtonPressedNode{"IsButtonPressed(button:integer):truth"};
constexpr ScriptMessage<bool(int32_t)> kIsButtonReleasedNode{"IsButtonReleased(button:integer):truth"};
constexpr ScriptMessage<bool(int32_t)> kIsButtonDownNode{"IsButtonDown(button:integer):truth"};
constexpr ScriptMessage<bool(int32_t)> kIsKeyPressedNode{"IsKeyPressed(key:integer):truth"};
constexpr ScriptMessage<bool(int32_t)> kIsKeyReleasedNode{"IsKeyReleased(key:integer):truth"};
constexpr ScriptMessage<bool(int32_t)> kIsKeyDownNode{"IsKeyDown(key:integer):truth"};
constexpr ScriptMessage<Vector(int32_t)> kPadGetStickCircle{"GetStickCircle(stick:integer):vector"};
constexpr ScriptMessage<void(int32_t, float)> kPadSetVibration{"SetVibration(motor:integer, power:number):nothing"};
constexpr ScriptMessage<void(int32_t, float)> kControlSetupSetVibration{"setvibration(integer,number)"};
constexpr ScriptMessage<void()> kShowCursor{"ShowCursor"};
constexpr ScriptMessage<void()> kHideCursor{"HideCursor"};
constexpr ScriptMessage<void(bool)> kSetLockedToCenter{"SetLockedToCenter(locked:truth)"};
constexpr ScriptMessage<Vector()> kGetDelta{"GetDelta:vector"};
// The platform node (the builtin value "platform").
constexpr ScriptMessage<bool(int32_t)> kIsUserSignedIn{"IsUserSignedIn(controller:integer):truth"};
constexpr ScriptMessage<bool()> kIsGamerProfileInitialized{"IsGamerProfileInitialized:truth"};
constexpr ScriptMessage<bool()> kGetYAxisInverseEnabled{"GetYAxisInverseEnabled:truth"};
constexpr ScriptMessage<int32_t()> kGetEnterButtonAssigment{"GetEnterButtonAssigment:integer"};
// A text box's text-slot parameter.
constexpr ScriptMessage<void(int32_t, ScriptText)> kSetTextSlotParam{"settextslotparam(integer,string)"};

const int32_t kGameModeCoop = 3;
const int32_t kGameModeMainMenu = 4;
const int32_t kGameEventSettingsMenuUpdated = 610;
const int32_t kPadStart = 4;
const int32_t kPadButtonDown = 10;
// These two swap roles on PS3: whichever one the console names as enter button becomes select and
// the other one back.
const int32_t kPadButtonRight = 11;
const int32_t kReconnectTextSlot = 30;
const float kNavigationThreshold = 0.8f;
const float kNavigationRepeat = 0.2f;
// Multiplied by the frame time for the damping step: a frame of 0.02 s gives a step of 0.1.
const float kKeyboardStickRate = 5.0f;
// First button of each group of four: entry 0 moves, entry 1 turns the camera. KeyDirection adds 0
// to 3 to it, so the logical buttons of a stick have to stay consecutive in the order up, down,
// left, right.
const int32_t kFirstLogicalStickKey[2] = {kMovementStickUp, kCameraStickUp};
// More listener lists than players would be a corrupt player index.
const int32_t kMaxListenerPlayers = 2;

// The device queries of one kind: what a pad (or mouse) node and the
// keyboard node are asked.
struct DeviceQuery {
  const ScriptMessage<bool(int32_t)>* button;
  const ScriptMessage<bool(int32_t)>* key;
};
const DeviceQuery kPressedQuery{&kIsButtonPressedNode, &kIsKeyPressedNode};
const DeviceQuery kReleasedQuery{&kIsButtonReleasedNode, &kIsKeyReleasedNode};
const DeviceQuery kDownQuery{&kIsButtonDownNode, &kIsKeyDownNode};

int32_t Platform() { return Builtin(kGetPlatformIdBuiltin); }
EntityRef GameStateControl() { return gamestatelib::GameStateCtrlEntity(); }

// What the control's functions, states and handlers share (c is the code's
// context): the players' devices, the device nodes' types and presence,
// and the players' custom tables in the settings state.
template <typename C>
int32_t PlayerCount(C& c) {
  return c.Property(kPlayerMetaDevice).Size();
}
// -1 for a player the lists do not hold.
template <typename C>
int32_t MetaOf(C& c, int32_t iPlayer) {
  return iPlayer >= 0 && iPlayer < PlayerCount(c) ? c.Property(kPlayerMetaDevice)[iPlayer].Get() : -1;
}
template <typename C>
EntityRef PadOfPlayer(C& c, int32_t iPlayer) {
  // Two pads are all that can be assigned: a player other than 0 or 1 gets a null entity, which
  // callers read as no pad.
  return iPlayer == 0 ? c.Property(kGamepadPlayer1).Get() : iPlayer == 1 ? c.Property(kGamepadPlayer2).Get() : EntityRef();
}
template <typename C>
void Stamp(C& c) {
  c.Property(kLastInputTime) = WorldLibLevelClock();
}
template <typename C>
bool IsType(C& c, EntityRef e, const char* type) {
  bool is = false;
  // A null entity is of no type, so callers may pass one without a test of their own.
  if (e.Get()) c.Ask(is, e, kIsOfTypeMessage, type);
  return is;
}
// A device node's presence, asked as Wii, keyboard or gamepad node; a node
// of none of these kinds is absent.
template <typename C>
bool NodePresent(C& c, EntityRef e) {
  // The type is checked first because the node's kind decides whether it is asked for its presence
  // at all. A null entity fails all three checks and counts as absent.
  if (!IsType(c, e, "WiiNode") && !IsType(c, e, "KeyboardNode") && !IsType(c, e, "GamepadNode")) return false;
  bool present = false;
  c.Ask(present, e, kIsPresent);
  return present;
}
// Whether the settings state holds the table of a save device and slot.
template <typename C>
bool HasTable(C& c, int32_t isavedevice, int32_t iplayer) {
  const EntityRef state = c.Property(kInputMapState);
  if (!state.Get() || isavedevice < 0 || iplayer < 0) return false;
  const auto maps = c.PropertyOf(state, kInputMapsList);
  // Each level is checked before it is indexed, save device first and then slot, so a short outer
  // list never reaches the inner Size(). Table does no checks of its own and depends on this
  // answer.
  return isavedevice < maps.Size() && iplayer < maps[isavedevice].Size();
}
template <typename C>
auto Table(C& c, int32_t isavedevice, int32_t iplayer) {
  // No checks here: a null state or an index out of range has to be ruled out with HasTable first.
  // Callers also write through the result, as SetGamePadDefaultButtonMap does when it assigns a
  // whole map.
  return c.PropertyOf(c.Property(kInputMapState), kInputMapsList)[isavedevice][iplayer];
}

// The functions of the control that handlers and states call by reference. The helpers at the top
// are plain C++; the ones listed under the constants below are also registered with the script
// type. Queries run downwards from LogicQueryOf to DeviceQueryOf, and assignments run through
// SetPlayerGamePad and ClearInputMapForPlayer.
struct CtrlFunctions : InputCtrl::Functions<CtrlFunctions> {
  // --- Helpers (not script members).
  void SetPadOfPlayer(int32_t iPlayer, EntityRef pad) {
    if (iPlayer == 0) Property(kGamepadPlayer1) = pad;
    if (iPlayer == 1) Property(kGamepadPlayer2) = pad;
  }
  EntityRef PadAt(int32_t i) {
    return i >= 0 && i < Property(kGamepadList).Size() ? Property(kGamepadList)[i].Get() : EntityRef();
  }
  // The binding at [b][p] of a table, -1 where the table has none.
  int32_t Binding(int32_t isavedevice, int32_t iplayer, int32_t b, int32_t p) {
    // A missing table, row or column gives the same -1 as an unbound entry, and DeviceQueryOf
    // answers false for a negative button. Callers therefore need no separate case for short
    // tables.
    if (!HasTable(*this, isavedevice, iplayer) || b < 0 || p < 0) return -1;
    const auto table = Table(*this, isavedevice, iplayer);
    if (b >= table.Size() || p >= table[b].Size()) return -1;
    return table[b][p];
  }
  int32_t TableSize(int32_t isavedevice, int32_t iplayer) {
    return HasTable(*this, isavedevice, iplayer) ? Table(*this, isavedevice, iplayer).Size() : 0;
  }
  void SetCameraEntry(const ScriptNamedProperty<CameraLists>& lists, int32_t isavedevice, int32_t iplayer, int32_t v) {
    const EntityRef state = Property(kInputMapState);
    if (!state.Get() || isavedevice < 0 || iplayer < 0) return;
    const auto all = PropertyOf(state, lists);
    if (isavedevice < all.Size() && iplayer < all[isavedevice].Size()) all[isavedevice][iplayer] = v;
  }
  void MarkModified() {
    if (Property(kInputMapState).Get().Get()) PropertyOf(Property(kInputMapState), kSettingsModified) = 1;
  }
  bool DeviceQueryOf(const DeviceQuery& query, int32_t iMetaDeviceId, int32_t iButtonDeviceId);
  bool LogicQueryOf(const DeviceQuery& query, int32_t iMetaDeviceId, int32_t iLogicButton, bool navigate);
  bool ProfileInitialized() {
    bool initialized = false;
    const EntityRef platform = BuiltinValueOf(kPlatformValue);
    if (platform.Get()) Ask(initialized, platform, kIsGamerProfileInitialized);
    return initialized;
  }
  bool PlatformTruth(const ScriptMessage<bool()>& message) {
    bool value = false;
    const EntityRef platform = BuiltinValueOf(kPlatformValue);
    if (platform.Get()) Ask(value, platform, message);
    return value;
  }
  int32_t EnterButton() {
    // The default is button 10. The platform is asked only after its profile is initialised, and a
    // value other than 10 or 11 makes HandleOverrides leave the tables alone.
    int32_t button = kPadButtonDown;
    const EntityRef platform = BuiltinValueOf(kPlatformValue);
    if (platform.Get() && ProfileInitialized()) Ask(button, platform, kGetEnterButtonAssigment);
    return button;
  }

  // --- Plain functions of the type.
  void SetPlayerGamePad(int32_t iPlayer, int32_t iGamePad);
  void ClearInputMapForPlayer(int32_t iPlayer);
  void HandleRemovedGamepads();
  void CopyIntegerListList(ButtonTable source, ButtonTable result);
  void GetMappedDeviceNameForPlayer(ScriptReply<ScriptText> name, int32_t iPlayer);
  void InputEnabled(ScriptReply<bool> out, int32_t iPlayer);
  void IsLogicButtonPressed(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iLogicButton);
  void IsLogicButtonReleased(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iLogicButton);
  void IsLogicButtonDown(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iLogicButton);
  void IsDeviceButtonPressed(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iButtonDeviceId);
  void IsDeviceButtonReleased(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iButtonDeviceId);
  void IsDeviceButtonDown(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iButtonDeviceId);
  void IsDeviceNavigationPressed(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iLogicalButton);
  void IsLegalKeyboardKey(ScriptReply<bool> out, int32_t iKey);
  void BroadcastButtonState(int32_t iLogicButton, int32_t iButtonState);
  void GetDefaultGamePadButtonMap(ScriptReply<EntityRef> map, int32_t iSaveDevice);
  void SetGamePadDefaultButtonMap(int32_t iSaveDevice, int32_t iPlayer);
  void HandleDefaults();
  void HandleOverrides();
};

// Each constant ties a member function to its script signature. The calls below and the
// registration at the end use the same constant, so the signature text and the C++ parameters have
// to be changed together.
constexpr ScriptFunctionRef<&CtrlFunctions::SetPlayerGamePad> kSetPlayerGamePad{
    "SetPlayerGamePad(iPlayer:integer,iGamePad:integer)"};
constexpr ScriptFunctionRef<&CtrlFunctions::ClearInputMapForPlayer> kClearInputMapForPlayerFn{
    "ClearInputMapForPlayer(iPlayer:integer)"};
constexpr ScriptFunctionRef<&CtrlFunctions::HandleRemovedGamepads> kHandleRemovedGamepads{"HandleRemovedGamepads()"};
constexpr ScriptFunctionRef<&CtrlFunctions::CopyIntegerListList> kCopyIntegerListList{
    "CopyIntegerListList(source:list(list(integer)),result:list(list(integer)))"};
constexpr ScriptFunctionRef<&CtrlFunctions::GetMappedDeviceNameForPlayer> kGetMappedDeviceNameForPlayer{
    "GetMappedDeviceNameForPlayer(iPlayer:integer):string"};
constexpr ScriptFunctionRef<&CtrlFunctions::InputEnabled> kInputEnabledFn{"InputEnabled(iPlayer:integer):truth"};
constexpr ScriptFunctionRef<&CtrlFunctions::IsLogicButtonPressed> kIsLogicButtonPressed{
    "IsLogicButtonPressed(iMetaDeviceId:integer,iLogicButton:integer):truth"};
constexpr ScriptFunctionRef<&CtrlFunctions::IsLogicButtonReleased> kIsLogicButtonReleased{
    "IsLogicButtonReleased(iMetaDeviceId:integer,iLogicButton:integer):truth"};
constexpr ScriptFunctionRef<&CtrlFunctions::IsLogicButtonDown> kIsLogicButtonDown{
    "IsLogicButtonDown(iMetaDeviceId:integer,iLogicButton:integer):truth"};
constexpr ScriptFunctionRef<&CtrlFunctions::IsDeviceButtonPressed> kIsDeviceButtonPressedFn{
    "IsDeviceButtonPressed(iMetaDeviceId:integer,iButtonDeviceId:integer):truth"};
constexpr ScriptFunctionRef<&CtrlFunctions::IsDeviceButtonReleased> kIsDeviceButtonReleasedFn{
    "IsDeviceButtonReleased(iMetaDeviceId:integer,iButtonDeviceId:integer):truth"};
constexpr ScriptFunctionRef<&CtrlFunctions::IsDeviceButtonDown> kIsDeviceButtonDownFn{
    "IsDeviceButtonDown(iMetaDeviceId:integer,iButtonDeviceId:integer):truth"};
constexpr ScriptFunctionRef<&CtrlFunctions::IsDeviceNavigationPressed> kIsDeviceNavigationPressed{
    "IsDeviceNavigationPressed(iMetaDeviceId:integer,iLogicalButton:integer):truth"};
constexpr ScriptFunctionRef<&CtrlFunctions::IsLegalKeyboardKey> kIsLegalKeyboardKey{
    "IsLegalKeyboardKey(iKey:integer):truth"};
constexpr ScriptFunctionRef<&CtrlFunctions::BroadcastButtonState> kBroadcastButtonState{
    "BroadcastButtonState(iLogicButton:integer,iButtonState:integer)"};
constexpr ScriptFunctionRef<&CtrlFunctions::GetDefaultGamePadButtonMap> kGetDefaultGamePadButtonMap{
    "GetDefaultGamePadButtonMap(iSaveDevice:integer):entity"};
constexpr ScriptFunctionRef<&CtrlFunctions::SetGamePadDefaultButtonMap> kSetGamePadDefaultButtonMap{
    "SetGamePadDefaultButtonMap(iSaveDevice:integer,iPlayer:integer)"};
constexpr ScriptFunctionRef<&CtrlFunctions::HandleDefaults> kHandleDefaults{"HandleDefaults()"};
constexpr ScriptFunctionRef<&CtrlFunctions::HandleOverrides> kHandleOverrides{"HandleOverrides()"};

// --- Devices and players.

void CtrlFunctions::SetPlayerGamePad(int32_t iPlayer, int32_t iGamePad) {
  const int32_t platform = Platform();
  // On PC the limit is the number of pads discovered; on the other platforms the library sets it.
  // PadAt still checks the list itself, so a limit above the list size ends in a null pad and an
  // early return.
  const int32_t limit = inputlib::IsPCOrEditor(platform)
                            ? Property(kGamepadList).Size()
                            : PropertyOf(InputLib::GetLibraryEntity(), inputlib::kMaxGamepads).Get();
  const bool tinrange = iGamePad >= 0 && iGamePad < limit;
  // The pad is checked before anything is cleared: a wrong index or an absent pad leaves the
  // player's present device as it was.
  if (!tinrange || !NodePresent(*this, PadAt(iGamePad))) return;
  if (Abandoned()) return;
  HANDLER_CALL(kClearInputMapForPlayerFn, iPlayer);
  if (iPlayer == 0 || iPlayer == 1) {
    if (iPlayer >= PlayerCount(*this)) return;
    SetPadOfPlayer(iPlayer, PadAt(iGamePad));
    Property(kPlayerMetaDevice)[iPlayer] = iPlayer == 0 ? inputlib::kMetaDeviceGamepad0 : inputlib::kMetaDeviceGamepad1;
    // The save device comes from the list that runs parallel to the pads; a pad without an entry
    // there gets the invalid value.
    const int32_t device =
        iGamePad < Property(kSaveDeviceList).Size() ? Property(kSaveDeviceList)[iGamePad].Get() : inputlib::kSaveDeviceInvalid;
    Property(kGamepadSaveDevice)[iPlayer] = device;
    bool hasMap = false;
    // Defaults are requested only when the game state knows no map for this device and player, so
    // a player's own bindings survive a change of pad.
    HANDLER_ASK(hasMap, GameStateControl(), kHasAnyInputMap, device, iPlayer);
    if (!hasMap) HANDLER_SEND(Self(), kSetDefaultMapping, iPlayer);
  }
  // Different pads end the work here. The rest resolves the case that one pad now stands in both
  // entries.
  if (Property(kGamepadPlayer1).Get().Get() != Property(kGamepadPlayer2).Get().Get()) return;
  if (inputlib::IsPCOrEditor(platform)) {
    // On PC the newest choice wins: giving player 2's pad to player 1 leaves player 2 without a
    // device.
    if (iPlayer == 0) HANDLER_CALL(kClearInputMapForPlayerFn, 1);
    if (iPlayer == 1) HANDLER_CALL(kClearInputMapForPlayerFn, 0);
    return;
  }
  // On the other platforms player 2 is moved instead, to the first present pad that is not player
  // 1's. With pads 0, 1 and 2 present and player 1 on pad 0, player 2 gets pad 1.
  for (int32_t i = 0; i < Property(kGamepadList).Size(); ++i) {
    const EntityRef pad = PadAt(i);
    const bool present = NodePresent(*this, pad);
    if (Abandoned()) return;
    if (present && pad.Get() != Property(kGamepadPlayer1).Get().Get()) {
      Property(kGamepadPlayer2) = pad;
      if (PlayerCount(*this) > 1 && i < Property(kSaveDeviceList).Size())
        Property(kGamepadSaveDevice)[1] = Property(kSaveDeviceList)[i].Get();
      return;
    }
  }
}

// Takes away the device only; the button tables in the settings state stay, so the player's
// bindings are there again when the device comes back. The pad entry is reset even for a player
// the lists do not hold.
void CtrlFunctions::ClearInputMapForPlayer(int32_t iPlayer) {
  SetPadOfPlayer(iPlayer, EntityRef());
  if (iPlayer < 0 || iPlayer >= PlayerCount(*this)) return;
  Property(kPlayerMetaDevice)[iPlayer] = inputlib::kMetaDeviceNone;
  Property(kGamepadSaveDevice)[iPlayer] = inputlib::kSaveDeviceInvalid;
}

void CtrlFunctions::CopyIntegerListList(ButtonTable source, ButtonTable result) {
  // Emptied first, so that result ends with exactly the source's rows in the same order and no old
  // rows in front.
  result.Clear();
  for (int32_t i = 0; i < source.Size(); ++i) result.PushBack(source[i]);
}

void CtrlFunctions::GetMappedDeviceNameForPlayer(ScriptReply<ScriptText> name, int32_t) { name = ""; }

// The reconnect prompt of the consoles: a pad a player plays with that is
// gone opens the in-game menu once and shows the prompt with the pads'
// numbers.
void CtrlFunctions::HandleRemovedGamepads() {
  const EntityRef pad1 = Property(kGamepadPlayer1), pad2 = Property(kGamepadPlayer2);
  const EntityRef hud = Property(kReconnectControllerHUD);
  const bool pad1Present = NodePresent(*this, pad1);
  const bool pad2Present = pad2.Get() && NodePresent(*this, pad2);
  if (Abandoned()) return;
  // The quiet case: player 1 has no pad, or each assigned pad is present. It hides the prompt and
  // releases the latch, so that a later loss opens the menu again.
  if (!pad1.Get() || (pad1Present && (!pad2.Get() || pad2Present))) {
    Property(kIngameMenuRaised) = false;
    if (hud.Get()) PropertyOf(hud, kEnabledProperty) = false;
    return;
  }
  bool tshowreconnectui = false;
  std::string scontroller;
  const EntityRef master = SceneCtrlLibMasterSceneCtrl();
  const EntityRef pads[2] = {pad1, pad2};
  for (int32_t iplayer = 0; iplayer < 2; ++iplayer) {
    const EntityRef egamepad = pads[iplayer];
    if (!egamepad.Get() || (iplayer == 0 ? pad1Present : pad2Present)) continue;
    const int32_t controller = PropertyOf(egamepad, kControllerIdProperty).Get();
    bool activating = false;
    if (master.Get()) HANDLER_ASK(activating, master, kIsActivatingScene);
    const int32_t gameMode = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kGameMode).Get();
    // On X360 a lost pad whose user is still signed in opens the menu, but adds no number to the
    // text and does not show the prompt by itself.
    if (Platform() == inputlib::kPlatformX360) {
      bool signedIn = false;
      const EntityRef platform = BuiltinValueOf(kPlatformValue);
      if (platform.Get()) HANDLER_ASK(signedIn, platform, kIsUserSignedIn, controller);
      if (signedIn) {
        // No menu is opened while a scene is being activated or in the main menu, and the latch
        // keeps it to one request per loss.
        if (!activating && gameMode != kGameModeMainMenu && !Property(kIngameMenuRaised)) {
          HANDLER_SEND(SceneCtrlLibLevelSceneCtrl(), kShowIngameMenu);
          Property(kIngameMenuRaised) = true;
        }
        continue;
      }
    }
    // Numbers shown to the player count from 1. When controllers 0 and 1 are both gone and player
    // 1's control takes no input, the loop reaches the second pad and the text becomes "1 + 2".
    if (!scontroller.empty()) scontroller += " + ";
    scontroller += std::to_string(controller + 1);
    if (activating) continue;
    if (gameMode == kGameModeMainMenu) {
      // In the main menu the prompt shows without any in-game menu, and the first lost pad ends
      // the search.
      tshowreconnectui = true;
      break;
    }
    EntityRef eplayerctrl;
    const EntityRef manager = playerlib::PlayerManagerEntity();
    if (manager.Get()) HANDLER_ASK(eplayerctrl, manager, playermanager::kGetPlayerCtrlByPlayerId, iplayer);
    // Outside the main menu only a player whose control takes input matters. A lost pad of an
    // inactive player adds its number to the text, but does not show the prompt on its own.
    if (eplayerctrl.Get() && PropertyOf(eplayerctrl, kIsInputActive).Get()) {
      if (!Property(kIngameMenuRaised)) {
        HANDLER_SEND(SceneCtrlLibLevelSceneCtrl(), kShowIngameMenu);
        Property(kIngameMenuRaised) = true;
      }
      tshowreconnectui = true;
      break;
    }
  }
  if (!hud.Get()) return;
  const EntityRef first = PropertyOf(hud, kFirstLogicalChildProperty);
  // The text box is expected as first child of the HUD's first child. The type test keeps the
  // message from going to another node, or to none, when the HUD is built differently.
  const EntityRef ereconnecttextbox = first.Get() ? PropertyOf(first, kFirstLogicalChildProperty).Get() : EntityRef();
  if (IsType(*this, ereconnecttextbox, "TextBox")) HANDLER_SEND(ereconnecttextbox, kSetTextSlotParam, kReconnectTextSlot,
                                                         ScriptText(scontroller.c_str()));
  PropertyOf(hud, kEnabledProperty) = tshowreconnectui;
}

// --- Queries.

void CtrlFunctions::InputEnabled(ScriptReply<bool> out, int32_t iPlayer) {
  const auto perPlayer = Property(kPlayerInputEnabled);
  // Both switches have to be on. A player the list does not hold answers false, which also covers
  // the time before Discover has added the two entries.
  out = Property(kInputEnabled).Get() && iPlayer >= 0 && iPlayer < perPlayer.Size() && perPlayer[iPlayer];
}

// Two key codes, 219 and 220, are left out. The pressed, released and down queries and the scan
// for any key go through this test, so neither code counts as input in them.
void CtrlFunctions::IsLegalKeyboardKey(ScriptReply<bool> out, int32_t iKey) { out = iKey != 219 && iKey != 220; }

// The shared core of the three device queries. The meta device selects the keyboard and mouse or a
// pad, and query selects the kind of question. A negative button, the mark of an unbound entry, is
// answered with false before a device is asked.
bool CtrlFunctions::DeviceQueryOf(const DeviceQuery& query, int32_t iMetaDeviceId, int32_t iButtonDeviceId) {
  if (iMetaDeviceId < 0 || iButtonDeviceId < 0) return false;
  bool answer = false;
  if (iMetaDeviceId == inputlib::kMetaDevicePC) {
    if (Platform() == inputlib::kPlatformEditor && Builtin(kGetConfigTruthBuiltin, "DisableMouseKeyboardInEditor"))
      return false;
    // Keys and mouse buttons share one number range, with the mouse from 256 on: 257 asks the
    // mouse node for its button 1, while 65 goes to the keyboard as key 65.
    if (iButtonDeviceId >= kFirstMouseDeviceButton) {
      const EntityRef mouse = Property(kMouse);
      if (mouse.Get()) Ask(answer, mouse, *query.button, iButtonDeviceId - kFirstMouseDeviceButton);
      return answer;
    }
    const EntityRef keyboard = Property(kKeyboard);
    if (keyboard.Get()) Ask(answer, keyboard, *query.key, iButtonDeviceId);
    if (Abandoned()) return false;
    bool legal = false;
    CallFor(legal, kIsLegalKeyboardKey, iButtonDeviceId);
    return answer && legal;
  }
  // The meta device is turned into a player number, and that number picks the pad node; a number
  // other than 0 or 1 finds no pad and answers false.
  int32_t player = -1;
  CallFor(player, inputlib::kGetPlayerNumberGamePadDevice, iMetaDeviceId);
  const EntityRef pad = PadOfPlayer(*this, player);
  if (!pad.Get() || Abandoned()) return false;
  Ask(answer, pad, *query.button, iButtonDeviceId);
  // Only the pad branch stamps the time here. Keyboard and mouse hits are stamped further up, in
  // LogicQueryOf and the device button handlers.
  if (answer) Stamp(*this);
  return answer;
}

void CtrlFunctions::IsDeviceButtonPressed(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iButtonDeviceId) {
  out = DeviceQueryOf(kPressedQuery, iMetaDeviceId, iButtonDeviceId);
}
void CtrlFunctions::IsDeviceButtonReleased(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iButtonDeviceId) {
  out = DeviceQueryOf(kReleasedQuery, iMetaDeviceId, iButtonDeviceId);
}
void CtrlFunctions::IsDeviceButtonDown(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iButtonDeviceId) {
  out = DeviceQueryOf(kDownQuery, iMetaDeviceId, iButtonDeviceId);
}

// Steps 2 to 4 of a logical query: the save device and slot, the custom
// table, the primary then the secondary binding; the pressed query falls
// back to stick navigation.
bool CtrlFunctions::LogicQueryOf(const DeviceQuery& query, int32_t iMetaDeviceId, int32_t iLogicButton, bool navigate) {
  if (iMetaDeviceId == inputlib::kMetaDeviceNone) return false;
  int32_t isavedevice = -1, iplayer = -1;
  CallFor(isavedevice, inputlib::kMetaDeviceToSaveDevice, iMetaDeviceId);
  CallFor(iplayer, inputlib::kGetSavePlayerNumber, iMetaDeviceId);
  if (isavedevice == -1 || Abandoned()) return false;
  if (iLogicButton >= 0 && iLogicButton < TableSize(isavedevice, iplayer)) {
    // The primary binding is asked first and a hit ends the loop. With a row {30, 257} the
    // keyboard is asked for key 30, and the mouse for its button 1 only when key 30 does not
    // match.
    for (int32_t priority = inputlib::kButtonInputPrimary; priority <= inputlib::kButtonInputSecondary; ++priority) {
      const bool hit = DeviceQueryOf(query, iMetaDeviceId, Binding(isavedevice, iplayer, iLogicButton, priority));
      if (Abandoned()) return false;
      if (hit) {
        Stamp(*this);
        return true;
      }
    }
  }
  // Reached also when the table has no row for the button, so menu navigation with the stick works
  // without any binding.
  if (!navigate) return false;
  bool navigated = false;
  CallFor(navigated, kIsDeviceNavigationPressed, iMetaDeviceId, iLogicButton);
  if (navigated) Stamp(*this);
  return navigated;
}

void CtrlFunctions::IsLogicButtonPressed(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iLogicButton) {
  // Only the pressed query passes true: navigation produces single events, which fit neither
  // released nor down.
  out = LogicQueryOf(kPressedQuery, iMetaDeviceId, iLogicButton, true);
}
void CtrlFunctions::IsLogicButtonReleased(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iLogicButton) {
  out = LogicQueryOf(kReleasedQuery, iMetaDeviceId, iLogicButton, false);
}
void CtrlFunctions::IsLogicButtonDown(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iLogicButton) {
  out = LogicQueryOf(kDownQuery, iMetaDeviceId, iLogicButton, false);
}

// Menu navigation with a pad's left stick, one fire per 0.2 s of the level
// clock for all devices together.
void CtrlFunctions::IsDeviceNavigationPressed(ScriptReply<bool> out, int32_t iMetaDeviceId, int32_t iLogicalButton) {
  out = false;
  if (iMetaDeviceId == inputlib::kMetaDeviceNone) return;
  Vector vstick(0.0f, 0.0f, 0.0f);
  int32_t itmp = -1;
  HANDLER_CALL_FOR(itmp, inputlib::kGetPlayerNumberGamePadDevice, iMetaDeviceId);
  if (itmp == 0 || itmp == 1) {
    const EntityRef pad = PadOfPlayer(*this, itmp);
    if (!pad.Get()) return;
    HANDLER_ASK(vstick, pad, kPadGetStickCircle, 0);
  }
  const float nthreshold = kNavigationThreshold;
  bool deflected = false;
  // Only the four menu directions react. Any other logical button leaves deflected false, so the
  // pressed query can pass every button through here.
  if (iLogicalButton == kMenuUp) deflected = vstick.y > nthreshold;
  if (iLogicalButton == kMenuDown) deflected = vstick.y < -nthreshold;
  if (iLogicalButton == kMenuRight) deflected = vstick.x > nthreshold;
  if (iLogicalButton == kMenuLeft) deflected = vstick.x < -nthreshold;
  const float now = WorldLibLevelClock();
  // A true answer also moves the repeat time: one at 10.0 s blocks further ones until 10.2 s. The
  // answer is therefore used up by the first caller that gets it, and a held stick steps at most
  // five times a second.
  if (!deflected || Property(kNavigationRepeatTime) > now) return;
  Property(kNavigationRepeatTime) = now + kNavigationRepeat;
  Stamp(*this);
  out = true;
}

void CtrlFunctions::BroadcastButtonState(int32_t, int32_t) {}

// --- Maps.

void CtrlFunctions::GetDefaultGamePadButtonMap(ScriptReply<EntityRef> map, int32_t iSaveDevice) {
  // X360/PS3 pads and generic PC pads share one map, the other known pads have their own. A save
  // device without a pad map gets a null entity, and SetGamePadDefaultButtonMap then copies
  // nothing.
  switch (iSaveDevice) {
    case inputlib::kSaveDeviceX360PS3:
    case inputlib::kSaveDeviceGenericPCGamepad: map = Property(kGamePadInputMap).Get(); break;
    case inputlib::kSaveDeviceRumblePad2: map = Property(kRumblePad2InputMap).Get(); break;
    case inputlib::kSaveDeviceSmartJoy: map = Property(kSmartJoyInputMap).Get(); break;
    case inputlib::kSaveDeviceTigerGame: map = Property(kTigerGameInputMap).Get(); break;
    default: map = EntityRef(); break;
  }
}

void CtrlFunctions::SetGamePadDefaultButtonMap(int32_t iSaveDevice, int32_t iPlayer) {
  EntityRef e;
  HANDLER_CALL_FOR(e, kGetDefaultGamePadButtonMap, iSaveDevice);
  bool isPadMap = false;
  // The entity has to answer to InputGamepadMap before its button list is read, since a reference
  // alone does not show what kind of node it points to.
  if (e.Get()) HANDLER_ASK(isPadMap, e, kHasScriptMessage, "InputGamepadMap");
  if (isPadMap && HasTable(*this, iSaveDevice, iPlayer)) {
    SetCameraEntry(kHorizontalCamListList, iSaveDevice, iPlayer, 0);
    SetCameraEntry(kVerticalCamListList, iSaveDevice, iPlayer, 0);
    Table(*this, iSaveDevice, iPlayer) = PropertyOf(e, inputgamepadmap::kButtonMapList).Get();
    const int32_t platform = Platform();
    if (inputlib::IsConsole(platform)) {
      // The value 1 needs three things at once: X360, an initialised profile, and the profile's
      // inverted Y axis. Every other console gets 0.
      const bool tinversey = ProfileInitialized() && platform == inputlib::kPlatformX360 &&
                             PlatformTruth(kGetYAxisInverseEnabled);
      if (Abandoned()) return;
      SetCameraEntry(kVerticalCamListList, iSaveDevice, iPlayer, tinversey ? 1 : 0);
    }
  }
  MarkModified();
}

void CtrlFunctions::HandleDefaults() {
  // Only X360 takes the setting from the user's profile; elsewhere this function leaves the
  // vertical entries as they are.
  if (Platform() != inputlib::kPlatformX360) return;
  const int32_t iverticalcam = ProfileInitialized() && PlatformTruth(kGetYAxisInverseEnabled) ? 1 : 0;
  if (Abandoned()) return;
  if (Property(kInputMapState).Get().Get()) {
    const auto lists = PropertyOf(Property(kInputMapState), kVerticalCamListList);
    for (int32_t isavedevice = 0; isavedevice < lists.Size(); ++isavedevice) {
      for (int32_t iplayer = 0; iplayer < lists[isavedevice].Size(); ++iplayer) lists[isavedevice][iplayer] = iverticalcam;
    }
  }
  const EntityRef events = GameEventLibGameEventCtrl();
  // Sent after the entries are written, so that a listener that reads them on this event finds the
  // new values. It goes out even without a settings state.
  HANDLER_SEND(events, kBroadcastGameEvent, kGameEventSettingsMenuUpdated, EntityRef(Self()), -1, 0.0f, EntityRef());
}

void CtrlFunctions::HandleOverrides() {
  if (Platform() != inputlib::kPlatformPS3) return;
  const int32_t ienterbutton = EnterButton();
  if (Abandoned()) return;
  int32_t select = -1, back = -1;
  // A value of 10 gives select 10 and back 11; a value of 11 swaps them. Any other value leaves
  // select at -1, and the tables are not touched.
  if (ienterbutton == kPadButtonDown) select = kPadButtonDown, back = kPadButtonRight;
  if (ienterbutton == kPadButtonRight) select = kPadButtonRight, back = kPadButtonDown;
  if (select < 0 || !Property(kInputMapState).Get().Get()) return;
  const auto maps = PropertyOf(Property(kInputMapState), kInputMapsList);
  for (int32_t i = 0; i < maps.Size(); ++i) {
    for (int32_t j = 0; j < maps[i].Size(); ++j) {
      const auto table = maps[i][j];
      // Only the primary binding, column 0, is replaced, and in each table of the settings state.
      // Rows and columns are tested because a stored table may be shorter than the button list.
      if (kMenuSelect < table.Size() && table[kMenuSelect].Size() > 0) table[kMenuSelect][0] = select;
      if (kMenuBack < table.Size() && table[kMenuBack].Size() > 0) table[kMenuBack][0] = back;
    }
  }
}

// --- States.

struct StateActiveConsole : InputCtrl::Block<StateActiveConsole> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // Eaten presses last one frame: the list is emptied before anything else in this state
      // happens.
      Property(kEatButtonPressedList).Clear();
      SCRIPT_CALL(kHandleRemovedGamepads);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct StateActivePC : InputCtrl::Block<StateActivePC> {
  SCRIPT_LOCAL(bool, tiningamemenu);
  SCRIPT_LOCAL(Vector, targetpos);

  // The key direction of a stick's four logical buttons (up, down, left,
  // right from `first`), normalised.
  Vector KeyDirection(int32_t first) {
    static const Vector kSteps[4] = {Vector(0, 1, 0), Vector(0, -1, 0), Vector(-1, 0, 0), Vector(1, 0, 0)};
    Vector v(0.0f, 0.0f, 0.0f);
    for (int32_t k = 0; k < 4; ++k) {
      bool down = false;
      // Asked by meta device and not by player, so the keys move the vector whether or not a
      // player holds the keyboard, and the input switches do not matter here.
      CallFor(down, kIsLogicButtonDown, inputlib::kMetaDevicePC, first + k);
      if (Abandoned()) return v;
      if (down) v = v + kSteps[k];
    }
    // Up and right together give (1, 1, 0), scaled to about (0.71, 0.71, 0), so a diagonal is no
    // faster than a straight direction. Opposite keys cancel to zero, and the length test keeps
    // that from being divided by zero.
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vector(v.x / length, v.y / length, v.z / length) : v;
  }
  Vector Damp(Vector current, Vector target, float delta) {
    Vector out = current;
    CallFor(out, mathlib::kLinearDampVector, current, target, delta);
    return out;
  }
  void Cursor() {
    const EntityRef mouse = Property(kMouse);
    // In the editor the cursor is shown and its lock is left alone, whatever menu is open.
    if (Platform() == inputlib::kPlatformEditor) {
      Send(mouse, kShowCursor);
      return;
    }
    tiningamemenu = false;
    const EntityRef level = SceneCtrlLibLevelSceneCtrl();
    if (level.Get()) {
      bool ingame = false, gameover = false;
      Ask(ingame, level, kInIngameMenu);
      if (Abandoned()) return;
      if (!ingame) Ask(gameover, level, kInGameoverMenu);
      tiningamemenu = ingame || gameover;
    }
    bool mainMenu = false;
    const EntityRef master = SceneCtrlLibMasterSceneCtrl();
    if (master.Get()) Ask(mainMenu, master, kInMainMenu);
    if (Abandoned() || !mouse.Get()) return;
    // Shown and locked are set as opposites: in a menu the cursor is visible and free, in play it
    // is hidden and held at the centre.
    const bool free = mainMenu || tiningamemenu;
    Send(mouse, free ? kShowCursor : kHideCursor);
    Send(mouse, kSetLockedToCenter, !free);
  }
  void Frame() {
    Property(kEatButtonPressedList).Clear();
    Cursor();
    if (Abandoned()) return;
    const float timepassed = BuiltinValueOf(kTimePassedValue);
    targetpos = KeyDirection(kFirstLogicalStickKey[0]);
    if (Abandoned()) return;
    Property(kKeyboardMovementStick) = Damp(Property(kKeyboardMovementStick), targetpos, timepassed * kKeyboardStickRate);
    bool keyboardOnly = false;
    Ask(keyboardOnly, GameStateControl(), kGetKeyboardOnly);
    if (Abandoned()) return;
    // With the keyboard alone the camera keys drive the camera stick and the mouse is not read.
    // The sensitivity takes the place of the fixed rate used for movement.
    if (keyboardOnly) {
      targetpos = KeyDirection(kFirstLogicalStickKey[1]);
      float sensitivity = 0.0f;
      Ask(sensitivity, GameStateControl(), kGetModifiedKeyboardCameraSensitivity);
      if (Abandoned()) return;
      Property(kKeyboardCameraStick) = Damp(Property(kKeyboardCameraStick), targetpos, sensitivity * timepassed);
      return;
    }
    Vector delta(0.0f, 0.0f, 0.0f);
    if (Property(kMouse).Get().Get()) Ask(delta, Property(kMouse), kGetDelta);
    float sensitivity = 0.0f;
    Ask(sensitivity, GameStateControl(), kGetModifiedSensitivity);
    if (Abandoned()) return;
    // The sign of y changes and z is passed on unscaled: a delta of (4, 3, 0) at a sensitivity of
    // 0.01 becomes (0.04, -0.03, 0). Neither damping nor the frame time is applied.
    Property(kMouseSpeed) = Vector(delta.x * sensitivity, -delta.y * sensitivity, delta.z);
    Property(kKeyboardCameraStick) = Property(kMouseSpeed).Get();
  }
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_DO(Frame());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

// Finds the pads, gives them to the players, asks for the default button tables and then hands
// over to the active state of the platform.
struct StateInitialize : InputCtrl::Block<StateInitialize> {
  SCRIPT_LOCAL(ScriptList<GameControllerInfo>, gamecontrollerlist);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(bool, tkeyboardassigned);
  SCRIPT_LOCAL(int32_t, icontrollerid);
  SCRIPT_LOCAL(int32_t, inumofpresentcontrolleres);
  SCRIPT_LOCAL(ScriptList<bool>, tpresentcontroller);
  SCRIPT_LOCAL(int32_t, k);

  // One gamepad node under the device folder, reading controller id.
  void MakePad(int32_t id, const char* name, int32_t saveDevice) {
    EntityRef pad;
    CallFor(pad, kCreateNodeBuiltin, "GamePadNode", Property(kDeviceFolder).Get());
    if (!pad.Get()) {
      FormLogLine("[InputCtrl] no gamepad node for controller %d\n", id);
      return;
    }
    PropertyOf(pad, kControllerIdProperty) = id;
    PropertyOf(pad, kStickZoneMinProperty) = 0.3f;
    PropertyOf(pad, kStickZoneMaxProperty) = 0.9f;
    PropertyOf(pad, kNameProperty) = ScriptText(name);
    Property(kGamepadList).PushBack(pad);
    Property(kSaveDeviceList).PushBack(saveDevice);
  }
  void Discover() {
    EntityRef parent = PropertyOf(Self(), kLogicalParentProperty);
    EntityRef folder;
    // The pad nodes live below a node named Devices under this node's parent. Without it no pad is
    // made, and on PC player 1 then gets the keyboard.
    if (parent.Get()) Ask(folder, parent, kFindNodeMessage, "Devices");
    if (Abandoned()) return;
    Property(kDeviceFolder) = folder;
    CallFor(gamecontrollerlist, kGetGameControllerInfoListBuiltin);
    const int32_t platform = Platform();
    if (folder.Get() && inputlib::IsConsole(platform)) {
      // Consoles get four pads, with controller ids 0 to 3, whether or not a controller is
      // connected; absent ones are sorted out later by NodePresent.
      for (i = 0; i < 4; ++i) {
        const std::string name = "GamePadNode_" + std::to_string(i.Get());
        MakePad(i, name.c_str(), inputlib::kSaveDeviceX360PS3);
      }
    } else if (folder.Get() && inputlib::IsPCOrEditor(platform)) {
      for (i = 0; i < gamecontrollerlist.Size(); ++i) {
        int32_t device = inputlib::kSaveDeviceGenericPCGamepad;
        CallFor(device, inputlib::kProductNameToSaveDevice, gamecontrollerlist[i]->productName());
        if (Abandoned()) return;
        const std::string name = gamecontrollerlist[i]->productName().CStr();
        MakePad(i, name.c_str(), device);
      }
    }
    Property(kPlayerInputEnabled).PushBack(true);
    Property(kPlayerInputEnabled).PushBack(true);
  }
  void AssignPC() {
    tkeyboardassigned = false;
    icontrollerid = -1;
    Ask(icontrollerid, Self(), kGetMostValidGamepadControllerId);
    if (Abandoned()) return;
    if (icontrollerid > -1) {
      Call(kSetPlayerGamePad, 0, icontrollerid.Get());
    } else {
      Send(Self(), kSetKeyboardForPlayer, 0);
      // Remembered so that the keyboard is not taken away again from player 1 for player 2.
      tkeyboardassigned = true;
    }
    if (Abandoned()) return;
    icontrollerid = -1;
    // Asked a second time after player 1's device is set, because the handler skips pads that are
    // in use. With one pad player 1 gets it and player 2 the keyboard; with two pads nobody holds
    // the keyboard; with none player 1 has the keyboard and player 2 nothing.
    Ask(icontrollerid, Self(), kGetMostValidGamepadControllerId);
    if (Abandoned()) return;
    if (icontrollerid > -1) {
      Call(kSetPlayerGamePad, 1, icontrollerid.Get());
    } else if (!tkeyboardassigned) {
      Send(Self(), kSetKeyboardForPlayer, 1);
    }
  }
  // Player 1 takes the first present pad, player 2 the last one after it.
  void AssignConsole() {
    Property(kGamepadPlayer1) = EntityRef();
    Property(kGamepadPlayer2) = EntityRef();
    inumofpresentcontrolleres = 0;
    tpresentcontroller.Clear();
    for (i = 0; i < Property(kGamepadList).Size(); ++i) {
      const bool present = NodePresent(*this, Property(kGamepadList)[i].Get());
      if (Abandoned()) return;
      tpresentcontroller.PushBack(present);
      if (present) ++inumofpresentcontrolleres;
    }
    if (inumofpresentcontrolleres < 1 || Property(kPlayerMetaDevice).Size() < 2) return;
    // The empty loop leaves i at the first present pad. It cannot run past the end, as the count
    // above is at least 1.
    for (i = 0; i < tpresentcontroller.Size() && !tpresentcontroller[i]; ++i) {
    }
    Property(kGamepadPlayer1) = Property(kGamepadList)[i].Get();
    Property(kPlayerMetaDevice)[0] = inputlib::kMetaDeviceGamepad0;
    Property(kGamepadSaveDevice)[0] = Property(kSaveDeviceList)[i].Get();
    if (inumofpresentcontrolleres < 2) return;
    // The loop starts at player 1's own pad and does not stop at a hit, so the last present pad
    // stays. With pads 1, 2 and 3 present, player 2 is set to 1, then 2, and ends with 3; the
    // count of at least 2 makes sure that the result differs from player 1's pad.
    for (k = i; k < tpresentcontroller.Size(); ++k) {
      if (!tpresentcontroller[k]) continue;
      Property(kGamepadPlayer2) = Property(kGamepadList)[k].Get();
      Property(kPlayerMetaDevice)[1] = inputlib::kMetaDeviceGamepad1;
      Property(kGamepadSaveDevice)[1] = Property(kSaveDeviceList)[k].Get();
    }
  }
  void Assign() {
    if (inputlib::IsPCOrEditor(Platform())) {
      AssignPC();
    } else {
      AssignConsole();
    }
    if (Abandoned()) return;
    Property(kTitleGamepad) = -1;
    PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kDebugAnimationGamepad) = Property(kGamepadPlayer1).Get();
    // Sent after the assignment, since the handler looks at the players' pads to decide which
    // default tables to fill.
    Send(Self(), kSetAllDefaultMappings);
  }

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    SCRIPT_DO(Discover());
    // Has to follow Discover: the assignment picks from the pad list that Discover fills.
    SCRIPT_DO(Assign());
    if (inputlib::IsConsole(Platform())) SCRIPT_ENTER_STATE(StateActiveConsole);
    // On PC the per-frame state needs a master scene control. Without one it is not entered, and
    // the keyboard sticks and mouse speed are not updated.
    if (inputlib::IsPCOrEditor(Platform()) && SceneCtrlLibMasterSceneCtrl().Get()) SCRIPT_ENTER_STATE(StateActivePC);
    SCRIPT_END;
  }
};

// --- The root: every message handler.

struct Root : InputCtrl::Block<Root> {
  SCRIPT_LOCAL(int32_t, imetadevice);
  SCRIPT_LOCAL(bool, tpressed);
  SCRIPT_LOCAL(int32_t, iplayer);
  SCRIPT_LOCAL(int32_t, igamepad);
  SCRIPT_LOCAL(int32_t, ibutton);
  SCRIPT_LOCAL(int32_t, ikey);
  SCRIPT_LOCAL(int32_t, imouse);
  // Several helpers take their input from these locals and not from parameters: SaveDeviceOf
  // writes isavedevice and iplayer, and HasTable and SetPCDefault read them.
  SCRIPT_LOCAL(int32_t, isavedevice);
  SCRIPT_LOCAL(int32_t, ilogicbutton);
  SCRIPT_LOCAL(int32_t, ideviceid);
  SCRIPT_LOCAL(int32_t, itmp);
  SCRIPT_LOCAL(Vector, vtmp);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  bool KeyboardOnly() {
    bool keyboardOnly = false;
    Ask(keyboardOnly, GameStateControl(), kGetKeyboardOnly);
    return keyboardOnly;
  }
  // The save device and slot of a meta device into isavedevice and iplayer.
  void SaveDeviceOf(int32_t meta) {
    // Both are reset first, so a lookup that gives nothing leaves -1 and not the values of an
    // earlier call.
    isavedevice = -1;
    iplayer = -1;
    HANDLER_CALL_FOR(isavedevice, inputlib::kMetaDeviceToSaveDevice, meta);
    HANDLER_CALL_FOR(iplayer, inputlib::kGetSavePlayerNumber, meta);
  }
  // The custom table of isavedevice and iplayer, when the settings hold it.
  bool HasTable() { return inputctrl::HasTable(*this, isavedevice.Get(), iplayer.Get()); }
  auto Table(int32_t device, int32_t slot) { return inputctrl::Table(*this, device, slot); }

  // --- Life cycle.
  void OnInitializeLocal() {
    PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl) = EntityRef(Self());
    const int32_t players = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kNumPlayers).Get();
    // Sized before the clear message is sent: the handler loops over the size of the list, and
    // over an empty list it would set no entry.
    Property(kPlayerMetaDevice).Resize(players);
    Property(kGamepadSaveDevice).Resize(players);
    HANDLER_SEND(Self(), kClearAllInputMappings);
  }
  void OnInitializeExternal() {
    const EntityRef defaults = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kDefaultInputMapState);
    // A state that is already set wins over the library's default. The choice is made before
    // StateInitialize starts, since that state asks for default tables, and they are written into
    // this object.
    if (!Property(kInputMapState).Get().Get() && defaults.Get()) Property(kInputMapState) = defaults;
    HANDLER_ENTER_STATE(StateInitialize);
  }

  // --- Devices and players.
  void OnSetInputMapState(EntityRef e) { Property(kInputMapState) = e; }
  void OnSetInputEnabled(bool tEnabled) { Property(kInputEnabled) = tEnabled; }
  void OnSetInputEnabledForPlayer(int32_t iPlayer, bool tEnabled) {
    if (iPlayer >= 0 && iPlayer < Property(kPlayerInputEnabled).Size()) Property(kPlayerInputEnabled)[iPlayer] = tEnabled;
  }
  void OnSetGamepadForPlayer1(int32_t iGamePad) { HANDLER_CALL(kSetPlayerGamePad, 0, iGamePad); }
  void OnSetGamepadForPlayer2(int32_t iGamePad) { HANDLER_CALL(kSetPlayerGamePad, 1, iGamePad); }
  // The keyboard and mouse move to iPlayer: never shared.
  void OnSetKeyboardForPlayer(int32_t iPlayer) {
    for (itmp = 0; itmp < PlayerCount(*this); ++itmp) {
      if (itmp == iPlayer) {
        HANDLER_CALL(kClearInputMapForPlayerFn, itmp.Get());
        Property(kPlayerMetaDevice)[itmp] = inputlib::kMetaDevicePC;
        Property(kGamepadSaveDevice)[itmp] = inputlib::kSaveDeviceInvalid;
        tpressed = false;
        // The keyboard and mouse bindings sit in slot 0 whoever plays with them, so the question
        // is put for slot 0 and not for iPlayer.
        HANDLER_ASK(tpressed, GameStateControl(), kHasAnyInputMap, inputlib::kSaveDeviceKeyboardMouse, 0);
        if (!tpressed) HANDLER_SEND(Self(), kSetDefaultMapping, inputlib::kMetaDevicePC);
      } else if (Property(kPlayerMetaDevice)[itmp] == inputlib::kMetaDevicePC) {
        // Takes the keyboard from its former holder. With an iPlayer outside the list this is all
        // that happens.
        HANDLER_CALL(kClearInputMapForPlayerFn, itmp.Get());
      }
    }
  }
  void OnGetActiveGamepadId(ScriptReply<int32_t> out, int32_t iPlayer) {
    out = -1;
    if (iPlayer < 0) return;
    if (MetaOf(*this, iPlayer) == inputlib::kMetaDevicePC) {
      out = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kKeyboardMouseControllerId).Get();
      return;
    }
    const EntityRef pad = PadOfPlayer(*this, iPlayer);
    if (!pad.Get()) return;
    const bool known = IsType(*this, pad, "GamepadNode") || IsType(*this, pad, "WiiNode");
    // A pad node of another kind answers 0 and its controller id is not read. That differs from
    // the -1 of a player without a device.
    out = known ? PropertyOf(pad, kControllerIdProperty).Get() : 0;
  }
  void OnGetActiveInputDeviceProductName(ScriptReply<ScriptText> out, int32_t iPlayer) {
    if (MetaOf(*this, iPlayer) == inputlib::kMetaDevicePC) {
      out = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kKeyboardMouseProductName).Get();
      return;
    }
    const EntityRef pad = PadOfPlayer(*this, iPlayer);
    if (pad.Get()) {
      out = PropertyOf(pad, kProductNameProperty).Get();
      return;
    }
    ScriptFunctionLocal<ScriptText> player;
    HANDLER_CALL_FOR(player, kGetEnumMemberNameFromValueBuiltin, "PLAYER", iPlayer);
    const std::string text = std::string("No input device defined for Player ") + player.Get().CStr();
    out = ScriptText(text.c_str());
  }
  void OnGetMetaDeviceForPlayer(ScriptReply<int32_t> out, int32_t iPlayer) { out = MetaOf(*this, iPlayer); }
  void OnClearAllInputMappings() {
    for (itmp = 0; itmp < PlayerCount(*this); ++itmp) {
      Property(kPlayerMetaDevice)[itmp] = inputlib::kMetaDeviceNone;
      Property(kGamepadSaveDevice)[itmp] = inputlib::kSaveDeviceInvalid;
    }
    // The loop covers the lists only; the two pad entries are separate properties and need their
    // own reset. The button tables stay as they are.
    Property(kGamepadPlayer1) = EntityRef();
    Property(kGamepadPlayer2) = EntityRef();
  }
  void OnClearInputMapForPlayer(int32_t iPlayer) { HANDLER_CALL(kClearInputMapForPlayerFn, iPlayer); }
  // The first free present pad, from the first present X360 pad on when
  // there is one, else from the start of the list.
  void OnGetMostValidGamepadControllerId(ScriptReply<int32_t> out) {
    out = -1;
    if (Property(kGamepadList).Size() == 0) return;
    ScriptFunctionLocal<ScriptList<GameControllerInfo>> gamecontrollerlist;
    HANDLER_CALL_FOR(gamecontrollerlist, kGetGameControllerInfoListBuiltin);
    if (gamecontrollerlist.Get().Size() == 0) return;
    igamepad = -1;
    HANDLER_CALL_FOR(igamepad, inputlib::kGetIndexOfFirstX360GamePad, gamecontrollerlist.Get());
    // Pass 0 runs from the first X360 pad to the end, pass 1 over the whole list. With pads 0 to 2
    // present and the first X360 pad at 1, the order is 1, 2, then 0, 1, 2, so pad 0 is taken only
    // when 1 and 2 are in use.
    for (int32_t pass = igamepad >= 0 ? 0 : 1; pass < 2; ++pass) {
      for (itmp = pass == 0 ? igamepad.Get() : 0; itmp < gamecontrollerlist.Get().Size(); ++itmp) {
        if (!gamecontrollerlist.Get()[itmp]->present()) continue;
        // Set to true beforehand, so a question without an answer counts as in use and the pad is
        // passed over.
        tpressed = true;
        HANDLER_ASK(tpressed, Self(), kIsGamepadAllreadyMapped, itmp.Get());
        if (!tpressed) {
          // The index in the controller list is given back as the id; both agree because Discover
          // gives pad i the id i.
          out = itmp.Get();
          return;
        }
      }
    }
  }
  void OnIsGamepadAllreadyMapped(ScriptReply<bool> out, int32_t iControllerId) {
    int32_t first = -1, second = -1;
    // Goes by the ids that OnGetActiveGamepadId reports. A player without a device reports -1, so
    // callers have to pass a real id: -1 would count as in use.
    HANDLER_ASK(first, Self(), kGetActiveGamepadId, 0);
    HANDLER_ASK(second, Self(), kGetActiveGamepadId, 1);
    out = first == iControllerId || second == iControllerId;
  }
  void OnIsGamepadDevicePresent(ScriptReply<bool> out, int32_t iDeviceId) {
    out = iDeviceId >= 0 && iDeviceId < Property(kGamepadList).Size() && NodePresent(*this, Property(kGamepadList)[iDeviceId].Get());
  }
  void OnUsesMouse(ScriptReply<bool> out, int32_t iPlayer) {
    out = false;
    if (MetaOf(*this, iPlayer) != inputlib::kMetaDevicePC) return;
    out = !KeyboardOnly();
  }
  void OnSetVibration(int32_t iPlayer, int32_t iMotorID, float nPower) {
    const EntityRef pad = PadOfPlayer(*this, iPlayer);
    if (!pad.Get()) return;
    if (IsType(*this, pad, "GamepadNode")) {
      HANDLER_SEND(pad, kPadSetVibration, iMotorID, nPower);
    } else if (IsType(*this, pad, "ControlSetup")) {
      HANDLER_SEND(pad, kControlSetupSetVibration, iMotorID, nPower);
    }
  }
  void OnGetReconnectHudUi(ScriptReply<EntityRef> out) { out = Property(kReconnectControllerHUD).Get(); }

  // --- Logical button queries.
  void PlayerQuery(ScriptReply<bool> out, int32_t iPlayer, int32_t iLogicButton,
                   const ScriptFunctionRef<&CtrlFunctions::IsLogicButtonDown>& query) {
    // The query is bound to IsLogicButtonDown by its type, so only the down handlers can use this
    // helper; the pressed and released handlers spell out the same steps.
    out = false;
    tpressed = false;
    HANDLER_CALL_FOR(tpressed, kInputEnabledFn, iPlayer);
    if (!tpressed) return;
    tpressed = false;
    HANDLER_CALL_FOR(tpressed, query, MetaOf(*this, iPlayer), iLogicButton);
    if (tpressed) Stamp(*this);
    out = tpressed.Get();
  }
  void OnIsPlayerButtonPressed(ScriptReply<bool> out, int32_t iPlayer, int32_t iLogicButton) {
    out = false;
    tpressed = false;
    HANDLER_CALL_FOR(tpressed, kInputEnabledFn, iPlayer);
    if (!tpressed) return;
    tpressed = false;
    HANDLER_CALL_FOR(tpressed, kIsLogicButtonPressed, MetaOf(*this, iPlayer), iLogicButton);
    if (tpressed) Stamp(*this);
    out = tpressed.Get();
  }
  void OnIsPlayerButtonDown(ScriptReply<bool> out, int32_t iPlayer, int32_t iLogicButton) {
    PlayerQuery(out, iPlayer, iLogicButton, kIsLogicButtonDown);
  }
  void OnIsButtonDown(ScriptReply<bool> out, int32_t iPlayer, int32_t iLogicButton) {
    PlayerQuery(out, iPlayer, iLogicButton, kIsLogicButtonDown);
  }
  void OnIsButtonReleased(ScriptReply<bool> out, int32_t iPlayer, int32_t iLogicButton) {
    out = false;
    tpressed = false;
    HANDLER_CALL_FOR(tpressed, kInputEnabledFn, iPlayer);
    if (!tpressed) return;
    tpressed = false;
    HANDLER_CALL_FOR(tpressed, kIsLogicButtonReleased, MetaOf(*this, iPlayer), iLogicButton);
    if (tpressed) Stamp(*this);
    out = tpressed.Get();
  }
  // Any player: player 1, player 2 in co-op, and on PC the keyboard of no player.
  void OnIsButtonPressed(ScriptReply<bool> out, int32_t iLogicButton) {
    out = false;
    if (!Property(kInputEnabled)) return;
    tpressed = false;
    imetadevice = MetaOf(*this, 0);
    HANDLER_CALL_FOR(tpressed, kIsLogicButtonPressed, imetadevice.Get(), iLogicButton);
    if (!tpressed) {
      int32_t gameMode = 1;
      HANDLER_CALL_FOR(gameMode, projectlib::kGetGameMode);
      if (gameMode == kGameModeCoop) {
        imetadevice = MetaOf(*this, 1);
        HANDLER_CALL_FOR(tpressed, kIsLogicButtonPressed, imetadevice.Get(), iLogicButton);
      }
    }
    if (!tpressed && inputlib::IsPCOrEditor(Platform())) {
      imetadevice = inputlib::kMetaDevicePC;
      HANDLER_CALL_FOR(tpressed, kIsLogicButtonPressed, imetadevice.Get(), iLogicButton);
    }
    if (!tpressed) return;
    Property(kLastDevicePressed) = imetadevice.Get();
    Stamp(*this);
    out = true;
  }
  void OnIsMetaDeviceButtonPressed(ScriptReply<bool> out, int32_t iMetaDevice, int32_t iLogicButton) {
    out = false;
    if (!Property(kInputEnabled)) return;
    tpressed = false;
    HANDLER_CALL_FOR(tpressed, kIsLogicButtonPressed, iMetaDevice, iLogicButton);
    if (!tpressed) return;
    Property(kLastDevicePressed) = iMetaDevice;
    Stamp(*this);
    out = true;
  }
  // --- Device button queries.
  void OnIsDeviceButtonDown(ScriptReply<bool> out, int32_t iMetaDevice, int32_t iDeviceButtonId) {
    HANDLER_CALL_FOR(out, kIsDeviceButtonDownFn, iMetaDevice, iDeviceButtonId);
    // DeviceQueryOf stamps pad hits itself; this stamp adds the keyboard and mouse. No input
    // switch is tested, so the raw state can be read while input is off.
    if (out.Get()) Stamp(*this);
  }
  void OnIsDeviceButtonPressed(ScriptReply<bool> out, int32_t iMetaDevice, int32_t iDeviceButtonId) {
    HANDLER_CALL_FOR(out, kIsDeviceButtonPressedFn, iMetaDevice, iDeviceButtonId);
    if (out.Get()) Stamp(*this);
  }
  void OnIsKeyboardKeyPressed(ScriptReply<bool> out, int32_t iKey) {
    out = false;
    bool pressed = false, legal = false;
    // Asks the keyboard node directly, past the meta devices, so it works whoever holds the
    // keyboard, and the editor switch tested in DeviceQueryOf does not apply.
    if (Property(kKeyboard).Get().Get()) HANDLER_ASK(pressed, Property(kKeyboard).Get(), kIsKeyPressedNode, iKey);
    HANDLER_CALL_FOR(legal, kIsLegalKeyboardKey, iKey);
    out = pressed && legal;
  }
  // --- Sticks: the keyboard player's vectors, a pad's through the console map.
  void Stick(ScriptReply<Vector> out, int32_t iPlayer, int32_t iLogicId, bool polar) {
    out = Vector(0.0f, 0.0f, 0.0f);
    imetadevice = MetaOf(*this, iPlayer);
    if (imetadevice == inputlib::kMetaDevicePC) {
      // Any id other than kStickMovement reads the camera vector. StateActivePC computes both
      // vectors once per frame, so this handler only reads them.
      vtmp = iLogicId == kStickMovement ? Property(kKeyboardMovementStick).Get() : Property(kKeyboardCameraStick).Get();
      if (polar) HANDLER_CALL_FOR(vtmp, mathlib::kToPolarXZ, vtmp.Get());
    } else {
      itmp = -1;
      HANDLER_CALL_FOR(itmp, inputlib::kGetPlayerNumberGamePadDevice, imetadevice.Get());
      // A player without a pad leaves with the zero vector set at the top; the map is not asked.
      if (itmp != 0 && itmp != 1) return;
      vtmp = Vector(0.0f, 0.0f, 0.0f);
      const EntityRef map = Property(kGamePadInputMap);
      if (map.Get()) {
        // The console map serves both pads and every kind of pad; itmp selects whose pad it reads.
        HANDLER_ASK(vtmp, map, polar ? inputmaps::kGetStickPolar : inputmaps::kGetStickCircle, PadOfPlayer(*this, itmp),
                    iLogicId);
      }
    }
    const Vector v = vtmp;
    // A polar result counts as movement by its y alone, a plain one by any component that is not
    // zero. Only then is the input time stamped, so a stick at rest does not pass as activity.
    const bool moved = polar ? v.y > 0.0f : (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f);
    if (moved) Stamp(*this);
    out = v;
  }
  void OnGetStickCircle(ScriptReply<Vector> out, int32_t iPlayer, int32_t iLogicId) { Stick(out, iPlayer, iLogicId, false); }
  void OnGetStickPolar(ScriptReply<Vector> out, int32_t iPlayer, int32_t iLogicId) { Stick(out, iPlayer, iLogicId, true); }
  void OnGetMouseSpeed(ScriptReply<Vector> out) { out = Property(kMouseSpeed).Get(); }
  // --- Sensitivities.
  void OnConvertMouseSensitivity(ScriptReply<float> out, int32_t i, int32_t iMax) {
    // Maps 0 to iMax onto 0.001 to 0.05: step 5 of 10 gives 0.5 * 0.049 + 0.001 = 0.0255. The
    // offset keeps step 0 from stopping the mouse. iMax must not be 0.
    out = static_cast<float>(i) / static_cast<float>(iMax) * 0.049f + 0.001f;
  }
  void OnConvertKeyboardCameraSensitivity(ScriptReply<float> out, int32_t i, int32_t iMax) {
    // Same scheme with the range 10 to 300: step 5 of 10 gives 155. The cast comes before the
    // division, as integer division would turn each step below iMax into 0.
    out = static_cast<float>(i) / static_cast<float>(iMax) * 290.0f + 10.0f;
  }
  // --- Activity and press-any-button.
  void OnLastDevice(ScriptReply<int32_t> out) { out = Property(kLastDevicePressed).Get(); }
  void OnLastPlayablePressed(ScriptReply<int32_t> out) {
    out = -1;
    // The last device is matched with the players as they are now; a device that neither player
    // holds any more, or the keyboard used by nobody, gives -1.
    iplayer = Property(kLastDevicePressed) == MetaOf(*this, 0) ? 0 : Property(kLastDevicePressed) == MetaOf(*this, 1) ? 1 : -1;
    if (iplayer == -1) return;
    const EntityRef manager = playerlib::PlayerManagerEntity();
    if (!manager.Get()) return;
    for (itmp = 0; itmp < 2; ++itmp) {
      const auto controls = PropertyOf(manager, playermanager::kPlayerCtrlList);
      const EntityRef control = itmp < controls.Size() ? controls[itmp].Get() : EntityRef();
      if (!control.Get()) continue;
      int32_t id = -1;
      HANDLER_ASK(id, control, kGetPlayerId);
      if (id == iplayer) {
        // The answer is the position in the player control list, not the player number. When the
        // control at position 0 has player id 1 and player 2 pressed last, the answer is 0.
        out = itmp.Get();
        return;
      }
    }
  }
  // The first pad, key or mouse button pressed this frame.
  bool PressedOn(EntityRef node, const ScriptMessage<bool(int32_t)>& query, int32_t button) {
    bool pressed = false;
    if (node.Get()) Ask(pressed, node, query, button);
    return pressed;
  }
  void FoundPad(int32_t pad, int32_t button) {
    Property(kWasGamepadPressed) = true;
    Property(kLastGamepadPressedIndex) = pad;
    // With -1 the caller reports the pad but no button, and the last input keeps its former value.
    if (button >= 0) Property(kLastInputPressed) = button;
    Stamp(*this);
  }
  void OnHasAnyDevicePressedStart(ScriptReply<bool> out, bool tAlsoCheckAdvanceButton) {
    out = false;
    Property(kWasGamepadPressed) = false;
    // Noted before the search, so a scan that finds nothing still counts as done for this frame.
    Property(kLastPressScanFrame) = Builtin(kGetFrameNumberBuiltin);
    const int32_t platform = Platform();
    if (inputlib::IsConsole(platform)) {
      for (igamepad = 0; igamepad < Property(kGamepadList).Size(); ++igamepad) {
        const EntityRef pad = Property(kGamepadList)[igamepad].Get();
        if (!NodePresent(*this, pad)) continue;
        // Consoles ask each present pad for start, and for the enter button only on request. The
        // flag has no effect on PC, where each pad button counts.
        bool hit = PressedOn(pad, kIsButtonPressedNode, kPadStart);
        if (!hit && tAlsoCheckAdvanceButton) {
          ibutton = kPadButtonDown;
          const EntityRef platformNode = BuiltinValueOf(kPlatformValue);
          bool profile = false;
          if (platformNode.Get()) HANDLER_ASK(profile, platformNode, kIsGamerProfileInitialized);
          if (profile) HANDLER_ASK(ibutton, platformNode, kGetEnterButtonAssigment);
          hit = PressedOn(pad, kIsButtonPressedNode, ibutton);
        }
        if (Abandoned()) return;
        if (hit) {
          FoundPad(igamepad, -1);
          out = true;
          return;
        }
      }
      return;
    }
    if (!inputlib::IsPCOrEditor(platform)) return;
    const int32_t buttons = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kNumGamepadButtons).Get();
    // The order is pads, keys, mouse, and the first hit ends the scan. With a pad button and a key
    // pressed in the same frame the pad is reported.
    for (igamepad = 0; igamepad < Property(kGamepadList).Size(); ++igamepad) {
      const EntityRef pad = Property(kGamepadList)[igamepad].Get();
      if (!NodePresent(*this, pad)) continue;
      for (ibutton = 0; ibutton < buttons; ++ibutton) {
        if (!PressedOn(pad, kIsButtonPressedNode, ibutton)) continue;
        FoundPad(igamepad, ibutton);
        out = true;
        return;
      }
    }
    if (Abandoned()) return;
    if (platform == inputlib::kPlatformEditor && Builtin(kGetConfigTruthBuiltin, "DisableMouseKeyboardInEditor")) return;
    // The 256 key codes fill the range below the first mouse button, so no key can be taken for a
    // mouse button in the tables.
    for (ikey = 0; ikey < 256; ++ikey) {
      bool legal = false;
      HANDLER_CALL_FOR(legal, kIsLegalKeyboardKey, ikey.Get());
      if (!legal || !PressedOn(Property(kKeyboard).Get(), kIsKeyPressedNode, ikey)) continue;
      Property(kWasGamepadPressed) = false;
      Property(kLastInputPressed) = ikey.Get();
      Stamp(*this);
      out = true;
      return;
    }
    const EntityRef mouseMap = Property(kMouseInputMap);
    const int32_t mouseButtons = mouseMap.Get() ? PropertyOf(mouseMap, inputmousemap::kButtonMapList).Get().Size() : 0;
    for (imouse = 0; imouse < mouseButtons; ++imouse) {
      if (!PressedOn(Property(kMouse).Get(), kIsButtonPressedNode, imouse)) continue;
      Property(kWasGamepadPressed) = false;
      Property(kLastInputPressed) = imouse.Get();
      Stamp(*this);
      out = true;
      return;
    }
  }
  void OnHasAnybodyPressedAnything(ScriptReply<bool> out) {
    out = false;
    if (inputlib::IsPCOrEditor(Platform())) {
      HANDLER_ASK(out, Self(), kHasAnyDevicePressedStart, true);
      return;
    }
    for (igamepad = 0; igamepad < Property(kGamepadList).Size(); ++igamepad) {
      const EntityRef pad = Property(kGamepadList)[igamepad].Get();
      if (!NodePresent(*this, pad)) continue;
      for (ibutton = 0; ibutton < 16; ++ibutton) {
        // Four numbers are passed over, so 12 of the 16 buttons can count as a press here.
        if (ibutton == 8 || ibutton == 9 || ibutton == 14 || ibutton == 15) continue;
        if (!PressedOn(pad, kIsButtonPressedNode, ibutton)) continue;
        FoundPad(igamepad, -1);
        out = true;
        return;
      }
    }
  }
  // The scan of this frame, run once.
  void ScanOnce() {
    // A scan already made in this frame is used as it is, whoever asked for it and with either
    // value of the flag.
    if (Property(kLastPressScanFrame) == Builtin(kGetFrameNumberBuiltin)) return;
    bool any = false;
    HANDLER_ASK(any, Self(), kHasAnyDevicePressedStart, false);
  }
  void OnLastDeviceWasGamepad(ScriptReply<bool> out) {
    HANDLER_DO(ScanOnce());
    out = Property(kWasGamepadPressed).Get();
  }
  void OnLastGamepadPressed(ScriptReply<int32_t> out) {
    HANDLER_DO(ScanOnce());
    out = Property(kLastGamepadPressedIndex).Get();
  }
  void OnLastPressedEditorOnly(ScriptReply<int32_t> out) {
    out = -1;
    if (Platform() != inputlib::kPlatformEditor) return;
    HANDLER_DO(ScanOnce());
    out = Property(kLastInputPressed).Get();
  }
  // --- Bookkeeping.
  void OnEatButtonPressed(int32_t iLogicButton) { Property(kEatButtonPressedList).PushBack(iLogicButton); }
  // The lists grow to hold iPlayer and never shrink: no registration is lost.
  void OnRegisterButtonListener(int32_t iPlayer, EntityRef eListener) {
    if (iPlayer < 0 || iPlayer >= kMaxListenerPlayers) {
      FormLogLine("[InputCtrl] button listener for player %d refused\n", iPlayer);
      return;
    }
    // Grown only when too short: a first listener for player index 1 makes two lists, with the
    // first one empty. Resizing on each call would cut off that second list as soon as index 0
    // registers.
    if (Property(kButtonListenerListList).Size() < iPlayer + 1) Property(kButtonListenerListList).Resize(iPlayer + 1);
    Property(kButtonListenerListList)[iPlayer].PushBack(eListener);
  }

  // --- Maps.
  void OnSetAllDefaultMappings() {
    if (inputlib::IsConsole(Platform())) {
      // Consoles use a single save device, so both of its slots are filled directly and the
      // keyboard table is left out.
      HANDLER_CALL(kSetGamePadDefaultButtonMap, inputlib::kSaveDeviceX360PS3, 0);
      HANDLER_CALL(kSetGamePadDefaultButtonMap, inputlib::kSaveDeviceX360PS3, 1);
      return;
    }
    for (itmp = 0; itmp < 2; ++itmp) {
      if (PadOfPlayer(*this, itmp).Get()) {
        HANDLER_SEND(Self(), kSetDefaultMapping, itmp == 0 ? inputlib::kMetaDeviceGamepad0 : inputlib::kMetaDeviceGamepad1);
      } else {
        // A player without a pad still gets a filled console table in that slot, so a pad of that
        // kind finds bindings later.
        HANDLER_CALL(kSetGamePadDefaultButtonMap, inputlib::kSaveDeviceX360PS3, itmp.Get());
      }
    }
    HANDLER_SEND(Self(), kSetDefaultMapping, inputlib::kMetaDevicePC);
  }
  // The PC default: the keyboard table with the mouse table laid over it
  // (mouse button m as 256 + m), entries the keyboard table has only.
  void SetPCDefault() {
    const EntityRef keyboardMap = Property(kKeyboardInputMap), mouseMap = Property(kMouseInputMap);
    if (!HasTable()) return;
    auto table = Table(isavedevice, 0);
    if (keyboardMap.Get()) table = PropertyOf(keyboardMap, inputkeyboardmap::kButtonMapList).Get();
    if (!mouseMap.Get()) return;
    const auto mouse = PropertyOf(mouseMap, inputmousemap::kButtonMapList);
    for (ilogicbutton = 0; ilogicbutton < mouse.Size() && ilogicbutton < table.Size(); ++ilogicbutton) {
      for (itmp = inputlib::kButtonInputPrimary; itmp <= inputlib::kButtonInputSecondary; ++itmp) {
        if (itmp >= mouse[ilogicbutton].Size() || itmp >= table[ilogicbutton].Size()) continue;
        const int32_t button = mouse[ilogicbutton][itmp];
        // An entry of -1 in the mouse table keeps the key already there; mouse button 1 replaces
        // it with 257. The order matters: the keyboard table assigned afterwards would wipe out
        // the mouse buttons.
        if (button != -1) table[ilogicbutton][itmp] = button + kFirstMouseDeviceButton;
      }
    }
  }
  void OnSetDefaultMapping(int32_t iMetaDevice) {
    SaveDeviceOf(iMetaDevice);
    if (Abandoned() || iplayer == -1 || isavedevice == -1) return;
    const EntityRef state = Property(kInputMapState);
    if (state.Get()) {
      const auto h = PropertyOf(state, kHorizontalCamListList), v = PropertyOf(state, kVerticalCamListList);
      // The camera entries are reset before the tables are filled. SetGamePadDefaultButtonMap may
      // set the vertical entry to 1 for an inverted X360 profile, and a reset after it would lose
      // that.
      if (isavedevice < h.Size() && iplayer < h[isavedevice].Size()) h[isavedevice][iplayer] = 0;
      if (isavedevice < v.Size() && iplayer < v[isavedevice].Size()) v[isavedevice][iplayer] = 0;
    }
    if (iMetaDevice == inputlib::kMetaDevicePC) {
      isavedevice = inputlib::kSaveDeviceKeyboardMouse;
      iplayer = 0;
      SetPCDefault();
    } else {
      HANDLER_CALL(kSetGamePadDefaultButtonMap, isavedevice.Get(), iplayer.Get());
    }
    if (state.Get()) PropertyOf(state, kSettingsModified) = 1;
  }
  void OnGetDeviceButtonId(ScriptReply<int32_t> out, int32_t iMetaDevice, int32_t iLogicButton) {
    out = -1;
    SaveDeviceOf(iMetaDevice);
    if (Abandoned() || isavedevice == -1) return;
    // Kept aside, because iplayer is set to 0 for the first test and HasTable reads that local.
    const int32_t device = isavedevice, slot = iplayer;
    iplayer = 0;
    if (!HasTable() || iLogicButton < 0 || iLogicButton >= Table(device, 0).Size()) return;
    if (iMetaDevice == inputlib::kMetaDevicePC) {
      const bool keyboardOnly = KeyboardOnly();
      if (Abandoned()) return;
      const auto binding = Table(device, 0)[iLogicButton];
      // In mouse mode the secondary binding is preferred: the row {30, 257} answers 257, while
      // keyboard-only mode answers 30. An unbound secondary of -1 falls through to the primary
      // one.
      if (!keyboardOnly && binding.Size() > 1 && binding[1] >= 0) {
        out = binding[1].Get();
        return;
      }
    }
    iplayer = slot;
    if (!HasTable()) return;
    const auto table = Table(device, slot);
    if (iLogicButton < table.Size() && table[iLogicButton].Size() > 0) out = table[iLogicButton][0].Get();
  }
  void OnGetPrioritizedDeviceButtonId(ScriptReply<int32_t> out, int32_t iMetaDevice, int32_t iLogicButton,
                                      int32_t iPriority) {
    out = -1;
    SaveDeviceOf(iMetaDevice);
    // The answer is for exactly this priority; an unbound or missing entry gives -1, with no
    // switch to the other binding as in OnGetDeviceButtonId.
    if (Abandoned() || !HasTable() || iLogicButton < 0 || iPriority < 0) return;
    const auto table = Table(isavedevice, iplayer);
    if (iLogicButton < table.Size() && iPriority < table[iLogicButton].Size()) out = table[iLogicButton][iPriority].Get();
  }
  // Rebinding: a gameplay action that held iDeviceButton takes over the
  // binding b had at iPriority (a swap); menu buttons (0-13) keep theirs.
  void OnSetDeviceButtonId(int32_t iMetaDevice, int32_t iLogicButton, int32_t iDeviceButton, int32_t iPriority) {
    SaveDeviceOf(iMetaDevice);
    if (Abandoned() || !HasTable()) return;
    const auto table = Table(isavedevice, iplayer);
    // Checked before anything is written, so a refused rebinding leaves the table and the modified
    // mark unchanged.
    if (iLogicButton < 0 || iLogicButton >= table.Size() || iPriority < 0 || iPriority >= table[iLogicButton].Size()) {
      FormLogLine("[InputCtrl] rebinding of logical button %d at priority %d refused\n", iLogicButton, iPriority);
      return;
    }
    const int32_t previous = table[iLogicButton][iPriority];
    for (ilogicbutton = kFirstGameplayButton; ilogicbutton < table.Size(); ++ilogicbutton) {
      for (itmp = 0; itmp < table[ilogicbutton].Size(); ++itmp) {
        const int32_t bound = table[ilogicbutton][itmp];
        // With row A {5, -1} and row B {7, -1}, setting A at priority 0 to button 7 writes 5 into
        // B and then 7 into A. If A had nothing there, B gets -1 and is unbound. ilogicbutton is
        // the loop local, iLogicButton the parameter: the names differ only in case.
        if (bound >= 0 && bound == iDeviceButton && ilogicbutton != iLogicButton) table[ilogicbutton][itmp] = previous;
      }
    }
    table[iLogicButton][iPriority] = iDeviceButton;
    PropertyOf(Property(kInputMapState), kSettingsModified) = 1;
  }
  void OnPreLoadPlatformSpecificSetup() {
    HANDLER_CALL(kHandleDefaults);
    HANDLER_CALL(kHandleOverrides);
  }
  // Only the overrides run again here. HandleDefaults would replace all vertical camera entries on
  // X360 with the profile's value, including loaded ones.
  void OnPostLoadPlatformSpecificSetup() { HANDLER_CALL(kHandleOverrides); }
  void OnGetGamepadInputSetupRef(ScriptReply<EntityRef> out, int32_t iControllerId) {
    out = EntityRef();
    if (Platform() != inputlib::kPlatformEditor) return;
    if (iControllerId < 0 || iControllerId >= Property(kGamepadList).Size()) return;
    const EntityRef pad = Property(kGamepadList)[iControllerId].Get();
    if (!pad.Get()) return;
    const ScriptText name = PropertyOf(pad, kProductNameProperty);
    // The map is found by product name, then save device, then default map. Without a name there
    // is nothing to look up, and the answer stays null.
    if (name.IsEmpty()) return;
    isavedevice = -1;
    HANDLER_CALL_FOR(isavedevice, inputlib::kProductNameToSaveDevice, name);
    HANDLER_CALL_FOR(out, kGetDefaultGamePadButtonMap, isavedevice.Get());
  }
};

// Each of these tables lists the names and script types of a function's locals and is handed to
// Function() in the registration below. The functions themselves use ordinary C++ locals, so the
// compiler does not notice when a name here and a name there drift apart.
const ScriptLocalDecl kSetPlayerGamePadLocals[] = {{"tinrange", "truth"}, {"i", "integer"}};
const ScriptLocalDecl kHandleRemovedGamepadsLocals[] = {
    {"tshowreconnectui", "truth"}, {"_eactivegamepadlist", "list(entity)"}, {"iplayer", "integer"},
    {"scontroller", "string"},     {"egamepad", "entity"},                  {"eplayerctrl", "entity"},
    {"ereconnecttextbox", "entity"}};
const ScriptLocalDecl kLogicLocals[] = {{"isavedevice", "integer"}, {"iplayer", "integer"}};
const ScriptLocalDecl kNavigationLocals[] = {{"nthreshold", "number"}, {"vstick", "vector"}, {"itmp", "integer"}};
const ScriptLocalDecl kSetGamePadDefaultLocals[] = {{"e", "entity"}, {"tinversey", "truth"}};
const ScriptLocalDecl kHandleDefaultsLocals[] = {{"iverticalcam", "integer"}, {"isavedevice", "integer"},
                                                 {"iplayer", "integer"}};
const ScriptLocalDecl kHandleOverridesLocals[] = {{"ienterbutton", "integer"}, {"i", "integer"}, {"j", "integer"}};

}  // namespace inputctrl

Script* RegisterInputCtrlScript(int moduleIndex) {
  using namespace inputctrl;
  // Pairs each message with its handler, so a new handler needs both its method and a line in this
  // list. The states are entered by type in the code, and the platform is chosen there and not by
  // the names given here. The last block gives the BUTTON_STATES values 0 to 2.
  return RegisterScriptModule<InputCtrl>(
      ScriptModuleHeader("InputCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnSetInputMapState>(kSetInputMapState),
          On<&Root::OnSetInputEnabled>(kSetInputEnabled),
          On<&Root::OnSetInputEnabledForPlayer>(kSetInputEnabledForPlayer),
          On<&Root::OnSetGamepadForPlayer1>(kSetGamepadForPlayer1),
          On<&Root::OnSetGamepadForPlayer2>(kSetGamepadForPlayer2),
          On<&Root::OnSetKeyboardForPlayer>(kSetKeyboardForPlayer),
          On<&Root::OnGetActiveGamepadId>(kGetActiveGamepadId),
          On<&Root::OnGetActiveInputDeviceProductName>(kGetActiveInputDeviceProductName),
          On<&Root::OnGetMetaDeviceForPlayer>(kGetMetaDeviceForPlayer),
          On<&Root::OnClearAllInputMappings>(kClearAllInputMappings),
          On<&Root::OnClearInputMapForPlayer>(kClearInputMapForPlayer),
          On<&Root::OnGetMostValidGamepadControllerId>(kGetMostValidGamepadControllerId),
          On<&Root::OnIsGamepadAllreadyMapped>(kIsGamepadAllreadyMapped),
          On<&Root::OnIsGamepadDevicePresent>(kIsGamepadDevicePresent),
          On<&Root::OnUsesMouse>(kUsesMouse),
          On<&Root::OnSetVibration>(kSetVibration),
          On<&Root::OnGetReconnectHudUi>(kGetReconnectHudUi),
          On<&Root::OnIsPlayerButtonPressed>(kIsPlayerButtonPressed),
          On<&Root::OnIsPlayerButtonDown>(kIsPlayerButtonDown),
          On<&Root::OnIsButtonDown>(kIsButtonDown),
          On<&Root::OnIsButtonReleased>(kIsButtonReleased),
          On<&Root::OnIsButtonPressed>(kIsButtonPressed),
          On<&Root::OnIsMetaDeviceButtonPressed>(kIsMetaDeviceButtonPressed),
          On<&Root::OnIsDeviceButtonDown>(kIsDeviceButtonDown),
          On<&Root::OnIsDeviceButtonPressed>(kIsDeviceButtonPressed),
          On<&Root::OnIsKeyboardKeyPressed>(kIsKeyboardKeyPressed),
          On<&Root::OnGetStickCircle>(kGetStickCircle),
          On<&Root::OnGetStickPolar>(kGetStickPolar),
          On<&Root::OnGetMouseSpeed>(kGetMouseSpeed),
          On<&Root::OnConvertMouseSensitivity>(kConvertMouseSensitivity),
          On<&Root::OnConvertKeyboardCameraSensitivity>(kConvertKeyboardCameraSensitivity),
          On<&Root::OnLastDevice>(kLastDevice),
          On<&Root::OnLastPlayablePressed>(kLastPlayablePressed),
          On<&Root::OnHasAnyDevicePressedStart>(kHasAnyDevicePressedStart),
          On<&Root::OnHasAnybodyPressedAnything>(kHasAnybodyPressedAnything),
          On<&Root::OnLastDeviceWasGamepad>(kLastDeviceWasGamepad),
          On<&Root::OnLastGamepadPressed>(kLastGamepadPressed),
          On<&Root::OnLastPressedEditorOnly>(kLastPressedEditorOnly),
          On<&Root::OnEatButtonPressed>(kEatButtonPressed),
          On<&Root::OnRegisterButtonListener>(kRegisterButtonListener),
          On<&Root::OnSetAllDefaultMappings>(kSetAllDefaultMappings),
          On<&Root::OnSetDefaultMapping>(kSetDefaultMapping),
          On<&Root::OnGetDeviceButtonId>(kGetDeviceButtonId),
          On<&Root::OnGetPrioritizedDeviceButtonId>(kGetPrioritizedDeviceButtonId),
          On<&Root::OnSetDeviceButtonId>(kSetDeviceButtonId),
          On<&Root::OnPreLoadPlatformSpecificSetup>(kPreLoadPlatformSpecificSetup),
          On<&Root::OnPostLoadPlatformSpecificSetup>(kPostLoadPlatformSpecificSetup),
          On<&Root::OnGetGamepadInputSetupRef>(kGetGamepadInputSetupRef),
          Function(kSetPlayerGamePad, kSetPlayerGamePadLocals, kAccessPrivate),
          Function(kClearInputMapForPlayerFn, kAccessPrivate),
          Function(kHandleRemovedGamepads, kHandleRemovedGamepadsLocals, kAccessPrivate),
          Function(kCopyIntegerListList, kAccessPrivate),
          Function(kGetMappedDeviceNameForPlayer, kAccessPrivate),
          Function(kInputEnabledFn, kAccessPrivate),
          Function(kIsLogicButtonPressed, kLogicLocals, kAccessPrivate),
          Function(kIsLogicButtonReleased, kLogicLocals, kAccessPrivate),
          Function(kIsLogicButtonDown, kLogicLocals, kAccessPrivate),
          Function(kIsDeviceButtonPressedFn, kAccessPrivate),
          Function(kIsDeviceButtonReleasedFn, kAccessPrivate),
          Function(kIsDeviceButtonDownFn, kAccessPrivate),
          Function(kIsDeviceNavigationPressed, kNavigationLocals, kAccessPrivate),
          Function(kIsLegalKeyboardKey, kAccessPrivate),
          Function(kBroadcastButtonState, kAccessPrivate),
          Function(kGetDefaultGamePadButtonMap, kAccessPrivate),
          Function(kSetGamePadDefaultButtonMap, kSetGamePadDefaultLocals, kAccessPrivate),
          Function(kHandleDefaults, kHandleDefaultsLocals, kAccessPrivate),
          Function(kHandleOverrides, kHandleOverridesLocals, kAccessPrivate),
          StateBlock<StateInitialize>("Initialize", kAccessPrivate),
          StateBlock<StateActiveConsole>("StateActive__PS3_X360_ONLY", kAccessPrivate),
          StateBlock<StateActivePC>("StateActive__PC_EDITOR_ONLY", kAccessPrivate),
      },
      {
          {"BUTTON_STATES", "BUTTON_STATE_PRESSED", 0},
          {"BUTTON_STATES", "BUTTON_STATE_RELEASED", 1},
          {"BUTTON_STATES", "BUTTON_STATE_DOWN", 2},
      });
}
