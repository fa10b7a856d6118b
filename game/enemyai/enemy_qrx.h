#pragma once
// Enemy (module 347): the root behaviour of a regular enemy. It owns eight
// child behaviours (idle, brainless autotarget, chase, attack, hang back,
// leader, return to combat zone, follow pivot) and, about ten times a second,
// chooses the enemy state it wants (Evaluate) and moves the focus to the
// child of that state (SetState). Around that loop it keeps a target, talks,
// switches between the base and the leader definition, obeys forced states
// and remembers the attacks that hit it to block, dodge or counter by rule.
#include "game/enemyai/behavior_qrx.h"

struct Enemy : ScriptModule<Enemy, Behavior> {};

namespace enemy {

// The properties after Behavior's four, in declaration order (cells 4-31).
extern const Enemy::Property<ForcedStateData> kForcedState;              // 4
extern const Enemy::Property<bool> kLeavingCombatZone;                   // 5
extern const Enemy::Property<float> kForceReturnTime;                    // 6
extern const Enemy::Property<bool> kEngagementSpeak;                     // 7
extern const Enemy::Property<bool> kCommunicateTarget;                   // 8
extern const Enemy::Property<bool> kFirstTargetSpeak;                    // 9
extern const Enemy::Property<float> kTargetLockUntil;                    // 10
extern const Enemy::Property<int32_t> kState;                            // 11
extern const Enemy::Property<bool> kClearHitHistoryOnHit;                // 12
extern const Enemy::Property<EntityRef> kChaseBehavior;                  // 13
extern const Enemy::Property<EntityRef> kIdleBehavior;                   // 14
extern const Enemy::Property<EntityRef> kAttackBehavior;                 // 15
extern const Enemy::Property<EntityRef> kCurrentBehavior;                // 16
extern const Enemy::Property<EntityRef> kFollowPivotBehavior;            // 17
extern const Enemy::Property<EntityRef> kBrainlessAutotargetBehavior;    // 18
extern const Enemy::Property<EntityRef> kHangBackBehavior;               // 19
extern const Enemy::Property<EntityRef> kLeaderBehavior;                 // 20
extern const Enemy::Property<EntityRef> kReturnToCombatZoneBehavior;             // 21
extern const Enemy::Property<float> kHangBackTime;                       // 22
extern const Enemy::Property<bool> kForceUpdate;                         // 23
extern const Enemy::Property<float> kHitTime;                            // 24
extern const Enemy::Property<float> kUpdateTimer;                        // 25
extern const Enemy::Property<float> kUpdateInterval;                     // 26
extern const Enemy::Property<bool> kHitHistoryReady;                     // 27
extern const Enemy::Property<bool> kSpareFlag;                           // 28
extern const Enemy::Property<ScriptList<int32_t>> kHitHistory;           // 29
extern const Enemy::Property<float> kLastReactTime;                      // 30
extern const Enemy::Property<int32_t> kHitHistoryIndex;                  // 31

// ENEMY: the enemy states.
enum EnemyState : int32_t {
  kNoState = 0,
  kInactive = 1,
  kChasing = 2,
  kIdling = 3,
  kAttacking = 4,
  kFollowPivot = 5,
  kBrainlessAutotarget = 6,
  kHangBack = 7,
  kReturnToCombatZone = 8,
};

// The members of Enemy's own (after Behavior's 24).
template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<void(CharacterDamageStruct)> kHitBy{"command_hit_by(damStruct:CharacterDamageStruct)"};
constexpr Msg<void(int32_t, int32_t)> kSetForcedState{"command_set_forced_state(iEnemyState:integer,iStopCriteria:integer)"};
constexpr Msg<void(float)> kSetForcedStateTime{"command_set_forced_state_time(nTime:number)"};
constexpr Msg<bool()> kHasForcedState{"command_has_forced_state:truth"};
constexpr Msg<EntityRef()> kGetForcedState{"command_get_forced_state:entity"};
constexpr Msg<bool(int32_t)> kForcedStateIs{"command_forced_state_is(iState:integer):truth"};
constexpr Msg<void()> kGotUp{"command_got_up"};
constexpr Msg<void()> kLeavingCombatZoneMessage{"command_leaving_combat_zone"};
constexpr Msg<void()> kEnteringCombatZoneMessage{"command_entering_combat_zone"};
constexpr Msg<void(float)> kDontMoveWhileAnimationRuns{"command_dont_move_while_animation_runs(nDurationSec:number)"};
constexpr Msg<void(bool)> kIsPosReachableResult{"command_is_pos_reachable_result(tIsReachable:truth)"};

// The seconds between evaluations: kUpdateIntervalBase + kUpdateIntervalSpread x r.
const float kUpdateIntervalBase = 0.0625f;
const float kUpdateIntervalSpread = 0.1f;
// An attack makes the next evaluations this long choose the brainless autotarget.
const float kHitReactionTime = 0.2f;
// A breadcrumb walk starts this long after the character left the mesh, and
// kills a character placed inactive that has not arrived this long after.
const float kBreadcrumbGrace = 2.0f;
const float kBreadcrumbKillTime = 10.0f;
const float kBreadcrumbKillDamage = 100000.0f;
// How long an evaluation waits for a forced reachability answer.
const float kReachabilityWait = 2.0f;
// The forced return to the combat zone comes this long after leaving it.
const float kForceReturnDelay = 10.0f;
// The follow-pivot distance is at least this.
const float kMinFollowPivotDistance = 1.0f;
// The slots of the hit history ring.
const int32_t kHitHistorySlots = 9;

}  // namespace enemy
