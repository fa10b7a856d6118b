#include "kernel/ai/wayfind/skeleton/aizonenodes.h"

#include "kernel/script/entity/entitytype.h"

EntityType* AIPathDataSeedPointNode::s_type = nullptr;

namespace {

Entity* SeedPointFactory(int, EntityType* type) { return new AIPathDataSeedPointNode(type); }

}  // namespace

EntityType* RegisterAIPathDataSeedPointNodeType() {
  if (AIPathDataSeedPointNode::s_type) return AIPathDataSeedPointNode::s_type;
  EntityType* type = new EntityType("AIPathDataSeedPointNode", RegisterPivotNodeType());
  AIPathDataSeedPointNode::s_type = type;
  type->SetFactory(SeedPointFactory);
  type->Finalize();
  return type;
}

void UnregisterAIPathDataSeedPointNodeType() {
  delete AIPathDataSeedPointNode::s_type;
  AIPathDataSeedPointNode::s_type = nullptr;
}
