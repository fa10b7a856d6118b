/*
 * Serves requests straight from the C heap and counts live blocks without taking the allocator's
 * lock. A block aligned to more than 1 has its malloc pointer stored just in front of it, and
 * FreeAligned reads that back to release it. The count is spread over several counters that are
 * summed on request, while the memory statistics are queried afresh on each call.
 */
#include "libs/memory/systemsuballocator.h"

#include <cstdlib>
#include <cstring>

#include "platform/win32/memory.h"

namespace {
struct FreeRegionTotals {
  int32_t count = 0;
  uint64_t largest = 0;
  uint64_t bytes = 0;
};

void AddFreeRegion(void* context, uintptr_t, uint64_t size) {
  FreeRegionTotals* totals = static_cast<FreeRegionTotals*>(context);
  ++totals->count;
  if (size > totals->largest) totals->largest = size;
  totals->bytes += size;
}

FreeRegionTotals CountFreeRegions() {
  FreeRegionTotals totals;
  WalkFreeRegions(AddFreeRegion, &totals);
  return totals;
}

// A larger value would turn negative in the cast and could pass for the -1 that means not
// available.
int64_t ClampToInt64(uint64_t value) {
  return value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
}
}  // namespace

SystemSubAllocator::SystemSubAllocator(bool lock) : SubAllocator(lock) {}

void* SystemSubAllocator::AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) {
  if (alignment <= 1) return Allocate(size, file, line);
  if (size < 0) return nullptr;
  // Room for the alignment padding and the 8-byte heap pointer in front.
  uint8_t* raw = static_cast<uint8_t*>(malloc(static_cast<size_t>(size) + static_cast<size_t>(alignment) + 8));
  if (!raw) return nullptr;
  // Adding alignment - 1 and rounding down gives the first multiple at or after raw + 8. With raw
  // 0x1000 and alignment 16, 0x1017 becomes 0x1010 and the saved pointer sits at 0x1008.
  uintptr_t user = reinterpret_cast<uintptr_t>(raw) + 8 + static_cast<uintptr_t>(alignment) - 1;
  user -= user % static_cast<uintptr_t>(alignment);
  memcpy(reinterpret_cast<void*>(user - 8), &raw, sizeof(raw));
  Count(1);
  return reinterpret_cast<void*>(user);
}

void SystemSubAllocator::FreeAligned(void* block) {
  if (!block) return;
  void* raw;
  memcpy(&raw, static_cast<uint8_t*>(block) - 8, sizeof(raw));
  Count(-1);
  free(raw);
}

void* SystemSubAllocator::Reallocate(void* block, int32_t size, const char* file, int line) {
  if (!block) return Allocate(size, file, line);
  if (size == 0) {
    Free(block);
    return nullptr;
  }
  if (size < 0) return nullptr;
  // The live count stays as it is: one block replaces another, and on failure the old block
  // remains allocated.
  return realloc(block, static_cast<size_t>(size));
}

int32_t SystemSubAllocator::GetAllocationSize(void*) { return -1; }

void SystemSubAllocator::Init(void*, const char*, int32_t) {}

int64_t SystemSubAllocator::GetTotalSize() {
  MEMORYSTATUSEX status;
  memset(&status, 0, sizeof(status));
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return -1;
  return ClampToInt64(status.ullTotalPhys);
}

int64_t SystemSubAllocator::GetUsedBytes() {
  MEMORYSTATUSEX status;
  memset(&status, 0, sizeof(status));
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return -1;
  // Dividing first keeps the product within the total at the cost of the remainder: 1050 bytes at
  // 50 percent give 10 * 50 = 500.
  return ClampToInt64(status.ullTotalPhys / 100 * status.dwMemoryLoad);
}

__thread uint32_t SystemSubAllocator::t_counterPlusOne = 0;

namespace {
std::atomic<uint32_t> g_nextCounter{0};
}  // namespace

void SystemSubAllocator::CountShared(int32_t change) {
  if (t_counterPlusOne == 0) {
    // Threads take the counters in turn; from the last one on they share
    // the one after them.
    uint32_t index = g_nextCounter.load(std::memory_order_relaxed);
    // A failed exchange reloads index, so the loop ends with a counter claimed or with index at
    // 64, which is stored as 65 and sends this thread's later calls to the shared counter.
    while (index < kOwnCounters &&
           !g_nextCounter.compare_exchange_weak(index, index + 1, std::memory_order_relaxed)) {
    }
    t_counterPlusOne = index + 1;
    if (index < kOwnCounters) {
      Count(change);
      return;
    }
  }
  m_liveAllocations[kOwnCounters].value.fetch_add(change, std::memory_order_relaxed);
}

int32_t SystemSubAllocator::GetLiveAllocationCount() {
  int32_t total = 0;
  for (const LiveCounter& counter : m_liveAllocations) total += counter.value.load(std::memory_order_relaxed);
  return total;
}

const char* SystemSubAllocator::GetClassName() { return "SystemSubAllocator"; }

int32_t SystemSubAllocator::GetOccupiedBlockCount() { return GetLiveAllocationCount(); }

// This getter and the next two each make their own walk, so their figures may not match.
int32_t SystemSubAllocator::GetFreeBlockCount() { return CountFreeRegions().count; }

int64_t SystemSubAllocator::GetLargestFreeBlock() { return ClampToInt64(CountFreeRegions().largest); }

int64_t SystemSubAllocator::GetFreeBytes() { return ClampToInt64(CountFreeRegions().bytes); }
