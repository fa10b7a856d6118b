/*
 * Runs an entity away from a list of dangerous points and entities. Init finds the services and
 * tasks, and Think then drives the work: a periodic check decides whether the entity is hidden,
 * and if it is not, ComputeDestination advances a borrowed traversal over as many calls as it
 * needs. The vertex it yields is handed to the path finder by GoToDestination, whose move is
 * copied into the agent's action. The traversal comes from a shared pool, so the paths that end,
 * fail or abandon a search go through GiveBackTraversal. Update is the counterpart of Think and
 * returns the traversal when the agent has stopped thinking.
 */
#include "kernel/ai/wayfind/agents/fleeagent.h"

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/agenttraversals.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/perception/concreteinfos.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

// Capacity of each danger list when the configuration does not give one.
const int32_t kFleeDefaultCapacity = 20;
// A measurement that does not finish within this many calls gives no answer.
const int32_t kFleeMaxComputeCalls = 64;

// Line of sight between two wrappers; seen when not blocked or when the host
// gives no callback.
bool FleeLineIsClear(CEntity* from, const CVector& fromPoint, CEntity* to, const CVector& toPoint) {
  const Wayfind::LineOfSightCallback lineOfSight = GetKernelParams().lineOfSight;
  if (!lineOfSight) return true;
  CPointWrapper a(fromPoint);
  CPointWrapper b(toPoint);
  // The attached infos and both wrappers live on the stack, so they are good for the length of
  // this callback only.
  CAttachedEntity fromEntity(from);
  CAttachedEntity toEntity(to);
  if (from) a.AttachPointInfo(&fromEntity);
  if (to) b.AttachPointInfo(&toEntity);
  return !lineOfSight(a, b, 1, 0.0f, from);
}

}  // namespace

CFleeAgent::CFleeAgent(CBrain* brain)
    : CAgent(brain),
      m_stopWhenHidden(true),
      m_dangerRadius(50.0f * GetOneMeter()),
      m_pathFinder(nullptr),
      m_pointMapper(nullptr),
      m_graphManager(nullptr),
      m_visibilityInfo(nullptr),
      m_traversal(nullptr),
      m_traversalConfig(-1),
      m_destination(nullptr),
      m_hasDestination(false),
      m_startVertex(nullptr),
      m_nextSearchTime(0.0f),
      m_computeDestInterval(1.0f),
      m_checkTask(-1),
      m_destinationTask(-1),
      m_hidden(false),
      m_lastCheckTime(0.0f),
      m_speed(0.0f),
      m_graph(nullptr),
      m_nearest(nullptr),
      m_reached(false),
      m_thought(false),
      m_pointCapacityGiven(false),
      m_entityCapacityGiven(false) {}

CFleeAgent::~CFleeAgent() {
  // The priority is left as it is here; the two danger lists free their arrays in their own
  // destructors.
  GiveBackTraversal(false);
}

CAgent* CFleeAgent::Create(CBrain* brain) { return new CFleeAgent(brain); }
const CAgentClass* CFleeAgent::GetClass() const { return &g_CFleeAgentRecord; }
CEntity* CFleeAgent::Entity() const { return AgentEntityOf(GetBrain()); }
void CFleeAgent::SetSpeed(float speed) { ApplyAgentSpeed(Entity(), speed, &m_speed); }

bool CFleeAgent::SetMaxDangerousPoints(int32_t capacity, bool force) {
  if (m_points.SetCapacity(capacity, force)) return true;
  // A refused capacity leaves no list, a negative one too.
  m_points.Release();
  return false;
}

bool CFleeAgent::SetMaxDangerousEntities(int32_t capacity, bool force) {
  return m_entities.SetCapacity(capacity, force);
}

bool CFleeAgent::AddDangerousEntity(CEntity* entity) {
  if (!entity || entity == Entity()) return false;
  // The stored radius of 0 is a filler: entities are measured against the common m_dangerRadius,
  // while points carry a radius of their own.
  return m_entities.Add(entity, 0.0f);
}

