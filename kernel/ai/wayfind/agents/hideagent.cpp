/*
 * Finds a graph vertex that no dangerous entity or point can see, leads the entity there and keeps
 * checking that the place is still hidden. Think drives it all: without a hiding place it runs a
 * search on a traversal borrowed from the graph manager, possibly over several calls, and with one
 * it rechecks the place, moves and locks it. The traversal is held only while a search is under
 * way and goes back when the search ends, the graph changes, or the agent stops thinking.
 */
#include "kernel/ai/wayfind/agents/hideagent.h"

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

// Serves twice: as the shortest wait after a finished or failed search, and as the time a held
// place goes without a new visibility check.
const float kHideSearchInterval = 0.5f;

}  // namespace

CHideAgent::CHideAgent(CBrain* brain)
    : CAgent(brain),
      m_pointVisibility(HidingPointSeesPlace),
      m_entityVisibility(HidingEntitySeesPlace),
      m_visibilityEntity(AgentEntityOf(brain)),
      m_pathFinder(nullptr),
      m_pointMapper(nullptr),
      m_graphManager(nullptr),
      m_pointLockManager(nullptr),
      m_traversalConfig(-1),
      m_traversal(nullptr),
      m_lastSearchTime(-1.0f),
      m_hidingPlace(nullptr),
      m_graph(nullptr),
      m_nearest(nullptr),
      m_reached(false),
      m_thought(false),
      m_speed(0.0f),
      m_searchTask(-1),
      m_entityCapacityGiven(false) {}

CHideAgent::~CHideAgent() {
  // A search may still be under way, and its traversal belongs to the graph manager.
  GiveBackTraversal();
}

CAgent* CHideAgent::Create(CBrain* brain) { return new CHideAgent(brain); }
const CAgentClass* CHideAgent::GetClass() const { return &g_CHideAgentRecord; }
CEntity* CHideAgent::Entity() const { return AgentEntityOf(GetBrain()); }
void CHideAgent::SetSpeed(float speed) { ApplyAgentSpeed(Entity(), speed, &m_speed); }

bool CHideAgent::SetMaxDangerousPoints(int32_t capacity, bool force) {
  return m_points.SetCapacity(capacity, force);
}

bool CHideAgent::SetMaxDangerousEntities(int32_t capacity, bool force) {
  return m_entities.SetCapacity(capacity, force);
}

// The agent's own entity is refused, as it would otherwise count as a danger to its own hiding
// place.
bool CHideAgent::AddDangerousEntity(CEntity* entity) {
  if (!entity || entity == Entity()) return false;
  return m_entities.Add(entity, 0.0f);
}

bool CHideAgent::AddDangerousPoint(const CVector& point) {
  return m_points.Add(point, 0.0f);
}

bool CHideAgent::GetDangerousEntity(int32_t index, CEntity** entity) const {
  return m_entities.Get(index, entity, nullptr);
}

bool CHideAgent::GetDangerousPoint(int32_t index, CVector* point) const {
  return m_points.Get(index, point, nullptr);
}

bool CHideAgent::Init(CData* node) {
  CWorld* world = GetCurrentWorld();
  m_pathFinder = GetBrain() ? static_cast<IPathFinder*>(GetBrain()->GetService(&g_IPathFinderRecord)) : nullptr;
  m_graphManager = world ? static_cast<CGraphManager*>(world->GetService(&g_CGraphManagerRecord)) : nullptr;
  m_pointLockManager = world ? static_cast<CPointLockManager*>(world->GetService(&g_CPointLockManagerRecord)) : nullptr;
  m_pointMapper = world ? static_cast<CPointMapper*>(world->GetService(&g_CPointMapperRecord)) : nullptr;
  m_searchTask = -1;
  // Checked before CAgent::Init because the "TraversalConfig" and "Graph" keys are read through
  // the graph manager.
  if (!m_pathFinder || !m_graphManager) return false;
  m_speed = AgentDefaultSpeed(Entity());
  m_entityCapacityGiven = false;
  if (!CAgent::Init(node)) return false;
  // The default of 8 applies only when the keys gave no capacity; setting it regardless would undo
  // "MaxDangerousEntities".
  if (!m_entityCapacityGiven && !SetMaxDangerousEntities(8, true)) return false;
  CTimeManager* time = GetCurrentTimeManager();
  m_searchTask = time ? time->FindAperiodicTask("CHideAgent::SearchHidingPlaces") : -1;
  m_traversal = nullptr;
  if (!HasRequiredServices() || !HasRequiredTask()) return false;
  Reset();
  return true;
}

