/*
 * Tests how wave files become stream chunks, first through a single track's serializer and then as
 * a whole data file. A test registers a stream type by constructing it, finds it again by name and
 * adds tracks to a MediaStreamData. A serializer driven by hand needs Begin first, then ReadChunk
 * with the time to read up to, until IsFinished. Times count 48,000 units to the second whatever
 * the track's sample rate, so durations of different tracks compare directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/mediastream/mediastreamwriter.h"
#include "libs/adapter/mediastream/pcmstream.h"
#include "libs/adapter/mediastream/vorbisstream.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/logcapture.h"
#include "tests/support/memoryaudiosource.h"
#include "tests/support/tempdir.h"
#include "tests/support/wavewriter.h"

namespace {

class StreamSerializerTest : public ::testing::Test {
protected:
  // The file system's state lives outside the fixture, so it is reset on both sides of a test.
  // m_dir already exists when this body runs and outlives the destructor's body.
  StreamSerializerTest() { ResetFileSystem(); }
  ~StreamSerializerTest() override { ResetFileSystem(); }
  ScopedTempDir m_dir;
  MediaStreamManager m_manager;
};

TEST_F(StreamSerializerTest, VorbisKeepsStereoRatesAndResamplesMonoTo44100) {
  new MediaStreamType("vorbis_1t", 1, 65536, &CreateVorbisStreamTrack);
  struct Case {
    int channels;
    int frames;
    int rate;
    int frameCountAfter;
    bool resampled;
  };
  // Both sources last one second, hence the duration of 48,000 in either case. Resampling doubles
  // the mono track's 22,050 frames to 44,100, and Begin stores the new rate and count in the track
  // itself.
  for (const Case& c : {Case{2, 22050, 22050, 22050, false}, Case{1, 22050, 22050, 44100, true}}) {
    SCOPED_TRACE(c.channels);
    WriteWaveFile("v.wav", MakeTone(440, c.rate, c.frames, 8000, c.channels), c.channels, c.rate);
    MediaStreamData data(m_manager.FindTypeByName("vorbis_1t"), false, 0);
    VorbisStreamTrack* track = new VorbisStreamTrack(&data, WaveTrackDesc("/v.wav"), false);
    data.AddTrack(track);
    LogCapture log;
    std::unique_ptr<MediaStreamTrackSerializer> serializer(track->CreateSerializer());
    ASSERT_TRUE(serializer->Begin(track, 65536));
    EXPECT_EQ(c.resampled ? 44100 : c.rate, track->GetSampleRate());
    EXPECT_EQ(c.frameCountAfter, track->GetFrameCount());
    EXPECT_EQ(c.resampled, log.Text().find("[MediaStream]    resampling from 22050Hz to 44100Hz\n") != std::string::npos);
    EXPECT_NE(std::string::npos, log.Text().find("[MediaStream]    /v.wav\n"));
    EXPECT_EQ(48000, serializer->GetDuration());
    EXPECT_EQ(1152000 / track->GetSampleRate(), serializer->GetTimeStep());
    // (65,536 - 4,096) bytes at the assumed rate of (131,072 / channels) × 1.2.
    const int64_t assumed = static_cast<int64_t>((131072 / c.channels) * 1.2);
    // Stereo: 65,536 x 1.2 truncates to 78,643, and 2 x 78,643 / 8 = 19,660 bytes a second. Mono
    // reaches the same 19,660 from 157,286 / 8, so both cases expect 150,006 units, a little over
    // three seconds.
    EXPECT_EQ(61440LL * 48000 / (c.channels * assumed / 8), serializer->GetChunkDuration());
    serializer->ReadChunk(24000);
    EXPECT_GT(serializer->GetChunkBytes(), 0);
    // The encoder may run past the requested time, here by at most 2,048 frames: 2,229 units at
    // 44,100 Hz, 4,458 at 22,050 Hz.
    EXPECT_LE(serializer->GetPosition(), 24000 + 48000 * 2048 / track->GetSampleRate());
    // The requested time lies far beyond the end; the guard turns a serializer that never finishes
    // into a failure instead of a hang.
    int guard = 0;
    while (!serializer->IsFinished() && ++guard < 100) serializer->ReadChunk(1000000);
    EXPECT_TRUE(serializer->IsFinished());
    // The encoder's granules count every frame plus its 32 leading ones.
    EXPECT_GE(serializer->GetPosition(), 48000);
  }
}

// A stereo frame is 4 bytes and lasts 48,000 / 8,000 = 6 units, so a 1,000-byte buffer holds 250
// frames, or 1,500 units. The source's 1,000 frames therefore need several reads.
TEST_F(StreamSerializerTest, PcmSerializerReadsWholeFramesUpToTheTime) {
  new MediaStreamType("pcm_1t", 1, 524288, &CreatePcmStreamTrack);
  std::vector<int16_t> samples(2 * 1000);
  // A ramp makes a chunk read from the wrong offset differ from the source.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i);
  WriteWaveFile("p.wav", samples, 2, 8000);
  MediaStreamData data(m_manager.FindTypeByName("pcm_1t"), false, 0);
  PcmStreamTrack* track = new PcmStreamTrack(&data, WaveTrackDesc("/p.wav"), false);
  data.AddTrack(track);
  std::unique_ptr<MediaStreamTrackSerializer> serializer(track->CreateSerializer());
  LogCapture log;
  ASSERT_TRUE(serializer->Begin(track, 1003));  // whole frames: 1,000 bytes
  EXPECT_NE(std::string::npos, log.Text().find("[MediaStream]    pcm stream, channels = 2, length = 1000, sample rate = 8000Hz\n"));
  EXPECT_EQ(250 * 6, serializer->GetChunkDuration());
  serializer->ReadChunk(600);  // frame 100
  EXPECT_EQ(400, serializer->GetChunkBytes());
  EXPECT_EQ(0, std::memcmp(samples.data(), serializer->GetChunk(), 400));
  serializer->ReadChunk(6000);  // frame 1,000, but one buffer at most
  EXPECT_EQ(1000, serializer->GetChunkBytes());
  EXPECT_EQ(0, std::memcmp(samples.data() + 200, serializer->GetChunk(), 1000));
  EXPECT_EQ(350 * 6, serializer->GetPosition());
  EXPECT_FALSE(serializer->IsFinished());
  // From frame 350 these reads reach 600 and 850. The last one finds 150 frames left, which sets
  // the final chunk's duration to 900.
  serializer->ReadChunk(6000);
  serializer->ReadChunk(6000);
  EXPECT_FALSE(serializer->IsFinished());
  serializer->ReadChunk(6000);
  EXPECT_TRUE(serializer->IsFinished());
  EXPECT_EQ(150 * 6, serializer->GetLastChunkDuration());
}

TEST_F(StreamSerializerTest, DataFileChunksEndWithTheNextChunksEntry) {
  new MediaStreamType("pcm_2t", 2, 32768, &CreatePcmStreamTrack);
  std::vector<int16_t> a(30000), b(20000);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<int16_t>(i);
  // Negative values keep the second track apart from the first, so swapped or mixed track data
  // shows up.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<int16_t>(-static_cast<int>(i));
  WriteWaveFile("a.wav", a, 1, 44100);
  WriteWaveFile("b.wav", b, 1, 44100);
  MediaStreamData data(m_manager.FindTypeByName("pcm_2t"), true, 0);
  data.AddTrack(new PcmStreamTrack(&data, WaveTrackDesc("/a.wav"), false));
  data.AddTrack(new PcmStreamTrack(&data, WaveTrackDesc("/b.wav"), false));
  ASSERT_TRUE(WriteMediaStreamDataFile(&data, "/ab.dat"));
  EXPECT_STREQ("/ab.dat", data.GetDataFileName().CStr());
  const std::string file = m_dir.ReadFile("ab.dat");
  // Walk the chunks by their entries; the last points back to chunk 0.
  std::vector<int32_t> entry(data.GetFirstChunkEntry(), data.GetFirstChunkEntry() + 3);
  std::vector<int16_t> gotA, gotB;
  size_t at = 0;
  for (int k = 0; k < data.GetChunkCount(); ++k) {
    // An entry holds the chunk's total size and then the two tracks' byte counts; the extra 12
    // bytes are the three-integer entry stored at the chunk's end.
    ASSERT_EQ(entry[0], entry[1] + entry[2] + 12);
    ASSERT_LE(at + entry[0], file.size());
    const int16_t* s = reinterpret_cast<const int16_t*>(file.data() + at);
    gotA.insert(gotA.end(), s, s + entry[1] / 2);
    gotB.insert(gotB.end(), s + entry[1] / 2, s + (entry[1] + entry[2]) / 2);
    std::vector<int32_t> next(3);
    // The next entry has to be read before at moves on, since it sits in the last 12 bytes of the
    // current chunk.
    std::memcpy(next.data(), file.data() + at + entry[0] - 12, 12);
    at += entry[0];
    entry = next;
  }
  EXPECT_EQ(file.size(), at);
  EXPECT_EQ(std::vector<int32_t>(data.GetFirstChunkEntry(), data.GetFirstChunkEntry() + 3), entry);
  EXPECT_EQ(a, gotA);
  EXPECT_EQ(b, gotB);
}

}  // namespace
