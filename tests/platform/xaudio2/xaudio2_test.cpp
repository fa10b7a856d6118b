/*
 * Drives the audio engine from voice creation to final samples and compares the captured output
 * with values worked out by hand. Most tests use a fixture that pumps passes of 441 frames itself,
 * so frame 441 is the first of the second pass and results do not depend on timing. The later
 * tests let the engine run by itself, with an SDL sound device or with the null sink, and wait on
 * a callback that counts passes. Test options, environment variables and the device request are
 * set before an engine is created and undone afterwards.
 */
#include "platform/xaudio2/xaudio2.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {
// Records the callbacks a voice receives.
class RecordingVoiceCallback : public IXAudio2VoiceCallback {
public:
  void OnVoiceProcessingPassStart(uint32_t) override {}
  void OnVoiceProcessingPassEnd() override {}
  void OnStreamEnd() override { ++streamEnds; }
  void OnBufferStart(void*) override {}
  void OnBufferEnd(void* context) override { bufferEnds.push_back(context); }
  void OnLoopEnd(void*) override { ++loopEnds; }
  void OnVoiceError(void*, HRESULT) override {}

  // Holds the buffer contexts in the order their ends were reported, so a test can check both the
  // number and the identity.
  std::vector<void*> bufferEnds;
  int streamEnds = 0;
  int loopEnds = 0;
};

// Counts finished passes in a plain int without a lock, which suits the manually pumped tests.
// Tests that let the engine's own thread run use PassWaiter instead.
class CountingEngineCallback : public IXAudio2EngineCallback {
public:
  void OnProcessingPassStart() override {}
  void OnProcessingPassEnd() override { ++passes; }
  void OnCriticalError(HRESULT) override {}
  int passes = 0;
};

// Builds a 16-bit PCM format whose derived fields agree with each other: 6 channels at 44100 Hz
// give a blockAlign of 12 and 529200 bytes per second. The empty initializer leaves the ADPCM
// fields zero.
XAudio2WaveFormat Pcm16(int channels, int rate) {
  XAudio2WaveFormat format = {};
  format.formatTag = kWaveFormatPcm;
  format.channels = static_cast<uint16_t>(channels);
  format.samplesPerSecond = static_cast<uint32_t>(rate);
  format.blockAlign = static_cast<uint16_t>(channels * 2);
  format.averageBytesPerSecond = static_cast<uint32_t>(rate * channels * 2);
  format.bitsPerSample = 16;
  return format;
}

// Wraps the whole vector without copying it, so the vector must stay alive and keep its size while
// the buffer is in use. Sizes are in bytes: 500 samples give 1000. Play and loop fields stay zero
// unless the caller sets them, and the default flag marks the end of the stream.
XAudio2Buffer WholeBuffer(const std::vector<int16_t>& samples, uint32_t flags = kXAudio2EndOfStream) {
  XAudio2Buffer buffer = {};
  buffer.flags = flags;
  buffer.audioBytes = static_cast<uint32_t>(samples.size() * 2);
  buffer.audioData = reinterpret_cast<const uint8_t*>(samples.data());
  return buffer;
}

