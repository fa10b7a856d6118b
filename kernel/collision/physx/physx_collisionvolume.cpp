/*
 * Implements collision shapes as stored sizes or mesh data, with writing, reading, local bounds
 * and coloured display geometry for each. ReadCollisionVolume takes the shape type from a stream,
 * makes the matching object empty and lets its Read fill in the tag and the class fields. Write
 * puts the type back in front, so a written record starts where the factory expects it. The
 * BuildGeometry methods share the small vertex and triangle helpers, which append to a geometry
 * the caller then owns. Volumes share one piece of state, the shade that each constructor shifts
 * before it picks its display colour.
 */
#include "kernel/collision/physx/physx_collisionvolume.h"

#include <cmath>
#include <cstdlib>

#include "kernel/collision/physx/physx_cooking.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/crc32.h"

namespace {

const float kVolumePi = 3.14159265358979f;
const int kVolumeColourEntry = 4;
// Shade of the next volume's colour; every new volume moves it by -1, 0 or 1.
int g_volumeShade = 4;

// Base colours of the table; shade 0 is darkest, 7 the full colour.
const float kPalette[8][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                              {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, 0.5f, 0}};

Vector4 Point(float x, float y, float z) { return Vector4(x, y, z, 0.0f); }

// Takes half sizes, not full ones, and returns a box centred on the origin.
AABB Bounds(float x, float y, float z) {
  AABB box;
  box.min = Point(-x, -y, -z);
  box.max = Point(x, y, z);
  return box;
}

// The triangle list type matches AddTriangle, which spells out three indices per triangle.
MeshGeometry* NewGeometry() {
  return new MeshGeometry(MeshGeometry::kTriangleList, true, true, false, false, false);
}

// The vertex count read before the append is the number of the new vertex.
void AddVertex(MeshGeometry& geometry, const Vector4& position, const float* colour) {
  const int v = geometry.GetVertexCount();
  geometry.AddVertices(1);
  geometry.SetPosition(v, position);
  geometry.SetColor(v, colour);
}

// Writes at the current index count and counts on SetIndex to extend it, so the next call lands
// behind this triangle. Vertex numbers are stored in 16 bits; the primitives fit with 24 vertices
// for a box, 200 for a capsule and 600 for a sphere.
void AddTriangle(MeshGeometry& geometry, int a, int b, int c) {
  const int at = geometry.GetIndexCount();
  geometry.SetIndex(at, static_cast<uint16_t>(a));
  geometry.SetIndex(at + 1, static_cast<uint16_t>(b));
  geometry.SetIndex(at + 2, static_cast<uint16_t>(c));
}

// A 10 x 10 grid of a hemisphere of radius r centred at (0, centre, 0):
// 10 steps around (2 pi / 9 apart, the last closing the ring) and 10 from
// the pole (sign +1 up, -1 down) to the equator.
int AddHemisphere(MeshGeometry& geometry, float r, float centre, float sign, const float* colour) {
  // Vertices are numbered from here, so a second hemisphere in the same geometry gets its own
  // range: 0 to 99 for the first, 100 to 199 for the second.
  const int first = geometry.GetVertexCount();
  for (int k = 0; k < 10; ++k) {
    const float a = static_cast<float>(k) * 2.0f * kVolumePi / 9.0f;
    for (int j = 0; j < 10; ++j) {
      // The angle from the pole comes to j * pi / 18: 0 at j = 0, where the ten points of the pole
      // coincide, and pi / 2 at j = 9, the equator.
      const float b = static_cast<float>(j) * 2.0f * kVolumePi / 18.0f / 2.0f;
      AddVertex(geometry, Point(r * std::sin(b) * std::cos(a), centre + sign * r * std::cos(b), r * std::sin(b) * std::sin(a)),
                colour);
    }
  }
  // Nine by nine cells, each split into two triangles. Vertex c + 10 is the same ring on the next
  // step around, c + 1 the next ring towards the equator. The last step around repeats the first
  // position, so no index has to wrap.
  for (int k = 0; k < 9; ++k) {
    for (int j = 0; j < 9; ++j) {
      const int c = first + 10 * k + j;
      AddTriangle(geometry, c, c + 10, c + 11);
      AddTriangle(geometry, c + 11, c + 1, c);
    }
  }
  // The capsule needs the first vertex number to find the equator points again.
  return first;
}

// The error state is checked once, after the loop, so on failure the output may already hold
// values that must not be used.
bool ReadFloats(StreamBuffer* stream, float* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = stream->ReadFloat();
  return !stream->HasError();
}

}  // namespace

