/*
 * Runs graph searches in small steps under the time manager's budget and supplies an A* search as
 * one such traversal. Run asks for permission, RunOneStep takes one step and hands its result to a
 * visit hook, and a search cut short by the budget keeps its state for the next call. An A* step
 * expands the vertex on top of the open heap and pushes its outgoing edges through a small helper
 * traversal. The per-vertex arrays are indexed by vertex id, so memory must be set for the graph's
 * size before a search can expand anything.
 */
#include "kernel/ai/wayfind/pathfinding/smartgraphtraversal.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

// The largest finite float stands for "not reached" in the cost arrays and for "no limit" in the
// maximum cost and distance.
const float kTraversalLargestFloat = 3.4028235e38f;

}  // namespace

// ---- the budgeted base

CSmartGraphTraversal::CSmartGraphTraversal()
    : m_graph(nullptr), m_aperiodicTask(-1), m_estimatedTask(-1), m_finished(0), m_poolIndex(-1) {}

// A null node is accepted and keeps the defaults. "Class" is skipped here, but any other key that
// ReadParam refuses fails the initialisation.
bool CSmartGraphTraversal::Init(CData* node) {
  if (!node) return true;
  for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
    CData* child = node->GetChild(i);
    if (KeysEqual(child->GetKey(), "Class")) continue;
    if (!ReadParam(child)) return false;
  }
  return true;
}

// The base has no use for the graph manager; the A* override sizes its memory by it.
bool CSmartGraphTraversal::InitForGraphs(CData* node, CGraphManager*) { return Init(node); }

// Derived classes try their own keys first and pass the rest here, so false means that no level
// knows the key.
bool CSmartGraphTraversal::ReadParam(CData* child) {
  const char* key = child ? child->GetKey() : nullptr;
  if (!key) return false;
  if (IsIgnoredKey(key) || KeysEqual(key, "InstanceCount")) return true;
  CTimeManager* time = GetCurrentTimeManager();
  if (KeysEqual(key, "AperiodicTask")) {
    m_aperiodicTask = time ? time->FindAperiodicTask(child->GetValue()) : -1;
    return true;
  }
  if (KeysEqual(key, "EstimatedTask")) {
    // The estimated task is set only under a deterministic time manager. Otherwise it stays as it
    // was, by default -1, and Run charges no estimated cost.
    if (time && time->IsDeterministic()) m_estimatedTask = time->FindEstimatedTask(child->GetValue());
    return true;
  }
  return false;
}

// Reports two things: stepped tells whether the step produced an edge or vertex, and the return
// value is false only when the visit hook asks to stop. OnStep is called only after a visit that
// lets the run go on.
bool CSmartGraphTraversal::RunOneStep(bool edges, bool* stepped) {
  if (edges) {
    CEdge* edge = StepEdge();
    *stepped = edge != nullptr;
    if (edge && !VisitEdge(edge)) return false;
  } else {
    CVertex* vertex = StepVertex();
    *stepped = vertex != nullptr;
    if (vertex && !VisitVertex(vertex)) return false;
  }
  if (*stepped) OnStep();
  return true;
}

