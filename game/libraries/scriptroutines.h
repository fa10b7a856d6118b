#pragma once
// Routines every game module shares: the script-type test, the native-type
// tests (the entity as type X, or nothing) and the parameter descriptors
// (ScriptParam, filled by each registration). The tests compare references
// along parent chains; they allocate nothing and look up nothing by name
// once a handle is filled.
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/scriptvalues.h"

// Whether script is target or derives from it; false for no script.
inline bool ScriptIsA(const Script* script, const Script* target) { return script && script->IsA(target); }

// The native types generated code tests against, each with a handle.
enum NativeTypeHandle {
  NATIVE_PLATFORM_NODE,
  NATIVE_PHYSICS_WORLD,
  NATIVE_CHARACTER_CONTROLLER,
  NATIVE_SCENE_NODE,
  NATIVE_GAMEPAD_NODE,
  NATIVE_ANNOTATOR,
  NATIVE_MOCKUP_BOX,
  NATIVE_COLLISION_BOX_NODE,
  NATIVE_LIGHT,
  NATIVE_SOUND_SYSTEM_NODE,
  NATIVE_CONTROL_SETUP,
  NATIVE_PIVOT_BOOK,
  NATIVE_LOAD_SCREEN_NODE,
  NATIVE_GEOMETRY_COLLISION_AFFECTOR,
  NATIVE_WII_NODE,
  NATIVE_MOUSE_NODE,
  NATIVE_CLOTH,
  NATIVE_MOVIE_PLAYER,
  NATIVE_SOUND_STREAM_PLAYER,
  NATIVE_TYPE_HANDLE_COUNT
};

// The entity type of the handle (the registered type of its name, taken
// again only when the type registry changes); null while it is not
// registered.
const EntityType* GetNativeTypeHandle(int handle);

// entity when its type is the handle's type or descends from it; else null
// (also for no entity and an unregistered type).
template <int Handle>
Entity* CastToNativeType(Entity* entity) {
  static_assert(Handle >= 0 && Handle < NATIVE_TYPE_HANDLE_COUNT, "a native type handle");
  if (!entity) return nullptr;
  const EntityType* target = GetNativeTypeHandle(Handle);
  if (!target) return nullptr;
  for (const EntityType* type = entity->GetType(); type; type = type->GetParent()) {
    if (type == target) return entity;
  }
  return nullptr;
}

// The family by name, apart from the engine's own typed casts of the same
// names.
namespace scriptcast {
inline Entity* CastToPlatformNode(Entity* e) { return CastToNativeType<NATIVE_PLATFORM_NODE>(e); }
inline Entity* CastToPhysicsWorld(Entity* e) { return CastToNativeType<NATIVE_PHYSICS_WORLD>(e); }
inline Entity* CastToCharacterController(Entity* e) { return CastToNativeType<NATIVE_CHARACTER_CONTROLLER>(e); }
inline Entity* CastToSceneNode(Entity* e) { return CastToNativeType<NATIVE_SCENE_NODE>(e); }
inline Entity* CastToGamepadNode(Entity* e) { return CastToNativeType<NATIVE_GAMEPAD_NODE>(e); }
inline Entity* CastToAnnotator(Entity* e) { return CastToNativeType<NATIVE_ANNOTATOR>(e); }
inline Entity* CastToMockupBox(Entity* e) { return CastToNativeType<NATIVE_MOCKUP_BOX>(e); }
inline Entity* CastToCollisionBoxNode(Entity* e) { return CastToNativeType<NATIVE_COLLISION_BOX_NODE>(e); }
inline Entity* CastToLight(Entity* e) { return CastToNativeType<NATIVE_LIGHT>(e); }
inline Entity* CastToSoundSystemNode(Entity* e) { return CastToNativeType<NATIVE_SOUND_SYSTEM_NODE>(e); }
inline Entity* CastToControlSetup(Entity* e) { return CastToNativeType<NATIVE_CONTROL_SETUP>(e); }
inline Entity* CastToPivotBook(Entity* e) { return CastToNativeType<NATIVE_PIVOT_BOOK>(e); }
inline Entity* CastToLoadScreenNode(Entity* e) { return CastToNativeType<NATIVE_LOAD_SCREEN_NODE>(e); }
inline Entity* CastToGeometryCollisionAffector(Entity* e) {
  return CastToNativeType<NATIVE_GEOMETRY_COLLISION_AFFECTOR>(e);
}
inline Entity* CastToWiiNode(Entity* e) { return CastToNativeType<NATIVE_WII_NODE>(e); }
inline Entity* CastToMouseNode(Entity* e) { return CastToNativeType<NATIVE_MOUSE_NODE>(e); }
inline Entity* CastToCloth(Entity* e) { return CastToNativeType<NATIVE_CLOTH>(e); }
inline Entity* CastToMoviePlayer(Entity* e) { return CastToNativeType<NATIVE_MOVIE_PLAYER>(e); }
inline Entity* CastToSoundStreamPlayer(Entity* e) { return CastToNativeType<NATIVE_SOUND_STREAM_PLAYER>(e); }
}  // namespace scriptcast
