#pragma once
// AIBrainNode: the scene node that makes a character an AI agent. Its
// physicsVolume names the collision node whose position the middleware
// follows; scripts choose its faction and behaviour (idle, go to, follow,
// wander, flee, hide), tune path following, avoidance and vision, ask
// perception questions and read back what the behaviour reports.
//
// The node holds one pooled middleware entity at most (a WayfindNPCEntity
// taken from the current AI world node); the entity's brain reads the
// node's properties every middleware update and writes the outputs back.
//
// Up to 16 brain nodes lend their position to the hierarchical graph
// manager as reference points, one per channel (aibrainnodereference.cpp).
#include <cstdint>

#include "kernel/ai/wayfind/skeleton/wayfindnpc.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class AIFakeTarget;
class CollisionNode;
class StructType;

namespace Nav {
class CEntity;
class CEntityProfile;
class CVector;
}  // namespace Nav

class AIBrainNode : public WayfindNPCNode {
public:
  enum AvoidanceType { AVOIDANCE_BIPED = 0, AVOIDANCE_VEHICLE = 1 };
  // Bits of the debug flags word.
  enum {
    DEBUG_SHOW_PATH = 1u << 0,
    DEBUG_SHOW_DYNAMIC_AVOIDANCE = 1u << 1,
    DEBUG_SHOW_VISION_ACUTENESS = 1u << 3,
    DEBUG_SHOW_VISIBILITY_INFO = 1u << 4,
    DEBUG_SHOW_VELOCITY_VECTOR = 1u << 5
  };
  // (position out in the middleware frame, radius out) -> truth; the form
  // the hierarchical databases call.
  typedef bool (*ReferenceCallback)(Nav::CVector* position, float* radius);

  explicit AIBrainNode(EntityType* type);
  ~AIBrainNode() override;

