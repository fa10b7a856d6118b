// The forward material state cache: its seven "MainPS" entries, the level
// selection of forward draws and the gating of its uploads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/rendereffect/mainpshelper.h"
#include "kernel/scenegraph/light.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

// Drives the helper through its setters, then reads what Apply left in the pending state and the
// pixel constants. Shader and level tests compare shader pointers by entry number. The upload test
// fills a register with a poison value first, so that a later Apply shows whether it wrote there.
// The helper depends on the device and master that the base fixture and StartMaster bring up, so
// it is built after them and released before the base teardown.
class MainPSHelperTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    // Built ahead of CompileAndLoadTextures, so the shaders the helper requests exist when that
    // call runs.
    helper.reset(new MainPSHelper({"WET_SURFACE"}));
    CompileAndLoadTextures();
  }
  void TearDown() override {
    helper.reset();
    DeferredEffectTest::TearDown();
  }
  // Loads a texture holding one sheet, id 5, and returns that sheet, or null when the load fails;
  // callers assert on the result.
  TextureSheet* SheetWith(const char* path, bool normal, bool height) {
    TextureAssetRecipe recipe;
    recipe.path = path;
    recipe.normalMap = normal;
    recipe.heightMap = height;
    recipe.sheetIds = {5};
    Texture* texture = textures->Load(recipe);
    return texture ? TextureAssetKit::FindSheet(texture, 5) : nullptr;
  }
  std::unique_ptr<MainPSHelper> helper;
};

TEST_F(MainPSHelperTest, SevenEntriesInRequestOrder) {
  // Indexed by entry number, which is level * 2 + variant: level 1 with variant 1 is entry 3. Odd
  // entries add two positional lights; the last one is unlit and stands outside the formula.
  const std::initializer_list<const char*> entries[MainPSHelper::kEntries] = {
      {"WET_SURFACE", "DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 0", "NUM_SHADOW_CASTING_LIGHTS 1", "SPECULAR",
       "TANGENTSPACE", "POM"},
      {"WET_SURFACE", "DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 2", "NUM_SHADOW_CASTING_LIGHTS 3", "SPECULAR",
       "TANGENTSPACE", "POM"},
      {"WET_SURFACE", "DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 0", "NUM_SHADOW_CASTING_LIGHTS 1", "SPECULAR",
       "TANGENTSPACE"},
      {"WET_SURFACE", "DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 2", "NUM_SHADOW_CASTING_LIGHTS 3", "SPECULAR",
       "TANGENTSPACE"},
      {"WET_SURFACE", "DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 0", "NUM_SHADOW_CASTING_LIGHTS 1"},
      {"WET_SURFACE", "DIR_LIGHT_ENABLE true", "NUM_POSITIONAL_LIGHTS 2", "NUM_SHADOW_CASTING_LIGHTS 3"},
      {"WET_SURFACE", "UNLIT"}};
  std::vector<ShaderBuffer*> requested;
  // Collected before the GetShader calls below, so a shader those calls might add cannot enter the
  // list.
  for (ShaderBuffer* shader : gfx->GetShaders())
    if (std::string(shader->GetName().CStr()) == "MainPS") requested.push_back(shader);
  ASSERT_EQ(7u, requested.size());
  // order[k] is the entry requested k-th: entries without positional lights from the plainest to
  // the richest, then the same with them, then unlit.
  const int order[7] = {4, 2, 0, 5, 3, 1, 6};
  for (int k = 0; k < 7; ++k) {
    // An equal pointer shows that this name, define list and profile lead to the very shader the
    // helper requested.
    EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "MainPS", entries[order[k]], "ps_3_0"), requested[static_cast<size_t>(k)]) << k;
    EXPECT_EQ(requested[static_cast<size_t>(k)], helper->GetPixelShader(order[k])) << k;
    if (Draws()) {
      EXPECT_GT(requested[static_cast<size_t>(k)]->GetCode().Count(), 0) << requested[static_cast<size_t>(k)]->GetKey().CStr();
    }
  }
}

