// The hair effect: its four shaders, the state of each pass, what it uploads
// per sheet, light set and world matrix (and only on a change), skinning per
// draw, and the pixels it draws from the ambient, the sun and the light set.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/rendering/rendereffect/rehair.h"
#include "kernel/scenegraph/light.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

// The bytes run alpha, red, green, blue: C0, 80 and 40 are the values the pixel test expects back.
uint32_t HairTexel(int, int) { return 0xFFC08040u; }
// Opaque texels in the left half, alpha 200 in the right.
uint32_t HalfOpaqueTexel(int x, int) { return x < 4 ? 0xFF40C080u : 0xC840C080u; }

class HairTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    hair.reset(new REHair());
    CompileAndLoadTextures();
  }
  void TearDown() override {
    hair.reset();
    DeferredEffectTest::TearDown();
  }
  // The instance keeps the pointer to the light set, not a copy, so the set must outlive the
  // draws. Each call also adds a transform to the fixture, which tests reach through
  // transforms.back() right afterwards.
  RenderInstance* Wall(Entity* sheet, const LightConfiguration* set, float depth = 10.0f) {
    RenderInstance* instance = MakeInstance(MakeWallMesh(-4, -2, 4, 2, depth), sheet);
    static_cast<MeshRI*>(instance)->lightSet = const_cast<LightConfiguration*>(set);
    return instance;
  }
  // The sun shining along +z, onto walls that face the eye.
  Light* Sun(float brightness) {
    Light* light = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 10.0f);
    light->SetColor(Vector4(1, 1, 1, 1));
    light->m_brightness = brightness;
    return light;
  }
  // The first floats of every upload to pixel register reg.
  std::vector<float> PixelUploads(int reg) const {
    // Matching is on the first register of an upload, so a block that starts lower and runs across
    // reg is not counted.
    std::vector<float> values;
    for (const D3D9Call& call : CallsOf(D3D9_SET_PIXEL_CONSTANTS))
      if (call.a == static_cast<uint32_t>(reg)) values.push_back(call.floats[0]);
    return values;
  }
  // One frame of hair on the cleared back buffer.
  void DrawFrame(const std::vector<RenderInstance*>& instances, Light* sun, int pass = RENDERPASS_BLENDED) {
    ClearBackBuffer();
    std::vector<RenderRecord> records;
    for (RenderInstance* instance : instances) records.push_back(RecordOf(instance));
    // Setup comes before the target is replaced, and the light is set before Begin. A null sun is
    // allowed and means no directional light.
    hair->Setup();
    // The caller's target: the back buffer.
    gfx->GetPendingState().renderTargets[0] = nullptr;
    // The target was written straight into the pending state, so the change has to be flagged by
    // hand.
    gfx->MarkDirty();
    hair->SetDirectionalLight(sun, 0);
    hair->Begin(pass);
    // The records are passed as a half-open range, the end pointer being one past the last.
    hair->RenderRecords(records.data(), records.data() + records.size());
    hair->End();
  }
  void SetAmbient(float level) {
    const float ambient[4] = {level, level, level, 1.0f};
    gfx->SetAmbientColour(ambient);
  }

  std::unique_ptr<REHair> hair;
};

TEST_F(HairTest, FourShadersInRequestOrderAllSkinned) {
  const std::vector<ShaderBuffer*> requested = RequestedShaders({"HairVS", "HairPS"});
  const std::vector<ShaderBuffer*> expected = {
      gfx->GetShader(SHADER_VERTEX, "HairVS", {"SKIN"}, "vs_3_0"),
      gfx->GetShader(SHADER_PIXEL, "HairPS", {"SKIN"}, "ps_3_0"),
      gfx->GetShader(SHADER_VERTEX, "HairVS", {"SKIN", "NUM_POSITIONAL_LIGHTS 2"}, "vs_3_0"),
      gfx->GetShader(SHADER_PIXEL, "HairPS", {"SKIN", "NUM_POSITIONAL_LIGHTS 2"}, "ps_3_0")};
  EXPECT_EQ(expected, requested);
  // The accessors are listed in request order, so this also catches a swap between the unlit and
  // lit pairs or between the two stages.
  EXPECT_EQ(expected, (std::vector<ShaderBuffer*>{hair->GetUnlitVertexShader(), hair->GetUnlitPixelShader(),
                                                  hair->GetLitVertexShader(), hair->GetLitPixelShader()}));
  ExpectCompiled(requested);
}

