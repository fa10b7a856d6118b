// MainMenuSceneCtrl (294): its registration; the title screen (the attract
// movie after the wait of real time, counted again from 0 after it; Start
// and the platform start-up into the main menu; a return from a level
// skipping the title); the main menu's buttons and Back on PC; the chapter
// select (the highest unlocked chapter selected, the 5/6 mapping, the
// checkpoint restore, a single playable chapter loading at once, a button
// outside the list ignored); the quit confirmation; the PC device set-up from
// saved product names on the written input control; the co-op screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/win32/platform_win32.h"
#include "tests/game/gameflow/inputfixture.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/menudoubles.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/scenedoubles.h"

namespace mainmenuscenectrltest {

namespace md = menudoubles;
using Lines = std::vector<std::string>;

// The expected registration of module 294, built as three parts: the class row, the properties and
// the members. The number 294 stands both in the macro's argument and in the class row, so the two
// have to be changed together.
REGISTRATION_TABLE(294) {
  // A property row holds the name, the type, the default as text (nullptr where there is none),
  // the editor attributes and a last number. The default of 10 for _nAttractModeWait also matters
  // below: the attract movie test does not set the wait and still counts on 10 s.
  const std::vector<ExpectedProperty> properties = {
      {"_ePressStartTextBox", "Entity", nullptr, "control=entityref|caption=Press Start TextBox", 0},
      {"_eBackgroundSound", "Entity", nullptr, nullptr, 0},
      {"_eTitleScreenWindow", "Entity", nullptr, "control=entityref|caption=Title Screen Window", 0},
      {"_eMainWindow", "Entity", nullptr, "control=entityref|caption=Main Window", 0},
      {"_eQuitWindow", "Entity", nullptr, "control=entityref|caption=Quit Window", 0},
      {"_eLevelSelectWindow", "Entity", nullptr, "control=entityref|caption=Level select Menu", 0},
      {"_eCoopWindow", "Entity", nullptr, "control=entityref", 0},
      {"_eCoopSequence", "Entity", nullptr, "control=entityref", 0},
      {"_eSubMenuSequence", "Entity", nullptr, "control=entityref", 0},
      {"_nAttractModeWait", "number", "10.000000", "control=string|caption=attract mode wait [sec]", 0},
      {"_eAttractMovie", "Entity", nullptr, "control=entityref|caption=Attract mode movie", 0},
  };
  // Shared by the four command_menu_button_triggered rows below: main menu, chapter select, co-op
  // screen and quit confirmation.
  const std::vector<std::string> button = {"eButton:Entity"};
  const std::vector<std::string> coop = {
      "tAllowSinglePlayer:truth", "ewindow:Entity", "tissingleplayergame:truth", "eplayer1:Entity", "eplayer2:Entity",
      "tplayer2set:truth", "gamecontrollerlist:list(GameControllerInfo)", "icontrollerlistindex:integer",
      "iplayer1controllerdevicenumber:integer", "icontrollerid:integer", "estart:Entity", "etoolbar:Entity",
      "estartbutton:Entity", "eseq:Entity", "imetadeviceplayer2:integer", "istartbutton:integer",
      "igamepadcontrollerid:integer"};
  // The last number of a row is the position in this list of the row that owns it, or -1 for a row
  // without an owner. command_startup_complete has 9 because StatePlatformStartup is row 9,
  // counted from 0. A row put in or taken out therefore shifts the owner numbers of the handlers
  // behind it. Handlers owned by row 0 answer in the root; the same message name may appear once
  // for each state that handles it.
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}, -1},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0},
      {"command_mouse_click_start", EXPECT_HANDLER, 3, {}, 0},
      {"StateTitleScreen", EXPECT_STATE, 1, {"nrealtimepassed:number"}, -1},
      {"StateAttractMode", EXPECT_STATE, 1, {}, -1},
      {"StateShowX360SignInUI", EXPECT_STATE, 1, {"nuinotvisibletimer:number"}, -1},
      {"WarningState_AutoSaveNotification", EXPECT_STATE, 1, {}, -1},
      {"command_warning_closed(integer,truth)", EXPECT_HANDLER, 3, {"iWarningId:integer", "tAccept:truth"}, 7},
      {"StatePlatformStartup", EXPECT_STATE, 1, {"tcontinue:truth"}, -1},
      {"command_startup_complete", EXPECT_HANDLER, 3, {}, 9},
      {"StatePCInputDeviceSetup__PC_ONLY", EXPECT_STATE, 1,
       {"tplayer1set:truth", "tplayer2set:truth", "tkeyboardset:truth", "gamecontrollerlist:list(GameControllerInfo)",
        "tmappedlist:list(truth)", "i:integer", "splayer1productname:string", "splayer2productname:string",
        "icontrollerid:integer", "icontrollerid:integer"},
       -1},
      {"command_map_keyboard(integer)", EXPECT_HANDLER, 3, {"iPlayer:integer"}, 11},
      {"command_map_gamepad(integer,integer)", EXPECT_HANDLER, 3, {"iPlayer:integer", "iDeviceIndex:integer"}, 11},
      {"StateMainMenu", EXPECT_STATE, 1, {}, -1},
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, button, 14},
      {"command_menu_button_back", EXPECT_HANDLER, 3, {}, 14},
      {"StateWaitForIngame", EXPECT_STATE, 1, {}, -1},
      {"StateLevelSelectMenu", EXPECT_STATE, 1,
       {"ewindow:Entity", "ebuttonlist:list(Entity)", "isavegametype:integer", "icount:integer", "i:integer",
        "tplayable:truth", "icount2:integer", "isceneid:integer", "escene:Entity", "elastscene:Entity"},
       -1},
      {"command_menu_button_back", EXPECT_HANDLER, 3, {}, 18},
      {"command_update_level_select_buttons:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 18},
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, button, 18},
      {"StateCoopMenu", EXPECT_STATE, 1, coop, -1},
      {"command_menu_button_back", EXPECT_HANDLER, 3, {}, 22},
      {"command_menu_button_start", EXPECT_HANDLER, 3, {}, 22},
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, button, 22},
      {"command_selction_changed(Entity,integer,string)", EXPECT_HANDLER, 3,
       {"eSelectorWidget:Entity", "iValueId:integer", "sValue:string"}, 22},
      {"command_adjust_selection(Entity)", EXPECT_HANDLER, 3, {"eWidget:Entity"}, 22},
      {"command_adjust_position", EXPECT_HANDLER, 3, {}, 22},
      {"SetupStartToJoinSelect", EXPECT_FUNCTION, 3, {"eSelector:Entity"}, -1},
      {"SetupPressToJoinCoopGameSelector", EXPECT_FUNCTION, 3, {"eSelector:Entity", "iMetaDevice:integer"}, -1},
      {"SetupKRVBRNSelector", EXPECT_FUNCTION, 3, {"eSelector:Entity"}, -1},
      {"StateQuitMenu", EXPECT_STATE, 1, {}, -1},
      {"command_menu_button_back", EXPECT_HANDLER, 3, {}, 32},
      {"command_menu_button_triggered(Entity)", EXPECT_HANDLER, 3, button, 32},
      {"StopGame", EXPECT_FUNCTION, 3, {}, -1},
      {"StopBgSound", EXPECT_FUNCTION, 3, {}, -1},
      {"StateFadeOutMenu", EXPECT_STATE, 1,
       {"eCurrentWindow:Entity", "eSceneToLoad:Entity", "tRestoreCheckpoint:truth"}, -1},
  };
  return {{"MainMenuSceneCtrl", 294, "Node", nullptr, false, false}, properties, members};
}

