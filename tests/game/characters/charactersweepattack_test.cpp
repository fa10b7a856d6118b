// CharacterSweepAttack (172): its registration, the keys it takes from an
// animation state, and the sweep itself as scripted frames: the main page of
// the controller (animationctrldoubles.h) carries the play position of each
// frame, the written Perception (never started) holds the enemies, and the recording
// CharacterRootLogic the sweep is a child of logs what it was told. The
// check points lie on a circle of radius 2 around the visual, so a chord's
// distance to an enemy follows from the enemy's radius and angle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/characters/charactersweepattack_qrx.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/perception_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterexpectations.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace charactersweepattacktest {

using namespace characterrootdoubles;

// A report: the enemy's name and the hit direction.
struct Hit {
  std::string name;
  Vector dir;
  std::string text;
};
Hit H(const char* name, const Vector& dir) { return Hit{name, dir, ""}; }

// A swing of three keys (angle, reach, play position each).
struct Swing {
  float angle[3];
  float length[3];
  float playpos[3];
};

// The model direction at angle a around the character: (0, 0, 1) turned by -a
// about the up axis.
Vector ArcPoint(float angle, float radius) { return Vector(-std::sin(angle), 0.0f, std::cos(angle)) * radius; }

class CharacterSweepAttackTest : public ::testing::Test, protected KitAccess {
protected:
  void SetUp() override {
    ClearAll();
    m_kit.reset(new GameModuleKit());
    UseDoubles(*m_kit);
    UseWrittenAI(*m_kit);
    UseWrittenCharacterBody(*m_kit);
    UseWrittenPerception(*m_kit);
    if (OnTheWrittenState()) m_kit->UseWrittenModule(384);
    ASSERT_TRUE(m_kit->Start());
    m_ctrl = MakeAnimationCtrl(*m_kit, "ctrl");
    m_hero = Make("CharacterRoot", "hero", "PivotNode");
    m_handler = Make("BehaviorHandler", "handler");
    m_perception = Make("Perception", "perception");
    Set(m_hero, "m_eBehaviorHandler", m_handler);
    Set(m_handler, "m_ePerception", m_perception);
    m_visual = Make("CharacterVisual", "visual", "Character");
    Set(m_visual, "m_eCharacterRoot", m_hero);
    Set(m_visual, "m_eAnimationCtrl", m_ctrl);
    m_logic = Make("CharacterRootLogic", "logic");
    m_sweep = m_kit->Make("CharacterSweepAttack", "sweep", "Node", CastToNodeClass(m_logic));
    Kit().SendValues(m_sweep, "init(entity)", EntityRef(m_visual));
  }
  void TearDown() override { m_kit.reset(); }
  virtual bool OnTheWrittenState() const { return false; }

