#pragma once
// Geometric queries on the math values: ray-triangle tests, ray casts
// against models, convex polygon lists (PlaneList) with classification and
// clipping, cubic curves, primitive counts and texture smoothing.
#include <cstdint>

#include "libs/toolbox/debugdraw.h"
#include "libs/toolbox/mathvalues.h"
#include "libs/toolbox/vec.h"

// ------------------------------------------------------------------ triangles

// Ray parameter t of the hit (a multiple of the direction, possibly
// negative) or -1 for no hit. The one-sided test accepts only triangles
// whose normal (C - A) x (B - A) faces the ray.
float IntersectRayTriangle(const Vector& origin, const Vector& direction, const Vector& a, const Vector& b,
                           const Vector& c);
float IntersectRayTriangleTwoSided(const Vector& origin, const Vector& direction, const Vector& a,
                                   const Vector& b, const Vector& c);

// ------------------------------------------------------------------ ray casts

struct RayHit {
  Vector4 position;  // world space
  float distance;    // ray parameter; -1 when unset
  float height;      // 0 unless the surface hit writes one (a terrain does)
  Vector4 normal;    // world space
  void* node;
  // What the node hit: the render instance for a model's triangles (the
  // query's current record), the texture under the hit for a terrain.
  void* record;
  uint32_t userData;

  RayHit()
      : position(0.0f, 0.0f, 0.0f, 0.0f),
        distance(-1.0f),
        height(0.0f),
        normal(1.0f, 0.0f, 0.0f, 0.0f),
        node(nullptr),
        record(nullptr),
        userData(0) {}
};

// The verdict on a node the query reaches; context is the query's
// filterContext.
typedef bool (*RayCastNodeFilter)(void* context, void* node);

// One ray query: the scene graph presents each model (SetModelMatrix), its
// nodes (SetNode) and their boxes and triangles in model space.
class RayCast {
public:
  enum {
    kModeClosest = 1,  // keep only the nearest hit
    kModeAll = 2,      // keep every hit
    // any other mode keeps one hit that each new hit overwrites
  };
  static constexpr int kHitsMemoryCategory = 83;

  RayCast(int mode, const Vector4& origin, const Vector4& direction, float maxDistance, int userWord,
          int twoSided);

  // Moves the ray into the model's space; hits are carried back to world
  // space with modelToWorld, which must outlive the tests of this model.
  void SetModelMatrix(const Matrix44* modelToWorld, const Matrix44& worldToModel);
  // Stores the node; the filter's verdict, or true without a filter.
  bool SetNode(void* node);

  bool TestWorldAABB(const AABB& box) const;
  bool TestLocalAABB(const AABB& box) const;
  // A, B, C in model space; true when a hit was recorded.
  bool TestTriangle(const Vector4& a, const Vector4& b, const Vector4& c);
  // Records a hit at t with a model-space normal; false when no room could
  // be made for it.
  bool RecordHit(float t, const Vector4& localNormal);
  const RayHit& GetLastHit() const { return hits.Back(); }

  int mode;
  int userWord;
  Vector4 origin;
  Vector4 direction;
  Vector4 inverseDirection;
  float maxDistance;
  int twoSided;
  RayCastNodeFilter nodeFilter;
  void* filterContext;
  vec<RayHit> hits;
  Vector4 localOrigin;
  Vector4 localDirection;
  Vector4 localInverseDirection;
  const Matrix44* modelMatrix;
  void* currentNode;
  // Copied into every hit recorded (RayHit::record), like currentNode.
  void* currentRecord;
  uint32_t userData;

private:
  bool AcceptsBoxEntry(bool hit, float entry, float exit) const;
};

// ------------------------------------------------------------------ polygon lists

// A convex polygon of a PlaneList: at most kMaxVertices vertices, its plane
// and its vertex count.
struct PlanePolygon {
  static constexpr int kMaxVertices = 16;

  Vector4 vertices[kMaxVertices];
  Plane plane;
  int32_t vertexCount;
};

// Clipping works in scratch buffers of this many vertices.
constexpr int kClipScratchVertices = 32;

// Clips a convex polygon (with its own plane) by the clip plane, keeping the
// part behind it, and returns the number of vertices written to out. A
// polygon lying in the clip plane is copied whole when keepCoplanar is set
// and dropped otherwise. At most outCapacity vertices are written; vertices
// that would not fit are dropped with a warning (what is kept is still a
// convex polygon inside the true result).
int ClipPolygonByPlane(const Plane& clipPlane, const Plane& polygonPlane, const Vector4* vertices, int count,
                       Vector4* out, int outCapacity, bool keepCoplanar);

