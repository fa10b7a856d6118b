/*
 * Pulls synthetic 16-bit PCM through a sample-rate converter and judges the result by frame counts
 * and by the strength of single frequencies. The usual path is Tone into MemorySource, from there
 * into PcmSampleRateConverter, then Drain, then Magnitude or a direct comparison. Read hands back
 * a heap chunk that the caller deletes, and a chunk of zero bytes, not a null pointer, marks the
 * end. The filter tables and the rounding helper are checked directly, and the WAV reader is
 * checked through the same chunk interface on a small file written by the test.
 */
#include "libs/toolbox/pcmsamplerateconverter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "libs/adapter/win32/filesystem.h"
#include "libs/toolbox/pcmstreamfilters.h"
#include "libs/toolbox/resamplefilters.h"
#include "tests/support/tempdir.h"

namespace {

// A source filter over samples held in memory (interleaved).
class MemorySource : public AudioStreamFilter {
public:
  MemorySource(std::vector<int16_t> samples, int channels) : m_samples(std::move(samples)), m_channels(channels) {}
  // The frame count is the smallest of three limits: the whole frames that fit in maxBytes,
  // maxFrames, and the frames left. Once the samples run out this yields zero frames, so the
  // caller still gets a chunk to delete.
  AudioStreamChunk* Read(int32_t maxBytes, int64_t maxFrames) override {
    const int64_t left = static_cast<int64_t>(m_samples.size()) / m_channels - m_delivered;
    const int64_t frames = std::min<int64_t>(std::min<int64_t>(maxBytes / (2 * m_channels), maxFrames), left);
    AudioStreamChunk* chunk = new AudioStreamChunk(static_cast<int32_t>(frames * 2 * m_channels), m_delivered,
                                                   static_cast<int32_t>(frames));
    // m_delivered counts frames, so it is multiplied by the channel count to index the interleaved
    // samples.
    std::memcpy(chunk->data, m_samples.data() + m_delivered * m_channels, static_cast<size_t>(chunk->byteCount));
    m_delivered += frames;
    ++reads;
    return chunk;
  }
  int reads = 0;

private:
  std::vector<int16_t> m_samples;
  int m_channels;
  // Frames handed out so far, which is also the startFrame of the next chunk.
  int64_t m_delivered = 0;
};

// The phase starts at zero and the cast truncates toward zero. The amplitude must stay within the
// 16-bit range, because nothing here clamps.
std::vector<int16_t> Tone(double hz, double rate, int frames, double amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) out[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / rate));
  return out;
}

// Reads until the first empty chunk and joins the samples. A filter that never returned an empty
// chunk would keep this loop running forever.
std::vector<int16_t> Drain(AudioStreamFilter& filter, int32_t bytesPerCall, int channels) {
  std::vector<int16_t> out;
  for (;;) {
    AudioStreamChunk* chunk = filter.Read(bytesPerCall, INT32_MAX);
    // Saved before the chunk is deleted, because the loop's end test needs it afterwards.
    const int32_t bytes = chunk->byteCount;
    EXPECT_EQ(bytes, chunk->frameCount * 2 * channels);
    const int16_t* s = reinterpret_cast<const int16_t*>(chunk->data);
    out.insert(out.end(), s, s + bytes / 2);
    delete chunk;
    if (bytes == 0) return out;
  }
}

// Magnitude of one frequency in a block of samples.
double Magnitude(const std::vector<int16_t>& s, size_t from, size_t count, double hz, double rate) {
  // Correlating with both a cosine and a sine makes the result independent of the tone's phase.
  // Over whole periods a tone of amplitude A gives A / 2, so 16000 reads as 8000.
  double re = 0, im = 0;
  for (size_t i = 0; i < count; ++i) {
    re += s[from + i] * std::cos(2 * M_PI * hz * i / rate);
    im += s[from + i] * std::sin(2 * M_PI * hz * i / rate);
  }
  return std::sqrt(re * re + im * im) / count;
}