TEST_F(HairTest, BeginSetsBlendingAlphaTestAndCullByPass) {
  // Only the alpha comparison and the cull mode vary by pass. The blend fields and both enable
  // bits must be the same in all four cases, so even the opaque pass keeps blending and the alpha
  // test on.
  struct Case {
    int pass;
    uint32_t alphaFunc, cull;
  } cases[] = {{RENDERPASS_OPAQUE, 3, 1}, {8, 7, 3}, {RENDERPASS_BLENDED, 7, 2}, {RENDERPASS_PLAIN, 7, 2}};
  const GfxRenderState& state = gfx->GetPendingState();
  for (const Case& c : cases) {
    hair->Setup();
    hair->Begin(c.pass);
    EXPECT_EQ(c.alphaFunc, (state.wordB >> 19) & 0x1Fu) << c.pass;
    EXPECT_EQ(c.cull, (state.wordA >> 4) & 0xFu) << c.pass;
    EXPECT_EQ(5u, (state.wordB >> 10) & 0x3Fu) << c.pass;
    EXPECT_EQ(6u, (state.wordA >> 24) & 0x3Fu) << c.pass;
    EXPECT_EQ(1u, (state.wordB >> 16) & 7u) << c.pass;
    EXPECT_EQ(1u, (state.wordB >> 8) & 1u) << c.pass;
    EXPECT_EQ(1u, (state.wordB >> 9) & 1u) << c.pass;
  }
}

TEST_F(HairTest, SheetValuesUploadOnlyWhenTheSheetChangesAndPassFiveWantsFullAlpha) {
  TextureSheet* sheet = MakeSheet();
  TextureSheetValues& v = sheet->MutableValues();
  v.specularSize = 20.0f, v.specularPower = 0.5f, v.opacity = 0.8f, v.alphaThreshold = 60;
  v.secondaryHighlightShift = 0.2f, v.highlightBumpScale = 3.0f;
  const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  for (int i = 0; i < 4; ++i) v.materialColor[i] = colour[i];
  RenderInstance* first = Wall(sheet, nullptr);
  RenderInstance* second = Wall(sheet, nullptr);
  // The two instances share a sheet but differ in opacity, so c12 shows whose values were uploaded
  // last.
  first->opacity = 0.5f;
  second->opacity = 0.25f;
  hair->Setup();
  hair->Begin(RENDERPASS_BLENDED);
  hair->RenderPointer(first);
  const float* c12 = PixelConstant(12);
  EXPECT_FLOAT_EQ(20.0f, c12[0]);
  EXPECT_FLOAT_EQ(0.5f, c12[1]);
  // The third component is the sheet's opacity times the instance's: 0.8 * 0.5 = 0.4.
  EXPECT_FLOAT_EQ(0.4f, c12[2]);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(colour[i], PixelConstant(6)[i]);
  EXPECT_FLOAT_EQ(0.2f, PixelConstant(7)[0]);
  EXPECT_FLOAT_EQ(3.0f, PixelConstant(7)[1]);
  const GfxRenderState& state = gfx->GetPendingState();
  // In the blended pass the alpha reference is the sheet's own threshold.
  EXPECT_EQ(60u, (state.wordA >> 8) & 0xFFu);
  // The second instance shares the sheet: the first one's v stays.
  PoisonPixel(12);
  hair->RenderPointer(second);
  EXPECT_TRUE(IsPoisonedPixel(12));
  // Pass 5 passes only texels of alpha 255.
  hair->Begin(RENDERPASS_OPAQUE);
  hair->RenderPointer(second);
  EXPECT_EQ(255u, (state.wordA >> 8) & 0xFFu);
  // Setup forgets the sheet.
  hair->Setup();
  hair->Begin(RENDERPASS_BLENDED);
  hair->RenderPointer(second);
  // The upload now happens with the second instance's opacity: 0.8 * 0.25 = 0.2.
  EXPECT_FLOAT_EQ(0.2f, PixelConstant(12)[2]);
}

