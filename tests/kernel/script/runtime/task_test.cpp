// Tasks: waits, transfers, abort, free lists, moves, limits and dumps; and
// dispatch between script and native handlers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "libs/memory/defragmentingallocator.h"
#include "libs/memory/memorymanager.h"
#include "tests/support/scriptkit.h"

namespace {

// --- A module whose blocks call each other: root -> A -> B (latent) -> C.
struct Counters {
  int exitsA = 0, exitsB = 0, exitsC = 0;
  int afterB = 0;   // A continued after B ended
  int rootWakes = 0;
  std::string dump;
  // The pair block: its arguments and the stack tops around it.
  int pairA = 0, pairB = 0;
  // Minus one means the step was not reached, since 0 is a possible stack top.
  int topBeforePair = -1, topInPair = -1, topAfterPair = -1;
};
Counters g_counts;

struct BlockA;
struct BlockB;
struct BlockC;

struct Stack : ScriptModule<Stack> {};
constexpr ScriptMessage<void()> kGo{"Go"};
constexpr ScriptMessage<void()> kUnwind{"Unwind"};
constexpr ScriptMessage<void()> kDump{"Dump"};
constexpr ScriptMessage<void()> kNap{"Nap"};
constexpr ScriptMessage<void()> kDeeper{"Deeper"};
constexpr ScriptMessage<void()> kTellSelf{"TellSelf"};
constexpr ScriptMessage<void()> kRest{"Rest"};
constexpr ScriptMessage<void()> kCallPair{"CallPair"};

// Calls the pair block with two argument cells and continues when it ends.
struct Caller : Stack::Block<Caller> {
  SCRIPT_LOCAL(int32_t, x);
  int Body();
};
struct Pair : Stack::Block<Pair> {
  SCRIPT_ARG(int32_t, a);
  SCRIPT_ARG(int32_t, b);
  SCRIPT_LOCAL(float, scratch);
  int Body();
};

// A plain function that sends a message.
struct StackFunctions : Stack::Functions<StackFunctions> {
  // Uses the plain Send, so nothing here looks at what the message caused; the handler that called
  // this function finds the requested state when the call returns.
  void Tell(EntityRef whom) { Send(whom, kGo); }
};
constexpr ScriptFunctionRef<&StackFunctions::Tell> kTell{"Tell(whom:entity)"};

struct StackRoot : Stack::Block<StackRoot> {
  int Body();
  void OnGo() { HANDLER_ENTER_STATE(BlockA); }
  void OnUnwind();
  // The text is taken inside the handler because the task is listed as active only while it runs,
  // and it is copied because a later dump returns other text.
  void OnDump() { g_counts.dump = DumpActiveTasks(); }
  void OnNap() { HANDLER_ENTER_STATE(BlockC); }
  void OnRest() { GetTask()->RequestSuspend(); }
  void OnCallPair() { HANDLER_ENTER_STATE(Caller); }
  void OnTellSelf() {
    HANDLER_CALL(kTell, Self());
    ++g_counts.rootWakes;  // skipped: the message sent by Tell requested a state
  }
};

struct BlockA : Stack::Block<BlockA> {
  SCRIPT_LOCAL(int32_t, marker);
  int Body();
  void OnExit() { ++g_counts.exitsA; }
};

struct BlockB : Stack::Block<BlockB> {
  // A vector fills three cells, so A and B together declare 1 + 3.
  SCRIPT_LOCAL(Vector, spot);
  int Body();
  void OnExit() { ++g_counts.exitsB; }
  // Calls C from a handler while B's own body sleeps; B stays on the stack, so its exit code does
  // not run.
  void OnDeeper() { HANDLER_DO(CallLatent<BlockC>()); }
};

struct BlockC : Stack::Block<BlockC> {
  SCRIPT_LOCAL(float, t);
  int Body();
  void OnExit() { ++g_counts.exitsC; }
};

// Ends B even when it is not the top block. Blocks above it leave too, with their exit code, and A
// goes on after its latent call.
void StackRoot::OnUnwind() { HANDLER_END_BLOCK(BlockB); }

int StackRoot::Body() {
  SCRIPT_BEGIN;
  while (true) {
    SCRIPT_WAIT(-1.0f);
    ++g_counts.rootWakes;
  }
  SCRIPT_END;
}

int BlockA::Body() {
  SCRIPT_BEGIN;
  marker = 77;
  SCRIPT_CALL_LATENT(BlockB);
  ++g_counts.afterB;
  SCRIPT_WAIT(-1.0f);
  SCRIPT_END;
}

int BlockB::Body() {
  SCRIPT_BEGIN;
  spot = Vector(1.0f, 2.0f, 3.0f);
  SCRIPT_WAIT(-1.0f);
  SCRIPT_END;
}

int Caller::Body() {
  SCRIPT_BEGIN;
  x = 5;
  // x is the only cell so far, so this is 1; the same value must come back after Pair.
  g_counts.topBeforePair = GetTask()->GetStackTop();
  // The two arguments are pushed above x, at cells 1 and 2, and Pair's scratch takes cell 3, so
  // the top inside Pair is 4. All three are gone when Pair ends.
  SCRIPT_CALL_LATENT(Pair, int32_t{3}, int32_t{4});
  g_counts.topAfterPair = GetTask()->GetStackTop();
  SCRIPT_WAIT(-1.0f);
  SCRIPT_END;
}

int Pair::Body() {
  SCRIPT_BEGIN;
  g_counts.pairA = a;
  g_counts.pairB = b;
  g_counts.topInPair = GetTask()->GetStackTop();
  // Holds Pair on the stack until the next step, so the test can look at its frame before it ends.
  SCRIPT_WAIT(0.0f);
  SCRIPT_END;
}

int BlockC::Body() {
  SCRIPT_BEGIN;
  t = 0.0f;
  while (true) {
    SCRIPT_WAIT(0.0f);
    // Adds one for each wake. The value lives in the task's cells, so it must survive a move of
    // the task's memory.
    t = t + 1.0f;
  }
  SCRIPT_END;
}

Script* RegisterStackScript(const char* nativeBase = "Entity") {
  // The tests compare block indices that follow from the order of this list, counted from 0: root
  // 0, A 5, B 6, C 8. A new entry before C shifts them, so add entries at the end or change the
  // numbers in the tests as well.
  return RegisterScriptModule<Stack>(ScriptModuleHeader("Stack", 1).Base(nativeBase),
                                     {
                                         RootBlock<StackRoot>(),
                                         On<&StackRoot::OnGo>(kGo),
                                         On<&StackRoot::OnUnwind>(kUnwind),
                                         On<&StackRoot::OnDump>(kDump),
                                         On<&StackRoot::OnNap>(kNap),
                                         StateBlock<BlockA>("A"),
                                         StateBlock<BlockB>("B"),
                                         On<&BlockB::OnDeeper>(kDeeper),
                                         StateBlock<BlockC>("C"),
                                         On<&StackRoot::OnTellSelf>(kTellSelf),
                                         Function(kTell),
                                         On<&StackRoot::OnRest>(kRest),
                                         On<&StackRoot::OnCallPair>(kCallPair),
                                         StateBlock<Caller>("Caller"),
                                         StateBlock<Pair>("Pair"),
                                     });
}

class TaskTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_counts = Counters();
    script = RegisterStackScript();
    ASSERT_NE(script, nullptr);
    entity = kit.CreateEntity("Stack");
    ASSERT_NE(entity, nullptr);
  }
  Task* GetTask() { return kit.GetTask(entity); }
  // Blocks of the frames from the bottom up.
  std::string Blocks() {
    std::string out;
    Task* task = GetTask();
    // Gives an empty string when the entity has no task; otherwise each index is followed by a
    // space, the last one too.
    for (int i = 0; task && i < task->GetFrameCount(); ++i) out += std::to_string(task->GetFrame(i)->m_block) + " ";
    return out;
  }

  ScriptKit kit;
  Script* script = nullptr;
  Entity* entity = nullptr;
};

