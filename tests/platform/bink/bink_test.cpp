/*
 * Tests movie playback from file to output: a generated movie is written to a temporary directory,
 * opened through a file handle, decoded into planes the test owns and compared with the pattern
 * functions for pixels and samples. For each frame the order is start the decode, wait for it,
 * compare, then move on with BinkNextFrame. BinkTest covers picture, looping, rewinding and timing
 * by a fake clock, while BinkSoundTest adds an audio engine pumped by hand, whose played sound
 * takes over as the clock. Clock, sound system and track list are set without naming a movie, so
 * the fixtures reset them.
 */
#include "platform/bink/bink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/win32/file.h"
#include "tests/support/movie/moviefixture.h"
#include "tests/support/tempdir.h"

namespace {

const uint32_t kOpenFlags = 0x804400;

// In microseconds: at 25 frames a second one frame lasts 40,000. It moves only when a test changes
// it, so due times can be checked to the microsecond.
uint64_t g_clock = 0;
uint64_t TestClock() { return g_clock; }

// Planes of every frame buffer in plain memory, with a pitch wider than the
// plane so that rows must be placed, not copied in one block.
struct Planes {
  BinkFrameBuffers buffers = {};
  // One block for each wanted plane. When the outer vector grows, the inner ones are moved and
  // keep their heap storage, so pixel pointers handed out earlier stay valid.
  std::vector<std::vector<uint8_t>> memory;

  // Asks the movie for the plane sizes, gives memory to the planes it wants and registers the
  // result. The movie goes on updating this same structure, as the tests read its current index
  // after BinkNextFrame, so it must stay where it is while frames are decoded.
  void Attach(HBINK movie) {
    BinkGetFrameBuffersInfo(movie, &buffers);
    for (int b = 0; b < buffers.count; ++b) {
      BinkPlane* planes[4] = {&buffers.buffers[b].y, &buffers.buffers[b].cb, &buffers.buffers[b].cr,
                              &buffers.buffers[b].a};
      for (int p = 0; p < 4; ++p) {
        if (!planes[p]->wanted) continue;
        const bool chroma = p == 1 || p == 2;
        const uint32_t width = chroma ? buffers.crcbWidth : buffers.yaWidth;
        const uint32_t height = chroma ? buffers.crcbHeight : buffers.yaHeight;
        // For a movie of 64 by 48, luma rows are 64 bytes in a pitch of 80 and chroma rows 32 in a
        // pitch of 48. The 0xEE fill marks the 16 spare bytes of a row, so a write past its end
        // can be seen.
        memory.emplace_back(static_cast<size_t>(width + 16) * height, 0xEE);
        planes[p]->pixels = memory.back().data();
        planes[p]->pitch = width + 16;
      }
    }
    BinkRegisterFrameBuffers(movie, &buffers);
  }

  // Mismatches of buffer b against frame f of the pattern (frame from 0).
  int Mismatches(int b, int frame, bool alpha) const {
    const BinkPlaneSet& set = buffers.buffers[b];
    const BinkPlane* planes[4] = {&set.y, &set.cb, &set.cr, &set.a};
    int wrong = 0;
    // The index follows the order y, cb, cr, a, which TestMoviePixel also takes. An opaque movie
    // stops after three, since its alpha plane was given no memory.
    for (int p = 0; p < (alpha ? 4 : 3); ++p) {
      const bool chroma = p == 1 || p == 2;
      const uint32_t width = chroma ? buffers.crcbWidth : buffers.yaWidth;
      const uint32_t height = chroma ? buffers.crcbHeight : buffers.yaHeight;
      const uint8_t* pixels = static_cast<const uint8_t*>(planes[p]->pixels);
      // After a row's pixels the first spare byte is checked too, so an overrun by a single byte
      // counts as a mismatch.
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          if (pixels[y * planes[p]->pitch + x] != TestMoviePixel(frame, p, static_cast<int>(x), static_cast<int>(y))) {
            ++wrong;
          }
        }
        // The bytes past the row are the caller's and stay untouched.
        if (pixels[y * planes[p]->pitch + width] != 0xEE) ++wrong;
      }
    }
    return wrong;
  }
};

