// The registered script types "Control" and "ControlSetup".
#include "kernel/scenegraph/input/controlsetup.h"
#include "kernel/scenegraph/input/inputnodetext.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/gamecontroller.h"

namespace {

// The cast is unchecked, so a thunk or handler may only run on an object of the type it was
// registered on. Handlers added to ControlSetup use SetupOf, the property thunks of Control use
// ControlOf.
Control* ControlOf(void* object) { return static_cast<Control*>(object); }
ControlSetup* SetupOf(void* object) { return static_cast<ControlSetup*>(object); }

// Integer properties travel as uint32_t while the node works with int32_t. The two casts undo each
// other, so a key of -1 leaves as 4294967295 and comes back through SetKeyThunk as -1.
uint32_t GetKeyThunk(void* n) { return static_cast<uint32_t>(ControlOf(n)->GetKey()); }
void SetKeyThunk(void* n, uint32_t v) { ControlOf(n)->SetKey(static_cast<int32_t>(v)); }
const char* GetKeyStrThunk(void* n) { return ControlOf(n)->GetKeyStr(); }
void SetKeyStrThunk(void* n, const char* s) { ControlOf(n)->SetKeyStr(s); }
uint32_t GetDeviceThunk(void* n) { return static_cast<uint32_t>(ControlOf(n)->GetDevice()); }
void SetDeviceThunk(void* n, uint32_t v) { ControlOf(n)->SetDevice(static_cast<int32_t>(v)); }

// A string argument is held in its cell as a bare pointer, so this is only valid on a cell whose
// signature says string.
const char* TextArg(const ValueCell* cell) { return static_cast<const char*>(GetCellPointer(cell)); }

// When a message returns a value, the result goes into cell a and the arguments start at a + 1.
// The argument is read before the result is written, since it is evaluated for the call first.
void GetControlIdMSG(void* n, ValueCell* a) { SetCellInt(a, SetupOf(n)->GetControlID(TextArg(a + 1))); }
void GetControlKeyMSG(void* n, ValueCell* a) { SetCellInt(a, SetupOf(n)->GetControlKey(TextArg(a + 1))); }
void GetControlKeyFromIdMSG(void* n, ValueCell* a) {
  SetCellInt(a, SetupOf(n)->GetControlKeyFromID(GetCellInt(a + 1)));
}
void IsControlDownMSG(void* n, ValueCell* a) { SetCellTruth(a, SetupOf(n)->IsControlDown(GetCellInt(a + 1))); }
void IsControlPressedMSG(void* n, ValueCell* a) { SetCellTruth(a, SetupOf(n)->IsControlPressed(GetCellInt(a + 1))); }
void IsControlReleasedMSG(void* n, ValueCell* a) { SetCellTruth(a, SetupOf(n)->IsControlReleased(GetCellInt(a + 1))); }
void GetControlPressureMSG(void* n, ValueCell* a) { SetCellFloat(a, SetupOf(n)->GetControlPressure(GetCellInt(a + 1))); }
// The node is not consulted: the answer concerns the active controller, which all ControlSetup
// nodes share. The null test comes first, so an active id without a controller reads as false.
void IsControllerPresentMSG(void*, ValueCell* a) {
  const GameController* controller = GameController::GetController(GetActiveController());
  SetCellTruth(a, controller && controller->IsConnected());
}
void GetControlPosMSG(void* n, ValueCell* a) { SetCellInt(a, SetupOf(n)->GetControlPos(GetCellInt(a + 1))); }
// This message has no result, so its arguments start at a itself: motor in a, power in a + 1.
// Without an active controller the call does nothing.
void SetVibrationControlMSG(void*, ValueCell* a) {
  if (GameController* controller = GameController::GetController(GetActiveController())) {
    controller->SetVibration(GetCellInt(a), GetCellFloat(a + 1));
  }
}
// Here the result takes cell a and the motor index moves to a + 1, unlike in the setter. With no
// active controller the speed reads 0.
void GetVibrationControlMSG(void*, ValueCell* a) {
  const GameController* controller = GameController::GetController(GetActiveController());
  SetCellFloat(a, controller ? controller->GetMotorSpeed(GetCellInt(a + 1)) : 0.0f);
}
// This drops the choice for the whole program, not just for this node. The SelectActiveController
// call in the scene tick's PrepareInput is what picks a controller again.
void ClearActiveControllerMSG(void*, ValueCell*) { SetActiveController(-1); }

Entity* ControlFactory(int, EntityType* type) { return new Control(type); }
Entity* ControlSetupFactory(int, EntityType* type) { return new ControlSetup(type); }

}  // namespace

