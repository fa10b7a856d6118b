// MainMenuSceneCtrl (module 294), with its co-op set-up screen. The screens
// are menu windows opened with the controller as owner, so their presses
// and Back arrive here. The title screen's attract counter and every fade
// and wait run on the controller's own clock (the real clock, by the scene's
// useRealtime). A state called from another (the attract movie, the sign-in
// overlay, the autosave notice, the PC device set-up) returns to it; one
// entered above another (the wait while the settings menu is open, the
// fade-out before a level load) leaves it in place to resume.
//
// A chapter button that is not in the chapter list is ignored: taking it
// would close the window without a level to load and leave no window open.
#include "game/menus/mainmenuscenectrl_qrx.h"

#include "game/audio/soundctrl_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/audio/sounddef_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/platformnodemessages.h"
#include "game/effects/effectslib_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/platformctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/menubuttonpulsate_qrx.h"
#include "game/menus/menuingamectrl_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/menuwidgetbase_qrx.h"
#include "game/menus/menuwidgetselector_qrx.h"
#include "game/menus/menuwindow_qrx.h"
#include "game/menus/movieplayerctrl_qrx.h"
#include "game/menus/screenfadectrl_qrx.h"
#include "game/menus/warningwindowctrl_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "game/triggers/playsequence_qrx.h"

