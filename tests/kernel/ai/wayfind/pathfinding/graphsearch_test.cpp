// The graph manager, the graph A* and the constraint and heuristic bases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/smartgraphtraversal.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/pathfinding/graphtestkit.h"

namespace {

// The shortest-path constraint, logging every edge it prices.
class RecordingSearchConstraint : public Nav::CConstraintShortestPath {
public:
  bool GetEdgeCost(Nav::CEntity* entity, const Nav::CEdge* edge, float* cost) override {
    // Logged before the refusal, so an edge that is turned down still shows up.
    priced.push_back(edge->GetId());
    if (refuseAll) return false;
    return Nav::CConstraintShortestPath::GetEdgeCost(entity, edge, cost);
  }
  std::vector<uint32_t> priced;
  // Turns each edge down, which leaves a search with the start's edges and nothing beyond.
  bool refuseAll = false;
};

// A traversal that does no work: the pool tests need objects to lend, and the manager they were
// initialised with.
class TestPoolTraversal : public Nav::CSmartGraphTraversal {
public:
  const Nav::CTraversalClass* GetClass() const override;
  bool InitForGraphs(Nav::CData*, Nav::CGraphManager* manager) override {
    initialisedWith = manager;
    return true;
  }
  Nav::CEdge* StepEdge() override { return nullptr; }
  Nav::CVertex* StepVertex() override { return nullptr; }
  bool VisitEdge(Nav::CEdge*) override { return false; }
  bool VisitVertex(Nav::CVertex*) override { return false; }
  Nav::CGraphManager* initialisedWith = nullptr;
};

// Declared after the class, which is why GetClass is defined outside it.
Nav::CTraversalClass g_testPoolTraversalRecord;
const Nav::CTraversalClass* TestPoolTraversal::GetClass() const { return &g_testPoolTraversalRecord; }
Nav::CSmartGraphTraversal* MakeTestPoolTraversal() { return new TestPoolTraversal(); }

// The path objects' manager as the graph manager sees it.
std::vector<std::string> g_pathObjectLog;
// Logs the vertex count of each graph it hears about, which is enough to tell the graphs of a test
// apart.
class TestPathObjectManager : public Nav::CPathObjectManager {
public:
  const Nav::CWorldServiceClass* GetClass() const override;
  bool AddPathObject(Nav::CEntity*) override { return true; }
  bool RemovePathObject(Nav::CEntity*) override { return true; }
  bool OnGraphAdded(Nav::CSpatialGraph* graph) override {
    g_pathObjectLog.push_back("added " + std::to_string(graph->GetVertexCount()));
    return true;
  }
  bool OnGraphRemoved(Nav::CSpatialGraph* graph) override {
    g_pathObjectLog.push_back("removed " + std::to_string(graph->GetVertexCount()));
    return true;
  }
};
Nav::CWorldServiceClass g_testPathObjectManagerRecord;
const Nav::CWorldServiceClass* TestPathObjectManager::GetClass() const { return &g_testPathObjectManagerRecord; }
Nav::CWorldService* MakeTestPathObjectManager() { return new TestPathObjectManager(); }

// One call as the host received it; a test reads the calls back once the callback has been taken
// out again.
struct GraphLineOfSightCall {
  Nav::CVector from, to;
  int mode;
  float width;
  Nav::CEntity* entity;
};
std::vector<GraphLineOfSightCall> g_lineOfSightCalls;
bool RecordingLineOfSight(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int mode, float width,
                          Nav::CEntity* entity) {
  g_lineOfSightCalls.push_back({from.GetPoint(), to.GetPoint(), mode, width, entity});
  // The answer depends on the target alone: beyond x = 10 the way counts as obstructed.
  return to.GetPoint().x > 10.0f;
}

// A one-way chain along x in which edge v is v + 1 long: the vertices lie at 0, 1, 3, 6, 10 and so
// on. Different lengths make a wrong or missing edge show up in a sum.
SpatialGraphFixture ChainFixture(uint32_t count) {
  SpatialGraphFixture graph;
  float x = 0.0f;
  for (uint32_t v = 0; v < count; ++v) {
    graph.vertices.push_back({x, 0, 0});
    x += static_cast<float>(v + 1);
    if (v + 1 < count) graph.edges.push_back({v, v + 1});
  }
  return graph;
}

class GraphSearchTest : public GraphWorldTest {
protected:
  void SetUp() override {
    GraphWorldTest::SetUp();
    // Registered for each test, before a world is made that names these classes in its
    // configuration.
    g_testPoolTraversalRecord.Register("CTestPoolTraversal", MakeTestPoolTraversal, nullptr);
    g_testPathObjectManagerRecord.Register("CTestPathObjectManager", MakeTestPathObjectManager,
                                           &Nav::g_CPathObjectManagerRecord, false, false);
    g_pathObjectLog.clear();
    g_lineOfSightCalls.clear();
  }
  void TearDown() override {
    // The graphs only borrow these objects, so the fixture frees them.
    for (Nav::IHeuristic* heuristic : m_heuristics) delete heuristic;
    for (Nav::IConstraint* constraint : m_constraints) delete constraint;
    GraphWorldTest::TearDown();
  }

  // The graph with a Euclidean heuristic (or none) and a recording constraint.
  RecordingSearchConstraint& Equip(Nav::CSpatialGraph* graph, bool euclidean = true) {
    // The fixture keeps both objects until tear-down. The returned constraint lets a test read
    // which edges were priced and in what order.
    Nav::IHeuristic* heuristic =
        euclidean ? Nav::CHeuristicEuclidianDistance::Create() : Nav::CZeroHeuristic::Create();
    RecordingSearchConstraint* constraint = new RecordingSearchConstraint();
    heuristic->SetGraph(graph);
    constraint->SetGraph(graph);
    graph->SetHeuristic(heuristic);
    graph->SetConstraint(constraint);
    m_heuristics.push_back(heuristic);
    m_constraints.push_back(constraint);
    return *constraint;
  }

