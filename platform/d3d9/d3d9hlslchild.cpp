// HLSL compiles in a program of their own: a crash or an endless loop inside
// glslang ends that program, not the engine.
//
// The compiler program (VelmarHlslCompiler, built beside VelmarMulti) is
// started once and serves the compiles, one at a time, over a socket pair:
// it keeps glslang's tables of built-in functions between compiles, so a
// compile costs about what it would cost in this process. It is started
// with posix_spawn, which copies nothing of this process: no lock another
// thread holds here (the allocator's, a sanitizer's) can stop it, and the
// engine's pages are not shared copy-on-write with it. One that dies is
// waited for and the compile fails; one that runs past the deadline is
// killed. The next compile starts a fresh one.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9hlsl.h"
#include "platform/d3d9/d3d9hlslprotocol.h"

extern char** environ;

namespace {

const uint32_t kDefaultDeadlineMs = 30000;
// The test, benchmark and fuzz programs of a build lie in subfolders of the
// build folder, where the compiler program is: that many folders up.
const int kProgramFolderLevels = 3;

std::atomic<uint32_t> g_deadlineMs{kDefaultDeadlineMs};
std::atomic<D3D9HlslRequestSentHook> g_requestSent{nullptr};

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Beside the running program, else in a folder above it; empty when none
// of them holds an executable of that name.
std::string FindCompilerProgram() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return std::string();
  self[length] = 0;
  std::string folder = FolderOf(self);
  for (int level = 0; level <= kProgramFolderLevels; ++level) {
    const std::string candidate = (folder == "/" ? "" : folder) + "/" + kD3D9HlslCompilerProgram;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (folder == "/") break;
    folder = FolderOf(folder);
  }
  return std::string();
}

// Owns the spawn attributes and file actions of one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool ready;
  SpawnSetup() {
    const bool actionsReady = posix_spawn_file_actions_init(&actions) == 0;
    const bool attributesReady = posix_spawnattr_init(&attributes) == 0;
    ready = actionsReady && attributesReady;
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// The program's descriptor 3 is its end of the socket, 0 the null device;
// it keeps no other descriptor of this process. Its signals start at their
// default actions, none blocked, in a process group of its own, so a Ctrl-C
// in the terminal reaches the engine alone (which ends the program by
// closing the socket).
int Spawn(const std::string& program, int theirEnd, pid_t* pid) {
  SpawnSetup setup;
  if (!setup.ready) return ENOMEM;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  int error = posix_spawn_file_actions_adddup2(&setup.actions, theirEnd, 3);
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 4);
  if (error == 0) error = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (error == 0) error = posix_spawnattr_setsigdefault(&setup.attributes, &all);
  if (error == 0) error = posix_spawnattr_setsigmask(&setup.attributes, &none);
  if (error == 0) error = posix_spawnattr_setpgroup(&setup.attributes, 0);
  if (error == 0)
    error = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                            POSIX_SPAWN_SETPGROUP);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--serve"), const_cast<char*>("3"), nullptr};
  if (error == 0) error = posix_spawn(pid, program.c_str(), &setup.actions, &setup.attributes, argv, environ);
  return error;
}

struct CompilerServer {
  std::mutex mutex;
  std::string program;  // found at the first start
  pid_t pid = -1;
  pid_t owner = -1;  // the process that started it (a fork of the engine has none)
  int socket = -1;

  // False, with the reason, when the program cannot be found or started.
  bool Start(std::string* why) {
    if (program.empty()) program = FindCompilerProgram();
    if (program.empty()) {
      *why = std::string("program ") + kD3D9HlslCompilerProgram + " was not found beside this program";
      return false;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      *why = std::string("could not be started (") + strerror(errno) + ")";
      return false;
    }
    // Numbered above 3, so that the dup2 onto 3 always clears close-on-exec.
    const int theirEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, 4);
    close(ends[1]);
    pid_t child = -1;
    const int error = theirEnd < 0 ? errno : Spawn(program, theirEnd, &child);
    if (theirEnd >= 0) close(theirEnd);
    if (error != 0) {
      close(ends[0]);
      *why = program + " could not be started (" + strerror(error) + ")";
      return false;
    }
    pid = child;
    owner = getpid();
    socket = ends[0];
    return true;
  }

  // The program is gone or made to go: its status, waited for.
  int End(bool kill) {
    if (kill) ::kill(pid, SIGKILL);
    close(socket);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    socket = -1;
    return status;
  }
};

CompilerServer g_server;

std::string DescribeEnd(int status, bool timedOut, uint32_t deadlineMs) {
  if (timedOut) return "did not finish within " + std::to_string(deadlineMs) + " ms and was stopped";
  // A sanitizer's report of the crash ends the program with an exit code.
  if (WIFSIGNALED(status)) return "died (signal " + std::to_string(WTERMSIG(status)) + ")";
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return "died (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
  return "died without a whole answer";
}

bool Fail(const D3DXShaderRequest& request, const std::string& what, std::string* messages) {
  *messages = std::string("ERROR: ") + request.path + ": the shader compiler " + what + " (entry '" +
              (request.entry ? request.entry : "") + "', profile '" + (request.profile ? request.profile : "") +
              "'); the source does not compile\n";
  D3D9Log("%s", messages->c_str());
  return false;
}

}  // namespace

uint32_t D3D9SetHlslCompileDeadline(uint32_t milliseconds) {
  return g_deadlineMs.exchange(milliseconds ? milliseconds : kDefaultDeadlineMs);
}

D3D9HlslRequestSentHook D3D9SetHlslRequestSentHook(D3D9HlslRequestSentHook hook) { return g_requestSent.exchange(hook); }

int D3D9GetHlslCompilerProcess() {
  std::lock_guard<std::mutex> lock(g_server.mutex);
  return g_server.pid > 0 && g_server.owner == getpid() ? g_server.pid : -1;
}

bool D3D9CompileHlsl(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages) {
  messages->clear();
  code->clear();
  std::lock_guard<std::mutex> lock(g_server.mutex);
  if (g_server.pid > 0 && g_server.owner != getpid()) {
    // Inherited from the process this one was forked from: that one's.
    close(g_server.socket);
    g_server.pid = -1;
  }
  std::string why;
  if (g_server.pid <= 0 && !g_server.Start(&why)) return Fail(request, why, messages);
  const uint32_t deadlineMs = g_deadlineMs.load();
  const uint64_t deadlineAt = HlslNowMs() + deadlineMs;
  std::string answer;
  int received = SendHlslMessage(g_server.socket, EncodeHlslRequest(request), deadlineAt);
  if (received == 1) {
    if (D3D9HlslRequestSentHook hook = g_requestSent.load()) hook(g_server.pid);
    received = ReceiveHlslMessage(g_server.socket, deadlineAt, &answer);
  }
  bool ok = false;
  if (received == 1 && DecodeHlslAnswer(answer, &ok, code, messages)) {
    if (!ok) code->clear();
    return ok;
  }
  code->clear();
  const int status = g_server.End(received == -1 || received == 1);
  return Fail(request, DescribeEnd(status, received == -1, deadlineMs), messages);
}
