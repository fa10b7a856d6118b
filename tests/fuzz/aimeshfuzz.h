/*
 * Runs a navigation mesh through a load, a copy back to plain lists and a set of queries, failing
 * the run on the first broken rule. StartAiMeshFuzzKernel must come first, since it makes the one
 * global reader that each later read goes through. A read points that reader at the bytes and
 * resets its open and close counts, so the counts tell only of the latest stream. The copy and the
 * queries are for a mesh that loaded; they take it from any loader, stream or in place.
 */
#pragma once
// What the navigation mesh fuzz targets share: a kernel and world over the
// AI fuzz host, a loaded mesh turned back into the writer's lists, and a
// round of point and segment queries driven by the input's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/navmesh/aimesh.h"
#include "tests/fuzz/aifuzzhost.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/aimeshwriter.h"

// Null until StartAiMeshFuzzKernel has run; ServeAiMeshFuzzInput writes through it without a test.
inline AiFuzzReader* g_aiMeshFuzzReader = nullptr;

// Hands out the same reader on every call, so its counts cover whatever the kernel opens through
// it.
inline Nav::CDataReader* AiMeshFuzzReaderFactory() { return g_aiMeshFuzzReader; }

// A null value leaves the value unset, for a node that only holds children. The child is returned
// so that the caller can nest more under it.
inline Nav::CData* AiMeshFuzzChild(Nav::CData* parent, const char* key, const char* value) {
  Nav::CData* child = parent->AddChild();
  child->SetKey(key);
  if (value) child->SetValue(value);
  return child;
}

// The kernel over the fuzz host and one world (OneMeter 1) whose data
// reader serves the fuzz input.
inline void StartAiMeshFuzzKernel() {
  FuzzWorkFolder();
  Wayfind::CParamBlock block;
  block.allocate = AiFuzzAllocate;
  block.free = AiFuzzFree;
  block.allocatorListCapacity = 4;
  block.createDataReader = AiMeshFuzzReaderFactory;
  block.fileOpen = AiFuzzFileOpen;
  block.fileClose = AiFuzzFileClose;
  block.fileWrite = AiFuzzFileWrite;
  if (!Wayfind::Initialise(block)) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
  // Until this line the factory answers null, so the reader has to be in place before the world is
  // made.
  g_aiMeshFuzzReader = new AiFuzzReader();
  Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
  AiMeshFuzzChild(definition, "OneMeter", "1");
  AiMeshFuzzChild(definition, "Tpf", "1");
  if (!Wayfind::CreateWorld(definition, 0)) FuzzFail(__FILE__, __LINE__, "no world");
}

// Only the pointer is handed over, so the caller's buffer must outlive the read.
inline void ServeAiMeshFuzzInput(const void* data, size_t size) {
  g_aiMeshFuzzReader->data = static_cast<const uint8_t*>(data);
  g_aiMeshFuzzReader->size = size;
  g_aiMeshFuzzReader->opens = g_aiMeshFuzzReader->closes = 0;
}

// The node stays empty because the bytes come from the global reader. The reader must be closed
// again whether the stream was accepted or refused.
inline bool ReadAiMeshFuzzStream(Nav::CAiMesh& mesh, const void* data, size_t size) {
  ServeAiMeshFuzzInput(data, size);
  Nav::CData node;
  const bool read = mesh.ReadFromData(&node);
  FUZZ_CHECK(!g_aiMeshFuzzReader->open);
  return read;
}

// One seed file (the folder as given: an absolute path, since the work
// folder is the current one).
inline void WriteAiMeshSeed(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) FuzzFail(__FILE__, __LINE__, "a seed could not be written");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

inline AiMeshPoint AiMeshFuzzPoint(const Nav::CVector& p) { return {p.x, p.y, p.z}; }

// Names a map by the position stored in the map itself, without searching the grid; a null target
// fails the run.
inline AiMeshLocalMapRef AiMeshFuzzRef(const Nav::CAiMesh::CLocalMap* map) {
  FUZZ_CHECK(map != nullptr);
  return {map->cellX, map->cellZ, map->indexInCell};
}

