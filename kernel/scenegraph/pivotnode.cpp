/*
 * Keeps a node's place in the world, its bounds and its spatial tree entry in step with its local
 * transform. A setter on PivotTransform stores the local value and notifies the owning node, whose
 * OnTransformChanged rebuilds the world matrix, then the bounds and the tree entry, and then goes
 * on to the transform children. These children form a hierarchy of their own, separate from the
 * node hierarchy; SetParent aligns the two, while SetTransformParent and SetPivotParent change the
 * transform side alone. Type lookup helpers and checked casts close the file.
 */
#include "kernel/scenegraph/pivotnode.h"

#include "kernel/scenegraph/scene.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/mathfunc.h"

EntityType* PivotNode::s_type = nullptr;

// ---------------------------------------------------------------- PivotTransform

namespace {

// The world matrix is rebuilt in OnTransformChanged, so with TRANSFORM_NO_NOTIFY, or without an
// owner, it stays as it was until UpdateWorldMatrix runs.
void Notify(PivotTransform& t, uint32_t flags) {
  if (!(flags & TRANSFORM_NO_NOTIFY) && t.owner) t.owner->OnTransformChanged(flags);
}

// An owner that asks for every notification gets one even when a setter receives the value already
// stored.
bool Forced(const PivotTransform& t) { return t.owner && t.owner->GetAlwaysNotifyTransform(); }

bool SamePosition(const Vector4& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

void PivotTransform::SetLocalPosition(const Vector& position, uint32_t flags) {
  if (SamePosition(localPosition, position) && !Forced(*this)) return;
  localPosition = Vector4(position, 0.0f);
  Notify(*this, flags);
}

void PivotTransform::SetLocalOrient(const Quat& orientation, uint32_t flags) {
  if (localOrientation == orientation && !Forced(*this)) return;
  localOrientation = orientation;
  Notify(*this, flags);
}

void PivotTransform::SetLocalPosAndOrient(const Vector& position, const Quat& orientation, uint32_t flags) {
  // Both parts are stored before the one notification, so the owner never sees a new position with
  // an old orientation.
  if (SamePosition(localPosition, position) && localOrientation == orientation && !Forced(*this)) return;
  localPosition = Vector4(position, 0.0f);
  localOrientation = orientation;
  Notify(*this, flags);
}

// Relies on the parent's stored world matrix being current and made of rotation and translation
// only. A parent at (10, 0, 0) without rotation turns (11, 2, 3) into (1, 2, 3).
Vector PivotTransform::ToParentSpace(const Vector& position) const {
  return parent ? parent->world.GetOrthonormalInverse().TransformPoint(position) : position;
}

Quat PivotTransform::ToParentSpace(const Quat& orientation) const {
  if (!parent) return orientation;
  // Undoes world = local * parent, hence the conjugate on the right. Normalizing comes first
  // because the conjugate is the inverse only for a unit quaternion.
  return orientation * parent->world.GetRotationQuat().GetNormalized().GetConjugate();
}

void PivotTransform::SetWorldPosition(const Vector& position) {
  SetLocalPosition(ToParentSpace(position), TRANSFORM_POSITION);
}

void PivotTransform::SetWorldOrient(const Quat& orientation) {
  SetLocalOrient(ToParentSpace(orientation), TRANSFORM_ORIENTATION);
}

void PivotTransform::SetWorldPosAndOrient(const Vector& position, const Quat& orientation, uint32_t flags) {
  SetLocalPosAndOrient(ToParentSpace(position), ToParentSpace(orientation), flags);
}

// Reads the parent's world matrix without refreshing it, so parents must be updated before their
// children; OnTransformChanged does this by working downwards.
void PivotTransform::UpdateWorldMatrix() {
  Matrix44 local;
  local.MakeRotationQuat(localOrientation);
  local.SetTranslation(localPosition.GetVector());
  world = parent ? local * parent->world : local;
}

// ---------------------------------------------------------------- PivotNode

PivotNode::PivotNode(EntityType* type)
    : Node(type),
      m_renderInstances(nullptr),
      m_parentLink(ALWAYS_MOVE_WITH_PARENT),
      m_spatialTreeIndex(kSpatialTreeNone),
      m_transformParent(nullptr),
      m_nextTransformSibling(nullptr),
      m_firstTransformChild(nullptr),
      m_spatialTreeStrategy(SPATIAL_AUTO),
      m_pivotFlags(1u << 1) {
  // Lets changes to the transform find their way back to OnTransformChanged.
  m_transform.owner = this;
}

PivotNode::~PivotNode() {
  if (m_spatialTreeIndex != kSpatialTreeNone) {
    SceneServices* scene = GetCurrentScene();
    if (scene && scene->GetPivotTree()) scene->GetPivotTree()->Remove(this);
    m_spatialTreeIndex = kSpatialTreeNone;
  }
  delete m_renderInstances;
  m_renderInstances = nullptr;
  // Children move one level up and keep their local transforms.
  vec<PivotNode*> children;
  // The children are gathered first because SetTransformParent rewrites the sibling links this
  // loop follows.
  for (PivotNode* child = m_firstTransformChild; child; child = child->m_nextTransformSibling)
    children.PushBack(child);
  for (int i = 0; i < children.Count(); ++i) children[i]->SetTransformParent(m_transformParent);
  // Unlinking comes last, since the children above still need m_transformParent as their new
  // parent.
  if (m_transformParent) UnlinkFromTransformParent();
}

void PivotNode::SetAlwaysNotifyTransform(bool on) {
  m_pivotFlags = on ? (m_pivotFlags | PIVOTFLAG_ALWAYS_NOTIFY) : (m_pivotFlags & ~PIVOTFLAG_ALWAYS_NOTIFY);
}

void PivotNode::SetParent(Entity* parentEntity) {
  Node* parent = CastToNodeClass(parentEntity);
  if (parent != GetParent() && RefusesParentCycle(parent)) return;
  PivotNode* pivot = nullptr;
  // Finds the nearest pivot node at or above the new parent. Below a plain node that itself sits
  // under a pivot node, the transform follows that pivot node; with none on the way up, it follows
  // nothing.
  for (Node* up = parent; up && !pivot; up = up->GetParent()) pivot = CastToPivotNode(up);
  const bool changed = pivot != m_transformParent;
  // Needs its own check because the transform hierarchy can differ from the node hierarchy. Both
  // refusals come before the first change, so a refused call leaves both hierarchies untouched.
  if (changed && RefusesTransformCycle(pivot)) return;
  if (changed) AttachToTransformParent(pivot);
  Node::SetParent(parentEntity);
  // Sent after both hierarchies are in their new state. If the nearest pivot node stays the same,
  // the world matrix does not change and nothing is sent.
  if (changed) OnTransformChanged(TRANSFORM_PARENT_CHANGED);
}

void PivotNode::OnTransformChanged(uint32_t flags) {
  // The matrix must come first: the bounds are computed from it, and the tree is updated after the
  // bounds.
  m_transform.UpdateWorldMatrix();
  if (HasBounds()) m_worldBounds = m_modelBounds.GetTransformed(m_transform.world);
  if (!(flags & TRANSFORM_KEEP_SPATIAL_TREE) && m_spatialTreeIndex != kSpatialTreeNone) {
    SceneServices* scene = GetCurrentScene();
    if (scene && scene->GetPivotTree()) scene->GetPivotTree()->Update(this);
  }
  if (flags & TRANSFORM_NO_CHILDREN) return;
  SceneServices* scene = GetCurrentScene();
  // While playing, only children linked with ALWAYS_MOVE_WITH_PARENT follow. At other times, and
  // without a scene, all children do.
  const bool playing = scene && scene->GetPlayMode() == 0;
  // The lowest flag bit is not handed down. The other bits are, so TRANSFORM_KEEP_SPATIAL_TREE
  // holds for the whole branch.
  const uint32_t passed = (flags & ~1u) | TRANSFORM_FROM_PARENT;
  for (PivotNode* child = m_firstTransformChild; child; child = child->m_nextTransformSibling)
    if (child->m_parentLink == ALWAYS_MOVE_WITH_PARENT || !playing) child->OnTransformChanged(passed);
}

void PivotNode::UpdateWorldBounds() {
  if (HasBounds()) {
    m_worldBounds = m_modelBounds.GetTransformed(m_transform.world);
    m_pivotFlags |= PIVOTFLAG_HAS_BOUNDS;
  }
  UpdateSpatialTreeEntry();
}

// ---------------------------------------------------------------- hierarchy

void PivotNode::LinkToTransformParent(PivotNode* parent) {
  // Puts the node at the head of the parent's list, so the child linked last is visited first. The
  // node must not be in another list at this point, as its sibling link is overwritten.
  m_transformParent = parent;
  m_nextTransformSibling = parent->m_firstTransformChild;
  parent->m_firstTransformChild = this;
  SceneServices* scene = GetCurrentScene();
  // Directly under the scene root the transform gets no parent, so local and world values are the
  // same there, while the root still lists the node as a child.
  const bool isRoot = scene && scene->GetSceneRoot() == parent;
  m_transform.parent = isRoot ? nullptr : &parent->m_transform;
}

void PivotNode::UnlinkFromTransformParent() {
  // Walks the links themselves rather than the nodes, so removing the first child needs no special
  // case. Requires a transform parent.
  PivotNode** link = &m_transformParent->m_firstTransformChild;
  while (*link && *link != this) link = &(*link)->m_nextTransformSibling;
  if (*link) *link = m_nextTransformSibling;
  m_transformParent = nullptr;
  m_nextTransformSibling = nullptr;
  m_transform.parent = nullptr;
}

// Changes links only: the callers check for cycles and decide whether the world matrix is
// refreshed.
void PivotNode::AttachToTransformParent(PivotNode* parent) {
  if (parent == m_transformParent) return;
  if (m_transformParent) UnlinkFromTransformParent();
  if (parent) LinkToTransformParent(parent);
}

// A node counts as its own ancestor, which rules out following itself. For null the answer is
// false, so detaching is never refused.
bool PivotNode::IsTransformAncestorOf(const PivotNode* pivot) const {
  for (const PivotNode* up = pivot; up; up = up->m_transformParent)
    if (up == this) return true;
  return false;
}

bool PivotNode::RefusesTransformCycle(const PivotNode* parent) const {
  if (!IsTransformAncestorOf(parent)) return false;
  FormWarning("PivotNodeTransformCycle",
              "PivotNode '%s' (session id %d) cannot follow the transform of '%s': it is the node or follows it",
              GetName() ? GetName() : "", GetSessionID(), parent->GetName() ? parent->GetName() : "");
  return true;
}

// Differs from SetTransformParent in sending no notification: the world matrix keeps its value
// until the next transform change.
void PivotNode::SetPivotParent(PivotNode* pivot) {
  if (pivot == m_transformParent || RefusesTransformCycle(pivot)) return;
  AttachToTransformParent(pivot);
}

void PivotNode::SetTransformParent(PivotNode* parent) {
  if (parent == m_transformParent || RefusesTransformCycle(parent)) return;
  AttachToTransformParent(parent);
  OnTransformChanged(TRANSFORM_PARENT_CHANGED);
}

// ---------------------------------------------------------------- bounds

bool PivotNode::InSpatialTree() const {
  // The two forced strategies overrule the bounds; otherwise a node belongs in the tree once it
  // has bounds.
  if (m_spatialTreeStrategy == SPATIAL_FORCE_OUT) return false;
  if (m_spatialTreeStrategy == SPATIAL_FORCE_IN) return true;
  return (m_pivotFlags & PIVOTFLAG_HAS_BOUNDS) != 0;
}

void PivotNode::SetModelSpaceAABB(const AABB& box) {
  m_modelBounds = box;
  m_worldBounds = box.GetTransformed(m_transform.world);
  m_pivotFlags |= PIVOTFLAG_HAS_BOUNDS;
  UpdateSpatialTreeEntry();
}

void PivotNode::SetWorldSpaceAABB(const AABB& box) {
  m_worldBounds = box;
  // The model box has to be derived too, because OnTransformChanged rebuilds the world box from it
  // on the next move.
  m_modelBounds = box.GetTransformed(m_transform.world.GetOrthonormalInverse());
  m_pivotFlags |= PIVOTFLAG_HAS_BOUNDS;
  UpdateSpatialTreeEntry();
}

// Unlike UpdateWorldBounds this does not ask HasBounds first, so the node counts as having bounds
// afterwards, whatever the model box holds.
void PivotNode::RecomputeWorldBounds() {
  m_worldBounds = m_modelBounds.GetTransformed(m_transform.world);
  m_pivotFlags |= PIVOTFLAG_HAS_BOUNDS;
  UpdateSpatialTreeEntry();
}

void PivotNode::SetSpatialTreeStrategy(int strategy) {
  m_spatialTreeStrategy = strategy;
  // The world box is refreshed before the tree entry, so that a node entering the tree does so
  // with its current box.
  if (HasBounds()) {
    m_worldBounds = m_modelBounds.GetTransformed(m_transform.world);
    m_pivotFlags |= PIVOTFLAG_HAS_BOUNDS;
  }
  UpdateSpatialTreeEntry();
}

// Brings the tree in line with InSpatialTree, using the stored index to tell whether the node is
// already entered. Without a scene or tree nothing happens.
void PivotNode::UpdateSpatialTreeEntry() {
  SceneServices* scene = GetCurrentScene();
  SpatialTree<PivotNode>* tree = scene ? scene->GetPivotTree() : nullptr;
  if (!tree) return;
  if (InSpatialTree()) {
    if (m_spatialTreeIndex == kSpatialTreeNone)
      tree->Insert(this);
    else
      tree->Update(this);
  } else if (m_spatialTreeIndex != kSpatialTreeNone) {
    tree->Remove(this);
  }
}

void PivotNode::UpdateWorldTransform() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // While updates are deferred the node is only marked as pending. Otherwise the bounds and tree
  // entry are refreshed from the world matrix as it stands; the matrix is not rebuilt here.
  if (registry && registry->GetDeferUpdates()) {
    SetNodeFlag(NODEFLAG_TRANSFORM_PENDING, true);
    return;
  }
  SetNodeFlag(NODEFLAG_TRANSFORM_PENDING, false);
  UpdateWorldBounds();
}

namespace {

// Plain nodes have no transform of their own; the walk passes through them.
void UpdateWorldTransformBelow(Node* node) {
  // Follows the node hierarchy, not the transform links, and visits a node before those below it.
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
    if (PivotNode* pivot = CastToPivotNode(child)) pivot->UpdateWorldTransform();
    UpdateWorldTransformBelow(child);
  }
}

}  // namespace

