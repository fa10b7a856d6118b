#pragma once
// Enumerations the graphics device and its buffers share.
#include <cstdint>

enum GfxPrimitiveType {
  GFX_TRIANGLE_STRIP = 0,
  GFX_TRIANGLE_LIST = 1,
  GFX_TRIANGLE_FAN = 2,
  GFX_POINT_LIST = 3,
  GFX_LINE_LIST = 4,
  GFX_LINE_STRIP = 5
};

// Fixed vertex declarations 0-10 (see GfxVertexFormatStride for the sizes).
typedef int GfxVertexFormat;
const int kGfxVertexFormatCount = 11;

// Bytes per vertex of a format; 0 for an unknown one. Format 4 draws its
// geometry from stream 1, whose stride this is.
int GfxVertexFormatStride(int format);

// Primitives drawn from n elements of a type; -1 for an unknown type.
int GfxPrimitiveCount(int type, int n);

// The device's primitive type for a GfxPrimitiveType.
uint32_t GfxToDevicePrimitive(int type);

// Four floats r, g, b, a (0..1) as a device colour A8R8G8B8, each channel
// truncated after scaling by 255.
uint32_t GfxPackColour(const float* rgba);
