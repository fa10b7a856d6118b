/*
 * Tests movie playback with recorded Direct3D 9 calls, a test clock and generated movies whose
 * pixels and samples can be computed again for comparison. The base fixture opens a movie from a
 * temporary directory and a test then drives Play, Render, Pause and Stop. A render finishes the
 * decode in flight, shows that frame and starts the next in the other of two texture buffers, so
 * the order of calls decides which frame a check sees. Derived fixtures add a captured sound
 * output or a running sound system.
 */
#include "libs/adapter/streamedbinkmovie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"
#include "tests/support/logcapture.h"
#include "tests/support/movie/moviefixture.h"
#include "tests/support/tempdir.h"
#include "platform/dsound/dsound.h"
#include "platform/xaudio2/xaudio2.h"
#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"
#include <memory>

namespace {

// Playback time in microseconds, which stands still unless a test moves it, so frames are not
// skipped as late by default.
uint64_t g_clock = 0;
uint64_t TestClock() { return g_clock; }

// The fixture's plane numbers for ours (Y, cR, cB, A).
const int kFixturePlane[4] = {0, 2, 1, 3};

// The text carried by the pixel shader bound for the frame's draw, and the
// blending switch then.
std::string BoundPixelShaderText(uint32_t* blending = nullptr) {
  // The last pixel shader set before the first draw counts; a null one gives "(none)", as does
  // none set. The blending result stays untouched when no call sets it, so callers start it at 7,
  // which is neither on nor off.
  const IDirect3DPixelShader9* shader = nullptr;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
    if (call.kind == D3D9_DRAW_PRIMITIVE_UP) break;
    if (call.kind == D3D9_SET_PIXEL_SHADER) shader = static_cast<const IDirect3DPixelShader9*>(call.object);
    if (call.kind == D3D9_SET_RENDER_STATE && call.a == D3DRS_ALPHABLENDENABLE && blending) *blending = call.b;
  }
  return shader ? D3DXGetShaderText(shader->GetCode().data()) : "(none)";
}

