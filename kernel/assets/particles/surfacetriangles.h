#pragma once
// The world-space triangles the surface spawners gather in a frame: one
// table for all of them, made by the particle manager at start-up, rewound
// at the start of every frame's particle work and freed at shutdown. Each
// emitter's triangles are a contiguous run of it.
#include <cstdint>

#include "libs/toolbox/vector.h"

struct SurfaceTriangle {
  Vector4 vertices[3];
  Vector4 normal;  // w: the face's plane distance
  float area;
};

class SurfaceTriangleTable {
public:
  static constexpr int32_t kCapacity = 1500;

  SurfaceTriangleTable() : m_triangles(nullptr), m_count(0) {}
  ~SurfaceTriangleTable() { Free(); }
  SurfaceTriangleTable(const SurfaceTriangleTable&) = delete;
  SurfaceTriangleTable& operator=(const SurfaceTriangleTable&) = delete;

  // Room for kCapacity triangles, empty; false when the memory fails.
  bool Create();
  void Free();
  void Rewind() { m_count = 0; }
  // False, adding nothing, when the table is full or was never made.
  bool Append(const SurfaceTriangle& triangle);
  int32_t GetCount() const { return m_count; }
  const SurfaceTriangle& Get(int32_t index) const { return m_triangles[index]; }

private:
  SurfaceTriangle* m_triangles;
  int32_t m_count;
};
