/*
 * Provides what asset types share: the type's description of its files, and for each asset its
 * paths, staleness check, users, reference count, load state and stream data. Paths start from the
 * asset's name and go through the AssetManager for roots and variants; most functions have a
 * fallback for running without a manager. The staleness check hashes the source files and compares
 * the result with the first two words of the derived file. Reference counts decide when an asset
 * is deleted, while the user list only decides who hears of loading and unloading. Stream data is
 * kept in lists by block, owned by the asset.
 */
#include "kernel/assets/asset.h"

#include <cstdio>

#include "kernel/assets/assetmanager.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"

AssetType* Asset::s_type = nullptr;

// ---------------------------------------------------------------- AssetType

namespace {

// The entity-type factory of every asset type: asset types create through
// their asset factory, without memory.
Entity* CreateAssetEntity(int, EntityType* type) {
  // The kind is checked first because the downcast below is valid for asset types only.
  if (!type || type->GetKind() != DATATYPE_ASSET) return nullptr;
  return static_cast<AssetType*>(type)->CreateAsset(nullptr);
}

}  // namespace

AssetType::AssetType(const char* name, int32_t derivedVersion, EntityType* parent, bool copyFields)
    : EntityType(name, parent, DATATYPE_ASSET),
      m_derivedVersion(derivedVersion),
      m_sourceExtensions(kAssetMemoryCategory, ALLOCATOR_DEFAULT),
      m_compressDerived(true),
      m_hasInfoFile(false),
      m_loadsSource(),
      m_hasDerived(),
      m_hasStreamData(),
      m_streamDataPerBlock(true),
      m_streamMode(1),
      m_assetFactory(nullptr) {
  // A type without a factory of its own creates its assets as the parent does; SetAssetFactory can
  // replace this later.
  if (parent && parent->GetKind() == DATATYPE_ASSET) m_assetFactory = static_cast<AssetType*>(parent)->m_assetFactory;
  // Runs after the initializers and overwrites them: with an asset type as parent, the
  // derivedVersion argument is replaced by the parent's version.
  if (copyFields) CopyFieldsFromParent(parent);
}

AssetType::~AssetType() {}

// Copies the file handling settings only; the asset factory is inherited in the constructor. With
// a parent that is not an asset type the fields keep their values.
void AssetType::CopyFieldsFromParent(EntityType* parent) {
  if (!parent || parent->GetKind() != DATATYPE_ASSET) {
    FormLogLine("[EntityType] Parent not of type asset. Cannot copy fields\n");
    return;
  }
  const AssetType* from = static_cast<const AssetType*>(parent);
  m_derivedVersion = from->m_derivedVersion;
  m_infoExtension = from->m_infoExtension;
  m_sourceExtensions = from->m_sourceExtensions;
  m_compressDerived = from->m_compressDerived;
  m_hasInfoFile = from->m_hasInfoFile;
  for (int kind = 0; kind < kAssetPlatformKindCount; ++kind) {
    m_loadsSource[kind] = from->m_loadsSource[kind];
    m_hasDerived[kind] = from->m_hasDerived[kind];
    m_hasStreamData[kind] = from->m_hasStreamData[kind];
  }
  m_streamDataPerBlock = from->m_streamDataPerBlock;
  m_streamMode = from->m_streamMode;
}

// Both creation routes end here: CreateAsset calls the factory directly, and generic entity
// creation reaches it through CreateAssetEntity with null memory.
void AssetType::SetAssetFactory(AssetFactoryFunction factory) {
  m_assetFactory = factory;
  SetFactory(CreateAssetEntity);
}

Asset* AssetType::CreateAsset(void* memory) { return m_assetFactory ? m_assetFactory(memory, this) : nullptr; }

void AssetType::AddSourceExtension(const char* extension) {
  m_sourceExtensions.PushBack(CategoryStr<kAssetMemoryCategory>(extension ? extension : ""));
}

void AssetType::SetHasStreamData(bool value, int platformKind) {
  if (!ValidKind(platformKind)) return;
  m_hasStreamData[platformKind] = value;
  // Only the PC setting also decides whether asset loads are deferred; the other kinds just record
  // their flag.
  if (platformKind == PLATFORM_PC) SetDeferAssetLoads(value);
}

