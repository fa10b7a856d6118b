/*
 * Drives one D6 joint between two rigid-body actors. The actors come either from the two linked
 * nodes, resolved through GetNodeActor, or straight from SetActors; m_explicitActors says which.
 * Transform, activation and play events lead to BindJoint, which stores the actors, notes in the
 * valid flags which sides had one, and hands the result to the physics services. Update compares
 * those flags with the references: a side that was valid and now reads null is a lost actor, which
 * is either resolved again or reported to the subscribers.
 */
#include "kernel/scenegraph/embeddedjointnode.h"

#include "kernel/scenegraph/basemodel.h"
#include "kernel/scenegraph/bodyservices.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/subpivot.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"

EntityType* EmbeddedJointNode::s_type = nullptr;

namespace {

enum { JOINT_TYPE_D6 = 0, MOTION_FREE = 2 };

// The body's actor of a pivot index, when it is a rigid body.
Entity* BodyActorOfPivot(CollisionNode* node, int pivot) {
  // The pivot index is translated to the body's own actor index first; the two numberings are
  // separate.
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  SceneBodyPhysics* bodies = GetSceneBodyPhysics();
  Entity* body = node ? node->GetArticulatedBody() : nullptr;
  if (!physics || !bodies || !body) return nullptr;
  Entity* actor = physics->GetActor(body, bodies->GetActorIndexFromPivotIndex(body, pivot));
  return bodies->IsRigidBody(actor) ? actor : nullptr;
}

JointBoneAttachers* g_jointBoneAttachers = nullptr;

}  // namespace

JointBoneAttachers* GetJointBoneAttachers() { return g_jointBoneAttachers; }

JointBoneAttachers* SetJointBoneAttachers(JointBoneAttachers* attachers) {
  JointBoneAttachers* previous = g_jointBoneAttachers;
  g_jointBoneAttachers = attachers;
  return previous;
}

EmbeddedJointNode::EmbeddedJointNode(EntityType* type)
    : PivotNode(type),
      m_joint(nullptr),
      m_subscribers(kSubscriberCategory, ALLOCATOR_DEFAULT),
      m_explicitActors(0),
      m_childActorValid(0),
      m_parentActorValid(0),
      m_notify(0) {
  SceneBodyPhysics* bodies = GetSceneBodyPhysics();
  m_joint = bodies ? bodies->CreateD6Joint(this) : nullptr;
  // Without the body services the node works on with a null joint, which is why BindJoint, Update
  // and CollectPropertyInstances test m_joint.
  if (!m_joint) return;
  bodies->SetJointMainType(m_joint, JOINT_TYPE_D6);
  bodies->SetJointTwistMotion(m_joint, MOTION_FREE);
  bodies->SetJointSwing1Motion(m_joint, MOTION_FREE);
  bodies->SetJointSwing2Motion(m_joint, MOTION_FREE);
}

EmbeddedJointNode::~EmbeddedJointNode() {
  DeleteEntity(m_joint);
  m_joint = nullptr;
}

void EmbeddedJointNode::CollectPropertyInstances(vec<ValueCell*>& list) {
  PivotNode::CollectPropertyInstances(list);
  if (m_joint) m_joint->CollectPropertyInstances(list);
}

void EmbeddedJointNode::SetJoint(Entity* joint) {
  // Setting the joint already held must not delete it. Any other value, null included, ends the
  // old one, since the node owns its joint.
  if (joint != m_joint) DeleteEntity(m_joint);
  m_joint = joint;
  SceneBodyPhysics* bodies = GetSceneBodyPhysics();
  if (m_joint && bodies) bodies->SetJointOwner(m_joint, this);
  UpdateWorldTransform();
}

Entity* EmbeddedJointNode::LiveLink(const EntityRef& link) {
  Entity* node = link.Get();
  return node && !node->IsBeingDeleted() ? node : nullptr;
}

