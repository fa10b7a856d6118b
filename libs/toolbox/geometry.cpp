/*
 * Ray casting, convex polygon clipping, curve evaluation and an 8-bit texture blur, plus the
 * pointer to the installed debug drawer. A RayCast is aimed at one model at a time through
 * SetModelMatrix; its box tests then prune, and its triangle test passes accepted hits to
 * RecordHit, which turns them back into world space. A PlaneList holds a convex volume as face
 * polygons with outward planes. Its volume operations all come down to ClipByPlaneList, which runs
 * each face through ClipPolygonByPlane once per plane of the other volume. The free functions near
 * the end keep no state.
 */
#include "libs/toolbox/geometry.h"

#include <cstring>

#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// Not owned: nothing here deletes it, so whoever installs a drawer keeps it alive until it is
// replaced or removed.
DebugDrawer* g_debugDrawer = nullptr;

float Abs(float v) { return v < 0.0f ? -v : v; }

// Shared core of the two triangle tests; the one-sided test rejects every
// determinant above -epsilon (back faces included).
inline float RayTriangle(const Vector& origin, const Vector& direction, const Vector& a, const Vector& b,
                         const Vector& c, bool twoSided) {
  const Vector e1 = b - a;
  const Vector e2 = c - a;
  const Vector p = direction.Cross(e2);
  // Equals direction dot (e2 x e1), so it is negative when the ray runs against the normal
  // TestTriangle computes. With a (0,0,0), b (1,0,0), c (0,1,0) and direction (0,0,-1) it is 1:
  // the one-sided test rejects that and the two-sided one accepts it. Swapping b and c gives -1,
  // which both accept.
  const float det = p.Dot(e1);
  if (twoSided) {
    if (det > -0.00001f && det < 0.00001f) return -1.0f;
  } else if (det > -0.00001f) {
    return -1.0f;
  }
  const float inv = 1.0f / det;
  const Vector s = origin - a;
  const float u = s.Dot(p) * inv;
  // u and v are the weights of b and c at the hit point. Both must be at least 0 and their sum at
  // most 1 for the point to lie in the triangle.
  if (u < 0.0f || u > 1.0f) return -1.0f;
  const Vector q = s.Cross(e1);
  const float v = direction.Dot(q) * inv;
  if (v < 0.0f || u + v > 1.0f) return -1.0f;
  // The distance in multiples of direction's length. It is negative for a triangle behind the
  // origin, so callers can treat any negative result as a miss.
  return e2.Dot(q) * inv;
}

// A zero component becomes an infinity in IEEE arithmetic rather than being caught here. w is set
// to 0 whatever d.w holds.
Vector4 InverseOf(const Vector4& d) { return Vector4(1.0f / d.x, 1.0f / d.y, 1.0f / d.z, 0.0f); }

}  // namespace

DebugDrawer* SetDebugDrawer(DebugDrawer* drawer) {
  DebugDrawer* previous = g_debugDrawer;
  g_debugDrawer = drawer;
  return previous;
}

DebugDrawer* GetDebugDrawer() { return g_debugDrawer; }

// ------------------------------------------------------------------ triangles

float IntersectRayTriangle(const Vector& origin, const Vector& direction, const Vector& a, const Vector& b,
                           const Vector& c) {
  return RayTriangle(origin, direction, a, b, c, false);
}

float IntersectRayTriangleTwoSided(const Vector& origin, const Vector& direction, const Vector& a,
                                   const Vector& b, const Vector& c) {
  return RayTriangle(origin, direction, a, b, c, true);
}

// ------------------------------------------------------------------ ray casts

