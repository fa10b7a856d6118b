/*
 * Checks the maths types against independent references and hand-worked values: scalars,
 * quaternions, row-vector matrices, poses, boxes, planes and packed colours. The near-comparison
 * helpers and the seeded RandomValues generator serve the property tests, which compare two routes
 * to one result, such as a quaternion rotation against its matrix. Much of the file fixes
 * conventions that callers depend on: products apply the left operand first, translation sits in
 * elements 12 to 14, and boxes exclude their minimum. A tolerance of zero marks results that must
 * agree exactly.
 */
#include "libs/toolbox/mathvalues.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "tests/support/logcapture.h"

namespace {

// An absolute tolerance per component, so tests with large coordinates or long calculations pass a
// wider one.
constexpr float kTol = 1e-4f;

// Each test supplies its own seed, so a failing sequence comes back on the next run with the same
// standard library.
class RandomValues {
public:
  explicit RandomValues(unsigned seed) : m_engine(seed) {}
  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_engine); }
  Vector RandomVector(float range = 10.0f) {
    return Vector(Uniform(-range, range), Uniform(-range, range), Uniform(-range, range));
  }
  // Not normalised on purpose: every rotation must normalise for itself.
  Quat RandomQuat() {
    Quat q;
    // Rejects quaternions shorter than 0.1, whose normalisation would magnify rounding errors or
    // divide by zero.
    do {
      q = Quat(Uniform(-2, 2), Uniform(-2, 2), Uniform(-2, 2), Uniform(-2, 2));
    } while (q.LengthSquared() < 0.01f);
    return q;
  }

private:
  std::mt19937 m_engine;
};

