#pragma once
// The cloth part of a mesh buffer: the welded triangle mesh the physics
// system cooks into a cloth, per-welded-vertex attributes (second colour red,
// height weight, second colour blue), the render-to-welded vertex remap and
// the fixed vertices.
#include <cstdint>

#include "libs/toolbox/vec.h"

class MeshBuffer;
class MeshGeometry;
class NativeStreamWriter;
class StreamBuffer;

class ClothMeshData {
public:
  static constexpr int kMemoryCategory = 15;

  ClothMeshData(MeshBuffer* owner, int allocatorId);
  ClothMeshData(MeshBuffer* owner, const ClothMeshData& source, int allocatorId);

  bool Build(const MeshGeometry& geometry);
  bool Write(NativeStreamWriter& writer) const;
  // False (the data emptied) when a count exceeds the bytes the stream holds
  // or the data breaks its rules (remap or fixed entries past the welded vertices).
  bool Read(StreamBuffer* stream);

  MeshBuffer* GetOwner() const { return m_owner; }
  uint8_t GetState() const { return m_state; }
  const vec<float>& GetPositions() const { return m_positions; }     // 3 per welded vertex
  const vec<uint16_t>& GetTriangles() const { return m_triangles; }  // 3 per triangle
  const vec<float>& GetAttributes() const { return m_attributes; }   // 3 per welded vertex
  const vec<uint16_t>& GetRemap() const { return m_remap; }
  const vec<uint16_t>& GetFixedVertices() const { return m_fixed; }
  // The cooked cloth mesh a model stored beside the data (empty when none).
  const vec<uint8_t>& GetCookedBytes() const { return m_cooked; }
  void SetCookedBytes(const vec<uint8_t>& bytes) { m_cooked = bytes; }

private:
  void Clear();

  MeshBuffer* m_owner;
  uint8_t m_state;
  vec<float> m_positions;
  vec<uint16_t> m_triangles;
  vec<float> m_attributes;
  vec<uint16_t> m_remap;
  vec<uint16_t> m_fixed;
  vec<uint8_t> m_cooked;
};
