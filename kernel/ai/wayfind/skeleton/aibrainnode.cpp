// AIBrainNode: its state, the life cycle of its pooled middleware entity,
// the behaviour switch, dangerous entities, reachability requests and the
// path and avoidance reads.
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"

#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "kernel/ai/wayfind/skeleton/aifaketarget.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindnpc.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"

// While this is null, Cast returns null for every entity.
EntityType* AIBrainNode::s_type = nullptr;
StructType* AIBrainNode::s_agentInfoType = nullptr;
uint32_t AIBrainNode::s_isPosReachableResultId = static_cast<uint32_t>(-1);

namespace {

// The debug selection shared by every brain node.
int32_t g_brainDebugRenderState = 0;

const char* BrainNameOrEmpty(const Entity* entity) { return entity->GetName() ? entity->GetName() : ""; }

// The NPC brain of an entity; null for another brain or none.
WayfindNPCBrain* NPCBrainOf(const Nav::CEntity* entity) {
  Nav::CBrain* brain = entity ? entity->GetBrain() : nullptr;
  // The class must match exactly; a brain of a derived class counts as none here, unlike the IsA
  // test in AsNPCEntity.
  return brain && brain->GetClass() == &Nav::g_WayfindNPCBrainRecord ? static_cast<WayfindNPCBrain*>(brain) : nullptr;
}

}  // namespace

AIBrainNode::AIBrainNode(EntityType* type)
    : WayfindNPCNode(type),
      m_physicsVolumeWasSet(0),
      m_referenceRegistrationPending(0),
      m_referenceCallback(nullptr),
      m_fakeTargets(WayfindSkel::kWayfindMemoryCategory, ALLOCATOR_DEFAULT),
      m_debugFlags(0),
      m_profiles(WayfindSkel::kWayfindMemoryCategory, ALLOCATOR_DEFAULT) {
  RegisterAINode(this);
}

// Gives the entity back to the pool, or destroys it when there is no world node, so it does not
// outlive the node while bound to it.
AIBrainNode::~AIBrainNode() { ReleaseAIEntity(); }

AIBrainNode* AIBrainNode::Cast(Entity* entity) {
  if (!entity || !s_type || !entity->GetType() || !entity->GetType()->IsOfType(s_type)) return nullptr;
  return static_cast<AIBrainNode*>(entity);
}

WayfindNPCEntity* AIBrainNode::AsNPCEntity(Nav::CEntity* entity) {
  return entity && entity->GetClass() && entity->GetClass()->IsA(&Nav::g_WayfindNPCEntityRecord)
             ? static_cast<WayfindNPCEntity*>(entity)
             : nullptr;
}

// ---------------------------------------------------------------- life cycle

void AIBrainNode::CreateAIEntity() {
  // Calling this again is harmless: an existing entity, a missing world or a disabled node ends it
  // here, before anything is acquired.
  if (m_aiEntity || !Nav::GetCurrentWorld() || !IsEnabled()) return;
  if (!GetAIPhysicsVolume()) {
    // A node that was never given a volume stays silent; the message is for one whose volume was
    // set but now resolves to nothing.
    if (m_physicsVolumeWasSet) {
      FormLogLine("No physicsvolume set, couldn't create ai entity for AIBrainNode (name: %s , session id: %i)",
                  BrainNameOrEmpty(this), GetSessionID());
    }
    return;
  }
  Nav::CEntity* entity = nullptr;
  // The unsigned cast also rejects negative factions: -1 becomes 4294967295, far above
  // NEUTRALFACTION.
  if (static_cast<uint32_t>(m_agentFaction) <= NEUTRALFACTION) {
    AIWorldNode* worldNode = GetCurrentAIWorldNode();
    if (m_dynamicAvoidanceType == AVOIDANCE_BIPED) {
      if (worldNode) entity = worldNode->AcquireAIEntity(this);
    } else if (m_dynamicAvoidanceType == AVOIDANCE_VEHICLE) {
      FormLogLine("Vehicle avoidance not supported yet");
    }
  }
  if (entity) {
    // The entity binds itself to the node when it joins the world. One that
    // could not join would never tell the node it is gone: it goes back.
    if (m_aiEntity == entity) {
      m_aiEntityName = entity->GetName();
      RefreshProfiles();
    } else {
      GetCurrentAIWorldNode()->ReleaseAIEntity(entity);
    }
  }
  // Reached even when no entity was acquired, for example with vehicle avoidance. The -1 test
  // keeps a channel already held from being acquired twice.
  if (m_isReferencePoint && m_referenceChannel == -1) AcquireReferenceChannel();
}