// At 0.1 s a frame, the attract wait of 10 s is 100 frames, and the loops that stop at 200 frames
// give up after 20 s.
const float kFrame = 0.1f;

// The windows and buttons the main menu scene holds.
struct MenuScene {
  Entity* title = nullptr;
  Entity* main = nullptr;
  Entity* quit = nullptr;
  Entity* chapters = nullptr;
  Entity* pressStart = nullptr;
};

class MainMenuTest : public md::MenuCtrlTest {
public:
  // The base fixture gets the frame length, so the frames it steps are the 0.1 s ones that the
  // counts in these tests assume.
  MainMenuTest() : md::MenuCtrlTest(kFrame) {}
  void BeforeStart() override { scenedoubles::UseMovie(*m_kit); }
  // Platform 1 is the PC for these tests. The quit test switches to 2 to see the console behaviour
  // of Back.
  void AfterStart() override { m_kit->SetPlatformId(1); }
  void SetUp() override {
    md::MenuCtrlTest::SetUp();
    // A fatal failure inside the base SetUp returns from that function alone, so it is checked
    // here before anything uses the kit.
    ASSERT_FALSE(HasFatalFailure());
    // A watched entity writes the messages it gets to the shared log under its name, which is how
    // the tests find the "pulsate:" lines.
    m_pulsate = Watched("pulsate");
    Set(m_kit->Library(18), "g_eButtonPulsate", m_pulsate);
    MakeSettingsMenu();
    m_scene.title = Window("title", {});
    // The tests press buttons by these names, and the hero, Settings and Quit cases depend on
    // them, so a renamed button changes what a press means.
    m_scene.main = Window("main", {"Korvane", "Brannock", "Co-op", "Start", "Settings", "Achievements", "Quit"});
    m_scene.quit = Window("quit", {"Yes", "No"});
    m_scene.chapters = Window("chapters", {"Chapter1", "Chapter2", "Chapter3", "Chapter4", "Chapter5", "Chapter6", "Back"});
    m_scene.pressStart = m_kit->MakeNode("TextBox", "press start", m_kit->Scene());
    // Scenes 0 to 6 carry their id both in m_iSceneId and in the name. The name is what a load
    // request shows in the log, so "scene 6" there means the scene with id 6 and not the sixth
    // chapter.
    for (int32_t id = 0; id <= 6; ++id) {
      Entity* scene = Make("SceneScope", ("scene " + std::to_string(id)).c_str());
      Set(scene, "m_iSceneId", id);
      scenedoubles::ListScene(scene);
      m_scenes.push_back(scene);
    }
    // The controller gets its windows before any test sends initialize_external. It stays idle
    // until Begin, so a test can still set further properties such as the attract movie or the
    // submenu sequence.
    m_ctrl = Make("MainMenuSceneCtrl", "mainmenu");
    Set(m_ctrl, "useRealtime", true);
    Set(m_ctrl, "_eTitleScreenWindow", m_scene.title);
    Set(m_ctrl, "_eMainWindow", m_scene.main);
    Set(m_ctrl, "_eQuitWindow", m_scene.quit);
    Set(m_ctrl, "_eLevelSelectWindow", m_scene.chapters);
    Set(m_ctrl, "_ePressStartTextBox", m_scene.pressStart);
  }

