#pragma once
// A plain triangle mesh: vertex positions and 32-bit vertex indices (three
// per triangle), its bounds and a stream form written for a target platform
// kind and read back on that platform. Collision and particle meshes derive
// from it and put their own fields in front of the base stream form.
#include <cstdint>

#include "libs/toolbox/aabb.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class NativeStreamWriter;
class StreamBuffer;

class MeshData {
public:
  static constexpr int kMemoryCategory = 92;

  MeshData();
  MeshData(const MeshData& other);
  virtual ~MeshData();
  MeshData& operator=(const MeshData& other);

  // u32 vertex count, the vertices' x, y, z floats, u32 index count, the
  // indices; every 32-bit value in the writer's target byte order. True when
  // the stream took everything.
  virtual bool Write(NativeStreamWriter& writer) const;
  // Reads the stream form in the stream's own byte order, replacing the
  // contents. A count the stream cannot hold, a short read or a failed
  // allocation leaves the mesh empty and returns false.
  virtual bool Read(StreamBuffer* stream);
  // Index count / 3.
  virtual int GetTriangleCount() const { return m_indices.Count() / 3; }

  int GetVertexCount() const { return m_vertices.Count(); }
  int GetIndexCount() const { return m_indices.Count(); }
  // Null when there are no vertices (also when storage exists).
  const Vector* GetVertexData() const { return m_vertices.Count() ? m_vertices.Data() : nullptr; }
  Vector* GetVertexData() { return m_vertices.Count() ? m_vertices.Data() : nullptr; }
  const uint32_t* GetIndexData() const { return m_indices.Count() ? m_indices.Data() : nullptr; }
  uint32_t* GetIndexData() { return m_indices.Count() ? m_indices.Data() : nullptr; }

  vec<Vector>& GetVertices() { return m_vertices; }
  const vec<Vector>& GetVertices() const { return m_vertices; }
  vec<uint32_t>& GetIndices() { return m_indices; }
  const vec<uint32_t>& GetIndices() const { return m_indices; }

  // The box around the vertices; (0, 0, 0) to (0, 0, 0) without vertices.
  // The w components are 0.
  AABB GetBounds() const;

protected:
  // Reads a u32 count of elements of elementBytes each that must fit a vec
  // and, when the stream can tell, the bytes left; false (with a log line)
  // otherwise.
  static bool ReadCount(StreamBuffer* stream, int32_t elementBytes, const char* what, int* count);

  vec<Vector> m_vertices;
  vec<uint32_t> m_indices;
};
