/*
 * Moves an entity toward a place whose danger level is low enough, with the search for that place
 * spread over several calls. Think drives it: an optional safety check, one step of the search,
 * then one move toward the place held. SearchFleePlace borrows a traversal and runs it; once it
 * finishes, TakeResult copies out the node, position and path before the traversal is given back.
 * m_placeNode is -1 while no place is held, and m_placePosition has meaning only when it is not.
 * Think relies on the path finder that Init looks up, so a successful Init must come first.
 */
#include "kernel/ai/wayfind/agents/hierarchicalfleeagent.h"

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/agents/hierarchicalhideagent.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

// An id of -1 means not set, and Init refuses the agent while the traversal configuration or
// either task still has it. The last search time of -1 plus the default interval of 1 gives 0, so
// the first search may start at time 0.
CHierarchicalFleeAgent::CHierarchicalFleeAgent(CBrain* brain)
    : CAgent(brain),
      m_pathFinder(nullptr),
      m_graphManager(nullptr),
      m_pointLockManager(nullptr),
      m_graph(nullptr),
      m_thought(false),
      m_traversal(nullptr),
      m_defaultConstraint(nullptr),
      m_keys{-1, 8, 8, 0.0f, -1},
      m_placeNode(-1),
      m_lastSearchTime(-1.0f),
      m_findSafePlaceInterval(1.0f),
      m_reached(false),
      m_safe(false),
      m_stopWhenSafe(false),
      m_thresholdDangerLevel(0.1f),
      m_safetyTask(-1),
      m_pointLevel(HierarchicalDangerPointLevel),
      m_entityLevel(HierarchicalDangerEntityLevel) {}

CHierarchicalFleeAgent::~CHierarchicalFleeAgent() { GiveBackTraversal(); }

CAgent* CHierarchicalFleeAgent::Create(CBrain* brain) { return new CHierarchicalFleeAgent(brain); }
const CAgentClass* CHierarchicalFleeAgent::GetClass() const { return &g_CHierarchicalFleeAgentRecord; }
CEntity* CHierarchicalFleeAgent::Entity() const { return AgentEntityOf(GetBrain()); }
void CHierarchicalFleeAgent::SetSpeed(float speed) { ApplyAgentSpeed(Entity(), speed, &m_keys.speed); }

bool CHierarchicalFleeAgent::AddDangerousEntity(CEntity* entity, float radius) {
  if (!entity || entity == Entity()) return false;
  return m_entities.Add(entity, SquaredRadiusKeepingLargest(radius));
}

bool CHierarchicalFleeAgent::Init(CData* node) {
  CHierarchicalAgentServices services;
  const bool found = FindHierarchicalAgentServices(GetBrain(), &services);
  m_pathFinder = services.pathFinder;
  m_defaultConstraint = services.defaultConstraint;
  m_graphManager = services.graphManager;
  m_pointLockManager = services.pointLockManager;
  if (!found) return false;
  // The default speed goes in before the base Init, so it cannot overwrite a speed that the keys
  // supply there.
  m_keys.speed = AgentDefaultSpeed(Entity());
  if (!CAgent::Init(node)) return false;
  m_graph = m_pathFinder->GetHierarchicalGraph();
  if (m_keys.searchTask == -1 || m_safetyTask == -1 || m_keys.traversalConfig == -1) return false;
  return m_entities.Allocate(m_keys.entityCapacity) && m_points.Allocate(m_keys.pointCapacity);
}

bool CHierarchicalFleeAgent::ReadParam(CData* child) {
  bool handled = false;
  const bool accepted = ReadHierarchicalSearchKey(child, m_graphManager, Entity(), &m_keys, &handled);
  if (handled) return accepted;
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  if (KeysEqual(key, "CheckSafetyTask")) return ReadHierarchicalTask(value, &m_safetyTask);
  if (KeysEqual(key, "ThresholdDangerLevel")) {
    if (!value) return false;
    SetThresholdDangerLevel(static_cast<float>(ParseReal(value)));
    return true;
  }
  if (KeysEqual(key, "StopWhenSafe")) return !value || ParseTruth(value, m_stopWhenSafe);
  if (KeysEqual(key, "FindSafePlaceInterval")) {
    if (value) SetFindSafePlaceInterval(static_cast<float>(ParseReal(value)));
    return true;
  }
  return CAgent::ReadParam(child);
}

