/*
 * Runs graph searches in slices granted by the time manager, with an A* search as the concrete
 * traversal. A handle strategy supplies the graph and may offer a larger one while the search goes
 * on; the search is over when both m_final and m_ended are true. Update calls lead to RunSteps,
 * which prepares the graph and then repeats single steps. An A* step moves the lowest-priority
 * node from the open list to the closed list, and ExtractPath follows parent links through the
 * closed list. The graph handle's current node and edge act as a shared cursor. A strategy, list
 * memory and a start node must be set before Start.
 */
#include "kernel/ai/wayfind/hierarchical/hierarchicaltraversal.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/graphdatabase.h"
#include "kernel/ai/wayfind/hierarchical/handlestrategies.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobject.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

// The largest finite float. The limits are tested with >, so no finite distance or cost is
// rejected until a key or setter lowers them.
const float kUnset = 3.4028235e38f;

// Reads x, y and z as three consecutive 4-byte reals from the raw node record, starting at
// kNodePosition.
CVector NodePosition(const uint8_t* node) {
  return CVector(GraphDatabase::Real(node + GraphDatabase::kNodePosition),
                 GraphDatabase::Real(node + GraphDatabase::kNodePosition + 4),
                 GraphDatabase::Real(node + GraphDatabase::kNodePosition + 8));
}

}  // namespace

// ---------------------------------------------------------------- base

CHierarchicalGraphTraversal::CHierarchicalGraphTraversal()
    : m_strategy(nullptr), m_graph(nullptr), m_aperiodicTask(-1), m_final(true), m_ended(true), m_estimatedTask(-1),
      m_poolIndex(-1) {}

// The traversal owns its strategy. Graphs are released first because the strategy is the object
// that holds them.
CHierarchicalGraphTraversal::~CHierarchicalGraphTraversal() {
  if (!m_strategy) return;
  m_strategy->ReleaseGraphs();
  delete m_strategy;
}

// Hands each child except Class to ReadParam and stops at the first one refused, so an unknown key
// fails the whole Init unless IsIgnoredKey accepts it. A null node is allowed, but the result is
// still false until a strategy exists.
bool CHierarchicalGraphTraversal::Init(CData* node) {
  if (node) {
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
      CData* child = node->GetChild(i);
      if (KeysEqual(child->GetKey(), "Class")) continue;
      if (!ReadParam(child)) return false;
    }
  }
  return m_strategy != nullptr;
}

// Builds the strategy through the factory registered under the child's Class value. The old
// strategy is given up only after the new one exists, so a missing or unknown class leaves the
// current one in place.
bool CHierarchicalGraphTraversal::ReadHandleStrategy(CData* child) {
  const char* className = child->GetChildValue("Class");
  const auto* record = className ? IHierarchicalTraversalHandleStrategyClass::FindByName(className) : nullptr;
  IHierarchicalTraversalHandleStrategy* strategy = record && record->GetFactory() ? record->GetFactory()() : nullptr;
  if (!strategy) return false;
  // A strategy that refuses its parameters is still used.
  strategy->Init(child);
  if (m_strategy) {
    m_strategy->ReleaseGraphs();
    delete m_strategy;
  }
  m_strategy = strategy;
  return true;
}

// Handles the keys common to all traversals; a derived class looks at its own keys first and
// passes the rest here. Task names become indices: an aperiodic task without a time manager or a
// value becomes -1, while an estimated task keeps its former index when no estimates are
// configured.
bool CHierarchicalGraphTraversal::ReadParam(CData* child) {
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  CTimeManager* time = GetCurrentTimeManager();
  if (KeysEqual(key, "InstanceCount")) return true;
  if (KeysEqual(key, "AperiodicTask")) {
    m_aperiodicTask = time && value ? time->FindAperiodicTask(value) : -1;
    return true;
  }
  if (KeysEqual(key, "EstimatedTask")) {
    if (time && time->GetMaxEstimated() > 0 && value) m_estimatedTask = time->FindEstimatedTask(value);
    return true;
  }
  if (KeysEqual(key, "HandleStrategy")) return ReadHandleStrategy(child);
  return IsIgnoredKey(key);
}