  // An enemy at radius and angle around the visual (at height y), appended
  // to the perception's enemy list.
  Entity* Enemy(const char* name, float radius, float angle, float y = 0.0f) {
    Entity* enemy = Make("CharacterRoot", name, "PivotNode");
    Set(enemy, "worldPos", ArcPoint(angle, radius) + Vector(0.0f, y, 0.0f));
    const ScriptList<EnemyStruct> enemies = Kit().Property<ScriptList<EnemyStruct>>(m_perception, "m_KnownEnemyStructList");
    const int32_t n = enemies.Size();
    enemies.Resize(n + 1);
    enemies[n]->eCharacterRoot() = EntityRef(enemy);
    return enemy;
  }
  Entity* State(const Swing& swing) {
    Entity* state = Make("AnimationStateVG", "swing");
    const char* const angles[3] = {"m_nBeginSweepAngle", "m_nImpactSweepAngle", "m_nEndSweepAngle"};
    const char* const lengths[3] = {"m_nBeginSweepLength", "m_nImpactSweepLength", "m_nEndSweepLength"};
    const char* const playposes[3] = {"m_nBeginSweepPlayPos", "m_nImpactSweepPlayPos", "m_nEndSweepPlayPos"};
    for (int k = 0; k < 3; ++k) {
      Set(state, angles[k], swing.angle[k]);
      Set(state, lengths[k], swing.length[k]);
      Set(state, playposes[k], swing.playpos[k]);
    }
    return state;
  }
  void Begin(const Swing& swing) { Kit().SendValues(m_sweep, "command_begin_sweep_attack(entity)", EntityRef(State(swing))); }
  // One frame at that play position.
  void Frame(float playpos) {
    SetMainPlayPos(m_ctrl, playpos);
    m_kit->Step(1.0f / 30.0f);
  }
  // The reports since the last call, as the logic double logged them.
  std::vector<Hit> Reports() {
    std::vector<Hit> out;
    for (const std::string& line : LogOf({"command_sweep_target_detected"})) {
      const size_t open = line.find('(');
      const size_t comma = line.find(',', open);
      Hit hit;
      hit.name = line.substr(open + 1, comma - open - 1);
      hit.text = line;
      if (std::sscanf(line.c_str() + comma + 1, "(%f,%f,%f)", &hit.dir.x, &hit.dir.y, &hit.dir.z) != 3) hit.name += "?";
      out.push_back(hit);
    }
    Log().clear();
    return out;
  }
  static void ExpectHits(const std::vector<Hit>& actual, const std::vector<Hit>& expected) {
    ASSERT_EQ(actual.size(), expected.size()) << (actual.empty() ? std::string("none") : actual[0].text);
    for (size_t i = 0; i < actual.size(); ++i) {
      EXPECT_EQ(actual[i].name, expected[i].name) << i;
      EXPECT_NEAR(actual[i].dir.x, expected[i].dir.x, 1e-4f) << actual[i].text;
      EXPECT_NEAR(actual[i].dir.y, expected[i].dir.y, 1e-4f) << actual[i].text;
      EXPECT_NEAR(actual[i].dir.z, expected[i].dir.z, 1e-4f) << actual[i].text;
    }
  }
  // The hit direction of the chord from the check point at angle a0 to the
  // one at a1 on the radius-2 circle: from the new point back to the old.
  static Vector ChordBack(float a0, float a1) {
    const Vector back = ArcPoint(a0, 2.0f) - ArcPoint(a1, 2.0f);
    return back * (1.0f / back.Length());
  }

  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_ctrl = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_perception = nullptr;
  Entity* m_visual = nullptr;
  Entity* m_logic = nullptr;
  Entity* m_sweep = nullptr;
};

// A wide swing: 0.5 rad per check (angles 0, 3, 6 at play positions 0.2,
// 0.5, 0.8; reach 2): a chord's middle lies 2 cos(0.25) = 1.94 m from the
// visual, its ends 2 m.
const Swing kWide = {{0.0f, 3.0f, 6.0f}, {2.0f, 2.0f, 2.0f}, {0.2f, 0.5f, 0.8f}};

REGISTRATION_TABLE(172) {
  return {kCharacterSweepAttackType, CharacterSweepAttackProperties(), CharacterSweepAttackMembers()};
}

TEST_F(CharacterSweepAttackTest, RegistersTheWholeType) {
  Script* script = CharacterSweepAttack::GetScript();
  ASSERT_NE(script, nullptr);
  const std::vector<std::string> diff =
      CheckRegisteredModule(172);
  EXPECT_TRUE(diff.empty()) << [&] {
    std::string all;
    for (const std::string& d : diff) all += d + "\n";
    return all;
  }();
}

TEST_F(CharacterSweepAttackTest, InitTakesTheVisualAndItsAnimationControl) {
  EXPECT_EQ(Kit().Property<Entity*>(m_sweep, "_eCharacterVisual"), m_visual);
  EXPECT_EQ(Kit().Property<Entity*>(m_sweep, "_eAnimationCtrl"), m_ctrl);
}