TEST(ResampleFiltersTest, WingsMeetTheReferenceValues) {
  const int small[] = {32767, 3180, -2096, 1007, -322, 56};
  const int large[] = {32767, 3566, -3349, 3011, -2577, 2088, -1579, 1091, -650, 283};
  // Indexing by 256 * k samples each wing at whole-sample distances from its centre; the tolerance
  // of 2 allows for rounding in the tables.
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(small[k], kSmallFilter[256 * k], 2) << k;
  for (int k = 0; k < 10; ++k) EXPECT_NEAR(large[k], kLargeFilter[256 * k], 2) << k;
  const int first[] = {32767, 32766, 32764, 32760, 32755, 32749};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(first[i], kSmallFilter[i]);
  EXPECT_EQ(32767, kLargeFilter[0]);
  struct Table {
    const int16_t* wing;
    const int16_t* differences;
    int length;
  };
  for (const Table& t : {Table{kSmallFilter, kSmallFilterDifferences, kSmallFilterLength},
                         Table{kLargeFilter, kLargeFilterDifferences, kLargeFilterLength}}) {
    // Each difference is the step to the next entry: a wing starting 32767, 32766, 32764 needs -1,
    // -2.
    for (int i = 0; i + 1 < t.length; ++i) ASSERT_EQ(t.wing[i + 1] - t.wing[i], t.differences[i]) << i;
    // The last entry has no successor, so its difference leads down to zero, as if the wing went
    // on with a 0.
    EXPECT_EQ(-t.wing[t.length - 1], t.differences[t.length - 1]);
    // Zero crossings at every whole sample but 0: the sinc's cutoff lies
    // below Nyquist, so the wing changes sign between whole samples.
    EXPECT_GT(t.wing[128], t.wing[256]);
  }
}

// Dividing by 2^15 must round to nearest and then clamp. 2147450880 is 65535 * 32768, so it lands
// on 65535 and is cut to 32767, while 16384 is exactly one half and rounds up to 1.
TEST(ToSample16Test, RoundsAndClamps) {
  EXPECT_EQ(32767, ToSample16(2147450880LL, 15));
  EXPECT_EQ(-32768, ToSample16(-1073741824LL, 15));
  EXPECT_EQ(1, ToSample16(16384, 15));
  EXPECT_EQ(0, ToSample16(16383, 15));
  EXPECT_EQ(-1, ToSample16(-16385, 15));
}

TEST(PcmSampleRateConverterTest, LinearAtFactorOneReturnsTheInput) {
  std::vector<int16_t> samples = Tone(440, 44100, 3000, 20000);
  // Neighbouring extremes differ by 65535, which does not fit in 16 bits, so interpolation that
  // narrowed the difference too early would show up here.
  samples[17] = -32768;
  samples[18] = 32767;
  MemorySource source(samples, 1);
  PcmSampleRateConverter converter(&source, 1, 3000, 1.0f, 0);
  // At 1000 bytes a call the 3000 frames arrive 500 at a time at most, so the equality also covers
  // the joins between calls.
  const std::vector<int16_t> out = Drain(converter, 1000, 1);
  EXPECT_EQ(samples, out);
}

TEST(PcmSampleRateConverterTest, DoublingKeepsTheToneAndTwiceTheFrames) {
  for (int type = 1; type <= 4; ++type) {
    SCOPED_TRACE(type);
    const std::vector<int16_t> tone = Tone(1000, 22050, 22050, 16000);
    MemorySource source(tone, 1);
    PcmSampleRateConverter converter(&source, 1, 22050, 2.0f, type);
    // Every 1,000 input frames give about 2,000 output frames.
    AudioStreamChunk* first = converter.Read(4000, INT32_MAX);
    // 4000 bytes hold 2000 mono frames of 2 bytes.
    EXPECT_EQ(2000, first->frameCount);
    EXPECT_EQ(0, first->startFrame);
    delete first;
    std::vector<int16_t> out = Drain(converter, 8192, 1);
    EXPECT_EQ(44100u - 2000u, out.size());
    // Starting at 4000 skips the onset. 8820 samples at 44100 Hz last 0.2 seconds, which holds 200
    // whole periods of 1000 Hz and also whole periods of 500, 2000 and 21050 Hz, so the strong
    // tone does not leak into the other measurements.
    const double at1k = Magnitude(out, 4000, 8820, 1000, 44100);
    // Half the amplitude at unity gain; the small wing's scale leaves it at
    // about 0.89.
    EXPECT_NEAR(type <= 2 ? 7120 : 8000, at1k, 250);
    EXPECT_LT(Magnitude(out, 4000, 8820, 500, 44100), at1k / 100);
    EXPECT_LT(Magnitude(out, 4000, 8820, 2000, 44100), at1k / 100);
    EXPECT_LT(Magnitude(out, 4000, 8820, 21050, 44100), at1k / 100);  // image of the tone
  }
}