namespace mainmenuscenectrl {

using M = MainMenuSceneCtrl;

// Visible and pulsing while the title screen waits for a press, hidden once a press is taken and
// shown again when the sign-in fails.
const M::Property<EntityRef> kPressStartTextBox{"_ePressStartTextBox:entity", nullptr,
                                                "control=entityref|caption=Press Start TextBox", 0};
// May be left empty: StopBgSound then sends nothing.
const M::Property<EntityRef> kBackgroundSound{"_eBackgroundSound:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kTitleScreenWindow{"_eTitleScreenWindow:entity", nullptr,
                                                "control=entityref|caption=Title Screen Window", 0};
const M::Property<EntityRef> kMainWindow{"_eMainWindow:entity", nullptr, "control=entityref|caption=Main Window", 0};
const M::Property<EntityRef> kQuitWindow{"_eQuitWindow:entity", nullptr, "control=entityref|caption=Quit Window", 0};
const M::Property<EntityRef> kLevelSelectWindow{"_eLevelSelectWindow:entity", nullptr,
                                                "control=entityref|caption=Level select Menu", 0};
// The parts of this window are found by node name (Player1, Player2, Start, Toolbar,
// MainMenuCoopSwap), so renaming a node there breaks the co-op screen without a compile error.
const M::Property<EntityRef> kCoopWindow{"_eCoopWindow:entity", nullptr, "control=entityref", 0};
const M::Property<EntityRef> kCoopSequence{"_eCoopSequence:entity", nullptr, "control=entityref", 0};
// Shared by the co-op screen, which plays it forward and back, and by the settings wait, which
// drives it with a wanted direction.
const M::Property<EntityRef> kSubMenuSequence{"_eSubMenuSequence:entity", nullptr, "control=entityref", 0};
// Seconds of real time on the title screen before the attract movie starts; compared with a
// running sum of frame times, not with a timer.
const M::Property<float> kAttractModeWait{"_nAttractModeWait:number", "10.000000",
                                         "control=string|caption=attract mode wait [sec]", 0};
// May be left empty: the attract state then goes back to the title screen before it touches
// effects or fades.
const M::Property<EntityRef> kAttractMovie{"_eAttractMovie:entity", nullptr, "control=entityref|caption=Attract mode movie",
                                           0};

namespace {

// Platform kinds (getplatformid).
const int32_t kEditor = 0;
// The editor shares the PC's device and text choices through PCOrEditor, but quits in its own way
// in StopGame and does not open the quit window on Back.
const int32_t kPC = 1;
const int32_t kX360 = 2;
const int32_t kPS3 = 3;
// GAME_MODES.
const int32_t kModeKorvane = 1;
const int32_t kModeBrannock = 2;
const int32_t kModeCoop = 3;
const int32_t kModeMainMenu = 4;
// META_INPUT_DEVICES and LOGICAL_INPUT_BUTTONS.
const int32_t kNoDevice = -1;
// The meta device value that stands for the keyboard; the device choices below compare with it to
// keep both players from sharing the keyboard.
const int32_t kMetaDevicePC = 2;
const int32_t kMenuSelect = 2;
const int32_t kMenuStart = 4;
// The join button when player 2 is on the keyboard; a pad joins with kMenuStart instead.
const int32_t kMenuJoinCoop = 8;
// Text slots of the menu texts.
const int32_t kPressStartSlotPC = 231;
const int32_t kStartToJoinSlotConsole = 234;
const int32_t kKorvaneSlot = 21;
const int32_t kBrannockSlot = 22;
const int32_t kNameParameterOfDevice = 16;
const int32_t kAutosaveNotification = 9;  // WARNING___AUTOSAVE_NOTIFICATION
const int32_t kClickSound = 6;            // MENU_SOUNDS___CLICK
// The size of the table by scene id, not the number of chapters: entry 0 has no button, which
// leaves six chapters.
const int32_t kChapterCount = 7;
const float kSignInSettle = 0.2f;

constexpr ScriptMessage<void(EntityRef)> kMenuButtonTriggered{"command_menu_button_triggered(eButton:entity)"};
constexpr ScriptMessage<void(int32_t)> kMapKeyboard{"command_map_keyboard(iPlayer:integer)"};
constexpr ScriptMessage<void(int32_t, int32_t)> kMapGamepad{"command_map_gamepad(iPlayer:integer,iDeviceIndex:integer)"};
// Sets which chapter buttons are alive and answers how many are playable; handled while the level
// select is the state.
constexpr ScriptMessage<int32_t()> kUpdateLevelSelectButtons{"command_update_level_select_buttons:integer"};
constexpr ScriptMessage<void(EntityRef, int32_t, ScriptText)> kSelectionChanged{
    "command_selction_changed(eSelectorWidget:entity,iValueId:integer,sValue:string)"};
constexpr ScriptMessage<void(EntityRef)> kAdjustSelection{"command_adjust_selection(eWidget:entity)"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
const ScriptNamedProperty<ScriptText> kProductName{"productName:string"};

int32_t Platform() { return Builtin(kGetPlatformIdBuiltin); }
bool PCOrEditor() { return Platform() == kPC || Platform() == kEditor; }
// Not the opposite of PCOrEditor: a platform id outside the four kinds makes both false, so test
// the one you mean.
bool Console() { return Platform() == kX360 || Platform() == kPS3; }
// Looked up in the library on each call rather than kept, so callers use whatever input control is
// set at that moment.
EntityRef InputControl() {
  return CellPropertyRef<EntityRef>(InputLib::GetLibraryEntity(), inputlib::kInputCtrl.GetIndex()).Get();
}
EntityRef PlatformControl() {
  return PropertyRef<EntityRef>(GameStateLib::GetLibraryEntity(), gamestatelib::kPlatformCtrl.GetModule(),
                                gamestatelib::kPlatformCtrl.GetIndex())
      .Get();
}
// True while a start press or click on the title screen must be ignored: menu input is locked or
// the console's own overlay is up.
bool MenuInputHeld() {
  return SceneCtrlLibVariable(scenectrllib::kMenuInputLocked).Get() || MenuLibConsoleUiVisible().Get();
}

// What the blocks share.
template <typename B>
struct Common {
  // The reference is tested before its name is read, so a press with an empty button matches no
  // name.
  static bool Named(B& b, const EntityRef& e, const char* name) {
    return e.Get() && b.PropertyOf(e, kNameProperty).Get() == ScriptText(name);
  }
  // Gives an empty reference when the root is empty or nothing answers; callers that can do
  // without the node must test for that.
  static EntityRef Find(B& b, const EntityRef& root, const char* name) {
    EntityRef found;
    if (root.Get()) b.Ask(found, root, kFindNodeMessage, name);
    return found;
  }
  // An unanswered question counts as false. Also used for messages whose answer does not matter,
  // such as the requests to show the platform's sign-in or achievements screens.
  static bool Truth(B& b, const EntityRef& target, const ScriptMessage<bool()>& message) {
    bool answer = false;
    b.Ask(answer, target, message);
    return answer;
  }
  static void SetGameMode(B& b, int32_t mode) { b.PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kGameMode) = mode; }
  // Opacity is restored before the window opens, so a window left faded by an earlier close does
  // not come up transparent.
  static void OpenFull(B& b, const EntityRef& window) {
    b.Call(menulib::kRecursiveSetOpacity, window, 1.0f);
    // The call can end with the calling block abandoned; the window must then not be opened for a
    // state that no longer runs.
    if (b.Abandoned()) return;
    b.Send(window, menuwindow::kOpenWindowReplace, EntityRef(b.Self()));
  }
  static void PlayClick(B& b) {
    const auto sounds = b.PropertyOf(MenuLib::GetLibraryEntity(), menulib::kMenuSoundList);
    int32_t handle = 0;
    b.Ask(handle, sounds[kClickSound].Get(), sounddef::kPlay);
  }
  // The players' meta devices, as the input control keeps them.
  static int32_t MetaDevice(B& b, int32_t player) {
    // A player without an entry in the list counts as having no device, so callers need no range
    // check of their own for a player index past the end.
    const auto devices = b.PropertyOf(InputControl(), inputctrl::kPlayerMetaDevice);
    return player < devices.Size() ? devices[player].Get() : kNoDevice;
  }
  // Gives -1 when the player has no active pad, so a test for "greater than -1" means the player
  // is on a pad.
  static int32_t ActivePad(B& b, int32_t player) {
    int32_t pad = -1;
    b.Ask(pad, InputControl(), inputctrl::kGetActiveGamepadId, player);
    return pad;
  }
  // Gives -1 when no pad is offered. The result can be the pad player 1 already uses; callers have
  // to rule that out themselves.
  static int32_t MostValidPad(B& b) {
    int32_t pad = -1;
    b.Ask(pad, InputControl(), inputctrl::kGetMostValidGamepadControllerId);
    return pad;
  }
  // Switches the whole list of effect nodes the same way and keeps no earlier state: enabling
  // turns on nodes that were off before as well.
  static void SetEffects(B& b, bool enabled) {
    const auto effects = b.PropertyOf(EffectsLib::GetLibraryEntity(), effectslib::kGfxNodeList);
    for (int32_t i = 0; i < effects.Size(); ++i) b.PropertyOf(effects[i].Get(), kEnabledProperty) = enabled;
  }
};

}  // namespace

struct Functions : M::Functions<Functions> {
  using X = Common<Functions>;
  // Fills player 2's selector with one prompt under id -1, which is neither hero's id (0 and 1),
  // and leaves it dead until somebody joins.
  void SetupStartToJoinSelect(EntityRef eSelector) {
    HANDLER_SEND(eSelector, menuwidgetselector::kClearValueElements);
    HANDLER_SEND(eSelector, menuwidgetselector::kAddValueElementTextSlot, -1,
                 PCOrEditor() ? kPressStartSlotPC : kStartToJoinSlotConsole);
    HANDLER_SEND(eSelector, menuwidgetbase::kSetAliveState, false);
    HANDLER_SEND(eSelector, menuwidgetselector::kSelectValueById, -1);
  }
  // The press-to-join value by player 2's device: none 232, the keyboard 233,
  // a pad 31 (text slot 234).
  void SetupPressToJoinCoopGameSelector(EntityRef eSelector, int32_t iMetaDevice) {
    HANDLER_SEND(eSelector, menuwidgetselector::kClearValueElements);
    if (iMetaDevice == kNoDevice) {
      HANDLER_SEND(eSelector, menuwidgetselector::kAddValueElementTextSlot, 232, 232);
    } else if (iMetaDevice == kMetaDevicePC) {
      HANDLER_SEND(eSelector, menuwidgetselector::kAddValueElementTextSlot, 233, 233);
    } else {
      HANDLER_SEND(eSelector, menuwidgetselector::kAddValueElementTextSlot, 31, 234);
    }
    // A dead selector is what tells OnAdjustPosition that player 2 has not joined, so the prompt
    // must not leave it alive.
    HANDLER_SEND(eSelector, menuwidgetbase::kSetAliveState, false);
    HANDLER_SEND(eSelector, menuwidgetselector::kSetInactiveHighlight);
  }
  // Offers the two heroes under ids 0 (Korvane) and 1 (Brannock). The co-op screen relies on these
  // ids when it picks the opposite hero, the swap direction and the game mode.
  void SetupKRVBRNSelector(EntityRef eSelector) {
    HANDLER_SEND(eSelector, menuwidgetselector::kClearValueElements);
    HANDLER_SEND(eSelector, menuwidgetselector::kAddValueElementTextSlot, 0, kKorvaneSlot);
    HANDLER_SEND(eSelector, menuwidgetselector::kAddValueElementTextSlot, 1, kBrannockSlot);
    // Undoes the dead state set with the join prompts; from here on the selector counts as a
    // joined player.
    HANDLER_SEND(eSelector, menuwidgetbase::kSetAliveState, true);
  }
  // Acts by platform: X360 returns to the arcade, PC quits, the editor disables the running scene.
  // Elsewhere, PS3 included, it does nothing and the quit window stays up.
  void StopGame() {
    const int32_t platform = Platform();
    if (platform == kX360) {
      Call(kReturnToArcadeX360Builtin);
    } else if (platform == kPC) {
      Call(kQuitGameBuiltin);
    } else if (platform == kEditor) {
      PropertyOf(BuiltinValueOf(kSceneValue), kEnabledProperty) = false;
    }
  }
  void StopBgSound() {
    const EntityRef sound = Property(kBackgroundSound).Get();
    if (sound.Get()) HANDLER_SEND(soundlib::SoundCtrlEntity(), soundctrl::kStop, sound, 1.0f);
  }
};
constexpr ScriptFunctionRef<&Functions::SetupStartToJoinSelect> kSetupStartToJoinSelect{
    "SetupStartToJoinSelect(eSelector:entity)"};
constexpr ScriptFunctionRef<&Functions::SetupPressToJoinCoopGameSelector> kSetupPressToJoinCoopGameSelector{
    "SetupPressToJoinCoopGameSelector(eSelector:entity,iMetaDevice:integer)"};
constexpr ScriptFunctionRef<&Functions::SetupKRVBRNSelector> kSetupKRVBRNSelector{"SetupKRVBRNSelector(eSelector:entity)"};
constexpr ScriptFunctionRef<&Functions::StopGame> kStopGame{"StopGame()"};
constexpr ScriptFunctionRef<&Functions::StopBgSound> kStopBgSound{"StopBgSound()"};

namespace {

// Declared early because the screens before it go back to it; their handlers that enter it are
// defined after its body.
struct StateMainMenu;

// Above the level select: the level load requested behind the closed window.
struct StateFadeOutMenu : M::Block<StateFadeOutMenu> {
  SCRIPT_ARG(EntityRef, eCurrentWindow);
  SCRIPT_ARG(EntityRef, eSceneToLoad);
  // True when the session's checkpoint lies in the chosen chapter's level, so the load resumes
  // there instead of starting the chapter anew.
  SCRIPT_ARG(bool, tRestoreCheckpoint);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL(kStopBgSound);
    SCRIPT_SEND(MenuLibVariable(menulib::kNavigationToolbar).Get(), menulib::kShowToolbar, menulib::kToolbarNone,
                EntityRef());
    SCRIPT_SEND(eCurrentWindow.Get(), menuwindow::kCloseWindow);
    SCRIPT_CALL(menulib::kRecursiveSetOpacity, eCurrentWindow.Get(), 1.0f);
    // Without a scene the sound is stopped and the window closed all the same, but no load is
    // requested.
    if (eSceneToLoad.Get().Get())
      SCRIPT_SEND(SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kLoadScene, eSceneToLoad.Get(), tRestoreCheckpoint.Get());
    SCRIPT_END;
  }
};

// Above the main menu while the settings menu is open: the sub-menu
// sequence plays out and back again.
struct StateWaitForIngame : M::Block<StateWaitForIngame> {
  // Polls the main window and ends once it is enabled again. The condition is tested before the
  // first wait, so the settings menu has to be activated before this state is entered, as the
  // Settings press does; a main window still enabled here would end the wait at once.
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_SEND(Property(kSubMenuSequence).Get(), playsequence::kWantedDir, 3.0f);
    while (!PropertyOf(Property(kMainWindow).Get(), kEnabledProperty).Get()) SCRIPT_WAIT_FRAME();
    SCRIPT_SEND(Property(kSubMenuSequence).Get(), playsequence::kWantedDir, -3.0f);
    SCRIPT_END;
  }
};

