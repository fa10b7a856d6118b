/*
 * Gives the character visual's script module and its callers one typed vocabulary. State lives in
 * script properties reached through the extern handles, while work is requested through message
 * constants that pair a C++ signature with its script text. The first group of messages is meant
 * for every state. The second belongs to the animation-driven and ragdoll-driven blocks, so the
 * visual's current state decides which handler answers. The constants at the end fix the
 * sound-group masks, the bone map's size and the poses for a thrown ragdoll's impact.
 */
#pragma once
// CharacterVisual (module 151): the skinned model node that shows one
// character. The character root activates it, hands it an override model and
// a head control, and sends it one update per concern per frame. The visual
// owns the ragdoll set-up (articulated body, pelvis actor, collision groups
// and sound groups), ticks the animation controller by hand (the
// controller's own script is off) and switches between the animation-driven
// and the ragdoll-driven state blocks.
#include "game/gamemodules.h"

// Has no C++ data members: the visual's state is held in the properties below. Naming itself as
// the template argument gives the module its own Property type, so its handles cannot be mixed up
// with another module's.
struct CharacterVisual : ScriptModule<CharacterVisual> {};

// One ragdoll bone as the visual keeps it: the controller's bone record, its
// collision-sound group and the times of its last impact and sound.
struct CharacterRagdollBoneInfoStruct : ScriptStruct<CharacterRagdollBoneInfoStruct> {
  // The script name is spelled out as text, so renaming the C++ struct does not change it; the two
  // have to be kept equal by hand.
  static constexpr const char* kTypeName = "CharacterRagdollBoneInfoStruct";
  // The controller's whole bone record is nested here as one field, so the sound data and times
  // stay with the bone they describe and no second list has to be kept in step.
  SCRIPT_FIELD(RagdollBoneStruct, AnimRagdollBoneInfoStruct);
  SCRIPT_FIELD(int32_t, iCollisionSoundGroup);
  SCRIPT_FIELD(float, nLastImpactTime);
  SCRIPT_FIELD(float, nLastSoundTime);
};

