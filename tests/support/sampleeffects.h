#pragma once
// The sample's effects, the scene's group "level effects" (which the game
// objects initialise after the level audio):
//   - "effect control", the effect controller (EffectCtrl), which enters
//     itself in EffectsLib;
//   - "impact click", a sound definition on the click (kSampleClickHz for
//     kSampleClickSeconds, falling off from kSampleClickMinRange to
//     kSampleClickMaxRange) in the controller's default group, the effects
//     group;
//   - "spark", a particle system slot of the GFX particle effect type on
//     the spark system (kSampleSparkParticlePath: one burst of
//     kSampleSparkCount sparks thrown up and pulled down over half a
//     second);
//   - "collision effects", the collision-effect controller
//     (CollisionEffectCtrl), with its sound and GFX package trees under the
//     names it looks for, "SoundPackage" and "GFXPackage": each holds a
//     DEFAULT package (collision effect type 6) whose effect type for
//     DEFAULT plays the click (sound) or the spark (GFX), and a CHARACTER
//     package (8) whose effect type for CHARACTER does the same and whose
//     local default is the DEFAULT package, so that it answers DEFAULT's
//     type 6 too;
//   - "dynamic objects", the dynamic-object controller
//     (DynamicObjectsEffectCtrl), entering itself in EffectsLib, and "loose
//     props", a collection (DynamicObjectCollection) that hands it its
//     subtree: "dynamic crate", a dynamic mock-up box (kSampleCrateSize a
//     side) whose texture (kSampleCrateTexturePath) carries TextureEffects
//     with the DEFAULT type, dropped from kSampleCrateDrop above the ground
//     at kSampleCratePosition (away from where the characters go). Its
//     landing plays DEFAULT's sound and particles of the packages;
//   - "camera flicker", a light by the game camera whose LightFlicker
//     wanders its brightness between kSampleFlickerBrightness[0] and [1]
//     (its reach of kSampleFlickerRange only lights the ground under the
//     camera).
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"

class Node;
class SampleNodeMaker;

extern const char* const kSampleClickSoundPath;
extern const char* const kSampleSparkParticlePath;
const double kSampleClickHz = 990.0;
const float kSampleClickSeconds = 0.2f;
const double kSampleClickAmplitude = 12000.0;
const float kSampleClickMinRange = 2.0f;
const float kSampleClickMaxRange = 60.0f;
const int kSampleSparkCount = 12;
// COLLISION_EFFECT_TYPES of the two packages.
const int kSampleDefaultEffectType = 6;
const int kSampleCharacterEffectType = 8;

extern const char* const kSampleCrateTexturePath;
const float kSampleCrateSize = 0.5f;
const float kSampleCrateDrop = 2.0f;
// The crate's centre on the ground (the ground's height + half its side).
const Vector kSampleCratePosition(-8.0f, 0.77f, -6.0f);
// The mass a dynamic-object record counts for a mock-up box.
const float kSampleCrateRecordMass = 85.0f;
const float kSampleFlickerBrightness[2] = {0.5f, 1.5f};
const float kSampleFlickerRange = 2.0f;
// How often the flicker picks a new brightness (seconds). Each pick draws
// from the shared random generator and so shifts the seeded fight: the
// sample's fight checks were derived with this period.
const float kSampleFlickerRandomizeTime = 0.15f;

// The click's sound asset, the spark system and the crate's texture (its XML info file and
// derived file); false when one is not written.
bool WriteSampleEffectAssets(const std::string& folder);
// The files WriteSampleEffectAssets writes, in order.
std::vector<std::string> SampleEffectFiles();

// The level effects under the scene; null when a node cannot be made or
// set, else the group.
Node* AddSampleLevelEffects(SampleNodeMaker& maker, Node* scene);
