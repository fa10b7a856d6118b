/*
 * Matches a model's sub-pivot nodes to the pivots of its resource and rebuilds what depends on
 * them: physics actors, local bounds, render instances and an optional occluder. UpdateWorldBounds
 * runs the whole chain, and the sub-pivots must come first because the later steps look nodes up
 * by pivot number. Slot 0 of m_subPivots is the model itself and slot i the node of pivot i, or
 * null once that node was dropped. Transform, visibility and activation changes refresh only the
 * parts they affect.
 */
#include "kernel/scenegraph/model.h"

#include <new>

#include "kernel/scenegraph/bodyservices.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/subpivot.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/textutils.h"

EntityType* Model::s_type = nullptr;

namespace {

// The largest int as the length limit makes this a comparison of whole strings.
bool NamesEqualNoCase(const char* a, const char* b) { return CompareNoCaseN(a, b, 0x7FFFFFFF) == 0; }

// Accepts the sub-pivot of a pivot: its name (ignoring case) and the
// sub-pivot its parent pivot has.
class ParentFindNodeChecker : public Node::FindNodeChecker {
public:
  ParentFindNodeChecker(const char* name, Node* parent) : m_name(name), m_parent(parent) {}
  // Pivots with the same name can sit under different parents, so the parent has to match as well
  // as the name.
  bool Check(Node* node) override {
    return node->GetParent() == m_parent && node->GetName() && NamesEqualNoCase(node->GetName(), m_name) &&
           CastToSubPivot(node);
  }

private:
  const char* m_name;
  Node* m_parent;
};

// The SubPivot nodes below node; only SubPivot and Model children are
// searched further.
void CollectSubPivots(Node* node, vec<SubPivot*>& out) {
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
    SubPivot* subPivot = CastToSubPivot(child);
    if (subPivot) out.PushBack(subPivot);
    if (subPivot || CastToModel(child)) CollectSubPivots(child, out);
  }
}

bool HasAncestorAmong(Node* node, const vec<SubPivot*>& nodes) {
  for (Node* up = node->GetParent(); up; up = up->GetParent())
    for (int i = 0; i < nodes.Count(); ++i)
      if (nodes[i] == up) return true;
  return false;
}

// Null stands for no resource, no resource service or a resource not loaded yet, so callers handle
// the three alike.
ModelRes* LoadedResource(const BaseModel* model, SceneModelResources* resources) {
  ModelRes* res = model->GetModelRes(0);
  return res && resources && resources->IsLoaded(res) ? res : nullptr;
}

}  // namespace

Model::Model(EntityType* type)
    : BaseModel(type),
      m_subPivots(kModelListCategory, ALLOCATOR_DEFRAGMENTING),
      m_occluder(nullptr),
      m_bodyResource(nullptr) {}

// The occluder leaves the scene's tree before its memory goes, and the sub-pivots are detached
// while the list that finds them still has its storage.
Model::~Model() {
  RemoveOccluder();
  DetachSubPivots();
  m_subPivots.FreeStorage();
}

void Model::CollectPropertyInstances(vec<ValueCell*>&) {}

// An index out of range gives null, so callers can pass indices from the resource or the physics
// unchecked. The cells hold Entity pointers, hence the cast back through Entity.
PivotNode* Model::GetSubPivot(int index) const {
  if (index < 0 || index >= m_subPivots.Count()) return nullptr;
  return static_cast<PivotNode*>(static_cast<Entity*>(GetCellPointer(m_subPivots.Data() + index)));
}

// The slot number is the pivot number, so pivots must be appended in order and without gaps. False
// means no slot was added.
bool Model::AppendSubPivot(PivotNode* node) {
  const int n = m_subPivots.Count();
  if (m_subPivots.InsertGap(n, 1)) {
    SetCellPointer(m_subPivots.Data() + n, static_cast<Entity*>(node));
    return true;
  }
  FormLogLine("[Model] No memory for sub-pivot %d.\n", m_subPivots.Count());
  return false;
}

// The sub-pivots (children of this node) are destroyed after this object;
// they must not call back into it.
void Model::DetachSubPivots() {
  for (int i = 1; i < m_subPivots.Count(); ++i)
    if (SubPivot* subPivot = CastToSubPivot(GetSubPivot(i))) subPivot->DetachOwner();
}

