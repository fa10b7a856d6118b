// Latent blocks with a result: the caller keeps the result cells while the
// block runs, the block writes them from its body or its handlers, and
// leaving either block leaves the data stack as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/scriptkit.h"

namespace {

std::vector<std::string> g_latentTrace;

struct Chooser : ScriptModule<Chooser> {};

// How Pick ends: 0 returns twice its argument after a frame, 1 reaches its
// end without a result, 2 waits for Answer, whose handler writes the result.
const Chooser::Property<int32_t> kPickMode{"pickMode:integer", "0", nullptr};

constexpr ScriptMessage<void()> kChoose{"Choose"};
constexpr ScriptMessage<void()> kGiveUp{"GiveUp"};
constexpr ScriptMessage<void(int32_t)> kAnswer{"Answer(value:integer)"};

struct Asking;
struct Pick;
// Waits without end (a block without code of its own).
struct Resting : Chooser::Block<Resting> {};

struct ChooserRoot : Chooser::Block<ChooserRoot> {
  void OnChoose() { HANDLER_ENTER_STATE(Asking); }
  void OnGiveUp();
};

struct Pick : Chooser::Block<Pick> {
  SCRIPT_ARG(int32_t, base);
  SCRIPT_LOCAL(bool, waiting);
  SCRIPT_RESULT(int32_t);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    if (Property(kPickMode).Get() == 0) SCRIPT_RETURN(base.Get() * 2);
    waiting = Property(kPickMode).Get() == 2;
    while (waiting) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  void OnAnswer(int32_t value) {
    result = value;
    waiting = false;
  }
  void OnExit() { g_latentTrace.push_back("pick exit"); }
};

struct Asking : Chooser::Block<Asking> {
  SCRIPT_LOCAL(int32_t, chosen);
  SCRIPT_LOCAL(EntityRef, keep);
  int Body() {
    SCRIPT_BEGIN;
    chosen = 7;
    SCRIPT_CALL_LATENT_FOR(chosen, Pick, 21);
    g_latentTrace.push_back("chosen " + std::to_string(chosen.Get()));
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};

void ChooserRoot::OnGiveUp() { HANDLER_ENTER_STATE(Resting); }

Script* RegisterChooser() {
  return RegisterScriptModule<Chooser>(ScriptModuleHeader("Chooser", 0).Base("Entity"),
                                       {
                                           RootBlock<ChooserRoot>(),
                                           On<&ChooserRoot::OnChoose>(kChoose),
                                           On<&ChooserRoot::OnGiveUp>(kGiveUp),
                                           StateBlock<Asking>("Asking"),
                                           StateBlock<Pick>("Pick", kAccessPrivate),
                                           On<&Pick::OnAnswer>(kAnswer),
                                           StateBlock<Resting>("Resting"),
                                       });
}

std::vector<std::string> ParamsOfMember(const ScriptMember* member) {
  std::vector<std::string> out;
  for (int i = 0; i < member->GetParamCount(); ++i)
    out.push_back(std::string(member->GetParam(i).m_name.CStr()) + ":" + member->GetParam(i).m_type->GetName().CStr());
  return out;
}

TEST(LatentResultTest, TheResultIsRegisteredLastAndIsNoArgument) {
  ScriptKit kit;
  Script* script = RegisterChooser();
  ASSERT_NE(script, nullptr);
  const ScriptMember* pick = script->GetMember(4);
  EXPECT_EQ(ParamsOfMember(pick), (std::vector<std::string>{"base:integer", "waiting:truth", "<return>:integer"}));
  EXPECT_EQ(pick->GetArgumentCount(), 1);
  EXPECT_EQ(pick->GetAccess(), kAccessPrivate);
}

// The caller's value before the call, the result written by the body, by a
// handler, or not at all; and the stack back at the caller's size after.
TEST(LatentResultTest, TheCallerContinuesWithTheResultItsBlockGave) {
  struct Case {
    int mode;
    bool answer;
    const char* chosen;
  };
  const Case cases[] = {{0, false, "chosen 42"}, {1, false, "chosen 7"}, {2, true, "chosen 5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ScriptKit kit;
    ASSERT_NE(RegisterChooser(), nullptr);
    Entity* chooser = kit.CreateEntity("Chooser");
    ASSERT_NE(chooser, nullptr);
    kit.SetPropertyValue<int32_t>(chooser, "pickMode", c.mode);
    g_latentTrace.clear();
    ASSERT_TRUE(kit.Send(chooser, "Choose"));
    kit.Step(0.1f);
    kit.Step(0.1f);
    if (c.answer) {
      EXPECT_TRUE(g_latentTrace.empty());
      ASSERT_TRUE(kit.SendValues(chooser, "Answer(integer)", 5));
      kit.Step(0.1f);
    }
    EXPECT_EQ(g_latentTrace, (std::vector<std::string>{"pick exit", c.chosen}));
    const Task* task = kit.GetTask(chooser);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->GetFrameCount(), 2);
    // Only Asking's two locals above the root's none: the result cells went.
    EXPECT_EQ(task->GetStackTop(), 2);
  }
}

// A state change while the block runs leaves both blocks: the result cells
// go with the caller's frame.
TEST(LatentResultTest, LeavingTheCallerWhileTheBlockRunsDropsTheResultCells) {
  ScriptKit kit;
  ASSERT_NE(RegisterChooser(), nullptr);
  Entity* chooser = kit.CreateEntity("Chooser");
  ASSERT_NE(chooser, nullptr);
  kit.SetPropertyValue<int32_t>(chooser, "pickMode", 2);
  g_latentTrace.clear();
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(kit.Send(chooser, "Choose"));
    kit.Step(0.1f);
    ASSERT_NE(kit.GetTask(chooser), nullptr);
    EXPECT_EQ(kit.GetTask(chooser)->GetFrameCount(), 3);
    ASSERT_TRUE(kit.Send(chooser, "GiveUp"));
    kit.Step(0.1f);
    const Task* task = kit.GetTask(chooser);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetFrameCount(), 2);
    EXPECT_EQ(task->GetStackTop(), 0);
  }
  EXPECT_EQ(g_latentTrace, (std::vector<std::string>{"pick exit", "pick exit", "pick exit"}));
}

}  // namespace