class BinkTest : public ::testing::Test {
protected:
  void TearDown() override {
    // The movie reads through the handle, so it is closed first.
    if (m_movie) BinkClose(m_movie);
    if (m_file) CloseHandle(m_file);
    BinkSetClockForTests(nullptr);
    BinkSetSoundTrack(0, nullptr);
  }

  // Writes the movie, opens it and keeps handle and movie in the members for TearDown. A test that
  // opens twice must close the first pair itself, or the members are overwritten. Checks are
  // EXPECT because ASSERT needs a function returning void, so callers test the result.
  HBINK Open(const TestMovieLayout& layout, uint32_t flags = kOpenFlags, int junkBefore = 0) {
    const std::string path = m_dir.Path() + "/movie.mkv";
    EXPECT_TRUE(WriteTestMovie(path, layout));
    if (junkBefore > 0) {
      // The movie placed after other bytes: it is read from the handle's position.
      FILE* in = std::fopen(path.c_str(), "rb");
      std::vector<char> bytes;
      // The int is needed: stored in a char, a 0xFF byte could not be told from EOF and would cut
      // the copy short.
      for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(static_cast<char>(c));
      std::fclose(in);
      FILE* out = std::fopen(path.c_str(), "wb");
      for (int i = 0; i < junkBefore; ++i) std::fputc('J', out);
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
    m_file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(m_file, INVALID_HANDLE_VALUE);
    if (junkBefore > 0) SetFilePointer(m_file, junkBefore, nullptr, FILE_BEGIN);
    m_movie = BinkOpen(m_file, flags);
    return m_movie;
  }

  // Returns with the planes ready to compare. A failed ASSERT leaves only this helper, not the
  // calling test.
  void DecodeFrame(uint32_t videoThread = 0, uint32_t soundThread = 1) {
    ASSERT_EQ(BinkDoFrameAsync(m_movie, videoThread, soundThread), 1);
    ASSERT_EQ(BinkDoFrameAsyncWait(m_movie, -1), 1);
  }

  ScopedTempDir m_dir;
  HANDLE m_file = nullptr;
  HBINK m_movie = nullptr;
};

TEST_F(BinkTest, OpensAndDescribesTheMovie) {
  TestMovieLayout layout;
  layout.frameRate = 25;
  ASSERT_NE(Open(layout), nullptr);
  EXPECT_EQ(m_movie->width, 64u);
  EXPECT_EQ(m_movie->height, 48u);
  EXPECT_EQ(m_movie->frames, 6u);
  EXPECT_EQ(m_movie->frameNumber, 1u);
  BinkRealtime realtime;
  BinkGetRealtime(m_movie, &realtime, 0);
  // Nothing has been decoded yet, so there is no frame to report, although frameNumber already
  // stands at 1, the frame to be decoded next.
  EXPECT_EQ(realtime.frameNumber, kBinkNoFrame);
  EXPECT_EQ(realtime.frameRate / realtime.frameRateDivisor, 25u);
  BinkFrameBuffers buffers;
  BinkGetFrameBuffersInfo(m_movie, &buffers);
  EXPECT_EQ(buffers.count, 2);
  // Chroma is halved both ways: 64 by 48 becomes 32 by 24.
  EXPECT_EQ(buffers.crcbWidth, 32u);
  EXPECT_EQ(buffers.crcbHeight, 24u);
  EXPECT_EQ(buffers.buffers[0].y.wanted, 1);
  EXPECT_EQ(buffers.buffers[0].a.wanted, 0);
}

TEST_F(BinkTest, EveryPlaneOfEveryFrameArrivesExactlyAndTheMovieLoops) {
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "alpha" : "opaque");
    TestMovieLayout layout;
    layout.alpha = alpha;
    ASSERT_NE(Open(layout), nullptr);
    Planes planes;
    planes.Attach(m_movie);
    EXPECT_EQ(planes.buffers.buffers[0].a.wanted, alpha ? 1 : 0);
    // The second pass follows without a rewind, so it passes only if BinkNextFrame wraps from
    // frame 6 to frame 1.
    for (int pass = 0; pass < 2; ++pass) {
      for (int f = 0; f < 6; ++f) {
        // The two buffers take turns over the whole run: frame 5 of the first pass goes to 5 % 2 =
        // 1, and frame 0 of the second to (6 + 0) % 2 = 0.
        const uint32_t target = (pass * 6 + f) % 2;
        DecodeFrame();
        EXPECT_EQ(planes.Mismatches(static_cast<int>(target), f, alpha), 0) << "frame " << f;
        BinkRealtime realtime;
        BinkGetRealtime(m_movie, &realtime, 0);
        // The movie counts frames from 1, the pattern from 0.
        EXPECT_EQ(realtime.frameNumber, static_cast<uint32_t>(f + 1));
        BinkNextFrame(m_movie);
      }
      EXPECT_EQ(m_movie->frameNumber, 1u);  // after the last frame: frame 1 again
    }
    // The next round opens a new movie into the same members; clearing them also keeps TearDown
    // from closing twice after the last round.
    BinkClose(m_movie);
    m_movie = nullptr;
    CloseHandle(m_file);
    m_file = nullptr;
  }
}

