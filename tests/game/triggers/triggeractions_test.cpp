// TriggerActionBase (259): registration with the parent action, firing the
// children in registration order (depth first), then the aux action, with
// one activator; the enabled test; a state change of the firing action
// requested during a child; the editor's button; the delay value; children
// that are gone; cycles of aux actions.
#include <gtest/gtest.h>

#include <functional>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/triggers/triggerfixture.h"

namespace triggertest {
namespace {

class TriggerActionsTest : public TriggerTest {
public:
  Entity* Action(const char* name, Entity* parent, const char* script = "TriggerActionBase") { return Make(script, name, parent); }
  void SetAux(Entity* action, Entity* aux) { Kit().SetPropertyValue(action, "_eAuxAction", EntityRef(aux)); }
  void Fire(Entity* action, Entity* activator) {
    Kit().SendValues(action, "command_fire_action(entity)", EntityRef(activator));
  }
  Lines ChildActions(Entity* action) {
    Lines names;
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(action, "_eChildActions");
    for (int32_t i = 0; i < list.Size(); ++i) names.push_back(NameOf(list[i].Get().Get()));
    return names;
  }
};

// A tree below a group: a (children a1 with a11, then a2; aux x elsewhere).
struct ActionCase {
  const char* name;
  std::function<void(TriggerActionsTest&, Entity* group, Entity* a)> arrange;
  Lines fired;
};

TEST_F(TriggerActionsTest, ChildrenThenTheAuxActionWithOneActivator) {
  const ActionCase cases[] = {
      {"children in registration order, each with its subtree, then the aux action", nullptr,
       {"a(hero)", "a1(hero)", "a11(hero)", "a2(hero)", "x(hero)"}},
      {"its own flag off: nothing below fires",
       [](TriggerActionsTest& t, Entity*, Entity* a) { t.Kit().SetPropertyValue(a, "enabled", false); },
       {"a(hero)"}},
      {"an ancestor off: nothing below fires, though the children are on",
       [](TriggerActionsTest& t, Entity* group, Entity*) { t.Kit().SetPropertyValue(group, "enabled", false); },
       {"a(hero)"}},
      {"a disabled child fires nothing below itself; the others go on",
       [](TriggerActionsTest& t, Entity*, Entity* a) {
         t.Kit().SetPropertyValue(CastToNodeClass(a)->GetFirstChild(), "enabled", false);
       },
       {"a(hero)", "a1(hero)", "a2(hero)", "x(hero)"}},
      {"an aux action that is also a child fires twice",
       [](TriggerActionsTest& t, Entity*, Entity* a) {
         t.SetAux(a, CastToNodeClass(a)->GetFirstChild()->GetNextSibling());
       },
       {"a(hero)", "a1(hero)", "a11(hero)", "a2(hero)", "a2(hero)"}},
      {"no aux action",
       [](TriggerActionsTest& t, Entity*, Entity* a) { t.SetAux(a, nullptr); },
       {"a(hero)", "a1(hero)", "a11(hero)", "a2(hero)"}},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    Entity* group = Group("group");
    Entity* a = Action("a", group);
    Entity* a1 = Action("a1", a);
    Action("a11", a1);
    Action("a2", a);
    Entity* x = Action("x", nullptr);
    SetAux(a, x);
    Start(group);
    Start(x);
    Entity* hero = Group("hero");
    if (c.arrange) c.arrange(*this, group, a);
    Fire(a, hero);
    EXPECT_EQ(c.fired, Fired());
  }
}

// Children register with their parent action as their scripts start, in
// that order; a node that is no action takes no registration; an action
// below a condition or any other node registers nowhere.
TEST_F(TriggerActionsTest, ActionsRegisterWithTheirParentActionInStartOrder) {
  Entity* group = Group("group");
  Entity* a = Action("a", group);
  Entity* c2 = Action("c2", a);
  Entity* c1 = Action("c1", a);
  Group("plain", a);
  Entity* under = Action("under group", group);
  Kit().Send(a, "initialize_local");
  Kit().Send(c1, "initialize_local");
  Kit().Send(c2, "initialize_local");
  Kit().Send(under, "initialize_local");
  EXPECT_EQ((Lines{"c1", "c2"}), ChildActions(a));
  EXPECT_EQ(Lines(), ChildActions(under));
  // Registering again appends again (the list only grows).
  Kit().Send(c1, "initialize_local");
  EXPECT_EQ((Lines{"c1", "c2", "c1"}), ChildActions(a));
}

// A state change of the firing action, requested while a child fires,
// stops its loop there: the later children and the aux action do not fire.
TEST_F(TriggerActionsTest, AStateChangeRequestedDuringAChildStopsTheLoop) {
  Entity* group = Group("group");
  Entity* p = Action("p", group, "KickAction");
  Entity* c1 = Action("c1", p, "KickAction");
  Action("c2", p);
  Entity* x = Action("x", group);
  SetAux(p, x);
  Start(group);
  Kit().SetPropertyValue(c1, "testKick", EntityRef(p));
  Fire(p, nullptr);
  EXPECT_EQ((Lines{"p(null)", "c1(null)"}), Fired());
  // Without the kick the same tree fires through.
  Fired().clear();
  Kit().SetPropertyValue(c1, "testKick", EntityRef());
  Fire(p, nullptr);
  EXPECT_EQ((Lines{"p(null)", "c1(null)", "c2(null)", "x(null)"}), Fired());
}

// The editor button fires the action with itself as activator, through the
// enabled test; the delay value is kept and read back, and has no effect.
TEST_F(TriggerActionsTest, TheFireButtonAndTheDelayValue) {
  Entity* a = Action("a", nullptr);
  Entity* a1 = Action("a1", a);
  Start(a);
  Kit().Send(a, "command_debug_fire");
  EXPECT_EQ((Lines{"a(a)", "a1(a)"}), Fired());
  Fired().clear();
  Kit().SetPropertyValue(a, "enabled", false);
  Kit().Send(a, "command_debug_fire");
  EXPECT_EQ((Lines{"a(a)"}), Fired());
  Kit().SendValues(a1, "command_set_delay(number)", 2.5f);
  EXPECT_FLOAT_EQ(2.5f, Kit().Property<float>(a1, "_nDelay"));
  ValueCell cells[2] = {};
  Kit().Send(a1, "command_get_delay_number:number", cells);
  EXPECT_FLOAT_EQ(2.5f, GetCellFloat(cells));
}

// A child that is gone is dropped from the list and the others fire.
TEST_F(TriggerActionsTest, AChildThatIsGoneIsDropped) {
  Entity* a = Action("a", nullptr);
  Entity* a1 = Action("a1", a);
  Action("a2", a);
  Entity* a3 = Action("a3", a);
  Entity* x = Action("x", nullptr);
  SetAux(a, x);
  Start(a);
  Kit().DeleteEntity(a1);
  Kit().DeleteEntity(x);
  Fire(a, a3);
  EXPECT_EQ((Lines{"a(a3)", "a2(a3)", "a3(a3)"}), Fired());
  EXPECT_EQ((Lines{"a2", "a3"}), ChildActions(a));
}

// Aux actions that lead back to an action already firing end there: each
// action fires once in the chain; a chain of distinct actions stops 32 deep.
TEST_F(TriggerActionsTest, ACycleOfAuxActionsEnds) {
  Entity* a = Action("a", nullptr);
  Entity* b = Action("b", nullptr);
  Entity* c = Action("c", b);
  Start(a);
  Start(b);
  SetAux(a, a);
  Fire(a, nullptr);
  EXPECT_EQ((Lines{"a(null)", "a(null)"}), Fired()) << "its own aux action";
  Fired().clear();
  SetAux(a, b);
  SetAux(b, a);
  SetAux(c, b);
  Fire(a, nullptr);
  EXPECT_EQ((Lines{"a(null)", "b(null)", "c(null)", "b(null)", "a(null)"}), Fired()) << "a to b, b's child c back to b";
  Fired().clear();
  Fire(a, nullptr);
  EXPECT_EQ(5u, Fired().size()) << "the chain is free again";
  // 40 actions, each the aux action of the one before.
  Fired().clear();
  std::vector<Entity*> line;
  for (int i = 0; i < 40; ++i) line.push_back(Action(("l" + std::to_string(i)).c_str(), nullptr));
  for (int i = 0; i + 1 < 40; ++i) SetAux(line[i], line[i + 1]);
  Fire(line[0], nullptr);
  ASSERT_EQ(33u, Fired().size());
  EXPECT_EQ("l32(null)", Fired().back()) << "the 33rd is refused";
}

}  // namespace
}  // namespace triggertest
