#pragma once
// A blend source for tests that hand one to the written character physics
// without an animation behind it: "BlendSourceDouble" (a Node) at a module
// index the game tests never reach. It answers the queries the physics
// makes of a source, its duration and its tracks, from the formulas in
// BlendSourceTracks(); it has a play position ("playPos") and the slot it
// plays in ("animSlot", none at first: it plays itself).
#include <cstdint>
#include <vector>

#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"

class GameModuleKit;

namespace characterrootdoubles {

const int kBlendSourceDoubleIndex = 244;

// Track i stands at start[i], moves by velocity[i] a second and turns by
// yawRate[i] radians a second about y, sampled within [0, duration]; a track
// not listed stands at the origin unturned.
struct SourceTracks {
  float duration = 1.0f;
  std::vector<Vector> start;
  std::vector<Vector> velocity;
  std::vector<float> yawRate;
  Vector Pos(int32_t track, float t) const;
  Quat Orient(int32_t track, float t) const;
};
// What every BlendSourceDouble answers; UseBlendSourceDouble resets it.
SourceTracks& BlendSourceTracks();

// Registers the double. Before Start.
void UseBlendSourceDouble(GameModuleKit& kit);

}  // namespace characterrootdoubles
