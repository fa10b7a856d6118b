// The registered script types "EmbeddedActorNode" and "EmbeddedJointNode".
#include "kernel/scenegraph/embeddedactornode.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// The cast from void* checks nothing, so these thunks fit only types whose instances are
// EmbeddedActorNode objects. The same holds for JointNode below.
EmbeddedActorNode* ActorNode(void* n) { return static_cast<EmbeddedActorNode*>(n); }
Entity* GetActorThunk(void* n) { return ActorNode(n)->GetActor(); }
void SetActorThunk(void* n, Entity* actor) { ActorNode(n)->SetActor(actor); }
Entity* ActorNodeFactory(int, EntityType* type) { return new EmbeddedActorNode(type); }

EmbeddedJointNode* JointNode(void* n) { return static_cast<EmbeddedJointNode*>(n); }
Entity* GetJointThunk(void* n) { return JointNode(n)->GetJoint(); }
void SetJointThunk(void* n, Entity* joint) { JointNode(n)->SetJoint(joint); }
Entity* GetChildNodeThunk(void* n) { return JointNode(n)->GetChildNode(); }
// The result of SetChildNode is dropped: assigning a node of a type it refuses leaves the old link
// in place, without an error to the script. SetParentNodeThunk behaves alike.
void SetChildNodeThunk(void* n, Entity* node) { JointNode(n)->SetChildNode(node); }
Entity* GetParentNodeThunk(void* n) { return JointNode(n)->GetParentNode(); }
void SetParentNodeThunk(void* n, Entity* node) { JointNode(n)->SetParentNode(node); }
Entity* EntityArgument(const ValueCell* a) { return static_cast<Entity*>(GetCellPointer(a)); }
// The cells follow the parameter order of the signature registered below: a[0] is the receiver,
// a[1] the callback text. A change to one needs the same change to the other.
void SubscribeToJointInfoMSG(void* n, ValueCell* a) {
  JointNode(n)->SubscribeToJointInfo(EntityArgument(a), GetCellText(a + 1));
}
void SetActorsMSG(void* n, ValueCell* a) { JointNode(n)->SetActors(EntityArgument(a), EntityArgument(a + 1)); }
Entity* JointNodeFactory(int, EntityType* type) { return new EmbeddedJointNode(type); }

}  // namespace

EntityType* RegisterEmbeddedActorNodeType() {
  // A second call returns the existing type, so callers may register without checking first.
  if (EmbeddedActorNode::s_type) return EmbeddedActorNode::s_type;
  // Registering the base type inside the argument makes sure that it exists before the derived
  // type is built on it.
  EntityType* type = new EntityType("EmbeddedActorNode", RegisterCollisionNodeType());
  EmbeddedActorNode::s_type = type;
  type->SetFactory(ActorNodeFactory);
  if (PropertyDescriptor* d = type->AddEntityProperty("actor", GetActorThunk, "EmbeddedActorNode::GetActor",
                                                      SetActorThunk, "EmbeddedActorNode::SetActor", "mode=embedded",
                                                      "Physics::Actor*"))
    d->m_flags |= 0x8u;
  type->Finalize();
  return type;
}

void UnregisterEmbeddedActorNodeType() {
  // Setting s_type back to null makes CastToEmbeddedActorNode return null from here on and lets a
  // later register call build the type anew.
  delete EmbeddedActorNode::s_type;
  EmbeddedActorNode::s_type = nullptr;
}

EntityType* RegisterEmbeddedJointNodeType() {
  if (EmbeddedJointNode::s_type) return EmbeddedJointNode::s_type;
  EntityType* type = new EntityType("EmbeddedJointNode", RegisterPivotNodeType());
  EmbeddedJointNode::s_type = type;
  type->SetFactory(JointNodeFactory);
  type->AddEntityProperty("joint", GetJointThunk, "EmbeddedJointNode::GetJoint", SetJointThunk,
                          "EmbeddedJointNode::SetJoint", "mode=embedded", "Physics::D6Joint*");
  // The property is declared for pivot nodes, which is wider than what the setter takes:
  // SetLinkedNode still turns away a pivot node that is no sub-pivot, collision node or bone
  // attacher.
  type->AddEntityPropertyOf(RegisterPivotNodeType(), "childNode", GetChildNodeThunk, "EmbeddedJointNode::GetChildNode",
                            SetChildNodeThunk, "EmbeddedJointNode::SetChildNode", "control=entityref|mode=rel",
                            "PivotNode*");
  type->AddEntityPropertyOf(RegisterPivotNodeType(), "parentNode", GetParentNodeThunk,
                            "EmbeddedJointNode::GetParentNode", SetParentNodeThunk, "EmbeddedJointNode::SetParentNode",
                            "control=entityref|mode=rel", "PivotNode*");
  type->AddMessageHandler("SubscribeToJointInfo(receiver:entity,callback:string):nothing", SubscribeToJointInfoMSG,
                          nullptr, "EmbeddedJointNode::SubscribeToJointInfoMSG");
  // SetActorsMSG reads the child from the first cell and the parent from the second, as the
  // signature lists them.
  type->AddMessageHandler("SetActors(childActor:entity,parentActor:entity):nothing", SetActorsMSG, nullptr,
                          "EmbeddedJointNode::SetActorsMSG");
  type->Finalize();
  return type;
}

void UnregisterEmbeddedJointNodeType() {
  delete EmbeddedJointNode::s_type;
  EmbeddedJointNode::s_type = nullptr;
}
