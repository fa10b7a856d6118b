#pragma once
// The scene node through which scripts set the world physics settings and
// cast rays, sweep capsules and test overlaps against the rigid scene. The
// first world created becomes the current one, which receives
// "SimulateDone" after every rigid-scene step.
#include <cstdint>

#include "kernel/scenegraph/node.h"
#include "libs/toolbox/vector.h"

class EntityType;

namespace Physics {

class PhysicsWorld : public Node {
public:
  static EntityType* s_type;
  // Null while none exists.
  static PhysicsWorld* GetCurrent() { return s_current; }

  explicit PhysicsWorld(EntityType* type);
  ~PhysicsWorld() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(PhysicsWorld)); }

  Vector GetGravity() const { return Vector(m_gravity.x, m_gravity.y, m_gravity.z); }
  void SetGravity(const Vector& gravity);
  int32_t GetMaxNumIntegrationSteps() const { return m_maxSteps; }
  void SetMaxNumIntegrationSteps(int32_t steps);
  int32_t GetIntegrationRateInHz() const { return m_rate; }
  void SetIntegrationRateInHz(int32_t hertz);

private:
  static PhysicsWorld* s_current;
  Vector4 m_gravity;
  int32_t m_maxSteps;
  int32_t m_rate;
};

// One registered message: its signature, native handler and handler name.
struct WorldMessage {
  const char* signature;
  void (*handler)(void*, ValueCell*);
  const char* handlerName;
};
// The 31 messages in registration order.
const WorldMessage* GetPhysicsWorldMessages(int* count);

EntityType* RegisterPhysicsWorldType();
void UnregisterPhysicsWorldType();
// "SimulateDone" to the current physics world, when there is one.
void SendSimulateDoneToCurrentWorld();

}  // namespace Physics
