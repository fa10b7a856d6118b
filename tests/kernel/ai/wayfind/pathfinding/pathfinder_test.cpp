// The flat path finder on grid worlds: following paths, replanning, the
// stop latch, accidents, truncated paths, sliced and deferred searches,
// skipped frames, configuration, the move output and the strategies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/pointmapper.h"
#include "kernel/ai/wayfind/pathfinding/pathfinderstrategies.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/pathfinding/pathfindertestkit.h"

namespace {

// A wall across x = 10 from z = 0 to z = 15: routes from the left half to
// the right half go round its end.
std::vector<std::pair<int, int>> PathTestWall() {
  // Both ends count, so cells z = 0 to 15 are blocked. On a grid 20 deep that leaves z = 16 to 19
  // as the only way across, and z = 16 the cheapest.
  std::vector<std::pair<int, int>> wall;
  for (int z = 0; z <= 15; ++z) wall.push_back({10, z});
  return wall;
}

// The length of the path the finder holds, node to node.
float HeldPathLength(const Nav::CPathFinder& finder) {
  // Sums straight segments between neighbouring nodes. The test i + 1 < nodeCount gives 0 for a
  // path of no node or one node without reading past the end. Only nodes held count, so a
  // truncated path yields the length of its stored part.
  float length = 0.0f;
  for (int32_t i = 0; i + 1 < finder.path.nodeCount; ++i)
    length += Nav::PointDistance(finder.path.positions[i], finder.path.positions[i + 1]);
  return length;
}

class PathFinderTest : public PathWorldTest {};

// Checks the search and the following separately: the planned length is compared with an
// independent brute-force cost, then the entity is stepped to the goal while its real track is
// measured against the same 43 m.
TEST_F(PathFinderTest, AnEntityFollowsTheShortestRouteRoundTheWallToItsGoal) {
  const SpatialGraphFixture grid = BlockedGrid(20, 20, PathTestWall());
  ASSERT_NE(nullptr, MakePathWorld(grid));
  PathTestEntity* mover = AddMover("m", Nav::CVector(2, 0, 2), "<Graph>grid</Graph>");
  ASSERT_NE(nullptr, mover);
  Nav::CPathFinder* finder = PathFinderOf(mover);
  ASSERT_NE(nullptr, finder);
  mover->goal = Nav::CVector(17, 0, 2);
  Step();
  ASSERT_TRUE(mover->lastAnswer);
  EXPECT_EQ(1, finder->GetPathStatus());
  // Vertices are numbered z * 20 + x, so the start (2, 2) is vertex 42 and the goal (17, 2) is
  // vertex 57.
  const std::vector<double> costs = BruteForceCosts(grid, 2 * 20 + 2);
  EXPECT_NEAR(costs[2 * 20 + 17], HeldPathLength(*finder), 1e-4) << "the path the A* found is a shortest one";
  // The 43 is worked out by hand: 15 steps in x, 14 up from z = 2 to z = 16 and 14 back down. It
  // guards against a grid whose wall is missing, where the brute force and the search would agree
  // on 15.
  EXPECT_NEAR(43.0, costs[2 * 20 + 17], 1e-9) << "round the wall's end at z = 16";
  float travelled = 0.0f;
  Nav::CVector last = mover->GetPosition();
  // The frame limit keeps the loop finite if the entity gets stuck; the check after the loop then
  // reports it.
  for (int frame = 0; frame < 600 && !finder->HasReachedGoal(); ++frame) {
    Step();

    ASSERT_TRUE(mover->lastAnswer) << "frame " << frame;
    travelled += Nav::PointDistance(last, mover->GetPosition());
    last = mover->GetPosition();
    const Nav::CVector& at = mover->GetPosition();
    // The entity may be within half a metre of x = 10 only beyond z = 15, which is past the last
    // blocked cell. A cut through the wall fails in the very frame it happens.
    ASSERT_TRUE(std::fabs(at.x - 10.0f) > 0.5f || at.z > 15.0f) << "never through the wall, frame " << frame;
  }
  EXPECT_TRUE(finder->HasReachedGoal());
  EXPECT_LE(Nav::PointDistance(mover->GetPosition(), mover->goal), 0.5f);
  EXPECT_LT(travelled, 43.0f * 1.05f) << "it follows the path, not a detour";
  // The visit count is used only for comparison: the same value before and after a frame means
  // that no search ran in it, a different one means that one did. The other tests use it in the
  // same way.
  const uint64_t visits = SearchVisits();
  Step();
  EXPECT_TRUE(finder->HasReachedGoal());
  EXPECT_EQ(visits, SearchVisits()) << "an arrived entity searches no more";
}

// The goal is shifted twice, once below and once above the threshold, and the planned goal is read
// back to see which position the path finder still holds.
TEST_F(PathFinderTest, AGoalMovedLessThanDistMinNewGoalKeepsThePathAndFartherReplans) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 20, {})));
  PathTestEntity* mover = AddMover("m", Nav::CVector(2, 0, 2), "<Graph>grid</Graph>");
  ASSERT_NE(nullptr, mover);
  Nav::CPathFinder* finder = PathFinderOf(mover);
  mover->goal = Nav::CVector(17, 0, 2);
  // Two frames let the first path be found and followed before the count is taken, so that a later
  // change can only come from moving the goal.
  Step();
  Step();
  const uint64_t visits = SearchVisits();
  const Nav::CVertex* goalVertex = finder->goalVertex;
  ASSERT_EQ(VertexAt(17, 2), goalVertex);
  mover->goal = Nav::CVector(16.6f, 0, 2);
  Step();
  EXPECT_EQ(visits, SearchVisits()) << "0.4 m keeps the path";
  EXPECT_EQ(17.0f, finder->searchGoal.x);
  // The planned goal is still x = 17, so this move counts as 0.6 m although it lies 1.0 m from the
  // goal set before. Of the vertices, 18 is now nearer than 17 (0.4 m against 0.6 m), hence the
  // new goal vertex.
  mover->goal = Nav::CVector(17.6f, 0, 2);
  Step();
  EXPECT_NE(visits, SearchVisits()) << "0.6 m searches again";
  EXPECT_EQ(17.6f, finder->searchGoal.x);
  EXPECT_EQ(VertexAt(18, 2), finder->goalVertex);
}

