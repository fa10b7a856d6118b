/*
 * Runs one Xvfb child for the whole process and looks up windows and reads pixels over a
 * connection of its own. Get makes the single start attempt: Start finds the program, spawns it,
 * waits on a pipe for its display number, points the environment at it and connects. The lookup
 * and pixel methods use that connection, so they need a server that Get returned. The destructor
 * closes the connection before it stops the child.
 */
#include "tests/platform/display/xvfbserver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern char** environ;

namespace {

std::string FindXvfbProgram() {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // With "/usr/bin:/bin" the first colon is at 8, so "/usr/bin/Xvfb" is tried, then start is 9 and
  // "/bin/Xvfb" is tried; start then becomes 14, past the size of 13, and the loop ends.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

// Reads the display number Xvfb writes once it listens; bounded wait.
bool ReadDisplayNumber(int fd, std::string* number) {
  char buffer[32];
  size_t used = 0;
  // A silent server costs at most 200 turns of 50 ms, about 10 seconds; the number may also arrive
  // in pieces, so reading goes on until the newline.
  for (int waited = 0; waited < 200 && used < sizeof(buffer) - 1; ++waited) {
    pollfd watch = {fd, POLLIN, 0};
    if (poll(&watch, 1, 50) <= 0) continue;
    ssize_t got = read(fd, buffer + used, sizeof(buffer) - 1 - used);
    if (got <= 0) return false;
    used += static_cast<size_t>(got);
    buffer[used] = 0;
    if (std::strchr(buffer, '\n')) {
      *number = std::string(buffer, std::strcspn(buffer, "\n"));
      return true;
    }
  }
  return false;
}

// Depth first, a window before its children; the first exact title match ends the search.
Window SearchWindowTree(Display* display, Window under, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, under, &name) && name) {
    const bool same = std::strcmp(name, title) == 0;
    XFree(name);
    if (same) return under;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) found = SearchWindowTree(display, children[i], title);
  if (children) XFree(children);
  return found;
}

}  // namespace

XvfbServer* XvfbServer::Get(std::string* why) {
  static std::unique_ptr<XvfbServer> server;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    // Set before the attempt, so a failed start is not repeated: later calls get null and the same
    // stored reason.
    tried = true;
    std::unique_ptr<XvfbServer> starting(new XvfbServer());
    if (starting->Start(&failure)) server = std::move(starting);
  }
  if (!server && why) *why = failure;
  return server.get();
}

bool XvfbServer::Start(std::string* why) {
  const std::string program = FindXvfbProgram();
  if (program.empty()) {
    *why = "Xvfb is not installed (Debian package xvfb; scripts/setup installs it)";
    return false;
  }
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    *why = "no pipe for Xvfb";
    return false;
  }
  const std::string fd = std::to_string(pipeEnds[1]);
  const char* arguments[] = {program.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                             "-nolisten", "tcp", nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char* const*>(arguments),
                                  environ);
  // The child holds its own copy of the write end. While ours stayed open, read could not report
  // end of file if Xvfb died early.
  close(pipeEnds[1]);
  std::string number;
  const bool listening = spawned == 0 && ReadDisplayNumber(pipeEnds[0], &number);
  close(pipeEnds[0]);
  // Stored before the failure return, so the destructor also stops a child that never reported a
  // number.
  if (spawned == 0) m_pid = pid;
  if (!listening) {
    *why = "Xvfb did not start";
    return false;
  }
  const std::string name = ":" + number;
  setenv("DISPLAY", name.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  m_display = XOpenDisplay(name.c_str());
  if (m_display == nullptr) {
    *why = "no connection to Xvfb on " + name;
    return false;
  }
  return true;
}

XvfbServer::~XvfbServer() {
  if (m_display) XCloseDisplay(m_display);
  // The check matters beyond tidiness: kill with -1 would signal every process this one may
  // signal.
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
}

XWindowId XvfbServer::FindWindowByTitle(const char* title) const {
  return SearchWindowTree(m_display, DefaultRootWindow(m_display), title);
}

namespace {

int g_xvfbSwallowedErrors = 0;

int SwallowXvfbError(Display*, XErrorEvent*) {
  ++g_xvfbSwallowedErrors;
  return 0;
}

}  // namespace

bool XvfbServer::ReadPixelsWhileShown(XWindowId window, const std::vector<int>& points,
                                      std::vector<uint32_t>* pixels) const {
  // Errors of earlier requests arrive here, under the old handler, and are not counted against
  // this read.
  XSync(m_display, False);
  g_xvfbSwallowedErrors = 0;
  const XErrorHandler previous = XSetErrorHandler(SwallowXvfbError);
  XWindowAttributes attributes = {};
  bool shown = XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
  pixels->clear();
  // A false result can leave the pixels read so far in the list.
  for (size_t i = 0; shown && i + 1 < points.size(); i += 2) {
    XImage* image = XGetImage(m_display, window, points[i], points[i + 1], 1, 1, AllPlanes, ZPixmap);
    shown = image != nullptr;
    if (image) pixels->push_back(static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0x00FFFFFFu);
    if (image) XDestroyImage(image);
  }
  // Brings in the last replies while the swallowing handler is still installed.
  XSync(m_display, False);
  XSetErrorHandler(previous);
  return shown && g_xvfbSwallowedErrors == 0;
}

uint32_t XvfbServer::ReadPixel(XWindowId window, int x, int y) const {
  XImage* image = XGetImage(m_display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  // Cannot be mistaken for a pixel, whose top byte is masked to zero.
  if (image == nullptr) return 0xFFFFFFFFu;
  const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0x00FFFFFFu;
  XDestroyImage(image);
  return pixel;
}
