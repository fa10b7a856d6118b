/*
 * Reads stream block records, keeps their asset entries and places automatic blocks in the asset
 * stream manager's spatial tree. Read takes the bounds, file name and entries from a stream, with
 * SetBounds updating the tree and AddEntry merging the parts of each language. An entry holds a
 * reference on its asset for as long as it exists. LoadAllNow loads a block's assets at once, and
 * OfferKey collects the best key that probes offer in a frame. The asset manager and stream
 * manager are looked up at each use, and either may be null.
 */
#include "kernel/streaming/streamblock.h"

#include <algorithm>
#include <cstring>

#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/streaming/assetstreammanager.h"
#include "kernel/streaming/streamassets.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/toolbox/logsink.h"

namespace {

// OfferKey and ClearKey compare against this number to tell a key of the current frame from an
// older one.
int32_t g_streamingFrame = 0;

const char kLowViolenceSuffix[] = "_lowviolence";
// Bytes of one asset entry without its path text: type id, path length and
// six (offset, size) pairs.
const int64_t kEntryFixedBytes = 4 + 4 + kStreamLanguageCount * 8;

// Paths longer than this are taken for damaged data.
const uint32_t kMaxTextLength = 65536;

// False when the stream knows its size and has fewer than bytes left.
bool Fits(StreamBuffer& stream, int64_t bytes) {
  // A negative count means the stream does not know its size; the check then passes and a short
  // read has to be caught later.
  const int64_t left = stream.GetBytesLeft();
  return left < 0 || bytes <= left;
}

bool IsLowViolenceMode() {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  return platform && platform->IsLowViolence();
}

// Reads u32 length and that many bytes into out; false when the length is
// larger than what the stream has left.
bool ReadCountedText(StreamBuffer& stream, Str& out) {
  // A negative length becomes a huge unsigned one, so -1 reads as 4294967295 and fails the length
  // limit.
  const uint32_t length = static_cast<uint32_t>(stream.ReadInt32());
  if (stream.HasError() || length > kMaxTextLength || !Fits(stream, length)) return false;
  out = "";
  if (length == 0) return true;
  vec<char> bytes(static_cast<int>(length) + 1, kStreamingMemoryCategory, ALLOCATOR_DEFAULT);
  // A count that falls short means the buffer could not be allocated.
  if (bytes.Count() != static_cast<int>(length) + 1) return false;
  if (stream.Read(bytes.Data(), static_cast<int32_t>(length)) != static_cast<int32_t>(length)) return false;
  bytes[static_cast<int>(length)] = '\0';
  out = bytes.Data();
  return true;
}

}  // namespace

// Succeeds only when the file reports exactly the requested position. Seek takes a signed offset,
// so 2147483648 and above are refused before the cast could turn them negative.
bool SeekToPart(StreamBuffer& file, uint32_t offset) {
  if (offset <= static_cast<uint32_t>(INT32_MAX) &&
      file.Seek(static_cast<int32_t>(offset)) == static_cast<int32_t>(offset))
    return true;
  const char* name = file.GetName();
  FormLogLine("[Streaming] Offset %u lies outside %s\n", offset, name ? name : "");
  return false;
}

int32_t GetStreamingFrame() { return g_streamingFrame; }
void SetStreamingFrame(int32_t frame) { g_streamingFrame = frame; }

// This version only marks the block as having no slot; it releases no data.
void StreamBlockOwner::ReleaseMemorySlot(StreamBlock& block) { block.SetMemorySlot(kNoMemorySlot); }

// ---------------------------------------------------------------- entries

StreamBlockEntry::StreamBlockEntry(StreamBlock* owner, Entity* anAsset) : block(owner), asset(anAsset) {
  // References go to whichever StreamAssets is installed at the time, so they balance only if the
  // same one stays installed for the entry's whole life.
  StreamAssets* assets = GetStreamAssets();
  if (asset && assets) assets->AddAssetRef(asset);
}

