// ConvertTexture: check order and result codes, the same-kind paths, options
// through a recording codec factory, progress and stopping.
#include "texcompress/texconvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// desc.data points into bytes. Moving an Image keeps that pointer valid because the vector's
// storage moves along, but a copy's descriptor would still point at the original's storage.
struct Image {
  TextureDesc desc;
  std::vector<uint8_t> bytes;
};

Image MakeImage(int format, uint32_t width, uint32_t height, uint32_t pitch = 0, uint8_t fill = 0x5A) {
  Image image;
  // The vector is sized before the descriptor takes its address; resizing it later could leave
  // desc.data dangling.
  image.bytes.assign(static_cast<size_t>(TexFormatDataSize(format, width, height, pitch)), fill);
  image.desc = {kTextureDescSize, width, height, pitch, format, static_cast<uint32_t>(image.bytes.size()),
                image.bytes.data()};
  return image;
}

TEST(ConvertTexture, DataSizes) {
  EXPECT_EQ(TexFormatDataSize(TEXFMT_ARGB8, 3, 2, 0), 24u);
  // The pitch counts for every row, the last one included: 2 * 20 = 40, not 20 + 12.
  EXPECT_EQ(TexFormatDataSize(TEXFMT_ARGB8, 3, 2, 20), 40u);
  EXPECT_EQ(TexFormatDataSize(TEXFMT_ARGB16, 3, 2, 0), 48u);
  EXPECT_EQ(TexFormatDataSize(TEXFMT_RGBA32F, 3, 2, 0), 96u);
  // Sizes round up to whole blocks: 5x5 needs 2 * 2 blocks of 8 bytes.
  EXPECT_EQ(TexFormatDataSize(TEXFMT_DXT1, 5, 5, 0), 32u);
  EXPECT_EQ(TexFormatDataSize(TEXFMT_ATI1, 1, 1, 0), 8u);
  EXPECT_EQ(TexFormatDataSize(TEXFMT_DXT5, 5, 5, 0), 64u);
  EXPECT_EQ(TexFormatDataSize(TEXFMT_ATI2, 1, 1, 0), 16u);
  // A 16-bit pitch below a whole row still needs whole rows of data.
  EXPECT_EQ(TexFormatDataSize(TEXFMT_ARGB16, 3, 2, 5), 48u);
  // No 32-bit wrap: a huge image needs more than 4 GB.
  EXPECT_GT(TexFormatDataSize(TEXFMT_RGBA32F, 65536, 65536, 0), 0xFFFFFFFFull);
  // 16 is one past the last valid format; an unknown format yields size 0, and codec kind 0 below.
  EXPECT_EQ(TexFormatDataSize(16, 4, 4, 0), 0u);
  EXPECT_EQ(TexFormatCodecKind(-1), 0);
  EXPECT_EQ(TexFormatCodecKind(TEXFMT_BC5), 13);
}

