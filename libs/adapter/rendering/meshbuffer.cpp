/*
 * Holds the device vertices and indices of one mesh with the data derived from them: a bounding
 * box, triangle clusters for ray casts, morph deltas, cloth and an extra block per vertex. The
 * data come from a geometry, from another mesh or from a stream, either at once through Read or in
 * two steps, ReadHeader and then a graphics data record that EndGfxData installs. CPU access to
 * vertices and indices goes through locks, and ray casts and morphs give up while a lock is held.
 * Skinning runs as jobs kept in one pending list, which must be finished or cancelled before the
 * vertices they use are freed.
 */
#include "libs/adapter/rendering/meshbuffer.h"

#include <algorithm>
#include <cstring>

#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/immediatemode.h"
#include "libs/adapter/dx9/vertexpacking.h"
#include "libs/adapter/halffloat.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/adapter/streambuffer.h"
#include "libs/memory/memorymanager.h"
#include "libs/multithreading/scheduler.h"
#include "libs/multithreading/skinningjobs.h"
#include "libs/toolbox/geometry.h"
#include "libs/toolbox/logsink.h"

namespace {

// Skin jobs submitted and not yet finished (main thread only).
vec<MeshBuffer*> g_pendingSkins(MeshBuffer::kMemoryCategory, ALLOCATOR_DEFAULT);

// Packs alpha, red, green, blue from the high byte down, so opaque red (1, 0, 0, 1) becomes
// 0xFFFF0000. Channels are truncated to a byte, not clamped, so they are expected in the range 0
// to 1.
uint32_t PackColour(const float* c) {
  return static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int>(c[3] * 255.0f))) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int>(c[0] * 255.0f))) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int>(c[1] * 255.0f))) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int>(c[2] * 255.0f)));
}

// Uses the byte order of PackColour: bones 1, 2, 3, 4 become 0x04010203. BoneShift holds the
// matching shifts, and the two must change together.
uint32_t PackBones(const uint8_t* b) {
  return uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | uint32_t{b[2]} | uint32_t{b[3]} << 24;
}

// Shift that brings influence k of a PackBones word down to the low byte. In 0x04010203, k = 0
// shifts by 16 and gives 1, and k = 3 shifts by 24 and gives 4.
int BoneShift(int k) {
  static const int kShifts[4] = {16, 8, 0, 24};
  return kShifts[k & 3];
}

// Copies the first n components, with n at most 4, as the local array holds no more.
void PutFloats(uint8_t* out, const Vector4& v, int n) {
  const float values[4] = {v.x, v.y, v.z, v.w};
  memcpy(out, values, static_cast<size_t>(n) * 4);
}

// Copies each half through memcpy, so the target needs no alignment.
void PutHalves(uint8_t* out, const float* values, int n) {
  for (int i = 0; i < n; ++i) {
    uint16_t half;
    FloatToHalf(&half, values[i]);
    memcpy(out + 2 * i, &half, 2);
  }
}

void PutHalves3(uint8_t* out, const Vector4& v) {
  const float values[3] = {v.x, v.y, v.z};
  PutHalves(out, values, 3);
}

void Put32(uint8_t* out, uint32_t value) { memcpy(out, &value, 4); }

// The position fills the first 12 bytes of the vertex in the declarations handled here, so no
// format has to be passed.
Vector4 ReadPosition(const uint8_t* vertex) {
  float p[3];
  memcpy(p, vertex, 12);
  return Vector4(p[0], p[1], p[2], 0.0f);
}

bool IsSkinnedDeclaration(int declaration) {
  return declaration == MESH_DECL_FULL_SKINNED || declaration == MESH_DECL_COMPACT_SKINNED;
}

// Offsets of the bone words of the skinned declarations.
int BoneOffset(int declaration) { return declaration == MESH_DECL_FULL_SKINNED ? 44 : 20; }

// Treats the point as a row vector with w = 1: the translation is taken from m[12] to m[14]. The
// result's w is set to 0.
Vector4 TransformPoint(const Vector4& p, const Matrix44& m) {
  return Vector4(p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
                 p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
                 p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14], 0.0f);
}

// Widens the box in place, so it must start from a point (SetBox) or from inverted limits as in
// ComputeBounds.
void GrowBox(float* boxMin, float* boxMax, const Vector4& p) {
  const float v[3] = {p.x, p.y, p.z};
  for (int k = 0; k < 3; ++k) {
    boxMin[k] = std::min(boxMin[k], v[k]);
    boxMax[k] = std::max(boxMax[k], v[k]);
  }
}

// Starts a box of zero size at p. The fourth floats are set as well because the cluster record is
// written to streams whole.
void SetBox(MeshBufferCluster& c, const Vector4& p) {
  c.boxMin[0] = c.boxMax[0] = p.x;
  c.boxMin[1] = c.boxMax[1] = p.y;
  c.boxMin[2] = c.boxMax[2] = p.z;
  c.boxMin[3] = c.boxMax[3] = 0.0f;
}

}  // namespace

// --- Construction -----------------------------------------------------------------------

MeshBuffer::MeshBuffer(int allocatorId) : m_allocatorId(allocatorId) {}

// The bounds must come before the clusters, since BuildClusters derives its size limits from the
// box. When Build fails the mesh stays without buffers, and the methods have to cope with null
// ones.
MeshBuffer::MeshBuffer(int allocatorId, const MeshGeometry& geometry, uint32_t usage) : m_allocatorId(allocatorId) {
  if (Build(geometry, usage, geometry.GetVertexCount(), nullptr)) {
    ComputeBounds();
    BuildClusters();
  }
}

// Draws with an index buffer that belongs to someone else. It must outlive this mesh, as the
// destructor leaves it alone; passing null makes the mesh build and own its indices instead.
MeshBuffer::MeshBuffer(int allocatorId, const MeshGeometry& geometry, uint32_t usage, IndexBuffer* sharedIndices)
    : m_allocatorId(allocatorId) {
  if (Build(geometry, usage, geometry.GetVertexCount(), sharedIndices)) {
    ComputeBounds();
    BuildClusters();
  }
}

// Copies a mesh while converting its vertices to the compact (kind 2) or the full declaration. A
// vertexCount of -1 takes the source's count as the size of the new buffer. Box, clusters, cloth
// and morphs are deep copies, so the source can go away afterwards.
MeshBuffer::MeshBuffer(int allocatorId, const MeshBuffer& source, int kind, uint32_t usage, int vertexCount)
    : m_allocatorId(allocatorId) {
  Gfx* gfx = Gfx::GetInstance();
  VertexBuffer* from = source.m_vertices;
  if (!gfx || !from) return;
  const int declaration = kind == 2 ? MESH_DECL_COMPACT : MESH_DECL_FULL;
  const int count = vertexCount == -1 ? from->GetVertexCount() : vertexCount;
  const uint32_t flags = usage == kUsageOfSource ? from->GetFlags() : usage;
  m_vertices = gfx->CreateVertexBuffer(allocatorId, declaration, count, flags);
  m_vertices->SetVertexCount(from->GetVertexCount());
  m_hasColour = source.m_hasColour;
  m_hasAlpha = source.m_hasAlpha;
  // A source without a device buffer has no vertices to convert; the copy then gets its buffer
  // object and derived data, but no vertex contents.
  if (from->HasDeviceBuffer() && m_vertices->Create()) {
    void* to = m_vertices->Lock(1, 0, 0);
    const void* vertices = from->Lock(GFX_LOCK_READ, 0, 0);
    if (to && vertices) ConvertVertices(to, m_vertices, vertices, from);
    from->Unlock();
    m_vertices->Unlock();
  }
  m_indices = gfx->CreateIndexBufferCopy(allocatorId, source.m_indices, usage);
  m_box = source.m_box;
  if (source.m_clusters) m_clusters = new vec<MeshBufferCluster>(*source.m_clusters, kMemoryCategory, allocatorId);
  if (source.m_cloth) m_cloth = new ClothMeshData(this, *source.m_cloth, allocatorId);
  if (source.m_morphs) m_morphs = new vec<MorphTargetDeltas>(*source.m_morphs, kMemoryCategory, allocatorId);
  if (source.m_extra && from) {
    // The extra block holds four 16-bit values per vertex, which makes 8 bytes each.
    const size_t bytes = static_cast<size_t>(from->GetVertexCount()) * 8;
    m_extra = static_cast<uint16_t*>(TrackedAlloc(kMemoryCategory, __FILE__, __LINE__, allocatorId, static_cast<int32_t>(bytes)));
    memcpy(m_extra, source.m_extra, bytes);
  }
}

