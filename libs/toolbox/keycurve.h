#pragma once
#include <cstdint>

#include "libs/toolbox/mathvalues.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

// One key of a KeyCurve.
struct CurveKey {
  int32_t timeMs;
  float scalar;  // what scalar evaluation uses; value.x when the key is made
  Vector4 value;
};

// Maps a time in seconds to a four-component value by linear interpolation
// between keys; the editor and asset files hold it as one line of text, each
// key "%f,%f,%f,%f,%f|" (seconds, x, y, z, w).
//
// Times in seconds become milliseconds by multiplying in double precision and
// truncating toward zero; a time outside the 32-bit range saturates and NaN
// counts as 0, so any input gives a defined key time.
class KeyCurve {
public:
  static constexpr int kCategory = 70;

  KeyCurve();

  // Replaces all keys by those of text ("" or a text without numbers gives an
  // empty curve). A piece without numbers adds no key; pieces with fewer than
  // five numbers take 0 for the missing ones; extra numbers are ignored;
  // unreadable numbers read as 0. False when
  // storage ran out (the keys read so far stay, finalized).
  bool Parse(const char* text);
  Str ToString() const;

  // Adds a key at seconds before any key at that time or later, valued as the
  // curve evaluated there. Null when no storage could be had (curve unchanged).
  CurveKey* InsertKey(float seconds);

  // Indices of the keys around timeMs and the fraction between them; false
  // for an empty curve.
  bool FindKeys(int32_t timeMs, int* previous, int* next, float* fraction) const;
  Vector4 EvaluateVector4(float seconds) const;
  float EvaluateFloat(float seconds) const;
  // Sets the constant value, colour and scalar from the keys.
  void Finalize();

  int GetKeyCount() const { return m_keys.Count(); }
  CurveKey& GetKey(int index) { return m_keys[index]; }
  const CurveKey& GetKey(int index) const { return m_keys[index]; }
  const Vector4& GetConstantValue() const { return m_constantValue; }
  uint32_t GetConstantColour() const { return m_constantColour; }
  float GetConstantScalar() const { return m_constantScalar; }

  // seconds * 1000 (in double) truncated toward zero, saturated to 32 bits.
  static int32_t SecondsToMs(float seconds);

private:
  Vector4 m_constantValue;
  vec<CurveKey> m_keys;
  uint32_t m_constantColour;
  float m_constantScalar;
};

// Piecewise linear curve over (x, y) pairs kept in ascending x; the sound
// code's attenuation curves.
class FloatPairCurve {
public:
  struct Point {
    float x;
    float y;
  };

  FloatPairCurve();

  // 0 with no pairs, the only y with one; between pairs linear, below the
  // first x the first y, at or above the last x the last y.
  float Evaluate(float x) const;
  // Inserts after the last pair whose x is below x, so a pair at an existing
  // x goes before the pairs already there. False when no storage could be had.
  bool AddPoint(float x, float y);

  int GetPointCount() const { return m_points.Count(); }
  const Point& GetPoint(int index) const { return m_points[index]; }

private:
  vec<Point> m_points;
};
