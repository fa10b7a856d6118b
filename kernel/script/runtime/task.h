#pragma once
// Tasks: the cooperative coroutines that script blocks run on.
//
// A task belongs to one entity. It holds a stack of frames (one per active
// block: the root block and the states entered above it), a data stack of
// value cells for block arguments and locals, and the wait of the block on
// top (a sleep on the real or game clock, or a wait for the next frame).
// Bodies never preempt: a body runs until it waits and resumes at the label
// it stored the next time the task runs. Message handlers run synchronously
// on the receiver's task and may request a transfer (a state change, a call
// of a latent block, an abort) that the coroutines take up at their check
// points (YieldPoint: 0 go on, 1 a frame was pushed above, -1 leave).
//
// Tasks, their arrays and nothing else of theirs live in the defragmenting
// pool and may move between frames (never while a task runs). A task is
// reached only through its TaskHandle; module code receives the Task pointer
// for the duration of one call and re-reads cell addresses after every call
// that may grow the data stack (see authoring.h, which does this for you).
//
// Limits, each checked (the call fails, with a log line): 100 tasks nested on
// the running-task stack, 65,535 cells on a data stack, block indices that
// fit 16 bits.
#include <cstdint>

#include "kernel/script/interface/datatype.h"
#include "libs/memory/indirectobject.h"
#include "libs/memory/suballocator.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Entity;
class Script;
class Task;

// Calling forms of module code.
// A block body: runs or resumes the current frame; the result is not used.
typedef int (*ScriptCoroutine)(Task* task);
// A message handler: args holds the result cells, then the arguments. It must
// end by decrementing the handler nesting count (Task::LeaveHandler).
typedef void (*ScriptHandler)(Task* task, ValueCell* args);
// A plain function: args holds the result cells, then the arguments.
typedef void (*ScriptFunction)(Task* task, ValueCell* args);

// A task is reached through its handle in the handle table of the
// defragmenting pool (ALLOCATOR_DEFRAGMENTING), whose entry always holds the
// task's current address. 0 means no task.
typedef uint32_t TaskHandle;
// The task at its current address; null for 0 or a handle not in use.
inline Task* GetTaskFromHandle(TaskHandle handle);

// Memory category of tasks, their arrays and their transfers.
const int kTaskMemoryCategory = 67;
const int kMaxRunningTasks = 100;
const int kMaxDataStackCells = 65535;
const int kMaxFreeTasks = 10;
const int kMaxFreeTransfers = 4;
const int kResetDataStackCells = 100;
const int kResetFrameCount = 15;
// Wake time of a sleep that never ends by itself.
const uint32_t kNeverWake = 0xFFFFFFFFu;
// Marker of every live frame.
const int16_t kLiveFrameMarker = -2;
// Transfer targets: reached, abort.
const int32_t kTransferReached = -2;
const int32_t kTransferAbort = -3;
// Transfer modes.
const int32_t kTransferLeaveTarget = -1;
const int32_t kTransferKeepTarget = 0;
// YieldPoint results.
const int kYieldGoOn = 0;
const int kYieldPushed = 1;
const int kYieldLeave = -1;

struct TaskFrame {
  Entity* m_self;
  ScriptCoroutine m_body;
  int16_t m_block;        // member index of the block in its script
  int32_t m_resumeLabel;  // 0: the body has not started
  uint16_t m_argumentBase;
  uint16_t m_localsBase;  // the stack top when the frame was pushed
  int16_t m_marker;       // kLiveFrameMarker
  int32_t m_dropCount;    // cells removed from the data stack when the frame is left
};

struct TaskTransfer {
  int32_t m_targetBlock;  // kTransferReached once reached; kTransferAbort for an abort
  int32_t m_mode;         // kTransferLeaveTarget or kTransferKeepTarget
  ScriptCoroutine m_body;  // null: only leave blocks
  int32_t m_newBlock;
  Entity* m_self;
  Script* m_script;
  int32_t m_argumentCells;
};

