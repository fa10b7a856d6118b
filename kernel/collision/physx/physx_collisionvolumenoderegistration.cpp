// The registered script types "CollisionVolumeNode", "ConvexCollisionVolumeNode",
// "CollisionBoxNode", "CollisionSphereNode" and "CollisionCapsuleNode".
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// The class-switch byte placeable node types set.
const uint8_t kPlaceableNodeSwitch = 1;
// The six size properties share this descriptor: a slider from 0.1 to 20 in steps of 0.1. The
// thunks below hand values on unchanged, so the range is not applied in them.
const char* const kSizeDescriptor = "control=slider|min=0.1|max=20|delta=0.1";

// A static_cast from void* checks nothing and adjusts no address. A thunk using one of these casts
// may therefore be registered just on the type it casts to, or on a type whose derived types are
// castable the same way.
CollisionVolumeNode* AsCollisionVolumeNode(void* n) { return static_cast<CollisionVolumeNode*>(n); }
CollisionBoxNode* Box(void* n) { return static_cast<CollisionBoxNode*>(n); }
CollisionSphereNode* Sphere(void* n) { return static_cast<CollisionSphereNode*>(n); }
CollisionCapsuleNode* Capsule(void* n) { return static_cast<CollisionCapsuleNode*>(n); }

// Truth properties travel as a byte: reading gives exactly 1 or 0, while writing takes any nonzero
// byte as true, so a written 5 reaches the node as true.
uint8_t GetAutoUpdateThunk(void* n) { return AsCollisionVolumeNode(n)->GetAutoUpdate() ? 1 : 0; }
void SetAutoUpdateThunk(void* n, uint8_t v) { AsCollisionVolumeNode(n)->SetAutoUpdate(v != 0); }
// The cell is the way back to the script: the outcome of UpdateRigidBody is written into it as a
// truth value, matching the ":truth" suffix of the registered message. UpdateRIContainer below
// leaves its cell untouched.
void UpdateRigidBodyMSG(void* n, ValueCell* a) { SetCellTruth(a, AsCollisionVolumeNode(n)->UpdateRigidBody()); }
void UpdateRIContainerMSG(void* n, ValueCell*) { AsCollisionVolumeNode(n)->UpdateRIContainer(); }

float GetBoxWidth(void* n) { return Box(n)->GetWidth(); }
void SetBoxWidth(void* n, float v) { Box(n)->SetWidth(v); }
float GetBoxHeight(void* n) { return Box(n)->GetHeight(); }
void SetBoxHeight(void* n, float v) { Box(n)->SetHeight(v); }
float GetBoxDepth(void* n) { return Box(n)->GetDepth(); }
void SetBoxDepth(void* n, float v) { Box(n)->SetDepth(v); }
float GetSphereRadius(void* n) { return Sphere(n)->GetRadius(); }
void SetSphereRadius(void* n, float v) { Sphere(n)->SetRadius(v); }
float GetCapsuleWidth(void* n) { return Capsule(n)->GetWidth(); }
void SetCapsuleWidth(void* n, float v) { Capsule(n)->SetWidth(v); }
float GetCapsuleHeight(void* n) { return Capsule(n)->GetHeight(); }
void SetCapsuleHeight(void* n, float v) { Capsule(n)->SetHeight(v); }

// Entities come from the scene-node allocator.
template <typename T>
Entity* SceneNodeFactory(int, EntityType* type) {
  // The integer argument is ignored. The type goes on to the node's constructor, and a class-level
  // operator new of T, where there is one, is what this expression uses.
  return new T(type);
}

}  // namespace

