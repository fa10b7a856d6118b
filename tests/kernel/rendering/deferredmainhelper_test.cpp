// The deferred material state cache: its six levels, the gating of every
// upload by its dirty flags, the level selection and the light constants.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/rendereffect/deferredmainhelper.h"
#include "kernel/scenegraph/light.h"
#include "tests/kernel/rendering/cubemapnodekit.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

// Drives the material state cache through its setters and Apply, then reads back what reached the
// device: constant registers, pending render state and recorded calls. Each test gets a new cache
// built on the started master. Setters take the inputs, Apply commits them, and BeginPass supplies
// what holds for a whole pass. An untouched register looks like one rewritten with the same value,
// so tests poison registers or plant markers first, and call MarkAllDirty where an upload must not
// depend on a changed input.
class MainHelperTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    // TERRAIN_AO_FADEOUT stands both in the base and in the list of removed defines, so it must
    // leave levels 0 to 4 and stay in the unlit one. The cache comes before CompileAndLoadTextures
    // because building it requests the shaders.
    helper.reset(new DeferredMainHelper({"WET_SURFACE", "TANGENTSPACE", "TERRAIN_AO_FADEOUT"}, {"TERRAIN_AO_FADEOUT"}));
    CompileAndLoadTextures();
  }
  void TearDown() override {
    helper.reset();
    DeferredEffectTest::TearDown();
  }
  std::unique_ptr<DeferredMainHelper> helper;
};

TEST_F(MainHelperTest, SixLevelsFromTheBaseWithoutTheRemovedDefines) {
  // Every copy of a removed define goes, from the levels and the base; the
  // unlit level keeps the base as given.
  const std::initializer_list<const char*> levels[DeferredMainHelper::kLevels] = {
      {"TWO_SIDED", "DIR_LIGHT_ENABLE", "SPECULAR", "WET_SURFACE", "TANGENTSPACE"},
      {"TWO_SIDED", "DIR_LIGHT_ENABLE", "SPECULAR", "DIR_LIGHT_SHADOWS", "TANGENTSPACE", "TERRAIN_AO", "WET_SURFACE"},
      {"TWO_SIDED", "DIR_LIGHT_ENABLE", "SPECULAR", "DIR_LIGHT_SHADOWS", "TANGENTSPACE", "TERRAIN_AO",
       "CUBEMAP_REFLECTION", "WET_SURFACE"},
      {"TWO_SIDED", "DIR_LIGHT_ENABLE", "SPECULAR", "DIR_LIGHT_SHADOWS", "TANGENTSPACE", "TERRAIN_AO",
       "PLANAR_REFLECTION", "WET_SURFACE"},
      {"TWO_SIDED", "DIR_LIGHT_ENABLE", "SPECULAR", "DIR_LIGHT_SHADOWS", "TANGENTSPACE", "TERRAIN_AO",
       "PLANAR_REFLECTION", "SPECULAR_SIZE", "UV_CHANNEL_SELECTION", "TEXTURE_A0", "WET_SURFACE"},
      {"WET_SURFACE", "TANGENTSPACE", "TERRAIN_AO_FADEOUT", "UNLIT"}};
  std::vector<ShaderBuffer*> requested;
  for (ShaderBuffer* shader : gfx->GetShaders())
    if (std::string(shader->GetName().CStr()) == "DeferredMainPS") requested.push_back(shader);
  ASSERT_EQ(6u, requested.size());
  for (int level = 0; level < DeferredMainHelper::kLevels; ++level) {
    // Asking again with the same name, defines and profile must return the buffer already
    // requested, so comparing pointers compares whole define sets. Order counts too: level n has
    // to be request n, counted from 0.
    EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "DeferredMainPS", levels[level], "ps_3_0"), requested[level]) << level;
    EXPECT_EQ(requested[level], helper->GetPixelShader(level)) << level;
    if (Draws()) {
      EXPECT_GT(requested[level]->GetCode().Count(), 0) << requested[level]->GetKey().CStr();
    }
  }
}

