#pragma once
// What a trigger does when it is enabled again: the actors already inside
// it are reported as entering. The trigger actor class (a rigid body whose
// shapes are trigger shapes) calls this after its rigid-body Enable.
#include "kernel/collision/physx/physx_actor.h"
#include "platform/physx/physx.h"

namespace Physics {

// Finds the actors overlapping each shape description at the trigger's world
// pose (the descriptions' own local poses are not applied), with the masks
// of the trigger's collision node and every group, and hands an entry record
// to the trigger's node for each one that is not the trigger and not static.
// Shapes other than spheres, boxes and capsules are skipped with the
// "TriggerReenabled" warning.
void ReportActorsInsideTrigger(Actor* trigger, const NxShapeDesc* const* descriptions, int count);

}  // namespace Physics
