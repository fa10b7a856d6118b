/*
 * Streams assets in from block files: Update runs on the main thread, finishing entries the worker
 * has read and handing it new ones, while WorkerMain does the reading on its own thread. Entries
 * travel as pointers from the request list through the request ring, the worker's pending vector
 * and the completion ring back to CompleteLoads. RequestLoads keeps its place in m_currentIndex
 * and m_nextEntry, so one block can be handed over across several steps. A block must outlive its
 * entries in flight, which is why ForgetBlock, UnloadBlock and Reset wait for them before dropping
 * it.
 */
#include "kernel/streaming/assetstreammanager.h"

#include <cmath>

#include "kernel/streaming/streamassets.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/memory/blocksuballocator.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/timer.h"

namespace {

AssetStreamManager* g_manager = nullptr;
bool g_useAssetBlocks = false;
bool g_fullDataStreamingDisabled = false;
bool g_pacedByFrames = false;

// A flush polls the worker this often while it still has requests.
const uint32_t kFlushPollMs = 100;
// Then it naps this long between rounds of finishing loads while the worker
// still hands over reads.
const uint32_t kFlushSettleMs = 1;
// A step paced by frames requests and waits at most this many ring-fulls.
const int kPacedRounds = 64;
// The worker's wait for a request while it has nothing to hand back.
const int32_t kWorkerWaitUs = 1000000;
// Elapsed times above this are taken for a clock that went backwards.
const uint32_t kDayMs = 86400000u;
// Flags of the block files the worker opens: read, binary.
const uint32_t kBlockFileFlags = kFileRead | kFileBinary;

class EngineStreamClock : public StreamClock {
public:
  // The cast wraps after about 49.7 days. Elapsed works on unsigned differences, so a wrap between
  // two readings does no harm.
  uint32_t NowMs() override { return static_cast<uint32_t>(GetTimeMs()); }
  void SleepMs(uint32_t ms) override { SleepMicroseconds(ms * 1000u); }
};

EngineStreamClock g_engineClock;

// Index into an entry's per-language offsets and sizes. A missing platform object or a language
// outside the arrays falls back to slot 0.
int32_t CurrentLanguageSlot() {
  PlatformWin32* platform = PlatformWin32::GetInstance();
  const int32_t language = platform ? platform->GetLanguage() : 0;
  return language >= 0 && language < kStreamLanguageCount ? language : 0;
}

int IndexOf(const vec<StreamBlock*>& list, const StreamBlock* block, int from) {
  for (int i = from < 0 ? 0 : from; i < list.Count(); ++i) {
    if (list[i] == block) return i;
  }
  return -1;
}

// Collects the blocks a probe's query reports into the request list.
class RequestListBuilder : public StreamBlockVisitor {
public:
  RequestListBuilder(AssetStreamManager& manager, StreamProbe* probe, vec<StreamBlock*>& list, int firstAuto)
      : m_manager(manager), m_probe(probe), m_list(list), m_firstAuto(firstAuto) {}

  // The key is offered before the filter, so blocks already loaded or on their way get fresh
  // priorities too. Searching from m_firstAuto keeps a block that two probes report from being
  // queued twice.
  void Visit(StreamBlock* block, uint32_t region) override {
    m_manager.UpdateKey(*block, m_probe, region);
    if (block->IsLoaded() || block->IsLoading()) return;
    if (IndexOf(m_list, block, m_firstAuto) < 0) m_list.PushBack(block);
  }

private:
  AssetStreamManager& m_manager;
  StreamProbe* m_probe;
  vec<StreamBlock*>& m_list;
  int m_firstAuto;
};

}  // namespace

AssetStreamManager* GetAssetStreamManager() { return g_manager; }

void AssetStreamManager::SetUseAssetBlocks(bool on) { g_useAssetBlocks = on; }
bool AssetStreamManager::GetUseAssetBlocks() { return g_useAssetBlocks; }
void AssetStreamManager::SetFullDataStreamingDisabled(bool on) { g_fullDataStreamingDisabled = on; }
bool AssetStreamManager::GetFullDataStreamingDisabled() { return g_fullDataStreamingDisabled; }

