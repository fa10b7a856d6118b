// SimpleCamera (194): its registration against the tables, and its sway on
// the kit's real clock: five metres to each side of its start along its
// right axis (world up x its view), on the sine of half the accumulated real
// time, back at its start every 2 pi seconds; its distance setting and the
// gamepad it finds do not move it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/task.h"
#include "tests/game/cameras/camerafixture.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

REGISTRATION_TABLE(194) {
  return {{"SimpleCamera", 194, "Camera", nullptr, false, false},
          {{"eGamepad", "Entity", nullptr, nullptr, 3},
           {"ndist", "number", "1.000000", "control=slider|min=0.0|max=20.0|caption=dist from center", 3}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 194},
           {"start", EXPECT_HANDLER, 3, {}, 0, 0, 194},
           {"A", EXPECT_STATE, 3, {"basepos:vector", "dir:vector", "vdir:vector", "vright:vector"}, -1, 0, 194}}};
}

const double kSwayTwoPi = 6.283185307179586;

class SimpleCameraTest : public CameraTest {
protected:
  // Frames of at most 0.1 s until the accumulated real time reaches t.
  void RunUntil(double t) {
    for (int guard = 0; guard < 10000 && GetRealSecondsTotal() < t - 1e-4; ++guard)
      m_kit->Step(static_cast<float>(std::min(0.1, t - GetRealSecondsTotal())));
  }
  // The sideways offset from the start along the right axis, and what is
  // left off that axis.
  float Offset(Entity* camera, const Vector& base, const Vector& right, float* off) {
    const Vector d = Get<Vector>(camera, "worldPos") - base;
    const float along = d.Dot(right);
    *off = (d - right * along).Length();
    return along;
  }
};

TEST_F(SimpleCameraTest, SwaysFiveMetresToEachSideOnTheRealClock) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(194));
  Entity* gamepad = m_kit->MakeNode("Node", "gamepad", CastToNodeClass(Scene()));
  Entity* camera = Make("SimpleCamera", "simple", "Camera");
  ASSERT_TRUE(gamepad && camera);
  // Looking along heading 0.6: its right axis is (cos 0.6, 0, -sin 0.6).
  const float h = 0.6f;
  const Vector base(2.0f, 1.0f, 3.0f);
  const Vector right(std::cos(h), 0.0f, -std::sin(h));
  Set(camera, "worldPos", base);
  Set(camera, "worldOrient", Quat::FromRotationArc(Vector(0.0f, 0.0f, 1.0f), Vector(std::sin(h), 0.0f, std::cos(h))));
  Set(camera, "ndist", 20.0f);
  ASSERT_TRUE(Kit().Send(camera, "start"));
  EXPECT_EQ(gamepad, Ref(camera, "eGamepad"));
  // The state started within the message and waits for the frame after the
  // kit's first.
  m_kit->Step(0.1f);

  // Every frame: the offset of the real time of that frame.
  float widest = 0.0f;
  for (int i = 0; i < 40; ++i) {
    m_kit->Step(0.1f + 0.01f * static_cast<float>(i % 3));
    float off = 0.0f;
    const float along = Offset(camera, base, right, &off);
    EXPECT_NEAR(5.0f * std::sin(0.5f * GetRealSecondsTotal()), along, 1e-3f) << i;
    EXPECT_NEAR(0.0f, off, 1e-4f) << i;
    widest = std::max(widest, std::fabs(along));
  }
  EXPECT_LE(widest, 5.0f + 1e-4f);
  EXPECT_GT(widest, 1.0f);

  // Back at the start at every multiple of 2 pi, at the peaks in between.
  const double k = std::ceil(GetRealSecondsTotal() / (2.0 * kSwayTwoPi)) + 1.0;
  struct Stop {
    double t;
    float along;
  };
  const Stop stops[] = {{2.0 * k * kSwayTwoPi, 0.0f},
                        {2.0 * k * kSwayTwoPi + 0.5 * kSwayTwoPi, 5.0f},
                        {(2.0 * k + 1.0) * kSwayTwoPi, 0.0f},
                        {(2.0 * k + 1.0) * kSwayTwoPi + 0.5 * kSwayTwoPi, -5.0f},
                        {(2.0 * k + 2.0) * kSwayTwoPi, 0.0f}};
  for (const Stop& stop : stops) {
    RunUntil(stop.t);
    float off = 0.0f;
    EXPECT_NEAR(stop.along, Offset(camera, base, right, &off), 3e-3f) << "at " << stop.t;
    EXPECT_NEAR(0.0f, off, 1e-4f);
  }
}

}  // namespace
}  // namespace cameratest
