// The sound steps: start-up from the set-up record, the frame update with the
// scene's frame times, stop and destruction, and the XAudio2 box.
#include "main/soundsteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "libs/adapter/sound/soundeffect.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"
#include "kernel/scenegraph/frameclock.h"
#include "main/velmarengine.h"
#include "platform/xaudio2/xaudio2.h"
#include "libs/toolbox/configsystem.h"
#include "tests/support/logcapture.h"
#include "tests/support/recordingframetimes.h"
#include "tests/support/recordinglistenercamera.h"

namespace {
class SoundStepsTest : public ::testing::Test {
protected:
  // XAudio2 is given the address of m_options, so a test can still change the options in its body,
  // as long as it does so before the engine starts.
  void SetUp() override {
    m_options.manualPump = true;
    XAudio2SetTestOptions(&m_options);
  }
  // Runs after the test body has returned, when the frame times and cameras that were local to it
  // are gone, so the pointers to them are dropped here before another test starts.
  void TearDown() override {
    SetSoundFrameTimeSource(nullptr);
    SetSoundListenerCamera(nullptr);
    XAudio2SetTestOptions(nullptr);
  }
  XAudio2TestOptions m_options;
};
}  // namespace

TEST_F(SoundStepsTest, StartsFromTheSetupRecordAndUpdatesWithTheFrameTimes) {
  VelmarEngineClass engine;
  // Has to be set before StartSoundSystem, which carries the record into the system's settings;
  // the 40 is read back below.
  engine.GetSettings().soundSetup.softRealVoiceLimit = 40;
  RegisterSoundEffectTypes(engine);
  EXPECT_NE(FindSoundEffectDescription("xaudio2_i3dl2_reverb")->GetFactory(), nullptr);
  StartSoundSystem(engine);
  SoundSystem* system = SoundSystem::Get();
  ASSERT_NE(system, nullptr);
  EXPECT_TRUE(system->IsStarted());
  EXPECT_EQ(system->GetSettings().softRealVoiceLimit, 40);
  // The test never sets this limit, so 1024 is what an untouched record gives.
  EXPECT_EQ(system->GetSettings().prioritisedVoiceLimit, 1024);
  RecordingFrameTimes times;
  times.real = 0.02f;
  times.scaled = 0.01f;
  SetSoundFrameTimeSource(&times);
  UpdateSoundSystem(engine);
  EXPECT_EQ(times.realAsked, 1);
  EXPECT_EQ(times.scaledAsked, 1);
  // The time scale is scaled time over real time: 0.01 / 0.02 = 0.5.
  EXPECT_FLOAT_EQ(system->GetTimeScale(), 0.5f);
  // Stopping leaves the object alive, so system can still be asked; only DestroySoundSystem makes
  // Get() return null, and the pointer must not be used after it.
  StopSoundSystem(engine);
  EXPECT_FALSE(system->IsStarted());
  DestroySoundSystem(engine);
  EXPECT_EQ(SoundSystem::Get(), nullptr);
}

TEST_F(SoundStepsTest, EngineFailureShowsTheXAudio2BoxAndExitsOne) {
  // The threadsafe style runs the test again from its start in a new process, so the child goes
  // through SetUp and the failInitialize line itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  m_options.failInitialize = true;
  // The process must end inside StartSoundSystem with code 1, and the message is matched as a
  // regular expression against stderr, hence the escaped full stop.
  EXPECT_EXIT(
      {
        VelmarEngineClass engine;
        StartSoundSystem(engine);
      },
      ::testing::ExitedWithCode(1), "XAudio2 problem: Audio could not be initialized\\.");
}

