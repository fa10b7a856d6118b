/*
 * Keeps a world's named graphs, the data tables attached to them, pools of reusable traversals and
 * the working memory for searches. ReadParam fills these from data keys, and AddGraph,
 * AddGraphData and RemoveGraph change the graphs later. Search memory is sized in vertices, by a
 * key or by the largest graph flagged for search support. A traversal is borrowed from its pool by
 * index and handed back after use. Reset drops all of this and serves both the constructor and the
 * destructor.
 */
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmemory.h"
#include "kernel/ai/wayfind/pathfinding/smartgraphtraversal.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

const uint32_t kGraphManagerInitialMaps = 8;

char* CopyGraphManagerText(const char* text) {
  const uint32_t length = CData::TextLength(text);
  char* copy = static_cast<char*>(Allocate(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

CPathObjectManager* WorldPathObjectManager() {
  CWorld* world = GetCurrentWorld();
  return world ? static_cast<CPathObjectManager*>(world->GetService(&g_CPathObjectManagerRecord)) : nullptr;
}

}  // namespace

CGraphManager::CGraphMap::CGraphMap()
    : name{}, graph(nullptr), updateWithPathObjects(0), graphData{}, graphDataCount(0), owns(0) {}

// The data goes before the graph because each CGraphData keeps a pointer to it. With owns at 0
// neither the graph nor its attached data is deleted here.
CGraphManager::CGraphMap::~CGraphMap() {
  if (!owns) return;
  for (uint32_t i = 0; i < graphDataCount; ++i) delete graphData[i];
  delete graph;
}

CGraphManager::TraversalData::TraversalData(const char* text, uint32_t capacity)
    : name(CopyGraphManagerText(text)), instances(capacity) {}

// Deletes the traversals in the list at this moment. A borrowed one has left the list, so it must
// be returned earlier to be deleted here.
CGraphManager::TraversalData::~TraversalData() {
  Free(name);
  for (CVarList<CSmartGraphTraversal*>::CIterator it = instances.Begin(); !it.IsEnd(); ++it) delete *it;
}

CGraphManager::CGraphManager()
    : m_maps(nullptr),
      m_mapCount(0),
      m_mapCapacity(0),
      m_searchMemoryGiven(false),
      m_memory{},
      m_plainMemory{},
      m_shelter(nullptr) {
  Reset(kGraphManagerInitialMaps);
}

CGraphManager::~CGraphManager() { Reset(0); }

CWorldService* CGraphManager::Create() { return new CGraphManager(); }

const CWorldServiceClass* CGraphManager::GetClass() const { return &g_CGraphManagerRecord; }

CGraphManager* CGraphManager::GetWorldGraphManager() {
  CWorld* world = GetCurrentWorld();
  return world ? static_cast<CGraphManager*>(world->GetService(&g_CGraphManagerRecord)) : nullptr;
}

// Works on a new object too, since the constructor sets the count to 0 first. If the array cannot
// be allocated the capacity is 0, and AppendMap tries again with the first graph.
void CGraphManager::Reset(uint32_t mapCapacity) {
  for (uint32_t i = 0; i < m_mapCount; ++i) delete m_maps[i];
  FreeGraphArray(m_maps);
  m_mapCount = 0;
  m_maps = AllocateGraphArrayOf<CGraphMap*>(mapCapacity);
  m_mapCapacity = m_maps ? mapCapacity : 0;
  FreeSearchMemory();
  DeletePools();
  m_searchMemoryGiven = false;
  m_memory.searchStart = nullptr;
  m_memory.savedStart = m_memory.savedGoal = nullptr;
  m_memory.savedEntity = nullptr;
  m_memory.savedHeuristic = nullptr;
  m_memory.savedConstraint = nullptr;
  m_memory.searchStartId = -1;
  m_memory.loopTaskId = -1;
  m_memory.finished = 1;
}

void CGraphManager::DeletePools() {
  for (uint32_t i = 0; i < m_pools.GetCount(); ++i) delete m_pools[i];
  m_pools.Resize(0, 0);
}

namespace {

void FreeSearchArrays(CSearchMemory& memory) {
  FreeGraphArray(memory.open);
  FreeGraphArray(memory.openPosition);
  FreeGraphArray(memory.closed);
  FreeGraphArray(memory.stamp);
  FreeGraphArray(memory.g);
  FreeGraphArray(memory.f);
  memory.openCount = 0;
  memory.vertexCapacity = 0;
}

// Without all its arrays the memory serves no search at all.
bool AllocateSearchArrays(CSearchMemory& memory, uint32_t vertexCount) {
  memory.open = AllocateGraphArrayOf<CSearchMemory::COpenEntry>(vertexCount);
  memory.openPosition = AllocateGraphArrayOf<int32_t>(vertexCount);
  memory.closed = AllocateGraphArrayOf<uint8_t>(vertexCount);
  memory.stamp = AllocateGraphArrayOf<uint32_t>(vertexCount);
  memory.g = AllocateGraphArrayOf<float>(vertexCount);
  memory.f = AllocateGraphArrayOf<float>(vertexCount);
  if (!memory.open || !memory.openPosition || !memory.closed || !memory.stamp || !memory.g || !memory.f) {
    FreeSearchArrays(memory);
    return false;
  }
  // The g and f arrays are not filled here. vertexCapacity is set at the end, once all six arrays
  // exist.
  for (uint32_t i = 0; i < vertexCount; ++i) {
    memory.openPosition[i] = -1;
    memory.closed[i] = 0;
    memory.stamp[i] = 0;
  }
  memory.generation = 0;
  memory.vertexCapacity = vertexCount;
  return true;
}

}  // namespace

void CGraphManager::FreeSearchMemory() {
  FreeSearchArrays(m_memory);
  FreeSearchArrays(m_plainMemory);
  FreeGraphArray(m_shelter);
}

// A second set of search arrays with the capacity of m_memory, built on first use and again when
// that capacity changes. Later calls hand out the same object with its start and finished fields
// reset, so two users cannot hold it at once.
CSearchMemory* CGraphManager::GetPlainSearchMemory() {
  const uint32_t n = m_memory.vertexCapacity;
  if (m_plainMemory.vertexCapacity != n || !m_shelter) {
    FreeSearchArrays(m_plainMemory);
    FreeGraphArray(m_shelter);
    m_shelter = AllocateGraphArrayOf<uint32_t>(n);
    if (!m_shelter || !AllocateSearchArrays(m_plainMemory, n)) {
      FreeGraphArray(m_shelter);
      return nullptr;
    }
  }
  m_plainMemory.loopTaskId = m_memory.loopTaskId;
  m_plainMemory.finished = 1;
  m_plainMemory.searchStart = nullptr;
  m_plainMemory.searchStartId = -1;
  return &m_plainMemory;
}

// The old arrays are freed first, so a failure leaves no search memory rather than the former one.
// A count of 0 also leaves none, but succeeds.
bool CGraphManager::AllocateSearchMemory(uint32_t vertexCount) {
  FreeSearchMemory();
  if (vertexCount > 0 && !AllocateSearchArrays(m_memory, vertexCount)) return false;
  CWorld* world = GetCurrentWorld();
  CTimeManager* time = world ? world->GetTimeManager() : nullptr;
  if (time && time->IsDeterministic()) m_memory.loopTaskId = time->FindEstimatedTask("AstarLoop");
  return true;
}

bool CGraphManager::Init(CData* node) {
  if (!node) return false;
  // Cleared before the base Init and read after it, so an AstarMemory key handled by ReadParam in
  // between prevents the automatic sizing below.
  m_searchMemoryGiven = false;
  if (!CWorldService::Init(node)) return false;
  if (m_searchMemoryGiven) return true;
  // One block serves graphs of different sizes, so the largest decides: with flagged graphs of 300
  // and 1200 vertices and an unflagged one of 5000, it is sized for 1200. AddGraph does not
  // enlarge it later.
  uint32_t largest = 0;
  for (uint32_t i = 0; i < m_mapCount; ++i) {
    const CSpatialGraph* graph = m_maps[i]->graph;
    if ((graph->GetFlags() & CSpatialGraph::kSearchSupport) && graph->GetVertexCount() > largest)
      largest = graph->GetVertexCount();
  }
  if (largest > 0) AllocateSearchMemory(largest);
  return true;
}

bool CGraphManager::ReadParam(CData* child) {
  if (!child) return false;
  const char* key = child->GetKey();
  if (KeysEqual(key, "Graph")) return ReadGraphKey(child);
  if (KeysEqual(key, "AstarMemory")) {
    const int32_t count = ParseInteger(child->GetValue());
    // A negative count becomes 0 instead of wrapping to a huge unsigned one. The flag is set for 0
    // as well, so a node can ask for no search memory.
    AllocateSearchMemory(count > 0 ? static_cast<uint32_t>(count) : 0);
    m_searchMemoryGiven = true;
    return true;
  }
  if (KeysEqual(key, "Traversal")) return ReadTraversalKey(child);
  return CWorldService::ReadParam(child);
}

bool CGraphManager::ReadGraphKey(CData* child) {
  CData* rawData = child->FindChild("RawData");
  if (!rawData) return false;
  const bool update = ParseInteger(child->GetChildValue("UpdateWithPathObjects")) != 0;
  CGraphMap* map = LoadGraph(child->GetValue(), rawData, update);
  if (!map) return false;
  // A missing key must leave the graph's own distance alone, hence the test for the child. The
  // value is in metres: 2 becomes 200 if GetOneMeter gives 100. A negative result is ignored.
  if (child->FindChild("CoverageDistance")) {
    const float distance = static_cast<float>(ParseReal(child->GetChildValue("CoverageDistance"))) * GetOneMeter();
    if (distance >= 0.0f) map->graph->SetCoverageDistance(distance);
  }
  for (uint32_t i = 0; i < child->GetChildCount(); ++i) {
    CData* additional = child->GetChild(i);
    if (!KeysEqual(additional->GetKey(), "AdditionalData")) continue;
    const CGraphDataClass::Family* record = CGraphDataClass::FindByName(additional->GetChildValue("Class"));
    if (!record || !record->GetFactory()) continue;
    // The graph must be read by now: CPathCostData, for one, sizes its table from the vertex count
    // in its constructor.
    CGraphData* data = record->GetFactory()(map->graph);
    if (!data) continue;
    // Data that does not fit or fails to load is deleted, and the graph stays registered without
    // it.
    if (map->graphDataCount < kMaxGraphData && data->Init(additional)) map->graphData[map->graphDataCount++] = data;
    else delete data;
  }
  return true;
}

bool CGraphManager::ReadTraversalKey(CData* child) {
  const char* name = child->GetValue();
  const CTraversalClass::Family* record = CTraversalClass::FindByName(child->GetChildValue("Class"));
  if (!name || !record || !record->GetFactory()) return false;
  int32_t count = 1;
  if (child->FindChild("InstanceCount")) count = ParseInteger(child->GetChildValue("InstanceCount"));
  if (count < 0) count = 0;
  TraversalData* pool = new TraversalData(name, static_cast<uint32_t>(count));
  if (!pool) return false;
  // The pool is appended after it is filled, so its index will be the present count.
  // ReturnTraversal relies on this number to find the right pool.
  const int32_t poolIndex = static_cast<int32_t>(m_pools.GetCount());
  for (int32_t i = 0; i < count; ++i) {
    CSmartGraphTraversal* traversal = record->GetFactory()();
    if (!traversal) continue;
    traversal->InitForGraphs(child, this);
    traversal->SetPoolIndex(poolIndex);
    // A traversal the list did not take would be missed by the pool's destructor, so it is deleted
    // here.
    if (pool->instances.Insert(traversal).IsEnd()) delete traversal;
  }
  if (m_pools.PushBack(pool) < 0) {
    delete pool;
    return false;
  }
  return true;
}

// Doubles a full array, for example from 8 to 16. The new array is allocated before the old one is
// freed, so a failure loses no map. Just the pointers move, so a CGraphMap found earlier stays
// valid.
bool CGraphManager::AppendMap(CGraphMap* map) {
  if (m_mapCount == m_mapCapacity) {
    const uint32_t capacity = m_mapCapacity ? m_mapCapacity * 2 : kGraphManagerInitialMaps;
    CGraphMap** maps = AllocateGraphArrayOf<CGraphMap*>(capacity);
    if (!maps) return false;
    for (uint32_t i = 0; i < m_mapCount; ++i) maps[i] = m_maps[i];
    FreeGraphArray(m_maps);
    m_maps = maps;
    m_mapCapacity = capacity;
  }
  m_maps[m_mapCount++] = map;
  return true;
}

CGraphManager::CGraphMap* CGraphManager::FindMap(const char* name) const {
  if (!name) return nullptr;
  for (uint32_t i = 0; i < m_mapCount; ++i)
    if (KeysEqual(m_maps[i]->name, name)) return m_maps[i];
  return nullptr;
}

CGraphManager::CGraphMap* CGraphManager::FindMapOf(const CSpatialGraph* graph) const {
  for (uint32_t i = 0; i < m_mapCount; ++i)
    if (m_maps[i]->graph == graph) return m_maps[i];
  return nullptr;
}

namespace {

void CopyGraphMapName(char (&target)[CGraphManager::kGraphNameBytes], const char* name) {
  uint32_t i = 0;
  for (; name[i] && i + 1 < CGraphManager::kGraphNameBytes; ++i) target[i] = name[i];
  target[i] = 0;
}

}  // namespace

CGraphManager::CGraphMap* CGraphManager::LoadGraph(const char* name, CData* rawData, bool updateWithPathObjects) {
  if (!name || FindMap(name)) return nullptr;
  CSpatialGraph* graph = new CSpatialGraph();
  if (!graph) return nullptr;
  if (!graph->Read(rawData)) {
    delete graph;
    return nullptr;
  }
  CGraphMap* map = new CGraphMap();
  if (!map) {
    delete graph;
    return nullptr;
  }
  CopyGraphMapName(map->name, name);
  map->graph = graph;
  map->updateWithPathObjects = updateWithPathObjects ? 1 : 0;
  // From here the map owns the graph, so deleting the map after a failed append deletes the graph
  // too.
  map->owns = 1;
  if (!AppendMap(map)) {
    delete map;
    return nullptr;
  }
  return map;
}

bool CGraphManager::AddGraph(const char* name, CSpatialGraph* graph, bool updateWithPathObjects, bool owns) {
  if (!name || !graph || FindMap(name)) return false;
  CGraphMap* map = new CGraphMap();
  if (!map) return false;
  CopyGraphMapName(map->name, name);
  map->graph = graph;
  map->updateWithPathObjects = updateWithPathObjects ? 1 : 0;
  map->owns = owns ? 1 : 0;
  if (!AppendMap(map)) {
    // A graph that was not added still belongs to the caller, whatever owns said, so the flag is
    // cleared before the map is deleted.
    map->owns = 0;
    delete map;
    return false;
  }
  // The searches read the graph's adjacency arrays: made here, so that a
  // decision allocates nothing.
  graph->PrepareOutAdjacency();
  if (updateWithPathObjects) {
    CPathObjectManager* pathObjects = WorldPathObjectManager();
    if (pathObjects) pathObjects->OnGraphAdded(graph);
  }
  return true;
}

bool CGraphManager::RemoveGraph(const char* name) {
  CGraphMap* map = FindMap(name);
  if (!map) return false;
  // The path objects are told while the graph still exists, as deleting the map below may destroy
  // it.
  if (map->updateWithPathObjects) {
    CPathObjectManager* pathObjects = WorldPathObjectManager();
    if (pathObjects) pathObjects->OnGraphRemoved(map->graph);
  }
  // FindMap has just returned this map, so the search ends. Closing the gap keeps the order:
  // removing A from A, B, C leaves B, C.
  uint32_t i = 0;
  while (m_maps[i] != map) ++i;
  for (; i + 1 < m_mapCount; ++i) m_maps[i] = m_maps[i + 1];
  --m_mapCount;
  delete map;
  return true;
}

// A graph takes one data object per class, compared by record address. After a successful add, the
// map deletes the data if it owns the graph; on false the data stays with the caller.
bool CGraphManager::AddGraphData(CSpatialGraph* graph, const CGraphDataClass* dataClass, CGraphData* data) {
  if (!graph) return true;
  CGraphMap* map = FindMapOf(graph);
  if (!map || !data || map->graphDataCount >= kMaxGraphData) return false;
  for (uint32_t i = 0; i < map->graphDataCount; ++i)
    if (map->graphData[i]->GetClass() == dataClass) return false;
  map->graphData[map->graphDataCount++] = data;
  return true;
}

bool CGraphManager::HasGraph(CSpatialGraph* graph) const { return FindMapOf(graph) != nullptr; }

CSpatialGraph* CGraphManager::FindGraph(const char* name) const {
  CGraphMap* map = FindMap(name);
  return map ? map->graph : nullptr;
}

// AddGraph refuses a repeated name but not a repeated graph, so one graph may sit in several maps.
// The search therefore goes on when a matching map has no data of this class.
CGraphData* CGraphManager::GetGraphData(const CSpatialGraph* graph, const CGraphDataClass* dataClass) const {
  for (uint32_t i = 0; i < m_mapCount; ++i) {
    if (m_maps[i]->graph != graph) continue;
    for (uint32_t j = 0; j < m_maps[i]->graphDataCount; ++j)
      if (m_maps[i]->graphData[j]->GetClass() == dataClass) return m_maps[i]->graphData[j];
  }
  return nullptr;
}

// Gives the index of the first match, which holds until Reset because pools are otherwise just
// appended. BorrowTraversal answers the -1 of a failed lookup with null.
int32_t CGraphManager::FindTraversalData(const char* name) const {
  if (!name) return -1;
  for (uint32_t i = 0; i < m_pools.GetCount(); ++i)
    if (KeysEqual(m_pools[i]->name, name)) return static_cast<int32_t>(i);
  return -1;
}

CSmartGraphTraversal* CGraphManager::BorrowTraversal(int32_t pool) {
  if (pool < 0 || static_cast<uint32_t>(pool) >= m_pools.GetCount()) return nullptr;
  CVarList<CSmartGraphTraversal*>& instances = m_pools[static_cast<uint32_t>(pool)]->instances;
  CVarList<CSmartGraphTraversal*>::CIterator head = instances.Begin();
  if (head.IsEnd()) return nullptr;
  // The pointer is copied out before its cell is removed. Once out of the list, the traversal
  // cannot be lent again until ReturnTraversal puts it back.
  CSmartGraphTraversal* traversal = *head;
  instances.Remove(head.GetCell());
  return traversal;
}

void CGraphManager::ReturnTraversal(CSmartGraphTraversal* traversal) {
  if (!traversal) return;
  // ReadTraversalKey set this index. If it names no present pool, the traversal is not taken back
  // and stays with the caller.
  const int32_t pool = traversal->GetPoolIndex();
  if (pool < 0 || static_cast<uint32_t>(pool) >= m_pools.GetCount()) return;
  m_pools[static_cast<uint32_t>(pool)]->instances.Insert(traversal);
}

}  // namespace Nav