class Task : public IndirectObject {
public:
  // State word bits.
  static constexpr uint32_t kStackTopMask = 0x0000FFFFu;
  static constexpr int kNestingShift = 16;
  static constexpr uint32_t kNestingMask = 0x00FF0000u;
  static constexpr uint32_t kSleeping = 1u << 24;
  static constexpr uint32_t kSleepRealTime = 1u << 25;
  static constexpr uint32_t kSuspendRequest = 1u << 26;
  static constexpr uint32_t kRealTimeClock = 1u << 27;

  explicit Task(Entity* owner);
  // Resets the task (aborting its frames) and releases its arrays.
  ~Task() override;
  void* MoveTo(void* newAddress) override;

  // Runs the current frame's body, and then, while frames are left and the
  // top one is not waiting, the body of the frame on top. False only when
  // the running-task stack is full (nothing ran).
  bool Run();
  // False (nothing pushed) when the block does not fit 16 bits, the frame
  // array cannot grow or the argument cells are more than the stack holds.
  bool PushFrame(int block, ScriptCoroutine body, int argCells, Entity* self, Script* script);
  void PopFrame();
  // Raises the stack top by count zeroed cells. False (nothing changes) when
  // the top would pass 65,535 cells or the stack cannot grow.
  bool PushCells(int count);
  // Lowers the stack top by count cells (a caller's transfer arguments, a
  // body's locals).
  void DropCells(int count);
  void Sleep(float seconds, bool realTime);
  int WaitOneFrame();
  // Wake-up: cancels the current wait (wake time 0, no wake frame, not
  // sleeping), so the block on top runs at the next run of the task.
  void CancelWait();
  bool IsAwake();
  uint32_t GetTimeMs() const;

  // False when the block indices do not fit 16 bits or the argument cells
  // cannot be staged; nothing is requested then. argTypes (null: plain
  // cells) gives, per argument cell, the type of a heap value that starts
  // there and that the staging owns: a staged value the new block never
  // receives (the transfer is dropped or replaced by a later one) is
  // destroyed through it.
  bool RequestTransfer(int targetBlock, int mode, ScriptCoroutine body, int newBlock, Entity* self, Script* script,
                       int argCells, DataType* const* argTypes = nullptr);
  bool ReplaceBlock(int leaveBlock, ScriptCoroutine body, int newBlock, Entity* self, Script* script, int argCells,
                    DataType* const* argTypes = nullptr);
  bool EnterBlockAbove(int keepBlock, ScriptCoroutine body, int newBlock, Entity* self, Script* script,
                       int argCells, DataType* const* argTypes = nullptr);
  int ProcessTransfer();
  int YieldPoint(int resumeLabel);

  void Abort();
  void Reset();
  // The owner is being deleted while the task runs (its body or a handler
  // deleted it): the task lets go of the owner, aborts (every check point
  // now leaves, without exit code) and stays allocated until nothing runs
  // it any more; whoever ran it then releases it (ReleaseIdleOrphan).
  // Nothing of the task touches the deleted entity again.
  void Orphan();
  bool IsOrphaned() const { return m_orphaned != 0; }
  // Releases an orphaned task that is no longer on the running-task stack;
  // true when the task is an orphan (released or still running), so the
  // caller must not touch the task's old owner.
  bool ReleaseIdleOrphan() { return m_orphaned != 0 && ReleaseOrphanNow(); }
  // Returns the number of frames left on a task that stays attached, 0 when
  // the task was detached and released (the task must not be used then).
  int Finish();
  void FinishIfIdle() {
    if (m_pendingTransfer || (m_stateWord & kSuspendRequest) != 0 || m_frames.Count() <= 1) Finish();
  }

  inline void EnterHandler(ScriptHandler handler, int argumentBase, int localsBase, Entity* self);
  // The handler's last action: decrements the handler nesting count.
  void LeaveHandler() {
    const uint32_t nesting = (m_stateWord & kNestingMask) >> kNestingShift;
    if (nesting > 0) m_stateWord = (m_stateWord & ~kNestingMask) | ((nesting - 1) << kNestingShift);
  }
  static void CallFunction(Task* task, ScriptFunction function, ValueCell* args, Entity* self, Script* owner);

