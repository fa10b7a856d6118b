#pragma once
// The sample's lever, a couple of metres to the hero's right as he starts
// (south-west of him, away from where the characters go): in the scene's
// group "lever group", a use fragment node ("lever", TriggerUseFragment, for
// Korvane, allowed in combat) showing the fragment file that holds its use
// trigger ("TriggerUse", a PULL_LEVER trigger volume that reactivates never)
// and the lever's three looks, one box each at one place, lit from within
// like the signal boxes: the glowing one (yellow) while the hero may pull
// it, the active one (green, the handle the pull turns) while he pulls, the
// passive one (red) once pulled. The game objects initialise the lever's
// hierarchy once the hero comes near it (samplecharacters_qrx.cpp) and only
// then give its volume, written without a body, the body of a trigger: the
// trigger's set-up draws from the shared random generator and a body more
// changes the order of the physics world's contacts, and the runs that never
// go there keep their seeded fight as it was. The hero's
// graph has the pull's state ("pull lever", ANIMATION_STATE 15, the block
// clip played once) with the progress event at kSampleLeverProgressEvent and
// the loop between kSampleLeverLoopStart and kSampleLeverLoopEnd, where the
// trigger holds the pull while the use control is down; and the keyboard
// map binds E to the use control.
#include <cstdint>

#include "libs/toolbox/vector.h"

class Node;
class SampleNodeMaker;

const Vector kSampleLeverPosition(-5.9f, 1.42f, -5.3f);  // the trigger volume's centre
const Vector kSampleLeverAreaSize(2.0f, 2.0f, 2.0f);
// Where the looks stand: beyond the volume on the hero's way to it, so that
// the camera behind him sees them to his right.
const Vector kSampleLeverModelPosition(-6.7f, 1.3f, -5.9f);
const float kSampleLeverModelSize = 0.3f;
// The signal texture (kSampleSignalTexturePaths) each look shows.
const int kSampleLeverGlowingSignal = 2;
const int kSampleLeverActiveSignal = 1;
const int kSampleLeverPassiveSignal = 0;
// The pull's events, at relative play positions of its state.
const float kSampleLeverProgressEvent = 0.2f;
const float kSampleLeverLoopStart = 0.4f;
const float kSampleLeverLoopEnd = 0.6f;
// The key bound to the use control (DirectInput scan code of E).
const int kSampleUseKeyCode = 18;

// The lever's fragment file, its nodes counted from kSampleLeverIds (made
// under scratch and gone after), and the scene's fragment node showing it;
// false when a node cannot be made or set or the file is not written.
const char* const kSampleLeverPath = "/fragments/lever.fragment";
const uint32_t kSampleLeverIds = 40001;
bool AddSampleLever(SampleNodeMaker& maker, Node* scene, Node* scratch);
// Writes the fragment file from the nodes below root (sampledata.cpp).
bool WriteSampleLeverFragment(Node* root);
// The binding of the use control in the input rig's keyboard map.
bool AddSampleUseBinding(SampleNodeMaker& maker, Node* rig);
