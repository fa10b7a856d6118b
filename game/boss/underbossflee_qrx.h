#pragma once
// UnderbossFlee (module 336): the boss fight's flight phase (phase 0), whose
// flight the scene reads: the point the boss runs to, whether the linear
// points are used up, and whether no point is left to flee to.
#include "game/enemyai/behavior_qrx.h"
#include "game/gamemodules.h"

namespace underbossflee {

struct UnderbossFlee : ScriptModule<UnderbossFlee, Behavior> {};
extern const UnderbossFlee::Property<bool> kFleeSequenceDone;  // 13 _tFleeSequenceDone
extern const UnderbossFlee::Property<bool> kCircularMode;      // 14 _tCircularMode
extern const UnderbossFlee::Property<Vector> kFleeTarget;      // 17 _vFleeTarget

}  // namespace underbossflee
