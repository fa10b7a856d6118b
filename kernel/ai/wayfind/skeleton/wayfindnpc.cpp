/*
 * Carries an AI character from the settings on its brain node to the velocity it gets back.
 * WayfindNPCBrain::Think reads the settings, picks an agent, lets it plan, copies the agent's
 * action into the brain's own and writes progress back to the node; WayfindNPCAction::Apply turns
 * the action into a velocity. A second path finder with its own goto agent answers reachability
 * questions apart from the current behaviour. Init must have succeeded before Think runs, because
 * Think uses agents and path finders unchecked. The table of reference holders is shared by the
 * brain nodes and decides which channel the path finders use.
 */
#include "kernel/ai/wayfind/skeleton/wayfindnpc.h"

#include <cfloat>
#include <cstring>

#include "kernel/ai/wayfind/agents/followagent.h"
#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/agents/hierarchicalfleeagent.h"
#include "kernel/ai/wayfind/agents/hierarchicalhideagent.h"
#include "kernel/ai/wayfind/agents/hierarchicalwanderagent.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"

// ---------------------------------------------------------------- the brain node's state

EntityType* WayfindNPCNode::s_brainType = nullptr;
// Raw pointers, any of which may be null. A node must leave the table before it dies, which the
// destructor sees to.
WayfindNPCNode* WayfindNPCNode::s_referenceHolders[WayfindNPCNode::kReferenceChannels] = {};

// A new node idles on the enemy side, and is marked as a reference point but has no channel yet
// (-1). The biped values are used with avoidance type 0 and the vehicle values with type 1, so by
// default the biped set counts.
WayfindNPCNode::WayfindNPCNode(EntityType* type)
    : Node(type),
      m_aiEntity(nullptr),
      m_agentType(IDLEAGENT),
      m_agentFaction(ENEMYFACTION),
      m_maxSpeed(5.0f),
      m_followDist(2.5f),
      m_followCurrentDist(0.0f),
      m_followAngle(180.0f),
      m_followHasArrived(0),
      m_fleeIsInDanger(0),
      m_fleeHasArrived(0),
      m_gotoDistanceLeft(0.0f),
      m_hideIsHidden(0),
      m_hideHasArrived(0),
      m_subGoalMinDist(0.5f),
      m_endGoalMinDist(0.5f),
      m_endGoalMaxDist(2.5f),
      m_pathSearchRadius(50.0f),
      m_pathFindingConstraint(SHORTESTPATH),
      m_dynamicAvoidanceType(0),
      m_bipedLookAheadDistance(8.0f),
      m_bipedLookAheadWidth(4.0f),
      m_bipedPassingDistance(0.5f),
      m_bipedMaxDegreeRotationPerSec(360.0f),
      m_bipedUpdateFrequencyInSeconds(0.1f),
      m_vehicleMaxEntityDistance(10.0f),
      m_vehicleMinAvoidanceTime(0.4f),
      m_vehicleAggression(0.5f),
      m_vehicleTooLateCutoffTime(-1.0f),
      m_vehicleTooSoonCutoffTime(10.0f),
      m_headDir(0.0f, 0.0f, 1.0f),
      m_maxVisibilityHalfAngleDeg(70.0f),
      m_maxVisibilityDistance(50.0f),
      m_isReferencePoint(1),
      m_referenceRadius(40.0f),
      m_referenceChannel(-1),
      m_reachQueryPending(0) {}

WayfindNPCNode::~WayfindNPCNode() {
  // The loop variable refers to the slot itself, so assigning null changes the table and not a
  // copy.
  for (WayfindNPCNode*& holder : s_referenceHolders)
    if (holder == this) holder = nullptr;
}

CollisionNode* WayfindNPCNode::GetPhysicsVolumeNode() const { return CastToCollisionNode(m_physicsVolume.Get()); }

