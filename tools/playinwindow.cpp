// playinwindow: plays an input file into the engine's window as a person at
// the keyboard and mouse would, through the X server's XTEST extension, so
// that a run recorded in the window (VELMAR_INPUT_RECORD) holds the file's
// events as the window layer received them.
//
//   playinwindow [--ahead <frames>] <input file> <program> [<argument>...]
//
// The program (VelmarMulti) is started on the display DISPLAY names, with
// VELMAR_TRACE=1 and the Frames log channel on; its output is copied to
// this program's standard output. The engine says when each frame has read
// its input ("[Frames] Frame K read its input"); an event reaching the
// window after that line is taken in at frame K + 1's message pump and read
// at its input update, so frame K + 2 is the first to see it, and the
// recorder stamps it K + 2. So on frame K's line the events of frames up to
// K + ahead (2 unless told) are sent. The frames' wall time (tens to
// hundreds of milliseconds under a software rasterizer) does not matter:
// between the line and the next pump lie the frame's drawing and the next
// frame's scene tick. Events of frames 1 and 2 go as soon as the window is
// shown; the engine pumps no message before its first frame, so an event of
// frame 1 is recorded at frame 2 (the same for the game: frame 1's input
// update reads both). Keys and the mouse only: a file with pad events is refused.
//
//   playinwindow --compare <source file> <recorded file>
//
// Compares the events of two files and lists every difference: an event
// recorded at another frame, one not recorded, one recorded that the source
// lacks; exit code 0 when they are the same events at the same frames.
//
//   playinwindow --merge <source file> <recorded file> <output file>
//
// Writes the recorded events with the source's comment and blank lines at
// their places: each block of them before the first recorded event at or
// after the frame of the source event that follows it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/input/inputfile.h"

// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

const char kEngineWindowTitle[] = "Vigilor";
const char kFrameLinePrefix[] = "[Frames] Frame ";
// How long the program may take to show its window.
const int kWindowWaitSeconds = 600;

// The engine's keys (DirectInput key codes) and the X key symbols of the
// same physical keys on a US layout.
struct KeyRow {
  uint8_t key;
  KeySym symbol;
};
const KeyRow kKeyRows[] = {
    {0x01, XK_Escape},    {0x02, XK_1},          {0x03, XK_2},          {0x04, XK_3},
    {0x05, XK_4},         {0x06, XK_5},          {0x07, XK_6},          {0x08, XK_7},
    {0x09, XK_8},         {0x0A, XK_9},          {0x0B, XK_0},          {0x0C, XK_minus},
    {0x0D, XK_equal},     {0x0E, XK_BackSpace},  {0x0F, XK_Tab},        {0x10, XK_q},
    {0x11, XK_w},         {0x12, XK_e},          {0x13, XK_r},          {0x14, XK_t},
    {0x15, XK_y},         {0x16, XK_u},          {0x17, XK_i},          {0x18, XK_o},
    {0x19, XK_p},         {0x1A, XK_bracketleft}, {0x1B, XK_bracketright}, {0x1C, XK_Return},
    {0x1D, XK_Control_L}, {0x1E, XK_a},          {0x1F, XK_s},          {0x20, XK_d},
    {0x21, XK_f},         {0x22, XK_g},          {0x23, XK_h},          {0x24, XK_j},
    {0x25, XK_k},         {0x26, XK_l},          {0x27, XK_semicolon},  {0x28, XK_apostrophe},
    {0x29, XK_grave},     {0x2A, XK_Shift_L},    {0x2B, XK_backslash},  {0x2C, XK_z},
    {0x2D, XK_x},         {0x2E, XK_c},          {0x2F, XK_v},          {0x30, XK_b},
    {0x31, XK_n},         {0x32, XK_m},          {0x33, XK_comma},      {0x34, XK_period},
    {0x35, XK_slash},     {0x36, XK_Shift_R},    {0x37, XK_KP_Multiply}, {0x38, XK_Alt_L},
    {0x39, XK_space},     {0x3A, XK_Caps_Lock},  {0x3B, XK_F1},         {0x3C, XK_F2},
    {0x3D, XK_F3},        {0x3E, XK_F4},         {0x3F, XK_F5},         {0x40, XK_F6},
    {0x41, XK_F7},        {0x42, XK_F8},         {0x43, XK_F9},         {0x44, XK_F10},
    {0x45, XK_Num_Lock},  {0x46, XK_Scroll_Lock}, {0x47, XK_KP_Home},   {0x48, XK_KP_Up},
    {0x49, XK_KP_Prior},  {0x4A, XK_KP_Subtract}, {0x4B, XK_KP_Left},   {0x4C, XK_KP_Begin},
    {0x4D, XK_KP_Right},  {0x4E, XK_KP_Add},     {0x4F, XK_KP_End},     {0x50, XK_KP_Down},
    {0x51, XK_KP_Next},   {0x52, XK_KP_Insert},  {0x53, XK_KP_Delete},  {0x57, XK_F11},
    {0x58, XK_F12},       {0x64, XK_F13},        {0x65, XK_F14},        {0x66, XK_F15},
    {0x8D, XK_KP_Equal},  {0x9C, XK_KP_Enter},   {0x9D, XK_Control_R},  {0xB3, XK_KP_Separator},
    {0xB5, XK_KP_Divide}, {0xB7, XK_Print},      {0xB8, XK_Alt_R},      {0xC5, XK_Pause},
    {0xC7, XK_Home},      {0xC8, XK_Up},         {0xC9, XK_Prior},      {0xCB, XK_Left},
    {0xCD, XK_Right},     {0xCF, XK_End},        {0xD0, XK_Down},       {0xD1, XK_Next},
    {0xD2, XK_Insert},    {0xD3, XK_Delete},     {0xDB, XK_Super_L},    {0xDC, XK_Super_R},
};

