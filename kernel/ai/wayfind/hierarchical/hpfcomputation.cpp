// The hierarchical path finder's path computation: one step per update of
// the flat state machine (one A* on the streamed or local graph) or of the
// hierarchical one (choose a level, climb both endpoints to it, search the
// corridor there, then refine the abstract path level by level into the
// node array while the entity walks it).
#include <cfloat>
#include <cstring>

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobject.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

// Size in bytes of a record's fixed part: node id, position, level and id count. Sector ids of 4
// bytes each follow it directly, so a record with 3 ids occupies 20 + 12 = 32 bytes.
const uint32_t kComputeRecordHeader = 20;
// The node id of a point that is not a graph node.
const int32_t kFreePointId = 1;
// Sector ids one refinement step may acquire: both records' ids and the
// sectors around their midpoint.
const int32_t kRefinementSectorIds = 128;
// The first value caps how many sectors the midpoint collection may add; the second is the radius
// of that collection.
const int32_t kRefinementRadiusSectors = 32;
const float kRefinementRadius = 25.0f;
// Re-runs of the refinement within one step (pairs at the same place).
const int32_t kRefinementRepeats = 64;

CVector ComputeRecordPosition(const CHpfPathRecord* record) {
  return CVector(record->position[0], record->position[1], record->position[2]);
}

// The ids lie in the buffer behind the header, so the pointer holds only while the record's bytes
// stay where they are; record->idCount gives the number of ids.
const int32_t* ComputeRecordIds(const CHpfPathRecord* record) {
  return reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(record) + kComputeRecordHeader);
}

// Reads the node the handle currently has selected, so a successful SelectNodeById on the same
// graph has to come first.
CVector ComputeNodePosition(const CGraphHandle* graph) {
  const uint8_t* node = graph->currentNode;
  return CVector(GraphDatabase::Real(node + GraphDatabase::kNodePosition),
                 GraphDatabase::Real(node + GraphDatabase::kNodePosition + 4),
                 GraphDatabase::Real(node + GraphDatabase::kNodePosition + 8));
}

}  // namespace

// A database set on the path finder wins over the world's manager, whose first context is the
// fallback. The answer is null without a world, a manager or a context, and the steps below check
// for that.
CHierarchicalGraph* CHierarchicalPathFinder::GetHierarchicalGraph() {
  if (m_database) return m_database;
  CWorld* world = GetCurrentWorld();
  CHierarchicalGraphManager* manager =
      world ? static_cast<CHierarchicalGraphManager*>(world->GetService(&g_CHierarchicalGraphManagerRecord)) : nullptr;
  return manager && manager->GetContextCount() > 0 ? manager->GetContextAt(0) : nullptr;
}

CHierarchicalGraphManagerContext* CHierarchicalPathFinder::Context() {
  return static_cast<CHierarchicalGraphManagerContext*>(GetHierarchicalGraph());
}

CEntity* CHierarchicalPathFinder::GetEntity() const {
  CBrain* brain = GetBrain();
  return brain ? brain->GetEntity() : nullptr;
}

// Stores the reason and returns false, so that a step can record its failure and leave in one
// statement.
bool CHierarchicalPathFinder::Fail(int32_t code) {
  m_failureCode = code;
  return false;
}

// The handle goes back through m_computeContext, the context noted when handles were acquired, and
// not through Context(), which may answer differently by now. The pointer is cleared, so a second
// call does nothing.
void CHierarchicalPathFinder::ReleaseGraph(CGraphHandle** graph) {
  if (*graph && m_computeContext) m_computeContext->ReleaseGraphHandle(*graph);
  *graph = nullptr;
}

// Resets the graph and the found flag of both endpoints at every level. The sector ids, node ids
// and positions in the records stay as they are.
void CHierarchicalPathFinder::ReleaseClimbGraphs() {
  for (int e = 0; e < 2; ++e)
    for (int32_t level = 0; level < kMaxClimbLevels; ++level) {
      ReleaseGraph(&m_climb[e][level].graph);
      m_climb[e][level].found = false;
    }
}

// Drops the handles of the hierarchical search, the path and the refinement stack together, since
// the stack's entries are offsets into the buffer being emptied. m_recordOpen has to fall too, or
// OpenStartRecord would write sector ids behind a header that is gone. The computation state is
// left to the caller.
void CHierarchicalPathFinder::EmptyPath() {
  ReleaseGraph(&m_corridorGraph);
  ReleaseGraph(&m_refinementGraph);
  ReleaseClimbGraphs();
  m_pathBuffer.Empty();
  m_entryCount = 0;
  m_pulledCount = 0;
  m_refinementMode = kPullMode;
  m_refinementStep = kPrepareStep;
  m_recordOpen = false;
}

// One graph over the sectors (one handle group); null when one of them
// cannot be acquired.
CGraphHandle* CHierarchicalPathFinder::AcquireSectors(const int32_t* ids, int32_t count, int32_t kind, float holdTime) {
  CHierarchicalGraphManagerContext* context = Context();
  if (!context || count <= 0) return nullptr;
  m_computeContext = context;
  CGraphHandle* head = nullptr;
  bool refused = false;
  // The handles created between the two group calls form one graph, which the first non-null
  // handle stands for. The loop runs on after a refusal, so the group is closed on every path.
  context->BeginHandleGroup();
  for (int32_t i = 0; i < count; ++i) {
    CGraphHandle* handle = context->CreateGraphHandle(static_cast<uint32_t>(ids[i]), kind, holdTime, false);
    if (!handle) refused = true;
    if (!head) head = handle;
  }
  context->EndHandleGroup();
  // One refused sector gives up the whole graph: for the ids 4, 9 and 12 with 9 refused, the head
  // made for 4 is released and the answer is null.
  if (refused && head) {
    context->ReleaseGraphHandle(head);
    head = nullptr;
  }
  return head;
}

