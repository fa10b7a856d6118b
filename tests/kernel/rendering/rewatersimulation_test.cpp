// The water simulations: the passes each frame makes (steps, drops, normals,
// waves) with their constants, the drops' schedule on the game clock, the
// frame's water passes and their events, and what the height fields and
// normal maps hold afterwards.
#include "kernel/rendering/rendereffect/rewatersimulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/scenegraph/frameclock.h"
#include "libs/toolbox/randomnumbers.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

uint32_t DropTexel(int, int) { return 0xFF808080u; }

// One screen-space draw: pixel register 0 as it stood, and whether it
// blended.
struct WaterDraw {
  float c0[4];
  bool blended;
};

class WaterSimulationTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    drops.reset(new RE2DWaterSimulation());
    waves.reset(new REWaveWater());
    CompileAndLoadTextures();
    drops->Update();
    waves->Update();
    effects.active = true;
    effects.values.waterSimulationEnabled = true;
    effects.values.viscosity = 0.25f;
    effects.values.waterNormalScale = 0.4f;
    RE2DWaterSimulation::SetLastDropTime(0.0f);
    GetFrameClock().scaledTime = 0.0f;
  }
  void TearDown() override {
    GetFrameClock().scaledTime = 0.0f;
    RE2DWaterSimulation::SetLastDropTime(0.0f);
    drops.reset();
    waves.reset();
    dropTexture.reset();
    DeferredEffectTest::TearDown();
  }
  // Every screen-space draw since the recorder was cleared.
  std::vector<WaterDraw> Draws2D() const {
    std::vector<WaterDraw> out;
    WaterDraw current = {{0, 0, 0, 0}, false};
    for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
      if (call.kind == D3D9_SET_PIXEL_CONSTANTS && call.a == 0)
        for (int i = 0; i < 4; ++i) current.c0[i] = call.floats[i];
      if (call.kind == D3D9_SET_RENDER_STATE && call.a == D3DRS_ALPHABLENDENABLE) current.blended = call.b != 0;
      if (call.kind == D3D9_DRAW_PRIMITIVE_UP) out.push_back(current);
    }
    return out;
  }
  int BlendedDraws() const {
    int count = 0;
    for (const WaterDraw& draw : Draws2D()) count += draw.blended ? 1 : 0;
    return count;
  }
  TextureBuffer* Target(int entry) const { return master->GetTarget(entry).texture; }
  void GiveDropTexture() {
    dropTexture.reset(MakeTexture(4, 4, DropTexel));
    effects.values.waterDropTexture = dropTexture.get();
  }

  std::unique_ptr<RE2DWaterSimulation> drops;
  std::unique_ptr<REWaveWater> waves;
  std::unique_ptr<TextureBuffer> dropTexture;
};

TEST_F(WaterSimulationTest, WithoutAnActiveNodeNeitherEffectDraws) {
  effects.active = false;
  D3D9Recorder::Get().Clear();
  drops->Begin(0);
  waves->Begin(0);
  EXPECT_TRUE(Draws2D().empty());
  EXPECT_FALSE(drops->IsCurrentB());
}

// k steps from the current buffer into the other, each swapping them, then
// the normals of the current one into entry 18.
TEST_F(WaterSimulationTest, StepsSwapTheBuffersAndTheNormalsComeLast) {
  TextureBuffer* a = Target(RE2DWaterSimulation::kHeightEntryA);
  TextureBuffer* normals = Target(RE2DWaterSimulation::kNormalEntry);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, normals);
  for (int steps : {0, 1, 2, 3}) {
    const bool wasB = drops->IsCurrentB();
    effects.values.simulationStepsPerFrame = steps;
    D3D9Recorder::Get().Clear();
    drops->Begin(0);
    const std::vector<WaterDraw> draws = Draws2D();
    ASSERT_EQ(size_t(steps + 1), draws.size()) << steps;
    for (int i = 0; i < steps; ++i) {
      EXPECT_FLOAT_EQ(1.0f / a->GetWidth(), draws[i].c0[0]) << steps;
      EXPECT_FLOAT_EQ(1.0f / a->GetHeight(), draws[i].c0[1]) << steps;
      EXPECT_FLOAT_EQ(0.25f, draws[i].c0[2]) << steps;
    }
    EXPECT_FLOAT_EQ(1.0f / normals->GetWidth(), draws.back().c0[0]);
    EXPECT_FLOAT_EQ(0.4f, draws.back().c0[2]);
    EXPECT_EQ(wasB != (steps % 2 == 1), drops->IsCurrentB()) << steps;
  }
  // The normal scale falls back to 0.4 only without a node; with one, the
  // node's.
  effects.values.waterNormalScale = 0.7f;
  D3D9Recorder::Get().Clear();
  drops->Begin(0);
  EXPECT_FLOAT_EQ(0.7f, Draws2D().back().c0[2]);
}

