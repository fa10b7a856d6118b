// Codec parameters, the processor test seam, DXT3 alpha and the rearranged
// DXT5 formats.
#include "texcompress/texcodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "texcompress/texconvert.h"

namespace {

TEST(TexDxtCodec, ParameterDefaultsAndNames) {
  // The defaults are read back under both naming schemes: R, G, B and X, Y, Z are two sets of
  // names for the same three weights.
  TexDxt5Codec codec;
  float value = 0.0f;
  ASSERT_TRUE(codec.GetParamFloat("WeightR", &value));
  EXPECT_FLOAT_EQ(value, 0.3086f);
  ASSERT_TRUE(codec.GetParamFloat("WeightY", &value));
  EXPECT_FLOAT_EQ(value, 0.6094f);
  ASSERT_TRUE(codec.GetParamFloat("WeightZ", &value));
  EXPECT_FLOAT_EQ(value, 0.0820f);

  // Written as WeightX and read as WeightR, which shows that the two names share one stored value.
  EXPECT_TRUE(codec.SetParamFloat("WeightX", 0.5f));
  ASSERT_TRUE(codec.GetParamFloat("WeightR", &value));
  EXPECT_EQ(value, 0.5f);
  // Negative weights are stored as given; the setter does not limit the range.
  EXPECT_TRUE(codec.SetParamFloat("WeightB", -1.0f));
  ASSERT_TRUE(codec.GetParamFloat("WeightZ", &value));
  EXPECT_EQ(value, -1.0f);

  // Names are case-sensitive; an unknown name changes nothing.
  EXPECT_FALSE(codec.SetParamFloat("weightr", 0.25f));
  ASSERT_TRUE(codec.GetParamFloat("WeightR", &value));
  EXPECT_EQ(value, 0.5f);
  EXPECT_FALSE(codec.GetParamFloat("Weight", &value));
  // Weights go through the float operations only, switches through the integer ones.
  int flag = -1;
  // A known name still fails when it is used with the operation of the other type, so callers have
  // to pick the setter by parameter and cannot rely on a conversion.
  EXPECT_FALSE(codec.SetParamInt("WeightR", 1));
  EXPECT_FALSE(codec.SetParamFloat("Optimise", 0.0f));
  EXPECT_FALSE(codec.GetParamInt("WeightG", &flag));

  struct Switch {
    const char* name;
    int initial;
  };
  for (const Switch& s : {Switch{"Optimise", 1}, Switch{"Allow6Cluster", 0}, Switch{"UseAdaptiveWeighting", 0}}) {
    ASSERT_TRUE(codec.GetParamInt(s.name, &flag));
    EXPECT_EQ(flag, s.initial) << s.name;
    // Switches are reduced to 0 or 1 when stored: setting 7 reads back as 1.
    EXPECT_TRUE(codec.SetParamInt(s.name, 7));
    ASSERT_TRUE(codec.GetParamInt(s.name, &flag));
    EXPECT_EQ(flag, 1) << s.name;
    EXPECT_TRUE(codec.SetParamInt(s.name, 0));
    ASSERT_TRUE(codec.GetParamInt(s.name, &flag));
    EXPECT_EQ(flag, 0) << s.name;
  }
  EXPECT_FALSE(codec.SetParamInt("optimise", 1));
}

TEST(TexDxtCodec, Sse2SwitchFollowsTheProcessorTest) {
  {
    TexDxt1Codec codec;
    int flag = -1;
    ASSERT_TRUE(codec.GetParamInt("UseSSE2", &flag));
    // The starting value comes from the processor test, so the expectation has to be computed here
    // and cannot be a constant.
    EXPECT_EQ(flag, TexProcessorHasSse2() ? 1 : 0);
    EXPECT_TRUE(codec.SetParamInt("UseSSE2", 0));
    ASSERT_TRUE(codec.GetParamInt("UseSSE2", &flag));
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(codec.UsesSse2());
  }
  // The override is set before the next codec is constructed, because the initial switch value is
  // expected to reflect it as well.
  SetTexSse2ProbeAbsentForTest(true);
  {
    TexAti2Codec codec(12);
    int flag = -1;
    ASSERT_TRUE(codec.GetParamInt("UseSSE2", &flag));
    EXPECT_EQ(flag, 0);
    // Asking for SSE2 without processor support is not an error: the call returns true, but the
    // switch stays 0.
    EXPECT_TRUE(codec.SetParamInt("UseSSE2", 1));
    ASSERT_TRUE(codec.GetParamInt("UseSSE2", &flag));
    EXPECT_EQ(flag, 0);
  }
  // The override outlives the codec, so it is lifted here; otherwise the check below and later
  // tests would still see a processor without SSE2.
  SetTexSse2ProbeAbsentForTest(false);
  // The switch can be turned back on just where the processor supports it, so this part is skipped
  // elsewhere. Any nonzero value counts as on, here 5.
  if (TexProcessorHasSse2()) {
    TexDxt1Codec codec;
    codec.SetParamInt("UseSSE2", 0);
    codec.SetParamInt("UseSSE2", 5);
    EXPECT_TRUE(codec.UsesSse2());
  }
}

TEST(TexDxtCodec, ExplicitAlpha) {
  TexDxt3Codec codec;
  float alpha[16];
  // Alpha is stored in 4 bits, and i / 15 lands on each of the sixteen levels in turn. The first
  // three entries are then replaced with rounding and range cases.
  for (int i = 0; i < 16; ++i) alpha[i] = i / 15.0f;
  alpha[0] = 0.5f;
  alpha[1] = 1.002f;  // clamped: level 15, not a wrapped 0
  alpha[2] = -0.2f;
  uint8_t bytes[8];
  codec.EncodeExplicitAlpha(alpha, bytes);
  // 0.5 * 15 is 7.5 and rounds up to level 8. The first pixel of each pair sits in the low four
  // bits and the second in the high four.
  EXPECT_EQ(bytes[0] & 15, 8);
  EXPECT_EQ(bytes[0] >> 4, 15);
  EXPECT_EQ(bytes[1] & 15, 0);
  float decoded[16];
  codec.DecodeExplicitAlpha(bytes, decoded);
  // Level 8 expands to 8 * 17 = 136, which repeats the four bits in both halves of the byte.
  EXPECT_FLOAT_EQ(decoded[0], 136.0f / 255.0f);
  // Neighbouring levels are 17 / 255 apart, so rounding may be off by at most half of that, 8.5 /
  // 255. Entries 1 and 2 are left out because their inputs were out of range.
  for (int i = 3; i < 16; ++i) EXPECT_NEAR(decoded[i], alpha[i], 8.5f / 255.0f) << i;
  EXPECT_FLOAT_EQ(decoded[15], 1.0f);
}

std::vector<float> Solid(uint32_t width, uint32_t height, const float* pixel) {
  std::vector<float> pixels;
  for (uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), pixel, pixel + 4);
  return pixels;
}