// Asks the time manager before every single step, so a run stops within
// one step of the frame's budget.
void CSmartGraphTraversal::Run(bool edges, CRunScope scope, const CEntity* entity, const CTeam* team) {
  CTimeManager* time = GetCurrentTimeManager();
  // Without a time manager nothing runs and the finished flag keeps its value.
  if (!time) return;
  const int32_t task = m_aperiodicTask;
  // Priority is added once per call, before permission is asked, so a search refused in one call
  // asks with more weight in the next.
  if (scope == kRunEntity) time->AccumulateEntityTaskPriority(task, entity);
  if (scope == kRunTeam) time->AccumulateTeamTaskPriority(task, team);
  for (;;) {
    const bool allowed = scope == kRunPlain    ? time->CanRunAperiodicTask(task)
                         : scope == kRunEntity ? time->CanRunAperiodicTaskForEntity(task, entity)
                                               : time->CanRunAperiodicTaskForTeam(task, team);
    if (!allowed) break;
    // Begin and End must use the same scope and enclose exactly one step, so that the time spent
    // goes to the right task and owner.
    if (scope == kRunPlain) time->BeginAperiodicTask(task);
    else if (scope == kRunEntity) time->BeginAperiodicTaskForEntity(task, entity);
    else time->BeginAperiodicTaskForTeam(task, team);
    bool stepped = false;
    const bool goOn = RunOneStep(edges, &stepped);
    if (goOn && m_estimatedTask >= 0) time->AddEstimatedTaskCost(m_estimatedTask, 1);
    if (scope == kRunPlain) time->EndAperiodicTask(task);
    else if (scope == kRunEntity) time->EndAperiodicTaskForEntity(task, entity);
    else time->EndAperiodicTaskForTeam(task, team);
    // A refusal by the visit hook leaves the loop without marking the search finished, so a later
    // call can carry on from the same state.
    if (!goOn) break;
    if (!stepped) m_finished = 1;
    // The flag is tested apart from the step's result, so a hook that sets it ends the run as
    // well.
    if (m_finished) break;
  }
  // An unfinished search keeps the priority it has gathered; only a finished one gives it back.
  if (!m_finished) return;
  if (scope == kRunEntity) time->ResetEntityTaskPriority(task, entity);
  if (scope == kRunTeam) time->ResetTeamTaskPriority(task, team);
}

// The six entry points differ only in whether edges or vertices are visited and in who is charged.
// The owner that does not apply is passed as null, and Run does not read it for that scope.
void CSmartGraphTraversal::RunEdgesForTeam(CTeam* team) { Run(true, kRunTeam, nullptr, team); }
void CSmartGraphTraversal::RunEdgesForEntity(CEntity* entity) { Run(true, kRunEntity, entity, nullptr); }
void CSmartGraphTraversal::RunEdges() { Run(true, kRunPlain, nullptr, nullptr); }
void CSmartGraphTraversal::RunVerticesForTeam(CTeam* team) { Run(false, kRunTeam, nullptr, team); }
void CSmartGraphTraversal::RunVerticesForEntity(CEntity* entity) { Run(false, kRunEntity, entity, nullptr); }
void CSmartGraphTraversal::RunVertices() { Run(false, kRunPlain, nullptr, nullptr); }

// ---- biases

CPropagationBias* CZeroBias::Create() { return new CZeroBias(); }
const CPropagationBiasClass* CZeroBias::GetClass() const { return &g_CZeroBiasRecord; }
// With a zero estimate f equals g, which turns the A* search into Dijkstra's: vertices are taken
// by cost from the start alone.
bool CZeroBias::Estimate(CEntity*, const CVertex*, float* estimate) {
  *estimate = 0.0f;
  return true;
}

// ---- the A* traversal

namespace {

// The push of every outgoing edge of one expanded vertex.
class CPushSuccessorsNodeTraversal : public CVertexTraversal {
public:
  CPushSuccessorsNodeTraversal(CAstarTraversal* traversal, CVertex* vertex) : m_traversal(traversal), m_vertex(vertex) {}
  // PushSuccessor returns true even for an edge it rejects, so one unusable edge does not cut off
  // the ones after it.
  bool VisitEdge(CEdge* edge) override { return m_traversal->PushSuccessor(m_vertex, edge); }

private:
  CAstarTraversal* m_traversal;
  CVertex* m_vertex;
};

}  // namespace

CAstarTraversal::CAstarTraversal()
    : m_entity(nullptr),
      m_startVertex(nullptr),
      m_maxCost(kTraversalLargestFloat),
      m_maxDistance(kTraversalLargestFloat),
      m_constraint(nullptr),
      m_bias(nullptr),
      m_memory(0),
      m_open(nullptr),
      m_openPosition(nullptr),
      m_closed(nullptr),
      m_closedPosition(nullptr),
      m_g(nullptr),
      m_f(nullptr) {
  // Overrides the base's 0: there is nothing to search until Reset clears the flag.
  m_finished = 1;
}

CAstarTraversal::~CAstarTraversal() { FreeMemory(); }

