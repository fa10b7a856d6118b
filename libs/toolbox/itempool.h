#pragma once
#include <cstdint>
#include <new>
#include <type_traits>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/vec.h"

// Recycles the memory of items of one type. Returned items are destroyed and
// their memory kept on a free list; Get reuses the most recently returned
// one before allocating. Get constructs by default-initialisation, so plain
// records keep the contents they had when returned while types with
// constructors get them run.
//
// Each construction by Get is matched by one destruction by Return, so an
// item owning resources releases them before its memory is reused.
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
    void* memory;
    if (m_free.Count() > 0) {
      memory = m_free.Back();
      m_free.Erase(m_free.Count() - 1);
    } else {
      memory = TrackedNew(sizeof(T), m_category, "ItemPool.h", 10, m_allocatorId);
      if (!memory) {
        FormLogLine("ItemPool: no memory for an item of %d bytes\n", static_cast<int>(sizeof(T)));
        return nullptr;
      }
    }
    // A plain record is used as it is, keeping the bytes it had.
    if constexpr (std::is_trivially_default_constructible<T>::value) {
      return std::launder(static_cast<T*>(memory));
    } else {
      return new (memory) T;
    }
  }

  // Destroys item and keeps its memory for the next Get. When the free list
  // cannot grow the memory is released instead.
  void Return(T* item) {
    if (!item) return;
    item->~T();
    if (!m_free.PushBack(item)) FreeMem(item);
  }

  int GetFreeCount() const { return m_free.Count(); }
  int GetMemoryCategory() const { return m_category; }
  int GetAllocatorId() const { return m_allocatorId; }

private:
  vec<T*> m_free;
  uint8_t m_category;
  uint8_t m_allocatorId;
};
