#pragma once
#include <cstdint>

#include "libs/memory/memorymanager.h"
#include "platform/win32/sync.h"

class SubAllocator;

// One entry of a handle table, 16 bytes. Users keep the address of their
// entry and read the block's current address from it, so they survive the
// block being moved.
//
// The entry was laid out for 32-bit addresses in 8 bytes, with the size
// squeezed into 20 bits and the alignment into 8. With the address widened to
// a pointer the entry takes 16 bytes, and the size and alignment get 32-bit
// and 30-bit fields of their own: blocks of 1 MiB and more and alignments of
// 256 and more are kept exactly instead of being cut off.
struct IndirectionEntry {
  static const uint32_t kInUse = 1u;
  static const uint32_t kRawCopy = 2u;
  static const int kAlignmentShift = 2;

  // In use: bit 0 set; bit 1 raw copy allowed (the block holds plain bytes;
  // otherwise it holds an IndirectObject); bits 2-31 the alignment it was
  // allocated with (0 = none). Free: bit 0 clear.
  uint32_t m_word;
  // In use: the size in bytes. Free: bits 0-15 the previous free index,
  // bits 16-31 the next one (0xFFFF = none).
  uint32_t m_size;
  // In use: the block, null when the handle holds no memory. Free: null.
  void* m_address;

  bool IsInUse() const { return (m_word & kInUse) != 0; }
  bool IsRawCopyAllowed() const { return (m_word & kRawCopy) != 0; }
  int32_t GetAlignment() const { return static_cast<int32_t>(m_word >> kAlignmentShift); }
  int32_t GetSize() const { return static_cast<int32_t>(m_size); }
  void* GetAddress() const { return m_address; }
};
static_assert(sizeof(IndirectionEntry) == 16, "a handle entry is two words and a pointer");

// Hands out blocks behind handles: a handle is an index into a table of
// entries, and the entry holds the block's current address, size, alignment
// and whether its bytes may be copied raw. The blocks come from one
// sub-allocator (the heap) through the memory manager. On its own it never
// moves anything; DefragmentingAllocator adds spilling and compaction.
//
// Handles are 16-bit indices: at most 65,535 entries, 0xFFFF means none, and
// handle 0 is reserved (in use, no memory), so 0 means "no handle".
class IndirectionAllocator {
public:
  static const uint32_t kNoIndex = 0xFFFF;
  static const int32_t kMaxTableSize = 65535;
  // The largest alignment an entry can record.
  static const int32_t kMaxAlignment = 0x3FFFFFFF;

  // Takes the table from the general-purpose heap, attaches itself to the
  // heap (MemoryManager::GetIndirectionAllocator finds it by the heap's id)
  // and adds itself to the manager's list of handle allocators
  // (MemoryManager::FindIndirectionAllocator finds it by an entry address).
  // The table is ready for use at once; registering the heap resets it
  // again. Must be destroyed before the heap and the manager.
  IndirectionAllocator(SubAllocator* heap, int32_t tableSize, bool lock,
                       MemoryManager& manager = MemoryManager::Get());
  virtual ~IndirectionAllocator();

  IndirectionAllocator(const IndirectionAllocator&) = delete;
  IndirectionAllocator& operator=(const IndirectionAllocator&) = delete;

  // Called by the manager when the heap is registered: entry 0 becomes the
  // reserved entry and every other index goes on the free list so that the
  // highest index comes out first and released indices are reused last-in
  // first-out. Blocks still held by handles are not released.
  virtual void Reset(MemoryManager* manager);
  // A block of size bytes in the heap behind a new handle; 0 when there is no
  // memory or no free index (the latter writes the out-of-memory report).
  virtual uint32_t AllocateHandle(int32_t size, int category, const char* file, int line, int32_t alignment,
                                  bool rawCopy);
  // Gives the handle's block the new size. The caller must use the returned
  // handle (a derived allocator may return another one). On failure returns
  // 0 and changes nothing: the handle keeps its block. Handle 0 allocates a
  // new raw handle; size 0 releases the handle and returns 0.
  virtual uint32_t ReallocateHandle(uint32_t handle, int category, const char* file, int line, int32_t size);
  // Whether the handle's block can take the size (grown in place, or because
  // a fresh allocation of that size would succeed). When the block itself
  // was resized the entry records the new size.
  virtual bool ResizeInPlace(uint32_t handle, int32_t size);
  // Destroys the object of a non-raw handle (without releasing memory),
  // releases the block and puts the index back on the free list. Handle 0
  // and handles not in use are ignored.
  virtual void FreeHandle(uint32_t handle);
  virtual bool IsRawCopyAllowed(uint32_t handle);
  // Run before and after each defragmentation pass; does nothing here.
  virtual void OnDefragmentPass();

