/*
 * Tells whether a moving point or disc touches a circle or a segment in the x-z plane, and where.
 * IntersectSegmentDisc builds on the other two tests: a disc that stands still becomes a
 * point-to-segment distance check, and a contact beyond an end of the segment becomes a circle
 * test around that end. Nothing is kept between calls.
 */
#include "kernel/ai/wayfind/hierarchical/planetests.h"

#include <cmath>

namespace Nav {

static float PlaneCross(float ux, float uz, float vx, float vz) { return ux * vz - uz * vx; }
static float PlaneDot(float ux, float uz, float vx, float vz) { return ux * vx + uz * vz; }

bool IntersectSegmentCircle2D(const CVector& centre, const CVector& s, const CVector& e, float r, CVector* out) {
  const float sx = s.x - centre.x;
  const float sz = s.z - centre.z;
  const float r2 = r * r;
  if (sx * sx + sz * sz <= r2) {
    if (out) *out = s;
    return true;
  }
  const float vx = e.x - s.x;
  const float vz = e.z - s.z;
  const float length2 = vx * vx + vz * vz;
  const float k = (centre.z - s.z) * vx - (centre.x - s.x) * vz;
  // k divided by the length of the motion is the centre's distance from its line, so comparing
  // squares rejects a miss without a root or a division.
  if (k * k > length2 * r2) return false;
  const float b = k / length2;
  const float h = std::sqrt(r2 / length2 - b * b);
  // From the centre, b leads to the nearest point of the line and h back to the entry. Centre
  // (0,0), motion (-5,3) to (5,3) and r 5 give k -30, b -0.3, h 0.4 and entry (-4,3).
  const CVector entry(centre.x + b * vz - h * vx, centre.y, centre.z - b * vx - h * vz);
  const float w = PlaneDot(entry.x - s.x, entry.z - s.z, vx, vz);
  // A motion of no length that starts outside gives NaN here, which the negated test also turns
  // into false.
  if (!(w > 0.0f && w < length2)) return false;
  if (out) *out = entry;
  return true;
}

bool ClosestSegmentPointInRadius2D(const CVector& c, const CVector& a, const CVector& b, float r, CVector* out) {
  const float abx = b.x - a.x;
  const float abz = b.z - a.z;
  const float length = std::sqrt(abx * abx + abz * abz);
  if (length == 0.0f) return false;
  const float acx = c.x - a.x;
  const float acz = c.z - a.z;
  // Distance along a-b in horizontal units; below 0 or above length, the nearest point is an end.
  const float t = PlaneDot(acx, acz, abx, abz) / length;
  const float r2 = r * r;
  if (t < 0.0f) {
    if (!(acx * acx + acz * acz < r2)) return false;
    if (out) *out = a;
    return true;
  }
  if (t > length) {
    const float bcx = c.x - b.x;
    const float bcz = c.z - b.z;
    if (!(bcx * bcx + bcz * bcz < r2)) return false;
    if (out) *out = b;
    return true;
  }
  const float side = PlaneCross(acx, acz, abx, abz) / length;
  if (!(side * side < r2)) return false;
  if (out) {
    const CVector n = PointNormalized(CVector(abx, b.y - a.y, abz));
    *out = CVector(a.x + t * n.x, a.y + t * n.y, a.z + t * n.z);
  }
  return true;
}

bool IntersectSegmentDisc(const CVector& p0, const CVector& p1, const CVector& a, const CVector& b, float r,
                          CVector* out) {
  if (a.x == b.x && a.z == b.z) return false;
  if (p0.x == p1.x && p0.z == p1.z) {
    if (out) *out = p0;
    return ClosestSegmentPointInRadius2D(p0, a, b, r, nullptr);
  }
  const float dx = p1.x - p0.x;
  const float dz = p1.z - p0.z;
  const float sx = b.x - a.x;
  const float sz = b.z - a.z;
  if (dz * sx - sz * dx < 0.0f) return false;
  // Both ends lie behind the start, so the disc is moving away from the segment even if it
  // overlaps it now.
  if (PlaneDot(p0.x - a.x, p0.z - a.z, dx, dz) > 0.0f && PlaneDot(p0.x - b.x, p0.z - b.z, dx, dz) > 0.0f)
    return false;
  const float c0 = (p0.x - a.x) * sz - (p0.z - a.z) * sx;
  const float c1 = (p1.x - a.x) * sz - (p1.z - a.z) * sx;
  if (c0 < 0.0f && c1 < 0.0f) return false;
  const float s2 = sx * sx + sz * sz;
  CVector contact = p0;
  // When the start is already within r of the line through a-b, the contact is p0 itself.
  if (!(c0 * c0 <= s2 * r * r)) {
    const float k = sz * dx - dz * sx;
    if (k * c0 >= 0.0f) return false;
    // c0 shrinks by k over the motion, and contact comes when it equals r times the segment
    // length. For a (0,0), b (10,0), p0 (5,-4), p1 (5,4) and r 1, c0 is 40 and k is -80, so t is
    // 0.375.
    const float t = (std::sqrt(s2) * (c0 > 0.0f ? r : -r) - c0) / k;
    if (!(t >= 0.0f && t <= 1.0f)) return false;
    contact = CVector(p0.x + t * dx, p0.y + t * (p1.y - p0.y), p0.z + t * dz);
  }
  const float w = PlaneDot(contact.x - a.x, contact.z - a.z, sx, sz);
  // The line was met outside a-b, yet the disc can still touch the end point on its way.
  if (w < 0.0f) return IntersectSegmentCircle2D(a, p0, p1, r, out);
  if (w > s2) return IntersectSegmentCircle2D(b, p0, p1, r, out);
  if (out) *out = CVector(contact.x, a.y + (b.y - a.y) * w / s2, contact.z);
  return true;
}

}  // namespace Nav