// The "AICharacterProfile" profile of the current world's perception
// service. A world without that profile leaves the list empty: every entry
// the list queries read is a profile.
void AIBrainNode::RefreshProfiles() {
  Nav::CWorld* world = Nav::GetCurrentWorld();
  Nav::CEntityInfoManager* manager =
      world ? static_cast<Nav::CEntityInfoManager*>(world->GetService(&Nav::g_CEntityInfoManagerRecord)) : nullptr;
  // Without the service the old list is kept; with it the list is rebuilt from empty, so repeated
  // calls do not pile up duplicates.
  if (!manager) return;
  m_profiles.Clear();
  if (Nav::CEntityProfile* profile = manager->GetProfile("AICharacterProfile")) m_profiles.PushBack(profile);
}

WayfindNPCEntity* AIBrainNode::GetAIEntityInWorld() const {
  return m_aiEntity && m_aiEntity->IsInWorld() ? m_aiEntity : nullptr;
}

void AIBrainNode::AddAIEntityToWorld() {
  Nav::CWorld* world = Nav::GetCurrentWorld();
  if (!world) return;
  const char* failure =
      "Couldn't add ai entity for AIBrainNode with session id %d. Please refer to the Wayfind log channel for more "
      "info.";
  // The tests run left to right, so the add is attempted only for an enabled node whose entity is
  // outside any world. A failure is logged and the fake targets still get their turn.
  if (IsEnabled() && m_aiEntity && !m_aiEntity->IsInWorld() && !Wayfind::AddEntityToWorld(world, m_aiEntity)) {
    FormLogLine(failure, GetSessionID());
  }
  for (AIFakeTarget* target : m_fakeTargets) {
    Nav::CEntity* entity = target->GetAIEntity();
    if (entity && !entity->IsInWorld() && !Wayfind::AddEntityToWorld(world, entity)) {
      FormLogLine(failure, GetSessionID());
    }
  }
}

void AIBrainNode::RemoveAIEntityFromWorld() {
  // Uses the world the entity is in, which need not be the current one.
  if (m_aiEntity && m_aiEntity->IsInWorld()) Wayfind::RemoveEntityFromWorld(m_aiEntity->GetWorld(), m_aiEntity);
  if (m_isReferencePoint) ReleaseReferenceChannel();
  for (AIFakeTarget* target : m_fakeTargets) {
    Nav::CEntity* entity = target->GetAIEntityIfAny();
    if (entity && entity->IsInWorld()) Wayfind::RemoveEntityFromWorld(entity->GetWorld(), entity);
  }
}

void AIBrainNode::OnActivationChanged() {
  Node::OnActivationChanged();
  if (!Nav::GetCurrentWorld()) return;
  if (!IsEnabled()) {
    RemoveAIEntityFromWorld();
    return;
  }
  // An enabled node either acquires its first entity or puts the one it has back into the world.
  if (!m_aiEntity) {
    CreateAIEntity();
  } else {
    AddAIEntityToWorld();
  }
  // AddAIEntityToWorld does not acquire the channel and CreateAIEntity can return before doing so,
  // so both paths are covered here.
  if (m_isReferencePoint && m_referenceChannel == -1) AcquireReferenceChannel();
}

void AIBrainNode::SetAIEntity(WayfindNPCEntity* entity) {
  m_aiEntity = entity;
  // The node adopts the constraint of the new entity's brain. An entity without an NPC brain
  // leaves the stored constraint alone, and null gives up the reference channel.
  if (WayfindNPCBrain* brain = NPCBrainOf(entity)) {
    m_pathFindingConstraint = brain->GetPathFindingConstraint();
  } else if (!entity && m_isReferencePoint) {
    ReleaseReferenceChannel();
  }
}

