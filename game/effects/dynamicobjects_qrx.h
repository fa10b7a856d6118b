#pragma once
// The dynamic-object effects: DynamicObjectsEffectCtrl (module 61), one per
// scene, listens to the first contacts of loose props and character
// capsules, keeps one DynamicObjectInfo per prop that was hit and sweeps
// them every frame (impact sounds and particles, the rolling loop of
// barrels, jolts, rest timers). DynamicObjectCollection (62) hands its
// subtree to it; DynamicObjectsCtrl (233) only carries a collision group.
// Everyone reaches the controller through EffectsLib's
// g_eDynamicCollisionEffect.
#include "game/gamemodules.h"

// One tracked prop: its last first-contact report (the prop as actor a),
// its actor, the impact and rolling timers, the collision effect types of
// itself and of what it hit, and the velocities of the previous sweep.
struct DynamicObjectInfo : ScriptStruct<DynamicObjectInfo> {
  static constexpr const char* kTypeName = "DynamicObjectInfo";
  SCRIPT_FIELD(PhysicsContactInfo, contactInfo);
  SCRIPT_FIELD(EntityRef, eActor);
  SCRIPT_FIELD(float, nLastImpactTime);
  SCRIPT_FIELD(float, nLastSoundTime);
  SCRIPT_FIELD(float, nLastRotationTime);
  SCRIPT_FIELD(float, nRotationVolume);
  SCRIPT_FIELD(int32_t, iSoundSlotReference);
  SCRIPT_FIELD(bool, tActivateRollingSound);
  SCRIPT_FIELD(float, nImpactForce);
  SCRIPT_FIELD(float, nImpactMass);
  SCRIPT_FIELD(Vector, vImpactPoint);
  SCRIPT_FIELD(int32_t, iSelfSoundType);
  SCRIPT_FIELD(int32_t, iColliderSoundType);
  SCRIPT_FIELD(int32_t, iSelfGFXType);
  SCRIPT_FIELD(int32_t, iColliderGFXType);
  SCRIPT_FIELD(float, nCollisionTimeOut);
  SCRIPT_FIELD(Vector, vOldLinearVelocity);
  SCRIPT_FIELD(Vector, vOldAngularVelocity);
  SCRIPT_FIELD(Vector, vOldDeltaLinearVelocity);
  SCRIPT_FIELD(Vector, vOldDeltaAngularVelocity);
};

struct DynamicObjectsEffectCtrl : ScriptModule<DynamicObjectsEffectCtrl> {};

namespace dynamicobjectseffectctrl {

template <typename S>
using Msg = ScriptMessage<S>;

// The tracked props, each with its record at the same index.
extern const DynamicObjectsEffectCtrl::Property<ScriptList<EntityRef>> kDynamicObjectList;            // 0
extern const DynamicObjectsEffectCtrl::Property<ScriptList<DynamicObjectInfo>> kDynamicObjectInfoList;  // 1

constexpr Msg<void(PhysicsContactInfo)> kObjectCollision{"command_object_collision(contact:physicscontactinfo)"};
constexpr Msg<void(EntityRef)> kAddCollisionCapsuleForSound{"command_add_collision_capsule_for_sound(eNode:entity)"};
constexpr Msg<void(EntityRef)> kSubscribeDynamicObjectForSound{
    "command_subscribe_dynamic_object_for_sound(eNode:entity)"};
constexpr Msg<int32_t(EntityRef)> kAddDynamicObjectForSound{"command_add_dynamic_object_for_sound(eNode:entity):integer"};
constexpr Msg<bool(EntityRef)> kRemoveDynamicObjectForSound{"command_remove_dynamic_object_for_sound(eNode:entity):truth"};

// The texts the first-contact subscription names: the first is handled,
// the second (contacts that end) has no handler on purpose.
const char* const kPointAddedCallback = "command_object_collision(PhysicsContactInfo)";
const char* const kPointRemovedCallback = "command_object_collision_removed(PhysicsContactInfo)";

// COLLISION_EFFECT_TYPES that roll, and the mass a box or capsule counts as.
const int32_t kCollisionEffectTypeTrashcan = 9;
const int32_t kCollisionEffectTypeTrashcanFull = 10;
const int32_t kCollisionEffectTypeOilbarrel = 14;
const float kBoxAndCapsuleMass = 85.0f;

}  // namespace dynamicobjectseffectctrl
