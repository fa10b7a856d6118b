// The light-layer effect: its shader variants, the variant each light
// draws with, the states and constants it hands the device per light.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/rendereffect/redeferredlightlayer.h"
#include "kernel/scenegraph/light.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

// Holds a fresh layer for each test, on top of the device, master and options that the base
// fixture supplies. The tests follow one path: MakeLight builds a light, EntryOf wraps it, Begin
// opens a pass, RenderLight handles the entry, and the results are read back from the pending
// device state and the pixel constants.
class LightLayerTest : public DeferredEffectTest {
protected:
  // The base fixture and the master have to be up before the layer is constructed, and the layer
  // has to exist before CompileAndLoadTextures so that the shaders it requested are there to be
  // compiled.
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    layer.reset(new REDeferredLightLayer());
    CompileAndLoadTextures();
  }
  // The layer goes first, while the device and master it was built on still exist.
  void TearDown() override {
    layer.reset();
    DeferredEffectTest::TearDown();
  }
  // Init comes before the assignments, so fields not named here keep their initial values. The
  // defaults matter to callers: index 3 and channel 1 are what a test gets when it passes just the
  // light.
  LightEntry EntryOf(Light* light, int index = 3, int channel = 1, bool outside = false) {
    LightEntry entry;
    entry.Init();
    entry.light = light;
    entry.index = index;
    entry.channel = channel;
    entry.outsideNearPlane = outside ? 1 : 0;
    entry.fade = 1.0f;
    return entry;
  }
  // The compare function sits in bits 19 to 23 of wordA, the cull mode in bits 4 to 7 and the
  // colour write mask in bits 0 to 3. A change to that packing has to be followed here and in the
  // masks used by the tests.
  int ZFunc() const { return static_cast<int>((gfx->GetPendingState().wordA >> 19) & 0x1F); }
  int Cull() const { return static_cast<int>((gfx->GetPendingState().wordA >> 4) & 0xF); }
  // Reads the bottom of the state stack instead of the pending state, so a cull mode changed by
  // RenderLight does not alter the reference value.
  int BaseCull() const { return static_cast<int>((gfx->GetStateStack()[0].wordA >> 4) & 0xF); }
  void ExpectPixel(int reg, float x, float y, float z, float w) const {
    const float* c = PixelConstant(reg);
    EXPECT_FLOAT_EQ(x, c[0]) << "c" << reg;
    EXPECT_FLOAT_EQ(y, c[1]) << "c" << reg;
    EXPECT_FLOAT_EQ(z, c[2]) << "c" << reg;
    EXPECT_FLOAT_EQ(w, c[3]) << "c" << reg;
  }

  std::unique_ptr<REDeferredLightLayer> layer;
};

// The slots follow a formula: six per light kind, in the order point, spot, box, frustum, then two
// per shadow mode (none, shadow map, stencil), plus one when textured. A textured spot with a
// shadow map is 6 + 2 + 1 = 9, and a plain frustum is 3 * 6 = 18.
TEST_F(LightLayerTest, VariantsAreRequestedInTheirOrder) {
  struct Variant {
    int slot;
    std::initializer_list<const char*> defines;
  } variants[] = {{0, {"POINT"}},
                  {1, {"POINT", "TEXTURED"}},
                  {2, {"POINT", "SHADOWMAP"}},
                  {3, {"POINT", "SHADOWMAP", "TEXTURED"}},
                  {4, {"POINT", "STENCIL_SHADOWS"}},
                  {5, {"POINT", "STENCIL_SHADOWS", "TEXTURED"}},
                  {6, {"SPOT"}},
                  {7, {"SPOT", "TEXTURED"}},
                  {8, {"SPOT", "SHADOWMAP"}},
                  {9, {"SPOT", "SHADOWMAP", "TEXTURED"}},
                  {10, {"SPOT", "STENCIL_SHADOWS"}},
                  {11, {"SPOT", "STENCIL_SHADOWS", "TEXTURED"}},
                  {12, {"BOX"}},
                  {13, {"BOX", "TEXTURED"}},
                  {18, {"FRUSTUM"}},
                  {19, {"FRUSTUM", "TEXTURED"}}};
  // Filtering by name keeps the order in which the device lists the shaders, which is what the
  // comparison below relies on. The size is asserted first because the loop indexes sixteen
  // entries.
  std::vector<ShaderBuffer*> requested;
  for (ShaderBuffer* shader : gfx->GetShaders())
    if (std::string(shader->GetName().CStr()) == "DeferredLightLayerPS") requested.push_back(shader);
  ASSERT_EQ(16u, requested.size());
  for (size_t k = 0; k < 16; ++k) {
    const Variant& v = variants[k];
    // Pointers are compared: asking again with the same name, defines and profile must give back
    // the very buffer the layer requested, which ties each slot to its defines.
    EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "DeferredLightLayerPS", v.defines, "ps_3_0"), requested[k]) << k;
    EXPECT_EQ(requested[k], layer->GetPixelShader(v.slot)) << k;
    EXPECT_EQ(std::string("ps_3_0"), requested[k]->GetProfile().CStr());
  }
  // Boxes and frustums have no shadowed variants, so the last four slots of their groups of six
  // stay null.
  for (int slot : {14, 15, 16, 17, 20, 21, 22, 23}) EXPECT_EQ(nullptr, layer->GetPixelShader(slot)) << slot;
  EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "DeferredLightLayerVS", nullptr, "vs_3_0"), layer->GetVertexShader());
  if (Draws()) {
    for (ShaderBuffer* shader : requested) EXPECT_GT(shader->GetCode().Count(), 0) << shader->GetKey().CStr();
    EXPECT_GT(layer->GetVertexShader()->GetCode().Count(), 0);
  }
}

