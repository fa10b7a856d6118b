#pragma once
// Nav::CGraphManager: the world service ("CGraphManager") that owns a
// world's spatial graphs under their names, the graph data attached to
// them, the pools of traversals that path finders borrow, and the one
// search memory every graph A* of the world works in.
//
// World-definition keys (names without regard to case):
//   "Graph" name     "RawData", "UpdateWithPathObjects", "CoverageDistance"
//                    (metres), any number of "AdditionalData" ("Class")
//   "AstarMemory" n  search memory for n vertices
//   "Traversal" name "Class", "InstanceCount" (default 1)
// Without "AstarMemory" the memory is sized to the largest graph with
// search support.
#include <cstdint>

#include "kernel/ai/wayfind/containers/array.h"
#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/pathfinding/pathobjectmanager.h"

namespace Nav {

class CData;
class CEntity;
class CGraphData;
class CSmartGraphTraversal;
class CSpatialGraph;
class CVertex;
class IConstraint;
class IHeuristic;

// The memory of the graph A*, indexed by vertex id, for graphs of at most
// vertexCapacity vertex slots. The open list is a binary heap ordered by f
// cost, then by the order of insertion, which leaves vertices in the order
// a list kept sorted by f (inserting after equal costs) would.
struct CSearchMemory {
  // An open vertex with its keys: f when it entered, and when it entered.
  struct COpenEntry {
    float f;
    uint32_t id;
    uint64_t arrival;
  };

  uint32_t vertexCapacity;
  // openCount entries in use.
  COpenEntry* open;
  uint32_t openCount;
  // Heap position of each vertex, -1 when not open, and 1 while a vertex is
  // closed: both hold only for vertices whose stamp is the search's
  // generation (a vertex of another stamp is neither open nor closed), so a
  // new search does not clear them. Generation 0 is never a search's: when
  // the counter wraps, the stamps are cleared.
  int32_t* openPosition;
  uint8_t* closed;
  uint32_t* stamp;
  uint32_t generation;
  uint64_t nextArrival;
  float* g;
  float* f;
  // Edges visited since the last measurement, and by every search.
  uint32_t expansionCount;
  uint64_t visitCount;
  CVertex* searchStart;
  int32_t searchStartId;
  int32_t loopTaskId;
  uint8_t finished;
  // The pending time-sliced request.
  CVertex* savedStart;
  CVertex* savedGoal;
  CEntity* savedEntity;
  IHeuristic* savedHeuristic;
  IConstraint* savedConstraint;
};

class CGraphManager : public CWorldService {
public:
  static const uint32_t kMaxGraphData = 32;
  static const uint32_t kGraphNameBytes = 128;

  class CGraphMap : public CObject {
  public:
    CGraphMap();
    // An owning map deletes its graph data, then its graph.
    ~CGraphMap() override;

    char name[kGraphNameBytes];
    CSpatialGraph* graph;
    int32_t updateWithPathObjects;
    CGraphData* graphData[kMaxGraphData];
    uint32_t graphDataCount;
    int32_t owns;
  };

  class TraversalData : public CObject {
  public:
    TraversalData(const char* name, uint32_t capacity);
    // Frees the name and deletes the idle instances.
    ~TraversalData() override;

    char* name;
    CVarList<CSmartGraphTraversal*> instances;
  };

  CGraphManager();
  ~CGraphManager() override;
  static CWorldService* Create();

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  const CWorldServiceClass* GetClass() const override;
  virtual CGraphMap* LoadGraph(const char* name, CData* rawData, bool updateWithPathObjects);
  virtual bool AddGraph(const char* name, CSpatialGraph* graph, bool updateWithPathObjects, bool owns);
  virtual bool RemoveGraph(const char* name);
  virtual bool AddGraphData(CSpatialGraph* graph, const CGraphDataClass* dataClass, CGraphData* data);
  virtual bool HasGraph(CSpatialGraph* graph) const;

  CSpatialGraph* FindGraph(const char* name) const;
  CGraphData* GetGraphData(const CSpatialGraph* graph, const CGraphDataClass* dataClass) const;
  int32_t FindTraversalData(const char* name) const;
  CSmartGraphTraversal* BorrowTraversal(int32_t pool);
  void ReturnTraversal(CSmartGraphTraversal* traversal);
  bool AllocateSearchMemory(uint32_t vertexCount);
  // Deletes every map, pool and the search memory; the world's Reset (no
  // argument) leaves the manager as it is.
  void Reset(uint32_t mapCapacity);
  using CWorldService::Reset;

  uint32_t GetGraphCount() const { return m_mapCount; }
  CGraphMap* GetGraphMap(uint32_t i) const { return i < m_mapCount ? m_maps[i] : nullptr; }
  uint32_t GetTraversalPoolCount() const { return m_pools.GetCount(); }
  TraversalData* GetTraversalPool(uint32_t i) const { return i < m_pools.GetCount() ? m_pools[i] : nullptr; }
  bool IsSearchMemoryGiven() const { return m_searchMemoryGiven; }
  CSearchMemory& GetSearchMemory() { return m_memory; }
  // A plain search made while a sliced one is pending works here, beside
  // the pending one, with room to keep a graph's predecessors meanwhile;
  // made as large as the search memory on first need. Null when it cannot
  // be had.
  CSearchMemory* GetPlainSearchMemory();
  uint32_t* GetPredecessorShelter() { return m_shelter; }

  // The current world's graph manager, or null.
  static CGraphManager* GetWorldGraphManager();

private:
  CGraphManager(const CGraphManager&) = delete;
  CGraphManager& operator=(const CGraphManager&) = delete;

  bool ReadGraphKey(CData* child);
  bool ReadTraversalKey(CData* child);
  bool AppendMap(CGraphMap* map);
  CGraphMap* FindMap(const char* name) const;
  CGraphMap* FindMapOf(const CSpatialGraph* graph) const;
  void FreeSearchMemory();
  void DeletePools();

  CGraphMap** m_maps;
  uint32_t m_mapCount;
  uint32_t m_mapCapacity;
  bool m_searchMemoryGiven;
  CStdArray<TraversalData*> m_pools;
  CSearchMemory m_memory;
  CSearchMemory m_plainMemory;
  uint32_t* m_shelter;
};

}  // namespace Nav
