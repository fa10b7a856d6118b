#pragma once
// PlayerCtrlBehavior (module 327, parent Behavior): the behaviour a hero's
// behaviour handler runs while a player controls the hero. It keeps the AI
// brain configured and, on request, takes the hero over to follow a pivot or
// use a use trigger through its two child behaviours. The messages other
// scripts send it besides the generic behaviour interface.
#include "game/gamemodules.h"

namespace playerctrlbehavior {

template <typename S>
using Msg = ScriptMessage<S>;

constexpr Msg<void(EntityRef, float, bool)> kSetFollowPivot{
    "command_set_follow_pivot(ePivot:entity,nDistance:number,tAlignToZAxis:truth)"};
constexpr Msg<void(EntityRef)> kUse{"command_use(eUseTrigger:entity)"};
constexpr Msg<void()> kStopForcedState{"command_stop_forced_state"};
constexpr Msg<EntityRef()> kGetForcedState{"command_get_forced_state:entity"};

// PLAYER_AI_STATES.
const int32_t kStateInvalid = 0;
const int32_t kStateInactive = 1;
const int32_t kStateFollowPivot = 2;
const int32_t kStateUse = 3;

}  // namespace playerctrlbehavior
