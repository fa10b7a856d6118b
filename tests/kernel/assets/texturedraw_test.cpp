// The sample data's wall.bmp, loaded as the engine loads it (derived data,
// then stream data), drawn through the graphics device as a screen quad:
// the target reads back as the source image's texels.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/libs/adapter/dx9/gfxpixelkit.h"
#include "tests/support/assetkit.h"
#include "tests/support/samplewall.h"
#include "tests/support/scriptkit.h"
#include "tests/support/testdata.h"

namespace {

class TextureDrawTest : public GfxPixelTest {
protected:
  void SetUp() override {
    GfxPixelTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;  // no GL context
    m_scripts.reset(new ScriptKit());
    const std::string data = TestDataPath() + "/../../data";
    InitDirectoryRoots(data.c_str(), (dir.Path() + "/engine").c_str(), nullptr, nullptr);
    m_assets.reset(new AssetKit());
    ASSERT_NE(nullptr, Texture::Register());
  }
  void TearDown() override {
    if (m_assets) {
      m_assets->Manager().DeleteAllAssets();
      ReleaseGradientPool();
      ShutdownScripts();
      Texture::Unregister();
      TextureSheet::Unregister();
      Sheet::Unregister();
      m_assets.reset();
      m_scripts.reset();
    }
    GfxPixelTest::TearDown();
  }

  std::unique_ptr<ScriptKit> m_scripts;
  std::unique_ptr<AssetKit> m_assets;
};

TEST_F(TextureDrawTest, TheSampleWallDrawsItsOwnTexels) {
  AssetManager& manager = m_assets->Manager();
  Texture* wall = CastToTexture(manager.LoadSingleAsset(Texture::s_type, "/textures/wall.bmp", true));
  ASSERT_NE(nullptr, wall);
  ASSERT_FALSE(wall->IsMissing());
  if (!wall->IsStreamDataLoaded()) manager.LoadStreamDataNow(wall, false);
  ASSERT_TRUE(wall->IsStreamDataLoaded());
  EXPECT_TRUE(wall->HasMap(2, 0));
  EXPECT_FALSE(wall->HasMap(4, 0));
  EXPECT_TRUE(wall->HasMap(7, 0));
  ASSERT_EQ(2, wall->GetBook()->GetSheetCount());
  EXPECT_EQ(RENDERTYPE_FALLOFF, CastToTextureSheet(wall->GetBook()->GetSheet(1))->Values().renderType);
  TextureBuffer* colour = wall->GetBuffer(0, 0);
  ASSERT_NE(nullptr, colour);
  ASSERT_NE(nullptr, colour->GetDeviceTexture());
  ASSERT_EQ(kSampleWallSize, colour->GetWidth());

  Begin(nullptr, nullptr);
  const float black[4] = {0, 0, 0, 1};
  gfx->Clear(black, 1);
  gfx->GetPendingState().samplers[0].texture = colour;
  gfx->MarkDirty();
  // Half a pixel up and left: texel centres on pixel centres.
  const float edge = static_cast<float>(kSampleWallSize) - 0.5f;
  DrawRect(-0.5f, -0.5f, edge, edge, 0.5f, 0xFFFFFFFFu);
  gfx->GetPendingState().samplers[0].texture = nullptr;
  const int points[][2] = {{0, 0}, {5, 3}, {8, 8}, {16, 1}, {31, 31}, {20, 24}};
  for (const auto& p : points) {
    // The source image's texel: the texture is drawn 1:1, modulated by white.
    uint8_t rgb[3];
    SampleWallTexel(p[0], p[1], rgb);
    const uint32_t expected = PixelTestColour(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f);
    EXPECT_TRUE(PixelTestNear(expected, Pixel(p[0], p[1]), 1)) << p[0] << ", " << p[1];
  }
}

}  // namespace
