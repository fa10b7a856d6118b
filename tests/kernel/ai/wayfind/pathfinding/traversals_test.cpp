// The budgeted traversals: the A* expansion, the propagation, the hiding
// and the fleeing traversal, and their run loops under the time manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/agents/fleeagent.h"
#include "kernel/ai/wayfind/entities/team.h"
#include "kernel/ai/wayfind/agents/hideagent.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/pathfinding/agenttraversals.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/pathfinding/smartgraphtraversal.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/agents/agenttestkit.h"

namespace {

// These records are the class identity of the two test traversals below: GetClass returns them,
// and SetUp registers them before a test makes a traversal.
Nav::CTraversalClass g_recordingAstarRecord;
Nav::CTraversalClass g_recordingPropagationRecord;

// An A* expansion that logs the vertices it visits and never stops early.
class RecordingAstar : public Nav::CAstarTraversal {
public:
  const Nav::CTraversalClass* GetClass() const override { return &g_recordingAstarRecord; }
  bool VisitEdge(Nav::CEdge*) override { return true; }
  bool VisitVertex(Nav::CVertex* vertex) override {
    visited.push_back(vertex->GetId());
    return true;
  }
  std::vector<uint32_t> visited;
};

// Both hooks accept everything, so the stepping of the base class alone decides what comes out;
// the tests compare what the steps return.
class RecordingPropagation : public Nav::CPropagationGraphTraversal {
public:
  const Nav::CTraversalClass* GetClass() const override { return &g_recordingPropagationRecord; }
  bool VisitEdge(Nav::CEdge*) override { return true; }
  bool VisitVertex(Nav::CVertex*) override { return true; }
};

// Edge costs from a table by edge id (the length when absent).
class TableConstraint : public Nav::CConstraintShortestPath {
public:
  // Lets a test set costs that have nothing to do with distance, even negative ones. Edges outside
  // the table keep the cost of the base class.
  bool GetEdgeCost(Nav::CEntity* entity, const Nav::CEdge* edge, float* cost) override {
    const auto it = costs.find(edge->GetId());
    if (it == costs.end()) return Nav::CConstraintShortestPath::GetEdgeCost(entity, edge, cost);
    *cost = it->second;
    return true;
  }
  std::map<uint32_t, float> costs;
};

// Measured from the vertex positions, so it does not depend on a length array in the graph.
float TraversalEdgeLength(const Nav::CEdge* edge) {
  return Nav::PointDistance(edge->GetStart()->GetPosition(), edge->GetEnd()->GetPosition());
}

// A line-of-sight stub: a wall across the plane x = 2.5.
bool CrossesWall(const PathTestSight& sight) { return (sight.from.x < 2.5f) != (sight.to.x < 2.5f); }

class TraversalTest : public AgentWorldTest {
protected:
  void SetUp() override {
    AgentWorldTest::SetUp();
    // The records are globals, so they are registered again for each test.
    g_recordingAstarRecord.Register("CRecordingAstar", nullptr, nullptr);
    g_recordingPropagationRecord.Register("CRecordingPropagation", nullptr, nullptr);
  }
  // A world over the graph with no pools, for traversals made by the test.
  Nav::CSpatialGraph* GraphWorld(const SpatialGraphFixture& fixture) {
    if (!MakeAgentWorld(fixture, "", "")) return nullptr;
    return Grid();
  }
  Nav::CData* Node(const std::string& xml) { return LoadDefinition(xml); }
  // Steps the propagation to its end and returns each edge's own length, not its accumulated cost,
  // in the order the edges come out.
  std::vector<float> EdgeCostsOut(RecordingPropagation& propagation) {
    std::vector<float> lengths;
    while (Nav::CEdge* edge = propagation.StepEdge()) lengths.push_back(TraversalEdgeLength(edge));
    return lengths;
  }
};

// S (0) with edges of lengths 3, 1 and 2, then from the end of the length-1
// edge: back to S, 0.5 further and 1 further.
SpatialGraphFixture PropagationFixture() {
  SpatialGraphFixture graph;
  graph.vertices = {{0, 0, 0}, {0, 0, 3}, {1, 0, 0}, {0, 0, -2}, {1.5f, 0, 0}, {1, 0, 1}};
  // From vertex 0 the accumulated costs are 3, 1 and 2. Through vertex 2 they are 1 + 0.5 = 1.5 to
  // vertex 4 and 1 + 1 = 2 to vertex 5.
  graph.edges = {{0, 1}, {0, 2}, {0, 3}, {2, 0}, {2, 4}, {2, 5}};
  return graph;
}

TEST_F(TraversalTest, PropagationReturnsEdgesInAccumulatedCostOrderAfterEqualCosts) {
  Nav::CSpatialGraph* graph = GraphWorld(PropagationFixture());
  ASSERT_NE(nullptr, graph);
  Nav::CVertex* start = graph->GetVertex(0);
  // The fixture's chain order is the one the case is about.
  ASSERT_EQ(3u, start->GetOutEdgeCount());
  EXPECT_FLOAT_EQ(3.0f, TraversalEdgeLength(start->GetOutEdge(0)));
  EXPECT_FLOAT_EQ(1.0f, TraversalEdgeLength(start->GetOutEdge(1)));
  EXPECT_FLOAT_EQ(2.0f, TraversalEdgeLength(start->GetOutEdge(2)));

  RecordingPropagation propagation;
  // There is room for more than the six edges, so a full array cannot affect the order. Capacity,
  // graph and start are all set before the first step.
  ASSERT_TRUE(propagation.SetCapacity(16));
  propagation.SetGraph(graph);
  propagation.SetStart(start);
  std::vector<std::pair<uint32_t, uint32_t>> order;
  while (Nav::CEdge* edge = propagation.StepEdge()) order.push_back({edge->GetStart()->GetId(), edge->GetEnd()->GetId()});
  // 1, then 1 + 0.5 collected later but cheaper, 2, then 1 + 1 (equal, later), 3;
  // the edge back to the start is never collected.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 2}, {2, 4}, {0, 3}, {2, 5}, {0, 1}};
  EXPECT_EQ(expected, order);
}

TEST_F(TraversalTest, PropagationMaxDistanceFullArrayAndVertexSteps) {
  SpatialGraphFixture chain;
  chain.vertices = {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}, {8, 0, 0}};
  chain.edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
  Nav::CSpatialGraph* graph = GraphWorld(chain);
  ASSERT_NE(nullptr, graph);
  RecordingPropagation limited;
  ASSERT_TRUE(limited.Init(Node("<T><MaxEdgeCount>8</MaxEdgeCount><MaxDistance>5</MaxDistance></T>")));
  // The limit is kept squared: 5 gives 25, so a distance of 4 passes with 16 and one of 6 fails
  // with 36.
  EXPECT_FLOAT_EQ(25.0f, limited.GetMaxSquaredCost());
  limited.SetGraph(graph);
  limited.SetStart(graph->GetVertex(0));
  // 2 and 4 metres are kept, 6 is beyond 5.
  EXPECT_EQ(std::vector<float>({2.0f, 2.0f}), EdgeCostsOut(limited));

