// The middleware's memory: every block it takes comes from the
// ALLOCATOR_WAYFIND heap ("WayfindBlock").
#include <cstdint>

#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"

namespace WayfindSkel {

void* Allocate(uint32_t size) {
  // The engine's sizes are signed 32-bit: a larger request is refused here
  // rather than turned negative.
  if (size > static_cast<uint32_t>(INT32_MAX)) return nullptr;
  return TrackedAlloc(kWayfindMemoryCategory, __FILE__, __LINE__, ALLOCATOR_WAYFIND, static_cast<int32_t>(size));
}

void* Reallocate(void* block, uint32_t size) {
  if (size > static_cast<uint32_t>(INT32_MAX)) return nullptr;
  return TrackedRealloc(kWayfindMemoryCategory, __FILE__, __LINE__, block, static_cast<int32_t>(size));
}

void Free(void* block) { FreeMem(block); }

int GetAlignment() { return 8; }

}  // namespace WayfindSkel
