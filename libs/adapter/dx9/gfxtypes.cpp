/*
 * Stateless conversions from the layer's vertex formats, primitive types and float colours to the
 * numbers Direct3D 9 works with.
 */
#include "libs/adapter/dx9/gfxtypes.h"

#include "platform/d3d9/d3d9.h"

int GfxVertexFormatStride(int format) {
  static const int kStrides[kGfxVertexFormatCount] = {28, 24, 68, 16, 56, 44, 56, 60, 48, 20, 32};
  return (format >= 0 && format < kGfxVertexFormatCount) ? kStrides[format] : 0;
}

// Integer division drops an incomplete last primitive: 7 list vertices give 2 triangles. A strip
// or fan needs n of at least 2, or the count turns negative.
int GfxPrimitiveCount(int type, int n) {
  switch (type) {
    case GFX_TRIANGLE_STRIP:
    case GFX_TRIANGLE_FAN: return n - 2;
    case GFX_TRIANGLE_LIST: return n / 3;
    case GFX_POINT_LIST: return n;
    case GFX_LINE_LIST: return n / 2;
    case GFX_LINE_STRIP: return n - 1;
    default: return -1;
  }
}

uint32_t GfxToDevicePrimitive(int type) {
  // Indexed by type, so the order must follow the GFX_ values.
  static const uint32_t kTypes[] = {D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLELIST, D3DPT_TRIANGLEFAN,
                                    D3DPT_POINTLIST,     D3DPT_LINELIST,     D3DPT_LINESTRIP};
  return (type >= 0 && type < 6) ? kTypes[type] : D3DPT_TRIANGLELIST;
}

uint32_t GfxPackColour(const float* rgba) {
  // The fraction is cut, so 0.5 gives 127; the mask wraps instead of clamping, so 1.5 gives 382,
  // kept as 126.
  const uint32_t r = static_cast<uint32_t>(static_cast<int32_t>(rgba[0] * 255.0f)) & 0xFF;
  const uint32_t g = static_cast<uint32_t>(static_cast<int32_t>(rgba[1] * 255.0f)) & 0xFF;
  const uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(rgba[2] * 255.0f)) & 0xFF;
  const uint32_t a = static_cast<uint32_t>(static_cast<int32_t>(rgba[3] * 255.0f)) & 0xFF;
  return a << 24 | r << 16 | g << 8 | b;
}