bool EmbeddedJointNode::SetLinkedNode(EntityRef& slot, Entity* node) {
  // Null passes this test and clears the link.
  if (node && !CastToSubPivot(node) && !CastToCollisionNode(node) && !IsEntityOfTypeNamed(node, "BoneAttacher"))
    return false;
  // Linking a node switches back from actors given by SetActors to actors resolved from the links.
  // BindJoint is not called directly here; the transform update follows, and Update, play and
  // activation events bind as well.
  m_explicitActors = 0;
  slot.Set(node);
  UpdateWorldTransform();
  return true;
}

bool EmbeddedJointNode::SetChildNode(Entity* node) { return SetLinkedNode(m_childNode, node); }
bool EmbeddedJointNode::SetParentNode(Entity* node) { return SetLinkedNode(m_parentNode, node); }

void EmbeddedJointNode::SetActors(Entity* childActor, Entity* parentActor) {
  SceneBodyPhysics* bodies = GetSceneBodyPhysics();
  const bool haveBodies = bodies != nullptr;
  // A side that is no rigid body is stored as null, and the joint can still bind with the other
  // side alone. Unlike a change of links, this binds at once, whether or not physics is running.
  m_childActor.Set(haveBodies && bodies->IsRigidBody(childActor) ? childActor : nullptr);
  m_parentActor.Set(haveBodies && bodies->IsRigidBody(parentActor) ? parentActor : nullptr);
  m_explicitActors = 1;
  BindJoint();
}

Entity* EmbeddedJointNode::GetNodeActor(Entity* node) {
  // A collision node stands for the first actor of its body, while a sub-pivot or an attacher
  // picks the actor that belongs to its pivot.
  if (CollisionNode* collision = CastToCollisionNode(node)) {
    SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
    SceneBodyPhysics* bodies = GetSceneBodyPhysics();
    Entity* body = collision->GetArticulatedBody();
    Entity* actor = physics && body ? physics->GetActor(body, 0) : nullptr;
    return bodies && bodies->IsRigidBody(actor) ? actor : nullptr;
  }
  if (SubPivot* subPivot = CastToSubPivot(node)) return BodyActorOfPivot(subPivot->GetOwner(), subPivot->GetPivotID());
  // A bone attacher's actor is its character's actor of the attached bone.
  CollisionNode* character = nullptr;
  int pivot = -1;
  JointBoneAttachers* attachers = g_jointBoneAttachers;
  if (attachers && attachers->GetAttachment(node, &character, &pivot) && character && pivot != -1)
    return BodyActorOfPivot(character, pivot);
  return nullptr;
}

void EmbeddedJointNode::BindJoint() {
  Entity* child = m_explicitActors ? m_childActor.Get() : GetNodeActor(GetChildNode());
  Entity* parent = m_explicitActors ? m_parentActor.Get() : GetNodeActor(GetParentNode());
  // With links, the resolved actors are stored so that Update can notice their loss. The flags
  // record what was found now: a side that had no actor from the start is not taken for a lost one
  // later.
  m_childActor.Set(child);
  m_parentActor.Set(parent);
  m_childActorValid = child ? 1 : 0;
  m_parentActorValid = parent ? 1 : 0;
  SceneBodyPhysics* bodies = GetSceneBodyPhysics();
  if (!m_joint || !bodies) return;
  // One actor is enough to enable the joint. With none, or in a disabled hierarchy, it is switched
  // off and keeps the actors it was last given.
  if ((child || parent) && IsEnabledInHierarchy()) {
    bodies->SetJointChildActor(m_joint, child);
    bodies->SetJointParentActor(m_joint, parent);
    bodies->SetJointFrame(m_joint, GetWorldMatrix());
    // Comes after the actors and the frame are set, because the anchors follow from them.
    bodies->RecomputeJointAnchors(m_joint);
    bodies->SetJointEnabled(m_joint, true);
  } else {
    bodies->SetJointEnabled(m_joint, false);
  }
  // Runs for both branches, so that disabling reaches the joint as well.
  bodies->ApplyJointDescription(m_joint);
}