  std::vector<Nav::IHeuristic*> m_heuristics;
  std::vector<Nav::IConstraint*> m_constraints;
};

// The name is the text of the Graph element itself, followed by the file and any further elements.
std::string GraphKey(const std::string& name, const std::string& path, const std::string& extra = "") {
  return "<Graph>" + name + "<RawData>" + path + "</RawData>" + extra + "</Graph>";
}

TEST_F(GraphSearchTest, ManagerReadsGraphsOnceByNameAndKeepsCoverageForNegativeValues) {
  SpatialGraphFixture fixture = ChainFixture(3);
  fixture.coverage = 2.0f;
  PutFile("a.bin", SpatialGraphVersion1(fixture));
  // The two names differ only in case and still clash. The conditional accepts either outcome, no
  // world at all or a world without the manager.
  ASSERT_EQ(nullptr, MakeGraphWorld(GraphKey("Main", "a.bin") + GraphKey("main", "a.bin")) ? Manager() : nullptr)
      << "a second graph of one name fails the service";
  // The last argument is a factor of 2 on lengths in the configuration: 3 becomes 6 for the second
  // graph. The negative value is ignored, so the first keeps the 2 stored in its file, which is
  // not scaled.
  ASSERT_NE(nullptr, MakeGraphWorld(GraphKey("Main", "a.bin", "<CoverageDistance>-1</CoverageDistance>") +
                                        GraphKey("Wide", "a.bin", "<CoverageDistance>3</CoverageDistance>"),
                                    "", "2"));
  ASSERT_NE(nullptr, Manager());
  EXPECT_EQ(2.0f, Manager()->FindGraph("MAIN")->GetCoverageDistance());
  EXPECT_EQ(6.0f, Manager()->FindGraph("wide")->GetCoverageDistance());
  EXPECT_EQ(nullptr, Manager()->FindGraph("other"));
  EXPECT_EQ(nullptr, Manager()->FindGraph(nullptr));
}

TEST_F(GraphSearchTest, ManagerSizesSearchMemoryToTheLargestSearchableGraph) {
  SpatialGraphFixture small = ChainFixture(120), medium = ChainFixture(300), large = ChainFixture(900);
  PutFile("small.bin", SpatialGraphVersion1(small));
  PutFile("medium.bin", SpatialGraphVersion1(medium));
  // A first world is needed to read and rewrite the large graph; the second one then loads all
  // three from files.
  ASSERT_NE(nullptr, MakeGraphWorld(""));
  Nav::CSpatialGraph* unsearchable = ReadFixture(large);
  ASSERT_NE(nullptr, unsearchable);
  // With these flags the graph does not count as searchable. It has to be the largest of the
  // three, or leaving it out would not show in the capacity.
  unsearchable->SetFlags(0x1E);
  ASSERT_TRUE(unsearchable->Write("large.bin", 0x1E));
  ASSERT_NE(nullptr, MakeGraphWorld(GraphKey("A", "small.bin") + GraphKey("B", "large.bin") +
                                    GraphKey("C", "medium.bin")));
  EXPECT_FALSE(Manager()->IsSearchMemoryGiven());
  // Neither the 900 vertices of the unsearchable graph nor the first graph's 120 decide, but the
  // 300 of the last.
  EXPECT_EQ(300u, Manager()->GetSearchMemory().vertexCapacity);
  ASSERT_NE(nullptr, MakeGraphWorld(GraphKey("A", "small.bin") + "<AstarMemory>50</AstarMemory>"));
  EXPECT_TRUE(Manager()->IsSearchMemoryGiven());
  // A configured size is taken as given, even though the graph has 120 vertices.
  EXPECT_EQ(50u, Manager()->GetSearchMemory().vertexCapacity);
}

TEST_F(GraphSearchTest, TraversalPoolsLendTheFirstIdleInstanceAndTakeReturnsAtTheEnd) {
  ASSERT_NE(nullptr, MakeGraphWorld(
                         "<Traversal>Hide<Class>CTestPoolTraversal</Class><InstanceCount>2</InstanceCount></Traversal>"
                         "<Traversal>Flee<Class>CTestPoolTraversal</Class><InstanceCount>0</InstanceCount></Traversal>"));
  Nav::CGraphManager* manager = Manager();
  // The index is the pool's place in the configuration, and the name is matched without regard to
  // case.
  EXPECT_EQ(1, manager->FindTraversalData("FLEE"));
  EXPECT_EQ(-1, manager->FindTraversalData(nullptr));
  // Pool 1 was configured with no instances and pool 2 does not exist; both give null.
  EXPECT_EQ(nullptr, manager->BorrowTraversal(1));
  EXPECT_EQ(nullptr, manager->BorrowTraversal(2));
  Nav::CSmartGraphTraversal* first = manager->BorrowTraversal(0);
  Nav::CSmartGraphTraversal* second = manager->BorrowTraversal(0);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(manager, static_cast<TestPoolTraversal*>(first)->initialisedWith);
  EXPECT_EQ(0, first->GetPoolIndex());
  // Both instances are out, and the pool does not grow.
  EXPECT_EQ(nullptr, manager->BorrowTraversal(0));
  manager->ReturnTraversal(first);
  EXPECT_EQ(first, manager->BorrowTraversal(0));
  // Returned in the order second, first, and lent again in that order: a returned instance goes
  // behind the others and does not take its old place.
  manager->ReturnTraversal(second);
  manager->ReturnTraversal(first);
  EXPECT_EQ(second, manager->BorrowTraversal(0));
  EXPECT_EQ(first, manager->BorrowTraversal(0));
  // Both instances go back before the world is replaced below.
  manager->ReturnTraversal(first);
  manager->ReturnTraversal(second);
  // A pool needs a known class.
  EXPECT_NE(nullptr, MakeGraphWorld("<Traversal>X<Class>CNoSuchTraversal</Class></Traversal>"));
  // The unknown class costs the graph manager, but the world itself is still created.
  EXPECT_EQ(nullptr, Manager());
}

TEST_F(GraphSearchTest, AddedGraphsAreAnnouncedAndNotOwnedGraphsOutliveRemoval) {
  ASSERT_NE(nullptr, MakeGraphWorld("", "<Service Name=\"Other\"><Class>CTestPathObjectManager</Class></Service>"));
  Nav::CSpatialGraph* graph = ReadFixture(ChainFixture(4));
  ASSERT_NE(nullptr, graph);
  Nav::CGraphManager* manager = Manager();
  // The last argument leaves ownership with the test's side, so removal must not delete the graph.
  EXPECT_TRUE(manager->AddGraph("Borrowed", graph, true, false));
  EXPECT_FALSE(manager->AddGraph("BORROWED", graph, false, false));
  EXPECT_TRUE(manager->HasGraph(graph));
  EXPECT_TRUE(manager->RemoveGraph("borrowed"));
  EXPECT_FALSE(manager->RemoveGraph("borrowed"));
  // The refused duplicate and the second removal leave no entry: only changes that took place are
  // announced.
  EXPECT_EQ(std::vector<std::string>({"added 4", "removed 4"}), g_pathObjectLog);
  EXPECT_FALSE(manager->HasGraph(graph));
  EXPECT_EQ(4u, graph->GetVertexCount()) << "still alive";
}

TEST_F(GraphSearchTest, AdditionalDataIsAttachedOncePerClass) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  Nav::CSpatialGraph* graph = ReadFixture(ChainFixture(4));
  ASSERT_NE(nullptr, graph);
  // The table is written from a graph in the first world and read by the second, so both files
  // describe the same chain.
  Nav::CAstarData astar(graph);
  ASSERT_TRUE(astar.Compute());
  ASSERT_TRUE(astar.Write("chain.astar"));
  ASSERT_TRUE(graph->WriteVersion1("chain.bin"));
  ASSERT_NE(nullptr, MakeGraphWorld(GraphKey("Chain", "chain.bin",
                                             "<AdditionalData><Class>CNoSuchData</Class></AdditionalData>"
                                             "<AdditionalData><Class>CAstarData</Class>"
                                             "<RawData>chain.astar</RawData></AdditionalData>"
                                             "<AdditionalData><Class>CPathCostData</Class>"
                                             "<RawData>missing.cost</RawData></AdditionalData>")));
  Nav::CGraphManager* manager = Manager();
  Nav::CSpatialGraph* chain = manager->FindGraph("chain");
  ASSERT_NE(nullptr, chain);
  // Of the three entries only the A* table remains. Neither the unknown class nor the missing file
  // keeps the graph from loading.
  EXPECT_EQ(1u, manager->GetGraphMap(0)->graphDataCount) << "unknown classes and failed loads are left out";
  Nav::CGraphData* loaded = manager->GetGraphData(chain, &Nav::g_CAstarDataRecord);
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(nullptr, manager->GetGraphData(chain, &Nav::g_CPathCostDataRecord));
  Nav::CPath path;
  ASSERT_TRUE(path.Reserve(4));
  EXPECT_TRUE(static_cast<Nav::CAstarData*>(loaded)->GetPath(0, 3, &path));
  // The chain from 0 to 3 has four nodes, so the table was really read and not just created.
  EXPECT_EQ(4, path.nodeCount);
  Nav::CAstarData* second = new Nav::CAstarData(chain);
  // The graph already has data of this class. A refused object stays with the caller, which is why
  // it is deleted on the next line.
  EXPECT_FALSE(manager->AddGraphData(chain, &Nav::g_CAstarDataRecord, second));
  delete second;
  Nav::CGraphData* costs = Nav::CPathCostData::Create(chain);
  // The earlier load of this class failed and left its place free. Once accepted, the object is
  // not deleted here.
  EXPECT_TRUE(manager->AddGraphData(chain, &Nav::g_CPathCostDataRecord, costs));
  EXPECT_EQ(costs, manager->GetGraphData(chain, &Nav::g_CPathCostDataRecord));
  // With neither graph nor data there is nothing to attach, and the call reports success.
  EXPECT_TRUE(manager->AddGraphData(nullptr, &Nav::g_CPathCostDataRecord, nullptr));
  EXPECT_FALSE(manager->AddGraphData(graph, &Nav::g_CPathCostDataRecord, costs)) << "a graph it does not hold";
}

