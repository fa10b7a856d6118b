// The vertex-lit material effect: its five vertex stages and the one pixel
// stage in request order, the stage each instance draws with, the uploads
// its cache gates, and the pixels of a lit quad.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/rendering/rendereffect/remainvertexlight.h"
#include "kernel/scenegraph/light.h"
#include "libs/toolbox/quat.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

// Drives one freshly built REMainVertexLight per test through Setup, Begin and RenderRecords and
// reads the result back from the pending state and the vertex constant registers. Draws within a
// test share the device and the effect's cache, so what an earlier draw uploaded is still there
// for a later one; several tests depend on that.
class VertexLightTest : public DeferredEffectTest {
protected:
  // The effect asks for its shaders while it is constructed, so CompileAndLoadTextures has to come
  // after it; called earlier, it would find none of the effect's stages to compile.
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    effect.reset(new REMainVertexLight());
    CompileAndLoadTextures();
  }
  // The skinned instances point at meshes the base fixture owns, and the effect at shaders of its
  // device, so both go before the base tears down.
  void TearDown() override {
    effect.reset();
    skinned.clear();
    DeferredEffectTest::TearDown();
  }
  MeshRI* MeshInstance(TextureSheet* sheet, const LightConfiguration* set) {
    MeshRI* instance = static_cast<MeshRI*>(MakeInstance(MakeWallMesh(-1, -1, 1, 1, 5), sheet));
    instance->lightSet = const_cast<LightConfiguration*>(set);
    return instance;
  }
  // The count goes to the instance separately from the palette, so a test can claim fewer or more
  // bones than the palette holds. The palette is passed by pointer, and that pointer is what
  // decides about an upload.
  SkinnedRIHW* SkinnedInstance(TextureSheet* sheet, const LightConfiguration* set, const vec<Matrix44>* palette,
                               int count) {
    meshes.emplace_back(MakeWallMesh(-1, -1, 1, 1, 5));
    skinned.emplace_back(new SkinnedRIHW(meshes.back().get(), palette, count, 0, 0));
    SkinnedRIHW* instance = skinned.back().get();
    instance->sheet = sheet;
    instance->lightSet = const_cast<LightConfiguration*>(set);
    return instance;
  }
  // Setup is left to the caller, once before the first draw, so that a second Draw shows what the
  // effect keeps between runs. The two pointers are a half-open range over one record.
  void Draw(RenderInstance* instance, int pass = RENDERPASS_OPAQUE) {
    const RenderRecord record = RecordOf(instance);
    effect->Begin(pass);
    effect->RenderRecords(&record, &record + 1);
  }
  // Stages are numbered 0 without lights and 1 with lights, plus 2 for skinning, and 4 for an
  // unlit sheet: a skinned mesh with one light uses 1 + 2 = 3.
  ShaderBuffer* Entry(int entry) const { return effect->GetCache().GetVertexShader(entry); }

  std::unique_ptr<REMainVertexLight> effect;
  std::vector<std::unique_ptr<SkinnedRIHW>> skinned;
};

TEST_F(VertexLightTest, FiveVertexStagesAndThePixelStageInRequestOrder) {
  const std::vector<ShaderBuffer*> requested = RequestedShaders({"MainVertexLightVS", "MainVertexLightPS"});
  ASSERT_EQ(6u, requested.size());
  struct Request {
    int kind;
    const char* name;
    std::initializer_list<const char*> defines;
    ShaderBuffer* slot;
  } requests[] = {
      {SHADER_VERTEX, "MainVertexLightVS", {"DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 0"}, Entry(0)},
      {SHADER_VERTEX, "MainVertexLightVS", {"DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 0", "SKIN"}, Entry(2)},
      {SHADER_VERTEX, "MainVertexLightVS", {"DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 2"}, Entry(1)},
      {SHADER_VERTEX, "MainVertexLightVS", {"DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 2", "SKIN"}, Entry(3)},
      {SHADER_PIXEL, "MainVertexLightPS", {}, effect->GetCache().GetPixelShader()},
      {SHADER_VERTEX, "MainVertexLightVS", {"UNLIT"}, Entry(4)}};
  for (size_t k = 0; k < requested.size(); ++k) {
    const Request& r = requests[k];
    EXPECT_EQ(gfx->GetShader(r.kind, r.name, r.defines, ""), requested[k]) << k;
    EXPECT_EQ(r.slot, requested[k]) << k;
  }
  ExpectCompiled(requested);
}

