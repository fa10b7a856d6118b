// The statements that reach tasks: a handler's wake-up of its own task, one
// pass of another entity's task, and a state entered above an outer state
// that stays.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"

namespace taskstatements_test {

std::vector<std::string> g_trace;
void Trace(const std::string& text) { g_trace.push_back(text); }

// --- Wake-up and RunScriptTask.
struct Sleeper : ScriptModule<Sleeper> {};

const Sleeper::Property<int32_t> kPasses{"sleeperPasses:integer", "0", nullptr};
const Sleeper::Property<int32_t> kBuffered{"sleeperBuffered:integer", "0", nullptr};
const Sleeper::Property<EntityRef> kTarget{"sleeperTarget:entity", nullptr, nullptr};

constexpr ScriptMessage<void()> kWork{"Work"};
constexpr ScriptMessage<void(int32_t)> kBuffer{"Buffer(value:integer)"};
constexpr ScriptMessage<void()> kKick{"Kick"};
constexpr ScriptMessage<void()> kDrive{"Drive"};

struct SleeperWork;
struct SleeperDrive;

struct SleeperRoot : Sleeper::Block<SleeperRoot> {
  void OnWork() { HANDLER_ENTER_STATE(SleeperWork); }
  void OnDrive() { HANDLER_ENTER_STATE(SleeperDrive); }
  // Runs the task of the entity the sleeper holds.
  void OnKick() { HANDLER_RUN_TASK(Property(kTarget)); }
};

// Counts a pass, then sleeps ten seconds on the game clock.
struct SleeperWork : Sleeper::Block<SleeperWork> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      Property(kPasses) += 1;
      SCRIPT_WAIT(10.0f);
    }
    SCRIPT_END;
  }
  // Buffers work for the state and wakes it, as the game's handlers do.
  void OnBuffer(int32_t value) {
    Property(kBuffered) = value;
    HANDLER_WAKE_TASK();
  }
};

// Runs the held entity's task from a body, then waits without end.
struct SleeperDrive : Sleeper::Block<SleeperDrive> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_RUN_TASK(Property(kTarget));
    Trace("drove");
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};

Script* RegisterSleeper(int index) {
  return RegisterScriptModule<Sleeper>(ScriptModuleHeader("Sleeper", index).Base("Entity"),
                                       {
                                           RootBlock<SleeperRoot>(),
                                           On<&SleeperRoot::OnWork>(kWork),
                                           On<&SleeperRoot::OnDrive>(kDrive),
                                           On<&SleeperRoot::OnKick>(kKick),
                                           StateBlock<SleeperWork>("SleeperWork"),
                                           On<&SleeperWork::OnBuffer>(kBuffer),
                                           StateBlock<SleeperDrive>("SleeperDrive"),
                                       });
}

TEST(TaskStatementsTest, AHandlerWakesItsStateFromATenSecondWait) {
  ScriptKit kit;
  ASSERT_NE(RegisterSleeper(0), nullptr);
  Entity* sleeper = kit.CreateEntity("Sleeper");
  ASSERT_TRUE(kit.Send(sleeper, "Work"));
  EXPECT_EQ(kit.Property<int32_t>(sleeper, "sleeperPasses"), 1);
  kit.StepFrames(3, 0.1f);
  EXPECT_EQ(kit.Property<int32_t>(sleeper, "sleeperPasses"), 1);

  ASSERT_TRUE(kit.SendValues(sleeper, "Buffer(integer)", 7));
  // The handler only wakes: the state runs at the next task run, not inside it.
  EXPECT_EQ(kit.Property<int32_t>(sleeper, "sleeperPasses"), 1);
  EXPECT_FALSE(kit.GetTask(sleeper)->IsSleeping());
  kit.Step(0.1f);
  EXPECT_EQ(kit.Property<int32_t>(sleeper, "sleeperPasses"), 2);
  EXPECT_EQ(kit.Property<int32_t>(sleeper, "sleeperBuffered"), 7);
  // After that pass it sleeps its ten seconds again.
  kit.StepFrames(5, 0.1f);
  EXPECT_EQ(kit.Property<int32_t>(sleeper, "sleeperPasses"), 2);
}

// Time passes without a script update: a ten-second wait is over.
void PassElevenSeconds(ScriptKit& kit) {
  kit.SetClocks(GetRealSecondsTotal() + 11.0f, GetGameSecondsTotal() + 11.0f, 0, 0);
}