void EmbeddedJointNode::UpdateLinkedNodes() {
  if (PivotNode* child = CastToPivotNode(GetChildNode())) child->UpdateWorldTransform();
  if (PivotNode* parent = CastToPivotNode(GetParentNode())) parent->UpdateWorldTransform();
}

static bool PhysicsRunning() {
  SceneBodyPhysics* bodies = GetSceneBodyPhysics();
  return bodies && bodies->IsRunning();
}

void EmbeddedJointNode::UpdateWorldBounds() {
  PivotNode::UpdateWorldBounds();
  if (!PhysicsRunning()) return;
  // The linked nodes are brought up to date first, so that the joint is bound against their
  // present positions.
  UpdateLinkedNodes();
  BindJoint();
}

void EmbeddedJointNode::OnScenePlay() {
  UpdateLinkedNodes();
  BindJoint();
}

void EmbeddedJointNode::OnActivationChanged() {
  PivotNode::OnActivationChanged();
  if (PhysicsRunning()) BindJoint();
}

void EmbeddedJointNode::OnTransformChanged(uint32_t flags) {
  PivotNode::OnTransformChanged(flags);
  // A change handed down from the parent is left out here; other changes ask for the world
  // transform to be updated.
  if (!(flags & TRANSFORM_FROM_PARENT)) UpdateWorldTransform();
}

void EmbeddedJointNode::Update() {
  const bool lost = (m_childActorValid && !m_childActor.Get()) || (m_parentActorValid && !m_parentActor.Get());
  if (lost && m_explicitActors) {
    // Clearing both flags makes the loss count once; otherwise the next update would find it
    // again. Both sides are detached even if just one actor is gone.
    m_childActorValid = 0;
    m_parentActorValid = 0;
    if (SceneBodyPhysics* bodies = GetSceneBodyPhysics(); bodies && m_joint) {
      bodies->SetJointChildActor(m_joint, nullptr);
      bodies->SetJointParentActor(m_joint, nullptr);
      bodies->SetJointEnabled(m_joint, false);
      bodies->ApplyJointDescription(m_joint);
    }
    m_notify = 1;
  } else if (lost) {
    // Linked nodes may have a new actor by now, so they are resolved again and no subscriber is
    // told.
    BindJoint();
  }
  if (m_notify) NotifySubscribers();
}

void EmbeddedJointNode::NotifySubscribers() {
  // Cleared before the messages go out, so a break reported by a handler stays set and is sent at
  // the next update.
  m_notify = 0;
  for (int i = 0; i < m_subscribers.Count(); ++i) {
    Entity* receiver = m_subscribers[i].receiver.Get();
    if (!receiver || m_subscribers[i].messageId == -1) continue;
    ValueCell argument[1];
    SetCellPointer(argument, m_joint);
    receiver->SendMessage(static_cast<uint32_t>(m_subscribers[i].messageId), argument);
  }
}

void EmbeddedJointNode::SubscribeToJointInfo(Entity* receiver, const char* callback) {
  const int32_t id = callback && callback[0] ? GetMessageId(callback) : -1;
  // The same receiver may subscribe with several messages, but the same pair is kept once. For
  // example, two calls with one receiver and one callback leave one entry.
  for (int i = 0; i < m_subscribers.Count(); ++i)
    if (m_subscribers[i].receiver.Get() == receiver && m_subscribers[i].messageId == id) return;
  Subscriber subscriber;
  subscriber.receiver.Set(receiver);
  subscriber.messageId = id;
  m_subscribers.PushBack(subscriber);
}

EmbeddedJointNode* CastToEmbeddedJointNode(Entity* entity) {
  if (!entity || !EmbeddedJointNode::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(EmbeddedJointNode::s_type) ? static_cast<EmbeddedJointNode*>(entity) : nullptr;
}
