#pragma once
// The base of every loadable resource and its entity type.
//
// An Asset is an entity whose type is an AssetType (entity kind 14). The
// asset manager (assetmanager.h) owns every asset: it gives the id, indexes
// the asset by its name (its path under the data root, such as
// "/sounds/door.wav") and drives the virtual operations below. At run time
// an asset comes from its derived file, from an asset block or as its kind's
// placeholder; loading from sources and writing derived files run only for
// a type whose per-platform source switch is set.
//
// The state word: bits 0-15 the reference count (AssetRef holders), bit 16
// missing (the placeholder is in use), bit 17 stream data requested, bit 18
// stream data loaded. Entity::FLAG_ASSET_PENDING (bit 4) marks an asset
// requested without immediate loading ("deferred").
//
// Users are the entities that hold AssetRefs to the asset; they hear
// Entity::OnUsedAssetLoaded and OnUsedAssetUnloaded when its stream data
// arrives or goes, and OnUsedAssetUnloaded after a reset.
//
// Stream data: a kind makes a handle (CreateStreamDataHandle), fills it
// (ReadStreamData, possibly on the streaming thread), turns it into stream
// data objects (FinishStreamData) and switches between sets of them
// (ActivateStreamData); with streamDataPerBlock one set is kept per stream
// block, keyed by the block allocator's current block of the thread that
// finished it (-1 without one).
#include <cstdint>
#include <cstring>
#include <new>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Asset;
class AssetType;
class Book;
class NativeStreamWriter;
class StreamBuffer;
class XmlElement;

// Memory categories: assets and their tables, asset types.
const int kAssetMemoryCategory = 70;
const int kAssetTypeMemoryCategory = 72;

// Platform kinds of derived data: 0 Editor, 1 PC, 2 X360, 3 PS3,
// 4 MaxPlugin (the values of PlatformKind). The engine loads for PC.
const int kAssetPlatformKindCount = 5;

// The first word of a derived file is the type's version plus this.
const int32_t kDerivedVersionBase = 0x70000;

// The stream data objects FinishStreamData produced for one block.
typedef vec<void*> StreamDataList;

// A kind's factory: constructs in place (the memory filled with 0x0F first)
// or, without memory, in memory of the asset allocator.
typedef Asset* (*AssetFactoryFunction)(void* memory, AssetType* type);

class AssetType : public EntityType {
public:
  // With copyFields (script types over an asset type) every asset field
  // below is copied from the parent.
  AssetType(const char* name, int32_t derivedVersion, EntityType* parent, bool copyFields);
  ~AssetType() override;

  // Copies the asset fields; a parent that is no asset type is refused with
  // a log line and the fields keep their defaults.
  void CopyFieldsFromParent(EntityType* parent);

  // Also makes the entity-type factory create through it.
  void SetAssetFactory(AssetFactoryFunction factory);
  AssetFactoryFunction GetAssetFactory() const { return m_assetFactory; }
  // Through the asset factory; null without one.
  Asset* CreateAsset(void* memory);

  void AddSourceExtension(const char* extension);
  int GetSourceExtensionCount() const { return m_sourceExtensions.Count(); }
  const char* GetSourceExtension(int index) const { return m_sourceExtensions[index].CStr(); }
  // For PC also the streamed-asset switch of the entity type.
  void SetHasStreamData(bool value, int platformKind);
  // derivedVersion + 0x70000.
  int32_t GetDerivedVersion() const { return m_derivedVersion + kDerivedVersionBase; }
  int32_t GetRawDerivedVersion() const { return m_derivedVersion; }
  // The lower-case name of the native type and "_h" / "_s".
  Str GetDerivedSuffix();
  Str GetStreamDataSuffix();

  // --- The per-kind settings.
  const char* GetInfoExtension() const { return m_infoExtension.CStr(); }
  void SetInfoExtension(const char* extension) { m_infoExtension = extension ? extension : ""; }
  bool GetCompressDerived() const { return m_compressDerived; }
  void SetCompressDerived(bool on) { m_compressDerived = on; }
  bool GetHasInfoFile() const { return m_hasInfoFile; }
  void SetHasInfoFile(bool on) { m_hasInfoFile = on; }
  bool GetLoadsSource(int platformKind) const { return ValidKind(platformKind) && m_loadsSource[platformKind]; }
  void SetLoadsSource(bool on, int platformKind);
  bool GetHasDerived(int platformKind) const { return ValidKind(platformKind) && m_hasDerived[platformKind]; }
  void SetHasDerived(bool on, int platformKind);
  bool GetHasStreamData(int platformKind) const { return ValidKind(platformKind) && m_hasStreamData[platformKind]; }
  bool GetStreamDataPerBlock() const { return m_streamDataPerBlock; }
  void SetStreamDataPerBlock(bool on) { m_streamDataPerBlock = on; }
  int32_t GetStreamMode() const { return m_streamMode; }
  void SetStreamMode(int32_t mode) { m_streamMode = mode; }

private:
  static bool ValidKind(int kind) { return kind >= 0 && kind < kAssetPlatformKindCount; }