// Reaching the goal is a state with two thresholds: it is entered at 0.5 m or nearer and left only
// beyond 1.0 m. Between the two the previous answer stands, which keeps an entity at the border
// from flickering.
TEST_F(PathFinderTest, TheStopConditionLatchesFromTheGoalDistanceUntilTheExitDistance) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 20, {})));
  PathTestEntity* mover = AddMover("m", Nav::CVector(5, 0, 5), "<Graph>grid</Graph>");
  ASSERT_NE(nullptr, mover);
  Nav::CPathFinder* finder = PathFinderOf(mover);
  // With the entity frozen, its distance to the goal is what the test places, not what a move of
  // its own makes of it.
  mover->frozen = true;
  mover->goal = Nav::CVector(5, 0, 5.6f);
  Step();
  EXPECT_FALSE(finder->HasReachedGoal()) << "0.6 m off: not yet";
  // The order of the rows matters, as each builds on the latch left by the one before. 0.9 m
  // appears twice with opposite answers: first after an arrival at 0.5 m, then after the exit at
  // 1.05 m. Exactly 1.0 m still counts as arrived.
  const struct {
    float offset;
    bool reached;
  } walk[] = {{0.5f, true}, {0.9f, true}, {1.0f, true}, {1.05f, false}, {0.9f, false}, {0.4f, true}};
  for (const auto& step : walk) {
    mover->Place(Nav::CVector(5, 0, 5.6f - step.offset));
    Step();
    EXPECT_EQ(step.reached, finder->HasReachedGoal()) << "at " << step.offset;
  }
  // The last row left the entity arrived at 0.4 m, so this reads the action of a frame with a
  // latched stop.
  Nav::CActionAttribute* speed = mover->GetBrain()->GetAction()->GetAttribute(&Nav::g_CActionSpeedRecord, true);
  EXPECT_FALSE(speed->IsSet()) << "arrived: the action stays cleared";
}

// Displaces a moving entity and holds it there, so that its real motion no longer matches the
// planned one, then waits for the search that this brings about.
TEST_F(PathFinderTest, AFrozenEntityRaisesTheAccidentAndReplansFromWhereItStands) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 20, {}), "0", "", 0.0f, 500.0f));
  PathTestEntity* mover = AddMover("m", Nav::CVector(2, 0, 2), "<Graph>grid</Graph>");
  ASSERT_NE(nullptr, mover);
  Nav::CPathFinder* finder = PathFinderOf(mover);
  ASSERT_NE(nullptr, finder);
  mover->goal = Nav::CVector(17, 0, 12);
  for (int frame = 0; frame < 25; ++frame) Step();
  ASSERT_FALSE(finder->accident) << "moving as promised";
  // The start vertex is still that of the first search, so no replanning took place in the 25
  // undisturbed frames and a later change of it must come from the accident.
  ASSERT_EQ(VertexAt(2, 2), finder->startVertex);
  mover->frozen = true;
  // The yaw is kept, so only the position is disturbed. The spot is off the grid points on
  // purpose: (6.1, 2.9) lies nearest to vertex (6, 3), which identifies the new start without
  // doubt.
  mover->Place(Nav::CVector(6.1f, 0, 2.9f), mover->GetAngles().yaw);
  bool raised = false;
  const uint64_t visits = SearchVisits();
  // Ends with the first frame that searched, so the checks below see the path finder just after
  // the replanning and not some frames further along the path.
  for (int frame = 0; frame < 20 && SearchVisits() == visits; ++frame) {
    Step();
    raised = raised || finder->accident;
  }
  EXPECT_NE(visits, SearchVisits()) << "the accident forces a search";
  EXPECT_EQ(VertexAt(6, 3), finder->startVertex) << "from where it stands";
  EXPECT_EQ(6.0f, finder->path.positions[0].x);
  EXPECT_EQ(3.0f, finder->path.positions[0].z);
  // Index 1 is allowed as well as 0, because the frame that searches may already have moved on
  // from the first node.
  EXPECT_LE(finder->pathIndex, 1) << "following the new path from its start";
  EXPECT_FALSE(finder->accident) << "the new path resets the check";
}

// The goal is farther than one path can hold, so it must be reached through a chain of partial
// paths. The test checks that each new search comes late enough and that it replaces a truncated
// path.
TEST_F(PathFinderTest, ATruncatedPathIsSearchedAgainWithinItsLastTwoNodes) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 20, {})));
  PathTestEntity* mover = AddMover("m", Nav::CVector(0, 0, 18), "<Graph>grid</Graph><MaxPathSize>5</MaxPathSize>");
  ASSERT_NE(nullptr, mover);
  Nav::CPathFinder* finder = PathFinderOf(mover);
  mover->goal = Nav::CVector(11, 0, 18);
  Step();
  // Vertices x = 0 to 11 along z = 18 make 12 nodes, of which the path stores the first 5.
  ASSERT_EQ(1, finder->path.truncated) << "12 nodes do not fit in 5";
  ASSERT_EQ(5, finder->path.nodeCount);
  // Starts at 1 for the search made by the step above.
  int searches = 1;
  for (int frame = 0; frame < 300 && !finder->HasReachedGoal(); ++frame) {
    // These values are taken before the step, since a search within it overwrites the path and its
    // index.
    const int32_t indexBefore = finder->pathIndex;
    const int32_t countBefore = finder->path.nodeCount;
    const bool truncatedBefore = finder->path.truncated;
    const uint64_t visits = SearchVisits();
    Step();
    if (SearchVisits() == visits) continue;
    ++searches;
    EXPECT_TRUE(truncatedBefore);
    // With 5 nodes held this asks for an index of 3 or more at the time of replanning. An earlier
    // search would throw away usable path.
    EXPECT_GE(indexBefore + 2, countBefore) << "replanned within the last two nodes";
  }
  EXPECT_TRUE(finder->HasReachedGoal());
  // Five nodes span 4 m at most, so the 11 m to the goal cannot be covered by fewer than three
  // paths, even if each began where the last one ended.
  EXPECT_GE(searches, 3);
}

