#pragma once
// CharacterRoot (module 179): the root node of every character, heroes and
// enemies alike. Other scripts steer and ask a character through these
// messages; they read its properties by name.
#include "game/gamemodules.h"

struct CharacterRoot : ScriptModule<CharacterRoot> {};

namespace characterroot {

template <typename S>
using Msg = ScriptMessage<S>;

// --- Movement, facing, position and queries.
constexpr Msg<void(float, float, float)> kSetMovement{"command_set_movement(nMyPrefMoveHeading:number,nMyPrefFaceHeading:number,nMyPrefMoveSpeed:number)"};
constexpr Msg<void(float)> kSetFacing{"command_set_facing(nPrefFaceHeading:number)"};
constexpr Msg<void(float)> kSetMoveSpeed{"command_set_move_speed(nPrefMoveSpeed:number)"};
constexpr Msg<float()> kGetMoveSpeed{"command_get_move_speed:number"};
constexpr Msg<void()> kSetMoveAndFaceHeadingToActualHeading{"command_set_move_and_face_heading_to_actual_heading"};
constexpr Msg<void()> kHackSetMoveheadingToFaceHeading{"command_hack_set_moveheading_to_faceHeading"};
constexpr Msg<void(int32_t, float)> kForceMovementType{"command_force_movement_type(iMovementType:integer,nDuration:number)"};
constexpr Msg<void(float, float)> kForceAutoAlign{"command_force_auto_align(nDistance:number,nTime:number)"};
constexpr Msg<void(Vector, Quat)> kSetWorldPositionAndOrient{"command_set_world_position_and_orient(vPosition:vector,qOrientation:quaternion)"};
constexpr Msg<void(Quat)> kSetWorldOrientation{"command_set_world_orientation(qOrientation:quaternion)"};
constexpr Msg<void(Vector, Quat)> kTeleport{"command_teleport(vPos:vector,qOrient:quaternion)"};
constexpr Msg<void(Vector, Quat)> kAnimationDrivenSetTransform{"command_animation_driven_set_transform(vGroundPos:vector,qOrient:quaternion)"};
constexpr Msg<void()> kRagdollDriven{"command_ragdoll_driven"};
constexpr Msg<void()> kDisablePhysics{"command_disable_physics"};
constexpr Msg<void()> kEnablePhysics{"command_enable_physics"};
constexpr Msg<void(EntityRef, float, bool)> kFollowPivot{"command_follow_pivot(ePivot:entity,nRange:number,tAlignToZAxis:truth)"};
constexpr Msg<void(EntityRef, float)> kLookAtPivotnode{"command_look_at_pivotnode(ePivotNode:entity,nDuration:number)"};
constexpr Msg<void(Vector, float)> kLookAtPos{"command_look_at_pos(vPos:vector,nDuration:number)"};
constexpr Msg<Vector()> kGetCenterPosition{"command_get_center_position:vector"};
constexpr Msg<Vector()> kGetPelvisPosition{"command_get_pelvis_position:vector"};
constexpr Msg<float()> kGetMoveIntoDuration{"command_get_move_into_duration:number"};
constexpr Msg<float()> kGetMoveIntoAngle{"command_get_move_into_angle:number"};
constexpr Msg<bool()> kIsPlaceHolder{"command_is_place_holder:truth"};
constexpr Msg<bool()> kIsBig{"command_is_big:truth"};
constexpr Msg<bool()> kIsRagdoll{"command_is_ragdoll:truth"};
constexpr Msg<bool()> kIsOnSlope{"command_is_on_slope:truth"};
constexpr Msg<bool(EntityRef)> kIsAtSameHeight{"command_is_at_same_height(eEntity:entity):truth"};
constexpr Msg<bool()> kIsProne{"command_is_prone:truth"};
constexpr Msg<bool()> kIsOnKnee{"command_is_on_knee:truth"};
constexpr Msg<void(bool)> kIsInHangBackMode{"command_is_in_hang_back_mode(t:truth)"};
constexpr Msg<bool()> kIsPickupAllowed{"command_is_pickup_allowed:truth"};
constexpr Msg<bool(EntityRef, bool)> kIsUseTriggerAllowed{"command_is_use_trigger_allowed(eUseTrigger:entity,tCheckCharacterPhysics:truth):truth"};
constexpr Msg<bool(EntityRef)> kShouldBeRemovedFromUseTrigger{"command_should_be_removed_from_use_trigger(eUseTrigger:entity):truth"};
constexpr Msg<int32_t()> kGetSpeakVoice{"command_get_speak_voice:integer"};
constexpr Msg<void(int32_t)> kSetSpeakVoice{"command_set_speak_voice(iSpeakVoice:integer)"};
constexpr Msg<void()> kDelay{"command_delay"};
constexpr Msg<void(int32_t)> kSetAIState{"command_set_ai_state(iAIState:integer)"};

// --- Combat commands, rage, electrify power and weapons.
constexpr Msg<void()> kAttackFast{"command_attack_fast"};
constexpr Msg<void()> kCounterAttack{"command_counter_attack"};
constexpr Msg<void()> kForceBeckoning{"command_force_beckoning"};
constexpr Msg<void()> kAttackSlow{"command_attack_slow"};
constexpr Msg<void()> kAttackThrow{"command_attack_throw"};
constexpr Msg<void()> kAttackStepAround{"command_attack_step_around"};
constexpr Msg<void()> kStep{"command_step"};
constexpr Msg<void(EntityRef, float)> kPerformCombo{"command_perform_combo(eCombo:entity,nTimeout:number)"};
constexpr Msg<void()> kDodge{"command_dodge"};
constexpr Msg<void()> kBlock{"command_block"};
constexpr Msg<void(float)> kBlockTimed{"command_block_timed(nSeconds:number)"};
constexpr Msg<void(EntityRef)> kForceBlock{"command_force_block(eTarget:entity)"};
constexpr Msg<void(EntityRef)> kForceDodge{"command_force_dodge(eTarget:entity)"};
constexpr Msg<void(EntityRef)> kForceCounterAttack{"command_force_counter_attack(eTarget:entity)"};
constexpr Msg<void(float, EntityRef)> kDelayedCounterAttack{"command_delayed_counter_attack(nDelay:number,eTarget:entity)"};
constexpr Msg<void()> kBreakOffAttack{"command_break_off_attack"};
constexpr Msg<void()> kAttackBullRush{"command_attack_bull_rush"};
constexpr Msg<void()> kAttackUberRage{"command_attack_uber_rage"};
constexpr Msg<void()> kAttackStunGrenade{"command_attack_stun_grenade"};
constexpr Msg<void()> kAttackElectrifyArmor{"command_attack_electrify_armor"};
constexpr Msg<bool(Vector)> kElectrifiedArmorHit{"command_electrified_armor_hit(vPos:vector):truth"};
constexpr Msg<bool()> kAttackBullRushReady{"command_attack_bull_rush_ready:truth"};
constexpr Msg<bool()> kAttackUberRageReady{"command_attack_uber_rage_ready:truth"};
constexpr Msg<bool()> kAttackStunGrenadeReady{"command_attack_stun_grenade_ready:truth"};
constexpr Msg<bool()> kAttackElectrifyArmorReady{"command_attack_electrify_armor_ready:truth"};
constexpr Msg<bool()> kIsThrowing{"command_is_throwing:truth"};
constexpr Msg<bool()> kIsSteppingAround{"command_is_stepping_around:truth"};
constexpr Msg<bool()> kIsDodging{"command_is_dodging:truth"};
constexpr Msg<bool()> kIsBlocking{"command_is_blocking:truth"};
constexpr Msg<bool()> kIsAttacking{"command_is_attacking:truth"};
constexpr Msg<bool()> kIsInAttackState{"command_is_in_attack_state:truth"};
constexpr Msg<bool()> kIsInCombat{"command_is_in_combat:truth"};
constexpr Msg<bool()> kIsStunned{"command_is_stunned:truth"};
constexpr Msg<bool()> kIsStunnedOrProne{"command_is_stunned_or_prone:truth"};
constexpr Msg<bool()> kIsReadyToAttack{"command_is_ready_to_attack:truth"};
constexpr Msg<bool(EntityRef)> kAnimationIsImmuneToAttacks{"command_animation_is_immune_to_attacks(eRequester:entity):truth"};
constexpr Msg<bool()> kAnimationRepelsAI{"command_animation_repels_AI:truth"};
constexpr Msg<bool()> kIsInteractive{"command_is_interactive:truth"};
constexpr Msg<bool(EntityRef)> kMayBeAttacked{"command_may_be_attacked(eRequester:entity):truth"};
constexpr Msg<void(float)> kAddRage{"command_add_rage(nRage:number)"};
constexpr Msg<void()> kExtentRageHangtime{"command_extent_rage_hangtime"};
constexpr Msg<void(float)> kAddElectrifyPower{"command_add_electrify_power(nPower:number)"};
constexpr Msg<void()> kAbilityUnlocked{"command_ability_unlocked"};
constexpr Msg<void(float)> kSetStunTime{"command_set_stun_time(nStunTime:number)"};
constexpr Msg<void(Vector, float)> kSetPushBackData{"command_set_push_back_data(vPushBackSpeed:vector,nPushBackTime:number)"};
constexpr Msg<void()> kSetAggressive{"command_set_aggressive"};
constexpr Msg<void(EntityRef)> kIWillHitYou{"command_i_will_hit_you(eEnemy:entity)"};
constexpr Msg<void(EntityRef)> kIWillDodgeYou{"command_i_will_dodge_you(eEnemy:entity)"};
constexpr Msg<void(int32_t)> kDoRecoil{"command_do_recoil(iDamagePos:integer)"};
constexpr Msg<void(int32_t)> kSetWeapon{"command_set_weapon(iWeaponType:integer)"};
constexpr Msg<EntityRef()> kForceDropWeapon{"command_force_drop_weapon:entity"};
constexpr Msg<void(EntityRef)> kYourWeaponBroke{"command_your_weapon_broke(eWeapon:entity)"};

// --- Damage and health.
constexpr Msg<bool(CharacterDamageStruct)> kGiveDamage{"command_give_damage(damStruct:CharacterDamageStruct):truth"};
constexpr Msg<void(float, EntityRef)> kGiveRagdollDamageIncrement{"command_give_ragdoll_damage_increment(nDamage:number,eInflictor:entity)"};
constexpr Msg<void(EntityRef, Vector, Vector)> kGiveBlockDamage{"command_give_block_damage(eInflictor:entity,vPos:vector,vDir:vector)"};
constexpr Msg<void(EntityRef, int32_t, Vector)> kHitSoon{"command_hit_soon(eInflictor:entity,iDamagePos:integer,vDir:vector)"};
constexpr Msg<void()> kDebugGiveDamage{"command_debug_give_damage"};
constexpr Msg<float()> kGetHealth{"command_get_health:number"};
constexpr Msg<float()> kGetHealthFraction{"command_get_health_fraction:number"};
constexpr Msg<bool()> kIsDead{"command_is_dead:truth"};
constexpr Msg<void()> kRevive{"command_revive"};
constexpr Msg<void(float)> kSetLowerBound{"command_set_lower_bound(nBound:number)"};
constexpr Msg<void()> kUberkill{"command_uberkill"};
constexpr Msg<void(EntityRef)> kYouKilledMe{"command_you_killed_me(eDeadCharacterRoot:entity)"};
constexpr Msg<float()> kGetDamageModifier{"command_get_damage_modifier:number"};

// --- Animation partner, slave mode, specific animations and play positions.
constexpr Msg<void(int32_t, EntityRef)> kGotoSlaveMode{"command_goto_slave_mode(iAnimState:integer,eTempBlendSrc:entity)"};
constexpr Msg<void(EntityRef)> kLeaveSlaveMode{"command_leave_slave_mode(eRequester:entity)"};
constexpr Msg<bool()> kIsInSlaveMode{"command_is_in_slave_mode:truth"};
constexpr Msg<void()> kSlaveStopped{"command_slave_stopped"};
constexpr Msg<void(EntityRef)> kRequestMeAsDualAnimationPartner{"command_request_me_as_dual_animation_partner(eAnimCtrl:entity)"};
constexpr Msg<void()> kUpdateAnimdataPartnerModel{"command_update_animdata_partner_model"};
constexpr Msg<void()> kSendAttackDistToAnimationCtrl{"command_send_attack_dist_to_animation_ctrl"};
constexpr Msg<void(EntityRef, EntityRef, EntityRef, int32_t)> kPlaySpecificAnim{"command_play_specific_anim(eInteract1:entity,eInteract2:entity,eInteract3:entity,iMyAnimState:integer)"};
constexpr Msg<void()> kBreakLoop{"command_break_loop"};
constexpr Msg<void(bool)> kOverridePlayPos{"command_override_play_pos(tOverride:truth)"};
constexpr Msg<void(float)> kSetAnimationPlayPos{"command_set_animation_play_pos(nPlayPos:number)"};
constexpr Msg<float()> kGetPlayPos{"command_get_play_pos:number"};

// --- Sub-systems and life cycle.
constexpr Msg<void()> kDelete{"command_delete"};
constexpr Msg<void()> kCharacterActivate{"command_character_activate"};
constexpr Msg<void()> kCharacterDeactivate{"command_character_deactivate"};
constexpr Msg<void(int32_t)> kSetLodLevel{"command_set_lod_level(iLODLevel:integer)"};
constexpr Msg<int32_t()> kGetLodLevel{"command_get_lod_level:integer"};
constexpr Msg<int32_t()> kGetCharacterType{"command_get_character_type:integer"};
constexpr Msg<int32_t()> kGetPlayableType{"command_get_playable_type:integer"};
constexpr Msg<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{"command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr Msg<ScriptText()> kGetDebugName{"command_get_debug_name:string"};
constexpr Msg<void()> kTest{"command_test"};
constexpr Msg<void()> kButtonSetDebugTarget{"button_command_set_debug_target"};
constexpr Msg<void()> kDebugKill{"command_debug_kill"};
constexpr Msg<void()> kDebugKnockdown{"command_debug_knockdown"};

// CHARACTER_LOD_LEVES.
const int32_t kLodDeleted = 0;
const int32_t kLodDisabled = 1;
const int32_t kLodActive = 2;

// The root's place-holder flag (#81): true while the character has no
// sub-systems, before they are built and from the moment they are deleted
// (its level of detail dropped, or its body taken out of the level after
// death). A dead character keeps its sub-systems, and the flag stays off,
// until its body is removed. Other types read it through this declaration.
namespace p {
extern const CharacterRoot::Property<bool> kIsPlaceHolder;  // 81
}  // namespace p

// The character type (CHARACTER_TYPES, #0), which the session log records.
namespace p {
extern const CharacterRoot::Property<int32_t> kCharacterType;  // 0
}  // namespace p

// The root's character definition (#5) and character visual (#7), which the
// speech controller reads of every speaker.
namespace p {
extern const CharacterRoot::Property<EntityRef> kCharacterDef;     // 5
extern const CharacterRoot::Property<EntityRef> kCharacterVisual;  // 7
}  // namespace p

// The behaviour handler (#2), the physics node whose position is the
// character's (#8) and the attack target (#18), which the developer tools
// read.
namespace p {
extern const CharacterRoot::Property<EntityRef> kBehaviorHandler;   // 2
extern const CharacterRoot::Property<EntityRef> kCharacterPhysics;  // 8
extern const CharacterRoot::Property<EntityRef> kAttackTarget;      // 18
}  // namespace p

// What the player HUD shows of a hero and the developer tools read: its
// health (#17), its player control (#24), the electric shield left (#57), the
// electrify power and its most (#58, #59), the rage, the uber-rage factor
// (above 1 while uber rage runs) and the rage's most (#60, #62, #63).
namespace p {
extern const CharacterRoot::Property<float> kHealth;                  // 17
extern const CharacterRoot::Property<EntityRef> kPlayerCtrl;          // 24
extern const CharacterRoot::Property<float> kElectrifyTime;           // 57
extern const CharacterRoot::Property<float> kElectrifyPower;          // 58
extern const CharacterRoot::Property<float> kMaxElectrifyPower;       // 59
extern const CharacterRoot::Property<float> kRage;                    // 60
extern const CharacterRoot::Property<float> kInRageUberDamageFactor;  // 62
extern const CharacterRoot::Property<float> kMaxRage;                 // 63
}  // namespace p

// The weapon in hand (#39), the right hand's bone attacher that holds it
// (#40) and the weapon the player control offers for the next pick-up
// (#70), which the sample's game objects log.
namespace p {
extern const CharacterRoot::Property<EntityRef> kWeapon;        // 39
extern const CharacterRoot::Property<EntityRef> kBoneAttacher;  // 40
extern const CharacterRoot::Property<EntityRef> kNextWeapon;    // 70
}  // namespace p

// The taking-part truth (#78): the main menu's co-op set-up sets it while
// the hero takes part; the active state then gives the visual the combat
// animation mode.
namespace p {
extern const CharacterRoot::Property<bool> kForceCombat;  // 78
}  // namespace p

// The character that threw this one lives in the root's spare entity (#41),
// which the root itself never touches: the thrower's animation controller
// records it when the flight starts, the capsule clears it when its ragdoll
// state ends and the visual after a knock-over by the signed-in player. The
// body types read and write it by name through this one declaration.
constexpr ScriptNamedProperty<EntityRef> kThrower{"m_eSpareEntity:entity"};

// The character's chosen opponent, m_eNextAttackTarget (#19): the player
// controller, the logic, the behaviours, the AI combo manager and the combat
// orchestrator read and write it by name through this one declaration.
constexpr ScriptNamedProperty<EntityRef> kNextAttackTarget{"m_eNextAttackTarget:entity"};

}  // namespace characterroot
