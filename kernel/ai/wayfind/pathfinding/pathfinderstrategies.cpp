/*
 * Implements the interchangeable steps of a path finder's decision as free functions that read and
 * write its public state. They decide whether the goal is reached, find graph vertices near a
 * point, judge whether a straight way can be taken, choose the next sub-goal, check the way to the
 * target and fill in the move. Sub-goal checks keep pathIndex and subGoal in step, and the
 * smoothing then moves target along the path after them. Obstruction and hole tests sit beneath
 * several of these steps, so cheaper tests run before them. Some searches reuse static storage, so
 * their results must be used before the next search.
 */
#include "kernel/ai/wayfind/pathfinding/pathfinderstrategies.h"

#include <algorithm>
#include <cmath>

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/pathfinding/dynamicavoidance.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/pathfinder.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

// Serves as the starting value of nearest-so-far searches, which any real distance beats, and as a
// smoothing carry too long for any path leg.
const float kStrategyLargestFloat = 3.4028235e38f;
const uint32_t kMaxNearestCandidates = 1000;

bool WayBlocked(CPathFinder* pathFinder, const CVector& from, const CVector& to) {
  return TestObstruction(from, to, 2, pathFinder->GetEntityWidth(), pathFinder->GetEntity()) != 0;
}

// A vertex with no edge in a required direction would be a dead end for the search, and this count
// is far cheaper than an obstruction test.
bool HasRequiredEdges(const CVertex* vertex, bool outgoingRequired, bool incomingRequired) {
  if (outgoingRequired && vertex->GetOutEdgeCount() == 0) return false;
  return !(incomingRequired && vertex->GetInEdgeCount() == 0);
}

// The ways from the point to the vertex (outgoing) and back (incoming).
bool WaysFree(CPathFinder* pathFinder, const CVector& point, const CVector& vertex, bool outgoingRequired,
              bool incomingRequired) {
  // Each direction is tested only when it is required, so asking for neither accepts the vertex
  // without any obstruction test.
  if (outgoingRequired && WayBlocked(pathFinder, point, vertex)) return false;
  return !(incomingRequired && WayBlocked(pathFinder, vertex, point));
}

bool CanFlyNow(const CPathFinder* pathFinder) {
  const CEntity* entity = pathFinder->GetEntity();
  const CEntityAttribute* fly = entity ? entity->GetAttribute(&g_CEntityCanFlyRecord, true) : nullptr;
  return fly && static_cast<const CEntityCanFly*>(fly)->GetValue();
}

}  // namespace

// ---- stop condition

bool SimpleStopCondition(CPathFinder* pathFinder) {
  // The goal zone is an upright cylinder: height is compared with maxDeltaHeight by itself, and
  // the radius is measured in the ground plane only.
  const CVector& d = pathFinder->goalOffset;
  const float limit = pathFinder->maxDeltaHeight;
  // The radius depends on the previous answer, which keeps the result from flickering at the
  // border. With a goal distance of 1 and an exit distance of 2, an entity at 1.5 has not arrived
  // when coming in but still counts as arrived when drifting out.
  const float r = pathFinder->insideGoal ? pathFinder->GetGoalExitDistance() : pathFinder->GetGoalDistance();
  if (-limit <= d.y && d.y <= limit && d.x * d.x + d.z * d.z <= r * r) {
    pathFinder->insideGoal = 1;
    return true;
  }
  pathFinder->insideGoal = 0;
  return false;
}

// ---- vertex searches

class FindNearestVertexTraversal : public CGraphTraversal {
public:
  FindNearestVertexTraversal()
      : bestSquaredDistance(kStrategyLargestFloat), result(nullptr), outgoingRequired(false),
        incomingRequired(false) {}

