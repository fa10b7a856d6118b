#pragma once
// Nav::CArray and Nav::CStdArray: growable arrays whose storage comes from
// the kernel allocator. CArray keeps its elements by value; CStdArray keeps
// each in a cell. Both grow the same way:
// - PushBack on a full array doubles the capacity (4 from 0);
// - Resize(n, 0) gives exactly n; Resize(n, 1) keeps the capacity when it
//   already holds n, else doubles from it (4 from 0) until it does;
// afterwards the count is n, or the new capacity when that is below the old
// count. A storage that cannot be allocated leaves the array as it was and
// the operation reports the failure (-1 or false).
//
// Owners remove an element by shifting the later ones down and resizing to
// count - 1 with mode 1.
#include <cstdint>
#include <new>

#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

// Growth rules shared by both arrays.
inline uint32_t GrowArrayCapacity(uint32_t capacity) { return capacity == 0 ? 4 : capacity * 2; }
uint32_t ResizedArrayCapacity(uint32_t capacity, uint32_t n, int mode);

// Storage of capacity elements of E, each default-constructed; null when the
// allocators refuse it (or its size does not fit 32 bits).
template <class E>
E* CreateArrayStorage(uint32_t capacity) {
  if (capacity == 0) return nullptr;
  const uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(E);
  if (bytes > 0xFFFFFFFFu) return nullptr;
  E* storage = static_cast<E*>(Allocate(static_cast<uint32_t>(bytes)));
  if (!storage) return nullptr;
  for (uint32_t i = 0; i < capacity; ++i) new (storage + i) E();
  return storage;
}

template <class E>
void DestroyArrayStorage(E* storage, uint32_t capacity) {
  if (!storage) return;
  for (uint32_t i = 0; i < capacity; ++i) storage[i].~E();
  Free(storage);
}

template <class E>
class CGrowableStorage {
public:
  CGrowableStorage() : m_data(nullptr), m_capacity(0), m_count(0) {}
  ~CGrowableStorage() { DestroyArrayStorage(m_data, m_capacity); }

  // False (nothing changed) when the new storage cannot be had.
  bool Reallocate(uint32_t capacity, uint32_t keep) {
    E* storage = CreateArrayStorage<E>(capacity);
    if (capacity > 0 && !storage) return false;
    for (uint32_t i = 0; i < keep; ++i) storage[i] = m_data[i];
    DestroyArrayStorage(m_data, m_capacity);
    m_data = storage;
    m_capacity = capacity;
    return true;
  }
  int32_t PushBack(const E& element) {
    if (m_count == m_capacity && !Reallocate(GrowArrayCapacity(m_capacity), m_count)) return -1;
    m_data[m_count] = element;
    return static_cast<int32_t>(m_count++);
  }
  bool Resize(uint32_t n, int mode) {
    const uint32_t capacity = mode == 0 ? n : ResizedArrayCapacity(m_capacity, n, mode);
    if (capacity != m_capacity && !Reallocate(capacity, m_count < n ? m_count : n)) return false;
    m_count = capacity < m_count ? capacity : n;
    return true;
  }

  E* m_data;
  uint32_t m_capacity;
  uint32_t m_count;

private:
  CGrowableStorage(const CGrowableStorage&) = delete;
  CGrowableStorage& operator=(const CGrowableStorage&) = delete;
};

template <class T>
class CArray : public CObject {
public:
  CArray() {}

  // The new element's index, or -1 when the array could not grow.
  int32_t PushBack(const T& element) { return m_storage.PushBack(element); }
  bool Resize(uint32_t n, int mode) { return m_storage.Resize(n, mode); }

  T& operator[](uint32_t i) { return m_storage.m_data[i]; }
  const T& operator[](uint32_t i) const { return m_storage.m_data[i]; }
  T* GetData() { return m_storage.m_data; }
  uint32_t GetCount() const { return m_storage.m_count; }
  uint32_t GetCapacity() const { return m_storage.m_capacity; }

private:
  CGrowableStorage<T> m_storage;
};

template <class T>
class CStdArray : public CObject {
public:
  struct CCell {
    T value;
    CCell() : value() {}
  };

  CStdArray() {}

  int32_t PushBack(const T& element) {
    CCell cell;
    cell.value = element;
    return m_storage.PushBack(cell);
  }
  bool Resize(uint32_t n, int mode) { return m_storage.Resize(n, mode); }

  T& operator[](uint32_t i) { return m_storage.m_data[i].value; }
  const T& operator[](uint32_t i) const { return m_storage.m_data[i].value; }
  uint32_t GetCount() const { return m_storage.m_count; }
  uint32_t GetCapacity() const { return m_storage.m_capacity; }

private:
  CGrowableStorage<CCell> m_storage;
};

}  // namespace Nav
