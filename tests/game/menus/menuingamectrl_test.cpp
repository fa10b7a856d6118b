// MenuIngameCtrl (72): its registration; the pause menu opened and left
// (the HUDs, subtitles, level notices and menu sound pause around it, the
// menu input unlocked a frame later and only in a game); activations
// ignored outside waiting; the level end's scene request; the pause menu's
// confirmations and entries; the game-over menu by checkpoint validity with
// its fade and confirmations; a scene deactivation closing the menu. The
// windows and buttons are the written MenuWindow and MenuWidgetButton; the
// other neighbours are the menu doubles (tests/support/menudoubles.h).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/menudoubles.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/scenedoubles.h"

namespace menuingamectrltest {

namespace md = menudoubles;
using Lines = std::vector<std::string>;

REGISTRATION_TABLE(72) {
  const std::vector<ExpectedProperty> properties = {
      {"_eIngameWindow", "Entity", nullptr, "control=entityref|caption=Ingame menu", 0},
      {"_eConfirmQuitWindow", "Entity", nullptr, "control=entityref|caption=Confirm quit menu", 0},
      {"_eConfirmReplayWindow", "Entity", nullptr, "control=entityref|caption=Confirm replay menu", 0},
      {"_eLevelEndWindow", "Entity", nullptr, "control=entityref|caption=Level end menu", 0},
      {"_eGameOverWindow", "Entity", nullptr, "control=entityref|caption=Game over menu", 0},
      {"_eBackgroundMusic", "Entity", nullptr, nullptr, 0},
      {"_tExitToMainMenu", "truth", "false", nullptr, 0},
      {"_tRestartScene", "truth", "false", nullptr, 0},
      {"_tNextScene", "truth", "false", nullptr, 0},
      {"_tRestoreCheckpointOnRestart", "truth", "false", nullptr, 0},
  };
  const std::vector<std::string> button = {"eButton:Entity"};
  const std::vector<ExpectedMember> members = {
      {"StateWaiting", EXPECT_STATE, 1, {}, -1},
      {"command_activate_ingame_menu", EXPECT_HANDLER, 3, {}, 0},
      {"command_activate_gameover_menu", EXPECT_HANDLER, 3, {}, 0},
      {"command_activate_levelend_menu", EXPECT_HANDLER, 3, {}, 0},
      {"StateIngameMenu", EXPECT_STATE, 1, {"tisplayer1activated:truth"}, -1},
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, button, 4},
      {"command_menu_button_back", EXPECT_HANDLER, 3, {}, 4},
      {"StateConfirmQuitMenu", EXPECT_STATE, 1, {}, -1},
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, button, 7},
      {"command_menu_button_back", EXPECT_HANDLER, 3, {}, 7},
      {"StateConfirmRestartMenu", EXPECT_STATE, 1, {}, -1},
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, button, 10},
      {"command_menu_button_back", EXPECT_HANDLER, 3, {}, 10},
      {"StateEndLevelMenu", EXPECT_STATE, 1, {}, -1},
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, button, 13},
      {"StateGameOverMenu", EXPECT_STATE, 1, {"eloadlastcpbutton:Entity", "eretrybutton:Entity"}, -1},
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, button, 15},
      {"StateGameOverConfirmRestartMenu", EXPECT_STATE, 1, {}, -1},
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, button, 17},
      {"command_menu_button_back", EXPECT_HANDLER, 3, {}, 17},
      {"StateGameOverConfirmQuitMenu", EXPECT_STATE, 1, {}, -1},
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, button, 20},
      {"command_menu_button_back", EXPECT_HANDLER, 3, {}, 20},
      {"StateFadeIn", EXPECT_STATE, 1, {"eWindow:Entity", "nopacity:number"}, -1},
      {"_root", EXPECT_ROOT, 3, {}, -1},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 24},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 24},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 24},
      {"command_game_event(integer,Entity,integer,number,Entity)", EXPECT_HANDLER, 3,
       {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 24},
  };
  return {{"MenuIngameCtrl", 72, "Node", nullptr, false, false}, properties, members};
}