// Nothing is stored in the traversal itself: context and path finder live in the strategy, so
// setting them before a strategy has been read has no effect.
void CHierarchicalGraphTraversal::SetContext(CHierarchicalGraphManagerContext* context) {
  if (m_strategy) m_strategy->SetContext(context);
}

void CHierarchicalGraphTraversal::SetPathFinder(CHierarchicalPathFinder* pathFinder) {
  if (m_strategy) m_strategy->SetPathFinder(pathFinder);
}

CHierarchicalGraphManagerContext* CHierarchicalGraphTraversal::GetContext() const {
  return m_strategy ? m_strategy->GetContext() : nullptr;
}

bool CHierarchicalGraphTraversal::Start(const CVector& min, const CVector& max, int32_t kind, uint32_t level) {
  if (!m_strategy) return false;
  CHierarchicalGraphManagerContext* context = m_strategy->GetContext();
  CHierarchicalPathFinder* pathFinder = m_strategy->GetPathFinder();
  // A path finder bound to a different context would work on other graph data than this search, so
  // the start is refused.
  if (context && pathFinder && pathFinder->Context() != context) return false;
  m_graph = m_strategy->StartGraph(min, max, kind, level);
  if (!m_graph) return false;
  // OfferLargerGraph tells whether a bigger graph may follow. If it does, m_final stays false and
  // reaching the end of this graph does not yet finish the search.
  m_final = !m_strategy->OfferLargerGraph();
  m_ended = false;
  return true;
}

// Returns to the idle state that the constructor sets up: no graph and both flags true, which
// callers read as a finished search.
void CHierarchicalGraphTraversal::Stop() {
  if (m_strategy) m_strategy->ReleaseGraphs();
  m_graph = nullptr;
  m_final = m_ended = true;
}

// The larger graph is searched afresh: OnGraphChanged lets the derived class drop its results from
// the smaller one, and m_ended is cleared so that stepping resumes. Another, still larger graph
// may then be offered.
void CHierarchicalGraphTraversal::SwitchToLargerGraph() {
  m_graph = m_strategy->TakeLargerGraph();
  OnGraphChanged();
  m_final = !m_strategy->OfferLargerGraph();
  m_ended = false;
}

// Decides whether steps may run in this call. False means either that the search was stopped or
// that the graph needs more time, in which case a later update tries again.
bool CHierarchicalGraphTraversal::PrepareGraph() {
  CHierarchicalGraphManagerContext* context = GetContext();
  if (!m_graph || !context || (m_final && m_ended)) {
    Stop();
    return false;
  }
  // A lost graph matters only while the search still needs it. After a rebuild the call still
  // returns false, so no step touches the new graph before a later call finds it ready.
  if (context->IsGraphLost(m_graph) && !m_ended) {
    m_graph = m_strategy->RebuildGraph();
    if (!m_graph) Stop();
    return false;
  }
  if (!context->IsGraphReady(m_graph) && !m_ended) return false;
  if (m_final || !m_strategy->IsLargerGraphReady()) return true;
  // While the current search is running, the strategy can hold back the switch. Once that search
  // has ended, the larger graph is taken regardless, since nothing is left to do on the smaller
  // one.
  if (!m_strategy->CanSwitchGraph() && !m_ended) return true;
  SwitchToLargerGraph();
  return m_graph != nullptr;
}

