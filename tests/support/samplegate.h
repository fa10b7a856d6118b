#pragma once
// The sample's gate, south of the lever (samplelever.h): a wall across the
// floor's south-west corner at z = kSampleGateWallZ, from beyond the floor's
// left wall to a side wall that closes the corner to the east, with a
// doorway that a sliding leaf shuts. In the scene's group "gate group": the
// wall's three mock-up boxes ("gate wall west", "gate wall east", "gate wall
// side"), the leaf ("gate leaf", a kinematic mock-up box in the doorway
// with the walls' pivot sheet, showing kSampleGateLeafSignal's texture, lit
// from within like the signal boxes), the property sequence node "gate sequence" (not started by
// itself), which slides the leaf into the west part of the wall in
// kSampleGateOpenSeconds, and the general trigger action "open gate"
// (START_SEQUENCER on the sequence), which is the lever's activation
// action: pulled, the lever opens the gate. Behind the doorway, the yard's
// checkpoint: a character volume ("yard area", Korvane's) whose collision
// condition reports kSampleYardCheckpoint as the hero enters. The boxes
// and the volume are written without a body (physics type 0); the game
// objects give them theirs (solid, trigger) once the hero comes within
// kSampleGateReach of the leaf on the ground (samplecharacters_qrx.cpp), so
// that the runs that never go there keep their physics world as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"

class Node;

// The floor slab's top, where the wall and the leaf stand.
const float kSampleGateFloorY = 0.5f;
const float kSampleGateWallZ = -8.0f;
const float kSampleGateWallHeight = 2.5f;
const float kSampleGateWallThickness = 0.3f;
// The wall's west end (over the floor's left wall), the side wall's x and
// the floor's south edge, which the side wall runs to.
const float kSampleGateWallWestX = -10.0f;
const float kSampleGateSideX = -5.35f;
const float kSampleGateSouthZ = -10.0f;
// The doorway's x range.
const float kSampleGateDoorMinX = -7.6f, kSampleGateDoorMaxX = -6.4f;
// The leaf: as wide as the doorway, as high as the wall, thinner than it;
// its centre closed (in the doorway) and open (inside the west part).
const float kSampleGateLeafThickness = 0.2f;
const Vector kSampleGateLeafClosed(0.5f * (kSampleGateDoorMinX + kSampleGateDoorMaxX),
                                   kSampleGateFloorY + 0.5f * kSampleGateWallHeight, kSampleGateWallZ);
const Vector kSampleGateLeafOpen(kSampleGateLeafClosed.x - 1.3f, kSampleGateLeafClosed.y, kSampleGateWallZ);
const int kSampleGateLeafSignal = 1;  // kSampleSignalTexturePaths
const float kSampleGateOpenSeconds = 1.0f;
const float kSampleGateReach = 3.5f;
extern const char* const kSampleGateSequencePath;
// The yard's checkpoint volume, between the wall and the floor's south edge
// behind the doorway, and the checkpoint it reports.
const char* const kSampleYardAreaName = "yard area";
// It keeps 0.35 m clear of the wall's far face, so a ray across the doorway
// meets only the leaf.
const Vector kSampleYardAreaCentre(0.5f * (kSampleGateDoorMinX + kSampleGateDoorMaxX), 1.5f, -9.2f);
const Vector kSampleYardAreaSize(2.0f, 2.0f, 1.4f);
const int32_t kSampleYardCheckpoint = 3;
// The group's nodes count their fragment ids from here.
const uint32_t kSampleGateIds = 76001;

// The group under the scene, and the lever's fragment node (the node "lever"
// of the scene) given the action; false when a node cannot be made or set.
bool AddSampleGate(Node* scene);
// The gate's sequence asset.
bool WriteSampleGateSequence();
// The files WriteSampleGateSequence writes.
std::vector<std::string> SampleGateFiles();
