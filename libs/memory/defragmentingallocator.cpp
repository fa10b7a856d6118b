#include "libs/memory/defragmentingallocator.h"

#include <algorithm>

#include "libs/memory/bestfitsuballocator.h"
#include "libs/memory/suballocator.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/timer.h"
#include "libs/toolbox/vec.h"

namespace {
const int kPlacementCategory = 112;
const int kIndexCategory = 34;
const char* const kDefragSourceFile = "libs/memory/defragmentingallocator";
const int kPlaceLine = 95;
const int kMakeRoomLine = 167;

uint64_t EngineClock(void*) { return GetTimeMs(); }

// The size the heap serves a request with (at least its minimum request
// size, rounded up to 4): what a free block must hold for a placement of
// the request to succeed.
int32_t PlacementSize(int32_t size) {
  int64_t s = size < BestFitSubAllocator::GetMinimumRequestSize() ? BestFitSubAllocator::GetMinimumRequestSize()
                                                                   : size;
  s = (s + 3) & ~int64_t(3);
  return s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s);
}
}  // namespace

// The handles of a pass sorted by their blocks' addresses: blocks in the heap
// first, in address order, then every block outside it (spilled blocks).
// Spilled blocks sort last whatever their address, since the general-purpose
// heap may lie below the heap's region and they must still come back.
// A handle whose block moves is taken out and put back in its new place.
class HandleAddressIndex {
public:
  HandleAddressIndex(IndirectionEntry* table, const void* heapBase, int64_t heapSize)
      : m_table(table),
        m_handles(kIndexCategory, ALLOCATOR_DEFAULT),
        m_heapStart(reinterpret_cast<uintptr_t>(heapBase)),
        m_heapSize(heapSize > 0 ? static_cast<uintptr_t>(heapSize) : 0) {}

  bool Reserve(int count) { return m_handles.Reserve(count); }
  bool Add(uint32_t handle) { return m_handles.PushBack(static_cast<uint16_t>(handle)); }
  int Count() const { return m_handles.Count(); }
  uint32_t operator[](int position) const { return m_handles[position]; }

  bool IsInHeap(const void* address) const {
    return reinterpret_cast<uintptr_t>(address) - m_heapStart < m_heapSize;
  }

  void Sort() {
    std::sort(m_handles.begin(), m_handles.end(),
              [this](uint16_t a, uint16_t b) { return Less(KeyOf(a), KeyOf(b)); });
  }

  // The position of the handle whose block starts at address, -1 when no
  // handle's block does.
  int FindBlock(const void* address) const {
    const int position = LowerBound(KeyOf(address));
    if (position < Count() && m_table[m_handles[position]].m_address == address) return position;
    return -1;
  }

  // Records the handle's new address in its entry and keeps the index sorted.
  void Move(uint32_t handle, void* newAddress) {
    IndirectionEntry& entry = m_table[handle];
    const int from = FindBlock(entry.m_address);
    if (from >= 0) m_handles.Erase(from);
    entry.m_address = newAddress;
    // Erasing left room: the insertion allocates nothing.
    if (from >= 0) m_handles.Insert(LowerBound(KeyOf(newAddress)), static_cast<uint16_t>(handle));
  }

  // The position of a handle, -1 when it is not in the index.
  int PositionOf(uint32_t handle) const {
    const int position = FindBlock(m_table[handle].m_address);
    return position >= 0 && m_handles[position] == handle ? position : -1;
  }

private:
  struct Key {
    bool outside;
    uintptr_t address;
  };
  static bool Less(const Key& a, const Key& b) {
    return a.outside != b.outside ? b.outside : a.address < b.address;
  }
  Key KeyOf(const void* address) const { return Key{!IsInHeap(address), reinterpret_cast<uintptr_t>(address)}; }
  Key KeyOf(uint16_t handle) const { return KeyOf(m_table[handle].m_address); }
  int LowerBound(const Key& key) const {
    const uint16_t* found = std::lower_bound(m_handles.begin(), m_handles.end(), key,
                                             [this](uint16_t h, const Key& k) { return Less(KeyOf(h), k); });
    return static_cast<int>(found - m_handles.begin());
  }

  IndirectionEntry* m_table;
  vec<uint16_t> m_handles;
  uintptr_t m_heapStart;
  uintptr_t m_heapSize;
};

DefragmentingAllocator::DefragmentingAllocator(SubAllocator* heap, int32_t tableSize, bool lock,
                                               MemoryManager& manager)
    : IndirectionAllocator(heap, tableSize, lock, manager),
      m_lastPassMs(0),
      m_spilledCount(0),
      m_timeSource(EngineClock),
      m_timeContext(nullptr) {
  if (m_heap) m_heap->SetReportFlag(false);
}

