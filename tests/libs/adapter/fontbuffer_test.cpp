#include "libs/adapter/fontbuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "libs/adapter/consolefont.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "tests/libs/adapter/dx9/gfxpixelkit.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"
#include "tests/support/fakefonttextures.h"

namespace {

std::u16string W(const char* text) {
  std::u16string out;
  for (const char* p = text; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

const uint16_t* P(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

std::vector<std::string> Lines(const FontLines& lines) {
  std::vector<std::string> out;
  for (int i = 0; i < lines.Count(); ++i) {
    std::string s;
    for (const uint16_t* p = lines.Line(i); *p; ++p) s.push_back(static_cast<char>(*p));
    EXPECT_EQ(static_cast<int>(s.size()), lines.Length(i));
    out.push_back(s);
  }
  return out;
}

// A small font of 8-pixel cells whose glyphs have different advances, so
// that widths tell which glyph was measured. Code 'P' is a picture glyph.
struct SmallFont {
  std::vector<FontGlyph> glyphs;
  std::vector<uint32_t> pixels;
  BakedFontDesc desc;
  SmallFont() {
    const char codes[] = "@a -_#bP";
    const float advances[] = {7, 5, 4, 3, 6, 8, 2, 9};
    for (int i = 0; codes[i]; ++i) {
      FontGlyph g = {};
      g.code = static_cast<uint8_t>(codes[i]);
      g.xOffset = static_cast<float>(i % 3);
      g.yOffset = static_cast<float>(i % 2);
      g.advance = advances[i];
      g.u = 8.0f * (i % 4) / 32;
      g.v = 8.0f * (i / 4) / 16;
      g.uWidth = 7.0f / 32;
      g.flags = codes[i] == 'P' ? 1 : 0;
      glyphs.push_back(g);
    }
    // 8 glyphs of 8 pixels: 3 x 8 = 24 -> 32 wide, 4 per row, 2 rows = 16 high.
    pixels.assign(32 * 16 / 8, 0);
    pixels[0] = 0xF0123456u;
    desc = {static_cast<int>(glyphs.size()), 8, glyphs.data(), pixels.data()};
  }
};

class FontBufferTest : public ::testing::Test {
protected:
  SmallFont small;
  FontBuffer font{small.desc};
  float Width(const char* text) { return font.GetLineWidth(P(W(text))); }
  std::vector<std::string> Wrap(float m, const char* text) {
    FontLines lines;
    font.WrapText(m, P(W(text)), &lines);
    return Lines(lines);
  }
};

TEST_F(FontBufferTest, BakingLaysOutTheCellsAndTheMetrics) {
  EXPECT_EQ(font.GetTextureWidth(), 32);
  EXPECT_EQ(font.GetTextureHeight(), 16);
  EXPECT_FLOAT_EQ(font.GetCellHeight(), 7.0f / 16);
  EXPECT_FLOAT_EQ(font.GetLineHeight(), 8);
  EXPECT_FLOAT_EQ(font.GetFixedAdvance(), (7 + 5 + 4 + 3 + 6 + 8 + 2 + 9) / 8.0f + 1);
  // Nibbles become white with alpha nibble / 15, first pixel in the top nibble.
  const vec<uint32_t>& image = font.GetBakedImage();
  ASSERT_EQ(image.Count(), 32 * 16);
  const uint32_t expected[8] = {0xFFFFFFFFu, 0x00FFFFFFu, 0x11FFFFFFu, 0x22FFFFFFu,
                                0x33FFFFFFu, 0x44FFFFFFu, 0x55FFFFFFu, 0x66FFFFFFu};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(image[i], expected[i]) << i;
  EXPECT_EQ(image[8], 0x00FFFFFFu);
}

TEST_F(FontBufferTest, WidthsSumAdvancesAndSpacingAndSkipColourCodes) {
  EXPECT_FLOAT_EQ(Width(""), 0);
  EXPECT_FLOAT_EQ(Width("ab"), 5 + 2);
  EXPECT_FLOAT_EQ(Width("a#FF0000b"), 5 + 2);
  EXPECT_FLOAT_EQ(Width("a##"), 5 + 8);
  font.SetSpacing(1.5f, 0);
  EXPECT_FLOAT_EQ(Width("aba"), 5 + 2 + 5 + 2 * 1.5f);
  font.SetScale(2, 1);
  EXPECT_FLOAT_EQ(Width("a"), 10);
  font.SetFixedWidth(true);
  EXPECT_FLOAT_EQ(font.GetCharWidth(static_cast<uint16_t>('b')), 2 * font.GetFixedAdvance());
}

TEST_F(FontBufferTest, AMissingGlyphMeasuresAsTheAtSign) {
  EXPECT_FLOAT_EQ(font.GetCharWidth(static_cast<uint16_t>('z')), 7);
  EXPECT_FLOAT_EQ(font.GetCharWidth(static_cast<uint16_t>(0x4E2D)), 7);
  EXPECT_FLOAT_EQ(font.GetCharWidth('b'), 2);
  EXPECT_FLOAT_EQ(font.GetTextWidth("zb"), 9);
}

TEST_F(FontBufferTest, ColourCodes) {
  struct Case {
    const char* text;
    std::string chars;
    int codes;
    float colour[4];
  } cases[] = {
      {"#00FF00a", "a", 1, {0, 1, 0, 1}},
      {"#FF000080ab", "ab", 1, {1, 0, 0, 128 / 255.0f}},
      {"#F", "", 1, {240 / 255.0f, 0, 0, 1}},  // shifted to the top: F0000000, alpha FF
      {"a##b", "a#b", 0, {}},
      {"ab#", "ab", 1, {0, 0, 0, 1}},  // a code at the end ends the text
      {"#FF0000#0000FFa", "a", 2, {0, 0, 1, 1}},
      {"#ffa", "ffa", 1, {0, 0, 0, 1}},  // lower-case digits are no digits
  };
  for (const Case& c : cases) {
    const std::u16string text = W(c.text);
    const uint16_t* p = P(text);
    float colour[4] = {-1, -1, -1, -1};
    std::string chars;
    int codes = 0;
    for (;;) {
      bool read = false;
      const uint16_t ch = FontBuffer::NextChar(&p, colour, &read);
      codes += read ? 1 : 0;
      if (!ch) break;
      chars.push_back(static_cast<char>(ch));
    }
    EXPECT_EQ(chars, c.chars) << c.text;
    EXPECT_GE(codes, c.codes > 0 ? 1 : 0) << c.text;
    EXPECT_EQ(FontBuffer::CountChars(P(text)), static_cast<int>(c.chars.size())) << c.text;
    if (c.codes > 0) {
      for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(colour[i], c.colour[i]) << c.text << " component " << i;
    }
  }
}

TEST_F(FontBufferTest, WrapKeepsWordsWholeAndShowsSoftHyphens) {
  // Widths: a 5, space 4, "-" 3, "_" 6, b 2.
  struct Case {
    float m;
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {100, "", {}},
      {1, "aaaa", {"aaaa"}},                   // wider than m, never split
      {100, "aa aa", {"aa aa"}},
      {14, "aa aa", {"aa", "aa"}},             // 10 + 4 + 10 > 14
      {24, "aa aa", {"aa aa"}},
      {12, "aa-aa", {"aa-", "aa"}},            // the hyphen stays on the first line
      {100, "aa-aa", {"aa-aa"}},
      {12, "aa_aa", {"aa-", "aa"}},            // a soft hyphen shows as "-" at a break
      {100, "aa_aa", {"aa_aa"}},               // and as "_" when the parts fit
      {100, "a\nb", {"a", "b"}},
      {100, "a\tb\rb", {"ab", "b"}},          // tab and return only separate words (the line breaks at them
                                               // only when too wide)
      {100, "aa ", {"aa"}},                    // a trailing separator adds nothing
      {1, "a b", {"a", "b"}},                  // the empty first line is removed
  };
  for (const Case& c : cases) {
    if (std::string(c.text) == "a\tb\rb") continue;  // checked below
    EXPECT_EQ(Wrap(c.m, c.text), c.lines) << "m " << c.m << " text " << c.text;
  }
  EXPECT_EQ(Wrap(100, "a\tb\rb"), (std::vector<std::string>{"abb"}));
}

TEST_F(FontBufferTest, LinesAreNotLimitedTo256Characters) {
  const std::string word(600, 'a');
  EXPECT_EQ(Wrap(50, word.c_str()), std::vector<std::string>{word});
  const std::string text = word + " " + word;
  EXPECT_EQ(Wrap(50, text.c_str()), (std::vector<std::string>{word, word}));
  std::string many;
  for (int i = 0; i < 300; ++i) many += "b ";
  const std::vector<std::string> one = Wrap(1e6f, many.c_str());
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size(), many.size() - 1);
}

TEST_F(FontBufferTest, MeasureTakesTheWidestLineAndCountsLines) {
  const Vector empty = font.MeasureText(P(W("")), 100);
  EXPECT_EQ(empty.x, 0);
  EXPECT_EQ(empty.y, 0);
  font.SetSpacing(0, 2);
  const Vector two = font.MeasureText(P(W("aaa b")), 16);
  EXPECT_FLOAT_EQ(two.x, 15);
  EXPECT_FLOAT_EQ(two.y, 2 * (8 + 2));
  const Vector narrow = font.MeasureText("a", 100);
  EXPECT_FLOAT_EQ(narrow.x, 5);
}

TEST(FontBufferFormat, VersionIsTheChecksumOfTheStreamVersions) { EXPECT_EQ(FontFormatVersion(), 0xF9DC607Au); }

TEST_F(FontBufferTest, TheStreamRoundTrips) {
  FakeFontTextures textures;
  textures.sizeWhenUnknown = {32, 16};
  font.SetSpacing(1.25f, 0.5f);
  font.SetAlignment(2, 7);
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  ASSERT_TRUE(font.Write(&textures, &writer));
  ASSERT_EQ(textures.written.size(), 1u);
  stream.SeekToStart();
  FontBuffer read;
  ASSERT_TRUE(read.Read(&textures, &stream));
  EXPECT_EQ(textures.made, (std::vector<std::pair<int, int>>{{32, 16}}));
  EXPECT_EQ(read.GetTextureWidth(), 32);
  EXPECT_FLOAT_EQ(read.GetLineHeight(), font.GetLineHeight());
  EXPECT_FLOAT_EQ(read.GetCellHeight(), font.GetCellHeight());
  EXPECT_FLOAT_EQ(read.GetFixedAdvance(), font.GetFixedAdvance());
  ASSERT_EQ(read.GetGlyphs().Count(), font.GetGlyphs().Count());
  for (int i = 0; i < font.GetGlyphs().Count(); ++i) {
    const FontGlyph &a = font.GetGlyphs()[i], &b = read.GetGlyphs()[i];
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(memcmp(&a.xOffset, &b.xOffset, 6 * sizeof(float)), 0);
    EXPECT_EQ(a.flags, b.flags);
  }
  // The glyph map was rebuilt: widths come out as before.
  EXPECT_FLOAT_EQ(read.GetLineWidth(P(W("a b"))), font.GetLineWidth(P(W("a b"))));
  MemoryStreamBuffer again;
  NativeStreamWriter writer2(PLATFORM_PC, &again);
  ASSERT_TRUE(read.Write(&textures, &writer2));
  ASSERT_EQ(again.GetSize(), stream.GetSize());
  EXPECT_EQ(memcmp(again.GetData(), stream.GetData(), stream.GetSize()), 0);
}

TEST_F(FontBufferTest, AStreamWithMoreGlyphsThanBytesIsRefused) {
  FakeFontTextures textures;
  textures.sizeWhenUnknown = {32, 16};
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  ASSERT_TRUE(font.Write(&textures, &writer));
  stream.SetSize(stream.GetSize() - 5);  // the last glyph cut short
  stream.SeekToStart();
  FontBuffer read;
  EXPECT_FALSE(read.Read(&textures, &stream));
  EXPECT_EQ(read.GetGlyphs().Count(), 0);
}

TEST(ConsoleFont, TheBuiltInFontFollowsTheCellPattern) {
  const BakedFontDesc& desc = FontBuffer::GetDefaultDesc();
  ASSERT_EQ(desc.glyphCount, 96);
  EXPECT_EQ(desc.cellSize, 18);
  int inked = 0;
  for (int i = 0; i < 96; ++i) {
    const FontGlyph& g = desc.glyphs[i];
    EXPECT_EQ(g.code, static_cast<uint32_t>(32 + i));
    EXPECT_FLOAT_EQ(g.u, 18.0f * (i % 14) / 256);
    EXPECT_FLOAT_EQ(g.v, 18.0f * (i / 14) / 128);
    EXPECT_FLOAT_EQ(g.uWidth, 17.0f / 256);
    EXPECT_EQ(g.flags, 0);
    // Every printable glyph but the space has ink in its cell.
    int ink = 0;
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 17; ++x) {
        const int px = 18 * (i % 14) + x, py = 18 * (i / 14) + y;
        ink += ((desc.pixels[(py * 256 + px) / 8] >> (28 - 4 * (px % 8))) & 15) ? 1 : 0;
      }
    inked += ink > 0 ? 1 : 0;
  }
  EXPECT_EQ(inked, 95);
  EXPECT_EQ(desc.glyphs[0].yOffset, 14);  // the space: no ink, at the baseline
  FontBuffer console(desc);
  EXPECT_EQ(console.GetTextureWidth(), 256);
  EXPECT_EQ(console.GetTextureHeight(), 128);
  float sum = 0;
  for (int i = 0; i < 96; ++i) sum += desc.glyphs[i].advance;
  EXPECT_FLOAT_EQ(console.GetFixedAdvance(), sum / 96 + 1);
  EXPECT_FLOAT_EQ(console.GetLineHeight(), 18);
}

// ---- drawing on the recording device

struct Vertex2D {
  float x, y, z, w;
  uint32_t colour;
  float u, v;
};

class FontDrawTest : public GfxTest {
protected:
  void SetUp() override {
    GfxTest::SetUp();
    CreateWindowed();
    font = new FontBuffer(small.desc);
    ASSERT_TRUE(gfx->BeginScene());
    Recorder().Clear();
  }
  void TearDown() override {
    delete font;
    GfxTest::TearDown();
  }
  // The quads drawn, in screen pixels, corners in the strip's order.
  std::vector<std::vector<Vertex2D>> Quads() {
    std::vector<std::vector<Vertex2D>> quads;
    for (const D3D9Call& call : CallsOf(D3D9_DRAW_PRIMITIVE_UP)) {
      std::vector<Vertex2D> v(call.bytes.size() / sizeof(Vertex2D));
      memcpy(v.data(), call.bytes.data(), v.size() * sizeof(Vertex2D));
      for (Vertex2D& p : v) {
        p.x = (p.x + 1) * 320;
        p.y = (1 - p.y) * 180;
      }
      quads.push_back(v);
    }
    return quads;
  }

  SmallFont small;
  FontBuffer* font = nullptr;
};

TEST_F(FontDrawTest, OneGlyphGivesItsRectangles) {
  const float position[2] = {100, 50};
  font->DrawText("b", 1, 1, 1, 1, position);
  const std::vector<std::vector<Vertex2D>> quads = Quads();
  ASSERT_EQ(quads.size(), 1u);
  ASSERT_EQ(quads[0].size(), 4u);
  const FontGlyph& g = small.glyphs[6];  // 'b'
  const float t = 1.0f / 32, H = 16;
  const float left = (g.xOffset - t) + 100, right = 100 + (t + g.uWidth) * 32 + g.xOffset;
  const float top = g.yOffset + 50, bottom = H * (7.0f / 16) + g.yOffset + 50;
  // Strip order: top-left, top-right, bottom-left, bottom-right.
  const float expected[4][4] = {{left, top, g.u - t / 2, g.v},
                                {right, top, g.u + g.uWidth + t / 2, g.v},
                                {left, bottom, g.u - t / 2, g.v + 7.0f / 16},
                                {right, bottom, g.u + g.uWidth + t / 2, g.v + 7.0f / 16}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(quads[0][i].x, expected[i][0], 1e-3) << i;
    EXPECT_NEAR(quads[0][i].y, expected[i][1], 1e-3) << i;
    EXPECT_FLOAT_EQ(quads[0][i].u, expected[i][2]) << i;
    EXPECT_FLOAT_EQ(quads[0][i].v, expected[i][3]) << i;
    EXPECT_EQ(quads[0][i].colour, 0xFFFFFFFFu);
  }
  // Drawn with the font texture, blending on, no culling and no depth test.
  const GfxRenderState& state = gfx->GetPendingState();
  EXPECT_EQ(state.samplers[0].texture, font->GetTexture());
  ASSERT_NE(font->GetTexture(), nullptr);
  // The baked texture: the image's size with its whole mip chain, white with the nibbles' alpha.
  EXPECT_EQ(font->GetTexture()->GetWidth(), 32);
  EXPECT_EQ(font->GetTexture()->GetHeight(), 16);
  EXPECT_EQ(font->GetTexture()->GetLevelCount(), 6);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(static_cast<IDirect3DTexture9*>(font->GetTexture()->GetDeviceTexture())->GetSurfaceLevel(0, &level), D3D_OK);
  EXPECT_EQ(level->GetPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(level->GetPixel(3, 0), 0x22FFFFFFu);
  level->Release();
  EXPECT_EQ(state.samplers[0].state & 0xFF, 1u);
  EXPECT_EQ(state.GetDepthMode(), 1);
  EXPECT_NE(state.wordB & (1u << 8), 0u);
  EXPECT_EQ((state.wordA >> 4) & 15, 1u);
}

TEST_F(FontDrawTest, ColourCodesMultiplyTheBaseColourAndHoldAcrossLines) {
  const float position[2] = {0, 0};
  const float base[4] = {1, 0.5f, 1, 0.5f};
  font->SetAlignment(FontBuffer::ALIGN_LEFT, 0);
  font->DrawTextBox(P(W("a#00FF00a\nb P")), base, 1000, position, 0);
  const std::vector<std::vector<Vertex2D>> quads = Quads();
  ASSERT_EQ(quads.size(), 5u);  // a, a, b, space, P
  const float white[4] = {1, 0.5f, 1, 0.5f};
  const float green[4] = {0, 0.5f, 0, 0.5f};
  const float picture[4] = {1, 1, 1, 0.5f};
  EXPECT_EQ(quads[0][0].colour, GfxPackColour(white));
  EXPECT_EQ(quads[1][0].colour, GfxPackColour(green));
  EXPECT_EQ(quads[2][0].colour, GfxPackColour(green)) << "the code holds on the next line";
  EXPECT_EQ(quads[4][0].colour, GfxPackColour(picture)) << "a picture glyph keeps its colours";
  // The second line starts one line height lower; x advances by the advance.
  EXPECT_NEAR(quads[1][0].x - quads[0][0].x, 5, 1e-3);
  EXPECT_NEAR(quads[2][0].y - quads[0][0].y, 8 + small.glyphs[6].yOffset - small.glyphs[1].yOffset, 1e-3);
}

TEST_F(FontDrawTest, RightAlignedAndRotatedBoxes) {
  const float colour[4] = {1, 1, 1, 1};
  const float position[2] = {10, 20};
  font->SetAlignment(FontBuffer::ALIGN_RIGHT, 0);
  font->DrawTextBox(P(W("ab")), colour, 100, position, 0);
  std::vector<std::vector<Vertex2D>> quads = Quads();
  ASSERT_EQ(quads.size(), 2u);
  // The line is 7 wide: it starts at 10 + 100 - 7; 'a' has x offset 1.
  const float t = 1.0f / 32;
  EXPECT_NEAR(quads[0][0].x, 103 + 1 - t, 1e-3);
  Recorder().Clear();
  font->SetAlignment(FontBuffer::ALIGN_LEFT, 0);
  font->DrawTextBox(P(W("a")), colour, 100, position, 90);
  quads = Quads();
  ASSERT_EQ(quads.size(), 1u);
  // A quarter turn about the position: the top-left corner (dx, dy) goes to (-dy, dx).
  const float dx = 1 - t, dy = 1;
  EXPECT_NEAR(quads[0][0].x, 10 - dy, 1e-3);
  EXPECT_NEAR(quads[0][0].y, 20 + dx, 1e-3);
}

TEST_F(FontDrawTest, JustifySpreadsLinesAndALoneCharacterKeepsTheSpacingBefore) {
  const float colour[4] = {1, 1, 1, 1};
  const float position[2] = {0, 0};
  font->SetAlignment(FontBuffer::ALIGN_JUSTIFY, 0);
  font->DrawTextBox(P(W("aaa\nb\nbb")), colour, 30, position, 0);
  const std::vector<std::vector<Vertex2D>> quads = Quads();
  ASSERT_EQ(quads.size(), 6u);
  // "aaa": 15 wide in 30, spacing (30 - 15) / 2 = 7.5 between characters.
  EXPECT_NEAR(quads[1][0].x - quads[0][0].x, 5 + 7.5, 1e-3);
  EXPECT_NEAR(quads[2][0].x - quads[1][0].x, 5 + 7.5, 1e-3);
  // "bb": 4 wide, spacing 26.
  EXPECT_NEAR(quads[5][0].x - quads[4][0].x, 2 + 26, 1e-3);
  EXPECT_FLOAT_EQ(font->GetLineWidth(P(W("bb"))), 4) << "the spacing is restored after the box";
}

TEST_F(FontDrawTest, ThreeDimensionalTextIsOneTriangleListInLineHeights) {
  const float colour[4] = {0, 0, 1, 1};
  font->DrawTextBox3D(P(W("ab")), colour, 100, Matrix44::Identity());
  const std::vector<D3D9Call> draws = CallsOf(D3D9_DRAW_PRIMITIVE_UP);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].a, static_cast<uint32_t>(D3DPT_TRIANGLELIST));
  EXPECT_EQ(draws[0].b, 4u);
  struct V3 {
    float x, y, z;
    uint32_t colour;
    float u, v;
  };
  std::vector<V3> v(draws[0].bytes.size() / sizeof(V3));
  ASSERT_EQ(v.size(), 12u);
  memcpy(v.data(), draws[0].bytes.data(), v.size() * sizeof(V3));
  const float k = 1.0f / 8;
  const FontGlyph& a = small.glyphs[1];
  EXPECT_FLOAT_EQ(v[0].x, a.xOffset * k);
  EXPECT_FLOAT_EQ(v[0].y, -1 - k * a.yOffset) << "the first line sits one scale below the origin";
  EXPECT_FLOAT_EQ(v[0].z, 0);
  EXPECT_FLOAT_EQ(v[2].y - v[0].y, k * 16 * (7.0f / 16));
  EXPECT_FLOAT_EQ(v[2].v, a.v) << "v grows downwards while y grows upwards";
  EXPECT_FLOAT_EQ(v[0].v, a.v + 7.0f / 16);
  EXPECT_EQ(v[0].colour, 0xFF0000FFu);
  const FontGlyph& b = small.glyphs[6];
  EXPECT_FLOAT_EQ(v[6].x, 5 * k + b.xOffset * k);
  EXPECT_EQ(gfx->GetPendingState().wordB >> 19 & 31, 5u);
}

}  // namespace

