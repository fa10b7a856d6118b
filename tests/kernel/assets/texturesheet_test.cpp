// Texture sheets: defaults and clamps through the script properties, the
// distance fades, the update list (scrolling and animation on the scaled
// frame time), pooled gradient textures read back texel by texel, the
// editor list per render type, map overrides and slot queries, the
// reflection option, and the texture book's binding.
#include "kernel/assets/book/texturesheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/assets/texture/texture.h"
#include "kernel/assets/texture/textureanimation.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/toolbox/keycurve.h"
#include "tests/kernel/assets/assetfixture.h"
#include "tests/support/logcapture.h"

namespace {

// These tests drive texture sheets mainly through their script properties and check the values,
// lists and device textures that result. The fixture sets up a graphics device and the texture
// type, and most tests then take the first sheet from the book of a newly made texture. Setters
// and getters pass value cells by property name, so clamps and side effects run as they do for
// scripts. The frame clock, the update list, the gradient pool and the reflection source are
// shared beyond a single sheet. Teardown therefore deletes the assets first and the device near
// the end, and puts the clock back.
class TextureSheetTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    m_savedClock = GetFrameClock();
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(64, 64, 64, 64, 0);
    ASSERT_NE(nullptr, Texture::Register());
  }
  void TearDown() override {
    // The order matters. Sheets hand their gradient textures to the pool, so the assets go before
    // the pool is released. The types are unregistered once no asset uses them, and the device is
    // deleted only after the textures made on it are gone.
    Manager().DeleteAllAssets();
    ReleaseGradientPool();
    // Clears the callback that a test may have installed, so the next test starts without it.
    SetTextureSheetReflectionSource(nullptr);
    Texture::Unregister();
    TextureSheet::Unregister();
    Sheet::Unregister();
    delete m_gfx;
    GetFrameClock() = m_savedClock;
    AssetFixture::TearDown();
  }

  Texture* MakeTexture(const char* path) { return CastToTexture(m_assets->MakeAsset(Texture::s_type, path)); }
  TextureSheet* DefaultSheet(Texture* texture) { return CastToTextureSheet(texture->GetBook()->GetSheet(0)); }
  // A number fills one cell, while a vector needs three, as the colour test shows. The property is
  // looked up by name on each call.
  static void SetNumber(Entity* e, const char* name, float v) {
    ValueCell cell[1] = {};
    SetCellFloat(cell, v);
    e->SetProperty(GetPropertyId(name), cell);
  }
  static void SetInteger(Entity* e, const char* name, int32_t v) {
    ValueCell cell[1] = {};
    SetCellInt(cell, v);
    e->SetProperty(GetPropertyId(name), cell);
  }
  static void SetTruth(Entity* e, const char* name, bool v) {
    ValueCell cell[1] = {};
    SetCellTruth(cell, v);
    e->SetProperty(GetPropertyId(name), cell);
  }
  static void SetText(Entity* e, const char* name, const char* v) {
    ValueCell cell[1] = {};
    SetCellText(cell, v);
    e->SetProperty(GetPropertyId(name), cell);
  }
  static float GetNumber(Entity* e, const char* name) {
    ValueCell cell[1] = {};
    e->GetProperty(GetPropertyId(name), cell);
    return GetCellFloat(cell);
  }
  static int32_t GetInteger(Entity* e, const char* name) {
    ValueCell cell[1] = {};
    e->GetProperty(GetPropertyId(name), cell);
    return GetCellInt(cell);
  }
  static bool GetTruth(Entity* e, const char* name) {
    ValueCell cell[1] = {};
    e->GetProperty(GetPropertyId(name), cell);
    return GetCellTruth(cell);
  }
  // Returns the names the editor would show, in order and in lower case. The names are copied into
  // strings before the instances are deleted, because the list's own entries do not outlive that
  // call.
  static std::vector<std::string> EditorList(TextureSheet* sheet) {
    vec<ValueCell*> list;
    sheet->CollectPropertyInstances(list);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) {
      const char* name = PropertyInstance(list[i]).GetText(PI_PROPERTYNAME);
      names.push_back(Lower(name ? name : ""));
    }
    DeletePropertyInstances(list);
    return names;
  }
  // Property names compare without letter case (the list holds them lowered).
  static std::string Lower(std::string text) {
    // Changes only the ASCII letters A to Z, so "isLit" becomes "islit"; other characters stay as
    // they are.
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  }
  static bool Contains(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), Lower(name)) != names.end();
  }
  // Some render types list a property more than once, which Contains cannot tell.
  static int Count(const std::vector<std::string>& names, const char* name) {
    return static_cast<int>(std::count(names.begin(), names.end(), Lower(name)));
  }
  // The gradient texels, read back from the texture.
  static std::vector<uint32_t> Texels(TextureBuffer* texture) {
    std::vector<uint32_t> texels;
    // A null texture or a failed lock gives an empty list. Otherwise one row of level 0 is copied
    // at four bytes per texel, which is the whole image for a gradient one texel high.
    if (!texture || !texture->LockLevels(GFX_LOCK_READ)) return texels;
    texels.resize(static_cast<size_t>(texture->GetWidth()));
    std::memcpy(texels.data(), texture->GetLevelData(0), texels.size() * 4);
    texture->UnlockLevels();
    return texels;
  }
  // The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127, and 0.25 gives 63.75 and so
  // 63. The limits are tested before the cast because converting a negative float to an unsigned
  // integer is undefined.
  static uint32_t ExpectedChannel(float v) {
    const float scaled = v * 255.0f;
    return scaled <= 0.0f ? 0u : scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
  }

  Gfx* m_gfx = nullptr;
  FrameClock m_savedClock;
};

