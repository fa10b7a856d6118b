// SearchLight (264): the second's wait, both heroes required, the aim point
// lagging behind its target at a speed set by the distance and capped, the
// +Z axis turned at the aim point, the orientation kept when there is no
// direction to turn to.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

REGISTRATION_TABLE(264) {
  return {{"SearchLight", 264, "PivotNode", nullptr, false, false},
          {{"_nMaxSpeed", "number", "4.000000", "control=string|caption=max speed", 0},
           {"_nAccel", "number", "30.000000", "control=string|caption=accel", 0},
           {"_eTarget", "Entity", nullptr, "control=entityref|caption=Target", 0},
           {"_vLookAt", "vector", nullptr, nullptr, 0}},
          {{"StateActive", EXPECT_STATE, 1,
            {"vpreferredpos:vector", "voffset:vector", "vdirection:vector", "ndistance:number", "vvelocity:vector",
             "vlook:vector", "vright:vector", "vup:vector", "qorient:quaternion"},
            -1, 0, 264},
           {"_root", EXPECT_ROOT, 3, {}, -1, 0, 264},
           {"initialize_external", EXPECT_HANDLER, 3, {}, 1, 0, 264}}};
}

const float kLightFrame = 1.0f / 30.0f;

class SearchLightTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Entity* Pivot(const char* name, const Vector& at) {
    Entity* e = m_kit->MakeNode("PivotNode", name, m_kit->Scene());
    Place(e, at);
    return e;
  }
  static void Place(Entity* e, const Vector& at) {
    PivotNode* pivot = CastToPivotNode(e);
    pivot->GetTransform().SetWorldPosition(at);
    pivot->UpdateWorldTransform();
  }
  void Heroes(int count, bool secondMissing = false) {
    ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList");
    list.Clear();
    for (int i = 0; i < count; ++i) {
      list.PushBack(EntityRef(i == 1 && secondMissing ? nullptr : Pivot(i == 0 ? "hero1" : "hero2", Vector(50, 0, 0))));
    }
  }
  Entity* Light(const Vector& at, Entity* target) {
    Entity* light = m_kit->Make("SearchLight", "searchlight", "PivotNode", m_kit->Scene());
    Place(light, at);
    Kit().SetPropertyValue(light, "_eTarget", EntityRef(target));
    Kit().Send(light, "initialize_external");
    return light;
  }
  Vector LookAt(Entity* light) { return Kit().Property<Vector>(light, "_vLookAt"); }
  Vector Forward(Entity* light) { return Kit().Property<Quat>(light, "worldOrient").Rotate(Vector(0, 0, 1)); }
  std::unique_ptr<GameModuleKit> m_kit;
};

// After a second the aim point takes the target's place; a target 1 unit
// away then draws it 1 x 30 x t x t (about 0.033) in a frame, one 10 units
// away at the cap of 4 units a second (about 0.133 a frame); the light's +Z
// axis points at the aim point; a still target is closed in on ever more
// slowly.
TEST_F(SearchLightTest, TheAimPointLagsBehindItsTarget) {
  Heroes(2);
  Entity* target = Pivot("target", Vector(0, 0, 5));
  Entity* light = Light(Vector(0, 2, 0), target);
  int frames = 0;
  while (LookAt(light) != Vector(0, 0, 5) && frames < 40) {
    m_kit->Step(kLightFrame);
    ++frames;
  }
  EXPECT_GE(frames, 29) << "a second of game time first";
  EXPECT_LE(frames, 32);

  Place(target, Vector(1, 0, 5));
  m_kit->Step(kLightFrame);
  EXPECT_NEAR(1.0f * 30.0f * kLightFrame * kLightFrame, LookAt(light).x, 1e-4f);
  const Vector aim = LookAt(light) - Vector(0, 2, 0);
  const Vector forward = Forward(light);
  EXPECT_NEAR(1.0f, forward.Dot(aim * (1.0f / aim.Length())), 1e-4f) << "+Z at the aim point";
  EXPECT_NEAR(0.0f, Kit().Property<Quat>(light, "worldOrient").Rotate(Vector(1, 0, 0)).y, 1e-4f) << "x stays level";

  Place(target, Vector(11, 0, 5));
  const Vector before = LookAt(light);
  m_kit->Step(kLightFrame);
  EXPECT_NEAR(4.0f * kLightFrame, (LookAt(light) - before).Length(), 1e-4f) << "capped";

  float gap = (LookAt(light) - Vector(11, 0, 5)).Length();
  float lastStep = 1.0f;
  for (int frame = 0; frame < 200; ++frame) {
    const Vector was = LookAt(light);
    m_kit->Step(kLightFrame);
    const float now = (LookAt(light) - Vector(11, 0, 5)).Length();
    EXPECT_LE(now, gap) << frame;
    gap = now;
    lastStep = (LookAt(light) - was).Length();
  }
  EXPECT_LT(gap, 0.05f) << "settles on a still target";
  EXPECT_LT(lastStep, 4.0f * kLightFrame) << "slower while closing in";
}

// With one hero, or a second that is none, the light never tracks; without
// a target it never starts.
TEST_F(SearchLightTest, WithoutBothHeroesTheLightNeverTracks) {
  struct Case {
    int heroes;
    bool secondMissing;
    bool target;
  } cases[] = {{1, false, true}, {2, true, true}, {2, false, false}};
  for (const Case& c : cases) {
    Heroes(c.heroes, c.secondMissing);
    Entity* target = Pivot("target", Vector(3, 0, 5));
    Entity* light = Light(Vector(0, 0, 0), c.target ? target : nullptr);
    const Quat start = Kit().Property<Quat>(light, "worldOrient");
    for (int frame = 0; frame < 60; ++frame) m_kit->Step(kLightFrame);
    EXPECT_EQ(Vector(0, 0, 0), LookAt(light)) << c.heroes << " " << c.secondMissing;
    EXPECT_EQ(start, Kit().Property<Quat>(light, "worldOrient"));
    Kit().SetPropertyValue(light, "enabled", false);
  }
}

// An aim point on the light itself gives no direction: the light keeps its
// orientation instead of one built from zero vectors.
TEST_F(SearchLightTest, AnAimPointOnTheLightKeepsItsOrientation) {
  Heroes(2);
  Entity* target = Pivot("target", Vector(4, 1, 4));
  Entity* light = Light(Vector(4, 1, 4), target);
  const Quat tilted(0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f));
  Kit().SetPropertyValue(light, "worldOrient", tilted);
  for (int frame = 0; frame < 40; ++frame) m_kit->Step(kLightFrame);
  EXPECT_EQ(Vector(4, 1, 4), LookAt(light));
  const Quat kept = Kit().Property<Quat>(light, "worldOrient");
  EXPECT_NEAR(1.0f, std::fabs(kept.Dot(tilted)), 1e-5f);
}

}  // namespace