void AssetType::SetLoadsSource(bool on, int platformKind) {
  if (ValidKind(platformKind)) m_loadsSource[platformKind] = on;
}

void AssetType::SetHasDerived(bool on, int platformKind) {
  if (ValidKind(platformKind)) m_hasDerived[platformKind] = on;
}

// Uses the native type's name when there is one, so types sharing a native type share a suffix. A
// native type "Animation" gives "animation_h".
Str AssetType::GetDerivedSuffix() {
  EntityType* native = GetNativeType();
  Str suffix(native ? native->GetName().CStr() : GetName().CStr());
  suffix.ToLower();
  suffix += "_h";
  return suffix;
}

Str AssetType::GetStreamDataSuffix() {
  Str suffix = GetDerivedSuffix();
  // Depends on the derived suffix ending in "h": "animation_h" becomes "animation_s".
  suffix[suffix.Length() - 1] = 's';
  return suffix;
}

// ---------------------------------------------------------------- Asset

Asset::Asset(AssetType* type)
    : Entity(type),
      m_id(0),
      m_nameHash(0xFFFFFFFFu),
      m_sourceStamp(0),
      m_sourceCrc(0),
      m_state(0),
      m_refCount(0),
      m_users(kAssetMemoryCategory, ALLOCATOR_DEFAULT),
      m_activeStreamBlock(kNoStreamBlock),
      m_streamDataByBlock(kAssetMemoryCategory, ALLOCATOR_DEFAULT, 5) {
  // Registration happens while only the Asset part exists, so a virtual call made from it reaches
  // Asset's own versions and not the derived class's. Without a manager the id stays 0.
  if (AssetManager* manager = AssetManager::GetInstance()) m_id = manager->RegisterAsset(this);
}

Asset::~Asset() {
  AssetManager* manager = AssetManager::GetInstance();
  // An id of 0 means the asset was never registered. Unregistering comes before the stream lists
  // are freed, so the manager drops the asset while its block table is still whole.
  if (manager && m_id > 0) manager->UnregisterAsset(m_id);
  m_id = 0;
  for (auto& entry : m_streamDataByBlock) FreeStreamDataList(entry.GetValue());
  m_streamDataByBlock.Clear();
}

void Asset::CollectSavedPropertyIds(vec<int32_t>& out) const {
  Entity::CollectSavedPropertyIds(out);
  if (!g_entityType) return;
  // Walks backwards because Erase moves the later entries down; going forwards would skip the
  // entry after each erased one. Properties that the base entity type declares are not saved for
  // assets, and this applies to ids already in the list too.
  for (int i = out.Count() - 1; i >= 0; --i)
    if (g_entityType->HasProperty(out[i])) out.Erase(i);
}

void Asset::CollectPropertyInstances(vec<ValueCell*>& list) {
  EntityType* type = GetType();
  if (!type) return;
  static int32_t scriptId = -1;
  // The id is looked up once and kept for all assets; while the lookup yields -1 it is tried again
  // on the next call.
  if (scriptId == -1) scriptId = GetPropertyId("script");
  const int count = type->GetPropertyCount();
  for (int i = 0; i < count; ++i) {
    const int32_t id = type->GetPropertyIdByIndex(i);
    // Leaves out what the base entity type declares, except "script", which assets still show.
    if (id == -1 || (g_entityType && g_entityType->HasProperty(id) && id != scriptId)) continue;
    ValueCell* instance = NewPropertyInstance(id, this, false, true);
    if (!instance) continue;
    PropertyInstance view(instance);
    // A category given by the property itself wins; "Asset" is only the default.
    if (!view.GetText(PI_CATEGORY)) view.SetCategory("Asset");
    list.PushBack(instance);
  }
  vec<uint32_t> messageIds;
  type->CollectHandlerMessageIds(messageIds);
  for (int i = 0; i < messageIds.Count(); ++i) {
    Str control;
    // Messages appear among the properties only when their descriptor names a control.
    if (!type->GetMessageDescriptorValue(messageIds[i], "control", control)) continue;
    ValueCell* instance = NewPropertyInstance(static_cast<int32_t>(messageIds[i]), this, true, true);
    if (!instance) continue;
    PropertyInstance(instance).SetCategory("Asset");
    list.PushBack(instance);
  }
}

