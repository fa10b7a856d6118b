// The flat wander agent: destinations drawn from the kernel's seeded random
// source near the entity, preferring those ahead, else over the whole graph.
#include <gtest/gtest.h>

#include <string>

#include "kernel/ai/wayfind/agents/wanderagent.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/random.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "tests/kernel/ai/wayfind/agents/agenttestkit.h"

namespace {

// Both the replay in a test and the agent's own choice start from this seed, so they see the same
// sequence of random numbers. Reseed directly before each of the two, because any draw in between
// shifts the sequence.
const uint32_t kWanderTestSeed = 4242;

// Builds a small world with one wandering entity and recomputes, outside the agent, what its
// random draws should give. MakeWanderer has to succeed before CubeIds or WholeGraphDraw is
// called, since those look up the graph and entity it sets up.
class WanderAgentTest : public AgentWorldTest {
protected:
  // A frozen wanderer at (5, 0, 5) facing +z on an 11 x 11 grid with its
  // find-nearest data.
  Nav::CWanderAgent* MakeWanderer(const std::string& children) {
    if (!MakeAgentWorld(BlockedGrid(11, 11, {}), "", "")) return nullptr;
    Nav::CFindNearestData* nearest = new Nav::CFindNearestData(Grid());
    // Compute runs first and its failure skips the registration. The data is deleted here only
    // when one of the two fails; once AddGraphData has accepted it, the fixture leaves it to the
    // manager.
    if (!nearest->Compute() || !Manager()->AddGraphData(Grid(), &Nav::g_CFindNearestDataRecord, nearest)) {
      delete nearest;
      return nullptr;
    }
    m_wanderer = AddAgentEntity("wanderer", Nav::CVector(5, 0, 5),
                                "<Agent><Class>CWanderAgent</Class><Graph>grid</Graph>" + children + "</Agent>");
    if (!m_wanderer) return nullptr;
    // The entity has to stay at (5, 0, 5), because CubeIds reads its current position and must
    // query the same cube as the agent.
    m_wanderer->frozen = true;
    return static_cast<Nav::CWanderAgent*>(m_wanderer->GetBrain()->GetAgent(&Nav::g_CWanderAgentRecord));
  }
  // The vertex ids of the cube around the wanderer, as the agent sees them.
  std::vector<uint32_t> CubeIds(float halfSize) {
    Nav::CSpatialGraph* graph = Manager()->FindGraph("grid");
    Nav::CFindNearestData* nearest =
        static_cast<Nav::CFindNearestData*>(Manager()->GetGraphData(graph, &Nav::g_CFindNearestDataRecord));
    const uint32_t* ids = nullptr;
    // Without the find-nearest data the count is 0 and ids stays null, which gives an empty
    // vector. The tests catch that with their check on the number of ids.
    const uint32_t count = nearest ? nearest->QueryCube(m_wanderer->GetPosition(), halfSize, &ids) : 0;
    return std::vector<uint32_t>(ids, ids + count);
  }
  // The vertex a draw over the whole graph gives after the seed.
  Nav::CVector WholeGraphDraw() {
    Nav::CSpatialGraph* graph = Manager()->FindGraph("grid");
    Nav::SeedKernelRandom(kWanderTestSeed);
    // The cast to unsigned comes before the modulo, so a negative random value could not give a
    // negative index. The expected vertex matches only while the agent reduces its draw in the
    // same way.
    return graph->GetVertex(static_cast<uint32_t>(Nav::KernelRandom()) % graph->GetVertexCount())->GetPosition();
  }

