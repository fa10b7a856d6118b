#pragma once
// The one owner of every asset: ids, the path index, creation and loading
// on request (derived file, source, or the kind's placeholder), derived-file
// writing, path variants, and the stream-data steps that the asset stream
// manager and the load blocks ask for. One instance, from engine start-up to
// the end of the process; main thread only, except ReadStreamData, which
// the asset stream manager calls on its streaming thread between the
// main-thread PrepareStreamData and FinishStreamData of the same asset.
//
// Ids: entry i of the table is the asset with id i; entry 0 is never used;
// freed ids are reused last in, first out. The path index hashes names with
// Crc32NoCase into 1543 buckets; lookups compare names ignoring ASCII case
// and the native type (script types skipped up the parent chain).
//
// Derived file (every word in the target's byte order): u32 version
// (type version + 0x70000), u32 source CRC, then the kind's body, a zlib
// stream when the kind and the manager both compress. The stream data file
// ("_s") holds only the stream data, compressed the same way.
#include <cstdint>

#include "kernel/assets/asset.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class StreamBuffer;

// The buckets of the path index.
const uint32_t kAssetPathBuckets = 1543;

class AssetManager {
public:
  // useAssetBlocks: assets come from asset blocks (single-file loading off,
  // source checking off, assets in ALLOCATOR_ASSET_BLOCK). Publishes itself
  // and installs the asset system's services for the layers below.
  explicit AssetManager(bool useAssetBlocks);
  // Unpublishes itself; assets still alive are left to the process end.
  ~AssetManager();
  // Deletes every registered asset, newest id first, an asset that another
  // asset uses after its users (tests, tools).
  void DeleteAllAssets();
  // Deletes the assets whose objects lie in [begin, end) the same way (the
  // memory of an asset block about to be given back).
  void DeleteAssetsInMemory(const void* begin, const void* end);

  static AssetManager* GetInstance();

  // --- Ids and the path index.
  int32_t RegisterAsset(Asset* asset);
  void UnregisterAsset(int32_t id);
  void IndexAsset(Asset* asset);
  void UnindexAsset(Asset* asset);
  Asset* GetAsset(int32_t id) const;
  int GetTableSize() const { return m_assets.Count(); }
  // The first asset of that path (ASCII case ignored) whose native type is
  // the native type of type; nothing is loaded.
  Asset* FindAsset(const char* path, EntityType* type) const;

  // --- Loading. Never null unless the type cannot make an asset.
  Asset* LoadSingleAsset(AssetType* type, const char* path, bool loadNow);
  void LoadFromDerived(Asset* asset, int platformKind);
  // The kind's ReadDerived over the stream (inflating size bytes, -1 to the
  // end, when compressed); loaded (stamp 1) on success. False when the body
  // does not read: the asset is then reset.
  bool ReadDerivedBody(Asset* asset, StreamBuffer& stream, int32_t size);
  void LoadFromSource(Asset* asset);
  // False when the derived file cannot be written.
  bool WriteDerived(Asset* asset, int platformKind);
  // A fresh instance of the asset's type in the same memory, keeping its
  // name, reference count and users (who hear OnUsedAssetUnloaded).
  void ResetAsset(Asset* asset);

  // --- Stream data.
  void PrepareStreamData(Asset* asset, void** handle);
  // False (with a warning naming the stream and the asset) when the data
  // does not read whole: it does not inflate, or the stream fails.
  bool ReadStreamData(StreamBuffer& stream, Asset* asset, void* handle, int32_t size);
  // Without readWhole the data read is given up and the asset takes its
  // placeholder, as an asset whose derived data does not read does.
  void FinishStreamData(Asset* asset, void** handle, bool notify, bool readWhole = true);
  void UnloadStreamData(Asset* asset, int32_t block, bool notify);
  bool LoadStreamDataFile(Asset* asset, void* handle);
  void LoadStreamDataNow(Asset* asset, bool notify);
  void LoadStreamDataFromStream(StreamBuffer& stream, Asset* asset);

  // --- Paths.
  Str GetDerivedDirectory(int platformKind) const;
  void ApplyPathVariant(Str& path, bool lowViolence, bool language, bool platform) const;
  Str ResolveVariantPath(const char* path) const;
  Str StripDataRoot(const char* path) const;
  const char* GetDataRoot() const { return m_dataRoot.CStr(); }

  // The nodes among the asset's users, following users that are assets.
  void CollectUserNodes(Asset* asset, vec<Entity*>& out) const;

  // --- Switches.
  bool GetFullDataStreamingDisabled() const { return m_fullDataStreamingDisabled; }
  void SetFullDataStreamingDisabled(bool on) { m_fullDataStreamingDisabled = on; }
  bool GetCompressDerived() const { return m_compressDerived; }
  void SetCompressDerived(bool on) { m_compressDerived = on; }
  bool GetReleaseUnreferenced() const { return m_releaseUnreferenced; }
  void SetReleaseUnreferenced(bool on) { m_releaseUnreferenced = on; }
  bool GetSourceCheckingDisabled() const { return m_sourceCheckingDisabled; }
  bool GetSingleFileLoading() const { return m_singleFileLoading; }
  void SetSingleFileLoading(bool on) { m_singleFileLoading = on; }
  bool GetUseAssetBlocks() const { return m_useAssetBlocks; }
  int GetAssetAllocatorId() const;

private:
  AssetManager(const AssetManager&) = delete;
  AssetManager& operator=(const AssetManager&) = delete;

  vec<Asset*> m_assets;
  HashMap<uint32_t, vec<Asset*>> m_byPath;
  vec<int32_t> m_freeIds;
  bool m_fullDataStreamingDisabled;
  bool m_compressDerived;
  bool m_releaseUnreferenced;
  CategoryStr<kAssetMemoryCategory> m_dataRoot;
  CategoryStr<kAssetMemoryCategory> m_derivedDirectories[kAssetPlatformKindCount];
  CategoryStr<kAssetMemoryCategory> m_lowViolenceDerivedDirectories[kAssetPlatformKindCount];
  bool m_sourceCheckingDisabled;
  bool m_singleFileLoading;
  bool m_useAssetBlocks;
};

// Turns the manager's release switch off while it lives; the saved value
// comes back afterwards.
class AssetReleaseSuspender {
public:
  AssetReleaseSuspender();
  ~AssetReleaseSuspender();

private:
  AssetReleaseSuspender(const AssetReleaseSuspender&) = delete;
  AssetReleaseSuspender& operator=(const AssetReleaseSuspender&) = delete;

  bool m_saved;
};

// True while archives are mounted, or when the disk reports no free bytes.
bool IsFileSystemReadOnly();

// The asset system's services for the layers below it (streaming, load
// blocks, scene nodes, entities, the builtin "GetAsset"); the manager
// installs them at construction and removes them at destruction.
void InstallAssetServices();
void RemoveAssetServices();