TEST(TaskStatementsTest, RunTaskRunsOnlyAnEnabledTaskThatIsDoneWaiting) {
  struct Case {
    const char* name;
    // Prepares the target after its first pass; the runner holds it.
    std::function<void(ScriptKit&, Entity* target, Entity* runner)> prepare;
    bool fromBody;
    int passes;  // the target's passes after the run, -1: the target is gone
  };
  const Case cases[] = {
      {"waiting", [](ScriptKit&, Entity*, Entity*) {}, false, 1},
      {"ready", [](ScriptKit& kit, Entity*, Entity*) { PassElevenSeconds(kit); }, false, 2},
      {"ready, from a body", [](ScriptKit& kit, Entity*, Entity*) { PassElevenSeconds(kit); }, true, 2},
      {"disabled",
       [](ScriptKit& kit, Entity* target, Entity*) {
         PassElevenSeconds(kit);
         target->SetSuspended(true);
       },
       false, 1},
      {"deleted",
       [](ScriptKit& kit, Entity* target, Entity*) {
         PassElevenSeconds(kit);
         kit.DeleteEntity(target);  // the runner's entity value reads null from now on
       },
       false, -1},
      {"null",
       [](ScriptKit& kit, Entity*, Entity* runner) {
         PassElevenSeconds(kit);
         kit.SetPropertyValue(runner, "sleeperTarget", static_cast<Entity*>(nullptr));
       },
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptKit kit;
    g_trace.clear();
    ASSERT_NE(RegisterSleeper(0), nullptr);
    Entity* target = kit.CreateEntity("Sleeper");
    Entity* runner = kit.CreateEntity("Sleeper");
    EntityRef watch(target);
    kit.SetPropertyValue(runner, "sleeperTarget", target);
    ASSERT_TRUE(kit.Send(target, "Work"));
    c.prepare(kit, target, runner);
    if (c.fromBody) {
      ASSERT_TRUE(kit.Send(runner, "Drive"));
      EXPECT_EQ(g_trace, (std::vector<std::string>{"drove"}));
    } else {
      EXPECT_TRUE(kit.Send(runner, "Kick"));
    }
    if (c.passes < 0) {
      EXPECT_EQ(watch.Get(), nullptr);
      EXPECT_EQ(kit.Property<Entity*>(runner, "sleeperTarget"), nullptr);
    } else {
      EXPECT_EQ(kit.Property<int32_t>(target, "sleeperPasses"), c.passes);
    }
  }
}

TEST(TaskStatementsTest, AHandlerThatRunsItsOwnRunningTaskIsRefused) {
  ScriptKit kit;
  LogCapture log;
  ASSERT_NE(RegisterSleeper(0), nullptr);
  Entity* sleeper = kit.CreateEntity("Sleeper");
  sleeper->SetName("self");
  ASSERT_TRUE(kit.Send(sleeper, "Work"));
  kit.SetPropertyValue(sleeper, "sleeperTarget", sleeper);
  PassElevenSeconds(kit);
  // The handler runs on the sleeper's task: running that task again would
  // enter its body twice.
  ASSERT_TRUE(kit.Send(sleeper, "Kick"));
  EXPECT_EQ(kit.Property<int32_t>(sleeper, "sleeperPasses"), 1);
  EXPECT_NE(log.Text().find("[Script] 'self': its task is running: it is not run again"), std::string::npos);
  kit.Step(0.1f);
  EXPECT_EQ(kit.Property<int32_t>(sleeper, "sleeperPasses"), 2);
}

// --- A state entered above an outer state: Outer, then Middle and Top
// stacked above it with latent calls; a handler enters Fresh above Outer.
struct Stack : ScriptModule<Stack> {};

constexpr ScriptMessage<void()> kBuild{"Build"};
constexpr ScriptMessage<void(int32_t)> kAboveOuter{"AboveOuter(value:integer)"};
constexpr ScriptMessage<void()> kAboveFresh{"AboveFresh"};

struct StackOuter;
struct StackMiddle;
struct StackTop;
struct StackFresh;

struct StackRoot : Stack::Block<StackRoot> {
  void OnBuild() { HANDLER_ENTER_STATE(StackOuter); }
  void OnAboveOuter(int32_t value) { HANDLER_ENTER_STATE_ABOVE(StackOuter, StackFresh, value); }
  // Fresh is not active while Outer's stack stands: refused.
  void OnAboveFresh() { HANDLER_ENTER_STATE_ABOVE(StackFresh, StackTop); }
};

struct StackOuter : Stack::Block<StackOuter> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");  // a script name declared twice
  int Body() {
    SCRIPT_BEGIN;
    Trace("outer");
    SCRIPT_CALL_LATENT(StackMiddle);
    Trace("outer resumed");
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnExit() { Trace("outer exit"); }
};

struct StackMiddle : Stack::Block<StackMiddle> {
  int Body() {
    SCRIPT_BEGIN;
    Trace("middle");
    SCRIPT_CALL_LATENT(StackTop);
    Trace("middle resumed");
    SCRIPT_END;
  }
  void OnExit() { Trace("middle exit"); }
};

struct StackTop : Stack::Block<StackTop> {
  int Body() {
    SCRIPT_BEGIN;
    Trace("top");
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnExit() { Trace("top exit"); }
};

struct StackFresh : Stack::Block<StackFresh> {
  SCRIPT_ARG(int32_t, value);
  int Body() {
    SCRIPT_BEGIN;
    Trace("fresh " + std::to_string(value.Get()));
    SCRIPT_WAIT(0.0f);
    Trace("fresh ends");
    SCRIPT_END;
  }
};

std::vector<int> FrameBlocks(Task* task) {
  std::vector<int> blocks;
  for (int i = 0; task && i < task->GetFrameCount(); ++i) blocks.push_back(task->GetFrame(i)->m_block);
  return blocks;
}

TEST(TaskStatementsTest, AStateEnteredAboveAnOuterStateKeepsItAndLeavesTheRest) {
  ScriptKit kit;
  LogCapture log;
  g_trace.clear();
  ASSERT_NE(RegisterScriptModule<Stack>(ScriptModuleHeader("Stack", 0).Base("Entity"),
                                        {
                                            RootBlock<StackRoot>(),
                                            On<&StackRoot::OnBuild>(kBuild),
                                            On<&StackRoot::OnAboveOuter>(kAboveOuter),
                                            On<&StackRoot::OnAboveFresh>(kAboveFresh),
                                            StateBlock<StackOuter>("StackOuter"),
                                            StateBlock<StackMiddle>("StackMiddle"),
                                            StateBlock<StackTop>("StackTop"),
                                            StateBlock<StackFresh>("StackFresh"),
                                        }),
            nullptr);
  Entity* entity = kit.CreateEntity("Stack");
  ASSERT_TRUE(kit.Send(entity, "Build"));
  const int root = StackRoot::GetMemberIndex();
  const int outer = StackOuter::GetMemberIndex();
  const ScriptMember* outerMember = StackOuter::Member();
  ASSERT_EQ(outerMember->GetParamCount(), 2);
  EXPECT_EQ(outerMember->GetParam(0).m_name, "i");
  EXPECT_EQ(outerMember->GetParam(1).m_name, "i");
  EXPECT_EQ(FrameBlocks(kit.GetTask(entity)),
            (std::vector<int>{root, outer, StackMiddle::GetMemberIndex(), StackTop::GetMemberIndex()}));

  // A block that is not active: nothing changes.
  g_trace.clear();
  ASSERT_TRUE(kit.Send(entity, "AboveFresh"));
  EXPECT_NE(log.Text().find("[Script] Block 'StackFresh' is not active: no state is entered above it"),
            std::string::npos);
  EXPECT_TRUE(g_trace.empty());
  EXPECT_EQ(kit.GetTask(entity)->GetFrameCount(), 4);

  // Top and Middle leave (their exit code, innermost first); Outer stays
  // and does not resume; Fresh starts above it with its argument.
  ASSERT_TRUE(kit.SendValues(entity, "AboveOuter(integer)", 12));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"top exit", "middle exit", "fresh 12"}));
  EXPECT_EQ(FrameBlocks(kit.GetTask(entity)), (std::vector<int>{root, outer, StackFresh::GetMemberIndex()}));

  // When Fresh ends, Outer continues where it called Middle.
  g_trace.clear();
  kit.Step(0.1f);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"fresh ends", "outer resumed"}));
  EXPECT_EQ(FrameBlocks(kit.GetTask(entity)), (std::vector<int>{root, outer}));
}

}  // namespace taskstatements_test
