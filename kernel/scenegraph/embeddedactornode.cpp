/*
 * Keeps one actor as part of a collision node. With an articulated body the actor lives in that
 * body and m_actor mirrors its first entry, re-read by TakeFirstActor after the body's actors are
 * changed here. Without a body a derived node hands its actor to SetOwnActor, and m_ownsActor then
 * marks it for deletion by this node.
 */
#include "kernel/scenegraph/embeddedactornode.h"

#include "kernel/scenegraph/bodyservices.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"

EntityType* EmbeddedActorNode::s_type = nullptr;

EmbeddedActorNode::EmbeddedActorNode(EntityType* type) : CollisionNode(type) {
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  Entity* body = GetArticulatedBody();
  if (!physics || !body) return;
  if (Entity* actor = physics->CreateActor(false, GetPhysicsType(), GetMovementType(), this))
    physics->AddActor(body, actor);
  TakeFirstActor();
}

EmbeddedActorNode::~EmbeddedActorNode() { SetOwnActor(nullptr); }

void EmbeddedActorNode::SetOwnActor(Entity* actor) {
  // The old actor is deleted after m_actor has moved on, so GetActor does not hand it out during
  // the deletion. Passing the actor already held deletes nothing.
  Entity* old = m_ownsActor ? m_actor.Get() : nullptr;
  m_actor.Set(actor);
  m_ownsActor = actor != nullptr;
  if (old && old != actor) DeleteEntity(old);
}

void EmbeddedActorNode::TakeFirstActor() {
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  Entity* body = GetArticulatedBody();
  m_actor.Set(physics && body ? physics->GetActor(body, 0) : nullptr);
}

void EmbeddedActorNode::SetActor(Entity* actor) {
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  SceneBodyPhysics* bodies = GetSceneBodyPhysics();
  Entity* body = GetArticulatedBody();
  if (!actor || !physics || !body) return;
  if (bodies) bodies->SetActorOwner(actor, this);
  if (physics->GetActor(body, 0) != actor) {
    // Clearing deletes every actor of the body, the given one too if it is
    // one of them.
    for (int i = 1, n = physics->GetActorCount(body); i < n; ++i) {
      if (physics->GetActor(body, i) == actor) {
        FormLogLine("[EmbeddedActorNode] The actor is already in the node's body.\n");
        return;
      }
    }
    physics->ClearActors(body);
    physics->AddActor(body, actor);
    TakeFirstActor();
  }
  UpdateWorldTransform();
}

void EmbeddedActorNode::CreatePhysicsActors() {
  // An actor of the node's own is the derived node's to replace.
  if (m_ownsActor) {
    CollisionNode::CreatePhysicsActors();
    return;
  }
  // Emptied before the base class does its work and read again after it, so m_actor follows
  // whichever actor then comes first, or null for an empty body.
  m_actor.Set(nullptr);
  CollisionNode::CreatePhysicsActors();
  TakeFirstActor();
}

void EmbeddedActorNode::CollectPropertyInstances(vec<ValueCell*>& list) {
  CollisionNode::CollectPropertyInstances(list);
  if (GetMovementType() != 0 && GetPhysicsType() != 0 && m_actor.Get()) m_actor.Get()->CollectPropertyInstances(list);
}

EmbeddedActorNode* CastToEmbeddedActorNode(Entity* entity) {
  if (!entity || !EmbeddedActorNode::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(EmbeddedActorNode::s_type) ? static_cast<EmbeddedActorNode*>(entity) : nullptr;
}