// Out-of-range indices and shades are clamped, not refused. Shade s scales the base colour by (s +
// 1) / 8, so the darkest is still 1/8 and not black: index 4 with shade 4 gives 0, 0.625, 0.625.
void GetPaletteColour(int index, int shade, float alpha, float out[4]) {
  index = index < 0 ? 0 : (index > 7 ? 7 : index);
  shade = shade < 0 ? 0 : (shade > 7 ? 7 : shade);
  const float scale = static_cast<float>(shade + 1) / 8.0f;
  for (int i = 0; i < 3; ++i) out[i] = kPalette[index][i] * scale;
  out[3] = alpha;
}

// ---------------------------------------------------------------- mesh data

bool MeshCollisionData::Write(NativeStreamWriter& writer) const {
  return writer.WriteInt32(m_meshKind) && MeshData::Write(writer);
}

// The order must mirror Write. The kind is stored before the mesh record is read, so a failed read
// can leave a new kind beside incomplete data.
bool MeshCollisionData::Read(StreamBuffer* stream) {
  m_meshKind = stream->ReadInt32();
  if (stream->HasError()) return false;
  return MeshData::Read(stream);
}

// Twelve indices make n = 4, giving 4 for mesh kind 1 and 2 for another kind. BuildMeshGeometry
// takes a count of 0 as nothing to show.
int MeshCollisionData::GetTriangleCount() const {
  const int n = GetIndexCount() / 3;
  if (m_meshKind == 1) return n;
  return n < 2 ? 0 : n - 2;
}

// ---------------------------------------------------------------- base

CollisionVolume::CollisionVolume(int32_t shapeType)
    : m_colourEntry(kVolumeColourEntry), m_tag(0), m_shapeType(shapeType), m_cookedDataKey(0) {
  // The remainder is 0, 1 or 2, so the step is -1, 0 or 1, and the clamp keeps the shade in the
  // table's range. From the initial 4 the first volume gets shade 3, 4 or 5. Making a volume also
  // advances the sequence of std::rand.
  g_volumeShade += std::rand() % 3 - 1;
  g_volumeShade = g_volumeShade < 0 ? 0 : (g_volumeShade > 7 ? 7 : g_volumeShade);
  GetPaletteColour(kVolumeColourEntry, g_volumeShade, 0.5f, m_displayColour);
}

bool CollisionVolume::Write(NativeStreamWriter& writer) const {
  return writer.WriteInt32(m_shapeType) && writer.WriteInt32(m_tag);
}

// Not a plain mirror of Write: the shape type must already be consumed, because the factory needs
// it to choose the class. The cooked data key is not part of the stream.
bool CollisionVolume::Read(StreamBuffer* stream) {
  m_tag = stream->ReadInt32();
  return !stream->HasError();
}

// The result depends on the strings and their order; changing either changes the version that
// model resources build on.
uint32_t CollisionVolume::GetFormatVersion() {
  Crc32 crc;
  crc.AddString("1");
  crc.AddString("2");
  crc.AddString("2");
  return crc.GetValue();
}

uint32_t CollisionVolume::GetMeshFormatVersion() {
  Crc32 crc;
  crc.AddString("1");
  crc.AddString("2");
  return crc.GetValue();
}

// ---------------------------------------------------------------- box

CollisionBox::CollisionBox(float width, float height, float depth)
    : ConvexCollisionVolume(COLLISION_SHAPE_BOX), m_width(width), m_height(height), m_depth(depth) {}