TEST_F(TextureSheetTest, ANewSheetHasItsDefaults) {
  Texture* texture = MakeTexture("/textures/wall.bmp");
  TextureSheet* sheet = DefaultSheet(texture);
  ASSERT_NE(nullptr, sheet);
  EXPECT_EQ(texture, sheet->GetTexture());
  EXPECT_STREQ("/textures/wall.bmp", sheet->GetTexturePath());
  EXPECT_EQ(0, GetInteger(sheet, "renderType"));
  EXPECT_TRUE(GetTruth(sheet, "isLit"));
  EXPECT_EQ(95, GetInteger(sheet, "alphaThreshold"));
  EXPECT_FLOAT_EQ(15.0f, GetNumber(sheet, "specularSize"));
  EXPECT_FLOAT_EQ(1.0f, GetNumber(sheet, "opacity"));
  EXPECT_TRUE(GetTruth(sheet, "castShadow"));
  EXPECT_TRUE(GetTruth(sheet, "receiveShadow"));
  EXPECT_TRUE(GetTruth(sheet, "enableNormalMapping"));
  EXPECT_TRUE(GetTruth(sheet, "enablePOM"));
  EXPECT_FLOAT_EQ(30.0f, GetNumber(sheet, "lodPOMDistance"));
  EXPECT_FLOAT_EQ(5.0f, GetNumber(sheet, "lodPOMFadeOut"));
  EXPECT_FLOAT_EQ(60.0f, GetNumber(sheet, "lodNormalMapDistance"));
  EXPECT_FLOAT_EQ(5.0f, GetNumber(sheet, "lodNormalMapFadeOut"));
  EXPECT_FLOAT_EQ(0.25f, GetNumber(sheet, "materialColorAlpha"));
  EXPECT_EQ(5, GetInteger(sheet, "srcBlend"));
  EXPECT_EQ(6, GetInteger(sheet, "dstBlend"));
  EXPECT_FLOAT_EQ(6.0f, sheet->Values().waveSpeed);
  EXPECT_FALSE(sheet->IsInUpdateList());
  EXPECT_EQ(nullptr, sheet->GetGradientTexture());
  // 77 properties of its own after the sheet's.
  EXPECT_EQ(Sheet::s_type->GetNativePropertyCount() + 77, TextureSheet::s_type->GetNativePropertyCount());
  // Each entry fades from 1 at its distance to 0 at distance + fade.
  EXPECT_FLOAT_EQ(1.0f, sheet->GetLodFadeScale(0) * 30.0f + sheet->GetLodFadeBias(0));
  // With distance 30 and fade 5 the two equations give a scale of -0.2 and a bias of 7: 30 x -0.2
  // + 7 = 1 and 35 x -0.2 + 7 = 0.
  EXPECT_FLOAT_EQ(0.0f, sheet->GetLodFadeScale(0) * 35.0f + sheet->GetLodFadeBias(0));
}