// Until s_brainType is set, no entity counts as a brain node and each cast gives null. The type
// test is what makes the static_cast valid.
WayfindNPCNode* CastToWayfindNPCNode(Entity* entity) {
  if (!entity || !WayfindNPCNode::s_brainType || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(WayfindNPCNode::s_brainType) ? static_cast<WayfindNPCNode*>(entity) : nullptr;
}

// ---------------------------------------------------------------- brain

namespace {

// No radius limit for a flee danger.
const float kUnlimitedRadius = FLT_MAX;

// The cast is unchecked, so Agent must be the class the record names. Init tests each result for
// null.
template <class Agent>
Agent* FirstAgent(Nav::CBrain* brain, const Nav::CAgentClass* record) {
  return static_cast<Agent*>(brain->GetAgent(record));
}

const char kDeprecatedPathData[] =
    "The ai pathdata for this scene has been deprecated. Please open the AI tab in the tab panel, click the PDG "
    "(PathDataGeneration) button, select the relevant ai world node in the dropdown, and click the 'Update AI "
    "Definition' button towards the bottom of the node properties panel";

// Exactly the class the record names (a record registered again under that
// name, as a replacement, is that class).
template <class Record>
bool IsExactly(const Record* actual, const Record* expected) {
  return actual && std::strcmp(actual->GetName(), expected->GetName()) == 0;
}

// The last component of exactly the record's class other than first; null
// (with the note that the path data must be regenerated) when none.
template <class Component, class At, class Record>
Component* LastOtherOfClass(int32_t count, At at, const void* first, const Record* record) {
  // The scan runs to the end and a later match replaces an earlier one: with matches A, B, C and
  // first = A, the result is C.
  Component* found = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    auto* candidate = at(i);
    if (candidate != first && IsExactly(candidate->GetClass(), record)) found = static_cast<Component*>(candidate);
  }
  if (!found) FormWarning("WayfindDeprecatedPathData", "%s", kDeprecatedPathData);
  return found;
}

// Null for a null entity and for one whose user data is not a brain node. Think and Apply both
// stop on that.
WayfindNPCNode* NodeOfEntity(Nav::CEntity* entity) {
  return entity ? CastToWayfindNPCNode(static_cast<Entity*>(entity->GetUserData())) : nullptr;
}



}  // namespace

// The agents and path finders stay null until Init finds them. The constraint mode starts at
// SHORTESTPATH with no change marked, so ApplyConstraint leaves the path finder alone until the
// mode or the danger list changes.
WayfindNPCBrain::WayfindNPCBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass)
    : CBrain(entity, actionClass),
      m_currentAgent(nullptr),
      m_reachGotoAgent(nullptr),
      m_pathFinder(nullptr),
      m_reachPathFinder(nullptr),
      m_fleeAgent(nullptr),
      m_followAgent(nullptr),
      m_gotoAgent(nullptr),
      m_hideAgent(nullptr),
      m_wanderAgent(nullptr),
      m_wanderReached(0),
      m_constraintMode(SHORTESTPATH),
      m_constraintChanged(0),
      m_stealthConstraint(nullptr),
      m_shortestPathConstraint(nullptr),
      m_behaviour(IDLEAGENT),
      m_reachTestRunning(0) {}

// The brain owns the two constraints, although the path finder is handed pointers to them. Agents
// and path finders come from CBrain and are not deleted here.
WayfindNPCBrain::~WayfindNPCBrain() {
  delete m_stealthConstraint;
  delete m_shortestPathConstraint;
}

Nav::CBrain* WayfindNPCBrain::Create(Nav::CEntity* entity, Nav::CActionClass* actionClass) {
  return new WayfindNPCBrain(entity, actionClass);
}

const Nav::CBrainClass* WayfindNPCBrain::GetClass() const { return &Nav::g_WayfindNPCBrainRecord; }

bool WayfindNPCBrain::ReadParam(Nav::CData* child) { return CBrain::ReadParam(child); }

