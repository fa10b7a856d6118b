/*
 * Converts vertex data between packed half floats and plain floats, and between the layouts of two
 * vertex buffers. The small helpers turn vectors and pairs into halves and back, one function
 * expands a whole packed vertex, and ConvertVertices carries an array across without decoding its
 * elements. Nothing here allocates or keeps state: each caller supplies output memory large enough
 * for the result.
 */
#include "libs/adapter/dx9/vertexpacking.h"

#include <algorithm>
#include <cstring>

#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/toolbox/crc32.h"

void FloatsToHalf3(uint16_t* out, const Vector& v) {
  FloatToHalf(&out[0], v.x);
  FloatToHalf(&out[1], v.y);
  FloatToHalf(&out[2], v.z);
}

void FloatsToHalf2(uint16_t* out, float a, float b) {
  FloatToHalf(&out[0], a);
  FloatToHalf(&out[1], b);
}

void Half4FromVector(uint16_t* out, const Vector& v) {
  out[0] = out[1] = out[2] = out[3] = 0;
  FloatsToHalf3(out, v);
}

void AddToHalf3(uint16_t* halves, const Vector& v) {
  // The sum is rounded to a half on each call, so many small additions can lose precision.
  for (int i = 0; i < 3; ++i) FloatToHalf(&halves[i], HalfToFloat(halves[i]) + v[i]);
}

void HalfToFloat2(float* out, const uint16_t* halves) {
  out[0] = HalfToFloat(halves[0]);
  out[1] = HalfToFloat(halves[1]);
}

void SetColourFromRGBA(uint32_t* target, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  *target = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

namespace {

uint16_t HalfAt(const uint8_t* bytes, int offset) {
  uint16_t h;
  memcpy(&h, bytes + offset, 2);
  return h;
}

void PutFloat(uint8_t* bytes, int offset, float value) { memcpy(bytes + offset, &value, 4); }

}  // namespace

void UnpackVertexFormat5To7(void* out, const void* in) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  memcpy(dst, src, 12);  // position
  // Each group of three halves is padded to eight bytes: the normal takes 12 to 17 and the colour
  // starts at 20. The floats written here reach byte 23, so unpacking in place would destroy the
  // unread colour.
  for (int i = 0; i < 3; ++i) PutFloat(dst, 12 + 4 * i, HalfToFloat(HalfAt(src, 12 + 2 * i)));  // normal
  memcpy(dst + 24, src + 20, 4);  // colour
  for (int i = 0; i < 2; ++i) PutFloat(dst, 28 + 4 * i, HalfToFloat(HalfAt(src, 24 + 2 * i)));  // texcoord 0
  for (int i = 0; i < 3; ++i) PutFloat(dst, 36 + 4 * i, HalfToFloat(HalfAt(src, 28 + 2 * i)));  // texcoord 1
  for (int i = 0; i < 3; ++i) PutFloat(dst, 48 + 4 * i, HalfToFloat(HalfAt(src, 36 + 2 * i)));  // texcoord 2
}

void ConvertVertices(void* destination, const VertexBuffer* destinationBuffer, const void* source,
                     const VertexBuffer* sourceBuffer) {
  const int count = destinationBuffer->GetVertexCount();
  const int dstStride = destinationBuffer->GetStride();
  const int srcStride = sourceBuffer->GetStride();
  // The source may hold fewer vertices than the destination: the missing
  // ones are zero rather than read past the source.
  const int available = std::min(count, sourceBuffer->GetVertexCount());
  if (destinationBuffer->GetVertexFormat() == sourceBuffer->GetVertexFormat()) {
    // Equal formats are taken to have equal strides, so one block copy does.
    memcpy(destination, source, static_cast<size_t>(available) * dstStride);
    memset(static_cast<uint8_t*>(destination) + static_cast<size_t>(available) * dstStride, 0,
           static_cast<size_t>(count - available) * dstStride);
    return;
  }
  // From a 44-byte to a 60-byte vertex, 44 bytes are copied and the last 16 stay zero.
  const int common = std::min(srcStride, dstStride);
  uint8_t* dst = static_cast<uint8_t*>(destination);
  const uint8_t* src = static_cast<const uint8_t*>(source);
  memset(dst, 0, static_cast<size_t>(count) * dstStride);
  for (int i = 0; i < available; ++i)
    memcpy(dst + static_cast<size_t>(i) * dstStride, src + static_cast<size_t>(i) * srcStride, static_cast<size_t>(common));
}

uint32_t GetGfxDataVersion() {
  Crc32 crc;
  // Changing one of these strings changes the version.
  for (const char* text : {"15", "8", "2", "3"}) crc.AddString(text);
  return crc.GetValue();
}
