#pragma once
// A dynamic array whose storage lives behind a handle of a handle allocator
// (by default the defragmenting pool), so the pool may move the block between
// frames. The array keeps the address of its handle's table entry, never the
// block address: element i is read at entry address + i x element size on
// every access. Any pointer into the elements is therefore valid only until
// the next call that may allocate or until the pool runs a pass.
//
// Storage rules:
//   - the first allocation takes a new raw-copy handle of exactly the needed
//     capacity from the handle allocator of ALLOCATOR_DEFRAGMENTING;
//   - growth of owned storage reallocates that handle (through the allocator
//     that owns the entry) and keeps the handle it returns;
//   - Reserve(n) sets the capacity to exactly n; growth on append is n + n/2.
// Failed allocations return false and leave the array as it was.
//
// Elements must be plain (trivially copyable): cells and task frames.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "libs/memory/allocatorids.h"
#include "libs/memory/indirectionallocator.h"
#include "libs/memory/memorymanager.h"

// The allocator-facing half, shared by every element type.
class RelocatableStorage {
public:
  RelocatableStorage(int category, int allocatorId)
      : m_entry(nullptr), m_count(0), m_capacity(0), m_category(category), m_allocatorId(allocatorId),
        m_ownsStorage(false) {}
  ~RelocatableStorage() { Free(); }

  RelocatableStorage(const RelocatableStorage&) = delete;
  RelocatableStorage& operator=(const RelocatableStorage&) = delete;

  void* Block() const { return m_entry ? m_entry->m_address : nullptr; }
  int32_t Count() const { return m_count; }
  int32_t Capacity() const { return m_capacity; }
  IndirectionEntry* GetEntry() const { return m_entry; }
  bool OwnsStorage() const { return m_ownsStorage; }

  // Gives the storage room for exactly capacity elements of elementSize
  // bytes, keeping the first count elements. False when the allocator has
  // no room or no handle is free.
  bool SetCapacity(int32_t capacity, int32_t elementSize);
  // Releases the handle (when owned) and forgets the storage.
  void Free();
  void SetCount(int32_t count) { m_count = count; }
  // Forgets the storage without releasing it: for an object whose copy now
  // owns the handle (a moved task).
  void Disown() {
    m_ownsStorage = false;
    m_count = 0;
  }
  // Takes over other's storage (released or not, it is now ours); other
  // keeps the entry address but no longer owns it and holds no elements.
  void TakeOver(RelocatableStorage& other) {
    Free();
    m_entry = other.m_entry;
    m_count = other.m_count;
    m_capacity = other.m_capacity;
    m_category = other.m_category;
    m_allocatorId = other.m_allocatorId;
    m_ownsStorage = other.m_ownsStorage;
    other.Disown();
  }

  // The allocator that new storage comes from: the process memory manager's
  // handle allocator for the array's allocator id.
  IndirectionAllocator* GetAllocator() const;

private:
  IndirectionEntry* m_entry;
  int32_t m_count;
  int32_t m_capacity;
  int32_t m_category;
  int32_t m_allocatorId;
  bool m_ownsStorage;
};

template <typename T>
class RelocVec {
  static_assert(std::is_trivially_copyable<T>::value, "relocatable arrays hold plain elements only");

public:
  RelocVec(int category, int allocatorId = ALLOCATOR_DEFRAGMENTING) : m_storage(category, allocatorId) {}

  int32_t Count() const { return m_storage.Count(); }
  int32_t Capacity() const { return m_storage.Capacity(); }
  bool IsEmpty() const { return Count() == 0; }
  // The current address of element 0; null without storage.
  T* Data() const { return static_cast<T*>(m_storage.Block()); }
  T& operator[](int32_t i) const { return Data()[i]; }
  T& Last() const { return Data()[Count() - 1]; }

  bool Reserve(int32_t n) { return n <= Capacity() || m_storage.SetCapacity(n, sizeof(T)); }
  // Capacity exactly n (never below the count).
  bool SetCapacity(int32_t n) { return m_storage.SetCapacity(n, sizeof(T)); }
  // Count becomes n; new elements are zero-filled.
  bool Resize(int32_t n) {
    if (n > Capacity() && !Grow(n)) return false;
    const int32_t old = Count();
    if (n > old) std::memset(static_cast<void*>(Data() + old), 0, sizeof(T) * static_cast<size_t>(n - old));
    m_storage.SetCount(n);
    return true;
  }
  bool PushBack(const T& value) {
    const T copy = value;  // value may live in our own storage
    const int32_t n = Count();
    if (n == Capacity() && !Grow(n + 1)) return false;
    Data()[n] = copy;
    m_storage.SetCount(n + 1);
    return true;
  }
  void PopBack() {
    if (Count() > 0) m_storage.SetCount(Count() - 1);
  }
  void Clear() { m_storage.SetCount(0); }
  void Free() { m_storage.Free(); }
  void Disown() { m_storage.Disown(); }
  void TakeOver(RelocVec& other) { m_storage.TakeOver(other.m_storage); }
  IndirectionEntry* GetEntry() const { return m_storage.GetEntry(); }
  bool OwnsStorage() const { return m_storage.OwnsStorage(); }

private:
  bool Grow(int32_t needed) {
    const int32_t n = Count();
    int32_t capacity = n + n / 2;
    if (capacity < needed) capacity = needed;
    return m_storage.SetCapacity(capacity, sizeof(T));
  }

  RelocatableStorage m_storage;
};
