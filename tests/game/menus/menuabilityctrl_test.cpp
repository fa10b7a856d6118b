// MenuAbilityCtrl (131): its registration; activation by game mode (the
// hero's view directly in single play, the character select in co-op and in
// the main menu) and Back out of each; the ability view's title, overview,
// ability and locked buttons, the preselected last unlock (once), the
// explanation's fade; a view without any device going back to waiting; a
// scene deactivation. The game state control, the level progress and the
// ability table are the written modules; windows and buttons the written
// menu widgets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/menudoubles.h"
#include "tests/support/registrationcheck.h"

namespace menuabilityctrltest {

namespace md = menudoubles;
using Lines = std::vector<std::string>;

// Runs the ability menu's controller against a small built-up game and compares the outcome with
// fixed values. The table below describes the module's blocks and handlers; the fixture then
// builds the windows, two heroes with their player controls and a short ability list. A test sets
// the game mode, devices or last unlock first, sends an activation, and reads the result from the
// window stack, the widgets' properties and the message log. That log keeps growing during a test,
// so it is cleared wherever the next step is to be compared on its own.
REGISTRATION_TABLE(131) {
  const std::vector<ExpectedProperty> properties = {
      {"_eCharSelectWindow", "Entity", nullptr, "control=entityref|caption=Char select Window", 0},
      {"_eAbilityViewWindow", "Entity", nullptr, "control=entityref|caption=Ability view Window", 0},
      {"_eKorvaneExplainPanel", "Entity", nullptr, "control=entityref", 0},
      {"_eBrannockExplainPanel", "Entity", nullptr, "control=entityref", 0},
      {"_eAbilityTitleText", "Entity", nullptr, "control=entityref", 0},
  };
  // The variables of StateAbilityView, its two parameters first; kept apart because the list is
  // too long for its row in the member table.
  const std::vector<std::string> view = {
      "iPlayableCharacter:integer", "tPush:truth",          "ewindow:Entity",       "eabilitybuttonlist:list(Entity)",
      "i:integer",                  "s:string",             "ebutton:Entity",       "iplayernumber:integer",
      "eplayerctrl:Entity",         "imetadevice:integer",  "edevicetextslot:Entity", "edefaultbutton:Entity",
      "ilastunlock:integer",        "ibutton:integer",      "ebuttonsbox:Entity",   "eexplainbox:Entity",
      "nopacity:number",            "eshown:Entity",        "eselected:Entity"};
  // The last column is the row of the block that owns a handler, counted from 0, and -1 for the
  // blocks themselves: StateCharacterSelect is row 3, StateAbilityView row 6 and _root row 10.
  // Inserting or moving a row shifts these numbers. The button handlers occur twice because both
  // window states have their own.
  const std::vector<ExpectedMember> members = {
      {"StateWaiting", EXPECT_STATE, 1, {}, -1},
      {"command_activate", EXPECT_HANDLER, 3, {}, 0},
      {"command_activate_specific(integer)", EXPECT_HANDLER, 3, {"iPlayable:integer"}, 0},
      {"StateCharacterSelect", EXPECT_STATE, 1, {"tPush:truth", "ewindow:Entity"}, -1},
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, {"eButton:Entity"}, 3},
      {"command_menu_button_back", EXPECT_HANDLER, 3, {}, 3},
      {"StateAbilityView", EXPECT_STATE, 1, view, -1},
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, {"eButton:Entity"}, 6},
      {"command_menu_button_back", EXPECT_HANDLER, 3, {}, 6},
      {"command_add_button(truth,integer)", EXPECT_HANDLER, 3, {"tUnlocked:truth", "iAbility:integer"}, 6},
      {"_root", EXPECT_ROOT, 3, {}, -1},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 10},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 10},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 10},
      {"command_game_event(integer,Entity,integer,number,Entity)", EXPECT_HANDLER, 3,
       {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 10},
  };
  return {{"MenuAbilityCtrl", 131, "Node", nullptr, false, false}, properties, members};
}

