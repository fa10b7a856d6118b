// FlameThrower in a scene as the boss's fight has it: the limiter node (the
// floor height and the residue limit), the flame effect node, the flamer's
// sound definitions (the weapons' recorders under their names), a boss node
// the flamethrower sits under and an emitter reference whose first child
// the flame follows. Its capsules are real FireVolumeFlamethrower trigger
// capsules and its residues real FireResidualEffect pivots.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/weapons/flamethrower_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/particleemitternode/emitternode.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/game/weapons/weaponsfixture.h"

namespace weaponstest {
namespace {

using namespace flamethrower;

const int kSpawnFireAreaMember = 10;
const float kPi = 3.14159265358979f;

class FlameThrowerTest : public WeaponsTest {
protected:
  void BeforeStart() override {
    RegisterEmitterNodeType();
    m_kit->UnregisterWhenClosing(&UnregisterEmitterNodeType);
  }
  void SetUp() override {
    WeaponsTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_limiter = Make(nullptr, "ResidualLimiterNode", "PivotNode");
    Kit().SetPropertyValue(m_limiter, "worldPos", Vector(kLimiterX, kFloorY, 0));
    m_far = Make(nullptr, "ResidualLimiterNodeFar", "PivotNode");
    m_flameEffect = Make(nullptr, "FlameThrowerEffect", "PivotNode");
    for (const char* name : {"FlamerSoundStart", "FlamerSoundStop", "FlamerSoundLoop", "FlamerSoundTurn1",
                             "FlamerSoundTurn2", "FlamerSoundTurn3", "FlamerSoundTurn4"})
      Recorder(name);
    m_boss = Make(nullptr, "boss", "PivotNode");
    Kit().SetPropertyValue(m_boss, "worldPos", kOrigin);
    m_flamer = Make("FlameThrower", "flamer", "PivotNode", m_boss);
    m_ref = Make(nullptr, "gunref", "PivotNode");
    m_refChild = Make(nullptr, "gunmuzzle", "PivotNode", m_ref);
    Kit().SetPropertyValue(m_refChild, "worldPos", kOrigin + Vector(0, 1.5f, 0));
    // Its local +y turned onto the world's (1, 0, 1) direction, a little down.
    m_aim = Quat::FromRotationArc(Vector(0, 1, 0), Vector(1, -0.3f, 1) * (1.0f / Vector(1, -0.3f, 1).Length()));
    Kit().SetPropertyValue(m_refChild, "worldOrient", m_aim);
    m_light = Make(nullptr, "light", "PivotNode");
    Kit().SetPropertyValue(m_light, "worldPos", Vector(0, 3, 0));
    m_muzzleLight = Make(nullptr, "muzzlelight", "PivotNode");
    ASSERT_TRUE(m_flamer && m_refChild && m_light);
  }
  void Init(float damage = 7.0f) { Kit().SendValues(m_flamer, "command_init(number)", damage); }
  void Activate(Entity* ref) { Kit().SendValues(m_flamer, "command_activate(entity)", EntityRef(ref)); }
  void FireWith(Entity* light, Entity* muzzle) {
    Kit().SendValues(m_flamer, "command_fire(truth,entity,entity,entity)", true, EntityRef(m_ref), EntityRef(light),
                     EntityRef(muzzle));
  }
  void Stop() { Kit().Send(m_flamer, "command_stop"); }
  ScriptList<Damagecapsule> Capsules() { return P(m_flamer, kDamageCapsuleList).Get(); }
  Entity* CapsuleNode(int k) { return Capsules()[k].Get().eCapsule().Get().Get(); }
  Vector WorldPos(Entity* e) { return Kit().Property<Vector>(e, "worldPos"); }
  bool Enabled(Entity* e) { return Kit().Property<bool>(e, "enabled"); }
  // The launch direction: the followed node's +y, level, of unit length.
  Vector LevelAim() {
    Vector d = m_aim.Rotate(Vector(0, 1, 0));
    d.y = 0;
    return d * (1.0f / d.Length());
  }
  static int CountStarting(const WeaponLines& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& l : lines) n += l.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
  }
  int BurningResidues() {
    int n = 0;
    const ScriptList<EntityRef> residues = P(m_flamer, kResidualEffectList).Get();
    for (int32_t i = 0; i < residues.Size(); ++i) n += Kit().Property<bool>(residues[i].Get().Get(), "m_tActive") ? 1 : 0;
    return n;
  }
  // Every capsule at the floor on the line from the flamethrower along its
  // launch direction, as far as its flight time takes it at the speed.
  void ExpectCapsulesOnTheirLines(const char* when) {
    const ScriptList<Damagecapsule> list = Capsules();
    for (int32_t k = 0; k < list.Size(); ++k) {
      const Damagecapsule c = list[k].Get();
      Vector expected = kOrigin + c.vDirection().Get() * (10.0f * c.nTime().Get());
      expected.y = kFloorY;
      EXPECT_NEAR(0.0f, (WorldPos(c.eCapsule().Get().Get()) - expected).Length(), 1e-3f) << when << " capsule " << k;
    }
  }