  int32_t m_derivedVersion;
  CategoryStr<kAssetTypeMemoryCategory> m_infoExtension;
  vec<CategoryStr<kAssetMemoryCategory>> m_sourceExtensions;
  bool m_compressDerived;
  bool m_hasInfoFile;
  bool m_loadsSource[kAssetPlatformKindCount];
  bool m_hasDerived[kAssetPlatformKindCount];
  bool m_hasStreamData[kAssetPlatformKindCount];
  bool m_streamDataPerBlock;
  int32_t m_streamMode;
  AssetFactoryFunction m_assetFactory;
};

// One user of an asset and how many of its references it holds.
struct AssetUser {
  Entity* entity;
  uint32_t count;
};

class Asset : public Entity {
public:
  enum {
    STATE_COUNT_MASK = 0xFFFFu,
    STATE_MISSING = 1u << 16,
    STATE_STREAM_REQUESTED = 1u << 17,
    STATE_STREAM_LOADED = 1u << 18
  };
  // No active stream block.
  static constexpr int32_t kNoStreamBlock = -2;
  static constexpr uint32_t kRefCountSaturated = 0xFFFFFFFFu;

  // Registers the id with the asset manager (0 without one).
  explicit Asset(AssetType* type);
  // Frees the id and the path index entry, the stream-data lists and the
  // users.
  ~Asset() override;

  // Entity: only the asset's own properties are saved and shown.
  void CollectSavedPropertyIds(vec<int32_t>& out) const override;
  void CollectPropertyInstances(vec<ValueCell*>& list) override;

  // --- The asset operations, in their order after Entity's.
  virtual int32_t GetObjectMemorySize() const;
  virtual int32_t GetDataMemorySize() const;
  virtual int32_t GetGfxMemorySize() const;
  virtual Book* GetBook();
  virtual const Book* GetConstBook() const;
  // True when the kind has a placeholder and took it.
  virtual bool LoadMissing();
  // 2 with an info file, else 1.
  virtual int GetFileCount() const;
  // 0: the full file path; any other index: the info file path.
  virtual void GetFilePath(Str& out, int index) const;
  // Appends the info file path when the type has one.
  virtual void CollectFiles(vec<Str>& files) const;
  // Reads the kind's info file and sources; the source file is open.
  virtual bool LoadSource(StreamBuffer& source);
  virtual void SaveInfoFile(const char* path);
  // Kinds with properties begin with WriteDerivedHeader; the stream data
  // goes through streamWriter (null when the type has none for the target).
  virtual void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter);
  // What WriteDerived wrote; false when the bytes do not make a body.
  virtual bool ReadDerived(StreamBuffer& stream);
  virtual void ReadStreamData(StreamBuffer& stream, void* handle);
  virtual void CreateStreamDataHandle(void** handle);
  // list is null for a type that keeps one set only.
  virtual void FinishStreamData(void** handle, StreamDataList* list);
  virtual void ReleaseStreamData();
  virtual void ActivateStreamData(StreamDataList* list, void** word);

  // --- Name and paths.
  const char* GetAssetName() const { return m_name.CStr(); }
  // Assigns the name and indexes the asset under it.
  void SetName(const char* path);
  // Data root + name, resolved to an existing variant.
  Str GetFullFilePath() const;
  // Data root + name without its extension + "." + the info extension.
  Str GetInfoFilePath() const;
  // The part after the last '/'.
  Str GetFileName() const;
  // Data root + name up to and including its last '/', resolved.
  Str GetDirectoryPath() const;
  Str GetDerivedPath(int platformKind, bool fallback);
  Str GetStreamDataPath(int platformKind, bool fallback);
  bool HasDerivedFile(int platformKind);
  bool IsDerivedCompressed() const;

  // --- Sources.
  bool ComputeSourceStamp(int64_t* time, uint32_t* crc) const;
  // stream (may be null) is left after the 8 header bytes when given.
  bool IsDerivedUpToDate(int platformKind, StreamBuffer* stream);

  // --- Info files. The XML form has "<?xml" at its very start; anything
  // else is the old one-line form beginning "<Asset=".
  static bool IsOldInfoFormat(StreamBuffer& stream);
  bool ReadOldInfoFile(StreamBuffer& stream);
  bool ReadInfoXml(const XmlElement* root);
  void WriteInfoXml(XmlElement* root);

  // --- The derived header: type name, then the saved properties as
  // records {session id, property id, k, k cells}, counted in cells.
  bool WriteDerivedHeader(NativeStreamWriter& writer);
  bool ReadDerivedHeader(StreamBuffer& stream);

  // --- Users and references.
  void AddUser(Entity* entity);
  void RemoveUser(Entity* entity);
  int GetUserCount() const { return m_users.Count(); }
  const AssetUser& GetUser(int index) const { return m_users[index]; }
  void NotifyUsersLoaded();
  void NotifyUsersUnloaded();
  // The live count of holders. The state word's 16-bit field is what a
  // saved state carries; the live count is wider so that it never wraps.
  uint32_t GetRefCount() const { return m_refCount; }
  // Adds count to the 16-bit reference count (the AssetRef side).
  void AddRef(uint32_t count = 1);
  // One reference less; at 0, with the manager's release switch on, the
  // asset is deleted.
  void Release();

  // --- Load state.
  int64_t GetSourceStamp() const { return m_sourceStamp; }
  uint32_t GetSourceCrc() const { return m_sourceCrc; }
  bool IsLoaded() const { return m_sourceStamp > 0; }
  void SetLoadedFrom(int64_t stamp, uint32_t crc) {
    m_sourceStamp = stamp;
    m_sourceCrc = crc;
  }
  uint32_t GetState() const { return m_state; }
  bool IsMissing() const { return (m_state & STATE_MISSING) != 0; }
  bool IsStreamDataRequested() const { return (m_state & STATE_STREAM_REQUESTED) != 0; }
  bool IsStreamDataLoaded() const { return (m_state & STATE_STREAM_LOADED) != 0; }
  void SetStateBits(uint32_t bits, bool on) { m_state = on ? (m_state | bits) : (m_state & ~bits); }
  void SetStreamDataLoaded(bool loaded, bool notify);
  // LoadMissing; bits 16-18 take its result.
  void UseMissing();
  bool WantsStreamDataWithAsset() const;
  bool IsDeferred() const { return (GetFlags() & FLAG_ASSET_PENDING) != 0; }
  void SetDeferred(bool deferred);

  // --- Ids and the path index (the asset manager's side).
  int32_t GetId() const { return m_id; }
  uint32_t GetNameHash() const { return m_nameHash; }
  void SetNameHash(uint32_t hash) { m_nameHash = hash; }

  // --- Stream data by block.
  int32_t GetActiveStreamBlock() const { return m_activeStreamBlock; }
  void SetActiveStreamBlock(int32_t block) { m_activeStreamBlock = block; }
  // The list of a block (null when the block has none).
  StreamDataList* FindStreamData(int32_t block);
  // The list of a block, made empty when absent (null when memory runs out).
  StreamDataList* TakeStreamData(int32_t block);
  void RemoveStreamData(int32_t block);
  // The blocks that hold stream data, in the map's order.
  void CollectStreamBlocks(vec<int32_t>& out) const;
  void UnloadAllStreamData(bool notify);

  AssetType* GetAssetType() const { return static_cast<AssetType*>(GetType()); }

  // The "Asset" type (null until RegisterAssetType) and its factory.
  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);

