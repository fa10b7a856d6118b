// The forward grass effect (entries 18 and 19), driven by calls as the
// terrain would make them: its shader table, the per-sector states and
// shaders by pass, light count and detail light model, the directional
// light's constants and the collision shader switch.
#include "kernel/rendering/rendereffect/reforwardgrass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/scenegraph/light.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

// Each test starts with a live effect plus one grass and one detail asset. Their ranges differ, 8
// and 4, so the fade constants tell which asset was used.
class ForwardGrassTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    // The effect has to exist before the compile step below, because the tests expect the shaders
    // it asked for to be compiled.
    effect.reset(new REForwardGrass());
    CompileAndLoadTextures();
    // Registration fills in s_type, which the CreateAsset calls below dereference, so a failure
    // here has to stop the set-up.
    ASSERT_NE(nullptr, GrassAsset::Register());
    ASSERT_NE(nullptr, DetailMeshAsset::Register());
    grass = CastToGrassAsset(GrassAsset::s_type->CreateAsset(nullptr));
    grass->SetRange(8.0f);
    detail = CastToDetailMeshAsset(DetailMeshAsset::s_type->CreateAsset(nullptr));
    detail->SetRange(4.0f);
  }
  void TearDown() override {
    // Teardown order matters: the effect goes first, then the assets, and only then the types they
    // were created from.
    effect.reset();
    DeleteEntity(grass);
    DeleteEntity(detail);
    DetailMeshAsset::Unregister();
    GrassAsset::Unregister();
    DeferredEffectTest::TearDown();
  }
  // The tests compare the returned pointers, so they rely on an equal kind, name, define list and
  // profile giving back the same buffer.
  ShaderBuffer* Requested(int kind, const char* name, std::initializer_list<const char*> defines) {
    return gfx->GetShader(kind, name, defines, kind == SHADER_PIXEL ? "ps_3_0" : "vs_3_0");
  }
  const GfxRenderState& State() { return gfx->GetPendingState(); }
  // A sector's light set of `count` point lights.
  const LightConfiguration* Lights(int count) {
    // Only two light slots exist, so a count of 3 fills both and still reports 3, which exercises
    // the clamp. The result points at a member, so the next call overwrites the set handed out
    // before.
    set = {nullptr, nullptr, count};
    if (count > 0) set.light0 = MakeLight(LIGHT_POINT, Vector(1, 2, 3), 5.0f);
    if (count > 1) set.light1 = MakeLight(LIGHT_POINT, Vector(-1, 2, 3), 5.0f);
    return &set;
  }

  std::unique_ptr<REForwardGrass> effect;
  GrassAsset* grass = nullptr;
  DetailMeshAsset* detail = nullptr;
  LightConfiguration set = {nullptr, nullptr, 0};
};

TEST_F(ForwardGrassTest, EighteenShadersInTableOrderWithTheirDefines) {
  // n is the positional light count. The shadow casting define is one higher, so n = 0 asks for 0
  // positional and 1 casting, and n = 2 for 2 and 3.
  for (int n = 0; n < 3; ++n) {
    const std::string lights = "NUM_POSITIONAL_LIGHTS " + std::to_string(n);
    const std::string casting = "NUM_SHADOW_CASTING_LIGHTS " + std::to_string(n + 1);
    // These pointers borrow from the two strings above and are valid only within this iteration.
    const char* l = lights.c_str();
    const char* c = casting.c_str();
    EXPECT_EQ(Requested(SHADER_VERTEX, "GrassVS", {"NORMAL_GRASS", l, c}), effect->GetShader(0, n));
    EXPECT_EQ(Requested(SHADER_VERTEX, "GrassVS", {"NORMAL_GRASS", l, c, "GRASS_COLLISION"}), effect->GetShader(1, n));
    EXPECT_EQ(Requested(SHADER_VERTEX, "GrassVS", {"NORMAL_TERRAIN", l, c}), effect->GetShader(2, n));
    EXPECT_EQ(Requested(SHADER_VERTEX, "GrassVS", {"NORMAL_MESH", l, c}), effect->GetShader(3, n));
    // The complex row and the pixel row take no positional light define; their three variants
    // differ only in the casting count.
    EXPECT_EQ(Requested(SHADER_VERTEX, "GrassVS", {"NORMAL_COMPLEX", c}), effect->GetShader(4, n));
    EXPECT_EQ(Requested(SHADER_PIXEL, "GrassPS", {c}), effect->GetShader(5, n));
  }
  // Six rows of three variants give the eighteen shaders.
  std::vector<ShaderBuffer*> all;
  for (int row = 0; row < 6; ++row)
    for (int n = 0; n < 3; ++n) all.push_back(effect->GetShader(row, n));
  ExpectCompiled(all);
  ExpectCompiled(RequestedShaders({"MainPS"}));
}

