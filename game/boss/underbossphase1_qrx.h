#pragma once
// UnderbossPhase1 (module 333): the behaviour that fights one phase of the
// boss encounter; the combat behaviour makes four of it, numbered 1 to 4.
// Phases 1 to 3 fight close and flee to the next phase's area at their
// health threshold; phase 4 returns to the platform, burns the arena, is
// knocked off balance, jumps on a hero and fights until the next step.
#include "game/boss/underbossplatform_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/gamemodules.h"

namespace underbossphase1 {

template <typename S>
using Msg = ScriptMessage<S>;

// What the phase-four platform asks and tells its callback node.
constexpr Msg<bool()> kBoxCanBeHit{"command_box_can_be_hit:truth"};
constexpr Msg<void(bool, bool)> kBoxHit{"command_box_hit(tDone:truth,tLeft:truth)"};
constexpr Msg<bool()> kGetDebugProgress{"command_get_debug_progress:truth"};

struct UnderbossPhase1 : ScriptModule<UnderbossPhase1, Behavior> {};
// Phase 4: the jumps on a hero made so far.
extern const UnderbossPhase1::Property<int32_t> kPhase4Step;  // 35

}  // namespace underbossphase1
