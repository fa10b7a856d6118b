/*
 * Writes the images and converted assets of a small flat terrain: its textures, grass, pebble
 * meshes and the terrain itself. The texture tables are shared by index, so one number picks a
 * texture's path, image, colour and ids throughout. Textures, grass and pebbles are written before
 * the terrain, which names them by path and, for textures, by sheet id. SampleGroundShape answers
 * the terrain builder's questions about each place on the ground.
 */
#include "tests/support/sampleterrain.h"

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/book.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terrainbuilder.h"
#include "kernel/assets/texture/texture.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/samplescenery.h"

const char* const kSampleGroundTerrainPath = "/terrain/ground.terrain";
const float kSampleGroundHeight = 0.52f;
const float kSampleGroundBorderX = 1.0f;
const uint8_t kSampleGroundColours[3][3] = {{80, 150, 60}, {210, 190, 120}, {120, 110, 100}};
const uint8_t kSampleBladeColour[3] = {50, 200, 40};
// Pairs of x and z. Both cells have x of at least kSampleGroundBorderX, so they lie on ground
// layer 1.
const int kSampleGrassCells[2][2] = {{1, -6}, {2, -6}};
const char* const kSampleGrassPath = "/grass/meadow.grass";
const char* const kSamplePebblesPath = "/detail/pebbles.detailmesh";

