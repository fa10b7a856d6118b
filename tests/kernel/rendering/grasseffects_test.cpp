// The deferred grass and detail effects driven by the terrain's grass
// drawing: which cells of a sector are drawn (the sphere around the camera,
// the reduced blade count of far cells, the variation and the even-cell
// copy), the one uncached nine-register cell write and the invalidation
// after the sector, the collision shader switched only on change, and the
// fade, wind and sway constants at a set clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terrainbuilder.h"
#include "kernel/rendering/rendereffect/redeferreddetail.h"
#include "kernel/rendering/rendereffect/redeferredgrass.h"
#include "kernel/scenegraph/frameclock.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

uint32_t GrassGreenTexel(int, int) { return 0xFF20C040u; }

// Grass (layer 0) on every vertex with x below 0, variation selector 7.
class GrassFieldShape : public TerrainShape {
public:
  float GetHeight(float, float) const override { return 0.0f; }
  int GetLayer(float, float) const override { return 0; }
  int GetGrassLayer(float x, float) const override { return x < 0.0f ? 0 : -1; }
  int GetVariation(float, float) const override { return 7; }
};

// Records the terrain's calls into the effect besides drawing.
class RecordingGrass : public REDeferredGrass {
public:
  void SetSectorLights(const LightConfiguration* lights) override {
    calls.push_back("lights");
    REDeferredGrass::SetSectorLights(lights);
  }
  void UseCollisionShader() override {
    calls.push_back("collision");
    REDeferredGrass::UseCollisionShader();
  }
  void UseStandardShader() override {
    calls.push_back("standard");
    REDeferredGrass::UseStandardShader();
  }
  std::vector<std::string> calls;
};

class GrassEffectsTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    effect.reset(new RecordingGrass());
    CompileAndLoadTextures();
    ASSERT_NE(nullptr, TerrainAsset::Register());
    ASSERT_NE(nullptr, GrassAsset::Register());
    ASSERT_NE(nullptr, MakeTexturedSheet("/textures/blades.bmp", 4, 4, GrassGreenTexel));
    grass = CastToGrassAsset(GrassAsset::s_type->CreateAsset(nullptr));
    grass->SetName("/grass/meadow.grass");
    grass->SetLoadedFrom(1, 0);
    grass->SetRandSeed(5);
    grass->SetTexture("/textures/blades.bmp");
    grass->SetRange(3.0f);
    grass->SetLODRange(1.0f);
    // N 8 over x and z from -4 to 4, one render sector.
    terrain = CastToTerrainAsset(TerrainAsset::s_type->CreateAsset(nullptr));
    terrain->SetName("/terrain/meadow.terrain");
    GrassFieldShape shape;
    ASSERT_TRUE(TerrainBuilder::Build(*terrain, {1.0f, 8, 1, 1}, shape, vec<int>()));
    TerrainBuilder::AddGrassLayer(*terrain, "/grass/meadow.grass");
    ASSERT_EQ(grass, terrain->GetGrassAsset(0));
    entries.PushBack({0, 0, 0.0f});
    // The camera over the centre of cell (0, 0), looking along +z.
    GrassView view;
    view.eye = Vector(-3.5f, 0.0f, -3.5f);
    view.forward = Vector(0.0f, 0.0f, 1.0f);
    view.frustum.Set(Vector4(-3.5f, 0.0f, -3.5f, 1.0f), Quat(), 170.0f, 170.0f, 1000.0f);
    effect->SetView(view);
  }
  void TearDown() override {
    effect.reset();
    DeleteEntity(terrain);
    textures->Manager().DeleteAllAssets();
    GrassAsset::Unregister();
    TerrainAsset::Unregister();
    DeferredEffectTest::TearDown();
  }
  std::vector<D3D9Call> Calls(D3D9CallKind kind) const {
    std::vector<D3D9Call> out;
    for (const D3D9Call& call : D3D9Recorder::Get().GetCalls())
      if (call.kind == kind) out.push_back(call);
    return out;
  }

  std::unique_ptr<RecordingGrass> effect;
  GrassAsset* grass = nullptr;
  TerrainAsset* terrain = nullptr;
  vec<TerrainVisibleEntry> entries;
};

