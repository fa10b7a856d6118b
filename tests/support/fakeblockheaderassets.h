#pragma once
// A recording stand-in for the asset manager's part in block loading: it
// knows the asset type ids a test gives it, makes one entity per path
// (the same one again when a path is prepared twice, as a replacement in
// place keeps the asset), and keeps the bytes each asset read.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kernel/scenegraph/assetblockloader.h"

class FakeBlockHeaderAssets : public BlockHeaderAssets {
public:
  FakeBlockHeaderAssets();
  ~FakeBlockHeaderAssets() override;

  Entity* PrepareAsset(uint32_t typeId, const char* path) override;
  bool ReadDerivedData(Entity* asset, StreamBuffer& stream, int32_t size) override;

  std::set<uint32_t> m_knownTypes;
  std::map<std::string, Entity*> m_assets;
  std::vector<std::string> m_prepared;
  std::map<Entity*, std::vector<uint8_t>> m_data;

private:
  BlockHeaderAssets* m_previous;
};
