/*
 * Counts nested entries into blocking mode and takes a performance counter time when the count
 * leaves 0 and when it returns there. Enter, Enter, Leave, Leave runs each hook once.
 */
#include "libs/adapter/win32/blockingmodehandler_pc.h"

#include "libs/toolbox/logsink.h"
#include "platform/win32/timer.h"

namespace {

BlockingModeHandler* g_blockingModeHandler = nullptr;

int64_t CounterNow() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

}  // namespace

BlockingModeHandler::BlockingModeHandler() : m_nestingCount(0), m_enterTime(0), m_leaveTime(CounterNow()), m_registered(false) {
  if (g_blockingModeHandler != nullptr) {
    FormLogLine("BlockingModeHandler: a handler exists already; the second one is not registered\n");
    return;
  }
  g_blockingModeHandler = this;
  m_registered = true;
}

BlockingModeHandler::~BlockingModeHandler() {
  // An unregistered handler must not clear the pointer to the registered one.
  if (m_registered) g_blockingModeHandler = nullptr;
}

BlockingModeHandler* BlockingModeHandler::GetInstance() { return g_blockingModeHandler; }

void BlockingModeHandler::Enter() {
  if (++m_nestingCount == 1) {
    m_enterTime = CounterNow();
    OnEnterBlockingMode();
  }
}

void BlockingModeHandler::Leave() {
  if (m_nestingCount <= 0) {
    FormLogLine("BlockingModeHandler::Leave: not in blocking mode\n");
    return;
  }
  if (--m_nestingCount == 0) {
    // The hook runs before the time is taken, so the span since m_enterTime includes both hooks.
    OnLeaveBlockingMode();
    m_leaveTime = CounterNow();
  }
}
