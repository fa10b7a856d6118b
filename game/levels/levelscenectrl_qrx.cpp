// LevelSceneCtrl (module 296). Game over slows time and sound linearly to a
// stop over two real seconds (FadeTime) and leaves time stopped with the
// sound level back; the level end saves the scene as complete behind the
// black screen, plays the scene's end movie with the effects off and time
// paused, and then opens the level-end menu or, after the last level, hands
// over to the master scene controller's final cutscene.
#include "game/levels/levelscenectrl_qrx.h"

#include "game/audio/soundctrl_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/effects/effectslib_qrx.h"
#include "game/gameflow/achievementctrl_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/levels/scenescope_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/menuingamectrl_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace levelscenectrl {

using L = LevelSceneCtrl;

// Runs a level as a set of script states above a root block that answers questions and does the
// setup. The active state polls the pad and receives the game events. A menu that reports itself
// open moves control to the menu state, which goes back to the active state when its list of open
// menus is empty. The level-end event leads through the end movie to the level-end state, the
// game-over event to the game-over state, and both of those then wait without leaving by
// themselves. Two flag properties carry the menu situation from the states to the root's answers.
const L::Property<bool> kInIngameMenuFlag{"_tInIngameMenu:truth", "false", nullptr, 0};
const L::Property<bool> kInGameOverMenuFlag{"_tInGameOverMenu:truth", "false", nullptr, 0};
const L::Property<EntityRef> kModelBRN{"_eModelBRN:entity", nullptr, "control=entityref|caption=BRN model", 0};
const L::Property<EntityRef> kModelBRNElectric{"_eModelBRNElectric:entity", nullptr,
                                               "control=entityref|caption=BRN model (electric)", 0};
const L::Property<EntityRef> kModelKRV{"_eModelKRV:entity", nullptr, "control=entityref|caption=KRV model", 0};
const L::Property<EntityRef> kModelBRNHead{"_eModelBRNHead:entity", nullptr, "control=entityref|caption=BRN head model", 0};
const L::Property<bool> kGameOverButton{"_tdummy:truth", nullptr,
                                        "control=button|msg=debug_game_over|name=Game over|caption=", 0};
const L::Property<bool> kLevelEndButton{"_tdummy2:truth", nullptr,
                                        "control=button|msg=debug_level_end|name=level end|caption=", 0};