StreamBlockEntry::StreamBlockEntry(const StreamBlockEntry& other)
    : block(other.block),
      asset(other.asset),
      dataDescriptor(other.dataDescriptor),
      flags(other.flags),
      readFailed(other.readFailed) {
  std::memcpy(offsets, other.offsets, sizeof(offsets));
  std::memcpy(sizes, other.sizes, sizeof(sizes));
  // The copy takes a reference of its own, because both entries will release one when destroyed.
  StreamAssets* assets = GetStreamAssets();
  if (asset && assets) assets->AddAssetRef(asset);
}

StreamBlockEntry& StreamBlockEntry::operator=(const StreamBlockEntry& other) {
  if (this == &other) return *this;
  StreamAssets* assets = GetStreamAssets();
  // The new reference is taken before the old one is released. If both entries name the same
  // asset, releasing first could drop its last reference.
  if (other.asset && assets) assets->AddAssetRef(other.asset);
  if (asset && assets) assets->ReleaseAssetRef(asset);
  block = other.block;
  asset = other.asset;
  dataDescriptor = other.dataDescriptor;
  std::memcpy(offsets, other.offsets, sizeof(offsets));
  std::memcpy(sizes, other.sizes, sizeof(sizes));
  flags = other.flags;
  readFailed = other.readFailed;
  return *this;
}

StreamBlockEntry::~StreamBlockEntry() {
  StreamAssets* assets = GetStreamAssets();
  if (asset && assets) assets->ReleaseAssetRef(asset);
}

// ---------------------------------------------------------------- record

StreamBlock::StreamBlock()
    : m_treeNode(nullptr),
      m_entries(kStreamingMemoryCategory, ALLOCATOR_DEFAULT),
      m_storedValue(-1),
      m_mode(MODE_MANUAL),
      m_requested(0),
      m_loading(0),
      m_key(kNoKey),
      m_keyFrame(-1),
      m_owner(nullptr),
      m_memorySlot(kNoMemorySlot),
      m_unloadOnDestroy(1) {}

// The tree node stays with the original, so the copy starts outside the tree. Setting the same
// bounds on it again returns early and does not insert it; UpdateTreeMembership does.
StreamBlock::StreamBlock(const StreamBlock& other)
    : m_bounds(other.m_bounds),
      m_fileName(other.m_fileName),
      m_treeNode(nullptr),
      m_entries(other.m_entries, kStreamingMemoryCategory, ALLOCATOR_DEFAULT),
      m_storedValue(other.m_storedValue),
      m_mode(other.m_mode),
      m_requested(other.m_requested),
      m_loading(other.m_loading),
      m_key(other.m_key),
      m_keyProbe(other.m_keyProbe),
      m_keyFrame(other.m_keyFrame),
      m_owner(other.m_owner),
      m_memorySlot(other.m_memorySlot),
      m_unloadOnDestroy(other.m_unloadOnDestroy) {
  // The copied entries belong to the copy.
  for (int i = 0; i < m_entries.Count(); ++i) m_entries[i].block = this;
}

StreamBlock::~StreamBlock() {
  // This runs before the members are destroyed, so the entries still hold their asset references
  // while the manager lets go of the block.
  AssetStreamManager* manager = GetAssetStreamManager();
  if (manager) {
    // Without the flag the owner unloads the assets itself, but the manager
    // must still let go of the record.
    if (m_unloadOnDestroy) {
      manager->UnloadBlock(this);
    } else {
      manager->ForgetBlock(this);
    }
    if (m_treeNode) manager->GetTree().Remove(this);
  }
}

