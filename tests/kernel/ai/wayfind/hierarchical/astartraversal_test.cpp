// The hierarchical A* traversal on graphs made by hand: expansion order,
// distance and cost limits, reopening, lists and extraction, the budgeted
// update loop and the graph handling of the base traversal.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "kernel/ai/wayfind/hierarchical/handlestrategies.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobject.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/hierarchical/traversaltestkit.h"

namespace {

using AstarLog = ExpansionLog<Nav::CHierarchicalAstarTraversal>;
using AstarTraversalTest = HierarchicalTraversalTest;

// Edge costs from a table of (from, to) node ids; unknown edges refused.
class TableConstraint : public Nav::IConstraint {
public:
  // The tests hand the constraint straight to the traversal, so it needs no class record.
  const Nav::IConstraintClass* GetClass() const override { return nullptr; }
  bool GetPointWrapperCost(Nav::CEntity*, const Nav::CPointWrapper& from, const Nav::CPointWrapper& to,
                           float* cost) override {
    // The key is directed: a price for 1 to 2 says nothing about 2 to 1. Tests rely on this to
    // close the way back by leaving it out of the table.
    const auto it = costs.find({IdOf(from), IdOf(to)});
    if (it == costs.end()) return false;
    *cost = it->second;
    return true;
  }
  // Only the overload with point wrappers can price a step, because plain positions and edges are
  // not looked up in the table here.
  bool GetPointCost(Nav::CEntity*, const Nav::CVector&, const Nav::CVector&, float*) override { return false; }
  bool GetEdgeCost(Nav::CEntity*, const Nav::CEdge*, float*) override { return false; }
  // The node id travels as an info attached to the point. A point without one gives -1, which
  // matches no entry in the tables and is therefore refused.
  static int32_t IdOf(const Nav::CPointWrapper& point) {
    const auto* uid = static_cast<const Nav::CAttachedUID*>(point.GetPointInfo(&Nav::g_CAttachedUIDRecord));
    return uid ? uid->GetUID() : -1;
  }
  std::map<std::pair<int32_t, int32_t>, float> costs;
};

// Adds extra priority to one node.
class DelayBias : public Nav::CHierarchicalPropagationBias {
public:
  const Nav::CHierarchicalPropagationBiasClass* GetClass() const override { return nullptr; }
  bool Evaluate(Nav::CEntity*, const Nav::CHierarchicalAstarItem& candidate, float* extra) override {
    *extra = candidate.entry.nodeId == node ? delay : 0.0f;
    return candidate.entry.nodeId != refused;
  }
  int32_t node = -1;
  float delay = 0.0f;
  int32_t refused = -1;
};

// A star around node 1 at (1, 0, 1): 4 at distance 1, 2 and 3 at 2, then
// 5 beyond 2 (distance 1 more).
HierGenDatabase Star() {
  return HandMadeDatabase({{1, 1, 0, 1}, {2, 3, 0, 1}, {3, 1, 0, 3}, {4, 2, 0, 1}, {5, 4, 0, 1}},
                          {{1, 2}, {1, 3}, {1, 4}, {2, 5}});
}

// A straight chain of nodes 1..n (n <= 4), 3 m apart along x from
// (0.5, 0, 1).
HierGenDatabase Chain(uint32_t n) {
  std::vector<HandNode> nodes;
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  for (uint32_t i = 1; i <= n; ++i) {
    // Node 2 lands at 0.5 + 3 * 1 = 3.5, the position the extraction test expects, and nodes 3 and
    // 4 at 6.5 and 9.5. The first node has no predecessor, so n nodes give n - 1 edges.
    nodes.push_back({i, 0.5f + 3.0f * static_cast<float>(i - 1), 0, 1});
    if (i > 1) edges.push_back({i - 1, i});
  }
  return HandMadeDatabase(nodes, edges);
}

// Reads the list from its head, which the distance test expects to match the order of expansion.
// The closed list outlives the search, so this can be called after the run has ended.
std::vector<int32_t> ClosedIds(const Nav::CHierarchicalAstarTraversal& traversal) {
  std::vector<int32_t> ids;
  for (auto* cell = traversal.GetClosedList()->GetHead(); cell; cell = cell->next) ids.push_back(cell->value.entry.nodeId);
  return ids;
}

TEST_F(AstarTraversalTest, PopsByAccumulatedCostEqualCostsFirstInFirstOut) {
  ASSERT_NE(nullptr, MakeTraversalWorld(Star(), 1000, "0"));
  AstarLog traversal;
  ASSERT_TRUE(Configure(&traversal, TraversalKeys()));
  ASSERT_TRUE(Begin(&traversal, 1));
  EXPECT_FLOAT_EQ(1.0f, traversal.GetStartPosition().x) << "the start node's own position";
  // The graph lists 1's neighbours in its own order; 2 and 3 tie at 2.
  Nav::CGraphHandle* graph = traversal.GetGraph();
  // The order of the tied nodes is read from the graph and not assumed. This has to happen between
  // Begin and the run, because the traversal gives its graph back when the search ends. Node 4 is
  // left out as it costs 1 and has no rival.
  ASSERT_TRUE(m_context->SelectNodeById(graph, 1));
  ASSERT_GE(m_context->BeginNeighbours(graph), 0);
  std::vector<int32_t> ties;
  Nav::CNeighbourCursor cursor;
  for (int32_t id; (id = m_context->NextNeighbour(&cursor)) >= 0;)
    if (id != 4) ties.push_back(id);
  ASSERT_EQ(2u, ties.size());
  EXPECT_EQ(1, RunToEnd(&traversal)) << "without a frame budget the whole search runs in one update";
  // The accumulated costs are 0 for node 1, 1 for node 4, 2 for each tied node and 2 + 1 = 3 for
  // node 5.
  EXPECT_EQ((std::vector<int32_t>{1, 4, ties[0], ties[1], 5}), traversal.expanded);
  EXPECT_EQ(-1, traversal.GetStartNode()) << "forgotten at the end";
  EXPECT_EQ(nullptr, traversal.GetEntity());
  EXPECT_EQ(nullptr, traversal.GetGraph()) << "the graphs went back";
  // The count matches the one the fixture holds, so the search kept no graph handle.
  EXPECT_EQ(m_freeHandles, m_context->CountFreeHandles());
}

TEST_F(AstarTraversalTest, ANodeAtMaxDistanceIsExpandedOneBeyondIsClosedWithoutSuccessors) {
  // Nodes 3 m apart: 2 is exactly 3 m from the start, 3 lies 6 m away.
  ASSERT_NE(nullptr, MakeTraversalWorld(Chain(4), 1000, "0"));
  AstarLog traversal;
  // The distance limit acts when a node is taken from the open list: 2 at exactly 3 m still pushes
  // 3, but 3 at 6 m pushes nothing, so 4 is never reached.
  ASSERT_TRUE(Configure(&traversal, TraversalKeys() + "<MaxDistance>3</MaxDistance>"));
  ASSERT_TRUE(Begin(&traversal, 1));
  ASSERT_EQ(1, RunToEnd(&traversal));
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), traversal.expanded);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), ClosedIds(traversal));
  // MaxCost 4 stops pushing at the second edge (cost 6).
  AstarLog capped;
  ASSERT_TRUE(Configure(&capped, TraversalKeys() + "<MaxCost>4</MaxCost>"));
  ASSERT_TRUE(Begin(&capped, 1));
  ASSERT_EQ(1, RunToEnd(&capped));
  // Unlike the distance limit, the cost limit acts before the push, so node 3 is missing here
  // although it appears in the run above.
  EXPECT_EQ((std::vector<int32_t>{1, 2}), capped.expanded);
}

