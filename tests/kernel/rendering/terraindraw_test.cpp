// The terrain's deferred passes as a terrain effect sees them: the calls a
// recording terrain effect receives from DrawDeferred, interleaved with the
// draws the device records, over a terrain built by the terrain builder
// and loaded back through its writer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/asset.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terrainbuilder.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/rendereffect/reterrain.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/frustum.h"
#include "tests/kernel/rendering/cubemapnodekit.h"
#include "tests/kernel/rendering/renderingfixture.h"
#include "tests/support/scriptkit.h"
#include "tests/support/textureassetkit.h"

namespace {

// Layers 0, 1 and 2 in bands along x: -2..-1, 0, 1..2 at the vertices.
class BandedTerrainShape : public TerrainShape {
public:
  float GetHeight(float x, float z) const override { return 0.1f * x + 0.05f * z; }
  int GetLayer(float x, float) const override { return x <= -1.0f ? 0 : (x < 1.0f ? 1 : 2); }
};

// Records every terrain call; a commit notes how many draws came before it.
class RecordingTerrainEffect : public RETerrain {
public:
  explicit RecordingTerrainEffect(std::vector<std::string>* calls) : m_calls(calls) {}
  void Setup() override { Add("Setup"); }
  void Begin(int pass) override { Add("Begin " + std::to_string(pass)); }
  void End() override { Add("End"); }
  void SetTransform(const Matrix44& world) override {
    Add(std::string("SetTransform ") + (world.m[0] == 1.0f && world.m[12] == 0.0f ? "identity" : "other"));
  }
  void SetMaterial(TextureSheet* sheet) override {
    Add("SetMaterial " + std::string(sheet ? sheet->GetName() : "null"));
  }
  void SetLayer(int layer) override { Add("SetLayer " + std::to_string(layer)); }
  void SetCubeMap(TextureBuffer* cubeMap) override {
    Add("SetCubeMap");
    cubeMaps.push_back(cubeMap);
  }
  void Commit() override { Add("Commit"); }
  void SetDistance(float distance) override { Add(distance == 0.0f ? "SetDistance 0" : "SetDistance"); }
  void SetLightSet(const LightConfiguration*, float) override { Add("SetLightSet"); }

  std::vector<TextureBuffer*> cubeMaps;

private:
  void Add(const std::string& call) { m_calls->push_back(call); }
  std::vector<std::string>* m_calls;
};

class TerrainDrawTest : public RenderingTest {
protected:
  void SetUp() override {
    RenderingTest::SetUp();
    scripts.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    CreateDevice(64, 64);
    textures.reset(new TextureAssetKit());
    ASSERT_NE(nullptr, TerrainAsset::Register());
  }
  void TearDown() override {
    for (TerrainAsset* terrain : terrains) DeleteEntity(terrain);
    TerrainAsset::Unregister();
    textures.reset();
    RenderingTest::TearDown();
    ShutdownScripts();
    UnregisterSceneGraphTypes();
    scripts.reset();
  }
  TerrainAsset* MakeTerrain(const char* path) {
    TerrainAsset* terrain = CastToTerrainAsset(TerrainAsset::s_type->CreateInstance(0));
    terrain->SetName(path);
    terrains.push_back(terrain);
    return terrain;
  }
  // The draws the device was asked for, indexed or not, in order.
  std::vector<D3D9Call> Draws() const {
    std::vector<D3D9Call> out;
    for (const D3D9Call& call : D3D9Recorder::Get().GetCalls())
      if (call.kind == D3D9_DRAW_INDEXED_PRIMITIVE || call.kind == D3D9_DRAW_PRIMITIVE) out.push_back(call);
    return out;
  }

