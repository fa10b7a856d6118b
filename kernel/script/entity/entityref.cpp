/*
 * Hands out reference records and recycles them through a singly linked free list, so memory is
 * taken from the allocator just when that list is empty. List head and count are plain globals
 * without a lock, so calls must not overlap across threads.
 */
#include "kernel/script/entity/entityref.h"

#include <new>

#include "kernel/script/entity/entity.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// Released records, linked through their entity pointer field.
EntityRefRecord* g_freeRecords = nullptr;
int g_freeRecordCount = 0;

EntityRefRecord* NextFree(EntityRefRecord* record) { return reinterpret_cast<EntityRefRecord*>(record->m_entity); }

}  // namespace

EntityRefRecord* EntityRefRecord::Acquire(Entity* entity) {
  EntityRefRecord* record = g_freeRecords;
  if (record) {
    g_freeRecords = NextFree(record);
    --g_freeRecordCount;
  } else {
    void* memory = TrackedNew(sizeof(EntityRefRecord), kEntityMemoryCategory, __FILE__, __LINE__, ALLOCATOR_SCENENODES);
    if (!memory) {
      FormLogLine("EntityRefRecord: no memory for a reference record\n");
      return nullptr;
    }
    record = new (memory) EntityRefRecord;
  }
  record->m_entity = entity;
  record->m_count = 1;
  return record;
}

void EntityRefRecord::PutOnFreeList() {
  // The link replaces the entity pointer, so m_entity of a listed record is no entity.
  m_entity = reinterpret_cast<Entity*>(g_freeRecords);
  g_freeRecords = this;
  ++g_freeRecordCount;
}

int GetFreeEntityRefRecordCount() { return g_freeRecordCount; }

void FreeEntityRefRecords() {
  while (g_freeRecords) {
    EntityRefRecord* record = g_freeRecords;
    // The link lives inside the record, so it is read before the memory goes.
    g_freeRecords = NextFree(record);
    FreeMem(record);
  }
  g_freeRecordCount = 0;
}
