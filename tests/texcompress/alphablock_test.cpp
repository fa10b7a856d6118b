// The interpolated single-channel block: shortcuts, searches, decoding and
// the one- and two-channel codecs built on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "texcompress/texcodec.h"
#include "texcompress/texconvert.h"

namespace {

// Checks the 8-byte interpolated block that TexDxt5Codec writes and reads: two endpoint levels,
// then a 3-bit palette index for each of 16 pixels. The encoding tests pass a tile to
// ForBothSwitches, which hands the parsed block, the codec and the raw bytes to a check, so
// endpoints, mode and decoded error are tested together. The order of the endpoints selects the
// mode: first above second interpolates eight values, first below second gives six plus fixed 0
// and 1. The TwoChannelCodec tests go through ConvertTexture instead and compare float pixels.
struct AlphaBlock {
  int e0, e1;
  int index[16];
};

// Gathers bytes 2..7 into one 48-bit little-endian number, so pixel 0 has the lowest three bits
// and pixel 15 has bits 45..47. An index can straddle bytes: pixel 2 takes bits 6..8, from bytes 2
// and 3.
AlphaBlock ParseAlphaBlock(const uint8_t* bytes) {
  AlphaBlock block;
  block.e0 = bytes[0];
  block.e1 = bytes[1];
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(bytes[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) block.index[i] = static_cast<int>((bits >> (3 * i)) & 7);
  return block;
}

// Encodes with the switch off and on; both must satisfy check.
template <class Check>
void ForBothSwitches(const float* values, Check check) {
  for (int sse2 = 0; sse2 < 2; ++sse2) {
    TexDxt5Codec codec;
    codec.SetParamInt("UseSSE2", sse2);
    uint8_t bytes[8];
    EXPECT_EQ(codec.EncodeAlphaBlock(values, bytes), 0);
    SCOPED_TRACE(sse2 ? "UseSSE2 on" : "UseSSE2 off");
    check(ParseAlphaBlock(bytes), codec, bytes);
  }
}

// Repeats the pattern and cuts the last round short: with three values, pixel 15 gets the first
// one again. The pattern must not be empty, or i would never advance and the loop would not end.
void Fill(float* values, std::initializer_list<float> pattern) {
  int i = 0;
  while (i < 16) {
    for (float v : pattern) {
      if (i < 16) values[i++] = v;
    }
  }
}

TEST(AlphaBlock, Shortcuts) {
  struct Case {
    std::initializer_list<float> pattern;
    int e0, e1;
    float value[3];
    int index[3];
  };
  // With 0, 1 and 0.5 the endpoints 128 < 129 select the six-value mode: 0 and 1 take the fixed
  // entries 6 and 7, and 0.5 takes endpoint 0. In the last row 0.2 * 255 = 51 and 0.6 * 255 = 153
  // become the endpoints, while 1.7 clamps onto fixed entry 7.
  const Case cases[] = {
      {{0.5f}, 128, 128, {0.5f, 0.5f, 0.5f}, {0, 0, 0}},
      {{0.0f, 1.0f}, 255, 0, {0.0f, 1.0f, 0.0f}, {1, 0, 1}},
      {{0.0f, 1.0f, 0.5f}, 128, 129, {0.0f, 1.0f, 0.5f}, {6, 7, 0}},
      {{0.0f, 1.0f, 0.002f}, 128, 129, {0.0f, 1.0f, 0.002f}, {6, 7, 6}},
      // Values outside 0..1 are clamped before they become levels.
      {{1.5f}, 255, 255, {1.5f, 1.5f, 1.5f}, {0, 0, 0}},
      {{-0.5f, 2.0f}, 255, 0, {-0.5f, 2.0f, -0.5f}, {1, 0, 1}},
      {{0.2f, 0.6f, 1.7f, -3.0f}, 51, 153, {0.2f, 0.6f, 1.7f}, {0, 1, 7}},
  };
  for (const Case& c : cases) {
    float values[16];
    Fill(values, c.pattern);
    ForBothSwitches(values, [&](const AlphaBlock& block, TexDxtCodec&, const uint8_t*) {
      EXPECT_EQ(block.e0, c.e0) << c.value[0];
      EXPECT_EQ(block.e1, c.e1) << c.value[0];
      for (int i = 0; i < 3; ++i) EXPECT_EQ(block.index[i], c.index[i]) << c.value[i];
    });
  }
}

float MaxError(TexDxtCodec& codec, const uint8_t* bytes, const float* values) {
  float decoded[16];
  codec.DecodeAlphaBlock(bytes, decoded);
  float worst = 0.0f;
  for (int i = 0; i < 16; ++i) worst = std::max(worst, std::fabs(decoded[i] - values[i]));
  return worst;
}

TEST(AlphaBlock, GradientTakesTheEightValueMode) {
  // All 16 values are interior, so both searches run over the same list and
  // eight levels fit better than six.
  float values[16];
  for (int i = 0; i < 16; ++i) values[i] = 0.2f + 0.6f * i / 15.0f;
  ForBothSwitches(values, [&](const AlphaBlock& block, TexDxtCodec& codec, const uint8_t* bytes) {
    EXPECT_GT(block.e0, block.e1);
    // The values span 0.2..0.8, levels 51..204; the margin of 6 leaves the search room to move the
    // endpoints.
    EXPECT_NEAR(block.e0, 202, 6);
    EXPECT_NEAR(block.e1, 53, 6);
    // Half a step of eight levels over 0.6 is 0.043; two levels of 1/255 leave room for rounding,
    // 0.051 in all.
    EXPECT_LT(MaxError(codec, bytes, values), 0.6f / 7.0f / 2.0f + 2.0f / 255.0f);
  });
}

TEST(AlphaBlock, EndsAtZeroAndOneTakeTheSixValueMode) {
  // 0 and 1 sit on the fixed entries; six levels then cover 0.3..0.7 finer
  // than eight levels over 0..1.
  float values[16] = {0.0f, 1.0f, 0.0f, 1.0f};
  for (int i = 4; i < 16; ++i) values[i] = 0.3f + 0.4f * (i - 4) / 11.0f;
  ForBothSwitches(values, [&](const AlphaBlock& block, TexDxtCodec& codec, const uint8_t* bytes) {
    EXPECT_LT(block.e0, block.e1);
    EXPECT_EQ(block.index[0], 6);
    EXPECT_EQ(block.index[1], 7);
    // Half of a 0.4 / 5 step is 0.04, plus two levels for rounding; eight levels over 0..1 could
    // miss by 1/14 = 0.071.
    EXPECT_LT(MaxError(codec, bytes, values), 0.4f / 5.0f / 2.0f + 2.0f / 255.0f);
  });
}

TEST(AlphaBlock, Decoding) {
  TexDxt5Codec codec;
  float out[16];
  // All index bits set means index 7 for each pixel, which is the fixed 1 in six-value mode. Equal
  // endpoints must still decode to their own level, 77.
  const uint8_t equal[8] = {77, 77, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  codec.DecodeAlphaBlock(equal, out);
  for (float v : out) EXPECT_FLOAT_EQ(v, 77.0f / 255.0f);

  // Eight-value mode: index k = 2..7 interpolates in sevenths.
  uint8_t eight[8] = {255, 0};
  uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint64_t>(i % 8) << (3 * i);
  for (int i = 0; i < 6; ++i) eight[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
  codec.DecodeAlphaBlock(eight, out);
  const float expected8[8] = {1.0f, 0.0f, 6 / 7.0f, 5 / 7.0f, 4 / 7.0f, 3 / 7.0f, 2 / 7.0f, 1 / 7.0f};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], expected8[i % 8], 1e-6f) << i;

  // The same index bits under swapped endpoints: 0 < 255 turns on the six-value mode, so index 2
  // is now 1/5 instead of 6/7, and 6 and 7 are the fixed 0 and 1.
  uint8_t six[8] = {0, 255};
  memcpy(six + 2, eight + 2, 6);
  codec.DecodeAlphaBlock(six, out);
  const float expected6[8] = {0.0f, 1.0f, 0.2f, 0.4f, 0.6f, 0.8f, 0.0f, 1.0f};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], expected6[i % 8], 1e-6f) << i;
}