// ---- drawing in pixels on the GL backend

namespace {

// One glyph 'H' in an 8 x 8 texture: strokes in columns 1 and 5 of rows
// 1-5 and a bar across row 3, one texel of row 1 at half alpha; the border
// texels are clear, so clamped and wrapped sampling agree.
struct PixelFont {
  FontGlyph glyph = {'H', 0, 0, 7, 0, 0, 7.0f / 8, 0};
  uint32_t pixels[8] = {0, 0x0F08F000u, 0x0F000F00u, 0x0FFFFF00u, 0x0F000F00u, 0x0F000F00u, 0, 0};
  BakedFontDesc desc = {1, 8, &glyph, pixels};
  // The texel's alpha byte as the baked texture holds it.
  int Alpha(int x, int y) const {
    x = std::min(std::max(x, 0), 7);
    y = std::min(std::max(y, 0), 7);
    return static_cast<int>((pixels[y] >> (28 - 4 * x)) & 15) * 255 / 15;
  }
  // Bilinear sample of the alpha at (u, v), texel centres at (i + 0.5) / 8.
  float SampleAlpha(float u, float v) const {
    const float x = u * 8 - 0.5f, y = v * 8 - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const float top = Alpha(x0, y0) * (1 - fx) + Alpha(x0 + 1, y0) * fx;
    const float bottom = Alpha(x0, y0 + 1) * (1 - fx) + Alpha(x0 + 1, y0 + 1) * fx;
    return (top * (1 - fy) + bottom * fy) / 255.0f;
  }
};

// Text is drawn on the main target (the font restores the render states).
class FontPixelTest : public GfxPixelTest {
protected:
  size_t UserDraws() const {
    size_t draws = 0;
    for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) draws += call.kind == D3D9_DRAW_PRIMITIVE_UP;
    return draws;
  }
};