// Runs one step and returns false when that step failed; true also covers a step that is still
// waiting. A computation starts over when the goal differs from the remembered one, on force or on
// m_startOver. A moved start alone does not restart it.
bool CHierarchicalPathFinder::ComputePath(const CVector& start, const CPointWrapper& goal, bool force) {
  m_pathJustRecomputed = false;
  const CVector& point = goal.GetPoint();
  // FLT_MAX in x marks that no goal has been remembered yet.
  if (m_rememberedGoal.x == FLT_MAX) {
    m_rememberedGoal = point;
    m_computationState = kStartState;
  } else if (VectorsDiffer(point, m_rememberedGoal) || force || m_startOver) {
    m_startOver = false;
    // The hierarchical path is emptied at once because its records lead to the old goal. Flat mode
    // keeps its old nodes until FlatSearch is about to replace them, so the entity can go on
    // walking meanwhile.
    if (m_dataMode == kHierarchicalMode) {
      m_pathJustRecomputed = true;
      EmptyPath();
    }
    m_computationState = kStartState;
    m_rememberedGoal = point;
  }
  return m_dataMode == kFlatMode ? ComputeFlatStep(start, goal) : ComputeHierarchicalStep(start, goal);
}

// ---- flat mode

bool CHierarchicalPathFinder::ComputeFlatStep(const CVector& start, const CPointWrapper& goal) {
  CHierarchicalGraphManagerContext* context = Context();
  // The old local graph stays in use until its successor is ready. m_buildingGraph is not cleared
  // by the swap, so afterwards both pointers name the same handle; that is why the releases
  // elsewhere compare the two first.
  if (m_useLocalGraph && context && m_buildingGraph && m_buildingGraph != m_localGraph &&
      context->IsGraphReady(m_buildingGraph)) {
    if (m_localGraph) context->ReleaseGraphHandle(m_localGraph);
    m_localGraph = m_buildingGraph;
  }
  if (!VectorsDiffer(goal.GetPoint(), start)) {
    m_computationState = kStartState;
    return true;
  }
  // A new computation first tries the graph at hand. Sectors are acquired only after
  // FlatWaitForGraph finds that graph lost.
  if (m_computationState == kStartState) m_computationState = kWaitForGraphState;
  if (m_computationState == kAcquireState) {
    CGraphHandle* graph =
        AcquireSectors(m_sectorIds, static_cast<int32_t>(m_collectedSectorCount), 2, 2.0f);
    // A refusal is not reported as a failure. The collected count is zeroed, and AcquireSectors
    // answers null for zero ids, so no graph comes from here until sectors have been collected
    // again.
    if (!graph) {
      m_collectedSectorCount = 0;
      m_computationState = kStartState;
      return true;
    }
    // With a local graph the new handle is kept as the one being built, and an unfinished
    // predecessor is released. Without one the handle is given back at once, and the waiting step
    // asks GetCurrentGraph again.
    if (m_useLocalGraph) {
      if (m_buildingGraph && m_buildingGraph != m_localGraph && context) context->ReleaseGraphHandle(m_buildingGraph);
      m_buildingGraph = graph;
    } else if (context) {
      context->ReleaseGraphHandle(graph);
    }
    m_computationState = kWaitForGraphState;
    return true;
  }
  // The stages fall through: with a ready graph, one update can find both nodes and run the
  // search. A stage that does not finish returns, and the next update resumes from
  // m_computationState.
  if (m_computationState == kWaitForGraphState && !FlatWaitForGraph()) return true;
  if (m_computationState == kFindStartState || m_computationState == kFindGoalState) {
    const bool answer = FlatFindNodes(start, goal);
    if (m_computationState != kSearchState) return answer;
  }
  if (m_computationState == kSearchState) return FlatSearch(goal);
  return true;
}

// True when the graph is ready and the node search may begin now.
bool CHierarchicalPathFinder::FlatWaitForGraph() {
  CHierarchicalGraphManagerContext* context = Context();
  CGraphHandle* graph = GetCurrentGraph();
  if (!graph || !context) return false;
  // Whichever of the two pointers names the lost handle is cleared, both if they are the same, and
  // the handle is then released once. The next step acquires the sectors anew.
  if (context->IsGraphLost(graph)) {
    if (m_useLocalGraph) {
      if (graph == m_localGraph) m_localGraph = nullptr;
      if (graph == m_buildingGraph) m_buildingGraph = nullptr;
      context->ReleaseGraphHandle(graph);
    }
    m_computationState = kAcquireState;
    return false;
  }
  if (!context->IsGraphReady(graph)) {
    // In manual mode an unready graph is not waited for: a local one is dropped, the sector count
    // is zeroed and the computation returns to its start. Otherwise the state stays and the next
    // update looks again.
    if (context->IsManualMode()) {
      if (m_useLocalGraph) {
        if (graph == m_localGraph) m_localGraph = nullptr;
        if (graph == m_buildingGraph) m_buildingGraph = nullptr;
        context->ReleaseGraphHandle(graph);
      }
      m_collectedSectorCount = 0;
      m_computationState = kStartState;
    }
    return false;
  }
  if (m_searchContext) GraphDatabase::SetWord(m_searchContext + 4, 0);
  // The flag and the failure code are reset together, because FlatFindNodes refuses at once while
  // the flag is set and the code still says that an endpoint was not found.
  m_nodeSearchStarted = false;
  m_failureCode = kNoFailure;
  m_computationState = kFindStartState;
  return true;
}

