// The tables computed over a graph: path costs, find-nearest runs, access
// ways and the A* next-edge table.
#include "kernel/ai/wayfind/pathfinding/graphdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "tests/kernel/ai/wayfind/pathfinding/graphtestkit.h"

namespace {

// One edge, from the first vertex to the second: there is a path of the given length one way and
// none back.
SpatialGraphFixture TwoVertexFixture(float length) {
  SpatialGraphFixture graph;
  graph.vertices = {{0, 0, 0}, {length, 0, 0}};
  graph.edges = {{0, 1}};
  return graph;
}

// Overwrites four bytes in the host's byte order. The copy copes with unaligned offsets such as
// 21; the caller must keep the offset inside the string.
void SetTableWord(std::string& bytes, size_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }

// Blocked when the segment crosses the wall x = 4.5 below y = 1.
bool WallLineOfSight(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int, float, Nav::CEntity*) {
  // True means blocked. Either end below y = 1 is enough when the two ends lie on different sides
  // of the wall.
  const Nav::CVector& a = from.GetPoint();
  const Nav::CVector& b = to.GetPoint();
  return (a.x < 4.5f) != (b.x < 4.5f) && (a.y < 1.0f || b.y < 1.0f);
}

// The opposite of WallLineOfSight, for fixture points. The two must change together, or the
// expected access ways no longer describe the wall that the tables were computed with.
bool WallVisible(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return !((a[0] < 4.5f) != (b[0] < 4.5f) && (a[1] < 1.0f || b[1] < 1.0f));
}

class GraphDataTest : public GraphWorldTest {
protected:
  void SetUp() override {
    GraphWorldTest::SetUp();
    ASSERT_NE(nullptr, MakeGraphWorld());
  }
  void TearDown() override {
    // The callback sits in global kernel state and would otherwise stay in force for later tests.
    Nav::GetKernelState().params.lineOfSight = nullptr;
    GraphWorldTest::TearDown();
  }
};

TEST_F(GraphDataTest, PathCostsAreQuantisedByTheLargestCost) {
  Nav::CSpatialGraph* graph = ReadFixture(TwoVertexFixture(2.0f));
  ASSERT_NE(nullptr, graph);
  Nav::CPathCostData data(graph);
  ASSERT_TRUE(data.Compute());
  // The largest cost is mapped to 254, so the scale is 254 / 2 = 127. The table runs by start and
  // then goal: entry 1 is the path of length 2, and entry 2, the way back, is 255 for no path.
  EXPECT_EQ(127.0f, data.GetScale());
  EXPECT_EQ(std::vector<uint8_t>({0, 254, 255, 0}), std::vector<uint8_t>(data.GetTable(), data.GetTable() + 4));
  EXPECT_EQ(nullptr, graph->GetHeuristic()) << "the installed search objects go again";
  EXPECT_EQ(nullptr, graph->GetConstraint());

  Nav::CSpatialGraph* three = ReadFixture(TwoVertexFixture(3.0f));
  ASSERT_NE(nullptr, three);
  Nav::CPathCostData truncated(three);
  ASSERT_TRUE(truncated.Compute());
  // 254 / 3 is stored as 84.666664, slightly too small. The scaled cost falls just short of 254
  // and is cut to 253, not rounded.
  EXPECT_EQ(84.666664f, truncated.GetScale());
  EXPECT_EQ(253, truncated.GetTable()[1]);

  // Every found path costs 0: no scale, entries 0 and 255 without a path.
  Nav::CSpatialGraph* flat = ReadFixture(TwoVertexFixture(0.0f));
  ASSERT_NE(nullptr, flat);
  Nav::CPathCostData zero(flat);
  ASSERT_TRUE(zero.Compute());
  EXPECT_EQ(0.0f, zero.GetScale());
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 255, 0}), std::vector<uint8_t>(zero.GetTable(), zero.GetTable() + 4));
}

