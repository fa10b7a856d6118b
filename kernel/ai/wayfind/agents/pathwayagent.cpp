/*
 * Leads an entity along a path way point by point, a little on each Think. Init binds the services
 * and action attributes, and ReadParam picks the path way, start index and speeds. Each point has
 * two phases, split by m_pointReached: MoveToPoint is called until the path finder reports the
 * goal, then PerformPointAction is polled until it returns true and the index advances. The
 * pausing, rotating and orienting flags carry a point's action from one Think to the next, while
 * Brake and TurnTowards write its effect into the agent's action.
 */
#include "kernel/ai/wayfind/agents/pathwayagent.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/agents/pathway.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"

namespace Nav {

namespace {

// Turns end within this many degrees of their target.
const float kPathWayTurnTolerance = 3.0f;
// Braking aims at this share of a metre per second.
const float kPathWayRestSpeedMetres = 0.05f;
// Each word of a point action parses into 64 bytes: "%63s".
const int kPathWayWordBytes = 64;

// Into [-180, 180] in one step, whatever the size.
float FoldPathWayYaw(float degrees) { return std::remainder(degrees, 360.0f); }

template <class T>
T* PathWayActionAttribute(CAction* action, const CActionAttributeClass* record) {
  return action ? static_cast<T*>(action->GetAttribute(record, true)) : nullptr;
}

}  // namespace

CPathWayAgent::CPathWayAgent(CBrain* brain)
    : CAgent(brain),
      m_pathFinder(nullptr),
      m_pathWayManager(nullptr),
      m_pointLockManager(nullptr),
      m_maxSpeed(nullptr),
      m_speed(nullptr),
      m_acceleration(nullptr),
      m_crouch(nullptr),
      m_jump(nullptr),
      m_rotate(nullptr),
      m_steering(nullptr),
      m_walkSpeed(0.0f),
      m_runSpeed(0.0f),
      m_pathWay(nullptr),
      m_pointIndex(0),
      m_pointReached(false),
      m_finished(false),
      m_pausing(false),
      m_pauseEnd(0.0f),
      m_rotating(false),
      m_rotateYaw(0.0f),
      m_orienting(false),
      m_orientYaw(0.0f) {}

CAgent* CPathWayAgent::Create(CBrain* brain) { return new CPathWayAgent(brain); }
const CAgentClass* CPathWayAgent::GetClass() const { return &g_CPathWayAgentRecord; }
CEntity* CPathWayAgent::Entity() const { return AgentEntityOf(GetBrain()); }
void CPathWayAgent::SetWalkSpeed(float speed) { ApplyAgentSpeed(Entity(), speed, &m_walkSpeed); }
void CPathWayAgent::SetRunSpeed(float speed) { ApplyAgentSpeed(Entity(), speed, &m_runSpeed); }

void CPathWayAgent::ClearPointAction() {
  m_pausing = false;
  m_rotating = false;
  m_orienting = false;
}

bool CPathWayAgent::HasRequiredAttributes() {
  // Comparing two null tests with != is an exclusive or, so having both attributes of a pair fails
  // just as having neither does. The code that drives them therefore tests each pointer and acts
  // on the one present.
  return (m_speed != nullptr) != (m_acceleration != nullptr) && (m_rotate != nullptr) != (m_steering != nullptr);
}

bool CPathWayAgent::Init(CData* node) {
  ClearPointAction();
  if (!node) return false;
  CBrain* brain = GetBrain();
  CWorld* world = GetCurrentWorld();
  // ReadParam looks path ways up through m_pathWayManager and its speed keys overwrite the
  // defaults, so services and default speeds are in place before the base Init receives the node.
  m_pathFinder = brain ? static_cast<IPathFinder*>(brain->GetService(&g_IPathFinderRecord)) : nullptr;
  m_pathWayManager = world ? static_cast<CPathWayManager*>(world->GetService(&g_CPathWayManagerRecord)) : nullptr;
  m_pointLockManager = world ? static_cast<CPointLockManager*>(world->GetService(&g_CPointLockManagerRecord)) : nullptr;
  if (!HasRequiredServices()) return false;
  CEntity* entity = Entity();
  m_maxSpeed = entity ? static_cast<const CEntityMaxSpeed*>(entity->GetAttribute(&g_CEntityMaxSpeedRecord, true))
                      : nullptr;
  // Without a maximum speed both keep the agents' default (OneMeter).
  m_walkSpeed = m_runSpeed = AgentDefaultSpeed(entity);
  if (!CAgent::Init(node)) return false;
  // The starting index may be read before the path way is known, so its upper bound is checked
  // here and not in ReadParam: index 7 on a path way of 5 points becomes 0.
  Reset();
  CAction* action = GetAction();
  m_speed = PathWayActionAttribute<CActionSpeed>(action, &g_CActionSpeedRecord);
  m_acceleration = PathWayActionAttribute<CActionAcceleration>(action, &g_CActionAccelerationRecord);
  m_crouch = PathWayActionAttribute<CActionCrouch>(action, &g_CActionCrouchRecord);
  m_jump = PathWayActionAttribute<CActionJump>(action, &g_CActionJumpRecord);
  m_rotate = PathWayActionAttribute<CActionRotate>(action, &g_CActionRotateRecord);
  m_steering = PathWayActionAttribute<CActionSteering>(action, &g_CActionSteeringRecord);
  return HasRequiredAttributes();
}

bool CPathWayAgent::ReadParam(CData* child) {
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  if (KeysEqual(key, "PathWayName")) {
    m_pathWay = value && m_pathWayManager ? m_pathWayManager->GetPathWay(value) : nullptr;
    return m_pathWay != nullptr;
  }
  if (KeysEqual(key, "StartingPointIndex")) {
    // A missing value becomes -1 and is refused by the same test as a negative index.
    const int32_t index = value ? ParseInteger(value) : -1;
    if (index < 0) return false;
    m_pointIndex = static_cast<uint32_t>(index);
    return true;
  }
  const float oneMeter = GetOneMeter();
  if (KeysEqual(key, "WalkSpeed")) {
    if (value) SetWalkSpeed(static_cast<float>(ParseReal(value)) * oneMeter);
    return true;
  }
  if (KeysEqual(key, "RunSpeed")) {
    if (value) SetRunSpeed(static_cast<float>(ParseReal(value)) * oneMeter);
    return true;
  }
  return CAgent::ReadParam(child);
}

void CPathWayAgent::Reset() {
  const uint32_t count = m_pathWay ? m_pathWay->GetCount() : 0;
  // An index inside the path way is kept, so a Reset on the way resumes at the current point. Once
  // the agent has finished, the index equals the count and goes back to 0.
  if (m_pointIndex >= count) m_pointIndex = 0;
  m_pointReached = false;
  m_finished = false;
  ClearPointAction();
}

bool CPathWayAgent::IsValid() { return m_pathWay && m_pathWay->GetCount() > 0; }

bool CPathWayAgent::MoveToPoint(const CScriptWP& point) {
  // Other modes leave the path finder at the speed it already has.
  if (std::strcmp(point.moveMode, "walk") == 0) m_pathFinder->SetSpeed(m_walkSpeed);
  else if (std::strcmp(point.moveMode, "run") == 0) m_pathFinder->SetSpeed(m_runSpeed);
  CEntity* entity = Entity();
  if (m_pointLockManager && entity) m_pointLockManager->Lock(entity, point.position, 0.0f);
  // A failed move makes Think fail only with path status 2. With another status the action is left
  // as it is and the next Think tries again.
  if (!m_pathFinder->FindNextMove(point.position)) return m_pathFinder->GetPathStatus() != 2;
  // The copy comes before crouch or jump is set, so that it cannot overwrite them.
  if (GetAction() && m_pathFinder->GetOwnAction()) GetAction()->CopyFrom(*m_pathFinder->GetOwnAction());
  if (m_pathFinder->HasReachedGoal()) {
    m_pointReached = true;
  } else if (std::strcmp(point.moveMode, "crouch") == 0) {
    if (m_crouch) m_crouch->SetValue(true);
  } else if (std::strcmp(point.moveMode, "jump") == 0) {
    if (m_jump) m_jump->SetValue(true);
  }
  return true;
}

bool CPathWayAgent::Think() {
  CAgent::Think();
  if (m_finished) return true;
  // An index at the count has no waypoint either.
  if (!m_pathWay || m_pointIndex >= m_pathWay->GetCount()) return false;
  if (!m_pointReached) {
    if (!m_pathFinder) return false;
    if (!MoveToPoint(m_pathWay->GetWaypoint(m_pointIndex))) return false;
  }
  // Arrival and the start of the point's action fall in the same Think. Until the action
  // completes, m_pointReached stays true and no further move is asked for.
  if (m_pointReached && PerformPointAction(m_pointIndex)) {
    m_pointReached = false;
    ++m_pointIndex;
    // With 3 points the index runs 0, 1, 2 and then 3. A looped path way turns the 3 into 0;
    // otherwise it stays and the agent is finished.
    if (m_pointIndex >= m_pathWay->GetCount()) {
      if (m_pathWay->IsLooped()) m_pointIndex = 0;
      else m_finished = true;
    }
  }
  return true;
}

// Holds the entity near the rest speed and does not drive it to zero. With one metre equal to 100
// units the rest speed is 5, so a speed of 80 gives -1, a speed of 2 gives 1 and exactly 5 gives
// 0.
void CPathWayAgent::Brake() {
  if (!m_acceleration) return;
  CEntity* entity = Entity();
  const float speed = entity ? entity->GetSpeed() : 0.0f;
  const float rest = kPathWayRestSpeedMetres * GetOneMeter();
  SetNormalizedValue(m_acceleration, speed > rest ? -1.0f : speed < rest ? 1.0f : 0.0f);
}

bool CPathWayAgent::TurnTowards(float targetYaw) {
  CEntity* entity = Entity();
  const float yaw = entity ? entity->GetAngles().yaw : 0.0f;
  // Folding makes the tolerance work across the 180 degree seam: from yaw 179 to target -179 the
  // raw difference is -358, which folds to 2 and counts as there. The negated comparison also ends
  // the turn when the yaw is not a number.
  if (!(std::fabs(FoldPathWayYaw(targetYaw - yaw)) > kPathWayTurnTolerance)) return false;
  if (m_speed) m_speed->SetValue(0.0f);
  Brake();
  if (m_rotate) m_rotate->SetValue(targetYaw);
  if (m_steering) {
    const float turn = targetYaw - yaw;
    SetNormalizedValue(m_steering, turn > kPathWayTurnTolerance ? 1.0f : turn < -kPathWayTurnTolerance ? -1.0f : 0.0f);
  }
  return true;
}

bool CPathWayAgent::PerformPointAction(uint32_t index) {
  if (!m_pathWay || index >= m_pathWay->GetCount()) return true;
  char keyword[kPathWayWordBytes];
  char word[kPathWayWordBytes];
  // An empty action or a lone keyword gives fewer than two words and counts as done at once.
  if (std::sscanf(m_pathWay->GetWaypoint(index).pointAction, "%63s %63s", keyword, word) < 2) return true;
  // Text that is no number reads as 0, so such a pause ends in the very call that starts it.
  const float number = static_cast<float>(std::atof(word));
  const float now = AgentNow();
  CEntity* entity = Entity();
  const float yaw = entity ? entity->GetAngles().yaw : 0.0f;
  if (std::strcmp(keyword, "pause") == 0) {
    // Think calls this repeatedly until the action is done, so the end time is set only on the
    // first call. Setting it each time would keep moving it ahead of the clock.
    if (!m_pausing) {
      m_pausing = true;
      m_pauseEnd = now + number;
    }
  } else if (std::strcmp(keyword, "rotate") == 0) {
    // A turn by no finite amount has nothing to do.
    if (!m_rotating && std::isfinite(number)) {
      m_rotating = true;
      // The target is fixed from the yaw at the start, since adding the amount to an already
      // turning yaw would never settle. From yaw 170, "rotate 30" gives 200, stored as -160.
      m_rotateYaw = FoldPathWayYaw(yaw + number);
    }
  } else if (std::strcmp(keyword, "orient") == 0) {
    if (!m_orienting && std::isfinite(number)) {
      m_orienting = true;
      m_orientYaw = FoldPathWayYaw(number);
    }
  }
  if (m_pausing) {
    if (now < m_pauseEnd) {
      if (m_speed) m_speed->SetValue(0.0f);
      Brake();
    } else {
      m_pausing = false;
    }
  }
  if (m_rotating) m_rotating = TurnTowards(m_rotateYaw);
  if (m_orienting) m_orienting = TurnTowards(m_orientYaw);
  // An unknown keyword starts nothing, so the agent moves on from the point at once.
  return !m_pausing && !m_rotating && !m_orienting;
}

}  // namespace Nav