// Entries are merged into those already present, as nothing is cleared at the start. After a false
// return the bounds, name and stored value may already come from the stream.
bool StreamBlock::Read(StreamBuffer& stream) {
  float corners[6];
  for (int i = 0; i < 6; ++i) corners[i] = stream.ReadFloat();
  Str name;
  if (stream.HasError() || !ReadCountedText(stream, name)) {
    FormLogLine("[StreamBlock] Truncated stream block record in %s\n", stream.GetName());
    return false;
  }
  SetBounds(Vector4(corners[0], corners[1], corners[2], 0.0f), Vector4(corners[3], corners[4], corners[5], 0.0f));
  if (!IsLowViolenceMode()) {
    const int32_t at = name.Find(kLowViolenceSuffix);
    // The size without the terminator is 12 characters, so a name such as level_lowviolence.dat
    // becomes level.dat outside low-violence mode.
    if (at != Str::npos) name.Erase(at, static_cast<int32_t>(sizeof(kLowViolenceSuffix) - 1));
  }
  m_fileName = name;
  m_storedValue = stream.ReadInt32();
  const uint32_t count = static_cast<uint32_t>(stream.ReadInt32());
  // Each entry needs at least 56 bytes, so an impossible count is refused before the loop. The
  // product is taken in 64 bits: 76695845 entries would wrap to 24 bytes in 32 bits and pass.
  if (stream.HasError() || !Fits(stream, static_cast<int64_t>(count) * kEntryFixedBytes)) {
    FormLogLine("[StreamBlock] Bad asset count %u in stream block %s\n", count, m_fileName.CStr());
    return false;
  }
  StreamAssets* assets = GetStreamAssets();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t typeId = static_cast<uint32_t>(stream.ReadInt32());
    Str path;
    uint32_t pairs[kStreamLanguageCount * 2];
    bool ok = !stream.HasError() && ReadCountedText(stream, path);
    for (int k = 0; ok && k < kStreamLanguageCount * 2; ++k) pairs[k] = static_cast<uint32_t>(stream.ReadInt32());
    if (!ok || stream.HasError()) {
      FormLogLine("[StreamBlock] Truncated asset entry %u in stream block %s\n", i, m_fileName.CStr());
      // A record cut short keeps no entries at all, not even those read whole before the break.
      m_entries.Clear();
      return false;
    }
    // The lookup waits until the path and all pairs have been read, so skipping an unknown asset
    // leaves the stream at the next entry. Without an asset manager every entry is skipped and
    // Read still succeeds.
    Entity* asset = assets ? assets->FindAsset(path.CStr(), FindDataTypeById(typeId)) : nullptr;
    if (!asset) {
      FormWarning("StreamBlock", "Stream block %s lists asset %s, which does not exist; it is left out",
                  m_fileName.CStr(), path.CStr());
      continue;
    }
    for (int language = 0; language < kStreamLanguageCount; ++language) {
      AddEntry(asset, language, pairs[language * 2], pairs[language * 2 + 1]);
    }
  }
  return true;
}

// Only x, y and z count; the fourth component is ignored and stored as 0. Unchanged bounds cause
// no work in the tree.
void StreamBlock::SetBounds(const Vector4& min, const Vector4& max) {
  if (min.x == m_bounds.min.x && min.y == m_bounds.min.y && min.z == m_bounds.min.z && max.x == m_bounds.max.x &&
      max.y == m_bounds.max.y && max.z == m_bounds.max.z) {
    return;
  }
  m_bounds.min = Vector4(min.x, min.y, min.z, 0.0f);
  m_bounds.max = Vector4(max.x, max.y, max.z, 0.0f);
  UpdateTreeMembership();
}

// Manual blocks are kept out of the tree. An automatic block enters once its bounds are valid and
// is moved, not inserted again, while it has a node.
void StreamBlock::UpdateTreeMembership() {
  AssetStreamManager* manager = GetAssetStreamManager();
  if (!manager) return;
  StreamingSpatialTree& tree = manager->GetTree();
  if (IsManual()) {
    if (m_treeNode) tree.Remove(this);
  } else if (m_bounds.IsValid()) {
    if (m_treeNode) {
      tree.Move(this);
    } else {
      tree.Insert(this);
    }
  }
}