  // A full array stops growing but still returns what it holds.
  Nav::CSpatialGraph* star = ReadFixture(PropagationFixture());
  RecordingPropagation small;
  // The start's chain fills both places with the lengths 3 and 1 before 2 is seen, so 2 is lost
  // although it is cheaper than 3. What was kept still comes out by cost.
  ASSERT_TRUE(small.SetCapacity(2));
  small.SetGraph(star);
  small.SetStart(star->GetVertex(0));
  EXPECT_EQ(std::vector<float>({1.0f, 3.0f}), EdgeCostsOut(small));

  // Vertex steps: the start first, then each end vertex once.
  RecordingPropagation vertices;
  ASSERT_TRUE(vertices.SetCapacity(8));
  vertices.SetGraph(star);
  vertices.SetStart(star->GetVertex(0));
  std::vector<uint32_t> ids;
  while (Nav::CVertex* vertex = vertices.StepVertex()) ids.push_back(vertex->GetId());
  // These are the edge ends in cost order: 2 at 1, 4 at 1.5, 3 and 5 at 2, and 1 at 3.
  EXPECT_EQ(std::vector<uint32_t>({0, 2, 4, 3, 5, 1}), ids);

  // Capacity 0 collects nothing; a negative "MaxEdgeCount" is refused.
  RecordingPropagation none;
  // SetCapacity is not called here, so this relies on the default capacity of 0.
  none.SetGraph(star);
  none.SetStart(star->GetVertex(0));
  EXPECT_EQ(nullptr, none.StepEdge());
  EXPECT_FALSE(none.Init(Node("<T><MaxEdgeCount>-1</MaxEdgeCount></T>")));
  // An unknown element refuses the whole definition. A name that begins with an underscore passes,
  // and so does InstanceCount, which sets the size of a pool.
  EXPECT_FALSE(none.Init(Node("<T><Unknown>1</Unknown></T>")));
  EXPECT_TRUE(none.Init(Node("<T><_note>x</_note><InstanceCount>3</InstanceCount></T>")));
}

TEST_F(TraversalTest, PropagationStartAlwaysStartsOver) {
  Nav::CSpatialGraph* graph = GraphWorld(PropagationFixture());
  ASSERT_NE(nullptr, graph);
  RecordingPropagation propagation;
  ASSERT_TRUE(propagation.SetCapacity(16));
  propagation.SetGraph(graph);
  propagation.SetStart(graph->GetVertex(0));
  Nav::CEdge* first = propagation.StepEdge();
  ASSERT_NE(nullptr, first);
  // Something must be collected first, or the count of 0 after the new start would prove nothing.
  ASSERT_GT(propagation.GetCount(), 0u);
  // A start whose vertex id equals the first collected edge's id used to
  // keep the old search; it starts over now.
  Nav::CVertex* sameId = graph->GetVertex(first->GetId());
  // The cheapest edge is 0 -> 2 with id 1, so the new start is vertex 1.
  ASSERT_NE(nullptr, sameId);
  propagation.SetStart(sameId);
  EXPECT_EQ(0u, propagation.GetCount());
  EXPECT_EQ(-1, propagation.GetCursor());
  // A fresh search hands out its start vertex before anything else.
  EXPECT_EQ(sameId, propagation.StepVertex());
}