  int GetDeclaredStackSize() const;
  // Appends the task's listing to out.
  Str& Dump(Str& out) const;

  // --- Access for the runtime, module code and tests.
  int GetStackTop() const { return static_cast<int>(m_stateWord & kStackTopMask); }
  // The data stack's cells at their current address (valid until the next
  // call that may grow the stack).
  ValueCell* GetCells() const { return m_dataStack.Data(); }
  int GetFrameCount() const { return m_frames.Count(); }
  TaskFrame* GetFrame(int index) const { return &m_frames[index]; }
  TaskFrame* GetCurrentFrame() const { return m_currentFrame; }
  // The first local cell of the current frame (its locals base); null
  // without a frame.
  ValueCell* GetFrameLocals() const {
    return m_currentFrame ? m_dataStack.Data() + m_currentFrame->m_localsBase : nullptr;
  }
  int GetStagedCellCount() const { return m_stagingCells.Count(); }
  bool HasPendingTransfer() const { return m_pendingTransfer != nullptr; }
  const TaskTransfer* GetPendingTransfer() const { return m_pendingTransfer; }
  int GetHandlerNesting() const { return static_cast<int>((m_stateWord & kNestingMask) >> kNestingShift); }
  bool IsSleeping() const { return (m_stateWord & kSleeping) != 0; }
  bool IsSleepRealTime() const { return (m_stateWord & kSleepRealTime) != 0; }
  bool UsesRealTimeClock() const { return (m_stateWord & kRealTimeClock) != 0; }
  bool IsSuspendRequested() const { return (m_stateWord & kSuspendRequest) != 0; }
  void RequestSuspend() { m_stateWord |= kSuspendRequest; }
  uint32_t GetStateWord() const { return m_stateWord; }
  uint32_t GetWakeTime() const { return m_wakeTime; }
  int32_t GetWakeFrame() const { return m_wakeFrame; }
  bool IsLeaving() const { return m_leaving != 0; }
  void SetLeaving(bool leaving) { m_leaving = leaving ? 1 : 0; }
  bool IsAborting() const { return m_aborting != 0; }
  Entity* GetOwner() const { return m_owner; }
  // Sets the owner and takes bit 27 from its useRealtime (cleared for none).
  void SetOwner(Entity* owner);
  TaskHandle GetHandle() const { return m_selfHandle; }
  void SetHandle(TaskHandle handle) { m_selfHandle = handle; }
  // The storage handles of the three arrays (tests follow them through moves).
  IndirectionEntry* GetDataStackEntry() const { return m_dataStack.GetEntry(); }
  IndirectionEntry* GetFrameArrayEntry() const { return m_frames.GetEntry(); }

private:
  Task(Task& source, int moveTag);
  void SetStackTop(int top) { m_stateWord = (m_stateWord & ~kStackTopMask) | (static_cast<uint32_t>(top) & kStackTopMask); }
  void RepointCurrentFrame() { m_currentFrame = m_frames.Count() > 0 ? &m_frames[m_frames.Count() - 1] : nullptr; }
  void ReleaseTransfer();
  // Releases the orphan unless it still runs; true.
  bool ReleaseOrphanNow();
  // Destroys the owned heap values of staged cells [from, to).
  void DestroyStagedValues(int from, int to);
  uint32_t NowOnClock(bool realTime) const;
  int32_t FrameCounterOfClock() const;
  bool OwnerIsSuspended() const;

  // Relocatable arrays (memory category 67, the defragmenting pool).
  vec<ValueCell, VecIndirectPtr> m_stagingCells;
  // Per staged cell: the type of an owned heap value starting there, or 0.
  vec<ValueCell, VecIndirectPtr> m_stagingTypes;
  vec<ValueCell, VecIndirectPtr> m_dataStack;
  vec<TaskFrame, VecIndirectPtr> m_frames;
  uint32_t m_wakeTime;
  int32_t m_wakeFrame;
  uint32_t m_stateWord;
  TaskHandle m_selfHandle;
  Entity* m_owner;
  TaskTransfer* m_pendingTransfer;
  TaskFrame* m_currentFrame;
  uint8_t m_leaving;
  uint8_t m_aborting;
  uint8_t m_orphaned;
};

