// The inflator on a real capsule under the engine's physics: deflated to a
// tenth at start, grown back by the physics time only, exactly its authored
// size at the end, shrunk at once by a deflate.
#include <gtest/gtest.h>

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "tests/game/weapons/weaponsfixture.h"

namespace weaponstest {
namespace {

const float kInflatorDt = 1.0f / 60.0f;

class InflatorTest : public WeaponsTest {
protected:
  CollisionCapsuleNode* Inflator() {
    CollisionCapsuleNode* c = m_physics->Capsule("Inflator", "inflator", nullptr, Vector(0, 5, 0), 1, 0);
    EXPECT_NE(nullptr, c);
    if (!c) return nullptr;
    c->SetHeight(4.0f);
    c->SetWidth(1.0f);
    Tick(kInflatorDt);  // a task's first run passes no time
    return c;
  }
  // A frame without a physics step: no physics time passes.
  void StillFrame() {
    m_physics->Step(0.0f);
    Frame(kInflatorDt);
  }
};

TEST_F(InflatorTest, DeflatedAtStartAndInflatedByPhysicsTimeToExactlyItsSize) {
  CollisionCapsuleNode* c = Inflator();
  ASSERT_NE(nullptr, c);
  Kit().Send(c, "start");
  Tick(kInflatorDt);
  EXPECT_FLOAT_EQ(0.1f, c->GetWidth());
  EXPECT_FLOAT_EQ(0.4f, c->GetHeight());

  Kit().Send(c, "button_inflate");
  float last = c->GetWidth();
  int frames = 0;
  while (c->GetWidth() < 1.0f && frames < 100) {
    Tick(kInflatorDt);
    ++frames;
    EXPECT_FLOAT_EQ(c->GetWidth() * 4.0f, c->GetHeight()) << frames;
    EXPECT_LE(last, c->GetWidth()) << frames;
    if (frames > 2) {
      EXPECT_LT(last, c->GetWidth()) << "every physics step grows it, frame " << frames;
    }
    last = c->GetWidth();
    const float before = c->GetWidth();
    StillFrame();
    EXPECT_EQ(before, c->GetWidth()) << "no physics step, no growth";
  }
  // 0.1 to 1 at 6 per second of physics time: 0.15 s, nine or ten steps.
  EXPECT_GE(frames, 9);
  EXPECT_LE(frames, 11);
  EXPECT_EQ(1.0f, c->GetWidth());
  EXPECT_EQ(4.0f, c->GetHeight());
  for (int k = 0; k < 5; ++k) Tick(kInflatorDt);
  EXPECT_EQ(1.0f, c->GetWidth()) << "never beyond its size";
}

TEST_F(InflatorTest, ADeflateStopsAnInflationAndAnInflateRestartsFromATenth) {
  CollisionCapsuleNode* c = Inflator();
  ASSERT_NE(nullptr, c);
  Kit().Send(c, "start");
  Tick(kInflatorDt);
  Kit().Send(c, "button_inflate");
  for (int k = 0; k < 5; ++k) Tick(kInflatorDt);
  ASSERT_GT(c->GetWidth(), 0.3f);
  Kit().Send(c, "button_deflate");
  Tick(kInflatorDt);
  EXPECT_FLOAT_EQ(0.1f, c->GetWidth());
  EXPECT_FLOAT_EQ(0.4f, c->GetHeight());
  for (int k = 0; k < 5; ++k) Tick(kInflatorDt);
  EXPECT_FLOAT_EQ(0.1f, c->GetWidth()) << "the inflation is over";

  Kit().Send(c, "button_inflate");
  for (int k = 0; k < 5; ++k) Tick(kInflatorDt);
  const float mid = c->GetWidth();
  Kit().Send(c, "button_inflate");
  Tick(kInflatorDt);
  EXPECT_LT(c->GetWidth(), mid) << "a second inflate starts again from a tenth";
}

}  // namespace
}  // namespace weaponstest