bool CHideAgent::ReadParam(CData* child) {
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  if (KeysEqual(key, "TraversalConfig")) return ReadAgentTraversalConfig(m_graphManager, value, &m_traversalConfig);
  if (KeysEqual(key, "Graph")) {
    CFindNearestData* nearest = nullptr;
    CSpatialGraph* graph = ReadAgentGraph(m_graphManager, value, &nearest);
    // A graph that cannot be found refuses the key and leaves the current graph in place.
    if (graph) SetGraph(graph, nearest);
    return graph != nullptr;
  }
  if (KeysEqual(key, "MaxDangerousPoints")) return SetMaxDangerousPoints(ParseInteger(value), true);
  if (KeysEqual(key, "MaxDangerousEntities")) {
    m_entityCapacityGiven = true;
    return SetMaxDangerousEntities(ParseInteger(value), true);
  }
  if (KeysEqual(key, "Speed")) return ReadAgentSpeed(child, Entity(), &m_speed);
  return CAgent::ReadParam(child);
}

bool CHideAgent::HasRequiredServices() { return m_pathFinder && m_graphManager && m_traversalConfig != -1; }
bool CHideAgent::HasRequiredTask() { return m_searchTask != -1; }
bool CHideAgent::IsValid() { return m_traversalConfig != -1 && m_graph != nullptr; }

// The hiding place and a running search both refer to the old graph, so both are dropped with it.
void CHideAgent::SetGraph(CSpatialGraph* graph, CFindNearestData* nearest) {
  m_graph = graph;
  m_nearest = nearest;
  m_hidingPlace = nullptr;
  GiveBackTraversal();
}

// Clearing the pointer makes a second call do nothing, so a traversal is never returned twice.
void CHideAgent::GiveBackTraversal() {
  if (m_traversal && m_graphManager) m_graphManager->ReturnTraversal(m_traversal);
  m_traversal = nullptr;
}

void CHideAgent::Reset() {
  // With -1 the first search need not wait: at time 0 the elapsed time is 0 - (-1) = 1, above 0.5.
  m_lastSearchTime = -1.0f;
  m_hidingPlace = nullptr;
  m_reached = false;
  GiveBackTraversal();
}

// Think sets the flag and Update clears it, so an Update with no Think since the previous one
// means the agent has gone idle. Its traversal is then released for others; the search starts over
// at the next Think.
void CHideAgent::Update() {
  if (!m_thought) GiveBackTraversal();
  m_thought = false;
}

// One observer seeing the place is enough to fail it. A null visibility function counts as seeing
// nothing, so its whole list is passed over.
bool CHideAgent::IsHidden(const CVector& place) {
  for (int32_t i = 0; i < m_entities.GetCount(); ++i)
    if (m_entityVisibility && m_entityVisibility(m_entities[i], place, m_visibilityEntity)) return false;
  for (int32_t i = 0; i < m_points.GetCount(); ++i)
    if (m_pointVisibility && m_pointVisibility(m_points[i], place, m_visibilityEntity)) return false;
  return true;
}

// Borrows a traversal and starts it at the entity's vertex; false when no
// start vertex was found (the traversal is then given back).
bool CHideAgent::BorrowAndStart() {
  CSmartGraphTraversal* borrowed = m_graphManager->BorrowTraversal(m_traversalConfig);
  // True with m_traversal still null means none could be borrowed now; the caller waits and tries
  // again instead of failing.
  if (!borrowed) return true;
  // A pool of another class cannot search hiding places.
  if (!borrowed->GetClass() || !borrowed->GetClass()->IsA(&g_CHidingTraversalRecord)) {
    m_graphManager->ReturnTraversal(borrowed);
    return false;
  }
  m_traversal = static_cast<CHidingTraversal*>(borrowed);
  m_reached = false;
  CEntity* entity = Entity();
  CVertex* start = entity ? FindAgentStartVertex(m_pathFinder, m_pointMapper, m_graph, m_nearest,
                                                 entity->GetPosition(), &m_attachedVertex)
                          : nullptr;
  // The traversal stays in m_traversal here; SearchHidingPlaces gives it back on failure.
  if (!start) return false;
  m_traversal->SetAperiodicTask(m_searchTask);
  m_traversal->SetGraph(m_graph);
  m_traversal->SetStart(start);
  m_traversal->SetVisibility(m_pointVisibility, m_visibilityEntity, m_entityVisibility, m_visibilityEntity);
  m_traversal->SetAgent(this);
  return true;
}

