#pragma once
// One pivot of a model resource inside a model node: its box comes from the
// pivot's level-0 meshes, and its visibility, activation and transform
// changes go to the owning model, which rebuilds or moves its render
// instances. The first parent it gets is kept for good. Never in the
// scene's spatial trees.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"

class BaseModel;

class SubPivot : public PivotNode {
public:
  static EntityType* s_type;

  explicit SubPivot(EntityType* type);
  // Tells the owning model, which drops it from its sub-pivot list.
  ~SubPivot() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SubPivot)); }
  bool IsStandalone() const override { return false; }
  void SetVisibleFlag(bool visible) override;
  // Refused with a warning once the node has a parent.
  void SetParent(Entity* parent) override;
  void OnActivationChanged() override;
  void UpdateWorldBounds() override;
  // False only for a sky-box pivot.
  bool IsCullable() const override;
  void OnTransformChanged(uint32_t flags) override;

  BaseModel* GetOwner() const { return m_owner; }
  // Not owned; a model takes its box from the pivot's meshes at once.
  void SetOwner(BaseModel* model);
  // Forgets the owner without telling it (the owner is going away).
  void DetachOwner() { m_owner = nullptr; }
  int32_t GetPivotID() const { return m_pivotID; }
  void SetPivotID(int32_t id) { m_pivotID = id; }
  // The union of the pivot's level-0 mesh boxes becomes the model-space
  // box; nothing until the owner's first resource is loaded and has meshes
  // at that pivot.
  void UpdateBoundsFromPivot();

private:
  int32_t m_pivotID;
  BaseModel* m_owner;
};

SubPivot* CastToSubPivot(Entity* entity);
EntityType* RegisterSubPivotType();
void UnregisterSubPivotType();
