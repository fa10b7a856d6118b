/*
 * Brings an entity to a place that none of its dangers sees and keeps it there while it stays
 * unseen. Think searches while m_placeNode is -1; with a place held it checks visibility, moves
 * one step if not yet arrived, and renews the lock. A place that becomes visible is forgotten by
 * setting m_placeNode back to -1, which sends the next Think to the search again. m_reached
 * separates travelling from waiting at the place, and m_hidden keeps the last visibility answer
 * between checks. Init must have succeeded before Think, which uses the path finder found there.
 */
#include "kernel/ai/wayfind/agents/hierarchicalhideagent.h"

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/agents/gotoagent.h"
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

CHierarchicalHideAgent::CHierarchicalHideAgent(CBrain* brain)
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
      m_reached(false),
      m_hidden(false),
      m_stopWhenHidden(false),
      m_checkTask(-1),
      m_pointSeesPlace(HierarchicalDangerPointSeesPlace),
      m_entitySeesPlace(HierarchicalDangerEntitySeesPlace) {}

CHierarchicalHideAgent::~CHierarchicalHideAgent() { GiveBackTraversal(); }

CAgent* CHierarchicalHideAgent::Create(CBrain* brain) { return new CHierarchicalHideAgent(brain); }
const CAgentClass* CHierarchicalHideAgent::GetClass() const { return &g_CHierarchicalHideAgentRecord; }
CEntity* CHierarchicalHideAgent::Entity() const { return AgentEntityOf(GetBrain()); }
void CHierarchicalHideAgent::SetSpeed(float speed) { ApplyAgentSpeed(Entity(), speed, &m_keys.speed); }

bool CHierarchicalHideAgent::AddDangerousEntity(CEntity* entity) {
  if (!entity || entity == Entity()) return false;
  // The shared danger list stores a radius with each entry. IsHidden does not read it, so 0 serves
  // as a filler.
  return m_entities.Add(entity, 0.0f);
}

bool CHierarchicalHideAgent::Init(CData* node) {
  CHierarchicalAgentServices services;
  const bool found = FindHierarchicalAgentServices(GetBrain(), &services);
  m_pathFinder = services.pathFinder;
  m_defaultConstraint = services.defaultConstraint;
  m_graphManager = services.graphManager;
  m_pointLockManager = services.pointLockManager;
  if (!found) return false;
  m_keys.speed = AgentDefaultSpeed(Entity());
  if (!CAgent::Init(node)) return false;
  m_graph = m_pathFinder->GetHierarchicalGraph();
  // These three start at -1, so the agent is refused unless its keys name a traversal
  // configuration and both tasks.
  if (m_keys.searchTask == -1 || m_checkTask == -1 || m_keys.traversalConfig == -1) return false;
  return m_entities.Allocate(m_keys.entityCapacity) && m_points.Allocate(m_keys.pointCapacity);
}

bool CHierarchicalHideAgent::ReadParam(CData* child) {
  bool handled = false;
  // The reader shared with the flee agent goes first. Its handled flag tells a shared key that was
  // refused from a key this agent must still look at.
  const bool accepted = ReadHierarchicalSearchKey(child, m_graphManager, Entity(), &m_keys, &handled);
  if (handled) return accepted;
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  if (KeysEqual(key, "CheckIfHiddenTask")) return ReadHierarchicalTask(value, &m_checkTask);
  if (KeysEqual(key, "StopWhenHidden")) return !value || ParseTruth(value, m_stopWhenHidden);
  return CAgent::ReadParam(child);
}

bool CHierarchicalHideAgent::IsValid() {
  if (!m_pathFinder) return false;
  if (!m_graph) m_graph = m_pathFinder->GetHierarchicalGraph();
  return m_graph != nullptr;
}

void CHierarchicalHideAgent::GiveBackTraversal() {
  GiveBackHierarchicalTraversal(m_graphManager, m_traversal);
  m_traversal = nullptr;
}

void CHierarchicalHideAgent::Reset() {
  m_reached = false;
  m_placeNode = -1;
  m_hidden = false;
  GiveBackTraversal();
  if (m_pointLockManager && Entity()) m_pointLockManager->ReleaseEntityLocks(Entity());
  m_entities.Clear();
  m_points.Clear();
}

void CHierarchicalHideAgent::Update() {
  // Without a Think since the last Update the search is abandoned, so an idle agent does not hold
  // on to a pooled traversal.
  if (!m_thought) GiveBackTraversal();
  m_thought = false;
}

// Stops at the first danger that sees the place. With both lists empty the place counts as hidden,
// and an unset visibility function is treated as seeing nothing.
bool CHierarchicalHideAgent::IsHidden(const CPointWrapper& place) {
  CEntity* entity = Entity();
  CEntity* danger = nullptr;
  for (int32_t i = 0; m_entities.Get(i, &danger, nullptr); ++i)
    if (m_entitySeesPlace && m_entitySeesPlace(danger, place, entity)) return false;
  CVector point;
  for (int32_t i = 0; m_points.Get(i, &point, nullptr); ++i)
    if (m_pointSeesPlace && m_pointSeesPlace(point, place, entity)) return false;
  return true;
}

float CHierarchicalHideAgent::ConfigureTraversal(CHierarchicalAstarTraversal* traversal, CAgent* agent) {
  CHierarchicalHideAgent* self = static_cast<CHierarchicalHideAgent*>(agent);
  CHierarchicalHidingTraversal* hiding = static_cast<CHierarchicalHidingTraversal*>(traversal);
  hiding->pointSeesPlace = self->m_pointSeesPlace;
  hiding->entitySeesPlace = self->m_entitySeesPlace;
  hiding->SetDangerSource(self);
  return hiding->GetMaxDistance();
}

