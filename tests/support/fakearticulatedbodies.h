#pragma once
// A stand-in for the physics subsystem's articulated bodies that holds real
// actors: a body is an entity of the type "FakeArticulatedBody" with a list
// of Physics::Actor entities (and each one's pivot index); actors are made
// by the physics system (Physics::PhysicsSystem::CreatePhysicsActor), and
// the body operations drive them (poses, runtime actors, movement type,
// enabling, shape filters and materials). Every body operation is recorded
// by name on the body, in order. Installs itself while alive.
#include <map>
#include <string>
#include <vector>

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/scenegraph/collisionservices.h"
#include "kernel/script/entity/entityref.h"

class FakeArticulatedBody : public Entity {
public:
  static EntityType* s_type;
  static EntityType* RegisterType();
  static void UnregisterType();

  explicit FakeArticulatedBody(EntityType* type) : Entity(type) {}
  // Deletes the actors it holds.
  ~FakeArticulatedBody() override;

  int Count(const char* call) const;

  EntityRef m_owner;
  std::vector<Physics::Actor*> m_actors;
  std::vector<int> m_pivotIndices;
  std::vector<std::string> m_calls;
  // The transforms' world translations of the last SetActorPoses, and
  // whether it skipped active dynamic actors.
  std::vector<Vector> m_lastPoses;
  bool m_lastSkip = false;
};

class FakeArticulatedBodies : public SceneCollisionPhysics {
public:
  FakeArticulatedBodies();
  ~FakeArticulatedBodies() override;

  static FakeArticulatedBody* Body(Entity* body) { return static_cast<FakeArticulatedBody*>(body); }

  Entity* CreateBody(Entity* owner) override;
  void SetBodyOwner(Entity* body, Entity* owner) override;
  bool IsEmpty(Entity* body) const override { return Body(body)->m_actors.empty(); }
  int GetActorCount(Entity* body) const override { return static_cast<int>(Body(body)->m_actors.size()); }
  Entity* GetActor(Entity* body, int index) const override;
  void AddActor(Entity* body, Entity* actor) override;
  void ClearActors(Entity* body) override;
  void ReattachJoints(Entity* body) override { Body(body)->m_calls.push_back("ReattachJoints"); }
  void SetActorPoses(Entity* body, const vec<const PivotTransform*>& transforms, bool skipActiveDynamic) override;
  void FetchSimulatedPoses(Entity* body) override;
  void ReleasePhysXActors(Entity* body) override;
  void CreatePhysXActors(Entity* body, int movementType) override;
  void SetMovementType(Entity* body, int movementType) override;
  void RefreshShapeFilters(Entity* body) override;
  void RefreshShapeMaterials(Entity* body) override;
  void Enable(Entity* body) override;
  void Disable(Entity* body) override;

  Entity* CreateActor(bool cloth, int kind, int movementType, Entity* owner) override;
  bool GetClothFlag(Entity* actor) const override;
  void CopyActorProperties(Entity* to, Entity* from) override;
  void GetActorPose(Entity* actor, Vector* position, Quat* orientation) const override;
  void AddTerrainHeightFieldShapes(Entity* actor, TerrainAsset* terrain) override;

  // Actors made, with the kind asked for, and the cloth flags stored.
  std::vector<std::pair<Entity*, int>> m_created;
  std::map<Entity*, bool> m_clothFlags;
  std::vector<std::pair<Entity*, TerrainAsset*>> m_heightFields;
  std::vector<std::pair<Entity*, Entity*>> m_copies;

private:
  SceneCollisionPhysics* m_previous;
};