bool CHierarchicalPathFinder::FlatFindNodes(const CVector& start, const CPointWrapper& goal) {
  CHierarchicalGraphManagerContext* context = Context();
  CGraphHandle* graph = GetCurrentGraph();
  if (!graph || !context) return false;
  if (!context->IsGraphReady(graph)) {
    m_computationState = kWaitForGraphState;
    return true;
  }
  // The same endpoints are not searched again until the computation
  // starts over.
  if (m_nodeSearchStarted && (m_failureCode == kStartNotFound || m_failureCode == kGoalNotFound)) return false;
  m_nodeSearchStarted = true;
  // The goal node is cleared at each call, the start node only while the start is still being
  // sought. A start found in an earlier update thus survives while the search for the goal goes
  // on.
  m_goalNode = -1;
  if (m_computationState == kFindStartState) m_startNode = -1;
  IFindNodesFromPositions* finder = m_modifiers.findNodesFromPositions.GetActive();
  if (!finder) return Fail(kStartNotFound);
  CTimeManager* time = GetCurrentTimeManager();
  CEntity* entity = GetEntity();
  const CPointWrapper from(start);
  const bool finished = finder->FindNodes(from, goal, context, m_searchContext, &m_startNode,
                                          &m_goalNode);
  if (m_startNode >= 0 && m_computationState == kFindStartState) m_computationState = kFindGoalState;
  // An unfinished search is no failure: the state stays, the entity's task priority is raised and
  // the next update calls the finder again. Only a finished search is judged by the two node ids,
  // and a missing start is reported before a missing goal.
  if (!finished) {
    if (time) time->AccumulateEntityTaskPriority(m_astarTask, entity);
    return true;
  }
  if (m_startNode < 0 || m_goalNode < 0) {
    if (time) time->ResetEntityTaskPriority(m_astarTask, entity);
    return Fail(m_startNode < 0 ? kStartNotFound : kGoalNotFound);
  }
  m_computationState = kSearchState;
  m_searchStarted = false;
  m_failureCode = kNoFailure;
  return true;
}

bool CHierarchicalPathFinder::FlatSearch(const CPointWrapper& goal) {
  CHierarchicalGraphManagerContext* context = Context();
  CGraphHandle* graph = GetCurrentGraph();
  if (!graph || !context || !context->IsGraphReady(graph)) {
    m_computationState = kWaitForGraphState;
    return true;
  }
  // After a search without a path the state stays at kSearchState, so later updates end here
  // without searching again. A restart, or a graph that stops being ready, leads back through
  // FlatWaitForGraph, which clears the code.
  if (m_searchStarted && m_failureCode == kNoPath) return false;
  m_searchStarted = true;
  CTimeManager* time = GetCurrentTimeManager();
  CEntity* entity = GetEntity();
  // This check has to precede EmptyPath: an entity that gets no turn in this update keeps its old
  // path and tries again in the next one.
  if (time && m_astarTask >= 0 && !time->TryBeginAperiodicTaskForEntity(m_astarTask, entity)) return true;
  EmptyPath();
  m_pathJustRecomputed = true;
  // From here until the task is ended, results are collected in answer instead of returned, so
  // EndAperiodicTaskForEntity runs for every outcome. Failure codes travel as negative numbers and
  // are turned back by Fail(-answer).
  int32_t answer = kSearchNoPath;
  if (!context->SelectNodeById(graph, static_cast<uint32_t>(m_startNode))) {
    answer = -kStartNotFound;
  } else if (!context->SelectNodeById(graph, static_cast<uint32_t>(m_goalNode))) {
    answer = -kGoalNotFound;
  } else {
    // The entity's old marks go before the new path marks its edges.
    CHierarchicalPathObjectManager* objects = context->PathObjectManager();
    if (objects) objects->ForgetEntity(entity);
    const CSearchRequest request = {context, graph, m_startNode, m_goalNode, 0, false};
    answer = Search(request, m_avoidCpuPeaks);
  }
  if (time) time->EndAperiodicTaskForEntity(m_astarTask, entity);
  if (answer < 0) return Fail(-answer);
  // A suspended search leaves the state at kSearchState, so the next update enters this method
  // again.
  if (answer == kSearchSuspended) return true;
  if (answer != kSearchFound) return Fail(kNoPath);
  // Finds the offset of the last record, not the end of the data. Three records of 24 bytes put
  // refinementWrite at 72; the walk sets end to 24, then 48, and stops at 72. A single record
  // leaves end at 0.
  CRefinementEntry entry = {0, 0, 0};
  for (uint32_t at = 0, next; (next = NextRecord(CHpfPathBuffer::kRefinementArea, at)) < m_pathBuffer.refinementWrite;
       at = next)
    entry.end = next;
  if (!AppendEntryAsNodes(entry) || !AppendGoalPoint(goal)) return Fail(kNoPath);
  AttachPathObjects(graph);
  m_pathJustRecomputed = true;
  m_computationState = kDoneState;
  return true;
}

// Each node takes the path object of the edge from its predecessor.
void CHierarchicalPathFinder::AttachPathObjects(CGraphHandle* graph) {
  CHierarchicalGraphManagerContext* context = Context();
  const int32_t end = EndNodeIndex();
  for (int32_t i = FirstNodeIndex(); i < end; ++i) {
    CHpfPathNode* node = NodeAt(i);
    const CHpfPathNode* previous = NodeAt(i - 1);
    // Cleared first, so a node without a predecessor or without a matching edge ends up with no
    // path object.
    node->pathObject = nullptr;
    if (!context || !previous || !context->SelectNodeById(graph, static_cast<uint32_t>(node->nodeId))) continue;
    if (!context->SelectEdgeTo(graph, static_cast<uint32_t>(previous->nodeId), static_cast<uint32_t>(node->nodeId)))
      continue;
    node->pathObject = static_cast<CHierarchicalPathObject*>(context->GetEdgePathObject(graph));
  }
}

