// The hierarchical path finder's A*: one search between two nodes of a
// graph chain over the record pool and the open and closed lists that all
// path finders share, whole or in time slices that may be resumed at a
// later update by the same entity.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobject.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

// The suspended time-sliced search; all null when none.
struct CHpfResumeRecord {
  const CEntity* entity;
  const CHierarchicalPathFinder* owner;
  int32_t startNode;
  int32_t goalNode;
  IConstraint* constraint;
  IHeuristic* heuristic;
};
CHpfResumeRecord g_hpfResume = {nullptr, nullptr, -1, -1, nullptr, nullptr};

// The neighbours of the node being expanded, copied out of the graph's
// scratch list so that pricing an edge may query the graph.
CNeighbourCursor g_hpfNeighbours[512];
// A found path from goal to start while it is written out.
CHpfAstarRecord* g_hpfFoundChain[CHpfAstarPools::kRecordCount];

const uint32_t kHpfSubPathIds = 32;
const uint32_t kHpfRecordHeader = 20;

void ClearHpfResume() { g_hpfResume = CHpfResumeRecord{nullptr, nullptr, -1, -1, nullptr, nullptr}; }

CVector HpfNodePosition(const uint8_t* node) {
  return CVector(GraphDatabase::Real(node + GraphDatabase::kNodePosition),
                 GraphDatabase::Real(node + GraphDatabase::kNodePosition + 4),
                 GraphDatabase::Real(node + GraphDatabase::kNodePosition + 8));
}

int32_t HpfNodeId(const uint8_t* node) {
  return static_cast<int32_t>(GraphDatabase::Word(node + GraphDatabase::kNodeId) & 0x7FFFFFFFu);
}

