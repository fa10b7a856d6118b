#pragma once
// What model, embedded actor and joint nodes ask of the physics subsystem
// beyond the collision node's services: clearing a whole articulated body,
// filling one from a model resource's physics description, the actors'
// pivot indices and movement types, and D6 joints (entities owned by a
// node, binding two actors). The physics subsystem installs it; while it is
// missing, models get no actors from their resources and joints stay
// unbound.
#include "libs/toolbox/matrix44.h"

class Entity;
class ModelRes;

class SceneBodyPhysics {
public:
  virtual ~SceneBodyPhysics() {}

  // True while the physics system exists and steps.
  virtual bool IsRunning() const = 0;

  // ---- bodies
  // Deletes every actor, joint, cloth object and trigger of the body.
  virtual void ClearBody(Entity* body) = 0;
  // The resource's template body creates its actors, cloth objects and
  // joints in body (which it clears first), each actor with its pivot index.
  virtual void InstantiateModelBody(ModelRes* model, Entity* body) = 0;
  // True when every rigid-body actor of the resource's template may move.
  virtual bool AllowsDynamic(ModelRes* model) const = 0;
  // The pivot index of the body's actor at index; -1 outside the list.
  virtual int GetActorPivotIndex(Entity* body, int index) const = 0;
  // The index of the first actor with that pivot index; -1 when none.
  virtual int GetActorIndexFromPivotIndex(Entity* body, int pivot) const = 0;
  virtual int GetActorMovementType(Entity* actor) const = 0;
  virtual void SetActorOwner(Entity* actor, Entity* owner) = 0;
  // True when the entity is a rigid-body actor.
  virtual bool IsRigidBody(Entity* entity) const = 0;

  // ---- D6 joints
  // A new joint owned by owner; null when none can be made.
  virtual Entity* CreateD6Joint(Entity* owner) = 0;
  virtual void SetJointOwner(Entity* joint, Entity* owner) = 0;
  virtual void SetJointChildActor(Entity* joint, Entity* actor) = 0;
  virtual void SetJointParentActor(Entity* joint, Entity* actor) = 0;
  // The joint frame from a node's world transform.
  virtual void SetJointFrame(Entity* joint, const Matrix44& world) = 0;
  // Anchors recomputed from the two actors.
  virtual void RecomputeJointAnchors(Entity* joint) = 0;
  virtual void SetJointEnabled(Entity* joint, bool enabled) = 0;
  // Applies the joint's description to its runtime joint.
  virtual void ApplyJointDescription(Entity* joint) = 0;
  virtual void SetJointMainType(Entity* joint, int type) = 0;
  virtual void SetJointTwistMotion(Entity* joint, int motion) = 0;
  virtual void SetJointSwing1Motion(Entity* joint, int motion) = 0;
  virtual void SetJointSwing2Motion(Entity* joint, int motion) = 0;
};

SceneBodyPhysics* GetSceneBodyPhysics();
SceneBodyPhysics* SetSceneBodyPhysics(SceneBodyPhysics* physics);
