#pragma once
// Navigation mesh and mesh splitter files for the tests, fuzz seeds and
// benchmarks: a mesh as plain lists, written as "Wayfind Mesh" (versions 1
// to 5) and as an "Wayfind InPlace Mesh" image, and splitter files
// "Wayfind DiMeshSplitterManager" (versions 0 to 2), written here
// independently of the middleware's readers.
#include <cstdint>
#include <string>
#include <vector>

struct AiMeshPoint {
  float x = 0, y = 0, z = 0;
};

struct AiMeshSegment {
  AiMeshPoint a, b;
};

// (cell x, cell z, index in cell).
struct AiMeshLocalMapRef {
  int32_t cellX = 0, cellZ = 0, index = 0;
};

struct AiMeshLinkRecord {
  int32_t mesh = -1, cellX = -1, cellZ = -1, localMap = -1;
  float dirX = 1.0f, threshold = 0.0f, dirZ = 0.0f;
};

struct AiMeshPolyline {
  std::vector<AiMeshPoint> points;
  // One-way walls only.
  AiMeshPoint normal;
};

struct AiMeshLocalMapFixture {
  float minAltitude = 0, maxAltitude = 0;
  std::vector<AiMeshSegment> innerLinks;
  std::vector<AiMeshLocalMapRef> innerTargets;
  std::vector<AiMeshSegment> outlineLinks;
  std::vector<AiMeshLocalMapRef> outlineTargets;
  std::vector<AiMeshSegment> meshLinks;
  std::vector<AiMeshLinkRecord> meshLinkRecords;
  std::vector<AiMeshPolyline> innerWalls, outlineWalls, oneWayWalls;
};

struct AiMeshFixture {
  int32_t meshId = -1;
  float cellSize = 1, tolerance = 1, minX = 0, maxX = 0, minZ = 0, maxZ = 0;
  uint32_t countX = 0, countZ = 0;
  int32_t extraWord = 0;
  float meshRadius = 0;
  // Cell (x, z) at x * countZ + z.
  std::vector<std::vector<AiMeshLocalMapFixture>> cells;

  std::vector<AiMeshLocalMapFixture>& Cell(uint32_t x, uint32_t z) { return cells[x * countZ + z]; }
};

// The stream form; fields a version does not carry are left out (version 1
// writes the ignored word after each local map).
std::string AiMeshStream(const AiMeshFixture& mesh, int version);
// The in-place image, every list at the position the layout walk reaches.
std::string AiMeshImage(const AiMeshFixture& mesh);

// The outline of the axis-aligned rectangle [x0, x1] x [z0, z1] at height y,
// walked so that the crossing tests count leaving it: the four sides as
// segments, bottom (z0) side first, then the left, top and right sides.
std::vector<AiMeshSegment> AiMeshRectangleSides(float x0, float z0, float x1, float z1, float y);
// The polyline through the segments' ends, in order (each segment starting
// where the one before ends).
AiMeshPolyline AiMeshPolylineOf(const std::vector<AiMeshSegment>& sides);
// A closed square polyline (five points) whose crossing tests count
// entering it: a pillar as an inner wall.
AiMeshPolyline AiMeshPillar(float x0, float z0, float x1, float z1, float y);

// The test mesh: 2 x 1 cells of 10 (x 0-20, z 0-10, y 0, altitudes -1 to
// 1), local map A in cell (0, 0), B in cell (1, 0), joined by an outline
// link at x = 10; a pillar (x, z 4-6) as A's inner wall; in B a one-way
// wall at x = 15 for z 0-5 with normal -x (it stops moves towards +x);
// B's right side at x = 20 is an outline wall, or with rightLink a mesh
// link with that record.
AiMeshFixture TwoCellTestMesh(int32_t meshId, float tolerance, const AiMeshLinkRecord* rightLink = nullptr);
// One cell [x0, x0 + 10] x [0, 10] holding one local map; its left side
// a mesh link with that record when leftLink is given (counting moves
// towards -x, or towards +x with leftCountsEntering), else a wall.
AiMeshFixture SquareTestMesh(int32_t meshId, float x0, const AiMeshLinkRecord* leftLink = nullptr,
                             bool leftCountsEntering = false);

// countX x countZ cells of 10 from (x0, 0), each holding one local map
// walled all round (y 0, altitudes -1 to 1).
AiMeshFixture GridTestMesh(int32_t meshId, uint32_t countX, uint32_t countZ, float x0 = 0);

struct SplitterPolylineFixture {
  int32_t first[3] = {-1, -1, -1};
  int32_t second[3] = {-1, -1, -1};
  std::vector<std::vector<AiMeshPoint>> polylines;
};

// A partition tree in pre-order: {key, split}; keys 0-2 are inner nodes
// (x, y, z) followed by their left and right subtrees, keys 3 and up leaves.
struct SplitterTreeNode {
  uint8_t key = 3;
  float split = 0;
};

struct SplitterEntryFixture {
  uint32_t a = 0, b = 0;
  std::vector<SplitterTreeNode> tree;
  std::vector<SplitterPolylineFixture> polylines;
};

// Polylines are written for version 2 only.
std::string MeshSplitterFile(const std::vector<SplitterEntryFixture>& entries, uint32_t version);