  // The search state is cleared here because one traversal object serves several searches.
  void BeginVertices(CSpatialGraph*) override {
    bestSquaredDistance = kStrategyLargestFloat;
    result = nullptr;
  }
  bool VisitVertex(CVertex* vertex) override {
    if (!HasRequiredEdges(vertex, outgoingRequired, incomingRequired)) return true;
    const float d = PointSquaredDistance(vertex->GetPosition(), point);
    // An equal distance does not replace the result, so the first of several equally near vertices
    // wins.
    if (!(d < bestSquaredDistance)) return true;
    bestSquaredDistance = d;
    result = vertex;
    // No vertex can be nearer than 0, so an exact hit is the one case that answers false.
    return d != 0.0f;
  }

  float bestSquaredDistance;
  CVertex* result;
  CVector point;
  bool outgoingRequired;
  bool incomingRequired;
};

// Finds the nearest vertex within a radius and a height band, with obstruction tests that can be
// switched off for a second run over the same graph.
class FindNearestLocallyVisibleTraversal : public CGraphTraversal {
public:
  FindNearestLocallyVisibleTraversal()
      : bestSquaredDistance(kStrategyLargestFloat), maxHeightDifference(0.0f), result(nullptr), radiusTest(true),
        rayTests(true), width(0.0f), pathFinder(nullptr), squaredRadius(0.0f), outgoingRequired(false),
        incomingRequired(false) {}

  void BeginVertices(CSpatialGraph*) override {
    bestSquaredDistance = kStrategyLargestFloat;
    result = nullptr;
  }
  bool VisitVertex(CVertex* vertex) override {
    const CVector position = vertex->GetPosition();
    const float d = PointSquaredDistance(position, point);
    // The comparison is strict, so a vertex exactly on the radius is left out, and a radius of 0
    // leaves out every vertex.
    if (radiusTest && !(d < squaredRadius)) return true;
    if (!HasRequiredEdges(vertex, outgoingRequired, incomingRequired)) return true;
    const float rise = point.y - position.y;
    if (rise > maxHeightDifference || rise < -maxHeightDifference) return true;
    // Only a vertex that would become the new best goes on to the obstruction tests, which keeps
    // their number small. Moving this check below them would give the same result at a much higher
    // cost.
    if (!(d < bestSquaredDistance)) return true;
    if (rayTests && !WaysFree(pathFinder, point, position, outgoingRequired, incomingRequired)) return true;
    bestSquaredDistance = d;
    result = vertex;
    return d != 0.0f;
  }

  float bestSquaredDistance;
  float maxHeightDifference;
  CVertex* result;
  CVector point;
  bool radiusTest;
  bool rayTests;
  float width;
  CPathFinder* pathFinder;
  float squaredRadius;
  bool outgoingRequired;
  bool incomingRequired;
};

CVertex* NearestVertex(CPathFinder* pathFinder, const CVector& point, bool outgoingRequired, bool incomingRequired) {
  // The object is shared by all path finders, so each input is set again before every run and two
  // runs must not overlap.
  static FindNearestVertexTraversal traversal;
  if (!pathFinder->graph) return nullptr;
  traversal.point = point;
  traversal.outgoingRequired = outgoingRequired;
  traversal.incomingRequired = incomingRequired;
  traversal.TraverseVertices(pathFinder->graph);
  return traversal.result;
}

CVertex* LocallyVisibleVertex(CPathFinder* pathFinder, const CVector& point, bool outgoingRequired,
                              bool incomingRequired) {
  CSpatialGraph* graph = pathFinder->graph;
  if (!graph) return nullptr;
  FindNearestLocallyVisibleTraversal traversal;
  const float coverage = graph->GetCoverageDistance();
  traversal.point = point;
  // Distances are compared squared, which spares a square root for each vertex.
  traversal.squaredRadius = coverage * coverage;
  traversal.maxHeightDifference = pathFinder->maxDeltaHeight;
  traversal.width = pathFinder->GetEntityWidth();
  traversal.pathFinder = pathFinder;
  traversal.outgoingRequired = outgoingRequired;
  traversal.incomingRequired = incomingRequired;
  traversal.TraverseVertices(graph);
  if (traversal.result) return traversal.result;
  // No vertex had free ways, so the second run accepts an obstructed one. Radius, height and edge
  // requirements still apply, and the result is null when nothing meets them.
  traversal.rayTests = false;
  traversal.TraverseVertices(graph);
  return traversal.result;
}