TEST_F(TraversalTest, AstarLeavesEqualCostsInArrivalOrderAndReopensCheaperWays) {
  // S=0 with two neighbours at the same distance (chain order 1, 2), and
  // a long way round to 3.
  SpatialGraphFixture graph;
  // The table below replaces these distances as costs, with an entry for each of the five edges.
  graph.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {5, 0, 5}};
  graph.edges = {{0, 1}, {0, 2}, {0, 3}, {2, 1}, {1, 3}};
  Nav::CSpatialGraph* g = GraphWorld(graph);
  ASSERT_NE(nullptr, g);
  RecordingAstar astar;
  // Eight places are enough for four vertices. A memory smaller than the graph gives no result, as
  // the next test shows.
  ASSERT_TRUE(astar.SetMemory(8));
  TableConstraint costs;
  // 0->1 1, 0->2 2, 2->1 -5: vertex 1, closed first, is re-opened by 2.
  costs.costs = {{0, 1.0f}, {1, 2.0f}, {2, 10.0f}, {3, -5.0f}, {4, 1.0f}};
  astar.SetConstraint(&costs);
  astar.SetGraph(g);
  astar.SetStartVertex(g->GetVertex(0));
  EXPECT_EQ(g->GetVertex(0), astar.StepVertex());
  EXPECT_EQ(g->GetVertex(1), astar.StepVertex());
  // Once vertex 1 is expanded, 0 -> 1 -> 3 costs 1 + 1 = 2, the same as 0 -> 2. Vertex 2 had that
  // cost first, so it is expanded first.
  EXPECT_EQ(g->GetVertex(2), astar.StepVertex());
  // Re-opened with its new edge (2 -> 1) and cost -3.
  EXPECT_FLOAT_EQ(-3.0f, astar.GetG(1));
  Nav::CEdge* reopened = astar.StepEdge();
  ASSERT_NE(nullptr, reopened);
  // Vertex 1 is now reached by 2 -> 1 at 2 - 5 = -3, the lowest open cost, so it comes next a
  // second time, with edge 3 in place of edge 0.
  EXPECT_EQ(3u, reopened->GetId());

  // Equal f: first in, first out.
  RecordingAstar equal;
  ASSERT_TRUE(equal.SetMemory(8));
  Nav::CConstraintShortestPath lengths;
  SpatialGraphFixture twins;
  twins.vertices = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}};
  // Vertex 2 is listed before vertex 1, so the expected order 0, 2, 1, 3 shows that ties follow
  // the edges and not the vertex ids.
  twins.edges = {{0, 2}, {0, 1}, {0, 3}};
  Nav::CSpatialGraph* t = ReadFixture(twins);
  equal.SetConstraint(&lengths);
  equal.SetGraph(t);
  equal.SetStartVertex(t->GetVertex(0));
  equal.RunVertices();
  EXPECT_EQ(std::vector<uint32_t>({0, 2, 1, 3}), equal.visited);
  EXPECT_TRUE(equal.IsFinished());
}

