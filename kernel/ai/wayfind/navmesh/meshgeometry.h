#pragma once
// The plane geometry the navigation meshes, their splitter and the gap
// avoidances share, and the charge of segment tests to the time manager's
// deterministic clock.
#include <cstdint>

#include "kernel/ai/wayfind/hierarchical/planetests.h"

namespace Nav {

// The outline test of one edge, as the local maps and the obstacles layer
// run it: whether p lies on the edge (at an altitude within the tolerance,
// which ends the test) or the edge flips the parity of crossings on the +x
// side.
struct COutlineParity {
  const CVector& p;
  float tolerance;
  bool inside;
  bool onEdge;

  void Edge(const CVector& a, const CVector& b);
};

// Even-odd test in x-z over the n - 1 edges (points[k], points[k + 1]);
// false for n <= 1. The polygon is closed only when its last point repeats
// the first.
bool PointInPolygon2D(const CVector& p, const CVector* points, uint32_t n);

// Whether the move a-b touches the polyline: edges tested with
// IntersectSegments2D for radius <= 0, else with IntersectSegmentDisc.
// With out, the contact nearest to a in x-z is written.
bool IntersectSegmentPolyline(const CVector& a, const CVector& b, float radius, const CVector* points, uint32_t n,
                              CVector* out);

// out = u x v; returns out.
CVector& CrossProduct(CVector& out, const CVector& u, const CVector& v);

// Two-sided x-z crossing of a-b with c-d: s x length, s the crossing's
// parameter along a-b; FLT_MAX for no crossing (both ends of c-d on one
// side of a-b's extent, parallel segments, s or the parameter along c-d
// outside [0, 1)).
float SegmentCrossingDistance(const CVector& a, const CVector& b, float length, const CVector& c, const CVector& d);

// The cost of one segment test in DeterministicMode ("Mesh_Intersect2d"),
// one value for the whole process; 0 charges nothing. Each mesh
// construction sets it afresh.
float GetMeshIntersectEstimate();
void SetMeshIntersectEstimate(float seconds);
// Advances the current time manager's deterministic clock by the estimate
// times count.
void ChargeMeshIntersections(uint64_t count);

}  // namespace Nav
