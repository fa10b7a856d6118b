#include "libs/toolbox/keycurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

void ExpectVector(const Vector4& v, float x, float y, float z, float w, const std::string& what) {
  EXPECT_FLOAT_EQ(v.x, x) << what;
  EXPECT_FLOAT_EQ(v.y, y) << what;
  EXPECT_FLOAT_EQ(v.z, z) << what;
  EXPECT_FLOAT_EQ(v.w, w) << what;
}

std::vector<int> KeyTimes(const KeyCurve& curve) {
  std::vector<int> times;
  for (int i = 0; i < curve.GetKeyCount(); ++i) times.push_back(curve.GetKey(i).timeMs);
  return times;
}

// ---------------------------------------------------------------- text form

TEST(KeyCurveText, FloatTimeIsTruncatedToMilliseconds) {
  KeyCurve curve;
  ASSERT_TRUE(curve.Parse("0.7,1,0.5,0.25,1|"));
  ASSERT_EQ(curve.GetKeyCount(), 1);
  EXPECT_EQ(curve.GetKey(0).timeMs, 699);  // 0.7 as a float lies just below 0.7
  EXPECT_FLOAT_EQ(curve.GetKey(0).scalar, 1.0f);
  EXPECT_EQ(std::string(curve.ToString().CStr()), "0.699000,1.000000,0.500000,0.250000,1.000000|");
}

TEST(KeyCurveText, RoundTripsKeysInTextOrder) {
  const char* text = "0.000000,1.000000,0.000000,0.000000,1.000000|"
                     "2.500000,0.000000,1.000000,0.000000,0.500000|"
                     "1.000000,-1.000000,0.250000,2.000000,0.000000|";
  KeyCurve curve;
  ASSERT_TRUE(curve.Parse(text));
  EXPECT_EQ(KeyTimes(curve), (std::vector<int>{0, 2500, 1000}));  // out of order stays so
  EXPECT_EQ(std::string(curve.ToString().CStr()), text);
  KeyCurve copy;
  ASSERT_TRUE(copy.Parse(curve.ToString().CStr()));
  EXPECT_EQ(std::string(copy.ToString().CStr()), text);
}

TEST(KeyCurveText, ToleratesEmptyShortAndMalformedText) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"", ""},
      {"|||", ""},
      {",,|,", ""},
      {" , |\n", ""},  // blank pieces, a trailing line break
      {"0.5,1,1,1,1|\r\n", "0.500000,1.000000,1.000000,1.000000,1.000000|"},
      {"1,0.5", "1.000000,0.500000,0.000000,0.000000,0.000000|"},  // missing numbers read as 0
      {"1,2,3,4,5,6,7|", "1.000000,2.000000,3.000000,4.000000,5.000000|"},  // extras ignored
      {"x,y,z,w,v|", "0.000000,0.000000,0.000000,0.000000,0.000000|"},      // unreadable as 0
      {"||0.5,,1,1,1,1||", "0.500000,1.000000,1.000000,1.000000,1.000000|"},  // empty pieces skipped
  };
  for (const auto& c : cases) {
    KeyCurve curve;
    ASSERT_TRUE(curve.Parse("9,9,9,9,9|"));
    EXPECT_TRUE(curve.Parse(c.text));  // replaces the previous keys
    EXPECT_EQ(std::string(curve.ToString().CStr()), c.written) << '"' << c.text << '"';
  }
  KeyCurve curve;
  EXPECT_TRUE(curve.Parse(nullptr));
  EXPECT_EQ(curve.GetKeyCount(), 0);
}

// Times beyond the 32-bit millisecond range or NaN would make the conversion
// undefined; they saturate (NaN as 0) instead.
TEST(KeyCurveText, OutOfRangeTimesSaturate) {
  KeyCurve curve;
  ASSERT_TRUE(curve.Parse("1e30,1,1,1,1|-1e30,2,2,2,2|nan,3,3,3,3|"));
  EXPECT_EQ(KeyTimes(curve), (std::vector<int>{INT32_MAX, INT32_MIN, 0}));
  EXPECT_EQ(KeyCurve::SecondsToMs(std::numeric_limits<float>::infinity()), INT32_MAX);
  EXPECT_EQ(KeyCurve::SecondsToMs(-2.0019f), -2001);  // toward zero
}

// ---------------------------------------------------------------- evaluation

