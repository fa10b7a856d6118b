#pragma once
#include <cstdint>
#include <cstring>

#include "libs/memory/suballocator.h"

// A heap over one fixed region: a ring of blocks in address order, searched
// first-fit from a roving position. It is the per-thread
// temporary heap.
//
// Block header, 8 bytes just before the user area: {next block, used marker},
// both 32-bit. The next block is kept as an offset from the heap's origin (the
// region base rounded down to 8), so the header keeps the size the text gives
// it on a 64-bit machine; regions are below 2 GiB. Free blocks keep nothing in
// their user area.
class FirstFitSubAllocator : public SubAllocator {
public:
  static const int32_t kHeaderSize = 8;

  explicit FirstFitSubAllocator(bool lock);
  ~FirstFitSubAllocator() override;

  void* Allocate(int32_t size, const char* file, int line) override;
  void* AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) override;
  void Free(void* block) override;
  void FreeAligned(void* block) override;
  void* Reallocate(void* block, int32_t size, const char* file, int line) override;
  int32_t GetAllocationSize(void* block) override;
  void Init(void* base, const char* name, int32_t size) override;
  int64_t GetUsedBytes() override;
  int32_t GetLiveAllocationCount() override;
  const char* GetClassName() override;
  int32_t GetOccupiedBlockCount() override;
  int32_t GetFreeBlockCount() override;
  int64_t GetLargestFreeBlock() override;
  int64_t GetFreeBytes() override;
  void DumpContents() override;

  // Inspection for tests and debugging (the block-walking interface of the
  // base class is offered by the best-fit heap only). Headers are the
  // addresses 8 bytes before the user areas; null when the heap has no block.
  void* FirstHeader();
  void* RoverHeader();
  // The next header in the ring (wraps from the last block to the first).
  void* NextHeader(void* header);
  bool IsHeaderUsed(void* header);
  int32_t HeaderUserSize(void* header);

private:
  static const uint32_t kNull = 0xFFFFFFFFu;

  uint8_t* At(uint32_t offset) const { return m_origin + offset; }
  // Fields are read and written through memcpy: the region is plain bytes.
  uint32_t Load(uint32_t offset) const {
    uint32_t value;
    memcpy(&value, m_origin + offset, sizeof(value));
    return value;
  }
  void Store(uint32_t offset, uint32_t value) { memcpy(m_origin + offset, &value, sizeof(value)); }
  uint32_t Next(uint32_t block) const { return Load(block); }
  void SetNext(uint32_t block, uint32_t next) { Store(block, next); }
  bool IsUsed(uint32_t block) const { return Load(block + 4) != 0; }
  void SetUsed(uint32_t block, bool used) { Store(block + 4, used ? 1u : 0u); }
  uint32_t UserSize(uint32_t block) const {
    uint32_t next = Next(block);
    return (next > block ? next : m_end) - block - kHeaderSize;
  }
  // The offset of the header of a block handed out by this heap, false for
  // an address that cannot be one. Inline: every release asks.
  // A header lies from the first block to 8 bytes before the region end, on
  // a multiple of 8 (the first block is on one).
  bool ToHeader(const void* block, uint32_t* header) const {
    const uint64_t h = reinterpret_cast<uintptr_t>(block) - kHeaderSize - reinterpret_cast<uintptr_t>(m_origin);
    if (h - m_first >= m_headerSpan || (h & 7) != 0) return false;
    *header = static_cast<uint32_t>(h);
    return true;
  }
  bool IsHeaderInRegion(const void* header) const {
    if (m_first == kNull || !header) return false;
    const uint8_t* h = static_cast<const uint8_t*>(header);
    if (h < At(m_first) || h >= At(m_end)) return false;
    uint32_t offset = static_cast<uint32_t>(h - m_origin);
    return offset % 8 == 0 && offset + kHeaderSize <= m_end;
  }

  void MergeForward(uint32_t block, uint32_t* tracked1, uint32_t* tracked2);
  bool Split(uint32_t block, uint32_t available, uint64_t size);
  void SplitAt(uint32_t block, uint32_t offset);
  void* AllocateLocked(uint64_t size, uint32_t alignment);
  void* AllocateUnaligned(uint64_t size);
  void* TakeBlock(uint32_t block, uint32_t available, uint64_t size, int32_t absorbed);
  static uint32_t LoadAt(const uint8_t* origin, uint32_t offset) {
    uint32_t value;
    memcpy(&value, origin + offset, sizeof(value));
    return value;
  }
  static void StoreAt(uint8_t* origin, uint32_t offset, uint32_t value) {
    memcpy(origin + offset, &value, sizeof(value));
  }
  void FreeLocked(uint32_t block);

  // Fields of the text, after the SubAllocator ones.
  [[maybe_unused]] int32_t m_headerSize = kHeaderSize;
  uint32_t m_first = kNull;
  int64_t m_bytesInUse = 0;
  int32_t m_freeBlocks = 0;
  int32_t m_usedBlocks = 0;
  uint32_t m_rover = kNull;
  // Our own: the address block offsets count from and the offset of the
  // region end (rounded down to 8).
  uint8_t* m_origin = nullptr;
  uint32_t m_end = 0;
  // The number of offsets from the first block's on where a header can lie
  // (0 for a heap without blocks): ToHeader checks a block with one compare.
  uint64_t m_headerSpan = 0;
};
