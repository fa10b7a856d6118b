#pragma once
// The sample's developer tools, a group "debug tools" among the game
// objects (so that their initialisation reaches it): the character debug
// switches (CharacterDebug, all off, so the fight plays as without them),
// an AI debug box (AIDebug) with its background sprite, both 2D and shown
// by nothing, a build selector (BuildSelector) with the build flags 3
// holding the crate fragment, a temporary folder (TempFolder) with one child
// that the scene's start throws away, and the camera gun (DebugCameraTool)
// with the control set-up it finds by name, "ControlSetup" ("Fire" on
// kSampleFireKey), and the physics world it finds by name, "Physicsworld".
// The gun shoots its boxes only while Fire is held (data/input/camgun.input).
#include "libs/toolbox/vector.h"

class Node;

extern const char* const kSampleDebugToolsName;
extern const char* const kSampleBuildSelectorName;
extern const char* const kSampleTempFolderName;
extern const char* const kSampleCameraGunName;
extern const char* const kSampleFireKey;
// The gun's box launch speed: a slow lob that comes to rest on the ground a
// few metres before the camera, short of the hero it looks at.
const float kSampleCameraGunSpeed = 1.5f;

// Adds the group under the game objects, the selector's crate showing the
// crate fragment at cratePath; false when a node cannot be made.
bool AddSampleDebugTools(Node* gameObjects, const char* cratePath);
