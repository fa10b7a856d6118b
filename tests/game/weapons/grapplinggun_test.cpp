// GrapplingGun: a gun model with its muzzle under a moving owner, the hook,
// the rope sprite and a winding sound; the weapons' recorder stands for the
// effect controller and the sound definition.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/weapons/grapplinggun_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "tests/game/weapons/weaponsfixture.h"

namespace weaponstest {
namespace {

using namespace grapplinggun;

class GrapplingGunTest : public WeaponsTest {
protected:
  void SetUp() override {
    WeaponsTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_owner = Make(nullptr, "owner", "PivotNode");
    m_gunModel = Make(nullptr, "gunmodel", "PivotNode", m_owner);
    SetLocal(m_gunModel, Vector(0, 1, 0), Quat());
    m_muzzle = Make(nullptr, kMuzzleName, "PivotNode", m_gunModel);
    SetLocal(m_muzzle, kMuzzleLocalPos, kMuzzleLocalOrient);
    m_hook = Make(nullptr, "hook", "PivotNode");
    m_rope = Make(nullptr, "rope", "Sprite", m_owner);
    m_sound = Recorder("winding");
    m_gun = Make("GrapplingGun", "grapple", "Node");
    ASSERT_TRUE(m_gun && m_hook && m_rope && m_muzzle);
    P(m_gun, kGun) = EntityRef(m_gunModel);
    P(m_gun, kHook) = EntityRef(m_hook);
    P(m_gun, kRope) = EntityRef(m_rope);
    Kit().Send(m_gun, "initialize_local");
    Frame(0.0f);
    TakeLines();
  }
  void SetLocal(Entity* e, const Vector& pos, const Quat& orient) {
    Kit().SetPropertyValue(e, "localPos", pos);
    Kit().SetPropertyValue(e, "localOrient", orient);
  }
  Vector WorldPos(Entity* e) { return Kit().Property<Vector>(e, "worldPos"); }
  // The node whose transform places e.
  Node* ParentOf(Entity* e) { return CastToNodeClass(Kit().Property<EntityRef>(e, "transformParent").Get()); }
  bool IsAttached() {
    ValueCell cells[4] = {};
    Kit().Send(m_gun, "command_is_attached:truth", cells);
    return CellTraits<bool>::Read(cells);
  }
  void Fire(const Vector& at) { Kit().SendValues(m_gun, "command_fire(vector)", at); }
  // The rope sprite's two ends, from its placement along its own x axis.
  void RopeEnds(Vector& from, Vector& to) {
    const Vector mid = WorldPos(m_rope);
    const Quat q = Kit().Property<Quat>(m_rope, "worldOrient");
    const float length = Kit().Property<Vector>(m_rope, "spriteSize").x;
    const Vector along = q.Rotate(Vector(1, 0, 0)) * (0.5f * length);
    from = mid - along;
    to = mid + along;
  }
  void ExpectRopeSpans(const Vector& a, const Vector& b, const char* when) {
    Vector from;
    Vector to;
    RopeEnds(from, to);
    EXPECT_NEAR(0.0f, (from - a).Length(), 1e-3f) << when;
    EXPECT_NEAR(0.0f, (to - b).Length(), 1e-3f) << when;
  }
  void ExpectSeated(const char* when) {
    EXPECT_EQ(CastToNodeClass(m_gunModel), ParentOf(m_hook)) << when;
    EXPECT_EQ(kMuzzleLocalPos, Kit().Property<Vector>(m_hook, "localPos")) << when;
    EXPECT_NEAR(1.0f, std::fabs(kMuzzleLocalOrient.Dot(Kit().Property<Quat>(m_hook, "localOrient"))), 1e-5f) << when;
    EXPECT_FALSE(Kit().Property<bool>(m_rope, "enabled")) << when;
  }
  // Lines whose text starts with the prefix.
  static WeaponLines Starting(const WeaponLines& lines, const std::string& prefix) {
    WeaponLines out;
    for (const std::string& l : lines)
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }

