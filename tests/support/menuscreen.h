#pragma once
// Menus on the screen, for pixel tests of the menu modules: the game kit's
// menus drawn by the engine's 2D pass on the GL drawing backend into a
// 320 x 180 back buffer, with a scene graphics device of the same size (so
// that anchors are fractions of it and texts draw at 320 / 1280 of their
// font size). A fixture may ask for another window width: the window is
// 16:9 like every windowed device (a 64 x 64 request gives 64 x 36), and
// the scene device has the back buffer's size.
//
// Texts draw with the font asset kBlockFont, which text boxes load from its
// derived file like any font: the block font, whose glyphs (the space, '@'
// for characters it lacks, A-Z and 0-9) are cells of kBlockCell font pixels
// holding a solid square kBlockMargin pixels in from every side (the space
// holds none). A text thus shows as a row of squares of its colour whose
// places a test computes from its inputs (BlockInks). Text resources are
// written as derived files (MakeTextSlot); sprites find the white texture
// "t" (MakePanel). DrawScreen draws what the 2D pass draws this frame;
// ScreenShows checks every pixel of the screen against the expected
// rectangles and the background.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"
#include "tests/libs/adapter/dx9/gfxpixelkit.h"
#include "tests/support/characterworld.h"
#include "tests/support/fakescene.h"
#include "tests/support/gamekit.h"

class AssetKit;
class Node;
class SpriteTextures;
class TextureBuffer;

// A rectangle of the screen in pixels (pixel centres on whole
// coordinates) that should show one colour.
struct ScreenRect {
  float x0, y0, x1, y1;
  Vector colour;
  std::string what;
};

class MenuScreenTest : public GfxPixelTest, public KitAccess {
public:
  static const int kWidth = 320;
  static const int kHeight = 180;
  static const char* const kBlockFont;
  static const int kBlockCell = 64;
  static const int kBlockMargin = 8;

protected:
  MenuScreenTest();
  MenuScreenTest(int width, int height);
  ~MenuScreenTest() override;
  void SetUp() override;
  void TearDown() override;
  GameModuleKit& GameKit() override { return *m_kit; }
  // Modules the fixture registers in place of the baked ones, before the
  // kit starts.
  virtual void OverrideModules(GameModuleKit&) {}
  // False when SetUp skipped the test (no GL context).
  bool Drawing() const { return m_kit != nullptr; }

  static Node* AsNode(Entity* e);
  // A 2D text box below parent, drawn with the block font in white; size
  // in screen pixels (its width is the width texts wrap at).
  Entity* MakeText(const char* name, Node* parent, float width, float height);
  // A 2D sprite below parent (the scene when null) showing the white
  // texture "t" in colour at the pixel rectangle (x, y, w, h) of its
  // reference, on priority layer layer.
  Entity* MakePanel(const char* name, Node* parent, const Vector& colour, float x, float y, float w, float h,
                    int layer);
  // A text slot on the text resource name, written now with the texts as
  // pieces 0, 1, ...
  Entity* MakeTextSlot(const char* name, const std::vector<std::string>& texts);
  // Clears the back buffer to black and draws every enabled 2D sprite and
  // text box by layer, as the 2D pass does.
  void DrawScreen();
  // The back buffer's size in pixels (kWidth x kHeight unless asked otherwise).
  int ScreenWidth() const { return m_device.m_width; }
  int ScreenHeight() const { return m_device.m_height; }
  // The screen's pixel (A8R8G8B8, alpha forced to FF).
  uint32_t ScreenPixel(int x, int y) const { return MainPixel(x, y) | 0xFF000000u; }

  // The squares of text drawn with the block font, its first cell's top
  // left at (x, y) of the screen, scale screen pixels per font pixel, in
  // colour.
  static std::vector<ScreenRect> BlockInks(const std::string& text, float x, float y, float scale,
                                           const Vector& colour, const std::string& what);
  // Every pixel whose centre lies 1 pixel or more inside one of rects shows
  // its colour; every pixel 1 pixel or more outside all of them shows
  // background (the band between may blend); each rectangle has a pixel
  // inside. Within tolerance per channel.
  ::testing::AssertionResult ScreenShows(const std::vector<ScreenRect>& rects, const Vector& background,
                                         int tolerance = 3) const;
  // a over b at opacity.
  static Vector Over(const Vector& a, const Vector& b, float opacity);

  std::unique_ptr<GameModuleKit> m_kit;

private:
  FakeGraphicsDevice m_device;
  FakeRenderer m_renderer;
  std::unique_ptr<AssetKit> m_assets;
  std::unique_ptr<SpriteTextures> m_textures;
  std::unique_ptr<TextureBuffer> m_white;
};