// Owns one movie at a time. A test that opens several deletes each and nulls the pointer before
// the next Open.
class StreamedBinkMovieTest : public GfxTest {
protected:
  void SetUp() override {
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    GfxTest::SetUp();
    ResetFileSystem();
    CreateWindowed();
    BinkSetClockForTests(TestClock);
    g_clock = 5000000;
  }
  // The movie goes first, while the device and the test clock are still in place. Tests may have
  // deleted it already, provided that they reset the pointer.
  void TearDown() override {
    delete movie;
    movie = nullptr;
    BinkSetClockForTests(nullptr);
    ResetFileSystem();
    GfxTest::TearDown();
  }
  // A failed write leaves the pointer untouched. Otherwise the new movie replaces it without
  // deleting an old one, and stays there even when its Open fails, so that TearDown deletes it.
  bool Open(const TestMovieLayout& layout, const char* name = "movie.mkv") {
    if (!WriteTestMovie(dir.Path() + "/" + name, layout)) return false;
    movie = new StreamedBinkMovie();
    movie->SetFileName((std::string("/") + name).c_str());
    return movie->Open(false);
  }
  // Mismatching bytes of frame buffer b against pattern frame f.
  int Mismatches(uint32_t b, int frame, bool alpha) {
    const BinkTextureSet& set = movie->GetTextureSet();
    int wrong = 0;
    for (int p = 0; p < (alpha ? 4 : 3); ++p) {
      IDirect3DTexture9* texture = set.textures[b][p].texture;
      // Negative rather than 0, so that a missing texture cannot pass as a perfect match.
      if (!texture) return -1;
      IDirect3DSurface9* level = nullptr;
      texture->GetSurfaceLevel(0, &level);
      for (uint32_t y = 0; y < level->GetHeight(); ++y)
        for (uint32_t x = 0; x < level->GetWidth(); ++x)
          wrong += level->GetBits()[y * level->GetPitch() + x] !=
                   TestMoviePixel(frame, kFixturePlane[p], static_cast<int>(x), static_cast<int>(y));
      level->Release();
    }
    return wrong;
  }
  // Finds out by trying: locking a level that is already locked fails. A lock that succeeds is
  // undone at once, so the probe leaves the texture as it was.
  bool Locked(uint32_t b, int p) {
    D3DLOCKED_RECT locked;
    IDirect3DTexture9* texture = movie->GetTextureSet().textures[b][p].texture;
    if (texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return true;
    texture->UnlockRect(0);
    return false;
  }

  ScopedTempDir dir;
  StreamedBinkMovie* movie = nullptr;
};

TEST_F(StreamedBinkMovieTest, OpeningMakesA8TexturesPerWantedPlane) {
  TestMovieLayout layout;
  layout.alpha = true;
  ASSERT_TRUE(Open(layout));
  EXPECT_TRUE(movie->IsOpen());
  EXPECT_EQ(GetCurrentMovie(), movie);
  const BinkTextureSet& set = movie->GetTextureSet();
  ASSERT_EQ(set.buffers.count, 2);
  for (int b = 0; b < 2; ++b) {
    // Chroma planes have half the luma size both ways: 64 x 48 = 3072 bytes for Y and A, 32 x 24 =
    // 768 for each chroma plane.
    const uint32_t sizes[4][2] = {{64, 48}, {32, 24}, {32, 24}, {64, 48}};
    for (int p = 0; p < 4; ++p) {
      IDirect3DTexture9* texture = set.textures[b][p].texture;
      ASSERT_NE(texture, nullptr);
      EXPECT_EQ(texture->GetLevelCount(), 1u);
      IDirect3DSurface9* level = nullptr;
      texture->GetSurfaceLevel(0, &level);
      D3DSURFACE_DESC desc;
      level->GetDesc(&desc);
      EXPECT_EQ(desc.Format, D3DFMT_A8);
      EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
      EXPECT_EQ(desc.Width, sizes[p][0]);
      EXPECT_EQ(desc.Height, sizes[p][1]);
      EXPECT_EQ(set.textures[b][p].size, sizes[p][0] * sizes[p][1]);
      level->Release();
    }
  }
  movie->Close();
  EXPECT_FALSE(movie->IsOpen());
  EXPECT_EQ(GetCurrentMovie(), nullptr);
  EXPECT_EQ(movie->GetTextureSet().textures[0][0].texture, nullptr);
}

// One movie object takes both failures in turn, so the first must leave it fit for another Open.
// The messages tell a file that cannot be opened from one that is no movie.
TEST_F(StreamedBinkMovieTest, OpenFailuresCloseTheMovie) {
  LogCapture log;
  movie = new StreamedBinkMovie();
  movie->SetFileName("/missing.mkv");
  EXPECT_FALSE(movie->Open(false));
  EXPECT_FALSE(movie->IsOpen());
  EXPECT_EQ(GetCurrentMovie(), nullptr);
  FILE* junk = fopen((dir.Path() + "/junk.mkv").c_str(), "wb");
  fputs("this is no movie at all", junk);
  fclose(junk);
  movie->SetFileName("/junk.mkv");
  EXPECT_FALSE(movie->Open(false));
  EXPECT_FALSE(movie->IsOpen());
  const std::string text = log.Text();
  EXPECT_NE(text.find("Could not open movie file (/missing.mkv)!\n"), std::string::npos);
  EXPECT_NE(text.find("Could not open bink movie file (/junk.mkv)!\n"), std::string::npos);
}

// Play already starts the decode of frame 0, so the first render has a picture to show. Each later
// frame is decoded into the buffer that is not being shown.
TEST_F(StreamedBinkMovieTest, EachPlaneOfEachFrameArrivesOneFrameAhead) {
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
    TestMovieLayout layout;
    layout.alpha = alpha;
    ASSERT_TRUE(Open(layout, alpha ? "a.mkv" : "b.mkv"));
    movie->Play();
    EXPECT_TRUE(movie->IsPlaying());
    EXPECT_TRUE(movie->IsDecodePending());
    for (int frame = 0; frame < 6; ++frame) {
      movie->Render();
      const uint32_t shown = movie->GetShownBuffer();
      EXPECT_EQ(Mismatches(shown, frame, alpha), 0) << "frame " << frame;
      // The frames are 0 to 5; after the last one nothing is left to decode, so these checks stop
      // at frame 4.
      if (frame < 5) {
        // The next frame is in flight in the other buffer, its planes locked.
        EXPECT_TRUE(movie->IsDecodePending());
        EXPECT_NE(movie->GetTextureSet().buffers.current, shown);
        EXPECT_TRUE(Locked(movie->GetTextureSet().buffers.current, StreamedBinkMovie::PLANE_Y));
      }
    }
    // Not looping: the render after the last frame's decode stopped it.
    EXPECT_FALSE(movie->IsPlaying());
    EXPECT_FALSE(movie->IsDecodePending());
    EXPECT_FALSE(Locked(0, StreamedBinkMovie::PLANE_Y));
    EXPECT_FALSE(Locked(1, StreamedBinkMovie::PLANE_CB));
    EXPECT_EQ(movie->GetBink()->frameNumber, 1u) << "rewound";
    delete movie;
    movie = nullptr;
  }
}

