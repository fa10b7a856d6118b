#pragma once
// The AI character's side of the middleware: the brain node's state that
// the NPC entity and brain read and write (WayfindNPCNode, the base of the
// AI brain node), the brain that turns the node's behaviour into an agent's
// decision (WayfindNPCBrain) and the action that hands the decision back as
// the node's AI velocity (WayfindNPCAction).
//
// Every point that crosses between the node and the middleware has x
// negated (ToMiddlewarePoint, ToEnginePoint).
#include <cstdint>

#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/vector.h"

class CollisionNode;
class WayfindNPCEntity;

namespace Nav {
class CAgent;
class CConstraintConeVisionStealthPath;
class CConstraintShortestPath;
class CEntity;
class CHierarchicalFleeAgent;
class CHierarchicalFollowAgent;
class CHierarchicalGotoAgent;
class CHierarchicalHideAgent;
class CHierarchicalPathFinder;
class CHierarchicalWanderAgent;
}  // namespace Nav

// Behaviours a brain node asks for (its agentType).
enum AIAgentType { IDLEAGENT = 0, GOTOAGENT = 1, FOLLOWAGENT = 2, WANDERAGENT = 3, FLEEAGENT = 4, HIDEAGENT = 5 };
// Sides (agentFaction).
enum AIAgentFaction { ALLYFACTION = 0, ENEMYFACTION = 1, NEUTRALFACTION = 2 };
// Path-finding constraints (pathFindingConstraint).
enum AIPathFindingConstraint { SHORTESTPATH = 0, STEALTH = 1 };

// What the middleware reads and writes on an AI brain node. AIBrainNode
// derives from it and registers the script type whose properties reach
// these members; the middleware glue only reads and writes them.
class WayfindNPCNode : public Node {
public:
  // Reference-point channels the graph manager streams around.
  static const int kReferenceChannels = 16;

  explicit WayfindNPCNode(EntityType* type);
  ~WayfindNPCNode() override;

  // ---- what the middleware entity and brain call
  // With itself when the entity joins a world, with null when it is
  // destroyed.
  virtual void SetAIEntity(WayfindNPCEntity* entity) = 0;
  // Sends "IsPosReachableResult(truth)" to the node's script handlers.
  virtual void SendIsPosReachableResult(bool reachable) = 0;
  virtual void SetAILinearVelocity(const Vector& velocity) { m_aiVelocity = velocity; }
  // The activation step of the world node: take a pooled entity when the
  // node may have one.
  virtual void CreateAIEntity() = 0;
  // Whether the databases stream around this node's position: it holds a
  // reference channel they accepted.
  virtual bool HasReferencePosition() const { return m_referenceChannel >= 0; }

  WayfindNPCEntity* GetNPCEntity() const { return m_aiEntity; }
  CollisionNode* GetPhysicsVolumeNode() const;
  const Vector& GetAILinearVelocity() const { return m_aiVelocity; }

  // The "AIBrainNode" type (set by its registration); the type test walks
  // the script type's bases.
  static EntityType* s_brainType;
  // The brain nodes holding the reference channels, null for a free one.
  static WayfindNPCNode* s_referenceHolders[kReferenceChannels];

  // ---- state (engine frame)
  WayfindNPCEntity* m_aiEntity;
  EntityRef m_physicsVolume;
  Vector m_aiVelocity;
  int32_t m_agentType;
  int32_t m_agentFaction;
  float m_maxSpeed;
  EntityRef m_followTarget;
  float m_followDist;
  float m_followCurrentDist;
  float m_followAngle;
  uint8_t m_followHasArrived;
  EntityRef m_fleeTarget;
  uint8_t m_fleeIsInDanger;
  uint8_t m_fleeHasArrived;
  Vector m_gotoPos;
  float m_gotoDistanceLeft;
  EntityRef m_hideTarget;
  uint8_t m_hideIsHidden;
  uint8_t m_hideHasArrived;
  float m_subGoalMinDist;
  float m_endGoalMinDist;
  float m_endGoalMaxDist;
  float m_pathSearchRadius;
  int32_t m_pathFindingConstraint;
  int32_t m_dynamicAvoidanceType;
  // Biped: look-ahead distance, look-ahead width, passing distance,
  // maximum rotation (degrees per second), update period (seconds).
  float m_bipedLookAheadDistance;
  float m_bipedLookAheadWidth;
  float m_bipedPassingDistance;
  float m_bipedMaxDegreeRotationPerSec;
  float m_bipedUpdateFrequencyInSeconds;
  // Vehicle: maximum entity distance, minimum avoidance time, aggression
  // (0 to 1), too-late and too-soon cut-off times.
  float m_vehicleMaxEntityDistance;
  float m_vehicleMinAvoidanceTime;
  float m_vehicleAggression;
  float m_vehicleTooLateCutoffTime;
  float m_vehicleTooSoonCutoffTime;
  Vector m_eyePos;
  Vector m_headDir;
  float m_maxVisibilityHalfAngleDeg;
  float m_maxVisibilityDistance;
  uint8_t m_isReferencePoint;
  float m_referenceRadius;
  int32_t m_referenceChannel;
  uint8_t m_reachQueryPending;
  Vector m_reachQueryPosition;
};