float HpfDistance(const CVector& a, const CVector& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The slot of the list holding the node, or -1.
int32_t FindHpfListSlot(CHpfAstarRecord** list, uint32_t used, int32_t node) {
  for (uint32_t i = 0; i < used; ++i)
    if (list[i] && list[i]->node == node) return static_cast<int32_t>(i);
  return -1;
}

// The preferred slot when it is free, else the first empty one, else the
// end; false once the list's used length reaches its size.
bool PutHpfListRecord(CHpfAstarRecord** list, uint32_t* used, CHpfAstarRecord* record, int32_t preferred) {
  int32_t slot = -1;
  if (preferred >= 0 && static_cast<uint32_t>(preferred) < *used && !list[preferred]) slot = preferred;
  for (uint32_t i = 0; slot < 0 && i < *used; ++i)
    if (!list[i]) slot = static_cast<int32_t>(i);
  if (slot < 0) slot = static_cast<int32_t>((*used)++);
  list[slot] = record;
  return *used < CHpfAstarPools::kRecordCount;
}

// The open record of least f, the first in slot order among equals; -1
// when the open list is empty.
int32_t ScanHpfOpenBest(const CHpfAstarPools* pools) {
  int32_t best = -1;
  for (uint32_t i = 0; i < pools->openUsed; ++i)
    if (pools->openList[i] && (best < 0 || pools->openList[i]->f < pools->openList[best]->f))
      best = static_cast<int32_t>(i);
  return best;
}

// An index over the two lists of the search in progress, so that a search
// does not walk them: the empty slots of each list below its used length,
// the open slots in a heap ordered by (f, slot) - the order of the scan
// above - and the list slot of each node's record. The lists themselves
// stay as they are; the index follows every change to them. A search
// whose costs are not all numbers, or that gives a node two records, has
// no such order or map: it falls back to the scans ("plain") until the
// next search starts.
class CHpfListIndex {
public:
  static const uint32_t kSlots = CHpfAstarPools::kRecordCount;

  void Reset() {
    std::memset(m_empty, 0, sizeof(m_empty));
    m_heapCount = 0;
    if (++m_generation == 0) {
      std::memset(m_idGeneration, 0, sizeof(m_idGeneration));
      m_generation = 1;
    }
    m_plain = false;
  }

  // The index of lists that were changed without it (a resumed search).
  void Rebuild(const CHpfAstarPools* pools) {
    Reset();
    for (uint32_t i = 0; i < pools->recordsUsed; ++i) m_where[i] = kNowhere;
    for (int list = 0; list < 2 && !m_plain; ++list) {
      CHpfAstarRecord* const* entries = list == 0 ? pools->openList : pools->closedList;
      const uint32_t used = list == 0 ? pools->openUsed : pools->closedUsed;
      for (uint32_t i = 0; i < used && !m_plain; ++i) {
        if (!entries[i]) {
          SetEmpty(list, i, true);
          continue;
        }
        const uint32_t index = static_cast<uint32_t>(entries[i] - pools->records);
        if (index >= kSlots || !Learn(entries[i], index)) {
          m_plain = true;
          break;
        }
        m_where[index] = Where(list, i);
        if (list == 0) HeapPush(pools, i);
      }
    }
  }

  bool IsPlain() const { return m_plain; }
  void MakePlain() { m_plain = true; }

  // Records the node of a new record; false (and plain) when the node
  // already has one.
  bool Learn(const CHpfAstarRecord* record, uint32_t index) {
    uint32_t at = Hash(record->node);
    while (m_idGeneration[at] == m_generation) {
      if (m_ids[at] == record->node) {
        m_plain = true;
        return false;
      }
      at = (at + 1) & (kIdSlots - 1);
    }
    m_idGeneration[at] = m_generation;
    m_ids[at] = record->node;
    m_idRecords[at] = static_cast<uint16_t>(index);
    m_where[index] = kNowhere;
    return true;
  }

  // The node's record and where it is: 0 open, 1 closed, -1 in neither.
  int32_t Find(const CHpfAstarPools* pools, int32_t node, uint32_t* slot) const {
    uint32_t at = Hash(node);
    while (m_idGeneration[at] == m_generation) {
      if (m_ids[at] == node) {
        const uint16_t where = m_where[m_idRecords[at]];
        if (where == kNowhere) return -1;
        *slot = where & (kSlots - 1);
        return where >= kSlots ? 1 : 0;
      }
      at = (at + 1) & (kIdSlots - 1);
    }
    (void)pools;
    return -1;
  }

  // The slot PutHpfListRecord picks, taken.
  uint32_t TakeSlot(int list, uint32_t* used, int32_t preferred) {
    if (preferred >= 0 && static_cast<uint32_t>(preferred) < *used && IsEmpty(list, static_cast<uint32_t>(preferred))) {
      SetEmpty(list, static_cast<uint32_t>(preferred), false);
      return static_cast<uint32_t>(preferred);
    }
    const uint64_t* words = m_empty[list];
    for (uint32_t w = 0; w < kWords; ++w)
      if (words[w]) {
        const uint32_t slot = w * 64 + static_cast<uint32_t>(__builtin_ctzll(words[w]));
        SetEmpty(list, slot, false);
        return slot;
      }
    return (*used)++;
  }

  void Placed(const CHpfAstarPools* pools, int list, uint32_t slot, uint32_t index) {
    m_where[index] = Where(list, slot);
    if (list == 0) HeapPush(pools, slot);
  }

  void Emptied(int list, uint32_t slot, uint32_t index) {
    SetEmpty(list, slot, true);
    m_where[index] = kNowhere;
  }

  // The open slot of least (f, slot), left in the heap; -1 when none.
  int32_t Best() const { return m_heapCount ? static_cast<int32_t>(m_heap[0].slot) : -1; }
  void PopBest() {
    m_heapPosition[m_heap[0].slot] = -1;
    if (--m_heapCount == 0) return;
    SiftDown(0, m_heap[m_heapCount]);
  }
  // The f of the open record in the slot changed.
  void Reordered(const CHpfAstarPools* pools, uint32_t slot) {
    const int32_t at = m_heapPosition[slot];
    if (at < 0) return;
    const CHeapEntry entry = {pools->openList[slot]->f, slot};
    SiftUp(static_cast<uint32_t>(at), entry);
    SiftDown(static_cast<uint32_t>(m_heapPosition[slot]), entry);
  }

private:
  static const uint32_t kWords = kSlots / 64;
  static const uint32_t kIdSlots = 2 * kSlots;
  static const uint16_t kNowhere = 0xFFFF;

  static uint32_t Hash(int32_t node) { return (static_cast<uint32_t>(node) * 2654435761u >> 16) & (kIdSlots - 1); }
  static uint16_t Where(int list, uint32_t slot) { return static_cast<uint16_t>(slot + (list == 0 ? 0 : kSlots)); }

  bool IsEmpty(int list, uint32_t slot) const { return (m_empty[list][slot / 64] >> (slot % 64)) & 1u; }
  void SetEmpty(int list, uint32_t slot, bool empty) {
    const uint64_t bit = uint64_t{1} << (slot % 64);
    if (empty)
      m_empty[list][slot / 64] |= bit;
    else
      m_empty[list][slot / 64] &= ~bit;
  }

  // An open slot with the f of its record.
  struct CHeapEntry {
    float f;
    uint32_t slot;
  };
  static bool Before(const CHeapEntry& a, const CHeapEntry& b) { return a.f < b.f || (a.f == b.f && a.slot < b.slot); }
  void Put(uint32_t at, const CHeapEntry& entry) {
    m_heap[at] = entry;
    m_heapPosition[entry.slot] = static_cast<int16_t>(at);
  }
  void HeapPush(const CHpfAstarPools* pools, uint32_t slot) {
    const CHeapEntry entry = {pools->openList[slot]->f, slot};
    if (std::isnan(entry.f)) m_plain = true;
    SiftUp(m_heapCount++, entry);
  }
  void SiftUp(uint32_t at, const CHeapEntry& entry) {
    while (at > 0) {
      const uint32_t parent = (at - 1) / 2;
      if (!Before(entry, m_heap[parent])) break;
      Put(at, m_heap[parent]);
      at = parent;
    }
    Put(at, entry);
  }
  void SiftDown(uint32_t at, const CHeapEntry& entry) {
    for (;;) {
      uint32_t child = 2 * at + 1;
      if (child >= m_heapCount) break;
      if (child + 1 < m_heapCount && Before(m_heap[child + 1], m_heap[child])) ++child;
      if (!Before(m_heap[child], entry)) break;
      Put(at, m_heap[child]);
      at = child;
    }
    Put(at, entry);
  }

  uint64_t m_empty[2][kWords];
  CHeapEntry m_heap[kSlots];
  int16_t m_heapPosition[kSlots];
  uint32_t m_heapCount = 0;
  // Per record of the pool: its list and slot (open slots, then closed
  // slots offset by kSlots), or kNowhere.
  uint16_t m_where[kSlots];
  int32_t m_ids[kIdSlots];
  uint16_t m_idRecords[kIdSlots];
  uint32_t m_idGeneration[kIdSlots] = {};
  uint32_t m_generation = 0;
  bool m_plain = true;
};
CHpfListIndex g_hpfIndex;

uint32_t HpfRecordIndex(const CHpfAstarPools* pools, const CHpfAstarRecord* record) {
  return static_cast<uint32_t>(record - pools->records);
}

// PutHpfListRecord on the open (0) or closed (1) list, through the index
// while it holds.
bool PutHpfRecord(CHpfAstarPools* pools, int list, CHpfAstarRecord* record, int32_t preferred) {
  CHpfAstarRecord** entries = list == 0 ? pools->openList : pools->closedList;
  uint32_t* used = list == 0 ? &pools->openUsed : &pools->closedUsed;
  if (g_hpfIndex.IsPlain()) return PutHpfListRecord(entries, used, record, preferred);
  const uint32_t slot = g_hpfIndex.TakeSlot(list, used, preferred);
  entries[slot] = record;
  g_hpfIndex.Placed(pools, list, slot, HpfRecordIndex(pools, record));
  return *used < CHpfAstarPools::kRecordCount;
}

// The open and closed slots of the node's record (-1 where it is not).
void FindHpfRecord(const CHpfAstarPools* pools, int32_t node, int32_t* openSlot, int32_t* closedSlot) {
  *openSlot = *closedSlot = -1;
  if (g_hpfIndex.IsPlain()) {
    *openSlot = FindHpfListSlot(pools->openList, pools->openUsed, node);
    if (*openSlot < 0) *closedSlot = FindHpfListSlot(pools->closedList, pools->closedUsed, node);
    return;
  }
  uint32_t slot = 0;
  const int32_t list = g_hpfIndex.Find(pools, node, &slot);
  if (list == 0) *openSlot = static_cast<int32_t>(slot);
  if (list == 1) *closedSlot = static_cast<int32_t>(slot);
}

// A wrapper at the node's position with its id attached.
void SetHpfNodeWrapper(CPointWrapper& wrapper, CAttachedUID& uid, int32_t id, const CVector& position) {
  wrapper.SetPoint(position);
  uid.SetUID(id);
  wrapper.AttachPointInfo(&uid);
}

// The wrappers the constraint and the heuristic are handed while a node is
// expanded: the node, each neighbour in turn and the goal. Only their id
// infos are ever attached, so each is set as a fresh wrapper would be.
struct CHpfSearchPoints {
  CPointWrapper here, there, goal;
  CAttachedUID hereId, thereId, goalId;
};
CHpfSearchPoints g_hpfPoints;

}  // namespace