// Expects a stream positioned after the shape type. The result of Read is dropped, so the caller
// has to ask the stream for errors; after a short read the sizes stay 0.
CollisionBox::CollisionBox(StreamBuffer* stream) : CollisionBox(0.0f, 0.0f, 0.0f) { Read(stream); }

bool CollisionBox::Write(NativeStreamWriter& writer) const {
  return CollisionVolume::Write(writer) && writer.WriteFloat(m_width) && writer.WriteFloat(m_height) &&
         writer.WriteFloat(m_depth);
}

// Sizes go through a local array so that a short stream leaves the old ones in place; the tag may
// have changed by then.
bool CollisionBox::Read(StreamBuffer* stream) {
  float values[3];
  if (!CollisionVolume::Read(stream) || !ReadFloats(stream, values, 3)) return false;
  m_width = values[0];
  m_height = values[1];
  m_depth = values[2];
  return true;
}

AABB CollisionBox::GetLocalBounds() const { return Bounds(m_width * 0.5f, m_height * 0.5f, m_depth * 0.5f); }

// Each face gets four vertices of its own, 24 in all, and two triangles. Corners are built in a
// cube from -1 to 1 and scaled by the half sizes.
MeshGeometry* CollisionBox::BuildGeometry() const {
  MeshGeometry* geometry = NewGeometry();
  const float x = m_width * 0.5f, y = m_height * 0.5f, z = m_depth * 0.5f;
  // Per face: the axis, its sign and two tangent axes, corners in order.
  for (int face = 0; face < 6; ++face) {
    // Faces 0 and 1 are +X and -X, 2 and 3 are Y, 4 and 5 are Z.
    const int axis = face / 2;
    const float sign = (face % 2) ? -1.0f : 1.0f;
    const int first = geometry->GetVertexCount();
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : corners) {
      float p[3];
      p[axis] = sign;
      p[(axis + 1) % 3] = corner[0];
      // Flipping the second tangent on negative faces reverses the corner order there, so opposite
      // faces both wind counter-clockwise seen from outside.
      p[(axis + 2) % 3] = corner[1] * sign;
      AddVertex(*geometry, Point(p[0] * x, p[1] * y, p[2] * z), GetDisplayColour());
    }
    AddTriangle(*geometry, first, first + 1, first + 2);
    AddTriangle(*geometry, first + 2, first + 3, first);
  }
  return geometry;
}

// ---------------------------------------------------------------- sphere

CollisionSphere::CollisionSphere(float radius) : ConvexCollisionVolume(COLLISION_SHAPE_SPHERE), m_radius(radius) {}

CollisionSphere::CollisionSphere(StreamBuffer* stream) : CollisionSphere(0.0f) { Read(stream); }

bool CollisionSphere::Write(NativeStreamWriter& writer) const {
  return CollisionVolume::Write(writer) && writer.WriteFloat(m_radius);
}

// The radius is read in place, so unlike the box a failed read may overwrite it.
bool CollisionSphere::Read(StreamBuffer* stream) {
  return CollisionVolume::Read(stream) && ReadFloats(stream, &m_radius, 1);
}

AABB CollisionSphere::GetLocalBounds() const { return Bounds(m_radius, m_radius, m_radius); }

// A grid of 30 steps around Z by 20 steps from pole to pole. Step k = 29 repeats the position of k
// = 0 to close the surface, and j = 19 reaches the angle pi.
MeshGeometry* CollisionSphere::BuildGeometry() const {
  MeshGeometry* geometry = NewGeometry();
  for (int k = 0; k < 30; ++k) {
    const float a = static_cast<float>(k) * 2.0f * kVolumePi / 29.0f;
    for (int j = 0; j < 20; ++j) {
      const float b = static_cast<float>(j) * 2.0f * kVolumePi / 38.0f;
      AddVertex(*geometry,
                Point(m_radius * std::sin(b) * std::cos(a), m_radius * std::sin(b) * std::sin(a), m_radius * std::cos(b)),
                GetDisplayColour());
    }
  }
  for (int k = 0; k < 29; ++k) {
    for (int j = 0; j < 20; ++j) {
      const int c = 20 * k + j;
      // At j = 19 this wraps to the other pole of the same step. The triangles made there join
      // points that coincide at the poles, so they have practically no area.
      const int d = 20 * k + (j + 1) % 20;
      AddTriangle(*geometry, c, c + 20, d + 20);
      AddTriangle(*geometry, d + 20, d, c);
    }
  }
  return geometry;
}

