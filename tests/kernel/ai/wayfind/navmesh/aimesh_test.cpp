/*
 * Turns mesh fixtures into bytes, reads them into a mesh as a versioned stream or as an in-place
 * image, and compares the answers to location, movement and tracing queries. Most tests share a
 * two-cell mesh covering x 0 to 20 and z 0 to 10: local map A on the left with a pillar met at x =
 * 4, B on the right with a one-way wall at x = 15, and an outline link between them at x = 10.
 * Other tests damage the bytes and check that reading is refused, without large requests and with
 * the mesh left without a grid. Layers and inspectors are lent to a mesh by pointer and detached
 * before they go out of scope.
 */
#include "kernel/ai/wayfind/navmesh/aimesh.h"

#include <cfloat>
#include <cstring>
#include <sstream>
#include <vector>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/simplememory.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/navmesh/meshgeometry.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/navmesh/navmeshtestkit.h"
#include "tests/kernel/ai/wayfind/wayfindtesthost.h"

namespace {

using Nav::CAiMesh;
using Nav::CVector;

// Names a local map by its place in the grid instead of its address, so that maps of different
// meshes can be compared as text.
std::string MeshLocalMapName(const CAiMesh::CLocalMap* map) {
  if (!map) return "none";
  std::ostringstream name;
  name << map->cellX << "," << map->cellZ << "," << map->indexInCell;
  return name.str();
}

// The stream's default of six significant digits makes 0.2f print as 0.2, so smaller rounding
// noise does not break a text comparison.
std::string MeshPointText(const CVector& p) {
  std::ostringstream text;
  text << "(" << p.x << " " << p.y << " " << p.z << ")";
  return text.str();
}

// Every query of the fixture, as one text, so that the three forms can be
// set side by side.
std::string RunFixtureQueries(CAiMesh& mesh) {
  std::ostringstream out;
  // In turn: inside A, inside B, beyond the grid, above the altitude range, on the border between
  // A and B, and 0.4 outside the left edge. The last is close enough for the cell search at a
  // tolerance of 0.5 but is still in no local map.
  const CVector points[] = {{5, 0, 2}, {15, 0, 8}, {25, 0, 5}, {5, 3, 5}, {10, 0.2f, 5}, {-0.4f, 0, 5}};
  for (const CVector& p : points) out << "at " << MeshPointText(p) << " " << MeshLocalMapName(mesh.GetLocalMap(p, false, 0)) << "\n";
  CAiMesh::CLocalMap* a = mesh.GetCellLocalMap(0, 0, 0);
  CAiMesh::CLocalMap* b = mesh.GetCellLocalMap(1, 0, 0);
  // Each move starts in the local map that holds its from point; the queries are handed that map
  // and do not have to look it up.
  const struct {
    CAiMesh::CLocalMap* start;
    CVector from, to;
    float radius;
  } moves[] = {{a, {1, 0, 8}, {18, 0, 8}, 0}, {a, {1, 0, 5}, {9, 0, 5}, 0},   {b, {12, 0, 2}, {18, 0, 2}, 0},
               {b, {18, 0, 2}, {12, 0, 2}, 0}, {a, {1, 0, 5}, {9, 0, 5}, 1}, {b, {18, 0, 8}, {25, 0, 8}, 0}};
  for (const auto& m : moves) {
    out << "cango " << MeshLocalMapName(mesh.CanGo(m.start, m.from, m.to, m.radius, 0)) << "\n";
    CAiMesh::CLocalMap* reached = nullptr;
    // A value no trace can yield here, so an output point left unwritten would show up in the
    // text.
    CVector point(-7, -7, -7);
    const bool whole = mesh.TraceLine(m.start, m.from, m.to, m.radius, reached, point, 0);
    out << "trace " << whole << " " << MeshLocalMapName(reached) << " " << MeshPointText(point) << "\n";
  }
  return out.str();
}

TEST_F(NavMeshTest, AMeshStartsEmptyWithTheWorldsTolerance) {
  // Without a grid the cell size and minimum are FLT_MAX and both counts are kNoGrid, and a lookup
  // has to answer null instead of computing a cell from them.
  CAiMesh mesh;
  EXPECT_EQ(-1, mesh.GetMeshId());
  EXPECT_EQ(0.5f, mesh.GetTolerance());
  EXPECT_EQ(FLT_MAX, mesh.GetCellSize());
  EXPECT_EQ(FLT_MAX, mesh.GetMinX());
  EXPECT_EQ(CAiMesh::kNoGrid, mesh.GetCellCountX());
  EXPECT_EQ(CAiMesh::kNoGrid, mesh.GetCellCountZ());
  EXPECT_EQ(nullptr, mesh.GetLocalMap(CVector(0, 0, 0), false, 0));
  EXPECT_EQ(-1, mesh.GetLastMeshLink().targetMeshId);
  EXPECT_EQ(1.0f, mesh.GetLastMeshLink().dirX);
}

TEST_F(NavMeshTest, StreamVersionsAndTheInPlaceImageAnswerAlike) {
  // The tolerance of 0.5 equals the default a mesh starts with. Version 1 carries no tolerance, so
  // with any other value its answers could differ from those of version 5.
  const AiMeshFixture fixture = TwoCellTestMesh(9, 0.5f);
  const std::string bytes = AiMeshImage(fixture);
  CAiMesh v1, v5, image;
  ASSERT_TRUE(ReadMesh(v1, AiMeshStream(fixture, 1)));
  ASSERT_TRUE(ReadMesh(v5, AiMeshStream(fixture, 5)));
  // The string is declared before the meshes and so outlives them, which a mesh working on memory
  // it does not own needs.
  ASSERT_TRUE(image.LoadInPlace(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_TRUE(image.IsInPlace());
  EXPECT_FALSE(v5.IsInPlace());
  // Where CanGo says none, the trace gives 0 with the last local map and the stopping point. The
  // point (10 0.2 5) lies on the shared border, where both maps are within tolerance, and A is
  // found first. With radius 1 the walk stops at 4 - 1.01 = 2.99.
  const std::string expected =
      "at (5 0 2) 0,0,0\nat (15 0 8) 1,0,0\nat (25 0 5) none\nat (5 3 5) none\nat (10 0.2 5) 0,0,0\n"
      "at (-0.4 0 5) none\n"
      "cango 1,0,0\ntrace 1 1,0,0 (18 0 8)\n"      // across the outline link
      "cango none\ntrace 0 0,0,0 (4 0 5)\n"        // the pillar
      "cango none\ntrace 0 1,0,0 (15 0 2)\n"       // the one-way wall, towards +x
      "cango 1,0,0\ntrace 1 1,0,0 (12 0 2)\n"      // and back
      "cango none\ntrace 0 0,0,0 (2.99 0 5)\n"     // a radius of 1 stops 1.01 short
      "cango none\ntrace 0 1,0,0 (20 0 8)\n";      // the outline wall at x = 20
  EXPECT_EQ(expected, RunFixtureQueries(v5));
  EXPECT_EQ(expected, RunFixtureQueries(v1));
  EXPECT_EQ(expected, RunFixtureQueries(image));
  for (CAiMesh* mesh : {&v5, &image}) {
    EXPECT_EQ(9, mesh->GetMeshId());
    EXPECT_EQ(77, mesh->GetExtraWord());
  }
  EXPECT_EQ(-1, v1.GetMeshId()) << "version 1 carries no mesh id";
  EXPECT_EQ(0, v1.GetExtraWord());
  const CAiMesh::CLocalMap* b = v5.GetCellLocalMap(1, 0, 0);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(-1.0f, b->minAltitude);
  EXPECT_EQ(1.0f, b->maxAltitude);
  // In the file a link target is a cell and an index; after reading it is a pointer to the local
  // map itself, here from B back to A.
  EXPECT_EQ(v5.GetCellLocalMap(0, 0, 0), b->outlineLinkTargets[0]);
  EXPECT_EQ(-1.0f, image.GetCellLocalMap(1, 0, 0)->minAltitude);
}

// A stream read through a reader of the caller's while a bump allocator
// over the caller's buffer is current: every block comes from the buffer
// and none is given back one by one, neither when the buffer runs out at
// any point of the read nor when the mesh is cleared; once the buffer is
// large enough the mesh answers as one read the usual way.
TEST_F(NavMeshTest, AStreamReadIntoACallersBufferTakesAndFreesNoBlock) {
  const std::string bytes = AiMeshStream(TwoCellTestMesh(9, 0.5f), 5);
  CAiMesh reference;
  ASSERT_TRUE(ReadMesh(reference, bytes));
  const std::string expected = RunFixtureQueries(reference);
  // Elements of eight bytes give the allocator an aligned start; 4096 / 8 of them make 4 KB.
  std::vector<uint64_t> buffer(4096 / 8);
  uint32_t fits = 0;
  // Growing the buffer by 8 bytes a round makes the read run out at one allocation after another,
  // until the first size that is enough ends the loop.
  for (uint32_t size = 0; size <= 4096 && fits == 0; size += 8) {
    SCOPED_TRACE(size);
    // Taken before the mesh and its helpers exist, so the two comparisons below cover anything
    // they take from the heap.
    const int64_t before = WayfindTestHost::LiveBlocks();
    CAiMesh mesh;
    Nav::CData node;
    Nav::CSimpleMemoryReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Nav::CSimpleMemoryAllocator allocator(buffer.data(), size);
    Nav::CBaseAllocator* current = Nav::GetCurrentAllocator();
    Nav::SetCurrentAllocator(&allocator);
    // The node is empty; the bytes come from the reader alone.
    const bool read = mesh.ReadFromDataInBuffer(&reader, &node);
    // The usual allocator is put back before the first ASSERT, because a failing ASSERT returns
    // from the test and would leave a pointer to a destroyed local allocator current.
    Nav::SetCurrentAllocator(current);
    ASSERT_EQ(before, WayfindTestHost::LiveBlocks());
    EXPECT_EQ(read, mesh.IsInBuffer());
    if (read) {
      fits = size;
      // The queries run while the mesh still lives in the buffer; the next round or Clear would
      // end that.
      EXPECT_EQ(expected, RunFixtureQueries(mesh));
      EXPECT_EQ(9, mesh.GetMeshId());
    } else {
      EXPECT_EQ(CAiMesh::kNoGrid, mesh.GetCellCountX());
    }
    // Clear has to forget the blocks without freeing them, as they belong to the buffer. It is
    // called after failed reads too, where it must do no harm.
    mesh.Clear();
    EXPECT_FALSE(mesh.IsInBuffer());
    ASSERT_EQ(before, WayfindTestHost::LiveBlocks());
  }
  EXPECT_GT(fits, 0u) << "4 KB hold the two local maps";
}

TEST_F(NavMeshTest, HeaderFieldsFollowTheVersion) {
  // Tolerance 0.25 and id 4 differ from the defaults 0.5 and -1, so a value that was read can be
  // told from one that was left alone.
  AiMeshFixture fixture = TwoCellTestMesh(4, 0.25f);
  fixture.meshRadius = 0.125f;
  // Each version adds one field to the one before: 2 the extra word, 3 the radius, 4 the tolerance
  // and 5 the mesh id. A field a version lacks keeps its default.
  const struct {
    int version;
    int32_t id;
    float tolerance;
    int32_t extra;
    float radius;
  } cases[] = {{1, -1, 0.5f, 0, 0}, {2, -1, 0.5f, 77, 0}, {3, -1, 0.5f, 77, 0.125f}, {4, -1, 0.25f, 77, 0.125f},
               {5, 4, 0.25f, 77, 0.125f}};
  for (const auto& c : cases) {
    CAiMesh mesh;
    ASSERT_TRUE(ReadMesh(mesh, AiMeshStream(fixture, c.version))) << c.version;
    EXPECT_EQ(c.id, mesh.GetMeshId()) << c.version;
    EXPECT_EQ(c.tolerance, mesh.GetTolerance()) << c.version;
    EXPECT_EQ(c.extra, mesh.GetExtraWord()) << c.version;
    EXPECT_EQ(c.radius, mesh.GetMeshRadius()) << c.version;
    EXPECT_EQ(20.0f, mesh.GetMaxX());
    EXPECT_EQ(2u, mesh.GetCellCountX());
  }
  // The image keeps the tolerance before the extent.
  const std::string bytes = AiMeshImage(fixture);
  float tolerance;
  // Copied out with memcpy because a float must not be read through a cast pointer to char data.
  std::memcpy(&tolerance, bytes.data() + 32, 4);
  EXPECT_EQ(0.25f, tolerance);
  CAiMesh image;
  ASSERT_TRUE(image.LoadInPlace(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(0.25f, image.GetTolerance());
  EXPECT_EQ(0.0f, image.GetMinX());
}

TEST_F(NavMeshTest, MagicAndVersionDecideWhatIsRead) {
  const AiMeshFixture fixture = TwoCellTestMesh(3, 0.5f);
  std::string upper = AiMeshStream(fixture, 5);
  // The magic is 12 bytes with no terminating zero, and its spelling in capitals is accepted; one
  // changed letter, further down, is not.
  std::memcpy(&upper[0], "WAYFIND MESH", 12);
  CAiMesh mesh;
  EXPECT_TRUE(ReadMesh(mesh, upper));
  // One below and one above the versions 1 to 5. The version word follows the 12-byte magic
  // directly.
  for (int32_t version : {0, 6}) {
    std::string bytes = AiMeshStream(fixture, 5);
    std::memcpy(&bytes[12], &version, 4);
    EXPECT_FALSE(ReadMesh(mesh, bytes)) << version;
    // The mesh held a grid from the successful read above, so this shows that a refused read drops
    // the old content too.
    EXPECT_EQ(CAiMesh::kNoGrid, mesh.GetCellCountX());
  }
  std::string other = AiMeshStream(fixture, 5);
  other[3] = 'x';
  EXPECT_FALSE(ReadMesh(mesh, other));
  const std::string full = AiMeshStream(fixture, 5);
  // The cuts fall inside the magic, just before the grid's X count at byte 40, in the middle of
  // the data, and one byte before the end.
  for (size_t cut : {size_t(10), size_t(40), full.size() / 2, full.size() - 1}) {
    EXPECT_FALSE(ReadMesh(mesh, full.substr(0, cut))) << cut;
    EXPECT_EQ(nullptr, mesh.GetLocalMap(CVector(5, 0, 2), false, 0));
    EXPECT_EQ(3, mesh.GetMeshId()) << "a refused file keeps the id the mesh had";
  }
  Nav::CData missing;
  missing.SetKey("RawData");
  missing.SetValue("absent.bin");
  EXPECT_FALSE(mesh.ReadFromData(&missing));
}

TEST_F(NavMeshTest, StreamFilesNamingPlacesOutsideTheGridAreRefused) {
  // Three bad targets for a grid of 2 x 1 cells with one local map each: column 2 is past the last
  // column, index 1 is past the only map in its cell, and column -1 is below the range. Followed
  // unchecked, each would give a pointer outside the tables.
  AiMeshFixture outside = TwoCellTestMesh(3, 0.5f);
  outside.Cell(0, 0)[0].outlineTargets[0] = {2, 0, 0};
  AiMeshFixture index = TwoCellTestMesh(3, 0.5f);
  index.Cell(1, 0)[0].outlineTargets[0] = {0, 0, 1};
  AiMeshFixture negative = TwoCellTestMesh(3, 0.5f);
  negative.Cell(1, 0)[0].outlineTargets[0] = {-1, 0, 0};
  for (const AiMeshFixture* fixture : {&outside, &index, &negative}) {
    CAiMesh mesh;
    EXPECT_FALSE(ReadMesh(mesh, AiMeshStream(*fixture, 5)));
    EXPECT_EQ(CAiMesh::kNoGrid, mesh.GetCellCountX()) << "the mesh is cleared";
    EXPECT_FALSE(mesh.LoadInPlace(nullptr, 0));
  }
}

TEST_F(NavMeshTest, CountsWhoseSizePasses32BitsAreNotAskedFor) {
  // An inner-link count of 2^30: 2^31 points of 12 bytes.
  std::string bytes = AiMeshStream(TwoCellTestMesh(3, 0.5f), 5);
  // The offset is 72: magic, version, id, 28 bytes of extent and grid, three more header words,
  // the first cell's map count and that map's two altitudes. It has to move along with any change
  // to the stream layout.
  const size_t innerLinkCount = 12 + 4 + 4 + 28 + 4 + 4 + 4 + 4 + 8;
  uint32_t count;
  std::memcpy(&count, &bytes[innerLinkCount], 4);
  // The first map has no inner links, so a value other than zero means the offset no longer hits
  // the count.
  ASSERT_EQ(0u, count);
  // The true size is 2^31 x 12 bytes, or 6 x 2^32, which wraps to 0 in 32 bits. A product computed
  // in 32 bits would pass for a tiny request.
  count = 1u << 30;
  std::memcpy(&bytes[innerLinkCount], &count, 4);
  CAiMesh mesh;
  EXPECT_FALSE(ReadMesh(mesh, bytes));
  // The read could also fail because a huge request was turned down; the limit of 1 MiB shows that
  // it was never made.
  EXPECT_LT(LargestRequest(), 1u << 20);
  // A grid of 2^16 x 2^16 cells.
  AiMeshFixture grid = TwoCellTestMesh(3, 0.5f);
  std::string huge = AiMeshStream(grid, 5);
  // 2^16 x 2^16 is 2^32 cells, which again wraps to 0 in 32 bits. The two counts are the last
  // words of the 28-byte block, at bytes 40 and 44.
  const uint32_t side = 1u << 16;
  std::memcpy(&huge[12 + 4 + 4 + 20], &side, 4);
  std::memcpy(&huge[12 + 4 + 4 + 24], &side, 4);
  EXPECT_FALSE(ReadMesh(mesh, huge));
  EXPECT_LT(LargestRequest(), 1u << 20);
}

// The cell tables are sized by the X x Z cells, never by a row count
// alone, and a grid whose cells the stream's bytes cannot hold (each cell
// has its count word) is refused before they are asked for; a mesh read is
// written again and reads back the same.
TEST_F(NavMeshTest, CellTablesTakeTheCellsTheStreamHoldsAndNoMore) {
  // A grid with a zero side has no cells and is readable however long the other side is. A table
  // with one 4-byte entry per row would already take 720896 x 4 = 2883584 bytes and break the 1
  // MiB limit below. The last three grids have cells, but far more than the count words in the
  // stream.
  const struct {
    uint32_t countX, countZ;
    bool read;
  } cases[] = {
      {720896, 0, true}, {0, 720896, true}, {0, 0, true},
      {720896, 1, false}, {1, 720896, false}, {1024, 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.countX) + " x " + std::to_string(c.countZ));
    // The two-cell mesh's stream with the grid's counts changed: the
    // stream holds two cells' count words and local maps.
    std::string bytes = AiMeshStream(TwoCellTestMesh(3, 0.5f), 5);
    std::memcpy(&bytes[12 + 4 + 4 + 20], &c.countX, 4);
    std::memcpy(&bytes[12 + 4 + 4 + 24], &c.countZ, 4);
    // With no cells the stream ends after its 60-byte header. Cutting it there lets the rewritten
    // stream be compared byte for byte.
    if (c.countX * c.countZ == 0) bytes.resize(12 + 4 + 4 + 28 + 4 + 4 + 4);
    CAiMesh mesh;
    EXPECT_EQ(c.read, ReadMesh(mesh, bytes));
    EXPECT_LT(LargestRequest(), 1u << 20);
    if (!c.read) {
      EXPECT_EQ(CAiMesh::kNoGrid, mesh.GetCellCountX());
      continue;
    }
    EXPECT_EQ(c.countX, mesh.GetCellCountX());
    EXPECT_EQ(c.countZ, mesh.GetCellCountZ());
    // The counts are valid here but there is no cell behind them, so a lookup must check both
    // sides before it touches a table.
    EXPECT_EQ(nullptr, mesh.GetCellLocalMap(0, 0, 0));
    EXPECT_EQ(nullptr, mesh.GetLocalMap(CVector(5, 0, 5), false, 0));
    // Filled from the getters apart from the id, so a header field that is read wrongly makes the
    // bytes differ. The cells stay empty, as the grid has none.
    AiMeshFixture written;
    written.meshId = 3;
    written.cellSize = mesh.GetCellSize();
    written.tolerance = mesh.GetTolerance();
    written.minX = mesh.GetMinX();
    written.maxX = mesh.GetMaxX();
    written.minZ = mesh.GetMinZ();
    written.maxZ = mesh.GetMaxZ();
    written.countX = mesh.GetCellCountX();
    written.countZ = mesh.GetCellCountZ();
    written.extraWord = mesh.GetExtraWord();
    written.meshRadius = mesh.GetMeshRadius();
    EXPECT_EQ(bytes, AiMeshStream(written, 5));
    CAiMesh again;
    ASSERT_TRUE(ReadMesh(again, AiMeshStream(written, 5)));
    EXPECT_EQ(c.countX, again.GetCellCountX());
    EXPECT_EQ(c.countZ, again.GetCellCountZ());
  }
}

TEST_F(NavMeshTest, InPlaceImagesAreCheckedAgainstTheirLayout) {
  const std::string good = AiMeshImage(TwoCellTestMesh(3, 0.5f));
  // Copies the bytes to memory aligned to 8, which a string's data need not be. The claimed size
  // is a separate argument, so a test can understate it while the whole image is in the buffer.
  const auto load = [](const std::string& bytes, uint32_t size) {
    alignas(8) static char buffer[4096];
    std::memcpy(buffer, bytes.data(), bytes.size());
    CAiMesh mesh;
    const bool loaded = mesh.LoadInPlace(buffer, size);
    if (!loaded) {
      EXPECT_EQ(CAiMesh::kNoGrid, mesh.GetCellCountX());
    }
    return loaded;
  };
  // Keeps the copy in the lambda within its 4096-byte buffer, so it has to come before the first
  // load.
  ASSERT_LT(good.size(), 4096u);
  const uint32_t size = static_cast<uint32_t>(good.size());
  // The unchanged image must load; otherwise the refusals below would prove nothing about the
  // edits.
  EXPECT_TRUE(load(good, size));
  EXPECT_FALSE(load(good, size - 4)) << "shorter than its layout";
  EXPECT_FALSE(load(good, 60)) << "shorter than its header";
  // The local map records start at byte 100, after a 68-byte header and four tables of two 4-byte
  // words. Offsets stored in the image are counted from its first byte.
  const uint32_t records = 68 + 4 * 2 + 4 * 2 + 4 * 2 + 4 * 2;
  // Each edit overwrites one word in a fresh copy, so a refusal has one cause. Staying inside the
  // image is not enough: offsets must also follow the walk order, and the link target at records +
  // 4 = 104 is refused for pointing into a record and not at its start.
  const struct {
    const char* what;
    size_t at;
    uint32_t word;
  } edits[] = {
      {"version 3", 20, 3},
      {"a row offset", 68 + 8, 999},
      {"a cell offset out of walk order", 68, records + 100},
      {"a cell index", records + 4, 1},
      {"a segment offset past the end", records + 40, 0x7FFFFF00u},
      {"a segment offset out of walk order", records + 40, records + 204},
      {"an outline link target between records", records + 200 + 4 * 6, records + 4},
  };
  for (const auto& e : edits) {
    std::string bytes = good;
    std::memcpy(&bytes[e.at], &e.word, 4);
    EXPECT_FALSE(load(bytes, size)) << e.what << " at " << e.at;
  }
  std::string magic = good;
  std::memcpy(&magic[0], "WAYFIND INPLACE MESH", 20);
  EXPECT_TRUE(load(magic, size));
  EXPECT_FALSE(load(std::string(), 0));
}

TEST_F(NavMeshTest, TheImageIsNeverWritten) {
  const std::string bytes = AiMeshImage(TwoCellTestMesh(3, 0.5f));
  std::string image = bytes;
  {
    // The inner scope makes the mesh's destructor run before the comparison, so a write during
    // teardown would be noticed as well.
    CAiMesh mesh;
    ASSERT_TRUE(mesh.LoadInPlace(image.data(), static_cast<uint32_t>(image.size())));
    RunFixtureQueries(mesh);
    mesh.Clear();
    EXPECT_FALSE(mesh.IsInPlace());
    EXPECT_EQ(CAiMesh::kNoGrid, mesh.GetCellCountX());
    EXPECT_EQ(3, mesh.GetMeshId()) << "Clear keeps the id";
    // Loading again from the same memory shows that Clear left it usable, and gives the destructor
    // a loaded mesh to release.
    ASSERT_TRUE(mesh.LoadInPlace(image.data(), static_cast<uint32_t>(image.size())));
  }
  EXPECT_EQ(bytes, image);
}

TEST_F(NavMeshTest, CellRangesWidenByTheTolerance) {
  CAiMesh mesh;
  ASSERT_TRUE(ReadMesh(mesh, AiMeshStream(TwoCellTestMesh(3, 0.5f), 5)));
  int32_t x0, x1, z0, z1;
  // The widened extent includes its lower end and excludes its upper one: -0.5 is accepted, while
  // 20.5 = 20 + 0.5 is refused and 20.4 falls into the last column. The same holds for z, with
  // -0.5 and 10.5.
  EXPECT_TRUE(mesh.GetCellRange(CVector(-0.5f, 0, 5), x0, x1, z0, z1));
  EXPECT_EQ(0, x0);
  EXPECT_EQ(0, x1);
  EXPECT_FALSE(mesh.GetCellRange(CVector(20.5f, 0, 5), x0, x1, z0, z1));
  EXPECT_TRUE(mesh.GetCellRange(CVector(20.4f, 0, 5), x0, x1, z0, z1));
  EXPECT_EQ(1, x0);
  EXPECT_EQ(1, x1);
  // With the tolerance the point spans 9.7 to 10.7 in x, which touches columns 0 and 1.
  EXPECT_TRUE(mesh.GetCellRange(CVector(10.2f, 0, -0.5f), x0, x1, z0, z1));
  EXPECT_EQ(0, x0) << "near a cell border a point touches both cells";
  EXPECT_EQ(1, x1);
  EXPECT_EQ(0, z0);
  EXPECT_EQ(0, z1);
  EXPECT_FALSE(mesh.GetCellRange(CVector(5, 0, 10.5f), x0, x1, z0, z1));
}

TEST_F(NavMeshTest, PointsOnAnOutlineEdgeAreInsideWithinTheTolerance) {
  CAiMesh mesh;
  ASSERT_TRUE(ReadMesh(mesh, AiMeshStream(TwoCellTestMesh(3, 0.5f), 5)));
  const CAiMesh::CLocalMap* a = mesh.GetCellLocalMap(0, 0, 0);
  const CAiMesh::CLocalMap* b = mesh.GetCellLocalMap(1, 0, 0);
  // At altitude 0.3 the point is within 0.5 of the shared edge and counts as inside. At 0.7 the
  // edge no longer counts and the number of outline crossings decides, which puts the point in B
  // and not in A.
  EXPECT_TRUE(a->Contains(CVector(10, 0.3f, 5), 0.5f, false)) << "on A's link, at its altitude";
  EXPECT_FALSE(a->Contains(CVector(10, 0.7f, 5), 0.5f, false)) << "too high: parity, outside A";
  EXPECT_TRUE(b->Contains(CVector(10, 0.7f, 5), 0.5f, false)) << "too high: parity, inside B";
  EXPECT_TRUE(a->Contains(CVector(5, 9, 5), 0.5f, false)) << "the outline test ignores the altitude range";
  EXPECT_FALSE(a->Contains(CVector(15, 0, 5), 0.5f, false));
  // Contains accepted altitude 9 above; GetLocalMap adds the check against the map's range of -1
  // to 1.
  EXPECT_EQ(nullptr, mesh.GetLocalMap(CVector(5, 1.5f, 2), false, 0)) << "above the altitude range";
  EXPECT_EQ(nullptr, mesh.GetLocalMap(CVector(5, -1.5f, 2), false, 0));
  EXPECT_EQ(a, mesh.GetLocalMap(CVector(5, 1, 2), false, 0)) << "the range is inclusive";
}

TEST_F(NavMeshTest, LayersRefuseLocalMapsUnlessFlagEightSkipsThem) {
  CAiMesh mesh;
  ASSERT_TRUE(ReadMesh(mesh, AiMeshStream(TwoCellTestMesh(3, 0.5f), 5)));
  RecordingMeshLayer layer;
  Nav::CVarList<Nav::CAiMeshLayer*> layers(2);
  layers.Insert(&layer);
  mesh.SetLayers(&layers);
  CAiMesh::CLocalMap* a = mesh.GetCellLocalMap(0, 0, 0);
  CAiMesh::CLocalMap* b = mesh.GetCellLocalMap(1, 0, 0);
  layer.refused = a;
  // The point is 0.1 past A's edge and within tolerance, so A would be found first; refusing A
  // must let the search go on to B and not end it.
  EXPECT_EQ(b, mesh.GetLocalMap(CVector(10.1f, 0, 5), false, 0)) << "A holds the point too, but is refused";
  EXPECT_EQ(nullptr, mesh.GetLocalMap(CVector(5, 0, 5), false, 0));
  EXPECT_EQ(a, mesh.GetLocalMap(CVector(5, 0, 5), false, CAiMesh::kSkipLayers));
  layer.blockSegments = true;
  // The line at z = 8 passes the one-way wall, so the layer is the only thing that can stop it.
  EXPECT_EQ(nullptr, mesh.CanGo(b, CVector(12, 0, 8), CVector(18, 0, 8), 0, 0));
  EXPECT_EQ(b, mesh.CanGo(b, CVector(12, 0, 8), CVector(18, 0, 8), 0, CAiMesh::kSkipLayers));
  // The layer and the list are declared after the mesh and are destroyed before it, so the mesh
  // must let go of them first.
  mesh.SetLayers(nullptr);
}

TEST_F(NavMeshTest, FlagsSkipWallsOfEachKind) {
  CAiMesh mesh;
  ASSERT_TRUE(ReadMesh(mesh, AiMeshStream(TwoCellTestMesh(3, 0.5f), 5)));
  CAiMesh::CLocalMap* a = mesh.GetCellLocalMap(0, 0, 0);
  CAiMesh::CLocalMap* b = mesh.GetCellLocalMap(1, 0, 0);
  // Pairs of equal moves with and without a flag show that each flag lifts its own kind of wall:
  // the pillar is an inner wall, so kSkipOutlineWalls still stops at x = 4.
  const struct {
    CAiMesh::CLocalMap* start;
    CVector from, to;
    int flags;
    bool whole;
    CVector reached;
  } cases[] = {
      {a, {1, 0, 5}, {9, 0, 5}, 0, false, {4, 0, 5}},
      {a, {1, 0, 5}, {9, 0, 5}, CAiMesh::kSkipInnerWalls, true, {9, 0, 5}},
      {a, {1, 0, 5}, {9, 0, 5}, CAiMesh::kSkipOutlineWalls, false, {4, 0, 5}},
      {b, {12, 0, 2}, {18, 0, 2}, 0, false, {15, 0, 2}},
      {b, {12, 0, 2}, {18, 0, 2}, CAiMesh::kSkipOneWayWalls, true, {18, 0, 2}},
      {b, {18, 0, 8}, {25, 0, 8}, 0, false, {20, 0, 8}},
  };
  for (const auto& c : cases) {
    CAiMesh::CLocalMap* reached = nullptr;
    CVector point;
    EXPECT_EQ(c.whole, mesh.TraceLine(c.start, c.from, c.to, 0, reached, point, c.flags)) << c.flags;
    EXPECT_EQ(MeshPointText(c.reached), MeshPointText(point)) << c.flags;
  }
  // Starts as A so that the B expected below proves the output was written.
  CAiMesh::CLocalMap* reached = a;
  CVector point(-7, -7, -7);
  EXPECT_TRUE(mesh.TraceLine(b, CVector(18, 0, 8), CVector(25, 0, 8), 0, reached, point,
                             CAiMesh::kSkipOutlineWalls))
      << "without its outline wall nothing is crossed: the walk ends in B";
  EXPECT_EQ(b, reached);
  EXPECT_EQ(b, mesh.CanGo(b, CVector(12, 0, 8), CVector(12, 0, 8), 0, 0)) << "a to a: the start map";
  // CanGo honours the same flags as TraceLine: the pillar that stops this line at x = 4 is
  // skipped.
  EXPECT_EQ(a, mesh.CanGo(a, CVector(1, 0, 5), CVector(9, 0, 5), 0, CAiMesh::kSkipInnerWalls));
}

TEST_F(NavMeshTest, TracesStoppedBehindTheStartOrShortenedByALayer) {
  CAiMesh mesh;
  ASSERT_TRUE(ReadMesh(mesh, AiMeshStream(TwoCellTestMesh(3, 0.5f), 5)));
  RecordingMeshLayer layer;
  Nav::CVarList<Nav::CAiMeshLayer*> layers(2);
  layers.Insert(&layer);
  mesh.SetLayers(&layers);
  CAiMesh::CLocalMap* a = mesh.GetCellLocalMap(0, 0, 0);
  CAiMesh::CLocalMap* reached = nullptr;
  CVector point;
  layer.clampSegments = true;
  // The offset points against a walk towards +x, so the layer's stop falls behind the start. The
  // trace must not go backwards and reports the start point.
  layer.clampOffset = CVector(-1, 0, 0);
  EXPECT_FALSE(mesh.TraceLine(a, CVector(2, 0, 8), CVector(8, 0, 8), 0, reached, point, 0));
  EXPECT_EQ(MeshPointText(CVector(2, 0, 8)), MeshPointText(point)) << "a stop behind the start stays at the start";
  EXPECT_EQ(a, reached);
  // Switched off so that the next trace is shortened by one means only.
  layer.clampSegments = false;
  layer.shortenTraces = true;
  // A point between the start at x = 2 and the end at x = 8; the trace counts as not whole
  // although no wall is in the way.
  layer.traceTarget = CVector(3, 0, 8);
  EXPECT_FALSE(mesh.TraceLine(a, CVector(2, 0, 8), CVector(8, 0, 8), 0, reached, point, 0));
  EXPECT_EQ(MeshPointText(CVector(3, 0, 8)), MeshPointText(point)) << "the layer's point";
  EXPECT_EQ(a, reached);
  EXPECT_TRUE(mesh.TraceLine(a, CVector(2, 0, 8), CVector(8, 0, 8), 0, reached, point, CAiMesh::kSkipLayers));
  EXPECT_EQ(MeshPointText(CVector(8, 0, 8)), MeshPointText(point));
  mesh.SetLayers(nullptr);
}

// Two local maps over one square, each with an inner link through (5, 5)
// leading to the other, and a mesh link farther on.
AiMeshFixture HandBackMesh() {
  AiMeshFixture mesh;
  mesh.meshId = 1;
  mesh.cellSize = 10;
  mesh.tolerance = 0.5f;
  mesh.maxX = mesh.maxZ = 10;
  mesh.countX = mesh.countZ = 1;
  mesh.cells.resize(1);
  for (int i = 0; i < 2; ++i) {
    AiMeshLocalMapFixture map;
    map.minAltitude = -1;
    map.maxAltitude = 1;
    AiMeshPolyline outline;
    // The four side starts plus the first point again make a closed ring, so the square is walled
    // all round and the links inside are the only ways on.
    for (const AiMeshSegment& s : AiMeshRectangleSides(0, 0, 10, 10, 0)) outline.points.push_back(s.a);
    outline.points.push_back(outline.points.front());
    map.outlineWalls.push_back(outline);
    map.innerLinks.push_back({{5, 0, 6}, {5, 0, 4}});
    // Map 0 leads to map 1 and map 1 to map 0 over the same segment, which is what lets a walk
    // bounce between them.
    map.innerTargets.push_back({0, 0, 1 - i});
    // Lies at x = 8, beyond the inner link at x = 5, so the end point of a test decides whether
    // the walk can meet it.
    map.meshLinks.push_back({{8, 0, 6}, {8, 0, 4}});
    AiMeshLinkRecord record;
    record.mesh = 2;
    record.cellX = record.cellZ = record.localMap = 0;
    map.meshLinkRecords.push_back(record);
    mesh.cells[0].push_back(map);
  }
  return mesh;
}

TEST_F(NavMeshTest, LinksHandingAWalkBackAndForthAtItsStartEndAfterEighteenPasses) {
  CAiMesh mesh;
  ASSERT_TRUE(ReadMesh(mesh, AiMeshStream(HandBackMesh(), 5)));
  RecordingStatusInspector inspector;
  mesh.SetStatusInspector(&inspector);
  CAiMesh::CLocalMap* first = mesh.GetCellLocalMap(0, 0, 0);
  CVector exit(-7, -7, -7);
  // The start lies on both inner links, so each pass crosses into the other map without moving
  // forward. Only the limit on passes ends this; after an even number of changes the walk is back
  // in the first map, with the exit still at the start.
  EXPECT_EQ(first, mesh.FindNextLocalMap(CVector(5, 0, 5), CVector(9, 0, 5), first, exit, false));
  EXPECT_EQ(MeshPointText(CVector(5, 0, 5)), MeshPointText(exit));
  EXPECT_EQ(18u, inspector.asked.size()) << "one look at the mesh link per pass";
  // The inspector is asked about the target mesh of the link, which is 2 in the fixture.
  EXPECT_EQ(2, inspector.asked[0]);
  CAiMesh::CLocalMap* reached = nullptr;
  CVector point;
  EXPECT_FALSE(mesh.TraceLine(first, CVector(5, 0, 5), CVector(9, 0, 5), 0, reached, point, 0));
  EXPECT_EQ(first, reached);
  EXPECT_EQ(MeshPointText(CVector(5, 0, 5)), MeshPointText(point));
  // Started beside the links, the walk crosses one and goes on.
  inspector.asked.clear();
  EXPECT_EQ(mesh.GetCellLocalMap(0, 0, 1), mesh.FindNextLocalMap(CVector(3, 0, 5), CVector(7, 0, 5), first, exit, false));
  EXPECT_EQ(MeshPointText(CVector(5, 0, 5)), MeshPointText(exit));
  EXPECT_TRUE(inspector.asked.empty()) << "the mesh link lies beyond the end";
  mesh.SetStatusInspector(nullptr);
}

TEST_F(NavMeshTest, MeshLinksLeaveTheMeshAndAreRemembered) {
  CAiMesh mesh;
  ASSERT_TRUE(ReadMesh(mesh, AiMeshStream(HandBackMesh(), 5)));
  CAiMesh::CLocalMap* first = mesh.GetCellLocalMap(0, 0, 0);
  CVector exit;
  // Null alone does not say why the walk ended; HasLeftThroughMeshLink and the remembered link
  // tell the caller that it left for mesh 2 at (8, 0, 5).
  EXPECT_EQ(nullptr, mesh.FindNextLocalMap(CVector(6, 0, 5), CVector(9, 0, 5), first, exit, false));
  EXPECT_TRUE(mesh.HasLeftThroughMeshLink());
  EXPECT_EQ(2, mesh.GetLastMeshLink().targetMeshId);
  EXPECT_EQ(first, mesh.GetLastMeshLinkLocalMap());
  EXPECT_EQ(MeshPointText(CVector(8, 0, 5)), MeshPointText(exit));
  // With the last argument true the same walk answers with the local map that holds the link
  // instead of null.
  EXPECT_EQ(first, mesh.FindNextLocalMap(CVector(6, 0, 5), CVector(9, 0, 5), first, exit, true));
  CAiMesh::CLocalMap* reached = nullptr;
  CVector point;
  // A trace cannot follow the link into the other mesh, so it counts as cut short at the link, and
  // CanGo below answers null for the same line.
  EXPECT_FALSE(mesh.TraceLine(first, CVector(6, 0, 5), CVector(9, 0, 5), 0, reached, point, 0));
  EXPECT_EQ(first, reached) << "the local map the link was crossed in";
  EXPECT_EQ(MeshPointText(CVector(8, 0, 5)), MeshPointText(point));
  EXPECT_EQ(nullptr, mesh.CanGo(first, CVector(6, 0, 5), CVector(9, 0, 5), 0, 0));
}

TEST_F(NavMeshTest, PolygonsCollectTheLocalMapsTheyTouch) {
  CAiMesh mesh;
  ASSERT_TRUE(ReadMesh(mesh, AiMeshStream(TwoCellTestMesh(3, 0.5f), 5)));
  CAiMesh::CLocalMap* a = mesh.GetCellLocalMap(0, 0, 0);
  CAiMesh::CLocalMap* b = mesh.GetCellLocalMap(1, 0, 0);
  // Polygons are given closed, with the first point repeated at the end. The names are joined in
  // list order, so a map collected twice or in another order would fail the comparison.
  const auto collect = [&](std::vector<CVector> points) {
    Nav::CVarList<CAiMesh::CLocalMap*> list(4);
    mesh.CollectLocalMapsInPolygon(points.data(), static_cast<uint32_t>(points.size()), list);
    std::string names;
    for (auto it = list.Begin(); !it.IsEnd(); ++it) names += MeshLocalMapName(*it) + ";";
    return names;
  };
  EXPECT_EQ("0,0,0;", collect({{2, 0, 2}}));
  EXPECT_EQ("", collect({{2, 5, 2}})) << "one point: as GetLocalMap";
  EXPECT_EQ("0,0,0;", collect({{2, 0, 2}, {3, 0, 2}, {3, 0, 3}, {2, 0, 2}}));
  // Crosses the border at x = 10 and has corners in both maps.
  EXPECT_EQ("0,0,0;1,0,0;", collect({{8, 0, 2}, {12, 0, 2}, {12, 0, 3}, {8, 0, 3}, {8, 0, 2}}));
  // None of the corners lies in the grid, so testing the polygon's points alone would find
  // nothing; the maps are found through their own vertices.
  EXPECT_EQ("0,0,0;1,0,0;", collect({{-5, 0, -5}, {-5, 0, 15}, {25, 0, 15}, {25, 0, -5}, {-5, 0, -5}}))
      << "a polygon round the whole mesh holds their vertices";
  EXPECT_EQ("", collect({{2, 5, 2}, {3, 5, 2}, {3, 5, 3}, {2, 5, 2}})) << "above both altitude ranges";
  EXPECT_EQ("", collect({}));
  (void)a;
  (void)b;
}

TEST_F(NavMeshTest, DeterministicModeChargesEverySegmentTest) {
  // The world has to exist before the mesh is made, because the mesh sets the intersection
  // estimate when it is constructed. The 2 in the XML becomes 0.002.
  MakeMeshWorld("<TimeMgt><DeterministicMode>yes</DeterministicMode>"
                "<Estimations><Mesh_Intersect2d>2</Mesh_Intersect2d></Estimations></TimeMgt>");
  CAiMesh mesh;
  EXPECT_FLOAT_EQ(0.002f, Nav::GetMeshIntersectEstimate());
  ASSERT_TRUE(ReadMesh(mesh, AiMeshStream(TwoCellTestMesh(3, 0.5f), 5)));
  Nav::CTimeManager* timeManager = Nav::GetCurrentTimeManager();
  // Taken after the read, so that only the call to Contains is measured.
  const float before = timeManager->GetEstimatedTime();
  // The answer does not matter here, only the charge: two segment tests at 0.002 each add 0.004.
  mesh.GetCellLocalMap(0, 0, 0)->Contains(CVector(5, 0, 5), 0.5f, false);
  EXPECT_FLOAT_EQ(before + 0.004f, timeManager->GetEstimatedTime()) << "one outline wall and one outline link";
  // Replaces the world by one without deterministic mode; the estimate drops to 0 once the next
  // mesh is constructed.
  MakeMeshWorld();
  CAiMesh plain;
  EXPECT_EQ(0.0f, Nav::GetMeshIntersectEstimate()) << "each mesh sets the estimate afresh";
}

}  // namespace