void PivotNode::UpdateWorldTransformTree() {
  UpdateWorldTransform();
  UpdateWorldTransformBelow(this);
}

// ---------------------------------------------------------------- messages

Quat AxisQuaternion(int axis, float angle) {
  // The axis is 0, 1 or 2 and selects x, y or z. The sine is negated to suit the rotation
  // direction used here: a quarter turn about axis 2 gives about (0, 0, -0.707, 0.707).
  Quat q(0.0f, 0.0f, 0.0f, Cos(angle * 0.5f));
  (&q.x)[axis] = -Sin(angle * 0.5f);
  return q;
}

// The offset is added in the parent's space, whatever the node's own orientation.
void PivotNode::Move(const Vector& v) { m_transform.SetLocalPosition(GetLocalPos() + v, TRANSFORM_POSITION); }

void PivotNode::MoveLocal(const Vector& v) {
  const Quat k = m_transform.localOrientation;
  // Turns the offset by the node's orientation first, so that v is measured along the node's own
  // axes.
  const Quat r = k.GetNormalized().GetConjugate() * Quat(v.x, v.y, v.z, 0.0f) * k;
  m_transform.SetLocalPosition(GetLocalPos() + Vector(r.x, r.y, r.z), TRANSFORM_POSITION);
}

void PivotNode::SetRotationAxis(int axis, float angle) {
  m_transform.SetLocalOrient(AxisQuaternion(axis, angle), TRANSFORM_ORIENTATION);
}