void CHierarchicalPathFinder::ResetSharedSearch() {
  ClearHpfResume();
  CHpfAstarPools* pools = GetSharedAstarPools();
  if (!pools) return;
  std::memset(pools->openList, 0, CHpfAstarPools::kRecordCount * sizeof(CHpfAstarRecord*));
  std::memset(pools->closedList, 0, CHpfAstarPools::kRecordCount * sizeof(CHpfAstarRecord*));
  pools->recordsUsed = pools->openUsed = pools->closedUsed = 0;
}

const CHierarchicalPathFinder* CHierarchicalPathFinder::GetSuspendedSearchOwner() { return g_hpfResume.owner; }

void CHierarchicalPathFinder::ForgetSuspendedSearch() {
  if (g_hpfResume.owner == this) ClearHpfResume();
}

float CHierarchicalPathFinder::EstimateBetween(CHierarchicalGraphManagerContext*, int32_t fromId, const CVector& from,
                                               int32_t toId, const CVector& to) {
  if (!m_heuristic) return HpfDistance(from, to);
  CPointWrapper a, b;
  CAttachedUID aId, bId;
  SetHpfNodeWrapper(a, aId, fromId, from);
  SetHpfNodeWrapper(b, bId, toId, to);
  float estimate = 0.0f;
  m_heuristic->EstimatePoints(GetEntity(), a, b, &estimate);
  return estimate;
}