// Each value lies beyond one limit and must come back as that limit: at least 1 for the specular
// size, at most 1 for the opacity, at least 0 for the shadow power, at least 5 height samples and
// at most 255 for the alpha threshold.
TEST_F(TextureSheetTest, SettersClampWhatTheyMust) {
  TextureSheet* sheet = DefaultSheet(MakeTexture("/textures/wall.bmp"));
  SetNumber(sheet, "specularSize", 0.5f);
  SetNumber(sheet, "opacity", 2.0f);
  SetNumber(sheet, "shadowPower", -1.0f);
  SetInteger(sheet, "numHeightSamples", 2);
  SetInteger(sheet, "alphaThreshold", 300);
  EXPECT_FLOAT_EQ(1.0f, GetNumber(sheet, "specularSize"));
  EXPECT_FLOAT_EQ(1.0f, GetNumber(sheet, "opacity"));
  EXPECT_FLOAT_EQ(0.0f, GetNumber(sheet, "shadowPower"));
  EXPECT_EQ(5, GetInteger(sheet, "numHeightSamples"));
  EXPECT_EQ(255, GetInteger(sheet, "alphaThreshold"));
  // The colours: the self-illuminance alpha becomes 1, the material keeps its.
  ValueCell color[3] = {};
  SetCellVector(color, Vector(0.1f, 0.2f, 0.3f));
  // The property carries only red, green and blue, so the fourth component shows what each setter
  // does with alpha by itself. The material colour keeps the default of 0.25 that has a property
  // of its own.
  sheet->SetProperty(GetPropertyId("selfIlluminanceColor"), color);
  sheet->SetProperty(GetPropertyId("materialColor"), color);
  EXPECT_FLOAT_EQ(1.0f, sheet->Values().selfIlluminanceColor[3]);
  EXPECT_FLOAT_EQ(0.3f, sheet->Values().materialColor[2]);
  EXPECT_FLOAT_EQ(0.25f, sheet->Values().materialColor[3]);
  SetInteger(sheet, "animationDelayInMs", 250);
  // The property is in milliseconds and the stored delay in seconds, the unit of the frame clock.
  EXPECT_FLOAT_EQ(0.25f, sheet->Values().animationDelay);
}

TEST_F(TextureSheetTest, DistanceFadesAndLevels) {
  TextureSheet* sheet = DefaultSheet(MakeTexture("/textures/wall.bmp"));
  SetNumber(sheet, "lodPOMDistance", 100.0f);
  // The normal-map distance may not lie inside the parallax fade. Moving the parallax distance to
  // 100 with its fade of 5 pushes the normal-map distance from 60 to 105.
  EXPECT_FLOAT_EQ(105.0f, GetNumber(sheet, "lodNormalMapDistance"));
  // The ends of the fades belong to the nearer level. Parallax fades out by 105 and normal mapping
  // by 105 + 5 = 110, so 105 is still level 0, 110 still level 1, and 110.5 is beyond both.
  EXPECT_EQ(0, sheet->GetLodLevel(105.0f));
  EXPECT_EQ(1, sheet->GetLodLevel(110.0f));
  EXPECT_EQ(3, sheet->GetLodLevel(110.5f));
  SetNumber(sheet, "lodPOMFadeOut", 0.0f);
  // A fade of zero width would have no finite slope for the scale, so the setter keeps a small
  // minimum.
  EXPECT_FLOAT_EQ(0.01f, GetNumber(sheet, "lodPOMFadeOut"));
  SetNumber(sheet, "lodPOMDistance", -4.0f);
  EXPECT_FLOAT_EQ(0.0f, GetNumber(sheet, "lodPOMDistance"));
}