// m_workerIdle starts at 1 because nothing would set it if the thread failed to start, and a flush
// without requests must still return then.
AssetStreamManager::AssetStreamManager(StreamClock* clock)
    : m_clock(clock ? clock : &g_engineClock),
      m_preStreamBudgetMs(2),
      m_postStreamBudgetMs(1),
      m_workerIdle(1),
      m_stopping(false),
      m_workerStarted(false),
      m_flushFailureLogged(false),
      m_probes(kStreamingMemoryCategory, ALLOCATOR_DEFAULT),
      m_requestQueue(kRequestCapacity),
      m_completionQueue(kCompletionCapacity),
      m_requestList(kStreamingMemoryCategory, ALLOCATOR_DEFAULT),
      m_currentIndex(-1),
      m_nextEntry(0),
      m_lastManualIndex(-1),
      m_loadedAutoBlocks(kStreamingMemoryCategory, ALLOCATOR_DEFAULT),
      m_sortScratch(kStreamingMemoryCategory, ALLOCATOR_DEFAULT),
      m_tree(AABB(Vector4(-100.0f, -10.0f, -100.0f, 0.0f), Vector4(100.0f, 10.0f, 100.0f, 0.0f)), 4.0f),
      m_worker("AssetStreamManager", 0, 0, 2) {
  if (g_manager) FormWarning("AssetStreamManager", "A second asset stream manager was created");
  // A second manager takes over the global pointer. The destructor therefore clears the pointer
  // only when it still names the object being destroyed.
  g_manager = this;
  m_workerStarted = m_worker.Start(this, &AssetStreamManager::WorkerMain);
  if (!m_workerStarted) FormLogLine("[AssetStreamManager] The streaming thread could not be started\n");
}

AssetStreamManager::~AssetStreamManager() {
  // The flush has to come first: a stopping worker drops whatever is left in its pending vector,
  // and those entries would stay marked in flight.
  Flush();
  // Wake the worker from its wait so that it sees the stop at once.
  m_stopping.store(true);
  m_requestQueue.WakeConsumer();
  m_worker.Stop();
  if (g_manager == this) g_manager = nullptr;
}

// ---------------------------------------------------------------- main thread

void AssetStreamManager::SetPacedByFrames(bool paced) { g_pacedByFrames = paced; }

void AssetStreamManager::Update() {
  // Without a running worker the paced path could not bring anything in, so the budgeted path
  // below is used instead.
  if (g_pacedByFrames && m_workerStarted) {
    WaitForLoads(kFlushSettleMs);
    // A block list with 25 entries takes at most three rounds, since the ring is empty at the
    // start of a round and takes at least 10. RequestLoads empties the list once it has walked to
    // its end, which ends the loop.
    for (int round = 0; round < kPacedRounds && m_requestQueue.PeekWrite() != nullptr; ++round) {
      // In Elapsed, -1 becomes 4294967295, which no elapsed time exceeds, so the round runs until
      // the ring is full or the list is done.
      RequestLoads(-1);
      NotifyProbes();
      WaitForLoads(kFlushSettleMs);
      if (m_requestList.Count() == 0) break;
    }
    return;
  }
  CompleteLoads(m_postStreamBudgetMs);
  if (m_requestQueue.PeekWrite() != nullptr) {
    RequestLoads(m_preStreamBudgetMs);
    NotifyProbes();
  }
}

// Both places must be searched: a block leaves the request list as soon as its last entry is
// handed over, while its entries may still be in flight.
bool AssetStreamManager::IsBringingIn(const StreamBlock& block) const {
  for (int i = 0; i < block.GetEntryCount(); ++i)
    if (block.GetEntry(i).IsInFlight()) return true;
  for (int i = 0; i < m_requestList.Count(); ++i)
    if (m_requestList[i] == &block) return true;
  return false;
}