// Prices and records every neighbour of the record's node; false when the
// pool or the open list is used up.
bool CHierarchicalPathFinder::ExpandSearchRecord(const CSearchRequest& request, CHpfAstarRecord* record,
                                                 const CVector& goalPosition, int32_t freedSlot, bool* exhausted) {
  CHierarchicalGraphManagerContext* context = request.context;
  CGraphHandle* graph = request.graph;
  CHpfAstarPools* pools = GetSharedAstarPools();
  CEntity* entity = GetEntity();
  graph->currentNode = record->nodeData;
  graph->currentNodeSlot = record->nodeSlot;
  const int32_t count = context->CollectNeighbours(graph);
  int32_t n = 0;
  CNeighbourCursor cursor;
  while (n < count && n < 512 && context->NextNeighbour(&cursor) >= 0) g_hpfNeighbours[n++] = cursor;
  const CVector here = HpfNodePosition(record->nodeData);
  CHpfSearchPoints& points = g_hpfPoints;
  SetHpfNodeWrapper(points.here, points.hereId, record->node, here);
  if (m_heuristic) SetHpfNodeWrapper(points.goal, points.goalId, request.goalNode, goalPosition);
  for (int32_t i = 0; i < n; ++i) {
    const CNeighbourCursor& next = g_hpfNeighbours[i];
    const int32_t targetId = HpfNodeId(next.target);
    const CVector there = HpfNodePosition(next.target);
    const uint32_t word = GraphDatabase::Word(next.edge + GraphDatabase::kEdgeWord);
    if (m_constraint || m_heuristic) SetHpfNodeWrapper(points.there, points.thereId, targetId, there);
    float g = record->g;
    bool priced = false;
    if (request.level == 0 && static_cast<int16_t>(word >> 16) >= 0) {
      graph->currentEdge = next.edge;
      graph->currentEdgeSlot = next.edgeSlot;
      if (!context->IsEdgeUsableFor(graph, entity, false)) continue;
      // Path objects price their own edges.
      auto* object = static_cast<CHierarchicalPathObject*>(context->GetEdgePathObject(graph));
      if (object) {
        CPointWrapper from, to;
        CAttachedUID fromId, toId;
        SetHpfNodeWrapper(from, fromId, record->node, here);
        SetHpfNodeWrapper(to, toId, targetId, there);
        float cost = 0.0f;
        priced = true;
        if (object->GetCost(entity, from, to, m_constraint, &cost)) {
          g += cost;
        } else if (m_pathObjectsCanBlock) {
          // Refused: the entity hears when the object opens.
          CHierarchicalPathObjectManager* objects = object->GetManager();
          if (objects) object->GetBlockedEntities().Set(objects->GetEntitySlot(entity), true);
          continue;
        }
      }
    }
    if (!priced && m_constraint) {
      float cost = 0.0f;
      if (!m_constraint->GetPointWrapperCost(entity, points.here, points.there, &cost) && m_constraintsCanBlock) continue;
      g += cost;
    } else if (!priced) {
      g += static_cast<float>(word & 0xFFFFu) / 16.0f;
    }
    CHpfAstarRecord* target = nullptr;
    bool inOpen = false;
    bool fresh = false;
    int32_t openSlot = -1, closedSlot = -1;
    FindHpfRecord(pools, targetId, &openSlot, &closedSlot);
    if (openSlot >= 0) {
      if (g >= pools->openList[openSlot]->g) continue;
      target = pools->openList[openSlot];
      inOpen = true;
    } else if (closedSlot >= 0) {
      if (g >= pools->closedList[closedSlot]->g) continue;
      target = pools->closedList[closedSlot];
      pools->closedList[closedSlot] = nullptr;
      if (!g_hpfIndex.IsPlain())
        g_hpfIndex.Emptied(1, static_cast<uint32_t>(closedSlot), HpfRecordIndex(pools, target));
    }
    if (!target) {
      if (pools->recordsUsed >= CHpfAstarPools::kRecordCount) {
        *exhausted = true;
        return false;
      }
      target = &pools->records[pools->recordsUsed++];
      fresh = true;
    }
    target->node = targetId;
    target->nodeData = next.target;
    target->nodeSlot = next.targetSlot;
    target->link = graph;
    target->edge = next.edge;
    target->edgeSlot = next.edgeSlot;
    target->g = g;
    float h = 0.0f;
    if (m_heuristic)
      m_heuristic->EstimatePoints(entity, points.there, points.goal, &h);
    else
      h = HpfDistance(there, goalPosition);
    target->h = h;
    target->f = g + target->h;
    target->parent = record;
    if (fresh && !g_hpfIndex.IsPlain()) g_hpfIndex.Learn(target, HpfRecordIndex(pools, target));
    if (inOpen) {
      if (std::isnan(target->f)) g_hpfIndex.MakePlain();
      if (!g_hpfIndex.IsPlain()) g_hpfIndex.Reordered(pools, static_cast<uint32_t>(openSlot));
    } else if (!PutHpfRecord(pools, 0, target, freedSlot)) {
      *exhausted = true;
      return false;
    }
  }
  return true;
}