// A player control stand-in: the player number it answers.
struct AbilityPlayerD : ScriptModule<AbilityPlayerD> {};
const AbilityPlayerD::Property<int32_t> kPlayerNumber{"abilityTestPlayer:integer", "-1", nullptr, 3};
constexpr ScriptMessage<int32_t()> kGetPlayerId{"command_get_player_id:integer"};
struct AbilityPlayerRoot : AbilityPlayerD::Block<AbilityPlayerRoot> {
  void OnGetPlayerId(ScriptReply<int32_t> out) { out = Property(kPlayerNumber).Get(); }
};
const int kAbilityPlayerIndex = 720;

// The step of one frame, also used to work out the fade: at 10 a second, one frame changes the
// opacity by 10 / 60, about 0.167.
const float kFrame = 1.0f / 60.0f;
const int kProjectLib = 23;
const int kRegisterAbilityMember = 0;

// Builds the same starting point for each test: the controller waiting, no last unlock noted and
// an empty log. Heroes are numbered 0 (Korvane) and 1 (Brannock) throughout.
class MenuAbilityCtrlTest : public md::MenuCtrlTest {
public:
  MenuAbilityCtrlTest() : md::MenuCtrlTest(kFrame) {}
  // Has to run within the base class's SetUp, because the fixture's own SetUp makes entities of
  // this class right afterwards.
  void AfterStart() override {
    RegisterScriptModule<AbilityPlayerD>(ScriptModuleHeader("AbilityTestPlayerCtrl", kAbilityPlayerIndex).Base("Node"),
                                         {RootBlock<AbilityPlayerRoot>(), On<&AbilityPlayerRoot::OnGetPlayerId>(kGetPlayerId)});
  }
  void SetUp() override {
    md::MenuCtrlTest::SetUp();
    // A failed ASSERT in the base's SetUp only leaves that function. Without this check the lines
    // below would go on with a kit that did not start.
    ASSERT_FALSE(HasFatalFailure());
    m_kit->MakeGameEventCtrl("events");
    m_level = Watched("level");
    Set(m_kit->Library(13), "g_eLevelSceneCtrl", m_level);
    m_players = Make("PlayerManager", "players");
    Set(m_kit->Library(16), "m_ePlayerManager", m_players);
    // Watched so that the HUD and subtitle commands sent to it appear in the log under "players:".
    md::Watch(*m_kit, m_players);
    for (int h = 0; h < 2; ++h) {
      m_playerCtrl[h] = Make("AbilityTestPlayerCtrl", h == 0 ? "korvane ctrl" : "brannock ctrl");
      // The heroes' order in this list is their number, so the loop must add Korvane's control
      // before Brannock's.
      Get<ScriptList<EntityRef>>(m_players, "m_ePlayerCtrlList").PushBack(EntityRef(m_playerCtrl[h]));
    }
    m_progress = Make("LevelProgressState", "progress");
    Kit().Send(m_progress, "initialize_local");
    m_gameState = Make("GameStateCtrl", "gamestate");
    Set(m_gameState, "_eLevelProgressState", m_progress);
    Set(m_kit->Library(17), "m_eGameStateCtrl", m_gameState);
    // Korvane's abilities: 3 and 5 shown, 8 not (no text slot); 5's pick-up
    // (a combo string) lies in scene 4.
    m_pickup = Make("CharacterComboString", "pickup");
    Set(m_pickup, "m_ifoundin", 4);
    // The order of registration decides the buttons: the overview takes Ability1, ability 3
    // Ability2 and ability 5 Ability3. Ability 5 is registered but not unlocked below, which makes
    // it the locked case.
    RegisterAbility(0, 3, nullptr, 70);
    RegisterAbility(0, 5, m_pickup, 71);
    RegisterAbility(0, 8, nullptr, -1);
    RegisterAbility(1, 4, nullptr, 80);
    Kit().SendValues(m_gameState, "command_unlock_ability(integer,integer)", 0, 3);
    Kit().SendValues(m_gameState, "command_unlock_ability(integer,integer)", 1, 4);
    // Must follow the unlocks above: with both marks at -1 no ability is preselected, and a test
    // that wants a preselection sets its own.
    Set(m_gameState, "_iLastUnlockedAbilityPlayable0", -1);
    Set(m_gameState, "_iLastUnlockedAbilityPlayable1", -1);
    m_select = Window("character select", {"Korvane", "Brannock", "Back"});
    // Four ability buttons are one more than hero 0 needs, with the overview and two shown
    // abilities.
    m_view = Window("ability view", {"Ability1", "Ability2", "Ability3", "Ability4", "Back"});
    // The text box inside a button that shows the combination; ButtonsBox() finds it again by its
    // name.
    for (int i = 1; i <= 4; ++i) m_kit->MakeNode("TextBox", "Buttons", CastToNodeClass(ButtonOf(m_view, ("Ability" + std::to_string(i)).c_str())));
    m_title = m_kit->MakeNode("TextBox", "title", m_kit->Scene());
    for (int h = 0; h < 2; ++h) {
      m_panel[h] = m_kit->MakeNode("Node", h == 0 ? "korvane panel" : "brannock panel", m_kit->Scene());
      m_explain[h] = m_kit->MakeNode("TextBox", "explanation", CastToNodeClass(m_panel[h]));
    }
    m_ctrl = Make("MenuAbilityCtrl", "abilities");
    Set(m_ctrl, "useRealtime", true);
    Set(m_ctrl, "_eCharSelectWindow", m_select);
    Set(m_ctrl, "_eAbilityViewWindow", m_view);
    Set(m_ctrl, "_eKorvaneExplainPanel", m_panel[0]);
    Set(m_ctrl, "_eBrannockExplainPanel", m_panel[1]);
    Set(m_ctrl, "_eAbilityTitleText", m_title);
    // Sent only after the windows, panels and title have been set, so that the initialization
    // finds them in place.
    Kit().Send(m_ctrl, "initialize_local");
    Kit().Send(m_ctrl, "initialize_external");
    Frames(2);
    // Drops what was logged while setting up; the tests compare whole lists of log lines, and an
    // extra one would fail them.
    md::Log().clear();
  }

