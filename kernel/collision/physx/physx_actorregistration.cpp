// The registered script type "Actor": enumerations, properties and native
// message handlers.
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/script/entity/entitytype.h"

namespace Physics {

namespace {

// Unchecked: every thunk and handler below relies on being called with an actor.
Actor* AsActor(void* object) { return static_cast<Actor*>(object); }

// The thunks call the actor's own methods, so a script write passes the same repeat checks and
// virtual hooks as a native one. Integers travel as unsigned words and are cast back, so -1 goes
// out as 0xFFFFFFFF and returns as -1.
uint32_t GetCollisionGroupThunk(void* a) { return static_cast<uint32_t>(AsActor(a)->GetCollisionGroup()); }
void SetCollisionGroupThunk(void* a, uint32_t v) { AsActor(a)->SetCollisionGroup(static_cast<int32_t>(v)); }
uint32_t GetMovementTypeThunk(void* a) { return static_cast<uint32_t>(AsActor(a)->GetMovementType()); }
// The value is not checked against the MovementType range before it reaches SetMovementType.
void SetMovementTypeThunk(void* a, uint32_t v) { AsActor(a)->SetMovementType(static_cast<int32_t>(v)); }
Entity* GetOwnerThunk(void* a) { return AsActor(a)->GetOwner(); }
// Null when the owner is not a collision node, even though the owner property still gives that
// entity.
Entity* GetCNodeOwnerThunk(void* a) { return AsActor(a)->GetCNodeOwnerAsEntity(); }
Quat GetWorldOrientThunk(void* a) { return AsActor(a)->GetWorldOrient(); }
// GetWorldPos returns four components; the script vector has no place for w.
Vector GetWorldPosThunk(void* a) {
  const Vector4 p = AsActor(a)->GetWorldPos();
  return Vector(p.x, p.y, p.z);
}
uint32_t GetUserIdThunk(void* a) { return static_cast<uint32_t>(AsActor(a)->GetUserID()); }
uint8_t GetEnabledThunk(void* a) { return AsActor(a)->GetEnabled() ? 1 : 0; }
void SetEnabledThunk(void* a, uint8_t v) { AsActor(a)->SetEnabled(v != 0); }

// This message has no result, so its argument starts at the first cell.
void SetEnabledMSG(void* a, ValueCell* args) { AsActor(a)->SetEnabled(GetCellTruth(args)); }
// The result takes the first three cells, one per vector component, and the argument follows at
// args + 3. The other conversion handlers use the same layout, which has to agree with the
// "(vector):vector" signatures they are registered under.
void ConvertFromWorldSpaceMSG(void* a, ValueCell* args) {
  SetCellVector(args, AsActor(a)->ConvertFromWorldSpace(GetCellVector(args + 3)));
}
void ConvertDirectionFromWorldSpaceMSG(void* a, ValueCell* args) {
  SetCellVector(args, AsActor(a)->ConvertDirectionFromWorldSpace(GetCellVector(args + 3)));
}
void ConvertToWorldSpaceMSG(void* a, ValueCell* args) {
  SetCellVector(args, AsActor(a)->ConvertToWorldSpace(GetCellVector(args + 3)));
}
void ConvertDirectionToWorldSpaceMSG(void* a, ValueCell* args) {
  SetCellVector(args, AsActor(a)->ConvertDirectionToWorldSpace(GetCellVector(args + 3)));
}
// Without a result the arguments start at cell 0: the position fills cells 0 to 2 and the
// orientation begins at cell 3.
void SetWorldPosAndOrientMSG(void* a, ValueCell* args) {
  AsActor(a)->SetWorldPosAndOrient(GetCellVector(args), GetCellQuat(args + 3));
}

// Builds a plain base actor, whose runtime operations do nothing, with the type it is handed and
// not with Actor::s_type.
Entity* ActorFactory(int, EntityType* type) { return new Actor(type); }

}  // namespace

// Creates the type once; later calls return the one already made. g_entityType must be set up
// before, as it is the parent. The steps run from factory to properties, handlers and
// enumerations, and Finalize comes last, when everything has been added.
EntityType* RegisterActorType() {
  if (Actor::s_type) return Actor::s_type;
  EntityType* type = new EntityType("Actor", g_entityType);
  Actor::s_type = type;
  type->SetFactory(ActorFactory);
  PropertyDescriptor* group =
      type->AddIntegerProperty("collisionGroup", GetCollisionGroupThunk, "Actor::GetCollisionGroup",
                               SetCollisionGroupThunk, "Actor::SetCollisionGroup", nullptr, "int");
  // The Add calls may return null, so the descriptor is checked before it is hidden.
  if (group) group->SetHidden(true);
  type->AddIntegerProperty("movementType", GetMovementTypeThunk, "Actor::GetMovementType", SetMovementTypeThunk,
                           "Actor::SetMovementType", nullptr, "int");
  // A null setter makes a property read-only. That holds for owner, cNodeOwner, worldOrient,
  // worldPos and userID; a script moves an actor through the SetWorldPosAndOrient message instead.
  type->AddEntityProperty("owner", GetOwnerThunk, "Actor::GetOwner", nullptr, nullptr, nullptr, "Entity*");
  type->AddEntityProperty("cNodeOwner", GetCNodeOwnerThunk, "Actor::GetCNodeOwnerAsEntity", nullptr, nullptr,
                          nullptr, "Entity*");
  type->AddQuaternionProperty("worldOrient", GetWorldOrientThunk, "Actor::GetWorldOrient", nullptr, nullptr, nullptr,
                              "Const QuatRef");
  type->AddVectorProperty("worldPos", GetWorldPosThunk, "Actor::GetWorldPos", nullptr, nullptr, nullptr,
                          "Const VectorRef");
  type->AddIntegerProperty("userID", GetUserIdThunk, "Actor::GetUserID", nullptr, nullptr, nullptr, "int");
  PropertyDescriptor* enabled = type->AddTruthProperty("enabled", GetEnabledThunk, "Actor::GetEnabled",
                                                       SetEnabledThunk, "Actor::SetEnabled", nullptr, "bool");
  if (enabled) enabled->SetHidden(true);
  // Ends in the same Actor::SetEnabled as the hidden "enabled" property, so either way a repeated
  // value does nothing.
  type->AddMessageHandler("SetEnabled(b:truth)", SetEnabledMSG, nullptr, "Actor::SetEnabledMSG");
  type->AddMessageHandler("ConvertFromWorldSpace(vector):vector", ConvertFromWorldSpaceMSG, nullptr,
                          "Actor::ConvertFromWorldSpaceMSG");
  type->AddMessageHandler("ConvertDirectionFromWorldSpace(vector):vector", ConvertDirectionFromWorldSpaceMSG, nullptr,
                          "Actor::ConvertDirectionFromWorldSpaceMSG");
  type->AddMessageHandler("ConvertToWorldSpace(vector):vector", ConvertToWorldSpaceMSG, nullptr,
                          "Actor::ConvertToWorldSpaceMSG");
  type->AddMessageHandler("ConvertDirectionToWorldSpace(vector):vector", ConvertDirectionToWorldSpaceMSG, nullptr,
                          "Actor::ConvertDirectionToWorldSpaceMSG");
  type->AddMessageHandler("SetWorldPosAndOrient(pos:vector, orient:quaternion)", SetWorldPosAndOrientMSG, nullptr,
                          "Actor::SetWorldPosAndOrientMSG");
  // The script values are taken from the C++ enumerators, so the two sides cannot drift apart when
  // a number changes.
  type->AddEnumValue("MOVEMENT_TYPES", "MOVEMENT_TYPE___STATIC", MOVEMENT_TYPE_STATIC);
  type->AddEnumValue("MOVEMENT_TYPES", "MOVEMENT_TYPE___KINEMATIC", MOVEMENT_TYPE_KINEMATIC);
  type->AddEnumValue("MOVEMENT_TYPES", "MOVEMENT_TYPE___DYNAMIC", MOVEMENT_TYPE_DYNAMIC);
  type->AddEnumValue("PHYSICS_TYPES", "PHYSICS_TYPE___NOCOLLISION", PHYSICS_TYPE_NOCOLLISION);
  type->AddEnumValue("PHYSICS_TYPES", "PHYSICS_TYPE___RIGIDBODY", PHYSICS_TYPE_RIGIDBODY);
  type->AddEnumValue("PHYSICS_TYPES", "PHYSICS_TYPE___TRIGGER", PHYSICS_TYPE_TRIGGER);
  type->AddEnumValue("PHYSICS_TYPES", "PHYSICS_TYPE___CLOTH", PHYSICS_TYPE_CLOTH);
  type->AddEnumValue("PHYSICS_TYPES", "PHYSICS_TYPE___CHARACTER_CONTROLLER", PHYSICS_TYPE_CHARACTER_CONTROLLER);
  type->Finalize();
  return type;
}

// Clearing the pointer lets RegisterActorType build a fresh type and makes CastToActor answer null
// until then. Call it once no actor is left, because CastToActor goes through an entity's type. A
// second call is harmless, as deleting null does nothing.
void UnregisterActorType() {
  delete Actor::s_type;
  Actor::s_type = nullptr;
}

}  // namespace Physics