TEST_F(TaskTest, SleepForeverNeverWakesButATransferEndsIt) {
  ASSERT_TRUE(kit.Send(entity, "Go"));
  // Root, A, B: B sleeps with no end.
  EXPECT_EQ(Blocks(), "0 5 6 ");
  Task* task = GetTask();
  EXPECT_TRUE(task->IsSleeping());
  EXPECT_EQ(task->GetWakeTime(), kNeverWake);
  kit.StepFrames(50, 1000.0f);
  EXPECT_FALSE(task->IsAwake());
  EXPECT_EQ(Blocks(), "0 5 6 ");
  // A request alone wakes nothing; the handler's finish takes it up.
  ASSERT_TRUE(kit.Send(entity, "Deeper"));
  EXPECT_EQ(Blocks(), "0 5 6 8 ");
  EXPECT_EQ(g_counts.exitsB, 0);
}

TEST_F(TaskTest, APlainFunctionSendsAndTheHandlerSkipsTheRest) {
  // Tell sends Go to the same entity while this handler runs. OnGo requests A, HANDLER_CALL sees
  // the request and leaves the handler, and then A and B are entered. The count stays 0 because
  // the line after the call is skipped.
  ASSERT_TRUE(kit.Send(entity, "TellSelf"));
  EXPECT_EQ(g_counts.rootWakes, 0);
  EXPECT_EQ(Blocks(), "0 5 6 ");
  EXPECT_EQ(kit.CountSent(entity, "Go"), 1);
  EXPECT_EQ(kit.CountReceived(entity, "Go"), 1);
  EXPECT_EQ(GetTask()->GetHandlerNesting(), 0);
}

