// The helper effect: its shaders, the back buffer as its target, the
// constants and stages of each instance, the nearest cube map, and the
// pixels of plain and marked helpers and of a helper reflecting the nearest
// cube-map node.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/rendereffect/rehelper.h"
#include "tests/support/textureassetkit.h"
#include "tests/kernel/rendering/cubemapnodekit.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

uint32_t HelperTexel(int, int) { return 0xFF3070B0u; }

class HelperTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    helper.reset(new REHelper());
    CompileAndLoadTextures();
    cubes.reset(new CubeMapNodeKit(*textures));
    other = gfx->CreateTexture(0, 4, 4, GFX_TEXFMT_ARGB8, TEXKIND_STATIC_ONE_LEVEL, TEXDIM_2D);
  }
  void TearDown() override {
    helper.reset();
    cubes.reset();
    delete other;
    DeferredEffectTest::TearDown();
  }

  std::unique_ptr<REHelper> helper;
  std::unique_ptr<CubeMapNodeKit> cubes;
  TextureBuffer* other = nullptr;
};

TEST_F(HelperTest, ShadersInRequestOrderAndBeginDrawsOntoTheBackBuffer) {
  std::vector<ShaderBuffer*> requested;
  for (ShaderBuffer* shader : gfx->GetShaders()) {
    const std::string name = shader->GetName().CStr();
    if (name == "HelperVS" || name == "HelperPS") requested.push_back(shader);
  }
  const std::vector<ShaderBuffer*> expected = {gfx->GetShader(SHADER_VERTEX, "HelperVS", nullptr, "vs_2_0"),
                                               gfx->GetShader(SHADER_PIXEL, "HelperPS", nullptr, "ps_2_0")};
  EXPECT_EQ(expected, requested);
  if (Draws()) {
    for (ShaderBuffer* shader : requested) EXPECT_GT(shader->GetCode().Count(), 0) << shader->GetName().CStr();
  }
  GfxRenderState& state = gfx->GetPendingState();
  state.renderTargets[0] = master->GetTarget(2).surface;
  helper->Begin(RENDERPASS_PLAIN);
  EXPECT_EQ(nullptr, state.renderTargets[0]);
  EXPECT_EQ(helper->GetVertexShader(), state.vertexShader);
  EXPECT_EQ(helper->GetPixelShader(), state.pixelShader);
  helper->End();
  EXPECT_EQ(gfx->GetStateStack().Back().vertexShader, state.vertexShader);
}

TEST_F(HelperTest, InstanceConstantsStagesAndTheNearestCubeMap) {
  TextureSheet* sheet = MakeSheet();
  sheet->MutableValues().reflectionLightFactor = 0.75f;
  RenderInstance* instance = MakeInstance(MakeBoxMesh(Vector(0, 0, 0), 1.0f), sheet);
  Matrix44& world = transforms.back()->world;
  world.MakeRotationY(3.14159265f / 2);
  world.At(3, 0) = 2.0f, world.At(3, 1) = 0.0f, world.At(3, 2) = 5.0f;
  master->GetView().eye = Vector4(0, 0, 0, 1);
  // Looked up at the world's translation.
  TextureBuffer* cube = cubes->AddWithNeighbours(Vector(2, 0, 5));
  ASSERT_NE(nullptr, cube);
  struct Case {
    int reflectionType;
    bool marked;
    float factor, marker;
  } cases[] = {{2, false, 0.75f, 0.0f}, {0, true, 0.0f, 1.0f}, {1, false, 0.0f, 0.0f}};
  const GfxRenderState& state = gfx->GetPendingState();
  helper->Begin(RENDERPASS_PLAIN);
  for (const Case& c : cases) {
    sheet->MutableValues().reflectionType = c.reflectionType;
    instance->flags = c.marked ? RenderInstance::kFlagMarker : 0u;
    helper->RenderPointer(instance);
    EXPECT_FLOAT_EQ(c.factor, PixelConstant(19)[0]) << c.reflectionType;
    EXPECT_FLOAT_EQ(c.marker, PixelConstant(0)[0]) << c.reflectionType;
  }
  EXPECT_EQ(cube, state.samplers[6].texture);
  EXPECT_EQ(sheet->GetTextureBuffer(MAPSLOT_DIFFUSE), state.samplers[0].texture);
  EXPECT_EQ(sheet->GetTextureBuffer(4), state.samplers[2].texture);
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR((world * master->GetView().viewProjection).m[i], VertexConstant(0)[i], 1e-5f) << i;
  // The eye in object space: the world's rigid inverse applied to it.
  const Vector eye = world.GetOrthonormalInverse().TransformPoint(Vector(0, 0, 0));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR((&eye.x)[i], PixelConstant(10)[i], 1e-5f) << i;
  EXPECT_FLOAT_EQ(0.0f, PixelConstant(10)[3]);
  for (int row = 0; row < 3; ++row)
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(world.At(row, i), PixelConstant(7 + row)[i]) << row << "," << i;
  // No cube map anywhere: stage 6 keeps what it held.
  cubes->Clear();
  gfx->GetPendingState().samplers[6].texture = other;
  helper->RenderPointer(instance);
  EXPECT_EQ(other, state.samplers[6].texture);
}

