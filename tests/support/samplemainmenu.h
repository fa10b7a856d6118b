#pragma once
// The main menu's scene ("MainMenu"): its front end, as the main menu scene
// control runs it. The control ("main menu control", on the real clock) owns
// its screens, menu windows that it opens in turn: the title screen (the
// press-start text, which the control points at the menu texts' PC slot and
// pulses), the main window (one button each for "Korvane", "Brannock",
// "Co-op", "Start", "Settings", "Achievements" and "Quit"), the chapter
// select (Chapter1 to Chapter6 and "Back") and the quit question ("Yes",
// "No"); its black screen "FadeCtrl" lies below it. Beside it: the menu
// sounds' set-up, the buttons' pulse (on the real clock), the menu control
// with the menu texts, and the backdrop: a menu background panel whose
// "Heading" shows the sample text resource's first line, with the logo, a
// 3D menu sprite. Each button is a "RootSprite" (placed by the window's
// layout, not drawn itself) holding its "Name" label, which shows the
// button's menu text in the console font (the main window's labels are
// mouse sprites, and the window holds a selector: tests/support/samplemenus.h).
//
// The game's input map binds the menu buttons on the keyboard: the arrow
// keys Up, Down, Left and Right, Return (select, and start), Escape (back).
#include <cstdint>
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"

class AssetType;
class BlockHeaderWriter;
class Node;
class SampleNodeMaker;

// The menu texts (a text resource of kSampleMenuTextCount pieces, most of
// them empty) and the pieces the front end shows.
extern const char* const kSampleMenuTextPath;
const int32_t kSampleMenuTextCount = 240;
const int32_t kSamplePressStartSlot = 231;
extern const char* const kSampleMenuPressStartText;

// The backdrop: its colour and its rectangle (left, top, width, height as
// fractions of the screen); the heading's top-left anchors, in white.
const Vector kSampleMenuBackdropColour(0.1f, 0.15f, 0.35f);
const float kSampleMenuBackdropRect[4] = {0.1f, 0.26f, 0.8f, 0.66f};
const float kSampleMenuHeadingAnchors[2] = {0.15f, 0.3f};
// The logo: the wall texture at this pixel rectangle of the 1280 x 720
// screen (left, top, width, height), above the backdrop (which would hide
// it: it is drawn in 3D, just in front of the camera, before every 2D
// sprite).
const float kSampleMenuLogoRect[4] = {576.0f, 56.0f, 128.0f, 112.0f};
// The press-start text's top-left anchors and its box (pixels of the
// 1280 x 720 screen), white.
const float kSampleMenuPressStartAnchors[2] = {0.4f, 0.7f};
const float kSampleMenuPressStartBox[2] = {400.0f, 40.0f};
// The main window's buttons, in their order, and their menu text slots.
const int32_t kSampleMainButtonCount = 7;
extern const char* const kSampleMainButtons[kSampleMainButtonCount];
extern const int32_t kSampleMainButtonSlots[kSampleMainButtonCount];
// The windows' rows: from the top offset 0.48 (a fraction of the screen
// height), one every kSampleMenuRowSpacing, at the left offset 0.4.
const float kSampleMenuRowSpacing = 0.06f;
// Every button's label box (pixels of the 1280 x 720 screen).
const float kSampleMenuLabelBox[2] = {400.0f, 40.0f};

// The front end into content (the "MainMenu" scope's content group, made by
// fragmentMaker); the menu bindings into the input map of the master scope
// (made by sceneMaker, after everything else it made). Writes the menu
// texts' resource.
bool AddSampleMainMenu(SampleNodeMaker& fragmentMaker, Node* content, SampleNodeMaker& sceneMaker, Node* master);
// The assets of the main menu's own that its scope's block carries.
bool AddSampleMainMenuBlockAssets(BlockHeaderWriter& writer);
// A menu window under parent, switched off until it is opened, showing at
// most maxShown rows at the main menu's row spacing.
Node* AddSampleMenuWindow(SampleNodeMaker& maker, const char* name, Node* parent, int32_t maxShown);
// A text resource at path of count pieces, each keyed keyPrefix and its
// index, its text from textOf, written as its derived form.
bool WriteSampleTextRes(const char* path, const char* keyPrefix, int32_t count, const char* (*textOf)(int32_t));
// The derived body of the asset of the type at path (its derived file
// without the version and source words) as a shared asset of the block.
bool AddSampleDerivedToBlock(BlockHeaderWriter& writer, AssetType* type, const char* path);
// The files the above writes, as data/ holds them.
std::vector<std::string> SampleMainMenuFiles();
