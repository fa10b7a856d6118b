// The engine's start-up values and what a run shows: the type snapshot as a
// step of its own, the timing lines, directory mappings, the graphics and
// sound values read from the configuration, and the trace of steps and frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/toolbox/commandline.h"
#include "libs/toolbox/configsystem.h"
#include "libs/toolbox/timer.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"
#include "tests/support/logcapture.h"
#include "tests/support/scenefiles.h"
#include "tests/support/tempdir.h"

namespace {

// Runs start-up steps singly or as a whole and checks what they leave behind: settings fields,
// mapped paths, captured log text or a child process's stderr. The fixture tests call Start to
// refill the command line and the configuration store, then call a step function directly on
// m_engine. The snapshot and trace tests instead hand step objects to an engine and go through
// Init, so slot order decides what runs when. The configuration store, the file system and the
// fake counter are shared by the whole process, so each must be set or reset before the step that
// reads it.
typedef std::vector<std::pair<const char*, const char*>> Keys;

// An engine with its command line parsed and a fresh configuration store
// holding the given keys.
class EngineStartupTest : public ::testing::Test {
protected:
  void SetUp() override { ConfigSystem::DestroyInstance(); }
  void TearDown() override {
    ConfigSystem::DestroyInstance();
    // Directory roots and mappings set by a test live outside m_engine, so they would otherwise
    // carry over into the next test.
    ResetFileSystem();
  }
  // May be called again for each row of a table: the old parser is freed and the store destroyed
  // first, so no option or key of one row reaches the next.
  void Start(const char* commandLine, const Keys& keys) {
    ConfigSystem::DestroyInstance();
    delete m_engine.GetCommandLine();
    m_engine.SetCommandLine(nullptr);
    CommandLine* parsed = new CommandLine(commandLine);
    parsed->Parse(kEngineOptionDeclarations);
    m_engine.SetCommandLine(parsed);
    for (const auto& key : keys) ConfigSystem::GetInstance()->Set(key.first, key.second);
  }
  VelmarEngineClass m_engine;
};

// ---- the engine snapshot

const char* const kListProperty = "FakeListProperty:number";
const char* const kListMessage = "FakeListMessage(number):truth";

// An engine type list that a later subsystem registers at the type
// registration slot, after the basic types.
class LateTypeList : public EngineStep {
public:
  const char* GetName() const override { return "late type list"; }
  int GetStartupSlot() const override { return STARTUP_TYPE_REGISTRATION; }
  // Registers with the same call the probe uses for its script property. Nothing marks these types
  // as the engine's; only running before the snapshot does.
  void Create(VelmarEngineClass&) override {
    RegisterPropertySignature(kListProperty);
    RegisterMessageSignature(kListMessage);
  }
};

// Looks at the snapshot just before the game script types register, and
// reports on stderr before the process ends.
class SnapshotProbe : public EngineStep {
public:
  const char* GetName() const override { return "snapshot probe"; }
  int GetStartupSlot() const override { return STARTUP_GAME_SCRIPT_TYPES - 1; }
  void Create(VelmarEngineClass&) override {
    const PropertyType* property = FindPropertyType(Crc32NoCaseToColon(kListProperty));
    const MessageType* message = FindMessageType(Crc32NoCaseToColon(kListMessage));
    DataTypeRegistry* types = DataTypeRegistry::GetCurrent();
    // A missing registry or type ends as a 0 in the report, not as a crash, so the failing test
    // still shows which part went wrong.
    const DataType* number = types ? types->FindDataTypeByName("number") : nullptr;
    const bool listInside = property && property->IsEngineProperty() && message && message->IsEngineMessage();
    // Has to be worked out before the registration below: the extra property changes the
    // recomputed sum, and the stored and computed values then differ, as scriptOutside expects.
    const bool sumsKept = GetEnginePropertyChecksum() == ComputePropertyChecksum() &&
                          GetEngineMessageChecksum() == ComputeMessageChecksum();
    // A script property after the snapshot stays outside it.
    const int script = RegisterPropertySignature("ScriptOnlyProperty:number");
    // The id comes back as an int with -1 for failure, while the lookup takes the same bits
    // unsigned, so -1 must be ruled out before the cast.
    const PropertyType* scriptProperty = script == -1 ? nullptr : FindPropertyType(static_cast<uint32_t>(script));
    const bool scriptOutside = scriptProperty && !scriptProperty->IsEngineProperty() &&
                               GetEnginePropertyChecksum() != ComputePropertyChecksum();
    std::fprintf(stderr, "list inside %d, sums kept %d, basic types inside %d, script outside %d\n", listInside,
                 sumsKept, number && number->IsEngineType(), scriptOutside);
  }
};

void RunEngineWithLateTypeList(const std::string& projectDir) {
  // Static, because the engine is given their addresses and still holds them while its deletion
  // shuts down and ends the process.
  static LateTypeList list;
  static SnapshotProbe probe;
  VelmarEngineClass* engine = new VelmarEngineClass();
  RegisterEngineSteps(*engine);
  // Added after every step of the engine: the list runs after the basic
  // types, in the same slot.
  engine->AddStep(&list);
  engine->AddStep(&probe);
  const std::string commandLine =
      "-projectdir " + projectDir + " -nullrender -scenefile " + WriteEmptySceneFile(projectDir);
  engine->Init(commandLine.c_str(), 0);
  delete engine;  // initialised: shuts down and ends the process
}

TEST(EngineSnapshotDeathTest, TypeListRegisteredAfterTheBasicTypesIsInsideTheSnapshot) {
  // In this style the child runs the test binary afresh up to the EXPECT_EXIT statement, so the
  // engine's registries and its process exit never touch the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  EXPECT_EXIT(RunEngineWithLateTypeList(dir.Path()), ::testing::ExitedWithCode(0),
              "list inside 1, sums kept 1, basic types inside 1, script outside 1\n");
}

