#include "tests/support/samplescenery.h"

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/book.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/support/bmpwriter.h"

const char* const kSampleSkyTexturePath = "/textures/sky.bmp";
const char* const kSamplePuddleTexturePath = "/textures/puddle.bmp";
const char* const kSampleBeaconTexturePath = "/textures/beacon.bmp";
const char* const kSampleFloorModelPath = "/models/floor.model";
const char* const kSampleCrateModelPath = "/models/crate.model";
const char* const kSampleSkyModelPath = "/models/sky.model";
const char* const kSamplePuddleModelPath = "/models/puddle.model";
const char* const kSampleBeaconModelPath = "/models/beacon.model";
const uint8_t kSampleSkyColour[3] = {90, 140, 210};

namespace {

const int64_t kSceneryTextureIdBase = 0x5341000000000400ll;
const int kRenderTypeSkyBox = 7, kRenderTypeFalloff = 10, kRenderTypeWetSurface = 11;

struct SceneryTexture {
  const char* path;
  int renderType;
  float bloomPower;
};
// The beacon glows: its glow map (beacon_g.bmp) blooms at full power.
const SceneryTexture kSceneryTextures[3] = {{kSampleSkyTexturePath, kRenderTypeSkyBox, 0.0f},
                                            {kSamplePuddleTexturePath, kRenderTypeWetSurface, 0.0f},
                                            {kSampleBeaconTexturePath, kRenderTypeFalloff, 1.0f}};

bool WriteSceneryTexture(const SceneryTexture& entry, int index) {
  Texture* texture = CastToTexture(Texture::s_type->CreateAsset(nullptr));
  if (!texture) return false;
  texture->SetName(entry.path);
  texture->SetCompress(false);
  MemoryStreamBuffer unused;
  bool ok = texture->LoadSource(unused);
  Book* book = texture->GetBook();
  book->SetId(kSceneryTextureIdBase + index);
  book->GetSheet(0)->SetUniqueID(kSceneryTextureIdBase + 0x10 + index);
  TextureSheet* sheet = CastToTextureSheet(book->GetSheet(0));
  ok = ok && sheet;
  if (sheet) {
    sheet->SetRenderType(entry.renderType);
    sheet->MutableValues().bloomPower = entry.bloomPower;
  }
  ok = ok && AssetManager::GetInstance()->WriteDerived(texture, PLATFORM_PC);
  DeleteEntity(texture);
  return ok;
}

// Adds one face: corners counter-clockwise seen from the side the normal
// points to, texture coordinates 0 to tiles over it.
void AddSceneryFace(MeshGeometry& g, int& v, int& i, const Vector corners[4], const Vector& normal, float tiles) {
  const float us[4] = {0, 0, tiles, tiles}, vs[4] = {tiles, 0, 0, tiles};
  const int base = v;
  g.AddVertices(4);
  for (int k = 0; k < 4; ++k) g.SetVertex(v++, Vector4(corners[k], 1), Vector4(normal, 0), us[k], vs[k]);
  const int order[6] = {0, 2, 1, 0, 3, 2};
  for (int k : order) g.SetIndex(i++, static_cast<uint16_t>(base + k));
}

MeshGeometry* MakeSceneryQuad(float width, float depth, float height) {
  MeshGeometry* g = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  const float x = width * 0.5f, z = depth * 0.5f;
  const Vector corners[4] = {{-x, height, -z}, {-x, height, z}, {x, height, z}, {x, height, -z}};
  int v = 0, i = 0;
  AddSceneryFace(*g, v, i, corners, Vector(0, 1, 0), 1.0f);
  return g;
}

bool WriteSceneryModel(const char* path, const char* material, const char* texture, MeshGeometry* geometry) {
  ModelRes* model = CastToModelRes(ModelRes::s_type->CreateAsset(nullptr));
  if (!model) {
    delete geometry;
    return false;
  }
  model->SetName(path);
  ModelSource source;
  source.modelName = path;
  source.pivots.Resize(1);
  ModelSourcePivot& pivot = source.pivots[0];
  pivot.name = "base";
  pivot.id = 1;
  ModelSourceMesh mesh;
  mesh.materialName = material;
  mesh.geometry = geometry;
  mesh.textureNames.PushBack(Str(texture));
  pivot.meshes.PushBack(mesh);
  const bool ok = model->LoadFromSource(source) && AssetManager::GetInstance()->WriteDerived(model, PLATFORM_PC);
  DeleteEntity(model);
  return ok;
}

}  // namespace

