#pragma once
// The boss arena's phase-four platform in the sample scene, in a group of
// its own ("boss platform", kSampleBossPlatformName) on the AI level's
// floor east of the hero's start and north of phase 3's raised floor
// (kSampleBossPlatformLoadPosition), where the sample's walks do not come:
//   - "UnderBossPhase4Data" (a Node) with the boss's "JumpPoint", on the
//     AI floor (it has path data there) in front of the platform, and the
//     flamethrower's two lights "FlamethrowerLight" and
//     "FlamethrowerMuzzleLight" (point lights of kSampleBossFlamerLightRange,
//     the muzzle light written off: the flamethrower switches both);
//   - in "UnderBossPhase4Data" too, "Sidewalls": two mock-up walls on the
//     ground closing the platform's east end and its north side (the
//     floor's right wall closes its west end), which the phase behaviour
//     switches off as the boss jumps up (made after every other node of
//     the group, so that those keep their ids);
//   - "FlamerPoint", where the boss stands on the platform to burn the
//     arena (a pivot on top of the box, turned to face the jump point);
//   - "Load", the moving platform (UnderbossPlatformMotion on a PivotNode),
//     the group's last child: its set-up walks its own subtree and its
//     later siblings, and none follows it;
//   - below it the box "UnderbossPhase4Platform" (UnderbossPlatform on a
//     collision box kSampleBossPlatformBoxSize, no node collision mask),
//     low enough that a hero who walks into its side touches it, with its
//     two grab points "LeftGrabPoint" and "RightGrabPoint"
//     (UnderBossPlatformCarrier on collision boxes without a body), beyond
//     the box's ends, each holding a "Chain": a model of the chain model
//     kSampleBossChainModelPath, an articulated body of
//     kSampleBossChainLinks box actors hanging down from the grab point,
//     short of the ground.
// The group is written disabled: its bodies (the box's and the chains'
// actors) are made and the scripts set them up as the master scope's walk
// initialises the group (the grab points find their chains' actors and
// make their joints), but none of them takes part in the simulation, which
// a body anywhere in the physics world would change (even a static box
// far off with no script changes the default runs' crate landing and
// fight). So the chains do not swing: they keep the pose they were
// written in. The game objects enable the group as the boss's fourth phase
// begins (samplecharacters_qrx.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"

class Node;

extern const char* const kSampleBossPlatformName;
extern const char* const kSampleBossChainModelPath;
const int kSampleBossChainLinks = 13;
// The chain's links: boxes of the side, each this far below the last.
const float kSampleBossChainLinkSide = 0.2f;
const float kSampleBossChainLinkSpacing = 0.1f;
const Vector kSampleBossPlatformLoadPosition(12.0f, 2.0f, 1.0f);
const Vector kSampleBossPlatformBoxSize(3.0f, 0.4f, 1.5f);
// The grab points, from the moving platform, beyond the box's ends.
const Vector kSampleBossGrabPointOffset(2.0f, 0.0f, 0.0f);
// The flamer point (where the boss's body stands, its capsule's centre
// 1 m above the box's top) and the jump point, from the moving platform.
const Vector kSampleBossFlamerPointOffset(0.0f, 1.2f, 0.0f);
const Vector kSampleBossJumpPointOffset(0.0f, -1.48f, -3.0f);
// The side walls' centres, from the moving platform, and their sizes.
const Vector kSampleBossSidewallEastOffset(3.0f, -0.75f, 0.0f);
const Vector kSampleBossSidewallEastSize(0.4f, 1.5f, 5.0f);
const Vector kSampleBossSidewallNorthOffset(0.5f, -0.75f, 2.7f);
const Vector kSampleBossSidewallNorthSize(5.0f, 1.5f, 0.4f);
// The flamethrower's lights, from the moving platform, and their range.
const Vector kSampleBossFlamerLightOffset(0.0f, 1.5f, -1.5f);
const float kSampleBossFlamerLightRange = 6.0f;
// The group's nodes count their fragment ids from here.
const uint32_t kSampleBossPlatformIds = 58001;

// The chain model with its articulated body (a physics system is made for
// the writing), and the files it is (engine paths).
bool WriteSampleBossChainModel();
std::vector<std::string> SampleBossPlatformFiles();
// The group under the scene; false when a node cannot be made.
bool AddSampleBossPlatform(Node* scene);