// Succeeds only with two hierarchical path finders, two goto agents and one agent for each other
// behaviour. CBrain::Init has to go first, since the lookups search the services and agents the
// base holds.
bool WayfindNPCBrain::Init(Nav::CData* brainNode) {
  if (!CBrain::Init(brainNode)) return false;
  m_pathFinder = static_cast<Nav::CHierarchicalPathFinder*>(GetService(&Nav::g_CHierarchicalPathFinderRecord));
  if (!m_pathFinder) return false;
  // Both path finders share a class, so the second one is found by leaving out the first.
  m_reachPathFinder = LastOtherOfClass<Nav::CHierarchicalPathFinder>(
      GetServiceCount(), [this](int32_t i) { return GetServiceAt(i); }, m_pathFinder,
      &Nav::g_CHierarchicalPathFinderRecord);
  if (!m_reachPathFinder) return false;
  m_wanderAgent = FirstAgent<Nav::CHierarchicalWanderAgent>(this, &Nav::g_CHierarchicalWanderAgentRecord);
  m_followAgent = FirstAgent<Nav::CHierarchicalFollowAgent>(this, &Nav::g_CHierarchicalFollowAgentRecord);
  m_gotoAgent = FirstAgent<Nav::CHierarchicalGotoAgent>(this, &Nav::g_CHierarchicalGotoAgentRecord);
  if (!m_wanderAgent || !m_followAgent || !m_gotoAgent) return false;
  m_reachGotoAgent = LastOtherOfClass<Nav::CHierarchicalGotoAgent>(
      GetAgentCount(), [this](int32_t i) { return GetAgentAt(i); }, m_gotoAgent, &Nav::g_CHierarchicalGotoAgentRecord);
  if (!m_reachGotoAgent) return false;
  // Ties the test agent to the test path finder, so a reachability query doesn't replace the path
  // the character is walking.
  m_reachGotoAgent->SetPathFinder(m_reachPathFinder);
  m_fleeAgent = FirstAgent<Nav::CHierarchicalFleeAgent>(this, &Nav::g_CHierarchicalFleeAgentRecord);
  m_hideAgent = FirstAgent<Nav::CHierarchicalHideAgent>(this, &Nav::g_CHierarchicalHideAgentRecord);
  if (!m_fleeAgent || !m_hideAgent) return false;
  m_stealthConstraint = new Nav::CConstraintConeVisionStealthPath();
  m_shortestPathConstraint = new Nav::CConstraintShortestPath();
  m_currentAgent = nullptr;
  return m_stealthConstraint && m_shortestPathConstraint;
}

// Setting the mode it already has does nothing, so this may be called every frame. A real change
// is only noted here; ApplyConstraint hands it to the path finder during Think.
void WayfindNPCBrain::SetPathFindingConstraint(int32_t mode) {
  if (mode == m_constraintMode) return;
  m_constraintMode = mode;
  m_constraintChanged = 1;
}

// The engine knows a middleware entity as AIEntity, and the cast turns that pointer back into the
// CEntity it was made from. A body without an entity gives null, and so does a node of another
// kind.
Nav::CEntity* WayfindNPCBrain::GetTargetEntity(Entity* node) {
  if (CollisionNode* collision = CastToCollisionNode(node))
    return reinterpret_cast<Nav::CEntity*>(collision->GetAIEntity());
  if (WayfindNPCNode* brain = CastToWayfindNPCNode(node)) return brain->GetNPCEntity();
  return nullptr;
}

WayfindNPCNode* WayfindNPCBrain::FindReferenceNode(WayfindNPCNode* node) {
  // A reference point without a position the databases stream around (no
  // channel left for it, or one they refused) takes the nearest holder's,
  // as any other node does; holders without one are no reference either.
  if (node->m_isReferencePoint && node->HasReferencePosition()) return node;
  // A node without a physics volume has nowhere to measure from; holders
  // without one are passed over.
  CollisionNode* own = node->GetPhysicsVolumeNode();
  if (!own) return nullptr;
  const Vector position = own->GetWorldPos();
  WayfindNPCNode* nearest = nullptr;
  float best = 0.0f;
  // Squared distances order the holders just as well and save the roots: 9 < 16 as 3 < 4. The
  // first usable holder is taken outright, because best means nothing before that; on a tie the
  // earlier slot wins.
  for (WayfindNPCNode* holder : WayfindNPCNode::s_referenceHolders) {
    CollisionNode* volume = holder && holder->HasReferencePosition() ? holder->GetPhysicsVolumeNode() : nullptr;
    if (!volume) continue;
    const Vector at = volume->GetWorldPos();
    const Vector d(at.x - position.x, at.y - position.y, at.z - position.z);
    const float squared = d.LengthSquared();
    if (!nearest || squared < best) {
      nearest = holder;
      best = squared;
    }
  }
  return nearest;
}