namespace {

// The time manager's task operations of one owner: the whole task, an
// entity or a team.
bool MayRun(CTimeManager* time, int32_t task, CEntity* entity, CTeam* team, int owner) {
  // Only the pointer that matches the owner is read; the update methods pass null for the other
  // one, and null for both in the task-wide case.
  if (owner == 1) return time->CanRunAperiodicTaskForEntity(task, entity);
  if (owner == 2) return time->CanRunAperiodicTaskForTeam(task, team);
  return time->CanRunAperiodicTask(task);
}

void BeginStep(CTimeManager* time, int32_t task, CEntity* entity, CTeam* team, int owner) {
  if (owner == 1) time->BeginAperiodicTaskForEntity(task, entity);
  else if (owner == 2) time->BeginAperiodicTaskForTeam(task, team);
  else time->BeginAperiodicTask(task);
}

void EndStep(CTimeManager* time, int32_t task, CEntity* entity, CTeam* team, int owner) {
  if (owner == 1) time->EndAperiodicTaskForEntity(task, entity);
  else if (owner == 2) time->EndAperiodicTaskForTeam(task, team);
  else time->EndAperiodicTask(task);
}

}  // namespace

// Shared loop behind the six update methods; edges selects StepEdge and EvaluateEdge instead of
// the node versions. Each step is bracketed by BeginStep and EndStep so the time manager can
// account for it and decide whether another may follow.
void CHierarchicalGraphTraversal::RunSteps(const CTaskOwner& owner, bool edges) {
  CTimeManager* time = GetCurrentTimeManager();
  if (!time) return;
  const int kind = owner.owner;
  // Priority is accumulated before permission is asked, so a call that is turned away still counts
  // towards this owner's turn.
  if (kind == kForEntity) time->AccumulateEntityTaskPriority(m_aperiodicTask, owner.entity);
  if (kind == kForTeam) time->AccumulateTeamTaskPriority(m_aperiodicTask, owner.team);
  if (!MayRun(time, m_aperiodicTask, owner.entity, owner.team, kind)) return;
  if (!PrepareGraph()) return;
  while (MayRun(time, m_aperiodicTask, owner.entity, owner.team, kind)) {
    BeginStep(time, m_aperiodicTask, owner.entity, owner.team, kind);
    const bool stepped = edges ? StepEdge() : StepNode();
    if (stepped) {
      // A false evaluation means the caller has seen enough: both flags are set, so the search
      // finishes even if a larger graph was on offer.
      if (!(edges ? EvaluateEdge() : EvaluateNode())) SetSearchState(true, true);
      OnStepDone();
    } else {
      // No step was possible, for example because the open list is empty or a list is full. This
      // ends the work on the current graph only; m_final decides whether the whole search is over.
      m_ended = true;
    }
    if (m_estimatedTask >= 0) time->AddEstimatedTaskCost(m_estimatedTask, 1);
    EndStep(time, m_aperiodicTask, owner.entity, owner.team, kind);
    if (m_ended) break;
  }
  // A search that ended on a graph with a larger one pending keeps its graph and its accumulated
  // priority, so that a later update can make the switch.
  if (!(m_final && m_ended)) return;
  if (kind == kForEntity) time->ResetEntityTaskPriority(m_aperiodicTask, owner.entity);
  if (kind == kForTeam) time->ResetTeamTaskPriority(m_aperiodicTask, owner.team);
  Stop();
}

void CHierarchicalGraphTraversal::UpdateEdgesForTeam(CTeam* team) { RunSteps({kForTeam, nullptr, team}, true); }
void CHierarchicalGraphTraversal::UpdateEdgesForEntity(CEntity* entity) {
  RunSteps({kForEntity, entity, nullptr}, true);
}
void CHierarchicalGraphTraversal::UpdateEdges() { RunSteps({kTaskWide, nullptr, nullptr}, true); }
void CHierarchicalGraphTraversal::UpdateNodesForTeam(CTeam* team) { RunSteps({kForTeam, nullptr, team}, false); }
void CHierarchicalGraphTraversal::UpdateNodesForEntity(CEntity* entity) {
  RunSteps({kForEntity, entity, nullptr}, false);
}
void CHierarchicalGraphTraversal::UpdateNodes() { RunSteps({kTaskWide, nullptr, nullptr}, false); }

// ---------------------------------------------------------------- biases

CHierarchicalPropagationBias* CHierarchicalZeroBias::Create() { return new CHierarchicalZeroBias(); }
const CHierarchicalPropagationBiasClass* CHierarchicalZeroBias::GetClass() const {
  return &g_CHierarchicalZeroBiasRecord;
}

