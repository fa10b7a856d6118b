/*
 * Keeps the table of live assets, finds them by path and fills them from a derived file, a source
 * or a placeholder. LoadSingleAsset looks in the path index, creates what is absent and tries the
 * derived file first; data taken from a source is written out as a derived file and read back from
 * it. ResetAsset rebuilds an asset in its own memory, so pointers to it stay valid across a failed
 * or repeated load. LoadFromDerived and LoadFromSource return nothing: their callers ask the
 * asset's IsLoaded afterwards.
 */
#include "kernel/assets/assetmanager.h"

#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/messageid.h"
#include "libs/adapter/compressedstreambuffer.h"
#include "libs/adapter/compressingstreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/logsink.h"

namespace {

// The manager built last. A manager that was replaced leaves this pointer alone when it is
// destroyed.
AssetManager* g_assetManager = nullptr;

// Indexed by platform kind, as is the low-violence table below, so the entries must keep the order
// of the kinds.
const char* const kDerivedDirectoryNames[kAssetPlatformKindCount] = {"/derived_editor", "/derived_pc",
                                                                      "/derived_x360", "/derived_ps3", ""};
const char* const kLowViolenceDerivedDirectoryNames[kAssetPlatformKindCount] = {
    "/derived_lowviolence_editor", "/derived_lowviolence_pc", "/derived_lowviolence_x360",
    "/derived_lowviolence_ps3", ""};

// The version word of a derived file, read in the target's byte order.
uint32_t ReadDerivedVersionWord(StreamBuffer& stream, int platformKind) {
  uint32_t word = static_cast<uint32_t>(stream.ReadInt32());
  // ReadInt32 gives the word in PC order, so it is swapped only for a target whose byte order
  // differs from the PC's.
  if (GetPlatformByteOrder(platformKind) != GetPlatformByteOrder(PLATFORM_PC)) SwapBytes32(&word);
  return word;
}

// True when a registered asset other than asset is among its users (a
// texture whose sheet names it). Users are only compared, never followed:
// a user that is no asset may be gone.
bool IsUsedByAnotherAsset(const vec<Asset*>& assets, Asset* asset) {
  for (int u = 0; u < asset->GetUserCount(); ++u) {
    const Entity* user = asset->GetUser(u).entity;
    // An asset that uses itself does not count, or it could never be deleted ahead of the last
    // loop of DeleteAssetsInMemory.
    if (user == asset) continue;
    for (int id = 1; id < assets.Count(); ++id)
      if (assets[id] == user) return true;
  }
  return false;
}

}  // namespace

// A disk with no free byte counts as read-only, just as a mounted archive does.
bool IsFileSystemReadOnly() { return GetMountedArchiveCount() > 0 || GetFreeDiskSpace() == 0; }

// ---------------------------------------------------------------- construction

AssetManager::AssetManager(bool useAssetBlocks)
    : m_assets(kAssetMemoryCategory, ALLOCATOR_DEFAULT),
      m_byPath(kAssetMemoryCategory, ALLOCATOR_DEFAULT, kAssetPathBuckets),
      m_freeIds(kAssetMemoryCategory, ALLOCATOR_DEFAULT),
      m_fullDataStreamingDisabled(false),
      m_compressDerived(true),
      m_releaseUnreferenced(true),
      m_dataRoot("/data"),
      m_sourceCheckingDisabled(false),
      m_singleFileLoading(!useAssetBlocks),
      m_useAssetBlocks(useAssetBlocks) {
  // Slot 0 stays null, so the first asset gets id 1 and 0 can mean "not registered".
  m_assets.PushBack(nullptr);
  if (g_assetManager) FormLogLine("[AssetManager] A second asset manager replaces the first\n");
  g_assetManager = this;
  m_sourceCheckingDisabled = IsFileSystemReadOnly();
  if (m_sourceCheckingDisabled) FormLogLine("[AssetManager] Source file checking disabled; filesystem is read-only.");
  if (useAssetBlocks) m_sourceCheckingDisabled = true;
  if (m_sourceCheckingDisabled) FormLogLine("[AssetManager] Source file checking disabled; using asset blocks.");
  for (int kind = 0; kind < kAssetPlatformKindCount; ++kind) {
    m_derivedDirectories[kind] = kDerivedDirectoryNames[kind];
    m_lowViolenceDerivedDirectories[kind] = kLowViolenceDerivedDirectoryNames[kind];
  }
  InstallAssetServices();
}