TEST_F(GraphSearchTest, ReadFileUsesAnXmlReaderForTheNamedFile) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  PutFile("named.bin", SpatialGraphVersion1(ChainFixture(5)));
  // Stands in as the world's reader; with no opens counted afterwards, the file was read through
  // another one.
  CountingGraphReader& counting = CountReads();
  Nav::CSpatialGraph graph;
  ASSERT_TRUE(graph.ReadFile("named.bin"));
  EXPECT_EQ(5u, graph.GetVertexCount());
  EXPECT_EQ(&counting, m_world->GetDataReader()) << "the world's reader is put back";
  EXPECT_EQ(0, counting.opens);
  // The failing path is tried too, since a file left open would show in the count below.
  EXPECT_FALSE(graph.ReadFile("absent.bin"));
  EXPECT_EQ(0, WayfindTestHost::OpenFiles());
}

TEST_F(GraphSearchTest, SearchCostsEqualABruteForceOnRandomGraphs) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  // Even seeds search with the Euclidean estimate and odd ones with none; the costs must be
  // optimal either way.
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const SpatialGraphFixture fixture = RandomSpatialGraph(seed, 36, 70, 8);
    Nav::CSpatialGraph* graph = ReadFixture(fixture);
    ASSERT_NE(nullptr, graph);
    Equip(graph, seed % 2 == 0);
    Nav::CPath path;
    ASSERT_TRUE(path.Reserve(36));
    for (uint32_t from = 0; from < 36; ++from) {
      // A negative entry marks a vertex that cannot be reached.
      const std::vector<double> expected = BruteForceCosts(fixture, from);
      for (uint32_t to = 0; to < 36; ++to) {
        path.remainingCost = 0.0f;
        const bool found = graph->ComputePath(&path, graph->GetVertex(from), graph->GetVertex(to), nullptr);
        // A plain search also wants an edge out of the start and one into
        // the goal, even when they are one vertex.
        const bool linked =
            graph->GetVertex(from)->GetOutEdgeCount() > 0 && graph->GetVertex(to)->GetInEdgeCount() > 0;
        ASSERT_EQ(expected[to] >= 0.0 && linked, found) << seed << ": " << from << " -> " << to;
        if (!found) continue;
        double cost = 0.0;
        ASSERT_EQ(from, path.vertexIds[0]);
        ASSERT_EQ(to, path.vertexIds[path.nodeCount - 1]);
        for (int32_t k = 0; k + 1 < path.nodeCount; ++k) {
          // Edge k must lead to node k + 1, so the two arrays of the path have to fit together and
          // not merely have the right ends.
          ASSERT_EQ(path.vertexIds[k + 1], graph->GetEdge(path.edgeIds[k])->GetEnd()->GetId());
          cost += FixtureEdgeLength(fixture, path.edgeIds[k]);
        }
        // The cost is summed from the fixture's own lengths, independent of any figure the search
        // reports. Costs are compared and not routes, because several routes can be equally short.
        EXPECT_NEAR(expected[to], cost, 1e-3) << seed << ": " << from << " -> " << to;
        // No edge leaves the last node, so its entry holds the invalid id.
        EXPECT_EQ(0xFFFFFFFFu, path.edgeIds[path.nodeCount - 1]);
      }
    }
  }
}

