#pragma once
// A stand-in for the physics subsystem's whole-body and joint operations
// over the articulated-body fake, holding real actors: a model resource's
// template is the list of pivot indices of its rigid-body actors, which
// instantiating makes through the physics system; D6 joints are entities of
// the type "FakeD6Joint" that keep their two actors, frame, enabled state
// and motion types and record every call by name, in order. Installs itself
// while alive.
#include <map>
#include <string>
#include <vector>

#include "kernel/scenegraph/bodyservices.h"
#include "kernel/script/entity/entityref.h"
#include "tests/support/fakearticulatedbodies.h"

class FakeD6Joint : public Entity {
public:
  static EntityType* s_type;
  static EntityType* RegisterType();
  static void UnregisterType();

  explicit FakeD6Joint(EntityType* type) : Entity(type) {}
  int Count(const char* call) const;

  EntityRef m_owner;
  EntityRef m_child;
  EntityRef m_parent;
  Matrix44 m_frame;
  bool m_enabled = false;
  int m_mainType = -1;
  int m_twist = -1;
  int m_swing1 = -1;
  int m_swing2 = -1;
  std::vector<std::string> m_calls;
};

class FakeBodyPhysics : public SceneBodyPhysics {
public:
  explicit FakeBodyPhysics(FakeArticulatedBodies& bodies);
  ~FakeBodyPhysics() override;

  static FakeD6Joint* Joint(Entity* joint) { return static_cast<FakeD6Joint*>(joint); }

  bool IsRunning() const override { return m_running; }
  void ClearBody(Entity* body) override;
  void InstantiateModelBody(ModelRes* model, Entity* body) override;
  bool AllowsDynamic(ModelRes* model) const override;
  int GetActorPivotIndex(Entity* body, int index) const override;
  int GetActorIndexFromPivotIndex(Entity* body, int pivot) const override;
  int GetActorMovementType(Entity* actor) const override;
  void SetActorOwner(Entity* actor, Entity* owner) override;
  bool IsRigidBody(Entity* entity) const override;

  Entity* CreateD6Joint(Entity* owner) override;
  void SetJointOwner(Entity* joint, Entity* owner) override;
  void SetJointChildActor(Entity* joint, Entity* actor) override;
  void SetJointParentActor(Entity* joint, Entity* actor) override;
  void SetJointFrame(Entity* joint, const Matrix44& world) override;
  void RecomputeJointAnchors(Entity* joint) override;
  void SetJointEnabled(Entity* joint, bool enabled) override;
  void ApplyJointDescription(Entity* joint) override;
  void SetJointMainType(Entity* joint, int type) override;
  void SetJointTwistMotion(Entity* joint, int motion) override;
  void SetJointSwing1Motion(Entity* joint, int motion) override;
  void SetJointSwing2Motion(Entity* joint, int motion) override;

  bool m_running = true;
  // Pivot indices of each resource's template actors; resources without
  // an entry make no actors and allow dynamic movement.
  std::map<ModelRes*, std::vector<int>> m_templates;
  std::map<ModelRes*, bool> m_staticOnly;
  std::vector<std::pair<ModelRes*, Entity*>> m_instantiations;

private:
  FakeArticulatedBodies& m_bodies;
  SceneBodyPhysics* m_previous;
};
