/*
 * Implements an asset kind that reports the asset manager's calls to the current log, so a test
 * can check their order, values and threads. Register builds the type and stores its options in a
 * map, where each asset looks them up by its type. A stream data set is made by
 * CreateStreamDataHandle, filled by ReadStreamData, handed over by FinishStreamData and freed by
 * ReleaseStreamData or the destructor. The log also holds a gate that can stop a read on its
 * thread while the test looks on.
 */
#include "tests/support/recordingasset.h"

#include <map>

#include "kernel/assets/assetmanager.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/blocksuballocator.h"
#include "libs/memory/memorymanager.h"

namespace {

// Null when no log exists; calls then go unrecorded and reads are not gated. Logs nest through
// m_previous, so they must be destroyed in the reverse order of their making.
RecordingAssetLog* g_recordingLog = nullptr;

std::map<const EntityType*, RecordingKindOptions>& KindOptions() {
  static std::map<const EntityType*, RecordingKindOptions> s_options;
  return s_options;
}

void RecordAssetCall(const char* op, Entity* asset, int64_t value) {
  if (g_recordingLog) g_recordingLog->Record(op, asset, value);
}

// The pointer is taken back to Entity before the cast down, so the compiler can adjust the address
// if Entity is not at the start of RecordingAsset.
RecordingAsset* RecordingSelf(void* object) { return static_cast<RecordingAsset*>(static_cast<Entity*>(object)); }
float GetWeightThunk(void* e) { return RecordingSelf(e)->m_weight; }
void SetWeightThunk(void* e, float v) { RecordingSelf(e)->m_weight = v; }
const char* GetLabelThunk(void* e) { return RecordingSelf(e)->m_label.c_str(); }
void SetLabelThunk(void* e, const char* v) { RecordingSelf(e)->m_label = v ? v : ""; }
uint32_t GetCountThunk(void* e) { return RecordingSelf(e)->m_count; }
void SetCountThunk(void* e, uint32_t v) { RecordingSelf(e)->m_count = v; }

Asset* CreateRecordingAsset(void* memory, AssetType* type) { return ConstructAsset<RecordingAsset>(memory, type); }

int32_t CurrentRecordingBlock() {
  // Gives -1 when the asset block allocator is not a BlockSubAllocator.
  BlockSubAllocator* blocks = dynamic_cast<BlockSubAllocator*>(MemoryManager::Get().GetAllocator(ALLOCATOR_ASSET_BLOCK));
  return blocks ? blocks->GetCurrentBlock() : -1;
}

// u32 n and n bytes; false when the stream is short.
bool ReadRecordingBytes(StreamBuffer& stream, std::string& out) {
  const uint32_t n = static_cast<uint32_t>(stream.ReadInt32());
  // The cap of 16777216 bytes is checked before the allocation. A negative count is caught too: -1
  // turns into 4294967295 as unsigned.
  if (stream.HasError() || n > (1u << 24)) return false;
  out.assign(n, '\0');
  // An empty payload succeeds here without a read.
  return n == 0 || stream.Read(&out[0], static_cast<int32_t>(n)) == static_cast<int32_t>(n);
}

void WriteRecordingBytes(NativeStreamWriter& writer, const std::string& bytes) {
  // Must match ReadRecordingBytes: "abc" is written as the count 3 followed by three bytes, with
  // no terminator.
  writer.WriteUInt32(static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) writer.GetStream()->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

// ---------------------------------------------------------------- log

RecordingAssetLog::RecordingAssetLog() : m_previous(g_recordingLog) { g_recordingLog = this; }
RecordingAssetLog::~RecordingAssetLog() { g_recordingLog = m_previous; }
RecordingAssetLog* RecordingAssetLog::GetCurrent() { return g_recordingLog; }

void RecordingAssetLog::Record(const char* op, Entity* asset, int64_t value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back(Call{op, asset, value, std::this_thread::get_id()});
}

std::vector<RecordingAssetLog::Call> RecordingAssetLog::Calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

std::vector<RecordingAssetLog::Call> RecordingAssetLog::CallsOf(const std::string& op) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<Call> out;
  for (const Call& call : m_calls)
    if (call.op == op) out.push_back(call);
  return out;
}

std::vector<Entity*> RecordingAssetLog::AssetsOf(const std::string& op) const {
  std::vector<Entity*> out;
  // CallsOf takes the lock itself; holding m_mutex here as well would deadlock, since std::mutex
  // is not recursive.
  for (const Call& call : CallsOf(op)) out.push_back(call.asset);
  return out;
}

void RecordingAssetLog::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.clear();
}