bool AssetStreamManager::Elapsed(uint32_t t0, int32_t budgetMs) {
  const uint32_t now = m_clock->NowMs();
  // With t0 = 1000 and now = 1003, backwards is 4294967293, so elapsed is now - t0 = 3. With now =
  // 997, backwards is 3 and is itself used; now - t0 would give about 49.7 days and end the budget
  // at once.
  const uint32_t backwards = t0 - now;
  const uint32_t elapsed = backwards < kDayMs ? backwards : now - t0;
  return elapsed > static_cast<uint32_t>(budgetMs);
}

// Both threads call this before they hand a block's assets to the asset manager. Outside
// asset-block mode, or when the allocator is of another type, it does nothing.
void AssetStreamManager::SelectMemorySlot(const StreamBlock& block) {
  if (!g_useAssetBlocks) return;
  BlockSubAllocator* allocator =
      dynamic_cast<BlockSubAllocator*>(MemoryManager::Get().GetAllocator(ALLOCATOR_ASSET_BLOCK));
  if (allocator) allocator->SetCurrentBlock(block.GetMemorySlot() == kNoMemorySlot ? -1 : block.GetMemorySlot());
}

// Called after every finished entry, but acts once per load: it waits for the block to be fully
// loaded and then clears the loading flag it tests. Manual blocks report to their owner; automatic
// ones join m_loadedAutoBlocks, from which TakeAutoSlot picks blocks to evict.
void AssetStreamManager::FinishBlockIfDone(StreamBlock* block) {
  if (!block->IsLoading() || !block->IsFullyLoaded()) return;
  block->SetLoading(false);
  if (block->IsManual()) {
    if (block->GetOwner()) block->GetOwner()->NotifyLoaded(false);
  } else if (IndexOf(m_loadedAutoBlocks, block, 0) < 0) {
    m_loadedAutoBlocks.PushBack(block);
  }
}

// A budget of 0 or less means no limit here. RequestLoads needs a negative budget for that, as 0
// stops it once a millisecond has passed.
void AssetStreamManager::CompleteLoads(int32_t budgetMs) {
  const uint32_t t0 = m_clock->NowMs();
  StreamAssets* assets = GetStreamAssets();
  while (m_completionQueue.TakeItem(0)) {
    StreamBlockEntry** slot = m_completionQueue.PeekRead();
    if (!slot) break;
    StreamBlockEntry* e = *slot;
    e->SetInFlight(false);
    SelectMemorySlot(*e->block);
    // A failed read is passed on too, with false as the last argument. The flag is then reset for
    // the entry's next load.
    if (assets) assets->PostStream(e->asset, &e->dataDescriptor, 1, !e->readFailed);
    e->readFailed = false;
    FinishBlockIfDone(e->block);
    m_completionQueue.CommitRead();
    if (budgetMs > 0 && Elapsed(t0, budgetMs)) break;
  }
}