TEST_F(TraversalTest, AstarBoundsMemoryAndStartRules) {
  SpatialGraphFixture chain;
  chain.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  chain.edges = {{0, 1}, {1, 2}, {2, 3}};
  Nav::CSpatialGraph* g = GraphWorld(chain);
  ASSERT_NE(nullptr, g);
  Nav::CConstraintShortestPath lengths;

  // Vertex 2 lies beyond 1.5 m: it is expanded, its edge is not followed.
  RecordingAstar bounded;
  ASSERT_TRUE(bounded.Init(Node("<T><TraversalAstarMemory>8</TraversalAstarMemory><MaxDistance>1.5</MaxDistance>"
                                "</T>")));
  bounded.SetConstraint(&lengths);
  bounded.SetGraph(g);
  bounded.SetStartVertex(g->GetVertex(0));
  bounded.RunVertices();
  // Vertex 1 at 1 m is inside the limit and leads on to vertex 2. Vertex 2 at 2 m is visited but
  // does not lead on to vertex 3.
  EXPECT_EQ(std::vector<uint32_t>({0, 1, 2}), bounded.visited);

  // "MaxCost" cuts by accumulated cost.
  RecordingAstar cheap;
  ASSERT_TRUE(cheap.Init(Node("<T><TraversalAstarMemory>8</TraversalAstarMemory><MaxCost>1</MaxCost></T>")));
  cheap.SetConstraint(&lengths);
  cheap.SetGraph(g);
  cheap.SetStartVertex(g->GetVertex(0));
  cheap.RunVertices();
  // Vertex 1 costs exactly 1 and passes; vertex 2 would cost 2 and is not visited. The cost limit
  // therefore cuts one vertex earlier than the distance limit above.
  EXPECT_EQ(std::vector<uint32_t>({0, 1}), cheap.visited);

  // Memory 0 gives 1; RunEdges does nothing.
  RecordingAstar tiny;
  // Before a start is given there is nothing to expand, and that counts as finished.
  EXPECT_TRUE(tiny.IsFinished());
  ASSERT_TRUE(tiny.Init(Node("<T><TraversalAstarMemory>0</TraversalAstarMemory></T>")));
  EXPECT_EQ(1u, tiny.GetMemory());

  RecordingAstar idle;
  ASSERT_TRUE(idle.SetMemory(8));
  idle.SetConstraint(&lengths);
  idle.SetGraph(g);
  idle.SetStartVertex(g->GetVertex(0));
  idle.RunEdges();
  // The start vertex still waits in the open list, which shows that no step was taken.
  EXPECT_EQ(1u, idle.GetOpenList()->GetCount());
  EXPECT_FALSE(idle.IsFinished());

  // No start vertex: the first step is null and finishes the traversal.
  RecordingAstar noStart;
  ASSERT_TRUE(noStart.SetMemory(8));
  noStart.SetGraph(g);
  // Reset without a start leaves the open list empty. No constraint is set either, since no edge
  // gets as far as needing a cost.
  noStart.Reset();
  EXPECT_EQ(0u, noStart.GetOpenList()->GetCount());
  noStart.RunVertices();
  EXPECT_TRUE(noStart.IsFinished());
  EXPECT_TRUE(noStart.visited.empty());

  // A memory below the graph's vertex slots would write past the per-vertex
  // arrays: such a graph gives no result.
  RecordingAstar small;
  // There are two places for a graph of four vertices. The start, vertex 1, would fit by itself,
  // but the size of the whole graph decides.
  ASSERT_TRUE(small.SetMemory(2));
  small.SetConstraint(&lengths);
  small.SetGraph(g);
  small.SetStartVertex(g->GetVertex(1));
  small.RunVertices();
  EXPECT_TRUE(small.IsFinished());
  EXPECT_TRUE(small.visited.empty());
}

TEST_F(TraversalTest, AstarMemoryComesFromTheManagersGraphs) {
  // The definition gives no TraversalAstarMemory, so the size is taken from the graph: a 3 by 2
  // grid has 6 vertices, the memory expected below.
  ASSERT_NE(nullptr, MakeAgentWorld(BlockedGrid(3, 2, {}),
                                    "<Traversal>flee<Class>CFleeingTraversal</Class><InstanceCount>2</InstanceCount>"
                                    "</Traversal>",
                                    ""));
  EXPECT_EQ(2u, IdleTraversals("flee"));
  // A borrowed traversal has to be returned; the idle count at the end is 2 again only because of
  // that.
  Nav::CSmartGraphTraversal* borrowed = Manager()->BorrowTraversal(Manager()->FindTraversalData("flee"));
  ASSERT_NE(nullptr, borrowed);
  Nav::CFleeingTraversal* flee = static_cast<Nav::CFleeingTraversal*>(borrowed);
  EXPECT_EQ(6u, flee->GetMemory());
  EXPECT_EQ(0, flee->GetPoolIndex());
  Manager()->ReturnTraversal(borrowed);
  EXPECT_EQ(2u, IdleTraversals("flee"));

  RecordingAstar withoutGraphs;
  // With null for both arguments there are no graphs to take a memory size from, so the call must
  // fail.
  EXPECT_FALSE(withoutGraphs.InitForGraphs(nullptr, nullptr));
}

TEST_F(TraversalTest, DebugDrawShowsOpenAndClosedItemsAndCollectedEdges) {
  SpatialGraphFixture chain;
  chain.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  chain.edges = {{0, 1}, {1, 2}};
  Nav::CSpatialGraph* g = GraphWorld(chain);
  ASSERT_NE(nullptr, g);
  Nav::CConstraintShortestPath lengths;
  RecordingAstar astar;
  ASSERT_TRUE(astar.SetMemory(4));
  astar.SetConstraint(&lengths);
  astar.SetGraph(g);
  astar.SetStartVertex(g->GetVertex(0));
  ASSERT_NE(nullptr, astar.StepVertex());
  ASSERT_NE(nullptr, astar.StepVertex());
  // Open: vertex 2 by edge 1-2; closed: 0 (no edge), 1 by edge 0-1.
  astar.DebugDraw();
  // One open and two closed items are drawn, the open one first: vertex 2 is point 0 in green, and
  // the closed points follow in red.
  ASSERT_EQ(3u, s_points.size());
  EXPECT_FLOAT_EQ(2.0f, s_points[0].from.x);
  EXPECT_EQ(std::vector<int>({92, 255, 92}),
            std::vector<int>({s_points[0].red, s_points[0].green, s_points[0].blue}));
  EXPECT_EQ(std::vector<int>({255, 92, 92}),
            std::vector<int>({s_points[1].red, s_points[1].green, s_points[1].blue}));
  // The start item was reached by no edge, so three items give only two lines.
  ASSERT_EQ(2u, s_lines.size());
  EXPECT_EQ(std::vector<int>({128, 255, 128}), std::vector<int>({s_lines[0].red, s_lines[0].green, s_lines[0].blue}));
  EXPECT_FLOAT_EQ(1.0f, s_lines[0].from.x);
  EXPECT_FLOAT_EQ(2.0f, s_lines[0].to.x);
  EXPECT_EQ(std::vector<int>({255, 128, 128}), std::vector<int>({s_lines[1].red, s_lines[1].green, s_lines[1].blue}));

  // Lines from the first drawing would otherwise be counted with the next one. The points are not
  // checked again and can stay.
  s_lines.clear();
  RecordingPropagation propagation;
  ASSERT_TRUE(propagation.SetCapacity(4));
  propagation.SetGraph(g);
  propagation.SetStart(g->GetVertex(0));
  // Steps until nothing is left, so that both edges have been collected; the array still holds
  // them for drawing after the search has ended.
  while (propagation.StepEdge()) {
  }
  propagation.DebugDraw();
  ASSERT_EQ(2u, s_lines.size());
  for (const DrawCall& line : s_lines)
    EXPECT_EQ(std::vector<int>({255, 255, 255}), std::vector<int>({line.red, line.green, line.blue}));
}

