// Tracks: their points among the children, stepping with and without
// connected ends, travel along straight and spline segments scaled by the
// point speeds, the leftover time at an end, and the script messages.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/scenegraph/periphery/track.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/scenefixture.h"

namespace {

class TrackTest : public SceneFixture {
protected:
  void SetUp() override {
    SceneFixture::SetUp();
    ASSERT_NE(nullptr, RegisterTrackTypes());
    m_track = Make<Track>(Track::s_type);
  }
  void TearDown() override {
    DeleteAllNodes();
    UnregisterTrackTypes();
    SceneFixture::TearDown();
  }
  TrackPoint* AddPoint(const Vector& at, float speed = 1.0f) {
    TrackPoint* point = Make<TrackPoint>(TrackPoint::s_type, m_track);
    point->GetTransform().SetWorldPosition(at);
    point->SetSpeed(speed);
    return point;
  }
  // The straight track of three points with frame rate 2.
  void MakeCorner() {
    m_track->EnableSpline(false);
    m_track->SetFrameRate(2.0f);
    m_points[0] = AddPoint(Vector(0, 0, 0));
    m_points[1] = AddPoint(Vector(10, 0, 0));
    m_points[2] = AddPoint(Vector(10, 0, 10));
  }
  void ExpectLatest(const Vector& position, int point, float parameter) {
    const Vector4& p = m_track->GetLatestPosition();
    EXPECT_NEAR(position.x, p.x, 1e-4f);
    EXPECT_NEAR(position.y, p.y, 1e-4f);
    EXPECT_NEAR(position.z, p.z, 1e-4f);
    EXPECT_EQ(m_track->GetPoint(point), m_track->GetLatestTrackPoint());
    EXPECT_NEAR(parameter, m_track->GetLatestTime(), 1e-5f);
  }