// Per sector: shaders by pass and light count (clamped to 2, 0 without a
// set), the cell states, fade and collision constants, the eye.
TEST_F(ForwardGrassTest, AGrassSectorTakesItsShadersStatesAndConstants) {
  struct Case {
    int count;
    bool withSet;
    int n;
  } cases[] = {{0, false, 0}, {1, true, 1}, {2, true, 2}, {3, true, 2}};
  Matrix44 world = Matrix44::Identity();
  // A row-vector matrix keeps its translation in elements 12 to 14, so this moves the sector 2
  // along x. An eye at world x = 0 then lies at -2 in object space, as checked below.
  world.m[12] = 2.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    effect->Setup();
    effect->Begin(RENDERPASS_GRASS);
    effect->SetTransform(world);
    effect->SetGrassAsset(grass);
    // The light set comes last, after the transform and the asset, and the shader pair is read
    // straight after it.
    effect->SetSectorLights(c.withSet ? Lights(c.count) : nullptr);
    EXPECT_EQ(effect->GetShader(REForwardGrass::SHADERS_GRASS, c.n), State().vertexShader);
    EXPECT_EQ(effect->GetShader(REForwardGrass::SHADERS_PIXEL, c.n), State().pixelShader);
    gfx->ApplyStates(false);
    // Bits 4 to 7 of wordA hold the cull mode, and bits 8 to 15, checked below, the alpha
    // reference.
    EXPECT_EQ(1, (State().wordA >> 4) & 0xF) << "no culling";
    EXPECT_TRUE((State().wordB >> 8) & 1) << "blending";
    EXPECT_TRUE((State().wordB >> 9) & 1) << "alpha test";
    EXPECT_EQ(100u, (State().wordA >> 8) & 0xFF);
    ExpectMatrix(world * master->GetView().viewProjection, VertexConstant(0), "c0");
    EXPECT_FLOAT_EQ(-2.0f, VertexConstant(5)[0]) << "the eye in object space";
    // The fade slope is -4 divided by the asset's range, here -0.5 for a range of 8.
    EXPECT_FLOAT_EQ(-4.0f / 8.0f, VertexConstant(49)[0]);
    EXPECT_FLOAT_EQ(0.0f, VertexConstant(51)[2]) << "no spheres";
    EXPECT_EQ(0u, (State().samplers[0].state >> 8) & 3) << "grass clamps its atlas";
    // The switch changes only the vertex stage's row and keeps the light count n, so the collision
    // variant must match the standard one it replaces.
    effect->UseCollisionShader();
    EXPECT_EQ(effect->GetShader(REForwardGrass::SHADERS_GRASS_COLLISION, c.n), State().vertexShader);
    effect->UseStandardShader();
    EXPECT_EQ(effect->GetShader(REForwardGrass::SHADERS_GRASS, c.n), State().vertexShader);
    effect->End();
  }
}