AssetManager::~AssetManager() {
  RemoveAssetServices();
  // Assets left alive keep their ids; without the manager they no longer
  // unregister.
  if (g_assetManager == this) g_assetManager = nullptr;
}

// A null begin chooses every asset, whatever its address.
void AssetManager::DeleteAllAssets() { DeleteAssetsInMemory(nullptr, nullptr); }

// Deletes the assets whose address lies in [begin, end), so one that starts exactly at end stays.
// Users outside the range count too: a chosen asset that such a user holds is passed over by the
// first loop and deleted by the last one.
void AssetManager::DeleteAssetsInMemory(const void* begin, const void* end) {
  auto chosen = [begin, end](const Asset* asset) {
    const void* at = asset;
    return asset && (!begin || (at >= begin && at < end));
  };
  // An asset goes after the assets that use it: their destructors release
  // it. Assets that use each other in a ring are left to the last loop.
  for (bool deleted = true; deleted;) {
    deleted = false;
    for (int id = m_assets.Count() - 1; id > 0; --id) {
      // Read from the table at each step, because deleting one asset can release and delete
      // others; UnregisterAsset has set their slots to null and chosen refuses those.
      Asset* asset = m_assets[id];
      if (!chosen(asset) || IsUsedByAnotherAsset(m_assets, asset)) continue;
      DeleteEntity(asset);
      deleted = true;
    }
  }
  for (int id = m_assets.Count() - 1; id > 0; --id)
    if (chosen(m_assets[id])) DeleteEntity(m_assets[id]);
}

AssetManager* AssetManager::GetInstance() { return g_assetManager; }

int AssetManager::GetAssetAllocatorId() const {
  return m_useAssetBlocks ? ALLOCATOR_ASSET_BLOCK : ALLOCATOR_DEFAULT;
}

// ---------------------------------------------------------------- ids and the path index

int32_t AssetManager::RegisterAsset(Asset* asset) {
  // Takes the id freed last. ResetAsset gains from this: the destructor frees id 7, the
  // constructor that follows takes 7 again, and holders of the id see no change.
  if (m_freeIds.Count() > 0) {
    const int32_t id = m_freeIds[m_freeIds.Count() - 1];
    m_freeIds.Erase(m_freeIds.Count() - 1);
    m_assets[id] = asset;
    return id;
  }
  // A table that cannot grow gives 0, and the asset then exists without an id.
  if (!m_assets.PushBack(asset)) return 0;
  return m_assets.Count() - 1;
}

void AssetManager::UnregisterAsset(int32_t id) {
  if (id <= 0 || id >= m_assets.Count() || !m_assets[id]) return;
  // Has to come before the slot is cleared, since it needs the asset for its name hash.
  UnindexAsset(m_assets[id]);
  m_freeIds.PushBack(id);
  m_assets[id] = nullptr;
}

Asset* AssetManager::GetAsset(int32_t id) const { return id > 0 && id < m_assets.Count() ? m_assets[id] : nullptr; }

void AssetManager::IndexAsset(Asset* asset) {
  // Removes the entry under the old hash, so it must run before SetNameHash overwrites that hash;
  // otherwise a renamed asset would stay in its former list.
  UnindexAsset(asset);
  const uint32_t hash = Crc32NoCase(asset->GetAssetName());
  asset->SetNameHash(hash);
  vec<Asset*>* list = m_byPath.Find(hash);
  if (!list) {
    if (!m_byPath.Insert(hash, vec<Asset*>(kAssetMemoryCategory, ALLOCATOR_DEFAULT))) return;
    list = m_byPath.Find(hash);
  }
  list->PushBack(asset);
}

void AssetManager::UnindexAsset(Asset* asset) {
  const uint32_t hash = asset->GetNameHash();
  // This value marks an asset that has not been indexed.
  if (hash == 0xFFFFFFFFu) return;
  vec<Asset*>* list = m_byPath.Find(hash);
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    if ((*list)[i] != asset) continue;
    list->Erase(i);
    break;
  }
  // Empty lists are dropped, so the list pointer must not be used after this.
  if (list->Count() == 0) m_byPath.Remove(hash);
}