  // The flag has to be set before initialize_external, because that start chooses between the
  // title screen (true) and the main menu (false). The two frames let the chosen state open its
  // window; a test that counts time must count them too.
  void Begin(bool firstStart) {
    Set(m_kit->Library(18), "g_tFirstMainMenuStart", firstStart);
    Kit().Send(m_ctrl, "initialize_external");
    Frames(2);
  }
  // The values seen in these tests are 1 for Korvane alone, 2 for Brannock alone, 3 for co-op and
  // 4 while the title screen is up.
  int32_t GameMode() { return Get<int32_t>(m_kit->Library(23), "g_iGameMode"); }
  // Start pressed on the title, then the start-up reported complete.
  void ToMainMenu() {
    md::State().anyStart = true;
    Frame();
    md::State().anyStart = false;
    Frame();
    Kit().Send(m_ctrl, "command_startup_complete");
    Frames(2);
  }

  Entity* m_pulsate = nullptr;
  MenuScene m_scene;
  std::vector<Entity*> m_scenes;
};

// No input for the wait of real time plays the attract movie; the count
// starts again from 0 after it.
TEST_F(MainMenuTest, TheAttractMovieFollowsTheWaitOfRealTime) {
  Entity* movie = scenedoubles::MakeMovie(*m_kit, "attract");
  // The movie runs on real time like the controller, so its end does not depend on the game clock.
  Set(movie, "useRealtime", true);
  Set(m_ctrl, "_eAttractMovie", movie);
  Begin(true);
  EXPECT_EQ(4, GameMode());
  EXPECT_EQ(m_ctrl, Ref(m_kit->Library(13), "g_eMainMenuSceneCtrl"));
  EXPECT_FALSE(Get<bool>(m_kit->Library(18), "g_tFirstMainMenuStart")) << "cleared";
  EXPECT_EQ(m_scene.title, Top());
  EXPECT_EQ(231, Get<int32_t>(m_scene.pressStart, "textSlotIndex"));
  EXPECT_TRUE(Get<bool>(m_scene.pressStart, "visible"));
  EXPECT_EQ(Lines({"pulsate: command_start_pulsate(press start)"}), md::LogWith("pulsate:"));
  // Starts at 2 because Begin has already run two frames of the wait.
  int frames = 2;
  // The limit of 200 frames turns a movie that does not start into a failed check instead of an
  // endless loop.
  while (!scenedoubles::MoviePlays(*m_kit, movie) && frames < 200) {
    Frame();
    ++frames;
  }
  EXPECT_NEAR(101, frames, 2) << "just over 10 s of 0.1 s frames";
  scenedoubles::EndMovie(*m_kit, movie);
  // Counting starts again at the order to end the movie, and the two loops below share the
  // counter. The total is the few frames the movie needs to stop plus the whole new wait.
  frames = 0;
  while (scenedoubles::MoviePlays(*m_kit, movie) && frames < 10) {
    Frame();
    ++frames;
  }
  while (!scenedoubles::MoviePlays(*m_kit, movie) && frames < 200) {
    Frame();
    ++frames;
  }
  // Accepts 101 to 109 frames. Had the old count been kept, the movie would start again after a
  // few frames and the total would fall far below that.
  EXPECT_NEAR(105, frames, 4) << "the ending, 0.1 s, then 10 s again";
  EXPECT_EQ(m_scene.title, Top()) << "the title screen stays";
  scenedoubles::EndMovie(*m_kit, movie);
}

