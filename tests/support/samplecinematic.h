#pragma once
// The sample's cinematic shot, away from where the default runs walk the
// hero (north-west of his start, some 3.5 m along the way the S key walks
// him): in the scene's group "cinematic group", a character trigger volume
// ("cinematic area", Korvane's) with a collision condition (ENTER, Korvane)
// whose camera action (SET_CHARACTER_CAM_DIR for the activator, aligned as
// the look-out node "cinematic target") turns the hero's character camera
// to look along the target's forward axis, north; the node "cinematic
// target", where the game objects fly the cinematic camera, and the small
// box "cinematic marker" it looks at, lit from within in a colour no other
// box shows. The game objects initialise the group once the hero comes
// within kSampleCinematicReach of the area on the ground, and only then
// give its volume, written without a body, the body of a trigger and show
// the marker, and hand its two cameras ("cinematic camera", the
// controller's look-at camera, and "cinematic back camera", its way back to
// the character camera) to the camera control, so that the runs that never
// go there keep their physics world, their camera control and their
// pictures as they were (samplecharacters_qrx.cpp).
#include <cstdint>

#include "libs/toolbox/vector.h"

class Node;
class SampleNodeMaker;

const char* const kSampleCinematicCameraName = "cinematic camera";
const char* const kSampleCinematicBackCameraName = "cinematic back camera";
// The trigger volume's centre and size.
const Vector kSampleCinematicAreaPosition(-6.0f, 1.49f, -1.0f);
const Vector kSampleCinematicAreaSize(1.6f, 2.0f, 1.6f);
// How near (on the ground) the hero comes before the group is initialised.
const float kSampleCinematicReach = 2.2f;
// Where the cinematic camera flies and what it looks at.
const Vector kSampleCinematicTargetPosition(-5.2f, 2.2f, -2.0f);
const Vector kSampleCinematicMarkerPosition(-6.6f, 1.2f, -3.4f);
const float kSampleCinematicMarkerSize = 0.3f;
// The signal texture (kSampleSignalTexturePaths) the marker shows.
const int kSampleCinematicMarkerSignal = 3;
// The shot: the move's travel time and vertical view, the hold on the
// target and the way back to the character camera (game seconds).
const float kSampleCinematicTravelTime = 1.0f;
const float kSampleCinematicFov = 45.0f;
const float kSampleCinematicHoldTime = 1.0f;
const float kSampleCinematicReturnTime = 1.0f;
// The fragment ids of the group's nodes count from here, apart from the
// scene's others.
const uint32_t kSampleCinematicIds = 46001;

// The group under the scene; false when a node cannot be made or set.
bool AddSampleCinematic(Node* scene);
