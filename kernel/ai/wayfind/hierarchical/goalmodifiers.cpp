/*
 * Turns a requested destination into the point to plan to, then judges arrival at it and whether a
 * moved destination needs a new plan. The refiners start by copying the goal into the result, then
 * move it only when they find something better, so an early return still leaves a usable goal. The
 * arrival and change detectors remember earlier answers or dates between calls, so their results
 * depend on call history as well as on the two points passed in. Their Init reads the keys over
 * the defaults and ends by clearing that memory through Reset.
 */
#include "kernel/ai/wayfind/hierarchical/goalmodifiers.h"

#include <cfloat>
#include <cmath>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/hpfmodifierkit.h"
#include "kernel/ai/wayfind/hierarchical/multimeshpointinfo.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"

namespace Nav {

namespace {

// A refined goal outside its local map's altitude range goes to the middle
// of that range; a goal on a bound stays.
void FitGoalAltitude(const CAiMesh::CLocalMap* map, CPointWrapper& refinedGoal) {
  // With a range of 2 to 6, a goal at height 9 is moved to 4, while one at exactly 6 is left
  // alone. Only the height changes; x and z are kept.
  CVector point = refinedGoal.GetPoint();
  if (point.y >= map->minAltitude && point.y <= map->maxAltitude) return;
  point.y = (map->minAltitude + map->maxAltitude) * 0.5f;
  refinedGoal.SetPoint(point);
  // The wrapper began as a copy of the goal, so its attach result belongs to the old point.
  // Wherever this code sets a new point, it makes this call right after.
  refinedGoal.SetAttachResult(false);
}

// Null when the goal carries no multi-mesh location or that location has no local map. Callers
// must test for it before fitting the altitude.
const CAiMesh::CLocalMap* GoalLocalMap(const CPointWrapper& goal) {
  const CMultiMeshLocation* location = GetMultiMeshLocation(goal);
  return location ? location->localMap : nullptr;
}

// Sizes the node array on the stack and is also the limit given to CollectNodes, so raising it
// costs stack space and up to one trace and one line test more per extra node.
const int32_t kNearestInsideMaxNodes = 256;

}  // namespace

// ---- CRefineGoal_Trivial

IRefineGoal* CRefineGoal_Trivial::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CRefineGoal_Trivial(pathFinder, name);
}

const CRefineGoalClass* CRefineGoal_Trivial::GetClass() const { return &g_CRefineGoal_TrivialRecord; }

void CRefineGoal_Trivial::RefineGoal(const CPointWrapper& goal, CPointWrapper& refinedGoal) {
  refinedGoal = goal;
  const CAiMesh::CLocalMap* map = GoalLocalMap(goal);
  if (map) FitGoalAltitude(map, refinedGoal);
}

// ---- CRefineGoal_NearestInsideAiMesh

CRefineGoal_NearestInsideAiMesh::CRefineGoal_NearestInsideAiMesh(CHierarchicalPathFinder* pathFinder,
                                                                 const char* name)
    : IRefineGoal(pathFinder, name),
      m_cachedGoal(FLT_MAX, FLT_MAX, FLT_MAX),
      m_cachedRefinedGoal(FLT_MAX, FLT_MAX, FLT_MAX) {}

IRefineGoal* CRefineGoal_NearestInsideAiMesh::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CRefineGoal_NearestInsideAiMesh(pathFinder, name);
}

const CRefineGoalClass* CRefineGoal_NearestInsideAiMesh::GetClass() const {
  return &g_CRefineGoal_NearestInsideAiMeshRecord;
}

// Tries the cheapest answer first: the local map already attached to the goal, then the cached
// answer, then a location query on the meshes, and only for a goal outside them the search around
// graph nodes.
void CRefineGoal_NearestInsideAiMesh::RefineGoal(const CPointWrapper& goal, CPointWrapper& refinedGoal) {
  refinedGoal = goal;
  const CAiMesh::CLocalMap* map = GoalLocalMap(goal);
  if (map) {
    FitGoalAltitude(map, refinedGoal);
    return;
  }
  const float oneMeter = GetOneMeter();
  // FLT_MAX in x marks the empty cache. The squared limit is (0.1 m)²: with 100 units to the
  // metre, 0.01 * 100 * 100 = 100, a distance of 10 units.
  if (m_cachedGoal.x != FLT_MAX &&
      PointSquaredDistance(m_cachedGoal, goal.GetPoint()) <= 0.01f * oneMeter * oneMeter) {
    refinedGoal.SetPoint(m_cachedRefinedGoal);
    refinedGoal.SetAttachResult(false);
    return;
  }
  CHierarchicalPathFinder* pathFinder = GetPathFinder();
  CHierarchicalGraphManagerContext* context = pathFinder ? pathFinder->Context() : nullptr;
  CMultipleMeshesWrapper* meshes = context ? context->GetMultipleMeshesWrapper() : nullptr;
  if (!meshes) return;
  CMultiMeshLocation location;
  if (!meshes->GetLocation(goal.GetPoint(), location)) {
    FindNearestInsideMesh(goal, refinedGoal);
    // The key is the goal that was searched for, and cache hits do not update it. Small moves
    // therefore add up: two steps of 0.06 m in one direction make 0.12 m and trigger a new search.
    m_cachedGoal = goal.GetPoint();
    m_cachedRefinedGoal = refinedGoal.GetPoint();
    return;
  }
  if (location.localMap) FitGoalAltitude(location.localMap, refinedGoal);
}