TEST_F(VertexLightTest, StageByLightCountSkinningAndLitSheet) {
  TextureSheet* lit = MakeSheet();
  TextureSheet* unlit = MakeSheet();
  unlit->MutableValues().isLit = 0;
  Light* a = MakeLight(LIGHT_POINT, Vector(0, 0, 3), 10.0f);
  Light* b = MakeLight(LIGHT_POINT, Vector(1, 0, 3), 10.0f);
  // One light still takes the two-light stage, so the count matters here only as zero or not zero.
  // A null set and a set of count 0 both select the stage without lights.
  const LightConfiguration none = {nullptr, nullptr, 0}, one = {a, nullptr, 1}, two = {a, b, 2};
  vec<Matrix44> palette(RenderEffect::kMemoryCategory, ALLOCATOR_DEFAULT);
  palette.PushBack(Matrix44::Identity());
  struct Case {
    const char* what;
    TextureSheet* sheet;
    const LightConfiguration* set;
    bool skin;
    int entry;
  } cases[] = {
      {"no light set", lit, nullptr, false, 0},  {"empty set", lit, &none, false, 0},
      {"one light", lit, &one, false, 1},        {"two lights", lit, &two, false, 1},
      {"skinned, none", lit, &none, true, 2},    {"skinned, one", lit, &one, true, 3},
      {"unlit", unlit, &two, false, 4},          {"unlit skinned", unlit, &one, true, 4},
      {"lit again", lit, &two, true, 3},
  };
  effect->Setup();
  // Unlit wins over both lights and skinning and gives 4. The last case returns to a lit sheet, so
  // a stage left over from the unlit draws would show.
  for (const Case& c : cases) {
    Draw(c.skin ? static_cast<RenderInstance*>(SkinnedInstance(c.sheet, c.set, &palette, 1))
                : MeshInstance(c.sheet, c.set));
    EXPECT_EQ(Entry(c.entry), gfx->GetPendingState().vertexShader) << c.what;
  }
}

TEST_F(VertexLightTest, OneLightFillsTheFirstBlockAndZeroesTheSecond) {
  TextureSheet* sheet = MakeSheet();
  Light* a = MakeLight(LIGHT_POINT, Vector(0, 0, 3), 10.0f);
  Light* b = MakeLight(LIGHT_POINT, Vector(1, 0, 3), 10.0f);
  const LightConfiguration one = {a, nullptr, 1}, two = {a, b, 2};
  effect->Setup();
  // The two-light draw comes first to put non-zero values into the second block; without it the
  // zeros checked at the end could just be registers never written.
  Draw(MeshInstance(sheet, &two));
  for (int reg = 16; reg < 20; reg += 2) EXPECT_NE(0.0f, VertexConstant(reg)[0] + VertexConstant(reg)[2]) << reg;
  Draw(MeshInstance(sheet, &one));
  EXPECT_EQ(Entry(1), gfx->GetPendingState().vertexShader);
  // Registers 12 to 19 mirror the block's eight entries, 12 to 15 for the first light and 16 to 19
  // for the second, so register 17 is registers[17 - 12], entry 5.
  const ForwardLightBlock& block = effect->GetCache().GetLightBlock();
  for (int reg = 12; reg < 20; ++reg)
    for (int c = 0; c < 4; ++c) EXPECT_EQ((&block.registers[reg - 12].x)[c], VertexConstant(reg)[c]) << reg;
  // The light sits 2 m in front of the wall, in object space as in the world.
  EXPECT_FLOAT_EQ(3.0f, VertexConstant(12)[2]);
  EXPECT_GT(VertexConstant(14)[0], 0.0f) << "its colour";
  for (int reg = 16; reg < 20; ++reg)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(0.0f, VertexConstant(reg)[c]) << reg;
}

