/*
 * Two agents that keep an entity at a set distance and angle from a moving target, built on one
 * base. Each Think first decides whether a new destination is due, asking the time manager or a
 * frame budget for permission; TestTargetMovement then raises m_recompute if the target moved
 * enough, and RecomputeDestination acts on it. MoveToDestination runs in each Think, with a new
 * destination or the old one. Far from the target the agent heads for the target itself; close to
 * it, it tries for its own follow point, which it reserves with the point lock manager. The flat
 * agent also tracks the graph vertex nearest the target, while the hierarchical one works with
 * bare points.
 */
#include "kernel/ai/wayfind/agents/followagent.h"

#include <algorithm>
#include <cfloat>

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

const float kFollowComputeInterval = 0.5f;
// A computation overdue by more than this is forced through without asking for permission.
const float kFollowLateDelay = 1.0f;
// Budget shared by the hierarchical agents that have no task, for one value of the clock.
const int32_t kFollowFrameComputations = 8;
// Entering and leaving close mode use different factors so that the mode does not flicker. With a
// follow distance of 4 it starts below 6 and ends above 8; between the two the current mode stays.
const float kFollowEnterClose = 1.5f;
const float kFollowLeaveClose = 2.0f;
// Far away, the target has to move more than a fifth of the distance to matter: over 10 units at a
// distance of 50, over 2 at a distance of 10.
const float kFollowFarMoveShare = 0.2f;

// Shared by every hierarchical follow agent without a task.
int32_t g_followFrameComputations = 0;
// Lower than real clock values, so the first Update starts a fresh budget.
float g_followFrameTime = -FLT_MAX;

CTimeManager* FollowTimeManager() { return GetCurrentTimeManager(); }

}  // namespace

CFollowAgentBase::CFollowAgentBase(CBrain* brain)
    : CAgent(brain),
      m_pathFinder(nullptr),
      m_pointLockManager(nullptr),
      m_target(nullptr),
      m_followDistance(0.0f),
      m_followAngle(0.0f),
      m_destinationTask(-1),
      m_nextComputationTime(0.0f),
      m_lockRadius(0.0f),
      m_speed(0.0f),
      m_recompute(true),
      m_closeMode(false),
      m_headingToTarget(false),
      m_minimalImportantMove(0.0f) {}

CEntity* CFollowAgentBase::Entity() const { return AgentEntityOf(GetBrain()); }

void CFollowAgentBase::SetSpeed(float speed) { ApplyAgentSpeed(Entity(), speed, &m_speed); }

void CFollowAgentBase::SetTargetEntity(CEntity* target) {
  if (target == m_target) return;
  m_target = target;
  if (!target) return;
  RecordTarget();
  // Makes a computation due at the next Think, and so overdue that it counts as late and is
  // forced.
  m_nextComputationTime = -FLT_MAX;
}

void CFollowAgentBase::RecordTarget() {
  m_recordedPosition = m_target->GetPosition();
  m_recordedFront = m_target->GetFront();
}

float CFollowAgentBase::GetDistanceToTarget() const {
  CEntity* entity = Entity();
  if (!m_target || !entity) return 0.0f;
  return PointDistance(entity->GetPosition(), m_target->GetPosition());
}

// The point lies m_followDistance from the target, in the direction of its yaw turned by
// m_followAngle. Without a target it is the entity's own position, so the agent stays put.
CVector CFollowAgentBase::ComputeFollowPoint() const {
  if (!m_target) {
    CEntity* entity = Entity();
    return entity ? entity->GetPosition() : CVector();
  }
  CAngles angles = m_target->GetAngles();
  // Changes a copy of the angles. Without the pitch, a target looking up or down does not tilt the
  // offset.
  angles.pitch = 0.0f;
  angles.yaw += m_followAngle;
  CVector direction;
  AnglesToDirection(angles, direction);
  const CVector& position = m_target->GetPosition();
  return CVector(position.x + m_followDistance * direction.x, position.y + m_followDistance * direction.y,
                 position.z + m_followDistance * direction.z);
}

bool CFollowAgentBase::ReadParam(CData* child) {
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  const bool known = KeysEqual(key, "DistFromEntity") || KeysEqual(key, "AngleFromEntity") ||
                     KeysEqual(key, "TargetEntity") || KeysEqual(key, "MinimalImportantMove") ||
                     KeysEqual(key, "Speed");
  // Unknown keys go to the base before the value is looked at, so the base decides about a missing
  // value; the keys known here are refused without one.
  if (!known) return CAgent::ReadParam(child);
  if (!value) return false;
  const float oneMeter = GetOneMeter();
  if (KeysEqual(key, "DistFromEntity")) m_followDistance = static_cast<float>(ParseReal(value)) * oneMeter;
  else if (KeysEqual(key, "AngleFromEntity")) m_followAngle = static_cast<float>(ParseReal(value));
  else if (KeysEqual(key, "MinimalImportantMove"))
    m_minimalImportantMove = static_cast<float>(ParseReal(value)) * oneMeter;
  else if (KeysEqual(key, "Speed")) return ReadAgentSpeed(child, Entity(), &m_speed);
  else {
    CWorld* world = GetCurrentWorld();
    m_target = world ? world->GetEntityByName(value) : nullptr;
  }
  return true;
}

