/*
 * Generates simple scenery in two stages: small BMP images painted texel by texel, then derived
 * textures and models written through the asset manager. Meshes are built up from AddSceneryFace,
 * which boxes, quads and rings call with running vertex and index counters, and WriteSceneryModel
 * takes each finished geometry over and wraps it in a one-pivot model. The textures' sheet
 * settings come from one table, whose order also fixes their ids. Results are chained through ok,
 * so the first failure skips the remaining writes and leaves the files already written in place.
 */
#include "tests/support/samplescenery.h"

#include "tests/support/samplecinematic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/book.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/support/bmpwriter.h"

// The texture paths must stay above kSceneryTextures, which copies their pointers: initialisation
// within one source file runs from top to bottom.
const char* const kSampleSkyTexturePath = "/textures/sky.bmp";
const char* const kSamplePuddleTexturePath = "/textures/puddle.bmp";
const char* const kSampleBeaconTexturePath = "/textures/beacon.bmp";
const char* const kSampleFloorModelPath = "/models/floor.model";
const char* const kSampleCrateModelPath = "/models/crate.model";
const char* const kSampleSkyModelPath = "/models/sky.model";
const char* const kSamplePuddleModelPath = "/models/puddle.model";
const char* const kSampleBeaconModelPath = "/models/beacon.model";
const char* const kSamplePoolTexturePath = "/textures/pool.bmp";
const char* const kSampleBasinModelPath = "/models/basin.model";
const char* const kSamplePoolModelPath = "/models/pool.model";
const char* const kSamplePostTexturePath = "/textures/post.bmp";
const char* const kSampleRingTexturePath = "/textures/ring.bmp";
const char* const kSampleFlareTexturePath = "/textures/flare.bmp";
const char* const kSamplePostModelPath = "/models/post.model";
const char* const kSampleMarkerModelPath = "/models/cinematicmarker.model";
const char* const kSampleRingModelPath = "/models/ring.model";
const char* const kSampleGlossyTexturePath = "/textures/glossy.bmp";
const char* const kSampleGlossyModelPath = "/models/glossy.model";
// Users pick a signal by its index (kSampleWhiteBoxSignal is 4, the white one), so a new order
// here changes what they show. The colours below must keep the same order, since the image writer
// uses one index for both arrays.
const char* const kSampleSignalTexturePaths[kSampleSignalCount] = {"/textures/signalred.bmp", "/textures/signalgreen.bmp",
                                                                   "/textures/signalyellow.bmp", "/textures/signalcyan.bmp",
                                                                   "/textures/signalwhite.bmp"};
const uint8_t kSampleSignalColours[kSampleSignalCount][3] = {{255, 0, 0},   {0, 255, 0},    {255, 255, 0},
                                                              {0, 255, 255}, {255, 255, 255}};
const float kSampleSignalSelfIlluminance = 1.0f;
const uint8_t kSampleSkyColour[3] = {90, 140, 210};
const float kSamplePoolSize[2] = {1.2f, 1.2f};
const float kSampleBasinWallHeight = 0.2f;
// Kept below kSampleBasinWallHeight: at 0.17 against 0.2 the walls stand 0.03 above the water.
const float kSamplePoolWaterHeight = 0.17f;
const float kSamplePoolColour[3] = {0.1f, 0.35f, 0.9f};
const float kSamplePoolFresnelPower = 1.0f;
const float kSamplePoolMaxReflection = 0.5f;
const float kSamplePostSize[3] = {0.24f, 0.7f, 0.2f};
const uint8_t kSamplePostColour[3] = {220, 60, 40};
const float kSampleRingRadii[2] = {0.6f, 1.0f};
const uint8_t kSampleRingColour[3] = {60, 230, 190};

