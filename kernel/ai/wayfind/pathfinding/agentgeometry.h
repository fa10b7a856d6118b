#pragma once
// Geometric queries the shoot, hide and flee agents use on top of the
// spatial graph: the nearest reachable vertex around a point, the closest
// point of a segment, whether a segment passes near a point, projection
// onto a plane, a point-in-quadrilateral test, the overlap area of two
// discs, and whether an entity's body box touches a cone (the danger cone
// in front of a gun). Positions are in world units, y up.
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CEntity;
class CFindNearestData;
class CSpatialGraph;
class CVertex;
class IPathFinder;

// Among the find-nearest box's live vertices around the point (x and z
// within the graph's coverage, y within 50 x OneMeter), the nearest one the
// path finder can go to from the point (the first of equals); null when
// none.
CVertex* FindNearestReachableVertex(const CVector& point, CSpatialGraph* graph, CFindNearestData* data,
                                    IPathFinder* pathFinder);
// The point of segment a-b nearest to p and its distance; false when p
// projects before a or beyond b.
bool ClosestPointOnSegment(const CVector& a, const CVector& b, const CVector& p, float* distance,
                           CVector* closest);
// p projects onto the segment (a segment of no length is its start) and
// lies strictly within the radius of it.
bool SegmentPassesNear(const CVector& p, float radius, const CVector& a, const CVector& b);
// p moved along the unit normal n onto the plane through c.
CVector& ProjectOntoPlane(CVector& out, const CVector& n, const CVector& c, const CVector& p);
// The signed angles (seen from above) between the offsets of consecutive
// corners from p add up to more than pi in size: p lies inside.
bool IsInsideQuad(const CVector& q1, const CVector& q2, const CVector& q3, const CVector& q4, const CVector& p);
// The area two discs of radius r1 and r2 with centres d apart share.
float DiscOverlapArea(float d, float r1, float r2);
// The entity's body box (its height and width, 1.7 x 0.8 without them)
// touches the cone with that apex, unit axis, half-angle (degrees) and
// length.
bool IsBoxInCone(const CEntity* entity, const CVector& apex, const CVector& direction, float halfAngle,
                 float length);

}  // namespace Nav
