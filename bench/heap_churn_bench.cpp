// Mixed-size churn on the engine's heaps against glibc malloc and mimalloc: a
// working set of N live blocks of random sizes; each step frees a random live
// block and allocates a new block of a random size in its place. One
// iteration is one free/allocate pair. The same random stream drives every
// side.
//
// Sides, each called directly:
// - BestFit, FirstFit: the heaps on a private region, without their lock;
// - Temp: MemoryManager::AllocateMem / FreeMem with ALLOCATOR_TEMP, the
//   per-thread first-fit heaps (locked, as the engine builds them);
// - Default: MemoryManager::AllocateMem / FreeMem with ALLOCATOR_DEFAULT
//   (the system sub-allocator over malloc);
// - Malloc: glibc malloc/free (this program does not link mimalloc, so malloc
//   is glibc's);
// - Mimalloc: mi_malloc/mi_free, opened at run time with RTLD_LOCAL so that it
//   does not replace malloc for the other sides.
// Sizes 8..4096 with 1,000 and 100,000 live blocks on one thread; sizes
// 16..256 with 1,000 live blocks per thread on 4 threads.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/ratio.h"
#include "libs/memory/bestfitsuballocator.h"
#include "libs/memory/firstfitsuballocator.h"
#include "libs/memory/lowlevelallocator.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/perthreadsuballocator.h"
#include "libs/memory/poison.h"
#include "libs/memory/threadheapslot.h"

namespace {

// The regions reserved for the heaps: 384 MB for the single-thread heaps (the
// 100,000 live blocks of the large case take some 200 MB), 8 MB for each
// benchmark thread's temporary heap. A run works in a part of its region
// sized by RegionFor.
const int32_t kHeapRegion = 384 << 20;
const int32_t kThreadHeapRegion = 8 << 20;
const int kThreads = 4;

// xorshift64*: cheap enough not to dominate the loop.
struct Random {
  uint64_t state;
  uint32_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>((state * 2685821657736338717ull) >> 32);
  }
  // Uniform in [0, n) by multiply and shift.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((static_cast<uint64_t>(Next()) * n) >> 32); }
};

struct SizeRange {
  int32_t low;
  int32_t high;
};
const SizeRange kWide = {8, 4096};
const SizeRange kSmall = {16, 256};

// The part of its region a heap works in for a run: room for every live
// block at the largest size, twice over, as the engine sizes its heaps to
// their load (its temporary heaps have 768 KB and 128 KB), and at most the
// region reserved. The first-fit heaps search on from where they last
// allocated, so a part far larger than the load would have them walk
// through memory the load never needs.
int32_t RegionFor(size_t live, const SizeRange& sizes, int32_t reserved) {
  const int64_t wanted = 2 * static_cast<int64_t>(live) * (sizes.high + 8);
  return wanted < reserved ? static_cast<int32_t>(wanted) : reserved;
}

// The engine's temporary allocator as the engine builds it: a per-thread
// allocator over locked first-fit heaps (one for the main thread, one per
// benchmark thread), registered under ALLOCATOR_TEMP.
struct Engine {
  MemoryManager& manager = MemoryManager::Get();
  struct alignas(64) TempHeap : FirstFitSubAllocator {
    TempHeap() : FirstFitSubAllocator(true) {}
  };
  TempHeap heaps[1 + kThreads];
  PerThreadSubAllocator perThread;
  Engine() {
    perThread.AddHeap(&heaps[0], kHeapRegion);
    for (int i = 1; i <= kThreads; ++i) perThread.AddHeap(&heaps[i], kThreadHeapRegion);
    manager.UnregisterAllocator(ALLOCATOR_TEMP);
    if (!manager.RegisterAllocator(&perThread, ALLOCATOR_TEMP, "ALLOCATOR_TEMP",
                                   static_cast<int32_t>(perThread.GetTotalHeapSize())))
      abort();
    // Touch each heap's part once, as the private heaps' regions are, and lay
    // the heap out afresh over it (the fill wrote over its first header).
    for (TempHeap& heap : heaps) {
      UnpoisonRange(heap.GetBase(), static_cast<size_t>(heap.GetRegionSize()));
      memset(heap.GetBase(), 0, static_cast<size_t>(heap.GetRegionSize()));
      heap.Init(heap.GetBase(), heap.GetName(), heap.GetRegionSize());
    }
  }
};
Engine& GetEngine() {
  static Engine engine;
  return engine;
}

