#pragma once
// Counted reference records. Every entity owns one record that points back at
// it; native code that must not hold a dangling entity pointer keeps an
// EntityRef (a counted pointer to that record) instead. When the entity dies
// it clears the record's entity pointer and lets go of its own count, so every
// EntityRef to it reads null while the record lives on; the last count to go
// puts the record on a global free list, from which the next entity takes its
// record.
#include <cstdint>

class Entity;

// Memory category and allocator of entities and their records.
const int kEntityMemoryCategory = 77;

struct EntityRefRecord {
  Entity* m_entity;
  uint16_t m_count;

  // A record from the free list, or a new one (allocator 8); its count is 1
  // and it points at entity. Null when no memory is left.
  static EntityRefRecord* Acquire(Entity* entity);

  void AddRef();
  // Lowers the count; at 0 the entity pointer is cleared and the record goes
  // on the free list.
  void Release();
};

// Records on the free list.
int GetFreeEntityRefRecordCount();
// Frees the records on the free list (process end and tests).
void FreeEntityRefRecords();

// A counted reference to an entity that reads null once the entity is gone.
class EntityRef {
public:
  EntityRef() : m_record(nullptr) {}
  explicit EntityRef(Entity* entity);
  EntityRef(const EntityRef& other);
  EntityRef& operator=(const EntityRef& other);
  ~EntityRef();

  // Points at entity's record (null lets go).
  void Set(Entity* entity);
  Entity* Get() const { return m_record ? m_record->m_entity : nullptr; }
  const EntityRefRecord* GetRecord() const { return m_record; }

private:
  void Attach(EntityRefRecord* record);

  EntityRefRecord* m_record;
};