namespace {

// Books take the base plus the index and sheets the base plus 0x10 plus the index: texture 3 has
// book id ending in 503 and sheet id ending in 513. The two ranges stay apart as long as there are
// at most 16 textures.
const int64_t kGroundTextureIdBase = 0x5341000000000500ll;
// The layers', the patch's, the grass blades' and the pebbles' textures.
const int kGroundTextureCount = 5;
const char* const kGroundTextures[kGroundTextureCount] = {"/textures/meadow.bmp", "/textures/sand.bmp",
                                                          "/textures/gravel.bmp", "/textures/grassblade.bmp",
                                                          "/textures/pebble.bmp"};
// Must keep the order of kGroundTextures, since both are read with the same index.
const char* const kGroundImages[kGroundTextureCount] = {"meadow.bmp", "sand.bmp", "gravel.bmp", "grassblade.bmp",
                                                        "pebble.bmp"};
const uint8_t kPebbleColour[3] = {120, 120, 130};
const char* const kPebbleModelPath = "/models/pebbles.model";
// A grid vertex less 32 is its coordinate: 28 gives -4 and 37 gives 5. That fits two sectors of 32
// quads, 64 units across and centred on 0. Changing either number moves the patch.
const int kGroundQuads = 32, kGroundSectors = 2;
// The patch's grid vertices: x from -4 to -1, z from 2 to 5.
const int kGroundPatch[4] = {28, 34, 31, 37};
const float kGroundPatchLift = 0.02f;

// Grass and pebbles (layer 0 of each) grow in the cells of kSampleGrassCells.
class SampleGroundShape : public TerrainShape {
public:
  float GetHeight(float, float) const override { return kSampleGroundHeight; }
  // The border itself belongs to layer 1: x = 1 gives 1 and x = 0 gives 0.
  int GetLayer(float x, float) const override { return x >= kSampleGroundBorderX ? 1 : 0; }
  // -1 stands for no grass here, and 0 is the first grass layer added to the terrain.
  int GetGrassLayer(float x, float z) const override { return IsGrassCell(x, z) ? 0 : -1; }
  int GetDetailLayer(float x, float z) const override { return IsGrassCell(x, z) ? 0 : -1; }
  // The mask keeps the result within 0 to 31, for negative sums too: (1, -6) gives 25, (2, -6)
  // gives 32 and so 0, and (-4, 5) gives -43 and so 21.
  int GetVariation(float x, float z) const override { return static_cast<int>(x * 7.0f - z * 3.0f) & 31; }

private:
  // An exact match on the cell's own coordinates, not a range test: (1, -6) is a grass cell, but
  // (1.5, -6) is not.
  static bool IsGrassCell(float x, float z) {
    for (const int* cell : kSampleGrassCells)
      if (x == static_cast<float>(cell[0]) && z == static_cast<float>(cell[1])) return true;
    return false;
  }
};

// Indices 0 to 2 read the ground colours, 3 is the blade, and any other index gives the pebble
// colour.
const uint8_t* GroundTextureColour(int index) {
  if (index < 3) return kSampleGroundColours[index];
  return index == 3 ? kSampleBladeColour : kPebbleColour;
}

// Three pivots of one small box each: the pebbles' variations, around
// (-0.5, 0, -0.5) so that they sit in the middle of their cell.
bool WritePebbleModel() {
  ModelRes* model = CastToModelRes(ModelRes::s_type->CreateAsset(nullptr));
  if (!model) return false;
  model->SetName(kPebbleModelPath);
  ModelSource source;
  source.modelName = kPebbleModelPath;
  source.maxLodIndex = 0;
  const Vector sizes[3] = {Vector(0.12f, 0.06f, 0.1f), Vector(0.08f, 0.05f, 0.14f), Vector(0.16f, 0.08f, 0.12f)};
  source.pivots.Resize(3);
  for (int p = 0; p < 3; ++p) {
    source.pivots[p].name = p == 0 ? "pebble a" : p == 1 ? "pebble b" : "pebble c";
    // Ids run from 1 to 3. The second and third pivots name id 1 as their parent, so the first is
    // the root.
    source.pivots[p].id = p + 1;
    if (p > 0) source.pivots[p].parentId = 1;
    ModelSourceMesh mesh;
    mesh.materialName = "pebble";
    mesh.textureNames.PushBack(Str(kGroundTextures[4]));
    // The first argument is the box's low corner. The y terms cancel, so each box stands on y = 0:
    // for the first size the corner is (-0.56, 0, -0.55).
    mesh.geometry = MakeSceneryBox(Vector(-0.5f, 0.0f, -0.5f) - sizes[p] * 0.5f + Vector(0, sizes[p].y * 0.5f, 0),
                                   sizes[p], false, 1.0f);
    source.pivots[p].meshes.PushBack(mesh);
  }
  bool ok = model->LoadFromSource(source) && AssetManager::GetInstance()->WriteDerived(model, PLATFORM_PC);
  // The detail meshes are converted from the model as it stands.
  model->SetLoadedFrom(1, 0);
  // The model was built in memory, not read from a file, so it is marked as having its stream data
  // before the conversion uses it.
  model->SetStreamDataLoaded(true, false);
  DetailMeshAsset* pebbles = ok ? CastToDetailMeshAsset(DetailMeshAsset::s_type->CreateAsset(nullptr)) : nullptr;
  if (pebbles) {
    pebbles->SetName(kSamplePebblesPath);
    pebbles->SetModel(kPebbleModelPath);
    pebbles->ConvertDetailMeshes();
    // One mesh per pivot is expected, so a count other than 3 fails before anything is written for
    // the pebbles.
    ok = pebbles->GetMeshCount() == 3 && AssetManager::GetInstance()->WriteDerived(pebbles, PLATFORM_PC);
    // Its reference was the model's last: the model goes with it.
    DeleteEntity(pebbles);
  }
  // The model is looked up by path again because deleting the pebbles may already have removed it,
  // which would leave the model pointer dangling. It is still found when, for example, the pebbles
  // were never made.
  if (Asset* left = AssetManager::GetInstance()->FindAsset(kPebbleModelPath, ModelRes::s_type)) DeleteEntity(left);
  return ok && pebbles;
}

bool WriteGrass() {
  GrassAsset* grass = CastToGrassAsset(GrassAsset::s_type->CreateAsset(nullptr));
  if (!grass) return false;
  grass->SetName(kSampleGrassPath);
  // A fixed seed gives the same grass asset on each run.
  grass->SetRandSeed(59);
  grass->SetTexture(kGroundTextures[3]);
  const bool ok = AssetManager::GetInstance()->WriteDerived(grass, PLATFORM_PC);
  DeleteEntity(grass);
  return ok;
}

// Used both when a texture is written and when the terrain names it, so that the two ids agree.
int64_t GroundSheetId(int index) { return kGroundTextureIdBase + 0x10 + index; }

bool WriteGroundTexture(int index) {
  Texture* texture = CastToTexture(Texture::s_type->CreateAsset(nullptr));
  if (!texture) return false;
  texture->SetName(kGroundTextures[index]);
  texture->SetCompress(false);
  MemoryStreamBuffer unused;
  bool ok = texture->LoadSource(unused);
  Book* book = texture->GetBook();
  // The ids are set after the load and before the write, so that the derived file carries these
  // fixed values and the terrain can refer to them.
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
  // Quads of size 1, 32 to a sector, in 2 by 2 sectors.
  bool ok = TerrainBuilder::Build(*terrain, {1.0f, kGroundQuads, kGroundSectors, kGroundSectors}, shape, vec<int>());
  // The order of adding gives the layers their numbers, which must match what
  // SampleGroundShape::GetLayer returns: 0 for meadow and 1 for sand.
  for (int layer = 0; layer < 2; ++layer)
    TerrainBuilder::AddLayer(*terrain, kGroundTextures[layer], static_cast<uint64_t>(GroundSheetId(layer)));
  TerrainBuilder::AddOverlayMaterial(*terrain, kGroundTextures[2], static_cast<uint64_t>(GroundSheetId(2)));
  TerrainBuilder::AddGrassLayer(*terrain, kSampleGrassPath);
  TerrainBuilder::AddDetailLayer(*terrain, kSamplePebblesPath);
  // The corners go in as first x, first z, last x, last z. The 0 after them picks the overlay
  // material added above, so the patch comes after it.
  ok = ok && TerrainBuilder::AddOverlayPatch(*terrain, kGroundPatch[0], kGroundPatch[1], kGroundPatch[2],
                                             kGroundPatch[3], 0, kGroundPatchLift, shape);
  ok = ok && AssetManager::GetInstance()->WriteDerived(terrain, PLATFORM_PC);
  DeleteEntity(terrain);
  return ok;
}

}  // namespace

