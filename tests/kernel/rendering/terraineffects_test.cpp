// The deferred and forward terrain effects: their shaders, the per-pass
// state and level limits, the switch to the wet cache, the terrain inputs
// their caches bind, and a 128 x 72 picture of a flat terrain with a red
// and a blue layer meeting along x = 0 under a directional light, with and
// without the terrain's ambient-occlusion colouring.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terrainbuilder.h"
#include "kernel/assets/terrain/terraincoloringasset.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/rendereffect/mainpshelper.h"
#include "kernel/rendering/rendereffect/readvterrain.h"
#include "kernel/rendering/rendereffect/redeferredmain2.h"
#include "kernel/rendering/rendereffect/redeferredterrain.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/terrainnode.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/frustum.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

// The terrain lies at height 0, so its view depth is this value across the picture. With the 60
// degree projection of LookDown the view reaches about 10.3 m to either side in x and 5.8 m in z,
// which holds the whole 16 x 8 m terrain. ExpectLayers uses the same constant to turn pixels back
// into terrain positions.
const float kEffectsEyeHeight = 10.0f;
// Given to a sheet as its renderType, this value makes SetMaterial move the effect from cache A to
// cache B.
const int kEffectsWetSurface = 11;
// The colouring: 16 x 8 texels over the 16 x 8 m terrain, the left half
// (x below -1) one value, the right half another.
const int kEffectsColouringW = 16, kEffectsColouringH = 8;

// The three texel functions ignore their coordinates, so neither texture mapping nor filtering can
// change the sampled colour. The lit channel is at 255, so the expected picture value is the light
// level times 255.
uint32_t EffectsRedTexel(int, int) { return 0xFFFF0000u; }
uint32_t EffectsBlueTexel(int, int) { return 0xFF0000FFu; }
uint32_t EffectsGreenTexel(int, int) { return 0xFF00FF00u; }
// The overlay patch: grid vertices 10 to 13 along x and 2 to 5 along z,
// that is x from 2 to 5 and z from -2 to 1, inside the blue layer.
const float kEffectsPatchX0 = 2.0f, kEffectsPatchX1 = 5.0f, kEffectsPatchZ0 = -2.0f, kEffectsPatchZ1 = 1.0f;

// Red left of x = 0, blue from x = 0 on.
class EffectsTwoLayerShape : public TerrainShape {
public:
  // A flat surface has one normal, so a light from straight above lights the terrain evenly and
  // ExpectLayers can use a single lit value.
  float GetHeight(float, float) const override { return 0.0f; }
  // Layers are chosen per vertex, 1 m apart. The vertex at x = -1 is red and the one at x = 0
  // blue, so the mix runs across the cell from -1 to 0 with blue weight x + 1.
  int GetLayer(float x, float) const override { return x >= 0.0f ? 1 : 0; }
};

// The two bytes go unchanged into the raw colouring texture; 128 is expected to darken to 128 /
// 255, about 0.5, and 255 to change nothing. The flag decides whether the terrain uses them.
struct EffectsColouringRecipe {
  bool use;
  uint8_t left, right;
};