TEST_F(TaskTest, ASuspendRequestOutlivesTheReleasedTask) {
  ASSERT_TRUE(kit.Send(entity, "Rest"));
  // Only the root was active, so the task is gone after the handler, and the suspension has to be
  // kept by the entity.
  EXPECT_EQ(entity->GetTask(), 0u);
  EXPECT_TRUE(entity->IsSuspended());
  // Suspended: the script no longer answers.
  EXPECT_FALSE(kit.Send(entity, "Rest"));
  entity->SetSuspended(false);
  // With a state the task stays, and so does the suspension.
  ASSERT_TRUE(kit.Send(entity, "Go"));
  ASSERT_TRUE(kit.Send(entity, "Rest"));
  EXPECT_TRUE(entity->IsSuspended());
  EXPECT_NE(GetTask(), nullptr);
  EXPECT_FALSE(GetTask()->IsSuspendRequested());
}

TEST_F(TaskTest, ATransferPassesTwoArgumentCellsAndTheStackComesBack) {
  ASSERT_TRUE(kit.Send(entity, "CallPair"));
  EXPECT_EQ(g_counts.pairA, 3);
  EXPECT_EQ(g_counts.pairB, 4);
  // Caller's local, then Pair's two arguments and one local.
  EXPECT_EQ(g_counts.topBeforePair, 1);
  EXPECT_EQ(g_counts.topInPair, 1 + 2 + 1);
  const TaskFrame* pair = GetTask()->GetFrame(2);
  EXPECT_EQ(pair->m_argumentBase, 1);
  EXPECT_EQ(pair->m_dropCount, 2);
  EXPECT_EQ(g_counts.topAfterPair, -1);
  kit.Step(0.1f);
  // Pair ended: its locals and arguments are gone, Caller goes on.
  EXPECT_EQ(g_counts.topAfterPair, 1);
  EXPECT_EQ(GetTask()->GetFrameCount(), 2);
}