bool CFleeAgent::AddDangerousPoint(const CVector& point, float radius) {
  return m_points.Add(point, SquaredRadiusKeepingLargest(radius));
}

bool CFleeAgent::GetDangerousEntity(int32_t index, CEntity** entity) const {
  return m_entities.Get(index, entity, nullptr);
}

bool CFleeAgent::GetDangerousPoint(int32_t index, CVector* point, float* squaredRadius) const {
  return m_points.Get(index, point, squaredRadius);
}

bool CFleeAgent::Init(CData* node) {
  CEntity* entity = Entity();
  CWorld* world = GetCurrentWorld();
  m_startVertex = nullptr;
  m_hidden = false;
  m_reached = false;
  m_searchPosition = entity ? entity->GetPosition() : CVector();
  m_hasDestination = false;
  m_destination = nullptr;
  m_computeDestInterval = 1.0f;
  m_stopWhenHidden = true;
  m_graph = nullptr;
  m_nearest = nullptr;
  // The services are looked up and the defaults set before CAgent::Init gets the node, because
  // ReadParam needs m_graphManager for its graph keys and values it stores must not be overwritten
  // afterwards.
  m_pathFinder = GetBrain() ? static_cast<IPathFinder*>(GetBrain()->GetService(&g_IPathFinderRecord)) : nullptr;
  m_pointMapper = world ? static_cast<CPointMapper*>(world->GetService(&g_CPointMapperRecord)) : nullptr;
  CEntityProfile* profile = entity ? entity->GetProfile() : nullptr;
  m_visibilityInfo =
      profile ? static_cast<CVisibilityEntityInfo*>(profile->FindInfo(&g_CVisibilityEntityInfoRecord)) : nullptr;
  m_graphManager = world ? static_cast<CGraphManager*>(world->GetService(&g_CGraphManagerRecord)) : nullptr;
  CTimeManager* time = GetCurrentTimeManager();
  m_checkTask = time ? time->FindPeriodicTask("CFleeAgent::CheckDangerVisible") : -1;
  m_destinationTask = time ? time->FindAperiodicTask("CFleeAgent::ComputeDestination") : -1;
  m_nextSearchTime = 0.0f;
  m_speed = AgentDefaultSpeed(entity);
  // ReadParam raises these flags when a capacity key appears. A flag still down after CAgent::Init
  // means that the default capacity has to be allocated.
  m_pointCapacityGiven = m_entityCapacityGiven = false;
  if (!CAgent::Init(node)) return false;
  if (!m_pointCapacityGiven && !SetMaxDangerousPoints(kFleeDefaultCapacity, true)) return false;
  if (!m_entityCapacityGiven && !SetMaxDangerousEntities(kFleeDefaultCapacity, true)) return false;
  // Checked after the node was read, since m_traversalConfig gets its index from the
  // "TraversalConfig" key.
  if (!HasRequiredServices() || !HasRequiredTasks()) return false;
  Reset();
  return true;
}

bool CFleeAgent::ReadParam(CData* child) {
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  if (KeysEqual(key, "TraversalConfig")) return ReadAgentTraversalConfig(m_graphManager, value, &m_traversalConfig);
  if (KeysEqual(key, "Graph")) {
    CFindNearestData* nearest = nullptr;
    CSpatialGraph* graph = ReadAgentGraph(m_graphManager, value, &nearest);
    // Goes through the virtual SetGraph, which also drops a destination and a search that belong
    // to the former graph.
    if (graph) SetGraph(graph, nearest);
    return graph != nullptr;
  }
  if (KeysEqual(key, "MaxDangerousPoints")) {
    m_pointCapacityGiven = true;
    return SetMaxDangerousPoints(ParseInteger(value), true);
  }
  if (KeysEqual(key, "MaxDangerousEntities")) {
    m_entityCapacityGiven = true;
    return SetMaxDangerousEntities(ParseInteger(value), true);
  }
  if (KeysEqual(key, "Speed")) return ReadAgentSpeed(child, Entity(), &m_speed);
  if (KeysEqual(key, "DangerRadius")) {
    if (!value) return false;
    // The value is in metres and is kept in world units: "10" becomes 10 times GetOneMeter().
    // SetDangerRadius ignores zero and negative radii, so the former radius then stays although
    // the key is accepted.
    SetDangerRadius(static_cast<float>(ParseReal(value)) * GetOneMeter());
    return true;
  }
  if (KeysEqual(key, "ComputeDestInterval")) {
    if (!value) return false;
    m_computeDestInterval = static_cast<float>(ParseReal(value));
    return true;
  }
  if (KeysEqual(key, "StopWhenHidden")) return !value || ParseTruth(value, m_stopWhenHidden);
  return CAgent::ReadParam(child);
}