RayCast::RayCast(int amode, const Vector4& aorigin, const Vector4& adirection, float amaxDistance,
                 int auserWord, int atwoSided)
    : mode(amode),
      userWord(auserWord),
      origin(aorigin),
      direction(adirection),
      inverseDirection(InverseOf(adirection)),
      maxDistance(amaxDistance),
      twoSided(atwoSided),
      nodeFilter(nullptr),
      filterContext(nullptr),
      hits(kHitsMemoryCategory, ALLOCATOR_DEFAULT),
      localOrigin(0.0f, 0.0f, 0.0f, 0.0f),
      localDirection(1.0f, 0.0f, 0.0f, 0.0f),
      localInverseDirection(InverseOf(localDirection)),
      modelMatrix(nullptr),
      currentNode(nullptr),
      currentRecord(nullptr),
      userData(0) {}

// Call this before TestLocalAABB or TestTriangle: the constructor leaves the local ray at the
// origin along +x, not on the world ray. modelToWorld is kept as a pointer, so it must outlive the
// tests that follow; null makes RecordHit use the identity.
void RayCast::SetModelMatrix(const Matrix44* modelToWorld, const Matrix44& worldToModel) {
  const Vector o = worldToModel.TransformPoint(origin.GetVector());
  const Vector d = worldToModel.TransformDirection(direction.GetVector());
  localOrigin = Vector4(o, origin.w);
  // Not normalised here, so that a distance along the local ray stays comparable with maxDistance
  // and with hits found in other models.
  localDirection = Vector4(d, direction.w);
  localInverseDirection = InverseOf(localDirection);
  modelMatrix = modelToWorld;
}

bool RayCast::SetNode(void* node) {
  // Stored before the filter is asked, so a rejected node stays current until the next call. A
  // false result tells the caller to skip the node.
  currentNode = node;
  return nodeFilter ? nodeFilter(filterContext, node) : true;
}

bool RayCast::AcceptsBoxEntry(bool hit, float entry, float exit) const {
  if (!hit) return false;
  // A box wholly behind the origin cannot be reached by the ray.
  if (exit < 0.0f) return false;
  if (entry > maxDistance) return false;
  // In closest mode RecordHit keeps a single hit, so Back() is the nearest so far. A box entered
  // exactly at that distance still passes, in step with TestTriangle, which also lets ties
  // through.
  if (mode == kModeClosest && hits.Count() > 0 && entry > hits.Back().distance) return false;
  return true;
}

bool RayCast::TestWorldAABB(const AABB& box) const {
  float entry, exit;
  const bool hit = box.IntersectRay(origin, inverseDirection, entry, exit);
  return AcceptsBoxEntry(hit, entry, exit);
}

bool RayCast::TestLocalAABB(const AABB& box) const {
  float entry, exit;
  const bool hit = box.IntersectRay(localOrigin, localInverseDirection, entry, exit);
  return AcceptsBoxEntry(hit, entry, exit);
}

bool RayCast::TestTriangle(const Vector4& a, const Vector4& b, const Vector4& c) {
  const Vector o = localOrigin.GetVector(), d = localDirection.GetVector();
  const Vector va = a.GetVector(), vb = b.GetVector(), vc = c.GetVector();
  const float t = twoSided ? IntersectRayTriangleTwoSided(o, d, va, vb, vc) : IntersectRayTriangle(o, d, va, vb, vc);
  if (t < 0.0f || t > maxDistance) return false;
  if (mode == kModeClosest && hits.Count() > 0 && t > hits.Back().distance) return false;
  const Vector n = (vc - va).Cross(vb - va);
  const float lengthSquared = n.LengthSquared();
  // A triangle without area has no normal, and the inverse square root below would divide by zero.
  if (lengthSquared == 0.0f) return false;
  return RecordHit(t, Vector4(n * InvSqrt(lengthSquared), c.w - a.w));
}

