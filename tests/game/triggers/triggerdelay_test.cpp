// TriggerActionDelay (363): each action child fires at once or after the
// delay of its slot (by its position among the children at each firing),
// counted down every frame on game time while the node is enabled; pending
// entries keep their own activators, a kill removes an activator's entries;
// children past the twentieth fire at once; no aux action. The editor hook:
// slots named after the children, the warning past twenty, the slots and
// the children's delays kept in step, and the node's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/triggers/triggerfixture.h"

namespace triggertest {
namespace {

class TriggerDelayTest : public TriggerTest {
protected:
  void SetUp() override {
    m_group = nullptr;
    m_activators.clear();
    TriggerTest::SetUp();
  }
  // A delay action "d" below a group with children c1..cn and the given slots.
  Entity* Delay(int children, const std::vector<float>& slots) {
    m_group = Group("group");
    Entity* delay = Make("TriggerActionDelay", "d", m_group);
    for (int i = 1; i <= children; ++i) Make("TriggerActionBase", ("c" + std::to_string(i)).c_str(), delay);
    for (size_t k = 0; k < slots.size(); ++k) Kit().SetPropertyValue(delay, ("m_ndelaynumber" + std::to_string(k)).c_str(), slots[k]);
    Start(m_group);
    return delay;
  }
  void Fire(Entity* delay, const char* activator) {
    Kit().SendValues(delay, "command_fire_action(entity)", EntityRef(Activator(activator)));
  }
  Entity* Activator(const char* name) {
    Entity*& made = m_activators[name];
    if (!made) made = Group(name);
    return made;
  }
  // "<child> <activator> <time left>" per pending entry, in order.
  Lines Pending(Entity* delay) {
    Lines out;
    const ScriptList<PendingActionStruct> list = Kit().Property<ScriptList<PendingActionStruct>>(delay, "_PendingActionStructList");
    for (int32_t i = 0; i < list.Size(); ++i) {
      char left[32];
      std::snprintf(left, sizeof(left), "%g", list[i]->nDurationLeft().Get());
      out.push_back(NameOf(list[i]->eAction().Get().Get()) + " " + NameOf(list[i]->eActivator().Get().Get()) + " " + left);
    }
    return out;
  }
  // The firings of the children only (the delay's own are left out), with
  // the frame of each: "<frame> <child>(<activator>)".
  Lines ChildFirings() {
    Lines out;
    for (size_t i = 0; i < Fired().size(); ++i) {
      if (Fired()[i].compare(0, 2, "d(") != 0) out.push_back(std::to_string(FiredFrames()[i]) + " " + Fired()[i]);
    }
    return out;
  }

