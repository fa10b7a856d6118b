#pragma once
// Collision volume nodes: scene nodes that give a level a collision
// primitive without a model (a box, a sphere or a capsule), editable
// through script properties. Each is an embedded actor node: it owns one
// primitive collision volume and embeds one physics actor (a rigid body for
// the rigid-body physics type) built from that volume. When the volume's
// size changes the node rebuilds its bounds (automatic mode); on request it
// resizes the live shape of its rigid body.
//
// The embedded actor is the body's (made with the node) when the physics
// subsystem gives the node an articulated body; without one the node makes
// it from its physics type when its bounds are first updated and replaces
// it when the physics type changes. Either way it takes the node's pose at
// every bounds update and the node's movement type when it is new to the
// node or the node's type changed (a rebuild keeps a type the game set on
// the actor itself), follows the node's moves and moves the node after each
// simulation step.
#include <cstdint>

#include "kernel/collision/physx/physx_shapesources.h"
#include "kernel/scenegraph/embeddedactornode.h"

class CollisionVolume;

class CollisionVolumeNode : public EmbeddedActorNode, public Physics::VolumeShapeSource {
public:
  static EntityType* s_type;
  static const char* const kPivotBookName;  // "/pivotbooks/collisionprimitives.pb"

  explicit CollisionVolumeNode(EntityType* type);
  ~CollisionVolumeNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(CollisionVolumeNode)); }

  // --- CollisionNode.
  void UpdateWorldBounds() override;
  // The book is fixed.
  void SetPivotBook(PivotBook*) override {}
  void SyncTransformFromPhysics() override;
  void CreatePhysicsActors() override;
  void OnTransformChanged(uint32_t flags) override;
  void ReleaseResources() override;
  void OnActivationChanged() override;

  // --- Volume nodes.
  CollisionVolume* GetCollisionVolume() const override { return m_volume; }
  // With a volume: the node's model-space bounds become the volume's.
  virtual void RebuildRenderInstances();
  // Copies the sizes of a volume of the node's kind through the setters.
  virtual void SetFromVolume(const CollisionVolume& volume);
  // False while auto update is on; else the rigid body's resize of its
  // live shape from the volume (false without a rigid body).
  bool UpdateRigidBody();
  bool GetAutoUpdate() const { return m_autoUpdate; }
  // Switching on first resizes the rigid body once and rebuilds.
  void SetAutoUpdate(bool on);
  // Rebuilds while auto update is off.
  void UpdateRIContainer();

protected:
  // After a size change: rebuilds while auto update is on.
  void AutoUpdateStep();

  CollisionVolume* m_volume;
  bool m_autoUpdate;
  // The movement type the node last gave its actor.
  int32_t m_givenMovementType;

private:
  // Without a body: a new actor of the node's physics type (one without
  // runtime actor for "no collision") replaces the node's own.
  void ReplaceActor();
};

class ConvexCollisionVolumeNode : public CollisionVolumeNode {
public:
  static EntityType* s_type;
  explicit ConvexCollisionVolumeNode(EntityType* type) : CollisionVolumeNode(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ConvexCollisionVolumeNode)); }
};

// A 3 x 3 x 3 box; "width" is X, "height" Y, "depth" Z.
class CollisionBoxNode : public ConvexCollisionVolumeNode {
public:
  static EntityType* s_type;
  explicit CollisionBoxNode(EntityType* type);
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(CollisionBoxNode)); }
  void SetFromVolume(const CollisionVolume& volume) override;
  float GetWidth() const;
  float GetHeight() const;
  float GetDepth() const;
  // Store and (auto update) rebuild, also for an unchanged value.
  void SetWidth(float value);
  void SetHeight(float value);
  void SetDepth(float value);
};

// Radius 1.5.
class CollisionSphereNode : public ConvexCollisionVolumeNode {
public:
  static EntityType* s_type;
  explicit CollisionSphereNode(EntityType* type);
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(CollisionSphereNode)); }
  void SetFromVolume(const CollisionVolume& volume) override;
  float GetRadius() const;
  void SetRadius(float value);
};

// Width (diameter) 1.5, height 4. The height stays at least 0.0025 above
// the width: the width setter raises the height, the height setter lowers
// the width; widths below 0.05001 and heights below 0.05251 are raised.
class CollisionCapsuleNode : public ConvexCollisionVolumeNode {
public:
  static EntityType* s_type;
  explicit CollisionCapsuleNode(EntityType* type);
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(CollisionCapsuleNode)); }
  // The collision node's list; "physicsType" offers every kind but cloth.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  void SetFromVolume(const CollisionVolume& volume) override;
  float GetWidth() const;
  float GetHeight() const;
  void SetWidth(float value);
  void SetHeight(float value);
};

// Registers the five types (once); the twin deletes them.
void RegisterCollisionVolumeNodeTypes();
void UnregisterCollisionVolumeNodeTypes();