  Track* m_track = nullptr;
  TrackPoint* m_points[3] = {};
};

TEST_F(TrackTest, PointsAreTheDirectChildrenOfExactlyThePointType) {
  TrackPoint* a = AddPoint(Vector(0, 0, 0));
  PivotNode* other = Make<PivotNode>(PivotNode::s_type, m_track);
  TrackPoint* b = AddPoint(Vector(1, 0, 0));
  TrackPoint* grandchild = Make<TrackPoint>(TrackPoint::s_type, b);
  EXPECT_EQ(2, m_track->GetPointCount());
  EXPECT_EQ(a, m_track->GetPoint(0));
  EXPECT_EQ(b, m_track->GetPoint(1));
  EXPECT_EQ(nullptr, m_track->GetPoint(2));
  EXPECT_EQ(nullptr, m_track->GetPoint(-1));
  EXPECT_EQ(1, m_track->GetPointIndex(b));
  EXPECT_EQ(0, m_track->GetPointIndex(grandchild));  // not one of the track's
  EXPECT_EQ(0, m_track->GetPointIndex(other));
  EXPECT_EQ(b, m_track->NextPoint(a, false));
  EXPECT_EQ(grandchild, CastToTrackPoint(grandchild));
  EXPECT_EQ(nullptr, CastToTrackPoint(other));
  EXPECT_EQ(nullptr, CastToTrackPoint(nullptr));

  // A type derived from the point type is a point to the cast, not to the
  // track.
  EntityType* derived = new EntityType("WaypointOfTrack", TrackPoint::s_type);
  derived->SetFactory([](int, EntityType* type) -> Entity* { return new TrackPoint(type); });
  derived->Finalize();
  TrackPoint* special = Make<TrackPoint>(derived, m_track);
  EXPECT_EQ(2, m_track->GetPointCount());
  EXPECT_EQ(special, CastToTrackPoint(special));
  EXPECT_EQ(nullptr, m_track->NextPoint(b, false));
  Delete(special);
  delete derived;
}

TEST_F(TrackTest, StepsWrapOnlyWithConnectedEnds) {
  MakeCorner();
  TrackPoint* stranger = Make<TrackPoint>(TrackPoint::s_type);
  struct Case {
    int from, steps;
    bool wrap, connect;
    int expected;  // -1: none
  } cases[] = {
      {0, 0, false, false, 0}, {0, 1, false, false, 1}, {0, 2, false, false, 2}, {0, 3, false, false, -1},
      {2, 1, true, false, -1}, {2, 1, true, true, 0},   {2, 1, false, true, -1}, {0, -1, true, true, 2},
      {0, -1, true, false, -1}, {2, -2, false, false, 0}, {1, 4, true, true, 2}, {0, -4, false, false, -1},
  };
  for (const Case& c : cases) {
    m_track->EnableConnectEnds(c.connect);
    TrackPoint* expected = c.expected < 0 ? nullptr : m_points[c.expected];
    EXPECT_EQ(expected, m_track->StepPoint(m_points[c.from], c.steps, c.wrap))
        << c.from << " " << c.steps << " " << c.wrap << " " << c.connect;
  }
  // A point that is not the track's has the last point before it.
  EXPECT_EQ(m_points[2], m_track->PreviousPoint(stranger, false));
  EXPECT_EQ(nullptr, m_track->StepPoint(nullptr, 1, true));
}

TEST_F(TrackTest, StraightTravelCarriesOnThroughInnerPointsAndStopsAtTheEnd) {
  MakeCorner();
  struct Case {
    float time;
    float leftover;
    Vector position;
    int point;
    float parameter;
  } cases[] = {
      {1.0f, 0.0f, Vector(2, 0, 0), 0, 0.2f},
      {6.0f, 0.0f, Vector(10, 0, 2), 1, 0.2f},
      {12.0f, 2.0f, Vector(10, 0, 10), 2, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.leftover, m_track->UpdateTracking(m_points[0], 0.0f, 1, c.time), 1e-4f) << c.time;
    ExpectLatest(c.position, c.point, c.parameter);
  }
  // Backwards from the middle of the second segment.
  EXPECT_NEAR(0.0f, m_track->UpdateTracking(m_points[1], 0.5f, -1, 1.0f), 1e-5f);
  ExpectLatest(Vector(3, 0, 0), 1, 0.7f);
  // The orientation turns with the parameter between the points'.
  m_points[1]->GetTransform().SetWorldPosAndOrient(Vector(10, 0, 0), Quat(0, 1, 0, 0), 0);
  m_track->UpdateTracking(m_points[0], 0.0f, 1, 2.5f);
  const Quat expected = Quat::Slerp(Quat(), Quat(0, 1, 0, 0), 0.5f);
  EXPECT_NEAR(expected.y, m_track->GetLatestOrientation().y, 1e-5f);
  EXPECT_NEAR(expected.w, m_track->GetLatestOrientation().w, 1e-5f);
}

TEST_F(TrackTest, PointSpeedsScaleTheRateAlongASegment) {
  MakeCorner();
  m_points[0]->SetSpeed(0.5f);
  m_points[1]->SetSpeed(1.5f);
  // At parameter 0 the speed is 0.5: 1 s moves 1 m.
  m_track->UpdateTracking(m_points[0], 0.0f, 1, 1.0f);
  ExpectLatest(Vector(1, 0, 0), 0, 0.1f);
  // At parameter 0.5 the factor is 1.
  m_track->UpdateTracking(m_points[0], 0.5f, 1, 1.0f);
  ExpectLatest(Vector(7, 0, 0), 0, 0.7f);
}

TEST_F(TrackTest, NothingMovesWithoutARateOrTime) {
  MakeCorner();
  m_track->SetFrameRate(0.0f);
  EXPECT_EQ(0.0f, m_track->UpdateTracking(m_points[0], 0.3f, 1, 5.0f));
  ExpectLatest(Vector(3, 0, 0), 0, 0.3f);
  // Time 0: the latest place is the point's, not a value never written.
  m_track->SetFrameRate(2.0f);
  EXPECT_EQ(0.0f, m_track->UpdateTracking(m_points[1], 0.4f, 1, 0.0f));
  ExpectLatest(Vector(10, 0, 0), 1, 0.4f);
  // Both speeds 0 with the parameter already at 1: no leftover from 0 / 0.
  m_points[0]->SetSpeed(0.0f);
  m_points[1]->SetSpeed(0.0f);
  const float leftover = m_track->UpdateTracking(m_points[0], 1.0f, 1, 1.0f);
  EXPECT_EQ(0.0f, leftover);
  ExpectLatest(Vector(10, 0, 0), 0, 1.0f);
  m_points[0]->SetSpeed(-1.0f);
  EXPECT_EQ(0.0f, m_track->UpdateTracking(m_points[0], 0.5f, 1, 1.0f));
  ExpectLatest(Vector(5, 0, 0), 0, 0.5f);
  // A track without points answers 0.
  Track* empty = Make<Track>(Track::s_type);
  EXPECT_EQ(0.0f, empty->UpdateTracking(nullptr, 0.0f, 1, 1.0f));
  EXPECT_EQ(nullptr, empty->GetLatestTrackPoint());
}

TEST_F(TrackTest, SplineTravelFollowsTheHermiteCurveAndKeepsItsTangent) {
  MakeCorner();
  m_track->EnableSpline(true);
  m_track->SetFrameRate(1.0f);
  // From point 1 at parameter 0.5 along (10,0,0) -> (10,0,10): tangents
  // T0 = (P2 - P0) / 2 = (5, 0, 5) and T1 = P2 - P1 = (0, 0, 10).
  const Vector4 p0(10, 0, 0, 1), p1(10, 0, 10, 1), t0(5, 0, 5, 0), t1(0, 0, 10, 0);
  auto curve = [&](float s) {
    const float s2 = s * s, s3 = s2 * s;
    return p0 * (2 * s3 - 3 * s2 + 1) + t0 * (s3 - 2 * s2 + s) + p1 * (3 * s2 - 2 * s3) + t1 * (s3 - s2);
  };
  // |dP/ds| at 0.5, then the parameter advances by time / |dP/ds|.
  const float s = 0.5f;
  const Vector4 d = p0 * (6 * s * s - 6 * s) + p1 * (6 * s - 6 * s * s) + t0 * (3 * s * s - 4 * s + 1) +
                    t1 * (3 * s * s - 2 * s);
  const float speed = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const float expectedS = s + 0.5f / speed;
  EXPECT_EQ(0.0f, m_track->UpdateTracking(m_points[1], s, 1, 0.5f));
  const Vector4 at = curve(expectedS);
  ExpectLatest(Vector(at.x, at.y, at.z), 1, expectedS);
  const Vector4 a = curve(expectedS + 0.05f), b = curve(expectedS - 0.05f);
  const Vector4 diff = a - b;
  const float length = std::sqrt(diff.x * diff.x + diff.y * diff.y + diff.z * diff.z);
  EXPECT_NEAR(diff.x / length, m_track->GetLatestTangent().x, 1e-4f);
  EXPECT_NEAR(diff.z / length, m_track->GetLatestTangent().z, 1e-4f);
  // Straight travel leaves the tangent alone.
  const Vector4 kept = m_track->GetLatestTangent();
  m_track->EnableSpline(false);
  m_track->UpdateTracking(m_points[0], 0.0f, 1, 1.0f);
  EXPECT_EQ(kept.x, m_track->GetLatestTangent().x);
  EXPECT_EQ(kept.z, m_track->GetLatestTangent().z);
}

TEST_F(TrackTest, CoincidentPointsStopSplineTravelButNotStraightTravel) {
  m_track->SetFrameRate(1.0f);
  TrackPoint* a = AddPoint(Vector(0, 0, 0));
  AddPoint(Vector(0, 0, 0));
  AddPoint(Vector(0, 0, 4));
  EXPECT_EQ(0.0f, m_track->UpdateTracking(a, 0.0f, 1, 1.0f));
  ExpectLatest(Vector(0, 0, 0), 0, 0.0f);
  m_track->EnableSpline(false);
  // The empty segment takes the whole time step: the rate is the frame
  // rate itself where the segment has no length.
  EXPECT_EQ(0.0f, m_track->UpdateTracking(a, 0.0f, 1, 2.0f));
  ExpectLatest(Vector(0, 0, 1), 1, 0.25f);
}

TEST_F(TrackTest, TheScriptMessagesReachTheTrack) {
  MakeCorner();
  auto send = [&](const char* signature, ValueCell* cells) {
    return m_track->GetType()->DispatchMessage(m_track, static_cast<uint32_t>(GetMessageId(signature)), cells);
  };
  ValueCell cells[8] = {};
  SetCellPointer(cells + 1, m_points[0]);
  SetCellFloat(cells + 2, 0.0f);
  SetCellInt(cells + 3, 1);
  SetCellFloat(cells + 4, 12.0f);
  ASSERT_TRUE(send("updatetracking(entity,number,integer,number):number", cells));
  EXPECT_FLOAT_EQ(2.0f, GetCellFloat(cells));
  ASSERT_TRUE(send("getlatestpos:vector", cells));
  EXPECT_FLOAT_EQ(10.0f, GetCellVector(cells).z);
  ASSERT_TRUE(send("getlatesttrackpoint:entity", cells));
  EXPECT_EQ(m_points[2], GetCellEntity(cells));
  SetCellPointer(cells + 1, m_points[2]);
  SetCellInt(cells + 2, 1);
  SetCellTruth(cells + 3, true);
  m_track->EnableConnectEnds(true);
  ASSERT_TRUE(send("getnextframenode(entity,integer,truth):entity", cells));
  EXPECT_EQ(m_points[0], GetCellEntity(cells));
  for (const char* button : {"constrainteditorcamera", "releaseeditorcamera"}) EXPECT_TRUE(send(button, cells));
}

}  // namespace