// Skin jobs that write or read this mesh have to end first, as they use the vertex buffers deleted
// below. Indices and the skin job are deleted only when owned, since both can be shared with
// another mesh.
MeshBuffer::~MeshBuffer() {
  CancelSkinning();
  if (ImmediateModeRA* immediate = ImmediateModeRA::GetInstance()) immediate->RemoveMeshCommands(this);
  FreeStreamParts();
  delete m_cloth;
  delete m_vertices;
  if (m_ownsIndices) delete m_indices;
  if (m_ownsSkinJob) delete m_skinJob;
}

// Resets the pointers after freeing, so it can be called again before new parts are set, as the
// reading and record methods do.
void MeshBuffer::FreeStreamParts() {
  delete m_clusters;
  delete m_morphs;
  if (m_extra) FreeMem(m_extra);
  m_clusters = nullptr;
  m_morphs = nullptr;
  m_extra = nullptr;
}

// --- Building ----------------------------------------------------------------------------

void MeshBuffer::WriteVertexOf(const MeshGeometry& geometry, int v, int declaration, uint8_t* out, const float* colour) {
  // Writes one vertex in the layout the other methods read by fixed offsets. Both kinds have the
  // position at 0 and the normal at 12. The full one adds colour at 20, texture coordinates at 24,
  // tangents at 28 and 36 and bones at 44; the compact one has its bones at 20. Changing an offset
  // here means changing the bone getters, SetSimpleVertex and ApplyMorphs too.
  const MeshGeometryVertex& vertex = geometry.GetVertex(v);
  PutFloats(out, vertex.position, 3);
  PutHalves3(out + 12, vertex.normal);
  if (declaration == MESH_DECL_COMPACT || declaration == MESH_DECL_COMPACT_SKINNED) {
    PutHalves(out + 18, &vertex.normal.w, 0);
    // The three halves of the normal end at byte 18, so these two bytes fill the gap up to 20,
    // where the bones of the compact skinned layout begin.
    const uint16_t zero = 0;
    memcpy(out + 18, &zero, 2);
  } else {
    Put32(out + 20, PackColour(colour));
    const float uv[2] = {vertex.u, vertex.v};
    PutHalves(out + 24, uv, 2);
    PutHalves3(out + 28, vertex.tangentU);
    PutHalves3(out + 36, vertex.tangentV);
  }
  if (IsSkinnedDeclaration(declaration)) {
    // The bone word is followed directly by four half weights, 12 bytes in all: 44 to 55 in the
    // full layout and 20 to 31 in the compact one.
    const int at = BoneOffset(declaration);
    Put32(out + at, PackBones(vertex.bones));
    PutHalves(out + at + 4, vertex.weights, 4);
  }
}

// Creates the buffers from the geometry and fills them, then adds cloth, morphs and the extra
// block where the geometry has them. Returns false only before anything is created, for zero
// vertices or without a graphics device. Box and clusters are left to the caller.
bool MeshBuffer::Build(const MeshGeometry& geometry, uint32_t usage, int vertexCount, IndexBuffer* sharedIndices) {
  Gfx* gfx = Gfx::GetInstance();
  if (geometry.GetVertexCount() == 0) {
    FormLogLine("[MeshBuffer] Trying to create a mesh buffer with 0 vertices...\n");
    return false;
  }
  if (!gfx) return false;
  const uint8_t flags = geometry.GetFlags();
  // The skinned and compact flags are independent and pick one of four declarations.
  const bool compact = (flags & MeshGeometry::kCompact) != 0;
  const int declaration = (flags & MeshGeometry::kSkinned) ? (compact ? MESH_DECL_COMPACT_SKINNED : MESH_DECL_FULL_SKINNED)
                                                           : (compact ? MESH_DECL_COMPACT : MESH_DECL_FULL);
  m_vertices = gfx->CreateVertexBuffer(m_allocatorId, declaration, vertexCount, usage);
  m_vertices->Create();
  m_vertices->SetVertexCount(geometry.GetVertexCount());
  uint8_t* out = static_cast<uint8_t*>(m_vertices->Lock(1, 0, 0));
  m_hasColour = (flags & MeshGeometry::kColours) ? 1 : 0;
  m_hasAlpha = (flags & MeshGeometry::kAlpha) ? 1 : 0;
  float smallestColour = 1.0f, smallestAlpha = 1.0f;
  const int stride = m_vertices->GetStride();
  // The buffer may be sized for another number of vertices than the geometry has, so the loop
  // stops at the smaller of the two.
  const int writable = std::min(geometry.GetVertexCount(), vertexCount);
  for (int v = 0; out && v < writable; ++v) {
    const float* c = geometry.GetVertex(v).colour;
    // Channels the geometry doesn't supply are written as opaque white.
    float colour[4] = {1, 1, 1, 1};
    if (m_hasColour) {
      smallestColour = std::min(smallestColour, std::min(c[0], std::min(c[1], c[2])));
      colour[0] = c[0], colour[1] = c[1], colour[2] = c[2];
    }
    if (m_hasAlpha) {
      smallestAlpha = std::min(smallestAlpha, c[3]);
      colour[3] = c[3];
    }
    WriteVertexOf(geometry, v, declaration, out + static_cast<size_t>(v) * stride, colour);
  }
  // A flag is dropped when the smallest value found is exactly 1, as the channel then adds
  // nothing. Kept alpha switches colour on again: white vertices with alpha 0.5 first lose the
  // colour flag and then get it back on the third line.
  if (smallestAlpha == 1.0f) m_hasAlpha = 0;
  if (smallestColour == 1.0f) m_hasColour = 0;
  if (m_hasAlpha) m_hasColour = 1;
  m_vertices->Unlock();

  // Marks the shared buffer as not owned, which keeps the destructor and the failure path of Read
  // from deleting it.
  if (sharedIndices) {
    m_indices = sharedIndices;
    m_ownsIndices = false;
  } else {
    // The type is 1 for a triangle list and 0 for a strip; the triangle walks below compare with 1
    // to choose their step.
    m_indices = gfx->CreateIndexBuffer(m_allocatorId, geometry.GetIndexCount(), geometry.IsList() ? 1 : 0, usage);
    if (m_indices->Create()) {
      uint16_t* indices = static_cast<uint16_t*>(m_indices->Lock(1, 0, 0));
      for (int i = 0; indices && i < geometry.GetIndexCount(); ++i) indices[i] = static_cast<uint16_t>(geometry.GetIndex(i));
      m_indices->Unlock();
    }
  }
  if (flags & MeshGeometry::kCloth) {
    m_cloth = new ClothMeshData(this, m_allocatorId);
    m_cloth->Build(geometry);
  }
  if (geometry.GetMorphTargetCount() > 0) {
    m_morphs = new vec<MorphTargetDeltas>(kMemoryCategory, m_allocatorId);
    // Each target stores only the vertices that have a variant for its key, as differences from
    // the base vertex. An x of 3 over a base of 2 is stored as 1, which ApplyMorphs scales by the
    // weight.
    for (int t = 0; t < geometry.GetMorphTargetCount(); ++t) {
      const MorphTargetKey key = geometry.GetMorphTarget(t);
      MorphTargetDeltas target = {static_cast<int32_t>(key), vec<MorphDelta>(kMemoryCategory, m_allocatorId)};
      for (int v = 0; v < geometry.GetVertexCount(); ++v) {
        if (!geometry.HasVariant(v, key)) continue;
        const MeshGeometryVertex& base = geometry.GetVertex(v);
        const MeshGeometryVertex& variant = geometry.GetVertex(v, key);
        MorphDelta delta;
        delta.vertex = v;
        // The order of these pairs must match the order of outs, since both are walked with the
        // same index.
        const Vector4* pairs[4][2] = {{&variant.position, &base.position}, {&variant.normal, &base.normal},
                                      {&variant.tangentU, &base.tangentU}, {&variant.tangentV, &base.tangentV}};
        float* outs[4] = {delta.position, delta.normal, delta.tangentU, delta.tangentV};
        for (int f = 0; f < 4; ++f) {
          outs[f][0] = pairs[f][0]->x - pairs[f][1]->x;
          outs[f][1] = pairs[f][0]->y - pairs[f][1]->y;
          outs[f][2] = pairs[f][0]->z - pairs[f][1]->z;
          outs[f][3] = pairs[f][0]->w - pairs[f][1]->w;
        }
        target.deltas.PushBack(delta);
      }
      m_morphs->PushBack(target);
    }
  }
  // Only a geometry that is both cloth and compact carries the extra block. m_extra counts 16-bit
  // values, so vertex v starts at 4 * v.
  if ((flags & MeshGeometry::kCloth) && (flags & MeshGeometry::kCompact)) {
    const int32_t bytes = geometry.GetVertexCount() * 8;
    m_extra = static_cast<uint16_t*>(TrackedAlloc(kMemoryCategory, __FILE__, __LINE__, m_allocatorId, bytes));
    for (int v = 0; v < geometry.GetVertexCount(); ++v) memcpy(m_extra + 4 * v, geometry.GetVertex(v).extra, 8);
  }
  return true;
}

