// Media streams played end to end: player, sinks, stream voices and the
// mixer, with the mixer pumped by hand and its output captured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "libs/adapter/asyncfilebuffer.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/mediastream/mediastreamplayer.h"
#include "libs/adapter/mediastream/mediastreamresource.h"
#include "libs/adapter/mediastream/mediastreamwriter.h"
#include "libs/adapter/mediastream/pcmstream.h"
#include "libs/adapter/mediastream/vorbisstream.h"
#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/multithreading/waitable.h"
#include "tests/support/logcapture.h"
#include "tests/support/memoryaudiosource.h"
#include "tests/support/tempdir.h"
#include "tests/support/wavewriter.h"

namespace {

class StreamPlaybackTest : public ::testing::Test {
protected:
  StreamPlaybackTest() {
    ResetFileSystem();
    m_options.manualPump = true;
    m_options.captureOutput = true;
    m_options.deviceChannels = 2;
    XAudio2SetTestOptions(&m_options);
    m_system.reset(new SoundSystem_XAudio2());
    EXPECT_TRUE(m_system->Start(SoundSystemSettings()));
  }
  ~StreamPlaybackTest() override {
    m_data.clear();
    m_system->Stop();
    m_system.reset();
    XAudio2SetTestOptions(nullptr);
    ResetFileSystem();
  }

  // One frame: the player, the sound system, one mixer pass. Reads in
  // flight are waited for first, so the file thread never races the pump.
  void Frame(MediaStreamPlayer& player) {
    player.Update();
    for (int i = 0; i < 1000000 && player.IsReadInFlight(); ++i) {
      YieldThread();
      player.Update();
    }
    m_system->Update(0.01f, 0.01f);
    const uint64_t before = m_system->GetSoundThreadPasses();
    m_system->GetEngine()->Pump(1);
    while (m_system->GetSoundThreadPasses() == before) YieldThread();
  }
  bool PlayOut(MediaStreamPlayer& player, int limit) {
    for (int i = 0; i < limit; ++i) {
      if (!player.IsAllocated() && player.GetRetiredCount() == 0) return true;
      Frame(player);
    }
    return false;
  }
  // Captured channel c as 16-bit values.
  std::vector<double> Channel(int c) {
    const std::vector<float> out = m_system->GetEngine()->GetCapturedOutput();
    std::vector<double> samples;
    for (size_t i = static_cast<size_t>(c); i < out.size(); i += 2) samples.push_back(out[i] * 32768.0);
    return samples;
  }