const float kFrame = 1.0f / 60.0f;

class MenuIngameCtrlTest : public md::MenuCtrlTest {
public:
  MenuIngameCtrlTest() : md::MenuCtrlTest(kFrame) {}
  void SetUp() override {
    md::MenuCtrlTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_events = m_kit->MakeGameEventCtrl("events");
    m_level = Watched("level");
    m_players = Watched("players");
    m_log = Watched("sessionlog");
    MakeSettingsMenu();
    m_abilities = Watched("abilities");
    Set(m_kit->Library(13), "g_eLevelSceneCtrl", m_level);
    Set(m_kit->Library(16), "m_ePlayerManager", m_players);
    Set(m_kit->Library(15), "g_eSessionLogCtrl", m_log);
    Set(m_kit->Library(18), "g_eAbilityMenuCtrl", m_abilities);
    Set(m_kit->Library(23), "g_iGameMode", 1);
    m_mainMenu = Make("SceneScope", "main menu scene");
    Set(m_mainMenu, "m_iSceneId", 0);
    scenedoubles::ListScene(m_mainMenu);
    m_pause = Window("pause", {"Entry ContinueGame", "Entry Settings", "Entry ExitGame", "Entry Restart", "ViewAbilities",
                               "Achievements"});
    m_quit = Window("quit", {"Yes", "No"});
    m_replay = Window("replay", {"Yes", "No"});
    m_gameOver = Window("game over", {"LoadLastCP", "Entry RetryLevel", "Entry MainMenu"});
    m_gameOverText = m_kit->MakeNode("TextBox", "game over text", CastToNodeClass(m_gameOver));
    m_ctrl = Make("MenuIngameCtrl", "ingame");
    Set(m_ctrl, "useRealtime", true);
    Set(m_ctrl, "_eIngameWindow", m_pause);
    Set(m_ctrl, "_eConfirmQuitWindow", m_quit);
    Set(m_ctrl, "_eConfirmReplayWindow", m_replay);
    Set(m_ctrl, "_eGameOverWindow", m_gameOver);
    Kit().Send(m_ctrl, "initialize_local");
    Kit().Send(m_ctrl, "initialize_external");
    Frames(2);
    md::Log().clear();
  }

  void Activate(const char* what) { Kit().Send(m_ctrl, what); }
  bool Locked() { return Get<bool>(m_kit->Library(13), "g_tMenuInputLocked"); }
  bool MenuOpen() { return Get<bool>(m_kit->Library(13), "g_tIngameMenuOpen"); }
  Lines With(const std::string& prefix) { return md::LogWith(prefix); }

  Entity* m_events = nullptr;
  Entity* m_level = nullptr;
  Entity* m_players = nullptr;
  Entity* m_log = nullptr;
  Entity* m_abilities = nullptr;
  Entity* m_mainMenu = nullptr;
  Entity* m_pause = nullptr;
  Entity* m_quit = nullptr;
  Entity* m_replay = nullptr;
  Entity* m_gameOver = nullptr;
  Entity* m_gameOverText = nullptr;
};