// Start on the title: the click, the text hidden, the platform start-up
// through the game state control, then the main menu once it is complete.
TEST_F(MainMenuTest, StartLeadsThroughThePlatformStartupToTheMainMenu) {
  Begin(true);
  // Drops the messages from opening the title, so the start of the pulsating text does not show up
  // in the checks below.
  md::Log().clear();
  // Start is held down through the locked frames. Once the lock goes, the same press is taken in
  // the next frame, without a new one.
  md::State().anyStart = true;
  Set(m_kit->Library(13), "g_tMenuInputLocked", true);
  Frames(3);
  EXPECT_EQ(Lines(), md::LogWith("gamestate:")) << "nothing while the menu input is locked";
  Set(m_kit->Library(13), "g_tMenuInputLocked", false);
  Frame();
  md::State().anyStart = false;
  EXPECT_FALSE(Get<bool>(m_scene.pressStart, "visible"));
  EXPECT_EQ(Lines({"pulsate: command_stop_pulsate(press start)"}), md::LogWith("pulsate:"));
  Frames(2);
  // The order matters: the controller registers as a listener before it asks for the start-up, so
  // that a completion reported at once would still reach it.
  EXPECT_EQ(Lines({"gamestate: command_register_game_state_event_listener(mainmenu)",
                   "gamestate: command_platform_startup()"}),
            md::LogWith("gamestate: command_"));
  EXPECT_EQ(m_scene.title, Top()) << "waiting for the start-up";
  // The test reports the completion itself; until then the title window stays on top however many
  // frames pass.
  Kit().Send(m_ctrl, "command_startup_complete");
  Frames(2);
  EXPECT_EQ(m_scene.main, Top());
  // Exactly one unregister shows that leaving the start-up state takes the controller off the
  // listener list again.
  EXPECT_EQ(1, static_cast<int>(md::LogWith("gamestate: command_unregister_game_state_event_listener").size()));
}

// A return from a level opens the main menu without the title.
TEST_F(MainMenuTest, AReturnFromALevelSkipsTheTitle) {
  Begin(false);
  EXPECT_EQ(m_scene.main, Top());
  // The library's reference to the controller is cleared on deinitialize, so no later reader finds
  // an entity that is going away.
  Kit().Send(m_ctrl, "deinitialize");
  EXPECT_EQ(nullptr, Ref(m_kit->Library(13), "g_eMainMenuSceneCtrl"));
}

// A hero opens the chapter select on the highest unlocked chapter; Chapter5
// is scene 6 and Chapter6 scene 5, restoring the checkpoint exactly when its
// level is the chapter; a single playable chapter loads level 1 at once.
TEST_F(MainMenuTest, TheChapterSelect) {
  Begin(false);
  // These are scene ids. With all six playable the selection lands on Chapter6, although the scene
  // behind that button is 5.
  md::State().playableScenes = {1, 2, 3, 4, 5, 6};
  Press(m_scene.main, "Korvane");
  EXPECT_EQ(1, GameMode());
  Frames(2);
  EXPECT_EQ(m_scene.chapters, Top());
  EXPECT_EQ(ButtonOf(m_scene.chapters, "Chapter6"), Selected(m_scene.chapters)) << "six unlocked: the sixth chapter";
  // The checkpoint level is compared with the chapter number, not with the scene id. Chapter5
  // loads scene 6: with checkpoint level 5 it restores, while with level 6, equal to the scene id,
  // it does not. Chapter6 with level 6 loads scene 5 and restores.
  const struct {
    const char* chapter;
    int32_t checkpointLevel;
    const char* request;
  } cases[] = {{"Chapter5", 5, "master: command_load_scene(scene 6,true)"},
               {"Chapter5", 6, "master: command_load_scene(scene 6,false)"},
               {"Chapter6", 6, "master: command_load_scene(scene 5,true)"},
               {"Chapter2", 3, "master: command_load_scene(scene 2,false)"}};
  for (const auto& c : cases) {
    // Set before the press, since the press makes the load request at once and the request already
    // carries the restore flag.
    md::State().checkpointLevel = c.checkpointLevel;
    md::Log().clear();
    Press(m_scene.chapters, c.chapter);
    EXPECT_EQ(Lines({c.request}), md::LogWith("master: command_load_scene")) << c.chapter;
    EXPECT_EQ(nullptr, Top()) << "the window closed for the load";
    Frame();
    // The load has closed the chapter window, so it is opened again to give the next case a window
    // to press in.
    Kit().SendValues(m_scene.chapters, "command_open_window_replace(entity)", EntityRef(m_ctrl));
  }
  md::Log().clear();
  // Sends the quit window itself as the button. It is an entity that exists but is not in the
  // chapter list, so this tests the lookup and not a null reference.
  Kit().SendValues(m_ctrl, "command_menu_button_triggered(entity)", EntityRef(m_scene.quit));
  EXPECT_EQ(Lines(), md::LogWith("master: command_load_scene")) << "a button outside the list is ignored";
  EXPECT_EQ(m_scene.chapters, Top()) << "and the window stays";
  Press(m_scene.chapters, "Back");
  Frames(2);
  EXPECT_EQ(m_scene.main, Top());

  // With one playable scene there is nothing to choose. The checkpoint level is 1 as well, so the
  // request restores: "scene 1,true".
  md::State().playableScenes = {1};
  md::State().checkpointLevel = 1;
  md::Log().clear();
  Press(m_scene.main, "Brannock");
  Frames(2);
  EXPECT_EQ(2, GameMode());
  EXPECT_EQ(Lines({"master: command_load_scene(scene 1,true)"}), md::LogWith("master: command_load_scene"))
      << "only the first chapter: it loads at once";
  // The chapter window must not be left open over the load.
  EXPECT_NE(m_scene.chapters, Top());
}