namespace {

struct NearestCandidate {
  float squaredDistance;
  uint32_t id;
};

// The candidates of the find-nearest box around the point, nearest first
// (at most 1000, in a program-wide buffer); their count.
uint32_t SortedNearestCandidates(CPathFinder* pathFinder, const CVector& point, NearestCandidate** candidates) {
  // Callers receive a pointer into this buffer, and the next call overwrites it, whichever path
  // finder makes that call.
  static NearestCandidate buffer[kMaxNearestCandidates];
  *candidates = buffer;
  CSpatialGraph* graph = pathFinder->graph;
  CFindNearestData* data = pathFinder->findNearestData;
  if (!graph || !data) return 0;
  const uint32_t* ids = nullptr;
  uint32_t count = data->QueryBox(point, pathFinder->maxDeltaHeight, &ids);
  if (!ids) return 0;
  // The buffer has a fixed size, so a larger answer from the query has to be cut before it is
  // copied.
  if (count > kMaxNearestCandidates) count = kMaxNearestCandidates;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const CVertex* vertex = graph->GetVertex(ids[i]);
    // Ids the graph does not know are dropped here, which lets the caller use the vertex of each
    // kept id without a null check.
    if (!vertex) continue;
    buffer[kept].squaredDistance = PointSquaredDistance(vertex->GetPosition(), point);
    buffer[kept].id = ids[i];
    ++kept;
  }
  std::sort(buffer, buffer + kept, [](const NearestCandidate& a, const NearestCandidate& b) {
    return a.squaredDistance < b.squaredDistance;
  });
  return kept;
}

CVertex* NearestCandidateVertex(CPathFinder* pathFinder, const CVector& point, bool outgoingRequired,
                                bool incomingRequired, bool fallBack) {
  NearestCandidate* candidates = nullptr;
  const uint32_t count = SortedNearestCandidates(pathFinder, point, &candidates);
  CSpatialGraph* graph = pathFinder->graph;
  // The candidates are sorted, so the first one that passes is the nearest usable one and no
  // further obstruction tests are spent.
  for (uint32_t i = 0; i < count; ++i) {
    CVertex* vertex = graph->GetVertex(candidates[i].id);
    if (HasRequiredEdges(vertex, outgoingRequired, incomingRequired) &&
        WaysFree(pathFinder, point, vertex->GetPosition(), outgoingRequired, incomingRequired))
      return vertex;
  }
  // The second pass ignores obstructions and takes the nearest candidate that has the required
  // edges.
  if (!fallBack) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    CVertex* vertex = graph->GetVertex(candidates[i].id);
    if (HasRequiredEdges(vertex, outgoingRequired, incomingRequired)) return vertex;
  }
  return nullptr;
}

}  // namespace

// Prefers a vertex with free ways and falls back to an obstructed one, so null means that no
// candidate had the required edges.
CVertex* NearestVertexOpt(CPathFinder* pathFinder, const CVector& point, bool outgoingRequired,
                          bool incomingRequired) {
  return NearestCandidateVertex(pathFinder, point, outgoingRequired, incomingRequired, true);
}

// Has no fallback: when every candidate is obstructed the answer is null, and the caller must be
// ready for that.
CVertex* NearestVisibleVertexOpt(CPathFinder* pathFinder, const CVector& point, bool outgoingRequired,
                                 bool incomingRequired) {
  return NearestCandidateVertex(pathFinder, point, outgoingRequired, incomingRequired, false);
}

// ---- can go

bool AlwaysGo(CPathFinder*, const CVector&, const CVector&) { return true; }

// Tests the way in the given direction only; swapping the two points is a separate question.
bool VisibleGo(CPathFinder* pathFinder, const CVector& from, const CVector& to) {
  return !WayBlocked(pathFinder, from, to);
}

// The hole probes run only when the way is free, since they cost several more obstruction tests.
bool VisibleWithoutHoleGo(CPathFinder* pathFinder, const CVector& from, const CVector& to) {
  return !WayBlocked(pathFinder, from, to) && !HoleBetween(pathFinder, from, to);
}

