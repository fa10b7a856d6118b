#pragma once
#include <cstdint>
#include <cstring>

// IEEE 754 half precision (1 sign bit, 5 exponent bits biased by 15, 10
// mantissa bits) to float: subnormals are normalised; exponent 31 (infinity
// or NaN) reads as 0.
inline float HalfToFloat(uint16_t half) {
  uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  uint32_t exponent = (half >> 10) & 0x1Fu;
  uint32_t mantissa = half & 0x3FFu;
  uint32_t bits;
  if (exponent == 31) {
    bits = 0;
  } else if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {
      // Subnormal: shift the mantissa up until its leading bit is the
      // implicit one, lowering the exponent as we go.
      int32_t e = 127 - 15 + 1;
      while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        --e;
      }
      mantissa &= 0x3FFu;
      bits = sign | (static_cast<uint32_t>(e) << 23) | (mantissa << 13);
    }
  } else {
    bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
  }
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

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
inline void FloatToHalf(uint16_t* out, float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  const uint32_t sign = (bits >> 16) & 0x8000u;
  const uint32_t exponent = (bits >> 23) & 0xFFu;
  const uint32_t mantissa = bits & 0x7FFFFFu;
  if (exponent <= 101) {
    *out = 0;
  } else if (exponent <= 112) {
    // Subnormal half: the full 24-bit significand shifted into ten bits;
    // the first bit shifted out rounds up.
    const uint32_t significand = mantissa | 0x800000u;
    const uint32_t shift = 126 - exponent;  // 14 + (113 - exponent)
    uint32_t half = significand >> shift;
    if ((significand >> (shift - 1)) & 1u) ++half;
    *out = static_cast<uint16_t>(sign | half);
  } else if (exponent <= 142) {
    *out = static_cast<uint16_t>(sign | ((exponent - 112) << 10) | (mantissa >> 13));
  } else if (exponent < 255) {
    // Too large for a half: the largest finite half of that sign, so that no
    // stale value stays in the vertex.
    *out = static_cast<uint16_t>(sign | 0x7BFFu);
  } else {
    // Infinity stays infinity; NaN becomes a quiet half NaN.
    *out = static_cast<uint16_t>(sign | (mantissa ? 0x7E00u : 0x7C00u));
  }
}