// The first call for an asset copies its pair to all languages, and later calls replace one
// language each. Adding offset 4096 and size 512 for language 2 fills every slot; a further call
// for language 0 then changes slot 0 alone. A null asset or a language out of range is ignored.
void StreamBlock::AddEntry(Entity* asset, int language, uint32_t offset, uint32_t size) {
  if (!asset || language < 0 || language >= kStreamLanguageCount) return;
  StreamBlockEntry* entry = FindEntry(asset);
  if (entry) {
    entry->offsets[language] = offset;
    entry->sizes[language] = size;
    return;
  }
  StreamBlockEntry added(this, asset);
  for (int i = 0; i < kStreamLanguageCount; ++i) {
    added.offsets[i] = offset;
    added.sizes[i] = size;
  }
  if (!m_entries.PushBack(added)) FormLogLine("[StreamBlock] No memory for an entry of %s\n", m_fileName.CStr());
}

// The result points into the entry array, so do not keep it across AddEntry or SortEntries.
StreamBlockEntry* StreamBlock::FindEntry(const Entity* asset) {
  for (int i = 0; i < m_entries.Count(); ++i) {
    if (m_entries[i].asset == asset) return &m_entries[i];
  }
  return nullptr;
}

// Order follows the offsets of language 0 only; the offsets of other languages may still run
// backwards. Entries with equal offsets end in no particular order.
void StreamBlock::SortEntries() {
  std::sort(m_entries.begin(), m_entries.end(),
            [](const StreamBlockEntry& a, const StreamBlockEntry& b) { return a.offsets[0] < b.offsets[0]; });
}

// A block without entries counts as loaded, even with no asset manager. An entry in flight counts
// as not loaded whatever its asset reports.
bool StreamBlock::IsFullyLoaded() const {
  StreamAssets* assets = GetStreamAssets();
  for (int i = 0; i < m_entries.Count(); ++i) {
    const StreamBlockEntry& e = m_entries[i];
    if (e.IsInFlight() || !assets || !assets->IsLoaded(e.asset)) return false;
  }
  return true;
}

// Loads on the calling thread, one asset after another, and returns without loading anything if
// the file does not open.
void StreamBlock::LoadAllNow() {
  StreamAssets* assets = GetStreamAssets();
  if (!assets) return;
  FileBuffer file(m_fileName.CStr(), kFileRead | kFileBinary | kFileReportWriteFailure);
  if (!file.IsOpen()) return;
  PlatformWin32* platform = PlatformWin32::GetInstance();
  const int32_t language = platform ? platform->GetLanguage() : 0;
  // A language outside the table falls back to slot 0, which is also used when there is no
  // platform object.
  const int slot = language >= 0 && language < kStreamLanguageCount ? language : 0;
  for (int i = 0; i < m_entries.Count(); ++i) {
    StreamBlockEntry& e = m_entries[i];
    if (assets->IsLoaded(e.asset)) continue;
    // An error left by an earlier asset must not spoil the reads of the next.
    file.ClearError();
    if (!SeekToPart(file, e.offsets[slot])) {
      // The part cannot be reached: the asset is finished without it.
      assets->PreStream(e.asset, &e.dataDescriptor);
      assets->PostStream(e.asset, &e.dataDescriptor, 1, false);
      continue;
    }
    assets->LoadNow(file, e.asset);
  }
}

StreamBlockOwner* StreamBlock::GetOwnerLoadBlock() const {
  return m_owner ? m_owner->GetOwnerLoadBlock(*this) : nullptr;
}

// Keeps the smallest key of the frame with its probe. Offers of 50, 20 and 30 in one frame leave
// 20; the first offer of the next frame replaces it even if it is 90. On equal keys the earlier
// probe stays.
void StreamBlock::OfferKey(uint32_t key, Entity* probe) {
  const int32_t frame = GetStreamingFrame();
  if (m_keyFrame != frame || key < m_key) {
    m_key = key;
    m_keyProbe.Set(probe);
    m_keyFrame = frame;
  }
}

void StreamBlock::ClearKey() {
  m_key = kNoKey;
  m_keyProbe.Set(nullptr);
  // Stamping the current frame makes the cleared key count as this frame's, so a later offer in it
  // must be smaller than kNoKey to be taken.
  m_keyFrame = GetStreamingFrame();
}