void ExpectVectorNear(const Vector& a, const Vector& b, float tol = kTol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Compares signs too. Since q and -q are the same rotation, a caller that only cares about the
// rotation must first choose the matching sign.
void ExpectVectorNear(const Quat& a, const Quat& b, float tol = kTol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
  EXPECT_NEAR(a.w, b.w, tol);
}

void ExpectVectorNear(const Matrix44& a, const Matrix44& b, float tol = kTol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// conj(q^) (v, 0) q^ written out with the Hamilton product, the reference the
// optimised rotation and the matrices are checked against.
Vector ReferenceRotate(const Quat& q, const Vector& v) {
  // Scaling to unit length first makes the conjugate equal to the inverse, which the sandwich
  // product relies on.
  const Quat u = q * (1.0f / std::sqrt(q.LengthSquared()));
  const Quat r = u.GetConjugate() * Quat(v.x, v.y, v.z, 0.0f) * u;
  return Vector(r.x, r.y, r.z);
}

Matrix44 RotationZ(float a) {
  Matrix44 m;
  m.MakeRotationZ(a);
  return m;
}

// ------------------------------------------------------------------ scalars

TEST(MathScalar, SqrtOfNegativeWarnsAndYieldsZero) {
  LogCapture capture;
  EXPECT_EQ(Sqrt(-1.0f), 0.0f);
  ASSERT_EQ(capture.Warnings().size(), 1u);
  EXPECT_EQ(capture.Warnings()[0].text, "Invalid Sqrt argument");
  EXPECT_EQ(Sqrt(4.0f), 2.0f);
}

// A zero length must yield zeros instead of a division by zero, and without a warning. The
// ordinary case is (3, 0, 4), whose length 5 gives (0.6, 0, 0.8).
TEST(MathScalar, ZeroLengthNormalisesToZero) {
  LogCapture capture;
  EXPECT_EQ(Vector().GetNormalized(), Vector(0, 0, 0));
  EXPECT_EQ(Quat(0, 0, 0, 0).GetNormalized(), Quat(0, 0, 0, 0));
  EXPECT_TRUE(capture.Warnings().empty());
  ExpectVectorNear(Vector(3, 0, 4).GetNormalized(), Vector(0.6f, 0, 0.8f), 1e-6f);
}

// Rounding can push a cosine just past 1, where the standard arc functions return NaN. Clamping
// gives the value at the nearest end of the range instead.
TEST(MathScalar, ArcFunctionsClampTheirArgument) {
  EXPECT_EQ(ASin(1.0000001f), ASin(1.0f));
  EXPECT_EQ(ACos(-1.5f), ACos(-1.0f));
  EXPECT_FALSE(std::isnan(ACos(2.0f)));
}

// ------------------------------------------------------------------ quaternions

TEST(MathQuat, RotationEqualsConjugateSandwichAndRowVectorMatrix) {
  RandomValues rnd(1);
  for (int i = 0; i < 500; ++i) {
    const Quat q = rnd.RandomQuat();
    const Vector v = rnd.RandomVector();
    const Vector expected = ReferenceRotate(q, v);
    Matrix44 r;
    r.MakeRotationQuat(q);
    ExpectVectorNear(q.Rotate(v), expected, 1e-3f);
    ExpectVectorNear(r.TransformDirection(v), expected, 1e-3f);
  }
}

TEST(MathQuat, ConventionMatchesTheMatrixRotations) {
  // RotationZ(a) maps (1, 0, 0) to (cos a, sin a, 0) and corresponds to the
  // quaternion (0, 0, -sin(a/2), cos(a/2)): the reverse of the q v conj(q)
  // convention.
  const float a = 0.7f;
  ExpectVectorNear(RotationZ(a).TransformDirection(Vector(1, 0, 0)), Vector(std::cos(a), std::sin(a), 0));
  const Quat q = Quat::FromMatrix(RotationZ(a));
  ExpectVectorNear(q, Quat(0, 0, -std::sin(a / 2), std::cos(a / 2)));
  ExpectVectorNear(q.Rotate(Vector(1, 0, 0)), Vector(std::cos(a), std::sin(a), 0));
}

// Both products read left to right: a * b rotates by a and then by b, and the matrix of a * b
// equals the matrix of a times the matrix of b.
TEST(MathQuat, ProductAppliesLeftOperandFirst) {
  RandomValues rnd(2);
  for (int i = 0; i < 200; ++i) {
    const Quat a = rnd.RandomQuat().GetNormalized();
    const Quat b = rnd.RandomQuat().GetNormalized();
    const Vector v = rnd.RandomVector();
    ExpectVectorNear((a * b).Rotate(v), b.Rotate(a.Rotate(v)), 1e-3f);
    Matrix44 ma, mb, mab;
    ma.MakeRotationQuat(a);
    mb.MakeRotationQuat(b);
    mab.MakeRotationQuat(a * b);
    ExpectVectorNear(ma * mb, mab, 1e-4f);
  }
}

TEST(MathQuat, FromMatrixInvertsMakeRotationQuatInEveryBranch) {
  RandomValues rnd(3);
  // A half turn has w = 0 and a 3x3 trace of -1, so w cannot be used as a divisor and the largest
  // of x, y and z must be recovered first.
  std::vector<Quat> cases = {Quat(1, 0, 0, 0), Quat(0, 1, 0, 0), Quat(0, 0, 1, 0),      // half turns:
                             Quat(0.6f, 0.8f, 0, 0), Quat(0, 0.6f, 0.8f, 0.0f)};  // non-trace branches
  for (int i = 0; i < 500; ++i) cases.push_back(rnd.RandomQuat());
  for (const Quat& q : cases) {
    Matrix44 m;
    m.MakeRotationQuat(q);
    const Quat back = Quat::FromMatrix(m);
    const Quat unit = q.GetNormalized();
    // The matrix is the same for q and -q, so either may come back. A negative dot product means
    // the other sign was returned.
    const Quat expected = back.Dot(unit) < 0.0f ? -unit : unit;
    ExpectVectorNear(back, expected, 1e-3f);
    ExpectVectorNear(m.GetRotationQuat(), back, 0.0f);
  }
}

TEST(MathQuat, FromRotationArc) {
  // Opposite and parallel directions fall back to the identity.
  EXPECT_EQ(Quat::FromRotationArc(Vector(1, 0, 0), Vector(-1, 0, 0)), Quat());
  // Lengths 2 and 5 make the point that only the directions count.
  EXPECT_EQ(Quat::FromRotationArc(Vector(0, 2, 0), Vector(0, 5, 0)), Quat());
  // Perpendicular unit vectors: a quarter turn mapping a onto b.
  const Quat q = Quat::FromRotationArc(Vector(1, 0, 0), Vector(0, 1, 0));
  float angle;
  Vector4 axis;
  q.ToAxisAngle(angle, axis);
  EXPECT_NEAR(angle, kPi / 2, 1e-5f);
  ExpectVectorNear(q.Rotate(Vector(1, 0, 0)), Vector(0, 1, 0), 1e-6f);
  // Random, including obtuse angles (the pi - angle branch).
  RandomValues rnd(4);
  for (int i = 0; i < 300; ++i) {
    const Vector a = rnd.RandomVector(), b = rnd.RandomVector();
    // Nearly parallel or opposite pairs have no well-defined axis, and the fallback to the
    // identity would not map a onto b.
    if (a.Cross(b).Length() < 0.01f) continue;
    ExpectVectorNear(Quat::FromRotationArc(a, b).Rotate(a.GetNormalized()), b.GetNormalized(), 1e-3f);
  }
}

TEST(MathQuat, Slerp) {
  const Quat a = Quat();
  const Quat b = Quat::FromMatrix(RotationZ(1.0f));
  ExpectVectorNear(Quat::Slerp(a, b, 0.0f), a, 1e-6f);
  ExpectVectorNear(Quat::Slerp(a, b, 1.0f), b, 1e-6f);
  ExpectVectorNear(Quat::Slerp(a, b, 0.5f), Quat::FromMatrix(RotationZ(0.5f)), 1e-5f);
  // Negative dot product: interpolates toward -b.
  ExpectVectorNear(Quat::Slerp(a, -b, 1.0f), b, 1e-6f);
  ExpectVectorNear(Quat::Slerp(a, -b, 0.5f), Quat::FromMatrix(RotationZ(0.5f)), 1e-5f);
  // Nearly equal: plain linear weights, not normalised.
  const Quat c = Quat::FromMatrix(RotationZ(0.1f));
  // The angle between the two is so small that the weights are plain 0.5 and 0.5. The midpoint of
  // a chord lies inside the unit sphere, so the length falls below 1.
  const Quat lin = Quat::Slerp(a, c, 0.5f);
  ExpectVectorNear(lin, Quat(0.5f * c.x, 0.5f * c.y, 0.5f * c.z, 0.5f + 0.5f * c.w), 0.0f);
  EXPECT_LT(lin.Length(), 1.0f);
  // Not normalised at t = 0.
  const Quat big = Quat(0, 0, 0, 3);
  // At t = 0 the first operand comes back with its length of 3 intact, so callers that need a unit
  // quaternion must normalise it themselves.
  ExpectVectorNear(Quat::Slerp(big, b, 0.0f), big, 1e-6f);
}

TEST(MathQuat, EulerAnglesBranches) {
  // General branch about one axis; the quaternion angles carry the
  // quaternion's own sign.
  const Quat qx(std::sin(0.2f), 0, 0, std::cos(0.2f));
  ExpectVectorNear(qx.GetEulerAngles(), Vector(0.4f, 0, 0), 1e-5f);
  const Quat qz(0, 0, std::sin(0.3f), std::cos(0.3f));
  ExpectVectorNear(qz.GetEulerAngles(), Vector(0, 0, 0.6f), 1e-5f);
  // t = xz + wy just below 0.4999 uses the general formulas, above it the
  // singular branch with y = pi/2.
  const float below = std::asin(2 * 0.4998f), above = std::asin(2 * 0.49995f);
  const Quat qb(0, std::sin(below / 2), 0, std::cos(below / 2));
  const Quat qa(0, std::sin(above / 2), 0, std::cos(above / 2));
  ExpectVectorNear(qb.GetEulerAngles(), Vector(0, below, 0), 1e-4f);
  // The true angle here is about 1.5567, yet the singular branch reports pi/2, about 1.5708. The
  // tight tolerance tells the two apart.
  ExpectVectorNear(qa.GetEulerAngles(), Vector(0, kPi / 2, 0), 1e-6f);
  const Quat down(0, -std::sin(above / 2), 0, std::cos(above / 2));
  ExpectVectorNear(down.GetEulerAngles(), Vector(0, -kPi / 2, 0), 1e-6f);
}

TEST(MathQuat, ToAxisAngle) {
  // The starting values are ones the function must overwrite. The identity has no axis of its own,
  // so x is returned with angle 0.
  float angle = -1;
  Vector4 axis(9, 9, 9, 9);
  Quat().ToAxisAngle(angle, axis);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(axis, Vector4(1, 0, 0, 0));
  Quat(0, std::sin(0.5f), 0, std::cos(0.5f)).ToAxisAngle(angle, axis);
  EXPECT_NEAR(angle, 1.0f, 1e-5f);
  EXPECT_NEAR(axis.y, 1.0f, 1e-5f);
}

// ------------------------------------------------------------------ matrices

TEST(MathMatrix, RowVectorConventions) {
  Matrix44 t;
  t.MakeTranslation(1, 2, 3);
  // Vectors are rows multiplied from the left, so translation occupies the last row, elements 12
  // to 14.
  EXPECT_EQ(t.m[12], 1.0f);
  EXPECT_EQ(t.m[13], 2.0f);
  EXPECT_EQ(t.m[14], 3.0f);
  ExpectVectorNear(t.TransformPoint(Vector(1, 1, 1)), Vector(2, 3, 4), 0.0f);
  // A direction ignores translation, unlike the point above.
  ExpectVectorNear(t.TransformDirection(Vector(1, 1, 1)), Vector(1, 1, 1), 0.0f);
  // A * B applies A first: rotate (1, 0, 0) to (0, 1, 0), then move by x.
  ExpectVectorNear((RotationZ(kPi / 2) * t).TransformPoint(Vector(1, 0, 0)), Vector(1, 3, 3), 1e-6f);
  // In the other order (1, 0, 0) first moves to (2, 2, 3), and the quarter turn then maps (x, y)
  // to (-y, x), giving (-2, 2, 3).
  ExpectVectorNear((t * RotationZ(kPi / 2)).TransformPoint(Vector(1, 0, 0)), Vector(-2, 2, 3), 1e-6f);
  // Euler order Z, then Y, then X; RotateX appends.
  const Vector e(0.3f, -0.4f, 0.5f);
  Matrix44 euler, rx, ry;
  euler.MakeRotationEuler(e);
  rx.MakeRotationX(e.x);
  ry.MakeRotationY(e.y);
  ExpectVectorNear(euler, RotationZ(e.z) * ry * rx, 0.0f);
  Matrix44 appended = RotationZ(e.z);
  // Each call multiplies on the right, so the new rotation acts after those already in the matrix.
  // The result must match the Euler matrix bit for bit up to the sign of zero.
  appended.RotateY(e.y);
  appended.RotateX(e.x);
  ExpectVectorNear(appended, euler, 0.0f);
  // Axis rotations turn the right way: y to z about x, z to x about y.
  ExpectVectorNear(rx.TransformDirection(Vector(0, 1, 0)), Vector(0, std::cos(e.x), std::sin(e.x)), 1e-6f);
  ExpectVectorNear(ry.TransformDirection(Vector(0, 0, 1)), Vector(std::sin(e.y), 0, std::cos(e.y)), 1e-6f);
}

TEST(MathMatrix, InvertOrthonormal) {
  Matrix44 t, expected;
  t.MakeTranslation(1, 2, 3);
  t.InvertOrthonormal();
  expected.MakeTranslation(-1, -2, -3);
  EXPECT_EQ(t, expected);
  RandomValues rnd(5);
  for (int i = 0; i < 200; ++i) {
    Matrix44 m;
    m.MakeRotationQuat(rnd.RandomQuat());
    m.SetTranslation(rnd.RandomVector(100));
    const Matrix44 inv = m.GetOrthonormalInverse();
    // The product is checked in both orders. The double inverse gets a wider tolerance because
    // translations of up to 100 magnify rounding errors.
    ExpectVectorNear(m * inv, Matrix44(), 1e-4f);
    ExpectVectorNear(inv * m, Matrix44(), 1e-4f);
    Matrix44 twice = inv;
    twice.InvertOrthonormal();
    ExpectVectorNear(twice, m, 1e-3f);
    ExpectVectorNear(m.GetInverse(), inv, 1e-3f);
  }
}

TEST(MathMatrix, GeneralInverse) {
  RandomValues rnd(6);
  for (int i = 0; i < 100; ++i) {
    Matrix44 m;
    for (float& e : m.m) e = rnd.Uniform(-2, 2);
    for (int d = 0; d < 4; ++d) m.m[5 * d] += 5.0f;  // keep it well conditioned
    ExpectVectorNear(m * m.GetInverse(), Matrix44(), 1e-4f);
  }
  // A zero on the diagonal needs the row swap.
  const float swapped[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // This matrix swaps x and y and is therefore its own inverse; without exchanging rows,
  // elimination would divide by the zero at element 0.
  ExpectVectorNear(Matrix44(swapped).GetInverse(), Matrix44(swapped), 0.0f);
}

TEST(MathMatrix, AffineInverse) {
  RandomValues rnd(7);
  for (int i = 0; i < 100; ++i) {
    // Rotation, non-uniform scale, shear and translation; last column 0 0 0 1.
    Matrix44 turn;
    turn.MakeRotationY(rnd.Uniform(-3, 3));
    Matrix44 m = RotationZ(rnd.Uniform(-3, 3)) * turn;
    // Row r is scaled by about 1 + 0.5 * r, so 1, 1.5 and 2. The random part differs per element,
    // which adds shear, and the result is no longer orthonormal.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m.m[4 * r + c] *= 1.0f + 0.5f * static_cast<float>(r) + rnd.Uniform(-0.2f, 0.2f);
    m.m[4] += rnd.Uniform(-0.5f, 0.5f);
    m.SetTranslation(Vector(rnd.Uniform(-50, 50), rnd.Uniform(-50, 50), rnd.Uniform(-50, 50)));
    // GetAffineInverse is tried on matrices whose last column is 0 0 0 1, and its result must keep
    // that form. The general inverse serves as a second opinion.
    ASSERT_TRUE(m.IsAffine());
    const Matrix44 inv = m.GetAffineInverse();
    EXPECT_TRUE(inv.IsAffine());
    ExpectVectorNear(m * inv, Matrix44(), 1e-4f);
    ExpectVectorNear(inv * m, Matrix44(), 1e-4f);
    ExpectVectorNear(inv, m.GetInverse(), 1e-3f);
  }
  // Exact for a translation; a projection is not affine.
  Matrix44 t;
  t.MakeTranslation(3, -4, 5);
  Matrix44 back;
  back.MakeTranslation(-3, 4, -5);
  EXPECT_EQ(t.GetAffineInverse(), back);
  Matrix44 projection;
  // With element 11 set to 1 and element 15 to 0, w is taken from z, so the last column is no
  // longer 0 0 0 1.
  projection.m[11] = 1.0f;
  projection.m[15] = 0.0f;
  EXPECT_FALSE(projection.IsAffine());
  // A flat 3x3 part has no inverse.
  Matrix44 flat;
  flat.MakeScale(1, 0, 1);
  // A scale of zero in y makes the determinant zero. A matrix is still returned, and the
  // non-finite element is what shows that it cannot be used.
  EXPECT_FALSE(std::isfinite(flat.GetAffineInverse().m[5]));
}

TEST(MathMatrix, EulerAngles) {
  ExpectVectorNear(RotationZ(0.3f).GetEulerAngles(), Vector(0, 0, 0.3f), 1e-6f);
  Matrix44 rx;
  rx.MakeRotationX(-0.6f);
  ExpectVectorNear(rx.GetEulerAngles(), Vector(-0.6f, 0, 0), 1e-6f);
  // m[6] = 1: gimbal branch, y = 0, z from m[1], m[0].
  rx.MakeRotationX(kPi / 2);
  rx.RotateX(0);
  Matrix44 g = rx;
  // Setting the element to exactly 1 forces the gimbal branch regardless of rounding in the sine.
  // Elements 0 and 1 then hold the cosine and sine of the expected z angle, 0.2.
  g.m[6] = 1.0f;
  g.m[0] = std::cos(0.2f);
  g.m[1] = std::sin(0.2f);
  ExpectVectorNear(g.GetEulerAngles(), Vector(kPi / 2, 0, 0.2f), 1e-6f);
}

TEST(MathMatrix, EulerAnglesReadTheYThenXThenZOrder) {
  // GetEulerAngles inverts RotationY * RotationX * RotationZ, which is not
  // the order MakeRotationEuler builds (Z, Y, X).
  RandomValues rnd(8);
  for (int i = 0; i < 100; ++i) {
    // The x angle stays short of pi/2, about 1.57, to avoid the gimbal branch. The others stay
    // inside plus or minus pi, so they come back without wrapping.
    const Vector e(rnd.Uniform(-1.4f, 1.4f), rnd.Uniform(-3, 3), rnd.Uniform(-3, 3));
    Matrix44 rx, ry, rz;
    rx.MakeRotationX(e.x);
    ry.MakeRotationY(e.y);
    rz.MakeRotationZ(e.z);
    ExpectVectorNear((ry * rx * rz).GetEulerAngles(), e, 1e-3f);
  }
}

TEST(MathMatrix, LookDirection) {
  Matrix44 m;
  // The direction becomes row 2 and the up vector row 1, both normalised. A direction along z with
  // up along y is therefore the identity.
  m.MakeLookDirection(Vector(0, 0, 5), Vector(0, 1, 0));
  ExpectVectorNear(m, Matrix44(), 1e-6f);
  m.MakeLookDirection(Vector(1, 0, 0), Vector(0, 2, 0));
  ExpectVectorNear(m.GetRow(2), Vector(1, 0, 0), 1e-6f);
  ExpectVectorNear(m.GetRow(1), Vector(0, 1, 0), 1e-6f);
  // Row 0 is row 1 cross row 2: (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
  ExpectVectorNear(m.GetRow(0), Vector(0, 0, -1), 1e-6f);
  // Up parallel to the direction: the first non-parallel candidate,
  // (up.y, up.x, up.z), is used.
  m.MakeLookDirection(Vector(0, 3, 0), Vector(0, 1, 0));
  ExpectVectorNear(m.GetRow(2), Vector(0, 1, 0), 1e-6f);
  // Swapping x and y of the up vector (0, 1, 0) gives (1, 0, 0), which is perpendicular to the
  // direction and so becomes row 1 unchanged.
  ExpectVectorNear(m.GetRow(1), Vector(1, 0, 0), 1e-6f);
  // A zero direction leaves the matrix as it was.
  Matrix44 before = RotationZ(0.4f);
  Matrix44 after = before;
  after.MakeLookDirection(Vector(), Vector(0, 1, 0));
  EXPECT_EQ(after, before);
  // A zero up vector is parallel to nothing and never accepted: identity.
  after.MakeLookDirection(Vector(1, 0, 0), Vector());
  ExpectVectorNear(after.GetRow(2), Vector(1, 0, 0), 0.0f);
}

TEST(MathMatrix, ObliqueNearPlaneMapsThePlaneToDepthZero) {
  // A left-handed perspective projection, near 1, far 100.
  Matrix44 p;
  // With these planes, elements 10 and 14 are 100/99 and -100/99. Depth z = 1 maps to 0, and z =
  // 100 maps to clip z = 100 with w = 100, a ratio of 1.
  const float n = 1, f = 100;
  p.m[0] = 1.5f;
  p.m[5] = 2.0f;
  p.m[10] = f / (f - n);
  p.m[11] = 1.0f;
  p.m[14] = -n * f / (f - n);
  p.m[15] = 0.0f;
  const Vector4 k(0.2f, -0.1f, 1.0f, -3.0f);  // view-space plane, in front of the eye
  p.SetObliqueNearPlane(k);
  // A point on k (0.2 x - 0.1 y + z = 3) gets clip-space z = 0.
  const Vector4 clip = p.Transform(Vector4(1.0f, 2.0f, 3.0f, 1.0f));
  EXPECT_NEAR(clip.z, 0.0f, 1e-5f);
  // Here w equals the view depth, 3. Were it zero, a clip z of zero would say nothing about the
  // depth after division.
  EXPECT_NE(clip.w, 0.0f);
}

// ------------------------------------------------------------------ poses

TEST(MathPosQuat, MultiplyComposesLikeMatricesAndInverts) {
  RandomValues rnd(7);
  for (int i = 0; i < 200; ++i) {
    const PosQuat self(Vector4(rnd.RandomVector(), 0.5f), rnd.RandomQuat().GetNormalized());
    const PosQuat parent(Vector4(rnd.RandomVector(), 0.25f), rnd.RandomQuat().GetNormalized());
    const PosQuat world = self.Multiply(parent);
    // Multiply applies the pose itself first and its parent second, the same order as the matrix
    // product.
    ExpectVectorNear(world.ToMatrix(), self.ToMatrix() * parent.ToMatrix(), 1e-3f);
    // The w parts of the positions add up, 0.5 + 0.25 = 0.75. The inverse subtracts its own, so
    // the round trip below returns to 0.5.
    EXPECT_NEAR(world.position.w, 0.75f, 1e-5f);
    const PosQuat back = world.Multiply(parent.GetInverse());
    ExpectVectorNear(back.position.GetVector(), self.position.GetVector(), 1e-3f);
    EXPECT_NEAR(back.position.w, self.position.w, 1e-5f);
    ExpectVectorNear(back.rotation, self.rotation, 1e-4f);
    const Vector p = rnd.RandomVector();
    ExpectVectorNear(parent.GetInverse().ToMatrix().TransformPoint(parent.ToMatrix().TransformPoint(p)), p, 1e-3f);
  }
}

TEST(MathPosQuat, Defaults) {
  const PosQuat p;
  EXPECT_EQ(p.position, Vector4(0, 0, 0, 0));
  EXPECT_EQ(p.rotation, Quat(0, 0, 0, 1));
  EXPECT_EQ(p.ToMatrix(), Matrix44());
}

// ------------------------------------------------------------------ boxes

TEST(MathAABB, EmptyBoxAndMerging) {
  // An empty box is inside out: min holds the largest float and max the lowest. The first merge or
  // point then replaces both ends without a special case.
  const AABB empty;
  EXPECT_EQ(empty.min.x, 3.4028235e38f);
  EXPECT_EQ(empty.max.w, -3.4028235e38f);
  EXPECT_FALSE(empty.IsValid());
  const AABB box(Vector4(-1, -2, -3, 0), Vector4(4, 5, 6, 1));
  AABB merged;
  merged.Merge(box);
  EXPECT_EQ(merged.min, box.min);
  EXPECT_EQ(merged.max, box.max);
  EXPECT_TRUE(merged.IsValid());
  AABB point;
  point.ExtendByPoint(Vector4(1, 2, 3, 4));
  EXPECT_EQ(point.min, Vector4(1, 2, 3, 4));
  EXPECT_EQ(point.max, Vector4(1, 2, 3, 4));
}

// Each axis accepts min < p <= max. The point (0, 0.5, 0.5) fails on x alone, while (0.5, 1, 0.5)
// passes because y sits on the maximum.
TEST(MathAABB, ContainsPointExcludesMinIncludesMax) {
  const AABB box(Vector4(0, 0, 0, 0), Vector4(1, 1, 1, 0));
  struct Case {
    Vector p;
    bool inside;
  } cases[] = {{Vector(0, 0, 0), false},       {Vector(1, 1, 1), true},   {Vector(0.5f, 0.5f, 0.5f), true},
               {Vector(0, 0.5f, 0.5f), false}, {Vector(0.5f, 1, 0.5f), true}, {Vector(0.5f, 0.5f, 1.01f), false}};
  for (const Case& c : cases) EXPECT_EQ(box.ContainsPoint(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
  EXPECT_FALSE(box.ContainsBox(box));  // its min corner is not contained
  EXPECT_TRUE(box.ContainsBox(AABB(Vector4(0.1f, 0.1f, 0.1f, 0), Vector4(1, 1, 1, 0))));
}

TEST(MathAABB, CornersAndFaces) {
  const AABB box(Vector4(-1, -2, -3, 0), Vector4(1, 2, 3, 0));
  // Corner 0 is the maximum and corner 7 the minimum. Index 4 switches x to its minimum and index
  // 1 switches z.
  EXPECT_EQ(box.GetCorner(0), Vector(1, 2, 3));
  EXPECT_EQ(box.GetCorner(7), Vector(-1, -2, -3));
  EXPECT_EQ(box.GetCorner(4), Vector(-1, 2, 3));
  EXPECT_EQ(box.GetCorner(1), Vector(1, 2, -3));
  for (int f = 0; f < 6; ++f) {
    int corners[4];
    Plane plane;
    ASSERT_TRUE(box.GetFace(f, corners, plane));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(plane.SignedDistance(box.GetCorner(corners[k])), 0.0f) << f;
    // The origin lies inside this box, so a negative distance from it to a face means that the
    // normal points outward.
    EXPECT_LT(plane.SignedDistance(Vector(0, 0, 0)), 0.0f) << "face " << f << " normal points outward";
    // The corners wind so that the engine's polygon plane faces outward too.
    Vector4 pts[4];
    for (int k = 0; k < 4; ++k) pts[k] = Vector4(box.GetCorner(corners[k]), 1.0f);
    const Plane fromPolygon = Plane::FromPolygon(pts, 4);
    EXPECT_NEAR(fromPolygon.a, plane.a, 1e-6f);
    EXPECT_NEAR(fromPolygon.b, plane.b, 1e-6f);
    EXPECT_NEAR(fromPolygon.c, plane.c, 1e-6f);
    EXPECT_NEAR(fromPolygon.d, plane.d, 1e-6f);
  }
  // Recognisable values show that a face index of 6, one past the last, returns false and leaves
  // both outputs untouched.
  int corners[4] = {9, 9, 9, 9};
  Plane plane(5, 5, 5, 5);
  EXPECT_FALSE(box.GetFace(6, corners, plane));
  EXPECT_EQ(corners[0], 9);
  EXPECT_EQ(plane, Plane(5, 5, 5, 5));
}

TEST(MathAABB, DistanceTransformAndExtrude) {
  const AABB box(Vector4(0, 0, 0, 0), Vector4(2, 2, 2, 0));
  EXPECT_EQ(box.DistanceToPoint(Vector4(1, 1, 1, 0)), 0.0f);
  // The point is 3 beyond the box in x, 4 beyond in y and within it in z, so the distance is 5.
  EXPECT_NEAR(box.DistanceToPoint(Vector4(5, 6, 1, 0)), 5.0f, 1e-6f);
  EXPECT_NEAR(box.GetDiagonalLength(), std::sqrt(12.0f), 1e-6f);
  // Rotating a 2x2x2 box by 45 degrees about z widens it to 2*sqrt(2) in x and y.
  Matrix44 m = RotationZ(kPi / 4);
  m.SetTranslation(Vector(10, 0, 0));
  const AABB t = box.GetTransformed(m);
  const float r = std::sqrt(2.0f);
  EXPECT_NEAR(t.min.x, 10 - r, 1e-5f);
  EXPECT_NEAR(t.max.x, 10 + r, 1e-5f);
  // The expression comes to 0: the box turns about its corner at the origin, and no corner drops
  // below that.
  EXPECT_NEAR(t.min.y, 2 * r / 2 - r, 1e-5f);
  EXPECT_NEAR(t.max.z, 2, 1e-5f);
  // Every transformed corner lies in the transformed box.
  AABB slightlyLarger = t;
  // The lowest corners touch the minimum, which ContainsPoint excludes, so the minimum is moved
  // out slightly before the test.
  slightlyLarger.min -= Vector4(1e-4f, 1e-4f, 1e-4f, 0);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(slightlyLarger.ContainsPoint(m.TransformPoint(box.GetCorner(i))));
  // Corners are pushed away from p to a distance of 20. From (1, 1, -10) to (0, 0, 2) the offset
  // is (-1, -1, 12) with length sqrt(146), so z reaches about 9.86. The original box stays
  // included, which keeps min.z at 0.
  const AABB e = box.ExtrudeFromPoint(Vector4(1, 1, -10, 0), 20.0f);
  // The corners nearest the axis through p reach farthest: (0 or 2, 0 or 2, 2).
  EXPECT_NEAR(e.max.z, -10.0f + 20.0f * 12.0f / std::sqrt(146.0f), 1e-4f);
  EXPECT_EQ(e.min.z, 0.0f);
}

// ------------------------------------------------------------------ planes

TEST(MathPlane, ConstructionProjectionAndLines) {
  const Plane p = Plane::FromPointNormal(Vector(0, 0, 2), Vector(0, 0, 1));
  EXPECT_EQ(p, Plane(0, 0, 1, -2));
  // The order of the points sets the normal's direction: (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
  const Plane q = Plane::FromPoints(Vector(0, 0, 2), Vector(1, 0, 2), Vector(0, 1, 2));
  EXPECT_EQ(q, p);
  const Vector4 projected = p.ProjectPoint(Vector4(3, 4, 7, 1));
  // The point is 5 above the plane, and 5 times all four plane components is subtracted. So w
  // changes as well, from 1 to 1 - 5 * -2 = 11, and should not be read as a homogeneous 1.
  EXPECT_EQ(projected, Vector4(3, 4, 2, 1 - 5 * -2.0f));
  Vector4 out(9, 9, 9, 9);
  // PlaneLine takes the direction first and a point second. From (1, 1, -4), three steps of (0, 0,
  // 2) reach the plane z = 2.
  EXPECT_TRUE(p.IntersectLine(PlaneLine{Vector4(0, 0, 2, 0), Vector4(1, 1, -4, 1)}, out));
  EXPECT_EQ(out, Vector4(1, 1, 2, 1));
  // This direction is so close to parallel that it counts as no hit, and out keeps its previous
  // value.
  EXPECT_FALSE(p.IntersectLine(PlaneLine{Vector4(1, 0, 0.000001f, 0), Vector4(0, 0, 0, 1)}, out));
  EXPECT_EQ(out, Vector4(1, 1, 2, 1));
}

TEST(MathPlane, ClassifyAABBUsesHalfExtents) {
  // A unit box whose centre is 0.9 from the plane x = 0 lies wholly on one
  // side and must be reported there, not as straddling.
  const Plane p(1, 0, 0, 0);
  // The half extent is 0.5, so a centre at exactly 0.5 touches the plane and counts as straddling,
  // while 0.51 is in front.
  struct Case {
    float centre;
    PlaneSide side;
  } cases[] = {{0.9f, PlaneSide::Front},  {-0.9f, PlaneSide::Behind}, {0.5f, PlaneSide::Straddling},
               {0.2f, PlaneSide::Straddling}, {-0.5f, PlaneSide::Straddling}, {0.51f, PlaneSide::Front}};
  for (const Case& c : cases) {
    const AABB box(Vector4(c.centre - 0.5f, -0.5f, -0.5f, 0), Vector4(c.centre + 0.5f, 0.5f, 0.5f, 0));
    EXPECT_EQ(p.ClassifyAABB(box), c.side) << c.centre;
  }
  // A tilted plane: the projected half extent counts every axis.
  const float s = 1.0f / std::sqrt(2.0f);
  const AABB unit(Vector4(-0.5f, -0.5f, -0.5f, 0), Vector4(0.5f, 0.5f, 0.5f, 0));
  // The half extents project to 0.5 * s + 0.5 * s, about 0.707. A centre 0.7 behind the plane
  // still straddles it; one 0.72 behind does not.
  EXPECT_EQ(Plane(s, s, 0, -0.7f).ClassifyAABB(unit), PlaneSide::Straddling);
  EXPECT_EQ(Plane(s, s, 0, -0.72f).ClassifyAABB(unit), PlaneSide::Behind);
}

TEST(MathPlane, ClassifySphere) {
  // The plane is y = 1 and the sphere's radius travels in w. At y = 3 the distance equals the
  // radius 2, and touching counts as straddling.
  const Plane p(0, 1, 0, -1);
  EXPECT_EQ(p.ClassifySphere(Vector4(0, 3, 0, 2)), PlaneSide::Straddling);  // touching
  EXPECT_EQ(p.ClassifySphere(Vector4(0, 3.5f, 0, 2)), PlaneSide::Front);
  EXPECT_EQ(p.ClassifySphere(Vector4(0, -1.5f, 0, 2)), PlaneSide::Behind);
  EXPECT_EQ(static_cast<int>(PlaneSide::Straddling), 2);
  EXPECT_EQ(static_cast<int>(PlaneSide::Behind), 1);
  EXPECT_EQ(static_cast<int>(PlaneSide::Front), 0);
}

// ------------------------------------------------------------------ colour

TEST(MathColor, PackColor) {
  // Alpha takes the top byte, followed by red, green and blue.
  EXPECT_EQ(PackColor(Vector4(1, 0, 0, 1)), 0xFFFF0000u);
  // 0.5 * 255 = 127.5 becomes 0x7F and 0.25 * 255 = 63.75 becomes 0x3F.
  EXPECT_EQ(PackColor(Vector4(0.5f, 0.25f, 1, 0)), 0x007F3FFFu);  // truncated, not rounded
  // Out of range components stay in their own byte.
  EXPECT_EQ(PackColor(Vector4(2, -1, 0, 1)) & 0x00FF00FFu, PackColor(Vector4(2, 0, 0, 1)) & 0x00FF00FFu);
  EXPECT_EQ(PackColor(Vector4(0, 0, 1e30f, 0)) & 0xFFFFFF00u, 0u);
  EXPECT_EQ(UnpackColor(0xFF00FF00u), Vector4(0, 1, 0, 1));
}

TEST(MathScalar, TruncToIntSaturatesAndTakesNanAsZero) {
  struct Case {
    float value;
    int32_t expected;
  } cases[] = {{2.9f, 2},          {-2.9f, -2},         {0.0f, 0},        {3e9f, 2147483647},
               {-3e9f, INT32_MIN}, {std::nanf(""), 0}, {INFINITY, 2147483647}};
  for (const Case& c : cases) EXPECT_EQ(TruncToInt(c.value), c.expected) << c.value;
}

TEST(MathVector, LerpFloat4TakesAllFourComponents) {
  const Vector4 a(0, 2, -4, 1), b(4, 2, 4, 3);
  // A quarter of the way: x = 0 + 0.25 * 4 = 1, z = -4 + 0.25 * 8 = -2 and w = 1 + 0.25 * 2 = 1.5.
  EXPECT_EQ(LerpFloat4(a, b, 0.25f), Vector4(1, 2, -2, 1.5f));
  EXPECT_EQ(LerpFloat4(a, b, 0.0f), a);
  EXPECT_EQ(LerpFloat4(a, b, 1.0f), b);
}

TEST(MathMatrix, FromDirectionPointsZAlongTheDirection) {
  // Two of these are parallel to the up vector, one each way, so a substitute up has to be found
  // for them.
  const Vector directions[] = {Vector(0, 0, 2), Vector(1, 0, 0), Vector(0, 3, 0), Vector(0, -1, 0), Vector(1, 1, 1)};
  for (const Vector& d : directions) {
    const Matrix44 m = Matrix44::FromDirection(d, Vector(0, 1, 0));
    const Vector z = m.GetRow(2), x = m.GetRow(0), y = m.GetRow(1);
    const Vector unit = d.GetNormalized();
    EXPECT_NEAR(z.Dot(unit), 1.0f, 1e-6f) << d.x << d.y << d.z;
    EXPECT_NEAR(x.Dot(z), 0.0f, 1e-6f);
    EXPECT_NEAR(y.Dot(z), 0.0f, 1e-6f);
    EXPECT_NEAR(x.Cross(y).Dot(z), 1.0f, 1e-6f) << "a rotation, not a reflection";
    // For a vertical direction y is perpendicular to up and cannot lean toward it, so the check is
    // limited to the other directions.
    if (std::fabs(unit.y) < 0.99f) {
      EXPECT_GT(y.y, 0.0f) << "y leans toward up";
    }
  }
  EXPECT_EQ(Matrix44::FromDirection(Vector(), Vector(0, 1, 0)), Matrix44()) << "a zero direction";
}

}  // namespace