TEST_F(GraphSearchTest, EqualCostsLeaveTheOpenListInArrivalOrder) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  SpatialGraphFixture fixture;
  fixture.vertices = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}};
  // Vertex 2 arrives first (edge 0), so it is expanded before vertex 1.
  fixture.edges = {{0, 2}, {0, 1}, {2, 3}, {1, 3}};
  Nav::CSpatialGraph* graph = ReadFixture(fixture);
  ASSERT_NE(nullptr, graph);
  // Without an estimate vertices 1 and 2 both wait at cost 1, and the order of arrival is all that
  // separates them.
  RecordingSearchConstraint& constraint = Equip(graph, false);
  Nav::CPath path;
  ASSERT_TRUE(path.Reserve(4));
  ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(3), nullptr));
  // Edge 2 is priced before edge 3, so vertex 2 was expanded first. The way over vertex 1 reaches
  // the goal at the same cost and does not replace the one already found.
  EXPECT_EQ(std::vector<uint32_t>({0, 1, 2, 3}), constraint.priced);
  EXPECT_EQ(2u, path.vertexIds[1]);
}

TEST_F(GraphSearchTest, StartAtTheGoalGivesOneNodeAndAGoalNoEdgeEntersFailsAtOnce) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  SpatialGraphFixture fixture = ChainFixture(4);
  fixture.vertices.push_back({9, 9, 9});
  // Vertex 4 has an edge out and none in, so as a goal it can be ruled out before any search.
  fixture.edges.push_back({4, 0});
  Nav::CSpatialGraph* graph = ReadFixture(fixture);
  ASSERT_NE(nullptr, graph);
  RecordingSearchConstraint& constraint = Equip(graph);
  Nav::CPath path;
  ASSERT_TRUE(path.Reserve(8));
  ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(2), graph->GetVertex(2), nullptr));
  EXPECT_EQ(1, path.nodeCount);
  EXPECT_EQ(0xFFFFFFFFu, path.edgeIds[0]);
  EXPECT_EQ(graph, path.graph);
  EXPECT_FALSE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(4), nullptr));
  // Covers both calls above: neither a start at its goal nor an unreachable goal has priced an
  // edge.
  EXPECT_TRUE(constraint.priced.empty());
  // A constraint that refuses everything ends after the start's edges.
  constraint.refuseAll = true;
  EXPECT_FALSE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(3), nullptr));
  // The start of the chain has one outgoing edge. Once that is refused, nothing is left to expand.
  EXPECT_EQ(std::vector<uint32_t>({0}), constraint.priced);
}

// An edge object that prices its edge like any other.
class UnitEdgeObject : public Nav::CEdgeCostModifier {
public:
  bool GetEdgeCost(Nav::CEntity*, const Nav::CEdge*, Nav::IConstraint*, float* cost) override {
    *cost = 1.0f;
    return true;
  }
  // This and the functions below are here because the base class demands them; the test is about
  // the price and the pointer in the path.
  bool MaySkip(Nav::CEntity*, const Nav::CVector&, const Nav::CVector&) override { return true; }
  uint8_t Drive(Nav::CEntity*, const Nav::CVector&, Nav::CAction*, uint8_t*, Nav::CVector*) override { return 0; }
  uint8_t GetState(Nav::CEntity*) override { return 1; }
  bool HasAccident(Nav::CEntity*) override { return false; }
};

TEST_F(GraphSearchTest, APathNotesWhetherAnyOfItsEdgesCarriesAnObject) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  Nav::CSpatialGraph* graph = ReadFixture(ChainFixture(4));
  ASSERT_NE(nullptr, graph);
  // The table of edge objects has to exist before a handle can be written into it below.
  ASSERT_NE(nullptr, graph->GetModifiers());
  Equip(graph);
  Nav::CPath path;
  ASSERT_TRUE(path.Reserve(8));
  ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(3), nullptr));
  ASSERT_EQ(4, path.nodeCount);
  // First without any object, so the 1 expected later comes from the handle and not from a value
  // that was there all along.
  EXPECT_EQ(0, path.hasModifiers);
  for (int i = 0; i < path.nodeCount; ++i) EXPECT_EQ(nullptr, path.modifiers[i]) << i;
  // An object on the second edge: the path carries it there and says so.
  UnitEdgeObject object;
  const uint32_t edge = path.edgeIds[1];
  // The table stores handles and not pointers. A handle of 0 means no object, so a successful call
  // must give something else.
  const uint32_t handle = Nav::AcquireModifierHandle(&object);
  ASSERT_NE(0u, handle);
  graph->GetModifiers()[edge] = handle;
  ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(3), nullptr));
  ASSERT_EQ(4, path.nodeCount);
  EXPECT_EQ(1, path.hasModifiers);
  // The entry has the index of the edge in the path, not the edge's id in the graph.
  EXPECT_EQ(&object, path.modifiers[1]);
  EXPECT_EQ(nullptr, path.modifiers[0]);
  // Emptied again by the next search that meets none.
  graph->GetModifiers()[edge] = 0;
  // Released after the table entry is cleared, so the graph does not keep a handle that is no
  // longer valid.
  Nav::ReleaseModifierHandle(handle);
  ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(3), nullptr));
  EXPECT_EQ(0, path.hasModifiers);
}