// ---------------------------------------------------------------- capsule

CollisionCapsule::CollisionCapsule(float width, float height)
    : ConvexCollisionVolume(COLLISION_SHAPE_CAPSULE), m_width(width), m_height(height) {}

CollisionCapsule::CollisionCapsule(StreamBuffer* stream) : CollisionCapsule(0.0f, 0.0f) { Read(stream); }

bool CollisionCapsule::Write(NativeStreamWriter& writer) const {
  return CollisionVolume::Write(writer) && writer.WriteFloat(m_width) && writer.WriteFloat(m_height);
}

bool CollisionCapsule::Read(StreamBuffer* stream) {
  float values[2];
  if (!CollisionVolume::Read(stream) || !ReadFloats(stream, values, 2)) return false;
  m_width = values[0];
  m_height = values[1];
  return true;
}

AABB CollisionCapsule::GetLocalBounds() const { return Bounds(m_width * 0.5f, m_height * 0.5f, m_width * 0.5f); }

MeshGeometry* CollisionCapsule::BuildGeometry() const {
  MeshGeometry* geometry = NewGeometry();
  const float r = m_width * 0.5f;
  // The cap centres lie one radius inside the ends: width 1.5 and height 4 give r = 0.75 and
  // centre = 1.25, so the pole is at y = 2. The height must be at least the width, or the caps
  // overlap.
  const float centre = m_height * 0.5f - r;
  const int upper = AddHemisphere(*geometry, r, centre, 1.0f, GetDisplayColour());
  const int lower = AddHemisphere(*geometry, r, -centre, -1.0f, GetDisplayColour());
  // The equator rings (j = 9) joined into the body.
  for (int k = 0; k < 9; ++k) {
    // For k = 0 these are vertices 9 and 19 of the upper cap and 109 and 119 of the lower one, the
    // corners of one side panel.
    const int a = upper + 10 * k + 9, b = upper + 10 * (k + 1) + 9;
    const int c = lower + 10 * k + 9, d = lower + 10 * (k + 1) + 9;
    AddTriangle(*geometry, a, b, d);
    AddTriangle(*geometry, d, c, a);
  }
  return geometry;
}

// ---------------------------------------------------------------- meshes

namespace {

// Returns null for an empty mesh, so callers must check. Triangles are copied for mesh kind 1;
// another kind yields a geometry with vertices alone.
MeshGeometry* BuildMeshGeometry(const MeshCollisionData& mesh, const float* colour) {
  if (mesh.GetVertexCount() == 0 || mesh.GetTriangleCount() == 0) return nullptr;
  MeshGeometry* geometry = NewGeometry();
  for (int v = 0; v < mesh.GetVertexCount(); ++v) AddVertex(*geometry, Vector4(mesh.GetVertices()[v], 0.0f), colour);
  if (mesh.GetMeshKind() == 1) {
    // The bound i + 2 skips one or two leftover indices that make no full triangle.
    for (int i = 0; i + 2 < mesh.GetIndexCount(); i += 3) {
      const uint32_t* index = mesh.GetIndexData() + i;
      AddTriangle(*geometry, static_cast<int>(index[0]), static_cast<int>(index[1]), static_cast<int>(index[2]));
    }
  }
  return geometry;
}

}  // namespace

ConvexCollisionMesh::ConvexCollisionMesh() : ConvexCollisionVolume(COLLISION_SHAPE_CONVEX_MESH), m_physxMesh(nullptr) {}

ConvexCollisionMesh::ConvexCollisionMesh(StreamBuffer* stream) : ConvexCollisionMesh() { Read(stream); }

