// The registered script type "CollisionNode" with its struct types
// "PhysicsContactInfo" and "AIObjectInfo".
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/structtype.h"

namespace {

// Makes collision nodes usable from script: small free functions adapt the node's methods to the
// engine's untyped callbacks, and the registration code at the end lists them under property names
// and message signatures. Getters and setters receive the node as a bare pointer, while message
// handlers also receive a frame of cells. In that frame a message with a result has its result in
// cell 0 and its arguments from cell 1, and a message returning nothing has its arguments from
// cell 0. The AI queries build struct or list values through the struct type stored during
// registration, so registration has to come first. No pointer cast here is checked, so a callback
// must only be given a node of this type or one derived from it.
CollisionNode* AsCollisionNode(void* object) { return static_cast<CollisionNode*>(object); }

Entity* GetBodyThunk(void* n) { return AsCollisionNode(n)->GetArticulatedBody(); }
// Assigning a body replaces the one the node holds, and the old body is deleted by the node, so
// other holders of it must not keep a raw pointer.
void SetBodyThunk(void* n, Entity* body) { AsCollisionNode(n)->SetArticulatedBody(body); }
uint32_t GetPhysicsTypeThunk(void* n) { return static_cast<uint32_t>(AsCollisionNode(n)->GetPhysicsType()); }
// The property interface is unsigned while the node stores signed values, so both directions cast.
// The value is not range-checked here; the dropdown items in the registration text are only part
// of the property's description.
void SetPhysicsTypeThunk(void* n, uint32_t v) { AsCollisionNode(n)->SetPhysicsType(static_cast<int32_t>(v)); }
uint32_t GetMovementTypeThunk(void* n) { return static_cast<uint32_t>(AsCollisionNode(n)->GetMovementType()); }
void SetMovementTypeThunk(void* n, uint32_t v) { AsCollisionNode(n)->SetMovementType(static_cast<int32_t>(v)); }
uint32_t GetMaskThunk(void* n) { return static_cast<uint32_t>(AsCollisionNode(n)->GetNodeCollisionMask()); }
void SetMaskThunk(void* n, uint32_t v) { AsCollisionNode(n)->SetNodeCollisionMask(static_cast<int32_t>(v)); }
// The book itself is not an entity, so the pivot-book service is asked for the entity that stands
// for it. Null comes back when either the optional service or the node's book is absent.
Entity* GetBookEntityThunk(void* n) {
  ScenePivotBooks* books = GetScenePivotBooks();
  PivotBook* book = AsCollisionNode(n)->GetPivotBook();
  return books && book ? books->GetEntity(book) : nullptr;
}
const char* GetBookNameThunk(void* n) { return AsCollisionNode(n)->GetPivotBookName(); }
void SetBookByNameThunk(void* n, const char* name) { AsCollisionNode(n)->SetPivotBookByName(name); }
Entity* GetSheetThunk(void* n) { return AsCollisionNode(n)->GetPivotSheet(); }
int64_t GetSheetIdThunk(void* n) { return AsCollisionNode(n)->GetPivotSheetID(); }
// The success answer of the node's setter is dropped because a property setter has no result;
// script that needs the answer can use the SetPivotSheet message.
void SetSheetIdThunk(void* n, int64_t id) { AsCollisionNode(n)->SetPivotSheetID(id); }
uint8_t GetObstacleThunk(void* n) { return AsCollisionNode(n)->IsDynamicObstacle() ? 1 : 0; }
// Any nonzero byte counts as true, so 2 sets the flag just as 1 does, and the getter then reports
// 1.
void SetObstacleThunk(void* n, uint8_t v) { AsCollisionNode(n)->SetDynamicObstacle(v != 0); }
uint8_t GetVisibilityCacheThunk(void* n) { return AsCollisionNode(n)->GetIncludeInAIVisibilityCache() ? 1 : 0; }
void SetVisibilityCacheThunk(void* n, uint8_t v) { AsCollisionNode(n)->SetIncludeInAIVisibilityCache(v != 0); }
uint8_t GetFollowTerrainThunk(void* n) { return AsCollisionNode(n)->GetFollowTerrain() ? 1 : 0; }
void SetFollowTerrainThunk(void* n, uint8_t v) { AsCollisionNode(n)->SetFollowTerrain(v != 0); }

// The cell carries no type that is checked here; the entity parameter in the registered signature
// is what justifies the cast.
Entity* Arg(const ValueCell* a) { return static_cast<Entity*>(GetCellPointer(a)); }

// The message returns nothing, so the receiver is in cell 0 and the two callback texts are in
// cells 1 and 2. The node's true or false answer is discarded, so script gets no sign that a
// subscription was refused.
void SubscribeMSG(void* n, ValueCell* a) {
  AsCollisionNode(n)->SubscribeToCollisionInfo(Arg(a), GetCellText(a + 1), GetCellText(a + 2));
}
void SubscribeFirstContactMSG(void* n, ValueCell* a) {
  AsCollisionNode(n)->SubscribeToCollisionInfoFirstContact(Arg(a), GetCellText(a + 1), GetCellText(a + 2));
}
void UnsubscribeMSG(void* n, ValueCell* a) { AsCollisionNode(n)->UnsubscribeFromCollisionInfo(Arg(a)); }
void UnsubscribeFirstContactMSG(void* n, ValueCell* a) { AsCollisionNode(n)->UnsubscribeFromCollisionInfoFirstContact(Arg(a)); }
// Cell 0 is reserved for the truth result, so the target entity is read from cell 1.
void IsTargetVisibleMSG(void* n, ValueCell* a) { SetCellTruth(a, AsCollisionNode(n)->IsTargetVisible(Arg(a + 1))); }
void GetTargetDistanceMSG(void* n, ValueCell* a) { SetCellFloat(a, AsCollisionNode(n)->GetTargetDistance(Arg(a + 1))); }

// A new "AIObjectInfo" value in cell.
void MakeInfoValue(const CollisionNode::AIObjectInfo& info, ValueCell* cell) {
  // This pointer is null before registration and after unregistration, so it is tested below
  // before use.
  StructType* type = CollisionNode::s_aiObjectInfoType;
  // Clearing comes before the type test so that an early return leaves an empty cell and not stale
  // content.
  ClearCell(cell);
  if (!type) return;
  type->InitValue(cell);
  // Without a struct entry behind the cell there are no field cells to write to.
  if (!StructType::GetEntry(cell)) return;
  // The indices 0, 1 and 2 follow the field order in the registered text, aiobject, dist,
  // isvisible. Reordering that text means changing these three lines too.
  SetCellPointer(type->GetFieldCells(cell, 0), info.node);
  SetCellFloat(type->GetFieldCells(cell, 1), info.distance);
  SetCellTruth(type->GetFieldCells(cell, 2), info.visible);
}

void GetNearestAIEntityMSG(void* n, ValueCell* a) {
  CollisionNode::AIObjectInfo info;
  // The result is cleared up front, so script receives an empty value when the node reports no
  // object, for example while it is disabled.
  ClearCell(a);
  if (AsCollisionNode(n)->GetNearestAIObject(info)) MakeInfoValue(info, a);
}

// Selects the test applied in MakeInfoList; the distance limit is read only for NEARBY_OBJECTS,
// which is why the other two callers pass 0.
enum AIObjectFilter { ALL_OBJECTS, VISIBLE_OBJECTS, NEARBY_OBJECTS };

// A new "list(AIObjectInfo)" of the node's AI objects that pass the filter.
void MakeInfoList(CollisionNode* node, AIObjectFilter filter, float maxDistance, ValueCell* out) {
  ClearCell(out);
  DataTypeRegistry* registry = DataTypeRegistry::GetCurrent();
  DataType* found = registry ? registry->ResolveDataType("list(AIObjectInfo)") : nullptr;
  // The kind is verified before the downcast below. On failure the result stays a cleared cell,
  // which differs from the empty list produced when the type resolves but no object passes.
  if (!found || found->GetKind() != DATATYPE_LIST) return;
  ListType* listType = static_cast<ListType*>(found);
  listType->InitValue(out);
  vec<CollisionNode::AIObjectInfo> objects;
  node->CollectAIObjects(objects);
  for (int i = 0; i < objects.Count(); ++i) {
    const CollisionNode::AIObjectInfo& info = objects[i];
    if (filter == VISIBLE_OBJECTS && !info.visible) continue;
    // The limit is inclusive: with a limit of 10, a distance of 10 is kept and 10.5 is skipped.
    // Writing the test as a negated comparison also skips a NaN distance, which a plain
    // greater-than test would let through.
    if (filter == NEARBY_OBJECTS && !(info.distance <= maxDistance)) continue;
    // push_back frame: the element, then the list.
    ValueCell frame[2] = {0, *out};
    // The element is built afresh in each pass, and frame[0] starts zeroed because MakeInfoValue
    // clears the cell before filling it.
    MakeInfoValue(info, &frame[0]);
    listType->ExecuteOperator(ListType::OP_PUSHBACK, frame);
    // The temporary struct is destroyed after the push, once per pass. frame[1] is left alone
    // because it duplicates the result cell that goes back to the caller.
    if (CollisionNode::s_aiObjectInfoType) CollisionNode::s_aiObjectInfoType->DestroyValue(&frame[0]);
  }
}

void GetAllAIObjectsMSG(void* n, ValueCell* a) { MakeInfoList(AsCollisionNode(n), ALL_OBJECTS, 0.0f, a); }
void GetVisibleAIObjectsMSG(void* n, ValueCell* a) { MakeInfoList(AsCollisionNode(n), VISIBLE_OBJECTS, 0.0f, a); }
void GetNearbyAIObjectsMSG(void* n, ValueCell* a) { MakeInfoList(AsCollisionNode(n), NEARBY_OBJECTS, GetCellFloat(a + 1), a); }
void SetPivotSheetMSG(void* n, ValueCell* a) { SetCellTruth(a, AsCollisionNode(n)->SetPivotSheetByName(GetCellText(a + 1))); }

Entity* CollisionNodeFactory(int, EntityType* type) { return new CollisionNode(type); }

// Accepts null, so the result of a property registration can be passed straight in. The flags are
// added with OR, which keeps those the descriptor already has.
void HideAndKeepOut(PropertyDescriptor* d) {
  if (d) d->m_flags |= PropertyDescriptor::FLAG_HIDDEN | 0x8u;
}

}  // namespace

