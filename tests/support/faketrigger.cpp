/*
 * Registers the script type for trigger actors once, on top of the fake rigid body type, and makes
 * instances through its factory.
 */
#include "tests/support/faketrigger.h"

#include "kernel/script/entity/entitytype.h"

EntityType* FakeTrigger::s_type = nullptr;

namespace {
Entity* FakeTriggerFactory(int, EntityType* type) { return new FakeTrigger(type); }
}  // namespace

EntityType* FakeTrigger::RegisterType() {
  if (s_type) return s_type;
  s_type = new EntityType("Trigger", FakeRigidBody::RegisterType());
  s_type->SetFactory(FakeTriggerFactory);
  s_type->Finalize();
  return s_type;
}

void FakeTrigger::UnregisterType() {
  delete s_type;
  s_type = nullptr;
}

FakeTrigger::FakeTrigger(EntityType* type) : FakeRigidBody(type) {
  // Set after the base constructor has run, so these replace its values.
  m_physicsType = Physics::PHYSICS_TYPE_TRIGGER;
  m_movementType = Physics::MOVEMENT_TYPE_KINEMATIC;
  m_shapeFlags = NX_TRIGGER_ENABLE;
}
