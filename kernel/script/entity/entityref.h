#pragma once
// Counted reference records. Every entity owns one record that points back at
// it; native code that must not hold a dangling entity pointer keeps an
// EntityRef (a counted pointer to that record) instead. When the entity dies
// it clears the record's entity pointer and lets go of its own count, so every
// EntityRef to it reads null while the record lives on; the last count to go
// puts the record on a global free list, from which the next entity takes its
// record.
//
// Copying, assigning and dropping references happens many times a frame, so
// the counting lives here inline; only taking a record and handing it back to
// the free list are out of line.
#include <cstdint>

#include "kernel/script/entity/entity.h"

// Memory category and allocator of entities and their records.
const int kEntityMemoryCategory = 77;

// A count that reached its 16-bit limit no longer counts: the record then
// lives for ever rather than wrapping to 0, or going back to the free list,
// while holders remain.
const uint16_t kSaturatedEntityRefCount = 0xFFFFu;

struct EntityRefRecord {
  Entity* m_entity;
  uint16_t m_count;

  // A record from the free list, or a new one (allocator 8); its count is 1
  // and it points at entity. Null when no memory is left.
  static EntityRefRecord* Acquire(Entity* entity);

  void AddRef() {
    if (m_count != kSaturatedEntityRefCount) ++m_count;
  }
  // Lowers the count; at 0 the entity pointer is cleared and the record goes
  // on the free list. A count of 0 or at its limit stays as it is.
  void Release() {
    if (m_count == 0 || m_count == kSaturatedEntityRefCount) return;
    if (--m_count == 0) PutOnFreeList();
  }

private:
  void PutOnFreeList();
};

// Records on the free list.
int GetFreeEntityRefRecordCount();
// Frees the records on the free list (process end and tests).
void FreeEntityRefRecords();

// A counted reference to an entity that reads null once the entity is gone.
class EntityRef {
public:
  EntityRef() : m_record(nullptr) {}
  explicit EntityRef(Entity* entity) : m_record(entity ? entity->GetRefRecord() : nullptr) {
    if (m_record) m_record->AddRef();
  }
  EntityRef(const EntityRef& other) : m_record(other.m_record) {
    if (m_record) m_record->AddRef();
  }
  // Counts the new record up before the old one down, so assigning between
  // references to one record never lets it reach 0 on the way.
  EntityRef& operator=(const EntityRef& other) {
    if (this != &other) Attach(other.m_record);
    return *this;
  }
  ~EntityRef() {
    if (m_record) m_record->Release();
  }

  // Points at entity's record (null lets go).
  void Set(Entity* entity) { Attach(entity ? entity->GetRefRecord() : nullptr); }
  Entity* Get() const { return m_record ? m_record->m_entity : nullptr; }
  const EntityRefRecord* GetRecord() const { return m_record; }

private:
  void Attach(EntityRefRecord* record) {
    if (record) record->AddRef();
    if (m_record) m_record->Release();
    m_record = record;
  }

  EntityRefRecord* m_record;
};
