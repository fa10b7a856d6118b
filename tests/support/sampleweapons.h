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
//   - "lying weapon", a WeaponBase showing the crate model at
//     kSampleWeaponPosition on the hero's floor, without physics.
#include "libs/toolbox/vector.h"

class Node;
class SampleNodeMaker;

const Vector kSampleFireVolumeSize(1.5f, 2.0f, 1.1f);
const Vector kSampleFireVolumeCentre(-8.5f, 1.5f, 3.0f);
const float kSampleFireVolumeDamage = 10.0f;
const Vector kSampleInflatorPosition(-8.0f, 2.5f, -2.0f);
const float kSampleInflatorWidth = 1.0f;
const float kSampleInflatorHeight = 4.0f;
const Vector kSampleWeaponPosition(-2.0f, 0.5f, -2.0f);

// The three under the game objects; false when a node cannot be made or set.
bool AddSampleWeapons(SampleNodeMaker& maker, Node* gameObjects);