  // The table is public: entry address = table + handle.
  IndirectionEntry* GetTable() const { return m_table; }
  int32_t GetTableSize() const { return m_tableSize; }
  // The entry of a handle inside the table (in use or not), null outside.
  IndirectionEntry* GetEntry(uint32_t handle) const {
    return handle < static_cast<uint32_t>(m_tableSize) ? m_table + handle : nullptr;
  }
  // The handle of an entry address inside the table, 0 for any other address.
  uint32_t GetHandle(const void* entryAddress) const;
  // True when the address lies in the table: start <= address < start + 16 x size.
  bool ContainsEntry(const void* address) const;
  // The block of a handle in use, null otherwise.
  void* GetBlock(uint32_t handle) const {
    IndirectionEntry* entry = GetUsedEntry(handle);
    return entry ? entry->m_address : nullptr;
  }

  SubAllocator* GetHeap() const { return m_heap; }
  MemoryManager* GetManager() const { return m_manager; }
  uint32_t GetLastIndex() const { return m_lastIndex; }
  int32_t GetFreeCount() const { return m_freeCount; }
  bool GetLockFlag() const { return m_lock; }

protected:
  // Holds the IndirectionAllocator's critical section for a scope when its lock flag is
  // set. The section is re-entrant.
  class ScopedLock : public OptionalSectionLock {
  public:
    explicit ScopedLock(IndirectionAllocator* owner) : OptionalSectionLock(&owner->m_section, owner->m_lock) {}
  };

  // The entry of a handle in use other than 0, else null.
  IndirectionEntry* GetUsedEntry(uint32_t handle) const {
    if (handle == 0) return nullptr;
    IndirectionEntry* entry = GetEntry(handle);
    return entry && entry->IsInUse() ? entry : nullptr;
  }
  bool HasFreeIndex() const { return m_freeHead != kNoIndex; }
  // AllocateHandle with the block taken from the given allocator id.
  uint32_t AllocateHandleIn(int allocatorId, int32_t size, int category, const char* file, int line,
                            int32_t alignment, bool rawCopy);
  // Releases the handle's block (running the object's destructor first when
  // destroyObject is set and the block holds an object) and frees the index.
  void ReleaseHandle(uint32_t handle, bool destroyObject);
  // Moves the contents of the entry's block to `to`: raw blocks copy
  // copyBytes bytes; objects are moved by MoveTo and the old copy destroyed
  // without release. False, with nothing changed, when an object cannot move.
  // The old block is not released.
  bool MoveContents(const IndirectionEntry& entry, void* to, int32_t copyBytes);
  // True when the address belongs to the default allocator (a spilled block).
  bool IsInDefaultAllocator(const void* address) const;

  SubAllocator* m_heap;
  int32_t m_tableSize;
  IndirectionEntry* m_table;
  uint32_t m_lastIndex;
  uint32_t m_freeHead;
  int32_t m_freeCount;
  bool m_lock;
  CRITICAL_SECTION m_section;
  MemoryManager* m_manager;

private:
  void ResetTable();
  void PushFree(uint32_t index);
  void TakeFree(uint32_t index);
  // The reallocation of a block that must not go through the heap's
  // reallocation: objects move themselves, and aligned blocks would lose
  // their alignment (or, in the default allocator, be passed to realloc at
  // an address realloc did not hand out).
  uint32_t RelocateHandle(uint32_t handle, int category, const char* file, int line, int32_t size);
};
