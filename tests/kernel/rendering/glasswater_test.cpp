// The forward glass and water effects: their shader requests, the light
// list between Begin and the draws (capped to the pixel registers), the
// constants of one instance, and the pixels of glass over a scene copy.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/rendering/rendereffect/reglass.h"
#include "kernel/rendering/rendereffect/rewater.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/light.h"
#include "libs/toolbox/quat.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

// Bits 8 to 10 of a sampler's packed state word. The instance test expects them clear on samplers
// 2, 3, 5 and 13.
const uint32_t kGlassWrapBits = 7u << 8;
// Bit 11 of the same word, checked on sampler 5 alone.
const uint32_t kGlassMipBit = 1u << 11;

// Owns one water and one glass effect per test. Tests queue lights, draw a wall and then read the
// constants, the pending state or the finished picture back through the base fixture.
class GlassWaterTest : public DeferredEffectTest {
protected:
  // Water is built before glass because the first test expects water's three shader requests ahead
  // of the single one glass adds. Both exist before the shaders are compiled.
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    water.reset(new REWater());
    glass.reset(new REGlass());
    CompileAndLoadTextures();
    savedClock = GetFrameClock();
  }
  // GetFrameClock returns a reference to a shared clock, so a time set by one test would carry
  // over into the next without this restore. The effects go before the base fixture is torn down.
  void TearDown() override {
    GetFrameClock() = savedClock;
    water.reset();
    glass.reset();
    DeferredEffectTest::TearDown();
  }
  // The wall lies in the plane z = 5 and spans -1 to 1 in x and y. The glass test intersects its
  // pixel rays with that plane, so the two must change together. A null sheet is allowed and makes
  // the case that must not draw.
  RenderInstance* Wall(TextureSheet* sheet) { return MakeInstance(MakeWallMesh(-1, -1, 1, 1, 5), sheet); }
  // toLight points from the surface towards the light. The light shines along its local +z, so +z
  // is turned onto the negated vector, and the shader constant comes back as toLight itself: (0,
  // 0, -1) in, (0, 0, -1) in c13.
  Light* Sun(const Vector& toLight, const Vector4& colour, float brightness) {
    Light* light = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 100.0f);
    light->GetTransform().SetLocalOrient(Quat::FromRotationArc(Vector(0, 0, 1), toLight * -1.0f), 16);
    light->SetColor(colour);
    light->m_brightness = brightness;
    return light;
  }
  // The expected list must hold four values, since all four components are read from it. The
  // tolerance is absolute, which suits constants of about this size.
  void ExpectPixel(int reg, std::vector<float> expected, const char* what) const {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(expected[static_cast<size_t>(c)], PixelConstant(reg)[c], 1e-5f) << what << " PS c" << reg;
  }
  void ExpectVertex(int reg, std::vector<float> expected, const char* what) const {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(expected[static_cast<size_t>(c)], VertexConstant(reg)[c], 1e-5f) << what << " VS c" << reg;
  }
  // Refers to the live pending state, not a snapshot, so each call sees what the latest Begin or
  // RenderPointer left there.
  const GfxRenderState& State() const { return gfx->GetPendingState(); }

  std::unique_ptr<REWater> water;
  std::unique_ptr<REGlass> glass;
  FrameClock savedClock;
};

TEST_F(GlassWaterTest, BothAskForThePairAndGlassAddsItsDefine) {
  const std::vector<ShaderBuffer*> requested = RequestedShaders({"GlassWaterVS", "GlassWaterPS"});
  // Water: plain, skinned, its pixel stage; glass finds the vertex stages
  // made and adds its own pixel stage.
  ASSERT_EQ(4u, requested.size());
  // Asking again with the same name, defines and profile must return the very buffer that was
  // requested, so comparing pointers is enough to tell the variants apart.
  EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "GlassWaterVS", {}, "vs_3_0"), requested[0]);
  EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "GlassWaterVS", {"SKIN"}, "vs_3_0"), requested[1]);
  EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "GlassWaterPS", {}, "ps_3_0"), requested[2]);
  EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "GlassWaterPS", {"GLASS"}, "ps_3_0"), requested[3]);
  // The two effects differ in their pixel stage alone; both must hold the same plain and skinned
  // vertex shaders.
  for (GlassWaterEffect* effect : {static_cast<GlassWaterEffect*>(water.get()), static_cast<GlassWaterEffect*>(glass.get())}) {
    EXPECT_EQ(requested[0], effect->GetVertexShader());
    EXPECT_EQ(requested[1], effect->GetSkinnedVertexShader());
  }
  EXPECT_EQ(requested[2], water->GetPixelShader());
  EXPECT_EQ(requested[3], glass->GetPixelShader());
  ExpectCompiled(requested);
}

