#pragma once
// The settings menu of a scene scope ("MainMenu" and "Level01"): the
// settings menu control ("settings menu control", on the real clock) and
// below it the windows it opens in turn, each shut until it is opened:
//   - the top page: "HowToPlay", "Settings", "Entry ControlSetup" and "Back";
//   - how to play: its text and "Back";
//   - the settings page: "Entry VideoSettings", "Entry AudioSettings", the
//     "Subtitles" selector and "Back";
//   - video: the four picture selectors (brightness, contrast, gamma,
//     saturation) and "Back";
//   - audio: "Entry MasterVolume", "Entry SoundEffectsVolume",
//     "Entry VoiceOverVolume", "Entry MusicVolume" and "Back";
//   - the PC devices page: "Player1InputSelector", "Player1Configure",
//     "Player2InputSelector", "Player2Configure" and "Back";
//   - the keyboard page: "KeyboardOnly", "CamSensitivity", "InvertX",
//     "InvertY", a button-map line per movement and attack button and the
//     four camera lines ("CamUp", "CamDown", "CamLeft", "CamRight", shown in
//     keyboard-only mode), "Entry SetAllDefault" and "Back";
//   - the prompt shown while a button-map line waits for a key.
// The control finds its selectors by these names (the subtitles selector
// below itself); the video page's four it takes from its properties.
// Every row is laid out by its window from the window's offsets. A row's
// "RootSprite" (clear) holds its "Name" label; a selector's also holds its
// "Value" text, right-aligned in its box, and its two arrows, which the
// selector's auto layout puts beside the value. Labels and the selectors'
// text entries come from the settings texts (a text resource of
// kSampleSettingsTextCount pieces); the button-map lines show their keys
// from the key names (the main menu's menu control holds them as its PC
// texts). The first level's scope also gets the audio page's preview
// sounds: a SoundAudioSettingsRef with a music and a voice slot.
#include <cstdint>
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"

class BlockHeaderWriter;
class Node;
class SampleNodeMaker;

extern const char* const kSampleSettingsTextPath;
extern const char* const kSampleKeyNamesPath;
const int32_t kSampleSettingsTextCount = 240;

// The windows' rows: the default offsets (left 0.4, top 0.48, fractions of
// the screen), one row every 7/8 of kSampleSettingsRowSpacing: 25 pixels of
// the sample's 480-line window, so that every row draws alike.
const float kSampleSettingsRowLeft = 0.4f;
const float kSampleSettingsRowTop = 0.48f;
const float kSampleSettingsRowSpacing = 25.0f / (0.875f * 480.0f);
// A row's box (pixels of the 1280 x 720 screen): a button's label, a
// selector's root sprite holding its label (the left half) and its value
// (from kSampleSettingsValueAnchors[0] to [1] of the box).
const float kSampleSettingsButtonBox[2] = {400.0f, 40.0f};
const float kSampleSettingsSelectorBox[2] = {600.0f, 40.0f};
const float kSampleSettingsValueAnchors[2] = {0.6f, 0.9f};
// "Back" keeps its own anchors: its root sprite's place (fractions).
const float kSampleSettingsBackAnchors[2] = {0.15f, 0.84f};
// The selectors' arrows in one colour.
const Vector kSampleSettingsArrowColour(0.2f, 0.9f, 0.3f);
// The video page's selectors, in their order, and their labels.
const int kSampleVideoSelectorCount = 4;
extern const char* const kSampleVideoSelectors[kSampleVideoSelectorCount];
extern const char* const kSampleVideoLabels[kSampleVideoSelectorCount];
// The main window's "Settings" button, the top page's "Settings" (its
// second row) and the settings page's "Entry VideoSettings" (its first).
const int kSampleMainSettingsRow = 4;
const int kSampleTopSettingsRow = 1;

// The settings menu into the main menu's content (made by maker; its "menu
// control" gets the key names as its PC texts) and into the first level's
// (with the audio page's previews). Each writes the two text resources.
bool AddSampleMainMenuSettings(SampleNodeMaker& maker, Node* content);
bool AddSampleLevelSettings(SampleNodeMaker& maker, Node* content);
// The two text resources, which each scope's block carries.
bool AddSampleSettingsBlockAssets(BlockHeaderWriter& writer);
// The files the above writes, as data/ holds them.
std::vector<std::string> SampleSettingsFiles();