// Back on the main menu opens the quit confirmation on PC; Yes quits the
// program, No goes back.
TEST_F(MainMenuTest, BackOpensTheQuitConfirmationOnPC) {
  Begin(false);
  // Back and the Quit button lead to the same confirmation window; both ways are tried here.
  Kit().Send(m_ctrl, "command_menu_button_back");
  Frames(2);
  EXPECT_EQ(m_scene.quit, Top());
  Press(m_scene.quit, "No");
  Frames(2);
  EXPECT_EQ(m_scene.main, Top());
  Press(m_scene.main, "Quit");
  Frames(2);
  ASSERT_EQ(m_scene.quit, Top());
  ASSERT_NE(nullptr, PlatformWin32::GetInstance());
  // Checked before Yes is pressed, so that the true below can only come from that press.
  EXPECT_FALSE(PlatformWin32::GetInstance()->IsQuitRequested());
  Press(m_scene.quit, "Yes");
  // Yes just records a request with the platform object. The test program goes on running, and the
  // menu still answers the Back that follows.
  EXPECT_TRUE(PlatformWin32::GetInstance()->IsQuitRequested());
  Kit().Send(m_ctrl, "command_menu_button_back");
  Frames(2);
  ASSERT_EQ(m_scene.main, Top());
  // The platform is changed while the main menu is already open, so Back has to look at the
  // platform when it is pressed.
  m_kit->SetPlatformId(2);
  Kit().Send(m_ctrl, "command_menu_button_back");
  Frames(2);
  EXPECT_EQ(m_scene.main, Top()) << "Back does nothing on a console";
}

// Settings opens the settings menu and waits above the main menu until the
// main window is enabled again.
TEST_F(MainMenuTest, SettingsWaitsAboveTheMainMenu) {
  Entity* sequence = Watched("submenu sequence");
  Set(m_ctrl, "_eSubMenuSequence", sequence);
  Begin(false);
  md::Log().clear();
  // Disabled by hand before the press. The wait above the main menu ends when this window is
  // enabled, so with the window still enabled it would end straight away.
  Set(m_scene.main, "enabled", false);
  Press(m_scene.main, "Settings");
  Frames(3);
  EXPECT_EQ(m_settingsTop, Top()) << "the written settings menu opened above the main menu";
  // The sequence gets 3 on the way in and -3 on the way out, one message for each direction even
  // though several frames pass in between.
  EXPECT_EQ(Lines({"submenu sequence: command_wanted_dir(3)"}), md::LogWith("submenu sequence:"));
  Set(m_scene.main, "enabled", true);
  Frames(2);
  EXPECT_EQ(Lines({"submenu sequence: command_wanted_dir(3)", "submenu sequence: command_wanted_dir(-3)"}),
            md::LogWith("submenu sequence:"));
  Press(m_scene.main, "Korvane");
  EXPECT_EQ(1, GameMode()) << "the main menu's handlers again";
}

