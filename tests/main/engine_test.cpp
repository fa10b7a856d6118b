// Start-up and shutdown order, the configuration rules of start-up, and the
// frame's stage order, with recording fakes in the places of the subsystems
// that have no step of their own yet.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/multithreading/childprocessregistry.h"
#include "libs/toolbox/commandline.h"
#include "libs/toolbox/configsystem.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"
#include "platform/win32/stoprequest.h"
#include "platform/win32/process.h"
#include "tests/support/logcapture.h"
#include "tests/support/scenefiles.h"
#include "tests/support/tempdir.h"
#include "tests/support/testscriptruntime.h"

namespace {

// Where Trace writes: the static list of RunWholeEngine or the member of the frame fixture. While
// it is null, entries are dropped, so the observer and steps can be used without a trace.
std::vector<std::string>* g_trace = nullptr;

void Trace(const std::string& entry) {
  if (g_trace) g_trace->push_back(entry);
}

// Turns the engine's notifications into trace lines. Steps get "create " or "destroy " before
// their name and frame stages the bare name, which is the form the expected texts below are
// written in.
class RecordingObserver : public EngineStepObserver {
public:
  void OnCreate(const EngineStep& step) override { Trace(std::string("create ") + step.GetName()); }
  void OnDestroy(const EngineStep& step) override { Trace(std::string("destroy ") + step.GetName()); }
  void OnFrameStage(const FrameStage& stage) override { Trace(stage.GetName()); }
};

// Stands in for a subsystem that is not built: records that it was asked.
class FakeStep : public EngineStep {
public:
  // The slots decide where the engine sorts the step, independent of the order of the AddStep
  // calls. The name is kept as a pointer, so the string must outlive the step; the callers pass
  // literals.
  FakeStep(const char* name, int startupSlot, int shutdownSlot)
      : m_name(name), m_startupSlot(startupSlot), m_shutdownSlot(shutdownSlot) {}
  const char* GetName() const override { return m_name; }
  int GetStartupSlot() const override { return m_startupSlot; }
  int GetShutdownSlot() const override { return m_shutdownSlot; }
  void Create(VelmarEngineClass&) override { ++m_created; }
  void Destroy(VelmarEngineClass&) override { ++m_destroyed; }
  // Public counters, so that a test can tell a step that was never asked from one that was asked
  // twice.
  int m_created = 0;
  int m_destroyed = 0;

private:
  const char* m_name;
  int m_startupSlot;
  int m_shutdownSlot;
};

// A frame stage that does nothing but give a chosen answer. That its turn came is seen through the
// observer, not recorded here.
class FakeStage : public FrameStage {
public:
  FakeStage(const char* name, int slot, FrameStageResult result = FRAME_GO_ON)
      : m_result(result), m_name(name), m_slot(slot) {}
  const char* GetName() const override { return m_name; }
  int GetFrameSlot() const override { return m_slot; }
  FrameStageResult Run(VelmarEngineClass&) override { return m_result; }
  // Public so that a test can change the answer between two frames of the same engine, for
  // instance from going on to quitting.
  FrameStageResult m_result;

private:
  const char* m_name;
  int m_slot;
};

// Puts a newline after each entry, the last one included: "a" and "b" become "a\nb\n", and an
// empty list gives an empty text. The comparisons rely on that final newline.
std::string Join(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& entry : list) text += entry + "\n";
  return text;
}

// ---- start-up and shutdown order

// Runs the engine entry's sequence with fakes in the empty places; prints
// the trace to stderr when the destructor has shut down, just before the
// process ends with the shutdown's exit code.
class TracePrinter : public FakeStep {
public:
  // STARTUP_NONE keeps it out of the creation part of the trace. Its shutdown slot lies just past
  // the last live one, com, so the whole trace is there when it prints.
  TracePrinter() : FakeStep("trace printer", STARTUP_NONE, SHUTDOWN_COM + 5) {}
  // The observer is told of a step before its Destroy runs, which is why "destroy trace printer"
  // already stands in the text printed here.
  void Destroy(VelmarEngineClass&) override {
    std::fprintf(stderr, "TRACE\n%sEND\nengine property checksum 0x%08X, the scripts' 0x%08X\n", Join(*g_trace).c_str(),
                 GetEnginePropertyChecksum(), kBakedPropertyStamp);
  }
};

