#include "kernel/script/entity/nodeservices.h"

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"

namespace {

NodeServices* g_nodeServices = nullptr;
AssetServices* g_assetServices = nullptr;

Entity* CastToTypeOf(Entity* entity, EntityType* classType) {
  if (!entity || !classType || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(classType) ? entity : nullptr;
}

}  // namespace

NodeServices* GetNodeServices() { return g_nodeServices; }

NodeServices* SetNodeServices(NodeServices* services) {
  NodeServices* previous = g_nodeServices;
  g_nodeServices = services;
  return previous;
}

AssetServices* GetAssetServices() { return g_assetServices; }

AssetServices* SetAssetServices(AssetServices* services) {
  AssetServices* previous = g_assetServices;
  g_assetServices = services;
  return previous;
}

Entity* CastToNode(Entity* entity) {
  return g_nodeServices ? CastToTypeOf(entity, g_nodeServices->GetNodeType()) : nullptr;
}

Entity* CastToFragmentNode(Entity* entity) {
  return g_nodeServices ? CastToTypeOf(entity, g_nodeServices->GetFragmentNodeType()) : nullptr;
}
