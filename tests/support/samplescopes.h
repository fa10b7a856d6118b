#pragma once
// The sample scene's scopes: the scene's content under the master scope
// ("master scope", a SceneScope without parent scope, scene id
// SCENE_ID___GAME_ESSENTIALS), which activates itself when the scene plays
// and initialises the hierarchy below it (every initialize_local, then every
// initialize_external, in child order), with the scene's settings ("scene
// settings", the cameras' far clip) after the content, then the master scene
// control with its black screen, load screen and debug text and, last, the two
// scene scopes the master scene control activates one at a time: the main
// menu's ("MainMenu", scene id 0) and the first level's ("Level01", 1),
// each a load block with a fragment and a block file of its own (a group
// that will hold the scene's content, empty for now). Groups stay beside
// the master scope, out of its walk: the level triggers', which the game
// objects start once they have logged what the walk made, and the lever's
// (and the other set pieces'), which the game objects initialise once the
// hero comes near.
#include <cstdint>
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"

class Node;
class SampleNodeMaker;

const char* const kSampleMasterScopeName = "master scope";
const char* const kSampleSceneSettingsName = "scene settings";
// Neither the main menu's id nor a level's: the master scene control takes
// a scope of those for the scene to activate.
const int32_t kSampleMasterSceneId = 20;
// The far clip the scene settings give every camera: the cameras' own.
const float kSampleSceneFarClip = 1000.0f;

// The master scene control (made among the game objects, moved into the
// master scope after the settings), its black screen (faded in and out over
// kSampleBlackScreenFadeDuration seconds each way around each activation),
// its load screen (a group holding "LoadingText") and its debug text box.
const char* const kSampleSceneControlName = "master scene control";
const char* const kSampleBlackScreenName = "black screen";
const float kSampleBlackScreenFadeDuration = 0.5f;
const char* const kSampleLoadScreenName = "load screen";
const char* const kSampleDebugTextBoxName = "debug text";
// The loading text in white; the debug text in cyan, its box's left and top
// anchors.
const Vector kSampleLoadingTextColour(1.0f, 1.0f, 1.0f);
const Vector kSampleDebugTextColour(0.0f, 1.0f, 1.0f);
const float kSampleDebugTextAnchors[2] = {0.1f, 0.12f};

// The scene scopes below the master scope, in their order.
struct SampleSceneScope {
  const char* name;
  int32_t sceneId;
  // The load block's fragment; its block files lie beside its derived file
  // under the name's ".block" form.
  const char* fragmentPath;
};
const SampleSceneScope kSampleSceneScopes[] = {
    {"MainMenu", 0, "/fragments/mainmenu.fragment"},
    {"Level01", 1, "/fragments/level01.fragment"},
};
const int kSampleSceneScopeCount = static_cast<int>(sizeof(kSampleSceneScopes) / sizeof(kSampleSceneScopes[0]));
// The first fixed id of the scopes' fragments' own nodes, apart from the
// scene's.
const uint32_t kSampleScopeFragmentIds = 50001;

// Moves every node of the scene but the two groups above under a new master
// scope, in their order (the scope first among the scene's children, so the
// nodes keep their order in the scene), then adds the scene settings and the
// scene scopes, writing each scope's fragment. Call it last, once every
// builder has added its nodes.
bool AddSampleScopes(SampleNodeMaker& maker, Node* scene);
// Each scene scope's block header file (the block holds its fragment); after
// AddSampleScopes has written the fragments.
bool WriteSampleScopeBlocks();
// Takes the main menu's scope out of the scene that AddSampleScopes made:
// the level scene, whose master scene control (finding no main menu)
// activates the first level as play starts, without the black screen.
bool RemoveSampleMainMenuScope(Node* scene);
// The files the two above write, as data/ holds them.
std::vector<std::string> SampleScopeFiles();
// The fragment of the subtree below root (sampledata.cpp writes it, as the
// scene's).
bool WriteSampleScopeFragment(const char* path, Node* root, const char* name);