// Both path finders get the same channel, so a reachability answer and the actual walk rest on the
// same reference. When no reference is found, neither is touched and both stay on the channel they
// had.
void WayfindNPCBrain::ApplyReference(WayfindNPCNode* node) {
  WayfindNPCNode* reference = FindReferenceNode(node);
  if (!reference) {
    FormLogLine("No reference brain found");
    return;
  }
  m_pathFinder->UseReferencePosition(reference->m_referenceChannel);
  m_reachPathFinder->UseReferencePosition(reference->m_referenceChannel);
}

// Works over several calls: the first one sets the destination, later ones poll the path status.
// Status 1 reports reachable, 2 reports not reachable, and any other value means waiting on. The
// answer clears both flags, so the next query starts anew.
void WayfindNPCBrain::RunReachabilityTest(WayfindNPCNode* node) {
  if (!m_reachTestRunning) {
    // The query position is read once, when a test starts.
    m_reachGotoAgent->SetDestination(WayfindSkel::ToMiddlewarePoint(node->m_reachQueryPosition));
    m_reachGotoAgent->SetSpeed(node->m_maxSpeed);
    m_reachTestRunning = 1;
  } else {
    // Polled from the second call on, after the test agent has had a turn to think. Reading it in
    // the starting call could pick up the result of the test before.
    const int32_t status = m_reachPathFinder->GetPathStatus();
    if (status == 1 || status == 2) {
      node->SendIsPosReachableResult(status == 1);
      node->m_reachQueryPending = 0;
      m_reachTestRunning = 0;
    }
  }
  // Also runs in the starting call, so planning begins in the same frame.
  m_reachGotoAgent->IsValid();
  m_reachGotoAgent->Think();
}

// Returns whether the chosen agent may think; false comes just from a follow agent without a
// usable target. Speed, destination and targets are set again on each call, so a change on the
// node takes effect at the next Think. WriteStatus later relies on the m_behaviour stored here.
bool WayfindNPCBrain::SelectAgent(WayfindNPCNode* node) {
  m_behaviour = node->m_agentType;
  switch (m_behaviour) {
    case IDLEAGENT:
      m_currentAgent = nullptr;
      return true;
    case GOTOAGENT:
      m_currentAgent = m_gotoAgent;
      m_gotoAgent->SetSpeed(node->m_maxSpeed);
      m_gotoAgent->SetDestination(WayfindSkel::ToMiddlewarePoint(node->m_gotoPos));
      return true;
    case FOLLOWAGENT: {
      m_currentAgent = m_followAgent;
      m_followAgent->SetSpeed(node->m_maxSpeed);
      m_followAgent->SetDistFromEntity(node->m_followDist);
      m_followAgent->SetAngleFromEntity(node->m_followAngle);
      Entity* target = node->m_followTarget.Get();
      if (!target) {
        // The old target is dropped as well, so the agent doesn't hold on to an entity whose node
        // is gone.
        m_followAgent->SetTargetEntity(nullptr);
        return false;
      }
      Nav::CEntity* entity = GetTargetEntity(target);
      if (!entity) {
        FormWarning("WayfindInvalidFollowTarget", "[Wayfind] Invalid entity selected as follow target on entity %s",
                    node->GetName() ? node->GetName() : "");
        return false;
      }
      m_followAgent->SetTargetEntity(entity);
      return true;
    }
    case WANDERAGENT:
      m_currentAgent = m_wanderAgent;
      m_wanderAgent->SetSpeed(node->m_maxSpeed);
      return true;
    case FLEEAGENT: {
      m_currentAgent = m_fleeAgent;
      m_fleeAgent->SetSpeed(node->m_maxSpeed);
      // The danger list is rebuilt on each call; without the clear, the same target would be added
      // again every frame.
      m_fleeAgent->ClearDangerousEntities();
      Entity* target = node->m_fleeTarget.Get();
      Nav::CEntity* entity = GetTargetEntity(target);
      if (entity) m_fleeAgent->AddDangerousEntity(entity, kUnlimitedRadius);
      else if (target)
        FormWarning("WayfindInvalidFleeTarget", "[Wayfind] Invalid entity selected as flee target on entity %s",
                    node->GetName() ? node->GetName() : "");
      // Unlike following, fleeing goes on without a target: the agent thinks with an empty danger
      // list.
      return true;
    }
    case HIDEAGENT: {
      m_currentAgent = m_hideAgent;
      m_hideAgent->SetSpeed(node->m_maxSpeed);
      m_hideAgent->ClearDangerousEntities();
      if (Nav::CEntity* entity = GetTargetEntity(node->m_hideTarget.Get())) m_hideAgent->AddDangerousEntity(entity);
      return true;
    }
    default:
      return true;
  }
}