// Fixture for three terrain drawers: the deferred effect, the forward one and the deferred pipe's
// main effect. A picture test calls LoadTerrain, LookDown and SunDown, then DrawFrame per drawer,
// and compares the scene target through ExpectLayers. The camera numbers in LookDown and
// ExpectLayers have to stay in step.
class TerrainEffectsTest : public DeferredEffectTest {
protected:
  // The two asset kinds have to be registered before LoadTerrain or MakeColouring creates an asset
  // through their s_type.
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    effect.reset(new REDeferredTerrain());
    adv.reset(new REAdvTerrain());
    main2.reset(new REDeferredMain2());
    CompileAndLoadTextures();
    ASSERT_NE(nullptr, TerrainAsset::Register());
    ASSERT_NE(nullptr, TerrainColoringAsset::Register());
  }
  // The node goes before the assets it refers to, the assets go while their kinds are still
  // registered, and the effects are released before the base fixture takes its own state down.
  void TearDown() override {
    if (node) DeleteEntity(node);
    textures->Manager().DeleteAllAssets();
    TerrainColoringAsset::Unregister();
    TerrainAsset::Unregister();
    effect.reset();
    adv.reset();
    main2.reset();
    DeferredEffectTest::TearDown();
  }
  // N 8, 2 x 1 user sectors over x from -8 to 8 and z from -4 to 4, layers
  // red and blue, a green overlay patch, written by its kind's writer and loaded onto a terrain
  // node; with a colouring made in place when the recipe has one.
  void LoadTerrain(const EffectsColouringRecipe* colouring) {
    red = MakeTexturedSheet("/textures/red.bmp", 8, 8, EffectsRedTexel);
    blue = MakeTexturedSheet("/textures/blue.bmp", 8, 8, EffectsBlueTexel);
    TextureSheet* green = MakeTexturedSheet("/textures/green.bmp", 8, 8, EffectsGreenTexel);
    ASSERT_TRUE(red && blue && green);
    TerrainAsset* built = CastToTerrainAsset(TerrainAsset::s_type->CreateAsset(nullptr));
    built->SetName("/terrain/twolayers.terrain");
    EffectsTwoLayerShape shape;
    ASSERT_TRUE(TerrainBuilder::Build(*built, {1.0f, 8, 2, 1}, shape, vec<int>()));
    // The order of the AddLayer calls gives the layer indices, so it has to match GetLayer of the
    // shape: red is 0 and blue is 1.
    TerrainBuilder::AddLayer(*built, "/textures/red.bmp", static_cast<uint64_t>(red->GetUniqueID()));
    TerrainBuilder::AddLayer(*built, "/textures/blue.bmp", static_cast<uint64_t>(blue->GetUniqueID()));
    TerrainBuilder::AddOverlayMaterial(*built, "/textures/green.bmp", static_cast<uint64_t>(green->GetUniqueID()));
    ASSERT_NE(nullptr, TerrainBuilder::AddOverlayPatch(*built, 10, 2, 13, 5, 0, 0.02f, shape));
    ASSERT_TRUE(textures->Manager().WriteDerived(built, PLATFORM_PC));
    // The built object is gone before the node asks for the same path, so the tests draw what came
    // through the writer and the loader.
    DeleteEntity(built);
    // The colouring is not written out as the terrain is. It has to exist as a live asset under
    // its name before the node is given that name below.
    if (colouring) MakeColouring(*colouring);
    node = static_cast<TerrainNode*>(TerrainNode::s_type->CreateInstance(0));
    node->SetTerrainAssetName("/terrain/twolayers.terrain");
    if (colouring) node->SetTerrainColoringAssetName("/terrain/twolayers.terrainColoringAsset");
    // The second entry is null when there is no recipe and is skipped. A colouring from
    // MakeColouring already reports its stream data as loaded, so the immediate load is for the
    // terrain.
    for (Asset* asset : {static_cast<Asset*>(node->GetTerrainAsset()), static_cast<Asset*>(node->GetTerrainColoringAsset())}) {
      if (!asset) continue;
      if (!asset->IsStreamDataLoaded()) textures->Manager().LoadStreamDataNow(asset, false);
      ASSERT_TRUE(asset->IsStreamDataLoaded());
    }
    ASSERT_TRUE(node->IsAssetLoaded());
    ASSERT_EQ(colouring != nullptr, node->GetTerrainColoringAsset() != nullptr);
  }
  void MakeColouring(const EffectsColouringRecipe& recipe) {
    TerrainColoringAsset* coloring = CastToTerrainColoringAsset(TerrainColoringAsset::s_type->CreateAsset(nullptr));
    coloring->SetName("/terrain/twolayers.terrainColoringAsset");
    ASSERT_TRUE(coloring->CreateTextures(kEffectsColouringW, kEffectsColouringH));
    TextureBuffer* raw = coloring->GetRawTexture();
    ASSERT_TRUE(raw->LockLevels(1));
    // One byte per texel, with rows stepped by the level's pitch and not by the width. Columns 0
    // to 7 take the left value and 8 to 15 the right one.
    for (int y = 0; y < kEffectsColouringH; ++y)
      for (int x = 0; x < kEffectsColouringW; ++x)
        raw->GetLevelData(0)[y * raw->GetLevelPitch(0) + x] = x < kEffectsColouringW / 2 ? recipe.left : recipe.right;
    raw->UnlockLevels();
    // The texels were written to the raw texture, while the caches bind the final one, so Retone
    // has to follow the write and the unlock.
    coloring->Retone();
    coloring->SetUseTerrainAO(recipe.use);
    // No file stands behind this asset. These two calls mark it as loaded, which the stream data
    // and IsAssetLoaded checks in LoadTerrain depend on.
    coloring->SetLoadedFrom(1, 0);
    coloring->SetStreamDataLoaded(true, false);
  }
  // The eye kEffectsEyeHeight above the origin looking down, +z up on the screen.
  void LookDown() {
    RenderView& view = master->GetView();
    Matrix44 down = Matrix44::Identity();
    // Points are row vectors, so view x is x, view y is z and view depth is eye height minus y.
    // The ground point (3, 0, 2) becomes (3, 2, 10).
    down.m[5] = 0.0f, down.m[6] = -1.0f, down.m[9] = 1.0f, down.m[10] = 0.0f, down.m[14] = kEffectsEyeHeight;
    view.SetView(down);
    // ExpectLayers rebuilds the projection scales from half of these 60 degrees, so a change here
    // needs the same change there.
    view.SetProjection(MatrixPerspectiveFovLH(60.0f, 0.5f, 100.0f, static_cast<float>(kWidth) / kHeight));
    view.eye = Vector4(0, kEffectsEyeHeight, 0, 1);
    // Culling uses this frustum and not the matrices above. Its angles are wide so that both
    // sectors are collected, which DrawFrame asserts.
    view.frustum.Set(Vector4(0, kEffectsEyeHeight, 0, 1), Quat(), 180.0f, 180.0f, 1000.0f);
  }
  // A white directional light whose Z axis points straight down.
  Light* SunDown(float brightness) {
    Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 10.0f);
    sun->SetColor(Vector4(1, 1, 1, 1));
    sun->m_brightness = brightness;
    // Tries a quarter turn about the first axis in both directions and keeps the one whose world Z
    // row points down, so the helper does not depend on the sign convention of the rotation. The
    // check after the loop fails if neither fits.
    for (float sign : {1.0f, -1.0f}) {
      sun->GetTransform().SetLocalOrient(AxisQuaternion(0, sign * 3.14159265f / 2), 16);
      if (sun->GetWorldMatrix().GetRow(2).y < -0.99f) break;
    }
    EXPECT_LT(sun->GetWorldMatrix().GetRow(2).y, -0.99f);
    return sun;
  }
  // The terrain as the deferred pipe draws it: empty light buffers, the
  // scene target cleared to black, then the node's deferred terrain step.
  void DrawFrame(RETerrain& drawer, Light* sun, float ambientLevel) {
    const float black[4] = {0, 0, 0, 0};
    for (int entry : {4, 5}) {
      // Restoring first drops the target bound by the previous round or draw. Target 0 is then
      // written straight into the pending state, so MarkDirty has to come before the clear.
      gfx->RestoreRenderStates();
      gfx->GetPendingState().renderTargets[0] = master->GetTarget(entry).surface;
      gfx->MarkDirty();
      gfx->Clear(black, 1);
    }
    gfx->RestoreRenderStates();
    gfx->Clear(black, 7);
    const float ambient[4] = {ambientLevel, ambientLevel, ambientLevel, 1.0f};
    // The ambient colour has to be set before the drawer's Setup, since the forward effect uploads
    // it to pixel constant 0 there.
    gfx->SetAmbientColour(ambient);
    vec<TerrainSector*> sectors;
    node->CollectVisibleSectors(master->GetView().frustum, sectors);
    // One render sector for each of the two user sectors; the draw counts checked by the tests
    // rest on this.
    ASSERT_EQ(2, sectors.Count());
    drawer.Setup();
    drawer.SetDirectionalLight(sun, 0);
    node->RenderDeferredTerrain(&drawer, sectors);
    // The call list in terraindraw_test.cpp shows that DrawDeferred leaves its overlay pass
    // without an End, so the caller closes it here.
    drawer.End();
  }
  // Checks the picture: left of the border cell red x lit x the left AO,
  // right of it blue x lit x the right AO, across the cell the two mixed
  // by the blue layer's weight x + 1; the patch green x lit x the right AO.
  void ExpectLayers(float lit, float leftAO, float rightAO) {
    TextureBuffer* scene = master->GetTarget(2).texture;
    // The scales of LookDown's projection: yScale is 1 / tan 30, about 1.732, and xScale is that
    // divided by the aspect 128 / 72, about 0.974.
    const float yScale = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f);
    const float xScale = yScale / (static_cast<float>(kWidth) / kHeight);
    int reds = 0, blues = 0, borders = 0, greens = 0;
    for (int py = 1; py < kHeight; py += 3)
      for (int px = 1; px < kWidth; px += 2) {
        // Pixel centres on whole coordinates.
        const float x = (px / (kWidth / 2.0f) - 1.0f) / xScale * kEffectsEyeHeight;
        // Undoes the projection at the ground's depth. Pixel (85, 37) gives x = (85 / 64 - 1) /
        // 0.974 x 10, about 3.37, and z about -0.16, which lies inside the patch.
        const float z = (1.0f - py / (kHeight / 2.0f)) / yScale * kEffectsEyeHeight;
        // Stays 0.2 m inside the terrain's edges at x = 8 and z = 4, where a pixel could fall on
        // the cleared background.
        if (std::fabs(z) > 3.8f || std::fabs(x) > 7.8f) continue;
        float redPart = 0.0f, greenPart = 0.0f, bluePart = 0.0f, tolerance = 2.0f;
        // Two rectangles, one 0.1 m larger and one 0.1 m smaller than the patch. A pixel between
        // them could show the patch or the blue layer, so it is skipped.
        const bool inPatch = x > kEffectsPatchX0 - 0.1f && x < kEffectsPatchX1 + 0.1f && z > kEffectsPatchZ0 - 0.1f &&
                             z < kEffectsPatchZ1 + 0.1f;
        const bool patchInside = x > kEffectsPatchX0 + 0.1f && x < kEffectsPatchX1 - 0.1f &&
                                 z > kEffectsPatchZ0 + 0.1f && z < kEffectsPatchZ1 - 0.1f;
        if (patchInside) {
          greenPart = lit * rightAO;
          ++greens;
        } else if (inPatch) {
          continue;
        } else if (x < -1.55f) {
          redPart = lit * leftAO;
          ++reds;
        } else if (x > 0.55f) {
          bluePart = lit * rightAO;
          ++blues;
        } else if (x > -0.95f && x < -0.05f && leftAO == rightAO) {
          // The weights are -x for red and x + 1 for blue and add up to 1. With lit at 229.5, x =
          // -0.25 expects about 57 red and 172 blue. The tolerance is wider because the value
          // changes from pixel to pixel.
          redPart = lit * leftAO * -x;
          bluePart = lit * leftAO * (x + 1.0f);
          tolerance = 4.0f;
          ++borders;
        } else {
          // Reached near the ends of the border cell, and across the whole cell when the two AO
          // values differ, since the layer and the colouring then change together.
          continue;
        }
        const uint32_t colour = Pixel(scene, px, py);
        // Channel 2 is red, 1 green and 0 blue. The expected value is capped at 255, as the target
        // cannot hold more.
        EXPECT_NEAR(std::min(redPart, 255.0f), Channel(colour, 2), tolerance) << px << "," << py << " x " << x;
        EXPECT_NEAR(std::min(greenPart, 255.0f), Channel(colour, 1), tolerance) << px << "," << py;
        EXPECT_NEAR(std::min(bluePart, 255.0f), Channel(colour, 0), tolerance) << px << "," << py << " x " << x;
      }
    // Minimum counts keep the check from passing when the camera or the skip rules leave too few
    // pixels to compare.
    EXPECT_GT(reds, 50);
    EXPECT_GT(blues, 50);
    EXPECT_GT(greens, 20);
    if (leftAO == rightAO) {
      EXPECT_GT(borders, 10);
    }
  }

  std::unique_ptr<REDeferredTerrain> effect;
  std::unique_ptr<REAdvTerrain> adv;
  std::unique_ptr<REDeferredMain2> main2;
  // Set by LoadTerrain and deleted by TearDown when not null, so a test that deletes the node
  // itself has to reset this to null.
  TerrainNode* node = nullptr;
  TextureSheet* red = nullptr;
  TextureSheet* blue = nullptr;
};

