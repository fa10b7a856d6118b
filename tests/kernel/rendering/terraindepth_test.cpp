// The terrain's depth on a 128 x 72 device: a terrain written by its kind's
// writer and loaded through the asset manager onto a terrain node, seen
// from 50 m straight above; entry 3 holds the view depth of its surface and
// stays empty over its absent user sector.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terrainbuilder.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/renderalgorithm/renderpipe.h"
#include "kernel/rendering/rendereffect/redepth.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/kernel/rendering/terrainpicturefixture.h"
#include "tests/support/scriptkit.h"
#include "tests/support/textureassetkit.h"

namespace {

const int kTerrainDepthW = 128, kTerrainDepthH = 72;
// The surface: a plane, so the rasterizer's interpolation is exact.
const float kSlopeX = 0.05f, kSlopeZ = 0.1f, kBase = 2.0f;

class SlopeTerrainShape : public TerrainShape {
public:
  float GetHeight(float x, float z) const override { return kSlopeX * x + kSlopeZ * z + kBase; }
  int GetLayer(float, float) const override { return 0; }
};

float TerrainDepthTexel(TextureBuffer* texture, int x, int y) {
  const uint32_t bits = texture->GetTopLevelSurface()->GetPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

class TerrainDepthTest : public TerrainPictureTest<REDepth> {
protected:
  void SetUp() override { SetUpPicture(kTerrainDepthW, kTerrainDepthH); }
  void DeleteSceneEntities() override {
    if (node) DeleteEntity(node);
  }

  // N 32, 2 x 2 user sectors over x, z from -32 to 32, the one at x, z > 0
  // absent; written, then loaded onto a terrain node.
  void LoadTerrain() {
    TerrainAsset* built = CastToTerrainAsset(TerrainAsset::s_type->CreateAsset(nullptr));
    built->SetName("/terrain/slope.terrain");
    vec<int> absent;
    absent.PushBack(3);
    SlopeTerrainShape shape;
    ASSERT_TRUE(TerrainBuilder::Build(*built, {1.0f, 32, 2, 2}, shape, absent));
    ASSERT_TRUE(textures->Manager().WriteDerived(built, PLATFORM_PC));
    DeleteEntity(built);
    node = static_cast<TerrainNode*>(TerrainNode::s_type->CreateInstance(0));
    node->SetTerrainAssetName("/terrain/slope.terrain");
    TerrainAsset* asset = node->GetTerrainAsset();
    ASSERT_NE(nullptr, asset);
    if (!asset->IsStreamDataLoaded()) textures->Manager().LoadStreamDataNow(asset, false);
    ASSERT_TRUE(asset->IsStreamDataLoaded());
    ASSERT_TRUE(node->IsAssetLoaded());
  }
  // The eye 50 m above the origin looking down, +z up on the screen.
  void LookDown() {
    LookDownFrom(50.0f);
    master->GetView().frustum.Set(Vector4(0, 50, 0, 1), Quat(0.7071068f, 0, 0, 0.7071068f), 120.0f, 120.0f, 1000.0f);
  }

  TerrainNode* node = nullptr;
};

TEST_F(TerrainDepthTest, EntryThreeHoldsTheDepthOfTheSurfaceUnderEachPixel) {
  LoadTerrain();
  LookDown();
  vec<TerrainSector*> sectors;
  TerrainRenderOutput visible;
  // Every present render sector, whatever the frustum says.
  for (int i = 0; i < 3; ++i) visible.entries.PushBack({i, 0, 0.0f});
  D3D9Recorder::Get().Clear();
  effect->Setup();
  effect->Begin(0);
  effect->DrawTerrainDepth(node, visible.entries);
  effect->End();
  // One draw of each sector's whole range, with the depth shaders.
  ASSERT_EQ(3u, CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size());
  EXPECT_EQ(uint32_t(32 * 32 * 2), CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE)[0].f);
  EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "DepthVS", nullptr, ""), gfx->GetPendingState().vertexShader);
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  // A pixel's view ray (x / d, y / d) meets the plane where the depth d is
  // (50 - base) / (1 + slopeX x / d + slopeZ y / d). Pixel centres lie on
  // whole coordinates, as Direct3D 9 has them.
  const float yScale = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f);
  const float xScale = yScale / (static_cast<float>(kTerrainDepthW) / kTerrainDepthH);
  TextureBuffer* depth = master->GetTarget(3).texture;
  int present = 0, empty = 0;
  for (int py = 2; py < kTerrainDepthH; py += 7)
    for (int px = 3; px < kTerrainDepthW; px += 9) {
      const float ndcX = px / (kTerrainDepthW / 2.0f) - 1.0f;
      const float ndcY = 1.0f - py / (kTerrainDepthH / 2.0f);
      const float rayX = ndcX / xScale, rayZ = ndcY / yScale;
      const float d = (50.0f - kBase) / (1.0f + kSlopeX * rayX + kSlopeZ * rayZ);
      const float x = rayX * d, z = rayZ * d;
      // Stay a pixel's width away from the absent sector's edges.
      if (std::fabs(x) < 0.6f || std::fabs(z) < 0.6f || std::fabs(x) > 31.4f || std::fabs(z) > 31.4f) continue;
      const float actual = TerrainDepthTexel(depth, px, py);
      if (x > 0 && z > 0) {
        EXPECT_EQ(REDepth::kEmptyDepth, actual) << px << "," << py;
        ++empty;
      } else {
        EXPECT_NEAR(d, actual, 1e-3f) << px << "," << py;
        ++present;
      }
    }
  EXPECT_GT(present, 40);
  EXPECT_GT(empty, 10);
}

