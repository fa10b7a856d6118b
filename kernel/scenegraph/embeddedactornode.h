#pragma once
// A collision node whose body holds exactly one actor, edited as part of
// the node: made with the node, replaced through the "actor" property.
#include <cstdint>

#include "kernel/scenegraph/collisionnode.h"
#include "kernel/script/entity/entityref.h"

class EmbeddedActorNode : public CollisionNode {
public:
  static EntityType* s_type;

  explicit EmbeddedActorNode(EntityType* type);
  // Deletes an actor the node holds as its own.
  ~EmbeddedActorNode() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(EmbeddedActorNode)); }
  // With a moving, colliding node the actor's own properties follow.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  void CreatePhysicsActors() override;

  // The body's first actor; null while the body is empty. Without a body,
  // the actor a derived node holds as its own.
  Entity* GetActor() const { return m_actor.Get(); }
  // The actor becomes the body's only one (the others are deleted) unless
  // it already is the first; null changes nothing.
  void SetActor(Entity* actor);

protected:
  // Without an articulated body (the physics subsystem gives none) a
  // derived node makes its actor itself and keeps it here as its own: the
  // node deletes it when another one replaces it and with the node.
  void SetOwnActor(Entity* actor);

private:
  void TakeFirstActor();

  EntityRef m_actor;
  bool m_ownsActor = false;
};

EmbeddedActorNode* CastToEmbeddedActorNode(Entity* entity);
EntityType* RegisterEmbeddedActorNodeType();
void UnregisterEmbeddedActorNodeType();