// Does not compare distances itself: the caller must already have rejected a t beyond the current
// closest hit. In kModeAll hits are appended in the order they are found, not sorted by distance.
// False means that no entry could be added.
bool RayCast::RecordHit(float t, const Vector4& localNormal) {
  if (mode == kModeAll || hits.Count() == 0) {
    if (!hits.PushBack(RayHit())) {
      FormLogLine("RayCast: no memory for another hit");
      return false;
    }
  }
  // Either the entry just pushed or, outside kModeAll, the one existing hit, whose fields are all
  // overwritten below.
  RayHit& hit = hits.Back();
  const Vector local = localOrigin.GetVector() + localDirection.GetVector() * t;
  // Without a model the local ray is the world ray.
  const Matrix44 identity;
  const Matrix44& m = modelMatrix ? *modelMatrix : identity;
  hit.position = Vector4(m.TransformPoint(local), localOrigin.w + t * localDirection.w);
  hit.distance = t;
  hit.normal = Vector4(m.TransformDirection(localNormal.GetVector()), localNormal.w);
  hit.node = currentNode;
  hit.record = currentRecord;
  hit.height = 0.0f;
  hit.userData = userData;
  return true;
}

// ------------------------------------------------------------------ clipping

int ClipPolygonByPlane(const Plane& clipPlane, const Plane& polygonPlane, const Vector4* vertices, int count,
                       Vector4* out, int outCapacity, bool keepCoplanar) {
  // Keeps the part of a convex polygon on the negative side of clipPlane and returns its vertex
  // count, 0 when nothing is left. out must not overlap vertices, because vertex 0 is read again
  // for the closing edge after output has been written.
  if (count <= 0 || outCapacity <= 0) return 0;
  // Matches only planes that also face the same way; an opposite-facing plane in the same position
  // goes through the normal clipping. keepCoplanar lets a caller combining two volumes take a
  // shared face from just one of them.
  if (Abs(clipPlane.a - polygonPlane.a) <= 0.00001f && Abs(clipPlane.b - polygonPlane.b) <= 0.00001f &&
      Abs(clipPlane.c - polygonPlane.c) <= 0.00001f && Abs(clipPlane.d - polygonPlane.d) <= 0.00001f) {
    if (!keepCoplanar) return 0;
    int n = count;
    if (n > outCapacity) {
      FormWarning("GeometryWarning", "ClipPolygonByPlane: %d vertices do not fit in %d", count, outCapacity);
      n = outCapacity;
    }
    for (int i = 0; i < n; ++i) out[i] = vertices[i];
    return n;
  }
  int written = 0;
  bool overflow = false;
  auto emit = [&](const Vector4& v) {
    if (written < outCapacity)
      out[written++] = v;
    else
      overflow = true;
  };
  // Inside is the sign bit of the distance: negative and -0 are inside, +0
  // is outside.
  auto inside = [&clipPlane](const Vector4& v) { return std::signbit(clipPlane.SignedDistance(v)); };
  for (int i = 0; i < count; ++i) {
    const int n = (i + 1) % count;
    const Vector4& vi = vertices[i];
    const Vector4& vn = vertices[n];
    const bool insideI = inside(vi), insideN = inside(vn);
    // Each edge emits its crossing point first and then its end vertex if that is inside, which
    // preserves the winding. Clipping the triangle (-1,0), (1,0), (-1,2) to x < 0 gives (0,0),
    // (0,1), (-1,2), (-1,0): cutting off one corner adds one vertex.
    if (insideI != insideN) {
      Vector4 cut;
      if (clipPlane.IntersectLine(PlaneLine{vn - vi, vn}, cut))
        emit(cut);
      else
        emit(insideI ? vn : vi);
    }
    if (insideN) emit(vn);
  }
  if (overflow)
    FormWarning("GeometryWarning", "ClipPolygonByPlane: clipped polygon exceeds %d vertices", outCapacity);
  return written;
}

// ------------------------------------------------------------------ PlaneList

PlaneList::PlaneList(int category, int allocatorId) : m_polygons(category, allocatorId) {}

PlaneList::PlaneList(const AABB& box, int category) : m_polygons(category, ALLOCATOR_DEFAULT) { SetFromAABB(box); }

