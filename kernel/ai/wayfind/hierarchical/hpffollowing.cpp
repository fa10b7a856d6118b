// The hierarchical path finder's per-update goto: the goal through the
// modifiers, re-planning, the current node along the node array, and the
// move toward the target through the active goto.
#include <cfloat>
#include <cmath>

#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobject.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

CVector FollowNodePosition(const CHpfPathNode* node) {
  return CVector(node->position[0], node->position[1], node->position[2]);
}

}  // namespace

// An index counts from the start of the node array block, not from the first live node, so it
// stays good when TrimPassedNodes moves the front of the path. Anything outside FirstNodeIndex()
// to EndNodeIndex() - 1 gives null, which lets callers pass -1, i - 1 or i + 1 without a check of
// their own.
CHpfPathNode* CHierarchicalPathFinder::NodeAt(int32_t index) const {
  if (index < FirstNodeIndex() || index >= EndNodeIndex()) return nullptr;
  return reinterpret_cast<CHpfPathNode*>(m_pathBuffer.GetBlock(CHpfPathBuffer::kNodeArray) +
                                         static_cast<uint32_t>(index) * sizeof(CHpfPathNode));
}

// The inverse of NodeAt, without its range check: a pointer outside the live path still gives a
// number. AcceptCandidates therefore passes the result back through NodeAt and compares pointers.
int32_t CHierarchicalPathFinder::NodeIndexOf(const CHpfPathNode* node) const {
  if (!node) return -1;
  return static_cast<int32_t>((reinterpret_cast<const uint8_t*>(node) -
                               m_pathBuffer.GetBlock(CHpfPathBuffer::kNodeArray)) /
                              static_cast<ptrdiff_t>(sizeof(CHpfPathNode)));
}

// firstNode and nodeEnd are byte offsets into the node array, so both index functions divide by
// the node size.
int32_t CHierarchicalPathFinder::FirstNodeIndex() const {
  return static_cast<int32_t>(m_pathBuffer.firstNode / sizeof(CHpfPathNode));
}

int32_t CHierarchicalPathFinder::EndNodeIndex() const {
  return static_cast<int32_t>(m_pathBuffer.nodeEnd / sizeof(CHpfPathNode));
}

// Without a time manager the clock stands at 0, so the period checks that use it do not fall due
// through passing time.
float CHierarchicalPathFinder::NowSeconds() const {
  CTimeManager* time = GetCurrentTimeManager();
  return time ? time->GetCurrentDate() : 0.0f;
}

void CHierarchicalPathFinder::RequestReplan() {
  m_replanRequested = true;
  m_startOver = true;
}

bool CHierarchicalPathFinder::FindNextMove(const CVector& destination) {
  CPointWrapper wrapper;
  wrapper.SetPoint(destination);
  return Goto(wrapper);
}

bool CHierarchicalPathFinder::FindNextMove(const CPointWrapper& destination) { return Goto(destination); }