// Reads the positions back from the vertex buffer, so it must run after the vertices are filled.
// With no vertices, or when the lock gives no data, the box stays at its default.
void MeshBuffer::ComputeBounds() {
  m_box = AABB();
  if (!m_vertices || m_vertices->GetVertexCount() == 0) return;
  const uint8_t* vertices = static_cast<const uint8_t*>(m_vertices->Lock(GFX_LOCK_READ, 0, 0));
  // Inverted limits make the first vertex set both corners.
  float boxMin[3] = {3.4e38f, 3.4e38f, 3.4e38f}, boxMax[3] = {-3.4e38f, -3.4e38f, -3.4e38f};
  for (int v = 0; vertices && v < m_vertices->GetVertexCount(); ++v)
    GrowBox(boxMin, boxMax, ReadPosition(vertices + static_cast<size_t>(v) * m_vertices->GetStride()));
  m_vertices->Unlock();
  if (vertices) m_box.Set(Vector4(boxMin[0], boxMin[1], boxMin[2], 0), Vector4(boxMax[0], boxMax[1], boxMax[2], 0));
}

// Cuts the index buffer into consecutive runs of triangles, each with its own box, so that RayCast
// can skip whole runs. Replaces earlier clusters and needs m_box to be up to date. Fewer than
// three indices give no clusters, and RayCast then walks the whole mesh.
void MeshBuffer::BuildClusters() {
  delete m_clusters;
  m_clusters = nullptr;
  if (!m_vertices || !m_indices || m_indices->GetIndexCount() < 3) return;
  const uint8_t* vertices = static_cast<const uint8_t*>(m_vertices->Lock(GFX_LOCK_READ, 0, 0));
  const uint16_t* indices = static_cast<const uint16_t*>(m_indices->Lock(GFX_LOCK_READ, 0, 0));
  if (vertices && indices) {
    m_clusters = new vec<MeshBufferCluster>(kMemoryCategory, m_allocatorId);
    const int stride = m_vertices->GetStride(), vertexCount = m_vertices->GetVertexCount();
    float threshold[3];
    const float extent[3] = {m_box.max.x - m_box.min.x, m_box.max.y - m_box.min.y, m_box.max.z - m_box.min.z};
    // The size limit per axis is a tenth of the mesh, but at least 1 unit. A mesh of 100 x 50 x 5
    // gets the limits 10, 5 and 1.
    for (int k = 0; k < 3; ++k) threshold[k] = std::max(0.1f * extent[k], 1.0f);
    const int count = m_indices->GetIndexCount();
    const bool list = m_indices->GetPrimitiveType() == 1;
    auto position = [&](int p) {
      // An index past the vertices counts as the origin here, so it can enlarge a box but not read
      // outside the buffer. ForEachTriangle skips such triangles.
      const int v = indices[p];
      return v < vertexCount ? ReadPosition(vertices + static_cast<size_t>(v) * stride) : Vector4(0, 0, 0, 0);
    };
    MeshBufferCluster current;
    SetBox(current, position(0));
    current.first = 0;
    int triangles = 0;
    // p is the index position where a triangle starts: every third one in a list, every one in a
    // strip.
    for (int p = 0; p < count - 2; p += list ? 3 : 1) {
      // Triangles with a repeated index have no area; strips use them to join parts. They count
      // neither for the box nor for the limit, yet stay inside the cluster's range.
      if (indices[p] == indices[p + 1] || indices[p + 1] == indices[p + 2] || indices[p] == indices[p + 2]) continue;
      ++triangles;
      // Tries the triangle on a copy, so the running box stays as it was if the triangle turns out
      // to start a new cluster.
      MeshBufferCluster grown = current;
      for (int i = 0; i < 3; ++i) GrowBox(grown.boxMin, grown.boxMax, position(p + i));
      float smallest = 3.4e38f;
      // The minimum over the axes is positive only if the box exceeds its limit on all three. A
      // long, thin cluster therefore doesn't split by size, only by triangle count.
      for (int k = 0; k < 3; ++k) smallest = std::min(smallest, grown.boxMax[k] - grown.boxMin[k] - threshold[k]);
      if (smallest > 0.0f || triangles > kMaxClusterTriangles - 1) {
        // The triangle at p closes the running cluster and opens the next. Ends are exclusive, so
        // both use p and no triangle is lost or tested twice.
        current.end = p;
        m_clusters->PushBack(current);
        SetBox(current, position(p));
        for (int i = 1; i < 3; ++i) GrowBox(current.boxMin, current.boxMax, position(p + i));
        current.first = p;
        // The triangle that opens a cluster isn't counted again, so the clusters after the first
        // can hold one triangle more than the first.
        triangles = 0;
      } else {
        memcpy(current.boxMin, grown.boxMin, sizeof(current.boxMin));
        memcpy(current.boxMax, grown.boxMax, sizeof(current.boxMax));
      }
    }
    // The last triangle can start at count - 3, so count - 2 is the exclusive end. Six list
    // indices give the end 4, which covers the starts 0 and 3.
    current.end = count - 2;
    m_clusters->PushBack(current);
  }
  m_indices->Unlock();
  m_vertices->Unlock();
}

// --- Queries -----------------------------------------------------------------------------

uint8_t* MeshBuffer::GetVertexPointer(int i) const {
  // Works only while the vertex buffer has locked data, and returns null otherwise. The index i is
  // not checked, so callers keep it below the vertex count.
  if (!m_vertices) return nullptr;
  uint8_t* data = static_cast<uint8_t*>(m_vertices->GetLockedData());
  return data ? data + static_cast<size_t>(i) * m_vertices->GetStride() : nullptr;
}