// First half of the initialisation, setting the defaults before the node is read. The derived Init
// looks up its own kind of path finder next and then calls EndFollowInit, which reads the node,
// checks the result and resets.
void CFollowAgentBase::BeginFollowInit(const char* taskName, float firstComputation) {
  CTimeManager* time = FollowTimeManager();
  m_destinationTask = time ? time->FindAperiodicTask(taskName) : -1;
  m_nextComputationTime = firstComputation;
  CEntity* entity = Entity();
  m_destination = CPointWrapper(entity ? entity->GetPosition() : CVector());
  m_followDistance = 0.0f;
  m_target = nullptr;
  m_followAngle = 0.0f;
  m_closeMode = false;
  m_minimalImportantMove = GetOneMeter();
  CWorld* world = GetCurrentWorld();
  m_pointLockManager = world ? static_cast<CPointLockManager*>(world->GetService(&g_CPointLockManagerRecord)) : nullptr;
  m_speed = AgentDefaultSpeed(entity);
}

bool CFollowAgentBase::EndFollowInit(CData* node) {
  if (!CAgent::Init(node)) return false;
  if (!HasRequiredServices() || !HasRequiredTask() || m_minimalImportantMove < 0.0f) return false;
  CEntity* entity = Entity();
  const CEntityAttribute* width = entity ? entity->GetAttribute(&g_CEntityWidthRecord, true) : nullptr;
  // Half the entity's width, the radius kept free around its follow point: a width of 0.8 gives
  // 0.4, and an entity without a width counts as one metre wide.
  m_lockRadius = 0.5f * (width ? static_cast<const CEntityWidth*>(width)->GetValue() : GetOneMeter());
  Reset();
  return true;
}

void CFollowAgentBase::ResetFollowState(float nextComputation) {
  m_recompute = true;
  CEntity* entity = Entity();
  m_destination = CPointWrapper(entity ? entity->GetPosition() : CVector());
  m_nextComputationTime = nextComputation;
  m_closeMode = false;
  m_headingToTarget = false;
}

void CFollowAgentBase::TestTargetMovement(bool force) {
  CEntity* entity = Entity();
  if (!m_target || !entity) return;
  const float distance = PointDistance(entity->GetPosition(), m_target->GetPosition());
  // Measured from the position recorded at the last recomputation, not from the last test, so many
  // small steps of the target add up until they matter.
  const float moved = PointDistance(m_recordedPosition, m_target->GetPosition());
  if (m_closeMode) {
    if (distance > kFollowLeaveClose * m_followDistance) {
      m_closeMode = false;
      m_recompute = true;
    } else if (force || moved > m_minimalImportantMove) {
      m_recompute = true;
    }
  } else if (distance < kFollowEnterClose * m_followDistance) {
    m_closeMode = true;
    m_recompute = true;
  } else if (force || moved > kFollowFarMoveShare * distance) {
    m_recompute = true;
  }
  // Also reached when TestTargetVertex had already raised m_recompute. Recording at other times
  // would lose the movement gathered so far.
  if (m_recompute) RecordTarget();
}

void CFollowAgentBase::ComputeRealDestination() {
  if (!m_target) return;
  if (m_followDistance == 0.0f) {
    m_destination = CPointWrapper(m_target->GetPosition());
    m_headingToTarget = true;
    return;
  }
  // Kept because the lock manager releases a lock by its point, and m_destination is overwritten
  // next.
  const CVector old = m_destination.GetPoint();
  const CVector followPoint = ComputeFollowPoint();
  m_destination.SetPoint(followPoint);
  CEntity* entity = Entity();
  const bool passable = entity && m_pathFinder->CanGo(entity->GetPosition(), followPoint);
  if (passable) {
    if (!m_pointLockManager) return;
    // The agent's own old lock goes first; otherwise it could find its own reservation near the
    // new point and take the place for occupied.
    m_pointLockManager->Unlock(entity, old);
    // The query takes a squared radius. A false answer is read as no other lock within it, and the
    // follow point is then reserved.
    if (!m_pointLockManager->BeginQuery(followPoint, m_lockRadius * m_lockRadius)) {
      m_pointLockManager->Lock(entity, followPoint, 0.0f);
      m_headingToTarget = false;
      return;
    }
  } else if (m_pointLockManager && entity) {
    m_pointLockManager->Unlock(entity, old);
  }
  // The follow point cannot be reached directly or is taken, so the agent approaches the target
  // itself.
  HeadForTarget(m_target->GetPosition());
}

