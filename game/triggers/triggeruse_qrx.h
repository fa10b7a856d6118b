#pragma once
// TriggerUse (module 331): the use trigger. Its registration is declared in
// game/gamemodules.h; this header gives the two pieces of the handle's swing
// back that tests check on their own.
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"

namespace triggeruse {

// q turned back by angle about axis: the step (axis sin(-angle/2),
// cos(-angle/2)), with a sine or cosine below 1.1920929e-7 in magnitude
// taken as 0 (the identity for an axis of squared length below 0.00001),
// multiplied from the left; normalised unless it has all but vanished.
Quat TurnBack(const Quat& q, const Vector& axis, float angle);

// The speed of the swing back, in radians per second, at pulse time npulse
// of a pulse of two halves of duration each: still for the first half, then
// a hump sqrt(sin(pi x)) peaking at speed.
float SwingSpeed(float npulse, float duration, float speed);

}  // namespace triggeruse
