// The trigger conditions on the kit's stepper: the base frame's re-arming
// (through a logical condition), the true, game event, logical, toggle and
// game mode conditions, their actions found by "_tIsAction" and the
// protocol between a condition and its parent.
#include <gtest/gtest.h>

#include "kernel/script/entity/entity.h"
#include "tests/game/triggers/triggerfixture.h"

namespace triggertest {
namespace {

class TriggerConditionsTest : public TriggerTest {
protected:
  bool IsTrue(Entity* condition) {
    ValueCell cells[2] = {};
    Kit().Send(condition, "command_condition_true:truth", cells);
    return GetCellTruth(cells);
  }
  // Whether each delivery of the message to receiver was handled, in order.
  std::vector<bool> Handled(Entity* receiver, const char* signature) {
    std::vector<bool> handled;
    const uint32_t id = ScriptMessageId(signature);
    for (const RecordedMessage& m : Kit().ReceivedBy(receiver)) {
      if (m.messageId == id) handled.push_back(m.handled);
    }
    return handled;
  }
  Entity* GameEventCondition(const char* name, Entity* parent, int32_t event) {
    Entity* condition = Make("TriggerConditionGameEvent", name, parent);
    Kit().SetPropertyValue(condition, "m_itrueon", event);
    return condition;
  }
  void Reactivatable(Entity* condition, float delay) {
    Kit().SetPropertyValue(condition, "m_tReactivatable", true);
    Kit().SetPropertyValue(condition, "m_treactivationdelay", delay);
  }
};

// A logical condition over no children is true for ALL; told a child
// changed, it fires and then re-arms by the base frame's count-down, which
// UpdateReactivation runs once a frame on the frame's game time: it fires
// again in the first frame at or after delay seconds of game time, not
// while the game is paused; without reactivation it fires once.
TEST_F(TriggerConditionsTest, TheCountDownRearmsAtTheFirstFrameAtOrAfterTheDelay) {
  const struct {
    const char* name;
    bool reactivatable;
    float delay;
    float step;
    int pausedFrom, pausedFrames;  // frames with the time multiplier at 0
    std::vector<int> frames;       // the frames in which it fired (0: when told)
  } cases[] = {
      {"2 s in steps of 0.5 s", true, 2.0f, 0.5f, 0, 0, {0, 4, 8, 12}},
      {"2 s in steps of 0.3 s: the first frame past", true, 2.0f, 0.3f, 0, 0, {0, 7, 14}},
      {"2 s in steps of 0.7 s", true, 2.0f, 0.7f, 0, 0, {0, 3, 6, 9, 12}},
      {"paused for ten frames after the second", true, 2.0f, 0.5f, 2, 10, {0, 14}},
      {"delay 0: the frame after", true, 0.0f, 0.5f, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"not reactivatable: once", false, 2.0f, 0.5f, 0, 0, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    Entity* group = Group("group");
    Entity* logical = Make("TriggerConditionLogical", "logical", group);
    Make("TriggerActionBase", "act", logical);
    if (c.reactivatable) Reactivatable(logical, c.delay);
    Start(group);
    EXPECT_TRUE(Fired().empty()) << "armed, but nothing told it yet";
    Kit().Send(logical, "command_child_condition_changed");
    for (int f = 1; f <= 14; ++f) {
      m_kit->SetTimeMultiplier(f > c.pausedFrom && f <= c.pausedFrom + c.pausedFrames ? 0.0f : 1.0f);
      Step(c.step);
      // Telling it again changes nothing while it is triggered.
      Kit().Send(logical, "command_child_condition_changed");
    }
    EXPECT_EQ(c.frames, FiredFrames());
    EXPECT_EQ(Lines(c.frames.size(), "act(null)"), Fired());
  }
}

// The true condition fires when it starts, with none; reactivatable below a
// group every delay, below a condition only when that parent resets it;
// with a delay of 0 once a frame, never twice in one.
TEST_F(TriggerConditionsTest, TheTrueConditionFiresAtStartAndAfterEachDelay) {
  const struct {
    const char* name;
    bool belowCondition;
    bool reactivatable;
    float delay;
    std::vector<int> frames;
  } cases[] = {
      {"not reactivatable", false, false, 5.0f, {0}},
      {"every 5 s below a group", false, true, 5.0f, {0, 10, 20}},
      {"below a condition: once", true, true, 5.0f, {0}},
      {"delay 0 below a group: once a frame", false, true, 0.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    Entity* group = Group("group");
    Entity* parent = c.belowCondition ? Make("TriggerConditionToggle", "toggle", group) : group;
    Entity* condition = Make("TriggerConditionTrue", "true", parent);
    Make("TriggerActionBase", "act", condition);
    Make("TriggerConditionTrue", "nested", condition);  // a condition among the children is no action
    if (c.reactivatable) Reactivatable(condition, c.delay);
    Start(condition);
    for (int f = 1; f <= 22; ++f) Step(0.5f);
    EXPECT_EQ(c.frames, FiredFrames());
    EXPECT_EQ(Lines(c.frames.size(), "act(null)"), Fired());
    EXPECT_TRUE(Kit().Property<bool>(condition, "m_tIsTrue"));
  }
}

// A reset restarts it (and resets its children), firing again.
TEST_F(TriggerConditionsTest, AResetRestartsTheTrueConditionAndItsChildren) {
  Entity* condition = Make("TriggerConditionTrue", "true", nullptr);
  Make("TriggerActionBase", "act", condition);
  Entity* nested = Make("TriggerConditionTrue", "nested", condition);
  Make("TriggerActionBase", "nested act", nested);
  Start(condition);
  EXPECT_EQ((Lines{"act(null)", "nested act(null)"}), Fired());
  Fired().clear();
  Kit().Send(condition, "command_reset_trigger");
  EXPECT_EQ((Lines{"nested act(null)", "act(null)"}), Fired()) << "the children are reset first";
}

// The game event condition with a specific activator: another sender does
// nothing, the chosen one fires the actions with itself as activator; a
// second broadcast while true is lost; a reset makes it wait again.
TEST_F(TriggerConditionsTest, TheGameEventConditionTakesItsSenderAsActivator) {
  Entity* condition = GameEventCondition("on level start", nullptr, 100);
  Make("TriggerActionBase", "act", condition);
  Entity* x = Group("X");
  Entity* y = Group("Y");
  Kit().SetPropertyValue(condition, "m_iactivator", 4);
  Kit().SetPropertyValue(condition, "m_eActivatorEntity", EntityRef(x));
  Start(condition);
  Broadcast(200, x);
  Broadcast(100, y);
  EXPECT_TRUE(Fired().empty());
  EXPECT_EQ(y, Kit().Property<EntityRef>(condition, "_eTriggerActivator").Get()) << "remembered though refused";
  EXPECT_FALSE(IsTrue(condition));
  Broadcast(100, x);
  EXPECT_EQ((Lines{"act(X)"}), Fired());
  EXPECT_TRUE(IsTrue(condition));
  Broadcast(100, x);
  Step(0.5f);
  EXPECT_EQ((Lines{"act(X)"}), Fired()) << "not reactivatable: the second is lost";
  Kit().Send(condition, "command_reset_trigger");
  EXPECT_FALSE(IsTrue(condition));
  Broadcast(100, x);
  EXPECT_EQ((Lines{"act(X)", "act(X)"}), Fired());
  // Any other activator type takes every sender.
  Kit().SetPropertyValue(condition, "m_iactivator", 1);
  Kit().Send(condition, "command_reset_trigger");
  Broadcast(100, y);
  EXPECT_EQ((Lines{"act(X)", "act(X)", "act(Y)"}), Fired());
  // It leaves the control when it goes.
  Kit().Send(condition, "deinitialize");
  EXPECT_EQ(Lines(), m_kit->GameEventRegistrations(m_events));
}

// Reactivatable with delay 0: it takes the next broadcast after one frame.
TEST_F(TriggerConditionsTest, AReactivatableGameEventConditionWaitsOneFrame) {
  Entity* condition = GameEventCondition("on event", nullptr, 100);
  Make("TriggerActionBase", "act", condition);
  Reactivatable(condition, 0.0f);
  Start(condition);
  Broadcast(100, nullptr);
  Broadcast(100, nullptr);
  EXPECT_EQ(1u, Fired().size());
  Step(0.1f);
  Broadcast(100, nullptr);
  EXPECT_EQ(2u, Fired().size());
}

// ALL over two game event conditions fires once when the second comes true,
// with none as activator; SOME with count 2 over three fires on two and is
// false on three.
TEST_F(TriggerConditionsTest, LogicalConditionsCombineTheirChildren) {
  const struct {
    const char* name;
    int32_t type, count;
    std::vector<int32_t> events;
    std::vector<bool> trueAfter;  // the logical condition's answer after each event
    Lines fired;
  } cases[] = {
      {"ALL of two", 2, 1, {100, 200}, {false, true}, {"all act(null)"}},
      {"ANY of three", 1, 1, {300, 100}, {true, true}, {"all act(null)"}},
      {"SOME 2 of three", 3, 2, {100, 200, 300}, {false, true, false}, {"all act(null)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    Entity* logical = Make("TriggerConditionLogical", "logical", nullptr);
    Kit().SetPropertyValue(logical, "m_iConditionType", c.type);
    Kit().SetPropertyValue(logical, "m_iCount", c.count);
    Make("TriggerActionBase", "all act", logical);
    const int children = c.type == 2 ? 2 : 3;
    for (int i = 0; i < children; ++i) GameEventCondition(("child " + std::to_string(i)).c_str(), logical, 100 * (i + 1));
    Start(logical);
    EXPECT_EQ(children, Kit().Property<ScriptList<EntityRef>>(logical, "_eConditionList").Size());
    for (size_t e = 0; e < c.events.size(); ++e) {
      Broadcast(c.events[e], nullptr);
      Step(0.1f);
      EXPECT_EQ(c.trueAfter[e], IsTrue(logical)) << "after event " << c.events[e];
    }
    EXPECT_EQ(c.fired, Fired());
  }
}

// The toggle, starting false and firing on true: nothing at start, then
// every second switch fires, with the activator of the switching message.
TEST_F(TriggerConditionsTest, TheToggleFiresOnEveryEntryOfItsFiringState) {
  const struct {
    const char* name;
    bool startState, fireOn;
    Lines fired;  // after the start and after each of four switches
  } cases[] = {
      {"start false, fire on true", false, true, {"act(s1)", "act(s3)"}},
      {"start true, fire on true: at start with none", true, true, {"act(null)", "act(s2)", "act(s4)"}},
      {"start false, fire on false: at start with none", false, false, {"act(null)", "act(s2)", "act(s4)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    Entity* toggle = Make("TriggerConditionToggle", "toggle", nullptr);
    Make("TriggerActionBase", "act", toggle);
    Kit().SetPropertyValue(toggle, "_tStartState", c.startState);
    Kit().SetPropertyValue(toggle, "_tFireOn", c.fireOn);
    Start(toggle);
    bool state = c.startState;
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(state, IsTrue(toggle)) << "before switch " << i;
      Kit().SendValues(toggle, "command_fire_action(entity)", EntityRef(Group(("s" + std::to_string(i)).c_str())));
      state = !state;
    }
    EXPECT_EQ(c.fired, Fired());
  }
}

// The game mode condition with bits 1 and 4: in a first-hero game and in
// co-operative play it fires at start with itself as activator and answers
// true; in a second-hero game it never fires and answers false.
TEST_F(TriggerConditionsTest, TheGameModeConditionIsDecidedOnceAtStart) {
  const struct {
    int32_t mode;
    bool fires;
  } cases[] = {{1, true}, {2, false}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    SetGameMode(c.mode);
    Entity* logical = Make("TriggerConditionLogical", "logical", nullptr);
    Kit().SetPropertyValue(logical, "m_iConditionType", 1);
    Entity* condition = Make("TriggerConditionGameMode", "mode", logical);
    Kit().SetPropertyValue(condition, "_iGameModeType", 1 | 4);
    Make("TriggerActionBase", "act", condition);
    Start(logical);
    EXPECT_EQ(c.fires, IsTrue(condition));
    EXPECT_EQ(c.fires ? Lines{"act(mode)"} : Lines(), Fired());
    EXPECT_EQ(c.fires, IsTrue(logical)) << "it told its parent";
    SetGameMode(c.fires ? 2 : 1);
    Step(0.1f);
    EXPECT_EQ(c.fires, IsTrue(condition)) << "decided once";
  }
}

// The protocol: a condition registers with its parent at its start; actions
// are the children with a property "_tIsAction", in child order; a game
// event condition parent is told when a child fired.
TEST_F(TriggerConditionsTest, ActionsAreTheChildrenMarkedAsActions) {
  Entity* outer = GameEventCondition("outer", nullptr, 500);
  Entity* logical = Make("TriggerConditionLogical", "logical", outer);
  Entity* inner = Make("TriggerConditionTrue", "inner", outer);
  Make("TriggerActionBase", "second act", logical);
  Group("not an action", logical);
  Make("TriggerActionDelay", "first act", logical);
  Make("TriggerActionBase", "inner act", inner);
  Start(outer);
  const ScriptList<EntityRef> actions = Kit().Property<ScriptList<EntityRef>>(logical, "_ActionList");
  ASSERT_EQ(2, actions.Size());
  EXPECT_EQ("second act", NameOf(actions[0].Get().Get()));
  EXPECT_EQ("first act", NameOf(actions[1].Get().Get()));
  // The logical condition's registration reaches the game event condition,
  // which takes none (the true condition does not register); the true
  // condition tells it when it fired, which it takes with an empty body.
  EXPECT_EQ((std::vector<bool>{false}), Handled(outer, "command_register_condition(entity)"));
  EXPECT_EQ((std::vector<bool>{true}), Handled(outer, "command_set_condition_true"));
  EXPECT_EQ(1, Kit().CountSent(inner, "command_set_condition_true"));
  EXPECT_EQ((Lines{"inner act(null)"}), Fired());
}

}  // namespace
}  // namespace triggertest

namespace triggertest {
namespace {

// The editor hooks: the true and game event conditions show only the engine
// properties ProjectLib exposes and name their nodes ("{condition TRUE}",
// "condition_" and the event's name); the game event condition shows its
// amount only for SOME; the toggle and game mode conditions hide the two
// reactivation properties, whatever the case of the names given.
TEST_F(TriggerConditionsTest, TheEditorHooksFilterAndName) {
  const std::vector<std::string> names = {"name",         "worldPos",         "m_tReactivatable",
                                          "m_TREACTIVATIONDELAY", "m_iamount", "m_itrueon", "m_iactivator"};
  const struct {
    const char* script;
    int32_t conditionType;
    Lines shown;
    const char* name;
  } cases[] = {
      {"TriggerConditionTrue", 0,
       {"name", "worldPos hidden", "m_tReactivatable", "m_TREACTIVATIONDELAY", "m_iamount", "m_itrueon", "m_iactivator"},
       "{condition TRUE}"},
      {"TriggerConditionGameEvent", 2,
       {"name", "worldPos hidden", "m_tReactivatable", "m_TREACTIVATIONDELAY", "m_iamount hidden", "m_itrueon", "m_iactivator"},
       "condition_LEVEL_START"},
      {"TriggerConditionGameEvent", 3,
       {"name", "worldPos hidden", "m_tReactivatable", "m_TREACTIVATIONDELAY", "m_iamount", "m_itrueon", "m_iactivator"},
       "condition_LEVEL_START"},
      {"TriggerConditionToggle", 0,
       {"name", "worldPos", "m_tReactivatable hidden", "m_TREACTIVATIONDELAY hidden", "m_iamount", "m_itrueon", "m_iactivator"},
       "node"},
      {"TriggerConditionGameMode", 0,
       {"name", "worldPos", "m_tReactivatable hidden", "m_TREACTIVATIONDELAY hidden", "m_iamount", "m_itrueon", "m_iactivator"},
       "node"},
      {"TriggerConditionLogical", 0,
       {"name", "worldPos", "m_tReactivatable", "m_TREACTIVATIONDELAY", "m_iamount", "m_itrueon", "m_iactivator"},
       "node"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " " + std::to_string(c.conditionType));
    Entity* node = Make(c.script, "node", nullptr);
    if (std::string(c.script) == "TriggerConditionGameEvent") {
      Kit().SetPropertyValue(node, "m_itrueon", 100);
      Kit().SetPropertyValue(node, "m_iConditionType", c.conditionType);
    }
    EXPECT_EQ(c.shown, Filter(node, names));
    EXPECT_EQ(c.name, NameOf(node));
  }
}

}  // namespace
}  // namespace triggertest
