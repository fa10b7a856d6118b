#pragma once
// Moves the graphics data of assets from stream-block files into memory
// while the game runs, in three stages:
//   prestream (main thread, RequestLoads): choose blocks in priority order,
//     let the asset manager prepare each asset, hand the entry to the worker;
//   load (thread "AssetStreamManager", WorkerMain): read each entry's bytes
//     from the block file under the file layer's lock;
//   poststream (main thread, CompleteLoads): finish each read asset and,
//     when every asset of a block is in, tell the block's owner.
// Each main-thread stage stops once its per-frame budget (milliseconds) is
// spent; both are tested after each entry, so one entry can overrun.
//
// The main thread and the worker meet only in the two rings (at most 10
// requests and 20 completions) and the worker's idle byte.
//
// Priority key of a block for a probe: region x 2^29 + the low 29 bits of
// (distance from the probe to the block's box x 100), smaller is more
// urgent; regions 0 near sphere, 1 frustum, 2 far sphere, 3 none.
#include <atomic>
#include <cstdint>

#include "kernel/streaming/streamblock.h"
#include "kernel/streaming/streamingspatialtree.h"
#include "kernel/streaming/streamqueue.h"
#include "libs/multithreading/thread.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/vec.h"

// What the manager asks of a streaming probe (a scene node around a camera).
class StreamProbe {
public:
  virtual ~StreamProbe() {}
  // The probe node; blocks remember it as the giver of their key.
  virtual Entity* GetProbeEntity() = 0;
  virtual Vector4 GetStreamPosition() const = 0;
  // Near sphere (centre, radius in w), view frustum, far sphere.
  virtual void GetStreamVolumes(Vector4& sector0, Frustum& sector1, Vector4& sector2) const = 0;
  // Told after every request stage whether streaming is active.
  virtual void SetStreamingActive(bool active) = 0;
};

// Time for the budgets and for the flush's polling. The default reads the
// millisecond clock and sleeps; tests inject their own.
class StreamClock {
public:
  virtual ~StreamClock() {}
  virtual uint32_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

class AssetStreamManager {
public:
  static constexpr int kRequestCapacity = 10;
  static constexpr int kCompletionCapacity = 20;
  static constexpr int kPendingLocalEntries = 200;

  // Starts the worker, budgets 2 and 1 ms; becomes the global manager. A
  // null clock uses the engine's millisecond clock.
  explicit AssetStreamManager(StreamClock* clock = nullptr);
  // Flush, stop the worker, clear the global pointer.
  ~AssetStreamManager();

  // One streaming step: finish loads, then (when a request slot is free)
  // request loads and tell the probes. Paced by frames, a step requests
  // every load it can without a budget and waits until they are all in,
  // round after round while the ring is full, so that what a frame shows
  // does not depend on how fast the worker ran.
  void Update();
  static void SetPacedByFrames(bool paced);
  // Inserts the block after the manual blocks already at the head of the
  // request list.
  void AddManualBlock(StreamBlock* block);
  // Waits for the block's in-flight work, forgets it, releases its loaded
  // assets and gives its memory slot back.
  void UnloadBlock(StreamBlock* block);
  // A record is going away: waits for its in-flight work and drops it from
  // every list, whatever its unload-on-destroy flag says.
  void ForgetBlock(StreamBlock* block);
  // Returns when nothing is in flight: waits (polling every 100 ms) until the
  // worker has taken every request, then finishes loads (napping 1 ms
  // between rounds that leave the worker busy) until the worker is idle and
  // nothing is left to finish. False at once, with one log line in the
  // manager's life, when requests wait for a worker that never started.
  bool Flush();
  // Flush, then empty the request list and the loaded automatic blocks.
  void Reset();
  // The scene graph's names for the two above.
  bool StopAndFlush() { return Flush(); }
  void StopAndEmpty() { Reset(); }

  StreamingSpatialTree& GetTree() { return m_tree; }
  void AddProbe(StreamProbe* probe);
  void RemoveProbe(StreamProbe* probe);
  int GetProbeCount() const { return m_probes.Count(); }

  static uint32_t ComputeKey(const StreamBlock& block, const Vector4& position, uint32_t region);
  // Offers block the key computed from probe for region (no probe: no key).
  void UpdateKey(StreamBlock& block, StreamProbe* probe, uint32_t region);