  // Set by MakeWanderer and null until then. It is also null after an AddAgentEntity that failed.
  PathTestEntity* m_wanderer = nullptr;
};

// Checks that the destination point and the destination vertex both lie at the expected place; y
// is not compared. The ASSERT leaves just this helper, so the calling test goes on after it.
void ExpectWanderPoint(const Nav::CVector& expected, Nav::CWanderAgent* agent) {
  ASSERT_NE(nullptr, agent->GetDestinationVertex());
  EXPECT_FLOAT_EQ(expected.x, agent->GetDestination().GetPoint().x);
  EXPECT_FLOAT_EQ(expected.z, agent->GetDestination().GetPoint().z);
  EXPECT_FLOAT_EQ(expected.x, agent->GetDestinationVertex()->GetPosition().x);
  EXPECT_FLOAT_EQ(expected.z, agent->GetDestinationVertex()->GetPosition().z);
}

TEST_F(WanderAgentTest, KeysDefaultsAndLimits) {
  Nav::CWanderAgent* agent = MakeWanderer("");
  ASSERT_NE(nullptr, agent);
  EXPECT_FLOAT_EQ(45.0f, agent->GetNextDestRadius());
  EXPECT_EQ(5, agent->GetNextDestNbPoints());
  // The angle is given in degrees in the definition and held in radians: 45 degrees is pi / 4,
  // about 0.7853982.
  EXPECT_NEAR(0.7853982f, agent->GetNextDestAngle(), 1e-6f);
  struct Case {
    const char* children;
    bool ok;
    float radius;
    int points;
    float angleDegrees;
  };
  // A negative radius becomes 0. The number of points wraps at 256, so 256 gives 0 and 261 gives
  // 5. An angle of 181 is refused in favour of the default 45, while 180 is still taken. Empty
  // Speed and NextDestRadius elements leave the defaults, but an empty or unknown Graph and an
  // unknown key make Init fail.
  const Case cases[] = {
      {"<NextDestRadius>-3</NextDestRadius>", true, 0.0f, 5, 45.0f},
      {"<NextDestNbPoints>256</NextDestNbPoints>", true, 45.0f, 0, 45.0f},
      {"<NextDestNbPoints>261</NextDestNbPoints>", true, 45.0f, 5, 45.0f},
      {"<NextDestAngle>181</NextDestAngle>", true, 45.0f, 5, 45.0f},
      {"<NextDestAngle>180</NextDestAngle><Speed/><NextDestRadius/>", true, 45.0f, 5, 180.0f},
      {"<Graph/>", false, 0, 0, 0},
      {"<Graph>nowhere</Graph>", false, 0, 0, 0},
      {"<Other>1</Other>", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    // A second agent on the same brain is initialised directly, so the return value of Init can be
    // checked without building another world.
    Nav::CWanderAgent other(m_wanderer->GetBrain());
    ASSERT_EQ(c.ok, other.Init(LoadDefinition(std::string("<Agent>") + c.children + "</Agent>")));
    if (!c.ok) continue;
    EXPECT_FLOAT_EQ(c.radius, other.GetNextDestRadius());
    EXPECT_EQ(c.points, other.GetNextDestNbPoints());
    EXPECT_NEAR(c.angleDegrees * 0.017453292f, other.GetNextDestAngle(), 1e-5f);
    // Without graph it is not valid.
    EXPECT_FALSE(other.IsValid());
  }
  EXPECT_TRUE(agent->IsValid());
}

// With an angle of 180 degrees no direction is ruled out, so the first vertex drawn from the cube
// has to be the destination.
TEST_F(WanderAgentTest, AngleOneEightyTakesTheFirstDraw) {
  Nav::CWanderAgent* agent = MakeWanderer("<NextDestAngle>180</NextDestAngle><NextDestRadius>2</NextDestRadius>");
  ASSERT_NE(nullptr, agent);
  const std::vector<uint32_t> ids = CubeIds(2.0f);
  // With a single id the modulo would pick it whatever was drawn, and the comparison would say
  // nothing about the random source.
  ASSERT_GT(ids.size(), 1u);
  Nav::SeedKernelRandom(kWanderTestSeed);
  const uint32_t first = ids[static_cast<uint32_t>(Nav::KernelRandom()) % ids.size()];
  Nav::SeedKernelRandom(kWanderTestSeed);
  agent->ChooseDestination();
  ExpectWanderPoint(Manager()->FindGraph("grid")->GetVertex(first)->GetPosition(), agent);
}

TEST_F(WanderAgentTest, AngleZeroTakesTheFirstDrawStraightAhead) {
  Nav::CWanderAgent* agent =
      MakeWanderer("<NextDestAngle>0</NextDestAngle><NextDestRadius>2</NextDestRadius><NextDestNbPoints>60"
                   "</NextDestNbPoints>");
  ASSERT_NE(nullptr, agent);
  const std::vector<uint32_t> ids = CubeIds(2.0f);
  ASSERT_GT(ids.size(), 1u);
  Nav::CSpatialGraph* graph = Manager()->FindGraph("grid");
  // Replays the draws: the first one straight ahead (x 5, z above 5) wins.
  Nav::SeedKernelRandom(kWanderTestSeed);
  // The agent tries at most as many draws as there are candidates, even when more points are asked
  // for. With 25 ids in the cube, for example, the replay stops after 25 draws and not after 60.
  const uint32_t draws = ids.size() < 60 ? static_cast<uint32_t>(ids.size()) : 60;
  // This point is not on the grid. It stays in place when no draw hits, and the check on z after
  // the loop then stops the test.
  Nav::CVector expected(-1, -1, -1);
  for (uint32_t i = 0; i < draws; ++i) {
    const Nav::CVector p = graph->GetVertex(ids[static_cast<uint32_t>(Nav::KernelRandom()) % ids.size()])->GetPosition();
    // The entity faces +z from (5, 0, 5), so an angle of 0 leaves the vertices with the same x and
    // a larger z. Its own vertex at z 5 does not count as ahead.
    if (p.x == 5.0f && p.z > 5.0f) {
      expected = p;
      break;
    }
  }
  // Shows that the seed really produced a vertex ahead. A changed seed or grid that gives none
  // fails here, not in the comparison with the agent's choice.
  ASSERT_GE(expected.z, 6.0f);
  Nav::SeedKernelRandom(kWanderTestSeed);
  agent->ChooseDestination();
  ExpectWanderPoint(expected, agent);
}

TEST_F(WanderAgentTest, FewCandidatesOrNoneDrawOverTheWholeGraph) {
  struct Case {
    const char* children;
  };
  // The radius of -1 is held as 0, which shrinks the cube to the entity's own position. The 256
  // points wrap to 0, so no draw is made from the cube at all.
  const Case cases[] = {
      {"<NextDestRadius>-1</NextDestRadius>"},
      {"<NextDestNbPoints>256</NextDestNbPoints>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    Nav::CWanderAgent* agent = MakeWanderer(c.children);
    ASSERT_NE(nullptr, agent);
    const Nav::CVector expected = WholeGraphDraw();
    // WholeGraphDraw has used up the first number after the seed, so the source is reseeded for
    // the agent to draw that same number.
    Nav::SeedKernelRandom(kWanderTestSeed);
    agent->ChooseDestination();
    ExpectWanderPoint(expected, agent);
  }
}

TEST_F(WanderAgentTest, ReachingTheDestinationChoosesTheNextAndReleasesTheLock) {
  Nav::CWanderAgent* agent = MakeWanderer("<NextDestAngle>180</NextDestAngle><NextDestRadius>1</NextDestRadius>");
  ASSERT_NE(nullptr, agent);
  m_wanderer->frozen = false;
  int arrivals = 0;
  // By the time HasArrived is seen, the agent already has its next destination. The point it was
  // heading for must therefore be remembered before each step.
  Nav::CVector last = agent->GetDestination().GetPoint();
  // At most 200 steps of 0.1 are run, 20 time units in all, so a wanderer that gets stuck ends the
  // loop and fails the count of arrivals.
  for (int i = 0; i < 200 && arrivals < 3; ++i) {
    Step(0.1f);
    EXPECT_TRUE(BrainOf(m_wanderer)->lastAnswer);
    if (agent->HasArrived()) {
      ++arrivals;
      Nav::CPointLockManager* locks =
          static_cast<Nav::CPointLockManager*>(m_world->GetService(&Nav::g_CPointLockManagerRecord));
      // The tiny radius limits the query to a lock on the reached point itself. Finding none is
      // fine, and so is a lock held by another owner.
      Nav::CPointLock* lock = locks->BeginQuery(last, 0.0001f);
      EXPECT_TRUE(lock == nullptr || lock->owner != m_wanderer);
    }
    last = agent->GetDestination().GetPoint();
  }
  EXPECT_EQ(3, arrivals);
}

}  // namespace