// folder comes without a trailing slash. Each image is 16 by 16 pixels of one flat colour, and the
// first failed write stops the loop.
bool WriteSampleGroundImages(const std::string& folder) {
  bool ok = true;
  for (int k = 0; k < kGroundTextureCount && ok; ++k)
    ok = WriteTestBmp(folder + "/data/textures/" + kGroundImages[k], 16, 16, [k](int, int, uint8_t rgb[3]) {
      for (int c = 0; c < 3; ++c) rgb[c] = GroundTextureColour(k)[c];
    });
  return ok;
}

// The terrain comes last because it refers to the rest, and it isn't written if an earlier asset
// failed.
bool WriteSampleGroundAssets() {
  bool ok = true;
  for (int k = 0; k < kGroundTextureCount && ok; ++k) ok = WriteGroundTexture(k);
  return ok && WriteGrass() && WritePebbleModel() && WriteGroundTerrain();
}

// Kept by hand, so a texture added to the tables needs its image and its two derived files here as
// well. The grass has a single derived file, while the textures, model, detail mesh and terrain
// have two each.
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
          "/data/textures/grassblade.bmp",
          "/data/textures/pebble.bmp",
          "/derived_pc/textures/grassblade.texture_h_z",
          "/derived_pc/textures/grassblade.texture_s_z",
          "/derived_pc/textures/pebble.texture_h_z",
          "/derived_pc/textures/pebble.texture_s_z",
          "/derived_pc/grass/meadow.grass_h_z",
          "/derived_pc/models/pebbles.modelres_h_z",
          "/derived_pc/models/pebbles.modelres_s_z",
          "/derived_pc/detail/pebbles.detailmeshasset_h_z",
          "/derived_pc/detail/pebbles.detailmeshasset_s_z",
          "/derived_pc/terrain/ground.terrain_h_z",
          "/derived_pc/terrain/ground.terrain_s_z"};
}