TEST_F(StreamedBinkMovieTest, ALoopingMovieGoesOnFromFrameOne) {
  ASSERT_TRUE(Open(TestMovieLayout()));
  movie->SetLooping(true);
  movie->Play();
  for (int frame = 0; frame < 8; ++frame) {
    movie->Render();
    // Six frames repeat: render 6 shows pattern frame 0 again and render 7 frame 1.
    EXPECT_EQ(Mismatches(movie->GetShownBuffer(), frame % 6, false), 0) << "render " << frame;
  }
  EXPECT_TRUE(movie->IsPlaying());
}

// Playback a second behind: the frames up to the last are skipped, and a
// movie that does not loop ends on its last frame instead of starting over.
TEST_F(StreamedBinkMovieTest, ALateMovieSkipsToItsLastFrameAndEndsThere) {
  ASSERT_TRUE(Open(TestMovieLayout()));
  movie->Play();
  // At 25 frames a second this is 25 frames, more than the movie's six, so its end limits the
  // skip.
  g_clock += 1000000;
  movie->Render();
  EXPECT_TRUE(movie->IsPlaying());
  EXPECT_EQ(movie->GetBink()->frameNumber, 6u) << "frames 2 to 5 skipped, the last one in flight";
  g_clock += 1000000;
  movie->Render();
  EXPECT_FALSE(movie->IsPlaying()) << "the render after the last frame's decode stops the movie";
  EXPECT_EQ(Mismatches(movie->GetShownBuffer(), 5, false), 0) << "the last frame is shown";
}

// Stop and Pause before playing, and Play while playing, are refused with a log line and no change
// of state. The frame numbers then show which calls start or finish a decode.
TEST_F(StreamedBinkMovieTest, StopRewindsAndWrongStateCallsChangeNothing) {
  LogCapture log;
  ASSERT_TRUE(Open(TestMovieLayout()));
  movie->Stop();
  movie->Pause(true);
  EXPECT_FALSE(movie->IsPlaying());
  EXPECT_FALSE(movie->IsPaused());
  EXPECT_FALSE(movie->IsDecodePending());
  movie->Play();
  movie->Play();
  movie->Render();
  movie->Render();
  movie->Render();
  // Play put frame 1 in flight and each of three renders moved on by one: 1 + 3 = 4. The second
  // Play added nothing.
  EXPECT_EQ(movie->GetBink()->frameNumber, 4u);
  movie->Pause(true);
  EXPECT_TRUE(movie->IsPaused());
  EXPECT_FALSE(movie->IsDecodePending()) << "a pause finishes the decode in flight";
  movie->Render();
  // Finishing frame 4 moves the number to 5; the paused render starts no decode, so it goes no
  // further.
  EXPECT_EQ(movie->GetBink()->frameNumber, 5u) << "a paused movie does not advance";
  movie->Pause(false);
  EXPECT_TRUE(movie->IsDecodePending());
  movie->Stop();
  EXPECT_FALSE(movie->IsPlaying());
  EXPECT_EQ(movie->GetBink()->frameNumber, 1u);
  movie->Play();
  movie->Render();
  EXPECT_EQ(Mismatches(movie->GetShownBuffer(), 0, false), 0) << "playing again starts at frame 1";
  const std::string text = log.Text();
  EXPECT_NE(text.find("Movie was not playing - ignoring stop request!"), std::string::npos);
  EXPECT_NE(text.find("Movie was not playing - ignoring pause request!"), std::string::npos);
  EXPECT_NE(text.find("Movie was already playing - ignoring play request!"), std::string::npos);
  EXPECT_NE(text.find("[Movie] Playing /movie.mkv, frame rate = 25.00Hz\n"), std::string::npos);
}