// Releases by entity rather than by position, so a lock left on an earlier place goes as well.
// m_placePosition must already hold the current place.
void CHierarchicalHideAgent::RenewLocks() {
  CEntity* entity = Entity();
  if (!m_pointLockManager || !entity) return;
  m_pointLockManager->ReleaseEntityLocks(entity);
  m_pointLockManager->Lock(entity, m_placePosition, 0.0f);
}

bool CHierarchicalHideAgent::SearchHidingPlace() {
  CEntity* entity = Entity();
  // The call that starts the traversal does not run it, so a place can be found on the second call
  // at the earliest.
  if (!m_traversal) {
    m_traversal = static_cast<CHierarchicalHidingTraversal*>(StartHierarchicalSearch(
        m_graphManager, m_keys.traversalConfig, m_pathFinder, m_graph, this, m_defaultConstraint, m_keys.searchTask,
        ConfigureTraversal, false));
  } else if (m_traversal->Run()) {
    int32_t node = -1;
    CVector position;
    // A traversal that ends without a result leaves m_placeNode alone. Coming from Think it is
    // then still -1, and the next Think starts another search with no waiting interval.
    if (m_traversal->GetResult(&node, &position)) {
      int32_t count = 0;
      const bool complete = PathToHierarchicalPlaceComplete(m_traversal, node, &count);
      if (!complete || HierarchicalPlaceTaken(m_pointLockManager, entity, position)) {
        m_placeNode = -1;
      } else {
        m_placeNode = node;
        m_placePosition = position;
        // The position is stored first because RenewLocks locks m_placePosition. The path is
        // handed over while the traversal is still borrowed, as it is read from there.
        RenewLocks();
        HandHierarchicalPath(m_traversal, m_pathFinder, count);
      }
    }
    GiveBackTraversal();
    m_reached = false;
    CTimeManager* time = GetCurrentTimeManager();
    if (time) time->ResetEntityTaskPriority(m_keys.searchTask, entity);
  }
  return m_placeNode != -1;
}

bool CHierarchicalHideAgent::EntityIsHidden() {
  CEntity* entity = Entity();
  const CVector here = entity ? entity->GetPosition() : CVector();
  CPointWrapper place(here);
  CAttachedUID uid(m_placeNode);
  if (m_placeNode != -1 && PointsEqual(here, m_placePosition)) place.AttachPointInfo(&uid);
  return IsHidden(place);
}

// Under the check task: once reached, whether the entity is hidden; before,
// whether the place still is (forgotten when not).
void CHierarchicalHideAgent::CheckPlace() {
  CTimeManager* time = GetCurrentTimeManager();
  CEntity* entity = Entity();
  // When the time manager does not grant the task in this call, m_hidden and the place keep their
  // earlier values and Think acts on those.
  if (!time || !time->TryBeginAperiodicTaskForEntity(m_checkTask, entity)) return;
  if (m_reached) {
    m_hidden = EntityIsHidden();
  } else if (m_placeNode != -1) {
    CPointWrapper place(m_placePosition);
    CAttachedUID uid(m_placeNode);
    place.AttachPointInfo(&uid);
    // Dropping the place during the journey spares the entity the rest of a walk to a spot that is
    // now seen.
    if (!IsHidden(place)) m_placeNode = -1;
  }
  time->EndAperiodicTaskForEntity(m_checkTask, entity);
  time->ResetEntityTaskPriority(m_checkTask, entity);
}

bool CHierarchicalHideAgent::Think() {
  CAgent::Think();
  m_thought = true;
  if (m_placeNode == -1) {
    m_reached = false;
    if (!SearchHidingPlace()) return true;
  } else if (m_stopWhenHidden) {
    CTimeManager* time = GetCurrentTimeManager();
    CEntity* entity = Entity();
    if (time && time->TryBeginAperiodicTaskForEntity(m_checkTask, entity)) {
      m_hidden = EntityIsHidden();
      time->EndAperiodicTaskForEntity(m_checkTask, entity);
      time->ResetEntityTaskPriority(m_checkTask, entity);
    }
    // Hidden where it stands, perhaps before arrival: the entity makes no move but keeps its place
    // locked for later.
    if (m_hidden) {
      RenewLocks();
      return true;
    }
  }
  CheckPlace();
  // Either the entity has arrived and is seen, or CheckPlace has just dropped the place. Clearing
  // both fields lets the next Think search from a clean start.
  if ((m_reached && !m_hidden) || m_placeNode == -1) {
    m_placeNode = -1;
    m_reached = false;
    return true;
  }
  if (!m_reached) {
    IConstraint* previous = m_pathFinder->GetConstraint();
    m_pathFinder->SetConstraint(m_defaultConstraint);
    m_pathFinder->SetSpeed(m_keys.speed);
    const bool moved = m_pathFinder->FindNextMove(m_placePosition);
    m_pathFinder->SetConstraint(previous);
    // The earlier constraint is already back by now, so this return leaves the path finder as it
    // was found in that respect.
    if (!moved) return false;
    if (GetAction() && m_pathFinder->GetOwnAction()) GetAction()->CopyFrom(*m_pathFinder->GetOwnAction());
    if (m_pathFinder->HasReachedGoal()) {
      m_reached = true;
      // Arrival is taken as hidden until a check says otherwise. If m_hidden stayed false, the
      // next Think without a granted check would see reached but not hidden and give up the place
      // just gained.
      m_hidden = true;
    }
  }
  RenewLocks();
  return true;
}

}  // namespace Nav
