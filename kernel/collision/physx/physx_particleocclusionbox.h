#pragma once
// An editor-placed box that hides particles: the particle renderer takes
// every registered box whose occlusion id matches a particle system's and
// does not draw that system's particles inside it. A collision box node
// without physics (physics type NOCOLLISION). A box is registered in the
// particle system's occlusion-box list when its bounds are updated (once,
// however often they are updated) and leaves the list when destroyed.
#include <cstdint>

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "libs/toolbox/vec.h"

class ParticleOcclusionBox : public CollisionBoxNode {
public:
  static EntityType* s_type;

  explicit ParticleOcclusionBox(EntityType* type);
  ~ParticleOcclusionBox() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ParticleOcclusionBox)); }
  void UpdateWorldBounds() override;

  int32_t GetOcclusionId() const { return m_occlusionId; }
  void SetOcclusionId(int32_t id) { m_occlusionId = id; }

private:
  int32_t m_occlusionId;
};

// The particle system's list of registered occlusion boxes.
const vec<ParticleOcclusionBox*>& GetParticleOcclusionBoxes();

EntityType* RegisterParticleOcclusionBoxType();
void UnregisterParticleOcclusionBoxType();
