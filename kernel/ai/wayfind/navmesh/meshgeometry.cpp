/*
 * Answers point, segment and crossing questions in the x-z plane; altitude counts only when a
 * point lies on an outline edge. Outline tests count the edges crossed towards +x, with half-open
 * z ranges so that a vertex shared by two edges is not counted twice. Polyline tests also charge
 * their work to the deterministic clock, which costs nothing while the process-wide estimate is 0.
 */
#include "kernel/ai/wayfind/navmesh/meshgeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

static float g_meshIntersectEstimate = 0.0f;

float GetMeshIntersectEstimate() { return g_meshIntersectEstimate; }
void SetMeshIntersectEstimate(float seconds) { g_meshIntersectEstimate = seconds; }

void ChargeMeshIntersections(uint64_t count) {
  if (g_meshIntersectEstimate == 0.0f || count == 0) return;
  CTimeManager* timeManager = GetCurrentTimeManager();
  if (timeManager) timeManager->AddEstimatedTime(g_meshIntersectEstimate * static_cast<float>(count));
}

// The caller feeds every edge of an outline into the same object, then reads onEdge and inside.
void COutlineParity::Edge(const CVector& a, const CVector& b) {
  const float minZ = std::min(a.z, b.z);
  const float maxZ = std::max(a.z, b.z);
  if (!(minZ <= p.z && p.z <= maxZ && std::max(a.x, b.x) >= p.x)) return;
  bool on = false;
  if (a.z == b.z) {
    if (p.x >= std::min(a.x, b.x)) on = true;
  } else if (a.x != b.x) {
    const float xe = a.x + (b.x - a.x) * (p.z - a.z) / (b.z - a.z);
    if (p.x > xe) return;
    if (p.x < xe) {
      // The lower end is left out: for p.z = 1, an edge from z 0 to 1 flips the parity and its
      // successor from 1 to 2 does not.
      if (minZ < p.z) inside = !inside;
      return;
    }
    on = true;
  } else if (p.x != a.x) {
    if (minZ < p.z) inside = !inside;
    return;
  } else {
    on = true;
  }
  if (!on) return;
  float altitude = a.y;
  if (a.z == b.z) {
    if (a.x != b.x) altitude = a.y + (b.y - a.y) * (p.x - a.x) / (b.x - a.x);
  } else {
    altitude = a.y + (b.y - a.y) * (p.z - a.z) / (b.z - a.z);
  }
  // The comparison is strict, so a tolerance of 0 never reports an edge. A point over the edge at
  // another altitude changes neither flag.
  if (std::fabs(altitude - p.y) < tolerance) onEdge = true;
}

bool PointInPolygon2D(const CVector& p, const CVector* points, uint32_t n) {
  if (n <= 1 || !points) return false;
  bool inside = false;
  for (uint32_t k = 0; k + 1 < n; ++k) {
    const CVector& a = points[k];
    const CVector& b = points[k + 1];
    if (a.z == b.z) continue;
    const float minZ = std::min(a.z, b.z);
    const float maxZ = std::max(a.z, b.z);
    if (!(minZ < p.z && p.z <= maxZ) || p.x > std::max(a.x, b.x)) continue;
    // A point exactly on the crossing counts as crossed. In a closed unit square at z = 0.5, x = 1
    // is therefore inside, while x = 0 crosses both sides and is outside.
    if (a.x != b.x && p.x > a.x + (b.x - a.x) * (p.z - a.z) / (b.z - a.z)) continue;
    inside = !inside;
  }
  return inside;
}

bool IntersectSegmentPolyline(const CVector& a, const CVector& b, float radius, const CVector* points, uint32_t n,
                              CVector* out) {
  if (n <= 1 || !points) return false;
  bool touched = false;
  float nearest = FLT_MAX;
  for (uint32_t k = 0; k + 1 < n; ++k) {
    CVector contact;
    CVector* where = out ? &contact : nullptr;
    const bool hit = radius <= 0.0f ? IntersectSegments2D(a, b, points[k], points[k + 1], where)
                                    : IntersectSegmentDisc(a, b, points[k], points[k + 1], radius, where);
    if (!hit) continue;
    // Without out, any contact settles the answer; with it, every edge is tested because a later
    // one may be nearer to a.
    if (!out) {
      ChargeMeshIntersections(k + 1);
      return true;
    }
    const float dx = contact.x - a.x;
    const float dz = contact.z - a.z;
    const float distance = dx * dx + dz * dz;
    if (!touched || distance < nearest) {
      nearest = distance;
      *out = contact;
    }
    touched = true;
  }
  ChargeMeshIntersections(out ? n : n - 1);
  return touched;
}

CVector& CrossProduct(CVector& out, const CVector& u, const CVector& v) {
  // Built in a local first, so out may be u or v itself.
  const CVector result(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
  out = result;
  return out;
}

static bool CrossingEndsOnOneSide(float a1, float a2, float c1, float c2) {
  const float low = std::min(a1, a2);
  const float high = std::max(a1, a2);
  return (c1 > high && c2 > high) || (c1 < low && c2 < low);
}

float SegmentCrossingDistance(const CVector& a, const CVector& b, float length, const CVector& c, const CVector& d) {
  if (CrossingEndsOnOneSide(a.x, b.x, c.x, d.x) || CrossingEndsOnOneSide(a.z, b.z, c.z, d.z)) return FLT_MAX;
  const float ex = b.x - a.x;
  const float ez = b.z - a.z;
  const float fx = d.x - c.x;
  const float fz = d.z - c.z;
  const float denominator = ex * fz - ez * fx;
  // Parallel segments end here, and so does a segment of zero length in x-z.
  if (denominator == 0.0f) return FLT_MAX;
  const float gx = c.x - a.x;
  const float gz = c.z - a.z;
  // For a = (0, 0), b = (4, 0), c = (1, -1), d = (1, 1) in x-z and length 4, the denominator is 8,
  // s = 2 / 8 = 0.25 and u = 4 / 8 = 0.5, so the result is 1.
  const float s = (gx * fz - gz * fx) / denominator;
  const float u = (gx * ez - gz * ex) / denominator;
  if (!(s >= 0.0f && s < 1.0f && u >= 0.0f && u < 1.0f)) return FLT_MAX;
  return s * length;
}

}  // namespace Nav