class MixerTest : public ::testing::Test {
protected:
  void SetUp() override { Make(6); }
  void TearDown() override {
    if (m_engine) m_engine->Release();
    // The options are set outside the fixture, so they are cleared here to keep them from reaching
    // later tests.
    XAudio2SetTestOptions(nullptr);
  }
  // Replaces the current engine, so a test can call it again for another device layout or for
  // injected failures. Voices and the m_master value from the earlier engine must not be used
  // after that. The mastering voice keeps 6 channels whatever the device has, which is what makes
  // a 2-channel device fold them.
  void Make(int deviceChannels, bool failSources = false) {
    if (m_engine) m_engine->Release();
    m_options.manualPump = true;
    m_options.captureOutput = true;
    m_options.deviceChannels = deviceChannels;
    m_options.failSourceVoices = failSources;
    XAudio2SetTestOptions(&m_options);
    // A failed ASSERT leaves Make but not the test that called it.
    ASSERT_EQ(XAudio2Create(&m_engine, 0, 0), kXAudio2Ok);
    ASSERT_EQ(m_engine->CreateMasteringVoice(&m_master, 6, kXAudio2SampleRate, 0, 0, nullptr), kXAudio2Ok);
  }
  // The helper returns a value, so it has to use EXPECT: ASSERT compiles only in functions that
  // return void. The 4.0f is the highest frequency ratio the voice accepts.
  IXAudio2SourceVoice* Source(const XAudio2WaveFormat& format, uint32_t flags = 0, IXAudio2VoiceCallback* cb = nullptr) {
    IXAudio2SourceVoice* voice = nullptr;
    EXPECT_EQ(m_engine->CreateSourceVoice(&voice, &format, flags, 4.0f, cb, nullptr, nullptr), kXAudio2Ok);
    return voice;
  }
  // Reads one sample of the interleaved capture, with frames counted from the engine's first pass.
  // On six channels, frame 541 and channel 5 are at index 541 * 6 + 5 = 3251.
  float Out(int frame, int channel) {
    const std::vector<float> out = m_engine->GetCapturedOutput();
    return out[static_cast<size_t>(frame * m_engine->GetDeviceChannels() + channel)];
  }

  XAudio2TestOptions m_options;
  XAudio2Engine* m_engine = nullptr;
  IXAudio2MasteringVoice* m_master = nullptr;
};
}  // namespace

TEST_F(MixerTest, MonoSourceReachesBothFrontsByDefaultAndFollowsItsMatrix) {
  // 16384 / 32768 is 0.5, the level expected at both fronts.
  std::vector<int16_t> data(2000, 16384);
  IXAudio2SourceVoice* voice = Source(Pcm16(1, 44100));
  XAudio2Buffer buffer = WholeBuffer(data);
  ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), kXAudio2Ok);
  voice->Start();
  m_engine->Pump(1);
  ASSERT_EQ(m_engine->GetCapturedOutput().size(), 441u * 6);
  const float expected[6] = {0.5f, 0.5f, 0, 0, 0, 0};
  for (int c = 0; c < 6; ++c) EXPECT_FLOAT_EQ(Out(100, c), expected[c]) << c;

  // One source channel by six outputs: the last entry sends 0.5 x 0.25 = 0.125 to channel 5 and
  // nothing elsewhere.
  const float toRightBack[6] = {0, 0, 0, 0, 0, 0.25f};
  XAudio2SendDescriptor send = {0, m_master};
  XAudio2VoiceSends sends = {1, &send};
  ASSERT_EQ(voice->SetOutputVoices(&sends), kXAudio2Ok);
  ASSERT_EQ(voice->SetOutputMatrix(m_master, 1, 6, toRightBack), kXAudio2Ok);
  m_engine->Pump(1);
  for (int c = 0; c < 6; ++c) EXPECT_FLOAT_EQ(Out(441 + 100, c), c == 5 ? 0.125f : 0.0f) << c;
}

TEST_F(MixerTest, PlayBeginStartsAtThatDataFrame) {
  std::vector<int16_t> data(20000);
  // The sample value equals the frame index, so an output sample tells which data frame was
  // played. 20000 frames still fit in 16 bits.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>(i);
  IXAudio2SourceVoice* voice = Source(Pcm16(1, 44100));
  XAudio2Buffer buffer = WholeBuffer(data);
  buffer.playBegin = 11000;
  ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), kXAudio2Ok);
  voice->Start();
  m_engine->Pump(1);
  EXPECT_FLOAT_EQ(Out(0, 0), 11000.0f / 32768.0f);
  EXPECT_FLOAT_EQ(Out(5, 0), 11005.0f / 32768.0f);
}