MeshGeometry* MakeSceneryBox(const Vector& low, const Vector& size, bool inwards, float tiles) {
  MeshGeometry* g = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  const Vector h = size * 0.5f, c = low + h;
  const Vector p[8] = {{c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y - h.y, c.z - h.z},
                       {c.x + h.x, c.y + h.y, c.z - h.z}, {c.x - h.x, c.y + h.y, c.z - h.z},
                       {c.x - h.x, c.y - h.y, c.z + h.z}, {c.x + h.x, c.y - h.y, c.z + h.z},
                       {c.x + h.x, c.y + h.y, c.z + h.z}, {c.x - h.x, c.y + h.y, c.z + h.z}};
  struct Face {
    int corners[4];
    Vector normal;
  } const faces[6] = {{{0, 3, 2, 1}, Vector(0, 0, -1)}, {{5, 6, 7, 4}, Vector(0, 0, 1)},
                      {{4, 7, 3, 0}, Vector(-1, 0, 0)}, {{1, 2, 6, 5}, Vector(1, 0, 0)},
                      {{3, 7, 6, 2}, Vector(0, 1, 0)},  {{4, 0, 1, 5}, Vector(0, -1, 0)}};
  int v = 0, i = 0;
  for (const Face& face : faces) {
    Vector corners[4];
    for (int k = 0; k < 4; ++k) corners[k] = p[face.corners[inwards ? 3 - k : k]];
    AddSceneryFace(*g, v, i, corners, inwards ? face.normal * -1.0f : face.normal, tiles);
  }
  return g;
}

bool WriteSampleSceneryImages(const std::string& folder) {
  const std::string dir = folder + "/data/textures/";
  bool ok = WriteTestBmp(dir + "sky.bmp", 16, 16, [](int, int, uint8_t rgb[3]) {
    for (int c = 0; c < 3; ++c) rgb[c] = kSampleSkyColour[c];
  });
  // Dark wet stones.
  ok = ok && WriteTestBmp(dir + "puddle.bmp", 16, 16, [](int x, int y, uint8_t rgb[3]) {
    const bool joint = x % 8 == 0 || y % 8 == 0;
    rgb[0] = joint ? 40 : 70;
    rgb[1] = joint ? 45 : 80;
    rgb[2] = joint ? 55 : 95;
  });
  ok = ok && WriteTestBmp(dir + "beacon.bmp", 16, 16, [](int, int y, uint8_t rgb[3]) {
    rgb[0] = 200;
    rgb[1] = static_cast<uint8_t>(80 + 8 * y);
    rgb[2] = 30;
  });
  ok = ok && WriteTestBmp(dir + "beacon_g.bmp", 16, 16, [](int, int, uint8_t rgb[3]) {
    rgb[0] = 255;
    rgb[1] = 220;
    rgb[2] = 120;
  });
  return ok;
}

bool WriteSampleSceneryAssets() {
  bool ok = true;
  for (int k = 0; k < 3 && ok; ++k) ok = WriteSceneryTexture(kSceneryTextures[k], k);
  const char* wall = "/textures/wall.bmp";
  ok = ok && WriteSceneryModel(kSampleFloorModelPath, "floor", wall,
                               MakeSceneryBox(Vector(-10, 0, -10), Vector(20, 0.5f, 20), false, 10.0f));
  ok = ok && WriteSceneryModel(kSampleCrateModelPath, "crate", wall,
                               MakeSceneryBox(Vector(-0.5f, 0, -0.5f), Vector(1, 1, 1), false, 1.0f));
  ok = ok && WriteSceneryModel(kSampleSkyModelPath, "sky", kSampleSkyTexturePath,
                               MakeSceneryBox(Vector(-150, -150, -150), Vector(300, 300, 300), true, 1.0f));
  ok = ok && WriteSceneryModel(kSamplePuddleModelPath, "puddle", kSamplePuddleTexturePath, MakeSceneryQuad(2, 2, 0.01f));
  ok = ok && WriteSceneryModel(kSampleBeaconModelPath, "beacon", kSampleBeaconTexturePath,
                               MakeSceneryBox(Vector(-0.3f, 0, -0.3f), Vector(0.6f, 0.6f, 0.6f), false, 1.0f));
  return ok;
}

std::vector<std::string> SampleSceneryFiles() {
  return {"/data/textures/sky.bmp",
          "/data/textures/puddle.bmp",
          "/data/textures/beacon.bmp",
          "/data/textures/beacon_g.bmp",
          "/derived_pc/textures/sky.texture_h_z",
          "/derived_pc/textures/sky.texture_s_z",
          "/derived_pc/textures/puddle.texture_h_z",
          "/derived_pc/textures/puddle.texture_s_z",
          "/derived_pc/textures/beacon.texture_h_z",
          "/derived_pc/textures/beacon.texture_s_z",
          "/derived_pc/models/floor.modelres_h_z",
          "/derived_pc/models/floor.modelres_s_z",
          "/derived_pc/models/crate.modelres_h_z",
          "/derived_pc/models/crate.modelres_s_z",
          "/derived_pc/models/sky.modelres_h_z",
          "/derived_pc/models/sky.modelres_s_z",
          "/derived_pc/models/puddle.modelres_h_z",
          "/derived_pc/models/puddle.modelres_s_z",
          "/derived_pc/models/beacon.modelres_h_z",
          "/derived_pc/models/beacon.modelres_s_z"};
}
