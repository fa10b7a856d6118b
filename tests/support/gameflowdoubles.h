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
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "game/gamemodules.h"
#include "libs/adapter/gamecontroller.h"

class Entity;
class GameModuleKit;

namespace gameflowdoubles {

// PlayerCtrl is written; the input and manager tests keep this recording
// double apart from it (the player controller's own tests take the module).
const char* const kPlayerCtrlStandIn = "nothing (PlayerCtrl is written; a recording stand-in for isolation)";
// GameStateCtrl is written; the tutorial tests answer tutorials and abilities
// from State() with this stand-in (UseGameStateStandIn).
const char* const kGameStateCtrlStandIn = "nothing (GameStateCtrl is written; a stand-in answering from State())";
const char* const kReplacedByGfxNodes = "Triggers 4 (FXGfxEffectCtrl)";
const char* const kReplacedByCollisionBase = "the issue that writes CollisionBase (not filed yet)";

// What the doubles answer and what they were told.
struct GameFlowState {
  // The written level scene control: the in-game menu requests it was sent.
  int showIngameMenuCount = 0;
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
  // PlayerCtrl: "<name> <message> <arguments>" per command it was told.
  std::vector<std::string> playerCtrlCalls;
  // What reaches the written GameEventCtrl: "<event id>" per broadcast,
  // "<event id> <listener name>" per listener registration.
  std::vector<std::string> broadcasts;
  // The game state control's neighbours, in order: "progress: unlock
  // <playable> <index> on|off", "progress: reset", "sound: master|effects|
  // voice|music <factor>", "effects: brightness|contrast|gamma|saturation
  // <value>", "log: ability <playable> <ability>", "log: checkpoint <id>",
  // "log: enter|leave <area> <character>",
  // "checkpoint: restore <name>", "node: <name> on|off", "listener: ...".
  std::vector<std::string> calls;
  std::vector<std::string> listeners;
  // What reaches the written GameEventCtrl, in order: "register <event id>"
  // and "unregister <event id>" per listener registration and removal.
  std::vector<std::string> listenerCalls;
  // What senders asked the written warning window (WireWarningWindow
  // watches it), in order: "show <id>" and "hide"; the listener of the last
  // warning shown.
  std::vector<std::string> warnings;
  Entity* warningListener = nullptr;
  // The GameStateCtrl stand-in: the (playable, row) tutorials seen and
  // (playable, ability) abilities unlocked.
  std::set<std::pair<int32_t, int32_t>> tutorialsSeen;
  std::set<std::pair<int32_t, int32_t>> abilitiesUnlocked;
  // What it answers per playable character: the abilities unlocked and
  // unlockable, the pickups unlocked and unlockable; whether a save runs
  // (it stands in for the platform control too where a test sets it there,
  // and the platform double answers the written control's question with it);
  // "register <name>" and "unregister <name>" per game-state listener call.
  std::map<int32_t, int32_t> abilitiesUnlockedCount, abilitiesUnlockableCount;
  std::map<int32_t, int32_t> pickupsUnlockedCount, pickupsUnlockableCount;
  bool saving = false;
  std::vector<std::string> gameStateListenerCalls;
  // The InputCtrl stand-in: each player's meta device (-1 when none) and
  // the device button bound to a (meta device, logical button, priority)
  // (-1 none; priority 0 primary, 1 secondary), which it also binds.
  std::map<int32_t, int32_t> playerMetaDevices;
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> deviceButtons;
  // The sound system node: each listener count it was given.
  std::vector<int32_t> soundListeners;
  // The written LevelSceneCtrl: the character types it was asked an
  // override model for.
  std::vector<int32_t> overrideModelsAsked;
};
GameFlowState& State();

// Registers the doubles (strict) in place of PlayerCtrl (311, a recording
// stand-in) and CollisionBase (145), and the builtin value "platform" (a platform node
// double); the written SceneCtrlLib (13), MasterSceneCtrl (293) and
// game-event control stay, what reaches the control noted in State(). Clears
// State().
void Use(GameModuleKit& kit);
// Notes what reaches the written LevelSceneCtrl (296) in State() (the
// in-game menu requests, the override models asked). Clears State().
void UseLevelSceneCtrl(GameModuleKit& kit);
// Registers the GameStateCtrl stand-in (90) in place of the written control:
// it answers tutorials and abilities from State().tutorialsSeen and
// abilitiesUnlocked, the ability and pickup counts and "command_is_saving"
// from State(), and records what it is told there (before kit.Start()).
void UseGameStateStandIn(GameModuleKit& kit);
// Registers the InputCtrl stand-in (100) in place of the written control:
// it answers the players' meta devices and the bound device buttons from
// State() and binds buttons there (before kit.Start()); MakeInputCtrlStandIn
// (after) makes one and sets it in InputLib.
void UseInputCtrlStandIn(GameModuleKit& kit);
Entity* MakeInputCtrlStandIn(GameModuleKit& kit);
// The entities the libraries hold, made by Wire: the written settings state
// (not initialised: the test sends it initialize_local) and game state
// control (in the written GameStateLib, holding the settings state), the
// written master scene control (not initialised: it answers from its
// properties and the scene root), the written player manager (held by the written
// PlayerLib; not initialised) with two player controls (ids 0 and 1), the
// sound system node and the written game-event control, started. withMaster: SceneCtrlLib holds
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
  Entity* sound = nullptr;
};
Wired Wire(GameModuleKit& kit, bool withMaster = true, bool withLevel = true);

