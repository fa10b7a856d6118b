#pragma once
// Single-precision wrappers around the runtime's math functions. Each calls
// the double-precision function and rounds the result to a float, so every
// platform produces the same values.
#include <cstdint>
#include <cmath>
#include <cstdlib>

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kLargestFloat = 3.4028235e38f;
constexpr float kFloatEpsilon = 1.1920929e-7f;

// Forms the warning "Invalid Sqrt argument" and yields 0 (the rare branch of
// Sqrt, out of line).
float InvalidSqrtArgument();
// Square root; a negative argument forms the warning "Invalid Sqrt argument"
// and yields 0.
inline float Sqrt(float value) {
  if (value < 0.0f) return InvalidSqrtArgument();
  return static_cast<float>(std::sqrt(static_cast<double>(value)));
}
// 1 / Sqrt(value), with 0 for a zero (or negative) argument, so that
// normalising a zero-length vector yields the zero vector.
inline float InvSqrt(float value) {
  const float root = Sqrt(value);
  return root > 0.0f ? 1.0f / root : 0.0f;
}

inline float Cos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }
inline float Sin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
inline float Tan(float a) { return static_cast<float>(std::tan(static_cast<double>(a))); }
inline float ATan(float a) { return static_cast<float>(std::atan(static_cast<double>(a))); }
inline float ATan2(float y, float x) {
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}
inline float Exp(float a) { return static_cast<float>(std::exp(static_cast<double>(a))); }
inline float Log(float a) { return static_cast<float>(std::log(static_cast<double>(a))); }
inline float Pow(float x, float y) {
  return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}
// Zero for values closer to zero than the float epsilon (so that the sine
// and cosine of right angles come out exact), else the value.
inline float FlushTiny(float value) { return std::fabs(value) < kFloatEpsilon ? 0.0f : value; }
// Clamps to 0..1; NaN gives 0.
inline float Clamp01(float value) {
  if (!(value > 0.0f)) return 0.0f;
  return value < 1.0f ? value : 1.0f;
}
// Truncation toward zero; values beyond the 32-bit range saturate and NaN
// gives 0, so any float converts without undefined behaviour.
inline int32_t TruncToInt(float value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int32_t>(value);
}
// ACos and ASin clamp their argument to [-1, 1] so rounding noise just past
// the range gives 0 or pi instead of NaN.
inline float ACos(float a) {
  double c = a < -1.0f ? -1.0 : (a > 1.0f ? 1.0 : static_cast<double>(a));
  return static_cast<float>(std::acos(c));
}
inline float ASin(float a) {
  double c = a < -1.0f ? -1.0 : (a > 1.0f ? 1.0 : static_cast<double>(a));
  return static_cast<float>(std::asin(c));
}
inline float StrToFloat(const char* text) { return static_cast<float>(std::atof(text)); }
inline int StrToInt(const char* text) { return std::atoi(text); }