void PivotNode::Rotate(const Quat& q) {
  m_transform.SetLocalOrient(q * m_transform.localOrientation, TRANSFORM_ORIENTATION);
}

// The turn stands on the right, where ToParentSpace has the parent's rotation, so it applies after
// the present orientation and about the parent's axes. RotateLocalAxis puts it on the left, about
// the node's own axes.
void PivotNode::RotateAxis(int axis, float angle) {
  m_transform.SetLocalOrient(m_transform.localOrientation * AxisQuaternion(axis, angle), TRANSFORM_ORIENTATION);
}

void PivotNode::RotateLocal(const Quat& q) {
  const Quat k = m_transform.localOrientation;
  // For a unit k the last two factors cancel, and the result equals k * q.
  m_transform.SetLocalOrient((k * q * k.GetConjugate()) * k, TRANSFORM_ORIENTATION);
}

void PivotNode::RotateLocalAxis(int axis, float angle) {
  m_transform.SetLocalOrient(AxisQuaternion(axis, angle) * m_transform.localOrientation, TRANSFORM_ORIENTATION);
}

Vector PivotNode::ConvertFromWorldSpace(const Vector& v) const {
  return m_transform.world.GetOrthonormalInverse().TransformPoint(v);
}

// Multiplying by the transposed rotation undoes it, as the matrix is orthonormal. Translation is
// left out: for an unrotated node at (10, 0, 0) the direction (1, 2, 3) stays the same, while
// ConvertFromWorldSpace shifts a point by -10 in x.
Vector PivotNode::ConvertDirectionFromWorldSpace(const Vector& v) const {
  const Matrix44& m = m_transform.world;
  return Vector(v.x * m[0] + v.y * m[1] + v.z * m[2], v.x * m[4] + v.y * m[5] + v.z * m[6],
                v.x * m[8] + v.y * m[9] + v.z * m[10]);
}

