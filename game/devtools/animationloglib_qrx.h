#pragma once
// AnimationLogLib (module 9): the library through which the character logic
// finds the animation log. The last AnimationLog to start enters itself
// here; while the entry is null nobody logs.
#include "game/gamemodules.h"

struct AnimationLogLib : ScriptModule<AnimationLogLib> {};

namespace animationloglib {

extern const AnimationLogLib::Property<EntityRef> kAnimationLog;  // 0 eAnimationLog

// Sent to the log with the target animation of each top-level slot when a
// character starts an animation state.
constexpr ScriptMessage<void(ScriptText)> kLogAnimation{"command_log_animation(sAnimName:string)"};

}  // namespace animationloglib