TEST_F(GraphSearchTest, ATruncatedPathKeepsTheFirstNodesAndTheRemainingLength) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  Nav::CSpatialGraph* graph = ReadFixture(ChainFixture(10));
  ASSERT_NE(nullptr, graph);
  Equip(graph);
  Nav::CPath path;
  // Room for 4 of the 10 nodes on the way.
  ASSERT_TRUE(path.Reserve(4));
  ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(9), nullptr));
  EXPECT_EQ(1, path.truncated);
  ASSERT_EQ(4, path.nodeCount);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(k, path.vertexIds[k]);
    // The fourth node still names its outgoing edge, number 3. The remaining length therefore
    // begins at vertex 4 and not at vertex 3.
    EXPECT_EQ(k, path.edgeIds[k]);
  }
  // Edges 4 to 8 are 5 + 6 + 7 + 8 + 9 long.
  EXPECT_FLOAT_EQ(35.0f, path.remainingCost);
  ASSERT_TRUE(path.Reserve(0));
  path.remainingCost = 0.0f;
  ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(9), nullptr));
  // With no room at all the entire chain remains: 1 + 2 + ... + 9 = 45.
  EXPECT_FLOAT_EQ(45.0f, path.remainingCost);
}

TEST_F(GraphSearchTest, SlicedSearchesResumeFromTheSharedMemoryAndRestartForAnotherRequest) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  const SpatialGraphFixture fixture = GridSpatialGraph(6, 6);
  Nav::CSpatialGraph* graph = ReadFixture(fixture);
  ASSERT_NE(nullptr, graph);
  RecordingSearchConstraint& constraint = Equip(graph);
  Nav::CPath plain, sliced;
  ASSERT_TRUE(plain.Reserve(36));
  ASSERT_TRUE(sliced.Reserve(36));
  // The uninterrupted search is the reference for the sliced one. It also fills the log, which is
  // cleared before the slices begin.
  ASSERT_TRUE(graph->ComputePath(&plain, graph->GetVertex(0), graph->GetVertex(35), nullptr));
  // Each reading moves the clock on by a fixed step, so a search runs out of time at the same
  // point in every run.
  WorldTestClock::s_stepPerReading = 0.001f;
  uint32_t samples = 0;
  float mean = 0.0f, deviation = 0.0f;
  constraint.priced.clear();
  // Budget 0, D = 0: one batch (the start's two edges), then out of time.
  EXPECT_EQ(2, graph->ComputePathInSlices(&sliced, graph->GetVertex(0), graph->GetVertex(35), nullptr, &samples,
                                          &mean, &deviation, 1.0f, 0.0f, false));
  // Edges 0 (to 1) and 2 (to 6) leave vertex 0.
  EXPECT_EQ(std::vector<uint32_t>({0, 2}), constraint.priced);
  // The samples, mean and deviation belong to the caller and are passed in again for each slice,
  // so the timing statistics carry over.
  EXPECT_EQ(2u, samples);
  EXPECT_GT(mean, 0.0f);
  constraint.priced.clear();
  // The same request goes on where it stopped.
  int result = graph->ComputePathInSlices(&sliced, graph->GetVertex(0), graph->GetVertex(35), nullptr, &samples,
                                          &mean, &deviation, 1.0f, 0.0f, false);
  ASSERT_FALSE(constraint.priced.empty());
  // A search begun anew would price edge 0 first, as the first slice did.
  EXPECT_NE(0u, constraint.priced[0]);
  int calls = 0;
  // 2 means out of time, 1 a path found and 0 none. The limit on the calls keeps a search that
  // makes no progress from hanging the test.
  while (result == 2 && ++calls < 1000)
    result = graph->ComputePathInSlices(&sliced, graph->GetVertex(0), graph->GetVertex(35), nullptr, &samples, &mean,
                                        &deviation, 1.0f, 0.0f, false);
  ASSERT_EQ(1, result);
  ASSERT_EQ(plain.nodeCount, sliced.nodeCount);
  // Stopping and resuming must not alter the order of expansion, so the same vertices are expected
  // and not just the same cost.
  for (int32_t k = 0; k < plain.nodeCount; ++k) EXPECT_EQ(plain.vertexIds[k], sliced.vertexIds[k]);
  // Another goal while a search is pending starts again from the start.
  EXPECT_EQ(2, graph->ComputePathInSlices(&sliced, graph->GetVertex(0), graph->GetVertex(35), nullptr, &samples,
                                          &mean, &deviation, 1.0f, 0.0f, true));
  // Cleared while the search for vertex 35 is still pending, so the log shows only what the
  // request for vertex 20 does.
  constraint.priced.clear();
  graph->ComputePathInSlices(&sliced, graph->GetVertex(0), graph->GetVertex(20), nullptr, &samples, &mean, &deviation,
                             1.0f, 0.0f, false);
  ASSERT_GE(constraint.priced.size(), 2u);
  // Edge 0 leaves the start vertex: the pending state was dropped and not reused for the other
  // goal.
  EXPECT_EQ(0u, constraint.priced[0]);
}

