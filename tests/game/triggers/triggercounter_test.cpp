// TriggerCounterScript (254), TriggerThreshold (230) and
// TriggerSendEnableDisable (228): the counter's game events per threshold
// (greater 500, less 501, equal 502, the threshold as sender), the silent
// reset, the ends of the integer range; the enable and disable notices
// passed depth first, twice below a nested sender.
#include <gtest/gtest.h>

#include <climits>

#include "kernel/script/entity/entity.h"
#include "tests/game/triggers/triggerfixture.h"

namespace triggertest {
namespace {

class TriggerCounterTest : public TriggerTest {
protected:
  // A counter below the scene root with thresholds of those values, started,
  // and a listener of every event.
  Entity* Counter(int32_t start, const std::vector<int32_t>& values) {
    Entity* counter = Make("TriggerCounterScript", "counter", nullptr);
    Kit().SetPropertyValue(counter, "m_iStartValue", start);
    for (size_t i = 0; i < values.size(); ++i) {
      Entity* threshold = Make("TriggerThreshold", ("t" + std::to_string(values[i])).c_str(), counter);
      Kit().SetPropertyValue(threshold, "m_iTrigValue", values[i]);
    }
    Start(counter);
    Kit().SendValues(m_events, "command_register_gameevents_listener(entity)", EntityRef(Listener("L")));
    return counter;
  }
  Lines Take() {
    Lines heard = Heard();
    Heard().clear();
    return heard;
  }
};

TEST_F(TriggerCounterTest, ThresholdsAnnounceEqualAboveAndBelow) {
  const struct {
    const char* name;
    int32_t start;
    std::vector<int32_t> thresholds;
    std::vector<int> steps;  // +1 increments, -1 decrements
    std::vector<Lines> heard;
  } cases[] = {
      {"start 0, threshold 2", 0, {2}, {+1, +1, +1, +1, -1, -1, -1, -1},
       {{}, {"L 502 t2"}, {"L 500 t2"}, {}, {}, {"L 502 t2"}, {"L 501 t2"}, {}}},
      {"two thresholds, each on its own in registration order", 0, {1, 3}, {+1, +1, +1, -1, -1, -1},
       {{"L 502 t1"}, {"L 500 t1"}, {"L 502 t3"}, {"L 501 t3"}, {"L 502 t1"}, {"L 501 t1"}}},
      {"below the start: less first", 5, {5}, {-1, -1, +1, +1, +1},
       {{"L 501 t5"}, {}, {}, {"L 502 t5"}, {"L 500 t5"}}},
      {"no thresholds: it only counts", 0, {}, {+1, -1}, {{}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    Entity* counter = Counter(c.start, c.thresholds);
    int32_t expected = c.start;
    EXPECT_EQ(expected, Kit().Property<int32_t>(counter, "m_iCounter"));
    for (size_t s = 0; s < c.steps.size(); ++s) {
      Kit().Send(counter, c.steps[s] > 0 ? "command_increment" : "command_decrement");
      expected += c.steps[s];
      EXPECT_EQ(expected, Kit().Property<int32_t>(counter, "m_iCounter")) << "step " << s;
      EXPECT_EQ(c.heard[s], Take()) << "step " << s;
    }
  }
}

// A reset sets the start value and clears every flag without a word, even
// when the start value equals a threshold's; the flags were set.
TEST_F(TriggerCounterTest, AResetIsSilent) {
  Entity* counter = Counter(0, {2});
  Entity* threshold = CastToNodeClass(counter)->GetFirstChild();
  for (int i = 0; i < 3; ++i) Kit().Send(counter, "command_increment");
  for (int i = 0; i < 3; ++i) Kit().Send(counter, "command_decrement");
  EXPECT_TRUE(Kit().Property<bool>(threshold, "_tPassedBelow"));
  Take();
  Kit().SetPropertyValue(counter, "m_iStartValue", 2);
  Kit().Send(counter, "command_reset");
  EXPECT_EQ(Lines(), Take());
  EXPECT_EQ(2, Kit().Property<int32_t>(counter, "m_iCounter"));
  EXPECT_FALSE(Kit().Property<bool>(threshold, "_tPassedBelow"));
  EXPECT_FALSE(Kit().Property<bool>(threshold, "_tPassedAbove"));
  Kit().Send(counter, "command_increment");
  EXPECT_EQ((Lines{"L 500 t2"}), Take());
}

// The count stops at the ends of the integer range rather than wrapping
// round (which would announce a pass the other way).
TEST_F(TriggerCounterTest, TheCountStopsAtTheEndsOfTheRange) {
  Entity* counter = Counter(0, {2});
  Kit().SetPropertyValue(counter, "m_iCounter", INT32_MAX);
  Kit().Send(counter, "command_increment");
  EXPECT_EQ(INT32_MAX, Kit().Property<int32_t>(counter, "m_iCounter"));
  EXPECT_EQ((Lines{"L 500 t2"}), Take());
  Kit().SetPropertyValue(counter, "m_iCounter", INT32_MIN);
  Kit().Send(counter, "command_decrement");
  EXPECT_EQ(INT32_MIN, Kit().Property<int32_t>(counter, "m_iCounter"));
  EXPECT_EQ((Lines{"L 501 t2"}), Take());
}

// Without a game-event control the counter still counts.
TEST_F(TriggerCounterTest, WithoutAControlTheCounterStillCounts) {
  Entity* counter = Counter(0, {1});
  Kit().SetPropertyValue(m_kit->Library(5), "g_eGameEventCtrl", EntityRef());
  Kit().Send(counter, "command_increment");
  EXPECT_EQ(1, Kit().Property<int32_t>(counter, "m_iCounter"));
  EXPECT_EQ(Lines(), Take());
}

// The notices go to every node below, each before its children; a nested
// sender passes them on to its own subtree too.
TEST_F(TriggerCounterTest, EnableAndDisableNoticesGoDepthFirst) {
  Entity* sender = Make("TriggerSendEnableDisable", "sender", nullptr);
  Entity* a = Make("TestListener", "a", sender);
  Make("TestListener", "a1", a);
  Entity* inner = Make("TriggerSendEnableDisable", "inner", sender);
  Make("TestListener", "b", inner);
  Make("TestListener", "c", sender);
  for (const std::string notice : {"command_got_enabled", "command_got_disabled"}) {
    SCOPED_TRACE(notice);
    Lines order;
    Kit().TapDeliveries({"TestListener", "TriggerSendEnableDisable"}, [&order](const std::string& line) { order.push_back(line); });
    Kit().Send(sender, notice.c_str());
    Kit().TapDeliveries({}, nullptr);
    const std::string n = ": " + notice + "()";
    EXPECT_EQ((Lines{"sender" + n, "a" + n, "a1" + n, "inner" + n, "b" + n, "b" + n, "c" + n}), order);
  }
}

}  // namespace
}  // namespace triggertest