// Leaves every pointer null and the size 0, so it can be called again, also after a partial
// allocation. Reset and Expand recognise missing memory by the null open list.
void CAstarTraversal::FreeMemory() {
  delete m_open;
  delete m_closed;
  Free(m_openPosition);
  Free(m_closedPosition);
  Free(m_g);
  Free(m_f);
  m_openHeap.Free();
  m_open = m_closed = nullptr;
  m_openPosition = m_closedPosition = nullptr;
  m_g = m_f = nullptr;
  m_memory = 0;
}

// Makes room for vertex ids 0 to n - 1. Memory of the right size is reused, but the search starts
// over in either case because Reset runs at the end.
bool CAstarTraversal::SetMemory(uint32_t n) {
  if (n < 1) n = 1;
  if (n != m_memory || !m_open) {
    FreeMemory();
    const uint64_t pointerBytes = static_cast<uint64_t>(n) * sizeof(CItemCell*);
    const uint64_t floatBytes = static_cast<uint64_t>(n) * sizeof(float);
    // Allocate takes a 32-bit size. With 8-byte pointers the limit is 536870911 vertices; the
    // float arrays need no more than that, so one test covers both.
    if (pointerBytes > 0xFFFFFFFFu) return false;
    m_open = new CItemList(n);
    m_closed = new CItemList(n);
    m_openPosition = static_cast<CItemCell**>(Allocate(static_cast<uint32_t>(pointerBytes)));
    m_closedPosition = static_cast<CItemCell**>(Allocate(static_cast<uint32_t>(pointerBytes)));
    m_g = static_cast<float*>(Allocate(static_cast<uint32_t>(floatBytes)));
    m_f = static_cast<float*>(Allocate(static_cast<uint32_t>(floatBytes)));
    const bool heap = m_openHeap.Allocate(n, n);
    if (!m_open || !m_closed || !m_open->HasCells() || !m_closed->HasCells() || !m_openPosition ||
        !m_closedPosition || !m_g || !m_f || !heap) {
      FreeMemory();
      return false;
    }
    // The size is set only once every part exists, so a nonzero m_memory means the whole set is
    // usable.
    m_memory = n;
  }
  Reset();
  return true;
}

// The parameters are read first, so a configured "TraversalAstarMemory" takes precedence over the
// graphs. Otherwise the largest graph decides: 200, 1500 and 900 vertices give 1500. Without a
// manager or any vertex it fails.
bool CAstarTraversal::InitForGraphs(CData* node, CGraphManager* manager) {
  if (!Init(node)) return false;
  if (m_memory) return true;
  if (!manager) return false;
  uint32_t largest = 0;
  for (uint32_t i = 0; i < manager->GetGraphCount(); ++i) {
    CGraphManager::CGraphMap* map = manager->GetGraphMap(i);
    if (map && map->graph && map->graph->GetVertexCount() > largest) largest = map->graph->GetVertexCount();
  }
  return largest > 0 && SetMemory(largest);
}

bool CAstarTraversal::ReadParam(CData* child) {
  const char* key = child ? child->GetKey() : nullptr;
  if (KeysEqual(key, "TraversalAstarMemory")) {
    const int32_t n = ParseInteger(child->GetValue());
    // Zero and negative sizes become 1. Allocation happens right here, so a lack of memory fails
    // the parameter.
    return SetMemory(n > 0 ? static_cast<uint32_t>(n) : 1u);
  }
  if (KeysEqual(key, "MaxDistance")) {
    // The distance is given in metres and turned into world units, as it is compared with vertex
    // positions. MaxCost is a plain cost and is not scaled.
    m_maxDistance = static_cast<float>(ParseReal(child->GetValue())) * GetOneMeter();
    return true;
  }
  if (KeysEqual(key, "MaxCost")) {
    m_maxCost = static_cast<float>(ParseReal(child->GetValue()));
    return true;
  }
  return CSmartGraphTraversal::ReadParam(child);
}

// Compares the slots used instead of the vertex count, because ids index the arrays and may run
// past the count when slots are empty.
bool CAstarTraversal::FitsGraph() const {
  return m_graph && m_memory > 0 && m_graph->GetVertexSlotsUsed() <= m_memory;
}

