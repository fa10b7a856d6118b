/*
 * Keeps the render, shadow and particle instances drawn for one pivot node, casts rays against
 * their meshes and gathers their bounds. The set owns the first two lists and deletes their
 * instances, but only borrows the particle ones. Adding a render instance also updates the lowest
 * LOD and the own-bounds flag in m_flags, and ray casts then test only instances of that LOD.
 */
#include "kernel/scenegraph/renderinstanceset.h"

#include "kernel/scenegraph/model.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sceneassets.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/toolbox/geometry.h"

namespace {

// Passes 0 and 2 are the ones that test instance triangles.
bool PassTestsTriangles(const RayCast& query) { return query.userWord == 0 || query.userWord == 2; }

void DeleteAll(vec<RenderInstance*>& instances) {
  for (int i = 0; i < instances.Count(); ++i) delete instances[i];
  instances.Clear();
}

}  // namespace

// Bit 0 starts set only for a character, bit 1 starts clear and all higher bits start set.
RenderInstanceSet::RenderInstanceSet(PivotNode* owner, bool character)
    : m_owner(owner),
      m_id(-1),
      m_flags(character ? 0xFFFFFFFDu : 0xFFFFFFFCu),
      m_instances(kInstancesCategory, ALLOCATOR_DEFAULT),
      m_shadowInstances(kInstancesCategory, ALLOCATOR_DEFAULT),
      m_particleInstances(kInstancesCategory, ALLOCATOR_DEFAULT) {}

RenderInstanceSet::~RenderInstanceSet() {
  DeleteAll(m_instances);
  DeleteAll(m_shadowInstances);
  // Their particle type instances delete the particle instances.
  m_particleInstances.Clear();
  m_owner = nullptr;
  m_id = 0;
}

// Ownership stays with the caller, so a failed add does not delete the instance, unlike the other
// two add methods.
bool RenderInstanceSet::AddParticleInstance(RenderInstance* instance) {
  return instance && m_particleInstances.PushBack(instance);
}

// Removes the first match only and ignores an instance that is not listed.
void RenderInstanceSet::RemoveParticleInstance(RenderInstance* instance) {
  for (int i = 0; i < m_particleInstances.Count(); ++i)
    if (m_particleInstances[i] == instance) {
      m_particleInstances.Erase(i);
      return;
    }
}

// The instances keep the pointer itself, so the transform must stay alive until another is set.
// Particle instances are left alone.
void RenderInstanceSet::SetWorldMatrix(const PivotTransform* transform) {
  for (RenderInstance* instance : m_instances) instance->transform = transform;
  for (RenderInstance* instance : m_shadowInstances) instance->transform = transform;
}

bool RenderInstanceSet::IsEmpty() const {
  return m_instances.Count() == 0 && m_shadowInstances.Count() == 0 && m_particleInstances.Count() == 0;
}

// Takes ownership even on failure: after false the instance is already deleted and must not be
// used.
bool RenderInstanceSet::AddRenderInstance(RenderInstance* instance) {
  if (!m_instances.PushBack(instance)) {
    delete instance;
    return false;
  }
  // The stored LOD only goes down: once it is 2, adding 1 and then 3 leaves 1.
  if (instance->lod < GetLowestLod())
    m_flags = (m_flags & ~(0xFFu << kLodShift)) | static_cast<uint32_t>(instance->lod) << kLodShift;
  if (instance->kind == RenderInstance::kKindOwnBounds) m_flags |= kFlagOwnBounds;
  return true;
}

bool RenderInstanceSet::AddShadowInstance(RenderInstance* instance) {
  if (m_shadowInstances.PushBack(instance)) return true;
  delete instance;
  return false;
}

// Copies bit 0 of the sheet's color flags to the instance; without a sheet or texture services the
// flag is cleared.
void RenderInstanceSet::SetTextureSheet(RenderInstance* instance, Entity* sheet) {
  instance->sheet = sheet;
  SceneTextures* textures = GetSceneTextures();
  const uint32_t colorFlags = sheet && textures ? textures->GetSheetColorTextureFlags(sheet) : 0u;
  if (colorFlags & 1u)
    instance->flags |= RenderInstance::kFlagColorTextureBit0;
  else
    instance->flags &= ~RenderInstance::kFlagColorTextureBit0;
}

void RenderInstanceSet::SubmitRenderInstances(RayCast& query, bool force) {
  // force overrides a disabled owner but not an invisible one.
  if (!m_owner || !(force || m_owner->IsEnabled()) || !query.SetNode(m_owner) || !m_owner->IsVisible()) return;
  if (!PassTestsTriangles(query)) return;
  const int lowest = GetLowestLod();
  for (int i = 0; i < m_instances.Count(); ++i) {
    RenderInstance* instance = m_instances[i];
    if (instance->lod != lowest || instance->IsHidden() || !instance->mesh || !instance->transform) continue;
    const Matrix44& world = instance->transform->world;
    // The mesh is tested in its own space, so the query needs the world matrix and its inverse for
    // each instance.
    query.SetModelMatrix(&world, world.GetInverse());
    // The hit records name the instance, and its place in this set.
    query.userData = static_cast<uint32_t>(i);
    query.currentRecord = instance;
    instance->mesh->RayCast(query, nullptr);
    // In mode 0 one hit is enough; other modes go on through the remaining instances.
    if (query.mode == 0 && query.hits.Count() > 0) return;
  }
}

// One box per pivot of a model owner's resource (one for other owners);
// only pivots with an instance of kind 5 hand theirs on.
void RenderInstanceSet::UpdateBoundsFromRenderInstances() {
  if (!m_owner) return;
  Model* model = CastToModel(m_owner);
  SceneModelResources* resources = GetSceneModelResources();
  ModelRes* res = model ? model->GetModelRes(0) : nullptr;
  const int pivots = res && resources ? resources->GetNumPivots(res) : 1;
  if (pivots < 1) return;
  vec<AABB> boxes;
  vec<uint8_t> flagged;
  // If memory runs out, the bounds set earlier stay as they are.
  if (!boxes.Resize(pivots, AABB()) || !flagged.Resize(pivots, 0)) return;
  for (int i = 0; i < m_instances.Count(); ++i) {
    const RenderInstance* instance = m_instances[i];
    const int pivot = instance->GetPivotIndex();
    if (pivot >= pivots) continue;
    if (instance->kind == RenderInstance::kKindOwnBounds) {
      flagged[pivot] = 1;
      boxes[pivot].Merge(instance->bounds);
    } else if (instance->mesh) {
      // Merged even for pivots not flagged yet, since an instance with its own bounds may follow
      // later in the list.
      boxes[pivot].Merge(instance->mesh->GetBounds());
    }
  }
  // Boxes are handed on only after all instances are merged, so each one is complete whatever the
  // order of the list.
  for (int p = 0; p < pivots; ++p) {
    if (!flagged[p]) continue;
    if (model)
      model->SetPivotBounds(p, boxes[p]);
    else
      m_owner->SetModelSpaceAABB(boxes[p]);
  }
}