// ---- hierarchical mode

bool CHierarchicalPathFinder::ComputeHierarchicalStep(const CVector& start, const CPointWrapper& goal) {
  CHierarchicalGraphManagerContext* context = Context();
  // A computation runs from choosing a level through climbing, acquiring and waiting to the
  // search. A search without a path returns to choosing at a higher level. kDoneState is not idle:
  // it refines a further stretch of the path in later updates.
  switch (m_computationState) {
    case kStartState:
      return StartHierarchical(start, goal);
    case kChooseLevelState:
      ChooseLevel(m_endpoints[0], m_endpoints[1]);
      return true;
    case kClimbState:
      // Both endpoints climb at most one level per update. With level 2 chosen and the climb
      // starting at 0, levels 0, 1 and 2 take at least three updates, and the corridor is acquired
      // only when both ends are past level 2.
      for (int e = 0; e < 2; ++e)
        if (m_climbLevel[e] <= m_chosenLevel && !ClimbOneLevel(e)) return false;
      if (m_climbLevel[0] > m_chosenLevel && m_climbLevel[1] > m_chosenLevel) m_computationState = kAcquireState;
      return true;
    case kAcquireState:
      ReleaseGraph(&m_corridorGraph);
      m_corridorGraph = AcquireSectors(m_sectorIds, m_corridorCount, 2, 2.0f);
      if (!m_corridorGraph) return Fail(kGraphUnavailable);
      m_computationState = kWaitForGraphState;
      return true;
    case kWaitForGraphState:
      if (!context) return true;
      if (!m_corridorGraph) {
        m_computationState = kAcquireState;
        return true;
      }
      if (context->IsGraphLost(m_corridorGraph)) {
        ReleaseGraph(&m_corridorGraph);
        m_computationState = kAcquireState;
        return true;
      }
      if (!context->IsGraphReady(m_corridorGraph)) return true;
      m_computationState = kSearchState;
      return SearchChosenLevel();
    case kSearchState:
      return SearchChosenLevel();
    case kDoneState:
      return RefinementStep(goal);
    default:
      return true;
  }
}

bool CHierarchicalPathFinder::StartHierarchical(const CVector& start, const CPointWrapper& goal) {
  if (!VectorsDiffer(goal.GetPoint(), start)) return true;
  CHierarchicalGraphManagerContext* context = Context();
  if (!context || !context->IsReady()) return true;
  EmptyPath();
  // Set after EmptyPath, so that handles of an earlier computation are still released through the
  // context they were acquired from.
  m_computeContext = context;
  const CVector ends[2] = {start, goal.GetPoint()};
  for (int e = 0; e < 2; ++e) {
    const int32_t sector = context->FindSectorAt(ends[e], 0, false);
    if (sector <= 0) return Fail(e == 0 ? kStartNotFound : kGoalNotFound);
    m_endpoints[e] = ends[e];
    CClimbRecord& record = m_climb[e][0];
    record.sectorId = sector;
    record.idCount = 0;
    // A null handle does not fail here: ClimbOneLevel acquires the sector again when it finds no
    // graph.
    record.graph = context->CreateGraphHandle(static_cast<uint32_t>(sector), 2, 5.0f, false);
    m_climbFindId[e] = 0;
    m_climbRetries[e] = 0;
  }
  m_firstLevel = 0;
  m_computationState = kChooseLevelState;
  return true;
}

// Takes the lowest level, from m_firstLevel up, whose corridor is small enough. The climb records
// are prepared on the way, because ClimbOneLevel needs those of the levels it passes. m_sectorIds
// is overwritten at each level and so ends up holding the chosen level's corridor.
void CHierarchicalPathFinder::ChooseLevel(const CVector& start, const CVector& goal) {
  CHierarchicalGraphManagerContext* context = Context();
  if (!context) return;
  const int32_t maxLevel = context->GetMaxLevel();
  const float distance = PointDistance(start, goal) * 0.5f;
  const CVector ends[2] = {start, goal};
  int32_t level = m_firstLevel;
  for (;; ++level) {
    int32_t count = 0;
    context->CollectSectorsAlongSegment(start, goal, distance, static_cast<uint32_t>(level), m_sectorIds,
                                        static_cast<int32_t>(m_maxConsideredSubGraphs), &count, false);
    m_corridorCount = count;
    // Level 0 already has its sector from StartHierarchical. Above it the radius grows with the
    // level: with an m_maxEdgeLength of 50, level 2 collects within 3 * 50 = 150 of the endpoint.
    if (level > 0 && level < kMaxClimbLevels) {
      for (int e = 0; e < 2; ++e) {
        CClimbRecord& record = m_climb[e][level];
        ReleaseGraph(&record.graph);
        record.idCount = 0;
        context->CollectSectorsInRadius(ends[e], static_cast<float>(level + 1) * m_maxEdgeLength,
                                        static_cast<uint32_t>(level), record.ids, kClimbSectorIds, &record.idCount,
                                        false);
        record.graph = AcquireSectors(record.ids, record.idCount, 2, 2.0f);
        record.found = false;
      }
    }
    const uint32_t wanted = static_cast<uint32_t>(count);
    const int32_t pressure = context->GetLoadPressure(level == 0 ? 0 : wanted, level == 0 ? wanted : 0);
    // With 30 sectors at level 0 and 9 at level 1 under a pressure of 1, level 1 is chosen. The
    // last two tests end the loop at the top level and keep the index into m_climb in range. An
    // empty corridor passes too and fails later, when AcquireSectors gets no ids.
    if ((count <= 12 && pressure <= 2) || level >= maxLevel || level + 1 >= kMaxClimbLevels) break;
  }
  m_chosenLevel = level;
  // After a failed search the climb resumes at the first level not yet climbed; m_climbFindId
  // still holds the parent found below it.
  m_climbLevel[0] = m_climbLevel[1] = m_firstLevel;
  m_computationState = kClimbState;
}