TEST_F(TaskTest, SleepZeroWakesAtTheNextCheck) {
  ASSERT_TRUE(kit.Send(entity, "Nap"));
  Task* task = GetTask();
  ASSERT_NE(task, nullptr);
  EXPECT_TRUE(task->IsSleeping());
  // This check is not a plain read: when the wait is over it also ends the sleep, so the two
  // sleeping checks around it differ and their order matters.
  EXPECT_TRUE(task->IsAwake());
  EXPECT_FALSE(task->IsSleeping());
}

TEST_F(TaskTest, ReplaceBlockWithoutBodyLeavesTheBlockAndAllAbove) {
  ASSERT_TRUE(kit.Send(entity, "Go"));
  ASSERT_TRUE(kit.Send(entity, "Deeper"));
  ASSERT_EQ(Blocks(), "0 5 6 8 ");
  // Cell 1, just above A's marker: where B's locals began is where the top must be once B and C
  // are gone.
  const int topBeforeB = GetTask()->GetFrame(2)->m_localsBase;
  ASSERT_TRUE(kit.Send(entity, "Unwind"));
  EXPECT_EQ(g_counts.exitsC, 1);
  EXPECT_EQ(g_counts.exitsB, 1);
  EXPECT_EQ(g_counts.exitsA, 0);
  // A continued at its own label, after the latent call.
  EXPECT_EQ(g_counts.afterB, 1);
  EXPECT_EQ(Blocks(), "0 5 ");
  EXPECT_EQ(GetTask()->GetStackTop(), topBeforeB);
  EXPECT_FALSE(GetTask()->HasPendingTransfer());
}

TEST_F(TaskTest, AbortLeavesThreeFramesWithoutExitCode) {
  ASSERT_TRUE(kit.Send(entity, "Go"));
  Task* task = GetTask();
  ASSERT_EQ(task->GetFrameCount(), 3);
  EXPECT_EQ(task->GetDeclaredStackSize(), 1 + 3);
  task->Abort();
  EXPECT_EQ(task->GetFrameCount(), 0);
  EXPECT_EQ(g_counts.exitsA + g_counts.exitsB + g_counts.exitsC, 0);
  EXPECT_FALSE(task->HasPendingTransfer());
  EXPECT_FALSE(task->IsAborting());
  EXPECT_EQ(task->GetStackTop(), 0);
}

TEST_F(TaskTest, TheEleventhReleasedTaskIsFreed) {
  // Starts with empty lists, so the counts below include only these eleven tasks.
  ClearTaskFreeLists();
  TaskHandle handles[11];
  // All eleven are taken before the first is released, as a released task would be handed out
  // again and give fewer distinct handles.
  for (TaskHandle& handle : handles) {
    handle = AcquireTask(entity);
    ASSERT_NE(handle, 0u);
  }
  IndirectionAllocator* pool = MemoryManager::Get().GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING);
  // The list keeps ten. The eleventh release therefore frees the task's memory entry, while a kept
  // task stays in use without an owner.
  for (int i = 0; i < 10; ++i) ReleaseTask(handles[i]);
  EXPECT_EQ(GetFreeTaskCount(), 10);
  ReleaseTask(handles[10]);
  EXPECT_EQ(GetFreeTaskCount(), 10);
  // Releasing a task twice keeps one entry.
  ReleaseTask(handles[9]);
  EXPECT_EQ(GetFreeTaskCount(), 10);
  EXPECT_FALSE(pool->GetEntry(handles[10])->IsInUse());
  EXPECT_TRUE(pool->GetEntry(handles[9])->IsInUse());
  EXPECT_EQ(GetTaskFromHandle(handles[9])->GetOwner(), nullptr);
  // The last released comes out first, with its new owner.
  EXPECT_EQ(AcquireTask(entity), handles[9]);
  EXPECT_EQ(GetTaskFromHandle(handles[9])->GetOwner(), entity);
  ReleaseTask(handles[9]);
}

