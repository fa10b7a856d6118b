/*
 * Builds cloth data from a render mesh, and saves and loads it. Build welds the render triangles
 * through a Hull and stores three floats of position and three of attributes for each welded
 * vertex, along with the triangle list. The remap array is indexed by render vertex and gives the
 * welded one; the fixed list also holds welded indices. Write and Read must keep the same field
 * order, and Read checks the arrays against each other before accepting them.
 */
#include "libs/adapter/rendering/clothmeshdata.h"

#include <algorithm>

#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/hullbuilder.h"

ClothMeshData::ClothMeshData(MeshBuffer* owner, int allocatorId)
    : m_owner(owner),
      m_state(2),
      m_positions(kMemoryCategory, allocatorId),
      m_triangles(kMemoryCategory, allocatorId),
      m_attributes(kMemoryCategory, allocatorId),
      m_remap(kMemoryCategory, allocatorId),
      m_fixed(kMemoryCategory, allocatorId) {}

// The arrays are copied with the caller's allocator, and the owner is the new one, not the
// source's.
ClothMeshData::ClothMeshData(MeshBuffer* owner, const ClothMeshData& source, int allocatorId)
    : m_owner(owner),
      m_state(source.m_state),
      m_positions(source.m_positions, kMemoryCategory, allocatorId),
      m_triangles(source.m_triangles, kMemoryCategory, allocatorId),
      m_attributes(source.m_attributes, kMemoryCategory, allocatorId),
      m_remap(source.m_remap, kMemoryCategory, allocatorId),
      m_fixed(source.m_fixed, kMemoryCategory, allocatorId) {}

// Empties the arrays only; m_state keeps its value.
void ClothMeshData::Clear() {
  m_positions.Clear();
  m_triangles.Clear();
  m_attributes.Clear();
  m_remap.Clear();
  m_fixed.Clear();
}

bool ClothMeshData::Build(const MeshGeometry& geometry) {
  Clear();
  if (!m_remap.Resize(geometry.GetVertexCount(), 0)) return false;
  Hull hull;
  for (int t = 0; t < geometry.GetTriangleCount(); ++t) {
    int indices[3];
    Vector4 positions[3];
    geometry.GetTriangleIndices(t, indices);
    geometry.GetTriangleVertices(t, kBaseVertex, positions);
    uint16_t welded[3];
    // A triangle the hull does not accept adds nothing to the remap, as its welded indices are not
    // to be used.
    if (!hull.AddTriangle(welded, positions[0], positions[1], positions[2], static_cast<uint16_t>(indices[0]),
                          static_cast<uint16_t>(indices[1]), static_cast<uint16_t>(indices[2])))
      continue;
    for (int i = 0; i < 3; ++i)
      if (indices[i] >= 0 && indices[i] < m_remap.Count()) m_remap[indices[i]] = welded[i];
  }
  hull.BuildTopology();
  m_state = static_cast<uint8_t>(hull.GetState());
  // These indices come from the hull, so they refer to welded vertices, not to the render vertices
  // of the geometry.
  for (int i = 0; i < hull.GetIndexCount(); ++i) m_triangles.PushBack(hull.GetIndex(i));
  const int welded = hull.GetVertexCount();
  for (int v = 0; v < welded; ++v) {
    const Vector4 p = hull.GetPosition(v);
    m_positions.PushBack(p.x);
    m_positions.PushBack(p.y);
    m_positions.PushBack(p.z);
  }
  if (!m_attributes.Resize(3 * welded, 0.0f)) return false;
  const bool secondColours = (geometry.GetFlags() & MeshGeometry::kSecondColours) != 0;
  // Several render vertices can share one welded vertex, and the last of them decides its
  // attributes. Without second colours each counts as white, so none becomes fixed.
  for (int v = 0; v < geometry.GetVertexCount(); ++v) {
    static const float kWhite[4] = {1, 1, 1, 1};
    const float* c = secondColours ? geometry.GetSecondColor(v) : kWhite;
    const int w = m_remap[v];
    // If the hull is empty, welded is 0 and the remap holds zeros; this check then keeps the loop
    // from writing to an empty attribute array.
    if (w >= welded) continue;
    m_attributes[3 * w] = c[0];
    m_attributes[3 * w + 1] = c[1];
    m_attributes[3 * w + 2] = c[2];
    // Exact opaque black marks a vertex as fixed. The search keeps a welded vertex from being
    // listed twice when several of its render vertices are black.
    if (c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f && c[3] == 1.0f &&
        std::find(m_fixed.begin(), m_fixed.end(), m_remap[v]) == m_fixed.end())
      m_fixed.PushBack(m_remap[v]);
  }
  // Height weight: 1 at the highest welded vertex, 0 at the lowest; a flat
  // cloth (no height range) weighs 1 everywhere.
  float top = -3.4e38f, bottom = 3.4e38f;
  // Height is the y coordinate, the second of each three floats.
  for (int v = 0; v < welded; ++v) {
    top = std::max(top, m_positions[3 * v + 1]);
    bottom = std::min(bottom, m_positions[3 * v + 1]);
  }
  // Replaces the second colour component, so it must follow the colour loop. With top 2 and bottom
  // 0, a vertex at 1.5 has t = 0.25 and weight 0.75.
  for (int v = 0; v < welded; ++v) {
    float weight = 1.0f;
    // Equal heights would make the division below 0 / 0.
    if (bottom != top) {
      const float t = (m_positions[3 * v + 1] - top) / (bottom - top);
      weight = 1.0f - std::min(std::max(t, 0.0f), 1.0f);
    }
    m_attributes[3 * v + 1] = weight;
  }
  return true;
}