// The release happens here, not in the base class, because it takes the derived object and needs
// its members alive. SetPhysXMesh just stores the pointer, so a mesh that is replaced must be
// released by whoever replaces it.
ConvexCollisionMesh::~ConvexCollisionMesh() {
  if (m_physxMesh) Physics::ReleasePhysXMesh(*this);
}

bool ConvexCollisionMesh::Write(NativeStreamWriter& writer) const {
  return CollisionVolume::Write(writer) && m_mesh.Write(writer);
}

bool ConvexCollisionMesh::Read(StreamBuffer* stream) { return CollisionVolume::Read(stream) && m_mesh.Read(stream); }

MeshGeometry* ConvexCollisionMesh::BuildGeometry() const { return BuildMeshGeometry(m_mesh, GetDisplayColour()); }

ConcaveCollisionMesh::ConcaveCollisionMesh()
    : ConcaveCollisionVolume(COLLISION_SHAPE_CONCAVE_MESH), m_physxMesh(nullptr) {}

ConcaveCollisionMesh::ConcaveCollisionMesh(StreamBuffer* stream) : ConcaveCollisionMesh() { Read(stream); }

ConcaveCollisionMesh::~ConcaveCollisionMesh() {
  if (m_physxMesh) Physics::ReleasePhysXMesh(*this);
}

bool ConcaveCollisionMesh::Write(NativeStreamWriter& writer) const {
  return CollisionVolume::Write(writer) && m_mesh.Write(writer);
}

bool ConcaveCollisionMesh::Read(StreamBuffer* stream) { return CollisionVolume::Read(stream) && m_mesh.Read(stream); }

MeshGeometry* ConcaveCollisionMesh::BuildGeometry() const { return BuildMeshGeometry(m_mesh, GetDisplayColour()); }

// The two mesh classes share no base with this accessor, so the shape type set by the constructor
// selects the cast. A class must therefore keep passing its own type to the base constructor.
void* GetVolumePhysXMesh(const CollisionVolume& volume) {
  if (volume.GetShapeType() == COLLISION_SHAPE_CONVEX_MESH) {
    return static_cast<const ConvexCollisionMesh&>(volume).GetPhysXMesh();
  }
  if (volume.GetShapeType() == COLLISION_SHAPE_CONCAVE_MESH) {
    return static_cast<const ConcaveCollisionMesh&>(volume).GetPhysXMesh();
  }
  return nullptr;
}

void SetVolumePhysXMesh(CollisionVolume& volume, void* mesh) {
  if (volume.GetShapeType() == COLLISION_SHAPE_CONVEX_MESH) static_cast<ConvexCollisionMesh&>(volume).SetPhysXMesh(mesh);
  if (volume.GetShapeType() == COLLISION_SHAPE_CONCAVE_MESH) {
    static_cast<ConcaveCollisionMesh&>(volume).SetPhysXMesh(mesh);
  }
}

// ---------------------------------------------------------------- factory

CollisionVolume* ReadCollisionVolume(StreamBuffer* stream) {
  const int32_t type = stream->ReadInt32();
  if (stream->HasError()) return nullptr;
  CollisionVolume* volume = nullptr;
  switch (type) {
    case COLLISION_SHAPE_CONCAVE_MESH: volume = new ConcaveCollisionMesh(); break;
    case COLLISION_SHAPE_CONVEX_MESH: volume = new ConvexCollisionMesh(); break;
    case COLLISION_SHAPE_BOX: volume = new CollisionBox(0.0f, 0.0f, 0.0f); break;
    case COLLISION_SHAPE_SPHERE: volume = new CollisionSphere(0.0f); break;
    case COLLISION_SHAPE_CAPSULE: volume = new CollisionCapsule(0.0f, 0.0f); break;
    // Nothing past the type has been read here, so the stream stands inside the unknown record.
    default: return nullptr;
  }
  // Calling Read separately, instead of using the stream constructors, makes its result visible. A
  // partly read volume is deleted and never handed out.
  if (!volume->Read(stream)) {
    delete volume;
    return nullptr;
  }
  return volume;
}