KeySym SymbolOfKey(uint8_t key) {
  for (const KeyRow& row : kKeyRows)
    if (row.key == key) return row.symbol;
  return NoSymbol;
}

std::string Describe(const InputEvent& event) {
  std::string line;
  if (!FormatInputEvent(event, &line)) line = std::to_string(event.frame) + " (an event without a line)";
  return line;
}

bool ReadEvents(const char* path, std::vector<InputEvent>* events) {
  std::string error;
  if (ReadInputFile(path, events, &error)) return true;
  std::fprintf(stderr, "playinwindow: %s\n", error.c_str());
  return false;
}

// ---------------------------------------------------------------- comparing and merging

// The events matched in order (the longest common sequence of equal events,
// frames included); then an unmatched source event and an unmatched recorded
// one that differ only in the frame, a frame apart, are told as
// one event recorded at another frame; the rest as missing or extra.
int Compare(const char* sourcePath, const char* recordedPath) {
  std::vector<InputEvent> source, recorded;
  if (!ReadEvents(sourcePath, &source) || !ReadEvents(recordedPath, &recorded)) return 2;
  const size_t n = source.size(), m = recorded.size();
  if (n > 100000 || m > 100000) {
    std::fprintf(stderr, "playinwindow: more than 100000 events to compare\n");
    return 2;
  }
  std::vector<std::vector<uint32_t>> common(n + 1, std::vector<uint32_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      common[i][j] = source[i] == recorded[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  std::vector<bool> sourceMatched(n, false), recordedMatched(m, false);
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (source[i] == recorded[j]) {
      sourceMatched[i++] = true;
      recordedMatched[j++] = true;
    } else if (common[i + 1][j] >= common[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  int differences = 0;
  std::vector<long> shiftedTo(n, -1);
  for (size_t i = 0; i < n; ++i) {
    if (sourceMatched[i]) continue;
    for (size_t j = 0; j < m && shiftedTo[i] < 0; ++j) {
      if (recordedMatched[j]) continue;
      InputEvent unframed = recorded[j];
      unframed.frame = source[i].frame;
      const long apart = static_cast<long>(recorded[j].frame) - static_cast<long>(source[i].frame);
      if (unframed == source[i] && apart >= -1 && apart <= 1) {
        recordedMatched[j] = true;
        shiftedTo[i] = static_cast<long>(j);
      }
    }
  }
  // In the source's order, each recorded event not matched at the place its
  // frame takes.
  size_t j = 0;
  for (size_t i = 0; i <= n; ++i) {
    for (; j < m && (i == n || recorded[j].frame < source[i].frame); ++j) {
      if (recordedMatched[j]) continue;
      std::printf("extra: recorded \"%s\" is not in the source\n", Describe(recorded[j]).c_str());
      ++differences;
    }
    if (i == n || sourceMatched[i]) continue;
    ++differences;
    if (shiftedTo[i] >= 0) {
      const InputEvent& at = recorded[static_cast<size_t>(shiftedTo[i])];
      std::printf("frame: source \"%s\" recorded at frame %u (%+d)\n", Describe(source[i]).c_str(), at.frame,
                  static_cast<int>(at.frame) - static_cast<int>(source[i].frame));
    } else {
      std::printf("missing: source \"%s\" was not recorded\n", Describe(source[i]).c_str());
    }
  }
  std::printf("compare: %zu source events, %zu recorded, %d differences\n", n, m, differences);
  return differences == 0 ? 0 : 1;
}

bool IsEventLine(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  return first != std::string::npos && line[first] != '#';
}

int Merge(const char* sourcePath, const char* recordedPath, const char* outputPath) {
  std::vector<InputEvent> source, recorded;
  if (!ReadEvents(sourcePath, &source) || !ReadEvents(recordedPath, &recorded)) return 2;
  std::ifstream in(sourcePath, std::ios::binary);
  // The source's comment and blank lines in blocks, each with the frame of
  // the source event after it (none after the last: it goes at the end).
  struct Block {
    std::string text;
    bool beforeEvent;
    uint32_t frame;
  };
  std::vector<Block> blocks;
  std::string text, line;
  size_t events = 0;
  while (std::getline(in, line)) {
    if (!IsEventLine(line)) {
      text += line + "\n";
      continue;
    }
    if (events >= source.size()) {
      std::fprintf(stderr, "playinwindow: %s: more event lines than events\n", sourcePath);
      return 2;
    }
    if (!text.empty()) blocks.push_back(Block{text, true, source[events].frame});
    text.clear();
    ++events;
  }
  if (!text.empty()) blocks.push_back(Block{text, false, 0});
  std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "playinwindow: %s cannot be written\n", outputPath);
    return 2;
  }
  size_t next = 0;
  for (const InputEvent& event : recorded) {
    while (next < blocks.size() && blocks[next].beforeEvent && blocks[next].frame <= event.frame)
      out << blocks[next++].text;
    std::string formatted;
    if (FormatInputEvent(event, &formatted)) out << formatted << "\n";
  }
  for (; next < blocks.size(); ++next) out << blocks[next].text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "playinwindow: %s could not be written whole\n", outputPath);
    return 2;
  }
  return 0;
}

