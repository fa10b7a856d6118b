#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "tests/kernel/ai/wayfind/hierarchical/graphtestkit.h"

namespace {

namespace NodesGD = Nav::GraphDatabase;
using GraphNodesTest = HierarchicalGraphWorldTest;

std::vector<uint32_t> CollectedIds(const Nav::CCollectedNode* nodes, int32_t count) {
  std::vector<uint32_t> ids;
  for (int32_t i = 0; i < count; ++i) ids.push_back(nodes[i].id);
  return ids;
}

TEST_F(GraphNodesTest, CollectNodesIsStrictOnTheOtherAxesAndTakesABorderNodeOnce) {
  Nav::CHierarchicalGraphManagerContext* context = MakeReady(MakeHierGrid(1.3f, true));
  ASSERT_NE(nullptr, context);
  Nav::CGraphHandle* graph = LoadChain(context, {1, 2, 3, 4});
  ASSERT_NE(nullptr, graph);
  Nav::CCollectedNode out[64];
  const struct {
    Nav::CVector min, max;
    std::vector<uint32_t> ids;
  } cases[] = {
      // z picks one row (fewest nodes); x = 2.5 and x = 5 lie on the box's
      // x faces. In sector 2 x and z tie, x is taken and z = 0 lies on the
      // box's z faces.
      {{2.5f, -1, 0}, {5, 1, 0}, {}},
      {{2, -1, 0}, {6, 1, 0}, {2, 3}},
      // Node 8 (x 5, z 2.5) is in sectors 1 and 2.
      {{4, -1, 2}, {6, 1, 3}, {8}},
      {{40, -1, 40}, {50, 1, 50}, {}},
  };
  for (const auto& c : cases) {
    const int32_t count = context->CollectNodes(graph, c.min, c.max, true, out, 64, false, nullptr, nullptr);
    std::vector<uint32_t> ids = CollectedIds(out, count);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(c.ids, ids) << c.min.x << " " << c.max.x;
  }
  // Sorted by squared distance from the box centre.
  const int32_t count =
      context->CollectNodes(graph, Nav::CVector(2, -1, 2), Nav::CVector(8, 1, 8), false, out, 64, true, nullptr, nullptr);
  ASSERT_EQ(9, count);
  EXPECT_EQ(13u, out[0].id);
  EXPECT_EQ(nullptr, out[0].node) << "ids only";
  EXPECT_EQ(19u, out[8].id);
  // A cost callback orders them and rejects some.
  auto byId = [](const Nav::CPointWrapper&, const Nav::CPointWrapper& node, float* cost, void*) {
    const Nav::CAttachedUID* uid =
        static_cast<const Nav::CAttachedUID*>(node.GetPointInfo(&Nav::g_CAttachedUIDRecord));
    if (!uid || uid->GetUID() % 2 == 0) return false;
    *cost = -static_cast<float>(uid->GetUID());
    return true;
  };
  const int32_t odd =
      context->CollectNodes(graph, Nav::CVector(2, -1, 2), Nav::CVector(8, 1, 8), true, out, 64, true, byId, nullptr);
  EXPECT_EQ((std::vector<uint32_t>{19, 17, 13, 9, 7}), CollectedIds(out, odd));
  EXPECT_EQ(2, context->CollectNodes(graph, Nav::CVector(-1, -1, -1), Nav::CVector(11, 1, 11), true, out, 2, false,
                                     nullptr, nullptr))
      << "at most max";
}

TEST_F(GraphNodesTest, WithoutASpatialIndexNothingIsCollected) {
  HierGenDatabase database = MakeHierGrid(1.3f, true);
  database.spatialIndex = false;
  Nav::CHierarchicalGraphManagerContext* context = MakeReady(database);
  ASSERT_NE(nullptr, context);
  Nav::CGraphHandle* graph = LoadChain(context, {1});
  ASSERT_NE(nullptr, graph);
  Nav::CCollectedNode out[8];
  EXPECT_EQ(0, context->CollectNodes(graph, Nav::CVector(-1, -1, -1), Nav::CVector(9, 1, 9), true, out, 8, false,
                                     nullptr, nullptr));
  int32_t node = 5;
  EXPECT_EQ(0, context->SearchNodeCanGo(graph, Nav::CVector(1, 0, 1), 0, &node, nullptr, false, nullptr, true, -1,
                                        nullptr, nullptr));
}

// A 1.0 database (radius 10 m) with one sector of 40 x 25 nodes a quarter
// metre apart.
HierGenDatabase DenseDatabase() {
  HierGenDatabase database;
  database.version = 1.0f;
  HierGenSector sector;
  sector.id = 1;
  const float box[6] = {-6, 6, -1, 1, -6, 6};
  std::copy(box, box + 6, sector.box);
  for (uint32_t i = 0; i < 1000; ++i)
    sector.nodes.push_back({i + 1, -5.0f + 0.25f * (i % 40), 0.0f, -3.0f + 0.25f * (i / 40), 0, 0});
  database.sectors = {sector};
  return database;
}

TEST_F(GraphNodesTest, SearchNodeCanGoTestsCandidatesByCostWithinItsContext) {
  Nav::CHierarchicalGraphManagerContext* context = MakeReady(DenseDatabase());
  ASSERT_NE(nullptr, context);
  Nav::CGraphHandle* graph = LoadChain(context, {1});
  ASSERT_NE(nullptr, graph);
  RecordingHierarchicalPathFinder finder(nullptr);
  // Mode 0: the cheapest candidate, untested.
  int32_t node = 0;
  EXPECT_EQ(0, context->SearchNodeCanGo(graph, Nav::CVector(-5, 0, -3), 0, &node, &finder, true, nullptr, false, -1,
                                        nullptr, nullptr));
  EXPECT_EQ(1, node);
  EXPECT_EQ(0, HierarchicalScript().canGoCalls);
  // The default block holds 768 candidates: at most 768 tests.
  HierarchicalScript().canGoRefusals = 100000;
  EXPECT_EQ(0, context->SearchNodeCanGo(graph, Nav::CVector(0, 0, 0), 1, &node, &finder, true, nullptr, false, -1,
                                        nullptr, nullptr));
  EXPECT_EQ(-1, node);
  EXPECT_EQ(768, HierarchicalScript().canGoCalls);
  // A block of 19 bytes answers at once.
  uint8_t tiny[20] = {19};
  node = 5;
  EXPECT_EQ(0, context->SearchNodeCanGo(graph, Nav::CVector(0, 0, 0), 1, &node, &finder, true, tiny, true, -1,
                                        nullptr, nullptr));
  EXPECT_EQ(768, HierarchicalScript().canGoCalls);
  // A caller's block resumes where it stopped.
  std::vector<uint8_t> block(16 + 4 * 50, 0);
  const uint32_t size = static_cast<uint32_t>(block.size());
  std::memcpy(block.data(), &size, 4);
  HierarchicalScript().canGoCalls = 0;
  HierarchicalScript().canGoRefusals = 4;
  EXPECT_EQ(1, context->SearchNodeCanGo(graph, Nav::CVector(-5, 0, -3), 1, &node, &finder, false, block.data(), true,
                                        3, nullptr, nullptr));
  EXPECT_EQ(3, HierarchicalScript().canGoCalls);
  EXPECT_EQ(0, context->SearchNodeCanGo(graph, Nav::CVector(-5, 0, -3), 1, &node, &finder, false, block.data(), false,
                                        3, nullptr, nullptr));
  EXPECT_EQ(5, HierarchicalScript().canGoCalls);
  // The fifth cheapest from the corner: after nodes 1, 2, 41 and 42, node
  // 3 or 81 (half a metre along x or z).
  EXPECT_TRUE(node == 3 || node == 81) << node;
}

// Below format 1.2 the search box is the path finder's MaxEdgeLength
// around the position (10 m only without a path finder).
TEST_F(GraphNodesTest, BelowFormat12TheSearchRadiusIsThePathFindersMaxEdgeLength) {
  Nav::CHierarchicalGraphManagerContext* context = MakeReady(DenseDatabase());
  ASSERT_NE(nullptr, context);
  Nav::CGraphHandle* graph = LoadChain(context, {1});
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ(-1.0f, context->GetMaxEdgeLength(graph));
  RecordingHierarchicalPathFinder finder(nullptr);
  Nav::CData key;
  key.SetKey("MaxEdgeLength");
  key.SetValue("1");
  ASSERT_TRUE(finder.ReadParam(&key));
  ASSERT_EQ(1.0f, finder.GetMaxEdgeLength());
  HierarchicalScript().canGoRefusals = 100000;
  // From the corner (-5, -3): x from -5 to -4 (the axis with fewer nodes,
  // bounds taken) by z strictly below -2: 5 columns of 4 rows.
  int32_t node = 0;
  EXPECT_EQ(0, context->SearchNodeCanGo(graph, Nav::CVector(-5, 0, -3), 1, &node, &finder, true, nullptr, true, -1,
                                        nullptr, nullptr));
  EXPECT_EQ(-1, node);
  EXPECT_EQ(20, HierarchicalScript().canGoCalls);
  // Without a path finder every candidate passes; the first (cheapest)
  // one of 10 m is still the corner node.
  EXPECT_EQ(0, context->SearchNodeCanGo(graph, Nav::CVector(-5, 0, -3), 1, &node, nullptr, true, nullptr, true, -1,
                                        nullptr, nullptr));
  EXPECT_EQ(1, node);
}

// With the "CHierarchicalGraphManager::SearchNodeCanGo" task and a
// caller's context, each test is a step of the task for the path finder's
// entity: the search stops when the frame has no step left and goes on
// from the same candidate in the next frame.
TEST_F(GraphNodesTest, ModeOneResumesAcrossFramesUnderItsTask) {
  HierStreamHost::Files()["db.bin"] = WriteHierDatabase(DenseDatabase());
  Nav::CHierarchicalGraphManager* manager = MakeManager(
      "<Databases><Database>db<Path>db.bin</Path></Database></Databases>",
      "<TimeMgt><Aperiodic Name=\"CHierarchicalGraphManager::SearchNodeCanGo\"><Priority>1</Priority>"
      "<MaxCall>3</MaxCall></Aperiodic></TimeMgt>");
  ASSERT_NE(nullptr, manager);
  Nav::CHierarchicalGraphManagerContext* context = manager->GetContext("db");
  for (int i = 0; i < 4 && !context->IsReady(); ++i) {
    HierStreamHost::Pump();
    Step(0.1f);
  }
  ASSERT_TRUE(context->IsReady());
  Nav::CGraphHandle* graph = LoadChain(context, {1});
  ASSERT_NE(nullptr, graph);
  Nav::CEntity* entity = AddRecordingEntity(m_world, "searcher", "<_x/>");
  ASSERT_NE(nullptr, entity);
  RecordingHierarchicalPathFinder finder(entity->GetBrain());
  HierarchicalScript().canGoRefusals = 7;
  std::vector<uint8_t> block(16 + 4 * 64, 0);
  const uint32_t size = static_cast<uint32_t>(block.size());
  std::memcpy(block.data(), &size, 4);
  Step(0.1f);
  int32_t node = 0;
  const Nav::CVector corner(-5, 0, -3);
  EXPECT_EQ(1, context->SearchNodeCanGo(graph, corner, 1, &node, &finder, true, block.data(), true, -1, nullptr,
                                        nullptr));
  EXPECT_EQ(3, HierarchicalScript().canGoCalls) << "three steps in a frame";
  EXPECT_EQ(1, context->SearchNodeCanGo(graph, corner, 1, &node, &finder, true, block.data(), false, -1, nullptr,
                                        nullptr));
  EXPECT_EQ(3, HierarchicalScript().canGoCalls) << "none left in this frame";
  Step(0.1f);
  EXPECT_EQ(1, context->SearchNodeCanGo(graph, corner, 1, &node, &finder, true, block.data(), false, -1, nullptr,
                                        nullptr));
  EXPECT_EQ(6, HierarchicalScript().canGoCalls);
  Step(0.1f);
  EXPECT_EQ(0, context->SearchNodeCanGo(graph, corner, 1, &node, &finder, true, block.data(), false, -1, nullptr,
                                        nullptr));
  EXPECT_EQ(8, HierarchicalScript().canGoCalls) << "the eighth candidate passes";
  // The eighth cheapest from the corner, one of two at equal distance.
  EXPECT_TRUE(node == 43 || node == 82) << node;
  // The default context is nobody's to resume: it never waits on the task.
  HierarchicalScript().canGoCalls = 0;
  EXPECT_EQ(0, context->SearchNodeCanGo(graph, corner, 1, &node, &finder, true, nullptr, false, -1, nullptr,
                                        nullptr));
  EXPECT_EQ(8, HierarchicalScript().canGoCalls);
}

// A node id attached to a point: its words are (id, -1), and the attach
// succeeds also for no node, so a path finder never reads the id as a
// vertex of its graph 0.
TEST_F(GraphNodesTest, AnAttachedNodeIdAnswersTheIdAndMinusOne) {
  for (int32_t id : {17, 0, -1}) {
    Nav::CAttachedUID uid(id);
    Nav::CPointWrapper wrapper(Nav::CVector(1, 2, 3));
    EXPECT_TRUE(wrapper.AttachPointInfo(&uid)) << id;
    EXPECT_TRUE(wrapper.GetAttachResult());
    EXPECT_EQ(id, wrapper.GetResultWord(0));
    EXPECT_EQ(-1, wrapper.GetResultWord(1));
  }
}

TEST_F(GraphNodesTest, CursorNavigatesNodesEdgesAndLevels) {
  Nav::CHierarchicalGraphManagerContext* context = MakeReady(MakeHierGrid(1.3f, true));
  ASSERT_NE(nullptr, context);
  Nav::CGraphHandle* graph = LoadChain(context, {1, 2, 100});
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ(-1, context->GetCurrentNodeId(graph));
  EXPECT_FALSE(context->SelectNodeById(graph, 19)) << "sector 4 is not in the chain";
  ASSERT_TRUE(context->SelectNodeById(graph, 8));
  EXPECT_EQ(8, context->GetCurrentNodeId(graph));
  EXPECT_EQ(0, context->GetCurrentNodeLevel(graph));
  EXPECT_EQ(1001, context->GetParentNodeId(graph));
  // Node 8 on the border of sectors 1 and 2: 3, 13 and 7 from one copy, 9
  // from the other.
  ASSERT_EQ(4, context->CountSuccessors(graph));
  std::vector<int32_t> targets;
  for (int32_t k = 0; k < 4; ++k) {
    ASSERT_TRUE(context->SelectSuccessor(graph, k));
    EXPECT_EQ(8, context->GetEdgeSourceId(graph));
    const float* position = context->GetEdgeTargetPosition(graph);
    ASSERT_NE(nullptr, position);
    targets.push_back(static_cast<int32_t>(position[0] * 10 + position[2]));
  }
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ((std::vector<int32_t>{27, 50, 55, 77}), targets) << "x * 10 + z of 7, 3, 13 and 9";
  EXPECT_FALSE(context->SelectSuccessor(graph, 4));
  EXPECT_TRUE(context->SelectEdgeTo(graph, 9, 8));
  EXPECT_EQ(9, context->GetEdgeSourceId(graph));
  EXPECT_EQ(8, context->GetCurrentNodeId(graph)) << "the current node stays";
  EXPECT_FALSE(context->SelectEdgeTo(graph, 9, 1));
  EXPECT_EQ(1, context->CountPredecessors(graph, nullptr));
  EXPECT_TRUE(context->IsEdgeUsableFor(graph, nullptr, false));
  EXPECT_TRUE(context->MarkEdgeUsedBy(graph, nullptr));
  EXPECT_EQ(nullptr, context->GetEdgePathObject(graph));
  ASSERT_TRUE(context->SelectNodeById(graph, 8));
  const int32_t first = context->BeginNeighbours(graph);
  EXPECT_EQ(8, context->GetEdgeSourceId(graph)) << "the first edge is selected";
  Nav::CNeighbourCursor cursor = {};
  EXPECT_EQ(first, context->NextNeighbour(&cursor));
  int32_t listed = 1;
  Nav::CNeighbourCursor rest = {};
  while (context->NextNeighbour(&rest) != -1) ++listed;
  EXPECT_EQ(4, listed);
  EXPECT_EQ(context->GetNeighbourTargetId(&cursor), static_cast<int32_t>(NodesGD::Word(cursor.target) & 0x7FFFFFFF));
  ASSERT_TRUE(context->ResolveNeighbour(&cursor));
  EXPECT_EQ(8u, NodesGD::Word(cursor.target) & 0x7FFFFFFF);

  // The abstract level: children in the chain, sub-paths.
  ASSERT_TRUE(context->SelectNodeById(graph, 1001));
  EXPECT_EQ(1, context->GetCurrentNodeLevel(graph));
  EXPECT_EQ(100, context->GetCurrentNodeSectorId(graph));
  EXPECT_EQ(7, context->GetChildNode(graph));
  EXPECT_EQ(2, context->CountPredecessors(graph, nullptr)) << "from 1002 and 1003";
  ASSERT_TRUE(context->SelectEdgeTo(graph, 1001, 1002));
  uint32_t ids[4] = {};
  ASSERT_EQ(1, context->GetSubPathNodeIds(graph, ids, 4));
  EXPECT_EQ(8u, ids[0]);
  EXPECT_FALSE(context->IsEdgeUsableFor(graph, nullptr, false)) << "abstract edges";
  ASSERT_TRUE(context->SelectNodeById(graph, 1004));
  EXPECT_EQ(-1, context->GetChildNode(graph)) << "its child's sector is not in the chain";
}

TEST_F(GraphNodesTest, TheNeighbourListStopsAtItsSize) {
  HierGenDatabase database;
  database.version = 1.3f;
  HierGenSector hub;
  hub.id = 1;
  const float box[6] = {-50, 50, -1, 1, -50, 50};
  std::copy(box, box + 6, hub.box);
  hub.nodes.push_back({1, 0, 0, 0, 0, 0});
  for (uint32_t i = 0; i < 600; ++i) {
    hub.nodes.push_back({i + 2, static_cast<float>(i % 30) - 15.0f, 0, static_cast<float>(i / 30) - 10.0f, 0, 0});
    hub.edges.push_back({1, i + 2, 0});
  }
  database.sectors = {hub};
  Nav::CHierarchicalGraphManagerContext* context = MakeReady(database);
  ASSERT_NE(nullptr, context);
  Nav::CGraphHandle* graph = LoadChain(context, {1});
  ASSERT_NE(nullptr, graph);
  ASSERT_TRUE(context->SelectNodeById(graph, 1));
  EXPECT_EQ(512, context->CountSuccessors(graph));
  EXPECT_TRUE(context->SelectSuccessor(graph, 511));
  EXPECT_FALSE(context->SelectSuccessor(graph, 512));
}

TEST_F(GraphNodesTest, CollectEdgesInBoxListsSharedEdgesOnce) {
  Nav::CHierarchicalGraphManagerContext* context = MakeReady(MakeHierGrid(1.3f, true));
  ASSERT_NE(nullptr, context);
  Nav::CGraphHandle* graph = LoadChain(context, {1, 2});
  ASSERT_NE(nullptr, graph);
  Nav::CCollectedEdge out[64];
  // Exact: both ends inside x [4, 6], z [0, 5]: the border edges 3-8, 8-13
  // both ways, once each though both sectors hold them.
  const int32_t exact =
      context->CollectEdgesInBox(graph, Nav::CVector(4, -1, 0), Nav::CVector(6, 1, 5), true, out, 64, 0.0f, true);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (int32_t i = 0; i < exact; ++i) pairs.push_back({out[i].sourceId, out[i].targetId});
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{3, 8}, {8, 3}, {8, 13}, {13, 8}}), pairs);
  EXPECT_NE(nullptr, out[0].edge);
  // Not exact: widened by the maximum edge length (2.5 m), crossing edges.
  const int32_t wide =
      context->CollectEdgesInBox(graph, Nav::CVector(4.9f, -1, 1), Nav::CVector(5.1f, 1, 1.1f), false, out, 64, 0.0f,
                                 false);
  EXPECT_GT(wide, exact);
  EXPECT_EQ(3, context->CollectEdgesInBox(graph, Nav::CVector(-1, -1, -1), Nav::CVector(11, 1, 11), false, out, 3,
                                          0.0f, true));
  EXPECT_EQ(nullptr, out[0].edge);
  EXPECT_FLOAT_EQ(2.5f, context->GetMaxEdgeLength(graph));
}