TEST_F(GrassEffectsTest, CellsWithinTheRangeDrawTheirVariationAndCopyWithFewerBladesFarAway) {
  effect->Begin(RENDERPASS_GRASS);
  D3D9Recorder::Get().Clear();
  terrain->DrawGrass(*effect, entries);
  // Cells (c, r) with c below 4 (grass) and c^2 + r^2 below 9 (range 3
  // around cell (0, 0)); (3, 0) and (0, 3) lie exactly at the range.
  struct Cell {
    int c, r;
  } expected[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
  const std::vector<D3D9Call> draws = Calls(D3D9_DRAW_PRIMITIVE);
  ASSERT_EQ(9u, draws.size());
  // Variation 7 mod 5 = 2 starts at 2 x 35 x 12; even cells take copy B,
  // 6 x 35 further. Beyond (sqrt(2) / 2 + 1)^2 of squared distance only
  // trunc(0.33 x 35) = 11 blades (66 vertices) are drawn, else 35.
  const float threshold = std::pow(std::sqrt(2.0f) / 2.0f + 1.0f, 2.0f);
  for (size_t i = 0; i < draws.size(); ++i) {
    const Cell& cell = expected[i];
    const uint32_t first = 2 * 35 * 12 + ((cell.c + cell.r) % 2 == 0 ? 6 * 35 : 0);
    const float distance = static_cast<float>(cell.c * cell.c + cell.r * cell.r);
    EXPECT_EQ(first, draws[i].b) << cell.c << " " << cell.r;
    EXPECT_EQ(distance > threshold ? 22u : 70u, draws[i].c) << cell.c << " " << cell.r;
  }
  // One nine-register write from c40 per cell, c48 the cell's corner.
  std::vector<D3D9Call> cellWrites;
  for (const D3D9Call& call : Calls(D3D9_SET_VERTEX_CONSTANTS))
    if (call.a == 40) cellWrites.push_back(call);
  ASSERT_EQ(9u, cellWrites.size());
  for (size_t i = 0; i < cellWrites.size(); ++i) {
    ASSERT_EQ(9u, cellWrites[i].b);
    ASSERT_EQ(36u, cellWrites[i].floats.size());
    EXPECT_FLOAT_EQ(-4.0f + expected[i].c, cellWrites[i].floats[32]);
    EXPECT_FLOAT_EQ(-4.0f + expected[i].r, cellWrites[i].floats[34]);
    // White corners of layer 0: (1, 1, 1, 0); normals up, height 0.
    EXPECT_FLOAT_EQ(1.0f, cellWrites[i].floats[0]);
    EXPECT_FLOAT_EQ(0.0f, cellWrites[i].floats[3]);
    EXPECT_FLOAT_EQ(1.0f, cellWrites[i].floats[17]);
  }
  EXPECT_EQ((std::vector<std::string>{"lights"}), effect->calls);
}

TEST_F(GrassEffectsTest, TheCellWriteBypassesTheCacheAndTheInvalidationLetsTheNextCachedWriteThrough) {
  const TerrainRenderSector* sector = terrain->GetRenderSector(entries[0]);
  TerrainVertex corner;
  ASSERT_TRUE(sector->ReadVertex(10, true, &corner));
  D3D9Recorder::Get().Clear();
  effect->SetCellConstants(corner, corner, corner, corner);
  effect->SetCellConstants(corner, corner, corner, corner);
  EXPECT_EQ(2u, Calls(D3D9_SET_VERTEX_CONSTANTS).size()) << "the same values go twice";
  // The cache still holds what it held: a cached write of c48 equal to
  // the cached copy stays away from the device until the invalidation.
  const float cached[4] = {7.0f, 7.0f, 7.0f, 7.0f};
  gfx->SetVertexShaderConstant(48, cached);
  D3D9Recorder::Get().Clear();
  gfx->SetVertexShaderConstant(48, cached);
  EXPECT_EQ(0u, Calls(D3D9_SET_VERTEX_CONSTANTS).size());
  effect->InvalidateCellConstants();
  gfx->SetVertexShaderConstant(48, cached);
  ASSERT_EQ(1u, Calls(D3D9_SET_VERTEX_CONSTANTS).size());
  EXPECT_EQ(48u, Calls(D3D9_SET_VERTEX_CONSTANTS)[0].a);
  // c39 and c49 keep their cached copies.
  const float other[4] = {3.0f, 3.0f, 3.0f, 3.0f};
  gfx->SetVertexShaderConstant(39, other);
  gfx->SetVertexShaderConstant(49, other);
  effect->InvalidateCellConstants();
  D3D9Recorder::Get().Clear();
  gfx->SetVertexShaderConstant(39, other);
  gfx->SetVertexShaderConstant(49, other);
  EXPECT_EQ(0u, Calls(D3D9_SET_VERTEX_CONSTANTS).size());
}

TEST_F(GrassEffectsTest, TheCollisionShaderIsSwitchedOnlyWhenTheContactFlagChanges) {
  // Contacts under cells (1, 0) and (2, 0), then none from (0, 1) on.
  terrain->AddGrassContact(Vector(-3.0f, 0.0f, -4.0f));
  terrain->AddGrassContact(Vector(-2.0f, 0.0f, -4.0f));
  effect->Begin(RENDERPASS_GRASS);
  terrain->DrawGrass(*effect, entries);
  EXPECT_EQ((std::vector<std::string>{"lights", "collision", "standard"}), effect->calls);
}

TEST_F(GrassEffectsTest, FadeWindAndSwayConstantsAtASetClock) {
  GetFrameClock().scaledTime = 2.0f;
  effect->Begin(RENDERPASS_GRASS);
  effect->SetGrassAsset(grass);
  const float* fade = VertexConstant(49);
  EXPECT_FLOAT_EQ(-4.0f / 3.0f, fade[0]);
  EXPECT_FLOAT_EQ(4.0f, fade[1]);
  EXPECT_FLOAT_EQ(-4.0f, fade[2]);
  EXPECT_FLOAT_EQ(4.0f, fade[3]);
  const float* wind = VertexConstant(50);
  EXPECT_FLOAT_EQ(0.15f * std::sin(1.5f * 0.8f * 2.0f), wind[0]);
  EXPECT_FLOAT_EQ(0.15f * std::cos(1.7f * 0.8f * 2.0f), wind[1]);
  EXPECT_FLOAT_EQ(11.0f, wind[3]);
  const float* sway = VertexConstant(51);
  EXPECT_FLOAT_EQ(0.15f * std::sin(5.0f * 0.8f * 1.5f * 2.0f), sway[0]);
  EXPECT_FLOAT_EQ(0.15f * std::cos(5.0f * 0.8f * 1.7f * 2.0f), sway[1]);
  EXPECT_FLOAT_EQ(0.0f, sway[2]) << "no colliders, no spheres";
  // Range 0 gives infinities, never a NaN.
  grass->SetRange(0.0f);
  effect->SetGrassAsset(grass);
  EXPECT_TRUE(std::isinf(VertexConstant(49)[0]));
  GetFrameClock().scaledTime = 0.0f;
}

}  // namespace