// Makes the clock itself advance with each reading, so the search uses up its share of time in the
// same way on every machine and has to be resumed over several frames.
TEST_F(PathFinderTest, WithAvoidCpuPeaksASearchSpansFramesWithoutMoving) {
  // A frame budget of 20 ms, the search's share 2 ms; every clock reading
  // takes a millisecond.
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 20, PathTestWall()), "20",
                                   "<Tpf>2</Tpf><MaxCall>50</MaxCall>"));
  PathTestEntity* mover = AddMover("m", Nav::CVector(2, 0, 2), "<Graph>grid</Graph><AvoidCpuPeaks>1</AvoidCpuPeaks>");
  ASSERT_NE(nullptr, mover);
  Nav::CPathFinder* finder = PathFinderOf(mover);
  mover->goal = Nav::CVector(17, 0, 2);
  // Switched on only after the world and the entity exist, so their creation does not run on the
  // ticking clock.
  WorldTestClock::s_stepPerReading = 0.001f;
  int framesSearching = 0;
  for (int frame = 0; frame < 200; ++frame) {
    Step(0.1f, 0.0f);
    // Status 0 means that no path is decided yet. The loop leaves with the first other status, be
    // it 1 for a path or 2 for no route, and the check below tells which.
    if (finder->GetPathStatus() != 0) break;
    ++framesSearching;
    // An unfinished search is not a failure: the decision still answers true, only with a speed of
    // 0.
    EXPECT_TRUE(mover->lastAnswer);
    EXPECT_EQ(0.0f, mover->appliedSpeed) << "no move while searching";
    EXPECT_EQ(2.0f, mover->GetPosition().x);
  }
  // The step is static and would outlast this test, so it goes back to 0. The loop above uses no
  // ASSERT, which would return early and skip this line.
  WorldTestClock::s_stepPerReading = 0.0f;
  EXPECT_GE(framesSearching, 2) << "the search was cut into slices";
  EXPECT_EQ(1, finder->GetPathStatus());
  // Compared with the same 43 m as the unsliced search, which shows that stopping and resuming
  // loses nothing.
  EXPECT_NEAR(43.0f, HeldPathLength(*finder), 1e-4) << "and still found the shortest route";
  EXPECT_GT(finder->GetConstraintInfo(Nav::g_CConstraintShortestPathRecord.GetIndex())->sampleCount, 0u);
}

// First lets a path be planned with budget to spare, then moves the goal while each frame starts
// with its budget used up, and finally gives the time back.
TEST_F(PathFinderTest, ADeferredEntityKeepsToThePlannedGoalUntilTheBudgetAllowsASearch) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 20, {}), "10", "<Tpf>10</Tpf><MaxCall>10</MaxCall>"));
  PathTestEntity* mover = AddMover("m", Nav::CVector(2, 0, 2), "<Graph>grid</Graph>");
  ASSERT_NE(nullptr, mover);
  Nav::CPathFinder* finder = PathFinderOf(mover);
  mover->goal = Nav::CVector(12, 0, 2);
  for (int frame = 0; frame < 5; ++frame) Step();
  ASSERT_EQ(1, finder->GetPathStatus());
  // The new goal lies in +z while the old path runs along +x, so the direction of movement shows
  // which of the two goals is being followed.
  mover->goal = Nav::CVector(2, 0, 15);
  const uint64_t visits = SearchVisits();
  for (int frame = 0; frame < 5; ++frame) {
    const float x = mover->GetPosition().x;
    Step(0.1f, 1.0f);  // the frame's budget is spent before anyone thinks
    EXPECT_EQ(0, finder->GetPathStatus()) << "deferred";
    EXPECT_FALSE(finder->HasReachedGoal());
    EXPECT_EQ(12.0f, finder->goal.x) << "the planned goal stays in use";
    EXPECT_GT(mover->GetPosition().x, x) << "still heading along the old path";
  }
  EXPECT_EQ(visits, SearchVisits());
  // The first frame with budget does it all: it searches, takes over the new goal and reports the
  // path as found.
  Step();
  EXPECT_NE(visits, SearchVisits());
  EXPECT_EQ(15.0f, finder->goal.z);
  EXPECT_EQ(1, finder->GetPathStatus());
}

// Compares a frame in which the entity decides nothing with ordinary ones: the skipped frame does
// no search itself, but the next decision starts from nothing.
TEST_F(PathFinderTest, AFrameWithoutADecisionResetsThePath) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 20, {})));
  PathTestEntity* mover = AddMover("m", Nav::CVector(2, 0, 2), "<Graph>grid</Graph>");
  ASSERT_NE(nullptr, mover);
  Nav::CPathFinder* finder = PathFinderOf(mover);
  ASSERT_NE(nullptr, finder);
  mover->goal = Nav::CVector(12, 0, 2);
  Step();
  Step();
  // The conditional gives 0 when the index is -1 and -1 otherwise, so this passes exactly when the
  // path index is not -1.
  EXPECT_EQ(-1, finder->pathIndex == -1 ? 0 : -1) << "a path is followed";
  uint64_t visits = SearchVisits();
  Step();
  EXPECT_EQ(visits, SearchVisits()) << "a path in hand is followed";
  mover->skipThink = true;
  Step();
  mover->skipThink = false;
  // The count is not taken anew here. Both this check and the one after the next step compare with
  // the value from before the skipped frame, which pins the search to the second of the two
  // frames.
  EXPECT_EQ(visits, SearchVisits());
  Step();
  EXPECT_NE(visits, SearchVisits()) << "the path was reset, so it is searched again";
  EXPECT_TRUE(mover->lastAnswer);
  EXPECT_EQ(1, finder->GetPathStatus());
}

// Covers the case where the search runs to its end without reaching the goal, as opposed to one
// that is merely unfinished or deferred.
TEST_F(PathFinderTest, NoRouteMakesTheDecisionFailWithStatusTwoAndAClearedAction) {
  std::vector<std::pair<int, int>> wall;
  // The wall fills z = 0 to 10, the whole depth of the 11 by 11 grid, so its two halves have no
  // connection.
  for (int z = 0; z < 11; ++z) wall.push_back({5, z});
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(11, 11, wall)));
  PathTestEntity* mover = AddMover("m", Nav::CVector(1, 0, 1), "<Graph>grid</Graph>");
  ASSERT_NE(nullptr, mover);
  mover->goal = Nav::CVector(8, 0, 5);
  Step();
  // Unlike a search still in progress, which answers true with status 0, a search without a result
  // makes the decision answer false.
  EXPECT_FALSE(mover->lastAnswer);
  EXPECT_EQ(2, PathFinderOf(mover)->GetPathStatus());
  EXPECT_FALSE(PathFinderOf(mover)->GetOwnAction()->GetAttribute(&Nav::g_CActionSpeedRecord, true)->IsSet());
}

// ---- configuration

