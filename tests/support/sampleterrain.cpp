#include "tests/support/sampleterrain.h"

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/book.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terrainbuilder.h"
#include "kernel/assets/texture/texture.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/support/bmpwriter.h"

const char* const kSampleGroundTerrainPath = "/terrain/ground.terrain";
const float kSampleGroundHeight = 0.52f;
const float kSampleGroundBorderX = 1.0f;
const uint8_t kSampleGroundColours[3][3] = {{80, 150, 60}, {210, 190, 120}, {120, 110, 100}};

namespace {

const int64_t kGroundTextureIdBase = 0x5341000000000500ll;
const char* const kGroundTextures[3] = {"/textures/meadow.bmp", "/textures/sand.bmp", "/textures/gravel.bmp"};
const char* const kGroundImages[3] = {"meadow.bmp", "sand.bmp", "gravel.bmp"};
const int kGroundQuads = 32, kGroundSectors = 2;
// The patch's grid vertices: x from -4 to -1, z from 2 to 5.
const int kGroundPatch[4] = {28, 34, 31, 37};
const float kGroundPatchLift = 0.02f;

class SampleGroundShape : public TerrainShape {
public:
  float GetHeight(float, float) const override { return kSampleGroundHeight; }
  int GetLayer(float x, float) const override { return x >= kSampleGroundBorderX ? 1 : 0; }
};

int64_t GroundSheetId(int index) { return kGroundTextureIdBase + 0x10 + index; }

bool WriteGroundTexture(int index) {
  Texture* texture = CastToTexture(Texture::s_type->CreateAsset(nullptr));
  if (!texture) return false;
  texture->SetName(kGroundTextures[index]);
  texture->SetCompress(false);
  MemoryStreamBuffer unused;
  bool ok = texture->LoadSource(unused);
  Book* book = texture->GetBook();
  book->SetId(kGroundTextureIdBase + index);
  book->GetSheet(0)->SetUniqueID(GroundSheetId(index));
  ok = ok && AssetManager::GetInstance()->WriteDerived(texture, PLATFORM_PC);
  DeleteEntity(texture);
  return ok;
}

bool WriteGroundTerrain() {
  TerrainAsset* terrain = CastToTerrainAsset(TerrainAsset::s_type->CreateAsset(nullptr));
  if (!terrain) return false;
  terrain->SetName(kSampleGroundTerrainPath);
  SampleGroundShape shape;
  bool ok = TerrainBuilder::Build(*terrain, {1.0f, kGroundQuads, kGroundSectors, kGroundSectors}, shape, vec<int>());
  for (int layer = 0; layer < 2; ++layer)
    TerrainBuilder::AddLayer(*terrain, kGroundTextures[layer], static_cast<uint64_t>(GroundSheetId(layer)));
  TerrainBuilder::AddOverlayMaterial(*terrain, kGroundTextures[2], static_cast<uint64_t>(GroundSheetId(2)));
  ok = ok && TerrainBuilder::AddOverlayPatch(*terrain, kGroundPatch[0], kGroundPatch[1], kGroundPatch[2],
                                             kGroundPatch[3], 0, kGroundPatchLift, shape);
  ok = ok && AssetManager::GetInstance()->WriteDerived(terrain, PLATFORM_PC);
  DeleteEntity(terrain);
  return ok;
}

}  // namespace

bool WriteSampleGroundImages(const std::string& folder) {
  bool ok = true;
  for (int k = 0; k < 3 && ok; ++k)
    ok = WriteTestBmp(folder + "/data/textures/" + kGroundImages[k], 16, 16, [k](int, int, uint8_t rgb[3]) {
      for (int c = 0; c < 3; ++c) rgb[c] = kSampleGroundColours[k][c];
    });
  return ok;
}

bool WriteSampleGroundAssets() {
  bool ok = true;
  for (int k = 0; k < 3 && ok; ++k) ok = WriteGroundTexture(k);
  return ok && WriteGroundTerrain();
}

std::vector<std::string> SampleGroundFiles() {
  return {"/data/textures/meadow.bmp",
          "/data/textures/sand.bmp",
          "/data/textures/gravel.bmp",
          "/derived_pc/textures/meadow.texture_h_z",
          "/derived_pc/textures/meadow.texture_s_z",
          "/derived_pc/textures/sand.texture_h_z",
          "/derived_pc/textures/sand.texture_s_z",
          "/derived_pc/textures/gravel.texture_h_z",
          "/derived_pc/textures/gravel.texture_s_z",
          "/derived_pc/terrain/ground.terrain_h_z",
          "/derived_pc/terrain/ground.terrain_s_z"};
}
