#pragma once
// FollowPivotBehavior (module 342): the subordinate behaviour that walks a
// character to a pivot with its AI brain and, when asked, turns it along the
// pivot's forward axis on arrival. Its owners drive it by messages:
// command_set_target, then command_got_focus, then command_is_running until
// it answers false; command_lost_focus stops it early.
#include "game/enemyai/behavior_qrx.h"

struct FollowPivotBehavior : ScriptModule<FollowPivotBehavior, Behavior> {};

namespace followpivotbehavior {

// The protocol its owners use.
constexpr ScriptMessage<void(EntityRef, float, bool)> kSetTarget{
    "command_set_target(ePosition:entity,nDistance:number,tAlignToZAxis:truth)"};
constexpr ScriptMessage<bool()> kIsRunning{"command_is_running:truth"};
constexpr ScriptMessage<EntityRef()> kGetFollowPivot{"command_get_follow_pivot:entity"};

// command_set_target stores this for a distance of exactly 0.
const float kDefaultArrivalDistance = 1.0f;
// The arrival distance is at least this once the walk starts.
const float kMinArrivalDistance = 0.6f;
// Inside this many arrival distances the character walks instead of running.
const float kWalkDistanceFactor = 3.0f;
// The turn along the pivot's axis ends within this angle (radians) or after
// this much turning (seconds of the scene's scaled frame time).
const float kAlignedAngle = 0.3f;
const float kMaxTurnTime = 2.0f;
// Without a path the AI brain is restarted at most this often (game seconds).
const float kRepathInterval = 5.0f;

}  // namespace followpivotbehavior
