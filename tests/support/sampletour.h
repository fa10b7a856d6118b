#pragma once
// The sample's camera tour, south of the blend volume (samplepostprocess.h)
// on a way into it that no other play goes:
// in the scene's group "tour group", a character trigger volume ("tour
// area", Korvane's) with a collision condition (ENTER, Korvane) whose
// camera action "CameraAction_CAMERA_TOUR" is a tour for both viewports:
// it fades the screen to black, locks the players, pauses the enemies'
// attacks, plays its property sequence "tour sequence" and shows "tour
// camera 1", fades back in and may be skipped with the attack button once
// kSampleTourUnskippableTime seconds of real time have passed. The
// sequence's steps switch to "tour camera 2" and "tour camera 3"
// (SET_CAMERA) and end the tour (END_TOUR) at their delays. The screen
// fade "tour fade" (a black full-screen sprite, hidden) is the whole
// screen's fade of the cut-scene camera control "tour cutscene control".
// The game objects initialise the group once the hero comes within
// kSampleTourReach of the area on the ground, and only then give its
// volume, written without a body, the body of a trigger, so that the runs
// that never go there keep their physics world, their cameras and their
// pictures as they were (samplecharacters_qrx.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"

class Node;

// The trigger volume's centre and size.
const Vector kSampleTourAreaPosition(-0.76f, 1.49f, -2.74f);
const Vector kSampleTourAreaSize(0.5f, 2.0f, 0.5f);
// How near (on the ground) the hero comes before the group is initialised.
const float kSampleTourReach = 0.9f;
// The tour cameras: where each stands and the point it looks at.
const int kSampleTourCameraCount = 3;
extern const char* const kSampleTourCameraNames[kSampleTourCameraCount];
const Vector kSampleTourCameraPositions[kSampleTourCameraCount] = {
    Vector(-4.0f, 3.0f, -0.5f), Vector(0.5f, 2.2f, -4.5f), Vector(3.5f, 3.5f, 0.5f)};
const Vector kSampleTourCameraTargets[kSampleTourCameraCount] = {
    Vector(-1.4f, 1.2f, -1.9f), Vector(-0.1f, 1.2f, -0.7f), Vector(1.9f, 2.6f, -2.4f)};
const float kSampleTourCameraFov = 60.0f;
// The sequence: its length and, in its time (game seconds), when its steps
// switch to the second and the third camera and end the tour.
const float kSampleTourSequenceLength = 3.2f;
const float kSampleTourStepDelays[3] = {0.7f, 1.4f, 3.0f};
// The seconds of real time before the attack button skips the tour.
const float kSampleTourUnskippableTime = 2.0f;
// The fade's seconds of real time from clear to black (and back).
const float kSampleTourFadeDuration = 0.15f;
extern const char* const kSampleTourSequencePath;
// The fragment ids of the group's nodes count from here.
const uint32_t kSampleTourIds = 47501;

// The group under the scene; false when a node cannot be made or set.
bool AddSampleTour(Node* scene);
// The tour's sequence asset.
bool WriteSampleTourSequence();
// The files WriteSampleTourSequence writes.
std::vector<std::string> SampleTourFiles();