// True means either that the goal is reached or that a move was made; m_goalReached tells the two
// apart. The order matters: the goal is refined before it is tested, accidents are checked before
// UpdatePath uses the result, and FollowPath needs the path and status that UpdatePath leaves.
bool CHierarchicalPathFinder::Goto(const CPointWrapper& destination) {
  CTimeManager* time = GetCurrentTimeManager();
  CEntity* entity = GetEntity();
  if (time && time->IsDeterministic() && m_profilingIndex >= 0) time->AddEstimatedTaskCost(m_profilingIndex, 1);
  // In flat mode the search depends on the current graph. When that graph changes, an unfinished
  // computation goes back to waiting for the graph, and the suspended search is dropped.
  if (m_dataMode == kFlatMode && !m_useLocalGraph && m_database) {
    CGraphHandle* graph = GetCurrentGraph();
    if (graph != m_referenceGraph) {
      m_referenceGraph = graph;
      if (m_computationState < kDoneState) m_computationState = kWaitForGraphState;
      ForgetSuspendedSearch();
    }
  }
  if (m_action) m_action->Reset();
  const uint32_t count = GetPathNodeCount();
  // An external path serves only the goal it ends at. Another destination turns it back into an
  // ordinary path, and the remembered goal becomes FLT_MAX, a point no ordinary goal equals.
  if (m_externalPath && count > 0) {
    const CHpfPathNode& last = GetPathNodes()[count - 1];
    if (VectorsDiffer(destination.GetPoint(), FollowNodePosition(&last))) {
      m_externalPath = false;
      m_rememberedGoal = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
    }
  }
  // A refusal here does not stop the update. It only doubles the periods of the accident check and
  // of the candidate selection.
  if (time && m_followPathTask >= 0) {
    m_followTaskMayRun = time->TryBeginAperiodicTaskForEntity(m_followPathTask, entity);
  } else if (time) {
    time->CheckFrameBudget();
    m_followTaskMayRun = !time->IsOverBudget();
  } else {
    m_followTaskMayRun = true;
  }
  const CHpfPathNode* current = NodeAt(m_currentNode);
  // Read again from the node on each update, so an object that FollowPath removed from its node
  // after a finished crossing is not picked up again.
  m_currentPathObject = current ? current->pathObject : nullptr;
  m_requestedGoal = destination;
  IRefineGoal* refine = m_modifiers.refineGoal.GetActive();
  if (refine) refine->RefineGoal(m_requestedGoal, m_refinedGoal);
  IDetectGoalReached* reached = m_modifiers.detectGoalReached.GetActive();
  const CPointWrapper position(entity ? entity->GetPosition() : CVector());
  m_goalReached = reached && reached->IsGoalReached(position, m_refinedGoal);
  // Leaves before any planning, so an entity already at its goal neither computes a path nor moves
  // in this update.
  if (m_goalReached) return true;
  if (m_externalPath && GetPathNodeCount() == 0) return false;
  // A path object being crossed may take accident checks over.
  bool accidentChecks = true;
  if (m_currentPathObject) {
    bool flag = m_accidentDetected;
    // The object may change the flag itself; its return value decides whether the regular detector
    // runs as well and whether the move is recorded for it.
    accidentChecks = m_currentPathObject->CheckAccident(entity, &flag);
    m_accidentDetected = flag;
  }
  IDetectAccident* accident = m_modifiers.detectAccident.GetActive();
  if (accidentChecks) {
    // With a period of 0.5, a last check at 10.0 and now at 10.7, the check is due when the follow
    // task may run (limit 10.5) but not when it was refused (limit 11.0).
    const float period = m_followTaskMayRun ? m_accidentCheckPeriod : 2.0f * m_accidentCheckPeriod;
    const float now = NowSeconds();
    if (now > m_lastAccidentCheck + period) {
      m_lastAccidentCheck = now;
      m_accidentDetected = accident && accident->DetectAccident();
    }
  }
  m_replanRequested = m_accidentDetected;
  UpdatePath();
  const bool result = FollowPath();
  if (result && accidentChecks && accident) accident->RecordMove();
  // Cleared only after FollowPath, because InitCurrentNode still reads the flag to decide whether
  // the saved target may be resumed.
  m_accidentDetected = false;
  return result;
}

// Leaves m_status for FollowPath: 1 for a path that ends at the planned goal, 0 for a partial or
// empty one, 2 for a failed computation. An external path counts as 1 and is kept, unless a
// re-plan is requested and m_replanOnAccident allows it.
void CHierarchicalPathFinder::UpdatePath() {
  if (m_externalPath && !(m_replanRequested && m_replanOnAccident)) {
    m_status = 1;
    return;
  }
  m_externalPath = false;
  m_replanRequested = false;
  CEntity* entity = GetEntity();
  const CHpfPathNode* crossing = NodeAt(m_currentNode);
  // Inside a passage the path stays as it is, and nothing was recomputed
  // in this update (a stale flag would send the entity back to its saved
  // node, out of the passage).
  if (crossing && crossing->pathObject &&
      !crossing->pathObject->IsReplanAllowed(entity, m_previousNodeId, crossing->nodeId)) {
    m_pathJustRecomputed = false;
    return;
  }
  bool changed = m_forcedReplan || m_accidentDetected;
  if (!changed) {
    IDetectGoalChanged* detect = m_modifiers.detectGoalChanged.GetActive();
    changed = detect && detect->HasGoalChanged(m_plannedGoal, m_refinedGoal);
  }
  // The planned goal stays behind the refined one until the detector reports a change, so a shift
  // the detector ignores does not alter the goal given to ComputePath. SelectTargetNode makes up
  // for the difference at the last node.
  if (changed) m_plannedGoal = m_refinedGoal;
  const CHpfPathNode* current = NodeAt(m_currentNode);
  if (m_targetValid && current) {
    const CHpfPathNode* first = GetPathNodeCount() > 0 ? GetPathNodes() : nullptr;
    // Kept as a position, because a recomputed path may hold other nodes; InitCurrentNode looks
    // the point up in the new path. When the current node is no longer the first, it is the first
    // node's position that is saved.
    m_savedTargetPoint = FollowNodePosition(!first || current == first ? current : first);
    m_savedTarget = true;
  } else {
    m_savedTarget = false;
  }
  const bool force = m_forcedReplan || m_accidentDetected;
  // ComputePath is called even when nothing changed. A changed goal alone reaches it only through
  // m_plannedGoal; force is reserved for forced re-plans and accidents.
  const bool computed = ComputePath(entity ? entity->GetPosition() : CVector(), m_plannedGoal, force);
  m_forcedReplan = false;
  // All following state goes together with the path, so that no node index or path object outlives
  // the nodes it came from.
  if (!computed) {
    m_status = 2;
    m_currentNode = -1;
    m_targetValid = false;
    m_currentPathObject = nullptr;
    m_previousNodeId = -1;
    EmptyPath();
    return;
  }
  const uint32_t count = GetPathNodeCount();
  // For a planned goal of (10, 0, 5), a path ending at (10, 0, 5) gives 1, while one ending at (6,
  // 0, 5) gives 0.
  m_status = count > 0 && !VectorsDiffer(FollowNodePosition(&GetPathNodes()[count - 1]), m_plannedGoal.GetPoint())
                 ? 1
                 : 0;
}

