/*
 * Checks reading, writing and in-place attaching of spatial graph data, plus the node lookups of a
 * path. A small fixture graph is read from version 1 bytes, written as version 3 and compared with
 * a layout built by hand; the same bytes are then damaged one word at a time to see what the
 * loaders refuse. The word offsets and the hand-built layout describe the same format, so a change
 * to one needs the same change to the other.
 */
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/kernel/ai/wayfind/pathfinding/graphtestkit.h"

namespace {

// Three vertices, four edges; every length is exact in float.
SpatialGraphFixture ThreeVertexFixture() {
  SpatialGraphFixture graph;
  graph.coverage = 2.5f;
  graph.vertices = {{0, 0, 0}, {3, 0, 4}, {3, 12, 4}};
  // The lengths are 5, 12, 13 and 13. Edges 0 and 3 share their start and edges 1 and 3 share
  // their end, which gives one outgoing and one incoming chain with two links.
  graph.edges = {{0, 1}, {1, 2}, {2, 0}, {0, 2}};
  return graph;
}

void PutWord(std::string& bytes, uint32_t value, bool swap) {
  if (swap) value = __builtin_bswap32(value);
  bytes.append(reinterpret_cast<const char*>(&value), 4);
}

// Copies the bits into a word first, because the swap works on the integer pattern and not on the
// float's value.
void PutFloat(std::string& bytes, float value, bool swap) {
  uint32_t word;
  std::memcpy(&word, &value, 4);
  PutWord(bytes, word, swap);
}

// The fixture's version 3 file with flags 0x1F, laid out by hand.
std::string ExpectedVersion3(bool swap) {
  // Ends a chain: the link of an edge that has no next one.
  const uint32_t none = 0xFFFFFFFFu;
  std::string bytes = "Wayfind Spatial graph";
  PutWord(bytes, 3, swap);
  // The 21 characters of text, the 4 bytes of version and these 11 markers put the flags at offset
  // 36. Markers are single bytes and so the same in both byte orders.
  bytes.append(11, '\xAA');
  PutWord(bytes, 0x1F, swap);
  PutFloat(bytes, 2.5f, swap);
  // These counters stand at offsets 44, 48 and 52, and the vertices follow from 56.
  for (int i = 0; i < 3; ++i) PutWord(bytes, 3, swap);
  const float positions[3][3] = {{0, 0, 0}, {3, 0, 4}, {3, 12, 4}};
  for (uint32_t v = 0; v < 3; ++v) {
    PutWord(bytes, v, swap);
    for (float coordinate : positions[v]) PutFloat(bytes, coordinate, swap);
    PutWord(bytes, 0, swap);
  }
  for (uint32_t word : {0u, 0u, 0u}) PutWord(bytes, word, swap);         // predecessors
  // Edge 2 ends at vertex 0, edge 0 at vertex 1 and edge 1 at vertex 2, hence the heads 2, 0, 1.
  for (uint32_t word : {2u, 0u, 1u}) PutWord(bytes, word, swap);         // first incoming
  for (uint32_t word : {0u, 1u, 2u}) PutWord(bytes, word, swap);         // first outgoing
  for (int i = 0; i < 3; ++i) PutWord(bytes, 4, swap);
  for (uint32_t e = 0; e < 4; ++e) {
    PutWord(bytes, e, swap);
    PutWord(bytes, 0, swap);
  }
  for (uint32_t word : {0u, 1u, 2u, 0u}) PutWord(bytes, word, swap);     // start
  for (uint32_t word : {1u, 2u, 0u, 2u}) PutWord(bytes, word, swap);     // end
  // Edges 1 and 3 both end at vertex 2, so 1 links to 3. In the array after this one 0 links to 3,
  // as both start at vertex 0.
  for (uint32_t word : {none, 3u, none, none}) PutWord(bytes, word, swap);  // next incoming
  for (uint32_t word : {3u, none, none, none}) PutWord(bytes, word, swap);  // next outgoing
  for (float length : {5.0f, 12.0f, 13.0f, 13.0f}) PutFloat(bytes, length, swap);
  for (int i = 0; i < 4; ++i) PutFloat(bytes, 0.0f, swap);              // costs
  for (int i = 0; i < 4; ++i) PutWord(bytes, 0, swap);                  // modifiers
  return bytes;
}

// Offsets in the fixture's version 3 file.
const size_t kPredecessorOffset = 56 + 3 * 20;
// The vertices take 20 bytes each from offset 56, so the predecessors start at 116; nine words of
// per-vertex arrays bring the edge counters to 152.
const size_t kEdgeCountersOffset = kPredecessorOffset + 9 * 4;
// Three counters and four edges of 8 bytes: 152 + 12 + 32 = 196.
const size_t kStartOffset = kEdgeCountersOffset + 12 + 4 * 8;
const size_t kNextOutgoingOffset = kStartOffset + 3 * 16;
// Passes over the outgoing links, the lengths and the costs, 16 bytes each: 244 + 48 = 292.
const size_t kModifierOffset = kNextOutgoingOffset + 3 * 16;

// Writes in native byte order, so it fits native files only; the offset must leave four bytes in
// the string.
void SetWordAt(std::string& bytes, size_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }

// Asks for outgoing edges from 0 up until the answer is null, so the ids come in chain order.
std::vector<uint32_t> OutChain(const Nav::CVertex* vertex) {
  std::vector<uint32_t> ids;
  for (uint32_t n = 0; Nav::CEdge* edge = vertex->GetOutEdge(n); ++n) ids.push_back(edge->GetId());
  return ids;
}

class SpatialGraphTest : public GraphWorldTest {
protected:
  void SetUp() override {
    GraphWorldTest::SetUp();
    ASSERT_NE(nullptr, MakeGraphWorld());
  }

