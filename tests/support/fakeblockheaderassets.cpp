/*
 * Hands out one plain entity per path and stores the bytes read for it; it owns these entities and
 * deletes them at the end.
 */
#include "tests/support/fakeblockheaderassets.h"

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/adapter/streambuffer.h"

FakeBlockHeaderAssets::FakeBlockHeaderAssets() : m_previous(SetBlockHeaderAssets(this)) {}

FakeBlockHeaderAssets::~FakeBlockHeaderAssets() {
  SetBlockHeaderAssets(m_previous);
  for (auto& entry : m_assets) DeleteEntity(entry.second);
}

Entity* FakeBlockHeaderAssets::PrepareAsset(uint32_t typeId, const char* path) {
  // An unknown type id leaves no trace in m_prepared.
  if (!m_knownTypes.count(typeId)) return nullptr;
  m_prepared.push_back(path);
  // The reference points into the map, so assigning it below stores the new entity for the next
  // call with this path.
  Entity*& asset = m_assets[path];
  if (!asset) {
    DataType* type = FindDataTypeByName("Entity");
    asset = type ? static_cast<EntityType*>(type)->CreateInstance(0) : nullptr;
  }
  return asset;
}

bool FakeBlockHeaderAssets::ReadDerivedData(Entity* asset, StreamBuffer& stream, int32_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A short read fails and keeps the bytes stored earlier.
  if (size > 0 && stream.Read(bytes.data(), size) != size) return false;
  m_data[asset] = bytes;
  return true;
}