// ---- budgets

class BudgetTest : public TraversalTest {};

// Puts one task that allows three steps a frame through three run loops: for an entity, for a team
// and for neither. A search that runs out of budget must keep its state and go on from there in a
// later frame.
TEST_F(BudgetTest, PerEntityRunStopsAtTheBudgetResumesAndResetsPriorityWhenDone) {
  SpatialGraphFixture chain;
  for (int i = 0; i < 8; ++i) chain.vertices.push_back({static_cast<float>(i), 0, 0});
  for (uint32_t i = 0; i + 1 < 8; ++i) chain.edges.push_back({i, i + 1});
  ASSERT_NE(nullptr, MakeAgentWorld(chain, "", AgentTask("Expand", 3), "10"));
  // A clock that stands still leaves the number of calls as the only limit, so the counts below do
  // not depend on elapsed time.
  WorldTestClock::s_stepPerReading = 0.0f;
  PathTestEntity* entity = AddAgentEntity("runner", Nav::CVector(0, 0, 0), "");
  ASSERT_NE(nullptr, entity);
  Nav::CTimeManager* time = Nav::GetCurrentTimeManager();
  const int32_t task = time->FindAperiodicTask("Expand");
  // The task number is used as an array index in the lambda below, so a negative one has to stop
  // the test here.
  ASSERT_GE(task, 0);
  // Looks the record up on each call, so it gives the value at that moment.
  auto priority = [&]() { return time->GetEntityRecord(entity->GetIndex())->accumulatedPriority[task]; };

  Nav::CConstraintShortestPath lengths;
  RecordingAstar astar;
  ASSERT_TRUE(astar.SetMemory(16));
  astar.SetConstraint(&lengths);
  astar.SetGraph(Grid());
  astar.SetAperiodicTask(task);
  astar.SetStartVertex(Grid()->GetVertex(0));

  time->StartFrame(0.1f);
  astar.RunVerticesForEntity(entity);
  EXPECT_EQ(3u, astar.visited.size());
  EXPECT_FALSE(astar.IsFinished());
  // Refused for the rest of the frame: no step, more priority.
  const float before = priority();
  astar.RunVerticesForEntity(entity);
  EXPECT_EQ(3u, astar.visited.size());
  EXPECT_GT(priority(), before);

  int frames = 1;
  // The bound of 10 ends the loop should the search never finish.
  while (!astar.IsFinished() && frames < 10) {
    time->StartFrame(0.1f);
    const size_t seen = astar.visited.size();
    astar.RunVerticesForEntity(entity);
    EXPECT_LE(astar.visited.size() - seen, 3u);
    ++frames;
  }
  EXPECT_TRUE(astar.IsFinished());
  EXPECT_EQ(8u, astar.visited.size());
  // The frames visit 3, 3 and 2 vertices. The third frame has a call left over, which finds
  // nothing open and so finishes the search in that same frame.
  EXPECT_EQ(3, frames);
  // The priority gathered through refusals is dropped once the work is done.
  EXPECT_EQ(0.0f, priority());

  // The team loop too, with the members' priority reset once finished.
  Nav::CTeam* team = Nav::CTeam::Create(2, "runners");
  ASSERT_NE(nullptr, team);
  ASSERT_TRUE(team->AddEntity(entity));
  RecordingAstar together;
  ASSERT_TRUE(together.SetMemory(16));
  together.SetConstraint(&lengths);
  together.SetGraph(Grid());
  together.SetAperiodicTask(task);
  together.SetStartVertex(Grid()->GetVertex(0));
  for (int frame = 0; frame < 3; ++frame) {
    time->StartFrame(0.1f);
    together.RunVerticesForTeam(team);
    // The expected totals are 3, 6 and 8.
    EXPECT_EQ(std::min<size_t>(8, 3 * (frame + 1)), together.visited.size());
    EXPECT_EQ(frame == 2, together.IsFinished());
    // The priority must reach zero in the same frame as the search finishes, and not in either of
    // the two frames before.
    EXPECT_EQ(frame == 2, priority() == 0.0f);
  }
  // The test created the team and deletes it itself; the entity goes on living, so it is taken out
  // first.
  team->RemoveEntity(entity);
  delete team;

  // The plain loop obeys the call count too.
  RecordingAstar plain;
  ASSERT_TRUE(plain.SetMemory(16));
  plain.SetConstraint(&lengths);
  plain.SetGraph(Grid());
  plain.SetAperiodicTask(task);
  plain.SetStartVertex(Grid()->GetVertex(0));
  time->StartFrame(0.1f);
  plain.RunVertices();
  // No entity or team is passed, yet the task set above still limits the run to three vertices.
  EXPECT_EQ(3u, plain.visited.size());
}

