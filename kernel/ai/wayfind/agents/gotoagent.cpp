/*
 * Moves an entity towards a set destination, in a flat and a hierarchical version. Init gives the
 * speed its default, lets the keys override it, then fetches the path finder and the point lock
 * manager. Each Think hands speed and destination to the path finder, copies the resulting action
 * to the agent's, and locks the destination while it is near and not yet reached. Think uses the
 * path finder unchecked, so Init must have succeeded first; the lock manager may be absent.
 */
#include "kernel/ai/wayfind/agents/gotoagent.h"

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"

namespace Nav {

// The key is in metres per second, the speed rule in world units: with 100 units to the metre, "3"
// passes 300 to ApplyAgentSpeed. A node without value leaves the speed as it was.
bool ReadAgentSpeed(CData* child, const CEntity* entity, float* speed) {
  if (!child->GetValue()) return false;
  ApplyAgentSpeed(entity, static_cast<float>(ParseReal(child->GetValue())) * GetOneMeter(), speed);
  return true;
}

void LockNearDestination(CPointLockManager* locks, CEntity* entity, const CVector& destination) {
  if (!locks || !entity) return;
  const float oneMeter = GetOneMeter();
  // Both sides are squares, so no root is needed: with 100 units to the metre the limit is
  // 1000000, the square of 1000 units. At exactly 10 metres nothing is locked.
  if (PointSquaredDistance(entity->GetPosition(), destination) < 100.0f * oneMeter * oneMeter)
    locks->Lock(entity, destination, 0.0f);
}

CGotoAgent::CGotoAgent(CBrain* brain)
    : CAgent(brain), m_pathFinder(nullptr), m_pointLockManager(nullptr), m_speed(0.0f) {}

CAgent* CGotoAgent::Create(CBrain* brain) { return new CGotoAgent(brain); }
const CAgentClass* CGotoAgent::GetClass() const { return &g_CGotoAgentRecord; }

void CGotoAgent::SetSpeed(float speed) { ApplyAgentSpeed(AgentEntityOf(GetBrain()), speed, &m_speed); }

bool CGotoAgent::Init(CData* node) {
  // Set before CAgent::Init reads the keys; afterwards it would overwrite a given "Speed".
  m_speed = AgentDefaultSpeed(AgentEntityOf(GetBrain()));
  if (!CAgent::Init(node)) return false;
  m_pathFinder = GetBrain() ? static_cast<IPathFinder*>(GetBrain()->GetService(&g_IPathFinderRecord)) : nullptr;
  CWorld* world = GetCurrentWorld();
  m_pointLockManager = world ? static_cast<CPointLockManager*>(world->GetService(&g_CPointLockManagerRecord)) : nullptr;
  if (!HasRequiredServices()) return false;
  // Reset clears the destination, so one set before Init is lost.
  Reset();
  return true;
}

bool CGotoAgent::ReadParam(CData* child) {
  if (KeysEqual(child->GetKey(), "Speed")) return ReadAgentSpeed(child, AgentEntityOf(GetBrain()), &m_speed);
  return CAgent::ReadParam(child);
}

void CGotoAgent::Reset() { m_destination = CVector(); }

bool CGotoAgent::Think() {
  CAgent::Think();
  m_pathFinder->SetSpeed(m_speed);
  // Without a move, only path status 2 makes Think fail; otherwise the agent goes on and its
  // action is left as it is.
  if (!m_pathFinder->FindNextMove(m_destination)) return m_pathFinder->GetPathStatus() != 2;
  if (GetAction() && m_pathFinder->GetOwnAction()) GetAction()->CopyFrom(*m_pathFinder->GetOwnAction());
  if (!m_pointLockManager || m_pathFinder->HasReachedGoal()) return true;
  LockNearDestination(m_pointLockManager, AgentEntityOf(GetBrain()), m_destination);
  return true;
}

// ---- hierarchical

CHierarchicalGotoAgent::CHierarchicalGotoAgent(CBrain* brain)
    : CAgent(brain), m_pathFinder(nullptr), m_pointLockManager(nullptr), m_speed(0.0f) {}

CAgent* CHierarchicalGotoAgent::Create(CBrain* brain) { return new CHierarchicalGotoAgent(brain); }
const CAgentClass* CHierarchicalGotoAgent::GetClass() const { return &g_CHierarchicalGotoAgentRecord; }

void CHierarchicalGotoAgent::SetSpeed(float speed) { ApplyAgentSpeed(AgentEntityOf(GetBrain()), speed, &m_speed); }

bool CHierarchicalGotoAgent::Init(CData* node) {
  m_speed = AgentDefaultSpeed(AgentEntityOf(GetBrain()));
  if (!CAgent::Init(node)) return false;
  m_pathFinder = GetBrain() ? static_cast<CHierarchicalPathFinder*>(
                                  GetBrain()->GetService(&g_CHierarchicalPathFinderRecord))
                            : nullptr;
  CWorld* world = GetCurrentWorld();
  m_pointLockManager = world ? static_cast<CPointLockManager*>(world->GetService(&g_CPointLockManagerRecord)) : nullptr;
  if (!HasRequiredServices()) return false;
  Reset();
  return true;
}

bool CHierarchicalGotoAgent::ReadParam(CData* child) {
  if (KeysEqual(child->GetKey(), "Speed")) return ReadAgentSpeed(child, AgentEntityOf(GetBrain()), &m_speed);
  return CAgent::ReadParam(child);
}

bool CHierarchicalGotoAgent::Think() {
  CAgent::Think();
  // The path finder's own speed is put back right after FindNextMove, ahead of both returns, so a
  // failed move restores it too.
  const float previous = m_pathFinder->GetSpeed();
  m_pathFinder->SetSpeed(m_speed);
  const bool moved = m_pathFinder->FindNextMove(m_destination);
  m_pathFinder->SetSpeed(previous);
  if (!moved) return m_pathFinder->GetPathStatus() != 2;
  if (GetAction() && m_pathFinder->GetOwnAction()) GetAction()->CopyFrom(*m_pathFinder->GetOwnAction());
  if (!m_pointLockManager || m_pathFinder->HasReachedGoal()) return true;
  LockNearDestination(m_pointLockManager, AgentEntityOf(GetBrain()), m_destination);
  return true;
}

}  // namespace Nav