// Shadow mode and texture are decided separately. Texture is dropped for points and at quality 0,
// so the textured spot there lands on 6 instead of 7. A shadow needs a kind that supports it,
// nonzero power, renderShadows and, with source 0, a shadowMapIndex other than -1; the stencil
// source works without a map.
TEST_F(LightLayerTest, EachLightDrawsWithTheVariantOfItsKindShadowAndTexture) {
  struct Case {
    const char* what;
    int type;
    bool textured, causeShadows;
    float shadowPower;
    int shadowMapIndex;
    int source;  // 0 shadow maps, 1 stencil
    int quality;
    bool renderShadows;
    int slot;
  } cases[] = {
      {"textured point stays untextured", LIGHT_POINT, true, false, 1, -1, 0, 2, true, 0},
      {"point with a shadow map", LIGHT_POINT, false, true, 1, 0, 0, 2, true, 2},
      {"point stencil-shadowed", LIGHT_POINT, false, true, 1, -1, 1, 2, true, 4},
      {"spot without a map is unshadowed", LIGHT_SPOT, false, true, 1, -1, 0, 2, true, 6},
      {"textured spot with a map", LIGHT_SPOT, true, true, 1, 1, 0, 2, true, 9},
      {"textured spot at LOW quality", LIGHT_SPOT, true, false, 1, -1, 0, 0, true, 6},
      {"spot of shadow power 0", LIGHT_SPOT, false, true, 0, 0, 0, 2, true, 6},
      {"shadows switched off", LIGHT_SPOT, false, true, 1, 0, 1, 2, false, 6},
      {"stencil spot textured", LIGHT_SPOT, true, true, 1, -1, 1, 2, true, 11},
      {"box never shadowed", LIGHT_BOX, true, true, 1, 0, 0, 2, true, 13},
      {"frustum never shadowed", LIGHT_FRUSTUM, false, true, 1, 0, 1, 2, true, 18},
  };
  for (const Case& c : cases) {
    Light* light = MakeLight(c.type, Vector(0, 0, 10), 5.0f);
    light->m_textured = c.textured ? 1 : 0;
    light->m_causeShadows = c.causeShadows ? 1 : 0;
    light->m_shadowPower = c.shadowPower;
    light->shadowMapIndex = c.shadowMapIndex;
    options.shaderQuality = c.quality;
    options.renderShadows = c.renderShadows;
    layer->Begin(RENDERPASS_LIGHTS_MAIN);
    layer->SetShadowSource(c.source);
    const LightEntry entry = EntryOf(light);
    // The choice is checked alone and then through RenderLight, so a correct slot that never
    // reaches the device still fails.
    EXPECT_EQ(c.slot, layer->ChoosePixelShaderSlot(entry)) << c.what;
    layer->RenderLight(entry);
    EXPECT_EQ(layer->GetPixelShader(c.slot), gfx->GetPendingState().pixelShader) << c.what;
  }
}

TEST_F(LightLayerTest, BeginBindsTheLightBuffersAndSharedState) {
  layer->Begin(RENDERPASS_LIGHTS_MAIN);
  const GfxRenderState& state = gfx->GetPendingState();
  EXPECT_EQ(master->GetTarget(4).surface, state.renderTargets[0]);
  EXPECT_EQ(master->GetTarget(5).surface, state.renderTargets[1]);
  EXPECT_EQ(master->GetTarget(0).surface, state.depthStencil);
  EXPECT_EQ(master->GetTarget(3).texture, state.samplers[0].texture);
  EXPECT_EQ(0u, state.samplers[0].state & (0xFFu | 3u << 8 | 1u << 11));  // point, clamped, no mips
  EXPECT_EQ(2, state.GetDepthMode());
  EXPECT_EQ(0u, (state.wordB >> 8) & 1u);  // no blending
  EXPECT_EQ(layer->GetVertexShader(), state.vertexShader);
  // The whole screen: a screen position reads the depth at its own texel
  // centre.
  ExpectPixel(4, 1.0f, 1.0f, 0.5f / kWidth, 0.5f / kHeight);
  // The last clear is the one that counts. Of the three low Direct3D clear flags just the colour
  // target may be set, since clearing depth would destroy the scene depth the lights are tested
  // against.
  const std::vector<D3D9Call> clears = CallsOf(D3D9_CLEAR);
  ASSERT_FALSE(clears.empty());
  EXPECT_EQ(1u, clears.back().a & 7u);
  EXPECT_EQ(0u, clears.back().b);
  // In Direct3D 9 the values 2 and 3 are the two opposite winding culls, so the inverted mode is
  // whichever of them the base state does not use.
  EXPECT_EQ(BaseCull() == 3 ? 2 : 3, layer->GetInvertedCullMode());
}

