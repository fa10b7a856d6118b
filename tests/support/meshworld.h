#pragma once
// The written AIWorld whose navigation mesh answers from the test (a type
// "MeshWorld" derived from it, on the AIWorldNode base): whether a point is
// inside ("meshWorldInside", true until the test says otherwise), where a
// trace stops ("meshWorldHit"), and the last point the mesh was asked about
// ("meshWorldAsked"). The rest, its initialisation and the crossing
// queries, is the written AIWorld's. Registered after the kit started with
// the written AIWorld (module 232).
class Script;

namespace characterrootdoubles {

// Registers "MeshWorld" at the module index; null when the registration fails.
Script* RegisterMeshWorld(int moduleIndex);

}  // namespace characterrootdoubles
