/*
 * Gives scripts the full interface of a Wii remote node on a platform that has no such controller.
 * RegisterWiiNodeType builds the type once, keeps it in s_type and attaches the property thunks
 * and message handlers; CastToWiiNode relies on that same pointer. Queries about controller state
 * answer fixed values without looking at the node. Naming a button still works, since it needs
 * only the enum table filled during registration, and setting thresholds still checks its
 * arguments.
 */
#include "kernel/scenegraph/input/wiinode.h"

#include "kernel/scenegraph/input/inputnodetext.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/gamecontroller.h"
#include "libs/toolbox/log.h"

EntityType* WiiNode::s_type = nullptr;

namespace {

float ClampWiiThreshold(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

void WiiFalseMSG(void*, ValueCell* a) { SetCellTruth(a, false); }
void WiiZeroNumberMSG(void*, ValueCell* a) { SetCellFloat(a, 0.0f); }
void WiiNothingMSG(void*, ValueCell*) {}
void WiiZeroVectorMSG(void*, ValueCell* a) { SetCellVector(a, Vector()); }
void WiiSetThresholdsMSG(void* n, ValueCell* a) {
  static_cast<WiiNode*>(n)->SetTriggerThresholds(GetCellFloat(a), GetCellFloat(a + 1));
}
// The button number comes from the second cell, whereas WiiSetThresholdsMSG finds its arguments
// from the first cell on.
void WiiToStringButtonMSG(void*, ValueCell* a) { SetEnumNameResult(a, "WiiButton", GetCellInt(a + 1)); }
uint32_t GetWiiControllerIDThunk(void* n) { return static_cast<uint32_t>(static_cast<WiiNode*>(n)->GetControllerID()); }
void SetWiiControllerIDThunk(void* n, uint32_t v) { static_cast<WiiNode*>(n)->SetControllerID(static_cast<int32_t>(v)); }
Entity* WiiNodeFactory(int, EntityType* type) { return new WiiNode(type); }

}  // namespace

// An id that fails the test leaves the earlier one in place. Picking Wii2 in the dropdown
// therefore still reads back as 0, the constructor's value. The sign test runs first, so the
// lookup is not given a negative index.
void WiiNode::SetControllerID(int32_t id) {
  // The list of this platform is empty: every id is outside it.
  if (id >= 0 && GetWiiController(id)) m_controllerID = id;
}

bool WiiNode::HasController() const { return GetWiiController(m_controllerID) != nullptr; }

// Compares the values after clamping: 1.5 and 1.2 both become 1 and pass silently, while 0.3 and
// 0.6 log the warning. Equal values are accepted. Only the local copies change.
void WiiNode::SetTriggerThresholds(float pressed, float released) {
  pressed = ClampWiiThreshold(pressed);
  released = ClampWiiThreshold(released);
  if (released > pressed) {
    LogPrintf("[warning] WiiController::SetTriggerThresholds(): Ensure 'pressed' > 'released'!!!"
              "(given: pressed=%f, released=%f)\n",
              pressed, released);
  }
}

// The platform has no Wii controllers to read (GetWiiController answers
// null for every index), so there are no presses or plug changes to report.
void WiiNode::Update() {}

WiiNode* CastToWiiNode(Entity* entity) {
  // The s_type test makes the cast answer null before registration and after
  // UnregisterWiiNodeType, when there is no type to compare with.
  if (!entity || !WiiNode::s_type || !entity->GetType() || !entity->GetType()->IsOfType(WiiNode::s_type)) {
    return nullptr;
  }
  return static_cast<WiiNode*>(entity);
}

EntityType* RegisterWiiNodeType() {
  // A repeated call returns the existing type, so properties, handlers and enum values are not
  // added twice to it.
  if (WiiNode::s_type) return WiiNode::s_type;
  EntityType* type = new EntityType("WiiNode", RegisterNodeType());
  WiiNode::s_type = type;
  type->SetFactory(WiiNodeFactory);
  type->AddIntegerProperty("controllerID", GetWiiControllerIDThunk, "WiiNode::GetControllerID",
                           SetWiiControllerIDThunk, "WiiNode::SetControllerID",
                           "control=dropdown|items=Wii0:0,Wii1:1,Wii2:2,Wii3:3", "int");
  const InputNodeHandler handlers[] = {
      {"IsButtonDown(button:integer):truth", WiiFalseMSG, "WiiNode::IsButtonDownMSG"},
      {"IsButtonPressed(button:integer):truth", WiiFalseMSG, "WiiNode::IsButtonPressedMSG"},
      {"IsButtonReleased(button:integer):truth", WiiFalseMSG, "WiiNode::IsButtonReleasedMSG"},
      {"GetButtonPressure(button:integer):number", WiiZeroNumberMSG, "WiiNode::GetButtonPressureMSG"},
      {"SetVibration(power:number):nothing", WiiNothingMSG, "WiiNode::SetVibrationMSG"},
      {"GetVibration:number", WiiZeroNumberMSG, "WiiNode::GetVibrationMSG"},
      {"SetTriggerThresholds(pressed:number, released:number):nothing", WiiSetThresholdsMSG,
       "WiiNode::SetTriggerThresholdsMSG"},
      {"GetTriggerThresholds:vector", WiiZeroVectorMSG, "WiiNode::GetTriggerThresholdsMSG"},
      {"IsPresent:truth", WiiFalseMSG, "WiiNode::IsPresentMSG"},
      {"ToStringButton(button:integer):string", WiiToStringButtonMSG, "WiiNode::ToStringButtonMSG"},
  };
  for (const InputNodeHandler& h : handlers) type->AddMessageHandler(h.signature, h.function, "", h.name);
  type->AddMessage("Button_Was_Pressed(integer)");
  type->AddMessage("Button_Was_Released(integer)");
  type->AddMessage("Controller_Was_Inserted");
  type->AddMessage("Controller_Was_Removed");
  type->Finalize();
  // The position in this table is the button number that scripts pass, so the order must hold: 0
  // is WII_DPAD_UP, 7 is WII_A, 10 is WII_TWO. Raising kWiiButtonCount without adding a name would
  // leave a null entry for the loop below.
  static const char* const kWiiButtonNames[kWiiButtonCount] = {"WII_DPAD_UP", "WII_DPAD_DOWN", "WII_DPAD_LEFT",
                                                               "WII_DPAD_RIGHT", "WII_PLUS", "WII_MINUS",
                                                               "WII_HOME", "WII_A", "WII_B", "WII_ONE", "WII_TWO"};
  for (int i = 0; i < kWiiButtonCount; ++i) RegisterEnumValue("WiiButton", kWiiButtonNames[i], i);
  return type;
}

void UnregisterWiiNodeType() {
  delete WiiNode::s_type;
  // Clearing the pointer lets a later registration build a new type instead of returning the
  // deleted one.
  WiiNode::s_type = nullptr;
}