TEST_F(AstarTraversalTest, ANodeReachedAgainReopensOnlyAtALowerCost) {
  ASSERT_NE(nullptr, MakeTraversalWorld(HandMadeDatabase({{1, 1, 0, 1}, {2, 2, 0, 1}, {3, 3, 0, 1}},
                                                         {{1, 2}, {1, 3}, {2, 3}}),
                                        1000, "0"));
  struct Case {
    float secondLeg;
    std::vector<int32_t> expanded;
  };
  // 3 costs 4 directly and is closed first (2 is delayed by the bias);
  // through 2 it costs 1 + second leg. A negative price counts as 0.
  const Case cases[] = {
      {1.0f, {1, 3, 2, 3}},
      {3.0f, {1, 3, 2}},
      {-5.0f, {1, 3, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondLeg);
    TableConstraint constraint;
    // Only these three directed steps are priced, so the ways back are refused. Node 3 is closed
    // at 4, then offered again through 2: 1 + 1 = 2 is lower and reopens it; 1 + 3 = 4 is equal
    // and does not; -5 counts as 0, giving 1 + 0 = 1, which reopens it.
    constraint.costs = {{{1, 3}, 4.0f}, {{1, 2}, 1.0f}, {{2, 3}, c.secondLeg}};
    DelayBias bias;
    bias.node = 2;
    // Node 2 is queued at 1 + 10 = 11 against 4 for node 3, so 3 is expanded first. The delay
    // affects the order only: if it entered the cost, the way through 2 would come to at least 11
    // and could not reopen 3.
    bias.delay = 10.0f;
    AstarLog traversal;
    ASSERT_TRUE(Configure(&traversal, TraversalKeys()));
    // The traversal is given plain addresses, so the constraint and the bias are declared before
    // it and outlive it.
    traversal.SetConstraint(&constraint);
    traversal.SetBias(&bias);
    ASSERT_TRUE(Begin(&traversal, 1));
    ASSERT_EQ(1, RunToEnd(&traversal));
    EXPECT_EQ(c.expanded, traversal.expanded);
  }
}

TEST_F(AstarTraversalTest, NegativeCostsInACycleStillEndAndExtract) {
  ASSERT_NE(nullptr, MakeTraversalWorld(HandMadeDatabase({{1, 1, 0, 1}, {2, 2, 0, 1}}, {{1, 2}, {2, 1}}), 1000, "0"));
  TableConstraint constraint;
  // Both steps count as 0, so coming back to node 1 offers 0 against its 0, which is not lower,
  // and the search ends. Taken as they stand, the prices would lower the cost by 2 on each lap and
  // reopen the nodes without end.
  constraint.costs = {{{1, 2}, -1.0f}, {{2, 1}, -1.0f}};
  AstarLog traversal;
  ASSERT_TRUE(Configure(&traversal, TraversalKeys()));
  traversal.SetConstraint(&constraint);
  ASSERT_TRUE(Begin(&traversal, 1));
  ASSERT_EQ(1, RunToEnd(&traversal));
  EXPECT_EQ((std::vector<int32_t>{1, 2}), traversal.expanded);
  uint32_t count = 0;
  EXPECT_EQ(Nav::CHierarchicalAstarTraversal::kPathComplete, traversal.ExtractPath(2, &count));
  // The path must also be free of a loop: node 2 leads back to node 1 and stops there.
  EXPECT_EQ(2u, count);
}

TEST_F(AstarTraversalTest, ExtractionCodesAndPathNodes) {
  ASSERT_NE(nullptr, MakeTraversalWorld(Chain(3), 1000, "0"));
  AstarLog traversal;
  // Two entries are just enough for the path to node 2 and one too few for the path to node 3.
  ASSERT_TRUE(Configure(&traversal, TraversalKeys() + "<ExtractionBufferSize>2</ExtractionBufferSize>"));
  EXPECT_EQ(2u, traversal.GetExtractionBufferSize());
  Nav::CHierarchicalPathEntry entry;
  EXPECT_EQ(Nav::CHierarchicalAstarTraversal::kPathNotExtracted, traversal.GetPathNode(&entry, 0));
  ASSERT_TRUE(Begin(&traversal, 1));
  // The graph is released at the end of the run, yet extraction still works because it follows
  // what the search left in its lists.
  ASSERT_EQ(1, RunToEnd(&traversal));
  uint32_t count = 0;
  EXPECT_EQ(Nav::CHierarchicalAstarTraversal::kPathComplete, traversal.ExtractPath(1, &count));
  EXPECT_EQ(1u, count) << "the start node alone";
  EXPECT_EQ(Nav::CHierarchicalAstarTraversal::kPathComplete, traversal.ExtractPath(2, &count));
  ASSERT_EQ(2u, count);
  // Paths run from the start, so index 0 is node 1 and index 1 the goal, node 2.
  ASSERT_EQ(Nav::CHierarchicalAstarTraversal::kPathComplete, traversal.GetPathNode(&entry, 1));
  EXPECT_EQ(2, entry.nodeId);
  EXPECT_FLOAT_EQ(3.5f, entry.position.x);
  EXPECT_EQ(nullptr, entry.pathObject);
  EXPECT_EQ(Nav::CHierarchicalAstarTraversal::kPathIndexOutOfRange, traversal.GetPathNode(&entry, 2));
  EXPECT_EQ(Nav::CHierarchicalAstarTraversal::kPathBufferTooSmall, traversal.ExtractPath(3, &count));
  EXPECT_EQ(2u, count);
  // A failed extraction also discards the earlier one: index 0 was readable after the path to node
  // 2 but no longer is.
  EXPECT_EQ(Nav::CHierarchicalAstarTraversal::kPathNotExtracted, traversal.GetPathNode(&entry, 0));
  // Node 9 was not reached by the search, which gets a code of its own, apart from a path that
  // exists but does not fit.
  EXPECT_EQ(Nav::CHierarchicalAstarTraversal::kPathAbsent, traversal.ExtractPath(9, &count));
  traversal.ClearPath();
  EXPECT_EQ(0u, traversal.GetExtractedCount());
  // Clearing leaves a result distinct from the one reported before the first extraction.
  EXPECT_EQ(Nav::CHierarchicalAstarTraversal::kPathCleared, traversal.GetExtractionResult());
}

// A door that lets every step through at its length.
Nav::CEntityClass g_pricedDoorRecord;
class PricedDoor : public Nav::CHierarchicalStaticPathObject {
public:
  using CHierarchicalStaticPathObject::CHierarchicalStaticPathObject;
  using CHierarchicalStaticPathObject::GetCost;
  const Nav::CEntityClass* GetClass() const override { return &g_pricedDoorRecord; }
  bool UpdateState() override { return true; }
  // Declaring one GetCost here hides the base's overloads of that name, hence the
  // using-declaration above. The price equals the plain distance, so the door does not change the
  // order of expansion.
  bool GetCost(Nav::CEntity*, const Nav::CVector& from, const Nav::CVector& to, Nav::IConstraint*,
               float* cost) override {
    *cost = Nav::PointDistance(from, to);
    return true;
  }
};

TEST_F(AstarTraversalTest, AClosedDoorOnTheChainMakesTheExtractedPathBlocked) {
  // Registered before the world is made, because the entity definition passed to the world names
  // this class.
  g_pricedDoorRecord.Register(
      "CPricedDoor", [](const char* name, void* data) -> Nav::CEntity* { return new PricedDoor(name, data); },
      &Nav::g_CHierarchicalPathObjectRecord);
  // The door (descriptor 11, open for every entity) stands on the edge 2 -> 3.
  HierGenDatabase database = Chain(3);
  database.descriptors = {{11, 8, 5}};
  // The top bit of the stored ids is masked off before they are compared with node numbers. Only
  // the edge from 2 to 3 gets the door, not one leading back.
  for (HierGenEdge& edge : database.sectors[0].edges)
    if ((edge.sourceId & 0x7FFFFFFFu) == 2 && (edge.targetId & 0x7FFFFFFFu) == 3) edge.pathObject = 11;
  ASSERT_NE(nullptr, MakeTraversalWorld(database, 1000, "0", true, "",
                                        "<Entities><Entity Name=\"Door\"><Class>CPricedDoor</Class></Entity></Entities>",
                                        "<PathObjectsPool><Name>Door</Name><Count>1</Count><Type>5</Type>"
                                        "<MaxLinkedEdges>4</MaxLinkedEdges></PathObjectsPool>"));
  // The pool has a single door, found at index 1 and not 0.
  Nav::CHierarchicalPathObject* door = m_context->GetProfile().instances[1];
  ASSERT_NE(nullptr, door);
  AstarLog traversal;
  ASSERT_TRUE(Configure(&traversal, TraversalKeys()));
  ASSERT_TRUE(Begin(&traversal, 1));
  ASSERT_EQ(1, RunToEnd(&traversal));
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), traversal.expanded) << "the open door is crossed at its price";
  uint32_t count = 0;
  Nav::CHierarchicalPathEntry entry;
  ASSERT_EQ(Nav::CHierarchicalAstarTraversal::kPathComplete, traversal.ExtractPath(3, &count));
  ASSERT_EQ(3u, count);
  ASSERT_EQ(Nav::CHierarchicalAstarTraversal::kPathComplete, traversal.GetPathNode(&entry, 2));
  // The object belongs to the entry of the node it leads to: the door between 2 and 3 shows on
  // node 3, while node 2 has none.
  EXPECT_EQ(door, entry.pathObject);
  // Closed after the search: the same chain now passes a blocking door.
  door->Close();
  // The door's state is read during extraction and not remembered from the search, so the result
  // changes without a new run. A blocked path is still delivered in full, all 3 nodes, so a caller
  // has to look at the code and not just at the count.
  ASSERT_EQ(Nav::CHierarchicalAstarTraversal::kPathBlocked, traversal.ExtractPath(3, &count));
  EXPECT_EQ(3u, count);
  ASSERT_EQ(Nav::CHierarchicalAstarTraversal::kPathBlocked, traversal.GetPathNode(&entry, 2));
  EXPECT_EQ(3, entry.nodeId);
  EXPECT_EQ(door, entry.pathObject);
  // GetPathNode repeats the result of the whole extraction, so an entry without a door reports
  // blocked as well.
  ASSERT_EQ(Nav::CHierarchicalAstarTraversal::kPathBlocked, traversal.GetPathNode(&entry, 1));
  EXPECT_EQ(nullptr, entry.pathObject);
  EXPECT_EQ(Nav::CHierarchicalAstarTraversal::kPathComplete, traversal.ExtractPath(2, &count)) << "no door on it";
}