  const Vector kOrigin = Vector(2, 4, -1);
  const float kLimiterX = 100.0f;
  const float kFloorY = 0.5f;
  Entity* m_limiter = nullptr;
  Entity* m_far = nullptr;
  Entity* m_flameEffect = nullptr;
  Entity* m_boss = nullptr;
  Entity* m_flamer = nullptr;
  Entity* m_ref = nullptr;
  Entity* m_refChild = nullptr;
  Entity* m_light = nullptr;
  Entity* m_muzzleLight = nullptr;
  Quat m_aim;
};

// The build-up: the scene's nodes found, 30 residues of FireResidualEffect
// under the limiter, the emitter under the flamethrower, the turning sounds
// in order, and five disabled capsules spread over the 1.2 s cycle, each
// armed with the damage; the owner reaches every capsule. One capsule starts
// at 0 instead of dividing by zero.
TEST_F(FlameThrowerTest, InitBuildsThePoolAndSpreadsTheCapsules) {
  Init(7.0f);
  EXPECT_EQ(m_limiter, P(m_flamer, kResidualLimiterNode).Get().Get());
  EXPECT_EQ(m_far, P(m_flamer, kResidualLimiterNodeFar).Get().Get());
  EXPECT_EQ(m_flameEffect, P(m_flamer, kFlameThrowerEffect).Get().Get());
  EXPECT_FALSE(P(m_flamer, kFiring).Get());
  const ScriptList<EntityRef> residues = P(m_flamer, kResidualEffectList).Get();
  ASSERT_EQ(kResidueCount, residues.Size());
  for (int32_t i = 0; i < residues.Size(); ++i) {
    Entity* r = residues[i].Get().Get();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ("FireResidualEffect", std::string(Kit().Property<ScriptText>(r, "script").CStr()));
    EXPECT_EQ(CastToNodeClass(m_limiter), CastToNodeClass(r)->GetParent());
    EXPECT_FALSE(Kit().Property<bool>(r, "m_tActive"));
  }
  Entity* emitter = P(m_flamer, kFlameEmitter).Get().Get();
  ASSERT_NE(nullptr, emitter);
  EXPECT_EQ(CastToNodeClass(m_flamer), CastToNodeClass(emitter)->GetParent());
  const ScriptList<EntityRef> turns = P(m_flamer, kFlamerSoundTurnList).Get();
  ASSERT_EQ(4, turns.Size());
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ("FlamerSoundTurn" + std::to_string(i + 1), NameOf(turns[i].Get().Get()));

  ASSERT_EQ(5, Capsules().Size());
  const float times[] = {0.0f, 0.3f, 0.6f, 0.9f, 1.2f};
  for (int k = 0; k < 5; ++k) {
    const Damagecapsule c = Capsules()[k].Get();
    Entity* node = c.eCapsule().Get().Get();
    ASSERT_NE(nullptr, node);
    EXPECT_NEAR(times[k], c.nTime().Get(), 1e-5f) << k;
    EXPECT_EQ(Vector(0, 0, 0), c.vDirection().Get());
    EXPECT_EQ("FireVolumeFlamethrower", std::string(Kit().Property<ScriptText>(node, "script").CStr()));
    EXPECT_FALSE(Enabled(node));
    EXPECT_FLOAT_EQ(7.0f, NamedPropertyRef<float>(node, 0x2ea0c79cu, true).Get()) << "its m_nDamage";
    EXPECT_TRUE(Kit().Property<bool>(node, "m_tActive"));
  }
  Kit().SendValues(m_flamer, "command_set_owner(entity)", EntityRef(m_boss));
  for (int k = 0; k < 5; ++k) EXPECT_EQ(m_boss, Kit().Property<EntityRef>(CapsuleNode(k), "m_eOwner").Get()) << k;

  Entity* single = Make("FlameThrower", "single", "PivotNode", m_boss);
  P(single, kNumDamageCapsules) = 1;
  Kit().SendValues(single, "command_init(number)", 3.0f);
  const ScriptList<Damagecapsule> one = P(single, kDamageCapsuleList).Get();
  ASSERT_EQ(1, one.Size());
  EXPECT_EQ(0.0f, one[0].Get().nTime().Get());
}

// The entry turns the emitter down 90 and 22.5 degrees about x and 45 about
// y at a unit up, and starts effect 16 at the emitter; "command_stop" while
// not firing sends nothing.
TEST_F(FlameThrowerTest, TheEntryPosesTheEmitterAndAStopWhileIdleSendsNothing) {
  Init();
  Entity* emitter = P(m_flamer, kFlameEmitter).Get().Get();
  Kit().SetPropertyValue(emitter, "localPos", Vector(0.25f, 7, -0.5f));
  TakeLines();
  Activate(nullptr);
  Frame(0.05f);
  EXPECT_EQ(Vector(0.25f, 1, -0.5f), Kit().Property<Vector>(emitter, "localPos"));
  const Quat expected = Quat(std::sin(-kPi / 4), 0, 0, std::cos(-kPi / 4)) * Quat(std::sin(-kPi / 16), 0, 0, std::cos(-kPi / 16)) *
                        Quat(0, std::sin(kPi / 8), 0, std::cos(kPi / 8));
  EXPECT_NEAR(1.0f, std::fabs(expected.Dot(Kit().Property<Quat>(emitter, "localOrient"))), 1e-5f);
  EXPECT_EQ((WeaponLines{"effects start_effect_by_id 16 #1"}), TakeLines());
  Stop();
  Frame(0.05f);
  EXPECT_TRUE(TakeLines().empty());
}

// Fire: the lights on, start and loop sounds at the emitter, effect 14; a
// second fire stops the running flame before its new one; a stop: the
// lights off, the flame stopped, the stop sound, the loop stopped at once
// and effect 16.
TEST_F(FlameThrowerTest, FireAndStopSwitchTheFlame) {
  Init();
  Activate(m_ref);
  Frame(0.05f);
  Kit().SetPropertyValue(m_light, "enabled", false);
  Kit().SetPropertyValue(m_muzzleLight, "enabled", false);
  TakeLines();
  FireWith(m_light, m_muzzleLight);
  EXPECT_TRUE(P(m_flamer, kFiring).Get());
  EXPECT_TRUE(Enabled(m_light));
  EXPECT_TRUE(Enabled(m_muzzleLight));
  const std::string at = WeaponText(WorldPos(P(m_flamer, kFlameEmitter).Get().Get()));
  EXPECT_EQ((WeaponLines{"FlamerSoundStart play_pos " + at, "FlamerSoundLoop play_pos " + at, "effects start_effect_by_id 14 #2"}),
            TakeLines());
  FireWith(m_light, m_muzzleLight);
  EXPECT_EQ((WeaponLines{"effects stop_effect #2", "FlamerSoundStart play_pos " + at, "FlamerSoundLoop play_pos " + at,
                         "effects start_effect_by_id 14 #3"}),
            TakeLines());
  Stop();
  EXPECT_FALSE(P(m_flamer, kFiring).Get());
  EXPECT_FALSE(Enabled(m_light));
  EXPECT_FALSE(Enabled(m_muzzleLight));
  EXPECT_EQ((WeaponLines{"effects stop_effect #3", "FlamerSoundStop play_pos " + at, "FlamerSoundLoop stop 0.00",
                         "effects start_effect_by_id 16 #4"}),
            TakeLines());
}

// While firing with a light, capsules are launched at the end of each
// cycle along the level aim and fly on the floor at 10 u/s; the light sits
// 8 ahead and 1.6 to the right (not left) at its own height and the muzzle light on the
// emitter. After the stop each capsule ends its cycle and rests, disabled,
// at the flamethrower on the floor; none is launched again.
TEST_F(FlameThrowerTest, CapsulesFlyAlongTheAimWhileFiringAndRestAfter) {
  const float dt = 0.05f;
  Init();
  Activate(m_ref);
  Frame(dt);
  FireWith(m_light, m_muzzleLight);
  for (int k = 0; k < 40; ++k) Frame(dt);
  const Vector aim = LevelAim();
  for (int32_t k = 0; k < Capsules().Size(); ++k) {
    const Damagecapsule c = Capsules()[k].Get();
    EXPECT_NEAR(0.0f, (c.vDirection().Get() - aim).Length(), 1e-4f) << k;
    EXPECT_TRUE(Enabled(c.eCapsule().Get().Get())) << k;
  }
  ExpectCapsulesOnTheirLines("firing");
  // The side comes from the state's own tLeft (false from the activation),
  // not from the message's.
  EXPECT_FALSE(P(m_flamer, kLeft).Get());
  Vector ahead = aim * 8.0f;
  Vector light = ahead - Vector(ahead.z, 0, -ahead.x) * 0.2f + kOrigin;
  light.y = 3.0f;
  EXPECT_NEAR(0.0f, (WorldPos(m_light) - light).Length(), 1e-3f);
  EXPECT_NEAR(0.0f, (WorldPos(m_muzzleLight) - WorldPos(P(m_flamer, kFlameEmitter).Get().Get())).Length(), 1e-5f);
  EXPECT_NEAR(0.0f, (WorldPos(P(m_flamer, kFlameEmitter).Get().Get()) - WorldPos(m_refChild)).Length(), 1e-5f);

  Stop();
  for (int k = 0; k < 40; ++k) {
    Frame(dt);
    ExpectCapsulesOnTheirLines("stopped");
  }
  for (int32_t k = 0; k < Capsules().Size(); ++k) {
    const Damagecapsule c = Capsules()[k].Get();
    EXPECT_EQ(Vector(0, 0, 0), c.vDirection().Get()) << k;
    EXPECT_FALSE(Enabled(c.eCapsule().Get().Get())) << k;
    EXPECT_NEAR(0.0f, (WorldPos(c.eCapsule().Get().Get()) - Vector(kOrigin.x, kFloorY, kOrigin.z)).Length(), 1e-4f) << k;
  }
}

// Firing without a flame light launches the capsules with no direction:
// they stay at the flamethrower on the floor, enabled.
TEST_F(FlameThrowerTest, WithoutALightTheCapsulesStayAtTheFlamethrower) {
  Init();
  Activate(m_ref);
  Frame(0.1f);
  FireWith(nullptr, nullptr);
  for (int k = 0; k < 15; ++k) Frame(0.1f);
  for (int32_t k = 0; k < Capsules().Size(); ++k) {
    const Damagecapsule c = Capsules()[k].Get();
    EXPECT_EQ(Vector(0, 0, 0), c.vDirection().Get()) << k;
    EXPECT_TRUE(Enabled(c.eCapsule().Get().Get())) << k;
    EXPECT_NEAR(0.0f, (WorldPos(c.eCapsule().Get().Get()) - Vector(kOrigin.x, kFloorY, kOrigin.z)).Length(), 1e-4f) << k;
  }
}

// Residues drop only while firing, where the chosen capsule is short of the
// limiter and on: with the limiter beyond the capsules they burn, with it
// behind them none. A drop places the first residue not burning on the
// floor; with all 30 burning a further drop is skipped.
TEST_F(FlameThrowerTest, ResiduesDropShortOfTheLimiterAtMostThirty) {
  const float dt = 0.05f;
  Init();
  Activate(m_ref);
  Frame(dt);
  for (int k = 0; k < 20; ++k) Frame(dt);
  EXPECT_EQ(0, BurningResidues()) << "not firing";
  FireWith(m_light, nullptr);
  for (int k = 0; k < 20; ++k) Frame(dt);
  EXPECT_GT(BurningResidues(), 0);
  const ScriptList<EntityRef> residues = P(m_flamer, kResidualEffectList).Get();
  for (int32_t i = 0; i < residues.Size(); ++i) {
    if (!Kit().Property<bool>(residues[i].Get().Get(), "m_tActive")) continue;
    EXPECT_NEAR(kFloorY + 0.01f, WorldPos(residues[i].Get().Get()).y, 1e-4f) << i;
  }

  Stop();
  for (int k = 0; k < 60; ++k) Frame(dt);
  ASSERT_EQ(0, BurningResidues()) << "all burnt out";
  Kit().SetPropertyValue(m_limiter, "worldPos", Vector(kOrigin.x - 1.0f, kFloorY, 0));
  FireWith(m_light, nullptr);
  for (int k = 0; k < 40; ++k) Frame(dt);
  EXPECT_EQ(0, BurningResidues()) << "every capsule beyond the limiter";

  Stop();
  for (int k = 0; k < 60; ++k) Frame(dt);
  TakeLines();
  for (int n = 0; n < kResidueCount + 1; ++n) CallScriptMember<void>(m_flamer, kSpawnFireAreaMember, Vector(n, 9, 2));
  EXPECT_EQ(kResidueCount, BurningResidues());
  for (int32_t i = 0; i < residues.Size(); ++i) {
    const Vector expected(static_cast<float>(i), kFloorY + 0.01f, 2);
    EXPECT_NEAR(0.0f, (expected - WorldPos(residues[i].Get().Get())).Length(), 1e-4f) << i;
  }
}

// A new activation while firing leaves the old state: the flame effect is
// stopped, the flame counts as off and its loop sound stops.
TEST_F(FlameThrowerTest, LeavingTheStateWhileFiringTurnsTheFlameOff) {
  Init();
  Activate(m_ref);
  Frame(0.05f);
  FireWith(m_light, nullptr);
  Frame(0.05f);
  TakeLines();
  Activate(m_ref);
  const WeaponLines lines = TakeLines();
  ASSERT_GE(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ("effects stop_effect #2", lines[0]);
  EXPECT_EQ("FlamerSoundLoop stop 0.00", lines[1]);
  EXPECT_FALSE(P(m_flamer, kFiring).Get());
}

// A turning sound comes after 3 to 7 s of fire, at the first capsule, and
// the timer starts over after each: over 40 s of fire a handful, each at
// least 3 s after the one before.
TEST_F(FlameThrowerTest, TurningSoundsComeEveryThreeToSevenSeconds) {
  const float dt = 0.1f;
  Init();
  Activate(m_ref);
  Frame(dt);
  FireWith(m_light, nullptr);
  TakeLines();
  std::vector<int> frames;
  for (int k = 1; k <= 400; ++k) {
    Frame(dt);
    for (const std::string& line : TakeLines()) {
      if (line.compare(0, 15, "FlamerSoundTurn") != 0) continue;
      frames.push_back(k);
      EXPECT_NE(std::string::npos, line.find(" play_pos "));
    }
  }
  ASSERT_GE(frames.size(), 5u);
  EXPECT_LE(frames.size(), 13u);
  for (size_t n = 1; n < frames.size(); ++n) {
    EXPECT_GE(frames[n] - frames[n - 1], 30) << n;
    EXPECT_LE(frames[n] - frames[n - 1], 71) << n;
  }
}

}  // namespace
}  // namespace weaponstest
