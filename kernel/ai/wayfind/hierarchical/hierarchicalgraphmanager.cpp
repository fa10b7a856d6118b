/*
 * Keeps the navigation databases and the pools of reusable traversals that are configured for a
 * world. ReadParam turns each database element into a context and each traversal element into a
 * named pool of ready instances. Update then advances every context, by a load step or by its main
 * update. Callers look up a pool with FindTraversalData, borrow with AcquireTraversal and give
 * back with ReleaseTraversal, which finds the pool again through the index stored in the
 * traversal. The default search context is a static buffer that belongs to no single manager
 * object.
 */
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicaltraversal.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"

namespace Nav {

namespace {

// Static state behind the static getters: the constructor allocates the buffer, a parameter may
// replace it, and the destructor frees it and restores the default size for the next manager.
uint8_t* g_defaultSearchContext = nullptr;
uint32_t g_defaultSearchContextSize = CHierarchicalGraphManager::kDefaultSearchContextSize;

// The pool owns its copy of the name, so it does not depend on the configuration data staying
// alive. Null means the allocation failed, which ReadTraversal checks.
char* CopyTraversalName(const char* name) {
  const uint32_t length = static_cast<uint32_t>(std::strlen(name));
  char* copy = static_cast<char*>(Allocate(length + 1));
  if (copy) std::memcpy(copy, name, length + 1);
  return copy;
}

// Grows a pointer array by doubling (from 4).
template <class T>
bool GrowManagerArray(T*** items, uint32_t count, uint32_t* capacity) {
  // A fifth item meets count 4 and capacity 4, so the capacity becomes 8. The old array is freed
  // only after the copy, and a failed allocation leaves array and capacity untouched.
  if (count < *capacity) return true;
  const uint32_t wanted = *capacity ? *capacity * 2 : 4;
  T** grown = static_cast<T**>(Allocate(wanted * static_cast<uint32_t>(sizeof(T*))));
  if (!grown) return false;
  if (count) std::memcpy(grown, *items, count * sizeof(T*));
  Free(*items);
  *items = grown;
  *capacity = wanted;
  return true;
}

// Null while there is no current world or the service is not there yet; Update repeats the lookup
// until it succeeds.
CWorldService* FindPathObjectManager() {
  CWorld* world = GetCurrentWorld();
  return world ? world->GetService(&g_CHierarchicalPathObjectManagerRecord) : nullptr;
}

// A database's or a traversal pool's name: the text of its element in the
// text form; the cooked form keeps an element with children as a named
// branch without text. An element with neither has none.
const char* ElementName(const CData* node) {
  if (node->GetValue()) return node->GetValue();
  const char* name = node->GetName();
  return name && *name ? name : nullptr;
}

}  // namespace

CHierarchicalGraphManager::TraversalData::TraversalData(const char* traversalName, uint32_t instanceCount)
    : name(CopyTraversalName(traversalName)), idle(instanceCount) {}

// Deletes only the idle traversals. One that is lent out is not in the list and stays with its
// borrower.
CHierarchicalGraphManager::TraversalData::~TraversalData() {
  for (auto it = idle.Begin(); it != idle.End(); ++it) delete *it;
  Free(name);
}

CWorldService* CHierarchicalGraphManager::Create() { return new CHierarchicalGraphManager(); }

CHierarchicalGraphManager::CHierarchicalGraphManager()
    : m_contexts(nullptr), m_contextCount(0), m_contextCapacity(0), m_traversals(nullptr), m_traversalCapacity(0),
      m_traversalCount(0), m_pathObjectManager(FindPathObjectManager()) {
  AllocateDefaultSearchContext(g_defaultSearchContextSize);
}

CHierarchicalGraphManager::~CHierarchicalGraphManager() {
  for (uint32_t i = 0; i < m_traversalCount; ++i) delete m_traversals[i];
  Free(m_traversals);
  for (uint32_t i = 0; i < m_contextCount; ++i) delete m_contexts[i];
  Free(m_contexts);
  Free(g_defaultSearchContext);
  g_defaultSearchContext = nullptr;
  g_defaultSearchContextSize = kDefaultSearchContextSize;
}

// The first four bytes of the buffer hold the requested size, and the rest starts as zeros. The
// allocation is at least 16 bytes so that this header fits: a size of 8 gives 16 bytes, while the
// header and the getter still report 8.
bool CHierarchicalGraphManager::AllocateDefaultSearchContext(uint32_t size) {
  Free(g_defaultSearchContext);
  g_defaultSearchContextSize = size;
  g_defaultSearchContext = static_cast<uint8_t*>(Allocate(size < 16 ? 16 : size));
  if (!g_defaultSearchContext) return false;
  std::memset(g_defaultSearchContext, 0, size < 16 ? 16 : size);
  std::memcpy(g_defaultSearchContext, &size, 4);
  return true;
}

uint8_t* CHierarchicalGraphManager::GetDefaultSearchContext() { return g_defaultSearchContext; }
uint32_t CHierarchicalGraphManager::GetDefaultSearchContextSize() { return g_defaultSearchContextSize; }

const CWorldServiceClass* CHierarchicalGraphManager::GetClass() const { return &g_CHierarchicalGraphManagerRecord; }

bool CHierarchicalGraphManager::Init(CData* node) {
  const bool accepted = CWorldService::Init(node);
  if (!accepted) return false;
  // Contexts are initialised only after the base has accepted the node, so a rejected
  // configuration starts none of them.
  for (uint32_t i = 0; i < m_contextCount; ++i) m_contexts[i]->Init();
  return true;
}

bool CHierarchicalGraphManager::ReadParam(CData* child) {
  if (!child) return false;
  const char* key = child->GetKey();
  if (KeysEqual(key, "DefaultSearchContextSize")) {
    if (!child->GetValue()) return false;
    return AllocateDefaultSearchContext(static_cast<uint32_t>(ParseInteger(child->GetValue())));
  }
  if (KeysEqual(key, "Databases")) return ReadDatabases(child);
  if (KeysEqual(key, "Traversal")) return ReadTraversal(child);
  return false;
}

// Takes ownership even on failure, deleting the context when it cannot be stored. The caller must
// not touch it after a false result.
bool CHierarchicalGraphManager::AppendContext(CHierarchicalGraphManagerContext* context) {
  if (!context || !GrowManagerArray(&m_contexts, m_contextCount, &m_contextCapacity)) {
    delete context;
    return false;
  }
  m_contexts[m_contextCount++] = context;
  return true;
}

bool CHierarchicalGraphManager::ReadDatabases(CData* node) {
  for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
    CData* database = node->GetChild(i);
    if (!KeysEqual(database->GetKey(), "Database")) return false;
    CHierarchicalGraphManagerContext* context = new CHierarchicalGraphManagerContext(this, ElementName(database));
    // The context is stored before its parameters are read, so when one is rejected the manager
    // already owns it and its destructor cleans up. Databases read before the failure stay in the
    // array.
    if (!AppendContext(context)) return false;
    for (uint32_t k = 0; k < database->GetChildCount(); ++k)
      if (!context->ReadParam(database->GetChild(k))) return false;
    if (!context->CreateReferencePositions()) return false;
  }
  return true;
}