TEST_F(TerrainEffectsTest, ShadersOfTheTwoCachesAndTheTerrainVertexStage) {
  // Shaders are compared by pointer: asking the device for the same name, defines and profile has
  // to give the object the effect holds.
  EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "DeferredMainVS", {"TERRAIN", "VERTEX_COLORS"}, "vs_3_0"),
            effect->GetVertexShader());
  // Ordinary sheets: the levels without the fading of the colouring.
  EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "DeferredMainPS",
                           {"TWO_SIDED", "DIR_LIGHT_ENABLE", "SPECULAR", "DIR_LIGHT_SHADOWS", "TANGENTSPACE", "TERRAIN_AO"},
                           "ps_3_0"),
            effect->GetCacheA().GetPixelShader(DeferredMainHelper::LEVEL_FULL));
  EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "DeferredMainPS",
                           {"TWO_SIDED", "DIR_LIGHT_ENABLE", "SPECULAR", "DIR_LIGHT_SHADOWS", "TANGENTSPACE", "TERRAIN_AO",
                            "PLANAR_REFLECTION", "WET_SURFACE", "TANGENTSPACE"},
                           "ps_3_0"),
            effect->GetCacheB().GetPixelShader(DeferredMainHelper::LEVEL_PLANAR));
  // Compiled code is checked just when the device can really draw; otherwise it records calls and
  // the pointer checks above have to do.
  if (Draws()) {
    EXPECT_GT(effect->GetVertexShader()->GetCode().Count(), 0);
    EXPECT_GT(effect->GetCacheA().GetPixelShader(DeferredMainHelper::LEVEL_FULL)->GetCode().Count(), 0);
  }
}