TEST_F(TaskTest, AMovedTaskResumes) {
  DefragmentingAllocator* pool =
      static_cast<DefragmentingAllocator*>(MemoryManager::Get().GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING));
  // Without this, Nap could reuse a task from the list that lies below the filler, and the pass
  // would have no reason to move it.
  ClearTaskFreeLists();
  // A hole below the task: the pass moves the task down into it.
  const uint32_t filler = pool->AllocateHandle(4096, 67, __FILE__, __LINE__, 0, true);
  ASSERT_NE(filler, 0u);
  ASSERT_TRUE(kit.Send(entity, "Nap"));
  Task* before = GetTask();
  ASSERT_NE(before, nullptr);
  // The handle stays the same across the move while the address changes, so the task is looked up
  // through it from here on.
  const TaskHandle handle = entity->GetTask();
  entity->SetSuspended(true);
  pool->FreeHandle(filler);
  pool->Defragment();
  Task* after = GetTaskFromHandle(handle);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->GetHandle(), handle);
  EXPECT_EQ(after->GetOwner(), entity);
  // Destroying the old copy touched no entity.
  EXPECT_TRUE(entity->IsSuspended());
  entity->SetSuspended(false);
  EXPECT_EQ(Blocks(), "0 8 ");
  // C counts its wakes in its local t; each frame it wakes and sleeps again.
  const TaskFrame* frame = after->GetFrame(1);
  kit.StepFrames(3, 0.1f);
  after = GetTaskFromHandle(handle);
  // t is the only local of C, so it is the first cell at the frame's base; three frames give three
  // wakes.
  EXPECT_FLOAT_EQ(GetCellFloat(after->GetCells() + after->GetFrame(1)->m_localsBase), 3.0f);
  (void)frame;
}

