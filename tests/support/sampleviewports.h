#pragma once
// The first level's viewport and culling content, in the "Level01" scope's
// fragment (loaded only when the master scene control activates Level01):
// the viewport render handler, the viewport node manager, two viewport
// lights (LightViewportSelector point lights) over two patches of the
// meadow north-west of the hero's start, where his camera looks as the
// level plays (player 0's nearer the camera, player 1's beyond it, the
// unlit ground between them), and the culling controller with two culling
// groups of three culling boxes and two visibility groups (the start area's
// and the AI level's beyond the wall). In a one-player game (Korvane's, the
// sample's game mode 1) the node manager switches player 1's light off and
// player 0's on.
// Nothing in the fragment refers to a node outside it: the handler, the
// manager and the culling controller find one another through their
// libraries, the lights their players' controls through the playable
// characters, the culling boxes their groups as their ancestors, and the
// culling groups name visibility groups of the same fragment.
#include <cstdint>

#include "libs/toolbox/vector.h"

class Node;
class PivotBook;
class SampleNodeMaker;

// The viewport lights' positions (player 0's, player 1's), their reach
// (full up to attenuation start x range), colour and brightness.
const Vector kSampleViewportLightPositions[2] = {Vector(-4.2f, 1.02f, -10.0f), Vector(-4.2f, 1.02f, -14.5f)};
const float kSampleViewportLightRange = 1.2f;
const float kSampleViewportLightAttnStart = 0.75f;
const Vector kSampleViewportLightColour(1.0f, 0.8f, 0.6f);
const float kSampleViewportLightBrightness = 1.0f;

// The culling boxes' pivot sheet: the trigger collision type the culling
// controller's overlap asks for.
extern const char* const kSampleCullingSheetName;
const uint32_t kSampleCullingSheetMask = 16;

// Adds the content below group (the Level01 scope's content group).
bool AddSampleViewportsAndCulling(SampleNodeMaker& maker, Node* group);
// Adds the culling boxes' sheet to the collision primitives' pivot book.
bool AddSampleCullingSheet(PivotBook* book);