TEST_F(MixerTest, OneShotEndsWithBufferAndStreamCallbacks) {
  std::vector<int16_t> data(500, 1000);
  RecordingVoiceCallback callback;
  CountingEngineCallback engineCallback;
  m_engine->RegisterForCallbacks(&engineCallback);
  IXAudio2SourceVoice* voice = Source(Pcm16(1, 44100), 0, &callback);
  XAudio2Buffer buffer = WholeBuffer(data);
  buffer.context = &data;
  voice->SubmitSourceBuffer(&buffer);
  voice->Start();
  m_engine->Pump(1);
  // The first pass plays 441 of the 500 frames, so 59 remain and no end may be reported yet.
  EXPECT_TRUE(callback.bufferEnds.empty());
  m_engine->Pump(2);
  ASSERT_EQ(callback.bufferEnds.size(), 1u);
  EXPECT_EQ(callback.bufferEnds[0], &data);
  EXPECT_EQ(callback.streamEnds, 1);
  EXPECT_EQ(engineCallback.passes, 3);
  XAudio2VoiceState state;
  voice->GetState(&state);
  EXPECT_EQ(state.buffersQueued, 0u);
  // Three passes render 1323 frames, but the silence after the data is not counted as played.
  EXPECT_EQ(state.samplesPlayed, 500u);
  EXPECT_NE(Out(441 + 58, 0), 0.0f);  // frame 499
  EXPECT_EQ(Out(441 + 59, 0), 0.0f);  // past the end: silence
  // The callback object dies with this function, before TearDown releases the engine, so it has to
  // be taken off the engine here.
  m_engine->UnregisterForCallbacks(&engineCallback);
}

TEST_F(MixerTest, EndlessLoopNeverEndsAndReportsEachLoop) {
  std::vector<int16_t> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>(i * 10);
  RecordingVoiceCallback callback;
  IXAudio2SourceVoice* voice = Source(Pcm16(1, 44100), 0, &callback);
  XAudio2Buffer buffer = WholeBuffer(data);
  buffer.loopLength = 100;
  buffer.loopCount = kXAudio2LoopInfinite;
  voice->SubmitSourceBuffer(&buffer);
  voice->Start();
  m_engine->Pump(10);
  EXPECT_TRUE(callback.bufferEnds.empty());
  // Ends fall after frames 100, 200 and so on up to 4400, which makes 44.
  EXPECT_EQ(callback.loopEnds, 44);  // 4410 frames over a 100-frame loop
  EXPECT_FLOAT_EQ(Out(4409, 0), 90.0f / 32768.0f);  // output frame k plays data frame k mod 100
  EXPECT_FLOAT_EQ(Out(4400, 0), 0.0f);
  XAudio2VoiceState state;
  voice->GetState(&state);
  // The count runs on through the loops and does not go back to the position within the data.
  EXPECT_EQ(state.samplesPlayed, 4410u);
}