  // Adds one ability to the hero's list through the library's own call. A node is the pick-up it
  // is found in, or null; a text slot of -1 keeps the ability out of the view. An ASSERT failing
  // here is recorded but leaves only this helper, so SetUp carries on.
  void RegisterAbility(int32_t playable, int32_t ability, Entity* node, int32_t textSlot) {
    OwnedList<int32_t> buttons({21});
    ValueCell cells[16] = {};
    ASSERT_TRUE(CallLibraryMember<void>(cells, kProjectLib, kRegisterAbilityMember, playable, ability, EntityRef(node),
                                        textSlot, buttons.Get(), 0));
  }
  Entity* ButtonsBox(int i) { return ButtonOf(ButtonOf(m_view, ("Ability" + std::to_string(i)).c_str()), "Buttons"); }
  // Hides the base class's function of the same name, so the call has to be qualified; unqualified
  // it would find this one, which takes no argument.
  Entity* Selected() { return md::MenuCtrlTest::Selected(m_view); }
  // Moves the selection without pressing the button. The message goes to the window and not to the
  // menu controller.
  void Select(const char* name) {
    Kit().SendValues(m_view, "command_set_selected_widget_by_entity(entity)", EntityRef(ButtonOf(m_view, name)));
  }

  Entity* m_level = nullptr;
  Entity* m_players = nullptr;
  // Indexed by hero number, as are the panels and explanations below.
  Entity* m_playerCtrl[2] = {};
  Entity* m_progress = nullptr;
  Entity* m_gameState = nullptr;
  Entity* m_pickup = nullptr;
  Entity* m_select = nullptr;
  Entity* m_view = nullptr;
  Entity* m_title = nullptr;
  Entity* m_panel[2] = {};
  Entity* m_explain[2] = {};
};

