/*
 * Keeps one pivot's bounds, visibility and movement in step with the model that owns it. The owner
 * and the pivot ID together select the meshes that supply the box, so both must be set before
 * bounds can be found. Changes run through the base class first and are then reported to the
 * owner, if there is one.
 */
#include "kernel/scenegraph/subpivot.h"

#include "kernel/scenegraph/basemodel.h"
#include "kernel/scenegraph/model.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"

EntityType* SubPivot::s_type = nullptr;

SubPivot::SubPivot(EntityType* type) : PivotNode(type), m_pivotID(-1), m_owner(nullptr) {
  SetSpatialTreeStrategy(SPATIAL_FORCE_OUT);
}

SubPivot::~SubPivot() {
  // Its render instances follow this node's transform: the model must not
  // keep them, nor the node in its list.
  if (Model* model = CastToModel(m_owner)) model->DropSubPivot(this);
}

void SubPivot::SetOwner(BaseModel* model) {
  m_owner = model;
  if (model) UpdateBoundsFromPivot();
}

void SubPivot::UpdateBoundsFromPivot() {
  SceneModelResources* resources = GetSceneModelResources();
  ModelRes* res = m_owner ? m_owner->GetModelRes(0) : nullptr;
  // Each early return leaves the previous box in place. UpdateWorldBounds calls this again, so a
  // resource that loads later is still picked up.
  if (!res || !resources || !resources->IsLoaded(res)) return;
  if (m_pivotID < 0 || m_pivotID >= resources->GetNumPivots(res)) return;
  const int meshes = resources->GetNumMeshes(res, m_pivotID, 0);
  if (meshes < 1) return;
  AABB box;
  for (int m = 0; m < meshes; ++m) box.Merge(resources->GetMeshBounds(res, m_pivotID, 0, m));
  SetModelSpaceAABB(box);
}

void SubPivot::UpdateWorldBounds() {
  PivotNode::UpdateWorldBounds();
  if (m_owner && m_pivotID != -1) UpdateBoundsFromPivot();
}

void SubPivot::SetParent(Entity* parent) {
  // Setting the current parent again is silently accepted. Any other change on a parented node is
  // refused below, including a null parent.
  if (parent == GetParent()) return;
  if (GetParent()) {
    FormWarning("SubPivotSetLogicalParent", "Once a subpivot has a parent, it cannot be reparented! ID=%d and name=%s",
                GetSessionID(), GetName() ? GetName() : "");
    return;
  }
  PivotNode::SetParent(parent);
}

void SubPivot::SetVisibleFlag(bool visible) {
  // Without this check, setting the same value again would make the model rebuild its render
  // instances for nothing.
  if (visible == IsVisible()) return;
  PivotNode::SetVisibleFlag(visible);
  if (m_owner) m_owner->RebuildRenderInstances();
}

void SubPivot::OnActivationChanged() {
  PivotNode::OnActivationChanged();
  if (m_owner) m_owner->RebuildRenderInstances();
}

void SubPivot::OnTransformChanged(uint32_t flags) {
  PivotNode::OnTransformChanged(flags);
  // A change that came down from the parent is not reported; only a change to the pivot itself
  // goes up to the model.
  if (m_owner && !(flags & TRANSFORM_FROM_PARENT)) m_owner->OnTransformChanged(0x32);
}

bool SubPivot::IsCullable() const {
  SceneModelResources* resources = GetSceneModelResources();
  SceneTextures* textures = GetSceneTextures();
  ModelRes* res = m_owner ? m_owner->GetModelRes(0) : nullptr;
  // While the resource or the textures cannot be consulted, the node counts as cullable.
  if (!res || !resources || !textures || resources->GetNumLods(res) < 1) return true;
  if (m_pivotID < 0 || m_pivotID >= resources->GetNumPivots(res)) return true;
  if (resources->GetNumMeshes(res, m_pivotID, 0) < 1) return true;
  // Only this one sheet decides the answer; the sheets of the pivot's other meshes are not looked
  // at.
  Entity* sheet = m_owner->GetTextureSheet(0, m_pivotID, 0, 0);
  return !sheet || textures->GetSheetRenderType(sheet) != kSheetRenderTypeSkyBox;
}

SubPivot* CastToSubPivot(Entity* entity) {
  if (!entity || !SubPivot::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(SubPivot::s_type) ? static_cast<SubPivot*>(entity) : nullptr;
}
