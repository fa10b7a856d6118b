#pragma once
// The sample's triggers, in the scene's group "level triggers" (which the
// game objects' group starts last when the scene plays), and the boxes they
// show:
//   - the start trigger: a true condition whose delay action raises the
//     counter twice, at once and kSampleCounterStepDelay seconds later;
//   - the counter with a threshold at 2, whose EQUAL_TO_COUNTER event a
//     game-event condition hears: it shows the green box;
//   - the start area: a character trigger volume (a trigger box around the
//     hero's start, Korvane's) with a collision condition (ENTER, Korvane)
//     that, as the hero enters, shows the red box, starts the sparks'
//     emitter, reports checkpoint 1 and plays the level audio's start
//     chime (sampleaudio.h) on him through a sound action (SOUND_PLAY,
//     attached to the activator, faded in over kSampleChimeFadeIn through a
//     controller the sound controller lends from its pool) that holds its
//     child back until the chime has sounded: then the child shows the
//     yellow box.
// The signal boxes are mock-up boxes without physics, hidden until their
// action shows them, a couple of metres ahead of the hero's start (his face
// turned to the camera) and in the sample camera's view, clear of the hero
// as it sees him.
#include "libs/toolbox/vector.h"

class Node;
class SampleNodeMaker;

// The start area's trigger box (width, height, depth), centred on the
// hero's capsule at his start.
const Vector kSampleStartAreaSize(2.0f, 2.0f, 2.0f);
// The signal boxes' centres and their edge.
const Vector kSampleRedBoxPosition(-1.4f, 0.9f, -4.6f);
const Vector kSampleGreenBoxPosition(-0.5f, 1.6f, -5.8f);
// Above the characters' heads as the camera sees it, so no one who runs by
// hides it.
const Vector kSampleYellowBoxPosition(0.6f, 2.3f, -5.0f);
const float kSampleSignalBoxSize = 0.3f;
// The delay slot of the counter's second step (the first's is 0).
const float kSampleCounterStepDelay = 1.5f;
// The threshold the green box waits for.
const int kSampleCounterThreshold = 2;
// The start chime's fade-in.
const float kSampleChimeFadeIn = 0.05f;
// The checkpoint the start area reports. The hero is made inside the area
// as the first level's block loads, so he enters it before the level is
// activated, and the activation forgets it.
const int kSampleStartCheckpoint = 1;
// The checkpoint the first level reports as it is activated: the one the
// game-over menu's "load the checkpoint" restores.
const int kSampleLevelStartCheckpoint = 2;

// The level triggers' group under the scene and the boxes in the world
// folder, the start area's sound action playing chime; false when a node
// cannot be made or set.
bool AddSampleTriggers(SampleNodeMaker& maker, Node* scene, Node* world, Node* chime);
// The first level's start checkpoint, in its fragment below content: a
// game-event condition hearing SCENE_ACTIVATED (the activation resets the
// session's checkpoints just before it announces itself) whose checkpoint
// action reports kSampleLevelStartCheckpoint; false when a node cannot be
// made or set.
bool AddSampleLevelStartCheckpoint(SampleNodeMaker& fragmentMaker, Node* content);
// The first level's end, in its fragment below content: a game-event
// condition hearing UNDERBOSS_DEFEATED (the underboss's behaviour announces
// it as the boss is beaten) whose game-event action announces LEVEL_END,
// which the level scene control ends the level on; false when a node cannot
// be made or set.
const char* const kSampleLevelEndConditionName = "underboss defeated";
const char* const kSampleLevelEndActionName = "level end";
const int kSampleEventUnderbossDefeated = 704;
const int kSampleEventLevelEnd = 101;
bool AddSampleLevelEndTrigger(SampleNodeMaker& fragmentMaker, Node* content);