// ---- timing lines

int64_t g_fakeCounter = 0;
int64_t FakeCounter() { return g_fakeCounter; }

// Sets the fake counter to ms milliseconds after the process start.
void SetFakeMs(double ms) {
  // With 10,000,000 ticks a second, 12.25 ms becomes 122,500 ticks after the process start. The
  // cast drops any part of a tick, so at a coarse frequency the time can fall just short of ms.
  g_fakeCounter = GetProcessStartTime() + static_cast<int64_t>(ms * static_cast<double>(GetPerformanceFrequency()) /
                                                               1000.0);
}

TEST_F(EngineStartupTest, TimingLinesGiveTheMillisecondsSinceTheProcessStart) {
  Start("", {});
  m_engine.SetStartupCounter(FakeCounter);
  InitDirectoryRoots("/proj", "/eng", nullptr, nullptr);
  const struct {
    void (*step)(VelmarEngineClass&);
    double ms;
    const char* line;
  } cases[] = {
      {StartupTimingInit, 0.5, "[StartupTimings] VelmarEngineClass::Init: 0.50ms\n"},
      {StartupTimingFilesystem, 12.25, "[StartupTimings] After InitFilesystem: 12.25ms\n"},
      {StartupTimingBeforeGfx, 250.75, "[StartupTimings] Before GfxInit: 250.75ms\n"},
      {StartupTimingAfterGfx, 1000.5, "[StartupTimings] After GfxInit: 1000.50ms\n"},
      {StartupTimingDone, 1234.0, "[StartupTimings] VelmarEngine Init Done: 1234.00ms\n"},
  };
  for (const auto& c : cases) {
    LogCapture capture;
    SetFakeMs(c.ms);
    c.step(m_engine);
    ASSERT_FALSE(capture.Lines().empty()) << c.line;
    EXPECT_EQ(c.line, capture.Lines()[0]);
  }
  LogCapture capture;
  StartupTimingFilesystem(m_engine);
  ASSERT_EQ(2u, capture.Lines().size());
  EXPECT_EQ("[FileSystem] engine dir=/eng, project dir=/proj\n", capture.Lines()[1]);
}

TEST_F(EngineStartupTest, MemorySetUpEndsWithItsTimingLine) {
  Start("", {});
  // The set-up drops blocks of the start-up heap: no parser across it.
  delete m_engine.GetCommandLine();
  m_engine.SetCommandLine(nullptr);
  m_engine.SetStartupCounter(FakeCounter);
  SetFakeMs(42.0);
  LogCapture capture;
  SetUpMemory(m_engine);
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("[StartupTimings] After SetupMemory: 42.00ms\n", lines.back());
}

