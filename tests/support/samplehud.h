#pragma once
// The player's heads-up display of the first level and the save notice.
//
// In the master scope, beside the player controls: the player HUD ("player
// HUD", PlayerHUD) in the lower left quarter of the screen, clear of the
// debug text at the top left: the health bar ("HealthSprite") above the
// rage bar ("RageSprite"), each a HudBar whose sprite is the bar's icon,
// with a label ("HEALTH", "RAGE"), the label's background and three sprite
// bars (the value, the maximum's background and a thin overlay strip under
// the value) as the icon's children; the damage overlay ("DamageSprite",
// clear until the hero is hit), the use prompt ("UseIcon"), the pickup
// notice ("Pickup", a property sequence node with its "Name", "Name2",
// "Buttons" and "Help" texts, clear) and the tutorial notice ("TutorialHUD",
// transparent while no tutorial shows) and the combo build-up row
// ("ComboBuildupHUD", a ComboBuildupHud with six ComboButtonHud buttons and
// two ComboTextShaker texts, all hidden until a chain of two or more items
// shows; the player control reaches it through the HUD's
// m_eComboBuildupHud). Korvane's player control names the HUD as its
// single-play HUD. The HUD waits disabled until the player manager
// activates the control with it on the level's SCENE_ACTIVATED, so it shows
// from "Level01"'s activation on, and again after each restart of the
// level: it lives as long as the control, where a HUD in the level's block
// would be made anew by each load and the control would still name the
// first one.
//
// Beside it, the save notice ("save HUD", SaveHUD) with its icon ("saving
// icon", a screen fade on the real clock), hidden unless a save runs.
//
// Sizes and offsets are written in pixels of a 1280 x 720 screen; a child
// sprite's are kept relative to its parent sprite, so the layout scales
// with the render buffer.
#include <cstdint>

#include "libs/toolbox/vector.h"

class Node;
class SampleNodeMaker;

const char* const kSampleHudName = "player HUD";
const char* const kSampleSaveHudName = "save HUD";
const char* const kSampleSavingIconName = "saving icon";

// The combo build-up row the player HUD finds by name: a square box (its
// left edge at the anchors, the row of buttons centred on it), six buttons
// of the box's size showing the text in the colour, two text shakers.
const char* const kSampleComboHudName = "ComboBuildupHUD";
const float kSampleComboAnchors[2] = {0.5f, 0.66f};
const float kSampleComboButtonSize = 48.0f;
const int kSampleComboButtonCount = 6;
const int kSampleComboShakerCount = 2;
const char* const kSampleComboButtonText = "H";
// The buttons' text drawn at three times the font's size, its strokes solid.
const float kSampleComboButtonTextScale = 3.0f;
const Vector kSampleComboButtonColour(1.0f, 0.9f, 0.1f);
const int kSampleComboAlignCentre = 2;  // the font's centred lines

// The reference screen the layout is written for.
const float kSampleHudReference[2] = {1280.0f, 720.0f};

// One bar row: its icon's left and top anchors, then the row's colours.
struct SampleHudRow {
  const char* name;   // the HudBar (the icon) the HUD finds by name
  const char* label;  // the label's text
  float anchors[2];   // the icon's left and top anchors
  Vector iconColour;
  Vector valueColour;
  Vector backgroundColour;
  Vector overlayColour;
};
const SampleHudRow kSampleHudRows[2] = {
    {"HealthSprite", "HEALTH", {0.09f, 0.78f}, Vector(0.9f, 0.2f, 0.2f), Vector(0.2f, 0.9f, 0.3f),
     Vector(0.3f, 0.05f, 0.05f), Vector(0.9f, 0.9f, 0.2f)},
    {"RageSprite", "RAGE", {0.09f, 0.84f}, Vector(1.0f, 0.5f, 0.0f), Vector(1.0f, 0.55f, 0.0f), Vector(0.25f, 0.1f, 0.3f),
     Vector(0.3f, 0.8f, 1.0f)},
};
// The icon, square.
const float kSampleHudIconSize = 28.0f;
// The label text box right of the icon (its width is the label's widest
// line), and its background, taller than the bars.
const float kSampleHudLabelBox[2] = {160.0f, 16.0f};
const float kSampleHudLabelTop = 6.0f;
const float kSampleHudLabelBackgroundRows[2] = {1.0f, 27.0f};
const Vector kSampleHudLabelColour(1.0f, 1.0f, 1.0f);
const Vector kSampleHudLabelBackgroundColour(0.05f, 0.1f, 0.35f);
// The bars' full width and their rows (top, bottom) below the icon's top.
const float kSampleHudBarWidth = 240.0f;
const float kSampleHudBackgroundRows[2] = {4.0f, 24.0f};
const float kSampleHudValueRows[2] = {7.0f, 19.0f};
const float kSampleHudOverlayRows[2] = {19.0f, 22.0f};
// Priority layers, bottom to top.
const int kSampleHudDamageLayer = 1;
const int kSampleHudLabelBackgroundLayer = 2;
const int kSampleHudBackgroundLayer = 4;
const int kSampleHudOverlayLayer = 6;
const int kSampleHudValueLayer = 8;
const int kSampleHudTextLayer = 10;
// The damage overlay over the lower left quarter.
const Vector kSampleHudDamageColour(0.8f, 0.0f, 0.0f);