EntityType* RegisterCollisionNodeType() {
  // Repeated calls return the existing type. The pointer is stored right after construction,
  // before any member is added, so a nested call during registration also gets this type and does
  // not build a second one.
  if (CollisionNode::s_type) return CollisionNode::s_type;
  EntityType* type = new EntityType("CollisionNode", RegisterPivotNodeType());
  CollisionNode::s_type = type;
  type->SetFactory(CollisionNodeFactory);
  // Registered without a setter, so it is read-only under this name; the hidden articulatedBody
  // property below shares the getter and adds the setter.
  type->AddEntityProperty("physics", GetBodyThunk, "CollisionNode::GetArticulatedBody", nullptr, nullptr, "",
                          "Physics::ArticulatedBody*");
  type->AddIntegerProperty("physicsType", GetPhysicsTypeThunk, "CollisionNode::GetPhysicsTypeAsInt",
                           SetPhysicsTypeThunk, "CollisionNode::SetPhysicsType",
                           "category=Physics|control=dropdown|items=NOCOLLISION:0,RIGIDBODY:1,TRIGGER:2", "int");
  type->AddIntegerProperty("movementType", GetMovementTypeThunk, "CollisionNode::GetMovementTypeAsInt",
                           SetMovementTypeThunk, "CollisionNode::SetMovementType",
                           "category=Physics|control=dropdown|items=STATIC:0,KINEMATIC:1,DYNAMIC:2", "int");
  type->AddIntegerProperty("nodeCollisionMask", GetMaskThunk, "CollisionNode::GetNodeCollisionMask", SetMaskThunk,
                           "CollisionNode::SetNodeCollisionMask", "control=slider|min=0|max=31", "int");
  type->AddEntityProperty("pivotBookAsset", GetBookEntityThunk, "CollisionNode::GetPivotBookAsEntity", nullptr,
                          nullptr, "", "Entity*");
  // Read-only here as well; the hidden pivotBookAssetRef property reads the same name and is the
  // one that can assign a book by name.
  type->AddStringProperty("pivotBook", GetBookNameThunk, "CollisionNode::GetPivotBookName", nullptr, nullptr,
                          "control=resource|type=*.pb", "const char*");
  type->AddEntityProperty("pivotSheet", GetSheetThunk, "CollisionNode::GetPivotSheetAsEntity", nullptr, nullptr, "",
                          "Entity*");
  type->AddBigIntegerProperty("pivotSheet_Id", GetSheetIdThunk, "CollisionNode::GetPivotSheetID", SetSheetIdThunk,
                              "CollisionNode::SetPivotSheetID", "control=dropdown|items=", "int64");
  type->AddTruthProperty("dynamicObstacle", GetObstacleThunk, "CollisionNode::IsDynamicObstacle", SetObstacleThunk,
                         "CollisionNode::SetDynamicObstacle", "control=truth", "bool");
  type->AddTruthProperty("includeInAIVisibilityCache", GetVisibilityCacheThunk,
                         "CollisionNode::GetIncludeInAIVisibilityCache", SetVisibilityCacheThunk,
                         "CollisionNode::SetIncludeInAIVisibilityCache", "control=truth", "bool");
  type->AddTruthProperty("followTerrain", GetFollowTerrainThunk, "CollisionNode::GetFollowTerrain",
                         SetFollowTerrainThunk, "CollisionNode::SetFollowTerrain", "control=truth|name=", "bool");
  HideAndKeepOut(type->AddStringProperty("pivotBookAssetRef", GetBookNameThunk, "CollisionNode::GetPivotBookName",
                                         SetBookByNameThunk, "CollisionNode::SetPivotBookByName", "", "const char*"));
  HideAndKeepOut(type->AddEntityProperty("articulatedBody", GetBodyThunk, "CollisionNode::GetArticulatedBody",
                                         SetBodyThunk, "CollisionNode::SetArticulatedBody", "",
                                         "Physics::ArticulatedBody*"));

  CollisionNode::s_contactInfoType = type->AddStructType(
      "PhysicsContactInfo(type:integer,actora:Entity,actorb:entity,vpoint:vector,vnormal:vector,t:number,"
      "motiondirorcontactforce:vector)");
  // The result types of the AI messages resolve before the messages are
  // registered.
  CollisionNode::s_aiObjectInfoType = type->AddStructType("AIObjectInfo(aiobject:entity,dist:number,isvisible:truth)");
  // MakeInfoList later resolves this same text, so the two spellings must stay equal. Without a
  // current registry this step is skipped.
  if (DataTypeRegistry* registry = DataTypeRegistry::GetCurrent()) registry->ResolveDataType("list(AIObjectInfo)");

  struct Handler {
    const char* signature;
    MessageHandlerFunction function;
    const char* name;
  };
  // Each signature must agree with how its handler reads the frame. GetNearbyAIObjects(number),
  // for example, returns a list, so its handler writes cell 0 and takes the limit from cell 1;
  // changing a result to nothing would shift every argument down by one.
  static const Handler kHandlers[] = {
      {"SubscribeToCollisionInfo(receiver:entity,pointaddedcallback:string,pointremovedcallback:string):nothing",
       SubscribeMSG, "CollisionNode::SubscribeToCollisionInfoMSG"},
      {"SubscribeToCollisionInfoFirstContact(receiver:entity,pointaddedcallback:string,pointremovedcallback:string):"
       "nothing",
       SubscribeFirstContactMSG, "CollisionNode::SubscribeToCollisionInfoFirstContactMSG"},
      {"UnsubscribeFromCollisionInfo(receiver:entity):nothing", UnsubscribeMSG,
       "CollisionNode::UnsubscribeFromCollisionInfoMSG"},
      {"UnsubscribeFromCollisionInfoFirstContact(receiver:entity):nothing", UnsubscribeFirstContactMSG,
       "CollisionNode::UnsubscribeFromCollisionInfoFirstContactMSG"},
      {"IsTargetVisible(entity):truth", IsTargetVisibleMSG, "CollisionNode::IsTargetVisibleMSG"},
      {"GetTargetDistance(entity):number", GetTargetDistanceMSG, "CollisionNode::GetTargetDistanceMSG"},
      {"GetNearestVisibleAIObject:AIObjectInfo", GetNearestAIEntityMSG, "CollisionNode::GetNearestAIEntityMSG"},
      {"GetAllAIObjects:list(AIObjectInfo)", GetAllAIObjectsMSG, "CollisionNode::GetAllAIObjectsMSG"},
      {"GetVisibleAIObjects:list(AIObjectInfo)", GetVisibleAIObjectsMSG, "CollisionNode::GetVisibleAIObjectsMSG"},
      {"GetNearbyAIObjects(number):list(AIObjectInfo)", GetNearbyAIObjectsMSG,
       "CollisionNode::GetNearbyAIObjectsMSG"},
      {"SetPivotSheet(string):truth", SetPivotSheetMSG, "CollisionNode::SetPivotSheetMSG"},
  };
  for (const Handler& h : kHandlers) type->AddMessageHandler(h.signature, h.function, nullptr, h.name);
  // Comes last, once all properties, struct types and message handlers have been added.
  type->Finalize();
  return type;
}

// The struct types were created through the type being deleted, so their pointers are reset first,
// and MakeInfoValue then yields empty cells. Resetting s_type lets a later registration build a
// new type, and calling this without a registered type is harmless because deleting null does
// nothing.
void UnregisterCollisionNodeType() {
  CollisionNode::s_contactInfoType = nullptr;
  CollisionNode::s_aiObjectInfoType = nullptr;
  delete CollisionNode::s_type;
  CollisionNode::s_type = nullptr;
}