namespace {

// The two debug names equal the msg= entries of the editor buttons above, which ties a button to
// its handler in Root.
constexpr ScriptMessage<void()> kDebugGameOver{"debug_game_over"};
constexpr ScriptMessage<void()> kDebugLevelEnd{"debug_level_end"};
constexpr ScriptMessage<void()> kPlay{"command_play"};
constexpr ScriptMessage<bool()> kIsPlaying{"command_is_playing:truth"};

const int32_t kMenuStart = 4;      // LOGICAL_INPUT_BUTTON___MENU_START
const int32_t kMenuAbilities = 7;  // LOGICAL_INPUT_BUTTON___MENU_ABILITIES
const int32_t kPlatformX360 = 2;
const float kGameOverFade = 2.0f;
const float kLevelEndFade = 0.2f;

// Looked up at each use instead of being kept, so the entity now in the library cell is the one
// asked.
EntityRef InputControl() {
  return CellPropertyRef<EntityRef>(InputLib::GetLibraryEntity(), inputlib::kInputCtrl.GetIndex()).Get();
}
EntityRef IngameMenuCtrl() { return MenuLibVariable(menulib::kIngameMenuCtrl).Get(); }
EntityRef AbilityMenuCtrl() { return MenuLibVariable(menulib::kAbilityMenuCtrl).Get(); }

// The answer of a question without arguments (false when nobody answers).
template <typename B>
bool Truth(B& b, const EntityRef& target, const ScriptMessage<bool()>& message) {
  // The default shapes the waiting loops: without an answer, the wait for a playing movie ends at
  // once, while the wait for the black screen goes on.
  bool answer = false;
  b.Ask(answer, target, message);
  return answer;
}

// Sets "enabled" on every graphics-effect controller of the effects library.
template <typename B>
void EnableEffects(B& b, bool enabled) {
  const auto effects = b.PropertyOf(EffectsLib::GetLibraryEntity(), effectslib::kGfxNodeList);
  // No earlier setting is remembered, so the pass with true also switches on controllers that were
  // off before the pass with false.
  for (int32_t i = 0; i < effects.Size(); ++i) b.PropertyOf(effects[i].Get(), kEnabledProperty) = enabled;
}

// Time and sound slow down linearly to a stop over nDuration real seconds;
// the sound level comes back at the end, time stays stopped.
struct FadeTime : L::Block<FadeTime> {
  // Must be greater than zero, because its reciprocal is taken below; the callers pass 2.0 and
  // 0.2.
  SCRIPT_ARG(float, nDuration);
  SCRIPT_LOCAL(float, nval);
  SCRIPT_LOCAL(float, nmastervol);
  SCRIPT_LOCAL(float, noneoverdur);
  int Body() {
    SCRIPT_BEGIN;
    nval = 1.0f;
    nmastervol = 0.0f;
    // Read once ahead of the loop, which overwrites the master volume. Reading it inside would
    // multiply an already lowered level again on each frame.
    SCRIPT_ASK(nmastervol, soundlib::SoundCtrlEntity(), soundctrl::kGetMasterVolume);
    // The share of the fade done per second: 2 seconds give 0.5, so a frame of 0.1 seconds lowers
    // nval by 0.05.
    noneoverdur = 1.0f / nDuration.Get();
    while (nval.Get() > 0.0f) {
      // Uses real time because the loop itself slows game time; steps measured in slowed time
      // would shrink along with it and the stop would keep receding.
      nval = nval.Get() - noneoverdur.Get() * BuiltinValueOf(kRealTimePassedValue);
      // Keeps the last step from sending a negative multiplier: 0.03 less 0.05 becomes 0, which
      // also ends the loop.
      if (nval.Get() < 0.0f) nval = 0.0f;
      SCRIPT_SEND(SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kSetTimeMultiplier, nval.Get());
      // Scales the level saved at the start: with 0.8 saved and nval at 0.25, the volume sent is
      // 0.2.
      SCRIPT_SEND(soundlib::SoundCtrlEntity(), soundctrl::kSetMasterVolume, nmastervol.Get() * nval.Get());
      SCRIPT_WAIT_FRAME();
    }
    // Restores the volume after the loop has waited one more frame at zero, so the sound does not
    // return in the same step that silences it.
    SCRIPT_SEND(soundlib::SoundCtrlEntity(), soundctrl::kSetMasterVolume, nmastervol.Get());
    SCRIPT_END;
  }
};

struct StateGameOver : L::Block<StateGameOver> {
  int Body() {
    SCRIPT_BEGIN;
    // Raised before the fade, so the game-over question already answers true during the two
    // seconds before the menu is activated.
    Property(kInGameOverMenuFlag) = true;
    // The body goes on when the called block has finished, so the menu is activated with time
    // already stopped.
    SCRIPT_CALL_LATENT(FadeTime, kGameOverFade);
    SCRIPT_SEND(IngameMenuCtrl(), menuingamectrl::kActivateGameoverMenu);
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnExit() { Property(kInGameOverMenuFlag) = false; }
};

struct StateLevelEnd : L::Block<StateLevelEnd> {
  int Body() {
    SCRIPT_BEGIN;
    // Sent ahead of the last-level test, so the final level is reported as completed too, followed
    // by the report for the whole game.
    SCRIPT_SEND(AchievementControl(), achievementctrl::kLevelCompleted);
    if (!Truth(*this, SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kIsLastLevelLoaded)) {
      // At 0.2 seconds the rate is 5 per second, so frames of 0.02 seconds each take off 0.1 and
      // the stop comes after about ten of them.
      SCRIPT_CALL_LATENT(FadeTime, kLevelEndFade);
      SCRIPT_SEND(IngameMenuCtrl(), menuingamectrl::kActivateLevelendMenu);
    } else {
      SCRIPT_SEND(AchievementControl(), achievementctrl::kGameCompleted);
      // This branch runs no FadeTime, so the master scene controller takes over without the time
      // multiplier having been lowered here.
      SCRIPT_SEND(SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kLastLevelComplete);
    }
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef AchievementControl() { return PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAchievementCtrl).Get(); }
};

struct StateEndMovie : L::Block<StateEndMovie> {
  SCRIPT_LOCAL(int32_t, isavegametype);
  SCRIPT_LOCAL(bool, tsaving);
  SCRIPT_LOCAL(EntityRef, ecutscenemovie);
  SCRIPT_LOCAL(EntityRef, egfxnode);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  int Body() {
    SCRIPT_BEGIN;
    isavegametype = 0;
    SCRIPT_CALL_FOR(isavegametype, projectlib::kGetSaveGameType);
    tsaving = false;
    // Asked before the black screen and the movie, so the scene is recorded whatever the movie
    // does. The save-game type and the scene's id say which entry is meant.
    SCRIPT_ASK(tsaving, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kSceneComplete, isavegametype.Get(),
               PropertyOf(CurrentScene(), scenescope::kSceneId).Get(), true);
    // The fade is polled once per frame after this, so the movie and the effects switch wait until
    // the screen is covered.
    SCRIPT_SEND(SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kFadeInBlackscreen);
    while (!Truth(*this, SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kIsBlackscreenFadedIn)) SCRIPT_WAIT_FRAME();
    ecutscenemovie = PropertyOf(CurrentScene(), scenescope::kEndCutsceneMovie).Get();
    // The first Get reads the local, the second the entity behind the reference. A scene without
    // an end movie skips the pause, the effects switch and the time reset together.
    if (ecutscenemovie.Get().Get()) {
      // The pause is requested in this entity's name and must be released with the same reference
      // further down.
      SCRIPT_SEND(SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kRequestPause, EntityRef(Self()));
      EnableEffects(*this, false);
      // The loop below asks straight away, so the movie has to report itself as playing once it
      // has handled this message; otherwise the wait ends at once.
      SCRIPT_SEND(ecutscenemovie.Get(), kPlay);
      while (Truth(*this, ecutscenemovie.Get(), kIsPlaying)) SCRIPT_WAIT_FRAME();
      EnableEffects(*this, true);
      SCRIPT_SEND(SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kUnrequestPause, EntityRef(Self()));
      // Puts time back to full speed after the pause is released, so the following state starts
      // its own fade from running time.
      SCRIPT_SEND(SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kSetTimeMultiplier, 1.0f);
    }
    // On this platform the level end is held until the game state control no longer reports
    // saving; on others the state changes without that wait.
    if (Builtin(kGetPlatformIdBuiltin) == kPlatformX360) {
      while (Truth(*this, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kIsSaving)) SCRIPT_WAIT_FRAME();
    }
    SCRIPT_ENTER_STATE(StateLevelEnd);
    SCRIPT_END;
  }
  EntityRef CurrentScene() {
    EntityRef scene;
    Ask(scene, SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kGetCurrentScene);
    return scene;
  }
};

// Tracks the open menus in a list, so that closing one menu does not end the state while another
// is still open. If menu A is open and B enters, the list is A, B; when A exits, B remains and the
// state holds; when B exits, the list is empty and the active state returns.
struct StateInMenu : L::Block<StateInMenu> {
  SCRIPT_ARG(EntityRef, eMenuCtrl);
  SCRIPT_LOCAL(ScriptList<EntityRef>, emenulist);
  SCRIPT_LOCAL(int32_t, iindex);
  int Body() {
    SCRIPT_BEGIN;
    // While this is set, MenuMayOpen in the active state refuses to open another menu.
    Property(kInIngameMenuFlag) = true;
    emenulist.Get().Clear();
    emenulist.Get().PushBack(eMenuCtrl.Get());
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnExit() {
    Property(kInIngameMenuFlag) = false;
    emenulist.Get().Clear();
  }
  // Adds without looking for a duplicate: a menu that enters twice has two entries and needs two
  // exits, since an exit erases one entry.
  void OnEnterMenu(EntityRef e) { emenulist.Get().PushBack(e); }
  // Defined below StateActive because its body names that state, which must be declared first.
  void OnExitMenu(EntityRef e);
};

struct StateActive : L::Block<StateActive> {
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(int32_t, iplayable);
  int Body() {
    SCRIPT_BEGIN;
    Property(kInIngameMenuFlag) = false;
    while (true) {
      // The button sends the same message that other code can send, so the checks on opening a
      // menu sit in the handler and hold for both.
      if (!InputHeld() && Pressed(kMenuStart)) SCRIPT_SEND(EntityRef(Self()), kShowIngameMenu);
      if (!InputHeld() && Pressed(kMenuAbilities)) SCRIPT_SEND(EntityRef(Self()), kShowAbilitiesMenu);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The menu lock or the platform's own overlay.
  bool InputHeld() {
    // Either condition alone blocks both buttons; the show messages themselves do not look at it.
    return SceneCtrlLibVariable(scenectrllib::kMenuInputLocked).Get() || MenuLibConsoleUiVisible().Get();
  }
  bool Pressed(int32_t button) {
    bool pressed = false;
    Ask(pressed, InputControl(), inputctrl::kIsButtonPressed, button);
    return pressed;
  }
  // A menu may open: none is entered and the main menu is not current.
  bool MenuMayOpen() {
    // The flag is tested first, which spares the question to the master scene controller while a
    // menu is open.
    if (Property(kInIngameMenuFlag).Get()) return false;
    // Starts true, so a question that gets no answer keeps the menu closed.
    bool inMainMenu = true;
    Ask(inMainMenu, SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kInMainMenu);
    return !inMainMenu;
  }
  void OnShowIngameMenu() {
    const bool open = MenuMayOpen();
    // Tested after the question has been asked, so a block abandoned in the meantime sends
    // nothing.
    if (Abandoned() || !open) return;
    HANDLER_SEND(IngameMenuCtrl(), menuingamectrl::kActivateIngameMenu);
  }
  void OnShowAbilitiesMenu() {
    const bool open = MenuMayOpen();
    if (Abandoned() || !open) return;
    // Minus one stands for no known hero. Playable 0 is a valid answer, so the test below is >= 0
    // and opens that hero's abilities; a negative value opens the menu without naming one.
    int32_t playable = -1;
    HANDLER_ASK(playable, InputControl(), inputctrl::kLastPlayablePressed);
    if (playable >= 0) {
      HANDLER_SEND(AbilityMenuCtrl(), menuactivation::kActivateSpecific, playable);
    } else {
      HANDLER_SEND(AbilityMenuCtrl(), menuactivation::kActivate);
    }
  }
  // Activating a menu does not change the state. The change happens here, when the menu reports
  // that it has opened, and the menu is passed on as the first list entry.
  void OnEnterMenu(EntityRef eMenuCtrl) { HANDLER_ENTER_STATE(StateInMenu, eMenuCtrl); }
  // Bound to the active state, so events that arrive during a menu or an ending are not handled
  // here and start no second ending.
  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t, float, EntityRef) {
    if (iEventId == kGameEventLevelEnd) HANDLER_ENTER_STATE(StateEndMovie);
    if (iEventId == kGameEventGameOver) HANDLER_ENTER_STATE(StateGameOver);
    if (iEventId != kGameEventCharacterDead) return;
    const auto heroes = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList);
    // A missing sender is turned away before the search, and a death outside the list of playable
    // characters, such as an enemy's, changes nothing.
    if (!eSender.Get() || heroes.Find(eSender) < 0) return;
    // Broadcast instead of entering the state directly, so other listeners hear of the game over
    // too. This controller is registered for the same event and enters StateGameOver when it comes
    // back.
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kBroadcastGameEvent, kGameEventGameOver, EntityRef(Self()), 0,
                 0.0f, EntityRef());
  }
};

void StateInMenu::OnExitMenu(EntityRef e) {
  const int32_t found = emenulist.Get().Find(e);
  // A menu that is not in the list is ignored, so a stray exit cannot close the state.
  if (found < 0) return;
  emenulist.Get().Erase(found);
  if (emenulist.Get().Size() == 0) HANDLER_ENTER_STATE(StateActive);
}

struct Root : L::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInIngameMenu(ScriptReply<bool> out) { out = Property(kInIngameMenuFlag).Get(); }
  void OnInGameoverMenu(ScriptReply<bool> out) { out = Property(kInGameOverMenuFlag).Get(); }
  void OnGetOverrideModel(ScriptReply<EntityRef> out, int32_t iCharacterType) {
    // Type 0 gives the KRV model, type 1 the BRN model, and other types an empty reference.
    out = iCharacterType == 0 ? Property(kModelKRV).Get() : iCharacterType == 1 ? Property(kModelBRN).Get() : EntityRef();
  }
  void OnGetElectricModel(ScriptReply<EntityRef> out) { out = Property(kModelBRNElectric).Get(); }
  void OnGetHeadModel(ScriptReply<EntityRef> out, int32_t) { out = Property(kModelBRNHead).Get(); }
  void OnInitializeLocal() {
    SceneCtrlLibVariable(scenectrllib::kLevelSceneCtrl) = EntityRef(Self());
    EntityRef kill;
    // The reference stays empty if the search gives no answer and is stored all the same,
    // replacing whatever node the library held before.
    HANDLER_ASK(kill, EntityRef(Self()), kFindNodeMessage, "KillNode");
    WorldLibVariable(worldlib::kKillNode) = kill;
  }
  void OnInitializeExternal() {
    const EntityRef self(Self());
    // Covers the three events that OnGameEvent tests; an event handled there also needs its number
    // here. The registration comes before the active state is entered.
    for (int32_t id : {kGameEventLevelEnd, kGameEventCharacterDead, kGameEventGameOver})
      HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener, id, self);
    HANDLER_SEND(gamestatelib::GameStateCtrlEntity(), gamestatectrl::kRegisterGameStateEventListener, self);
    HANDLER_ENTER_STATE(StateActive);
  }
  void OnDeinitialize() {
    const EntityRef self(Self());
    // Both registrations are withdrawn before the library entries are emptied, so the event
    // controllers drop this entity as a listener.
    HANDLER_SEND(gamestatelib::GameStateCtrlEntity(), gamestatectrl::kUnregisterGameStateEventListener, self);
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kUnregister, self);
    SceneCtrlLibVariable(scenectrllib::kLevelSceneCtrl) = EntityRef();
    WorldLibVariable(worldlib::kKillNode) = EntityRef();
  }
  void SendEvent(int32_t id) {
    // Goes straight to this entity and not through the event controller, so the debug buttons run
    // the level's own reaction without telling other listeners.
    HANDLER_SEND(EntityRef(Self()), gameeventctrl::kGameEvent, id, EntityRef(Self()), 0, 0.0f, EntityRef());
  }
  void OnDebugGameOver() { SendEvent(kGameEventGameOver); }
  void OnDebugLevelEnd() { SendEvent(kGameEventLevelEnd); }
};

}  // namespace

}  // namespace levelscenectrl