TEST_F(TextureSheetTest, ScrollingSheetsAreUpdatedOnTheScaledFrameTime) {
  TextureSheet* sheet = DefaultSheet(MakeTexture("/textures/wall.bmp"));
  SetNumber(sheet, "uScrollSpeed", 0.5f);
  // Setting a scroll speed other than zero is enough to put the sheet on the update list; nothing
  // registers it by hand.
  ASSERT_TRUE(sheet->IsInUpdateList());
  EXPECT_EQ(1, GetTextureSheetUpdateCount());
  GetFrameClock().scaledDelta = 0.1f;
  // The real delta differs from the scaled one on purpose: an update that used it would give
  // offsets five times as large.
  GetFrameClock().realDelta = 0.5f;
  UpdateTextureSheets();
  // The scene's engine update reaches the same through its seam.
  ASSERT_NE(nullptr, GetSceneAnimatedAssets());
  GetSceneAnimatedAssets()->AdvanceTextureSheets();
  // Two updates have run by now, one direct and one through the scene's seam: 2 x 0.1 s x 0.5 =
  // 0.1.
  EXPECT_FLOAT_EQ(0.1f, sheet->Values().uvOffset[0]);
  // Still 1 after two updates, so the value marks that the offsets moved and does not count the
  // updates.
  EXPECT_EQ(1, sheet->Values().uvAdvanced);
  SetNumber(sheet, "v2ScrollSpeed", 3.0f);
  UpdateTextureSheets();
  // fmod(3 x 0.1, 1): the offsets themselves are not wrapped.
  EXPECT_NEAR(0.3f, sheet->Values().uvOffset[3], 1e-6f);
  SetNumber(sheet, "uScrollSpeed", 0.0f);
  // Stopping a scroll also puts its offset back to 0, because resetUVOffset has not been turned
  // off yet. The sheet stays listed since its other scroll, v2, is still running.
  EXPECT_FLOAT_EQ(0.0f, sheet->Values().uvOffset[0]);
  EXPECT_TRUE(sheet->IsInUpdateList());
  SetTruth(sheet, "resetUVOffset", false);
  SetNumber(sheet, "v2ScrollSpeed", 0.0f);
  // With resetUVOffset off, the offset stays where the scroll stopped. No scroll is left now, so
  // the sheet drops off the update list.
  EXPECT_NEAR(0.3f, sheet->Values().uvOffset[3], 1e-6f);
  EXPECT_FALSE(sheet->IsInUpdateList());
  EXPECT_EQ(0, GetTextureSheetUpdateCount());
}

TEST_F(TextureSheetTest, AnAnimatedSheetPlaysItsOwnCopyAfterItsDelay) {
  Texture* texture = MakeTexture("/textures/anim.bmp");
  TextureAnimation* animation = new TextureAnimation();
  std::string text = "{\n1,100\n2,100\n}\n";
  MemoryStreamBuffer stream(&text[0], static_cast<uint32_t>(text.size()), false);
  // Both frames are stored as 99 ms, so each update of 0.1 s below is long enough for exactly one
  // frame change.
  ASSERT_TRUE(animation->Load(stream, 2));
  texture->SetAnimation(animation);
  TextureSheet* sheet = DefaultSheet(texture);
  SetInteger(sheet, "animationDelayInMs", 150);
  SetTruth(sheet, "enableAnimation", true);
  ASSERT_TRUE(sheet->IsInUpdateList());
  ASSERT_NE(nullptr, sheet->GetAnimationPlayer());
  // The sheet plays a copy with the same id, so several sheets can run one texture's animation at
  // different positions.
  EXPECT_NE(animation, sheet->GetAnimationPlayer());
  EXPECT_EQ(animation->GetId(), sheet->GetAnimationPlayer()->GetId());
  GetFrameClock().scaledDelta = 0.1f;
  UpdateTextureSheets();  // delay 0.05 left
  UpdateTextureSheets();  // delay below 0
  // The delay goes from 0.15 to 0.05 to -0.05 s. The 0.05 s by which it overshoots is not passed
  // on to the player, which still stands at zero.
  EXPECT_FLOAT_EQ(0.0f, sheet->GetAnimationPlayer()->GetElapsed());
  std::vector<int32_t> frames;
  for (int i = 0; i < 6; ++i) {
    UpdateTextureSheets();
    frames.push_back(sheet->GetCurrentFrame());
  }
  // The first update that reaches the player shows frame 0 again, as it was already picked at
  // load; from then on each update changes the frame.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 0, 1, 0, 1}), frames);
  // The texture's own animation did not move.
  EXPECT_FLOAT_EQ(0.0f, animation->GetElapsed());
  SetTruth(sheet, "enableAnimation", false);
  EXPECT_FALSE(sheet->IsInUpdateList());
}

