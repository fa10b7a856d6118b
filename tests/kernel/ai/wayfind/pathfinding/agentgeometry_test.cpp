// The agents' geometric queries and the angle helpers they rest on.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/pathfinding/agentgeometry.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "tests/kernel/ai/wayfind/pathfinding/pathfindertestkit.h"

namespace {

const float kGeometryTestPi = 3.1415927f;

// A wrap adds or subtracts 360 once and is no modulo: 800 comes out as 440 and -400 as -40. Both
// 180 and -180 pass through the first function unchanged, while the second turns 360 into 0. The
// values are small whole numbers, so exact comparison holds.
TEST(AgentAngles, WrapsTakeOneStepOnly) {
  const struct {
    float in, wrapped180, wrapped360;
  } rows[] = {{400, 40, 40}, {-10, -10, 350}, {800, 440, 440}, {190, -170, 190}, {-190, 170, 170},
              {180, 180, 180}, {-180, -180, 180}, {360, 0, 360}, {0, 0, 0}, {-400, -40, -40}};
  for (const auto& row : rows) {
    EXPECT_EQ(row.wrapped180, Nav::WrapAngle180(row.in)) << row.in;
    EXPECT_EQ(row.wrapped360, Nav::WrapAngle360(row.in)) << row.in;
  }
}

// The sign comes from c, which matches a.z * b.x - a.x * b.z taken on the vectors as given. The
// two tiny rows point the same way, 45 degrees off, and differ only in length; after normalising,
// c would be about -0.7 in both and neither could come out positive.
TEST(AgentAngles, SignedAngleIsNegativeOnlyClockwiseBeyondTheTolerance) {
  const struct {
    Nav::CVector a, b;
    float angle;
  } rows[] = {
      {{0, 0, 1}, {1, 0, 0}, kGeometryTestPi / 2},   // c = 1: positive
      {{1, 0, 0}, {0, 0, 1}, -kGeometryTestPi / 2},  // c = -1
      {{0, 0, 2}, {0, 0, 5}, 0.0f},
      {{0, 0, 1}, {0, 0, -1}, kGeometryTestPi},      // c = 0
      {{0, 0, 1}, {-0.00001f, 0, 0.00001f}, kGeometryTestPi / 4},   // |c| = 0.00001: positive
      {{0, 0, 1}, {-0.00002f, 0, 0.00002f}, -kGeometryTestPi / 4},
      {{0, 0, 0}, {1, 0, 0}, kGeometryTestPi / 2},   // the zero vector stays zero: acos 0
  };
  for (const auto& row : rows)
    EXPECT_NEAR(row.angle, Nav::SignedAngle(row.a, row.b), 2e-6f) << row.b.x << " " << row.b.z;
  // A difference of 0.0001 in one component is enough to differ. The next line shows that -0.0 and
  // 0 count as equal, so this is a comparison of values and not of bits.
  EXPECT_TRUE(Nav::VectorsDiffer(Nav::CVector(0, 0, 1), Nav::CVector(0, 0.0001f, 1)));
  EXPECT_FALSE(Nav::VectorsDiffer(Nav::CVector(-0.0f, 0, 1), Nav::CVector(0, 0, 1)));
  EXPECT_EQ(6.0f, Nav::ScalarTimesPoint(2.0f, Nav::CVector(1, 2, 3)).z);
  EXPECT_EQ(-2.0f, Nav::PointTimesScalar(Nav::CVector(1, 2, 3), -1.0f).y);
}

TEST(AgentGeometry, DiscOverlapIsTheLensArea) {
  // The arguments are the distance between the centres and then the two radii. Here 5 exceeds 1 +
  // 1, so the discs are apart.
  EXPECT_EQ(0.0f, Nav::DiscOverlapArea(5, 1, 1));
  EXPECT_FLOAT_EQ(kGeometryTestPi, Nav::DiscOverlapArea(0.5f, 2, 1)) << "the small disc inside";
  EXPECT_FLOAT_EQ(kGeometryTestPi, Nav::DiscOverlapArea(0.5f, 1, 2));
  // For unit discs a unit apart the lens is 2 * acos(1/2) - sqrt(3)/2 = 2.0943951 - 0.8660254 =
  // 1.2283697.
  EXPECT_NEAR(1.2283697f, Nav::DiscOverlapArea(1, 1, 1), 1e-6f) << "two unit discs a unit apart";
  // Distance zero is the edge case of the usual lens formula, which divides by the distance; equal
  // discs must still give the whole area.
  EXPECT_NEAR(kGeometryTestPi, Nav::DiscOverlapArea(0, 1, 1), 1e-6f) << "the same disc";
  EXPECT_NEAR(0.0f, Nav::DiscOverlapArea(2, 1, 1), 1e-6f) << "touching";
  // Against a Monte Carlo count on a fine lattice.
  const float d = 1.3f, r1 = 1.0f, r2 = 0.7f;
  double inside = 0.0;
  const int n = 800;
  // The lattice spans the square around the first disc, which holds the whole overlap. A cell is 2
  // / 800 = 0.0025 wide, and the sum runs in double so that many tiny areas do not drown in
  // rounding.
  const double cell = 2.0 * r1 / n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // Samples sit at cell centres, the first at -1 + 0.00125 = -0.99875, so that no side of the
      // square is favoured.
      const double x = -r1 + (i + 0.5) * cell, y = -r1 + (j + 0.5) * cell;
      if (x * x + y * y <= r1 * r1 && (x - d) * (x - d) + y * y <= r2 * r2) inside += cell * cell;
    }
  // Cells cut by the rim count whole or not at all, hence a tolerance far wider than float
  // rounding.
  EXPECT_NEAR(inside, Nav::DiscOverlapArea(d, r1, r2), 2e-3);
}