// Runs in the death test's child. The trace, observer and printer are static, so they do not
// depend on this function's frame while the engine shuts down and ends the process.
void RunWholeEngine(const std::string& projectDir) {
  static std::vector<std::string> trace;
  g_trace = &trace;
  static RecordingObserver observer;
  static TracePrinter printer;
  VelmarEngineClass* engine = new VelmarEngineClass();
  // Set before Init; a later call would miss the first creation steps.
  engine->SetStepObserver(&observer);
  // Fakes first, so that the live steps prove they sort into place.
  for (EngineStep* step : std::vector<EngineStep*>{&printer}) {
    engine->AddStep(step);
  }
  RegisterEngineSteps(*engine);
  const std::string commandLine =
      "-projectdir " + projectDir + " -nullrender -scenefile " + WriteEmptySceneFile(projectDir);
  // Creates all registered steps in slot order. The null renderer lets the graphics steps run
  // without a real device, and the empty scene file lets the scene load succeed.
  engine->Init(commandLine.c_str(), 0);
  delete engine;  // initialised: shuts down and ends the process
}

TEST(EngineOrderDeathTest, StartupAndShutdownRunInTheirOrders) {
  // In the threadsafe style the child starts the test program anew and runs this test's body up to
  // the death statement, so the lines above that statement run in both processes, each with a
  // temporary folder of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  // Shutdown has slots of its own and is not the reverse of start-up: the scheduler is made ninth
  // but destroyed second. The text is matched as a regular expression; it holds no special
  // characters, so it reads as plain text. A new step has to be added here at its creation place,
  // its destruction place or both.
  const char* expected =
      "TRACE\n"
      "create timing init\ncreate command line\ncreate file system roots\ncreate configuration\n"
      "create log output\ncreate memory\ncreate com\ncreate registries\ncreate scheduler\ncreate entity registry\n"
      "create low resolution\ncreate basic types\ncreate option types\ncreate sound effect types\n"
      "create physics types\ncreate effect node types\ncreate particle types\ncreate type snapshot\n"
      "create log channels\ncreate asset manager\ncreate asset stream manager\ncreate network platform\n"
      "create network manager\n"
      "create directory mappings\ncreate timing filesystem\ncreate window title\ncreate filesystem text\n"
      "create window mode\ncreate platform\ncreate low violence\ncreate scene root\ncreate timing before gfx\n"
      "create graphics settings\ncreate graphics\ncreate annotator\ncreate timing after gfx\ncreate streaming callback\n"
      "create media streams\ncreate input devices\ncreate platform nodes\n"
      "create archive services\ncreate particle manager\ncreate stretch fullscreen\ncreate physics\ncreate shadow options\n"
      "create master render\ncreate occlusion culling\ncreate safe area\ncreate sound settings\ncreate sound system\n"
      "create option entities\ncreate graphics console\ncreate load bar\ncreate game script types\ncreate checksum info\n"
      "create movie decoder\ncreate initialised\ncreate scene file\ncreate AI middleware\ncreate scene load\n"
      "create timing done\n"
      "destroy physics results\ndestroy scheduler\ndestroy configuration\ndestroy sound stop\ndestroy master render\n"
      "destroy terrain heights\ndestroy particle counts\ndestroy mock-up box slots\n"
      "destroy scene root\ndestroy particle manager\ndestroy annotator\ndestroy platform nodes\n"
      "destroy movie decoder\ndestroy media streams\ndestroy streaming callback\ndestroy asset stream manager\n"
      "destroy network manager\ndestroy network platform\ndestroy AI middleware\ndestroy mock-up meshes\ndestroy option entities\ndestroy load bar\n"
      "destroy entity registry\n"
      "destroy input devices\ndestroy graphics console\ndestroy graphics\ndestroy physics\ndestroy sound system\ndestroy archive services\n"
      "destroy platform\ndestroy com\ndestroy trace printer\n"
      "END\n";
  // The scripts were compiled against this engine's property table: a
  // change to it shows here with the engine's new checksum, which
  // kBakedPropertyStamp takes.
  char stamp[80];
  // Both numbers are the baked stamp, while the child prints the engine's computed checksum first,
  // so the match holds only when the two agree.
  std::snprintf(stamp, sizeof(stamp), "engine property checksum 0x%08X, the scripts' 0x%08X\n", kBakedPropertyStamp,
                kBakedPropertyStamp);
  EXPECT_EXIT(RunWholeEngine(dir.Path()), ::testing::ExitedWithCode(0), std::string(expected) + stamp);
}

