#pragma once
// The middleware entities that follow engine nodes. WayfindPivotEntity
// follows any pivot node; WayfindBaseEntity follows a collision node (an
// object's or character's body) and measures its speed, heading and
// footprint; WayfindNPCEntity is the entity of an AI character, driven by
// its brain node (WayfindNPCNode): it copies the node's tuning into the
// middleware every update and answers the node's perception queries.
//
// Each update copies the engine pose in with x negated. An entity's engine
// node is its factory argument (the user data): a collision node, a brain
// node (whose physics volume the entity then follows) or a pivot node.
#include <cstdint>

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class CollisionNode;
class Entity;
class PivotNode;
class WayfindNPCNode;

namespace Nav {
class CEntityInfo;
class CEntityWidth;
class CEntityLength;
class CEntityMaxSpeed;
class CEntityEyePosition;
class CEntityHeadDirection;
class CEntityVisualAcuteness;
class CEntityTeamSide;
class CHierarchicalPathFinder;
class IGoto;
}  // namespace Nav

// The profile names the engine gives its AI entities.
void AddCharacterProfileNames(vec<const char*>& names);
void AddObjectProfileNames(vec<const char*>& names);

class WayfindPivotEntity : public Nav::CEntity {
public:
  WayfindPivotEntity(const char* name, void* node);
  static Nav::CEntity* Create(const char* name, void* node);

  const Nav::CEntityClass* GetClass() const override;
  // The node's world position (x negated), speed 0, the direction from the
  // angles.
  bool UpdateState() override;
};

class WayfindBaseEntity : public Nav::CEntity {
public:
  enum { FLAG_IN_WORLD = 1u << 0 };

  WayfindBaseEntity(const char* name, void* node);
  // Clears the followed node's AI-entity reference.
  ~WayfindBaseEntity() override;
  static Nav::CEntity* Create(const char* name, void* node);

  const Nav::CEntityClass* GetClass() const override;
  bool UpdateState() override;
  void OnRemovedFromWorld() override;
  void OnAddedToWorld() override;

  bool IsInEngineWorld() const { return (m_flags & FLAG_IN_WORLD) != 0; }
  // The collision node followed; null when none.
  CollisionNode* GetLinkedNode() const;
  Entity* GetEngineNode() const { return static_cast<Entity*>(GetUserData()); }

  // ---- perception queries about another entity
  bool IsVisible(Nav::CEntity* other) const;
  // -1 when unknown.
  float GetDistance(Nav::CEntity* other) const;
  Entity* GetNearestVisibleEntityNode() const;

protected:
  // The collision node of the engine node (itself, or a brain node's
  // physics volume).
  void LinkNode();
  // The speed of the node update being run: the engine's current frame time.
  static float GetNodeFrameTime();

  Nav::CEntityWidth* m_width;
  Nav::CEntityLength* m_length;
  Vector m_previousPosition;
  EntityRef m_nodeLink;
  Nav::CEntityInfo* m_visibilityInfo;
  Nav::CEntityInfo* m_distanceInfo;
  Nav::CEntityInfo* m_nearestVisibleInfo;
  uint32_t m_flags;
};

// The collision node an engine entity (base or NPC) follows: its body;
// null for other entities.
CollisionNode* WayfindBodyOf(Nav::CEntity* entity);

class WayfindNPCEntity : public WayfindBaseEntity {
public:
  WayfindNPCEntity(const char* name, void* node);
  // Tells the brain node it has no entity any more.
  ~WayfindNPCEntity() override;
  static Nav::CEntity* Create(const char* name, void* node);

  const Nav::CEntityClass* GetClass() const override;
  bool UpdateState() override;
  void OnAddedToWorld() override;

  // Null once the node is gone.
  WayfindNPCNode* GetBrainNode() const;
  // Forgets the brain node (the entity goes back to the pool).
  void ClearBrainNode() { m_brainNode.Set(nullptr); }
  Nav::CHierarchicalPathFinder* GetPathFinder() const { return m_pathFinder; }
  Nav::IGoto* GetGotoModifier() const { return m_gotoModifier; }

  // The collision nodes whose view a stealth path avoids, and whether the
  // list changed since the brain last read it.
  vec<EntityRef>& GetDangerousEntities() { return m_dangerousEntities; }
  bool DangerousEntitiesChanged() const { return m_dangerousEntitiesChanged != 0; }
  void SetDangerousEntitiesChanged(bool changed) { m_dangerousEntitiesChanged = changed ? 1 : 0; }

  // ---- perception queries of the brain node
  bool CanSee(Nav::CEntity* other) const;
  bool GetHostility(Nav::CEntity* other) const;
  Entity* GetNearestEntityNode() const;
  // -1 when unknown.
  int32_t GetNearestReachableVertex() const;
  bool IsAvoiding() const;
  // Engine frame; zero without an avoidance modifier.
  Vector GetAvoidanceDirection() const;
  // Appends the current path's points, engine frame.
  void GetCurrentPath(vec<Vector>& points) const;

  // The team side of an agentFaction: 0, 1, else -1.
  static int32_t TeamSideOfFaction(int32_t faction);

private:
  // The node's tuning into the attributes, the path finder and the
  // avoidance modifier.
  void CopyNodeTuning();
  void InstallAvoidanceFilter();

  Nav::CEntityMaxSpeed* m_maxSpeed;
  Nav::CEntityEyePosition* m_eyePosition;
  Nav::CEntityHeadDirection* m_headDirection;
  Nav::CEntityVisualAcuteness* m_visualAcuteness;
  Nav::CEntityTeamSide* m_teamSide;
  Nav::CEntityInfo* m_sightInfo;
  Nav::CEntityInfo* m_hostilityInfo;
  Nav::CEntityInfo* m_nearestInfo;
  Nav::CEntityInfo* m_nearestVisibleEnemyInfo;
  Nav::CEntityInfo* m_nearestSeenInfo;
  Nav::CEntityInfo* m_nearestSeenEnemyInfo;
  Nav::CEntityInfo* m_nearestReachableVertexInfo;
  EntityRef m_brainNode;
  Nav::CHierarchicalPathFinder* m_pathFinder;
  Nav::IGoto* m_gotoModifier;
  vec<EntityRef> m_dangerousEntities;
  uint8_t m_dangerousEntitiesChanged;
};