// Turns the path into one move: choose the node, let the modifier compute the point to head for,
// then hand that point to the path object or to the active goto. False means no move was made.
bool CHierarchicalPathFinder::FollowPath() {
  if (m_status == 2) return false;
  CEntity* entity = GetEntity();
  const CPointWrapper position(entity ? entity->GetPosition() : CVector());
  // On a partial path the goal test is applied to its last node, so the entity stops there instead
  // of pressing on past the known part.
  if (m_status == 0) {
    const uint32_t count = GetPathNodeCount();
    if (count == 0) return false;
    IDetectGoalReached* reached = m_modifiers.detectGoalReached.GetActive();
    const CPointWrapper last(FollowNodePosition(&GetPathNodes()[count - 1]));
    if (reached && reached->IsGoalReached(position, last)) return false;
  }
  if (!SelectTargetNode() || !m_targetValid) return false;
  IComputeTargetPoint* targetPoint = m_modifiers.computeTargetPoint.GetActive();
  const CPointWrapper pathTarget(m_pathTargetPoint);
  // SelectTargetNode must have run first, since it prepares m_pathTargetPoint. The modifier's
  // result replaces the plain node position in m_target.
  m_targetValid = targetPoint && targetPoint->ComputeTargetPoint(pathTarget, m_target);
  if (!m_targetValid) return false;
  IGoto* move = m_modifiers.gotoFamily.GetActive();
  if (!m_currentPathObject) return move && m_action && move->Goto(m_target, *m_action);
  CHpfPathNode* current = NodeAt(m_currentNode);
  bool done = false;
  // Starts as the target, so the goto at the end has a usable point even if the path object writes
  // nothing to it.
  CPointWrapper output(m_target);
  const bool moved = m_action && m_currentPathObject->MoveEntity(entity, m_target, *m_action, &done, output,
                                                                 m_previousNodeId, current ? current->nodeId : -1);
  // A finished crossing takes the object off the node, so the next update treats the node as an
  // ordinary one.
  if (done && current) current->pathObject = nullptr;
  // The object has moved the entity itself; otherwise the ordinary goto does so, toward the point
  // the object left in output.
  if (moved) return true;
  return move && m_action && move->Goto(output, *m_action);
}

// The object is asked about the step from the previous node to the current one. If it refuses
// either a re-plan or the passage, the target node must not change; with no previous node the id
// is -1.
bool CHierarchicalPathFinder::IsHeldByPathObject(CHierarchicalPathObject* object) {
  const CHpfPathNode* current = NodeAt(m_currentNode);
  if (!object || !current) return false;
  CEntity* entity = GetEntity();
  return !object->IsReplanAllowed(entity, m_previousNodeId, current->nodeId) ||
         !object->IsPassageAllowed(entity, m_previousNodeId, current->nodeId);
}