// The pause menu: the sound group paused, HUDs and subtitles off, the level
// told; Continue and Back close it, give everything back and unlock the
// menu input one frame later, Back locking it at once.
TEST_F(MenuIngameCtrlTest, ThePauseMenuOpensAndClosesWithEverythingAroundIt) {
  for (const char* leave : {"continue", "back"}) {
    SCOPED_TRACE(leave);
    md::Log().clear();
    Activate("command_activate_ingame_menu");
    EXPECT_EQ(m_pause, Top());
    EXPECT_TRUE(MenuOpen());
    EXPECT_EQ(Lines({"sound: command_toggle_menu_pause(true)"}), With("sound:"));
    EXPECT_EQ(Lines({"players: command_disable_huds(ingame)", "players: command_disable_subs(ingame)"}), With("players:"));
    EXPECT_EQ(Lines({"level: command_enter_menu(ingame)"}), With("level:"));
    Frames(3);
    md::Log().clear();
    Set(m_kit->Library(13), "g_tMenuInputLocked", false);
    if (std::string(leave) == "continue") {
      Press(m_pause, "Entry ContinueGame");
    } else {
      Back();
    }
    EXPECT_EQ(0, StackSize()) << "the window closed";
    EXPECT_FALSE(MenuOpen());
    EXPECT_TRUE(Locked());
    EXPECT_EQ(Lines({"players: command_enable_huds(ingame)", "players: command_enable_subs(ingame)"}), With("players:"));
    EXPECT_EQ(Lines({"level: command_exit_menu(ingame)"}), With("level:"));
    EXPECT_EQ(Lines(), With("sound:"));
    Frame();
    EXPECT_TRUE(Locked()) << "the frame of the request";
    Frame();
    EXPECT_FALSE(Locked()) << "unlocked a frame later";
    EXPECT_EQ(Lines({"sound: command_toggle_menu_pause(false)"}), With("sound:"));
  }
  // Outside a game (the main menu's mode) the input stays locked.
  Set(m_kit->Library(23), "g_iGameMode", 4);
  Activate("command_activate_ingame_menu");
  Frames(2);
  Back();
  Frames(3);
  EXPECT_TRUE(Locked());
}

// Activations are taken only while waiting.
TEST_F(MenuIngameCtrlTest, ActivationsDuringAMenuAreIgnored) {
  Activate("command_activate_ingame_menu");
  Frames(2);
  md::Log().clear();
  for (const char* a : {"command_activate_ingame_menu", "command_activate_gameover_menu", "command_activate_levelend_menu"})
    Activate(a);
  Frames(2);
  EXPECT_EQ(m_pause, Top());
  EXPECT_EQ(1, StackSize());
  Lines reached;
  for (const std::string& line : md::Log())
    if (line.compare(0, 6, "input:") != 0) reached.push_back(line);
  EXPECT_EQ(Lines(), reached) << "beside the window's input polling";
}