// Does work only after a mode change or a change to the entity's danger list. It runs before the
// agent thinks, so that turn already plans under the new constraint.
void WayfindNPCBrain::ApplyConstraint() {
  WayfindNPCEntity* entity = static_cast<WayfindNPCEntity*>(GetEntity());
  const bool dangerChanged = entity && entity->DangerousEntitiesChanged();
  if (!m_constraintChanged && !dangerChanged) return;
  if (m_constraintMode == SHORTESTPATH) {
    m_pathFinder->SetConstraint(m_shortestPathConstraint);
  } else if (m_constraintMode == STEALTH) {
    m_pathFinder->SetConstraint(m_stealthConstraint);
    // Starts the threat list over, as the loop below adds every danger again and would otherwise
    // double those already there.
    m_stealthConstraint->m_entityCount = 0;
    if (entity) {
      vec<EntityRef>& dangers = entity->GetDangerousEntities();
      for (int i = 0; i < dangers.Count(); ++i) {
        // An entry is skipped when its node is gone, is no collision node or has no AI entity.
        CollisionNode* danger = CastToCollisionNode(dangers[i].Get());
        AIEntity* aiEntity = danger ? danger->GetAIEntity() : nullptr;
        if (aiEntity) m_stealthConstraint->AddThreatEntity(reinterpret_cast<Nav::CEntity*>(aiEntity));
      }
    }
  }
  // Both flags are cleared even when the mode made no use of the danger list. Nothing is lost by
  // that: a later switch to STEALTH raises m_constraintChanged and reads the whole list.
  m_constraintChanged = 0;
  if (entity) entity->SetDangerousEntitiesChanged(false);
}

// Writes just the fields of the current behaviour; those of other behaviours keep their last
// values.
void WayfindNPCBrain::WriteStatus(WayfindNPCNode* node) {
  switch (m_behaviour) {
    case GOTOAGENT: {
      Nav::CHierarchicalPathFinder* finder = m_gotoAgent->GetPathFinder();
      // While a path node is being followed, the path finder's remaining distance is used. Before
      // there is one, the direct distance to the requested goal stands in, so the node still gets
      // a figure.
      if (m_pathFinder->GetCurrentPathNode() && finder) {
        node->m_gotoDistanceLeft = finder->GetRemainingDistance();
      } else {
        node->m_gotoDistanceLeft =
            Nav::PointDistance(GetEntity()->GetPosition(), m_pathFinder->GetRequestedGoal().GetPoint());
      }
      break;
    }
    case FOLLOWAGENT: {
      node->m_followCurrentDist = m_followAgent->GetDistanceToTarget();
      Nav::IPathFinder* finder = m_followAgent->GetPathFinder();
      // An agent without a path finder counts as not arrived.
      node->m_followHasArrived = finder && finder->HasReachedGoal() ? 1 : 0;
      break;
    }
    case FLEEAGENT:
      node->m_fleeIsInDanger = m_fleeAgent->IsInDanger() ? 1 : 0;
      node->m_fleeHasArrived = m_fleeAgent->HasReached() ? 1 : 0;
      break;
    case HIDEAGENT:
      node->m_hideIsHidden = m_hideAgent->IsHiddenNow() ? 1 : 0;
      node->m_hideHasArrived = m_hideAgent->HasReached() ? 1 : 0;
      break;
    case WANDERAGENT:
      // Nothing to write back; each destination reached is told in the log.
      if (m_wanderAgent->GetReachedCount() != m_wanderReached) {
        // Remembering the count keeps one arrival from being logged at every Think. If the count
        // goes from 3 to 5 between two calls, one line is written, with 5.
        m_wanderReached = m_wanderAgent->GetReachedCount();
        FormLogLine("[Wayfind] %s reached wander destination %u\n", node->GetName() ? node->GetName() : "",
                    m_wanderReached);
      }
      break;
    default:
      break;
  }
}

