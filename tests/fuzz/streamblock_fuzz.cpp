// Stream-block records. The first byte picks a stream that knows its size
// (a memory block) or one that does not. A record either reads whole or is
// refused with no entries; every entry belongs to the record and names an
// asset the asset service knows, once; every asset reference taken is given
// back when the record goes.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/streaming/streamassets.h"
#include "kernel/streaming/streamblock.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// Three assets by path; the entities are stand-in addresses the record only
// stores.
char g_assetStorage[3][8];
const char* const kPaths[3] = {"rock", "tree", "/data/house.tex"};

class FuzzAssets : public StreamAssets {
public:
  Entity* FindAsset(const char* path, const DataType*) override {
    for (int i = 0; i < 3; ++i) {
      if (std::strcmp(path, kPaths[i]) == 0) return reinterpret_cast<Entity*>(g_assetStorage[i]);
    }
    return nullptr;
  }
  void AddAssetRef(Entity* asset) override { ++refs[asset]; }
  void ReleaseAssetRef(Entity* asset) override { --refs[asset]; }
  bool IsMissing(Entity*) const override { return false; }
  bool IsLoaded(Entity*) const override { return false; }
  Str GetFullFilePath(Entity*) const override { return Str(""); }
  void PreStream(Entity*, uintptr_t*) override {}
  bool Read(StreamBuffer&, Entity*, uintptr_t*, uint32_t) override { return true; }
  void PostStream(Entity*, uintptr_t*, int, bool) override {}
  void Unload(Entity*, int32_t, int) override {}
  void LoadNow(StreamBuffer&, Entity*) override {}

  std::map<Entity*, int> refs;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWorkFolder();
  FuzzInputScope scope;
  if (size < 1) return 0;
  FuzzAssets assets;
  StreamAssets* previous = SetStreamAssets(&assets);
  {
    std::vector<uint8_t> bytes(data + 1, data + size);
    StreamBlock block;
    bool ok;
    if (data[0] & 1) {
      MemoryStreamBuffer stream(bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size()), false);
      ok = block.Read(stream);
    } else {
      FuzzByteStream stream(bytes.data(), bytes.size());
      ok = block.Read(stream);
    }
    FUZZ_CHECK(ok || block.GetEntryCount() == 0);
    FUZZ_CHECK(block.GetEntryCount() <= 3);
    for (int i = 0; i < block.GetEntryCount(); ++i) {
      const StreamBlockEntry& entry = block.GetEntry(i);
      FUZZ_CHECK(entry.block == &block);
      FUZZ_CHECK(entry.asset != nullptr);
      FUZZ_CHECK(entry.flags == 0);
      for (int j = 0; j < i; ++j) FUZZ_CHECK(block.GetEntry(j).asset != entry.asset);
    }
    FUZZ_CHECK(block.GetFileName().Find("_lowviolence") == Str::npos ||
               std::string(block.GetFileName().CStr()).find("_lowviolence") != std::string::npos);
    block.SortEntries();
    for (int i = 1; i < block.GetEntryCount(); ++i) {
      FUZZ_CHECK(block.GetEntry(i - 1).offsets[0] <= block.GetEntry(i).offsets[0]);
    }
  }
  for (const auto& entry : assets.refs) FUZZ_CHECK(entry.second == 0);
  SetStreamAssets(previous);
  return 0;
}