// Gives 0 when the indices are not locked, which looks like a valid index; lock the mesh first.
int MeshBuffer::GetIndex(int i) const {
  const uint16_t* indices = m_indices ? static_cast<const uint16_t*>(m_indices->GetLockedData()) : nullptr;
  return indices ? indices[i] : 0;
}

// Twelve indices make 4 triangles as a list and 10 as a strip. The strip count includes the
// triangles with repeated indices.
int MeshBuffer::GetPrimitiveCount() const {
  if (!m_indices) return 0;
  const int count = m_indices->GetIndexCount();
  return m_indices->GetPrimitiveType() == 1 ? count / 3 : std::max(count - 2, 0);
}

// Odd triangles of a strip run the other way round, so two corners are swapped to keep the
// winding. In the strip 0 1 2 3, triangle 1 comes out as 3, 2, 1.
void MeshBuffer::GetTriangleIndices(int t, int out[3]) const {
  const bool list = m_indices && m_indices->GetPrimitiveType() == 1;
  const int first = list ? 3 * t : t;
  for (int i = 0; i < 3; ++i) out[i] = GetIndex(first + i);
  if (!list && (t & 1)) std::swap(out[0], out[2]);
}

// Needs both buffers locked, as it goes through GetIndex and GetVertexPointer. A missing vertex
// gives the origin.
void MeshBuffer::GetTrianglePositions(int t, Vector4 out[3]) const {
  int indices[3];
  GetTriangleIndices(t, indices);
  for (int i = 0; i < 3; ++i) {
    const uint8_t* vertex = GetVertexPointer(indices[i]);
    out[i] = vertex ? ReadPosition(vertex) : Vector4(0, 0, 0, 0);
  }
}

// Answers for the full skinned declaration alone; the compact one gives 0 here, and GetVertexSkin
// serves both. The vertices must be locked, or the result is 0 as well.
int MeshBuffer::GetBoneIndex(int i, int k) const {
  if (!m_vertices || m_vertices->GetVertexFormat() != MESH_DECL_FULL_SKINNED) return 0;
  const uint8_t* vertex = GetVertexPointer(i);
  uint32_t packed = 0;
  if (vertex) memcpy(&packed, vertex + 44, 4);
  return static_cast<int>((packed >> BoneShift(k)) & 0xFF);
}

float MeshBuffer::GetBoneWeight(int i, int k) const {
  if (!m_vertices || m_vertices->GetVertexFormat() != MESH_DECL_FULL_SKINNED) return 0.0f;
  const uint8_t* vertex = GetVertexPointer(i);
  uint16_t half = 0;
  // The weights follow the bone word at 44, two bytes each, so influence 3 is read at 54. Here k
  // is not wrapped and must be 0 to 3.
  if (vertex) memcpy(&half, vertex + 48 + 2 * k, 2);
  return HalfToFloat(half);
}

// Takes the lock that GetBoneIndex relies on. All four influences count, even those of weight 0,
// so the result is an upper bound for the bones a palette must hold.
int MeshBuffer::GetMaxBoneIndex() {
  if (!m_vertices) return 0;
  m_vertices->Lock(GFX_LOCK_READ, 0, 0);
  int largest = 0;
  for (int v = 0; v < m_vertices->GetVertexCount(); ++v)
    for (int k = 0; k < 4; ++k) largest = std::max(largest, GetBoneIndex(v, k));
  m_vertices->Unlock();
  return largest;
}

// Hands out the packed word and the raw halves without decoding them. On an unlocked or unskinned
// mesh the outputs are left untouched, so callers should preset them.
void MeshBuffer::GetVertexSkin(int vertex, uint32_t* packedIndices, uint16_t halfWeights[4]) const {
  const uint8_t* v = GetVertexPointer(vertex);
  if (!v || !m_vertices || !IsSkinnedDeclaration(m_vertices->GetVertexFormat())) return;
  const int at = BoneOffset(m_vertices->GetVertexFormat());
  memcpy(packedIndices, v + at, 4);
  memcpy(halfWeights, v + at + 4, 8);
}

void MeshBuffer::Lock(int mode) {
  if (m_vertices) m_vertices->Lock(mode, 0, 0);
  if (m_indices) m_indices->Lock(mode, 0, 0);
}

// Releases in the reverse order of Lock. Calls must be paired, because IsBusy looks at the lock
// counts.
void MeshBuffer::Unlock() {
  if (m_indices) m_indices->Unlock();
  if (m_vertices) m_vertices->Unlock();
}

// A lock on either buffer counts, including one taken by another part of the program on a shared
// index buffer.
bool MeshBuffer::IsBusy() const {
  return (m_vertices && m_vertices->GetLockCount() > 0) || (m_indices && m_indices->GetLockCount() > 0);
}

// Writes position, colour and texture coordinates of one vertex and leaves its other fields alone.
// The mesh must be locked for writing; other declarations than the two below are ignored.
void MeshBuffer::SetSimpleVertex(int i, const Vector4& position, const float* rgba, float u, float v) {
  uint8_t* vertex = GetVertexPointer(i);
  if (!vertex) return;
  const int declaration = m_vertices->GetVertexFormat();
  if (declaration == MESH_DECL_FULL) {
    PutFloats(vertex, position, 3);
    Put32(vertex + 20, PackColour(rgba));
    const float uv[2] = {u, v};
    // The full declaration keeps its coordinates as two halves after the colour at 20, while the
    // float one has the colour at 24 and whole floats at 28 and 32.
    PutHalves(vertex + 24, uv, 2);
  } else if (declaration == MESH_DECL_FLOATS) {
    PutFloats(vertex, position, 3);
    Put32(vertex + 24, PackColour(rgba));
    memcpy(vertex + 28, &u, 4);
    memcpy(vertex + 32, &v, 4);
  }
}

// --- Ray casts ---------------------------------------------------------------------------

Vector4 MeshBuffer::SkinnedPosition(const uint8_t* vertex, const Matrix44* bones) const {
  // Blends the position by up to four bone matrices, using the offsets of the full skinned layout,
  // so callers must have checked the format. The weights are not normalised: a sum below 1 pulls
  // the point towards the origin.
  const Vector4 p = ReadPosition(vertex);
  uint32_t packed;
  memcpy(&packed, vertex + 44, 4);
  Vector4 sum(0, 0, 0, 0);
  for (int k = 0; k < 4; ++k) {
    uint16_t half;
    memcpy(&half, vertex + 48 + 2 * k, 2);
    const float weight = HalfToFloat(half);
    // The first influence is applied whatever its weight; the others only when positive. The
    // negated test also skips a weight that is not a number.
    if (k > 0 && !(weight > 0.0f)) continue;
    const Vector4 q = TransformPoint(p, bones[(packed >> BoneShift(k)) & 0xFF]);
    sum.x += weight * q.x;
    sum.y += weight * q.y;
    sum.z += weight * q.z;
  }
  return sum;
}

void MeshBuffer::ForEachTriangle(::RayCast& ray, const uint8_t* vertices, const uint16_t* indices, int first, int end,
                                 const Matrix44* bones) {
  // Walks the triangles that start in [first, end) and passes their corners to the ray, posed by
  // the bones if given. Both buffers must be locked by the caller.
  const bool list = m_indices->GetPrimitiveType() == 1;
  const int stride = m_vertices->GetStride(), vertexCount = m_vertices->GetVertexCount();
  // Triangles start at the positions first <= p < end that leave room for three indices.
  for (int p = first; p < end && p + 2 < m_indices->GetIndexCount(); p += list ? 3 : 1) {
    int t[3] = {indices[p], indices[p + 1], indices[p + 2]};
    // The parity comes from the position in the whole strip, not from the start of the range, so a
    // cluster that begins at an odd position keeps the right winding.
    if (!list && ((p & 1) != 0)) std::swap(t[1], t[2]);
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
    // Checked before any vertex is touched, since indices come from streams and may point past the
    // vertices.
    if (t[0] >= vertexCount || t[1] >= vertexCount || t[2] >= vertexCount) continue;
    Vector4 positions[3];
    for (int i = 0; i < 3; ++i) {
      const uint8_t* vertex = vertices + static_cast<size_t>(t[i]) * stride;
      positions[i] = bones ? SkinnedPosition(vertex, bones) : ReadPosition(vertex);
    }
    ray.TestTriangle(positions[0], positions[1], positions[2]);
  }
}

