#pragma once
#include <cstdint>
#include <new>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/logsink.h"

// A finished ordered map frozen into two parallel arrays, keys ascending, for
// binary search. Flags word: byte 0 memory category, byte 1 allocator id,
// bit 16 set when the map owns (and frees) its arrays.
template <typename K, typename V>
class StaticMap {
public:
  static constexpr int kDefaultCategory = 115;
  static constexpr uint32_t kOwnsArrays = 1u << 16;

  StaticMap() : StaticMap(kDefaultCategory, ALLOCATOR_DEFAULT) {}
  StaticMap(int category, int allocatorId)
      : m_count(0),
        m_flags((static_cast<uint32_t>(category) & 0xFFu) | ((static_cast<uint32_t>(allocatorId) & 0xFFu) << 8) |
                kOwnsArrays),
        m_keys(nullptr),
        m_values(nullptr) {}
  ~StaticMap() { FreeStorage(); }

  StaticMap(const StaticMap&) = delete;
  StaticMap& operator=(const StaticMap&) = delete;

  // Replaces the contents with copies of map's entries in ascending key
  // order. On failure the map is left empty and false is returned.
  bool Build(const AssocMap<K, V>& map) {
    FreeStorage();
    const int count = map.GetCount();
    if (count == 0) return true;
    K* keys = static_cast<K*>(
        TrackedNew(sizeof(K) * static_cast<size_t>(count), GetMemoryCategory(), "staticmap.h", 29, GetAllocatorId()));
    V* values = static_cast<V*>(
        TrackedNew(sizeof(V) * static_cast<size_t>(count), GetMemoryCategory(), "staticmap.h", 30, GetAllocatorId()));
    if (!keys || !values) {
      FreeMem(keys);
      FreeMem(values);
      FormLogLine("StaticMap: no memory for %d entries\n", count);
      return false;
    }
    int copied = 0;
    for (const auto& node : map) {
      new (keys + copied) K(node.GetKey());
      if (!assocmapdetail::CopiedIntact(keys[copied], node.GetKey())) {
        keys[copied].~K();
        DestroyArrays(keys, values, copied);
        FormLogLine("StaticMap: no memory for a copy of a key\n");
        return false;
      }
      new (values + copied) V(node.GetValue());
      ++copied;
    }
    m_keys = keys;
    m_values = values;
    m_count = count;
    return true;
  }

  // Uses caller-owned arrays (count entries, keys ascending) that the map never frees.
  void AttachArrays(K* keys, V* values, int count) {
    FreeStorage();
    m_keys = keys;
    m_values = values;
    m_count = count;
    m_flags &= ~kOwnsArrays;
  }

  // Index of the entry of key by lower-bound binary search; -1 when absent.
  int FindIndex(const K& key) const {
    int low = 0;
    int high = m_count;
    while (low < high) {
      const int middle = low + (high - low) / 2;
      if (m_keys[middle] < key)
        low = middle + 1;
      else
        high = middle;
    }
    return (low < m_count && !(key < m_keys[low])) ? low : -1;
  }
  V* Find(const K& key) {
    const int index = FindIndex(key);
    return index >= 0 ? &m_values[index] : nullptr;
  }
  const V* Find(const K& key) const {
    const int index = FindIndex(key);
    return index >= 0 ? &m_values[index] : nullptr;
  }

  // Frees owned arrays with their entries and forgets borrowed ones; the map
  // is left empty and owning.
  void FreeStorage() {
    if (m_flags & kOwnsArrays) DestroyArrays(m_keys, m_values, m_count);
    m_keys = nullptr;
    m_values = nullptr;
    m_count = 0;
    m_flags |= kOwnsArrays;
  }

  int GetCount() const { return m_count; }
  const K& GetKey(int index) const { return m_keys[index]; }
  V& GetValue(int index) { return m_values[index]; }
  const V& GetValue(int index) const { return m_values[index]; }
  const K* GetKeys() const { return m_keys; }
  const V* GetValues() const { return m_values; }
  bool OwnsArrays() const { return (m_flags & kOwnsArrays) != 0; }
  int GetMemoryCategory() const { return static_cast<int>(m_flags & 0xFFu); }
  int GetAllocatorId() const { return static_cast<int>((m_flags >> 8) & 0xFFu); }
  uint32_t GetFlagsWord() const { return m_flags; }

private:
  static void DestroyArrays(K* keys, V* values, int count) {
    for (int i = 0; i < count; ++i) {
      keys[i].~K();
      values[i].~V();
    }
    FreeMem(keys);
    FreeMem(values);
  }

  int32_t m_count;
  uint32_t m_flags;
  K* m_keys;
  V* m_values;
};