bool CHierarchicalGraphManager::ReadTraversal(CData* node) {
  const char* name = ElementName(node);
  const char* className = node->GetChildValue("Class");
  if (!name || !className) return false;
  const auto* record = CHierarchicalTraversalClass::FindByName(className);
  if (!record) return false;
  // Without an InstanceCount the pool gets one traversal. Zero or a negative count gives an empty
  // pool that can still be found by name.
  const char* countText = node->GetChildValue("InstanceCount");
  const int32_t count = countText ? ParseInteger(countText) : 1;
  TraversalData* data = new TraversalData(name, count > 0 ? static_cast<uint32_t>(count) : 0);
  if (!data || !data->name) {
    delete data;
    return false;
  }
  // This is the slot AppendTraversalData will fill below, so nothing may be appended in between;
  // otherwise the traversals would return to the wrong pool.
  const int32_t index = static_cast<int32_t>(m_traversalCount);
  // An instance that cannot be made, initialised or inserted is dropped without failing the
  // element. With a count of 3 and one failing Init, the pool holds 2.
  for (int32_t i = 0; i < count; ++i) {
    CHierarchicalGraphTraversal* traversal = record->GetFactory() ? record->GetFactory()() : nullptr;
    if (!traversal) continue;
    if (!traversal->Init(node) || data->idle.Insert(traversal) == data->idle.End()) {
      delete traversal;
      continue;
    }
    traversal->SetPoolIndex(index);
  }
  if (!AppendTraversalData(data)) {
    delete data;
    return false;
  }
  return true;
}

