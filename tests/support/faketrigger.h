#pragma once
// A stand-in for the trigger actor (script type "Trigger" under the fake
// "RigidBody"): physics type 2, kinematic, one box whose shape is a trigger
// shape reporting entries, leaves and stays.
#include "tests/support/fakerigidbody.h"

class FakeTrigger : public FakeRigidBody {
public:
  static EntityType* s_type;
  static EntityType* RegisterType();
  static void UnregisterType();

  explicit FakeTrigger(EntityType* type);
};