struct MallocOps {
  void* Allocate(int32_t size) { return malloc(static_cast<size_t>(size)); }
  void Free(void* block) { free(block); }
};

struct Mimalloc {
  void* (*allocate)(size_t) = nullptr;
  void (*free)(void*) = nullptr;
  Mimalloc() {
    void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    allocate = reinterpret_cast<void* (*)(size_t)>(dlsym(library, "mi_malloc"));
    free = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
  }
};
const Mimalloc& GetMimalloc() {
  static Mimalloc mimalloc;
  return mimalloc;
}

struct MimallocOps {
  void* Allocate(int32_t size) { return GetMimalloc().allocate(static_cast<size_t>(size)); }
  void Free(void* block) { GetMimalloc().free(block); }
};

template <int AllocatorId>
struct ManagerOps {
  void* Allocate(int32_t size) { return manager.AllocateMem(size, AllocatorId, 0, true); }
  void Free(void* block) { manager.FreeMem(block, false); }
  MemoryManager& manager = GetEngine().manager;
};

// A heap of its own on a private region (the low-level allocator's mapping),
// one region per heap type, touched once so that page faults stay out of the
// measurement (the temporary heap's region is warm after its first run too).
template <class Heap>
uint8_t* WarmRegion() {
  static uint8_t* region = [] {
    uint8_t* made = static_cast<uint8_t*>(GetDefaultLowLevelAllocator()->Allocate(kHeapRegion));
    if (!made) abort();
    memset(made, 0, kHeapRegion);
    return made;
  }();
  return region;
}

template <class Heap>
struct HeapOps {
  explicit HeapOps(size_t live) : heap(false) {
    heap.Init(WarmRegion<Heap>(), "bench", RegionFor(live, kWide, kHeapRegion));
  }
  void* Allocate(int32_t size) { return heap.Allocate(size, __FILE__, __LINE__); }
  void Free(void* block) { heap.Free(block); }
  Heap heap;
};

template <class Ops>
void Churn(benchmark::State& state, Ops& ops, const SizeRange& sizes) {
  const size_t live = static_cast<size_t>(state.range(0));
  Random random{0x9E3779B97F4A7C15ull + static_cast<uint64_t>(state.thread_index())};
  const uint32_t span = static_cast<uint32_t>(sizes.high - sizes.low + 1);
  std::vector<void*> blocks(live);
  for (void*& block : blocks) {
    block = ops.Allocate(sizes.low + static_cast<int32_t>(random.Below(span)));
    if (!block) {
      state.SkipWithError("allocation failed while filling the working set");
      return;
    }
  }
  for (auto _ : state) {
    size_t i = random.Below(static_cast<uint32_t>(live));
    ops.Free(blocks[i]);
    void* block = ops.Allocate(sizes.low + static_cast<int32_t>(random.Below(span)));
    if (!block) {
      state.SkipWithError("allocation failed");
      break;
    }
    // Touch the block as a caller would.
    *static_cast<uint64_t*>(block) = i;
    blocks[i] = block;
    benchmark::DoNotOptimize(block);
  }
  for (void* block : blocks) ops.Free(block);
  state.SetItemsProcessed(state.iterations());
}

void BM_Malloc(benchmark::State& state) {
  MallocOps ops;
  Churn(state, ops, kWide);
}

void BM_Mimalloc(benchmark::State& state) {
  if (!GetMimalloc().allocate) {
    state.SkipWithError("libmimalloc.so.2 not found (scripts/setup installs libmimalloc-dev)");
    return;
  }
  MimallocOps ops;
  Churn(state, ops, kWide);
}

void BM_BestFit(benchmark::State& state) {
  HeapOps<BestFitSubAllocator> ops(static_cast<size_t>(state.range(0)));
  Churn(state, ops, kWide);
}

void BM_FirstFit(benchmark::State& state) {
  HeapOps<FirstFitSubAllocator> ops(static_cast<size_t>(state.range(0)));
  Churn(state, ops, kWide);
}

// False (with the benchmark skipped) unless the calling thread allocates
// from one of the benchmark's temporary heaps.
bool OnOwnTempHeap(benchmark::State& state) {
  SubAllocator* heap = GetEngine().perThread.GetCurrentHeap();
  for (auto& own : GetEngine().heaps) {
    if (heap == &own) return true;
  }
  state.SkipWithError("the thread has no temporary heap of its own");
  return false;
}

