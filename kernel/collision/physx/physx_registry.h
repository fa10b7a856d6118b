#pragma once
// The registries of shared runtime objects: the material registry (the
// rigid scene's material index of each pivot sheet, under the sheet's 64-bit
// id), keyed by 32-bit keys, the registries of cooked triangle, convex and
// cloth meshes, which the mesh cooking fills, and the terrain height fields
// keyed by their patches. ResetScenes re-creates every registered material in the new
// scene under its old key.
#include <cstdint>

#include "libs/memory/allocatorids.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/vec.h"

namespace Physics {

const int kPhysXRegistryMemoryCategory = 122;

template <typename V>
class KeyedRegistry {
public:
  explicit KeyedRegistry(uint32_t bucketCount)
      : m_entries(kPhysXRegistryMemoryCategory, ALLOCATOR_DEFAULT, bucketCount) {}
  // False when the key is taken or no memory is left.
  bool Register(uint32_t key, const V& value) {
    if (m_entries.Contains(key)) return false;
    return m_entries.Insert(key, value);
  }
  // The value of the key, null when it has none.
  const V* Find(uint32_t key) const { return m_entries.Find(key); }
  bool Remove(uint32_t key) { return m_entries.Remove(key); }
  int GetCount() const { return m_entries.GetCount(); }
  uint32_t GetBucketCount() const { return m_entries.GetBucketCount(); }
  void Clear() { m_entries.Clear(); }
  // Every key with its value, in the map's order.
  void GetEntries(vec<uint32_t>& keys, vec<V>& values) const {
    for (const auto& node : m_entries) {
      keys.PushBack(node.GetKey());
      values.PushBack(node.GetValue());
    }
  }

private:
  HashMap<uint32_t, V> m_entries;
};

// Pivot-sheet materials keyed by the sheets' 64-bit ids: the bucket of an
// id is (low word XOR high word) modulo the bucket count.
struct PivotSheetIdHash {
  uint32_t operator()(int64_t key) const {
    const uint64_t bits = static_cast<uint64_t>(key);
    return static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32);
  }
};

class MaterialRegistry {
public:
  static const uint32_t kBucketCount = 31;
  MaterialRegistry() : m_entries(kPhysXRegistryMemoryCategory, ALLOCATOR_DEFAULT, kBucketCount) {}
  // False when the key is taken (the first entry stays) or no memory is left.
  bool Register(int64_t key, uint16_t index) {
    if (m_entries.Contains(key)) return false;
    return m_entries.Insert(key, index);
  }
  const uint16_t* Find(int64_t key) const { return m_entries.Find(key); }
  // The material index of the key, -1 when it has none.
  int32_t FindIndex(int64_t key) const {
    const uint16_t* index = Find(key);
    return index ? *index : -1;
  }
  bool Remove(int64_t key) { return m_entries.Remove(key); }
  int GetCount() const { return m_entries.GetCount(); }
  uint32_t GetBucketCount() const { return m_entries.GetBucketCount(); }
  void Clear() { m_entries.Clear(); }
  void GetEntries(vec<int64_t>& keys, vec<uint16_t>& values) const {
    for (const auto& node : m_entries) {
      keys.PushBack(node.GetKey());
      values.PushBack(node.GetValue());
    }
  }

private:
  HashMap<int64_t, uint16_t, PivotSheetIdHash> m_entries;
};

// A registry of runtime meshes (the objects themselves).
class MeshRegistry : public KeyedRegistry<void*> {
public:
  static const uint32_t kBucketCount = 101;
  MeshRegistry() : KeyedRegistry<void*>(kBucketCount) {}
};

// Addresses spread over the buckets by their 32-bit fold; the key compared
// is the whole address.
struct AddressHash {
  uint32_t operator()(uintptr_t key) const {
    const uint64_t bits = key;
    return static_cast<uint32_t>(bits >> 3) ^ static_cast<uint32_t>(bits >> 35);
  }
};

// Terrain height fields keyed by their patch itself: two patches never share
// an entry, whatever their addresses fold to.
class HeightFieldRegistry {
public:
  static const uint32_t kBucketCount = 101;
  HeightFieldRegistry() : m_entries(kPhysXRegistryMemoryCategory, ALLOCATOR_DEFAULT, kBucketCount) {}
  // False when the patch has a field already or no memory is left.
  bool Register(const void* patch, void* field) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(patch);
    if (m_entries.Contains(key)) return false;
    return m_entries.Insert(key, field);
  }
  // The patch's field, null when it has none.
  void* const* Find(const void* patch) const { return m_entries.Find(reinterpret_cast<uintptr_t>(patch)); }
  bool Remove(const void* patch) { return m_entries.Remove(reinterpret_cast<uintptr_t>(patch)); }
  int GetCount() const { return m_entries.GetCount(); }
  uint32_t GetBucketCount() const { return m_entries.GetBucketCount(); }
  void Clear() { m_entries.Clear(); }

private:
  HashMap<uintptr_t, void*, AddressHash> m_entries;
};

}  // namespace Physics
