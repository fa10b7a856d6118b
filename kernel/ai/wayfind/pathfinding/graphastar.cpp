// The graph A*: CSpatialGraph::ComputePath, ComputePathInSlices and
// BuildPath over the search memory of the world's graph manager.
#include <cmath>
#include <typeinfo>

#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

// The open list: a 4-ary heap of vertex ids ordered by f, then arrival. A cost
// that is not a number sorts after every other, as it would stay at the
// end of a list kept sorted by f. Arrivals are unique, so the order is
// total and the heads come out the same whatever the heap's layout.
class CAstarOpenList {
public:
  typedef CSearchMemory::COpenEntry Entry;

  explicit CAstarOpenList(CSearchMemory& memory) : m(memory) {}

  bool Empty() const { return m.openCount == 0; }
  uint32_t Top() const { return m.open[0].id; }
  // Only for a vertex stamped with the search's generation.
  bool Contains(uint32_t id) const { return m.openPosition[id] >= 0; }

  // The vertex enters with its current f.
  void Push(uint32_t id) {
    const Entry entry = {Key(m.f[id]), id, m.nextArrival++};
    SiftUp(m.openCount++, entry);
  }

  // An open vertex whose f went down arrives anew with it: the same as
  // taking it out and pushing it again, as its key only moves forward.
  void Lower(uint32_t id) {
    const Entry entry = {Key(m.f[id]), id, m.nextArrival++};
    SiftUp(static_cast<uint32_t>(m.openPosition[id]), entry);
  }

  void Remove(uint32_t id) {
    const int32_t at = m.openPosition[id];
    if (at < 0) return;
    m.openPosition[id] = -1;
    const Entry last = m.open[--m.openCount];
    if (static_cast<uint32_t>(at) == m.openCount) return;
    if (at > 0 && Before(last, m.open[(at - 1) / kArity])) SiftUp(static_cast<uint32_t>(at), last);
    else SiftDown(static_cast<uint32_t>(at), last);
  }

private:
  static const uint32_t kArity = 4;

  static float Key(float f) { return std::isnan(f) ? INFINITY : f; }
  static bool Before(const Entry& a, const Entry& b) {
    return a.f < b.f || (a.f == b.f && a.arrival < b.arrival);
  }
  void Place(uint32_t at, const Entry& entry) {
    m.open[at] = entry;
    m.openPosition[entry.id] = static_cast<int32_t>(at);
  }
  // Moves the hole at `at` up until the entry fits there.
  void SiftUp(uint32_t at, const Entry& entry) {
    while (at > 0) {
      const uint32_t parent = (at - 1) / kArity;
      if (!Before(entry, m.open[parent])) break;
      Place(at, m.open[parent]);
      at = parent;
    }
    Place(at, entry);
  }
  void SiftDown(uint32_t at, const Entry& entry) {
    for (;;) {
      const uint32_t first = kArity * at + 1;
      if (first >= m.openCount) break;
      const uint32_t end = first + kArity < m.openCount ? first + kArity : m.openCount;
      uint32_t child = first;
      for (uint32_t other = first + 1; other < end; ++other)
        if (Before(m.open[other], m.open[child])) child = other;
      if (!Before(m.open[child], entry)) break;
      Place(at, m.open[child]);
      at = child;
    }
    Place(at, entry);
  }

  CSearchMemory& m;
};

// Starts a search: a new generation makes every vertex neither open nor
// closed; the stamps are cleared only when the counter wraps.
void BeginAstarGeneration(CSearchMemory& memory) {
  if (++memory.generation == 0) {
    for (uint32_t i = 0; i < memory.vertexCapacity; ++i) memory.stamp[i] = 0;
    memory.generation = 1;
  }
}

// A vertex the search meets for the first time is neither open nor closed.
void StampAstarVertex(CSearchMemory& memory, uint32_t id) {
  if (memory.stamp[id] == memory.generation) return;
  memory.stamp[id] = memory.generation;
  memory.openPosition[id] = -1;
  memory.closed[id] = 0;
}

// One expansion step: the edge offers its end vertex to the open list.
struct CAstarExpansion {
  CSpatialGraph* graph;
  CSearchMemory& memory;
  uint32_t current;
  CVertex* goal;
  CEntity* entity;
  IConstraint* constraint;
  IHeuristic* heuristic;
  const CGraphWord* modifiers;
  CGraphFloat* costs;
  CGraphWord* predecessors;
  // The constraint is exactly the shortest-path one (not a class made from
  // it) and the heuristic exactly the straight-line one: their answers are
  // computed here as they would compute them.
  bool plainLengths;
  bool straightLine;
  // The graph's edge lengths, read in place for its own edge records.
  const CGraphFloat* lengths;
  uint32_t handle;

