/*
 * Keeps the scene nodes that describe path objects in step with the middleware objects behind
 * them, and publishes the nodes to script. A static node is handed its object through BindObject
 * and from then on passes its impassable flag on as Close or Open. A dynamic node fetches its own
 * object from the current world's path-object manager in OnScenePlay and gives it up in Reset.
 * Node and object point at each other, so whichever side lets go has to clear the other's pointer.
 * The register functions fill the static type pointers and message ids that the casts and script
 * calls depend on.
 */
#include "kernel/ai/wayfind/skeleton/aipathobjectnodes.h"

#include <cmath>

#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/skeleton/wayfindpathobjects.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/structtype.h"
#include "libs/toolbox/dialogs.h"

EntityType* AIStaticPathObjectNode::s_type = nullptr;
EntityType* AIStaticPathObjectVertexNode::s_type = nullptr;
EntityType* AIDynamicPathObjectNode::s_type = nullptr;
uint32_t AIStaticPathObjectNode::s_getEdgeCostId = 0xFFFFFFFFu;
uint32_t AIStaticPathObjectNode::s_traversePathObjectId = 0xFFFFFFFFu;
StructType* AIStaticPathObjectNode::s_pathObjectInfoType = nullptr;

namespace {

// The type pointer is tested as well as the entity, because s_type is null before registration and
// after unregistration. The two casts below then answer null instead of testing against a type
// that does not exist.
bool IsOfRegisteredType(Entity* entity, const EntityType* type) {
  return entity && type && entity->GetType() && entity->GetType()->IsOfType(type);
}

}  // namespace

AIStaticPathObjectNode* CastToAIStaticPathObjectNode(Entity* entity) {
  return IsOfRegisteredType(entity, AIStaticPathObjectNode::s_type) ? static_cast<AIStaticPathObjectNode*>(entity)
                                                                     : nullptr;
}

AIDynamicPathObjectNode* CastToAIDynamicPathObjectNode(Entity* entity) {
  return IsOfRegisteredType(entity, AIDynamicPathObjectNode::s_type) ? static_cast<AIDynamicPathObjectNode*>(entity)
                                                                      : nullptr;
}

// ---- static path object node

AIStaticPathObjectNode::AIStaticPathObjectNode(EntityType* type)
    : PivotNode(type), m_impassable(1), m_canLeave(1), m_canBypass(1), m_object(nullptr) {}

AIStaticPathObjectNode::~AIStaticPathObjectNode() {
  if (m_object) m_object->ForgetNode();
}

void AIStaticPathObjectNode::SetPathObject(Entity* node) {
  if (m_pathObject.Get() != node) m_pathObject.Set(node);
}

// The cast runs on each call, so a changed pathObject reference takes effect at once. Callers have
// to expect null, since SetPathObject accepts an entity of another kind.
CollisionNode* AIStaticPathObjectNode::GetCollisionNode() const { return CastToCollisionNode(m_pathObject.Get()); }

// Comparing first keeps a repeated value from closing or opening the object again. GetImpassable
// turns the stored byte into a bool, so the comparison is between two truth values.
void AIStaticPathObjectNode::SetImpassable(bool impassable) {
  if (GetImpassable() == impassable) return;
  m_impassable = impassable ? 1 : 0;
  ApplyImpassable();
}

void AIStaticPathObjectNode::ApplyImpassable() {
  // Without an object the flag simply stays in m_impassable. BindObject applies it later, so the
  // property can be set before the object exists.
  if (!m_object) return;
  if (GetImpassable()) m_object->Close();
  else m_object->Open();
}

// The pointer is stored before ApplyImpassable, which reads it. The constructor starts
// m_impassable at 1, so a node whose flag was not changed closes its object as soon as it is
// bound. A null object is recorded too, and nothing is opened or closed then.
void AIStaticPathObjectNode::BindObject(WayfindStaticPathObject* object) {
  m_object = object;
  ApplyImpassable();
}

// ---- vertex node

AIStaticPathObjectVertexNode::AIStaticPathObjectVertexNode(EntityType* type) : PivotNode(type), m_attached(false) {
  SetVisibleFlag(false);
}

// Once attached, the node refuses every further call, including one with null or with its present
// parent. A null parent before the first attachment leaves m_attached false, so the node can still
// be attached afterwards.
void AIStaticPathObjectVertexNode::SetParent(Entity* parent) {
  if (m_attached) {
    MessageDialog().Warning("You can not move a AIStaticPathObjectVertexNode");
    return;
  }
  PivotNode::SetParent(parent);
  // Reads back the parent the base class really set instead of trusting the argument, so an
  // attachment that did not happen does not lock the node.
  m_attached = GetParent() != nullptr;
}

// ---- dynamic path object node

AIDynamicPathObjectNode::AIDynamicPathObjectNode(EntityType* type) : PivotNode(type), m_object(nullptr) {}

AIDynamicPathObjectNode::~AIDynamicPathObjectNode() {
  if (m_object) m_object->SetNode(nullptr);
}