void PivotNode::AlignToChildNode(Entity* childEntity) {
  PivotNode* child = CastToPivotNode(childEntity);
  if (!child || child == this) return;
  Matrix44 product;
  PivotNode* at = child;
  // Collects the transform from the child's space to this node's space; this node's own transform
  // is not part of it.
  for (; at && at != this; at = at->m_transformParent) {
    Matrix44 local;
    local.MakeRotationQuat(at->m_transform.localOrientation);
    local.SetTranslation(at->GetLocalPos());
    product = product * local;
  }
  // Not below this node in the transform hierarchy.
  if (at != this) return;
  // With the inverse as this node's local transform, the child lands exactly on the frame of this
  // node's parent. A child at (0, 0, 5) without rotation moves this node to (0, 0, -5).
  product.InvertOrthonormal();
  m_transform.SetLocalPosAndOrient(product.GetTranslation(), product.GetRotationQuat(),
                                   TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
}

// ---------------------------------------------------------------- render instances

float PivotNode::GetMaxViewDistance() const {
  // Grows with the size of the model box: a diagonal of 3 gives 60.
  return m_renderInstances ? 20.0f * m_modelBounds.GetDiagonalLength() : 0.0f;
}

// Takes ownership of the set and deletes the previous one. Passing the current set again must
// return early, or the set in use would be deleted.
void PivotNode::SetRenderInstances(RenderInstanceSet* set) {
  if (set == m_renderInstances) return;
  delete m_renderInstances;
  m_renderInstances = set;
}

Entity* PivotNode::GetTextureSheetFromRenderInstance(int index) const {
  if (index < 0 || index >= GetNumberOfRenderInstances()) return nullptr;
  return m_renderInstances->GetTextureSheet(index);
}

void PivotNode::SetTextureSheetOnRenderInstance(int index, Entity* sheet) {
  if (index < 0 || index >= GetNumberOfRenderInstances()) return;
  // Shared by all calls, so the type is looked up again only when the registry's generation
  // changes. A null sheet or one of another type is ignored and the old sheet stays.
  static EntityTypeByName s_sheetType("TextureSheet");
  EntityType* sheetType = s_sheetType.Get();
  if (!sheet || !sheetType || !sheet->GetType() || !sheet->GetType()->IsOfType(sheetType)) return;
  m_renderInstances->SetTextureSheet(index, sheet);
}

bool PivotNode::LocalCastRayClosestHit(const Vector& from, const Vector& to, RayHit& hit) {
  const Vector segment = to - from;
  RayCast query(RayCast::kModeClosest, Vector4(from, 1.0f), Vector4(segment.GetNormalized(), 0.0f),
                segment.Length(), 0, 0);
  SubmitRenderInstances(query, false);
  // Without a hit the caller's hit is left unchanged.
  if (query.hits.Count() == 0) return false;
  hit = query.GetLastHit();
  return true;
}

EntityType* FindEntityTypeByName(const char* name) {
  DataTypeRegistry* registry = DataTypeRegistry::GetCurrent();
  DataType* type = registry ? registry->FindDataTypeByName(name) : nullptr;
  // Only class types are of the entity kind.
  return type && type->GetKind() == DATATYPE_ENTITY ? static_cast<EntityType*>(type) : nullptr;
}

// Derived types count as well. A null entity or an unknown name gives false.
bool IsEntityOfTypeNamed(Entity* entity, const char* name) {
  EntityType* type = FindEntityTypeByName(name);
  return entity && type && entity->GetType() && entity->GetType()->IsOfType(type);
}

// Starting one generation behind makes the first Get do the lookup; the constructor only hashes
// the name.
EntityTypeByName::EntityTypeByName(const char* name)
    : m_typeId(Crc32NoCase(name)), m_generation(DataTypeRegistry::GetGeneration() - 1), m_type(nullptr) {}

EntityType* EntityTypeByName::Get() {
  const uint32_t generation = DataTypeRegistry::GetGeneration();
  // A failed lookup is cached too, so a missing type is not searched for again until the
  // generation changes.
  if (generation != m_generation) {
    DataType* type = FindDataTypeById(m_typeId);
    m_type = type && type->GetKind() == DATATYPE_ENTITY ? static_cast<EntityType*>(type) : nullptr;
    m_generation = generation;
  }
  return m_type;
}

// Gives null for null, for other types, and for every entity while the pivot node type is not
// registered.
PivotNode* CastToPivotNode(Entity* entity) {
  if (!entity || !PivotNode::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(PivotNode::s_type) ? static_cast<PivotNode*>(entity) : nullptr;
}