  // The edge is live in slot e and leads to the vertex slot `end`.
  void Offer(CEdge* edge, uint32_t e, uint32_t end) {
    ++memory.expansionCount;
    ++memory.visitCount;
    float cost = 0.0f;
    const uint32_t modifierHandle = modifiers ? modifiers[e] : 0;
    CEdgeCostModifier* modifier = modifierHandle ? ModifierFromHandle(modifierHandle) : nullptr;
    bool priced = true;
    if (modifier) priced = modifier->GetEdgeCost(entity, edge, constraint, &cost);
    else if (plainLengths) cost = lengths && handle != 0 && edge->graph == handle ? lengths[e] : GetEdgeLength(edge);
    else priced = constraint->GetEdgeCost(entity, edge, &cost);
    if (!priced) return;
    // The graph keeps the price; a negative one leaves the kept one in use.
    float edgeCost = 0.0f;
    if (costs) {
      if (cost >= 0.0f) costs[e] = cost;
      edgeCost = cost >= 0.0f ? cost : costs[e];
    }
    CVertex* successor = graph->GetVertex(end);
    if (!successor) return;
    float estimate = 0.0f;
    if (straightLine) estimate = PointDistance(successor->GetPosition(), goal->GetPosition());
    else if (!heuristic->EstimateVertices(entity, successor, goal, &estimate)) return;
    const uint32_t s = successor->id;
    const float g = memory.g[current] + edgeCost;
    const float f = g + estimate;
    StampAstarVertex(memory, s);
    CAstarOpenList open(memory);
    if (memory.closed[s]) {
      if (!(memory.f[s] > f)) return;
      memory.g[s] = g;
      memory.f[s] = f;
      memory.closed[s] = 0;
      predecessors[s] = e + 1;
      open.Push(s);
    } else if (open.Contains(s)) {
      if (!(memory.f[s] > f)) return;
      memory.g[s] = g;
      memory.f[s] = f;
      open.Lower(s);
      predecessors[s] = e + 1;
    } else {
      memory.g[s] = g;
      memory.f[s] = f;
      predecessors[s] = e + 1;
      open.Push(s);
    }
  }
};

// The outgoing edges of a graph without adjacency arrays (a chain that
// loops, or no room for them), as the traversal meets them.
class CAstarOfferTraversal : public CVertexTraversal {
public:
  explicit CAstarOfferTraversal(CAstarExpansion& expansion) : m_expansion(expansion) {}
  bool VisitEdge(CEdge* edge) override {
    m_expansion.Offer(edge, edge->id, m_expansion.graph->GetEndVertices()[edge->id]);
    return true;
  }

private:
  CAstarExpansion& m_expansion;
};

float ReadAstarClock() {
  const Wayfind::ElapsedTimeCallback clock = GetKernelParams().elapsedTime;
  return clock ? clock() : 0.0f;
}

void ChargeAstarLoop(CSearchMemory& memory) {
  if (memory.loopTaskId == -1) return;
  CWorld* world = GetCurrentWorld();
  CTimeManager* time = world ? world->GetTimeManager() : nullptr;
  if (time) time->AddEstimatedTime(time->GetEstimation(memory.loopTaskId) * static_cast<float>(memory.expansionCount));
}

// Refuses what the search cannot serve: a graph without search support,
// heuristic or constraint, vertices of another graph, or more vertex slots
// than the memory has room for.
bool AstarCanSearch(const CSpatialGraph* graph, const CSearchMemory& memory, const CVertex* start,
                    const CVertex* goal) {
  if (!(graph->GetFlags() & CSpatialGraph::kSearchSupport) || !graph->GetPredecessors()) return false;
  if (!graph->GetHeuristic() || !graph->GetConstraint()) return false;
  if (!start || !goal || graph->GetVertex(start->id) != start || graph->GetVertex(goal->id) != goal) return false;
  return graph->GetVertexSlotsUsed() <= memory.vertexCapacity;
}

bool StartAstarSearch(CSpatialGraph* graph, CSearchMemory& memory, CVertex* start, CVertex* goal, CEntity* entity) {
  memory.openCount = 0;
  memory.nextArrival = 0;
  BeginAstarGeneration(memory);
  StampAstarVertex(memory, start->id);
  memory.g[start->id] = 0.0f;
  float estimate = 0.0f;
  if (!graph->GetHeuristic()->EstimateVertices(entity, start, goal, &estimate)) return false;
  memory.f[start->id] = estimate;
  memory.searchStartId = static_cast<int32_t>(start->id);
  CAstarOpenList(memory).Push(start->id);
  return true;
}