void DefragmentingAllocator::SetTimeSource(TimeSource source, void* context) {
  ScopedLock lock(this);
  m_timeSource = source ? source : EngineClock;
  m_timeContext = source ? context : nullptr;
}

uint32_t DefragmentingAllocator::AllocateHandle(int32_t size, int category, const char* file, int line,
                                                int32_t alignment, bool rawCopy) {
  ScopedLock lock(this);
  if (!m_heap) return 0;
  uint32_t handle = AllocateHandleIn(m_heap->GetId(), size, category, file, line, alignment, rawCopy);
  // Spill only when the heap had no room: without a free index the second
  // attempt would only write the report again. The count grows only for a
  // block that was actually placed.
  if (handle == 0 && size >= 0 && HasFreeIndex()) {
    handle = AllocateHandleIn(ALLOCATOR_DEFAULT, size, category, file, line, alignment, rawCopy);
    if (handle) ++m_spilledCount;
  }
  return handle;
}

uint32_t DefragmentingAllocator::ReallocateHandle(uint32_t handle, int category, const char* file, int line,
                                                  int32_t size) {
  ScopedLock lock(this);
  IndirectionEntry* entry = GetUsedEntry(handle);
  // Handle 0, handles not in use and sizes of 0 or below are dealt with by
  // the base (through the overridden AllocateHandle and FreeHandle).
  if (!entry || size <= 0) return IndirectionAllocator::ReallocateHandle(handle, category, file, line, size);
  void* old = entry->m_address;
  const bool spilled = old && IsInDefaultAllocator(old);
  if (!old || spilled || m_manager->ResizeInPlace(old, size)) {
    const uint32_t result = IndirectionAllocator::ReallocateHandle(handle, category, file, line, size);
    // A spilled block stays in the default allocator and the count with it,
    // whether the reallocation succeeded or not.
    if (result || spilled) return result;
    // The heap could not take the size after all: spill it.
  }
  return SpillReallocation(handle, category, file, line, size);
}

uint32_t DefragmentingAllocator::SpillReallocation(uint32_t handle, int category, const char* file, int line,
                                                   int32_t size) {
  IndirectionEntry& entry = m_table[handle];
  // The new handle keeps the kind and alignment of the old one: an object
  // must go on being destroyed as an object, and moved by itself.
  const uint32_t fresh = AllocateHandleIn(ALLOCATOR_DEFAULT, size, category, file, line, entry.GetAlignment(),
                                          entry.IsRawCopyAllowed());
  if (!fresh) return 0;
  if (entry.m_address) {
    const int32_t copyBytes = entry.GetSize() < size ? entry.GetSize() : size;
    if (!MoveContents(entry, m_table[fresh].m_address, copyBytes)) {
      // The object stays where it is; the new block holds no object yet.
      ReleaseHandle(fresh, false);
      return 0;
    }
  }
  ++m_spilledCount;
  // The contents have moved (and an old object has been destroyed): only the
  // memory and the index go back.
  ReleaseHandle(handle, false);
  return fresh;
}

void DefragmentingAllocator::FreeHandle(uint32_t handle) {
  ScopedLock lock(this);
  IndirectionEntry* entry = GetUsedEntry(handle);
  const bool spilled = entry && entry->m_address && IsInDefaultAllocator(entry->m_address);
  IndirectionAllocator::FreeHandle(handle);
  if (spilled) --m_spilledCount;
}

void DefragmentingAllocator::Tick() {
  if (m_spilledCount <= 0) return;
  const uint64_t now = Now();
  if (now > m_lastPassMs && now - m_lastPassMs > kPassIntervalMs) Defragment();
}

void DefragmentingAllocator::Defragment() {
  ScopedLock lock(this);
  if (!m_heap) return;
  OnDefragmentPass();
  FormLogLine("Defragmenting memory...\n");
  FormLogLine("Before: Largest block: %d, Free mem: %d, Spilled allocs: %d\n",
              static_cast<int>(m_heap->GetLargestFreeBlock()), static_cast<int>(m_heap->GetFreeBytes()),
              m_spilledCount);
  RunPass();
  FormLogLine("After: Largest block: %d, Free mem: %d, Spilled allocs: %d\n",
              static_cast<int>(m_heap->GetLargestFreeBlock()), static_cast<int>(m_heap->GetFreeBytes()),
              m_spilledCount);
  OnDefragmentPass();
}

void* DefragmentingAllocator::NextFreeBlock(void* header) const {
  void* block = m_heap->GetNextBlock(header);
  while (block && m_heap->IsBlockUsed(block)) block = m_heap->GetNextBlock(block);
  return block;
}

