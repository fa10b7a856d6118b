/*
 * Pairs a sheet's friction and restitution with a material in the physics system, reached through
 * GetScenePivotMaterials; when that gives null, the values are still kept and announced. The
 * constructor creates the material and the destructor releases it, while the setters store the
 * value first and tell the sheet's users last. Two keys are in play: setters and queries look up
 * by the current unique id, whereas release and rekeying use m_materialKey, the key under which
 * the sheet's own material is held.
 */
#include "kernel/assets/book/pivotsheet.h"

#include "kernel/scenegraph/collisionservices.h"
#include "kernel/script/entity/entitytype.h"

EntityType* PivotSheet::s_type = nullptr;

namespace {

PivotSheet* AsPivotSheet(void* object) { return static_cast<PivotSheet*>(static_cast<Entity*>(object)); }
float GetFrictionThunk(void* object) { return AsPivotSheet(object)->GetFriction(); }
void SetFrictionThunk(void* object, float value) { AsPivotSheet(object)->SetFriction(value); }
float GetRestitutionThunk(void* object) { return AsPivotSheet(object)->GetRestitution(); }
void SetRestitutionThunk(void* object, float value) { AsPivotSheet(object)->SetRestitution(value); }
uint32_t GetCollisionMaskThunk(void* object) { return AsPivotSheet(object)->GetCollisionMask(); }
void SetCollisionMaskThunk(void* object, uint32_t mask) { AsPivotSheet(object)->SetCollisionMask(mask); }

}  // namespace

// The Sheet base has already drawn the unique id, so it can serve as the key here. If
// CreateMaterial refuses, m_ownsMaterial stays 0 and the destructor releases nothing.
PivotSheet::PivotSheet(EntityType* type)
    : Sheet(type), m_restitution(0.0f), m_friction(0.0f), m_collisionMask(1), m_materialKey(0), m_ownsMaterial(0) {
  ScenePivotMaterials* materials = GetScenePivotMaterials();
  if (!materials) return;
  PivotMaterialDesc desc;
  desc.dynamicFriction = desc.staticFriction = m_friction;
  desc.restitution = m_restitution;
  desc.frictionCombineMode = PIVOT_COMBINE_MULTIPLY;
  desc.restitutionCombineMode = PIVOT_COMBINE_AVERAGE;
  if (materials->CreateMaterial(GetUniqueID(), desc)) {
    m_materialKey = GetUniqueID();
    m_ownsMaterial = 1;
  }
}

// The Sheet destructor runs after this one, so users hear NOTIFY_DESTROYED when the material is
// already released.
PivotSheet::~PivotSheet() {
  ScenePivotMaterials* materials = GetScenePivotMaterials();
  if (materials && m_ownsMaterial) materials->ReleaseMaterial(m_materialKey);
  m_ownsMaterial = 0;
}

int32_t PivotSheet::GetSize() const { return static_cast<int32_t>(sizeof(PivotSheet)); }

// SetUniqueID stores the new id before calling, so GetUniqueID is the new key. The old id is
// ignored because it may not be the material's key: made under 10 and refused at 20, the material
// is still under 10 when the id becomes 30, and the call is RekeyMaterial(10, 30).
void PivotSheet::OnUniqueIDChanged(int64_t) {
  ScenePivotMaterials* materials = GetScenePivotMaterials();
  if (!materials || !m_ownsMaterial || m_materialKey == GetUniqueID()) return;
  if (materials->RekeyMaterial(m_materialKey, GetUniqueID())) m_materialKey = GetUniqueID();
}

// With a null node each SendNotify is a full pass over the users, so all of them get one code
// before the next is sent.
void PivotSheet::NotifyUser(Node* node) {
  Sheet::NotifyUser(node);
  SendNotify(node, NOTIFY_FRICTION);
  SendNotify(node, NOTIFY_RESTITUTION);
  SendNotify(node, NOTIFY_COLLISION_MASK);
}

// The field is stored before users are told, so a handler that reads GetFriction gets the new
// value. The one value serves as both dynamic and static friction, as in the constructor.
void PivotSheet::SetFriction(float friction) {
  m_friction = friction;
  ScenePivotMaterials* materials = GetScenePivotMaterials();
  if (materials && materials->HasMaterial(GetUniqueID())) materials->SetFriction(GetUniqueID(), friction, friction);
  NotifyUsers(NOTIFY_FRICTION);
}

void PivotSheet::SetRestitution(float restitution) {
  m_restitution = restitution;
  ScenePivotMaterials* materials = GetScenePivotMaterials();
  if (materials && materials->HasMaterial(GetUniqueID())) materials->SetRestitution(GetUniqueID(), restitution);
  NotifyUsers(NOTIFY_RESTITUTION);
}

// The mask is no part of the material, so only the users need to hear of it.
void PivotSheet::SetCollisionMask(uint32_t mask) {
  m_collisionMask = mask;
  NotifyUsers(NOTIFY_COLLISION_MASK);
}

bool PivotSheet::HasMaterial() const {
  ScenePivotMaterials* materials = GetScenePivotMaterials();
  return materials && materials->HasMaterial(GetUniqueID());
}

uint16_t PivotSheet::GetMaterialIndex() const {
  ScenePivotMaterials* materials = GetScenePivotMaterials();
  return materials ? materials->GetMaterialIndex(GetUniqueID()) : 0;
}

Entity* PivotSheet::Create(int, EntityType* type) { return new PivotSheet(type); }

EntityType* PivotSheet::Register() {
  if (s_type) return s_type;
  EntityType* type = new EntityType("PivotSheet", Sheet::Register());
  s_type = type;
  type->SetFactory(PivotSheet::Create);
  // The range from 0 to 1 is in the control text only; the setters store the value they are given.
  type->AddNumberProperty("friction", GetFrictionThunk, "PivotSheet::GetFriction", SetFrictionThunk,
                          "PivotSheet::SetFriction", "control=slider|min=0|max=1", "float");
  type->AddNumberProperty("restitution", GetRestitutionThunk, "PivotSheet::GetRestitution", SetRestitutionThunk,
                          "PivotSheet::SetRestitution", "control=slider|min=0|max=1", "float");
  type->AddIntegerProperty("collisionMask", GetCollisionMaskThunk, "PivotSheet::GetCollisionMask",
                           SetCollisionMaskThunk, "PivotSheet::SetCollisionMask",
                           "control=autoflags|items=COLLISION_TYPES", "int");
  type->Finalize();
  return type;
}

void PivotSheet::Unregister() {
  delete s_type;
  s_type = nullptr;
}

PivotSheet* CastToPivotSheet(Entity* entity) {
  return entity && PivotSheet::s_type && entity->GetType() && entity->GetType()->IsOfType(PivotSheet::s_type)
             ? static_cast<PivotSheet*>(entity)
             : nullptr;
}
