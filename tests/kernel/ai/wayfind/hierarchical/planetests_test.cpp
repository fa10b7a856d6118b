/*
 * Checks four plane geometry functions: segment against segment, segment against circle, the
 * closest point of a segment within a radius, and a moving disc against a wall. One table drives
 * them all through a single dispatcher, and each row is run with and without an output point. A
 * second test takes crossing segments and checks that swapping the pair, or turning one segment
 * round, changes the answer. The functions work in x and z, while y is merely carried into the
 * result.
 */
#include "kernel/ai/wayfind/hierarchical/planetests.h"

#include <gtest/gtest.h>

namespace {

using Nav::CVector;

enum PlaneTest { kSegments, kCircle, kClosest, kDisc };

struct PlaneCase {
  const char* what;
  PlaneTest test;
  // For the circle and closest tests p is the centre or the point and q-r the segment. For the
  // disc p-q is its path and r-s the wall.
  CVector p, q, r, s;  // the arguments in order (unused ones ignored)
  float radius;
  bool answer;
  // Kept apart from the answer because a disc at rest writes its position even when the answer is
  // false.
  bool writes;
  CVector out;
};

bool RunPlaneCase(const PlaneCase& c, CVector* out) {
  switch (c.test) {
    case kSegments: return Nav::IntersectSegments2D(c.p, c.q, c.r, c.s, out);
    // A start within the radius, or exactly on it, is returned as it stands, with its own y of 7.
    // A point of entry takes the centre's y instead, as in (-1, 5, 0).
    case kCircle: return Nav::IntersectSegmentCircle2D(c.p, c.q, c.r, c.radius, out);
    // Here the radius is strict: a point exactly 1 away with radius 1 is refused. A point beyond
    // an end gives that end, so x = 2.5 against a segment ending at 2 gives 2.
    case kClosest: return Nav::ClosestSegmentPointInRadius2D(c.p, c.q, c.r, c.radius, out);
    case kDisc: return Nav::IntersectSegmentDisc(c.p, c.q, c.r, c.s, c.radius, out);
  }
  // Reached only by a test value outside the enum.
  return false;
}

TEST(PlaneTests, OneTableOfCases) {
  // No row expects this point, so finding it afterwards shows that the output was left alone.
  const CVector unset(-99, -99, -99);
  // In the first row c-d crosses z = 0 halfway, so y is 4 + 0.5 * 4 = 6. A disc of radius 0.5
  // meets the wall at x = 3 with its centre at 2.5. Passing the wall's end at (3, 2) on z = 2.5
  // with radius 1, it touches at 3 - sqrt(1 - 0.25) = 2.1339746.
  const PlaneCase cases[] = {
      // c-d going -z crosses a-b going +x; y is taken along c-d.
      {"crossing at the middles", kSegments, {0, 0, 0}, {2, 0, 0}, {1, 4, 1}, {1, 8, -1}, 0, true, true, {1, 6, 0}},
      {"the same pair swapped", kSegments, {1, 4, 1}, {1, 8, -1}, {0, 0, 0}, {2, 0, 0}, 0, false, false, {}},
      {"c-d the other way", kSegments, {0, 0, 0}, {2, 0, 0}, {1, 0, -1}, {1, 0, 1}, 0, false, false, {}},
      {"collinear overlap", kSegments, {0, 0, 0}, {4, 0, 0}, {2, 0, 0}, {6, 0, 0}, 0, false, false, {}},
      {"collinear overlap swapped", kSegments, {2, 0, 0}, {6, 0, 0}, {0, 0, 0}, {4, 0, 0}, 0, false, false, {}},
      {"touching at an end", kSegments, {0, 0, 0}, {2, 0, 0}, {2, 0, 1}, {2, 0, -1}, 0, true, true, {2, 0, 0}},
      {"beyond a-b's end", kSegments, {0, 0, 0}, {2, 0, 0}, {3, 0, 1}, {3, 0, -1}, 0, false, false, {}},
      {"start inside the circle", kCircle, {0, 5, 0}, {0.5f, 7, 0}, {10, 0, 0}, {}, 1, true, true, {0.5f, 7, 0}},
      {"start exactly r away", kCircle, {0, 5, 0}, {1, 7, 0}, {10, 0, 0}, {}, 1, true, true, {1, 7, 0}},
      {"entering the circle", kCircle, {0, 5, 0}, {-3, 0, 0}, {3, 0, 0}, {}, 1, true, true, {-1, 5, 0}},
      {"passing farther than r", kCircle, {0, 0, 0}, {-3, 0, 2}, {3, 0, 2}, {}, 1, false, false, {}},
      {"stopping before the circle", kCircle, {0, 0, 0}, {-3, 0, 0}, {-2, 0, 0}, {}, 1, false, false, {}},
      {"closest inside the middle", kClosest, {1, 0, 0.5f}, {0, 0, 0}, {2, 0, 0}, {}, 1, true, true, {1, 0, 0}},
      {"closest exactly r away", kClosest, {1, 0, 1}, {0, 0, 0}, {2, 0, 0}, {}, 1, false, false, {}},
      {"closest before a", kClosest, {-0.5f, 0, 0}, {0, 0, 0}, {2, 0, 0}, {}, 1, true, true, {0, 0, 0}},
      {"closest past b", kClosest, {2.5f, 0, 0}, {0, 0, 0}, {2, 0, 0}, {}, 1, true, true, {2, 0, 0}},
      {"closest on no length", kClosest, {0, 0, 0}, {1, 0, 1}, {1, 5, 1}, {}, 9, false, false, {}},
      {"closest along a slope", kClosest, {3, 0, 0.5f}, {0, 0, 0}, {6, 8, 0}, {}, 1, true, true, {1.8f, 2.4f, 0}},
      {"resting disc, far: p0 written", kDisc, {5, 1, 5}, {5, 2, 5}, {0, 0, 0}, {2, 0, 0}, 1, false, true, {5, 1, 5}},
      {"resting disc, near", kDisc, {1, 1, 0.5f}, {1, 1, 0.5f}, {0, 0, 0}, {2, 0, 0}, 1, true, true, {1, 1, 0.5f}},
      {"disc meeting a wall", kDisc, {0, 0, 0}, {4, 0, 0}, {3, 2, 2}, {3, 2, -2}, 0.5f, true, true, {2.5f, 2, 0}},
      {"disc moving the other way", kDisc, {4, 0, 0}, {0, 0, 0}, {3, 0, 2}, {3, 0, -2}, 0.5f, false, false, {}},
      {"disc passing an end", kDisc, {0, 0, 2.5f}, {6, 0, 2.5f}, {3, 0, 2}, {3, 0, -2}, 1, true, true, {2.1339746f, 0, 2.5f}},
      {"disc missing the wall", kDisc, {0, 0, 4}, {6, 0, 4}, {3, 0, 2}, {3, 0, -2}, 1, false, false, {}},
      {"wall of no length", kDisc, {0, 0, 0}, {6, 0, 0}, {3, 0, 0}, {3, 5, 0}, 1, false, false, {}},
  };
  for (const PlaneCase& c : cases) {
    CVector out = unset;
    EXPECT_EQ(c.answer, RunPlaneCase(c, &out)) << c.what;
    // A null output must give the same answer.
    EXPECT_EQ(c.answer, RunPlaneCase(c, nullptr)) << c.what << " without an output";
    const CVector expected = c.writes ? c.out : unset;
    EXPECT_NEAR(expected.x, out.x, 1e-5f) << c.what;
    EXPECT_NEAR(expected.y, out.y, 1e-5f) << c.what;
    EXPECT_NEAR(expected.z, out.z, 1e-5f) << c.what;
  }
}

TEST(PlaneTests, ExactlyOneOrderOfACrossingPairCounts) {
  // Each row is a pair that really crosses; the third, for one, meets at x = 5, z = 2. A pair that
  // missed would answer false in both orders and fail the checks below.
  const CVector points[][4] = {{{0, 0, 0}, {3, 0, 1}, {1, 0, 2}, {2, 0, -2}},
                               {{-1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}},
                               {{5, 0, 0}, {5, 0, 4}, {3, 0, 2}, {7, 0, 2}}};
  for (const auto& p : points) {
    const bool one = Nav::IntersectSegments2D(p[0], p[1], p[2], p[3], nullptr);
    const bool other = Nav::IntersectSegments2D(p[2], p[3], p[0], p[1], nullptr);
    EXPECT_NE(one, other);
    const bool reversed = Nav::IntersectSegments2D(p[0], p[1], p[3], p[2], nullptr);
    EXPECT_NE(one, reversed) << "turning one segment round changes the side";
  }
}

}  // namespace
