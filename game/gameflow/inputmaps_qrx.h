#pragma once
// The input map node types: the map of one device kind (InputGamepadMap,
// InputKeyboardMap, InputMouseMap) holds a button table that its
// InputButtonMap children fill, and a pad map the InputStickMap children
// that name its sticks; InputSetMode forces an input type in a scene. The
// input control reads the tables and asks the pad map for sticks.
//
// A button table is a list(list(integer)): entry b lists the device button
// ids of logical button b, element 0 the primary (BUTTON_INPUT___PRIMARY),
// element 1 the secondary; -1 is unbound. The map nodes make 41 entries
// (logical buttons 0 to 40) of three elements.
#include "game/gamemodules.h"

using ButtonTable = ScriptList<ScriptList<int32_t>>;

namespace inputmaps {
// The highest logical button (LOGICAL_INPUT_BUTTON___SIZE) and the last
// element index of a binding list: the tables hold 41 entries of 3.
const int32_t kLogicalButtonSize = 40;
const int32_t kBindingLast = 2;

// Sent by InputButtonMap and InputStickMap to their parent map.
constexpr ScriptMessage<void(int32_t, int32_t, int32_t)> kRegisterButtonMap{
    "command_register_button_map(iDeviceButton:integer,iPriority:integer,iLogicalButton:integer)"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kRegisterStickMap{
    "command_register_stick_map(iToId:integer,eMap:entity)"};
// InputGamepadMap: the sticks of a pad by logical stick; the logical button
// a device button serves at a priority.
constexpr ScriptMessage<Vector(EntityRef, int32_t)> kGetStickCircle{
    "command_get_stick_circle(eGamepad:entity,iLogicId:integer):vector"};
constexpr ScriptMessage<Vector(EntityRef, int32_t)> kGetStickPolar{
    "command_get_stick_polar(eGamepad:entity,iLogicId:integer):vector"};
constexpr ScriptMessage<int32_t(int32_t, int32_t)> kGetLogicalIdFromDeviceId{
    "command_get_logicalId_from_deviceId(iButtonId:integer,iBUTTON_INPUT:integer):integer"};
}  // namespace inputmaps

struct InputGamepadMap : ScriptModule<InputGamepadMap> {};
namespace inputgamepadmap {
extern const InputGamepadMap::Property<ScriptText> kDeviceIdEnumName;  // 0 "GamepadButton"
extern const InputGamepadMap::Property<ScriptText> kStickEnumName;     // 1 "GamepadStick"
extern const InputGamepadMap::Property<ButtonTable> kButtonMapList;    // 2
extern const InputGamepadMap::Property<ScriptList<EntityRef>> kStickMapList;  // 3 by logical stick
}  // namespace inputgamepadmap

struct InputKeyboardMap : ScriptModule<InputKeyboardMap> {};
namespace inputkeyboardmap {
extern const InputKeyboardMap::Property<ScriptText> kDeviceIdEnumName;  // 0 "KeyboardKeys"
extern const InputKeyboardMap::Property<ButtonTable> kButtonMapList;    // 1
}  // namespace inputkeyboardmap

struct InputMouseMap : ScriptModule<InputMouseMap> {};
namespace inputmousemap {
extern const InputMouseMap::Property<ScriptText> kDeviceIdEnumName;  // 0 "MouseButtons"
extern const InputMouseMap::Property<ScriptText> kStickEnumName;     // 1 "MOUSE_STICKS"
extern const InputMouseMap::Property<ButtonTable> kButtonMapList;    // 2
}  // namespace inputmousemap

struct InputButtonMap : ScriptModule<InputButtonMap> {};
namespace inputbuttonmap {
extern const InputButtonMap::Property<int32_t> kPriority;   // 0 BUTTON_INPUT
extern const InputButtonMap::Property<int32_t> kDeviceId;   // 1 in the parent's device enumeration
extern const InputButtonMap::Property<int32_t> kLogicalId;  // 2 LOGICAL_INPUT_BUTTONS
}  // namespace inputbuttonmap

struct InputStickMap : ScriptModule<InputStickMap> {};
namespace inputstickmap {
extern const InputStickMap::Property<int32_t> kFromId;  // 0 a stick of the parent's stick enumeration
extern const InputStickMap::Property<int32_t> kToId;    // 1 LOGICAL_INPUT_STICKS
}  // namespace inputstickmap

struct InputSetMode : ScriptModule<InputSetMode> {};
namespace inputsetmode {
extern const InputSetMode::Property<EntityRef> kInputCtrl;   // 0
extern const InputSetMode::Property<int32_t> kGameMode;      // 1 META_INPUT_DEVICES, "-1"
extern const InputSetMode::Property<bool> kKeyboardOnly;     // 2 "true"
}  // namespace inputsetmode
