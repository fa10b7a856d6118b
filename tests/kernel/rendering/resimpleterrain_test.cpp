// The simple terrain effect: the registers it sets, and a 128 x 72 picture
// of a flat terrain with a red and a blue layer meeting along x = 0, drawn
// from above under a directional light through the terrain's own passes.
#include "kernel/rendering/rendereffect/resimpleterrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terrainbuilder.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/runtime/script.h"
#include "libs/toolbox/frustum.h"
#include "tests/kernel/rendering/terrainpicturefixture.h"
#include "tests/support/scriptkit.h"
#include "tests/support/textureassetkit.h"

namespace {

// Checks the terrain effect at two levels. The first test calls the effect directly and reads back
// the vertex registers the device recorded and the state it holds pending. The second builds a
// terrain asset, culls it, lets it draw itself through the effect and compares pixels with colours
// computed from their world positions. Both share the eye height and the light helper, and both
// set the light and then the transform before they read registers or draw.
const int kSimpleTerrainW = 128, kSimpleTerrainH = 72;
const float kEyeHeight = 10.0f;

// Red left of x = 0, blue from x = 0 on.
class TwoLayerTerrainShape : public TerrainShape {
public:
  float GetHeight(float, float) const override { return 0.0f; }
  // With grid points 1 apart, x = -1 gives layer 0 and x = 0 gives layer 1, so the cell between
  // them is the one that blends.
  int GetLayer(float x, float) const override { return x >= 0.0f ? 1 : 0; }
};

// The words are 0xAARRGGBB. Each texel is the same, so neither texture coordinates nor filtering
// can change the sampled colour.
uint32_t SolidRed(int, int) { return 0xFFFF0000u; }
uint32_t SolidBlue(int, int) { return 0xFF0000FFu; }

class RESimpleTerrainTest : public TerrainPictureTest<RESimpleTerrain> {
protected:
  void SetUp() override { SetUpPicture(kSimpleTerrainW, kSimpleTerrainH); }
  void DeleteSceneEntities() override {
    // Still null when an assertion ends a test before MakeLight.
    if (light) DeleteEntity(light);
  }

  // A loaded texture asset of one solid frame; its first sheet.
  TextureSheet* MakeSolidTexture(const char* path, uint32_t (*argb)(int, int)) {
    Texture* texture = CastToTexture(Texture::s_type->CreateAsset(nullptr));
    texture->SetName(path);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // pointer cannot do.
    EXPECT_TRUE(texture->AddFrame(path));
    texture->SetFrameWord(0, TextureFrameRecord::WORD_COLOR, MakeTexture(4, 4, argb), true);
    for (int word = 1; word < TextureFrameRecord::WORD_COUNT; ++word)
      texture->SetFrameWord(0, word, Texture::GetWordDefault(word), false);
    // The frame was filled by hand, so the asset is marked as loaded here.
    texture->SetLoadedFrom(1, 0);
    texture->SetStreamDataLoaded(true, false);
    return CastToTextureSheet(texture->GetBook()->GetSheet(0));
  }
  // A directional light pointing straight down.
  void MakeLight(const Vector& colour) {
    light = static_cast<Light*>(Light::s_type->CreateInstance(0));
    light->SetColorAsVector(colour);
    const float s = std::sqrt(0.5f);
    // (±s, 0, 0, s) is a quarter turn about x, one way or the other: one sign turns the Z axis up,
    // the other down. Trying both spares the test from relying on the rotation convention; row 2
    // of the world matrix is the Z axis that decides.
    for (float sign : {1.0f, -1.0f}) {
      light->GetTransform().SetLocalOrient(Quat(sign * s, 0, 0, s), 16);
      if (light->GetWorldMatrix().GetRow(2).y < -0.99f) break;
    }
    ASSERT_LT(light->GetWorldMatrix().GetRow(2).y, -0.99f);
  }
  void LookDown(Frustum* frustum) {
    LookDownFrom(kEyeHeight);
    // Same eye as the picture's camera, but with the identity orientation. The picture test
    // expects two entries to survive culling with it.
    frustum->Set(Vector4(0, kEyeHeight, 0, 1), Quat(), 180.0f, 180.0f, 1000.0f);
  }
  // The last value sent for a vertex register, from the recorded calls.
  const float* VertexConstant(int reg) {
    // Static, because the pointer outlives the call. A register that was not sent reads as four
    // zeros.
    static float zero[4] = {0, 0, 0, 0};
    const float* found = zero;
    // No early exit, so the latest matching call wins. A call covers registers a to a + b - 1,
    // four floats each: with a = 28 and b = 2, register 29 starts at float 4. The result points
    // into the recorded call, so read it before recording more.
    for (const D3D9Call& call : D3D9Recorder::Get().GetCalls())
      if (call.kind == D3D9_SET_VERTEX_CONSTANTS && uint32_t(reg) >= call.a && uint32_t(reg) < call.a + call.b)
        found = &call.floats[4 * (reg - call.a)];
    return found;
  }

