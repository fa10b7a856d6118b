/*
 * Keeps blocks of a heap behind table indices, so that a block can change address while its users
 * hold on to the entry. An allocation gets its block from the memory manager first and only then
 * takes an index off the free list; a release gives back the block and pushes the index. Resizing
 * goes either through the manager's reallocation or, for objects and aligned blocks, through a
 * move into a second block. The methods that allocate, resize or release take the optional lock,
 * and the private and protected helpers rely on their caller holding it.
 */
#include "libs/memory/indirectionallocator.h"

#include <cstdlib>
#include <cstring>

#include "libs/memory/indirectobject.h"
#include "libs/memory/suballocator.h"
#include "libs/toolbox/logsink.h"

namespace {
uint32_t PreviousLink(const IndirectionEntry& entry) { return entry.m_size & 0xFFFFu; }
uint32_t NextLink(const IndirectionEntry& entry) { return entry.m_size >> 16; }
// Packs both links into the size field, which is free for this only while the entry is not in use.
// Previous 0xFFFF (none) and next 5 give 0x0005FFFF.
void SetLinks(IndirectionEntry& entry, uint32_t previous, uint32_t next) {
  entry.m_size = (previous & 0xFFFFu) | (next << 16);
}
}  // namespace

IndirectionAllocator::IndirectionAllocator(SubAllocator* heap, int32_t tableSize, bool lock, MemoryManager& manager)
    : m_heap(heap),
      m_tableSize(tableSize),
      m_table(nullptr),
      m_lastIndex(0),
      m_freeHead(kNoIndex),
      m_freeCount(0),
      m_lock(lock),
      m_manager(&manager) {
  // Set up even when the lock flag is off, so the destructor can delete it unconditionally.
  InitializeCriticalSection(&m_section);
  // Indices are 16-bit and 0xFFFF means none.
  if (m_tableSize > kMaxTableSize) {
    FormLogLine("[Memory] Handle table of %d entries cut to %d\n", m_tableSize, kMaxTableSize);
    m_tableSize = kMaxTableSize;
  }
  // Entry 0 must exist because it is the reserved one. A table of one entry therefore has no index
  // to hand out.
  if (m_tableSize < 1) m_tableSize = 1;
  // The table comes straight from the general-purpose heap: it is never
  // moved and must not take room in the heap its handles live in.
  m_table = static_cast<IndirectionEntry*>(calloc(static_cast<size_t>(m_tableSize), sizeof(IndirectionEntry)));
  if (!m_table) {
    FormLogLine("[Memory] No memory for a handle table of %d entries\n", m_tableSize);
    // With size 0, GetEntry gives null for every handle, and the reset below leaves the free list
    // empty, so allocations fail without touching the table.
    m_tableSize = 0;
  }
  ResetTable();
  if (m_heap) m_heap->SetIndirectionAllocator(this);
  m_manager->AddIndirectionAllocator(this);
}

// Leaves the manager's list before the table is freed, so that no lookup by entry address reaches
// freed memory. Blocks still behind handles are not released here.
IndirectionAllocator::~IndirectionAllocator() {
  m_manager->RemoveIndirectionAllocator(this);
  // The heap may have been given another handle allocator since; that one stays attached.
  if (m_heap && m_heap->GetIndirectionAllocator() == this) m_heap->SetIndirectionAllocator(nullptr);
  free(m_table);
  m_table = nullptr;
  DeleteCriticalSection(&m_section);
}

void IndirectionAllocator::Reset(MemoryManager* manager) {
  ScopedLock lock(this);
  if (manager) m_manager = manager;
  ResetTable();
}

// The list head is cleared before any push, since PushFree writes a link into whatever entry the
// head names. A table of 4 pushes 1, 2, 3, so the list runs 3, 2, 1 and the first handle is 3.
void IndirectionAllocator::ResetTable() {
  m_lastIndex = 0;
  m_freeHead = kNoIndex;
  m_freeCount = 0;
  if (!m_table) return;
  m_table[0].m_word = IndirectionEntry::kInUse;
  m_table[0].m_size = 0;
  m_table[0].m_address = nullptr;
  for (int32_t index = 1; index < m_tableSize; ++index) PushFree(static_cast<uint32_t>(index));
}

void IndirectionAllocator::PushFree(uint32_t index) {
  IndirectionEntry& entry = m_table[index];
  // The old head gets its back link while m_freeHead still names it. With head 3 followed by 2,
  // pushing 5 gives entry 3 the links 5 and 2, and entry 5 the links none and 3.
  if (m_freeHead != kNoIndex) SetLinks(m_table[m_freeHead], index, NextLink(m_table[m_freeHead]));
  entry.m_word = 0;
  entry.m_address = nullptr;
  SetLinks(entry, kNoIndex, m_freeHead);
  m_freeHead = index;
  ++m_freeCount;
}