bool CHierarchicalFleeAgent::IsValid() {
  if (!m_pathFinder) return false;
  if (!m_graph) m_graph = m_pathFinder->GetHierarchicalGraph();
  return m_graph != nullptr;
}

void CHierarchicalFleeAgent::GiveBackTraversal() {
  GiveBackHierarchicalTraversal(m_graphManager, m_traversal);
  m_traversal = nullptr;
}

void CHierarchicalFleeAgent::Reset() {
  m_lastSearchTime = -1.0f;
  m_reached = false;
  m_placeNode = -1;
  m_safe = false;
  GiveBackTraversal();
  if (m_pointLockManager && Entity()) m_pointLockManager->ReleaseEntityLocks(Entity());
  m_entities.Clear();
  m_points.Clear();
}

// Think sets m_thought and this clears it, so an Update with no Think since the previous one gives
// the traversal back. The unfinished search is lost and a later Think starts a new one.
void CHierarchicalFleeAgent::Update() {
  if (!m_thought) GiveBackTraversal();
  m_thought = false;
}

// Takes the maximum, not the sum: levels of 0.3 and 0.6 give 0.6. Each loop ends at the first
// index that Get refuses, and an unset level function counts as 0.
float CHierarchicalFleeAgent::DangerLevel(const CPointWrapper& place) const {
  float level = 0.0f;
  CEntity* danger = nullptr;
  float squared = 0.0f;
  for (int32_t i = 0; m_entities.Get(i, &danger, &squared); ++i) {
    const float value = m_entityLevel ? m_entityLevel(danger, squared, place) : 0.0f;
    if (value > level) level = value;
  }
  CVector point;
  for (int32_t i = 0; m_points.Get(i, &point, &squared); ++i) {
    const float value = m_pointLevel ? m_pointLevel(point, squared, place) : 0.0f;
    if (value > level) level = value;
  }
  return level;
}

// StartHierarchicalSearch receives this as a callback, with the agent passed beside it. The casts
// hold only if the configured pool hands out fleeing traversals. The agent itself becomes the
// danger source, so it has to outlive the borrowing.
float CHierarchicalFleeAgent::ConfigureTraversal(CHierarchicalAstarTraversal* traversal, CAgent* agent) {
  CHierarchicalFleeAgent* self = static_cast<CHierarchicalFleeAgent*>(agent);
  CHierarchicalFleeingTraversal* fleeing = static_cast<CHierarchicalFleeingTraversal*>(traversal);
  fleeing->pointLevel = self->m_pointLevel;
  fleeing->entityLevel = self->m_entityLevel;
  fleeing->SetDangerSource(self);
  fleeing->SetThresholdDangerLevel(self->m_thresholdDangerLevel);
  return fleeing->GetMaxDistance();
}

// The finished traversal's place: the same node renews its lock; another
// one free and fully pathed replaces the place and its lock.
void CHierarchicalFleeAgent::TakeResult() {
  CEntity* entity = Entity();
  int32_t node = -1;
  CVector position;
  if (!m_traversal->GetResult(&node, &position)) return;
  if (node == m_placeNode) {
    if (m_pointLockManager && entity) m_pointLockManager->Lock(entity, m_placePosition, 0.0f);
    return;
  }
  int32_t count = 0;
  const bool complete = PathToHierarchicalPlaceComplete(m_traversal, node, &count);
  // A result without a complete path, or one reported as taken, also drops the place held so far.
  // Think then makes no move until a later search succeeds.
  if (!complete || HierarchicalPlaceTaken(m_pointLockManager, entity, position)) {
    m_placeNode = -1;
    return;
  }
  if (m_pointLockManager && entity) {
    // The unlock needs the old m_placePosition, so it must come before the new position is stored.
    if (m_placeNode != -1) m_pointLockManager->Unlock(entity, m_placePosition);
    m_pointLockManager->Lock(entity, position, 0.0f);
  }
  m_placeNode = node;
  m_placePosition = position;
  HandHierarchicalPath(m_traversal, m_pathFinder, count);
}

