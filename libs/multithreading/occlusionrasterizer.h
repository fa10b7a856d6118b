#pragma once
// Software occlusion: occluder triangles are drawn into small 128x128 depth
// buffers (z/w, 0 at the near plane, 1 at the far plane, cleared to 1.0,
// every pixel keeps the nearest depth), merged into a four-level pyramid,
// and boxes are tested against the pyramid.
//
// Render-job buffers are tiled: 4x4 pixel tiles of 16 consecutive floats
// (pixel (i, j) of a tile at 4j + i), tiles in row-major order. Pyramid
// levels are linear, row-major, row 0 at the top of the screen.
#include <cstdint>

#include "libs/toolbox/aabb.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vector.h"

const int kOcclusionBufferSize = 128;
const int kOcclusionLevelCount = 4;
const int kMaxOccluders = 128;
// Memory category of the occlusion buffers and containers.
const int kOcclusionMemoryCategory = 46;

struct OcclusionLevel {
  uint8_t isFinest;
  int32_t size;     // pixels per side
  float* depth;     // size x size: the farthest depth of the finer 2x2 (level 0: the depth itself)
  float* average;   // size x size: the mean of the finer 2x2; null on the finest level
};

// One occluder: a triangle strip of half-float positions in model space.
struct OccluderRecord {
  Matrix44 world;
  const void* vertices;   // three IEEE half floats (6 bytes) per vertex
  int32_t vertexCount;
  const uint16_t* indices;
  int16_t indexCount;
  uint8_t flags;          // carried, not used by the rasterizer
  uint8_t twoSided;
};

// Index of pixel (x, y) in a tiled buffer of the given pitch.
inline int TiledPixelIndex(int x, int y, int pitch) {
  return (y - y % 4) * pitch + (x - x % 4) * 4 + (y % 4) * 4 + x % 4;
}

class OcclusionRasterizer {
public:
  static const int kClipPassCount = 16;
  static const int kClipPoolSize = 16;

  OcclusionRasterizer();

  // Viewport (0, width, 0, height) over depthBuffer (width x height floats,
  // tiled; both multiples of 4), matrices identity, clipper at pass 0.
  void Init(int width, int height, float* depthBuffer);
  void SetWorldMatrix(const Matrix44& m);
  void SetViewMatrix(const Matrix44& m);
  // Stores p with elements 0 and 5 halved and 8 and 9 set to 0.5, so that a
  // perspective projection maps x/w and y/w into [0, 1].
  void SetProjectionMatrix(const Matrix44& p);
  void Clear();

  // One strip of indexCount indices (triangles = indexCount - 2). Indices
  // outside the vertex array skip the triangles that use them.
  void DrawIndexedStrip(const void* vertices, int vertexCount, const uint16_t* indices, int indexCount,
                        uint8_t flags, bool twoSided);
  // Triangles (P[0], P[i + odd], P[i + 1 - odd]) for i = 1 .. count - 2.
  void DrawPolygonFan(Vector4* const* points, int count, int odd, bool twoSided);
  // Scan-converts one screen-space triangle (x, y in pixels, z depth).
  void DrawTriangle(const Vector4& a, const Vector4& b, const Vector4& c);
  // Clips a clip-space triangle against the six planes; the result list
  // holds GetClipVertexCount() vertices.
  Vector4** ClipPolygon(Vector4* a, Vector4* b, Vector4* c);
  int GetClipVertexCount() const { return m_clipCount; }

  const Matrix44& GetCombined() const { return m_combined; }

private:
  void UpdateCombined();
  // One Sutherland-Hodgman pass over list m_clipPass into the next list.
  void ClipPass(int plane);

  int m_left, m_right, m_top, m_bottom;
  float m_height, m_width;
  int m_pitch;
  float* m_depthBuffer;

  Vector4 m_clipPool[kClipPassCount][kClipPoolSize];
  Vector4* m_clipLists[kClipPassCount + 1][kClipPoolSize];
  int m_clipCount;
  int m_clipPass;

  Matrix44 m_world, m_view, m_projection, m_combined;
};

