#pragma once
// What the physics system needs of the scene graph and the engine's frame:
// the play mode, the frame counter, the scaled frame time, collision nodes
// and the physics world node. The scene graph (or a test) installs one link;
// without one the physics system takes play mode 1 (stopped), frame 0 and no
// time, and finds no collision nodes.
#include <cstdint>

#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"

class Entity;

namespace Physics {

// One contact or trigger record for a collision node (the script struct
// PhysicsContactInfo): type 1 a contact point or an entry, 2 touching ended
// or a leave; actorA the actor whose node receives it.
struct ContactInfo {
  int32_t type = 0;
  Entity* actorA = nullptr;
  Entity* actorB = nullptr;
  Vector point;
  Vector normal;
  float t = 0.0f;
  Vector motionOrForce;
};

// A collision node as the physics system sees it.
class CollisionNodeLink {
public:
  virtual ~CollisionNodeLink() {}
  // Pulls the node's actors' simulated poses into the node.
  virtual void SyncTransformFromPhysics() = 0;
  // The engine frame in which the node last synchronised (-1: never).
  virtual int32_t GetLastSyncFrame() const = 0;
  virtual void SetLastSyncFrame(int32_t frame) = 0;
  // The collision mask of the node's pivot sheet, 0 without a sheet.
  virtual uint32_t GetPivotSheetCollisionMask() const = 0;
  virtual uint32_t GetNodeMask() const = 0;
  // The node's enabled flag and its collision-info subscriptions: a node
  // takes records only with both.
  virtual bool IsNodeEnabled() const = 0;
  virtual bool IsSubscribingToCollisionInfo() const = 0;
  // Hands a record to the node, which keeps it for its subscribers. Called
  // from the simulation job's thread during the fetch, and on the main thread.
  virtual void AddContactPointInfo(const ContactInfo& info) = 0;
  // The node's name for warnings ("" without one) and its id number.
  virtual const char* GetNodeName() const = 0;
  virtual int32_t GetNodeId() const = 0;
  // Sets the node's world transform; flags as the pivot transform takes
  // them (1 from physics, 16 position, 32 orientation).
  virtual void SetWorldPosAndOrient(const Vector& position, const Quat& orientation, int flags) = 0;
  // The runtime material index of the node's pivot sheet, 0 without a sheet.
  virtual uint16_t GetPivotSheetMaterialIndex() const { return 0; }
  // The node's own articulated body; null without one.
  virtual Entity* GetNodeBody() const { return nullptr; }
  // For a model node, the template body of its main model resource, whose
  // parts stand in the model's rest pose; null for other nodes.
  virtual Entity* GetNodeTemplateBody() const { return nullptr; }
};

class SceneLink {
public:
  virtual ~SceneLink() {}
  // 0 playing, 1 stopped, 2 paused.
  virtual int GetPlayMode() const = 0;
  // The engine frame counter: advances once per rendered frame.
  virtual int32_t GetFrameCounter() const = 0;
  // This frame's scaled time in seconds (0 while paused).
  virtual float GetScaledFrameTime() const = 0;
  // The entity as a collision node, null when it is not one.
  virtual CollisionNodeLink* CastToCollisionNode(Entity* entity) = 0;
  // The owner of an actor changed its movement type: a scene node owner
  // re-evaluates its per-frame update registration; other entities nothing.
  virtual void UpdateNodeRegistration(Entity* owner) = 0;
  // "SimulateDone" to the physics world node, when one exists.
  virtual void SendSimulateDone() = 0;
  // Every node of the scene releases its resources, depth first.
  virtual void ReleaseNodeResources() = 0;
  // Every collision node updates its world transform.
  virtual void UpdateCollisionNodeTransforms() = 0;
  // False when the entity is no capsule collision node; else its width,
  // height and world position.
  virtual bool GetCapsuleNode(Entity* entity, float& width, float& height, Vector& worldPosition) = 0;
};

SceneLink* GetSceneLink();
// Returns the previous link.
SceneLink* SetSceneLink(SceneLink* link);

}  // namespace Physics
