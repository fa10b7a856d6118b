/*
 * Registers the animation node types in one fixed order and unregisters them in exactly the
 * reverse, so that teardown mirrors setup.
 */
#include "kernel/animation/animationtypes.h"

#include "kernel/animation/animlayer.h"
#include "kernel/animation/animslot.h"
#include "kernel/animation/bonenodes.h"

void RegisterAnimationTypes() {
  RegisterAnimSlotType();
  RegisterAnimBlendSourceType();
  RegisterAnimLayerType();
  RegisterBoneNodeTypes();
}

void UnregisterAnimationTypes() {
  UnregisterBoneNodeTypes();
  UnregisterAnimLayerType();
  UnregisterAnimBlendSourceType();
  UnregisterAnimSlotType();
}
