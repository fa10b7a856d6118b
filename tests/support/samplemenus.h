#pragma once
// The main window's mouse and its selector. Each of the main window's
// buttons shows its "Name" label on a menu mouse sprite (a text box on the
// real clock, taking the mouse): the pointer over a label selects its
// button, a click on it shrinks the label by two pixels across and down for
// 0.2 s of the real clock (the shrink the sample's game objects give the
// labels) and then takes the button, as Return does. Below
// the buttons the window holds a selector, "Letters": its name label, its
// value ("A", "B" or "C", which the sample's game objects give it; no wrap)
// right-aligned in its value box, and an arrow on either side of the value
// that the selector's auto layout places: the right one at the value box's
// right edge, the left one just left of the value's text; an arrow shows
// only where a step is possible.
#include <cstdint>

#include "libs/toolbox/vector.h"

class Node;
class SampleNodeMaker;

// The type of the main window's button labels (mouse sprites).
extern const char* const kSampleMenuMouseLabelType;
// A mouse label's click shrink (pixels off its width, then its height) and
// how long it lasts (seconds of the real clock).
const float kSampleMenuClickShrink = 2.0f;
const float kSampleMenuClickSeconds = 0.2f;

// The selector: its node name, its name label's text, its values in their
// order, its row in the main window (after the buttons).
extern const char* const kSampleSelectorName;
extern const char* const kSampleSelectorLabel;
const int32_t kSampleSelectorValueCount = 3;
extern const char* const kSampleSelectorValues[kSampleSelectorValueCount];
// The value box's left and right anchors (fractions of the selector's row
// box, kSampleMenuLabelBox), its text in white.
const float kSampleSelectorValueAnchors[2] = {0.5f, 0.85f};
// The arrows' colour (flat sprites).
const Vector kSampleSelectorArrowColour(0.2f, 0.8f, 1.0f);

// The main window's mouse labels' set-up and its selector (the window shows
// all its rows: the buttons and the selector).
bool AddSampleMenus(SampleNodeMaker& maker, Node* mainWindow);