// A falloff sheet, or a water sheet with depth fade, holds a gradient texture 128 texels wide that
// is filled from two text curves. Setting a curve refills the same texture, so the pointer taken
// once stays good for reading until the sheet gives it up.
TEST_F(TextureSheetTest, GradientTexturesAreFilledFromTheCurvesAndPooled) {
  TextureSheet* a = DefaultSheet(MakeTexture("/textures/a.bmp"));
  SetInteger(a, "renderType", RENDERTYPE_FALLOFF);
  TextureBuffer* gradient = a->GetGradientTexture();
  ASSERT_NE(nullptr, gradient);
  EXPECT_EQ(128, gradient->GetWidth());
  EXPECT_EQ(1, gradient->GetHeight());
  EXPECT_EQ(GFX_TEXFMT_ARGB8_LIN, gradient->GetFormat());
  // Empty curves: white, alpha 0.
  for (uint32_t texel : Texels(gradient)) ASSERT_EQ(0x00FFFFFFu, texel);
  // A ramp: colour (x, x/2, x/4), alpha text 1 - x.
  SetText(a, "depthFadeGradient", "0,0,0,0,0|1,1,0.5,0.25,1");
  // Each key is a time followed by four values, and only the first value of the alpha curve is
  // used. The texture stores one minus it, so this text, falling from 1 to 0, gives an alpha that
  // rises from 0 to 1.
  SetText(a, "depthFadeGradientAlpha", "0,1,1,1,1|1,0,0,0,0");
  std::vector<uint32_t> texels = Texels(gradient);
  // Guards the indexing below, since a failed read returns an empty list.
  ASSERT_EQ(128u, texels.size());
  // The curves keep their times in whole milliseconds.
  KeyCurve colorCurve, alphaCurve;
  colorCurve.Parse("0,0,0,0,0|1,1,0.5,0.25,1");
  alphaCurve.Parse("0,1,1,1,1|1,0,0,0,0");
  for (int i = 0; i < 128; ++i) {
    // Dividing by 127 puts the first texel at exactly 0 and the last at exactly 1, so both end
    // keys are reached.
    const float x = static_cast<float>(i) / 127.0f;
    const Vector4 c = colorCurve.EvaluateVector4(x);
    // This a is the alpha value and hides the sheet of the same name until the end of the loop
    // body.
    const float a = 1.0f - alphaCurve.EvaluateVector4(x).x;
    // Checks the reference curve itself: rounding a time to whole milliseconds moves this ramp by
    // at most about 0.001.
    EXPECT_NEAR(x, c.x, 0.002f) << i;
    const uint32_t expected =
        ExpectedChannel(a) << 24 | ExpectedChannel(c.x) << 16 | ExpectedChannel(c.y) << 8 | ExpectedChannel(c.z);
    EXPECT_EQ(expected, texels[static_cast<size_t>(i)]) << i;
  }
  EXPECT_EQ(0u, texels[0]);
  // At x = 1 the alpha is 1 - 0, red is 1, green 0.5 and blue 0.25, which gives FF, FF, 7F and 3F.
  EXPECT_EQ(0xFFFF7F3Fu, texels[127]);
  // Values outside 0-1 are cut to the channel's range, not wrapped.
  SetText(a, "depthFadeGradient", "0,2,-1,1.5,1|1,2,-1,1.5,1");
  // An alpha text of -1 becomes 1 - (-1) = 2 and is cut to FF. Red 2 and blue 1.5 are cut to FF as
  // well, and green -1 to 00.
  SetText(a, "depthFadeGradientAlpha", "0,-1,0,0,0|1,-1,0,0,0");
  for (uint32_t texel : Texels(gradient)) ASSERT_EQ(0xFFFF00FFu, texel);
  // Back to Standard: the texture waits in the pool for the next sheet.
  SetInteger(a, "renderType", RENDERTYPE_STANDARD);
  EXPECT_EQ(nullptr, a->GetGradientTexture());
  EXPECT_EQ(1, GetGradientPoolFreeCount());
  TextureSheet* b = DefaultSheet(MakeTexture("/textures/b.bmp"));
  SetInteger(b, "renderType", RENDERTYPE_WATER);
  // The same pointer shows that the waiting texture was reused and not made anew; the free count
  // drops to 0 with it.
  EXPECT_EQ(gradient, b->GetGradientTexture());
  EXPECT_EQ(0, GetGradientPoolFreeCount());
  // The render type alone does not keep the texture. A water sheet without depth fade gives it
  // back at once.
  SetTruth(b, "useWaterDepthFade", false);
  EXPECT_EQ(nullptr, b->GetGradientTexture());
  EXPECT_EQ(1, GetGradientPoolFreeCount());
}