TEST_F(PathFinderTest, ConfigurationKeysAreScaledWrappedAndRefusedAsTheyShould) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(4, 4, {})));
  // The angle is wrapped by a single turn, not reduced fully: 400 becomes 40 and -10 becomes 350,
  // but 800 becomes 440 and stays above 360.
  const struct {
    const char* value;
    float angle;
  } angles[] = {{"400", 40.0f}, {"-10", 350.0f}, {"800", 440.0f}, {"90", 90.0f}};
  int n = 0;
  for (const auto& row : angles) {
    PathTestEntity* mover = AddMover(("a" + std::to_string(n++)).c_str(), Nav::CVector(),
                                     std::string("<MaxDeltaAngle>") + row.value + "</MaxDeltaAngle>");
    ASSERT_NE(nullptr, mover);
    EXPECT_EQ(row.angle, PathFinderOf(mover)->maxDeltaAngle) << row.value;
  }
  // One configuration for several rules. The exit distance follows DistGoal at 0.5 m beyond it, a
  // negative smoothing speed ends up as 20, and the unknown key _note is accepted because of its
  // underscore, while the unknown Colour in the list below is refused.
  PathTestEntity* mover = AddMover("d", Nav::CVector(),
                                   "<DistGoal>2</DistGoal><SmoothingSpeed>-1</SmoothingSpeed><Graph>grid</Graph>"
                                   "<FindVertex>NearestVertex</FindVertex><_note>x</_note>");
  Nav::CPathFinder* finder = PathFinderOf(mover);
  ASSERT_NE(nullptr, finder);
  EXPECT_EQ(2.0f, finder->GetGoalDistance());
  EXPECT_EQ(2.5f, finder->GetGoalExitDistance());
  EXPECT_EQ(20.0f, finder->smoothingSpeed);
  EXPECT_EQ(Nav::NearestVertex, finder->findVertex);
  EXPECT_EQ(Grid(), finder->graph);
  // No MaxPathSize is given in this configuration, so this is the default capacity.
  EXPECT_EQ(50u, finder->path.capacity);
  EXPECT_EQ(2.0f, finder->GetSpeed()) << "2 x OneMeter without a max speed";
  // Strategy names are matched with their case, so nearestvertex is refused although NearestVertex
  // was accepted above. A refused value costs the entity its path finder but not its existence,
  // which is why the loop expects a mover without one.
  const char* refused[] = {"<FindVertex>nearestvertex</FindVertex>", "<Graph>nosuch</Graph>",
                           "<UpdateTorsoRotate>maybe</UpdateTorsoRotate>", "<MaxPathSize>-1</MaxPathSize>",
                           "<Colour>red</Colour>", "<DisableDA>sometimes</DisableDA>", "<DistStop/>"};
  for (const char* xml : refused) {
    PathTestEntity* refusing = AddMover("r", Nav::CVector(), xml);
    ASSERT_NE(nullptr, refusing);
    EXPECT_EQ(nullptr, PathFinderOf(refusing)) << xml;
  }
}

TEST_F(PathFinderTest, TheAttributeChecksAndTheMissingDefaultAvoidanceFailInit) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(4, 4, {})));
  // An action must offer exactly one way to turn (rotate or steering) and exactly one way to set
  // the pace (speed or acceleration). The rows show two valid pairs, then a doubled attribute of
  // each kind, then a missing one of each kind.
  const struct {
    std::vector<const Nav::CActionAttributeClass*> attributes;
    bool builds;
  } actions[] = {
      {{&Nav::g_CActionRotateRecord, &Nav::g_CActionSpeedRecord}, true},
      {{&Nav::g_CActionSteeringRecord, &Nav::g_CActionAccelerationRecord}, true},
      {{&Nav::g_CActionRotateRecord, &Nav::g_CActionSteeringRecord, &Nav::g_CActionSpeedRecord}, false},
      {{&Nav::g_CActionRotateRecord, &Nav::g_CActionSpeedRecord, &Nav::g_CActionAccelerationRecord}, false},
      {{&Nav::g_CActionSpeedRecord}, false},
      {{&Nav::g_CActionRotateRecord}, false},
  };
  int n = 0;
  for (const auto& row : actions) {
    // Must be set before the entity is added, because the path finder checks the action's
    // attributes while it is being built.
    PathTestAction::s_attributes = row.attributes;
    PathTestEntity* mover = AddMover(("e" + std::to_string(n++)).c_str(), Nav::CVector(), "");
    ASSERT_NE(nullptr, mover);
    EXPECT_EQ(row.builds, PathFinderOf(mover) != nullptr) << "row " << n;
  }
  // Back to a pair that is known to build, so a null path finder below can only come from the
  // option under test.
  PathTestAction::s_attributes = {&Nav::g_CActionRotateRecord, &Nav::g_CActionSpeedRecord};
  EXPECT_EQ(nullptr, PathFinderOf(AddMover("gap", Nav::CVector(), "<DisableDA>no</DisableDA>")))
      << "the default gap avoidance needs the world's gap manager";
  EXPECT_EQ(nullptr, PathFinderOf(AddMover("opt", Nav::CVector(), "<FindVertex>NearestVertexOpt</FindVertex>")))
      << "NearestVertexOpt needs the graph's find-nearest data";
}

// ---- move output

class PathMoveTest : public PathWorldTest {
protected:
  // Builds the world on the first call only; later calls add another entity under a fresh name to
  // the same world. Tests that need other action attributes must set them before calling this.
  // m_mover then refers to the newest entity, not to those of earlier calls.
  Nav::CPathFinder* Finder(float maxDeltaAngle, float yaw) {
    if (!m_world && !MakePathWorld(BlockedGrid(4, 4, {}))) return nullptr;
    PathTestEntity* mover = AddMover(("m" + std::to_string(m_count++)).c_str(), Nav::CVector(),
                                     "<MaxDeltaAngle>" + std::to_string(maxDeltaAngle) + "</MaxDeltaAngle>");
    if (!mover) return nullptr;
    mover->SetYaw(yaw);
    m_mover = mover;
    return PathFinderOf(mover);
  }
  // Turns a yaw into the direction vector that a move carries. The angle may lie outside one turn,
  // which the steering test uses with 190 degrees.
  static Nav::Move MoveToward(float yaw, float speed) {
    Nav::Move move = {};
    Nav::CAngles angles;
    angles.yaw = yaw;
    Nav::AnglesToDirection(angles, move.direction);
    move.speed = speed;
    return move;
  }

  PathTestEntity* m_mover = nullptr;
  int m_count = 0;
};

// The cast holds because the record asked for is the one that belongs to the class. Use it only
// when the action was set up with a rotate attribute.
float RotateOf(Nav::CPathFinder* finder) {
  return static_cast<Nav::CActionRotate*>(finder->GetOwnAction()->GetAttribute(&Nav::g_CActionRotateRecord, true))
      ->GetValue();
}

float SpeedOf(Nav::CPathFinder* finder) {
  return static_cast<Nav::CActionSpeed*>(finder->GetOwnAction()->GetAttribute(&Nav::g_CActionSpeedRecord, true))
      ->GetValue();
}

