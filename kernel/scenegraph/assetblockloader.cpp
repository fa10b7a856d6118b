/*
 * Loads an asset block in slices, each within a time budget. Start queues the header read, and
 * calls of Update then take the state machine through header, asset table, parse, asset data and
 * streaming until the tail's read is queued. Two buffers alternate: while one piece is parsed the
 * next is read into the other, so a finished table or asset read is swapped in before a new one is
 * queued. m_index counts table entries during the parse and assets during the data state. Failures
 * end in STATE_FAILED; TakeTail hands out the tail from STATE_ARRIVED.
 */
#include "kernel/scenegraph/assetblockloader.h"

#include <algorithm>
#include <cstdio>

#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/nodemessagecallback.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"
#include "libs/toolbox/crc32.h"
#include "kernel/streaming/assetstreammanager.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/poison.h"
#include "libs/memory/suballocator.h"
#include "libs/toolbox/logsink.h"

namespace {

const int kLoaderMemoryCategory = 75;
// Time the loader leaves free in a frame, and the time below which the
// asset table's parse stops.
const int64_t kReserveUs = 5000;
const int64_t kParseReserveUs = 1000;
const int64_t kUnlimitedMs = 2147483648ll;
// An asset-table entry takes at least six sizes, the type id, a path count,
// a one-byte path and the streamed flag.
const int32_t kMinEntryBytes = 6 * 4 + 4 + 4 + 1 + 1;

BlockHeaderAssets* g_headerAssets = nullptr;
int g_language = 0;
bool g_lowViolence = false;
AssetTypeVersionFunction g_assetTypeVersion = nullptr;

const char* const kLanguageNames[kBlockLanguageCount] = {"uk", "fr", "it", "de", "es", "dk"};

// The product is formed in double, so a large tick count cannot overflow it: 30000 ticks at
// 10000000 per second give 3000 us. A frequency of 0 yields 0, and then no budget ever runs down.
int64_t CounterToUs(int64_t ticks) {
  const int64_t frequency = GetSceneCounterFrequency();
  return frequency > 0 ? static_cast<int64_t>(static_cast<double>(ticks) * 1000000.0 / frequency) : 0;
}

}  // namespace

BlockHeaderAssets* GetBlockHeaderAssets() { return g_headerAssets; }

BlockHeaderAssets* SetBlockHeaderAssets(BlockHeaderAssets* assets) {
  BlockHeaderAssets* previous = g_headerAssets;
  g_headerAssets = assets;
  return previous;
}

uint32_t GetFragmentAssetTypeId() { return Crc32NoCase("fragment"); }

int GetBlockLanguage() { return g_language; }
void SetBlockLanguage(int language) { g_language = language >= 0 && language < kBlockLanguageCount ? language : 0; }
const char* GetBlockLanguageName(int language) {
  return kLanguageNames[language >= 0 && language < kBlockLanguageCount ? language : 0];
}

void SetAssetTypeVersionFunction(AssetTypeVersionFunction function) { g_assetTypeVersion = function; }

// Sums the format number and the version of each engine asset type, as text, into one checksum. A
// CRC depends on the order of its input, so the types are sorted by id to keep registration order
// out of the result.
uint32_t GetAssetBlockVersion(bool verbose) {
  Crc32 crc;
  char text[16];
  std::snprintf(text, sizeof(text), "%d", kAssetBlockFormatVersion);
  crc.AddString(text);
  if (verbose) FormLogLine("[LoadBlock] Block version: %d\n", kAssetBlockFormatVersion);
  vec<DataType*> types(kLoaderMemoryCategory, ALLOCATOR_DEFAULT);
  if (DataTypeRegistry* registry = DataTypeRegistry::GetCurrent()) registry->CollectTypesOfKind(DATATYPE_ASSET, types);
  std::sort(types.begin(), types.end(),
            [](const DataType* a, const DataType* b) { return a->GetTypeId() < b->GetTypeId(); });
  for (int i = 0; i < types.Count(); ++i) {
    const DataType* type = types[i];
    // Script-derived types have no engine flag; "Asset" is the base.
    if (!type->IsEngineType() || Crc32NoCase("Asset") == type->GetTypeId()) continue;
    const int32_t version = (g_assetTypeVersion ? g_assetTypeVersion(type) : 0) + 0x70000;
    std::snprintf(text, sizeof(text), "%d", version);
    crc.AddString(text);
    if (verbose) FormLogLine("[LoadBlock] %s version: %d\n", type->GetName().CStr(), version);
  }
  return crc.GetValue();
}

bool IsBlockLowViolence() { return g_lowViolence; }
void ResetBlockLowViolenceForTests() { g_lowViolence = false; }

