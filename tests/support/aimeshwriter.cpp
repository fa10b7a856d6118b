/*
 * Turns mesh and splitter fixtures into the bytes of test files, and builds small meshes to use as
 * such fixtures. Each writer appends to one string. The stream form is written front to back. The
 * image form lays out a header, tables and zeroed records of fixed size first, then appends the
 * lists behind them and patches their positions into the records. The mesh builders start from one
 * common header and cut rectangle outlines into walls and links.
 */
#include "tests/support/aimeshwriter.h"

#include <cstring>

namespace {

// The bytes go out in the byte order of the machine that runs this.
void PutMeshWord(std::string& out, uint32_t word) { out.append(reinterpret_cast<const char*>(&word), 4); }
void PutMeshInt(std::string& out, int32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }
void PutMeshFloat(std::string& out, float value) { out.append(reinterpret_cast<const char*>(&value), 4); }
void PutMeshPoint(std::string& out, const AiMeshPoint& p) {
  PutMeshFloat(out, p.x);
  PutMeshFloat(out, p.y);
  PutMeshFloat(out, p.z);
}
void PutMeshSegment(std::string& out, const AiMeshSegment& s) {
  PutMeshPoint(out, s.a);
  PutMeshPoint(out, s.b);
}
// 28 bytes, with the threshold between the two direction parts.
void PutMeshLinkRecord(std::string& out, const AiMeshLinkRecord& r) {
  PutMeshInt(out, r.mesh);
  PutMeshInt(out, r.cellX);
  PutMeshInt(out, r.cellZ);
  PutMeshInt(out, r.localMap);
  PutMeshFloat(out, r.dirX);
  PutMeshFloat(out, r.threshold);
  PutMeshFloat(out, r.dirZ);
}
// Overwrites four bytes that must already exist; it never makes the string longer.
void PatchMeshWord(std::string& out, size_t at, uint32_t word) { std::memcpy(&out[at], &word, 4); }

// Each polyline is its point count, the normal if asked for, then the points. An empty list is a
// single zero word.
void PutStreamPolylines(std::string& out, const std::vector<AiMeshPolyline>& walls, bool normals) {
  PutMeshWord(out, static_cast<uint32_t>(walls.size()));
  for (const AiMeshPolyline& wall : walls) {
    PutMeshWord(out, static_cast<uint32_t>(wall.points.size()));
    if (normals) PutMeshPoint(out, wall.normal);
    for (const AiMeshPoint& p : wall.points) PutMeshPoint(out, p);
  }
}

// Writes the links without their targets, which AiMeshStream appends after the last local map.
// Mesh links and their records exist in version 5 only.
void PutStreamLocalMap(std::string& out, const AiMeshLocalMapFixture& map, int version) {
  PutMeshFloat(out, map.minAltitude);
  PutMeshFloat(out, map.maxAltitude);
  PutMeshWord(out, static_cast<uint32_t>(map.innerLinks.size()));
  for (const AiMeshSegment& s : map.innerLinks) PutMeshSegment(out, s);
  PutMeshWord(out, static_cast<uint32_t>(map.outlineLinks.size()));
  for (const AiMeshSegment& s : map.outlineLinks) PutMeshSegment(out, s);
  if (version == 5) {
    PutMeshWord(out, static_cast<uint32_t>(map.meshLinks.size()));
    // Records are taken by the index of the link, so meshLinkRecords needs at least as many
    // entries as meshLinks.
    for (size_t i = 0; i < map.meshLinks.size(); ++i) {
      PutMeshSegment(out, map.meshLinks[i]);
      PutMeshLinkRecord(out, map.meshLinkRecords[i]);
    }
  }
  PutStreamPolylines(out, map.innerWalls, false);
  PutStreamPolylines(out, map.outlineWalls, false);
  PutStreamPolylines(out, map.oneWayWalls, true);
  if (version == 1) PutMeshInt(out, 0x5EED);
}

void PutMeshRef(std::string& out, const AiMeshLocalMapRef& ref) {
  PutMeshInt(out, ref.cellX);
  PutMeshInt(out, ref.cellZ);
  PutMeshInt(out, ref.index);
}

}  // namespace