// ---------------------------------------------------------------- lists

bool InsertSortedItem(CHierarchicalAstarTraversal::CItemList* list, const CHierarchicalAstarItem& item) {
  if (!list || list->IsFull()) return false;
  CHierarchicalAstarTraversal::CItemList::CCell* before = list->GetHead();
  while (before && !(before->value.priority > item.priority)) before = before->next;
  return !list->Insert(item, before).IsEnd();
}

// Linear scan by node id, since the lists are ordered by priority and not by id. The cost grows
// with the list, and Push scans both lists for a candidate.
CHierarchicalAstarTraversal::CItemList::CCell* FindItem(const CHierarchicalAstarTraversal::CItemList* list,
                                                        int32_t node) {
  for (CHierarchicalAstarTraversal::CItemList::CCell* cell = list ? list->GetHead() : nullptr; cell; cell = cell->next)
    if (cell->value.entry.nodeId == node) return cell;
  return nullptr;
}

namespace {

void FreeAll(CHierarchicalAstarTraversal::CItemList* list) {
  while (list && list->GetHead()) list->Remove(list->GetHead());
}

}  // namespace

// ---------------------------------------------------------------- A*

CHierarchicalAstarTraversal::CHierarchicalAstarTraversal()
    : m_maxDistance(kUnset), m_maxCost(kUnset), m_constraint(nullptr), m_bias(nullptr), m_startNode(-1),
      m_startPosition(0.0f, 0.0f, 0.0f), m_memory(0), m_open(nullptr), m_closed(nullptr), m_extraction(nullptr),
      m_extractionSize(kDefaultExtractionBufferSize), m_extractionAllocated(0), m_extractedCount(0),
      m_extractionResult(kPathCleared), m_entity(nullptr) {}

CHierarchicalAstarTraversal::~CHierarchicalAstarTraversal() {
  delete m_open;
  delete m_closed;
  Free(m_extraction);
}

CHierarchicalGraphTraversal* CHierarchicalAstarTraversal::Create() { return new CHierarchicalAstarTraversal(); }
const CHierarchicalTraversalClass* CHierarchicalAstarTraversal::GetClass() const {
  return &g_CHierarchicalAstarTraversalRecord;
}

// The new block is obtained before the old one is freed, so a failed allocation leaves the
// previous buffer usable. A configured size of 0 still allocates one entry.
bool CHierarchicalAstarTraversal::AllocateExtractionBuffer() {
  if (m_extraction && m_extractionAllocated == m_extractionSize) return true;
  void* block = Allocate(static_cast<uint32_t>(sizeof(CHierarchicalPathEntry) * (m_extractionSize ? m_extractionSize : 1)));
  if (!block) return false;
  Free(m_extraction);
  m_extraction = static_cast<CHierarchicalPathEntry*>(block);
  m_extractionAllocated = m_extractionSize;
  return true;
}

// The base class reads the keys first, because the list memory and buffer size come from them.
// Without any list memory the traversal cannot search and Init fails.
bool CHierarchicalAstarTraversal::Init(CData* node) {
  if (!CHierarchicalGraphTraversal::Init(node) || m_memory == 0) return false;
  return AllocateExtractionBuffer() && m_open && m_open->HasCells() && m_closed && m_closed->HasCells();
}

namespace {

// A count key: 0..limit.
bool ReadCount(const char* value, int32_t limit, int32_t* count) {
  const int32_t n = ParseInteger(value);
  if (!value || n < 0 || n > limit) return false;
  *count = n;
  return true;
}

}  // namespace

