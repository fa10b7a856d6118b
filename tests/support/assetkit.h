#pragma once
// The asset system for tests: the "Asset", "textres" and
// "PropertySequenceAsset" types, recording
// kinds on request and an asset manager, over the script registries of a
// ScriptKit or scene fixture that outlives the kit. The destructor deletes
// every asset first, then the manager and the asset types: users of assets
// go before the kit, and so do script types over asset types
// (ShutdownScripts).
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "tests/support/recordingasset.h"

class AssetKit {
public:
  explicit AssetKit(bool useAssetBlocks = false);
  ~AssetKit();

  AssetKit(const AssetKit&) = delete;
  AssetKit& operator=(const AssetKit&) = delete;

  AssetManager& Manager() { return *m_manager; }
  // A recording kind (recordingasset.h), unregistered with the kit.
  AssetType* AddRecordingKind(const char* name, const RecordingKindOptions& options);
  // A new asset of the type named path (not loaded, not referenced).
  Asset* MakeAsset(AssetType* type, const char* path);

private:
  AssetManager* m_manager;
  std::vector<AssetType*> m_kinds;
};
