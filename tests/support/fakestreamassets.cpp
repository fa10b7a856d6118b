/*
 * Plays the asset side of streaming for a worker thread while a test thread watches. PreStream
 * marks a descriptor, Read checks the mark and keeps the bytes, and PostStream sets the asset
 * loaded. One mutex guards the asset table, call log and gate, and one condition variable serves
 * both the gate and tests waiting for reads to start.
 */
#include "tests/support/fakestreamassets.h"

#include <strings.h>

#include "libs/adapter/streambuffer.h"

FakeStreamAssets::FakeStreamAssets() : m_previous(SetStreamAssets(this)) {}

FakeStreamAssets::~FakeStreamAssets() { SetStreamAssets(m_previous); }

void FakeStreamAssets::AddAsset(Entity* asset, const char* path, const DataType* type) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The entry is created on first use, so SetMissing or SetLoaded may come before this call and
  // their flags survive it.
  m_assets[asset].path = path;
  m_assets[asset].type = type;
}

void FakeStreamAssets::SetMissing(Entity* asset, bool missing) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_assets[asset].missing = missing;
}

void FakeStreamAssets::SetLoaded(Entity* asset, bool loaded) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_assets[asset].loaded = loaded;
}

Entity* FakeStreamAssets::FindAsset(const char* path, const DataType* type) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& entry : m_assets) {
    // Type and path must both match, with letter case ignored in the path. The map is ordered by
    // entity pointer, so among duplicates the winner does not depend on registration order.
    if (entry.second.type == type && strcasecmp(entry.second.path.c_str(), path) == 0) return entry.first;
  }
  return nullptr;
}

void FakeStreamAssets::AddAssetRef(Entity* asset) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_assets[asset].refs;
}

void FakeStreamAssets::ReleaseAssetRef(Entity* asset) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The count is only kept for inspection: reaching zero unloads nothing, and a release without an
  // add shows as -1.
  --m_assets[asset].refs;
}

bool FakeStreamAssets::IsMissing(Entity* asset) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A lookup with find, unlike the index operator, adds no entry for an unknown asset, which
  // simply counts as not missing.
  auto it = m_assets.find(asset);
  return it != m_assets.end() && it->second.missing;
}

bool FakeStreamAssets::IsLoaded(Entity* asset) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_assets.find(asset);
  return it != m_assets.end() && it->second.loaded;
}

Str FakeStreamAssets::GetFullFilePath(Entity* asset) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_assets.find(asset);
  return Str(it != m_assets.end() ? it->second.path.c_str() : "");
}

void FakeStreamAssets::Record(const char* op, Entity* asset, int64_t value) {
  // Callers must already hold m_mutex. It is not recursive, so locking it again here would not
  // work.
  m_calls.push_back(Call{op, asset, value, std::this_thread::get_id()});
}

// The entity's address serves as the descriptor, which lets Read tell whether this step ran for
// the same asset.
void FakeStreamAssets::PreStream(Entity* asset, uintptr_t* descriptor) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *descriptor = reinterpret_cast<uintptr_t>(asset);
  Record("prestream", asset, 0);
}

void FakeStreamAssets::Read(StreamBuffer& file, Entity* asset, uintptr_t* descriptor, uint32_t size) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Counted and announced before the gate, so WaitForReadsStarted can return while this read is
  // still held.
  ++m_readsStarted;
  m_changed.notify_all();
  // The wait gives up the mutex, so the test can inspect state and call OpenGate meanwhile. With
  // the gate open it passes straight through.
  m_changed.wait(lock, [this] { return !m_gateClosed; });
  // The descriptor must be the one prestream filled for this asset.
  const bool prepared = *descriptor == reinterpret_cast<uintptr_t>(asset);
  std::string bytes(size, '\0');
  const int32_t got = size > 0 ? file.Read(&bytes[0], static_cast<int32_t>(size)) : 0;
  // Keeps only what arrived: 3 bytes of a requested 8 leave 3, and a failed read leaves none.
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  // The marker text makes a skipped or mismatched PreStream visible through Data. The file has
  // been read by then either way.
  m_assets[asset].data = prepared ? bytes : std::string("<unprepared>");
  Record("read", asset, size);
}

void FakeStreamAssets::PostStream(Entity* asset, uintptr_t* descriptor, int mode) {
  std::lock_guard<std::mutex> lock(m_mutex);
  (void)descriptor;
  // Read leaves this flag alone, so an asset counts as loaded only once this step has run.
  m_assets[asset].loaded = true;
  Record("poststream", asset, mode);
}

void FakeStreamAssets::Unload(Entity* asset, int32_t memorySlot, int mode) {
  std::lock_guard<std::mutex> lock(m_mutex);
  (void)mode;
  m_assets[asset].loaded = false;
  Record("unload", asset, memorySlot);
}

void FakeStreamAssets::LoadNow(StreamBuffer& file, Entity* asset) {
  std::lock_guard<std::mutex> lock(m_mutex);
  char bytes[4] = {};
  const int32_t got = file.Read(bytes, 4);
  m_assets[asset].data.assign(bytes, got > 0 ? static_cast<size_t>(got) : 0);
  m_assets[asset].loaded = true;
  // Records the count really read, whereas Read records the size requested.
  Record("loadnow", asset, got);
}

std::vector<FakeStreamAssets::Call> FakeStreamAssets::Calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Returns a copy made under the lock, so the caller can walk it while the worker adds calls.
  return m_calls;
}

std::vector<FakeStreamAssets::Call> FakeStreamAssets::CallsOf(const std::string& op) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<Call> out;
  for (const Call& call : m_calls) {
    if (call.op == op) out.push_back(call);
  }
  return out;
}

std::vector<Entity*> FakeStreamAssets::AssetsOf(const std::string& op) const {
  std::vector<Entity*> out;
  // CallsOf takes the mutex itself, so it must not be held here.
  for (const Call& call : CallsOf(op)) out.push_back(call.asset);
  return out;
}

int FakeStreamAssets::RefCount(Entity* asset) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_assets.find(asset);
  return it != m_assets.end() ? it->second.refs : 0;
}

std::string FakeStreamAssets::Data(Entity* asset) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_assets.find(asset);
  return it != m_assets.end() ? it->second.data : std::string();
}

int FakeStreamAssets::ReadsStarted() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_readsStarted;
}

void FakeStreamAssets::CloseGate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Stops only reads that have yet to pass the gate; one already past it runs on.
  m_gateClosed = true;
}

void FakeStreamAssets::OpenGate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_gateClosed = false;
  // Gate waiters and WaitForReadsStarted share the condition variable, so waking just one could
  // pick a thread whose condition is still false.
  m_changed.notify_all();
}

void FakeStreamAssets::WaitForReadsStarted(int n) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The total runs from construction, so after two reads a test waits for the next one with n = 3.
  m_changed.wait(lock, [this, n] { return m_readsStarted >= n; });
}