// ---- directory mappings

TEST_F(EngineStartupTest, DirectoryMappingTextsBecomeExactMappings) {
  // count is the number of mappings added, and mapped pairs a path with its expected result. In
  // the first row "/Maps>/Host/Maps>Old/" gives "/maps" to "/host/maps>old", so "/maps/x" becomes
  // "/host/maps>old/x"; "NONE" and the text without '>' add nothing, which leaves 2. Lookup
  // ignores case but keeps the rest of the path as written: "/DATA/Sounds/B.wav" ends in "B.wav".
  const struct {
    const char* commandLine;
    Keys keys;
    int count;
    std::vector<std::pair<const char*, const char*>> mapped;
  } cases[] = {
      // Lower-cased, '\' turned into '/', split at the first '>'.
      {"",
       {{"directorymapping0", "\\Data\\Sounds>\\Data\\Sounds_LV"},
        {"directorymapping1", "NONE"},
        {"directorymapping2", "/Maps>/Host/Maps>Old/"},
        {"directorymapping3", "/NoSplit"}},
       2,
       {{"/data/sounds/a.wav", "/data/sounds_lv/a.wav"},
        {"/DATA/Sounds/B.wav", "/data/sounds_lv/B.wav"},
        {"/maps/x", "/host/maps>old/x"},
        {"/nosplit/x", "/nosplit/x"}}},
      // The option replaces the keys.
      {"-dir_map=\\Levels\\A>/Levels/B -dir_map=none",
       {{"directorymapping0", "/data/sounds>/elsewhere"}},
       1,
       {{"/levels/a/l.scene", "/levels/b/l.scene"}, {"/data/sounds/a.wav", "/data/sounds/a.wav"}}},
  };
  for (const auto& c : cases) {
    // Without this the first row's mapping of /data/sounds would still apply in the second row,
    // which expects that path unchanged.
    ResetFileSystem();
    Start(c.commandLine, c.keys);
    m_engine.GetSettings().directoryMappingCount = 0;
    AddDirectoryMappings(m_engine);
    EXPECT_EQ(c.count, m_engine.GetSettings().directoryMappingCount) << c.commandLine;
    for (const auto& m : c.mapped) EXPECT_EQ(m.second, std::string(MapDirectory(m.first).CStr())) << m.first;
  }
}

// ---- graphics and sound values

TEST_F(EngineStartupTest, ScreenSizeResolutionAndCreationFlags) {
  // The flags add up from single bits: 0x2 unless fullscreen is off, 0x4 for vsync and 0x10 for
  // vsync_two. Fullscreen off with both others on gives 0x4 + 0x10 = 0x14. "true" and "1" switch a
  // value on, "yes" does not. A window size given alone also sets the resolution.
  const struct {
    Keys keys;
    int windowWidth, windowHeight, resolutionWidth, resolutionHeight;
    uint32_t flags;
  } cases[] = {
      {{}, 640, 512, 640, 512, 0x2},
      {{{"screensize", "800,600"}}, 800, 600, 800, 600, 0x2},
      // Without a window size the window takes the resolution.
      {{{"screenresolution", "1280,720"}}, 1280, 720, 1280, 720, 0x2},
      {{{"screensize", "640,360"}, {"screenresolution", "1280,720"}}, 640, 360, 1280, 720, 0x2},
      {{{"fullscreen", "false"}}, 640, 512, 640, 512, 0x0},
      {{{"vsync", "true"}}, 640, 512, 640, 512, 0x6},
      {{{"vsync_two", "1"}}, 640, 512, 640, 512, 0x12},
      {{{"fullscreen", "0"}, {"vsync", "1"}, {"vsync_two", "true"}}, 640, 512, 640, 512, 0x14},
      {{{"vsync", "yes"}}, 640, 512, 640, 512, 0x2},
  };
  int index = 0;
  for (const auto& c : cases) {
    Start("", c.keys);
    // One engine serves all rows, so the settings go back to their defaults; a size or flag from
    // the row before could otherwise pass for a freshly read one.
    m_engine.GetSettings() = EngineSettings();
    ReadGraphicsSettings(m_engine);
    const EngineSettings& settings = m_engine.GetSettings();
    EXPECT_EQ(c.windowWidth, settings.windowWidth) << index;
    EXPECT_EQ(c.windowHeight, settings.windowHeight) << index;
    EXPECT_EQ(c.resolutionWidth, settings.resolutionWidth) << index;
    EXPECT_EQ(c.resolutionHeight, settings.resolutionHeight) << index;
    EXPECT_EQ(c.flags, settings.graphicsCreationFlags) << index;
    ++index;
  }
}