TEST_F(HelperTest, PixelsShowTheTextureAndMarkedHelpersHalfwayToWhite) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  TextureSheet* sheet = MakeTexturedSheet("/textures/helper.bmp", 8, 8, HelperTexel);
  ASSERT_NE(nullptr, sheet);
  RenderInstance* plain = MakeInstance(MakeWallMesh(-4, -2, 0, 2, 10), sheet);
  RenderInstance* marked = MakeInstance(MakeWallMesh(0, -2, 4, 2, 10), sheet);
  marked->flags |= RenderInstance::kFlagMarker;
  gfx->RestoreRenderStates();
  gfx->ApplyStates(false);
  const float black[4] = {0, 0, 0, 0};
  gfx->Clear(black, 7);
  RenderInstance* const list[2] = {plain, marked};
  helper->Begin(RENDERPASS_PLAIN);
  helper->RenderPointers(list, list + 2);
  helper->End();
  const int texel[3] = {0x30, 0x70, 0xB0};
  const uint32_t left = BackBufferAt(Vector(-2, 0, 10)), right = BackBufferAt(Vector(2, 0, 10));
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(texel[c], Channel(left, 2 - c), 1) << c;
    EXPECT_NEAR(std::lround((texel[c] + 255) * 0.5), Channel(right, 2 - c), 2) << c;
  }
}

// Cube faces in the kit's cross: -z (cell 3, 1) green in the near cube, red
// in the far one; every other face blue.
uint32_t CubeCell(int x, int y, uint32_t minusZ) {
  return x / CubeMapNodeKit::kFace == 3 && y / CubeMapNodeKit::kFace == 1 ? minusZ : 0xFF0000FFu;
}
uint32_t NearCubeTexel(int x, int y) { return CubeCell(x, y, 0xFF00FF00u); }
uint32_t FarCubeTexel(int x, int y) { return CubeCell(x, y, 0xFFFF0000u); }
uint32_t BlackTexel(int, int) { return 0xFF000000u; }

// A black, fully specular, cube-reflecting wall facing the eye shows, at the screen centre,
// the -z face of the cube-map node nearest the wall's origin; moved away,
// that node gives way to the other.
TEST_F(HelperTest, PixelsReflectTheNearestCubeMapNode) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  TextureSheet* sheet = MakeTexturedSheet("/textures/chrome.bmp", 8, 8, BlackTexel);
  ASSERT_NE(nullptr, sheet);
  sheet->MutableValues().reflectionType = 2;
  sheet->MutableValues().reflectionLightFactor = 1.0f;
  // A white specular map lets the reflection through whole.
  textures->Find("/textures/chrome.bmp")->SetFrameWord(0, TextureFrameRecord::WORD_SPECULAR, gfx->GetWhiteTexture(), false);
  ASSERT_NE(nullptr, cubes->Add(Vector(0, 0, 1), NearCubeTexel));
  ASSERT_NE(nullptr, cubes->Add(Vector(0, 0, 30), FarCubeTexel));
  RenderInstance* wall = MakeInstance(MakeWallMesh(-4, -2, 4, 2, 10), sheet);
  const float black[4] = {0, 0, 0, 0};
  const float green[3] = {0, 1, 0}, red[3] = {1, 0, 0};
  for (const float* expected : {green, red}) {
    gfx->RestoreRenderStates();
    gfx->ApplyStates(false);
    gfx->Clear(black, 7);
    helper->Begin(RENDERPASS_PLAIN);
    helper->RenderPointer(wall);
    helper->End();
    EXPECT_TRUE(Near(BackBufferAt(Vector(0, 0, 10)), expected, 3));
    // The near cube moves beyond the far one.
    cubes->Move(0, Vector(0, 0, 60));
  }
}

}  // namespace