TEST_F(GraphDataTest, PathCostFilesRoundTripAndRefuseOtherVersions) {
  Nav::CSpatialGraph* graph = ReadFixture(RandomSpatialGraph(3, 12, 30, 5));
  ASSERT_NE(nullptr, graph);
  Nav::CPathCostData computed(graph);
  ASSERT_TRUE(computed.Compute());
  ASSERT_TRUE(computed.Write("cost.bin"));
  Nav::CPathCostData loaded(graph);
  ASSERT_TRUE(loaded.Load(FileNode("cost.bin")));
  EXPECT_EQ(computed.GetScale(), loaded.GetScale());
  // 12 vertices give 12 * 12 = 144 entries of one byte each.
  EXPECT_TRUE(std::equal(computed.GetTable(), computed.GetTable() + 144, loaded.GetTable()));
  std::string bytes = WayfindTestHost::Files()["cost.bin"];
  // The word at offset 21 is the file's version; the rest of the bytes stay as written.
  SetTableWord(bytes, 21, 2);
  PutFile("cost2.bin", bytes);
  CountingGraphReader& reader = CountReads();
  EXPECT_FALSE(loaded.Load(FileNode("cost2.bin")));
  // 100 bytes are fewer than the 144 the table needs on its own.
  PutFile("short.bin", WayfindTestHost::Files()["cost.bin"].substr(0, 100));
  EXPECT_FALSE(loaded.Load(FileNode("short.bin")));
  // Refused files must be closed as well.
  EXPECT_EQ(reader.opens, reader.closes);
  Nav::CSpatialGraph* empty = ReadFixture(SpatialGraphFixture());
  Nav::CPathCostData none(empty);
  // With no table computed, writing fails before a file is created.
  EXPECT_FALSE(none.Write("none.bin"));
  EXPECT_EQ(0u, WayfindTestHost::Files().count("none.bin"));
}

std::vector<uint32_t> BruteForceBox(const SpatialGraphFixture& graph, const Nav::CVector& point, float x, float y,
                                    float z) {
  std::vector<uint32_t> ids;
  for (uint32_t v = 0; v < graph.vertices.size(); ++v) {
    const auto& p = graph.vertices[v];
    // The bounds are inclusive. The queries use whole coordinates and whole extents, so vertices
    // often lie exactly on a face of the box.
    if (std::fabs(p[0] - point.x) <= x && std::fabs(p[1] - point.y) <= y && std::fabs(p[2] - point.z) <= z)
      ids.push_back(v);
  }
  return ids;
}

