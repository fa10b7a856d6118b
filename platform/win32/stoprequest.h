#pragma once
// Stop requests and the frame they wait for. SIGINT and SIGTERM ask the main
// loop to end (window.h: the next message pump takes the quit message). A
// frame that never reaches its pump (a draw that does not return) must not
// keep the process alive:
// - a second signal ends the process at once, the signal's default way;
// - a request that no pump has taken within the stop deadline (10 s) ends
//   the process with exit code 1 after one line on stderr naming the stage
//   the frame was in, as the engine and the renderer marked it:
//   "[Engine] The stop request was not answered within 10 s; the frame is in
//   scene render > Create scaled ZBuffer".
#include <cstddef>
#include <cstdint>

const uint64_t kStopDeadlineNanoseconds = 10ull * 1000000000ull;

// The frame's stage: a stack of names (the frame stage, then the render
// events inside it), written by the main thread and read by the watchdog.
// Names are copied (at most 47 characters); levels past the eighth count
// but keep no name.
void EnterFrameStage(const char* name);
void LeaveFrameStage();
int GetFrameStageDepth();
// Leaves every level above depth (a stage's end mends unbalanced inner ones).
void TruncateFrameStage(int depth);
// "scene render > Create scaled ZBuffer", or "outside any frame stage".
void DescribeFrameStage(char* out, size_t size);

// Whether a request waits and whether a pump took it; pure bookkeeping
// over a clock in nanoseconds.
class StopDeadline {
public:
  explicit StopDeadline(uint64_t deadline = kStopDeadlineNanoseconds) : m_deadline(deadline) {}
  // The first request is stamped; later ones keep the first time.
  void Request(uint64_t now);
  void Answer() { m_answered = true; }
  bool IsRequested() const { return m_requested; }
  bool IsAnswered() const { return m_answered; }
  bool Expired(uint64_t now) const { return m_requested && !m_answered && now - m_requestedAt >= m_deadline; }
  uint64_t GetDeadline() const { return m_deadline; }

private:
  uint64_t m_deadline;
  uint64_t m_requestedAt = 0;
  bool m_requested = false;
  bool m_answered = false;
};

// Called by the quit signal handler (async-signal safe). The first signal
// since arming is noted and wakes the watchdog; a second one ends the
// process by the signal's default action and does not return.
void NoteStopSignal(int signalNumber);
// The message pump took the request.
void AnswerStopRequest();
// A request was noted and no pump took it yet.
bool IsStopRequestWaiting();
// Readies the handling of the next request (the watchdog thread starts
// with the first call in a process); a request still waiting stays.
void ArmStopRequests();
// Test hook: forgets any request, answered or not.
void ResetStopRequests();

// Test hooks for the watchdog: its clock (nanoseconds) and its wait between
// looks at the request (null: the monotonic clock and a real 50 ms wait).
typedef uint64_t (*StopClock)();
typedef void (*StopWait)(uint64_t nanoseconds);
void SetStopWatchdogClock(StopClock clock, StopWait wait);
