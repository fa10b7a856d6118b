#pragma once
// A node with a place in the world: local position and orientation relative
// to a transform parent, the world matrix built from them (row vectors,
// p' = p x M), model- and world-space boxes and an entry in the current
// scene's pivot tree.
//
// The transform hierarchy is separate from the logical tree: a pivot node's
// transform parent is the nearest pivot node among its logical ancestors, so
// plain nodes (folders) are skipped. Transform children form their own list,
// newest first.
//
// OnTransformChanged flag bits: 2 do not pass on to transform children; 4
// the transform parent changed; 8 leave the spatial tree alone; 16 the
// position was set; 32 the orientation was set; 0x40 passed on from the
// transform parent; 0x80 store without notifying (setters only). Bit 0 is
// dropped when passing on.
#include <cstdint>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/geometry.h"
#include "libs/toolbox/matrix44.h"

class PivotNode;

enum {
  TRANSFORM_NO_CHILDREN = 2,
  TRANSFORM_PARENT_CHANGED = 4,
  TRANSFORM_KEEP_SPATIAL_TREE = 8,
  TRANSFORM_POSITION = 16,
  TRANSFORM_ORIENTATION = 32,
  TRANSFORM_FROM_PARENT = 0x40,
  TRANSFORM_NO_NOTIFY = 0x80
};

enum { ALWAYS_MOVE_WITH_PARENT = 0, NEVER_MOVE_WITH_PARENT = 1 };
enum { SPATIAL_AUTO = 0, SPATIAL_FORCE_IN = 1, SPATIAL_FORCE_OUT = 2 };

// The largest view distance the tree stores (its entries keep a half float).
const float kMaxClampedViewDistance = 57312.0f;

struct PivotTransform {
  Matrix44 world;
  PivotTransform* parent = nullptr;  // null also under the scene root
  PivotNode* owner = nullptr;
  Vector4 localPosition = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
  Quat localOrientation;

  void SetLocalPosition(const Vector& position, uint32_t flags);
  void SetLocalOrient(const Quat& orientation, uint32_t flags);
  void SetLocalPosAndOrient(const Vector& position, const Quat& orientation, uint32_t flags);
  void SetWorldPosition(const Vector& position);
  void SetWorldOrient(const Quat& orientation);
  void SetWorldPosAndOrient(const Vector& position, const Quat& orientation, uint32_t flags);
  void UpdateWorldMatrix();
  // Parent-space values of a world position and orientation.
  Vector ToParentSpace(const Vector& position) const;
  Quat ToParentSpace(const Quat& orientation) const;
  Vector GetWorldPosition() const { return world.GetTranslation(); }
  Quat GetWorldOrientation() const { return world.GetRotationQuat(); }
};

class PivotNode : public Node {
public:
  enum { PIVOTFLAG_HAS_BOUNDS = 1u << 4, PIVOTFLAG_ALWAYS_NOTIFY = 1u << 5 };

