#pragma once
// Blocking mode: stretches (start-up, loading) during which the game may
// block the main thread. Enter and Leave nest; the hooks run only when the
// outermost level is entered and left.
#include <cstdint>

class BlockingModeHandler {
public:
  // Registers the handler as the process-wide one (a second one is
  // reported and not registered).
  BlockingModeHandler();
  virtual ~BlockingModeHandler();

  static BlockingModeHandler* GetInstance();

  // Count + 1; OnEnterBlockingMode when it becomes 1.
  void Enter();
  // Count - 1; OnLeaveBlockingMode when it becomes 0. A Leave without an
  // Enter is reported and ignored.
  void Leave();

  int32_t GetNestingCount() const { return m_nestingCount; }
  // Counter times of the last entry into and exit from blocking mode; the
  // exit time starts at the construction time.
  int64_t GetEnterTime() const { return m_enterTime; }
  int64_t GetLeaveTime() const { return m_leaveTime; }

protected:
  virtual void OnEnterBlockingMode() = 0;
  virtual void OnLeaveBlockingMode() = 0;

private:
  BlockingModeHandler(const BlockingModeHandler&) = delete;
  BlockingModeHandler& operator=(const BlockingModeHandler&) = delete;

  int32_t m_nestingCount;
  int64_t m_enterTime;
  int64_t m_leaveTime;
  bool m_registered;
};

// The PC handler: nothing to do on either edge.
class BlockingModeHandlerPC : public BlockingModeHandler {
protected:
  void OnEnterBlockingMode() override {}
  void OnLeaveBlockingMode() override {}
};
