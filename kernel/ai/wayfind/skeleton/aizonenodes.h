#pragma once
// The markers a level designer places to steer the generation of AI path
// data. The generator belongs to the editor: here they are loaded with the
// scene, keep what they hold and do nothing else.
//
// The seed point is a position from which the generator starts. The
// exploration area (a box the generator explores), the exclusion zone (a
// box left out) and the local zone (a box recomputed locally with its own
// resolution) are mock-up boxes that are neither drawn nor collide.
#include <cstdint>

#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/pivotnode.h"

class AIPathDataSeedPointNode : public PivotNode {
public:
  explicit AIPathDataSeedPointNode(EntityType* type) : PivotNode(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AIPathDataSeedPointNode)); }

  static EntityType* s_type;
};

// A mock-up box made invisible and without collision (physics type 0).
class AIPathDataZoneNode : public MockupBox {
public:
  explicit AIPathDataZoneNode(EntityType* type);
};

class AIPathDataExplorationAreaNode : public AIPathDataZoneNode {
public:
  explicit AIPathDataExplorationAreaNode(EntityType* type) : AIPathDataZoneNode(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AIPathDataExplorationAreaNode)); }

  static EntityType* s_type;
};

class AIPathDataExclusionZoneNode : public AIPathDataZoneNode {
public:
  explicit AIPathDataExclusionZoneNode(EntityType* type) : AIPathDataZoneNode(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AIPathDataExclusionZoneNode)); }

  static EntityType* s_type;
};

// Always aligned with the world axes: whatever turns it, its world
// orientation goes back to the identity. The three settings are stored as
// given (the sliders' ranges bind the editor only).
class AIPathDataLocalZoneNode : public AIPathDataZoneNode {
public:
  explicit AIPathDataLocalZoneNode(EntityType* type) : AIPathDataZoneNode(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AIPathDataLocalZoneNode)); }
  void OnTransformChanged(uint32_t flags) override;

  float GetLocalPitch() const { return m_localPitch; }
  void SetLocalPitch(float pitch) { m_localPitch = pitch; }
  float GetLocalGraphAccuracy() const { return m_localGraphAccuracy; }
  void SetLocalGraphAccuracy(float accuracy) { m_localGraphAccuracy = accuracy; }
  int32_t GetLocalNBSectors() const { return m_localNBSectors; }
  void SetLocalNBSectors(int32_t sectors) { m_localNBSectors = sectors; }

  static EntityType* s_type;

private:
  float m_localPitch = 0.35f;
  float m_localGraphAccuracy = 1.0f;
  int32_t m_localNBSectors = 64;
  // Set while the node puts its own orientation back, so that the change
  // this makes (always notified when the node asks for it) ends there.
  bool m_aligning = false;
};

// Each type once: "AIPathDataSeedPointNode" on "PivotNode", the exploration
// area, local zone and exclusion zone on "MockupBox" (registered first when
// missing); only the local zone adds properties.
EntityType* RegisterAIPathDataSeedPointNodeType();
void UnregisterAIPathDataSeedPointNodeType();
EntityType* RegisterAIPathDataExplorationAreaNodeType();
void UnregisterAIPathDataExplorationAreaNodeType();
EntityType* RegisterAIPathDataLocalZoneNodeType();
void UnregisterAIPathDataLocalZoneNodeType();
EntityType* RegisterAIPathDataExclusionZoneNodeType();
void UnregisterAIPathDataExclusionZoneNodeType();
