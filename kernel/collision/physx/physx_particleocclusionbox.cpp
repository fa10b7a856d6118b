/*
 * Keeps a shared list of particle occlusion boxes and registers their script type. A box enters
 * the list when its world bounds are updated, not when it is constructed, and its destructor takes
 * it out, so the list holds plain pointers to live boxes. The occlusion id is exposed to scripts
 * through two thunks.
 */
#include "kernel/collision/physx/physx_particleocclusionbox.h"

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/script/entity/entitytype.h"

EntityType* ParticleOcclusionBox::s_type = nullptr;

namespace {

vec<ParticleOcclusionBox*>& Boxes() {
  static vec<ParticleOcclusionBox*> boxes;
  return boxes;
}

bool IsListed(ParticleOcclusionBox* box) {
  const vec<ParticleOcclusionBox*>& boxes = Boxes();
  for (int i = 0; i < boxes.Count(); ++i) {
    if (boxes[i] == box) return true;
  }
  return false;
}

// The property travels as unsigned 32 bits and is cast back in the setter, so a negative id
// survives the round trip: -1 is passed as 0xFFFFFFFF and stored as -1 again.
uint32_t GetOcclusionIdThunk(void* n) {
  return static_cast<uint32_t>(static_cast<ParticleOcclusionBox*>(n)->GetOcclusionId());
}
void SetOcclusionIdThunk(void* n, uint32_t v) {
  static_cast<ParticleOcclusionBox*>(n)->SetOcclusionId(static_cast<int32_t>(v));
}

Entity* ParticleOcclusionBoxFactory(int, EntityType* type) { return new ParticleOcclusionBox(type); }

}  // namespace

const vec<ParticleOcclusionBox*>& GetParticleOcclusionBoxes() { return Boxes(); }

ParticleOcclusionBox::ParticleOcclusionBox(EntityType* type) : CollisionBoxNode(type), m_occlusionId(1) {
  // No physics: the actor creation that follows makes none.
  SetPhysicsType(Physics::PHYSICS_TYPE_NOCOLLISION);
}

ParticleOcclusionBox::~ParticleOcclusionBox() {
  vec<ParticleOcclusionBox*>& boxes = Boxes();
  // Walks backwards because Erase moves the later entries down; the indices still to be visited
  // keep their entries.
  for (int i = boxes.Count() - 1; i >= 0; --i) {
    if (boxes[i] == this) boxes.Erase(i);
  }
}

// Registered once: a box whose bounds are updated again is not listed again.
void ParticleOcclusionBox::UpdateWorldBounds() {
  CollisionBoxNode::UpdateWorldBounds();
  if (!IsListed(this)) Boxes().PushBack(this);
}

EntityType* RegisterParticleOcclusionBoxType() {
  if (ParticleOcclusionBox::s_type) return ParticleOcclusionBox::s_type;
  // The box node type must be registered first, since its s_type is read as the parent on the next
  // line.
  RegisterCollisionVolumeNodeTypes();
  EntityType* type = new EntityType("ParticleOcclusionBox", CollisionBoxNode::s_type);
  ParticleOcclusionBox::s_type = type;
  type->SetFactory(ParticleOcclusionBoxFactory);
  type->AddIntegerProperty("occlusionId", GetOcclusionIdThunk, "ParticleOcclusionBox::GetOcclusionId",
                           SetOcclusionIdThunk, "ParticleOcclusionBox::SetOcclusionId",
                           "control=spinner|caption=Occlusion ID", "int");
  type->Finalize();
  return type;
}

void UnregisterParticleOcclusionBoxType() {
  delete ParticleOcclusionBox::s_type;
  ParticleOcclusionBox::s_type = nullptr;
}