TEST(GraphBoxHelpers, SegmentsAgainstABox) {
  const Nav::CVector min(0, 0, 0), max(1, 1, 1);
  const struct {
    Nav::CVector a, b;
    bool crosses;
  } cases[] = {{{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, true},   {{0.5f, 0.5f, 0.5f}, {5, 5, 5}, true},
               {{-1, -1, 0.5f}, {-0.5f, 2, 0.5f}, false},   {{2, 0, 0}, {3, 1, 1}, false},
               {{-1, 0.5f, 2}, {2, 0.5f, 2}, false},        {{1, 1, 1}, {2, 2, 2}, true},
               {{-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 1.5f}, true}};
  for (const auto& c : cases)
    EXPECT_EQ(c.crosses, Nav::SegmentIntersectsBox(c.a, c.b, min, max)) << c.a.x << "," << c.a.z;
  EXPECT_TRUE(Nav::PointInBox(Nav::CVector(1, 0, 0.5f), min, max));
  EXPECT_FALSE(Nav::PointInBox(Nav::CVector(1.01f, 0, 0.5f), min, max));
  EXPECT_FLOAT_EQ(11.0f, Nav::DotXZ(Nav::CVector(1, 100, 2), Nav::CVector(3, 100, 4)));
  const Nav::CVector half = Nav::PointDividedByScalar(Nav::CVector(2, 4, 6), 2);
  EXPECT_FALSE(Nav::VectorsDiffer(Nav::CVector(1, 2, 3), half));
}

}  // namespace
