/*
 * Checks the arithmetic that places a voice: panning by direction, gain by distance, the matrix
 * for one or more listeners, the Doppler ratio and the occlusion filter. The functions take plain
 * structs, so no sound system is started. A speaker array runs front left, front right, centre,
 * LFE, rear left, rear right.
 */
#include "libs/adapter/sound/voiceplacement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
const float kDegree = 3.14159265f / 180.0f;

// Angles are measured from +z, straight ahead, and grow towards +x on the right; the result has
// length 1.
Vector AtAngle(float degrees) { return Vector(std::sin(degrees * kDegree), 0.0f, std::cos(degrees * kDegree)); }

PlacementListener MakeListener(float x, float y, float z) {
  PlacementListener listener;
  listener.position.Set(x, y, z, 0.0f);
  listener.panPosition = listener.position;
  listener.velocity.Set(0.0f, 0.0f, 0.0f, 0.0f);
  return listener;
}

// The voice keeps pointers to both curves, so they must outlive it. Gains of 1 and a Doppler
// factor of 0 let a test see just the part it changes.
PlacementVoice MakeVoice(const DistanceCurve& attenuation, const DistanceCurve& reverb, const Vector& at) {
  PlacementVoice voice;
  voice.position = Vector4(at, 0.0f);
  voice.velocity.Set(0.0f, 0.0f, 0.0f, 0.0f);
  voice.gainBase = 1.0f;
  voice.dopplerFactor = 0.0f;
  voice.reverbSendLevel = 1.0f;
  voice.lfeLevel = 0.0f;
  voice.attenuation = &attenuation;
  voice.reverb = &reverb;
  return voice;
}
}  // namespace

TEST(VoicePlacement, PanSharesAtTheSpeakerAngles) {
  struct Case {
    float degrees;
    float expected[kSpeakerCount];
  };
  // Between two neighbouring speakers the shares are linear in the angle and add up to 1. 70
  // degrees lies halfway between 30 and 110, and 180 halfway between the two rears.
  const Case cases[] = {
      {0.0f, {0, 0, 1, 0, 0, 0}},        {30.0f, {0, 1, 0, 0, 0, 0}},       {-30.0f, {1, 0, 0, 0, 0, 0}},
      {110.0f, {0, 0, 0, 0, 0, 1}},      {-110.0f, {0, 0, 0, 0, 1, 0}},     {180.0f, {0, 0, 0, 0, 0.5f, 0.5f}},
      {15.0f, {0, 0.5f, 0.5f, 0, 0, 0}}, {70.0f, {0, 0.5f, 0, 0, 0, 0.5f}},
  };
  for (const Case& c : cases) {
    float gains[kSpeakerCount];
    PanDirection(AtAngle(c.degrees), 0.0f, gains);
    for (int k = 0; k < kSpeakerCount; ++k) {
      EXPECT_NEAR(gains[k], c.expected[k], 0.0001f) << c.degrees << " degrees, speaker " << k;
    }
  }
}

TEST(VoicePlacement, SourceAboveCountsAsAheadAndLfeIsConstant) {
  float gains[kSpeakerCount];
  // Straight above there is no horizontal direction to take an angle from, and the centre speaker
  // is the answer.
  PanDirection(Vector(0.0f, 5.0f, 0.0f), 0.25f, gains);
  EXPECT_FLOAT_EQ(gains[2], 1.0f);
  EXPECT_FLOAT_EQ(gains[3], 0.25f);
}

