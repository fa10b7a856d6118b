#pragma once
// The sample's blend volume, some 4.4 m north-east of the hero's start, beyond
// the lying weapon where no other play goes: in the scene's group "post-process
// group", two post-processing controllers, "hero look" (for hero 0, the
// initial one: a neutral look) and "blend look" (for no hero: a red tint at
// full power), the blend volume "blend volume" mixing them for hero 0 (its
// local Z, world Z here, runs from "blend look" at its -Z face to "hero
// look" at its +Z face) and the white box "white box" above the way on, lit
// from within, which shows the look the hero stands in. The game objects
// initialise the group once the hero comes within kSamplePostProcessReach
// of the volume on the ground, and only then give the volume, written
// without a body, the body of a trigger, show the box and hand "hero look"
// to the game camera as its GFX node, so that the runs that never go there
// keep their physics world and their pictures as they were
// (samplecharacters_qrx.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"

class Node;

// The blend volume's centre and size.
const Vector kSampleBlendVolumePosition(-0.1f, 1.49f, -0.7f);
const Vector kSampleBlendVolumeSize(2.0f, 2.0f, 2.0f);
// How near (on the ground) the hero comes before the group is initialised.
const float kSamplePostProcessReach = 1.8f;
// The two looks: tint colour and power (the other filters neutral).
const Vector kSampleHeroLookTint(1.0f, 1.0f, 1.0f);
const float kSampleHeroLookTintPower = 0.0f;
const Vector kSampleBlendLookTint(1.0f, 0.5f, 0.5f);
const float kSampleBlendLookTintPower = 1.0f;
// The white box: its centre and side.
const Vector kSampleWhiteBoxPosition(1.9f, 2.6f, -2.4f);
const float kSampleWhiteBoxSize = 0.5f;
// The signal texture (kSampleSignalTexturePaths) the box shows.
const int kSampleWhiteBoxSignal = 4;
extern const char* const kSampleWhiteBoxModelPath;
// The fragment ids of the group's nodes count from here.
const uint32_t kSamplePostProcessIds = 47001;

// The group under the scene; false when a node cannot be made or set.
bool AddSamplePostProcess(Node* scene);
// The white box's model.
bool WriteSampleWhiteBoxModel();