// Goes through the real entry point rather than RunWholeEngine, so the frame loop and its way out
// are covered as well.
TEST(EngineOrderDeathTest, EntryEndsWithExitCodeZeroAfterItsFrames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  const std::string commandLine =
      "-nullrender -projectdir " + dir.Path() + " -scenefile " + WriteEmptySceneFile(dir.Path());
  // The child inherits the environment, so the variable is set before the death statement and
  // removed after it; left in place, it would limit the frames of later tests.
  setenv("VELMAR_FRAMES", "2", 1);
  EXPECT_EXIT(EngineMain(commandLine.c_str()), ::testing::ExitedWithCode(0), "");
  unsetenv("VELMAR_FRAMES");
}

// The Frames channel's lines, appended to a file as formed: the death
// test's child ends in the engine's shutdown.
class FramesLineFile : public LogCapture {
public:
  explicit FramesLineFile(std::string path) : m_path(std::move(path)) {}
  void OnLogLine(const char* text) override {
    // "[Frames] " is nine characters long with its space, so lines of other channels are skipped.
    if (std::strncmp(text, "[Frames] ", 9) != 0) return;
    // Opened and closed for each line, so that nothing waits in a buffer when the process ends.
    // Append mode keeps the earlier lines.
    if (FILE* file = std::fopen(m_path.c_str(), "a")) {
      std::fputs(text, file);
      std::fclose(file);
    }
  }

private:
  std::string m_path;
};