TEST(KeyCurveEvaluate, BeforeAtBetweenAndAfterKeys) {
  KeyCurve curve;
  ASSERT_TRUE(curve.Parse("0,0,10,20,1|1,1,30,40,0|"));
  const struct {
    float seconds;
    float x, y, z, w;
  } cases[] = {
      {0.5f, 0.5f, 20.0f, 30.0f, 0.5f},  // the mean
      {0.25f, 0.25f, 15.0f, 25.0f, 0.75f},
      {0.0f, 0.0f, 10.0f, 20.0f, 1.0f},  // at a key: that key
      {1.0f, 1.0f, 30.0f, 40.0f, 0.0f},
      {-1.0f, 0.0f, 10.0f, 20.0f, 1.0f},  // before: the first
      {2.0f, 1.0f, 30.0f, 40.0f, 0.0f},   // after: the last
  };
  for (const auto& c : cases) {
    ExpectVector(curve.EvaluateVector4(c.seconds), c.x, c.y, c.z, c.w, std::to_string(c.seconds));
    EXPECT_FLOAT_EQ(curve.EvaluateFloat(c.seconds), c.x) << c.seconds;
  }
}

TEST(KeyCurveEvaluate, FindKeysReportsIndicesAndFraction) {
  KeyCurve curve;
  int previous = -1, next = -1;
  float fraction = -1.0f;
  EXPECT_FALSE(curve.FindKeys(0, &previous, &next, &fraction));
  ExpectVector(curve.EvaluateVector4(0.3f), 1, 1, 1, 1, "empty curve");
  EXPECT_FLOAT_EQ(curve.EvaluateFloat(0.3f), 1.0f);

  ASSERT_TRUE(curve.Parse("0,0,0,0,0|1,0,0,0,0|3,0,0,0,0|"));
  const struct {
    int32_t ms;
    int previous, next;
    float fraction;
  } cases[] = {
      {-5, 0, 0, 0.0f},   {0, 0, 1, 0.0f},    {500, 0, 1, 0.5f},        {1000, 1, 2, 0.0f},
      {1500, 1, 2, 0.25f}, {3000, 2, 2, 0.0f}, {INT32_MAX, 2, 2, 0.0f}, {INT32_MIN, 0, 0, 0.0f},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(curve.FindKeys(c.ms, &previous, &next, &fraction));
    EXPECT_EQ(previous, c.previous) << c.ms;
    EXPECT_EQ(next, c.next) << c.ms;
    EXPECT_FLOAT_EQ(fraction, c.fraction) << c.ms;
  }
}

// Keys at the ends of the millisecond range: the span must not overflow.
TEST(KeyCurveEvaluate, ExtremeKeyTimesInterpolate) {
  KeyCurve curve;
  ASSERT_TRUE(curve.Parse("-1e30,0,0,0,0|1e30,2,0,0,0|"));
  EXPECT_NEAR(curve.EvaluateFloat(0.0f), 1.0f, 1e-6f);
}

TEST(KeyCurveEvaluate, OutOfOrderKeysFollowStoredOrder) {
  KeyCurve curve;
  ASSERT_TRUE(curve.Parse("2,2,0,0,0|0,0,0,0,0|4,4,0,0,0|"));
  // 1 s: the first later key is key 0, so the curve holds key 0's value.
  EXPECT_FLOAT_EQ(curve.EvaluateFloat(1.0f), 2.0f);
  // 3 s: key 2 (4 s) is first later, key 1 (0 s) before it.
  EXPECT_FLOAT_EQ(curve.EvaluateFloat(3.0f), 3.0f);
}

// ---------------------------------------------------------------- constants

TEST(KeyCurveConstants, OnlyASingleKeyCurveIsConstant) {
  KeyCurve curve;
  ExpectVector(curve.GetConstantValue(), 0, 0, 0, 1, "new curve");
  EXPECT_EQ(curve.GetConstantColour(), 0u);
  EXPECT_EQ(curve.GetConstantScalar(), 0.0f);

  ASSERT_TRUE(curve.Parse("0.5,1,0.5,0.25,0.75|"));
  ExpectVector(curve.GetConstantValue(), 1.0f, 0.5f, 0.25f, 0.75f, "one key");
  // R 255, G 127, B 63, A 191 (each * 255 truncated).
  EXPECT_EQ(curve.GetConstantColour(), 0xBFFF7F3Fu);
  EXPECT_FLOAT_EQ(curve.GetConstantScalar(), 1.0f);

  ASSERT_TRUE(curve.Parse("0,1,0.5,0.25,0.75|1,0,0,0,0|"));
  ExpectVector(curve.GetConstantValue(), 1, 1, 1, 1, "two keys");
  EXPECT_EQ(curve.GetConstantColour(), 0xFFFFFFFFu);

  ASSERT_TRUE(curve.Parse(""));
  ExpectVector(curve.GetConstantValue(), 1, 1, 1, 1, "no keys");
}