TEST_F(TerrainEffectsTest, PassesSetDepthBlendingAndLevelLimits) {
  struct Case {
    int pass;
    int depthMode;
    uint32_t blend;
    int levelA, levelB;
  } cases[] = {{RENDERPASS_TERRAIN_OPAQUE, 0, 0, 1, 3},
               {RENDERPASS_TERRAIN_BLENDED, 2, 1, 1, 3},
               {RENDERPASS_TERRAIN_USER_SECTORS, 2, 1, 4, 4}};
  effect->Setup();
  for (const Case& c : cases) {
    // Planted before each Begin, so that a pass that keeps the bias (0.5 stays) can be told from
    // one that clears it (0).
    gfx->GetPendingState().SetDepthBias(0.5f);
    effect->Begin(c.pass);
    const GfxRenderState& state = gfx->GetPendingState();
    EXPECT_EQ(c.depthMode, state.GetDepthMode()) << c.pass;
    EXPECT_EQ(c.blend, (state.wordB >> 8) & 1) << c.pass;
    EXPECT_EQ(c.levelA, effect->GetCacheA().GetMaxLevel()) << c.pass;
    EXPECT_EQ(c.levelB, effect->GetCacheB().GetMaxLevel()) << c.pass;
    // The blended passes take the depth bias off.
    EXPECT_EQ(c.pass == RENDERPASS_TERRAIN_OPAQUE ? 0.5f : 0.0f, state.depthBias) << c.pass;
  }
  EXPECT_EQ(effect->GetVertexShader(), gfx->GetPendingState().vertexShader);
  effect->SetLayer(5);
  // The layer index reaches vertex constant 6 divided by 255, so layer 5 arrives as about 0.0196.
  EXPECT_FLOAT_EQ(5.0f / 255.0f, VertexConstant(6)[0]);
}

