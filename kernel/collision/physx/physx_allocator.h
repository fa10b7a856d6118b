#pragma once
// The user allocator handed to the PhysX-shaped layer: every block of the
// physics runtime comes from the engine's PhysX heaps. Cloth memory (type 8)
// goes to ALLOCATOR_PHYSX_CLOTH, requests of 10240 bytes or more to
// ALLOCATOR_PHYSX_LARGE, the rest to ALLOCATOR_PHYSX_NORMAL. A full (or
// absent) heap answers quietly; the request is then counted as a spill and
// served from ALLOCATOR_DEFAULT. Any thread may call it.
#include <atomic>
#include <cstdint>

#include "platform/physx/physx.h"

namespace Physics {

// Memory category of the physics runtime's blocks.
const int kPhysXMemoryCategory = 121;
// The memory type of cloth blocks.
const int kPhysXClothMemoryType = 8;
// Untyped requests carry this type (not cloth).
const int kPhysXUntypedMemoryType = 367;
// Requests from this size on go to the large heap.
const int32_t kPhysXLargeBlockSize = 10240;

class Allocator : public NxUserAllocator {
public:
  Allocator() : m_spills(0) {}

  void* mallocDEBUG(size_t size, const char* fileName, int line, const char* className, int type) override;
  void* mallocDEBUG(size_t size, const char* fileName, int line) override;
  void* malloc(size_t size, int type) override;
  void* malloc(size_t size) override;
  // Grows or moves the block within its own heap; when that heap cannot,
  // the block moves to ALLOCATOR_DEFAULT with its contents.
  void* realloc(void* memory, size_t size) override;
  void free(void* memory) override;
  void checkDEBUG() override {}

  // The allocator id a request goes to first.
  static int GetAllocatorIdFor(size_t size, int type);
  // Requests served from ALLOCATOR_DEFAULT because their heap was full.
  int32_t GetSpillCount() const { return m_spills.load(); }

private:
  std::atomic<int32_t> m_spills;
};

}  // namespace Physics