// Parents are built before children, because each constructor takes the parent's pointer: base,
// then convex, then box, sphere and capsule.
void RegisterCollisionVolumeNodeTypes() {
  // The base type's pointer stands for all five, so a second call changes nothing. It has to be
  // null again before registration can be repeated.
  if (CollisionVolumeNode::s_type) return;
  EntityType* base = new EntityType("CollisionVolumeNode", RegisterEmbeddedActorNodeType());
  CollisionVolumeNode::s_type = base;
  base->SetFactory(SceneNodeFactory<CollisionVolumeNode>);
  base->AddTruthProperty("autoUpdate", GetAutoUpdateThunk, "CollisionVolumeNode::GetAutoUpdate", SetAutoUpdateThunk,
                         "CollisionVolumeNode::SetAutoUpdate", nullptr, "bool");
  base->AddMessageHandler("UpdateRigidBody:truth", UpdateRigidBodyMSG, nullptr,
                          "CollisionVolumeNode::UpdateRigidBodyMSG");
  base->AddMessageHandler("UpdateRIContainer", UpdateRIContainerMSG, nullptr,
                          "CollisionVolumeNode::UpdateRIContainerMSG");
  base->Finalize();

  // Adds no properties or messages of its own; it is the common parent of the three sized shapes
  // below.
  EntityType* convex = new EntityType("ConvexCollisionVolumeNode", base);
  ConvexCollisionVolumeNode::s_type = convex;
  convex->SetFactory(SceneNodeFactory<ConvexCollisionVolumeNode>);
  convex->Finalize();

  EntityType* box = new EntityType("CollisionBoxNode", convex);
  CollisionBoxNode::s_type = box;
  box->SetFactory(SceneNodeFactory<CollisionBoxNode>);
  // Box, sphere and capsule set the placeable switch; the base and convex types above leave it
  // alone.
  box->SetClassSwitch(kPlaceableNodeSwitch);
  box->AddNumberProperty("width", GetBoxWidth, "CollisionBoxNode::GetWidth", SetBoxWidth, "CollisionBoxNode::SetWidth",
                         kSizeDescriptor, "float");
  box->AddNumberProperty("depth", GetBoxDepth, "CollisionBoxNode::GetDepth", SetBoxDepth, "CollisionBoxNode::SetDepth",
                         kSizeDescriptor, "float");
  box->AddNumberProperty("height", GetBoxHeight, "CollisionBoxNode::GetHeight", SetBoxHeight,
                         "CollisionBoxNode::SetHeight", kSizeDescriptor, "float");
  box->Finalize();

  EntityType* sphere = new EntityType("CollisionSphereNode", convex);
  CollisionSphereNode::s_type = sphere;
  sphere->SetFactory(SceneNodeFactory<CollisionSphereNode>);
  sphere->SetClassSwitch(kPlaceableNodeSwitch);
  sphere->AddNumberProperty("radius", GetSphereRadius, "CollisionSphereNode::GetRadius", SetSphereRadius,
                            "CollisionSphereNode::SetRadius", kSizeDescriptor, "float");
  sphere->Finalize();

  EntityType* capsule = new EntityType("CollisionCapsuleNode", convex);
  CollisionCapsuleNode::s_type = capsule;
  capsule->SetFactory(SceneNodeFactory<CollisionCapsuleNode>);
  capsule->SetClassSwitch(kPlaceableNodeSwitch);
  capsule->AddNumberProperty("width", GetCapsuleWidth, "CollisionCapsuleNode::GetWidth", SetCapsuleWidth,
                             "CollisionCapsuleNode::SetWidth", kSizeDescriptor, "float");
  capsule->AddNumberProperty("height", GetCapsuleHeight, "CollisionCapsuleNode::GetHeight", SetCapsuleHeight,
                             "CollisionCapsuleNode::SetHeight", kSizeDescriptor, "float");
  capsule->Finalize();
}

// Deletes in the reverse of registration, so a derived type goes before the parent it was built
// on. Keep this order when adding a type. Clearing the pointers makes a second call harmless,
// since deleting null does nothing, and lets registration run again.
void UnregisterCollisionVolumeNodeTypes() {
  for (EntityType** type : {&CollisionCapsuleNode::s_type, &CollisionSphereNode::s_type, &CollisionBoxNode::s_type,
                            &ConvexCollisionVolumeNode::s_type, &CollisionVolumeNode::s_type}) {
    delete *type;
    *type = nullptr;
  }
}