// Two lights after Begin give two triples; Begin empties the list, and an
// empty list gives the neutral triple.
TEST_F(GlassWaterTest, LightTriplesFollowTheListOfTheCurrentBegin) {
  TextureSheet* sheet = MakeSheet();
  // The size passes straight into the highlight register, while the power is scaled by each
  // light's brightness: 0.5 x 2.0 = 1.0 for the first light and 0.5 x 0.5 = 0.25 for the second.
  sheet->MutableValues().specularSize = 20.0f;
  sheet->MutableValues().specularPower = 0.5f;
  Light* a = Sun(Vector(0, 0, -1), Vector4(1.0f, 0.5f, 0.25f, 1.0f), 2.0f);
  Light* b = Sun(Vector(0, 1, 0), Vector4(0.2f, 0.4f, 0.6f, 1.0f), 0.5f);
  RenderInstance* wall = Wall(sheet);
  for (RenderEffect* effect : {static_cast<RenderEffect*>(water.get()), static_cast<RenderEffect*>(glass.get())}) {
    effect->Setup();
    // This light is queued before Begin and must be dropped. If it survived, the first light would
    // also fill the second triple and the check of c16 would fail.
    effect->SetDirectionalLight(a, 0);
    effect->Begin(RENDERPASS_OPAQUE);
    effect->SetDirectionalLight(a, 0);
    effect->SetDirectionalLight(b, 0);
    // Poisoning removes values left by the previous effect, so a register passes only if this draw
    // wrote it. c19 has to stay poisoned because two triples end at c18.
    for (int reg = 13; reg <= 19; ++reg) PoisonPixel(reg);
    effect->RenderPointer(wall);
    ExpectPixel(13, {0, 0, -1, 0}, "first direction");
    // Colour times brightness, alpha included: (1, 0.5, 0.25, 1) x 2 gives (2, 1, 0.5, 2).
    ExpectPixel(14, {2.0f, 1.0f, 0.5f, 2.0f}, "first colour");
    ExpectPixel(15, {20.0f, 1.0f, 0, 0}, "first highlight");
    ExpectPixel(16, {0, 1, 0, 0}, "second direction");
    ExpectPixel(17, {0.1f, 0.2f, 0.3f, 0.5f}, "second colour");
    ExpectPixel(18, {20.0f, 0.25f, 0, 0}, "second highlight");
    EXPECT_TRUE(IsPoisonedPixel(19));
    effect->End();
    // A second Begin without lights. The neutral triple has to be written out, or the colours of
    // the previous draw would still light the wall.
    effect->Begin(RENDERPASS_OPAQUE);
    effect->RenderPointer(wall);
    ExpectPixel(13, {1, 0, 0, 0}, "no light");
    ExpectPixel(14, {0, 0, 0, 0}, "no light");
    ExpectPixel(15, {0, 0, 0, 0}, "no light");
    effect->End();
  }
}