// False means only that a search could not be started. True covers waiting, a search in progress
// and a finished one, so the caller must look at m_hidingPlace for the result.
bool CHideAgent::SearchHidingPlaces() {
  const float now = AgentNow();
  CTimeManager* time = GetCurrentTimeManager();
  if (now - m_lastSearchTime < kHideSearchInterval) return true;
  if (!m_traversal && !BorrowAndStart()) {
    GiveBackTraversal();
    m_hidingPlace = nullptr;
    // Stamping the failure too holds the next attempt back for the full interval.
    m_lastSearchTime = now;
    if (time) time->ResetEntityTaskPriority(m_searchTask, Entity());
    return false;
  }
  if (!m_traversal) {
    // Raises this entity's priority for the task while it waits for a traversal; a finished or
    // failed search resets it.
    if (time) time->AccumulateEntityTaskPriority(m_searchTask, Entity());
    return true;
  }
  // An unfinished run keeps its traversal and leaves the search time alone, so the next Think
  // passes the interval test and continues it.
  if (m_traversal->RunForAgent()) {
    CVertex* found = nullptr;
    m_hidingPlace = m_traversal->GetFoundVertex(&found) ? found : nullptr;
    m_lastSearchTime = now;
    GiveBackTraversal();
    if (time) time->ResetEntityTaskPriority(m_searchTask, Entity());
  }
  return true;
}

// Narrows the goal to 1 metre, left again at 1.5, for this move only; the path finder's former
// distances are restored at the end. Needs a hiding place.
void CHideAgent::GoToHidingPlace() {
  const float goal = m_pathFinder->GetGoalDistance();
  const float exit = m_pathFinder->GetGoalExitDistance();
  const float oneMeter = GetOneMeter();
  m_pathFinder->SetGoalDistances(oneMeter, 1.5f * oneMeter);
  m_pathFinder->SetSpeed(m_speed);
  CPointWrapper target(m_hidingPlace->GetPosition());
  // The same member also serves the search for the start vertex, so vertex and container index are
  // both set anew before it is attached.
  m_attachedVertex.SetVertex(m_hidingPlace);
  m_attachedVertex.SetContainerIndex(-1);
  target.AttachPointInfo(&m_attachedVertex);
  if (m_pathFinder->FindNextMove(target) && GetAction() && m_pathFinder->GetOwnAction())
    GetAction()->CopyFrom(*m_pathFinder->GetOwnAction());
  // Asked before the old distances return, while the narrow goal is still in force. Once set, the
  // flag holds until a new search starts or Reset.
  if (m_pathFinder->HasReachedGoal()) m_reached = true;
  m_pathFinder->SetGoalDistances(goal, exit);
}

bool CHideAgent::Think() {
  CAgent::Think();
  m_thought = true;
  if (!m_hidingPlace) {
    if (!SearchHidingPlaces()) return false;
    if (!m_hidingPlace) return true;
  }
  CTimeManager* time = GetCurrentTimeManager();
  const float now = AgentNow();
  // The recheck is put off while the time manager is over budget, and the agent keeps heading for
  // the place it has.
  if (time && !time->IsOverBudget() && now - m_lastSearchTime > kHideSearchInterval) {
    CEntity* entity = Entity();
    // After arrival the entity may stand off the vertex, so its actual position is what must be
    // hidden.
    const CVector place = m_reached && entity ? entity->GetPosition() : m_hidingPlace->GetPosition();
    // A failed check leaves the old time, so the next Think can search at once: last check at
    // 10.0, place seen at 10.6, search allowed from then on.
    if (IsHidden(place)) m_lastSearchTime = now;
    else m_hidingPlace = nullptr;
  }
  if (!m_hidingPlace) return true;
  GoToHidingPlace();
  if (m_pathFinder->GetPathStatus() == 2) return false;
  CEntity* entity = Entity();
  // Locks the spot the entity occupies once it has arrived, and until then the vertex it is
  // heading for.
  if (m_pointLockManager && entity)
    m_pointLockManager->Lock(entity, m_reached ? entity->GetPosition() : m_hidingPlace->GetPosition(), 0.0f);
  return true;
}

}  // namespace Nav