// Unlike AppendContext, this leaves ownership with the caller on failure. ReadTraversal then
// deletes the data, and with it the idle traversals.
bool CHierarchicalGraphManager::AppendTraversalData(TraversalData* data) {
  if (!GrowManagerArray(&m_traversals, m_traversalCount, &m_traversalCapacity)) return false;
  m_traversals[m_traversalCount++] = data;
  return true;
}

// The per-update link record is cleared for every context, whatever its state. A context that
// finishes loading in this step gets its first MainUpdate in the next update, because the two
// branches exclude each other.
void CHierarchicalGraphManager::Update() {
  if (!m_pathObjectManager) m_pathObjectManager = FindPathObjectManager();
  for (uint32_t i = 0; i < m_contextCount; ++i) {
    CHierarchicalGraphManagerContext* context = m_contexts[i];
    context->ClearLinkedThisUpdate();
    if (context->IsLoading()) context->LoadStep();
    else if (context->IsReady()) context->MainUpdate();
  }
}

// When two databases share a name, the one read first is returned.
CHierarchicalGraphManagerContext* CHierarchicalGraphManager::GetContext(const char* name) const {
  for (uint32_t i = 0; i < m_contextCount; ++i)
    if (KeysEqual(m_contexts[i]->GetName(), name)) return m_contexts[i];
  return nullptr;
}

// The index can go straight to AcquireTraversal, which answers null for the -1 of an unknown name.
int32_t CHierarchicalGraphManager::FindTraversalData(const char* name) const {
  if (!name) return -1;
  for (uint32_t i = 0; i < m_traversalCount; ++i)
    if (KeysEqual(m_traversals[i]->name, name)) return static_cast<int32_t>(i);
  return -1;
}

// An empty pool gives null and no new instance is made, so InstanceCount caps how many can be in
// use at once. The pointer is read before its list entry is removed.
CHierarchicalGraphTraversal* CHierarchicalGraphManager::AcquireTraversal(int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= m_traversalCount) return nullptr;
  CVarList<CHierarchicalGraphTraversal*>& idle = m_traversals[index]->idle;
  auto first = idle.Begin();
  if (first == idle.End()) return nullptr;
  CHierarchicalGraphTraversal* traversal = *first;
  idle.Remove(idle.GetHead());
  return traversal;
}

// Null and traversals without a valid pool index are ignored. A returned traversal can be handed
// out again at once, so the caller must drop its pointer.
void CHierarchicalGraphManager::ReleaseTraversal(CHierarchicalGraphTraversal* traversal) {
  const int32_t index = traversal ? traversal->GetPoolIndex() : -1;
  if (index < 0 || static_cast<uint32_t>(index) >= m_traversalCount) return;
  m_traversals[index]->idle.Insert(traversal);
}

// Lent traversals are not counted, and an invalid index reads as 0, the same as an exhausted pool.
uint32_t CHierarchicalGraphManager::GetIdleCount(int32_t index) const {
  if (index < 0 || static_cast<uint32_t>(index) >= m_traversalCount) return 0;
  return m_traversals[index]->idle.GetCount();
}

}  // namespace Nav