private:
  static void FreeStreamDataList(StreamDataList* list);
  // The state word's count field: the live count, held at 0xFFFF above it.
  void SyncStateCount();

  CategoryStr<kAssetMemoryCategory> m_name;
  int32_t m_id;
  uint32_t m_nameHash;
  int64_t m_sourceStamp;
  uint32_t m_sourceCrc;
  uint32_t m_state;
  // Saturates at kRefCountSaturated; a saturated asset is never deleted.
  uint32_t m_refCount;
  vec<AssetUser> m_users;
  int32_t m_activeStreamBlock;
  HashMap<int32_t, StreamDataList*> m_streamDataByBlock;
};

// The allocator id assets come from: ALLOCATOR_ASSET_BLOCK while asset
// blocks are in use, else ALLOCATOR_DEFAULT (the manager's choice;
// ALLOCATOR_DEFAULT without a manager).
int GetAssetAllocatorId();

// The factory every kind uses: in place (0x0F first) or in memory of the
// asset allocator (memory category 70).
template <typename T>
Asset* ConstructAsset(void* memory, AssetType* type) {
  if (memory) {
    std::memset(memory, 0x0F, sizeof(T));
    return ::new (memory) T(type);
  }
  void* block = TrackedNew(sizeof(T), kAssetMemoryCategory, __FILE__, __LINE__, GetAssetAllocatorId());
  return block ? ::new (block) T(type) : nullptr;
}

// The derived header record of any entity (sheets use it as assets do):
// the type name, a cell count and the cells of the saved properties.
bool WriteDerivedRecord(Entity* entity, NativeStreamWriter& writer);
// Reads a record's type name and cells (checked against the stream); the
// caller types the entity and applies the cells (ApplyPropertyRecords).
bool ReadDerivedRecordCells(StreamBuffer& stream, Str& typeName, vec<uint32_t>& cells);

// The asset when the entity is one (its type is of kind 14), else null.
Asset* CastToAsset(Entity* entity);

// Registers the "Asset" type with base "Entity", the factory
// Asset::Create and the read-only property "fileNameAssetPath", and lets
// script types put themselves on asset types. Returns the type (the
// existing one on a second call).
AssetType* RegisterAssetType();
// Destroys it (process end and tests).
void UnregisterAssetType();