void AIDynamicPathObjectNode::SetPathObject(Entity* node) {
  if (m_pathObject.Get() != node) m_pathObject.Set(node);
}

CollisionNode* AIDynamicPathObjectNode::GetCollisionNode() const { return CastToCollisionNode(m_pathObject.Get()); }

namespace {

// Looks the manager up on each use instead of keeping it, because it belongs to whichever world is
// current. Null means there is no current world or that world lacks the service.
Nav::CHierarchicalPathObjectManager* CurrentPathObjectManager() {
  Nav::CWorld* world = Nav::GetCurrentWorld();
  return world ? static_cast<Nav::CHierarchicalPathObjectManager*>(
                     world->GetService(&Nav::g_CHierarchicalPathObjectManagerRecord))
               : nullptr;
}

}  // namespace

// Takes an object only when a current world, a collision node and both managers are present. If
// one is missing the node plays on without an object, and m_object stays null.
void AIDynamicPathObjectNode::OnScenePlay() {
  PivotNode::OnScenePlay();
  Nav::CWorld* world = Nav::GetCurrentWorld();
  CollisionNode* body = GetCollisionNode();
  // A node already holding its object keeps it.
  if (!world || !body || m_object) return;
  auto* graphs =
      static_cast<Nav::CHierarchicalGraphManager*>(world->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
  Nav::CHierarchicalPathObjectManager* manager = CurrentPathObjectManager();
  if (!graphs || !manager) return;
  // The radius is half the diagonal of the body's world bounds. A box of 2 by 3 by 6 has a
  // diagonal of sqrt(4 + 9 + 36) = 7, which gives a radius of 3.5. The extents are taken once, as
  // the body stands when play starts.
  const AABB& box = body->GetWorldBounds();
  const Vector diagonal = box.max.GetVector() - box.min.GetVector();
  const float radius = 0.5f * std::sqrt(diagonal.x * diagonal.x + diagonal.y * diagonal.y + diagonal.z * diagonal.z);
  // The object is tied to the first graph context, or to none when the manager holds no contexts.
  // The count is tested first so that index 0 is not asked of an empty manager.
  Nav::CHierarchicalGraphManagerContext* graph = graphs->GetContextCount() > 0 ? graphs->GetContextAt(0) : nullptr;
  Nav::CHierarchicalPathObject* object = manager->ActivateDynamic(
      &Nav::g_WayfindDynamicPathObjectRecord, WayfindSkel::ToMiddlewarePoint(body->GetWorldPos()), radius, graph);
  if (!object) return;
  // The downcast relies on the record passed to ActivateDynamic being the one for
  // WayfindDynamicPathObject. Changing that record means changing this cast as well.
  m_object = static_cast<WayfindDynamicPathObject*>(object);
  m_object->SetNode(this);
}

void AIDynamicPathObjectNode::Reset() {
  if (m_object) {
    Nav::CHierarchicalPathObjectManager* manager = CurrentPathObjectManager();
    if (manager) manager->DestroyPathObject(m_object);
    m_object->SetNode(nullptr);
    // A null pointer lets the next OnScenePlay take a new object. With the old value left in
    // place, its m_object test would return early.
    m_object = nullptr;
  }
  PivotNode::Reset();
}

// ---- script types

namespace {

// Script hands the node over as a bare pointer and nothing checks its type here, so a thunk may be
// registered only on the type whose node it casts to.
AIStaticPathObjectNode* AsStatic(void* n) { return static_cast<AIStaticPathObjectNode*>(n); }
AIDynamicPathObjectNode* AsDynamic(void* n) { return static_cast<AIDynamicPathObjectNode*>(n); }

Entity* GetStaticPathObjectThunk(void* n) { return AsStatic(n)->GetPathObject(); }
void SetStaticPathObjectThunk(void* n, Entity* e) { AsStatic(n)->SetPathObject(e); }
uint8_t GetImpassableThunk(void* n) { return AsStatic(n)->GetImpassable() ? 1 : 0; }
void SetImpassableThunk(void* n, uint8_t v) { AsStatic(n)->SetImpassable(v != 0); }
uint8_t GetCanLeaveThunk(void* n) { return AsStatic(n)->GetCanLeave() ? 1 : 0; }
void SetCanLeaveThunk(void* n, uint8_t v) { AsStatic(n)->SetCanLeave(v != 0); }
uint8_t GetCanBypassThunk(void* n) { return AsStatic(n)->GetCanBypass() ? 1 : 0; }
void SetCanBypassThunk(void* n, uint8_t v) { AsStatic(n)->SetCanBypass(v != 0); }
Entity* GetDynamicPathObjectThunk(void* n) { return AsDynamic(n)->GetPathObject(); }
void SetDynamicPathObjectThunk(void* n, Entity* e) { AsDynamic(n)->SetPathObject(e); }

Entity* StaticNodeFactory(int, EntityType* type) { return new AIStaticPathObjectNode(type); }
Entity* VertexNodeFactory(int, EntityType* type) { return new AIStaticPathObjectVertexNode(type); }
Entity* DynamicNodeFactory(int, EntityType* type) { return new AIDynamicPathObjectNode(type); }

}  // namespace

EntityType* RegisterAIStaticPathObjectNodeType() {
  // A second call returns the existing type, so callers may register in whatever order they need
  // without creating it twice.
  if (AIStaticPathObjectNode::s_type) return AIStaticPathObjectNode::s_type;
  EntityType* type = new EntityType("AIStaticPathObjectNode", RegisterPivotNodeType());
  AIStaticPathObjectNode::s_type = type;
  type->SetFactory(StaticNodeFactory);
  // Script sees a property of the collision node type, while the C++ setter takes an Entity.
  // GetCollisionNode therefore still does its own cast.
  type->AddEntityPropertyOf(RegisterCollisionNodeType(), "pathObject", GetStaticPathObjectThunk,
                            "AIStaticPathObjectNode::GetPathObject", SetStaticPathObjectThunk,
                            "AIStaticPathObjectNode::SetPathObject", "control=entityref", "Entity*");
  type->AddTruthProperty("impassable", GetImpassableThunk, "AIStaticPathObjectNode::GetImpassable",
                         SetImpassableThunk, "AIStaticPathObjectNode::SetImpassable",
                         "control=truth|caption=Impassable", "bool");
  type->AddTruthProperty("canLeave", GetCanLeaveThunk, "AIStaticPathObjectNode::GetCanLeave", SetCanLeaveThunk,
                         "AIStaticPathObjectNode::SetCanLeave", "control=truth|caption=CanLeave", "bool");
  type->AddTruthProperty("canBypass", GetCanBypassThunk, "AIStaticPathObjectNode::GetCanBypass", SetCanBypassThunk,
                         "AIStaticPathObjectNode::SetCanBypass", "control=truth|caption=CanBypass", "bool");
  // The struct resolves before the message that takes it.
  AIStaticPathObjectNode::s_pathObjectInfoType =
      type->AddStructType("AIPathObjectInfo(usepathfinder:truth,doneusingpathobject:truth,newdestination:vector)");
  // The ids are kept in statics so that code sending these messages can use them without looking
  // the names up.
  AIStaticPathObjectNode::s_getEdgeCostId = type->AddMessage("GetEdgeCost(entity,vector,vector):number");
  AIStaticPathObjectNode::s_traversePathObjectId = type->AddMessage("TraversePathObject(entity,vector,AIPathObjectInfo)");
  type->Finalize();
  return type;
}

EntityType* RegisterAIDynamicPathObjectNodeType() {
  if (AIDynamicPathObjectNode::s_type) return AIDynamicPathObjectNode::s_type;
  EntityType* type = new EntityType("AIDynamicPathObjectNode", RegisterPivotNodeType());
  AIDynamicPathObjectNode::s_type = type;
  type->SetFactory(DynamicNodeFactory);
  type->AddEntityPropertyOf(RegisterCollisionNodeType(), "pathObject", GetDynamicPathObjectThunk,
                            "AIDynamicPathObjectNode::GetPathObject", SetDynamicPathObjectThunk,
                            "AIDynamicPathObjectNode::SetPathObject", "control=entityref", "Entity*");
  type->Finalize();
  return type;
}

EntityType* RegisterAIStaticPathObjectVertexNodeType() {
  if (AIStaticPathObjectVertexNode::s_type) return AIStaticPathObjectVertexNode::s_type;
  EntityType* type = new EntityType("AIStaticPathObjectVertexNode", RegisterPivotNodeType());
  AIStaticPathObjectVertexNode::s_type = type;
  type->SetFactory(VertexNodeFactory);
  type->Finalize();
  return type;
}

// The ids and the struct pointer came from the deleted type, so they are reset with it. Clearing
// s_type also lets a later register call build the type anew, and deleting a null s_type does
// nothing.
void UnregisterAIStaticPathObjectNodeType() {
  delete AIStaticPathObjectNode::s_type;
  AIStaticPathObjectNode::s_type = nullptr;
  AIStaticPathObjectNode::s_getEdgeCostId = 0xFFFFFFFFu;
  AIStaticPathObjectNode::s_traversePathObjectId = 0xFFFFFFFFu;
  AIStaticPathObjectNode::s_pathObjectInfoType = nullptr;
}

void UnregisterAIDynamicPathObjectNodeType() {
  delete AIDynamicPathObjectNode::s_type;
  AIDynamicPathObjectNode::s_type = nullptr;
}

void UnregisterAIStaticPathObjectVertexNodeType() {
  delete AIStaticPathObjectVertexNode::s_type;
  AIStaticPathObjectVertexNode::s_type = nullptr;
}

// Runs in the reverse of the order these three types have in the AI node-type table.
void UnregisterAIPathObjectNodeTypes() {
  UnregisterAIStaticPathObjectVertexNodeType();
  UnregisterAIDynamicPathObjectNodeType();
  UnregisterAIStaticPathObjectNodeType();
}
