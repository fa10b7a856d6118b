#pragma once
// The asset system for tests: the "Asset", "textres" and
// "PropertySequenceAsset" types, recording
// kinds on request and an asset manager, over the script registries of a
// ScriptKit or scene fixture that outlives the kit. The destructor deletes
// every asset first, then the manager and the asset types: users of assets
// go before the kit, and so do script types over asset types
// (ShutdownScripts).
#include <cstdint>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "tests/support/recordingasset.h"

class Fragment;

class AssetKit {
public:
  explicit AssetKit(bool useAssetBlocks = false);
  ~AssetKit();

  AssetKit(const AssetKit&) = delete;
  AssetKit& operator=(const AssetKit&) = delete;

  AssetManager& Manager() { return *m_manager; }
  // While set, kits made leave the "Asset" type to the owner that registered
  // it (a game kit whose asset-based script types outlive the asset kit).
  static void SetAssetTypeKeptElsewhere(bool kept);
  // A recording kind (recordingasset.h), unregistered with the kit.
  AssetType* AddRecordingKind(const char* name, const RecordingKindOptions& options);
  // A new asset of the type named path (not loaded, not referenced).
  Asset* MakeAsset(AssetType* type, const char* path);
  // The fragment asset of path holding a fragment body (Fragment::Write's
  // form), loaded; an existing one of that path is made afresh in place.
  // Null when the body does not read.
  Fragment* MakeFragment(const char* path, const void* body, int32_t size);
  Fragment* MakeFragment(const char* path, const std::vector<uint8_t>& body) {
    return MakeFragment(path, body.data(), static_cast<int32_t>(body.size()));
  }
  // The asset's derived body for a platform kind as a block record holds
  // it: deflated when the asset's kind compresses its derived data.
  static std::vector<uint8_t> DerivedRecord(Asset* asset, int platformKind);

private:
  AssetManager* m_manager;
  std::vector<AssetType*> m_kinds;
  bool m_ownsAssetType = false;
};
