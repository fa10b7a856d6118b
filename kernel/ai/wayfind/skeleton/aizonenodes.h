#pragma once
// The markers a level designer places to steer the generation of AI path
// data. The generator belongs to the editor: here they are loaded with the
// scene, keep what they hold and do nothing else.
//
// The seed point is a position from which the generator starts.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"

class AIPathDataSeedPointNode : public PivotNode {
public:
  explicit AIPathDataSeedPointNode(EntityType* type) : PivotNode(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AIPathDataSeedPointNode)); }

  static EntityType* s_type;
};

// "AIPathDataSeedPointNode" on "PivotNode", its factory only (once).
EntityType* RegisterAIPathDataSeedPointNodeType();
void UnregisterAIPathDataSeedPointNodeType();
