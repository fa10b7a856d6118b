/*
 * Keeps an obstacles layer informed of the navigation meshes that come and go with streamed
 * sectors. Init counts the "Database" children to size the context list, then the base Init passes
 * each child to ReadParam, which registers the two static listeners on the named context. From
 * then on a context's sector events reach OnMeshLoaded and OnMeshUnloaded, which look up the
 * slot's mesh and hand it to the layer given through SetLayer; without a layer the event is
 * dropped. The destructor removes the same listeners again.
 */
#include "kernel/ai/wayfind/navmesh/aimeshaccessor.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/slotpool.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/navmesh/aimesh.h"
#include "kernel/ai/wayfind/navmesh/obstacleslayer.h"

namespace Nav {

static CHierarchicalGraphManager* AccessorGraphManager() {
  CWorld* world = GetCurrentWorld();
  return world ? static_cast<CHierarchicalGraphManager*>(world->GetService(&g_CHierarchicalGraphManagerRecord))
               : nullptr;
}

// The mesh of a concrete slot of the context when it has a grid; null for
// any other slot.
static CAiMesh* GriddedMeshOfSlot(CHierarchicalGraphManagerContext* context, const CBaseSlot* slot) {
  // The index found by comparing slot pointers also selects the mesh in the context, so pool and
  // meshes must be numbered alike. A null context or pool skips the loop and gives null.
  CConcretePool* pool = context ? context->GetConcretePool() : nullptr;
  for (uint32_t i = 0; pool && i < pool->GetSlotCount(); ++i) {
    if (pool->GetSlot(i) != slot) continue;
    CAiMesh* mesh = context->GetMesh(i);
    if (!mesh) return nullptr;
    const bool hasGrid = mesh->GetCellCountX() != CAiMesh::kNoGrid || mesh->GetCellCountZ() != CAiMesh::kNoGrid;
    return hasGrid ? mesh : nullptr;
  }
  return nullptr;
}

bool CAiMeshAccessor::Init(CData* node) {
  for (uint32_t i = 0; node && i < node->GetChildCount(); ++i)
    if (!ReadParam(node->GetChild(i))) return false;
  return true;
}

CAiMeshAccessor_Hierarchic::~CAiMeshAccessor_Hierarchic() {
  if (!m_contexts) return;
  // The list holds plain pointers to contexts this class does not own. Without a graph manager
  // they are not dereferenced, and only the list itself is freed.
  if (AccessorGraphManager()) {
    for (auto it = m_contexts->Begin(); !it.IsEnd(); ++it) {
      (*it)->RemoveSectorAddedListener(OnMeshLoaded, this);
      (*it)->RemoveSectorRemovedListener(OnMeshUnloaded, this);
    }
  }
  delete m_contexts;
}

CAiMeshAccessor* CAiMeshAccessor_Hierarchic::Create() { return new CAiMeshAccessor_Hierarchic(); }

const CAiMeshAccessorClass* CAiMeshAccessor_Hierarchic::GetClass() const {
  return &g_CAiMeshAccessor_HierarchicRecord;
}

bool CAiMeshAccessor_Hierarchic::Init(CData* node) {
  uint32_t databases = 0;
  for (uint32_t i = 0; node && i < node->GetChildCount(); ++i)
    if (KeysEqual(node->GetChild(i)->GetKey(), "Database")) ++databases;
  // The list must exist before the base Init runs, because ReadParam inserts into it and refuses a
  // "Database" key that finds no cell.
  if (databases > 0 && !m_contexts) m_contexts = new CVarList<CHierarchicalGraphManagerContext*>(databases);
  return CAiMeshAccessor::Init(node);
}

bool CAiMeshAccessor_Hierarchic::ReadParam(CData* child) {
  const char* key = child ? child->GetKey() : nullptr;
  // The base Init does not filter out "Class", so it has to be accepted here or a node that names
  // its class would fail.
  if (key && (IsIgnoredKey(key) || KeysEqual(key, "Class"))) return true;
  if (!key || !KeysEqual(key, "Database")) return false;
  const char* database = child->GetValue();
  if (!database) return true;
  CHierarchicalGraphManager* manager = AccessorGraphManager();
  CHierarchicalGraphManagerContext* context = manager ? manager->GetContext(database) : nullptr;
  if (!context) return false;
  // Without a list cell the listeners would never be removed.
  if (!m_contexts || m_contexts->Insert(context).IsEnd()) return false;
  context->AddSectorAddedListener(OnMeshLoaded, this);
  context->AddSectorRemovedListener(OnMeshUnloaded, this);
  return true;
}

void CAiMeshAccessor_Hierarchic::OnMeshLoaded(CHierarchicalGraphManagerContext* context, CBaseSlot* slot,
                                              void* accessor) {
  CObstaclesLayer* layer = accessor ? static_cast<CAiMeshAccessor_Hierarchic*>(accessor)->GetLayer() : nullptr;
  CAiMesh* mesh = GriddedMeshOfSlot(context, slot);
  if (layer && mesh) layer->AddMesh(mesh);
}

void CAiMeshAccessor_Hierarchic::OnMeshUnloaded(CHierarchicalGraphManagerContext* context, CBaseSlot* slot,
                                                void* accessor) {
  CObstaclesLayer* layer = accessor ? static_cast<CAiMeshAccessor_Hierarchic*>(accessor)->GetLayer() : nullptr;
  // The mesh is found through its slot once more, so this event must arrive while the context
  // still returns the mesh for that slot; otherwise the layer would keep it.
  CAiMesh* mesh = GriddedMeshOfSlot(context, slot);
  if (layer && mesh) layer->RemoveMesh(mesh);
}

}  // namespace Nav
