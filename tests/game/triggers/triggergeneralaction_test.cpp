// TriggerActionGeneral (360): every operation of TRIGGER_ACTION_GENERAL on a
// target of its kind (and on one of another kind), then the children; a
// null target; the "Fire Action" button; the editor's captions and names.
#include <gtest/gtest.h>

#include <functional>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/triggers/triggerfixture.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/physicsscene.h"
#include "tests/support/scenedoubles.h"

namespace triggertest {
namespace {

// The helpers are public because the target and observe functions of the case table are free
// functions and lambdas, which cannot reach protected members.
class GeneralActionTest : public TriggerTest {
protected:
  // The cases below need a movie double and animation, AI and collision volume nodes. Their types
  // have to be requested before the kit starts, and again for each rebuilt kit, which is why this
  // sits in the hook and not in a test body.
  void BeforeStart(GameModuleKit& kit) override {
    scenedoubles::UseMovie(kit);
    kit.UseAnimationNodeTypes();
    kit.UseAINodeTypes();
    kit.UseCollisionVolumeNodeTypes();
  }

public:
  bool Truth(Entity* e, const char* name) { return Kit().Property<bool>(e, name); }
  // Counts from the last ClearLog on, so messages sent while a case is being set up do not show.
  int Received(Entity* e, const char* signature) { return Kit().CountReceived(e, signature); }
  // Every message the entity received, of any kind.
  int ReceivedAny(Entity* e) {
    // Goes through the whole log, so an expected 0 proves that the operation sent the target
    // nothing at all, not merely that one known message is absent.
    int count = 0;
    for (const RecordedMessage& m : Kit().GetLog()) count += m.receiver == e ? 1 : 0;
    return count;
  }
};

// One row of the operation table. The target is built after the action has been started, so it
// never receives the initialize messages; whatever state a case depends on must be set by its
// target function.
struct GeneralCase {
  int32_t operation;
  const char* name;
  // Makes the target under parent (a group of its own) and sets it up.
  std::function<Entity*(GeneralActionTest&, Entity* parent)> target;
  // Goes into m_ttruth1, and its effect depends on the operation: for 6 it extends the reset to
  // the subtree, for 19 it is the new impassable value, and for 13 it changes nothing.
  bool truth1;
  // What the target shows after one firing (compared with expected).
  std::function<std::string(GeneralActionTest&, Entity* target)> observe;
  std::string expected;
};

Entity* PlainNode(GeneralActionTest& t, Entity* parent) { return t.Group("target", parent); }
// Starts from off, so that operations 0 and 2 have something to turn on and operation 1 can show
// that it notifies even without a change.
Entity* DisabledNode(GeneralActionTest& t, Entity* parent) {
  Entity* e = t.Group("target", parent);
  t.Kit().SetPropertyValue(e, "enabled", false);
  return e;
}
// Start value 3 and count 5 differ so that the outcomes cannot be confused: reset gives 3, raise
// 6, lower 4, and an operation that did nothing would leave 5.
Entity* CounterNode(GeneralActionTest& t, Entity* parent) {
  Entity* e = t.Make("TriggerCounterScript", "target", parent);
  t.Kit().SetPropertyValue(e, "m_iStartValue", 3);
  t.Kit().SetPropertyValue(e, "m_iCounter", 5);
  return e;
}
// Joins the own flag, the word "global" when the node is effectively enabled too, and the number
// of notices received. Operation 0 on a disabled node gives "on global enabled 1 disabled 0".
// Flipping with operation 2 changes the flag but leaves both counts at 0.
std::string Flags(GeneralActionTest& t, Entity* e) {
  return std::string(t.Truth(e, "enabled") ? "on" : "off") + (t.Truth(e, "globalEnabled") ? " global" : "") + " enabled " +
         std::to_string(t.Received(e, "command_got_enabled")) + " disabled " +
         std::to_string(t.Received(e, "command_got_disabled"));
}
std::string Counted(GeneralActionTest& t, Entity* e) { return std::to_string(t.Kit().Property<int32_t>(e, "m_iCounter")); }

TEST_F(GeneralActionTest, EveryOperationOnItsTargetThenTheChildren) {
  // Expected values are strings, so one table can hold flags, counts and log lines alike.
  // Operation 9 has no row here because it needs physics actors; GeneralActionPhysicsTest covers
  // it.
  const GeneralCase cases[] = {
      {0, "enable a disabled node", DisabledNode, false, Flags, "on global enabled 1 disabled 0"},
      {1, "disable a disabled node: notified all the same", DisabledNode, false, Flags, "off enabled 0 disabled 1"},
      {2, "flip under a disabled parent: the own flag",
       [](GeneralActionTest& t, Entity* parent) {
         // Only the parent is off; the target's own flag is still true. Flipping the own flag
         // gives "off", whereas a flip based on globalEnabled, which is false here, would have
         // given "on".
         t.Kit().SetPropertyValue(parent, "enabled", false);
         return t.Group("target", parent);
       },
       false, Flags, "off enabled 0 disabled 0"},
      {2, "flip a disabled node", DisabledNode, false, Flags, "on global enabled 0 disabled 0"},
      {3, "show", [](GeneralActionTest& t, Entity* parent) {
         Entity* e = t.Group("target", parent);
         // Nodes start out visible, as the hide and flip rows rely on, so the node is hidden
         // first; otherwise "shown" would prove nothing.
         t.Kit().SetPropertyValue(e, "visible", false);
         return e;
       }, false, [](GeneralActionTest& t, Entity* e) { return std::string(t.Truth(e, "visible") ? "shown" : "hidden"); }, "shown"},
      {4, "hide", PlainNode, false, [](GeneralActionTest& t, Entity* e) { return std::string(t.Truth(e, "visible") ? "shown" : "hidden"); }, "hidden"},
      {5, "flip a shown node", PlainNode, false, [](GeneralActionTest& t, Entity* e) { return std::string(t.Truth(e, "visible") ? "shown" : "hidden"); }, "hidden"},
      {6, "reset a condition: enabled, then reset",
       [](GeneralActionTest& t, Entity* parent) {
         Entity* e = t.Make("TriggerConditionTrue", "target", parent);
         t.Kit().SetPropertyValue(e, "enabled", false);
         return e;
       },
       false,
       [](GeneralActionTest& t, Entity* e) {
         // The first nine characters are exactly "on global", which drops the notice counts. A
         // node left disabled would give "off enabl" and fail the comparison.
         return Flags(t, e).substr(0, 9) + " reset " + std::to_string(t.Received(e, "command_reset_trigger"));
       },
       "on global reset 1"},
      {6, "reset with children: every resettable node of the subtree",
       [](GeneralActionTest& t, Entity* parent) {
         // The tree is target over a and g, with b and c below g. Reaching b means walking through
         // the plain group g, and c, a trigger action and not a condition, must get no reset.
         Entity* e = t.Group("target", parent);
         t.Make("TriggerConditionTrue", "a", e);
         Entity* g = t.Group("g", e);
         t.Make("TriggerConditionGameEvent", "b", g);
         t.Make("TriggerActionBase", "c", g);
         t.Kit().SetPropertyValue(e, "enabled", false);
         return e;
       },
       true,
       [](GeneralActionTest& t, Entity* e) {
         // Finds the nodes by position: a is the first child, g its sibling, b the first child of
         // g and c the one after b. Changing the order in which the target function makes them
         // breaks these lookups.
         Node* n = CastToNodeClass(e);
         Node* a = n->GetFirstChild();
         Node* b = a->GetNextSibling()->GetFirstChild();
         return Flags(t, e).substr(0, 9) + " a " + std::to_string(t.Received(a, "command_reset_trigger")) + " b " +
                std::to_string(t.Received(b, "command_reset_trigger")) + " c " +
                std::to_string(t.Received(b->GetNextSibling(), "command_reset_trigger"));
       },
       "on global a 1 b 1 c 0"},
      {7, "stop a sequence", [](GeneralActionTest& t, Entity* parent) {
         // Goes to the kit directly because the fixture's Make always builds on the class "Node",
         // and this case needs another node class.
         return t.m_kit->MakeNode("PropertySequenceNode", "target", CastToNodeClass(parent));
       }, false, [](GeneralActionTest& t, Entity* e) { return std::to_string(t.Received(e, "Stop")); }, "1"},
      {8, "trig", PlainNode, false, [](GeneralActionTest& t, Entity* e) { return std::to_string(t.Received(e, "command_trig")); }, "1"},
      {10, "graphics-node default: nothing", PlainNode, false, [](GeneralActionTest& t, Entity* e) { return std::to_string(t.ReceivedAny(e)); }, "0"},
      {11, "graphics-node specific: nothing", PlainNode, false, [](GeneralActionTest& t, Entity* e) { return std::to_string(t.ReceivedAny(e)); }, "0"},
      {12, "play a movie", [](GeneralActionTest& t, Entity*) { return scenedoubles::MakeMovie(*t.m_kit, "movie"); }, false,
       [](GeneralActionTest&, Entity*) { return scenedoubles::Log().empty() ? std::string() : scenedoubles::Log().back(); },
       "movie play movie"},
      {13, "start a playing sequence: Play again, whatever the truth", [](GeneralActionTest& t, Entity* parent) {
         Entity* e = t.m_kit->MakeNode("PropertySequenceNode", "target", CastToNodeClass(parent));
         // This first Play is wiped by ClearLog before the firing, so the expected count of 1 is
         // the second Play, sent to a sequence that was already started.
         t.Kit().Send(e, "Play");
         return e;
       }, true, [](GeneralActionTest& t, Entity* e) { return std::to_string(t.Received(e, "Play")); }, "1"},
      {13, "start a blend source", [](GeneralActionTest& t, Entity* parent) {
         return t.m_kit->MakeNode("AnimBlendSource", "target", CastToNodeClass(parent));
       }, false, [](GeneralActionTest& t, Entity* e) { return std::to_string(t.Received(e, "Play")); }, "1"},
      {13, "start a plain node: left alone", PlainNode, false, [](GeneralActionTest& t, Entity* e) { return std::to_string(t.Received(e, "Play")); }, "0"},
      {14, "reset a counter", CounterNode, false, Counted, "3"},
      {15, "raise a counter", CounterNode, false, Counted, "6"},
      {16, "lower a counter", CounterNode, false, Counted, "4"},
      {17, "freeze a use-trigger fragment", [](GeneralActionTest& t, Entity* parent) {
         return t.m_kit->Make("TriggerUseFragment", "target", "FragmentNode", CastToNodeClass(parent));
       }, false, [](GeneralActionTest& t, Entity* e) { return std::string(t.Truth(e, "m_tisfrozen") ? "frozen" : "free"); }, "frozen"},
      {18, "unfreeze a use-trigger fragment", [](GeneralActionTest& t, Entity* parent) {
         Entity* e = t.m_kit->Make("TriggerUseFragment", "target", "FragmentNode", CastToNodeClass(parent));
         // Frozen beforehand, so that "free" can only come from the operation.
         t.Kit().SetPropertyValue(e, "m_tisfrozen", true);
         return e;
       }, false, [](GeneralActionTest& t, Entity* e) { return std::string(t.Truth(e, "m_tisfrozen") ? "frozen" : "free"); }, "free"},
      {17, "freeze another kind: asked its kind, left alone", PlainNode, false,
       [](GeneralActionTest& t, Entity* e) { return std::to_string(t.Received(e, "HasScript(string):truth")) + " " + std::to_string(t.ReceivedAny(e)); },
       "1 1"},
      {19, "mark a static path impassable", [](GeneralActionTest& t, Entity* parent) {
         return t.m_kit->MakeNode("AIStaticPathObjectNode", "target", CastToNodeClass(parent));
       }, true, [](GeneralActionTest& t, Entity* e) { return std::string(t.Truth(e, "impassable") ? "blocked" : "open"); }, "blocked"},
      {19, "clear it", [](GeneralActionTest& t, Entity* parent) {
         Entity* e = t.m_kit->MakeNode("AIStaticPathObjectNode", "target", CastToNodeClass(parent));
         // Blocked beforehand, so that a truth of false has something to clear. The row above
         // starts from the default and passes true.
         t.Kit().SetPropertyValue(e, "impassable", true);
         return e;
       }, false, [](GeneralActionTest& t, Entity* e) { return std::string(t.Truth(e, "impassable") ? "blocked" : "open"); }, "open"},
      {20, "activate a waypoint", [](GeneralActionTest& t, Entity* parent) {
         return t.m_kit->Make("waypoint", "target", "CollisionBoxNode", CastToNodeClass(parent));
       }, false, [](GeneralActionTest& t, Entity* e) { return std::to_string(t.Received(e, "command_activate_recursive")); }, "1"},
      {20, "another kind: left alone", [](GeneralActionTest& t, Entity* parent) {
         // The target is itself a trigger action, so if the operation fired it by mistake, a third
         // line would turn up in Fired().
         return t.Make("TriggerActionBase", "target", parent);
       }, false, [](GeneralActionTest& t, Entity* e) { return std::to_string(t.Received(e, "command_activate_recursive")); }, "0"},
  };
  // Each row gets a kit of its own, so neither nodes, flags nor firings leak into the next one.
  // The framework has already called SetUp once, hence TearDown first; the last row's kit is left
  // to the framework's own TearDown.
  for (const GeneralCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.operation) + " " + c.name);
    TearDown();
    SetUp();
    // An ASSERT that fails inside SetUp returns only from SetUp. Without this check the row would
    // go on with a kit that is only partly set up.
    ASSERT_FALSE(HasFatalFailure());
    // The movie row reads the last entry of this log, so entries from earlier rows must be gone
    // before the action fires.
    scenedoubles::Log().clear();
    Entity* action = Make("TriggerActionGeneral", "action");
    Make("TriggerActionBase", "child", action);
    Start(action);
    // The target hangs below a group of its own, not below the action. It is therefore no child of
    // the action and cannot be fired along with them, and a case may disable the parent without
    // touching the action.
    Entity* target = c.target(*this, Group("parent"));
    ASSERT_NE(nullptr, target);
    Kit().SetPropertyValue(action, "m_iactiontype", c.operation);
    Kit().SetPropertyValue(action, "m_etarget1", EntityRef(target));
    Kit().SetPropertyValue(action, "m_ttruth1", c.truth1);
    Entity* hero = Group("hero");
    // Must come after all setup and right before the firing, because the observe functions count
    // messages from this point. Fired() is filled by the delivery watch and is not affected.
    Kit().ClearLog();
    Kit().SendValues(action, "command_fire_action(entity)", EntityRef(hero));
    EXPECT_EQ(c.expected, c.observe(*this, target));
    // Exactly two lines, in this order: the action receives the message, then passes the same
    // activator on to its child, whatever the operation did or declined to do.
    EXPECT_EQ((Lines{"action(hero)", "child(hero)"}), Fired());
  }
}