  Light* light = nullptr;
};

TEST_F(RESimpleTerrainTest, RegistersFollowTheLayerTheLightAndTheTransform) {
  // Compares pointers: looking up the same name and defines has to return the very shader object
  // the effect holds.
  EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "SimpleLightVS", {"TERRAIN"}, ""), effect->GetVertexShader());
  EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "SimpleLightPS", nullptr, ""), effect->GetPixelShader());
  const float ambient[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  gfx->SetAmbientColour(ambient);
  Frustum frustum;
  LookDown(&frustum);
  // Without a light: zero direction and colour.
  effect->SetDirectionalLight(nullptr, 0);
  effect->SetTransform(Matrix44::Identity());
  std::vector<float> expected = {0.25f, 0.5f, 0.75f, 1.0f};
  EXPECT_EQ(expected, std::vector<float>(VertexConstant(27), VertexConstant(27) + 4));
  EXPECT_EQ(std::vector<float>(4, 0.0f), std::vector<float>(VertexConstant(28), VertexConstant(28) + 4));
  EXPECT_EQ(std::vector<float>(4, 0.0f), std::vector<float>(VertexConstant(29), VertexConstant(29) + 4));
  // A light whose Z axis points down, brightness 1, seen from a terrain
  // turned a quarter about y: its direction stays down.
  MakeLight(Vector(0.5f, 0.25f, 1.0f));
  effect->SetDirectionalLight(light, 0);
  Matrix44 turned = Matrix44::Identity();
  turned.MakeRotationY(1.5707964f);
  // Element 12 is the x translation, as vectors multiply from the left.
  turned.m[12] = 5.0f;
  effect->SetTransform(turned);
  EXPECT_NEAR(-1.0f, VertexConstant(28)[1], 1e-5f);
  EXPECT_NEAR(0.0f, VertexConstant(28)[0], 1e-5f);
  EXPECT_FLOAT_EQ(0.5f, VertexConstant(29)[0]);
  EXPECT_FLOAT_EQ(1.0f, VertexConstant(29)[2]);
  // The eye (0, 10, 0) in the terrain's space.
  const Vector eye = turned.GetInverse().TransformPoint(Vector(0, kEyeHeight, 0));
  // Undoing the shift by 5 and the quarter turn takes the eye to x near 0 and z at 5 or -5, so a
  // missing inverse or translation would show.
  EXPECT_NEAR(eye.x, VertexConstant(14)[0], 1e-4f);
  EXPECT_NEAR(eye.z, VertexConstant(14)[2], 1e-4f);
  // Register 33 is the fourth row of the matrix starting at 30, so its first float is the x
  // translation set above.
  EXPECT_FLOAT_EQ(5.0f, VertexConstant(30 * 1 + 3)[0]);
  effect->SetLayer(3);
  // The layer index is sent on the scale of a normalised byte: 3 becomes about 0.0118.
  EXPECT_FLOAT_EQ(3.0f / 255.0f, VertexConstant(6)[0]);
  // Pass 2 writes depth without blending; the others blend over it.
  effect->Begin(RENDERPASS_TERRAIN_OPAQUE);
  EXPECT_EQ(0, gfx->GetPendingState().GetDepthMode());
  EXPECT_EQ(0u, (gfx->GetPendingState().wordB >> 8) & 1);
  effect->Begin(RENDERPASS_TERRAIN_BLENDED);
  EXPECT_EQ(2, gfx->GetPendingState().GetDepthMode());
  EXPECT_EQ(1u, (gfx->GetPendingState().wordB >> 8) & 1);
  effect->Commit();
  EXPECT_EQ(effect->GetVertexShader(), gfx->GetPendingState().vertexShader);
  EXPECT_EQ(effect->GetPixelShader(), gfx->GetPendingState().pixelShader);
}

