#pragma once
// A stand-in for the scene graph's collision node: an entity of the type
// "FakeCollisionNode" with a pivot-sheet collision mask and a node mask the
// test sets. It records every synchronisation from physics (frame and
// thread) and keeps the frame of the last one as the real node does.
#include <cstdint>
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
  uint16_t GetPivotSheetMaterialIndex() const override { return m_materialIndex; }

  uint32_t m_collisionMask = 0;
  uint32_t m_nodeMask = 0;
  uint16_t m_materialIndex = 0;
  int32_t m_lastSyncFrame = -1;
  // The frame counter's value (as the last sync frame held it) and the
  // thread of each synchronisation.
  std::vector<int32_t> m_syncFramesBefore;
  std::vector<uint32_t> m_syncThreads;
};