// Tests the ray, given in the mesh's own space, from coarse to fine: the mesh box, the cluster
// boxes, then triangles. Hits are collected in the ray itself. A mesh that is locked elsewhere is
// passed over without a hit.
void MeshBuffer::RayCast(::RayCast& ray, const Matrix44* bones) {
  if (!m_vertices || !m_indices || !ray.TestLocalAABB(m_box) || IsBusy()) return;
  const uint8_t* vertices = static_cast<const uint8_t*>(m_vertices->Lock(GFX_LOCK_READ, 0, 0));
  const uint16_t* indices = static_cast<const uint16_t*>(m_indices->Lock(GFX_LOCK_READ, 0, 0));
  if (vertices && indices) {
    // Bone offsets are known here for the full skinned layout only; another format is tested in
    // its stored pose.
    if (bones && m_vertices->GetVertexFormat() != MESH_DECL_FULL_SKINNED) bones = nullptr;
    // Cluster boxes are built from the stored positions, so they say nothing about a posed mesh,
    // and all its triangles are tested. The mesh box checked above is the stored one too.
    if (bones || !m_clusters) {
      ForEachTriangle(ray, vertices, indices, 0, m_indices->GetIndexCount() - 2, bones);
    } else {
      for (const MeshBufferCluster& c : *m_clusters) {
        const AABB box(Vector4(c.boxMin[0], c.boxMin[1], c.boxMin[2], 0), Vector4(c.boxMax[0], c.boxMax[1], c.boxMax[2], 0));
        if (ray.TestLocalAABB(box)) ForEachTriangle(ray, vertices, indices, c.first, c.end, nullptr);
      }
    }
  }
  m_indices->Unlock();
  m_vertices->Unlock();
}

// --- Morphs and skinning -----------------------------------------------------------------

void MeshBuffer::ApplyMorphs(const vec<MorphWeight>* weights, MeshBuffer* source) {
  // Rebuilds the vertices from the unmorphed source and adds the weighted deltas on top. An empty
  // weight list does work only once, to bring the mesh back to its base shape; after that
  // m_morphsAtBase ends the call early.
  if (!m_morphs || !weights || (weights->Count() == 0 && m_morphsAtBase) || !source || !m_vertices ||
      !source->m_vertices)
    return;
  // Giving up while either mesh is locked leaves the old shape in place; the caller has to call
  // again to get the new one.
  if (IsBusy() || source->IsBusy()) return;
  uint8_t* to = static_cast<uint8_t*>(m_vertices->Lock(1, 0, 0));
  if (to) {
    const void* from = source->m_vertices->Lock(GFX_LOCK_READ, 0, 0);
    // Starting from the source each time keeps deltas of earlier calls from adding up.
    if (from) ConvertVertices(to, m_vertices, from, source->m_vertices);
    source->m_vertices->Unlock();
    m_morphsAtBase = 1;
    const bool halves = m_vertices->GetVertexFormat() != MESH_DECL_FLOATS;
    const int stride = m_vertices->GetStride();
    for (const MorphWeight& w : *weights)
      for (const MorphTargetDeltas& target : *m_morphs) {
        // Weights whose key no target has are ignored. Two weights with the same key add up.
        if (target.key != w.key) continue;
        m_morphsAtBase = 0;
        for (const MorphDelta& d : target.deltas) {
          // The vertex count can be lower than the one the deltas were made for, so entries
          // outside it are skipped.
          if (d.vertex < 0 || d.vertex >= m_vertices->GetVertexCount()) continue;
          uint8_t* vertex = to + static_cast<size_t>(d.vertex) * stride;
          float p[3];
          memcpy(p, vertex, 12);
          // A delta of 2 at weight 0.5 moves the vertex by 1. The copy through p avoids relying on
          // the alignment of the vertex.
          for (int k = 0; k < 3; ++k) p[k] += d.position[k] * w.weight;
          memcpy(vertex, p, 12);
          // How much is morphed depends on the layout: the float one changes its position only,
          // the compact ones position and normal, and the full ones the tangents as well.
          if (!halves || m_vertices->GetVertexFormat() == MESH_DECL_COMPACT ||
              m_vertices->GetVertexFormat() == MESH_DECL_COMPACT_SKINNED) {
            if (halves) AddToHalf3(reinterpret_cast<uint16_t*>(vertex + 12),
                                   Vector(d.normal[0] * w.weight, d.normal[1] * w.weight, d.normal[2] * w.weight));
            continue;
          }
          AddToHalf3(reinterpret_cast<uint16_t*>(vertex + 12),
                     Vector(d.normal[0] * w.weight, d.normal[1] * w.weight, d.normal[2] * w.weight));
          AddToHalf3(reinterpret_cast<uint16_t*>(vertex + 36),
                     Vector(d.tangentV[0] * w.weight, d.tangentV[1] * w.weight, d.tangentV[2] * w.weight));
          AddToHalf3(reinterpret_cast<uint16_t*>(vertex + 28),
                     Vector(d.tangentU[0] * w.weight, d.tangentU[1] * w.weight, d.tangentU[2] * w.weight));
        }
      }
  }
  m_vertices->Unlock();
}

// Queues a job that skins the source's vertices into this mesh. The result is there only after
// FinishPendingSkinJobs, and both meshes must exist until then or be destroyed through the
// destructor, which cancels.
void MeshBuffer::StartSkinning(const vec<Matrix44>& bones, MeshBuffer* source) {
  if (!source || !m_vertices || !source->m_vertices) return;
  // Ends an earlier job of this mesh before its container gets new data, and keeps the mesh from
  // standing in the pending list twice.
  CancelSkinning();
  if (!m_skinJob) {
    m_skinJob = new SkinJobContainer();
    m_ownsSkinJob = true;
  }
  if (!source->m_skinJob) source->m_skinJob = m_skinJob;  // shared, not owned by the source
  m_skinJob->SetSkinData(source, this, bones);
  // Remembered so that CancelSkinning on the source can find this copy. The pending entry is made
  // before the job is submitted, so no running job is missing from the list.
  m_skinSource = source;
  g_pendingSkins.PushBack(this);
  Scheduler::GetInstance()->Submit(m_skinJob);
}

// Finishes, rather than drops, the jobs in which this mesh is the target or the source. Other
// pending jobs keep running.
void MeshBuffer::CancelSkinning() {
  // A job reading this mesh ends too: finishing it after this mesh is gone
  // would unlock freed vertices.
  for (int i = 0; i < g_pendingSkins.Count();) {
    MeshBuffer* copy = g_pendingSkins[i];
    if (copy != this && copy->m_skinSource != this) {
      ++i;
      continue;
    }
    // The worker must be done before FinishJob runs on this thread; the source is cleared after
    // that, as it may be deleted next.
    copy->m_skinJob->Wait();
    copy->m_skinJob->FinishJob();
    copy->m_skinSource = nullptr;
    // Erasing moves the next entry to position i, so i stays as it is in this branch.
    g_pendingSkins.Erase(i);
  }
}