// Traces from every collected node towards the goal, and keeps the stopping point with the lowest
// candidate cost. The result is left untouched when the graph is not ready, no node is collected
// or every candidate is blocked.
void CRefineGoal_NearestInsideAiMesh::FindNearestInsideMesh(const CPointWrapper& goal, CPointWrapper& refinedGoal) {
  CHierarchicalPathFinder* pathFinder = GetPathFinder();
  if (!pathFinder) return;
  CGraphHandle* graph = pathFinder->GetCurrentGraph();
  CHierarchicalGraphManagerContext* context = pathFinder->Context();
  if (!graph || !context || !context->IsGraphReady(graph)) return;
  CMultipleMeshesWrapper* meshes = context->GetMultipleMeshesWrapper();
  if (!meshes) return;
  const float radius = HpfHalfMeasure(HpfEntity(pathFinder), &g_CEntityWidthRecord, 0.0f);
  float half = context->GetMaxEdgeLength(graph);
  // A negative length from the graph means the path finder's own limit is used. The value becomes
  // half the side of a box centred on the goal, so 10 gives a box 20 wide on each axis.
  if (half < 0.0f) half = pathFinder->GetMaxEdgeLength();
  const CVector& at = goal.GetPoint();
  CCollectedNode nodes[kNearestInsideMaxNodes];
  const int32_t count = context->CollectNodes(graph, CVector(at.x - half, at.y - half, at.z - half),
                                              CVector(at.x + half, at.y + half, at.z + half), true, nodes,
                                              kNearestInsideMaxNodes, false, nullptr, nullptr);
  const float margin = 0.1f * GetOneMeter();
  float best = FLT_MAX;
  for (int32_t i = 0; i < count; ++i) {
    if (!nodes[i].node) continue;
    // The node is raw graph data: its position is read as three consecutive reals, 4 bytes apart.
    const uint8_t* position = nodes[i].node + GraphDatabase::kNodePosition;
    const CVector p(GraphDatabase::Real(position), GraphDatabase::Real(position + 4), GraphDatabase::Real(position + 8));
    CVector c;
    meshes->TraceLine(p, at, radius, c);
    const float d = PointDistance(c, p);
    // Short of where the trace stopped, so that the point stays inside.
    if (d > margin) {
      // With d = 5 and a margin of 0.1 the scale is 0.98, which puts the point 4.9 from the node.
      // The test above keeps d from being zero here and the scale from turning negative; shorter
      // traces fall back to the node's own position.
      const float scale = (d - margin) / d;
      c = CVector(p.x + (c.x - p.x) * scale, p.y + (c.y - p.y) * scale, p.z + (c.z - p.z) * scale);
    } else {
      c = p;
    }
    const float cost = GetCandidateCost(graph, c, goal, radius);
    // The strict comparison means a blocked candidate, which costs FLT_MAX, can never be chosen,
    // and the first of several equal candidates wins.
    if (cost < best) {
      best = cost;
      refinedGoal.SetPoint(c);
      refinedGoal.SetAttachResult(false);
    }
  }
}

float CRefineGoal_NearestInsideAiMesh::GetCandidateCost(CGraphHandle* graph, const CVector& candidate,
                                                        const CPointWrapper& goal, float radius) {
  (void)graph;
  // The callback returns true when the line is blocked. Without one, distance alone decides. It
  // takes a width, hence twice the radius.
  const Wayfind::LineOfSightCallback blocked = GetKernelParams().lineOfSight;
  if (blocked && blocked(CPointWrapper(candidate), goal, 4, 2.0f * radius, HpfEntity(GetPathFinder())))
    return FLT_MAX;
  return PointDistance(goal.GetPoint(), candidate);
}

