// MenuIngameCtrl (module 72). The controller draws and polls nothing: its
// windows do, and report presses and Back here; each state is one window.
// StateWaiting is where every menu returns: it gives the HUDs and subtitles
// back, tells the level scene controller the menu has closed and carries
// out a scene request the menu left; leaving it (also to itself) takes them
// away again.
#include "game/menus/menuingamectrl_qrx.h"

#include "game/audio/soundctrl_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/common/platformnodemessages.h"
#include "game/devtools/sessionlogctrl_qrx.h"
#include "game/devtools/sessionloglib_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/levels/levelscenectrl_qrx.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/menuctrlcommon.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/menuwidgetbase_qrx.h"
#include "game/menus/menuwindow_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "kernel/script/runtime/blocktemplates.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace menuingamectrl {

using I = MenuIngameCtrl;

// Runs the pause, game-over and confirmation menus as a state machine: a menu state opens its
// window on entry, and presses and Back arrive as messages that mostly change the state. What a
// menu wants done with the scene is left in request flags, which are module properties and so
// outlive the state that set them. The body of StateWaiting reads these flags once per entry, so
// they must be set before that state is entered. A typical path is StateIngameMenu,
// StateConfirmQuitMenu, Yes, then StateWaiting, which asks the master scene controller for the
// main menu.
const I::Property<EntityRef> kIngameWindow{"_eIngameWindow:entity", nullptr, "control=entityref|caption=Ingame menu", 0};
const I::Property<EntityRef> kConfirmQuitWindow{"_eConfirmQuitWindow:entity", nullptr,
                                                "control=entityref|caption=Confirm quit menu", 0};
const I::Property<EntityRef> kConfirmReplayWindow{"_eConfirmReplayWindow:entity", nullptr,
                                                  "control=entityref|caption=Confirm replay menu", 0};
const I::Property<EntityRef> kLevelEndWindow{"_eLevelEndWindow:entity", nullptr, "control=entityref|caption=Level end menu",
                                             0};
const I::Property<EntityRef> kGameOverWindow{"_eGameOverWindow:entity", nullptr, "control=entityref|caption=Game over menu",
                                             0};
// May be empty; StateWaiting then skips the fade-out.
const I::Property<EntityRef> kBackgroundMusic{"_eBackgroundMusic:entity", nullptr, nullptr, 0};
// This and the next two are one-shot requests: set just before StateWaiting is entered, cleared by
// its Request.
const I::Property<bool> kExitToMainMenu{"_tExitToMainMenu:truth", "false", nullptr, 0};
const I::Property<bool> kRestartScene{"_tRestartScene:truth", "false", nullptr, 0};
const I::Property<bool> kNextScene{"_tNextScene:truth", "false", nullptr, 0};
// A parameter of the restart, not a request. Nothing clears it after use, so whoever sets
// kRestartScene has to set this as well.
const I::Property<bool> kRestoreCheckpointOnRestart{"_tRestoreCheckpointOnRestart:truth", "false", nullptr, 0};

