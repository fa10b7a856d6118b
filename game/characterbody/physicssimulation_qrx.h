#pragma once
// PhysicsSimulation (module 234): the level's physics-world script. It sets
// up which collision groups collide whenever a scene starts, hands out the
// ragdoll groups above the fixed enumeration, gives two characters locked in
// a paired move safe groups for a while, and applies queued forces over the
// physics steps that follow. Every script reaches it through WorldLib's
// first property and talks to it through these messages.
#include "game/gamemodules.h"

struct PhysicsSimulation : ScriptModule<PhysicsSimulation> {};

// A queued force: the rigid body, the total impulse and the physics time it
// is spread over, its direction (its length scales it), an optional world
// point of application and the physics time before it starts.
struct ForceInfo : ScriptStruct<ForceInfo> {
  static constexpr const char* kTypeName = "ForceInfo";
  SCRIPT_FIELD(EntityRef, eActor);
  SCRIPT_FIELD(float, nForce);
  SCRIPT_FIELD(float, nDuration);
  SCRIPT_FIELD(Vector, vDirection);
  SCRIPT_FIELD(bool, tUsePoint);
  SCRIPT_FIELD(Vector, vPoint);
  SCRIPT_FIELD(float, nDelay);
};

namespace physicssimulation {

template <typename S>
using Msg = ScriptMessage<S>;

extern const PhysicsSimulation::Property<float> kPhysicsThreshold;     // 0
extern const PhysicsSimulation::Property<float> kSpeedOfSound;         // 1
extern const PhysicsSimulation::Property<float> kSpeedOfSoundScale;    // 2
extern const PhysicsSimulation::Property<ScriptList<EntityRef>> kSimulateDoneListenerList;  // 3
extern const PhysicsSimulation::Property<ScriptList<ForceInfo>> kSimulateForceList;         // 4
extern const PhysicsSimulation::Property<ScriptList<float>> kForceSumList;                   // 5
extern const PhysicsSimulation::Property<ScriptList<float>> kForceDurationLeftList;         // 6
extern const PhysicsSimulation::Property<ScriptList<bool>> kUsedCollisionGroupList;         // 7
extern const PhysicsSimulation::Property<ScriptList<EntityRef>> kSafeRagdollCollisionGroupList;              // 8
extern const PhysicsSimulation::Property<ScriptList<float>> kSafeRagdollCollisionGroupTimeList;              // 9
extern const PhysicsSimulation::Property<ScriptList<EntityRef>> kSafeCharacterPhysicsCollisionGroupList;     // 10
extern const PhysicsSimulation::Property<ScriptList<float>> kSafeCharacterPhysicsCollisionGroupTimeList;     // 11

// --- What other scripts send it.
constexpr Msg<void(EntityRef)> kRegisterSimulateDoneListener{"command_register_simulate_done_listener(eListener:entity)"};
constexpr Msg<void(ForceInfo)> kRegisterSimulateForce{"command_register_simulate_force(ForceStruct:forceinfo)"};
constexpr Msg<void(Vector, EntityRef)> kRegisterDelayedSphericalForce{
    "command_register_delayed_spherical_force(vCentrum:vector,eAffectedNode:entity)"};
constexpr Msg<void(EntityRef, EntityRef, float)> kSetSafeRagdollCollisionGroups{
    "command_set_safe_ragdoll_collision_groups(eCharacterSelf:entity,eCharacterTarget:entity,nTimeOut:number)"};
constexpr Msg<void(EntityRef, EntityRef, float)> kSetSafeCharacterPhysicsCollisionGroups{
    "command_set_safe_character_physics_collision_groups(eCharacterSelf:entity,eCharacterTarget:entity,nTimeOut:number)"};
constexpr Msg<int32_t(bool, bool, EntityRef)> kCreateUniqueRagdollCollisionGroup{
    "command_create_unique_ragdoll_collision_group(tCollideWithRagdollsInWorld:truth,tCollideWithDynamicWorld:truth,"
    "eCharacter:entity):integer"};
constexpr Msg<int32_t(int32_t)> kUnregisterUniqueCollisionGroup{
    "command_unregister_unique_collision_group(iCollisionGroup:integer):integer"};
// A mask with bit i set for every taken ragdoll group i (20 and up).
constexpr Msg<int32_t()> kGetActiveCollisionGroupsPowersOfTwo{"getActiveCollisionGroupsPowersOfTwo:integer"};
constexpr Msg<void()> kSetupCollisionGroups{"command_setup_collision_groups"};
constexpr Msg<void()> kSceneStartup{"command_scene_startup"};
constexpr Msg<void()> kSceneShutdown{"command_scene_shutdown"};

// --- What it sends: listeners after each simulation; the characters' visual
// and physics about their groups.
constexpr Msg<void()> kPhysicsSimulateDone{"command_physics_simulate_done"};
constexpr Msg<int32_t()> kGetRagdollCollisionGroup{"command_get_ragdoll_collsion_group:integer"};
constexpr Msg<void(int32_t)> kSetRagdollCollisionGroup{"command_set_ragdoll_collision_group(iCollisionGroup:integer)"};
constexpr Msg<void(int32_t)> kSetCollisionGroup{"command_set_collision_group(iCollisionGroup:integer)"};
constexpr Msg<int32_t()> kGetSafeCollisionGroup{"command_get_safe_collsion_group:integer"};
constexpr Msg<void(int32_t)> kSetSafeCollisionGroup{"command_set_safe_collision_group(iCollisionGroup:integer)"};

// The engine's messages and properties of the native physics world.
constexpr Msg<void()> kSimulateDone{"SimulateDone"};
constexpr Msg<void(int32_t, int32_t, bool)> kSetCollisionGroupFlag{
    "setcollisiongroupflag(group0:integer,group1:integer,allowcollision:truth)"};
const ScriptNamedProperty<int32_t> kPhysicsIntegrationRateInHz{"physicsIntegrationRateInHz:integer"};
constexpr Msg<void(Vector, Vector)> kApplyImpulseAtPoint{"applyimpulseatpoint(impulse:vector,position:vector)"};

// COLLISION_GROUP_TYPES (WorldLib) that these modules name.
enum CollisionGroup : int32_t {
  kGroupWorld = 0,
  kGroupActiveCharPhysics = 1,
  kGroupInactiveCharPhysics = 2,
  kGroupRagdollInWorld = 3,
  kGroupKinematicRagdoll = 4,
  kGroupDynamicWorld = 5,
  kGroupNotUsed01 = 6,
  kGroupExpandVolumePhysics = 7,
  kGroupKinematicRagdollKor = 8,
  kGroupKinematicRagdollBr = 9,
  kGroupSimpleRagdoll = 10,
  kGroupAISystemWaypoint = 11,
  kGroupBrannockPhysics = 12,
  kGroupBrannockPhysicsTarget = 13,
  kGroupKorvanePhysics = 14,
  kGroupKorvanePhysicsTarget = 15,
  kGroupRagdollBrannock = 16,
  kGroupRagdollBrannockTarget = 17,
  kGroupRagdollKorvane = 18,
  kGroupRagdollKorvaneTarget = 19,
};

}  // namespace physicssimulation
