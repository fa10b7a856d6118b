#pragma once
// The master scope's small screen pieces in the lower right corner, inside
// the safe area, which show in every run of the sample (in the menus and in
// the level alike):
// - a badge ("corner badge", a 2D sprite) showing the two-colour badge texture
//   (its left half one colour, its right half the other), whose texture a
//   SpriteUVRotate child ("badge turn") turns slowly about its centre, so
//   that the border between the colours runs slanted;
// - a SpriteWobbler text ("corner wobbler") that pulses between its size and 1.3
//   times it on the real clock;
// - a name plate ("corner name plate", a flat sprite centred on its left anchor)
//   whose text box ("corner name plate text", a TextBoxContentSizer as large as
//   the plate, its one word centred) holds a name wider than the plate: the
//   sizer widens the plate to the name's width, still centred.
// Sizes and offsets are written in pixels of the 1280 x 720 reference screen.
#include <cstdint>
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"

class Node;
class SampleNodeMaker;

extern const char* const kSampleBadgeName;
extern const char* const kSampleWobblerName;
extern const char* const kSampleNamePlateName;
extern const char* const kSampleNamePlateTextName;
extern const char* const kSampleBadgeTexturePath;

// The badge: a square at its top-left anchors, the texture's two colours
// (left half, right half) and the speed its texture turns at on the game
// clock, in radians per second (a tenth of a turn in the first 6 seconds).
const float kSampleBadgeAnchors[2] = {0.86f, 0.78f};
const float kSampleBadgeSize = 48.0f;
const uint8_t kSampleBadgeColours[2][3] = {{230, 40, 150}, {40, 110, 230}};
const float kSampleBadgeTurnSpeed = 0.1f;
// The wobbler: its text at its top-left anchors, left-aligned, in its
// colour at its text scale, and its box.
const float kSampleWobblerAnchors[2] = {0.70f, 0.855f};
const char* const kSampleWobblerText = "WOBBLE";
const Vector kSampleWobblerColour(1.0f, 0.45f, 0.75f);
const float kSampleWobblerTextScale = 1.5f;
const float kSampleWobblerBox[2] = {120.0f, 30.0f};
// The name plate: centred on its left anchor, its top at its top anchor,
// narrower than its name (drawn at the font's size, centred).
const float kSampleNamePlateAnchors[2] = {0.80f, 0.70f};
const float kSampleNamePlateSize[2] = {60.0f, 32.0f};
const Vector kSampleNamePlateColour(0.3f, 0.1f, 0.4f);
const char* const kSampleNamePlateText = "Stormbreaker";
const Vector kSampleNamePlateTextColour(0.6f, 1.0f, 1.0f);
const int kSampleNamePlateAlignCentre = 2;

// Adds the three pieces as the master scope's first children (their nodes
// numbered apart), on the lowest priority layer; false when a node cannot
// be made.
bool AddSampleMasterHudEffects(Node* master);
// The badge texture's source image and derived files under the folder.
bool WriteSampleHudEffectFiles(const std::string& folder);
// The files WriteSampleHudEffectFiles writes, by engine path.
std::vector<std::string> SampleHudEffectFiles();
