// The four fire volumes in a small scene of the engine's physics: a floor,
// the volumes as triggers, and characters whose capsules (CollisionBase,
// owned by a recording root) are dynamic bodies that the physics reports to
// the volumes' subscriptions as they appear inside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/particleemitternode/emitternode.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/game/weapons/weaponsfixture.h"
#include "game/levels/worldlib_qrx.h"

namespace weaponstest {
namespace {

const int32_t kProjectAnimationLibIndex = 3;
const int32_t kDirectionManipulateDamageMember = 7;

// When a general volume burns, from the clocks the frames leave. Its tick
// waits 0.1 s on the task clock, which counts whole milliseconds of the game
// clock, cut off: a wait begun at t ends in the first frame whose clock
// reads at least ms(t) + 100. Frames of 0.05 s summed in single precision
// leave the clock a hair short of some multiples of 0.05 (0.29999998 s is
// 299 ms), and then that burn comes a frame late: 0.15 s after the last,
// the next one 0.05 s after it. The burn effect goes by WorldLib's game
// clock, strictly more than 0.1 s after the last one.
class GeneralVolumeClock {
public:
  // As the volume enters its burning block: its first tick, nobody listed.
  void Start() {
    m_wakeMs = NowMs() + 100;
    m_lastEffect = 0.0f;
  }
  // After each frame: whether the volume burned in it.
  bool Burned() {
    const uint32_t now = NowMs();
    if (now < m_wakeMs) return false;
    m_wakeMs = now + 100;
    return true;
  }
  // In a frame that burned a player: whether his burn shows (and moves the
  // spacing on).
  bool EffectDue() {
    if (!SpacingPassed()) return false;
    m_lastEffect = GameClock();
    return true;
  }
  bool SpacingPassed() const { return GameClock() - m_lastEffect > 0.1f; }

private:
  static uint32_t NowMs() { return ClockSecondsToMs(GetGameSecondsTotal()); }
  static float GameClock() { return WorldLibVariable(worldlib::kGameTimeSinceStart).Get(); }
  uint32_t m_wakeMs = 0;
  float m_lastEffect = 0.0f;
};

class FireVolumesTest : public WeaponsTest {
protected:
  void BeforeStart() override {
    RegisterEmitterNodeType();
    m_kit->UnregisterWhenClosing(&UnregisterEmitterNodeType);
  }
  void SetUp() override {
    WeaponsTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_physics->Box(Vector(0, -0.5f, 0), Vector(60, 0.5f, 60));
  }
  // A character: its recording root at the position and one capsule (a
  // dynamic body) per shape there, owned by the root (none when unowned).
  Entity* Character(const char* name, const Vector& at, int shapes = 1, bool owned = true) {
    Entity* root = Recorder(name, at);
    for (int k = 0; k < shapes; ++k) {
      const std::string shape = std::string(name) + " shape " + std::to_string(k);
      CollisionCapsuleNode* c =
          m_physics->Capsule("CollisionBase", shape.c_str(), CastToNodeClass(root), at + Vector(0.3f * k, 0, 0), 1, 2);
      if (owned) Kit().SetPropertyValue(static_cast<Entity*>(c), "m_eCollisionOwner", EntityRef(root));
    }
    return root;
  }
  // A capsule volume of script at the position, 3 wide and 4 high.
  Entity* CapsuleVolume(const char* script, const char* name, const Vector& at) {
    CollisionCapsuleNode* c = m_physics->Capsule(script, name, nullptr, at, 0, 0);
    c->SetHeight(4.0f);
    c->SetWidth(3.0f);
    return c;
  }
  Entity* BoxVolume(const char* script, const char* name, const Vector& at) {
    Entity* e = Make(script, name, "CollisionBoxNode");
    CollisionBoxNode* box = static_cast<CollisionBoxNode*>(e);
    box->SetWidth(4.0f);
    box->SetHeight(4.0f);
    box->SetDepth(4.0f);
    box->GetTransform().SetWorldPosition(at);
    box->UpdateWorldTransform();
    return e;
  }
  // The damage lines of the victim, from the lines taken.
  static int CountOf(const WeaponLines& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines) n += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
  }
  int32_t DirectedPose(Entity* attacker, Entity* victim) {
    ValueCell cells[8] = {};
    SetCellInt(cells + 1, 8);
    SetCellPointer(cells + 2, attacker);
    SetCellPointer(cells + 3, victim);
    Script* lib = GetScriptHandle(kProjectAnimationLibIndex);
    Task::CallFunction(nullptr, lib->GetMember(kDirectionManipulateDamageMember)->GetFunction(), cells,
                       GetLibraryEntityByModuleIndex(kProjectAnimationLibIndex), lib);
    return GetCellInt(cells);
  }
};

// FireVolume: disabled trigger until fired; a character appearing inside
// after 4.9 s of burning takes 10, one after 5.1 s nothing (the volume is
// out and disabled); scenery and an unowned shape burn nobody.
TEST_F(FireVolumesTest, AFireVolumeBurnsFiveSecondsForTenPerEntry) {
  const float dt = 0.1f;
  Entity* early = CapsuleVolume("FireVolume", "early", Vector(0, 2, 0));
  Entity* late = CapsuleVolume("FireVolume", "late", Vector(20, 2, 0));
  for (Entity* v : {early, late}) {
    Kit().Send(v, "command_init");
    EXPECT_EQ(2, Kit().Property<int32_t>(v, "physicsType"));
    EXPECT_FALSE(Kit().Property<bool>(v, "enabled"));
    Node* emitter = CastToNodeClass(v)->GetFirstChild();
    ASSERT_NE(nullptr, emitter);
    EXPECT_EQ(emitter, CellPropertyRef<EntityRef>(v, 1).Get().Get()) << "its flame emitter";
    Kit().Send(v, "command_fire");
    EXPECT_TRUE(Kit().Property<bool>(v, "enabled"));
    EXPECT_TRUE(Kit().Property<bool>(v, "m_tActive"));
  }
  for (int k = 0; k < 49; ++k) Tick(dt);
  Character("hero", Vector(0, 1, 0));
  Character("unowned", Vector(0.5f, 1, 0.5f), 1, false);
  m_physics->Capsule(nullptr, "rock", nullptr, Vector(-0.5f, 1, 0), 1, 2);
  TakeLines();
  Tick(dt);
  Tick(dt);
  WeaponLines lines = TakeLines();
  EXPECT_EQ(1, CountOf(lines, "hero damage 10.00 pos 0 from none")) << ::testing::PrintToString(lines);
  EXPECT_EQ(1, CountOf(lines, "hero damage"));
  EXPECT_EQ(0, CountOf(lines, "unowned"));
  Tick(dt);
  EXPECT_FALSE(Kit().Property<bool>(early, "m_tActive"));
  EXPECT_FALSE(Kit().Property<bool>(early, "enabled"));
  Character("villain", Vector(20, 1, 0));
  for (int k = 0; k < 3; ++k) Tick(dt);
  EXPECT_EQ(0, CountOf(TakeLines(), "villain"));
}

// FireVolumeBox: its damage per entry while fired; after "command_stop" an
// entry burns nobody, and a new "command_fire" arms it again.
TEST_F(FireVolumesTest, ABoxStoppedAndFiredAgainResumes) {
  const float dt = 0.05f;
  Entity* box = BoxVolume("FireVolumeBox", "box", Vector(0, 2, 0));
  Kit().SendValues(box, "command_init(number)", 25.0f);
  EXPECT_EQ(1, Kit().Property<int32_t>(box, "movementType"));
  EXPECT_FALSE(Kit().Property<bool>(box, "enabled"));
  Kit().Send(box, "command_fire");
  Tick(dt);
  Character("first", Vector(-1, 1, 0));
  Tick(dt);
  Tick(dt);
  EXPECT_EQ((WeaponLines{"first damage 25.00 pos 0 from none push (0.00,0.00,0.00) for 0.00 dir (0.00,0.00,0.00) at "
                         "(0.00,0.00,0.00)"}),
            TakeLines());
  Kit().Send(box, "command_stop");
  Tick(dt);
  Character("second", Vector(0, 1, 1));
  Tick(dt);
  Tick(dt);
  EXPECT_TRUE(TakeLines().empty());
  EXPECT_TRUE(Kit().Property<bool>(box, "enabled"));
  EXPECT_TRUE(Kit().Property<bool>(box, "m_tActive"));
  Kit().Send(box, "command_fire");
  Tick(dt);
  Character("third", Vector(1, 1, -1));
  Tick(dt);
  Tick(dt);
  const WeaponLines lines = TakeLines();
  EXPECT_EQ(1, CountOf(lines, "third damage 25.00")) << ::testing::PrintToString(lines);
  EXPECT_EQ(1u, lines.size()) << "one subscription however often it fires";
}

// A flamethrower capsule: without an owner the plain damage at pose 0 with
// no push-back; with one, the pose the owner's side gives, the direction
// from the owner, 4 times it for 0.3 s and the impact a unit above the
// character.
TEST_F(FireVolumesTest, AFlamethrowerCapsulePushesAwayFromItsOwner) {
  const float dt = 0.05f;
  Entity* plain = CapsuleVolume("FireVolumeFlamethrower", "plain", Vector(0, 2, 0));
  Entity* owned = CapsuleVolume("FireVolumeFlamethrower", "owned", Vector(20, 2, 0));
  Entity* boss = Recorder("boss", Vector(17, 0, 4));
  Kit().SetPropertyValue(owned, "m_eOwner", EntityRef(boss));
  for (Entity* v : {plain, owned}) {
    Kit().SendValues(v, "command_init(number)", 30.0f);
    EXPECT_TRUE(Kit().Property<bool>(v, "enabled"));
    EXPECT_TRUE(Kit().Property<bool>(v, "m_tActive"));
    EXPECT_EQ(2, Kit().Property<int32_t>(v, "physicsType"));
  }
  Tick(dt);
  Character("a", Vector(0, 1, 0));
  Entity* b = Character("b", Vector(20, 1, 0));
  Tick(dt);
  Tick(dt);
  const WeaponLines lines = TakeLines();
  EXPECT_EQ(1, CountOf(lines, "a damage 30.00 pos 0 from none push (0.00,0.00,0.00) for 0.00 dir (0.00,0.00,0.00) at "
                               "(0.00,0.00,0.00)"))
      << ::testing::PrintToString(lines);
  // From (17, 0, 4) to (20, 1, 0): (3, 1, -4) / sqrt(26).
  const Vector d = Vector(3, 1, -4) * (1.0f / std::sqrt(26.0f));
  const std::string expected = "b damage 30.00 pos " + std::to_string(DirectedPose(boss, b)) + " from boss push " +
                               WeaponText(d * 4.0f) + " for 0.30 dir " + WeaponText(d) + " at " +
                               WeaponText(Vector(20, 2, 0));
  EXPECT_EQ(1, CountOf(lines, expected)) << expected << "\n" << ::testing::PrintToString(lines);
}

// FireVolumeGeneral with its defaults: 10 damage at each tick of its 0.1 s
// wait on the game clock to every character inside, once per character
// however many of its shapes touch; the burn effect and rumble of players
// at most once per 0.1 s over all its targets; a deleted character is
// dropped. Frame by frame, the burns fall where the clocks put them.
TEST_F(FireVolumesTest, AGeneralVolumeBurnsEveryTenthOfASecond) {
  const float dt = 0.05f;
  Entity* volume = BoxVolume("FireVolumeGeneral", "general", Vector(0, 2, 0));
  GeneralVolumeClock clock;
  Kit().Send(volume, "initialize_local");
  clock.Start();
  EXPECT_EQ(2, Kit().Property<int32_t>(volume, "physicsType"));
  Entity* pad1 = Recorder("pad1");
  Entity* pad2 = Recorder("pad2");
  Entity* one = Character("one", Vector(-1, 1, -1), 2);
  Entity* two = Character("two", Vector(1, 1, 1));
  Character("unowned", Vector(-1, 1, 1), 1, false);
  Kit().SetPropertyValue(one, "m_ePlayerCtrl", EntityRef(pad1));
  Kit().SetPropertyValue(two, "m_ePlayerCtrl", EntityRef(pad2));
  Tick(dt);
  EXPECT_FALSE(clock.Burned());
  EXPECT_TRUE(TakeLines().empty()) << "nobody listed before the first contacts";
  int burns = 0;
  int effects = 0;
  int lateBurns = 0;
  uint32_t lastBurnMs = ClockSecondsToMs(GetGameSecondsTotal());
  for (int k = 0; k < 40; ++k) {  // 2 s
    Tick(dt);
    const WeaponLines lines = TakeLines();
    const bool burned = clock.Burned();
    const int burn = burned ? 1 : 0;
    const int effect = burned && clock.EffectDue() ? 1 : 0;
    const std::string when = "frame " + std::to_string(k) + ": " + ::testing::PrintToString(lines);
    EXPECT_EQ(burn, CountOf(lines, "one damage 10.00")) << when;
    EXPECT_EQ(burn, CountOf(lines, "two damage 10.00")) << when;
    EXPECT_EQ(effect, CountOf(lines, "effects start_effect_by_id 18")) << when;
    EXPECT_EQ(effect, CountOf(lines, "pad1 rumble 0.20 0.40 false") + CountOf(lines, "pad2 rumble 0.20 0.40 false"))
        << when;
    EXPECT_EQ(0, CountOf(lines, "unowned")) << when;
    if (burned) {
      const uint32_t now = ClockSecondsToMs(GetGameSecondsTotal());
      lateBurns += now - lastBurnMs > 100 ? 1 : 0;
      lastBurnMs = now;
    }
    burns += burn;
    effects += effect;
  }
  // Past 1.1 s the summed clock reads a millisecond short at every frame:
  // the one tick that falls there comes 0.15 s after the last, and the
  // ticks go on 0.1 s apart from it.
  EXPECT_EQ(1, lateBurns);
  EXPECT_EQ(20, burns);
  EXPECT_LT(effects, burns) << "a tick no more than 0.1 s after the last effect shows none";

  Kit().DeleteEntity(two);
  for (int k = 0; k < 6; ++k) {
    Tick(dt);
    const WeaponLines lines = TakeLines();
    const int burn = clock.Burned() ? 1 : 0;
    if (burn) clock.EffectDue();
    EXPECT_EQ(burn, CountOf(lines, "one damage 10.00")) << k << ::testing::PrintToString(lines);
    EXPECT_EQ(0, CountOf(lines, "none damage"));
  }
  const ScriptList<EntityRef> targets = CellPropertyRef<ScriptList<EntityRef>>(volume, 2).Get();
  EXPECT_EQ(2, targets.Size()) << "one entry per contact: the two shapes of one";
  for (int32_t i = 0; i < targets.Size(); ++i) EXPECT_NE(nullptr, targets[i].Get().Get()) << i;
}

// A player alone in a general volume, standing in COMBAT_IDLE with his
// damage not blocked, is spared (and gets no effect) at every tick that
// could show his burn; with his damage blocked the burn is sent for him to
// refuse, with the effect; in another state he burns.
TEST_F(FireVolumesTest, APlayerInCombatIdleIsSparedUnlessHisDamageIsBlocked) {
  const float dt = 0.05f;
  Entity* volume = BoxVolume("FireVolumeGeneral", "general", Vector(0, 2, 0));
  GeneralVolumeClock clock;
  Kit().Send(volume, "initialize_local");
  clock.Start();
  Entity* idle = Character("idle", Vector(0, 1, 0));
  Entity* logic = Recorder("logic");
  Entity* state = Recorder("state");
  Kit().SetPropertyValue(state, "m_iStateID", 9);
  Kit().SetPropertyValue(logic, "m_eCurAnimState", EntityRef(state));
  Kit().SetPropertyValue(idle, "m_eLogic", EntityRef(logic));
  Kit().SetPropertyValue(idle, "m_ePlayerCtrl", EntityRef(Recorder("pad")));
  // A tick before the effect spacing has passed burns him all the same.
  int spared = 0;
  for (int k = 0; k < 11; ++k) {
    Tick(dt);
    const WeaponLines lines = TakeLines();
    const bool burned = clock.Burned();
    const bool spares = burned && clock.SpacingPassed();
    EXPECT_EQ(burned && !spares ? 1 : 0, CountOf(lines, "idle damage 10.00")) << k << ::testing::PrintToString(lines);
    EXPECT_EQ(0, CountOf(lines, "effects")) << k;
    EXPECT_EQ(0, CountOf(lines, "pad rumble")) << k;
    spared += spares ? 1 : 0;
  }
  EXPECT_GT(spared, 0);
  // Blocked, then in state 8: every tick burns him, the effect as spaced.
  for (int phase = 0; phase < 2; ++phase) {
    if (phase == 0) Kit().SetPropertyValue(idle, "m_tIsPlaceHolder", true);
    if (phase == 1) {
      Kit().SetPropertyValue(state, "m_iStateID", 8);
      Kit().SetPropertyValue(idle, "m_tIsPlaceHolder", false);
    }
    int burns = 0;
    int effects = 0;
    for (int k = 0; k < 10; ++k) {
      Tick(dt);
      const WeaponLines lines = TakeLines();
      const int burn = clock.Burned() ? 1 : 0;
      const int effect = burn && clock.EffectDue() ? 1 : 0;
      const std::string when = "phase " + std::to_string(phase) + " frame " + std::to_string(k) + ": " +
                               ::testing::PrintToString(lines);
      EXPECT_EQ(burn, CountOf(lines, "idle damage 10.00")) << when;
      EXPECT_EQ(effect, CountOf(lines, "effects start_effect_by_id 18")) << when;
      EXPECT_EQ(effect, CountOf(lines, "pad rumble 0.20 0.40 false")) << when;
      burns += burn;
      effects += effect;
    }
    EXPECT_EQ(5, burns) << phase;
    EXPECT_GT(effects, 0) << phase;
  }
}

}  // namespace
}  // namespace weaponstest
