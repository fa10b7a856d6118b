/*
 * Tests 32-bit images and the texture buffer that holds a chain of them as mip levels. The image
 * tests fix the byte order, truncation and box filter on which the mip tests' expected values
 * rest. The buffer tests build levels from generated images, then shrink, extend or refuse to
 * build the chain. The load tests write bitmaps to a temporary directory and check where a loaded
 * pixel's alpha byte comes from.
 */
#include "libs/adapter/mutabletexturebuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "libs/adapter/win32/filesystem.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

// Red is the column, green the row and blue their sum, so a pixel's bytes tell where it came from;
// values above 255 wrap. The image is allocated with new: a caller either hands it to a
// MutableTextureBuffer or deletes it.
Image* Filled(int w, int h) {
  Image* image = new Image(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image->SetPixel(x, y, 255, static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x + y));
  return image;
}

// Collects the level sizes from largest to smallest, so that a whole chain can be compared at
// once.
std::vector<std::pair<int, int>> Sizes(const MutableTextureBuffer& buffer) {
  std::vector<std::pair<int, int>> sizes;
  for (int i = 0; i < buffer.GetLevelCount(); ++i) {
    int w, h;
    buffer.GetLevelSize(i, &w, &h);
    sizes.push_back({w, h});
  }
  return sizes;
}

// Setter and getter take red, green, blue, alpha, while the bytes in memory start with alpha.
// Scaling by 255 drops the fraction: 0.5 gives 127.5 and is stored as 127, 0.999 gives 254.7 and
// is stored as 254. The getter therefore returns 127 / 255, not 0.5.
TEST(ImageTest, PixelBytesAreAlphaRedGreenBlueAndColoursTruncate) {
  Image image(2, 1, 32);
  image.SetPixelColor(1, 0, 0.5f, 1.0f, 0.0f, 0.999f);
  const uint8_t* p = image.GetPixel(1, 0);
  EXPECT_EQ(254, p[0]);
  EXPECT_EQ(127, p[1]);
  EXPECT_EQ(255, p[2]);
  EXPECT_EQ(0, p[3]);
  float rgba[4];
  image.GetPixelColor(1, 0, rgba);
  EXPECT_FLOAT_EQ(127 / 255.0f, rgba[0]);
  EXPECT_FLOAT_EQ(1.0f, rgba[1]);
  EXPECT_FLOAT_EQ(254 / 255.0f, rgba[3]);
  // The neighbour was never written: a new image starts zeroed, and setting one pixel leaves the
  // next one alone.
  const uint8_t* zero = image.GetPixel(0, 0);
  EXPECT_EQ(0, zero[0] | zero[1] | zero[2] | zero[3]);
}

TEST(ImageTest, BoxFilterAveragesEachBlockPerByte) {
  Image image(4, 2, 32);
  // Block (0..1, 0..1) holds red 0, 10, 20, 31: the average truncates to 15.
  image.SetPixel(0, 0, 255, 0, 0, 0);
  image.SetPixel(1, 0, 255, 10, 0, 0);
  image.SetPixel(0, 1, 255, 20, 0, 0);
  image.SetPixel(1, 1, 255, 31, 0, 0);
  // The other three pixels of this block stay zero, alpha included, and still count in the
  // division by four.
  image.SetPixel(2, 0, 100, 0, 200, 0);
  image.Resize(2, 1);
  ASSERT_EQ(2, image.GetWidth());
  ASSERT_EQ(1, image.GetHeight());
  EXPECT_EQ(15, image.GetPixel(0, 0)[1]);
  EXPECT_EQ(255, image.GetPixel(0, 0)[0]);
  EXPECT_EQ(25, image.GetPixel(1, 0)[0]);   // 100 / 4
  EXPECT_EQ(50, image.GetPixel(1, 0)[2]);   // 200 / 4
  image.Resize(4, 4);                        // never enlarges
  EXPECT_EQ(2, image.GetWidth());
}

TEST(ImageTest, CopyTakesDepthSizeAndBytes) {
  Image* source = Filled(3, 2);
  Image copy(*source);
  EXPECT_EQ(32, copy.GetBitsPerPixel());
  EXPECT_EQ(3, copy.GetWidth());
  EXPECT_EQ(0, memcmp(source->GetPixels(), copy.GetPixels(), 3 * 2 * 4));
  delete source;
  // A 16-bit image keeps its data in the second storage, so GetPixels returns null for it and code
  // that reads pixels must allow for that.
  Image wide(2, 2, 16);
  EXPECT_EQ(nullptr, wide.GetPixels());
  ASSERT_NE(nullptr, wide.GetSecondStorage());
  EXPECT_EQ(0, wide.GetSecondStorage()[0]);
}