  // --- Entity and Node.
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AIBrainNode)); }
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  bool UpdatesAfterMidFrame() const override { return true; }
  // The reference-point registration step.
  void Update() override;
  bool WantsUpdate() const override { return true; }
  bool UpdatesWhenStopped() const override { return false; }
  void OnActivationChanged() override;

  // --- Middleware entity life cycle.
  void CreateAIEntity() override;
  void AddAIEntityToWorld();
  void RemoveAIEntityFromWorld();
  void SetAIEntity(WayfindNPCEntity* entity) override;
  void ReleaseAIEntity();
  WayfindNPCEntity* GetAIEntity() const { return m_aiEntity; }
  // The entity when it is in a world, else null.
  WayfindNPCEntity* GetAIEntityInWorld() const;

  // --- Properties.
  // The entity's name while the node has one, else "".
  const char* GetWayfindName() const { return m_aiEntity ? m_aiEntityName.CStr() : ""; }
  CollisionNode* GetAIPhysicsVolume() const { return GetPhysicsVolumeNode(); }
  void SetAIPhysicsVolume(Entity* entity);
  bool WasPhysicsVolumeSet() const { return m_physicsVolumeWasSet != 0; }
  // A new value first resets the behaviour state.
  void SetAgentType(int32_t type);
  static int32_t GetDebugRenderState();
  static void SetDebugRenderState(int32_t state);
  // The stored distance while the behaviour is Goto, else 0.
  float GetGotoDistLeft() const;
  // The brain's constraint kind while the node has an entity, else 0.
  int32_t GetPathfindingConstraint() const;
  // Dropped without an entity.
  void SetPathFindingConstraint(int32_t constraint);
  // A new value gives the entity back and takes a new one.
  void SetDynamicAvoidanceType(int32_t type);
  // Clamped to [0, 1]; a NaN is stored as it comes.
  void SetVehicleDynamicAvoidanceAggression(float aggression);
  bool GetIsReferencePoint() const { return m_isReferencePoint != 0; }
  void SetIsReferencePoint(bool b);
  int32_t GetReferenceChannel() const { return m_referenceChannel; }
  bool IsReferenceRegistrationPending() const { return m_referenceRegistrationPending != 0; }
  // A channel the databases refused (they refuse channel 0) stays pending.
  bool HasReferencePosition() const override {
    return m_referenceChannel >= 0 && !m_referenceRegistrationPending;
  }
  ReferenceCallback GetReferenceCallback() const { return m_referenceCallback; }
  bool GetDebugFlag(uint32_t bit) const { return (static_cast<uint32_t>(m_debugFlags) & bit) != 0; }
  void SetDebugFlag(uint32_t bit, bool on);
  int32_t GetBrainDebugRenderingFlags() const { return m_debugFlags; }
  void SetBrainDebugRenderingFlags(int32_t flags) { m_debugFlags = flags; }

  // --- Reachability request.
  // False without entity or current world, or while a request waits.
  bool IsPosReachable(const Vector& position);
  // "IsPosReachableResult(truth)" to the node's own script handlers.
  void SendIsPosReachableResult(bool reachable) override;

  // --- Dangerous entities (kept by the middleware entity). Nothing
  // without a middleware entity; an entity that is not a collision node is
  // refused with a log line.
  void AddDangerousEntity(Entity* entity);
  void RemoveDangerousEntity(Entity* entity);
  void ClearDangerousEntities();

  // --- Path and avoidance of the middleware entity.
  // The path points in the engine frame; false when none (out unchanged).
  bool GetCurrentPath(vec<Vector>& out) const;
  bool IsAvoidingObstacle() const;
  Vector GetObstacleAvoidanceDirection() const;

  // --- Fake targets whose owner is this node.
  const vec<AIFakeTarget*>& GetFakeTargets() const { return m_fakeTargets; }
  void AddFakeTarget(AIFakeTarget* target) { m_fakeTargets.PushBack(target); }
  // Every occurrence, order kept.
  void RemoveFakeTarget(AIFakeTarget* target);

  // --- Perception (aibrainnodeperception.cpp).
  struct AgentInfo {
    AIBrainNode* agent = nullptr;
    int32_t faction = 0;
    float dist = -1.0f;
    bool isVisible = false;
    bool isSeen = false;
    bool seesMe = false;
    AIFakeTarget* fakeTarget = nullptr;
  };
  enum AgentListKind {
    LIST_ALL,
    LIST_VISIBLE,
    LIST_VISIBLE_ENEMIES,
    LIST_VISIBLE_ALLIES,
    LIST_SEEN_ENEMIES,
    LIST_SEEN_ALLIES,
    LIST_NEARBY
  };
  // Appends the infos of the other characters that pass the list's filter;
  // nearDistance is used by LIST_NEARBY only.
  void CollectAgents(AgentListKind kind, float nearDistance, vec<AgentInfo>& out) const;
  // The seen and hostility tests need both nodes enabled with entities in
  // a world; false otherwise.
  bool IsTargetSeen(Entity* target) const;
  bool IsTargetHostile(Entity* target) const;
  // The node of the nearest character; null when none.
  Entity* GetNearestAIAgent() const;
  int32_t GetNearestReachableVertex() const;
  const vec<Nav::CEntityProfile*>& GetProfiles() const { return m_profiles; }

  // --- Reference channels (aibrainnodereference.cpp), held in the
  // holder table of WayfindNPCNode.
  // Fills the free list with 0 to 15 and empties the holder table.
  static void InitReferenceChannels();
  static int GetFreeReferenceChannelCount();
  void AcquireReferenceChannel();
  void ReleaseReferenceChannel();

  // The type test of AIBrainNode (walks the base chain); null otherwise.
  static AIBrainNode* Cast(Entity* entity);
  // The entity when its class is WayfindNPCEntity or derives from it.
  static WayfindNPCEntity* AsNPCEntity(Nav::CEntity* entity);

  static EntityType* s_type;
  static StructType* s_agentInfoType;
  static uint32_t s_isPosReachableResultId;

private:
  void ResetBehaviourState();
  void RefreshProfiles();
  void RegisterReferenceChannel();

  CategoryStr<WayfindSkel::kWayfindMemoryCategory> m_aiEntityName;
  uint8_t m_physicsVolumeWasSet;
  uint8_t m_referenceRegistrationPending;
  ReferenceCallback m_referenceCallback;
  vec<AIFakeTarget*> m_fakeTargets;
  int32_t m_debugFlags;
  vec<Nav::CEntityProfile*> m_profiles;
};

// Registers the "AIBrainNode" type (once) after the reference channels are
// set up; its enumerations, properties, the "AIAgentInfo" struct and its
// messages.
EntityType* RegisterAIBrainNodeType();
void UnregisterAIBrainNodeType();