// ---- hole test

namespace {

// A probe straight down from the point that meets nothing.
bool ProbeFindsHole(CPathFinder* pathFinder, const CVector& from, float depth) {
  const CVector to(from.x, from.y - depth, from.z);
  return TestObstruction(from, to, 2, 0.0f, pathFinder->GetEntity()) == 0;
}

}  // namespace

// Looks for missing ground by probing downwards along two lines parallel to the way, one on each
// side of it. The lines lie the entity's width times widthRatioForHoleDetection away from the
// middle, and a single probe that meets nothing is enough to report a hole.
bool HoleBetween(CPathFinder* pathFinder, const CVector& from, const CVector& to) {
  const float oneMeter = GetOneMeter();
  CVector way;
  PointSubtract(to, from, way);
  // The horizontal perpendicular: way x (0, 1, 0).
  CVector side(-way.z, 0.0f, way.x);
  const float sideLength = std::sqrt(PointSquaredLength(side));
  // A way of no length or straight up has no horizontal perpendicular; leaving here avoids
  // dividing by 0 and reports no hole.
  if (sideLength == 0.0f) return false;
  side = ScalarTimesPoint(pathFinder->GetEntityWidth() * pathFinder->widthRatioForHoleDetection / sideLength, side);
  const CEntity* entity = pathFinder->GetEntity();
  const CEntityAttribute* height = entity ? entity->GetAttribute(&g_CEntityHeightRecord, true) : nullptr;
  // The probe starts at the height of the way, so part of its depth is spent before it gets below
  // the entity. With a height of 2 and a hole height of 3 the depth is 4; an entity without a
  // height uses one metre instead of the half height.
  const float depthBase = height ? 0.5f * static_cast<const CEntityHeight*>(height)->GetValue() : oneMeter;
  for (int s = 0; s < 2; ++s) {
    const CVector offset = s == 0 ? side : ScalarTimesPoint(-1.0f, side);
    CVector a, b, ab;
    PointAdd(from, offset, a);
    PointAdd(to, offset, b);
    PointSubtract(b, a, ab);
    const float length = std::sqrt(PointSquaredLength(ab));
    if (length == 0.0f) return false;
    const CVector u = ScalarTimesPoint(1.0f / length, ab);
    // The two near probes stand at the start of the line and one metre along it.
    for (int step = 0; step < 2; ++step) {
      const float t = step * oneMeter;
      if (t > length) return false;
      CVector probe;
      PointAdd(a, ScalarTimesPoint(t, u), probe);
      if (ProbeFindsHole(pathFinder, probe, pathFinder->holeHeight + depthBase)) return true;
    }
    if (length < 2.0f * oneMeter) return false;
    // The far probe stands in the middle of what lies beyond two metres: on a line of 10 metres
    // that is 2 + 8 / 2 = 6. It reaches a fifth of the hole height deeper, so distant ground may
    // lie somewhat lower before it counts as a hole.
    const float t = 2.0f * oneMeter + (length - 2.0f * oneMeter) * 0.5f;
    CVector probe;
    PointAdd(a, ScalarTimesPoint(t, u), probe);
    if (ProbeFindsHole(pathFinder, probe, 1.2f * pathFinder->holeHeight + depthBase)) return true;
  }
  return false;
}

// ---- next sub-goal