// Each light takes three registers from 13; the list stops before the
// depth fade (20) and the viewport texel (21), which a third light's triple
// would overwrite.
TEST_F(GlassWaterTest, TheLightListStopsBelowTheDepthFadeAndTheViewportTexel) {
  const int cap = GlassWaterEffect::kMaxLights;
  EXPECT_EQ(2, cap);
  TextureSheet* sheet = MakeSheet();
  TextureSheetValues& v = sheet->MutableValues();
  v.useWaterDepthFade = 1;
  v.depthFogPower = 3.0f, v.depthFadeScale = 0.5f;
  Light* sun = Sun(Vector(0, 0, -1), Vector4(1, 1, 1, 1), 1.0f);
  glass->Setup();
  glass->Begin(RENDERPASS_BLENDED);
  // Seven calls for two places: the surplus lights are ignored and the count stays at the cap.
  for (int i = 0; i < cap + 5; ++i) glass->SetDirectionalLight(sun, 0);
  EXPECT_EQ(cap, glass->GetLights().Count());
  // With a first register of 13 and a cap of 2 this is 16, the start of the last triple that fits.
  const int last = GlassWaterEffect::kFirstLightRegister + 3 * (cap - 1);
  for (int reg = last; reg < Gfx::kPixelConstants; ++reg) PoisonPixel(reg);
  glass->RenderPointer(Wall(sheet));
  ExpectPixel(last, {0, 0, -1, 0}, "the last light");
  ExpectPixel(last + 1, {1, 1, 1, 1}, "the last light");
  // This is c19, where a third triple would begin.
  EXPECT_TRUE(IsPoisonedPixel(last + 3)) << "no third light";
  // The first component is the switch: 1 with the fade on, against -1 in the instance test where
  // it is off. The power and the scale follow.
  ExpectPixel(GlassWaterEffect::kDepthFadeRegister, {1.0f, 3.0f, 0.5f, 0.0f}, "the depth fade");
  EXPECT_FALSE(IsPoisonedPixel(GlassWaterEffect::kViewportTexelRegister)) << "the viewport texel";
  for (int reg = GlassWaterEffect::kViewportTexelRegister + 1; reg < Gfx::kPixelConstants; ++reg)
    EXPECT_TRUE(IsPoisonedPixel(reg)) << reg;
  // Begin keeps the storage but empties the list.
  glass->Begin(RENDERPASS_BLENDED);
  EXPECT_EQ(0, glass->GetLights().Count());
}