TEST(VoicePlacement, RollOffCurveLiesOnTheInverseDistanceLaw) {
  DistanceCurve curve;
  curve.Build(1.0f, 20.0f, false, 1.0f);
  // Between 1 and 20 the points grow by the factor 20^(1/4) = 2.115, with gain 1 / distance. The
  // last point is 0 and not 1/20, so the sound fades out fully at the far end.
  const float expected[][2] = {{0, 1}, {1, 1}, {2.115f, 0.4729f}, {4.472f, 0.2236f}, {9.457f, 0.1057f}, {20, 0}};
  ASSERT_EQ(curve.GetPoints().Count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(curve.GetPoints()[i].distance, expected[i][0], 0.001f) << i;
    EXPECT_NEAR(curve.GetPoints()[i].gain, expected[i][1], 0.0001f) << i;
  }
  EXPECT_FLOAT_EQ(curve.Evaluate(-1.0f), 1.0f);
  EXPECT_FLOAT_EQ(curve.Evaluate(25.0f), 0.0f);
  // Halfway between the points at 9.457 and 20 the gain is interpolated in a straight line, giving
  // half of 0.1057 and not 1 / 14.7285.
  EXPECT_NEAR(curve.Evaluate(14.7285f), 0.1057f * 0.5f, 0.0002f);
}

TEST(VoicePlacement, LinearCurvePutsTheKneeBelowOne) {
  DistanceCurve curve;
  curve.Build(5.0f, 20.0f, true, 1.0f);
  ASSERT_EQ(curve.GetPoints().Count(), 3);
  // The knee sits at 0.999 whatever the first argument, here 5, would suggest.
  EXPECT_FLOAT_EQ(curve.GetPoints()[1].distance, 0.999f);
  EXPECT_FLOAT_EQ(curve.Evaluate(0.999f), 1.0f);
}

TEST(VoicePlacement, CurveEvaluationEdges) {
  DistanceCurve curve;
  // A curve without points gives 0; with a single point it gives that point's gain at any
  // distance.
  EXPECT_EQ(curve.Evaluate(3.0f), 0.0f);
  curve.AddPoint(2.0f, 0.7f);
  EXPECT_FLOAT_EQ(curve.Evaluate(100.0f), 0.7f);
  curve.AddPoint(1.0f, 0.2f);  // goes before the point at 2
  EXPECT_FLOAT_EQ(curve.Evaluate(1.5f), 0.45f);
}

TEST(VoicePlacement, OneListenerMatrixReachesOnlyTheSideSpeakers) {
  DistanceCurve attenuation, reverb;
  attenuation.Build(1.0f, 20.0f, false, 1.0f);
  reverb.Build(1.0f, 20.0f, false, 1.0f);
  PlacementListener listener = MakeListener(0, 0, 0);
  // At distance 0.5 the curve is still at full gain, so the result shows gainBase alone.
  const Vector right = AtAngle(30.0f) * 0.5f;
  PlacementVoice voice = MakeVoice(attenuation, reverb, right);
  voice.gainBase = 0.5f;
  float out[8];
  ComputeMatrix3D(voice, &listener, 1, MultiListenerSettings(), out);
  EXPECT_NEAR(out[1], 0.5f, 0.0001f);
  EXPECT_NEAR(out[0] + out[2] + out[3] + out[4] + out[5], 0.0f, 0.0001f);
  EXPECT_FLOAT_EQ(out[6], 0.5f);
  EXPECT_FLOAT_EQ(out[7], 1.0f);

  // Turning the listener 90 degrees to the right puts the source at -60 degrees.
  listener.orientation = Quat(0.0f, -std::sin(45.0f * kDegree), 0.0f, std::cos(45.0f * kDegree));
  // Guards the sign of the quaternion; the opposite turn would put the source on the other side.
  ASSERT_NEAR(listener.orientation.Rotate(Vector(0, 0, 1)).x, 1.0f, 0.0001f);  // facing +x
  ComputeMatrix3D(voice, &listener, 1, MultiListenerSettings(), out);
  float expected[kSpeakerCount];
  // The conjugate takes the world direction into the listener's own frame: 30 - 90 = -60 degrees,
  // which falls between front left and rear left.
  const Vector turned = listener.orientation.GetConjugate().Rotate(right);
  PanDirection(turned, 0.0f, expected);
  EXPECT_GT(expected[0] + expected[4], 0.99f);
  for (int k = 0; k < kSpeakerCount; ++k) EXPECT_NEAR(out[k], expected[k] * 0.5f, 0.0001f);
}