// Returns 0 when there is no brain node or the agent fails, and 1 otherwise, which includes idling
// and a follow agent without a target. The reference channel comes first, because the reachability
// test and the agent both plan with it.
int32_t WayfindNPCBrain::Think() {
  WayfindNPCNode* node = NodeOfEntity(GetEntity());
  if (!node) {
    GetAction()->Reset();
    return 0;
  }
  ApplyReference(node);
  if (node->m_reachQueryPending) RunReachabilityTest(node);
  // The result is kept and tested later, so the constraint is applied and the action reset even
  // when the agent may not think.
  const bool run = SelectAgent(node);
  ApplyConstraint();
  // Has to come before the early returns, or an idle or failing character would go on with the
  // action of the turn before.
  GetAction()->Reset();
  if (!m_currentAgent || !run) return 1;
  // Both calls are made before either result is tested, so the agent thinks even when IsValid
  // fails. On failure neither the action nor the status is copied.
  const bool valid = m_currentAgent->IsValid();
  const bool thought = m_currentAgent->Think();
  if (!valid || !thought) return 0;
  if (m_currentAgent->GetAction()) GetAction()->CopyFrom(*m_currentAgent->GetAction());
  WriteStatus(node);
  return 1;
}

// ---------------------------------------------------------------- action

WayfindNPCAction::WayfindNPCAction() {
  // Apply reads these two attributes and stops the character when either is missing or unset.
  CreateAttribute(&Nav::g_CActionRotateRecord);
  CreateAttribute(&Nav::g_CActionSpeedRecord);
}

Nav::CAction* WayfindNPCAction::Create() { return new WayfindNPCAction(); }

const Nav::CActionClass* WayfindNPCAction::GetClass() const { return &Nav::g_WayfindNPCActionRecord; }

void WayfindNPCAction::Apply(Nav::CEntity* entity) {
  WayfindNPCNode* node = NodeOfEntity(entity);
  if (!node) return;
  const auto* rotate = static_cast<const Nav::CActionRotate*>(GetAttribute(&Nav::g_CActionRotateRecord, true));
  const auto* speed = static_cast<const Nav::CActionSpeed*>(GetAttribute(&Nav::g_CActionSpeedRecord, true));
  // Zero is written explicitly: returning without it would leave the node with the velocity of the
  // last action.
  if (!rotate || !speed || !rotate->IsSet() || !speed->IsSet()) {
    node->SetAILinearVelocity(Vector(0.0f, 0.0f, 0.0f));
    return;
  }
  Nav::CAngles angles;
  // The rotate value is an absolute heading, not a turn per frame. Only the yaw is set, so the
  // speed is applied along the heading alone.
  angles.yaw = rotate->GetValue();
  Nav::CVector direction;
  Nav::AnglesToDirection(angles, direction);
  const Nav::CVector velocity = Nav::PointTimesScalar(direction, speed->GetValue());
  // Converts back to the engine frame, which negates x: direction (1, 0, 0) at speed 5 gives (5,
  // 0, 0) in the middleware and (-5, 0, 0) on the node.
  node->SetAILinearVelocity(WayfindSkel::ToEnginePoint(velocity));
}