bool CHierarchicalPathFinder::ClimbOneLevel(int endpoint) {
  CHierarchicalGraphManagerContext* context = Context();
  const int32_t level = m_climbLevel[endpoint];
  if (!context || level >= kMaxClimbLevels) return Fail(kGraphUnavailable);
  CClimbRecord& record = m_climb[endpoint][level];
  if (!record.found && !context->IsGraphReady(record.graph)) {
    // A missing or lost graph is requested again and the step simply waits. This does not count
    // against the retries, which cover a ready graph that lacks the node.
    if (!record.graph || context->IsGraphLost(record.graph)) {
      ReleaseGraph(&record.graph);
      record.graph = level == 0 ? AcquireSectors(&record.sectorId, 1, 2, 2.0f)
                                : AcquireSectors(record.ids, record.idCount, 2, 2.0f);
    }
    return true;
  }
  int32_t node = -1;
  // Only level 0 searches by position. Each higher level takes the parent id noted one level
  // below, so the levels have to be climbed in order.
  if (level == 0) {
    context->SearchNodeCanGo(record.graph, m_endpoints[endpoint], 0, &node, nullptr, false, nullptr, false, -1,
                             nullptr, nullptr);
  } else if (m_climbFindId[endpoint] > 0 &&
             context->SelectNodeById(record.graph, static_cast<uint32_t>(m_climbFindId[endpoint]))) {
    node = m_climbFindId[endpoint];
  }
  if (node < 0 || !context->SelectNodeById(record.graph, static_cast<uint32_t>(node))) {
    // A node that never appears ends the computation instead of a wait
    // without end.
    if (++m_climbRetries[endpoint] > kMaxClimbRetries) return Fail(kGraphUnavailable);
    return true;
  }
  m_climbRetries[endpoint] = 0;
  // Position, id and parent are read from the node selected just above, so they have to be taken
  // before the graph is released.
  record.position = ComputeNodePosition(record.graph);
  record.nodeId = context->GetCurrentNodeId(record.graph);
  // Only the start writes records while climbing, since its chain runs upward in path order. The
  // goal's chain runs downward and is appended by AppendGoalClimbChain after the search.
  if (endpoint == 0 && !OpenStartRecord(level, record)) return Fail(kGraphUnavailable);
  record.found = true;
  const int32_t parent = context->GetParentNodeId(record.graph);
  // Without a parent the id becomes 0. If a higher level still has to be climbed, it finds no node
  // there and fails once its retries are used up.
  m_climbFindId[endpoint] = parent > 0 ? parent : 0;
  ReleaseGraph(&record.graph);
  ++m_climbLevel[endpoint];
  return true;
}

// The start's record area: the record open for the level below gets this
// level's collected sectors and is closed; a record of this level opens.
bool CHierarchicalPathFinder::OpenStartRecord(int32_t level, const CClimbRecord& climb) {
  uint8_t* base = m_pathBuffer.GetBlock(CHpfPathBuffer::kRecordArea);
  const uint32_t size = m_pathBuffer.GetBlockSize(CHpfPathBuffer::kRecordArea);
  if (!base) return false;
  // An open record has its header written, but recordWrite still points at that header. Level 0
  // opens at offset 0; level 1 with 3 ids writes them at 20, moves recordWrite to 32 and opens its
  // own header there.
  if (level > 0 && m_recordOpen) {
    CHpfPathRecord* open = RecordAt(CHpfPathBuffer::kRecordArea, m_pathBuffer.recordWrite);
    const uint32_t at = m_pathBuffer.recordWrite + kComputeRecordHeader;
    if (at + 4u * static_cast<uint32_t>(climb.idCount) > size) return false;
    std::memcpy(base + at, climb.ids, 4u * static_cast<uint32_t>(climb.idCount));
    open->idCount = static_cast<uint16_t>(climb.idCount);
    m_pathBuffer.recordWrite = at + 4u * static_cast<uint32_t>(climb.idCount);
    m_recordOpen = false;
  }
  if (m_pathBuffer.recordWrite + kComputeRecordHeader > size) return false;
  CHpfPathRecord record;
  record.nodeId = climb.nodeId;
  record.position[0] = climb.position.x;
  record.position[1] = climb.position.y;
  record.position[2] = climb.position.z;
  record.level = static_cast<uint16_t>(level);
  record.idCount = 0;
  std::memcpy(base + m_pathBuffer.recordWrite, &record, kComputeRecordHeader);
  m_recordOpen = true;
  return true;
}

bool CHierarchicalPathFinder::SearchChosenLevel() {
  CHierarchicalGraphManagerContext* context = Context();
  if (!context || !m_corridorGraph || !context->IsGraphReady(m_corridorGraph)) {
    m_computationState = kWaitForGraphState;
    return true;
  }
  const int32_t level = m_chosenLevel;
  const int32_t from = m_climb[0][level].nodeId;
  const int32_t to = m_climb[1][level].nodeId;
  if (!context->SelectNodeById(m_corridorGraph, static_cast<uint32_t>(from)) ||
      !context->SelectNodeById(m_corridorGraph, static_cast<uint32_t>(to)))
    return Fail(kGraphUnavailable);
  // The search's first record takes the place of the start's open one.
  const CSearchRequest request = {context, m_corridorGraph, from, to, static_cast<uint32_t>(level), true};
  const int32_t answer = Search(request, false);
  ReleaseGraph(&m_corridorGraph);
  // The search has written over the open header, so no record is open any more. The goal's chain
  // is appended directly behind the search's records, and refinement begins with an empty area and
  // stack.
  if (answer == kSearchFound) {
    m_recordOpen = false;
    if (!AppendGoalClimbChain()) return Fail(kNoPath);
    m_refinementMode = kPullMode;
    m_refinementStep = kPrepareStep;
    m_pulledCount = 0;
    m_entryCount = 0;
    m_pathBuffer.refinementWrite = 0;
    m_computationState = kDoneState;
    return true;
  }
  // Without a path the next higher level is tried. The climb records below stay valid, and the
  // start's record stays open for the next level to close.
  m_firstLevel = level + 1;
  if (m_firstLevel <= context->GetMaxLevel() && m_firstLevel < kMaxClimbLevels) {
    m_computationState = kChooseLevelState;
    return true;
  }
  return Fail(kNoPath);
}

