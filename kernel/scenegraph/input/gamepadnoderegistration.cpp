// The registered script type "GamepadNode": its properties, query messages,
// declared events and enumerations.
#include "kernel/scenegraph/input/gamepadnode.h"
#include "kernel/scenegraph/input/inputnodetext.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/gamecontroller.h"

namespace {

// Nothing checks the object's type here, so the functions below must only be registered on
// GamepadNode or types derived from it.
GamepadNode* PadOf(void* object) { return static_cast<GamepadNode*>(object); }

uint32_t GetControllerIDThunk(void* n) { return static_cast<uint32_t>(PadOf(n)->GetControllerID()); }
// The node may refuse the id, so a script that writes controllerID can read the old value back.
void SetControllerIDThunk(void* n, uint32_t v) { PadOf(n)->SetControllerID(static_cast<int32_t>(v)); }
float GetZoneMinThunk(void* n) { return PadOf(n)->GetStickZoneMin(); }
// A value that would not stay below the maximum is dropped without an error; the property then
// keeps its former value.
void SetZoneMinThunk(void* n, float v) { PadOf(n)->SetStickZoneMin(v); }
float GetZoneMaxThunk(void* n) { return PadOf(n)->GetStickZoneMax(); }
void SetZoneMaxThunk(void* n, float v) { PadOf(n)->SetStickZoneMax(v); }
// This hands out the text of the node's own m_productName. SetControllerID reassigns that string,
// so the pointer should not be kept across a rebind.
const char* GetProductNameThunk(void* n) { return PadOf(n)->GetProductName(); }

// Single-cell results go into a, which puts the button index in a + 1. A missing controller gives
// false rather than an error.
void IsButtonDownMSG(void* n, ValueCell* a) { SetCellTruth(a, PadOf(n)->IsButtonDown(GetCellInt(a + 1))); }
void IsButtonPressedMSG(void* n, ValueCell* a) { SetCellTruth(a, PadOf(n)->IsButtonPressed(GetCellInt(a + 1))); }
void IsButtonReleasedMSG(void* n, ValueCell* a) { SetCellTruth(a, PadOf(n)->IsButtonReleased(GetCellInt(a + 1))); }
void GetButtonPressureMSG(void* n, ValueCell* a) { SetCellFloat(a, PadOf(n)->GetButtonPressure(GetCellInt(a + 1))); }
// A vector result occupies three cells, a to a + 2, so the stick index is found in a + 3. The same
// offset holds for the other stick queries.
void GetStickRawMSG(void* n, ValueCell* a) { SetCellVector(a, PadOf(n)->GetStickRaw(GetCellInt(a + 3))); }
void GetStickSquareMSG(void* n, ValueCell* a) { SetCellVector(a, PadOf(n)->GetStickSquare(GetCellInt(a + 3))); }
void GetStickCircleMSG(void* n, ValueCell* a) { SetCellVector(a, PadOf(n)->GetStickCircle(GetCellInt(a + 3))); }
// The vector is not a position: x carries the angle in radians and y the remapped length from 0 to
// 1.
void GetStickPolarMSG(void* n, ValueCell* a) { SetCellVector(a, PadOf(n)->GetStickPolar(GetCellInt(a + 3))); }
// With no result to return, the arguments begin at a: the motor first, then the power.
void SetVibrationMSG(void* n, ValueCell* a) { PadOf(n)->SetVibration(GetCellInt(a), GetCellFloat(a + 1)); }
void GetVibrationMSG(void* n, ValueCell* a) { SetCellFloat(a, PadOf(n)->GetVibration(GetCellInt(a + 1))); }
// The node is ignored, because the thresholds are set through a free function and not on the bound
// controller. Calling this on one GamepadNode is therefore no way to set them for that node alone.
void SetTriggerThresholdsMSG(void*, ValueCell* a) { SetTriggerThresholds(GetCellFloat(a), GetCellFloat(a + 1)); }
// Two numbers are returned as one vector, pressed in x and released in y, with z left at 0. Unlike
// the setter, this asks the controller the node is bound to; without one, both read 0.
void GetTriggerThresholdsMSG(void* n, ValueCell* a) {
  float pressed = 0.0f, released = 0.0f;
  if (GameController* controller = PadOf(n)->GetController()) controller->GetTriggerThresholds(&pressed, &released);
  SetCellVector(a, Vector(pressed, released, 0.0f));
}
void IsPresentMSG(void* n, ValueCell* a) { SetCellTruth(a, PadOf(n)->IsPresent()); }
// The text is a heap copy made by SetEnumNameResult, and a value without a name gives null.
void ToStringButtonMSG(void*, ValueCell* a) { SetEnumNameResult(a, "GamepadButton", GetCellInt(a + 1)); }
void ToStringStickMSG(void*, ValueCell* a) { SetEnumNameResult(a, "GamepadStick", GetCellInt(a + 1)); }
void ToStringVibrationMSG(void*, ValueCell* a) { SetEnumNameResult(a, "GamepadVibrationMotor", GetCellInt(a + 1)); }

// The integer parameter is unused; the type passed in is handed to the node, so a derived script
// type creates a node that knows its own type.
Entity* GamepadNodeFactory(int, EntityType* type) { return new GamepadNode(type); }

void RegisterGamepadNodeProperties(EntityType* type) {
  type->AddIntegerProperty("controllerID", GetControllerIDThunk, "GamepadNode::GetControllerID", SetControllerIDThunk,
                           "GamepadNode::SetControllerID", "control=spinner", "int");
  type->AddNumberProperty("stickZoneMin", GetZoneMinThunk, "GamepadNode::GetStickZoneMin", SetZoneMinThunk,
                          "GamepadNode::SetStickZoneMin", "control=slider|min=0.0|max=1.0", "float");
  type->AddNumberProperty("stickZoneMax", GetZoneMaxThunk, "GamepadNode::GetStickZoneMax", SetZoneMaxThunk,
                          "GamepadNode::SetStickZoneMax", "control=slider|min=0.0|max=1.0", "float");
  // The null setter makes the name read-only for scripts; it changes only when controllerID is
  // assigned.
  type->AddStringProperty("productName", GetProductNameThunk, "GamepadNode::GetProductName", nullptr, nullptr,
                          "control=static", "const char*");
}

// The cell offsets in the handlers follow from these signatures. GetStickRaw returns a vector and
// reads its stick from a + 3, while GetVibration returns a number and reads its motor from a + 1.
void RegisterGamepadNodeMessages(EntityType* type) {
  const InputNodeHandler handlers[] = {
      {"IsButtonDown(button:integer):truth", IsButtonDownMSG, "GamepadNode::IsButtonDownMSG"},
      {"IsButtonPressed(button:integer):truth", IsButtonPressedMSG, "GamepadNode::IsButtonPressedMSG"},
      {"IsButtonReleased(button:integer):truth", IsButtonReleasedMSG, "GamepadNode::IsButtonReleasedMSG"},
      {"GetButtonPressure(button:integer):number", GetButtonPressureMSG, "GamepadNode::GetButtonPressureMSG"},
      {"GetStickRaw(stick:integer):vector", GetStickRawMSG, "GamepadNode::GetStickRawMSG"},
      {"GetStickSquare(stick:integer):vector", GetStickSquareMSG, "GamepadNode::GetStickSquareMSG"},
      {"GetStickCircle(stick:integer):vector", GetStickCircleMSG, "GamepadNode::GetStickCircleMSG"},
      {"GetStickPolar(stick:integer):vector", GetStickPolarMSG, "GamepadNode::GetStickPolarMSG"},
      {"SetVibration(motor:integer, power:number):nothing", SetVibrationMSG, "GamepadNode::SetVibrationMSG"},
      {"GetVibration(motor:integer):number", GetVibrationMSG, "GamepadNode::GetVibrationMSG"},
      {"SetTriggerThresholds(pressed:number, released:number):nothing", SetTriggerThresholdsMSG,
       "GamepadNode::SetTriggerThresholdsMSG"},
      {"GetTriggerThresholds:vector", GetTriggerThresholdsMSG, "GamepadNode::GetTriggerThresholdsMSG"},
      {"IsPresent:truth", IsPresentMSG, "GamepadNode::IsPresentMSG"},
      {"ToStringButton(button:integer):string", ToStringButtonMSG, "GamepadNode::ToStringButtonMSG"},
      {"ToStringStick(stick:integer):string", ToStringStickMSG, "GamepadNode::ToStringStickMSG"},
      {"ToStringVibration(motor:integer):string", ToStringVibrationMSG, "GamepadNode::ToStringVibrationMSG"},
  };
  for (const InputNodeHandler& h : handlers) type->AddMessageHandler(h.signature, h.function, "", h.name);
  // These events are only declared, without a native handler. GamepadNode::Update looks them up by
  // the same text, so a renamed or changed signature must be altered in both places.
  type->AddMessage("Button_Was_Pressed(integer)");
  type->AddMessage("Button_Was_Released(integer)");
  type->AddMessage("Controller_Was_Inserted");
  type->AddMessage("Controller_Was_Removed");
}

void RegisterGamepadEnumerations(EntityType* type) {
  // A name's position is the button index that Update sends and the queries accept, so the order
  // must not change. GAMEPAD_BUTTON_DOWN, for example, stands at position 10. The array size is
  // kGamepadButtonCount, so a longer list fails to compile, while a shorter one would leave null
  // names at the end.
  static const char* const kButtonValueNames[kGamepadButtonCount] = {
      "GAMEPAD_DPAD_UP",       "GAMEPAD_DPAD_DOWN",      "GAMEPAD_DPAD_LEFT",     "GAMEPAD_DPAD_RIGHT",
      "GAMEPAD_SPECIAL_RIGHT", "GAMEPAD_SPECIAL_LEFT",   "GAMEPAD_LEFT_THUMB",    "GAMEPAD_RIGHT_THUMB",
      "GAMEPAD_LEFT_SHOULDER", "GAMEPAD_RIGHT_SHOULDER", "GAMEPAD_BUTTON_DOWN",   "GAMEPAD_BUTTON_RIGHT",
      "GAMEPAD_BUTTON_LEFT",   "GAMEPAD_BUTTON_UP",      "GAMEPAD_LEFT_TRIGGER",  "GAMEPAD_RIGHT_TRIGGER"};
  for (int i = 0; i < kGamepadButtonCount; ++i) type->AddEnumValue("GamepadButton", kButtonValueNames[i], i);
  type->AddEnumValue("GamepadStick", "GAMEPAD_LEFT_STICK", 0);
  type->AddEnumValue("GamepadStick", "GAMEPAD_RIGHT_STICK", 1);
  type->AddEnumValue("GamepadStick", "GAMEPAD_DPAD_AS_STICK", 2);
  type->AddEnumValue("GamepadVibrationMotor", "GAMEPAD_LEFT_VIBRATION_MOTOR", 0);
  type->AddEnumValue("GamepadVibrationMotor", "GAMEPAD_RIGHT_VIBRATION_MOTOR", 1);
  // Motors are numbered 0 and 1; the 2 here is their count and not a third motor.
  type->AddEnumValue("GamepadVibrationMotor", "GAMEPAD_NUM_VIBRATION_MOTORS", 2);
}

}  // namespace

// The type is built once and then shared. Properties, messages and enumeration values are all
// added between construction and Finalize, so additions belong in one of the three helpers and not
// after them.
EntityType* RegisterGamepadNodeType() {
  if (GamepadNode::s_type) return GamepadNode::s_type;
  EntityType* type = new EntityType("GamepadNode", RegisterNodeType());
  GamepadNode::s_type = type;
  type->SetFactory(GamepadNodeFactory);
  RegisterGamepadNodeProperties(type);
  RegisterGamepadNodeMessages(type);
  RegisterGamepadEnumerations(type);
  type->Finalize();
  return type;
}

// Clearing the pointer matters beyond re-registration: CastToGamepadNode tests s_type and returns
// null for any entity once the type is gone.
void UnregisterGamepadNodeType() {
  delete GamepadNode::s_type;
  GamepadNode::s_type = nullptr;
}
