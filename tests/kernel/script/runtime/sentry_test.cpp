// The example module Sentry, run through the script-type test kit.
#include <gtest/gtest.h>

#include <string>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "tests/kernel/script/runtime/sentry_qrx.h"
#include "tests/support/scriptkit.h"

namespace {

const int kSentryIndex = 3;

class SentryTest : public ::testing::Test {
protected:
  void SetUp() override {
    script = RegisterSentryScript(kSentryIndex);
    ASSERT_NE(script, nullptr);
    sentry = kit.CreateEntity("Sentry");
    ASSERT_NE(sentry, nullptr);
  }

  int32_t Int(const char* name) { return kit.Property<int32_t>(sentry, name); }
  float Number(const char* name) { return kit.Property<float>(sentry, name); }
  // Member index of the top frame's block, -1 without task.
  int TopBlock() {
    Task* task = kit.GetTask(sentry);
    return task && task->GetCurrentFrame() ? task->GetCurrentFrame()->m_block : -1;
  }
  int MemberIndex(const char* name) {
    for (int i = 0; i < script->GetMemberCount(); ++i) {
      if (script->GetMember(i)->GetName() == name && !script->GetMember(i)->GetHandler()) return i;
    }
    return -1;
  }
  // Alert, then three game seconds of patrol: Guard is on top.
  void PatrolToGuard() {
    ASSERT_TRUE(kit.SendValues(sentry, "Alert(integer)", int32_t{4}));
    kit.StepFrames(3, 1.0f);
    ASSERT_EQ(TopBlock(), MemberIndex("Guard"));
  }

  ScriptKit kit;
  Script* script = nullptr;
  Entity* sentry = nullptr;
};

TEST_F(SentryTest, RegistersThroughTheEightSteps) {
  EXPECT_EQ(GetScriptByModuleIndex(kSentryIndex), script);
  EXPECT_EQ(FindScript("SENTRY"), script);
  EXPECT_EQ(script->GetRootBlock(), 0);
  // Members in table order; handlers under their block.
  struct Member {
    const char* name;
    int parent;
    bool handler, body, function;
    int params;
  } members[] = {
      {"_root", -1, false, true, false, 1},  {"Alert", 0, true, false, false, 1},
      {"Report", 0, true, false, false, 0},  {"GetHealth", 0, true, false, false, 1},
      {"Patrol", -1, false, true, false, 4}, {"Report", 4, true, false, false, 0},
      {"Guard", -1, false, true, false, 3},  {"Report", 6, true, false, false, 0},
      {"StandDown", 6, true, false, false, 0}, {"Add", -1, false, false, true, 3},
  };
  ASSERT_EQ(script->GetMemberCount(), 10);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const ScriptMember* m = script->GetMember(i);
    EXPECT_TRUE(m->GetName() == members[i].name);
    EXPECT_EQ(m->GetParentBlock(), members[i].parent);
    EXPECT_EQ(m->GetHandler() != nullptr, members[i].handler);
    EXPECT_EQ(m->GetBody() != nullptr, members[i].body);
    EXPECT_EQ(m->GetFunction() != nullptr, members[i].function);
    EXPECT_EQ(m->GetParamCount(), members[i].params);
    EXPECT_EQ(m->GetMessageId() != kNoMessage, members[i].handler);
  }
  // Patrol: arguments, then locals; Add: parameters, then the result.
  EXPECT_TRUE(script->GetMember(4)->GetParam(0).m_name == "speed");
  EXPECT_EQ(script->GetMember(4)->GetParam(1).m_type, g_integerType);
  EXPECT_TRUE(script->GetMember(4)->GetParam(3).m_name == "travelled");
  EXPECT_EQ(script->GetMember(4)->GetDeclaredCells(), 4);
  EXPECT_TRUE(script->GetMember(9)->GetParam(2).m_name == "<return>");
  EXPECT_EQ(script->GetMember(3)->GetParam(0).m_type, g_numberType);

