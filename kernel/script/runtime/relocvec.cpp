/*
 * Sizes and releases the handle-backed block behind a relocatable array. SetCapacity resizes owned
 * storage through the allocator that owns its table entry; otherwise it takes a fresh handle and
 * copies the counted elements into it. Free gives back an owned handle and resets the fields, so
 * the array can be filled again.
 */
#include "kernel/script/runtime/relocvec.h"

#include <cstring>

#include "libs/toolbox/logsink.h"

IndirectionAllocator* RelocatableStorage::GetAllocator() const {
  return MemoryManager::Get().GetIndirectionAllocator(m_allocatorId);
}

bool RelocatableStorage::SetCapacity(int32_t capacity, int32_t elementSize) {
  if (capacity < m_count) capacity = m_count;
  const int32_t bytes = capacity * elementSize;
  if (m_entry && m_ownsStorage) {
    IndirectionAllocator* owner = MemoryManager::Get().FindIndirectionAllocator(m_entry);
    if (!owner) return false;
    if (bytes == 0) {
      // Zero bytes means the count is 0 too, since the capacity was raised to it above, so no
      // element is lost.
      Free();
      return true;
    }
    const uint32_t handle =
        owner->ReallocateHandle(owner->GetHandle(m_entry), m_category, __FILE__, __LINE__, bytes);
    if (handle == 0) return false;
    // The reallocation may answer with another handle, so the entry is looked up again.
    m_entry = owner->GetEntry(handle);
    m_capacity = capacity;
    return true;
  }
  // No storage of our own yet: a new handle, and the elements copied over.
  IndirectionAllocator* allocator = GetAllocator();
  if (!allocator) {
    FormLogLine("[Script] No handle allocator for relocatable storage (allocator %d)\n", m_allocatorId);
    return false;
  }
  if (bytes == 0) return true;
  const uint32_t handle = allocator->AllocateHandle(bytes, m_category, __FILE__, __LINE__, 0, true);
  if (handle == 0) return false;
  IndirectionEntry* entry = allocator->GetEntry(handle);
  if (m_entry && m_count > 0) {
    std::memcpy(entry->m_address, m_entry->m_address, static_cast<size_t>(m_count) * static_cast<size_t>(elementSize));
  }
  m_entry = entry;
  m_capacity = capacity;
  m_ownsStorage = true;
  return true;
}

void RelocatableStorage::Free() {
  if (m_entry && m_ownsStorage) {
    IndirectionAllocator* owner = MemoryManager::Get().FindIndirectionAllocator(m_entry);
    if (owner) owner->FreeHandle(owner->GetHandle(m_entry));
  }
  m_entry = nullptr;
  m_count = 0;
  m_capacity = 0;
  m_ownsStorage = false;
}