// The same palette pointer keeps what the device holds, even with another
// count and other matrices; a new pointer uploads.
TEST_F(VertexLightTest, AnUnchangedPalettePointerIsNotUploadedAgain) {
  TextureSheet* sheet = MakeSheet();
  vec<Matrix44> first(RenderEffect::kMemoryCategory, ALLOCATOR_DEFAULT), second(RenderEffect::kMemoryCategory,
                                                                               ALLOCATOR_DEFAULT);
  Matrix44 moved;
  moved.MakeTranslation(1, 2, 3);
  first.PushBack(moved);
  first.PushBack(moved);
  Matrix44 other;
  other.MakeTranslation(7, 8, 9);
  second.PushBack(other);
  effect->Setup();
  // A bone takes three registers, with its translation in the fourth component: bone 0 starts at
  // 40, bone 1 at 43, bone 2 at 46.
  Draw(SkinnedInstance(sheet, nullptr, &first, 1));
  EXPECT_FLOAT_EQ(1.0f, VertexConstant(40)[3]) << "x of the first bone's translation";
  // Changes the bone in place. The vec's address stays the same, so the device keeps x = 1 from
  // the first draw instead of 5.
  first[0].MakeTranslation(5, 5, 5);
  Draw(SkinnedInstance(sheet, nullptr, &first, 2));
  EXPECT_FLOAT_EQ(1.0f, VertexConstant(40)[3]) << "not sent again";
  EXPECT_FLOAT_EQ(0.0f, VertexConstant(43)[0]) << "the second bone was never sent";
  // Besides uploading 7, this draw replaces the remembered pointer, so the next draw with the
  // first palette counts as new and sends the 5 written above.
  Draw(SkinnedInstance(sheet, nullptr, &second, 1));
  EXPECT_FLOAT_EQ(7.0f, VertexConstant(40)[3]);
  // A palette whose count claims more bones than it holds sends only those.
  Draw(SkinnedInstance(sheet, nullptr, &first, 9));
  EXPECT_FLOAT_EQ(5.0f, VertexConstant(40)[3]);
  // The second bone was not changed in place, so it arrives with x = 1. The claimed count of 9 is
  // cut to the two bones there are, and register 46 stays zero.
  EXPECT_FLOAT_EQ(1.0f, VertexConstant(43)[3]);
  EXPECT_FLOAT_EQ(0.0f, VertexConstant(46)[3]);
}

TEST_F(VertexLightTest, RunAndMaterialConstants) {
  const float ambient[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  gfx->SetAmbientColour(ambient);
  TextureSheet* sheet = MakeSheet();
  TextureSheetValues& v = sheet->MutableValues();
  v.selfIlluminance = 0.5f;
  v.selfIlluminanceColor[0] = 1.0f, v.selfIlluminanceColor[1] = 0.5f, v.selfIlluminanceColor[2] = 0.0f;
  v.specularSize = 12.0f, v.specularPower = 0.75f;
  v.uvOffset[0] = 0.25f, v.uvOffset[1] = 0.5f;
  v.alphaThreshold = 200;
  v.twoSided = 1;
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 100.0f);
  sun->SetColor(Vector4(0.5f, 0.25f, 1.0f, 1.0f));
  // Brightness multiplies all four components, alpha too: (0.5, 0.25, 1, 1) x 2 gives the (1, 0.5,
  // 2, 2) expected in c3.
  sun->m_brightness = 2.0f;
  effect->Setup();
  EXPECT_TRUE(gfx->GetPendingState().wordB & (1u << 9)) << "alpha test on";
  EXPECT_EQ(static_cast<uint32_t>(D3DCMP_GREATEREQUAL), (gfx->GetPendingState().wordB >> 19) & 0x1F);
  EXPECT_EQ(effect->GetCache().GetPixelShader(), gfx->GetPendingState().pixelShader);
  effect->SetDirectionalLight(sun, 0);
  MeshRI* instance = MeshInstance(sheet, nullptr);
  Matrix44 world;
  world.MakeTranslation(0, 0, 2);
  // Moving the wall by 2 along z puts the eye, at the world's origin, at z = -2 in object space,
  // which is what c8 must hold.
  transforms.back()->world = world;
  const RenderRecord record = {nullptr, instance, 0.5f, 0.0f, 0, 0};
  effect->Begin(RENDERPASS_BLENDED);
  EXPECT_TRUE(gfx->GetPendingState().wordB & (1u << 8)) << "pass 7 blends";
  effect->RenderRecords(&record, &record + 1);
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(ambient[c], VertexConstant(0)[c]) << "VS c0";
  const float colour[4] = {1.0f, 0.5f, 2.0f, 2.0f};
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(colour[c], VertexConstant(3)[c]) << "VS c3";
  const float direction[4] = {0, 0, -1, 0}, eye[4] = {0, 0, -2, 0};
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(direction[c], VertexConstant(2)[c]) << "VS c2";
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(eye[c], VertexConstant(8)[c]) << "VS c8";
  ExpectMatrix(world * master->GetView().viewProjection, VertexConstant(4), "VS c4");
  const float illumination[4] = {0.5f, 0.25f, 0.0f, 0.5f}, specular[4] = {12.0f, 0.75f, 0.0f, 0.0f};
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(illumination[c], VertexConstant(9)[c]) << "VS c9";
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(v.uvOffset[c], VertexConstant(10)[c]) << "VS c10";
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(specular[c], VertexConstant(11)[c]) << "VS c11";
  EXPECT_EQ(100u, (gfx->GetPendingState().wordA >> 8) & 0xFF) << "alpha reference 200 x 0.5";
  EXPECT_EQ(static_cast<uint32_t>(D3DCULL_NONE), (gfx->GetPendingState().wordA >> 4) & 0xF);
  effect->Begin(RENDERPASS_OPAQUE);
  EXPECT_FALSE(gfx->GetPendingState().wordB & (1u << 8)) << "pass 5 does not blend";
  // Without a light the colour register is (0, 0, 0, 1).
  effect->SetDirectionalLight(nullptr, 0);
  effect->RenderRecords(&record, &record + 1);
  const float dark[4] = {0, 0, 0, 1};
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(dark[c], VertexConstant(3)[c]) << "VS c3 without a light";
}