// Starts the search over from the current start vertex and clears the finished flag even when
// there is no memory yet.
void CAstarTraversal::Reset() {
  m_finished = 0;
  if (!m_open) return;
  while (m_open->GetHead()) m_open->Remove(m_open->GetHead());
  while (m_closed->GetHead()) m_closed->Remove(m_closed->GetHead());
  m_openHeap.Clear();
  for (uint32_t i = 0; i < m_memory; ++i) {
    m_openPosition[i] = nullptr;
    m_closedPosition[i] = nullptr;
    m_g[i] = kTraversalLargestFloat;
    m_f[i] = kTraversalLargestFloat;
  }
  // With no start vertex, or one beyond the arrays, the open list stays empty and the first step
  // finds nothing.
  if (!m_startVertex || m_startVertex->GetId() >= m_memory) return;
  const uint32_t id = m_startVertex->GetId();
  float estimate = 0.0f;
  if (m_bias) m_bias->Estimate(m_entity, m_startVertex, &estimate);
  m_g[id] = 0.0f;
  // The start costs nothing, so its f is the estimate alone. It must be stored before InsertOpen,
  // which reads the heap key from m_f.
  m_f[id] = m_bias ? estimate : 0.0f;
  m_openPosition[id] = InsertOpen(CAstarItem(m_startVertex, nullptr));
}

void CAstarTraversal::SetStartVertex(CVertex* vertex) {
  m_startVertex = vertex;
  Reset();
}

// The caller must have stored the new f already and must have taken out any earlier entry of the
// vertex; otherwise the heap would hold it under a stale key or twice.
CAstarTraversal::CItemCell* CAstarTraversal::InsertOpen(const CAstarItem& item) {
  const uint32_t id = item.vertex->GetId();
  CItemCell* cell = m_open->Insert(item).GetCell();
  // One cell and one heap entry per open vertex: the heap has room.
  if (cell) m_openHeap.Push(m_f[id], id);
  return cell;
}

// The vertex must be open. List cell, heap entry and position are cleared together, since each is
// used to reach or judge the others.
void CAstarTraversal::RemoveOpen(uint32_t id) {
  m_open->Remove(m_openPosition[id]);
  m_openHeap.Remove(id);
  m_openPosition[id] = nullptr;
}

// Keeps the closed list in ascending f by walking back from the tail. With 3, 5 and 8 closed, a
// new 5 goes in before the 8, after the equal one.
CAstarTraversal::CItemCell* CAstarTraversal::InsertClosed(const CAstarItem& item) {
  const float f = m_f[item.vertex->GetId()];
  CItemCell* before = nullptr;
  for (CItemCell* cell = m_closed->GetTail(); cell && m_f[cell->value.vertex->GetId()] > f; cell = cell->previous)
    before = cell;
  return m_closed->Insert(item, before).GetCell();
}

// A modifier registered for the edge decides the price in place of the constraint, which it
// receives as an argument. An edge with neither a modifier nor a constraint cannot be priced and
// is treated as impassable.
bool CAstarTraversal::PriceEdge(CEdge* edge, float* cost) {
  const uint32_t handle = m_graph->GetModifiers() ? m_graph->GetModifiers()[edge->GetId()] : 0;
  CEdgeCostModifier* modifier = handle ? ModifierFromHandle(handle) : nullptr;
  if (modifier) return modifier->GetEdgeCost(m_entity, edge, m_constraint, cost);
  return m_constraint && m_constraint->GetEdgeCost(m_entity, edge, cost);
}

