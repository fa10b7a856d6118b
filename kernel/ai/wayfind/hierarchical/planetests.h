#pragma once
// Segment, circle and moving-disc tests in the horizontal plane. Every test
// works on x and z; y is only carried into the output point. All arithmetic
// is 32-bit float. Each takes an optional output point (null: only the
// answer is wanted).
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

// True when c-d crosses a-b from one side only (the side that makes
// (b.z - a.z)(d.x - c.x) - (d.z - c.z)(b.x - a.x) positive); parallel and
// collinear segments never cross. Output: x and z on a-b, y along c-d. The
// path finder's SegmentsCross under the mesh code's name.
inline bool IntersectSegments2D(const CVector& a, const CVector& b, const CVector& c, const CVector& d,
                                CVector* out) {
  return SegmentsCross(a, b, c, d, out);
}

// True when the motion from s to e starts inside the circle (a start
// exactly r away counts; output s itself) or enters it strictly between s
// and e (output the entry point, y of the centre).
bool IntersectSegmentCircle2D(const CVector& centre, const CVector& s, const CVector& e, float r, CVector* out);

// True when a point of a-b lies strictly within r of c (output that point,
// taken along the 3D segment); false for a segment of no horizontal length.
bool ClosestSegmentPointInRadius2D(const CVector& c, const CVector& a, const CVector& b, float r, CVector* out);

// True when a disc of radius r moving from p0 to p1 touches a-b, crossing it
// in the same orientation as IntersectSegments2D; output the first contact
// point on a-b. A disc that does not move writes p0 to the output whatever
// the answer.
bool IntersectSegmentDisc(const CVector& p0, const CVector& p1, const CVector& a, const CVector& b, float r,
                          CVector* out);

}  // namespace Nav