// The number of cells is not written on its own: a reader gets it from countX and countZ, so
// mesh.cells must hold exactly countX * countZ lists.
std::string AiMeshStream(const AiMeshFixture& mesh, int version) {
  std::string out = "Wayfind Mesh";
  PutMeshInt(out, version);
  if (version == 5) PutMeshInt(out, mesh.meshId);
  PutMeshFloat(out, mesh.cellSize);
  PutMeshFloat(out, mesh.minX);
  PutMeshFloat(out, mesh.maxX);
  PutMeshFloat(out, mesh.minZ);
  PutMeshFloat(out, mesh.maxZ);
  PutMeshWord(out, mesh.countX);
  PutMeshWord(out, mesh.countZ);
  // The order is not that of the versions: version 3 has extraWord and meshRadius here, and
  // version 4 puts the tolerance in front of both.
  if (version >= 4) PutMeshFloat(out, mesh.tolerance);
  if (version >= 2) PutMeshInt(out, mesh.extraWord);
  if (version >= 3) PutMeshFloat(out, mesh.meshRadius);
  for (const auto& cell : mesh.cells) {
    PutMeshWord(out, static_cast<uint32_t>(cell.size()));
    for (const AiMeshLocalMapFixture& map : cell) PutStreamLocalMap(out, map, version);
  }
  // Targets come last and without counts, so a reader has to go by the link counts read before.
  // Each target list must therefore be as long as its link list.
  for (const auto& cell : mesh.cells) {
    for (const AiMeshLocalMapFixture& map : cell) {
      for (const AiMeshLocalMapRef& ref : map.innerTargets) PutMeshRef(out, ref);
      for (const AiMeshLocalMapRef& ref : map.outlineTargets) PutMeshRef(out, ref);
    }
  }
  return out;
}

namespace {

// 25 words: the last one patched below is at byte 96.
const uint32_t kImageRecordBytes = 100;
// Stands for the position of an empty list or cell.
const uint32_t kImageNone = 0xFFFFFFFFu;

// Appends count items with put and answers their position (none for 0).
template <class Put>
uint32_t PutImageBlock(std::string& out, size_t count, Put put) {
  // Taken before the first item is appended, so it is the block's distance from the start of the
  // image.
  const uint32_t at = count ? static_cast<uint32_t>(out.size()) : kImageNone;
  for (size_t i = 0; i < count; ++i) put(i);
  return at;
}

// Point counts, points, polyline table; the record's three words.
void PutImagePolylines(std::string& out, const std::vector<AiMeshPolyline>& walls, size_t record, uint32_t word) {
  // The record's fields are counted in words here: word 15 is byte 60.
  PatchMeshWord(out, record + 4 * word, static_cast<uint32_t>(walls.size()));
  // The block is appended while the arguments are evaluated, before PatchMeshWord looks up its
  // target in out, so a reallocation of the string does no harm.
  PatchMeshWord(out, record + 4 * (word + 1),
                PutImageBlock(out, walls.size(), [&](size_t i) { PutMeshWord(out, static_cast<uint32_t>(walls[i].points.size())); }));
  // The points are appended first and their positions kept, because the table written after them
  // needs each polyline's position.
  std::vector<uint32_t> starts;
  for (const AiMeshPolyline& wall : walls)
    starts.push_back(PutImageBlock(out, wall.points.size(), [&](size_t k) { PutMeshPoint(out, wall.points[k]); }));
  PatchMeshWord(out, record + 4 * (word + 2),
                PutImageBlock(out, walls.size(), [&](size_t i) { PutMeshWord(out, starts[i]); }));
}

}  // namespace

