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

void EntityRefRecord::AddRef() {
  // A count at its 16-bit limit stays there: the record then lives on rather
  // than wrapping to 0 while holders remain.
  if (m_count != 0xFFFFu) ++m_count;
}

void EntityRefRecord::Release() {
  if (m_count == 0) return;
  if (--m_count != 0) return;
  m_entity = reinterpret_cast<Entity*>(g_freeRecords);
  g_freeRecords = this;
  ++g_freeRecordCount;
}

int GetFreeEntityRefRecordCount() { return g_freeRecordCount; }

void FreeEntityRefRecords() {
  while (g_freeRecords) {
    EntityRefRecord* record = g_freeRecords;
    g_freeRecords = NextFree(record);
    FreeMem(record);
  }
  g_freeRecordCount = 0;
}

EntityRef::EntityRef(Entity* entity) : m_record(nullptr) { Set(entity); }

EntityRef::EntityRef(const EntityRef& other) : m_record(nullptr) { Attach(other.m_record); }

EntityRef& EntityRef::operator=(const EntityRef& other) {
  if (this != &other) Attach(other.m_record);
  return *this;
}

EntityRef::~EntityRef() { Attach(nullptr); }

void EntityRef::Set(Entity* entity) { Attach(entity ? entity->GetRefRecord() : nullptr); }

void EntityRef::Attach(EntityRefRecord* record) {
  if (record) record->AddRef();
  if (m_record) m_record->Release();
  m_record = record;
}