void DefragmentingAllocator::RunPass() {
  FormLogLine("Phase 1\n");
  m_lastPassMs = Now();
  int64_t expected = static_cast<int64_t>(m_heap->GetLiveAllocationCount()) + m_spilledCount;
  if (m_manager->FindAllocator(m_table) == m_heap) --expected;
  if (expected > m_tableSize) expected = m_tableSize;

  FormLogLine("Phase 1.1\n");
  HandleAddressIndex index(m_table, m_heap->GetBase(), m_heap->GetTotalSize());
  if (expected > 0 && !index.Reserve(static_cast<int>(expected))) {
    FormLogLine("[Memory] No memory for the handle index of a defragmentation pass\n");
    return;
  }
  // Handles without memory have no block to move and are left out.
  for (int32_t handle = 1; handle < m_tableSize && index.Count() < expected; ++handle) {
    const IndirectionEntry& entry = m_table[handle];
    if (entry.IsInUse() && entry.m_address && !index.Add(static_cast<uint32_t>(handle))) return;
  }
  index.Sort();

  FormLogLine("Phase 1.2\n");
  void* freeBlock = m_heap->GetFirstBlock();
  while (freeBlock && m_heap->IsBlockUsed(freeBlock)) freeBlock = m_heap->GetNextBlock(freeBlock);
  if (!freeBlock) return;

  FormLogLine("Phase 2\n");
  int cursor = 0;
  while (cursor < index.Count()) {
    const uint32_t handle = index[cursor];
    IndirectionEntry& entry = m_table[handle];
    // Blocks below the free block are where they belong.
    if (index.IsInHeap(entry.m_address) &&
        reinterpret_cast<uintptr_t>(entry.m_address) <= reinterpret_cast<uintptr_t>(freeBlock)) {
      ++cursor;
      continue;
    }
    const int32_t alignment = entry.GetAlignment();
    if (!MakeRoom(index, freeBlock, PlacementSize(entry.GetSize()), alignment)) {
      ++cursor;
      continue;
    }
    // Making room may have moved this very block: read its address now.
    void* old = entry.m_address;
    void* placed = m_manager->PlacementAllocateMem(freeBlock, entry.GetSize(), kPlacementCategory, kDefragSourceFile,
                                                   kPlaceLine, alignment);
    if (!placed) {
      ++cursor;
      continue;
    }
    if (!MoveContents(entry, placed, entry.GetSize())) {
      m_manager->FreeMem(placed, alignment != 0);
      ++cursor;
      continue;
    }
    if (IsInDefaultAllocator(old)) --m_spilledCount;
    index.Move(handle, placed);
    m_manager->FreeMem(old, alignment != 0);
    // Everything sorted before the placed block now lies below it; handles
    // that could not be placed at the old free block lie above it and are
    // tried again at the next one.
    cursor = index.PositionOf(handle) + 1;
    freeBlock = NextFreeBlock(m_heap->UserToHeader(placed));
    if (!freeBlock) break;
  }
}

bool DefragmentingAllocator::MakeRoom(HandleAddressIndex& index, void* freeBlock, int32_t size, int32_t alignment) {
  while (!m_manager->FitsAt(freeBlock, size, alignment)) {
    void* next = m_heap->GetNextBlock(freeBlock);
    if (!next || !m_heap->IsBlockUsed(next)) return false;
    void* block = m_heap->HeaderToUser(next);
    // Only blocks of handles can move; a block of anyone else stays.
    const int position = index.FindBlock(block);
    if (position < 0) return false;
    const uint32_t handle = index[position];
    IndirectionEntry& entry = m_table[handle];
    const int32_t blockAlignment = entry.GetAlignment();
    const int32_t blockSize = PlacementSize(entry.GetSize());
    // The first free block further up that can take it, else the default
    // allocator.
    void* destination = m_heap->GetNextBlock(next);
    while (destination &&
           (m_heap->IsBlockUsed(destination) || !m_manager->FitsAt(destination, blockSize, blockAlignment))) {
      destination = m_heap->GetNextBlock(destination);
    }
    void* moved;
    if (destination) {
      moved = m_manager->PlacementAllocateMem(destination, entry.GetSize(), kPlacementCategory, kDefragSourceFile,
                                              kMakeRoomLine, blockAlignment);
    } else {
      moved = m_manager->AllocateMem(entry.GetSize(), ALLOCATOR_DEFAULT, blockAlignment, true);
    }
    if (!moved) return false;
    if (!MoveContents(entry, moved, entry.GetSize())) {
      m_manager->FreeMem(moved, blockAlignment != 0);
      return false;
    }
    if (!destination) ++m_spilledCount;
    index.Move(handle, moved);
    // The old block merges with the free block, which grows.
    m_manager->FreeMem(block, blockAlignment != 0);
    if (m_heap->GetNextBlock(freeBlock) == next) return false;
  }
  return true;
}
