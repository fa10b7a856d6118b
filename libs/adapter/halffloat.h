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

// Four lanes at once (GCC and Clang vector extensions), each lane exactly as
// HalfToFloat and FloatToHalf above, without their branches. The word lanes
// hold halves in their low 16 bits.
typedef float HalfFloatLanes __attribute__((vector_size(16)));
typedef int32_t HalfWordLanes __attribute__((vector_size(16)));

inline HalfFloatLanes HalfToFloat4(HalfWordLanes halves) {
  const HalfWordLanes sign = (halves & 0x8000) << 16;
  const HalfWordLanes magnitude = halves & 0x7FFF;
  // The magnitude's bits in a float's places are the value scaled by 2^-112
  // (subnormal halves become float subnormals); scaling back is exact.
  const HalfFloatLanes scaled = (HalfFloatLanes)(magnitude << 13) * 0x1p112f;
  const HalfWordLanes isInfinityOrNaN = magnitude >= 0x7C00;
  return (HalfFloatLanes)(((HalfWordLanes)scaled | sign) & ~isInfinityOrNaN);
}

// Every range of FloatToHalf, lane by lane.
inline HalfWordLanes FloatToHalf4AllRanges(HalfFloatLanes values) {
  const HalfWordLanes bits = (HalfWordLanes)values;
  const HalfWordLanes sign = (bits >> 16) & 0x8000;
  const HalfWordLanes magnitude = bits & 0x7FFFFFFF;
  const HalfWordLanes exponent = magnitude >> 23;
  const HalfWordLanes isSubnormal = (exponent >= 102) & (exponent <= 112);
  const HalfWordLanes isNormal = (exponent >= 113) & (exponent <= 142);
  const HalfWordLanes isLarge = (exponent >= 143) & (exponent <= 254);
  const HalfWordLanes isSpecial = exponent == 255;
  // Subnormal: the magnitude in units of the smallest half (exact), the
  // whole units kept and the first dropped bit (a fraction of a half or
  // more) rounding up. Other lanes convert 0.
  const HalfFloatLanes units = (HalfFloatLanes)((HalfWordLanes)(values * 0x1p24f) & 0x7FFFFFFF & isSubnormal);
  const HalfWordLanes whole = __builtin_convertvector(units, HalfWordLanes);
  const HalfWordLanes roundsUp = (units - __builtin_convertvector(whole, HalfFloatLanes)) >= 0.5f;
  const HalfWordLanes subnormal = whole - roundsUp;
  const HalfWordLanes normal = (magnitude >> 13) - (112 << 10);
  const HalfWordLanes special = 0x7C00 | (((bits & 0x7FFFFF) != 0) & 0x200);
  const HalfWordLanes halfMagnitude =
      (subnormal & isSubnormal) | (normal & isNormal) | (0x7BFF & isLarge) | (special & isSpecial);
  // Magnitudes that write 0 lose their sign.
  return halfMagnitude | (sign & (isSubnormal | isNormal | isLarge | isSpecial));
}

// Normal halves and zeros, the lanes of vertex directions nearly always, take
// a few operations; any other lane sends all four through every range.
inline HalfWordLanes FloatToHalf4(HalfFloatLanes values) {
  typedef uint32_t UnsignedLanes __attribute__((vector_size(16)));
  const HalfWordLanes bits = (HalfWordLanes)values;
  const HalfWordLanes magnitude = bits & 0x7FFFFFFF;
  const HalfWordLanes isNormal = (UnsignedLanes)(magnitude - (113 << 23)) < (30u << 23);
  const HalfWordLanes covered = isNormal | (magnitude == 0);
  uint64_t low, high;
  std::memcpy(&low, &covered, 8);
  std::memcpy(&high, reinterpret_cast<const char*>(&covered) + 8, 8);
  if ((low & high) != ~uint64_t{0}) return FloatToHalf4AllRanges(values);
  return (((magnitude >> 13) - (112 << 10)) | ((bits >> 16) & 0x8000)) & isNormal;
}