// Brings the pending skin jobs to their end. Call it on the main thread before the skinned
// vertices are used.
void MeshBuffer::FinishPendingSkinJobs() {
  // This thread skins the copies no worker has started, newest first (the
  // workers take the oldest), instead of waiting idle for them.
  for (int i = g_pendingSkins.Count() - 1; i >= 0; --i) {
    SkinJobContainer* job = g_pendingSkins[i]->m_skinJob;
    // Taking a job back succeeds only while no worker has it; then it runs here, and the wait
    // below has nothing left to wait for.
    if (Scheduler::TakeBack(job)) job->Execute();
  }
  // A separate pass, so that this thread has done what it could take over before it waits for the
  // workers. The list is emptied only when each entry is finished.
  for (MeshBuffer* mesh : g_pendingSkins) {
    mesh->m_skinJob->Wait();
    mesh->m_skinJob->FinishJob();
    mesh->m_skinSource = nullptr;
  }
  g_pendingSkins.Clear();
}

int MeshBuffer::GetPendingSkinJobCount() { return g_pendingSkins.Count(); }

// --- Derived data ------------------------------------------------------------------------

namespace {

// Filler that starts the padding on the two console kinds. It brings a cluster from 40 to 48 bytes
// and the vertex number of a morph delta from 4 to 16, so both are multiples of 16.
const uint32_t kPadWord = 0x7FFFFFFFu;

// Derived data of a stream that cannot tell its size are bounded by what a
// mesh buffer can address: 16-bit indices.
const int kMaxVertices = 65536;
// Six per addressable vertex, which is 393216. Both limits stop absurd counts before memory is
// requested for them.
const int kMaxIndices = 6 * 65536;

// The declarations a mesh buffer writes.
bool IsMeshDeclaration(int declaration) {
  return declaration == MESH_DECL_FLOATS || declaration == MESH_DECL_FULL || declaration == MESH_DECL_FULL_SKINNED ||
         declaration == MESH_DECL_COMPACT || declaration == MESH_DECL_COMPACT_SKINNED;
}

// Sends a record through the writer one 32-bit word at a time and stops at the first failure. The
// record must consist of 32-bit fields without gaps.
bool WriteWords(NativeStreamWriter& writer, const void* record, int words) {
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  bool ok = true;
  for (int i = 0; i < words && ok; ++i) {
    uint32_t word;
    memcpy(&word, bytes + 4 * i, 4);
    ok = writer.WriteUInt32(word);
  }
  return ok;
}

bool IsConsoleKind(int kind) { return kind == PLATFORM_X360 || kind == PLATFORM_PS3; }

}  // namespace

// Writes the count, also when it is 0, so the reader finds a number in either case. A cluster is
// ten words: two boxes of four floats and the range.
bool MeshBuffer::WriteClusters(NativeStreamWriter& writer) const {
  const int count = m_clusters ? m_clusters->Count() : 0;
  bool ok = writer.WriteUInt32(static_cast<uint32_t>(count));
  if (count == 0) return ok;
  if (writer.GetPlatformKind() == PLATFORM_PC) return ok && writer.WriteArray32(m_clusters->Data(), static_cast<uint32_t>(count) * 10);
  for (const MeshBufferCluster& c : *m_clusters) {
    ok = ok && WriteWords(writer, &c, 10);
    if (IsConsoleKind(writer.GetPlatformKind())) ok = ok && writer.WriteUInt32(kPadWord) && writer.WriteUInt32(0);
  }
  return ok;
}

// A delta is 17 words: the vertex number and four vectors of four floats. On PC the whole array
// goes out in one call, which relies on the record having no padding.
bool MeshBuffer::WriteMorphs(NativeStreamWriter& writer) const {
  const int count = m_morphs ? m_morphs->Count() : 0;
  bool ok = writer.WriteUInt32(static_cast<uint32_t>(count));
  for (int t = 0; t < count && ok; ++t) {
    const MorphTargetDeltas& target = (*m_morphs)[t];
    ok = writer.WriteUInt32(static_cast<uint32_t>(target.key)) &&
         writer.WriteUInt32(static_cast<uint32_t>(target.deltas.Count()));
    // An empty target still leaves its key and a count of 0 in the stream.
    if (target.deltas.Count() == 0) continue;
    if (writer.GetPlatformKind() == PLATFORM_PC) {
      ok = ok && writer.WriteArray32(target.deltas.Data(), static_cast<uint32_t>(target.deltas.Count()) * 17);
      continue;
    }
    for (const MorphDelta& d : target.deltas) {
      ok = ok && writer.WriteInt32(d.vertex);
      // Three words after the vertex number let the floats begin 16 bytes into the record.
      if (IsConsoleKind(writer.GetPlatformKind()))
        ok = ok && writer.WriteUInt32(kPadWord) && writer.WriteUInt32(0) && writer.WriteUInt32(0);
      // Sixteen words from position run on through normal and the tangents, so these four arrays
      // must stay next to each other in the record.
      ok = ok && WriteWords(writer, d.position, 16);
    }
  }
  return ok;
}

// Splits the mesh over two writers: sizes, flags and cloth go to the header, contents to the data.
// ReadHeader and ReadGfxData take the parts back in this order, so a change here needs one there.
// The first failure stops the rest and gives false.
bool MeshBuffer::Write(NativeStreamWriter& header, NativeStreamWriter& data) {
  if (!m_vertices || !m_indices) return false;
  bool ok = header.WriteVector(m_box.min) && header.WriteVector(m_box.max);
  StreamBuffer* headerStream = header.GetStream();
  ok = ok && headerStream->WriteUInt8(m_hasColour) && headerStream->WriteUInt8(m_hasAlpha) &&
       headerStream->WriteUInt8(m_cloth ? 1 : 0);
  if (m_cloth) ok = ok && m_cloth->Write(header);
  ok = ok && m_vertices->WriteDerivedHeader(header) && m_vertices->WriteDerivedData(data);
  ok = ok && m_indices->WriteDerivedHeader(header) && m_indices->WriteDerivedData(data);
  ok = ok && WriteClusters(data) && WriteMorphs(data);
  // The flag byte tells the reader whether the block of 8 bytes per vertex follows.
  ok = ok && data.GetStream()->WriteUInt8(m_extra ? 1 : 0);
  if (m_extra) ok = ok && data.WriteArray16(m_extra, static_cast<uint32_t>(m_vertices->GetVertexCount()) * 4);
  return ok;
}

namespace {

// Reads n records of size bytes into out, when the stream holds them.
template <typename T>
bool ReadRecords(StreamBuffer* stream, vec<T>& out, uint32_t n, int64_t size) {
  // Computed in 64 bits, so a huge count can't wrap to a small size. A negative number of bytes
  // left means the stream doesn't know its size; then only the 2 GB limit applies.
  const int64_t bytes = static_cast<int64_t>(n) * size;
  const int64_t left = stream->GetBytesLeft();
  if (bytes > 0x7FFFFFFF || (left >= 0 && bytes > left)) return false;
  if (!out.Resize(static_cast<int>(n))) return false;
  // A short read fails, while zero records succeed without touching the stream.
  return bytes == 0 || stream->Read(out.Data(), static_cast<int32_t>(bytes)) == bytes;
}

// Lets an unknown size pass, so callers still need to check what was really read.
bool StreamHolds(StreamBuffer* stream, int64_t bytes) {
  const int64_t left = stream->GetBytesLeft();
  return bytes >= 0 && bytes <= 0x7FFFFFFF && (left < 0 || bytes <= left);
}

}  // namespace

bool MeshBuffer::ReadBoundsAndCloth(StreamBuffer* stream) {
  // Old errors are cleared so that HasError below speaks for these reads alone.
  stream->ClearError();
  Vector boxMin, boxMax;
  stream->ReadVector3(boxMin);
  stream->ReadVector3(boxMax);
  m_box.Set(Vector4(boxMin, 0), Vector4(boxMax, 0));
  m_hasColour = stream->ReadUInt8();
  m_hasAlpha = stream->ReadUInt8();
  const uint8_t hasCloth = stream->ReadUInt8();
  // The flag must be 0 or 1; another value is taken as a sign that the stream is not mesh data.
  if (stream->HasError() || hasCloth > 1) return false;
  if (!hasCloth) return true;
  m_cloth = new ClothMeshData(this, m_allocatorId);
  return m_cloth->Read(stream);
}