// Resumes at entry m_nextEntry of block m_currentIndex if the previous call stopped inside a
// block; otherwise it rebuilds the list and starts at its head. It stops when the ring is full,
// the budget is spent or the list is exhausted.
void AssetStreamManager::RequestLoads(int32_t budgetMs) {
  const uint32_t t0 = m_clock->NowMs();
  bool rebuilt = false;
  bool evictionSorted = false;
  StreamAssets* assets = GetStreamAssets();
  for (;;) {
    const int count = m_requestList.Count();
    StreamBlock* cur = m_currentIndex >= 0 && m_currentIndex < count ? m_requestList[m_currentIndex] : nullptr;
    if (!cur || m_nextEntry == static_cast<uint32_t>(cur->GetEntryCount())) {
      m_nextEntry = 0;
      // One rebuild per call at most. Otherwise a block refused a memory slot would be listed
      // again and again, and the loop would not end.
      if (!rebuilt) {
        m_currentIndex = -1;
        RebuildRequestList();
        rebuilt = true;
      }
      do {
        ++m_currentIndex;
      } while (m_currentIndex < m_requestList.Count() && !m_requestList[m_currentIndex]);
      if (m_currentIndex >= m_requestList.Count()) break;
      cur = m_requestList[m_currentIndex];
      if (!cur->IsManual() && g_useAssetBlocks && !TakeAutoSlot(cur, evictionSorted)) {
        // Marking the refused block as finished makes the next turn step to the following one.
        m_nextEntry = static_cast<uint32_t>(cur->GetEntryCount());
        continue;
      }
      // The loading flag keeps RequestListBuilder from listing the block again, and the requested
      // flag tells UnloadBlock that there may be assets to release.
      cur->SetLoading(true);
      cur->SetRequested(true);
    }
    // Needed on a resumed block too, because CompleteLoads may have selected another block's slot
    // since the last call.
    SelectMemorySlot(*cur);
    while (m_nextEntry < static_cast<uint32_t>(cur->GetEntryCount())) {
      StreamBlockEntry* e = &cur->GetEntry(static_cast<int>(m_nextEntry));
      if (!assets || assets->IsMissing(e->asset)) {
        FormLogLine("[AssetStreamManager] Cannot stream data for assets using \"missing asset\": %s",
                    assets ? assets->GetFullFilePath(e->asset).CStr() : "");
      } else {
        // The ring slot is secured before PreStream. When the ring is full, m_nextEntry still
        // names this entry, and the next call retries it without having prepared it twice.
        if (!m_requestQueue.TakeFreeSlot(0)) return;
        assets->PreStream(e->asset, &e->dataDescriptor);
        e->SetInFlight(true);
        *m_requestQueue.PeekWrite() = e;
        m_requestQueue.CommitWrite();
      }
      ++m_nextEntry;
      if (m_nextEntry == static_cast<uint32_t>(cur->GetEntryCount())) break;
      if (Elapsed(t0, budgetMs)) return;
    }
    // Every entry is handed over (or skipped): the block leaves the list. A
    // block with nothing in flight is finished here, since no completion
    // will come for it.
    m_requestList[m_currentIndex] = nullptr;
    bool inFlight = false;
    for (int i = 0; i < cur->GetEntryCount(); ++i) inFlight = inFlight || cur->GetEntry(i).IsInFlight();
    if (!inFlight) FinishBlockIfDone(cur);
    if (Elapsed(t0, budgetMs)) return;
  }
  m_requestList.Clear();
  m_currentIndex = -1;
  m_lastManualIndex = -1;
}

// Finds a memory slot for an automatic block, evicting at most one loaded block of the same load
// block. The keys are refreshed and sorted once per RequestLoads call, through evictionSorted.
bool AssetStreamManager::TakeAutoSlot(StreamBlock* cur, bool& evictionSorted) {
  StreamBlockOwner* loadBlock = cur->GetOwnerLoadBlock();
  if (!loadBlock) return false;
  if (loadBlock->TakeMemorySlot(*cur)) return true;
  if (!evictionSorted) {
    ReevaluateLoadedKeys();
    SortByKey(m_loadedAutoBlocks, 0);
    evictionSorted = true;
  }
  StreamBlock* victim = nullptr;
  // Keys ascend, so the search from the end meets the least urgent block first.
  for (int i = m_loadedAutoBlocks.Count() - 1; i >= 0 && !victim; --i) {
    if (m_loadedAutoBlocks[i]->GetOwnerLoadBlock() == loadBlock) victim = m_loadedAutoBlocks[i];
  }
  // Equal keys do not evict, so two blocks of the same urgency do not keep displacing each other.
  if (!victim || victim->GetKey() <= cur->GetKey()) return false;
  UnloadBlock(victim);
  return loadBlock->TakeMemorySlot(*cur);
}