// Appends to out, one entry per polyline. Without normals each line keeps the fixture's default
// normal.
inline void AiMeshFuzzPolylines(const Nav::CPolylineSet& set, const Nav::CVector* normals,
                                std::vector<AiMeshPolyline>& out) {
  for (uint32_t i = 0; i < set.count; ++i) {
    AiMeshPolyline line;
    for (uint32_t k = 0; k < set.pointCounts[i]; ++k) line.points.push_back(AiMeshFuzzPoint(set.points[i][k]));
    if (normals) line.normal = AiMeshFuzzPoint(normals[i]);
    out.push_back(line);
  }
}

// The loaded mesh as the writer's lists, every target checked to name a
// local map of the mesh.
inline AiMeshFixture AiMeshFuzzFixture(const Nav::CAiMesh& mesh) {
  AiMeshFixture fixture;
  fixture.meshId = mesh.GetMeshId();
  fixture.cellSize = mesh.GetCellSize();
  fixture.tolerance = mesh.GetTolerance();
  fixture.minX = mesh.GetMinX();
  fixture.maxX = mesh.GetMaxX();
  fixture.minZ = mesh.GetMinZ();
  fixture.maxZ = mesh.GetMaxZ();
  fixture.countX = mesh.GetCellCountX();
  fixture.countZ = mesh.GetCellCountZ();
  fixture.extraWord = mesh.GetExtraWord();
  fixture.meshRadius = mesh.GetMeshRadius();
  // Widened before multiplying: 65536 x 65536 cells would wrap to 0 in 32 bits.
  fixture.cells.resize(static_cast<size_t>(fixture.countX) * fixture.countZ);
  for (uint32_t x = 0; x < fixture.countX; ++x) {
    for (uint32_t z = 0; z < fixture.countZ; ++z) {
      for (uint32_t i = 0; i < mesh.GetCellLocalMapCount(x, z); ++i) {
        const Nav::CAiMesh::CLocalMap* map = mesh.GetCellLocalMap(x, z, i);
        // A map's stored position must match where it was found, because link targets are written
        // from those same fields.
        FUZZ_CHECK(map && map->cellX == static_cast<int32_t>(x) && map->cellZ == static_cast<int32_t>(z) &&
                   map->indexInCell == static_cast<int32_t>(i));
        AiMeshLocalMapFixture out;
        out.minAltitude = map->minAltitude;
        out.maxAltitude = map->maxAltitude;
        for (uint32_t k = 0; k < map->innerLinkCount; ++k) {
          // Segments lie as pairs of end points: link 3 uses points 6 and 7.
          out.innerLinks.push_back({AiMeshFuzzPoint(map->innerLinkSegments[2 * k]),
                                    AiMeshFuzzPoint(map->innerLinkSegments[2 * k + 1])});
          out.innerTargets.push_back(AiMeshFuzzRef(map->innerLinkTargets[k]));
        }
        for (uint32_t k = 0; k < map->outlineLinkCount; ++k) {
          out.outlineLinks.push_back({AiMeshFuzzPoint(map->outlineLinkSegments[2 * k]),
                                      AiMeshFuzzPoint(map->outlineLinkSegments[2 * k + 1])});
          out.outlineTargets.push_back(AiMeshFuzzRef(map->outlineLinkTargets[k]));
        }
        for (uint32_t k = 0; k < map->meshLinkCount; ++k) {
          out.meshLinks.push_back({AiMeshFuzzPoint(map->meshLinkSegments[2 * k]),
                                   AiMeshFuzzPoint(map->meshLinkSegments[2 * k + 1])});
          // A link to another mesh is copied as plain numbers; its target is not looked up.
          const Nav::CMeshLink& link = map->meshLinks[k];
          AiMeshLinkRecord record;
          record.mesh = link.targetMeshId;
          record.cellX = link.targetCellX;
          record.cellZ = link.targetCellZ;
          record.localMap = link.targetLocalMap;
          record.dirX = link.dirX;
          record.threshold = link.threshold;
          record.dirZ = link.dirZ;
          out.meshLinkRecords.push_back(record);
        }
        AiMeshFuzzPolylines(map->innerWalls, nullptr, out.innerWalls);
        AiMeshFuzzPolylines(map->outlineWalls, nullptr, out.outlineWalls);
        AiMeshFuzzPolylines(map->oneWayWalls, map->oneWayNormals, out.oneWayWalls);
        // Pushed in index order, so a map's place in the list equals its indexInCell and the
        // targets still fit.
        fixture.Cell(x, z).push_back(out);
      }
    }
  }
  return fixture;
}