// A request left pending would refuse every later IsPosReachable (the
// pool forgets the brain's side of it).
void AIBrainNode::ReleaseAIEntity() {
  if (m_isReferencePoint) ReleaseReferenceChannel();
  if (m_aiEntity) {
    WayfindNPCEntity* entity = m_aiEntity;
    // Cleared before the release, so code that runs during it finds no entity on the node; the
    // local copy carries the pointer on.
    m_aiEntity = nullptr;
    if (AIWorldNode* worldNode = GetCurrentAIWorldNode()) {
      worldNode->ReleaseAIEntity(entity);
    } else {
      // No pool to go back to (the world node went first): the entity goes.
      if (entity->IsInWorld()) Wayfind::RemoveEntityFromWorld(entity->GetWorld(), entity);
      Wayfind::DestroyEntity(entity);
    }
  }
  m_reachQueryPending = 0;
  m_aiEntityName = "";
}

// ---------------------------------------------------------------- properties

void AIBrainNode::SetAIPhysicsVolume(Entity* entity) {
  m_physicsVolume.Set(entity);
  // Set even when the entity is null, which is what lets CreateAIEntity report a missing volume
  // afterwards.
  m_physicsVolumeWasSet = 1;
  // A node that already has an entity keeps it; only the stored volume changes.
  if (!m_aiEntity && m_physicsVolume.Get()) CreateAIEntity();
}

void AIBrainNode::SetAgentType(int32_t type) {
  // Setting the same type again keeps the current targets and progress; a real change drops them,
  // so one behaviour does not start with another's state.
  if (type != m_agentType) ResetBehaviourState();
  m_agentType = type;
}

void AIBrainNode::ResetBehaviourState() {
  m_followTarget.Set(nullptr);
  m_fleeTarget.Set(nullptr);
  m_hideTarget.Set(nullptr);
  m_followCurrentDist = 0.0f;
  m_gotoDistanceLeft = 0.0f;
  m_gotoPos = Vector(0.0f, 0.0f, 0.0f);
  m_followHasArrived = 0;
  m_fleeIsInDanger = 0;
  m_fleeHasArrived = 0;
  m_hideIsHidden = 0;
  m_hideHasArrived = 0;
}

int32_t AIBrainNode::GetDebugRenderState() { return g_brainDebugRenderState; }
void AIBrainNode::SetDebugRenderState(int32_t state) { g_brainDebugRenderState = state; }

// For other agent types the stored distance is hidden and 0 is returned.
float AIBrainNode::GetGotoDistLeft() const { return m_agentType == GOTOAGENT ? m_gotoDistanceLeft : 0.0f; }

int32_t AIBrainNode::GetPathfindingConstraint() const {
  WayfindNPCBrain* brain = NPCBrainOf(m_aiEntity);
  // Answers from the live brain, so the result is 0 without one, whatever m_pathFindingConstraint
  // holds.
  return brain ? brain->GetPathFindingConstraint() : 0;
}

void AIBrainNode::SetPathFindingConstraint(int32_t constraint) {
  WayfindNPCBrain* brain = NPCBrainOf(m_aiEntity);
  // Without an NPC brain the request is dropped and not remembered, so the stored value does not
  // drift from a brain that never received it.
  if (!brain) return;
  m_pathFindingConstraint = constraint;
  brain->SetPathFindingConstraint(constraint);
}

void AIBrainNode::SetDynamicAvoidanceType(int32_t type) {
  if (type == m_dynamicAvoidanceType) return;
  // Stored before the entity is replaced, because CreateAIEntity picks by this type. Switching to
  // AVOIDANCE_VEHICLE therefore leaves the node without an entity.
  m_dynamicAvoidanceType = type;
  ReleaseAIEntity();
  CreateAIEntity();
}