void AssetStreamManager::ReevaluateLoadedKeys() {
  for (int i = 0; i < m_loadedAutoBlocks.Count(); ++i) {
    StreamBlock* block = m_loadedAutoBlocks[i];
    // A block is judged again by the probe that gave it its key. If that probe has been removed,
    // the key is cleared.
    StreamProbe* probe = FindProbe(block->GetKeyProbe());
    if (!probe) {
      block->ClearKey();
      continue;
    }
    // The top three bits of the key hold the region. Values 3 to 7 are folded into region 3, so a
    // key of 0xFFFFFFFF, region 7, is recomputed as region 3.
    uint32_t region = block->GetKey() >> 29;
    if (region > 2) region = 3;
    UpdateKey(*block, probe, region);
  }
}

StreamProbe* AssetStreamManager::FindProbe(Entity* probeEntity) const {
  if (!probeEntity) return nullptr;
  for (int i = 0; i < m_probes.Count(); ++i) {
    if (m_probes[i]->GetProbeEntity() == probeEntity) return m_probes[i];
  }
  return nullptr;
}

// A block 12.5 units away in region 1 gets 536870912 + 1250 = 536872162. The mask keeps the
// distance out of the region bits, so a block in region 0 sorts before one in region 1 at whatever
// distance.
uint32_t AssetStreamManager::ComputeKey(const StreamBlock& block, const Vector4& position, uint32_t region) {
  const double scaled = std::floor(static_cast<double>(block.GetBounds().DistanceToPoint(position)) * 100.0);
  // Out-of-range and NaN distances saturate instead of converting undefined.
  const uint32_t distance = scaled >= 0.0 && scaled < 4294967296.0 ? static_cast<uint32_t>(scaled) : 0xFFFFFFFFu;
  return (region << 29) + (distance & 0x1FFFFFFFu);
}

void AssetStreamManager::UpdateKey(StreamBlock& block, StreamProbe* probe, uint32_t region) {
  if (!probe) {
    block.ClearKey();
    return;
  }
  block.OfferKey(ComputeKey(block, probe->GetStreamPosition(), region), probe->GetProbeEntity());
}

// Keeps the manual blocks at the head in their order, closes the gaps left by null entries, and
// gathers the automatic blocks afresh from the probes. The sort starts at kept, so manual blocks
// stay ahead whatever their keys.
void AssetStreamManager::RebuildRequestList() {
  int kept = 0;
  for (int i = 0; i < m_requestList.Count(); ++i) {
    StreamBlock* block = m_requestList[i];
    if (!block) continue;
    if (!block->IsManual()) break;
    m_requestList[kept++] = block;
  }
  m_requestList.Resize(kept);
  m_lastManualIndex = kept - 1;
  for (int i = 0; i < m_probes.Count(); ++i) {
    Vector4 sector0;
    Vector4 sector2;
    Frustum sector1;
    m_probes[i]->GetStreamVolumes(sector0, sector1, sector2);
    RequestListBuilder builder(*this, m_probes[i], m_requestList, kept);
    m_tree.QueryProbe(sector0, sector1, sector2, builder);
  }
  SortByKey(m_requestList, kept);
}

void AssetStreamManager::SortByKey(vec<StreamBlock*>& list, int first) {
  SortStreamBlocksByKey(list, first, m_sortScratch);
}

// Entries from first on must not be null, since their keys are read without a test.
bool SortStreamBlocksByKey(vec<StreamBlock*>& list, int first, vec<StreamBlock*>& scratch) {
  const int n = list.Count() - first;
  if (n < 2) return true;
  if (!scratch.Resize(n)) {
    FormLogLine("[AssetStreamManager] No memory to sort the stream blocks\n");
    return false;
  }
  StreamBlock** from = list.Data() + first;
  StreamBlock** to = scratch.Data();
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t counts[257] = {};
    // Counting one place higher makes counts[b] the start of bucket b after the running sum. For
    // bytes 5, 3, 5 the starts are 0 for 3 and 1 for 5, so the 3 goes to place 0 and the fives to
    // 1 and 2.
    for (int i = 0; i < n; ++i) ++counts[((from[i]->GetKey() >> shift) & 0xFFu) + 1];
    for (int b = 0; b < 256; ++b) counts[b + 1] += counts[b];
    for (int i = 0; i < n; ++i) to[counts[(from[i]->GetKey() >> shift) & 0xFFu]++] = from[i];
    StreamBlock** swap = from;
    from = to;
    to = swap;
  }
  // Four passes end in the list itself.
  return true;
}

