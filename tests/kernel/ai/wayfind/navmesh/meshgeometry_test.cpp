#include "kernel/ai/wayfind/navmesh/meshgeometry.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

using Nav::CVector;

TEST(MeshGeometry, PointInPolygonCountsEdgesEvenOdd) {
  const CVector square[5] = {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}, {0, 0, 0}};
  const CVector open[4] = {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}};
  const CVector slanted[4] = {{0, 0, 0}, {4, 0, 4}, {8, 0, 0}, {0, 0, 0}};
  const struct {
    const CVector* points;
    uint32_t n;
    CVector p;
    bool inside;
  } cases[] = {
      {square, 5, {2, 0, 2}, true},     {square, 5, {5, 0, 2}, false},   {square, 5, {-1, 0, 2}, false},
      {square, 5, {2, 0, 0}, false},    // on the lower side: min z < p.z fails for both verticals
      {square, 5, {2, 0, 4}, true},     // the upper side counts (p.z <= max z)
      {square, 5, {0, 0, 2}, false},    // on the left side: it counts too (on or left), as does the right
      {open, 4, {2, 0, 2}, true},       // open: the missing closing edge was on the left
      {open, 3, {2, 0, 2}, false},      // two edges: the left side lies left of p, the top is horizontal
      {slanted, 4, {4, 0, 2}, true},    {slanted, 4, {1, 0, 2}, false},  {slanted, 4, {7, 0, 2}, false},
      {square, 1, {2, 0, 2}, false},    {square, 0, {2, 0, 2}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.inside, Nav::PointInPolygon2D(c.p, c.points, c.n)) << c.p.x << " " << c.p.z << " n " << c.n;
}

TEST(MeshGeometry, SegmentCrossingDistanceIsTwoSidedAndHalfOpen) {
  const CVector a(0, 0, 0), b(10, 0, 0);
  const struct {
    CVector c, d;
    float distance;
  } cases[] = {
      {{4, 0, 1}, {4, 0, -1}, 8.0f},        // length 20 along a-b: s = 0.4
      {{4, 0, -1}, {4, 0, 1}, 8.0f},        // either orientation
      {{0, 0, 1}, {0, 0, -1}, 0.0f},        // at a: s = 0 counts
      {{10, 0, 1}, {10, 0, -1}, FLT_MAX},   // at b: s = 1 does not
      {{4, 0, 1}, {4, 0, 0}, FLT_MAX},      // touching with c-d's end: u = 1 does not
      {{4, 0, 0}, {4, 0, 1}, 8.0f},         // with its start: u = 0 does
      {{0, 0, 2}, {10, 0, 2}, FLT_MAX},     // parallel
      {{11, 0, 1}, {12, 0, -1}, FLT_MAX},   // beyond a-b's extent
      {{4, 0, 3}, {6, 0, 1}, FLT_MAX},      // both above
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.distance, Nav::SegmentCrossingDistance(a, b, 20.0f, c.c, c.d)) << c.c.x << " " << c.c.z;
}

TEST(MeshGeometry, CrossProductAndPolylineContacts) {
  CVector out;
  EXPECT_EQ(&out, &Nav::CrossProduct(out, CVector(1, 0, 0), CVector(0, 1, 0)));
  EXPECT_EQ(0.0f, out.x);
  EXPECT_EQ(0.0f, out.y);
  EXPECT_EQ(1.0f, out.z);
  // A polyline crossed twice by the move: the contact nearer the start wins.
  const CVector zigzag[4] = {{6, 0, 1}, {6, 0, -1}, {3, 0, 1}, {3, 0, -1}};
  CVector contact;
  ASSERT_TRUE(Nav::IntersectSegmentPolyline(CVector(0, 0, 0), CVector(10, 0, 0), 0, zigzag, 4, &contact));
  EXPECT_EQ(3.0f, contact.x);
  EXPECT_TRUE(Nav::IntersectSegmentPolyline(CVector(0, 0, 0), CVector(10, 0, 0), 0, zigzag, 4, nullptr));
  EXPECT_FALSE(Nav::IntersectSegmentPolyline(CVector(0, 0, 0), CVector(10, 0, 0), 0, zigzag, 1, &contact));
  ASSERT_TRUE(Nav::IntersectSegmentPolyline(CVector(0, 0, 0), CVector(10, 0, 0), 0.5f, zigzag, 4, &contact));
  EXPECT_FLOAT_EQ(2.5f, contact.x) << "a disc stops its radius short";
}

}  // namespace
