#include "tests/support/samplefire.h"

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/sampleweapons.h"

namespace {

const int32_t kPhysicsNone = 0;

}  // namespace

bool AddSampleFire(Node* scene) {
  SampleNodeMaker maker(kSampleFireIds);
  Node* group = scene ? maker.Make("Group", "fire group", scene) : nullptr;
  auto* trap = group ? static_cast<CollisionBoxNode*>(
                           maker.Make("FireVolumeGeneral(CollisionBoxNode)", "fire trap", group, kSampleFireTrapCentre))
                     : nullptr;
  if (!trap) return false;
  trap->SetWidth(kSampleFireTrapSize.x);
  trap->SetHeight(kSampleFireTrapSize.y);
  trap->SetDepth(kSampleFireTrapSize.z);
  // No body until it initialises; no node collision mask, so that the
  // camera's line checks pass it.
  trap->SetPhysicsType(kPhysicsNone);
  trap->SetNodeCollisionMask(0);
  return SetSampleScriptPropertyById(trap, kSampleFireVolumeDamageId, kSampleFireTrapDamage);
}
