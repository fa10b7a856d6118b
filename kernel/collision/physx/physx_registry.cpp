/*
 * Keeps material indices in a hash map under unique keys, looks them up and lists them as parallel
 * key and index arrays.
 */
#include "kernel/collision/physx/physx_registry.h"

#include "libs/memory/allocatorids.h"

namespace Physics {

MaterialRegistry::MaterialRegistry() : m_entries(kPhysXRegistryMemoryCategory, ALLOCATOR_DEFAULT, kBucketCount) {}

bool MaterialRegistry::Register(uint32_t key, uint16_t materialIndex) {
  if (m_entries.Find(key)) return false;
  return m_entries.Insert(key, materialIndex);
}

int32_t MaterialRegistry::Find(uint32_t key) const {
  const uint16_t* index = m_entries.Find(key);
  // The stored index is 16 bits wide and unsigned, so -1 cannot collide with one.
  return index ? *index : -1;
}

void MaterialRegistry::GetEntries(vec<uint32_t>& keys, vec<uint16_t>& indices) const {
  for (const auto& node : m_entries) {
    keys.PushBack(node.GetKey());
    indices.PushBack(node.GetValue());
  }
}

}  // namespace Physics