int32_t Asset::GetObjectMemorySize() const { return 0; }
int32_t Asset::GetDataMemorySize() const { return 0; }
int32_t Asset::GetGfxMemorySize() const { return 0; }
Book* Asset::GetBook() { return nullptr; }
const Book* Asset::GetConstBook() const { return nullptr; }
bool Asset::LoadMissing() { return false; }

// Must agree with GetFilePath: index 0 is the source and index 1 the info file. ComputeSourceStamp
// walks the files by this count.
int Asset::GetFileCount() const { return GetAssetType()->GetHasInfoFile() ? 2 : 1; }

void Asset::GetFilePath(Str& out, int index) const { out = index == 0 ? GetFullFilePath() : GetInfoFilePath(); }

// Lists the info file only; the source file is left to the caller.
void Asset::CollectFiles(vec<Str>& files) const {
  if (GetAssetType()->GetHasInfoFile()) files.PushBack(GetInfoFilePath());
}

// Defaults for types that do not override a step. A type without a source reader reports failure,
// while one without a derived body reads successfully, since there is nothing to read.
bool Asset::LoadSource(StreamBuffer&) { return false; }
void Asset::SaveInfoFile(const char*) {}
void Asset::WriteDerived(NativeStreamWriter&, NativeStreamWriter*) {}
bool Asset::ReadDerived(StreamBuffer&) { return true; }
void Asset::ReadStreamData(StreamBuffer&, void*) {}
void Asset::CreateStreamDataHandle(void**) {}
void Asset::FinishStreamData(void**, StreamDataList*) {}
void Asset::ReleaseStreamData() {}
void Asset::ActivateStreamData(StreamDataList*, void**) {}

// ---------------------------------------------------------------- names and paths

namespace {

Str AssetDataRoot() {
  AssetManager* manager = AssetManager::GetInstance();
  return Str(manager ? manager->GetDataRoot() : "/data");
}

Str ResolveAssetVariant(const Str& path) {
  AssetManager* manager = AssetManager::GetInstance();
  return manager ? manager->ResolveVariantPath(path.CStr()) : path;
}

}  // namespace

// The name is stored before indexing because the manager receives only the asset and has to take
// the name from it.
void Asset::SetName(const char* path) {
  m_name = path ? path : "";
  if (AssetManager* manager = AssetManager::GetInstance()) manager->IndexAsset(this);
}

// The result may name a variant of the file, so it need not end in m_name.
Str Asset::GetFullFilePath() const {
  Str path = AssetDataRoot();
  path += m_name.CStr();
  return ResolveAssetVariant(path);
}

Str Asset::GetInfoFilePath() const {
  Str path = AssetDataRoot();
  const int32_t dot = m_name.FindLastChar('.');
  // Cuts before the last dot, and the dot is added again below: "/a/walk.animation" with the
  // extension "animationinfo" gives "/a/walk.animationinfo". Unlike the source path, this one is
  // not resolved to a variant.
  path += dot == Str::npos ? Str(m_name.CStr()) : Str(m_name.CStr(), dot);
  path += ".";
  path += GetAssetType()->GetInfoExtension();
  return path;
}

Str Asset::GetFileName() const {
  const int32_t slash = m_name.FindLastChar('/');
  return slash == Str::npos ? Str(m_name.CStr()) : Str(m_name.CStr() + slash + 1);
}

Str Asset::GetDirectoryPath() const {
  Str path = AssetDataRoot();
  path += m_name.CStr();
  const int32_t slash = path.FindLastChar('/');
  // The slash stays, so a file name can be appended directly.
  if (slash != Str::npos) path = path.Left(slash + 1);
  return ResolveAssetVariant(path);
}

