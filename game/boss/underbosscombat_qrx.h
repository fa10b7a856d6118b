#pragma once
// UnderbossCombat (module 324): the boss's combat behaviour. It owns the
// flight and the four phase behaviours and runs them in turn, announcing
// each phase, keeps the boss's health bar up to date and answers the
// combat questions the phases and the orchestrator ask.
#include "game/gamemodules.h"

namespace underbosscombat {

template <typename S>
using Msg = ScriptMessage<S>;

// What the phase behaviours and the attack code send the combat behaviour.
constexpr Msg<bool()> kSelectNewTarget{"command_select_new_target:truth"};
constexpr Msg<void()> kDebugGotoPhase4{"command_debug_goto_phase_4"};
constexpr Msg<bool()> kTimeToAttack{"command_time_to_attack:truth"};
constexpr Msg<void()> kAttackAnimationStated{"command_attack_animation_stated"};
constexpr Msg<void()> kDebugTacticalInformation{"command_debug_tactical_information"};
constexpr Msg<EntityRef()> kGetCurrentPhaseBehaviour{"command_get_current_phase_behaviour:entity"};
// What it sends the phase-four behaviour from its debug button.
constexpr Msg<void()> kDebugTeleportToPhase4{"command_debug_teleport_to_phase_4"};

// The first game event of the phases: GAME_EVENT___UNDERBOSS_GOTO_PHASE1.
const int32_t kGotoPhase1Event = 700;
// The phase number every phase behaviour keeps (the flight's and the fighting
// phases' first own property, read by name from either).
const ScriptNamedProperty<int32_t> kPhaseOf{"m_iPhase:integer"};

}  // namespace underbosscombat