  Entity* m_group = nullptr;
  std::map<std::string, Entity*> m_activators;
};

TEST_F(TriggerDelayTest, ChildrenFireByTheirSlots) {
  const struct {
    const char* name;
    int children;
    std::vector<float> slots;
    Lines firings;  // over 6 frames of 0.5 s
  } cases[] = {
      {"slots 0, 1.5, 0: the first and third at once, the second when 1.5 s are counted", 3, {0.0f, 1.5f, 0.0f},
       {"0 c1(hero)", "0 c3(hero)", "3 c2(hero)"}},
      {"a negative slot counts as a delay: the next pass", 2, {-1.0f, 0.0f}, {"0 c2(hero)", "1 c1(hero)"}},
      {"two due in the same frame fire in queue order", 3, {1.0f, 0.0f, 0.8f}, {"0 c2(hero)", "2 c1(hero)", "2 c3(hero)"}},
      {"the 21st child fires at once", 21, std::vector<float>(20, 1.0f),
       {"0 c21(hero)", "2 c1(hero)", "2 c2(hero)", "2 c3(hero)", "2 c4(hero)", "2 c5(hero)", "2 c6(hero)", "2 c7(hero)",
        "2 c8(hero)", "2 c9(hero)", "2 c10(hero)", "2 c11(hero)", "2 c12(hero)", "2 c13(hero)", "2 c14(hero)",
        "2 c15(hero)", "2 c16(hero)", "2 c17(hero)", "2 c18(hero)", "2 c19(hero)", "2 c20(hero)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    Entity* delay = Delay(c.children, c.slots);
    Entity* aux = Make("TriggerActionBase", "aux", nullptr);
    Kit().SetPropertyValue(delay, "_eAuxAction", EntityRef(aux));
    Fire(delay, "hero");
    for (int f = 0; f < 6; ++f) Step(0.5f);
    EXPECT_EQ(c.firings, ChildFirings());
    EXPECT_EQ(Lines(), Pending(delay));
    EXPECT_EQ(0, Kit().CountReceived(aux, "command_fire_action(entity)")) << "the aux action never fires";
  }
}

// Two firings 0.5 s apart, slot 1.0: two entries, each with its activator.
TEST_F(TriggerDelayTest, EachFiringQueuesItsOwnEntry) {
  Entity* delay = Delay(1, {1.0f});
  Fire(delay, "first");
  Step(0.5f);
  Fire(delay, "second");
  EXPECT_EQ((Lines{"c1 first 0.5", "c1 second 1"}), Pending(delay));
  for (int f = 0; f < 3; ++f) Step(0.5f);
  EXPECT_EQ((Lines{"2 c1(first)", "3 c1(second)"}), ChildFirings());
}

// A kill takes every entry of that activator and keeps the others in order;
// nothing counts down while the game clock stands still.
TEST_F(TriggerDelayTest, AKillTakesOneActivatorsEntries) {
  Entity* delay = Delay(2, {1.0f, 2.0f});
  Fire(delay, "a");
  Fire(delay, "b");
  Fire(delay, "a");
  Kit().SendValues(delay, "command_kill_pending_action(entity)", EntityRef(Activator("a")));
  EXPECT_EQ((Lines{"c1 b 1", "c2 b 2"}), Pending(delay));
  m_kit->SetTimeMultiplier(0.0f);
  for (int f = 0; f < 4; ++f) Step(0.5f);
  EXPECT_EQ((Lines{"c1 b 1", "c2 b 2"}), Pending(delay));
  m_kit->SetTimeMultiplier(1.0f);
  for (int f = 0; f < 4; ++f) Step(0.5f);
  EXPECT_EQ((Lines{"6 c1(b)", "8 c2(b)"}), ChildFirings());
}

// A disabled delay action ignores firings and its queued entries wait
// without counting down until it is enabled again.
TEST_F(TriggerDelayTest, WhileDisabledEntriesWait) {
  Entity* delay = Delay(1, {1.0f});
  Fire(delay, "hero");
  Step(0.5f);
  Kit().SetPropertyValue(delay, "enabled", false);
  Fire(delay, "late");
  for (int f = 0; f < 4; ++f) Step(0.5f);
  EXPECT_EQ((Lines{"c1 hero 0.5"}), Pending(delay));
  EXPECT_EQ(Lines(), ChildFirings());
  Kit().SetPropertyValue(m_group, "enabled", false);
  Kit().SetPropertyValue(delay, "enabled", true);
  Step(0.5f);
  EXPECT_EQ((Lines{"c1 hero 0.5"}), Pending(delay)) << "an ancestor off holds it too";
  Kit().SetPropertyValue(m_group, "enabled", true);
  Step(0.5f);
  EXPECT_EQ((Lines{"7 c1(hero)"}), ChildFirings());
}

// The children are found again at every firing: a child added first takes
// slot 0 and moves the others up a slot (the last now on slot 2, which is
// 0); a child that went away while pending is dropped from the queue.
TEST_F(TriggerDelayTest, SlotsFollowTheChildrenAtEachFiring) {
  Entity* delay = Delay(2, {0.0f, 1.0f});
  Fire(delay, "one");
  Entity* c0 = Make("TriggerActionBase", "c0", delay);
  CastToNodeClass(c0)->SetSiblingOrder(-1);
  Fire(delay, "two");
  EXPECT_EQ((Lines{"c2 one 1", "c1 two 1"}), Pending(delay));
  Entity* c2 = CastToNodeClass(delay)->GetFirstChild()->GetNextSibling()->GetNextSibling();
  ASSERT_EQ("c2", NameOf(c2));
  Kit().DeleteEntity(c2);
  for (int f = 0; f < 3; ++f) Step(0.5f);
  EXPECT_EQ((Lines{"0 c1(one)", "0 c0(two)", "0 c2(two)", "2 c1(two)"}), ChildFirings());
  EXPECT_EQ(Lines(), Pending(delay));
}

// A child that kills its activator's entries as it fires takes only the
// entries left: the one firing has left the queue before it fires.
TEST_F(TriggerDelayTest, AKillFromTheFiringChildTakesTheEntriesLeft) {
  m_group = Group("group");
  Entity* delay = Make("TriggerActionDelay", "d", m_group);
  Entity* killer = Make("KickAction", "k", delay);
  Make("TriggerActionBase", "c2", delay);
  Kit().SetPropertyValue(killer, "testKill", EntityRef(delay));
  Kit().SetPropertyValue(delay, "m_ndelaynumber0", 1.0f);
  Kit().SetPropertyValue(delay, "m_ndelaynumber1", 1.0f);
  Start(m_group);
  Fire(delay, "a");
  Fire(delay, "b");
  EXPECT_EQ((Lines{"k a 1", "c2 a 1", "k b 1", "c2 b 1"}), Pending(delay));
  for (int f = 0; f < 4; ++f) Step(0.5f);
  EXPECT_EQ((Lines{"2 k(a)", "2 k(b)"}), ChildFirings());
  EXPECT_EQ(Lines(), Pending(delay));
}

// The editor hook names the slots after the children, shows the warning
// with more than twenty, keeps the children's delays in step with the
// slots, and names the node after the number of its children.
TEST_F(TriggerDelayTest, TheEditorHookMatchesSlotsAndChildren) {
  Entity* delay = Delay(2, {0.5f, 1.5f});
  const Lines shown = Filter(delay, {"name", "worldPos", "m_iactiontype", "_bfireaction", "m_sstring1", "m_ndelaynumber0",
                                     "m_ndelaynumber1", "m_ndelaynumber2", "_eAuxAction"});
  EXPECT_EQ((Lines{"name", "worldPos hidden", "m_iactiontype", "_bfireaction", "m_sstring1 hidden", "m_ndelaynumber0 slider 'c1'",
                   "m_ndelaynumber1 slider 'c2'", "m_ndelaynumber2 hidden", "_eAuxAction hidden"}),
            shown);
  EXPECT_EQ("Action_DELAY_2_SubActions", NameOf(delay));
  // The first pass took the children's delays into the slots (they differed
  // from the copy); the second writes the slots into the children.
  EXPECT_FLOAT_EQ(0.0f, Kit().Property<float>(delay, "m_ndelaynumber0"));
  Kit().SetPropertyValue(delay, "m_ndelaynumber1", 3.0f);
  Filter(delay, {});
  Entity* c2 = CastToNodeClass(delay)->GetFirstChild()->GetNextSibling();
  EXPECT_FLOAT_EQ(3.0f, Kit().Property<float>(c2, "_nDelay"));
  // Swapping the children: each keeps its delay.
  Kit().SendValues(CastToNodeClass(delay)->GetFirstChild(), "command_set_delay(number)", 0.25f);
  CastToNodeClass(c2)->SetSiblingOrder(-1);
  Filter(delay, {});
  EXPECT_FLOAT_EQ(3.0f, Kit().Property<float>(delay, "m_ndelaynumber0"));
  EXPECT_FLOAT_EQ(0.25f, Kit().Property<float>(delay, "m_ndelaynumber1"));
  // More than twenty.
  for (int i = 3; i <= 22; ++i) Make("TriggerActionBase", ("c" + std::to_string(i)).c_str(), delay);
  const Lines many = Filter(delay, {"m_sstring1", "m_ndelaynumber19"});
  EXPECT_EQ((Lines{"m_sstring1 readonly string 'WARNING:'", "m_ndelaynumber19 slider 'c20'"}), many);
  EXPECT_EQ("MORE THAN 20 CHILDNODES!!!", Kit().TextProperty(delay, "m_sstring1"));
  EXPECT_EQ("Action_DELAY_22_SubActions", NameOf(delay));
}

// The slot queries answer 0 and ignore writes outside 0 to 19.
TEST_F(TriggerDelayTest, SlotIndicesOutsideTheTwentyReadZero) {
  Entity* delay = Delay(0, {});
  const struct {
    int32_t index;
    float set, read;
  } cases[] = {{0, 1.5f, 1.5f}, {19, 2.5f, 2.5f}, {20, 3.0f, 0.0f}, {-1, 4.0f, 0.0f}};
  for (const auto& c : cases) {
    Kit().SendValues(delay, "SetDelayFromChild(integer,number)", c.index, c.set);
    ValueCell cells[3] = {};
    SetCellInt(cells + 1, c.index);
    Kit().Send(delay, "GetDelayNumber(integer):number", cells);
    EXPECT_FLOAT_EQ(c.read, GetCellFloat(cells)) << c.index;
  }
  EXPECT_FLOAT_EQ(2.5f, Kit().Property<float>(delay, "m_ndelaynumber19"));
}

}  // namespace
}  // namespace triggertest
