#pragma once
// Perception (module 132): the child "Perception" of every behaviour
// handler. It keeps the character's known enemies (refreshed every frame
// from what the AI brain sees, the nearest moved to the front), their
// tactical bits, the current target the combat orchestrator writes, and the
// reachability queries of the brain's goal and of one forced caller at a
// time.
#include "game/gamemodules.h"

struct Perception : ScriptModule<Perception> {};

// An element of the perception's known enemies.
struct EnemyStruct : ScriptStruct<EnemyStruct> {
  static constexpr const char* kTypeName = "EnemyStruct";
  SCRIPT_FIELD(EntityRef, eCharacterRoot);
  SCRIPT_FIELD(int32_t, iFaction);
  SCRIPT_FIELD(float, nLastSeen);
  SCRIPT_FIELD(Vector, vPosition);
  SCRIPT_FIELD(bool, tSeesMe);
  SCRIPT_FIELD(int32_t, iTacticalInfo);
};

namespace perception {

// The properties others read, in declaration order (the cell layout).
extern const Perception::Property<bool> kShowTacticalInfo;                         // 0
extern const Perception::Property<ScriptList<EnemyStruct>> kKnownEnemyStructList;  // 1 nearest first
extern const Perception::Property<EntityRef> kGroupSpottedTarget;                  // 2
extern const Perception::Property<bool> kIsWayfindTargetReachable;                 // 3
extern const Perception::Property<float> kTacticalUpdateTime;                      // 4
extern const Perception::Property<EntityRef> kTarget;                              // 5 written by the orchestrator
extern const Perception::Property<bool> kIsPrimaryAttacker;                        // 6
extern const Perception::Property<float> kClosestEnemyHeightDiff;                  // 7
extern const Perception::Property<float> kMemoryTime;                              // 10
extern const Perception::Property<ScriptList<AIAgentInfo>> kSeenEnemyList;         // 11
extern const Perception::Property<float> kQueryInterval;                           // 13
extern const Perception::Property<bool> kQueryPending;                             // 15
extern const Perception::Property<EntityRef> kForcedQueryCaller;                   // 18
extern const Perception::Property<EntityRef> kForcedQueryRequest;                  // 19
extern const Perception::Property<Vector> kForcedQueryPos;                         // 20 (cells 20-22)

template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<void(EntityRef)> kInit{"init(eCharacterRoot:entity)"};
constexpr Msg<EntityRef()> kGetTarget{"command_get_target:entity"};
constexpr Msg<void()> kUpdateTacticalInfo{"command_update_tactical_info"};
constexpr Msg<void()> kDebugTacticalInfo{"command_debug_tactical_info"};
constexpr Msg<int32_t(EntityRef)> kGetKnownEnemyIndex{"command_get_known_enemy_index(eCharacterRoot:entity):integer"};
constexpr Msg<bool(EntityRef, int32_t)> kTacticalQuery{"command_tactical_query(eTarget:entity,iBitmask:integer):truth"};
constexpr Msg<bool(int32_t, int32_t)> kTacticalQueryIndexed{
    "command_tactical_query_indexed(iIndex:integer,iBitmask:integer):truth"};
constexpr Msg<void(EntityRef)> kCharacterPlaceholdingOut{"command_character_placeholding_out(eTarget:entity)"};
constexpr Msg<bool(int32_t)> kCanSeeTargetIndex{"command_can_see_target_index(iIndex:integer):truth"};
constexpr Msg<bool()> kCanSeeTarget{"command_can_see_target:truth"};
constexpr Msg<void(bool)> kIsPosReachableResult{"command_is_pos_reachable_result(tIsReachable:truth)"};
constexpr Msg<void(EntityRef, Vector)> kForceIsPosReachable{"command_force_is_pos_reachable(eCaller:entity,vTargetPos:vector)"};
constexpr Msg<void()> kStartForcePosReachable{"start_force_pos_reachable"};
constexpr Msg<void()> kForcePosReachableUpdate{"command_force_pos_reachable_update"};
constexpr Msg<void()> kDebugKnownEnemy{"command_debug_known_enemy"};

// TACTICAL_INFO bits.
enum TacticalInfo : int32_t {
  kIsAttackingMe = 1,
  kWithinMeleeRange = 2,
  kOutsideMeleeRange = 4,
  kWithinAttackRange = 8,
  kIsStunned = 16,
  kIsNotStunned = 32,
  kIsProne = 64,
  kIsNotProne = 128,
  kIsNotStunnedOrProne = 256,
  kPlacementFront = 512,
  kPlacementRear = 1024,
  kPlacementLeft = 2048,
  kPlacementRight = 4096,
  kCurrentTarget = 8192,
  kNotCurrentTarget = 16384,
  kLowHealth = 32768,
  kIsPrimaryTarget = 65536,
};

// The height difference with no known enemy, and after the only one went.
const float kNoEnemyHeightDiff = 10000000.0f;
const float kLostEnemyHeightDiff = -1.0f;

}  // namespace perception

namespace perception {
// Whether every bit of iB2 is set in iB1: the body of the private function
// HasBit, shared with the other types that test bit sets.
inline bool HasBit(int32_t iB1, int32_t iB2) { return (iB1 & iB2) == iB2; }
}  // namespace perception
