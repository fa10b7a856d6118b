/*
 * Fills a small tiled depth buffer from indexed triangle strips. Each index is unpacked and taken
 * to clip space by the combined matrix; a triangle not wholly inside the view volume is clipped,
 * then the polygon is projected to pixels and drawn as a fan of triangles that keep the smaller
 * depth at each covered pixel. Init comes first, since it attaches the buffer and resets the
 * matrices; it leaves the depths alone, so Clear must run before the first strip. The clip lists
 * and pools are members overwritten by each clipped triangle.
 */
#include "libs/multithreading/occlusionrasterizer.h"

#include <algorithm>
#include <cmath>

#include "libs/adapter/halffloat.h"

OcclusionRasterizer::OcclusionRasterizer()
    : m_left(0), m_right(0), m_top(0), m_bottom(0), m_height(0.0f), m_width(0.0f), m_pitch(0),
      m_depthBuffer(nullptr), m_clipCount(0), m_clipPass(0) {}

void OcclusionRasterizer::Init(int width, int height, float* depthBuffer) {
  m_left = 0;
  m_right = width;
  m_top = 0;
  m_bottom = height;
  m_width = static_cast<float>(width);
  m_height = static_cast<float>(height);
  m_pitch = width;
  m_depthBuffer = depthBuffer;
  m_world.MakeIdentity();
  m_view.MakeIdentity();
  m_projection.MakeIdentity();
  m_combined.MakeIdentity();
  m_clipPass = 0;
  m_clipCount = 0;
}

void OcclusionRasterizer::UpdateCombined() { m_combined = m_world * m_view * m_projection; }

void OcclusionRasterizer::SetWorldMatrix(const Matrix44& m) {
  m_world = m;
  UpdateCombined();
}

void OcclusionRasterizer::SetViewMatrix(const Matrix44& m) {
  m_view = m;
  UpdateCombined();
}

void OcclusionRasterizer::SetProjectionMatrix(const Matrix44& p) {
  m_projection = p;
  // With w equal to view-space z, halving the scale and adding 0.5 * z moves the usual -1..1 to
  // 0..1: -1 becomes -0.5 + 0.5 = 0. The clip tests 0 <= x <= w and 0 <= y <= w rely on this.
  m_projection[0] *= 0.5f;
  m_projection[5] *= 0.5f;
  m_projection[8] = 0.5f;
  m_projection[9] = 0.5f;
  UpdateCombined();
}

void OcclusionRasterizer::Clear() {
  const int count = m_pitch * static_cast<int>(m_height);
  std::fill(m_depthBuffer, m_depthBuffer + count, 1.0f);
}

namespace {

// Strict against zero: a vertex exactly on x, y or z = 0 sends its triangle through the clipper,
// which keeps such points. A triangle accepted here has w > 0 for the later divide.
bool IsInside(const Vector4& v) {
  return v.x > 0.0f && v.y > 0.0f && v.z > 0.0f && v.w > 0.0f && v.w >= v.x && v.w >= v.y && v.w >= v.z;
}

// Plane values of the six clip passes, in pass order.
float PlaneValue(int plane, const Vector4& v) {
  switch (plane) {
    case 0: return v.z;
    case 1: return v.w - v.z;
    case 2: return v.x;
    case 3: return v.w - v.x;
    case 4: return v.w - v.y;
    default: return v.y;
  }
}

}  // namespace