// The neighbours of the game state control, strict (before kit.Start()):
// the written LevelProgressState (91), whose unlocks and resets are
// recorded ("progress: unlock 0 3 on", "progress: reset"), a GFX node (FXGfxEffectCtrl, 58: the picture
// settings the written EffectsLib forwards to it are recorded as "effects:
// brightness 0.5"), and the engine's sound nodes for the written sound controller, whose volume
// messages are recorded ("sound: master 1").
void UseGameState(GameModuleKit& kit);
// After Wire: one of each in its library (the level progress state, not
// initialised, in the game state control; the written session log, started
// with its file in the kit's temporary folder), and the test types below.
struct GameStateWired {
  Entity* progress = nullptr;
  // The GFX node in EffectsLib's list.
  Entity* gfx = nullptr;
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
// The scene's warning window (after Start): the written WarningWindowCtrl,
// entered in MenuLib (g_eWarningWindowCtrl), over its menu window with the
// description, accept and cancel text boxes, set up and initialised as the
// scene does; what reaches it from elsewhere is noted in State().warnings.
// The player answers a warning with Select or Back through the input
// control. ShownWarningText is the description's text slot of the
// warning shown (which tells the warnings apart), -1 while none is shown.
struct WarningWindow {
  Entity* ctrl = nullptr;
  Entity* window = nullptr;
  Entity* description = nullptr;
  Entity* accept = nullptr;
  Entity* cancel = nullptr;
};
WarningWindow WireWarningWindow(GameModuleKit& kit);
int32_t ShownWarningText(GameModuleKit& kit, const WarningWindow& warnings);
// Contacts (after Wire): a physics actor whose owner is a collision node
// ("CollisionBase") with character as its collision owner; and a contact
// of two actors delivered to a trigger's CollisionContactAdded (added) or
// CollisionContactRemoved.
Entity* MakeContactActor(GameModuleKit& kit, Entity* character, const char* name);
// Wire also registers "GameFlowSequenceDouble": a property sequence node's
// relPlayPos with its Play and Stop (counted by the kit's message log).
void SendContact(GameModuleKit& kit, Entity* trigger, Entity* actorA, Entity* actorB, bool added);
// The contact sender alone (Wire makes it too): a contact of two actors with
// a normal delivered to target as the physics layer delivers it, as
// CollisionContactAdded, CollisionContactRemoved or a controller's
// CollisionResponse (whose answer is dropped).
enum class ContactKind { kAdded, kRemoved, kResponse };
void UseContactSender(GameModuleKit& kit);
void SendContact(GameModuleKit& kit, Entity* target, ContactKind kind, Entity* actorA, Entity* actorB, const Vector& normal);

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

// --- The audio set-up, for the sound definition and sound action tests
// (before kit.Start(); the test registers the engine's sound node types and
// runs a sound system; SoundLib, SoundCtrl, SoundGrp, SpeakLib, SpeakCtrl and
// the subtitle box SubtitleHUD are the written ones). What reaches them from
// elsewhere is logged in AudioLog() as "<name>: <message>(<args>)".
namespace gameflowdoubles {
void UseAudioDoubles(GameModuleKit& kit);
struct AudioWired {
  Entity* soundCtrl = nullptr;
  Entity* defaultGroup = nullptr;
  std::vector<Entity*> pool;
  Entity* speakCtrl = nullptr;
  Entity* subtitles = nullptr;
};
// After Start: a level ("level" under the scene root) holding the standard
// groups ("MasterSoundGroup", "EffectsGroup", "VoiceGroup", "MusicGroup",
// written SoundGrp nodes) and, two levels down, the written SoundCtrl with
// reserve pooled controllers, started (it enters itself in SoundLib;
// EffectsGroup is its default group); the written speech controller (not
// started) in SpeakLib,
// the written subtitle box, initialised (it enters itself in PlayerLib).
AudioWired WireAudio(GameModuleKit& kit, int reserve);
// A subtitle node (the engine's SubtitleSlot) that has subtitles for every
// sound and answers the line in its "audioKitSubtitleLine" (0).
Entity* MakeSubtitleNode(GameModuleKit& kit, const char* name);
// Hands the subtitle node to the box (null: none), as its register does.
void SetSubtitleSlot(GameModuleKit& kit, const AudioWired& audio, Entity* slot);
std::vector<std::string>& AudioLog();
}  // namespace gameflowdoubles