// The turn is cut to the limit and the speed shrinks by limit / turn, so an entity that cannot
// turn fast enough does not run far off its way.
TEST_F(PathMoveTest, RotationIsLimitedToMaxDeltaAngleAndSlowsTheMoveInProportion) {
  Nav::CPathFinder* finder = Finder(30.0f, 20.0f);
  ASSERT_NE(nullptr, finder);
  // From yaw 20 to -70 the turn is -90, three times the limit of 30. The yaw therefore becomes 20
  // - 30 = -10 and the speed 3 x 30 / 90 = 1.
  Nav::Move move = MoveToward(20.0f - 90.0f, 3.0f);
  ASSERT_TRUE(finder->ApplyMove(move));
  EXPECT_NEAR(-10.0f, RotateOf(finder), 1e-4) << "yaw - 30";
  EXPECT_NEAR(1.0f, SpeedOf(finder), 1e-5) << "speed x 30 / 90";
  move = MoveToward(20.0f + 25.0f, 3.0f);
  ASSERT_TRUE(finder->ApplyMove(move));
  EXPECT_NEAR(45.0f, RotateOf(finder), 1e-3) << "within the limit: the direction's yaw";
  EXPECT_NEAR(3.0f, SpeedOf(finder), 1e-6);
  m_mover->CreateAttribute(&Nav::g_CEntityTorsoOrientationRecord);
  // Differs from the move's speed of 3 on purpose: a tenth of 4 is 0.4, a tenth of the move's
  // speed would be 0.3, so the result shows which one is used.
  finder->SetSpeed(4.0f);
  move = MoveToward(20.0f - 90.0f, 3.0f);
  ASSERT_TRUE(finder->ApplyMove(move));
  EXPECT_NEAR(0.4f, SpeedOf(finder), 1e-6) << "a tenth of the path finder's speed with a torso orientation";
}

// With a limit of 0 and no turn, the proportion used for larger turns has no defined value, so
// this case must pass the speed through untouched.
TEST_F(PathMoveTest, AZeroLimitWithNoTurnKeepsTheSpeed) {
  Nav::CPathFinder* finder = Finder(0.0f, 0.0f);
  ASSERT_NE(nullptr, finder);
  Nav::Move move = MoveToward(0.0f, 2.5f);
  ASSERT_TRUE(finder->ApplyMove(move));
  EXPECT_EQ(2.5f, SpeedOf(finder)) << "0 / 0 would have made it NaN";
  EXPECT_EQ(0.0f, RotateOf(finder));
}

TEST_F(PathMoveTest, SteeringIsTheTurnOverTheLimitClampedToOne) {
  PathTestAction::s_attributes = {&Nav::g_CActionSteeringRecord, &Nav::g_CActionSpeedRecord};
  Nav::CPathFinder* finder = Finder(40.0f, 0.0f);
  ASSERT_NE(nullptr, finder);
  // Fetches the attribute anew on each use, so every check reads what the latest ApplyMove wrote.
  auto steering = [&] {
    return static_cast<Nav::CActionSteering*>(finder->GetOwnAction()->GetAttribute(&Nav::g_CActionSteeringRecord, true))
        ->GetValue();
  };
  Nav::Move move = MoveToward(10.0f, 1.0f);
  ASSERT_TRUE(finder->ApplyMove(move));
  EXPECT_NEAR(0.25f, steering(), 1e-5);
  // -100 / 40 would be -2.5, which is clamped to -1. The sign is kept, so the entity steers to the
  // proper side.
  move = MoveToward(-100.0f, 1.0f);
  ASSERT_TRUE(finder->ApplyMove(move));
  EXPECT_EQ(-1.0f, steering());
  // The sign is the point here: without the wrap 190 / 40 would clamp to +1 and the entity would
  // take the long way round.
  move = MoveToward(190.0f, 1.0f);
  ASSERT_TRUE(finder->ApplyMove(move));
  EXPECT_EQ(-1.0f, steering()) << "190 degrees wraps to -170";
}

TEST_F(PathMoveTest, AZeroDirectionSetsOnlyTheSpeedAndAccelerationFollowsTheCurrentSpeed) {
  PathTestAction::s_attributes = {&Nav::g_CActionRotateRecord, &Nav::g_CActionAccelerationRecord};
  Nav::CPathFinder* finder = Finder(30.0f, 0.0f);
  ASSERT_NE(nullptr, finder);
  // Clears the action first, so that a rotate attribute found unset below proves that ApplyMove
  // did not write it.
  finder->GetOwnAction()->Reset();
  m_mover->SetCurrentSpeed(1.0f);
  Nav::Move move = {};
  move.speed = 2.0f;
  ASSERT_TRUE(finder->ApplyMove(move));
  EXPECT_FALSE(finder->GetOwnAction()->GetAttribute(&Nav::g_CActionRotateRecord, true)->IsSet());
  const Nav::CActionAcceleration* acceleration = static_cast<Nav::CActionAcceleration*>(
      finder->GetOwnAction()->GetAttribute(&Nav::g_CActionAccelerationRecord, true));
  EXPECT_TRUE(acceleration->IsSet());
  EXPECT_EQ(1.0f, acceleration->GetValue());
  // The difference to the current speed is only -0.5, yet the result is -1. Together with 1 for
  // the faster move and 0 for an equal speed, the three cases cover speeding up, slowing down and
  // holding.
  move.speed = 0.5f;
  ASSERT_TRUE(finder->ApplyMove(move));
  EXPECT_EQ(-1.0f, acceleration->GetValue());
  move.speed = 1.0f;
  ASSERT_TRUE(finder->ApplyMove(move));
  EXPECT_EQ(0.0f, acceleration->GetValue());
}

TEST_F(PathMoveTest, AFlyingEntityNeedsAVerticalSpeed) {
  Nav::CPathFinder* finder = Finder(90.0f, 0.0f);
  ASSERT_NE(nullptr, finder);
  Nav::CEntityCanFly* fly = static_cast<Nav::CEntityCanFly*>(m_mover->CreateAttribute(&Nav::g_CEntityCanFlyRecord));
  fly->SetValue(true);
  // The attribute is created after the path finder was built, so the test hands it over directly.
  finder->canFly = fly;
  Nav::Move move = {};
  // The direction has length 1, as 0.36 + 0.64 = 1. At speed 5 it splits into 5 x 0.6 = 3 upwards
  // and 5 x 0.8 = 4 over the ground.
  move.direction = Nav::CVector(0.0f, 0.6f, 0.8f);
  move.speed = 5.0f;
  EXPECT_FALSE(finder->ApplyMove(move));
  PathTestAction::s_attributes = {&Nav::g_CActionRotateRecord, &Nav::g_CActionSpeedRecord,
                                  &Nav::g_CActionVerticalSpeedRecord};
  // A second entity is needed, since the first was built with an action that has no vertical
  // speed. From here on m_mover is the new one.
  Nav::CPathFinder* flyer = Finder(90.0f, 0.0f);
  ASSERT_NE(nullptr, flyer);
  Nav::CEntityCanFly* wings = static_cast<Nav::CEntityCanFly*>(m_mover->CreateAttribute(&Nav::g_CEntityCanFlyRecord));
  wings->SetValue(true);
  flyer->canFly = wings;
  ASSERT_TRUE(flyer->ApplyMove(move));
  const Nav::CActionVerticalSpeed* vertical = static_cast<Nav::CActionVerticalSpeed*>(
      flyer->GetOwnAction()->GetAttribute(&Nav::g_CActionVerticalSpeedRecord, true));
  EXPECT_NEAR(3.0f, vertical->GetValue(), 1e-5);
  EXPECT_NEAR(4.0f, SpeedOf(flyer), 1e-5);
}

