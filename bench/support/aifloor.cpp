#include "bench/support/aifloor.h"

namespace aifloor {

float PillarLow(int i) { return kPillarSpacing * (i + 0.5f) - kPillarSide * 0.5f; }

bool InPillar(float x, float z, float margin) {
  for (int i = 0; i < kPillarsPerRow; ++i) {
    const float low = PillarLow(i) - margin, high = PillarLow(i) + kPillarSide + margin;
    if (x < low || x > high) continue;
    for (int j = 0; j < kPillarsPerRow; ++j) {
      if (z >= PillarLow(j) - margin && z <= PillarLow(j) + kPillarSide + margin) return true;
    }
  }
  return false;
}

namespace {

// Cells of kCellSide over [0, cellsX] x [0, cellsZ] cells, one local map per
// cell joined to its neighbours by outline links, the outer edge as outline
// walls; with pillars, each pillar of the lattice an inner wall of its cell.
AiMeshFixture GridMesh(int32_t meshId, int cellsX, int cellsZ, bool pillars) {
  AiMeshFixture mesh;
  mesh.meshId = meshId;
  mesh.cellSize = kCellSide;
  mesh.tolerance = 0.5f;
  mesh.maxX = cellsX * kCellSide;
  mesh.maxZ = cellsZ * kCellSide;
  mesh.countX = static_cast<uint32_t>(cellsX);
  mesh.countZ = static_cast<uint32_t>(cellsZ);
  mesh.cells.resize(static_cast<size_t>(cellsX) * cellsZ);
  for (int x = 0; x < cellsX; ++x) {
    for (int z = 0; z < cellsZ; ++z) {
      AiMeshLocalMapFixture map;
      map.minAltitude = -1;
      map.maxAltitude = 1;
      const float x0 = x * kCellSide, z0 = z * kCellSide;
      // Bottom, left, top and right sides, each a link to the neighbour
      // there or a wall at the edge.
      const std::vector<AiMeshSegment> sides = AiMeshRectangleSides(x0, z0, x0 + kCellSide, z0 + kCellSide, 0);
      const int neighbour[4][2] = {{x, z - 1}, {x - 1, z}, {x, z + 1}, {x + 1, z}};
      for (int s = 0; s < 4; ++s) {
        const int nx = neighbour[s][0], nz = neighbour[s][1];
        if (nx < 0 || nz < 0 || nx >= cellsX || nz >= cellsZ) {
          AiMeshPolyline wall;
          wall.points = {sides[s].a, sides[s].b};
          map.outlineWalls.push_back(wall);
        } else {
          map.outlineLinks.push_back(sides[s]);
          map.outlineTargets.push_back({nx, nz, 0});
        }
      }
      for (int i = 0; pillars && i < kPillarsPerRow; ++i) {
        for (int j = 0; j < kPillarsPerRow; ++j) {
          const float px = PillarLow(i), pz = PillarLow(j);
          if (px >= x0 && px < x0 + kCellSide && pz >= z0 && pz < z0 + kCellSide)
            map.innerWalls.push_back(AiMeshPillar(px, pz, px + kPillarSide, pz + kPillarSide, 0));
        }
      }
      mesh.Cell(x, z).push_back(map);
    }
  }
  return mesh;
}

}  // namespace

AiMeshFixture FloorMesh(int32_t meshId) {
  const int cells = static_cast<int>(kFloorSide / kCellSide);
  return GridMesh(meshId, cells, cells, true);
}

AiMeshFixture CorridorMesh(int32_t meshId) {
  return GridMesh(meshId, static_cast<int>(kCorridorLength / kCellSide), static_cast<int>(kCorridorWidth / kCellSide),
                  false);
}

namespace {

int FloorVertex(FloorTriangles& out, float x, float y, float z) {
  out.vertices.insert(out.vertices.end(), {x, y, z});
  return static_cast<int>(out.vertices.size() / 3 - 1);
}

// Two triangles over the quad a-b-c-d, given counter-clockwise as seen from
// the side it faces.
void FloorQuad(FloorTriangles& out, int a, int b, int c, int d) {
  out.triangles.insert(out.triangles.end(), {a, b, c, a, c, d});
}

// The ground [x0, x1] x [z0, z1] at height y.
void FloorGround(FloorTriangles& out, float x0, float z0, float x1, float z1, float y) {
  // y up: seen from above, counter-clockwise runs x then -z.
  FloorQuad(out, FloorVertex(out, x0, y, z0), FloorVertex(out, x0, y, z1), FloorVertex(out, x1, y, z1),
            FloorVertex(out, x1, y, z0));
}

// The four sides and the top of the box [x0, x1] x [y0, y1] x [z0, z1].
void FloorBox(FloorTriangles& out, float x0, float z0, float x1, float z1, float y0, float y1) {
  int low[4], high[4];
  const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
  for (int k = 0; k < 4; ++k) {
    low[k] = FloorVertex(out, corners[k][0], y0, corners[k][1]);
    high[k] = FloorVertex(out, corners[k][0], y1, corners[k][1]);
  }
  for (int k = 0; k < 4; ++k) FloorQuad(out, low[k], high[k], high[(k + 1) % 4], low[(k + 1) % 4]);
  FloorQuad(out, high[0], high[3], high[2], high[1]);
}

}  // namespace

FloorTriangles CorridorGeometry() {
  FloorTriangles out;
  FloorGround(out, 0, 0, kCorridorLength, kCorridorWidth, 0);
  return out;
}

FloorTriangles FloorGeometry() {
  FloorTriangles out;
  FloorGround(out, 0, 0, kFloorSide, kFloorSide, 0);
  for (int i = 0; i < kPillarsPerRow; ++i) {
    for (int j = 0; j < kPillarsPerRow; ++j) {
      const float x0 = PillarLow(i), z0 = PillarLow(j);
      FloorBox(out, x0, z0, x0 + kPillarSide, z0 + kPillarSide, 0, kPillarHeight);
    }
  }
  return out;
}

FloorTriangles WalledFloorGeometry(const WalledFloor& floor) {
  FloorTriangles out;
  FloorGround(out, floor.minX, floor.minZ, floor.maxX, floor.maxZ, floor.y);
  const float z0 = floor.wallZ - floor.wallThickness / 2.0f, z1 = floor.wallZ + floor.wallThickness / 2.0f;
  const float top = floor.y + floor.wallHeight;
  FloorBox(out, floor.minX, z0, floor.doorMinX, z1, floor.y, top);
  FloorBox(out, floor.doorMaxX, z0, floor.maxX, z1, floor.y, top);
  return out;
}

}  // namespace aifloor