TEST_F(HairTest, TheLightSetPicksTheShaderPairAndAnInstanceWithoutOneDrawsUnlitByPositionalLights) {
  TextureSheet* sheet = MakeSheet();
  Light* lamp = MakeLight(LIGHT_POINT, Vector(0, 0, 8), 4.0f);
  // A set with a count of 0 must behave like no set at all, so both kinds of unlit instance appear
  // in the steps.
  LightConfiguration none = {nullptr, nullptr, 0}, one = {lamp, nullptr, 1};
  const GfxRenderState& state = gfx->GetPendingState();
  struct Step {
    const LightConfiguration* set;
    // The steps cover the first draw, a repeated set, lit to unlit, unlit to unlit by the other
    // route, and back to lit.
    bool lit;
  } steps[] = {{nullptr, false}, {&one, true}, {&one, true}, {&none, false}, {nullptr, false}, {&one, true}};
  hair->Setup();
  hair->Begin(RENDERPASS_BLENDED);
  for (const Step& step : steps) {
    // Another effect's shaders in between do not stick.
    gfx->GetPendingState().SetPixelShader(nullptr);
    // Begin has to make the effect choose its shaders again. If the last choice were remembered
    // across it, a repeated step such as the second lit one would keep the null pixel shader.
    hair->Begin(RENDERPASS_BLENDED);
    hair->RenderPointer(Wall(sheet, step.set));
    EXPECT_EQ(step.lit ? hair->GetLitPixelShader() : hair->GetUnlitPixelShader(), state.pixelShader);
    EXPECT_EQ(step.lit ? hair->GetLitVertexShader() : hair->GetUnlitVertexShader(), state.vertexShader);
  }
  // The lit instance's block went to PS c32-c39: the lamp's colour in c34.
  EXPECT_FLOAT_EQ(hair->GetLightBlock().registers[2].x, PixelConstant(34)[0]);
  // A non-zero colour rules out the comparison above passing on two zeros.
  EXPECT_GT(PixelConstant(34)[0], 0.0f);
  // The same set and world again: neither the colours nor the positions.
  RenderInstance* again = Wall(sheet, &one);
  // This first draw brings a new world pointer and may upload. Only the second one, after the
  // poison, repeats both the set and the world.
  hair->RenderPointer(again);
  PoisonPixel(32);
  hair->RenderPointer(again);
  EXPECT_TRUE(IsPoisonedPixel(32));
}

TEST_F(HairTest, WorldConstantsFollowTheWorldPointer) {
  TextureSheet* sheet = MakeSheet();
  Light* sun = Sun(1.0f);
  // A quarter turn about the y axis takes the sun away from its default direction, so a constant
  // that ignored the light's orientation would fail.
  sun->GetTransform().SetLocalOrient(AxisQuaternion(1, 3.14159265f / 2), 16);
  sun->shadowMapIndex = 0;
  // The translation makes the shadow matrix differ from the identity, so leaving it out of the
  // product below would show.
  sun->shadowMatrix.MakeTranslation(0, 0, 3);
  RenderInstance* instance = Wall(sheet, nullptr);
  // The matrix is changed before the first draw, since a later draw with the same world pointer
  // uploads nothing.
  transforms.back()->world.MakeTranslation(1, 2, 3);
  master->GetView().eye = Vector4(0, 0, -1, 1);
  hair->Setup();
  hair->SetDirectionalLight(sun, 0);
  hair->Begin(RENDERPASS_BLENDED);
  hair->RenderPointer(instance);
  const Matrix44& world = transforms.back()->world;
  ExpectMatrix(world * master->GetView().viewProjection, VertexConstant(0), "VS c0");
  // Both stages get the same object-space eye. The world only translates, so it is the eye minus
  // the translation: (0, 0, -1) - (1, 2, 3) = (-1, -2, -4), with w at 0.
  for (const float* eye : {PixelConstant(10), VertexConstant(5)}) {
    EXPECT_FLOAT_EQ(-1.0f, eye[0]);
    EXPECT_FLOAT_EQ(-2.0f, eye[1]);
    EXPECT_FLOAT_EQ(-4.0f, eye[2]);
    EXPECT_FLOAT_EQ(0.0f, eye[3]);
  }
  // The world has no rotation, so the light's direction is the same in object space and can be
  // compared without a transform.
  const Vector z = sun->GetWorldMatrix().GetRow(2).GetNormalized();
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(-(&z.x)[i], PixelConstant(3)[i], 1e-5f) << i;
  // With row vectors the product reads left to right: object to world, world to the sun's shadow
  // space, then to the map's texture coordinates.
  ExpectMatrix(world * sun->shadowMatrix * master->GetShadowMap(0).texMatrix, VertexConstant(8), "VS c8");
  // The same world again uploads nothing; another world pointer does.
  PoisonVertex(0);
  PoisonPixel(10);
  hair->RenderPointer(instance);
  EXPECT_TRUE(IsPoisonedVertex(0));
  EXPECT_TRUE(IsPoisonedPixel(10));
  // A new wall brings its own transform and so another world pointer, while the sheet and the
  // light set stay the same.
  hair->RenderPointer(Wall(sheet, nullptr));
  EXPECT_FALSE(IsPoisonedVertex(0));
  EXPECT_FALSE(IsPoisonedPixel(10));
  // Without a shadow map this frame the shadow matrix stays.
  sun->shadowMapIndex = -1;
  PoisonVertex(8);
  hair->RenderPointer(Wall(sheet, nullptr));
  EXPECT_TRUE(IsPoisonedVertex(8));
}

