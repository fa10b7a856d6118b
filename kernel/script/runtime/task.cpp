/*
 * Runs script coroutines as tasks, each with a stack of frames and a data stack of cells. A block
 * change is stored as one pending transfer with staged arguments; at yield points ProcessTransfer
 * makes frames leave until the target block is reached, then pushes the new frame. Run keeps
 * calling the top frame's body until the frames are gone or a wait or suspension stops it. Tasks
 * are named by handles, since their memory can move, and pass from AcquireTask through Finish or
 * ReleaseTask into a free list for reuse. Free lists, clocks and the running-task stack are
 * globals shared by all tasks.
 */
#include "kernel/script/runtime/task.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/logsink.h"

namespace taskstate {
Task* g_runningTasks[kMaxRunningTasks];
int g_runningCount = 0;
Entity* g_currentSelf = nullptr;
int g_currentLocalsBase = 0;
int g_currentArgumentBase = 0;

// The result is always false, so a caller can log the refusal and return failure in one
// expression.
bool RefuseRunningTask() {
  FormLogLine("[Script] More than %d nested tasks: the call is refused\n", kMaxRunningTasks);
  return false;
}
}  // namespace taskstate

using taskstate::g_runningCount;
using taskstate::g_runningTasks;

namespace {

TaskHandle g_freeTasks[kMaxFreeTasks];
int g_freeTaskCount = 0;

TaskTransfer* g_freeTransfers[kMaxFreeTransfers];
int g_freeTransferCount = 0;

// Tasks whose owner was deleted while they ran, until they are released.
vec<TaskHandle>& OrphanedTasks() {
  static vec<TaskHandle> s_orphans(kTaskMemoryCategory, ALLOCATOR_DEFAULT);
  return s_orphans;
}

// At most one entry goes: the loop returns right after Erase, before the shifted indices could
// matter.
void ForgetOrphan(TaskHandle handle) {
  vec<TaskHandle>& orphans = OrphanedTasks();
  for (int i = 0; i < orphans.Count(); ++i) {
    if (orphans[i] == handle) {
      orphans.Erase(i);
      return;
    }
  }
}

float g_realSecondsTotal = 0.0f;
float g_gameSecondsTotal = 0.0f;
int32_t g_realFrameCounter = 0;
int32_t g_gameFrameCounter = 0;

// Hands a relocatable array's storage to a new copy of its task: the empty
// destination takes the source's words (the array is a handle-entry address
// and two size words, so a byte copy relocates it), and the source becomes an
// empty array again that owns nothing, without releasing the storage.
template <typename T>
void TakeOverStorage(vec<T, VecIndirectPtr>& to, vec<T, VecIndirectPtr>& from) {
  // The byte copy below overwrites the destination's words, so storage it still held would leak if
  // not freed first.
  to.FreeStorage();
  std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), sizeof(to));
  // Placement new skips the destructor on purpose: the old words still name the storage that now
  // belongs to the destination.
  new (&from) vec<T, VecIndirectPtr>(kTaskMemoryCategory, ALLOCATOR_DEFRAGMENTING);
}

// Finish runs the task while a transfer is pending; a body that never takes
// transfers up would keep it pending for ever.
const int kMaxFinishRuns = 1000;

IndirectionAllocator* TaskAllocator() {
  const SubAllocator* pool = MemoryManager::Get().GetAllocator(ALLOCATOR_DEFRAGMENTING);
  return pool ? pool->GetIndirectionAllocator() : nullptr;
}

// Frames keep their block as int16_t, so a wider index would be cut to a different block.
bool FitsBlockIndex(int block) { return block >= INT16_MIN && block <= INT16_MAX; }

// A recycled transfer still carries its previous request's values, which RequestTransfer
// overwrites. The result is null when the list is empty and the allocation fails.
TaskTransfer* TakeTransfer() {
  if (g_freeTransferCount > 0) return g_freeTransfers[--g_freeTransferCount];
  return new (std::nothrow) TaskTransfer();
}

void GiveBackTransfer(TaskTransfer* transfer) {
  if (g_freeTransferCount < kMaxFreeTransfers) {
    g_freeTransfers[g_freeTransferCount++] = transfer;
  } else {
    delete transfer;
  }
}