std::string AiMeshImage(const AiMeshFixture& mesh) {
  std::string out = "Wayfind InPlace Mesh";
  PutMeshInt(out, 2);
  PutMeshInt(out, mesh.meshId);
  PutMeshFloat(out, mesh.cellSize);
  PutMeshFloat(out, mesh.tolerance);
  PutMeshFloat(out, mesh.minX);
  PutMeshFloat(out, mesh.maxX);
  PutMeshFloat(out, mesh.minZ);
  PutMeshFloat(out, mesh.maxZ);
  PutMeshWord(out, mesh.countX);
  PutMeshWord(out, mesh.countZ);
  PutMeshInt(out, mesh.extraWord);
  PutMeshFloat(out, mesh.meshRadius);
  const size_t cells = static_cast<size_t>(mesh.countX) * mesh.countZ;
  // The positions of all tables are worked out before they are written. The header is 20
  // characters and 12 words, 68 bytes; for a mesh of 2 x 1 cells the tables then start at 68, 76,
  // 84 and 92 and the records at 100. The order of the four writing loops below must match these
  // sums.
  const uint32_t cellOffsets = static_cast<uint32_t>(out.size());
  const uint32_t rows = cellOffsets + static_cast<uint32_t>(4 * cells);
  const uint32_t counts = rows + 4 * mesh.countX;
  const uint32_t countRows = counts + static_cast<uint32_t>(4 * cells);
  const uint32_t records = countRows + 4 * mesh.countX;
  // Running totals, with one entry more for the sum: cells holding 2, 0 and 1 local maps give 0,
  // 2, 2, 3.
  std::vector<uint32_t> firstRecord(cells + 1, 0);
  for (size_t i = 0; i < cells; ++i) firstRecord[i + 1] = firstRecord[i] + static_cast<uint32_t>(mesh.cells[i].size());
  // Works from the totals alone, so a link can point to a record that is not filled in yet. With
  // two cells of one map each, target (1, 0, 0) is record 1, at 100 + 100 = 200.
  const auto recordAt = [&](const AiMeshLocalMapRef& ref) {
    return records + kImageRecordBytes * (firstRecord[ref.cellX * mesh.countZ + ref.cellZ] + ref.index);
  };
  for (size_t i = 0; i < cells; ++i)
    PutMeshWord(out, mesh.cells[i].empty() ? kImageNone : records + kImageRecordBytes * firstRecord[i]);
  // One entry for each x, the position of that column's first cell in the table before it.
  for (uint32_t x = 0; x < mesh.countX; ++x) PutMeshWord(out, cellOffsets + 4 * mesh.countZ * x);
  for (size_t i = 0; i < cells; ++i) PutMeshWord(out, static_cast<uint32_t>(mesh.cells[i].size()));
  for (uint32_t x = 0; x < mesh.countX; ++x) PutMeshWord(out, counts + 4 * mesh.countZ * x);
  // The tables end exactly at records. All records are made now, since the lists are appended
  // behind them and patching needs the bytes to be there.
  out.resize(records + kImageRecordBytes * firstRecord[cells], '\0');
  for (size_t i = 0; i < cells; ++i) {
    for (size_t k = 0; k < mesh.cells[i].size(); ++k) {
      const AiMeshLocalMapFixture& map = mesh.cells[i][k];
      const size_t record = records + kImageRecordBytes * (firstRecord[i] + k);
      PatchMeshWord(out, record, 0xA5A5A5A5u);
      // Undoes x * countZ + z: with countZ 3, cell 5 is x 1, z 2.
      PatchMeshWord(out, record + 4, static_cast<uint32_t>(i / mesh.countZ));
      PatchMeshWord(out, record + 8, static_cast<uint32_t>(i % mesh.countZ));
      PatchMeshWord(out, record + 12, static_cast<uint32_t>(k));
      // Maximum first, the other way round than in the stream.
      float altitudes[2] = {map.maxAltitude, map.minAltitude};
      std::memcpy(&out[record + 16], altitudes, 8);
      PatchMeshWord(out, record + 24, static_cast<uint32_t>(map.innerLinks.size()));
      PatchMeshWord(out, record + 28, PutImageBlock(out, map.innerLinks.size(), [&](size_t j) { PutMeshSegment(out, map.innerLinks[j]); }));
      // Here a target is the position of a record, not the three numbers of the stream. It has no
      // count of its own and shares that of the links.
      PatchMeshWord(out, record + 32, PutImageBlock(out, map.innerTargets.size(), [&](size_t j) { PutMeshWord(out, recordAt(map.innerTargets[j])); }));
      PatchMeshWord(out, record + 36, static_cast<uint32_t>(map.outlineLinks.size()));
      PatchMeshWord(out, record + 40, PutImageBlock(out, map.outlineLinks.size(), [&](size_t j) { PutMeshSegment(out, map.outlineLinks[j]); }));
      PatchMeshWord(out, record + 44, PutImageBlock(out, map.outlineTargets.size(), [&](size_t j) { PutMeshWord(out, recordAt(map.outlineTargets[j])); }));
      PatchMeshWord(out, record + 48, static_cast<uint32_t>(map.meshLinks.size()));
      PatchMeshWord(out, record + 52, PutImageBlock(out, map.meshLinks.size(), [&](size_t j) { PutMeshSegment(out, map.meshLinks[j]); }));
      PatchMeshWord(out, record + 56, PutImageBlock(out, map.meshLinkRecords.size(), [&](size_t j) { PutMeshLinkRecord(out, map.meshLinkRecords[j]); }));
      // Three words for each kind of wall: bytes 60, 72 and 84, ending where the normals' word
      // begins at 96.
      PutImagePolylines(out, map.innerWalls, record, 15);
      PutImagePolylines(out, map.outlineWalls, record, 18);
      PutImagePolylines(out, map.oneWayWalls, record, 21);
      // PutImagePolylines leaves the normals out, so they get a list of their own, in the order of
      // the walls.
      PatchMeshWord(out, record + 96, PutImageBlock(out, map.oneWayWalls.size(), [&](size_t j) { PutMeshPoint(out, map.oneWayWalls[j].normal); }));
    }
  }
  return out;
}

