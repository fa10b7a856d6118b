/*
 * Checks that the volume curves pin their input to the range 0 to 1, that the controller curves
 * and their inverses cancel out, and that attenuation in decibels is limited to -96 to 12 before
 * it becomes a gain.
 */
#include "libs/adapter/sound/soundcurves.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(SoundCurves, GroupVolumeHalfGivesCurveGain) {
  EXPECT_FLOAT_EQ(VolumeCurve(0.5f), 0.2875f);
  EXPECT_FLOAT_EQ(VolumeCurve(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(VolumeCurve(2.0f), 1.0f);
  EXPECT_FLOAT_EQ(VolumeCurve(-1.0f), 0.0f);
}

TEST(SoundCurves, InverseControllerCurvesOfAQuarterGain) {
  struct Case {
    int type;
    float expected;
  };
  // Types 0 and 7 hand the gain back unchanged, so a type outside 1 to 3 means no curve.
  const Case cases[] = {{1, 0.5f}, {2, 0.0827f}, {3, 0.4951f}, {0, 0.2875f}, {7, 0.2875f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(InverseControllerVolumeCurve(0.2875f, c.type), c.expected, 0.0001f) << "type " << c.type;
  }
}

TEST(SoundCurves, ControllerCurvesRoundTrip) {
  for (int type = 0; type <= 3; ++type) {
    // 0.125 is exact in binary, so the loop reaches 1.0 itself.
    for (float x = 0.0f; x <= 1.0f; x += 0.125f) {
      EXPECT_NEAR(InverseControllerVolumeCurve(ControllerVolumeCurve(x, type), type), x, 0.0005f)
          << "type " << type << " x " << x;
    }
  }
}

TEST(SoundCurves, AttenuationIsClampedToTheGainRange) {
  EXPECT_FLOAT_EQ(AttenuationToGain(-200.0f), std::pow(10.0f, -96.0f / 20.0f));
  EXPECT_FLOAT_EQ(AttenuationToGain(20.0f), std::pow(10.0f, 12.0f / 20.0f));
  EXPECT_FLOAT_EQ(AttenuationToGain(0.0f), 1.0f);
}
