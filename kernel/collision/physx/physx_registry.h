#pragma once
// The registries of shared runtime objects, keyed by 32-bit keys: the
// material registry (material index of the rigid scene under each material
// key, so that equal materials are shared) and the registries of cooked
// triangle, convex and cloth meshes and of height fields, which the mesh
// cooking fills. ResetScenes re-creates every registered material in the new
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

class MaterialRegistry : public KeyedRegistry<uint16_t> {
public:
  static const uint32_t kBucketCount = 31;
  MaterialRegistry() : KeyedRegistry<uint16_t>(kBucketCount) {}
  // The material index of the key, -1 when it has none.
  int32_t FindIndex(uint32_t key) const {
    const uint16_t* index = Find(key);
    return index ? *index : -1;
  }
};

// A registry of runtime meshes or height fields (the objects themselves).
class MeshRegistry : public KeyedRegistry<void*> {
public:
  static const uint32_t kBucketCount = 101;
  MeshRegistry() : KeyedRegistry<void*>(kBucketCount) {}
};

}  // namespace Physics