void AIBrainNode::SetVehicleDynamicAvoidanceAggression(float aggression) {
  // Clamped to 0 through 1: -0.2 becomes 0 and 1.5 becomes 1.
  if (aggression < 0.0f) aggression = 0.0f;
  if (aggression > 1.0f) aggression = 1.0f;
  m_vehicleAggression = aggression;
}

void AIBrainNode::SetDebugFlag(uint32_t bit, bool on) {
  // The argument is a mask, not a bit index: with flags 5, turning 2 on gives 7 and turning 4 off
  // gives 1.
  m_debugFlags = on ? (m_debugFlags | static_cast<int32_t>(bit)) : (m_debugFlags & ~static_cast<int32_t>(bit));
}

// ---------------------------------------------------------------- requests

bool AIBrainNode::IsPosReachable(const Vector& position) {
  // The return value says whether the request was accepted, not whether the position is reachable;
  // that answer goes out through SendIsPosReachableResult. One request can be pending at a time,
  // so a second is refused and the first position kept.
  if (!m_aiEntity || !Nav::GetCurrentWorld() || m_reachQueryPending) return false;
  m_reachQueryPending = 1;
  m_reachQueryPosition = position;
  return true;
}

void AIBrainNode::SendIsPosReachableResult(bool reachable) {
  // Both cells start zeroed; just the first carries the answer.
  ValueCell args[2] = {};
  SetCellTruth(&args[0], reachable);
  SendScriptMessage(s_isPosReachableResultId, args);
}

void AIBrainNode::AddDangerousEntity(Entity* entity) {
  if (!m_aiEntity) return;
  if (!CastToCollisionNode(entity)) {
    FormLogLine("Invalid dangerous entity specified in AddDangerousEntity message handler");
    return;
  }
  // No check for duplicates: an entity added twice has two entries, and RemoveDangerousEntity
  // erases both.
  m_aiEntity->GetDangerousEntities().PushBack(EntityRef(entity));
  m_aiEntity->SetDangerousEntitiesChanged(true);
}

void AIBrainNode::RemoveDangerousEntity(Entity* entity) {
  if (!m_aiEntity) return;
  if (!CastToCollisionNode(entity)) {
    FormLogLine("Invalid dangerous entity specified in RemoveDangerousEntity message handler");
    return;
  }
  vec<EntityRef>& list = m_aiEntity->GetDangerousEntities();
  // Walks backwards because Erase shifts later entries down. From A, B, A, removing A erases index
  // 2, then 0, and leaves B.
  for (int i = list.Count() - 1; i >= 0; --i) {
    if (list[i].Get() == entity) list.Erase(i);
  }
  // Raised even when nothing matched, so the flag means the list may have changed.
  m_aiEntity->SetDangerousEntitiesChanged(true);
}

void AIBrainNode::ClearDangerousEntities() {
  if (!m_aiEntity) return;
  m_aiEntity->GetDangerousEntities().Clear();
  m_aiEntity->SetDangerousEntitiesChanged(true);
}

bool AIBrainNode::GetCurrentPath(vec<Vector>& out) const {
  if (!m_aiEntity) return false;
  vec<Vector> points;
  m_aiEntity->GetCurrentPath(points);
  // An empty path counts as none: out is written only on success, so the caller's old points
  // survive a false return.
  if (points.Count() == 0) return false;
  out.Assign(points);
  return true;
}

bool AIBrainNode::IsAvoidingObstacle() const { return m_aiEntity && m_aiEntity->IsAvoiding(); }

Vector AIBrainNode::GetObstacleAvoidanceDirection() const {
  // A zero vector can simply mean there is no entity; IsAvoidingObstacle is false then too.
  return m_aiEntity ? m_aiEntity->GetAvoidanceDirection() : Vector(0.0f, 0.0f, 0.0f);
}

// ---------------------------------------------------------------- fake targets

void AIBrainNode::RemoveFakeTarget(AIFakeTarget* target) {
  // Drops every entry for this target, last to first so that erasing skips none. The target itself
  // is not deleted here.
  for (int i = m_fakeTargets.Count() - 1; i >= 0; --i) {
    if (m_fakeTargets[i] == target) m_fakeTargets.Erase(i);
  }
}