void RecordingAssetLog::CloseGate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_gateClosed = true;
}

void RecordingAssetLog::OpenGate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_gateClosed = false;
  // Gated reads and WaitForReadsStarted share this condition variable, so all waiters are woken
  // and each tests its own predicate again.
  m_changed.notify_all();
}

void RecordingAssetLog::WaitForReadsStarted(int n) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The count runs from the making of the log and Clear does not reset it, so n is a total and not
  // a number of further reads.
  m_changed.wait(lock, [this, n] { return m_readsStarted >= n; });
}

int RecordingAssetLog::ReadsStarted() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_readsStarted;
}

void RecordingAssetLog::EnterRead() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Counted before the wait, so WaitForReadsStarted(1) can return while that read is still held at
  // the gate. The wait gives up the mutex, which lets other threads record calls and open the
  // gate.
  ++m_readsStarted;
  m_changed.notify_all();
  m_changed.wait(lock, [this] { return !m_gateClosed; });
}

// ---------------------------------------------------------------- the kind

struct RecordingAsset::StreamSet {
  std::string bytes;
  // Stays -1 until FinishStreamData sets it.
  int32_t block = -1;
};

RecordingAsset::RecordingAsset(AssetType* type) : Asset(type) {}

RecordingAsset::~RecordingAsset() {
  // Sets still held by the manager's lists are the kind's to free.
  vec<int32_t> blocks;
  CollectStreamBlocks(blocks);
  for (int i = 0; i < blocks.Count(); ++i) {
    StreamDataList* list = FindStreamData(blocks[i]);
    for (int j = 0; list && j < list->Count(); ++j) delete static_cast<StreamSet*>((*list)[j]);
  }
  // The set finished without a list is in none of the manager's lists, so it is freed separately.
  delete m_single;
}

const RecordingKindOptions& RecordingAsset::Options() const {
  static const RecordingKindOptions s_defaults;
  // A type with no entry in the map falls back to the default options.
  auto it = KindOptions().find(GetType() ? GetType()->GetNativeType() : nullptr);
  return it != KindOptions().end() ? it->second : s_defaults;
}

bool RecordingAsset::LoadMissing() {
  RecordAssetCall("loadmissing", this, Options().placeholder ? 1 : 0);
  if (!Options().placeholder) return false;
  m_payload = "placeholder";
  return true;
}

bool RecordingAsset::LoadSource(StreamBuffer& source) {
  m_payload.clear();
  for (int ch = source.GetChar(); ch != -1; ch = source.GetChar()) m_payload += static_cast<char>(ch);
  RecordAssetCall("loadsource", this, static_cast<int64_t>(m_payload.size()));
  return true;
}

void RecordingAsset::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) {
  RecordAssetCall("writederived", this, streamWriter ? 1 : 0);
  // ReadDerived must take the parts in this same order: the header if the kind has one, then the
  // counted payload.
  if (Options().writesHeader) WriteDerivedHeader(writer);
  WriteRecordingBytes(writer, m_payload);
  if (streamWriter) WriteRecordingBytes(*streamWriter, m_streamPayload);
  if (Options().failsDerivedWrite) writer.MarkFailed();
}

bool RecordingAsset::ReadDerived(StreamBuffer& stream) {
  if (AssetManager* manager = AssetManager::GetInstance()) m_releaseSwitchAtRead = manager->GetReleaseUnreferenced();
  if (Options().writesHeader && !ReadDerivedHeader(stream)) return false;
  std::string payload;
  if (!ReadRecordingBytes(stream, payload)) return false;
  // Assigned only after a complete read, so a short stream leaves the old payload in place and
  // records no "readderived".
  m_payload = payload;
  RecordAssetCall("readderived", this, static_cast<int64_t>(payload.size()));
  return true;
}

void RecordingAsset::CreateStreamDataHandle(void** handle) {
  *handle = new StreamSet();
  RecordAssetCall("prestream", this, 0);
}