// ---- strategies

TEST_F(PathFinderTest, MovesSlowDownAtTheDistanceAndTheStopConditionIsInclusive) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(4, 4, {})));
  PathTestEntity* mover = AddMover("m", Nav::CVector(), "<DistGoalSlowDown>3</DistGoalSlowDown>");
  Nav::CPathFinder* finder = PathFinderOf(mover);
  ASSERT_NE(nullptr, finder);
  finder->position = Nav::CVector();
  finder->goal = Nav::CVector(3, 0, 0);
  Nav::Move move = {};
  ASSERT_TRUE(Nav::VisibleMove(finder, move, finder->goal));
  EXPECT_EQ(1.0f, move.speed) << "exactly at the slow-down distance: half of 2";
  EXPECT_EQ(1.0f, move.direction.x);
  // This point is not the path finder's goal, so the slow-down distance of 3 does not apply, and
  // 3.001 m away is well beyond the 1 m for intermediate targets. The 0.5 in y is there to show
  // that height is dropped from the direction.
  ASSERT_TRUE(Nav::VisibleMove(finder, move, Nav::CVector(3.001f, 0.5f, 0)));
  EXPECT_EQ(2.0f, move.speed) << "an intermediate target slows down at DistSlowDown (1)";
  EXPECT_EQ(0.0f, move.direction.y) << "a walker does not climb";
  // The horizontal part is 0.5 m, as 0.09 + 0.16 = 0.25, and the height difference is exactly 1.
  // Both sit on their limits, so this passes only if both comparisons include equality.
  finder->goalOffset = Nav::CVector(0.3f, 1.0f, 0.4f);
  EXPECT_TRUE(Nav::SimpleStopCondition(finder)) << "|dy| = MaxDeltaHeight and 0.5 m away";
  finder->goalOffset = Nav::CVector(0.3f, 1.01f, 0.4f);
  EXPECT_FALSE(Nav::SimpleStopCondition(finder));
  ASSERT_TRUE(Nav::StopAndRelaunchPath(finder, move, Nav::CVector(1, 0, 1)));
  EXPECT_EQ(0.0f, move.speed);
  EXPECT_EQ(1, finder->forceReplan);
}

bool PathTestBlockEverything(const PathTestSight&) { return true; }

// The blocked cell (2, 2) keeps its vertex but loses its edges, which makes the nearest vertex
// useless for a path. The strategies are told apart by what they return when that vertex, or the
// view to others, is ruled out.
TEST_F(PathFinderTest, VertexSearchesFallBackAsEachStrategySays) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(6, 6, {{2, 2}})));
  // The data is computed and registered before the entity is added, so the path finder can pick it
  // up while it is being built.
  Nav::CFindNearestData* data = new Nav::CFindNearestData(Grid());
  ASSERT_TRUE(data->Compute());
  ASSERT_TRUE(Manager()->AddGraphData(Grid(), &Nav::g_CFindNearestDataRecord, data));
  PathTestEntity* mover = AddMover("m", Nav::CVector(), "<Graph>grid</Graph>");
  Nav::CPathFinder* finder = PathFinderOf(mover);
  ASSERT_NE(nullptr, finder);
  ASSERT_EQ(data, finder->findNearestData);
  // Distances from here are about 0.32 m to (2, 2), 0.71 m to (2, 3) and 0.95 m to (3, 2). This
  // order explains the results below.
  const Nav::CVector point(2.1f, 0, 2.3f);
  EXPECT_EQ(VertexAt(2, 3), Nav::LocallyVisibleVertex(finder, point, true, false)) << "(2, 2) has no edges";
  EXPECT_EQ(VertexAt(2, 2), Nav::NearestVertex(finder, point, false, false));
  s_blocked = PathTestBlockEverything;
  EXPECT_EQ(VertexAt(2, 3), Nav::LocallyVisibleVertex(finder, point, true, false))
      << "every ray blocked: the second pass without rays";
  EXPECT_EQ(VertexAt(2, 3), Nav::NearestVertexOpt(finder, point, true, false)) << "falls back to the edges alone";
  EXPECT_EQ(nullptr, Nav::NearestVisibleVertexOpt(finder, point, true, false));
  // Blocks only the sight that ends at (2, 3), which leaves (3, 2) as the next candidate that has
  // edges.
  s_blocked = [](const PathTestSight& sight) { return sight.to.x == 2.0f && sight.to.z == 3.0f; };
  EXPECT_EQ(VertexAt(3, 2), Nav::NearestVisibleVertexOpt(finder, point, true, false))
      << "the nearest with a free way";
  EXPECT_EQ(nullptr, Nav::LocallyVisibleVertex(finder, Nav::CVector(40, 0, 40), false, false))
      << "nothing within the coverage";
}

// In the hole test a blocked downward ray is good news, as it has struck a floor. Level rays stay
// free here.
bool PathTestFloorEverywhere(const PathTestSight& sight) { return sight.to.y < sight.from.y; }

