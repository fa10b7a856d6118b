#pragma once
// The sample scene's scope: the scene's content under the master scope
// ("master scope", a SceneScope without parent scope, scene id
// SCENE_ID___GAME_ESSENTIALS), which activates itself when the scene plays
// and initialises the hierarchy below it (every initialize_local, then every
// initialize_external, in child order), with the scene's settings ("scene
// settings", the cameras' far clip) as its last child. Two groups stay
// beside it, out of its walk: the level triggers', which the game objects
// start once they have logged what the walk made and listen for the scene's
// activation (their start trigger announces it), and the lever's, which the
// game objects initialise once the hero comes near it.
#include <cstdint>

class Node;
class SampleNodeMaker;

const char* const kSampleMasterScopeName = "master scope";
const char* const kSampleSceneSettingsName = "scene settings";
// Neither the main menu's id nor a level's: the master scene control takes
// a scope of those for the scene to activate.
const int32_t kSampleMasterSceneId = 20;
// The far clip the scene settings give every camera: the cameras' own.
const float kSampleSceneFarClip = 1000.0f;

// Moves every node of the scene but the two groups above under a new master
// scope, in their order (the scope first among the scene's children, so the
// nodes keep their order in the scene), then adds the scene settings. Call
// it last, once every builder has added its nodes.
bool AddSampleScopes(SampleNodeMaker& maker, Node* scene);
