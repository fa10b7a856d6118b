#pragma once
// The ordinary model node: one SubPivot child per pivot of its first model
// resource, model-space bounds from the meshes of pivot 0 and the
// sub-pivots, an occluder in the current scene's occluder tree when the
// resource has occluder geometry, and the render instances the renderer
// draws. Every structural change ends in UpdateWorldTransform, which
// rebuilds sub-pivots, bounds, render instances and occluder in one pass.
#include <cstdint>

#include "kernel/scenegraph/basemodel.h"

class SubPivot;
struct SceneOccluder;

class Model : public BaseModel {
public:
  static EntityType* s_type;
  static constexpr int kRenderSetCategory = 13;
  static constexpr int kOccluderCategory = 76;

  explicit Model(EntityType* type);
  ~Model() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Model)); }
  // The editor shows no property of a model beyond the entity's own.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  void SetVisibleFlag(bool visible) override;
  void OnActivationChanged() override;
  void UpdateWorldBounds() override;
  bool IsCullable() const override;
  bool HasPivotMeshData() const override;
  void OnTransformChanged(uint32_t flags) override;
  void RebuildRenderInstances() override;
  void UpdateModelBounds() override;
  // With several actors, every dynamic actor's simulated pose moves the
  // sub-pivot of its pivot.
  void SyncTransformFromPhysics() override;
  // One transform per sub-pivot, in sub-pivot order, so that an actor's
  // pivot index selects its pivot's transform.
  void CollectActorTransforms(vec<const PivotTransform*>& list) override;

  // Entry 0 is the model itself, entry i the SubPivot of pivot i (null
  // once that node was destroyed).
  int GetSubPivotCount() const { return m_subPivots.Count(); }
  PivotNode* GetSubPivot(int index) const;
  ListStorage* GetSubPivotsAsProperty() { return &m_subPivots; }
  const AABB& GetMeshBounds() const { return m_meshBounds; }
  const SceneOccluder* GetOccluder() const { return m_occluder; }
  // A destroyed sub-pivot leaves the list and the render instances that
  // followed it go.
  void DropSubPivot(SubPivot* subPivot);
  // Pivot 0 sets the mesh bounds, another pivot its sub-pivot's box; then
  // the model bounds follow.
  void SetPivotBounds(int pivot, const AABB& box);

private:
  void BuildSubPivots();
  void UsePivotBookOf(ModelRes* res);
  void InstantiateActors();
  bool AppendSubPivot(PivotNode* node);
  void RemoveOccluder();
  void AddOccluder();
  void RefreshOccluder();
  void DetachSubPivots();

  AABB m_meshBounds;
  // Cells holding PivotNode pointers, so the list is the script's
  // "subPivots" value as it stands.
  ListStorage m_subPivots;
  SceneOccluder* m_occluder;
  // The resource whose template filled the body; while it stays, the body
  // keeps its actors and what the game set on them.
  ModelRes* m_bodyResource;
};

Model* CastToModel(Entity* entity);
EntityType* RegisterModelType();
void UnregisterModelType();