namespace {

// The derived or stream-data path of an asset: the name up to its last
// '.', prefixed with the derived directory, the type's suffix, "_z" when
// compressed; language and platform variants when the file exists there
// (or always without fallback).
Str MakeAssetDerivedPath(const Asset& asset, int platformKind, bool fallback, const Str& suffix) {
  AssetManager* manager = AssetManager::GetInstance();
  const char* name = asset.GetAssetName();
  const char* dot = std::strrchr(name, '.');
  Str path = manager ? manager->GetDerivedDirectory(platformKind) : Str();
  // The + 1 keeps the dot, and the suffix takes the place of the extension: "/a/walk.animation"
  // with "animation_h" becomes "/a/walk.animation_h", or "/a/walk.animation_h_z" when compressed.
  path += dot ? Str(name, static_cast<int32_t>(dot - name + 1)) : Str(name);
  path += suffix;
  if (asset.IsDerivedCompressed()) path += "_z";
  if (!manager) return path;
  Str variant = path;
  manager->ApplyPathVariant(variant, false, true, true);
  // With fallback the plain path is returned whenever the variant file is missing, without a check
  // that the plain file exists. Without fallback the variant path comes back even if nothing is
  // there yet.
  return fallback && !FileExists(variant.CStr()) ? path : variant;
}

}  // namespace

Str Asset::GetDerivedPath(int platformKind, bool fallback) {
  return MakeAssetDerivedPath(*this, platformKind, fallback, GetAssetType()->GetDerivedSuffix());
}

Str Asset::GetStreamDataPath(int platformKind, bool fallback) {
  return MakeAssetDerivedPath(*this, platformKind, fallback, GetAssetType()->GetStreamDataSuffix());
}

bool Asset::HasDerivedFile(int platformKind) {
  // The type's flag is tested first, so kinds without derived data cost no file access.
  return GetAssetType()->GetHasDerived(platformKind) && FileExists(GetDerivedPath(platformKind, true).CStr());
}

bool Asset::IsDerivedCompressed() const {
  AssetManager* manager = AssetManager::GetInstance();
  // Manager and type must both allow compression; without a manager the type alone decides. The
  // answer is part of the file name, so changing either setting makes the asset look for a
  // different file.
  return (!manager || manager->GetCompressDerived()) && GetAssetType()->GetCompressDerived();
}

// ---------------------------------------------------------------- sources

namespace {

// Numbers enter the CRC as decimal text, which does not depend on byte order. The longest value,
// "-2147483648", takes 12 bytes with its terminator and fits the buffer.
void AddDecimalToCrc(Crc32& crc, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  crc.AddString(text);
}

}  // namespace

// Produces the newest modification time among the asset's files and a CRC over their paths and
// times. Both outputs are zeroed first, so they are defined on failure, which means that the
// source file itself has no readable time.
bool Asset::ComputeSourceStamp(int64_t* time, uint32_t* crc) const {
  *time = 0;
  *crc = 0;
  // Host paths keep their case here; the CRC is fed the lower-case text.
  const Str path = GetFullFilePath();
  const int64_t sourceTime = GetFileModificationTime(path.CStr());
  if (sourceTime < 0) return false;
  Crc32 sum;
  Str lower = path;
  sum.AddString(lower.ToLower().CStr());
  // Only the low 32 bits of the time enter the CRC, as a signed number. Changing this, or the
  // order of the parts, makes every stored CRC mismatch.
  AddDecimalToCrc(sum, static_cast<int32_t>(static_cast<uint32_t>(sourceTime)));
  int64_t newest = sourceTime;
  const int count = GetFileCount();
  // Starts at 1 because the source at index 0 is already in the sum.
  for (int i = 1; i < count; ++i) {
    Str other;
    GetFilePath(other, i);
    if (other.IsEmpty()) continue;
    const int64_t otherTime = GetFileModificationTime(other.CStr());
    // A missing extra file is no failure and adds nothing, so creating or removing an info file
    // changes the CRC and makes the derived file stale.
    if (otherTime < 0) continue;
    if (otherTime > newest) newest = otherTime;
    AddDecimalToCrc(sum, i);
    AddDecimalToCrc(sum, static_cast<int32_t>(static_cast<uint32_t>(otherTime)));
    sum.AddString(other.ToLower().CStr());
  }
  *time = newest;
  *crc = sum.GetValue();
  return true;
}

namespace {

uint32_t ReadDerivedWord(StreamBuffer& stream, int platformKind) {
  uint32_t word = static_cast<uint32_t>(stream.ReadInt32());
  // Files for a platform of the other byte order hold swapped words: one that reads as 0x03000000
  // becomes 3. On a failed read the result means nothing, so the caller checks the stream for
  // errors.
  if (GetPlatformByteOrder(platformKind) != GetPlatformByteOrder(PLATFORM_PC)) SwapBytes32(&word);
  return word;
}

}  // namespace