TEST_F(TerrainEffectsTest, AWetSheetSwitchesCachesAndReuploadsEverything) {
  TextureSheet* plain = MakeSheet();
  TextureSheet* wet = MakeSheet();
  // Making the second sheet wet is the sole difference between the two, so the cache switch below
  // comes from renderType.
  wet->MutableValues().renderType = kEffectsWetSurface;
  effect->Setup();
  effect->SetTransform(Matrix44::Identity());
  effect->Begin(RENDERPASS_TERRAIN_OPAQUE);
  effect->SetMaterial(plain);
  effect->Commit();
  EXPECT_EQ(&effect->GetCacheA(), effect->GetCurrent());
  // Committing the same sheet again uploads nothing; after the switch to
  // the wet cache its first Commit sends the transforms again.
  PoisonVertex(0);
  effect->Commit();
  EXPECT_TRUE(IsPoisonedVertex(0));
  effect->SetMaterial(wet);
  // The switch happens in SetMaterial, before any Commit; the upload itself waits for the Commit
  // that follows.
  EXPECT_EQ(&effect->GetCacheB(), effect->GetCurrent());
  effect->Commit();
  EXPECT_FALSE(IsPoisonedVertex(0));
  // The wet cache allows the planar level in the first pass.
  EXPECT_EQ(3, effect->GetCacheB().GetMaxLevel());
  // And back: the ordinary cache uploads everything again too.
  PoisonVertex(0);
  effect->SetMaterial(plain);
  effect->Commit();
  EXPECT_FALSE(IsPoisonedVertex(0));
  EXPECT_EQ(effect->GetCacheA().GetPixelShader(DeferredMainHelper::LEVEL_FULL), gfx->GetPendingState().pixelShader);
}