TEST_F(TerrainDepthTest, VisibleSectorsTakeTheConfigurationOfTheLightsTouchingThem) {
  LoadTerrain();
  TerrainAsset* asset = node->GetTerrainAsset();
  // Sector 0 spans x, z from -32 to 0, sector 1 z from 0 to 32, sector 2
  // x from 0 to 32 (all at x or z below 0 but one).
  std::vector<Light*> made;
  auto light = [&](const Vector& at, float range) {
    Light* l = static_cast<Light*>(Light::s_type->CreateInstance(0));
    l->SetLightTypeAsInt(LIGHT_POINT);
    l->SetRange(range);
    l->GetTransform().SetLocalPosition(at, 16);
    made.push_back(l);
    return l;
  };
  Light* nearFirst = light(Vector(-16, 3, -16), 4.0f);
  Light* everywhere = light(Vector(0, 3, 0), 100.0f);
  Light* far = light(Vector(500, 3, 500), 4.0f);
  vec<Light*> lights;
  for (Light* l : {nearFirst, far, everywhere}) lights.PushBack(l);
  TerrainRenderOutput visible;
  for (int i = 0; i < 3; ++i) visible.entries.PushBack({i, 0, 0.0f});
  AssignTerrainLights(*asset, visible, lights, Vector(0, 50, 0));
  LightConfigurationManager* manager = LightConfigurationManager::GetInstance();
  vec<Light*> both, one;
  both.PushBack(nearFirst);
  both.PushBack(everywhere);
  one.PushBack(everywhere);
  const Vector eye(0, 50, 0);
  EXPECT_EQ(manager->GetConfiguration(MakeLightPairKey(both, eye)),
            asset->GetUserSector(0)->GetRenderSector(0)->GetLightConfiguration());
  EXPECT_EQ(2, asset->GetUserSector(0)->GetRenderSector(0)->GetLightConfiguration()->count);
  for (int i : {1, 2}) {
    const LightConfiguration* lit = asset->GetUserSector(i)->GetRenderSector(0)->GetLightConfiguration();
    EXPECT_EQ(manager->GetConfiguration(MakeLightPairKey(one, eye)), lit) << i;
    ASSERT_NE(nullptr, lit);
    EXPECT_EQ(everywhere, lit->light0);
  }
  for (Light* l : made) DeleteEntity(l);
}

TEST_F(TerrainDepthTest, NothingIsDrawnWithoutALoadedTerrain) {
  node = static_cast<TerrainNode*>(TerrainNode::s_type->CreateInstance(0));
  vec<TerrainVisibleEntry> entries;
  entries.PushBack({0, 0, 0.0f});
  D3D9Recorder::Get().Clear();
  effect->DrawTerrainDepth(node, entries);
  effect->DrawTerrainDepth(nullptr, entries);
  EXPECT_EQ(0u, CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size());
}

}  // namespace
