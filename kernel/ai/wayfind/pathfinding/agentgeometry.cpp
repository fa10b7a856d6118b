/*
 * Answers distance, overlap and containment questions about points, segments, discs and body
 * boxes, and picks the closest graph vertex that a path finder can go to. The functions keep no
 * state and hand results back by value or through output arguments. The cone test is built from
 * the others: it finds the point of the cone's axis closest to the body, projects the box onto the
 * plane through that point, and then compares the flattened box with the cone's circular section
 * there.
 */
#include "kernel/ai/wayfind/pathfinding/agentgeometry.h"

#include <algorithm>
#include <cmath>

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"

namespace Nav {

namespace {

const float kGeometryPi = 3.1415927f;

float GeometryDot(const CVector& a, const CVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

CVector GeometryOffset(const CVector& from, const CVector& to) {
  return CVector(to.x - from.x, to.y - from.y, to.z - from.z);
}

// base + a sa + b sb + c sc.
CVector BoxPoint(const CVector& base, const CVector& a, float sa, const CVector& b, float sb, const CVector& c,
                 float sc) {
  return CVector(base.x + a.x * sa + b.x * sb + c.x * sc, base.y + a.y * sa + b.y * sb + c.y * sc,
                 base.z + a.z * sa + b.z * sb + c.z * sc);
}

}  // namespace

CVertex* FindNearestReachableVertex(const CVector& point, CSpatialGraph* graph, CFindNearestData* data,
                                    IPathFinder* pathFinder) {
  if (!graph || !data || !pathFinder) return nullptr;
  const uint32_t* ids = nullptr;
  const uint32_t count = data->QueryBox(point, 50.0f * GetOneMeter(), &ids);
  CVertex* best = nullptr;
  float bestDistance = 0.0f;
  for (uint32_t i = 0; ids && i < count; ++i) {
    CVertex* vertex = graph->GetVertex(ids[i]);
    if (!vertex) continue;
    const float d = PointSquaredDistance(vertex->GetPosition(), point);
    // The distance is compared before CanGo is asked, so the path finder is only consulted for a
    // vertex that would replace the current best.
    if (best && !(d < bestDistance)) continue;
    if (!pathFinder->CanGo(point, vertex->GetPosition())) continue;
    best = vertex;
    bestDistance = d;
  }
  return best;
}

bool ClosestPointOnSegment(const CVector& a, const CVector& b, const CVector& p, float* distance,
                           CVector* closest) {
  const CVector ab = GeometryOffset(a, b);
  // The projection is left unscaled, so it is compared with the squared length and divided only
  // once the point is known to lie alongside. For a = (0,0,0), b = (4,0,0) and p = (1,3,0) it is 4
  // out of 16, which gives the point (1,0,0) at distance 3. The outputs stay untouched when the
  // result is false.
  const float s = GeometryDot(GeometryOffset(a, p), ab);
  if (s < 0.0f) return false;
  const float squaredLength = PointSquaredLength(ab);
  if (squaredLength != 0.0f) {
    if (s > squaredLength) return false;
    *closest = BoxPoint(a, ab, s / squaredLength, CVector(), 0.0f, CVector(), 0.0f);
  } else {
    *closest = a;
  }
  *distance = PointDistance(*closest, p);
  return true;
}

bool SegmentPassesNear(const CVector& p, float radius, const CVector& a, const CVector& b) {
  const CVector ab = GeometryOffset(a, b);
  const float squaredLength = PointSquaredLength(ab);
  // A segment of no length takes t = 0, which avoids a division by zero and measures from its
  // start.
  const float t = squaredLength != 0.0f ? GeometryDot(GeometryOffset(a, p), ab) / squaredLength : 0.0f;
  if (t < 0.0f || t > 1.0f) return false;
  const CVector nearest = BoxPoint(a, ab, t, CVector(), 0.0f, CVector(), 0.0f);
  return PointSquaredDistance(nearest, p) < radius * radius;
}

CVector& ProjectOntoPlane(CVector& out, const CVector& n, const CVector& c, const CVector& p) {
  // The distance along n is worked out before out is written, so out may be the same object as p.
  const float along = GeometryDot(n, GeometryOffset(c, p));
  out = CVector(p.x - n.x * along, p.y - n.y * along, p.z - n.z * along);
  return out;
}

bool IsInsideQuad(const CVector& q1, const CVector& q2, const CVector& q3, const CVector& q4, const CVector& p) {
  const CVector offsets[4] = {GeometryOffset(p, q1), GeometryOffset(p, q2), GeometryOffset(p, q3),
                              GeometryOffset(p, q4)};
  float sum = 0.0f;
  // Around the centre of a level square the four quarter turns add up to about 6.28, well past pi.
  // The absolute value makes the corners' direction of travel irrelevant.
  for (int i = 0; i < 4; ++i) sum += SignedAngle(offsets[i], offsets[(i + 1) % 4]);
  // Outside, the angles cancel out (up to rounding); inside they make a
  // full turn.
  return std::fabs(sum) > kGeometryPi;
}

float DiscOverlapArea(float d, float r1, float r2) {
  if (r1 + r2 < d) return 0.0f;
  // One disc lies wholly inside the other, so the smaller one's full area is shared.
  if (r1 > d + r2) return kGeometryPi * r2 * r2;
  if (r2 > d + r1) return kGeometryPi * r1 * r1;
  const float smaller = std::min(r1, r2);
  // Equal discs with one centre pass both strict tests above, and would divide by zero below.
  if (d <= 0.0f) return kGeometryPi * smaller * smaller;
  // The lens: two circular segments.
  const double dd = d, a = r1, b = r2;
  // The clamps keep rounding from pushing a cosine outside the range acos accepts. For d = 1 and
  // both radii 1, each cosine is 0.5, the two sectors add up to 2.094, the kite between centres
  // and crossing points takes off 0.866, and the shared area is about 1.228.
  const double cosA = std::max(-1.0, std::min(1.0, (dd * dd + a * a - b * b) / (2.0 * dd * a)));
  const double cosB = std::max(-1.0, std::min(1.0, (dd * dd + b * b - a * a) / (2.0 * dd * b)));
  const double kite = (-dd + a + b) * (dd + a - b) * (dd - a + b) * (dd + a + b);
  const double area = a * a * std::acos(cosA) + b * b * std::acos(cosB) - 0.5 * std::sqrt(std::max(0.0, kite));
  return static_cast<float>(area);
}

bool IsBoxInCone(const CEntity* entity, const CVector& apex, const CVector& direction, float halfAngle,
                 float length) {
  if (!entity) return false;
  const CEntityAttribute* heightAttribute = entity->GetAttribute(&g_CEntityHeightRecord, true);
  const CEntityAttribute* widthAttribute = entity->GetAttribute(&g_CEntityWidthRecord, true);
  const float height = heightAttribute ? static_cast<const CEntityHeight*>(heightAttribute)->GetValue() : 0.0f;
  const float width = widthAttribute ? static_cast<const CEntityWidth*>(widthAttribute)->GetValue() : 0.0f;
  float h = 0.85f, w = 0.4f;
  // Half extents. When only one attribute exists it serves for both, so a height of 1.8 without a
  // width gives h = w = 0.9.
  if (heightAttribute || widthAttribute) {
    h = 0.5f * (heightAttribute ? height : width);
    w = 0.5f * (widthAttribute ? width : height);
  }
  const CAngles& angles = entity->GetAngles();
  CAngles rightAngles = angles;
  rightAngles.yaw -= 90.0f;
  CAngles upAngles = angles;
  upAngles.pitch += 90.0f;
  CVector right, up;
  AnglesToDirection(rightAngles, right);
  AnglesToDirection(upAngles, up);
  const CVector& forward = entity->GetFront();
  const CVector& position = entity->GetPosition();

  // The corner where all three box coordinates are lowest. Measured from it, the apex is inside
  // the box when its coordinates lie within 0 to 2w, 0 to 2h and 0 to 2w, and that counts as a
  // touch whatever way the cone points.
  const CVector corner = BoxPoint(position, right, -w, up, -h, forward, -w);
  const CVector local = GeometryOffset(corner, apex);
  const float x = GeometryDot(local, right), y = GeometryDot(local, up), z = GeometryDot(local, forward);
  if (!VectorsDiffer(apex, corner) ||
      (x >= 0.0f && x <= 2.0f * w && y >= 0.0f && y <= 2.0f * h && z >= 0.0f && z <= 2.0f * w))
    return true;

  const CVector end = BoxPoint(apex, direction, length, CVector(), 0.0f, CVector(), 0.0f);
  float axisDistance = 0.0f;
  CVector c;
  if (!ClosestPointOnSegment(apex, end, position, &axisDistance, &c)) return false;
  // The cone's radius at c: with a half-angle of 45 degrees and c 2 units from the apex, it is 2.
  const float r = PointDistance(c, apex) * std::tan(halfAngle * kDegreesToRadians);
  if (PointDistance(c, position) > r + std::max(h, w)) return false;

  CVector projected[2][2][2];
  // The bits of i choose the side along right, up and forward, and the same bits index the array.
  // For i = 5 the corner is +w, -h, +w, stored at [1][0][1].
  for (int i = 0; i < 8; ++i) {
    const float sx = (i & 1) ? w : -w, sy = (i & 2) ? h : -h, sz = (i & 4) ? w : -w;
    CVector& out = projected[i & 1][(i >> 1) & 1][(i >> 2) & 1];
    ProjectOntoPlane(out, direction, c, BoxPoint(position, right, sx, up, sy, forward, sz));
    if (PointSquaredDistance(out, c) < r * r) return true;
  }
  // Each face as four corners in turn round it: the fixed axis and side,
  // then the two others walked (0,0) (1,0) (1,1) (0,1).
  static const int kWalk[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      CVector quad[4];
      for (int k = 0; k < 4; ++k) {
        int index[3];
        index[axis] = side;
        index[(axis + 1) % 3] = kWalk[k][0];
        index[(axis + 2) % 3] = kWalk[k][1];
        quad[k] = projected[index[0]][index[1]][index[2]];
      }
      // The corners have already been tested, so what remains is a face that covers the centre
      // without any corner near it, or an edge that crosses the circle between two corners.
      if (IsInsideQuad(quad[0], quad[1], quad[2], quad[3], c)) return true;
      for (int k = 0; k < 4; ++k)
        if (SegmentPassesNear(c, r, quad[k], quad[(k + 1) % 4])) return true;
    }
  }
  return false;
}

}  // namespace Nav