TEST_F(RESimpleTerrainTest, TwoFlatLayersBlendAcrossTheirBorderCell) {
  TextureSheet* red = MakeSolidTexture("/textures/red.bmp", SolidRed);
  TextureSheet* blue = MakeSolidTexture("/textures/blue.bmp", SolidBlue);
  // N 8, 2 x 1 user sectors: x from -8 to 8, z from -4 to 4.
  TerrainAsset* terrain = CastToTerrainAsset(TerrainAsset::s_type->CreateAsset(nullptr));
  terrain->SetName("/terrain/twolayers.terrain");
  TwoLayerTerrainShape shape;
  ASSERT_TRUE(TerrainBuilder::Build(*terrain, {1.0f, 8, 2, 1}, shape, vec<int>()));
  // The order of the calls gives the layer indices, which have to match GetLayer: red 0, blue 1.
  TerrainBuilder::AddLayer(*terrain, "/textures/red.bmp", static_cast<uint64_t>(red->GetUniqueID()));
  TerrainBuilder::AddLayer(*terrain, "/textures/blue.bmp", static_cast<uint64_t>(blue->GetUniqueID()));
  ASSERT_EQ(red, terrain->GetLayerSheet(0));
  ASSERT_EQ(blue, terrain->GetLayerSheet(1));
  // The sum, 0.9, stays below 1, so no channel saturates and a wrong light or ambient share shows;
  // fully lit is 229.5 of 255.
  const float lightLevel = 0.8f, ambientLevel = 0.1f;
  const float ambient[4] = {ambientLevel, ambientLevel, ambientLevel, 1.0f};
  gfx->SetAmbientColour(ambient);
  MakeLight(Vector(lightLevel, lightLevel, lightLevel));
  Frustum frustum;
  LookDown(&frustum);
  TerrainRenderOutput visible;
  terrain->CullByCamera(frustum, visible);
  ASSERT_EQ(2, visible.entries.Count());

  // The scene target (entry 2) and its depth, as the pipes restore them.
  const float black[4] = {0, 0, 0, 1};
  gfx->RestoreRenderStates();
  gfx->Clear(black, 7);
  effect->Setup();
  effect->SetDirectionalLight(light, 0);
  effect->SetTransform(Matrix44::Identity());
  terrain->DrawDeferred(*effect, visible);
  effect->End();
  // Skips only here, so a device that just records still runs the whole draw path.
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  TextureBuffer* scene = master->GetTarget(2).texture;
  ASSERT_NE(nullptr, scene);
  const float lit = (ambientLevel + lightLevel) * 255.0f;
  // 30 degrees is half the vertical field of view. From height 10 the picture spans about 10.3 to
  // each side in x and 5.8 in z, so the whole terrain fits.
  const float yScale = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f);
  const float xScale = yScale / (static_cast<float>(kSimpleTerrainW) / kSimpleTerrainH);
  int reds = 0, blues = 0, borders = 0;
  for (int py = 1; py < kSimpleTerrainH; py += 3)
    for (int px = 1; px < kSimpleTerrainW; px += 2) {
      // Pixel centres on whole coordinates.
      const float x = (px / (kSimpleTerrainW / 2.0f) - 1.0f) / xScale * kEyeHeight;
      // Rows count downwards while z grows upwards in the picture: row 36 is z = 0, row 13 about
      // 3.7.
      const float z = (1.0f - py / (kSimpleTerrainH / 2.0f)) / yScale * kEyeHeight;
      if (std::fabs(z) > 3.8f || std::fabs(x) > 7.8f) continue;
      const uint32_t colour = Pixel(scene, px, py);
      float weight = 0.0f;
      float tolerance = 2.0f;
      // The gaps around x = -1 and x = 0 are skipped, since rounding could put a pixel there on
      // either side of the cell's edge.
      if (x < -1.05f) {
        ++reds;
      } else if (x > 0.05f) {
        weight = 1.0f;
        ++blues;
      } else if (x > -0.95f && x < -0.05f) {
        // Column 61 lies at x = -0.48, so blue weighs 0.52: about 110 red and 119 blue.
        weight = x + 1.0f;
        // One pixel spans 0.16 units, or some 37 levels here, so 4 levels still catch a shift of
        // about a ninth of a pixel.
        tolerance = 4.0f;
        ++borders;
      } else {
        continue;
      }
      EXPECT_NEAR(lit * (1.0f - weight), Channel(colour, 2), tolerance) << px << "," << py << " x " << x;
      EXPECT_NEAR(0.0f, Channel(colour, 1), tolerance) << px << "," << py;
      EXPECT_NEAR(lit * weight, Channel(colour, 0), tolerance) << px << "," << py << " x " << x;
    }
  // Guards against a loop that compares nothing. The sampling gives 21, 24 and 3 columns of 16
  // rows: 336 reds, 384 blues and 48 borders.
  EXPECT_GT(reds, 50);
  EXPECT_GT(blues, 50);
  EXPECT_GT(borders, 10);
}

}  // namespace