// The found nodes as path records from start to goal; the node count, or
// -1 when they do not fit.
int32_t CHierarchicalPathFinder::WriteSearchResult(const CSearchRequest& request, CHpfAstarRecord* goal) {
  CHierarchicalGraphManagerContext* context = request.context;
  CGraphHandle* graph = request.graph;
  CEntity* entity = GetEntity();
  uint32_t count = 0;
  for (CHpfAstarRecord* r = goal; r && count < CHpfAstarPools::kRecordCount; r = r->parent) g_hpfFoundChain[count++] = r;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    if (context->SelectEdgeTo(graph, static_cast<uint32_t>(g_hpfFoundChain[i + 1]->node),
                              static_cast<uint32_t>(g_hpfFoundChain[i]->node)))
      context->MarkEdgeUsedBy(graph, entity);
  }
  const CHpfPathBuffer::Block block = request.recordArea ? CHpfPathBuffer::kRecordArea : CHpfPathBuffer::kRefinementArea;
  const uint32_t size = m_pathBuffer.GetBlockSize(block);
  if (!request.recordArea && (count - 1) * 24 + 120 >= size) return -1;
  uint32_t& write = request.recordArea ? m_pathBuffer.recordWrite : m_pathBuffer.refinementWrite;
  uint32_t at = write;
  uint8_t* base = m_pathBuffer.GetBlock(block);
  for (uint32_t k = count; k-- > 0;) {
    const CHpfAstarRecord* node = g_hpfFoundChain[k];
    uint32_t ids[kHpfSubPathIds + 1];
    uint32_t idCount = 0;
    if (request.level > 0 && k > 0 &&
        context->SelectEdgeTo(graph, static_cast<uint32_t>(node->node), static_cast<uint32_t>(g_hpfFoundChain[k - 1]->node)))
      idCount = static_cast<uint32_t>(context->GetSubPathNodeIds(graph, ids, static_cast<int32_t>(kHpfSubPathIds)));
    graph->currentNode = node->nodeData;
    graph->currentNodeSlot = node->nodeSlot;
    ids[idCount++] = static_cast<uint32_t>(context->GetCurrentNodeSectorId(graph));
    const uint32_t bytes = kHpfRecordHeader + 4 * idCount;
    if (!base || at + bytes > size) return -1;
    CHpfPathRecord record;
    const uint32_t stored = GraphDatabase::Word(node->nodeData + GraphDatabase::kNodeId);
    record.nodeId = static_cast<int32_t>(request.recordArea ? stored : (stored & 0x7FFFFFFFu));
    const CVector position = HpfNodePosition(node->nodeData);
    record.position[0] = position.x;
    record.position[1] = position.y;
    record.position[2] = position.z;
    record.level = static_cast<uint16_t>(request.level);
    record.idCount = static_cast<uint16_t>(idCount);
    std::memcpy(base + at, &record, kHpfRecordHeader);
    std::memcpy(base + at + kHpfRecordHeader, ids, 4 * idCount);
    at += bytes;
  }
  write = at;
  return static_cast<int32_t>(count);
}

