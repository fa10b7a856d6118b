#pragma once
// The sample's storm, highlights and rotator, in the scene's group "level
// effects" (which the game objects initialise when the scene plays):
//   - "storm", a lightning storm (FXLighting) that starts as the scene is
//     activated and strikes every kSampleStormFrequency seconds (counted
//     outside the strikes) with one pulse of kSampleStormPulseLength,
//     kSampleStormDistance from the camera high in the sky; under it one
//     effect of each type: "storm light" (a light of brightness
//     kSampleStormLightBrightness whose reach lights nothing but the air
//     about the strike), "storm billboard" (a sprite) and "storm glow" (a
//     mock-up box), both a few centimetres across at that distance, "storm
//     thunder" (a sound effect without a sound), "storm look" (a
//     post-processing effect, never enabled, so the scene's look stays as it
//     is) and "storm sky" (a sky flash without a sky model). The strikes
//     draw from the shared random generator (their direction, their wait,
//     the pulse's length and the effects picked);
//   - "highlight control", a highlight controller with two definitions,
//     "soft highlight" (id kSampleHighlightIds[0]) and "strong highlight"
//     (id kSampleHighlightIds[1]);
//   - "rotor", a model rotator (FxRotateModel) at kSampleRotorPosition
//     turning about Y at kSampleRotorSpeed (pi x speed rad/s, no swing),
//     and its child "rotor blade", a mock-up box kSampleRotorRadius out
//     along the rotor's local x, showing a signal texture
//     (kSampleRotorBladeSignal) lit from within, above the characters'
//     heads as the camera following the hero at his start sees it.
#include "libs/toolbox/vector.h"

class Node;
class SampleNodeMaker;

// The wait after each strike (seconds). Each strike draws from the shared
// random generator and so shifts the seeded fight: the sample's fight
// checks were derived with this rhythm (with 2 s the hero's jab never came
// and no blow landed on him).
const float kSampleStormFrequency = 3.0f;
const float kSampleStormPulseLength = 0.5f;
const float kSampleStormDistance = 150.0f;
const float kSampleStormLightBrightness = 2.0f;
const int kSampleHighlightIds[2] = {1, 2};
const Vector kSampleRotorPosition(0.2f, 4.0f, -8.2f);
const float kSampleRotorSpeed = 0.2f;
const float kSampleRotorRadius = 2.0f;
// The blade's extent along the rotor's x, y and z.
const Vector kSampleRotorBladeSize(0.8f, 0.2f, 0.3f);
// Which of the signal textures the blade shows (green).
const int kSampleRotorBladeSignal = 1;

// The storm, the highlight controller and the rotator under the level
// effects' group; false when a node cannot be made or set.
bool AddSampleStormHighlightsAndRotor(SampleNodeMaker& maker, Node* levelEffects);