// A wall 5 m ahead under ambient and one directional light at an angle: the
// lighting of a flat face is the same at every vertex, so every pixel is
// the colour texel x (ambient + N.L x colour x brightness).
TEST_F(VertexLightTest, AVertexLitWallFollowsTheLightingRule) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  TextureSheet* sheet = MakeTexturedSheet("/textures/vertexlit.bmp", 4, 4, [](int, int) { return 0xFFC08040u; });
  ASSERT_NE(nullptr, sheet);
  const float ambient[4] = {0.2f, 0.1f, 0.3f, 1.0f};
  gfx->SetAmbientColour(ambient);
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 100.0f);
  // Its -Z axis (towards the light) makes 0.8 with the wall's normal (0, 0, -1).
  const Vector toLight(0.6f, 0.0f, -0.8f);
  // The arc turns +Z away from the light, which leaves -Z pointing at it. toLight has length 1
  // (0.36 + 0.64), so its dot product with the normal (0, 0, -1) is 0.8 without scaling.
  sun->GetTransform().SetLocalOrient(Quat::FromRotationArc(Vector(0, 0, 1), toLight * -1.0f), 16);
  sun->SetColor(Vector4(0.5f, 0.75f, 0.25f, 1.0f));
  sun->m_brightness = 1.0f;
  struct Case {
    const char* what;
    bool lit;
  } cases[] = {{"lit", true}, {"unlit", false}};
  for (const Case& c : cases) {
    sheet->MutableValues().isLit = c.lit ? 1 : 0;
    ClearBackBuffer();
    master->Prepare();
    vec<GfxRenderState>& stack = gfx->GetStateStack();
    // The draw runs on top of a saved copy of the pending state, and the entry is dropped
    // afterwards so both cases start with the same stack depth.
    stack.PushBack(gfx->GetPendingState());
    effect->Setup();
    effect->SetDirectionalLight(sun, 0);
    Draw(MeshInstance(sheet, nullptr));
    stack.Erase(stack.Count() - 1);
    const float texel[3] = {0xC0 / 255.0f, 0x80 / 255.0f, 0x40 / 255.0f};
    const float light[3] = {0.5f, 0.75f, 0.25f};
    float expected[3];
    // In red the lit case gives 192 x (0.2 + 0.8 x 0.5) = 115.2 of 255; the unlit one stays at
    // 192, with neither ambient nor sun applied.
    for (int k = 0; k < 3; ++k) expected[k] = c.lit ? texel[k] * (ambient[k] + 0.8f * light[k]) : texel[k];
    for (const Vector& p : {Vector(0, 0, 5), Vector(-0.8f, 0.7f, 5), Vector(0.8f, -0.7f, 5)})
      EXPECT_TRUE(Near(BackBufferAt(p), expected, 2)) << c.what << " at " << p.x << "," << p.y;
    // Beside the wall nothing was drawn.
    EXPECT_EQ(0u, BackBufferAt(Vector(2.0f, 0, 5)) & 0xFFFFFFu) << c.what;
  }
}

}  // namespace