// The three voice limits stay the same whatever the keys say. noSound is the inverse of the
// "sound" key: "false" or "0" gives 1, while "true" or no key at all gives 0.
TEST_F(EngineStartupTest, SoundSetupRecord) {
  const struct {
    Keys keys;
    int32_t driver;
    uint8_t noSound;
  } cases[] = {
      {{}, 0, 0},
      {{{"sound_driver", "3"}, {"sound", "false"}}, 3, 1},
      {{{"sound", "true"}}, 0, 0},
      {{{"sound", "0"}}, 0, 1},
  };
  for (const auto& c : cases) {
    Start("", c.keys);
    m_engine.GetSettings() = EngineSettings();
    ReadSoundSettings(m_engine);
    const SoundSetupRecord& record = m_engine.GetSettings().soundSetup;
    EXPECT_EQ(1024, record.prioritisedVoiceLimit);
    EXPECT_EQ(96, record.softRealVoiceLimit);
    EXPECT_EQ(128, record.hardRealVoiceLimit);
    EXPECT_EQ(c.driver, record.driverIndex);
    EXPECT_EQ(0, record.spare);
    EXPECT_EQ(c.noSound, record.noSound);
  }
}

// ---- what a run shows

class NamedStep : public EngineStep {
public:
  NamedStep(const char* name, int startupSlot, int shutdownSlot)
      : m_name(name), m_startupSlot(startupSlot), m_shutdownSlot(shutdownSlot) {}
  const char* GetName() const override { return m_name; }
  int GetStartupSlot() const override { return m_startupSlot; }
  int GetShutdownSlot() const override { return m_shutdownSlot; }
  void Create(VelmarEngineClass&) override {}

private:
  const char* m_name;
  int m_startupSlot;
  int m_shutdownSlot;
};

// Calls the frame callback until it ends the loop or the frames run out.
class CountedLoop : public EngineMainLoop {
public:
  explicit CountedLoop(int frames) : m_frames(frames) {}
  void RunMainLoop(FrameCallback callback) override {
    // The count is tested first, so the callback is never called more than m_frames times, and a
    // false result ends the loop at once.
    for (int i = 0; i < m_frames && callback(); ++i) {
    }
  }

private:
  int m_frames;
};

class EndingStage : public FrameStage {
public:
  const char* GetName() const override { return "ending"; }
  int GetFrameSlot() const override { return FRAME_MESSAGE_PUMP; }
  FrameStageResult Run(VelmarEngineClass& engine) override {
    return engine.GetFramesRun() == m_quitAt ? FRAME_QUIT : FRAME_GO_ON;
  }
  int m_quitAt = 0;
};

// The steps are added in reverse, so the expected text shows that the slot, not the order of
// adding, decides who runs first. The loop allows 10 frames, so ending at 4 must come from the
// stage's FRAME_QUIT.
TEST(EngineTraceTest, StepsAndFramesAreFormedAsTraceLines) {
  VelmarEngineClass engine;
  NamedStep second("second", STARTUP_SOUND, SHUTDOWN_NONE);
  NamedStep first("first", STARTUP_MEMORY, SHUTDOWN_NONE);
  EndingStage ending;
  ending.m_quitAt = 4;
  engine.AddStep(&second);
  engine.AddStep(&first);
  engine.AddFrameStage(&ending);
  CountedLoop loop(10);
  engine.SetMainLoop(&loop);
  LogCapture capture;
  engine.Init("", 0);
  engine.Run();
  EXPECT_EQ(4, engine.GetFramesRun());
  EXPECT_EQ(
      "[Engine] Start-up step: first\n"
      "[Engine] Start-up step: second\n"
      "[Engine] Main loop ended after 4 frames\n",
      capture.Text());
}

}  // namespace