TEST(KeyCurveConstants, ColourMasksRgbButNotAlpha) {
  KeyCurve curve;
  // x 2 -> 510 masked to 0xFE; y -1 -> -255 masked to 0x01; alpha 2 -> 510 << 24
  // keeps its low byte 0xFE in the top byte.
  ASSERT_TRUE(curve.Parse("0,2,-1,0,2|"));
  EXPECT_EQ(curve.GetConstantColour(), 0xFEFE0100u);
  ASSERT_TRUE(curve.Parse("0,1e30,nan,0,-1e30|"));  // no undefined conversion
  EXPECT_EQ(curve.GetConstantColour() & 0x00FF00FFu, 0x00FF0000u);
}

// ---------------------------------------------------------------- InsertKey

TEST(KeyCurveInsert, GoesBeforeKeysAtOrAfterItsTime) {
  KeyCurve curve;
  CurveKey* first = curve.InsertKey(1.0f);
  ASSERT_NE(first, nullptr);
  ExpectVector(first->value, 1, 1, 1, 1, "inserted into an empty curve");
  first->value = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
  first->scalar = 0.0f;
  ASSERT_NE(curve.InsertKey(3.0f), nullptr);
  curve.GetKey(1).value = Vector4(4.0f, 4.0f, 4.0f, 4.0f);
  curve.GetKey(1).scalar = 4.0f;

  // Between: placed between, valued by the curve there.
  CurveKey* middle = curve.InsertKey(2.5f);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->timeMs, 2500);
  ExpectVector(middle->value, 3, 3, 3, 3, "between keys");
  EXPECT_FLOAT_EQ(middle->scalar, 3.0f);
  EXPECT_EQ(KeyTimes(curve), (std::vector<int>{1000, 2500, 3000}));

  // Before all keys: index 0. At an existing time: before that key.
  ASSERT_NE(curve.InsertKey(0.0f), nullptr);
  ASSERT_NE(curve.InsertKey(2.5f), nullptr);
  EXPECT_EQ(KeyTimes(curve), (std::vector<int>{0, 1000, 2500, 2500, 3000}));
  ExpectVector(curve.GetKey(0).value, 0, 0, 0, 0, "before all keys: the first key's value");
  // After all keys: appended.
  ASSERT_NE(curve.InsertKey(9.0f), nullptr);
  EXPECT_EQ(KeyTimes(curve).back(), 9000);
  ExpectVector(curve.GetKey(5).value, 4, 4, 4, 4, "after all keys: the last key's value");
}

TEST(KeyCurveInsert, SingleInsertedKeyMakesTheCurveConstant) {
  KeyCurve curve;
  ASSERT_NE(curve.InsertKey(0.0f), nullptr);
  ExpectVector(curve.GetConstantValue(), 1, 1, 1, 1, "one key of value 1");
  EXPECT_EQ(curve.GetConstantColour(), 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- FloatPairCurve

TEST(FloatPairCurveTest, EvaluatesPiecewiseLinearWithClampedEnds) {
  FloatPairCurve curve;
  EXPECT_EQ(curve.Evaluate(5.0f), 0.0f);
  ASSERT_TRUE(curve.AddPoint(10.0f, 1.0f));
  EXPECT_EQ(curve.Evaluate(-100.0f), 1.0f);
  ASSERT_TRUE(curve.AddPoint(20.0f, 0.5f));
  ASSERT_TRUE(curve.AddPoint(0.0f, 0.0f));
  const struct {
    float x, y;
  } cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {5.0f, 0.5f}, {10.0f, 1.0f}, {15.0f, 0.75f}, {20.0f, 0.5f}, {99.0f, 0.5f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(curve.Evaluate(c.x), c.y) << c.x;
}

TEST(FloatPairCurveTest, AddPointKeepsAscendingOrderAndPutsEqualXFirst) {
  FloatPairCurve curve;
  for (float x : {3.0f, 1.0f, 2.0f, 5.0f}) ASSERT_TRUE(curve.AddPoint(x, x));
  ASSERT_TRUE(curve.AddPoint(2.0f, -2.0f));
  std::vector<std::pair<float, float>> points;
  for (int i = 0; i < curve.GetPointCount(); ++i) points.push_back({curve.GetPoint(i).x, curve.GetPoint(i).y});
  EXPECT_EQ(points, (std::vector<std::pair<float, float>>{{1, 1}, {2, -2}, {2, 2}, {3, 3}, {5, 5}}));
  // At the shared x the later pair of the two (the first with a greater x
  // follows it) decides: 2.
  EXPECT_FLOAT_EQ(curve.Evaluate(2.0f), 2.0f);
  EXPECT_FLOAT_EQ(curve.Evaluate(1.5f), -0.5f);  // 1 + 0.5 * (-2 - 1)
}

}  // namespace