// Reads the recorded rays to pin down where the probes start, how deep they go and how many are
// made for ways of different length. The recording grows with each call, so it is cleared between
// the cases.
TEST_F(PathFinderTest, TheHoleTestProbesTheFirstSideAsFarAsTheWayGoes) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(4, 4, {})));
  PathTestEntity* mover = AddMover("m", Nav::CVector(), "");
  Nav::CPathFinder* finder = PathFinderOf(mover);
  ASSERT_NE(nullptr, finder);
  s_blocked = PathTestFloorEverywhere;
  EXPECT_FALSE(Nav::HoleBetween(finder, Nav::CVector(0, 0, 0), Nav::CVector(0.5f, 0, 0)));
  ASSERT_EQ(1u, s_sights.size()) << "shorter than a metre: the start of the +s side only";
  EXPECT_EQ(0.0f, s_sights[0].from.x);
  EXPECT_EQ(0.5f, s_sights[0].from.z) << "+s is the way turned left by the width (0.5)";
  // Each probe goes from y = 0 down by 0.5 + 1 = 1.5.
  EXPECT_EQ(-1.5f, s_sights[0].to.y) << "HoleHeight 0.5 + OneMeter without a height";
  EXPECT_EQ(2, s_sights[0].mode);
  EXPECT_EQ(0.0f, s_sights[0].width);
  s_sights.clear();
  EXPECT_FALSE(Nav::HoleBetween(finder, Nav::CVector(0, 0, 0), Nav::CVector(1.5f, 0, 0)));
  ASSERT_EQ(2u, s_sights.size()) << "shorter than two metres: 0 and 1 m of the +s side";
  EXPECT_EQ(1.0f, s_sights[1].from.x);
  s_sights.clear();
  EXPECT_FALSE(Nav::HoleBetween(finder, Nav::CVector(0, 0, 0), Nav::CVector(4, 0, 0)));
  ASSERT_EQ(6u, s_sights.size()) << "three probes on each side";
  EXPECT_EQ(3.0f, s_sights[2].from.x);
  // Worked out, that is 1.2 x 0.5 + 1 = 1.6 below the start.
  EXPECT_EQ(-1.6f, s_sights[2].to.y) << "the far probe goes 1.2 x HoleHeight deep";
  EXPECT_EQ(-0.5f, s_sights[3].from.z);
  s_sights.clear();
  // A ray that strikes nothing means a hole. Only the probe at x = 1 on the side of negative z
  // finds none, so the test makes three probes on the +s side and two on the other before it
  // stops.
  s_blocked = [](const PathTestSight& sight) { return !(sight.from.x == 1.0f && sight.from.z < 0.0f); };
  EXPECT_TRUE(Nav::HoleBetween(finder, Nav::CVector(0, 0, 0), Nav::CVector(4, 0, 0)));
  EXPECT_EQ(5u, s_sights.size()) << "the hole on the -s side at 1 m ends the test";
  EXPECT_FALSE(Nav::VisibleWithoutHoleGo(finder, Nav::CVector(0, 0, 0), Nav::CVector(4, 0, 0)));
}

// Entries enter their table when they are constructed and take the next free index. The table
// holds 16, and one entry more must be turned away without harming those already in.
TEST_F(PathFinderTest, StrategyTablesFindNamesExactlyAndRefuseASeventeenthEntry) {
  EXPECT_EQ(Nav::LocallyVisibleVertex, Nav::CNearestVertexMap::Find("LocallyVisibleVertex"));
  EXPECT_EQ(nullptr, Nav::CNearestVertexMap::Find("locallyvisiblevertex"));
  EXPECT_EQ(Nav::NoCheck, Nav::CCanUseSimpleMoveMap::Find("NoCheck"));
  EXPECT_EQ(Nav::ComputeSmoothTargetPoint, Nav::CComputeTargetPointMap::Find("ComputeSmoothTargetPoint"));
  // This class is never defined and serves only as a tag: it gives the test a table of its own, so
  // filling it does not touch the real strategy tables.
  class PathTestTableClass;
  typedef Nav::CStringMap<Nav::PathFinderStopStrategy, Nav::kStrategyMapCapacity, PathTestTableClass> PathTestTable;
  std::vector<std::string> names;
  std::vector<PathTestTable::CEntry*> entries;
  for (int i = 0; i < 17; ++i) entries.push_back(new PathTestTable::CEntry(("S" + std::to_string(i)).c_str(),
                                                                          Nav::SimpleStopCondition));
  // Indexes start at 0, so 15 is the last place and the seventeenth entry gets -1.
  EXPECT_EQ(15, entries[15]->GetIndex());
  EXPECT_EQ(-1, entries[16]->GetIndex());
  EXPECT_TRUE(PathTestTable::HasOverflowed());
  EXPECT_EQ(nullptr, PathTestTable::Find("S16"));
  for (int i = 0; i < 16; ++i) EXPECT_NE(nullptr, PathTestTable::Find(("S" + std::to_string(i)).c_str()));
  for (PathTestTable::CEntry* entry : entries) delete entry;
  // The table's state is static and belongs to the type, so it is put back for a repeated run in
  // the same process.
  PathTestTable::Reset();
}

// The limit of 4.5 lies between two vertices: x = 4 can still be reached, x = 5 and beyond cannot.
bool PathTestBlockBeyondFour(const PathTestSight& sight) { return sight.mode == 2 && sight.to.x > 4.5f; }

// The path runs from x = 1 to x = 12, so node i lies at x = i + 1. The strategy is called directly
// with different limits, and the resulting index shows how many nodes it skipped.
TEST_F(PathFinderTest, ComplexCheckSkipsAtMostNbMaxSubgoalNodesThatCanBeReachedStraight) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 20, {})));
  PathTestEntity* mover = AddMover("m", Nav::CVector(1, 0, 2), "<Graph>grid</Graph><NextSubgoal>ComplexCheck</NextSubgoal>"
                                   "<CanGo>VisibleGo</CanGo>");
  ASSERT_NE(nullptr, mover);
  Nav::CPathFinder* finder = PathFinderOf(mover);
  mover->frozen = true;
  mover->goal = Nav::CVector(12, 0, 2);
  Step();
  ASSERT_EQ(12, finder->path.nodeCount);
  // Puts the path finder back to node 0 and the position beside it, since each call of
  // ComplexCheck advances the index from where the last one left it.
  auto restart = [&](int32_t nbMax) {
    finder->nbMaxSubgoal = nbMax;
    finder->pathIndex = 0;
    finder->subGoal = finder->path.positions[0];
    finder->position = Nav::CVector(1, 0, 2.3f);
  };
  restart(1);
  ASSERT_TRUE(Nav::ComplexCheck(finder));
  EXPECT_EQ(1, finder->pathIndex) << "one node per decision";
  EXPECT_EQ(2.0f, finder->subGoal.x);
  ASSERT_TRUE(Nav::ComplexCheck(finder));
  EXPECT_EQ(2, finder->pathIndex);
  restart(3);
  ASSERT_TRUE(Nav::ComplexCheck(finder));
  EXPECT_EQ(3, finder->pathIndex);
  s_blocked = PathTestBlockBeyondFour;
  restart(10);
  ASSERT_TRUE(Nav::ComplexCheck(finder));
  EXPECT_EQ(3, finder->pathIndex) << "node 4 (x = 5) cannot be reached straight";
  s_blocked = [](const PathTestSight&) { return false; };
  // The limit of 20 exceeds the 11 nodes ahead, so the index must stop at the last node, 11,
  // instead of running past the path.
  restart(20);
  ASSERT_TRUE(Nav::ComplexCheck(finder));
  EXPECT_EQ(11, finder->pathIndex);
  EXPECT_FALSE(Nav::VectorsDiffer(finder->subGoal, finder->goal)) << "the goal itself at the end";
}

