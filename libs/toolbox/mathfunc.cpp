#include "libs/toolbox/mathfunc.h"

#include "libs/toolbox/logsink.h"

float Sqrt(float value) {
  if (value < 0.0f) {
    FormWarning("MathWarning", "Invalid Sqrt argument");
    return 0.0f;
  }
  return static_cast<float>(std::sqrt(static_cast<double>(value)));
}

float InvSqrt(float value) {
  float root = Sqrt(value);
  return root > 0.0f ? 1.0f / root : 0.0f;
}