// Goes from cheap to costly: the file exists, it is not older than its sources, then its version
// and CRC words match. A given stream must stand at the start of the derived file; on success it
// stands right behind the two words.
bool Asset::IsDerivedUpToDate(int platformKind, StreamBuffer* stream) {
  if (!HasDerivedFile(platformKind)) return false;
  const Str path = GetDerivedPath(platformKind, true);
  AssetManager* manager = AssetManager::GetInstance();
  // With source checking disabled, only the file's presence and version count, so derived data can
  // be used where the sources are absent.
  const bool checking = !manager || !manager->GetSourceCheckingDisabled();
  int64_t sourceTime = 0;
  uint32_t sourceCrc = 0;
  if (checking) {
    if (!ComputeSourceStamp(&sourceTime, &sourceCrc)) return false;
    // Equal times count as up to date; a source of time 100 needs a derived file of at least 100.
    if (sourceTime > GetFileModificationTime(path.CStr())) return false;
  }
  if (!stream) {
    FileBuffer file(path.CStr(), kFileRead | kFileBinary);
    // The second call repeats the checks above and then reads the words from the opened file,
    // which closes when the block ends.
    return file.IsOpen() && IsDerivedUpToDate(platformKind, &file);
  }
  if (ReadDerivedWord(*stream, platformKind) != static_cast<uint32_t>(GetAssetType()->GetDerivedVersion()))
    return false;
  // Read even when the CRC is not compared, so that the stream ends at the same place either way.
  const uint32_t storedCrc = ReadDerivedWord(*stream, platformKind);
  return !stream->HasError() && (!checking || storedCrc == sourceCrc);
}

// ---------------------------------------------------------------- users and references

void Asset::AddUser(Entity* entity) {
  // One entry per entity with its own count: an entity adding itself twice is notified once and
  // has to be removed twice. This count is separate from m_refCount.
  for (int i = 0; i < m_users.Count(); ++i) {
    if (m_users[i].entity == entity) {
      ++m_users[i].count;
      return;
    }
  }
  m_users.PushBack(AssetUser{entity, 1});
}

void Asset::RemoveUser(Entity* entity) {
  for (int i = 0; i < m_users.Count(); ++i) {
    if (m_users[i].entity != entity) continue;
    // Erasing inside the loop is fine because the function returns right after. An entity that is
    // not in the list is ignored.
    if (--m_users[i].count == 0) m_users.Erase(i);
    return;
  }
}

void Asset::NotifyUsersLoaded() {
  // A user may drop its reference while it hears the news.
  vec<AssetUser> users(m_users, kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; i < users.Count(); ++i)
    if (users[i].entity) users[i].entity->OnUsedAssetLoaded(this);
}

void Asset::NotifyUsersUnloaded() {
  // Works on a copy, since a user may remove itself from m_users during the call.
  vec<AssetUser> users(m_users, kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; i < users.Count(); ++i)
    if (users[i].entity) users[i].entity->OnUsedAssetUnloaded(this);
}

void Asset::AddRef(uint32_t count) {
  // Added in 64 bits, so a large count cannot wrap round to a small one before the clamp. Once the
  // count is saturated it stays there, because Release no longer lowers it.
  const uint64_t total = static_cast<uint64_t>(m_refCount) + count;
  m_refCount = total >= kRefCountSaturated ? kRefCountSaturated : static_cast<uint32_t>(total);
  SyncStateCount();
}

void Asset::Release() {
  const uint32_t count = m_refCount;
  if (count == 0) {
    // Wrapping would keep the asset for good.
    FormLogLine("[AssetManager] Asset %s released more often than referenced\n", m_name.CStr());
    return;
  }
  // Holders past the saturated count are not counted: the asset stays.
  if (count == kRefCountSaturated) return;
  m_refCount = count - 1;
  SyncStateCount();
  AssetManager* manager = AssetManager::GetInstance();
  // Must stay the last statement: the asset is gone after DeleteEntity and no member may be
  // touched. The count is already 0 and mirrored in the state by then.
  if (count == 1 && manager && manager->GetReleaseUnreferenced()) DeleteEntity(this);
}