  // Properties: offsets by running cell total (biginteger 2, vector 3, quaternion 4).
  ASSERT_EQ(script->GetPropertyCount(), 19);
  const int offsets[] = {0, 1, 2, 4, 5, 6, 9, 13, 14, 15};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(script->GetProperty(i).m_cellOffset, offsets[i]) << i;
  EXPECT_EQ(script->GetInstanceSize(), 25);
  EXPECT_EQ(script->GetProperty(3).m_flags, 1);
  EXPECT_STREQ(script->GetPropertyDescriptor(GetPropertyId("health")), "control=slider|min=0|max=100");
  EXPECT_TRUE(script->HasNoDescriptor(GetPropertyId("score")));

  // Enumerations.
  int value = -1;
  EXPECT_GE(FindEnumValue("SENTRY_MOOD___ALERT", &value), 0);
  EXPECT_EQ(value, 1);

  // Message table: Report has handlers in the root and in both states.
  const MessageTableEntry* report = script->FindMessageEntry(ScriptMessageId("Report"));
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->m_kind, MESSAGE_ROOT_AND_STATES);
  EXPECT_EQ(report->m_memberIndex, 2);
  const MessageTableEntry* standDown = script->FindMessageEntry(ScriptMessageId("StandDown"));
  ASSERT_NE(standDown, nullptr);
  EXPECT_EQ(standDown->m_kind, MESSAGE_STATE_HANDLER);
  EXPECT_EQ(script->FindMessageEntry(ScriptMessageId("Alert(integer)"))->m_kind, MESSAGE_ROOT_HANDLER);
  EXPECT_EQ(script->GetMessageTableCount(), 4);

  // The entity type Sentry(Entity) carries the script.
  DataType* type = script->GetEntityType();
  ASSERT_NE(type, nullptr);
  EXPECT_STREQ(type->GetName().CStr(), "Sentry(Entity)");
  EXPECT_EQ(static_cast<EntityType*>(type)->GetScript(), script);
  EXPECT_EQ(sentry->GetType(), type);
  EXPECT_TRUE(script->HasStates());
}

TEST_F(SentryTest, PropertiesStartFromTheirDefaultTexts) {
  EXPECT_FLOAT_EQ(Number("health"), 100.0f);
  EXPECT_EQ(kit.TextProperty(sentry, "callsign"), "Watcher");
  EXPECT_TRUE(kit.Property<bool>(sentry, "armed"));
  const Vector post = kit.Property<Vector>(sentry, "post");
  EXPECT_EQ(post.x, 1.0f);
  EXPECT_EQ(post.z, 3.0f);
  EXPECT_EQ(kit.Property<int64_t>(sentry, "score"), 0);
  EXPECT_EQ(Int("lastReporter"), -1);
  EXPECT_EQ(kit.Property<Entity*>(sentry, "target"), nullptr);
  kit.SetPropertyValue(sentry, "score", int64_t{0x123456789});
  EXPECT_EQ(kit.Property<int64_t>(sentry, "score"), 0x123456789);
}

TEST_F(SentryTest, AHandlerWithAResultAndNoStateLeavesNoTask) {
  ValueCell cells[2] = {};
  EXPECT_TRUE(kit.Send(sentry, "GetHealth:number", cells));
  EXPECT_FLOAT_EQ(GetCellFloat(cells), 100.0f);
  EXPECT_EQ(kit.GetTask(sentry), nullptr);
  EXPECT_EQ(Int("lastReporter"), -1);
  EXPECT_TRUE(kit.Send(sentry, "Report"));
  EXPECT_EQ(Int("lastReporter"), 0);
  EXPECT_EQ(kit.GetTask(sentry), nullptr);
  // A state-only message without a task reaches no handler.
  EXPECT_FALSE(kit.Send(sentry, "StandDown"));
}

