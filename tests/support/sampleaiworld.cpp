#include "tests/support/sampleaiworld.h"

#include <cmath>

#include "tests/support/sampleterrain.h"

const float kSampleAIFloorHeight = kSampleGroundHeight;

namespace {

// The door's path-object descriptor: open for all, a door.
const uint16_t kSampleAIDoorFlags = 8;
const uint16_t kSampleAIDoorType = 3;
const uint32_t kSampleAIDoorId = 1;

// The lattice's local coordinates (from the floor's low corner, middleware
// x) back to world x and z.
float WorldXOfLocal(float x) { return -(kSampleAIFloorMinX + x); }
float WorldZOfLocal(float z) { return kSampleAIFloorMinZ + z; }

bool LocalInWall(float x, float z) { return SampleAIInWall(WorldXOfLocal(x), WorldZOfLocal(z)); }

bool CrossesDoor(const HierGenNode& a, const HierGenNode& b) {
  return (a.z < kSampleAIWallZ) != (b.z < kSampleAIWallZ) || std::fabs(a.z - kSampleAIWallZ) < 0.01f ||
         std::fabs(b.z - kSampleAIWallZ) < 0.01f;
}

const HierGenNode* FindNode(const HierGenSector& sector, uint32_t id) {
  for (const HierGenNode& node : sector.nodes)
    if (node.id == id) return &node;
  return nullptr;
}

// Moves the lattice from the local frame to the middleware's world frame:
// x negated about the floor's centre line (x = 0), the floor's height.
void PlaceSector(HierGenSector& sector) {
  const float dx = kSampleAIFloorMinX, dz = kSampleAIFloorMinZ;
  for (HierGenNode& node : sector.nodes) {
    node.x += dx;
    node.y += kSampleAIFloorHeight;
    node.z += dz;
  }
  sector.box[0] += dx;
  sector.box[1] += dx;
  sector.box[2] += kSampleAIFloorHeight;
  sector.box[3] += kSampleAIFloorHeight;
  sector.box[4] += dz;
  sector.box[5] += dz;
}

}  // namespace

Vector SampleAIFloorPoint(float x, float z) { return Vector(x, kSampleAIFloorHeight, z); }

bool SampleAIInWall(float x, float z) {
  if (std::fabs(z - kSampleAIWallZ) > kSampleAIWallThickness / 2.0f) return false;
  return x < kSampleAIDoorMinX || x > kSampleAIDoorMaxX;
}

HierGenDatabase SampleAIDatabase() {
  HierGenDatabase database =
      MakeHierFloor(kSampleAISectorsPerSide, kSampleAISectorSize, kSampleAILatticeSteps, LocalInWall, 1.3f);
  // The floor is symmetric in x, so the local lattice shifted by the world
  // corner is the middleware's lattice too.
  database.origin[0] = kSampleAIFloorMinX;
  database.origin[1] = kSampleAIFloorHeight - 1.0f;
  database.origin[2] = kSampleAIFloorMinZ;
  for (HierGenSector& sector : database.sectors) {
    PlaceSector(sector);
    for (HierGenEdge& edge : sector.edges) {
      const HierGenNode* a = FindNode(sector, edge.sourceId);
      const HierGenNode* b = FindNode(sector, edge.targetId);
      if (a && b && CrossesDoor(*a, *b)) edge.pathObject = kSampleAIDoorId;
    }
  }
  database.descriptors = {{kSampleAIDoorId, kSampleAIDoorFlags, kSampleAIDoorType}};
  return database;
}