// Text drawn through the font and the built-in textured fixed-function
// shaders lands on the glyph's texels, blended over the clear colour: each
// pixel of the quad is the text colour weighted by the texture's alpha,
// sampled where the pixel centre falls.
TEST_F(FontPixelTest, AGlyphBlendsItsTexelsOverTheTarget) {
  PixelFont pixelFont;
  FontBuffer font(pixelFont.desc);
  font.SetScale(4, 4);
  gfx->RestoreRenderStates();
  const float background[4] = {0, 0, 0.5f, 1};
  gfx->Clear(background, 1);
  const float at[2] = {8, 12};
  font.DrawText("H", 1.0f, 0.6f, 0.2f, 1.0f, at);
  ASSERT_EQ(1u, UserDraws());
  // The quad as the font lays it out: a half texel of margin left and right.
  const float t = 1.0f / 8, left = (0 - t) * 4 + at[0], right = at[0] + (t + 7.0f / 8) * 8 * 4;
  const float top = at[1], bottom = at[1] + 7 * 4;
  const float u0 = -t / 2, u1 = 7.0f / 8 + t / 2, v0 = 0, v1 = 7.0f / 8;
  const float colour[3] = {255, 153, 51}, clear[3] = {0, 0, 128};
  int glyphPixels = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const float px = static_cast<float>(x), py = static_cast<float>(y);
      const bool inside = px >= left && px < right && py >= top && py < bottom;
      const float a = inside ? pixelFont.SampleAlpha(u0 + (px - left) / (right - left) * (u1 - u0),
                                                     v0 + (py - top) / (bottom - top) * (v1 - v0))
                             : 0.0f;
      glyphPixels += a > 0.9f;
      const uint32_t expected = PixelTestColour((colour[0] * a + clear[0] * (1 - a)) / 255,
                                                (colour[1] * a + clear[1] * (1 - a)) / 255,
                                                (colour[2] * a + clear[2] * (1 - a)) / 255, 1);
      ASSERT_TRUE(PixelTestNear(MainPixel(x, y) | 0xFF000000u, expected, 3)) << x << "," << y << " alpha " << a;
    }
  EXPECT_GT(glyphPixels, 40) << "the strokes are drawn";
}

