#pragma once
// A recording stand-in for what the physics system asks of the scene graph
// and the frame: the play mode, frame counter and scaled frame time are what
// the test sets; collision nodes are the entities the test declared as such.
// It records every registration request, "SimulateDone", node-resource
// release and collision-node transform update, in order. Installs itself
// while alive.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kernel/collision/physx/physx_services.h"

class FakePhysicsScene : public Physics::SceneLink {
public:
  FakePhysicsScene();
  ~FakePhysicsScene() override;

  int GetPlayMode() const override { return m_playMode; }
  int32_t GetFrameCounter() const override { return m_frame; }
  float GetScaledFrameTime() const override { return m_scaledTime; }
  Physics::CollisionNodeLink* CastToCollisionNode(Entity* entity) override;
  void UpdateNodeRegistration(Entity* owner) override;
  void SendSimulateDone() override { m_calls.push_back("SimulateDone"); }
  void ReleaseNodeResources() override { m_calls.push_back("ReleaseNodeResources"); }
  void UpdateCollisionNodeTransforms() override { m_calls.push_back("UpdateCollisionNodeTransforms"); }
  // A declared collision node that is a FakeCollisionNode with its capsule
  // flag set answers with its capsule.
  bool GetCapsuleNode(Entity* entity, float& width, float& height, Vector& worldPosition) override;

  // The entity answers as this collision node from now on.
  void AddCollisionNode(Entity* entity, Physics::CollisionNodeLink* node) { m_nodes[entity] = node; }
  int Count(const char* call) const;

  int m_playMode = 0;
  int32_t m_frame = 0;
  float m_scaledTime = 0.0f;
  std::vector<Entity*> m_registrationCalls;
  std::vector<std::string> m_calls;

private:
  std::map<Entity*, Physics::CollisionNodeLink*> m_nodes;
  Physics::SceneLink* m_previous;
};