// When a volume crosses the near plane its front faces may be clipped away, so its back faces are
// drawn with the depth test reversed: 7 is greater-or-equal, 4 less-or-equal. Passes 28 and 29 use
// the reversed form even for an entry marked outside.
TEST_F(LightLayerTest, LightsAcrossTheNearPlaneUseBackFacesExceptOutsideInTheMainPass) {
  Light* light = MakeLight(LIGHT_POINT, Vector(0, 0, 10), 5.0f);
  struct Case {
    int pass;
    bool outside;
    int zfunc;
    bool inverted;
  } cases[] = {{27, true, 4, false}, {27, false, 7, true}, {28, true, 7, true}, {29, true, 7, true}};
  for (const Case& c : cases) {
    layer->Begin(c.pass);
    layer->RenderLight(EntryOf(light, 3, 2, c.outside));
    EXPECT_EQ(c.zfunc, ZFunc()) << c.pass << " " << c.outside;
    EXPECT_EQ(c.inverted ? layer->GetInvertedCullMode() : BaseCull(), Cull()) << c.pass << " " << c.outside;
    // Only the entry's layer is written.
    EXPECT_EQ(4u, gfx->GetPendingState().wordA & 0xFu);
  }
}

// The third and fourth components depend on the kind. A spot gets the outer cosine and the
// reciprocal of the cosine difference; with equal angles that difference would be zero, and one
// hundredth of the outer cosine stands in for it. Boxes and frustums get -1 / (1 - a) and its
// negation, so a = 0.5 gives -2 and 2, and the limit 0.99 gives -100 and 100.
TEST_F(LightLayerTest, AttenuationAndConeConstantsStayFinite) {
  const float degrees = 3.14159265f / 180.0f;
  struct Case {
    const char* what;
    int type;
    float range, attnStart, inner, outer;
    float z, w;
  } cases[] = {
      {"point", LIGHT_POINT, 10, 0.5f, 10, 20, 0, 0},
      {"attnStart 1 acts as 0.99", LIGHT_POINT, 10, 1.0f, 10, 20, 0, 0},
      {"spot", LIGHT_SPOT, 10, 0.5f, 10, 20, std::cos(20 * degrees), 1.0f / (std::cos(10 * degrees) - std::cos(20 * degrees))},
      {"spot of equal angles", LIGHT_SPOT, 10, 0.5f, 30, 30, std::cos(30 * degrees), 100.0f / std::cos(30 * degrees)},
      {"box", LIGHT_BOX, 10, 0.5f, 10, 20, -2.0f, 2.0f},
      {"frustum at attnStart 1", LIGHT_FRUSTUM, 10, 1.0f, 10, 20, -100.0f, 100.0f},
  };
  for (const Case& c : cases) {
    Light* light = MakeLight(c.type, Vector(0, 0, 10), c.range);
    light->SetAttnStart(c.attnStart);
    light->SetOuterConeAngle(c.outer);
    light->SetInnerConeAngle(c.inner);
    layer->Begin(RENDERPASS_LIGHTS_MAIN);
    layer->RenderLight(EntryOf(light));
    const float a = std::min(light->GetAttnStart(), 0.99f);
    // The first two components form a line over distance, k * d - range * k. With range 10 and a =
    // 0.5, k is -0.2 and the offset 2, which yields 1 at distance 5 and 0 at 10. Without the 0.99
    // limit, an attnStart of 1 would divide by zero.
    const float k = -1.0f / (c.range - c.range * a);
    const float* c3 = PixelConstant(3);
    EXPECT_FLOAT_EQ(k, c3[0]) << c.what;
    EXPECT_FLOAT_EQ(-c.range * k, c3[1]) << c.what;
    // The tolerance scales with the expected value, and the small constant keeps it above zero for
    // points, where 0 is expected.
    EXPECT_NEAR(c.z, c3[2], std::fabs(c.z) * 1e-4f + 1e-6f) << c.what;
    EXPECT_NEAR(c.w, c3[3], std::fabs(c.w) * 1e-4f + 1e-6f) << c.what;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(c3[i])) << c.what;
  }
  // A cone of 90 degrees or more keeps both terms finite.
  Light* wide = MakeLight(LIGHT_SPOT, Vector(0, 0, 10), 10.0f);
  wide->SetOuterConeAngle(120.0f);
  wide->SetInnerConeAngle(90.0f);
  layer->RenderLight(EntryOf(wide));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(PixelConstant(3)[i]));
  EXPECT_GT(PixelConstant(3)[3], 0.0f);
}

