#include "libs/toolbox/bmpfile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/logcapture.h"
#include "tests/support/testdata.h"

// The fixtures in tests/data/toolbox were made with Debian's ImageMagick 6.9
// and python3-pil 9.4 from small plain-text PPM pictures (P3), and are
// checked in; the tests do not need either tool:
//   bits24.bmp     convert rgb.ppm -type TrueColor BMP3:bits24.bmp            5 x 3, RgbPattern
//   topdown24.bmp  convert rgb.ppm -flip -type TrueColor BMP3:topdown24.bmp, then the height
//                  field (offset 22) set to -3:
//                  printf '\375\377\377\377' | dd of=topdown24.bmp bs=1 seek=22 conv=notrunc
//   bits4.bmp      convert pal6.ppm -type Palette BMP3:bits4.bmp              5 x 3, SixColours
//   bits1.bmp      convert two.ppm -type Palette BMP3:bits1.bmp               11 x 3, TwoColours
//   rle8.bmp       convert runs.ppm -type Palette -compress RLE BMP3:rle8.bmp 12 x 3, Runs
//   bits32.bmp     PIL: Image.new("RGBA", (5, 3)) with putpixel((x, y), (60x, 120y, 30(x + y),
//                  40x + 20y + 10)), saved as bits32.bmp (BI_RGB, 40-byte info header)
//   bits8.bmp      PIL: Image.new("P", (5, 3)), putpalette of the six SixColours entries,
//                  putpixel((x, y), (x + 2y) % 6), saved as bits8.bmp (colorsUsed 6)
// where each PPM pixel (x, y), top row y = 0, holds the colour of the pattern
// function of the same name below. Neither tool writes RLE4, so the RLE4
// data is built in the tests byte by byte.
//   fuzz_size_overflow.bmp  an input found by tests/fuzz (bmpfile target): a
//                  39-byte file declaring 0x75757575 x 0x75757575 pixels
//                  (width x height x 3 does not fit 64 bits)

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

using Pattern = std::function<Rgb(int x, int y)>;

Rgb RgbPattern(int x, int y) { return {60 * x, 120 * y, 30 * (x + y)}; }
Rgb SixColour(int c) { return {50 * c, 255 - 40 * c, (c % 2) * 200}; }
Rgb SixColours(int x, int y) { return SixColour((x + 2 * y) % 6); }
Rgb TwoColours(int x, int y) { return (x + y) % 3 == 0 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; }
Rgb Runs(int x, int y) { return SixColour((x / 4 + y) % 6); }

// Loads go through the engine's file layer: the test data folder is made the
// project directory, so the fixtures are the engine paths "/toolbox/...".
class BmpFileTest : public ::testing::Test {
protected:
  void SetUp() override { InitDirectoryRoots(TestDataPath().c_str(), nullptr, nullptr, nullptr); }
  void TearDown() override { ResetFileSystem(); }
};

std::string DataPath(const char* name) { return std::string("/toolbox/") + name; }

// First pixel that differs from the pattern, or "" when all match.
std::string Mismatch(const BmpFile& bmp, const Pattern& expected) {
  if (!bmp.GetPixels()) return "no pixels";
  for (int y = 0; y < bmp.GetHeight(); ++y) {
    for (int x = 0; x < bmp.GetWidth(); ++x) {
      const uint8_t* p = bmp.GetPixels() + (y * bmp.GetWidth() + x) * 3;
      const Rgb got = {p[0], p[1], p[2]};
      const Rgb want = expected(x, y);
      if (!(got == want)) {
        std::ostringstream out;
        out << "(" << x << ", " << y << ") is " << got.r << "," << got.g << "," << got.b << ", expected " << want.r
            << "," << want.g << "," << want.b;
        return out.str();
      }
    }
  }
  return "";
}

void ExpectEmpty(const BmpFile& bmp, const std::string& name) {
  EXPECT_EQ(0, bmp.GetWidth()) << name;
  EXPECT_EQ(0, bmp.GetHeight()) << name;
  EXPECT_EQ(nullptr, bmp.GetPixels()) << name;
}

