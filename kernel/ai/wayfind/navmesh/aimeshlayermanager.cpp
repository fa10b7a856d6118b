/*
 * Builds the mesh layers from the service's node, owns them, updates them and finds them by name.
 * Init sizes the list from the number of "Layer" children, then the base Init leads to ReadParam,
 * which creates each layer through its registered class and lets it read the same child node. A
 * null list means no layers, and the other methods accept that.
 */
#include "kernel/ai/wayfind/navmesh/aimeshlayermanager.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/navmesh/aimeshlayer.h"

namespace Nav {

CAiMeshLayerManager::~CAiMeshLayerManager() {
  if (!m_layers) return;
  // The list stores plain pointers, so the layers are deleted before the list that leads to them
  // is gone.
  for (auto it = m_layers->Begin(); !it.IsEnd(); ++it) delete *it;
  delete m_layers;
}

CWorldService* CAiMeshLayerManager::Create() { return new CAiMeshLayerManager(); }

const CWorldServiceClass* CAiMeshLayerManager::GetClass() const { return &g_CAiMeshLayerManagerRecord; }

bool CAiMeshLayerManager::Init(CData* node) {
  uint32_t layerCount = 0;
  for (uint32_t i = 0; node && i < node->GetChildCount(); ++i)
    if (KeysEqual(node->GetChild(i)->GetKey(), "Layer")) ++layerCount;
  // Needed before the base Init, since ReadParam inserts into this list and deletes a layer that
  // finds no cell.
  if (layerCount > 0 && !m_layers) m_layers = new CVarList<CAiMeshLayer*>(layerCount);
  return CWorldService::Init(node);
}

bool CAiMeshLayerManager::ReadParam(CData* child) {
  const char* key = child ? child->GetKey() : nullptr;
  if (key && IsIgnoredKey(key)) return true;
  if (!key || !KeysEqual(key, "Layer")) return false;
  // The reader gives a node without a name an empty one.
  const char* name = child->GetName();
  if (!name || !*name) return false;
  const char* className = child->GetChildValue("Class");
  const CAiMeshLayerClass* record = className ? FindLayerClass(className) : nullptr;
  if (!record || !record->GetFactory()) return false;
  CAiMeshLayer* layer = record->GetFactory()(name);
  if (!layer) return false;
  // The layer is not in the list yet, so the destructor would not reach it and it has to be
  // deleted here.
  if (!layer->Init(child)) {
    delete layer;
    return false;
  }
  // A full list (or none) does not take the layer.
  if (!m_layers || m_layers->Insert(layer).IsEnd()) delete layer;
  return true;
}

void CAiMeshLayerManager::Update() {
  if (!m_layers) return;
  for (auto it = m_layers->Begin(); !it.IsEnd(); ++it) (*it)->Update();
}

CAiMeshLayer* CAiMeshLayerManager::FindLayer(const char* name) const {
  if (!m_layers || !name) return nullptr;
  for (auto it = m_layers->Begin(); !it.IsEnd(); ++it)
    if (KeysEqual((*it)->GetName(), name)) return *it;
  return nullptr;
}

}  // namespace Nav