bool SimpleCheck(CPathFinder* pathFinder) {
  CPath& path = pathFinder->path;
  CEntity* entity = pathFinder->GetEntity();
  // Once the goal itself is the sub-goal there is no later node to choose.
  if (!VectorsDiffer(pathFinder->subGoal, pathFinder->goal)) return true;
  CEdgeCostModifier* edgeObject = pathFinder->GetEdgeObject();
  // The modifier on the edge leading to the sub-goal can insist that the entity really gets there;
  // until it permits skipping, the sub-goal stays.
  if (edgeObject && !edgeObject->MaySkip(entity, entity->GetPosition(), pathFinder->subGoal)) return true;
  const int32_t nearest = path.FindNearestNode(pathFinder->subGoal);
  pathFinder->pathIndex = nearest;
  if (nearest == -1) return false;
  pathFinder->subGoal = path.positions[nearest];
  // A sub-goal within the stop distance counts as reached, so the next node takes over, or the
  // goal after the last node. Stamping the task makes the next regular choice wait a full period
  // from this change.
  if (PointSquaredDistance(pathFinder->position, pathFinder->subGoal) < pathFinder->distStop * pathFinder->distStop) {
    if (nearest + 1 < path.nodeCount) {
      pathFinder->pathIndex = nearest + 1;
      pathFinder->subGoal = path.positions[nearest + 1];
    } else {
      pathFinder->subGoal = pathFinder->goal;
    }
    CTimeManager* time = GetCurrentTimeManager();
    if (time) time->StampPeriodicTask(pathFinder->newSubGoalTask, entity);
  }
  return true;
}

namespace {

// The constraint's price of a straight move; false when refused.
bool ShortcutCost(CPathFinder* pathFinder, const CVector& from, const CVector& to, float* cost) {
  *cost = 0.0f;
  IConstraint* constraint = pathFinder->GetConstraint();
  if (!constraint || !constraint->GetPointCost(pathFinder->GetEntity(), from, to, cost)) {
    *cost = 0.0f;
    return false;
  }
  return true;
}

// Node o+1 may be reached straight from the position.
bool ShortcutReaches(CPathFinder* pathFinder, const CVector& node, const CVector& next) {
  const CVector& position = pathFinder->position;
  // The tests run from cheap to costly, so a node that is too far away or too high never reaches
  // CanGo or the constraint.
  if (PointSquaredDistance(position, next) > pathFinder->distSubgoalMax * pathFinder->distSubgoalMax) return false;
  if (std::fabs(next.y - position.y) > pathFinder->maxDeltaHeight) return false;
  if (!pathFinder->CanGo(position, next)) return false;
  IDynamicAvoidance* avoidance = pathFinder->dynamicAvoidance;
  if (avoidance && !avoidance->CanGoStraight(next)) return false;
  float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;
  const bool g1 = ShortcutCost(pathFinder, node, next, &c1);
  const bool g2 = ShortcutCost(pathFinder, position, node, &c2);
  const bool g3 = ShortcutCost(pathFinder, position, next, &c3);
  // Both legs over the node have a price but the straight way is refused, so the detour is the
  // only permitted way.
  if (g1 && g2 && !g3) return false;
  // With legs of 3 and 4, a straight way costing 5 or even 7 is taken and one costing 8 is not.
  // Without a constraint all three costs are 0, and the shortcut passes.
  return !(c2 + c1 < c3);
}

// The goal itself may be taken from the last node k.
bool GoalShortcut(CPathFinder* pathFinder, const CVector& node) {
  const CVector& position = pathFinder->position;
  const CVector& goal = pathFinder->goal;
  if (PointSquaredDistance(position, goal) > pathFinder->distSubgoalMax * pathFinder->distSubgoalMax) return false;
  if (std::fabs(goal.y - position.y) > pathFinder->maxDeltaHeight) return false;
  if (!pathFinder->CanGo(position, goal)) return false;
  float toGoal = 0.0f, toNode = 0.0f, direct = 0.0f;
  if (!ShortcutCost(pathFinder, node, goal, &toGoal) || !ShortcutCost(pathFinder, position, node, &toNode) ||
      !ShortcutCost(pathFinder, position, goal, &direct))
    return false;
  // Stricter than the test between nodes: all three prices must exist and the straight way must be
  // truly cheaper, so 3 + 4 against 7 keeps the node.
  return toNode + toGoal > direct;
}

}  // namespace

