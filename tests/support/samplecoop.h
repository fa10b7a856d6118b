#pragma once
// The main menu's co-op set-up, its ability menu, its warning window and
// its attract movie (the "MainMenu" scope's content, beside the front end
// of samplemainmenu.h).
//
// The co-op window ("Start" and "Co-op" of the main window open it): the
// selectors "Player1" and "Player2" (each a "RootSprite" holding its "Name"
// label, its "Value" text and its two arrows, the left one before the
// value, the right one after it; no wrap, laid out here, not by the
// selector), the "Start" button, the "Toolbar" (console only) with its
// "TB_select" text and the two heroes' cards, which the "MainMenuCoopSwap"
// sequence swaps as player 1 changes hero; the co-op sequence shows the
// cards as the window opens. The ability menu (MenuAbilityCtrl): its
// character select ("Korvane", "Brannock", "Back") and its ability view
// (a title, four ability rows "Ability1".. each with its "Buttons" text,
// "Back", the two heroes' explanation panels). The warning window under
// its WarningWindowCtrl: a description and the accept (right) and cancel
// (left) texts. The sample movie is the title screen's attract movie.
#include <cstdint>
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"

class BlockHeaderWriter;
class Node;
class SampleNodeMaker;

// The menu texts of these windows (null for a slot they do not use).
const char* SampleCoopMenuText(int32_t slot);
const int32_t kSampleCoopPlayerNameSlots[2] = {235, 236};
const int32_t kSampleWarningAcceptSlot = 3;
const int32_t kSampleWarningCancelSlot = 9;
const int32_t kSampleWarningSettingsSlot = 24;

// The co-op window's rows start at the windows' top offset (0.48) and left
// offset (0.4), one every kSampleMenuRowSpacing (samplemainmenu.h):
// "Player1", "Player2", "Start". A selector's parts, in pixels of its root
// sprite of kSampleMenuLabelBox (400 x 40 of the 1280 x 720 screen): the
// name's box from its left, the value's box from kSampleCoopValueLeft, the
// arrows (kSampleCoopArrowSize square, kSampleCoopArrowTop from the top)
// at kSampleCoopArrowLefts, in kSampleCoopArrowColour.
const float kSampleCoopNameBox[2] = {200.0f, 40.0f};
const float kSampleCoopValueLeft = 220.0f;
const float kSampleCoopValueBox[2] = {150.0f, 40.0f};
const float kSampleCoopArrowSize = 16.0f;
const float kSampleCoopArrowTop = 6.0f;
const float kSampleCoopArrowLefts[2] = {200.0f, 376.0f};
const Vector kSampleCoopArrowColour(1.0f, 0.45f, 0.1f);
// The heroes' cards (pixels of the 1280 x 720 screen): each
// kSampleCoopCardSize, at the top kSampleCoopCardTop, Korvane's at the
// first left and Brannock's at the second while player 1 plays Korvane
// (the swap sequence's start), the other way round at its end; each in its
// hero's colour, shown by the co-op sequence. Both sequences last
// kSampleCoopSequenceSeconds (a play sequence moves its position by one a
// second).
const float kSampleCoopCardSize[2] = {96.0f, 128.0f};
const float kSampleCoopCardTop = 340.0f;
const float kSampleCoopCardLefts[2] = {920.0f, 1040.0f};
const Vector kSampleCoopCardColours[2] = {Vector(0.75f, 0.2f, 0.15f), Vector(0.2f, 0.55f, 0.3f)};
const float kSampleCoopSequenceSeconds = 1.0f;

// The warning window's texts, white: top-left anchors and boxes (pixels of
// the 1280 x 720 screen), over the backdrop panel above the main window's
// rows.
const float kSampleWarningDescriptionAnchors[2] = {0.15f, 0.37f};
const float kSampleWarningDescriptionBox[2] = {900.0f, 36.0f};
const float kSampleWarningAcceptAnchors[2] = {0.5f, 0.42f};
const float kSampleWarningCancelAnchors[2] = {0.25f, 0.42f};
const float kSampleWarningButtonBox[2] = {240.0f, 30.0f};

// Everything above into the "MainMenu" scope's content (made by maker,
// after the front end: its main menu control and its menu texts "texts");
// writes the two sequences.
bool AddSampleCoop(SampleNodeMaker& maker, Node* content, Node* texts);
// The sequences that the scope's block carries.
bool AddSampleCoopBlockAssets(BlockHeaderWriter& writer);
// The files the above writes, as data/ holds them.
std::vector<std::string> SampleCoopFiles();
