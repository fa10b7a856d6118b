#pragma once
// The sample's weapons, among the game objects (which initialise them with
// themselves):
//   - "fire volume", a FireVolumeGeneral box kSampleFireVolumeSize about
//     kSampleFireVolumeCentre, burning kSampleFireVolumeDamage a second
//     (a tenth of it at each of its 0.1 s ticks), west of the pillar where
//     no character goes: a burn of one of the fighters plays his hit
//     reaction at every tick and turns the seeded fight;
//   - "inflator", an Inflator capsule kSampleInflatorWidth wide and
//     kSampleInflatorHeight high at kSampleInflatorPosition, away from
//     where the characters go, without physics;
//   - "lying weapon", a WeaponBase showing the weapon model at
//     kSampleWeaponPosition on the hero's floor, without physics: a box
//     kSampleWeaponSize a side standing on its base, its look the green
//     signal texture, lit from within (kSampleWeaponLyingSignal); its
//     glowing model is "weapon glow", a disabled model of the same model.
//     Beside it "weapon template", a disabled WeaponBase of the template
//     model, the same box in the red signal texture
//     (kSampleWeaponCarriedSignal): a reference model is not saved with a
//     weapon, so the game objects give the lying weapon this template as
//     they start, as the character core gives a weapon it makes from one,
//     and the weapon takes its look once in a hand.
// The hero picks it up with the use control (data/input/weapon.input): his
// graph's "grab weapon" state (ANIMATION_STATE 12, which the player control
// forces) fires the pick-up event at kSampleGrabEvent of its play.
#include <cstdint>
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"

class Node;
class SampleNodeMaker;

const Vector kSampleFireVolumeSize(1.5f, 2.0f, 1.1f);
const Vector kSampleFireVolumeCentre(-8.5f, 1.5f, 3.0f);
const float kSampleFireVolumeDamage = 10.0f;
// FireVolumeGeneral's m_nDamage, registered by its id alone.
const uint32_t kSampleFireVolumeDamageId = 0x2ea0c79cu;
const Vector kSampleInflatorPosition(-8.0f, 2.5f, -2.0f);
const float kSampleInflatorWidth = 1.0f;
const float kSampleInflatorHeight = 4.0f;
const Vector kSampleWeaponPosition(-2.0f, 0.5f, -2.0f);
const float kSampleWeaponSize = 0.4f;
const int kSampleWeaponLyingSignal = 1;
const int kSampleWeaponCarriedSignal = 0;
extern const char* const kSampleWeaponModelPath;
extern const char* const kSampleWeaponTemplateModelPath;
const int32_t kSampleGrabWeaponState = 12;
const float kSampleGrabEvent = 0.5f;

// The three, the glowing model and the template under the game objects;
// false when a node cannot be made or set.
bool AddSampleWeapons(SampleNodeMaker& maker, Node* gameObjects);
// The weapon's two models (needs the signal textures written first), and
// the files they are (engine paths).
bool WriteSampleWeaponModels();
std::vector<std::string> SampleWeaponModelFiles();