  ScopedTempDir m_dir;
  AsyncFileManager m_files;
  MediaStreamManager m_manager;
  XAudio2TestOptions m_options;
  std::unique_ptr<SoundSystem_XAudio2> m_system;
  std::vector<std::unique_ptr<MediaStreamData>> m_data;
};

TEST_F(StreamPlaybackTest, PcmStreamReachesTheOutputSampleForSample) {
  new MediaStreamType("pcm_1t", 1, 32768, &CreatePcmStreamTrack);
  MediaStreamReadBuffer buffer(m_manager.FindTypeByName("pcm_1t"));
  ASSERT_TRUE(buffer.AllocateMemory());
  std::vector<int16_t> source(40000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<int16_t>(100 + (i * 37) % 20000);
  WriteWaveFile("p.wav", source, 1, 44100);
  MediaStreamData* data = new MediaStreamData(m_manager.FindTypeByName("pcm_1t"), false, 0);
  m_data.emplace_back(data);
  data->AddTrack(new PcmStreamTrack(data, WaveTrackDesc("/p.wav"), false));
  ASSERT_EQ(3, data->GetChunkCount());
  MediaStreamPlayer player;
  ASSERT_TRUE(player.Allocate(data, false));
  MediaStreamSink* sink =
      static_cast<SoundStreamTrack*>(data->GetTrack(0))->CreateSink(&player, 0, nullptr, SoundPlayParams());
  ASSERT_NE(nullptr, static_cast<SoundStreamSink*>(sink)->GetVoice());
  EXPECT_EQ(1, m_system->GetRealVoiceCount());
  EXPECT_EQ(0, m_system->GetVoicePriority(static_cast<SoundStreamSink*>(sink)->GetVoice()->GetId()));
  ASSERT_TRUE(PlayOut(player, 400));
  EXPECT_EQ(0, m_system->GetVoiceCount());
  const std::vector<double> left = Channel(0);
  size_t start = 0;
  while (start < left.size() && left[start] == 0.0) ++start;
  ASSERT_LT(start + source.size(), left.size());
  // A mono voice reaches both fronts at 0.707.
  for (size_t i = 0; i < source.size(); ++i) {
    ASSERT_NEAR(source[i] * 0.707, left[start + i], 0.01) << i;
  }
  for (size_t i = start + source.size(); i < left.size(); ++i) ASSERT_EQ(0.0, left[i]) << i;
}

// Signal-to-noise ratio of a captured channel against a reference, after the
// best offset within max frames and the best gain. For a gain g the noise is
// the window's energy - 2 g cross + g^2 energy, so each offset needs one pass,
// for its cross term; the window's energy slides along.
// It reads only this test's own copies, which no other thread touches, and
// ThreadSanitizer's checks of its billion reads would take most of the run
// (so it reads through plain pointers: the vector's inline accessors would be
// checked).
__attribute__((no_sanitize("thread"), noinline)) double BestSnr(const std::vector<double>& outSamples,
                                                                const std::vector<double>& refSamples,
                                                                size_t maxOffset) {
  const double* out = outSamples.data();
  const double* ref = refSamples.data();
  const size_t n = refSamples.size();
  const size_t outSize = outSamples.size();
  double best = -100;
  if (n == 0 || outSize < n) return best;
  double energy = 0;
  for (size_t i = 0; i < n; ++i) energy += ref[i] * ref[i];
  double window = 0;
  for (size_t i = 0; i < n; ++i) window += out[i] * out[i];
  for (size_t offset = 0; offset < maxOffset && offset + n <= outSize; ++offset) {
    if (offset > 0) window += out[offset + n - 1] * out[offset + n - 1] - out[offset - 1] * out[offset - 1];
    double cross = 0;
    for (size_t i = 0; i < n; ++i) cross += out[offset + i] * ref[i];
    const double gain = cross / energy;
    if (gain <= 0.5) continue;
    const double noise = window - gain * cross;
    const double snr = noise > 0 ? 10 * std::log10(gain * gain * energy / noise) : HUGE_VAL;
    if (snr > best) best = snr;
  }
  return best;
}

TEST_F(StreamPlaybackTest, TwoTrackVorbisStreamPlaysThroughItsDataFile) {
  new MediaStreamType("vorbis_2t", 2, 65536, &CreateVorbisStreamTrack);
  MediaStreamReadBuffer buffer(m_manager.FindTypeByName("vorbis_2t"));
  ASSERT_TRUE(buffer.AllocateMemory());
  const int frames = 44100 * 8;
  const std::vector<int16_t> a = MakeTone(440, 44100, frames, 6000, 2);
  const std::vector<int16_t> b = MakeTone(330, 44100, frames / 2, 6000, 2);
  WriteWaveFile("a.wav", a, 2, 44100);
  WriteWaveFile("b.wav", b, 2, 44100);
  MediaStreamData* data = new MediaStreamData(m_manager.FindTypeByName("vorbis_2t"), false, 0);
  m_data.emplace_back(data);
  data->AddTrack(new VorbisStreamTrack(data, WaveTrackDesc("/a.wav"), false));
  data->AddTrack(new VorbisStreamTrack(data, WaveTrackDesc("/b.wav"), false));
  ASSERT_TRUE(WriteMediaStreamDataFile(data, "/ab.dat"));
  ASSERT_GE(data->GetChunkCount(), 2);
  MediaStreamPlayer player;
  ASSERT_TRUE(player.Allocate(data, false));
  for (int t = 0; t < 2; ++t) {
    static_cast<SoundStreamTrack*>(data->GetTrack(t))->CreateSink(&player, t, nullptr, SoundPlayParams());
  }
  ASSERT_TRUE(PlayOut(player, 2000));
  EXPECT_EQ(0, m_system->GetVoiceCount());
  // The mix of both tracks; the second ends halfway.
  std::vector<double> reference(static_cast<size_t>(frames));
  for (int f = 0; f < frames; ++f) reference[f] = a[2 * f] + (f < frames / 2 ? b[2 * f] : 0);
  const std::vector<double> left = Channel(0);
  ASSERT_GE(left.size(), reference.size());
  const double snr = BestSnr(left, reference, 3000);
  EXPECT_GE(snr, 20.0) << data->GetChunkCount();
}

}  // namespace

namespace {

// A stream source that only describes its track and records its voice.
class FakeStreamSource : public VoiceStreamSource {
public:
  TrackFormat GetStreamTrackFormat() const override { return TrackFormat{1000, 22050, 2, 3}; }
  void SetStreamVoice(Voice* voice) override {
    this->voice = voice;
    ++calls;
  }
  Voice* voice = nullptr;
  int calls = 0;
};

TEST_F(StreamPlaybackTest, StreamVoicesAreRealAtOnceAndAlternateTheirBufferHalves) {
  FakeStreamSource source;
  SoundPlayParams params;
  params.priority = 7;
  const int id = m_system->PlayStream(&source, params);
  ASSERT_NE(0, id);
  Voice_XAudio2* voice = static_cast<Voice_XAudio2*>(m_system->GetVoice(id));
  EXPECT_EQ(voice, source.voice);
  EXPECT_TRUE(voice->IsReal());
  EXPECT_EQ(0, voice->GetPriority());
  EXPECT_EQ(1, m_system->GetRealVoiceCount());
  EXPECT_EQ(22050, voice->GetSampleRate());
  EXPECT_EQ(2, voice->GetChannels());
  EXPECT_FALSE(voice->Is3D());  // stereo is never positional
  EXPECT_TRUE(voice->IsLooping());
  uint8_t* first = voice->GetStreamBufferHalf();
  ASSERT_NE(nullptr, first);
  std::memset(first, 0, Voice_XAudio2::kStreamBufferHalf);
  ASSERT_TRUE(voice->SubmitStreamBuffer(first, 4000, false));
  uint8_t* second = voice->GetStreamBufferHalf();
  EXPECT_EQ(first + 0x9000, second);
  std::memset(second, 0, 400);
  ASSERT_TRUE(voice->SubmitStreamBuffer(second, 400, true));
  EXPECT_EQ(first, voice->GetStreamBufferHalf());
  EXPECT_EQ(2, voice->GetSubmittedCount());
  // 1,000 + 100 frames at 22,050 Hz: done within a few passes, then the
  // voice stops by itself and goes.
  for (int i = 0; i < 10 && m_system->GetVoice(id); ++i) {
    m_system->Update(0.01f, 0.01f);
    const uint64_t before = m_system->GetSoundThreadPasses();
    m_system->GetEngine()->Pump(1);
    while (m_system->GetSoundThreadPasses() == before) YieldThread();
  }
  EXPECT_EQ(nullptr, m_system->GetVoice(id));
  EXPECT_EQ(nullptr, source.voice);
  EXPECT_EQ(0, m_system->GetRealVoiceCount());
}

TEST_F(StreamPlaybackTest, FailedStreamVoiceEndsStopped) {
  m_system->Stop();
  m_system.reset();
  m_options.failSourceVoices = true;
  XAudio2SetTestOptions(&m_options);
  m_system.reset(new SoundSystem_XAudio2());
  ASSERT_TRUE(m_system->Start(SoundSystemSettings()));
  FakeStreamSource source;
  EXPECT_EQ(0, m_system->PlayStream(&source, SoundPlayParams()));
  EXPECT_EQ(0, m_system->GetRealVoiceCount());
  m_system->Update(0.01f, 0.01f);
  EXPECT_EQ(0, m_system->GetVoiceCount());
  EXPECT_EQ(nullptr, source.voice);
}

TEST_F(StreamPlaybackTest, LoopingVorbisStreamRestartsItsDecoderEveryPass) {
  new MediaStreamType("vorbis_1t", 1, 65536, &CreateVorbisStreamTrack);
  MediaStreamReadBuffer buffer(m_manager.FindTypeByName("vorbis_1t"));
  ASSERT_TRUE(buffer.AllocateMemory());
  const int frames = 44100 * 4;
  const std::vector<int16_t> tone = MakeTone(500, 44100, frames, 8000, 2);
  WriteWaveFile("l.wav", tone, 2, 44100);
  MediaStreamData* data = new MediaStreamData(m_manager.FindTypeByName("vorbis_1t"), true, 0);
  m_data.emplace_back(data);
  data->AddTrack(new VorbisStreamTrack(data, WaveTrackDesc("/l.wav"), false));
  ASSERT_TRUE(WriteMediaStreamDataFile(data, "/l.dat"));
  ASSERT_GE(data->GetChunkCount(), 2);
  MediaStreamPlayer player;
  ASSERT_TRUE(player.Allocate(data, false));
  MediaStreamSink* sink = static_cast<SoundStreamTrack*>(data->GetTrack(0))->CreateSink(&player, 0, nullptr, SoundPlayParams());
  LogCapture log;
  // Two and a half passes.
  for (int i = 0; i < 1000; ++i) Frame(player);
  EXPECT_TRUE(sink->IsPlaying());
  EXPECT_FALSE(player.IsEndReached());
  // The headers at the start of the first chunk are read again every pass.
  size_t restarts = 0;
  for (size_t at = 0; (at = log.Text().find("Bitstream is 2 channel, 44100Hz", at)) != std::string::npos; ++at) ++restarts;
  EXPECT_EQ(3u, restarts);
  // Each pass sounds like the source.
  const std::vector<double> left = Channel(0);
  std::vector<double> reference(static_cast<size_t>(frames));
  for (int f = 0; f < frames; ++f) reference[f] = tone[2 * f];
  const size_t pass = static_cast<size_t>(frames) + 32;
  std::vector<double> second(left.begin() + static_cast<long>(pass), left.end());
  EXPECT_GE(BestSnr(second, std::vector<double>(reference.begin(), reference.begin() + frames - 4096), 6000), 20.0);
  sink->SetPaused(true);
  EXPECT_TRUE(sink->IsPaused());
  player.Deallocate();
  EXPECT_TRUE(PlayOut(player, 100));
}

}  // namespace

namespace {
// Captured output from frame `from` on, either channel, holds only silence.
bool SilentFrom(const std::vector<float>& out, size_t from) {
  for (size_t i = from * 2; i < out.size(); ++i) {
    if (out[i] != 0.0f) return false;
  }
  return true;
}
}  // namespace

// The sound system's StopAll ends the stream in play and the one chained
// behind it: the chained stream never starts and the player goes idle.
TEST_F(StreamPlaybackTest, StopAllEndsThePlayingAndTheChainedStream) {
  new MediaStreamType("pcm_1t", 1, 32768, &CreatePcmStreamTrack);
  MediaStreamReadBuffer buffer(m_manager.FindTypeByName("pcm_1t"));
  ASSERT_TRUE(buffer.AllocateMemory());
  WriteWaveFile("first.wav", std::vector<int16_t>(40000, 3000), 1, 44100);
  WriteWaveFile("second.wav", std::vector<int16_t>(40000, 7000), 1, 44100);
  MediaStreamData* streams[2];
  const char* names[2] = {"/first.wav", "/second.wav"};
  for (int i = 0; i < 2; ++i) {
    streams[i] = new MediaStreamData(m_manager.FindTypeByName("pcm_1t"), false, 0);
    m_data.emplace_back(streams[i]);
    streams[i]->AddTrack(new PcmStreamTrack(streams[i], WaveTrackDesc(names[i]), false));
  }
  MediaStreamPlayer player;
  ASSERT_TRUE(player.Allocate(streams[0], false));
  static_cast<SoundStreamTrack*>(streams[0]->GetTrack(0))->CreateSink(&player, 0, nullptr, SoundPlayParams());
  for (int i = 0; i < 3; ++i) Frame(player);
  ASSERT_NE(nullptr, player.GetPlaying());
  ASSERT_TRUE(player.Allocate(streams[1], true));
  static_cast<SoundStreamTrack*>(streams[1]->GetTrack(0))->CreateSink(&player, 0, nullptr, SoundPlayParams());
  ASSERT_EQ(2, m_system->GetVoiceCount());

  m_system->StopAll();
  const size_t stoppedAt = m_system->GetEngine()->GetCapturedOutput().size() / 2;
  EXPECT_FALSE(player.IsAllocated());
  EXPECT_TRUE(PlayOut(player, 50));
  EXPECT_EQ(0, m_system->GetVoiceCount());
  EXPECT_TRUE(SilentFrom(m_system->GetEngine()->GetCapturedOutput(), stoppedAt));
}
