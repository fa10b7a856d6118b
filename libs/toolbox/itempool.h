#pragma once
#include <cstdint>
#include <new>
#include <type_traits>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/vec.h"

// Recycles the memory of items of one type. Returned items are kept on a free
// list; Get reuses the most recently returned one before allocating.
//
// Two kinds of item, one rule each:
// - A plain record (trivially default-constructible and trivially
//   destructible) stays alive on the free list: Return does not destroy it
//   and Get does not construct it again, so it keeps the contents it had
//   when returned. (Ending its lifetime on Return would let the compiler
//   drop the stores made before as dead.)
// - Any other type is constructed by Get and destroyed by Return, so an item
//   owning resources releases them before its memory is reused; its
//   contents are the constructor's, not what it held before.
template <typename T>
class ItemPool {
public:
  ItemPool(int category, int allocatorId)
      : m_category(static_cast<uint8_t>(category)), m_allocatorId(static_cast<uint8_t>(allocatorId)) {}
  ~ItemPool() {
    for (T* item : m_free) FreeMem(item);
    m_free.FreeStorage();
  }

  ItemPool(const ItemPool&) = delete;
  ItemPool& operator=(const ItemPool&) = delete;

  // A constructed item; null when a new one is needed and cannot be allocated.
  T* Get() {
    if (m_free.Count() > 0) {
      T* item = m_free.Back();
      m_free.Erase(m_free.Count() - 1);
      if constexpr (kPlain) {
        return item;  // alive since it was first handed out
      } else {
        return new (item) T;
      }
    }
    void* memory = TrackedNew(sizeof(T), m_category, "ItemPool.h", 10, m_allocatorId);
    if (!memory) {
      FormLogLine("ItemPool: no memory for an item of %d bytes\n", static_cast<int>(sizeof(T)));
      return nullptr;
    }
    return new (memory) T;
  }

  // Keeps item's memory for the next Get, destroying the item first unless it
  // is a plain record. When the free list cannot grow the memory is released
  // instead.
  void Return(T* item) {
    if (!item) return;
    if constexpr (!kPlain) item->~T();
    if (!m_free.PushBack(item)) FreeMem(item);
  }

  int GetFreeCount() const { return m_free.Count(); }
  int GetMemoryCategory() const { return m_category; }
  int GetAllocatorId() const { return m_allocatorId; }

private:
  static constexpr bool kPlain =
      std::is_trivially_default_constructible<T>::value && std::is_trivially_destructible<T>::value;

  vec<T*> m_free;
  uint8_t m_category;
  uint8_t m_allocatorId;
};