TEST_F(GlassWaterTest, InstanceConstantsOfWaterAndGlass) {
  const float ambient[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  gfx->SetAmbientColour(ambient);
  TextureSheet* sheet = MakeSheet();
  sheet->SetRenderType(RENDERTYPE_WATER);
  TextureSheetValues& v = sheet->MutableValues();
  v.useWaterDepthFade = 0;
  v.depthFogPower = 3.0f, v.depthFadeScale = 0.5f;
  v.glassThickness = 0.7f, v.fresnelPower = 2.5f, v.maxReflection = 0.6f;
  v.reflectionLightFactor = 0.4f, v.reflectionBumpPower = 0.05f, v.refractionBumpPower = 0.03f;
  v.uvOffset[0] = 0.25f, v.uvOffset[1] = 0.5f;
  const float colour[4] = {0.3f, 0.6f, 0.9f, 0.8f};
  for (int c = 0; c < 4; ++c) v.materialColor[c] = colour[c];
  RenderInstance* wall = Wall(sheet);
  Matrix44 world;
  world.MakeTranslation(1, 2, 3);
  // Overwrites the transform of the wall made just above. It is the last one in the list, so no
  // other instance may be created in between.
  transforms.back()->world = world;
  GetFrameClock().scaledTime = 0.5f;
  // Draws are counted relative to this point, so earlier recorded calls do not matter.
  const size_t draws = CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size();
  water->Setup();
  water->Begin(RENDERPASS_OPAQUE);
  EXPECT_EQ(water->GetPixelShader(), State().pixelShader);
  State();
  // Blending is switched on beforehand so that the check below proves water turns it off, rather
  // than finding it off already.
  gfx->GetPendingState().SetAlphaBlendEnable(true);
  water->RenderPointer(wall);
  EXPECT_EQ(draws + 1, CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size());
  EXPECT_EQ(water->GetVertexShader(), State().vertexShader);
  EXPECT_FALSE(State().wordB & (1u << 8)) << "water does not blend";
  const RenderView& view = master->GetView();
  ExpectMatrix(world * view.viewProjection, VertexConstant(0), "VS c0");
  ExpectMatrix(world * view.viewMatrix, VertexConstant(4), "VS c4");
  ExpectMatrix(world * view.viewProjection, PixelConstant(7), "PS c7");
  // The eye sits at the world origin and the wall is moved by (1, 2, 3), so in the wall's own
  // space the eye is at (-1, -2, -3). The pixel stage gets the same value in c3.
  ExpectVertex(9, {-1, -2, -3, 0}, "object eye");
  ExpectVertex(10, {0.25f, 0.5f, 0, 0}, "uv offset");
  ExpectPixel(0, {1.0f / kWidth, 1.0f / kHeight, 0.5f / kWidth, 0.5f / kHeight}, "screen texel");
  ExpectPixel(1, {0.7f, 2.5f, 0.6f, 0}, "glass");
  ExpectPixel(2, {0.4f, 0.05f, 0.03f, 0}, "bumps");
  ExpectPixel(3, {-1, -2, -3, 0}, "object eye");
  ExpectPixel(4, {0.1f, 0.2f, 0.3f, 0}, "ambient");
  ExpectPixel(5, {0.3f, 0.6f, 0.9f, 0.8f}, "material colour");
  ExpectPixel(20, {-1, 3.0f, 0.5f, 0}, "depth fade off, power unclamped");
  // The wave angle is six radians per second of scaled time: 0.5 s gives 3 radians, so c6 holds
  // about (-0.990, -0.141, 0.141, -0.990).
  const float t = 0.5f * 6.0f;
  ExpectPixel(6, {std::cos(t), -std::sin(t), std::sin(t), std::cos(t)}, "wave rotation");
  // Target 10 is the scene copy that the picture tests below fill before drawing.
  EXPECT_EQ(master->GetTarget(10).texture, State().samplers[2].texture);
  EXPECT_EQ(0u, State().samplers[2].state & kGlassWrapBits);
  EXPECT_EQ(0u, State().samplers[3].state & kGlassWrapBits);
  EXPECT_EQ(master->GetTarget(3).texture, State().samplers[13].texture);
  EXPECT_EQ(0u, State().samplers[13].state & (0xFFu | kGlassWrapBits));
  // Checked first, because two null pointers would satisfy the comparison that follows.
  ASSERT_NE(nullptr, sheet->GetGradientTexture());
  EXPECT_EQ(sheet->GetGradientTexture(), State().samplers[5].texture);
  EXPECT_EQ(0u, State().samplers[5].state & (0xFFu | kGlassWrapBits | kGlassMipBit));
  // A standing clock keeps the rotation.
  water->RenderPointer(wall);
  ExpectPixel(6, {std::cos(t), -std::sin(t), std::sin(t), std::cos(t)}, "standing clock");
  water->End();
  // Water left blending off, so finding it on after this draw shows that glass sets it itself.
  glass->Begin(RENDERPASS_BLENDED);
  glass->RenderPointer(wall);
  EXPECT_TRUE(State().wordB & (1u << 8)) << "glass blends";
  EXPECT_EQ(glass->GetPixelShader(), State().pixelShader);
  // Nothing to draw: no instance, no sheet.
  glass->RenderPointer(nullptr);
  glass->RenderPointer(Wall(nullptr));
  // Two water draws and one glass draw. The null instance and the wall without a sheet add none.
  EXPECT_EQ(draws + 3, CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size());
}

TEST_F(GlassWaterTest, SkinnedInstancesUseTheSkinnedStageAndUploadTheirBones) {
  TextureSheet* sheet = MakeSheet();
  // One bone that only translates. The instance is given a pointer to this palette, so the palette
  // has to stay alive until the draw is done.
  vec<Matrix44> palette(RenderEffect::kMemoryCategory, ALLOCATOR_DEFAULT);
  Matrix44 moved;
  moved.MakeTranslation(4, 5, 6);
  palette.PushBack(moved);
  // The mesh is handed to the fixture's list, and the instance receives just a raw pointer to it.
  meshes.emplace_back(MakeWallMesh(-1, -1, 1, 1, 5));
  SkinnedRIHW skinned(meshes.back().get(), &palette, 1, 0, 0);
  skinned.sheet = sheet;
  glass->Begin(RENDERPASS_BLENDED);
  glass->RenderPointer(&skinned);
  EXPECT_EQ(glass->GetSkinnedVertexShader(), State().vertexShader);
  // Bones start at c40, with the translation in the fourth component of each row: the first row is
  // (1, 0, 0, 4).
  EXPECT_FLOAT_EQ(4.0f, VertexConstant(40)[3]);
}

// Glass 5 m ahead over a scene copy of one colour, lit by one light at an
// angle: every pixel follows the glass rule of GlassWaterPS at the point
// of the wall it shows.
TEST_F(GlassWaterTest, GlassOverASceneCopyFollowsTheGlassRule) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  const float scene[4] = {0.2f, 0.6f, 0.4f, 1.0f};
  // With a single colour in the copy, the place where the glass samples it cannot affect the
  // result.
  master->ClearTarget(10, scene);
  const float ambient[4] = {0.3f, 0.2f, 0.1f, 1.0f};
  gfx->SetAmbientColour(ambient);
  // Every texel is the same as well, so texture coordinates and filtering drop out. Its bytes,
  // read as red, green and blue, are the texel values used below.
  TextureSheet* sheet = MakeTexturedSheet("/textures/glass.bmp", 4, 4, [](int, int) { return 0xFFE0C0A0u; });
  ASSERT_NE(nullptr, sheet);
  TextureSheetValues& v = sheet->MutableValues();
  // No bump offset and no highlight, which leaves the tint, the diffuse light and the Fresnel
  // blend to be checked.
  v.refractionBumpPower = 0.0f;
  v.specularPower = 0.0f;
  v.glassThickness = 2.0f;
  v.fresnelPower = 0.5f;
  const float material[4] = {0.8f, 0.5f, 1.0f, 0.3f};
  for (int c = 0; c < 4; ++c) v.materialColor[c] = material[c];
  // Already of unit length (0.36 + 0.64 = 1). Against the wall normal (0, 0, -1) it gives the 0.8
  // used as nl below.
  const Vector toLight(0.0f, 0.6f, -0.8f);
  Light* sun = Sun(toLight, Vector4(0.9f, 0.7f, 0.5f, 1.0f), 1.0f);
  const float texel[3] = {0xE0 / 255.0f, 0xC0 / 255.0f, 0xA0 / 255.0f};
  struct Case {
    const char* what;
    float maxReflection;
  } cases[] = {{"refraction only", 0.0f}, {"with the Fresnel term", 1.0f}};
  // A maximum reflection of 0 makes the Fresnel factor 0, so the pixel is the tinted scene alone;
  // 1 blends in the lit surface.
  for (const Case& c : cases) {
    v.maxReflection = c.maxReflection;
    ClearBackBuffer();
    master->Prepare();
    vec<GfxRenderState>& stack = gfx->GetStateStack();
    stack.PushBack(gfx->GetPendingState());
    glass->Setup();
    glass->Begin(RENDERPASS_BLENDED);
    glass->SetDirectionalLight(sun, 0);
    glass->RenderPointer(Wall(sheet));
    glass->End();
    // Removes the state pushed above, so each case leaves the stack as deep as it found it.
    stack.Erase(stack.Count() - 1);
    const Matrix44 inverse = master->GetView().viewProjection.GetInverse();
    static const int kProbes[][2] = {{64, 36}, {56, 30}, {72, 42}, {58, 41}};
    for (const auto& xy : kProbes) {
      // The wall's point under the pixel (its centre at the whole coordinate).
      const float nx = static_cast<float>(xy[0]) / kWidth * 2.0f - 1.0f, ny = 1.0f - static_cast<float>(xy[1]) / kHeight * 2.0f;
      // Unprojects the pixel at depth 0 and depth 1, the ends of the Direct3D depth range. The
      // divide by w below is needed to turn both into points in space.
      const Vector4 a = inverse.Transform(Vector4(nx, ny, 0.0f, 1.0f)), b = inverse.Transform(Vector4(nx, ny, 1.0f, 1.0f));
      const Vector pa(a.x / a.w, a.y / a.w, a.z / a.w), pb(b.x / b.w, b.y / b.w, b.z / b.w);
      // Fraction of the way from the near to the far point at which the ray crosses z = 5.
      const float s = (5.0f - pa.z) / (pb.z - pa.z);
      const Vector p(pa.x + s * (pb.x - pa.x), pa.y + s * (pb.y - pa.y), 5.0f);
      // A probe outside the wall would show the cleared background, and the glass rule would not
      // apply to it.
      ASSERT_LT(std::fabs(p.x), 1.0f);
      ASSERT_LT(std::fabs(p.y), 1.0f);
      const float nv = 5.0f / std::sqrt(p.x * p.x + p.y * p.y + 25.0f);  // N = (0, 0, -1), V = -p / |p|
      // Seen nearly head on, 1 - nv is tiny: at p = (0.5, 0, 5) it is about 0.005. The exponent
      // 0.5 lifts that to about 0.07, enough to show in the picture.
      const float fresnel = c.maxReflection * std::pow(1.0f - nv, v.fresnelPower);
      // Tint strength, thickness times material alpha and capped at 1: 2.0 x 0.3 = 0.6 here.
      const float k = std::min(1.0f, v.glassThickness * material[3]);
      const float nl = 0.8f;
      const float lightColour[3] = {0.9f, 0.7f, 0.5f};
      float expected[3];
      for (int i = 0; i < 3; ++i) {
        const float tint = texel[i] * material[i];
        // Moves from the plain scene colour at k = 0 to the fully tinted one at k = 1. For red the
        // tint is about 0.703, so 0.2 becomes about 0.164.
        const float refracted = scene[i] * (1.0f + (tint - 1.0f) * k);
        const float lit = tint * (ambient[i] + nl * lightColour[i]);
        expected[i] = refracted + (lit - refracted) * fresnel;
      }
      IDirect3DSurface9* picture = static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface();
      EXPECT_TRUE(Near(picture->GetPixel(static_cast<uint32_t>(xy[0]), static_cast<uint32_t>(xy[1])), expected, 3))
          << c.what << " at " << xy[0] << "," << xy[1] << " fresnel " << fresnel;
    }
  }
}