Asset* AssetManager::FindAsset(const char* path, EntityType* type) const {
  if (!path || !type) return nullptr;
  const vec<Asset*>* found = m_byPath.Find(Crc32NoCase(path));
  if (!found) return nullptr;
  EntityType* native = type->GetNativeType();
  const vec<Asset*>& list = *found;
  for (int i = 0; i < list.Count(); ++i) {
    Asset* asset = list[i];
    // The hash only picks the list; the name is compared too because different paths can share a
    // hash. Comparing native types lets a script type find the asset made for its native type,
    // while two kinds can each have an asset under one path.
    if (StrEqualsNoCase(asset->GetAssetName(), path) && asset->GetType()->GetNativeType() == native) return asset;
  }
  return nullptr;
}

// ---------------------------------------------------------------- loading

Asset* AssetManager::LoadSingleAsset(AssetType* type, const char* path, bool loadNow) {
  if (!type || !path) return nullptr;
  Asset* asset = FindAsset(path, type);
  // A missing asset is not tried again: once it has its placeholder, later requests return it as
  // it is.
  if (!asset || (!asset->IsLoaded() && !asset->IsMissing())) {
    if (!asset) {
      SetNextEntityFlag20();
      asset = CastToAsset(type->CreateInstance(0));
      if (!asset) return nullptr;
      asset->SetName(path);
      if (loadNow && !m_useAssetBlocks) asset->SetDeferred(false);
    }
    if (m_singleFileLoading) {
      // The order is derived file, source, placeholder; each step runs only if the asset is still
      // not loaded after the one before.
      if (asset->GetAssetType()->GetHasDerived(PLATFORM_PC)) LoadFromDerived(asset, PLATFORM_PC);
      if (!asset->IsLoaded()) {
        if (m_useAssetBlocks) {
          FormLogLine(
              "Failed to load single asset from derived (%s) when using asset blocks. Will use missing asset instead "
              "(source loading is not supported when using asset blocks).",
              path);
          asset->UseMissing();
        } else {
          if (asset->GetAssetType()->GetLoadsSource(PLATFORM_PC)) LoadFromSource(asset);
          if (!asset->IsLoaded()) {
            asset->UseMissing();
          } else if (asset->GetAssetType()->GetHasDerived(PLATFORM_PC)) {
            // The asset in use is read back from its derived file, as it will be on later runs.
            // The reset between clears what the source load left, and asset stays valid because
            // the object is rebuilt at the same address.
            WriteDerived(asset, PLATFORM_PC);
            ResetAsset(asset);
            LoadFromDerived(asset, PLATFORM_PC);
          }
        }
      }
    } else {
      FormLogLine(
          "[AssetManager] Notice that single file loading is currently disabled. Asset will not be loaded from single "
          "asset file (%s). Please ensure that this is the wanted behavior.",
          asset->GetFullFilePath().CStr());
    }
  }
  // Reached for assets found loaded as well, so a second request with loadNow set brings in stream
  // data that an earlier deferred one left out. With full data streaming disabled the stream data
  // is loaded even without loadNow, yet the asset remains marked as deferred.
  if ((loadNow || m_fullDataStreamingDisabled) && m_singleFileLoading) {
    if (asset->WantsStreamDataWithAsset() && !asset->IsStreamDataLoaded()) LoadStreamDataNow(asset, false);
    asset->SetDeferred(!loadNow);
  }
  return asset;
}

// Every failure here leaves the asset unloaded, and the caller goes on to its next choice.
void AssetManager::LoadFromDerived(Asset* asset, int platformKind) {
  const Str path = asset->GetDerivedPath(platformKind, true);
  FileBuffer file(path.CStr(), kFileRead | kFileBinary);
  if (!file.IsOpen()) return;
  // Without a source there is nothing to compare the file with, so only the version decides. A
  // type of raw version 3 accepts just 0x70003.
  if (!asset->GetAssetType()->GetLoadsSource(platformKind)) {
    // A body of another format version is not this kind's body: the file
    // counts as missing.
    const uint32_t version = ReadDerivedVersionWord(file, platformKind);
    if (file.HasError() || version != static_cast<uint32_t>(asset->GetAssetType()->GetDerivedVersion())) {
      FormLogLine("[AssetManager] Derived file %s has version %d, not %d\n", path.CStr(), static_cast<int32_t>(version),
                  asset->GetAssetType()->GetDerivedVersion());
      return;
    }
    // The header is two words, version and source crc; the crc is skipped here.
    file.Seek(8);
    ReadDerivedBody(asset, file, -1);
  } else if (asset->IsDerivedUpToDate(platformKind, &file)) {
    ReadDerivedBody(asset, file, -1);
  }
}

