/*
 * Makes the physics system reachable from scripts as one entity type with three settings
 * properties and a table of message handlers. A handler gets an array of value cells, reads its
 * arguments at fixed offsets, calls the single PhysicsSystem and writes any result to cell 0.
 * Query hits are gathered in a vec first and then turned into a script list. When no physics
 * system exists, queries give empty lists, false or -1 and commands do nothing. A world keeps its
 * own copy of the settings and passes each change on to the system. The type has to be registered
 * before the SimulateDone message can be sent.
 */
#include "kernel/collision/physx/physx_physicsworld.h"

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "libs/toolbox/str.h"

namespace Physics {

// Set by RegisterPhysicsWorldType and cleared by UnregisterPhysicsWorldType; while it is set,
// registering again returns this same type.
EntityType* PhysicsWorld::s_type = nullptr;
// The world that receives SimulateDone. It is not owned here: the constructor and destructor of
// the worlds keep it up to date.
PhysicsWorld* PhysicsWorld::s_current = nullptr;

// The initial values count only when there is no physics system. Otherwise the new world takes
// over the system's current settings, so creating a world does not change a simulation that is
// already set up.
PhysicsWorld::PhysicsWorld(EntityType* type) : Node(type), m_gravity(0, -9.82f, 0, 0), m_maxSteps(8), m_rate(60) {
  if (PhysicsSystem* system = PhysicsSystem::Get()) {
    m_gravity = system->GetGravity();
    m_maxSteps = system->GetMaxIntegrationSteps();
    m_rate = system->GetIntegrationRate();
  }
  // The first world wins. When the current one is destroyed, other worlds that already exist do
  // not move up; the next one constructed takes the place.
  if (!s_current) s_current = this;
}

PhysicsWorld::~PhysicsWorld() {
  // Only the current world clears the current world.
  if (s_current == this) s_current = nullptr;
}

// The copy is stored even without a system, so the property reads back what was set. Any world,
// not just the current one, writes to the shared system: the last setter wins, and the copies in
// other worlds keep their old values.
void PhysicsWorld::SetGravity(const Vector& gravity) {
  m_gravity = Vector4(gravity.x, gravity.y, gravity.z, 0);
  if (PhysicsSystem* system = PhysicsSystem::Get()) system->SetGravity(m_gravity);
}

// The value is passed on without a range check, like the integration rate below.
void PhysicsWorld::SetMaxNumIntegrationSteps(int32_t steps) {
  m_maxSteps = steps;
  if (PhysicsSystem* system = PhysicsSystem::Get()) system->SetMaxIntegrationSteps(steps);
}

void PhysicsWorld::SetIntegrationRateInHz(int32_t hertz) {
  m_rate = hertz;
  if (PhysicsSystem* system = PhysicsSystem::Get()) system->SetIntegrationRate(hertz);
}

// The id is looked up by name on each call, and -1 stands for a message name that is not known.
// Without a current world nothing is sent. The message carries no data.
void SendSimulateDoneToCurrentWorld() {
  PhysicsWorld* world = PhysicsWorld::GetCurrent();
  const int id = GetMessageId("SimulateDone");
  if (world && id != -1) world->SendMessage(static_cast<uint32_t>(id), nullptr);
}

namespace {

PhysicsSystem* System() { return PhysicsSystem::Get(); }
// The pointer comes in as an Entity* turned into void*, so it must be turned back into Entity*
// before the downcast. Casting straight from void* to PhysicsWorld* would skip any address
// adjustment between base and derived class.
PhysicsWorld* World(void* p) { return static_cast<PhysicsWorld*>(static_cast<Entity*>(p)); }

// Appends one element (copied) to a list value through its push_back.
void PushBack(const DataType* listType, ValueCell* list, const ValueCell* element, int cells) {
  // Preset to -1 so that a lookup that sets no index counts as not found; the list then stays as
  // it was.
  int32_t index = -1;
  const DataType* result = nullptr;
  int32_t flag = 0;
  const ListType* type = static_cast<const ListType*>(listType);
  // The operator is found by its signature, which contains the element type's name: for elements
  // of a type named entity it is "push_back(entity)".
  Str signature = Str("push_back(") + type->GetElementType()->GetName().CStr() + ")";
  listType->FindOperator(signature.CStr(), &index, &result, &flag);
  if (index < 0) return;
  // The operator expects the element's cells first and the list cell right behind them; the extra
  // cell is room for the list beside the largest element. For an entity, cells is 1, so frame[0]
  // is the entity and frame[1] the list. The callers must keep cells within kMaxValueCells.
  ValueCell frame[kMaxValueCells + 1] = {};
  for (int i = 0; i < cells; ++i) frame[i] = element[i];
  frame[cells] = list[0];
  listType->ExecuteOperator(index, frame);
  // The list cell is read back from the frame, because the operator may leave a different value
  // there than it was given.
  list[0] = frame[cells];
}

// Copies n raw cells into the named field. A field the struct type does not have is skipped
// silently, and n is not checked against the field's size, so the caller must pass the right
// count: 3 for a vector, 1 for the other fields.
void WriteField(const StructType* type, ValueCell* value, const char* name, const ValueCell* cells, int n) {
  const int field = type->FindField(name);
  ValueCell* target = field >= 0 ? type->GetFieldCells(value, field) : nullptr;
  if (!target) return;
  for (int i = 0; i < n; ++i) target[i] = cells[i];
}

// A new list(PhysicsCastHitInfo) of the hits into the result cell.
void HitsToList(const vec<CastHit>& hits, ValueCell* result) {
  DataType* listType = ResolveDataType("list(PhysicsCastHitInfo)");
  const StructType* infoType = static_cast<const StructType*>(FindDataTypeByName("PhysicsCastHitInfo"));
  // The result is null from here on, so an early return leaves a null pointer and not whatever the
  // cell held before. No hits is a different case: that gives an initialised, empty list.
  SetCellPointer(result, nullptr);
  if (!listType || !infoType) return;
  ValueCell list[1] = {};
  listType->InitValue(list);
  for (const CastHit& hit : hits) {
    // One temporary struct per hit: initialised, filled field by field, copied into the list and
    // destroyed again at the end of the pass. Fields not written below keep what InitValue gave
    // them.
    ValueCell info[kMaxValueCells] = {};
    infoType->InitValue(info);
    // Scratch space shared by all the fields, three cells wide for the vectors; the scalar fields
    // use only the first cell.
    ValueCell cells[3];
    SetCellVector(cells, hit.point);
    WriteField(infoType, info, "vpoint", cells, 3);
    SetCellVector(cells, hit.normal);
    WriteField(infoType, info, "vnormal", cells, 3);
    SetCellFloat(cells, hit.t);
    WriteField(infoType, info, "t", cells, 1);
    SetCellFloat(cells, hit.height);
    WriteField(infoType, info, "height", cells, 1);
    SetCellPointer(cells, hit.node);
    WriteField(infoType, info, "node", cells, 1);
    SetCellPointer(cells, hit.texture);
    WriteField(infoType, info, "texture", cells, 1);
    SetCellPointer(cells, hit.actor);
    WriteField(infoType, info, "actor", cells, 1);
    SetCellInt(cells, hit.id);
    WriteField(infoType, info, "id", cells, 1);
    SetCellInt(cells, hit.pad);
    WriteField(infoType, info, "_padint_", cells, 1);
    PushBack(listType, list, info, infoType->GetCellCount());
    infoType->DestroyValue(info);
  }
  // The list is handed over by copying its cell, so it must not be destroyed here: the result cell
  // now holds it.
  result[0] = list[0];
}

// Works like HitsToList, but an entity is a single pointer cell, so the elements need no
// initialising or destroying. Order and duplicates are kept as found.
void EntitiesToList(const vec<Entity*>& entities, ValueCell* result) {
  DataType* listType = ResolveDataType("list(entity)");
  SetCellPointer(result, nullptr);
  if (!listType) return;
  ValueCell list[1] = {};
  listType->InitValue(list);
  for (Entity* entity : entities) {
    ValueCell element[1];
    SetCellPointer(element, entity);
    PushBack(listType, list, element, 1);
  }
  result[0] = list[0];
}

vec<CastHit> NewHits() { return vec<CastHit>(kPhysXMemoryCategory, ALLOCATOR_DEFAULT); }
vec<Entity*> NewEntities() { return vec<Entity*>(kPhysXMemoryCategory, ALLOCATOR_DEFAULT); }

// A rigid body: the entity's type is "RigidBody" or derives from it.
Actor* CastToRigidBody(Entity* entity) {
  // The type is looked up by name on each call. Null comes back for a null entity, a missing
  // registry or an unregistered type, and the handlers take null as a reason to leave the system
  // alone.
  DataTypeRegistry* registry = DataTypeRegistry::GetCurrent();
  DataType* type = registry ? registry->FindDataTypeByName("RigidBody") : nullptr;
  // The kind must be checked before the cast to EntityType below, since the registry hands out
  // data types of other kinds too.
  if (!entity || !type || type->GetKind() != DATATYPE_ENTITY || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(static_cast<EntityType*>(type)) ? CastToActor(entity) : nullptr;
}

// ---- rays: result, from (3), to (3), pivotSheetMask[, nodeMask, shapeGroupMask]
void CastRayMSG(void*, ValueCell* a) {
  // Cell 0 is the result, 1 to 3 the start, 4 to 6 the end and 7 the sheet mask. The node mask is
  // not a script argument here; -1 has every bit set.
  PhysicsSystem* system = System();
  SetCellTruth(a, system && system->CastRayAny(GetCellVector(a + 1), GetCellVector(a + 4), GetCellInt(a + 7), -1));
}

// Common body of the ray messages that return hits. Cells 8 and 9 are arguments only in the full
// form, so the short form must not read them and uses -1, all bits set, for both masks. With
// closest set, sorted has no effect.
void Ray(ValueCell* a, bool full, bool closest, bool sorted) {
  vec<CastHit> hits = NewHits();
  const int32_t nodeMask = full ? GetCellInt(a + 8) : -1;
  const int32_t groups = full ? GetCellInt(a + 9) : -1;
  if (PhysicsSystem* system = System()) {
    if (closest) {
      system->CastRayClosestHit(GetCellVector(a + 1), GetCellVector(a + 4), GetCellInt(a + 7), nodeMask, groups, hits);
    } else {
      system->CastRayAll(GetCellVector(a + 1), GetCellVector(a + 4), GetCellInt(a + 7), nodeMask, groups, hits, sorted);
    }
  }
  HitsToList(hits, a);
}

// A handler has no parameter for options, so each script overload gets its own small function that
// fixes them. The flags are full, closest, sorted, in that order.
void CastRayClosestHitSimpleMSG(void*, ValueCell* a) { Ray(a, false, true, false); }
void CastRayClosestHitMSG(void*, ValueCell* a) { Ray(a, true, true, false); }
void CastRayAllNotSortedSimpleMSG(void*, ValueCell* a) { Ray(a, false, false, false); }
void CastRayAllNotSortedMSG(void*, ValueCell* a) { Ray(a, true, false, false); }
void CastRayAllSortedSimpleMSG(void*, ValueCell* a) { Ray(a, false, false, true); }
void CastRayAllSortedMSG(void*, ValueCell* a) { Ray(a, true, false, true); }

// ---- capsules: result, width, height, fromPos (3), fromOrient (4), toPos (3),
// pivotSheetMask, nodeMask[, shapeGroupMask]
void Capsule(ValueCell* a, bool full, bool allHits, bool sorted) {
  // Unlike the rays, both forms carry a node mask; full only says whether the shape group mask in
  // cell 15 is present. The offsets follow from the sizes: position at 3, orientation at 3 + 3 =
  // 6, target at 6 + 4 = 10, masks from 10 + 3 = 13.
  vec<CastHit> hits = NewHits();
  if (PhysicsSystem* system = System()) {
    system->CastCapsule(GetCellFloat(a + 1), GetCellFloat(a + 2), GetCellVector(a + 3), GetCellQuat(a + 6), GetCellVector(a + 10),
                        GetCellInt(a + 13), GetCellInt(a + 14), full ? GetCellInt(a + 15) : -1, hits, allHits, sorted);
  }
  HitsToList(hits, a);
}

// The flags are full, allHits, sorted. The second has the opposite sense of the one in Ray, where
// true asks for the closest hit.
void CapsuleClosestSimpleMSG(void*, ValueCell* a) { Capsule(a, false, false, false); }
void CapsuleClosestMSG(void*, ValueCell* a) { Capsule(a, true, false, false); }
void CapsuleAllSortedSimpleMSG(void*, ValueCell* a) { Capsule(a, false, true, true); }
void CapsuleAllSortedMSG(void*, ValueCell* a) { Capsule(a, true, true, true); }
void CapsuleAllNotSortedSimpleMSG(void*, ValueCell* a) { Capsule(a, false, true, false); }
void CapsuleAllNotSortedMSG(void*, ValueCell* a) { Capsule(a, true, true, false); }

// ---- overlaps: the result, the shape's cells, then the masks.
void Masks(const ValueCell* a, bool full, int32_t& pivotSheetMask, int32_t& nodeMask, int32_t& groups) {
  // Here a points at the first mask cell, not at the start of the frame, so each caller adds the
  // result cell and the cells of its shape. The short form reads just one cell.
  pivotSheetMask = GetCellInt(a);
  nodeMask = full ? GetCellInt(a + 1) : -1;
  groups = full ? GetCellInt(a + 2) : -1;
}

// The masks start at 5: one result cell, three for the centre and one for the radius.
void Sphere(ValueCell* a, bool full) {
  vec<Entity*> found = NewEntities();
  int32_t sheet, node, groups;
  Masks(a + 5, full, sheet, node, groups);
  if (PhysicsSystem* system = System()) system->CheckSphereOverlap(GetCellVector(a + 1), GetCellFloat(a + 4), sheet, node, groups, found);
  EntitiesToList(found, a);
}
void SphereSimpleMSG(void*, ValueCell* a) { Sphere(a, false); }
void SphereMSG(void*, ValueCell* a) { Sphere(a, true); }

// Two corner vectors follow the result, so the masks start at 1 + 3 + 3 = 7.
void AABB(ValueCell* a, bool full) {
  vec<Entity*> found = NewEntities();
  int32_t sheet, node, groups;
  Masks(a + 7, full, sheet, node, groups);
  if (PhysicsSystem* system = System()) system->CheckAABBOverlap(GetCellVector(a + 1), GetCellVector(a + 4), sheet, node, groups, found);
  EntitiesToList(found, a);
}
void AABBSimpleMSG(void*, ValueCell* a) { AABB(a, false); }
void AABBMSG(void*, ValueCell* a) { AABB(a, true); }

// The orientation comes first and takes four cells, then centre and half diagonal: 1 + 4 + 3 + 3 =
// 11 for the masks.
void OBB(ValueCell* a, bool full) {
  vec<Entity*> found = NewEntities();
  int32_t sheet, node, groups;
  Masks(a + 11, full, sheet, node, groups);
  if (PhysicsSystem* system = System()) {
    system->CheckOBBOverlap(GetCellQuat(a + 1), GetCellVector(a + 5), GetCellVector(a + 8), sheet, node, groups, found);
  }
  EntitiesToList(found, a);
}
void OBBSimpleMSG(void*, ValueCell* a) { OBB(a, false); }
void OBBMSG(void*, ValueCell* a) { OBB(a, true); }

// Two end points and a radius put the masks at 1 + 3 + 3 + 1 = 8.
void CapsuleOverlap(ValueCell* a, bool full) {
  vec<Entity*> found = NewEntities();
  int32_t sheet, node, groups;
  Masks(a + 8, full, sheet, node, groups);
  if (PhysicsSystem* system = System()) {
    system->CheckCapsuleOverlap(GetCellVector(a + 1), GetCellVector(a + 4), GetCellFloat(a + 7), sheet, node, groups, found);
  }
  EntitiesToList(found, a);
}
void CapsuleOverlapSimpleMSG(void*, ValueCell* a) { CapsuleOverlap(a, false); }
void CapsuleOverlapMSG(void*, ValueCell* a) { CapsuleOverlap(a, true); }

// Has only the full form, so all three masks are read directly. An entity that is not a rigid body
// gives an empty list.
void ActorOverlapMSG(void*, ValueCell* a) {
  vec<Entity*> found = NewEntities();
  Actor* actor = CastToRigidBody(static_cast<Entity*>(GetCellPointer(a + 1)));
  PhysicsSystem* system = System();
  if (actor && system) system->CheckActorOverlap(actor, GetCellInt(a + 2), GetCellInt(a + 3), GetCellInt(a + 4), found);
  EntitiesToList(found, a);
}

// ---- groups and pairs
void SetCollisionGroupFlagMSG(void*, ValueCell* a) {
  // This message returns nothing, so there is no result cell and the arguments start at cell 0.
  // Only the rigid scene's groups are changed, not those of the cloth scene.
  if (PhysicsSystem* system = System()) {
    system->SetGroupCollisionFlag(kRigidScene, GetCellInt(a), GetCellInt(a + 1), GetCellTruth(a + 2));
  }
}

// Nothing happens unless both entities are rigid bodies. With no result to return, the actors are
// in cells 0 and 1.
void SetActorPairCollisionFlagMSG(void*, ValueCell* a) {
  Actor* first = CastToRigidBody(static_cast<Entity*>(GetCellPointer(a)));
  Actor* second = CastToRigidBody(static_cast<Entity*>(GetCellPointer(a + 1)));
  PhysicsSystem* system = System();
  if (first && second && system) system->SetActorPairCollision(kRigidScene, first, second, GetCellTruth(a + 2));
}

// The result takes cell 0, which moves the actors one cell up compared with the setter. False also
// comes back when either entity is not a rigid body or there is no system, so it does not prove
// that the pair was switched off.
void GetActorPairCollisionFlagMSG(void*, ValueCell* a) {
  Actor* first = CastToRigidBody(static_cast<Entity*>(GetCellPointer(a + 1)));
  Actor* second = CastToRigidBody(static_cast<Entity*>(GetCellPointer(a + 2)));
  PhysicsSystem* system = System();
  SetCellTruth(a, first && second && system && system->GetActorPairCollision(kRigidScene, first, second));
}

// ---- batches
void CreateBatchQueryMSG(void*, ValueCell* a) {
  // The id returned here is what the three batch messages below take as their batch argument.
  PhysicsSystem* system = System();
  SetCellInt(a, system ? system->CreateBatchQuery() : -1);
}

void CastCapsuleBatchedMSG(void*, ValueCell* a) {
  // The batch id in cell 1 moves the capsule's arguments one cell up from those in Capsule: width
  // is at 2, the start at 4, the orientation at 7, the target at 11 and the masks at 14 to 16. The
  // returned id tells this sweep's hits apart in the batch's results.
  PhysicsSystem* system = System();
  SetCellInt(a, system ? system->CastCapsule_AllHits_Async(GetCellInt(a + 1), GetCellFloat(a + 2), GetCellFloat(a + 3),
                                                           GetCellVector(a + 4), GetCellQuat(a + 7), GetCellVector(a + 11),
                                                           GetCellInt(a + 14), GetCellInt(a + 15), GetCellInt(a + 16))
                       : -1);
}

void ExecuteBatchQueryMSG(void*, ValueCell* a) {
  // Has no result, so the batch id is in cell 0; GetBatchQueryResult returns a list and finds it
  // in cell 1.
  if (PhysicsSystem* system = System()) system->ExecuteBatchQuery(GetCellInt(a));
}

void GetBatchQueryResultMSG(void*, ValueCell* a) {
  vec<CastHit> hits = NewHits();
  if (PhysicsSystem* system = System()) system->GetBatchQueryResult(GetCellInt(a + 1), hits);
  HitsToList(hits, a);
}

// ---- the cloth scene
void BeginClothSimulationMSG(void*, ValueCell*) {
  // Starts the cloth steps and returns to the script; WaitForClothSimulation is the other half,
  // which takes the results.
  if (PhysicsSystem* system = System()) system->StartSimulation(kClothScene);
}
void WaitForClothSimulationMSG(void*, ValueCell*) {
  if (PhysicsSystem* system = System()) system->TakeResults(kClothScene);
}

// One entry per script overload: signature, handler and the handler's registered name. The
// signature fixes the cell layout that the handler reads by number: a vector takes three cells, a
// quaternion four, the other arguments one, and a return type puts a result cell in front.
// Changing, adding or reordering an argument therefore means changing the offsets in the handler
// too. Entries with the same message name differ only in their arguments, so each must point to
// the handler of the matching form.
const WorldMessage kMessages[] = {
    {"castray(from:vector,to:vector,pivotSheetMask:integer):truth", CastRayMSG, "PhysicsWorld::CastRayMSG"},
    {"castray_closesthit(from:vector,to:vector,pivotSheetMask:integer):list(PhysicsCastHitInfo)",
     CastRayClosestHitSimpleMSG, "PhysicsWorld::CastRay_ClosestHitSimpleFilterMSG"},
    {"castray_closesthit(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list("
     "PhysicsCastHitInfo)",
     CastRayClosestHitMSG, "PhysicsWorld::CastRay_ClosestHitMSG"},
    {"castray_allhits_notsorted(from:vector,to:vector,pivotSheetMask:integer):list(PhysicsCastHitInfo)",
     CastRayAllNotSortedSimpleMSG, "PhysicsWorld::CastRay_AllHitsSimpleFilterNotSortedMSG"},
    {"castray_allhits_notsorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):"
     "list(PhysicsCastHitInfo)",
     CastRayAllNotSortedMSG, "PhysicsWorld::CastRay_AllHitsNotSortedMSG"},
    {"castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer):list(PhysicsCastHitInfo)",
     CastRayAllSortedSimpleMSG, "PhysicsWorld::CastRay_AllHitsSimpleFilterSortedMSG"},
    {"castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):"
     "list(PhysicsCastHitInfo)",
     CastRayAllSortedMSG, "PhysicsWorld::CastRay_AllHitsSortedMSG"},
    {"castcapsule_closesthit(width:number,height:number,fromPos:vector,fromOrient:quaternion,toPos:vector,"
     "pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)",
     CapsuleClosestSimpleMSG, "PhysicsWorld::CastCapsule_ClosestHitSimpleFilterMSG"},
    {"castcapsule_closesthit(width:number,height:number,fromPos:vector,fromOrient:quaternion,toPos:vector,"
     "pivotSheetMask:integer,nodeMask:integer, shapeGroupMask:integer):list(PhysicsCastHitInfo)",
     CapsuleClosestMSG, "PhysicsWorld::CastCapsule_ClosestHitMSG"},
    {"castcapsule_allhits_sorted(width:number,height:number,fromPos:vector,fromOrient:quaternion,toPos:vector,"
     "pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)",
     CapsuleAllSortedSimpleMSG, "PhysicsWorld::CastCapsule_AllHitsSimpleFilterSortedMSG"},
    {"castcapsule_allhits_sorted(width:number,height:number,fromPos:vector,fromOrient:quaternion,toPos:vector,"
     "pivotSheetMask:integer,nodeMask:integer, shapeGroupMask:integer):list(PhysicsCastHitInfo)",
     CapsuleAllSortedMSG, "PhysicsWorld::CastCapsule_AllHitsSortedMSG"},
    {"castcapsule_allhits_notsorted(width:number,height:number,fromPos:vector,fromOrient:quaternion,toPos:vector,"
     "pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)",
     CapsuleAllNotSortedSimpleMSG, "PhysicsWorld::CastCapsule_AllHitsSimpleFilterNotSortedMSG"},
    {"castcapsule_allhits_notsorted(width:number,height:number,fromPos:vector,fromOrient:quaternion,toPos:vector,"
     "pivotSheetMask:integer,nodeMask:integer, shapeGroupMask:integer):list(PhysicsCastHitInfo)",
     CapsuleAllNotSortedMSG, "PhysicsWorld::CastCapsule_AllHitsNotSortedMSG"},
    {"checksphereoverlap(position:vector,radius:number,pivotSheetMask:integer):list(entity)", SphereSimpleMSG,
     "PhysicsWorld::CheckSphereOverlapSimpleFilterMSG"},
    {"checksphereoverlap(position:vector,radius:number,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):"
     "list(entity)",
     SphereMSG, "PhysicsWorld::CheckSphereOverlapMSG"},
    {"checkaabboxoverlap(min:vector,max:vector,pivotSheetMask:integer):list(entity)", AABBSimpleMSG,
     "PhysicsWorld::CheckAABBoxOverlapSimpleFilterMSG"},
    {"checkaabboxoverlap(min:vector,max:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list("
     "entity)",
     AABBMSG, "PhysicsWorld::CheckAABBoxOverlapMSG"},
    {"checkobboxoverlap(orientation:quaternion,center:vector,halfdiagonal:vector,pivotSheetMask:integer):list(entity)",
     OBBSimpleMSG, "PhysicsWorld::CheckOBBoxOverlapSimpleFilterMSG"},
    {"checkobboxoverlap(orientation:quaternion,center:vector,halfdiagonal:vector,pivotSheetMask:integer,nodeMask:"
     "integer,shapeGroupMask:integer):list(entity)",
     OBBMSG, "PhysicsWorld::CheckOBBoxOverlapMSG"},
    {"checkcapsuleoverlap(p0:vector,p1:vector,radius:number,pivotSheetMask:integer):list(entity)",
     CapsuleOverlapSimpleMSG, "PhysicsWorld::CheckCapsuleOverlapSimpleFilterMSG"},
    {"checkcapsuleoverlap(p0:vector,p1:vector,radius:number,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:"
     "integer):list(entity)",
     CapsuleOverlapMSG, "PhysicsWorld::CheckCapsuleOverlapMSG"},
    {"checkactoroverlap(actor:entity,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list(entity)",
     ActorOverlapMSG, "PhysicsWorld::CheckActorOverlapMSG"},
    {"setcollisiongroupflag(group0:integer,group1:integer,allowcollision:truth)", SetCollisionGroupFlagMSG,
     "PhysicsWorld::SetCollisionGroupFlagMSG"},
    {"SetActorPairCollisionFlag(rigidBody0:entity,rigidBody1:entity,allowcollision:truth)",
     SetActorPairCollisionFlagMSG, "PhysicsWorld::SetActorPairCollisionFlagMSG"},
    {"GetActorPairCollisionFlag(rigidBody0:entity,rigidBody1:entity):truth", GetActorPairCollisionFlagMSG,
     "PhysicsWorld::GetActorPairCollisionFlagMSG"},
    {"CreateBatchQuery:integer", CreateBatchQueryMSG, "PhysicsWorld::CreateBatchQueryMSG"},
    {"castcapsule_allhitsnotsortedbatched(batchqueryid:integer,width:number,height:number,fromPos:vector,fromOrient:"
     "quaternion,toPos:vector,pivotSheetMask:integer,nodeMask:integer, shapeGroupMask:integer):integer",
     CastCapsuleBatchedMSG, "PhysicsWorld::CastCapsule_AllHitsNotSortedBatchedMSG"},
    {"ExecuteBatchQuery(batchQueryId:integer)", ExecuteBatchQueryMSG, "PhysicsWorld::ExecuteBatchQueryMSG"},
    {"GetBatchQueryResult(batchQueryId:integer):list(PhysicsCastHitInfo)", GetBatchQueryResultMSG,
     "PhysicsWorld::GetBatchQueryResultMSG"},
    {"BeginClothSimulation", BeginClothSimulationMSG, "PhysicsWorld::BeginClothSimulationMSG"},
    {"WaitForClothSimulation", WaitForClothSimulationMSG, "PhysicsWorld::WaitForClothSimulationMSG"},
};

// Property accessors: plain functions that receive the entity as void* and forward to its methods.
// The integer properties travel as uint32_t and are cast on the way in and out.
Vector GetGravityThunk(void* p) { return World(p)->GetGravity(); }
void SetGravityThunk(void* p, const Vector& v) { World(p)->SetGravity(v); }
uint32_t GetMaxStepsThunk(void* p) { return static_cast<uint32_t>(World(p)->GetMaxNumIntegrationSteps()); }
void SetMaxStepsThunk(void* p, uint32_t v) { World(p)->SetMaxNumIntegrationSteps(static_cast<int32_t>(v)); }
uint32_t GetRateThunk(void* p) { return static_cast<uint32_t>(World(p)->GetIntegrationRateInHz()); }
void SetRateThunk(void* p, uint32_t v) { World(p)->SetIntegrationRateInHz(static_cast<int32_t>(v)); }

Entity* PhysicsWorldFactory(int, EntityType* type) { return new PhysicsWorld(type); }

}  // namespace

// The table is static, so the caller must not free it; count must not be null.
const WorldMessage* GetPhysicsWorldMessages(int* count) {
  *count = static_cast<int>(sizeof(kMessages) / sizeof(kMessages[0]));
  return kMessages;
}

EntityType* RegisterPhysicsWorldType() {
  // A repeated call returns the existing type, so properties and handlers are added once.
  if (PhysicsWorld::s_type) return PhysicsWorld::s_type;
  EntityType* type = new EntityType("PhysicsWorld", RegisterNodeType());
  PhysicsWorld::s_type = type;
  type->SetFactory(PhysicsWorldFactory);
  // The results are not needed here; the list types are resolved before the handlers whose
  // signatures name them are added.
  ResolveDataType("list(PhysicsCastHitInfo)");
  ResolveDataType("list(entity)");
  type->AddVectorProperty("gravity", GetGravityThunk, "PhysicsWorld::GetGravity", SetGravityThunk,
                          "PhysicsWorld::SetGravity", "control=string", "ConstVectorRef");
  // The range 0 to 128 is only part of the control text; the setter itself does not clamp.
  type->AddIntegerProperty("maxPhysicsIntegrationTimesteps", GetMaxStepsThunk,
                           "PhysicsWorld::GetMaxNumIntegrationSteps", SetMaxStepsThunk,
                           "PhysicsWorld::SetMaxNumIntegrationSteps",
                           "control=slider|min=0|max=128|caption=Max integration steps", "int");
  type->AddIntegerProperty("physicsIntegrationRateInHz", GetRateThunk, "PhysicsWorld::GetIntegrationRateInHz",
                           SetRateThunk, "PhysicsWorld::SetIntegrationRateInHz",
                           "control=slider|min=0|max=120|caption=Integration rate (Hz)", "int");
  // The name must stay the same as the one SendSimulateDoneToCurrentWorld looks up.
  type->AddMessage("SimulateDone");
  for (const WorldMessage& message : kMessages) {
    type->AddMessageHandler(message.signature, message.handler, nullptr, message.handlerName);
  }
  // Comes last, after all properties, messages and handlers have been added.
  type->Finalize();
  return type;
}

// Works without a registered type as well, since deleting null does nothing. Clearing the pointer
// lets a later registration build the type anew.
void UnregisterPhysicsWorldType() {
  delete PhysicsWorld::s_type;
  PhysicsWorld::s_type = nullptr;
}

}  // namespace Physics