uint8_t SampleFlareTexel(int x, int y) {
  // Full white within 3 texels of the middle, down to black 8 texels out.
  const float dx = static_cast<float>(x) + 0.5f - 8.0f, dy = static_cast<float>(y) + 0.5f - 8.0f;
  // The half texel added above measures from texel centres, with the image's middle at (8, 8). For
  // x = 13, y = 8 the distance is about 5.52, the fade about 0.495 and the result 126. The four
  // middle texels are about 0.71 away, which gives 1.46 before the clamp and so 255; a corner
  // texel comes out negative and is clamped to 0. The added 0.5 below rounds to the nearest value.
  const float fade = (8.0f - std::sqrt(dx * dx + dy * dy)) / 5.0f;
  return static_cast<uint8_t>(255.0f * std::min(1.0f, std::max(0.0f, fade)) + 0.5f);
}

namespace {

// Book ids count from this base and sheet ids from 0x10 above it, each plus the texture's place in
// kSceneryTextures. The 13 entries therefore use 0x400 to 0x40c for books and 0x410 to 0x41c for
// sheets; a seventeenth entry would give a book the number of the first sheet. Inserting an entry
// anywhere but at the end changes the ids of those after it.
const int64_t kSceneryTextureIdBase = 0x5341000000000400ll;
const int kRenderTypeSkyBox = 7, kRenderTypeFalloff = 10, kRenderTypeWetSurface = 11;
const float kBasinWallThickness = 0.1f;
// The pool's water: clear (the basin's floor shows through it tinted by
// the water's colour, without a depth fade), flat (the wave normals stay
// neutral without a GFX effect), mirroring the scene in its plane, no
// highlight.
const int kPoolWaterNormalWaves = 1;
const int kPoolPlaneReflection = 1;
const int kRingSegments = 24;
const int kCubeMapReflection = 2;
// The glossy block mirrors the nearest cube map at this strength.
const float kGlossyCubeReflection = 0.6f;
const uint8_t kGlossyColour[3] = {70, 70, 80};

// One derived texture to write: the path it is named by and the settings put on its first sheet.
struct SceneryTexture {
  const char* path;
  int renderType;
  float bloomPower;
  // Strength of the cube map reflection; 0 leaves the sheet's reflection settings as they were
  // created.
  float cubeReflection;
  // Lit from within at this strength, without a highlight (0: as lit).
  float selfIlluminance = 0.0f;
};
// The beacon glows: its glow map (beacon_g.bmp) blooms at full power.
const SceneryTexture kSceneryTextures[] = {{kSampleSkyTexturePath, kRenderTypeSkyBox, 0.0f, 0.0f},
                                           {kSamplePuddleTexturePath, kRenderTypeWetSurface, 0.0f, 0.0f},
                                           {kSampleBeaconTexturePath, kRenderTypeFalloff, 1.0f, 0.0f},
                                           {kSamplePoolTexturePath, RENDERTYPE_WATER, 0.0f, 0.0f},
                                           {kSamplePostTexturePath, RENDERTYPE_STANDARD, 0.0f, 0.0f},
                                           {kSampleRingTexturePath, RENDERTYPE_STANDARD, 0.0f, 0.0f},
                                           {kSampleFlareTexturePath, RENDERTYPE_STANDARD, 0.0f, 0.0f},
                                           {kSampleGlossyTexturePath, RENDERTYPE_STANDARD, 0.0f, kGlossyCubeReflection},
                                           {kSampleSignalTexturePaths[0], RENDERTYPE_STANDARD, 0.0f, 0.0f,
                                            kSampleSignalSelfIlluminance},
                                           {kSampleSignalTexturePaths[1], RENDERTYPE_STANDARD, 0.0f, 0.0f,
                                            kSampleSignalSelfIlluminance},
                                           {kSampleSignalTexturePaths[2], RENDERTYPE_STANDARD, 0.0f, 0.0f,
                                            kSampleSignalSelfIlluminance},
                                           {kSampleSignalTexturePaths[3], RENDERTYPE_STANDARD, 0.0f, 0.0f,
                                            kSampleSignalSelfIlluminance},
                                           {kSampleSignalTexturePaths[4], RENDERTYPE_STANDARD, 0.0f, 0.0f,
                                            kSampleSignalSelfIlluminance}};

// Turns a sheet's values into the pool's water. It sets the reflection type itself, so it must
// come after any other code that sets one.
void SetPoolWater(TextureSheetValues& values) {
  for (int c = 0; c < 3; ++c) values.materialColor[c] = kSamplePoolColour[c];
  values.useWaterDepthFade = 0;
  values.reflectionType = kPoolPlaneReflection;
  values.fresnelPower = kSamplePoolFresnelPower;
  values.maxReflection = kSamplePoolMaxReflection;
  values.specularPower = 0.0f;
  values.waterNormalType = kPoolWaterNormalWaves;
}

bool WriteSceneryTexture(const SceneryTexture& entry, int index) {
  Texture* texture = CastToTexture(Texture::s_type->CreateAsset(nullptr));
  if (!texture) return false;
  texture->SetName(entry.path);
  texture->SetCompress(false);
  // The buffer stays empty, so no image bytes reach the loader through it; the texture already
  // carries its path as its name by this time.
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
    // Only a positive strength touches the reflection type, so the sheets of the other entries
    // keep their default instead of becoming cube map mirrors of strength 0.
    if (entry.cubeReflection > 0.0f) {
      sheet->MutableValues().reflectionType = kCubeMapReflection;
      sheet->MutableValues().reflectionLightFactor = entry.cubeReflection;
    }
    if (entry.renderType == RENDERTYPE_WATER) SetPoolWater(sheet->MutableValues());
    // The highlight is cleared together with setting the glow, because a highlight would add light
    // of its own and the box would no longer show its flat colour.
    if (entry.selfIlluminance > 0.0f) {
      sheet->MutableValues().selfIlluminance = entry.selfIlluminance;
      sheet->MutableValues().specularPower = 0.0f;
    }
  }
  // A failed load or a sheet of another type skips the writing, but the texture is deleted either
  // way. The deletion has to follow the write, which still needs the texture.
  ok = ok && AssetManager::GetInstance()->WriteDerived(texture, PLATFORM_PC);
  DeleteEntity(texture);
  return ok;
}