TEST_F(StreamedBinkMovieTest, PlayingMoviePausesWhileTheApplicationIsInactive) {
  ASSERT_TRUE(Open(TestMovieLayout()));
  LogCapture log;
  FollowMovieActivation(nullptr, false);
  EXPECT_FALSE(movie->IsPaused()) << "a movie that does not play is left alone";
  movie->Play();
  FollowMovieActivation(nullptr, false);
  EXPECT_TRUE(movie->IsPaused());
  movie->Render();
  EXPECT_EQ(movie->GetBink()->frameNumber, 2u) << "paused: the frame decoded at play is shown, no further one";
  FollowMovieActivation(nullptr, true);
  EXPECT_FALSE(movie->IsPaused());
  EXPECT_TRUE(movie->IsDecodePending());
  EXPECT_EQ(log.Text().find("Movie was not playing"), std::string::npos);
}

TEST_F(StreamedBinkMovieTest, PlayTimeIsWholeSecondsOfTheLastDecodedFrame) {
  TestMovieLayout layout;
  // Four frames a second make the cut to whole seconds visible: frame 2 is at 0.5 and gives 0,
  // frame 4 gives 1, frame 6 is at 1.5 and still gives 1.
  layout.frameRate = 4;
  ASSERT_TRUE(Open(layout));
  EXPECT_EQ(movie->GetPlayTime(), 0.0f) << "no frame yet";
  movie->Play();
  // Each render finishes one decode and starts the next; a pause finishes
  // the one in flight, a resume starts another.
  const float expected[3] = {0.0f, 1.0f, 1.0f};  // frames 2, 4 and 6 at 4 per second
  for (float seconds : expected) {
    movie->Render();
    movie->Pause(true);
    EXPECT_EQ(movie->GetPlayTime(), seconds);
    movie->Pause(false);
  }
}

TEST_F(StreamedBinkMovieTest, AWiderMovieIsLetterboxed) {
  struct Case {
    int width, height;
    float aspect;
    float x, y, sx, sy;
  } cases[] = {
      // 640 x 360 is 16:9: a 64 x 36 movie fills it.
      {64, 36, 16.0f / 9, 0, 0, 10, 10},
      // 16:9 on a 4:3 image: D = (4/3) / (16/9) x 360 / 36 = 7.5, bars of (360 - 36 x 7.5) / 2.
      {64, 36, 4.0f / 3, 0, (360 - 36 * 7.5f) / 2, 10, 7.5f},
  };
  for (const Case& c : cases) {
    TestMovieLayout layout;
    layout.width = c.width;
    layout.height = c.height;
    ASSERT_TRUE(Open(layout));
    gfx->SetScreenAspectRatio(c.aspect);
    movie->Play();
    Recorder().Clear();
    movie->Render();
    float x, y, sx, sy;
    movie->GetQuad(&x, &y, &sx, &sy);
    EXPECT_NEAR(x, c.x, 1e-3);
    EXPECT_NEAR(y, c.y, 1e-3);
    EXPECT_NEAR(sx, c.sx, 1e-4);
    EXPECT_NEAR(sy, c.sy, 1e-4);
    const std::vector<D3D9Call> draws = CallsOf(D3D9_DRAW_PRIMITIVE_UP);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].a, static_cast<uint32_t>(D3DPT_TRIANGLESTRIP));
    // Four strip vertices of six floats, with the texture coordinates at 4 and 5. The size is
    // checked before the copy because memcpy would read past a shorter block.
    float v[4][6];
    ASSERT_EQ(draws[0].bytes.size(), sizeof(v));
    memcpy(v, draws[0].bytes.data(), sizeof(v));
    // The last vertex is the lower right corner. In the second case it is at 64 x 10 = 640 and 45
    // + 36 x 7.5 = 315, leaving a bar of 45 below.
    EXPECT_NEAR(v[3][0], c.x + c.width * c.sx, 1e-3);
    EXPECT_NEAR(v[3][1], c.y + c.height * c.sy, 1e-3);
    EXPECT_EQ(v[3][4], 1.0f);
    EXPECT_EQ(v[3][5], 1.0f);
    EXPECT_EQ(Device()->GetPixelConstant(0)[3], 1.0f);
    uint32_t blending = 7;
    BoundPixelShaderText(&blending);
    EXPECT_EQ(blending, 0u) << "opaque and no alpha plane";
    delete movie;
    movie = nullptr;
  }
}

