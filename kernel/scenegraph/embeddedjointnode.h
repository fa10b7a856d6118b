#pragma once
// A pivot node owning one D6 joint that connects the actors of two other
// nodes (a sub-pivot, a collision node or a bone attacher), or two actors
// given by script. The joint is re-bound when those actors appear or
// disappear; when an actor given by script is lost, or the physics system
// reports the joint broken, every subscriber hears of it at the next update
// with the joint as the argument.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/vec.h"

class CollisionNode;

// What a bone attacher stands for when a joint binds it: its character (a
// collision node) and the pivot it is attached to. The character library
// installs it; without it an attacher stands for no actor.
class JointBoneAttachers {
public:
  virtual ~JointBoneAttachers() {}
  // False when node is no bone attacher; else its character (null when it
  // has none) and its attached pivot (-1 for none).
  virtual bool GetAttachment(Entity* node, CollisionNode** character, int* pivot) const = 0;
};
JointBoneAttachers* GetJointBoneAttachers();
// Returns the previous one.
JointBoneAttachers* SetJointBoneAttachers(JointBoneAttachers* attachers);

class EmbeddedJointNode : public PivotNode {
public:
  static EntityType* s_type;
  static constexpr int kSubscriberCategory = 83;

  struct Subscriber {
    EntityRef receiver;
    int32_t messageId = -1;
  };

  explicit EmbeddedJointNode(EntityType* type);
  // Deletes the joint.
  ~EmbeddedJointNode() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(EmbeddedJointNode)); }
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  void Update() override;
  bool WantsUpdate() const override { return true; }
  void OnScenePlay() override;
  void OnActivationChanged() override;
  void UpdateWorldBounds() override;
  void OnTransformChanged(uint32_t flags) override;

  Entity* GetJoint() const { return m_joint; }
  // The old joint is deleted; the node owns the new one.
  void SetJoint(Entity* joint);
  // A linked node reads null once its deletion has begun (a joint may hang
  // under the very node it links to and be torn down with it).
  Entity* GetChildNode() const { return LiveLink(m_childNode); }
  Entity* GetParentNode() const { return LiveLink(m_parentNode); }
  // Only no node, a SubPivot, a CollisionNode or a BoneAttacher; false
  // (nothing changed) for others.
  bool SetChildNode(Entity* node);
  bool SetParentNode(Entity* node);
  // Binds the joint to these actors (none where one is not a rigid body).
  void SetActors(Entity* childActor, Entity* parentActor);
  // callback is a message name; an empty one subscribes with no message.
  void SubscribeToJointInfo(Entity* receiver, const char* callback);
  // The physics system dropped the broken joint's runtime object.
  void OnJointBroken() { m_notify = 1; }

  // The rigid-body actor a node stands for; null when none.
  static Entity* GetNodeActor(Entity* node);
  void BindJoint();

  Entity* GetChildActor() const { return m_childActor.Get(); }
  Entity* GetParentActor() const { return m_parentActor.Get(); }
  bool HasExplicitActors() const { return m_explicitActors != 0; }
  int GetSubscriberCount() const { return m_subscribers.Count(); }

private:
  static Entity* LiveLink(const EntityRef& link);
  bool SetLinkedNode(EntityRef& slot, Entity* node);
  void UpdateLinkedNodes();
  void NotifySubscribers();

  EntityRef m_childNode;
  EntityRef m_parentNode;
  Entity* m_joint;
  vec<Subscriber> m_subscribers;
  uint8_t m_explicitActors;
  uint8_t m_childActorValid;
  EntityRef m_childActor;
  uint8_t m_parentActorValid;
  EntityRef m_parentActor;
  uint8_t m_notify;
};

EmbeddedJointNode* CastToEmbeddedJointNode(Entity* entity);
EntityType* RegisterEmbeddedJointNodeType();
void UnregisterEmbeddedJointNodeType();