// A few points and moves picked by the input's bytes, inside and around
// the mesh's extent; every query must end and name only local maps of the
// mesh.
inline void RunAiMeshFuzzQueries(Nav::CAiMesh& mesh, const uint8_t* data, size_t size) {
  // Every input byte is folded into the seed, so the same input repeats the same queries.
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  // The low 8 bits are dropped because they repeat with short periods in a generator of this kind.
  const auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const float spanX = mesh.GetMaxX() - mesh.GetMinX();
  const float spanZ = mesh.GetMaxZ() - mesh.GetMinZ();
  const auto point = [&]() {
    // Runs from -0.1 to 1.099: on a span of 20 starting at 0, points fall between -2 and 21.98, so
    // some miss the mesh.
    const float u = static_cast<float>(next() % 1200) / 1000.0f - 0.1f;
    const float v = static_cast<float>(next() % 1200) / 1000.0f - 0.1f;
    const float y = static_cast<float>(next() % 200) / 100.0f - 1.0f;
    return Nav::CVector(mesh.GetMinX() + u * spanX, y, mesh.GetMinZ() + v * spanZ);
  };
  // Null counts as a valid answer. Any other map must be the very object the mesh holds at that
  // position, not just one with equal numbers.
  const auto owned = [&mesh](const Nav::CAiMesh::CLocalMap* map) {
    return map == nullptr || map == mesh.GetCellLocalMap(map->cellX, map->cellZ, map->indexInCell);
  };
  for (int round = 0; round < 6; ++round) {
    const Nav::CVector a = point();
    const Nav::CVector b = point();
    Nav::CAiMesh::CLocalMap* start = mesh.GetLocalMap(a, false, 0);
    FUZZ_CHECK(owned(start));
    FUZZ_CHECK(owned(mesh.GetLocalMap(b, true, 0)));
    // With no map under a, the first map of cell (0, 0) stands in, so the start may not contain a.
    // If that cell is empty too, the round ends here.
    if (!start) start = mesh.GetCellLocalMap(0, 0, 0);
    if (!start) continue;
    const float radius = static_cast<float>(next() % 3) * 0.5f;
    Nav::CVector exit = b;
    FUZZ_CHECK(owned(mesh.FindNextLocalMap(a, b, start, exit, (round & 1) != 0)));
    // The last argument takes the values 0 to 5 over the six rounds.
    FUZZ_CHECK(owned(mesh.CanGo(start, a, b, radius, round & 7)));
    Nav::CAiMesh::CLocalMap* reached = nullptr;
    Nav::CVector stop = a;
    mesh.TraceLine(start, a, b, radius, reached, stop, round & 7);
    FUZZ_CHECK(owned(reached));
    Nav::CVarList<Nav::CAiMesh::CLocalMap*> list(8);
    // A triangle closed by repeating a; the count passed below goes 1, 2, 3, 4, 1, 2 over the
    // rounds.
    const Nav::CVector polygon[4] = {a, b, point(), a};
    mesh.CollectLocalMapsInPolygon(polygon, 1 + round % 4, list);
    for (auto it = list.Begin(); !it.IsEnd(); ++it) FUZZ_CHECK(owned(*it));
  }
}
