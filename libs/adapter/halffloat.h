#pragma once
#include <cstdint>

// IEEE 754 half precision (1 sign bit, 5 exponent bits biased by 15, 10
// mantissa bits) to float: subnormals are normalised; exponent 31 (infinity
// or NaN) reads as 0.
float HalfToFloat(uint16_t half);

// Three consecutive halves x, y, z at halves into out's x, y, z; returns out.
template <typename V>
V* UnpackHalfVector3(const void* halves, V* out) {
  const uint8_t* bytes = static_cast<const uint8_t*>(halves);
  uint16_t values[3];
  for (int i = 0; i < 3; ++i) {
    values[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  out->x = HalfToFloat(values[0]);
  out->y = HalfToFloat(values[1]);
  out->z = HalfToFloat(values[2]);
  return out;
}

// Float to IEEE half for vertex attributes, by the float's biased exponent e:
// e <= 101 writes 0; 102-112 a subnormal half, rounded up on the first dropped
// bit; 113-142 sign, exponent and the top ten mantissa bits (truncated);
// e >= 143 saturates: |x| >= 65536 gives the largest finite half (65504) of
// x's sign, infinities give half infinities and NaN a half NaN.
void FloatToHalf(uint16_t* out, float x);
