#pragma once
// Nav::CAiMeshLayerManager: the world service ("CAiMeshLayerManager") that
// creates and owns the mesh layers. Each "Layer" child of its node names
// one layer: its "Name" attribute is the instance name, its "Class" sub-node
// the registered layer class, and the class reads the node's other keys.
// Modifiers and wrappers find layers by name and keep plain pointers.
#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/entities/service.h"

namespace Nav {

class CAiMeshLayer;

class CAiMeshLayerManager : public CWorldService {
public:
  CAiMeshLayerManager() : m_layers(nullptr) {}
  // Deletes every layer, then the list.
  ~CAiMeshLayerManager() override;
  static CWorldService* Create();

  // The list gets one cell per "Layer" child (none without one); then
  // every child but "Class" through ReadParam, false at the first refusal.
  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  // Every layer's Update, in list order.
  void Update() override;
  const CWorldServiceClass* GetClass() const override;

  // The first layer of that name, case-insensitive; null when none.
  CAiMeshLayer* FindLayer(const char* name) const;
  CVarList<CAiMeshLayer*>* GetLayers() const { return m_layers; }

private:
  CAiMeshLayerManager(const CAiMeshLayerManager&) = delete;
  CAiMeshLayerManager& operator=(const CAiMeshLayerManager&) = delete;

  CVarList<CAiMeshLayer*>* m_layers;
};

}  // namespace Nav