// ---------------------------------------------------------------- the engine's window

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// A window whose name is the title, searched from the root down; 0 if none.
XID FindWindowByTitle(Display* x, XID window, const char* title) {
  char* name = nullptr;
  if (XFetchName(x, window, &name) && name != nullptr) {
    const bool same = std::strcmp(name, title) == 0;
    XFree(name);
    if (same) return window;
  }
  XID root = 0, parent = 0;
  XID* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(x, window, &root, &parent, &children, &count)) return 0;
  XID found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) found = FindWindowByTitle(x, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

class WindowPlayer {
public:
  explicit WindowPlayer(Display* x) : m_x(x) {}

  // Finds the engine's window once it is shown; gives it the focus.
  bool FindWindow() {
    if (m_window != 0) return true;
    const XID window = FindWindowByTitle(m_x, DefaultRootWindow(m_x), kEngineWindowTitle);
    XWindowAttributes attributes = {};
    if (window == 0 || !XGetWindowAttributes(m_x, window, &attributes) || attributes.map_state != IsViewable)
      return false;
    m_window = window;
    XSetInputFocus(m_x, m_window, RevertToParent, CurrentTime);
    XSync(m_x, False);
    std::fprintf(stderr, "playinwindow: the window is shown (%d x %d)\n", attributes.width, attributes.height);
    return true;
  }

  bool Send(const InputEvent& event) {
    switch (event.kind) {
      case INPUT_KEY: {
        const KeySym symbol = SymbolOfKey(event.key);
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(m_x, symbol);
        if (code == 0) {
          std::fprintf(stderr, "playinwindow: \"%s\": the display has no such key\n", Describe(event).c_str());
          return false;
        }
        XTestFakeKeyEvent(m_x, code, event.down ? True : False, CurrentTime);
        break;
      }
      case INPUT_MOUSE_MOVE: {
        int screenX = 0, screenY = 0;
        XID child = 0;
        XTranslateCoordinates(m_x, m_window, DefaultRootWindow(m_x), event.x, event.y, &screenX, &screenY, &child);
        XTestFakeMotionEvent(m_x, DefaultScreen(m_x), screenX, screenY, CurrentTime);
        break;
      }
      case INPUT_MOUSE_BUTTON: {
        const unsigned int button = event.mouseButton == WINDOW_MOUSE_LEFT    ? 1
                                    : event.mouseButton == WINDOW_MOUSE_MIDDLE ? 2
                                                                                : 3;
        XTestFakeButtonEvent(m_x, button, event.down ? True : False, CurrentTime);
        break;
      }
      case INPUT_MOUSE_WHEEL: {
        // A notch is a press and release of button 4 (forward) or 5.
        const unsigned int button = event.x > 0 ? 4 : 5;
        for (int i = 0; i < std::abs(event.x); ++i) {
          XTestFakeButtonEvent(m_x, button, True, CurrentTime);
          XTestFakeButtonEvent(m_x, button, False, CurrentTime);
        }
        break;
      }
      default:
        std::fprintf(stderr, "playinwindow: \"%s\": pads are not played into a window\n", Describe(event).c_str());
        return false;
    }
    return true;
  }

  void Flush() { XSync(m_x, False); }

private:
  Display* m_x;
  XID m_window = 0;
};

// Starts the program with its output into the pipe's write end.
pid_t StartProgram(char** argv, int output) {
  std::vector<std::string> variables;
  const std::string channels = std::getenv("VELMAR_TRACE_CHANNELS") ? std::getenv("VELMAR_TRACE_CHANNELS") : "";
  for (char** each = environ; *each; ++each) {
    if (std::strncmp(*each, "VELMAR_TRACE=", 13) == 0 || std::strncmp(*each, "VELMAR_TRACE_CHANNELS=", 22) == 0) continue;
    variables.push_back(*each);
  }
  variables.push_back("VELMAR_TRACE=1");
  variables.push_back("VELMAR_TRACE_CHANNELS=" + (channels.empty() ? std::string("Frames") : channels + ",Frames"));
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "playinwindow: %s cannot be started (%s)\n", argv[0], std::strerror(spawned));
    return -1;
  }
  return pid;
}