// Repeated calls return the type made first, so callers may use this to fetch the type as well as
// to create it. RegisterNodeType supplies the base type in the same way.
EntityType* RegisterControlType() {
  if (Control::s_type) return Control::s_type;
  EntityType* type = new EntityType("Control", RegisterNodeType());
  Control::s_type = type;
  type->SetFactory(ControlFactory);
  // The properties key and keyStr each have their own getter and setter pair on Control. Both ask
  // for a string control, although key itself is an integer.
  type->AddIntegerProperty("key", GetKeyThunk, "Control::GetKey", SetKeyThunk, "Control::SetKey", "control=string",
                           "int");
  type->AddStringProperty("keyStr", GetKeyStrThunk, "Control::GetKeyStr", SetKeyStrThunk, "Control::SetKeyStr",
                          "control=string", "const char*");
  type->AddIntegerProperty("device", GetDeviceThunk, "Control::GetDevice", SetDeviceThunk, "Control::SetDevice",
                           nullptr, "int");
  type->Finalize();
  return type;
}

// Deleting a null pointer is harmless, so this may run without a prior registration. Resetting
// s_type lets a later RegisterControlType build a new type instead of returning a dangling one.
void UnregisterControlType() {
  delete Control::s_type;
  Control::s_type = nullptr;
}

EntityType* RegisterControlSetupType() {
  if (ControlSetup::s_type) return ControlSetup::s_type;
  EntityType* type = new EntityType("ControlSetup", RegisterNodeType());
  ControlSetup::s_type = type;
  type->SetFactory(ControlSetupFactory);
  // Each row ties a script signature to its handler, and the signature decides which cells the
  // handler must read. Changing an argument list or adding a return type here means changing the
  // cell offsets in the function too.
  const InputNodeHandler handlers[] = {
      {"getcontrolid(string):integer", GetControlIdMSG, "ControlSetup::GetControlIdMSG"},
      {"getcontrolkey(string):integer", GetControlKeyMSG, "ControlSetup::GetControlKeyMSG"},
      {"getcontrolkeyfromid(integer):integer", GetControlKeyFromIdMSG, "ControlSetup::GetControlKeyFromIdMSG"},
      {"iscontroldown(integer):truth", IsControlDownMSG, "ControlSetup::IsControlDownMSG"},
      {"iscontrolpressed(integer):truth", IsControlPressedMSG, "ControlSetup::IsControlPressedMSG"},
      {"iscontrolreleased(integer):truth", IsControlReleasedMSG, "ControlSetup::IsControlReleasedMSG"},
      {"getcontrolpressure(integer):number", GetControlPressureMSG, "ControlSetup::GetControlPressureMSG"},
      {"iscontrollerpresent:truth", IsControllerPresentMSG, "ControlSetup::IsControllerPresentMSG"},
      {"getcontrolpos(integer):integer", GetControlPosMSG, "ControlSetup::GetControlPosMSG"},
      {"setvibration(integer,number)", SetVibrationControlMSG, "ControlSetup::SetVibrationMSG"},
      {"getvibration(integer):number", GetVibrationControlMSG, "ControlSetup::GetVibrationMSG"},
      {"clearactivecontroller", ClearActiveControllerMSG, "ControlSetup::ClearActiveControllerMSG"},
  };
  for (const InputNodeHandler& h : handlers) type->AddMessageHandler(h.signature, h.function, "", h.name);
  // Finalize closes the setup, so new handlers belong in the table above, ahead of this call.
  type->Finalize();
  return type;
}

void UnregisterControlSetupType() {
  delete ControlSetup::s_type;
  ControlSetup::s_type = nullptr;
}