bool CHierarchicalAstarTraversal::ReadParam(CData* child) {
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  int32_t count = 0;
  if (KeysEqual(key, "TraversalAstarMemory")) return ReadCount(value, kMaxCells, &count) && SetMemory(count);
  if (KeysEqual(key, "MaxDistance")) {
    // The key is given in metres and stored in world units: 20 becomes 2000 where GetOneMeter
    // returns 100.
    m_maxDistance = static_cast<float>(ParseReal(value)) * GetOneMeter();
    return true;
  }
  if (KeysEqual(key, "MaxCost")) {
    m_maxCost = static_cast<float>(ParseReal(value));
    return true;
  }
  if (KeysEqual(key, "ExtractionBufferSize")) {
    if (!ReadCount(value, kMaxCells, &count)) return false;
    m_extractionSize = static_cast<uint32_t>(count);
    return true;
  }
  return CHierarchicalGraphTraversal::ReadParam(child);
}

// The lists only grow: with 512 cells, a request for 100 succeeds and keeps 512, and a request for
// 0 counts as 1. Both new lists must exist before the old pair is deleted, so a failure keeps the
// old pair. The search restarts in either case, which discards its progress.
bool CHierarchicalAstarTraversal::SetMemory(int32_t cells) {
  bool done = cells >= 0 && cells <= kMaxCells;
  const uint32_t n = cells <= 0 ? 1u : static_cast<uint32_t>(cells);
  if (done && n > m_memory) {
    CItemList* open = new CItemList(n);
    CItemList* closed = new CItemList(n);
    if (open && closed && open->HasCells() && closed->HasCells()) {
      delete m_open;
      delete m_closed;
      m_open = open;
      m_closed = closed;
      m_memory = n;
    } else {
      delete open;
      delete closed;
      done = false;
    }
  }
  Restart();
  return done;
}

// Seeds the open list with the start node at cost 0. Its parent of -1 marks the root, where
// ExtractPath stops walking. With no start node, both lists are simply left empty.
void CHierarchicalAstarTraversal::RestartLists() {
  FreeAll(m_open);
  FreeAll(m_closed);
  if (m_startNode == -1) return;
  const CHierarchicalAstarItem start = {{m_startNode, m_startPosition, nullptr}, -1, 0.0f, 0.0f};
  InsertSortedItem(m_open, start);
}

void CHierarchicalAstarTraversal::Restart() { RestartLists(); }

// Costs and positions gathered on the previous graph are dropped and the search begins again from
// the same start node.
void CHierarchicalAstarTraversal::OnGraphChanged() {
  if (m_startNode != -1) Restart();
}

// Must be called before Start, which copies these values into the first open item. A null position
// is stored as the origin, which Start takes as a request to look the position up.
void CHierarchicalAstarTraversal::SetStartNode(int32_t node, const CVector* position) {
  m_startNode = node;
  m_startPosition = position ? *position : CVector(0.0f, 0.0f, 0.0f);
}

CHierarchicalGraphManagerContext* CHierarchicalAstarTraversal::Cursor() const { return GetContext(); }

CVector CHierarchicalAstarTraversal::CurrentNodePosition() const {
  CGraphHandle* graph = GetGraph();
  return graph && graph->currentNode ? NodePosition(graph->currentNode) : CVector(0.0f, 0.0f, 0.0f);
}

bool CHierarchicalAstarTraversal::Start(const CVector& min, const CVector& max, int32_t kind, uint32_t level) {
  if (!CHierarchicalGraphTraversal::Start(min, max, kind, level)) return false;
  // The origin stands for "no position given". The position then comes from the start node's
  // record, which requires the graph to be ready at this point.
  if (PointsEqual(m_startPosition, CVector(0.0f, 0.0f, 0.0f))) {
    CHierarchicalGraphManagerContext* context = Cursor();
    CGraphHandle* graph = GetGraph();
    if (!context || !context->IsGraphReady(graph)) return false;
    // Selecting the start node moves the shared cursor, so the node and its slot are saved here
    // and put back afterwards. The edge is cleared, as it need not belong to the restored node.
    const uint8_t* keptNode = graph->currentNode;
    CBaseSlot* keptSlot = graph->currentNodeSlot;
    if (m_startNode >= 0 && context->SelectNodeById(graph, static_cast<uint32_t>(m_startNode)))
      m_startPosition = NodePosition(graph->currentNode);
    graph->currentNode = keptNode;
    graph->currentNodeSlot = keptSlot;
    graph->currentEdge = nullptr;
    graph->currentEdgeSlot = nullptr;
  }
  RestartLists();
  return true;
}