// Works out the successor's cost through this edge and keeps it only if it is new or better. With
// g 4 at the expanded vertex, an edge cost of 2 and an estimate of 3, the successor gets g 6 and f
// 9: an open entry with f 10 is replaced, one with f 9 stays.
bool CAstarTraversal::PushSuccessor(CVertex* expanded, CEdge* edge) {
  float cost = 0.0f;
  if (!PriceEdge(edge, &cost)) return true;
  const uint32_t c = expanded->GetId();
  // A total equal to the limit still passes: with a maximum of 10 and g 8, an edge of cost 2 is
  // kept and one of cost 3 dropped.
  if (m_g[c] + cost > m_maxCost) return true;
  // (Without a max distance nothing is measured.)
  if (m_startVertex && m_maxDistance < kTraversalLargestFloat &&
      PointDistance(m_startVertex->GetPosition(), expanded->GetPosition()) > m_maxDistance)
    return true;
  // The distance limit is measured to the expanded vertex, so a successor just beyond it may still
  // be opened, though its own edges then lead nowhere.
  CVertex* successor = edge->GetEnd();
  if (!successor) return true;
  float h = 0.0f;
  if (m_bias && !m_bias->Estimate(m_entity, successor, &h)) return true;
  const uint32_t s = successor->GetId();
  const float g = m_g[c] + cost;
  const float f = g + h;
  if (m_closedPosition[s]) {
    // A closed vertex is reopened only for a strictly smaller f, so equal paths do not send it
    // back and forth between the lists.
    if (!(f < m_f[s])) return true;
    m_g[s] = g;
    m_f[s] = f;
    m_openPosition[s] = InsertOpen(CAstarItem(successor, edge));
    m_closed->Remove(m_closedPosition[s]);
    m_closedPosition[s] = nullptr;
  } else if (m_openPosition[s]) {
    if (!(m_f[s] > f)) return true;
    m_g[s] = g;
    m_f[s] = f;
    // The old entry must go before the new one is inserted: RemoveOpen finds it through
    // m_openPosition, which the insertion overwrites. The new item also carries the better edge.
    RemoveOpen(s);
    m_openPosition[s] = InsertOpen(CAstarItem(successor, edge));
  } else {
    m_g[s] = g;
    m_f[s] = f;
    m_openPosition[s] = InsertOpen(CAstarItem(successor, edge));
  }
  return true;
}

bool CAstarTraversal::Expand(CAstarItem* head) {
  // A graph with more vertex slots than the per-vertex arrays cannot be
  // expanded without writing past them: it gives no result.
  if (!m_open || m_openHeap.IsEmpty() || !FitsGraph()) return false;
  // The heap holds only ids; the item with the edge that led to the vertex comes from its list
  // cell. It is copied out, since the expansion may remove that cell.
  const uint32_t id = m_openHeap.Top().payload;
  CItemCell* cell = m_openPosition[id];
  *head = cell->value;
  CPushSuccessorsNodeTraversal push(this, head->vertex);
  push.TraverseOutEdges(head->vertex);
  // The vertex is closed only after its edges are pushed, so an edge leading back to it meets it
  // as open and has to beat its present f.
  m_closedPosition[id] = InsertClosed(*head);
  // The head may have been re-inserted by its own expansion (a loop edge):
  // only the cell taken is removed.
  if (m_openPosition[id] == cell) RemoveOpen(id);
  return true;
}

// Null means that nothing is left to expand or that the graph does not fit the memory; RunOneStep
// reports both as no step.
CVertex* CAstarTraversal::StepVertex() {
  CAstarItem head;
  return Expand(&head) ? head.vertex : nullptr;
}

CEdge* CAstarTraversal::StepEdge() {
  CAstarItem head;
  return Expand(&head) ? head.edge : nullptr;
}

void CAstarTraversal::DebugDraw() {
  const CKernelParams& params = GetKernelParams();
  // Both callbacks are needed, and the lists must exist, before anything is drawn.
  if (!params.debugPoint || !params.debugLine || !m_open) return;
  const CItemList* lists[2] = {m_open, m_closed};
  // Row 0 colours the open list and row 1 the closed one: three values for the point, then three
  // for the line.
  const int colours[2][6] = {{92, 255, 92, 128, 255, 128}, {255, 92, 92, 255, 128, 128}};
  for (int l = 0; l < 2; ++l) {
    for (CItemCell* cell = lists[l]->GetHead(); cell; cell = cell->next) {
      const int* c = colours[l];
      params.debugPoint(cell->value.vertex->GetPosition(), c[0], c[1], c[2]);
      // The start vertex was reached by no edge, so it is drawn as a point alone.
      if (!cell->value.edge) continue;
      CVertex* from = cell->value.edge->GetStart();
      if (from) params.debugLine(from->GetPosition(), cell->value.vertex->GetPosition(), c[3], c[4], c[5]);
    }
  }
}

}  // namespace Nav