// The stream must stand just after the 8 header bytes, which are never compressed. size matters
// only to the inflater; a plain body is read straight from the stream.
bool AssetManager::ReadDerivedBody(Asset* asset, StreamBuffer& stream, int32_t size) {
  bool ok;
  if (asset->IsDerivedCompressed()) {
    CompressedStreamBuffer inflater(&stream, size);
    ok = asset->ReadDerived(inflater) && !inflater.HasError();
  } else {
    ok = asset->ReadDerived(stream) && !stream.HasError();
  }
  if (!ok) {
    FormLogLine("[AssetManager] The derived data of %s does not read\n", asset->GetAssetName());
    // A body that breaks off may have filled some fields already, so the asset is rebuilt rather
    // than left half read.
    ResetAsset(asset);
    return false;
  }
  // Stamp 1 is no source time; it is merely above 0, which is what IsLoaded tests.
  asset->SetLoadedFrom(1, 0);
  return true;
}

void AssetManager::LoadFromSource(Asset* asset) {
  const Str path = asset->GetFullFilePath();
  if (!FileExists(path.CStr())) return;
  FileBuffer file(path.CStr(), kFileRead | kFileReportWriteFailure);
  if (!file.IsOpen() || !asset->LoadSource(file)) return;
  int64_t time = 0;
  uint32_t crc = 0;
  asset->ComputeSourceStamp(&time, &crc);
  // Keeps LoadSingleAsset from looking for a stream data file after a source load, for kinds that
  // have no derived file to be read back from.
  asset->SetStateBits(Asset::STATE_STREAM_REQUESTED | Asset::STATE_STREAM_LOADED, true);
  asset->SetLoadedFrom(time, crc);
}

namespace {

// A derived or stream-data file being written: the file, and a deflating
// stream over it when compressed; the writer writes to whichever is last.
class DerivedFileOutput {
public:
  DerivedFileOutput(const Str& path, int platformKind)
      : m_file(path.CStr(), kFileWrite | kFileBinary | kFileReportWriteFailure),
        m_deflater(nullptr),
        m_writer(platformKind, &m_file) {}
  ~DerivedFileOutput() { Close(); }

  bool IsOpen() const { return m_file.IsOpen(); }
  // Bytes written before this call stay plain and those after it are deflated, which is how
  // WriteDerived keeps its header readable.
  void Compress() {
    m_deflater = new CompressingStreamBuffer(&m_file, -1);
    m_writer = NativeStreamWriter(m_writer.GetPlatformKind(), m_deflater);
  }
  NativeStreamWriter& Writer() { return m_writer; }
  // Ends the zlib stream and flushes; false when a byte was refused.
  bool Close() {
    bool ok = !m_file.HasError();
    if (m_deflater) {
      // Finish stands first so that it runs even after a file error, and before the flush below
      // because it still writes to the file. The destructor calls Close again, which is harmless
      // as the deflater is null by then; the writer must not be used after Close.
      ok = m_deflater->Finish() && !m_deflater->HasError() && ok;
      delete m_deflater;
      m_deflater = nullptr;
    }
    return m_file.Flush() && !m_file.HasError() && ok;
  }

private:
  // Declared first and so destroyed last: the deflater and the writer both refer to it.
  FileBuffer m_file;
  CompressingStreamBuffer* m_deflater;
  NativeStreamWriter m_writer;
};

}  // namespace

