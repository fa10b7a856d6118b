#pragma once
// Underboss (module 325): the boss character's root behaviour, switching
// the focus between its idle and its combat sub-behaviour.
#include "game/enemyai/behavior_qrx.h"

struct Underboss : ScriptModule<Underboss, Behavior> {};

namespace underboss {

extern const Underboss::Property<EntityRef> kCombatBehavior;  // 5
extern const Underboss::Property<int32_t> kState;             // 7

// UNDERBOSS_STATES.
const int32_t kInvalid = 0;
const int32_t kIdling = 1;
const int32_t kCombat = 2;

}  // namespace underboss
