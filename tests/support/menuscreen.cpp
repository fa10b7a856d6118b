/*
 * Draws menus as real pixels and checks them. SetUp starts the game kit, then the asset system,
 * writes a generated block font as a derived file and puts a white texture behind the sprites;
 * TearDown releases these in an order set by what points at what. Helpers make text boxes, panels
 * and text slots. DrawScreen runs one 2D pass, and ScreenShows then compares the back buffer with
 * expected rectangles, which BlockInks works out for texts.
 */
#include "tests/support/menuscreen.h"

#include <cmath>
#include <sstream>

#include "kernel/assets/font/font.h"
#include "kernel/assets/textres/textres.h"
#include "kernel/rendering/renderalgorithm/graphics2dra.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/support/assetkit.h"
#include "tests/support/spritetextures.h"

const char* const MenuScreenTest::kBlockFont = "/fonts/blocks.font";

namespace {

// The block font's glyphs, in the order of their cells.
const char kBlockCodes[] = " @ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The array has 39 bytes with its terminator, so there are 38 glyphs: four full rows of eight and
// six in the fifth.
const int kBlockGlyphs = static_cast<int>(sizeof(kBlockCodes) - 1);
// The baked page: 8 cells of 64 a row (512 wide), 5 rows (512 high).
const int kBlockPerRow = 8;
const int kBlockPage = 512;

// desc points into the vectors of the same object, so a copy would still point at the original's
// data, and neither vector may grow once desc is set.
struct BlockFont {
  std::vector<FontGlyph> glyphs;
  std::vector<uint32_t> pixels;
  BakedFontDesc desc;
  BlockFont() {
    const int s = MenuScreenTest::kBlockCell, m = MenuScreenTest::kBlockMargin;
    // Eight texels of four bits share a 32-bit word: 512 * 512 / 8 = 32768 words, all clear at
    // first.
    pixels.assign(kBlockPage * kBlockPage / 8, 0);
    for (int i = 0; i < kBlockGlyphs; ++i) {
      const int cx = s * (i % kBlockPerRow), cy = s * (i / kBlockPerRow);
      FontGlyph g = {};
      g.code = static_cast<uint8_t>(kBlockCodes[i]);
      g.advance = static_cast<float>(s);
      g.u = static_cast<float>(cx) / kBlockPage;
      g.v = static_cast<float>(cy) / kBlockPage;
      // One texel less than the cell, 63 / 512, so the glyph's range stops short of its right
      // neighbour.
      g.uWidth = static_cast<float>(s - 1) / kBlockPage;
      glyphs.push_back(g);
      if (kBlockCodes[i] == ' ') continue;
      // '@' is glyph 1, so cx is 64 and cy is 0: its square fills columns 72 to 119 and rows 8 to
      // 55.
      for (int y = cy + m; y < cy + s - m; ++y)
        for (int x = cx + m; x < cx + s - m; ++x) {
          const int at = y * kBlockPage + x;
          // The leftmost texel of a word sits in its highest four bits: at % 8 of 0 shifts by 28,
          // and 7 shifts by 0.
          pixels[at / 8] |= 15u << (28 - 4 * (at % 8));
        }
    }
    desc = {kBlockGlyphs, s, glyphs.data(), pixels.data()};
  }
};

uint32_t WhiteTexel(int, int) { return 0xFFFFFFFFu; }

}  // namespace

MenuScreenTest::MenuScreenTest() : MenuScreenTest(kWidth, kHeight) {}

// The device derives its height from the width, so height reaches only the window request.
MenuScreenTest::MenuScreenTest(int width, int height)
    : m_device(width, width * 9 / 16, 16.0f / 9.0f) {
  windowWidth = width;
  windowHeight = height;
}

MenuScreenTest::~MenuScreenTest() = default;