bool CFleeAgent::HasRequiredServices() { return m_pathFinder && m_graphManager && m_traversalConfig != -1; }
bool CFleeAgent::HasRequiredTasks() { return m_checkTask != -1 && m_destinationTask != -1; }
// There is something to do only with a graph to search and at least one danger to flee from.
bool CFleeAgent::IsValid() { return m_graph && (m_entities.GetCount() > 0 || m_points.GetCount() > 0); }

void CFleeAgent::SetGraph(CSpatialGraph* graph, CFindNearestData* nearest) {
  m_graph = graph;
  m_nearest = nearest;
  // The destination is a vertex of the old graph and a running search walks that graph, so neither
  // may outlive the change.
  m_hasDestination = false;
  m_destination = nullptr;
  if (graph) m_hidden = false;
  GiveBackTraversal(false);
}

// Clears the pointer after returning the traversal, so a second call does not return it twice.
// resetPriority is for searches that were abandoned or could not start; it drops the priority the
// entity has gathered for the destination task.
void CFleeAgent::GiveBackTraversal(bool resetPriority) {
  if (m_traversal && m_graphManager) m_graphManager->ReturnTraversal(m_traversal);
  m_traversal = nullptr;
  CTimeManager* time = GetCurrentTimeManager();
  if (resetPriority && time) time->ResetEntityTaskPriority(m_destinationTask, Entity());
}

void CFleeAgent::Reset() {
  CEntity* entity = Entity();
  m_startVertex = nullptr;
  m_hidden = false;
  m_reached = false;
  m_searchPosition = entity ? entity->GetPosition() : CVector();
  // A time before zero makes the next ComputeDestination search at once instead of waiting for the
  // interval.
  m_nextSearchTime = -1.0f;
  m_hasDestination = false;
  m_destination = nullptr;
  GiveBackTraversal(false);
}

void CFleeAgent::Update() {
  // Think raises m_thought and this lowers it. If it is still down here, no Think ran since the
  // last Update, and an idle agent must not keep a pooled traversal from others.
  if (!m_thought) GiveBackTraversal(true);
  m_thought = false;
}

// Tries the cheapest answer first: the value the visibility info already holds for this pair, then
// a fresh measurement, and last a plain line of sight between the two positions.
bool CFleeAgent::IsDangerVisible(CEntity* danger) {
  CEntity* entity = Entity();
  if (m_visibilityInfo) {
    unsigned char value = 0;
    if (!m_visibilityInfo->IsImmediate() && m_visibilityInfo->GetPairIndex(entity, danger) >= 0 &&
        m_visibilityInfo->QueryValue(entity, danger, value, 1, 2) != 0)
      return value != 0;
    m_visibilityInfo->ResetExploration(m_visibilityInfo, -1);
    bool done = false;
    bool measured = true;
    // Compute works in steps and sets done at the end. The loop stops on a failed step or after 64
    // calls, and an unfinished measurement falls through to the line of sight.
    for (int32_t i = 0; measured && !done && i < kFleeMaxComputeCalls; ++i)
      measured = m_visibilityInfo->Compute(entity, danger, value, done);
    if (measured && done) return value != 0;
  }
  return FleeLineIsClear(entity, entity ? entity->GetPosition() : CVector(), danger, danger->GetPosition());
}

