#pragma once
// The first level's own scene content and its start cutscene.
//
// In "Level01"'s fragment: the level scene control (on the real clock, as it
// stops the game clock on game over; Start opens the pause
// menu once the level plays) and the in-game menu control with its four
// windows in the middle of the screen: the pause menu ("IngameMenu":
// continue, settings (the level's settings menu), restart, exit), the two confirmations (quit, replay: yes, no)
// and the game-over menu (load the checkpoint, retry, main menu). Each
// window holds a dark backdrop and its buttons (a "RootSprite" the window's
// layout places, holding the "Name" label in the sample font); the window
// lays the rows out from its left and top offsets down by its spacing.
//
// In the master scope: the subtitle box (the player library's, a
// SubtitleHUD text box low in the middle of the screen, which game speech
// shows in) and the level's start cutscene, a movie player control playing
// the sample movie in a loop with its own subtitle slot (the sample
// subtitles), the box its subtitle lines show in (the movie draws it while
// it plays, whatever the game's subtitle setting does to the player
// library's box) and a notice box; "Level01"'s m_eCutsceneMovie names it,
// so the master scene control plays it while the level loads (unless
// "skipcutscenes" is set). Its m_eFinalCutsceneMovie names the final
// cutscene, a second movie player control playing the sample movie once
// (skippable at once; it has no notice), which the master scene control
// plays after the last level's end before it returns to the main menu. The
// sample's keyboard map gains ESCAPE on the logical menu Start.
#include <cstdint>

#include "libs/toolbox/vector.h"

class Node;
class SampleNodeMaker;

// The pause menu's layout (fractions of the screen) and its labels, in row
// order; the labels' text scale.
const float kSampleIngameMenuLeft = 0.42f;
const float kSampleIngameMenuTop = 0.40f;
const float kSampleIngameMenuSpacing = 0.08f;
const int kSampleIngameMenuRows = 4;
const char* const kSampleIngameMenuLabels[kSampleIngameMenuRows] = {"CONTINUE", "SETTINGS", "RESTART", "EXIT"};
const float kSampleMenuLabelScale = 0.8f;
// Every window's backdrop: its anchors (left, right, top, bottom), its
// colour and its sprite layer (the labels lie one above it).
const float kSampleMenuBackdropAnchors[4] = {0.35f, 0.65f, 0.33f, 0.67f};
const Vector kSampleIngameBackdropColour(0.1f, 0.1f, 0.3f);
const int kSampleMenuBackdropLayer = 40;
// The subtitle box and the start cutscene's subtitle box: their anchors
// (left, right, top, bottom); both show their lines in one colour.
const float kSampleSubtitleBoxAnchors[4] = {0.25f, 0.75f, 0.80f, 0.92f};
const float kSampleMovieSubtitleAnchors[4] = {0.2f, 0.8f, 0.70f, 0.78f};
const Vector kSampleSubtitleColour(1.0f, 1.0f, 0.0f);
// The start cutscene's first subtitle line, shown while its loop plays.
const char* const kSampleStartMovieSubtitle = "The gate opens.";
// The final cutscene's movie player control.
const char* const kSampleFinalMovieName = "level final movie";
// The key on the logical menu Start (LOGICAL_INPUT_BUTTON___MENU_START).
const int32_t kSampleMenuStartKey = 1;

// The level scene control, the in-game menu control and its windows below
// content (the level's content group in its own fragment, the maker
// counting that fragment's ids).
bool AddSampleLevelScene(SampleNodeMaker& fragmentMaker, Node* content);
// The subtitle box, the start cutscene and the final cutscene in the master
// scope, named by "Level01"; the Start key. After the scene scopes are made.
bool AddSampleLevelStart(SampleNodeMaker& maker, Node* master);