// With no target every operation does nothing and the children fire; a
// value outside the table too.
TEST_F(GeneralActionTest, ANullTargetDoesNothingAndTheChildrenFire) {
  Entity* action = Make("TriggerActionGeneral", "action");
  Make("TriggerActionBase", "child", action);
  Start(action);
  // Runs through 0 to 20 and one value beyond each end. m_etarget1 is never set, so it stays null
  // throughout.
  for (int32_t operation = -1; operation <= 21; ++operation) {
    SCOPED_TRACE(operation);
    // One action serves all rounds, so earlier firings have to be dropped or the two expected
    // lines would pile up.
    Fired().clear();
    Kit().SetPropertyValue(action, "m_iactiontype", operation);
    // True makes operation 6 take its subtree path as well, which must also cope with the missing
    // target.
    Kit().SetPropertyValue(action, "m_ttruth1", true);
    Kit().SendValues(action, "command_fire_action(entity)", EntityRef());
    EXPECT_EQ((Lines{"action(null)", "child(null)"}), Fired());
  }
}

// The button runs the operation without the enabled test and fires no
// children; the action takes enable, disable and trig without effect.
TEST_F(GeneralActionTest, TheFireButtonRunsTheOperationOnly) {
  Entity* action = Make("TriggerActionGeneral", "action");
  Make("TriggerActionBase", "child", action);
  Start(action);
  Entity* target = Group("target");
  Kit().SetPropertyValue(action, "m_iactiontype", 1);
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef(target));
  // Only the action is disabled. The target stands beside it under the scene root and keeps its
  // own flag, so a change there can only come from the operation.
  Kit().SetPropertyValue(action, "enabled", false);
  Kit().SendValues(action, "command_fire_action(entity)", EntityRef());
  EXPECT_TRUE(Kit().Property<bool>(target, "enabled")) << "a disabled action does nothing";
  Kit().Send(action, "button_fire_action");
  EXPECT_FALSE(Kit().Property<bool>(target, "enabled"));
  // The single line is the earlier message to the disabled action: the watch records deliveries,
  // whether or not they have an effect. The button added none, so it neither goes through the fire
  // message nor reaches the child.
  EXPECT_EQ((Lines{"action(null)"}), Fired());
  for (const char* message : {"command_enable", "command_disable", "command_trig"}) Kit().Send(action, message);
  EXPECT_FALSE(Kit().Property<bool>(action, "enabled"));
}

