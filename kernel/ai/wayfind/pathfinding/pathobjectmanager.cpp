/*
 * Keeps the path objects of one world in a packed array and introduces them and the graphs to each
 * other, whichever arrives first. World hooks feed entities to AddPathObject and RemovePathObject,
 * while OnGraphAdded and OnGraphRemoved pass graph changes on to the objects already kept. Init
 * must have created the array before an object can be added. A separate list, which grows on
 * demand, holds the callbacks registered for path finders.
 */
#include "kernel/ai/wayfind/pathfinding/pathobjectmanager.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"

namespace Nav {

// A null entity or one without a class record answers false. The methods below rely on this test
// before they cast an entity to CPathObject.
bool IsPathObject(const CEntity* entity) {
  const CEntityClass* record = entity ? entity->GetClass() : nullptr;
  return record && record->IsA(&g_CPathObjectRecord);
}

CPathObjectManager::CPathObjectManager()
    : m_objects(nullptr),
      m_count(0),
      m_graphManager(nullptr),
      m_maxPathObjects(20),
      m_callbackSize(0),
      m_callbacks(nullptr),
      m_hookWorld(GetCurrentWorld()) {
  // The hooks are live before Init has run; until then m_objects is null and AddPathObject turns
  // entities away. The world is remembered so that the destructor unhooks from this one, even if
  // another world is current by then.
  if (!m_hookWorld) return;
  Wayfind::AddEntityAddedCallback(m_hookWorld, OnEntityAdded, this);
  Wayfind::AddEntityRemovedCallback(m_hookWorld, OnEntityRemoved, this);
}

CPathObjectManager::~CPathObjectManager() {
  if (m_hookWorld) {
    Wayfind::RemoveEntityAddedCallback(m_hookWorld, OnEntityAdded, this);
    Wayfind::RemoveEntityRemovedCallback(m_hookWorld, OnEntityRemoved, this);
  }
  // Only the array is released; the entities in it are not owned here.
  Free(m_objects);
  delete m_callbacks;
}

CWorldService* CPathObjectManager::Create() { return new CPathObjectManager(); }

const CWorldServiceClass* CPathObjectManager::GetClass() const { return &g_CPathObjectManagerRecord; }

void CPathObjectManager::OnEntityAdded(CEntity* entity, void* manager) {
  if (IsPathObject(entity)) static_cast<CPathObjectManager*>(manager)->AddPathObject(entity);
}

void CPathObjectManager::OnEntityRemoved(CEntity* entity, void* manager) {
  if (IsPathObject(entity)) static_cast<CPathObjectManager*>(manager)->RemovePathObject(entity);
}

bool CPathObjectManager::ReadParam(CData* child) {
  const char* key = child ? child->GetKey() : nullptr;
  if (!key) return false;
  const bool objects = KeysEqual(key, "MaxNbPathObjects");
  if (objects || KeysEqual(key, "CallbackSize")) {
    if (!child->GetValue()) return false;
    const int32_t value = ParseInteger(child->GetValue());
    // The value is stored unsigned, so a negative one would turn into a huge size. Zero is
    // accepted: with no array, AddPathObject then refuses each object.
    if (value < 0) return false;
    (objects ? m_maxPathObjects : m_callbackSize) = static_cast<uint32_t>(value);
    return true;
  }
  return IsIgnoredKey(key);
}

bool CPathObjectManager::Init(CData* node) {
  CWorld* world = GetCurrentWorld();
  // A second call would overwrite the pointers and leak both containers.
  if (m_objects || m_callbacks) return false;
  // The defaults are set before the base Init and the sizes used only after it, so a value
  // ReadParam stores in between takes effect.
  m_maxPathObjects = 20;
  m_callbackSize = world ? world->GetMaxEntity() : 0;
  m_graphManager = CGraphManager::GetWorldGraphManager();
  if (!CWorldService::Init(node)) return false;
  // Keeps the 32-bit byte count from wrapping: with 8-byte pointers the limit is 536870911
  // objects.
  if (m_maxPathObjects > 0xFFFFFFFFu / sizeof(CEntity*)) return false;
  if (m_maxPathObjects) {
    m_objects = static_cast<CEntity**>(Allocate(m_maxPathObjects * static_cast<uint32_t>(sizeof(CEntity*))));
    if (!m_objects) return false;
    for (uint32_t i = 0; i < m_maxPathObjects; ++i) m_objects[i] = nullptr;
  }
  m_callbacks = new CVarList<PathObjectCallBack>(m_callbackSize);
  return m_callbacks && (m_callbackSize == 0 || m_callbacks->HasCells());
}

// m_graphManager must not be null here; AddPathObject checks it before calling.
void CPathObjectManager::AnnounceGraphs(CPathObject* object) {
  for (uint32_t g = 0; g < m_graphManager->GetGraphCount(); ++g) {
    const CGraphManager::CGraphMap* map = m_graphManager->GetGraphMap(g);
    if (map && map->updateWithPathObjects && map->graph) object->AttachGraph(map->graph);
  }
}

bool CPathObjectManager::AddPathObject(CEntity* entity) {
  if (!IsPathObject(entity) || !m_objects || m_count >= m_maxPathObjects) return false;
  // The entity is stored before the graph manager is looked up, so a failed lookup leaves it
  // waiting for a later add to announce the graphs. If three objects wait and a fourth add finds
  // the manager, all four are told.
  m_objects[m_count++] = entity;
  if (!m_graphManager) {
    m_graphManager = CGraphManager::GetWorldGraphManager();
    if (!m_graphManager) return false;
    // Graphs added before the manager was known reach every object now.
    for (uint32_t i = 0; i < m_count; ++i) AnnounceGraphs(static_cast<CPathObject*>(m_objects[i]));
    return true;
  }
  AnnounceGraphs(static_cast<CPathObject*>(entity));
  return true;
}

bool CPathObjectManager::RemovePathObject(CEntity* entity) {
  if (!IsPathObject(entity)) return false;
  static_cast<CPathObject*>(entity)->LeaveManager();
  for (uint32_t i = 0; i < m_count; ++i) {
    if (m_objects[i] != entity) continue;
    // Closes the gap and keeps the order: removing B from A, B, C, D leaves A, C, D and a null,
    // with m_count at 3.
    for (uint32_t j = i + 1; j < m_count; ++j) m_objects[j - 1] = m_objects[j];
    m_objects[--m_count] = nullptr;
    return true;
  }
  return false;
}

// Reaches only the objects kept now; one added later gets its graphs through AnnounceGraphs.
bool CPathObjectManager::OnGraphAdded(CSpatialGraph* graph) {
  for (uint32_t i = 0; i < m_count; ++i) static_cast<CPathObject*>(m_objects[i])->AttachGraph(graph);
  return true;
}

bool CPathObjectManager::OnGraphRemoved(CSpatialGraph* graph) {
  for (uint32_t i = 0; i < m_count; ++i) static_cast<CPathObject*>(m_objects[i])->DetachGraph(graph);
  return true;
}

int32_t CPathObjectManager::RegisterCallback(void (*function)(int32_t, CPathFinder*), CPathFinder* pathFinder,
                                             CEntity* entity) {
  if (!m_callbacks) return -1;
  if (m_callbacks->IsFull()) {
    const uint32_t capacity = m_callbacks->GetCapacity();
    CWorld* world = GetCurrentWorld();
    // A full list of 8 entries grows to 16; one of capacity 0 starts at the world's entity limit.
    // The bound keeps the capacity within a signed 32-bit integer, the type of the returned
    // position.
    const uint64_t grown = capacity ? 2ull * capacity : (world ? world->GetMaxEntity() : 0);
    if (grown == 0 || grown > 0x7FFFFFFFull) return -1;
    CVarList<PathObjectCallBack>* list = new CVarList<PathObjectCallBack>(static_cast<uint32_t>(grown));
    // The old list is still untouched here, so a failed growth loses no registration.
    if (!list || !list->HasCells()) {
      delete list;
      return -1;
    }
    for (CVarList<PathObjectCallBack>::CIterator it = m_callbacks->Begin(); !it.IsEnd(); ++it) list->Insert(*it);
    // Pointers into the old list, including one obtained from GetCallbacks, end here.
    delete m_callbacks;
    m_callbacks = list;
  }
  const PathObjectCallBack entry = {function, pathFinder, entity};
  return m_callbacks->IndexOf(m_callbacks->Insert(entry));
}

void CPathObjectManager::UnregisterCallback(void (*function)(int32_t, CPathFinder*), CPathFinder* pathFinder,
                                            CEntity* entity) {
  if (!m_callbacks) return;
  for (CVarList<PathObjectCallBack>::CIterator it = m_callbacks->Begin(); !it.IsEnd(); ++it) {
    const PathObjectCallBack& entry = *it;
    // All three values must match, and one call removes one entry, so a callback registered twice
    // has to be unregistered twice. Returning at once avoids stepping an iterator whose cell was
    // just removed.
    if (entry.function == function && entry.pathFinder == pathFinder && entry.entity == entity) {
      m_callbacks->Remove(it.GetCell());
      return;
    }
  }
}

}  // namespace Nav