namespace charactervisual {

// S is a function type: the part before the parentheses is the answer, and void means that none is
// given. The text repeats the same signature in script terms, so both must change together. For
// example int32_t(int32_t) goes with "(boneType:integer):integer".
template <typename S>
using Msg = ScriptMessage<S>;

using CV = CharacterVisual;

// The 50 properties in declaration order (other modules reach them by number).
extern const CV::Property<EntityRef> kCharacterRoot;                          // 0
extern const CV::Property<EntityRef> kAnimationCtrl;                          // 1
extern const CV::Property<EntityRef> kCharacterVisualDef;                     // 2
extern const CV::Property<EntityRef> kHeadCtrl;                               // 3
extern const CV::Property<EntityRef> kAnimationData;                          // 4
// The message that asks the same question is called kIsInRagdollModeMsg, because this property
// already takes the plain name in the namespace.
extern const CV::Property<bool> kIsInRagdollMode;                             // 5
extern const CV::Property<float> kRagdollImpactForce;                         // 6
extern const CV::Property<float> kLastImpactTime;                             // 7
extern const CV::Property<ScriptList<int32_t>> kRagdollCollisionSoundGroupEnumList;  // 8
extern const CV::Property<ScriptList<CharacterRagdollBoneInfoStruct>> kRagdollBoneInfoList;  // 9
extern const CV::Property<Vector> kRagdollImpulse;                            // 10
extern const CV::Property<Vector> kRagdollVelocity;                           // 11
extern const CV::Property<Vector> kRagdollAngularVelocity;                    // 12
extern const CV::Property<Vector> kRagdollAddedVelocity;                      // 13
extern const CV::Property<float> kRagdollMeanSpeed;                           // 14
extern const CV::Property<EntityRef> kFlameAttacher;                          // 15
extern const CV::Property<EntityRef> kEffectAttacher;                         // 16
extern const CV::Property<float> kRagdollMass;                                // 17
extern const CV::Property<bool> kCollisionGroupResetPending;                  // 18
// Keeps number 19 occupied. Dropping it would move kUseExpandVolume from 20 to 19 and shift each
// later property as well, so access by number would reach the wrong one.
extern const CV::Property<Vector> kSpare19;                                   // 19
extern const CV::Property<bool> kUseExpandVolume;                             // 20
extern const CV::Property<Vector> kCharacterVisualOffset;                     // 21
extern const CV::Property<float> kCharacterVisualOffsetBlendTime;             // 22
extern const CV::Property<float> kCharacterVisualOffsetBlendTimer;            // 23
extern const CV::Property<bool> kForceFrameUpdate;                            // 24
extern const CV::Property<EntityRef> kTrigger;                                // 25
extern const CV::Property<EntityRef> kRagdoll;                                // 26
extern const CV::Property<int32_t> kRagdollPelvisIndex;                       // 27
// This and the next two spares hold numbers 28 to 30, which keeps kRagdollCollisionGroup at 31.
extern const CV::Property<ScriptList<PhysicsContactInfo>> kSpareContactInfoList;  // 28
extern const CV::Property<ScriptList<float>> kSpareNumberList;                // 29
extern const CV::Property<int32_t> kSpareMask;                                // 30
extern const CV::Property<int32_t> kRagdollCollisionGroup;                    // 31
extern const CV::Property<Vector> kWorldPos;                                  // 32
extern const CV::Property<EntityRef> kPelvisActor;                            // 33
extern const CV::Property<Vector> kRagdollPelvisStartPos;                     // 34
extern const CV::Property<Vector> kPelvisStartPos;                            // 35
extern const CV::Property<float> kStationaryTimer;                            // 36
extern const CV::Property<bool> kPelvisStationary;                            // 37
extern const CV::Property<ScriptList<int32_t>> kBoneMapList;                  // 38
extern const CV::Property<float> kAddedDamage;                                // 39
extern const CV::Property<float> kRagdollDamage;                              // 40
extern const CV::Property<EntityRef> kRagdollDamageAttacker;                  // 41
extern const CV::Property<int32_t> kOverlapMask;                              // 42
extern const CV::Property<Vector> kGroundPosition;                            // 43
extern const CV::Property<float> kStuckTime;                                  // 44
extern const CV::Property<float> kStuckTimeLimit;                             // 45
extern const CV::Property<float> kNoRoomTimeLimit;                            // 46
extern const CV::Property<float> kNoRoomTime;                                 // 47
extern const CV::Property<bool> kDummy;                                       // 48
// The last number in use is 49, so a property added after this line becomes 50 and leaves the
// others alone. One inserted higher up would renumber those after it.
extern const CV::Property<int32_t> kSkippedPlacementCount;                    // 49

// --- Block 0 (every state).
constexpr Msg<void()> kTeleportBegin{"command_teleport_begin"};
constexpr Msg<void()> kTeleportEnd{"command_teleport_end"};
constexpr Msg<int32_t(int32_t)> kGetBoneID{"command_get_boneID(boneType:integer):integer"};
constexpr Msg<Vector()> kGetGroundPosition{"command_get_ground_position:vector"};
constexpr Msg<Vector(int32_t)> kGetBoneWorldposControlled{"command_get_bone_worldpos_controlled(boneType:integer):vector"};
// The controlled, world and model position requests share one C++ signature, so the compiler
// cannot tell them apart; only the message text does. Swapping the constants would still build,
// but would ask for a different kind of position.
constexpr Msg<Vector(int32_t)> kGetBoneWorldpos{"command_get_bone_worldpos(boneType:integer):vector"};
constexpr Msg<Vector(int32_t)> kGetBoneModelpos{"command_get_bone_modelpos(boneType:integer):vector"};
constexpr Msg<Quat(int32_t)> kGetBoneModelorient{"command_get_bone_modelorient(boneType:integer):quaternion"};
constexpr Msg<void()> kStartSpeak{"command_start_speak"};
constexpr Msg<void()> kStopSpeak{"command_stop_speak"};
// Speed comes before direction. Both are floats, so swapped arguments would compile without a
// warning.
constexpr Msg<void(float, float, int32_t)> kUpdateAnimation{
    "command_update_animation(nMySpeed:number,nRelMoveDir:number,iCharacterMode:integer)"};
// The entity arguments stand at both ends and the two flags side by side, so a wrong order still
// compiles. The order is override model, head flag, model collision flag, character root.
constexpr Msg<void(EntityRef, bool, bool, EntityRef)> kSetOverrideModel{
    "command_set_override_model(eOverrideModel:entity,tUseHeadChar:truth,tHasModelColl:truth,eCharRoot:entity)"};
// The model's group and the ragdoll's group are set by separate messages with the same signature;
// setting one is not a request to set the other.
constexpr Msg<void(int32_t)> kSetCollisionGroup{"command_set_collision_group(iCollisionGroup:integer)"};
constexpr Msg<int32_t()> kGetRagdollCollsionGroup{"command_get_ragdoll_collsion_group:integer"};
constexpr Msg<void(int32_t)> kSetRagdollCollisionGroup{"command_set_ragdoll_collision_group(iCollisionGroup:integer)"};
constexpr Msg<EntityRef()> kGetTriggerCollition{"command_get_trigger_collition:entity"};
constexpr Msg<Vector()> kGetWorldpos{"command_get_worldpos:vector"};
constexpr Msg<Vector()> kGetRagdollPelvisPosition{"command_get_ragdoll_pelvis_position:vector"};
constexpr Msg<EntityRef()> kGetRagdollPelvisEntity{"command_get_ragdoll_pelvis_entity:entity"};
constexpr Msg<float()> kGetRagdollPelvisHeight{"commmand_get_ragdoll_pelvis_height:number"};
constexpr Msg<void(PhysicsContactInfo)> kModelCollisionContactAdded{"ModelCollisionContactAdded(contactInfo:physicscontactinfo)"};
// The enum list travels as an argument, in the same type as property 8, together with the index to
// test. The answer is a plain integer index.
constexpr Msg<int32_t(ScriptList<int32_t>, int32_t)> kDetermineRagdollCollisionSoundGroupIndex{
    "command_determine_ragdoll_collision_sound_group_index(iRagdollCollisionSoundGroupEnumList:list(integer),"
    "iIndexTest:integer):integer"};
constexpr Msg<void()> kTerminate{"command_terminate"};
constexpr Msg<void(EntityRef)> kActivateModel{"command_activate_model(eOwner:entity)"};
constexpr Msg<void()> kDeactivateModel{"command_deactivate_model"};
constexpr Msg<void(bool)> kResetCollisionGroup{"command_reset_collision_group(tForceSimpleRagdoll:truth)"};
constexpr Msg<void()> kActivateRagdoll{"command_activate_ragdoll"};
constexpr Msg<void()> kButtonShowBehaviorhandler{"button_command_show_behaviorhandler"};

// --- Blocks 21 (animation-driven) and 36 (ragdoll-driven).
constexpr Msg<void()> kStateRagdollDriven{"command_state_ragdoll_driven"};
// Which block handles these requests depends on the state the visual is in, unlike the messages
// above, which belong to block 0. A new message that must be answered in either state needs a
// handler in both blocks or in block 0.
constexpr Msg<void()> kStateAnimationDriven{"command_state_animation_driven"};
constexpr Msg<void()> kStatePartialRagdollDriven{"command_state_partial_ragdoll_driven"};
constexpr Msg<Vector()> kGetWorldVel{"command_get_world_vel:vector"};
constexpr Msg<Vector()> kGetLocalVel{"command_get_local_vel:vector"};
constexpr Msg<bool()> kIsLodAllowed{"command_is_lod_allowed:truth"};
constexpr Msg<bool()> kIsInRagdollModeMsg{"command_is_in_ragdoll_mode:truth"};
constexpr Msg<float()> kGetAngularVelocity{"command_get_angular_velocity:number"};
constexpr Msg<void(Vector, float)> kUpdatePosition{"command_update_position(vPos:vector,nNoseDir:number)"};
constexpr Msg<void()> kUpdateAnimPoseAndCloth{"UpdateAnimPoseAndCloth"};
constexpr Msg<void(bool)> kStartTrasferToRagdoll{"command_start_trasfer_to_ragdoll(tRagdoll:truth)"};
// Start and done are separate messages, so a transfer can span more than one call. The way back to
// animation has the same pair, and a further message for the step before it.
constexpr Msg<void()> kStartTrasferToRagdollDone{"command_start_trasfer_to_ragdoll_done"};
constexpr Msg<void()> kStartTransferToAnimationControl{"command_start_transfer_to_animation_control"};
constexpr Msg<void()> kStartTransferToAnimationControlDone{"command_start_transfer_to_animation_control_done"};
constexpr Msg<void()> kPreTransferToAnimationControl{"command_pre_transfer_to_animation_control"};
constexpr Msg<void()> kInitExpandVolume{"command_init_expand_volume"};
constexpr Msg<void()> kUpdateRagdoll{"command_update_ragdoll"};
constexpr Msg<int32_t(EntityRef)> kGetRagdollBoneEnumType{"command_get_ragdoll_bone_enum_type(eNode:entity):integer"};
constexpr Msg<bool(EntityRef)> kIsBoneValid{"command_is_bone_valid(eNode:entity):truth"};

// The four ANIMATIION_BONE_TYPES masks of the collision-sound groups: head,
// body, arms, feet; and the COLLISION_EFFECT_TYPES they give.
const int32_t kSoundMaskHead = 3;
// The four masks share no bit and together fill bits 0 to 20: 3 + 1492092 + 15232 + 589824 =
// 2097151, which is 2^21 - 1. A bone bit in that range therefore belongs to exactly one group.
// Moving a bone to another group means clearing its bit in one mask and setting it in the other,
// or it would match two groups or none.
const int32_t kSoundMaskBody = 1492092;
const int32_t kSoundMaskArm = 15232;
const int32_t kSoundMaskFoot = 589824;
const int32_t kEffectRagdollHead = 2;

// CHARACTER_BONE_TYPE: the bone map's length and the game pivot's entry.
const int32_t kBoneTypeCount = 23;
const int32_t kBoneTypeHead = 0;
const int32_t kBoneTypeGamePivot = 18;

// The angle of (nX, nY) the ragdoll update and the VG animation control
// share: the sign of nY (0 counts as negative) times the angle of |nY / nX|,
// with pi and pi/2 in single precision.
float ATan2(float nY, float nX);

// DAMAGE_POSE values of the reaction to a thrown ragdoll, by quarters of a
// random number in [0, 1]; 1.0 itself keeps no pose.
const int32_t kDamagePoseNone = 0;
// The four poses lie three apart (2, 5, 8, 11), so they cannot be reached by counting up from one;
// each quarter has to be mapped to its value.
const int32_t kDamagePoseLightUpperStraight = 2;
const int32_t kDamagePoseLightMiddleStraight = 5;
const int32_t kDamagePoseHeavyUpperStraight = 8;
const int32_t kDamagePoseHeavyMiddleStraight = 11;
// Expects r between 0 and 1. A quarter is 0.25 wide, so 0.3 falls in the second quarter and 0.9 in
// the fourth, while exactly 1.0 gives kDamagePoseNone.
int32_t DamagePoseOfRandom(float r);

}  // namespace charactervisual