// Forgets the entity and the start node, so SetStartNode is needed before the next search. The
// lists are left alone, which lets ExtractPath still read the closed nodes after the search has
// finished.
void CHierarchicalAstarTraversal::Stop() {
  CHierarchicalGraphTraversal::Stop();
  m_entity = nullptr;
  m_startNode = -1;
}

// Prices the cursor's current edge, from one of three sources: a path object on the edge, else the
// constraint, else the price stored in the edge. The stored price is the low 16 bits in
// sixteenths, so 40 means 2.5. False means the edge cannot be used and is skipped; a NaN price is
// turned into 0 just like a negative one.
bool CHierarchicalAstarTraversal::EdgeCost(const CHierarchicalAstarItem& from, int32_t targetId,
                                           const CVector& target, float* cost) {
  CHierarchicalGraphManagerContext* context = Cursor();
  CGraphHandle* graph = GetGraph();
  bool priced = false;
  if (CHierarchicalPathObject* object = static_cast<CHierarchicalPathObject*>(context->GetEdgePathObject(graph))) {
    if (!context->IsEdgeUsableFor(graph, m_entity, false)) return false;
    priced = object->GetCost(m_entity, from.entry.position, target, m_constraint, cost);
    if (!priced) return false;
  } else if (m_constraint) {
    CPointWrapper a(from.entry.position), b(target);
    CAttachedUID aId(from.entry.nodeId), bId(targetId);
    a.AttachPointInfo(&aId);
    b.AttachPointInfo(&bId);
    if (!m_constraint->GetPointWrapperCost(m_entity, a, b, cost)) return false;
  } else {
    *cost = static_cast<float>(GraphDatabase::Word(graph->currentEdge + GraphDatabase::kEdgeWord) & 0xFFFFu) / 16.0f;
  }
  // A negative price would reopen nodes for ever and make parent cycles.
  if (!(*cost >= 0.0f)) *cost = 0.0f;
  return true;
}

// Keeps the better of two routes to a node. A closed node is reopened only for a strictly lower
// cost: closed at 7, a route of 5 removes it and queues it again, while 7 is ignored. Open nodes
// are compared by priority instead. An ignored candidate still returns true; false means that the
// open list could not take the item.
bool CHierarchicalAstarTraversal::Push(const CHierarchicalAstarItem& item) {
  if (CItemList::CCell* closed = FindItem(m_closed, item.entry.nodeId)) {
    if (!(item.cost < closed->value.cost)) return true;
    m_closed->Remove(closed);
  }
  if (CItemList::CCell* open = FindItem(m_open, item.entry.nodeId)) {
    if (!(item.priority < open->value.priority)) return true;
    m_open->Remove(open);
  }
  return InsertSortedItem(m_open, item);
}

bool CHierarchicalAstarTraversal::ExpandSuccessors(const CHierarchicalAstarItem& from) {
  CHierarchicalGraphManagerContext* context = Cursor();
  CGraphHandle* graph = GetGraph();
  // The limit is a straight-line distance from the start and applies to the node being expanded,
  // not to its targets. A node beyond it is still closed and can end a path, but nothing is
  // reached through it.
  const bool nearEnough = !(PointDistance(m_startPosition, from.entry.position) > m_maxDistance);
  if (!nearEnough || context->BeginNeighbours(graph) < 0) return true;
  CNeighbourCursor cursor;
  while (context->NextNeighbour(&cursor) >= 0) {
    // The cursor must point at this edge before the calls below, because the target position and
    // the edge price are read from the graph's current edge.
    graph->currentEdge = cursor.edge;
    graph->currentEdgeSlot = cursor.edgeSlot;
    const int32_t targetId = context->GetNeighbourTargetId(&cursor);
    const float* targetPosition = context->GetEdgeTargetPosition(graph);
    if (targetId < 0 || !targetPosition) continue;
    const CVector target(targetPosition[0], targetPosition[1], targetPosition[2]);
    float edgeCost = 0.0f;
    if (!EdgeCost(from, targetId, target, &edgeCost)) continue;
    const float cost = from.cost + edgeCost;
    if (cost > m_maxCost) continue;
    CHierarchicalAstarItem candidate = {{targetId, target, nullptr}, from.entry.nodeId, cost, cost};
    float extra = 0.0f;
    if (m_bias && !m_bias->Evaluate(m_entity, candidate, &extra)) continue;
    // The bias affects only the order of expansion. With a cost of 10 and an extra of 3 the
    // priority is 13, yet successors add their edges to 10, so biases do not pile up along a path.
    candidate.priority = cost + extra;
    if (!Push(candidate)) return false;
  }
  return true;
}