// Full volume is the integer 32768: 0.5 gives 16384, and 3.0 is held at 32768. Each track feeds
// just the bins of its own speakers, so the wanted tables are zero elsewhere.
TEST_F(StreamedBinkMovieTest, VolumesGoToTheTracksBins) {
  TestMovieLayout layout;
  layout.soundChannels = {1, 1, 2, 2};
  ASSERT_TRUE(Open(layout));
  HBINK bink = movie->GetBink();
  ASSERT_EQ(BinkGetAudioTrackCount(bink), 4);
  struct Case {
    float volume;
    int32_t expected;
  } cases[] = {{1.0f, 32768}, {0.5f, 16384}, {3.0f, 32768}, {0.0f, 0}};
  for (const Case& c : cases) {
    movie->SetVolume(c.volume);
    movie->UpdateVolumes();
    // Track 3 (English) is the front pair, 0 the centre, 2 the back pair.
    const int32_t want[4][6] = {{0, 0, c.expected, 0, 0, 0},
                                {0, 0, 0, 0, 0, 0},  // LFE: silent on a stereo (or no) sound system
                                {0, 0, 0, 0, c.expected, c.expected},
                                {c.expected, c.expected, 0, 0, 0, 0}};
    for (uint32_t t = 0; t < 4; ++t) {
      for (uint32_t b = 0; b < 6; ++b)
        EXPECT_EQ(BinkGetMixBinVolumeForTests(bink, t, b), want[t][b]) << "volume " << c.volume << " track " << t << " bin " << b;
      EXPECT_EQ(BinkGetTrackVolumeForTests(bink, t), t == 1 ? 0 : c.expected);
    }
  }
}

TEST(MovieSoundTracks, CentreLfeBackAndTheSpokenFrontPair) {
  const uint32_t* tracks = GetMovieSoundTracks(false);
  ASSERT_NE(tracks, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(tracks, tracks + 4), (std::vector<uint32_t>{0, 1, 2, 3}));
  // Without a platform the language is English.
  tracks = GetMovieSoundTracks(true);
  EXPECT_EQ(tracks[3], 3u);
}

TEST(MovieShader, TheColourConversionMapsVideoRangeToFullRange) {
  float rgb[3];
  // The arguments are Y, cR, cB. White is Y 235 and black Y 16, and 128 is neutral chroma, so the
  // three colours must come out alike.
  MovieYuvToRgb(235 / 255.0f, 128 / 255.0f, 128 / 255.0f, rgb);
  for (float c : rgb) EXPECT_NEAR(c, 1.0f, 0.01f);
  MovieYuvToRgb(16 / 255.0f, 128 / 255.0f, 128 / 255.0f, rgb);
  for (float c : rgb) EXPECT_NEAR(c, 0.0f, 0.01f);
  // Pure red in video range (Y 81, Cb 90, Cr 240).
  MovieYuvToRgb(81 / 255.0f, 240 / 255.0f, 90 / 255.0f, rgb);
  // Swapped chroma arguments would fail here but not in the grey cases above, where both are 128.
  EXPECT_NEAR(rgb[0], 1.0f, 0.02f);
  EXPECT_NEAR(rgb[1], 0.0f, 0.02f);
  EXPECT_NEAR(rgb[2], 0.0f, 0.02f);
}

}  // namespace

