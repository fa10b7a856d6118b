// The hiding, fleeing and wander traversals on hand-made chains: where
// each search ends and what it keeps.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/ai/wayfind/hierarchical/hierarchicalwander.h"
#include "kernel/ai/wayfind/hierarchical/placetraversals.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/random.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "tests/kernel/ai/wayfind/hierarchical/traversaltestkit.h"

namespace {

// Dangers listed by the test.
struct TestDangers : public Nav::IHierarchicalDangerSource {
  // An index outside the list returns false and writes nothing, so a reader counting up from 0
  // learns where the list ends.
  bool ReadDangerousEntity(int32_t index, Nav::CEntity** entity, float* squaredRadius) const override {
    if (index < 0 || index >= static_cast<int32_t>(entities.size())) return false;
    *entity = entities[static_cast<size_t>(index)];
    // The radius output is optional. An entity danger reports the largest finite float here,
    // unlike a point danger, which carries its own value.
    if (squaredRadius) *squaredRadius = 3.4028235e38f;
    return true;
  }
  bool ReadDangerousPoint(int32_t index, Nav::CVector* point, float* squaredRadius) const override {
    if (index < 0 || index >= static_cast<int32_t>(points.size())) return false;
    *point = points[static_cast<size_t>(index)].first;
    if (squaredRadius) *squaredRadius = points[static_cast<size_t>(index)].second;
    return true;
  }
  std::vector<Nav::CEntity*> entities;
  // Each point is paired with its squared radius, so 4.0f means a radius of 2.
  std::vector<std::pair<Nav::CVector, float>> points;
};

// A wall along x = 5: the line of sight is blocked when it crosses it.
bool WallBlocks(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int, float, Nav::CEntity*) {
  // The product is negative only when the two ends lie strictly on opposite sides. From x = 0 to
  // 6.5 it is -5 * 1.5 = -7.5, blocked; from 0 to 3.5 it is -5 * -1.5 = 7.5, clear. An end exactly
  // on the wall gives 0 and is not blocked.
  return (from.GetPoint().x - 5.0f) * (to.GetPoint().x - 5.0f) < 0.0f;
}

// Nodes 1..4 along x at 0.5, 3.5, 6.5 and 9.5 (z = 1), linked in order.
HierGenDatabase Line() {
  return HandMadeDatabase({{1, 0.5f, 0, 1}, {2, 3.5f, 0, 1}, {3, 6.5f, 0, 1}, {4, 9.5f, 0, 1}},
                          {{1, 2}, {2, 3}, {3, 4}});
}

// Adds to the shared traversal fixture a lookup of the lock manager and a complete hiding search.
// It also takes the line of sight callback out of the kernel state after each test.
class PlaceTraversalTest : public HierarchicalTraversalTest {
protected:
  void TearDown() override {
    // The callback sits in the shared kernel state, so it is cleared before the base fixture tears
    // down; otherwise WallBlocks could stay in force beyond the test that set it.
    Nav::GetKernelState().params.lineOfSight = nullptr;
    HierarchicalTraversalTest::TearDown();
  }
  Nav::CPointLockManager* Locks() const {
    // The service exists because MakeTraversalWorld lists a CPointLockManager among the global
    // services; call this only after that world was made.
    return static_cast<Nav::CPointLockManager*>(m_world->GetService(&Nav::g_CPointLockManagerRecord));
  }
  // Runs a new traversal from node 1 on every call, so nothing carries over between calls but the
  // locks and the line of sight. Returns the node found, or -1 when the search ends without a
  // place.
  int32_t Hide(const TestDangers& dangers) {
    Nav::CHierarchicalHidingTraversal traversal;
    EXPECT_TRUE(Configure(&traversal, TraversalKeys()));
    // Begin restarts the traversal after this line, so the search relies on a restart leaving the
    // danger source in place.
    traversal.SetDangerSource(&dangers);
    EXPECT_TRUE(Begin(&traversal, 1));
    EXPECT_GT(RunToEnd(&traversal), 0);
    int32_t node = -1;
    Nav::CVector position;
    return traversal.GetResult(&node, &position) ? node : -1;
  }
};

TEST_F(PlaceTraversalTest, HidingStopsAtTheFirstUnseenNodeNotLockedByAnother) {
  ASSERT_NE(nullptr, MakeTraversalWorld(Line(), 1000, "0"));
  Nav::GetKernelState().params.lineOfSight = WallBlocks;
  TestDangers none;
  EXPECT_EQ(1, Hide(none)) << "no danger: the start node";
  TestDangers dangers;
  // Seen from x = 0, nodes 1 (0.5) and 2 (3.5) are on the near side of the wall at 5, and node 3
  // (6.5) is the first beyond it.
  dangers.points.push_back({Nav::CVector(0, 0, 1), 0.0f});
  EXPECT_EQ(3, Hide(dangers)) << "the first node behind the wall";
  // Another entity's lock on node 3 sends the search on; the searcher's own does not.
  Nav::CEntity* other = AddRecordingEntity(m_world, "other", "<_x/>");
  ASSERT_NE(nullptr, other);
  ASSERT_NE(nullptr, Locks()->Lock(m_searcher, Nav::CVector(6.5f, 0, 1), 100.0f));
  EXPECT_EQ(3, Hide(dangers));
  Locks()->ReleaseEntityLocks(m_searcher);
  // The lock at 6.9 is 0.4 from node 3 but 2.6 from node 4, so only node 3 is taken and the search
  // moves on to node 4.
  ASSERT_NE(nullptr, Locks()->Lock(other, Nav::CVector(6.9f, 0, 1), 100.0f));
  EXPECT_EQ(4, Hide(dangers)) << "locked within OneMeter";
  // Without a line of sight every danger sees every node: no place.
  Locks()->ReleaseEntityLocks(other);
  Nav::GetKernelState().params.lineOfSight = nullptr;
  EXPECT_EQ(-1, Hide(dangers));
}

TEST_F(PlaceTraversalTest, FleeingKeepsTheSafestNodeFirstOfEqualsAndStopsBelowTheAcceptableDanger) {
  ASSERT_NE(nullptr, MakeTraversalWorld(Line(), 1000, "0"));
  // The default level: 1 inside a finite radius, else 1 / (d / OM + 1).
  const Nav::CPointWrapper place(Nav::CVector(0, 0, 0));
  // The radius test is strict: at distance 2 the square is 4, equal to the squared radius, so the
  // point counts as outside and gives 1 / (2 + 1). At 1.9 the square is 3.61 and the level is the
  // full 1.
  EXPECT_FLOAT_EQ(1.0f / 3.0f, Nav::HierarchicalDangerPointLevel(Nav::CVector(2, 0, 0), 4.0f, place));
  EXPECT_FLOAT_EQ(1.0f, Nav::HierarchicalDangerPointLevel(Nav::CVector(1.9f, 0, 0), 4.0f, place));
  EXPECT_FLOAT_EQ(0.25f, Nav::HierarchicalDangerPointLevel(Nav::CVector(3, 0, 0), 4.0f, place));
  struct Case {
    Nav::CVector danger;
    float acceptable;
    int32_t result;
    // The number of nodes expanded tells a search that stopped early from one that went through
    // the whole chain.
    size_t expanded;
  };
  // With the danger at 0.5 the nodes are 0, 3, 6 and 9 away. With it at 5.0 they are 4.5, 1.5, 1.5
  // and 4.5 away, so the two middle ones fall inside the radius of 2 and get level 1.
  const Case cases[] = {
      // Levels 1, 0.25, 1/7, 0.1: the last is the safest.
      {Nav::CVector(0.5f, 0, 1), 0.0f, 4, 4},
      // 1/7 is below 0.2: the search ends there.
      {Nav::CVector(0.5f, 0, 1), 0.2f, 3, 3},
      // Nodes 1 and 4 tie (1 / 5.5): the first is kept.
      {Nav::CVector(5.0f, 0, 1), 0.0f, 1, 4},
  };
  for (const Case& c : cases) {
    // Gives 5, 5.2 and 50, a different label for each case.
    SCOPED_TRACE(c.danger.x * 10 + c.acceptable);
    TestDangers dangers;
    dangers.points.push_back({c.danger, 4.0f});
    ExpansionLog<Nav::CHierarchicalFleeingTraversal> traversal;
    ASSERT_TRUE(Configure(&traversal, TraversalKeys()));
    // The steps of Begin are written out here because a restart puts the acceptable danger back to
    // 0; the threshold has to be set after it.
    traversal.Restart();
    traversal.SetDangerSource(&dangers);
    traversal.SetThresholdDangerLevel(c.acceptable);
    // A level above 1 must leave the value set just before untouched.
    traversal.SetThresholdDangerLevel(1.5f);
    EXPECT_FLOAT_EQ(c.acceptable, traversal.GetAcceptableDanger()) << "out of range: ignored";
    traversal.SetContext(m_context);
    traversal.SetEntity(m_searcher);
    traversal.SetStartNode(1, nullptr);
    ASSERT_TRUE(traversal.Start(Nav::CVector(0, -1, 0), Nav::CVector(10, 1, 10), 1, 0));
    ASSERT_GT(RunToEnd(&traversal), 0);
    int32_t node = -1;
    Nav::CVector position;
    ASSERT_TRUE(traversal.GetResult(&node, &position));
    EXPECT_EQ(c.result, node);
    EXPECT_EQ(c.expanded, traversal.expanded.size());
  }
  // A larger graph restarts the search the fleeing way: the acceptable
  // danger falls back to 0 and the result is forgotten.
  Nav::CHierarchicalFleeingTraversal traversal;
  traversal.SetThresholdDangerLevel(0.5f);
  traversal.SetStartNode(1, nullptr);
  traversal.OnGraphChanged();
  EXPECT_EQ(0.0f, traversal.GetAcceptableDanger());
  int32_t node = -1;
  Nav::CVector position;
  EXPECT_FALSE(traversal.GetResult(&node, &position));
}

TEST_F(PlaceTraversalTest, WanderEndsBeyondItsDistanceAndARandomMarginDrawnFromTheKernelSource) {
  // Nodes 15, 18, 21 and 24 m from the searcher at the origin.
  ASSERT_NE(nullptr, MakeTraversalWorld(HandMadeDatabase({{1, 15, 0, 0}, {2, 18, 0, 0}, {3, 21, 0, 0}, {4, 24, 0, 0}},
                                                         {{1, 2}, {2, 3}, {3, 4}}, 30.0f),
                                        1000, "0"));
  ASSERT_FLOAT_EQ(0.0f, m_searcher->GetPosition().x);
  // Counts the endings by node id; element 0 stays unused because the ids start at 1.
  int endsAt[5] = {0, 0, 0, 0, 0};
  // Enough seeds are tried for both possible endings to turn up, which the tallies after the loop
  // require.
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    Nav::CHierarchicalWanderTraversal traversal;
    ASSERT_TRUE(Configure(&traversal, TraversalKeys() + "<WanderDistance>15</WanderDistance>"));
    EXPECT_FLOAT_EQ(15.0f, traversal.GetWanderDistance());
    traversal.Restart();
    traversal.SetContext(m_context);
    traversal.SetEntity(m_searcher);
    traversal.SetDirectional(true);
    traversal.SetStartNode(1, nullptr);
    ASSERT_TRUE(traversal.Start(Nav::CVector(0, -1, 0), Nav::CVector(30, 1, 30), 1, 0));
    // One draw per expanded node: margin = draw % (15 / 3 + 1).
    Nav::SeedKernelRandom(seed);
    // The first draw belongs to node 1, which no margin can make the end: 15 is not beyond 15 + 0.
    // The second belongs to node 2, where 18 > 15 + margin holds for 0, 1 and 2. Node 3 always
    // ends the search, as 21 exceeds even 15 + 5.
    Nav::KernelRandom();
    const int32_t second = Nav::KernelRandom() % 6;
    // Seeding again lets the search draw the very numbers just previewed. A draw added between
    // here and the run would shift them and break the prediction.
    Nav::SeedKernelRandom(seed);
    ASSERT_EQ(1, RunToEnd(&traversal));
    Nav::CPointWrapper result;
    Nav::CAttachedUID uid;
    // The node id comes back through the attached uid, so it is attached before GetResult fills
    // the point.
    result.AttachPointInfo(&uid);
    ASSERT_TRUE(traversal.GetResult(result));
    EXPECT_EQ(second < 3 ? 2 : 3, uid.GetUID()) << "18 m ends the search only under a margin of 0-2";
    ++endsAt[uid.GetUID()];
  }
  EXPECT_EQ(0, endsAt[1]) << "15 m never ends it";
  EXPECT_GT(endsAt[2], 0);
  EXPECT_GT(endsAt[3], 0);
  EXPECT_EQ(0, endsAt[4]) << "21 m always does";
}

