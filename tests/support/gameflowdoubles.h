#pragma once
// The game-flow doubles of the game modules' kit: the modules the input
// control and the vibration control talk to that are not written yet, each
// answering from test state and naming the issue that writes it, and the
// devices the input tests plug in (game controllers with a chosen product
// name, the platform node's console services).
//
// gameflowdoubles::Use(kit) registers every double at its module index,
// strict (before kit.Start()); after Start, Wire(kit) makes one entity of
// each and sets them in their libraries' cells; State() is what the doubles
// answer and what they were told.
#include <map>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "libs/adapter/gamecontroller.h"

class Entity;
class GameModuleKit;

namespace gameflowdoubles {

const char* const kReplacedByPlayers = "Game flow 2 (PlayerManager, PlayerCtrl)";
const char* const kReplacedByScenes = "the issue that writes the level and master scene controls (not filed yet)";
const char* const kReplacedByEvents = "the issue that writes the game-event control (not filed yet)";
const char* const kReplacedByLevels = "the levels and world issue (LevelProgressState)";
const char* const kReplacedByAudio = "the audio issue (SoundLib, SoundCtrl)";
const char* const kReplacedByEffects = "the effects issue (EffectsLib)";
const char* const kReplacedByTools = "the developer tools issue (SessionLogLib, SessionLogCtrl)";

// What the doubles answer and what they were told.
struct GameFlowState {
  // Scene controls.
  bool activatingScene = false;
  bool inMainMenu = false;
  bool inIngameMenu = false;
  bool inGameoverMenu = false;
  int showIngameMenuCount = 0;
  // The master scene control's pause requests and restarts: "pause",
  // "unpause", "restart".
  std::vector<std::string> masterCalls;
  // Player controls by player id (the manager's list by playable character).
  std::map<int, bool> inputActive;
  // Platform node.
  bool profileInitialized = false;
  bool yAxisInverse = false;
  int32_t enterButton = 10;
  std::vector<int32_t> signedInPads;
  // A controller's name is "pad <controller>"; the presence calls as
  // "context <id> <value> <controller>", "property <id> <value> <controller>"
  // and "update <id> <controller>".
  std::vector<std::string> presence;
  // GameEventCtrl: "<event id>" per broadcast.
  std::vector<std::string> broadcasts;
  // The master scene control's last playable and current scenes.
  Entity* lastPlayableScene = nullptr;
  Entity* currentScene = nullptr;
  // The game state control's neighbours, in order: "progress: unlock
  // <playable> <index> on|off", "progress: reset", "sound: master|effects|
  // voice|music <factor>", "effects: brightness|contrast|gamma|saturation
  // <value>", "log: ability <playable> <ability>", "log: checkpoint <id>",
  // "checkpoint: restore <name>", "node: <name> on|off", "listener: ...".
  std::vector<std::string> calls;
  // GameEventCtrl: "register <event id>" and "unregister <event id>".
  std::vector<std::string> listeners;
  // WarningWindowCtrl: "show <id>" and "hide" in order, the listener of the
  // last warning shown and what command_is_visible answers.
  std::vector<std::string> warnings;
  Entity* warningListener = nullptr;
  int32_t lastWarning = -1;
  bool warningVisible = false;
};
GameFlowState& State();

// Registers the doubles (strict) in place of SceneCtrlLib (13), MasterSceneCtrl
// (293), LevelSceneCtrl (296), PlayerLib (16), PlayerManager (269),
// PlayerCtrl (311), GameEventLib (5) and GameEventCtrl (37), and the builtin
// value "platform" (a platform node double). Clears State().
void Use(GameModuleKit& kit);
// The entities the libraries hold, made by Wire: the written settings state
// (not initialised: the test sends it initialize_local) and game state
// control (in GameStateLib, holding the settings state),
// the master scene control, the player manager with two player controls
// (ids 0 and 1) and the game-event control. withMaster: SceneCtrlLib holds
// the master scene control (the input control's per-frame state on PC runs
// only then); withLevel: and the level scene control.
struct Wired {
  Entity* settings = nullptr;
  Entity* gameState = nullptr;
  Entity* master = nullptr;
  Entity* level = nullptr;
  Entity* manager = nullptr;
  Entity* playerCtrl[2] = {nullptr, nullptr};
  Entity* events = nullptr;
  Entity* platform = nullptr;
};
Wired Wire(GameModuleKit& kit, bool withMaster = true, bool withLevel = true);

// The neighbours of the game state control, strict (before kit.Start()):
// LevelProgressState (91), SoundLib (1) and SoundCtrl (208), EffectsLib
// (22), SessionLogLib (15) and SessionLogCtrl (263); with the menu doubles
// below for the warning window.
void UseGameState(GameModuleKit& kit);
// After Wire: one of each in its library (the level progress state, not
// initialised, in the game state control), and the test types below.
struct GameStateWired {
  Entity* progress = nullptr;
  Entity* sound = nullptr;
  Entity* sessionLog = nullptr;
};
GameStateWired WireGameState(GameModuleKit& kit, const Wired& w);
// A checkpoint (answers command_restore_checkpoint), a stream block with its
// id (command_get_ID), an ability node (command_set_ability_state) and a
// listener.
Entity* MakeCheckpoint(GameModuleKit& kit, const char* name);
Entity* MakeStreamBlock(GameModuleKit& kit, const char* name, int32_t id);
Entity* MakeAbilityNode(GameModuleKit& kit, const char* name);
// A game-state event listener: "listener: startup started|startup complete|
// saving started|save complete <code>|loading started|load complete <code>|
// ability unlocked".
Entity* MakeListener(GameModuleKit& kit, const char* name);
// The menu doubles (strict, before kit.Start()): MenuLib (18) with its
// fourteen properties (the console-UI flag g_tConsoleUiVisible at 9, the
// warning window g_eWarningWindowCtrl at 13) and WarningWindowCtrl (80),
// which records in State(). WireMenu makes the window and sets it in MenuLib;
// CloseWarning answers the last warning's listener as the window does.
const char* const kReplacedByMenus = "the issue that writes the menu library and the warning window (not filed yet)";
void UseMenuDoubles(GameModuleKit& kit);
Entity* WireMenu(GameModuleKit& kit);
void CloseWarning(GameModuleKit& kit, bool accept);

// A game controller of the platform's list with a chosen product name, its
// buttons and sticks set by the test and applied at the next controller
// update (UpdateGameControllers).
class FakeGameController : public GameController {
public:
  FakeGameController(const char* productName, bool connected);
  void Update(bool force) override;
  void SetConnected(bool connected) { m_pendingConnected = connected; }
  void SetButton(int32_t button, bool down);
  void SetStick(int32_t stick, float x, float y);

private:
  bool m_pendingConnected;
  bool m_pending[kGamepadButtonCount] = {};
  float m_pendingSticks[kGamepadStickCount][2] = {};
};
// Appends a fake controller to the platform's list (the list owns it).
FakeGameController* AddFakeController(const char* productName, bool connected);

}  // namespace gameflowdoubles