// Single play as the second hero: the view of hero 1 directly, pushed; Back
// closes the menu and gives the HUDs back.
TEST_F(MenuAbilityCtrlTest, SinglePlayOpensTheHerosViewDirectly) {
  // Mode 2 is single play as the second hero, so title 218 and panel 1 are expected; hero 0 has
  // title 217.
  Set(m_kit->Library(23), "g_iGameMode", 2);
  Kit().Send(m_ctrl, "command_activate");
  EXPECT_EQ(m_view, Top());
  EXPECT_EQ(218, Get<int32_t>(m_title, "textSlotIndex"));
  EXPECT_TRUE(Get<bool>(m_panel[1], "enabled"));
  EXPECT_FALSE(Get<bool>(m_panel[0], "enabled"));
  EXPECT_TRUE(Get<bool>(m_kit->Library(13), "g_tIngameMenuOpen"));
  EXPECT_EQ(Lines({"players: command_disable_HUDs(abilities)", "players: command_disable_subs(abilities)"}),
            md::LogWith("players:"));
  EXPECT_EQ(Lines({"level: command_enter_menu(abilities)"}), md::LogWith("level:"));
  // Leaves only the messages of Back for the second comparison.
  md::Log().clear();
  Back();
  EXPECT_EQ(0, StackSize());
  EXPECT_FALSE(Get<bool>(m_kit->Library(13), "g_tIngameMenuOpen"));
  EXPECT_EQ(Lines({"players: command_enable_HUDs(abilities)", "players: command_enable_subs(abilities)"}),
            md::LogWith("players:"));
  EXPECT_EQ(Lines({"level: command_exit_menu(abilities)"}), md::LogWith("level:"));
}

// Co-op (and the main menu): the character select first; "Brannock", then
// Back, returns to the character select, whose Back closes the menu.
TEST_F(MenuAbilityCtrlTest, CoopOpensTheCharacterSelectFirst) {
  // Both passes use the same controller, so the second also needs the first to have ended in
  // waiting.
  for (bool mainMenu : {false, true}) {
    SCOPED_TRACE(mainMenu ? "main menu" : "co-op");
    md::State().inMainMenu = mainMenu;
    // The main menu is tried with mode 1 instead of the co-op value 3, so the character select
    // cannot come from co-op there.
    Set(m_kit->Library(23), "g_iGameMode", mainMenu ? 1 : 3);
    Kit().Send(m_ctrl, "command_activate");
    EXPECT_EQ(m_select, Top());
    Press(m_select, "Brannock");
    EXPECT_EQ(m_view, Top());
    EXPECT_EQ(1, StackSize()) << "the view replaces the select";
    EXPECT_EQ(218, Get<int32_t>(m_title, "textSlotIndex"));
    Back();
    EXPECT_EQ(m_select, Top());
    Press(m_select, "Back");
    EXPECT_EQ(0, StackSize());
  }
  // The loop leaves the main menu set, so the first of these opens the select. The table has
  // command_activate under StateWaiting alone, and the second arrives when that state has been
  // left.
  Kit().Send(m_ctrl, "command_activate");
  Kit().Send(m_ctrl, "command_activate");
  EXPECT_EQ(1, StackSize()) << "an activation outside waiting is ignored";
}