// The script whose member list a frame's block indexes.
Script* ScriptOfEntity(const Entity* entity) {
  if (!entity || !entity->GetType()) return nullptr;
  return entity->GetType()->GetScript();
}

}  // namespace

// --- Construction, destruction and moves.

Task::Task(Entity* owner)
    : m_stagingCells(kTaskMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_stagingTypes(kTaskMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_dataStack(kTaskMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_frames(kTaskMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_wakeTime(0),
      m_wakeFrame(-1),
      m_stateWord(0),
      m_selfHandle(0),
      m_owner(owner),
      m_pendingTransfer(nullptr),
      m_currentFrame(nullptr),
      m_leaving(0),
      m_aborting(0),
      m_orphaned(0) {
  // Besides clearing the task, Reset ends the owner's suspension and takes the clock choice from
  // it through SetOwner.
  Reset();
}

Task::~Task() {
  // A moved-from copy holds no frames, transfer or owner: this touches
  // nothing then.
  if (m_frames.Count() > 0) Abort();
  // Staged values must be destroyed while the staging arrays still exist, so this comes before the
  // storage is freed.
  ReleaseTransfer();
  m_stagingCells.FreeStorage();
  m_stagingTypes.FreeStorage();
  m_dataStack.FreeStorage();
  m_frames.FreeStorage();
}

// This moves rather than copies: the int parameter only sets it apart from a copy constructor, and
// the source is left empty but destructible.
Task::Task(Task& source, int /*moveTag*/)
    : IndirectObject(source),
      m_stagingCells(kTaskMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_stagingTypes(kTaskMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_dataStack(kTaskMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_frames(kTaskMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_wakeTime(source.m_wakeTime),
      m_wakeFrame(source.m_wakeFrame),
      m_stateWord(source.m_stateWord),
      m_selfHandle(source.m_selfHandle),
      m_owner(source.m_owner),
      m_pendingTransfer(source.m_pendingTransfer),
      m_currentFrame(nullptr),
      m_leaving(source.m_leaving),
      m_aborting(source.m_aborting),
      m_orphaned(source.m_orphaned) {
  TakeOverStorage(m_stagingCells, source.m_stagingCells);
  TakeOverStorage(m_stagingTypes, source.m_stagingTypes);
  TakeOverStorage(m_dataStack, source.m_dataStack);
  TakeOverStorage(m_frames, source.m_frames);
  // m_currentFrame points into the frame storage, so it is worked out again here instead of being
  // copied from the source.
  RepointCurrentFrame();
  // The source's destructor calls ReleaseTransfer; a pointer left here would put the transfer on
  // the free list while this task still uses it.
  source.m_pendingTransfer = nullptr;
  source.m_owner = nullptr;
  source.m_currentFrame = nullptr;
}

void* Task::MoveTo(void* newAddress) { return new (newAddress) Task(*this, 0); }

// The task's own clock follows the owner: real time if the owner asks for it, game time otherwise,
// and also with no owner.
void Task::SetOwner(Entity* owner) {
  m_owner = owner;
  if (owner && owner->GetUseRealtime()) {
    m_stateWord |= kRealTimeClock;
  } else {
    m_stateWord &= ~kRealTimeClock;
  }
}

bool Task::OwnerIsSuspended() const { return m_owner && m_owner->IsSuspended(); }

// --- Running.

bool Task::Run() {
  // False means that the running-task stack was full and no body ran. True says nothing about
  // whether the task has ended.
  if (!taskstate::PushRunningTask(this)) return false;
  RepointCurrentFrame();
  // The first call is made without looking at waits, so callers test IsAwake themselves. If
  // kSleeping is still set, the loop below stops after this one call.
  if (m_currentFrame && m_currentFrame->m_body) m_currentFrame->m_body(this);
  while (m_frames.Count() > 0) {
    // An aborting task ignores sleeps, frame waits and suspension, as its frames must all leave in
    // this run.
    if (!m_aborting) {
      if ((m_stateWord & kSleeping) != 0 || m_wakeFrame != -1 || OwnerIsSuspended()) break;
    }
    // The previous body may have pushed or popped frames, which changes the top frame and can move
    // the storage.
    RepointCurrentFrame();
    ScriptCoroutine body = m_currentFrame->m_body;
    // A frame without a body has nothing to run; removing it lets the frame below go on.
    if (!body) {
      PopFrame();
      continue;
    }
    body(this);
  }
  taskstate::PopRunningTask();
  return true;
}

// The arguments must already be the topmost cells of the data stack. With a top of 10 and 3
// argument cells, the argument base is 7 and the locals base is 10. On failure no frame is added
// and the cells stay where they are.
bool Task::PushFrame(int block, ScriptCoroutine body, int argCells, Entity* self, Script* /*script*/) {
  const int top = GetStackTop();
  if (!FitsBlockIndex(block)) {
    FormLogLine("[Script] Block index %d does not fit 16 bits: no frame pushed\n", block);
    return false;
  }
  if (argCells < 0 || argCells > top) {
    FormLogLine("[Script] %d argument cells on a stack of %d: no frame pushed\n", argCells, top);
    return false;
  }
  TaskFrame frame;
  frame.m_self = self;
  frame.m_body = body;
  frame.m_block = static_cast<int16_t>(block);
  frame.m_resumeLabel = 0;
  frame.m_argumentBase = static_cast<uint16_t>(top - argCells);
  frame.m_localsBase = static_cast<uint16_t>(top);
  frame.m_marker = kLiveFrameMarker;
  frame.m_dropCount = 0;
  const int count = m_frames.Count();
  if (!m_frames.Grow(count + 1) || !m_frames.Resize(count + 1)) {
    FormLogLine("[Script] No memory for a task frame\n");
    // Grow may have moved the frames even though Resize then failed.
    RepointCurrentFrame();
    return false;
  }
  m_frames[count] = frame;
  RepointCurrentFrame();
  // A new frame cancels any wait, so that Run goes straight on into its body.
  m_wakeFrame = -1;
  m_stateWord &= ~kSleeping;
  return true;
}

// The cells dropped are those ProcessTransfer pushed for this frame. The count is read before the
// frame is removed.
void Task::PopFrame() {
  if (m_frames.Count() == 0) return;
  const int count = m_frames.Count();
  const int32_t drop = m_frames[count - 1].m_dropCount;
  if (drop > 0) DropCells(drop);
  m_frames.Resize(count - 1);
  // With no frame left there is no yield point to carry out a pending transfer, so it is dropped
  // with its staged values.
  if (m_frames.Count() == 0) ReleaseTransfer();
  RepointCurrentFrame();
}

// The new cells come back cleared, as the storage may hold leftovers from frames that have gone. A
// count of zero or less succeeds and changes nothing; on failure the top stays as it was.
bool Task::PushCells(int count) {
  if (count <= 0) return true;
  const int top = GetStackTop();
  const int newTop = top + count;
  if (newTop > kMaxDataStackCells) {
    FormLogLine("[Script] A data stack of %d cells would pass %d cells: the cells are refused\n", newTop,
                kMaxDataStackCells);
    return false;
  }
  // The array's count is a high-water mark apart from the stack top: with 16 cells and a top of
  // 10, pushing 4 needs no growth.
  if (m_dataStack.Count() < newTop && !(m_dataStack.Grow(newTop) && m_dataStack.Resize(newTop))) {
    FormLogLine("[Script] No memory for %d data stack cells\n", newTop);
    return false;
  }
  ClearCells(m_dataStack.Data() + top, count);
  SetStackTop(newTop);
  return true;
}

void Task::DropCells(int count) {
  const int top = GetStackTop();
  // Only the top moves: no value is destroyed, and dropping 5 cells from a stack of 3 leaves 0.
  SetStackTop(count >= top ? 0 : top - count);
}

// --- Waits and clocks.

uint32_t Task::NowOnClock(bool realTime) const {
  return ClockSecondsToMs(realTime ? g_realSecondsTotal : g_gameSecondsTotal);
}

// Frame waits count on the task's own clock, even when a sleep was asked for in real time.
int32_t Task::FrameCounterOfClock() const {
  return UsesRealTimeClock() ? g_realFrameCounter : g_gameFrameCounter;
}

uint32_t Task::GetTimeMs() const { return NowOnClock(UsesRealTimeClock()); }

void Task::Sleep(float seconds, bool realTime) {
  m_stateWord |= kSleeping;
  if (realTime) {
    m_stateWord |= kSleepRealTime;
  } else {
    m_stateWord &= ~kSleepRealTime;
  }
  if (seconds < 0.0f) {
    m_wakeTime = kNeverWake;
    return;
  }
  const uint32_t now = realTime ? NowOnClock(true) : GetTimeMs();
  // Subtracting the negated duration adds it through unsigned wrap-around: at 10000 ms, 1.5 s
  // converts to -1500 and gives 11500. Zero seconds gives the present time, which IsAwake accepts
  // at once.
  m_wakeTime = now - ClockSecondsToMs(-seconds);
}

int Task::WaitOneFrame() {
  // With the counter at 41 this stores 42, and IsAwake refuses until the counter gets there. The
  // value -1 stands for no frame wait.
  m_wakeFrame = FrameCounterOfClock() + 1;
  return m_wakeFrame;
}

void Task::CancelWait() {
  m_wakeTime = 0;
  m_wakeFrame = -1;
  m_stateWord &= ~(kSleeping | kSleepRealTime);
}

// Both the sleep and the frame wait must be over. Success also clears them, and Run relies on
// that, since it would otherwise stop after one body call.
bool Task::IsAwake() {
  if ((m_stateWord & kSleeping) != 0) {
    // A real-time sleep is measured on the real clock, any other on the
    // task's own clock.
    const uint32_t now = IsSleepRealTime() ? NowOnClock(true) : GetTimeMs();
    // A wake time equal to the present time counts as reached.
    if (m_wakeTime > now) return false;
  }
  if (m_wakeFrame != -1 && m_wakeFrame > FrameCounterOfClock()) return false;
  m_wakeFrame = -1;
  m_stateWord &= ~kSleeping;
  return true;
}

// --- Transfers.

bool Task::RequestTransfer(int targetBlock, int mode, ScriptCoroutine body, int newBlock, Entity* self,
                           Script* script, int argCells, DataType* const* argTypes) {
  // Nothing is unwound here; the request is only recorded, and a later ProcessTransfer acts on it.
  if (!FitsBlockIndex(targetBlock) || !FitsBlockIndex(newBlock)) {
    FormLogLine("[Script] Transfer between blocks %d and %d: block indices must fit 16 bits\n", targetBlock,
                newBlock);
    return false;
  }
  const int top = GetStackTop();
  if (argCells < 0 || argCells > top) {
    FormLogLine("[Script] Transfer with %d argument cells on a stack of %d: refused\n", argCells, top);
    return false;
  }
  // On failure nothing of the request is kept: the caller still owns the
  // argument cells' values.
  const bool newTransfer = m_pendingTransfer == nullptr;
  // A second request before the first is carried out reuses the record and replaces its target,
  // while its arguments are staged after the earlier ones.
  if (newTransfer) {
    m_pendingTransfer = TakeTransfer();
    if (!m_pendingTransfer) {
      FormLogLine("[Script] No memory for a transfer\n");
      return false;
    }
  }
  if (argCells > 0) {
    const int staged = m_stagingCells.Count();
    if (!m_stagingCells.Grow(staged + argCells) || !m_stagingCells.Resize(staged + argCells) ||
        !m_stagingTypes.Grow(staged + argCells) || !m_stagingTypes.Resize(staged + argCells)) {
      FormLogLine("[Script] No memory to stage %d transfer cells\n", argCells);
      // Both arrays go back to their old length together, because a cell and its type share one
      // index.
      m_stagingCells.Resize(staged);
      m_stagingTypes.Resize(staged);
      if (newTransfer) {
        GiveBackTransfer(m_pendingTransfer);
        m_pendingTransfer = nullptr;
      }
      return false;
    }
    // The cells are relocated as bytes, and from here the staging owns their values. The data
    // stack's top is not lowered, so its old bytes must not be destroyed as values too.
    std::memcpy(m_stagingCells.Data() + staged, m_dataStack.Data() + top - argCells,
                sizeof(ValueCell) * static_cast<size_t>(argCells));
    // A null type marks a cell that has no value to destroy.
    for (int i = 0; i < argCells; ++i) SetCellPointer(&m_stagingTypes[staged + i], argTypes ? argTypes[i] : nullptr);
  }
  TaskTransfer& transfer = *m_pendingTransfer;
  transfer.m_targetBlock = targetBlock;
  transfer.m_mode = mode;
  transfer.m_body = body;
  transfer.m_newBlock = newBlock;
  transfer.m_self = self;
  transfer.m_script = script;
  transfer.m_argumentCells = argCells;
  return true;
}

// The frame of leaveBlock leaves as well, and the new block is pushed on the frame below it. Such
// a frame must exist, as PopFrame drops the transfer along with the last frame.
bool Task::ReplaceBlock(int leaveBlock, ScriptCoroutine body, int newBlock, Entity* self, Script* script,
                        int argCells, DataType* const* argTypes) {
  return RequestTransfer(leaveBlock, kTransferLeaveTarget, body, newBlock, self, script, argCells, argTypes);
}

// Frames above keepBlock leave, while keepBlock itself stays on the stack beneath the new block.
bool Task::EnterBlockAbove(int keepBlock, ScriptCoroutine body, int newBlock, Entity* self, Script* script,
                           int argCells, DataType* const* argTypes) {
  return RequestTransfer(keepBlock, kTransferKeepTarget, body, newBlock, self, script, argCells, argTypes);
}

void Task::DestroyStagedValues(int from, int to) {
  for (int i = from; i < to && i < m_stagingTypes.Count(); ++i) {
    DataType* type = static_cast<DataType*>(GetCellPointer(&m_stagingTypes[i]));
    if (!type) continue;
    type->DestroyValue(&m_stagingCells[i]);
    // Clearing the type makes a repeated pass skip this cell, so no value is destroyed twice.
    SetCellPointer(&m_stagingTypes[i], nullptr);
  }
}

// Staged values are destroyed even if no transfer is pending. A caller that has handed them on
// must empty the staging first.
void Task::ReleaseTransfer() {
  DestroyStagedValues(0, m_stagingCells.Count());
  m_stagingCells.Clear();
  m_stagingTypes.Clear();
  if (!m_pendingTransfer) return;
  GiveBackTransfer(m_pendingTransfer);
  m_pendingTransfer = nullptr;
}

// The result tells the calling body to go on, to leave its frame, or that a new frame is on top.
// With blocks 1, 2, 3 stacked, keeping 1 makes 3 and 2 leave and pushes above 1. Leaving 2 makes 3
// and 2 leave, and the push happens at the next yield point of 1.
int Task::ProcessTransfer() {
  if (!m_pendingTransfer) return kYieldGoOn;
  TaskTransfer& transfer = *m_pendingTransfer;
  RepointCurrentFrame();
  const int currentBlock = m_currentFrame ? m_currentFrame->m_block : kTransferAbort - 1;
  if (transfer.m_mode == kTransferKeepTarget && transfer.m_targetBlock == currentBlock) {
    transfer.m_targetBlock = kTransferReached;
  }
  if (transfer.m_targetBlock != kTransferReached) {
    // The target itself still has to leave, so reaching it is only noted here and acted on by the
    // frame below.
    if (transfer.m_mode == kTransferLeaveTarget && transfer.m_targetBlock == currentBlock) {
      transfer.m_targetBlock = kTransferReached;
    }
    return kYieldLeave;
  }
  // A transfer without a body only unwinds; the block reached simply continues.
  if (!transfer.m_body) {
    ReleaseTransfer();
    return kYieldGoOn;
  }
  const int staged = m_stagingCells.Count();
  // Cells staged by earlier requests of this transfer lie below the new
  // block's arguments and are never read: their owned values go now.
  DestroyStagedValues(0, staged - transfer.m_argumentCells);
  // All staged cells are pushed, not just the last request's. With 2 cells from an earlier request
  // and 3 arguments on a top of 20, the top becomes 25 and the new frame's argument base 22.
  if (staged > 0) {
    if (!PushCells(staged)) {
      ReleaseTransfer();
      return kYieldGoOn;
    }
    std::memcpy(m_dataStack.Data() + GetStackTop() - staged, m_stagingCells.Data(),
                sizeof(ValueCell) * static_cast<size_t>(staged));
  }
  if (!PushFrame(transfer.m_newBlock, transfer.m_body, transfer.m_argumentCells, transfer.m_self,
                 transfer.m_script)) {
    // The staging still owns the values; the pushed copies of them go.
    DropCells(staged);
    ReleaseTransfer();
    return kYieldGoOn;
  }
  // The new block owns its arguments now.
  m_stagingCells.Clear();
  m_stagingTypes.Clear();
  // The drop count covers the earlier requests' cells too, so popping the frame removes everything
  // pushed for it.
  m_currentFrame->m_dropCount = staged;
  // The staging is empty by now, so this gives back the record without destroying the new block's
  // arguments.
  ReleaseTransfer();
  return kYieldPushed;
}

int Task::YieldPoint(int resumeLabel) {
  RepointCurrentFrame();
  // The label is stored before ProcessTransfer, which may push a frame and make m_currentFrame
  // point to that one instead.
  if (m_currentFrame) m_currentFrame->m_resumeLabel = resumeLabel;
  return ProcessTransfer();
}

// --- Ending.

void Task::Abort() {
  m_aborting = 1;
  if (m_frames.Count() > 0) {
    // An orphan's frames name its deleted owner, whose script cannot be
    // asked for the declared size.
    const int declared = m_orphaned ? GetStackTop() : GetDeclaredStackSize();
    // Cells above the declared total are cut off without destroying values. For an orphan the
    // limit equals the current top, so nothing is cut.
    if (GetStackTop() > declared) SetStackTop(declared);
    // The null body makes this a pure unwind: Run then lets the bodies leave at their yield
    // points.
    RequestTransfer(kTransferAbort, kTransferLeaveTarget, nullptr, -1, nullptr, nullptr, 0);
    ProcessTransfer();
    if (!Run()) {
      // The running-task stack is full: leave the frames without their bodies.
      while (m_frames.Count() > 0) PopFrame();
    }
  }
  m_aborting = 0;
}

// The owner is kept. Frames are aborted before the data stack is cleared, because their bodies may
// still use their cells while leaving.
void Task::Reset() {
  m_stateWord &= ~kSuspendRequest;
  if (m_owner && m_owner->IsSuspended()) m_owner->SetSuspended(false);
  if (m_frames.Count() > 0) Abort();
  ReleaseTransfer();
  m_dataStack.Clear();
  m_dataStack.Reserve(kResetDataStackCells);
  m_frames.Clear();
  m_frames.Reserve(kResetFrameCount);
  m_wakeFrame = -1;
  SetStackTop(0);
  m_stateWord &= ~(kSleeping | kSleepRealTime | kNestingMask);
  m_currentFrame = nullptr;
  m_wakeTime = 0;
  m_leaving = 0;
  m_aborting = 0;
  m_orphaned = 0;
  // The owner's clock setting may have changed since it was attached, so the clock flag is set
  // anew.
  if (m_owner) SetOwner(m_owner);
}

// For a task whose bodies are still being executed: it loses its owner, ignores waits and unwinds
// at its yield points. The early return keeps its handle from being listed twice.
void Task::Orphan() {
  if (m_orphaned) return;
  SetOwner(nullptr);
  m_orphaned = 1;
  m_aborting = 1;
  RequestTransfer(kTransferAbort, kTransferLeaveTarget, nullptr, -1, nullptr, nullptr, 0);
  OrphanedTasks().PushBack(m_selfHandle);
}

// A running task is left alone, yet the result is true either way. After a release the task may
// have been freed, so the caller must not touch it again.
bool Task::ReleaseOrphanNow() {
  if (!IsTaskRunning(this)) ReleaseTask(m_selfHandle);
  return true;
}

int Task::Finish() {
  // Each run gives the frames another chance to reach the target; after 1000 runs, or when Run is
  // refused, the transfer is given up.
  for (int runs = 0; m_pendingTransfer; ++runs) {
    if (runs == kMaxFinishRuns || !Run()) {
      FormLogLine("[Script] A transfer stays pending: it is dropped\n");
      ReleaseTransfer();
      break;
    }
  }
  // A suspension the script asked for takes effect only here, once its run is over.
  if ((m_stateWord & kSuspendRequest) != 0) {
    if (m_owner) m_owner->SetSuspended(true);
    m_stateWord &= ~kSuspendRequest;
  }
  // A single remaining frame counts as finished: the release below aborts it. With more frames the
  // task stays alive and their number is returned.
  if (m_frames.Count() > 1) return m_frames.Count();
  // Detached both ways before the reset, so the reset does not take back a
  // suspension the script has just asked for.
  const TaskHandle handle = m_selfHandle;
  // The owner may have been given another task meanwhile, and that one must stay attached.
  if (m_owner && m_owner->GetTask() == handle) AttachScriptTask(m_owner, 0);
  SetOwner(nullptr);
  // The handle was copied to a local because the task may be freed in this call; no member may be
  // used after it.
  ReleaseTask(handle);
  return 0;
}

// --- Handlers and functions.

void Task::CallFunction(Task* task, ScriptFunction function, ValueCell* args, Entity* self, Script* /*owner*/) {
  // The function receives no self argument, so the global has to be set before the call.
  taskstate::g_currentSelf = self;
  function(task, args);
}

// --- Diagnostics.

int Task::GetDeclaredStackSize() const {
  // Sums the declared cells of the frames' blocks, looking each up in the script of the frame's
  // own entity, or of the owner if it has none. Frames with block -1, no script or an index out of
  // range add nothing. Blocks declaring 3 and 5 cells give 8.
  int cells = 0;
  for (int i = 0; i < m_frames.Count(); ++i) {
    const TaskFrame& frame = m_frames[i];
    if (frame.m_block == -1) continue;
    Script* script = ScriptOfEntity(frame.m_self ? frame.m_self : m_owner);
    if (!script || frame.m_block < 0 || frame.m_block >= script->GetMemberCount()) continue;
    cells += script->GetMember(frame.m_block)->GetDeclaredCells();
  }
  return cells;
}

// Text is appended to what the caller already has in out. The file name comes from the owner's
// script, even for a frame with another self.
Str& Task::Dump(Str& out) const {
  char line[512];
  Script* ownerScript = ScriptOfEntity(m_owner);
  for (int i = 0; i < m_frames.Count(); ++i) {
    const Entity* self = m_frames[i].m_self;
    const char* name = self && self->GetName() ? self->GetName() : "";
    snprintf(line, sizeof(line), " node = '%s' (%d),", name, self ? self->GetSessionID() : 0);
    out += line;
    snprintf(line, sizeof(line), " file '%s.qrx',", ownerScript ? ownerScript->GetName().CStr() : "");
    out += line;
    out += "\n";
  }
  snprintf(line, sizeof(line),
           "sleep = %s, sleeprealtime= %s, sleeptime = %.2f, time = %.2f, suspended = %s, marked for suspend = %s\n",
           IsSleeping() ? "true" : "false", IsSleepRealTime() ? "true" : "false",
           static_cast<double>(m_wakeTime) / 1000.0, static_cast<double>(GetTimeMs()) / 1000.0,
           OwnerIsSuspended() ? "true" : "false", IsSuspendRequested() ? "true" : "false");
  out += line;
  snprintf(line, sizeof(line), " data stack actual size = %d (theoretical size = %d)\n", GetStackTop(),
           GetDeclaredStackSize());
  out += line;
  return out;
}

// --- Tasks by handle.

TaskHandle AcquireTask(Entity* owner) {
  // A recycled task was reset on release, so only its owner must be set. A result of 0 means that
  // no task could be made.
  if (g_freeTaskCount > 0) {
    const TaskHandle handle = g_freeTasks[--g_freeTaskCount];
    GetTaskFromHandle(handle)->SetOwner(owner);
    return handle;
  }
  IndirectionAllocator* allocator = TaskAllocator();
  if (!allocator) {
    FormLogLine("[Script] No defragmenting pool for tasks\n");
    return 0;
  }
  const uint32_t handle = NewIndirectObject<Task>(*allocator, kTaskMemoryCategory, __FILE__, __LINE__, owner);
  if (handle == 0) return 0;
  // The task needs its own handle to release itself in Finish or to be listed as an orphan.
  GetIndirectObject<Task>(*allocator, handle)->SetHandle(handle);
  return handle;
}

void ReleaseTask(TaskHandle handle) {
  Task* task = GetTaskFromHandle(handle);
  if (!task) return;
  // This must precede Reset, which clears the orphan mark that is tested here.
  if (task->IsOrphaned()) ForgetOrphan(handle);
  for (int i = 0; i < g_freeTaskCount; ++i) {
    if (g_freeTasks[i] == handle) {
      FormLogLine("[Script] Task %u released twice: ignored\n", handle);
      return;
    }
  }
  if (g_freeTaskCount < kMaxFreeTasks) {
    // Frames still on the stack are aborted while the owner is attached; only then is the owner
    // taken away.
    task->Reset();
    task->SetOwner(nullptr);
    g_freeTasks[g_freeTaskCount++] = handle;
    return;
  }
  TaskAllocator()->FreeHandle(handle);
}

// A running task cannot be recycled at once, since its bodies are still on the call stack and will
// use it when they return.
void ReleaseOrOrphanTask(TaskHandle handle) {
  Task* task = GetTaskFromHandle(handle);
  if (task && IsTaskRunning(task)) {
    task->Orphan();
  } else {
    ReleaseTask(handle);
  }
}

int GetOrphanedTaskCount() { return OrphanedTasks().Count(); }

int GetFreeTaskCount() { return g_freeTaskCount; }
int GetFreeTransferCount() { return g_freeTransferCount; }

void ClearTaskFreeLists() {
  vec<TaskHandle>& orphans = OrphanedTasks();
  // ReleaseTask erases the entry from this list, so walking backwards keeps the remaining indices
  // valid. Orphans come first because releasing them can add to the free list emptied below;
  // running ones stay listed.
  for (int i = orphans.Count() - 1; i >= 0; --i) {
    Task* task = GetTaskFromHandle(orphans[i]);
    if (task && !IsTaskRunning(task)) ReleaseTask(orphans[i]);
  }
  IndirectionAllocator* allocator = TaskAllocator();
  while (g_freeTaskCount > 0) {
    const TaskHandle handle = g_freeTasks[--g_freeTaskCount];
    if (allocator) allocator->FreeHandle(handle);
  }
  while (g_freeTransferCount > 0) delete g_freeTransfers[--g_freeTransferCount];
}

// --- The running-task stack.

int GetRunningTaskCount() { return g_runningCount; }

// The most recently started task is listed first. The text lives in a static string, so the
// pointer holds only until the next call.
const char* DumpActiveTasks() {
  static Str s_text;
  s_text = "";
  if (g_runningCount == 0) {
    s_text = "(No active scripts)\n";
    return s_text.CStr();
  }
  char line[64];
  for (int i = g_runningCount - 1; i >= 0; --i) {
    snprintf(line, sizeof(line), " - Active task %d:\n", i);
    s_text += line;
    g_runningTasks[i]->Dump(s_text);
    s_text += "\n";
  }
  return s_text.CStr();
}

// --- Clocks.

float GetRealSecondsTotal() { return g_realSecondsTotal; }
float GetGameSecondsTotal() { return g_gameSecondsTotal; }
void SetRealSecondsTotal(float seconds) { g_realSecondsTotal = seconds; }
void SetGameSecondsTotal(float seconds) { g_gameSecondsTotal = seconds; }
int32_t GetRealFrameCounter() { return g_realFrameCounter; }
int32_t GetGameFrameCounter() { return g_gameFrameCounter; }
void SetRealFrameCounter(int32_t frame) { g_realFrameCounter = frame; }
void SetGameFrameCounter(int32_t frame) { g_gameFrameCounter = frame; }

void ResetFrameCounters() {
  g_realFrameCounter = 0;
  g_gameFrameCounter = 0;
}

// Fractions of a millisecond are cut towards zero, and negative times keep their two's complement
// pattern: 1.5 gives 1500 and -1.5 gives 0xFFFFFA24. The negated comparisons also catch NaN, which
// ends in the first branch.
uint32_t ClockSecondsToMs(float seconds) {
  const double ms = static_cast<double>(seconds) * 1000.0;
  // Out-of-range values saturate instead of overflowing the conversion.
  if (!(ms > -2147483648.0)) return 0x80000000u;
  if (!(ms < 2147483647.0)) return 0x7FFFFFFFu;
  // The step through int32_t matters, as converting a negative double straight to an unsigned type
  // is undefined.
  return static_cast<uint32_t>(static_cast<int32_t>(ms));
}