bool CFleeAgent::IsHiddenFromDangers() {
  CEntity* entity = Entity();
  if (!entity) return true;
  const CVector here = entity->GetPosition();
  for (int32_t i = 0; i < m_points.GetCount(); ++i) {
    // The distance is tested before the costlier line of sight. With a radius of 5 (stored as 25),
    // a point 4 away gives 16 and is tested; one exactly 5 away gives 25 and is skipped.
    if (!(m_points.SquaredRadiusAt(i) > PointSquaredDistance(m_points[i], here))) continue;
    if (FleeLineIsClear(entity, here, nullptr, m_points[i])) return false;
  }
  for (int32_t i = 0; i < m_entities.GetCount(); ++i) {
    // The same order for entities, but with plain distances and the one radius common to them; an
    // entity exactly at that radius does not count.
    if (PointDistance(m_entities[i]->GetPosition(), here) >= m_dangerRadius) continue;
    if (IsDangerVisible(m_entities[i])) return false;
  }
  return true;
}

// Borrows a fleeing traversal and sets it up; false when the search cannot
// start (the traversal is then given back).
bool CFleeAgent::StartDestinationSearch() {
  CTimeManager* time = GetCurrentTimeManager();
  CSmartGraphTraversal* borrowed = m_graphManager->BorrowTraversal(m_traversalConfig);
  // An empty pool is no failure: the result is true with m_traversal still null, which
  // ComputeDestination takes as a reason to try again later. The raised priority records that this
  // entity is waiting.
  if (!borrowed) {
    if (time) time->AccumulateEntityTaskPriority(m_destinationTask, Entity());
    return true;
  }
  // The configured index may lead to another kind of traversal. The class is checked before the
  // cast below, and a wrong one goes straight back to the pool.
  if (!borrowed->GetClass() || !borrowed->GetClass()->IsA(&g_CFleeingTraversalRecord)) {
    m_graphManager->ReturnTraversal(borrowed);
    if (time) time->ResetEntityTaskPriority(m_destinationTask, Entity());
    return false;
  }
  m_traversal = static_cast<CFleeingTraversal*>(borrowed);
  CEntity* entity = Entity();
  m_searchPosition = entity ? entity->GetPosition() : CVector();
  m_startVertex = entity ? FindAgentStartVertex(m_pathFinder, m_pointMapper, m_graph, m_nearest, m_searchPosition,
                                                &m_attachedVertex)
                         : nullptr;
  if (!m_startVertex) {
    GiveBackTraversal(true);
    return false;
  }
  // The constraint is a member and keeps its threats between searches, so it is emptied before the
  // current lists are copied in.
  m_fleeConstraint.m_pointCount = 0;
  m_fleeConstraint.m_entityCount = 0;
  for (int32_t i = 0; i < m_points.GetCount(); ++i) m_fleeConstraint.AddThreatPoint(m_points[i]);
  for (int32_t i = 0; i < m_entities.GetCount(); ++i) m_fleeConstraint.AddThreatEntity(m_entities[i]);
  m_fleeConstraint.m_radius = m_dangerRadius;
  m_fleeConstraint.SetGraph(m_graph);
  m_traversal->SetAgent(this);
  m_traversal->SetConstraint(&m_fleeConstraint);
  m_traversal->SetGraph(m_graph);
  m_traversal->SetAperiodicTask(m_destinationTask);
  m_traversal->SetStartVertex(m_startVertex);
  const float coverage = 2.0f * m_graph->GetCoverageDistance();
  // The search reaches to the larger of twice the danger radius and twice the graph's coverage
  // distance. A radius of 50 and a coverage of 60 give 120; a coverage of 30 gives 100.
  m_traversal->SetMaxDistance(2.0f * m_dangerRadius > coverage ? 2.0f * m_dangerRadius : coverage);
  if (!m_traversal->StartSearch()) {
    GiveBackTraversal(true);
    return false;
  }
  return true;
}