// Mirrors the count into the low field of m_state. A count too large for the field shows as the
// field's maximum, so it never spills into the state bits beside it; m_refCount keeps the exact
// number.
void Asset::SyncStateCount() {
  const uint32_t mask = STATE_COUNT_MASK;
  const uint32_t field = m_refCount > mask ? mask : m_refCount;
  m_state = (m_state & ~STATE_COUNT_MASK) | field;
}

// ---------------------------------------------------------------- load state

void Asset::SetStreamDataLoaded(bool loaded, bool notify) {
  // The bit changes before the users are told, so they find the new state when they ask.
  SetStateBits(STATE_STREAM_LOADED, loaded);
  if (!notify) return;
  if (loaded)
    NotifyUsersLoaded();
  else
    NotifyUsersUnloaded();
}

void Asset::UseMissing() {
  // When the type has no placeholder, the same call clears all three bits instead. With one,
  // stream data counts as requested and loaded, so nothing waits for it.
  const bool placeholder = LoadMissing();
  SetStateBits(STATE_MISSING | STATE_STREAM_REQUESTED | STATE_STREAM_LOADED, placeholder);
  if (placeholder) SetLoadedFrom(1, 0);
}

bool Asset::WantsStreamDataWithAsset() const {
  const AssetType* type = GetAssetType();
  // A placeholder is excluded because its stream state was already settled by UseMissing.
  return type->GetHasStreamData(PLATFORM_PC) && type->GetStreamMode() == 1 && IsLoaded() && !IsMissing();
}

void Asset::SetDeferred(bool deferred) {
  // The pending mark is one bit of the entity's flags; the others are kept.
  SetFlags(deferred ? (GetFlags() | FLAG_ASSET_PENDING) : (GetFlags() & ~static_cast<uint32_t>(FLAG_ASSET_PENDING)));
}

// ---------------------------------------------------------------- stream data by block

StreamDataList* Asset::FindStreamData(int32_t block) {
  StreamDataList** found = m_streamDataByBlock.Find(block);
  return found ? *found : nullptr;
}

// Finds or creates the list of a block. The asset keeps ownership, and the pointer holds until
// RemoveStreamData or the destructor frees it. Null means that memory ran out or the table refused
// the entry.
StreamDataList* Asset::TakeStreamData(int32_t block) {
  if (StreamDataList* list = FindStreamData(block)) return list;
  void* memory = TrackedNew(sizeof(StreamDataList), kAssetMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  if (!memory) return nullptr;
  // Built in tracked memory by placement new, so it has to be freed by FreeStreamDataList and not
  // by delete.
  StreamDataList* list = ::new (memory) StreamDataList(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  if (!m_streamDataByBlock.Insert(block, list)) {
    FreeStreamDataList(list);
    return nullptr;
  }
  return list;
}

void Asset::RemoveStreamData(int32_t block) {
  StreamDataList* list = FindStreamData(block);
  if (!list) return;
  // Leaves the table before it is freed, so the table never holds a dead pointer.
  m_streamDataByBlock.Remove(block);
  FreeStreamDataList(list);
}

void Asset::CollectStreamBlocks(vec<int32_t>& out) const {
  for (auto it = m_streamDataByBlock.begin(); it != m_streamDataByBlock.end(); ++it) out.PushBack(it->GetKey());
}

void Asset::UnloadAllStreamData(bool notify) {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager) return;
  // The block numbers are copied first, because unloading may remove entries from the table being
  // walked.
  vec<int32_t> blocks(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  CollectStreamBlocks(blocks);
  for (int i = 0; i < blocks.Count(); ++i) manager->UnloadStreamData(this, blocks[i], notify);
}

void Asset::FreeStreamDataList(StreamDataList* list) {
  if (!list) return;
  // Counterpart of the placement new in TakeStreamData: destructor first, then the raw memory.
  list->~StreamDataList();
  FreeMem(list);
}

// ---------------------------------------------------------------- casts

Asset* CastToAsset(Entity* entity) {
  // Decides by the type's kind, so every asset type passes, whatever its name or parent.
  return entity && entity->GetType() && entity->GetType()->GetKind() == DATATYPE_ASSET ? static_cast<Asset*>(entity)
                                                                                        : nullptr;
}

int GetAssetAllocatorId() {
  AssetManager* manager = AssetManager::GetInstance();
  return manager ? manager->GetAssetAllocatorId() : ALLOCATOR_DEFAULT;
}
