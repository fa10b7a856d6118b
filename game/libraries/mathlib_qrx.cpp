// MathLib: the math library of the game scripts. Numbers are 32-bit floats
// throughout; members call their siblings through the library entity, so a
// sibling that leaves a transfer pending ends the caller without a result.
#include "game/libraries/mathlib_qrx.h"

#include <cmath>
#include <cstring>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/mathfunc.h"
#include "libs/toolbox/matrix44.h"

namespace mathlib {

const int kMathLibFlags = 3;
using Axis = MathLib::Property<Vector>;
using Constant = MathLib::Property<float>;

// The constants, in declaration order. The three axes and the two angle
// factors carry the names whose hashes are their ids; the others are known
// by id only.
const Axis kXAxis{"X_AXIS:vector", "1.000000 0.000000 0.000000", "", kMathLibFlags};
const Axis kYAxis{"Y_AXIS:vector", "0.000000 1.000000 0.000000", "", kMathLibFlags};
const Axis kZAxis{"Z_AXIS:vector", "0.000000 0.000000 1.000000", "", kMathLibFlags};
const MathLib::Property<Quat> kIdentity{ScriptPropertyId{0x058A6F7Du}, "1.000000 0.000000 0.000000 0.000000", "",
                                        kMathLibFlags};
// The default is text with six decimals, so a member that reads this property works with 6.283185,
// not with the finer kMathTwoPi below.
const Constant kTwoPi{ScriptPropertyId{0x000A9248u}, "6.283185", "", kMathLibFlags};
// Three halves of pi, 270 degrees; the next constant is three quarters of pi, 135 degrees.
const Constant kThreeHalfPi{ScriptPropertyId{0x664BF7DBu}, "4.712389", "", kMathLibFlags};
const Constant kThreeQuarterPi{ScriptPropertyId{0x664BF7BBu}, "2.356194", "", kMathLibFlags};
const Constant kHalfPi{ScriptPropertyId{0x24B7B7E5u}, "1.570796", "", kMathLibFlags};
const Constant kQuarterPi{ScriptPropertyId{0x24B7B785u}, "0.785398", "", kMathLibFlags};
const Constant kEighthPi{ScriptPropertyId{0x24B7B7B5u}, "0.392699", "", kMathLibFlags};
// 15 degrees in radians; the next constant is half of that, 7.5 degrees.
const Constant kTwelfthPi{ScriptPropertyId{0x3C90E574u}, "0.261799", "", kMathLibFlags};
const Constant kTwentyFourthPi{ScriptPropertyId{0x3C902514u}, "0.130900", "", kMathLibFlags};
const Constant kInvPi{ScriptPropertyId{0x5EF50A62u}, "0.318310", "", kMathLibFlags};
// Turns radians into full turns by multiplication; CalcSignedAngleNumber uses it together with
// kTwoPi.
const Constant kInvTwoPi{ScriptPropertyId{0xB1136945u}, "0.159155", "", kMathLibFlags};
// The members RadToDeg and DegToRad do not read these two factors but compute with literals of
// their own, so a change here does not reach them.
const Constant kRadToDegFactor{"RadToDeg:number", "57.295780", "", kMathLibFlags};
const Constant kDegToRadFactor{"DegToRad:number", "0.017453", "", kMathLibFlags};

// Checks at compile time that the hash of the bare name, without its type, is the fixed id.
// Renaming one of these properties then breaks the build instead of silently changing its id.
static_assert(ScriptSignatureId("X_AXIS") == 0x1EC3FF5Bu, "property 0");
static_assert(ScriptSignatureId("Y_AXIS") == 0x9C4F27C3u, "property 1");
static_assert(ScriptSignatureId("Z_AXIS") == 0x5F859317u, "property 2");
static_assert(ScriptSignatureId("RadToDeg") == 0xBEDE50F5u, "property 14");
static_assert(ScriptSignatureId("DegToRad") == 0x84791AAFu, "property 15");

// Wrapping through kfmod uses these constants rather than the properties above, so its bounds do
// not depend on property values.
const float kMathPi = 3.1415927f;
const float kMathTwoPi = 6.2831855f;
// Quaternions shorter than this (squared) are left as they are.
const float kQuatNormalizeThreshold = 0.00001f;
// Sine and cosine parts closer to zero than 2^-23 become zero.
const float kAxisAngleCutoff = 1.1920929e-7f;

// The floor of the value widened to double, as the runtime takes it.
float MathFloor(float value) { return static_cast<float>(std::floor(static_cast<double>(value))); }

// Dot products in the order the scripts sum them: y, x, z.
float MathDot(const Vector& a, const Vector& b) { return a.y * b.y + a.x * b.x + a.z * b.z; }
// Right-handed: x cross y gives z. The order of the arguments sets the sign, which the projections
// and the axis builders below depend on.
Vector MathCross(const Vector& a, const Vector& b) {
  return Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// Adds in the order x, y, z, unlike MathDot. Float sums can differ in the last bit with the order,
// so one does not replace the other exactly.
float MathLengthSquared(const Vector& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
float MathLength(const Vector& v) { return Sqrt(MathLengthSquared(v)); }
Vector MathScale(const Vector& v, float s) { return Vector(v.x * s, v.y * s, v.z * s); }
// A zero vector stays zero instead of dividing by zero, and so does one so short that its squares
// underflow to 0. Callers use this as their answer for a missing direction.
Vector MathNormalize(const Vector& v) {
  const float squared = MathLengthSquared(v);
  if (squared == 0.0f) return Vector();
  const float root = Sqrt(squared);
  return MathScale(v, root == 0.0f ? 0.0f : 1.0f / root);
}

Quat MathQuatScale(const Quat& q, float s) { return Quat(q.x * s, q.y * s, q.z * s, q.w * s); }
// q over its length (0 for a zero root); no threshold.
Quat MathQuatUnit(const Quat& q) {
  const float root = Sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return MathQuatScale(q, root == 0.0f ? 0.0f : 1.0f / root);
}
// Normalising where a member says so: short quaternions stay as they are.
Quat MathQuatNormalize(const Quat& q) {
  // Compares the squared length, so the limit of 0.00001 stands for a length of about 0.0032.
  if (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w < kQuatNormalizeThreshold) return q;
  return MathQuatUnit(q);
}
// The turn by angle about the unit axis u (right-hand rule when applied as
// conj(q) v q).
Quat MathAxisAngle(const Vector& u, float angle) {
  // Half the angle, negated to fit the conj(q) v q order. A quarter turn about y gives roughly (0,
  // -0.707, 0, 0.707). u must already have unit length, because nothing here normalises it.
  float c = Cos(-angle * 0.5f);
  float s = Sin(-angle * 0.5f);
  // At a half turn the cosine should be 0 but can come out as a tiny remainder; clearing it keeps
  // such turns exact.
  if (std::fabs(c) < kAxisAngleCutoff) c = 0.0f;
  if (std::fabs(s) < kAxisAngleCutoff) s = 0.0f;
  return Quat(u.x * s, u.y * s, u.z * s, c);
}
Vector MathVectorPart(const Quat& q) { return Vector(q.x, q.y, q.z); }
// Puts a vector into a quaternion with w = 0, the form in which MathSandwich can multiply it.
Quat MathPure(const Vector& v) { return Quat(v.x, v.y, v.z, 0.0f); }
// The vector part of a (x) v (x) b.
Vector MathSandwich(const Quat& a, const Vector& v, const Quat& b) { return MathVectorPart(a * MathPure(v) * b); }

// A rotation from its three rows.
Quat MathQuatFromRows(const Vector& r0, const Vector& r1, const Vector& r2) {
  // Pads the three rows to a 4x4 matrix without translation. The rows have to be of unit length
  // and perpendicular for the result to be a pure rotation.
  const float elements[16] = {r0.x, r0.y, r0.z, 0.0f, r1.x, r1.y, r1.z, 0.0f,
                              r2.x, r2.y, r2.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  return Quat::FromMatrix(Matrix44(elements));
}

// Climbs from the entity's own type through its parents, so a derived type matches as well. A null
// entity is of no type, and the name must match exactly, case included.
bool MathEntityIs(Entity* entity, const char* typeName) {
  for (const EntityType* type = entity ? entity->GetType() : nullptr; type; type = type->GetParent()) {
    if (std::strcmp(type->GetName().CStr(), typeName) == 0) return true;
  }
  return false;
}

// Sent to the entity itself, not to this library: GetRotationVector asks with it for a world
// direction in the entity's own space.
constexpr ScriptMessage<Vector(Vector)> kConvertDirectionFromWorldSpace{
    "ConvertDirectionFromWorldSpace(vector):vector"};

// --- Scalars and angles.

void MathFunctions::CalcSignedAngleNumber(ScriptReply<float> out, float nAngle1, float nAngle2) {
  // The difference nAngle1 - nAngle2 taken the short way round. k is the nearest whole number of
  // turns: for 3 and -3, d = 6 and k = floor(0.955 + 0.5) = 1, so the answer is 6 - 6.283 =
  // -0.283.
  const float d = nAngle1 - nAngle2;
  const float k = MathFloor(d * Property(kInvTwoPi).Get() + 0.5f);
  out = d - Property(kTwoPi).Get() * k;
}

void MathFunctions::NormalizeAngle(ScriptReply<float> out, float nAngle) {
  float r = 0.0f;
  // Wraps to [-pi, pi): an angle of 4 comes out as about -2.283, and pi itself comes out as -pi.
  HANDLER_CALL_FOR(r, kfmod, nAngle, -kMathPi, kMathPi);
  out = r;
}

// Two-valued on purpose of the comparison: 0 counts as negative and gives -1, here and in SignInt,
// so a product with the sign never vanishes.
void MathFunctions::SignNum(ScriptReply<float> out, float n) { out = n > 0.0f ? 1.0f : -1.0f; }
void MathFunctions::SignInt(ScriptReply<int32_t> out, int32_t i) { out = i > 0 ? 1 : -1; }
void MathFunctions::MinInt(ScriptReply<int32_t> out, int32_t a, int32_t b) { out = a < b ? a : b; }
// With equal arguments, or when either is NaN, the comparison is false and b is the answer.
void MathFunctions::MinNum(ScriptReply<float> out, float a, float b) { out = a < b ? a : b; }
void MathFunctions::sqr(ScriptReply<float> out, float n) { out = n * n; }

void MathFunctions::MapToInterval(ScriptReply<float> out, float x, float s, float e) {
  // An empty interval maps everything to its start.
  if (s == e) {
    out = 0.0f;
    return;
  }
  // The bounds are sorted for clamping only; the division below keeps the given direction. So a
  // falling interval works: x = 8 from s = 10 to e = 0 gives (8 - 10) / (0 - 10) = 0.2.
  const float lo = s < e ? s : e;
  const float hi = s < e ? e : s;
  const float c = x < lo ? lo : (x > hi ? hi : x);
  out = (c - s) / (e - s);
}

// Maps linearly and holds at the ends: with 10..20 onto 0..100, n = 15 gives 50 and n = 25 gives
// 100. Either interval may run downwards, and an empty input interval answers os.
void MathFunctions::MapIntervalToInterval(ScriptReply<float> out, float n, float is, float ie, float os, float oe) {
  if (is == ie) {
    out = os;
    return;
  }
  float t = (n - is) / (ie - is);
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  out = os + (oe - os) * t;
}

// The same mapping continued past both ends: with 10..20 onto 0..100, n = 25 gives 150.
void MathFunctions::MapIntervalToIntervalNoClamp(ScriptReply<float> out, float n, float is, float ie, float os,
                                                 float oe) {
  if (is == ie) {
    out = os;
    return;
  }
  out = os + (n - is) / (ie - is) * (oe - os);
}

// A floored remainder, so negative input also lands inside the range, unlike the C function of
// that name. For -1 in 0..10 the factor is -0.1, its floor -1, and the result 10 * 0.9 = 9. nMax
// itself wraps to nMin.
void MathFunctions::fmod(ScriptReply<float> out, float n, float nMin, float nMax) {
  const float range = nMax - nMin;
  if (range == 0.0f) {
    out = nMin;
    return;
  }
  const float factor = (n - nMin) / range;
  out = range * (factor - MathFloor(factor)) + nMin;
}

// f is not clamped: 0 gives n1, 1 gives n2, and values outside continue the line.
void MathFunctions::InterpolateNumber(ScriptReply<float> out, float n1, float n2, float f) { out = n1 + (n2 - n1) * f; }

void MathFunctions::ExtrapolationNumber(ScriptReply<float> out, float s1, float s2, float t1, float t2, float t) {
  // Equal sample times (zero or not) have no slope: the first sample.
  if (t1 == t2) {
    out = s1;
    return;
  }
  // The line through both samples, measured from the second. With 10 at time 1 and 20 at time 2,
  // time 3 gives 20 + (1 / -1) * (10 - 20) = 30.
  out = s2 + (t - t2) / (t1 - t2) * (s1 - s2);
}

// Moves cur towards pref by at most delta and never past it: from 2 to 5, delta 1 gives 3 and
// delta 4 gives 5. delta is the step of one call and should not be negative, or the value moves
// away.
void MathFunctions::LinearDampNumber(ScriptReply<float> out, float cur, float pref, float delta) {
  if (cur == pref) {
    out = cur;
    return;
  }
  const float d = pref - cur;
  if (delta > std::fabs(d)) {
    out = pref;
    return;
  }
  out = d > 0.0f ? cur + delta : cur - delta;
}

void MathFunctions::LinearDampNumber2(ScriptReply<float> out, float cur, float pref, float inc, float dec) {
  if (cur == pref) {
    out = cur;
    return;
  }
  float r = cur;
  // inc limits a rise and dec a fall. Both are positive sizes, since LinearDampNumber picks the
  // sign: from 5 to 2 with dec = 1 gives 4.
  HANDLER_CALL_FOR(r, kLinearDampNumber, cur, pref, pref > cur ? inc : dec);
  out = r;
}

void MathFunctions::LinearDampSignedAngle(ScriptReply<float> out, float cur, float pref, float delta) {
  if (cur == pref) {
    out = cur;
    return;
  }
  float d = 0.0f;
  // The distance is the short way round, so from 3 to -3 it is +0.283 and cur goes up through pi,
  // not down through 0.
  HANDLER_CALL_FOR(d, kCalcSignedAngleNumber, pref, cur);
  if (std::fabs(d) < delta) {
    out = pref;
    return;
  }
  // The step is not wrapped, so the answer can leave [-pi, pi]: 3.1 with delta 0.1 towards -3
  // becomes 3.2. NormalizeAngle brings it back where that matters.
  out = d > 0.0f ? cur + delta : cur - delta;
}

// The launch angle in radians that hits a target at distance x and height h with speed v under
// gravity g. For x = 10, h = 0, v = 10 and g = 10, d is 10000 - 10000 = 0 and the angle is
// atan(100 / 100), or 45 degrees.
void MathFunctions::CalcProjectileAngle(ScriptReply<float> out, float x, float h, float v, float g) {
  // No distance, or no gravity to bend the path: a level shot.
  if (x == 0.0f || g == 0.0f) {
    out = 0.0f;
    return;
  }
  const float a = v * v;
  const float b = a * a;
  const float d = b - g * (2.0f * h * a + g * x * x);
  // Sqrt answers 0 (and forms its warning) for an unreachable target.
  const float root = Sqrt(d);
  // Two arcs usually reach a target; subtracting the root picks the flatter one, adding it would
  // give the steep one.
  out = ATan((a - root) / (x * g));
}

// Tests the same expression whose root CalcProjectileAngle takes, so the two must change together.
// The comparison is strict: a target at the very limit, such as x = 10, h = 0, v = 10, g = 10,
// counts as out of reach.
void MathFunctions::CanProjectileReach(ScriptReply<bool> out, float x, float h, float v, float g) {
  const float a = v * v;
  const float b = a * a;
  out = b - g * (2.0f * h * a + g * x * x) > 0.0f;
}

void MathFunctions::DegToRad(ScriptReply<float> out, float degrees) {
  out = (degrees + degrees) * 3.1415927410125732f / 360.0f;
}

// 360 divided by two pi, with the division written as a multiplication by the reciprocal.
void MathFunctions::RadToDeg(ScriptReply<float> out, float radians) { out = radians * 360.0f * 0.1591549962759018f; }

// Folds an angle from 0 to two pi into the size of the turn, without its direction: 4 becomes
// about 2.283. Negative angles pass unchanged.
void MathFunctions::TransformAngle(ScriptReply<float> out, float angle) {
  out = angle <= kMathPi ? angle : kMathTwoPi - angle;
}

// type picks the bounds that count: 0 checks both with hi left out, 1 only the upper and 2 only
// the lower, each including its bound. Any other type answers false.
void MathFunctions::InsideInterval(ScriptReply<bool> out, float x, float lo, float hi, int32_t type) {
  switch (type) {
    case 0: out = lo <= x && x < hi; break;
    case 1: out = x <= hi; break;
    case 2: out = x >= lo; break;
    default: out = false; break;
  }
}

void MathFunctions::PowerSmooth(ScriptReply<float> out, float x, float p, float q) {
  // Clamping to 0..1 keeps the bases given to Pow below from going negative.
  const float c = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
  const float b = Pow(c, q);
  // q first bends the input, then p shapes two mirrored halves that meet at 0.5. With p = 2 and q
  // = 1, x = 0.25 gives 0.5 * 0.5 * 0.5 = 0.125 and x = 0.75 gives 0.875.
  out = b <= 0.5f ? Pow(2.0f * b, p) * 0.5f : 1.0f - Pow(2.0f - 2.0f * b, p) * 0.5f;
}

void MathFunctions::InversePowerSmooth(ScriptReply<float> out, float y, float p, float q) {
  const float c = y < 0.0f ? 0.0f : (y > 1.0f ? 1.0f : y);
  // Both exponents are inverted, so neither p nor q may be 0.
  const float ip = 1.0f / p;
  const float iq = 1.0f / q;
  // Each half of the curve has an inverse of its own. Both candidates are computed, and running
  // them forward again shows which one belongs to y. For y = 0.125, p = 2 and q = 1, lower is 0.25
  // and maps back to 0.125 exactly, while upper is about 0.339 and maps to 0.229, so lower wins.
  const float lower = Pow(Pow(2.0f * c, ip) * 0.5f, iq);
  const float upper = Pow(1.0f - Pow(2.0f - 2.0f * c, ip) * 0.5f, iq);
  float atLower = 0.0f;
  float atUpper = 0.0f;
  HANDLER_CALL_FOR(atLower, kPowerSmooth, lower, p, q);
  HANDLER_CALL_FOR(atUpper, kPowerSmooth, upper, p, q);
  out = std::fabs(atUpper - y) > std::fabs(atLower - y) ? lower : upper;
}

// --- Vectors, lines and headings.

void MathFunctions::vclamp(ScriptReply<Vector> out, Vector v, float nMin, float nMax) {
  // Limits the length and keeps the direction: (3, 0, 4) with nMax 2.5 becomes (1.5, 0, 2). A zero
  // vector has no direction to stretch and stays zero even below nMin.
  const float length = MathLength(v);
  if (length < nMin) {
    out = MathScale(MathNormalize(v), nMin);
  } else if (length > nMax) {
    out = MathScale(MathNormalize(v), nMax);
  } else {
    out = v;
  }
}

// Both vectors must have unit length, since the dot product goes to ACos as the cosine itself.
void MathFunctions::CalcAngleVector(ScriptReply<float> out, Vector v1, Vector v2) { out = ACos(MathDot(v1, v2)); }

void MathFunctions::CalcSignedAngleVector(ScriptReply<float> out, Vector v1, Vector v2) {
  const float angle = ACos(MathDot(v1, v2));
  // The tested term is the y part of v1 cross v2. The angle is positive when turning from +z
  // towards +x, the same sense as ToHeading; unit vectors are needed here too.
  out = v1.z * v2.x - v2.z * v1.x < 0.0f ? -angle : angle;
}

void MathFunctions::CalcDistVector(ScriptReply<float> out, Vector v1, Vector v2) { out = MathLength(v1 - v2); }

// Answers how many times direction must be added to point to reach the foot of p. The direction
// needs no unit length: from the origin along (2, 0, 0), the point (3, 5, 0) gives 6 / 4 = 1.5,
// and so the foot (3, 0, 0).
void MathFunctions::ParameterPointOnLine(ScriptReply<float> out, Vector point, Vector direction, Vector p) {
  const float dd = MathDot(direction, direction);
  // A line without direction: its point is the foot.
  out = dd == 0.0f ? 0.0f : MathDot(p - point, direction) / dd;
}

// Uses the unclamped parameter, so the foot can lie behind point. A zero direction gives point
// itself.
void MathFunctions::ProjectPointOnLine(ScriptReply<Vector> out, Vector point, Vector direction, Vector p) {
  float t = 0.0f;
  HANDLER_CALL_FOR(t, kParameterPointOnLine, point, direction, p);
  out = point + MathScale(direction, t);
}

void MathFunctions::ClosestPointToLineSegment(ScriptReply<Vector> out, Vector a, Vector b, Vector p) {
  const Vector d = b - a;
  float t = 0.0f;
  HANDLER_CALL_FOR(t, kParameterPointOnLine, a, d, p);
  // With d = b - a the parameter is 0 at a and 1 at b, so clamping means choosing an end.
  // Coincident ends give t = 0 and therefore a.
  out = t <= 0.0f ? a : (t >= 1.0f ? b : a + MathScale(d, t));
}

// Takes the segment as a start and the offset to its end, not as two points; passing an end point
// as d would give a wrong segment.
void MathFunctions::ClosestPointToLineSegment_alt(ScriptReply<Vector> out, Vector a, Vector d, Vector p) {
  float t = 0.0f;
  HANDLER_CALL_FOR(t, kParameterPointOnLine, a, d, p);
  out = t <= 0.0f ? a : (t >= 1.0f ? a + d : a + MathScale(d, t));
}

// Keeps the answer at least s away from both ends, with s in units of length. On a segment of
// length 10 with s = 1, a foot at 0.4 moves to 1 and one at 9.5 moves to 9.
void MathFunctions::ClosestPointToLineSegmentSpatial(ScriptReply<Vector> out, Vector a, Vector b, Vector p, float s) {
  const Vector d = b - a;
  const float length = MathLength(d);
  // Here the direction has unit length, so r and s are distances along the segment and not
  // fractions of it.
  const Vector u = MathScale(d, length == 0.0f ? 0.0f : 1.0f / length);
  const float r = MathDot(p - a, u);
  if (s >= r) {
    out = a + MathScale(u, s);
  } else if (length - s <= r) {
    out = b - MathScale(u, s);
  } else {
    out = a + MathScale(u, r);
  }
}

// Takes two points but treats the line as endless: the foot may lie outside the stretch from a to
// b.
void MathFunctions::ClosestPointOnLine(ScriptReply<Vector> out, Vector a, Vector b, Vector p) {
  const Vector d = b - a;
  const float length = MathLength(d);
  // Coincident points make no line: the first point.
  if (length == 0.0f) {
    out = a;
    return;
  }
  // Dividing by the squared length makes u a fraction of the way from a to b, which fits the
  // unscaled d in the next step.
  const float u = MathDot(d, p - a) / (length * length);
  out = a + MathScale(d, u);
}

// q is a point of the plane and n its normal, p a point of the line and d its direction. Neither n
// nor d needs unit length, because both scales cancel or are carried by d. The meeting point may
// lie behind p.
void MathFunctions::VectorPlaneIntersection(ScriptReply<Vector> out, Vector q, Vector n, Vector p, Vector d) {
  const float along = MathDot(n, d);
  // A line parallel to the plane has no single meeting point: its own point.
  if (along == 0.0f) {
    out = p;
    return;
  }
  out = p + MathScale(d, MathDot(q - p, n) / along);
}

// Slides v along a surface with unit normal n. Movement along or away from the surface is kept,
// and movement almost straight into it stops.
void MathFunctions::ProjectVector(ScriptReply<Vector> out, Vector v, Vector n) {
  if (MathDot(n, n) == 0.0f) {
    out = Vector();
    return;
  }
  const float facing = MathDot(MathNormalize(v), n);
  if (facing < -0.999f) {
    out = Vector();
  } else if (facing >= 0.0f) {
    out = v;
  } else {
    // For a unit n this double cross product is v without its part along n: (1, -1, 0) on a floor
    // with normal (0, 1, 0) becomes (1, 0, 0).
    out = MathCross(n, MathCross(v, n));
  }
}

void MathFunctions::ProjectHorizontalVector(ScriptReply<Vector> out, Vector v, Vector n) {
  // A normal this close to vertical has almost no horizontal part to work with, so the general
  // projection takes over.
  if (std::fabs(n.y) > 0.999f) {
    Vector r = v;
    HANDLER_CALL_FOR(r, kProjectVector, v, n);
    out = r;
    return;
  }
  // Straight up is passed through as it is, and a normal without a horizontal part is caught
  // before it would become a zero h and wipe out the result.
  if ((v.x == 0.0f && v.y == 1.0f && v.z == 0.0f) || n.x * n.x + n.z * n.z == 0.0f) {
    out = v;
    return;
  }
  const Vector h = MathNormalize(Vector(n.x, 0.0f, n.z));
  // h is the level direction of the normal. For a wall with normal (1, 0, 0), v = (-1, 0, 1)
  // becomes (0, 0, 1). Unlike ProjectVector there is no facing test, so movement away from the
  // wall loses that part as well.
  out = MathCross(n, MathCross(v, h));
}

void MathFunctions::NoY(ScriptReply<Vector> out, Vector v) { out = Vector(v.x, 0.0f, v.z); }

void MathFunctions::InterpolateVector(ScriptReply<Vector> out, Vector v1, Vector v2, float f) {
  out = v1 + MathScale(v2 - v1, f);
}

// Covers the fraction f of the remaining way at each call, so repeated calls slow down near the
// goal: f = 0.5 from 8 towards 0 gives 4, 2, 1. LinearDampVector moves by a fixed length instead.
void MathFunctions::DistDampVector(ScriptReply<Vector> out, Vector cur, Vector pref, float f) {
  out = cur + MathScale(pref - cur, f);
}

void MathFunctions::LinearDampVector(ScriptReply<Vector> out, Vector cur, Vector pref, float delta) {
  const Vector d = pref - cur;
  const float distance = MathLength(d);
  // Within one step the goal itself is the answer, so the vector neither overshoots nor trembles
  // around it.
  if (distance < delta) {
    out = pref;
  } else if (distance > 0.0f) {
    out = cur + MathScale(MathNormalize(d), delta);
  } else {
    out = cur;
  }
}

// The heading in radians: 0 along +z, positive towards +x. The height is dropped before
// normalising, so a slope does not change the answer.
void MathFunctions::ToHeading(ScriptReply<float> out, Vector v) {
  const Vector h = MathNormalize(Vector(v.x, 0.0f, v.z));
  const float a = ACos(h.z);
  out = h.x < 0.0f ? -a : a;
}

// Undoes ToHeading: heading 0 gives (0, 0, 1) and a quarter turn gives (1, 0, 0).
void MathFunctions::ToDirection(ScriptReply<Vector> out, float heading) {
  out = Vector(Sin(heading), 0.0f, Cos(heading));
}

// Packs the angle into x and the length into y. For (3, 0, 4) this is about (0.6435, 5, 0). A
// height in v would enter both values, so the input should lie in the XZ plane.
void MathFunctions::ToPolarXZ(ScriptReply<Vector> out, Vector v) {
  const float length = MathLength(v);
  if (length < 0.0001f) {
    out = Vector();
    return;
  }
  const float a = ACos(MathNormalize(v).z);
  out = Vector(v.x < 0.0f ? -a : a, length, 0.0f);
}

// Reads v as angle and length, the layout of ToPolarXZ: (0.6435, 5, 0) gives back about (3, 0, 4).
void MathFunctions::FromPolarXZ(ScriptReply<Vector> out, Vector v) {
  out = Vector(v.y * Sin(v.x), v.y * 0.0f, v.y * Cos(v.x));
}

// Answers the turn towards target as a signed angle in x, with y and z at 0. target is taken as a
// direction, since no position is subtracted from it; an empty reference answers zero.
void MathFunctions::GetRotationVector(ScriptReply<Vector> out, EntityRef e, Vector target) {
  if (!e.Get()) {
    out = Vector();
    return;
  }
  const Vector world = MathNormalize(Vector(target.x, 0.0f, target.z));
  // Neither a pivot node nor an actor has a space of its own: the world
  // direction serves as the local one.
  Vector local = world;
  if (MathEntityIs(e.Get(), "PivotNode") || MathEntityIs(e.Get(), "Actor")) {
    HANDLER_ASK(local, e, kConvertDirectionFromWorldSpace, world);
  }
  // The converted direction can exceed 1 slightly through rounding, and ACos only takes -1 to 1.
  const float z = local.z < -1.0f ? -1.0f : (local.z > 1.0f ? 1.0f : local.z);
  const float a = ACos(z);
  out = Vector(local.x < 0.0f ? -a : a, 0.0f, 0.0f);
}

// --- Quaternions, spaces and extrapolation.

void MathFunctions::OrientSubtraction(ScriptReply<Quat> out, Quat q1, Quat q2) {
  // The turn that separates the two orientations; equal unit quaternions give the identity.
  out = MathQuatNormalize(q2.GetConjugate() * q1);
}

void MathFunctions::ToAngleAxis(ScriptReply<AngleAxisStruct> out, Quat q) {
  ScriptFunctionLocal<AngleAxisStruct> result;
  // Only inside this open range is the root below above zero. At w = 1 or -1, or beyond through
  // rounding, there is no axis to recover, so angle 0 about x is the answer.
  if (q.w > -1.0f && q.w < 1.0f) {
    const float s = Sqrt(1.0f - q.w * q.w);
    result->nAngle() = 2.0f * ACos(q.w);
    result->vAxis() = MathScale(Vector(q.x, q.y, q.z), s == 0.0f ? 0.0f : 1.0f / s);
  } else {
    result->nAngle() = 0.0f;
    result->vAxis() = Vector(1.0f, 0.0f, 0.0f);
  }
  out = result.Get();
}

void MathFunctions::OrientPower(ScriptReply<Quat> out, Quat q, float n) {
  ScriptFunctionLocal<AngleAxisStruct> angleAxis;
  HANDLER_CALL_FOR(angleAxis, kToAngleAxis, q);
  const Vector axis = angleAxis->vAxis();
  // Scales the reported angle by n about the reported axis. A quaternion without a usable vector
  // part leaves an axis too short to turn about, and the identity is the answer.
  if (MathLengthSquared(axis) >= kQuatNormalizeThreshold) {
    out = MathAxisAngle(axis, n * angleAxis->nAngle());
  } else {
    out = Quat::Identity();
  }
}

// The signed turn about one axis component: the angle of ToAngleAxis with
// the sign of that component, wrapped to [-pi, pi).
#define MATHLIB_ORIENT_TO_AXIS(member, component)                        \
  void MathFunctions::member(ScriptReply<float> out, Quat q) {           \
    ScriptFunctionLocal<AngleAxisStruct> angleAxis;                      \
    HANDLER_CALL_FOR(angleAxis, kToAngleAxis, q);                        \
    const float angle = angleAxis->nAngle();                             \
    const float r = angleAxis->vAxis()->component > 0.0f ? angle : -angle; \
    float wrapped = 0.0f;                                                \
    HANDLER_CALL_FOR(wrapped, kfmod, r, -kMathPi, kMathPi);              \
    out = wrapped;                                                       \
  }
// These three are no split into Euler angles: each takes the angle of the whole turn, and its
// component only decides the sign. A turn about a slanted axis therefore gives the same size for
// all three. A component of 0 counts as negative.
MATHLIB_ORIENT_TO_AXIS(OrientToPitch, x)
MATHLIB_ORIENT_TO_AXIS(OrientToHeading, y)
MATHLIB_ORIENT_TO_AXIS(OrientToRoll, z)
#undef MATHLIB_ORIENT_TO_AXIS

void MathFunctions::GetQuaternionForZAxis(ScriptReply<Quat> out, Vector a) {
  Vector s = MathCross(Vector(1.0f, 0.0f, 0.0f), a);
  // For a unit a the squared length is 1 - a.x * a.x, so this switches when a.x is beyond about
  // 0.316 either way. Such an a cannot be parallel to y, so the second cross product is never
  // zero.
  if (MathLengthSquared(s) < 0.9f) s = MathCross(a, Vector(0.0f, 1.0f, 0.0f));
  s = MathNormalize(s);
  // a becomes the third row and the two others are built perpendicular to it. a must have unit
  // length, since it is not normalised.
  out = MathQuatFromRows(MathCross(s, a), s, a);
}

void MathFunctions::GetQuaternionForYAxis(ScriptReply<Quat> out, Vector a) {
  Vector s = MathCross(Vector(1.0f, 0.0f, 0.0f), a);
  // The same switch as for the z axis, with z as the helper: an a that leans this far towards x is
  // not parallel to z.
  if (MathLengthSquared(s) < 0.9f) s = MathCross(a, Vector(0.0f, 0.0f, 1.0f));
  s = MathNormalize(s);
  // Here a is the second row, so the order of the cross product's rows differs from the z version
  // to keep the system right-handed.
  out = MathQuatFromRows(s, a, MathCross(s, a));
}

void MathFunctions::GetQuaternionForVector(ScriptReply<Quat> out, Vector a) {
  const Vector y(0.0f, 1.0f, 0.0f);
  // Near-vertical input would make y cross a too short, so x takes its place as the helper.
  const Vector u = MathLengthSquared(MathCross(y, a)) < 0.9f ? Vector(1.0f, 0.0f, 0.0f) : y;
  // The second row stays at y whatever a is, so the rows are perpendicular when a is level and of
  // unit length; a = (0, 0, 1) gives the identity.
  out = MathQuatFromRows(MathCross(u, a), y, a);
}

void MathFunctions::RotateVector(ScriptReply<Vector> out, Vector v, Vector axis, float radians) {
  const Vector u = MathNormalize(axis);
  // A zero axis means no turn, and v comes back unchanged.
  const Quat q =
      MathLengthSquared(u) < kQuatNormalizeThreshold ? Quat::Identity() : MathQuatNormalize(MathAxisAngle(u, radians));
  out = MathSandwich(q.GetConjugate(), v, q);
}

// Subtracts the origin first and turns afterwards; the opposite order would turn about the wrong
// point. Only the left factor is normalised, so orient should have unit length or the result is
// scaled.
void MathFunctions::WorldSpaceToAnySpace(ScriptReply<Vector> out, Vector world, Vector pos, Quat orient) {
  out = MathSandwich(MathQuatUnit(orient), world - pos, orient.GetConjugate());
}

// A direction has no origin. The unnamed position is ignored but stays, so that the arguments
// match the script signature.
void MathFunctions::WorldDirectionToAnySpace(ScriptReply<Vector> out, Vector dir, Vector, Quat orient) {
  out = MathSandwich(MathQuatUnit(orient), dir, orient.GetConjugate());
}

// Undoes WorldSpaceToAnySpace: the conjugate changes sides, and the origin is added after the
// turn.
void MathFunctions::AnySpaceToWorldSpace(ScriptReply<Vector> out, Vector pos, Quat orient, Vector local) {
  out = pos + MathSandwich(MathQuatUnit(orient).GetConjugate(), local, orient);
}

// The same calculation as AnySpaceToWorldSpace under a second script name; a change to one belongs
// in the other as well.
void MathFunctions::World(ScriptReply<Vector> out, Vector pos, Quat orient, Vector local) {
  out = pos + MathSandwich(MathQuatUnit(orient).GetConjugate(), local, orient);
}

void MathFunctions::AnySpaceToWorldDirection(ScriptReply<Vector> out, Vector, Quat orient, Vector local) {
  out = MathSandwich(MathQuatUnit(orient).GetConjugate(), local, orient);
}

// Equals AnySpaceToWorldDirection without the unused position.
void MathFunctions::WorldDir(ScriptReply<Vector> out, Quat orient, Vector local) {
  out = MathSandwich(MathQuatUnit(orient).GetConjugate(), local, orient);
}

void MathFunctions::AnySpaceFromWorldSpace(ScriptReply<Vector> out, Vector pos, Quat orient, Vector world) {
  Vector r;
  // The sibling takes world first, so the arguments change places. Position and direction are both
  // vectors, and a mix-up would compile.
  HANDLER_CALL_FOR(r, kWorldSpaceToAnySpace, world, pos, orient);
  out = r;
}

void MathFunctions::AnySpaceDirectionFromWorldSpace(ScriptReply<Vector> out, Vector pos, Quat orient, Vector dir) {
  Vector r;
  HANDLER_CALL_FOR(r, kWorldDirectionToAnySpace, dir, pos, orient);
  out = r;
}

void MathFunctions::QuatDot(ScriptReply<float> out, Quat q1, Quat q2) {
  // Sums in the order y, x, z, w, the order of MathDot with w last.
  out = q1.y * q2.y + q1.x * q2.x + q1.z * q2.z + q1.w * q2.w;
}

// The sum is not normalised, and neither are the results of QuatSub and QuatProductReal; a caller
// that wants a rotation has to do that.
void MathFunctions::QuatAdd(ScriptReply<Quat> out, Quat q1, Quat q2) {
  out = Quat(q1.x + q2.x, q1.y + q2.y, q1.z + q2.z, q1.w + q2.w);
}

void MathFunctions::QuatSub(ScriptReply<Quat> out, Quat q1, Quat q2) {
  out = Quat(q1.x - q2.x, q1.y - q2.y, q1.z - q2.z, q1.w - q2.w);
}

void MathFunctions::QuatProductReal(ScriptReply<Quat> out, Quat q1, float n) { out = MathQuatScale(q1, n); }

// Compares the components, not the rotations: q and -q turn alike but count as different. The
// comparison is strict, so an epsilon of 0 is never met.
void MathFunctions::CompareQuaternions(ScriptReply<bool> out, Quat a, Quat b, float epsilon) {
  out = std::fabs(a.x - b.x) < epsilon && std::fabs(a.y - b.y) < epsilon && std::fabs(a.z - b.z) < epsilon &&
        std::fabs(a.w - b.w) < epsilon;
}

void MathFunctions::ExtrapolationVector(ScriptReply<Vector> out, Vector s1, Vector s2, float t1, float t2, float t) {
  // Equal sample times (zero or not) have no slope: the first sample.
  if (t1 == t2) {
    out = s1;
    return;
  }
  // The factor is 0 at t2 and 1 at t1, so both samples are hit exactly in formula, and times
  // outside the pair continue the line.
  out = s2 + MathScale(s1 - s2, (t - t2) / (t1 - t2));
}

// Pairs the entries by index over the length of l1, so l2 has to be at least as long.
void MathFunctions::ExtrapolationVectorList(ScriptReply<ScriptList<Vector>> out, ScriptList<Vector> l1,
                                            ScriptList<Vector> l2, float t1, float t2, float t) {
  ScriptFunctionLocal<ScriptList<Vector>> result;
  for (int32_t i = 0; i < l1.Size(); ++i) {
    Vector v;
    HANDLER_CALL_FOR(v, kExtrapolationVector, l1[i].Get(), l2[i].Get(), t1, t2, t);
    result.Get().PushBack(v);
  }
  out = result.Get();
}

void MathFunctions::ExtrapolationQuaternion(ScriptReply<Quat> out, Quat q1, Quat q2, float t1, float t2, float t) {
  if (t1 == t2) {
    out = q1;
    return;
  }
  // The fraction runs from t1 to t2, the reverse of the vector version, because Slerp starts at
  // q1: with times 1 and 3, t = 2 gives 0.5.
  out = MathQuatNormalize(Quat::Slerp(q1, q2, (t - t1) / (t2 - t1)));
}

// Answers the index of the first sample of the pair to use; the partner is the next one. times
// must ascend.
void MathFunctions::NetworkExtrapolationDataSelectionIndex(ScriptReply<int32_t> out, ScriptList<float> times,
                                                           float t) {
  const int32_t n = times.Size();
  // Under two samples there is no pair: the first.
  if (n < 2) {
    out = 0;
    return;
  }
  // Past the newest sample the last pair is used, so the callers extrapolate from the latest
  // movement: {0, 1, 2, 3} with t = 5 gives 2.
  if (times[n - 1].Get() <= t) {
    out = n - 2;
    return;
  }
  if (times[0].Get() > t) {
    out = 0;
    return;
  }
  // Stops at the pair around t: {0, 1, 2, 3} with t = 1.5 gives 1. The newest time is known to be
  // above t here, so i + 1 is a valid index afterwards.
  int32_t i = 0;
  while (i + 1 < n && times[i + 1].Get() < t) ++i;
  out = i;
}

// The history members below take the one sample of a short history (or
// nothing when it is empty) instead of reading past it.
void MathFunctions::NetworkExtrapolationVector(ScriptReply<Vector> out, ScriptList<Vector> values,
                                               ScriptList<float> times, float t) {
  // values and times run in parallel, one time per value. The index found comes from times alone,
  // so values must not be the shorter list.
  if (values.Size() < 2 || times.Size() < 2) {
    out = values.Size() > 0 ? values[0].Get() : Vector();
    return;
  }
  int32_t i = 0;
  HANDLER_CALL_FOR(i, kNetworkExtrapolationDataSelectionIndex, times, t);
  Vector r;
  HANDLER_CALL_FOR(r, kExtrapolationVector, values[i].Get(), values[i + 1].Get(), times[i].Get(),
                   times[i + 1].Get(), t);
  out = r;
}

// Takes the pair's index from the caller, so several histories with the same times need only one
// search.
void MathFunctions::NetworkExtrapolationVectorWithIndex(ScriptReply<Vector> out, ScriptList<Vector> values,
                                                        ScriptList<float> times, float t, int32_t i) {
  // Refuses an index whose pair does not lie fully inside both lists, and answers the oldest
  // sample instead.
  if (i < 0 || i + 1 >= values.Size() || i + 1 >= times.Size()) {
    out = values.Size() > 0 ? values[0].Get() : Vector();
    return;
  }
  Vector r;
  HANDLER_CALL_FOR(r, kExtrapolationVector, values[i].Get(), values[i + 1].Get(), times[i].Get(),
                   times[i + 1].Get(), t);
  out = r;
}

void MathFunctions::NetworkExtrapolationVectorList(ScriptReply<ScriptList<Vector>> out,
                                                   ScriptList<ScriptList<Vector>> values, ScriptList<float> times,
                                                   float t) {
  // A history of one row answers that row unchanged, and an empty one answers an empty list.
  if (values.Size() < 2 || times.Size() < 2) {
    ScriptFunctionLocal<ScriptList<Vector>> only;
    if (values.Size() > 0) only = values[0].Get();
    out = only.Get();
    return;
  }
  int32_t i = 0;
  HANDLER_CALL_FOR(i, kNetworkExtrapolationDataSelectionIndex, times, t);
  ScriptFunctionLocal<ScriptList<Vector>> first;
  ScriptFunctionLocal<ScriptList<Vector>> second;
  ScriptFunctionLocal<ScriptList<Vector>> result;
  first = values[i].Get();
  second = values[i + 1].Get();
  // The two rows are matched entry by entry over the length of the first, so the second may not be
  // shorter.
  for (int32_t j = 0; j < first.Get().Size(); ++j) {
    Vector v;
    HANDLER_CALL_FOR(v, kExtrapolationVector, first.Get()[j].Get(), second.Get()[j].Get(), times[i].Get(),
                     times[i + 1].Get(), t);
    result.Get().PushBack(v);
  }
  out = result.Get();
}

void MathFunctions::NetworkExtrapolationQuaternion(ScriptReply<Quat> out, ScriptList<Quat> values,
                                                   ScriptList<float> times, float t) {
  if (values.Size() < 2 || times.Size() < 2) {
    // Without samples the answer is the identity, which is a valid orientation, where the vector
    // version answers a zero vector.
    out = values.Size() > 0 ? values[0].Get() : Quat::Identity();
    return;
  }
  int32_t i = 0;
  HANDLER_CALL_FOR(i, kNetworkExtrapolationDataSelectionIndex, times, t);
  Quat r;
  HANDLER_CALL_FOR(r, kExtrapolationQuaternion, values[i].Get(), values[i + 1].Get(), times[i].Get(),
                   times[i + 1].Get(), t);
  out = r;
}

void MathFunctions::NetworkExtrapolationQuaternionWithIndex(ScriptReply<Quat> out, ScriptList<Quat> values,
                                                            ScriptList<float> times, float t, int32_t i) {
  // The same bounds rule as the vector version, with the identity for an empty history.
  if (i < 0 || i + 1 >= values.Size() || i + 1 >= times.Size()) {
    out = values.Size() > 0 ? values[0].Get() : Quat::Identity();
    return;
  }
  Quat r;
  HANDLER_CALL_FOR(r, kExtrapolationQuaternion, values[i].Get(), values[i + 1].Get(), times[i].Get(),
                   times[i + 1].Get(), t);
  out = r;
}

void MathFunctions::NetworkExtrapolationQuaternionList(ScriptReply<ScriptList<Quat>> out,
                                                       ScriptList<ScriptList<Quat>> values, ScriptList<float> times,
                                                       float t) {
  if (values.Size() < 2 || times.Size() < 2) {
    ScriptFunctionLocal<ScriptList<Quat>> only;
    if (values.Size() > 0) only = values[0].Get();
    out = only.Get();
    return;
  }
  int32_t i = 0;
  HANDLER_CALL_FOR(i, kNetworkExtrapolationDataSelectionIndex, times, t);
  // Holds both rows of the chosen pair in locals, so the loop looks up the outer list only once
  // for each.
  ScriptFunctionLocal<ScriptList<Quat>> first;
  ScriptFunctionLocal<ScriptList<Quat>> second;
  ScriptFunctionLocal<ScriptList<Quat>> result;
  first = values[i].Get();
  second = values[i + 1].Get();
  for (int32_t j = 0; j < first.Get().Size(); ++j) {
    Quat q;
    HANDLER_CALL_FOR(q, kExtrapolationQuaternion, first.Get()[j].Get(), second.Get()[j].Get(), times[i].Get(),
                     times[i + 1].Get(), t);
    result.Get().PushBack(q);
  }
  out = result.Get();
}


const ScriptLocalDecl kvclampLocals[] = {{"nlength", "number"}};
const ScriptLocalDecl kCalcSignedAngleNumberLocals[] = {{"ndelta", "number"}};
const ScriptLocalDecl kClosestPointToLineSegmentLocals[] = {{"vdirection", "vector"}, {"nparm", "number"}};
const ScriptLocalDecl kClosestPointToLineSegmentAltLocals[] = {{"nparm", "number"}};
const ScriptLocalDecl kClosestPointToLineSegmentSpatialLocals[] = {
    {"vdirection", "vector"}, {"nlength", "number"}, {"nparm", "number"}};
const ScriptLocalDecl kToAngleAxisLocals[] = {{"result", "AngleAxisStruct"}};
const ScriptLocalDecl kOrientPowerLocals[] = {{"temp", "AngleAxisStruct"}};
// Shared by the three functions that build a quaternion from one direction.
const ScriptLocalDecl kQuaternionForAxisLocals[] = {{"q", "quaternion"}, {"v", "vector"}};
const ScriptLocalDecl kVectorPlaneIntersectionLocals[] = {{"t", "number"}};
const ScriptLocalDecl kToPolarXZLocals[] = {{"nlength", "number"}};
const ScriptLocalDecl kToHeadingLocals[] = {{"dir", "vector"}};
// Shared by OrientToPitch, OrientToHeading and OrientToRoll, whose bodies come from one macro.
const ScriptLocalDecl kOrientToAxisLocals[] = {{"angleaxis", "AngleAxisStruct"}};
const ScriptLocalDecl kMapToIntervalLocals[] = {{"n", "number"}, {"nrealstart", "number"}, {"nrealend", "number"}};
const ScriptLocalDecl kfmodLocals[] = {
    {"nrange", "number"}, {"nfactor", "number"}, {"nfraction", "number"}, {"nmod", "number"}};
const ScriptLocalDecl kExtrapolationVectorListLocals[] = {{"vresult", "list(vector)"}, {"i", "integer"}};
const ScriptLocalDecl kExtrapolationQuaternionLocals[] = {{"vresult", "quaternion"}, {"ndesiredtimescale", "number"}};
const ScriptLocalDecl kSelectionIndexLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kSelectionLocals[] = {{"iselectionindex", "integer"}};
const ScriptLocalDecl kNetworkVectorListLocals[] = {{"i", "integer"},
                                                   {"iselectionindex", "integer"},
                                                   {"vdataone", "list(vector)"},
                                                   {"vdatatwo", "list(vector)"},
                                                   {"vresultlist", "list(vector)"}};
const ScriptLocalDecl kNetworkQuaternionListLocals[] = {{"i", "integer"},
                                                       {"iselectionindex", "integer"},
                                                       {"qdataone", "list(quaternion)"},
                                                       {"qdatatwo", "list(quaternion)"},
                                                       {"qresultlist", "list(quaternion)"}};
// Serves both LinearDampNumber and LinearDampSignedAngle, so an edit changes both registrations.
const ScriptLocalDecl kLinearDampLocals[] = {{"ndist", "number"}};
const ScriptLocalDecl kLinearDampVectorLocals[] = {{"vdist", "vector"}, {"ndist", "number"}};
const ScriptLocalDecl kDistDampVectorLocals[] = {{"vdist", "vector"}};
const ScriptLocalDecl kCalcProjectileAngleLocals[] = {{"nx2", "number"}, {"nv2", "number"}, {"nv4", "number"},
                                                      {"nt1", "number"}, {"nt2", "number"}, {"nt3", "number"},
                                                      {"nt4", "number"}};
const ScriptLocalDecl kCanProjectileReachLocals[] = {
    {"nx2", "number"}, {"nv2", "number"}, {"nv4", "number"}, {"nt1", "number"}};
const ScriptLocalDecl kTransformAngleLocals[] = {{"nresangle", "number"}};
const ScriptLocalDecl kClosestPointOnLineLocals[] = {{"vresult", "vector"}, {"nlength", "number"}, {"u", "number"}};
const ScriptLocalDecl kGetRotationVectorLocals[] = {
    {"vrotvec", "vector"}, {"vmytarget", "vector"}, {"vtmp", "vector"}, {"nangle", "number"}};
const ScriptLocalDecl kCompareQuaternionsLocals[] = {{"treturnval", "truth"}};
const ScriptLocalDecl kPowerSmoothLocals[] = {{"nretval", "number"}, {"nmyval", "number"}};
const ScriptLocalDecl kInversePowerSmoothLocals[] = {
    {"nretval", "number"}, {"nmyval", "number"}, {"ninvpower", "number"}, {"ninvinitpower", "number"},
    {"nval1", "number"},   {"nval2", "number"},  {"ntmp1", "number"},     {"ntmp2", "number"}};
const ScriptLocalDecl kProjectVectorLocals[] = {{"new_dir", "vector"}};
const ScriptLocalDecl kProjectHorizontalVectorLocals[] = {{"temp", "vector"}, {"new_dir", "vector"}};

}  // namespace mathlib

// Lists the functions by position, 0 to 78, with the root block last. Each locals table has to
// stand beside the function it describes, and an entry inserted in the middle shifts the numbers
// of all those after it.
Script* RegisterMathLibScript(int moduleIndex) {
  using namespace mathlib;
  return RegisterScriptModule<MathLib>(
      ScriptModuleHeader("MathLib", moduleIndex).Base("Node").Library(),
      {
          Function(kvclamp, kvclampLocals),                                                        // 0
          Function(kCalcAngleVector),                                                              // 1
          Function(kCalcSignedAngleVector),                                                        // 2
          Function(kCalcSignedAngleNumber, kCalcSignedAngleNumberLocals),                          // 3
          Function(kNormalizeAngle),                                                               // 4
          Function(kCalcDistVector),                                                               // 5
          Function(kParameterPointOnLine),                                                         // 6
          Function(kProjectPointOnLine),                                                           // 7
          Function(kClosestPointToLineSegment, kClosestPointToLineSegmentLocals),                  // 8
          Function(kClosestPointToLineSegment_alt, kClosestPointToLineSegmentAltLocals),           // 9
          Function(kClosestPointToLineSegmentSpatial, kClosestPointToLineSegmentSpatialLocals),    // 10
          Function(kOrientSubtraction),                                                            // 11
          Function(kToAngleAxis, kToAngleAxisLocals),                                              // 12
          Function(kOrientPower, kOrientPowerLocals),                                              // 13
          Function(kGetQuaternionForZAxis, kQuaternionForAxisLocals),                              // 14
          Function(kGetQuaternionForYAxis, kQuaternionForAxisLocals),                              // 15
          Function(kGetQuaternionForVector, kQuaternionForAxisLocals),                             // 16
          Function(kRotateVector),                                                                 // 17
          Function(kVectorPlaneIntersection, kVectorPlaneIntersectionLocals),                      // 18
          Function(kAnySpaceFromWorldSpace),                                                       // 19
          Function(kAnySpaceDirectionFromWorldSpace),                                              // 20
          Function(kWorldSpaceToAnySpace),                                                         // 21
          Function(kWorldDirectionToAnySpace),                                                     // 22
          Function(kAnySpaceToWorldSpace),                                                         // 23
          Function(kAnySpaceToWorldDirection),                                                     // 24
          Function(kToPolarXZ, kToPolarXZLocals),                                                  // 25
          Function(kFromPolarXZ),                                                                  // 26
          Function(kToHeading, kToHeadingLocals),                                                  // 27
          Function(kToDirection),                                                                  // 28
          Function(kOrientToPitch, kOrientToAxisLocals),                                           // 29
          Function(kOrientToHeading, kOrientToAxisLocals),                                         // 30
          Function(kOrientToRoll, kOrientToAxisLocals),                                            // 31
          Function(kSignNum),                                                                      // 32
          Function(kSignInt),                                                                      // 33
          Function(kMinInt),                                                                       // 34
          Function(kMinNum),                                                                       // 35
          Function(ksqr),                                                                          // 36
          Function(kMapToInterval, kMapToIntervalLocals),                                          // 37
          Function(kMapIntervalToInterval),                                                        // 38
          Function(kMapIntervalToIntervalNoClamp),                                                 // 39
          Function(kfmod, kfmodLocals),                                                            // 40
          Function(kInterpolateNumber),                                                            // 41
          Function(kInterpolateVector),                                                            // 42
          Function(kExtrapolationNumber),                                                          // 43
          Function(kExtrapolationVector),                                                          // 44
          Function(kExtrapolationVectorList, kExtrapolationVectorListLocals),                      // 45
          Function(kExtrapolationQuaternion, kExtrapolationQuaternionLocals),                      // 46
          Function(kQuatDot),                                                                      // 47
          Function(kQuatAdd),                                                                      // 48
          Function(kQuatSub),                                                                      // 49
          Function(kQuatProductReal),                                                              // 50
          Function(kNetworkExtrapolationDataSelectionIndex, kSelectionIndexLocals),                // 51
          Function(kNetworkExtrapolationVector, kSelectionLocals),                                 // 52
          Function(kNetworkExtrapolationVectorWithIndex),                                          // 53
          Function(kNetworkExtrapolationVectorList, kNetworkVectorListLocals),                     // 54
          Function(kNetworkExtrapolationQuaternion, kSelectionLocals),                             // 55
          Function(kNetworkExtrapolationQuaternionWithIndex),                                      // 56
          Function(kNetworkExtrapolationQuaternionList, kNetworkQuaternionListLocals),             // 57
          Function(kLinearDampNumber, kLinearDampLocals),                                          // 58
          Function(kLinearDampNumber2),                                                            // 59
          Function(kLinearDampSignedAngle, kLinearDampLocals),                                     // 60
          Function(kLinearDampVector, kLinearDampVectorLocals),                                    // 61
          Function(kDistDampVector, kDistDampVectorLocals),                                        // 62
          Function(kCalcProjectileAngle, kCalcProjectileAngleLocals),                              // 63
          Function(kCanProjectileReach, kCanProjectileReachLocals),                                // 64
          Function(kDegToRad),                                                                     // 65
          Function(kRadToDeg),                                                                     // 66
          Function(kTransformAngle, kTransformAngleLocals),                                        // 67
          Function(kClosestPointOnLine, kClosestPointOnLineLocals),                                // 68
          Function(kGetRotationVector, kGetRotationVectorLocals),                                  // 69
          Function(kNoY),                                                                          // 70
          Function(kWorld),                                                                        // 71
          Function(kWorldDir),                                                                     // 72
          Function(kInsideInterval),                                                               // 73
          Function(kCompareQuaternions, kCompareQuaternionsLocals),                                // 74
          Function(kPowerSmooth, kPowerSmoothLocals),                                              // 75
          Function(kInversePowerSmooth, kInversePowerSmoothLocals),                                // 76
          Function(kProjectVector, kProjectVectorLocals),                                          // 77
          Function(kProjectHorizontalVector, kProjectHorizontalVectorLocals),                      // 78
          RootBlock<SharedRoot<MathLib>>(),                                                        // 79
      });
}