// Adds one face: corners counter-clockwise seen from the side the normal
// points to, texture coordinates 0 to tiles over it.
void AddSceneryFace(MeshGeometry& g, int& v, int& i, const Vector corners[4], const Vector& normal, float tiles) {
  // Corner 0 gets (0, tiles), corner 1 (0, 0), corner 2 (tiles, 0) and corner 3 (tiles, tiles). On
  // an upright face whose corner 0 is at the bottom and corner 1 above it, v is therefore 0 at the
  // top edge.
  const float us[4] = {0, 0, tiles, tiles}, vs[4] = {tiles, 0, 0, tiles};
  // Both counters are references that run on over all faces of a mesh, so the caller starts them
  // at 0 once and not per face. The face's first vertex is kept here because v moves on in the
  // loop below.
  const int base = v;
  g.AddVertices(4);
  for (int k = 0; k < 4; ++k) g.SetVertex(v++, Vector4(corners[k], 1), Vector4(normal, 0), us[k], vs[k]);
  // Two triangles that share the diagonal from corner 0 to corner 2, each wound against the order
  // of the corners. For a box's second face base is 4 and the indices are 4, 6, 5 and 4, 7, 6.
  // They are stored in 16 bits, so a mesh must stay within 65536 vertices.
  const int order[6] = {0, 2, 1, 0, 3, 2};
  for (int k : order) g.SetIndex(i++, static_cast<uint16_t>(base + k));
}