// With the Frames channel on, each frame that reads its input says so once,
// in order; the run's last frame ends at its message pump, before its input
// update. Off (the default), the channel forms nothing.
TEST(EngineOrderDeathTest, TheFramesChannelTellsEachFrameThatReadItsInput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs the test body again: the variable keeps the parent's
  // folder.
  ScopedTempDir dir;
  // The last argument 0 leaves a value that is already set, so the child keeps the folder that the
  // parent will read from.
  setenv("VELMAR_FRAMES_TEST_DIR", dir.Path().c_str(), 0);
  const std::string folder = std::getenv("VELMAR_FRAMES_TEST_DIR");
  for (const bool on : {true, false}) {
    // Each pass has a file of its own; lines are appended, so a shared file would still hold the
    // first pass's lines in the second.
    const std::string lines = folder + (on ? "/on.txt" : "/off.txt");
    const std::string commandLine =
        "-nullrender -projectdir " + folder + " -scenefile " + WriteEmptySceneFile(folder);
    // Five frames give four lines, because the fifth ends at its message pump.
    setenv("VELMAR_FRAMES", "5", 1);
    EXPECT_EXIT(
        {
          new FramesLineFile(lines);
          SetLogChannelOn("Frames", on);
          EngineMain(commandLine.c_str());
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("VELMAR_FRAMES");
    // With the channel off the file may never have been made. A stream that did not open yields no
    // characters, so the text is then empty, just as expected.
    std::ifstream file(lines);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_EQ(on ? "[Frames] Frame 1 read its input\n[Frames] Frame 2 read its input\n"
                   "[Frames] Frame 3 read its input\n[Frames] Frame 4 read its input\n"
                 : "",
              text.str())
        << (on ? "on" : "off");
  }
  // Removed at the end, since otherwise a repeated run of this test would keep a folder that is
  // already gone.
  unsetenv("VELMAR_FRAMES_TEST_DIR");
}

// A shot whose file cannot be made once the run is on (its folder was
// there at start-up; its name is now a folder's): an error line on stderr,
// the run goes on and writes its other shots, and ends with exit code 1.
// (The child of the death test makes a folder of its own.)
TEST(EngineOrderDeathTest, AScreenshotThatCannotBeWrittenEndsTheRunWithExitCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  const std::string blocked = dir.Path() + "/blocked.bmp";
  // A folder under the shot's own name makes opening it as a file fail, while the folder around it
  // stays writable for the second shot.
  ASSERT_EQ(0, mkdir(blocked.c_str(), 0755));
  const std::string commandLine =
      "-nullrender -projectdir " + dir.Path() + " -scenefile " + WriteEmptySceneFile(dir.Path());
  setenv("VELMAR_FRAMES", "2", 1);
  // Two shots separated by a comma: the first is asked for at frame 1 by its "@1", the second has
  // no frame number and is taken of the last frame. The expected text therefore has the error
  // before the success. It matches the paths loosely because the child's folder name differs from
  // the parent's.
  setenv("VELMAR_SCREENSHOT", (blocked + "@1," + dir.Path() + "/last.bmp").c_str(), 1);
  EXPECT_EXIT(
      {
        SetLogTrace(stderr);
        EngineMain(commandLine.c_str());
      },
      ::testing::ExitedWithCode(1),
      "\\[Gfx\\] Error: the screenshot /[^ ]*/blocked.bmp could not be written\n"
      ".*\\[Gfx\\] Screenshot of the last frame written to /[^ ]*/last.bmp\n");
  unsetenv("VELMAR_SCREENSHOT");
  unsetenv("VELMAR_FRAMES");
}

// A project or engine folder asked for that is not one: the run ends
// before anything starts, naming the host folder asked for.
TEST(EngineFoldersDeathTest, AFolderAskedForThatIsNotThereEndsTheRunNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The other option is given "/", which exists, so the error must name the bad one whichever
  // comes first. /dev/null exists but is no folder and has a message of its own. The anchors ^ and
  // $ demand that nothing else is printed, which shows that no step had started.
  const struct {
    const char* commandLine;
    const char* error;
  } cases[] = {
      {"-projectdir /nonexistent", "^The project folder /nonexistent \\(-projectdir\\) does not exist\n$"},
      {"-projectdir / -enginedir /nonexistent/engine",
       "^The engine folder /nonexistent/engine \\(-enginedir\\) does not exist\n$"},
      {"-enginedir / -projectdir /dev/null", "^The project folder /dev/null \\(-projectdir\\) is not a folder\n$"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(EngineMain(c.commandLine), ::testing::ExitedWithCode(1), c.error) << c.commandLine;
  }
}

TEST(EngineOrderDeathTest, SceneThatCannotBeLoadedEndsTheRunWithExitCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedTempDir dir;
  // Called for the project files it writes; the returned name is not needed. The fopen below makes
  // no folders, so derived_pc has to be there by then.
  WriteEmptySceneFile(dir.Path());
  // Its derived file is there and holds no fragment.
  FILE* damaged = std::fopen((dir.Path() + "/derived_pc/damaged.fragment_h_z").c_str(), "wb");
  ASSERT_NE(damaged, nullptr);
  std::fputs("not a scene at all", damaged);
  std::fclose(damaged);
  // The first scene has no file at all, the second one with unusable content. Both must end the
  // same way, with the scene named as it was given on the command line.
  for (const char* scene : {"/missing.scene", "/damaged.scene"}) {
    const std::string commandLine = "-nullrender -projectdir " + dir.Path() + " -scenefile " + scene;
    setenv("VELMAR_FRAMES", "2", 1);
    EXPECT_EXIT(EngineMain(commandLine.c_str()), ::testing::ExitedWithCode(1),
                std::string("Failed to load scene file: ") + scene)
        << scene;
    unsetenv("VELMAR_FRAMES");
  }
}

// Init runs with one fake step and none that marks the engine initialised. Deleting such an engine
// returns to the caller and skips the shutdown steps, so the fake is created once and never
// destroyed.
TEST(EngineOrderTest, EngineNotInitialisedDoesNotEndTheProcess) {
  FakeStep early("early", STARTUP_SCENE_ROOT, SHUTDOWN_SCENE_ROOT);
  VelmarEngineClass* engine = new VelmarEngineClass();
  engine->AddStep(&early);
  engine->Init("", 0);
  EXPECT_FALSE(engine->IsInitialised());
  delete engine;
  EXPECT_EQ(early.m_created, 1);
  EXPECT_EQ(early.m_destroyed, 0);
}

// ---- child processes at shutdown

// The first shutdown step: reports what it finds of a child process that was
// listed before the shutdown began.
class ChildCheckStep : public FakeStep {
public:
  // The slot puts the check at the head of the shutdown, so what it prints was done before the
  // steps began.
  ChildCheckStep(HANDLE child, pid_t pid)
      : FakeStep("child check", STARTUP_NONE, SHUTDOWN_SKINNING_JOBS), m_child(child), m_pid(pid) {}
  void Destroy(VelmarEngineClass&) override {
    DWORD code = 0;
    GetExitCodeProcess(m_child, &code);
    errno = 0;
    // Signal 0 sends nothing and just asks whether the process exists. An ended child that nobody
    // has waited for still exists, so ESRCH shows that it was reaped, not merely killed. errno is
    // cleared first so that an old value cannot pass for the answer.
    const bool reaped = kill(m_pid, 0) == -1 && errno == ESRCH;
    std::fprintf(stderr, "shutting down %d, ended %d, code %u, reaped %d, listed %d\n",
                 IsProgramShuttingDown() ? 1 : 0, WaitForSingleObject(m_child, 0) == WAIT_OBJECT_0 ? 1 : 0,
                 static_cast<unsigned>(code), reaped ? 1 : 0, ChildProcessRegistry::GetCount());
  }

private:
  HANDLE m_child;
  pid_t m_pid;
};

// Runs in the death test's child: starts a real process, lists it, then shuts an engine down
// around it.
void ShutDownWithAListedChild() {
  // A writable array, as CreateProcessA takes a non-const command line. The exec makes sleep
  // replace the shell, so the process id belongs to the sleeping program itself. Thirty seconds is
  // far longer than the shutdown takes, so an ended child was ended by it.
  char commandLine[] = "sh -c \"exec sleep 30\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION information = {};
  if (!CreateProcessA("/bin/sh", commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information)) {
    std::fprintf(stderr, "no child\n");
    // An exit code other than the expected 0, so a child that could not be started fails the test.
    std::exit(2);
  }
  ChildProcessRegistry::Add(information.hProcess);
  ChildCheckStep check(information.hProcess, static_cast<pid_t>(information.dwProcessId));
  VelmarEngineClass* engine = new VelmarEngineClass();
  engine->AddStep(&check);
  // Stands in for Init: the destructor shuts down and ends the process only for an initialised
  // engine, and no other step is needed here.
  engine->SetInitialised(true);
  delete engine;  // shuts down and ends the process
}

TEST(EngineOrderDeathTest, ShutdownEndsAndReapsListedChildrenBeforeItsSteps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 1 tells a child that was ended from a sleep that ran out, which would give 0. The
  // list must be empty by the first step too.
  EXPECT_EXIT(ShutDownWithAListedChild(), ::testing::ExitedWithCode(0),
              "shutting down 1, ended 1, code 1, reaped 1, listed 0\n");
}

// ---- configuration rules of start-up

// An engine with its command line parsed and a fresh configuration store
// holding the given keys.
class StartupSettingsTest : public ::testing::Test {
protected:
  // The store is a process-wide instance, so it is dropped before and after each test to keep the
  // keys from leaking.
  void SetUp() override { ConfigSystem::DestroyInstance(); }
  void TearDown() override { ConfigSystem::DestroyInstance(); }
  // Replaces the parser of the previous case and adds the keys to the current store. Keys from
  // earlier calls are not removed, so a test that loops over cases destroys the store itself
  // before each call. On the first call the old parser may be null, which delete accepts.
  void Start(const char* commandLine, const std::vector<std::pair<const char*, const char*>>& keys) {
    delete m_engine.GetCommandLine();
    m_engine.SetCommandLine(nullptr);
    CommandLine* parsed = new CommandLine(commandLine);
    parsed->Parse(kEngineOptionDeclarations);
    m_engine.SetCommandLine(parsed);
    for (const auto& key : keys) ConfigSystem::GetInstance()->Set(key.first, key.second);
  }
  VelmarEngineClass m_engine;
};

TEST_F(StartupSettingsTest, ShadowMode) {
  // Whole words count, in either case: "ShadowMaps" gives 0 and "NONE" gives 2, while "non" and
  // "nonee" match nothing. An unknown word or an absent key gives 1, the same as "stencil".
  struct Case {
    const char* value;
    int expected;
  } cases[] = {{"SHADOWMAPS", 0}, {"ShadowMaps", 0}, {"stencil", 1}, {"soft", 1}, {"none", 2},
               {"NONE", 2},       {"non", 1},        {"nonee", 1},   {nullptr, 1}};
  for (const Case& c : cases) {
    // Without this the last row, which sets no key, would still find "nonee" from the row before.
    ConfigSystem::DestroyInstance();
    if (c.value) {
      Start("", {{"shadowmode", c.value}});
    } else {
      Start("", {});
    }
    ReadShadowOptions(m_engine);
    EXPECT_EQ(m_engine.GetSettings().shadowMode, c.expected) << (c.value ? c.value : "(absent)");
  }
}

TEST_F(StartupSettingsTest, AnimationResolution) {
  // Here case matters: "half" gives 2, but "Half" is not recognised and leaves the 0 set before
  // the call. Forcing low resolution, by key or by option, gives 3 even when "half" is also asked
  // for; a key of "false" forces nothing.
  struct Case {
    const char* commandLine;
    const char* forceLowRes;
    const char* resolution;
    int expected;
  } cases[] = {
      {"", nullptr, "half", 2},  {"", nullptr, "Half", 0},  {"", nullptr, "full", 1},
      {"", nullptr, "third", 3}, {"", "true", "half", 3},   {"-forcelowresanimation", nullptr, "half", 3},
      {"", "false", "half", 2},  {"", nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    ConfigSystem::DestroyInstance();
    std::vector<std::pair<const char*, const char*>> keys;
    if (c.forceLowRes) keys.push_back({"forcelowresanimation", c.forceLowRes});
    if (c.resolution) keys.push_back({"forceanimationresolution", c.resolution});
    // An unrecognised word leaves the setting alone, so it must be put back for each row; the
    // second row would otherwise still show the first row's 2.
    m_engine.GetSettings().animationResolution = 0;
    Start(c.commandLine, keys);
    ReadLowResolutionSwitches(m_engine);
    EXPECT_EQ(m_engine.GetSettings().animationResolution, c.expected)
        << c.commandLine << " " << (c.resolution ? c.resolution : "-");
  }
}

TEST_F(StartupSettingsTest, WindowMode) {
  // A false fullscreen key contributes 1 and the background option 6, so both together give 7. The
  // last row also shows that two dashes and the shortened "--back" are accepted, and that "0"
  // counts as false.
  struct Case {
    const char* commandLine;
    const char* fullscreen;
    int expected;
  } cases[] = {{"", nullptr, 0}, {"", "false", 1}, {"-background", nullptr, 6}, {"--back", "0", 7}};
  for (const Case& c : cases) {
    ConfigSystem::DestroyInstance();
    std::vector<std::pair<const char*, const char*>> keys;
    if (c.fullscreen) keys.push_back({"fullscreen", c.fullscreen});
    Start(c.commandLine, keys);
    SetUpWindowMode(m_engine);
    EXPECT_EQ(m_engine.GetSettings().windowMode, c.expected) << c.commandLine;
  }
}

TEST_F(StartupSettingsTest, LowViolenceOptionWinsOverTheKey) {
  // The first row is the conflict: the key says false, the option is given, and the result is
  // true. With neither, both settings stay false.
  struct Case {
    const char* commandLine;
    const char* key;
    bool content;
    bool data;
  } cases[] = {{"-lowviolence", "false", true, true},
               {"", "true", true, true},
               {"", "false", false, false},
               {"", nullptr, false, false}};
  for (const Case& c : cases) {
    ConfigSystem::DestroyInstance();
    std::vector<std::pair<const char*, const char*>> keys;
    if (c.key) keys.push_back({"lowviolence", c.key});
    // Both settings are cleared so that a true from an earlier row cannot be taken for this row's
    // result.
    m_engine.GetSettings().lowViolence = false;
    m_engine.GetSettings().lowViolenceData = false;
    Start(c.commandLine, keys);
    SetLowViolence(m_engine);
    EXPECT_EQ(m_engine.GetSettings().lowViolence, c.content) << c.commandLine << " " << (c.key ? c.key : "-");
    EXPECT_EQ(m_engine.GetSettings().lowViolenceData, c.data);
  }
}

TEST_F(StartupSettingsTest, UseAssetBlocksDefaultsToOn) {
  // The first set-up drops blocks of the start-up heap: no parser across it.
  Start("", {});
  delete m_engine.GetCommandLine();
  m_engine.SetCommandLine(nullptr);
  SetUpMemory(m_engine);
  EXPECT_TRUE(m_engine.GetSettings().useAssetBlocks);
  EXPECT_EQ(m_engine.GetSettings().assetDataAllocatorId, 10);
  // A fresh store for the second half, where the key turns the blocks off. The allocator id
  // follows the setting: 10 with asset blocks, 0 without.
  ConfigSystem::DestroyInstance();
  Start("", {{"useassetblocks", "false"}});
  delete m_engine.GetCommandLine();
  m_engine.SetCommandLine(nullptr);
  SetUpMemory(m_engine);
  EXPECT_FALSE(m_engine.GetSettings().useAssetBlocks);
  EXPECT_EQ(m_engine.GetSettings().assetDataAllocatorId, 0);
}

TEST_F(StartupSettingsTest, DirectoryMappingOptionReplacesTheKeys) {
  // Any option replaces the keys: two mappings give 2, and NONE gives 0 although the keys are set.
  // Without an option the keys are read in number order: 0, 2 and 3 count, 1 is skipped as "None",
  // and the missing 4 ends the reading before 5, which makes 3.
  struct Case {
    const char* commandLine;
    int expected;
  } cases[] = {{"-dir_map=/a>/x/a -dir_map=/b>/x/b", 2}, {"-dir_map=NONE", 0}, {"", 3}};
  for (const Case& c : cases) {
    ConfigSystem::DestroyInstance();
    // The count lives in the engine's settings, which all the rows share, so it starts from 0 each
    // time.
    m_engine.GetSettings().directoryMappingCount = 0;
    Start(c.commandLine, {{"directorymapping0", "/k0>/y/k0"},
                          {"directorymapping1", "None"},
                          {"directorymapping2", "\\K2>\\y\\k2"},
                          {"directorymapping3", "/k3>/y/k3"},
                          {"directorymapping5", "/k5>/y/k5"}});
    AddDirectoryMappings(m_engine);
    EXPECT_EQ(m_engine.GetSettings().directoryMappingCount, c.expected) << c.commandLine;
  }
}

// ---- frame

class FrameOrderTest : public ::testing::Test {
protected:
  // The trace points into this fixture, so TearDown must clear it before the member goes away.
  void SetUp() override {
    g_trace = &m_trace;
    m_engine.SetStepObserver(&m_observer);
  }
  void TearDown() override { g_trace = nullptr; }
  // The live stages plus fakes for the rest, fakes added first.
  void AddStages() {
    // The fake shares the message pump's slot, and stages of one slot run in the order they were
    // added, so it runs ahead of the live pump.
    m_engine.AddFrameStage(&m_pump);
    RegisterEngineSteps(m_engine);
  }
  std::vector<std::string> m_trace;
  RecordingObserver m_observer;
  VelmarEngineClass m_engine;
  FakeStage m_device{"device check", FRAME_DEVICE_CHECK};  // tests that run without the live stages
  FakeStage m_tick{"scene tick", FRAME_SCENE_TICK};
  FakeStage m_pump{"fake pump", FRAME_MESSAGE_PUMP};
  FakeStage m_render{"scene render", FRAME_SCENE_RENDER};
};

// Supplies an address that is not null and nothing more. It must never be followed, so it is used
// with fake stages that ignore the root; the live stages need LiveSceneRoot.
int g_sceneRootStorage;
SceneNode* FakeSceneRoot() { return reinterpret_cast<SceneNode*>(&g_sceneRootStorage); }

// A scene root the live tick and render stages can run: the registries and
// the scene-graph types around it.
class LiveSceneRoot {
public:
  // The script runtime comes first, then the types registered in it, then the node made from one
  // of them. The destructor undoes this in reverse, because the node still needs its type while it
  // is deleted.
  LiveSceneRoot() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    m_root = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
  }
  ~LiveSceneRoot() {
    DeleteEntity(m_root);
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  // Owned by this object. It is null if the cast fails, which the test checks before use.
  SceneNode* m_root;

private:
  DataTypeRegistry* m_types;
  EntityRegistry* m_entities;
};

// Without a platform the live pump stage passes; the fake pump, added first,
// answers for it.
TEST_F(FrameOrderTest, StagesRunInFrameOrder) {
  AddStages();
  LiveSceneRoot scene;
  ASSERT_NE(scene.m_root, nullptr);
  m_engine.SetSceneRoot(scene.m_root);
  EXPECT_TRUE(m_engine.RunFrame());
  // The engine belongs to the fixture and outlives the local scene, so the pointer is taken back
  // before the node is deleted.
  m_engine.SetSceneRoot(nullptr);
  // Ties in a slot keep the order of adding, so "fake pump" stands before "message pump". The
  // sequence itself comes from the slots, although the fake was added before all the live stages.
  EXPECT_EQ(Join(m_trace),
            "frame profiler\nscene root check\ndefragment tick\ndevice check\nscene tick\nmouse edge reset\n"
            "fake pump\nmessage pump\ninput update\nstreaming update\nnetwork update\nplatform node update\n"
            "scene render\nsound listener\nsound update\n"
            "log flush\n");
}

TEST_F(FrameOrderTest, WithoutSceneRootOnlyMessagesArePumped) {
  AddStages();
  // Quitting also keeps the live message pump from running, so the trace ends at the fake. The
  // scene root check comes before it and is what skips the device check and the scene tick.
  m_pump.m_result = FRAME_QUIT;
  EXPECT_FALSE(m_engine.RunFrame());
  EXPECT_EQ(Join(m_trace), "frame profiler\nscene root check\nfake pump\n");
}

TEST_F(FrameOrderTest, LostDeviceStillPumpsAndHonoursQuit) {
  // Added out of order on purpose of the trace: the device check must still run first, as its slot
  // says.
  m_engine.AddFrameStage(&m_pump);
  m_engine.AddFrameStage(&m_tick);
  m_engine.AddFrameStage(&m_device);
  m_engine.AddFrameStage(&m_render);
  m_engine.SetSceneRoot(FakeSceneRoot());
  // An early end skips the scene tick and the render but still reaches the pump, so window
  // messages are handled while the device is lost. The frame counts as a success until the pump
  // itself asks to quit.
  m_device.m_result = FRAME_END_EARLY;
  EXPECT_TRUE(m_engine.RunFrame());
  EXPECT_EQ(Join(m_trace), "device check\nfake pump\n");
  m_trace.clear();
  m_pump.m_result = FRAME_QUIT;
  EXPECT_FALSE(m_engine.RunFrame());
  EXPECT_EQ(Join(m_trace), "device check\nfake pump\n");
}

TEST_F(FrameOrderTest, QuitInThePumpEndsTheFrameAtOnce) {
  // Again added out of order. The tick lies before the pump and runs; the render lies after it and
  // must not appear once the pump has quit.
  m_engine.AddFrameStage(&m_render);
  m_engine.AddFrameStage(&m_pump);
  m_engine.AddFrameStage(&m_tick);
  m_pump.m_result = FRAME_QUIT;
  EXPECT_FALSE(m_engine.RunFrame());
  EXPECT_EQ(Join(m_trace), "scene tick\nfake pump\n");
}

// Each stage is marked for the stop watchdog while it runs, with whatever
// the renderer marks inside it; what a stage leaves open ends with it.
class StageReadingStage : public FrameStage {
public:
  // leaveOpen is the number of marks the stage enters and does not close before it returns.
  StageReadingStage(const char* name, int slot, int leaveOpen) : m_name(name), m_slot(slot), m_leaveOpen(leaveOpen) {}
  const char* GetName() const override { return m_name; }
  int GetFrameSlot() const override { return m_slot; }
  // Describes the current stage twice, before and after entering the extra marks, so each run adds
  // two texts to the list.
  FrameStageResult Run(VelmarEngineClass&) override {
    char text[256];
    DescribeFrameStage(text, sizeof(text));
    seen.push_back(text);
    for (int i = 0; i < m_leaveOpen; ++i) EnterFrameStage("Create scaled ZBuffer");
    DescribeFrameStage(text, sizeof(text));
    seen.push_back(text);
    return FRAME_GO_ON;
  }
  std::vector<std::string> seen;

private:
  const char* m_name;
  int m_slot;
  int m_leaveOpen;
};

TEST(FrameStageMarkTest, TheRunningStageIsMarkedAndWhatItLeavesOpenEndsWithIt) {
  VelmarEngineClass engine;
  // The first stage leaves two marks open, the second none. If the engine closed only its own
  // mark, the second stage would still see the leftovers in front of its name.
  StageReadingStage render("scene render", FRAME_SCENE_RENDER, 2), sound("sound update", FRAME_SOUND_UPDATE, 0);
  engine.AddFrameStage(&render);
  engine.AddFrameStage(&sound);
  engine.SetSceneRoot(FakeSceneRoot());
  EXPECT_TRUE(engine.RunFrame());
  engine.SetSceneRoot(nullptr);
  // Nested marks are joined by " > " from the outermost inwards, and the same name entered twice
  // appears twice.
  EXPECT_EQ((std::vector<std::string>{"scene render", "scene render > Create scaled ZBuffer > Create scaled ZBuffer"}),
            render.seen);
  EXPECT_EQ((std::vector<std::string>{"sound update", "sound update"}), sound.seen);
  // Read once the frame is over, when no mark may remain, not even that of the last stage.
  char after[64];
  DescribeFrameStage(after, sizeof(after));
  EXPECT_STREQ("outside any frame stage", after);
}

}  // namespace
