// HLSL compiles in a child process: a crash or an endless loop inside
// glslang ends the child, not the engine.
//
// One long-lived child per process serves the compiles, one at a time, over
// a socket pair: it keeps glslang's tables of built-in functions between
// compiles, so a compile costs about what it costs in this process. This
// process never runs glslang itself, so no lock of glslang's can be held by
// another thread when the child is forked. A child that dies is waited for
// and the compile fails; one that runs past the deadline is killed. The next
// compile starts a fresh child.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9hlsl.h"

namespace {

const uint32_t kDefaultDeadlineMs = 30000;
// Bounds on what crosses the socket (both sides are ours, but a torn message
// from a dying child is not).
const uint32_t kMaxFieldBytes = 64u << 20;
const uint32_t kMaxAnswerWords = 16u << 20;

std::atomic<uint32_t> g_deadlineMs{kDefaultDeadlineMs};

uint64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// ---- messages: 32-bit lengths, then bytes -----------------------------------------------------

void PutWord(std::string* out, uint32_t word) { out->append(reinterpret_cast<const char*>(&word), sizeof(word)); }

void PutField(std::string* out, const char* data, size_t size) {
  PutWord(out, static_cast<uint32_t>(size));
  out->append(data, size);
}

void PutText(std::string* out, const std::string& text) { PutField(out, text.data(), text.size()); }

// A reader over a received message; every take is bounded by what is left.
struct Fields {
  const std::string& bytes;
  size_t at = 0;
  bool TakeWord(uint32_t* word) {
    if (bytes.size() - at < sizeof(*word)) return false;
    memcpy(word, bytes.data() + at, sizeof(*word));
    at += sizeof(*word);
    return true;
  }
  bool TakeText(std::string* text) {
    uint32_t size;
    if (!TakeWord(&size) || size > kMaxFieldBytes || bytes.size() - at < size) return false;
    text->assign(bytes.data() + at, size);
    at += size;
    return true;
  }
};

bool SendAll(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// One message (its length first). 1 taken, 0 the other side closed or sent
// a torn or oversized message, -1 the deadline (0: none) passed.
int ReceiveMessage(int fd, uint64_t deadlineAt, std::string* message) {
  message->clear();
  uint32_t length = 0;
  size_t want = sizeof(length);
  bool haveLength = false;
  char buffer[65536];
  while (want > 0) {
    if (deadlineAt) {
      const uint64_t now = NowMs();
      if (now >= deadlineAt) return -1;
      pollfd wait = {fd, POLLIN, 0};
      const int ready = poll(&wait, 1, static_cast<int>(deadlineAt - now));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return -1;
    }
    const ssize_t n = recv(fd, buffer, want < sizeof(buffer) ? want : sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    message->append(buffer, static_cast<size_t>(n));
    want -= static_cast<size_t>(n);
    if (!haveLength && want == 0) {
      memcpy(&length, message->data(), sizeof(length));
      if (length > 2 * kMaxFieldBytes) return 0;
      message->clear();
      want = length;
      haveLength = true;
    }
  }
  return 1;
}

// ---- the child ---------------------------------------------------------------------------------

std::string EncodeRequest(const D3DXShaderRequest& request) {
  std::string body;
  PutText(&body, request.path ? request.path : "");
  PutText(&body, request.entry ? request.entry : "");
  PutText(&body, request.profile ? request.profile : "");
  PutWord(&body, request.flags);
  PutWord(&body, request.source ? 1u : 0u);
  PutField(&body, request.source ? request.source : "", request.source ? request.sourceLength : 0);
  PutWord(&body, static_cast<uint32_t>(request.macros.size()));
  for (const auto& macro : request.macros) {
    PutText(&body, macro.first);
    PutText(&body, macro.second);
  }
  std::string message;
  PutWord(&message, static_cast<uint32_t>(body.size()));
  return message + body;
}

// The request's texts live in the strings given.
bool DecodeRequest(const std::string& bytes, std::string texts[4], D3DXShaderRequest* request) {
  Fields fields{bytes};
  uint32_t hasSource = 0, macros = 0;
  if (!fields.TakeText(&texts[0]) || !fields.TakeText(&texts[1]) || !fields.TakeText(&texts[2]) ||
      !fields.TakeWord(&request->flags) || !fields.TakeWord(&hasSource) || !fields.TakeText(&texts[3]) ||
      !fields.TakeWord(&macros) || macros > 4096)
    return false;
  for (uint32_t i = 0; i < macros; ++i) {
    std::pair<std::string, std::string> macro;
    if (!fields.TakeText(&macro.first) || !fields.TakeText(&macro.second)) return false;
    request->macros.push_back(macro);
  }
  request->path = texts[0].c_str();
  request->entry = texts[1].c_str();
  request->profile = texts[2].c_str();
  request->source = hasSource ? texts[3].data() : nullptr;
  request->sourceLength = static_cast<uint32_t>(texts[3].size());
  return true;
}

std::string EncodeAnswer(bool ok, const std::vector<DWORD>& code, const std::string& messages) {
  std::string body;
  PutWord(&body, ok ? 1u : 0u);
  PutField(&body, reinterpret_cast<const char*>(code.data()), code.size() * sizeof(DWORD));
  PutText(&body, messages);
  std::string message;
  PutWord(&message, static_cast<uint32_t>(body.size()));
  return message + body;
}

bool DecodeAnswer(const std::string& bytes, bool* ok, std::vector<DWORD>* code, std::string* messages) {
  Fields fields{bytes};
  uint32_t flag = 0;
  std::string words;
  if (!fields.TakeWord(&flag) || flag > 1 || !fields.TakeText(&words) || words.size() % sizeof(DWORD) != 0 ||
      words.size() / sizeof(DWORD) > kMaxAnswerWords || !fields.TakeText(messages))
    return false;
  *ok = flag == 1;
  code->resize(words.size() / sizeof(DWORD));
  if (!words.empty()) memcpy(code->data(), words.data(), words.size());
  return true;
}

// Serves compiles until the engine closes its end; leaves without running
// the engine's exit handlers.
[[noreturn]] void ServeCompiles(int socket) {
  // A Ctrl-C in the terminal is for the engine, which ends this child by
  // closing the socket.
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_DFL);
  std::string bytes;
  while (ReceiveMessage(socket, 0, &bytes) == 1) {
    std::string texts[4];
    D3DXShaderRequest request = {nullptr, {}, nullptr, nullptr, 0};
    if (!DecodeRequest(bytes, texts, &request)) break;
    std::vector<DWORD> code;
    std::string messages;
    const bool ok = D3D9CompileHlslHere(request, &code, &messages);
    if (!SendAll(socket, EncodeAnswer(ok, code, messages))) break;
  }
  _exit(0);
}

// ---- the engine's side -----------------------------------------------------------------------

struct CompilerChild {
  std::mutex mutex;
  pid_t pid = -1;
  pid_t owner = -1;  // the process that started it (a fork of the engine has none)
  int socket = -1;

  bool Start() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
      close(ends[0]);
      ServeCompiles(ends[1]);
    }
    close(ends[1]);
    if (child < 0) {
      close(ends[0]);
      return false;
    }
    pid = child;
    owner = getpid();
    socket = ends[0];
    return true;
  }