// First of the two loading steps: creates the buffer objects from their headers, without contents.
// On false the parts read so far stay in the mesh and are freed by its destructor.
bool MeshBuffer::ReadHeader(StreamBuffer* stream, bool external) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return false;
  if (!ReadBoundsAndCloth(stream)) return false;
  m_vertices = gfx->ReadVertexBuffer(m_allocatorId, stream, external);
  if (!m_vertices || !IsMeshDeclaration(m_vertices->GetVertexFormat()) || m_vertices->GetVertexCount() <= 0 ||
      m_vertices->GetVertexCount() > kMaxVertices)
    return false;
  m_indices = gfx->ReadIndexBuffer(m_allocatorId, stream, external);
  if (!m_indices || m_indices->GetIndexCount() <= 0 || m_indices->GetIndexCount() > kMaxIndices) return false;
  const int vertices = m_vertices->GetVertexCount(), indices = m_indices->GetIndexCount();
  // Only a hint in the log, not a failure: 3000 vertices with 5000 indices give a ratio of 1.67
  // and are reported, while small meshes are not.
  if (indices < 2 * vertices && vertices > 2500)
    FormLogLine("[ArtPerformance] %s, has a bad index to vertex ratio (%f) and has many vertices (%d)\n",
                stream->GetName(), static_cast<double>(indices) / static_cast<double>(vertices), vertices);
  return true;
}

// Loads header and contents in one pass from a single stream. Every step depends on ok, so the
// first failure skips the rest, and a refused mesh ends up without buffers or derived parts.
bool MeshBuffer::Read(StreamBuffer* stream, bool external) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return false;
  bool ok = ReadBoundsAndCloth(stream);
  if (ok) m_vertices = gfx->ReadVertexBuffer(m_allocatorId, stream, external);
  // The count is compared with the bytes left before the device buffer is created, so a damaged
  // count fails early.
  ok = ok && m_vertices && IsMeshDeclaration(m_vertices->GetVertexFormat()) && m_vertices->GetVertexCount() > 0 &&
       m_vertices->GetVertexCount() <= kMaxVertices && StreamHolds(stream, static_cast<int64_t>(m_vertices->GetVertexCount()) * m_vertices->GetStride());
  if (ok) {
    ok = m_vertices->Create();
    void* to = ok ? m_vertices->Lock(1, 0, 0) : nullptr;
    const int32_t bytes = m_vertices->GetVertexCount() * m_vertices->GetStride();
    ok = to && stream->Read(to, bytes) == bytes;
    m_vertices->Unlock();
  }
  if (ok) m_indices = gfx->ReadIndexBuffer(m_allocatorId, stream, external);
  ok = ok && m_indices && m_indices->GetIndexCount() > 0 && m_indices->GetIndexCount() <= kMaxIndices && StreamHolds(stream, static_cast<int64_t>(m_indices->GetIndexCount()) * 2);
  if (ok) {
    ok = m_indices->Create();
    void* to = ok ? m_indices->Lock(1, 0, 0) : nullptr;
    const int32_t bytes = m_indices->GetIndexCount() * 2;
    ok = to && stream->Read(to, bytes) == bytes;
    m_indices->Unlock();
  }
  if (ok) {
    // The cast turns a negative count into a very large one, which the comparison with the index
    // count then refuses.
    const uint32_t clusters = static_cast<uint32_t>(stream->ReadInt32());
    m_clusters = new vec<MeshBufferCluster>(kMemoryCategory, m_allocatorId);
    ok = !stream->HasError() && clusters <= static_cast<uint32_t>(m_indices->GetIndexCount()) &&
         ReadRecords(stream, *m_clusters, clusters, sizeof(MeshBufferCluster));
    for (int i = 0; ok && i < m_clusters->Count(); ++i) {
      const MeshBufferCluster& c = (*m_clusters)[i];
      // Later ray casts use these ranges to address the index buffer, so each must be ordered and
      // lie within it. An empty range is accepted.
      ok = c.first >= 0 && c.first <= c.end && c.end <= m_indices->GetIndexCount();
    }
  }
  if (ok) {
    const uint32_t targets = static_cast<uint32_t>(stream->ReadInt32());
    // A target takes at least 8 bytes, its key and its delta count, which bounds the number of
    // targets the remaining bytes can hold.
    ok = !stream->HasError() && StreamHolds(stream, static_cast<int64_t>(targets) * 8);
    if (ok && targets > 0) m_morphs = new vec<MorphTargetDeltas>(kMemoryCategory, m_allocatorId);
    for (uint32_t t = 0; ok && t < targets; ++t) {
      MorphTargetDeltas target = {stream->ReadInt32(), vec<MorphDelta>(kMemoryCategory, m_allocatorId)};
      const uint32_t deltas = static_cast<uint32_t>(stream->ReadInt32());
      // One delta per vertex is the most Build makes, so a larger count is refused.
      ok = !stream->HasError() && deltas <= static_cast<uint32_t>(m_vertices->GetVertexCount()) &&
           ReadRecords(stream, target.deltas, deltas, sizeof(MorphDelta));
      for (int i = 0; ok && i < target.deltas.Count(); ++i)
        ok = target.deltas[i].vertex >= 0 && target.deltas[i].vertex < m_vertices->GetVertexCount();
      if (ok) m_morphs->PushBack(target);
    }
  }
  if (ok) {
    // Last part of the stream: a flag of 0 or 1, then 8 bytes per vertex if it is set.
    const uint8_t hasExtra = stream->ReadUInt8();
    const int64_t bytes = static_cast<int64_t>(m_vertices->GetVertexCount()) * 8;
    ok = !stream->HasError() && hasExtra <= 1 && (!hasExtra || StreamHolds(stream, bytes));
    if (ok && hasExtra && bytes > 0) {
      m_extra = static_cast<uint16_t*>(TrackedAlloc(kMemoryCategory, __FILE__, __LINE__, m_allocatorId, static_cast<int32_t>(bytes)));
      ok = stream->Read(m_extra, static_cast<int32_t>(bytes)) == bytes;
    }
  }
  if (ok) return true;
  FormLogLine("[MeshBuffer] Refused mesh data of %s\n", stream->GetName());
  // Undoes everything the steps above may have created and resets the pointers, so the destructor
  // doesn't free them twice.
  FreeStreamParts();
  delete m_cloth;
  m_cloth = nullptr;
  delete m_vertices;
  if (m_ownsIndices) delete m_indices;
  m_vertices = nullptr;
  m_indices = nullptr;
  m_box = AABB();
  return false;
}

// --- Graphics data records ------------------------------------------------------------------

MeshBuffer::GfxData* MeshBuffer::BeginGfxData() {
  // The record collects new contents next to the mesh's current ones, which stay in use until
  // EndGfxData. A buffer that is missing leaves its entry null.
  GfxData* record = new GfxData{nullptr, nullptr, nullptr, nullptr, nullptr};
  if (m_vertices) record->vertices = m_vertices->BeginGfxData();
  if (m_indices) record->indices = m_indices->BeginGfxData();
  return record;
}