TEST_F(TerrainEffectsTest, TheCachesBindTheHeightTextureMappingAndColouring) {
  const EffectsColouringRecipe recipe = {true, 128, 255};
  LoadTerrain(&recipe);
  TerrainAsset* asset = node->GetTerrainAsset();
  TerrainColoringAsset* coloring = node->GetTerrainColoringAsset();
  struct Case {
    bool use;
    bool mainPS;
  } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const Case& c : cases) {
    coloring->SetUseTerrainAO(c.use);
    GfxRenderState& state = gfx->GetPendingState();
    // Both samplers go back to their defaults for each case, as clamping left by the case before
    // would hide a helper that does not set it.
    state.samplers[14].state = state.samplers[15].state = kGfxSamplerDefault;
    PoisonVertex(35);
    std::unique_ptr<DeferredMainHelper> deferred;
    std::unique_ptr<MainPSHelper> forward;
    if (c.mainPS) {
      forward.reset(new MainPSHelper({}));
      forward->SetTerrain(node);
      forward->Apply();
      EXPECT_EQ(c.use, forward->HasTerrainColouring());
    } else {
      deferred.reset(new DeferredMainHelper({}, {}));
      deferred->SetTerrain(node);
      deferred->Apply();
      EXPECT_EQ(c.use, deferred->HasTerrainColouring());
    }
    // gx = 8 x 2, gz = 8 x 1.
    const std::vector<float> mapping = {8.5f, 4.5f, 1.0f / 16.0f, 1.0f / 8.0f};
    // The offsets are half the terrain's cells plus half a cell, 16 / 2 + 0.5 and 8 / 2 + 0.5, and
    // the scales are one over the cell counts. They hold even when the colouring is not used.
    EXPECT_EQ(mapping, std::vector<float>(VertexConstant(35), VertexConstant(35) + 4));
    EXPECT_EQ(asset->GetHeightTexture(), state.samplers[15].texture);
    // Clamped in u and v, no mip filter; the filter stays.
    EXPECT_EQ(kGfxSamplerDefault & 0xFFu, state.samplers[15].state & 0xFFu);
    EXPECT_EQ(0u, state.samplers[15].state & (3u << 8 | 1u << 11));
    EXPECT_EQ(c.use ? coloring->GetFinalTexture() : gfx->GetDefaultTexture(0), state.samplers[14].texture);
    // An unused colouring leaves sampler 14 with its default address and mip bits, since the
    // default texture is bound there.
    EXPECT_EQ(c.use ? 0u : kGfxSamplerDefault & (3u << 8 | 1u << 11), state.samplers[14].state & (3u << 8 | 1u << 11));
    EXPECT_EQ(c.use ? 1 : 0, gfx->GetDevice()->GetPixelBools()[2]);
  }
  // A node without a colouring: the default texture, and sampler 15 and
  // c35 keep what they held.
  coloring->SetUseTerrainAO(true);
  // The asset's flag was just set to true, so the results below come from the node no longer
  // having a colouring and not from the flag.
  node->SetTerrainColoringAssetName("");
  ASSERT_EQ(nullptr, node->GetTerrainColoringAsset());
  gfx->GetPendingState().samplers[15].texture = nullptr;
  PoisonVertex(35);
  DeferredMainHelper helper({}, {});
  helper.SetTerrain(node);
  helper.Apply();
  EXPECT_FALSE(helper.HasTerrainColouring());
  EXPECT_EQ(nullptr, gfx->GetPendingState().samplers[15].texture);
  EXPECT_TRUE(IsPoisonedVertex(35));
  EXPECT_EQ(gfx->GetDefaultTexture(0), gfx->GetPendingState().samplers[14].texture);
}

