/*
 * Pure functions that map control values to gains and back, each clamping its input or its result
 * so that out-of-range controls stay harmless to the formulas.
 */
#include "libs/adapter/sound/soundcurves.h"

#include <cmath>

#include "libs/toolbox/mathfunc.h"

namespace {
const float kHalfPi = 1.57079632679f;
}  // namespace

float VolumeCurve(float x) {
  x = Clamp01(x);
  return 0.85f * x * x + 0.15f * x;
}

float InverseVolumeCurve(float y) {
  y = Clamp01(y);
  // Positive root of 0.85 x^2 + 0.15 x - y = 0. For y = 1 it gives (sqrt(3.4225) - 0.15) / 1.7 =
  // (1.85 - 0.15) / 1.7 = 1.
  return (std::sqrt(3.4f * y + 0.0225f) - 0.15f) / 1.7f;
}

float ControllerVolumeCurve(float x, int type) {
  x = Clamp01(x);
  switch (type) {
    case 1: return VolumeCurve(x);
    case 2: return std::sqrt(x);
    case 3: return 1.0f - std::cos(kHalfPi * x);
    default: return x;
  }
}

float InverseControllerVolumeCurve(float y, int type) {
  float x = y;
  switch (type) {
    case 1: x = InverseVolumeCurve(y); break;
    case 2: x = y * y; break;
    // The clamp keeps the argument of acos within [0, 1], inside its domain.
    case 3: x = std::acos(1.0f - Clamp01(y)) / kHalfPi; break;
    default: break;
  }
  return Clamp01(x);
}

float AttenuationToGain(float dB) {
  // The floor gives a gain of about 0.000016, not exact silence.
  if (dB < -96.0f) dB = -96.0f;
  if (dB > 12.0f) dB = 12.0f;
  return std::pow(10.0f, dB / 20.0f);
}
