#pragma once
// Packing of vertex elements: halves, colours and conversions between
// vertex formats. FloatToHalf itself lives in libs/adapter/halffloat.h.
#include <cstdint>

#include "libs/adapter/halffloat.h"
#include "libs/toolbox/vector.h"

class VertexBuffer;

void FloatsToHalf3(uint16_t* out, const Vector& v);
void FloatsToHalf2(uint16_t* out, float a, float b);
// Four halves: x, y, z and a zero fourth.
void Half4FromVector(uint16_t* out, const Vector& v);
// Adds v to the three halves in place.
void AddToHalf3(uint16_t* halves, const Vector& v);
void HalfToFloat2(float* out, const uint16_t* halves);
// The device colour word a << 24 | r << 16 | g << 8 | b.
void SetColourFromRGBA(uint32_t* target, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// A format-5 vertex (44 bytes) into a format-7 vertex (60 bytes).
void UnpackVertexFormat5To7(void* out, const void* in);
// The vertices of source (laid out as sourceBuffer's) into destination (as
// destinationBuffer's): a plain copy for equal formats, otherwise per vertex
// the common leading bytes copied and the rest zeroed.
void ConvertVertices(void* destination, const VertexBuffer* destinationBuffer, const void* source,
                     const VertexBuffer* sourceBuffer);
// The version of graphics data in derived files.
uint32_t GetGfxDataVersion();