TEST_F(PlaceTraversalTest, WanderKeysAndAHugeDistance) {
  ASSERT_NE(nullptr, MakeTraversalWorld(Line(), 1000, "0"));
  struct Case {
    const char* keys;
    float distance;
    float cosine;
  };
  // A negative distance is refused and the default of 15 stays. The cosine is that of half the
  // angle: 120 gives cos 60 = 0.5, and -180 gives cos 90 = 0, the sign making no difference.
  const Case cases[] = {
      {"", 15.0f, 0.25f},
      {"<WanderDistance>-3</WanderDistance>", 15.0f, 0.25f},
      {"<WanderDistance>4</WanderDistance><WanderPropagationAngle>120</WanderPropagationAngle>", 4.0f, 0.5f},
      {"<WanderPropagationAngle>-180</WanderPropagationAngle>", 15.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Nav::CHierarchicalWanderTraversal traversal;
    ASSERT_TRUE(Configure(&traversal, TraversalKeys() + c.keys));
    EXPECT_FLOAT_EQ(c.distance, traversal.GetWanderDistance());
    EXPECT_NEAR(c.cosine, traversal.GetPropagationCosine(), 1e-6f);
  }
  // A distance beyond any integer: the margin's truncation is clamped, so
  // no node ends the search and the best scored one is kept.
  ExpansionLog<Nav::CHierarchicalWanderTraversal> traversal;
  ASSERT_TRUE(Configure(&traversal, TraversalKeys() + "<WanderDistance>1e30</WanderDistance>"));
  ASSERT_TRUE(Begin(&traversal, 1));
  ASSERT_EQ(1, RunToEnd(&traversal));
  Nav::CPointWrapper result;
  Nav::CAttachedUID uid;
  result.AttachPointInfo(&uid);
  ASSERT_TRUE(traversal.GetResult(result));
  // All four nodes were expanded, so the search ended because the chain ran out, not because of
  // the distance.
  EXPECT_EQ(4u, traversal.expanded.size());
  EXPECT_NE(1, uid.GetUID()) << "the start scores 0";
  EXPECT_GT(traversal.GetBestScore(), 0.0f);
}

}  // namespace