// The goal's node at every level from the chosen one down to 1 with the
// sectors collected there, then its level-0 node in its sector.
bool CHierarchicalPathFinder::AppendGoalClimbChain() {
  uint8_t* base = m_pathBuffer.GetBlock(CHpfPathBuffer::kRecordArea);
  const uint32_t size = m_pathBuffer.GetBlockSize(CHpfPathBuffer::kRecordArea);
  // For a chosen level of 2 this appends records of levels 2, 1 and 0. The first repeats the goal
  // node the search was asked to reach; RefinementStep passes over two neighbours at the same
  // place.
  for (int32_t level = m_chosenLevel; level >= 0; --level) {
    const CClimbRecord& climb = m_climb[1][level];
    const int32_t* ids = level > 0 ? climb.ids : &climb.sectorId;
    const int32_t count = level > 0 ? climb.idCount : 1;
    const uint32_t bytes = kComputeRecordHeader + 4u * static_cast<uint32_t>(count);
    if (!base || m_pathBuffer.recordWrite + bytes > size) return false;
    CHpfPathRecord record;
    record.nodeId = climb.nodeId;
    record.position[0] = climb.position.x;
    record.position[1] = climb.position.y;
    record.position[2] = climb.position.z;
    record.level = static_cast<uint16_t>(level);
    record.idCount = static_cast<uint16_t>(count);
    std::memcpy(base + m_pathBuffer.recordWrite, &record, kComputeRecordHeader);
    std::memcpy(base + m_pathBuffer.recordWrite + kComputeRecordHeader, ids, 4u * static_cast<uint32_t>(count));
    m_pathBuffer.recordWrite += bytes;
  }
  return true;
}

// ---- records

CHpfPathRecord* CHierarchicalPathFinder::RecordAt(CHpfPathBuffer::Block block, uint32_t offset) const {
  return reinterpret_cast<CHpfPathRecord*>(m_pathBuffer.GetBlock(block) + offset);
}

uint32_t CHierarchicalPathFinder::RecordSize(const CHpfPathRecord* record) const {
  return kComputeRecordHeader + 4u * record->idCount;
}

// Reads the size from the header at the offset, so a complete record has to be there already.
uint32_t CHierarchicalPathFinder::NextRecord(CHpfPathBuffer::Block block, uint32_t offset) const {
  return offset + RecordSize(RecordAt(block, offset));
}

// ---- refinement

bool CHierarchicalPathFinder::RefinementStep(const CPointWrapper& goal) {
  CHierarchicalGraphManagerContext* context = Context();
  if (!context) return true;
  for (int32_t repeat = 0; repeat < kRefinementRepeats; ++repeat) {
    if (m_refinementMode == kPullMode) {
      bool done = false;
      if (!PullRecords(goal, &done)) return Fail(kNoPath);
      if (done) return true;
    }
    // Refinement pauses while enough nodes lie ahead of the entity and goes on once their number
    // has dropped to the limit.
    if (GetPathNodeCount() > kRefinementLookAhead) return true;
    const uint32_t nodes = GetPathNodeCount();
    // The fewer nodes are left, the higher the kind requested for the graph: none gives 2, five
    // give 1, eight or more give 0.
    const int32_t kind = nodes == 0 ? 2 : (nodes < 8 ? 1 : 0);
    if (m_refinementStep == kWaitStep) {
      if (context->IsGraphLost(m_refinementGraph)) {
        ReleaseGraph(&m_refinementGraph);
        m_refinementStep = kPrepareStep;
        return true;
      }
      if (!context->IsGraphReady(m_refinementGraph)) return true;
      m_refinementStep = kSearchStep;
    }
    if (m_refinementStep == kSearchStep) {
      if (!context->IsGraphReady(m_refinementGraph)) {
        m_refinementStep = kWaitStep;
        return true;
      }
      return SearchRefinement();
    }
    const CRefinementEntry& top = m_entries[m_entryCount - 1];
    const CHpfPathRecord* a = RecordAt(CHpfPathBuffer::kRefinementArea, top.current);
    const CHpfPathRecord* b = RecordAt(CHpfPathBuffer::kRefinementArea, NextRecord(CHpfPathBuffer::kRefinementArea,
                                                                                    top.current));
    if (!VectorsDiffer(ComputeRecordPosition(a), ComputeRecordPosition(b))) {
      // If the pulled pair is not finished yet, m_pulledCount is still 2, so PullRecords copies
      // nothing and merely switches back to refining.
      m_refinementMode = kPullMode;
      AdvanceRefinement();
      continue;
    }
    // Two level-0 records need no further search: the entry's records from the current one to its
    // end become path nodes. The entry is then popped, and AdvanceRefinement moves its parent past
    // the pair it stood for.
    if (a->level == 0 && b->level == 0) {
      const CRefinementEntry entry = top;
      if (!AppendEntryAsNodes(entry)) return Fail(kNoPath);
      m_pathBuffer.refinementWrite = entry.start;
      --m_entryCount;
      AdvanceRefinement();
      return true;
    }
    return PrepareRefinement(kind);
  }
  return true;
}