TEST_F(MixerTest, FrequencyRatioResamplesAndIsClamped) {
  std::vector<int16_t> data(4000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>(i);
  IXAudio2SourceVoice* voice = Source(Pcm16(1, 22050));
  XAudio2Buffer buffer = WholeBuffer(data);
  voice->SubmitSourceBuffer(&buffer);
  voice->SetFrequencyRatio(2.0f);
  voice->Start();
  m_engine->Pump(1);
  EXPECT_FLOAT_EQ(Out(10, 0), 10.0f / 32768.0f);  // 22,050 Hz at ratio 2: one data frame per output frame
  // The position carries over from the first pass: 441 data frames are used up, so this pass
  // starts at data frame 441 and moves 22050 x 0.5 / 44100 = 0.25 per output frame.
  voice->SetFrequencyRatio(0.5f);
  m_engine->Pump(1);
  EXPECT_FLOAT_EQ(Out(441 + 4, 0), 442.0f / 32768.0f);  // a quarter frame per output frame
  EXPECT_FLOAT_EQ(Out(441 + 5, 0), 442.25f / 32768.0f);  // interpolated between frames
  float ratio = 0;
  // Values beyond either limit are replaced by the limit: 100 becomes the 4.0 given at creation,
  // and 0 becomes 1/1024, so playback keeps advancing.
  voice->SetFrequencyRatio(100.0f);
  voice->GetFrequencyRatio(&ratio);
  EXPECT_EQ(ratio, 4.0f);
  voice->SetFrequencyRatio(0.0f);
  voice->GetFrequencyRatio(&ratio);
  EXPECT_EQ(ratio, 1.0f / 1024.0f);
}

TEST_F(MixerTest, LowPassAtOnePassesUnchangedAndCutsBelow) {
  std::vector<int16_t> data(4410);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (i % 2) ? 8000 : -8000;  // half the sample rate
  IXAudio2SourceVoice* open = Source(Pcm16(1, 44100), kXAudio2VoiceUseFilter);
  XAudio2Buffer buffer = WholeBuffer(data);
  open->SubmitSourceBuffer(&buffer);
  XAudio2FilterParameters filter = {0, 1.0f, 1.0f};
  ASSERT_EQ(open->SetFilterParameters(&filter), kXAudio2Ok);
  open->Start();
  m_engine->Pump(1);
  // The comparison is exact, since a frequency of 1 must leave the samples untouched and not
  // merely close.
  for (int f = 0; f < 441; ++f) ASSERT_EQ(Out(f, 0), data[static_cast<size_t>(f)] / 32768.0f) << f;

  filter.frequency = 0.0126f;
  open->SetFilterParameters(&filter);
  m_engine->Pump(1);
  float peak = 0;
  // The first 200 frames of the pass are skipped to let the filter settle after the change.
  for (int f = 441 + 200; f < 882; ++f) peak = std::max(peak, std::fabs(Out(f, 0)));
  // The remaining peak must stay under 1 % of the input, a cut of at least 40 dB.
  EXPECT_LT(peak, 0.01f * 8000.0f / 32768.0f);

  IXAudio2SourceVoice* unfiltered = Source(Pcm16(1, 44100));
  // The voice was created without kXAudio2VoiceUseFilter, so it refuses filter parameters.
  EXPECT_EQ(unfiltered->SetFilterParameters(&filter), kXAudio2InvalidCall);
}

TEST_F(MixerTest, SubmixStagesRunInAscendingOrderWithTheirVolumes) {
  IXAudio2SubmixVoice* outer = nullptr;
  IXAudio2SubmixVoice* inner = nullptr;
  // outer is created first because inner's send list needs its pointer, although inner, at stage
  // 2, has to run before outer at stage 3.
  ASSERT_EQ(m_engine->CreateSubmixVoice(&outer, 6, kXAudio2SampleRate, 0, 3, nullptr, nullptr), kXAudio2Ok);
  XAudio2SendDescriptor toOuter = {0, outer};
  XAudio2VoiceSends outerSends = {1, &toOuter};
  ASSERT_EQ(m_engine->CreateSubmixVoice(&inner, 1, kXAudio2SampleRate, 0, 2, &outerSends, nullptr), kXAudio2Ok);
  outer->SetVolume(0.5f);
  inner->SetVolume(0.5f);
  const float innerMatrix[6] = {0, 0, 1, 0, 0, 0};
  ASSERT_EQ(inner->SetOutputMatrix(outer, 1, 6, innerMatrix), kXAudio2Ok);

  std::vector<int16_t> data(2000, 16384);
  IXAudio2SourceVoice* voice = Source(Pcm16(1, 44100));
  XAudio2SendDescriptor toInner = {0, inner};
  XAudio2VoiceSends sourceSends = {1, &toInner};
  voice->SetOutputVoices(&sourceSends);
  XAudio2Buffer buffer = WholeBuffer(data);
  voice->SubmitSourceBuffer(&buffer);
  voice->Start();
  m_engine->Pump(1);
  // 0.5 from the source, halved by inner and again by outer, gives 0.125. It is already there in
  // frame 0, so inner's output reached outer within the same pass.
  EXPECT_FLOAT_EQ(Out(0, 2), 0.125f);
  EXPECT_FLOAT_EQ(Out(0, 0), 0.0f);
}

TEST_F(MixerTest, StereoDeviceFoldsTheSixChannels) {
  Make(2);
  std::vector<int16_t> data(6 * 500);
  for (size_t f = 0; f < 500; ++f) {
    // Channel c holds c + 1 units of 1024, so a wrong or missing channel changes the sum.
    for (int c = 0; c < 6; ++c) data[f * 6 + static_cast<size_t>(c)] = static_cast<int16_t>(1024 * (c + 1));
  }
  IXAudio2SourceVoice* voice = Source(Pcm16(6, 44100));
  XAudio2Buffer buffer = WholeBuffer(data);
  voice->SubmitSourceBuffer(&buffer);
  voice->Start();
  m_engine->Pump(1);
  const float unit = 1024.0f / 32768.0f;
  // Left takes channel 0, the centre at 0.7071, and channels 3 and 4 at full level: 12.121 units,
  // or about 0.379. Right takes channels 1, 2, 3 and 5 in the same way: 14.121 units, or about
  // 0.441. Both stay below 1, so clipping plays no part.
  EXPECT_NEAR(Out(0, 0), unit * (1 + 0.70710678f * 3 + 4 + 5), 1e-5f);
  EXPECT_NEAR(Out(0, 1), unit * (2 + 0.70710678f * 3 + 4 + 6), 1e-5f);
}

TEST_F(MixerTest, AdpcmVoicePlaysTheDecodedBlocks) {
  // One mono block: predictor 0 (256, 0), delta 16, samples 100 then 200,
  // then codes of +1: each frame adds the current delta.
  std::vector<uint8_t> block(7 + 10, 0x11);
  block[0] = 0;
  block[1] = 16; block[2] = 0;
  block[3] = 200; block[4] = 0;  // newest
  block[5] = 100; block[6] = 0;  // oldest, played first
  XAudio2WaveFormat format = {};
  format.formatTag = kWaveFormatAdpcm;
  format.channels = 1;
  format.samplesPerSecond = 44100;
  format.blockAlign = 17;
  format.bitsPerSample = 4;
  // The 7-byte header carries two samples and the 10 bytes after it two codes each, so the block
  // has 22 frames.
  format.samplesPerBlock = static_cast<uint16_t>(AdpcmFramesPerBlock(1, 17));
  const int16_t coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  // A coefficient of 256 stands for 1.0, so predictor 0 repeats the newest sample and the code
  // adds the delta to it.
  std::memcpy(format.coefficients, coefficients, sizeof coefficients);
  IXAudio2SourceVoice* voice = Source(format);
  XAudio2Buffer buffer = {};
  buffer.audioBytes = 17;
  buffer.audioData = block.data();
  ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), kXAudio2Ok);
  voice->Start();
  m_engine->Pump(1);
  EXPECT_FLOAT_EQ(Out(0, 0), 100.0f / 32768.0f);
  EXPECT_FLOAT_EQ(Out(1, 0), 200.0f / 32768.0f);
  EXPECT_FLOAT_EQ(Out(2, 0), 216.0f / 32768.0f);  // 200 + 1 x 16
  EXPECT_FLOAT_EQ(Out(22, 0), 0.0f);             // 22 frames in the block
}