// The node when its script type is the brain node's or derives from it.
WayfindNPCNode* CastToWayfindNPCNode(Entity* entity);

// The brain of every AI character: each Think reads the brain node's
// behaviour and targets, runs the matching hierarchical agent and copies
// its action; it also answers the node's reachability requests through a
// second goto agent and path finder, and keeps the path finders' reference
// channel and constraint in step with the node.
class WayfindNPCBrain : public Nav::CBrain {
public:
  WayfindNPCBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass);
  // Deletes the two constraints.
  ~WayfindNPCBrain() override;

  static Nav::CBrain* Create(Nav::CEntity* entity, Nav::CActionClass* actionClass);

  const Nav::CBrainClass* GetClass() const override;
  // The base Init, then the path finders and agents it needs; false when
  // one is missing.
  bool Init(Nav::CData* brainNode) override;
  // '_' keys only.
  bool ReadParam(Nav::CData* child) override;
  int32_t Think() override;

  // Stores a changed mode and marks it for the next Think.
  void SetPathFindingConstraint(int32_t mode);
  int32_t GetPathFindingConstraint() const { return m_constraintMode; }
  int32_t GetBehaviour() const { return m_behaviour; }
  bool IsReachabilityTestRunning() const { return m_reachTestRunning != 0; }
  // Forgets a reachability request whose entity went back to the pool.
  void CancelReachabilityTest() { m_reachTestRunning = 0; }
  Nav::CAgent* GetCurrentAgent() const { return m_currentAgent; }
  Nav::CHierarchicalPathFinder* GetPathFinder() const { return m_pathFinder; }
  Nav::CHierarchicalPathFinder* GetReachPathFinder() const { return m_reachPathFinder; }
  Nav::CConstraintConeVisionStealthPath* GetStealthConstraint() const { return m_stealthConstraint; }
  Nav::CConstraintShortestPath* GetShortestPathConstraint() const { return m_shortestPathConstraint; }

  // The middleware entity of a target node: a collision node's AI entity,
  // a brain node's entity, otherwise none.
  static Nav::CEntity* GetTargetEntity(Entity* node);
  // The brain node whose physics volume lies nearest to the node's (the
  // node itself when it is a reference point); null when none.
  static WayfindNPCNode* FindReferenceNode(WayfindNPCNode* node);

private:
  void ApplyReference(WayfindNPCNode* node);
  void RunReachabilityTest(WayfindNPCNode* node);
  // Chooses and feeds the agent of the node's behaviour; false when the
  // agent must not run this frame.
  bool SelectAgent(WayfindNPCNode* node);
  void ApplyConstraint();
  void WriteStatus(WayfindNPCNode* node);

  Nav::CAgent* m_currentAgent;
  Nav::CHierarchicalGotoAgent* m_reachGotoAgent;
  Nav::CHierarchicalPathFinder* m_pathFinder;
  Nav::CHierarchicalPathFinder* m_reachPathFinder;
  Nav::CHierarchicalFleeAgent* m_fleeAgent;
  Nav::CHierarchicalFollowAgent* m_followAgent;
  Nav::CHierarchicalGotoAgent* m_gotoAgent;
  Nav::CHierarchicalHideAgent* m_hideAgent;
  Nav::CHierarchicalWanderAgent* m_wanderAgent;
  // The wander agent's reached count last told in the log.
  uint32_t m_wanderReached;
  int32_t m_constraintMode;
  uint8_t m_constraintChanged;
  Nav::CConstraintConeVisionStealthPath* m_stealthConstraint;
  Nav::CConstraintShortestPath* m_shortestPathConstraint;
  int32_t m_behaviour;
  uint8_t m_reachTestRunning;
};

// A speed and a heading, applied to the brain node as its AI velocity.
class WayfindNPCAction : public Nav::CAction {
public:
  // Makes its rotate and speed attributes.
  WayfindNPCAction();

  static Nav::CAction* Create();

  const Nav::CActionClass* GetClass() const override;
  // Both attributes set: the heading (yaw = rotate, degrees) scaled by the
  // speed, in the engine frame; otherwise (0, 0, 0).
  void Apply(Nav::CEntity* entity) override;
};