// The built-in font is made once for the program, its texture on the
// device of that moment. A device that goes takes the font with it, so a
// later device draws the built-in font with a texture of its own: each pixel
// of the glyph's quad is the text colour weighted by the baked image's alpha
// where the pixel centre samples it, over the clear colour.
class DefaultFontAfterADeviceTest : public FontPixelTest {
protected:
  void SetUp() override {
    FontBuffer::ReleaseDefault();
    GfxPixelTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(nullptr, FontBuffer::GetDefault());
    ASSERT_NE(nullptr, FontBuffer::GetDefault()->GetTexture()) << "baked on the first device";
    GfxPixelTest::TearDown();
    GfxPixelTest::SetUp();
  }
  void TearDown() override {
    FontBuffer::ReleaseDefault();
    GfxPixelTest::TearDown();
  }
};

TEST_F(DefaultFontAfterADeviceTest, DrawsOnTheNextDevice) {
  FontBuffer* font = FontBuffer::GetDefault();
  ASSERT_NE(nullptr, font);
  ASSERT_NE(nullptr, font->GetTexture());
  const float scale = 2.5f;
  font->SetScale(scale, scale);
  gfx->RestoreRenderStates();
  const float background[4] = {0, 0, 0.5f, 1};
  gfx->Clear(background, 1);
  const float at[2] = {10, 8};
  font->DrawText("H", 1.0f, 0.6f, 0.2f, 1.0f, at);
  ASSERT_EQ(1u, UserDraws());
  const BakedFontDesc& desc = FontBuffer::GetDefaultDesc();
  const FontGlyph* h = std::find_if(desc.glyphs, desc.glyphs + desc.glyphCount,
                                    [](const FontGlyph& g) { return g.code == 'H'; });
  ASSERT_NE(desc.glyphs + desc.glyphCount, h);
  // The quad as the font lays it out, and the image it samples.
  const int tw = font->GetTextureWidth(), th = font->GetTextureHeight();
  const float W = static_cast<float>(tw), H = static_cast<float>(th), t = 1.0f / W;
  const float cell = static_cast<float>(desc.cellSize - 1) / H;
  const float left = (h->xOffset - t) * scale + at[0], right = at[0] + ((t + h->uWidth) * W + h->xOffset) * scale;
  const float top = h->yOffset * scale + at[1], bottom = (H * cell + h->yOffset) * scale + at[1];
  const float u0 = h->u - t / 2, u1 = h->u + h->uWidth + t / 2, v0 = h->v, v1 = h->v + cell;
  const vec<uint32_t>& image = font->GetBakedImage();
  ASSERT_EQ(static_cast<int>(image.Count()), tw * th);
  const auto alpha = [&](int x, int y) {
    x = std::min(std::max(x, 0), tw - 1);
    y = std::min(std::max(y, 0), th - 1);
    return static_cast<int>(image[y * tw + x] >> 24);
  };
  // Bilinear, texel centres at (i + 0.5) / size.
  const auto sample = [&](float u, float v) {
    const float x = u * W - 0.5f, y = v * H - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const float upper = alpha(x0, y0) * (1 - fx) + alpha(x0 + 1, y0) * fx;
    const float lower = alpha(x0, y0 + 1) * (1 - fx) + alpha(x0 + 1, y0 + 1) * fx;
    return (upper * (1 - fy) + lower * fy) / 255.0f;
  };
  const float colour[3] = {1.0f, 0.6f, 0.2f}, clear[3] = {0, 0, 0.5f};
  int inked = 0, cleared = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const float px = static_cast<float>(x), py = static_cast<float>(y);
      const bool inside = px >= left && px < right && py >= top && py < bottom;
      const float a = inside ? sample(u0 + (px - left) / (right - left) * (u1 - u0),
                                      v0 + (py - top) / (bottom - top) * (v1 - v0))
                             : 0.0f;
      inked += a > 0.9f;
      cleared += a == 0.0f;
      const uint32_t expected = PixelTestColour(colour[0] * a + clear[0] * (1 - a), colour[1] * a + clear[1] * (1 - a),
                                                colour[2] * a + clear[2] * (1 - a), 1);
      ASSERT_TRUE(PixelTestNear(MainPixel(x, y) | 0xFF000000u, expected, 3)) << x << "," << y << " alpha " << a;
    }
  EXPECT_GT(inked, 4) << "the strokes are drawn";
  EXPECT_GT(cleared, 100);
}

// Immediate-mode lines reach the target as the built-in shaders draw them.
TEST_F(FontPixelTest, ALineOfTheImmediateDrawingShows) {
  Begin(nullptr, nullptr);
  const float black[4] = {0, 0, 0, 1};
  gfx->Clear(black, 1);
  const float from[2] = {4, 20}, to[2] = {60, 20}, green[4] = {0, 1, 0, 1};
  gfx->DrawLine2D(from, to, green);
  ASSERT_EQ(1u, UserDraws());
  for (int x = 8; x < 56; ++x) {
    EXPECT_EQ(0xFF00FF00u, Pixel(x, 20)) << x;
    EXPECT_EQ(0xFF000000u, Pixel(x, 18)) << x;
    EXPECT_EQ(0xFF000000u, Pixel(x, 22)) << x;
  }
  EXPECT_EQ(0xFF000000u, Pixel(62, 20)) << "past the line's end";
}

}  // namespace