// The editor: the operation's fields with their captions; the graphics-node
// values show their note; the waypoint value names the node.
TEST_F(GeneralActionTest, TheEditorShowsTheOperationsFields) {
  // The empty name matters: the last check of this test expects the editor hook to fill it in.
  Entity* action = Make("TriggerActionGeneral", "");
  // Filter answers with one line per name in this order, so the expected lists below must follow
  // it.
  const std::vector<std::string> names = {"enabled", "_nDelay", "_eAuxAction", "m_iactiontype", "m_etarget1",
                                          "m_iinteger1", "m_ttruth1", "m_sstring1", "_bfireaction"};
  const struct {
    int32_t operation;
    Lines shown;
  } cases[] = {
      {6, {"enabled", "_nDelay readonly", "_eAuxAction hidden", "m_iactiontype", "m_etarget1 'Target node'", "m_iinteger1 hidden",
           "m_ttruth1 'Reset Children'", "m_sstring1 hidden", "_bfireaction"}},
      {8, {"enabled", "_nDelay readonly", "_eAuxAction hidden", "m_iactiontype", "m_etarget1 'Node to send Trig'",
           "m_iinteger1 hidden", "m_ttruth1 hidden", "m_sstring1 hidden", "_bfireaction"}},
      {9, {"enabled", "_nDelay readonly", "_eAuxAction hidden", "m_iactiontype", "m_etarget1 'Target node'",
           "m_iinteger1 autodropdown 'Movement type'", "m_ttruth1 hidden", "m_sstring1 hidden", "_bfireaction"}},
      {10, {"enabled", "_nDelay readonly", "_eAuxAction hidden", "m_iactiontype", "m_etarget1 hidden", "m_iinteger1 hidden",
            "m_ttruth1 hidden", "m_sstring1 readonly", "_bfireaction"}},
      {19, {"enabled", "_nDelay readonly", "_eAuxAction hidden", "m_iactiontype", "m_etarget1 'Static AI path'",
            "m_iinteger1 hidden", "m_ttruth1 'impassible'", "m_sstring1 hidden", "_bfireaction"}},
  };
  // The same action is shown for one operation after another, while Filter starts from fresh
  // instances with all fields visible. A field hidden for operation 6 can thus reappear for 9, as
  // m_iinteger1 does.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    Kit().SetPropertyValue(action, "m_iactiontype", c.operation);
    EXPECT_EQ(c.shown, Filter(action, names));
  }
  // Read after the round for operation 19, which hides the field; the note shown for the
  // graphics-node values is still stored in it.
  EXPECT_EQ("NOT IMPLEMENTED YET", std::string(Kit().Property<ScriptText>(action, "m_sstring1").CStr()));
  Kit().SetPropertyValue(action, "m_iactiontype", 20);
  Filter(action, names);
  EXPECT_EQ("ACTIVATE_WAYPOINTS", std::string(Kit().Property<ScriptText>(action, "autoName").CStr()));
  // With a target set, the automatic name gains " - " in front, and the node's own name becomes
  // that text in braces.
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef(Group("wp")));
  Filter(action, names);
  EXPECT_EQ(" - ACTIVATE_WAYPOINTS", std::string(Kit().Property<ScriptText>(action, "autoName").CStr()));
  EXPECT_EQ("{ - ACTIVATE_WAYPOINTS}", NameOf(action)) << "StringLib's AutoNameHack names an unnamed node";
}