void OcclusionRasterizer::DrawIndexedStrip(const void* vertices, int vertexCount, const uint16_t* indices,
                                           int indexCount, uint8_t /*flags*/, bool twoSided) {
  if (indexCount < 3 || vertices == nullptr || indices == nullptr) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(vertices);
  Vector4 slots[3];
  bool valid[3] = {false, false, false};
  for (int i = 0; i < indexCount; ++i) {
    // Slot order is a rotation of strip order, which preserves winding: triangle 1 (strip
    // positions 1, 2, 3) is read as 3, 1, 2. An invalid index blocks its slot until it is refilled
    // three positions later.
    const int slot = i % 3;
    const int index = indices[i];
    valid[slot] = index < vertexCount;
    if (valid[slot]) {
      Vector position;
      UnpackHalfVector3(bytes + 6 * index, &position);
      slots[slot] = m_combined.Transform(Vector4(position, 1.0f));
    }
    if (i < 2) continue;
    const int k = i - 2;
    if (!valid[0] || !valid[1] || !valid[2]) continue;

    Vector4* polygon[kClipPoolSize];
    int count = 3;
    if (IsInside(slots[0]) && IsInside(slots[1]) && IsInside(slots[2])) {
      polygon[0] = &slots[0];
      polygon[1] = &slots[1];
      polygon[2] = &slots[2];
    } else {
      Vector4** clipped = ClipPolygon(&slots[0], &slots[1], &slots[2]);
      count = m_clipCount;
      for (int v = 0; v < count; ++v) polygon[v] = clipped[v];
    }
    if (count < 3) continue;

    Vector4 screen[kClipPoolSize];
    Vector4* screenList[kClipPoolSize];
    for (int v = 0; v < count; ++v) {
      const Vector4& c = *polygon[v];
      const float invW = 1.0f / c.w;
      // In a 128x128 buffer, the clip position (16, 48, 32) with w = 64 gives column 32, row 128 -
      // 96 = 32 and depth 0.5. The slots stay in clip space because the next two triangles may
      // reuse them.
      screen[v].Set(static_cast<float>(m_left) + c.x * invW * m_width,
                    static_cast<float>(m_top) + m_height - c.y * invW * m_height, c.z * invW, 1.0f);
      screenList[v] = &screen[v];
    }
    // Every second strip triangle has reversed winding; k % 2 makes the fan swap two corners to
    // undo it.
    DrawPolygonFan(screenList, count, k % 2, twoSided);
  }
}

// List 0 holds the caller's pointers and each pass writes the next list, so the result can mix the
// caller's vertices with pool entries and lasts only until the next call. A count below three
// means nothing is left to draw.
Vector4** OcclusionRasterizer::ClipPolygon(Vector4* a, Vector4* b, Vector4* c) {
  m_clipPass = 0;
  m_clipLists[0][0] = a;
  m_clipLists[0][1] = b;
  m_clipLists[0][2] = c;
  m_clipCount = 3;
  for (int plane = 0; plane < 6 && m_clipCount > 2; ++plane) ClipPass(plane);
  return m_clipLists[m_clipPass];
}

void OcclusionRasterizer::ClipPass(int plane) {
  Vector4** in = m_clipLists[m_clipPass];
  Vector4** out = m_clipLists[m_clipPass + 1];
  Vector4* pool = m_clipPool[m_clipPass];
  int outCount = 0;
  int poolCount = 0;
  // Each edge adds at most two vertices; the bound keeps a pathological
  // input from writing past the lists.
  auto emit = [&](Vector4* v) {
    if (outCount < kClipPoolSize) out[outCount++] = v;
  };
  auto newVertex = [&](const Vector4& v) -> Vector4* {
    if (poolCount >= kClipPoolSize) return nullptr;
    pool[poolCount] = v;
    return &pool[poolCount++];
  };
  for (int i = 0; i < m_clipCount; ++i) {
    Vector4* a = in[i];
    Vector4* b = in[(i + 1) % m_clipCount];
    const float da = PlaneValue(plane, *a);
    const float db = PlaneValue(plane, *b);
    if (da >= 0.0f) {
      emit(a);
      if (db < 0.0f) {
        // Both crossing cases interpolate from the inside vertex, so triangles sharing an edge get
        // the same point whichever way they run along it. With da = 3 and db = -1 it lies 3/4 of
        // the way from a to b.
        Vector4* v = newVertex(*a + (*b - *a) * (da / (da - db)));
        if (v != nullptr) emit(v);
      }
    } else if (db > 0.0f) {
      Vector4* v = newVertex(*b + (*a - *b) * (db / (db - da)));
      if (v != nullptr) emit(v);
    }
  }
  ++m_clipPass;
  m_clipCount = outCount;
}

void OcclusionRasterizer::DrawPolygonFan(Vector4* const* points, int count, int odd, bool twoSided) {
  const Vector4& o = *points[0];
  for (int i = 1; i + 1 < count; ++i) {
    const Vector4& p = *points[i + odd];
    const Vector4& q = *points[i + 1 - odd];
    // Twice the signed area, positive when o, p, q run counter-clockwise on screen: (0,0), (0,4),
    // (4,0) gives 16.
    const float b = (q.y - o.y) * (o.x - p.x) - (o.y - p.y) * (q.x - o.x);
    if (b == 0.0f) continue;
    if (!twoSided && !(b > 0.0f)) continue;
    DrawTriangle(o, p, q);
  }
}