// The PC devices of the main menu on the written input control: the saved
// product names first, then the most valid pad or the keyboard; player 2
// never takes player 1's device.
class MainMenuDevicesTest : public InputRigTest {
protected:
  // The order is fixed: the pads exist before the input control starts, the saved names are stored
  // before the controller starts, and only then does initialize_external run, since the devices
  // are mapped from what is there at that moment. Without the first-start flag the controller goes
  // past the title, so one frame is enough. An empty name means nothing was saved.
  void StartWith(const std::vector<const char*>& pads, const char* player1, const char* player2) {
    for (const char* pad : pads) Fake(pad, true);
    Start(1);
    ScriptKit& kit = m_kit->Kit();
    kit.SendValues(m_wired.gameState, "command_set_player_1_control_product_name__PC_ONLY(string)", ScriptText(player1));
    kit.SendValues(m_wired.gameState, "command_set_player_2_control_product_name__PC_ONLY(string)", ScriptText(player2));
    Entity* ctrl = m_kit->Make("MainMenuSceneCtrl", "mainmenu");
    kit.SetPropertyValue(m_kit->Library(18), "g_tFirstMainMenuStart", false);
    kit.Send(ctrl, "initialize_external");
    Frame();
  }
  // The id follows the order in which the pads were added: Pad A is 0 and Pad B is 1. Meta tells
  // the kind of device instead: 0 for player 1 on a pad, 1 for player 2 on a pad, 2 for the
  // keyboard and -1 for no device.
  int32_t Pad(int32_t player) { return Integer("command_get_active_gamepad_id(integer):integer", player); }
};

TEST_F(MainMenuDevicesTest, SavedKeyboardAndPadNames) {
  StartWith({"Pad A", "Pad B"}, "KEYBOARD_MOUSE", "Pad B");
  EXPECT_EQ(2, Meta(0)) << "player 1 on the keyboard";
  EXPECT_EQ(1, Meta(1));
  EXPECT_EQ(1, Pad(1)) << "player 2 on the pad of its saved name";
}

TEST_F(MainMenuDevicesTest, ASavedPadNameMapsThatController) {
  // Meta(0) stays 0 although player 1 holds the second pad, because it names the player's place
  // and not the pad. Player 2 has no saved name and gets Pad A, the one left over.
  StartWith({"Pad A", "Pad B"}, "Pad B", "");
  EXPECT_EQ(0, Meta(0));
  EXPECT_EQ(1, Pad(0));
  EXPECT_EQ(1, Meta(1)) << "player 2: the most valid pad left";
  EXPECT_EQ(0, Pad(1));
}

TEST_F(MainMenuDevicesTest, PlayerTwoNeverTakesPlayerOnesDevice) {
  // Both players saved the same pad. Player 1 is served first, so player 2's saved name finds its
  // pad taken and falls back to the keyboard.
  StartWith({"Pad A"}, "Pad A", "Pad A");
  EXPECT_EQ(0, Pad(0));
  EXPECT_EQ(2, Meta(1)) << "the pad is player 1's: player 2 on the keyboard";
}

TEST_F(MainMenuDevicesTest, WithoutSavedNamesThePadThenTheKeyboard) {
  // With no names saved the pad goes to player 1, and the keyboard is what remains for player 2.
  StartWith({"Pad A"}, "", "");
  EXPECT_EQ(0, Meta(0));
  EXPECT_EQ(0, Pad(0));
  EXPECT_EQ(2, Meta(1));
}