// The save notice and the player HUD in the master scope, and Korvane's
// player control given the HUD as its single-play HUD.
bool AddSampleSaveHudAndHudLink(SampleNodeMaker& maker, Node* master);

// The co-op HUDs: one player HUD for each hero's player control, its co-op
// HUD, each with the single-play HUD's parts laid out as there (its rows a
// little lower) inside a clear frame sprite over the safe part (inside the safe-area frame the sample's
// configuration shows, at kSampleSafeAreaShare of the screen) of its hero's
// half of the split screen; its damage overlay covers the frame's lower
// half. Korvane's view is the left half whichever player plays him (the
// player manager's flag that player 1 plays Korvane gives player 1 the left
// half when set, player 2 when clear), Brannock's the right half.
// Brannock's second bar shows his electrify power. Numbered apart (from
// kSampleCoopHudIds) so that the scene's ids stay, after every other node
// of the master scope.
const float kSampleSafeAreaShare = 0.85f;
const float kSampleSafeAreaMargin = (1.0f - kSampleSafeAreaShare) / 2;
struct SampleCoopHud {
  const char* name;     // the PlayerHUD node
  const char* control;  // the player control that takes it as its co-op HUD
  float frame[4];       // the frame's left, top, width and height, fractions of the screen
  SampleHudRow rows[2];
};
const uint32_t kSampleCoopHudIds = 88001;
// A row moved to the top anchor.
inline SampleHudRow SampleHudRowAt(const SampleHudRow& row, float top) {
  SampleHudRow moved = row;
  moved.anchors[1] = top;
  return moved;
}
// The rows' top anchors in a frame: a little lower than on the whole screen,
// clear of the name plate above them (samplehudeffects.h) and of the
// wobbler below.
const float kSampleCoopHudRowTops[2] = {0.79f, 0.85f};
// Brannock's second row, his electrify power.
const SampleHudRow kSampleBrannockPowerRow = {"RageSprite", "POWER", {0.09f, 0.85f}, Vector(0.2f, 0.5f, 1.0f),
                                              Vector(0.3f, 0.75f, 1.0f), Vector(0.25f, 0.1f, 0.3f),
                                              Vector(1.0f, 1.0f, 1.0f)};
const SampleCoopHud kSampleCoopHuds[2] = {
    {"korvane co-op HUD",
     "korvane control",
     {kSampleSafeAreaMargin, kSampleSafeAreaMargin, 0.5f - kSampleSafeAreaMargin, kSampleSafeAreaShare},
     {SampleHudRowAt(kSampleHudRows[0], kSampleCoopHudRowTops[0]),
      SampleHudRowAt(kSampleHudRows[1], kSampleCoopHudRowTops[1])}},
    {"brannock co-op HUD",
     "brannock control",
     {0.5f, kSampleSafeAreaMargin, 0.5f - kSampleSafeAreaMargin, kSampleSafeAreaShare},
     {SampleHudRowAt(kSampleHudRows[0], kSampleCoopHudRowTops[0]),
      SampleHudRowAt(kSampleBrannockPowerRow, kSampleCoopHudRowTops[1])}},
};
// The co-op HUDs in the scene's master scope, each named by its control.
bool AddSampleCoopHuds(Node* scene);
