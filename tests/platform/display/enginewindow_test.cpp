// The whole engine in a window under a private Xvfb: VelmarMulti started on
// a copy of the sample data configured for a 320 x 180 window opens its
// window at that size and shows its frames there; the last picture the window
// shows is the last frame presented (saved as the screenshot at shutdown); the
// window manager's close request ends the run with exit code 0 and the same
// shutdown steps, in the same order, as a headless run. A run recorded in the
// window (VELMAR_INPUT_RECORD) with keys and the mouse injected through XTEST
// plays back headless with the same frame clock and the sample's input rig
// sees the same events at the same frames.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/input/inputfile.h"
#include "tests/platform/display/xvfbserver.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdata.h"

// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

// The engine's own window title.
const char kEngineWindowTitle[] = "Vigilor";
const int kEngineWindowWidth = 320;
const int kEngineWindowHeight = 180;

// The program sits beside the test programs' folder in the build tree.
std::string EngineProgramPath() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return std::string();
  self[length] = 0;
  return (std::filesystem::path(self).parent_path().parent_path() / "VelmarMulti").string();
}

// Starts the engine on the data folder with the given environment changes
// ("NAME=value" sets, "NAME" alone unsets); its output goes to the log file.
pid_t StartEngine(const std::string& data, const std::vector<std::string>& environment, const std::string& log) {
  const std::string program = EngineProgramPath();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> variables;
  for (char** each = environ; *each; ++each) variables.push_back(*each);
  for (const std::string& change : environment) {
    const std::string name = change.substr(0, change.find('='));
    for (auto it = variables.begin(); it != variables.end();)
      it = it->compare(0, name.size() + 1, name + "=") == 0 ? variables.erase(it) : it + 1;
    if (change.find('=') != std::string::npos) variables.push_back(change);
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  const char* arguments[] = {program.c_str(), "-projectdir", data.c_str(), "-enginedir", data.c_str(), nullptr};
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(arguments), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// How long an engine under the sanitizers may take to load the sample and
// end or show its window: beside other sanitizer programs on a small
// machine a load has taken over a minute.
const int kEngineWaitSeconds = 240;

// The engine's exit code; -1 when it does not end within the time (four
// minutes unless told; it is then killed) or ends by a signal.
int WaitForEngine(pid_t pid, int seconds = kEngineWaitSeconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return -1;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> ShutdownSteps(const std::string& log) {
  const std::string marker = "[Engine] Shutdown step: ";
  std::vector<std::string> steps;
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    const size_t begin = at + marker.size();
    steps.push_back(log.substr(begin, log.find('\n', begin) - begin));
  }
  return steps;
}

int FramesRun(const std::string& log) {
  const std::string marker = "[Engine] Main loop ended after ";
  const size_t at = log.rfind(marker);
  return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + marker.size());
}

// A 24-bit bottom-up BMP as the screenshot writes it: the pixel as 0x00RRGGBB.
struct EngineShot {
  int width = 0, height = 0;
  std::string bytes;
  bool Load(const std::string& path) {
    bytes = ReadWholeFile(path);
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    width = static_cast<int>(Word(18));
    height = static_cast<int>(Word(22));
    return Word(10) + static_cast<uint32_t>(RowBytes() * height) <= bytes.size() && (Word(28) & 0xFFFF) == 24;
  }
  uint32_t Pixel(int x, int y) const {
    const size_t at = Word(10) + static_cast<size_t>(RowBytes()) * static_cast<size_t>(height - 1 - y) +
                      static_cast<size_t>(x) * 3;
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
    return (byte(at + 2) << 16) | (byte(at + 1) << 8) | byte(at);
  }
  uint32_t Word(size_t at) const {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
  }
  int RowBytes() const { return (width * 3 + 3) & ~3; }
};

struct ProbePoint {
  int x, y;
};

std::vector<ProbePoint> EngineProbePoints() {
  std::vector<ProbePoint> points;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      points.push_back(ProbePoint{x * (kEngineWindowWidth - 1) / 4, y * (kEngineWindowHeight - 1) / 3});
  return points;
}

void SendCloseRequest(Display* x, XWindowId window) {
  XEvent close = {};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &close);
  XSync(x, False);
}