// Writes the asset's present contents for one platform, with a second file when the type has
// stream data there. False means that at least one of the files is not usable.
bool AssetManager::WriteDerived(Asset* asset, int platformKind) {
  const Str path = asset->GetDerivedPath(platformKind, false);
  const int32_t slash = path.FindLastChar('/');
  if (slash != Str::npos && slash > 0) {
    const Str directory(path.CStr(), slash);
    if (!DirectoryExists(directory.CStr())) CreateDirectoryTree(MapDirectory(directory.CStr()).CStr(), true);
  }
  DerivedFileOutput main(path, platformKind);
  if (!main.IsOpen()) {
    FormLogLine("[AssetManager] Cannot write the derived file %s\n", path.CStr());
    return false;
  }
  int64_t time = 0;
  uint32_t crc = 0;
  asset->ComputeSourceStamp(&time, &crc);
  // Written in the target's byte order, which ReadDerivedVersionWord undoes on reading.
  main.Writer().WriteUInt32(static_cast<uint32_t>(asset->GetAssetType()->GetDerivedVersion()));
  main.Writer().WriteUInt32(crc);
  const bool compressed = asset->IsDerivedCompressed();
  if (compressed) main.Compress();
  DerivedFileOutput* stream = nullptr;
  if (asset->GetAssetType()->GetHasStreamData(platformKind)) {
    stream = new DerivedFileOutput(asset->GetStreamDataPath(platformKind, false), platformKind);
    if (compressed) stream->Compress();
  }
  // If the stream data file did not open, the kind gets a null writer and the main file is still
  // written, but the result is false.
  asset->WriteDerived(main.Writer(), stream && stream->IsOpen() ? &stream->Writer() : nullptr);
  // Asked before the outputs are closed, since stream is deleted below. It tells data that could
  // not be formed from a write that failed, which ok records.
  const bool formed = !main.Writer().HasFailed() && !(stream && stream->Writer().HasFailed());
  bool ok = true;
  if (stream) {
    ok = stream->IsOpen() && stream->Close();
    delete stream;
  }
  // Close stands before ok so that the main file is finished even when the stream data file
  // failed.
  ok = main.Close() && ok;
  if (!formed) {
    // Nothing of a body that could not be formed is kept.
    FormLogLine("[AssetManager] The derived data of %s cannot be formed; %s is not written\n", asset->GetAssetName(),
                path.CStr());
    RemoveFile(path.CStr());
    if (asset->GetAssetType()->GetHasStreamData(platformKind))
      RemoveFile(asset->GetStreamDataPath(platformKind, false).CStr());
    return false;
  }
  if (!ok) FormLogLine("[AssetManager] The derived file %s was not written whole\n", path.CStr());
  return ok;
}

void AssetManager::ResetAsset(Asset* asset) {
  // Count, name, users and type are copied out first, because the destructor ends all of them.
  const uint32_t count = asset->GetRefCount();
  const Str name(asset->GetAssetName());
  vec<AssetUser> users(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; i < asset->GetUserCount(); ++i) users.PushBack(asset->GetUser(i));
  asset->UnloadAllStreamData(true);
  AssetType* type = asset->GetAssetType();
  void* memory = asset;
  asset->~Asset();
  SetNextEntityFlag20();
  Asset* fresh = type->CreateAsset(memory);
  fresh->SetName(name.CStr());
  fresh->AddRef(count);
  // AddUser is called once per reference held, so a user that held 3 has to be let go 3 times, as
  // before.
  for (int i = 0; i < users.Count(); ++i)
    for (uint32_t n = 0; n < users[i].count; ++n) fresh->AddUser(users[i].entity);
  fresh->NotifyUsersUnloaded();
}

// ---------------------------------------------------------------- users

void AssetManager::CollectUserNodes(Asset* asset, vec<Entity*>& out) const {
  // Follows users upwards through assets until it meets nodes: for a texture used by a sheet, the
  // sheet's nodes are collected. Results are appended, and a node reached in two ways appears
  // twice. Users are followed here, so they must be alive.
  for (int i = 0; i < asset->GetUserCount(); ++i) {
    Entity* user = asset->GetUser(i).entity;
    if (Entity* node = CastToNode(user)) {
      out.PushBack(node);
    } else if (Asset* used = CastToAsset(user)) {
      CollectUserNodes(used, out);
    }
  }
}

// ---------------------------------------------------------------- release suspender

AssetReleaseSuspender::AssetReleaseSuspender() : m_saved(true) {
  if (AssetManager* manager = AssetManager::GetInstance()) {
    // Saving the old value lets suspenders nest: the inner one saves and restores false, and only
    // the outer one turns releasing on again. Assets whose count reached 0 meanwhile are not
    // deleted at that point.
    m_saved = manager->GetReleaseUnreferenced();
    manager->SetReleaseUnreferenced(false);
  }
}

AssetReleaseSuspender::~AssetReleaseSuspender() {
  if (AssetManager* manager = AssetManager::GetInstance()) manager->SetReleaseUnreferenced(m_saved);
}
