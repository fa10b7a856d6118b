// KeyCurve parsing: the text form parses back to the same keys (times within
// the millisecond the printed seconds can lose), and the key search stays
// within the keys.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "libs/toolbox/keycurve.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  const std::string text(reinterpret_cast<const char*>(data), size);
  KeyCurve curve;
  if (!curve.Parse(text.c_str())) return 0;
  const int keys = curve.GetKeyCount();
  // Keys stay in text order; the search assumes ascending times.
  bool ascending = true;
  for (int i = 1; i < keys; ++i) ascending = ascending && curve.GetKey(i - 1).timeMs <= curve.GetKey(i).timeMs;
  const Str written = curve.ToString();
  KeyCurve again;
  FUZZ_CHECK(again.Parse(written.CStr()));
  FUZZ_CHECK(again.GetKeyCount() == keys);
  for (int i = 0; i < keys; ++i) {
    const int64_t a = curve.GetKey(i).timeMs;
    const int64_t b = again.GetKey(i).timeMs;
    // Seconds are printed from a float: large times keep only its precision.
    const int64_t tolerance = 1 + (a < 0 ? -a : a) / 4000000;
    FUZZ_CHECK(a - b <= tolerance && b - a <= tolerance);
  }
  const int32_t probes[] = {INT32_MIN, -1, 0, 1, 500, INT32_MAX,
                            keys ? curve.GetKey(0).timeMs : 0, keys ? curve.GetKey(keys - 1).timeMs : 0};
  for (int32_t timeMs : probes) {
    int previous = -1, next = -1;
    float fraction = -1.0f;
    const bool found = curve.FindKeys(timeMs, &previous, &next, &fraction);
    FUZZ_CHECK(found == (keys > 0));
    if (!found) continue;
    FUZZ_CHECK(previous >= 0 && previous < keys && next >= 0 && next < keys && previous <= next);
    if (ascending) FUZZ_CHECK(!(fraction < 0.0f) && !(fraction > 1.0f));
    curve.EvaluateFloat(static_cast<float>(timeMs) / 1000.0f);
  }
  return 0;
}