// Adds a box from low to low + size; inwards turns every face to the
// inside.
void AddSceneryBox(MeshGeometry& g, int& v, int& i, const Vector& low, const Vector& size, bool inwards, float tiles) {
  // Half the size and the centre. Corners 0 to 3 below go round the low z side and 4 to 7 round
  // the high z side in the same order, so corner k + 4 lies straight across from corner k; the
  // face table depends on this numbering.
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
  // Each face gets four vertices of its own, 24 for a box, because vertices shared at an edge
  // could hold only one normal and one pair of texture coordinates.
  for (const Face& face : faces) {
    Vector corners[4];
    // Turning a face inwards takes both changes: reading the corners backwards reverses the
    // winding, and the negated normal below matches it. The backward order also swaps u from side
    // to side, so the texture seen from inside is not mirrored.
    for (int k = 0; k < 4; ++k) corners[k] = p[face.corners[inwards ? 3 - k : k]];
    AddSceneryFace(g, v, i, corners, inwards ? face.normal * -1.0f : face.normal, tiles);
  }
}

// The basin's four walls round the pool's opening, centred on the pivot:
// the long walls run the whole length, the short ones fit between them.
MeshGeometry* MakeSceneryBasin() {
  MeshGeometry* g = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  // x and z are the inner faces of the walls, t their thickness outside them. With an opening of
  // 1.2 by 1.2 the long walls run from -0.7 to 0.7 in x and the short ones from -0.6 to 0.6 in z,
  // so the walls meet at the corners without overlapping and the opening keeps its full size.
  const float t = kBasinWallThickness, x = kSamplePoolSize[0] * 0.5f, z = kSamplePoolSize[1] * 0.5f;
  const float h = kSampleBasinWallHeight;
  const struct {
    Vector low, size;
  } walls[4] = {{{-x - t, 0, -z - t}, {2 * (x + t), h, t}}, {{-x - t, 0, z}, {2 * (x + t), h, t}},
                {{-x - t, 0, -z}, {t, h, 2 * z}},           {{x, 0, -z}, {t, h, 2 * z}}};
  int v = 0, i = 0;
  for (const auto& wall : walls) AddSceneryBox(*g, v, i, wall.low, wall.size, false, 1.0f);
  return g;
}

MeshGeometry* MakeSceneryQuad(float width, float depth, float height) {
  MeshGeometry* g = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  const float x = width * 0.5f, z = depth * 0.5f;
  // The corner order has to agree with the upward normal passed below; reversing it would make the
  // triangles face down while the normal still points up.
  const Vector corners[4] = {{-x, height, -z}, {-x, height, z}, {x, height, z}, {x, height, -z}};
  int v = 0, i = 0;
  AddSceneryFace(*g, v, i, corners, Vector(0, 1, 0), 1.0f);
  return g;
}

// A flat ring in the x-y plane facing -z: one quad a segment.
MeshGeometry* MakeSceneryRing(float inner, float outer) {
  MeshGeometry* g = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  int v = 0, i = 0;
  // With 24 segments a step is 15 degrees. The first quad goes from (1, 0) and (0.6, 0) to about
  // (0.58, 0.16) and (0.97, 0.26), its edges straight, so the rim is a 24-sided polygon. Each
  // segment repeats the whole texture, which does not show because ring.bmp has a single colour.
  const float step = 6.28318530718f / kRingSegments;
  for (int k = 0; k < kRingSegments; ++k) {
    const float a = step * static_cast<float>(k), b = a + step;
    // Counter-clockwise seen from -z: x to the right, y up.
    const Vector corners[4] = {{outer * std::cos(a), outer * std::sin(a), 0},
                               {inner * std::cos(a), inner * std::sin(a), 0},
                               {inner * std::cos(b), inner * std::sin(b), 0},
                               {outer * std::cos(b), outer * std::sin(b), 0}};
    AddSceneryFace(*g, v, i, corners, Vector(0, 0, -1), 1.0f);
  }
  return g;
}