  std::unique_ptr<ScriptKit> scripts;
  std::unique_ptr<TextureAssetKit> textures;
  std::vector<TerrainAsset*> terrains;
};

TEST_F(TerrainDrawTest, DrawDeferredRunsTheLayerPassesThenTheOverlayPass) {
  TextureAssetRecipe rock, wet, decal;
  rock.path = "/textures/rock.bmp";
  rock.sheetIds = {101};
  wet.path = "/textures/wet.bmp";
  wet.sheetIds = {202};
  decal.path = "/textures/decal.bmp";
  decal.sheetIds = {303};
  Texture* wetTexture = textures->Load(wet);
  ASSERT_NE(nullptr, textures->Load(rock));
  ASSERT_NE(nullptr, wetTexture);
  ASSERT_NE(nullptr, textures->Load(decal));
  TextureAssetKit::FindSheet(wetTexture, 202)->MutableValues().reflectionType = 2;
  TextureAssetKit::FindSheet(wetTexture, 202)->SetName("wet");
  TextureAssetKit::FindSheet(textures->Find("/textures/rock.bmp"), 101)->SetName("rock");
  TextureAssetKit::FindSheet(textures->Find("/textures/decal.bmp"), 303)->SetName("decal");

  BandedTerrainShape shape;
  TerrainAsset* built = MakeTerrain("/terrain/bands.terrain");
  ASSERT_TRUE(TerrainBuilder::Build(*built, {1.0f, 4, 1, 1}, shape, vec<int>()));
  TerrainBuilder::AddLayer(*built, "/textures/rock.bmp", 101);
  TerrainBuilder::AddLayer(*built, "/textures/wet.bmp", 202);
  TerrainBuilder::AddLayer(*built, "/textures/rock.bmp", 101);
  TerrainBuilder::AddOverlayMaterial(*built, "/textures/decal.bmp", 303);
  TerrainOverlayPatch* patch = TerrainBuilder::AddOverlayPatch(*built, 1, 1, 4, 3, 0, 0.02f, shape);
  patch->addressU = false;
  MemoryStreamBuffer body, data;
  NativeStreamWriter bodyWriter(PLATFORM_PC, &body), dataWriter(PLATFORM_PC, &data);
  built->WriteDerived(bodyWriter, &dataWriter);
  // Make the third layer key and the second second key 1: the first pass
  // draws both ranges of layer 1, the second pass only its first.
  std::string stream(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
  const TerrainRenderSector* source = built->GetUserSector(0)->GetRenderSector(0);
  ASSERT_EQ(3, source->GetLayerKeys().Count());
  ASSERT_EQ(2, source->GetSecondKeys().Count());
  const size_t patchBytes = size_t(patch->vertexBuffer->GetVertexCount()) * 48;
  const size_t layerKeys = patchBytes + 25 * 48 + source->GetIndexBuffer()->GetIndexCount() * 2 + 8 + 4 + 3 * 8 + 4;
  const size_t secondKeys = layerKeys + 3 * 4 + 4 + 2 * 8 + 4;
  const int32_t one = 1;
  std::memcpy(&stream[layerKeys + 8], &one, 4);
  std::memcpy(&stream[secondKeys + 4], &one, 4);

  TerrainAsset* terrain = MakeTerrain("/terrain/bands2.terrain");
  MemoryStreamBuffer in(const_cast<uint8_t*>(body.GetData()), body.GetSize(), false);
  ASSERT_TRUE(terrain->ReadDerived(in));
  void* handle = nullptr;
  terrain->CreateStreamDataHandle(&handle);
  MemoryStreamBuffer dataIn(&stream[0], static_cast<uint32_t>(stream.size()), false);
  terrain->ReadStreamData(dataIn, handle);
  terrain->FinishStreamData(&handle, nullptr);
  const TerrainRenderSector* sector = terrain->GetUserSector(0)->GetRenderSector(0);
  ASSERT_EQ(1, sector->GetLayerKeys()[2]);

  // The whole terrain in front of the eye.
  Frustum frustum;
  frustum.Set(Vector4(0, 0, -30, 1), Quat(0, 0, 0, 1), 90, 90, 1000);
  TerrainRenderOutput visible;
  terrain->CullByCamera(frustum, visible);
  ASSERT_EQ(1, visible.entries.Count());
  ASSERT_EQ(1, visible.patches.Count());

  // Cube-map nodes: one at the sector's centre with neighbours around it,
  // and one far off.
  CubeMapNodeKit cubes(*textures);
  TextureBuffer* nearCube = cubes.AddWithNeighbours(sector->GetCentre());
  TextureBuffer* farCube = cubes.Add(Vector(40, 0, 40));
  ASSERT_NE(nullptr, nearCube);
  ASSERT_NE(nullptr, farCube);
  const size_t farNode = 7;

  std::vector<std::string> calls;
  RecordingTerrainEffect effect(&calls);
  D3D9Recorder::Get().Clear();
  terrain->DrawDeferred(effect, visible);
  const std::vector<std::string> expected = {
      "Begin 2",
      "SetLayer 0", "SetMaterial rock", "SetDistance", "SetLightSet", "Commit",
      "SetLayer 1", "SetMaterial wet", "SetDistance", "SetLightSet", "SetCubeMap", "Commit",
      "SetDistance", "SetLightSet", "SetCubeMap", "Commit",
      "SetLayer 2", "SetMaterial rock",
      "End",
      "Begin 3",
      "SetLayer 0", "SetMaterial rock",
      "SetLayer 1", "SetMaterial wet", "SetDistance", "SetLightSet", "SetCubeMap", "Commit",
      "SetLayer 2", "SetMaterial rock",
      "End",
      "Setup", "Begin 4", "SetTransform identity", "SetDistance 0", "SetLayer 0",
      "SetMaterial decal", "SetLightSet", "Commit"};
  EXPECT_EQ(expected, calls);
  // Each cube sheet's draw takes the cube map nearest the sector's centre.
  EXPECT_EQ(std::vector<TextureBuffer*>(3, nearCube), effect.cubeMaps);
  // One draw per commit: the ranges in order, then the patch's triangles.
  const std::vector<D3D9Call> draws = Draws();
  ASSERT_EQ(5u, draws.size());
  const vec<TerrainIndexRange>& ranges = sector->GetLayerRanges();
  const vec<TerrainIndexRange>& seconds = sector->GetSecondRanges();
  const TerrainIndexRange order[4] = {ranges[0], ranges[1], ranges[2], seconds[0]};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(D3D9_DRAW_INDEXED_PRIMITIVE, draws[i].kind);
    EXPECT_EQ(uint32_t(order[i].first), draws[i].e) << i;
    EXPECT_EQ(uint32_t((order[i].end - order[i].first) / 3), draws[i].f) << i;
    EXPECT_EQ(25u, draws[i].d);
  }
  EXPECT_EQ(D3D9_DRAW_PRIMITIVE, draws[4].kind);
  EXPECT_EQ(uint32_t((3 - 1) * (4 - 1) * 2), draws[4].c);
  // Samplers 0-2 take the patch's clamp in U for its draw, then go back
  // to wrap.
  gfx->ApplyStates(false);
  uint32_t beforeDraw[3] = {0, 0, 0}, after[3] = {0, 0, 0};
  bool drawn = false;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
    if (call.kind == D3D9_DRAW_PRIMITIVE) drawn = true;
    if (call.kind == D3D9_SET_SAMPLER_STATE && call.b == D3DSAMP_ADDRESSU && call.a < 3)
      (drawn ? after : beforeDraw)[call.a] = call.c;
  }
  for (int sampler = 0; sampler < 3; ++sampler) {
    EXPECT_EQ(uint32_t(D3DTADDRESS_CLAMP), beforeDraw[sampler]) << sampler;
    EXPECT_EQ(uint32_t(D3DTADDRESS_WRAP), after[sampler]) << sampler;
  }

  // Shadow casters draw each visible sector's whole first-pass range.
  D3D9Recorder::Get().Clear();
  terrain->DrawShadowCasters(visible.entries);
  const std::vector<D3D9Call> casters = Draws();
  ASSERT_EQ(1u, casters.size());
  EXPECT_EQ(0u, casters[0].e);
  EXPECT_EQ(uint32_t(sector->GetEndIndex() / 3), casters[0].f);

  // A cube overlay sheet: the patch asks at the centre of its bounds, where
  // the second cube map now stands.
  TextureAssetKit::FindSheet(textures->Find("/textures/decal.bmp"), 303)->MutableValues().reflectionType = 2;
  const Vector4 centre = visible.patches[0]->bounds.GetCenter();
  cubes.Move(farNode, Vector(centre.x, centre.y, centre.z));
  effect.cubeMaps.clear();
  terrain->DrawDeferred(effect, visible);
  const std::vector<TextureBuffer*> received = {nearCube, nearCube, nearCube, farCube};
  EXPECT_EQ(received, effect.cubeMaps);
}

}  // namespace