// The level end requests the next level, or the main menu after the last
// level; no window opens and the input stays locked for the scene change.
TEST_F(MenuIngameCtrlTest, TheLevelEndRequestsTheNextSceneWithoutAWindow) {
  const struct {
    bool last;
    const char* request;
  } cases[] = {{false, "master: command_load_next_level()"},
               {true, "master: command_load_scene(main menu scene,false)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    md::State().lastLevelLoaded = c.last;
    Set(m_kit->Library(13), "g_tMenuInputLocked", false);
    md::Log().clear();
    Activate("command_activate_levelend_menu");
    EXPECT_EQ(0, StackSize());
    EXPECT_EQ(Lines({"players: command_disable_huds(ingame)", "players: command_disable_subs(ingame)",
                     "players: command_enable_huds(ingame)", "players: command_enable_subs(ingame)"}),
              With("players:"))
        << "left and entered again";
    EXPECT_EQ(Lines({"level: command_enter_menu(ingame)", "level: command_exit_menu(ingame)"}), With("level:"));
    EXPECT_EQ(Lines({c.request}), With("master: command_load"));
    Frames(3);
    EXPECT_TRUE(Locked());
    EXPECT_FALSE(Get<bool>(m_ctrl, "_tNextScene")) << "cleared when acted on";
  }
}

// The pause menu's confirmations: No and Back return to the pause menu;
// Yes quits to the main menu or restarts without the checkpoint.
TEST_F(MenuIngameCtrlTest, TheConfirmationsOfThePauseMenu) {
  const struct {
    const char* entry;
    Entity* MenuIngameCtrlTest::*window;
    const char* log;
    const char* request;
  } cases[] = {
      {"Entry ExitGame", &MenuIngameCtrlTest::m_quit, "sessionlog: command_level_quit()",
       "master: command_load_scene(main menu scene,false)"},
      {"Entry Restart", &MenuIngameCtrlTest::m_replay, "sessionlog: command_level_restart()",
       "master: command_load_current_level(false)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    Entity* window = this->*c.window;
    Activate("command_activate_ingame_menu");
    Press(m_pause, c.entry);
    EXPECT_EQ(window, Top());
    EXPECT_FALSE(MenuOpen()) << "the pause menu's flag goes with its state";
    Press(window, "No");
    EXPECT_EQ(m_pause, Top()) << "No is Back";
    Press(m_pause, c.entry);
    Back();
    EXPECT_EQ(m_pause, Top());
    Press(m_pause, c.entry);
    Press(window, "Maybe");
    EXPECT_EQ(window, Top()) << "other names do nothing";
    md::Log().clear();
    Press(window, "Yes");
    EXPECT_EQ(0, StackSize());
    EXPECT_EQ(Lines({c.log}), With("sessionlog:"));
    EXPECT_EQ(Lines({c.request}), With("master: command_load"));
    Frames(3);
  }
}

// Settings and the ability view open on top (the pause menu stays); an
// unknown entry does nothing.
TEST_F(MenuIngameCtrlTest, SettingsAndAbilitiesOpenOnTop) {
  Activate("command_activate_ingame_menu");
  Press(m_pause, "Entry Settings");
  EXPECT_EQ(m_settingsTop, Top()) << "the settings menu on top";
  EXPECT_EQ(2, StackSize()) << "the pause menu below it";
  Kit().SendValues(m_settings, "command_game_event(integer,entity,integer,number,entity)", 2, EntityRef(), 0, 0.0f,
                   EntityRef());
  Kit().Send(m_settingsTop, "command_close_window");
  Press(m_pause, "ViewAbilities");
  Press(m_pause, "Achievements");
  Kit().SendValues(m_ctrl, "command_menu_button_triggered(entity)", EntityRef(m_level));
  EXPECT_EQ(Lines({"abilities: command_activate()"}), With("abilities:"));
  EXPECT_EQ(m_pause, Top());
  EXPECT_TRUE(MenuOpen());
  Set(m_kit->Library(18), "g_eSettingsMenuCtrl", EntityRef());
  Press(m_pause, "Entry Settings");
  EXPECT_EQ(m_pause, Top()) << "no settings controller: nothing";
}

// Game over without a valid checkpoint: load-checkpoint dead, retry
// selected; retry asks for confirmation, whose Yes restarts without the
// checkpoint. With one: load-checkpoint selected, its press restarts with
// it. The window fades in over a second of real time.
TEST_F(MenuIngameCtrlTest, TheGameOverMenuFollowsTheCheckpoint) {
  Entity* loadCp = ButtonOf(m_gameOver, "LoadLastCP");
  Entity* retry = ButtonOf(m_gameOver, "Entry RetryLevel");
  md::State().checkpointValid = false;
  Activate("command_activate_gameover_menu");
  EXPECT_EQ(m_gameOver, Top());
  EXPECT_FALSE(Get<bool>(loadCp, "_tWidgetAlive"));
  EXPECT_EQ(retry, Selected(m_gameOver));
  EXPECT_EQ(Lines({"sound: command_toggle_menu_pause(true)"}), With("sound:"));
  // Ten fade steps at 0.1 s.
  EXPECT_EQ(0.0f, Get<float>(m_gameOverText, "opacity"));
  std::vector<float> steps;
  for (int i = 0; i < 12; ++i) {
    Frame(0.1f);
    steps.push_back(Get<float>(m_gameOverText, "opacity"));
  }
  EXPECT_EQ(0.0f, steps[0]) << "the frame of the opening";
  for (int i = 1; i <= 10; ++i) EXPECT_NEAR(0.1f * i, steps[i], 1e-5f) << i;
  EXPECT_EQ(1.0f, steps[11]);
  Kit().SendValues(m_ctrl, "command_menu_button_triggered(entity)", EntityRef(retry));
  EXPECT_EQ(m_replay, Top());
  Back();
  EXPECT_EQ(m_gameOver, Top()) << "Back opens the game-over menu again";
  EXPECT_EQ(0.0f, Get<float>(m_gameOverText, "opacity")) << "and fades it in again";
  Kit().SendValues(m_ctrl, "command_menu_button_triggered(entity)", EntityRef(retry));
  md::Log().clear();
  Press(m_replay, "Yes");
  EXPECT_EQ(Lines({"master: command_load_current_level(false)"}), With("master: command_load"));
  EXPECT_EQ(0, StackSize());
  Frames(3);

  md::State().checkpointValid = true;
  Activate("command_activate_gameover_menu");
  EXPECT_TRUE(Get<bool>(loadCp, "_tWidgetAlive"));
  EXPECT_EQ(loadCp, Selected(m_gameOver));
  Press(m_gameOver, "Entry MainMenu");
  EXPECT_EQ(m_quit, Top());
  Back();
  md::Log().clear();
  Kit().SendValues(m_ctrl, "command_menu_button_triggered(entity)", EntityRef(loadCp));
  EXPECT_EQ(Lines({"master: command_load_current_level(true)"}), With("master: command_load"));
  EXPECT_EQ(Lines({"sessionlog: command_level_restart()"}), With("sessionlog:"));
  EXPECT_EQ(0, StackSize());
}

// The scene going away while the pause menu shows closes its window, clears
// the open flag and returns to waiting.
TEST_F(MenuIngameCtrlTest, ASceneDeactivationClosesTheMenu) {
  Activate("command_activate_ingame_menu");
  Press(m_pause, "Entry ExitGame");
  Press(m_quit, "No");
  ASSERT_EQ(m_pause, Top());
  md::Log().clear();
  Kit().SendValues(m_events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", 2, EntityRef(m_events), 0,
                   0.0f, EntityRef());
  EXPECT_EQ(0, StackSize());
  EXPECT_FALSE(MenuOpen());
  EXPECT_EQ(Lines({"level: command_exit_menu(ingame)"}), With("level:"));
  Activate("command_activate_ingame_menu");
  EXPECT_EQ(m_pause, Top()) << "waiting again";
}

// Leaving a confirmation of the game-over menu cleans up its own window and
// the game-over window it stood in for (the navigation toolbar hidden for
// each); a scene deactivation during the game-over menu, whose leaving
// closes no window, clears the window stack.
TEST_F(MenuIngameCtrlTest, TheGameOverConfirmationsCleanUpTheGameOverWindowToo) {
  Entity* toolbar = Watched("toolbar");
  Set(m_kit->Library(18), "g_eNavigationToolbar", toolbar);
  // The window's own toolbar, shown as it opens, is not the none (0) of a clean-up.
  Set(m_gameOver, "m_iDefaultToolbar", 3);
  Entity* retry = ButtonOf(m_gameOver, "Entry RetryLevel");
  Activate("command_activate_gameover_menu");
  Frames(2);
  Kit().SendValues(m_ctrl, "command_menu_button_triggered(entity)", EntityRef(retry));
  ASSERT_EQ(m_replay, Top());
  md::Log().clear();
  Back();
  const Lines told = With("toolbar:");
  ASSERT_LE(2u, told.size());
  EXPECT_EQ(Lines({"toolbar: command_show_toolbar(0,replay)", "toolbar: command_show_toolbar(0,game over)"}),
            Lines(told.begin(), told.begin() + 2))
      << "both cleaned up before the game-over menu opens again";
  ASSERT_EQ(m_gameOver, Top());
  Frames(2);
  md::Log().clear();
  Kit().SendValues(m_events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", 2, EntityRef(m_events), 0,
                   0.0f, EntityRef());
  EXPECT_EQ(0, StackSize()) << "the game-over window cleared";
}

}  // namespace menuingamectrltest
