// The sound steps: start-up from the set-up record, the frame update with the
// scene's frame times, stop and destruction, and the XAudio2 box.
#include "main/soundsteps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "libs/adapter/sound/soundeffect.h"
#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"
#include "main/velmarengine.h"
#include "platform/xaudio2/xaudio2.h"
#include "libs/toolbox/configsystem.h"
#include "tests/support/logcapture.h"
#include "tests/support/recordingframetimes.h"

namespace {
class SoundStepsTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_options.manualPump = true;
    XAudio2SetTestOptions(&m_options);
  }
  void TearDown() override {
    SetSoundFrameTimeSource(nullptr);
    XAudio2SetTestOptions(nullptr);
  }
  XAudio2TestOptions m_options;
};
}  // namespace

TEST_F(SoundStepsTest, StartsFromTheSetupRecordAndUpdatesWithTheFrameTimes) {
  VelmarEngineClass engine;
  engine.GetSettings().soundSetup.softRealVoiceLimit = 40;
  RegisterSoundEffectTypes(engine);
  EXPECT_NE(FindSoundEffectDescription("xaudio2_i3dl2_reverb")->GetFactory(), nullptr);
  StartSoundSystem(engine);
  SoundSystem* system = SoundSystem::Get();
  ASSERT_NE(system, nullptr);
  EXPECT_TRUE(system->IsStarted());
  EXPECT_EQ(system->GetSettings().softRealVoiceLimit, 40);
  EXPECT_EQ(system->GetSettings().prioritisedVoiceLimit, 1024);
  RecordingFrameTimes times;
  times.real = 0.02f;
  times.scaled = 0.01f;
  SetSoundFrameTimeSource(&times);
  UpdateSoundSystem(engine);
  EXPECT_EQ(times.realAsked, 1);
  EXPECT_EQ(times.scaledAsked, 1);
  EXPECT_FLOAT_EQ(system->GetTimeScale(), 0.5f);
  StopSoundSystem(engine);
  EXPECT_FALSE(system->IsStarted());
  DestroySoundSystem(engine);
  EXPECT_EQ(SoundSystem::Get(), nullptr);
}

TEST_F(SoundStepsTest, EngineFailureShowsTheXAudio2BoxAndExitsOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  m_options.failInitialize = true;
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
  m_options.manualPump = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigSystem::DestroyInstance();
    if (c.key) ConfigSystem::GetInstance()->Set("sound", c.key);
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    LogCapture log;
    VelmarEngineClass engine;
    StartSoundSystem(engine);
    SoundSystem_XAudio2* system = static_cast<SoundSystem_XAudio2*>(SoundSystem::Get());
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->GetEngine(), nullptr);
    EXPECT_EQ(system->GetEngine()->GetOutput(), c.output);
    const std::string text = log.Text();
    EXPECT_EQ(text.find("[Sound] the sound device did not open (") != std::string::npos, c.refusedLine) << text;
    const char* sink = c.output == kXAudio2OutputDevice ? "to the sound device\n" : "to the null sink\n";
    EXPECT_NE(text.find(sink), std::string::npos) << text;
    StopSoundSystem(engine);
    DestroySoundSystem(engine);
  }
  unsetenv("SDL_AUDIODRIVER");
  ConfigSystem::DestroyInstance();
  XAudio2RequestSoundDevice(false);
}