void CFollowAgentBase::RecomputeDestination(float now) {
  if (m_recompute) {
    if (m_closeMode) ComputeRealDestination();
    else HeadForTarget(m_recordedPosition);
  }
  CTimeManager* time = FollowTimeManager();
  if (time && m_destinationTask != -1) {
    // Closes the task run that Think began, even if nothing had to be recomputed, and gives up the
    // priority gathered while waiting.
    time->EndAperiodicTaskForEntity(m_destinationTask, Entity());
    time->ResetEntityTaskPriority(m_destinationTask, Entity());
  }
  m_nextComputationTime = now + kFollowComputeInterval;
}

bool CFollowAgentBase::MoveToDestination(float minimumGoal, float maximumGoal, bool widenOnly) {
  const float goal = m_pathFinder->GetGoalDistance();
  const float exit = m_pathFinder->GetGoalExitDistance();
  // On the way to the target itself, the goal distances become the follow distance so that the
  // agent stops short of it. On the way to a reserved follow point, the path finder's own
  // distances apply and the lock is renewed.
  const bool changeGoal = m_headingToTarget;
  if (changeGoal) {
    // With a follow distance of 3, a goal distance of 1 becomes 3 either way; a goal distance of 5
    // stays 5 when only widening and becomes 3 otherwise.
    if (widenOnly) m_pathFinder->SetGoalDistances(std::max(goal, minimumGoal), std::max(exit, maximumGoal));
    else m_pathFinder->SetGoalDistances(minimumGoal, maximumGoal);
  } else if (m_pointLockManager && Entity()) {
    m_pointLockManager->Lock(Entity(), m_destination.GetPoint(), 0.0f);
  }
  m_pathFinder->SetSpeed(m_speed);
  if (m_pathFinder->FindNextMove(m_destination) && GetAction() && m_pathFinder->GetOwnAction())
    GetAction()->CopyFrom(*m_pathFinder->GetOwnAction());
  if (changeGoal) m_pathFinder->SetGoalDistances(goal, exit);
  return m_pathFinder->GetPathStatus() != 2;
}

// ---- flat

CFollowAgent::CFollowAgent(CBrain* brain)
    : CFollowAgentBase(brain), m_targetVertex(nullptr), m_recomputeOnceReachable(false) {}

CAgent* CFollowAgent::Create(CBrain* brain) { return new CFollowAgent(brain); }
const CAgentClass* CFollowAgent::GetClass() const { return &g_CFollowAgentRecord; }

bool CFollowAgent::Init(CData* node) {
  BeginFollowInit("CFollowAgent::ComputeRealDestination", 0.0f);
  m_pathFinder = GetBrain() ? static_cast<IPathFinder*>(GetBrain()->GetService(&g_IPathFinderRecord)) : nullptr;
  return EndFollowInit(node);
}

void CFollowAgent::Reset() {
  ResetFollowState(-1.0f);
  m_targetVertex = nullptr;
  m_attachedVertex.SetVertex(nullptr);
  m_attachedVertex.SetContainerIndex(-1);
  // ResetFollowState has put a new wrapper into m_destination, so the vertex info is attached
  // after it and not before.
  m_destination.AttachPointInfo(&m_attachedVertex);
  m_recomputeOnceReachable = false;
}

void CFollowAgent::SetDestinationWithVertex(const CVector& point, CVertex* vertex) {
  m_destination = CPointWrapper(point);
  m_attachedVertex.SetVertex(vertex);
  m_attachedVertex.SetContainerIndex(-1);
  m_destination.AttachPointInfo(&m_attachedVertex);
}

void CFollowAgent::HeadForTarget(const CVector& point) {
  // TestTargetVertex refreshes m_targetVertex earlier in the same computation, so the destination
  // carries the vertex found for the target.
  SetDestinationWithVertex(point, m_targetVertex);
  m_headingToTarget = true;
}

