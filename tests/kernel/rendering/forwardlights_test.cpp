// The forward light constants: the positional-light block, the shadow-map
// bindings and the directional light's constants.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/rendereffect/forwardlights.h"
#include "kernel/scenegraph/light.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

class ForwardLightsTest : public DeferredEffectTest {
protected:
  // The master algorithm has to run first, since the tests read their shadow maps from it.
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    CompileAndLoadTextures();
  }
  // The tolerance is relative with a small absolute part, because an expected 0 would otherwise
  // allow no rounding at all.
  void ExpectRegister(const Vector4& r, float x, float y, float z, float w, const char* what) const {
    EXPECT_NEAR(x, r.x, std::fabs(x) * 1e-5f + 1e-6f) << what;
    EXPECT_NEAR(y, r.y, std::fabs(y) * 1e-5f + 1e-6f) << what;
    EXPECT_NEAR(z, r.z, std::fabs(z) * 1e-5f + 1e-6f) << what;
    EXPECT_NEAR(w, r.w, std::fabs(w) * 1e-5f + 1e-6f) << what;
  }
};

TEST_F(ForwardLightsTest, OneLightZeroesTheSecondAndTheFalloffFollowsTheCone) {
  const float rad = 0.017453292f;
  Light* spot = MakeLight(LIGHT_SPOT, Vector(1, 2, 3), 10.0f);
  spot->SetColor(Vector4(0.5f, 1.0f, 0.25f, 1.0f));
  spot->m_brightness = 2.0f;
  spot->SetAttnStart(1.0f);  // acts as 0.99
  spot->SetOuterConeAngle(40.0f);
  spot->SetInnerConeAngle(20.0f);
  ForwardLightBlock block;
  // Filled with a value no check expects, so the zeros of the second light prove they were
  // written.
  for (Vector4& r : block.registers) r = Vector4(9, 9, 9, 9);
  LightConfiguration one = {spot, nullptr, 1};
  SetLightColours(&one, block);
  ExpectRegister(block.registers[2], 1.0f, 2.0f, 0.5f, 0.0f, "colour");
  // With a radius of 10 and a start of 0.99, a is -1 / (10 - 9.9) = -10 and the offset is 100: a *
  // d + 100 falls from 1 at distance 9.9 to 0 at 10.
  const float a = -1.0f / (10.0f - 10.0f * 0.99f);
  const float inner = std::cos(20 * rad), outer = std::cos(40 * rad);
  // The same kind of ramp over the cone: v = 1 / (cos 20 - cos 40) = 5.76 and w = 4.41, so cos * v
  // - w is 1 at the inner angle and 0 at the outer.
  const float v = 1.0f / (inner * (1.0f - outer / inner));
  ExpectRegister(block.registers[3], a, -a * 10.0f, v, outer * v, "falloff");
  for (int r = 4; r < 8; ++r) ExpectRegister(block.registers[r], 0, 0, 0, 0, "second light");
  // Equal angles: the ratio is held at 0.99, so v = 100 / cos(inner).
  spot->SetInnerConeAngle(40.0f);
  SetLightColours(&one, block);
  EXPECT_NEAR(100.0f / outer, block.registers[3].z, 1e-3f);
  // Cones of 90 degrees or more stay finite.
  spot->SetOuterConeAngle(120.0f);
  spot->SetInnerConeAngle(100.0f);
  SetLightColours(&one, block);
  for (float value : {block.registers[3].z, block.registers[3].w}) EXPECT_TRUE(std::isfinite(value));
  // A null set leaves the block.
  block.registers[2] = Vector4(7, 7, 7, 7);
  SetLightColours(nullptr, block);
  SetLightPositions(nullptr, Matrix44::Identity(), block);
  ExpectRegister(block.registers[2], 7, 7, 7, 7, "untouched");
}