// Expands one node and closes it. Returns false when the open list runs empty, a list is full or
// the graph is not ready, which RunSteps treats as the end on this graph.
bool CHierarchicalAstarTraversal::StepNode() {
  CHierarchicalGraphManagerContext* context = Cursor();
  CGraphHandle* graph = GetGraph();
  if (m_memory == 0 || !graph || !context || !context->IsGraphReady(graph)) return false;
  while (CItemList::CCell* first = m_open->GetHead()) {
    const CHierarchicalAstarItem item = first->value;
    // A node that cannot be selected in this graph is dropped, and the next best one is tried
    // within the same step.
    if (!context->SelectNodeById(graph, static_cast<uint32_t>(item.entry.nodeId))) {
      m_open->Remove(first);
      continue;
    }
    if (!ExpandSuccessors(item)) return false;
    // The expansion may have moved the cursor's edge, never its node.
    CItemList::CCell* expanded = FindItem(m_open, item.entry.nodeId);
    // The open cell is looked up again because an edge leading back to the same node may have
    // replaced it during expansion. Closing comes before removal, so if the closed list is full
    // the node remains open.
    if (!InsertSortedItem(m_closed, item)) return false;
    if (expanded) m_open->Remove(expanded);
    return true;
  }
  return false;
}

// Runs one slice for the entity and returns true once the search is over. True does not mean that
// a goal was reached; it also results when the search was stopped for want of a graph.
bool CHierarchicalAstarTraversal::Run() {
  UpdateNodesForEntity(m_entity);
  if (!(IsFinal() && IsEnded())) return false;
  m_entity = nullptr;
  m_startNode = -1;
  return true;
}

// Entry i receives the path object on the edge from entry i-1 to entry i, so the first entry has
// none. One object that blocks the entity turns the result into kPathBlocked, but the path remains
// filled in.
void CHierarchicalAstarTraversal::MarkPathObjects(uint32_t count) {
  CWorld* world = GetCurrentWorld();
  CHierarchicalPathObjectManager* objects =
      world ? static_cast<CHierarchicalPathObjectManager*>(world->GetService(&g_CHierarchicalPathObjectManagerRecord))
            : nullptr;
  CHierarchicalGraphManagerContext* context = GetContext();
  m_extractionResult = kPathComplete;
  if (!objects || !context || count < 2) return;
  for (uint32_t i = 1; i < count; ++i) {
    CHierarchicalPathObject* object =
        objects->FindPathObjectOnEdge(static_cast<uint32_t>(m_extraction[i - 1].nodeId),
                                      static_cast<uint32_t>(m_extraction[i].nodeId), context);
    m_extraction[i].pathObject = object;
    if (object && object->IsBlockedFor(m_entity)) m_extractionResult = kPathBlocked;
  }
}