// PC and editor: the players' devices from the product names saved with the
// settings, else the most valid pad or the keyboard; player 2 never takes a
// device player 1 holds.
struct StatePCInputDeviceSetup : M::Block<StatePCInputDeviceSetup> {
  using X = Common<StatePCInputDeviceSetup>;
  // Set by MarkPlayer when a mapping has really been made, not when one was asked for; the
  // fallback to another device depends on that difference.
  SCRIPT_LOCAL(bool, tplayer1set);
  SCRIPT_LOCAL(bool, tplayer2set);
  // Whoever asks for the keyboard first gets it; later requests are dropped without a mapping.
  SCRIPT_LOCAL(bool, tkeyboardset);
  // The position in this list is the device index sent with kMapGamepad and also the index into
  // tmappedlist.
  SCRIPT_LOCAL(ScriptList<GameControllerInfo>, gamecontrollerlist);
  SCRIPT_LOCAL(ScriptList<bool>, tmappedlist);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(ScriptText, splayer1productname);
  SCRIPT_LOCAL(ScriptText, splayer2productname);
  SCRIPT_LOCAL(int32_t, icontrollerid);
  // A second script local with the same script name as the one above; C++ needs a different
  // identifier for it.
  SCRIPT_LOCAL_NAMED(int32_t, icontrollerid2, "icontrollerid");
  int Body() {
    SCRIPT_BEGIN;
    // Old mappings go first, so the choices below start from players without devices.
    SCRIPT_SEND(InputControl(), inputctrl::kClearAllInputMappings);
    tplayer1set = false;
    tplayer2set = false;
    tkeyboardset = false;
    SCRIPT_CALL_FOR(gamecontrollerlist, kGetGameControllerInfoListBuiltin);
    tmappedlist.Get().Clear();
    // One flag for each listed controller. OnMapGamepad refuses indices beyond this list, so it
    // has to be filled before the first mapping request.
    for (i = 0; i < gamecontrollerlist.Size(); i += 1) tmappedlist.Get().PushBack(false);
    SCRIPT_ASK(splayer1productname, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kGetPlayer1ProductName);
    SCRIPT_ASK(splayer2productname, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kGetPlayer2ProductName);
    // No pad is mapped yet at this point, so there is nothing to skip for player 1.
    SCRIPT_DO(MapByName(0, splayer1productname.Get(), false));
    // Tests the flag rather than whether a name was saved: a named pad that is no longer
    // connected, or a refused mapping, also lands in the fallback.
    if (!tplayer1set.Get()) {
      icontrollerid = X::MostValidPad(*this);
      if (icontrollerid.Get() >= 0) {
        SCRIPT_SEND(EntityRef(Self()), kMapGamepad, 0, icontrollerid.Get());
      } else {
        SCRIPT_SEND(EntityRef(Self()), kMapKeyboard, 0);
      }
    }
    // Player 2 comes second so that the flags already show what player 1 took. With two pads of
    // the same product name and player 1 on index 0, the search skips 0 and maps index 1.
    SCRIPT_DO(MapByName(1, splayer2productname.Get(), true));
    if (!tplayer2set.Get()) {
      // The request still passes through OnMapGamepad, which refuses a pad already mapped; player
      // 2 can therefore leave this state without a device. The co-op screen chooses again for
      // itself.
      icontrollerid2 = X::MostValidPad(*this);
      if (icontrollerid2.Get() >= 0) {
        SCRIPT_SEND(EntityRef(Self()), kMapGamepad, 1, icontrollerid2.Get());
      } else {
        SCRIPT_SEND(EntityRef(Self()), kMapKeyboard, 1);
      }
    }
    SCRIPT_END;
  }
  // The saved name: the keyboard's, or the first controller of that product
  // name (for player 2 the first one not mapped yet).
  void MapByName(int32_t player, ScriptText name, bool skipMapped) {
    // No saved name: nothing is mapped and the caller's fallback decides.
    if (name.IsEmpty()) return;
    const ScriptText keyboard = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kKeyboardMouseProductName).Get();
    if (name == keyboard) {
      HANDLER_SEND(EntityRef(Self()), kMapKeyboard, player);
      return;
    }
    for (int32_t c = 0; c < gamecontrollerlist.Size(); ++c) {
      if (skipMapped && tmappedlist.Get()[c].Get()) continue;
      if (!(gamecontrollerlist.Get()[c]->productName().Get() == name)) continue;
      // Stops at the first match whether or not the mapping succeeds; the player flag tells the
      // caller which it was.
      HANDLER_SEND(EntityRef(Self()), kMapGamepad, player, c);
      return;
    }
  }
  void MarkPlayer(int32_t player) {
    if (player == 0) tplayer1set = true;
    if (player == 1) tplayer2set = true;
  }
  // Ignored once the keyboard is taken, and then the player is not marked either, so the caller
  // can see that the request failed.
  void OnMapKeyboard(int32_t iPlayer) {
    if (tkeyboardset.Get()) return;
    HANDLER_SEND(InputControl(), inputctrl::kSetKeyboardForPlayer, iPlayer);
    tkeyboardset = true;
    MarkPlayer(iPlayer);
  }
  void OnMapGamepad(int32_t iPlayer, int32_t iDeviceIndex) {
    // The range is checked before the flag is read, because the index may be -1 or come from a
    // device the list does not hold.
    if (iDeviceIndex < 0 || iDeviceIndex >= tmappedlist.Size() || tmappedlist.Get()[iDeviceIndex].Get()) return;
    bool present = false;
    // A pad can be listed and yet be gone; without an answer it counts as absent and stays free in
    // the list.
    HANDLER_ASK(present, InputControl(), inputctrl::kIsGamepadDevicePresent, iDeviceIndex);
    if (!present) return;
    HANDLER_SEND(InputControl(), iPlayer == 0 ? inputctrl::kSetGamepadForPlayer1 : inputctrl::kSetGamepadForPlayer2,
                 iDeviceIndex);
    MarkPlayer(iPlayer);
    // Marked last, after the mapping is sent, so a refused pad is never recorded as taken.
    tmappedlist.Get()[iDeviceIndex] = true;
  }
};

// Consoles: the autosave notice, answered by the warning window.
struct WarningState_AutoSaveNotification : M::Block<WarningState_AutoSaveNotification> {
  int Body() {
    SCRIPT_BEGIN;
    // The controller passes itself as receiver, so the answer comes back as kWarningClosed and
    // ends the endless wait below.
    SCRIPT_SEND(MenuLibWarningWindowCtrl(), warningwindow::kShowWarning, kAutosaveNotification, EntityRef(Self()));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Both arguments are ignored: however the notice is closed, the start-up goes on.
  void OnWarningClosed(int32_t, bool) { HANDLER_END_BLOCK(WarningState_AutoSaveNotification); }
};

// X360: the sign-in overlay, left when it has been gone for 0.2 s.
struct StateShowX360SignInUI : M::Block<StateShowX360SignInUI> {
  using X = Common<StateShowX360SignInUI>;
  // Adds up the frames in which the overlay is not visible and is not reset when it shows. At 0.06
  // s a frame the sum runs 0.06, 0.12, 0.18, 0.24, so the state ends after the fourth hidden
  // frame.
  SCRIPT_LOCAL(float, nuinotvisibletimer);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(X::Truth(*this, BuiltinValueOf(kPlatformValue), platformnode::kShowSignInUI));
    nuinotvisibletimer = 0.0f;
    while (nuinotvisibletimer.Get() <= kSignInSettle) {
      // Waits before looking, so the visible flag is first read a frame after the overlay was
      // asked for.
      SCRIPT_WAIT_FRAME();
      if (!MenuLibConsoleUiVisible().Get())
        nuinotvisibletimer = nuinotvisibletimer.Get() + BuiltinValueOf(kRealTimePassedValue);
    }
    SCRIPT_END;
  }
};

// The attract movie over a fade, with the effects off.
struct StateAttractMode : M::Block<StateAttractMode> {
  using X = Common<StateAttractMode>;
  // Defined further down, because it enters the title screen state, which is declared after this
  // one.
  int Body();
  // Searched below the controller on each use. Without such a node the movie plays with no fade,
  // since both fade steps test for it.
  EntityRef Fade() { return X::Find(*this, EntityRef(Self()), "FadeCtrl"); }
};

