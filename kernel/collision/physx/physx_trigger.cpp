/*
 * Builds an actor whose shapes come in pairs, one that detects and one that stays solid, and
 * reports what already overlaps it when it is enabled. CollectActorShapes turns the rigid body's
 * descriptions into both sets and keeps the copies in m_copies, matched to the descriptions by
 * index. Enable runs one overlap query per supported source description and passes the actors
 * found to the collision node as trigger records. Registration fills the shared s_type, and
 * CastToTrigger gives null for everything until that has happened.
 */
#include "kernel/collision/physx/physx_trigger.h"

#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_reports.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"

namespace Physics {

EntityType* Trigger::s_type = nullptr;

namespace {

Entity* TriggerFactory(int, EntityType* type) { return new Trigger(type); }

}  // namespace

Trigger::Trigger(EntityType* type) : RigidBody(type) {
  m_physicsType = PHYSICS_TYPE_TRIGGER;
  SetMovementType(MOVEMENT_TYPE_KINEMATIC);
}

// Inside a destructor the call resolves to this class's version, so the copies are freed here; the
// base destructor can no longer reach the override.
Trigger::~Trigger() { ClearShapeDescriptions(); }

bool Trigger::CollectActorShapes(NxActorDesc& desc) {
  const vec<NxShapeDesc*>& sources = GetShapeDescriptions();
  if (m_movementType != MOVEMENT_TYPE_STATIC) {
    for (const NxShapeDesc* source : sources) {
      if (source->type == NX_SHAPE_MESH) return false;
    }
  }
  // Made once per description: the descriptions added since the last
  // actor get theirs now.
  for (int i = m_copies.Count(); i < sources.Count(); ++i) m_copies.PushBack(CopyShapeDescription(*sources[i]));
  // The flag goes onto the stored descriptions themselves, so it stays set for later actors. New
  // copies are taken above, before this loop touches their sources.
  for (NxShapeDesc* source : sources) {
    source->shapeFlags |= NX_TRIGGER_ENABLE;
    if (!AddActorShape(desc, source)) return false;
  }
  for (NxShapeDesc* copy : m_copies) {
    // A null entry still counts in m_copies and keeps the indices aligned with the descriptions,
    // so it is skipped and not removed.
    if (!copy) continue;
    copy->shapeFlags &= ~NX_TRIGGER_ENABLE;
    copy->groupsMask = NxGroupsMask{0, 0, 0, 0};
    if (!AddActorShape(desc, copy)) return false;
  }
  return true;
}

void Trigger::Enable() {
  RigidBody::Enable();
  const vec<NxShapeDesc*>& descriptions = GetShapeDescriptions();
  // Only the sources are passed: the copies have the same geometry and would repeat each query.
  ReportActorsInsideTrigger(this, descriptions.Data(), descriptions.Count());
}

void Trigger::ClearShapeDescriptions() {
  RigidBody::ClearShapeDescriptions();
  for (NxShapeDesc* copy : m_copies) DeleteShapeDescription(copy);
  // Emptying the list makes the next CollectActorShapes copy from index 0 again, and a repeated
  // clear finds nothing to delete twice.
  m_copies.Clear();
}

Trigger* CastToTrigger(Entity* entity) {
  if (!entity || !Trigger::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(Trigger::s_type) ? static_cast<Trigger*>(entity) : nullptr;
}

EntityType* RegisterTriggerType() {
  if (Trigger::s_type) return Trigger::s_type;
  EntityType* type = new EntityType("Trigger", RegisterRigidBodyType());
  Trigger::s_type = type;
  type->SetFactory(TriggerFactory);
  type->Finalize();
  return type;
}

void UnregisterTriggerType() {
  delete Trigger::s_type;
  Trigger::s_type = nullptr;
}

void ReportActorsInsideTrigger(Actor* trigger, const NxShapeDesc* const* descriptions, int count) {
  PhysicsSystem* system = PhysicsSystem::Get();
  CollisionNodeLink* node = trigger ? trigger->GetCollisionNode() : nullptr;
  if (!system || !trigger) return;
  // Without a collision node both masks passed to the queries are 0.
  const int32_t sheetMask = node ? static_cast<int32_t>(node->GetPivotSheetCollisionMask()) : 0;
  const int32_t nodeMask = node ? static_cast<int32_t>(node->GetNodeMask()) : 0;
  const Vector4 at = trigger->GetWorldPos();
  const Vector position(at.x, at.y, at.z);
  const Quat orientation = trigger->GetWorldOrient();
  vec<Entity*> found(kPhysXMemoryCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; i < count; ++i) {
    const NxShapeDesc* description = descriptions[i];
    if (!description) continue;
    switch (description->type) {
      case NX_SHAPE_SPHERE:
        system->CheckSphereOverlap(position, static_cast<const NxSphereShapeDesc*>(description)->radius, sheetMask,
                                   nodeMask, -1, found);
        break;
      case NX_SHAPE_BOX: {
        const NxVec3& half = static_cast<const NxBoxShapeDesc*>(description)->dimensions;
        system->CheckOBBOverlap(orientation, position, Vector(half.x, half.y, half.z), sheetMask, nodeMask, -1, found);
        break;
      }
      case NX_SHAPE_CAPSULE: {
        const NxCapsuleShapeDesc* capsule = static_cast<const NxCapsuleShapeDesc*>(description);
        // The segment along the orientation's Y axis.
        const Vector axis = trigger->ConvertDirectionToWorldSpace(Vector(0, capsule->height * 0.5f, 0));
        // The height spans the two cap centres. With height 2 and radius 0.5 the segment reaches 1
        // unit to each side of the position, and the caps make the whole capsule 3 units long.
        system->CheckCapsuleOverlap(Vector(position.x - axis.x, position.y - axis.y, position.z - axis.z),
                                    Vector(position.x + axis.x, position.y + axis.y, position.z + axis.z),
                                    capsule->radius, sheetMask, nodeMask, -1, found);
        break;
      }
      default: {
        Entity* owner = trigger->GetOwner();
        FormWarning("TriggerReenabled",
                    "Trigger %s can fail when reenabled, as shape type does not support overlap tests!\n",
                    owner && owner->GetName() ? owner->GetName() : "");
        break;
      }
    }
  }
  for (Entity* entity : found) {
    Actor* other = CastToActor(entity);
    if (!other || other == trigger || other->GetMovementType() == MOVEMENT_TYPE_STATIC) continue;
    AddTriggerRecord(node, trigger, other, 1);
  }
}

}  // namespace Physics
