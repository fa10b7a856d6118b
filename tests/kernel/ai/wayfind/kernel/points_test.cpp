/*
 * Checks the kernel's vector helpers, segment crossing, point wrapper, word reading and angle
 * conversions against values that can be worked out by hand. Several tests run a table of cases
 * through one function and print the failing case's input. The expected values also show the
 * conventions that callers depend on: y points up, yaw 0 looks along +z and yaw 90 along +x, and a
 * positive pitch raises the direction.
 */
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/points.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Nav::CVector;

// Compares component by component. A tolerance of 0 makes the comparison exact; the default leaves
// room for float rounding.
void ExpectPointNear(const CVector& expected, const CVector& actual, float tolerance = 1e-6f) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Negating x is its own inverse, so one function serves both directions: x goes from 1 to -1 and
// back to 1.
TEST(Points, TheEngineFrameNegatesXBothWays) {
  CVector engine;
  Nav::ToEngineFrame(CVector(1, 2, 3), engine);
  ExpectPointNear(CVector(-1, 2, 3), engine, 0);
  CVector back;
  Nav::ToEngineFrame(engine, back);
  ExpectPointNear(CVector(1, 2, 3), back, 0);
}

TEST(Points, DistancesAndComponents) {
  EXPECT_EQ(5.0f, Nav::PointDistance(CVector(0, 0, 0), CVector(3, 4, 0)));
  // The squares add up to 0 + 9 + 16 = 25 here, and to 1 + 4 + 9 = 14 for the length below; no
  // root is taken.
  EXPECT_EQ(25.0f, Nav::PointSquaredDistance(CVector(1, 1, 1), CVector(1, 4, 5)));
  EXPECT_EQ(14.0f, Nav::PointSquaredLength(CVector(1, 2, 3)));
  const CVector p(7, 8, 9);
  const struct {
    int axis;
    float value;
  } cases[] = {{0, 7}, {1, 8}, {2, 9}, {3, 7}, {-1, 7}};
  // Axes 1 and 2 pick y and z. The others tried, 0, 3 and -1, give x, so an index outside the
  // range does not read past the vector.
  for (const auto& c : cases) EXPECT_EQ(c.value, Nav::PointComponent(p, c.axis)) << c.axis;
  CVector sum, difference;
  Nav::PointAdd(CVector(1, 2, 3), CVector(10, 20, 30), sum);
  Nav::PointSubtract(CVector(1, 2, 3), CVector(10, 20, 30), difference);
  ExpectPointNear(CVector(11, 22, 33), sum, 0);
  ExpectPointNear(CVector(-9, -18, -27), difference, 0);
  // A zero vector has no direction and must come back as zero, not as the NaN that dividing by its
  // length would give.
  ExpectPointNear(CVector(0, 0, 0), Nav::PointNormalized(CVector()), 0);
  ExpectPointNear(CVector(0.6f, 0, 0.8f), Nav::PointNormalized(CVector(3, 0, 4)));
}

// Crossing is judged in the x-z plane, so the differing heights of the first case do not prevent
// it. With p1 to p2 along +x, only a segment going from +z to -z counts; the same segment reversed
// does not.
TEST(Points, SegmentsCrossInOneOrientationOnly) {
  const CVector p1(0, 0, 0), p2(2, 0, 0);
  const struct {
    CVector p3, p4;
    bool crosses;
  } cases[] = {
      {CVector(1, 0, 1), CVector(1, 2, -1), true},      // crosses at the middle
      {CVector(1, 2, -1), CVector(1, 0, 1), false},     // same segment, other orientation
      {CVector(0, 0, 1), CVector(2, 0, 1), false},      // parallel
      {CVector(3, 0, 1), CVector(3, 0, -1), false},     // wholly beyond p2 in x
      {CVector(1, 0, 3), CVector(1.5f, 0, 1), false},   // wholly above in z
      {CVector(2, 0, 1), CVector(2, 0, -1), true},      // through the end point
      {CVector(1.5f, 0, 2), CVector(0.5f, 0, 0.5f), false},  // the line crosses, the segment stops short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.crosses, Nav::SegmentsCross(p1, p2, c.p3, c.p4)) << c.p3.x << "," << c.p3.z;
  }
  CVector crossing(9, 9, 9);
  // z reaches 0 halfway along the second segment, at (1, 1, 0). The height is taken from that
  // segment, not from the first one, which lies at y = 0.
  ASSERT_TRUE(Nav::SegmentsCross(p1, p2, CVector(1, 0, 1), CVector(1, 2, -1), &crossing));
  ExpectPointNear(CVector(1, 1, 0), crossing);
  // Without a crossing the output point must keep what the caller had in it.
  CVector untouched(9, 9, 9);
  EXPECT_FALSE(Nav::SegmentsCross(p1, p2, CVector(1, 2, -1), CVector(1, 0, 1), &untouched));
  ExpectPointNear(CVector(9, 9, 9), untouched, 0);
}

