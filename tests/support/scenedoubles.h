#pragma once
// The doubles of what the master scene controller (game/levels/
// masterscenectrl_qrx.cpp) talks to that is not written yet: the scene
// library and scene scopes, the
// black screen's fade, the button pulsate control, the movie control, the
// tutorial notices, the camera and effects libraries and the stream block
// manager; and recording stand-ins for the written game state and
// script-update controls. Each records what it is told, in order, as one
// line of Log() ("fade in", "level1 activate" ...), and so does the written
// game-event control ("event 2 level1 from master 0 0.00", "listen 600
// master", "flush": what reaches it from elsewhere), and the written sound
// controller ("volume 0.80" for each master volume it is given; the game
// state stand-in answers the player's setting).
//
// Use(kit) registers them (strict, before kit.Start()) with the menu
// library's double (gameflowdoubles::UseMenuDoubles); after Start, Wire(kit)
// makes one entity of each control and sets them in their libraries.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/gamemodules.h"

class Entity;
class GameModuleKit;
class LoadBlock;

namespace scenedoubles {

const char* const kReplacedByScenes = "the issue that writes the scene scopes and the scene library (not filed yet)";
const char* const kReplacedByMenus = "the menus and HUD issue (fades, movies, notices, pulsate)";
const char* const kReplacedByStreaming = "the issue that writes the stream blocks (not filed yet)";
const char* const kStandIn = "nothing (a recording stand-in of a written control, for isolation)";

// What the doubles were told, in order.
std::vector<std::string>& Log();
// The lines of Log() that begin with prefix, in order.
std::vector<std::string> LogWith(const std::string& prefix);

// What the doubles answer.
struct SceneState {
  // GameStateCtrl: (save type, scene id) complete; (hero, ability) unlocked.
  std::set<std::pair<int32_t, int32_t>> scenesComplete;
  std::set<std::pair<int32_t, int32_t>> abilitiesUnlocked;
  // GameStateCtrl: the player's master volume setting it answers.
  float masterSetting = 1.0f;
  // ScreenFadeCtrl: how far the fade moves at each command_is_faded_in or
  // command_is_faded_out (asked once a frame).
  float fadeStep = 0.25f;
  // StreamBlockManager: the block it answers for loading.
  Entity* streamBlock = nullptr;
};
SceneState& State();

// The entities Wire makes.
struct Wired {
  Entity* masterScope = nullptr;  // a plain SceneScope node under the scene root
  Entity* fade = nullptr;          // ScreenFadeCtrl
  Entity* events = nullptr;        // the written GameEventCtrl, started (GameEventLib)
  Entity* sound = nullptr;         // the written SoundCtrl (SoundLib), on a SoundSystemNode
  Entity* pulsate = nullptr;       // MenuButtonPulsate (MenuLib)
  Entity* gameState = nullptr;     // the GameStateCtrl stand-in (GameStateLib)
  Entity* updates = nullptr;       // the ScriptUpdateCtrl stand-in (ScriptUpdateLib)
  Entity* streamManager = nullptr; // StreamBlockManager (WorldLib)
};

void Use(GameModuleKit& kit);
Wired Wire(GameModuleKit& kit);
// The scene library's double alone (strict, before kit.Start()), for tests
// that run the written master scene controller without scenes: its
// variables g_eMasterScope, g_eMasterSceneCtrl and g_eLevelSceneCtrl at
// cells 0 to 2, g_eMainMenuSceneCtrl, g_eSceneCtrlList, g_tMenuInputLocked
// and g_tIngameMenuOpen, and LockMenuInput (logged "lock true|false").
void UseSceneCtrlLib(GameModuleKit& kit);
// The SceneScope double alone (strict, before kit.Start()): logs "<name>
// activate|deactivate|finalize|fix"; a load block among them loads when
// finalized and unloads when deactivated.
void UseSceneScope(GameModuleKit& kit);

// The fragment every scene's block loads (the test adds it to its
// characterrootdoubles::FragmentsDouble; blocks load it in file mode).
const char* const kSceneFragment = "/levels/scene.fragment";
// A scene: a SceneScope on a load block under the master scope, with its id,
// listed in ProjectLib's scene list. Its block loads when the controller
// finalizes it (or Load below) and unloads when it is deactivated. While its
// "kitLoadingDone" is false it answers command_is_loading_done false.
Entity* MakeScene(GameModuleKit& kit, const Wired& w, const char* name, int32_t sceneId);
// A plain (non-load-block) scope under parent (the scene root when null).
Entity* MakePlainScope(GameModuleKit& kit, const char* name, Entity* parent, int32_t sceneId = -1);
// Lists a scope in ProjectLib's scene list, where GetScene finds it by id.
void ListScene(Entity* scene);
// Loads or unloads a scene's block at once (the scene root's current scene).
void Load(Entity* scene);
void Unload(Entity* scene);
// A movie (MoviePlayerCtrl double): plays from command_play until its
// "kitPlaying" is cleared; logs "movie play <name>" and "movie skip
// true|false". Use registers it; UseMovie registers it alone (strict,
// before kit.Start()).
void UseMovie(GameModuleKit& kit);
Entity* MakeMovie(GameModuleKit& kit, const char* name);
// A tutorial notice (PlayerTutotialHUD double) under parent: logs
// "<name> show <text slot> <player>".
Entity* MakeNotice(GameModuleKit& kit, const char* name, Entity* parent);
// A stream block double: logs "streamblock load".
Entity* MakeStreamBlock(GameModuleKit& kit, const char* name);

}  // namespace scenedoubles
