#pragma once
// The sample's fire trap, on the AI level's floor across the bikers' way to
// the hero, some 6.8 m south of his start where the default runs never take
// him: in the scene's group "fire group", "fire trap", a FireVolumeGeneral
// box kSampleFireTrapSize about kSampleFireTrapCentre burning
// kSampleFireTrapDamage a second (a tenth of it at each of its 0.1 s ticks).
// It is written without a body; the game objects initialise the group once
// the hero comes within kSampleFireTrapReach of the box's centre on the
// ground, and the volume makes itself a trigger as it initialises, so that
// the runs that never go there keep their physics world and their seeded
// fight (samplecharacters_qrx.cpp). data/input/fire.input walks the hero
// there and back; the bikers chasing him run through it.
#include <cstdint>

#include "libs/toolbox/vector.h"

class Node;

// The box: centre, width (x), height (y) and depth (z). It reaches from the
// floor to above the characters' capsules, so that whether one touches it
// goes by where his capsule stands on the ground alone.
const Vector kSampleFireTrapCentre(0.0f, 1.5f, -10.25f);
const Vector kSampleFireTrapSize(6.0f, 2.0f, 0.5f);
const float kSampleFireTrapDamage = 10.0f;
// How near (on the ground) the hero comes before the group is initialised.
const float kSampleFireTrapReach = 3.5f;
// The fragment ids of the group's nodes count from here.
const uint32_t kSampleFireIds = 52001;

// The group under the scene; false when a node cannot be made or set.
bool AddSampleFire(Node* scene);