// Works for an index anywhere in the free list, not just the head; the index must be free. Both
// links are read first because clearing m_size below wipes them.
void IndirectionAllocator::TakeFree(uint32_t index) {
  IndirectionEntry& entry = m_table[index];
  const uint32_t previous = PreviousLink(entry);
  const uint32_t next = NextLink(entry);
  if (previous != kNoIndex) {
    SetLinks(m_table[previous], PreviousLink(m_table[previous]), next);
  } else {
    m_freeHead = next;
  }
  if (next != kNoIndex) SetLinks(m_table[next], previous, NextLink(m_table[next]));
  entry.m_word = IndirectionEntry::kInUse;
  entry.m_size = 0;
  entry.m_address = nullptr;
  --m_freeCount;
}

uint32_t IndirectionAllocator::GetHandle(const void* entryAddress) const {
  if (!ContainsEntry(entryAddress)) return 0;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(entryAddress) - reinterpret_cast<uintptr_t>(m_table);
  // The division rounds down, so an address inside an entry also yields its handle: offset 40
  // gives 40 / 16 = 2.
  return static_cast<uint32_t>(offset / sizeof(IndirectionEntry));
}

bool IndirectionAllocator::ContainsEntry(const void* address) const {
  if (!m_table) return false;
  const uintptr_t start = reinterpret_cast<uintptr_t>(m_table);
  const uintptr_t value = reinterpret_cast<uintptr_t>(address);
  // The first test keeps the unsigned subtraction from wrapping for addresses below the table.
  return value >= start && value - start < sizeof(IndirectionEntry) * static_cast<uintptr_t>(m_tableSize);
}

bool IndirectionAllocator::IsInDefaultAllocator(const void* address) const {
  // FindAllocator answers with the default allocator for whatever lies outside the regions, null
  // included, so a handle without a block would count as spilled.
  return m_manager->FindAllocator(address) == m_manager->GetAllocator(ALLOCATOR_DEFAULT);
}

uint32_t IndirectionAllocator::AllocateHandle(int32_t size, int category, const char* file, int line,
                                              int32_t alignment, bool rawCopy) {
  ScopedLock lock(this);
  if (!m_heap) return 0;
  return AllocateHandleIn(m_heap->GetId(), size, category, file, line, alignment, rawCopy);
}

uint32_t IndirectionAllocator::AllocateHandleIn(int allocatorId, int32_t size, int, const char* file, int line,
                                                int32_t alignment, bool rawCopy) {
  // A negative size would turn into a huge unsigned one in the entry, and a larger alignment would
  // lose its top bits in the shift by 2.
  if (size < 0 || alignment < 0 || alignment > kMaxAlignment) {
    FormLogLine("[Memory] Handle of %d bytes at alignment %d refused\n", size, alignment);
    return 0;
  }
  // Without a free index nothing is allocated: the report is written and
  // the request fails, so no block is left without a handle.
  if (!HasFreeIndex()) {
    // Not quiet, so the report is written even if the heap's report flag is off. The size shown is
    // 1, not the bytes requested.
    m_manager->ReportOutOfMemory(1, 0, m_heap, file, line, "Indirections", "Out of indicies", false);
    return 0;
  }
  void* block = m_manager->AllocateMem(size, allocatorId, alignment, true);
  if (!block) return 0;
  // The index is taken only now, so a failed allocation leaves the free list as it was.
  const uint32_t index = m_freeHead;
  TakeFree(index);
  IndirectionEntry& entry = m_table[index];
  // A raw block at alignment 16 gives 1 | 2 | (16 << 2) = 67. The alignment is recorded as
  // requested, even where the manager raises it, as from 4 to 8.
  entry.m_word = IndirectionEntry::kInUse | (rawCopy ? IndirectionEntry::kRawCopy : 0u) |
                 (static_cast<uint32_t>(alignment) << IndirectionEntry::kAlignmentShift);
  entry.m_size = static_cast<uint32_t>(size);
  entry.m_address = block;
  m_lastIndex = index;
  return index;
}

uint32_t IndirectionAllocator::ReallocateHandle(uint32_t handle, int category, const char* file, int line,
                                                int32_t size) {
  ScopedLock lock(this);
  // Like realloc of null: a new raw handle. (Storing into entry 0 would
  // give the reserved entry a block and hand back 0 as if it had failed.)
  if (handle == 0) return AllocateHandle(size, category, file, line, 0, true);
  IndirectionEntry* entry = GetUsedEntry(handle);
  if (!entry) {
    FormLogLine("[Memory] ReallocateHandle: handle %u is not in use\n", handle);
    return 0;
  }
  if (size < 0) {
    FormLogLine("[Memory] ReallocateHandle: size %d refused\n", size);
    return 0;
  }
  if (size == 0) {
    FreeHandle(handle);
    return 0;
  }
  const int32_t alignment = entry->GetAlignment();
  // A handle in use may hold no memory; it gets a first block at its recorded alignment, with
  // nothing to copy.
  if (!entry->m_address) {
    void* block = m_manager->AllocateMem(size, m_heap->GetId(), alignment, true);
    if (!block) return 0;
    entry->m_address = block;
    entry->m_size = static_cast<uint32_t>(size);
    return handle;
  }
  if (!entry->IsRawCopyAllowed() || alignment != 0) return RelocateHandle(handle, category, file, line, size);
  // A failed reallocation keeps the old block (every heap here does), so the
  // handle keeps it too: releasing the index would leave the caller's entry
  // to be handed out again while its block is still in use.
  void* block = m_manager->ReallocateMem(category, file, line, entry->m_address, size, true);
  if (!block) return 0;
  entry->m_address = block;
  entry->m_size = static_cast<uint32_t>(size);
  return handle;
}