TEST_F(TerrainEffectsTest, TwoFlatLayersBlendAcrossTheirBorderCell) {
  LoadTerrain(nullptr);
  LookDown();
  const float ambientLevel = 0.1f, brightness = 0.8f;
  Light* sun = SunDown(brightness);
  // The deferred pipe's own material effect draws terrain the same way.
  for (RETerrain* drawer : {static_cast<RETerrain*>(effect.get()), static_cast<RETerrain*>(adv.get()),
                            static_cast<RETerrain*>(main2.get())}) {
    SCOPED_TRACE(drawer == effect.get() ? "deferred terrain" : drawer == adv.get() ? "forward" : "deferred main");
    // The recorder is emptied for each drawer, so the draw counts below belong to one frame.
    D3D9Recorder::Get().Clear();
    DrawFrame(*drawer, sun, ambientLevel);
    // Pass 2 draws each sector's first-layer ranges, pass 3 the border
    // cells again with the blue layer.
    const std::vector<D3D9Call> draws = CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE);
    // Two sectors in pass 2 and one border column in pass 3. The overlay patch is drawn without
    // indices and does not count here.
    ASSERT_EQ(3u, draws.size());
    EXPECT_EQ(uint32_t(8 * 8 * 2), draws[0].f);
    // The border column is one cell wide in x and 8 cells long in z, with two triangles per cell,
    // so 16 triangles.
    EXPECT_EQ(uint32_t(8 * 2), draws[2].f);
    if (Draws()) ExpectLayers((ambientLevel + brightness) * 255.0f, 1.0f, 1.0f);
  }
}

TEST_F(TerrainEffectsTest, TheColouringDarkensTheLitTerrainWhereItIsUsed) {
  struct Case {
    EffectsColouringRecipe recipe;
    // The second case keeps the same texels but turns their use off, so both sides are expected at
    // full brightness.
    float leftAO, rightAO;
  } cases[] = {{{true, 128, 255}, 128.0f / 255.0f, 1.0f}, {{false, 128, 255}, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    LoadTerrain(&c.recipe);
    LookDown();
    const float ambientLevel = 0.1f, brightness = 0.8f;
    Light* sun = SunDown(brightness);
    for (RETerrain* drawer : {static_cast<RETerrain*>(effect.get()), static_cast<RETerrain*>(adv.get())}) {
      DrawFrame(*drawer, sun, ambientLevel);
      if (!Draws()) continue;
      SCOPED_TRACE(c.recipe.use ? "colouring used" : "colouring unused");
      SCOPED_TRACE(drawer == effect.get() ? "deferred" : "forward");
      ExpectLayers((ambientLevel + brightness) * 255.0f, c.leftAO, c.rightAO);
    }
    // The next case builds under the same paths, so the node and the assets have to go first. The
    // null keeps TearDown from deleting the node twice.
    DeleteEntity(node);
    node = nullptr;
    textures->Manager().DeleteAllAssets();
  }
}

TEST_F(TerrainEffectsTest, TheForwardEffectsShadersAndPasses) {
  EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "MainVS", {"TANGENTSPACE", "TERRAIN"}, "vs_3_0"), adv->GetPlainVertexShader());
  EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "MainVS", {"TANGENTSPACE", "TERRAIN", "NUM_SHADOW_CASTING_LIGHTS 3"}, "vs_3_0"),
            adv->GetLitVertexShader());
  // By the index the next test uses for the ordinary cache, variant + 2 x level, shader 4 is light
  // variant 0 at level 2.
  EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "MainPS",
                           {"WET_SURFACE", "TANGENTSPACE", "DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 0",
                            "NUM_SHADOW_CASTING_LIGHTS 1"},
                           "ps_3_0"),
            adv->GetCacheB().GetPixelShader(4));
  if (Draws()) {
    EXPECT_GT(adv->GetLitVertexShader()->GetCode().Count(), 0);
  }
  const float ambient[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  gfx->SetAmbientColour(ambient);
  // Poisoned first, so the zeros found in pixel constant 23 must have been written by Setup.
  PoisonPixel(23);
  adv->Setup();
  EXPECT_EQ(std::vector<float>(ambient, ambient + 4), std::vector<float>(PixelConstant(0), PixelConstant(0) + 4));
  EXPECT_EQ(std::vector<float>(4, 0.0f), std::vector<float>(PixelConstant(23), PixelConstant(23) + 4));
  struct Case {
    int pass;
    int depthMode;
    uint32_t blend;
    float bias;
  } cases[] = {{RENDERPASS_TERRAIN_OPAQUE, 0, 0, 0.5f},
               {RENDERPASS_TERRAIN_BLENDED, 2, 1, 0.0f},
               {RENDERPASS_TERRAIN_USER_SECTORS, 2, 1, 0.0f}};
  for (const Case& c : cases) {
    gfx->GetPendingState().SetDepthBias(0.5f);
    adv->Begin(c.pass);
    const GfxRenderState& state = gfx->GetPendingState();
    EXPECT_EQ(c.depthMode, state.GetDepthMode()) << c.pass;
    EXPECT_EQ(c.blend, (state.wordB >> 8) & 1) << c.pass;
    EXPECT_EQ(c.bias, state.depthBias) << c.pass;
  }
  adv->SetLayer(7);
  EXPECT_FLOAT_EQ(7.0f / 255.0f, VertexConstant(6)[0]);
}