AssetBlockLoader::AssetBlockLoader(const char* headerPath, const char* streamPath, const char* sourceName,
                                   NodeMessageCallback* callback)
    : m_file(new AsyncFileBuffer(headerPath)),
      m_streamPath(streamPath ? streamPath : ""),
      m_streamFileSize(-1),
      m_sourceName(sourceName ? sourceName : ""),
      m_callback(callback),
      m_state(STATE_CREATED),
      m_index(-1),
      m_fill(0),
      m_parse(1),
      m_pendingCount(0),
      m_result{0, 0},
      m_entryCount(0),
      m_assets(kLoaderMemoryCategory, ALLOCATOR_DEFAULT),
      m_sizes(kLoaderMemoryCategory, ALLOCATOR_DEFAULT),
      m_assetPaths(kLoaderMemoryCategory, ALLOCATOR_DEFAULT),
      m_fragments(kLoaderMemoryCategory, ALLOCATOR_DEFAULT),
      m_streamHanded(false) {
  m_buffers[0] = m_buffers[1] = nullptr;
}

AssetBlockLoader::~AssetBlockLoader() {
  // The file waits for its outstanding read: no read lands in a buffer
  // after the buffers are gone.
  delete m_file;
  delete m_buffers[0];
  delete m_buffers[1];
  delete m_callback;
}

bool AssetBlockLoader::Fail(const char* why) {
  m_failure = why;
  m_state = STATE_FAILED;
  FormLogLine("[LoadBlock] Block header file %s cannot be read: %s\n", m_file->GetPath().CStr(), why);
  return false;
}

void AssetBlockLoader::Start() {
  m_file->ReadAsync(m_header.bytes, kAssetBlockHeaderSize, nullptr, 0, &m_result);
  m_pendingCount = kAssetBlockHeaderSize;
  m_state = STATE_HEADER;
}

int64_t AssetBlockLoader::RemainingUs(int64_t start, int64_t budgetUs) const {
  return budgetUs - CounterToUs(ReadSceneCounter() - start);
}

// False means that the read is still running or that it failed; the state tells the two apart. The
// wait leaves the 5 ms reserve alone: 12000 us remaining waits up to 7 ms, 5400 us only polls.
bool AssetBlockLoader::ReadCompleted(int64_t remainingUs) {
  const int64_t timeoutUs = remainingUs - kReserveUs;
  const int32_t timeoutMs = remainingUs >= kUnlimitedMs * 1000 ? -1
                            : timeoutUs > 0 ? static_cast<int32_t>(timeoutUs / 1000)
                                            : 0;
  if (!m_file->Wait(timeoutMs)) return false;
  if (m_result.error != 0 || static_cast<uint32_t>(m_result.bytesRead) != m_pendingCount) {
    Fail("the file is shorter than its header says");
    return false;
  }
  return true;
}

// Starts the read of the next piece into the fill buffer, overwriting what it held, so the caller
// swaps first if that content is still to be parsed. Without hasOffset the read goes on from the
// file's current read offset and offset is ignored.
bool AssetBlockLoader::QueueRead(uint32_t offset, bool hasOffset, uint32_t count) {
  MemoryStreamBuffer* fill = m_buffers[m_fill];
  if (!fill || count > fill->GetCapacity()) return Fail("a piece is larger than the read buffers");
  const uint64_t start = hasOffset ? offset : m_file->GetReadOffset();
  if (start + count > m_file->GetFileSize()) return Fail("a piece lies past the end of the file");
  fill->SetSize(count);
  fill->Seek(0);
  if (hasOffset) m_file->SetReadOffset(offset);
  m_pendingCount = count;
  m_file->ReadAsync(fill->GetData(), count, nullptr, 0, &m_result);
  return true;
}

void AssetBlockLoader::SwapBuffers() {
  const int fill = m_fill;
  m_fill = m_parse;
  m_parse = fill;
  if (m_buffers[m_fill]) m_buffers[m_fill]->Seek(0);
  if (m_buffers[m_parse]) m_buffers[m_parse]->Seek(0);
}

namespace {
// BeginBlockUpdate and EndBlockUpdate around one update.
class BlockUpdateBracket {
public:
  BlockUpdateBracket() : m_assets(GetBlockHeaderAssets()) {
    if (m_assets) m_assets->BeginBlockUpdate();
  }
  ~BlockUpdateBracket() {
    if (m_assets) m_assets->EndBlockUpdate();
  }

private:
  BlockHeaderAssets* m_assets;
};
}  // namespace