TEST_F(MixerTest, InjectedFailuresAndBadFormatsGiveNoVoice) {
  Make(6, true);
  // A non-null starting value, not to be dereferenced, shows that a failed creation writes null to
  // the pointer.
  IXAudio2SourceVoice* voice = reinterpret_cast<IXAudio2SourceVoice*>(this);
  XAudio2WaveFormat format = Pcm16(1, 44100);
  EXPECT_EQ(m_engine->CreateSourceVoice(&voice, &format, 0, 4.0f, nullptr, nullptr, nullptr), kXAudio2Fail);
  EXPECT_EQ(voice, nullptr);
  // A fresh engine without injected failures, so the next refusal comes from the format alone.
  Make(6);
  format.bitsPerSample = 8;
  EXPECT_EQ(m_engine->CreateSourceVoice(&voice, &format, 0, 4.0f, nullptr, nullptr, nullptr),
            kXAudio2InvalidArgument);
  EXPECT_EQ(m_engine->GetSourceVoiceCount(), 0);
  IXAudio2MasteringVoice* second = nullptr;
  // Make has already created the mastering voice, and the engine accepts no second one.
  EXPECT_EQ(m_engine->CreateMasteringVoice(&second, 6, kXAudio2SampleRate, 0, 0, nullptr), kXAudio2InvalidCall);
}