void RecordingAsset::ReadStreamData(StreamBuffer& stream, void* handle) {
  // Waits at the gate before touching the stream, so a held read has consumed nothing yet.
  if (g_recordingLog) g_recordingLog->EnterRead();
  StreamSet* set = static_cast<StreamSet*>(handle);
  std::string bytes;
  const bool read = ReadRecordingBytes(stream, bytes);
  if (set && read) set->bytes = bytes;
  m_lastRead = set ? bytes : std::string("<unprepared>");
  // A short or oversized read is recorded as -1, which sets it apart from an empty one, recorded
  // as 0.
  RecordAssetCall("read", this, read ? static_cast<int64_t>(bytes.size()) : -1);
}

void RecordingAsset::FinishStreamData(void** handle, StreamDataList* list) {
  StreamSet* set = static_cast<StreamSet*>(*handle);
  *handle = nullptr;
  // Without a prepared handle an empty set stands in, so the block is still recorded.
  if (!set) set = new StreamSet();
  set->block = CurrentRecordingBlock();
  ++m_liveSets;
  if (list) {
    list->PushBack(set);
  } else {
    delete m_single;
    m_single = set;
  }
  RecordAssetCall("poststream", this, set->block);
}

void RecordingAsset::ActivateStreamData(StreamDataList* list, void** word) {
  m_activeList = list;
  // The value is the block of the first set, or -3 for a missing or empty list; -3 keeps this
  // apart from the -1 of an unknown block.
  RecordAssetCall("activate", this, list && list->Count() > 0 ? static_cast<StreamSet*>((*list)[0])->block : -3);
  if (word) *word = nullptr;
}

void RecordingAsset::ReleaseStreamData() {
  StreamDataList* list = m_activeList;
  // Read before the loop, which deletes the set that holds it.
  const int32_t block = list && list->Count() > 0 ? static_cast<StreamSet*>((*list)[0])->block : -3;
  RecordAssetCall("unload", this, block);
  for (int i = 0; list && i < list->Count(); ++i) {
    delete static_cast<StreamSet*>((*list)[i]);
    --m_liveSets;
  }
  // The list itself is not deleted, only emptied, so the destructor cannot find the freed sets in
  // it and delete them again.
  if (list) list->Clear();
  m_activeList = nullptr;
}

std::string RecordingAsset::ActiveStreamBytes() const {
  // The active list wins over the single set; with neither the result is empty.
  if (m_activeList && m_activeList->Count() > 0) return static_cast<StreamSet*>((*m_activeList)[0])->bytes;
  return m_single ? m_single->bytes : std::string();
}

AssetType* RecordingAsset::Register(const char* name, const RecordingKindOptions& options) {
  AssetType* type = new AssetType(name, options.version, RegisterAssetType(), false);
  type->SetAssetFactory(CreateRecordingAsset);
  type->AddNumberProperty("weight", GetWeightThunk, "RecordingAsset::GetWeight", SetWeightThunk,
                          "RecordingAsset::SetWeight", "control=spinner", "float");
  type->AddStringProperty("label", GetLabelThunk, "RecordingAsset::GetLabel", SetLabelThunk,
                          "RecordingAsset::SetLabel", "control=string", "const char*");
  type->AddIntegerProperty("count", GetCountThunk, "RecordingAsset::GetCount", SetCountThunk,
                           "RecordingAsset::SetCount", "control=spinner", "int");
  type->Finalize();
  type->SetCompressDerived(options.compress);
  type->SetHasInfoFile(options.hasInfoFile);
  if (options.hasInfoFile) type->SetInfoExtension("recinfo");
  type->AddSourceExtension("rec");
  // Both ends are included, so each platform value from PLATFORM_EDITOR to PLATFORM_PS3 gets the
  // same settings.
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) {
    type->SetHasDerived(true, kind);
    type->SetLoadsSource(options.loadsSource, kind);
    type->SetHasStreamData(options.hasStreamData, kind);
  }
  type->SetStreamDataPerBlock(options.streamDataPerBlock);
  type->SetStreamMode(options.streamMode);
  // Kept by type pointer because the assets read options such as placeholder and failsDerivedWrite
  // later, during their own calls.
  KindOptions()[type] = options;
  return type;
}

void RecordingAsset::Unregister(AssetType* type) {
  // Erased before the delete, so the map never holds a key to a deleted type.
  KindOptions().erase(type);
  delete type;
}

std::vector<uint16_t> WideText(const char* text) {
  std::vector<uint16_t> wide;
  // The cast through uint8_t prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9 where
  // char is signed. A null text gives just the terminator.
  for (const char* p = text; p && *p; ++p) wide.push_back(static_cast<uint8_t>(*p));
  wide.push_back(0);
  return wide;
}