TEST(Points, AWrapperStartsEmptyAndAssignmentCopiesEverySlot) {
  Nav::CPointWrapper fresh(CVector(1, 2, 3));
  for (int i = 0; i < Nav::CPointWrapper::kMaxPointInfos; ++i) EXPECT_EQ(nullptr, fresh.GetPointInfoSlot(i));
  EXPECT_FALSE(fresh.GetAttachResult());
  EXPECT_EQ(0, fresh.GetResultWord(0));
  Nav::CPointWrapper empty;
  ExpectPointNear(CVector(), empty.GetPoint(), 0);
  // A wrapper with something in its slots, assigned over by a fresh one.
  struct Filled : Nav::CPointWrapper {
    Filled() {
      // Only a non-null mark for slot 3, not a real point info. The assignment below replaces it
      // before the wrapper is destroyed.
      m_infos[3] = reinterpret_cast<Nav::CPointInfo*>(this);
      m_resultWords[1] = 9;
      m_attachResult = true;
    }
  } filled;
  EXPECT_NE(nullptr, filled.GetPointInfoSlot(3));
  // Empty slots of the source are copied too, so nothing old may remain in slot 3 or word 1.
  filled.Assign(fresh);
  EXPECT_EQ(nullptr, filled.GetPointInfoSlot(3));
  EXPECT_FALSE(filled.GetAttachResult());
  EXPECT_EQ(0, filled.GetResultWord(1));
  ExpectPointNear(CVector(1, 2, 3), filled.GetPoint(), 0);
  EXPECT_EQ(nullptr, fresh.GetPointInfoSlot(16));
}

// The last argument is not a plain truth value: 1 reverses the four bytes, while 2 copies them in
// order just as 0 does.
TEST(Points, ReadWord32SwapsOnlyWhenAsked) {
  const unsigned char source[4] = {0x11, 0x22, 0x33, 0x44};
  unsigned char out[4];
  Nav::ReadWord32(out, source, 0);
  EXPECT_EQ(0, std::memcmp(out, "\x11\x22\x33\x44", 4));
  Nav::ReadWord32(out, source, 1);
  EXPECT_EQ(0, std::memcmp(out, "\x44\x33\x22\x11", 4));
  Nav::ReadWord32(out, source, 2);
  EXPECT_EQ(0, std::memcmp(out, "\x11\x22\x33\x44", 4));
}

// Roll does not affect the direction. At pitch 90 the yaw of 37 drops out as well, because the
// horizontal part has length cos 90 = 0.
TEST(Angles, AnglesToDirection) {
  const struct {
    float pitch, yaw, roll;
    CVector direction;
  } cases[] = {{0, 0, 0, CVector(0, 0, 1)}, {0, 90, 0, CVector(1, 0, 0)}, {90, 37, 12, CVector(0, 1, 0)},
               {0, 180, 0, CVector(0, 0, -1)}, {-90, 0, 0, CVector(0, -1, 0)}, {0, -90, 45, CVector(-1, 0, 0)}};
  for (const auto& c : cases) {
    Nav::CAngles angles;
    angles.pitch = c.pitch;
    angles.yaw = c.yaw;
    angles.roll = c.roll;
    CVector direction;
    Nav::AnglesToDirection(angles, direction);
    ExpectPointNear(c.direction, direction);
    // The array form reads pitch and yaw only, so two elements are enough.
    const float array[2] = {c.pitch, c.yaw};
    Nav::AnglesToDirectionArray(array, direction);
    ExpectPointNear(c.direction, direction);
  }
  EXPECT_NEAR(0.5f, Nav::CosDegrees(60), 1e-6f);
  EXPECT_NEAR(0.5f, Nav::SinDegrees(30), 1e-6f);
}

