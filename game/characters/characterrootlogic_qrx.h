/*
 * Declares the shared face of CharacterRootLogic: some of its properties, and the typed messages
 * it exchanges with characters, animation control, effects, sound and cameras. The header holds no
 * behaviour. A message constant pairs a C++ signature with a script text that gives the message's
 * name, its parameters and, after the last colon, its answer type. The pairing runs integer to
 * int32_t, number to float, truth to bool, entity to EntityRef, vector to Vector and quaternion to
 * Quat. Template and text state the same signature twice, so a changed parameter has to be changed
 * in both, in the same order.
 */
#pragma once
// CharacterRootLogic (module 177): the combat logic beside every character
// root. It queues the attacks typed ahead, starts attacks and special
// actions on the animation control, builds the running combo and follows
// the animation states. Other modules read these properties.
#include "game/gamemodules.h"

// The struct passes itself to its base, which gives the module a Property type of its own,
// distinct from that of other modules.
struct CharacterRootLogic : ScriptModule<CharacterRootLogic> {};

namespace characterrootlogic {

// A namespace-level const is private to its source file unless declared extern, so extern is what
// makes including files share one object. The trailing numbers have gaps (2, 7, 18, 22) because
// just a part of the module's properties is declared here.
extern const CharacterRootLogic::Property<ScriptList<int32_t>> kAttackList;           // 0
extern const CharacterRootLogic::Property<int32_t> kCurrentAttackIndex;               // 1
// Has the same list type that kVisualizeComboBuildup carries, so a change of the element type
// touches both.
extern const CharacterRootLogic::Property<ScriptList<ComboItemStruct>> kComboList;    // 2
extern const CharacterRootLogic::Property<EntityRef> kCurAnimState;                   // 7
extern const CharacterRootLogic::Property<EntityRef> kCharacterSweepAttack;           // 18
// The text and type say just that this is a number; compare it with values from the same clock.
extern const CharacterRootLogic::Property<float> kAttackStartTime;                    // 22

// Messages the logic sends to other types and to itself.
constexpr ScriptMessage<void(EntityRef)> kAddAnimationMessageListener{"command_add_animation_message_listener(eListener:entity)"};
// Counterpart of kAddAnimationMessageListener with the same single parameter; the two texts differ
// in one word.
constexpr ScriptMessage<void(EntityRef)> kRemoveAnimationMessageListener{"command_remove_animation_message_listener(eListener:entity)"};
// The two floats are blending first, start position second. Their types cannot tell them apart, so
// check the order at the call.
constexpr ScriptMessage<void(int32_t, float, float)> kForceAnimAlways{"command_force_anim_always(iAnimState:integer,nOverrideBlending:number,nOverrideStartPlayPos:number)"};
// A message without parameters has no parentheses in its text; the answer type follows the name
// directly.
constexpr ScriptMessage<float()> kGetMainStatePlaypos{"command_get_main_state_playpos:number"};
constexpr ScriptMessage<float()> kGetMainStateTimeplayed{"command_get_main_state_timeplayed:number"};
constexpr ScriptMessage<EntityRef()> kGetMainStateMainBlendsource{"command_get_main_state_main_blendsource:entity"};
constexpr ScriptMessage<float()> kGetMainBlendsourceTime{"command_get_main_blendsource_time:number"};
constexpr ScriptMessage<EntityRef()> kGetAnimationStateEntity{"command_get_animation_state_entity:entity"};
constexpr ScriptMessage<bool()> kIsAbsolute{"command_is_absolute:truth"};
// Goes from an event ID and an index to a play position; kGetEventIndex takes the same ID and a
// play position and answers an index.
constexpr ScriptMessage<float(int32_t, int32_t)> kGetEventPlaypos{"command_get_event_playpos(iEventID:integer,iIndex:integer):number"};
constexpr ScriptMessage<int32_t(int32_t, float)> kGetEventIndex{"command_get_event_index(iEventID:integer,nPlayPos:number):integer"};
// The text has no command_ prefix and starts with a capital, unlike its neighbours. Keep it so,
// since the text is what names the message.
constexpr ScriptMessage<float()> kGetDuration{"GetDuration:number"};
constexpr ScriptMessage<bool(Vector)> kElectricArmorHit{"command_electric_armor_hit(vPos:vector):truth"};
constexpr ScriptMessage<void(bool)> kDoingBlockBreaker{"command_doing_block_breaker(tDoing:truth)"};
constexpr ScriptMessage<void(EntityRef)> kAttackEnemy{"command_attack_enemy(eEnemy:entity)"};
constexpr ScriptMessage<void()> kReleaseDodgeLock{"command_release_dodge_lock"};
constexpr ScriptMessage<EntityRef()> kGetCamera{"command_get_camera:entity"};
// The whole list travels as the argument; its element type appears in the text in lower case,
// inside list().
constexpr ScriptMessage<void(ScriptList<ComboItemStruct>)> kVisualizeComboBuildup{"command_visualize_combo_buildup(structComboList:list(comboitemstruct))"};
constexpr ScriptMessage<void(EntityRef)> kVisualizeCompletedCombo{"command_visualize_completed_combo(eCombo:entity)"};
// Takes a volume, where kVisualizeCompletedCombo takes the combo entity.
constexpr ScriptMessage<void(float)> kVisualizeFailedCombo{"command_visualize_failed_combo(nVolume:number)"};
constexpr ScriptMessage<void()> kFadeOutCombo{"command_fade_out_combo"};
constexpr ScriptMessage<void(EntityRef)> kSoundComboFinishedSoon{"command_sound_combo_finished_soon(eCombo:entity)"};
// Both arguments are entities, so the compiler cannot notice a swap: the character comes first,
// the animation state second.
constexpr ScriptMessage<void(EntityRef, EntityRef)> kAttackAnimationStated{"command_attack_animation_stated(eCharacter:entity,eState:entity)"};
constexpr ScriptMessage<void(EntityRef)> kCharacterInRepelAttacters{"command_character_in_repel_attacters_animation(eCharacter:entity)"};
// The character that locks on comes first and its target second; both are character roots, and the
// answer is a truth value.
constexpr ScriptMessage<bool(EntityRef, EntityRef)> kLockTarget{
    "command_lock_target(eCharacterRoot:entity,eTargetCharacterRoot:entity):truth"};
constexpr ScriptMessage<void(EntityRef)> kStopSpeakAndQuarantine{"command_stop_speak_and_quarantine(eCharacter:entity)"};
constexpr ScriptMessage<void(EntityRef)> kWhenAttacked{"command_when_attacked(eAttacker:entity)"};
constexpr ScriptMessage<void()> kUpdateTacticalInfo{"command_update_tactical_info"};
constexpr ScriptMessage<bool(EntityRef, int32_t)> kTacticalQuery{"command_tactical_query(eCharacter:entity,iTacticalInfo:integer):truth"};
// Three of the five arguments are truths: volume tests, ground tests and, at the very end,
// teleport. The blend source and its blend-in time stand between them.
constexpr ScriptMessage<void(bool, bool, EntityRef, float, bool)> kGotoAnimationMode{"command_goto_animation_mode(tDoVolumeCollisionTests:truth,tDoGroundCollisionTests:truth,eAnimBlendSrc:entity,nBlendInTime:number,tDoTeleport:truth)"};
// The words of the constant and of the text are in a different order; search for the text when
// looking for the receiver.
constexpr ScriptMessage<void()> kPhysGotoNormalMode{"command_goto_phys_normal_mode"};
constexpr ScriptMessage<void()> kStateFreeFall{"command_state_free_fall"};
constexpr ScriptMessage<void()> kAbsoluteLoop{"command_absolute_loop"};
constexpr ScriptMessage<void()> kDisableFinishingMoveCollision{"command_disable_finishing_move_collision"};
// Another text without the command_ prefix. The three entities are character, definition and
// animation control, in that order.
constexpr ScriptMessage<void(EntityRef, EntityRef, EntityRef)> kInit{"init(eCharacter:entity,eCharacterDef:entity,eAnimationCtrl:entity)"};
constexpr ScriptMessage<void()> kFinalizeInitialization{"command_finalize_initialization"};
constexpr ScriptMessage<EntityRef()> kGetCharacterRoot{"command_get_character_root:entity"};
constexpr ScriptMessage<void(Vector)> kSetRagdollModifierDirection{"command_set_ragdoll_modifier_direction(vDirection:vector)"};
constexpr ScriptMessage<void()> kClearAttacks{"command_clear_attacks"};
// Separate from kClearAttacks in name and text; the two are not interchangeable.
constexpr ScriptMessage<void()> kClearPendingAttacks{"command_clear_pending_attacks"};
constexpr ScriptMessage<void()> kAttackCharge{"command_attack_charge"};
constexpr ScriptMessage<void()> kAttackGrenade{"command_attack_grenade"};
constexpr ScriptMessage<void()> kUberRage{"command_uber_rage"};
constexpr ScriptMessage<void()> kStopUberRage{"command_stop_uber_rage"};
constexpr ScriptMessage<void()> kForceCounterAttackMsg{"command_force_counter_attack"};
constexpr ScriptMessage<void()> kKillCombo{"command_kill_combo"};
// Carries a hit direction along with the target, so the receiver does not have to work it out from
// positions.
constexpr ScriptMessage<void(EntityRef, Vector)> kSweepTargetDetected{"command_sweep_target_detected(eTargetCharacterRoot:entity,vHitDir:vector)"};
constexpr ScriptMessage<bool()> kIsImmune{"command_is_immune:truth"};
constexpr ScriptMessage<void(EntityRef)> kDoSpecialStateHandling{"command_do_special_state_handling(eState:entity)"};
constexpr ScriptMessage<void()> kUpdateComboTiming{"command_update_combo_timing"};
constexpr ScriptMessage<bool(EntityRef)> kIsAttackSuccessful{"command_is_attack_successful(eAttacker:entity):truth"};
// Strength comes before time; both are floats, so a swap would go unnoticed by the compiler.
constexpr ScriptMessage<void(float, float, bool)> kDoRumbleEffect{"command_do_rumble_effect(nStrength:number,nTime:number,tHeavy:truth)"};
constexpr ScriptMessage<void()> kDoDamageEffect{"command_do_damage_effect"};
constexpr ScriptMessage<void(float)> kStartRecoilModifiers{"command_start_recoil_modifiers(nStrength:number)"};
constexpr ScriptMessage<void(EntityRef)> kSendLightningToCharacter{"command_send_lightning_to_character(eCharacter:entity)"};
constexpr ScriptMessage<void()> kElectricArmorCharge{"command_electric_armor_charge"};
// The first integer selects the package and the second the entry within it; the answer is the
// sound entity.
constexpr ScriptMessage<EntityRef(int32_t, int32_t)> kGetSoundInPackage{"command_get_sound_in_package_based_on_enum(iPackage:integer,iInPackage:integer):entity"};
constexpr ScriptMessage<void(float, Vector)> kFlash{"command_flash(nTime:number,vPos:vector)"};
constexpr ScriptMessage<void(EntityRef)> kTakeDurabilityDamage{"command_take_durability_damage(eOwner:entity)"};
// Has the same shape as kFireGivenEffect apart from the first argument: here an integer id picks
// the effect, there the effect entity itself is passed.
constexpr ScriptMessage<void(int32_t, EntityRef, Vector, Quat, EntityRef, float)> kFireEffectById{"command_fire_effect_by_id(iEffectId:integer,eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number)"};
constexpr ScriptMessage<void()> kStateCharge{"command_state_charge"};
constexpr ScriptMessage<int32_t(int32_t)> kGetBoneID{"command_get_boneID(boneType:integer):integer"};
// The parameter has a type but no name in the text, so the text is just "(integer)" before the
// answer type.
constexpr ScriptMessage<int32_t(int32_t)> kGetActorIndexFromPivotIndex{"GetActorIndexFromPivotIndex(integer):integer"};
// The constant's name differs from the text, which is command_fire_effect. CharacterSoundDef
// builds its own constant from the same text, so both must change together.
constexpr ScriptMessage<void(EntityRef, EntityRef, Vector, Quat, EntityRef, float)> kFireGivenEffect{"command_fire_effect(eEffect:entity,eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number)"};
// The hit data travels as one struct, and the pivot entity is passed beside it.
constexpr ScriptMessage<void(TakeAHitStruct, EntityRef)> kApplyEffect{"command_apply_effect(TakeAHitStruct:takeahitstruct,ePivot:entity)"};
constexpr ScriptMessage<void(EntityRef, float)> kDoActualPickup{"command_do_actual_pickup(eCharacter:entity,nTime:number)"};
constexpr ScriptMessage<void(Vector)> kDetach{"command_detach(vVelocity:vector)"};
constexpr ScriptMessage<int32_t()> kGetSoundPosition{"command_get_sound_position:integer"};
constexpr ScriptMessage<void(Vector)> kPlayEventSound{"command_play_event_sound(vPos:vector)"};
// Takes a pivot entity where kPlayEventSound takes a position; the two have separate texts, not
// one text with two signatures.
constexpr ScriptMessage<void(EntityRef)> kPlayEventSoundEntity{"command_play_event_sound_entity(ePivot:entity)"};
// The two integers are the speak value and the speaker value, in that order; the speaking entity
// follows, and the answer is a truth value.
constexpr ScriptMessage<bool(int32_t, int32_t, EntityRef)> kAddSpeakEvent{"command_add_speak_event_based_on_enum(iSpeak:integer,iSpeaker:integer,eSpeaker:entity):truth"};
// The struct type is written with capitals in this text, while comboitemstruct above is in lower
// case.
constexpr ScriptMessage<void(CombatCutData)> kSetCombatCutData{"command_set_combat_cut_data(cutData:CombatCutData)"};
constexpr ScriptMessage<bool()> kIsCombatSpecialCutsActive{"command_is_combat_special_cuts_active:truth"};
constexpr ScriptMessage<void(Vector)> kCharacterCamSetInVector{"command_character_cam_set_in_vector(vVector:vector)"};
constexpr ScriptMessage<void(float)> kReturnToCharacterCamera{"command_return_to_character_camera(nTransitionTime:number)"};
constexpr ScriptMessage<void(float, float)> kForceRotate{"command_force_rotate(nAngle:number,nTime:number)"};
// Time comes before the field-of-view factor; both are plain numbers.
constexpr ScriptMessage<void(EntityRef, float, float)> kLookatTargetTimed{"command_lookat_target_timed(eMyOverrideLookat:entity,nMyTime:number,nMyFovFactor:number)"};
constexpr ScriptMessage<void()> kGotoGrapplingHook{"command_goto_grappling_hook"};
constexpr ScriptMessage<void(float)> kDontMoveWhileAnimationRuns{"command_dont_move_while_animation_runs(nDurationSec:number)"};
constexpr ScriptMessage<EntityRef()> kGetBehavior{"command_get_behavior:entity"};
constexpr ScriptMessage<void()> kGotUp{"command_got_up"};
constexpr ScriptMessage<EntityRef()> kGetCombatBehaviour{"command_get_combat_behaviour:entity"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetPhaseBehaviour{"command_get_phase_behaviour(iPhase:integer):entity"};
constexpr ScriptMessage<void()> kFlamerStart{"command_flamer_start"};
constexpr ScriptMessage<void()> kFlamerStop{"command_flamer_stop"};
constexpr ScriptMessage<void()> kFlamerDone{"command_flamer_done"};
constexpr ScriptMessage<void(int32_t)> kJumpAnimPartDone{"command_jump_anim_part_done(iEvent:integer)"};
// The spelling is part of the text that names the message, so sender and receiver must keep it
// identical.
constexpr ScriptMessage<void()> kRecieveAnimSupportEvent{"command_recieve_anim_support_event"};
// The text does not mention a head: whose animation control comes back depends on the entity the
// message is sent to.
constexpr ScriptMessage<EntityRef()> kGetAnimationCtrlOfHead{"command_get_animation_ctrl:entity"};

}  // namespace characterrootlogic