// The list is built anew on each call from the sheet's current values, so it has to be collected
// again after every change that the test wants to see.
TEST_F(TextureSheetTest, TheEditorListFollowsTheRenderType) {
  TextureSheet* sheet = DefaultSheet(MakeTexture("/textures/wall.bmp"));
  std::vector<std::string> standard = EditorList(sheet);
  EXPECT_EQ("name", standard[0]);
  EXPECT_EQ("script", standard[1]);
  EXPECT_EQ("rendertype", standard[2]);
  EXPECT_TRUE(Contains(standard, "twoSided"));
  EXPECT_FALSE(Contains(standard, "isLit"));
  EXPECT_FALSE(Contains(standard, "useWaterDepthFade"));
  // Without normal map data the normal-map entries stay out.
  EXPECT_FALSE(Contains(standard, "enableNormalMapping"));
  EXPECT_FALSE(Contains(standard, "animationDelayInMs"));
  SetTruth(sheet, "enableAnimation", true);
  EXPECT_TRUE(Contains(EditorList(sheet), "animationDelayInMs"));

  SetInteger(sheet, "renderType", RENDERTYPE_WATER);
  std::vector<std::string> water = EditorList(sheet);
  EXPECT_TRUE(Contains(water, "useWaterDepthFade"));
  EXPECT_TRUE(Contains(water, "depthFogPower"));
  EXPECT_TRUE(Contains(water, "depthFadeGradientAlpha"));
  EXPECT_TRUE(Contains(water, "inheritDeferredLight"));
  SetTruth(sheet, "useWaterDepthFade", false);
  water = EditorList(sheet);
  // The switch itself must stay in the list when it is off, or the editor could not turn it on
  // again; only the entries that depend on it go.
  EXPECT_TRUE(Contains(water, "useWaterDepthFade"));
  EXPECT_FALSE(Contains(water, "depthFogPower"));

  SetInteger(sheet, "renderType", RENDERTYPE_HAIR);
  std::vector<std::string> hair = EditorList(sheet);
  EXPECT_FALSE(Contains(hair, "twoSided"));
  EXPECT_TRUE(Contains(hair, "secondaryHighlightShift"));

  SetInteger(sheet, "renderType", RENDERTYPE_STANDARD_BLENDED);
  std::vector<std::string> blended = EditorList(sheet);
  // These two are listed twice for this render type, so code that walks the list must not take
  // names as unique.
  EXPECT_EQ(2, Count(blended, "opacity"));
  EXPECT_EQ(2, Count(blended, "writeDepthBuffer"));
  EXPECT_FALSE(Contains(blended, "srcBlend"));
  // The source blend entry appears only with this blend type. The sheet holds a value for it in
  // any case, as the defaults test reads it.
  SetInteger(sheet, "blendType", 3);
  EXPECT_TRUE(Contains(EditorList(sheet), "srcBlend"));
  // All 16 map entries, every type.
  int maps = 0;
  // Names are matched by part, in lower case: heightMapOverride and specSizeMapChannel both count,
  // so the total covers the overrides and the channels together.
  for (const std::string& name : EditorList(sheet))
    maps += name.find("mapoverride") != std::string::npos || name.find("mapchannel") != std::string::npos ? 1 : 0;
  EXPECT_EQ(16, maps);
}