// False comes only from waiting at the end of a partial path. True may still mean that there is no
// target, which is why FollowPath tests m_targetValid as well.
bool CHierarchicalPathFinder::SelectTargetNode() {
  InitCurrentNode();
  if (!m_targetValid) return true;
  if (IsHeldByPathObject(m_currentPathObject)) return true;
  CHierarchicalPathObject* crossing = m_currentPathObject;
  if (!AdvanceCurrentNode(false)) return false;
  // The advance may just have entered another path object. If that one holds the entity, candidate
  // selection is skipped, as it could jump past the passage.
  if (m_currentPathObject != crossing && IsHeldByPathObject(m_currentPathObject)) return true;
  const float period = m_followTaskMayRun ? m_candidateSelectionPeriod : 2.0f * m_candidateSelectionPeriod;
  const float now = NowSeconds();
  // A recomputed path does not wait for the period, since its nodes have not been tried as
  // shortcuts yet.
  if (now > m_lastCandidateSelection + period || m_pathJustRecomputed) {
    m_lastCandidateSelection = now;
    AcceptCandidates();
  }
  const CHpfPathNode* current = NodeAt(m_currentNode);
  if (m_targetValid && current) {
    const CVector at = FollowNodePosition(current);
    // At the node lying on the planned goal, the refined goal is used instead. With a planned goal
    // of (10, 0, 0) and a refined one of (10.3, 0, 0), the entity heads for 10.3 although no
    // re-plan took place.
    m_pathTargetPoint = VectorsDiffer(at, m_plannedGoal.GetPoint()) ? at : m_refinedGoal.GetPoint();
  }
  return true;
}

// The farthest node after the current one that the candidate modifier
// accepts becomes the current node.
bool CHierarchicalPathFinder::AcceptCandidates() {
  ISelectPathNodeCandidate* select = m_modifiers.selectPathNodeCandidate.GetActive();
  CHpfPathNode* accepted = NodeAt(m_currentNode);
  if (!accepted) return false;
  int32_t acceptedPrevious = m_previousNodeId;
  CEntity* entity = GetEntity();
  const CPointWrapper position(entity ? entity->GetPosition() : CVector());
  CHpfPathNode* candidate = select ? select->GetNextCandidate(m_pathBuffer, accepted) : nullptr;
  // The round trip through the index accepts only a pointer to a live node of this path, so a
  // candidate from elsewhere ends the loop.
  while (candidate && NodeAt(NodeIndexOf(candidate)) == candidate) {
    const CHpfPathNode* before = NodeAt(NodeIndexOf(candidate) - 1);
    const int32_t previousId = before ? before->nodeId : -1;
    if (candidate->pathObject && !candidate->pathObject->IsPassageAllowed(entity, previousId, candidate->nodeId))
      break;
    const CHpfPathNode* current = NodeAt(m_currentNode);
    // The tests start from the unchanged current node, while accepted moves forward. The first
    // refusal ends the loop: if nodes 4 and 5 pass and 6 fails, node 5 becomes current and 7 is
    // not tried.
    if (!select->IsCandidateCostAcceptable(position, const_cast<CHpfPathNode*>(current), candidate) ||
        !select->IsCandidateReachable(position, const_cast<CHpfPathNode*>(current), candidate))
      break;
    accepted = candidate;
    acceptedPrevious = previousId;
    candidate = select->GetNextCandidate(m_pathBuffer, candidate);
  }
  m_currentNode = NodeIndexOf(accepted);
  // The previous id must change together with the node, because path objects are asked about the
  // pair.
  m_previousNodeId = acceptedPrevious;
  m_target.SetPoint(FollowNodePosition(accepted));
  m_targetValid = true;
  TrimPassedNodes();
  return true;
}

// Keeps the current node while the path is unchanged. After a recomputation it resumes at the
// saved point if the new path contains it, and otherwise starts at the first node.
void CHierarchicalPathFinder::InitCurrentNode() {
  if (!m_pathJustRecomputed && m_targetValid && NodeAt(m_currentNode)) return;
  m_targetValid = false;
  // After an accident the saved point is ignored, so the entity takes the new path from its
  // beginning.
  if (!m_accidentDetected && m_savedTarget) {
    for (int32_t i = FirstNodeIndex(); i < EndNodeIndex(); ++i) {
      if (VectorsDiffer(FollowNodePosition(NodeAt(i)), m_savedTargetPoint)) continue;
      m_currentNode = i;
      const CHpfPathNode* before = NodeAt(i - 1);
      m_previousNodeId = before ? before->nodeId : -1;
      m_targetValid = true;
      break;
    }
  }
  if (!m_targetValid) {
    m_currentNode = GetPathNodeCount() > 0 ? FirstNodeIndex() : -1;
    m_previousNodeId = -1;
  }
  const CHpfPathNode* current = NodeAt(m_currentNode);
  m_targetValid = current != nullptr;
  if (current) m_target.SetPoint(FollowNodePosition(current));
}