// Copies the sample data as it stands. Other engine runs of the suite may
// be writing their shader caches into it meanwhile: their partial files are
// left out, and a file gone by the time it is copied was one of those.
void CopySampleData(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(to, error);
  ASSERT_FALSE(error) << to << ": " << error.message();
  for (fs::recursive_directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
    const fs::path target = to / it->path().lexically_relative(from);
    std::error_code kind;
    if (it->is_directory(kind)) {
      fs::create_directories(target, error);
      continue;
    }
    if (it->path().extension() == ".partial") continue;
    std::error_code copied;
    fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, copied);
    if (copied && copied != std::errc::no_such_file_or_directory) {
      ADD_FAILURE() << it->path() << ": " << copied.message();
    }
  }
  EXPECT_FALSE(error) << from << ": " << error.message();
}

// A copy of the sample data configured for the test's window.
std::string CopyWindowedSampleData(const ScopedTempDir& temp) {
  const std::string data = temp.Path() + "/data";
  CopySampleData(TestDataPath() + "/../../data", data);
  std::ofstream config(data + "/local_config.txt", std::ios::app);
  config << "fullscreen = false\nscreensize = " << kEngineWindowWidth << "," << kEngineWindowHeight << "\n";
  return data;
}

// The engine's window once it is shown; 0 (the engine killed) when it does
// not appear within kEngineWaitSeconds.
XWindowId WaitForEngineWindow(XvfbServer* server, pid_t engine) {
  XWindowId window = 0;
  XWindowAttributes attributes = {};
  for (int i = 0; i < kEngineWaitSeconds * 100 && !(window != 0 && attributes.map_state == IsViewable); ++i) {
    usleep(10000);
    window = server->FindWindowByTitle(kEngineWindowTitle);
    if (window != 0 && !XGetWindowAttributes(server->GetDisplay(), window, &attributes)) window = 0;
  }
  if (window == 0) kill(engine, SIGKILL);
  return window;
}

TEST(EngineWindowTest, TheEngineShowsItsFramesInAWindowAndTheCloseRequestEndsTheRun) {
  std::string why;
  XvfbServer* server = XvfbServer::Get(&why);
  if (server == nullptr) GTEST_SKIP() << why;
  ASSERT_EQ(access(EngineProgramPath().c_str(), X_OK), 0) << EngineProgramPath();
  ScopedTempDir temp;
  const std::string data = CopyWindowedSampleData(temp);

  // Headless, for the shutdown steps a run takes.
  const std::string headlessLog = temp.Path() + "/headless.txt";
  const pid_t headless = StartEngine(data, {"VELMAR_HEADLESS=1", "VELMAR_FRAMES=3", "VELMAR_TRACE=1"}, headlessLog);
  ASSERT_GT(headless, 0);
  ASSERT_EQ(WaitForEngine(headless), 0) << ReadWholeFile(headlessLog);
  const std::vector<std::string> headlessSteps = ShutdownSteps(ReadWholeFile(headlessLog));
  ASSERT_GT(headlessSteps.size(), 10u);

  const std::string log = temp.Path() + "/windowed.txt";
  const pid_t engine = StartEngine(data, {"VELMAR_HEADLESS", "VELMAR_FRAMES", "VELMAR_GFX", "VELMAR_TRACE=1"}, log);
  ASSERT_GT(engine, 0);
  Display* x = server->GetDisplay();
  const XWindowId window = WaitForEngineWindow(server, engine);
  ASSERT_NE(window, 0u) << ReadWholeFile(log);

  // The window first shows the boot screen (blue) and the intro movie
  // (colourful): a window showing none of them stays black.
  const std::vector<ProbePoint> points = EngineProbePoints();
  bool sawColour = false;
  for (int i = 0; i < 12000 && !sawColour; ++i) {
    for (const ProbePoint& point : points) sawColour |= server->ReadPixel(window, point.x, point.y) != 0;
    if (!sawColour) usleep(5000);
  }
  EXPECT_TRUE(sawColour) << "neither the boot screen nor the movie reached the window";
  // The window opens at the default size; the graphics start-up gives it
  // the configured one before its first frame.
  XWindowAttributes attributes = {};
  ASSERT_TRUE(XGetWindowAttributes(x, window, &attributes));
  EXPECT_EQ(attributes.width, kEngineWindowWidth);
  EXPECT_EQ(attributes.height, kEngineWindowHeight);
  // The close request goes once the main loop has run a while: after the
  // intro movie.
  bool movieEnded = false;
  for (int i = 0; i < 1200 && !movieEnded; ++i) {
    movieEnded = ReadWholeFile(log).find("[Sample] The sample movie has ended") != std::string::npos;
    if (!movieEnded) usleep(100000);
  }
  EXPECT_TRUE(movieEnded) << "the intro movie never ended";

  SendCloseRequest(x, window);
  const int code = WaitForEngine(engine);
  const std::string output = ReadWholeFile(log);
  ASSERT_EQ(code, 0) << output;
  EXPECT_EQ(ShutdownSteps(output), headlessSteps) << output;
  EXPECT_GE(FramesRun(output), 3) << output;
  EXPECT_EQ(server->FindWindowByTitle(kEngineWindowTitle), 0u);
}

