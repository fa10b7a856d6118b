#include "tests/support/assetkit.h"

#include "kernel/assets/sequence/propertysequenceasset.h"
#include "kernel/assets/textres/textres.h"

AssetKit::AssetKit(bool useAssetBlocks) : m_manager(nullptr) {
  RegisterAssetType();
  TextRes::Register();
  PropertySequenceAsset::Register();
  m_manager = new AssetManager(useAssetBlocks);
}

AssetKit::~AssetKit() {
  m_manager->DeleteAllAssets();
  delete m_manager;
  for (size_t i = m_kinds.size(); i-- > 0;) RecordingAsset::Unregister(m_kinds[i]);
  PropertySequenceAsset::Unregister();
  TextRes::Unregister();
  UnregisterAssetType();
}

AssetType* AssetKit::AddRecordingKind(const char* name, const RecordingKindOptions& options) {
  m_kinds.push_back(RecordingAsset::Register(name, options));
  return m_kinds.back();
}

Asset* AssetKit::MakeAsset(AssetType* type, const char* path) {
  Asset* asset = CastToAsset(type->CreateInstance(0));
  if (asset) asset->SetName(path);
  return asset;
}