TEST_F(MixerTest, DestroyedVoiceNoLongerPlaysOrCallsBack) {
  std::vector<int16_t> data(100, 1000);
  RecordingVoiceCallback callback;
  IXAudio2SourceVoice* voice = Source(Pcm16(1, 44100), 0, &callback);
  XAudio2Buffer buffer = WholeBuffer(data);
  voice->SubmitSourceBuffer(&buffer);
  voice->Start();
  voice->DestroyVoice();
  // The 100 frames would have ended within this pass, so a voice still alive would show up both in
  // the callback and in the output.
  m_engine->Pump(1);
  EXPECT_EQ(m_engine->GetSourceVoiceCount(), 0);
  EXPECT_TRUE(callback.bufferEnds.empty());
  EXPECT_EQ(Out(0, 0), 0.0f);
}

TEST(XAudio2Wav, FileHoldsEveryPumpedPass) {
  char path[] = "/tmp/velmar_xaudio2_XXXXXX";
  // mkstemp writes the final name into path, which therefore has to be a writable array. The
  // descriptor is closed because the test needs just the name.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("VELMAR_AUDIO_WAV", path, 1);
  XAudio2TestOptions options;
  options.manualPump = true;
  options.deviceChannels = 2;
  XAudio2SetTestOptions(&options);
  XAudio2Engine* engine = nullptr;
  ASSERT_EQ(XAudio2Create(&engine, 0, 0), kXAudio2Ok);
  // Creation is where the path takes effect, so the variable can go before the first pass and does
  // not reach later engines.
  unsetenv("VELMAR_AUDIO_WAV");
  IXAudio2MasteringVoice* master = nullptr;
  engine->CreateMasteringVoice(&master, 6, kXAudio2SampleRate, 0, 0, nullptr);
  engine->Pump(7);
  // The engine is released before the file is read, so that the sizes are checked on the finished
  // file.
  engine->Release();
  XAudio2SetTestOptions(nullptr);
  FILE* f = std::fopen(path, "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  // A 44-byte header and 7 passes of 441 frames with 2 channels of 2 bytes: 44 + 12348 = 12392.
  EXPECT_EQ(std::ftell(f), 44 + 7 * 441 * 2 * 2);
  uint8_t header[44];
  std::fseek(f, 0, SEEK_SET);
  ASSERT_EQ(std::fread(header, 1, 44, f), 44u);
  std::fclose(f);
  std::remove(path);
  // The data size is stored little-endian at byte 40. Three of its four bytes are enough for
  // 12348.
  EXPECT_EQ(header[40] | (header[41] << 8) | (header[42] << 16), 7 * 441 * 4);
}

namespace {
// Lets a test wait (without a clock of its own) until the engine's thread has
// finished a number of passes.
class PassWaiter : public IXAudio2EngineCallback {
public:
  void OnProcessingPassStart() override {}
  // The engine's thread adds to the count under the lock that WaitFor holds while testing it, so a
  // pass cannot slip in between the test and the wait.
  void OnProcessingPassEnd() override {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_passes;
    m_changed.notify_all();
  }
  void OnCriticalError(HRESULT) override {}
  // Counts from the waiter's first pass, not from this call: if enough passes are already done it
  // returns at once. False means the time ran out.
  bool WaitFor(int passes) {
    std::unique_lock<std::mutex> hold(m_lock);
    // A generous bound so that a device that never asks fails the test
    // instead of hanging it.
    return m_changed.wait_for(hold, std::chrono::seconds(20), [&]() { return m_passes >= passes; });
  }

private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_passes = 0;
};

// The SDL2 audio driver for one test, and the device request.
class SoundDeviceTest : public ::testing::Test {
protected:
  void TearDown() override {
    XAudio2RequestSoundDevice(false);
    XAudio2SetTestOptions(nullptr);
    unsetenv("SDL_AUDIODRIVER");
  }
  // Sets the driver, the request and the options before creating the engine, since creation is
  // where the output is chosen. manualPump is left alone, so passes are not driven by the test.
  // The caller must check the result for null and release it.
  XAudio2Engine* Make(const char* driver, bool request) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    XAudio2RequestSoundDevice(request);
    m_options.captureOutput = true;
    m_options.deviceChannels = 2;
    XAudio2SetTestOptions(&m_options);
    XAudio2Engine* engine = nullptr;
    EXPECT_EQ(XAudio2Create(&engine, 0, 0), kXAudio2Ok);
    return engine;
  }
  XAudio2TestOptions m_options;
};
}  // namespace

