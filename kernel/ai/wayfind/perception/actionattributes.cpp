/*
 * Builds action attributes on the heap, one static factory per concrete type, all with the same
 * signature so that a caller can create one without naming its type. Each object starts with a
 * value-initialized payload; no pointer to it is kept here, so releasing it falls to the receiver.
 */
#include "kernel/ai/wayfind/perception/actionattributes.h"

namespace Nav {

CActionAttribute* CActionSpeed::Create() { return new CActionSpeed(); }
CActionAttribute* CActionRotate::Create() { return new CActionRotate(); }
CActionAttribute* CActionVerticalSpeed::Create() { return new CActionVerticalSpeed(); }
CActionAttribute* CActionSteering::Create() { return new CActionSteering(); }
CActionAttribute* CActionShoot::Create() { return new CActionShoot(); }
CActionAttribute* CActionJump::Create() { return new CActionJump(); }
CActionAttribute* CActionTorsoRotate::Create() { return new CActionTorsoRotate(); }
CActionAttribute* CActionHeadRotate::Create() { return new CActionHeadRotate(); }
CActionAttribute* CActionCrouch::Create() { return new CActionCrouch(); }
CActionAttribute* CActionActivate::Create() { return new CActionActivate(); }
CActionAttribute* CActionAcceleration::Create() { return new CActionAcceleration(); }

}  // namespace Nav
