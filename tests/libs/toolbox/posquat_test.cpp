/*
 * Checks how poses made of a position and a rotation are blended, summed with weights, and
 * multiplied or inverted in place. The common theme is that q and -q are the same rotation, so
 * blends and sums have to bring the signs together before adding. Results too short to normalise
 * must become the identity.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "libs/toolbox/posquat.h"

namespace {

PosQuat Pose(float px, float py, float pz, const Quat& q) { return PosQuat(Vector4(px, py, pz, 0.0f), q); }

void ExpectQuatNear(const Quat& expected, const Quat& actual, float tolerance) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
  EXPECT_NEAR(expected.w, actual.w, tolerance);
}

}  // namespace

TEST(PosQuatInterpolate, PositionIsLinearRotationNormalisedOnTheShortSide) {
  const float s = 0.70710678f;
  const PosQuat a = Pose(0.0f, 0.0f, 0.0f, Quat());
  // The position's w is set to 8 to show that it is blended like x, y and z.
  const PosQuat b(Vector4(2.0f, -4.0f, 6.0f, 8.0f), Quat(s, 0.0f, 0.0f, s));
  PosQuat out;
  PosQuat::Interpolate(a, b, 0.5f, out);
  EXPECT_FLOAT_EQ(1.0f, out.position.x);
  EXPECT_FLOAT_EQ(-2.0f, out.position.y);
  EXPECT_FLOAT_EQ(3.0f, out.position.z);
  EXPECT_FLOAT_EQ(4.0f, out.position.w);
  // The normalised blend of identity and 90 degrees about x: 45 degrees.
  ExpectQuatNear(Quat(0.38268343f, 0.0f, 0.0f, 0.92387953f), out.rotation, 1e-6f);
}

// Without a sign flip, q and -q would cancel to zero at 0.5. The result keeps the first pose's
// sign, even at u = 1.
TEST(PosQuatInterpolate, OppositeSignsBlendToTheSameRotation) {
  const Quat q = Quat(0.1f, 0.7f, -0.3f, 0.5f).GetNormalized();
  for (float u : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    PosQuat out;
    PosQuat::Interpolate(Pose(0, 0, 0, q), Pose(0, 0, 0, -q), u, out);
    ExpectQuatNear(q, out.rotation, 1e-6f);
  }
}

TEST(PosQuatInterpolate, CancellingBlendGivesTheIdentity) {
  // Orthogonal rotations with a positive-zero dot product: halfway between
  // (1, 0, 0, 0) and (0, 0, 0, 0.001) nearly vanishes.
  PosQuat out;
  // The halfway blend is (0.0005, 0, 0, 0.0005), with a squared length of only 5e-7.
  PosQuat::Interpolate(Pose(0, 0, 0, Quat(0.001f, 0, 0, 0)), Pose(0, 0, 0, Quat(0, 0, 0, 0.001f)), 0.5f, out);
  EXPECT_EQ(Quat(), out.rotation);
}

TEST(PosQuatAccumulate, OppositeSignsAddUpAndNormalise) {
  const Quat q = Quat(0.0f, 0.0f, 0.38268343f, 0.92387953f);
  // A sum starts from an all-zero rotation; the default Quat is the identity and would count as an
  // extra contribution.
  PosQuat sum(Vector4(0, 0, 0, 0), Quat(0, 0, 0, 0));
  sum.AddWeighted(Pose(2.0f, 0.0f, 0.0f, q), 0.25f);
  sum.AddWeighted(Pose(6.0f, 0.0f, 0.0f, -q), 0.75f);
  // With the second sign flipped, 0.25 q + 0.75 q is already q before normalising.
  ExpectQuatNear(q, Quat(sum.rotation.x, sum.rotation.y, sum.rotation.z, sum.rotation.w), 1e-6f);
  sum.NormaliseAccumulated(0.5f);
  EXPECT_FLOAT_EQ(10.0f, sum.position.x);  // (0.5 + 4.5) / 0.5
  ExpectQuatNear(q, sum.rotation, 1e-6f);
}

// A zero-length rotation must not be divided by its length.
TEST(PosQuatAccumulate, NothingAccumulatedNormalisesToTheIdentity) {
  PosQuat sum(Vector4(0, 0, 0, 0), Quat(0, 0, 0, 0));
  sum.NormaliseAccumulated(1.0f);
  EXPECT_EQ(Quat(), sum.rotation);
}

TEST(PosQuatInPlace, InvertAndMultiplyMatchTheValueForms) {
  const PosQuat child = Pose(1.0f, 2.0f, 3.0f, Quat(0.2f, 0.1f, 0.0f, 0.97f).GetNormalized());
  const PosQuat parent = Pose(-3.0f, 0.5f, 4.0f, Quat(0.0f, 0.6f, 0.0f, 0.8f));
  PosQuat a = child;
  // The result overwrites an operand, so components still needed must not be lost. The comparison
  // with the value form is exact.
  a.MultiplyInPlace(parent);
  const PosQuat b = child.Multiply(parent);
  EXPECT_EQ(b.position, a.position);
  EXPECT_EQ(b.rotation, a.rotation);
  a.InvertInPlace();
  const PosQuat back = a.Multiply(b);  // inverse followed by the pose: identity
  EXPECT_NEAR(0.0f, back.position.x, 1e-5f);
  EXPECT_NEAR(0.0f, back.position.y, 1e-5f);
  EXPECT_NEAR(0.0f, back.position.z, 1e-5f);
  // A w of -1 is the identity rotation too, hence the absolute value.
  EXPECT_NEAR(1.0f, std::fabs(back.rotation.w), 1e-5f);
}