// The yes or no question before leaving the game. The body sleeps for good; the handlers leave it.
struct StateQuitMenu : M::Block<StateQuitMenu> {
  using X = Common<StateQuitMenu>;
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(X::OpenFull(*this, Property(kQuitWindow).Get()));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnBack();
  void OnButtonTriggered(EntityRef eButton);
};

// The chapters by scene id: entries 1 to 4 are Chapter1 to Chapter4, entry 6
// Chapter5 and entry 5 Chapter6 (levels 5 and 6 have scene ids 6 and 5).
const char* const kChapterButtons[kChapterCount] = {nullptr,    "Chapter1", "Chapter2", "Chapter3",
                                                    "Chapter4", "Chapter6", "Chapter5"};

// The chapter list. The body prepares buttons and checkpoint, may skip the screen altogether, and
// then sleeps while the handlers act on ebuttonlist, whose index is the scene id.
struct StateLevelSelectMenu : M::Block<StateLevelSelectMenu> {
  using X = Common<StateLevelSelectMenu>;
  SCRIPT_LOCAL(EntityRef, ewindow);
  // Filled before the buttons are updated; entry 0 and the entries of buttons not found in the
  // window are empty.
  SCRIPT_LOCAL(ScriptList<EntityRef>, ebuttonlist);
  SCRIPT_LOCAL(int32_t, isavegametype);
  SCRIPT_LOCAL(int32_t, icount);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(bool, tplayable);
  SCRIPT_LOCAL(int32_t, icount2);
  SCRIPT_LOCAL(int32_t, isceneid);
  SCRIPT_LOCAL(EntityRef, escene);
  SCRIPT_LOCAL(EntityRef, elastscene);
  int Body() {
    SCRIPT_BEGIN;
    ewindow = Property(kLevelSelectWindow).Get();
    ebuttonlist.Get().Clear();
    for (i = 0; i < kChapterCount; i += 1)
      ebuttonlist.Get().PushBack(kChapterButtons[i.Get()] ? X::Find(*this, ewindow.Get(), kChapterButtons[i.Get()]) : EntityRef());
    // Must come before any use of CheckpointLevel: both the direct load below and a chapter press
    // compare with the session checkpoint set here.
    SCRIPT_SEND(gamestatelib::GameStateCtrlEntity(), gamestatectrl::kSetSessionCpToLastSaved);
    icount = 0;
    // Sent to the controller itself and handled by OnUpdateButtons, which walks ebuttonlist; the
    // list has to be complete by now.
    SCRIPT_ASK(icount, EntityRef(Self()), kUpdateLevelSelectButtons);
    // With a single playable chapter there is nothing to choose, so chapter 1 is loaded without
    // opening the window. Unlocked abilities keep the screen, even with one chapter.
    if (icount.Get() == 1 && !PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kAllAbilitiesUnlocked).Get()) {
      SCRIPT_CALL_FOR(escene, projectlib::kGetScene, 1);
      // The checkpoint is restored just when it belongs to level 1; otherwise the chapter starts
      // from its beginning.
      SCRIPT_SEND(SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kLoadScene, escene.Get(), CheckpointLevel() == 1);
      SCRIPT_END_BLOCK(StateLevelSelectMenu);
    }
    SCRIPT_DO(X::OpenFull(*this, ewindow.Get()));
    isceneid = 0;
    // The number of playable chapters is taken as the furthest level and turned into a scene id to
    // preselect its button. With 5 playable, level 5 has scene id 6, and entry 6 is the Chapter5
    // button.
    SCRIPT_CALL_FOR(isceneid, projectlib::kConvertLevelToSceneID, icount.Get());
    SCRIPT_SEND(ewindow.Get(), menuwidgetbase::kSetSelectedWidgetByEntity, ebuttonlist.Get()[isceneid.Get()].Get());
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Gives 0 when the question is not answered.
  int32_t CheckpointLevel() {
    int32_t level = 0;
    Ask(level, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kCurrentCheckpointLevel);
    return level;
  }
  // Runs through the buttons by scene id, sets each one found alive or dead by whether its scene
  // is playable for the current kind of save game, and answers the number of live ones.
  void OnUpdateButtons(ScriptReply<int32_t> out) {
    int32_t type = 0;
    HANDLER_CALL_FOR(type, projectlib::kGetSaveGameType);
    isavegametype = type;
    int32_t count = 0;
    for (int32_t id = 0; id < kChapterCount; ++id) {
      const EntityRef button = ebuttonlist.Get()[id].Get();
      // Skipped buttons are not counted either, so the answer covers chapters that have a button
      // in the window.
      if (!button.Get()) continue;
      bool playable = false;
      HANDLER_ASK(playable, SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kIsScenePlayable, type, id);
      HANDLER_SEND(button, menuwidgetbase::kSetAliveState, playable);
      if (playable) ++count;
    }
    icount2 = count;
    out = count;
  }
  void OnButtonTriggered(EntityRef eButton) {
    if (X::Named(*this, eButton, "Back")) {
      // The button goes the same way as the Back input, so both end in OnBack.
      HANDLER_SEND(EntityRef(Self()), menuwindow::kMenuButtonBack);
      return;
    }
    // An empty button must not reach the search: entry 0 of the list is empty and would match it
    // as scene 0.
    const int32_t id = eButton.Get() ? ebuttonlist.Get().Find(eButton) : -1;
    if (id < 0) return;
    EntityRef scene;
    HANDLER_CALL_FOR(scene, projectlib::kGetScene, id);
    int32_t level = 0;
    HANDLER_CALL_FOR(level, projectlib::kConvertSceneIDToLevel, id);
    // Compares levels, not scene ids, as the two differ for the last chapters: the Chapter5 button
    // has id 6 but level 5, and restores when the checkpoint's level is 5.
    const bool restore = CheckpointLevel() == level;
    // This state stays below, while the state above stops the sound, closes the window and asks
    // for the load.
    HANDLER_ENTER_STATE_ABOVE(StateLevelSelectMenu, StateFadeOutMenu, ewindow.Get(), scene, restore);
  }
  void OnBack();
};