// Adding no vertices counts as success. When memory runs out while a large polygon is being split,
// the pieces already added stay in the list.
bool PlaneList::AddPolygon(const Vector4* vertices, int count, const Plane& plane) {
  if (count <= 0) return true;
  PlanePolygon polygon;
  polygon.plane = plane;
  if (count <= PlanePolygon::kMaxVertices) {
    std::memcpy(polygon.vertices, vertices, sizeof(Vector4) * static_cast<size_t>(count));
    polygon.vertexCount = count;
    return m_polygons.PushBack(polygon);
  }
  // A fan from vertex 0: each piece repeats vertex 0 and the last vertex of
  // the previous piece, so the pieces cover the face exactly.
  int next = 1;
  // With room for 4 vertices, a hexagon would become 0 1 2 3 and 0 3 4 5: next goes from 1 to 3 to
  // 5 and the loop ends. The fan relies on the polygon being convex.
  while (next < count - 1) {
    polygon.vertices[0] = vertices[0];
    int n = 1;
    int i = next;
    while (n < PlanePolygon::kMaxVertices && i < count) polygon.vertices[n++] = vertices[i++];
    polygon.vertexCount = n;
    if (!m_polygons.PushBack(polygon)) return false;
    next = i - 1;
  }
  return true;
}

bool PlaneList::SetFromAABB(const AABB& box) {
  if (!m_polygons.Resize(6)) return false;
  for (int f = 0; f < 6; ++f) {
    PlanePolygon& polygon = m_polygons[f];
    int corners[4];
    box.GetFace(f, corners, polygon.plane);
    for (int k = 0; k < 4; ++k) polygon.vertices[k] = Vector4(box.GetCorner(corners[k]), 0.0f);
    polygon.vertexCount = 4;
  }
  return true;
}

void PlaneList::Transform(const Matrix44& m) {
  for (PlanePolygon& polygon : m_polygons) {
    for (int i = 0; i < polygon.vertexCount; ++i) {
      Vector4& v = polygon.vertices[i];
      // The stored w is ignored and 1 used instead, since SetFromAABB leaves it at 0. Dividing by
      // p.w allows projective matrices, but p.w must not be 0.
      const Vector4 p = m.Transform(Vector4(v.x, v.y, v.z, 1.0f));
      v = p * (1.0f / p.w);
    }
    // Rebuilt from the moved vertices, because the old plane no longer matches them.
    polygon.plane = Plane::FromPolygon(polygon.vertices, polygon.vertexCount);
  }
}

// Appends to out without clearing it and returns the number of polygons, not of vertices. Corners
// shared by faces are repeated: a box adds 24 vertices and returns 6.
int PlaneList::CollectVertices(vec<Vector4>& out) const {
  for (const PlanePolygon& polygon : m_polygons) {
    if (!out.Reserve(out.Count() + polygon.vertexCount)) {
      FormLogLine("PlaneList: no memory to collect vertices");
      break;
    }
    for (int i = 0; i < polygon.vertexCount; ++i) out.PushBack(polygon.vertices[i]);
  }
  return m_polygons.Count();
}

VolumeClass PlaneList::ClassifyAABB(const AABB& box) const {
  // A list without faces encloses nothing, so every box is outside it.
  if (m_polygons.Count() == 0) return VolumeClass::Outside;
  return box.ClassifyStridedPlanes(&m_polygons[0].plane, m_polygons.Count(), sizeof(PlanePolygon));
}

VolumeClass ClassifyAABBByPlanes(const AABB& box, const vec<Plane>& planes) {
  if (planes.Count() == 0) return VolumeClass::Outside;
  return box.ClassifyPlanes(planes.Data(), planes.Count());
}

