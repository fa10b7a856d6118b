// Mixed-size churn on the best-fit heap, the first-fit heap and glibc malloc:
// a working set of N live blocks of random sizes 8..4096; each step frees a
// random live block and allocates a new block of a random size in its place.
// One iteration is one free/allocate pair.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/memory/bestfitsuballocator.h"
#include "libs/memory/firstfitsuballocator.h"

namespace {

const size_t kRegionSize = size_t(64) << 20;

// The region every heap of this program works in: a private anonymous
// mapping, touched once so that page faults stay out of the measurement.
uint8_t* Region() {
  static uint8_t* region = [] {
    void* p = mmap(nullptr, kRegionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) abort();
    memset(p, 0, kRegionSize);
    return static_cast<uint8_t*>(p);
  }();
  return region;
}

// xorshift64*: cheap enough not to dominate the loop, the same stream for
// every allocator.
struct Random {
  uint64_t state;
  uint32_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>((state * 2685821657736338717ull) >> 32);
  }
  // Uniform in [0, n) by multiply and shift, which costs far less than a
  // division.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((static_cast<uint64_t>(Next()) * n) >> 32); }
  int32_t Size() { return 8 + static_cast<int32_t>(Below(4089)); }
};

struct MallocOps {
  void* Allocate(int32_t size) { return malloc(static_cast<size_t>(size)); }
  void Free(void* block) { free(block); }
};

template <class Heap>
struct HeapOps {
  explicit HeapOps(bool lock) : heap(lock) {
    heap.Init(Region(), "bench", static_cast<int32_t>(kRegionSize));
  }
  void* Allocate(int32_t size) { return heap.Allocate(size, __FILE__, __LINE__); }
  void Free(void* block) { heap.Free(block); }
  Heap heap;
};

template <class Ops>
void Churn(benchmark::State& state, Ops& ops) {
  const size_t live = static_cast<size_t>(state.range(0));
  Random random{0x9E3779B97F4A7C15ull};
  std::vector<void*> blocks(live);
  for (void*& block : blocks) {
    block = ops.Allocate(random.Size());
    if (!block) {
      state.SkipWithError("allocation failed while filling the working set");
      return;
    }
  }
  for (auto _ : state) {
    size_t i = random.Below(static_cast<uint32_t>(live));
    ops.Free(blocks[i]);
    void* block = ops.Allocate(random.Size());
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

void BM_BestFit(benchmark::State& state) {
  HeapOps<BestFitSubAllocator> ops(false);
  Churn(state, ops);
}

void BM_BestFitLocked(benchmark::State& state) {
  HeapOps<BestFitSubAllocator> ops(true);
  Churn(state, ops);
}

void BM_FirstFit(benchmark::State& state) {
  HeapOps<FirstFitSubAllocator> ops(false);
  Churn(state, ops);
}

void BM_Malloc(benchmark::State& state) {
  MallocOps ops;
  Churn(state, ops);
}

}  // namespace

BENCHMARK(BM_Malloc)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_BestFit)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_BestFitLocked)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FirstFit)->Arg(100)->Arg(1000)->Arg(10000);