// The slot is set to null and not erased, so later pivots keep their numbers: with pivots 0 to 3,
// dropping 2 leaves 3 in slot 3. The render instances are rebuilt because they refer to the
// transforms of the nodes.
void Model::DropSubPivot(SubPivot* subPivot) {
  bool found = false;
  for (int i = 1; i < m_subPivots.Count(); ++i) {
    if (GetSubPivot(i) == subPivot) {
      SetCellPointer(m_subPivots.Data() + i, static_cast<Entity*>(nullptr));
      found = true;
    }
  }
  if (found) RebuildRenderInstances();
}

// Works in two passes: the first finds or makes a node for each pivot, the second places the nodes
// in the tree. Existing nodes that match no pivot are deleted at the end. Without a loaded
// resource the list stays empty and no node is deleted.
void Model::BuildSubPivots() {
  DetachSubPivots();
  m_subPivots.Clear();
  SceneModelResources* resources = GetSceneModelResources();
  ModelRes* res = LoadedResource(this, resources);
  if (!res) return;
  UsePivotBookOf(res);
  AppendSubPivot(this);
  // Starts as the sub-pivots already below the model; each one matched to a pivot is struck out,
  // and what remains is left over.
  vec<SubPivot*> candidates;
  CollectSubPivots(this, candidates);
  const int pivots = resources->IsSinglePivot(res) ? 1 : resources->GetNumPivots(res);
  for (int i = 1; i < pivots; ++i) {
    const char* name = resources->GetPivotName(res, i);
    const int parentIndex = resources->GetPivotParent(res, i);
    // Only parents already in the list can be used here. For pivot 3 with parent 2 the list holds
    // slots 0 to 2, so slot 2 is taken; parent 0, a negative parent or one not yet listed means
    // the model.
    Node* parent = parentIndex >= 1 && parentIndex < m_subPivots.Count() ? GetSubPivot(parentIndex) : this;
    ParentFindNodeChecker checker(name ? name : "", parent ? parent : this);
    SubPivot* subPivot = CastToSubPivot(FindByChecker(checker));
    if (subPivot) {
      for (int c = 0; c < candidates.Count(); ++c)
        if (candidates[c] == subPivot) candidates.Erase(c--);
    } else {
      // A new node has no parent until the second pass. If none can be made the list ends here,
      // and GetSubPivot gives null for the remaining pivots.
      subPivot = static_cast<SubPivot*>(SubPivot::s_type->CreateInstance(0));
      if (!subPivot) break;
      subPivot->SetName(name);
    }
    subPivot->SetPivotID(i);
    if (!AppendSubPivot(subPivot)) {
      // A reused node still hangs in the tree; only a node without a parent has to be deleted
      // here.
      if (!subPivot->GetParent()) DeleteEntity(subPivot);
      break;
    }
  }
  // Runs once the list is complete, so a parent can be found whatever its number. The pose is set
  // after the parent because it is relative to it, and it overwrites the local pose a reused node
  // had.
  for (int i = 1; i < m_subPivots.Count(); ++i) {
    SubPivot* subPivot = static_cast<SubPivot*>(GetSubPivot(i));
    const int parentIndex = resources->GetPivotParent(res, i);
    PivotNode* parent = parentIndex >= 1 && parentIndex < m_subPivots.Count() ? GetSubPivot(parentIndex) : this;
    subPivot->SetParent(parent ? parent : this);
    Vector position;
    Quat orientation;
    resources->GetPivotLocalTransform(res, i, &position, &orientation);
    subPivot->GetTransform().SetLocalPosAndOrient(position, orientation, TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
    // Order 0 counts as not set and takes the pivot number; another value is kept.
    if (subPivot->GetSiblingOrder() == 0) subPivot->SetSiblingOrder(i);
    subPivot->SetOwner(this);
  }
  // A candidate below another goes with it: only the topmost are deleted,
  // chosen before any is.
  vec<SubPivot*> topmost;
  for (int c = 0; c < candidates.Count(); ++c)
    if (!HasAncestorAmong(candidates[c], candidates)) topmost.PushBack(candidates[c]);
  for (int c = 0; c < topmost.Count(); ++c) DeleteEntity(topmost[c]);
}

// The node holds its own reference to the resource's book.
void Model::UsePivotBookOf(ModelRes* res) {
  SceneModelResources* resources = GetSceneModelResources();
  ScenePivotBooks* books = GetScenePivotBooks();
  PivotBook* book = resources ? resources->GetPivotBook(res) : nullptr;
  // A book already in use is left alone, so a rebuild does not acquire it again.
  if (!book || !books || book == GetPivotBook()) return;
  SetPivotBook(books->Acquire(books->GetName(book), this));
}

// The resource's physics description fills the body afresh, unless the body
// holds the actors this resource gave it: a rebuild (the physics scenes reset
// as a block is applied mid-play) keeps the movement types and groups the
// game set actor by actor.
void Model::InstantiateActors() {
  SceneBodyPhysics* bodies = GetSceneBodyPhysics();
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  Entity* body = GetArticulatedBody();
  if (!bodies || !body) return;
  // Physics type 0 is treated like a missing resource: the body is cleared and stays empty.
  ModelRes* res = GetPhysicsType() != 0 ? LoadedResource(this, GetSceneModelResources()) : nullptr;
  // The same resource is not enough: a body that has lost its actors must be filled again, which
  // the actor count shows.
  if (res && res == m_bodyResource && physics && physics->GetActorCount(body) > 0) return;
  bodies->ClearBody(body);
  m_bodyResource = nullptr;
  if (!res) return;
  bodies->InstantiateModelBody(res, body);
  m_bodyResource = res;
}

// With fewer than two actors the base class does the work. Otherwise each actor of movement type 2
// passes its pose to the node of its pivot, and the model is notified once at the end.
void Model::SyncTransformFromPhysics() {
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  SceneBodyPhysics* bodies = GetSceneBodyPhysics();
  Entity* body = GetArticulatedBody();
  if (!physics || !bodies || !body || physics->GetActorCount(body) < 2) {
    CollisionNode::SyncTransformFromPhysics();
    return;
  }
  physics->FetchSimulatedPoses(body);
  for (int i = 0, n = physics->GetActorCount(body); i < n; ++i) {
    Entity* actor = physics->GetActor(body, i);
    if (!actor || bodies->GetActorMovementType(actor) != 2) continue;
    PivotNode* subPivot = GetSubPivot(bodies->GetActorPivotIndex(body, i));
    if (!subPivot) continue;
    Vector position;
    Quat orientation;
    physics->GetActorPose(actor, &position, &orientation);
    // The pose is set without notification, so the world matrix is updated by hand and the
    // children that are not sub-pivots are told one by one below.
    subPivot->GetTransform().SetWorldPosAndOrient(position, orientation, TRANSFORM_NO_NOTIFY);
    subPivot->GetTransform().UpdateWorldMatrix();
    for (PivotNode* child = subPivot->GetFirstTransformChild(); child; child = child->GetNextTransformSibling())
      if (!CastToSubPivot(child)) child->OnTransformChanged(0x70);
  }
  OnTransformChanged(0x33);
}

void Model::CollectActorTransforms(vec<const PivotTransform*>& list) {
  // Before the sub-pivots are built the model stands for pivot 0.
  if (m_subPivots.Count() == 0) {
    CollisionNode::CollectActorTransforms(list);
    return;
  }
  // A dropped pivot contributes the model's own transform, so that list positions still equal
  // pivot numbers: with pivot 2 gone, entry 3 is still pivot 3. The list points into the nodes and
  // holds only while they live.
  for (int i = 0; i < m_subPivots.Count(); ++i) {
    PivotNode* subPivot = GetSubPivot(i);
    list.PushBack(subPivot ? &subPivot->GetTransform() : &GetTransform());
  }
}

void Model::RemoveOccluder() {
  if (!m_occluder) return;
  SceneServices* scene = GetCurrentScene();
  SpatialTree<SceneOccluder>* tree = scene ? scene->GetOccluderTree() : nullptr;
  if (tree && m_occluder->treeIndex != kSpatialTreeNone) tree->Remove(m_occluder);
  // The occluder was built by placement new in tracked memory, so it is destroyed and freed in two
  // steps; a plain delete would not match the allocation.
  m_occluder->~SceneOccluder();
  FreeMem(m_occluder);
  m_occluder = nullptr;
}

// Overwrites m_occluder, so an earlier one must have been removed first, as UpdateWorldBounds
// does. Without memory the model simply has no occluder.
void Model::AddOccluder() {
  void* block = TrackedAlloc(kOccluderCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                             static_cast<int32_t>(sizeof(SceneOccluder)));
  if (!block) {
    FormLogLine("[Model] No memory for an occluder.\n");
    return;
  }
  m_occluder = new (block) SceneOccluder;
  m_occluder->kind = 0;
  m_occluder->model = this;
  m_occluder->box = GetWorldBounds();
  m_occluder->world = GetWorldMatrix();
  // Marks the occluder as being in no tree. Without a scene it stays so, and RemoveOccluder and
  // RefreshOccluder then leave the tree alone.
  m_occluder->treeIndex = kSpatialTreeNone;
  m_occluder->disabled = IsDisabled() ? 1 : 0;
  SceneServices* scene = GetCurrentScene();
  if (SpatialTree<SceneOccluder>* tree = scene ? scene->GetOccluderTree() : nullptr) tree->Insert(m_occluder);
}

void Model::RefreshOccluder() {
  if (!m_occluder || !GetModelRes(0)) return;
  m_occluder->disabled = IsDisabled() ? 1 : 0;
  m_occluder->world = GetWorldMatrix();
  // The new box is stored before the tree is told to update the entry.
  m_occluder->box = GetWorldBounds();
  SceneServices* scene = GetCurrentScene();
  SpatialTree<SceneOccluder>* tree = scene ? scene->GetOccluderTree() : nullptr;
  if (tree && m_occluder->treeIndex != kSpatialTreeNone) tree->Update(m_occluder);
}

void Model::UpdateWorldBounds() {
  BuildSubPivots();
  // Removed on each update and added again at the end only if the resource has an occluder, so a
  // changed resource leaves no old one behind.
  RemoveOccluder();
  InstantiateActors();
  SceneModelResources* resources = GetSceneModelResources();
  if (ModelRes* res = LoadedResource(this, resources)) {
    // Gathers the meshes of pivot 0 at level 0 only; the boxes of the other pivots are merged in
    // UpdateModelBounds. If the resource is not loaded, the previous bounds stay.
    m_meshBounds.MakeEmpty();
    if (resources->GetNumPivots(res) > 0)
      for (int m = 0, n = resources->GetNumMeshes(res, 0, 0); m < n; ++m)
        m_meshBounds.Merge(resources->GetMeshBounds(res, 0, 0, m));
  }
  BaseModel::UpdateWorldBounds();
  RebuildRenderInstances();
  ModelRes* res = GetModelRes(0);
  if (res && resources && resources->GetNumPivots(res) > 0 && resources->HasOccluder(res)) AddOccluder();
}

// Merges the mesh box of pivot 0 with the sub-pivots' world boxes, brought into model space. For
// an unrotated, unscaled model at x = 10, a sub-pivot box from 12 to 14 becomes 2 to 4; with a
// mesh box from -1 to 1 the result spans -1 to 4.
void Model::UpdateModelBounds() {
  if (!LoadedResource(this, GetSceneModelResources())) return;
  AABB box = m_meshBounds;
  const Matrix44 toModel = GetWorldMatrix().GetInverse();
  for (int i = 1; i < m_subPivots.Count(); ++i) {
    PivotNode* subPivot = GetSubPivot(i);
    if (subPivot && (subPivot->HasBounds()) && subPivot->GetWorldBounds().IsValid())
      box.Merge(subPivot->GetWorldBounds().GetTransformed(toModel));
  }
  // With nothing valid to merge, the earlier model-space box is kept.
  if (box.IsValid()) SetModelSpaceAABB(box);
}

void Model::SetPivotBounds(int pivot, const AABB& box) {
  if (pivot == 0) {
    // Pivot 0's box is kept apart from the model-space box, which is the merged result. Merging
    // from that result again would never let the bounds shrink.
    m_meshBounds = box;
  } else if (PivotNode* subPivot = GetSubPivot(pivot)) {
    subPivot->SetModelSpaceAABB(box);
  }
  UpdateModelBounds();
}

// The base class handles the change first, since the steps after it read the world matrix and
// bounds. The occluder is refreshed whatever the flags.
void Model::OnTransformChanged(uint32_t flags) {
  BaseModel::OnTransformChanged(flags);
  if (flags & (TRANSFORM_PARENT_CHANGED | TRANSFORM_POSITION | TRANSFORM_ORIENTATION)) UpdateModelBounds();
  RefreshOccluder();
}

// While the registry defers updates the present instances stay untouched. Otherwise the old set
// goes before the resource is checked, so a model without usable mesh data ends up with none.
void Model::RebuildRenderInstances() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (registry && registry->GetDeferUpdates()) return;
  SetRenderInstances(nullptr);
  SceneModelResources* resources = GetSceneModelResources();
  ModelRes* res = GetModelRes(0);
  if (!res || !resources || (!resources->IsLoaded(res) && !resources->HasMeshData(res))) return;
  RenderInstanceSet* set = new RenderInstanceSet(this);
  for (int i = 0; i < m_subPivots.Count(); ++i) {
    PivotNode* subPivot = GetSubPivot(i);
    // Pivot 0 is the model itself, so a hidden or disabled model gets no instances for its own
    // meshes.
    if (!subPivot || !subPivot->IsEnabledInHierarchy() || !subPivot->IsVisible()) continue;
    resources->CreateRenderInstances(res, i, set, &subPivot->GetTransform(), GetOpacity(), GetSheetMap());
  }
  // These settings are not passed to CreateRenderInstances, so they are written into each instance
  // afterwards.
  for (int i = 0; i < set->GetInstanceCount(); ++i) {
    RenderInstance* instance = set->GetInstance(i);
    instance->terrainAOGradient = GetTerrainAOGradient();
    if (GetUseConstantAmbient())
      instance->flags |= RenderInstance::kFlagConstantAmbient;
    else
      instance->flags &= ~RenderInstance::kFlagConstantAmbient;
  }
  SetRenderInstances(set);
  UpdateSpatialTreeEntry();
}

