/*
 * Keeps the installed scene-graph and asset services and answers type tests through them. Each
 * setter returns the previous pointer so that a caller can put it back, and deletes neither
 * object. Without node services both casts give null.
 */
#include "kernel/script/entity/nodeservices.h"

#include <cstring>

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

Str NodeServices::GetFragmentDisplayName(Entity* fragment) const {
  const Str path = GetFragmentAssetPath(fragment);
  const char* text = path.CStr();
  const char* slash = std::strrchr(text, '/');
  const char* backslash = std::strrchr(text, '\\');
  // The later separator wins, so paths that mix both kinds work: "a/b\c.x.txt" gives "c.x.txt".
  const char* base = slash > backslash ? slash + 1 : (backslash ? backslash + 1 : text);
  // Searching from base ignores dots in folder names, and only the last extension is cut:
  // "c.x.txt" becomes "c.x".
  const char* dot = std::strrchr(base, '.');
  return Str(base, dot ? static_cast<int32_t>(dot - base) : static_cast<int32_t>(std::strlen(base)));
}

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