TEST(VoicePlacement, TwoListenersAtEqualDistanceEachGiveHalf) {
  DistanceCurve attenuation, reverb;
  attenuation.Build(1.0f, 20.0f, false, 1.0f);
  reverb.Build(1.0f, 20.0f, false, 1.0f);
  PlacementListener listeners[2] = {MakeListener(-3, 0, 0), MakeListener(3, 0, 0)};
  PlacementVoice voice = MakeVoice(attenuation, reverb, Vector(0, 0, 4));
  float out[8];
  ComputeMatrix3D(voice, listeners, 2, MultiListenerSettings(), out);
  // Both listeners are sqrt(3 * 3 + 4 * 4) = 5 away, so each has the same gain and weighs one
  // half.
  const float a = attenuation.Evaluate(5.0f);
  float left[kSpeakerCount], right[kSpeakerCount];
  PanDirection(Vector(3, 0, 4), 0.0f, left);
  PanDirection(Vector(-3, 0, 4), 0.0f, right);
  for (int k = 0; k < kSpeakerCount; ++k) {
    EXPECT_NEAR(out[k], 0.5f * a * (left[k] + right[k]), 0.0001f) << k;
  }
  EXPECT_NEAR(out[6], a, 0.0001f);
}

TEST(VoicePlacement, DopplerFollowsRelativeMotion) {
  DistanceCurve curve;
  PlacementListener listener = MakeListener(0, 0, 0);
  PlacementVoice voice = MakeVoice(curve, curve, Vector(0, 0, 10));
  voice.velocity.Set(0, 0, 30, 0);  // moving away
  EXPECT_FLOAT_EQ(ComputeDopplerRatio(voice, listener), 1.0f);  // factor 0
  voice.dopplerFactor = 1.0f;
  // The voice's speed away from the listener adds to the speed of sound below the line: 346.6 /
  // 376.6 = 0.92.
  EXPECT_FLOAT_EQ(ComputeDopplerRatio(voice, listener), 346.6f / (346.6f + 30.0f));
  voice.velocity.Set(0, 0, 0, 0);
  listener.velocity.Set(0, 0, -30, 0);  // listener moving away
  EXPECT_FLOAT_EQ(ComputeDopplerRatio(voice, listener), (346.6f - 30.0f) / 346.6f);
  // Faster than sound, 346.6 - 400 would be negative; the ratio stops at 0.
  listener.velocity.Set(0, 0, -400, 0);
  EXPECT_FLOAT_EQ(ComputeDopplerRatio(voice, listener), 0.0f);
}

TEST(VoicePlacement, TwoDimensionalMatrices) {
  float m[2 * kSpeakerCount];
  ComputeMatrix2D(2, 0.8f, 0.5f, false, m);
  // One row of six speakers for each source channel. The LFE share is 0.8 * 0.5 split over two
  // channels, 0.2 each.
  const float stereo[2 * kSpeakerCount] = {0.8f, 0, 0, 0.2f, 0, 0, 0, 0.8f, 0, 0.2f, 0, 0};
  for (int i = 0; i < 2 * kSpeakerCount; ++i) EXPECT_FLOAT_EQ(m[i], stereo[i]) << i;
  ComputeMatrix2D(1, 1.0f, 0.0f, false, m);
  EXPECT_FLOAT_EQ(m[0], 0.707f);
  EXPECT_FLOAT_EQ(m[1], 0.707f);
  EXPECT_FLOAT_EQ(m[2], 0.0f);
  // The flag sends a mono source to the centre at full gain instead of to both fronts at 0.707.
  ComputeMatrix2D(1, 1.0f, 0.0f, true, m);
  EXPECT_FLOAT_EQ(m[2], 1.0f);
  EXPECT_FLOAT_EQ(m[0], 0.0f);
}

TEST(VoicePlacement, OcclusionFilter) {
  EXPECT_FLOAT_EQ(OcclusionFilterFrequency(0.0f), 1.0f);
  // XAudio2 states a filter frequency as 2 * sin(pi * cutoff / rate), so full occlusion puts the
  // cutoff at 0.002 of the sample rate.
  EXPECT_NEAR(OcclusionFilterFrequency(1.0f), 2.0f * std::sin(0.002f * 3.14159265f), 0.00001f);
}