TEST_F(ForwardGrassTest, DetailSectorsPickTheirVertexStageByLightModel) {
  struct Case {
    int lightModel;
    int row;
  } cases[] = {{0, REForwardGrass::SHADERS_TERRAIN_NORMAL}, {1, REForwardGrass::SHADERS_MESH_NORMAL},
               {2, REForwardGrass::SHADERS_COMPLEX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lightModel);
    detail->SetLightModelAsInt(c.lightModel);
    effect->Begin(RENDERPASS_DETAIL);
    effect->SetDetailMeshAsset(detail);
    // The register is poisoned just before the light set is given, so a write to c51 can only come
    // from that call.
    PoisonVertex(51);
    effect->SetSectorLights(Lights(1));
    EXPECT_EQ(effect->GetShader(c.row, 1), State().vertexShader);
    // With the detail range of 4 the slope is -1, which the grass asset's range of 8 could not
    // produce.
    EXPECT_FLOAT_EQ(-4.0f / 4.0f, VertexConstant(49)[0]) << "the detail fade";
    // Detail passes wrap the texture (u and v); the complex set-up sends c51.
    EXPECT_EQ(3u, (State().samplers[0].state >> 8) & 3);
    EXPECT_EQ(c.lightModel == 2, !IsPoisonedVertex(51));
    if (c.lightModel != 2) {
      EXPECT_EQ(effect->GetShader(REForwardGrass::SHADERS_PIXEL, 1), State().pixelShader);
    }
  }
}

// Without a sun the directional registers are zero; with one, its
// direction towards the light and colour in object space, the shadow fade.
TEST_F(ForwardGrassTest, TheDirectionalLightReachesTheVertexStage) {
  effect->Begin(RENDERPASS_GRASS);
  effect->SetTransform(Matrix44::Identity());
  effect->SetGrassAsset(grass);
  effect->SetSectorLights(nullptr);
  for (int reg : {26, 27, 6, 7})
    for (int k = 0; k < 4; ++k) EXPECT_EQ(0.0f, VertexConstant(reg)[k]) << reg;
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 10.0f);
  sun->SetColor(Vector4(1.0f, 0.5f, 0.25f, 1.0f));
  sun->m_brightness = 2.0f;
  // The attenuation start is a fraction of the light's radius: 0.5 of 10 starts the fade at
  // distance 5.
  sun->SetAttnStart(0.5f);
  effect->SetDirectionalLight(sun, 0);
  // The light set is given again because the sun's registers are read after this call; a null set
  // still lets the sun through.
  effect->SetSectorLights(nullptr);
  const Matrix44& w = sun->GetWorldMatrix();
  // Row 2 of the light's world matrix is the way it shines, so the negated row points towards the
  // light. The sector's transform is the identity, so object and world space agree.
  EXPECT_FLOAT_EQ(-w.At(2, 2), VertexConstant(26)[2]);
  // Colour is multiplied by brightness: red 1.0 * 2 = 2 and blue 0.25 * 2 = 0.5.
  EXPECT_FLOAT_EQ(2.0f, VertexConstant(27)[0]);
  EXPECT_FLOAT_EQ(0.5f, VertexConstant(27)[2]);
  EXPECT_FLOAT_EQ(2.0f, PixelConstant(2)[0]);
  // The fade is a line a * d + b with a = -1 / 5 = -0.2 and b = 2, which gives 1 at distance 5 and
  // 0 at distance 10.
  const float a = -1.0f / (10.0f - 5.0f);
  EXPECT_FLOAT_EQ(a, VertexConstant(6)[0]);
  EXPECT_FLOAT_EQ(-a * 10.0f, VertexConstant(6)[1]);
  EXPECT_FLOAT_EQ(1.0f, VertexConstant(6)[2]) << "a <= 0";
}

TEST_F(ForwardGrassTest, TheEffectTableHoldsOneObjectForEntriesEighteenAndNineteen) {
  RegisterRenderEffectCreators();
  RenderEffectManager::StaticInitialize();
  RenderEffectManager* manager = RenderEffectManager::GetInstance();
  ASSERT_NE(nullptr, manager);
  EXPECT_NE(nullptr, dynamic_cast<REForwardGrass*>(manager->GetEffect(18)));
  // Both entries must yield the same pointer, so state set through one entry is seen through the
  // other.
  EXPECT_EQ(manager->GetEffect(18), manager->GetEffect(19));
}

}  // namespace
