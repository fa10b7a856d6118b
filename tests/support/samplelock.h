#pragma once
// The sample's lock, some metres west of the hero as he starts (behind him
// and to his right, away from where the characters go): in the scene's group
// "lock group", a use fragment node ("lock", TriggerUseFragment, for
// Korvane, allowed in combat, three pins of set-up heights 4, 2, 2) showing
// the fragment file that holds its use trigger ("TriggerUse", a PICK_LOCK
// trigger volume that reactivates never), and beside it the lock-pick
// controller ("lockpick", LockpickCtrl) with its shaker ("ShakerCtrl") and
// its lock scene ("lock scene", disabled until an attempt shows it), high
// above the level: the cylinder with its front ("cam_start"), back
// ("cam_end") and pick, ten pins with their segments ("cam_middle", nine red
// pins each) and key pins ("pin_start"), their springs ("Springs"), the
// background sprite "BG" (kSampleLockBackgroundColour, wider than the
// screen), the HUD root with the help button and the set-pin prompt, and the
// two cameras looking at the pins. As the lever, the lock sets itself up
// only once the hero comes near it (samplecharacters_qrx.cpp), and only then
// does its trigger volume, written without a body, get the body of a
// trigger; the runs that never go there keep their seeded fight. The
// keyboard map binds BACKSPACE to MENU_BACK, the lock-pick game's give-up
// button, and Q to PLAYER_SPECIAL_ATTACK_1, its set button.
#include <cstdint>

#include "libs/toolbox/vector.h"

class Node;
class SampleNodeMaker;

const Vector kSampleLockPosition(-8.1f, 1.42f, -3.2f);  // the trigger volume's centre
const Vector kSampleLockAreaSize(2.0f, 2.0f, 2.0f);
const int32_t kSampleLockSegments = 3;
const int32_t kSampleLockPinHeights[3] = {4, 2, 2};
// Where the lock scene stands, far above anything the game camera shows.
const Vector kSampleLockScenePosition(0.0f, 200.0f, 0.0f);
// The background sprite: its colour on the white middle of the flare
// texture, its size as a part of the render buffer (wider than it).
const Vector kSampleLockBackgroundColour(0.2f, 0.45f, 0.3f);
const float kSampleLockBackgroundRelativeWidth = 1.25f;
const float kSampleLockBackgroundRelativeHeight = 1.0f;
// The keys bound to MENU_BACK and PLAYER_SPECIAL_ATTACK_1 (DirectInput scan
// codes of BACKSPACE and Q).
const int32_t kSampleBackKeyCode = 14;
const int32_t kSampleSetPinKeyCode = 16;

// The lock's fragment file, its nodes counted from kSampleLockTriggerIds
// (made under scratch and gone after), the scene's fragment node showing it
// and the controller with its scene, counted from kSampleLockIds; false
// when a node cannot be made or set or the file is not written.
const char* const kSampleLockPath = "/fragments/lock.fragment";
const uint32_t kSampleLockTriggerIds = 64001;
const uint32_t kSampleLockIds = 63001;
bool AddSampleLock(Node* scene, Node* scratch);
// Writes the fragment file from the nodes below root (sampledata.cpp).
bool WriteSampleLockFragment(Node* root);
// The bindings of MENU_BACK and PLAYER_SPECIAL_ATTACK_1 in the input rig's
// keyboard map.
bool AddSampleLockBindings(Node* rig);