TEST(ConvertTexture, ResultCodes) {
  struct Case {
    const char* name;
    int expected;
    int sourceFormat, destinationFormat;
    uint32_t sourceWidth, destinationWidth;
    uint32_t sourcePitch, destinationPitch;
    int sourceShort, destinationShort;  // bytes taken off dataSize
  };
  // The table also fixes the order of the checks. Two block formats with different widths give 6,
  // not the 8 of an unsupported pair, so the dimensions are compared first. Code 4 covers a bad
  // source format or pitch, and also two block images of one format whose pitches differ; 5 is the
  // destination's counterpart to the former.
  const Case cases[] = {
      {"1x1 to ATI2 with 15 bytes", 3, TEXFMT_ARGB8, TEXFMT_ATI2, 1, 1, 0, 0, 0, 1},
      {"ARGB8 pitch 4w-1", 4, TEXFMT_ARGB8, TEXFMT_DXT1, 4, 4, 15, 0, 0, 0},
      {"ARGB16 pitch 4w-1 passes", 0, TEXFMT_ARGB16, TEXFMT_DXT1, 4, 4, 15, 0, 0, 0},
      {"destination ARGB8 pitch too small", 5, TEXFMT_DXT1, TEXFMT_ARGB8, 4, 4, 0, 15, 0, 0},
      {"DXT5 equal pitch copies", 0, TEXFMT_DXT5, TEXFMT_DXT5, 8, 8, 7, 7, 0, 0},
      {"DXT5 pitch differs", 4, TEXFMT_DXT5, TEXFMT_DXT5, 8, 8, 7, 9, 0, 0},
      {"DXT1 to DXT5", 8, TEXFMT_DXT1, TEXFMT_DXT5, 8, 8, 0, 0, 0, 0},
      {"widths differ", 6, TEXFMT_ARGB8, TEXFMT_DXT1, 5, 4, 0, 0, 0, 0},
      {"widths differ, block formats", 6, TEXFMT_DXT1, TEXFMT_ATI2, 5, 4, 0, 0, 0, 0},
      {"source short", 2, TEXFMT_RGBA32F, TEXFMT_DXT1, 4, 4, 0, 0, 1, 0},
      {"source format 16", 4, 16, TEXFMT_DXT1, 4, 4, 0, 0, 0, 0},
      {"destination format -1", 5, TEXFMT_ARGB8, -1, 4, 4, 0, 0, 0, 0},
      {"ARGB8 to RGBA32F", 0, TEXFMT_ARGB8, TEXFMT_RGBA32F, 4, 4, 0, 0, 0, 0},
      {"ATI1 to ARGB16", 0, TEXFMT_ATI1, TEXFMT_ARGB16, 4, 4, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // An invalid format has no data size, so the memory is allocated as format 0 and the bad
    // number is put into the descriptor afterwards. That way the format is what gets rejected, not
    // a missing buffer.
    Image source = MakeImage(c.sourceFormat >= 0 && c.sourceFormat <= 15 ? c.sourceFormat : 0, c.sourceWidth, 4,
                             c.sourcePitch);
    source.desc.format = c.sourceFormat;
    // Just the descriptor claims fewer bytes; the allocation keeps its full length.
    source.desc.dataSize -= c.sourceShort;
    Image destination = MakeImage(c.destinationFormat >= 0 ? c.destinationFormat : 0, c.destinationWidth,
                                  c.sourceWidth == 1 ? 1 : 4, c.destinationPitch, 0xEE);
    destination.desc.format = c.destinationFormat;
    destination.desc.dataSize -= c.destinationShort;
    // The source above is always four rows high, while the 1x1 case has a destination one row
    // high. Rebuilding the source makes the sizes agree, so the short destination is what gets
    // reported.
    if (c.sourceWidth == 1) source = MakeImage(c.sourceFormat, 1, 1);
    // A rejected call must leave the destination exactly as it was, so its bytes are saved for
    // comparison.
    const std::vector<uint8_t> before = destination.bytes;
    EXPECT_EQ(ConvertTexture(&source.desc, &destination.desc, nullptr, nullptr, 0, 0), c.expected) << c.name;
    if (c.expected != 0) {
      EXPECT_EQ(destination.bytes, before) << c.name << ": destination touched";
    }
  }
}

TEST(ConvertTexture, DescriptorChecks) {
  Image source = MakeImage(TEXFMT_ARGB8, 4, 4);
  Image destination = MakeImage(TEXFMT_DXT1, 4, 4);
  EXPECT_EQ(ConvertTexture(nullptr, &destination.desc, nullptr, nullptr, 0, 0), CONVERT_BAD_SOURCE);
  EXPECT_EQ(ConvertTexture(&source.desc, nullptr, nullptr, nullptr, 0, 0), CONVERT_BAD_DESTINATION);
  TextureDesc wrong = source.desc;
  // The size member must match kTextureDescSize, so a descriptor with any other size is turned
  // away as a bad source.
  wrong.size = 28;
  EXPECT_EQ(ConvertTexture(&wrong, &destination.desc, nullptr, nullptr, 0, 0), CONVERT_BAD_SOURCE);
  wrong = source.desc;
  wrong.height = 0;
  EXPECT_EQ(ConvertTexture(&wrong, &destination.desc, nullptr, nullptr, 0, 0), CONVERT_BAD_SOURCE);
  wrong = destination.desc;
  wrong.data = nullptr;
  EXPECT_EQ(ConvertTexture(&source.desc, &wrong, nullptr, nullptr, 0, 0), CONVERT_BAD_DESTINATION);
  // The source is checked whole before the destination.
  wrong = source.desc;
  wrong.dataSize = 3;
  TextureDesc badFormat = destination.desc;
  badFormat.format = 99;
  // Both descriptors are wrong here, and the answer names the source. Checking field by field
  // across both would report the destination's format first.
  EXPECT_EQ(ConvertTexture(&wrong, &badFormat, nullptr, nullptr, 0, 0), CONVERT_BAD_SOURCE);
}

TEST(ConvertTexture, SameKindCopiesAndConverts) {
  Image dxt = MakeImage(TEXFMT_DXT5, 8, 8, 3);
  // The bytes are arbitrary, not encoder output, so equality shows that blocks are copied and not
  // decoded and encoded again.
  for (size_t i = 0; i < dxt.bytes.size(); ++i) dxt.bytes[i] = static_cast<uint8_t>(i * 7);
  Image copy = MakeImage(TEXFMT_DXT5, 8, 8, 3, 0);
  ASSERT_EQ(ConvertTexture(&dxt.desc, &copy.desc, nullptr, nullptr, 0, 0), CONVERT_OK);
  EXPECT_EQ(copy.bytes, dxt.bytes);

  // ARGB8 with a padded pitch to ARGB16 and back keeps every byte.
  Image narrow = MakeImage(TEXFMT_ARGB8, 3, 2, 16);
  for (size_t i = 0; i < narrow.bytes.size(); ++i) narrow.bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  Image wide = MakeImage(TEXFMT_ARGB16, 3, 2);
  ASSERT_EQ(ConvertTexture(&narrow.desc, &wide.desc, nullptr, nullptr, 0, 0), CONVERT_OK);
  const uint16_t* words = reinterpret_cast<const uint16_t*>(wide.bytes.data());
  // In 8-bit memory red is the third byte of a pixel, while 16-bit pixels start with red; the
  // factor 257 widens the byte.
  EXPECT_EQ(words[0], narrow.bytes[2] * 257);  // red first
  EXPECT_EQ(words[2], narrow.bytes[0] * 257);  // blue third
  Image back = MakeImage(TEXFMT_ARGB8, 3, 2, 16, 0);
  ASSERT_EQ(ConvertTexture(&wide.desc, &back.desc, nullptr, nullptr, 0, 0), CONVERT_OK);
  for (int y = 0; y < 2; ++y) {
    // Just the 12 pixel bytes are compared, since the padding of the two images was filled
    // differently.
    EXPECT_EQ(memcmp(back.bytes.data() + y * 16, narrow.bytes.data() + y * 16, 12), 0) << y;
    EXPECT_EQ(back.bytes[y * 16 + 12], 0) << "padding untouched";
  }
}

// A DXT5 codec that records the parameter calls the converter makes.
std::vector<std::string> g_calls;

class RecordingCodec : public TexDxt5Codec {
 public:
  bool SetParamFloat(const char* name, float value) override {
    // The call is logged before it is forwarded, so a rejected parameter would appear too.
    // std::to_string prints six decimals, which is why the expected strings read like 0.500000.
    g_calls.push_back(std::string(name) + "=" + std::to_string(value));
    return TexDxt5Codec::SetParamFloat(name, value);
  }
  bool SetParamInt(const char* name, int value) override {
    g_calls.push_back(std::string(name) + "=" + std::to_string(value));
    return TexDxt5Codec::SetParamInt(name, value);
  }
};

TexCodec* RecordingFactory(int kind) {
  g_calls.push_back("create " + std::to_string(kind));
  // Just kind 4 is replaced by the recording codec; other kinds are still logged but get the
  // normal one.
  return kind == 4 ? new RecordingCodec() : CreateTexCodec(kind);
}

TexCodec* FailingFactory(int) { return nullptr; }

class ConvertWithFactory : public testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    // The factory setting is global and the setter returns the old value. Keeping it lets TearDown
    // restore the state even if a test installs another factory in between.
    previous_ = SetTexCodecFactoryForTest(&RecordingFactory);
  }
  void TearDown() override { SetTexCodecFactoryForTest(previous_); }
  TexCodecFactory previous_ = nullptr;
};