namespace {

// The reach radius (the leave radius once reached), and at least one
// frame's step at the path finder's speed: a character whose next step
// would carry it past its goal has arrived, whatever the frame's length.
float GoalRadius(const CHierarchicalPathFinder* pathFinder, bool reached) {
  // At speed 6 and a frame of 0.1 the step is 0.6, which replaces a reach radius of 0.5; at speed
  // 2 the step is 0.2 and the radius stands.
  const float step = pathFinder->GetSpeed() * HpfFrameDuration();
  const float radius = reached ? pathFinder->GetGoalExitDistance() : pathFinder->GetGoalDistance();
  return radius > step ? radius : step;
}

}  // namespace

// ---- CDetectGoalReached_Distance2D5

CDetectGoalReached_Distance2D5::CDetectGoalReached_Distance2D5(CHierarchicalPathFinder* pathFinder,
                                                               const char* name)
    : IDetectGoalReached(pathFinder, name), m_reached(false), m_maxDeltaHeight(0.85f * GetOneMeter()) {}

IDetectGoalReached* CDetectGoalReached_Distance2D5::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CDetectGoalReached_Distance2D5(pathFinder, name);
}

const CDetectGoalReachedClass* CDetectGoalReached_Distance2D5::GetClass() const {
  return &g_CDetectGoalReached_Distance2D5Record;
}

bool CDetectGoalReached_Distance2D5::Init(const CData* node) {
  // Set before the keys are read, so that MaxDeltaHeight in the data overrides the value taken
  // from the entity.
  m_maxDeltaHeight = HpfHalfMeasure(HpfEntity(GetPathFinder()), &g_CEntityHeightRecord, 0.85f * GetOneMeter());
  const bool read = CHpfModifier::Init(node);
  // A virtual call: for a derived detector it also clears the state that class adds.
  Reset();
  return read;
}

bool CDetectGoalReached_Distance2D5::ReadParam(const CData* node) {
  if (KeysEqual(node->GetKey(), "MaxDeltaHeight")) return ReadHpfLength(node, true, &m_maxDeltaHeight);
  return CHpfModifier::ReadParam(node);
}

bool CDetectGoalReached_Distance2D5::IsGoalReached(const CPointWrapper& position, const CPointWrapper& goal) {
  // The previous answer picks the radius before it is overwritten. With reach 1 and leave 2, an
  // entity at 1.5 has not arrived when approaching, but still counts as arrived if the last call
  // said so. Failing the height test also drops it back to the reach radius.
  const float radius = GoalRadius(GetPathFinder(), m_reached);
  const CVector& a = position.GetPoint();
  const CVector& b = goal.GetPoint();
  m_reached = HpfFlatSquaredDistance(a, b) < radius * radius && std::fabs(a.y - b.y) < m_maxDeltaHeight;
  return m_reached;
}

// ---- CDetectGoalReached_Distance3D

IDetectGoalReached* CDetectGoalReached_Distance3D::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CDetectGoalReached_Distance3D(pathFinder, name);
}

const CDetectGoalReachedClass* CDetectGoalReached_Distance3D::GetClass() const {
  return &g_CDetectGoalReached_Distance3DRecord;
}

bool CDetectGoalReached_Distance3D::Init(const CData* node) {
  const bool read = CHpfModifier::Init(node);
  Reset();
  return read;
}

bool CDetectGoalReached_Distance3D::IsGoalReached(const CPointWrapper& position, const CPointWrapper& goal) {
  const float radius = GoalRadius(GetPathFinder(), m_reached);
  // Height counts in the distance here, so no separate vertical limit is needed; a distance equal
  // to the radius is not an arrival.
  m_reached = PointSquaredDistance(goal.GetPoint(), position.GetPoint()) < radius * radius;
  return m_reached;
}

// ---- CDetectGoalReached_DontQueue

CDetectGoalReached_DontQueue::CDetectGoalReached_DontQueue(CHierarchicalPathFinder* pathFinder, const char* name)
    : CDetectGoalReached_Distance2D5(pathFinder, name), m_maxDist(10.0f * GetOneMeter()), m_skipCounter(0.0f) {}

IDetectGoalReached* CDetectGoalReached_DontQueue::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CDetectGoalReached_DontQueue(pathFinder, name);
}

const CDetectGoalReachedClass* CDetectGoalReached_DontQueue::GetClass() const {
  return &g_CDetectGoalReached_DontQueueRecord;
}