TEST_F(SoundDeviceTest, PassesGoToTheDeviceThatAsksForThem) {
  XAudio2Engine* engine = Make("dummy", true);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->GetOutput(), kXAudio2OutputDevice) << engine->GetDeviceError();
  EXPECT_STREQ(engine->GetDeviceError(), "");
  IXAudio2MasteringVoice* master = nullptr;
  ASSERT_EQ(engine->CreateMasteringVoice(&master, 6, kXAudio2SampleRate, 0, 0, nullptr), kXAudio2Ok);
  std::vector<int16_t> tone(44100, 8192);
  IXAudio2SourceVoice* voice = nullptr;
  const XAudio2WaveFormat format = Pcm16(1, 44100);
  ASSERT_EQ(engine->CreateSourceVoice(&voice, &format, 0, 4.0f, nullptr, nullptr, nullptr), kXAudio2Ok);
  XAudio2Buffer buffer = WholeBuffer(tone);
  voice->SubmitSourceBuffer(&buffer);
  voice->Start();
  PassWaiter waiter;
  engine->RegisterForCallbacks(&waiter);
  EXPECT_EQ(engine->GetPassCount(), 0u) << "a paused device asks for nothing";
  ASSERT_EQ(engine->StartEngine(), kXAudio2Ok);
  ASSERT_TRUE(waiter.WaitFor(5));
  // Stopping first keeps the pass and frame counts from moving while they are compared.
  engine->StopEngine();
  const uint64_t passes = engine->GetPassCount();
  const uint64_t frames = engine->GetDeviceFrames();
  // Every frame handed over came from a rendered pass, and only the last
  // pass may be partly handed over.
  EXPECT_GE(passes, 5u);
  // With 5 passes of 441 frames, the device must have taken from 1765 to 2205 frames.
  EXPECT_LE(frames, passes * kXAudio2PassFrames);
  EXPECT_GT(frames, (passes - 1) * kXAudio2PassFrames);
  const std::vector<float> captured = engine->GetCapturedOutput();
  ASSERT_EQ(captured.size(), passes * kXAudio2PassFrames * 2);
  // 8192 / 32768 is 0.25, and a mono source reaches both sides at full level.
  EXPECT_NEAR(captured[0], 0.25f, 1e-6f);
  EXPECT_NEAR(captured[1], 0.25f, 1e-6f);
  // Stopped: no pass runs any more.
  EXPECT_EQ(engine->GetPassCount(), passes);
  // The waiter is a local, so it is unregistered while it still exists.
  engine->UnregisterForCallbacks(&waiter);
  engine->Release();
}

TEST_F(SoundDeviceTest, ARefusedOrUnaskedDeviceLeavesTheNullSink) {
  struct Case {
    const char* name;
    const char* driver;
    bool request;
    bool error;
  };
  // The first case asks for a device that cannot open and expects an error text. The second has a
  // usable driver but makes no request, so the null sink is the normal result and the text stays
  // empty.
  const Case cases[] = {
      {"no such driver", "velmar_no_such_driver", true, true},
      {"not asked for", "dummy", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XAudio2Engine* engine = Make(c.driver, c.request);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetOutput(), kXAudio2OutputNull);
    EXPECT_EQ(engine->GetDeviceError()[0] != '\0', c.error) << engine->GetDeviceError();
    EXPECT_EQ(engine->GetDeviceFrames(), 0u);
    engine->Release();
  }
}