// The co-op set-up (player 1's hero, player 2 joining with a device of its
// own, the two heroes moved by the swap sequence), then single or co-op play.
struct StateCoopMenu : M::Block<StateCoopMenu> {
  using X = Common<StateCoopMenu>;
  // True from the main menu's Start button, false from its Co-op button. On consoles it decides
  // whether the game can be started before player 2 has joined.
  SCRIPT_ARG(bool, tAllowSinglePlayer);
  SCRIPT_LOCAL(EntityRef, ewindow);
  // While true, OnMenuButtonStart drops player 2's device before it chooses the game mode. Cleared
  // once the joining phase is over.
  SCRIPT_LOCAL(bool, tissingleplayergame);
  SCRIPT_LOCAL(EntityRef, eplayer1);
  SCRIPT_LOCAL(EntityRef, eplayer2);
  // Set when a device was found by its saved name or joined on a console. The last fallbacks of
  // FindPlayer2Device leave it false, so the body looks at the meta device on PC.
  SCRIPT_LOCAL(bool, tplayer2set);
  SCRIPT_LOCAL(ScriptList<GameControllerInfo>, gamecontrollerlist);
  SCRIPT_LOCAL(int32_t, icontrollerlistindex);
  SCRIPT_LOCAL(int32_t, iplayer1controllerdevicenumber);
  SCRIPT_LOCAL(int32_t, icontrollerid);
  SCRIPT_LOCAL(EntityRef, estart);
  SCRIPT_LOCAL(EntityRef, etoolbar);
  SCRIPT_LOCAL(EntityRef, estartbutton);
  SCRIPT_LOCAL(EntityRef, eseq);
  SCRIPT_LOCAL(int32_t, imetadeviceplayer2);
  SCRIPT_LOCAL(int32_t, istartbutton);
  SCRIPT_LOCAL(int32_t, igamepadcontrollerid);
  // Runs in three phases: fill the selectors and open the window, wait for player 2 to join, then
  // serve the start button and the hero positions each frame. OnExit undoes the parts that outlive
  // the state.
  int Body() {
    SCRIPT_BEGIN;
    gamecontrollerlist.Get().Clear();
    ewindow = Property(kCoopWindow).Get();
    SCRIPT_SEND(Property(kCoopSequence).Get(), playsequence::kPlayForward);
    SCRIPT_SEND(Property(kSubMenuSequence).Get(), playsequence::kPlayForward);
    tissingleplayergame = tAllowSinglePlayer.Get();
    eplayer1 = X::Find(*this, ewindow.Get(), "Player1");
    SCRIPT_CALL(kSetupKRVBRNSelector, eplayer1.Get());
    // Player 1 begins on value 0, Korvane, which matches the start end of the swap sequence that
    // is reset further down.
    SCRIPT_SEND(eplayer1.Get(), menuwidgetselector::kSelectValueById, 0);
    eplayer2 = X::Find(*this, ewindow.Get(), "Player2");
    SCRIPT_CALL(kSetupStartToJoinSelect, eplayer2.Get());
    if (PCOrEditor()) {
      // On PC the device is settled before the window opens, so the prompt can already say which
      // device has to press to join.
      SCRIPT_DO(FindPlayer2Device());
      if (X::MetaDevice(*this, 1) != kNoDevice) {
        SCRIPT_SEND(EntityRef(Self()), kAdjustSelection, eplayer2.Get());
        SCRIPT_SEND(eplayer2.Get(), menuwidgetselector::kLockToMetaDevice, X::MetaDevice(*this, 1));
      }
      SCRIPT_CALL(projectlib::kSetTextSlotParamFromDeviceName, NameBox(eplayer2.Get()), X::MetaDevice(*this, 1),
                  kNameParameterOfDevice);
      SCRIPT_CALL(kSetupPressToJoinCoopGameSelector, eplayer2.Get(), X::MetaDevice(*this, 1));
    } else {
      // Consoles begin with player 2 unmapped, so a mapping from an earlier visit does not count
      // as joined.
      SCRIPT_SEND(InputControl(), inputctrl::kClearInputMapForPlayer, 1);
    }
    SCRIPT_CALL(projectlib::kSetTextSlotParams, NameBox(eplayer2.Get()), kNoDevice);
    SCRIPT_CALL(projectlib::kSetTextSlotParams, NameBox(eplayer1.Get()), X::MetaDevice(*this, 0));
    // Player 1's selector listens to player 1's device alone, so the other player cannot change
    // that hero.
    SCRIPT_SEND(eplayer1.Get(), menuwidgetselector::kLockToMetaDevice, X::MetaDevice(*this, 0));
    estart = X::Find(*this, ewindow.Get(), "Start");
    SCRIPT_SEND(estart.Get(), menuwidgetbase::kSetAliveState, true);
    etoolbar = X::Find(*this, ewindow.Get(), "Toolbar");
    PropertyOf(etoolbar.Get(), kEnabledProperty) = Console();
    SCRIPT_CALL(projectlib::kRecursiveSetTextSlotParams, etoolbar.Get(), MetaDeviceAsked(0));
    estartbutton = X::Find(*this, etoolbar.Get(), "TB_select");
    // Greyed while a start without player 2 is not allowed; turned white again once the joining
    // phase is over.
    if (!tAllowSinglePlayer.Get()) PropertyOf(estartbutton.Get(), kTextColorProperty) = Vector(0.5f, 0.5f, 0.5f);
    eseq = X::Find(*this, ewindow.Get(), "MainMenuCoopSwap");
    // Puts the heroes at the start end before the window shows, so they do not have to swap on
    // screen first.
    SCRIPT_SEND(eseq.Get(), playsequence::kResetStart);
    SCRIPT_DO(X::OpenFull(*this, ewindow.Get()));
    // Joining.
    if (PCOrEditor() && X::MetaDevice(*this, 1) != kNoDevice) {
      // Read once before the loop: the join press is awaited from the device player 2 had when the
      // screen opened.
      imetadeviceplayer2 = X::MetaDevice(*this, 1);
      istartbutton = imetadeviceplayer2.Get() == kMetaDevicePC ? kMenuJoinCoop : kMenuStart;
      while (true) {
        SCRIPT_SEND(EntityRef(Self()), kAdjustPosition);
        // Asks that one device, so a press by player 1 does not join player 2. A press leaves the
        // loop in the same frame.
        if (MetaPressed(imetadeviceplayer2.Get(), istartbutton.Get())) break;
        SCRIPT_WAIT_FRAME();
      }
    } else if (Console()) {
      while (true) {
        SCRIPT_SEND(EntityRef(Self()), kAdjustPosition);
        // Tried before the single-player check, so a start press from a second pad wins over a
        // select press in the same frame.
        SCRIPT_DO(TryConsoleJoin());
        if (tplayer2set.Get()) break;
        if (tAllowSinglePlayer.Get() && Pressed(kMenuSelect)) {
          SCRIPT_SEND(InputControl(), inputctrl::kClearInputMapForPlayer, 1);
          // Set before the start is requested, because the handler reads it. If the start is
          // refused, the loop goes on and player 2 can still join.
          tissingleplayergame = true;
          SCRIPT_SEND(EntityRef(Self()), kMenuButtonStart);
        }
        SCRIPT_WAIT_FRAME();
      }
    }
    // Player 2 has joined (on PC without a device: at once, as a
    // single-player set-up).
    tissingleplayergame = false;
    // Without a device the selector keeps its dead prompt, and OnMenuButtonStart then picks a
    // one-hero mode.
    if (X::MetaDevice(*this, 1) != kNoDevice) {
      // The prompt is replaced by the two heroes first; adjusting the selection before that would
      // ask for an id the list does not hold.
      SCRIPT_CALL(kSetupKRVBRNSelector, eplayer2.Get());
      SCRIPT_SEND(EntityRef(Self()), kAdjustSelection, eplayer2.Get());
      SCRIPT_SEND(eplayer2.Get(), menuwidgetselector::kLockToMetaDevice, X::MetaDevice(*this, 1));
      SCRIPT_CALL(projectlib::kSetTextSlotParams, NameBox(eplayer2.Get()), X::MetaDevice(*this, 1));
    }
    SCRIPT_SEND(estart.Get(), menuwidgetbase::kSetAliveState, true);
    // Start becomes the selected widget, so the next confirm begins the game.
    SCRIPT_SEND(ewindow.Get(), menuwidgetbase::kSetSelectedWidgetByEntity, estart.Get());
    PropertyOf(estartbutton.Get(), kTextColorProperty) = Vector(1.0f, 1.0f, 1.0f);
    while (true) {
      // On consoles the select button starts the game directly; on PC the start comes from the
      // Start widget through OnButtonTriggered.
      if (Console() && Pressed(kMenuSelect)) SCRIPT_SEND(EntityRef(Self()), kMenuButtonStart);
      SCRIPT_SEND(EntityRef(Self()), kAdjustPosition);
      // Repeated each frame so that the text follows a change of player 2's device while the
      // screen is open.
      if (Console()) SCRIPT_CALL(projectlib::kSetTextSlotParams, NameBox(eplayer2.Get()), X::MetaDevice(*this, 1));
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Every way out: the window cleaned up, both sequences played back, both
  // heroes no longer taking part; nothing here waits on the state change.
  void OnExit() {
    Call(menulib::kExitWindowCleanUp, ewindow.Get());
    Send(Property(kCoopSequence).Get(), playsequence::kPlayBack);
    Send(Property(kSubMenuSequence).Get(), playsequence::kPlayBack);
    SetTakingPart(0, false);
    SetTakingPart(1, false);
    gamecontrollerlist.Get().Clear();
  }
  EntityRef NameBox(const EntityRef& selector) {
    EntityRef box;
    Ask(box, selector, menuwidgetselector::kGetNameTextbox);
    return box;
  }
  // Asks the input control by message, where MetaDevice reads its list directly; no answer means
  // no device.
  int32_t MetaDeviceAsked(int32_t player) {
    int32_t device = kNoDevice;
    Ask(device, InputControl(), inputctrl::kGetMetaDeviceForPlayer, player);
    return device;
  }
  bool Pressed(int32_t button) {
    bool pressed = false;
    Ask(pressed, InputControl(), inputctrl::kIsButtonPressed, button);
    return pressed;
  }
  // Limited to one device, unlike Pressed, which names no device.
  bool MetaPressed(int32_t device, int32_t button) {
    bool pressed = false;
    Ask(pressed, InputControl(), inputctrl::kIsMetaDeviceButtonPressed, device, button);
    return pressed;
  }
  // Gives -1 when the selector does not answer; callers treat that like any value other than 0.
  int32_t ValueOf(const EntityRef& selector) {
    int32_t value = -1;
    Ask(value, selector, menuwidgetselector::kGetCurrentValue);
    return value;
  }
  // The index is the hero's place in the playable character list and agrees with the selector ids,
  // 0 and 1. A hero missing from the list is passed over.
  void SetTakingPart(int32_t playable, bool on) {
    const auto heroes = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList);
    if (playable < heroes.Size()) PropertyOf(heroes[playable].Get(), characterroot::p::kForceCombat) = on;
  }
  // PC: player 2's device: the saved one (the keyboard while player 1 is
  // not on it, the pad player 2 already has, or the first pad of that name
  // that is not player 1's), else the most valid pad, else the keyboard.
  void FindPlayer2Device() {
    tplayer2set = false;
    ScriptFunctionLocal<ScriptText> savedName;
    HANDLER_ASK(savedName, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kGetPlayer2ProductName);
    const ScriptText saved = savedName.Get();
    const ScriptText keyboard = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kKeyboardMouseProductName).Get();
    if (!saved.IsEmpty()) {
      // When the saved device is the keyboard but player 1 is on it, the other branch runs and
      // looks at the pads.
      if (saved == keyboard && X::MetaDevice(*this, 0) != kMetaDevicePC) {
        HANDLER_SEND(InputControl(), inputctrl::kSetKeyboardForPlayer, 1);
        tplayer2set = true;
      } else {
        const int32_t pad = X::ActivePad(*this, 1);
        if (pad > -1) {
          const EntityRef node = PropertyOf(InputControl(), inputctrl::kGamepadList)[pad].Get();
          if (PropertyOf(node, kProductName).Get() == saved) {
            tplayer2set = true;
          } else {
            // A pad of another name is given up here, so that the search below starts with player
            // 2 unmapped.
            HANDLER_SEND(InputControl(), inputctrl::kClearInputMapForPlayer, 1);
          }
        }
        if (!tplayer2set.Get() && X::MostValidPad(*this) > -1) {
          HANDLER_CALL_FOR(gamecontrollerlist, kGetGameControllerInfoListBuiltin);
          iplayer1controllerdevicenumber = X::ActivePad(*this, 0);
          for (icontrollerlistindex = 0; icontrollerlistindex < gamecontrollerlist.Size(); icontrollerlistindex += 1) {
            const int32_t c = icontrollerlistindex.Get();
            // Player 1's pad is skipped even when the name fits: with two pads of the saved name
            // and player 1 on index 0, player 2 gets index 1.
            if (c == iplayer1controllerdevicenumber.Get() || !(gamecontrollerlist.Get()[c]->productName().Get() == saved))
              continue;
            HANDLER_SEND(InputControl(), inputctrl::kSetGamepadForPlayer2, c);
            tplayer2set = true;
            break;
          }
        }
      }
    }
    if (tplayer2set.Get()) return;
    // Nothing fitted the saved name, so any mapping left is dropped before the fallback asks for
    // the most valid pad.
    HANDLER_SEND(InputControl(), inputctrl::kClearInputMapForPlayer, 1);
    icontrollerid = X::MostValidPad(*this);
    // Examples: player 1 on the keyboard with pad 0 connected gives player 2 pad 0. Player 1 on
    // pad 0, with 0 also the most valid pad, gives player 2 the keyboard. Player 1 on the keyboard
    // with no pad leaves player 2 without a device.
    if (icontrollerid.Get() > -1 && icontrollerid.Get() != X::ActivePad(*this, 0)) {
      HANDLER_SEND(InputControl(), inputctrl::kSetGamepadForPlayer2, icontrollerid.Get());
    } else if (X::MetaDevice(*this, 0) != kMetaDevicePC) {
      HANDLER_SEND(InputControl(), inputctrl::kSetKeyboardForPlayer, 1);
    } else if (icontrollerid.Get() == -1) {
      HANDLER_SEND(InputControl(), inputctrl::kClearInputMapForPlayer, 1);
    }
  }
  // Consoles: a start press from a pad that is not player 1's, or from the
  // keyboard while player 1 is not on it, joins player 2.
  void TryConsoleJoin() {
    bool start = false;
    HANDLER_ASK(start, InputControl(), inputctrl::kHasAnyDevicePressedStart, false);
    // The usual case in the frame loop: nobody pressed start, so nothing changes.
    if (!start) return;
    bool pad = false;
    HANDLER_ASK(pad, InputControl(), inputctrl::kLastDeviceWasGamepad);
    if (pad) {
      int32_t id = -1;
      HANDLER_ASK(id, InputControl(), inputctrl::kLastGamepadPressed);
      igamepadcontrollerid = id;
      // Player 1 pressing start again must not take the same pad for player 2.
      if (id == X::ActivePad(*this, 0)) return;
      HANDLER_SEND(InputControl(), inputctrl::kSetGamepadForPlayer2, id);
      tplayer2set = true;
    } else if (X::MetaDevice(*this, 0) != kMetaDevicePC) {
      HANDLER_SEND(InputControl(), inputctrl::kSetKeyboardForPlayer, 1);
      tplayer2set = true;
    }
  }
  void OnBack();
  void OnMenuButtonStart();
  // Turns widget presses into the messages that the start and Back inputs also use, so each action
  // has one handler.
  void OnButtonTriggered(EntityRef eButton) {
    if (X::Named(*this, eButton, "Start")) HANDLER_SEND(EntityRef(Self()), kMenuButtonStart);
    if (X::Named(*this, eButton, "Back")) HANDLER_SEND(EntityRef(Self()), menuwindow::kMenuButtonBack);
  }
  // A change on one selector moves the other one: if player 1 goes to 1, player 2 is set to 0, so
  // both never keep the same hero.
  void OnSelectionChanged(EntityRef eSelectorWidget, int32_t, ScriptText) {
    const EntityRef other = eSelectorWidget.Get() == eplayer1.Get().Get() ? eplayer2.Get() : eplayer1.Get();
    HANDLER_SEND(EntityRef(Self()), kAdjustSelection, other);
  }
  // The widget takes the hero the other selector does not show.
  void OnAdjustSelection(EntityRef eWidget) {
    const EntityRef p1 = eplayer1.Get(), p2 = eplayer2.Get();
    if (eWidget.Get() && eWidget.Get() == p1.Get()) {
      const int32_t other = ValueOf(p2);
      // Any value other than 0 gives 0, including the prompt's id and the -1 of an unanswered
      // question.
      HANDLER_SEND(p1, menuwidgetselector::kSelectValueById, other == 0 ? 1 : 0);
    } else if (eWidget.Get() && eWidget.Get() == p2.Get()) {
      const int32_t other = ValueOf(p1);
      HANDLER_SEND(p2, menuwidgetselector::kSelectValueById, other == 0 ? 1 : 0);
    }
  }
  // Brings the scene in line with the selectors: the swap sequence heads for the end that fits
  // player 1's hero, and the heroes taking part are marked. Sent each frame by the loops, so it
  // has to stand being repeated.
  void OnAdjustPosition() {
    const int32_t hero = ValueOf(eplayer1.Get());
    bool alive = false;
    HANDLER_ASK(alive, eplayer2.Get(), menuwidgetbase::kIsAlive);
    if (hero == 0) {
      HANDLER_SEND(eseq.Get(), playsequence::kWantedStart);
      SetTakingPart(0, true);
      // Player 1's hero always takes part; the other one does so while player 2's selector is
      // alive, that is, after joining.
      SetTakingPart(1, alive);
    } else {
      HANDLER_SEND(eseq.Get(), playsequence::kWantedEnd);
      SetTakingPart(0, alive);
      SetTakingPart(1, true);
    }
    HANDLER_SEND(eplayer1.Get(), menuwidgetbase::kUpdateSetupValue);
    HANDLER_SEND(eplayer2.Get(), menuwidgetbase::kUpdateSetupValue);
  }
};

