/*
 * Holds Sqrt's failure branch, so the header needs no logging include.
 */
#include "libs/toolbox/mathfunc.h"

#include "libs/toolbox/logsink.h"

float InvalidSqrtArgument() {
  FormWarning("MathWarning", "Invalid Sqrt argument");
  return 0.0f;
}