// When the sides differ, the shorter one stays at 1 while the longer goes on halving: 256x64
// passes through 4x1 and 2x1 before 1x1. A one-pixel image is already a complete chain.
TEST(MutableTextureBufferTest, MipChainsEndAtOnePixel) {
  const struct {
    int w, h;
    std::vector<std::pair<int, int>> levels;
  } cases[] = {
      {256, 256, {{256, 256}, {128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
      {256, 64, {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}}},
      {1, 1, {{1, 1}}},
  };
  for (const auto& c : cases) {
    MutableTextureBuffer buffer(Filled(c.w, c.h));
    buffer.CalculateMipMaps(0);
    EXPECT_EQ(c.levels, Sizes(buffer)) << c.w << "x" << c.h;
  }
}

TEST(MutableTextureBufferTest, MipLevelsAreBoxFilteredFromTheLevelAbove) {
  MutableTextureBuffer buffer(Filled(4, 4));
  buffer.CalculateMipMaps(0);
  ASSERT_EQ(3, buffer.GetLevelCount());
  // Level 1 pixel (1, 0) averages columns 2..3, rows 0..1: red (2+3+2+3)/4 = 2, green 0.5 -> 0.
  EXPECT_EQ(2, buffer.GetLevel(1)->GetPixel(1, 0)[1]);
  EXPECT_EQ(0, buffer.GetLevel(1)->GetPixel(1, 0)[2]);
  // Level 2 averages level 1's four pixels.
  const Image* l1 = buffer.GetLevel(1);
  // Level 1 holds red 0 and 2 in both rows, so this is (0 + 2 + 0 + 2) / 4 = 1. The sum uses level
  // 1's truncated bytes, because fractions lost at one level do not come back at the next.
  const int red = (l1->GetPixel(0, 0)[1] + l1->GetPixel(1, 0)[1] + l1->GetPixel(0, 1)[1] + l1->GetPixel(1, 1)[1]) / 4;
  EXPECT_EQ(red, buffer.GetLevel(2)->GetPixel(0, 0)[1]);
}

// A refusal leaves the buffer as it was, with one level or none, and shows only in the log. The
// line count is asserted first because the lines are then indexed.
TEST(MutableTextureBufferTest, NonPowerOfTwoAndEmptyBuffersRefuseMipMaps) {
  LogCapture log;
  MutableTextureBuffer odd(Filled(300, 200));
  odd.SetName("odd.bmp");
  odd.CalculateMipMaps(0);
  EXPECT_EQ(1, odd.GetLevelCount());
  MutableTextureBuffer empty;
  empty.CalculateMipMaps(0);
  empty.SetSize(4, 4);
  EXPECT_EQ(0, empty.GetLevelCount());
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("Mipmaps on non power of two textures are not supported: odd.bmp.\n", lines[0]);
  EXPECT_EQ("Trying to calculate mip-maps for empty mutable texture buffer!\n", lines[1]);
  EXPECT_EQ("Trying to set size on an empty texture buffer\n", lines[2]);
}

TEST(MutableTextureBufferTest, SetSizeShrinksTheChainAndDropsTheSmallestLevels) {
  MutableTextureBuffer buffer(Filled(256, 256));
  buffer.CalculateMipMaps(0);
  // A size above the current one changes nothing; all nine levels stay.
  buffer.SetSize(512, 512);
  EXPECT_EQ(9, buffer.GetLevelCount());
  buffer.SetSize(64, 64);
  // The 256 and 128 levels are gone, and the shrunk chain ends at 2x2 rather than at the single
  // pixel where CalculateMipMaps stops.
  const std::vector<std::pair<int, int>> expected = {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}};
  EXPECT_EQ(expected, Sizes(buffer));
}

TEST(MutableTextureBufferTest, SetLevelGrowsWithNullLevelsAndReplaces) {
  MutableTextureBuffer buffer;
  // Setting level 2 of an empty buffer makes three levels with the first two null, so callers must
  // expect null inside the level count as well as beyond it, as with level 7.
  ASSERT_TRUE(buffer.SetLevel(Filled(2, 2), 2));
  EXPECT_EQ(3, buffer.GetLevelCount());
  EXPECT_EQ(nullptr, buffer.GetLevel(0));
  EXPECT_EQ(nullptr, buffer.GetLevel(7));
  ASSERT_TRUE(buffer.SetLevel(Filled(1, 1), 2));
  EXPECT_EQ(1, buffer.GetLevel(2)->GetWidth());
  EXPECT_FALSE(buffer.IsPowerOfTwo());
}

// Maps the first directory root to the temporary directory, so a file written through
// Host("logo.bmp") is loaded as "/logo.bmp". TearDown drops that mapping while the directory still
// exists.
class MutableTextureLoadTest : public ::testing::Test {
protected:
  void SetUp() override { InitDirectoryRoots(dir.Path().c_str(), nullptr, nullptr, nullptr); }
  void TearDown() override { ResetFileSystem(); }
  std::string Host(const char* name) const { return dir.Path() + "/" + name; }
  ScopedTempDir dir;
};

// Gives the three channels different patterns, so a swapped channel or axis shows in the loaded
// pixels. The products fit a byte for the small bitmaps used here.
void Colour(int x, int y, uint8_t rgb[3]) {
  rgb[0] = static_cast<uint8_t>(10 * x);
  rgb[1] = static_cast<uint8_t>(20 * y);
  rgb[2] = 77;
}

TEST_F(MutableTextureLoadTest, AlphaComesFromTheAlphaBitmapsThirdByte) {
  ASSERT_TRUE(WriteTestBmp(Host("logo.bmp"), 4, 2, Colour));
  ASSERT_TRUE(WriteTestBmp(Host("logo_A.bmp"), 4, 2, [](int x, int y, uint8_t rgb[3]) {
    // Constant first and second bytes make alpha taken from the wrong channel fail the comparison.
    rgb[0] = 1;
    rgb[1] = 2;
    rgb[2] = static_cast<uint8_t>(30 * x + y);
  }));
  MutableTextureBuffer buffer;
  ASSERT_TRUE(buffer.Load("/logo.bmp", true));
  EXPECT_EQ("/logo.bmp", std::string(buffer.GetName().CStr()));
  ASSERT_EQ(1, buffer.GetLevelCount());
  const Image* image = buffer.GetLevel(0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = image->GetPixel(x, y);
      EXPECT_EQ(30 * x + y, p[0]);
      EXPECT_EQ(10 * x, p[1]);
      EXPECT_EQ(20 * y, p[2]);
      EXPECT_EQ(77, p[3]);
    }
}

// The texture loader asks for alpha when "name_a.bmp" exists; the load
// found only "name_A.bmp", which on this file system is another file, and
// took the first colour byte for alpha.
TEST_F(MutableTextureLoadTest, AnAlphaBitmapSpelledWithASmallAIsFoundToo) {
  ASSERT_TRUE(WriteTestBmp(Host("spark.bmp"), 4, 2, Colour));
  ASSERT_TRUE(WriteTestBmp(Host("spark_a.bmp"), 4, 2, [](int x, int y, uint8_t rgb[3]) {
    rgb[0] = rgb[1] = 0;
    rgb[2] = static_cast<uint8_t>(50 * x + y);
  }));
  MutableTextureBuffer buffer;
  // With false, alpha would fall back to the red byte, 10 * x; expecting 50 * x + y proves that
  // the alpha bitmap was used.
  ASSERT_TRUE(buffer.Load("/spark.bmp", false));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(50 * x + y, buffer.GetLevel(0)->GetPixel(x, y)[0]) << x << "," << y;
}

// The flag matters when no alpha bitmap is found: true fills alpha with 255, false copies the red
// byte, which is 10 * 2 = 20 in column 2.
TEST_F(MutableTextureLoadTest, WithoutAnAlphaBitmapOpaqueOrTheFirstColourByte) {
  ASSERT_TRUE(WriteTestBmp(Host("wall.bmp"), 3, 3, Colour));
  MutableTextureBuffer opaque, keyed;
  ASSERT_TRUE(opaque.Load("/wall.bmp", true));
  ASSERT_TRUE(keyed.Load("/wall.bmp", false));
  EXPECT_EQ(255, opaque.GetLevel(0)->GetPixel(2, 1)[0]);
  EXPECT_EQ(20, keyed.GetLevel(0)->GetPixel(2, 1)[0]);
}

// A size mismatch is not a load failure: the colour bitmap still loads, and alpha falls back to
// what the flag asks for, here 255.
TEST_F(MutableTextureLoadTest, AnAlphaBitmapOfAnotherSizeIsIgnored) {
  ASSERT_TRUE(WriteTestBmp(Host("tile.bmp"), 4, 4, Colour));
  ASSERT_TRUE(WriteTestBmp(Host("tile_A.bmp"), 2, 2, Colour));
  LogCapture log;
  MutableTextureBuffer buffer;
  ASSERT_TRUE(buffer.Load("/tile.bmp", true));
  EXPECT_EQ(255, buffer.GetLevel(0)->GetPixel(3, 3)[0]);
  EXPECT_EQ("Alpha texture must match color texture in dimensions. Alpha texture ignored for /tile.bmp texture \n",
            log.Text());
  // A failed load returns false and leaves the level from the earlier load in place.
  EXPECT_FALSE(buffer.Load("/missing.bmp", true));
  EXPECT_EQ(1, buffer.GetLevelCount());
}

}  // namespace