namespace {

// The movie sound device on a captured 6-channel mix.
class MovieSoundTest : public StreamedBinkMovieTest {
protected:
  // The options go in before the engine is created, so that it has six channels, captures its
  // output and advances when the test pumps it.
  void SetUp() override {
    StreamedBinkMovieTest::SetUp();
    XAudio2TestOptions options;
    options.manualPump = true;
    options.captureOutput = true;
    options.deviceChannels = 6;
    XAudio2SetTestOptions(&options);
    ASSERT_EQ(XAudio2Create(&engine, 0, 0), kXAudio2Ok);
    ASSERT_EQ(engine->CreateMasteringVoice(&master, 6, kXAudio2SampleRate, 0, 0, nullptr), kXAudio2Ok);
  }
  // Users go before what they use: the movie, then the decoder with its sound device, then the
  // engine. The decoder may have been shut down by the test already, so a second shutdown must do
  // no harm.
  void TearDown() override {
    delete movie;
    movie = nullptr;
    ShutdownMovieDecoder();
    engine->Release();
    XAudio2SetTestOptions(nullptr);
    StreamedBinkMovieTest::TearDown();
  }
  XAudio2Engine* engine = nullptr;
  IXAudio2MasteringVoice* master = nullptr;
};

TEST_F(MovieSoundTest, TheCentreTrackReachesOnlyTheCentreOfTheMix) {
  ASSERT_TRUE(InitMovieSound());
  ASSERT_NE(GetMovieSoundDevice(), nullptr);
  EXPECT_EQ(GetMovieSoundDevice()->GetCooperativeLevel(), kDirectSoundPriority);
  TestMovieLayout layout;
  layout.soundChannels = {1, 1};  // track 0 (centre) and track 1 (LFE)
  ASSERT_TRUE(Open(layout));
  movie->Play();
  movie->Render();
  engine->Pump(10);
  const std::vector<float> out = engine->GetCapturedOutput();
  ASSERT_GE(out.size(), 10u * 441 * 6);
  int wrong = 0, heard = 0;
  for (int f = 0; f < 10 * 441; ++f) {
    for (int c = 0; c < 6; ++c) {
      // The output is interleaved: frame f, channel c is at f x 6 + c. Channel 2, the centre,
      // carries the 16-bit sample divided by 32768, and a difference of one such step is allowed.
      // The other five must be silent.
      const float expected = c == 2 ? TestMovieSample(0, 0, f) / 32768.0f : 0.0f;
      wrong += std::fabs(out[static_cast<size_t>(f) * 6 + c] - expected) > 1.0f / 32768.0f;
      heard += c == 2 && expected != 0.0f;
    }
  }
  EXPECT_EQ(wrong, 0) << "the LFE track stays silent without a surround sound system";
  // Counts reference samples that are not zero; were the reference itself silent, a silent mix
  // would pass the check above.
  EXPECT_GT(heard, 0);
  ShutdownMovieDecoder();
  EXPECT_EQ(GetMovieSoundDevice(), nullptr);
}

}  // namespace