// Second loading step: fills the record from the data stream in the order Write used. It needs the
// counts from ReadHeader, both for sizes and for limits.
void MeshBuffer::ReadGfxData(StreamBuffer* stream, GfxData* record) {
  if (!record || !m_vertices || !m_indices) return;
  m_vertices->ReadGfxData(stream, record->vertices);
  m_indices->ReadGfxData(stream, record->indices);
  const uint32_t clusters = static_cast<uint32_t>(stream->ReadInt32());
  record->clusters = new vec<MeshBufferCluster>(kMemoryCategory, m_allocatorId);
  if (clusters > static_cast<uint32_t>(m_indices->GetIndexCount()) ||
      !ReadRecords(stream, *record->clusters, clusters, sizeof(MeshBufferCluster)))
    record->clusters->Clear();
  const uint32_t targets = static_cast<uint32_t>(stream->ReadInt32());
  if (targets > 0 && StreamHolds(stream, static_cast<int64_t>(targets) * 8)) {
    record->morphs = new vec<MorphTargetDeltas>(kMemoryCategory, m_allocatorId);
    for (uint32_t t = 0; t < targets; ++t) {
      MorphTargetDeltas target = {stream->ReadInt32(), vec<MorphDelta>(kMemoryCategory, m_allocatorId)};
      const uint32_t deltas = static_cast<uint32_t>(stream->ReadInt32());
      // A stream that cannot tell its size ends the list where it ends.
      if (stream->HasError() || deltas > static_cast<uint32_t>(m_vertices->GetVertexCount()) ||
          !ReadRecords(stream, target.deltas, deltas, sizeof(MorphDelta)))
        break;
      record->morphs->PushBack(target);
    }
  }
  const int64_t bytes = static_cast<int64_t>(m_vertices->GetVertexCount()) * 8;
  if (stream->ReadUInt8() == 1 && bytes > 0 && StreamHolds(stream, bytes)) {
    record->extra = static_cast<uint16_t*>(TrackedAlloc(kMemoryCategory, __FILE__, __LINE__, m_allocatorId, static_cast<int32_t>(bytes)));
    // A short read leaves the block zeroed as a whole instead of partly filled.
    if (stream->Read(record->extra, static_cast<int32_t>(bytes)) != bytes) memset(record->extra, 0, static_cast<size_t>(bytes));
  }
}

// Fills this mesh's record from another mesh's record with copies of its own, so the two can be
// ended independently.
void MeshBuffer::CopyGfxData(MeshBuffer* source, GfxData* sourceRecord, GfxData* record) {
  if (!source || !sourceRecord || !record) return;
  if (m_vertices && source->m_vertices) m_vertices->CopyGfxData(source->m_vertices, sourceRecord->vertices, record->vertices);
  if (m_indices && source->m_indices) m_indices->CopyGfxData(source->m_indices, sourceRecord->indices, record->indices);
  if (sourceRecord->clusters) record->clusters = new vec<MeshBufferCluster>(*sourceRecord->clusters, kMemoryCategory, m_allocatorId);
  if (sourceRecord->morphs) record->morphs = new vec<MorphTargetDeltas>(*sourceRecord->morphs, kMemoryCategory, m_allocatorId);
  if (sourceRecord->extra && m_vertices && source->m_vertices) {
    const int32_t bytes = m_vertices->GetVertexCount() * 8;
    const int32_t available = source->m_vertices->GetVertexCount() * 8;
    record->extra = static_cast<uint16_t*>(TrackedAlloc(kMemoryCategory, __FILE__, __LINE__, m_allocatorId, bytes));
    // Sizes may differ: with 100 vertices here and 80 in the source, 640 of the 800 bytes are
    // copied and the last 160 stay zero.
    memset(record->extra, 0, static_cast<size_t>(bytes));
    memcpy(record->extra, sourceRecord->extra, static_cast<size_t>(std::min(bytes, available)));
  }
}

// Ends the record begun by BeginGfxData and deletes it. Without a list the mesh takes over the
// parts; with one they are handed to the list, and the mesh has none until RelocateGfxData
// collects them.
void MeshBuffer::EndGfxData(GfxData* record, GfxDataBlockList* list) {
  if (!record) return;
  if (m_vertices) m_vertices->EndGfxData(record->vertices, list);
  if (m_indices) m_indices->EndGfxData(record->indices, list);
  FreeStreamParts();
  if (list) {
    // Three entries are added even if some are null, after those of the vertex and index buffers.
    // RelocateGfxData counts on this number and order.
    list->PushBack(record->clusters);
    list->PushBack(record->morphs);
    list->PushBack(record->extra);
  } else {
    m_clusters = record->clusters;
    m_morphs = record->morphs;
    m_extra = record->extra;
  }
  delete record;
}

// Takes the parts back from the list in the order EndGfxData added them and moves index past them,
// so several meshes can share one list if they are relocated in the same order.
void MeshBuffer::RelocateGfxData(GfxDataBlockList* list, int* index) {
  if (!list || !index) return;
  if (m_vertices) m_vertices->RelocateGfxData(list, index);
  if (m_indices) m_indices->RelocateGfxData(list, index);
  // With fewer than three entries left the mesh keeps the parts it has.
  if (*index < 0 || *index + 3 > list->Count()) return;
  FreeStreamParts();
  m_clusters = static_cast<vec<MeshBufferCluster>*>((*list)[*index]);
  m_morphs = static_cast<vec<MorphTargetDeltas>*>((*list)[*index + 1]);
  m_extra = static_cast<uint16_t*>((*list)[*index + 2]);
  *index += 3;
}

void MeshBuffer::GetGfxDataBlocks(GfxData* record, void** vertexBlock, void** indexBlock) const {
  *vertexBlock = record && m_vertices ? m_vertices->GetGfxDataBlock(record->vertices) : nullptr;
  *indexBlock = record && m_indices ? m_indices->GetGfxDataBlock(record->indices) : nullptr;
}

// Counterpart of GetGfxDataBlocks; the record itself stays valid and still has to be ended.
void MeshBuffer::ReturnGfxDataBlocks(GfxData* record) {
  if (!record) return;
  if (m_vertices) m_vertices->ReturnGfxDataBlock(record->vertices);
  if (m_indices) m_indices->ReturnGfxDataBlock(record->indices);
}

// Sums the sizes the two buffers report for this kind and adds an estimate for the morphs.
// Clusters, cloth and the extra block are not included.
void MeshBuffer::GetMemorySize(int kind, int* bytes, int* blocks) const {
  *bytes = *blocks = 0;
  int b, n;
  if (m_vertices) {
    m_vertices->GetMemorySize(kind, &b, &n);
    *bytes += b;
    *blocks += n;
  }
  if (m_indices) {
    m_indices->GetMemorySize(kind, &b, &n);
    *bytes += b;
    *blocks += n;
  }
  if (m_morphs) {
    *bytes += 20;
    // A delta takes 68 bytes, the 17 words that WriteMorphs writes, so a target with 100 deltas
    // adds 6816.
    for (const MorphTargetDeltas& target : *m_morphs) *bytes += 16 + 68 * target.deltas.Count();
  }
}

int MeshBuffer::GetExternalMemorySize(int kind) const {
  return (m_vertices ? m_vertices->GetExternalMemorySize(kind) : 0) + (m_indices ? m_indices->GetExternalMemorySize(kind) : 0);
}

void MeshBuffer::ReleaseGfxData() {
  // Pending skin jobs use the vertices released next, so they have to end first. The buffer
  // objects, the box and the cloth remain.
  CancelSkinning();
  if (m_vertices) m_vertices->ReleaseGfxData();
  if (m_indices) m_indices->ReleaseGfxData();
  FreeStreamParts();
}

// Addresses a vertex in a block from GetGfxDataBlocks, which needs no lock on the mesh. The index
// i is not checked.
void* MeshBuffer::GetGfxDataVertex(int i, void* vertexBlock) const {
  return m_vertices && vertexBlock ? static_cast<uint8_t*>(vertexBlock) + static_cast<size_t>(i) * m_vertices->GetStride()
                                   : nullptr;
}

int MeshBuffer::GetObjectSize() const {
  return 68 + (m_vertices ? m_vertices->GetObjectSize() : 0) + (m_indices ? m_indices->GetObjectSize() : 0);
}