// Expands the head vertex over its outgoing edges (the chain when the graph
// has one, each slot at most once; else every live edge in id order; read
// off the graph's adjacency arrays when it has them) and closes it. A head
// the graph no longer has is closed without expansion.
void ExpandAstarHead(CSpatialGraph* graph, CSearchMemory& memory, CVertex* goal, CEntity* entity) {
  CAstarOpenList open(memory);
  const uint32_t c = open.Top();
  if (graph->GetVertex(c)) {
    IConstraint* constraint = graph->GetConstraint();
    IHeuristic* heuristic = graph->GetHeuristic();
    CAstarExpansion expansion = {graph,
                                 memory,
                                 c,
                                 goal,
                                 entity,
                                 graph->GetConstraint(),
                                 graph->GetHeuristic(),
                                 graph->GetModifiers(),
                                 graph->GetCosts(),
                                 graph->GetPredecessors(),
                                 constraint && typeid(*constraint) == typeid(CConstraintShortestPath),
                                 heuristic && typeid(*heuristic) == typeid(CHeuristicEuclidianDistance),
                                 graph->GetLengths(),
                                 graph->GetHandle()};
    if (graph->PrepareOutAdjacency()) {
      const uint32_t* starts = graph->GetOutAdjacencyStarts();
      const CSpatialGraph::COutEntry* entries = graph->GetOutAdjacency();
      const bool chains = graph->IsOutAdjacencyFromChains();
      CEdge* edges = graph->GetEdges();
      for (uint32_t i = starts[c], end = starts[c + 1]; i < end; ++i) {
        const uint32_t e = entries[i].edge;
        if (edges[e].id != e) {
          if (chains) break;
          continue;
        }
        expansion.Offer(&edges[e], e, entries[i].end);
      }
    } else {
      CAstarOfferTraversal offers(expansion);
      offers.TraverseOutEdges(graph->GetVertex(c));
    }
  }
  open.Remove(c);
  memory.closed[c] = 1;
}

void UpdateAstarStatistics(uint32_t visits, float elapsed, uint32_t* sampleCount, float* meanTime,
                           float* timeDeviation) {
  const float k = static_cast<float>(*sampleCount), n = static_cast<float>(visits);
  if (k + n == 0.0f) return;
  const float mean = (k * *meanTime + elapsed) / (k + n);
  *timeDeviation = (std::fabs(n * mean - elapsed) + k * *timeDeviation) / (k + n);
  *meanTime = mean;
  *sampleCount += visits;
}

}  // namespace

bool CSpatialGraph::ComputePath(CPath* path, CVertex* start, CVertex* goal, CEntity* entity) {
  CGraphManager* manager = CGraphManager::GetWorldGraphManager();
  if (!manager || !path) return false;
  CSearchMemory& shared = manager->GetSearchMemory();
  if (!AstarCanSearch(this, shared, start, goal)) return false;
  if (m_firstIncoming && m_firstIncoming[goal->id] == kInvalidGraphId) return false;
  if (m_firstOutgoing && m_firstOutgoing[start->id] == kInvalidGraphId) return false;
  // A pending sliced search is another search's own state: this one works
  // beside it and gives back the predecessors it borrowed.
  if (shared.finished == 1) return SearchToTheEnd(shared, path, start, goal, entity);
  CSearchMemory* beside = manager->GetPlainSearchMemory();
  uint32_t* shelter = manager->GetPredecessorShelter();
  if (!beside || !shelter) return false;
  const uint32_t slots = m_vertexSlotsUsed;
  for (uint32_t i = 0; i < slots; ++i) shelter[i] = m_predecessor[i];
  const bool found = SearchToTheEnd(*beside, path, start, goal, entity);
  for (uint32_t i = 0; i < slots; ++i) m_predecessor[i] = shelter[i];
  return found;
}

bool CSpatialGraph::SearchToTheEnd(CSearchMemory& memory, CPath* path, CVertex* start, CVertex* goal,
                                   CEntity* entity) {
  memory.expansionCount = 0;
  if (!StartAstarSearch(this, memory, start, goal, entity)) return false;
  CAstarOpenList open(memory);
  while (!open.Empty()) {
    if (open.Top() == goal->id) {
      ChargeAstarLoop(memory);
      return BuildPathIn(memory, path, goal);
    }
    ExpandAstarHead(this, memory, goal, entity);
  }
  memory.searchStartId = -1;
  ChargeAstarLoop(memory);
  return false;
}