// Walks along the path from the node nearest to the sub-goal and takes the farthest node that can
// be reached straight from the position, stopping at the first failure. The goal itself can follow
// after the last node.
bool ComplexCheck(CPathFinder* pathFinder) {
  CPath& path = pathFinder->path;
  CEntity* entity = pathFinder->GetEntity();
  CTimeManager* time = GetCurrentTimeManager();
  if (!time || !VectorsDiffer(pathFinder->subGoal, pathFinder->goal) || !pathFinder->startVertex ||
      !pathFinder->goalVertex)
    return true;
  const CVector& position = pathFinder->position;
  const float coverage = pathFinder->graph ? pathFinder->graph->GetCoverageDistance() : 0.0f;
  const float g = PointDistance(position, pathFinder->subGoal);
  // While no search is allowed, a sub-goal beyond the coverage distance is reconsidered less often
  // the farther it is. With a period of 0.5, a coverage of 10 and a distance of 30, the wait is
  // 0.5 * 2 * 30 / 10 = 3 seconds. Testing coverage above 0 guards the division.
  if (!pathFinder->astarAllowed && g > coverage && coverage > 0.0f) {
    const float waited = time->GetCurrentDate() - time->GetPeriodicTaskDate(pathFinder->newSubGoalTask, entity);
    if (!(waited >= time->GetPeriod(pathFinder->newSubGoalTask) * 2.0f * g / coverage)) return true;
  }
  const int32_t i = path.FindNearestNode(pathFinder->subGoal);
  pathFinder->pathIndex = i;
  if (i == -1) return true;
  pathFinder->subGoal = path.positions[i];
  // k is the farthest node accepted so far, while pathIndex keeps the starting node; comparing the
  // two later shows whether the walk got anywhere.
  int32_t k = i;
  int32_t skipped = 0;
  for (int32_t o = i; o + 1 < path.nodeCount; ++o) {
    // Modifier o - 1 belongs to the edge that leads to node o, so node 0 has none.
    CEdgeCostModifier* edgeObject = o > 0 && path.hasModifiers ? path.modifiers[o - 1] : nullptr;
    if (edgeObject && !edgeObject->MaySkip(entity, entity->GetPosition(), path.positions[o])) {
      pathFinder->pathIndex = k;
      pathFinder->subGoal = path.positions[k];
      time->StampPeriodicTask(pathFinder->newSubGoalTask, entity);
      return true;
    }
    if (!ShortcutReaches(pathFinder, path.positions[o], path.positions[o + 1])) break;
    k = o + 1;
    // With nbMaxSubgoal 3 and a start at node 4, the walk ends at node 7 at the latest, and the
    // goal is then not considered in this call.
    if (++skipped >= pathFinder->nbMaxSubgoal) break;
  }
  bool tookGoal = false;
  if (skipped < pathFinder->nbMaxSubgoal && k == path.nodeCount - 1) {
    const float stop = pathFinder->distStop;
    // Standing at the last node leaves nothing to compare, so the goal is taken without asking for
    // prices.
    if (PointSquaredDistance(path.positions[k], position) <= stop * stop) {
      pathFinder->subGoal = pathFinder->goal;
      tookGoal = true;
    } else if (GoalShortcut(pathFinder, path.positions[k])) {
      pathFinder->subGoal = pathFinder->goal;
      tookGoal = true;
    }
  }
  // No shortcut was found, but the entity already stands at its node; moving on by one keeps it
  // from waiting there.
  if (k == pathFinder->pathIndex && k + 1 < path.nodeCount &&
      PointSquaredDistance(path.positions[k], position) < pathFinder->distStop * pathFinder->distStop)
    ++k;
  if (k == pathFinder->pathIndex) return true;
  pathFinder->pathIndex = k;
  if (!tookGoal) pathFinder->subGoal = path.positions[k];
  time->StampPeriodicTask(pathFinder->newSubGoalTask, entity);
  return true;
}

// ---- move mode

bool NoCheck(CPathFinder*, const CVector&) { return true; }

// Tests from the current position to the target, which smoothing may have placed somewhere other
// than the sub-goal.
bool VisibilityCheck(CPathFinder* pathFinder, const CVector& target) {
  return !WayBlocked(pathFinder, pathFinder->position, target);
}