// The co-op screen on PC with player 1 on a pad and player 2 saved on the
// keyboard: player 2 joins with the join button on the keyboard; the two
// selectors never show one hero; Start begins a co-op game with the
// manager's flag from player 1's hero; Back plays both sequences back and
// clears both taking-part truths.
class CoopScreenTest : public MainMenuDevicesTest {
protected:
  void SetUp() override {
    MainMenuDevicesTest::SetUp();
    BindKey(8, kKeyJ);  // LOGICAL_INPUT_BUTTON___MENU_JOIN_COOP__PC_EDITOR_ONLY
  }
  Entity* Node(const char* type, const char* name, Entity* parent) {
    return m_kit->MakeNode(type, name, parent ? CastToNodeClass(parent) : nullptr);
  }
  // The widget is made under its window and then gets the local initialisation before the external
  // one, the same order the windows get in Open.
  Entity* Widget(const char* script, const char* name, Entity* window) {
    Entity* widget = m_kit->Make(script, name, "Node", CastToNodeClass(window));
    m_kit->Kit().Send(widget, "initialize_local");
    m_kit->Kit().Send(widget, "initialize_external");
    return widget;
  }
  // Brings the controller to the open co-op screen. The steps build on each other: pads, input
  // control, saved names, heroes, windows and widgets, then the controller, which is started last
  // because it reads all of these. The default is player 1 on a pad and player 2 on the keyboard.
  void Open(const std::vector<const char*>& pads = {"Pad A"}, const char* player1 = "Pad A",
            const char* player2 = "KEYBOARD_MOUSE") {
    ScriptKit& kit = m_kit->Kit();
    for (const char* pad : pads) Fake(pad, true);
    Start(1);
    kit.SendValues(m_wired.gameState, "command_set_player_1_control_product_name__PC_ONLY(string)", ScriptText(player1));
    kit.SendValues(m_wired.gameState, "command_set_player_2_control_product_name__PC_ONLY(string)", ScriptText(player2));
    // The heroes join the library's list in the order Korvane, Brannock, which matches the
    // selector ids 0 and 1 the tests use.
    for (int h = 0; h < 2; ++h) {
      m_hero[h] = m_kit->Make("CharacterRoot", h == 0 ? "korvane" : "brannock", "PivotNode");
      kit.Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList").PushBack(EntityRef(m_hero[h]));
    }
    m_window = m_kit->Make("MenuWindow", "coop window");
    kit.Send(m_window, "initialize_local");
    kit.Send(m_window, "initialize_external");
    // The controller is given no property for these widgets or for MainMenuCoopSwap below, yet the
    // swap node gets its messages. Keep the names and the place under the window as they are.
    m_player[0] = Widget("MenuWidgetSelector", "Player1", m_window);
    m_player[1] = Widget("MenuWidgetSelector", "Player2", m_window);
    m_start = Widget("MenuWidgetButton", "Start", m_window);
    Entity* toolbar = Node("Node", "Toolbar", m_window);
    m_select = Node("TextBox", "TB_select", toolbar);
    m_swap = Node("Node", "MainMenuCoopSwap", m_window);
    m_coopSequence = Node("Node", "coop sequence", nullptr);
    m_subSequence = Node("Node", "submenu sequence", nullptr);
    // The three nodes write to one list, so a test can check the order of messages across them and
    // not just for one node.
    for (Entity* e : {m_swap, m_coopSequence, m_subSequence}) {
      kit.WatchDeliveriesTo(e, [this](const ScriptDelivery& d) {
        m_sequences.push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
      });
    }
    m_main = m_kit->Make("MenuWindow", "main window");
    kit.Send(m_main, "initialize_local");
    kit.Send(m_main, "initialize_external");
    m_ctrl = m_kit->Make("MainMenuSceneCtrl", "mainmenu");
    kit.SetPropertyValue(m_ctrl, "useRealtime", true);  // the open window pauses the game
    kit.SetPropertyValue(m_ctrl, "_eCoopWindow", EntityRef(m_window));
    kit.SetPropertyValue(m_ctrl, "_eMainWindow", EntityRef(m_main));
    kit.SetPropertyValue(m_ctrl, "_eCoopSequence", EntityRef(m_coopSequence));
    kit.SetPropertyValue(m_ctrl, "_eSubMenuSequence", EntityRef(m_subSequence));
    kit.SetPropertyValue(m_kit->Library(18), "g_tFirstMainMenuStart", false);
    kit.Send(m_ctrl, "initialize_external");
    Frame();
    // The main window made here holds no buttons, so the co-op window's own Start button is passed
    // along. The message reaches the main menu state, which opens the co-op screen.
    kit.SendValues(m_ctrl, "command_menu_button_triggered(entity)", EntityRef(m_start));  // the main menu's "Start"
    Frame();
  }
  // The id of the value a selector shows.
  int32_t Value(int p) {
    ValueCell cells[1] = {};
    m_kit->Kit().Send(m_player[p], "command_get_selected_id:integer", cells);
    return GetCellInt(cells);
  }
  bool Alive(Entity* widget) { return m_kit->Kit().Property<bool>(widget, "_tWidgetAlive"); }
  // The index is the hero (0 Korvane, 1 Brannock) and not the player, and the truth is stored on
  // the hero's entity.
  bool TakesPart(int h) { return m_kit->Kit().Property<bool>(m_hero[h], "m_tForceCombat"); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

  static const int32_t kKeyJ = 36;
  Entity* m_hero[2] = {};
  Entity* m_window = nullptr;
  Entity* m_player[2] = {};
  Entity* m_start = nullptr;
  Entity* m_select = nullptr;
  Entity* m_swap = nullptr;
  Entity* m_coopSequence = nullptr;
  Entity* m_subSequence = nullptr;
  Entity* m_main = nullptr;
  Entity* m_ctrl = nullptr;
  std::vector<std::string> m_sequences;
};

TEST_F(CoopScreenTest, AKeyboardPlayerTwoJoinsAndStartBeginsACoopGame) {
  Open();
  EXPECT_EQ(0, Meta(0)) << "player 1 on the pad";
  EXPECT_EQ(2, Meta(1)) << "player 2 on the keyboard";
  EXPECT_EQ(Lines({"coop sequence: command_play_forward()", "submenu sequence: command_play_forward()",
                   "MainMenuCoopSwap: command_reset_start()"}),
            Lines(m_sequences.begin(), m_sequences.begin() + 3));
  EXPECT_EQ(0, Value(0)) << "player 1 on Korvane";
  // The selector shows 233 when player 2 has the keyboard and 232 when there is no device. Neither
  // is a hero id, so player 2 has no hero yet and the widget is not alive.
  EXPECT_EQ(233, Value(1)) << "player 2's press-to-join value for the keyboard";
  EXPECT_FALSE(Alive(m_player[1]));
  EXPECT_TRUE(TakesPart(0));
  EXPECT_FALSE(TakesPart(1)) << "player 2 has not joined";
  Frames(3);
  EXPECT_EQ(233, Value(1)) << "waiting for the join button";
  // One frame with the key down and one with it up make a single press.
  Key(kKeyJ, true);
  Frame();
  Key(kKeyJ, false);
  Frame();
  EXPECT_EQ(1, Value(1)) << "joined, on the hero player 1 does not show";
  EXPECT_TRUE(Alive(m_player[1]));
  EXPECT_TRUE(TakesPart(1));
  // Either change flips the other.
  m_kit->Kit().SendValues(m_player[0], "command_select_value_by_id(integer)", 1);
  // Changing the value alone does not tell the controller, so the test sends the change message
  // too. Player 1 goes to 1 and player 2 is moved to 0; below, player 2 goes to 1 and player 1 is
  // moved back to 0.
  m_kit->Kit().SendValues(m_ctrl, "command_selction_changed(entity,integer,string)", EntityRef(m_player[0]), 1,
                          ScriptText(""));
  EXPECT_EQ(0, Value(1));
  m_kit->Kit().SendValues(m_player[1], "command_select_value_by_id(integer)", 1);
  m_kit->Kit().SendValues(m_ctrl, "command_selction_changed(entity,integer,string)", EntityRef(m_player[1]), 1,
                          ScriptText(""));
  EXPECT_EQ(0, Value(0));
  // The swap node gets its message in the next frame and not during the change itself.
  Frame();
  EXPECT_EQ("MainMenuCoopSwap: command_wanted_start()", m_sequences.back()) << "player 1 on Korvane";
  m_kit->Kit().Send(m_ctrl, "command_menu_button_start");
  EXPECT_EQ(3, m_kit->Kit().Property<int32_t>(m_kit->Library(23), "g_iGameMode"));
  // Player 1 ended on Korvane after the two changes, so the flag is true.
  EXPECT_TRUE(m_kit->Kit().Property<bool>(m_wired.manager, "m_tkorvaneisplayer1"));
  EXPECT_FALSE(TakesPart(0)) << "leaving clears both";
  EXPECT_FALSE(TakesPart(1));
  // Compares the last two messages, so nothing may be sent to the watched nodes after the
  // sequences play back.
  EXPECT_EQ(Lines({"coop sequence: command_play_back()", "submenu sequence: command_play_back()"}),
            Lines(m_sequences.end() - 2, m_sequences.end()));
}

TEST_F(CoopScreenTest, BackPlaysTheSequencesBackAndClearsTheTakingPart) {
  Open();
  // Makes sure hero 0 took part first; otherwise the checks for false would pass without Back
  // having done anything.
  ASSERT_TRUE(TakesPart(0));
  m_kit->Kit().Send(m_ctrl, "command_menu_button_back");
  EXPECT_FALSE(TakesPart(0));
  EXPECT_FALSE(TakesPart(1));
  EXPECT_EQ(Lines({"coop sequence: command_play_back()", "submenu sequence: command_play_back()"}),
            Lines(m_sequences.end() - 2, m_sequences.end()));
  Frames(2);
  // Reads the top of the window stack, which is its last entry, and gives null for an empty stack
  // so that the comparison fails instead of reading outside the list.
  EXPECT_EQ(m_main, [&] {
    const ScriptList<EntityRef> stack = m_kit->Kit().Property<ScriptList<EntityRef>>(m_kit->Library(18), "g_eWindowStackList");
    return stack.Size() ? stack[stack.Size() - 1].Get().Get() : nullptr;
  }()) << "the main menu again";
}

// Without a device for player 2 the screen is a single-player set-up at
// once: Start begins a game of player 1's hero.
TEST_F(CoopScreenTest, WithoutAPlayerTwoDeviceStartBeginsASingleGame) {
  Open({}, "KEYBOARD_MOUSE", "");
  EXPECT_EQ(2, Meta(0));
  EXPECT_EQ(-1, Meta(1)) << "the keyboard is player 1's and there is no pad";
  Frame();
  EXPECT_EQ(232, Value(1)) << "the press-to-join value for no device";
  // No change message follows here, so Start has to read the selector itself: value 1 is Brannock,
  // and the game mode becomes 2. Player 2 has not joined, and Start works all the same.
  m_kit->Kit().SendValues(m_player[0], "command_select_value_by_id(integer)", 1);
  m_kit->Kit().Send(m_ctrl, "command_menu_button_start");
  EXPECT_EQ(2, m_kit->Kit().Property<int32_t>(m_kit->Library(23), "g_iGameMode")) << "Brannock alone";
}

}  // namespace mainmenuscenectrltest
