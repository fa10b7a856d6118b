#pragma once
// The scene set-up of the master scene controller (game/levels/
// masterscenectrl_qrx.cpp): the written scene library, scene scopes, stream
// block manager and screen fade, and doubles of what it talks to that is
// not written yet: the button pulsate control, the camera and effects
// libraries; and
// recording stand-ins for the written game state and script-update
// controls. Each double records what it is told, in order, as one line of
// Log() ("fade in", "movie play intro" ...), and so does what reaches the
// written modules from elsewhere: the screen fade ("fade in", "fade out",
// "fade value 1.00"), the scene scopes ("level1 activate",
// "level1 deactivate", "level1 finalize", "level1 fix"), the stream block
// manager ("streamblock for loading true"), the game-event control ("event 2
// level1 from master 0 0.00", "listen 600 master", "flush") and the sound
// controller ("volume 0.80" for each master volume it is given; the game
// state stand-in answers the player's setting) and the tutorial notices
// ("korvane show 51 0").
//
// Use(kit) registers the doubles (strict, before kit.Start()); after Start,
// Wire(kit) makes the master scope and one entity of each control and sets
// them in their libraries.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/gamemodules.h"

class Entity;
class GameModuleKit;
class LoadBlock;

namespace scenedoubles {

const char* const kReplacedByMenus = "the menus and HUD issue (fades, movies, notices, pulsate)";
const char* const kFileModeStreamBlock = "nothing (a stream block that loads in file mode, where the engine's refuses manual loads)";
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
  // GameStateCtrl: the checkpoint it answers to get_checkpoint.
  Entity* checkpoint = nullptr;
  // GameStateCtrl: the player's subtitle setting.
  bool subtitles = false;
};
SceneState& State();

// The entities Wire makes.
struct Wired {
  Entity* masterScope = nullptr;  // the master SceneScope under the scene root, started
  Entity* fade = nullptr;          // the written ScreenFadeCtrl, active
  Entity* events = nullptr;        // the written GameEventCtrl, started (GameEventLib)
  Entity* sound = nullptr;         // the written SoundCtrl (SoundLib), on a SoundSystemNode
  Entity* pulsate = nullptr;       // MenuButtonPulsate (MenuLib)
  Entity* gameState = nullptr;     // the GameStateCtrl stand-in (GameStateLib)
  Entity* updates = nullptr;       // the ScriptUpdateCtrl stand-in (ScriptUpdateLib)
  Entity* streamManager = nullptr; // the written StreamBlockManager (WorldLib)
};

void Use(GameModuleKit& kit);
Wired Wire(GameModuleKit& kit);
// The fragment every scene's block loads (the test adds it to its
// characterrootdoubles::FragmentsDouble; blocks load it in file mode).
const char* const kSceneFragment = "/levels/scene.fragment";
// A scene: a SceneScope on a load block under the master scope, with its id,
// started: listed in ProjectLib's scene list, registered with the master
// scope and deactivated. Activated, it loads its block with a callback (the
// block pending until FinishPendingLoad) and applies it when finalized; it
// unloads when it is deactivated.
Entity* MakeScene(GameModuleKit& kit, const Wired& w, const char* name, int32_t sceneId);
// A plain (non-load-block) scope under parent, started (registered with the
// parent); under the scene root and not started when parent is null.
Entity* MakePlainScope(GameModuleKit& kit, const char* name, Entity* parent, int32_t sceneId = -1);
// What the graphics device's show-frame callback does in a run: the pending
// file-mode block load arrives and calls its callback back.
void FinishPendingLoad();
// Lists a scope in ProjectLib's scene list, where GetScene finds it by id.
void ListScene(Entity* scene);
// Loads or unloads a scene's block at once (the scene root's current scene).
void Load(Entity* scene);
void Unload(Entity* scene);
// A movie: the written MoviePlayerCtrl on the engine's movie player, with
// the repository's sample movie (in a temporary folder made the current
// one) and the kit's graphics device, initialised. Nothing draws it, so
// from command_play it plays until EndMovie stops it (its sequence then
// ends two frames later). What reaches it from elsewhere is logged as
// "movie play <name>" and "movie skip true|false"; Use watches for it,
// UseMovie alone.
void UseMovie(GameModuleKit& kit);
Entity* MakeMovie(GameModuleKit& kit, const char* name);
bool MoviePlays(GameModuleKit& kit, Entity* movie);
void EndMovie(GameModuleKit& kit, Entity* movie);
// A written tutorial notice (PlayerTutotialHUD, not initialised: it rests in
// its root) under parent; each show that reaches it is logged as
// "<name> show <text slot> <player>".
Entity* MakeNotice(GameModuleKit& kit, const char* name, Entity* parent);
// A stream block that loads in file mode ("Load" logs "streamblock load"
// and answers true; the test calls back), registered with the manager.
Entity* MakeStreamBlock(GameModuleKit& kit, const Wired& w, const char* name, bool sceneStart);

}  // namespace scenedoubles