// The view's buttons: the overview (158, combination 219, explanation 2),
// an unlocked ability by its name slot, a locked one named after the level
// of its pick-up and not alive; the ability without a text slot gets no
// button and the buttons left over stay off.
TEST_F(MenuAbilityCtrlTest, TheViewsButtons) {
  Kit().SendValues(m_ctrl, "command_activate_specific(integer)", 0);
  ASSERT_EQ(m_view, Top());
  EXPECT_EQ(217, Get<int32_t>(m_title, "textSlotIndex"));
  Entity* buttons[5] = {};
  for (int i = 1; i <= 4; ++i) buttons[i] = ButtonOf(m_view, ("Ability" + std::to_string(i)).c_str());
  EXPECT_EQ(158, Get<int32_t>(buttons[1], "m_iNameTextSlot"));
  EXPECT_EQ(-1, Get<int32_t>(buttons[1], "m_iData"));
  EXPECT_EQ(219, Get<int32_t>(ButtonsBox(1), "textSlotIndex"));
  EXPECT_EQ(70, Get<int32_t>(buttons[2], "m_iNameTextSlot"));
  // A position and not the ability's number: ability 3 is the first and gives 0, ability 5 the
  // second and gives 1. The overview has -1, as it stands for no ability.
  EXPECT_EQ(0, Get<int32_t>(buttons[2], "m_iData"));
  EXPECT_TRUE(Get<bool>(buttons[2], "_tWidgetAlive"));
  EXPECT_EQ(19, Get<int32_t>(buttons[3], "m_iNameTextSlot")) << "scene 4's name";
  EXPECT_EQ(1, Get<int32_t>(buttons[3], "m_iData"));
  EXPECT_FALSE(Get<bool>(buttons[3], "_tWidgetAlive"));
  // A locked ability shows no combination, although one was registered for it.
  EXPECT_EQ(-1, Get<int32_t>(ButtonsBox(3), "textSlotIndex"));
  EXPECT_EQ(3, Kit().CountReceived(m_ctrl, "command_add_button(truth,integer)"))
      << "the overview and the two shown abilities: the one without a text slot gets no button";
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(Get<bool>(buttons[i], "enabled")) << i;
  EXPECT_EQ(buttons[1], Selected());
  // The explanation is set by the view's frames and not by the activation itself, so it is read
  // after stepping.
  Frames(2);
  EXPECT_EQ(2, Get<int32_t>(m_explain[0], "textSlotIndex")) << "the overview's explanation";
}

// An ability just unlocked is preselected the next time the view opens for
// that hero, once.
TEST_F(MenuAbilityCtrlTest, TheLastUnlockIsPreselectedOnce) {
  // This is the ability's number. Ability 3 sits on Ability2, one place further than its position
  // in the list, because the overview comes first.
  Set(m_gameState, "_iLastUnlockedAbilityPlayable0", 3);
  Kit().SendValues(m_ctrl, "command_activate_specific(integer)", 0);
  EXPECT_EQ(ButtonOf(m_view, "Ability2"), Selected());
  EXPECT_EQ(-1, Get<int32_t>(m_gameState, "_iLastUnlockedAbilityPlayable0")) << "reset";
  // Needed before the second activation, since command_activate_specific is handled in waiting
  // only.
  Back();
  Kit().SendValues(m_ctrl, "command_activate_specific(integer)", 0);
  EXPECT_EQ(ButtonOf(m_view, "Ability1"), Selected()) << "not again";
}