// Decides the game mode from the devices and heroes, then moves on to the level select.
void StateCoopMenu::OnMenuButtonStart() {
  // Refused while the chosen user is no longer valid; the screen stays as it is and the press can
  // be repeated.
  if (X::Truth(*this, PlatformControl(), platformctrl::kHasChosenUserBecomeInvalid)) return;
  // Has to come before the mode is chosen: a device still mapped to player 2 would turn a
  // single-player start into co-op.
  if (tissingleplayergame.Get()) HANDLER_SEND(InputControl(), inputctrl::kClearInputMapForPlayer, 1);
  const int32_t hero = ValueOf(eplayer1.Get());
  // Co-op depends on player 2 really having a pad or the keyboard, not on which main menu button
  // led here.
  if (X::ActivePad(*this, 1) > -1 || X::MetaDevice(*this, 1) == kMetaDevicePC) {
    // Written for co-op only; in the one-hero modes the mode itself names the hero.
    PropertyOf(playerlib::PlayerManagerEntity(), playermanager::kKorvaneIsPlayer1) = hero == 0;
    X::SetGameMode(*this, kModeCoop);
  } else {
    X::SetGameMode(*this, hero == 0 ? kModeKorvane : kModeBrannock);
  }
  HANDLER_ENTER_STATE(StateLevelSelectMenu);
}