void Model::SetVisibleFlag(bool visible) {
  if (visible == IsVisible()) return;
  // The base class stores the flag first because the rebuild reads it through IsVisible.
  BaseModel::SetVisibleFlag(visible);
  RebuildRenderInstances();
}

void Model::OnActivationChanged() {
  BaseModel::OnActivationChanged();
  if (m_occluder) m_occluder->disabled = IsDisabled() ? 1 : 0;
  RebuildRenderInstances();
}

// False only when the first texture sheet has the sky box render type. A model without a loaded
// resource, meshes or a sheet counts as cullable.
bool Model::IsCullable() const {
  SceneModelResources* resources = GetSceneModelResources();
  SceneTextures* textures = GetSceneTextures();
  ModelRes* res = LoadedResource(this, resources);
  if (!res || !textures || resources->GetNumPivots(res) < 1 || resources->GetNumLods(res) < 1 ||
      resources->GetNumMeshes(res, 0, 0) < 1)
    return true;
  // The sheet map is filled at the first bounds update; a query before it
  // fills it now.
  Model* self = const_cast<Model*>(this);
  Entity* sheet = GetTextureSheet(0, 0, 0, 0);
  if (!sheet && self->GetSheetMap().RebuildSheetMap(GetSheetModels())) sheet = GetTextureSheet(0, 0, 0, 0);
  return !sheet || textures->GetSheetRenderType(sheet) != kSheetRenderTypeSkyBox;
}

// Looks through each pivot and level until a mesh turns up; unlike IsCullable, it does not require
// the resource to be loaded.
bool Model::HasPivotMeshData() const {
  SceneModelResources* resources = GetSceneModelResources();
  ModelRes* res = GetModelRes(0);
  if (!res || !resources) return false;
  for (int p = 0, pivots = resources->GetNumPivots(res); p < pivots; ++p)
    for (int l = 0, lods = resources->GetNumLods(res); l < lods; ++l)
      if (resources->GetNumMeshes(res, p, l) > 0) return true;
  return false;
}

// Accepts types derived from Model too, and gives null for a null entity or while s_type is not
// set.
Model* CastToModel(Entity* entity) {
  if (!entity || !Model::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(Model::s_type) ? static_cast<Model*>(entity) : nullptr;
}