TEST_F(ConvertWithFactory, OptionsReachTheCodec) {
  struct Case {
    ConvertOptions options;
    std::vector<std::string> calls;
  };
  // In these rows the weights are sent together as soon as one is above zero, including the zero
  // and negative ones beside it; with none above zero, none is sent. The adaptive switch follows
  // last and is passed unchanged, 3 included. Where the first member is 36 instead of 40, the
  // options are ignored altogether and the conversion still succeeds.
  const Case cases[] = {
      {{40, 0.0, 0.0, 0.0, 1}, {"create 4", "UseAdaptiveWeighting=1"}},
      {{40, 0.5, 0.0, -1.0, 0},
       {"create 4", "WeightR=0.500000", "WeightG=0.000000", "WeightB=-1.000000", "UseAdaptiveWeighting=0"}},
      {{40, -1.0, -2.0, 0.0, 3}, {"create 4", "UseAdaptiveWeighting=3"}},
      {{36, 0.5, 0.5, 0.5, 1}, {"create 4"}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    Image source = MakeImage(TEXFMT_ARGB8, 4, 4);
    Image destination = MakeImage(TEXFMT_DXT5, 4, 4);
    EXPECT_EQ(ConvertTexture(&source.desc, &destination.desc, &c.options, nullptr, 0, 0), CONVERT_OK);
    EXPECT_EQ(g_calls, c.calls);
  }
  g_calls.clear();
  Image source = MakeImage(TEXFMT_DXT5, 4, 4);
  Image destination = MakeImage(TEXFMT_ARGB8, 4, 4);
  const ConvertOptions options = {40, 1.0, 1.0, 1.0, 1};
  EXPECT_EQ(ConvertTexture(&source.desc, &destination.desc, &options, nullptr, 0, 0), CONVERT_OK);
  EXPECT_EQ(g_calls, std::vector<std::string>{"create 4"}) << "decompression takes no options";
}

TEST_F(ConvertWithFactory, MissingCodecs) {
  SetTexCodecFactoryForTest(&FailingFactory);
  Image raw = MakeImage(TEXFMT_ARGB8, 4, 4);
  Image dxt = MakeImage(TEXFMT_DXT1, 4, 4);
  Image ati = MakeImage(TEXFMT_ATI2, 4, 4);
  EXPECT_EQ(ConvertTexture(&raw.desc, &dxt.desc, nullptr, nullptr, 0, 0), CONVERT_CODEC_FAILED);
  EXPECT_EQ(ConvertTexture(&dxt.desc, &raw.desc, nullptr, nullptr, 0, 0), CONVERT_CODEC_FAILED);
  // Between two different block formats a missing codec is reported before the unsupported pair,
  // so the converter asks for a codec before it decides whether the pair can be converted.
  EXPECT_EQ(ConvertTexture(&dxt.desc, &ati.desc, nullptr, nullptr, 0, 0), CONVERT_CODEC_FAILED);
}

TEST(ConvertTexture, WeightsAndAdaptiveWeightingLeaveBlocksIdentical) {
  std::vector<uint32_t> pixels(16 * 12);
  // Multiplying by a large odd constant and keeping the low 32 bits scatters the colours, so the
  // blocks are not trivially uniform.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u);
  TextureDesc source = {kTextureDescSize, 16, 12, 0, TEXFMT_ARGB8, static_cast<uint32_t>(pixels.size() * 4),
                        pixels.data()};
  std::vector<uint8_t> plain(16 * 12);
  std::vector<uint8_t> weighted(16 * 12);
  TextureDesc a = {kTextureDescSize, 16, 12, 0, TEXFMT_DXT5, 192, plain.data()};
  TextureDesc b = {kTextureDescSize, 16, 12, 0, TEXFMT_DXT5, 192, weighted.data()};
  const ConvertOptions options = {40, 0.9, 0.05, 0.05, 1};
  ASSERT_EQ(ConvertTexture(&source, &a, nullptr, nullptr, 0, 0), CONVERT_OK);
  ASSERT_EQ(ConvertTexture(&source, &b, &options, nullptr, 0, 0), CONVERT_OK);
  // The weights favour red strongly, yet the blocks must match byte for byte. A change that lets
  // weights or adaptive weighting affect the DXT5 result will fail here.
  EXPECT_EQ(plain, weighted);
}

struct ProgressLog {
  std::vector<float> percents;
  // A negative value means never stop; n means stop at call n + 1.
  int stopAfter = -1;
};

// The callback is a plain function that receives just two integers, so the log is reached through
// this global. It has to be set before a conversion that uses RecordProgress.
ProgressLog* g_progress = nullptr;

bool RecordProgress(float percent, uint32_t user1, uint32_t user2) {
  EXPECT_EQ(user1, 11u);
  EXPECT_EQ(user2, 22u);
  g_progress->percents.push_back(percent);
  // Returning true asks the converter to stop. The percentage is stored first, so stopAfter = 0
  // ends the run at the first call with one entry logged.
  return g_progress->stopAfter >= 0 && static_cast<int>(g_progress->percents.size()) > g_progress->stopAfter;
}

TEST(ConvertTexture, ProgressAfterEachBlockRow) {
  ProgressLog log;
  g_progress = &log;
  Image source = MakeImage(TEXFMT_ARGB8, 8, 16);
  Image destination = MakeImage(TEXFMT_ATI2, 8, 16);
  EXPECT_EQ(ConvertTexture(&source.desc, &destination.desc, nullptr, &RecordProgress, 11, 22), CONVERT_OK);
  // Sixteen rows of pixels are four block rows. The percentage is the index of the row over four,
  // so it starts at 0 and ends at 75; 100 is not reported.
  EXPECT_EQ(log.percents, (std::vector<float>{0.0f, 25.0f, 50.0f, 75.0f}));
  g_progress = nullptr;
}

TEST(ConvertTexture, StoppingKeepsTheRowsWritten) {
  for (int format : {TEXFMT_DXT1, TEXFMT_DXT5, TEXFMT_ATI1, TEXFMT_ATI2}) {
    ProgressLog log;
    log.stopAfter = 0;
    g_progress = &log;
    Image source = MakeImage(TEXFMT_ARGB8, 8, 12);
    Image destination = MakeImage(format, 8, 12, 0, 0xEE);
    EXPECT_EQ(ConvertTexture(&source.desc, &destination.desc, nullptr, &RecordProgress, 11, 22), CONVERT_ABORTED);
    EXPECT_EQ(log.percents.size(), 1u);
    // Twelve pixel rows make three block rows, so one third of the bytes belongs to the row
    // finished before the first callback.
    const size_t rowBytes = destination.bytes.size() / 3;
    for (size_t i = 0; i < destination.bytes.size(); ++i) {
      if (i < rowBytes) {
        // This relies on the solid 0x5A source: none of its encoded bytes may happen to equal the
        // 0xEE fill, so another fill or source could break the check.
        EXPECT_NE(destination.bytes[i], 0xEE) << format << " byte " << i;
      } else {
        ASSERT_EQ(destination.bytes[i], 0xEE) << format << " byte " << i;
      }
    }
  }
  g_progress = nullptr;
}

}  // namespace