// Eighty voices on short endless loops queue over a thousand loop ends in
// every pass of the engine's own thread; a one-shot voice made after them
// still gets its buffer and stream ends (without them it would play for
// ever), and no loop end is lost either.
TEST(XAudio2Callbacks, NoneIsLostWhenAPassQueuesThousands) {
  XAudio2TestOptions options;
  options.deviceChannels = 2;
  XAudio2SetTestOptions(&options);
  XAudio2Engine* engine = nullptr;
  ASSERT_EQ(XAudio2Create(&engine, 0, 0), kXAudio2Ok);
  XAudio2SetTestOptions(nullptr);
  ASSERT_EQ(engine->GetOutput(), kXAudio2OutputNull);
  IXAudio2MasteringVoice* master = nullptr;
  ASSERT_EQ(engine->CreateMasteringVoice(&master, 6, kXAudio2SampleRate, 0, 0, nullptr), kXAudio2Ok);
  const XAudio2WaveFormat format = Pcm16(1, 44100);

  const int kLoopingVoices = 80;
  const uint32_t kLoopFrames = 32;
  std::vector<int16_t> loop(kLoopFrames, 100);
  // Sized once before the voices take pointers to the elements, because growing the vector later
  // would move them.
  std::vector<RecordingVoiceCallback> loopCallbacks(kLoopingVoices);
  for (RecordingVoiceCallback& callback : loopCallbacks) {
    IXAudio2SourceVoice* voice = nullptr;
    ASSERT_EQ(engine->CreateSourceVoice(&voice, &format, 0, 4.0f, &callback, nullptr, nullptr), kXAudio2Ok);
    // No loop length is set, so the loop covers the whole 32-frame buffer, and the flags leave out
    // the end of the stream.
    XAudio2Buffer buffer = WholeBuffer(loop, 0);
    buffer.loopCount = kXAudio2LoopInfinite;
    ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), kXAudio2Ok);
    voice->Start();
  }
  std::vector<int16_t> shot(500, 1000);
  RecordingVoiceCallback shotCallback;
  IXAudio2SourceVoice* oneShot = nullptr;
  ASSERT_EQ(engine->CreateSourceVoice(&oneShot, &format, 0, 4.0f, &shotCallback, nullptr, nullptr), kXAudio2Ok);
  XAudio2Buffer buffer = WholeBuffer(shot);
  buffer.context = &shot;
  ASSERT_EQ(oneShot->SubmitSourceBuffer(&buffer), kXAudio2Ok);
  oneShot->Start();

  PassWaiter waiter;
  engine->RegisterForCallbacks(&waiter);
  ASSERT_EQ(engine->StartEngine(), kXAudio2Ok);
  // Five passes go well beyond the second, in which the 500-frame shot ends.
  ASSERT_TRUE(waiter.WaitFor(5));
  // The recording callbacks have no lock, so their counters are read after the engine has stopped.
  engine->StopEngine();
  engine->UnregisterForCallbacks(&waiter);

  // The one-shot ends in the second pass; every loop ends at each multiple
  // of its length before the last frame rendered.
  const uint64_t frames = engine->GetPassCount() * kXAudio2PassFrames;
  EXPECT_EQ(shotCallback.bufferEnds, std::vector<void*>{&shot});
  EXPECT_EQ(shotCallback.streamEnds, 1);
  XAudio2VoiceState state;
  oneShot->GetState(&state);
  EXPECT_EQ(state.buffersQueued, 0u);
  for (const RecordingVoiceCallback& callback : loopCallbacks) {
    // A loop end is reported once the next frame is rendered, hence the - 1: 5 passes are 2205
    // frames and 2204 / 32 gives 68. With 14112 frames, a multiple of 32, the count is 440 and not
    // 441.
    ASSERT_EQ(callback.loopEnds, static_cast<int>((frames - 1) / kLoopFrames));
    EXPECT_TRUE(callback.bufferEnds.empty());
  }
  engine->Release();
}
