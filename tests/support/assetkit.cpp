/*
 * Sets up an asset system by registering the asset types before the manager is made, and takes it
 * down with the types going last. Assets are created straight from their type; fragment bodies are
 * read from memory, and derived data is written to memory for comparison.
 */
#include "tests/support/assetkit.h"

#include "kernel/assets/fragment/fragment.h"
#include "kernel/assets/sequence/propertysequenceasset.h"
#include "kernel/assets/textres/textres.h"
#include "libs/adapter/compressingstreambuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"

namespace {
bool g_assetTypeKeptElsewhere = false;
}  // namespace

void AssetKit::SetAssetTypeKeptElsewhere(bool kept) { g_assetTypeKeptElsewhere = kept; }

AssetKit::AssetKit(bool useAssetBlocks) : m_manager(nullptr) {
  // Fixed here for the destructor, so a change of the flag during the kit's life does not alter
  // who unregisters the type.
  m_ownsAssetType = !g_assetTypeKeptElsewhere;
  RegisterAssetType();
  TextRes::Register();
  PropertySequenceAsset::Register();
  Fragment::Register();
  m_manager = new AssetManager(useAssetBlocks);
}

AssetKit::~AssetKit() {
  m_manager->DeleteAllAssets();
  delete m_manager;
  // The last kind registered goes first. Testing i-- > 0 lets the unsigned index end at 0: three
  // kinds give 2, 1, 0.
  for (size_t i = m_kinds.size(); i-- > 0;) RecordingAsset::Unregister(m_kinds[i]);
  Fragment::Unregister();
  PropertySequenceAsset::Unregister();
  TextRes::Unregister();
  if (m_ownsAssetType) UnregisterAssetType();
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

Fragment* AssetKit::MakeFragment(const char* path, const void* body, int32_t size) {
  Asset* asset = m_manager->FindAsset(path, Fragment::s_type);
  if (asset) {
    // The same object is emptied and read again, so pointers to it stay good.
    m_manager->ResetAsset(asset);
  } else {
    asset = MakeAsset(Fragment::s_type, path);
  }
  Fragment* fragment = CastToFragment(asset);
  if (!fragment) return nullptr;
  MemoryStreamBuffer stream(const_cast<void*>(body), static_cast<uint32_t>(size), false);
  if (!fragment->Read(stream)) return nullptr;
  fragment->SetLoadedFrom(1, 0);
  return fragment;
}

std::vector<uint8_t> AssetKit::DerivedRecord(Asset* asset, int platformKind) {
  MemoryStreamBuffer body;
  if (asset->IsDerivedCompressed()) {
    CompressingStreamBuffer deflater(&body, -1);
    NativeStreamWriter writer(platformKind, &deflater);
    asset->WriteDerived(writer, nullptr);
    // Deflate holds back output until it is finished, so the body is complete only after this call
    // and must not be copied earlier.
    deflater.Finish();
  } else {
    NativeStreamWriter writer(platformKind, &body);
    asset->WriteDerived(writer, nullptr);
  }
  const uint8_t* data = static_cast<const uint8_t*>(body.GetData());
  return std::vector<uint8_t>(data, data + body.GetSize());
}