// Runs steps until the budget is down to the 5 ms reserve, a read is not ready or the load comes
// to rest. A budget of 4 ms therefore does nothing, and a negative one counts as unlimited.
int AssetBlockLoader::Update(int64_t budgetMs) {
  BlockUpdateBracket bracket;
  const int64_t start = ReadSceneCounter();
  const int64_t budgetUs = (budgetMs < 0 ? kUnlimitedMs : budgetMs) * 1000;
  while (true) {
    const int64_t remaining = RemainingUs(start, budgetUs);
    if (remaining < kReserveUs) break;
    const int before = m_state;
    // The data state takes one asset per step without changing state, so progress has to be read
    // from the index as well.
    const int32_t beforeIndex = m_index;
    switch (m_state) {
      case STATE_HEADER:
        if (ReadCompleted(remaining)) StepHeader();
        break;
      case STATE_TABLE:
        if (ReadCompleted(remaining)) StepTable();
        break;
      case STATE_PARSING:
        StepParse(remaining);
        break;
      case STATE_DATA:
        if (ReadCompleted(remaining)) StepData();
        break;
      case STATE_STREAMING:
        // The stream manager brings the parts in over several updates: the
        // loop goes on for as long as the budget allows and they can still
        // come.
        if (!StepStreaming(remaining)) return m_state;
        continue;
      default:
        return m_state;
    }
    // A read that has not completed leaves the state for the next call.
    if (m_state == before && m_index == beforeIndex && m_state != STATE_PARSING) break;
  }
  return m_state;
}

bool AssetBlockLoader::StepHeader() {
  if (m_header.IsLowViolence()) g_lowViolence = true;
  const int64_t bufferSize = m_header.Int(AssetBlockHeader::kBufferSize);
  SubAllocator* allocator = MemoryManager::Get().GetAllocator(ALLOCATOR_ASSET_BLOCK);
  const int64_t region = allocator ? allocator->GetTotalSize() : 0;
  uint8_t* base = allocator ? static_cast<uint8_t*>(allocator->GetBase()) : nullptr;
  // Both buffers lie side by side at the top of the region: with 100 MB of region and 8 MB buffers
  // they start at 84 MB and 92 MB.
  if (!base || bufferSize <= 0 || 2 * bufferSize > region) return Fail("the read buffers do not fit the block memory");
  if (bufferSize > static_cast<int64_t>(m_file->GetFileSize())) return Fail("the read buffers are larger than the file");
  const int32_t shared = m_header.Int(AssetBlockHeader::kSharedCount);
  const int32_t localized = m_header.Int(AssetBlockHeader::kLocalizedCount);
  const int32_t tableSize = m_header.Int(AssetBlockHeader::kAssetTableSize);
  const int32_t streamed = m_header.Int(AssetBlockHeader::kStreamedCount);
  if (shared < 0 || localized < 0 || tableSize < 0 || streamed < 0) return Fail("a count is negative");
  const int64_t entries = static_cast<int64_t>(shared) + localized;
  // With 34 bytes as the least per entry, 3 entries need a table of at least 102 bytes. Refusing 0
  // entries here lets StepParse read m_sizes[0] unchecked.
  if (entries == 0 || entries * kMinEntryBytes > tableSize || streamed > entries)
    return Fail("the asset table cannot hold its entries");
  // Read as unsigned, so a tail beyond 2 GB can be addressed, and widened so that adding the size
  // cannot wrap.
  const int64_t tailOffset = static_cast<uint32_t>(m_header.Int(AssetBlockHeader::kTailOffset));
  const int64_t tailSize = m_header.Int(AssetBlockHeader::kTailSize);
  if (tailSize < 8 || tailOffset + tailSize > m_file->GetFileSize()) return Fail("the tail lies outside the file");
  // The stream file is opened only to learn its length for StreamPartsFit. When the header
  // announces no streamed assets the length stays -1, and a table entry that claims streamed parts
  // is then refused.
  if (streamed > 0) {
    FileBuffer streamFile(m_streamPath.CStr(), kFileRead | kFileBinary);
    m_streamFileSize = streamFile.IsOpen() ? streamFile.GetBytesLeft() : -1;
    if (m_streamFileSize < 0) return Fail("the stream file does not open");
  }
  const uint32_t size = static_cast<uint32_t>(bufferSize);
  // The top of the region is free heap memory the heap keeps poisoned; the
  // buffers borrow it, so it is opened for them.
  UnpoisonRange(base + region - 2 * bufferSize, static_cast<size_t>(2 * bufferSize));
  m_buffers[0] = new MemoryStreamBuffer(base + region - 2 * bufferSize, size, false);
  m_buffers[1] = new MemoryStreamBuffer(base + region - bufferSize, size, false);
  FormLogLine("[LoadBlock] Allocating 2 buffers for asset block loading (size: %d bytes)\n", static_cast<int32_t>(size));
  m_entryCount = static_cast<int32_t>(entries);
  if (!QueueRead(kAssetBlockHeaderSize, true, static_cast<uint32_t>(tableSize))) return false;
  m_state = STATE_TABLE;
  m_block.SetFileName(m_streamPath.CStr());
  m_block.SetMemorySlot(kLoadBlockOwnRegion);
  m_block.SetUnloadOnDestroy(false);
  m_assets.Reserve(m_entryCount);
  m_sizes.Reserve(m_entryCount);
  return true;
}