// --- Tasks by handle.
Task* GetTaskFromHandle(TaskHandle handle) {
  if (handle == 0) return nullptr;
  const SubAllocator* pool = MemoryManager::Get().GetAllocator(ALLOCATOR_DEFRAGMENTING);
  const IndirectionAllocator* table = pool ? pool->GetIndirectionAllocator() : nullptr;
  return table ? GetIndirectObject<Task>(*table, handle) : nullptr;
}
// A reset task from the free list, or a new one in the defragmenting pool;
// its owner is set either way. Null when the pool has no room.
TaskHandle AcquireTask(Entity* owner);
// Resets the task onto the free list (at most 10), else frees its handle.
void ReleaseTask(TaskHandle handle);
// The task of a deleted entity: released, or orphaned when it is running.
void ReleaseOrOrphanTask(TaskHandle handle);
int GetOrphanedTaskCount();
int GetFreeTaskCount();
int GetFreeTransferCount();
// Frees every task and transfer on the free lists, and every orphaned task
// that no longer runs (shutdown and tests).
void ClearTaskFreeLists();

// The running-task stack and the handler context. Every message delivery
// enters and leaves them, so their accessors are inline; nothing outside
// this file and task.cpp touches the variables.
namespace taskstate {
extern Task* g_runningTasks[kMaxRunningTasks];
extern int g_runningCount;
extern Entity* g_currentSelf;
extern int g_currentLocalsBase;
extern int g_currentArgumentBase;
// Logs that the stack is full; false.
bool RefuseRunningTask();
inline bool PushRunningTask(Task* task) {
  if (g_runningCount >= kMaxRunningTasks) return RefuseRunningTask();
  g_runningTasks[g_runningCount++] = task;
  return true;
}
inline void PopRunningTask() {
  if (g_runningCount > 0) --g_runningCount;
}
}  // namespace taskstate

// --- The running-task stack.
// Pushes task for the duration of function(task, args). False, without
// calling, when 100 tasks are nested already.
inline bool RunOnTaskStack(Task* task, ScriptHandler function, ValueCell* args) {
  if (!taskstate::PushRunningTask(task)) return false;
  function(task, args);
  taskstate::PopRunningTask();
  return true;
}
inline bool IsTaskRunning(const Task* task) {
  for (int i = 0; i < taskstate::g_runningCount; ++i) {
    if (taskstate::g_runningTasks[i] == task) return true;
  }
  return false;
}
int GetRunningTaskCount();
// " - Active task %d:\n" listings from the top of the stack down, or
// "(No active scripts)\n".
const char* DumpActiveTasks();

// --- Handler context: set by Task::EnterHandler and Task::CallFunction.
inline Entity* GetCurrentSelf() { return taskstate::g_currentSelf; }
inline int GetCurrentLocalsBase() { return taskstate::g_currentLocalsBase; }
inline int GetCurrentArgumentBase() { return taskstate::g_currentArgumentBase; }

void Task::EnterHandler(ScriptHandler /*handler*/, int argumentBase, int localsBase, Entity* self) {
  taskstate::g_currentSelf = self;
  taskstate::g_currentLocalsBase = localsBase;
  taskstate::g_currentArgumentBase = argumentBase;
  const uint32_t nesting = (m_stateWord & kNestingMask) >> kNestingShift;
  if (nesting < 0xFFu) m_stateWord = (m_stateWord & ~kNestingMask) | ((nesting + 1) << kNestingShift);
}

// --- Clocks and frame counters (kept by the scene tick and the frame
// callback; tests set them directly).
float GetRealSecondsTotal();
float GetGameSecondsTotal();
void SetRealSecondsTotal(float seconds);
void SetGameSecondsTotal(float seconds);
int32_t GetRealFrameCounter();
int32_t GetGameFrameCounter();
void SetRealFrameCounter(int32_t frame);
void SetGameFrameCounter(int32_t frame);
// Scene load and start of play: both counters to 0.
void ResetFrameCounters();
// Seconds x 1000, truncated toward zero.
uint32_t ClockSecondsToMs(float seconds);