// The light is 20 away, and the fade is (end - 20) / (end - start) held between 0 and 1: for 10 to
// 30 that is 10 / 20 = 0.5. Start 0 with end 0 means no fading. An equal start and end makes a
// hard edge, still lit at exactly 20 and dark at 15.
TEST_F(ForwardLightsTest, DistanceFadeOfTheColour) {
  Light* point = MakeLight(LIGHT_POINT, Vector(0, 0, 20), 5.0f);
  LightConfiguration one = {point, nullptr, 1};
  ForwardLightBlock block;
  struct Case {
    float start, end, fade;
  } cases[] = {{0, 0, 1.0f}, {10, 30, 0.5f}, {25, 30, 1.0f}, {5, 15, 0.0f}, {20, 20, 1.0f}, {15, 15, 0.0f}};
  for (const Case& c : cases) {
    point->SetDistFadeEnd(c.end);
    point->SetDistFadeStart(c.start);
    SetLightColours(&one, block);
    EXPECT_FLOAT_EQ(c.fade, block.registers[2].x) << c.start << " " << c.end;
  }
}

TEST_F(ForwardLightsTest, PositionsInObjectSpaceWithTheSpotFlag) {
  Light* spot = MakeLight(LIGHT_SPOT, Vector(1, 2, 3), 10.0f);
  Light* point = MakeLight(LIGHT_POINT, Vector(4, 5, 6), 10.0f);
  // The object sits at (1, 1, 1), so its inverse takes the spot from (1, 2, 3) to (0, 1, 2). The
  // direction is not moved by the translation. The w of the position tells the kinds apart: 0 for
  // a spot, 1 for a point light.
  Matrix44 world;
  world.MakeTranslation(1, 1, 1);
  LightConfiguration two = {spot, point, 2};
  ForwardLightBlock block;
  SetLightPositions(&two, world.GetInverse(), block);
  ExpectRegister(block.registers[0], 0, 1, 2, 0, "spot position");
  ExpectRegister(block.registers[1], 0, 0, 1, 0, "spot direction");
  ExpectRegister(block.registers[4], 3, 4, 5, 1, "point position");
}

// The first light has shadow map 1 and the second has none. A light without a map must still bind
// the default texture, or its stage would keep sampling whatever an earlier draw left there.
TEST_F(ForwardLightsTest, ShadowBindingsNeverLeaveAStaleMap) {
  Light* first = MakeLight(LIGHT_SPOT, Vector(0, 5, 0), 10.0f);
  Light* second = MakeLight(LIGHT_POINT, Vector(0, 5, 5), 10.0f);
  first->m_causeShadows = 1;
  first->shadowMapIndex = 1;
  second->shadowMapIndex = -1;
  LightConfiguration two = {first, second, 2};
  ForwardLightBlock block;
  SetLightColours(&two, block);
  EXPECT_FLOAT_EQ(first->m_shadowPower, block.registers[2].w);
  GfxRenderState& state = gfx->GetPendingState();
  state.samplers[9].texture = master->GetShadowMap(2).depth;  // left over
  SetPixelShadowConstants(&two, Matrix44::Identity(), block, 2);
  EXPECT_EQ(master->GetShadowMap(1).depth, state.samplers[8].texture);
  EXPECT_EQ(gfx->GetDefaultTexture(0), state.samplers[9].texture);
  EXPECT_EQ(gfx->GetDefaultTexture(0), state.samplers[13].texture);
  // The object matrix is the identity, so the light's shadow matrix and the map's texture matrix
  // are all that remain in the sixteen floats from c12.
  const Matrix44 expected = first->shadowMatrix * master->GetShadowMap(1).texMatrix;
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(expected.m[i], VertexConstant(12)[i]) << i;
  // The pixel block starts at c32, so register 2, the colour with the shadow power in w, is read
  // back from c34.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ((&block.registers[2].x)[i], PixelConstant(34)[i]) << i;
  // The vertex form: from the given registers and stages.
  SetVertexShadowConstants(&two, Matrix44::Identity(), block, 12, 2, 64);
  EXPECT_EQ(master->GetShadowMap(1).depth, state.samplers[2].texture);
  EXPECT_EQ(gfx->GetDefaultTexture(0), state.samplers[3].texture);
  // The block was sent from c64 here, which puts its register 3 at c67.
  EXPECT_FLOAT_EQ(block.registers[3].x, VertexConstant(67)[0]);
}