// The keys, a negative angle stored + 2 pi, the direction and the total turn.
TEST_F(CharacterSweepAttackTest, KeysDirectionAndTotalTurn) {
  const float kTwoPi = 6.283185f;
  struct Case {
    Swing swing;
    float stored[3];
    float total;
  };
  const Case cases[] = {
      // End before impact going the right way: no, so the right slice, 2.0.
      {{{-0.5f, 0.5f, 1.5f}, {1.0f, 2.0f, 3.0f}, {0.1f, 0.4f, 0.9f}}, {kTwoPi - 0.5f, 0.5f, 1.5f}, 2.0f},
      // End (0.5) lies before impact (1.5) from 0: the left slice, 2 pi - 0.5.
      {{{0.0f, 1.5f, 0.5f}, {1.0f, 1.0f, 1.0f}, {0.1f, 0.4f, 0.9f}}, {0.0f, 1.5f, 0.5f}, kTwoPi - 0.5f},
  };
  for (const Case& c : cases) {
    Begin(c.swing);
    const ScriptList<AngleLength> keys = Kit().Property<ScriptList<AngleLength>>(m_sweep, "m_structAngleLengthList");
    ASSERT_EQ(keys.Size(), 3);
    for (int k = 0; k < 3; ++k) {
      const AngleLength key = keys[k];
      EXPECT_NEAR(key.nTargetAngle(), c.stored[k], 1e-5f) << k;
      EXPECT_FLOAT_EQ(key.nTargetLength(), c.swing.length[k]) << k;
      EXPECT_FLOAT_EQ(key.nPlayPos(), c.swing.playpos[k]) << k;
    }
    EXPECT_NEAR(Kit().Property<float>(m_sweep, "m_nTotalSweepAngle"), c.total, 1e-5f);
    EXPECT_FLOAT_EQ(Kit().Property<float>(m_sweep, "m_nPlayPosStep"), 0.05f);
  }
}

// The sweep reads the keys under the names the written AnimationStateVG
// declares them with (every sweep test runs on the written state; this one
// asks for it by name as well).
class CharacterSweepAttackOnTheWrittenStateTest : public CharacterSweepAttackTest {
protected:
  bool OnTheWrittenState() const override { return true; }
};

TEST_F(CharacterSweepAttackOnTheWrittenStateTest, TakesTheStatesSweepKeys) {
  const Swing swing = {{0.5f, 1.5f, 2.5f}, {1.0f, 2.0f, 3.0f}, {0.1f, 0.4f, 0.9f}};
  Begin(swing);
  const ScriptList<AngleLength> keys = Kit().Property<ScriptList<AngleLength>>(m_sweep, "m_structAngleLengthList");
  ASSERT_EQ(keys.Size(), 3);
  for (int k = 0; k < 3; ++k) {
    const AngleLength key = keys[k];
    EXPECT_FLOAT_EQ(key.nTargetAngle(), swing.angle[k]) << k;
    EXPECT_FLOAT_EQ(key.nTargetLength(), swing.length[k]) << k;
    EXPECT_FLOAT_EQ(key.nPlayPos(), swing.playpos[k]) << k;
  }
  EXPECT_FLOAT_EQ(Kit().Property<float>(m_sweep, "m_nTotalSweepAngle"), 2.0f);
}