// The table moves to the parse side, and the first asset is read while the table is parsed. No
// table entry is known yet, so the size comes from the header and StepParse compares it
// afterwards.
bool AssetBlockLoader::StepTable() {
  SwapBuffers();
  const int32_t first = m_header.Int(AssetBlockHeader::kFirstAssetSize);
  if (first < 0 || !QueueRead(0, false, static_cast<uint32_t>(first))) return Fail("the first asset's size is bad");
  m_index = 0;
  m_state = STATE_PARSING;
  return true;
}

// Can stop between entries and go on in a later call: m_index and the buffer's read position hold
// the place, as no swap happens in this state.
void AssetBlockLoader::StepParse(int64_t budgetUs) {
  const int64_t start = ReadSceneCounter();
  MemoryStreamBuffer& buffer = *m_buffers[m_parse];
  while (m_index < m_entryCount) {
    if (RemainingUs(start, budgetUs) < kParseReserveUs) return;
    if (!ParseEntry(buffer)) return;
    ++m_index;
  }
  if (m_sizes[0] != m_header.Int(AssetBlockHeader::kFirstAssetSize)) {
    Fail("the first asset's size differs from the table's");
    return;
  }
  m_block.SortEntries();
  m_index = 0;
  m_state = STATE_DATA;
}

// An entry holds six sizes, one per language, then type id, path and streamed flag, and twelve
// part numbers only when the flag is set. The error check follows the reads, so a cut entry is
// refused before an asset is prepared from it.
bool AssetBlockLoader::ParseEntry(MemoryStreamBuffer& buffer) {
  int32_t sizes[kBlockLanguageCount];
  for (int i = 0; i < kBlockLanguageCount; ++i) sizes[i] = buffer.ReadInt32();
  const uint32_t typeId = static_cast<uint32_t>(buffer.ReadInt32());
  Str path;
  buffer.ReadString(path);
  const bool streamed = buffer.ReadBool();
  uint32_t parts[kBlockLanguageCount * 2] = {};
  if (streamed)
    for (int i = 0; i < kBlockLanguageCount * 2; ++i) parts[i] = static_cast<uint32_t>(buffer.ReadInt32());
  if (buffer.HasError() || path.Length() == 0) return Fail("an asset-table entry is cut short");
  if (streamed && !StreamPartsFit(parts)) return Fail("a streamed part lies outside the stream file");
  // The size is picked here and the offset of the localized assets in StepData, both by the
  // current language, so the language must not change while a block loads.
  const int32_t size = sizes[GetBlockLanguage()];
  if (size < 0 || static_cast<uint32_t>(size) > m_buffers[0]->GetCapacity())
    return Fail("an asset is larger than the read buffers");
  BlockHeaderAssets* assets = GetBlockHeaderAssets();
  Entity* asset = assets ? assets->PrepareAsset(typeId, path.CStr()) : nullptr;
  if (!asset) return Fail("an asset-table entry names an unknown asset type");
  if (typeId == GetFragmentAssetTypeId()) m_fragments.PushBack(asset);
  if (streamed)
    for (int language = 0; language < kBlockLanguageCount; ++language)
      m_block.AddEntry(asset, language, parts[language * 2], parts[language * 2 + 1]);
  m_sizes.PushBack(size);
  m_assets.PushBack(asset);
  m_assetPaths.PushBack(path);
  return true;
}

// A part may end exactly at the end of the file: offset 100 and size 50 fit 150 bytes, size 51
// does not. The end is summed in 64 bits so that it cannot wrap.
bool AssetBlockLoader::StreamPartsFit(const uint32_t* parts) const {
  for (int language = 0; language < kBlockLanguageCount; ++language) {
    const uint32_t offset = parts[language * 2];
    const uint64_t end = static_cast<uint64_t>(offset) + parts[language * 2 + 1];
    if (offset > static_cast<uint32_t>(INT32_MAX) || static_cast<int64_t>(end) > m_streamFileSize) return false;
  }
  return true;
}