namespace {

float Snap(float v) { return std::floor(v * 16.0f + 0.5f) / 16.0f; }

// Edge function of the edge (first, second) as e0 + ex * x + ey * y, with
// the fill-rule bias folded into e0.
struct Edge {
  float e0, ex, ey;
  Edge(float ax, float ay, float bx, float by) {
    // E(x, y) = (A.y - B.y)(A.x - x) - (A.x - B.x)(A.y - y)
    const float dy = ay - by;
    const float dx = ax - bx;
    ex = -dy;
    ey = dx;
    e0 = dy * ax - dx * ay;
    // For a counter-clockwise triangle these are the left and top edges. A pixel exactly on one
    // has E = 0, which the bias lifts past the > 0 test; the neighbour runs the same edge the
    // other way, gets no bias and rejects it.
    if (dy < 0.0f || (dy == 0.0f && dx > 0.0f)) e0 += 1.0f / 16.0f;
  }
  float At(float x, float y) const { return e0 + ex * x + ey * y; }
};

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Float to int for a tile bound, saturating so that huge or NaN screen
// coordinates cannot overflow the conversion.
int BoundToInt(float v) {
  if (!(v > -1.0e6f)) return -1000000;
  if (v > 1.0e6f) return 1000000;
  return static_cast<int>(v);
}

}  // namespace

void OcclusionRasterizer::DrawTriangle(const Vector4& a, const Vector4& b, const Vector4& c) {
  // Depth plane from the unsnapped positions.
  const Vector ab(b.x - a.x, b.y - a.y, b.z - a.z);
  const Vector ac(c.x - a.x, c.y - a.y, c.z - a.z);
  const Vector n(ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x);
  // n.z is twice the area and the divisor of the depth plane; the negated comparison also turns
  // away NaN.
  if (!(std::fabs(n.z) >= 0.00001f)) return;
  const float dzdx = -n.x / n.z;
  const float dzdy = -n.y / n.z;
  const float z0 = (a.x * n.x + a.y * n.y + a.z * n.z) / n.z;

  const float ax = Snap(a.x), ay = Snap(a.y);
  const float bx = Snap(b.x), by = Snap(b.y);
  const float cx = Snap(c.x), cy = Snap(c.y);
  const float xmin = std::ceil(std::min(ax, std::min(bx, cx)));
  const float xmax = std::ceil(std::max(ax, std::max(bx, cx)));
  const float ymin = std::ceil(std::min(ay, std::min(by, cy)));
  const float ymax = std::ceil(std::max(ay, std::max(by, cy)));
  // Tile range, clamped to the buffer: clipping can leave vertices a
  // rounding error outside it.
  const int width = static_cast<int>(m_width);
  const int height = static_cast<int>(m_height);
  // Rounds outwards to whole tiles, with x1 exclusive: x from 5.25 to 9.5 gives xmin 6 and xmax
  // 10, hence tiles starting at 4 and 8.
  const int x0 = ClampInt(4 * BoundToInt(std::floor(xmin / 4.0f)), 0, width);
  const int x1 = ClampInt(4 * BoundToInt(std::ceil(xmax / 4.0f)), 0, width);
  const int y0 = ClampInt(4 * BoundToInt(std::floor(ymin / 4.0f)), 0, height);
  const int y1 = ClampInt(4 * BoundToInt(std::ceil(ymax / 4.0f)), 0, height);

  const Edge e1(ax, ay, bx, by);
  const Edge e2(bx, by, cx, cy);
  const Edge e3(cx, cy, ax, ay);
  for (int ty = y0; ty < y1; ty += 4) {
    for (int tx = x0; tx < x1; tx += 4) {
      float* tile = m_depthBuffer + TiledPixelIndex(tx, ty, m_pitch);
      for (int j = 0; j < 4; ++j) {
        const float y = static_cast<float>(ty + j);
        // Evaluated afresh for every tile row at integer pixel coordinates, then stepped by ex, so
        // rounding cannot build up across the triangle.
        float v1 = e1.At(static_cast<float>(tx), y);
        float v2 = e2.At(static_cast<float>(tx), y);
        float v3 = e3.At(static_cast<float>(tx), y);
        for (int i = 0; i < 4; ++i) {
          if (v1 > 0.0f && v2 > 0.0f && v3 > 0.0f) {
            const float x = static_cast<float>(tx + i);
            const float depth = z0 + x * dzdx + y * dzdy;
            float& pixel = tile[4 * j + i];
            if (depth < pixel) pixel = depth;
          }
          v1 += e1.ex;
          v2 += e2.ex;
          v3 += e3.ex;
        }
      }
    }
  }
}