// Slot 3 is the height map. Without an override a valid slot gives the sheet's own texture, and a
// slot outside the range gives null.
TEST_F(TextureSheetTest, SlotsFallBackToTheSheetsTextureAndOverridesRefuseTheOwner) {
  Texture* wall = MakeTexture("/textures/wall.bmp");
  Texture* moss = MakeTexture("/textures/moss.bmp");
  TextureSheet* sheet = DefaultSheet(wall);
  EXPECT_EQ(wall, sheet->GetSlotTexture(3));
  EXPECT_EQ(nullptr, sheet->GetSlotTexture(9));
  EXPECT_EQ(nullptr, sheet->GetSlotTexture(-1));
  SetText(sheet, "heightMapOverride", "/textures/moss.bmp");
  EXPECT_EQ(moss, sheet->GetSlotTexture(3));
  // An override applies to its own slot alone; the neighbouring slot still falls back to the wall.
  EXPECT_EQ(wall, sheet->GetSlotTexture(2));
  EXPECT_STREQ("/textures/moss.bmp", sheet->GetMapOverrideName(MAPSLOT_HEIGHT));
  LogCapture capture;
  SetText(sheet, "heightMapOverride", "/textures/wall.bmp");
  ASSERT_EQ(1u, capture.Warnings().size());
  EXPECT_EQ("TextureSheet", capture.Warnings()[0].identifier);
  EXPECT_EQ("TextureSheet cannot refer to a texture that is the TextureSheet's owner", capture.Warnings()[0].text);
  // The refused name leaves the earlier override in place and does not clear it. An empty name is
  // the way to remove one.
  EXPECT_EQ(moss, sheet->GetSlotTexture(3));
  SetText(sheet, "heightMapOverride", "");
  EXPECT_EQ(wall, sheet->GetSlotTexture(3));
  EXPECT_STREQ("", sheet->GetMapOverrideName(MAPSLOT_HEIGHT));
}

// A texture whose sheet names another texture uses that texture: when every
// asset goes, the user goes first (its sheet lets the other texture go), in
// whichever order the two were made and whether or not unreferenced assets
// are let go at once.
TEST_F(TextureSheetTest, DeletingEveryAssetLetsTheSheetsUsersGoFirst) {
  const struct {
    bool userFirst;
    bool releaseUnreferenced;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  // All four rounds share one manager. Each ends with every asset deleted, so the next can make
  // the same paths afresh.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.userFirst << c.releaseUnreferenced);
    Manager().SetReleaseUnreferenced(c.releaseUnreferenced);
    Texture* moss = c.userFirst ? nullptr : MakeTexture("/textures/moss.bmp");
    Texture* wall = MakeTexture("/textures/wall.bmp");
    if (!moss) moss = MakeTexture("/textures/moss.bmp");
    SetText(DefaultSheet(wall), "heightMapOverride", "/textures/moss.bmp");
    ASSERT_EQ(moss, DefaultSheet(wall)->GetSlotTexture(3));
    // The one reference is the override held by the wall's sheet. It must be let go before the
    // moss texture can be deleted.
    ASSERT_EQ(1u, moss->GetRefCount());
    Manager().DeleteAllAssets();
    EXPECT_EQ(nullptr, Manager().FindAsset("/textures/wall.bmp", Texture::s_type));
    EXPECT_EQ(nullptr, Manager().FindAsset("/textures/moss.bmp", Texture::s_type));
  }
}

