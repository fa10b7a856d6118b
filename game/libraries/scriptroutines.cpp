/*
 * Turns a native type handle into the entity type registered under its name, going through one
 * cache per handle, so that CastToNativeType can compare type references instead of names.
 */
#include "game/libraries/scriptroutines.h"

namespace scriptroutines {

// Indexed by NativeTypeHandle, so the order must match the enum: handle 8, NATIVE_LIGHT, reads
// "Light".
const char* const kNativeTypeNames[NATIVE_TYPE_HANDLE_COUNT] = {
    "PlatformNode", "PhysicsWorld", "CharacterController",       "SceneNode",   "GamepadNode",
    "Annotator",    "MockupBox",    "CollisionBoxNode",          "Light",       "SoundSystemNode",
    "ControlSetup", "PivotBook",    "LoadScreenNode",            "GeometryCollisionAffector",
    "WiiNode",      "MouseNode",    "Cloth",                     "MoviePlayer", "SoundStreamPlayer",
};

ScriptTypeCache g_nativeTypeCaches[NATIVE_TYPE_HANDLE_COUNT];

}  // namespace scriptroutines

const EntityType* GetNativeTypeHandle(int handle) {
  using namespace scriptroutines;
  if (handle < 0 || handle >= NATIVE_TYPE_HANDLE_COUNT) return nullptr;
  DataType* type = ResolveCachedType(g_nativeTypeCaches[handle], kNativeTypeNames[handle]);
  // Asset types (the pivot book) are entity types of the asset kind.
  const bool entityType = type && (type->GetKind() == DATATYPE_ENTITY || type->GetKind() == DATATYPE_ASSET);
  // Null covers both an unresolved name and a type of another kind.
  return entityType ? static_cast<const EntityType*>(type) : nullptr;
}