TEST_F(BmpFileTest, DecodesEveryFixtureToItsPattern) {
  const struct {
    const char* file;
    int width, height, bitCount;
    uint32_t compression;
    bool topDown;
    Pattern pattern;
  } cases[] = {
      {"bits24.bmp", 5, 3, 24, 0, false, RgbPattern},     {"topdown24.bmp", 5, 3, 24, 0, true, RgbPattern},
      {"bits32.bmp", 5, 3, 32, 0, false, RgbPattern},     {"bits8.bmp", 5, 3, 8, 0, false, SixColours},
      {"bits4.bmp", 5, 3, 4, 0, false, SixColours},       {"bits1.bmp", 11, 3, 1, 0, false, TwoColours},
      {"rle8.bmp", 12, 3, 8, 1, false, Runs},
  };
  for (const auto& c : cases) {
    BmpFile bmp;
    ASSERT_TRUE(bmp.Load(DataPath(c.file).c_str())) << c.file;
    EXPECT_EQ(c.width, bmp.GetWidth()) << c.file;
    EXPECT_EQ(c.height, bmp.GetHeight()) << c.file;
    EXPECT_EQ(c.bitCount, bmp.GetBitCount()) << c.file;
    EXPECT_EQ(c.compression, bmp.GetCompression()) << c.file;
    EXPECT_EQ(c.topDown, bmp.IsTopDown()) << c.file;
    EXPECT_EQ("", Mismatch(bmp, c.pattern)) << c.file;
  }
}

// ---- files built in memory

struct BmpLayout {
  char magic[2] = {'B', 'M'};
  int32_t width = 2;
  int32_t height = 2;
  uint16_t planes = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t infoHeaderSize = 40;
  bool fillInfoHeader = true;  // false: the bytes past the first 40 are missing
  uint32_t colorsUsed = 0;
  std::vector<uint8_t> palette;  // blue, green, red, reserved per entry
  uint32_t gap = 0;              // bytes between the palette and the pixel data
  std::vector<uint8_t> pixels;
};

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::vector<uint8_t> Build(const BmpLayout& s) {
  std::vector<uint8_t> out;
  const uint32_t dataOffset = static_cast<uint32_t>(14 + s.infoHeaderSize + s.palette.size() + s.gap);
  out.push_back(static_cast<uint8_t>(s.magic[0]));
  out.push_back(static_cast<uint8_t>(s.magic[1]));
  Put32(out, static_cast<uint32_t>(dataOffset + s.pixels.size()));
  Put32(out, 0);
  Put32(out, dataOffset);
  Put32(out, s.infoHeaderSize);
  Put32(out, static_cast<uint32_t>(s.width));
  Put32(out, static_cast<uint32_t>(s.height));
  Put16(out, s.planes);
  Put16(out, s.bitCount);
  Put32(out, s.compression);
  Put32(out, static_cast<uint32_t>(s.pixels.size()));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, s.colorsUsed);
  Put32(out, 0);
  if (s.infoHeaderSize > 40 && s.fillInfoHeader) out.insert(out.end(), s.infoHeaderSize - 40, 0xEE);
  out.insert(out.end(), s.palette.begin(), s.palette.end());
  out.insert(out.end(), s.gap, 0xCC);
  out.insert(out.end(), s.pixels.begin(), s.pixels.end());
  return out;
}

bool LoadBytes(BmpFile& bmp, std::vector<uint8_t> bytes) {
  MemoryStreamBuffer stream(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
  return bmp.Load(&stream);
}

// A palette whose entry i is TestColour(i).
Rgb TestColour(int i) { return {i, 255 - i, (i * 37) & 0xFF}; }
std::vector<uint8_t> TestPalette(int entries) {
  std::vector<uint8_t> out;
  for (int i = 0; i < entries; ++i) {
    const Rgb c = TestColour(i);
    out.insert(out.end(), {static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.r), 0});
  }
  return out;
}

// Picture of palette indices, top row first; -1 is a pixel no run reached (black).
Pattern Indexed(int width, std::vector<int> indices) {
  return [width, indices](int x, int y) {
    const int i = indices[static_cast<size_t>(y * width + x)];
    return i < 0 ? Rgb{0, 0, 0} : TestColour(i);
  };
}

