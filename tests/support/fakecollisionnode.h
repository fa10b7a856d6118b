#pragma once
// A stand-in for the scene graph's collision node: an entity of the type
// "FakeCollisionNode" with a pivot-sheet collision mask and a node mask the
// test sets. It records every synchronisation from physics (frame and
// thread) and keeps the frame of the last one as the real node does.
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/collision/physx/physx_services.h"
#include "kernel/script/entity/entity.h"

class EntityType;

class FakeCollisionNode : public Entity, public Physics::CollisionNodeLink {
public:
  static EntityType* s_type;
  // Registers the type (once) under the "Entity" type; the unregistering
  // twin deletes it.
  static EntityType* RegisterType();
  static void UnregisterType();
  static FakeCollisionNode* Create();

  explicit FakeCollisionNode(EntityType* type) : Entity(type) {}

  void SyncTransformFromPhysics() override;
  int32_t GetLastSyncFrame() const override { return m_lastSyncFrame; }
  void SetLastSyncFrame(int32_t frame) override { m_lastSyncFrame = frame; }
  uint32_t GetPivotSheetCollisionMask() const override { return m_collisionMask; }
  uint32_t GetNodeMask() const override { return m_nodeMask; }
  bool IsNodeEnabled() const override { return m_enabled; }
  bool IsSubscribingToCollisionInfo() const override { return m_subscribing; }
  void AddContactPointInfo(const Physics::ContactInfo& info) override;
  const char* GetNodeName() const override { return m_name.c_str(); }
  int32_t GetNodeId() const override { return m_id; }
  void SetWorldPosAndOrient(const Vector& position, const Quat& orientation, int flags) override;
  uint16_t GetPivotSheetMaterialIndex() const override { return m_materialIndex; }
  Entity* GetNodeBody() const override { return m_body; }
  Entity* GetNodeTemplateBody() const override { return m_templateBody; }

  uint32_t m_collisionMask = 0;
  uint32_t m_nodeMask = 0;
  uint16_t m_materialIndex = 0;
  // The node's articulated body and, as for a model node, its model's
  // template body (not owned).
  Entity* m_body = nullptr;
  Entity* m_templateBody = nullptr;
  bool m_enabled = true;
  bool m_subscribing = false;
  std::string m_name;
  int32_t m_id = 0;
  // Capsule nodes: the scene answers with these.
  bool m_capsule = false;
  float m_width = 0.0f;
  float m_height = 0.0f;
  Vector m_position;
  // Every world transform set, with its flags.
  struct Placement {
    Vector position;
    Quat orientation;
    int flags;
  };
  std::vector<Placement> m_placements;
  // Every record handed over, with the thread that handed it.
  std::vector<Physics::ContactInfo> m_records;
  std::vector<uint32_t> m_recordThreads;
  int32_t m_lastSyncFrame = -1;
  // The frame counter's value (as the last sync frame held it) and the
  // thread of each synchronisation.
  std::vector<int32_t> m_syncFramesBefore;
  std::vector<uint32_t> m_syncThreads;
};