// Expects a handle in use that holds a block. The replacement comes from the allocator owning the
// old block, which need not be m_heap.
uint32_t IndirectionAllocator::RelocateHandle(uint32_t handle, int, const char*, int, int32_t size) {
  IndirectionEntry& entry = m_table[handle];
  void* old = entry.m_address;
  SubAllocator* owner = m_manager->FindAllocator(old);
  // In place when the owner can resize the block itself.
  if (m_manager->ResizeInPlace(old, size) && owner->GetAllocationSize(old) >= size) {
    entry.m_size = static_cast<uint32_t>(size);
    return handle;
  }
  const int32_t alignment = entry.GetAlignment();
  void* block = m_manager->AllocateMem(size, owner->GetId(), alignment, true);
  if (!block) return 0;
  // The smaller of the two sizes: growing 100 to 160 copies 100 bytes, shrinking 100 to 40 copies
  // 40.
  const int32_t copyBytes = entry.GetSize() < size ? entry.GetSize() : size;
  // Both blocks exist during the move. If it fails, the new one is released and the entry still
  // describes the old one.
  if (!MoveContents(entry, block, copyBytes)) {
    m_manager->FreeMem(block, alignment != 0);
    return 0;
  }
  m_manager->FreeMem(old, alignment != 0);
  entry.m_address = block;
  entry.m_size = static_cast<uint32_t>(size);
  return handle;
}

// Leaves the entry's address alone; the caller updates it and releases the old block. For objects
// copyBytes plays no part.
bool IndirectionAllocator::MoveContents(const IndirectionEntry& entry, void* to, int32_t copyBytes) {
  void* from = entry.m_address;
  if (entry.IsRawCopyAllowed()) {
    if (copyBytes > 0) memcpy(to, from, static_cast<size_t>(copyBytes));
    return true;
  }
  IndirectObject* object = static_cast<IndirectObject*>(from);
  if (!object->MoveTo(to)) {
    FormLogLine("[Memory] An object at %p cannot move; it stays where it is\n", from);
    return false;
  }
  // The old copy is destroyed without releasing its memory.
  object->~IndirectObject();
  return true;
}

bool IndirectionAllocator::ResizeInPlace(uint32_t handle, int32_t size) {
  ScopedLock lock(this);
  IndirectionEntry* entry = GetUsedEntry(handle);
  if (!entry || !entry->m_address) return false;
  // Reports success without changing the block or the recorded size.
  if (size < 1) return true;
  void* block = entry->m_address;
  if (!m_manager->ResizeInPlace(block, size)) return false;
  // The heap may have grown or shrunk the block itself; the entry must say
  // so, since a move copies the entry's size.
  if (m_manager->FindAllocator(block)->GetAllocationSize(block) >= size) entry->m_size = static_cast<uint32_t>(size);
  return true;
}

void IndirectionAllocator::FreeHandle(uint32_t handle) {
  ScopedLock lock(this);
  if (handle == 0) return;
  IndirectionEntry* entry = GetUsedEntry(handle);
  if (!entry) {
    // Pushing a free index again would link the free list into a loop.
    FormLogLine("[Memory] FreeHandle: handle %u is not in use\n", handle);
    return;
  }
  // Blocks that may not be copied raw hold objects, so those get their destructor run.
  ReleaseHandle(handle, !entry->IsRawCopyAllowed());
}

void IndirectionAllocator::ReleaseHandle(uint32_t handle, bool destroyObject) {
  IndirectionEntry& entry = m_table[handle];
  if (void* block = entry.m_address) {
    // The destructor needs the block's memory, so it runs before the release.
    if (destroyObject) static_cast<IndirectObject*>(block)->~IndirectObject();
    // The alignment selects the matching kind of release and must be read before PushFree clears
    // the entry's word.
    m_manager->FreeMem(block, entry.GetAlignment() != 0);
    entry.m_address = nullptr;
    entry.m_size = 0;
  }
  PushFree(handle);
}

bool IndirectionAllocator::IsRawCopyAllowed(uint32_t handle) {
  ScopedLock lock(this);
  IndirectionEntry* entry = GetUsedEntry(handle);
  // A handle that is not in use answers false, just like one holding an object.
  return entry && entry->IsRawCopyAllowed();
}

void IndirectionAllocator::OnDefragmentPass() {}
