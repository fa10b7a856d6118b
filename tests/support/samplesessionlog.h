#pragma once
// The sample's session log, animation log and localisation tool, a group
// "session tools" among the game objects (so that their initialisation
// reaches them): the session logger (SessionLogCtrl), which writes nothing
// unless the configuration names a profile and turns "use_session_log" on
// (data/sessionlog/local_config.txt does), the animation log
// (AnimationLog), off, and the localisation tool (LocalizationTool), which
// waits for its chord on the first player's pad (data/input/localisation.input)
// and then covers the screen with the grey grid texture and its own texts,
// and a switched-off sprite holding that texture.
#include <cstdint>
#include <string>
#include <vector>

class Node;

extern const char* const kSampleSessionToolsName;
extern const char* const kSampleSessionLogName;
extern const char* const kSampleAnimationLogName;
extern const char* const kSampleLocalisationToolName;
// The switched-off sprite that keeps the grid texture in the scene's block.
extern const char* const kSampleLocalisationGridHolderName;
// The texture the localisation tool covers the screen with, and its one
// colour (every texel the same grey, opaque).
extern const char* const kSampleLocalisationGridTexturePath;
const uint8_t kSampleLocalisationGrey[3] = {96, 96, 96};

// Adds the group under the game objects; false when a node cannot be made.
bool AddSampleSessionTools(Node* gameObjects);
// The grid texture's source image and derived files under the folder.
bool WriteSampleSessionToolFiles(const std::string& folder);
// The files WriteSampleSessionToolFiles writes, by engine path.
std::vector<std::string> SampleSessionToolFiles();
