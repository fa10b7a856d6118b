#include "platform/win32/stoprequest.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// ---- the frame's stage ----------------------------------------------------------------------

const int kStageLevels = 8;
const int kStageNameBytes = 48;

// Characters one by one: the watchdog may read a name while it changes and
// then shows a mixed name, never an invalid read.
std::atomic<char> g_stageNames[kStageLevels][kStageNameBytes];
std::atomic<int> g_stageDepth{0};

// ---- requests -----------------------------------------------------------------------------

// Signals since arming; the second one ends the process.
std::atomic<int> g_signals{0};
// Requests noted, and how many of them a pump took.
std::atomic<uint32_t> g_requestSerial{0};
std::atomic<uint32_t> g_answeredSerial{0};

sem_t g_wake;
std::atomic<bool> g_watchdogReady{false};
pid_t g_watchdogProcess = 0;

std::atomic<StopClock> g_clock{nullptr};
std::atomic<StopWait> g_wait{nullptr};

uint64_t MonotonicNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

void RealWait(uint64_t nanoseconds) {
  timespec span = {static_cast<time_t>(nanoseconds / 1000000000ull), static_cast<long>(nanoseconds % 1000000000ull)};
  while (nanosleep(&span, &span) != 0 && errno == EINTR) {
  }
}

uint64_t Now() {
  const StopClock clock = g_clock.load();
  return clock ? clock() : MonotonicNow();
}

void WaitALittle() {
  const StopWait wait = g_wait.load();
  const uint64_t kLook = 50ull * 1000000ull;
  if (wait)
    wait(kLook);
  else
    RealWait(kLook);
}

bool Answered(uint32_t request) { return static_cast<int32_t>(g_answeredSerial.load() - request) >= 0; }

// Writes what it can of text to stderr without ever blocking: through a
// descriptor of its own opened on the same file without blocking (the
// stuck frame may itself be blocked writing to a full pipe there, and
// making fd 2 non-blocking would change it for every process sharing it),
// else with send's don't-wait flag for a socket. A full pipe is tried again
// for at most kLineWait of the watchdog's clock; then the rest is dropped.
// SIGPIPE is blocked in this thread, so a pipe nobody reads any more is an
// error here, not the end of the process by that signal.
void WriteWithoutBlocking(const char* text, size_t length) {
  const uint64_t kLineWait = 1000000000ull;
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  struct stat info;
  const bool socket = fstat(STDERR_FILENO, &info) == 0 && S_ISSOCK(info.st_mode);
  const int own = socket ? -1 : open("/proc/self/fd/2", O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (!socket && own < 0) return;
  const uint64_t giveUpAt = Now() + kLineWait;
  size_t done = 0;
  while (done < length) {
    const ssize_t wrote = socket ? send(STDERR_FILENO, text + done, length - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                                 : write(own, text + done, length - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || Now() >= giveUpAt) break;
    WaitALittle();
  }
  if (own >= 0) close(own);
}

// Written straight to stderr: the stuck frame may hold the log's lock. The
// process ends whether the line could be written or not.
[[noreturn]] void EndUnanswered(uint64_t deadline) {
  char stage[kStageLevels * (kStageNameBytes + 3) + 32];
  DescribeFrameStage(stage, sizeof(stage));
  char line[sizeof(stage) + 128];
  const int length = snprintf(line, sizeof(line), "[Engine] The stop request was not answered within %llu s; the frame is in %s\n",
                              static_cast<unsigned long long>(deadline / 1000000000ull), stage);
  if (length > 0) WriteWithoutBlocking(line, static_cast<size_t>(length) < sizeof(line) ? length : sizeof(line) - 1);
  _exit(1);
}

void RunWatchdog() {
  for (;;) {
    while (sem_wait(&g_wake) != 0) {
    }
    const uint32_t request = g_requestSerial.load();
    StopDeadline deadline;
    deadline.Request(Now());
    while (!Answered(request)) {
      if (deadline.Expired(Now())) EndUnanswered(deadline.GetDeadline());
      WaitALittle();
    }
  }
}

void* RunWatchdogThread(void*) {
  RunWatchdog();
  return nullptr;
}

}  // namespace

void EnterFrameStage(const char* name) {
  const int depth = g_stageDepth.load(std::memory_order_relaxed);
  if (depth < kStageLevels) {
    int i = 0;
    for (; name && name[i] && i < kStageNameBytes - 1; ++i) g_stageNames[depth][i].store(name[i], std::memory_order_relaxed);
    g_stageNames[depth][i].store(0, std::memory_order_relaxed);
  }
  g_stageDepth.store(depth + 1, std::memory_order_release);
}

void LeaveFrameStage() {
  const int depth = g_stageDepth.load(std::memory_order_relaxed);
  if (depth > 0) g_stageDepth.store(depth - 1, std::memory_order_release);
}

int GetFrameStageDepth() { return g_stageDepth.load(std::memory_order_relaxed); }

void TruncateFrameStage(int depth) {
  if (depth >= 0 && depth < g_stageDepth.load(std::memory_order_relaxed))
    g_stageDepth.store(depth, std::memory_order_release);
}

void DescribeFrameStage(char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  const int depth = g_stageDepth.load(std::memory_order_acquire);
  if (depth == 0) {
    snprintf(out, size, "outside any frame stage");
    return;
  }
  size_t at = 0;
  for (int level = 0; level < depth && level < kStageLevels && at + 1 < size; ++level) {
    if (level > 0)
      for (const char* c = " > "; *c && at + 1 < size; ++c) out[at++] = *c;
    for (int i = 0; i < kStageNameBytes && at + 1 < size; ++i) {
      const char c = g_stageNames[level][i].load(std::memory_order_relaxed);
      if (c == 0) break;
      out[at++] = c;
    }
  }
  out[at] = 0;
}

void StopDeadline::Request(uint64_t now) {
  if (m_requested) return;
  m_requested = true;
  m_answered = false;
  m_requestedAt = now;
}

void NoteStopSignal(int signalNumber) {
  if (g_signals.fetch_add(1) > 0) {
    // The default action takes the signal as the handler returns.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    return;
  }
  g_requestSerial.fetch_add(1);
  if (g_watchdogReady.load()) sem_post(&g_wake);
}

void AnswerStopRequest() { g_answeredSerial.store(g_requestSerial.load()); }

bool IsStopRequestWaiting() { return !Answered(g_requestSerial.load()); }

void ArmStopRequests() {
  if (g_watchdogProcess != getpid()) {
    // A forked copy has no watchdog thread of its own yet.
    g_watchdogReady = false;
    if (sem_init(&g_wake, 0, 0) != 0) {
      fprintf(stderr, "the stop watchdog could not be started\n");
    } else {
      // A thread of pthreads' own, detached: it runs until the process ends
      // and owns nothing from the heap that the leak check at exit could
      // count as lost.
      pthread_attr_t detached;
      pthread_t watchdog;
      pthread_attr_init(&detached);
      pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
      if (pthread_create(&watchdog, &detached, RunWatchdogThread, nullptr) != 0) {
        fprintf(stderr, "the stop watchdog could not be started\n");
      } else {
        g_watchdogProcess = getpid();
        g_watchdogReady = true;
      }
      pthread_attr_destroy(&detached);
    }
  }
  if (Answered(g_requestSerial.load())) g_signals = 0;
}

void ResetStopRequests() {
  g_signals = 0;
  AnswerStopRequest();
}

void SetStopWatchdogClock(StopClock clock, StopWait wait) {
  g_clock = clock;
  g_wait = wait;
}