// Sorts a copy, because the order in which a query returns its hits is not part of what is
// compared.
std::vector<uint32_t> SortedIds(const uint32_t* ids, uint32_t count) {
  std::vector<uint32_t> sorted(ids, ids + count);
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// Runs 60 queries of each kind against the brute force. The seed makes the points repeatable, so a
// failure can be found again by its index.
void ExpectQueriesMatch(Nav::CFindNearestData& data, const SpatialGraphFixture& fixture, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coordinate(-1, 9);
  for (int i = 0; i < 60; ++i) {
    // Coordinates from -1 to 9 include points outside the graph; the remainder keeps y between -1
    // and 2.
    const Nav::CVector point(static_cast<float>(coordinate(random)), static_cast<float>(coordinate(random) % 3),
                             static_cast<float>(coordinate(random)));
    const float half = static_cast<float>(random() % 4);
    const uint32_t* results = nullptr;
    uint32_t count = data.QueryCube(point, half, &results);
    EXPECT_EQ(BruteForceBox(fixture, point, half, half, half), SortedIds(results, count)) << i;
    count = data.QueryBox(point, half, &results);
    // QueryBox takes its half extent for the height only; sideways it reaches as far as the
    // graph's coverage distance.
    EXPECT_EQ(BruteForceBox(fixture, point, fixture.coverage, half, fixture.coverage), SortedIds(results, count)) << i;
  }
}

TEST_F(GraphDataTest, FindNearestQueriesEqualABruteForceForEveryFileVersion) {
  const SpatialGraphFixture fixture = RandomSpatialGraph(11, 80, 10, 8);
  Nav::CSpatialGraph* graph = ReadFixture(fixture);
  ASSERT_NE(nullptr, graph);
  Nav::CFindNearestData data(graph);
  ASSERT_TRUE(data.Compute());
  ExpectQueriesMatch(data, fixture, 5);
  ASSERT_TRUE(data.Write("near3.bin"));
  const std::string version3 = WayfindTestHost::Files()["near3.bin"];
  // A header of 40 bytes, then 24 and 4 bytes for each of the 80 vertices, 2280 in all. The cuts
  // and offsets below depend on this layout.
  ASSERT_EQ(40u + 24u * 80u + 4u * 80u, version3.size());
  // The older headers are shorter: version 2 lacks the 8 bytes from offset 28 and version 1 lacks
  // 12. The version word at offset 24 is then set to match.
  std::string version2 = version3.substr(0, 28) + version3.substr(36);
  SetTableWord(version2, 24, 2);
  std::string version1 = version3.substr(0, 28) + version3.substr(40);
  SetTableWord(version1, 24, 1);
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {{"near3.bin", version3}, {"near2.bin", version2}, {"near1.bin", version1}};
  for (const auto& file : files) {
    PutFile(file.name, file.bytes);
    Nav::CFindNearestData loaded(graph);
    ASSERT_TRUE(loaded.Load(FileNode(file.name))) << file.name;
    EXPECT_EQ(80, loaded.GetCount());
    ExpectQueriesMatch(loaded, fixture, 9);
  }
  Nav::CFindNearestData refused(graph);
  std::string marked = version3;
  // Byte 32 lies in the part of the header that version 2 does not have; the loader refuses the
  // file with this value there.
  marked[28 + 4] = '\xAB';
  PutFile("marked.bin", marked);
  CountingGraphReader& reader = CountReads();
  EXPECT_FALSE(refused.Load(FileNode("marked.bin")));
  EXPECT_EQ(1, reader.closes);
  std::string ranked = version3;
  // Changes one rank to 80, the first value that is out of range for 80 vertices.
  SetTableWord(ranked, 40 + 12 * 80 + 8, 80);
  PutFile("ranked.bin", ranked);
  EXPECT_FALSE(refused.Load(FileNode("ranked.bin"))) << "a rank beyond N";
  const uint32_t* results = nullptr;
  // After the refused loads the object holds nothing to search: even a cube of half size 100 finds
  // no vertex.
  EXPECT_EQ(0u, refused.QueryCube(Nav::CVector(), 100.0f, &results));
}

// An edge belongs to a vertex's list when its end can be seen from there and its start cannot.
// Both sides list edges by rising id, so the lists are compared without sorting.
TEST_F(GraphDataTest, AccessWaysAreTheEdgesEnteringEachView) {
  Nav::GetKernelState().params.lineOfSight = WallLineOfSight;
  const SpatialGraphFixture fixture = RandomSpatialGraph(21, 30, 90, 9);
  Nav::CSpatialGraph* graph = ReadFixture(fixture);
  ASSERT_NE(nullptr, graph);
  Nav::CAccessWaysData data(graph);
  ASSERT_TRUE(data.Compute());
  for (uint32_t v = 0; v < 30; ++v) {
    std::vector<int16_t> expected;
    for (uint32_t e = 0; e < fixture.edges.size(); ++e) {
      const auto& from = fixture.vertices[fixture.edges[e].first];
      const auto& to = fixture.vertices[fixture.edges[e].second];
      if (WallVisible(fixture.vertices[v], to) && !WallVisible(fixture.vertices[v], from))
        expected.push_back(static_cast<int16_t>(e));
    }
    const int16_t* list = data.GetList(v);
    EXPECT_EQ(expected, std::vector<int16_t>(list, list + data.GetListCount(v))) << v;
  }
  ASSERT_TRUE(data.Write("ways.bin"));
  Nav::CAccessWaysData loaded(graph);
  ASSERT_TRUE(loaded.Load(FileNode("ways.bin")));
  for (uint32_t v = 0; v < 30; ++v) {
    ASSERT_EQ(data.GetListCount(v), loaded.GetListCount(v));
    for (int16_t i = 0; i < data.GetListCount(v); ++i) EXPECT_EQ(data.GetList(v)[i], loaded.GetList(v)[i]);
  }
  std::string bytes = WayfindTestHost::Files()["ways.bin"];
  // Lowers the stored vertex count from 30 to 29.
  bytes[27] = 29;
  PutFile("ways29.bin", bytes);
  EXPECT_FALSE(loaded.Load(FileNode("ways29.bin"))) << "N differs from the graph";
  // A graph too large for 16-bit ids.
  SpatialGraphFixture large;
  // 32768 is one more than the largest int16_t, the type of the list entries. All vertices may
  // share one position, since the size alone matters here.
  large.vertices.assign(32768, {0, 0, 0});
  large.edges = {{0, 1}};
  Nav::CSpatialGraph* big = ReadFixture(large);
  ASSERT_NE(nullptr, big);
  Nav::CAccessWaysData refused(big);
  EXPECT_FALSE(refused.Compute());
}

TEST_F(GraphDataTest, AstarTablePathsEqualSearchedPaths) {
  const SpatialGraphFixture fixture = RandomSpatialGraph(5, 25, 60, 7);
  Nav::CSpatialGraph* graph = ReadFixture(fixture);
  ASSERT_NE(nullptr, graph);
  Nav::CAstarData data(graph);
  ASSERT_TRUE(data.Compute());
  Nav::CZeroHeuristic heuristic;
  Nav::CConstraintShortestPath constraint;
  graph->SetHeuristic(&heuristic);
  graph->SetConstraint(&constraint);
  Nav::CPath searched, read;
  ASSERT_TRUE(searched.Reserve(25));
  ASSERT_TRUE(read.Reserve(25));
  for (uint32_t from = 0; from < 25; ++from) {
    for (uint32_t to = 0; to < 25; ++to) {
      const bool found = graph->ComputePath(&searched, graph->GetVertex(from), graph->GetVertex(to), nullptr);
      const bool tabled = data.GetPath(from, to, &read);
      // A vertex to itself is not compared with the search, which also wants an edge out of the
      // start and one into the goal; the table answers with one node regardless.
      if (from == to) {
        EXPECT_TRUE(tabled);
        EXPECT_EQ(1, read.nodeCount);
        continue;
      }
      ASSERT_EQ(found, tabled) << from << " -> " << to;
      if (!found) {
        // Even without a path the result holds a single node.
        EXPECT_EQ(1, read.nodeCount);
        continue;
      }
      ASSERT_EQ(searched.nodeCount, read.nodeCount);
      for (int32_t k = 0; k < read.nodeCount; ++k) EXPECT_EQ(searched.vertexIds[k], read.vertexIds[k]);
    }
  }
  // Both objects live on the stack, so the graph has to let go of them before they are destroyed.
  graph->SetHeuristic(nullptr);
  graph->SetConstraint(nullptr);
}

TEST_F(GraphDataTest, AstarTableReadsThroughACapacityOfOne) {
  SpatialGraphFixture fixture;
  // Vertex 3 has no edge and is thus unreachable. From 0 to 2 the way leads over 1 and costs 3 + 4
  // = 7, because the edge of length 5 runs from 2 to 0.
  fixture.vertices = {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}, {9, 9, 9}};
  fixture.edges = {{0, 1}, {1, 2}, {2, 0}};
  Nav::CSpatialGraph* graph = ReadFixture(fixture);
  ASSERT_NE(nullptr, graph);
  Nav::CAstarData data(graph);
  ASSERT_TRUE(data.Compute());
  Nav::CPath path;
  // With room for one node the path cannot hold the route, and its whole length has to appear as
  // the remaining cost.
  ASSERT_TRUE(path.Reserve(1));
  ASSERT_TRUE(data.GetPath(0, 2, &path));
  EXPECT_EQ(1, path.nodeCount);
  EXPECT_FLOAT_EQ(7.0f, path.remainingCost);
  EXPECT_FALSE(data.GetPath(0, 3, &path));
  EXPECT_EQ(1, path.nodeCount);
  EXPECT_EQ(0.0f, path.remainingCost);
  ASSERT_TRUE(data.Write("astar.bin"));
  const std::string good = WayfindTestHost::Files()["astar.bin"];
  // A header of 22 bytes and one 4-byte word for each pair of the 4 vertices. The word for a pair
  // is at 22 + 4 * (from * 4 + to).
  ASSERT_EQ(22u + 16u * 4u, good.size());

  Nav::CDataReader* reader = m_world->GetDataReader();
  (void)reader;
  // Init finds the file name in the RawData child of the node it is given.
  Nav::CData node;
  node.SetKey("AdditionalData");
  Nav::CData* raw = node.AddChild();
  raw->SetKey("RawData");
  raw->SetValue("astar.bin");
  Nav::CAstarData loaded(graph);
  ASSERT_TRUE(loaded.Init(&node));
  ASSERT_TRUE(loaded.GetPath(0, 2, &path));
  // Rows that loop (0 -> 1 -> 0 ...) end after N steps.
  std::string cyclic = good;
  SetTableWord(cyclic, 22 + 4 * (1 * 4 + 2), 1);  // from 1 towards 2: edge 1 ...
  SetTableWord(cyclic, 22 + 4 * (0 * 4 + 2), 0);  // from 0 towards 2: edge 0
  SetTableWord(cyclic, 22 + 4 * (1 * 4 + 3), 1);  // from 1 towards 3: edge 1 to vertex 2
  SetTableWord(cyclic, 22 + 4 * (2 * 4 + 3), 2);  // from 2 towards 3: edge 2 back to 0
  SetTableWord(cyclic, 22 + 4 * (0 * 4 + 3), 0);  // from 0 towards 3: edge 0 to 1
  PutFile("cyclic.bin", cyclic);
  ASSERT_TRUE(loaded.Load(FileNode("cyclic.bin")));
  ASSERT_TRUE(path.Reserve(16));
  // Each edge leaves the right vertex, so the file loads; but the way towards 3 runs 0, 1, 2, 0
  // and does not arrive. It is read once with room for the nodes and once with capacity 1, since
  // both ways of reading must end.
  EXPECT_FALSE(loaded.GetPath(0, 3, &path));
  ASSERT_TRUE(path.Reserve(1));
  EXPECT_FALSE(loaded.GetPath(0, 3, &path));

  // The last two rows change the word for 0 to 1: first to edge 9, where the graph has three
  // edges, then to edge 1, which starts at vertex 1 and not at 0.
  const struct {
    const char* name;
    std::string bytes;
  } refused[] = {
      {"version", [&] { std::string b = good; SetTableWord(b, 18, 2); return b; }()},
      {"short", good.substr(0, good.size() - 4)},
      {"edge not live", [&] { std::string b = good; SetTableWord(b, 22 + 4, 9); return b; }()},
      {"edge of another row", [&] { std::string b = good; SetTableWord(b, 22 + 4, 1); return b; }()},
  };
  CountingGraphReader& counting = CountReads();
  for (const auto& file : refused) {
    PutFile(std::string(file.name) + ".bin", file.bytes);
    EXPECT_FALSE(loaded.Load(FileNode(std::string(file.name) + ".bin"))) << file.name;
  }
  EXPECT_EQ(counting.opens, counting.closes);
  EXPECT_EQ(0, WayfindTestHost::OpenFiles());
}

}  // namespace