bool CDetectGoalReached_DontQueue::Init(const CData* node) {
  // Must come before the base Init, which reads the keys and could otherwise have its MaxDist
  // overwritten by the default.
  m_maxDist = 10.0f * GetOneMeter();
  return CDetectGoalReached_Distance2D5::Init(node);
}

bool CDetectGoalReached_DontQueue::ReadParam(const CData* node) {
  if (KeysEqual(node->GetKey(), "MaxDist")) return ReadHpfLength(node, true, &m_maxDist);
  return CDetectGoalReached_Distance2D5::ReadParam(node);
}

void CDetectGoalReached_DontQueue::Reset() {
  CDetectGoalReached_Distance2D5::Reset();
  m_skipCounter = 0.0f;
}

bool CDetectGoalReached_DontQueue::IsGoalReached(const CPointWrapper& position, const CPointWrapper& goal) {
  // The ordinary arrival test runs on every call, even when the queue check is skipped. Arrival
  // through the queue does not set m_reached, so it does not switch the next call to the leave
  // radius.
  if (CDetectGoalReached_Distance2D5::IsGoalReached(position, goal)) return true;
  // With the counter at 0 and the date at 2.5, three calls return false and raise it to 3; the
  // fourth goes on to the queue check.
  if (m_skipCounter < HpfWorldDate()) {
    m_skipCounter += 1.0f;
    return false;
  }
  CHierarchicalPathFinder* pathFinder = GetPathFinder();
  if (PointSquaredDistance(goal.GetPoint(), position.GetPoint()) >= m_maxDist * m_maxDist) return false;
  // The target comparison below means waiting only if the active modifier is the queue or a kind
  // of it, so other modifiers, or none, end the check here.
  const IComputeTargetPoint* target = pathFinder->GetModifiers().computeTargetPoint.GetActive();
  if (!target || !IsKindOf<CComputeTargetPointClass>(target->GetClass(), &g_CComputeTargetPoint_QueueRecord))
    return false;
  // The queue made the entity wait where it stands.
  return PointsEqual(pathFinder->GetTarget().GetPoint(), position.GetPoint());
}

// ---- CDetectGoalChanged_Distance3D

CDetectGoalChanged_Distance3D::CDetectGoalChanged_Distance3D(CHierarchicalPathFinder* pathFinder, const char* name)
    : IDetectGoalChanged(pathFinder, name), m_maxDist(GetOneMeter()), m_lastRetryDate(0.0f) {}

IDetectGoalChanged* CDetectGoalChanged_Distance3D::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CDetectGoalChanged_Distance3D(pathFinder, name);
}

const CDetectGoalChangedClass* CDetectGoalChanged_Distance3D::GetClass() const {
  return &g_CDetectGoalChanged_Distance3DRecord;
}

bool CDetectGoalChanged_Distance3D::Init(const CData* node) {
  m_maxDist = GetOneMeter();
  const bool read = CHpfModifier::Init(node);
  Reset();
  return read;
}

bool CDetectGoalChanged_Distance3D::ReadParam(const CData* node) {
  if (KeysEqual(node->GetKey(), "MaxDist")) return ReadHpfLength(node, true, &m_maxDist);
  return CHpfModifier::ReadParam(node);
}

bool CDetectGoalChanged_Distance3D::HasGoalChanged(const CPointWrapper& plannedGoal, const CPointWrapper& goal) {
  // Compared with the goal last planned to, not with the previous call's goal, so slow drift adds
  // up until it passes MaxDist.
  if (PointSquaredDistance(goal.GetPoint(), plannedGoal.GetPoint()) > m_maxDist * m_maxDist) return true;
  CHierarchicalPathFinder* pathFinder = GetPathFinder();
  // For moves within MaxDist, only a failure to find the goal justifies another try, and only if
  // the goal differs from the planned one; repeating the same request is not asked for.
  if (pathFinder->GetPathStatus() != 2 ||
      pathFinder->GetFailureCode() != CHierarchicalPathFinder::kGoalNotFound ||
      !VectorsDiffer(goal.GetPoint(), plannedGoal.GetPoint()))
    return false;
  const float date = HpfWorldDate();
  const float period = pathFinder->FollowTaskMayRun() ? 0.8f : 1.2f;
  if (date < m_lastRetryDate + period) return false;
  // Stamped only when a retry is granted. After one at date 10.0 with the follow task allowed to
  // run, the next can come at about 10.8; a change by distance neither waits for this date nor
  // updates it.
  m_lastRetryDate = date;
  return true;
}

}  // namespace Nav