// A sliced search paused by its budget keeps its own lists, costs and
// predecessors while plain searches run on the same graph: one that fails
// (its goal on an island) and one that succeeds. It then goes on where it
// stopped and finds the control's path.
TEST_F(GraphSearchTest, APlainSearchBesideAPausedSlicedSearchLeavesItAsItWas) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  SpatialGraphFixture fixture = GridSpatialGraph(6, 6);
  // The island has edges both ways between its two vertices. Vertex 37 thus has an edge coming in,
  // and a search for it has to run through the grid instead of failing at once.
  fixture.vertices.push_back({20, 0, 20});
  fixture.vertices.push_back({21, 0, 20});
  fixture.edges.push_back({36, 37});
  fixture.edges.push_back({37, 36});
  Nav::CSpatialGraph* graph = ReadFixture(fixture);
  ASSERT_NE(nullptr, graph);
  RecordingSearchConstraint& constraint = Equip(graph);
  Nav::CPath control, sliced, plain;
  // 36 grid vertices and the 2 of the island.
  ASSERT_TRUE(control.Reserve(38));
  ASSERT_TRUE(sliced.Reserve(38));
  ASSERT_TRUE(plain.Reserve(38));
  // Run before any slice, so the control path cannot be affected by the interleaving under test.
  ASSERT_TRUE(graph->ComputePath(&control, graph->GetVertex(0), graph->GetVertex(35), nullptr));
  WorldTestClock::s_stepPerReading = 0.001f;
  for (bool plainFinds : {false, true}) {
    SCOPED_TRACE(plainFinds ? "the plain search finds its path" : "the plain search fails");
    uint32_t samples = 0;
    float mean = 0.0f, deviation = 0.0f;
    // Repeats the same request each time; only the restart flag varies, and any other change would
    // itself start the search again.
    auto slice = [&](bool restart) {
      return graph->ComputePathInSlices(&sliced, graph->GetVertex(0), graph->GetVertex(35), nullptr, &samples, &mean,
                                        &deviation, 1.0f, 0.0f, restart);
    };
    // Starts afresh in each round, so the second does not depend on how the first ended. The next
    // call leaves the search paused somewhere beyond its start.
    ASSERT_EQ(2, slice(true));
    ASSERT_EQ(2, slice(false));
    // The failing search goes from 7 to the island and the successful one from 30 to 5, both with
    // starts and goals other than the paused search's.
    EXPECT_EQ(plainFinds, graph->ComputePath(&plain, graph->GetVertex(plainFinds ? 30 : 7),
                                             graph->GetVertex(plainFinds ? 5 : 37), nullptr));
    // The plain search prices edges through the same constraint, so its entries have to go before
    // the resumed slice is looked at.
    constraint.priced.clear();
    int result = slice(false);
    ASSERT_FALSE(constraint.priced.empty());
    EXPECT_NE(0u, constraint.priced[0]) << "resumed, not started over from vertex 0's first edge";
    for (int calls = 0; result == 2 && calls < 1000; ++calls) result = slice(false);
    ASSERT_EQ(1, result);
    ASSERT_EQ(control.nodeCount, sliced.nodeCount);
    for (int32_t k = 0; k < control.nodeCount; ++k) EXPECT_EQ(control.vertexIds[k], sliced.vertexIds[k]);
    if (plainFinds) {
      // The plain search must have kept its own result too; both run on one graph with one
      // constraint.
      EXPECT_EQ(30u, plain.vertexIds[0]);
      EXPECT_EQ(5u, plain.vertexIds[plain.nodeCount - 1]);
    }
  }
}

// The size of the graph counts and not the length of the way: the path asked for has 4 nodes and
// would fit into 5 places, but the graph has 10 vertices.
TEST_F(GraphSearchTest, SearchesRefuseGraphsLargerThanTheSearchMemory) {
  ASSERT_NE(nullptr, MakeGraphWorld("<AstarMemory>5</AstarMemory>"));
  Nav::CSpatialGraph* graph = ReadFixture(ChainFixture(10));
  ASSERT_NE(nullptr, graph);
  RecordingSearchConstraint& constraint = Equip(graph);
  Nav::CPath path;
  ASSERT_TRUE(path.Reserve(10));
  EXPECT_FALSE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(3), nullptr));
  uint32_t samples = 0;
  float mean = 0.0f, deviation = 0.0f;
  // 0 is a final failure, not the 2 that asks the caller to come back.
  EXPECT_EQ(0, graph->ComputePathInSlices(&path, graph->GetVertex(0), graph->GetVertex(3), nullptr, &samples, &mean,
                                          &deviation, 1.0f, 1.0f, false));
  // The refusal comes before any edge is priced.
  EXPECT_TRUE(constraint.priced.empty());
  // A capacity equal to the vertex count is enough.
  ASSERT_TRUE(Manager()->AllocateSearchMemory(10));
  EXPECT_TRUE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(3), nullptr));
}

TEST_F(GraphSearchTest, TheLoopIsChargedToTheDeterministicClock) {
  ASSERT_NE(nullptr, MakeGraphWorld("<AstarMemory>64</AstarMemory>", "", "1",
                                    "<TimeMgt><DeterministicMode>yes</DeterministicMode>"
                                    "<Estimations><AstarLoop>2</AstarLoop></Estimations></TimeMgt>"));
  Nav::CTimeManager* time = m_world->GetTimeManager();
  // Read back from the time manager and not assumed to be 2, so the test does not depend on the
  // unit used in the configuration.
  const float estimation = time->GetEstimation(time->FindEstimatedTask("AstarLoop"));
  ASSERT_GT(estimation, 0.0f);
  Nav::CSpatialGraph* graph = ReadFixture(ChainFixture(6));
  ASSERT_NE(nullptr, graph);
  Equip(graph);
  Nav::CPath path;
  ASSERT_TRUE(path.Reserve(6));
  // Measured as a difference, since the clock may already hold time charged by earlier work.
  const float before = time->GetEstimatedTime();
  ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(5), nullptr));
  // Five edges visited on the way.
  EXPECT_FLOAT_EQ(before + 5 * estimation, time->GetEstimatedTime());
}

TEST_F(GraphSearchTest, ShortestPathPricesByLengthEntryOrEndPointDistance) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  Nav::CSpatialGraph* graph = ReadFixture(ChainFixture(3));
  ASSERT_NE(nullptr, graph);
  Nav::CConstraintShortestPath constraint;
  float cost = 0.0f;
  // The entry contradicts the positions on purpose: the end points of edge 1 are 2 apart, so a
  // cost of 7 can come only from the table.
  graph->GetLengths()[1] = 7.0f;
  ASSERT_TRUE(constraint.GetEdgeCost(nullptr, graph->GetEdge(1), &cost));
  EXPECT_EQ(7.0f, cost);
  // With these flags the length table is no longer consulted, and the cost falls back to the
  // distance between the end points, from x = 1 to x = 3.
  graph->SetFlags(0x1B);
  ASSERT_TRUE(constraint.GetEdgeCost(nullptr, graph->GetEdge(1), &cost));
  EXPECT_EQ(2.0f, cost);
  ASSERT_TRUE(constraint.GetPointCost(nullptr, Nav::CVector(0, 0, 0), Nav::CVector(0, 3, 4), &cost));
  // A 3-4-5 triangle in y and z, so the height is part of the distance.
  EXPECT_EQ(5.0f, cost);
  ASSERT_TRUE(constraint.GetPointWrapperCost(nullptr, Nav::CPointWrapper(Nav::CVector(1, 0, 0)),
                                             Nav::CPointWrapper(Nav::CVector(1, 0, 2)), &cost));
  EXPECT_EQ(2.0f, cost);
  EXPECT_EQ(&Nav::g_CConstraintShortestPathRecord, constraint.GetClass());
  Nav::CHeuristicEuclidianDistance euclidean;
  Nav::CZeroHeuristic zero;
  // Starts negative, so that an estimate of 0 has to be written by the call.
  float estimate = -1.0f;
  ASSERT_TRUE(euclidean.EstimateVertices(nullptr, graph->GetVertex(0), graph->GetVertex(2), &estimate));
  // The straight distance from x = 0 to x = 3, which on this chain is also the true cost of 1 + 2.
  EXPECT_EQ(3.0f, estimate);
  ASSERT_TRUE(zero.EstimateVertices(nullptr, graph->GetVertex(0), graph->GetVertex(2), &estimate));
  EXPECT_EQ(0.0f, estimate);
}