TEST(AgentGeometry, SegmentsPointsPlanesAndQuads) {
  // Starts at a value no distance can have, so the 0 expected below has to be written by a call.
  float distance = -1.0f;
  Nav::CVector closest;
  // The foot of the perpendicular lies at x = -1, before the start. The function answers false
  // there instead of clamping to the end point.
  EXPECT_FALSE(Nav::ClosestPointOnSegment(Nav::CVector(0, 0, 0), Nav::CVector(4, 0, 0), Nav::CVector(-1, 0, 1),
                                          &distance, &closest))
      << "beside the start";
  // The end point itself still belongs to the segment, whereas x = 4.1 further down does not.
  EXPECT_TRUE(Nav::ClosestPointOnSegment(Nav::CVector(0, 0, 0), Nav::CVector(4, 0, 0), Nav::CVector(4, 0, 0),
                                         &distance, &closest));
  EXPECT_EQ(0.0f, distance);
  EXPECT_EQ(4.0f, closest.x);
  // The foot is (1, 0, 0) and the height of 3 counts in full, so the distance is measured in three
  // dimensions.
  EXPECT_TRUE(Nav::ClosestPointOnSegment(Nav::CVector(0, 0, 0), Nav::CVector(4, 0, 0), Nav::CVector(1, 3, 0),
                                         &distance, &closest));
  EXPECT_EQ(3.0f, distance);
  EXPECT_FALSE(Nav::ClosestPointOnSegment(Nav::CVector(0, 0, 0), Nav::CVector(4, 0, 0), Nav::CVector(4.1f, 0, 0),
                                          &distance, &closest));
  EXPECT_TRUE(Nav::SegmentPassesNear(Nav::CVector(2, 0, 0.9f), 1.0f, Nav::CVector(0, 0, 0), Nav::CVector(4, 0, 0)));
  EXPECT_FALSE(Nav::SegmentPassesNear(Nav::CVector(2, 0, 1.0f), 1.0f, Nav::CVector(0, 0, 0), Nav::CVector(4, 0, 0)))
      << "strictly within";
  // The point is 1 from the end of the segment and so within the radius of 2, but its foot lies
  // past the end, and that alone decides.
  EXPECT_FALSE(Nav::SegmentPassesNear(Nav::CVector(5, 0, 0), 2.0f, Nav::CVector(0, 0, 0), Nav::CVector(4, 0, 0)));
  // A segment of no length is treated as a point: 0.5 is within 1.
  EXPECT_TRUE(Nav::SegmentPassesNear(Nav::CVector(0.5f, 0, 0), 1.0f, Nav::CVector(0, 0, 0), Nav::CVector(0, 0, 0)));
  Nav::CVector projected;
  // The arguments are the result, the plane's normal, a point on the plane and the point to
  // project. With a vertical normal only y changes, from 7 to 2.
  Nav::ProjectOntoPlane(projected, Nav::CVector(0, 1, 0), Nav::CVector(0, 2, 0), Nav::CVector(3, 7, -1));
  EXPECT_EQ(3.0f, projected.x);
  EXPECT_EQ(2.0f, projected.y);
  EXPECT_EQ(-1.0f, projected.z);
  // The corners go round the square in order; the check with the reversed list relies on that as
  // well.
  const Nav::CVector q1(0, 0, 0), q2(2, 0, 0), q3(2, 0, 2), q4(0, 0, 2);
  EXPECT_TRUE(Nav::IsInsideQuad(q1, q2, q3, q4, Nav::CVector(1, 0, 1)));
  EXPECT_TRUE(Nav::IsInsideQuad(q4, q3, q2, q1, Nav::CVector(1.9f, 0, 0.1f))) << "either winding";
  EXPECT_FALSE(Nav::IsInsideQuad(q1, q2, q3, q4, Nav::CVector(3, 0, 1)));
  EXPECT_FALSE(Nav::IsInsideQuad(q1, q2, q3, q4, Nav::CVector(-0.5f, 0, 2.5f)))
      << "outside, the angles cancel up to rounding";
}