TEST_F(BinkTest, DecoderThreadsDecodeAndPlanesChangeOnlyDuringADecode) {
  ASSERT_EQ(BinkStartAsyncThread(0, nullptr), 1);
  ASSERT_EQ(BinkStartAsyncThread(1, nullptr), 1);
  ASSERT_NE(Open(TestMovieLayout()), nullptr);
  Planes planes;
  planes.Attach(m_movie);
  DecodeFrame(0, 1);
  EXPECT_EQ(BinkWait(m_movie), 0);
  EXPECT_EQ(planes.Mismatches(0, 0, false), 0);
  // A deep copy of the pixels: moving to the next frame may switch the current buffer but must not
  // write to either one.
  const std::vector<std::vector<uint8_t>> before = planes.memory;
  BinkNextFrame(m_movie);
  EXPECT_EQ(planes.buffers.current, 1u);
  EXPECT_EQ(planes.memory, before);
  DecodeFrame(0, 1);
  EXPECT_EQ(planes.Mismatches(1, 1, false), 0);
  EXPECT_EQ(planes.Mismatches(0, 0, false), 0);  // the shown frame stays
  BinkRequestStopAsyncThread(0);
  BinkRequestStopAsyncThread(1);
  BinkWaitStopAsyncThread(0);
  BinkWaitStopAsyncThread(1);
  // Without threads the decode runs on the caller.
  BinkNextFrame(m_movie);
  DecodeFrame(0, 1);
  // The third frame comes round to buffer 0 again, as 2 % 2 = 0.
  EXPECT_EQ(planes.Mismatches(0, 2, false), 0);
}

TEST_F(BinkTest, GotoFrameOneRewinds) {
  ASSERT_NE(Open(TestMovieLayout()), nullptr);
  Planes planes;
  planes.Attach(m_movie);
  for (int f = 0; f < 3; ++f) {
    DecodeFrame();
    BinkNextFrame(m_movie);
  }
  BinkGoto(m_movie, 1, 0);
  EXPECT_EQ(m_movie->frameNumber, 1u);
  DecodeFrame();
  // The target is read from the current index, so the test does not fix which buffer a rewind
  // decodes into after three switches.
  EXPECT_EQ(planes.Mismatches(static_cast<int>(planes.buffers.current), 0, false), 0);
}