  // The fixture, read and written with flags 0x1F.
  std::string FixtureVersion3(bool swap) {
    Nav::CSpatialGraph* graph = ReadFixture(ThreeVertexFixture());
    EXPECT_NE(nullptr, graph);
    // Returns early by hand because ASSERT macros need a function that returns void.
    if (!graph) return "";
    EXPECT_TRUE(swap ? graph->WriteSwapped("out.bin", 1, 0x1F) : graph->Write("out.bin", 0x1F));
    return WayfindTestHost::Files()["out.bin"];
  }

  void ExpectFixtureGraph(const Nav::CSpatialGraph& graph) {
    EXPECT_EQ(2.5f, graph.GetCoverageDistance());
    // The counts are asserted before the lookups below, which dereference the vertices they get.
    ASSERT_EQ(3u, graph.GetVertexCount());
    ASSERT_EQ(4u, graph.GetEdgeCount());
    EXPECT_EQ(12.0f, graph.GetVertex(2)->GetPosition().y);
    EXPECT_EQ(std::vector<uint32_t>({0, 3}), OutChain(graph.GetVertex(0)));
    EXPECT_EQ(2u, graph.GetVertex(2)->GetInEdgeCount());
    EXPECT_EQ(3u, graph.GetVertex(2)->GetInEdge(1)->GetId());
    EXPECT_EQ(13.0f, static_cast<float>(graph.GetLengths()[3]));
    for (uint32_t v = 0; v < 3; ++v) EXPECT_EQ(nullptr, graph.GetVertex(v)->GetPredecessor());
    for (uint32_t e = 0; e < 4; ++e) EXPECT_EQ(0u, static_cast<uint32_t>(graph.GetModifiers()[e]));
  }
};

TEST_F(SpatialGraphTest, WritesTheVersion3LayoutByteForByteNativeAndSwapped) {
  EXPECT_EQ(ExpectedVersion3(false), FixtureVersion3(false));
  EXPECT_EQ(ExpectedVersion3(true), FixtureVersion3(true));
}

TEST_F(SpatialGraphTest, WriteThenReadGivesTheGraphWithEmptyPredecessorsAndModifiers) {
  std::string bytes = FixtureVersion3(false);
  // Predecessor and modifier words from a file never survive the read.
  SetWordAt(bytes, kPredecessorOffset + 4, 7);
  // Vertex 1's predecessor is now 7, which names no vertex, and edge 2's modifier is 9. The read
  // must clear both and not refuse the file.
  SetWordAt(bytes, kModifierOffset + 8, 9);
  Nav::CSpatialGraph* graph = ReadGraph(bytes);
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ(0x1Fu, graph->GetFlags());
  ExpectFixtureGraph(*graph);
}

TEST_F(SpatialGraphTest, AttachesImagesNativeSwappedAndOfLaterVersionsAsVersion2) {
  std::string native = FixtureVersion3(false);
  Nav::CSpatialGraph graph;
  // The graph is backed by this buffer, so the string has to stay alive while the graph uses it.
  ASSERT_TRUE(graph.AttachImage(&native[0], static_cast<uint32_t>(native.size())));
  EXPECT_TRUE(graph.IsImageBacked());
  ExpectFixtureGraph(graph);

  std::string swapped = FixtureVersion3(true);
  ASSERT_TRUE(graph.AttachImageSwapped(&swapped[0], static_cast<uint32_t>(swapped.size()), 1));
  ExpectFixtureGraph(graph);

  // Version 4: the version 2 layout (no markers) for images, refused by Read.
  std::string later = native.substr(0, 25) + native.substr(36);
  // The version word follows the 21 characters of text. The markers at 25 to 35 have just been cut
  // out.
  SetWordAt(later, 21, 4);
  EXPECT_EQ(nullptr, ReadGraph(later));
  std::string image = later;
  ASSERT_TRUE(graph.AttachImage(&image[0], static_cast<uint32_t>(image.size())));
  ExpectFixtureGraph(graph);
  graph.Clear();
  EXPECT_FALSE(graph.IsImageBacked());
}

TEST_F(SpatialGraphTest, ReadsVersion1WithoutVerticesOrWithoutEdges) {
  SpatialGraphFixture empty;
  Nav::CSpatialGraph* graph = ReadFixture(empty);
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ(0u, graph->GetVertexCount());

  SpatialGraphFixture lonely;
  // Without edges there are no per-vertex chain arrays, so the edge count below has to be answered
  // without them.
  lonely.vertices = {{1, 2, 3}, {4, 5, 6}};
  graph = ReadFixture(lonely);
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ(2u, graph->GetVertexCount());
  EXPECT_EQ(0u, graph->GetEdgeCount());
  EXPECT_TRUE(graph->GetPredecessors() == nullptr);
  EXPECT_TRUE(graph->GetFirstOutgoing() == nullptr);
  EXPECT_EQ(0u, graph->GetVertex(1)->GetOutEdgeCount());

  graph = ReadFixture(ThreeVertexFixture());
  ASSERT_NE(nullptr, graph);
  ExpectFixtureGraph(*graph);
}

TEST_F(SpatialGraphTest, RefusesABadMarkerAndClosesTheReaderOnce) {
  std::string bytes = FixtureVersion3(false);
  bytes[25 + 7] = '\xAB';
  // The counters run on across reads, which is why the second read brings them to 2.
  CountingGraphReader& reader = CountReads();
  EXPECT_EQ(nullptr, ReadGraph(bytes));
  EXPECT_EQ(1, reader.opens);
  EXPECT_EQ(1, reader.closes);
  // A version 1 read is opened once and closed once too.
  ASSERT_NE(nullptr, ReadFixture(ThreeVertexFixture()));
  EXPECT_EQ(2, reader.opens);
  EXPECT_EQ(2, reader.closes);
  EXPECT_EQ(0, WayfindTestHost::OpenFiles());
}

TEST_F(SpatialGraphTest, WriteRefusesFlagsForMissingArraysBeforeTheFileExists) {
  Nav::CSpatialGraph* graph = ReadFixture(ThreeVertexFixture());
  ASSERT_NE(nullptr, graph);
  // These flags drop the lengths, and a write that asks for them with 0x04 must then fail before
  // it creates the file.
  graph->SetFlags(0x08);
  EXPECT_TRUE(graph->GetLengths() == nullptr);
  EXPECT_FALSE(graph->Write("refused.bin", 0x04));
  EXPECT_EQ(0u, WayfindTestHost::Files().count("refused.bin"));
  // Built again on demand, lengths included.
  graph->SetFlags(0x1F);
  EXPECT_EQ(13.0f, static_cast<float>(graph->GetLengths()[2]));
  EXPECT_TRUE(graph->Write("accepted.bin", 0x04));
}

TEST_F(SpatialGraphTest, ChainsListEdgesInIncreasingId) {
  const SpatialGraphFixture fixture = RandomSpatialGraph(17, 40, 160, 6);
  Nav::CSpatialGraph* graph = ReadFixture(fixture);
  ASSERT_NE(nullptr, graph);
  for (uint32_t v = 0; v < 40; ++v) {
    // The expected chain is built from the fixture's edges in list order, which is also id order.
    std::vector<uint32_t> expected;
    for (uint32_t e = 0; e < fixture.edges.size(); ++e)
      if (fixture.edges[e].first == v) expected.push_back(e);
    EXPECT_EQ(expected, OutChain(graph->GetVertex(v))) << v;
  }
}

TEST_F(SpatialGraphTest, LooksUpOnlyLiveSlots) {
  Nav::CSpatialGraph* graph = ReadFixture(ThreeVertexFixture());
  ASSERT_NE(nullptr, graph);
  // The same value ends a chain in the files, so it must not pass as an id.
  EXPECT_EQ(nullptr, graph->GetVertex(0xFFFFFFFFu));
  EXPECT_EQ(nullptr, graph->GetVertex(3));
  EXPECT_EQ(nullptr, graph->GetEdge(4));
  EXPECT_EQ(graph, graph->GetVertex(1)->GetGraph());
  EXPECT_EQ(2u, graph->GetEdge(1)->GetEnd()->GetId());
}

// Files and images that lie about their counters, ids or chains.
TEST_F(SpatialGraphTest, RefusesCountersIdsAndChainsThatDoNotFit) {
  const std::string good = FixtureVersion3(false);
  struct Corruption {
    const char* name;
    size_t offset;
    uint32_t value;
  };
  // Each entry changes one word. For example, kNextOutgoingOffset + 4 is edge 1's link: 0 leads
  // from an edge that starts at vertex 1 to one that starts at vertex 0. kPredecessorOffset + 6 *
  // 4 is vertex 0's first outgoing edge, past three predecessors and three incoming heads; 9 is
  // beyond the 4 edges.
  const Corruption corruptions[] = {
      {"vertex count above capacity", 52, 4},
      {"slots used above capacity", 44, 9},
      {"vertex id of another slot", 56 + 20, 2},
      {"edge count above capacity", kEdgeCountersOffset + 8, 5},
      {"edge slots used above count", kEdgeCountersOffset, 5},
      {"start vertex out of range", kStartOffset + 4, 3},
      {"end vertex out of range", kStartOffset + 16, 77},
      {"chain to another start", kNextOutgoingOffset + 4, 0},
      {"chain looping on itself", kNextOutgoingOffset, 0},
      {"head beyond the edges", kPredecessorOffset + 6 * 4, 9},
  };
  for (const Corruption& corruption : corruptions) {
    // A fresh copy for each case, so that one wrong word alone explains the refusal.
    std::string bytes = good;
    SetWordAt(bytes, corruption.offset, corruption.value);
    EXPECT_EQ(nullptr, ReadGraph(bytes)) << corruption.name;
    Nav::CSpatialGraph graph;
    EXPECT_FALSE(graph.AttachImage(&bytes[0], static_cast<uint32_t>(bytes.size()))) << corruption.name;
    // A refused image must leave the graph empty.
    EXPECT_EQ(0u, graph.GetVertexCount()) << corruption.name;
  }
  std::string image = good;
  Nav::CSpatialGraph graph;
  EXPECT_FALSE(graph.AttachImage(&image[0], static_cast<uint32_t>(image.size() - 1))) << "short image";
  image = good;
  image[0] = 'X';
  EXPECT_FALSE(graph.AttachImage(&image[0], static_cast<uint32_t>(image.size()))) << "magic";
  image = good;
  // The unchanged image attaches to the same graph, so the two refusals above come from the size
  // and the changed byte.
  EXPECT_TRUE(graph.AttachImage(&image[0], static_cast<uint32_t>(image.size())));
  // A version 1 edge naming a vertex that is not there.
  SpatialGraphFixture fixture = ThreeVertexFixture();
  fixture.edges.push_back({1, 3});
  EXPECT_EQ(nullptr, ReadFixture(fixture));
  EXPECT_EQ(nullptr, ReadGraph(good.substr(0, good.size() - 1))) << "short file";
}

TEST_F(SpatialGraphTest, PathLookupsTakeTheFirstOfEqualNodes) {
  Nav::CPath path;
  ASSERT_TRUE(path.Reserve(3));
  // Reserve makes room but adds no node, so nothing is found yet; the test sets nodeCount by hand
  // below.
  EXPECT_EQ(-1, path.FindNearestNode(Nav::CVector()));
  path.positions[0] = Nav::CVector(4, 0, 0);
  path.positions[1] = Nav::CVector(-1, 0, 0);
  path.positions[2] = Nav::CVector(1, 0, 0);
  path.nodeCount = 3;
  // Nodes 1 and 2 are both 1 away, and the lower index wins.
  EXPECT_EQ(1, path.FindNearestNode(Nav::CVector()));
  EXPECT_EQ(2, path.FindNode(Nav::CVector(1, 0, 0)));
  EXPECT_EQ(-1, path.FindNode(Nav::CVector(1, 0, 0.5f)));
  // The point itself on two nodes after a nearer-than-most one: the first.
  path.positions[0] = Nav::CVector(1, 0, 0.5f);
  path.positions[1] = Nav::CVector(1, 0, 0);
  EXPECT_EQ(1, path.FindNearestNode(Nav::CVector(1, 0, 0)));
  ASSERT_TRUE(path.Reserve(0));
  EXPECT_EQ(0, path.nodeCount);
}

TEST_F(SpatialGraphTest, WritesVersion1ThatReadsBack) {
  Nav::CSpatialGraph* graph = ReadFixture(ThreeVertexFixture());
  ASSERT_NE(nullptr, graph);
  ASSERT_TRUE(graph->WriteVersion1("v1.bin"));
  // The result equals the bytes the graph was read from, so a version 1 read and write loses
  // nothing.
  EXPECT_EQ(SpatialGraphVersion1(ThreeVertexFixture()), WayfindTestHost::Files()["v1.bin"]);
}

}  // namespace
