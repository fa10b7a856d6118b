#pragma once
// physicsTimepassed (module 183): writes its slider value into the scene
// root's time multiplier every frame, so the whole game runs slower.
#include "game/gamemodules.h"

struct PhysicsTimepassed : ScriptModule<PhysicsTimepassed> {};

namespace physicstimepassed {

extern const PhysicsTimepassed::Property<float> kTimeMultiplier;  // 0 m_nTimeMultiplier

}  // namespace physicstimepassed