bool CHierarchicalFleeAgent::SearchFleePlace() {
  const float now = AgentNow();
  if (now < m_lastSearchTime + m_findSafePlaceInterval) return true;
  // One call starts the traversal and later calls run it, so a search needs at least two. Until it
  // finishes, an earlier place stays in force and Think keeps moving toward it.
  if (!m_traversal) {
    m_traversal = static_cast<CHierarchicalFleeingTraversal*>(StartHierarchicalSearch(
        m_graphManager, m_keys.traversalConfig, m_pathFinder, m_graph, this, m_defaultConstraint, m_keys.searchTask,
        ConfigureTraversal, false));
  } else if (m_traversal->Run()) {
    m_lastSearchTime = now;
    m_reached = false;
    TakeResult();
    GiveBackTraversal();
    m_reached = false;
    CTimeManager* time = GetCurrentTimeManager();
    if (time) time->ResetEntityTaskPriority(m_keys.searchTask, Entity());
  }
  return m_placeNode != -1;
}

void CHierarchicalFleeAgent::CheckSafety() {
  CEntity* entity = Entity();
  const CVector here = entity ? entity->GetPosition() : CVector();
  CPointWrapper place(here);
  CAttachedUID uid(m_placeNode);
  // The place's node is attached only on an exact position match, since elsewhere it would
  // describe the wrong spot. The wrapper is given the address of uid, so uid must stay alive
  // through the DangerLevel call.
  if (m_placeNode != -1 && PointsEqual(here, m_placePosition)) place.AttachPointInfo(&uid);
  // The comparison is strict: a level of 0.1 against a threshold of 0.1 is not safe, and a
  // threshold of 0 never yields safe here.
  m_safe = m_thresholdDangerLevel > DangerLevel(place);
}

bool CHierarchicalFleeAgent::Think() {
  CAgent::Think();
  m_thought = true;
  CEntity* entity = Entity();
  if (m_stopWhenSafe) {
    CTimeManager* time = GetCurrentTimeManager();
    if (time && time->TryBeginAperiodicTaskForEntity(m_safetyTask, entity)) {
      CheckSafety();
      time->EndAperiodicTaskForEntity(m_safetyTask, entity);
      time->ResetEntityTaskPriority(m_safetyTask, entity);
    }
  }
  if (!m_safe || !m_stopWhenSafe) {
    SearchFleePlace();
  } else if (m_traversal) {
    // The entity became safe in mid-search. Recording the current time makes the next search wait
    // a full interval, as if this one had finished.
    m_lastSearchTime = AgentNow();
    GiveBackTraversal();
    return true;
  }
  if (m_placeNode == -1 || m_reached) return true;
  // The agent's constraint applies to this one move. The previous one is put back before the
  // result is tested, so the early return on a failed move restores it too.
  IConstraint* previous = m_pathFinder->GetConstraint();
  m_pathFinder->SetConstraint(m_defaultConstraint);
  m_pathFinder->SetSpeed(m_keys.speed);
  const bool moved = m_pathFinder->FindNextMove(m_placePosition);
  m_pathFinder->SetConstraint(previous);
  if (!moved) return false;
  if (GetAction() && m_pathFinder->GetOwnAction()) GetAction()->CopyFrom(*m_pathFinder->GetOwnAction());
  if (m_pathFinder->HasReachedGoal()) {
    // Arrival counts as safe without a level check. With StopWhenSafe on, that holds off new
    // searches until CheckSafety finds otherwise.
    m_reached = true;
    m_safe = true;
  }
  if (m_pointLockManager && entity) {
    m_pointLockManager->ReleaseEntityLocks(entity);
    m_pointLockManager->Lock(entity, m_placePosition, 0.0f);
  }
  return true;
}

}  // namespace Nav