TEST_F(SentryTest, AlertEntersPatrolWithTwoArgumentCells) {
  ASSERT_TRUE(kit.SendValues(sentry, "Alert(integer)", int32_t{4}));
  // The handler's statements after the state change were skipped.
  EXPECT_EQ(Int("alertLevel"), 4);
  Task* task = kit.GetTask(sentry);
  ASSERT_NE(task, nullptr);
  ASSERT_EQ(task->GetFrameCount(), 2);
  const TaskFrame* patrol = task->GetFrame(1);
  EXPECT_EQ(patrol->m_block, MemberIndex("Patrol"));
  EXPECT_EQ(patrol->m_dropCount, 2);
  EXPECT_EQ(patrol->m_localsBase, patrol->m_argumentBase + 2);
  // The new block sees its arguments at the argument base.
  EXPECT_FLOAT_EQ(GetCellFloat(task->GetCells() + patrol->m_argumentBase), 2.5f);
  EXPECT_EQ(GetCellInt(task->GetCells() + patrol->m_argumentBase + 1), 4);
  EXPECT_FLOAT_EQ(Number("patrolSpeed"), 2.5f);
  EXPECT_EQ(task->GetStackTop(), patrol->m_localsBase + 2);
  EXPECT_EQ(task->GetHandlerNesting(), 0);
  EXPECT_FALSE(task->HasPendingTransfer());
}

TEST_F(SentryTest, PatrolSleepsOnTheGameClock) {
  ASSERT_TRUE(kit.SendValues(sentry, "Alert(integer)", int32_t{1}));
  kit.Step(0.5f);
  EXPECT_EQ(Int("patrolLaps"), 0);
  kit.Step(0.5f);
  EXPECT_EQ(Int("patrolLaps"), 1);
  // Paused: real time passes, game time does not.
  kit.StepFrames(5, 1.0f, 0.0f);
  EXPECT_EQ(Int("patrolLaps"), 1);
  // Slow motion: half a game second per real second.
  kit.Step(1.0f, 0.5f);
  EXPECT_EQ(Int("patrolLaps"), 1);
  kit.Step(1.0f, 0.5f);
  EXPECT_EQ(Int("patrolLaps"), 2);
  // The plain function added the speed each lap.
  EXPECT_FLOAT_EQ(Number("distance"), 5.0f);
}

TEST_F(SentryTest, EnterBlockAboveRunsTheOldExitCodeThenStartsTheNewState) {
  Entity* listener = kit.CreateEntity("Sentry");
  kit.SetPropertyValue<Entity*>(sentry, "target", listener);
  ASSERT_TRUE(kit.SendValues(sentry, "Alert(integer)", int32_t{2}));
  kit.StepFrames(2, 1.0f);
  EXPECT_EQ(Int("patrolExits"), 0);
  EXPECT_EQ(TopBlock(), MemberIndex("Patrol"));
  kit.Step(1.0f);
  EXPECT_EQ(Int("patrolExits"), 1);
  EXPECT_EQ(TopBlock(), MemberIndex("Guard"));
  // Guard received Patrol's lap count as its argument.
  EXPECT_EQ(Int("guardLaps"), 3);
  EXPECT_EQ(kit.TextProperty(sentry, "guardWord"), "on guard");
  // Patrol's exit code told the target, before Guard started.
  EXPECT_EQ(kit.CountSent(sentry, "PatrolEnded(integer)"), 1);
  EXPECT_EQ(kit.CountReceived(listener, "PatrolEnded(integer)"), 1);
  Task* task = kit.GetTask(sentry);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->GetFrameCount(), 2);
  // The stack holds the root's local, Guard's argument and Guard's two locals.
  EXPECT_EQ(task->GetStackTop(), 1 + 1 + 2);
}