int32_t CHierarchicalPathFinder::Search(const CSearchRequest& request, bool sliced) {
  CHpfAstarPools* pools = GetSharedAstarPools();
  CHierarchicalGraphManagerContext* context = request.context;
  CGraphHandle* graph = request.graph;
  if (!pools || !context || !graph) return kSearchExhausted;
  if (!context->IsGraphReady(graph)) {
    ClearHpfResume();
    return kSearchGraphFailed;
  }
  CEntity* entity = GetEntity();
  if (!context->SelectNodeById(graph, static_cast<uint32_t>(request.goalNode))) {
    ClearHpfResume();
    return kSearchNoPath;
  }
  const CVector goalPosition = HpfNodePosition(graph->currentNode);
  const int32_t goalId = HpfNodeId(graph->currentNode);
  const bool resume = sliced && g_hpfResume.owner == this && g_hpfResume.entity == entity &&
                      g_hpfResume.startNode == request.startNode && g_hpfResume.goalNode == request.goalNode &&
                      g_hpfResume.constraint == m_constraint && g_hpfResume.heuristic == m_heuristic;
  ClearHpfResume();
  if (!resume) {
    std::memset(pools->openList, 0, pools->openUsed * sizeof(CHpfAstarRecord*));
    std::memset(pools->closedList, 0, pools->closedUsed * sizeof(CHpfAstarRecord*));
    pools->recordsUsed = pools->openUsed = pools->closedUsed = 0;
    g_hpfIndex.Reset();
    if (!context->SelectNodeById(graph, static_cast<uint32_t>(request.startNode))) return kSearchNoPath;
    CHpfAstarRecord* first = &pools->records[pools->recordsUsed++];
    first->node = HpfNodeId(graph->currentNode);
    first->nodeData = graph->currentNode;
    first->nodeSlot = graph->currentNodeSlot;
    first->link = graph;
    first->edge = nullptr;
    first->edgeSlot = nullptr;
    first->g = 0.0f;
    const CVector start = HpfNodePosition(first->nodeData);
    first->h = EstimateBetween(context, first->node, start, goalId, goalPosition);
    first->f = first->h;
    first->parent = nullptr;
    g_hpfIndex.Learn(first, 0);
    PutHpfRecord(pools, 0, first, -1);
  } else {
    g_hpfIndex.Rebuild(pools);
  }
  CTimeManager* time = GetCurrentTimeManager();
  const Wayfind::ElapsedTimeCallback clock = GetKernelParams().elapsedTime;
  float timeLeft = FLT_MAX;
  if (sliced && time && m_astarTask >= 0) timeLeft = time->GetRemainingTime(m_astarTask);
  float sliceStart = clock ? clock() : 0.0f;
  int32_t sliceLength = sliced ? static_cast<int32_t>((2.0f - m_cpuPrudence) * 10.0f) : INT_MAX;
  int32_t iterations = 0;
  int32_t total = 0;
  for (;;) {
    if (iterations >= sliceLength) {
      if (time) time->AddEstimatedTaskCost(m_astarLoopEstimate, iterations);
      const float now = clock ? clock() : 0.0f;
      const float took = now - sliceStart;
      timeLeft -= took;
      if (timeLeft <= 0.0f) {
        g_hpfResume = CHpfResumeRecord{entity, this, request.startNode, request.goalNode, m_constraint, m_heuristic};
        if (time) time->SetInterruptedEntity(entity);
        return kSearchSuspended;
      }
      // A slice that took no measurable time says nothing of the speed:
      // the next one is as long as a slice may be.
      float next = static_cast<float>(kMaxIterationsPerSlice);
      if (took > 0.0f)
        next = timeLeft * ((1.0f - m_cpuPrudence) * 0.5f + 0.5f) * static_cast<float>(sliceLength) / took;
      sliceLength = next >= static_cast<float>(kMaxIterationsPerSlice) ? kMaxIterationsPerSlice
                    : next <= static_cast<float>(kMinIterationsPerSlice) ? kMinIterationsPerSlice
                                                                          : static_cast<int32_t>(next);
      sliceStart = now;
      iterations = 0;
    }
    ++iterations;
    ++total;
    const bool plain = g_hpfIndex.IsPlain();
    const int32_t best = plain ? ScanHpfOpenBest(pools) : g_hpfIndex.Best();
    if (best < 0) return kSearchNoPath;
    CHpfAstarRecord* record = pools->openList[best];
    if (!plain) {
      g_hpfIndex.PopBest();
      g_hpfIndex.Emptied(0, static_cast<uint32_t>(best), HpfRecordIndex(pools, record));
    }
    pools->openList[best] = nullptr;
    if (record->node == goalId) {
      if (time) time->AddEstimatedTaskCost(m_astarLoopEstimate, sliced ? iterations : total);
      return WriteSearchResult(request, record) > 0 ? kSearchFound : kSearchNoPath;
    }
    bool exhausted = false;
    if (!ExpandSearchRecord(request, record, goalPosition, best, &exhausted) && exhausted) return kSearchExhausted;
    if (!PutHpfRecord(pools, 1, record, -1)) return kSearchExhausted;
  }
}

}  // namespace Nav
