#pragma once
// Per-frame time counters in performance-counter ticks, condensed into one
// history row per five-second window: the average and the maximum of each
// counter over the frames of the window. Some counters of a completed row
// are derived as the remainder of a parent counter minus its children.
//
// Main thread only; no lock.
#include <cstdint>

class ScriptType;

class FrameProfiler {
public:
  static const int kCounterCount = 65;
  static const int kHistoryRows = 300;
  static const int kScriptTypeCount = 10;
  // Length of one history window.
  static const int64_t kWindowMs = 5000;

  // Reads the performance counter; tests pass their own to drive time.
  typedef int64_t (*CounterSource)();
  // Finds a registered script type by name, null when there is none.
  typedef const ScriptType* (*ScriptTypeFinder)(const char* name);

  // The script types LookUpScriptTypes stores, in slot order.
  static const char* const kScriptTypeNames[kScriptTypeCount];

  // Allocates the process-wide profiler from the default allocator, zeroed,
  // with its first window starting now. Null, with a log line, when the
  // allocation fails. A second call returns the profiler the first made.
  // source null means the performance counter.
  static FrameProfiler* Create(CounterSource source = nullptr);
  // The profiler Create made, null before.
  static FrameProfiler* GetInstance();
  // Frees the process-wide profiler, so that the next Create makes a new one.
  // The engine keeps its profiler until the process ends; tests that create
  // one destroy it again, so no other test finds it.
  static void DestroyInstance();

  // A profiler of its own (tests); the window starts at construction.
  explicit FrameProfiler(CounterSource source = nullptr);

  // Once per frame, before anything else in the frame: folds the frame's
  // counters into the current row, and closes the row when its window has
  // lasted five seconds.
  void RollOver();

  // Adds ticks to a counter of the current frame. False, with a log line,
  // for a counter outside 0-64.
  bool AddTime(int counter, uint64_t ticks);

  // The counter's average or maximum in the last completed row: 0 while no
  // row has been completed, and 0 with a log line for a counter outside 0-64.
  uint64_t GetAverage(int counter) const;
  uint64_t GetMaximum(int counter) const;

  // Stores the script types named in kScriptTypeNames, found through the
  // script runtime's lookup; a name it does not know leaves its slot null.
  // False, with a log line, when finder is null.
  bool LookUpScriptTypes(ScriptTypeFinder finder);
  // The stored script type of a slot, null for an unknown slot.
  const ScriptType* GetScriptType(int slot) const;

  // Index of the row the current window is filling (0-299).
  int GetRowIndex() const { return m_rowIndex; }
  // Frames folded into the current window so far.
  uint32_t GetFramesInWindow() const { return m_framesInWindow; }

private:
  FrameProfiler(const FrameProfiler&) = delete;
  FrameProfiler& operator=(const FrameProfiler&) = delete;

  // Closes the current window at counter value now.
  void CloseWindow(int64_t now);
  void DeriveRemainders(uint64_t* row) const;
  static bool IsCounter(int counter);

  uint64_t m_current[kCounterCount];
  uint64_t m_averages[kHistoryRows][kCounterCount];
  uint64_t m_maximums[kHistoryRows][kCounterCount];
  int32_t m_rowIndex;
  const ScriptType* m_scriptTypes[kScriptTypeCount];
  uint32_t m_framesInWindow;
  int64_t m_windowStart;
  CounterSource m_counterSource;
};