bool CFleeAgent::ComputeDestination() {
  const float now = AgentNow();
  // Waiting for the interval counts as success; false is kept for a search that cannot run.
  if (now < m_nextSearchTime) return true;
  if (!m_graph) return false;
  if (!m_traversal) {
    if (!StartDestinationSearch()) return false;
    if (!m_traversal) return true;
  }
  CTimeManager* time = GetCurrentTimeManager();
  if (time) time->AccumulateEntityTaskPriority(m_destinationTask, Entity());
  // An unfinished search keeps its traversal, and the next call goes on from there.
  if (!m_traversal->UpdateSearch()) return true;
  // The interval runs from the end of the search, so a search spread over several calls does not
  // shorten the pause after it.
  m_nextSearchTime = now + m_computeDestInterval;
  // The result is read before the traversal goes back to the pool. It can be null;
  // m_hasDestination is set even so, and GoToDestination then aims at the entity's own position.
  m_destination = m_traversal->GetResult();
  m_hasDestination = true;
  m_reached = false;
  GiveBackTraversal(false);
  return true;
}

void CFleeAgent::GoToDestination() {
  // The path finder is a service of the brain and not the agent's own, so its constraint and goal
  // distances are saved here and put back at the end.
  IConstraint* constraint = m_pathFinder->GetConstraint();
  const float goal = m_pathFinder->GetGoalDistance();
  const float exit = m_pathFinder->GetGoalExitDistance();
  const float oneMeter = GetOneMeter();
  m_pathFinder->SetConstraint(&m_fleeConstraint);
  m_pathFinder->SetSpeed(m_speed);
  m_pathFinder->SetGoalDistances(oneMeter, 2.0f * oneMeter);
  CEntity* entity = Entity();
  CPointWrapper target(m_destination ? m_destination->GetPosition() : entity ? entity->GetPosition() : CVector());
  if (m_destination) {
    m_attachedVertex.SetVertex(m_destination);
    m_attachedVertex.SetContainerIndex(-1);
    target.AttachPointInfo(&m_attachedVertex);
  }
  if (m_pathFinder->FindNextMove(target)) {
    if (GetAction() && m_pathFinder->GetOwnAction()) GetAction()->CopyFrom(*m_pathFinder->GetOwnAction());
    if (m_pathFinder->HasReachedGoal()) {
      // With m_reached set, Think stops moving the entity until ComputeDestination delivers a new
      // destination and clears it.
      m_hasDestination = false;
      m_reached = true;
    }
  }
  m_pathFinder->SetGoalDistances(goal, exit);
  m_pathFinder->SetConstraint(constraint);
}

bool CFleeAgent::Think() {
  CAgent::Think();
  m_thought = true;
  const float now = AgentNow();
  if (m_stopWhenHidden) {
    CTimeManager* time = GetCurrentTimeManager();
    CEntity* entity = Entity();
    // Between two due checks m_hidden keeps its last value, so the agent can go on running or
    // resting for a while on an older answer.
    if (time && time->IsPeriodicTaskDue(m_checkTask, entity)) {
      m_hidden = IsHiddenFromDangers();
      m_lastCheckTime = now;
      time->StampPeriodicTask(m_checkTask, entity);
    }
    if (m_hidden) {
      GiveBackTraversal(false);
      // Moves the search time up to now, so that once a danger sees the entity again the search
      // starts without waiting out an old interval.
      m_nextSearchTime = now;
    } else {
      // The result is not passed on: when no new search can run, the entity still heads for the
      // destination it has.
      ComputeDestination();
    }
  } else {
    ComputeDestination();
  }
  if (!m_hasDestination || m_hidden || m_reached) return true;
  GoToDestination();
  return m_pathFinder->GetPathStatus() != 2;
}

}  // namespace Nav