// CHANGE_MOVEMENT_TYPE on the engine's mock-up boxes: the target's actor and
// every descendant's take the movement type.
class GeneralActionPhysicsTest : public TriggerTest {
protected:
  void BeforeStart(GameModuleKit& kit) override {
    kit.UsePhysicsNodeTypes();
    kit.UseRealPhysicsWorld();
    kit.UseMockupBoxType();
  }
  // The physics scene is built on the running kit, so the base has to come first, and the check
  // stops here if the base setup failed.
  void SetUp() override {
    TriggerTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
  }
  // Reverse order of SetUp: the physics scene was built on the kit and has to go before it.
  void TearDown() override {
    m_physics.reset();
    TriggerTest::TearDown();
  }

public:
  Entity* Box(const char* name, Entity* parent) {
    Entity* box = m_kit->MakeNode("MockupBox", name, CastToNodeClass(parent));
    m_physics->Keep(box);
    return box;
  }
  // Follows the box to its physics object and reads the first actor only. A box without actors
  // gives -1, which is no movement type the test uses.
  int32_t MovementOf(Entity* box) {
    const ScriptList<EntityRef> actors =
        Kit().Property<ScriptList<EntityRef>>(Kit().Property<EntityRef>(box, "physics").Get(), "actors");
    return actors.Size() > 0 ? Kit().Property<int32_t>(actors[0].Get().Get(), "movementType") : -1;
  }
  std::unique_ptr<PhysicsScene> m_physics;
};