TEST_F(HairTest, HardwareSkinnedInstancesSkinAndOthersDoNot) {
  TextureSheet* sheet = MakeSheet();
  vec<Matrix44> palette;
  Matrix44 bone;
  bone.MakeTranslation(5, 6, 7);
  // Bone 0 is the identity and bone 1 carries the translation, so a palette uploaded from the
  // wrong bone or offset is noticed.
  palette.PushBack(Matrix44::Identity());
  palette.PushBack(bone);
  meshes.emplace_back(MakeWallMesh(-1, -1, 1, 1, 5));
  // The instance is built by hand because it needs the palette's address and the bone count of 2;
  // the fixture's lists own it and its mesh.
  instances.emplace_back(new SkinnedRIHW(meshes.back().get(), &palette, 2, 0, 0));
  RenderInstance* skinned = instances.back().get();
  skinned->sheet = sheet;
  RenderInstance* plain = Wall(sheet, nullptr);
  hair->Setup();
  hair->Begin(RENDERPASS_BLENDED);
  hair->RenderPointer(skinned);
  EXPECT_NE(0, gfx->GetDevice()->GetVertexBools()[REHair::kSkinningBool]);
  // The second bone's translation in the palette's registers (three per bone).
  EXPECT_FLOAT_EQ(5.0f, VertexConstant(43)[3]);
  EXPECT_FLOAT_EQ(7.0f, VertexConstant(45)[3]);
  // The plain instance follows within the same Begin, so the switch has to be cleared per draw or
  // it would be skinned with the previous palette.
  hair->RenderPointer(plain);
  EXPECT_EQ(0, gfx->GetDevice()->GetVertexBools()[REHair::kSkinningBool]);
}

TEST_F(HairTest, PassEightDrawsTheRecordsBackwards) {
  std::vector<RenderRecord> records;
  for (int k = 0; k < 3; ++k) {
    TextureSheet* sheet = MakeSheet();
    // The red material value numbers the sheet. Each record has its own sheet, so each draw
    // uploads c6 and the recorded values spell out the draw order.
    sheet->MutableValues().materialColor[0] = static_cast<float>(k);
    records.push_back(RecordOf(Wall(sheet, nullptr)));
  }
  const struct {
    int pass;
    std::vector<float> order;
  } cases[] = {{8, {2, 1, 0}}, {RENDERPASS_BLENDED, {0, 1, 2}}};
  for (const auto& c : cases) {
    hair->Setup();
    hair->Begin(c.pass);
    PoisonPixel(6);
    // The recorder is emptied after Setup, Begin and the poison, so only uploads made by
    // RenderRecords are counted.
    D3D9Recorder::Get().Clear();
    hair->RenderRecords(records.data(), records.data() + records.size());
    EXPECT_EQ(c.order, PixelUploads(6)) << c.pass;
  }
}