void AssetStreamManager::AddManualBlock(StreamBlock* block) {
  if (!block || IndexOf(m_requestList, block, 0) >= 0) return;
  const int index = m_lastManualIndex + 1;
  if (!m_requestList.Insert(index, block)) {
    FormLogLine("[AssetStreamManager] No memory to queue stream block %s\n", block->GetFileName().CStr());
    return;
  }
  m_lastManualIndex = index;
  // An insertion at or before the block being handed over shifts it up by one. Without this step
  // m_nextEntry would be applied to the wrong block.
  if (index <= m_currentIndex) ++m_currentIndex;
}

void AssetStreamManager::ForgetBlock(StreamBlock* block) {
  if (!block) return;
  // The flush may finish the block and add it to m_loadedAutoBlocks, so both lists are searched
  // afterwards.
  if (block->IsLoading()) Flush();
  const int index = IndexOf(m_requestList, block, 0);
  // Clearing the place instead of erasing it keeps m_currentIndex and m_lastManualIndex valid.
  // RebuildRequestList removes the gap later.
  if (index >= 0) m_requestList[index] = nullptr;
  for (int i = m_loadedAutoBlocks.Count() - 1; i >= 0; --i) {
    if (m_loadedAutoBlocks[i] == block) m_loadedAutoBlocks.Erase(i);
  }
}

void AssetStreamManager::UnloadBlock(StreamBlock* block) {
  if (!block) return;
  ForgetBlock(block);
  StreamAssets* assets = GetStreamAssets();
  if (block->IsRequested()) {
    for (int i = 0; assets && i < block->GetEntryCount(); ++i) {
      Entity* asset = block->GetEntry(i).asset;
      // Unload is given the memory slot, so the slot must not be released before this loop is
      // done.
      if (assets->IsLoaded(asset)) assets->Unload(asset, block->GetMemorySlot(), 1);
    }
    block->SetRequested(false);
  }
  // A block unloaded half requested would otherwise stay "loading" and never
  // be chosen again.
  block->SetLoading(false);
  if (block->GetMemorySlot() != kNoMemorySlot && g_useAssetBlocks) {
    StreamBlockOwner* loadBlock = block->GetOwnerLoadBlock();
    if (loadBlock) {
      loadBlock->ReleaseMemorySlot(*block);
    } else {
      block->SetMemorySlot(kNoMemorySlot);
    }
  }
}

bool AssetStreamManager::Flush() { return WaitForLoads(kFlushPollMs); }

bool AssetStreamManager::WaitForLoads(uint32_t pollMs) {
  if (!m_workerStarted && m_requestQueue.PeekRead() != nullptr) {
    // Nobody will ever take the requests: waiting would never end.
    if (!m_flushFailureLogged) {
      FormLogLine("[AssetStreamManager] Cannot flush: the streaming thread is not running\n");
      m_flushFailureLogged = true;
    }
    return false;
  }
  while (m_requestQueue.PeekRead() != nullptr) m_clock->SleepMs(pollMs);
  for (;;) {
    CompleteLoads(0);
    // The idle flag is read before the ring. The worker sets it to 1 with nothing pending, so
    // whatever it has read is then already in the completion ring; testing the ring first could
    // miss an entry moved there in between.
    if (m_workerIdle.load() != 0 && m_completionQueue.PeekRead() == nullptr) return true;
    m_clock->SleepMs(kFlushSettleMs);
  }
}

void AssetStreamManager::Reset() {
  Flush();
  // Nothing is in flight now: a block still marked loading was requested
  // only in part and would never be chosen again.
  for (int i = 0; i < m_requestList.Count(); ++i) {
    if (m_requestList[i]) m_requestList[i]->SetLoading(false);
  }
  m_requestList.Clear();
  m_loadedAutoBlocks.Clear();
  m_currentIndex = -1;
  m_nextEntry = 0;
  m_lastManualIndex = -1;
}