TEST_F(GeneralActionPhysicsTest, TheMovementTypeOfTheTargetsWholeHierarchyChanges) {
  // Outside is a sibling of top and serves as the control. Inner sits two levels down, below a
  // group without physics, so a walk that stopped at nodes lacking actors would miss it.
  Entity* outside = Box("outside", m_kit->Scene());
  Entity* top = Box("top", m_kit->Scene());
  Entity* group = Group("group", top);
  Entity* inner = Box("inner", group);
  const int32_t before = MovementOf(outside);
  // Guards against the -1 of a box without actors; otherwise the later comparisons of outside with
  // its first value would hold for no good reason.
  ASSERT_GE(before, 0);
  Entity* action = Make("TriggerActionGeneral", "action");
  Start(action);
  Kit().SetPropertyValue(action, "m_iactiontype", 9);
  Kit().SetPropertyValue(action, "m_etarget1", EntityRef(top));
  // Neighbouring values differ, so the second and third firings must really change the actors; a
  // value left from the round before would be noticed.
  for (int32_t type : {1, 0, 2}) {
    SCOPED_TRACE(type);
    Kit().SetPropertyValue(action, "m_iinteger1", type);
    Kit().SendValues(action, "command_fire_action(entity)", EntityRef());
    EXPECT_EQ(type, MovementOf(top));
    EXPECT_EQ(type, MovementOf(inner)) << "below a node without physics too";
    EXPECT_EQ(before, MovementOf(outside));
  }
}

}  // namespace
}  // namespace triggertest