TEST_F(BmpFileTest, HeaderVariants) {
  // 24 bits, 3 x 2: rows of 9 bytes plus 3 padding bytes, bottom row first.
  BmpLayout padded;
  padded.width = 3;
  padded.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAA, 0xAA, 0xAA, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0xAA, 0xAA, 0xAA};
  const Pattern paddedPicture = [](int x, int y) {
    const int b = (y == 1 ? 1 : 11) + 3 * x;
    return Rgb{b + 2, b + 1, b};
  };
  // A 108-byte info header: its last 68 bytes are skipped.
  BmpLayout v4 = padded;
  v4.infoHeaderSize = 108;
  // A data offset past the palette (here a gap of 8 bytes) is honoured.
  BmpLayout gap = padded;
  gap.gap = 8;
  // 8 bits with colorsUsed 0: 256 entries, index 200 selects entry 200.
  BmpLayout full;
  full.bitCount = 8;
  full.palette = TestPalette(256);
  full.pixels = {200, 255, 0, 0, 0, 1, 0, 0};
  // 8 bits with colorsUsed 16: the pixel data follows the 16 entries.
  BmpLayout sixteen = full;
  sixteen.colorsUsed = 16;
  sixteen.palette = TestPalette(16);
  sixteen.pixels = {15, 2, 0, 0, 0, 1, 0, 0};
  // 8 bits, top-down (negative height): the first row is the top row.
  BmpLayout topDown = full;
  topDown.height = -2;

  const struct {
    const char* name;
    BmpLayout layout;
    Pattern picture;
  } cases[] = {
      {"24-bit rows with padding", padded, paddedPicture},
      {"108-byte info header", v4, paddedPicture},
      {"gap before the pixel data", gap, paddedPicture},
      {"colorsUsed 0", full, Indexed(2, {0, 1, 200, 255})},
      {"colorsUsed 16", sixteen, Indexed(2, {0, 1, 15, 2})},
      {"negative height", topDown, Indexed(2, {200, 255, 0, 1})},
  };
  for (const auto& c : cases) {
    BmpFile bmp;
    ASSERT_TRUE(LoadBytes(bmp, Build(c.layout))) << c.name;
    EXPECT_EQ("", Mismatch(bmp, c.picture)) << c.name;
  }
}

BmpLayout Rle(int width, int height, uint16_t bitCount, std::vector<uint8_t> data) {
  BmpLayout s;
  s.width = width;
  s.height = height;
  s.bitCount = bitCount;
  s.compression = bitCount == 8 ? 1 : 2;
  s.palette = TestPalette(bitCount == 8 ? 256 : 16);
  s.pixels = std::move(data);
  return s;
}

TEST_F(BmpFileTest, Rle4RunsAbsoluteRunsAndDeltas) {
  // 7 x 3; file rows run bottom-up, so the first line is y = 2.
  const std::vector<uint8_t> data = {
      5, 0x12,              // y = 2: 1 2 1 2 1 (high nibble first)
      0, 3, 0x34, 0x50,     // absolute 3 4 5; 5 falls off the row
      0, 0,                 // end of line
      0, 2, 2, 0,           // y = 1: delta to x = 2
      2, 0x77,              // 7 7
      0, 5, 0xAB, 0xCD, 0xE0, 0,  // absolute A B C (D E off the row); 3 bytes + 1 pad
      0, 0,                 // end of line
      3, 0xF9,              // y = 0: F 9 F
      0, 2, 1, 5,           // delta below the picture
      2, 0x11,              // not stored
      0, 1};                // end of picture
  BmpFile bmp;
  ASSERT_TRUE(LoadBytes(bmp, Build(Rle(7, 3, 4, data))));
  EXPECT_EQ("", Mismatch(bmp, Indexed(7, {15, 9, 15, -1, -1, -1, -1,  //
                                          -1, -1, 7, 7, 10, 11, 12,    //
                                          1, 2, 1, 2, 1, 3, 4})));
}