TEST_F(AstarTraversalTest, MemoryGrowsOnlyAndCountKeysAreChecked) {
  ASSERT_NE(nullptr, MakeTraversalWorld(Star(), 1000, "0"));
  Nav::CHierarchicalAstarTraversal traversal;
  // A request for no cells is raised to one instead of refused.
  EXPECT_TRUE(traversal.SetMemory(0));
  EXPECT_EQ(1u, traversal.GetMemory());
  EXPECT_TRUE(traversal.SetMemory(8));
  // The list's address shows whether the memory was allocated anew. It must stay the same after a
  // smaller request and after the refused ones below, which also leave the count at 8.
  const auto* open = traversal.GetOpenList();
  EXPECT_TRUE(traversal.SetMemory(4));
  EXPECT_EQ(8u, traversal.GetMemory());
  EXPECT_EQ(open, traversal.GetOpenList()) << "a smaller count keeps the lists";
  EXPECT_FALSE(traversal.SetMemory(-1));
  EXPECT_FALSE(traversal.SetMemory(Nav::CHierarchicalAstarTraversal::kMaxCells + 1));
  EXPECT_EQ(8u, traversal.GetMemory());
  EXPECT_EQ(open, traversal.GetOpenList());
  struct Case {
    std::string keys;
    bool ok;
  };
  // Memory and a known handle strategy are both required, as the last three rows show by leaving
  // out or misnaming one. Negative counts and a memory of 100000000 cells are refused, while 0
  // passes for both counts. InstanceCount and underscore keys are tolerated; another unknown key
  // fails the whole configuration.
  const Case cases[] = {
      {TraversalKeys(), true},
      {TraversalKeys(-1), false},
      {TraversalKeys(0), true},
      {TraversalKeys(100000000), false},
      {TraversalKeys() + "<ExtractionBufferSize>-1</ExtractionBufferSize>", false},
      {TraversalKeys() + "<ExtractionBufferSize>0</ExtractionBufferSize>", true},
      {TraversalKeys() + "<InstanceCount>3</InstanceCount><_Note>x</_Note>", true},
      {TraversalKeys() + "<Other>1</Other>", false},
      {"<AperiodicTask>Trav</AperiodicTask><TraversalAstarMemory>8</TraversalAstarMemory>", false},
      {"<TraversalAstarMemory>8</TraversalAstarMemory><HandleStrategy><Class>Nope</Class></HandleStrategy>", false},
      {"<HandleStrategy><Class>CHierarchicalSimpleHandleStrategy</Class></HandleStrategy>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // A new traversal for each row keeps memory or a strategy accepted earlier from carrying over.
    Nav::CHierarchicalAstarTraversal fresh;
    EXPECT_EQ(c.ok, Configure(&fresh, c.keys));
  }
}

TEST_F(AstarTraversalTest, ABudgetOfStepsSpreadsTheSearchAndEachStepChargesItsEstimation) {
  // The last argument turns on the frame budget that the tests above switch off with 0, and the 2
  // is the number of steps allowed in a frame.
  ASSERT_NE(nullptr, MakeTraversalWorld(Star(), 2, "10"));
  AstarLog traversal;
  ASSERT_TRUE(Configure(&traversal, TraversalKeys() + "<EstimatedTask>Cost</EstimatedTask>"));
  EXPECT_GE(traversal.GetEstimatedTask(), 0);
  ASSERT_TRUE(Begin(&traversal, 1));
  // Two steps a frame, each charging 0.5 ms to the frame's estimated time.
  Frame();
  // The search takes six steps, five expansions and one that finds the open list empty. At two a
  // frame that makes three updates: this one, which is not yet finished, and the two counted
  // below.
  EXPECT_FALSE(traversal.Run());
  EXPECT_EQ(2u, traversal.expanded.size());
  // The time manager counts in seconds, so two steps of 0.5 ms make 0.001.
  EXPECT_NEAR(2 * 0.0005f, Nav::GetCurrentTimeManager()->GetEstimatedTime(), 1e-7f);
  // Three more expansions and the step that finds the open list empty.
  EXPECT_EQ(2, RunToEnd(&traversal));
  EXPECT_EQ(5u, traversal.expanded.size());

  // Without its task the traversal never steps under a frame budget.
  AstarLog idle;
  ASSERT_TRUE(Configure(&idle, "<TraversalAstarMemory>8</TraversalAstarMemory><HandleStrategy><Class>"
                               "CHierarchicalSimpleHandleStrategy</Class></HandleStrategy>"));
  EXPECT_EQ(-1, idle.GetAperiodicTask());
  ASSERT_TRUE(Begin(&idle, 1));
  // The -1 means the search was still unfinished after the 5 updates allowed.
  EXPECT_EQ(-1, RunToEnd(&idle, 5));
  EXPECT_TRUE(idle.expanded.empty());
}

// A simple strategy that cannot rebuild a lost graph.
class NoRebuildStrategy : public Nav::CHierarchicalSimpleHandleStrategy {
public:
  static Nav::IHierarchicalTraversalHandleStrategy* Create() { return new NoRebuildStrategy(); }
  // The graphs are released before null is returned, so the count of free handles still comes out
  // right when the search is abandoned.
  Nav::CGraphHandle* RebuildGraph() override {
    ReleaseGraphs();
    return nullptr;
  }
};
Nav::IHierarchicalTraversalHandleStrategyClass g_noRebuildRecord;

TEST_F(AstarTraversalTest, ALostGraphIsRebuiltWithKindTwoOrTheSearchStops) {
  // One step a frame keeps the search unfinished after its first update, so the graph can be lost
  // in the middle of it.
  ASSERT_NE(nullptr, MakeTraversalWorld(Chain(4), 1, "10"));
  AstarLog traversal;
  ASSERT_TRUE(Configure(&traversal, TraversalKeys()));
  ASSERT_TRUE(Begin(&traversal, 1));
  Frame();
  EXPECT_FALSE(traversal.Run());
  ASSERT_NE(nullptr, traversal.GetGraph());
  EXPECT_EQ(1, traversal.GetGraph()->kind);
  // Setting the flag by hand stands in for the loss; the next Run notices it before it takes a
  // step.
  traversal.GetGraph()->lost = true;
  const size_t expanded = traversal.expanded.size();
  Frame();
  EXPECT_FALSE(traversal.Run());
  EXPECT_EQ(expanded, traversal.expanded.size()) << "no step in the update that rebuilds";
  ASSERT_NE(nullptr, traversal.GetGraph());
  EXPECT_EQ(2, traversal.GetGraph()->kind);
  EXPECT_GT(RunToEnd(&traversal), 0);
  // No node appears twice, so the search went on from its lists after the rebuild instead of
  // starting again.
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), traversal.expanded);

  g_noRebuildRecord.Register("CNoRebuildHandleStrategy", NoRebuildStrategy::Create, nullptr);
  AstarLog stopped;
  ASSERT_TRUE(Configure(&stopped, TraversalKeys(64, "CNoRebuildHandleStrategy")));
  ASSERT_TRUE(Begin(&stopped, 1));
  Frame();
  EXPECT_FALSE(stopped.Run());
  stopped.GetGraph()->lost = true;
  // The first update after the loss gets no graph back and ends the search at once, leaving just
  // the one node expanded before it.
  EXPECT_EQ(1, RunToEnd(&stopped)) << "finished without a result";
  EXPECT_EQ(1u, stopped.expanded.size());
  EXPECT_EQ(m_freeHandles, m_context->CountFreeHandles());
}

