// A terrain asset from outside bytes: the first four bytes give the length
// of the derived body, the rest after it is the stream data. A body that
// reads takes its stream data, answers surface and ray queries, and writes
// back into a body and stream data that read again and write the very same
// bytes; a body that does not read keeps no user sectors.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terrainbuilder.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/toolbox/frustum.h"
#include "tests/fuzz/assetkindfuzzsupport.h"

namespace {

// The fuzzer does not wait for height textures larger than this.
const int kTerrainFuzzMaxHeightTexels = 256 * 256;

class TerrainFuzzShape : public TerrainShape {
public:
  float GetHeight(float x, float z) const override { return 0.25f * x - 0.1f * z + (static_cast<int>(x * z) & 3); }
  int GetLayer(float x, float z) const override { return x + z > 0.0f ? 1 : 0; }
};

void TerrainFuzzSet() {
  AssetKindFuzzSet();
  TerrainAsset::Register();
}

// The body and stream data behind their length; the buffers are made
// large up front, since they grow by exactly what each write needs.
std::string TerrainFuzzBytes(TerrainAsset* terrain) {
  MemoryStreamBuffer body, stream;
  body.Reserve(1u << 16);
  stream.Reserve(1u << 20);
  NativeStreamWriter writer(PLATFORM_PC, &body);
  NativeStreamWriter streamWriter(PLATFORM_PC, &stream);
  terrain->WriteDerived(writer, &streamWriter);
  const uint32_t length = body.GetSize();
  return std::string(reinterpret_cast<const char*>(&length), 4) +
         std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize()) +
         std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

// Terrains wider than this many quads are left to the unit tests: their
// height textures alone take seconds to make.
bool TerrainFuzzLayoutIsSmall(const uint8_t* body, size_t size) {
  if (size < 16) return true;
  int32_t layout[3];
  std::memcpy(layout, body + 4, sizeof(layout));
  const int64_t n = layout[0];
  return n * layout[1] <= 256 && n * layout[2] <= 256;
}

void WriteTerrainSeeds(const char* folder) {
  TerrainFuzzSet();
  TerrainFuzzShape shape;
  struct Seed {
    const char* name;
    TerrainBuildLayout layout;
    int absent;
    bool extras;
  } seeds[] = {{"n4_one_absent", {1.0f, 4, 2, 2}, 3, true}, {"n33_cut", {0.5f, 33, 1, 1}, -1, false},
               {"n8_three_wide", {2.0f, 8, 3, 1}, 1, true}};
  for (const Seed& seed : seeds) {
    TerrainAsset* terrain = CastToTerrainAsset(MakeAssetKindFuzzAsset(TerrainAsset::s_type, "/terrain/seed.terrain"));
    vec<int> absent;
    if (seed.absent >= 0) absent.PushBack(seed.absent);
    FUZZ_CHECK(TerrainBuilder::Build(*terrain, seed.layout, shape, absent));
    if (seed.extras) {
      TerrainBuilder::AddLayer(*terrain, "", 0);
      TerrainBuilder::AddLayer(*terrain, "", 0);
      TerrainBuilder::AddGrassLayer(*terrain, "/grass/tall.grass");
      TerrainBuilder::AddOverlayMaterial(*terrain, "", 0);
      TerrainBuilder::AddOverlayPatch(*terrain, 1, 1, 3, 2, 0, 0.05f, shape);
    }
    const std::string bytes = TerrainFuzzBytes(terrain);
    WriteAssetFuzzSeed(folder, seed.name, static_cast<uint8_t>(bytes[0]), bytes.substr(1));
    DeleteEntity(terrain);
  }
}

void QueryTerrainFuzz(TerrainAsset* terrain) {
  const AABB bounds = terrain->GetBounds();
  const Vector origin = terrain->GetGridOrigin();
  for (int i = 0; i < 16; ++i) {
    const float x = origin.x * (1.0f - i / 8.0f) + 0.37f, z = origin.z * (1.0f - i / 9.0f) - 0.21f;
    // Heights come from the file as they are; the weights are the query's.
    TerrainVertexSample samples[3];
    float weights[3];
    if (terrain->GetSurface(x, z, samples, weights)) {
      for (float w : weights) FUZZ_CHECK(w >= 0.0f && w <= 1.0f);
      FUZZ_CHECK(std::fabs(weights[0] + weights[1] + weights[2] - 1.0f) < 1e-4f);
    }
    TerrainVertexSample sample;
    terrain->GetNearestVertex(Vector(x, 0, z), true, &sample);
    vec<Vector> triangles;
    terrain->GatherRayTriangles(triangles, Vector(x, 10.0f, z), Vector(0.3f, -1.0f, 0.7f));
    FUZZ_CHECK(triangles.Count() % 3 == 0);
    terrain->FindOverlayPatch(x, z);
    terrain->AddGrassContact(Vector(x, 0, z));
  }
  (void)bounds;
  terrain->SetTextureTiling(3);
  TerrainRenderOutput visible;
  Frustum frustum;
  terrain->CullByCamera(frustum, visible);
  terrain->DrawShadowCasters(visible.entries);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteTerrainSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 4) return 0;
  TerrainFuzzSet();
  uint32_t length = 0;
  std::memcpy(&length, data, 4);
  const size_t bodySize = length < size - 4 ? length : size - 4;
  TerrainAsset* terrain = CastToTerrainAsset(MakeAssetKindFuzzAsset(TerrainAsset::s_type, "/terrain/fuzz.terrain"));
  if (!TerrainFuzzLayoutIsSmall(data + 4, bodySize)) {
    DeleteEntity(terrain);
    return 0;
  }
  FuzzByteStream body(data + 4, bodySize);
  if (!terrain->ReadDerived(body)) {
    FUZZ_CHECK(terrain->GetUserSectorCount() == 0);
    DeleteEntity(terrain);
    return 0;
  }
  TextureBuffer* heights = terrain->GetHeightTexture();
  if (!heights || heights->GetWidth() * heights->GetHeight() <= kTerrainFuzzMaxHeightTexels) {
    void* handle = nullptr;
    terrain->CreateStreamDataHandle(&handle);
    FuzzByteStream stream(data + 4 + bodySize, size - 4 - bodySize);
    terrain->ReadStreamData(stream, handle);
    terrain->FinishStreamData(&handle, nullptr);
    FUZZ_CHECK(handle == nullptr);
  }
  QueryTerrainFuzz(terrain);
  // What loaded writes back; that reads again and writes the same bytes.
  const std::string first = TerrainFuzzBytes(terrain);
  TerrainAsset* copy = CastToTerrainAsset(MakeAssetKindFuzzAsset(TerrainAsset::s_type, "/terrain/copy.terrain"));
  uint32_t copyLength = 0;
  std::memcpy(&copyLength, first.data(), 4);
  MemoryStreamBuffer copyBody(const_cast<char*>(first.data()) + 4, copyLength, false);
  FUZZ_CHECK(copy->ReadDerived(copyBody));
  FUZZ_CHECK(copy->GetPresentUserSectorCount() == terrain->GetPresentUserSectorCount());
  void* handle = nullptr;
  copy->CreateStreamDataHandle(&handle);
  MemoryStreamBuffer copyStream(const_cast<char*>(first.data()) + 4 + copyLength,
                                static_cast<uint32_t>(first.size() - 4 - copyLength), false);
  copy->ReadStreamData(copyStream, handle);
  copy->FinishStreamData(&handle, nullptr);
  FUZZ_CHECK(TerrainFuzzBytes(copy) == first);
  terrain->ReleaseStreamData();
  DeleteEntity(copy);
  DeleteEntity(terrain);
  return 0;
}
