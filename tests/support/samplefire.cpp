/*
 * Builds the fire trap top down under the scene, each node made only if its parent was, so one
 * null check covers the whole chain.
 */
#include "tests/support/samplefire.h"

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/sampleweapons.h"

namespace {


}  // namespace

bool AddSampleFire(Node* scene) {
  SampleNodeMaker maker(kSampleFireIds);
  Node* group = scene ? maker.Make("Group", "fire group", scene) : nullptr;
  auto* trap = group ? static_cast<CollisionBoxNode*>(
                           maker.Make("FireVolumeGeneral(CollisionBoxNode)", "fire trap", group, kSampleFireTrapCentre))
                     : nullptr;
  if (!trap) return false;
  ShapeWaitingVolume(trap, kSampleFireTrapSize);
  // Nothing here removes the group or trap if this fails; false only reports it.
  return SetSampleScriptPropertyById(trap, kSampleFireVolumeDamageId, kSampleFireTrapDamage);
}