namespace {

TEST(ConvertTexture, CodecFactoryKindsAndBlockSizes) {
  // The range runs past both ends, so the kinds just outside 2 to 14 are checked to give null.
  for (int kind = -1; kind <= 16; ++kind) {
    std::unique_ptr<TexCodec> codec(CreateTexCodec(kind));
    if (kind < 2 || kind > 14) {
      EXPECT_EQ(codec, nullptr) << kind;
      continue;
    }
    ASSERT_NE(codec, nullptr) << kind;
    EXPECT_EQ(codec->GetKind(), kind);
    std::unique_ptr<TexBuffer> buffer(codec->CreateBuffer(9, 5, 1, nullptr));
    ASSERT_NE(buffer, nullptr);
    // Kinds 2 and 11 use 8-byte blocks and the rest 16-byte ones. Nine pixels need three blocks,
    // so the pitch is 24 or 48, and the requested pitch of 1 has no effect.
    const bool small = kind == 2 || kind == 11;
    EXPECT_EQ(buffer->GetKind(), small ? 4 : 5) << kind;
    EXPECT_EQ(buffer->GetPitch(), small ? 24u : 48u) << kind;
  }
}

}  // namespace

namespace {

// Float sources may hold anything: NaN, infinities, huge and negative values
// encode without undefined behaviour and decode inside 0..1; arbitrary block
// bytes decode inside 0..1 for every block format.
TEST(ConvertTexture, ArbitraryInputStaysInRange) {
  const float specials[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 1.002f, -0.0f, 2.0f, 0.5f, -0.25f};
  std::vector<float> pixels(6 * 7 * 4);
  // 7 and 10 share no factor, so ten consecutive elements take in all ten special values, and
  // colour and alpha both receive them.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = specials[(i * 7) % 10];
  uint32_t seed = 1;
  // The loop counts on the block formats having consecutive numbers from DXT1 to DXT5_NM.
  for (int format = TEXFMT_DXT1; format <= TEXFMT_DXT5_NM; ++format) {
    for (int sse2 = 0; sse2 < 2; ++sse2) {
      std::vector<uint8_t> blocks(static_cast<size_t>(TexFormatDataSize(format, 6, 7, 0)));
      std::unique_ptr<TexCodec> codec(CreateTexCodec(TexFormatCodecKind(format)));
      // Both code paths are run where SSE2 exists. Without it the switch stays 0 and the second
      // pass repeats the first.
      codec->SetParamInt("UseSSE2", sse2);
      TexBufferFloat source(6, 7, 0, reinterpret_cast<uint8_t*>(pixels.data()));
      std::unique_ptr<TexBuffer> target(codec->CreateBuffer(6, 7, 0, blocks.data()));
      ASSERT_EQ(codec->Compress(source, *target, nullptr, 0, 0), 0) << format;
      // Round 0 decodes what the encoder produced, and round 1 decodes the pseudo-random bytes
      // written at the end of round 0.
      for (int round = 0; round < 2; ++round) {
        std::vector<float> decoded(6 * 7 * 4, -1.0f);
        TextureDesc packed = {kTextureDescSize, 6, 7, 0, format, static_cast<uint32_t>(blocks.size()), blocks.data()};
        TextureDesc out = {kTextureDescSize, 6, 7, 0, TEXFMT_RGBA32F, static_cast<uint32_t>(decoded.size() * 4),
                           decoded.data()};
        ASSERT_EQ(ConvertTexture(&packed, &out, nullptr, nullptr, 0, 0), CONVERT_OK);
        for (float v : decoded) {
          // Comparisons with NaN are false, so this check also catches a decoded NaN.
          EXPECT_GE(v, 0.0f) << format;
          EXPECT_LE(v, 1.0f) << format;
        }
        // Then the same through arbitrary block bytes.
        for (uint8_t& b : blocks) {
          // The fixed starting seed makes failures repeatable, and because it is not reset between
          // formats, each one gets different bytes. The unsigned arithmetic wraps by definition.
          seed = seed * 1103515245u + 12345u;
          // The byte comes from higher bits because the lowest bits of such a generator repeat
          // after a short period.
          b = static_cast<uint8_t>(seed >> 16);
        }
      }
    }
  }
}

}  // namespace