TEST_F(LightLayerTest, PositionIndexAndShadowRangeConstants) {
  Light* light = MakeLight(LIGHT_POINT, Vector(1, 2, 10), 5.0f);
  light->m_causeShadows = 1;
  light->m_shadowPower = 0.75f;
  layer->Begin(RENDERPASS_LIGHTS_MAIN);
  ExpectPixel(7, 0, 1, 0, 1);  // no GFX effect: no range fade
  layer->RenderLight(EntryOf(light, 3));
  // Index 3 is written as 3 / 255, the value an 8-bit normalised channel stores as 3.
  ExpectPixel(0, 3.0f / 255, 3.0f / 255, 3.0f / 255, 3.0f / 255);
  ExpectPixel(1, 1, 2, 10, 1);  // the view is the identity
  ExpectPixel(5, 0.75f, 1, 0, 0);
  ExpectPixel(6, 0, 0, 0, 0);
  EXPECT_EQ(gfx->GetDefaultTexture(0), gfx->GetPendingState().samplers[2].texture);
  // The fade is x * distance + y, falling to 0 at the range over the last 3 units, or over the
  // whole range if that is shorter. For range 10 it is 1 at distance 7 and 0 at 10; for range 2 it
  // runs from 1 at 0 to 0 at 2. Range 0 gives a constant 1 instead of a division by zero.
  struct Case {
    float range;
    float x, y;
  } cases[] = {{10.0f, -1.0f / 3, 10.0f / 3}, {2.0f, -0.5f, 1.0f}, {0.0f, 0.0f, 1.0f}};
  effects.active = true;
  for (const Case& c : cases) {
    effects.values.shadowMaxRange = c.range;
    // The changed range goes through Prepare before Begin. The constant is then checked with no
    // light drawn, so Begin itself must set it.
    master->Prepare();
    layer->Begin(RENDERPASS_LIGHTS_MAIN);
    EXPECT_NEAR(c.x, PixelConstant(7)[0], 1e-6f) << c.range;
    EXPECT_NEAR(c.y, PixelConstant(7)[1], 1e-5f) << c.range;
    EXPECT_FLOAT_EQ(1.0f, PixelConstant(7)[3]);
  }
}

TEST_F(LightLayerTest, ShadowInputsByMode) {
  Light* light = MakeLight(LIGHT_SPOT, Vector(0, 0, 10), 5.0f);
  light->m_causeShadows = 1;
  light->shadowMapIndex = -1;
  // A reference to the live state, so each check below sees the effect of the latest RenderLight.
  GfxRenderState& state = gfx->GetPendingState();
  // Stencil mode: the stencil buffer and the entry's channel.
  for (int channel = 0; channel < 4; ++channel) {
    layer->Begin(RENDERPASS_LIGHTS_MAIN);
    layer->SetShadowSource(1);
    layer->RenderLight(EntryOf(light, 5, channel));
    EXPECT_EQ(master->GetTarget(6).texture, state.samplers[3].texture);
    // The constant selects one stencil-buffer channel: channel 2 gives (0, 0, 1, 0).
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(i == channel ? 1.0f : 0.0f, PixelConstant(16)[i]) << channel;
    EXPECT_EQ(1u << channel, state.wordA & 0xFu);
  }
  // Shadow maps without a map: sampler 3 empty; with one, its depth.
  layer->Begin(RENDERPASS_LIGHTS_MAIN);
  layer->SetShadowSource(0);
  layer->RenderLight(EntryOf(light));
  EXPECT_EQ(nullptr, state.samplers[3].texture);
  // Stops the test before map 1 is asked for if the master has fewer than two.
  ASSERT_GT(master->GetShadowMapCount(), 1);
  light->shadowMapIndex = 1;
  layer->RenderLight(EntryOf(light));
  EXPECT_EQ(master->GetShadowMap(1).depth, state.samplers[3].texture);
  // Shadows disabled by the pipe leave sampler 3 alone.
  state.samplers[3].texture = nullptr;
  // The light still has map 1, and sampler 3 was emptied by hand just above, so finding it null
  // afterwards shows that RenderLight did not bind the map.
  layer->shadowsEnabled = 0;
  layer->RenderLight(EntryOf(light));
  EXPECT_EQ(nullptr, state.samplers[3].texture);
}

}  // namespace
