#pragma once
// Mesh accessors and obstacles accessors: how an obstacles layer learns
// which meshes exist and which obstacles to project on them.
//
// A Nav::CAiMeshAccessor is created by class name from the layer's
// "AiMeshAccessor" nodes and tells its layer when a mesh arrives or leaves
// (AddMesh / RemoveMesh). The one class, "CAiMeshAccessor_Hierarchic",
// follows the sectors the hierarchical graph manager streams in and out for
// the database contexts its "Database" keys name.
//
// A Nav::CObstaclesAccessor, created from an "ObstaclesAccessor" node with
// its layer, creates, changes and marks the layer's obstacle records in its
// Update, which runs at the start of every layer update. No obstacles
// accessor class is registered by the middleware.
#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/classfamilies.h"

namespace Nav {

class CBaseSlot;
class CData;
class CHierarchicalGraphManagerContext;
class CObstaclesLayer;

class CAiMeshAccessor : public CObject {
public:
  CAiMeshAccessor() : m_layer(nullptr) {}

  virtual const CAiMeshAccessorClass* GetClass() const = 0;
  // ReadParam for every child, "Class" included; false at the first
  // refusal.
  virtual bool Init(CData* node);
  virtual bool ReadParam(CData* child) = 0;

  // The layer sets itself right after creating the accessor.
  void SetLayer(CObstaclesLayer* layer) { m_layer = layer; }
  CObstaclesLayer* GetLayer() const { return m_layer; }

protected:
  CObstaclesLayer* m_layer;
};

class CAiMeshAccessor_Hierarchic : public CAiMeshAccessor {
public:
  CAiMeshAccessor_Hierarchic() : m_contexts(nullptr) {}
  // Leaves every context's listeners while the world still has its graph
  // manager, then deletes the list.
  ~CAiMeshAccessor_Hierarchic() override;
  static CAiMeshAccessor* Create();

  const CAiMeshAccessorClass* GetClass() const override;
  // The list gets one cell per "Database" child; then the base Init.
  bool Init(CData* node) override;
  // "Database" with a database name: listens to that context. Without a
  // value the key is ignored; a name the graph manager does not know, or a
  // world without a graph manager, is refused.
  bool ReadParam(CData* child) override;

  // The sector listeners (user: the accessor): a concrete slot's mesh that
  // has a grid goes to the layer's AddMesh / RemoveMesh.
  static void OnMeshLoaded(CHierarchicalGraphManagerContext* context, CBaseSlot* slot, void* accessor);
  static void OnMeshUnloaded(CHierarchicalGraphManagerContext* context, CBaseSlot* slot, void* accessor);

  CVarList<CHierarchicalGraphManagerContext*>* GetContexts() const { return m_contexts; }

private:
  CAiMeshAccessor_Hierarchic(const CAiMeshAccessor_Hierarchic&) = delete;
  CAiMeshAccessor_Hierarchic& operator=(const CAiMeshAccessor_Hierarchic&) = delete;

  CVarList<CHierarchicalGraphManagerContext*>* m_contexts;
};

class CObstaclesAccessor : public CObject {
public:
  explicit CObstaclesAccessor(CObstaclesLayer* layer) : m_layer(layer) {}

  // Receives the "ObstaclesAccessor" node.
  virtual bool Init(CData* node) = 0;
  virtual const CObstaclesAccessorClass* GetClass() const = 0;
  virtual void Reserved() {}
  // At the start of every layer update: creates, changes and marks the
  // layer's obstacle records.
  virtual void Update() = 0;

  CObstaclesLayer* GetLayer() const { return m_layer; }

protected:
  CObstaclesLayer* m_layer;
};

}  // namespace Nav