TEST_F(BinkTest, RefusesWhatIsNoMovieAndReadsFromTheHandlesPosition) {
  // Flags without the file-handle open.
  EXPECT_EQ(Open(TestMovieLayout(), 0x4400), nullptr);
  // The refused open left m_movie null but the handle open, and the later Open would overwrite it.
  CloseHandle(m_file);
  m_file = nullptr;
  // Bytes that are no movie.
  const std::string junk = m_dir.Path() + "/junk.bin";
  FILE* out = std::fopen(junk.c_str(), "wb");
  for (int i = 0; i < 5000; ++i) std::fputc(i * 7, out);
  std::fclose(out);
  HANDLE file = CreateFileA(junk.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(BinkOpen(file, kOpenFlags), nullptr);
  // A refused open leaves the handle with the caller, who still has to close it.
  CloseHandle(file);
  // A movie after 300 other bytes, with the handle standing at it.
  ASSERT_NE(Open(TestMovieLayout(), kOpenFlags, 300), nullptr);
  Planes planes;
  planes.Attach(m_movie);
  DecodeFrame();
  EXPECT_EQ(planes.Mismatches(0, 0, false), 0);
}

// Paced by frames (a run on a fixed frame clock) the wait ends with the
// decode: a frame not yet due would never come due while the caller waits.
TEST_F(BinkTest, PacedByFramesTheWaitIsForTheDecodeAlone) {
  BinkSetClockForTests(TestClock);
  g_clock = 1000000;
  TestMovieLayout layout;
  layout.frameRate = 25;
  ASSERT_NE(Open(layout), nullptr);
  DecodeFrame();
  BinkNextFrame(m_movie);  // frame 2 is due at 40 ms
  EXPECT_EQ(BinkWait(m_movie), 1);
  BinkPacedByFrames(true);
  EXPECT_EQ(BinkWait(m_movie), 0);
  // The switch names no movie, so it is turned back here; the last check shows that waiting by the
  // clock resumes.
  BinkPacedByFrames(false);
  EXPECT_EQ(BinkWait(m_movie), 1);
}

TEST_F(BinkTest, SkipsByTheClockWithoutSound) {
  BinkSetClockForTests(TestClock);
  g_clock = 1000000;
  TestMovieLayout layout;
  layout.frameRate = 25;  // 40 ms a frame
  ASSERT_NE(Open(layout), nullptr);
  EXPECT_EQ(BinkShouldSkip(m_movie), 0);  // not started
  DecodeFrame();
  BinkNextFrame(m_movie);  // frame 2 is due at 40 ms, late after 80 ms
  EXPECT_EQ(BinkWait(m_movie), 1);
  // At exactly 40 ms the frame is due, so the wait ends, but it is not yet late.
  g_clock += 40000;
  EXPECT_EQ(BinkWait(m_movie), 0);
  EXPECT_EQ(BinkShouldSkip(m_movie), 0);
  // Now 80 ms have passed, which is the limit itself and still in time; the one microsecond added
  // next makes the frame late.
  g_clock += 40000;
  EXPECT_EQ(BinkShouldSkip(m_movie), 0);
  g_clock += 1;
  EXPECT_EQ(BinkShouldSkip(m_movie), 1);
  // The frame was already late by 1 microsecond. While paused it is not to be skipped, whatever
  // the clock does.
  BinkPause(m_movie, 1);
  g_clock += 500000;
  EXPECT_EQ(BinkShouldSkip(m_movie), 0);
  BinkPause(m_movie, 0);  // the paused time does not count
  EXPECT_EQ(BinkShouldSkip(m_movie), 1);
  // Taking back 1 microsecond returns to exactly 80 ms, which proves that the whole 500,000 of the
  // pause was left out.
  g_clock -= 1;
  EXPECT_EQ(BinkShouldSkip(m_movie), 0);
}

class BinkSoundTest : public BinkTest {
protected:
  // The order matters: the test options come before the engine they shape, DirectSoundCreate8
  // fails without an engine, and sound system and track list must be in place before a test opens
  // its movie. With six device channels a bin can be checked on a channel of its own.
  void SetUp() override {
    XAudio2TestOptions options;
    options.manualPump = true;
    options.captureOutput = true;
    options.deviceChannels = 6;
    XAudio2SetTestOptions(&options);
    ASSERT_EQ(XAudio2Create(&m_engine, 0, 0), kXAudio2Ok);
    ASSERT_EQ(m_engine->CreateMasteringVoice(&m_master, 6, kXAudio2SampleRate, 0, 0, nullptr), kXAudio2Ok);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &m_sound, nullptr), kDirectSoundOk);
    ASSERT_EQ(BinkSetSoundSystem(BinkOpenDirectSound, reinterpret_cast<uintptr_t>(m_sound)), 1);
    const uint32_t tracks[4] = {0, 1, 2, 3};
    BinkSetSoundTrack(4, tracks);
  }
  void TearDown() override {
    // Closes the movie while the sound system it plays through still exists; sound and engine are
    // released after it.
    BinkTest::TearDown();
    if (m_movie) m_movie = nullptr;
    BinkSetSoundSystem(nullptr, 0);
    m_sound->Release();
    m_engine->Release();
    XAudio2SetTestOptions(nullptr);
  }
  // Samples are interleaved, six to a frame: frame 10, channel 2 is at 10 * 6 + 2 = 62.
  float Out(int frame, int channel) {
    return m_captured[static_cast<size_t>(frame) * 6 + static_cast<size_t>(channel)];
  }

  XAudio2Engine* m_engine = nullptr;
  IXAudio2MasteringVoice* m_master = nullptr;
  IDirectSound8* m_sound = nullptr;
  std::vector<float> m_captured;
};

