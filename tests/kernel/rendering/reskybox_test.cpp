// The sky-box effect: its shaders, blending and alpha test per sheet and
// the constants of each instance.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/rendereffect/reskybox.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"
#include "tests/support/textureassetkit.h"

namespace {


// Drives the sky effect by hand and decodes the packed state words and shader registers it leaves.
// Begin sets the shaders and the pass's default state; RenderPointer then adjusts blending and
// alpha test to the instance's sheet and sends its constants. SetUp needs its order: the master
// first, then the effect, then the compiling and loading. TearDown frees the effect before the
// fixture it works on.
class SkyBoxTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    sky.reset(new RESkyBox());
    CompileAndLoadTextures();
  }
  void TearDown() override {
    sky.reset();
    DeferredEffectTest::TearDown();
  }
  std::unique_ptr<RESkyBox> sky;
};

TEST_F(SkyBoxTest, ShadersAndBeginState) {
  EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "SkyBoxVS", nullptr, ""), sky->GetVertexShader());
  EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "SkyBoxPS", nullptr, ""), sky->GetPixelShader());
  // Compiled code is expected only where the device really draws.
  if (Draws()) {
    EXPECT_GT(sky->GetVertexShader()->GetCode().Count(), 0);
    EXPECT_GT(sky->GetPixelShader()->GetCode().Count(), 0);
  }
  sky->Begin(RENDERPASS_PLAIN);
  const GfxRenderState& state = gfx->GetPendingState();
  EXPECT_EQ(sky->GetVertexShader(), state.vertexShader);
  EXPECT_EQ(sky->GetPixelShader(), state.pixelShader);
  EXPECT_EQ(2, state.GetDepthMode());
  EXPECT_EQ(1u, (state.wordB >> 8) & 1u);   // blending
  EXPECT_EQ(1u, (state.wordB >> 9) & 1u);   // alpha test
  EXPECT_EQ(7u, (state.wordB >> 19) & 0x1Fu);
}

TEST_F(SkyBoxTest, BlendTypesTakeTheirFactors) {
  struct Case {
    int blendType;
    uint32_t source, destination, operation;
  } cases[] = {{0, 5, 6, 1}, {1, 2, 2, 1}, {2, 2, 2, 2}, {3, 9, 4, 4}};
  TextureSheet* sheet = MakeSheet();
  sheet->MutableValues().srcBlend = 9;
  sheet->MutableValues().dstBlend = 4;
  sheet->MutableValues().blendOp = 4;
  RenderInstance* instance = MakeInstance(MakeBoxMesh(Vector(0, 0, 0), -10.0f), sheet);
  // A reference to the live state, so each check sees what the latest call left.
  const GfxRenderState& state = gfx->GetPendingState();
  for (const Case& c : cases) {
    sheet->MutableValues().blendType = c.blendType;
    sky->Begin(RENDERPASS_PLAIN);
    sky->RenderPointer(instance);
    EXPECT_EQ(c.source, (state.wordB >> 10) & 0x3Fu) << c.blendType;
    EXPECT_EQ(c.destination, (state.wordA >> 24) & 0x3Fu) << c.blendType;
    EXPECT_EQ(c.operation, (state.wordB >> 16) & 7u) << c.blendType;
  }
  // Another type keeps the blend state.
  sheet->MutableValues().blendType = 7;
  // No Begin before this draw, so the source factor 9 left by type 3 has to survive.
  sky->RenderPointer(instance);
  EXPECT_EQ(9u, (state.wordB >> 10) & 0x3Fu);
}

TEST_F(SkyBoxTest, AlphaTestOnlyWithAnAlphaChannelAndTheInstanceConstants) {
  TextureSheet* bare = MakeSheet();
  bare->MutableValues().opacity = 0.5f;
  bare->MutableValues().uvOffset[0] = 0.25f;
  RenderInstance* instance = MakeInstance(MakeBoxMesh(Vector(0, 0, 0), -10.0f), bare);
  // The instance just made uses the last transform in the list.
  transforms.back()->world.MakeTranslation(0, 1, 0);
  sky->Begin(RENDERPASS_PLAIN);
  sky->RenderPointer(instance);
  const GfxRenderState& state = gfx->GetPendingState();
  // Begin turned the alpha test on; drawing a sheet without an alpha channel has to turn it off.
  EXPECT_EQ(0u, (state.wordB >> 9) & 1u);
  EXPECT_FLOAT_EQ(0.5f, PixelConstant(0)[3]);
  EXPECT_FLOAT_EQ(0.25f, VertexConstant(5)[0]);
  EXPECT_FLOAT_EQ(0.0f, VertexConstant(4)[0]);
  Matrix44 world;
  world.MakeTranslation(0, 1, 0);
  const Matrix44 expected = world * master->GetView().viewProjection;
  // The matrix fills registers 0 to 3 row by row, without transposing: element 12 is the first
  // float of register 3.
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(expected.m[i], VertexConstant(0)[i]) << i;
  TextureAssetRecipe recipe;
  recipe.path = "/textures/clouds.bmp";
  recipe.alpha = true;
  recipe.sheetIds = {3};
  Texture* clouds = textures->Load(recipe);
  ASSERT_NE(nullptr, clouds);
  TextureSheet* cloudy = TextureAssetKit::FindSheet(clouds, 3);
  cloudy->MutableValues().alphaThreshold = 40;
  instance->sheet = cloudy;
  // Again without Begin: the effect itself has to turn the alpha test back on after the bare
  // sheet.
  sky->RenderPointer(instance);
  EXPECT_EQ(1u, (state.wordB >> 9) & 1u);
  // The sheet's threshold is stored unscaled in bits 8 to 15.
  EXPECT_EQ(40u, (state.wordA >> 8) & 0xFFu);
  EXPECT_EQ(cloudy->GetTextureBuffer(MAPSLOT_DIFFUSE), state.samplers[0].texture);
}

}  // namespace