// Runs and deltas that point outside the picture store nothing there (the
// sanitizers watch the pixel array); data that ends inside a command is
// refused.
TEST_F(BmpFileTest, Rle8KeepsEveryRunInsideThePicture) {
  const struct {
    const char* name;
    int height;
    std::vector<uint8_t> data;
    std::vector<int> picture;  // top row first; empty: the load fails
  } cases[] = {
      {"200 pixels of index 200", 1, {200, 200, 0, 1}, {200, 200, 200, 200}},
      {"run longer than the row does not wrap", 2, {10, 5, 0, 0, 1, 6, 0, 1}, {6, -1, -1, -1, 5, 5, 5, 5}},
      {"absolute run with pad byte", 2, {0, 3, 9, 8, 7, 0, 1, 4, 0, 1}, {-1, -1, -1, -1, 9, 8, 7, 4}},
      {"absolute run longer than the row", 2, {0, 6, 1, 2, 3, 4, 5, 6, 0, 1}, {-1, -1, -1, -1, 1, 2, 3, 4}},
      {"delta to the right", 2, {0, 2, 3, 1, 5, 8, 0, 1}, {-1, -1, -1, 8, -1, -1, -1, -1}},
      {"delta past the end", 2, {0, 2, 255, 255, 3, 7, 0, 0, 2, 7, 0, 1}, {-1, -1, -1, -1, -1, -1, -1, -1}},
      {"ends of line past the last row", 2, {1, 1, 0, 0, 0, 0, 0, 0, 2, 9, 0, 1}, {-1, -1, -1, -1, 1, -1, -1, -1}},
      {"no end-of-picture mark", 2, {4, 3}, {-1, -1, -1, -1, 3, 3, 3, 3}},
      {"top-down", -2, {2, 4, 0, 1}, {4, 4, -1, -1, -1, -1, -1, -1}},
      {"absolute run cut short", 2, {0, 6, 1, 2}, {}},
      {"delta cut short", 2, {0, 2, 1}, {}},
      {"odd trailing byte", 2, {1, 1, 5}, {}},
      {"no data", 2, {}, {}},
  };
  for (const auto& c : cases) {
    BmpFile bmp;
    const bool loaded = LoadBytes(bmp, Build(Rle(4, c.height, 8, c.data)));
    if (c.picture.empty()) {
      EXPECT_FALSE(loaded) << c.name;
      ExpectEmpty(bmp, c.name);
    } else {
      ASSERT_TRUE(loaded) << c.name;
      EXPECT_EQ("", Mismatch(bmp, Indexed(4, c.picture))) << c.name;
    }
  }
}