int CSpatialGraph::ComputePathInSlices(CPath* path, CVertex* start, CVertex* goal, CEntity* entity,
                                       uint32_t* sampleCount, float* meanTime, float* timeDeviation,
                                       float deviationFactor, float timeBudget, bool restart) {
  CGraphManager* manager = CGraphManager::GetWorldGraphManager();
  if (!manager || !path || !sampleCount || !meanTime || !timeDeviation) return 0;
  CSearchMemory& memory = manager->GetSearchMemory();
  if (!AstarCanSearch(this, memory, start, goal)) return 0;
  float sliceStart = ReadAstarClock();
  float divisor = *timeDeviation * deviationFactor + *meanTime;
  float allowance = divisor != 0.0f ? timeBudget / divisor : 1.0f;

  bool startAnew = restart || memory.finished == 1;
  if (!startAnew) {
    if (memory.searchStart != start) {
      startAnew = true;
      memory.searchStartId = -1;
    } else if (memory.savedStart != start || memory.savedGoal != goal || memory.savedEntity != entity ||
               memory.savedHeuristic != m_heuristic || memory.savedConstraint != m_constraint) {
      startAnew = true;
    }
  }
  if (startAnew) {
    memory.finished = 1;
    if (!StartAstarSearch(this, memory, start, goal, entity)) return 0;
    memory.searchStart = start;
  }

  memory.expansionCount = 0;
  CAstarOpenList open(memory);
  while (!open.Empty()) {
    if (open.Top() == goal->id) {
      const uint32_t visits = memory.expansionCount;
      memory.finished = BuildPath(path, goal) ? 1 : 0;
      ChargeAstarLoop(memory);
      UpdateAstarStatistics(visits, ReadAstarClock() - sliceStart, sampleCount, meanTime, timeDeviation);
      return memory.finished ? 1 : 0;
    }
    ExpandAstarHead(this, memory, goal, entity);
    if (static_cast<float>(memory.expansionCount) < allowance) continue;
    ChargeAstarLoop(memory);
    const float elapsed = ReadAstarClock() - sliceStart;
    if (elapsed > timeBudget) {
      UpdateAstarStatistics(memory.expansionCount, elapsed, sampleCount, meanTime, timeDeviation);
      memory.savedStart = start;
      memory.savedGoal = goal;
      memory.savedEntity = entity;
      memory.savedHeuristic = m_heuristic;
      memory.savedConstraint = m_constraint;
      memory.finished = 0;
      return 2;
    }
    UpdateAstarStatistics(memory.expansionCount, elapsed, sampleCount, meanTime, timeDeviation);
    divisor = *timeDeviation * deviationFactor + *meanTime;
    allowance = divisor != 0.0f ? (timeBudget - elapsed) / divisor : 1.0f;
    timeBudget -= elapsed;
    sliceStart = ReadAstarClock();
    memory.expansionCount = 0;
  }
  ChargeAstarLoop(memory);
  memory.finished = 1;
  memory.searchStartId = -1;
  memory.searchStart = nullptr;
  return 0;
}

bool CSpatialGraph::BuildPath(CPath* path, CVertex* goal) {
  CGraphManager* manager = CGraphManager::GetWorldGraphManager();
  return manager && BuildPathIn(manager->GetSearchMemory(), path, goal);
}

bool CSpatialGraph::BuildPathIn(CSearchMemory& memory, CPath* path, CVertex* goal) {
  if (!path || !goal) return false;
  path->graph = this;
  path->hasModifiers = 0;
  const uint32_t startId = static_cast<uint32_t>(memory.searchStartId);
  uint32_t n = 0;
  for (const CVertex* vertex = goal; vertex->id != startId;) {
    const CEdge* edge = vertex->GetPredecessor();
    vertex = edge ? edge->GetStart() : nullptr;
    ++n;
    // A chain of predecessors longer than the graph has vertices loops.
    if (!vertex || (n >= m_vertexCount && vertex->id != startId)) {
      path->nodeCount = 0;
      return false;
    }
  }
  if (n + 1 > path->capacity) {
    path->truncated = 1;
    path->nodeCount = static_cast<int32_t>(path->capacity);
  } else {
    path->truncated = 0;
    path->nodeCount = static_cast<int32_t>(n + 1);
  }
  if (path->nodeCount >= 1) {
    const uint32_t last = static_cast<uint32_t>(path->nodeCount) - 1;
    path->vertexIds[last] = goal->id;
    path->edgeIds[last] = kInvalidGraphId;
    path->positions[last] = goal->GetPosition();
    path->modifiers[last] = nullptr;
  }
  const CVertex* current = goal;
  for (; n > path->capacity; --n) {
    const CEdge* edge = current->GetPredecessor();
    path->remainingCost += GetEdgeLength(edge);
    current = edge->GetStart();
  }
  for (uint32_t i = n; i >= 1 && current->id != startId; --i) {
    const CEdge* edge = current->GetPredecessor();
    const CVertex* from = edge->GetStart();
    path->vertexIds[i - 1] = from->id;
    path->edgeIds[i - 1] = edge->id;
    path->positions[i - 1] = from->GetPosition();
    path->modifiers[i - 1] = m_modifier ? ModifierFromHandle(m_modifier[edge->id]) : nullptr;
    if (path->modifiers[i - 1]) path->hasModifiers = 1;
    current = from;
  }
  memory.searchStartId = -1;
  memory.searchStart = nullptr;
  return true;
}

}  // namespace Nav