Script* RegisterLevelSceneCtrlScript(int moduleIndex) {
  using namespace levelscenectrl;
  // The enter message is bound twice: in the active state it opens the menu state, and in the menu
  // state it adds to the list.
  return RegisterScriptModule<LevelSceneCtrl>(
      ScriptModuleHeader("LevelSceneCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                    // 0
          On<&Root::OnInIngameMenu>(kInIngameMenu),                             // 1
          On<&Root::OnInGameoverMenu>(kInGameoverMenu),                         // 2
          On<&Root::OnGetOverrideModel>(kGetOverrideModel),                     // 3
          On<&Root::OnGetElectricModel>(kGetElectricModel),                     // 4
          On<&Root::OnGetHeadModel>(kGetHeadModel),                             // 5
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                // 6
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),          // 7
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                      // 8
          On<&Root::OnDebugGameOver>(kDebugGameOver),                           // 9
          On<&Root::OnDebugLevelEnd>(kDebugLevelEnd),                           // 10
          StateBlock<StateActive>("StateActive", kAccessPrivate),               // 11
          On<&StateActive::OnGameEvent>(gameeventctrl::kGameEvent),             // 12
          On<&StateActive::OnShowIngameMenu>(kShowIngameMenu),                  // 13
          On<&StateActive::OnShowAbilitiesMenu>(kShowAbilitiesMenu),            // 14
          On<&StateActive::OnEnterMenu>(kEnterMenu),                            // 15
          StateBlock<StateInMenu>("StateInMenu", kAccessPrivate),               // 16
          On<&StateInMenu::OnExitMenu>(kExitMenu),                              // 17
          On<&StateInMenu::OnEnterMenu>(kEnterMenu),                            // 18
          StateBlock<StateGameOver>("StateGameOver", kAccessPrivate),           // 19
          StateBlock<FadeTime>("FadeTime", kAccessPrivate),                     // 20
          StateBlock<StateEndMovie>("StateEndMovie", kAccessPrivate),           // 21
          StateBlock<StateLevelEnd>("StateLevelEnd", kAccessPrivate),           // 22
      });
}