// Copies records from the record area until two are pulled, then refines
// that pair; *done when nothing is left to pull this update.
bool CHierarchicalPathFinder::PullRecords(const CPointWrapper& goal, bool* done) {
  uint8_t* records = m_pathBuffer.GetBlock(CHpfPathBuffer::kRecordArea);
  uint8_t* area = m_pathBuffer.GetBlock(CHpfPathBuffer::kRefinementArea);
  const uint32_t size = m_pathBuffer.GetBlockSize(CHpfPathBuffer::kRefinementArea);
  while (m_pulledCount < 2) {
    // All records are used up, so the path is closed with the goal itself. Later updates come here
    // again, but AppendGoalPoint adds nothing while the last node is at the goal.
    if (m_pathBuffer.recordRead >= m_pathBuffer.recordWrite) {
      *done = true;
      return AppendGoalPoint(goal);
    }
    const uint32_t bytes = RecordSize(RecordAt(CHpfPathBuffer::kRecordArea, m_pathBuffer.recordRead));
    if (m_pathBuffer.refinementWrite + bytes > size) return false;
    std::memcpy(area + m_pathBuffer.refinementWrite, records + m_pathBuffer.recordRead, bytes);
    // The base entry spans the two pulled records, and its end is the offset of the second. After
    // the first pair, record one is the one AdvanceRefinement kept, so only one more is copied.
    if (m_pulledCount == 1) {
      m_entries[0] = CRefinementEntry{0, m_pathBuffer.refinementWrite, 0};
      m_entryCount = 1;
    }
    m_pathBuffer.refinementWrite += bytes;
    m_pathBuffer.recordRead += bytes;
    ++m_pulledCount;
  }
  m_refinementMode = kRefineMode;
  m_refinementStep = kPrepareStep;
  return true;
}

bool CHierarchicalPathFinder::PrepareRefinement(int32_t kind) {
  CHierarchicalGraphManagerContext* context = Context();
  const CRefinementEntry& top = m_entries[m_entryCount - 1];
  const CHpfPathRecord* a = RecordAt(CHpfPathBuffer::kRefinementArea, top.current);
  const CHpfPathRecord* b =
      RecordAt(CHpfPathBuffer::kRefinementArea, NextRecord(CHpfPathBuffer::kRefinementArea, top.current));
  int32_t ids[kRefinementSectorIds];
  int32_t count = 0;
  const int32_t* aIds = ComputeRecordIds(a);
  const int32_t* bIds = ComputeRecordIds(b);
  for (int32_t i = 0; i < a->idCount && count < kRefinementSectorIds; ++i) ids[count++] = aIds[i];
  // Going up or staying level takes all ids of the first record and the last id of the second;
  // going up also adds sectors around the midpoint at the lower level. Going down takes the ids of
  // both records.
  if (a->level <= b->level) {
    if (b->idCount > 0 && count < kRefinementSectorIds) ids[count++] = bIds[b->idCount - 1];
    if (a->level < b->level) {
      const CVector a3 = ComputeRecordPosition(a), b3 = ComputeRecordPosition(b);
      const CVector middle((a3.x + b3.x) * 0.5f, (a3.y + b3.y) * 0.5f, (a3.z + b3.z) * 0.5f);
      int32_t found = 0;
      const int32_t room = kRefinementSectorIds - count;
      // The collection may not exceed the space left: with 110 ids gathered, 18 are requested
      // instead of 32.
      context->CollectSectorsInRadius(middle, kRefinementRadius, a->level, ids + count,
                                      room < kRefinementRadiusSectors ? room : kRefinementRadiusSectors, &found,
                                      false);
      count += found;
    }
  } else {
    for (int32_t i = 0; i < b->idCount && count < kRefinementSectorIds; ++i) ids[count++] = bIds[i];
  }
  ReleaseGraph(&m_refinementGraph);
  m_refinementGraph = AcquireSectors(ids, count, kind, 1.0f);
  if (!m_refinementGraph) return Fail(kGraphUnavailable);
  m_refinementStep = kWaitStep;
  return true;
}