// ---- hiding

class HidingTest : public TraversalTest {
protected:
  // A line of vertices x = 0..5, a hide agent "hider" at x = 1 with a
  // dangerous point at x = -1, and a hiding traversal from the pool.
  void SetUpLine() {
    ASSERT_NE(nullptr, MakeAgentWorld(BlockedGrid(6, 1, {}),
                                      "<Traversal>hide<Class>CHidingTraversal</Class></Traversal>",
                                      AgentTask("CHideAgent::SearchHidingPlaces")));
    // The agent refers to the traversal pool by the name given above, so the two strings have to
    // agree.
    hider = AddAgentEntity("hider", Nav::CVector(1, 0, 0),
                           "<Agent><Class>CHideAgent</Class><TraversalConfig>hide</TraversalConfig><Graph>grid"
                           "</Graph><MaxDangerousPoints>2</MaxDangerousPoints></Agent>");
    ASSERT_NE(nullptr, hider);
    agent = static_cast<Nav::CHideAgent*>(BrainOf(hider)->GetAgent(&Nav::g_CHideAgentRecord));
    ASSERT_NE(nullptr, agent);
    ASSERT_TRUE(agent->AddDangerousPoint(Nav::CVector(-1, 0, 0)));
    traversal = static_cast<Nav::CHidingTraversal*>(Manager()->BorrowTraversal(Manager()->FindTraversalData("hide")));
    ASSERT_NE(nullptr, traversal);
    // The definition has no MaxEdgeCount, so this is the default here, whereas the plain
    // propagation in the tests above starts with room for nothing.
    EXPECT_EQ(100u, traversal->GetCapacity());
  }
  void TearDown() override {
    // The pointer is still null if the set-up stopped early. The traversal goes back to its pool
    // before the base class takes its turn.
    if (traversal) Manager()->ReturnTraversal(traversal);
    TraversalTest::TearDown();
  }
  // Sets every input again before running, so one test can search several times under changed
  // sights or locks. Returns -1 when no place was found.
  int32_t Search() {
    traversal->SetAgent(agent);
    traversal->SetGraph(Grid());
    traversal->SetVisibility(Nav::HidingPointSeesPlace, hider, Nav::HidingEntitySeesPlace, hider);
    traversal->SetStart(VertexAt(1, 0));
    // RunForAgent returns true when the search is done. The bound of 50 makes a search that never
    // ends fail the test and not hang it.
    for (int i = 0; i < 50 && !traversal->RunForAgent(); ++i) {
    }
    EXPECT_TRUE(traversal->IsFinished());
    return traversal->GetFoundId();
  }
  PathTestEntity* hider = nullptr;
  Nav::CHideAgent* agent = nullptr;
  Nav::CHidingTraversal* traversal = nullptr;
};

TEST_F(HidingTest, FirstHiddenVertexInPropagationOrderOrNone) {
  SetUpLine();
  s_blocked = CrossesWall;
  // The danger at x = -1 and the hider at x = 1 both stand in front of the wall at 2.5. Vertices
  // 0, 1 and 2 are therefore in sight, and 3 is the first one behind the wall; 4 and 5 are hidden
  // too but come later.
  EXPECT_EQ(static_cast<int32_t>(VertexAt(3, 0)->GetId()), Search());
  Nav::CVertex* found = nullptr;
  ASSERT_TRUE(traversal->GetFoundVertex(&found));
  EXPECT_EQ(VertexAt(3, 0), found);
  // Every test went through the line of sight with the hider's own point,
  // and the ray-cast callback (which writes its hit point) was never used.
  EXPECT_FALSE(s_sights.empty());
  EXPECT_EQ(0, s_rayCasts);
  // The search tests other places for the hider, but the hider itself must be where it was before.
  EXPECT_FLOAT_EQ(1.0f, hider->GetPosition().x);

  // All visible: finished without a result.
  s_blocked = [](const PathTestSight&) { return false; };
  EXPECT_EQ(-1, Search());
  Nav::CVertex* none = nullptr;
  EXPECT_FALSE(traversal->GetFoundVertex(&none));
}