// The frame a "[Frames] Frame K read its input" line names; -1 for any
// other line.
long FrameOfLine(const std::string& line) {
  if (line.compare(0, sizeof(kFrameLinePrefix) - 1, kFrameLinePrefix) != 0) return -1;
  char* end = nullptr;
  const long frame = std::strtol(line.c_str() + sizeof(kFrameLinePrefix) - 1, &end, 10);
  return end != nullptr && std::strncmp(end, " read its input", 15) == 0 ? frame : -1;
}

int Play(int ahead, const char* inputPath, char** program) {
  std::vector<InputEvent> events;
  if (!ReadEvents(inputPath, &events)) return 2;
  for (const InputEvent& event : events) {
    if (event.kind >= INPUT_PAD_CONNECT) {
      std::fprintf(stderr, "playinwindow: \"%s\": pads are not played into a window\n", Describe(event).c_str());
      return 2;
    }
    if (event.kind == INPUT_KEY && SymbolOfKey(event.key) == NoSymbol) {
      std::fprintf(stderr, "playinwindow: \"%s\": no X key for it\n", Describe(event).c_str());
      return 2;
    }
  }
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fprintf(stderr, "playinwindow: no display (DISPLAY=%s)\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    return 2;
  }
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(x, &eventBase, &errorBase, &major, &minor)) {
    std::fprintf(stderr, "playinwindow: the display has no XTEST extension\n");
    return 2;
  }
  XSetErrorHandler(IgnoreXError);
  // A held key must not repeat: a key held over many slow frames would
  // otherwise come again and again.
  XKeyboardControl control = {};
  control.auto_repeat_mode = AutoRepeatModeOff;
  XChangeKeyboardControl(x, KBAutoRepeatMode, &control);
  // The pointer waits in the screen's far corner, off the window, so that
  // the window does not find it inside when it opens: its first position
  // in the window is the one the file gives.
  XTestFakeMotionEvent(x, DefaultScreen(x), DisplayWidth(x, DefaultScreen(x)) - 1,
                       DisplayHeight(x, DefaultScreen(x)) - 1, CurrentTime);
  XSync(x, False);

  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return 2;
  fcntl(pipeEnds[0], F_SETFD, FD_CLOEXEC);
  const pid_t child = StartProgram(program, pipeEnds[1]);
  close(pipeEnds[1]);
  if (child < 0) return 2;

  WindowPlayer player(x);
  size_t next = 0;
  long lastFrame = 0;
  int waited = 0;
  bool shown = false;
  std::string pending;
  // Sends every event not yet sent of frames up to the given one.
  const auto sendUntil = [&](long frame) {
    bool sent = false;
    for (; next < events.size() && static_cast<long>(events[next].frame) <= frame; ++next) {
      if (!player.Send(events[next])) return false;
      sent = true;
    }
    if (sent) player.Flush();
    return true;
  };
  bool ok = true;
  for (;;) {
    pollfd readable = {pipeEnds[0], POLLIN, 0};
    const int ready = poll(&readable, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (!shown) {
      shown = player.FindWindow();
      if (shown) {
        ok = sendUntil(2) && ok;
      } else if (ready == 0 && ++waited > kWindowWaitSeconds * 10) {
        std::fprintf(stderr, "playinwindow: the window was never shown\n");
        kill(child, SIGTERM);
        ok = false;
      }
    }
    if (ready <= 0) continue;
    char buffer[65536];
    const ssize_t got = read(pipeEnds[0], buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Unbuffered, so that the copy keeps its place among this program's
    // own lines.
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = write(STDOUT_FILENO, buffer + done, static_cast<size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) break;
      done += wrote;
    }
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const long frame = FrameOfLine(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (frame < 0) continue;
      if (lastFrame != 0 && frame != lastFrame + 1)
        std::fprintf(stderr, "playinwindow: frame %ld read its input after frame %ld\n", frame, lastFrame);
      lastFrame = frame;
      if (!shown) shown = player.FindWindow();
      if (shown) ok = sendUntil(frame + ahead) && ok;
    }
    // A line longer than any the engine writes is not a frame line.
    if (pending.size() > 65536) pending.clear();
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  control.auto_repeat_mode = AutoRepeatModeOn;
  XChangeKeyboardControl(x, KBAutoRepeatMode, &control);
  XCloseDisplay(x);
  if (next < events.size())
    std::fprintf(stderr, "playinwindow: %zu events from frame %u on were not sent: the run ended at frame %ld\n",
                 events.size() - next, events[next].frame, lastFrame);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  std::fprintf(stderr, "playinwindow: %zu of %zu events sent; the program ended with %s %d\n", next, events.size(),
               WIFEXITED(status) ? "exit code" : "signal", WIFEXITED(status) ? code : WTERMSIG(status));
  return ok && next == events.size() ? code : (code != 0 ? code : 1);
}

int Usage() {
  std::fprintf(stderr,
               "usage: playinwindow [--ahead <frames>] <input file> <program> [<argument>...]\n"
               "       playinwindow --compare <source file> <recorded file>\n"
               "       playinwindow --merge <source file> <recorded file> <output file>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--compare") == 0) return argc == 4 ? Compare(argv[2], argv[3]) : Usage();
  if (argc >= 2 && std::strcmp(argv[1], "--merge") == 0) return argc == 5 ? Merge(argv[2], argv[3], argv[4]) : Usage();
  int at = 1, ahead = 2;
  if (argc >= 3 && std::strcmp(argv[1], "--ahead") == 0) {
    char* end = nullptr;
    const long value = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != 0 || value < 1 || value > 10) return Usage();
    ahead = static_cast<int>(value);
    at = 3;
  }
  if (argc - at < 2) return Usage();
  signal(SIGPIPE, SIG_IGN);
  return Play(ahead, argv[at], argv + at + 1);
}