// A close request can come while a frame is being drawn, and the window then
// closes before that frame is presented: the last frame is compared in a run
// that ends by itself after three frames, the window's picture followed until
// the window goes.
TEST(EngineWindowTest, TheLastPictureTheWindowShowsIsTheLastFramePresented) {
  std::string why;
  XvfbServer* server = XvfbServer::Get(&why);
  if (server == nullptr) GTEST_SKIP() << why;
  ASSERT_EQ(access(EngineProgramPath().c_str(), X_OK), 0) << EngineProgramPath();
  ScopedTempDir temp;
  const std::string data = CopyWindowedSampleData(temp);
  const std::string log = temp.Path() + "/windowed.txt";
  const std::string shot = temp.Path() + "/shot.bmp";
  const pid_t engine =
      StartEngine(data, {"VELMAR_HEADLESS", "VELMAR_GFX", "VELMAR_FRAMES=3", "VELMAR_SCREENSHOT=" + shot}, log);
  ASSERT_GT(engine, 0);
  const XWindowId window = WaitForEngineWindow(server, engine);
  ASSERT_NE(window, 0u) << ReadWholeFile(log);

  const std::vector<ProbePoint> points = EngineProbePoints();
  std::vector<int> flatPoints;
  for (const ProbePoint& point : points) flatPoints.insert(flatPoints.end(), {point.x, point.y});
  std::vector<uint32_t> shown;
  const auto started = std::chrono::steady_clock::now();
  for (std::vector<uint32_t> now; server->ReadPixelsWhileShown(window, flatPoints, &now);) {
    shown = now;
    if (std::chrono::steady_clock::now() - started > std::chrono::minutes(2)) break;
  }
  const int code = WaitForEngine(engine);
  const std::string output = ReadWholeFile(log);
  ASSERT_EQ(code, 0) << output;
  ASSERT_EQ(shown.size(), points.size()) << "the window's pixels were never read";

  EngineShot last;
  ASSERT_TRUE(last.Load(shot)) << output;
  ASSERT_EQ(last.width, kEngineWindowWidth);
  ASSERT_EQ(last.height, kEngineWindowHeight);
  // The last frame is not all black (the safe area's bands frame it): a
  // window that missed it would not show it.
  bool drawn = false;
  for (const ProbePoint& point : points) drawn |= last.Pixel(point.x, point.y) != 0;
  EXPECT_TRUE(drawn);
  for (size_t i = 0; i < points.size(); ++i) {
    const uint32_t presented = last.Pixel(points[i].x, points[i].y);
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = static_cast<int>((shown[i] >> shift) & 0xFF), b = static_cast<int>((presented >> shift) & 0xFF);
      EXPECT_LE(std::abs(a - b), 1) << "pixel " << points[i].x << "," << points[i].y << std::hex << " window "
                                    << shown[i] << " presented " << presented;
    }
  }
}

// The lines the sample's input rig logs of what it saw, in order.
std::vector<std::string> RigEvents(const std::string& log) {
  const std::string marker = "[Sample] Input: ";
  std::vector<std::string> events;
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    const size_t begin = at + marker.size();
    events.push_back(log.substr(begin, log.find('\n', begin) - begin));
  }
  return events;
}

bool Contains(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines)
    if (line.compare(0, start.size(), start) == 0) return true;
  return false;
}