TEST_F(HairTest, PixelsAreTheTexelTimesMaterialTimesAmbientSunAndLamp) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  TextureSheet* sheet = MakeTexturedSheet("/textures/hair.bmp", 8, 8, HairTexel);
  ASSERT_NE(nullptr, sheet);
  const float material[3] = {1.0f, 0.5f, 0.75f};
  for (int i = 0; i < 3; ++i) sheet->MutableValues().materialColor[i] = material[i];
  sheet->MutableValues().specularPower = 0.0f;  // no highlights
  const float ambient = 0.2f, brightness = 0.5f;
  SetAmbient(ambient);
  Light* sun = Sun(brightness);
  Light* lamp = MakeLight(LIGHT_POINT, Vector(0, 0, 8), 4.0f);
  lamp->SetColor(Vector4(1, 1, 1, 1));
  // A start of 0 makes the lamp fade linearly from its centre to its radius of 4.
  lamp->SetAttnStart(0.0f);
  LightConfiguration lit = {lamp, nullptr, 1};
  // Left: lit by the lamp; right: no light set, so no lamp.
  RenderInstance* left = MakeInstance(MakeWallMesh(-4, -2, 0, 2, 10), sheet);
  static_cast<MeshRI*>(left)->lightSet = &lit;
  RenderInstance* right = MakeInstance(MakeWallMesh(0, -2, 4, 2, 10), sheet);
  DrawFrame({left, right}, sun);
  const float texel[3] = {0xC0 / 255.0f, 0x80 / 255.0f, 0x40 / 255.0f};
  struct Probe {
    Vector p;
    bool byLamp;
  } probes[] = {{Vector(-0.5f, 0, 10), true}, {Vector(-2.5f, 1, 10), true}, {Vector(2.5f, 1, 10), false}};
  const Matrix44& projection = master->GetView().viewProjection;
  for (const Probe& probe : probes) {
    // The point of the wall the probe's pixel samples (Direct3D 9 samples a
    // pixel at its top left corner).
    const Vector4 clip = projection.Transform(Vector4(probe.p, 1.0f));
    // The floor picks the pixel that covers the probe. Its corner is then projected back onto the
    // wall at depth 10, which holds for an eye at the origin looking along +z.
    const float px = std::floor((clip.x / clip.w * 0.5f + 0.5f) * kWidth);
    const float py = std::floor((0.5f - clip.y / clip.w * 0.5f) * kHeight);
    const Vector centre((px / kWidth * 2 - 1) * 10 / projection.At(0, 0), (1 - py / kHeight * 2) * 10 / projection.At(1, 1),
                        10);
    // The sun meets the wall head-on, so it adds its full brightness: 0.2 + 0.5 = 0.7 before the
    // lamp.
    float light = ambient + brightness;
    if (probe.byLamp) {
      const Vector toLamp = Vector(0, 0, 8) - centre;
      const float d = std::sqrt(toLamp.LengthSquared());
      // For the probe at (-2.5, 1, 10), ignoring the pixel snap, d is about 3.35, so the
      // attenuation is about 0.16. The lamp stands 2 in front of the wall, so N.L is 2 / 3.35,
      // about 0.6, and it adds roughly 0.1.
      const float attenuation = std::max(0.0f, std::min(1.0f, 1.0f - d / 4.0f));
      light += attenuation * (2.0f / d);  // N.L with the normal towards -z
    }
    float expected[3];
    for (int c = 0; c < 3; ++c) expected[c] = texel[c] * material[c] * light;
    EXPECT_TRUE(Near(BackBufferAt(probe.p), expected, 2)) << probe.p.x << "," << probe.p.y;
  }
}

TEST_F(HairTest, PassFivePassesOnlyFullyOpaqueTexels) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  TextureAssetRecipe recipe;
  recipe.path = "/textures/halfhair.bmp";
  recipe.alpha = true;
  recipe.colour = HalfOpaqueTexel;
  // The id listed here is the one FindSheet is asked for below.
  recipe.sheetIds = {1};
  Texture* texture = textures->Load(recipe);
  ASSERT_NE(nullptr, texture);
  TextureSheet* sheet = TextureAssetKit::FindSheet(texture, 1);
  sheet->MutableValues().specularPower = 0.0f;
  // Full ambient and no sun leave the texel's colour unscaled, so the expected values are its own
  // bytes.
  SetAmbient(1.0f);
  DrawFrame({MakeInstance(MakeWallMesh(-4, -2, 4, 2, 10), sheet)}, nullptr, RENDERPASS_OPAQUE);
  const float opaque[3] = {0x40 / 255.0f, 0xC0 / 255.0f, 0x80 / 255.0f}, cleared[3] = {0, 0, 0};
  EXPECT_TRUE(Near(BackBufferAt(Vector(-2, 0, 10)), opaque, 2));
  // The right half's alpha of 200 fails against the reference of 255, so the cleared black stays
  // instead of a blend.
  EXPECT_TRUE(Near(BackBufferAt(Vector(2, 0, 10)), cleared, 1));
}

}  // namespace