  explicit PivotNode(EntityType* type);
  ~PivotNode() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(PivotNode)); }
  void SetParent(Entity* parent) override;
  // A pivot that already follows this node's transform is refused (warning
  // "PivotNodeTransformCycle"); the node keeps its transform parent.
  void SetPivotParent(PivotNode* pivot) override;
  void UpdateWorldBounds() override;

  // --- Operations pivot classes add.
  virtual bool IsCullable() const { return true; }
  // 20 times the model box diagonal with render instances, else 0.
  virtual float GetMaxViewDistance() const;
  virtual bool CastsShadow() const { return false; }
  virtual bool HasPivotMeshData() const { return false; }
  virtual void SetParentLink(int value) { m_parentLink = value > 1 ? 0 : value; }
  virtual void OnTransformChanged(uint32_t flags);
  template <class Query>
  void SubmitRenderInstances(Query& query, bool force) {
    if (m_renderInstances) m_renderInstances->Submit(query, force);
  }

  // --- Render instances (null: none). The node owns the set it is given.
  RenderInstanceSet* GetRenderInstances() const { return m_renderInstances; }
  void SetRenderInstances(RenderInstanceSet* set);
  int GetNumberOfRenderInstances() const { return m_renderInstances ? m_renderInstances->GetCount() : 0; }
  // Indices outside the set give null and set nothing; only texture sheets
  // are set.
  Entity* GetTextureSheetFromRenderInstance(int index) const;
  void SetTextureSheetOnRenderInstance(int index, Entity* sheet);
  // A closest-hit ray from "from" to "to" against this node's render
  // instances only; false without a hit.
  bool LocalCastRayClosestHit(const Vector& from, const Vector& to, RayHit& hit);
  float GetClampedMaxViewDistance() const {
    const float d = GetMaxViewDistance();
    return d < kMaxClampedViewDistance ? d : kMaxClampedViewDistance;
  }

  // --- Transform.
  PivotTransform& GetTransform() { return m_transform; }
  const PivotTransform& GetTransform() const { return m_transform; }
  const Matrix44& GetWorldMatrix() const { return m_transform.world; }
  Vector GetLocalPos() const { return m_transform.localPosition.GetVector(); }
  Quat GetLocalOrient() const { return m_transform.localOrientation; }
  Vector GetWorldPos() const { return m_transform.GetWorldPosition(); }
  Quat GetWorldOrient() const { return m_transform.GetWorldOrientation(); }
  int GetParentLink() const { return m_parentLink; }
  bool GetAlwaysNotifyTransform() const { return (m_pivotFlags & PIVOTFLAG_ALWAYS_NOTIFY) != 0; }
  void SetAlwaysNotifyTransform(bool on);

  // --- Transform hierarchy.
  PivotNode* GetTransformParent() const { return m_transformParent; }
  PivotNode* GetFirstTransformChild() const { return m_firstTransformChild; }
  PivotNode* GetNextTransformSibling() const { return m_nextTransformSibling; }
  void LinkToTransformParent(PivotNode* parent);
  void UnlinkFromTransformParent();
  void AttachToTransformParent(PivotNode* parent);
  // Refused (warning "PivotNodeTransformCycle") when parent is this node or
  // one of its transform descendants.
  void SetTransformParent(PivotNode* parent);
  // True when pivot is this node or follows its transform: walks the
  // transform-parent chain up from pivot.
  bool IsTransformAncestorOf(const PivotNode* pivot) const;

  // --- Bounds and spatial tree.
  const AABB& GetModelBounds() const { return m_modelBounds; }
  const AABB& GetWorldBounds() const { return m_worldBounds; }
  bool HasBounds() const {
    return (m_pivotFlags & PIVOTFLAG_HAS_BOUNDS) || m_spatialTreeStrategy == SPATIAL_FORCE_IN;
  }
  bool InSpatialTree() const;
  void SetModelSpaceAABB(const AABB& box);
  void SetWorldSpaceAABB(const AABB& box);
  void RecomputeWorldBounds();
  int GetSpatialTreeStrategy() const { return m_spatialTreeStrategy; }
  void SetSpatialTreeStrategy(int strategy);
  void UpdateSpatialTreeEntry();
  int16_t GetSpatialTreeIndex() const { return m_spatialTreeIndex; }
  void SetSpatialTreeIndex(int16_t index) { m_spatialTreeIndex = index; }
  void UpdateWorldTransform();
  void UpdateWorldTransformTree();

  // --- Messages (flags 32 unless stated).
  void Move(const Vector& v);
  void MoveLocal(const Vector& v);
  void SetRotationAxis(int axis, float angle);
  void Rotate(const Quat& q);
  void RotateAxis(int axis, float angle);
  void RotateLocal(const Quat& q);
  void RotateLocalAxis(int axis, float angle);
  Vector ConvertToWorldSpace(const Vector& v) const { return m_transform.world.TransformPoint(v); }
  Vector ConvertFromWorldSpace(const Vector& v) const;
  Vector ConvertDirectionToWorldSpace(const Vector& v) const { return m_transform.world.TransformDirection(v); }
  Vector ConvertDirectionFromWorldSpace(const Vector& v) const;
  // Nothing unless child is this node's transform descendant (other than
  // itself).
  void AlignToChildNode(Entity* child);

  // --- Stored options.
  int32_t m_userType = 0;
  uint8_t m_locked = 0;
  uint8_t m_includeInAO = 1;
  uint8_t m_includeInReflections = 0;
  uint8_t m_castShadow = 1;

  static EntityType* s_type;

private:
  // IsTransformAncestorOf(parent) plus the warning naming both.
  bool RefusesTransformCycle(const PivotNode* parent) const;

  PivotTransform m_transform;
  RenderInstanceSet* m_renderInstances;
  int32_t m_parentLink;
  int16_t m_spatialTreeIndex;
  AABB m_modelBounds;
  AABB m_worldBounds;
  PivotNode* m_transformParent;
  PivotNode* m_nextTransformSibling;
  PivotNode* m_firstTransformChild;
  int32_t m_spatialTreeStrategy;
  uint32_t m_pivotFlags;
};

// The axis quaternion of angle a about axis 0 (X), 1 (Y) or 2 (Z): the axis
// component is -sin(a/2), w is cos(a/2).
Quat AxisQuaternion(int axis, float angle);

PivotNode* CastToPivotNode(Entity* entity);

// The entity type registered under name when it is a class type, else null
// (classes of later subsystems, such as "GFXEffect" or "TextureSheet").
EntityType* FindEntityTypeByName(const char* name);
// True when entity is of that type or derives from it (false for null).
bool IsEntityOfTypeNamed(Entity* entity, const char* name);

// FindEntityTypeByName for a name asked on run paths (every frame, every
// sheet set): the name is hashed once, and the type is looked up again only
// after the registries changed.
class EntityTypeByName {
public:
  explicit EntityTypeByName(const char* name);
  EntityType* Get();

private:
  uint32_t m_typeId;
  uint32_t m_generation;
  EntityType* m_type;
};

EntityType* RegisterPivotNodeType();
void UnregisterPivotNodeType();
