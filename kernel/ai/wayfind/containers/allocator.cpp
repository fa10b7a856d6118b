/*
 * Serves memory through a chain of allocators: a request climbs from an allocator to its parents
 * until one has room, and a free searches the child lists for the pool whose range holds the
 * address. The basic allocator passes blocks to and from its callbacks, while a pool only advances
 * an offset and does not reuse single blocks. A pool is listed as a child of the allocator that
 * gave its memory, or else of its parent, until its destructor removes it.
 */
#include "kernel/ai/wayfind/containers/allocator.h"

#include "kernel/ai/wayfind/kernel/kernelmemory.h"

namespace Nav {

// ---- CBaseAllocator

CBaseAllocator::CBaseAllocator(uint32_t childCapacity) : m_owner(nullptr), m_children(nullptr) {
  if (childCapacity > 0) m_children = new CVarList<CBaseAllocator*>(childCapacity);
}

CBaseAllocator::~CBaseAllocator() { ReplaceChildList(0); }

void CBaseAllocator::ReplaceChildList(uint32_t childCapacity) {
  // Detached first: freeing the list's own memory asks this allocator's
  // children who owns the block.
  CVarList<CBaseAllocator*>* old = m_children;
  m_children = nullptr;
  delete old;
  if (childCapacity > 0) m_children = new CVarList<CBaseAllocator*>(childCapacity);
}

CBaseAllocator* CBaseAllocator::FindOwner(void* block) {
  if (!m_children) return nullptr;
  for (CVarList<CBaseAllocator*>::CIterator it = m_children->Begin(); !it.IsEnd(); ++it) {
    if (CBaseAllocator* owner = (*it)->Free(block)) return owner;
  }
  return nullptr;
}

bool CBaseAllocator::AddChild(CBaseAllocator* child) {
  if (!m_children || m_children->IsFull()) return false;
  return !m_children->Insert(child).IsEnd();
}

bool CBaseAllocator::RemoveChild(CBaseAllocator* child) {
  if (!m_children) return false;
  return m_children->Remove(m_children->Find(child).GetCell());
}

// ---- CAllocator

CAllocator::CAllocator(CAllocator* parent, uint32_t childCapacity) : CBaseAllocator(childCapacity), m_parent(parent) {}

CAllocator* CAllocator::Allocate(uint32_t size, void*& block) {
  for (CAllocator* allocator = this; allocator; allocator = allocator->m_parent) {
    block = allocator->AllocateLocal(size);
    if (block) return allocator;
  }
  block = nullptr;
  return nullptr;
}

// The block may come from an ancestor, which then becomes the owner and lists the child, so that
// the memory goes back where it came from. Clearing the owner first leaves it null when all
// refuse.
void* CAllocator::AllocateForChild(uint32_t size, CBaseAllocator* child) {
  child->SetOwner(nullptr);
  for (CAllocator* allocator = this; allocator; allocator = allocator->m_parent) {
    void* block = allocator->AllocateLocal(size);
    if (!block) continue;
    child->SetOwner(allocator);
    allocator->AddChild(child);
    return block;
  }
  return nullptr;
}

// ---- CBasicAllocator

CBasicAllocator::CBasicAllocator(uint32_t childCapacity, AllocateCallback allocate, FreeCallback free)
    : CAllocator(nullptr, childCapacity), m_allocate(allocate), m_free(free) {}

// The old list is released under the old callbacks and the new one built under the new, since list
// memory can pass through this allocator. Children added before are forgotten.
void CBasicAllocator::Init(uint32_t childCapacity, AllocateCallback allocate, FreeCallback free) {
  ReplaceChildList(0);
  m_allocate = allocate;
  m_free = free;
  ReplaceChildList(childCapacity);
}

CBaseAllocator* CBasicAllocator::Free(void* block) {
  // Pools are asked first: an address inside one is part of a larger block and must not reach the
  // free callback.
  if (CBaseAllocator* pool = FindOwner(block)) return pool;
  FreeLocal(block);
  return this;
}

void* CBasicAllocator::AllocateLocal(uint32_t size) { return m_allocate ? m_allocate(size) : nullptr; }

void CBasicAllocator::FreeLocal(void* block) {
  if (m_free && block) m_free(block);
}

// ---- CPoolBasedAllocator

CPoolBasedAllocator::CPoolBasedAllocator(uint32_t size, CAllocator* parent, uint32_t childCapacity)
    : CAllocator(parent, childCapacity), m_base(nullptr), m_size(AlignUp(size, GetAlignment())), m_used(0) {
  m_base = parent ? static_cast<char*>(parent->AllocateForChild(m_size, this)) : nullptr;
  if (!m_base) m_size = 0;
}

CPoolBasedAllocator::CPoolBasedAllocator(void* block, uint32_t size, CAllocator* parent, uint32_t childCapacity)
    : CAllocator(parent, childCapacity),
      m_base(static_cast<char*>(block)),
      m_size(block ? AlignUp(size, GetAlignment()) : 0),
      m_used(0) {
  if (parent) parent->AddChild(this);
}

CPoolBasedAllocator::~CPoolBasedAllocator() {
  if (m_owner) {
    // Free would not do here: this pool, still listed as a child, would claim m_base and nothing
    // would be released.
    m_owner->FreeLocal(m_base);
    m_owner->RemoveChild(this);
  } else if (m_parent) {
    m_parent->RemoveChild(this);
  }
}

CBaseAllocator* CPoolBasedAllocator::Free(void* block) {
  char* at = static_cast<char*>(block);
  if (!m_base || at < m_base || at >= m_base + m_size) return nullptr;
  if (CBaseAllocator* owner = FindOwner(block)) return owner;
  return this;
}

void* CPoolBasedAllocator::AllocateLocal(uint32_t size) {
  if (size == 0) size = 1;
  // Summed in 64 bits so that a huge size cannot wrap and pass the test. With an alignment of 8, 5
  // bytes at offset 8 end at 13 and the next block starts at 16.
  const uint64_t end = static_cast<uint64_t>(m_used) + size;
  if (!m_base || end > m_size) return nullptr;
  void* block = m_base + m_used;
  const uint64_t next = (end + GetAlignment() - 1) / GetAlignment() * GetAlignment();
  m_used = next > m_size ? m_size : static_cast<uint32_t>(next);
  return block;
}

}  // namespace Nav