TEST(PcmSampleRateConverterTest, FirstOutputsSeeZeroHistoryAndHalvingStaysBandLimited) {
  // A constant input: the first output of the filter sees zeros before the
  // first sample, so only the sample itself and the right wing count:
  // (1 + 0.9) / 2 of the full sum for a cutoff at 0.9 of Nyquist.
  std::vector<int16_t> dc(4000, 10000);
  MemorySource source(dc, 1);
  PcmSampleRateConverter up(&source, 1, 4000, 2.0f, 4);
  AudioStreamChunk* chunk = up.Read(8000, INT32_MAX);
  const int16_t* s = reinterpret_cast<const int16_t*>(chunk->data);
  // 10000 * (1 + 0.9) / 2 = 9500. By output 1000 both wings lie inside the constant input, so the
  // full 10000 is back.
  EXPECT_NEAR(9500, s[0], 150);
  EXPECT_NEAR(10000, s[1000], 100);
  delete chunk;

  // Halving a tone above the new Nyquist frequency removes it.
  MemorySource high(Tone(15000, 44100, 44100, 16000), 1);
  // The output rate is 22050 Hz, so 11025 Hz is the highest frequency it can carry, and a 15000 Hz
  // tone would fold back if it were not filtered out first.
  PcmSampleRateConverter down(&high, 1, 44100, 0.5f, 4);
  std::vector<int16_t> out = Drain(down, 4096, 1);
  EXPECT_EQ(22050u, out.size());
  double energy = 0;
  // The first 2000 and last 2050 outputs are left out because the filter meets the ends of the
  // input there. An unfiltered sine of amplitude 16000 would average about 10186, far above the
  // limit of 200.
  for (size_t i = 2000; i < 20000; ++i) energy += std::abs(out[i]);
  EXPECT_LT(energy / 18000, 200);
}

TEST(PcmSampleRateConverterTest, DeliversOnlyWhatTheSourceHoldsAfterTheFactor) {
  MemorySource source(std::vector<int16_t>(1000, 5), 1);
  PcmSampleRateConverter converter(&source, 1, 1000, 1.5f, 4);
  // The request is far larger than the source can fill, so the count comes from the 1000 input
  // frames: 1000 * 1.5 = 1500.
  AudioStreamChunk* chunk = converter.Read(100000, INT32_MAX);
  EXPECT_EQ(1500, chunk->frameCount);
  delete chunk;
  // The position truncates to 999 consumed frames: one more frame is left.
  const std::vector<int16_t> rest = Drain(converter, 100000, 1);
  EXPECT_LE(rest.size(), 1u);
}

TEST(PcmSampleRateConverterTest, RefusedFilterGivesSilenceOfTheRightLength) {
  // At factor 1/100 the filter's history cannot fit its buffer.
  MemorySource source(std::vector<int16_t>(20000, 30000), 1);
  // The output must still last 20000 * 0.01 = 200 frames. The input is a loud constant, so a
  // sample copied through by mistake would not pass as silence.
  PcmSampleRateConverter converter(&source, 1, 20000, 0.01f, 4);
  const std::vector<int16_t> out = Drain(converter, 100, 1);
  EXPECT_EQ(200u, out.size());
  for (int16_t s : out) ASSERT_EQ(0, s);
}