TEST_F(MainPSHelperTest, ForwardShaderLevelsFromMapsDistanceAndLimits) {
  TextureSheet* parallax = SheetWith("/textures/parallax.bmp", true, true);
  TextureSheet* normal = SheetWith("/textures/normal.bmp", true, false);
  TextureSheet* plain = MakeSheet();
  TextureSheet* unlit = MakeSheet();
  unlit->MutableValues().isLit = 0;
  ASSERT_TRUE(parallax && normal);
  // Both maps must be present, or the parallax rows could not reach level 0.
  ASSERT_TRUE(parallax->HasMap(2) && parallax->HasMap(3));
  Light* lamp = MakeLight(LIGHT_POINT, Vector(0, 0, 0), 5.0f);
  LightConfiguration none = {nullptr, nullptr, 0}, one = {lamp, nullptr, 1};
  const float beyond = 1e6f;
  // Variant is 1 with a lamp in the set, 0 with an empty or null set and -1 for an unlit sheet.
  // Level rises from 0 with both maps to 1 with a normal map, 2 with neither and 3 beyond the
  // fades.
  struct Case {
    const char* what;
    TextureSheet* sheet;
    bool limits;
    float distance;
    const LightConfiguration* set;
    int variant, level;
  } cases[] = {
      {"parallax near", parallax, false, 0, &one, 1, 0},
      {"parallax near under limits 1 to 3", parallax, true, 0, &one, 1, 1},
      {"normal map near", normal, false, 0, &none, 0, 1},
      {"no normal map", plain, true, 0, &none, 0, 2},
      {"beyond both fades", parallax, false, beyond, &none, 0, 3},
      {"unlit", unlit, false, 0, &one, -1, 2},
      {"no light set", plain, false, 0, nullptr, 0, 2},
  };
  for (const Case& c : cases) {
    // The limits are set before Prepare in each round. Limits 1 to 3 raise the near parallax sheet
    // from 0 to 1 and leave the plain sheet at 2.
    effects.active = c.limits;
    effects.values.minMaterialLodLevel = 1;
    effects.values.maxMaterialLodLevel = 3;
    master->Prepare();
    // 9 is no expected result, so an output left unwritten fails the check.
    int variant = 9, level = 9;
    SelectForwardShaderLevel(c.sheet, c.distance, c.set, &variant, &level);
    EXPECT_EQ(c.variant, variant) << c.what;
    EXPECT_EQ(c.level, level) << c.what;
  }
  // Level 3 is stored as 2; the unlit variant takes the unlit entry.
  helper->SetShaderLevel(0, 3);
  EXPECT_EQ(2, helper->GetFeatureLevel());
  helper->Apply();
  EXPECT_EQ(helper->GetPixelShader(4), gfx->GetPendingState().pixelShader);
  helper->SetShaderLevel(-1, 0);
  helper->Apply();
  EXPECT_EQ(helper->GetPixelShader(MainPSHelper::kUnlitEntry), gfx->GetPendingState().pixelShader);
  // Level 0 with variant 1 gives 0 * 2 + 1, entry 1.
  helper->SetShaderLevel(1, 0);
  helper->Apply();
  EXPECT_EQ(helper->GetPixelShader(1), gfx->GetPendingState().pixelShader);
}

TEST_F(MainPSHelperTest, PositionalStepsFollowTheLightSetTheIsLitSwitchAndTheirSwitch) {
  Light* lamp = MakeLight(LIGHT_POINT, Vector(0, 2, 0), 5.0f);
  LightConfiguration one = {lamp, nullptr, 1};
  TextureSheet* lit = MakeSheet();
  TextureSheet* litToo = MakeSheet();
  TextureSheet* unlit = MakeSheet();
  unlit->MutableValues().isLit = 0;
  Matrix44 world;
  helper->SetWorld(&world);
  helper->SetLightSet(&one);
  helper->SetSheet(lit);
  helper->Apply();
  EXPECT_FLOAT_EQ(2.0f, PixelConstant(32)[1]);  // the lamp's position in the block
  // The first Apply has written this register, so poisoning it makes a second write visible.
  PoisonPixel(32);
  // Another lit sheet: no positional step.
  helper->SetSheet(litToo);
  helper->Apply();
  EXPECT_TRUE(IsPoisonedPixel(32));
  // A sheet of the other isLit value re-runs them.
  helper->SetSheet(unlit);
  // The poison from before is still in place here; it disappears because isLit went from 1 to 0.
  helper->Apply();
  EXPECT_FALSE(IsPoisonedPixel(32));
  // Switched off, they never run.
  PoisonPixel(32);
  helper->SetPositionalLightsOn(false);
  helper->SetSheet(lit);
  // Everything is dirty and the sheet flips isLit back to 1, so both reasons to upload are present
  // and the switch must still win.
  helper->MarkAllDirty();
  helper->Apply();
  EXPECT_TRUE(IsPoisonedPixel(32));
  // A light without a shadow map leaves stage 7 and PS c2.
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 10.0f);
  // Emptied first, so that a texture bound by Apply would show.
  gfx->GetPendingState().samplers[7].texture = nullptr;
  PoisonPixel(2);
  helper->SetLight(sun);
  helper->Apply();
  EXPECT_TRUE(IsPoisonedPixel(2));
  EXPECT_EQ(nullptr, gfx->GetPendingState().samplers[7].texture);
}

}  // namespace