// Owns the geometry from the moment of the call, whatever the outcome: it is deleted here when no
// model can be created and otherwise handed on through the source. Callers must not use or delete
// it afterwards.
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
  // The mesh is filled in completely before it is added to the pivot. The texture is referred to
  // by its engine path only; nothing here loads it.
  ModelSourceMesh mesh;
  mesh.materialName = material;
  mesh.geometry = geometry;
  mesh.textureNames.PushBack(Str(texture));
  pivot.meshes.PushBack(mesh);
  // Nothing is written when the model cannot be built from the source. The model is a temporary
  // for the writing and is deleted in both cases.
  const bool ok = model->LoadFromSource(source) && AssetManager::GetInstance()->WriteDerived(model, PLATFORM_PC);
  DeleteEntity(model);
  return ok;
}

}  // namespace

// Gives other sources access to the file-local writer, with the same rule that the geometry is
// taken over even on failure.
bool WriteSampleSceneryModel(const char* path, const char* material, const char* texture, MeshGeometry* geometry) {
  return WriteSceneryModel(path, material, texture, geometry);
}

// The new geometry belongs to the caller until it is passed to a model writer.
MeshGeometry* MakeSceneryBox(const Vector& low, const Vector& size, bool inwards, float tiles) {
  MeshGeometry* g = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  int v = 0, i = 0;
  AddSceneryBox(*g, v, i, low, size, inwards, tiles);
  return g;
}

// The folder is a path on disk without a closing slash, and its data/textures directory must exist
// by now, as it is not created here.
bool WriteSampleSceneryImages(const std::string& folder) {
  const std::string dir = folder + "/data/textures/";
  bool ok = WriteTestBmp(dir + "sky.bmp", 16, 16, [](int, int, uint8_t rgb[3]) {
    for (int c = 0; c < 3; ++c) rgb[c] = kSampleSkyColour[c];
  });
  // Dark wet stones.
  ok = ok && WriteTestBmp(dir + "puddle.bmp", 16, 16, [](int x, int y, uint8_t rgb[3]) {
    // Joints lie on columns and rows 0 and 8, which leaves four stones of 7 by 7 texels and lets
    // the pattern continue across the image's edges when it is tiled.
    const bool joint = x % 8 == 0 || y % 8 == 0;
    rgb[0] = joint ? 40 : 70;
    rgb[1] = joint ? 45 : 80;
    rgb[2] = joint ? 55 : 95;
  });
  ok = ok && WriteTestBmp(dir + "beacon.bmp", 16, 16, [](int, int y, uint8_t rgb[3]) {
    rgb[0] = 200;
    // Goes from 80 in row 0 to 200 in row 15, so it stays within a byte.
    rgb[1] = static_cast<uint8_t>(80 + 8 * y);
    rgb[2] = 30;
  });
  ok = ok && WriteTestBmp(dir + "beacon_g.bmp", 16, 16, [](int, int, uint8_t rgb[3]) {
    rgb[0] = 255;
    rgb[1] = 220;
    rgb[2] = 120;
  });
  // The water's own colour map (the water rule does not read it).
  ok = ok && WriteTestBmp(dir + "pool.bmp", 16, 16, [](int, int, uint8_t rgb[3]) {
    // The cast cuts the fraction off, so 0.1, 0.35 and 0.9 become 25, 89 and 229.
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(255.0f * kSamplePoolColour[c]);
  });
  ok = ok && WriteTestBmp(dir + "post.bmp", 16, 16, [](int, int, uint8_t rgb[3]) {
    for (int c = 0; c < 3; ++c) rgb[c] = kSamplePostColour[c];
  });
  ok = ok && WriteTestBmp(dir + "ring.bmp", 16, 16, [](int, int, uint8_t rgb[3]) {
    for (int c = 0; c < 3; ++c) rgb[c] = kSampleRingColour[c];
  });
  ok = ok && WriteTestBmp(dir + "flare.bmp", 16, 16, [](int x, int y, uint8_t rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = SampleFlareTexel(x, y);
  });
  ok = ok && WriteTestBmp(dir + "glossy.bmp", 16, 16, [](int, int, uint8_t rgb[3]) {
    for (int c = 0; c < 3; ++c) rgb[c] = kGlossyColour[c];
  });
  for (int k = 0; k < kSampleSignalCount && ok; ++k) {
    // Drops the leading "/textures/" to get the bare file name, "/textures/signalred.bmp" becoming
    // "signalred.bmp". The cut goes by length alone, so each signal path must start with exactly
    // that folder.
    const std::string name = std::string(kSampleSignalTexturePaths[k]).substr(std::strlen("/textures/"));
    ok = WriteTestBmp(dir + name, 16, 16, [k](int, int, uint8_t rgb[3]) {
      for (int c = 0; c < 3; ++c) rgb[c] = kSampleSignalColours[k][c];
    });
  }
  return ok;
}