  // The child is gone or made to go: its status, waited for.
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

CompilerChild g_child;

std::string DescribeEnd(int status, bool timedOut, uint32_t deadlineMs) {
  if (timedOut) return "did not finish within " + std::to_string(deadlineMs) + " ms and was stopped";
  // A sanitizer's report of the crash ends the child with an exit code.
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

bool D3D9CompileHlsl(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages) {
  messages->clear();
  code->clear();
  std::lock_guard<std::mutex> lock(g_child.mutex);
  if (g_child.pid > 0 && g_child.owner != getpid()) {
    // Inherited from the process this one was forked from: that one's child.
    close(g_child.socket);
    g_child.pid = -1;
  }
  if (g_child.pid <= 0 && !g_child.Start()) return Fail(request, "could not be started", messages);
  const uint32_t deadlineMs = g_deadlineMs.load();
  std::string answer;
  int received = 0;
  if (SendAll(g_child.socket, EncodeRequest(request)))
    received = ReceiveMessage(g_child.socket, NowMs() + deadlineMs, &answer);
  bool ok = false;
  if (received == 1 && DecodeAnswer(answer, &ok, code, messages)) {
    if (!ok) code->clear();
    return ok;
  }
  code->clear();
  const int status = g_child.End(received == -1 || received == 1);
  return Fail(request, DescribeEnd(status, received == -1, deadlineMs), messages);
}