// Yaw is not wrapped at 180: (-1, 0, -1) gives 225, not -135, while (-1, 0, 0) gives -90. A
// vertical or zero direction has no heading and gets yaw 0.
TEST(Angles, DirectionToAngles) {
  const struct {
    CVector direction;
    float pitch, yaw;
  } cases[] = {{CVector(1, 0, 0), 0, 90},      {CVector(0, 0, -1), 0, 180}, {CVector(-1, 0, 0), 0, -90},
               {CVector(0, 1, 0), 90, 0},      {CVector(0, 0, 5), 0, 0},    {CVector(0, 0, 0), 0, 0},
               {CVector(1, 0, 1), 0, 45},      {CVector(-1, 0, -1), 0, 225}, {CVector(0, -2, 0), -90, 0}};
  for (const auto& c : cases) {
    Nav::CAngles angles;
    // Starts at a non-zero value so that the check below proves roll is written, not merely left
    // alone; the nines in the array do the same.
    angles.roll = 5;
    Nav::DirectionToAngles(c.direction, angles);
    EXPECT_NEAR(c.pitch, angles.pitch, 1e-4f) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
    EXPECT_NEAR(c.yaw, angles.yaw, 1e-4f) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
    EXPECT_EQ(0.0f, angles.roll);
    float array[3] = {9, 9, 9};
    Nav::DirectionToAnglesArray(c.direction, array);
    EXPECT_EQ(angles.pitch, array[0]);
    EXPECT_EQ(angles.yaw, array[1]);
    EXPECT_EQ(0.0f, array[2]);
  }
}

// The angle runs from the axis to the cone's edge, so 90 covers the half space in front. A range
// of -1 sets no limit, and a range of 10 includes a point exactly 10 away. (1, 0.9, 2) is 0.9 up
// and 1 ahead, about 42 degrees off the axis and inside 45; (1, 5, 2) is about 79 degrees off.
TEST(Angles, ViewCones) {
  const CVector apex(1, 0, 1);
  const CVector axis(0, 0, 1);
  const struct {
    CVector point;
    float angle, range;
    bool inside;
  } cases[] = {
      {CVector(2, 0, 1), 90, -1, true},     // beside the apex, at right angles
      {CVector(1, 0, 0), 90, -1, false},    // behind it
      {CVector(1, 0, -50), 180, -1, true},  // 180 sees everything
      {CVector(4, 3, -2), 180, -1, true},
      {CVector(1, 0, 9), 0, -1, true},      // 0 sees the axis in front
      {CVector(1.01f, 0, 9), 0, -1, false},
      {CVector(1, 0, -9), 0, -1, false},
      {CVector(1, 0, 11), 45, 10, true},    // 10 away on the axis
      {CVector(1, 0, 11.01f), 45, 10, false},
      {CVector(1, 0, 1), 10, 10, true},     // the apex itself
      {CVector(1, 5, 2), 45, -1, false},
      {CVector(1, 0.9f, 2), 45, -1, true},
      {CVector(1, 0, -2), 135, -1, false},
      {CVector(1, 3, -1.9f), 135, -1, true},  // 134 degrees off the axis
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.inside, Nav::IsInViewCone(c.point, apex, axis, c.angle, c.range))
        << c.point.x << " " << c.point.y << " " << c.point.z << " angle " << c.angle << " range " << c.range;
}

}  // namespace
