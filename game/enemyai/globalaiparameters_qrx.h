#pragma once
// GlobalAiParameters: the one data node with the movement speeds every AI
// character shares (full, walk, idle) and the maximum melee distance. It
// registers itself in AILib; the AI definitions answer their speed and
// melee-distance queries from it.
#include "game/gamemodules.h"

struct GlobalAiParameters : ScriptModule<GlobalAiParameters> {};

namespace globalaiparameters {

extern const GlobalAiParameters::Property<float> kFullSpeed;        // 0
extern const GlobalAiParameters::Property<float> kWalkSpeed;        // 1
extern const GlobalAiParameters::Property<float> kIdleSpeed;        // 2
extern const GlobalAiParameters::Property<float> kMeleeMaxDistance;  // 3

// The values a definition answers while no node has registered: the node's
// own defaults.
const float kDefaultFullSpeed = 1.0f;
const float kDefaultWalkSpeed = 0.5f;
const float kDefaultIdleSpeed = 0.0f;
const float kDefaultMeleeMaxDistance = 4.5f;

}  // namespace globalaiparameters
