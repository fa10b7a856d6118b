/*
 * Passes a particle node's instance to the manager and maintains the node's world bounds, and
 * packs particle events into script messages. The bounds grow promptly but shrink reluctantly, so
 * that small changes do not update the node every frame.
 */
#include "kernel/assets/particles/particlenode.h"

#include "kernel/assets/particles/particlemanager.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/interface/datatype.h"

namespace {

const float kParticleBoundsSlack = 0.1f;
const int32_t kParticleBoundsFrames = 30;
const float kParticleBoundsShrink = 0.7f;

}  // namespace

void UpdateParticleNode(PivotNode* node, ParticleSystemInstance* instance, bool hasAsset, int32_t* counter,
                        int32_t restart) {
  AABB box;
  if (hasAsset && instance) {
    for (ParticleTypeInstance* typeInstance : instance->GetTypeInstances()) box.Merge(typeInstance->GetBounds());
    ParticleManager::GetInstance()->UpdateInstance(instance);
  }
  const Vector centre = node->GetWorldPos();
  // A unit cube around the node keeps the box from being empty when there are no particles.
  box.ExtendByPoint(centre - Vector(0.5f, 0.5f, 0.5f));
  box.ExtendByPoint(centre + Vector(0.5f, 0.5f, 0.5f));
  const AABB old = node->GetWorldBounds();
  const Vector4 slack(kParticleBoundsSlack, kParticleBoundsSlack, kParticleBoundsSlack, 0.0f);
  const AABB grown(old.min - slack, old.max + slack);
  const float d = old.GetDiagonalLength();
  if (grown.ContainsBox(box)) {
    *counter += 1;
    if (*counter < kParticleBoundsFrames) return;
    // A box that still fits is replaced only after the counter reaches 30, and only if clearly
    // smaller: with an old diagonal of 10, a new one of 8 keeps the old box and 6 replaces it.
    if (box.GetDiagonalLength() > kParticleBoundsShrink * d) {
      *counter = restart;
      return;
    }
  }
  const float diagonal = box.GetDiagonalLength();
  // Here the slack is a ratio: against an old diagonal of 10, a new one of 10.5 differs by less
  // than 1, so the old box is merged in.
  if ((diagonal > d ? diagonal - d : d - diagonal) < kParticleBoundsSlack * d) box.Merge(old);
  node->SetWorldSpaceAABB(box);
  *counter = restart;
}

void SendParticleEventMessage(Entity* node, uint32_t messageId, const ParticleEventMessage& message,
                              bool particleHandle) {
  // An id of -1 means there is no message to send.
  if (!node || messageId == static_cast<uint32_t>(-1)) return;
  ValueCell args[8] = {};
  SetCellInt(&args[0], message.code);
  SetCellInt(&args[1], message.emitterHandle);
  SetCellInt(&args[2], message.typeIndex);
  SetCellVector(&args[3], message.position);
  // The position fills cells 3 to 5, so the handle goes in 6; without it that cell stays zero.
  if (particleHandle) SetCellInt(&args[6], message.particleHandle);
  node->SendMessage(messageId, args);
}