// Moves on by at most one node per call, once the current one is reached or at once when force is
// set.
bool CHierarchicalPathFinder::AdvanceCurrentNode(bool force) {
  CHpfPathNode* current = NodeAt(m_currentNode);
  if (!m_targetValid || !current) return true;
  CEntity* entity = GetEntity();
  const CPointWrapper position(entity ? entity->GetPosition() : CVector());
  IDetectPathNodeReached* reached = m_modifiers.detectPathNodeReached.GetActive();
  CHpfPathNode* next = NodeAt(m_currentNode + 1);
  if (next) {
    if (force || (reached && reached->IsPathNodeReached(position, *current))) {
      m_previousNodeId = current->nodeId;
      m_currentNode += 1;
      m_target.SetPoint(FollowNodePosition(next));
      m_targetValid = true;
      // Set here too, because SelectTargetNode returns before its own assignment when the next
      // node's object holds the entity.
      m_pathTargetPoint = FollowNodePosition(next);
      m_currentPathObject = next->pathObject;
      TrimPassedNodes();
    }
    return true;
  }
  // The end of a partial path: wait there for the rest.
  if (VectorsDiffer(FollowNodePosition(current), m_plannedGoal.GetPoint()) && reached &&
      reached->IsPathNodeReached(position, *current))
    return false;
  // The last node either is the planned goal or has not been reached yet, so the move toward it
  // goes on.
  return true;
}

// Drops passed nodes by raising firstNode; nothing is copied, so node indices keep their meaning.
// At least one node must lie between the first and the current one.
void CHierarchicalPathFinder::TrimPassedNodes() {
  const int32_t first = FirstNodeIndex();
  if (m_currentNode <= first + 1 || !NodeAt(m_currentNode)) return;
  CEntity* entity = GetEntity();
  const CVector position = entity ? entity->GetPosition() : CVector();
  const CVector current = FollowNodePosition(NodeAt(m_currentNode));
  // Squared distance on the ground plane; height (y) is left out.
  auto flat = [](const CVector& a, const CVector& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
  };
  const float d = flat(current, position);
  uint32_t passed = 0;
  for (int32_t i = first + 1; i < m_currentNode; ++i) {
    // A node counts as passed while it is no nearer to the current node than the entity is. With
    // first 0, current 4, the entity 5 away and nodes 1, 2 and 3 at 9, 6 and 3, two nodes count
    // and node 2 becomes the first.
    if (flat(FollowNodePosition(NodeAt(i)), current) < d) break;
    ++passed;
  }
  m_pathBuffer.firstNode += passed * static_cast<uint32_t>(sizeof(CHpfPathNode));
}

float CHierarchicalPathFinder::GetRemainingDistance() {
  CEntity* entity = GetEntity();
  const CVector position = entity ? entity->GetPosition() : CVector();
  const CHpfPathNode* current = NodeAt(m_currentNode);
  // Without a complete path the best answer is the straight line to the refined goal.
  if (m_status != 1 || GetPathNodeCount() == 0 || !current) return PointDistance(position, m_refinedGoal.GetPoint());
  float distance = PointDistance(position, FollowNodePosition(current));
  // Adds the legs after the current node: 3 to that node and legs of 4 and 5 give 12.
  for (int32_t i = m_currentNode; i + 1 < EndNodeIndex(); ++i)
    distance += PointDistance(FollowNodePosition(NodeAt(i)), FollowNodePosition(NodeAt(i + 1)));
  return distance;
}

bool CHierarchicalPathFinder::FindNearestVertex(const CVector& position, CPointWrapper& result) {
  CHierarchicalGraphManagerContext* context = Context();
  CGraphHandle* graph = GetCurrentGraph();
  if (!context || !graph || !context->IsGraphReady(graph)) return false;
  int32_t node = -1;
  context->SearchNodeCanGo(graph, position, 1, &node, this, true, nullptr, false, m_maxTypeCheckedCandidates, nullptr,
                           nullptr);
  // The node must be selected before graph->currentNode is read below; the id stays -1 when the
  // search finds nothing.
  if (node < 0 || !context->SelectNodeById(graph, static_cast<uint32_t>(node))) return false;
  const uint8_t* data = graph->currentNode;
  result.SetPoint(CVector(GraphDatabase::Real(data + GraphDatabase::kNodePosition),
                          GraphDatabase::Real(data + GraphDatabase::kNodePosition + 4),
                          GraphDatabase::Real(data + GraphDatabase::kNodePosition + 8)));
  result.SetAttachResult(false);
  CAttachedUID* attached = static_cast<CAttachedUID*>(result.GetPointInfo(&g_CAttachedUIDRecord));
  // Records the node id with the point, so the result carries the vertex as well as its position.
  if (attached) attached->SetUID(node);
  return true;
}

}  // namespace Nav