// The bare pointer is kept and called through by later updates, so a probe has to be removed
// before it is destroyed.
void AssetStreamManager::AddProbe(StreamProbe* probe) {
  if (probe) m_probes.PushBack(probe);
}

void AssetStreamManager::RemoveProbe(StreamProbe* probe) {
  for (int i = m_probes.Count() - 1; i >= 0; --i) {
    if (m_probes[i] == probe) m_probes.Erase(i);
  }
}

bool AssetStreamManager::IsStreamingActive() {
  return m_workerIdle.load() == 0 || m_requestList.Count() != 0 || m_requestQueue.PeekRead() != nullptr ||
         m_completionQueue.PeekRead() != nullptr;
}

void AssetStreamManager::NotifyProbes() {
  const bool active = IsStreamingActive();
  for (int i = 0; i < m_probes.Count(); ++i) m_probes[i]->SetStreamingActive(active);
}

// ---------------------------------------------------------------- worker thread

void AssetStreamManager::MovePending(vec<StreamBlockEntry*>& pending) {
  // Moves results in reading order without waiting. What finds no free slot stays at the front of
  // pending for the next call.
  int moved = 0;
  while (moved < pending.Count() && m_completionQueue.TakeFreeSlot(0)) {
    *m_completionQueue.PeekWrite() = pending[moved++];
    m_completionQueue.CommitWrite();
  }
  for (int i = 0; i < moved; ++i) pending.Erase(0);
}

// Results pass through pending because the completion ring can be full while the main thread waits
// in WaitForLoads for the requests to be taken. If the worker blocked on the full ring, the two
// threads would wait for each other.
void AssetStreamManager::WorkerMain(ThreadStopFlag* stop) {
  StreamBlockEntry* local[kPendingLocalEntries];
  vec<StreamBlockEntry*> pending(kStreamingMemoryCategory, ALLOCATOR_DEFAULT);
  pending.InitWithLocalBuffer(local, kPendingLocalEntries, kStreamingMemoryCategory);
  FileBuffer* file = nullptr;
  Str openName;
  while (!stop->load() && !m_stopping.load()) {
    m_workerIdle.store(pending.Count() == 0 ? 1 : 0);
    // With results pending the worker does not block, since a completion slot can come free
    // without a new request arriving.
    bool took = m_requestQueue.TakeItem(pending.Count() == 0 ? kWorkerWaitUs : 0);
    while (took && !m_stopping.load()) {
      // Cleared before CommitRead removes the request, so WaitForLoads does not find an empty
      // request ring and an idle worker during a read.
      m_workerIdle.store(0);
      StreamBlockEntry** slot = m_requestQueue.PeekRead();
      if (!slot) break;
      StreamBlockEntry* e = *slot;
      const StreamBlock* block = e->block;
      // The file stays open across entries of the same block file and is replaced when the name
      // changes.
      if (!file || openName != block->GetFileName()) {
        delete file;
        file = new FileBuffer(block->GetFileName().CStr(), kBlockFileFlags);
        openName = block->GetFileName();
      }
      SelectMemorySlot(*block);
      {
        FileLayerLock lock;
        const int32_t language = CurrentLanguageSlot();
        // An error left by the previous entry must not carry over to this one, as they may share
        // the file.
        file->ClearError();
        StreamAssets* assets = GetStreamAssets();
        e->readFailed = !SeekToPart(*file, e->offsets[language]) ||
                        (assets && !assets->Read(*file, e->asset, &e->dataDescriptor, e->sizes[language]));
      }
      pending.PushBack(e);
      MovePending(pending);
      // Committed after the result is stored, so the entry can be found in one place or another
      // throughout.
      m_requestQueue.CommitRead();
      took = m_requestQueue.TakeItem(0);
    }
    MovePending(pending);
  }
  delete file;
}