  // Budgets in milliseconds ("prestreamtime", "poststreamtime").
  int32_t GetPreStreamTime() const { return m_preStreamBudgetMs; }
  int32_t GetPostStreamTime() const { return m_postStreamBudgetMs; }
  void SetPreStreamTime(int32_t ms) { m_preStreamBudgetMs = ms; }
  void SetPostStreamTime(int32_t ms) { m_postStreamBudgetMs = ms; }

  // Asset-block mode: blocks take memory slots from their load block and
  // every thread selects a block's slot before it touches its assets.
  static void SetUseAssetBlocks(bool on);
  static bool GetUseAssetBlocks();
  // "fullDataStreamingDisabled": the frame's streaming update does not run
  // and the owners of stream-block records load them whole when they read
  // them (StreamBlock::LoadAllNow).
  static void SetFullDataStreamingDisabled(bool on);
  static bool GetFullDataStreamingDisabled();

  // --- Inspection.
  // True while the block waits in the request list or has an entry in
  // flight: a later update can still bring its assets in.
  bool IsBringingIn(const StreamBlock& block) const;
  int GetRequestListCount() const { return m_requestList.Count(); }
  StreamBlock* GetRequestListEntry(int i) const { return m_requestList[i]; }
  int GetLoadedAutoBlockCount() const { return m_loadedAutoBlocks.Count(); }
  StreamBlock* GetLoadedAutoBlock(int i) const { return m_loadedAutoBlocks[i]; }
  int32_t GetCurrentIndex() const { return m_currentIndex; }
  bool IsWorkerIdle() const { return m_workerIdle.load() != 0; }
  int GetRequestsQueued() { return m_requestQueue.GetCount(); }
  int GetCompletionsQueued() { return m_completionQueue.GetCount(); }
  // True while anything is requested, queued or being read.
  bool IsStreamingActive();
  const Thread<AssetStreamManager>& GetWorker() const { return m_worker; }

private:
  AssetStreamManager(const AssetStreamManager&) = delete;
  AssetStreamManager& operator=(const AssetStreamManager&) = delete;

  // Flush with the given poll while the worker still has requests.
  bool WaitForLoads(uint32_t pollMs);
  void CompleteLoads(int32_t budgetMs);
  void RequestLoads(int32_t budgetMs);
  void RebuildRequestList();
  void NotifyProbes();
  void WorkerMain(ThreadStopFlag* stop);
  // False: cur is skipped until the list is rebuilt.
  bool TakeAutoSlot(StreamBlock* cur, bool& evictionSorted);
  void ReevaluateLoadedKeys();
  StreamProbe* FindProbe(Entity* probeEntity) const;
  bool Elapsed(uint32_t t0, int32_t budgetMs);
  void SelectMemorySlot(const StreamBlock& block);
  void FinishBlockIfDone(StreamBlock* block);
  void SortByKey(vec<StreamBlock*>& list, int first);
  void MovePending(vec<StreamBlockEntry*>& pending);

  StreamClock* m_clock;
  int32_t m_preStreamBudgetMs;
  int32_t m_postStreamBudgetMs;
  std::atomic<uint8_t> m_workerIdle;
  std::atomic<bool> m_stopping;
  bool m_workerStarted;
  bool m_flushFailureLogged;
  vec<StreamProbe*> m_probes;
  StreamQueue m_requestQueue;
  StreamQueue m_completionQueue;
  vec<StreamBlock*> m_requestList;
  int32_t m_currentIndex;
  uint32_t m_nextEntry;
  int32_t m_lastManualIndex;
  vec<StreamBlock*> m_loadedAutoBlocks;
  vec<StreamBlock*> m_sortScratch;
  StreamingSpatialTree m_tree;
  Thread<AssetStreamManager> m_worker;
};

// The one manager, null while there is none.
AssetStreamManager* GetAssetStreamManager();

// Sorts blocks [first, end) of list by ascending key, stably: four passes of
// an 8-bit counting sort, least significant byte first, through scratch
// (resized to the blocks sorted). Counts are 32-bit: one bucket may hold
// every block of the list. False (the list unchanged, a log line) when
// scratch cannot grow.
bool SortStreamBlocksByKey(vec<StreamBlock*>& list, int first, vec<StreamBlock*>& scratch);