namespace {

// Movie volumes against a running sound system: its movie gain and whether
// its output is surround.
class MovieGainTest : public StreamedBinkMovieTest {
protected:
  // Call it before Open, so that the movie meets a running sound system, and after stopping an
  // earlier system, since reset destroys the one held.
  void Begin(int channels) {
    options.manualPump = true;
    options.deviceChannels = channels;
    XAudio2SetTestOptions(&options);
    system.reset(new SoundSystem_XAudio2());
    ASSERT_TRUE(system->Start(SoundSystemSettings()));
  }
  // The movie is deleted while the sound system still runs. The null check covers a test that has
  // already dropped the system.
  void TearDown() override {
    delete movie;
    movie = nullptr;
    if (system) system->Stop();
    system.reset();
    XAudio2SetTestOptions(nullptr);
    StreamedBinkMovieTest::TearDown();
  }
  XAudio2TestOptions options;
  std::unique_ptr<SoundSystem_XAudio2> system;
};

TEST_F(MovieGainTest, TheMovieGainScalesAndTheLfeNeedsSurround) {
  for (int channels : {6, 2}) {
    SCOPED_TRACE(channels);
    Begin(channels);
    TestMovieLayout layout;
    layout.soundChannels = {1, 1, 2, 2};
    ASSERT_TRUE(Open(layout, channels == 6 ? "six.mkv" : "two.mkv"));
    HBINK bink = movie->GetBink();
    movie->SetVolume(1.0f);
    movie->UpdateVolumes();
    EXPECT_EQ(BinkGetTrackVolumeForTests(bink, 0), 32768) << "unity gains";
    EXPECT_EQ(BinkGetMixBinVolumeForTests(bink, 1, 3), channels == 6 ? 32768 : 0);
    EXPECT_EQ(BinkGetTrackVolumeForTests(bink, 1), channels == 6 ? 32768 : 0);
    system->SetMovieAttenuation(-6.0f);
    // Derived from the gain read back, cut to an integer. The assertion that it is below 32768
    // shows that the attenuation took effect; otherwise the comparisons after it would prove
    // nothing.
    const int32_t attenuated = static_cast<int32_t>(system->GetMovieGain() * 32768.0f);
    ASSERT_LT(attenuated, 32768);
    movie->UpdateVolumes();
    EXPECT_EQ(BinkGetMixBinVolumeForTests(bink, 3, 0), attenuated);
    EXPECT_EQ(BinkGetMixBinVolumeForTests(bink, 2, 5), attenuated);
    movie->SetVolume(4.0f);  // the product is above 1
    movie->Render();         // volumes reach the tracks at the render
    EXPECT_EQ(BinkGetTrackVolumeForTests(bink, 3), 32768);
    delete movie;
    movie = nullptr;
    // Begin makes a new system for the next channel count, so this one ends here, after its movie.
    system->Stop();
    system.reset();
  }
}

}  // namespace

namespace {

// Replaces the shader compiler and knows the alpha shader by "tex3" in its source. That one fails
// with a message; other sources, or a null one, get two fixed words as code.
bool FailingAlphaCompiler(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages) {
  if (request.source && std::string(request.source, request.sourceLength).find("tex3") != std::string::npos) {
    *messages = "<memory>: error";
    return false;
  }
  code->assign({0xFFFF0200u, 0x0000FFFFu});
  return true;
}


TEST_F(StreamedBinkMovieTest, FramesAreDrawnWithTheShaderCompiledFromText) {
  // One call serves both rounds: the bound shader must carry the text that matches the movie, with
  // blending on just for alpha.
  ASSERT_TRUE(InitMovieDecoder());
  for (bool alpha : {false, true}) {
    TestMovieLayout layout;
    layout.alpha = alpha;
    ASSERT_TRUE(Open(layout, alpha ? "a.mkv" : "o.mkv"));
    movie->Play();
    Recorder().Clear();
    movie->Render();
    uint32_t blending = 7;
    const std::string text = BoundPixelShaderText(&blending);
    EXPECT_NE(text.find("profile ps_2_0\nentry main\n"), std::string::npos) << text;
    EXPECT_NE(text.find(alpha ? kMovieYuvToRgbAlphaShader : kMovieYuvToRgbShader), std::string::npos);
    EXPECT_EQ(blending, alpha ? 1u : 0u);
    delete movie;
    movie = nullptr;
  }
  // Shut down first, so that the next InitMovieDecoder compiles again, this time through the
  // failing compiler.
  ShutdownMovieDecoder();
  // A failed compilation of the alpha shader leaves it absent; the opaque one stays.
  D3DXShaderCompiler previous = D3DXSetShaderCompiler(FailingAlphaCompiler);
  EXPECT_TRUE(InitMovieDecoder());
  TestMovieLayout layout;
  layout.alpha = true;
  ASSERT_TRUE(Open(layout, "a2.mkv"));
  movie->Play();
  Recorder().Clear();
  movie->Render();
  // An alpha movie does not fall back to the opaque shader; no pixel shader is bound.
  EXPECT_EQ(BoundPixelShaderText(), "(none)");
  ShutdownMovieDecoder();
  // The compiler setting outlives the test, so the previous one is put back for later tests.
  D3DXSetShaderCompiler(previous);
}

}  // namespace