// Drops fall at the node's rate on the game clock; a clock going back or a
// gap over 2 s resynchronises without catching up; no texture, no drops.
TEST_F(WaterSimulationTest, DropsFollowTheGameClock) {
  struct Case {
    int rate;
    float last, now;
    bool texture;
    int added;
    float lastAfter;
  } cases[] = {
      {10, 0.0f, 0.35f, true, 3, 0.3f},    // 0.05 s carried over
      {10, 0.3f, 0.35f, true, 0, 0.3f},    // the carry alone adds none
      {10, 0.3f, 0.41f, true, 1, 0.4f},
      {10, 1.0f, 0.5f, true, 0, 0.5f},     // the clock went back
      {10, 0.0f, 2.5f, true, 0, 2.5f},     // a gap over 2 s
      {10, 0.0f, 0.35f, false, 0, 0.35f},  // no drop texture
      {0, 0.0f, 0.35f, true, 0, 0.0f},     // an endless interval
      {-5, 0.0f, 0.35f, true, 0, 0.0f},    // below one a second: none, and no endless loop
      {10, 0.0f, 0.0f, true, 0, 0.0f},     // a standing clock
  };
  effects.values.simulationStepsPerFrame = 0;
  for (const Case& c : cases) {
    if (c.texture) {
      GiveDropTexture();
    } else {
      effects.values.waterDropTexture = nullptr;
    }
    effects.values.dropsPerSecond = c.rate;
    RE2DWaterSimulation::SetLastDropTime(c.last);
    GetFrameClock().scaledTime = c.now;
    D3D9Recorder::Get().Clear();
    drops->Begin(0);
    EXPECT_EQ(c.added, BlendedDraws()) << c.rate << " " << c.last << " " << c.now;
    EXPECT_NEAR(c.lastAfter, RE2DWaterSimulation::GetLastDropTime(), 1e-5f) << c.rate << " " << c.last << " " << c.now;
  }
}

// c0-c6 of the wave pass at a set clock, then the wave normals with the
// node's normal scale.
TEST_F(WaterSimulationTest, WaveConstantsFollowTheNodeAndTheGameClock) {
  GfxEffectValues& v = effects.values;
  v.waterWavePower = 0.8f;
  v.waterWaveSpeedVariance = 0.3f;
  v.waterWaveSharpness = 0.2f;
  v.waterWaveSpeed = 0.5f;
  v.waterWaveDirectionSpread = 0.25f;
  v.waterWaveNormalScale = 0.6f;
  GetFrameClock().scaledTime = 4.0f;
  D3D9Recorder::Get().Clear();
  waves->Begin(0);
  std::vector<float> waveConstants;
  for (const D3D9Call& call : CallsOf(D3D9_SET_PIXEL_CONSTANTS))
    if (call.a == 0 && call.b == 7) waveConstants = call.floats;
  ASSERT_EQ(28u, waveConstants.size());
  const float scalars[4] = {0.8f, 0.3f, 1.0f, 2.0f};
  for (int reg = 0; reg < 4; ++reg)
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(scalars[reg], waveConstants[4 * reg + i]) << reg;
  for (int k = 0; k < 3; ++k) {
    const float a = 0.25f * k * 2.0943952f;
    EXPECT_NEAR(std::sin(a), waveConstants[16 + 4 * k], 1e-6f) << k;
    EXPECT_NEAR(std::cos(a), waveConstants[17 + 4 * k], 1e-6f) << k;
    EXPECT_EQ(0.0f, waveConstants[18 + 4 * k]);
  }
  const std::vector<WaterDraw> draws = Draws2D();
  ASSERT_EQ(2u, draws.size());
  TextureBuffer* normals = Target(REWaveWater::kNormalEntry);
  EXPECT_FLOAT_EQ(1.0f / normals->GetWidth(), draws[1].c0[0]);
  EXPECT_FLOAT_EQ(0.6f, draws[1].c0[2]);
}

// The frame's water passes: the drops only while the node enables them,
// the waves whenever their effect exists, each in its own event.
TEST_F(WaterSimulationTest, TheFramesWaterPassesRunInTheirEvents) {
  RenderEffectManager::SetCreator(RE2DWaterSimulation::kEffectIndex, RE2DWaterSimulation::Create);
  RenderEffectManager::SetCreator(REWaveWater::kEffectIndex, REWaveWater::Create);
  RenderEffectManager::StaticInitialize();
  for (bool enabled : {true, false}) {
    effects.values.waterSimulationEnabled = enabled;
    D3D9Recorder::Get().Clear();
    RunWaterSimulations();
    std::vector<std::string> events;
    for (const D3D9Call& call : CallsOf(D3D9_BEGIN_EVENT)) events.push_back(std::string(call.text.data()));
    const std::vector<std::string> expected =
        enabled ? std::vector<std::string>{"2DWaterSimulation", "WaveWater"} : std::vector<std::string>{"WaveWater"};
    EXPECT_EQ(expected, events) << enabled;
    EXPECT_EQ(CallsOf(D3D9_BEGIN_EVENT).size(), CallsOf(D3D9_END_EVENT).size());
  }
  RenderEffectManager::StaticShutdown();
}