TEST_F(SentryTest, HandlersOfTheInnermostActiveBlockWin) {
  EXPECT_TRUE(kit.Send(sentry, "Report"));
  EXPECT_EQ(Int("lastReporter"), 0);
  ASSERT_TRUE(kit.SendValues(sentry, "Alert(integer)", int32_t{1}));
  EXPECT_TRUE(kit.Send(sentry, "Report"));
  EXPECT_EQ(Int("lastReporter"), 1);
  // StandDown is Guard's only: not handled while Patrol is active.
  EXPECT_FALSE(kit.Send(sentry, "StandDown"));
  kit.StepFrames(3, 1.0f);
  EXPECT_TRUE(kit.Send(sentry, "Report"));
  EXPECT_EQ(Int("lastReporter"), 2);
}

TEST_F(SentryTest, GuardWaitsOnTheRealClockAndForFrames) {
  PatrolToGuard();
  // Fast game time does not hurry a real-time sleep.
  kit.Step(0.25f, 4.0f);
  EXPECT_EQ(Int("guardBeats"), 0);
  // The beat comes in a frame that the load screen holds: the frame wait
  // stands still as long as the game frame counter does.
  kit.SetLoadScreen(true);
  kit.Step(0.25f, 4.0f);
  EXPECT_EQ(Int("guardBeats"), 1);
  kit.StepFrames(3, 0.01f);
  EXPECT_EQ(Int("guardFrames"), 0);
  kit.SetLoadScreen(false);
  kit.Step(0.01f);
  EXPECT_EQ(Int("guardFrames"), 0);
  kit.Step(0.01f);
  EXPECT_EQ(Int("guardFrames"), 1);
  EXPECT_EQ(Int("guardBeats"), 1);
}

TEST_F(SentryTest, StandDownLeavesGuardAndTheTaskGoes) {
  PatrolToGuard();
  EXPECT_TRUE(kit.Send(sentry, "StandDown"));
  EXPECT_EQ(Int("guardExits"), 1);
  // Back to the root block alone: the task was released.
  EXPECT_EQ(kit.GetTask(sentry), nullptr);
  EXPECT_GE(GetFreeTaskCount(), 1);
  // Messages keep working with a fresh task.
  EXPECT_TRUE(kit.Send(sentry, "Report"));
  EXPECT_EQ(Int("lastReporter"), 0);
}

TEST_F(SentryTest, DeletingAnEntityInAStateAbortsWithoutExitCode) {
  Entity* other = kit.CreateEntity("Sentry");
  // Patrol's exit code would tell the sentry.
  kit.SetPropertyValue<Entity*>(other, "target", sentry);
  ASSERT_TRUE(kit.SendValues(other, "Alert(integer)", int32_t{1}));
  ASSERT_NE(kit.GetTask(other), nullptr);
  kit.DeleteEntity(other);
  EXPECT_EQ(kit.CountReceived(sentry, "PatrolEnded(integer)"), 0);
  // The same exit code does run when the state is left normally.
  kit.SetPropertyValue<Entity*>(sentry, "target", sentry);
  ASSERT_TRUE(kit.SendValues(sentry, "Alert(integer)", int32_t{1}));
  kit.StepFrames(3, 1.0f);
  EXPECT_EQ(kit.CountReceived(sentry, "PatrolEnded(integer)"), 1);
}

TEST_F(SentryTest, TheKitFramesTheScriptUpdateWithItsHandlerMessages) {
  Entity* handler = kit.CreateEntity("Sentry");
  kit.SetScriptUpdateHandler(handler);
  kit.StepFrames(2, 0.1f);
  const std::vector<RecordedMessage> received = kit.ReceivedBy(handler);
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].messageId, ScriptMessageId("preScriptUpdate"));
  EXPECT_EQ(received[1].messageId, ScriptMessageId("postScriptUpdate"));
  EXPECT_FALSE(received[0].handled);
  EXPECT_EQ(received[0].sender, nullptr);
  EXPECT_EQ(GetRealFrameCounter(), 2);
  EXPECT_EQ(GetGameFrameCounter(), 2);
  EXPECT_FLOAT_EQ(GetRealSecondsTotal(), 0.2f);
}

}  // namespace
