// The registered script type "Asset", the base of every asset kind.
#include "kernel/assets/asset.h"
#include "kernel/script/runtime/script.h"

namespace {

const char* GetFileNameAssetPathThunk(void* object) {
  return static_cast<Asset*>(static_cast<Entity*>(object))->GetAssetName();
}

// Script types over an asset type copy its asset fields.
EntityType* MakeScriptAssetType(const char* name, EntityType* base) { return new AssetType(name, 0, base, true); }

}  // namespace

Asset* Asset::Create(void* memory, AssetType* type) { return ConstructAsset<Asset>(memory, type); }

AssetType* RegisterAssetType() {
  if (Asset::s_type) return Asset::s_type;
  AssetType* type = new AssetType("Asset", 0, g_entityType, false);
  Asset::s_type = type;
  type->SetAssetFactory(Asset::Create);
  type->AddStringProperty("fileNameAssetPath", GetFileNameAssetPathThunk, "Asset::GetFileNameAssetPathAsChar",
                          nullptr, nullptr, "control=string", "const char*");
  type->Finalize();
  SetScriptAssetTypeMaker(MakeScriptAssetType);
  return type;
}

void UnregisterAssetType() {
  SetScriptAssetTypeMaker(nullptr);
  delete Asset::s_type;
  Asset::s_type = nullptr;
}