// The same with the scene's GFXEffect node: its "waterSimulationEnabled"
// switches the drops; without an enabled node only the waves' event runs.
TEST_F(WaterSimulationTest, TheGfxEffectNodeSwitchesTheDrops) {
  ASSERT_NE(nullptr, RegisterGFXEffectType());
  GfxEffectSource* fake = SetGfxEffectSource(GetGFXEffectSource());
  RenderEffectManager::SetCreator(RE2DWaterSimulation::kEffectIndex, RE2DWaterSimulation::Create);
  RenderEffectManager::SetCreator(REWaveWater::kEffectIndex, REWaveWater::Create);
  RenderEffectManager::StaticInitialize();
  GFXEffect* node = CastToGFXEffect(GFXEffect::s_type->CreateInstance(0));
  ASSERT_NE(nullptr, node);
  struct Case {
    bool enabled, simulation;
    std::vector<std::string> events;
  } cases[] = {
      {true, true, {"2DWaterSimulation", "WaveWater"}},
      {true, false, {"WaveWater"}},
      {false, true, {"WaveWater"}},
  };
  for (const Case& c : cases) {
    node->SetEnabled(c.enabled);
    ValueCell on = 0;
    SetCellTruth(&on, c.simulation);
    node->SetProperty(GetPropertyId("waterSimulationEnabled"), &on);
    D3D9Recorder::Get().Clear();
    RunWaterSimulations();
    std::vector<std::string> events;
    for (const D3D9Call& call : CallsOf(D3D9_BEGIN_EVENT)) events.push_back(std::string(call.text.data()));
    EXPECT_EQ(c.events, events) << c.enabled << c.simulation;
  }
  RenderEffectManager::StaticShutdown();
  DeleteEntity(node);
  SetGfxEffectSource(fake);
  UnregisterGFXEffectType();
}

// A flat field gives the up normal everywhere; a drop raises the heights
// under it while far texels stay at 0.5.
TEST_F(WaterSimulationTest, AFlatFieldGivesTheUpNormalAndADropRaisesTheHeightsUnderIt) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  effects.values.simulationStepsPerFrame = 0;
  drops->Begin(0);
  TextureBuffer* normals = Target(RE2DWaterSimulation::kNormalEntry);
  for (int y : {0, normals->GetHeight() / 2, normals->GetHeight() - 1})
    for (int x : {0, normals->GetWidth() / 2, normals->GetWidth() - 1}) {
      const uint32_t n = Pixel(normals, x, y);
      EXPECT_NEAR(128, Channel(n, 2), 1) << x << "," << y;
      EXPECT_NEAR(128, Channel(n, 1), 1) << x << "," << y;
      EXPECT_NEAR(255, Channel(n, 0), 1) << x << "," << y;
    }
  // One drop of a 4 x 4 texture whose red is 128: the heights under it
  // rise by 128 / 255 in red.
  GiveDropTexture();
  effects.values.dropsPerSecond = 10;
  GetGlobalRandom().Seed(7);
  MersenneTwister same(7);
  TextureBuffer* heights = Target(drops->GetCurrentEntry());
  const int x = static_cast<int>(std::floor(same.RandomNumber() * heights->GetWidth()));
  const int y = static_cast<int>(std::floor(same.RandomNumber() * heights->GetHeight()));
  GetFrameClock().scaledTime = 0.15f;
  drops->Begin(0);
  ASSERT_EQ(heights, Target(drops->GetCurrentEntry()));
  const int w = heights->GetWidth(), h = heights->GetHeight();
  for (int dy = 0; dy < 4 && y + dy < h; ++dy)
    for (int dx = 0; dx < 4 && x + dx < w; ++dx)
      EXPECT_NEAR(255, Channel(Pixel(heights, x + dx, y + dy), 2), 1) << dx << "," << dy;
  EXPECT_NEAR(128, Channel(Pixel(heights, (x + w / 2) % w, (y + h / 2) % h), 2), 1);
  EXPECT_NEAR(128, Channel(Pixel(heights, (x + 8) % w, y), 2), 1);
  // Two steps later the raised block has pulled its left neighbour up, and
  // the normals across the block's left edge lean away from it.
  effects.values.simulationStepsPerFrame = 2;
  effects.values.dropsPerSecond = 0;
  GetFrameClock().scaledTime = 0.2f;
  drops->Begin(0);
  const int left = (x + w - 1) % w;
  EXPECT_GT(Channel(Pixel(Target(drops->GetCurrentEntry()), left, y), 2), 131);
  EXPECT_LT(Channel(Pixel(Target(RE2DWaterSimulation::kNormalEntry), left, y), 2), 124);
}

}  // namespace
