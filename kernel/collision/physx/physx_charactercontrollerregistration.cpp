// The registered script type "CharacterController": properties and message
// handlers.
#include "kernel/collision/physx/physx_charactercontroller.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/str.h"

namespace Physics {

namespace {

// The pointer handed to the thunks and handlers is taken as an Entity pointer, so it is cast to
// Entity first and only then down to the controller. Going straight from void to the derived class
// would skip any base offset adjustment. No type check is made, so the object must really be a
// CharacterController.
CharacterController* AsCharacterController(void* object) { return static_cast<CharacterController*>(static_cast<Entity*>(object)); }

float GetSlopeLimitThunk(void* c) { return AsCharacterController(c)->GetSlopeLimit(); }
void SetSlopeLimitThunk(void* c, float v) { AsCharacterController(c)->SetSlopeLimit(v); }
float GetStepLimitThunk(void* c) { return AsCharacterController(c)->GetStepLimit(); }
void SetStepLimitThunk(void* c, float v) { AsCharacterController(c)->SetStepLimit(v); }
Vector GetControllerAngularVelocityThunk(void* c) { return AsCharacterController(c)->GetAngularVelocity(); }
Vector GetControllerLinearVelocityThunk(void* c) { return AsCharacterController(c)->GetLinearVelocity(); }
// Truth values cross as a byte: the getter gives exactly 0 or 1, and the setter takes anything but
// 0 as true.
uint8_t GetTeleportThunk(void* c) { return AsCharacterController(c)->GetIsInTeleportMode() ? 1 : 0; }
void SetTeleportThunk(void* c, uint8_t v) { AsCharacterController(c)->SetIsInTeleportMode(v != 0); }

// move: displacement (3), minDist, sharpness, pivotSheetMask, nodeMask[, characterControllerMask]
void MoveWithoutMaskMSG(void* c, ValueCell* a) {
  // The displacement fills cells 0 to 2, so the single values start at cell 3. This form has no
  // controller mask argument and passes -1, which has all bits set.
  AsCharacterController(c)->Move(GetCellVector(a), GetCellFloat(a + 3), GetCellFloat(a + 4), GetCellInt(a + 5), GetCellInt(a + 6), -1);
}
void MoveMSG(void* c, ValueCell* a) {
  AsCharacterController(c)->Move(GetCellVector(a), GetCellFloat(a + 3), GetCellFloat(a + 4), GetCellInt(a + 5), GetCellInt(a + 6),
                GetCellInt(a + 7));
}
// setorientandmove: orientation (4), displacement (3), minDist, sharpness, masks
void SetOrientAndMoveWithoutMaskMSG(void* c, ValueCell* a) {
  // The quaternion fills cells 0 to 3 and the displacement cells 4 to 6, which puts minDist at 7,
  // sharpness at 8 and the two masks at 9 and 10.
  AsCharacterController(c)->SetOrientAndMove(GetCellQuat(a), GetCellVector(a + 4), GetCellFloat(a + 7), GetCellFloat(a + 8),
                            GetCellInt(a + 9), GetCellInt(a + 10), -1);
}
void SetOrientAndMoveMSG(void* c, ValueCell* a) {
  // Same cell layout as the form without the mask, with the controller mask read from cell 11.
  AsCharacterController(c)->SetOrientAndMove(GetCellQuat(a), GetCellVector(a + 4), GetCellFloat(a + 7), GetCellFloat(a + 8),
                            GetCellInt(a + 9), GetCellInt(a + 10), GetCellInt(a + 11));
}

Entity* CharacterControllerFactory(int, EntityType* type) { return new CharacterController(type); }

const char kCategory[] = "category=Physics|subcategory=Character Controller|";

}  // namespace

// Safe to call repeatedly: once s_type is set, the same type is returned and nothing is added
// twice. The parent type is registered first, because its result is an argument of the new type's
// constructor.
EntityType* RegisterCharacterControllerType() {
  if (CharacterController::s_type) return CharacterController::s_type;
  EntityType* type = new EntityType("CharacterController", RegisterActorType());
  CharacterController::s_type = type;
  type->SetFactory(CharacterControllerFactory);
  // The slider bounds repeat the 0 to 90 degrees that SetSlopeLimit keeps, so change both
  // together.
  const Str slider = Str(kCategory) + "control=slider|min=0|max=90";
  const Str stepSlider = Str(kCategory) + "control=slider|min=0|max=2";
  const Str text = Str(kCategory) + "control=string";
  const Str truth = Str(kCategory) + "control=truth";
  type->AddNumberProperty("slopeLimit", GetSlopeLimitThunk, "CharacterController::GetSlopeLimit", SetSlopeLimitThunk,
                          "CharacterController::SetSlopeLimit", slider.CStr(), "float");
  type->AddNumberProperty("stepLimit", GetStepLimitThunk, "CharacterController::GetStepLimit", SetStepLimitThunk,
                          "CharacterController::SetStepLimit", stepSlider.CStr(), "float");
  // The null setter and setter name leave the velocities without a way to be written through the
  // property.
  type->AddVectorProperty("angularVelocity", GetControllerAngularVelocityThunk, "CharacterController::GetAngularVelocity",
                          nullptr, nullptr, text.CStr(), "Const VectorRef");
  type->AddVectorProperty("linearVelocity", GetControllerLinearVelocityThunk, "CharacterController::GetLinearVelocity", nullptr,
                          nullptr, text.CStr(), "Const VectorRef");
  type->AddTruthProperty("isInTeleportMode", GetTeleportThunk, "CharacterController::GetIsInTeleportMode",
                         SetTeleportThunk, "CharacterController::SetIsInTeleportMode", truth.CStr(), "bool");
  // The two move handlers share a name and differ only in their argument list. Each signature must
  // agree with the cell offsets its handler reads: a vector counts as three cells, so these five
  // arguments span seven.
  type->AddMessageHandler(
      "move(displacement:vector,minDist:number,sharpness:number,pivotSheetMask:integer,nodeMask:integer):nothing",
      MoveWithoutMaskMSG, nullptr, "CharacterController::MoveWithoutCharacterControllerMaskMSG");
  type->AddMessageHandler(
      "setorientandmove(worldorient:quaternion,worlddisplacement:vector, minDist:number,sharpness:number,"
      "pivotSheetMask:integer,nodeMask:integer):nothing",
      SetOrientAndMoveWithoutMaskMSG, nullptr, "CharacterController::SetOrientAndMoveWithoutCharacterControllerMaskMSG");
  type->AddMessageHandler(
      "move(displacement:vector,minDist:number,sharpness:number,pivotSheetMask:integer,nodeMask:integer,"
      "characterControllerMask:integer):nothing",
      MoveMSG, nullptr, "CharacterController::MoveMSG");
  type->AddMessageHandler(
      "setorientandmove(worldorient:quaternion,worlddisplacement:vector, minDist:number,sharpness:number,"
      "pivotSheetMask:integer,nodeMask:integer,characterControllerMask:integer):nothing",
      SetOrientAndMoveMSG, nullptr, "CharacterController::SetOrientAndMoveMSG");
  // Declared by its signature alone; no handler function is given for it here.
  type->AddMessage("CollisionResponse(PhysicsContactInfo):truth");
  type->Finalize();
  return type;
}

// Clearing the pointer lets a later registration build a fresh type. A second call does nothing,
// since deleting null has no effect.
void UnregisterCharacterControllerType() {
  delete CharacterController::s_type;
  CharacterController::s_type = nullptr;
}

}  // namespace Physics