// Drawn into a view that is only part of the target (a half or a quarter of
// a split screen), clear glass and clear water show the scene copy at the
// pixel they land on, not where their position across the view would fall
// across the whole screen.
TEST_F(GlassWaterTest, InAViewportTheSceneCopyIsReadWhereTheSurfaceDraws) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  const int cell = 4;
  // Cells of 4 x 4 pixels whose colour depends on their position, so a read from the wrong place
  // shows up as the wrong colour.
  FillTargetCells(10, cell, CellColour);
  TextureSheet* sheet = MakeTexturedSheet("/textures/clear.bmp", 4, 4, [](int, int) { return 0xFF406080u; });
  ASSERT_NE(nullptr, sheet);
  TextureSheetValues& v = sheet->MutableValues();
  // No bump, no tint (colour alpha 0, no depth fade), no Fresnel term and
  // no light: the scene copy alone.
  v.refractionBumpPower = 0.0f;
  v.useWaterDepthFade = 0;
  v.maxReflection = 0.0f;
  v.specularPower = 0.0f;
  const float material[4] = {0.5f, 0.5f, 0.5f, 0.0f};
  for (int c = 0; c < 4; ++c) v.materialColor[c] = material[c];
  // Larger than the usual wall so that it covers every probe in both views.
  RenderInstance* wall = MakeInstance(MakeWallMesh(-3, -2, 3, 2, 5), sheet);
  GfxViewport right = {kWidth / 2, 0, kWidth / 2, kHeight};
  GfxViewport quarter = {kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2};
  const struct {
    const char* what;
    GlassWaterEffect* effect;
    RenderInstance* instance;
    GfxViewport* view;
  } cases[] = {{"glass, right half", glass.get(), wall, &right},
               {"water, right half", water.get(), wall, &right},
               {"glass, lower right quarter", glass.get(), wall, &quarter},
               {"water, lower right quarter", water.get(), wall, &quarter}};
  // Places across the view that the wall covers.
  const float across[][2] = {{0.3f, 0.3f}, {0.5f, 0.5f}, {0.7f, 0.6f}, {0.4f, 0.7f}};
  for (const auto& c : cases) {
    ClearBackBuffer();
    master->Prepare();
    // The state keeps a pointer to the viewport, so the two view structures must outlive the
    // draws.
    gfx->GetPendingState().viewport = c.view;
    gfx->MarkDirty();
    vec<GfxRenderState>& stack = gfx->GetStateStack();
    stack.PushBack(gfx->GetPendingState());
    c.effect->Setup();
    c.effect->Begin(RENDERPASS_BLENDED);
    c.effect->RenderPointer(c.instance);
    c.effect->End();
    stack.Erase(stack.Count() - 1);
    for (const auto& f : across) {
      // Halfway across the right half is three quarters of the target's width. Reading the copy by
      // position within the view would instead fetch the cell at half the width.
      const int x = c.view->x + static_cast<int>(f[0] * static_cast<float>(c.view->width));
      const int y = c.view->y + static_cast<int>(f[1] * static_cast<float>(c.view->height));
      float expected[3];
      ChannelsOf(CellColour(x / cell, y / cell), expected);
      EXPECT_TRUE(Near(PictureAt(x, y), expected, 3)) << c.what << " at " << x << "," << y;
    }
    // A quarter of the way across lies outside both views, so the pixel must still be black from
    // the clear. The mask leaves alpha out of the comparison.
    EXPECT_EQ(0u, PictureAt(kWidth / 4, kHeight / 2) & 0xFFFFFFu) << c.what << ": left of the view";
  }
}

}  // namespace
