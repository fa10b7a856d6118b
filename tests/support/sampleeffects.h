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
//     type 6 too.
#include <string>
#include <vector>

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

// The click's sound asset and the spark system (its XML info file and
// derived file); false when one is not written.
bool WriteSampleEffectAssets();
// The files WriteSampleEffectAssets writes, in order.
std::vector<std::string> SampleEffectFiles();

// The level effects under the scene; null when a node cannot be made or
// set, else the group.
Node* AddSampleLevelEffects(SampleNodeMaker& maker, Node* scene);