TEST(EngineWindowTest, ARunRecordedInTheWindowPlaysBackHeadlessAsTheSameEvents) {
  std::string why;
  XvfbServer* server = XvfbServer::Get(&why);
  if (server == nullptr) GTEST_SKIP() << why;
  ASSERT_EQ(access(EngineProgramPath().c_str(), X_OK), 0) << EngineProgramPath();
  ScopedTempDir temp;
  const std::string data = CopyWindowedSampleData(temp);
  const std::string record = temp.Path() + "/record.input";
  const std::string log = temp.Path() + "/windowed.txt";
  const pid_t engine = StartEngine(data,
                                   {"VELMAR_HEADLESS", "VELMAR_GFX", "VELMAR_FRAMES", "VELMAR_INPUT", "VELMAR_TRACE=1",
                                    "VELMAR_FRAME_MS=17", "VELMAR_INPUT_RECORD=" + record},
                                   log);
  ASSERT_GT(engine, 0);
  Display* x = server->GetDisplay();
  const XWindowId window = WaitForEngineWindow(server, engine);
  ASSERT_NE(window, 0u) << ReadWholeFile(log);
  // Each step waits until the rig has seen the one before: a press and its
  // release never fall into one frame, however slowly the frames come.
  // The first wait covers the scene's load, which under the sanitizers and
  // beside other test programs can take minutes.
  const auto rigSaw = [&log](const std::string& what, int seconds = 60) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (ReadWholeFile(log).find(what) != std::string::npos) return true;
      usleep(50000);
    }
    return false;
  };
  ASSERT_TRUE(rigSaw("[Sample] Input rig: ", 240)) << "the input rig never started: " << ReadWholeFile(log);

  // A person at the window: the pointer into it, SPACE tapped, W held a
  // while, the pointer moved on and a click.
  XSetInputFocus(x, window, RevertToParent, CurrentTime);
  int screenX = 0, screenY = 0;
  XWindowId child = 0;
  XTranslateCoordinates(x, window, DefaultRootWindow(x), 60, 40, &screenX, &screenY, &child);
  XTestFakeMotionEvent(x, DefaultScreen(x), screenX, screenY, CurrentTime);
  XSync(x, False);
  // While the game plays, its input control holds the cursor at the
  // window's centre (the pointer drives the camera, not a cursor), so the
  // rig reads no pointer move; the clicks below still reach it.
  const KeyCode space = XKeysymToKeycode(x, XK_space), w = XKeysymToKeycode(x, XK_w);
  XTestFakeKeyEvent(x, space, True, CurrentTime);
  XSync(x, False);
  ASSERT_TRUE(rigSaw("[Sample] Input: jump pressed")) << ReadWholeFile(log);
  XTestFakeKeyEvent(x, space, False, CurrentTime);
  XTestFakeKeyEvent(x, w, True, CurrentTime);
  XSync(x, False);
  ASSERT_TRUE(rigSaw("[Sample] Input: forward pressed")) << ReadWholeFile(log);
  usleep(300000);
  XTestFakeKeyEvent(x, w, False, CurrentTime);
  XSync(x, False);
  ASSERT_TRUE(rigSaw("[Sample] Input: forward held")) << ReadWholeFile(log);
  XTestFakeMotionEvent(x, DefaultScreen(x), screenX + 30, screenY + 20, CurrentTime);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XSync(x, False);
  ASSERT_TRUE(rigSaw("[Sample] Input: mouse button left pressed")) << ReadWholeFile(log);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XSync(x, False);
  ASSERT_TRUE(rigSaw("[Sample] Input: mouse button left released")) << ReadWholeFile(log);
  SendCloseRequest(x, window);
  ASSERT_EQ(WaitForEngine(engine), 0) << ReadWholeFile(log);
  const std::string windowed = ReadWholeFile(log);
  const int frames = FramesRun(windowed);
  ASSERT_GT(frames, 0) << windowed;
  const std::vector<std::string> seen = RigEvents(windowed);
  EXPECT_TRUE(Contains(seen, "mouse button left pressed at frame ")) << windowed;

  const std::string replayLog = temp.Path() + "/replayed.txt";
  const pid_t replay = StartEngine(data,
                                   {"VELMAR_HEADLESS=1", "VELMAR_GFX", "VELMAR_INPUT_RECORD", "VELMAR_TRACE=1",
                                    "VELMAR_FRAME_MS=17", "VELMAR_INPUT=" + record,
                                    "VELMAR_FRAMES=" + std::to_string(frames)},
                                   replayLog);
  ASSERT_GT(replay, 0);
  ASSERT_EQ(WaitForEngine(replay, 900), 0) << ReadWholeFile(replayLog);
  const std::string replayed = ReadWholeFile(replayLog);
  EXPECT_EQ(FramesRun(replayed), frames);
  EXPECT_EQ(RigEvents(replayed), seen) << "record:\n" << ReadWholeFile(record);
}