// Appends to out the parts of a's faces that lie inside b, which must be convex because each face
// is cut by all of b's planes in turn. out is not cleared, which lets two calls build one result.
bool PlaneList::ClipByPlaneList(const PlaneList& a, const PlaneList& b, PlaneList& out, bool keepCoplanar) {
  if (b.IsEmpty()) {
    FormLogLine("PlaneList: clipping by an empty list");
    return false;
  }
  if (&out == &a || &out == &b) {
    FormLogLine("PlaneList: clip output must differ from its inputs");
    return false;
  }
  Vector4 scratch[2][kClipScratchVertices];
  for (const PlanePolygon& polygon : a.m_polygons) {
    int count = ClipPolygonByPlane(b.m_polygons[0].plane, polygon.plane, polygon.vertices, polygon.vertexCount,
                                   scratch[0], kClipScratchVertices, keepCoplanar);
    int current = 0;
    for (int j = 1; j < b.Count() && count > 0; ++j) {
      // The two scratch buffers swap roles after each plane, since a clip cannot write over its
      // own input.
      count = ClipPolygonByPlane(b.m_polygons[j].plane, polygon.plane, scratch[current], count,
                                 scratch[1 - current], kClipScratchVertices, keepCoplanar);
      current = 1 - current;
    }
    // Stores the face's original plane rather than one recomputed from the cut vertices, so
    // repeated clipping does not make it drift.
    if (count > 0 && !out.AddPolygon(scratch[current], count, polygon.plane)) {
      FormLogLine("PlaneList: no memory for a clipped polygon");
      return false;
    }
  }
  return true;
}

// Returns 0 only when this list is empty. A result of 1 does not mean the volumes overlap: out may
// still be empty.
int PlaneList::Intersect(const PlaneList& b, PlaneList& out) const {
  if (&out == this || &out == &b) {
    // Work on a copy so that emptying out does not destroy an input.
    PlaneList result(out.m_polygons.GetMemoryCategory(), out.m_polygons.GetAllocatorId());
    const int r = Intersect(b, result);
    out.Assign(result);
    return r;
  }
  out.Clear();
  if (IsEmpty()) return 0;
  if (b.IsEmpty()) return 1;
  out.Reserve(Count() + b.Count());
  // The boundary of the intersection is each volume's faces cut down to the other. Only the first
  // pass keeps coplanar faces, or shared ones would appear twice. For boxes spanning x 0 to 2 and
  // 1 to 3 with equal y and z, this pass yields five faces and the next adds the one at x = 1.
  ClipByPlaneList(*this, b, out, true);
  ClipByPlaneList(b, *this, out, false);
  return 1;
}

// Cuts away the part in front of plane and closes the opening with a cap. Returns 0 for an empty
// list and otherwise 1, even when nothing remains.
int PlaneList::ClipByPlane(const Plane& plane) {
  if (IsEmpty()) return 0;
  // Scratch lists kept for reuse; one pair per thread, so concurrent callers
  // cannot trample each other.
  thread_local PlaneList copy(kScratchMemoryCategory, ALLOCATOR_DEFAULT);
  thread_local PlaneList cap(kScratchMemoryCategory, ALLOCATOR_DEFAULT);
  copy.Clear();
  cap.Clear();

  AABB bounds;
  for (const PlanePolygon& polygon : m_polygons)
    for (int i = 0; i < polygon.vertexCount; ++i) bounds.ExtendByPoint(polygon.vertices[i]);
  const float s = bounds.GetDiagonalLength();
  const Vector4 c = plane.ProjectPoint(bounds.GetCenter());
  const Vector n = plane.GetNormal();

  // u: an in-plane direction from the centre toward the plane's point nearest
  // the origin (or the projected min corner when those coincide).
  Vector r(-plane.a * plane.d, -plane.b * plane.d, -plane.c * plane.d);
  if ((r - c.GetVector()).LengthSquared() < 1e-10f) r = plane.ProjectPoint(bounds.min).GetVector();
  Vector u = r - c.GetVector();
  if (u.LengthSquared() < 1e-10f) {
    // Both candidates coincide with the centre: any in-plane direction does,
    // but a zero one would collapse the cap and leave the volume open.
    const Vector axis = Abs(n.x) < Abs(n.y) ? (Abs(n.x) < Abs(n.z) ? Vector(1, 0, 0) : Vector(0, 0, 1))
                                            : (Abs(n.y) < Abs(n.z) ? Vector(0, 1, 0) : Vector(0, 0, 1));
    // Removing the part of axis along n leaves an in-plane vector. The axis chosen above is the
    // one least aligned with n, so the remainder cannot vanish.
    u = axis - n * (n.Dot(axis) / n.LengthSquared());
  }
  u.Normalize();
  const Vector v = n.Cross(u).GetNormalized();
  const Vector4 su(u * s, 0.0f), sv(v * s, 0.0f);
  // Corners lie a full bounds diagonal s from the centre, so the sides are about 0.71 s away,
  // while the cut section reaches at most 0.5 s. The order u, -v, -u, v makes (c - a) x (b - a)
  // point along the plane normal, the convention TestTriangle uses.
  const Vector4 square[4] = {c + su, c - sv, c - su, c + sv};
  cap.AddPolygon(square, 4, plane);

  copy.Assign(*this);
  Clear();
  Reserve(copy.Count() + 1);
  ClipByPlaneList(copy, cap, *this, true);
  // The oversized square is trimmed to the volume's cross-section. Passing false drops it when the
  // plane coincides with an existing face, which the first pass has already kept.
  ClipByPlaneList(cap, copy, *this, false);
  return 1;
}