TEST(AlphaBlock, RebuildZ) {
  TexAti2Codec codec(12);
  // Inputs and result map 0..1 to -1..1. Here x = 1 and y = 0 leave z = 0, stored as 0.5; two 0.5
  // inputs give z = 1. With both at 1.0, x * x + y * y = 2 exceeds unit length and z is held at 0.
  EXPECT_FLOAT_EQ(codec.RebuildZ(1.0f, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(codec.RebuildZ(0.5f, 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(codec.RebuildZ(1.0f, 1.0f), 0.5f);
}

std::vector<uint8_t> Encode(const std::vector<float>& pixels, uint32_t width, uint32_t height, int format) {
  std::vector<uint8_t> blocks(static_cast<size_t>(TexFormatDataSize(format, width, height, 0)), 0xCD);
  TextureDesc source = {kTextureDescSize, width, height, 0, TEXFMT_RGBA32F,
                        static_cast<uint32_t>(pixels.size() * 4), const_cast<float*>(pixels.data())};
  TextureDesc target = {kTextureDescSize, width, height, 0, format, static_cast<uint32_t>(blocks.size()),
                        blocks.data()};
  EXPECT_EQ(ConvertTexture(&source, &target, nullptr, nullptr, 0, 0), CONVERT_OK);
  return blocks;
}

// Takes the blocks by value because the descriptor needs a mutable pointer. The pixels start at
// -1, outside the range of decoded values, so a channel left unwritten shows up.
std::vector<float> Decode(std::vector<uint8_t> blocks, uint32_t width, uint32_t height, int format) {
  std::vector<float> pixels(width * height * 4, -1.0f);
  TextureDesc source = {kTextureDescSize, width, height, 0, format, static_cast<uint32_t>(blocks.size()),
                        blocks.data()};
  TextureDesc target = {kTextureDescSize, width, height, 0, TEXFMT_RGBA32F,
                        static_cast<uint32_t>(pixels.size() * 4), pixels.data()};
  EXPECT_EQ(ConvertTexture(&source, &target, nullptr, nullptr, 0, 0), CONVERT_OK);
  return pixels;
}

TEST(TwoChannelCodec, Ati2DecodesRedGreenRebuiltBlueAndClearAlpha) {
  std::vector<float> pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {1.0f, 0.5f, 0.3f, 0.9f});
  const std::vector<float> decoded = Decode(Encode(pixels, 4, 4, TEXFMT_ATI2), 4, 4, TEXFMT_ATI2);
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(decoded[i * 4 + 0], 1.0f);
    EXPECT_NEAR(decoded[i * 4 + 1], 0.5f, 1.0f / 255.0f);
    // The source blue 0.3 is not stored: red 1.0 and green 0.5 stand for x = 1, y = 0, so the
    // rebuilt z is about 0, written as 0.5.
    EXPECT_NEAR(decoded[i * 4 + 2], 0.5f, 0.01f);
    EXPECT_EQ(decoded[i * 4 + 3], 0.0f);
  }
}

TEST(TwoChannelCodec, Ati2AndBc5HoldTheSameHalvesSwapped) {
  std::vector<float> pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {i / 15.0f, 1.0f - (i % 5) / 4.0f, 0.0f, 1.0f});
  const std::vector<uint8_t> ati2 = Encode(pixels, 4, 4, TEXFMT_ATI2);
  const std::vector<uint8_t> bc5 = Encode(pixels, 4, 4, TEXFMT_BC5);
  ASSERT_EQ(ati2.size(), 16u);
  EXPECT_EQ(memcmp(ati2.data(), bc5.data() + 8, 8), 0);
  EXPECT_EQ(memcmp(ati2.data() + 8, bc5.data(), 8), 0);
  // Red and green were given different patterns; with equal halves the swap checks above would
  // prove nothing.
  EXPECT_NE(memcmp(ati2.data(), ati2.data() + 8, 8), 0);
  const std::vector<float> a = Decode(ati2, 4, 4, TEXFMT_ATI2);
  const std::vector<float> b = Decode(bc5, 4, 4, TEXFMT_BC5);
  EXPECT_EQ(a, b);
  for (int i = 0; i < 16; ++i) {
    // Sixteen evenly spaced reds form eight pairs; a level midway in each pair misses by 1/30 =
    // 0.033. Endpoints at exactly 0 and 1 would miss 1/15 by 0.067, so the bound needs a real
    // endpoint search.
    EXPECT_NEAR(a[i * 4 + 0], pixels[i * 4 + 0], 0.04f) << i;
    EXPECT_NEAR(a[i * 4 + 1], pixels[i * 4 + 1], 0.04f) << i;
  }
}

TEST(TwoChannelCodec, Ati1WritesItsValueIntoEveryChannel) {
  std::vector<float> pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {i < 8 ? 0.25f : 0.75f, 0.9f, 0.1f, 0.0f});
  const std::vector<uint8_t> blocks = Encode(pixels, 4, 4, TEXFMT_ATI1);
  ASSERT_EQ(blocks.size(), 8u);
  const std::vector<float> decoded = Decode(blocks, 4, 4, TEXFMT_ATI1);
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(decoded[i * 4 + c], pixels[i * 4], 0.5f / 255.0f) << i << " " << c;
  }
}

}  // namespace