// Moving the selection fades the explanation out at 10 a second, changes
// its text while transparent (the ability's value + 50) and fades it in.
TEST_F(MenuAbilityCtrlTest, TheExplanationFadesOutAndIn) {
  Kit().SendValues(m_ctrl, "command_activate_specific(integer)", 0);
  // Ten frames are enough for the first fade in, which takes about six at a sixth per frame, so
  // the fade out starts from exactly 1.
  Frames(10);
  EXPECT_FLOAT_EQ(1.0f, Get<float>(m_explain[0], "opacity"));
  Select("Ability2");
  std::vector<float> opacities;
  std::vector<int32_t> slots;
  // Fifteen frames cover about six out and six in again. Text and opacity are stored together for
  // each frame, so that the change of text can be matched to the transparent one.
  for (int i = 0; i < 15; ++i) {
    Frame();
    opacities.push_back(Get<float>(m_explain[0], "opacity"));
    slots.push_back(Get<int32_t>(m_explain[0], "textSlotIndex"));
  }
  // The fade begins in the first frame after the selection moved: 1 - 10 / 60 is about 0.833.
  EXPECT_NEAR(1.0f - 10.0f * kFrame, opacities[0], 1e-4f);
  int zero = -1;
  for (int i = 0; i < 15 && zero < 0; ++i)
    if (opacities[i] == 0.0f) zero = i;
  // Stops here if no frame was fully transparent, because zero is used as an index below. Six
  // steps of a sixth make index 5; the range from 4 to 7 leaves room for rounding and a frame's
  // delay.
  ASSERT_GE(zero, 4);
  EXPECT_LE(zero, 7) << "out in a tenth of a second";
  EXPECT_EQ(2, slots[zero - 1]) << "the old text until transparent";
  // 3 + 50 = 53, already set in the transparent frame itself, so the old text is not seen fading
  // in.
  EXPECT_EQ(53, slots[zero]) << "ability 3's explanation";
  EXPECT_NEAR(10.0f * kFrame, opacities[zero + 1], 1e-4f) << "and in again";
}

// Neither the hero's player nor player 0 has a device: no window, and the
// menu is back in waiting with the HUDs given back.
TEST_F(MenuAbilityCtrlTest, WithoutAnyDeviceTheMenuGoesBackToWaiting) {
  md::State().metaDevices[0] = -1;
  md::State().metaDevices[1] = -1;
  // Gives Brannock's control player number 1, whose device was just removed; player 0 is the other
  // one tried.
  Set(m_playerCtrl[1], "abilityTestPlayer", 1);
  Kit().SendValues(m_ctrl, "command_activate_specific(integer)", 1);
  Frames(2);
  EXPECT_EQ(0, StackSize());
  EXPECT_FALSE(Get<bool>(m_kit->Library(13), "g_tIngameMenuOpen"));
  // The menu is entered first and then given up, so both pairs are logged, disabling before
  // enabling.
  EXPECT_EQ(Lines({"players: command_disable_HUDs(abilities)", "players: command_disable_subs(abilities)",
                   "players: command_enable_HUDs(abilities)", "players: command_enable_subs(abilities)"}),
            md::LogWith("players:"));
  // Player 1 still has no device, so the view can open only by way of player 0.
  md::State().metaDevices[0] = 2;
  Kit().SendValues(m_ctrl, "command_activate_specific(integer)", 1);
  EXPECT_EQ(m_view, Top()) << "waiting again: player 0's device is used";
}

// A scene deactivation returns to waiting from any state.
TEST_F(MenuAbilityCtrlTest, ASceneDeactivationReturnsToWaiting) {
  Kit().Send(m_ctrl, "command_activate");
  // Without an open menu the event would have nothing to end, and the checks below would mean
  // nothing.
  ASSERT_NE(0, StackSize());
  // Event 2 is the scene deactivation; sender and data stay empty. Its handler belongs to _root
  // and not to one of the states, so it is not tied to the window that is open.
  Kit().SendValues(m_ctrl, "command_game_event(integer,entity,integer,number,entity)", 2, EntityRef(), 0, 0.0f, EntityRef());
  EXPECT_EQ(Lines({"level: command_enter_menu(abilities)", "level: command_exit_menu(abilities)"}), md::LogWith("level:"));
  md::Log().clear();
  // A second activation is taken only in waiting, so the new enter message shows that the event
  // led back there.
  Kit().Send(m_ctrl, "command_activate");
  EXPECT_EQ(m_select, Top()) << "taken again";
  EXPECT_EQ(Lines({"level: command_enter_menu(abilities)"}), md::LogWith("level:"));
}

}  // namespace menuabilityctrltest