TEST_F(GraphSearchTest, TheObstructionTestAsksTheHostWhenItCan) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  // Without a callback from the host nothing is taken to be obstructed, even for a target that the
  // recorder would report.
  EXPECT_EQ(0, Nav::TestObstruction(Nav::CVector(), Nav::CVector(20, 0, 0), 2, 0.5f, nullptr));
  Nav::GetKernelState().params.lineOfSight = RecordingLineOfSight;
  // A made-up address that is only stored and compared. It must not be dereferenced, as there is
  // no entity behind it.
  Nav::CEntity* entity = reinterpret_cast<Nav::CEntity*>(&g_lineOfSightCalls);
  EXPECT_EQ(1, Nav::TestObstruction(Nav::CVector(1, 2, 3), Nav::CVector(20, 0, 0), 2, 0.5f, entity));
  EXPECT_EQ(0, Nav::TestObstruction(Nav::CVector(), Nav::CVector(4, 5, 6), 1, 0.0f, nullptr));
  // Taken out before the checks, because the kernel state is global and would pass the callback on
  // to later tests.
  Nav::GetKernelState().params.lineOfSight = nullptr;
  // The very first call was made without a callback and is not among these.
  ASSERT_EQ(2u, g_lineOfSightCalls.size());
  EXPECT_EQ(2.0f, g_lineOfSightCalls[0].from.y);
  EXPECT_EQ(20.0f, g_lineOfSightCalls[0].to.x);
  EXPECT_EQ(2, g_lineOfSightCalls[0].mode);
  EXPECT_EQ(0.5f, g_lineOfSightCalls[0].width);
  EXPECT_EQ(entity, g_lineOfSightCalls[0].entity);
  EXPECT_EQ(1, g_lineOfSightCalls[1].mode);
}


// What a traversal of the vertex's outgoing edges meets, in order.
std::vector<uint32_t> TraversedOutEdges(Nav::CSpatialGraph* graph, uint32_t vertex) {
  std::vector<uint32_t> edges;
  // Null for a dead vertex, which then gives an empty list.
  Nav::CVertex* record = graph->GetVertex(vertex);
  for (uint32_t n = 0; record && n < record->GetOutEdgeCount(); ++n) edges.push_back(record->GetOutEdge(n)->GetId());
  return edges;
}

std::vector<uint32_t> AdjacencyOf(Nav::CSpatialGraph* graph, uint32_t vertex) {
  std::vector<uint32_t> edges;
  const uint32_t* starts = graph->GetOutAdjacencyStarts();
  // The edges of a vertex occupy the range from its own start up to that of the next vertex. The
  // array of starts therefore needs one entry more than there are vertices.
  for (uint32_t i = starts[vertex]; i < starts[vertex + 1]; ++i) {
    const Nav::CSpatialGraph::COutEntry entry = graph->GetOutAdjacency()[i];
    // Each entry repeats the end vertex of its edge, and this copy has to agree with the graph's
    // own array.
    EXPECT_EQ(graph->GetEndVertices()[entry.edge], entry.end);
    edges.push_back(entry.edge);
  }
  return edges;
}

std::vector<uint32_t> PathVertices(const Nav::CPath& path) {
  // A count of zero or less gives an empty list instead of a range that runs backwards.
  return std::vector<uint32_t>(path.vertexIds, path.vertexIds + (path.nodeCount > 0 ? path.nodeCount : 0));
}

// The adjacency arrays list what the chains (or, without them, the id
// order) give, and are built again when the graph's flags change or it is
// compacted; searches over either give the brute force's costs.
TEST_F(GraphSearchTest, OutAdjacencyFollowsTheTraversalOrderAndIsRebuiltWhenTheGraphChanges) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  const SpatialGraphFixture fixture = RandomSpatialGraph(7, 30, 64, 6);
  Nav::CSpatialGraph* graph = ReadFixture(fixture);
  ASSERT_NE(nullptr, graph);
  Equip(graph);
  Nav::CPath path;
  ASSERT_TRUE(path.Reserve(30));
  const uint32_t withChains = Nav::CSpatialGraph::kAllFlags;
  const uint32_t withoutChains = Nav::CSpatialGraph::kAllFlags & ~Nav::CSpatialGraph::kOutgoing;
  // Goes back to the chains at the end, so that the arrays are rebuilt in both directions of the
  // change.
  for (uint32_t flags : {withChains, withoutChains, withChains}) {
    const uint32_t revision = graph->GetRevision();
    graph->SetFlags(flags);
    // The revision has to move with the flags; arrays built for the former state can be told from
    // current ones by it.
    EXPECT_NE(revision, graph->GetRevision());
    ASSERT_TRUE(graph->PrepareOutAdjacency());
    // The order comes from the outgoing chains when the graph has them, and from the edge ids
    // otherwise.
    EXPECT_EQ(flags == withChains, graph->IsOutAdjacencyFromChains());
    for (uint32_t v = 0; v < 30; ++v) EXPECT_EQ(TraversedOutEdges(graph, v), AdjacencyOf(graph, v)) << flags << " " << v;
    int found = 0;
    // Every third vertex as a start, 10 in all, against each of the 30 as a goal.
    for (uint32_t from = 0; from < 30; from += 3) {
      const std::vector<double> expected = BruteForceCosts(fixture, from);
      for (uint32_t to = 0; to < 30; ++to) {
        path.remainingCost = 0.0f;
        if (!graph->ComputePath(&path, graph->GetVertex(from), graph->GetVertex(to), nullptr)) {
          // A search may fail only when no way exists, or when the start has no edge out or the
          // goal none in.
          EXPECT_FALSE(expected[to] >= 0.0 && graph->GetVertex(to)->GetInEdgeCount() > 0 &&
                       graph->GetVertex(from)->GetOutEdgeCount() > 0)
              << from << " -> " << to;
          continue;
        }
        ++found;
        double cost = 0.0;
        for (int32_t k = 0; k + 1 < path.nodeCount; ++k) cost += FixtureEdgeLength(fixture, path.edgeIds[k]);
        EXPECT_NEAR(expected[to], cost, 1e-3) << flags << ": " << from << " -> " << to;
      }
    }
    // Starts that equal their goal account for at most 10 of these, so the count shows that real
    // paths were compared and the loop did not pass by finding nothing.
    EXPECT_GT(found, 30);
  }
  const uint32_t revision = graph->GetRevision();
  graph->Compact();
  // Compacting can move records, so it must change the revision just as new flags do.
  EXPECT_NE(revision, graph->GetRevision());
  ASSERT_TRUE(graph->PrepareOutAdjacency());
  for (uint32_t v = 0; v < 30; ++v) EXPECT_EQ(TraversedOutEdges(graph, v), AdjacencyOf(graph, v)) << v;
}