// Builds the path from the start to a closed node in two passes: the first counts the parent
// links, the second writes entries. A node that is still open, or was not reached, gives
// kPathAbsent.
int32_t CHierarchicalAstarTraversal::ExtractPath(int32_t node, uint32_t* count) {
  // A chain longer than the closed list has a cycle: nothing is found.
  const uint32_t bound = m_closed ? m_closed->GetCapacity() : 0;
  uint32_t length = 0;
  int32_t result = kPathAbsent;
  for (int32_t id = node; id != -1;) {
    const CItemList::CCell* cell = FindItem(m_closed, id);
    if (!cell || length >= bound) {
      length = 0;
      break;
    }
    ++length;
    id = cell->value.parent;
  }
  // Tested before anything is written, so a path longer than the buffer is reported and not cut
  // short.
  if (length > 0 && length > m_extractionSize) result = kPathBufferTooSmall;
  if (length > 0 && result != kPathBufferTooSmall && m_extraction) {
    // Parents lead from the goal to the start, so the buffer is filled from the back. For 9 with
    // parent 4 and grandparent 1, index 2 gets 9, index 1 gets 4 and index 0 gets 1.
    uint32_t i = length;
    for (int32_t id = node; id != -1; id = FindItem(m_closed, id)->value.parent)
      m_extraction[--i] = FindItem(m_closed, id)->value.entry;
    m_extraction[0].pathObject = nullptr;
    MarkPathObjects(length);
    result = m_extractionResult;
  }
  m_extractionResult = result;
  // On failure the count reports the buffer size instead of a path length, so callers must check
  // the result first; GetPathNode refuses to read in that state.
  m_extractedCount = result == kPathAbsent || result == kPathBufferTooSmall ? m_extractionSize : length;
  if (count) *count = m_extractedCount;
  return result;
}

// Entries can be read for blocked paths as well as complete ones. The return value repeats the
// extraction result, so a caller sees the blockage with whichever entry it reads.
int32_t CHierarchicalAstarTraversal::GetPathNode(CHierarchicalPathEntry* entry, uint32_t index) const {
  if (m_extractionResult != kPathBlocked && m_extractionResult != kPathComplete) return kPathNotExtracted;
  if (index >= m_extractedCount) return kPathIndexOutOfRange;
  *entry = m_extraction[index];
  return m_extractionResult;
}

// Only the count and the result are reset; the buffer stays allocated for the next extraction.
void CHierarchicalAstarTraversal::ClearPath() {
  m_extractedCount = 0;
  m_extractionResult = kPathCleared;
}

// Draws open nodes and their parent links in green and closed ones in red, with closed links
// directly from the start node in magenta. Nodes that cannot be selected in the current graph are
// left out.
void CHierarchicalAstarTraversal::DrawDebug() {
  const CKernelParams& params = GetKernelParams();
  CHierarchicalGraphManagerContext* context = Cursor();
  CGraphHandle* graph = GetGraph();
  if (!context || !graph || !context->IsGraphReady(graph) || !params.debugPoint || !params.debugLine) return;
  // Drawing selects nodes through the shared cursor, so the current node and its slot are saved
  // and restored around it to keep the search unaffected.
  const uint8_t* keptNode = graph->currentNode;
  CBaseSlot* keptSlot = graph->currentNodeSlot;
  auto draw = [&](const CItemList* list, bool open) {
    for (const CItemList::CCell* cell = list ? list->GetHead() : nullptr; cell; cell = cell->next) {
      const CHierarchicalAstarItem& item = cell->value;
      if (!context->SelectNodeById(graph, static_cast<uint32_t>(item.entry.nodeId))) continue;
      const CVector at = NodePosition(graph->currentNode);
      if (open) params.debugPoint(at, 92, 255, 92);
      else params.debugPoint(at, 255, 92, 92);
      if (item.parent == -1 || !context->SelectNodeById(graph, static_cast<uint32_t>(item.parent))) continue;
      const CVector parent = NodePosition(graph->currentNode);
      if (open) params.debugLine(at, parent, 128, 255, 128);
      else if (item.parent == m_startNode) params.debugLine(at, parent, 255, 0, 255);
      else params.debugLine(at, parent, 255, 128, 128);
    }
  };
  draw(m_open, true);
  draw(m_closed, false);
  graph->currentNode = keptNode;
  graph->currentNodeSlot = keptSlot;
}

}  // namespace Nav