// The key "sound" decides whether the passes go to the sound device; a device
// that does not open leaves the null sink and one log line.
TEST_F(SoundStepsTest, TheSoundKeyChoosesTheSoundDevice) {
  struct Case {
    const char* name;
    const char* key;  // null: absent
    const char* driver;
    XAudio2Output output;
    bool refusedLine;
  };
  const Case cases[] = {
      {"sound true, a device opens", "true", "dummy", kXAudio2OutputDevice, false},
      {"sound true, no device", "true", "velmar_no_such_driver", kXAudio2OutputNull, true},
      {"sound false", "false", "dummy", kXAudio2OutputNull, false},
      {"no key", nullptr, "dummy", kXAudio2OutputNull, false},
  };
  // With the manual pump on, the test would drive the passes itself; it is turned off so that the
  // key and the driver decide the output.
  m_options.manualPump = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh config for each row, so the key set by an earlier row cannot leak into the row that
    // expects it to be absent.
    ConfigSystem::DestroyInstance();
    if (c.key) ConfigSystem::GetInstance()->Set("sound", c.key);
    // SDL picks its audio driver from this variable when audio is opened, so it is set before the
    // start. The dummy driver opens without hardware, while the unknown name makes the open fail.
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    LogCapture log;
    VelmarEngineClass engine;
    StartSoundSystem(engine);
    SoundSystem_XAudio2* system = static_cast<SoundSystem_XAudio2*>(SoundSystem::Get());
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->GetEngine(), nullptr);
    EXPECT_EQ(system->GetEngine()->GetOutput(), c.output);
    const std::string text = log.Text();
    // Comparing the search result with the flag checks both ways: the line must appear in the
    // refused row and must be missing from the other three.
    EXPECT_EQ(text.find("[Sound] the sound device did not open (") != std::string::npos, c.refusedLine) << text;
    const char* sink = c.output == kXAudio2OutputDevice ? "to the sound device\n" : "to the null sink\n";
    EXPECT_NE(text.find(sink), std::string::npos) << text;
    StopSoundSystem(engine);
    DestroySoundSystem(engine);
  }
  unsetenv("SDL_AUDIODRIVER");
  ConfigSystem::DestroyInstance();
  // Takes back the device request that the rows may have left behind, so later tests do not open a
  // device.
  XAudio2RequestSoundDevice(false);
}

TEST_F(SoundStepsTest, ListenerZeroFollowsTheCameraUnlessAScriptPlacedOne) {
  struct Case {
    const char* name;
    bool cameraPresent;
    bool setByScript;
    bool follows;
  };
  const Case cases[] = {
      {"camera", true, false, true},
      {"script placed the listener", true, true, false},
      {"no current camera", false, false, false},
  };
  VelmarEngineClass engine;
  StartSoundSystem(engine);
  SoundSystem* system = SoundSystem::Get();
  ASSERT_NE(system, nullptr);
  RecordingListenerCamera camera;
  SetSoundListenerCamera(&camera);
  camera.position = Vector4(1.0f, 2.0f, 3.0f, 1.0f);
  camera.orientation = Quat(0.0f, 0.70710678f, 0.0f, 0.70710678f);
  const Vector4 scriptPosition(-5.0f, 0.0f, 7.0f, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts listener 0 back at the script position before each row; otherwise the camera position
    // left by the first row would still be there in the rows that must not move it.
    system->SetListener(0, scriptPosition, Quat(), scriptPosition);
    camera.present = c.cameraPresent;
    system->SetListenerSetByScript(c.setByScript);
    PlaceSoundListener(engine);
    const SoundListener& listener = system->GetListener(0);
    // In the first row x and z must become 1 and 3; in the other two they stay at -5 and 7.
    const Vector4 expected = c.follows ? camera.position : scriptPosition;
    EXPECT_EQ(listener.position.x, expected.x);
    EXPECT_EQ(listener.position.z, expected.z);
    EXPECT_EQ(listener.panPosition.x, expected.x) << "the pan position is the position again";
    EXPECT_EQ(listener.panPosition.y, expected.y);
    // The default Quat set above has y = 0, so a listener that does not follow keeps 0 while one
    // that does takes 0.70710678.
    EXPECT_EQ(listener.orientation.y, c.follows ? camera.orientation.y : 0.0f);
    EXPECT_FALSE(system->IsListenerSetByScript()) << "the mark lasts one frame";
  }
  StopSoundSystem(engine);
  DestroySoundSystem(engine);
}