class AgentGeometryWorldTest : public PathWorldTest {};

TEST_F(AgentGeometryWorldTest, ConesMeetTheBodyBoxOfTheEntity) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(3, 3, {})));
  PathTestEntity* target = AddMover("t", Nav::CVector(10, 0, 0), "");
  ASSERT_NE(nullptr, target);
  EXPECT_TRUE(Nav::IsBoxInCone(target, Nav::CVector(10.1f, 0.2f, -0.1f), Nav::CVector(0, 0, 1), 1.0f, 1.0f))
      << "an apex inside the box, whatever the direction";
  EXPECT_TRUE(Nav::IsBoxInCone(target, Nav::CVector(0, 0, 0), Nav::CVector(1, 0, 0), 5.0f, 20.0f))
      << "aimed straight at it";
  EXPECT_FALSE(Nav::IsBoxInCone(target, Nav::CVector(0, 0, 0), Nav::CVector(0, 0, 1), 5.0f, 20.0f))
      << "aimed away: it projects before the apex";
  // At 10 m a cone of 5 degrees is 10 * tan 5 = 0.87 m in radius and one of 20 degrees is 3.64 m.
  // The box stands 3 m off the axis, so the first misses it and the second reaches it.
  EXPECT_FALSE(Nav::IsBoxInCone(target, Nav::CVector(0, 0, 3), Nav::CVector(1, 0, 0), 5.0f, 20.0f))
      << "3 m beside the axis, cone radius under 0.9 m there";
  EXPECT_TRUE(Nav::IsBoxInCone(target, Nav::CVector(0, 0, 3), Nav::CVector(1, 0, 0), 20.0f, 20.0f))
      << "a wider cone reaches it";
  // The width attribute of the test entity is 0.5: half width 0.25, half
  // height 0.25 too without a height. Without both: 0.4 and 0.85.
  EXPECT_FALSE(Nav::IsBoxInCone(target, Nav::CVector(10, 0.6f, 0), Nav::CVector(0, 1, 0), 1.0f, 1.0f));
  // Built directly and not through AddMover, so the test owns the object and deletes it at the
  // end.
  PathTestObject* bare = new PathTestObject("bare", nullptr);
  bare->SetPosition(Nav::CVector(10, 0, 0));
  EXPECT_TRUE(Nav::IsBoxInCone(bare, Nav::CVector(10, 0.6f, 0), Nav::CVector(0, 1, 0), 1.0f, 1.0f))
      << "1.7 m high without size attributes";
  EXPECT_TRUE(Nav::IsBoxInCone(bare, Nav::CVector(10.35f, 0, 0), Nav::CVector(0, 1, 0), 1.0f, 1.0f))
      << "0.8 m wide";
  // Half of the default width is 0.4: an apex 0.35 from the centre is inside the box and one at
  // 0.45 is outside.
  EXPECT_FALSE(Nav::IsBoxInCone(bare, Nav::CVector(10.45f, 0, 0), Nav::CVector(0, 1, 0), 1.0f, 1.0f));
  delete bare;
}

TEST_F(AgentGeometryWorldTest, TheNearestReachableVertexIsTheNearestThePathFinderCanGoTo) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(6, 6, {})));
  Nav::CFindNearestData* data = new Nav::CFindNearestData(Grid());
  ASSERT_TRUE(data->Compute());
  // Once added, the data is no longer deleted by the test; the raw pointer stays usable for the
  // calls below.
  ASSERT_TRUE(Manager()->AddGraphData(Grid(), &Nav::g_CFindNearestDataRecord, data));
  PathTestEntity* mover = AddMover("m", Nav::CVector(), "<Graph>grid</Graph><CanGo>VisibleGo</CanGo>");
  Nav::CPathFinder* finder = PathFinderOf(mover);
  ASSERT_NE(nullptr, finder);
  // The distance is sqrt(0.04 + 0.16) = 0.45 to vertex (2, 2), 0.63 to (2, 3) and 0.89 to (3, 2),
  // which fixes the order in which the vertices are preferred.
  const Nav::CVector point(2.2f, 0, 2.4f);
  EXPECT_EQ(VertexAt(2, 2), Nav::FindNearestReachableVertex(point, Grid(), data, finder));
  // Blocks each line of sight that ends at the nearest vertex, so the search has to settle for the
  // second nearest.
  s_blocked = [](const PathTestSight& sight) { return sight.to.x == 2.0f && sight.to.z == 2.0f; };
  EXPECT_EQ(VertexAt(2, 3), Nav::FindNearestReachableVertex(point, Grid(), data, finder))
      << "the nearest the path finder can go to";
  // Without the find-nearest table there is no answer; the function does not fall back on scanning
  // the graph.
  EXPECT_EQ(nullptr, Nav::FindNearestReachableVertex(point, Grid(), nullptr, finder));
}

}  // namespace