// A convex volume described by the planes of its faces (outward normals).
class PlaneList {
public:
  static constexpr int kScratchMemoryCategory = 38;

  explicit PlaneList(int category = vec<PlanePolygon>::kDefaultCategory, int allocatorId = ALLOCATOR_DEFAULT);
  // The six faces of the box.
  PlaneList(const AABB& box, int category);

  int Count() const { return m_polygons.Count(); }
  bool IsEmpty() const { return m_polygons.Count() == 0; }
  PlanePolygon& operator[](int i) { return m_polygons[i]; }
  const PlanePolygon& operator[](int i) const { return m_polygons[i]; }
  vec<PlanePolygon>& GetPolygons() { return m_polygons; }
  const vec<PlanePolygon>& GetPolygons() const { return m_polygons; }
  void Clear() { m_polygons.Clear(); }
  bool Reserve(int count) { return m_polygons.Reserve(count); }
  bool Assign(const PlaneList& other) { return m_polygons.Assign(other.m_polygons); }

  // Appends a polygon. A polygon of more than 16 vertices is stored as a fan
  // of several polygons with the same plane, so no part of the face is lost.
  // False when memory runs out.
  bool AddPolygon(const Vector4* vertices, int count, const Plane& plane);

  // Six polygons: the box faces in face order, each with its outward plane.
  bool SetFromAABB(const AABB& box);
  // Projective transform of every vertex; the planes are rebuilt.
  void Transform(const Matrix44& m);
  // Appends every vertex in list order; returns the polygon count.
  int CollectVertices(vec<Vector4>& out) const;

  // 0 outside, 1 intersecting, 2 inside; Outside for an empty list.
  VolumeClass ClassifyAABB(const AABB& box) const;

  // Clips every polygon of a by all planes of b and appends what remains to
  // out. False (out unchanged) when b is empty or out is a or b.
  static bool ClipByPlaneList(const PlaneList& a, const PlaneList& b, PlaneList& out, bool keepCoplanar);
  // The volume common to this list and b, into out (emptied first). 0 when
  // this list is empty, 1 otherwise.
  int Intersect(const PlaneList& b, PlaneList& out) const;
  // Keeps the part of the volume behind the plane and closes the cut. 0 for
  // an empty list (unchanged), 1 otherwise.
  int ClipByPlane(const Plane& plane);

  // Edges, optional fill and plane normals through the installed debug
  // drawer.
  void DebugDraw(const Vector4& edgeColour, const Vector4& fillColour, bool fill) const;

private:
  vec<PlanePolygon> m_polygons;
};

// Classifies a box against a vec of planes: Outside for an empty vec.
VolumeClass ClassifyAABBByPlanes(const AABB& box, const vec<Plane>& planes);

// ------------------------------------------------------------------ helpers

// Cubic Bezier of four control values.
float EvaluateBezier(float t, float p0, float p1, float p2, float p3);
Vector EvaluateBezier(float t, const Vector& p0, const Vector& p1, const Vector& p2, const Vector& p3);

struct CurvePoint {
  float x, y;
};
// y of the cubic through p0 (t = 0) and p3 (t = 1) whose end slopes are those
// of the lines p0-p1 and p2-p3. A tangent handle level in x with its key
// (a vertical line) counts as a flat slope.
float EvaluateHermite(float t, const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2,
                      const CurvePoint& p3);

enum PrimitiveType {
  kPrimitiveTriangleStrip = 0,
  kPrimitiveTriangleList = 1,
  kPrimitiveTriangleFan = 2,
  kPrimitivePoints = 3,
  kPrimitiveLineList = 4,
  kPrimitiveLineStrip = 5,
};
// Primitives drawn from n indices; 0xFFFFFFFF for an unknown type. Too few
// indices for one strip or fan primitive give 0.
uint32_t GetPrimitiveCount(uint32_t indexCount, int primitiveType);

// Smooths the interior pixels of the texture in place with a 3x3 kernel;
// borders keep their values. False when the texture cannot be locked or the
// working copy cannot be allocated.
bool SmoothTexture8(LockableTexture8& texture);