std::vector<float> RoundTrip(const std::vector<float>& pixels, uint32_t width, uint32_t height, int format) {
  std::vector<uint8_t> blocks(static_cast<size_t>(TexFormatDataSize(format, width, height, 0)));
  // The descriptor holds a non-const pointer for sources and destinations alike, so the cast is
  // needed although this image is just read.
  TextureDesc source = {kTextureDescSize, width, height, 0, TEXFMT_RGBA32F,
                        static_cast<uint32_t>(pixels.size() * 4), const_cast<float*>(pixels.data())};
  TextureDesc packed = {kTextureDescSize, width, height, 0, format, static_cast<uint32_t>(blocks.size()),
                        blocks.data()};
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns a vector.
  EXPECT_EQ(ConvertTexture(&source, &packed, nullptr, nullptr, 0, 0), CONVERT_OK);
  // -1 lies outside the range of decoded values, so a pixel the decoder skips fails the
  // comparison.
  std::vector<float> out(pixels.size(), -1.0f);
  TextureDesc target = {kTextureDescSize, width, height, 0, TEXFMT_RGBA32F, static_cast<uint32_t>(out.size() * 4),
                        out.data()};
  EXPECT_EQ(ConvertTexture(&packed, &target, nullptr, nullptr, 0, 0), CONVERT_OK);
  return out;
}

TEST(TexDxtCodec, RearrangedFormatsRoundTrip) {
  struct Case {
    int format;
    float in[4];
    float out[4];
  };
  // The outputs show what each layout can carry. Channels without a place come back as a fixed
  // value, such as alpha 0 for xGBR and 1 for RBxG. For NM, red 1.0 and green 0.5 stand for x = 1
  // and y = 0, which leaves z = 0 and therefore blue 0.5, whatever blue was passed in.
  const Case cases[] = {
      {TEXFMT_DXT5_xGBR, {0.2f, 0.4f, 0.6f, 0.8f}, {0.2f, 0.4f, 0.6f, 0.0f}},
      {TEXFMT_DXT5_RxBG, {0.2f, 0.4f, 0.6f, 0.8f}, {0.2f, 0.4f, 0.6f, 0.0f}},
      {TEXFMT_DXT5_RBxG, {0.2f, 0.4f, 0.6f, 0.8f}, {0.2f, 0.4f, 0.6f, 1.0f}},
      {TEXFMT_DXT5_xRBG, {0.2f, 0.4f, 0.6f, 0.8f}, {0.2f, 0.4f, 0.6f, 0.0f}},
      {TEXFMT_DXT5_RGxB, {0.2f, 0.4f, 0.6f, 0.8f}, {0.2f, 0.4f, 0.6f, 0.0f}},
      {TEXFMT_DXT5_xGxR, {0.2f, 0.4f, 0.6f, 0.8f}, {0.2f, 0.4f, 0.0f, 1.0f}},
      {TEXFMT_DXT5_NM, {1.0f, 0.5f, 0.3f, 0.1f}, {1.0f, 0.5f, 0.5f, 1.0f}},
      {TEXFMT_DXT5, {0.2f, 0.4f, 0.6f, 0.8f}, {0.2f, 0.4f, 0.6f, 0.8f}},
      {TEXFMT_DXT3, {0.2f, 0.4f, 0.6f, 0.5f}, {0.2f, 0.4f, 0.6f, 136.0f / 255.0f}},
      {TEXFMT_DXT1, {0.2f, 0.4f, 0.6f, 0.8f}, {0.2f, 0.4f, 0.6f, 1.0f}},
  };
  for (const Case& c : cases) {
    // 6x5 is not a multiple of four in either direction, so the partly covered blocks at the right
    // and bottom edges are tested too.
    const std::vector<float> out = RoundTrip(Solid(6, 5, c.in), 6, 5, c.format);
    for (size_t p = 0; p < out.size() / 4; ++p) {
      for (int e = 0; e < 4; ++e) {
        // 5:6:5 colour is within about 4/255 after refinement.
        EXPECT_NEAR(out[p * 4 + e], c.out[e], 5.0f / 255.0f) << "format " << c.format << " pixel " << p << " " << e;
      }
    }
  }
}

}  // namespace