// The pixel upload covers the lights the shader reads: one light leaves
// c36-c39 to whoever owns them (the wet surface's reflection at c37).
TEST_F(ForwardLightsTest, PixelBlockUploadCoversTheLightsAsked) {
  Light* first = MakeLight(LIGHT_POINT, Vector(1, 2, 3), 10.0f);
  Light* second = MakeLight(LIGHT_SPOT, Vector(4, 5, 6), 10.0f);
  LightConfiguration two = {first, second, 2};
  ForwardLightBlock block;
  SetLightColours(&two, block);
  SetLightPositions(&two, Matrix44::Identity(), block);
  // Each light takes four registers, and the count is held between 1 and 2: asking for 0 still
  // writes four, asking for 3 writes eight.
  struct Case {
    int blockLights, written;
  } cases[] = {{1, 4}, {2, 8}, {0, 4}, {3, 8}};
  for (const Case& c : cases) {
    // Poisoned again for each case, since registers written by the case before would hide a
    // missing or an extra upload.
    for (int reg = 32; reg < 40; ++reg) PoisonPixel(reg);
    SetPixelShadowConstants(&two, Matrix44::Identity(), block, c.blockLights);
    for (int r = 0; r < ForwardLightBlock::kRegisters; ++r) {
      if (r >= c.written) {
        EXPECT_TRUE(IsPoisonedPixel(32 + r)) << c.blockLights << " c" << 32 + r;
        continue;
      }
      for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ((&block.registers[r].x)[i], PixelConstant(32 + r)[i]) << c.blockLights << " c" << 32 + r;
    }
  }
}

// The w of PS c4 goes through three states: 1 with no light, 0 for a light without a shadow map,
// and the light's shadow power of 0.75 once it has a map.
TEST_F(ForwardLightsTest, DirectionalLightConstants) {
  SetDirectionalLightConstants(nullptr);
  EXPECT_FLOAT_EQ(1.0f, PixelConstant(4)[3]);
  EXPECT_FLOAT_EQ(1.0f, VertexConstant(55)[3]);
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 20.0f);
  sun->m_brightness = 0.5f;
  sun->SetAttnStart(0.5f);
  sun->m_shadowPower = 0.75f;
  GfxRenderState& state = gfx->GetPendingState();
  // Stage 7 and PS c2 get known contents, so the checks can tell untouched from rewritten.
  state.samplers[7].texture = nullptr;
  PoisonPixel(2);
  SetDirectionalLightConstants(sun);
  EXPECT_FLOAT_EQ(0.5f, VertexConstant(55)[0]);
  EXPECT_FLOAT_EQ(0.0f, PixelConstant(4)[3]);
  // Without a shadow map stage 7 and PS c2 stay.
  EXPECT_EQ(nullptr, state.samplers[7].texture);
  EXPECT_TRUE(IsPoisonedPixel(2));
  sun->shadowMapIndex = 0;
  SetDirectionalLightConstants(sun);
  EXPECT_FLOAT_EQ(0.75f, PixelConstant(4)[3]);
  EXPECT_EQ(master->GetShadowMap(0).depth, state.samplers[7].texture);
  // The attenuation ramp for radius 20 and start 0.5: -1 / (20 - 10) = -0.1, and 0.1 * 20 = 2 as
  // the offset.
  EXPECT_FLOAT_EQ(-0.1f, PixelConstant(2)[0]);
  EXPECT_FLOAT_EQ(2.0f, PixelConstant(2)[1]);
  EXPECT_FLOAT_EQ(1.0f, PixelConstant(2)[2]);
  // The pixel booleans as the device holds them: b0 light present, b1 its
  // parallax shadows.
  auto booleans = [&]() {
    uint32_t held[2] = {2, 2};
    for (const D3D9Call& call : CallsOf(D3D9_SET_PIXEL_BOOLS))
      for (uint32_t k = 0; k < call.b; ++k)
        if (call.a + k < 2) held[call.a + k] = (call.c >> k) & 1u;
    return std::make_pair(held[0], held[1]);
  };
  EXPECT_EQ(std::make_pair(1u, 0u), booleans());
  sun->m_causePOMShadows = 1;
  SetDirectionalLightConstants(sun);
  EXPECT_EQ(std::make_pair(1u, 1u), booleans());
  // Removing the light must clear both booleans, including the parallax one that the sun switched
  // on.
  SetDirectionalLightConstants(nullptr);
  EXPECT_EQ(std::make_pair(0u, 0u), booleans());
}

}  // namespace
