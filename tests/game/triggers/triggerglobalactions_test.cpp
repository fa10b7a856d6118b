// The actions that reach the game's global services: the game event action
// (its event broadcast with itself as sender, then its children), the game
// mode action (a filter on the current game mode) and the checkpoint action
// against the written game state control (registered while it lives,
// reported when fired, its children fired only when the checkpoint is
// restored).
#include <gtest/gtest.h>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/triggers/triggerfixture.h"
#include "tests/support/gameflowdoubles.h"

namespace triggertest {
namespace {

class GlobalActionsTest : public TriggerTest {
public:
  void FireFrom(Entity* action, Entity* activator) {
    Kit().SendValues(action, "command_fire_action(entity)", EntityRef(activator));
  }
  void Listen(Entity* listener, int32_t event) {
    Kit().SendValues(m_events, "command_register_gameevent_listener(integer,entity)", event, EntityRef(listener));
  }
};

// A game event action below a group, with a child and an aux action: fired,
// the listener hears the event from the action; then its children fire with
// the activator that reached it.
TEST_F(GlobalActionsTest, AGameEventActionBroadcastsAsSenderThenFiresItsChildren) {
  Entity* listener = Listener("L");
  Listen(listener, 502);
  Entity* group = Group("group");
  Entity* action = Make("TriggerActionGameEvent", "action", group);
  Make("TriggerActionBase", "child", action);
  Entity* aux = Make("TriggerActionBase", "aux");
  Kit().SetPropertyValue(action, "_eAuxAction", EntityRef(aux));
  Kit().SetPropertyValue(action, "m_iactioneventtype", 502);
  Start(group);
  Entity* hero = Group("hero");
  FireFrom(action, hero);
  EXPECT_EQ((Lines{"L 502 action"}), Heard()) << "the action is the sender, not the activator";
  EXPECT_EQ((Lines{"action(hero)", "child(hero)", "aux(hero)"}), Fired());
  // Disabled (here through its parent): no event, no children; the editor's
  // button still broadcasts, and fires nothing.
  Heard().clear();
  Fired().clear();
  Kit().SetPropertyValue(group, "enabled", false);
  FireFrom(action, hero);
  EXPECT_EQ(Lines(), Heard());
  EXPECT_EQ((Lines{"action(hero)"}), Fired());
  Fired().clear();
  Kit().Send(action, "button_fire_action");
  EXPECT_EQ((Lines{"L 502 action"}), Heard());
  EXPECT_EQ(Lines(), Fired());
  // The editor shows the event and the button, the exposed engine
  // properties and the delay (read-only), and names the node after the event.
  Kit().SetPropertyValue(action, "m_iactioneventtype", 1);
  EXPECT_EQ((Lines{"name", "worldPos hidden", "_nDelay readonly", "_eAuxAction hidden", "_bdebugfire hidden",
                   "m_iactioneventtype", "_bfireaction"}),
            Filter(action, {"name", "worldPos", "_nDelay", "_eAuxAction", "_bdebugfire", "m_iactioneventtype", "_bfireaction"}));
  EXPECT_EQ("GameEventAction_SCENE_ACTIVATED", NameOf(action));
}

// A game mode action with the first hero's and the co-op flags fires its
// children in those modes only; without a flag it never does.
TEST_F(GlobalActionsTest, AGameModeActionFiresItsChildrenOnlyInTheTickedModes) {
  Entity* action = Make("TriggerActionGameMode", "mode");
  Make("TriggerActionBase", "child", action);
  Entity* aux = Make("TriggerActionBase", "aux");
  Kit().SetPropertyValue(action, "_eAuxAction", EntityRef(aux));
  Start(action);
  const struct {
    int32_t flags;
    int32_t mode;
    bool fires;
  } cases[] = {{1 | 4, 1, true}, {1 | 4, 2, false}, {1 | 4, 3, true}, {1 | 4, 4, false},
               {2, 2, true},     {2, 1, false},     {0, 1, false},     {0, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + " mode " + std::to_string(c.mode));
    Fired().clear();
    Kit().SetPropertyValue(action, "_iGameModeType", c.flags);
    SetGameMode(c.mode);
    FireFrom(action, aux);
    EXPECT_EQ(c.fires ? (Lines{"mode(aux)", "child(aux)", "aux(aux)"}) : (Lines{"mode(aux)"}), Fired());
  }
  // Disabled, not even in a ticked mode.
  Fired().clear();
  Kit().SetPropertyValue(action, "_iGameModeType", 1);
  SetGameMode(1);
  Kit().SetPropertyValue(action, "enabled", false);
  FireFrom(action, aux);
  EXPECT_EQ((Lines{"mode(aux)"}), Fired());
}

// The checkpoint action with the written game state control (its play log
// is the game-flow double).
class CheckpointActionTest : public GlobalActionsTest {
protected:
  void BeforeStart(GameModuleKit& kit) override { gameflowdoubles::UseGameState(kit); }
  void SetUp() override {
    GlobalActionsTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_w.gameState = m_kit->Make("GameStateCtrl", "gameState");
    Kit().SetPropertyValue(m_kit->Library(17), "m_eGameStateCtrl", EntityRef(m_w.gameState));
    m_kit->StartSessionLog();
    gameflowdoubles::State().calls.clear();
  }
  Lines Registered() {
    Lines lines;
    const ScriptList<int32_t> ids = Kit().Property<ScriptList<int32_t>>(m_w.gameState, "_iCheckpointIdList");
    const ScriptList<EntityRef> entities = Kit().Property<ScriptList<EntityRef>>(m_w.gameState, "_eCheckpointList");
    for (int32_t i = 0; i < ids.Size(); ++i) lines.push_back(std::to_string(ids[i].Get()) + " " + NameOf(entities[i].Get().Get()));
    return lines;
  }
  gameflowdoubles::Wired m_w;  // the game state control alone
};

TEST_F(CheckpointActionTest, ReportedWhenFiredItsChildrenFireOnlyWhenRestored) {
  Entity* group = Group("group");
  Entity* cp = Make("TriggerActionCheckpoint", "cp", group);
  Entity* on = Make("TriggerActionBase", "on", cp);
  Make("TriggerActionBase", "below on", on);
  Entity* off = Make("TriggerActionBase", "off", cp);
  Make("TriggerActionBase", "below off", off);
  Entity* aux = Make("TriggerActionBase", "aux");
  Make("TriggerActionBase", "below aux", aux);
  Entity* block = Group("block");
  Kit().SetPropertyValue(cp, "_eAuxAction", EntityRef(aux));
  Kit().SetPropertyValue(cp, "_icheckpointid", 7);
  Kit().SetPropertyValue(cp, "_eStreamblock", EntityRef(block));
  Kit().SetPropertyValue(off, "enabled", false);
  Start(group);
  Start(aux);
  EXPECT_EQ((Lines{"7 cp"}), Registered());
  // Fired twice: reported twice, nothing below fires.
  Entity* hero = Group("hero");
  FireFrom(cp, hero);
  FireFrom(cp, hero);
  EXPECT_EQ((Lines{"<CheckpointReached CheckpointId=\"7\" />", "<CheckpointReached CheckpointId=\"7\" />"}),
            m_kit->SessionLogRecords());
  EXPECT_EQ((Lines{"cp(hero)", "cp(hero)"}), Fired());
  EXPECT_EQ(7, Kit().Property<int32_t>(m_w.gameState, "_iLastSessionCheckpointId"));
  // Restored by the control: the children and the aux action fire with the
  // checkpoint as activator, each through its own enabled test.
  Fired().clear();
  Kit().Send(m_w.gameState, "restore_checkpoint");
  EXPECT_EQ((Lines{"on(cp)", "below on(cp)", "off(cp)", "aux(cp)", "below aux(cp)"}), Fired());
  // The checkpoint's own flag is not consulted: its children, disabled with
  // it in the hierarchy, get the firing and do nothing; the aux action fires.
  Fired().clear();
  Kit().SetPropertyValue(cp, "enabled", false);
  Kit().Send(cp, "command_restore_checkpoint");
  EXPECT_EQ((Lines{"on(cp)", "off(cp)", "aux(cp)", "below aux(cp)"}), Fired());
  // A disabled checkpoint reports nothing.
  gameflowdoubles::State().calls.clear();
  FireFrom(cp, hero);
  EXPECT_EQ(Lines(), gameflowdoubles::State().calls);
  // The stream block manager's question; the removal unregisters.
  ValueCell cells[2] = {};
  Kit().Send(cp, "command_get_stream_block:entity", cells);
  EXPECT_EQ(block, GetCellEntity(cells));
  Kit().Send(cp, "deinitialize");
  EXPECT_EQ(Lines(), Registered());
}

// The editor corrects an id below 1 to 1 and keeps the others.
TEST_F(CheckpointActionTest, TheEditorCorrectsAnIdBelowOne) {
  Entity* cp = Make("TriggerActionCheckpoint", "cp");
  for (const auto& c : {std::pair<int32_t, int32_t>{0, 1}, {-3, 1}, {1, 1}, {520, 520}}) {
    Kit().SetPropertyValue(cp, "_icheckpointid", c.first);
    Filter(cp, {"_icheckpointid"});
    EXPECT_EQ(c.second, Kit().Property<int32_t>(cp, "_icheckpointid")) << c.first;
  }
}

}  // namespace
}  // namespace triggertest