TEST_F(MainHelperTest, UploadsAreGatedByTheirDirtyFlags) {
  TextureSheet* a = MakeSheet();
  TextureSheet* b = MakeSheet();
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 10.0f);
  Matrix44 world;
  world.MakeTranslation(1, 2, 3);
  helper->BeginPass(RENDERPASS_OPAQUE);
  helper->SetSheet(a);
  helper->SetLight(sun);
  helper->SetWorld(&world);
  helper->Apply();
  // 3 is the z of the translation (1, 2, 3). It shows that the first Apply did upload, without
  // which the silence tested next would prove nothing.
  EXPECT_FLOAT_EQ(3.0f, VertexConstant(33)[2]);  // the world's translation row
  // The same inputs again upload nothing: poisoned registers stay.
  const int pixelRegisters[] = {2, 3, 4, 11, 12, 15, 16, 22, 31, 36};
  const int vertexRegisters[] = {0, 5, 7, 30};
  for (int reg : pixelRegisters) PoisonPixel(reg);
  for (int reg : vertexRegisters) PoisonVertex(reg);
  D3D9Recorder::Get().Clear();
  helper->SetSheet(a);
  helper->SetLight(sun);
  helper->SetWorld(&world);
  helper->SetOpacity(1.0f, false);
  helper->Apply();
  EXPECT_TRUE(CallsOf(D3D9_SET_PIXEL_CONSTANTS).empty());
  EXPECT_TRUE(CallsOf(D3D9_SET_VERTEX_CONSTANTS).empty());
  for (int reg : pixelRegisters) EXPECT_TRUE(IsPoisonedPixel(reg)) << "c" << reg;
  // A sheet change alone: material, opacity, cube and shader; not the
  // transforms or the light.
  helper->SetSheet(b);
  helper->Apply();
  for (int reg : {11, 12, 15, 16, 22}) EXPECT_FALSE(IsPoisonedPixel(reg)) << "c" << reg;
  for (int reg : {2, 3, 4, 31, 36}) EXPECT_TRUE(IsPoisonedPixel(reg)) << "c" << reg;
  EXPECT_FALSE(IsPoisonedVertex(7));
  for (int reg : {0, 5, 30}) EXPECT_TRUE(IsPoisonedVertex(reg)) << "c" << reg;
  // Forced opacity re-uploads it; a new world the transforms.
  PoisonPixel(22);
  // The value is still 1, so the force argument has to cause this upload. Register 22 was poisoned
  // again because the sheet change had rewritten it.
  helper->SetOpacity(1.0f, true);
  helper->Apply();
  EXPECT_FALSE(IsPoisonedPixel(22));
  Matrix44 other;
  helper->SetWorld(&other);
  helper->Apply();
  EXPECT_FALSE(IsPoisonedVertex(0));
  EXPECT_TRUE(IsPoisonedPixel(3));
  // All dirty uploads everything.
  helper->MarkAllDirty();
  helper->Apply();
  // These three have held their poison through the sheet, opacity and world changes, so
  // MarkAllDirty alone accounts for the upload.
  for (int reg : {2, 3, 4}) EXPECT_FALSE(IsPoisonedPixel(reg)) << "c" << reg;
}

// A sheet asks for one level: 1 when plain, 2 for reflectionType 2, 3 for reflectionType 1, 4 for
// a second map channel. Under a lower limit the choice drops straight to 1, not to the next level
// down: a planar sheet with limit 2 takes 1, not the cube level 2. A limit of 0 or -1 gives 0.
TEST_F(MainHelperTest, LevelsByMaxLevelAndSheet) {
  TextureSheet* plain = MakeSheet();
  TextureSheet* planar = MakeSheet();
  planar->MutableValues().reflectionType = 1;
  TextureSheet* cube = MakeSheet();
  cube->MutableValues().reflectionType = 2;
  TextureSheet* secondChannel = MakeSheet();
  secondChannel->SetMapChannel(2, 1);
  struct Case {
    TextureSheet* sheet;
    int maxLevel;
    int level;
  } cases[] = {{plain, 4, 1},   {plain, 0, 0},  {planar, 4, 3}, {planar, 2, 1}, {cube, 4, 2}, {cube, 1, 1},
               {secondChannel, 4, 4}, {secondChannel, 3, 1}, {cube, -1, 0}};
  for (const Case& c : cases) {
    helper->SetSheet(c.sheet);
    // Neighbouring cases can share a sheet, as plain with 4 and then 0, so a new limit must by
    // itself make Apply choose again.
    helper->SetMaxLevel(c.maxLevel);
    helper->Apply();
    EXPECT_EQ(c.level, helper->GetLevel()) << c.maxLevel;
    EXPECT_EQ(helper->GetPixelShader(c.level), gfx->GetPendingState().pixelShader);
  }
}