void PlaneList::DebugDraw(const Vector4& edgeColour, const Vector4& fillColour, bool fill) const {
  DebugDrawer* drawer = g_debugDrawer;
  if (!drawer) return;
  const Vector4 edge = edgeColour * 0.75f;
  const Vector4 fillShade = fillColour * 0.75f;
  const Vector4 normalColour(0.0f, 1.0f, 1.0f, 1.0f);
  for (const PlanePolygon& polygon : m_polygons) {
    const int count = polygon.vertexCount;
    if (count <= 0) continue;
    Vector centroid;
    for (int i = 0; i < count; ++i) {
      centroid += polygon.vertices[i].GetVector();
      drawer->DrawLine(polygon.vertices[i].GetVector(), polygon.vertices[(i + 1) % count].GetVector(), edge);
    }
    if (fill)
      for (int i = 1; i + 1 < count; ++i)
        drawer->DrawTriangle(polygon.vertices[0].GetVector(), polygon.vertices[i].GetVector(),
                             polygon.vertices[i + 1].GetVector(), fillShade);
    centroid /= static_cast<float>(count);
    // Shows which way the face points.
    drawer->DrawLine(centroid, centroid + polygon.plane.GetNormal(), normalColour);
  }
}

// ------------------------------------------------------------------ helpers

float EvaluateBezier(float t, float p0, float p1, float p2, float p3) {
  const float t2 = t * t, t3 = t2 * t;
  // (t^3, t^2, t, 1) times the Bezier basis, applied to (p0, p1, p2, p3).
  const float b0 = -t3 + 3.0f * t2 - 3.0f * t + 1.0f;
  const float b1 = 3.0f * t3 - 6.0f * t2 + 3.0f * t;
  const float b2 = -3.0f * t3 + 3.0f * t2;
  const float b3 = t3;
  // The weights add up to 1 for every t; at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
  return b0 * p0 + b1 * p1 + b2 * p2 + b3 * p3;
}

Vector EvaluateBezier(float t, const Vector& p0, const Vector& p1, const Vector& p2, const Vector& p3) {
  return Vector(EvaluateBezier(t, p0.x, p1.x, p2.x, p3.x), EvaluateBezier(t, p0.y, p1.y, p2.y, p3.y),
                EvaluateBezier(t, p0.z, p1.z, p2.z, p3.z));
}

