/*
 * Serves the memory requests of PhysX from a heap chosen by type and size and turns to the default
 * heap when that one cannot deliver. The malloc forms all end in the one with size and type, while
 * realloc has a fallback of its own that also moves the contents. The only state is the atomic
 * spill count.
 */
#include "kernel/collision/physx/physx_allocator.h"

#include <cstring>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/suballocator.h"
#include "libs/toolbox/logsink.h"

namespace Physics {

namespace {

// The memory manager takes 32-bit sizes.
bool FitsRequest(size_t size) { return size <= static_cast<size_t>(INT32_MAX); }

}  // namespace

// The cloth type wins over the size: 20000 bytes of type 8 go to the cloth heap. For other types
// 10240 bytes are large and 10239 normal.
int Allocator::GetAllocatorIdFor(size_t size, int type) {
  if (type == kPhysXClothMemoryType) return ALLOCATOR_PHYSX_CLOTH;
  return size >= static_cast<size_t>(kPhysXLargeBlockSize) ? ALLOCATOR_PHYSX_LARGE : ALLOCATOR_PHYSX_NORMAL;
}

void* Allocator::malloc(size_t size, int type) {
  // Checked before the cast, which could turn a larger size into a negative one.
  if (!FitsRequest(size)) return nullptr;
  const int32_t bytes = static_cast<int32_t>(size);
  void* block = TrackedAllocMayFail(kPhysXMemoryCategory, __FILE__, __LINE__, GetAllocatorIdFor(size, type), bytes);
  if (block) return block;
  // Counted before the second attempt, so a request that fails there as well is included.
  m_spills.fetch_add(1);
  return TrackedAllocMayFail(kPhysXMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, bytes);
}

void* Allocator::malloc(size_t size) { return malloc(size, kPhysXUntypedMemoryType); }

void* Allocator::mallocDEBUG(size_t size, const char*, int, const char*, int type) { return malloc(size, type); }

void* Allocator::mallocDEBUG(size_t size, const char*, int) { return malloc(size); }

void* Allocator::realloc(void* memory, size_t size) {
  if (!memory) return malloc(size);
  if (size == 0) {
    free(memory);
    return nullptr;
  }
  if (!FitsRequest(size)) return nullptr;
  const int32_t bytes = static_cast<int32_t>(size);
  void* block = TrackedReallocMayFail(kPhysXMemoryCategory, __FILE__, __LINE__, memory, bytes);
  if (block) return block;
  FormLogLine("Failed to allocate memory on PhysX allocator - spilling into ALLOCATOR_DEFAULT (tried to allocate %d "
              "bytes).",
              bytes);
  block = TrackedAllocMayFail(kPhysXMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, bytes);
  // The old block has not been freed yet and stays valid for the caller.
  if (!block) return nullptr;
  // The old block keeps its contents until they are copied over.
  SubAllocator* owner = MemoryManager::Get().FindAllocator(memory);
  const int32_t oldSize = owner ? owner->GetAllocationSize(memory) : 0;
  // Copies the smaller of the two sizes: growing from 100 to 200 bytes copies 100.
  std::memcpy(block, memory, static_cast<size_t>(oldSize < bytes ? oldSize : bytes));
  FreeMem(memory);
  m_spills.fetch_add(1);
  return block;
}

void Allocator::free(void* memory) {
  if (memory) FreeMem(memory);
}

}  // namespace Physics