// The hub of the menus: presses are told apart by widget name, and the quit, level select and
// co-op screens return here on Back.
struct StateMainMenu : M::Block<StateMainMenu> {
  using X = Common<StateMainMenu>;
  int Body() {
    SCRIPT_BEGIN;
    // Player 2 loses the device on each return to this menu and has to join again on the co-op
    // screen.
    if (Console()) SCRIPT_SEND(InputControl(), inputctrl::kClearInputMapForPlayer, 1);
    // Finished before the window opens, so the menu comes up with the devices already mapped.
    if (PCOrEditor()) SCRIPT_CALL_LATENT(StatePCInputDeviceSetup);
    SCRIPT_DO(X::OpenFull(*this, Property(kMainWindow).Get()));
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  void OnButtonTriggered(EntityRef eButton) {
    if (X::Named(*this, eButton, "Korvane")) {
      X::SetGameMode(*this, kModeKorvane);
      HANDLER_ENTER_STATE(StateLevelSelectMenu);
    } else if (X::Named(*this, eButton, "Brannock")) {
      X::SetGameMode(*this, kModeBrannock);
      HANDLER_ENTER_STATE(StateLevelSelectMenu);
    } else if (X::Named(*this, eButton, "Co-op")) {
      // Provisional: the co-op screen sets the mode again on start, from the devices in use by
      // then.
      X::SetGameMode(*this, kModeCoop);
      HANDLER_ENTER_STATE(StateCoopMenu, false);
    } else if (X::Named(*this, eButton, "Start")) {
      HANDLER_ENTER_STATE(StateCoopMenu, true);
    } else if (X::Named(*this, eButton, "Settings")) {
      const EntityRef settings = MenuLibVariable(menulib::kSettingsMenuCtrl).Get();
      // Without a settings menu nothing happens; entering the wait would play the sub-menu
      // sequence for a menu that never opened.
      if (!settings.Get()) return;
      HANDLER_SEND(settings, menuactivation::kActivate);
      HANDLER_ENTER_STATE_ABOVE(StateMainMenu, StateWaitForIngame);
    } else if (X::Named(*this, eButton, "Achievements")) {
      HANDLER_DO(X::Truth(*this, BuiltinValueOf(kPlatformValue), platformnode::kShowAchievementsUI));
    } else if (X::Named(*this, eButton, "Quit") || X::Named(*this, eButton, "Back")) {
      HANDLER_ENTER_STATE(StateQuitMenu);
    }
  }
  // The Back input leads to the quit question on PC alone; a widget named Back or Quit does so on
  // any platform.
  void OnBack() {
    if (Platform() == kPC) HANDLER_ENTER_STATE(StateQuitMenu);
  }
};

void StateQuitMenu::OnBack() { HANDLER_ENTER_STATE(StateMainMenu); }
// Yes does not change the state: the window stays up until the game ends. No returns to the main
// menu.
void StateQuitMenu::OnButtonTriggered(EntityRef eButton) {
  if (X::Named(*this, eButton, "Yes")) HANDLER_CALL(kStopGame);
  if (X::Named(*this, eButton, "No")) HANDLER_ENTER_STATE(StateMainMenu);
}
// Also when the list was reached from the co-op screen: Back goes to the main menu, not one screen
// back.
void StateLevelSelectMenu::OnBack() { HANDLER_ENTER_STATE(StateMainMenu); }
void StateCoopMenu::OnBack() { HANDLER_ENTER_STATE(StateMainMenu); }

// The step between title screen and main menu: platform set-up, the consoles' autosave notice,
// then the game state control's start-up, with a valid user awaited before and after.
struct StatePlatformStartup : M::Block<StatePlatformStartup> {
  using X = Common<StatePlatformStartup>;
  SCRIPT_LOCAL(bool, tcontinue);
  int Body() {
    SCRIPT_BEGIN;
    tcontinue = false;
    SCRIPT_SEND(InputControl(), inputctrl::kPreLoadPlatformSpecificSetup);
    if (Console()) SCRIPT_CALL_LATENT(WarningState_AutoSaveNotification);
    while (UserInvalid()) SCRIPT_WAIT_FRAME();
    // Registered before the start-up is requested, so that a completion reported at once is not
    // missed.
    SCRIPT_SEND(gamestatelib::GameStateCtrlEntity(), gamestatectrl::kRegisterGameStateEventListener, EntityRef(Self()));
    SCRIPT_SEND(gamestatelib::GameStateCtrlEntity(), gamestatectrl::kPlatformStartup);
    while (!tcontinue.Get()) SCRIPT_WAIT_FRAME();
    // Taken off the list again before the state is left, since kStartupComplete is handled only
    // here.
    SCRIPT_SEND(gamestatelib::GameStateCtrlEntity(), gamestatectrl::kUnregisterGameStateEventListener, EntityRef(Self()));
    while (UserInvalid()) SCRIPT_WAIT_FRAME();
    SCRIPT_ENTER_STATE(StateMainMenu);
    SCRIPT_END;
  }
  bool UserInvalid() { return X::Truth(*this, PlatformControl(), platformctrl::kHasChosenUserBecomeInvalid); }
  // Only raises the flag; the body sees it on its next pass and does the rest in order.
  void OnStartupComplete() { tcontinue = true; }
};

// Waits for a start press from any device. The first to press becomes player 1 on consoles; on PC
// the devices are mapped later, in the main menu.
struct StateTitleScreen : M::Block<StateTitleScreen> {
  using X = Common<StateTitleScreen>;
  SCRIPT_LOCAL(float, nrealtimepassed);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    SCRIPT_DO(X::OpenFull(*this, Property(kTitleScreenWindow).Get()));
    // Consoles keep the text slot the text box was set up with.
    if (PCOrEditor()) PropertyOf(Property(kPressStartTextBox).Get(), kTextSlotIndex) = kPressStartSlotPC;
    SCRIPT_DO(ShowPressStart());
    nrealtimepassed = 0.0f;
    while (true) {
      // The wait has to be exceeded: at 0.5 s a frame and a wait of 10, the sum is exactly 10
      // after 20 frames, and the movie starts after the 21st, at 10.5.
      if (Property(kAttractModeWait).Get() < nrealtimepassed.Get()) {
        // Reset before the movie, so the title screen gets a full wait when the movie returns.
        nrealtimepassed = 0.0f;
        SCRIPT_CALL_LATENT(StateAttractMode);
        continue;
      }
      nrealtimepassed = nrealtimepassed.Get() + BuiltinValueOf(kRealTimePassedValue);
      // Presses are not even asked for while input is held, but the time goes on counting.
      if (MenuInputHeld() || !StartPressed()) {
        SCRIPT_WAIT_FRAME();
        continue;
      }
      SCRIPT_DO(X::PlayClick(*this));
      SCRIPT_SEND(MenuLibButtonPulsate().Get(), menubuttonpulsate::kStopPulsate, Property(kPressStartTextBox).Get());
      PropertyOf(Property(kPressStartTextBox).Get(), kVisibleProperty) = false;
      if (Console()) {
        // Must come before the sign-in check, which asks about the user of the pad stored here.
        SCRIPT_DO(TakePrimaryPad());
        if (Platform() == kX360 && !SignedIn()) {
          SCRIPT_CALL_LATENT(StateShowX360SignInUI);
          // Asked again, because the overlay can be closed without signing in.
          if (!SignedIn()) {
            // The pad is released and the prompt brought back, so that any pad can try again.
            PropertyOf(InputControl(), inputctrl::kTitleGamepad) = -1;
            SCRIPT_DO(ShowPressStart());
            continue;
          }
        }
        if (Platform() == kX360)
          SCRIPT_SEND(PlatformControl(), platformctrl::kChooseSignedInUser, PropertyOf(InputControl(), inputctrl::kTitleGamepad).Get());
      }
      SCRIPT_ENTER_STATE(StatePlatformStartup);
    }
    SCRIPT_END;
  }
  void ShowPressStart() {
    const EntityRef text = Property(kPressStartTextBox).Get();
    PropertyOf(text, kVisibleProperty) = true;
    Send(MenuLibButtonPulsate().Get(), menubuttonpulsate::kStartPulsate, text);
  }
  bool StartPressed() {
    bool pressed = false;
    Ask(pressed, InputControl(), inputctrl::kHasAnyDevicePressedStart, false);
    return pressed;
  }
  // Makes the pad that pressed start the title pad and player 1's pad; -1 is passed on when the
  // input control names none.
  void TakePrimaryPad() {
    int32_t pad = -1;
    HANDLER_ASK(pad, InputControl(), inputctrl::kLastGamepadPressed);
    PropertyOf(InputControl(), inputctrl::kTitleGamepad) = pad;
    HANDLER_SEND(InputControl(), inputctrl::kSetGamepadForPlayer1, pad);
  }
  bool SignedIn() {
    bool signedIn = false;
    Ask(signedIn, BuiltinValueOf(kPlatformValue), platformnode::kIsUserSignedIn,
        PropertyOf(InputControl(), inputctrl::kTitleGamepad).Get());
    return signedIn;
  }
};