// A cube sheet binds the cube map given for the draw (a terrain sector's
// own) on stage 6; without one, the cube map nearest the world's
// translation; with none anywhere, no reflection (PS c15 0).
TEST_F(MainHelperTest, TheGivenCubeMapIsBoundOnStageSixElseTheNearestOne) {
  TextureSheet* cube = MakeSheet();
  cube->MutableValues().reflectionType = 2;
  cube->MutableValues().reflectionLightFactor = 0.75f;
  std::unique_ptr<TextureBuffer> given(gfx->CreateTexture(0, 4, 4, GFX_TEXFMT_ARGB8, TEXKIND_STATIC_ONE_LEVEL, TEXDIM_2D));
  CubeMapNodeKit cubes(*textures);
  // Nodes around the world's translation for the first two cases, none after.
  TextureBuffer* nearest = cubes.AddWithNeighbours(Vector(3, 0, 0));
  ASSERT_NE(nullptr, nearest);
  Matrix44 world;
  world.At(3, 0) = 3.0f;
  helper->SetWorld(&world);
  helper->SetSheet(cube);
  struct Case {
    bool given, nodes;
    TextureBuffer* bound;
    float factor;
  } cases[] = {{true, true, given.get(), 0.75f},
               {false, true, nearest, 0.75f},
               {true, false, given.get(), 0.75f},
               {false, false, nullptr, 0.0f}};
  for (const Case& c : cases) {
    // Cleared nodes do not come back within the loop, so the cases that need them have to stand
    // first.
    if (!c.nodes) cubes.Clear();
    // Empties the stage, so that a texture bound by the case before cannot pass for a new one.
    gfx->GetPendingState().samplers[6].texture = nullptr;
    helper->SetCubeMap(c.given ? given.get() : nullptr);
    // Sheet and world stay the same in all the cases; marking everything dirty makes Apply settle
    // the cube map again.
    helper->MarkAllDirty();
    helper->Apply();
    EXPECT_EQ(c.bound, gfx->GetPendingState().samplers[6].texture) << c.given << c.nodes;
    EXPECT_FLOAT_EQ(c.factor, PixelConstant(15)[0]) << c.given << c.nodes;
  }
}

