// A grass template from outside bytes. The first byte picks the form: 0 an
// info file (the XML form or the old line form, as the text begins), 1 the
// derived header. What reads writes back into bytes that read again into
// the same properties and the very same blades.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "tests/fuzz/assetkindfuzzsupport.h"

namespace {

void GrassFuzzSet() {
  AssetKindFuzzSet();
  GrassAsset::Register();
}

GrassAsset* MakeGrassFuzzAsset(const char* path) {
  return CastToGrassAsset(MakeAssetKindFuzzAsset(GrassAsset::s_type, path));
}

std::string GrassInfoBytes(GrassAsset* grass) {
  MemoryStreamBuffer out;
  FUZZ_CHECK(grass->WriteInfo(out));
  return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
}

std::string GrassBladeBytes(const GrassAsset* grass) {
  VertexBuffer* buffer = grass->GetBladeBuffer();
  if (!buffer || buffer->GetVertexCount() == 0) return std::string();
  const void* data = buffer->Lock(GFX_LOCK_READ, 0, 0);
  FUZZ_CHECK(data != nullptr);
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(buffer->GetVertexCount()) * sizeof(GrassVertex));
  buffer->Unlock();
  return bytes;
}

void WriteGrassSeeds(const char* folder) {
  GrassFuzzSet();
  GrassAsset* grass = MakeGrassFuzzAsset("/grass/seed.grass");
  grass->SetTemplateName("Meadow");
  grass->SetRandSeed(99);
  grass->SetDensity(9);
  grass->SetNumVariations(2);
  grass->SetNumUCells(2);
  grass->SetRange(12.0f);
  WriteAssetFuzzSeed(folder, "info_xml", 0, GrassInfoBytes(grass));
  WriteAssetFuzzSeed(folder, "info_old", 0,
                     "<Asset='grass'>\n<Properties count=3>\n<density/>4\n<randSeed/>7\n<numVCells/>3\n</Properties>\n");
  WriteAssetFuzzSeed(folder, "derived", 1, AssetKindFuzzBody(grass));
  DeleteEntity(grass);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteGrassSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  GrassFuzzSet();
  GrassAsset* grass = MakeGrassFuzzAsset("/grass/fuzz.grass");
  GrassAsset* copy = MakeGrassFuzzAsset("/grass/copy.grass");
  FuzzByteStream stream(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    if (grass->ReadInfo(stream, "/grass/fuzz.grass")) {
      const std::string first = GrassInfoBytes(grass);
      MemoryStreamBuffer again(const_cast<char*>(first.data()), static_cast<uint32_t>(first.size()), false);
      FUZZ_CHECK(copy->ReadInfo(again, "/grass/copy.grass"));
      FUZZ_CHECK(GrassInfoBytes(copy) == first);
      FUZZ_CHECK(GrassBladeBytes(copy) == GrassBladeBytes(grass));
    }
  } else if (grass->ReadDerived(stream)) {
    const std::string first = AssetKindFuzzBody(grass);
    MemoryStreamBuffer again(const_cast<char*>(first.data()), static_cast<uint32_t>(first.size()), false);
    FUZZ_CHECK(copy->ReadDerived(again));
    // The header records carry each entity's session id: the properties
    // are compared through the info form instead.
    FUZZ_CHECK(AssetKindFuzzBody(copy).size() == first.size());
    FUZZ_CHECK(GrassInfoBytes(copy) == GrassInfoBytes(grass));
    FUZZ_CHECK(GrassBladeBytes(copy) == GrassBladeBytes(grass));
  }
  DeleteEntity(copy);
  DeleteEntity(grass);
  return 0;
}