TEST_F(HidingTest, LocksOfOthersBlockAPlaceOwnLocksNever) {
  SetUpLine();
  s_blocked = CrossesWall;
  Nav::CPointLockManager* locks =
      static_cast<Nav::CPointLockManager*>(m_world->GetService(&Nav::g_CPointLockManagerRecord));
  ASSERT_NE(nullptr, locks);
  ASSERT_NE(nullptr, locks->Lock(hider, Nav::CVector(3, 0, 0), 0.0f));
  EXPECT_EQ(static_cast<int32_t>(VertexAt(3, 0)->GetId()), Search());
  // Released so that from here on only the other entity's locks can count.
  locks->ReleaseEntityLocks(hider);

  PathTestEntity* other = AddAgentEntity("other", Nav::CVector(5, 0, 0), "");
  ASSERT_NE(nullptr, other);
  // Widths 0.5 + 0.5: a lock 0.9 away takes the place, one 1.0 away not.
  ASSERT_NE(nullptr, locks->Lock(other, Nav::CVector(3, 0, 0.9f), 0.0f));
  // The lock takes x = 3, as 0.9 is less than 1.0. Vertex 4 is the square root of 1 + 0.81, about
  // 1.35, away from it and stays free.
  EXPECT_EQ(static_cast<int32_t>(VertexAt(4, 0)->GetId()), Search());
  locks->ReleaseEntityLocks(other);
  ASSERT_NE(nullptr, locks->Lock(other, Nav::CVector(3, 0, 1.0f), 0.0f));
  // At a distance of exactly 1.0 the two widths only touch. The comparison is strict, so the place
  // is free again.
  EXPECT_EQ(static_cast<int32_t>(VertexAt(3, 0)->GetId()), Search());
}

// ---- fleeing

struct FleeChoiceCase {
  // Appears in failure messages through SCOPED_TRACE, since all cases share one loop.
  const char* name;
  SpatialGraphFixture graph;
  Nav::CVector entity;
  // The danger stands on the x axis, with y and z at 0.
  float dangerX;
  // -1: no result (stay); otherwise the x of the chosen vertex.
  float chosenX;
};

class FleeingTest : public TraversalTest {
protected:
  // Sets out only once the world and the entity exist. The danger radius of 5 given here is the
  // base of every score worked out in the tests below.
  Nav::CFleeAgent* MakeFleeWorld(const SpatialGraphFixture& graph, const Nav::CVector& at, PathTestEntity** out) {
    if (!MakeAgentWorld(graph, "<Traversal>flee<Class>CFleeingTraversal</Class></Traversal>",
                        AgentTask("CFleeAgent::ComputeDestination") +
                            "<Periodic Name=\"CFleeAgent::CheckDangerVisible\"><Period>0</Period></Periodic>"))
      return nullptr;
    PathTestEntity* entity = AddAgentEntity("fleer", at,
                                            "<Agent><Class>CFleeAgent</Class><TraversalConfig>flee</TraversalConfig>"
                                            "<Graph>grid</Graph><DangerRadius>5</DangerRadius><StopWhenHidden>no"
                                            "</StopWhenHidden></Agent>");
    if (!entity) return nullptr;
    *out = entity;
    return static_cast<Nav::CFleeAgent*>(BrainOf(entity)->GetAgent(&Nav::g_CFleeAgentRecord));
  }
};

SpatialGraphFixture FleeLine(int count) {
  SpatialGraphFixture line = BlockedGrid(static_cast<uint32_t>(count), 1, {});
  // Replaces the coverage that came with the grid; the hand-made pair of vertices further down
  // uses the same value.
  line.coverage = 1.0f;
  return line;
}

TEST_F(FleeingTest, ScoresDeadEndsWorstAndFarPlacesByDistance) {
  PathTestEntity* entity = nullptr;
  Nav::CFleeAgent* agent = MakeFleeWorld(FleeLine(11), Nav::CVector(4, 0, 0), &entity);
  ASSERT_NE(nullptr, agent);
  PathTestEntity* danger = AddAgentEntity("danger", Nav::CVector(0, 0, 0), "");
  ASSERT_NE(nullptr, danger);
  ASSERT_TRUE(agent->AddDangerousEntity(danger));
  // Made directly and not borrowed from the pool, because scoring needs only the agent with its
  // entity and dangers.
  Nav::CFleeingTraversal flee;
  flee.SetAgent(agent);
  // At the entity, 4 from the danger: (25 - 16) / 25; a dead end is 1.
  EXPECT_FLOAT_EQ(9.0f / 25.0f, flee.FleeScore(Nav::CVector(4, 0, 0), 2));
  // The place is the same as above and only the second argument differs: 1 makes it a dead end,
  // whatever the distance to the danger.
  EXPECT_FLOAT_EQ(1.0f, flee.FleeScore(Nav::CVector(4, 0, 0), 1));
  // Beyond the radius from the entity: plus the radii beyond the first.
  EXPECT_FLOAT_EQ(0.0f + (10.0f / 5.0f - 1.0f), flee.FleeScore(Nav::CVector(4, 0, 10), 2));
  // A dangerous point counts only inside its own radius.
  ASSERT_TRUE(agent->AddDangerousPoint(Nav::CVector(4, 0, 1), 0.5f));
  // The new point is 1 away but has a radius of only 0.5, so the score stays as it was.
  EXPECT_FLOAT_EQ(9.0f / 25.0f, flee.FleeScore(Nav::CVector(4, 0, 0), 2));
  ASSERT_TRUE(agent->AddDangerousPoint(Nav::CVector(4, 0, 2), 3.0f));
  // This point is 2 away, inside its radius of 3. It scores (25 - 4) / 25, measured by the danger
  // radius of 5 and not by its own 3. The worst danger counts alone: added to the 9 / 25 from the
  // entity, the result would be 30 / 25.
  EXPECT_FLOAT_EQ(21.0f / 25.0f, flee.FleeScore(Nav::CVector(4, 0, 0), 2));
}

