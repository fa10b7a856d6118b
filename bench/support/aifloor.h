#pragma once
// The test floor of the AI benchmarks: a 100 m square floor at y = 0 with
// 64 square pillars (1 m wide, 3 m tall) on an 8 x 8 lattice, 12.5 m apart.
// It comes in two forms: our navigation mesh (10 m cells, one local map per
// cell joined to its neighbours by outline links, the floor's edge as
// outline walls, each pillar an inner wall of its cell) and the triangles a
// mesh builder takes (the floor and the pillars' sides and tops).
// The crowd benchmark's corridor comes in the same two forms: 30 m along x,
// 10 m wide (z 0 to 10), an open floor walled at its edges.
#include <cstdint>
#include <vector>

#include "tests/support/aimeshwriter.h"

namespace aifloor {

const float kFloorSide = 100.0f;
const float kCellSide = 10.0f;
const int kPillarsPerRow = 8;
const float kPillarSpacing = 12.5f;
const float kPillarSide = 1.0f;
const float kPillarHeight = 3.0f;
const float kCorridorLength = 30.0f;
const float kCorridorWidth = 10.0f;

// The lower corner (x, z) of pillar (i, j), 0 <= i, j < 8.
float PillarLow(int i);

AiMeshFixture FloorMesh(int32_t meshId);
AiMeshFixture CorridorMesh(int32_t meshId);

struct FloorTriangles {
  std::vector<float> vertices;  // x, y, z
  std::vector<int> triangles;   // three vertex indices, counter-clockwise seen from above
};
FloorTriangles FloorGeometry();
FloorTriangles CorridorGeometry();

// A floor [minX, maxX] x [minZ, maxZ] at height y with a wall across it
// (along x, centred on wallZ, from the floor up) but for a door from
// doorMinX to doorMaxX.
struct WalledFloor {
  float minX, maxX, minZ, maxZ, y;
  float wallZ, wallThickness, wallHeight, doorMinX, doorMaxX;
};
FloorTriangles WalledFloorGeometry(const WalledFloor& floor);

// Whether (x, z) lies inside a pillar's footprint widened by margin.
bool InPillar(float x, float z, float margin);

}  // namespace aifloor
