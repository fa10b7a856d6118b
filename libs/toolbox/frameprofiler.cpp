#include "libs/toolbox/frameprofiler.h"

#include <cstring>
#include <new>

#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/timer.h"

namespace {

FrameProfiler* g_frameProfiler = nullptr;

// parent minus the sum of its children, 0 when rounding of the averages makes
// the children add up to more than the parent (the unsigned difference would
// wrap to an enormous time).
uint64_t Remainder(uint64_t parent, uint64_t children) { return parent > children ? parent - children : 0; }

uint64_t SumOf(const uint64_t* row, int first, int last) {
  uint64_t sum = 0;
  for (int i = first; i <= last; ++i) sum += row[i];
  return sum;
}

}  // namespace

const char* const FrameProfiler::kScriptTypeNames[kScriptTypeCount] = {
    "CharacterRoot",      "ScriptUpdateCtrl", "DynamicObjectsEffectCtrl", "Enemy",     "StreamblockTrigger",
    "Perception",         "SoundCtrl",        "CombatOrchestrator",       "EffectCtrl", "CharacterLodCtrl"};

FrameProfiler* FrameProfiler::Create(CounterSource source) {
  if (g_frameProfiler != nullptr) return g_frameProfiler;
  void* block = MemoryManager::Get().AllocateMem(static_cast<int32_t>(sizeof(FrameProfiler)), ALLOCATOR_DEFAULT,
                                                 static_cast<int32_t>(alignof(FrameProfiler)), false);
  if (block == nullptr) {
    FormLogLine("FrameProfiler: cannot allocate %u bytes\n", static_cast<unsigned>(sizeof(FrameProfiler)));
    return nullptr;
  }
  g_frameProfiler = new (block) FrameProfiler(source);
  return g_frameProfiler;
}

FrameProfiler* FrameProfiler::GetInstance() { return g_frameProfiler; }

void FrameProfiler::DestroyInstance() {
  if (g_frameProfiler == nullptr) return;
  g_frameProfiler->~FrameProfiler();
  MemoryManager::Get().FreeMem(g_frameProfiler, true);  // Create allocated it aligned
  g_frameProfiler = nullptr;
}

FrameProfiler::FrameProfiler(CounterSource source)
    : m_rowIndex(0), m_framesInWindow(0), m_windowStart(0), m_counterSource(source) {
  if (m_counterSource == nullptr) m_counterSource = &GetPerformanceCounter;
  std::memset(m_current, 0, sizeof(m_current));
  std::memset(m_averages, 0, sizeof(m_averages));
  std::memset(m_maximums, 0, sizeof(m_maximums));
  for (int i = 0; i < kScriptTypeCount; ++i) m_scriptTypes[i] = nullptr;
  // The first window starts now, not at counter 0: otherwise the first frame
  // would close a window of its own.
  m_windowStart = m_counterSource();
}

bool FrameProfiler::IsCounter(int counter) { return counter >= 0 && counter < kCounterCount; }

void FrameProfiler::RollOver() {
  uint64_t* averages = m_averages[m_rowIndex];
  uint64_t* maximums = m_maximums[m_rowIndex];
  const uint64_t n = m_framesInWindow;
  for (int i = 0; i < kCounterCount; ++i) {
    const uint64_t value = m_current[i];
    averages[i] = (averages[i] * n + value) / (n + 1);
    if (value > maximums[i]) maximums[i] = value;
    m_current[i] = 0;
  }
  ++m_framesInWindow;

  const int64_t now = m_counterSource();
  const int64_t windowTicks = GetPerformanceFrequency() * kWindowMs / 1000;
  if (now < m_windowStart + windowTicks) return;
  CloseWindow(now);
}

void FrameProfiler::CloseWindow(int64_t now) {
  uint64_t* averages = m_averages[m_rowIndex];
  bool anyTime = false;
  for (int i = 0; i < kCounterCount; ++i) {
    if (averages[i] != 0) anyTime = true;
  }
  DeriveRemainders(averages);

  m_framesInWindow = 0;
  m_windowStart = now;

  if (!anyTime) {
    // The row stays current; the next window starts it afresh (a maximum can
    // be non-zero where every average truncated to 0).
    std::memset(m_averages[m_rowIndex], 0, sizeof(m_averages[m_rowIndex]));
    std::memset(m_maximums[m_rowIndex], 0, sizeof(m_maximums[m_rowIndex]));
    return;
  }
  if (m_rowIndex < kHistoryRows - 1) {
    ++m_rowIndex;
  } else {
    // The history is full: drop the oldest row so that the row just
    // completed is the one before the current index, and the last row starts
    // empty instead of carrying maximums over from earlier windows.
    std::memmove(m_averages[0], m_averages[1], sizeof(m_averages[0]) * (kHistoryRows - 1));
    std::memmove(m_maximums[0], m_maximums[1], sizeof(m_maximums[0]) * (kHistoryRows - 1));
  }
  std::memset(m_averages[m_rowIndex], 0, sizeof(m_averages[m_rowIndex]));
  std::memset(m_maximums[m_rowIndex], 0, sizeof(m_maximums[m_rowIndex]));
}

void FrameProfiler::DeriveRemainders(uint64_t* c) const {
  c[4] = Remainder(c[0], c[1] + c[2] + c[3]);
  c[7] = Remainder(c[1], c[5] + c[6]);
  c[20] = Remainder(c[5], SumOf(c, 13, 19));
  c[12] = Remainder(c[2], SumOf(c, 8, 11));
  c[46] = Remainder(c[9], SumOf(c, 35, 45));
  c[54] = Remainder(c[8], SumOf(c, 47, 51));
  c[48] = Remainder(c[48], c[52] + c[53]);
  c[34] = Remainder(c[3], c[31]);
}

bool FrameProfiler::AddTime(int counter, uint64_t ticks) {
  if (!IsCounter(counter)) {
    FormLogLine("FrameProfiler: no counter %d\n", counter);
    return false;
  }
  m_current[counter] += ticks;
  return true;
}

uint64_t FrameProfiler::GetAverage(int counter) const {
  if (!IsCounter(counter)) {
    FormLogLine("FrameProfiler: no counter %d\n", counter);
    return 0;
  }
  return m_rowIndex == 0 ? 0 : m_averages[m_rowIndex - 1][counter];
}

uint64_t FrameProfiler::GetMaximum(int counter) const {
  if (!IsCounter(counter)) {
    FormLogLine("FrameProfiler: no counter %d\n", counter);
    return 0;
  }
  return m_rowIndex == 0 ? 0 : m_maximums[m_rowIndex - 1][counter];
}

bool FrameProfiler::LookUpScriptTypes(ScriptTypeFinder finder) {
  if (finder == nullptr) {
    FormLogLine("FrameProfiler: no script type lookup\n");
    return false;
  }
  for (int i = 0; i < kScriptTypeCount; ++i) m_scriptTypes[i] = finder(kScriptTypeNames[i]);
  return true;
}

const ScriptType* FrameProfiler::GetScriptType(int slot) const {
  return slot >= 0 && slot < kScriptTypeCount ? m_scriptTypes[slot] : nullptr;
}