TEST_F(TerrainEffectsTest, EachForwardSectorPicksItsVertexStageAndShaderLevel) {
  TextureSheet* plain = MakeSheet();
  TextureSheet* wet = MakeSheet();
  wet->MutableValues().renderType = kEffectsWetSurface;
  Light* lamp = MakeLight(LIGHT_POINT, Vector(0, 2, 0), 5.0f);
  const LightConfiguration none = {nullptr, nullptr, 0};
  const LightConfiguration one = {lamp, nullptr, 1};
  adv->Setup();
  adv->SetTransform(Matrix44::Identity());
  adv->Begin(RENDERPASS_TERRAIN_OPAQUE);
  adv->SetMaterial(plain);
  struct Case {
    const LightConfiguration* set;
    float distance;
  } cases[] = {{&none, 3.0f}, {&one, 40.0f}, {nullptr, 100.0f}};
  // An empty light set and a null one both count as unlit and take the plain vertex shader; the
  // set with one lamp takes the lit one.
  for (const Case& c : cases) {
    adv->SetDistance(c.distance);
    adv->SetLightSet(c.set, c.distance);
    const bool lit = c.set && c.set->count > 0;
    // Checked before Commit: SetLightSet itself puts the vertex shader into the pending state,
    // while the pixel shader is checked after Commit.
    EXPECT_EQ(lit ? adv->GetLitVertexShader() : adv->GetPlainVertexShader(), gfx->GetPendingState().vertexShader);
    int variant = 0, level = 0;
    // The expected variant and level come from the selection function itself, so this checks that
    // the effect passes on its answer, not which distances lead to which level.
    SelectForwardShaderLevel(plain, c.distance, c.set, &variant, &level);
    EXPECT_EQ(variant, adv->GetLightVariant());
    EXPECT_EQ(level, adv->GetFeatureLevel());
    EXPECT_EQ(variant, adv->GetCacheA().GetLightVariant());
    EXPECT_EQ(c.distance, adv->GetCacheA().GetDistance());
    adv->Commit();
    // Two light variants per level, with the level capped at 2 for the lookup while
    // GetFeatureLevel keeps the uncapped value. Variant 1 at level 3 would give 1 + 2 x 2 = 5.
    EXPECT_EQ(adv->GetCacheA().GetPixelShader(variant + 2 * std::min(level, 2)), gfx->GetPendingState().pixelShader);
  }
  // A wet sheet moves to the other cache, whose first Commit uploads all.
  PoisonVertex(0);
  adv->Commit();
  EXPECT_TRUE(IsPoisonedVertex(0));
  adv->SetMaterial(wet);
  EXPECT_EQ(&adv->GetCacheB(), adv->GetCurrent());
  // The light set is given again after the switch, and the check below expects its variant in the
  // wet cache.
  adv->SetLightSet(&one, 1.0f);
  adv->Commit();
  EXPECT_FALSE(IsPoisonedVertex(0));
  EXPECT_EQ(1, adv->GetCacheB().GetLightVariant());
}

}  // namespace
