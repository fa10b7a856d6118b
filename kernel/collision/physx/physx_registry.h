#pragma once
// The material registry: the material index of the rigid scene under each
// material key, so that equal materials are shared. ResetScenes re-creates
// every registered material in the new scene under its old key.
#include <cstdint>

#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/vec.h"

namespace Physics {

const int kPhysXRegistryMemoryCategory = 122;

class MaterialRegistry {
public:
  static const uint32_t kBucketCount = 31;

  MaterialRegistry();
  // False when the key is taken or no memory is left.
  bool Register(uint32_t key, uint16_t materialIndex);
  // The material index of the key, -1 when it has none.
  int32_t Find(uint32_t key) const;
  int GetCount() const { return m_entries.GetCount(); }
  void Clear() { m_entries.Clear(); }
  // Every key with its material index, in the map's order.
  void GetEntries(vec<uint32_t>& keys, vec<uint16_t>& indices) const;

private:
  HashMap<uint32_t, uint16_t> m_entries;
};

}  // namespace Physics
