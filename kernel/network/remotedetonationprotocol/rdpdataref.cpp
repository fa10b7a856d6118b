/*
 * Keeps a byte buffer and its count record as two allocations, with the last handle to let go
 * freeing both.
 */
#include "kernel/network/remotedetonationprotocol/rdpdataref.h"

#include <cstring>
#include <new>

#include "kernel/network/networkclock.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

RDPDataRef::RDPDataRef(const RDPDataRef& other) : m_record(other.m_record) {
  if (m_record) ++m_record->count;
}

RDPDataRef& RDPDataRef::operator=(const RDPDataRef& other) {
  // Needed for self-assignment: Release would null other.m_record before it is read back, leaving
  // the handle empty and the buffer leaked.
  if (other.m_record == m_record) return *this;
  if (other.m_record) ++other.m_record->count;
  Release();
  m_record = other.m_record;
  return *this;
}

RDPDataRef RDPDataRef::Allocate(uint32_t size) {
  RDPDataRef handle;
  // The allocator takes a signed 32-bit size, so a larger one would turn negative in the cast.
  if (size > 0x7FFFFFFFu) return handle;
  uint8_t* data = nullptr;
  // Size 0 gives a valid handle with null data, which sets an empty message apart from a failed
  // allocation.
  if (size > 0) {
    // Sizes may come from the wire: a refusal is an answer, not a report.
    data = static_cast<uint8_t*>(TrackedAllocMayFail(kNetworkDataMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                                                     static_cast<int32_t>(size)));
    if (!data) {
      FormLogLine("[RDP] Warning: No memory for a message of %u bytes.\n", size);
      return handle;
    }
  }
  void* block = TrackedNew(sizeof(Record), kNetworkDataMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  if (!block) {
    if (data) FreeMem(data);
    return handle;
  }
  handle.m_record = new (block) Record{1, size, data};
  return handle;
}

RDPDataRef RDPDataRef::Copy(const void* data, uint32_t size) {
  RDPDataRef handle = Allocate(size);
  if (handle.IsValid() && size > 0) std::memcpy(handle.GetData(), data, size);
  return handle;
}

void RDPDataRef::Release() {
  Record* record = m_record;
  if (!record) return;
  // Emptied first, so a second Release does nothing.
  m_record = nullptr;
  if (--record->count > 0) return;
  if (record->data) FreeMem(record->data);
  FreeMem(record);
}
