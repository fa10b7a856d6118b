// The colour block: shortcuts of the fit, modes, decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "texcompress/texcodec.h"

namespace {

struct ColourBlock {
  uint16_t c0, c1;
  int index[16];
};

ColourBlock ParseColourBlock(const uint8_t* bytes) {
  ColourBlock block;
  block.c0 = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  block.c1 = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
  for (int i = 0; i < 16; ++i) block.index[i] = (bytes[4 + i / 4] >> (2 * (i % 4))) & 3;
  return block;
}

// The 8-bit R, G, B a 5:6:5 word decodes to.
void Expand(uint16_t word, int* rgb) {
  const int r = word >> 11;
  const int g = (word >> 5) & 63;
  const int b = word & 31;
  rgb[0] = r * 8 + r / 4;
  rgb[1] = g * 4 + g / 16;
  rgb[2] = b * 8 + b / 4;
}

uint16_t Word(int r5, int g6, int b5) { return static_cast<uint16_t>(r5 << 11 | g6 << 5 | b5); }

void SetPixel(float* tile, int i, const int* rgb) {
  for (int c = 0; c < 3; ++c) tile[i * 4 + c] = rgb[c] / 255.0f;
  tile[i * 4 + 3] = 1.0f;
}

// Encodes with both switches and, for DXT1, with and without the 3-colour mode.
template <class Check>
void ForEachSetting(const float* tile, Check check) {
  for (int sse2 = 0; sse2 < 2; ++sse2) {
    for (int allow3 = 0; allow3 < 2; ++allow3) {
      TexDxt1Codec codec;
      codec.SetParamInt("UseSSE2", sse2);
      uint8_t bytes[8];
      EXPECT_EQ(codec.EncodeColourBlock(tile, bytes, allow3 != 0), 0);
      SCOPED_TRACE(testing::Message() << "UseSSE2 " << sse2 << ", 3 colours " << allow3);
      check(ParseColourBlock(bytes), codec, bytes, allow3 != 0);
    }
  }
}

float DecodedError(TexDxtCodec& codec, const uint8_t* bytes, const float* tile) {
  float decoded[64];
  codec.DecodeColourBlock(bytes, decoded);
  float worst = 0.0f;
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(decoded[i * 4 + c] - tile[i * 4 + c]));
  }
  return worst;
}

TEST(ColourBlock, OneColourGivesEqualEndpointsAndIndexZero) {
  // Colours on the 5:6:5 grid snap to themselves: nothing to refine.
  const uint16_t words[] = {Word(16, 16, 24), Word(0, 0, 0), Word(31, 63, 31), Word(3, 57, 9)};
  for (uint16_t word : words) {
    int rgb[3];
    Expand(word, rgb);
    float tile[64];
    for (int i = 0; i < 16; ++i) SetPixel(tile, i, rgb);
    ForEachSetting(tile, [&](const ColourBlock& block, TexDxtCodec& codec, const uint8_t* bytes, bool) {
      EXPECT_EQ(block.c0, word);
      EXPECT_EQ(block.c1, word);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(block.index[i], 0);
      EXPECT_LT(DecodedError(codec, bytes, tile), 1e-6f);
    });
  }
}

TEST(ColourBlock, OneColourOffTheGridIsRefinedBelowTheSnappedEndpoint) {
  // 0.5 snaps to red level 16 (132, off by 4.5); the refinement finds a
  // ramp entry nearer than either endpoint alone.
  float tile[64];
  for (int i = 0; i < 16; ++i) {
    tile[i * 4 + 0] = 0.5f;
    tile[i * 4 + 1] = 0.25f;
    tile[i * 4 + 2] = 0.75f;
    tile[i * 4 + 3] = 1.0f;
  }
  ForEachSetting(tile, [&](const ColourBlock& block, TexDxtCodec& codec, const uint8_t* bytes, bool) {
    for (int i = 1; i < 16; ++i) EXPECT_EQ(block.index[i], block.index[0]);
    EXPECT_LE(DecodedError(codec, bytes, tile), 2.0f / 255.0f);
  });
}

TEST(ColourBlock, TwoColoursAreTheEndpointsAndATieStaysFourColour) {
  int a[3];
  int b[3];
  Expand(Word(20, 40, 5), a);
  Expand(Word(3, 10, 30), b);
  float tile[64];
  for (int i = 0; i < 16; ++i) SetPixel(tile, i, (i * 7) % 3 ? a : b);
  ForEachSetting(tile, [&](const ColourBlock& block, TexDxtCodec& codec, const uint8_t* bytes, bool) {
    // Both modes represent the tile exactly; the tie keeps the 4-colour mode.
    EXPECT_GT(block.c0, block.c1);
    EXPECT_EQ(std::max(block.c0, block.c1), Word(20, 40, 5));
    EXPECT_EQ(std::min(block.c0, block.c1), Word(3, 10, 30));
    EXPECT_LT(DecodedError(codec, bytes, tile), 1e-6f);
  });
}