TEST(PcmSampleRateConverterTest, StereoChannelsStayApart) {
  std::vector<int16_t> samples;
  const std::vector<int16_t> left = Tone(1000, 22050, 4410, 12000);
  for (int16_t s : left) {
    samples.push_back(s);
    // The right channel is a constant, so a trace of the left tone in it shows as a ripple around
    // -7000.
    samples.push_back(static_cast<int16_t>(-7000));
  }
  MemorySource source(samples, 2);
  PcmSampleRateConverter converter(&source, 2, 4410, 2.0f, 4);
  const std::vector<int16_t> out = Drain(converter, 4000, 2);
  // An assertion rather than an expectation, because the loops below index out by this size.
  ASSERT_EQ(2u * 8820, out.size());
  // Frames near both ends are skipped, since the filter reaches past the data there.
  for (size_t f = 200; f < 8600; ++f) ASSERT_NEAR(-7000, out[2 * f + 1], 80) << f;
  std::vector<int16_t> l;
  for (size_t f = 0; f < 8820; ++f) l.push_back(out[2 * f]);
  EXPECT_NEAR(6000, Magnitude(l, 1000, 4410, 1000, 44100), 300);
}

class WavFileStreamFilterTest : public ::testing::Test {
protected:
  // The file system state is reset on both sides of a test. m_dir is built before this body runs
  // and destroyed after the destructor's body, so the directory exists during both resets.
  WavFileStreamFilterTest() { ResetFileSystem(); }
  ~WavFileStreamFilterTest() override { ResetFileSystem(); }
  ScopedTempDir m_dir;
};

// Writes a 16-bit stereo file whose samples count upward: frame f holds 2 * f and 2 * f + 1. A
// sample's value therefore tells where in the file it was read from.
void WriteStereoWave(const char* name, int frames) {
  auto u32 = [](std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i)); };
  auto u16 = [](std::string& s, uint32_t v) { for (int i = 0; i < 2; ++i) s += static_cast<char>(v >> (8 * i)); };
  std::string b = "WAVE";
  b += "fmt ";
  u32(b, 16);
  u16(b, 1);
  u16(b, 2);
  u32(b, 44100);
  u32(b, 44100 * 4);
  u16(b, 4);
  u16(b, 16);
  b += "data";
  u32(b, static_cast<uint32_t>(frames * 4));
  for (int i = 0; i < frames * 2; ++i) u16(b, static_cast<uint32_t>(i));
  std::string file = "RIFF";
  // The RIFF size covers what follows it, "WAVE" included, so the body has to be built first.
  u32(file, static_cast<uint32_t>(b.size()));
  file += b;
  std::ofstream(name, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
}

TEST_F(WavFileStreamFilterTest, HandsOutWholeFramesUpToTheEnd) {
  WriteStereoWave("s.wav", 300);
  WavFileStreamFilter filter("/s.wav");
  // 1001 bytes hold 250 whole frames of 4 bytes; the odd byte is not used, and the samples run
  // from 0 to 499.
  AudioStreamChunk* chunk = filter.Read(1001, INT32_MAX);
  EXPECT_EQ(1000, chunk->byteCount);
  EXPECT_EQ(250, chunk->frameCount);
  EXPECT_EQ(0, chunk->startFrame);
  const int16_t* s = reinterpret_cast<const int16_t*>(chunk->data);
  EXPECT_EQ(0, s[0]);
  EXPECT_EQ(499, s[499]);
  delete chunk;
  chunk = filter.Read(1001, 20);
  EXPECT_EQ(80, chunk->byteCount);
  EXPECT_EQ(250, chunk->startFrame);
  EXPECT_EQ(500, reinterpret_cast<const int16_t*>(chunk->data)[0]);
  delete chunk;
  chunk = filter.Read(100000, INT32_MAX);
  // 300 - 250 - 20 = 30 frames are left.
  EXPECT_EQ(30, chunk->frameCount);
  delete chunk;
  chunk = filter.Read(100000, INT32_MAX);
  EXPECT_EQ(0, chunk->byteCount);
  delete chunk;
}

// A file that cannot be opened still yields a chunk object, so a caller can treat it as an
// immediate end of stream.
TEST_F(WavFileStreamFilterTest, UnreadableFileGivesEmptyChunks) {
  WavFileStreamFilter filter("/none.wav");
  AudioStreamChunk* chunk = filter.Read(1000, INT32_MAX);
  EXPECT_EQ(0, chunk->byteCount);
  EXPECT_EQ(0, chunk->frameCount);
  delete chunk;
}

}  // namespace
