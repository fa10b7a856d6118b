/*
 * Declares the shared face of CharacterPhysics: the properties other code may read and the
 * messages it may send. The properties are extern constants, so each needs one definition in a
 * source file, and they should not be read from another file's static initialiser, which may run
 * first. The messages are constexpr, so each including file has its own copy and needs no
 * definition. A message pairs a C++ signature with a text giving its name, argument types and
 * reply type, and the two must change together. Movement state travels as a plain integer property
 * whose values PhysicState names.
 */
#pragma once
// CharacterPhysics (module 171): the capsule that moves a character through
// the world, as a character controller or as a rigid body, with its movement
// states, its contacts, the wall probe and the joints it keeps for paired
// animations and slopes. The character root drives it through these messages.
#include "game/gamemodules.h"

// Empty by design: handing its own type to ScriptModule gives this module a base class of its own,
// from which the property type used below comes. A property constant of another module therefore
// has a different C++ type.
struct CharacterPhysics : ScriptModule<CharacterPhysics> {};

namespace characterphysics {

// S is a function signature, argument types in brackets and the reply type in front, with void for
// no reply. The text given to each constant spells the same thing in script types.
template <typename S>
using Msg = ScriptMessage<S>;

// Properties other modules and the tests read (by cell, in the table order).
extern const CharacterPhysics::Property<EntityRef> kCharacterRoot;          // 0
// Held as int32_t and not as PhysicState. The enum converts to an integer by itself when written
// or compared, but turning a value read from here back into PhysicState needs a cast.
extern const CharacterPhysics::Property<int32_t> kPhysicsState;             // 1
extern const CharacterPhysics::Property<int32_t> kCollisionMask;            // 2
extern const CharacterPhysics::Property<int32_t> kControllerMask;           // 3
extern const CharacterPhysics::Property<Vector> kWorldStartPos;             // 4
extern const CharacterPhysics::Property<Vector> kWorldEndPos;               // 5
extern const CharacterPhysics::Property<Quat> kWorldStartOrient;            // 6
extern const CharacterPhysics::Property<Quat> kWorldEndOrient;              // 7
extern const CharacterPhysics::Property<bool> kAbsInteract;                 // 8
extern const CharacterPhysics::Property<Vector> kAbsInteractPos;            // 9
extern const CharacterPhysics::Property<Quat> kAbsInteractOrient;           // 10
extern const CharacterPhysics::Property<Vector> kAbsEndPos;                 // 11
extern const CharacterPhysics::Property<EntityRef> kInteractEntity;         // 12
extern const CharacterPhysics::Property<Vector> kTargetWorldPos;            // 13
extern const CharacterPhysics::Property<Quat> kTargetWorldOrient;           // 14
// The character root again, at cell 37, where readers that follow an actor to
// its character find it.
extern const CharacterPhysics::Property<EntityRef> kCollisionOwner;         // 15
// The trailing numbers jump from 15 to 18 here and leave more gaps further down, so the list
// covers just part of the table. Take a number from its comment and not by counting declarations.
extern const CharacterPhysics::Property<float> kDynamicCollisionTimer;      // 18
extern const CharacterPhysics::Property<bool> kDynamicCollision;            // 20
extern const CharacterPhysics::Property<bool> kAbsTeleport;                 // 23
extern const CharacterPhysics::Property<EntityRef> kDccJointCopy;           // 28
extern const CharacterPhysics::Property<Vector> kGroundNormal;              // 37
extern const CharacterPhysics::Property<bool> kPhysicsUpdated;              // 38
extern const CharacterPhysics::Property<int32_t> kStuckCount;               // 42
extern const CharacterPhysics::Property<float> kTeleportTime;               // 43
extern const CharacterPhysics::Property<bool> kGroundCollision;             // 44
extern const CharacterPhysics::Property<Vector> kCharacterFaceHeading;      // 45
extern const CharacterPhysics::Property<float> kWallAngle;                  // 46
extern const CharacterPhysics::Property<float> kGravityVel;                 // 50
extern const CharacterPhysics::Property<int32_t> kSafeCollisionGroup;       // 55
extern const CharacterPhysics::Property<bool> kGrapplingHook;               // 57
extern const CharacterPhysics::Property<bool> kCharge;                      // 58
extern const CharacterPhysics::Property<Vector> kDccMove;                   // 59
extern const CharacterPhysics::Property<float> kDccTime;                    // 60
extern const CharacterPhysics::Property<EntityRef> kDccJoint;               // 61
extern const CharacterPhysics::Property<EntityRef> kDccOther;               // 63
extern const CharacterPhysics::Property<EntityRef> kDccJointSlope;          // 64
extern const CharacterPhysics::Property<bool> kDccStick;                    // 65
extern const CharacterPhysics::Property<EntityRef> kDccStickChild;          // 66
extern const CharacterPhysics::Property<bool> kDccStickApplied;             // 67

// CHARACTER_PHYSIC_STATES.
enum PhysicState : int32_t {
  // The values are written out because they are stored in an integer property: inserting or
  // reordering names must not shift them. Zero is a real state, so a state property that holds 0
  // reads as on the ground, not as unset.
  kStateOnGround = 0,
  kStateFreeFall = 1,
  kStateRagdoll = 2,
  kStateAbsAnimation = 3,
  kStateCharge = 4,
};

// --- Life cycle and movement.
constexpr Msg<void(EntityRef)> kActivateCollision{"command_activate_collision(eCharRoot:entity)"};
constexpr Msg<void()> kDeactivateCollision{"command_deactivate_collision"};
// Shows how text and signature pair up: vector stands for Vector and number for float, in the same
// order. The caller supplies the time step itself along with the movement vector.
constexpr Msg<void(Vector, float)> kAttemptMove{"command_attempt_move(vMoveVel:vector,nDeltaTime:number)"};
constexpr Msg<void(Vector, Quat)> kTeleport{"command_teleport(vWorldPos:vector,qWorldOrient:quaternion)"};
constexpr Msg<void()> kJustTeleported{"command_just_teleported"};
// --- State messages.
constexpr Msg<void()> kStateRagdollMsg{"command_state_ragdoll"};
constexpr Msg<void()> kStateChargeMsg{"command_state_charge"};
constexpr Msg<void()> kStateFreeFallMsg{"command_state_free_fall"};
constexpr Msg<void()> kInitStateFreeFallMsg{"command_init_state_free_fall"};
constexpr Msg<void()> kStateOnGroundMsg{"command_state_on_ground"};
constexpr Msg<void(bool, bool, EntityRef, float, bool)> kGotoAnimationMode{
    "command_goto_animation_mode(tDoVolumeCollisionTests:truth,tDoGroundCollisionTests:truth,eAnimBlendSrc:entity,"
    "nBlendInTime:number,tDoTeleport:truth)"};
// Same message name, argument types and order as kGotoAnimationMode; the texts differ just in the
// third parameter, eMyAnimBlendSrc here and eAnimBlendSrc there. Keep the two in step when the
// argument list changes.
constexpr Msg<void(bool, bool, EntityRef, float, bool)> kGotoAnimationModeInState{
    "command_goto_animation_mode(tDoVolumeCollisionTests:truth,tDoGroundCollisionTests:truth,eMyAnimBlendSrc:entity,"
    "nBlendInTime:number,tDoTeleport:truth)"};
constexpr Msg<void()> kGotoGrapplingHook{"command_goto_grappling_hook"};
constexpr Msg<void()> kGotoPhysNormalMode{"command_goto_phys_normal_mode"};
constexpr Msg<void()> kSlaveStopped{"command_slave_stopped"};
// --- Queries.
constexpr Msg<bool()> kIsUseAllowed{"command_is_use_allowed:truth"};
// The word after the last colon is the reply type, truth for bool here, and has to agree with the
// return type in the template argument.
constexpr Msg<bool()> kIsHeadctrlAllowed{"command_is_headctrl_allowed:truth"};
constexpr Msg<Vector()> kGetLinearVelocity{"command_get_linear_velocity:vector"};
constexpr Msg<bool()> kIsOnSlope{"command_is_on_slope:truth"};
constexpr Msg<bool()> kIsAbsoluteMode{"command_is_absolute_mode:truth"};
constexpr Msg<Vector()> kGetInterpolatedWorldposition{"command_get_interpolated_worldposition:vector"};
// Takes a direction but sends no reply, unlike most of its neighbours. The two messages after it
// are the reverse: they reply, with a truth and a number, and take no direction.
constexpr Msg<void(Vector)> kDetectWall{"command_detect_wall(vMoveDir:vector)"};
constexpr Msg<bool()> kIsWallColliding{"command_is_wall_colliding:truth"};
constexpr Msg<float()> kGetWallAngle{"command_get_wall_angle:number"};
constexpr Msg<void()> kResetCollision{"command_reset_collision"};
constexpr Msg<EntityRef()> kGetBlendSource{"command_get_blend_source:entity"};
// The spelling "collsion" is part of the text that names the message, so it has to match the text
// used wherever the message is handled.
constexpr Msg<int32_t()> kGetPrevCollisionGroup{"command_get_prev_collsion_group:integer"};
constexpr Msg<Quat()> kGetWorldOrient{"command_get_world_orient:quaternion"};
// --- Contacts.
constexpr Msg<bool(PhysicsContactInfo)> kCollisionResponse{"CollisionResponse(contactInfo:physicscontactinfo):truth"};
// A contact being added or removed is a plain notice with no reply, whereas kCollisionResponse,
// which carries the same contact type, has to answer with a truth.
constexpr Msg<void(PhysicsContactInfo)> kCollisionContactAdded{"CollisionContactAdded(contactInfo:physicscontactinfo)"};
constexpr Msg<void(PhysicsContactInfo)> kCollisionContactRemoved{
    "CollisionContactRemoved(contactInfo:physicscontactinfo)"};
constexpr Msg<void()> kRegisterGroundCollisionCheck{"command_register_ground_collision_check"};
constexpr Msg<void()> kTestCollision{"command_test_collision"};
// --- Paired animations.
constexpr Msg<void()> kDualEnd{"command_dual_end"};
constexpr Msg<void()> kDebugVisualizeDcc{"debug_visualize_dcc"};
constexpr Msg<void()> kBreakJoint{"command_break_joint"};
constexpr Msg<void(EntityRef)> kPlaceholdingOut{"command_character_placeholding_out(eCharacterRoot:entity)"};
// --- The absolute animation mode's own messages.
constexpr Msg<float()> kGetMyBlendTime{"command_get_my_blend_time:number"};
constexpr Msg<void()> kSetWorldStartPosFromNextPosAndOrient{"command_set_world_start_pos_from_next_pos_and_orient"};
constexpr Msg<void()> kResetWorldStartPos{"command_reset_world_start_pos"};
constexpr Msg<void()> kAbsoluteLoop{"command_absolute_loop"};
constexpr Msg<void()> kUpdateWorldData{"command_update_world_data"};
// The second argument is a switch for the position part, so a caller must choose it on each
// update; the signature has no default.
constexpr Msg<void(float, bool)> kAbsoluteUpdate{"command_absolute_update(nDeltaTime:number,tDoPosition:truth)"};

// What the capsule sends the dynamic-objects effect controller.
constexpr Msg<void(EntityRef)> kAddCollisionCapsuleForSound{"command_add_collision_capsule_for_sound(eCapsule:entity)"};
// Not the mirror image of the add message: removing replies with a truth, adding replies with
// nothing.
constexpr Msg<bool(EntityRef)> kRemoveDynamicObjectForSound{
    "command_remove_dynamic_object_for_sound(eObject:entity):truth"};

}  // namespace characterphysics