// Cubic from p0.y at t = 0 to p3.y at t = 1, with p1 and p2 serving only as tangent handles. t is
// the fraction of the way from p0 to p3, not an x value.
float EvaluateHermite(float t, const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2,
                      const CurvePoint& p3) {
  const float D = p3.y - p0.y;
  const float W = p3.x - p0.x;
  const float dx0 = p1.x - p0.x, dx1 = p3.x - p2.x;
  // The handle's slope times the x span W, because t covers W in one unit. A vertical handle gives
  // a flat tangent instead of a division by zero. For (0,0), (1,1), (3,4), (4,4), m0 is 4, m1 is 0
  // and t = 0.5 gives 2.5.
  const float m0 = dx0 != 0.0f ? W * (p1.y - p0.y) / dx0 : 0.0f;
  const float m1 = dx1 != 0.0f ? W * (p3.y - p2.y) / dx1 : 0.0f;
  return p0.y + m0 * t + (3.0f * D - 2.0f * m0 - m1) * t * t + (m0 + m1 - 2.0f * D) * t * t * t;
}

uint32_t GetPrimitiveCount(uint32_t n, int primitiveType) {
  switch (primitiveType) {
    case kPrimitiveTriangleStrip:
    case kPrimitiveTriangleFan:
      // Without the check, fewer than 2 vertices would wrap to a huge unsigned count.
      return n >= 2 ? n - 2 : 0;
    case kPrimitiveTriangleList:
      return n / 3;
    case kPrimitivePoints:
      return n;
    case kPrimitiveLineList:
      return n / 2;
    case kPrimitiveLineStrip:
      return n >= 1 ? n - 1 : 0;
    default:
      // Marks an unknown type; 0 is already a valid answer for too few vertices.
      return 0xFFFFFFFFu;
  }
}

bool SmoothTexture8(LockableTexture8& texture) {
  if (!texture.Lock(LockableTexture8::kLockWrite)) {
    FormLogLine("SmoothTexture8: texture cannot be locked");
    return false;
  }
  const int width = texture.GetWidth(), height = texture.GetHeight();
  uint8_t* data = texture.GetData();
  const int pitch = texture.GetPitch();
  if (width <= 0 || height <= 0 || !data || pitch < width) {
    texture.Unlock();
    // An empty texture counts as success, as there is nothing to smooth; missing data or a pitch
    // shorter than a row is a failure.
    return width > 0 && height > 0 ? false : true;
  }
  const int32_t bytes = width * height;
  uint8_t* copy = static_cast<uint8_t*>(TrackedAllocMayFail(88, __FILE__, __LINE__, ALLOCATOR_DEFAULT, bytes));
  if (!copy) {
    FormLogLine("SmoothTexture8: no memory for a %dx%d working copy", width, height);
    texture.Unlock();
    return false;
  }
  // Sums are read from this copy, or pixels already smoothed would feed into their neighbours. The
  // copy is packed at width bytes per row, while the texture uses its own pitch.
  for (int y = 0; y < height; ++y) std::memcpy(copy + y * width, data + y * pitch, static_cast<size_t>(width));
  // Border pixels lack a full set of neighbours and keep their values, so a texture under 3 pixels
  // wide or high is left unchanged.
  for (int y = 1; y <= height - 2; ++y) {
    const uint8_t* up = copy + (y - 1) * width;
    const uint8_t* row = copy + y * width;
    const uint8_t* down = copy + (y + 1) * width;
    for (int x = 1; x <= width - 2; ++x) {
      const int sum = row[x] + up[x] / 2 + down[x] / 2 + row[x - 1] / 2 + row[x + 1] / 2 + up[x - 1] / 4 +
                      up[x + 1] / 4 + down[x - 1] / 4 + down[x + 1] / 4;
      // The weights 1, 1/2 and 1/4 add up to 4, so the result fits a byte. Each term is truncated
      // separately, which darkens slightly: a flat area of 255 sums to 255 + 4 * 127 + 4 * 63 =
      // 1015 and becomes 253.
      data[y * pitch + x] = static_cast<uint8_t>(sum / 4);
    }
  }
  FreeMem(copy);
  texture.Unlock();
  return true;
}