// Takes in asset m_index, whose read has just ended. The read of the next one is queued before
// this one is parsed, so the two overlap.
bool AssetBlockLoader::StepData() {
  SwapBuffers();
  const int32_t next = m_index + 1;
  const int32_t shared = m_header.Int(AssetBlockHeader::kSharedCount);
  if (next < m_entryCount) {
    bool queued;
    // Shared assets are read on from the current read offset; the first localized one needs a jump
    // to its language's place in the file. With 10 shared assets this happens while asset 9 is
    // taken in.
    if (next == shared) {
      const int language = GetBlockLanguage();
      FormLogLine("[LoadBlock] Loading localized header assets (language: %s)\n", GetBlockLanguageName(language));
      queued = QueueRead(static_cast<uint32_t>(m_header.GetLanguageOffset(language)), true,
                         static_cast<uint32_t>(m_sizes[next]));
    } else {
      queued = QueueRead(0, false, static_cast<uint32_t>(m_sizes[next]));
    }
    if (!queued) return false;
  } else {
    if (m_block.GetEntryCount() > 0) {
      if (AssetStreamManager* manager = GetAssetStreamManager()) manager->AddManualBlock(&m_block);
    }
    m_streamHanded = true;
    // The last asset is still to be parsed below; if that fails, Fail overwrites this state.
    m_state = STATE_STREAMING;
  }
  if (!ReadHeaderAsset(*m_buffers[m_parse], m_index)) return false;
  ++m_index;
  return true;
}

bool AssetBlockLoader::ReadHeaderAsset(MemoryStreamBuffer& buffer, int index) {
  const int32_t size = m_sizes[index];
  BlockHeaderAssets* assets = GetBlockHeaderAssets();
  if (!assets || !assets->ReadDerivedData(m_assets[index], buffer, size)) return Fail("an asset's data does not read");
  return true;
}

// True asks Update to loop again; false ends its call, for lack of time, on a failure or because
// the parts are not coming. Once the parts are in, the two read buffers give way to one of the
// tail's size and the tail's read is queued.
bool AssetBlockLoader::StepStreaming(int64_t remainingUs) {
  AssetStreamManager* manager = GetAssetStreamManager();
  if (m_block.GetEntryCount() > 0 && !m_block.IsFullyLoaded()) {
    // Room for two passes, in microseconds: a pre-stream time of 2 and a post-stream time of 1
    // make 6000, and the manager is updated only when more than that remains.
    const int64_t pass = manager ? 2 * 1000 * (manager->GetPreStreamTime() + manager->GetPostStreamTime()) : 0;
    if (!manager || remainingUs <= pass) return false;
    manager->Update();
    // Parts the manager no longer works on (a missing asset) never come:
    // the state stays for ApplyLoaded to refuse.
    if (!m_block.IsFullyLoaded()) return manager->IsBringingIn(m_block);
  }
  const int64_t tailSize = m_header.Int(AssetBlockHeader::kTailSize);
  uint8_t* tail = static_cast<uint8_t*>(TrackedNew(static_cast<size_t>(tailSize), kLoaderMemoryCategory, __FILE__,
                                                   __LINE__, ALLOCATOR_DEFAULT));
  if (!tail) return Fail("no memory for the tail");
  // No read is outstanding here, as StepData queued none after the last asset, so the buffers can
  // go.
  delete m_buffers[0];
  delete m_buffers[1];
  m_buffers[1] = nullptr;
  m_buffers[0] = new MemoryStreamBuffer(tail, static_cast<uint32_t>(tailSize), true);
  m_fill = m_parse = 0;
  if (!QueueRead(static_cast<uint32_t>(m_header.Int(AssetBlockHeader::kTailOffset)), true,
                 static_cast<uint32_t>(tailSize)))
    return false;
  // The tail's read may still be running. The state is set before the callback goes out, so a
  // receiver can already call TakeTail, which waits for the read.
  m_state = STATE_ARRIVED;
  if (m_callback) m_callback->Send(nullptr);
  FormLogLine("[LoadBlock] Asset block loaded - the loadblock fragment should be applied (%s)\n", m_sourceName.CStr());
  return true;
}

// Waits without limit for the tail's read and returns the tail rewound, or null in another state
// or after a failed read. The loader's destructor deletes the buffer, so it must not be used once
// the loader is gone.
StreamBuffer* AssetBlockLoader::TakeTail() {
  if (m_state != STATE_ARRIVED || !ReadCompleted(kUnlimitedMs * 1000)) return nullptr;
  m_buffers[0]->Seek(0);
  return m_buffers[0];
}