TEST_F(FleeingTest, NoDangerInReachGivesNoResultAtOnceAndResetsPriority) {
  PathTestEntity* entity = nullptr;
  Nav::CFleeAgent* agent = MakeFleeWorld(FleeLine(11), Nav::CVector(9, 0, 0), &entity);
  ASSERT_NE(nullptr, agent);
  PathTestEntity* danger = AddAgentEntity("danger", Nav::CVector(0, 0, 0), "");
  // The danger is 9 away and the danger radius is 5, so it is out of reach.
  ASSERT_TRUE(agent->AddDangerousEntity(danger));
  Nav::CTimeManager* time = Nav::GetCurrentTimeManager();
  const int32_t task = agent->GetAperiodicTask();
  // Raises the priority first, so that the reset can be seen afterwards.
  time->AccumulateEntityTaskPriority(task, entity);
  ASSERT_GT(time->GetEntityRecord(entity->GetIndex())->accumulatedPriority[task], 0.0f);
  const uint64_t steps = Nav::CFleeingTraversal::s_stepCount;
  ASSERT_TRUE(agent->ComputeDestination());
  EXPECT_TRUE(agent->HasDestination());
  // A destination that is present but null means that the choice has been made and it is to stay.
  EXPECT_EQ(nullptr, agent->GetDestination());
  // An unchanged step count shows that the answer came without expanding a single vertex.
  EXPECT_EQ(steps, Nav::CFleeingTraversal::s_stepCount);
  EXPECT_EQ(0.0f, time->GetEntityRecord(entity->GetIndex())->accumulatedPriority[task]);
  // The traversal must be idle in its pool again even when there was nothing to search.
  EXPECT_EQ(1u, IdleTraversals("flee"));
}

TEST_F(FleeingTest, ChoosesStayingTheStartOrTheBestPlace) {
  SpatialGraphFixture pair;
  pair.vertices = {{0, 0, 0}, {1, 0, 0}};
  // One edge each way gives each vertex a single outgoing edge, which makes both of them dead
  // ends.
  pair.edges = {{0, 1}, {1, 0}};
  pair.coverage = 1.0f;
  // In the stay case the entity is 1.5 from the danger and scores (25 - 2.25) / 25 = 0.91, below
  // 1. In the start case its spot scores (25 - 21.16) / 25, about 0.15, and vertex 5 scores 0. In
  // the best case the spot and the start vertex both score 24 / 25, and x = 5 is the first vertex
  // at the full radius from the danger.
  const FleeChoiceCase cases[] = {
      // Both vertices are dead ends (score 1): staying is better.
      {"stay", pair, Nav::CVector(0.5f, 0, 0), -1.0f, -1.0f},
      // The start vertex, out of the danger radius, beats the entity's spot.
      {"start", FleeLine(11), Nav::CVector(4.6f, 0, 0), 0.0f, 5.0f},
      // Start and spot alike: the best place of the expansion.
      {"best", FleeLine(11), Nav::CVector(1, 0, 0), 0.0f, 5.0f},
  };
  for (const FleeChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    PathTestEntity* entity = nullptr;
    // Each case gets its own world, so no danger or destination is carried over from the case
    // before.
    Nav::CFleeAgent* agent = MakeFleeWorld(c.graph, c.entity, &entity);
    ASSERT_NE(nullptr, agent);
    PathTestEntity* danger = AddAgentEntity("danger", Nav::CVector(c.dangerX, 0, 0), "");
    ASSERT_NE(nullptr, danger);
    ASSERT_TRUE(agent->AddDangerousEntity(danger));
    // One call need not finish the search, so it is repeated, but no more than five times.
    for (int i = 0; i < 5 && !agent->HasDestination(); ++i) ASSERT_TRUE(agent->ComputeDestination());
    ASSERT_TRUE(agent->HasDestination());
    // The vertices in these cases have x of 0 or more, so a negative value is free to stand for
    // staying.
    if (c.chosenX < 0.0f) {
      EXPECT_EQ(nullptr, agent->GetDestination());
    } else {
      ASSERT_NE(nullptr, agent->GetDestination());
      EXPECT_FLOAT_EQ(c.chosenX, agent->GetDestination()->x);
    }
    // However the choice ends, the traversal must be back in its pool.
    EXPECT_EQ(1u, IdleTraversals("flee"));
  }
}

}  // namespace