  const Vector kMuzzleLocalPos = Vector(0, 0, 0.5f);
  const Quat kMuzzleLocalOrient = Quat(std::sin(0.15f), 0, 0, std::cos(0.15f));
  Entity* m_owner = nullptr;
  Entity* m_gunModel = nullptr;
  Entity* m_muzzle = nullptr;
  Entity* m_hook = nullptr;
  Entity* m_rope = nullptr;
  Entity* m_sound = nullptr;
  Entity* m_gun = nullptr;
};

// At start the muzzle is found under the gun, its local pose is the hook's
// resting pose and the hook sits there; the rope is hidden under the scene.
TEST_F(GrapplingGunTest, StartSeatsTheHookAtTheMuzzle) {
  EXPECT_EQ(m_muzzle, P(m_gun, kBulletPosition).Get().Get());
  EXPECT_EQ(kMuzzleLocalPos, P(m_gun, kHookStartPos).Get());
  EXPECT_EQ(kMuzzleLocalOrient, P(m_gun, kHookStartOrient).Get());
  ExpectSeated("after start");
  EXPECT_EQ(Root(), ParentOf(m_rope));
  EXPECT_NEAR(0.0f, (WorldPos(m_hook) - WorldPos(m_muzzle)).Length(), 1e-5f);
  EXPECT_FALSE(IsAttached());
}

// A target 25 units off at 5.5 units a step: four steps of flight with the
// rope from muzzle to hook, then the hook exactly on the target at the step
// that would pass it, attached; the rope follows the gun as it moves on.
// Effects: the muzzle flash (4) and the flight (9), the flight stopped and
// the hit (6) at the hook.
TEST_F(GrapplingGunTest, TheHookReachesItsTargetExactlyAndStays) {
  const float dt = 0.11f;
  const Vector start = WorldPos(m_muzzle);
  const Vector target = start + Vector(25, 0, 0);
  Frame(dt);  // the frame step the shot starts with
  Fire(target);
  std::vector<float> flight;
  for (int k = 0; k < 12 && !IsAttached(); ++k) {
    const Vector hook = WorldPos(m_hook);
    if (flight.empty() || hook.x != flight.back()) {
      flight.push_back(hook.x);
      EXPECT_EQ(Root(), ParentOf(m_hook));
      EXPECT_TRUE(Kit().Property<bool>(m_rope, "enabled"));
      ExpectRopeSpans(WorldPos(m_muzzle), hook, "in flight");
    }
    Frame(dt);
  }
  ASSERT_EQ(4u, flight.size()) << ::testing::PrintToString(flight);
  for (size_t k = 0; k < flight.size(); ++k) EXPECT_NEAR(start.x + (k + 1) * dt * kHookSpeed, flight[k], 1e-3f) << k;
  EXPECT_TRUE(IsAttached());
  EXPECT_EQ(target, WorldPos(m_hook));
  const WeaponLines lines = TakeLines();
  ASSERT_EQ(4u, lines.size()) << ::testing::PrintToString(lines);
  EXPECT_EQ(0u, lines[0].find("effects fire_effect_by_id 4 " + WeaponText(start) + " ")) << lines[0];
  EXPECT_EQ("BulletPosition_Gun", lines[0].substr(lines[0].rfind(' ') + 1));
  EXPECT_EQ("effects start_effect_by_id 9 #1", lines[1]);
  EXPECT_EQ("effects stop_effect #1", lines[2]);
  // The hit flashes where the hand-over finds the hook, before it is put on the target.
  const Vector handOver(flight.back(), start.y, start.z);
  EXPECT_EQ(0u, lines[3].find("effects fire_effect_by_id 6 " + WeaponText(handOver) + " ")) << lines[3];
  EXPECT_EQ("hook", lines[3].substr(lines[3].rfind(' ') + 1));

  Kit().SetPropertyValue(m_owner, "worldPos", Vector(0, 0, 3));
  Frame(dt);
  Frame(dt);
  EXPECT_EQ(target, WorldPos(m_hook));
  ExpectRopeSpans(WorldPos(m_muzzle), target, "attached, the gun moved");
  EXPECT_TRUE(IsAttached());
  EXPECT_TRUE(TakeLines().empty());
}

// The retract from 10 units at 2 units a step (0.04 s) re-seats the hook at
// the fifth step (0.2 s); before that the rope spans muzzle and hook. A
// retract during the flight stops the flight effect first.
TEST_F(GrapplingGunTest, TheRetractTakesTheDistanceAtFiftyUnitsASecond) {
  const float dt = 0.04f;
  const Vector start = WorldPos(m_muzzle);
  Frame(dt);
  Fire(start + Vector(0, 0, 10));
  for (int k = 0; k < 12 && !IsAttached(); ++k) Frame(dt);
  ASSERT_TRUE(IsAttached());
  TakeLines();
  Kit().Send(m_gun, "command_retract");
  std::vector<float> distances;
  for (int k = 0; k < 12 && ParentOf(m_hook) != CastToNodeClass(m_gunModel); ++k) {
    const float d = (WorldPos(m_hook) - WorldPos(m_muzzle)).Length();
    if (distances.empty() || d != distances.back()) {
      distances.push_back(d);
      ExpectRopeSpans(WorldPos(m_muzzle), WorldPos(m_hook), "retracting");
      EXPECT_FALSE(IsAttached());
    }
    Frame(dt);
  }
  ASSERT_EQ(4u, distances.size()) << ::testing::PrintToString(distances);
  for (size_t k = 0; k < distances.size(); ++k) EXPECT_NEAR(8.0f - 2.0f * k, distances[k], 1e-3f) << k;
  ExpectSeated("after 0.2 s");
  WeaponLines lines = TakeLines();
  ASSERT_EQ(1u, lines.size()) << ::testing::PrintToString(lines);
  EXPECT_EQ(0u, lines[0].find("effects fire_effect_by_id 5 " + WeaponText(start)));
  // "command_retract" does nothing in the root block.
  Kit().Send(m_gun, "command_retract");
  Frame(dt);
  EXPECT_TRUE(TakeLines().empty());

  Fire(start + Vector(0, 0, 100));
  Frame(dt);
  Frame(dt);
  TakeLines();
  Kit().Send(m_gun, "command_retract");
  lines = TakeLines();
  ASSERT_EQ(2u, lines.size()) << ::testing::PrintToString(lines);
  EXPECT_EQ("effects stop_effect #2", lines[0]);
  EXPECT_EQ(0u, lines[1].find("effects fire_effect_by_id 5 "));
}

// "command_disable" re-seats the hook, hides the rope and switches the gun
// off in every state, and leaves the state: the flight effect ends too;
// "command_enable" switches it on again.
TEST_F(GrapplingGunTest, ADisableReseatsTheHookInEveryState) {
  const float dt = 0.05f;
  const Vector start = WorldPos(m_muzzle);
  enum Phase { kFlying, kAttached, kRetracting, kResting };
  for (Phase phase : {kFlying, kAttached, kRetracting, kResting}) {
    const std::string name = std::to_string(static_cast<int>(phase));
    Kit().Send(m_gun, "command_enable");
    ASSERT_TRUE(Kit().Property<bool>(m_gun, "enabled"));
    if (phase != kResting) {
      Fire(start + Vector(0, 5, 0));
      Frame(dt);
      if (phase != kFlying) {
        for (int k = 0; k < 3; ++k) Frame(dt);
        ASSERT_TRUE(IsAttached()) << name;
      }
      if (phase == kRetracting) {
        Kit().Send(m_gun, "command_retract");
        Frame(dt);
      }
    }
    TakeLines();
    Kit().Send(m_gun, "command_disable");
    EXPECT_FALSE(Kit().Property<bool>(m_gun, "enabled")) << name;
    ExpectSeated(name.c_str());
    EXPECT_FALSE(IsAttached()) << name;
    const WeaponLines lines = TakeLines();
    EXPECT_EQ(phase == kFlying ? 1u : 0u, Starting(lines, "effects stop_effect").size()) << name;
    Kit().Send(m_gun, "command_enable");
    Frame(dt);
    Frame(dt);
    ExpectSeated((name + ", frames later").c_str());
  }
}

// The muzzle flash turns (0, 1, 0) onto the shot with its x axis level; a
// shot straight up or down takes the reference across z and still gives a
// unit rotation onto the shot.
TEST_F(GrapplingGunTest, TheMuzzleFlashPointsAlongTheShot) {
  const Vector start = WorldPos(m_muzzle);
  const Vector shots[] = {Vector(3, 0, 4), Vector(0, 0, -2), Vector(1, 2, 2), Vector(0, 7, 0), Vector(0, -3, 0)};
  for (const Vector& shot : shots) {
    m_firedOrients.clear();
    Kit().Send(m_gun, "command_disable");
    Kit().Send(m_gun, "command_enable");
    Fire(start + shot);
    Frame(0.01f);
    ASSERT_FALSE(m_firedOrients.empty());
    const Quat q = m_firedOrients[0];
    const std::string what = WeaponText(shot);
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)) << what;
    EXPECT_NEAR(1.0f, q.Length(), 1e-4f) << what;
    const Vector dir = shot * (1.0f / shot.Length());
    const Vector y = q.Rotate(Vector(0, 1, 0));
    EXPECT_NEAR(0.0f, (y - dir).Length(), 1e-4f) << what;
    const Vector x = q.Rotate(Vector(1, 0, 0));
    if (std::fabs(dir.y) < 0.999f) {
      EXPECT_NEAR(0.0f, x.y, 1e-4f) << what << " keeps its x axis level";
    }
  }
}

// The winding sound plays on the gun node and stops at once; without a
// sound definition nothing is sent. "command_attach" parents the gun model.
TEST_F(GrapplingGunTest, TheWindingSoundAndTheAttach) {
  Kit().Send(m_gun, "command_do_rope_winding_sound");
  EXPECT_TRUE(TakeLines().empty());
  P(m_gun, kRopeWindingSound) = EntityRef(m_sound);
  Kit().Send(m_gun, "command_do_rope_winding_sound");
  Kit().Send(m_gun, "command_stop_rope_winding_sound");
  EXPECT_EQ((WeaponLines{"winding play_pivot grapple", "winding stop 0.00"}), TakeLines());
  Entity* hand = Make(nullptr, "hand", "PivotNode");
  Kit().SendValues(m_gun, "command_attach(entity)", EntityRef(hand));
  EXPECT_EQ(CastToNodeClass(hand), ParentOf(m_gunModel));
}

}  // namespace
}  // namespace weaponstest
