#pragma once
// BehaviorHandler: the child "BehaviorHandler" of every character. It owns
// the character's root behaviours (the first added is the primary, index 0,
// the second the secondary, 1), gives the focus to one of them or none,
// forwards the character's combat and movement messages to the one that has
// it, and answers the character's run speed and whether it faces a target.
#include "game/enemyai/behavior_qrx.h"

struct BehaviorHandler : ScriptModule<BehaviorHandler> {};

namespace behaviorhandler {

// The properties others read.
extern const BehaviorHandler::Property<EntityRef> kCharacterRoot;       // 0
extern const BehaviorHandler::Property<EntityRef> kPerception;          // 1 the child "Perception"
extern const BehaviorHandler::Property<EntityRef> kAIDef;               // 2 the AI definition in use
extern const BehaviorHandler::Property<EntityRef> kActiveRootBehavior;  // 3 null: none has the focus
extern const BehaviorHandler::Property<ScriptList<EntityRef>> kRootBehaviorList;  // 4
extern const BehaviorHandler::Property<float> kRunSpeed;                // 6 negative until chosen

// ROOT_BEHAVIOR: the indices the handler's users choose by.
const int32_t kRootBehaviorNone = -1;
const int32_t kRootBehaviorPrimary = 0;
const int32_t kRootBehaviorSecondary = 1;

// What the handler answers beside the behaviour protocol (behavior::kInit,
// kClear, kWhenAttacked, kReactToAttack, kForceUpdate, kSetFollowPivot, kUse,
// kStopForcedState, kForceStepBack, kIsAttackSuccessful, kFillDebugView are
// the same messages).
template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<void(EntityRef)> kAddRootBehavior{"command_add_root_behavior(eBehavior:entity)"};
constexpr Msg<void(int32_t)> kSetRootBehavior{"command_set_root_behavior(iIndex:integer)"};
constexpr Msg<void()> kActivateCurrentRootBehavior{"command_activate_current_root_behavior"};
constexpr Msg<void()> kDeactivateCurrentRootBehavior{"command_deactivate_current_root_behavior"};
constexpr Msg<void()> kDelay{"command_delay"};
constexpr Msg<EntityRef()> kGetBehavior{"command_get_behavior:entity"};
constexpr Msg<void(EntityRef)> kCharacterPlaceholdingOut{"command_character_placeholding_out(eCharacterRoot:entity)"};
constexpr Msg<void()> kSwitchToLeaderDef{"command_switch_to_leader_def"};
constexpr Msg<void()> kSwitchToBaseDef{"command_switch_to_base_def"};
constexpr Msg<bool(EntityRef)> kIsFacingSpeakTarget{"command_is_facing_speak_target(eTarget:entity):truth"};
constexpr Msg<void(CharacterDamageStruct)> kHitBy{"command_hit_by(damStruct:CharacterDamageStruct)"};
constexpr Msg<void(EntityRef)> kAttackerFailedCombo{"command_attacker_failed_combo(eAttacker:entity)"};
constexpr Msg<void(EntityRef)> kAttackerFinishedCombo{"command_attacker_finished_combo(eAttacker:entity)"};
constexpr Msg<void()> kLeavingCombatZone{"command_leaving_combat_zone"};
constexpr Msg<void()> kEnteringCombatZone{"command_entering_combat_zone"};
constexpr Msg<void(float)> kDontMoveWhileAnimationRuns{"command_dont_move_while_animation_runs(nDurationSec:number)"};
constexpr Msg<float()> kGetRunSpeed{"command_get_run_speed:number"};
constexpr Msg<float()> kGetIdleSpeed{"command_get_idle_speed:number"};
constexpr Msg<float()> kGetFullSpeed{"command_get_full_speed:number"};
constexpr Msg<float()> kGetWalkSpeed{"command_get_walk_speed:number"};
constexpr Msg<void(EntityRef)> kNewEnemyGroupSpotted{"command_new_enemy_group_spotted(eTargetSpotted:entity)"};
constexpr Msg<void()> kButtonSetDebugTarget{"button_command_set_debug_target"};

// The widest angle, in degrees, at which a character faces its speak target.
const float kFacingAngle = 25.0f;

}  // namespace behaviorhandler
