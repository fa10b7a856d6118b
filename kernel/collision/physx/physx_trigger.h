#pragma once
// The trigger actor (script type "Trigger" under "RigidBody"): a rigid body
// whose shapes are trigger shapes. The runtime reports the actors that enter
// and leave them (the trigger report), and a trigger enabled again reports
// the actors already inside it as entering.
//
// Each shape description is built twice: the source, flagged as a trigger
// shape with the node's groups mask and material, and a solid copy with an
// empty groups mask, which gives the actor its mass but never collides or
// triggers. A description gets its copy once, when the first actor after it
// was added is made; the copies go with the descriptions.
#include "kernel/collision/physx/physx_rigidbody.h"
#include "platform/physx/physx.h"

namespace Physics {

class Trigger : public RigidBody {
public:
  static EntityType* s_type;

  // Kinematic from the start.
  explicit Trigger(EntityType* type);
  ~Trigger() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Trigger)); }

  // The rigid body's Enable, then the actors already inside enter.
  void Enable() override;
  void ClearShapeDescriptions() override;

  int GetCopyCount() const { return m_copies.Count(); }

protected:
  // No actor for a triangle-mesh description unless static; else the
  // sources as trigger shapes followed by their solid copies.
  bool CollectActorShapes(NxActorDesc& desc) override;

private:
  vec<NxShapeDesc*> m_copies;
};

Trigger* CastToTrigger(Entity* entity);
EntityType* RegisterTriggerType();
void UnregisterTriggerType();

// Finds the actors overlapping each shape description at the trigger's world
// pose (the descriptions' own local poses are not applied), with the masks
// of the trigger's collision node and every group, and hands an entry record
// to the trigger's node for each one that is not the trigger and not static.
// Shapes other than spheres, boxes and capsules are skipped with the
// "TriggerReenabled" warning.
void ReportActorsInsideTrigger(Actor* trigger, const NxShapeDesc* const* descriptions, int count);

}  // namespace Physics