TEST_F(BinkSoundTest, ALoneStereoStreamPlaysAsTheFrontPair) {
  TestMovieLayout layout;
  layout.soundChannels = {2};
  ASSERT_NE(Open(layout), nullptr);
  EXPECT_EQ(BinkGetAudioTrackCount(m_movie), 1);
  const uint32_t front[2] = {0, 1};
  const int32_t unity[2] = {32768, 32768};
  // The calls name track 3 although the movie has a single track; the mono streams of the next
  // test are named 0 and 1.
  BinkSetMixBinVolumes(m_movie, 3, front, unity, 2);
  BinkSetVolume(m_movie, 3, 32768);
  DecodeFrame();
  m_engine->Pump(20);
  m_captured = m_engine->GetCapturedOutput();
  // A pump plays 441 frames, 10 ms of sound, so 20 pumps give 8,820 frames or 52,920 floats. One
  // decoded video frame has to queue that much sound.
  ASSERT_GE(m_captured.size(), 20u * 441 * 6);
  int wrong = 0;
  for (int f = 0; f < 20 * 441; ++f) {
    // The comparison is exact: at unity volume, 32768, a sample must come through without
    // rounding.
    for (int c = 0; c < 2; ++c) wrong += Out(f, c) != TestMovieSample(0, c, f) / 32768.0f;
    for (int c = 2; c < 6; ++c) wrong += Out(f, c) != 0.0f;
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(BinkSoundTest, TracksReachOnlyTheirBinsAtTheirVolumes) {
  TestMovieLayout layout;
  layout.soundChannels = {1, 1};  // tracks 0 and 1
  ASSERT_NE(Open(layout), nullptr);
  EXPECT_EQ(BinkGetAudioTrackCount(m_movie), 2);
  const uint32_t centre = 2;
  const uint32_t lfe = 3;
  const int32_t unity = 32768;
  const int32_t off = 0;
  BinkSetMixBinVolumes(m_movie, 0, &centre, &unity, 1);
  // Half of 32768, so with its bin at unity the track arrives at 0.5. Track 1 has its bin at zero
  // and must stay silent.
  BinkSetVolume(m_movie, 0, 16384);
  BinkSetMixBinVolumes(m_movie, 1, &lfe, &off, 1);
  EXPECT_EQ(BinkGetMixBinVolumeForTests(m_movie, 0, 2), 32768);
  EXPECT_EQ(BinkGetTrackVolumeForTests(m_movie, 0), 16384);
  DecodeFrame();
  m_engine->Pump(10);
  m_captured = m_engine->GetCapturedOutput();
  int wrong = 0;
  for (int f = 0; f < 10 * 441; ++f) {
    for (int c = 0; c < 6; ++c) {
      const float expected = c == 2 ? TestMovieSample(0, 0, f) / 32768.0f * 0.5f : 0.0f;
      // Allows one step of a 16-bit sample for rounding in the scaled path.
      wrong += std::fabs(Out(f, c) - expected) > 1.0f / 32768.0f;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(BinkSoundTest, PlaybackIsLateByTheSoundPlayed) {
  TestMovieLayout layout;
  layout.frameRate = 25;
  layout.soundChannels = {2};
  ASSERT_NE(Open(layout), nullptr);
  DecodeFrame();
  BinkNextFrame(m_movie);  // frame 2 is due at 40 ms, late after 80 ms = 3,528 frames of sound
  // Three pumps play 1,323 frames, short of the 1,764 that make 40 ms, so frame 2 is not due.
  m_engine->Pump(3);
  EXPECT_EQ(BinkWait(m_movie), 1);
  m_engine->Pump(1);  // 1,764 played
  EXPECT_EQ(BinkWait(m_movie), 0);
  m_engine->Pump(4);  // 3,528 played
  EXPECT_EQ(BinkShouldSkip(m_movie), 0);
  // 3,969 frames are now played, past the limit of 3,528, so the frame counts as late.
  m_engine->Pump(1);
  EXPECT_EQ(BinkShouldSkip(m_movie), 1);
}

TEST(DirectSound, NeedsAnEngineAndFoldsBinsOntoStereo) {
  IDirectSound8* sound = nullptr;
  EXPECT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), kDirectSoundNoDriver);
  XAudio2TestOptions options;
  options.manualPump = true;
  options.captureOutput = true;
  options.deviceChannels = 2;
  XAudio2SetTestOptions(&options);
  XAudio2Engine* engine = nullptr;
  ASSERT_EQ(XAudio2Create(&engine, 0, 0), kXAudio2Ok);
  IXAudio2MasteringVoice* master = nullptr;
  ASSERT_EQ(engine->CreateMasteringVoice(&master, 2, kXAudio2SampleRate, 0, 0, nullptr), kXAudio2Ok);
  ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), kDirectSoundOk);
  EXPECT_EQ(sound->SetCooperativeLevel(nullptr, kDirectSoundPriority), kDirectSoundOk);
  std::vector<float> bins(441 * 6, 0.0f);
  for (int f = 0; f < 441; ++f) {
    bins[f * 6 + 2] = 0.5f;   // centre
    bins[f * 6 + 3] = 0.25f;  // LFE: dropped on stereo
  }
  ASSERT_EQ(sound->SubmitBins(bins.data(), 441), kDirectSoundOk);
  engine->Pump(1);
  const std::vector<float> out = engine->GetCapturedOutput();
  // The centre goes to both sides at about 0.354 each; any LFE mixed in would push the value out
  // of the tolerance.
  EXPECT_NEAR(out[0], 0.5f * 0.70710677f, 1e-4);
  EXPECT_NEAR(out[1], 0.5f * 0.70710677f, 1e-4);
  EXPECT_EQ(sound->GetFramesPlayed(), 441u);
  // The queue holds about two seconds and refuses more.
  std::vector<float> long_(44100 * 3 * 6, 0.0f);
  // Three seconds are 132,300 frames, more than the queue can take even when it is empty.
  EXPECT_EQ(sound->SubmitBins(long_.data(), 44100 * 3), kDirectSoundBufferFull);
  sound->Release();
  engine->Release();
  XAudio2SetTestOptions(nullptr);
}

}  // namespace
