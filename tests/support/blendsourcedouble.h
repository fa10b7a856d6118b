#pragma once
// A blend source for tests that hand one to the written character physics
// without an animation behind it: "BlendSourceDouble" (a Node) at a module
// index the game tests never reach. It answers the queries the physics
// makes of a source: its duration ("blendSourceDoubleDuration", 1 s at
// first) and its tracks, which stand still at the origin unturned; it has a
// play position ("playPos") and plays itself (no "animSlot").
class GameModuleKit;

namespace characterrootdoubles {

const int kBlendSourceDoubleIndex = 244;
// Registers the double. Before Start.
void UseBlendSourceDouble(GameModuleKit& kit);

}  // namespace characterrootdoubles