// An enemy 0.7 m outside the first chord is reported once, at the first
// check, with the direction from the new check point back to the first
// key's; one 0.9 m outside the arc never; one on the arc once although it
// lies near several chords.
TEST_F(CharacterSweepAttackTest, ReportsEachCrossedEnemyOnceWithItsDirection) {
  Enemy("near", 1.94f + 0.7f, 0.25f, 0.6f);
  Enemy("far", 2.0f + 0.9f, 1.0f);
  Enemy("onarc", 2.0f, 1.5f);
  Begin(kWide);
  Frame(0.1f);
  Frame(0.2f);
  EXPECT_TRUE(Reports().empty()) << "before and at the first key nothing is checked";
  Frame(0.26f);
  ExpectHits(Reports(), {H("near", ChordBack(0.0f, 0.5f))});
  Frame(0.31f);
  EXPECT_TRUE(Reports().empty());
  Frame(0.36f);
  ExpectHits(Reports(), {H("onarc", ChordBack(1.0f, 1.5f))});
  for (float p = 0.41f; p < 1.0f; p += 0.05f) Frame(p);
  EXPECT_TRUE(Reports().empty()) << "each enemy once per sweep; the far one never";
  EXPECT_TRUE(m_kit->GetStrictFailures().empty());
}

// Two enemies crossed in one step are reported in that step in the order of
// the perception's list; the step comes once 0.15 of play position passed.
TEST_F(CharacterSweepAttackTest, TwoInOneStepInListOrderAndThreeChecksPerFifteenHundredths) {
  Enemy("second", 2.7f, 1.28f);
  Enemy("first", 2.7f, 1.22f);
  Begin(kWide);
  Frame(0.2f);
  Frame(0.34f);
  EXPECT_TRUE(Reports().empty()) << "two checks reach angle 1.0 only";
  Frame(0.35f);
  const Vector dir = ChordBack(1.0f, 1.5f);
  ExpectHits(Reports(), {H("second", dir), H("first", dir)});
}

TEST_F(CharacterSweepAttackTest, AFrameThatPassesFifteenHundredthsMakesThreeChecks) {
  Enemy("third", 2.7f, 1.25f);
  Begin(kWide);
  Frame(0.2f);
  Frame(0.35f);
  ExpectHits(Reports(), {H("third", ChordBack(1.0f, 1.5f))});
}

// A begin play position already passed when the sweep starts: the wait hands
// over at its first pass (the sweep block runs from the task's next pass),
// and the steps count from the first key, not from the frame.
TEST_F(CharacterSweepAttackTest, APassedBeginHandsOverAtOnce) {
  Enemy("third", 2.7f, 1.25f);
  Begin(kWide);
  Frame(0.36f);
  Frame(0.36f);
  ExpectHits(Reports(), {H("third", ChordBack(1.0f, 1.5f))});
}

// Two keys at the same play position make a slice without length: the step
// in it checks nothing (its point would not be a number) and the next step
// checks the whole chord from the last point.
TEST_F(CharacterSweepAttackTest, AZeroLengthSliceIsSkipped) {
  const Swing same = {{0.0f, 1.0f, 2.0f}, {2.0f, 2.0f, 2.0f}, {0.2f, 0.2f, 0.5f}};
  // Near the middle of the chord from angle 0 to angle 1 + 1/3, far from later ones.
  Entity* mid = Enemy("mid", 1.2f, 2.0f / 3.0f);
  (void)mid;
  Begin(same);
  Frame(0.2f);
  Frame(0.26f);
  EXPECT_TRUE(Reports().empty());
  Frame(0.31f);
  const std::vector<Hit> reports = Reports();
  ExpectHits(reports, {H("mid", ChordBack(0.0f, 4.0f / 3.0f))});
  for (const Hit& hit : reports) EXPECT_EQ(hit.text.find("nan"), std::string::npos) << hit.text;
}

// Without a perception (or an enemy list) nothing is reported and the sweep
// still runs to its end.
TEST_F(CharacterSweepAttackTest, NoPerceptionNoReports) {
  Enemy("onarc", 2.0f, 1.5f);
  Set(m_handler, "m_ePerception", static_cast<Entity*>(nullptr));
  Begin(kWide);
  for (float p = 0.2f; p < 1.0f; p += 0.05f) Frame(p);
  EXPECT_TRUE(Reports().empty());
  EXPECT_TRUE(m_kit->GetStrictFailures().empty());
}

}  // namespace charactersweepattacktest
