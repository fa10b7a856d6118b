// A terrain colouring asset from outside bytes. The first byte picks the
// form: 0 the binary info file, 1 the derived body (its length in the next
// four bytes) followed by its stream data. What reads writes back into
// bytes that read again and write the very same bytes; re-toning and
// clearing keep the texture's size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/assets/terrain/terraincoloringasset.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "tests/fuzz/assetkindfuzzsupport.h"

namespace {

// Both entry points call this before MakeColoringFuzzAsset, and the fuzzing one does so for every
// input, so the two calls must bear being repeated.
void ColoringFuzzSet() {
  AssetKindFuzzSet();
  TerrainColoringAsset::Register();
}

TerrainColoringAsset* MakeColoringFuzzAsset(const char* path) {
  return CastToTerrainColoringAsset(MakeAssetKindFuzzAsset(TerrainColoringAsset::s_type, path));
}

std::string ColoringInfoBytes(const TerrainColoringAsset* coloring) {
  MemoryStreamBuffer out;
  FUZZ_CHECK(coloring->WriteInfo(out));
  return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
}

// Puts the body's length in front, in host byte order, because the stream data follows directly
// and ReadColoringDerived needs the length to find where the body ends.
std::string ColoringDerivedBytes(TerrainColoringAsset* coloring) {
  std::string stream;
  const std::string body = AssetKindFuzzBody(coloring, &stream);
  const uint32_t length = static_cast<uint32_t>(body.size());
  return std::string(reinterpret_cast<const char*>(&length), 4) + body + stream;
}

// Reads a derived body and its stream data as the asset manager does.
bool ReadColoringDerived(TerrainColoringAsset* coloring, const uint8_t* data, size_t size) {
  if (size < 4) return false;
  uint32_t length = 0;
  std::memcpy(&length, data, 4);
  // The stated length is only a request and is cut to what is there: with 10 bytes in all and a
  // length of 100, the body gets 6 bytes and the stream data none. The size check above keeps the
  // subtraction from wrapping.
  const size_t bodySize = length < size - 4 ? length : size - 4;
  FuzzByteStream body(data + 4, bodySize);
  // A refused body returns before a handle exists, so there is nothing to finish on this path.
  if (!coloring->ReadDerived(body)) return false;
  void* handle = nullptr;
  coloring->CreateStreamDataHandle(&handle);
  FuzzByteStream stream(data + 4 + bodySize, size - 4 - bodySize);
  // The result is not looked at, so short stream data does not count as a failed read. The handle
  // must go through FinishStreamData either way, which has to set it back to null.
  coloring->ReadStreamData(stream, handle);
  coloring->FinishStreamData(&handle, nullptr);
  FUZZ_CHECK(handle == nullptr);
  return true;
}

void WriteColoringSeeds(const char* folder) {
  ColoringFuzzSet();
  TerrainColoringAsset* coloring = MakeColoringFuzzAsset("/terrain/seed.terraincoloringasset");
  FUZZ_CHECK(coloring->CreateTextures(6, 4));
  coloring->SetAmbientOcclusionBrightness(-0.2f);
  coloring->SetAmbientOcclusionContrast(0.5f);
  coloring->SetNumberOfRays(40);
  coloring->SetBlurTexture(true);
  // The number after the name is the mode byte, matching the lowest bit tested in
  // LLVMFuzzerTestOneInput.
  WriteAssetFuzzSeed(folder, "info_6x4", 0, ColoringInfoBytes(coloring));
  WriteAssetFuzzSeed(folder, "derived_6x4", 1, ColoringDerivedBytes(coloring));
  DeleteEntity(coloring);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteColoringSeeds(folder);
    // Leaves before any fuzzing starts, so a seed run only writes files.
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  ColoringFuzzSet();
  const uint8_t mode = data[0] & 1;
  TerrainColoringAsset* coloring = MakeColoringFuzzAsset("/terrain/fuzz.terraincoloringasset");
  TerrainColoringAsset* copy = MakeColoringFuzzAsset("/terrain/copy.terraincoloringasset");
  if (mode == 0) {
    FuzzByteStream stream(data + 1, size - 1);
    if (coloring->ReadInfo(stream)) {
      // The input itself is never compared, since it may differ from its written form; the first
      // write is the reference for the second.
      const std::string first = ColoringInfoBytes(coloring);
      MemoryStreamBuffer again(const_cast<char*>(first.data()), static_cast<uint32_t>(first.size()), false);
      FUZZ_CHECK(copy->ReadInfo(again));
      FUZZ_CHECK(ColoringInfoBytes(copy) == first);
      // These setters change the asset, so they come after its bytes were taken for the
      // comparison.
      coloring->SetNumberOfBlurPasses(2);
      coloring->SetBlurTexture(true);
      coloring->ClearTexture();
      FUZZ_CHECK(coloring->GetFinalTexture()->GetWidth() == coloring->GetWidth());
    }
  } else if (ReadColoringDerived(coloring, data + 1, size - 1)) {
    const std::string first = ColoringDerivedBytes(coloring);
    FUZZ_CHECK(ReadColoringDerived(copy, reinterpret_cast<const uint8_t*>(first.data()), first.size()));
    FUZZ_CHECK(ColoringDerivedBytes(copy) == first);
    coloring->ClearTexture();
    // Released last, because ColoringDerivedBytes above still writes the stream data out.
    coloring->ReleaseStreamData();
  }
  // Reached on every path, also after a refused read, so neither asset outlives its input.
  DeleteEntity(copy);
  DeleteEntity(coloring);
  return 0;
}