// An edge record that dies after the arrays were built is passed over as the
// chain would: the search goes round it, the same as on a graph read without
// that edge's way through; a dead vertex is never entered.
TEST_F(GraphSearchTest, RecordsThatDieBetweenSearchesAreLeftOutAsTheTraversalLeavesThem) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  Nav::CSpatialGraph* graph = ReadFixture(GridSpatialGraph(5, 5));
  ASSERT_NE(nullptr, graph);
  Equip(graph);
  Nav::CPath path;
  ASSERT_TRUE(path.Reserve(25));
  // This search runs while all records are alive, so the arrays are built before anything dies.
  ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(4), nullptr));
  EXPECT_EQ(std::vector<uint32_t>({0, 1, 2, 3, 4}), PathVertices(path));
  // Vertex 2 goes: no path may pass it.
  graph->GetVertex(2)->id = Nav::kInvalidGraphId;
  // The record is marked dead directly, without a change of flags, so nothing tells the graph to
  // rebuild its arrays. The search itself has to notice the dead vertex.
  ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(4), nullptr));
  const std::vector<uint32_t> round = PathVertices(path);
  EXPECT_EQ(0u, round.front());
  EXPECT_EQ(4u, round.back());
  EXPECT_EQ(round.end(), std::find(round.begin(), round.end(), 2u));
  // The straight way has 5 nodes. Passing vertex 2 means one step into the next row and one back.
  EXPECT_EQ(7u, round.size()) << "two more steps than the straight line";
  // Every edge leaving vertex 1 dies: vertex 0 reaches 4 only through 5.
  for (uint32_t e : TraversedOutEdges(graph, 1)) graph->GetEdge(e)->id = Nav::kInvalidGraphId;
  // The edge list is a finished copy before the first edge is marked, so the loop does not walk
  // chains that it is changing. Vertex 1 can still be entered but is now a dead end.
  ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(4), nullptr));
  const std::vector<uint32_t> below = PathVertices(path);
  ASSERT_GE(below.size(), 2u);
  EXPECT_EQ(5u, below[1]);
  EXPECT_EQ(below.end(), std::find(below.begin(), below.end(), 1u));
  EXPECT_EQ(below.end(), std::find(below.begin(), below.end(), 2u));
  // No edge on the path may be one of the dead ones, for which GetEdge gives null.
  for (int32_t k = 0; k + 1 < path.nodeCount; ++k) EXPECT_NE(nullptr, graph->GetEdge(path.edgeIds[k])) << k;
}

// The search memory's generation counter wraps to 1 and clears the stamps:
// a vertex stamped long ago is not taken for open or closed, and searches on
// either side of the wrap give the same paths.
TEST_F(GraphSearchTest, TheSearchGenerationWrapsWithoutTakingOldMarksForNewOnes) {
  ASSERT_NE(nullptr, MakeGraphWorld());
  Nav::CSpatialGraph* graph = ReadFixture(GridSpatialGraph(6, 6));
  ASSERT_NE(nullptr, graph);
  Equip(graph);
  // A reference to the manager's own memory, so the values set below are those the searches use.
  Nav::CSearchMemory& memory = Manager()->GetSearchMemory();
  Nav::CPath path;
  ASSERT_TRUE(path.Reserve(36));
  // The request from 14 to 14 is here because a search that ends at its start has to advance the
  // generation too, as the last check counts on.
  const std::vector<std::pair<uint32_t, uint32_t>> requests = {{0, 35}, {35, 0}, {5, 30}, {14, 14}, {7, 28}};
  std::vector<std::vector<uint32_t>> before;
  for (const auto& request : requests) {
    ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(request.first), graph->GetVertex(request.second), nullptr));
    before.push_back(PathVertices(path));
  }
  // Two below the wrap: the next search takes the last value, 0xFFFFFFFF, and so runs just before
  // it.
  memory.generation = 0xFFFFFFFEu;
  ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(0), graph->GetVertex(35), nullptr));
  // Marks that would pass for the current search's if the wrap kept them,
  // whichever generation it went on with.
  for (uint32_t v = 0; v < 36; ++v) {
    // Stamps alternate between 0 and 1, the two values a wrapped counter could start from, and
    // each vertex is marked closed. If the marks survived, a search would skip vertices it has not
    // visited.
    memory.stamp[v] = v % 2;
    memory.closed[v] = 1;
  }
  memory.generation = 0xFFFFFFFFu;
  for (size_t i = 0; i < requests.size(); ++i) {
    ASSERT_TRUE(graph->ComputePath(&path, graph->GetVertex(requests[i].first), graph->GetVertex(requests[i].second),
                                   nullptr))
        << i;
    // The same vertices as before the wrap and not merely a path of some kind: one vertex wrongly
    // taken for closed could still leave a detour.
    EXPECT_EQ(before[i], PathVertices(path)) << i;
    if (i == 0) {
      // Checked after the first request, the one that wraps. The counter goes on with 1, so a
      // cleared stamp of 0 cannot match it.
      EXPECT_EQ(1u, memory.generation);
      for (uint32_t v = 0; v < 36; ++v) EXPECT_LE(memory.stamp[v], 1u) << v;
    }
  }
  // The first request ran as generation 1 and each of the others added one, which gives 5 for the
  // 5 requests.
  EXPECT_EQ(requests.size(), memory.generation);
}

}  // namespace