void MenuScreenTest::SetUp() {
  GfxPixelTest::SetUp();
  // A skip in the base SetUp returns normally, so it has to be tested here. m_kit is then still
  // null, which Drawing() reports and TearDown allows for.
  if (!gfx || IsSkipped()) return;
  m_kit.reset(new GameModuleKit());
  OverrideModules(*m_kit);
  ASSERT_TRUE(m_kit->Start());
  m_assets.reset(new AssetKit());
  ASSERT_NE(nullptr, Font::Register());
  // The block font's derived file, which text boxes then load as any font.
  Font* font = CastToFont(m_assets->MakeAsset(Font::s_type, kBlockFont));
  ASSERT_NE(nullptr, font);
  // Static, so the tables that desc points to are built once and last for the whole process.
  static const BlockFont blocks;
  font->SetFontBuffer(new FontBuffer(blocks.desc));
  ASSERT_TRUE(m_assets->Manager().WriteDerived(font, PLATFORM_PC));
  DeleteEntity(font);
  // After the asset system, whose texture service it stands in for.
  m_textures.reset(new SpriteTextures());
  m_white.reset(SpriteTextures::MakeColourMap(gfx, 4, 4, WhiteTexel));
  ASSERT_NE(nullptr, m_white);
  // A plain pointer: m_white keeps ownership and must outlive m_textures, hence their order in
  // TearDown.
  m_textures->colour = m_white.get();
  m_textures->values.renderType = Sprite::kSheetRenderTypeSprite;
  m_textures->values.blendType = 0;
  m_kit->Scene()->StartPlay();
}

void MenuScreenTest::TearDown() {
  // Sprites and text boxes hold the texture and the fonts: they go first.
  if (m_kit) m_kit->DeleteMade();
  m_textures.reset();
  m_white.reset();
  // Null when SetUp stopped early. The assets go while their manager and the font type still
  // exist.
  if (m_assets) {
    m_assets->Manager().DeleteAllAssets();
    Font::Unregister();
  }
  m_assets.reset();
  m_kit.reset();
  FontBuffer::ReleaseDefault();
  GfxPixelTest::TearDown();
}

Node* MenuScreenTest::AsNode(Entity* e) { return CastToNodeClass(e); }

Entity* MenuScreenTest::MakeText(const char* name, Node* parent, float width, float height) {
  Entity* e = m_kit->MakeNode("TextBox", name, parent);
  TextBox* box = CastToTextBox(e);
  if (!box) return e;
  box->Set3D(false);
  box->SetFont(kBlockFont);
  box->SetSpriteSize(Vector(width, height, 0));
  return e;
}

Entity* MenuScreenTest::MakePanel(const char* name, Node* parent, const Vector& colour, float x, float y, float w,
                                  float h, int layer) {
  Entity* e = m_kit->MakeNode("Sprite", name, parent ? parent : static_cast<Node*>(m_kit->Scene()));
  Sprite* sprite = CastToSprite(e);
  if (!sprite) return e;
  sprite->Set3D(false);
  sprite->SetTexture("t");
  sprite->SetSpriteSize(Vector(w, h, 1));
  sprite->SetPixelOffset(Vector(x, y, 0));
  sprite->SetPriorityLayer(layer);
  // The same colour at all four corners gives a flat fill, which one ScreenRect colour can
  // describe.
  for (int corner = 0; corner < 4; ++corner) sprite->SetColorAsVector(corner, colour);
  return e;
}

// Entries are named by their index, so two texts become "0" and "1". The resource is deleted once
// written, and the slot is given only its name.
Entity* MenuScreenTest::MakeTextSlot(const char* name, const std::vector<std::string>& texts) {
  TextRes* resource = static_cast<TextRes*>(m_assets->MakeAsset(TextRes::s_type, name));
  for (size_t i = 0; i < texts.size(); ++i)
    resource->AddEntry(WideText(std::to_string(i).c_str()).data(), WideText(texts[i].c_str()).data());
  EXPECT_TRUE(m_assets->Manager().WriteDerived(resource, PLATFORM_PC)) << name;
  DeleteEntity(resource);
  Entity* e = m_kit->MakeNode("TextSlot", name, m_kit->Scene());
  if (TextSlot* slot = static_cast<TextSlot*>(CastToNodeClass(e))) slot->SetTextRes(name);
  return e;
}