bool HoleCheck(CPathFinder* pathFinder, const CVector& target) {
  const int32_t index = pathFinder->pathIndex;
  // Only a sub-goal with an edge leading to it can be checked against the path; index 0, an index
  // outside the path and the goal itself pass.
  if (!VectorsDiffer(pathFinder->subGoal, pathFinder->goal) || index <= 0 || index >= pathFinder->path.nodeCount)
    return true;
  const CPath& path = pathFinder->path;
  const CVector& a = path.positions[index - 1];
  const CVector& b = path.positions[index];
  const CEdge* edge = pathFinder->graph ? pathFinder->graph->GetEdge(path.edgeIds[index - 1]) : nullptr;
  const float length = edge ? GetEdgeLength(edge) : PointDistance(a, b);
  const CVector& position = pathFinder->position;
  if (length != 0.0f) {
    CVector ab, ap;
    PointSubtract(b, a, ab);
    PointSubtract(position, a, ap);
    // t is the distance along the edge and offset the sideways distance from it. For an edge from
    // (0, 0, 0) to (10, 0, 0) and a position of (4, 0, 1), t is 4 and offset is -1.
    const float t = (ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / length;
    if (-pathFinder->distStop <= t && t <= length) {
      const float offset = (ab.z * ap.x - ab.x * ap.z) / length;
      // Close to its own edge the entity follows a way the graph already provides, so the hole
      // probes are spared.
      if (std::fabs(offset) < pathFinder->holeDistToEdge) return true;
    }
  }
  if (HoleBetween(pathFinder, position, target)) {
    pathFinder->shortcutOverride = 2;
    return false;
  }
  return true;
}

// ---- moves

bool VisibleMove(CPathFinder* pathFinder, Move& move, const CVector& target) {
  CVector way;
  PointSubtract(target, pathFinder->position, way);
  const float d = std::sqrt(PointSquaredLength(way));
  const CEntity* entity = pathFinder->GetEntity();
  // At the target itself there is no direction to normalise; the entity's front stands in and
  // avoids a division by 0.
  move.direction = d != 0.0f ? ScalarTimesPoint(1.0f / d, way) : (entity ? entity->GetFront() : CVector());
  // The height is removed after normalising, so on a slope the direction gets shorter than 1:
  // (0.8, 0.6, 0) becomes (0.8, 0, 0).
  if (!CanFlyNow(pathFinder)) move.direction.y = 0.0f;
  // The final goal has its own slow-down distance; within either distance, the border included,
  // the speed is halved.
  const float slowDown =
      VectorsDiffer(target, pathFinder->goal) ? pathFinder->distSlowDown : pathFinder->distGoalSlowDown;
  move.speed = d > slowDown ? pathFinder->GetSpeed() : 0.5f * pathFinder->GetSpeed();
  return true;
}

bool VisibleAvoidDynMove(CPathFinder* pathFinder, Move& move, const CVector& target) {
  // Without an avoidance object the plain move is used, so this strategy can be chosen whether or
  // not one was created.
  if (!pathFinder->dynamicAvoidance) return VisibleMove(pathFinder, move, target);
  pathFinder->dynamicAvoidance->ComputeMove(target, move);
  return true;
}

bool StopAndRelaunchPath(CPathFinder* pathFinder, Move& move, const CVector&) {
  move.speed = 0.0f;
  const CEntity* entity = pathFinder->GetEntity();
  const CVector here = entity ? entity->GetPosition() : pathFinder->position;
  // Putting sub-goal and target at the entity's own place drops the old aim, and the forced replan
  // asks for a new path. The move's direction is left as the caller set it.
  pathFinder->subGoal = here;
  pathFinder->target = here;
  pathFinder->ForceReplan();
  return true;
}

// ---- smooth target point

namespace {

void ResynchroniseSmoothing(CPathFinder* pathFinder) {
  const CPath& path = pathFinder->path;
  pathFinder->smoothingIndex = pathFinder->pathIndex;
  const int32_t index = pathFinder->pathIndex;
  // The vertex id is kept beside the index so that a replaced path can be noticed even when the
  // index still fits; an index outside the path stores an id of all ones.
  pathFinder->smoothingVertex = index >= 0 && index < path.nodeCount ? path.vertexIds[index] : 0xFFFFFFFFu;
}

}  // namespace

// Slides the target along the path nodes towards the sub-goal instead of letting it jump, so that
// the steering changes gradually. The progress is kept between calls in smoothingIndex,
// smoothingVertex and smoothingCarry.
void ComputeSmoothTargetPoint(CPathFinder* pathFinder) {
  const CPath& path = pathFinder->path;
  if (!VectorsDiffer(pathFinder->target, pathFinder->subGoal)) {
    ResynchroniseSmoothing(pathFinder);
    return;
  }
  const int32_t index = pathFinder->smoothingIndex;
  // The remembered place no longer fits: it lies outside the path, belongs to another path or is
  // ahead of the current node. The target then jumps to the sub-goal and the smoothing starts
  // afresh.
  if (index < 0 || index >= path.nodeCount || path.vertexIds[index] != pathFinder->smoothingVertex ||
      index > pathFinder->pathIndex) {
    pathFinder->target = pathFinder->subGoal;
    ResynchroniseSmoothing(pathFinder);
    // At the goal, the huge carry lets a later call run through the remaining legs at once instead
    // of creeping along them.
    pathFinder->smoothingCarry = VectorsDiffer(pathFinder->subGoal, pathFinder->goal) ? 0.0f : kStrategyLargestFloat;
    return;
  }
  CTimeManager* time = GetCurrentTimeManager();
  const float period = time ? time->GetPeriod(pathFinder->newSubGoalTask) : 0.0f;
  // The step covers one sub-goal period, or one frame when the task has no period: 0.5 seconds at
  // a smoothing speed of 4 gives 2.
  float step = (period != 0.0f ? period : (time ? time->GetFrameDuration() : 0.0f)) * pathFinder->smoothingSpeed;
  const CVector& position = pathFinder->position;
  const CVector& subGoal = pathFinder->subGoal;
  bool crossed = false;
  // Each pass moves to the next node or stops; the node count bounds them.
  for (int32_t guard = 0; step > 0.0f && !crossed && guard <= path.nodeCount + 1; ++guard) {
    const CVector start = pathFinder->target;
    const int32_t nextIndex = pathFinder->smoothingIndex + 1;
    const CVector next = nextIndex < path.nodeCount ? path.positions[nextIndex] : subGoal;
    const float d = PointDistance(start, next);
    // The carry extends the reach within the current leg. With a step of 2, a carry of 2 and 3
    // left to the node, the reach of 4 passes the node and leaves a step of 2 - (3 - 2) = 1 for
    // the next leg.
    const float c = step + pathFinder->smoothingCarry;
    if (d != 0.0f && c < d) {
      CVector way;
      PointSubtract(next, start, way);
      CVector candidate;
      PointAdd(start, ScalarTimesPoint(c / d, way), candidate);
      // Sliding ends as soon as the target would cross the straight line from the entity to the
      // sub-goal; the code after the loop then aims at the sub-goal directly.
      if ((crossed = SegmentsCross(position, subGoal, start, candidate))) break;
      pathFinder->smoothingCarry = c;
      pathFinder->target = candidate;
      return;
    }
    step -= d - pathFinder->smoothingCarry;
    if ((crossed = SegmentsCross(position, subGoal, start, next))) break;
    pathFinder->target = next;
    if (!VectorsDiffer(next, subGoal)) {
      pathFinder->smoothingCarry = d;
      return;
    }
    if (nextIndex < path.nodeCount) {
      pathFinder->smoothingIndex = nextIndex;
      pathFinder->smoothingVertex = path.vertexIds[nextIndex];
    }
    pathFinder->smoothingCarry = 0.0f;
  }
  // The step was used up without a crossing, so the target stays where the last pass put it.
  if (!crossed) return;
  pathFinder->target = subGoal;
  ResynchroniseSmoothing(pathFinder);
  pathFinder->smoothingCarry = 0.0f;
}

}  // namespace Nav
