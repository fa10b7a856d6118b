#include "platform/xaudio2/adpcm.h"
#include "tests/support/testdata.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
int16_t S16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// Finds a chunk of a RIFF/WAVE file; null when absent.
const uint8_t* FindChunk(const std::vector<uint8_t>& file, const char* id, uint32_t* size) {
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const uint32_t chunkSize = U32(&file[at + 4]);
    if (std::memcmp(&file[at], id, 4) == 0 && at + 8 + chunkSize <= file.size()) {
      *size = chunkSize;
      return &file[at + 8];
    }
    at += 8 + chunkSize + (chunkSize & 1);
  }
  return nullptr;
}
}  // namespace

// The fixture and sox's decode come from tests/data/xaudio2/make_adpcm_fixture.sh.
TEST(Adpcm, DecodesLikeSox) {
  const std::string dir = TestDataPath() + "/xaudio2/";
  const std::vector<uint8_t> wav = ReadFile(dir + "tone_adpcm.wav");
  const std::vector<uint8_t> raw = ReadFile(dir + "tone_adpcm_decoded.raw");
  ASSERT_FALSE(wav.empty());
  ASSERT_FALSE(raw.empty());
  uint32_t fmtSize = 0, dataSize = 0;
  const uint8_t* fmt = FindChunk(wav, "fmt ", &fmtSize);
  const uint8_t* data = FindChunk(wav, "data", &dataSize);
  ASSERT_NE(fmt, nullptr);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(S16(fmt), 2);
  AdpcmFormat format;
  format.channels = S16(fmt + 2);
  format.blockAlign = S16(fmt + 12);
  format.samplesPerBlock = S16(fmt + 18);
  ASSERT_EQ(S16(fmt + 20), kAdpcmCoefficientPairs);
  for (int i = 0; i < kAdpcmCoefficientPairs; ++i) {
    format.coefficients[i][0] = S16(fmt + 22 + 4 * i);
    format.coefficients[i][1] = S16(fmt + 24 + 4 * i);
  }
  EXPECT_EQ(AdpcmFramesPerBlock(format.channels, format.blockAlign), format.samplesPerBlock);

  std::vector<int16_t> decoded;
  std::vector<int16_t> block(static_cast<size_t>(format.samplesPerBlock * format.channels));
  for (uint32_t at = 0; at < dataSize; at += static_cast<uint32_t>(format.blockAlign)) {
    const int bytes = static_cast<int>(std::min<uint32_t>(dataSize - at, static_cast<uint32_t>(format.blockAlign)));
    const int frames = DecodeAdpcmBlock(format, data + at, bytes, block.data());
    decoded.insert(decoded.end(), block.begin(), block.begin() + frames * format.channels);
  }
  ASSERT_EQ(decoded.size() * 2, raw.size());
  int worst = 0;
  for (size_t i = 0; i < decoded.size(); ++i) {
    const int difference = std::abs(decoded[i] - S16(&raw[2 * i]));
    worst = std::max(worst, difference);
  }
  EXPECT_LE(worst, 1);
}

TEST(Adpcm, RefusesShortBlocksAndBadPredictors) {
  AdpcmFormat format = {1, 16, AdpcmFramesPerBlock(1, 16), {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};
  uint8_t block[16] = {0};
  int16_t out[64];
  EXPECT_EQ(DecodeAdpcmBlock(format, block, 6, out), 0);
  block[0] = 7;
  EXPECT_EQ(DecodeAdpcmBlock(format, block, 16, out), 0);
  block[0] = 0;
  block[1] = 16;  // delta 16
  EXPECT_EQ(DecodeAdpcmBlock(format, block, 16, out), 20);
}

namespace {

AdpcmFormat ExtremeFormat(int channels, int samplesPerBlock) {
  AdpcmFormat format;
  format.channels = channels;
  format.blockAlign = 7 * channels + 16;
  format.samplesPerBlock = samplesPerBlock;
  for (auto& pair : format.coefficients) {
    pair[0] = -32768;
    pair[1] = -32768;
  }
  return format;
}

// Found by tests/fuzz (sounddata target): a format of no frames per block
// still had its header frame written, past an output sized by the format.
TEST(AdpcmRegressionTest, NoFramesPerBlockWritesNothing) {
  for (int samplesPerBlock : {0, -3}) {
    const AdpcmFormat format = ExtremeFormat(1, samplesPerBlock);
    std::vector<uint8_t> block(static_cast<size_t>(format.blockAlign), 0x11);
    block[0] = 0;
    int16_t guard = 0x5A5A;
    EXPECT_EQ(0, DecodeAdpcmBlock(format, block.data(), format.blockAlign, &guard)) << samplesPerBlock;
    EXPECT_EQ(0x5A5A, guard) << samplesPerBlock;
  }
}

// Extreme header samples and coefficients, and codes that keep growing the
// step, stay within the 16-bit range (no integer overflow on the way).
TEST(AdpcmRegressionTest, ExtremeHeadersAndLoudCodesStayInRange) {
  const AdpcmFormat format = ExtremeFormat(1, AdpcmFramesPerBlock(1, 7 + 200));
  std::vector<uint8_t> block(7 + 200, 0x88);
  block[0] = 0;
  block[1] = 0xFF;  // step 32767
  block[2] = 0x7F;
  block[3] = 0x00;  // newest sample -32768
  block[4] = 0x80;
  block[5] = 0x00;  // older sample -32768
  block[6] = 0x80;
  std::vector<int16_t> out(static_cast<size_t>(format.samplesPerBlock));
  AdpcmFormat sized = format;
  sized.blockAlign = static_cast<int>(block.size());
  ASSERT_EQ(format.samplesPerBlock, DecodeAdpcmBlock(sized, block.data(), static_cast<int>(block.size()), out.data()));
  EXPECT_EQ(-32768, out[0]);
  EXPECT_EQ(-32768, out[1]);
  // The first prediction is 2 x 2^30 / 256, which a 32-bit sum wraps to the
  // most negative value; taken whole it clamps high.
  EXPECT_EQ(32767, out[2]);
  // Code 8 triples the step every sample; 400 samples take it far past the
  // 32-bit range unless it is held (UBSan reports an overflow here).
  EXPECT_EQ(-32768, out.back());
}

}  // namespace