// The clear has to come before Render, or it would wipe what the pass drew.
void MenuScreenTest::DrawScreen() {
  Graphics2DRA pass;
  pass.Prepare();
  gfx->RestoreRenderStates();
  const float black[4] = {0, 0, 0, 1};
  gfx->Clear(black, 1);
  pass.Render();
}

// Spaces yield no rectangle but still take up a cell. At x = 10 and scale 0.25 the second
// character spans 10 + 72 * 0.25 = 28 to 10 + 120 * 0.25 = 40.
std::vector<ScreenRect> MenuScreenTest::BlockInks(const std::string& text, float x, float y, float scale,
                                                  const Vector& colour, const std::string& what) {
  std::vector<ScreenRect> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    const float left = x + (static_cast<float>(i) * kBlockCell + kBlockMargin) * scale;
    const float right = x + (static_cast<float>(i + 1) * kBlockCell - kBlockMargin) * scale;
    out.push_back({left, y + kBlockMargin * scale, right, y + (kBlockCell - kBlockMargin) * scale, colour,
                   what + " '" + text[i] + "'"});
  }
  return out;
}

// Opacity 1 gives a and 0 gives b; white over black at 0.25 gives 0.25 in each channel.
Vector MenuScreenTest::Over(const Vector& a, const Vector& b, float opacity) {
  return Vector(a.x * opacity + b.x * (1 - opacity), a.y * opacity + b.y * (1 - opacity),
                a.z * opacity + b.z * (1 - opacity));
}

::testing::AssertionResult MenuScreenTest::ScreenShows(const std::vector<ScreenRect>& rects, const Vector& background,
                                                       int tolerance) const {
  const uint32_t back = PixelTestColour(background.x, background.y, background.z, 1);
  std::vector<int> inside(rects.size(), 0);
  std::ostringstream faults;
  int wrong = 0;
  for (int y = 0; y < ScreenHeight(); ++y)
    for (int x = 0; x < ScreenWidth(); ++x) {
      const float px = static_cast<float>(x), py = static_cast<float>(y);
      const ScreenRect* in = nullptr;
      bool near = false;
      for (size_t i = 0; i < rects.size(); ++i) {
        const ScreenRect& r = rects[i];
        // For x0 = 28 and x1 = 40, columns 29 to 39 are inside, 28 and 40 lie in the band, and 27
        // and 41 are outside. Where rectangles overlap, the later one sets the expected colour, so
        // they must be listed back to front.
        if (px >= r.x0 + 1 && px <= r.x1 - 1 && py >= r.y0 + 1 && py <= r.y1 - 1) {
          in = &r;
          ++inside[i];
        }
        near = near || (px > r.x0 - 1 && px < r.x1 + 1 && py > r.y0 - 1 && py < r.y1 + 1);
      }
      // A pixel in the edge band of one rectangle is still checked when it lies inside another.
      if (!in && near) continue;
      const uint32_t expected = in ? PixelTestColour(in->colour.x, in->colour.y, in->colour.z, 1) : back;
      const uint32_t actual = ScreenPixel(x, y);
      if (PixelTestNear(expected, actual, tolerance)) continue;
      // Every wrong pixel is counted, but only the first eight are described.
      if (++wrong <= 8) {
        faults << "\n  (" << x << ", " << y << ") " << (in ? in->what : std::string("background")) << ": 0x" << std::hex
               << actual << " is not 0x" << expected << std::dec;
      }
    }
  // A rectangle that is too thin or off the screen would otherwise pass unchecked; this fails the
  // result even with no wrong pixel.
  for (size_t i = 0; i < rects.size(); ++i)
    if (inside[i] == 0) faults << "\n  " << rects[i].what << " covers no whole pixel";
  if (wrong == 0 && faults.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels wrong" << faults.str();
}
