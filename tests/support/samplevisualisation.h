#pragma once
// The sample's animation-graph visualisation: among the game objects a
// controller, "animation visualisation" (AnimationVisualisationCtrl), with
// its box template, the fragment node "AnimationVisualisationItem" (kept
// switched off: the controller applies its fragment once for every box it
// shows). The template's fragment holds one box (AnimationVisualizationItem)
// with its five parts: the title bar "BoxSpr", the title "BoxText" and its
// shadow "BoxTextBg", the tab "MoreToShowSpr" and the info panel
// "InfoDisplaySpr" with kSampleVisualisationLines info lines, the texts in
// the console font, the sprites showing their colours on the white middle
// of the flare texture, the bar, the tab and the lines taking clicks.
// The controller itself stays switched off until the game objects show it
// (samplecharacters_qrx.cpp): its boxes are made and laid out, but neither
// drawn nor clicked.
#include <string>
#include <vector>

class Node;

extern const char* const kSampleVisualisationItemPath;
extern const char* const kSampleVisualisationName;
const int kSampleVisualisationLines = 8;

// Writes the template's fragment and adds the controller with its template
// under the game objects; false when a node or the fragment cannot be made.
bool AddSampleVisualisation(Node* gameObjects);
// The files the template's fragment writes, engine paths.
std::vector<std::string> SampleVisualisationFiles();