TEST_F(TextureSheetTest, MapsAreTheTexturesOwnOnlyOnceLoaded) {
  Texture* wall = MakeTexture("/textures/wall.bmp");
  ASSERT_TRUE(wall->AddFrame("/data/textures/wall.bmp"));
  GfxDx9* gfx = static_cast<GfxDx9*>(m_gfx);
  TextureBuffer* color = gfx->CreateTexture(ALLOCATOR_DEFAULT, 4, 4, GFX_TEXFMT_ARGB8, TEXKIND_STATIC, TEXDIM_2D);
  TextureBuffer* normal = gfx->CreateTexture(ALLOCATOR_DEFAULT, 4, 4, GFX_TEXFMT_ARGB8, TEXKIND_STATIC, TEXDIM_2D);
  // The last argument tells a texture made for this frame (true) from one borrowed from the device
  // (false). The shared white texture must be passed as borrowed, since the device still hands it
  // out elsewhere.
  wall->SetFrameWord(0, TextureFrameRecord::WORD_COLOR, color, true);
  wall->SetFrameWord(0, TextureFrameRecord::WORD_NORMAL, normal, true);
  wall->SetFrameWord(0, TextureFrameRecord::WORD_SPECULAR, gfx->GetWhiteTexture(), false);
  TextureSheet* sheet = DefaultSheet(wall);
  // Before the stream data: the device's defaults, no own maps.
  EXPECT_EQ(gfx->GetFlatNormalTexture(), sheet->GetTextureBuffer(2));
  EXPECT_EQ(gfx->GetBlackTexture(), sheet->GetTextureBuffer(5));
  EXPECT_EQ(gfx->GetWhiteTexture(), sheet->GetTextureBuffer(0));
  // Slot 0 reports a map even before loading, while slot 2 needs the loaded data.
  EXPECT_TRUE(sheet->HasMap(0));
  EXPECT_FALSE(sheet->HasMap(2));
  wall->SetStreamDataLoaded(true, false);
  // Once the stream data is marked as loaded, the frame's own buffers replace the defaults.
  EXPECT_EQ(color, sheet->GetTextureBuffer(1));
  EXPECT_EQ(normal, sheet->GetTextureBuffer(2));
  EXPECT_TRUE(sheet->HasMap(2));
  // HasMap and GetTextureBuffer answer different questions: slot 1 hands out the colour buffer and
  // yet reports no map. Slot 4 reports none because its word holds only the borrowed white
  // texture.
  EXPECT_FALSE(sheet->HasMap(1));
  EXPECT_FALSE(sheet->HasMap(4));
  EXPECT_EQ(nullptr, sheet->GetTextureBuffer(9));
  // The normal-map entry shows up now.
  SetInteger(sheet, "renderType", RENDERTYPE_STANDARD);
  std::vector<std::string> names = EditorList(sheet);
  EXPECT_TRUE(Contains(names, "enableNormalMapping"));
  EXPECT_TRUE(Contains(names, "normalMapPower"));
  // An empty height word counts as the texture's own; a borrowed default not.
  EXPECT_TRUE(Contains(names, "enablePOM"));
  wall->SetFrameWord(0, TextureFrameRecord::WORD_HEIGHT, gfx->GetWhiteTexture(), false);
  // Hiding this entry depends on who owns the height texture. The word is filled now, but with a
  // default of the device, so parallax has no height data of the texture's own.
  EXPECT_FALSE(Contains(EditorList(sheet), "enablePOM"));
}

TEST_F(TextureSheetTest, ReflectionTypeFollowsTheOptionAndChannelsTheSecondUVSet) {
  TextureSheet* sheet = DefaultSheet(MakeTexture("/textures/wall.bmp"));
  SetInteger(sheet, "reflectionType", 1);
  struct Case {
    int option;
    int expected;
  };
  // Static so that the lambda can read it without a capture, and so that it outlives the test body
  // for as long as the source stays installed.
  static int s_option = 0;
  SetTextureSheetReflectionSource([] { return s_option; });
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}}) {
    s_option = c.option;
    EXPECT_EQ(c.expected, sheet->GetEffectiveReflectionType()) << c.option;
  }
  SetInteger(sheet, "reflectionType", 2);
  s_option = 1;
  // Type 1 takes over whatever the option says, while type 2 stays 2 even with the option at 1.
  EXPECT_EQ(2, sheet->GetEffectiveReflectionType());
  EXPECT_FALSE(sheet->UsesSecondUVChannel());
  SetInteger(sheet, "specSizeMapChannel", 1);
  // One map set to channel 1 is enough to make the sheet need the second UV set. The channel
  // values come back as floats, 1 for that map and 0 for one left alone.
  EXPECT_TRUE(sheet->UsesSecondUVChannel());
  EXPECT_FLOAT_EQ(1.0f, sheet->GetMapChannelValue(MAPSLOT_SPECULAR_SIZE));
  EXPECT_FLOAT_EQ(0.0f, sheet->GetMapChannelValue(MAPSLOT_DIFFUSE));
}

// The book binds sheets however they come about, by adding or by cloning. An unbound sheet would
// have no texture for its slots to fall back to.
TEST_F(TextureSheetTest, EverySheetOfATextureBookIsBoundToTheTexture) {
  Texture* wall = MakeTexture("/textures/wall.bmp");
  Sheet* added = wall->GetBook()->AddSheet("wet", false);
  EXPECT_EQ(wall, CastToTextureSheet(added)->GetTexture());
  Sheet* clone = wall->GetBook()->CloneSheet(added);
  EXPECT_EQ(wall, CastToTextureSheet(clone)->GetTexture());
  ValueCell cell[1] = {};
  clone->GetProperty(GetPropertyId("owningTexture"), cell);
  // The cell holds a plain entity pointer, so the texture is converted to that base before the
  // comparison.
  EXPECT_EQ(static_cast<Entity*>(wall), GetCellEntity(cell));
}

}  // namespace