bool WriteSampleSceneryAssets() {
  bool ok = true;
  // The loop index becomes part of the texture's ids, so it has to be the entry's place in the
  // table.
  for (size_t k = 0; k < sizeof(kSceneryTextures) / sizeof(kSceneryTextures[0]) && ok; ++k)
    ok = WriteSceneryTexture(kSceneryTextures[k], static_cast<int>(k));
  const char* wall = "/textures/wall.bmp";
  // Each geometry is made inside the call's arguments, behind the test of ok. After a failure it
  // is therefore never allocated, and none is left without an owner. The ten tiles apply to every
  // face: 2 m a tile across the top, but only 5 cm a tile up the slab's 0.5 m sides.
  ok = ok && WriteSceneryModel(kSampleFloorModelPath, "floor", wall,
                               MakeSceneryBox(Vector(-10, 0, -10), Vector(20, 0.5f, 20), false, 10.0f));
  ok = ok && WriteSceneryModel(kSampleCrateModelPath, "crate", wall,
                               MakeSceneryBox(Vector(-0.5f, 0, -0.5f), Vector(1, 1, 1), false, 1.0f));
  // The only box turned inwards, since it is looked at from within.
  ok = ok && WriteSceneryModel(kSampleSkyModelPath, "sky", kSampleSkyTexturePath,
                               MakeSceneryBox(Vector(-150, -150, -150), Vector(300, 300, 300), true, 1.0f));
  // The height of 0.01 lifts the quad just off its pivot's plane, so that it does not flicker
  // against a floor at that level.
  ok = ok && WriteSceneryModel(kSamplePuddleModelPath, "puddle", kSamplePuddleTexturePath, MakeSceneryQuad(2, 2, 0.01f));
  ok = ok && WriteSceneryModel(kSampleBeaconModelPath, "beacon", kSampleBeaconTexturePath,
                               MakeSceneryBox(Vector(-0.3f, 0, -0.3f), Vector(0.6f, 0.6f, 0.6f), false, 1.0f));
  ok = ok && WriteSceneryModel(kSampleBasinModelPath, "basin", wall, MakeSceneryBasin());
  ok = ok && WriteSceneryModel(kSamplePoolModelPath, "pool", kSamplePoolTexturePath,
                               MakeSceneryQuad(kSamplePoolSize[0], kSamplePoolSize[1], kSamplePoolWaterHeight));
  const Vector post(kSamplePostSize[0], kSamplePostSize[1], kSamplePostSize[2]);
  // Only x and z are halved, so the post spans -0.12 to 0.12 and -0.1 to 0.1 across and rises from
  // 0 to 0.7 above its pivot.
  ok = ok && WriteSceneryModel(kSamplePostModelPath, "post", kSamplePostTexturePath,
                               MakeSceneryBox(Vector(-0.5f * post.x, 0, -0.5f * post.z), post, false, 1.0f));
  ok = ok && WriteSceneryModel(kSampleRingModelPath, "ring", kSampleRingTexturePath,
                               MakeSceneryRing(kSampleRingRadii[0], kSampleRingRadii[1]));
  ok = ok && WriteSceneryModel(kSampleGlossyModelPath, "glossy", kSampleGlossyTexturePath,
                               MakeSceneryBox(Vector(-0.3f, 0, -0.3f), Vector(0.6f, 0.6f, 0.6f), false, 1.0f));
  const float marker = kSampleCinematicMarkerSize;
  // Lowered by half its size in y as well, unlike the boxes above that stand on their base, so
  // this one is centred on its pivot.
  ok = ok && WriteSceneryModel(kSampleMarkerModelPath, "marker", kSampleSignalTexturePaths[kSampleCinematicMarkerSignal],
                               MakeSceneryBox(Vector(-0.5f, -0.5f, -0.5f) * marker, Vector(marker, marker, marker), false, 1.0f));
  return ok;
}