TEST_F(MainHelperTest, DirectionalLightConstants) {
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 20.0f);
  sun->SetColor(Vector4(0.5f, 0.25f, 1.0f, 1.0f));
  sun->m_brightness = 2.0f;
  sun->m_shadowPower = 0.5f;
  struct Case {
    bool causeShadows;
    bool effect;
    float shadowMaxRange;
    float a, b, c, d, power;
  } cases[] = {{false, false, 0, 0, 1, 0, 1, 0},
               // r 20, s 0.5: a = -1 / 10, b = 2.
               {true, false, 0, -0.1f, 2.0f, 0, 1, 0.5f},
               // m 10, n 7: c = -1 / 3, d = 10 / 3.
               {true, true, 10, -0.1f, 2.0f, -1.0f / 3, 10.0f / 3, 0.5f},
               // A range of 0 does not fade.
               {false, true, 0, 0, 1, 0, 1, 0}};
  for (const Case& k : cases) {
    sun->m_causeShadows = k.causeShadows ? 1 : 0;
    sun->SetAttnStart(0.5f);
    effects.active = k.effect;
    effects.values.shadowMaxRange = k.shadowMaxRange;
    master->Prepare();
    helper->SetLight(sun);
    // The same light pointer is set in every case, which alone uploads nothing; without this call
    // the registers would keep the constants of the previous case.
    helper->MarkAllDirty();
    helper->Apply();
    // c2 holds two linear ramps. With a = -0.1 and b = 2, a x distance + b is 1 at distance 10 and
    // 0 at the range of 20. With c = -1/3 and d = 10/3 the second ramp is 1 at 7 and 0 at 10. A
    // pair of 0 and 1 stays at 1 for any distance, so nothing fades.
    const float* c2 = PixelConstant(2);
    EXPECT_NEAR(k.a, c2[0], 1e-6f);
    EXPECT_NEAR(k.b, c2[1], 1e-5f);
    EXPECT_NEAR(k.c, c2[2], 1e-6f);
    EXPECT_NEAR(k.d, c2[3], 1e-5f);
    EXPECT_FLOAT_EQ(1.0f, PixelConstant(4)[0]);
    EXPECT_FLOAT_EQ(0.5f, PixelConstant(4)[1]);
    EXPECT_FLOAT_EQ(2.0f, PixelConstant(4)[2]);
    EXPECT_FLOAT_EQ(k.power, PixelConstant(4)[3]);
  }
  // Null is a valid light. Going from the sun to null is itself a change, so no MarkAllDirty is
  // needed before Apply.
  helper->SetLight(nullptr);
  helper->Apply();
  EXPECT_FLOAT_EQ(1.0f, PixelConstant(3)[0]);
  EXPECT_FLOAT_EQ(0.0f, PixelConstant(4)[0]);
  EXPECT_FLOAT_EQ(1.0f, PixelConstant(4)[3]);
}

TEST_F(MainHelperTest, CullModeByPassAndSideness) {
  TextureSheet* oneSided = MakeSheet();
  TextureSheet* twoSided = MakeSheet();
  twoSided->MutableValues().twoSided = 1;
  const int base = BaseCullModeOf(*gfx);
  struct Case {
    int pass;
    TextureSheet* sheet;
    int cull;
  } cases[] = {{RENDERPASS_OPAQUE, oneSided, base}, {RENDERPASS_OPAQUE, twoSided, 1},
               {RENDERPASS_REFLECTION_BLENDED, oneSided, 3}, {RENDERPASS_REFLECTION_BLENDED, twoSided, 1},
               {RENDERPASS_GRASS, twoSided, 9}};
  for (const Case& c : cases) {
    // 9 is a marker: the grass pass must leave it standing even for a two-sided sheet, while the
    // other passes must replace it.
    gfx->GetPendingState().SetCullMode(9);
    helper->BeginPass(c.pass);
    helper->SetSheet(c.sheet);
    helper->MarkAllDirty();
    helper->Apply();
    EXPECT_EQ(c.cull, static_cast<int>((gfx->GetPendingState().wordA >> 4) & 0xF)) << c.pass;
  }
}

TEST_F(MainHelperTest, BeginPassBindsTheLightBuffersAndTheEye) {
  master->GetView().eye = Vector4(1, 2, 3, 1);
  // Has to come before BeginPass, which uploads the eye: c35 carries its position and, as fourth
  // component, -1 for a reflection and 1 otherwise.
  helper->SetReflectionPass(true);
  helper->BeginPass(RENDERPASS_REFLECTION_OPAQUE);
  const GfxRenderState& state = gfx->GetPendingState();
  EXPECT_EQ(master->GetTarget(4).texture, state.samplers[8].texture);
  EXPECT_EQ(master->GetTarget(5).texture, state.samplers[9].texture);
  EXPECT_FLOAT_EQ(-1.0f, PixelConstant(35)[3]);
  EXPECT_FLOAT_EQ(2.0f, PixelConstant(35)[1]);
  // The whole screen: the view's screen positions read the targets at
  // their own texel centres.
  EXPECT_FLOAT_EQ(1.0f, PixelConstant(30)[0]);
  EXPECT_FLOAT_EQ(0.5f / kWidth, PixelConstant(30)[2]);
  helper->SetReflectionPass(false);
  helper->BeginPass(RENDERPASS_OPAQUE);
  EXPECT_FLOAT_EQ(1.0f, PixelConstant(35)[3]);
}

}  // namespace