// The developer program that plays an input file into the engine's window
// through XTEST, in step with the engine's frames (tools/playinwindow).
std::string PlayInWindowPath() {
  return (std::filesystem::path(EngineProgramPath()).parent_path() / "tools" / "playinwindow").string();
}

// A file played into the window by playinwindow, with the engine recording:
// each of the file's events is recorded at the frame the file gives it, in
// the file's order, however slowly the frames come (the engine here runs
// under the sanitizers). Keys tapped within a frame and held across frames,
// clicks, a wheel notch each way and pointer moves (the game holds the cursor at the
// window's centre while it plays, and the recording also holds the moves
// back there that this makes, and where the pointer stood as the window
// opened over it: nothing else).
TEST(EngineWindowTest, AFilePlayedIntoTheWindowInStepWithItsFramesIsRecordedAtTheFramesItGives) {
  std::string why;
  XvfbServer* server = XvfbServer::Get(&why);
  if (server == nullptr) GTEST_SKIP() << why;
  ASSERT_EQ(access(EngineProgramPath().c_str(), X_OK), 0) << EngineProgramPath();
  ASSERT_EQ(access(PlayInWindowPath().c_str(), X_OK), 0) << PlayInWindowPath();
  ScopedTempDir temp;
  const std::string data = CopyWindowedSampleData(temp);
  const std::string played = temp.Path() + "/played.input", record = temp.Path() + "/record.input";
  const char* const kPlayed =
      "40 key SPACE down\n40 key SPACE up\n"
      "44 key W down\n45 key D down\n52 key D up\n53 key W up\n"
      "56 mouse move 60 40\n57 mouse move 250 150\n"
      "60 mouse button left down\n60 mouse button left up\n"
      "63 mouse button right down\n65 mouse button right up\n"
      "66 mouse wheel 1\n67 mouse wheel -1\n"
      "70 key LSHIFT down\n71 key A down\n71 key A up\n72 key LSHIFT up\n";
  {
    std::ofstream file(played);
    file << kPlayed;
  }
  std::vector<InputEvent> events;
  std::string error;
  ASSERT_TRUE(ParseInputText(kPlayed, std::strlen(kPlayed), "played", &events, &error)) << error;

  const std::string log = temp.Path() + "/played.txt";
  const std::string program = PlayInWindowPath(), engine = EngineProgramPath();
  const char* arguments[] = {program.c_str(), played.c_str(), engine.c_str(), "-projectdir", data.c_str(),
                             "-enginedir", data.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> variables;
  for (char** each = environ; *each; ++each) {
    const std::string variable = *each;
    bool dropped = false;
    for (const char* name : {"VELMAR_HEADLESS=", "VELMAR_GFX=", "VELMAR_INPUT=", "VELMAR_FRAMES=", "VELMAR_FRAME_MS=",
                             "VELMAR_INPUT_RECORD="})
      dropped |= variable.compare(0, std::strlen(name), name) == 0;
    if (!dropped) variables.push_back(variable);
  }
  variables.push_back("VELMAR_FRAMES=80");
  variables.push_back("VELMAR_FRAME_MS=17");
  variables.push_back("VELMAR_INPUT_RECORD=" + record);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(arguments), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  ASSERT_EQ(WaitForEngine(pid, 900), 0) << ReadWholeFile(log);
  const std::string output = ReadWholeFile(log);
  EXPECT_EQ(FramesRun(output), 80) << output;
  EXPECT_NE(output.find("playinwindow: 18 of 18 events sent"), std::string::npos) << output;

  std::vector<InputEvent> recorded;
  ASSERT_TRUE(ReadInputFile(record.c_str(), &recorded, &error)) << error;
  // The file's events in order, each at its frame; between them only moves
  // to the centre.
  size_t next = 0;
  std::string lines;
  for (const InputEvent& event : recorded) {
    std::string line;
    FormatInputEvent(event, &line);
    lines += line + "\n";
    if (next < events.size() && event == events[next]) {
      ++next;
      continue;
    }
    // Where the pointer stood as the window opened over it comes with the
    // first frame's messages (the pump of frame 1).
    const bool opened = next == 0 && event.frame == 2;
    EXPECT_TRUE(event.kind == INPUT_MOUSE_MOVE &&
                (opened || (event.x == kEngineWindowWidth / 2 && event.y == kEngineWindowHeight / 2)))
        << "recorded: " << line;
  }
  EXPECT_EQ(next, events.size()) << "recorded:\n" << lines;
}

}  // namespace