TEST_F(TaskTest, DumpActiveTasksListsTheRunningTasks) {
  // The entity exists, but no task is running outside a handler or body.
  EXPECT_STREQ(DumpActiveTasks(), "(No active scripts)\n");
  entity->SetName("watcher");
  ASSERT_TRUE(kit.Send(entity, "Dump"));
  const std::string& dump = g_counts.dump;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(dump.rfind(" - Active task 0:\n node = 'watcher' (", 0), 0u) << dump;
  EXPECT_NE(dump.find(" file 'Stack.qrx',\nsleep = true, sleeprealtime= false, sleeptime = 4294967.29"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find(" data stack actual size = 0 (theoretical size = 0)\n\n"), std::string::npos) << dump;
  EXPECT_STREQ(DumpActiveTasks(), "(No active scripts)\n");
}

// --- Limits.

int g_depth = 0;
// Each call counts itself and then runs itself again on the same task. The result is ignored: the
// innermost refusal just ends the recursion, and the outermost call still returns true.
void Nest(Task* task, ValueCell*) {
  ++g_depth;
  RunOnTaskStack(task, Nest, nullptr);
}

TEST_F(TaskTest, LimitsAreCheckedAndTheCallFails) {
  TaskHandle handle = AcquireTask(entity);
  Task* task = GetTaskFromHandle(handle);
  // 100 nested tasks: the 101st call is refused.
  g_depth = 0;
  EXPECT_TRUE(RunOnTaskStack(task, Nest, nullptr));
  EXPECT_EQ(g_depth, kMaxRunningTasks);
  EXPECT_EQ(GetRunningTaskCount(), 0);
  // 65,535 data-stack cells.
  EXPECT_TRUE(task->PushCells(kMaxDataStackCells - 10));
  // Ten cells are free. Pushing eleven must fail as a whole and not move the top; pushing ten then
  // fills the stack to its limit.
  EXPECT_FALSE(task->PushCells(11));
  EXPECT_EQ(task->GetStackTop(), kMaxDataStackCells - 10);
  EXPECT_TRUE(task->PushCells(10));
  EXPECT_EQ(task->GetStackTop(), kMaxDataStackCells);
  task->DropCells(kMaxDataStackCells);
  // Block indices fit 16 bits.
  EXPECT_FALSE(task->PushFrame(40000, &BlockC::Coroutine, 0, entity, script));
  EXPECT_EQ(task->GetFrameCount(), 0);
  // 40000 is above the signed 16-bit maximum of 32767 and 70000 above the unsigned one of 65535;
  // both are refused, and a refused request leaves no transfer behind.
  EXPECT_FALSE(task->EnterBlockAbove(0, &BlockC::Coroutine, 70000, entity, script, 0));
  EXPECT_FALSE(task->HasPendingTransfer());
  // Argument cells the stack does not hold.
  EXPECT_FALSE(task->EnterBlockAbove(0, &BlockC::Coroutine, 8, entity, script, 3));
  EXPECT_FALSE(task->HasPendingTransfer());
  ReleaseTask(handle);
}

TEST_F(TaskTest, TransfersComeFromAFreeListOfFour) {
  TaskHandle handles[6];
  for (TaskHandle& handle : handles) handle = AcquireTask(entity);
  const int before = GetFreeTransferCount();
  for (TaskHandle handle : handles) {
    // Records a transfer and runs nothing. Six requests need more transfers than the list can
    // hold, so it is drained to 0.
    ASSERT_TRUE(GetTaskFromHandle(handle)->EnterBlockAbove(0, &BlockC::Coroutine, 8, entity, script, 0));
  }
  EXPECT_EQ(GetFreeTransferCount(), 0);
  // Each reset gives its transfer back, but the list keeps only four of the six.
  for (TaskHandle handle : handles) GetTaskFromHandle(handle)->Reset();
  EXPECT_EQ(GetFreeTransferCount(), kMaxFreeTransfers);
  EXPECT_GE(kMaxFreeTransfers, before);
  for (TaskHandle handle : handles) ReleaseTask(handle);
}

TEST_F(TaskTest, SleepsMeasureTheirOwnClock) {
  TaskHandle handle = AcquireTask(entity);
  Task* task = GetTaskFromHandle(handle);
  // The first number is real seconds, the second game seconds and the third the real frame
  // counter.
  kit.SetClocks(10.0f, 2.0f, 5, 3);
  // The false picks the game clock: 2.0 s + 1.5 s gives a wake time of 3500 ms. Reaching it
  // exactly is enough, and the real clock plays no part.
  task->Sleep(1.5f, false);
  EXPECT_EQ(task->GetWakeTime(), 3500u);
  EXPECT_FALSE(task->IsAwake());
  kit.SetClocks(100.0f, 3.499f, 5, 3);
  EXPECT_FALSE(task->IsAwake());
  kit.SetClocks(0.0f, 3.5f, 5, 3);
  EXPECT_TRUE(task->IsAwake());
  task->Sleep(1.0f, true);
  EXPECT_EQ(task->GetWakeTime(), 1000u);
  kit.SetClocks(0.999f, 50.0f, 5, 3);
  EXPECT_FALSE(task->IsAwake());
  kit.SetClocks(1.0f, 0.0f, 5, 3);
  EXPECT_TRUE(task->IsAwake());
  // A task of a real-time entity waits for the real frame counter.
  ReleaseTask(handle);
  entity->SetUseRealtime(true);
  handle = AcquireTask(entity);
  task = GetTaskFromHandle(handle);
  EXPECT_TRUE(task->UsesRealTimeClock());
  // The real frame is 5, so the wait ends at frame 6; the jump of the last counter to 100 does not
  // end it.
  EXPECT_EQ(task->WaitOneFrame(), 6);
  kit.SetClocks(0.0f, 0.0f, 5, 100);
  EXPECT_FALSE(task->IsAwake());
  kit.SetClocks(0.0f, 0.0f, 6, 0);
  EXPECT_TRUE(task->IsAwake());
  EXPECT_EQ(task->GetWakeFrame(), -1);
  ReleaseTask(handle);
}

// --- Script handlers before native ones.

int g_nativeRings = 0;
int g_nativeChimes = 0;
void NativeRing(void*, ValueCell*) { ++g_nativeRings; }
void NativeChime(void*, ValueCell*) { ++g_nativeChimes; }
int g_scriptRings = 0;
int g_scriptChimes = 0;

struct Bell : ScriptModule<Bell> {};
constexpr ScriptMessage<void()> kRing{"Ring"};
constexpr ScriptMessage<void()> kSwing{"Swing"};
constexpr ScriptMessage<void()> kChime{"Chime"};

struct BellRoot : Bell::Block<BellRoot> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnRing() { ++g_scriptRings; }
  void OnSwing();
};
struct Swinging : Bell::Block<Swinging> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnChime() { ++g_scriptChimes; }
};
void BellRoot::OnSwing() { HANDLER_ENTER_STATE(Swinging); }