// Joins the top entry's current record to the next one level lower.
bool CHierarchicalPathFinder::SearchRefinement() {
  CHierarchicalGraphManagerContext* context = Context();
  CGraphHandle* graph = m_refinementGraph;
  const CRefinementEntry& top = m_entries[m_entryCount - 1];
  const CHpfPathRecord* a = RecordAt(CHpfPathBuffer::kRefinementArea, top.current);
  const CHpfPathRecord* b =
      RecordAt(CHpfPathBuffer::kRefinementArea, NextRecord(CHpfPathBuffer::kRefinementArea, top.current));
  auto childOf = [&](const CHpfPathRecord* record) {
    return context->SelectNodeById(graph, static_cast<uint32_t>(record->nodeId)) ? context->GetChildNode(graph) : -1;
  };
  int32_t from = -1, to = -1;
  uint32_t level = 0;
  // From level 0 up to 1, the first node itself is joined to the second's child at level 0. Two
  // nodes at level 2 are joined through their children at level 1. From 1 down to 0, the first's
  // child is joined to the second node. Two level-0 records are handled in RefinementStep, so the
  // subtraction cannot go below zero.
  if (a->level < b->level) {
    from = a->nodeId & 0x7FFFFFFF;
    to = childOf(b);
    level = a->level;
  } else if (a->level == b->level) {
    from = childOf(a);
    to = childOf(b);
    level = a->level - 1u;
  } else {
    from = childOf(a);
    to = b->nodeId & 0x7FFFFFFF;
    level = b->level;
  }
  if (from < 0 || to < 0 || !context->SelectNodeById(graph, static_cast<uint32_t>(from)) ||
      !context->SelectNodeById(graph, static_cast<uint32_t>(to))) {
    ReleaseGraph(&m_refinementGraph);
    return Fail(kGraphUnavailable);
  }
  m_refinementStep = kPrepareStep;
  if (from == to) {
    ReleaseGraph(&m_refinementGraph);
    return Fail(kNoPath);
  }
  // Keeps the push at the end of this method inside m_entries.
  if (m_entryCount >= kMaxRefinementEntries) {
    ReleaseGraph(&m_refinementGraph);
    return Fail(kNoPath);
  }
  // The search's records are appended from this offset on and become a new entry on top of the
  // stack. The parent's records below stay untouched, and its current pair is passed once the new
  // entry is finished.
  const uint32_t before = m_pathBuffer.refinementWrite;
  const CSearchRequest request = {context, graph, from, to, level, false};
  const int32_t answer = Search(request, false);
  ReleaseGraph(&m_refinementGraph);
  if (answer != kSearchFound) return Fail(kNoPath);
  CRefinementEntry entry = {before, before, before};
  for (uint32_t at = before, next; (next = NextRecord(CHpfPathBuffer::kRefinementArea, at)) < m_pathBuffer.refinementWrite;
       at = next)
    entry.end = next;
  m_entries[m_entryCount++] = entry;
  return true;
}

// Moves the top entry to its next pair. An entry whose current record reaches its end is popped
// and its space freed, and the loop then advances the parent, whose pair has thereby been refined.
void CHierarchicalPathFinder::AdvanceRefinement() {
  while (m_entryCount > 0) {
    CRefinementEntry& top = m_entries[m_entryCount - 1];
    top.current = NextRecord(CHpfPathBuffer::kRefinementArea, top.current);
    if (top.current != top.end) return;
    m_pathBuffer.refinementWrite = top.start;
    --m_entryCount;
  }
  // The pair is refined: its second record is the first of the next pair.
  if (m_pulledCount == 2) {
    uint8_t* area = m_pathBuffer.GetBlock(CHpfPathBuffer::kRefinementArea);
    const uint32_t second = NextRecord(CHpfPathBuffer::kRefinementArea, 0);
    const uint32_t bytes = RecordSize(RecordAt(CHpfPathBuffer::kRefinementArea, second));
    // The two ranges can overlap: with a first record of 24 bytes and a second of 32, bytes 24 to
    // 55 move to 0 to 31. The records are still readable here because popping entries only lowers
    // refinementWrite.
    std::memmove(area, area + second, bytes);
    m_pathBuffer.refinementWrite = bytes;
  }
  m_pulledCount = 1;
  m_refinementMode = kPullMode;
}

bool CHierarchicalPathFinder::AppendEntryAsNodes(const CRefinementEntry& entry) {
  for (uint32_t at = entry.current;; at = NextRecord(CHpfPathBuffer::kRefinementArea, at)) {
    const CHpfPathRecord* record = RecordAt(CHpfPathBuffer::kRefinementArea, at);
    // A stretch usually begins with the node the previous one ended on; AppendPathNode cuts back
    // to it and writes it again, so it does not appear twice.
    if (!AppendPathNode(record->nodeId, record->position)) return false;
    if (at >= entry.end) return true;
  }
}

// A graph node already in the array cuts the loop back to it first; free
// points (id 1) are not graph nodes and never match one.
bool CHierarchicalPathFinder::AppendPathNode(int32_t nodeId, const float* position) {
  uint8_t* nodes = m_pathBuffer.GetBlock(CHpfPathBuffer::kNodeArray);
  const uint32_t size = m_pathBuffer.GetBlockSize(CHpfPathBuffer::kNodeArray);
  const uint32_t stride = static_cast<uint32_t>(sizeof(CHpfPathNode));
  if (!nodes) return false;
  // With the nodes 5, 8, 9, 12 in the array, appending 8 moves nodeEnd back to the old 8 and
  // writes it there, leaving 5, 8. The top bit of the ids is ignored in the comparison.
  for (uint32_t at = m_pathBuffer.firstNode; nodeId != kFreePointId && at < m_pathBuffer.nodeEnd; at += stride) {
    const CHpfPathNode* node = reinterpret_cast<const CHpfPathNode*>(nodes + at);
    if ((node->nodeId & 0x7FFFFFFF) == (nodeId & 0x7FFFFFFF)) {
      m_pathBuffer.nodeEnd = at;
      break;
    }
  }
  if (m_pathBuffer.nodeEnd + stride > size) return false;
  CHpfPathNode node;
  node.nodeId = nodeId;
  std::memcpy(node.position, position, sizeof(node.position));
  node.pathObject = nullptr;
  std::memcpy(nodes + m_pathBuffer.nodeEnd, &node, stride);
  m_pathBuffer.nodeEnd += stride;
  return true;
}

bool CHierarchicalPathFinder::AppendGoalPoint(const CPointWrapper& goal) {
  const uint32_t count = GetPathNodeCount();
  const CVector& point = goal.GetPoint();
  // A path whose last node already lies at the goal gets no second point there. An empty array
  // receives the goal as its only node.
  if (count > 0) {
    const CHpfPathNode& last = GetPathNodes()[count - 1];
    if (!VectorsDiffer(CVector(last.position[0], last.position[1], last.position[2]), point)) return true;
  }
  const float position[3] = {point.x, point.y, point.z};
  return AppendPathNode(kFreePointId, position);
}

}  // namespace Nav