// True means that the target can be walked to from its nearest vertex, and the movement test may
// go on. In the other cases the destination is set right here, and since m_recompute is still
// false, RecomputeDestination leaves it alone.
bool CFollowAgent::TestTargetVertex() {
  CAttachedVertex found;
  CPointWrapper nearest;
  nearest.AttachPointInfo(&found);
  CEntity* entity = Entity();
  if (!m_pathFinder->FindNearestVertex(m_target->GetPosition(), nearest) || !found.GetVertex()) {
    // No vertex for the target: the entity's own position becomes the destination, so it waits
    // where it is.
    SetDestinationWithVertex(entity ? entity->GetPosition() : CVector(), nullptr);
    return false;
  }
  m_targetVertex = found.GetVertex();
  if (!m_pathFinder->CanGo(nearest.GetPoint(), m_target->GetPosition())) {
    SetDestinationWithVertex(nearest.GetPoint(), m_targetVertex);
    // The agent goes to the vertex nearest the target meanwhile. The flag forces a recomputation
    // once the target can be reached again, even if it has hardly moved.
    m_recomputeOnceReachable = true;
    return false;
  }
  if (m_recomputeOnceReachable) {
    m_recomputeOnceReachable = false;
    m_recompute = true;
  }
  return true;
}

bool CFollowAgent::Think() {
  CAgent::Think();
  const float now = AgentNow();
  if (now > m_nextComputationTime) {
    // With a computation due at 10.0, a Think at 10.3 asks the time manager and may be refused;
    // one at 11.2 is late and begins without asking. Without a time manager nothing is computed.
    const bool late = now - m_nextComputationTime > kFollowLateDelay;
    CTimeManager* time = FollowTimeManager();
    bool compute = false;
    if (time && late) {
      time->BeginAperiodicTaskForEntity(m_destinationTask, Entity());
      compute = true;
    } else if (time) {
      compute = time->TryBeginAperiodicTaskForEntity(m_destinationTask, Entity());
    }
    if (compute) {
      if (m_target) {
        m_recompute = false;
        // Being late also forces the movement test, so the destination is renewed even for a
        // target that stood still.
        if (TestTargetVertex()) TestTargetMovement(late);
      }
      RecomputeDestination(now);
    }
  }
  return MoveToDestination(m_followDistance, m_followDistance, false);
}

// ---- hierarchical

CHierarchicalFollowAgent::CHierarchicalFollowAgent(CBrain* brain) : CFollowAgentBase(brain) {}

CAgent* CHierarchicalFollowAgent::Create(CBrain* brain) { return new CHierarchicalFollowAgent(brain); }
const CAgentClass* CHierarchicalFollowAgent::GetClass() const { return &g_CHierarchicalFollowAgentRecord; }
int32_t CHierarchicalFollowAgent::GetFrameComputations() { return g_followFrameComputations; }

bool CHierarchicalFollowAgent::Init(CData* node) {
  BeginFollowInit("CHierarchicalFollowAgent::ComputeRealDestination", -FLT_MAX);
  m_pathFinder = GetBrain() ? static_cast<CHierarchicalPathFinder*>(
                                  GetBrain()->GetService(&g_CHierarchicalPathFinderRecord))
                            : nullptr;
  return EndFollowInit(node);
}

void CHierarchicalFollowAgent::Reset() { ResetFollowState(-FLT_MAX); }

void CHierarchicalFollowAgent::HeadForTarget(const CVector& point) {
  m_destination = CPointWrapper(point);
  m_headingToTarget = true;
}

void CHierarchicalFollowAgent::Update() {
  const float now = AgentNow();
  // The first agent updated at a new time empties the shared budget counter; the others see the
  // same time and leave it alone.
  if (now == g_followFrameTime) return;
  g_followFrameTime = now;
  g_followFrameComputations = 0;
}

bool CHierarchicalFollowAgent::MayCompute(bool late) {
  // A late computation passes without using up the shared budget, so a crowd of agents cannot
  // starve one for good.
  if (late) return true;
  if (m_destinationTask == -1) {
    // Without a task, eight computations are granted for one clock value, and the ninth agent has
    // to try again later.
    if (g_followFrameComputations >= kFollowFrameComputations) return false;
    ++g_followFrameComputations;
    return true;
  }
  CTimeManager* time = FollowTimeManager();
  return time && time->CanRunAperiodicTaskForEntity(m_destinationTask, Entity());
}

bool CHierarchicalFollowAgent::Think() {
  CAgent::Think();
  const float now = AgentNow();
  if (now > m_nextComputationTime) {
    const bool late = now - m_nextComputationTime > kFollowLateDelay;
    if (MayCompute(late)) {
      CTimeManager* time = FollowTimeManager();
      if (time && m_destinationTask != -1) time->BeginAperiodicTaskForEntity(m_destinationTask, Entity());
      if (m_target) {
        m_recompute = false;
        TestTargetMovement(late);
      }
      RecomputeDestination(now);
    }
  }
  if (MoveToDestination(m_followDistance, m_followDistance, true)) return true;
  // After a failed move in far mode, the next Think aims at the target's present position instead
  // of the older recorded one. This Think still reports failure.
  if (!m_closeMode && m_target) m_destination = CPointWrapper(m_target->GetPosition());
  return false;
}

}  // namespace Nav