namespace {

const int32_t kMainMenuSceneId = 0;
const int32_t kFirstPlayer = 0;
const float kMusicFade = 1.0f;
const char* const kPlatformNodeType = "PlatformNode";
// The widget protocol's press, as this controller names its parameter.
constexpr ScriptMessage<void(EntityRef)> kMenuButtonTriggered{"command_menu_button_triggered(eButton:entity)"};

EntityRef InputControl() {
  return CellPropertyRef<EntityRef>(InputLib::GetLibraryEntity(), inputlib::kInputCtrl.GetIndex()).Get();
}
EntityRef Players() { return playerlib::PlayerManagerEntity(); }
EntityRef Master() { return SceneCtrlLibMasterSceneCtrl(); }

// What every block of the controller shares.
template <typename B>
struct Common {
  // The node name of a pressed widget ("" for none).
  static bool Named(B& b, const EntityRef& button, const char* name) {
    // An empty button yields false before its name property is read.
    return button.Get() && b.PropertyOf(button, kNameProperty).Get() == ScriptText(name);
  }
  static void Open(B& b, const I::Property<EntityRef>& window) {
    // The controller passes itself along as the caller, so the window knows where to report
    // presses and Back.
    b.Send(b.Property(window).Get(), menuwindow::kOpenWindowReplace, EntityRef(b.Self()));
  }
  static void CleanUp(B& b, const I::Property<EntityRef>& window) {
    b.Call(menulib::kExitWindowCleanUp, b.Property(window).Get());
  }
  static void LockMenuInput(B& b, bool lock) { b.Call(scenectrllib::kLockMenuInput, lock); }
  // The HUDs and subtitles, by the controller's own request.
  static void ShowHUDs(B& b, bool show) {
    const EntityRef self(b.Self());
    b.Send(Players(), show ? playermanager::kEnableHUDs : playermanager::kDisableHUDs, self);
    // The first send can run other scripts; if this block has been abandoned by then, the subtitle
    // request is not sent.
    if (b.Abandoned()) return;
    b.Send(Players(), show ? playermanager::kEnableSubs : playermanager::kDisableSubs, self);
  }
};

struct StateIngameMenu;
struct StateGameOverMenu;

// The first request flag that is set (in this order) is carried out.
struct StateWaiting : I::Block<StateWaiting> {
  using X = Common<StateWaiting>;
  int Body() {
    SCRIPT_BEGIN;
    // Input stays locked while the game is handed back and for a frame after that; the end of the
    // other branch releases it if a game is running.
    SCRIPT_DO(X::LockMenuInput(*this, true));
    if (Property(kBackgroundMusic).Get().Get())
      SCRIPT_SEND(soundlib::SoundCtrlEntity(), soundctrl::kStop, Property(kBackgroundMusic).Get(), kMusicFade);
    SCRIPT_DO(X::ShowHUDs(*this, true));
    if (SceneCtrlLibLevelSceneCtrl().Get())
      SCRIPT_SEND(SceneCtrlLibLevelSceneCtrl(), levelscenectrl::kExitMenu, EntityRef(Self()));
    // Request carries out one flag per entry. With restart and next both set, the restart is done
    // and kNextScene stays set until the state is entered again.
    if (Property(kRestartScene).Get() || Property(kExitToMainMenu).Get() || Property(kNextScene).Get()) {
      SCRIPT_DO(Request());
      SCRIPT_WAIT_FRAME();
    } else {
      SCRIPT_WAIT_FRAME();
      // After a scene request the input stays locked: the scene change
      // unlocks it.
      if (InGame()) SCRIPT_DO(X::LockMenuInput(*this, false));
    }
    // Ends the pause that the activation handlers switch on. It is sent on the request path too,
    // so the sound pause does not outlast a scene change.
    SCRIPT_SEND(soundlib::SoundCtrlEntity(), soundctrl::kToggleMenuPause, false);
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  bool InGame() {
    // Without an answer this counts as not in a game, and the input stays locked.
    bool inGame = false;
    CallFor(inGame, projectlib::kIsInGame);
    return inGame;
  }
  EntityRef MainMenuScene() {
    EntityRef scene;
    CallFor(scene, projectlib::kGetScene, kMainMenuSceneId);
    return scene;
  }
  // The scene request of the first flag set; the flag is cleared.
  void Request() {
    // The choice is kept in locals because the flag is cleared before the messages below still
    // need it. With just kExitToMainMenu set, restart is false and exit is true; with neither, the
    // caller's test leaves kNextScene as the one that is set.
    const bool restart = Property(kRestartScene).Get();
    const bool exit = !restart && Property(kExitToMainMenu).Get();
    if (restart) {
      // Clearing comes before any send, so entering StateWaiting again while the scene changes
      // does not repeat the request.
      Property(kRestartScene) = false;
    } else if (exit) {
      Property(kExitToMainMenu) = false;
    } else {
      Property(kNextScene) = false;
    }
    HANDLER_DO(X::LockMenuInput(*this, true));
    HANDLER_CALL(menulib::kClearAllMenuWindows);
    if (restart) {
      HANDLER_SEND(SessionLogLibSessionLogCtrl(), sessionlogctrl::kLevelRestart);
      // The argument tells the load-checkpoint button (true) from the retry and restart
      // confirmations (false).
      HANDLER_SEND(Master(), masterscenectrl::kLoadCurrentLevel, Property(kRestoreCheckpointOnRestart).Get());
    } else if (exit) {
      HANDLER_SEND(SessionLogLibSessionLogCtrl(), sessionlogctrl::kLevelQuit);
      HANDLER_SEND(Master(), masterscenectrl::kLoadScene, MainMenuScene(), false);
    } else {
      // Stays false without an answer, in which case the next level is requested.
      bool last = false;
      HANDLER_ASK(last, Master(), masterscenectrl::kIsLastLevelLoaded);
      // After the last level there is no next one, so the main menu is loaded instead.
      if (last) {
        HANDLER_SEND(Master(), masterscenectrl::kLoadScene, MainMenuScene(), false);
      } else {
        HANDLER_SEND(Master(), masterscenectrl::kLoadNextLevel);
      }
    }
  }
  // The counterpart of the hand-back in Body: HUDs and subtitles off, and kEnterMenu where Body
  // sends kExitMenu.
  void OnExit() {
    X::ShowHUDs(*this, false);
    if (SceneCtrlLibLevelSceneCtrl().Get())
      Send(SceneCtrlLibLevelSceneCtrl(), levelscenectrl::kEnterMenu, EntityRef(Self()));
  }
  // This handler and the next are defined further down, where the states they enter are complete
  // types.
  void OnActivateIngameMenu();
  void OnActivateGameoverMenu();
  void OnActivateLevelendMenu() {
    Property(kNextScene) = true;
    // Body has already passed its flag test and is just waiting, so the state enters itself to run
    // Body from the top, where kNextScene is now found set.
    HANDLER_ENTER_STATE(StateWaiting);
  }
};

// The game-over window fades in from opacity 0 over one second of real time.
struct StateFadeIn : I::Block<StateFadeIn> {
  SCRIPT_ARG(EntityRef, eWindow);
  SCRIPT_LOCAL(float, nopacity);
  // Runs as a latent call from StateGameOverMenu and ends by itself once the window is fully
  // opaque.
  int Body() {
    SCRIPT_BEGIN;
    nopacity = 0.0f;
    // The caller has already opened the window, so it is made invisible before the first wait.
    SCRIPT_CALL(menulib::kRecursiveSetOpacity, eWindow.Get(), 0.0f);
    // The exact comparison is reliable because the clamp below assigns precisely 1.0f. From 0.98 a
    // frame of 0.03 seconds gives 1.01, which is cut to 1.0 and ends the loop after that value has
    // been applied.
    while (nopacity.Get() != 1.0f) {
      SCRIPT_WAIT_FRAME();
      nopacity = nopacity.Get() + BuiltinValueOf(kRealTimePassedValue);
      if (nopacity.Get() > 1.0f) nopacity = 1.0f;
      SCRIPT_CALL(menulib::kRecursiveSetOpacity, eWindow.Get(), nopacity.Get());
    }
    SCRIPT_END;
  }
};

struct StateIngameMenu : I::Block<StateIngameMenu> {
  using X = Common<StateIngameMenu>;
  SCRIPT_LOCAL(bool, tisplayer1activated);
  int Body() {
    SCRIPT_BEGIN;
    // Raised for as long as this state is current; OnExit lowers it, so a confirmation is shown
    // with the flag down.
    SceneCtrlLibVariable(scenectrllib::kIngameMenuOpen) = true;
    SCRIPT_DO(X::Open(*this, kIngameWindow));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Runs for the confirmations as well as for StateWaiting. The pause window is therefore closed
  // before a confirmation opens its own, and No or Back opens it anew through Body.
  void OnExit() {
    Send(Property(kIngameWindow).Get(), menuwindow::kCloseWindow);
    X::CleanUp(*this, kIngameWindow);
    SceneCtrlLibVariable(scenectrllib::kIngameMenuOpen) = false;
  }
  void OnButtonTriggered(EntityRef eButton);
  void OnBack() {
    // Locks the input through the library variable before the state changes; the body of
    // StateWaiting repeats the lock and releases it a frame later if a game is running.
    SceneCtrlLibVariable(scenectrllib::kMenuInputLocked) = true;
    HANDLER_ENTER_STATE(StateWaiting);
  }
  void ShowAchievements() {
    int32_t device = -1;
    // The two start values differ on purpose of the comparison below: if neither ask is answered,
    // -1 and -2 are unequal and the press does not count as the first player's.
    int32_t player1 = -2;
    HANDLER_ASK(device, InputControl(), inputctrl::kLastDevice);
    HANDLER_ASK(player1, InputControl(), inputctrl::kGetMetaDeviceForPlayer, kFirstPlayer);
    tisplayer1activated = device == player1;
    // A press made on any device but the first player's ends here without opening anything.
    if (!tisplayer1activated.Get()) return;
    const EntityRef platform = BuiltinValueOf(kPlatformValue);
    bool isPlatform = false;
    // The platform entity is asked for its type first, so the achievements message goes to a
    // PlatformNode and to nothing else.
    HANDLER_ASK(isPlatform, platform, kIsOfTypeMessage, kPlatformNodeType);
    bool shown = false;
    if (isPlatform) HANDLER_ASK(shown, platform, platformnode::kShowAchievementsUI);
  }
};

// A confirmation: its window opens on entry; No and Back go back to Back;
// Yes sets D's request (D::SetRequest) and returns to StateWaiting.
// Leaving cleans up its window, and the menu under it (over) when the
// confirmation stands in for that menu too.
template <typename D, const I::Property<EntityRef>& window, typename Back,
          const I::Property<EntityRef>* over = nullptr>
struct ConfirmState : I::Block<D> {
  using Base = I::Block<D>;
  SCRIPT_BODY_NAMES_OF(Base);
  using X = Common<ConfirmState>;

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(X::Open(*this, window));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Applies to Yes, No and Back alike, since all three leave the state.
  void OnExit() {
    X::CleanUp(*this, window);
    // The pause confirmations pass no second window, because StateIngameMenu cleans up its own
    // when left. StateGameOverMenu does not, so its confirmations name kGameOverWindow here.
    if constexpr (over != nullptr) X::CleanUp(*this, *over);
  }
  void OnButtonTriggered(EntityRef eButton) {
    // No is turned into a Back message to the controller itself, so both take the one path through
    // OnBack. The next test then returns, as the name is not "Yes".
    if (X::Named(*this, eButton, "No")) HANDLER_SEND(EntityRef(this->Self()), menuwindow::kMenuButtonBack);
    if (!X::Named(*this, eButton, "Yes")) return;
    // The request must be in place before StateWaiting is entered, whose body looks at the flags
    // once. The cast picks the SetRequest of the concrete confirmation.
    static_cast<D*>(this)->SetRequest();
    HANDLER_ENTER_STATE(StateWaiting);
  }
  void OnBack() { HANDLER_ENTER_STATE(Back); }
};

// The confirmations of the pause menu: No and Back go back to it.
struct StateConfirmQuitMenu : ConfirmState<StateConfirmQuitMenu, kConfirmQuitWindow, StateIngameMenu> {
  void SetRequest() { Property(kExitToMainMenu) = true; }
};

struct StateConfirmRestartMenu : ConfirmState<StateConfirmRestartMenu, kConfirmReplayWindow, StateIngameMenu> {
  void SetRequest() {
    // Written explicitly, because an earlier load of a checkpoint leaves the property true.
    Property(kRestoreCheckpointOnRestart) = false;
    Property(kRestartScene) = true;
  }
};

// Registered with its handler, but nothing enters it: a level's end goes
// straight on to the next level, and its window is never opened.
struct StateEndLevelMenu : I::Block<StateEndLevelMenu> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnButtonTriggered(EntityRef) {}
};

struct StateGameOverMenu : I::Block<StateGameOverMenu> {
  using X = Common<StateGameOverMenu>;
  // Both buttons are looked up on each entry and later compared by entity in OnButtonTriggered,
  // while the main menu button is recognized by its name.
  SCRIPT_LOCAL(EntityRef, eloadlastcpbutton);
  SCRIPT_LOCAL(EntityRef, eretrybutton);
  int Body() {
    SCRIPT_BEGIN;
    // Needed on the way back from a confirmation: this state's OnExit switched the HUDs on when
    // the confirmation was entered.
    SCRIPT_DO(X::ShowHUDs(*this, false));
    // Has to run before SelectByCheckpoint, which sends to the buttons found here.
    SCRIPT_DO(FindButtons());
    SCRIPT_DO(X::Open(*this, kGameOverWindow));
    SCRIPT_DO(SelectByCheckpoint());
    // Comes last because a latent call holds the body until the fade is done; the selection is
    // thus settled before the window becomes visible.
    SCRIPT_CALL_LATENT(StateFadeIn, Property(kGameOverWindow).Get());
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void FindButtons() {
    const EntityRef window = Property(kGameOverWindow).Get();
    bool node = false;
    if (window.Get()) HANDLER_ASK(node, window, kIsOfTypeMessage, "Node");
    // Without a usable window both button references keep their initial value.
    if (!node) return;
    EntityRef found;
    HANDLER_ASK(found, window, kFindNodeMessage, "LoadLastCP");
    eloadlastcpbutton = found;
    // Emptied between the lookups, so that an unanswered second one does not pass the checkpoint
    // button off as the retry button.
    found = EntityRef();
    HANDLER_ASK(found, window, kFindNodeMessage, "Entry RetryLevel");
    eretrybutton = found;
  }
  // The load-checkpoint button is selected while a checkpoint can be
  // restored; otherwise it is dead and the retry button is selected.
  void SelectByCheckpoint() {
    // Without an answer no checkpoint is assumed, and the retry button gets the selection.
    bool valid = false;
    HANDLER_ASK(valid, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kIsCheckpointValid);
    HANDLER_SEND(eloadlastcpbutton.Get(), menuwidgetbase::kSetAliveState, valid);
    HANDLER_SEND(Property(kGameOverWindow).Get(), menuwidgetbase::kSetSelectedWidgetByEntity,
                 valid ? eloadlastcpbutton.Get() : eretrybutton.Get());
  }
  // Covers each way out, including the step to a confirmation; Body hides the HUDs again on
  // return.
  void OnExit() { X::ShowHUDs(*this, true); }
  void OnButtonTriggered(EntityRef eButton);
};

// The confirmations of the game-over menu: No and Back go back to it, which
// opens and fades in again; leaving cleans up the game-over window too.
struct StateGameOverConfirmRestartMenu
    : ConfirmState<StateGameOverConfirmRestartMenu, kConfirmReplayWindow, StateGameOverMenu, &kGameOverWindow> {
  void SetRequest() {
    // A retry starts without the checkpoint even when a valid one exists; restoring it is left to
    // the other button.
    Property(kRestoreCheckpointOnRestart) = false;
    Property(kRestartScene) = true;
  }
};

struct StateGameOverConfirmQuitMenu
    : ConfirmState<StateGameOverConfirmQuitMenu, kConfirmQuitWindow, StateGameOverMenu, &kGameOverWindow> {
  void SetRequest() { Property(kExitToMainMenu) = true; }
};

void StateWaiting::OnActivateIngameMenu() {
  // Switched on before the state changes; the matching false is sent at the end of StateWaiting's
  // body, once the controller is back there.
  HANDLER_SEND(soundlib::SoundCtrlEntity(), soundctrl::kToggleMenuPause, true);
  HANDLER_ENTER_STATE(StateIngameMenu);
}

void StateWaiting::OnActivateGameoverMenu() {
  HANDLER_SEND(soundlib::SoundCtrlEntity(), soundctrl::kToggleMenuPause, true);
  HANDLER_ENTER_STATE(StateGameOverMenu);
}

// Entries are told apart by node name, so renaming a widget cuts it off from its action. A name
// that matches none of the branches does nothing.
void StateIngameMenu::OnButtonTriggered(EntityRef eButton) {
  if (X::Named(*this, eButton, "Entry ContinueGame")) {
    HANDLER_ENTER_STATE(StateWaiting);
  } else if (X::Named(*this, eButton, "Entry Settings")) {
    const EntityRef settings = MenuLibVariable(menulib::kSettingsMenuCtrl).Get();
    // The controller stays in StateIngameMenu while another controller shows its page, so the
    // pause window is not closed by this state's OnExit. If no settings controller is registered,
    // the press has no effect.
    if (settings.Get()) HANDLER_SEND(settings, menuactivation::kActivate);
  } else if (X::Named(*this, eButton, "Entry ExitGame")) {
    HANDLER_ENTER_STATE(StateConfirmQuitMenu);
  } else if (X::Named(*this, eButton, "Entry Restart")) {
    HANDLER_ENTER_STATE(StateConfirmRestartMenu);
  } else if (X::Named(*this, eButton, "ViewAbilities")) {
    // Here too the state is kept, and the ability controller takes over the display.
    HANDLER_SEND(MenuLibVariable(menulib::kAbilityMenuCtrl).Get(), menuactivation::kActivate);
  } else if (X::Named(*this, eButton, "Achievements")) {
    ShowAchievements();
  }
}

void StateGameOverMenu::OnButtonTriggered(EntityRef eButton) {
  // The test for an empty button comes first: if the lookup found nothing, the stored reference is
  // empty too, and two empty references would compare equal.
  if (eButton.Get() && eButton.Get() == eloadlastcpbutton.Get().Get()) {
    // This path bypasses the confirmations, which otherwise clean up the game-over window, and
    // OnExit deals just with the HUDs, so it is done here.
    HANDLER_DO(X::CleanUp(*this, kGameOverWindow));
    Property(kRestartScene) = true;
    // Together with kRestartScene this makes StateWaiting reload the current level with the
    // checkpoint restored.
    Property(kRestoreCheckpointOnRestart) = true;
    HANDLER_ENTER_STATE(StateWaiting);
  } else if (eButton.Get() && eButton.Get() == eretrybutton.Get().Get()) {
    HANDLER_ENTER_STATE(StateGameOverConfirmRestartMenu);
  } else if (X::Named(*this, eButton, "Entry MainMenu")) {
    HANDLER_ENTER_STATE(StateGameOverConfirmQuitMenu);
  }
}

// A scene deactivating clears every menu window before the controller waits.
struct Root : menuctrlcommon::CtrlRoot<Root, I, menulib::kIngameMenuCtrl, StateWaiting> {
  // Hides the empty version in the base, which calls it for the scene-deactivating event before
  // entering StateWaiting. Windows of other controllers are cleared as well, not just those opened
  // here.
  void OnSceneDeactivating() { HANDLER_CALL(menulib::kClearAllMenuWindows); }
};

}  // namespace

}  // namespace menuingamectrl

Script* RegisterMenuIngameCtrlScript(int moduleIndex) {
  using namespace menuingamectrl;
  using menuwindow::kMenuButtonBack;
  // Handlers are listed after the state whose method they bind. kMenuButtonTriggered and
  // kMenuButtonBack recur under several states, so the current state decides what a press means; a
  // new state that opens a window needs its own entries here to react to it.
  return RegisterScriptModule<MenuIngameCtrl>(
      ScriptModuleHeader("MenuIngameCtrl", moduleIndex).Base("Node"),
      {
          StateBlock<StateWaiting>("StateWaiting", kAccessPrivate),                                  // 0
          On<&StateWaiting::OnActivateIngameMenu>(kActivateIngameMenu),                              // 1
          On<&StateWaiting::OnActivateGameoverMenu>(kActivateGameoverMenu),                          // 2
          On<&StateWaiting::OnActivateLevelendMenu>(kActivateLevelendMenu),                          // 3
          StateBlock<StateIngameMenu>("StateIngameMenu", kAccessPrivate),                            // 4
          On<&StateIngameMenu::OnButtonTriggered>(kMenuButtonTriggered),                             // 5
          On<&StateIngameMenu::OnBack>(kMenuButtonBack),                                             // 6
          StateBlock<StateConfirmQuitMenu>("StateConfirmQuitMenu", kAccessPrivate),                  // 7
          On<&StateConfirmQuitMenu::OnButtonTriggered>(kMenuButtonTriggered),                        // 8
          On<&StateConfirmQuitMenu::OnBack>(kMenuButtonBack),                                        // 9
          StateBlock<StateConfirmRestartMenu>("StateConfirmRestartMenu", kAccessPrivate),            // 10
          On<&StateConfirmRestartMenu::OnButtonTriggered>(kMenuButtonTriggered),                     // 11
          On<&StateConfirmRestartMenu::OnBack>(kMenuButtonBack),                                     // 12
          StateBlock<StateEndLevelMenu>("StateEndLevelMenu", kAccessPrivate),                        // 13
          On<&StateEndLevelMenu::OnButtonTriggered>(kMenuButtonTriggered),                           // 14
          StateBlock<StateGameOverMenu>("StateGameOverMenu", kAccessPrivate),                        // 15
          On<&StateGameOverMenu::OnButtonTriggered>(kMenuButtonTriggered),                           // 16
          StateBlock<StateGameOverConfirmRestartMenu>("StateGameOverConfirmRestartMenu", kAccessPrivate),  // 17
          On<&StateGameOverConfirmRestartMenu::OnButtonTriggered>(kMenuButtonTriggered),             // 18
          On<&StateGameOverConfirmRestartMenu::OnBack>(kMenuButtonBack),                             // 19
          StateBlock<StateGameOverConfirmQuitMenu>("StateGameOverConfirmQuitMenu", kAccessPrivate),  // 20
          On<&StateGameOverConfirmQuitMenu::OnButtonTriggered>(kMenuButtonTriggered),                // 21
          On<&StateGameOverConfirmQuitMenu::OnBack>(kMenuButtonBack),                                // 22
          StateBlock<StateFadeIn>("StateFadeIn", kAccessPrivate),                                    // 23
          RootBlock<Root>(),                                                                         // 24
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                                     // 25
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),                               // 26
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                                           // 27
          On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),                                         // 28
      });
}
