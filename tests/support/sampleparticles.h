#pragma once
// The types of the sample's particle system (/particles/sparks.particle),
// added to an empty asset in this order:
//   "fountain"  flame-textured, additive: 20 a second shot up at 4 m/s with
//               varied speed and direction, pulled down by gravity, fading
//               out, bouncing off the plane of the scene's "floor" node
//               (they live about a second: long enough to land once);
//   "sparks"    small and plain: a few where a fountain particle hit the
//               floor plane (the fountain's collide events);
//   "bouncer"   5 a second thrown sideways, pulled down by gravity,
//               bouncing off the floor's physics shape (ray casts);
//   "dust"      two tries an update on the ground's nearest vertex within
//               5 m, rising slowly;
//   "motes"     a proximity field of 100 cells around the emitter node,
//               at the ground's height.
#include "libs/toolbox/vector.h"

class ParticleSystemAsset;

extern const char* const kSampleFloorNodeName;
// Where the scene's emitter node of the asset stands (in the world folder).
const Vector kSampleFountainPosition(2, 1, 0);

bool AddSampleParticleTypes(ParticleSystemAsset* asset, const char* texture);
