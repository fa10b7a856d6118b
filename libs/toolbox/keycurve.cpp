/*
 * Keeps time-keyed curves and interpolates linearly between neighbouring keys, holding the end
 * values outside their range. KeyCurve stores times as whole milliseconds and carries a
 * four-component value plus a scalar per key; Parse and InsertKey fill it and then run Finalize,
 * which refreshes the cached constants. Both evaluators share FindKeys, which picks the two keys
 * and the blend fraction. FloatPairCurve does the same for plain x/y points, without the
 * millisecond step or cached values.
 */
#include "libs/toolbox/keycurve.h"

#include <cmath>
#include <cstdlib>

#include "libs/memory/allocatorids.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/strsplit.h"

namespace {

// Truncates toward zero; NaN gives 0 and values beyond the 32-bit range give
// its limits, where a plain conversion would be undefined.
int32_t TruncateSaturated(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Colour channel: value * 255 truncated, as a 32-bit pattern.
uint32_t ChannelBits(float value) {
  // Nothing is clamped to 0..255 here: 0.5 gives 127, while 2.0 gives 510 (0x1FE), of which the
  // packed colour keeps only 0xFE.
  return static_cast<uint32_t>(TruncateSaturated(static_cast<double>(value * 255.0f)));
}

// Fields of text between separators, trimmed; blank ones are skipped.
bool SplitSkippingEmpty(const char* text, char separator, vec<Str>& out) {
  vec<Str> fields(KeyCurve::kCategory, ALLOCATOR_DEFAULT);
  // Failure can leave out partly filled, and Parse still reads the pieces that made it.
  if (!SplitByChar(text, fields, separator)) return false;
  for (Str& field : fields) {
    field.Trim();
    if (field.IsEmpty()) continue;
    if (!out.PushBack(field)) return false;
  }
  return true;
}

}  // namespace

// The product is truncated, not rounded: 0.29f lies just below 0.29, so it becomes 289 ms.
int32_t KeyCurve::SecondsToMs(float seconds) { return TruncateSaturated(static_cast<double>(seconds) * 1000.0); }

KeyCurve::KeyCurve()
    : m_constantValue(0.0f, 0.0f, 0.0f, 1.0f),
      m_keys(kCategory, ALLOCATOR_DEFAULT),
      m_constantColour(0),
      m_constantScalar(0.0f) {}

bool KeyCurve::Parse(const char* text) {
  // The old keys go first, so a failed parse leaves only the new keys read so far.
  m_keys.Clear();
  bool complete = true;
  vec<Str> pieces(kCategory, ALLOCATOR_DEFAULT);
  if (!SplitSkippingEmpty(text ? text : "", '|', pieces)) complete = false;
  for (const Str& piece : pieces) {
    vec<Str> numbers(kCategory, ALLOCATOR_DEFAULT);
    if (!SplitSkippingEmpty(piece.CStr(), ',', numbers)) {
      complete = false;
      break;
    }
    // A piece without numbers (stray separators, a trailing line break) is
    // not a key.
    if (numbers.Count() == 0) continue;
    float values[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // Missing numbers stay 0 and those past the fifth are ignored: "1.5,2" gives a key at 1500 ms
    // with scalar 2 and value (2, 0, 0, 0).
    for (int i = 0; i < 5 && i < numbers.Count(); ++i) values[i] = StrToFloat(numbers[i].CStr());
    CurveKey key;
    key.timeMs = SecondsToMs(values[0]);
    key.scalar = values[1];
    key.value = Vector4(values[1], values[2], values[3], values[4]);
    if (!m_keys.PushBack(key)) {
      complete = false;
      break;
    }
  }
  if (!complete) FormLogLine("KeyCurve: no memory to read the curve \"%s\"; %d keys kept\n", text, m_keys.Count());
  Finalize();
  return complete;
}

Str KeyCurve::ToString() const {
  Str text;
  for (const CurveKey& key : m_keys) {
    const Vector4& v = key.value;
    // The scalar is not written, since Parse takes it from the same number as x. The closing '|'
    // leaves a blank last piece, which Parse skips.
    text += fstr("%f,%f,%f,%f,%f|", static_cast<double>(static_cast<float>(key.timeMs) / 1000.0f),
                 static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z),
                 static_cast<double>(v.w));
  }
  return text;
}

CurveKey* KeyCurve::InsertKey(float seconds) {
  const int32_t t = SecondsToMs(seconds);
  int index = m_keys.Count();
  while (index > 0 && m_keys[index - 1].timeMs >= t) --index;
  // Sampled before the insertion, so the new key starts on the existing curve; in an empty curve
  // it starts as all ones.
  const Vector4 value = EvaluateVector4(seconds);
  CurveKey key;
  key.timeMs = t;
  key.scalar = value.x;
  key.value = value;
  if (!m_keys.Insert(index, key)) {
    FormLogLine("KeyCurve: no memory for a key at %d ms\n", t);
    return nullptr;
  }
  Finalize();
  // Points into m_keys, so it must not be kept across later changes to the keys. Values written
  // through it reach the cached constants only when Finalize runs again.
  return &m_keys[index];
}

// With keys at 0, 1000 and 3000 ms, time 1500 gives previous 1, next 2 and fraction 500 / 2000 =
// 0.25. False means there are no keys, and the outputs are then untouched.
bool KeyCurve::FindKeys(int32_t timeMs, int* previous, int* next, float* fraction) const {
  const int count = m_keys.Count();
  if (count == 0) return false;
  *previous = 0;
  *next = 0;
  *fraction = 0.0f;
  if (count == 1) return true;
  int later = 0;
  while (later < count && m_keys[later].timeMs <= timeMs) ++later;
  if (later == count) {
    *previous = *next = count - 1;
    return true;
  }
  if (later == 0) return true;
  // Every key before the first later one is at or before timeMs, so the span
  // is positive; 64-bit differences keep extreme times from overflowing.
  *previous = later - 1;
  *next = later;
  const int64_t offset = static_cast<int64_t>(timeMs) - m_keys[later - 1].timeMs;
  const int64_t span = static_cast<int64_t>(m_keys[later].timeMs) - m_keys[later - 1].timeMs;
  *fraction = static_cast<float>(offset) / static_cast<float>(span);
  return true;
}

Vector4 KeyCurve::EvaluateVector4(float seconds) const {
  int previous = 0;
  int next = 0;
  float fraction = 0.0f;
  if (!FindKeys(SecondsToMs(seconds), &previous, &next, &fraction)) return Vector4(1.0f, 1.0f, 1.0f, 1.0f);
  const Vector4& a = m_keys[previous].value;
  const Vector4& b = m_keys[next].value;
  return a + (b - a) * fraction;
}

float KeyCurve::EvaluateFloat(float seconds) const {
  int previous = 0;
  int next = 0;
  float fraction = 0.0f;
  if (!FindKeys(SecondsToMs(seconds), &previous, &next, &fraction)) return 1.0f;
  const float a = m_keys[previous].scalar;
  const float b = m_keys[next].scalar;
  return a + (b - a) * fraction;
}

void KeyCurve::Finalize() {
  // Only a single key makes the curve constant; with none or several the cached value is all ones,
  // packed as 0xFFFFFFFF.
  m_constantValue = m_keys.Count() == 1 ? m_keys[0].value : Vector4(1.0f, 1.0f, 1.0f, 1.0f);
  const Vector4& v = m_constantValue;
  // A<<24 | R<<16 | G<<8 | B; alpha is shifted without a mask.
  m_constantColour = (ChannelBits(v.w) << 24) | ((ChannelBits(v.x) & 0xFFu) << 16) |
                     ((ChannelBits(v.y) & 0xFFu) << 8) | (ChannelBits(v.z) & 0xFFu);
  m_constantScalar = v.x;
}

// ---------------------------------------------------------------- FloatPairCurve

FloatPairCurve::FloatPairCurve() : m_points(KeyCurve::kCategory, ALLOCATOR_DEFAULT) {}

float FloatPairCurve::Evaluate(float x) const {
  const int count = m_points.Count();
  if (count == 0) return 0.0f;
  if (count == 1) return m_points[0].y;
  // Stops at the first point strictly beyond x, so the divisor below is positive even when points
  // share an x. A NaN x passes every point and yields the last y.
  int later = 0;
  while (later < count && !(m_points[later].x > x)) ++later;
  if (later == count) return m_points[count - 1].y;
  if (later == 0) return m_points[0].y;
  const Point& p = m_points[later - 1];
  const Point& q = m_points[later];
  const float t = (x - p.x) / (q.x - p.x);
  return p.y + t * (q.y - p.y);
}

bool FloatPairCurve::AddPoint(float x, float y) {
  // A new point goes ahead of those with the same x. Adding (1, 3) to (0, 0), (1, 5) makes a step:
  // the curve climbs towards 3, yet Evaluate(1) still returns 5.
  int index = m_points.Count();
  while (index > 0 && !(m_points[index - 1].x < x)) --index;
  if (!m_points.Insert(index, Point{x, y})) {
    FormLogLine("FloatPairCurve: no memory for the point (%f, %f)\n", static_cast<double>(x), static_cast<double>(y));
    return false;
  }
  return true;
}