// Runs on the program's main thread, which takes heap slot 0 (the threaded
// cases' threads take slots from 1 on).
// Every run starts from an empty heap, as the other heaps' runs do: the heap
// (empty after the previous run) is laid out afresh over its part.
void BM_Temp(benchmark::State& state) {
  GetEngine();
  ClaimMainThreadHeapSlot();
  if (!OnOwnTempHeap(state)) return;
  SubAllocator& heap = GetEngine().heaps[0];
  heap.Init(heap.GetBase(), heap.GetName(),
            RegionFor(static_cast<size_t>(state.range(0)), kWide, kHeapRegion));
  ManagerOps<ALLOCATOR_TEMP> ops;
  Churn(state, ops, kWide);
}

void BM_Default(benchmark::State& state) {
  ManagerOps<ALLOCATOR_DEFAULT> ops;
  Churn(state, ops, kWide);
}

// The threaded cases: every benchmark thread takes a temporary heap slot of
// its own for the run, as engine threads do.
template <class Ops>
void ThreadedChurn(benchmark::State& state) {
  GetEngine();
  const int own = AcquireThreadHeapSlot();
  const bool slot = own >= 0;
  if (own >= 1 && own <= kThreads) {
    // An empty heap laid out afresh, as in the single-thread runs.
    SubAllocator& heap = GetEngine().heaps[own];
    heap.Init(heap.GetBase(), heap.GetName(),
              RegionFor(static_cast<size_t>(state.range(0)), kSmall, kThreadHeapRegion));
  }
  Ops ops;
  if (OnOwnTempHeap(state)) Churn(state, ops, kSmall);
  if (slot) ReleaseThreadHeapSlot();
}

void BM_Threads_Malloc(benchmark::State& state) { ThreadedChurn<MallocOps>(state); }
void BM_Threads_Mimalloc(benchmark::State& state) {
  if (!GetMimalloc().allocate) {
    state.SkipWithError("libmimalloc.so.2 not found");
    return;
  }
  ThreadedChurn<MimallocOps>(state);
}
void BM_Threads_Temp(benchmark::State& state) { ThreadedChurn<ManagerOps<ALLOCATOR_TEMP>>(state); }
void BM_Threads_Default(benchmark::State& state) { ThreadedChurn<ManagerOps<ALLOCATOR_DEFAULT>>(state); }

}  // namespace

// Every side runs the same fixed number of steps: the first-fit heaps' cost
// changes as their search position sweeps the region, so runs of different
// lengths would measure different phases of it.
const int64_t kSteps1k = 2000000;
const int64_t kSteps100k = 1000000;
#define CHURN_CASES(function) \
  BENCHMARK(function)->Arg(1000)->Iterations(kSteps1k); \
  BENCHMARK(function)->Arg(100000)->Iterations(kSteps100k)
#define THREADED_CASE(function) \
  BENCHMARK(function)->Arg(1000)->Iterations(kSteps1k)->Threads(kThreads)->UseRealTime()

CHURN_CASES(BM_Malloc);
CHURN_CASES(BM_Mimalloc);
CHURN_CASES(BM_BestFit);
CHURN_CASES(BM_FirstFit);
CHURN_CASES(BM_Temp);
CHURN_CASES(BM_Default);
THREADED_CASE(BM_Threads_Malloc);
THREADED_CASE(BM_Threads_Mimalloc);
THREADED_CASE(BM_Threads_Temp);
THREADED_CASE(BM_Threads_Default);

BENCH_RATIO_MAIN({"BM_BestFit/1000", "BM_Malloc/1000"}, {"BM_FirstFit/1000", "BM_Malloc/1000"},
                 {"BM_Temp/1000", "BM_Malloc/1000"}, {"BM_Default/1000", "BM_Malloc/1000"},
                 {"BM_BestFit/100000", "BM_Malloc/100000"}, {"BM_FirstFit/100000", "BM_Malloc/100000"},
                 {"BM_Temp/100000", "BM_Malloc/100000"}, {"BM_Default/100000", "BM_Malloc/100000"},
                 {"BM_BestFit/1000", "BM_Mimalloc/1000"}, {"BM_BestFit/100000", "BM_Mimalloc/100000"},
                 {"BM_Threads_Temp/1000/threads:4", "BM_Threads_Malloc/1000/threads:4"},
                 {"BM_Threads_Default/1000/threads:4", "BM_Threads_Malloc/1000/threads:4"},
                 {"BM_Threads_Temp/1000/threads:4", "BM_Threads_Mimalloc/1000/threads:4"},
                 {"BM_Temp/1000", "BM_Mimalloc/1000"}, {"BM_Default/1000", "BM_Mimalloc/1000"})
