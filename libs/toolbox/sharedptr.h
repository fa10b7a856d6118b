#pragma once
#include <cstdint>
#include <new>

#include "libs/memory/memorymanager.h"

// The release routine a SharedPtr uses by default: delete the object.
template <typename T>
struct SharedPtrDelete {
  void operator()(T* object) const { delete object; }
};

// Reference-counted pointer. Copies share one count record {count, object};
// when the last copy is released the object goes to the Releaser (for example back
// to the pool it came from) and the record is freed. The count is a plain
// integer: all copies of one SharedPtr must stay on one thread.
template <typename T, typename Releaser = SharedPtrDelete<T>>
class SharedPtr {
public:
  struct CountRecord {
    int32_t count;
    T* object;
  };

  SharedPtr() : m_record(nullptr) {}

  // Takes ownership of object. When the count record cannot be allocated the
  // object is released at once and the SharedPtr holds null.
  explicit SharedPtr(T* object) : m_record(nullptr) {
    if (!object) return;
    void* block = TrackedNew(sizeof(CountRecord), 23, "SharedPtr.h", __LINE__, ALLOCATOR_DEFAULT);
    if (!block) {
      Releaser()(object);
      return;
    }
    m_record = new (block) CountRecord{1, object};
  }

  SharedPtr(const SharedPtr& other) : m_record(other.m_record) {
    if (m_record) ++m_record->count;
  }

  SharedPtr& operator=(const SharedPtr& other) {
    if (other.m_record == m_record) return *this;
    if (other.m_record) ++other.m_record->count;
    Release();
    m_record = other.m_record;
    return *this;
  }

  ~SharedPtr() { Release(); }

  // Drops this reference; the last one releases the object and frees the record.
  void Release() {
    CountRecord* record = m_record;
    if (!record) return;
    m_record = nullptr;
    if (--record->count > 0) return;
    Releaser()(record->object);
    FreeMem(record);
  }

  T* Get() const { return m_record ? m_record->object : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return m_record != nullptr; }
  // Number of SharedPtrs sharing the object; 0 for a null SharedPtr.
  int32_t GetCount() const { return m_record ? m_record->count : 0; }

private:
  CountRecord* m_record;
};