TEST_F(AstarTraversalTest, IncreasingStartsOnTheCentreSectorAndRestartsOnTheLargerGraph) {
  ASSERT_NE(nullptr, MakeTraversalWorld(MakeHierSquare(2, 1.3f), 1, "10", false));
  AstarLog traversal;
  ASSERT_TRUE(Configure(&traversal, TraversalKeys(256, "CHierarchicalIncreasingHandleStrategy")));
  // The set-up is spelt out here because the search needs its own box and a given start position.
  traversal.Restart();
  traversal.SetContext(m_context);
  traversal.SetEntity(m_searcher);
  // Node 7 at (2.5, 0, 2.5), given: the graph need not be ready to start.
  const Nav::CVector start(2.5f, 0, 2.5f);
  traversal.SetStartNode(7, &start);
  // Centre (3.5, 0, 3.5): sector 1; the box reaches all four.
  ASSERT_TRUE(traversal.Start(Nav::CVector(0, -1, 0), Nav::CVector(7, 1, 7), 1, 0));
  // The cast relies on the strategy class named in the keys above.
  auto* strategy = static_cast<Nav::CHierarchicalIncreasingHandleStrategy*>(traversal.GetStrategy());
  EXPECT_EQ(1, strategy->GetCentreSector());
  EXPECT_EQ(Nav::CHierarchicalIncreasingHandleStrategy::kCentreGiven, strategy->GetState());
  EXPECT_FALSE(traversal.IsFinal()) << "a larger graph is offered";
  // With one step a frame, the limit of 200 updates has to cover the search on the first graph and
  // the repeated one over all 25 nodes. A positive result means it finished within that.
  EXPECT_GT(RunToEnd(&traversal, 200), 0);
  // Node 7 is expanded once on the centre sector's graph and once more after the restart.
  EXPECT_EQ(2, std::count(traversal.expanded.begin(), traversal.expanded.end(), 7))
      << "the search restarted from the start node on the larger graph";
  // The set drops nodes expanded in both passes, so the count is of distinct nodes.
  EXPECT_EQ(25, static_cast<int>(std::set<int32_t>(traversal.expanded.begin(), traversal.expanded.end()).size()))
      << "every node of the four sectors";
}

}  // namespace