int StateAttractMode::Body() {
  SCRIPT_BEGIN;
  // Leaves before the effects are switched off, so they are not left disabled on this path.
  if (!Property(kAttractMovie).Get().Get()) SCRIPT_ENTER_STATE(StateTitleScreen);
  SCRIPT_DO(X::SetEffects(*this, false));
  if (Fade().Get()) {
    // The fade is set to its start value first, so the fade-in runs in full whatever state the
    // last one ended in.
    SCRIPT_SEND(Fade(), screenfadectrl::kSetValue, 0.0f);
    SCRIPT_SEND(Fade(), screenfadectrl::kFadeIn);
    while (!X::Truth(*this, Fade(), screenfadectrl::kIsFadedIn)) SCRIPT_WAIT_FRAME();
  }
  SCRIPT_SEND(Property(kAttractMovie).Get(), movieplayerctrl::kPlay);
  while (X::Truth(*this, Property(kAttractMovie).Get(), movieplayerctrl::kIsPlaying)) SCRIPT_WAIT_FRAME();
  SCRIPT_WAIT(0.1f);
  if (Fade().Get()) {
    SCRIPT_SEND(Fade(), screenfadectrl::kFadeOut);
    while (!X::Truth(*this, Fade(), screenfadectrl::kIsFadedOut)) SCRIPT_WAIT_FRAME();
  }
  // Undoes the switch-off at the top; the movie's end and the fade-out are awaited first, so the
  // effects return when both are over.
  SCRIPT_DO(X::SetEffects(*this, true));
  SCRIPT_END;
}

// The block beneath all states: it sleeps, starts the first state and handles the title screen's
// mouse click.
struct Root : M::Block<Root> {
  using X = Common<Root>;
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() {
    X::SetGameMode(*this, kModeMainMenu);
    // Lets other scripts find this controller through the library; taken back in OnDeinitialize.
    SceneCtrlLibVariable(scenectrllib::kMainMenuSceneCtrl) = EntityRef(Self());
    // The title screen shows on the first start alone; the flag is cleared here, so coming back
    // from a level leads straight to the main menu.
    if (MenuLibFirstMainMenuStart().Get()) {
      MenuLibFirstMainMenuStart() = false;
      HANDLER_ENTER_STATE(StateTitleScreen);
    } else {
      HANDLER_ENTER_STATE(StateMainMenu);
    }
  }
  void OnDeinitialize() { SceneCtrlLibVariable(scenectrllib::kMainMenuSceneCtrl) = EntityRef(); }
  // Taken only while the title screen shows: its window is the active one.
  void OnMouseClickStart() {
    if (MenuInputHeld()) return;
    const auto stack = PropertyOf(MenuLib::GetLibraryEntity(), menulib::kWindowStackList);
    const EntityRef title = Property(kTitleScreenWindow).Get();
    // The empty stack is ruled out before the last entry is read, as the index would be -1.
    if (!title.Get() || stack.Size() == 0 || stack[stack.Size() - 1].Get().Get() != title.Get()) return;
    HANDLER_DO(X::PlayClick(*this));
    // A click skips the pad and sign-in steps of the title screen's own loop and goes to the
    // start-up directly.
    HANDLER_REPLACE_BLOCK(StateTitleScreen, StatePlatformStartup);
  }
};

}  // namespace

}  // namespace mainmenuscenectrl

Script* RegisterMainMenuSceneCtrlScript(int moduleIndex) {
  using namespace mainmenuscenectrl;
  using menuwindow::kMenuButtonBack;
  // Each handler is bound to the block it belongs to, so the same message, such as
  // kMenuButtonBack, appears once for each screen that answers it. A new handler or state has no
  // effect until it is listed here.
  return RegisterScriptModule<MainMenuSceneCtrl>(
      ScriptModuleHeader("MainMenuSceneCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                                               // 0
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),                                     // 1
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                                                 // 2
          On<&Root::OnMouseClickStart>(kMouseClickStart),                                                  // 3
          StateBlock<StateTitleScreen>("StateTitleScreen", kAccessPrivate),                                // 4
          StateBlock<StateAttractMode>("StateAttractMode", kAccessPrivate),                                // 5
          StateBlock<StateShowX360SignInUI>("StateShowX360SignInUI", kAccessPrivate),                      // 6
          StateBlock<WarningState_AutoSaveNotification>("WarningState_AutoSaveNotification", kAccessPrivate),  // 7
          On<&WarningState_AutoSaveNotification::OnWarningClosed>(warningwindow::kWarningClosed),          // 8
          StateBlock<StatePlatformStartup>("StatePlatformStartup", kAccessPrivate),                        // 9
          On<&StatePlatformStartup::OnStartupComplete>(gamestatectrl::kStartupComplete),                   // 10
          StateBlock<StatePCInputDeviceSetup>("StatePCInputDeviceSetup__PC_ONLY", kAccessPrivate),         // 11
          On<&StatePCInputDeviceSetup::OnMapKeyboard>(kMapKeyboard),                                       // 12
          On<&StatePCInputDeviceSetup::OnMapGamepad>(kMapGamepad),                                         // 13
          StateBlock<StateMainMenu>("StateMainMenu", kAccessPrivate),                                      // 14
          On<&StateMainMenu::OnButtonTriggered>(kMenuButtonTriggered),                                     // 15
          On<&StateMainMenu::OnBack>(kMenuButtonBack),                                                     // 16
          StateBlock<StateWaitForIngame>("StateWaitForIngame", kAccessPrivate),                            // 17
          StateBlock<StateLevelSelectMenu>("StateLevelSelectMenu", kAccessPrivate),                        // 18
          On<&StateLevelSelectMenu::OnBack>(kMenuButtonBack),                                              // 19
          On<&StateLevelSelectMenu::OnUpdateButtons>(kUpdateLevelSelectButtons),                           // 20
          On<&StateLevelSelectMenu::OnButtonTriggered>(kMenuButtonTriggered),                              // 21
          StateBlock<StateCoopMenu>("StateCoopMenu", kAccessPrivate),                                      // 22
          On<&StateCoopMenu::OnBack>(kMenuButtonBack),                                                     // 23
          On<&StateCoopMenu::OnMenuButtonStart>(kMenuButtonStart),                                         // 24
          On<&StateCoopMenu::OnButtonTriggered>(kMenuButtonTriggered),                                     // 25
          On<&StateCoopMenu::OnSelectionChanged>(kSelectionChanged),                                       // 26
          On<&StateCoopMenu::OnAdjustSelection>(kAdjustSelection),                                         // 27
          On<&StateCoopMenu::OnAdjustPosition>(kAdjustPosition),                                           // 28
          Function(kSetupStartToJoinSelect),                                                               // 29
          Function(kSetupPressToJoinCoopGameSelector),                                                     // 30
          Function(kSetupKRVBRNSelector),                                                                  // 31
          StateBlock<StateQuitMenu>("StateQuitMenu", kAccessPrivate),                                      // 32
          On<&StateQuitMenu::OnBack>(kMenuButtonBack),                                                     // 33
          On<&StateQuitMenu::OnButtonTriggered>(kMenuButtonTriggered),                                     // 34
          Function(kStopGame),                                                                             // 35
          Function(kStopBgSound),                                                                          // 36
          StateBlock<StateFadeOutMenu>("StateFadeOutMenu", kAccessPrivate),                                // 37
      });
}