// Callers pick sides by index, so the order must stay: 0 bottom, 1 left, 2 top, 3 right.
std::vector<AiMeshSegment> AiMeshRectangleSides(float x0, float z0, float x1, float z1, float y) {
  return {{{x1, y, z0}, {x0, y, z0}}, {{x0, y, z0}, {x0, y, z1}}, {{x0, y, z1}, {x1, y, z1}}, {{x1, y, z1}, {x1, y, z0}}};
}

// Goes down the left side from z1 to z0, where AiMeshRectangleSides goes up it; this opposite turn
// is what swaps leaving for entering.
AiMeshPolyline AiMeshPillar(float x0, float z0, float x1, float z1, float y) {
  AiMeshPolyline pillar;
  pillar.points = {{x0, y, z1}, {x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
  return pillar;
}

// Needs at least one side. Only the first start and then the ends are used, so n sides give n + 1
// points and a gap between sides would be bridged unnoticed.
AiMeshPolyline AiMeshPolylineOf(const std::vector<AiMeshSegment>& sides) {
  AiMeshPolyline line;
  line.points.push_back(sides.front().a);
  for (const AiMeshSegment& s : sides) line.points.push_back(s.b);
  return line;
}

namespace {

// A single row of countX cells along x, each without local maps. GridTestMesh replaces the z
// fields and the cells.
AiMeshFixture EmptyTestMesh(int32_t meshId, float tolerance, float x0, uint32_t countX) {
  AiMeshFixture mesh;
  mesh.meshId = meshId;
  mesh.cellSize = 10;
  mesh.tolerance = tolerance;
  mesh.minX = x0;
  mesh.maxX = x0 + 10.0f * countX;
  mesh.minZ = 0;
  mesh.maxZ = 10;
  mesh.countX = countX;
  mesh.countZ = 1;
  mesh.extraWord = 77;
  mesh.cells.resize(countX);
  return mesh;
}

}  // namespace

AiMeshFixture TwoCellTestMesh(int32_t meshId, float tolerance, const AiMeshLinkRecord* rightLink) {
  AiMeshFixture mesh = EmptyTestMesh(meshId, tolerance, 0, 2);
  AiMeshLocalMapFixture a, b;
  a.minAltitude = b.minAltitude = -1;
  a.maxAltitude = b.maxAltitude = 1;
  const std::vector<AiMeshSegment> sidesA = AiMeshRectangleSides(0, 0, 10, 10, 0);
  // Bottom, left and top as one line; the right side at x = 10 is left open for the link to B.
  a.outlineWalls.push_back(AiMeshPolylineOf({sidesA[0], sidesA[1], sidesA[2]}));
  a.outlineLinks.push_back(sidesA[3]);
  a.outlineTargets.push_back({1, 0, 0});
  a.innerWalls.push_back(AiMeshPillar(4, 4, 6, 6, 0));
  const std::vector<AiMeshSegment> sidesB = AiMeshRectangleSides(10, 0, 20, 10, 0);
  // The same edge as A's link, walked the other way, so that each link counts moves leaving its
  // own map.
  b.outlineLinks.push_back(sidesB[1]);
  b.outlineTargets.push_back({0, 0, 0});
  if (rightLink) {
    // Without the right side, top and bottom no longer touch and need a polyline each. In the
    // other branch top, right and bottom join into one.
    b.outlineWalls.push_back(AiMeshPolylineOf({sidesB[2]}));
    b.outlineWalls.push_back(AiMeshPolylineOf({sidesB[0]}));
    b.meshLinks.push_back(sidesB[3]);
    b.meshLinkRecords.push_back(*rightLink);
  } else {
    b.outlineWalls.push_back(AiMeshPolylineOf({sidesB[2], sidesB[3], sidesB[0]}));
  }
  AiMeshPolyline oneWay;
  // From z 5 to 0 and back, so the line ends at its first point as the pillar's does.
  oneWay.points = {{15, 0, 5}, {15, 0, 0}, {15, 0, 5}};
  oneWay.normal = {-1, 0, 0};
  b.oneWayWalls.push_back(oneWay);
  mesh.Cell(0, 0).push_back(a);
  mesh.Cell(1, 0).push_back(b);
  return mesh;
}

AiMeshFixture GridTestMesh(int32_t meshId, uint32_t countX, uint32_t countZ, float x0) {
  AiMeshFixture mesh = EmptyTestMesh(meshId, 0.5f, x0, countX);
  mesh.maxZ = 10.0f * countZ;
  mesh.countZ = countZ;
  // Replaces the single row made by EmptyTestMesh. countZ has to be set before Cell is used, as it
  // is part of the index: in a 3 x 2 grid cell (2, 1) is number 5.
  mesh.cells.assign(static_cast<size_t>(countX) * countZ, {});
  for (uint32_t x = 0; x < countX; ++x) {
    for (uint32_t z = 0; z < countZ; ++z) {
      AiMeshLocalMapFixture map;
      map.minAltitude = -1;
      map.maxAltitude = 1;
      const float cx = x0 + 10.0f * x, cz = 10.0f * z;
      // No links are added, so no cell leads to its neighbour.
      map.outlineWalls.push_back(AiMeshPolylineOf(AiMeshRectangleSides(cx, cz, cx + 10, cz + 10, 0)));
      mesh.Cell(x, z).push_back(map);
    }
  }
  return mesh;
}

AiMeshFixture SquareTestMesh(int32_t meshId, float x0, const AiMeshLinkRecord* leftLink, bool leftCountsEntering) {
  AiMeshFixture mesh = EmptyTestMesh(meshId, 1, x0, 1);
  AiMeshLocalMapFixture map;
  map.minAltitude = -1;
  map.maxAltitude = 1;
  const std::vector<AiMeshSegment> sides = AiMeshRectangleSides(x0, 0, x0 + 10, 10, 0);
  if (leftLink) {
    map.outlineWalls.push_back(AiMeshPolylineOf({sides[2], sides[3], sides[0]}));
    AiMeshSegment left = sides[1];
    // Swapping the ends turns the segment round, and with it the direction of the moves it counts.
    if (leftCountsEntering) std::swap(left.a, left.b);
    map.meshLinks.push_back(left);
    map.meshLinkRecords.push_back(*leftLink);
  } else {
    map.outlineWalls.push_back(AiMeshPolylineOf({sides[2], sides[3], sides[0], sides[1]}));
  }
  mesh.Cell(0, 0).push_back(map);
  return mesh;
}

namespace {

// All point counts come first and then all points, unlike in the mesh stream, where each count
// stands before its own points.
void PutSplitterPolylines(std::string& out, const std::vector<SplitterPolylineFixture>& sets) {
  PutMeshWord(out, static_cast<uint32_t>(sets.size()));
  for (const SplitterPolylineFixture& set : sets) {
    for (int32_t id : set.first) PutMeshInt(out, id);
    for (int32_t id : set.second) PutMeshInt(out, id);
    PutMeshWord(out, static_cast<uint32_t>(set.polylines.size()));
    for (const auto& line : set.polylines) PutMeshWord(out, static_cast<uint32_t>(line.size()));
    for (const auto& line : set.polylines)
      for (const AiMeshPoint& p : line) PutMeshPoint(out, p);
  }
}

}  // namespace

std::string MeshSplitterFile(const std::vector<SplitterEntryFixture>& entries, uint32_t version) {
  std::string out = "Wayfind DiMeshSplitterManager";
  PutMeshWord(out, version);
  PutMeshWord(out, static_cast<uint32_t>(entries.size()));
  for (const SplitterEntryFixture& entry : entries) {
    PutMeshWord(out, entry.a);
    PutMeshWord(out, entry.b);
    // No node count is written. A reader finds the end once each inner node has its two subtrees,
    // so the list must be a complete tree.
    for (const SplitterTreeNode& node : entry.tree) {
      out.push_back(static_cast<char>(node.key));
      // An inner node takes five bytes and a leaf one: a root with two leaves is 7 bytes, and what
      // follows is no longer aligned to words.
      if (node.key < 3) PutMeshFloat(out, node.split);
    }
    if (version == 2) PutSplitterPolylines(out, entry.polylines);
  }
  return out;
}