// The window procedure's activation message pauses every playing voice while
// the application is inactive.
TEST_F(SoundStepsTest, DeactivatingTheWindowPausesPlayingVoices) {
  ResetHeadlessWindowState();
  PlatformWin32 platform("Velmar", PlatformWin32::kRunWindowed, 0, "", 102);
  ASSERT_TRUE(platform.IsValid());
  VelmarEngineClass engine;
  StartSoundSystem(engine);
  SoundSystem* system = SoundSystem::Get();
  ASSERT_NE(system, nullptr);
  // 4410 samples at 44100 per second make a tenth of a second of sound.
  std::vector<int16_t> samples(4410, 1000);
  SoundData_XAudio2 data;
  data.SetPcm(samples.data(), 4410, 1, 44100, false, true);
  const int playing = system->PlaySound(&data, SoundPlayParams());
  const int stopped = system->PlaySound(&data, SoundPlayParams());
  ASSERT_NE(playing, 0);
  // This voice is stopped before the message is sent, giving a voice that the pause must pass
  // over.
  system->StopVoice(stopped);
  // For WM_ACTIVATEAPP a wParam of FALSE means the application is losing activation, and TRUE that
  // it is gaining it.
  SendMessageA(platform.GetWindow(), WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_TRUE(system->GetVoice(playing)->windowPaused);
  EXPECT_TRUE(system->GetVoice(playing)->pauseDirty);
  EXPECT_FALSE(system->GetVoice(stopped)->windowPaused) << "only playing voices are marked";
  SendMessageA(platform.GetWindow(), WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_FALSE(system->GetVoice(playing)->windowPaused);
  StopSoundSystem(engine);
  DestroySoundSystem(engine);
  // The sound system is gone: the message reaches nothing.
  SendMessageA(platform.GetWindow(), WM_ACTIVATEAPP, FALSE, 0);
  DestroyWindow(platform.GetWindow());
  ResetHeadlessWindowState();
}

namespace {
// What the engine's own sound system node does to the seam: a system of its
// own class whose update runs before the XAudio2 one.
class RecordingKernelSoundSystem : public SoundSystem_XAudio2 {
public:
  // Records the call and then forwards it, so the system still does its normal update.
  void Update(float realDt, float scaledDt) override {
    ++updates;
    lastReal = realDt;
    SoundSystem_XAudio2::Update(realDt, scaledDt);
  }
  // A static function, so its address can serve as the factory. The new object belongs to whoever
  // calls it.
  static SoundSystem* Make() { return new RecordingKernelSoundSystem(); }
  int updates = 0;
  float lastReal = 0.0f;
};
}  // namespace

TEST_F(SoundStepsTest, TheFactoryMakesTheSystemTheStepsStartAndUpdate) {
  ConfigSystem::DestroyInstance();
  ConfigSystem::GetInstance()->Set("sound_driver", "2");
  // Both the driver key and the factory must be in place before StartSoundSystem, which creates
  // the system and fills in its settings.
  SetSoundSystemFactory(&RecordingKernelSoundSystem::Make);
  VelmarEngineClass engine;
  StartSoundSystem(engine);
  // The cast gives null for a system of any other class, so it also proves that the factory was
  // used.
  RecordingKernelSoundSystem* system = dynamic_cast<RecordingKernelSoundSystem*>(SoundSystem::Get());
  ASSERT_NE(system, nullptr);
  EXPECT_TRUE(system->IsStarted());
  ASSERT_NE(system->GetSettings().driverName, nullptr);
  EXPECT_STREQ(system->GetSettings().driverName, "2");
  RecordingFrameTimes times;
  times.real = 0.04f;
  times.scaled = 0.04f;
  SetSoundFrameTimeSource(&times);
  UpdateSoundSystem(engine);
  EXPECT_EQ(system->updates, 1);
  EXPECT_FLOAT_EQ(system->lastReal, 0.04f);
  StopSoundSystem(engine);
  DestroySoundSystem(engine);
  // The same engine is started a second time, now with no factory and an empty config, to show
  // that the choice is made anew at each start.
  SetSoundSystemFactory(nullptr);
  ConfigSystem::DestroyInstance();
  StartSoundSystem(engine);
  EXPECT_EQ(dynamic_cast<RecordingKernelSoundSystem*>(SoundSystem::Get()), nullptr) << "null gives the default back";
  EXPECT_NE(SoundSystem::Get(), nullptr);
  StopSoundSystem(engine);
  DestroySoundSystem(engine);
}

namespace {
// The scene clock is read through a plain function pointer, which can carry no state, so the time
// sits in a global that the frame loop advances.
uint64_t g_sceneMs = 0;
uint64_t ReadTestSceneMs() { return g_sceneMs; }

// Frames of 17 ms on the scene clock with the mixer on the frame clock: a
// short tone starts at frame 3 and a second, quieter one at frame 6. The
// passes rendered after each frame's sound update, then the device output.
struct FrameClockMix {
  // One entry per frame: the engine's running total of passes after that frame's update, not the
  // number added by it.
  std::vector<uint64_t> passes;
  std::vector<float> output;
};

// Builds a whole sound system, plays twelve frames and tears it down again, resetting the clock to
// 0 first so that each call begins from the same state.
FrameClockMix MixOnTheFrameClock() {
  FrameClockMix mix;
  SetSceneClocks(ReadTestSceneMs, nullptr, 0);
  g_sceneMs = 0;
  // Set before the start, because the engine's output is already expected to be the manual one
  // once StartSoundSystem returns.
  SetMixerOnFrameClock(true);
  VelmarEngineClass engine;
  StartSoundSystem(engine);
  SoundSystem_XAudio2* system = static_cast<SoundSystem_XAudio2*>(SoundSystem::Get());
  if (!system || !system->GetEngine()) {
    ADD_FAILURE() << "no sound system";
    return mix;
  }
  EXPECT_EQ(system->GetEngine()->GetOutput(), kXAudio2OutputManual) << "no output thread of its own";
  std::vector<int16_t> tone(2205), quiet(2205);
  for (size_t i = 0; i < tone.size(); ++i) {
    // A repeating pattern from -10000 to 9900, well inside 16 bits: i = 0 gives -10000 and i = 1
    // gives 3700 - 10000 = -6300. It uses no random numbers, so both runs mix the same input.
    tone[i] = static_cast<int16_t>(((i * 37) % 200) * 100 - 10000);
    quiet[i] = static_cast<int16_t>(tone[i] / 3);
  }
  SoundData_XAudio2 loud, soft;
  loud.SetPcm(tone.data(), 2205, 1, 44100, false, true);
  soft.SetPcm(quiet.data(), 2205, 1, 44100, false, true);
  RecordingFrameTimes times;
  times.real = times.scaled = 0.017f;
  SetSoundFrameTimeSource(&times);
  for (int frame = 1; frame <= 12; ++frame) {
    // The clock moves before the sounds are played and the system updated, so the update sees this
    // frame's time.
    g_sceneMs = 17u * static_cast<uint64_t>(frame);
    if (frame == 3) {
      EXPECT_NE(system->PlaySound(&loud, SoundPlayParams()), 0);
    }
    if (frame == 6) {
      EXPECT_NE(system->PlaySound(&soft, SoundPlayParams()), 0);
    }
    UpdateSoundSystem(engine);
    mix.passes.push_back(system->GetEngine()->GetPassCount());
  }
  // Copied out before the system, and the engine with it, is destroyed.
  mix.output = system->GetEngine()->GetCapturedOutput();
  StopSoundSystem(engine);
  DestroySoundSystem(engine);
  SetMixerOnFrameClock(false);
  SetSceneClocks(nullptr, nullptr, 0);
  return mix;
}
}  // namespace

// On the frame clock the mixer renders the passes each frame's time makes
// due (10 ms a pass, counted from the first update, the rest carried to the
// next frame), on the frame's sound update: two runs mix the same samples.
TEST_F(SoundStepsTest, OnTheFrameClockTheMixFollowsTheFramesAndComesOutTheSameTwice) {
  // Off, so that the manual output seen in MixOnTheFrameClock comes from the frame clock and not
  // from the test option.
  m_options.manualPump = false;
  m_options.captureOutput = true;
  const FrameClockMix first = MixOnTheFrameClock();
  std::vector<uint64_t> due;
  // The first update only sets the starting time, so frame n has 17 * (n - 1) ms behind it and
  // integer division drops the unfinished pass: frame 2 gives 1, frame 3 gives 34 / 10 = 3 and
  // frame 12 gives 187 / 10 = 18.
  for (int frame = 1; frame <= 12; ++frame) due.push_back(static_cast<uint64_t>(17 * (frame - 1) / 10));
  EXPECT_EQ(first.passes, due);
  // Two samples, left and right, for each frame of each pass.
  ASSERT_EQ(first.output.size(), static_cast<size_t>(due.back() * kXAudio2PassFrames * 2));
  // Two silent runs would also compare equal, so the peak is checked first. The louder tone
  // reaches 10000 of 32768, about 0.3 of full scale.
  float loudest = 0.0f;
  for (float sample : first.output) loudest = std::max(loudest, std::fabs(sample));
  EXPECT_GT(loudest, 0.1f) << "the tones were mixed";
  const FrameClockMix second = MixOnTheFrameClock();
  EXPECT_EQ(second.passes, due);
  // Compared exactly, with no tolerance, since the same passes over the same input must give
  // identical floats.
  EXPECT_TRUE(first.output == second.output) << "the two runs mixed different samples";
  // Off again, an engine keeps real time on its own thread.
  m_options.captureOutput = false;
  VelmarEngineClass engine;
  StartSoundSystem(engine);
  SoundSystem_XAudio2* system = static_cast<SoundSystem_XAudio2*>(SoundSystem::Get());
  ASSERT_NE(system, nullptr);
  // Getting the null output and not the manual one also shows that MixOnTheFrameClock switched the
  // frame clock off again.
  EXPECT_EQ(system->GetEngine()->GetOutput(), kXAudio2OutputNull);
  StopSoundSystem(engine);
  DestroySoundSystem(engine);
}