// Tries the check near the edge, away from it over solid floor, away from it over nothing, and
// finally with the goal itself as the sub-goal.
TEST_F(PathFinderTest, TheHoleCheckTrustsTheEdgeNearbyAndOtherwiseLooksForHoles) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 20, {})));
  PathTestEntity* mover = AddMover("m", Nav::CVector(1, 0, 2), "<Graph>grid</Graph>");
  Nav::CPathFinder* finder = PathFinderOf(mover);
  ASSERT_NE(nullptr, finder);
  mover->goal = Nav::CVector(12, 0, 2);
  Step();
  // Node 3 lies at x = 4, so the edge in use runs from (3, 2) to (4, 2), and the position set
  // below is judged by its distance from that edge.
  finder->pathIndex = 3;
  finder->subGoal = finder->path.positions[3];
  finder->position = Nav::CVector(3.5f, 0, 2.9f);
  s_blocked = PathTestFloorEverywhere;
  // The step above may have recorded rays of its own, so the list is emptied to show that the
  // check itself sends none.
  s_sights.clear();
  EXPECT_TRUE(Nav::HoleCheck(finder, finder->subGoal)) << "0.9 m from the edge";
  EXPECT_TRUE(s_sights.empty());
  // Now 1.2 m from the edge, too far to rely on it, so the way is probed. The floor answers each
  // probe and the override stays at 0.
  finder->position = Nav::CVector(3.5f, 0, 3.2f);
  EXPECT_TRUE(Nav::HoleCheck(finder, finder->subGoal)) << "no hole anywhere";
  EXPECT_FALSE(s_sights.empty());
  EXPECT_EQ(0, finder->shortcutOverride);
  s_blocked = [](const PathTestSight&) { return false; };
  EXPECT_FALSE(Nav::HoleCheck(finder, finder->subGoal)) << "every probe falls through";
  EXPECT_EQ(2, finder->shortcutOverride);
  // The rays still find no floor, yet the answer is true: a sub-goal equal to the goal is accepted
  // without regard to holes.
  finder->subGoal = finder->goal;
  EXPECT_TRUE(Nav::HoleCheck(finder, finder->subGoal));
}

// Sets the smoothing state by hand to a known start and calls the strategy several times, so the
// target's movement can be followed step by step. Node i lies at x = i + 2.
TEST_F(PathFinderTest, TheSmoothTargetRunsAheadAlongThePathAtTheSmoothingSpeed) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 20, {}), "0", "", 100.0f));
  PathTestEntity* mover = AddMover("m", Nav::CVector(2, 0, 2),
                                   "<Graph>grid</Graph><TargetPointComputation>ComputeSmoothTargetPoint"
                                   "</TargetPointComputation><SmoothingSpeed>2</SmoothingSpeed>");
  ASSERT_NE(nullptr, mover);
  Nav::CPathFinder* finder = PathFinderOf(mover);
  mover->goal = Nav::CVector(12, 0, 2);
  Step();
  ASSERT_EQ(1, finder->GetPathStatus());
  EXPECT_FALSE(Nav::VectorsDiffer(finder->target, finder->subGoal)) << "the first target is the sub-goal";
  finder->target = finder->path.positions[0];
  finder->pathIndex = 3;
  finder->subGoal = finder->path.positions[3];
  // The index and the vertex id must name the same node of the path. The strategy uses the pair to
  // tell whether its state still fits the path, so both are set together.
  finder->smoothingIndex = 0;
  finder->smoothingVertex = finder->path.vertexIds[0];
  finder->smoothingCarry = 0.0f;
  finder->position = Nav::CVector(2, 0, 2.5f);
  Nav::ComputeSmoothTargetPoint(finder);
  EXPECT_NEAR(2.2f, finder->target.x, 1e-5) << "one period (0.1 s) at 2 m/s ahead of node 0";
  EXPECT_NEAR(0.2f, finder->smoothingCarry, 1e-5);
  // The carry counts from the node while each step starts at the target:
  // 0.2 + 0.2 past 2.2, then past node 1 by the step less the rest.
  Nav::ComputeSmoothTargetPoint(finder);
  EXPECT_NEAR(2.6f, finder->target.x, 1e-5);
  // The step is now 0.4 + 0.2 = 0.6 from x = 2.6. Node 1 at x = 3 takes 0.4 of it, and the
  // remaining 0.2 leads on to 3.2.
  Nav::ComputeSmoothTargetPoint(finder);
  EXPECT_NEAR(3.2f, finder->target.x, 1e-5) << "node 1 passed";
  EXPECT_EQ(1, finder->smoothingIndex);
  // A grid of 400 vertices has no such id, so the state cannot match the path. Index and target
  // are then taken from the current sub-goal, node 3, instead of going on from a wrong place.
  finder->smoothingVertex = 12345;
  Nav::ComputeSmoothTargetPoint(finder);
  EXPECT_FALSE(Nav::VectorsDiffer(finder->target, finder->subGoal)) << "stale state: back to the sub-goal";
  EXPECT_EQ(3, finder->smoothingIndex);
}

// Uses one wrapper for a hit and then a miss, as the miss must also undo what the hit left behind.
TEST_F(PathFinderTest, FindNearestVertexMovesTheWrapperAndRemainingDistanceFollowsThePath) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 20, {})));
  PathTestEntity* mover = AddMover("m", Nav::CVector(2, 0, 2), "<Graph>grid</Graph>");
  Nav::CPathFinder* finder = PathFinderOf(mover);
  ASSERT_NE(nullptr, finder);
  Nav::CPointWrapper wrapper;
  Nav::CAttachedVertex attached;
  wrapper.AttachPointInfo(&attached);
  EXPECT_TRUE(finder->FindNearestVertex(Nav::CVector(7.2f, 0, 4.9f), wrapper));
  EXPECT_EQ(VertexAt(7, 5), attached.GetVertex());
  EXPECT_EQ(7.0f, wrapper.GetPoint().x);
  // The point lies far outside the grid. After the miss the wrapper no longer carries the attached
  // vertex, so a caller cannot mistake the old one for a result.
  EXPECT_FALSE(finder->FindNearestVertex(Nav::CVector(70, 0, 70), wrapper));
  EXPECT_EQ(2.0f, wrapper.GetPoint().x) << "not found: back at the entity";
  EXPECT_EQ(nullptr, wrapper.GetPointInfo(&Nav::g_CAttachedVertexRecord));
  mover->goal = Nav::CVector(12, 0, 2.2f);
  Step();
  // The path ends at vertex (12, 2) and the goal lies 0.2 m beside it, so the two parts add up to
  // 10.2. The straight line would be only about 10.002, which the tolerance tells apart.
  EXPECT_NEAR(10.0f + 0.2f, finder->GetRemainingDistance(), 1e-4) << "to the sub-goal, along the path, to the goal";
}

}  // namespace