TEST_F(BmpFileTest, RefusesMalformedHeadersAndLeavesAnEmptyImage) {
  const BmpLayout good = [] {
    BmpLayout s;
    s.pixels.assign(16, 0x40);
    return s;
  }();
  const struct {
    const char* name;
    std::function<void(BmpLayout&)> change;
  } cases[] = {
      {"magic", [](BmpLayout& s) { s.magic[1] = 'A'; }},
      {"info header of 39 bytes", [](BmpLayout& s) { s.infoHeaderSize = 39; }},
      {"info header longer than the file", [](BmpLayout& s) { s.infoHeaderSize = 4000; s.fillInfoHeader = false; }},
      {"2 planes", [](BmpLayout& s) { s.planes = 2; }},
      {"16 bits", [](BmpLayout& s) { s.bitCount = 16; }},
      {"0 bits", [](BmpLayout& s) { s.bitCount = 0; }},
      {"bit-field compression", [](BmpLayout& s) { s.compression = 3; }},
      {"run-length compression of 24-bit pixels", [](BmpLayout& s) { s.compression = 1; }},
      {"width 0", [](BmpLayout& s) { s.width = 0; }},
      {"negative width", [](BmpLayout& s) { s.width = -2; }},
      {"height 0", [](BmpLayout& s) { s.height = 0; }},
      {"height INT32_MIN", [](BmpLayout& s) { s.height = INT32_MIN; }},
      {"width x height x 3 beyond 32 bits", [](BmpLayout& s) { s.width = s.height = 0x10000; }},
      {"width x height x 3 beyond 31 bits", [](BmpLayout& s) { s.width = 0x8000; s.height = 0x5556; }},
      {"pixel data shorter than the rows", [](BmpLayout& s) { s.pixels.resize(15); }},
      {"more rows than data", [](BmpLayout& s) { s.height = 1000; }},
      {"palette of 257 entries", [](BmpLayout& s) { s.bitCount = 8; s.colorsUsed = 257; }},
      {"palette cut short", [](BmpLayout& s) { s.bitCount = 8; s.colorsUsed = 0; s.palette = TestPalette(2); s.pixels.clear(); }},
  };
  for (const auto& c : cases) {
    BmpLayout layout = good;
    c.change(layout);
    BmpFile bmp;
    // A good image first, so that nothing of it may survive the failed load.
    ASSERT_TRUE(LoadBytes(bmp, Build(good))) << c.name;
    EXPECT_FALSE(LoadBytes(bmp, Build(layout))) << c.name;
    ExpectEmpty(bmp, c.name);
  }

  // A header cut anywhere is refused as well.
  const std::vector<uint8_t> whole = Build(good);
  for (size_t n = 0; n < 54; ++n) {
    BmpFile bmp;
    EXPECT_FALSE(LoadBytes(bmp, std::vector<uint8_t>(whole.begin(), whole.begin() + n))) << n << " bytes";
    ExpectEmpty(bmp, std::to_string(n) + " bytes");
  }
}

TEST_F(BmpFileTest, MissingFileGivesAnEmptyImage) {
  BmpFile bmp;
  ASSERT_TRUE(bmp.Load(DataPath("bits24.bmp").c_str()));
  EXPECT_FALSE(bmp.Load(DataPath("no-such-file.bmp").c_str()));
  ExpectEmpty(bmp, "missing file");
}

}  // namespace

namespace {

// Inputs the fuzzer found or that the size rules are about: a declared image
// that the data cannot fill is refused before any pixel block is allocated.
TEST_F(BmpFileTest, RefusesDeclaredSizesTheDataCannotFill) {
  struct Case {
    const char* name;
    BmpLayout layout;
    const char* logText;  // part of the refusal's log line
  };
  BmpLayout overflow;  // width x height x 3 beyond 64 bits
  overflow.width = 0x75757575;
  overflow.height = 0x75757575;
  BmpLayout rleHuge = Rle(20000, 20000, 8, {0xFF, 0x01, 0x00, 0x01});  // 1.2 GB of pixels from 4 bytes
  BmpLayout rleJustTooLarge = Rle(256, 1, 8, {0xFF, 0x01});  // 2 bytes cover at most 255 pixels
  BmpLayout shortRows;  // 4 rows of 12 bytes declared, 40 bytes present
  shortRows.width = 4;
  shortRows.height = 4;
  shortRows.pixels.assign(40, 0x11);
  const Case cases[] = {
      {"overflow", overflow, "is too large"},
      {"rle huge", rleHuge, "cannot fill"},
      {"rle 256 pixels from 2 bytes", rleJustTooLarge, "cannot fill"},
      {"short rows", shortRows, "the file holds"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    BmpFile bmp;
    EXPECT_FALSE(LoadBytes(bmp, Build(c.layout))) << c.name;
    ExpectEmpty(bmp, c.name);
    EXPECT_NE(log.Text().find(c.logText), std::string::npos) << c.name << ": " << log.Text();
  }
  // The largest run-length image two bytes can fill is still read.
  BmpFile fits;
  EXPECT_TRUE(LoadBytes(fits, Build(Rle(255, 1, 8, {0xFF, 0x01}))));
  EXPECT_EQ(fits.GetWidth(), 255);
}

TEST_F(BmpFileTest, FuzzerInputWithWrappingSizeIsRefused) {
  BmpFile bmp;
  EXPECT_FALSE(bmp.Load(DataPath("fuzz_size_overflow.bmp").c_str()));
  ExpectEmpty(bmp, "fuzz_size_overflow.bmp");
}

}  // namespace