// The list is kept by hand and not drawn from the tables above, so a changed file name has to be
// changed here too. A derived texture or model takes two entries, one ending in _h_z and one in
// _s_z; beacon_g.bmp has a source entry only, as it is not in kSceneryTextures.
std::vector<std::string> SampleSceneryFiles() {
  return {"/data/textures/sky.bmp",
          "/data/textures/puddle.bmp",
          "/data/textures/beacon.bmp",
          "/data/textures/beacon_g.bmp",
          "/data/textures/pool.bmp",
          "/data/textures/post.bmp",
          "/data/textures/ring.bmp",
          "/data/textures/flare.bmp",
          "/data/textures/glossy.bmp",
          "/data/textures/signalred.bmp",
          "/data/textures/signalgreen.bmp",
          "/data/textures/signalyellow.bmp",
          "/derived_pc/textures/signalred.texture_h_z",
          "/derived_pc/textures/signalred.texture_s_z",
          "/derived_pc/textures/signalgreen.texture_h_z",
          "/derived_pc/textures/signalgreen.texture_s_z",
          "/derived_pc/textures/signalyellow.texture_h_z",
          "/derived_pc/textures/signalyellow.texture_s_z",
          "/derived_pc/textures/sky.texture_h_z",
          "/derived_pc/textures/sky.texture_s_z",
          "/derived_pc/textures/puddle.texture_h_z",
          "/derived_pc/textures/puddle.texture_s_z",
          "/derived_pc/textures/beacon.texture_h_z",
          "/derived_pc/textures/beacon.texture_s_z",
          "/derived_pc/textures/pool.texture_h_z",
          "/derived_pc/textures/pool.texture_s_z",
          "/derived_pc/textures/post.texture_h_z",
          "/derived_pc/textures/post.texture_s_z",
          "/derived_pc/textures/ring.texture_h_z",
          "/derived_pc/textures/ring.texture_s_z",
          "/derived_pc/textures/flare.texture_h_z",
          "/derived_pc/textures/flare.texture_s_z",
          "/derived_pc/textures/glossy.texture_h_z",
          "/derived_pc/textures/glossy.texture_s_z",
          "/derived_pc/models/floor.modelres_h_z",
          "/derived_pc/models/floor.modelres_s_z",
          "/derived_pc/models/crate.modelres_h_z",
          "/derived_pc/models/crate.modelres_s_z",
          "/derived_pc/models/sky.modelres_h_z",
          "/derived_pc/models/sky.modelres_s_z",
          "/derived_pc/models/puddle.modelres_h_z",
          "/derived_pc/models/puddle.modelres_s_z",
          "/derived_pc/models/beacon.modelres_h_z",
          "/derived_pc/models/beacon.modelres_s_z",
          "/derived_pc/models/basin.modelres_h_z",
          "/derived_pc/models/basin.modelres_s_z",
          "/derived_pc/models/pool.modelres_h_z",
          "/derived_pc/models/pool.modelres_s_z",
          "/derived_pc/models/post.modelres_h_z",
          "/derived_pc/models/post.modelres_s_z",
          "/derived_pc/models/ring.modelres_h_z",
          "/derived_pc/models/ring.modelres_s_z",
          "/derived_pc/models/glossy.modelres_h_z",
          "/derived_pc/models/glossy.modelres_s_z"};
}