TEST(ScriptDispatchTest, AScriptHandlerHidesTheNativeOneOfTheSameMessage) {
  ScriptKit kit;
  EntityType* bell = new EntityType("Bell", g_entityType);
  // Ring is also handled by the script's root block, Chime only by its Swinging block, so the two
  // messages cover both cases.
  bell->AddMessageHandler("Ring", NativeRing, nullptr, "Bell::RingMSG");
  bell->AddMessageHandler("Chime", NativeChime, nullptr, "Bell::ChimeMSG");
  bell->Finalize();
  // The script names the type made above as its base, so the type has to outlive the script and
  // its entities.
  Script* script = RegisterScriptModule<Bell>(ScriptModuleHeader("BellScript", 2).Base("Bell"),
                                              {RootBlock<BellRoot>(), On<&BellRoot::OnRing>(kRing),
                                               On<&BellRoot::OnSwing>(kSwing), StateBlock<Swinging>("Swinging"),
                                               On<&Swinging::OnChime>(kChime)});
  ASSERT_NE(script, nullptr);
  g_nativeRings = g_nativeChimes = g_scriptRings = g_scriptChimes = 0;
  Entity* scripted = kit.CreateEntity("BellScript", "Bell");
  Entity* plain = kit.CreateNativeEntity("Bell");
  ASSERT_NE(scripted, nullptr);
  ASSERT_NE(plain, nullptr);

  EXPECT_TRUE(kit.Send(scripted, "Ring"));
  EXPECT_EQ(g_scriptRings, 1);
  EXPECT_EQ(g_nativeRings, 0);
  EXPECT_TRUE(kit.Send(plain, "Ring"));
  EXPECT_EQ(g_nativeRings, 1);
  // Chime is handled in a state only: the native handler gets it until then.
  EXPECT_TRUE(kit.Send(scripted, "Chime"));
  EXPECT_EQ(g_nativeChimes, 1);
  EXPECT_EQ(g_scriptChimes, 0);
  EXPECT_TRUE(kit.Send(scripted, "Swing"));
  EXPECT_TRUE(kit.Send(scripted, "Chime"));
  EXPECT_EQ(g_scriptChimes, 1);
  EXPECT_EQ(g_nativeChimes, 1);
  // A suspended scripted entity: native handlers only.
  scripted->SetSuspended(true);
  EXPECT_TRUE(kit.Send(scripted, "Ring"));
  EXPECT_EQ(g_nativeRings, 2);
  EXPECT_EQ(g_scriptRings, 1);
  scripted->SetSuspended(false);

  // Entities go first, then the scripts, then the type they are built on; deleting it earlier
  // would leave them with a type that no longer exists.
  kit.DeleteEntity(scripted);
  kit.DeleteEntity(plain);
  ShutdownScripts();
  delete bell;
}

}  // namespace