// Each array is preceded by its count, in groups of three for positions and attributes and in
// single values for the others. An empty array writes just its count. A failed write does not stop
// the later ones, but the result stays false.
bool ClothMeshData::Write(NativeStreamWriter& writer) const {
  bool ok = writer.GetStream()->WriteUInt8(m_state);
  ok &= writer.WriteUInt32(static_cast<uint32_t>(m_positions.Count() / 3));
  for (int i = 0; i + 2 < m_positions.Count(); i += 3) ok &= writer.WriteFloat3(&m_positions[i]);
  ok &= writer.WriteUInt32(static_cast<uint32_t>(m_triangles.Count()));
  if (m_triangles.Count() > 0) ok &= writer.WriteArray16(m_triangles.Data(), static_cast<uint32_t>(m_triangles.Count()));
  ok &= writer.WriteUInt32(static_cast<uint32_t>(m_attributes.Count() / 3));
  for (int i = 0; i + 2 < m_attributes.Count(); i += 3) ok &= writer.WriteFloat3(&m_attributes[i]);
  ok &= writer.WriteUInt32(static_cast<uint32_t>(m_remap.Count()));
  if (m_remap.Count() > 0) ok &= writer.WriteArray16(m_remap.Data(), static_cast<uint32_t>(m_remap.Count()));
  ok &= writer.WriteUInt32(static_cast<uint32_t>(m_fixed.Count()));
  if (m_fixed.Count() > 0) ok &= writer.WriteArray16(m_fixed.Data(), static_cast<uint32_t>(m_fixed.Count()));
  return ok;
}

namespace {

// Welded vertices and render vertices are addressed by 16-bit indices;
// triangle lists are bounded the same way (a closed mesh of that many vertices).
const uint32_t kMaxVertexCount = 65536;
// A closed triangle mesh has about two triangles per vertex, which is six indices.
const uint32_t kMaxTriangleIndices = 6 * 65536;

// Reads a count (at most maxCount) and count x elementBytes bytes into out
// (elementsPerCount values per counted item); false when the stream cannot
// hold them.
template <typename T>
bool ReadBlock(StreamBuffer* stream, vec<T>& out, int elementsPerCount, uint32_t maxCount) {
  // A negative count turns into a huge unsigned one and fails the limit test.
  const uint32_t count = static_cast<uint32_t>(stream->ReadInt32());
  if (stream->HasError() || count > maxCount) return false;
  // The size is worked out in 64 bits and checked before the array grows, so a count the stream
  // cannot satisfy allocates nothing. A negative GetBytesLeft skips the comparison, and a short
  // read is then caught by the last line.
  const int64_t bytes = static_cast<int64_t>(count) * elementsPerCount * static_cast<int64_t>(sizeof(T));
  const int64_t left = stream->GetBytesLeft();
  if (bytes > 0x7FFFFFFF || (left >= 0 && bytes > left)) return false;
  if (!out.Resize(static_cast<int>(count) * elementsPerCount)) return false;
  return bytes == 0 || stream->Read(out.Data(), static_cast<int32_t>(bytes)) == bytes;
}

}  // namespace

bool ClothMeshData::Read(StreamBuffer* stream) {
  // An error left from earlier use of the stream would otherwise fail the first check.
  stream->ClearError();
  m_state = stream->ReadUInt8();
  // The chain stops at the first block that fails, since the position of the next one would be
  // unknown.
  const bool ok = !stream->HasError() && ReadBlock(stream, m_positions, 3, kMaxVertexCount) &&
                  ReadBlock(stream, m_triangles, 1, kMaxTriangleIndices) &&
                  ReadBlock(stream, m_attributes, 3, kMaxVertexCount) && ReadBlock(stream, m_remap, 1, kMaxVertexCount) &&
                  ReadBlock(stream, m_fixed, 1, kMaxVertexCount);
  // Each welded vertex needs its own attributes, and the triangle, remap and fixed entries must be
  // below the welded count, because they are used as indices into those arrays.
  bool valid = ok && m_attributes.Count() == m_positions.Count();
  const int welded = m_positions.Count() / 3;
  for (int i = 0; valid && i < m_triangles.Count(); ++i) valid = m_triangles[i] < welded;
  for (int i = 0; valid && i < m_remap.Count(); ++i) valid = m_remap[i] < welded;
  for (int i = 0; valid && i < m_fixed.Count(); ++i) valid = m_fixed[i] < welded;
  // A rejected stream leaves empty arrays, not partly loaded ones.
  if (!valid) Clear();
  return valid;
}