TEST(ColourBlock, FlatTileKeepsFirstAndLastColours) {
  // Greens 130 and 134 are two neighbouring 6-bit levels; 131 lies on the
  // 4-colour ramp between them. Every channel's spread is below the flat
  // threshold, so no axis is fitted.
  int low[3] = {66, 130, 41};
  int mid[3] = {66, 131, 41};
  int high[3] = {66, 134, 41};
  float tile[64];
  for (int i = 0; i < 16; ++i) SetPixel(tile, i, i < 6 ? low : (i < 11 ? mid : high));
  ForEachSetting(tile, [&](const ColourBlock& block, TexDxtCodec& codec, const uint8_t* bytes, bool) {
    EXPECT_GT(block.c0, block.c1);
    int c0[3];
    int c1[3];
    Expand(block.c0, c0);
    Expand(block.c1, c1);
    EXPECT_EQ(c0[1], 134);
    EXPECT_EQ(c1[1], 130);
    // The decoder interpolates in float, the encoder in whole levels.
    EXPECT_LT(DecodedError(codec, bytes, tile), 0.5f / 255.0f);
  });
}

TEST(ColourBlock, MidpointsChooseTheThreeColourModeWhenAllowed) {
  // Black, red 247 and their midpoint: the 3-colour ramp holds the midpoint,
  // the 4-colour ramp does not.
  int black[3] = {0, 0, 0};
  int mid[3] = {123, 0, 0};
  int red[3] = {247, 0, 0};
  float tile[64];
  for (int i = 0; i < 16; ++i) SetPixel(tile, i, i % 3 == 0 ? black : (i % 3 == 1 ? mid : red));
  for (int sse2 = 0; sse2 < 2; ++sse2) {
    float error[2];
    for (int allow3 = 0; allow3 < 2; ++allow3) {
      TexDxt1Codec codec;
      codec.SetParamInt("UseSSE2", sse2);
      uint8_t bytes[8];
      codec.EncodeColourBlock(tile, bytes, allow3 != 0);
      const ColourBlock block = ParseColourBlock(bytes);
      if (allow3) {
        EXPECT_LE(block.c0, block.c1);
        for (int i = 0; i < 16; ++i) EXPECT_NE(block.index[i], 3);
      } else {
        EXPECT_GT(block.c0, block.c1);
      }
      error[allow3] = DecodedError(codec, bytes, tile);
    }
    EXPECT_LT(error[1], error[0]) << "UseSSE2 " << sse2;
    EXPECT_LT(error[1], 10.0f / 255.0f);
  }
}

TEST(ColourBlock, FourColourEncodersKeepC0AtLeastC1) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int trial = 0; trial < 40; ++trial) {
    float tile[64];
    for (float& v : tile) v = unit(random);
    for (int sse2 = 0; sse2 < 2; ++sse2) {
      TexDxt5Codec codec;
      codec.SetParamInt("UseSSE2", sse2);
      uint8_t bytes[8];
      codec.EncodeColourBlock(tile, bytes, false);
      const ColourBlock block = ParseColourBlock(bytes);
      EXPECT_GE(block.c0, block.c1) << trial;
    }
  }
}

TEST(ColourBlock, Decoding) {
  TexDxt5Codec codec;
  float tile[64];
  // Red 31 expands to 255, green 32 to 130; c0 = c1 is the 3-colour mode.
  const uint16_t word = Word(31, 32, 0);
  uint8_t equal[8] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word),
                      static_cast<uint8_t>(word >> 8), 0xE4, 0xE4, 0xE4, 0xE4};  // indices 0, 1, 2, 3
  codec.DecodeColourBlock(equal, tile);
  EXPECT_FLOAT_EQ(tile[0], 1.0f);
  EXPECT_FLOAT_EQ(tile[1], 130.0f / 255.0f);
  EXPECT_FLOAT_EQ(tile[2], 0.0f);
  EXPECT_FLOAT_EQ(tile[3], 1.0f);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(tile[3 * 4 + c], 0.0f);
  EXPECT_FLOAT_EQ(tile[2 * 4 + 0], 1.0f);

  // 4-colour mode: c0 white, c1 black; index 2 is 2/3 white, 3 is 1/3.
  uint8_t four[8] = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0};
  codec.DecodeColourBlock(four, tile);
  const float expected[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(tile[i * 4 + c], expected[i], 1e-6f) << i;
    EXPECT_EQ(tile[i * 4 + 3], 1.0f);
  }
}

}  // namespace
