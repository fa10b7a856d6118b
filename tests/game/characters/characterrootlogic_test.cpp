// CharacterRootLogic (177): its registration, the main state, the attack
// queue and the special actions, throws and counter attacks, and the
// animation-state handlers, as scripted scenarios against the written
// character body (CharacterPhysics, CharacterVisual, the AnimationCtrlVG
// controllers), whose deliveries the kit logs, and the written AI (brain,
// perception, groups, AI world), beside the recording CharacterRoot of
// characterrootdoubles.h: each checks the control actions fired in order,
// the queue, the cursor and the attack start time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/characterbody/charactervisual_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/perception_qrx.h"
#include "game/libraries/scriptresource.h"
#include "game/weapons/weaponbase_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/task.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_physicsworld.h"
#include "tests/support/blendsourcedouble.h"
#include "tests/support/characterexpectations.h"
#include "tests/support/fakecollisionnode.h"
#include "tests/support/fakephysicsscene.h"
#include "tests/support/fakerigidbody.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/writtenai.h"

namespace characterrootlogictest {

using namespace characterrootdoubles;
using Ints = std::vector<int32_t>;

const int kProjectLibIndex = 23;
const int kInitializeHierarchyMember = 33;
// ANIMATION_EVENT kinds the logic asks the states about.
const int32_t kImpactEvent = 4;
const int32_t kClearDeadzoneEvent = 23;

// Whether a character holds the weapon (the written WeaponBase's flag).
bool WeaponAttached(Entity* weapon) {
  return PropertyRef<bool>(weapon, weaponbase::kAttached.GetModule(), weaponbase::kAttached.GetIndex()).Get();
}

class CharacterRootLogicTest : public ::testing::Test, protected KitAccess {
protected:
  void SetUp() override {
    ClearAll();
    m_kit.reset(new GameModuleKit());
    UseDoubles(*m_kit, true);
    // The written AI: the brain, the perception, the groups and the AI world.
    UseWrittenBrain(*m_kit);
    UseWrittenPerception(*m_kit);
    UseWrittenGroups(*m_kit);
    m_kit->UseWrittenModule(232);
    // The written animation classes the controllers ask for their states.
    m_kit->UseWrittenModule(278);
    AddDoubles();
    ASSERT_TRUE(m_kit->Start());
    m_debug = Make("CharacterDebug", "debug");
    Set(m_kit->Library(26), "g_eCharacterDebugData", m_debug);
    m_ctrl = MakeAnimationCtrl(*m_kit, "ctrl");
    m_def = Make("CharacterDef", "heroDef");
    Set(m_def, "m_icharactertype", 0);
    m_player = Make("PlayerCtrl", "player");
    m_hero = Character("hero", m_ctrl, m_def);
    m_enemyCtrl = MakeAnimationCtrl(*m_kit, "enemyCtrl");
    m_enemyDef = Make("CharacterDef", "enemyDef");
    Set(m_enemyDef, "m_icharactertype", 2);
    m_enemy = Character("enemy", m_enemyCtrl, m_enemyDef);
    Set(m_enemy, "m_eCharacterPhysics", Make("CharacterPhysics", "enemyPhysics", PhysicsBase()));
    m_logic = Make("CharacterRootLogic", "logic");
    Set(m_hero, "m_eLogic", m_logic);
    // The game clock stands at 10 s: the one-second windows are open.
    AdvanceWorldLibClocks(10.0f, 10.0f);
  }
  void TearDown() override { m_kit.reset(); }
  // Further doubles of a fixture, before the kit starts.
  virtual void AddDoubles() {}
  // The base a character's physics node is made on.
  const char* PhysicsBase() const { return "CollisionCapsuleNode"; }

  template <typename T>
  T Get(const char* name) {
    return Kit().Property<T>(m_logic, name);
  }
  Entity* Character(const char* name, Entity* ctrl, Entity* def) {
    Entity* root = Make("CharacterRoot", name, "PivotNode");
    Set(root, "m_eAnimationCtrl", ctrl);
    Set(root, "m_eCharacterDef", def);
    return root;
  }
  void Init() {
    Kit().SendValues(m_logic, "init(entity,entity,entity)", EntityRef(m_hero), EntityRef(m_def), EntityRef(m_ctrl));
  }
  // The hero as the player's, aiming at the enemy.
  void MakePlayer() {
    Set(m_hero, "m_ePlayerCtrl", m_player);
    Set(m_player, "m_eTarget", m_enemy);
  }
  void Send(const char* message) { Kit().Send(m_logic, message); }
  // A player's first fast attack, its light attack state (impact at 0.5 s)
  // started at 10 s and, 0.3 s in, the combo timing's impact window open.
  Entity* ChainInImpactWindow() {
    Entity* light = State("light", true);
    Set(light, "m_nImpactTime", 0.5f);
    Send("command_attack_fast");
    SendState("command_start_animation_state(entity)", light);
    Now(10.3f);
    SetMainSourceTime(m_ctrl, 0.3f);
    Send("command_update_combo_timing");
    return light;
  }
  void SendState(const char* message, Entity* state) { Kit().SendValues(m_logic, message, EntityRef(state)); }
  // The written controller's main page as it keeps it (one is added when the
  // bank has none), and what its queries read there: the played time and the
  // main blend source, the first of the first layer (here a slot double with
  // a play position and a speed; its duration is answered under
  // "<slot>.GetDuration").
  PageStruct MainPageOf(Entity* ctrl) {
    const ScriptList<PageStruct> pages = Kit().Property<ScriptList<BankStruct>>(ctrl, "m_bankstructlist")[0].Get().PageStructList();
    if (pages.Size() == 0) pages.Resize(1);
    return pages[pages.Size() - 1].Get();
  }
  void SetMainPlayedTime(Entity* ctrl, float seconds) { MainPageOf(ctrl).nPlayedTime() = seconds; }
  void SetMainSource(Entity* ctrl, Entity* source) {
    PageStruct page = MainPageOf(ctrl);
    if (page.AnimLayerStructList().Size() == 0) page.AnimLayerStructList().Resize(1);
    const ScriptList<EntityRef> sources = page.AnimLayerStructList()[0].Get().eBlendSourceList();
    if (sources.Size() == 0) sources.Resize(1);
    sources[0] = EntityRef(source);
  }
  // The main blend source's animation time: a source of 1 s at that play position.
  void SetMainSourceTime(Entity* ctrl, float seconds) {
    Entity* source = Make("AnimationSlot", "main source");
    Set(source, "playPos", seconds);
    Answers<float>()["main source.GetDuration"] = 1.0f;
    SetMainSource(ctrl, source);
  }
  Entity* State(const char* name, bool attack, int32_t special = 0) {
    Entity* state = Make("AnimationStateVG", name);
    Set(state, "m_tisattackstate", attack);
    Set(state, "m_ispecialhandling", special);
    return state;
  }
  // A play-position event of that kind on the state's event list.
  void PlayPosEvent(Entity* state, int32_t kind, float playpos) {
    Entity* event = Make("AnimationEvent", "event");
    Set(event, "m_ieventtype", 0);  // at a play position
    Set(event, "m_ianimationevent", kind);
    Set(event, "m_nplaypos", playpos);
    Kit().Property<ScriptList<EntityRef>>(state, "m_eEventList").PushBack(EntityRef(event));
  }
  void Now(float seconds) { AdvanceWorldLibClocks(seconds - WorldLibGameClock(), 0.0f); }
  // The control actions fired on the hero's control since the last call.
  Ints Fired() {
    Ints out;
    for (const std::string& line : LogOf({"command_fire_action"})) {
      if (line.rfind("ctrl: ", 0) != 0) continue;
      out.push_back(std::stoi(line.substr(line.find('(') + 1)));
    }
    Log().clear();
    return out;
  }
  Ints Queue() {
    Ints out;
    const ScriptList<int32_t> list = Get<ScriptList<int32_t>>("m_iAttackList");
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get());
    return out;
  }
  Ints Combo() {
    Ints out;
    const ScriptList<ComboItemStruct> list = Get<ScriptList<ComboItemStruct>>("m_structComboList");
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(static_cast<ComboItemStruct>(list[i]).iComboItem());
    return out;
  }
  int32_t Cursor() { return Get<int32_t>("m_iCurrentAttackIndex"); }
  float StartTime() { return Get<float>("_nAttackStartTime"); }
  bool Sleeping() {
    Task* task = Kit().GetTask(m_logic);
    return task && task->GetWakeTime() == kNeverWake;
  }
  std::vector<std::string> Lines(const std::vector<std::string>& names) {
    std::vector<std::string> out = LogOf(names);
    return out;
  }
  // A combo database with one string (items, status 0 on each) forcing
  // the special animation force; the hero's definition uses it.
  Entity* ComboDatabase(const Ints& items, int32_t force) {
    Entity* db = Make("CharacterComboDatabase", "combos");
    Entity* combo = m_kit->Make("CharacterComboString", "combo", "Node", CastToNodeClass(db));
    Set(combo, "m_iForceSpecialAnimation", force);
    for (int32_t item : items) {
      Entity* child = m_kit->Make("CharacterComboItem", "item", "Node", CastToNodeClass(combo));
      Set(child, "m_iComboItem", item);
      Set(child, "m_iTargetStatus", 0);
    }
    ValueCell cells[4] = {};
    EXPECT_TRUE(CallLibraryMember<void>(cells, kProjectLibIndex, kInitializeHierarchyMember, EntityRef(db)));
    Set(m_def, "m_ecombosetup", db);
    return db;
  }

  GameModuleKit& GameKit() override { return *m_kit; }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_debug = nullptr;
  Entity* m_ctrl = nullptr;
  Entity* m_def = nullptr;
  Entity* m_player = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_enemyCtrl = nullptr;
  Entity* m_enemyDef = nullptr;
  Entity* m_enemy = nullptr;
  Entity* m_logic = nullptr;
};

REGISTRATION_TABLE(177) { return {kCharacterRootLogicType, CharacterRootLogicProperties(), CharacterRootLogicMembers()}; }

TEST_F(CharacterRootLogicTest, RegistersTheWholeType) {
  Script* script = CharacterRootLogic::GetScript();
  ASSERT_NE(script, nullptr);
  const std::vector<std::string> diff =
      CheckRegisteredModule(177);
  EXPECT_TRUE(diff.empty()) << [&] {
    std::string all;
    for (const std::string& d : diff) all += d + "\n";
    return all;
  }();
}

TEST_F(CharacterRootLogicTest, InitBuildsTheChildrenClearsTheQueueAndSleeps) {
  Init();
  EXPECT_TRUE(Queue().empty());
  EXPECT_TRUE(Combo().empty());
  EXPECT_EQ(Cursor(), -1);
  EXPECT_FLOAT_EQ(StartTime(), -2.0f);
  EXPECT_EQ(Get<int32_t>("_iWorldCollisionMask"), 33);
  EXPECT_EQ(Get<int32_t>("_iCharacterCollisionMask"), 6);
  Entity* sweep = Get<EntityRef>("_eCharacterSweepAttack").Get();
  Entity* combos = Get<EntityRef>("_eCharacterAIComboManager").Get();
  ASSERT_NE(sweep, nullptr);
  ASSERT_NE(combos, nullptr);
  EXPECT_STREQ(sweep->GetScriptName(), "CharacterSweepAttack");
  EXPECT_STREQ(combos->GetScriptName(), "CharacterAIComboManager");
  EXPECT_EQ(LogOf({"command_add_animation_message_listener"}),
            std::vector<std::string>({"ctrl: command_add_animation_message_listener(logic)"}));
  m_kit->StepFrames(3, 0.1f);
  EXPECT_TRUE(Sleeping()) << "the main state sleeps until a handler wakes it";
  EXPECT_TRUE(Fired().empty());
  Send("deinitialize");
  EXPECT_EQ(LogOf({"command_remove_animation_message_listener"}),
            std::vector<std::string>({"ctrl: command_remove_animation_message_listener(logic)"}));
}

TEST_F(CharacterRootLogicTest, APendingAttackWaitsWhileTheStateForbidsAttacks) {
  MakePlayer();
  Init();
  m_kit->StepFrames(2, 0.1f);
  Entity* busy = State("busy", false);
  Set(busy, "m_tdisallowattack", true);
  SendState("command_start_animation_state(entity)", busy);
  Now(20.0f);  // more than two seconds after the last attack start
  Fired();
  Send("command_attack_fast");
  EXPECT_EQ(Get<int32_t>("_iPendingAttack"), 1);
  EXPECT_FALSE(Sleeping()) << "buffering wakes the main state";
  for (int frame = 0; frame < 3; ++frame) {
    m_kit->Step(0.1f);
    EXPECT_TRUE(Fired().empty()) << "frame " << frame;
    EXPECT_EQ(Get<int32_t>("_iPendingAttack"), 1);
  }
  // A state that allows attacks is current: the loop chooses the target and starts the attack.
  Set(m_logic, "_tStateDisallowAttack", false);
  m_kit->Step(0.1f);
  EXPECT_EQ(Fired(), Ints({14, 1, 0}));
  EXPECT_EQ(Ref(m_hero, "m_eAttackTarget"), m_enemy);
}

// fast, fast, heavy: the first starts a chain, the others queue once the
// impact window of the running attack is open; "Enable combos" off keeps one.
class CharacterRootLogicFastFastHeavyTest : public CharacterRootLogicTest, public ::testing::WithParamInterface<bool> {};
TEST_P(CharacterRootLogicFastFastHeavyTest, QueuesAtMostThree) {
  const bool combos = GetParam();
  Set(m_debug, "m_tEnableCombos", combos);
  MakePlayer();
  Init();
  Entity* light = State("light", true);
  Set(light, "m_nImpactTime", 0.5f);
  Send("command_attack_fast");
  EXPECT_EQ(Fired(), Ints({21, 14, 1, 0, 14, 1, 0}));
  EXPECT_EQ(Queue(), Ints({1}));
  EXPECT_EQ(Cursor(), -1);
  SendState("command_start_animation_state(entity)", light);
  EXPECT_EQ(Cursor(), 0);
  EXPECT_FLOAT_EQ(StartTime(), 10.0f);
  Send("command_attack_fast");  // inside the first second of the attack: ignored
  EXPECT_EQ(Queue(), Ints({1}));
  Now(10.3f);
  SetMainSourceTime(m_ctrl, 0.3f);
  Send("command_update_combo_timing");  // the impact window opens
  EXPECT_FLOAT_EQ(StartTime(), -2.0f);
  Send("command_attack_fast");
  Send("command_attack_slow");
  Send("command_attack_fast");
  EXPECT_EQ(Queue(), combos ? Ints({1, 1, 0}) : Ints({1})) << "never more than 3";
  EXPECT_EQ(Cursor(), 0);
  EXPECT_TRUE(Fired().empty()) << "queued attacks start at the branch";
}
INSTANTIATE_TEST_SUITE_P(CharacterRootLogicEnableCombos, CharacterRootLogicFastFastHeavyTest, ::testing::Bool());

TEST_F(CharacterRootLogicTest, AnEarlySecondInputReplacesTheRunningAttack) {
  Set(m_debug, "m_tEnableCombos", true);
  MakePlayer();
  Init();
  Entity* light = ChainInImpactWindow();
  Send("command_attack_fast");
  EXPECT_EQ(Queue(), Ints({1, 1}));
  Now(11.0f);
  SendState("command_start_animation_state(entity)", light);  // the second attack state
  EXPECT_EQ(Cursor(), 1);
  Fired();
  Now(11.1f);
  Send("command_attack_fast");  // the same type: nothing changes
  EXPECT_EQ(Queue(), Ints({1, 1}));
  EXPECT_EQ(Cursor(), 1);
  EXPECT_TRUE(Fired().empty());
  Send("command_attack_slow");  // another type within 0.3 s replaces it
  EXPECT_EQ(Queue(), Ints({1, 0}));
  EXPECT_EQ(Cursor(), 0) << "the next attack-state start advances it again";
  EXPECT_EQ(Fired(), Ints({14, 1, 7, 14, 1, 7}));
}

TEST_F(CharacterRootLogicTest, ClearPendingAttacksErasesTheLastBeyondTheCursor) {
  Init();
  const struct {
    Ints queue;
    int32_t cursor;
    Ints expectQueue;
    int32_t expectCursor;
  } cases[] = {
      {{1, 1, 0}, 1, {1, 1}, 0},   // as written: the cursor steps back
      {{1, 1, 0}, 2, {1, 1, 0}, 2},  // the running attack is the last
      {{}, -1, {}, -1},
      {{1}, -1, {}, -1},
  };
  for (const auto& c : cases) {
    const ScriptList<int32_t> list = Get<ScriptList<int32_t>>("m_iAttackList");
    const ScriptList<bool> flags = Get<ScriptList<bool>>("_tQueuedAfterHitList");
    list.Resize(0);
    flags.Resize(0);
    for (int32_t a : c.queue) {
      list.PushBack(a);
      flags.PushBack(false);
    }
    Set(m_logic, "m_iCurrentAttackIndex", c.cursor);
    Send("command_clear_pending_attacks");
    EXPECT_EQ(Queue(), c.expectQueue);
    EXPECT_EQ(Cursor(), c.expectCursor);
    EXPECT_EQ(Get<ScriptList<bool>>("_tQueuedAfterHitList").Size(), static_cast<int32_t>(c.expectQueue.size()));
  }
}

TEST_F(CharacterRootLogicTest, StepAroundUberRageAndDodgeWindows) {
  Init();
  // Step-around: 0.5 s after the last is ignored, 0.8 s and a future last time are accepted.
  const struct {
    float last;
    bool accepted;
  } steps[] = {{9.5f, false}, {9.2f, true}, {20.0f, true}};
  for (const auto& s : steps) {
    Set(m_logic, "_nLastStepAroundTime", s.last);
    Fired();
    Send("command_attack_step_around");
    EXPECT_EQ(Fired(), s.accepted ? Ints({14, 19}) : Ints()) << s.last;
    EXPECT_FLOAT_EQ(Get<float>("_nLastStepAroundTime"), s.accepted ? 10.0f : s.last);
  }
  // Uber rage needs a full rage bar.
  Set(m_hero, "m_nRage", 0.99f);
  Send("command_uber_rage");
  EXPECT_TRUE(Fired().empty());
  Set(m_hero, "m_nRage", 1.0f);
  Send("command_uber_rage");
  EXPECT_EQ(Fired(), Ints({14, 28}));
  // No second dodge in the first half of a dodge.
  SendState("command_start_animation_state(entity)", State("dodge", false, 5));
  Fired();
  SetMainPlayPos(m_ctrl, 0.5f);
  Send("command_dodge");
  EXPECT_TRUE(Fired().empty());
  SetMainPlayPos(m_ctrl, 0.51f);
  Send("command_dodge");
  EXPECT_EQ(Fired(), Ints({14, 11}));
}

TEST_F(CharacterRootLogicTest, AStunLockDodgeStartsAfterATenthOfASecond) {
  MakePlayer();
  Init();
  m_kit->StepFrames(2, 0.1f);
  Entity* stun = State("stun", false);
  Set(stun, "m_tdisallowattack", true);
  Set(stun, "m_tStunLockState", true);
  SendState("command_start_animation_state(entity)", stun);
  Send("command_dodge");
  EXPECT_EQ(Get<int32_t>("_iPendingSpecialAction"), 11);
  SetMainPlayedTime(m_ctrl, 0.05f);
  Fired();
  Log().clear();
  m_kit->Step(0.05f);
  EXPECT_TRUE(Fired().empty());
  EXPECT_EQ(Get<int32_t>("_iPendingSpecialAction"), 11);
  SetMainPlayedTime(m_ctrl, 0.15f);
  m_kit->Step(0.1f);
  EXPECT_EQ(LogOf({"command_fire_action", "command_force_anim_always"}),
            std::vector<std::string>({"ctrl: command_fire_action(14)", "ctrl: command_fire_action(11)",
                                      "ctrl: command_force_anim_always(9,-1,-1)"}));
  EXPECT_EQ(Get<int32_t>("_iPendingSpecialAction"), -1);
}

TEST_F(CharacterRootLogicTest, LowViolenceMakesAProneEnemyImmuneNotAHero) {
  worldlibdouble::LowViolence() = true;
  Answers<bool>()["hero.command_is_prone"] = true;
  Set(m_hero, "m_eCharacterVisual", Make("CharacterVisual", "visual", "Character"));
  Init();
  bool immune = false;
  ValueCell cells[4] = {};
  Kit().Send(m_logic, "command_is_immune", cells);
  immune = CellTraits<bool>::Read(cells);
  EXPECT_FALSE(immune) << "a hero";
  Set(m_def, "m_icharactertype", 2);
  Kit().Send(m_logic, "command_is_immune", cells);
  EXPECT_TRUE(CellTraits<bool>::Read(cells)) << "a prone enemy";
  worldlibdouble::LowViolence() = false;
  Kit().Send(m_logic, "command_is_immune", cells);
  EXPECT_FALSE(CellTraits<bool>::Read(cells));
  Set(m_hero, "m_tIsPlaceHolder", true);
  Kit().Send(m_logic, "command_is_immune", cells);
  EXPECT_TRUE(CellTraits<bool>::Read(cells)) << "a place holder";
}

TEST_F(CharacterRootLogicTest, AMissingDebugNodeReadsBothSwitchesFalse) {
  Set(m_kit->Library(26), "g_eCharacterDebugData", EntityRef());
  MakePlayer();
  Init();
  ChainInImpactWindow();
  Send("command_attack_fast");
  EXPECT_EQ(Queue(), Ints({1})) << "one attack queued at a time, without a crash";
}

// --- Throws.

class CharacterRootLogicThrowTest : public CharacterRootLogicTest {
protected:
  void SetUp() override {
    CharacterRootLogicTest::SetUp();
    MakePlayer();
    m_handler = Make("BehaviorHandler", "enemyHandler");
    m_perception = Make("Perception", "perception");
    m_ai = Make("EnemyDef", "enemyAI");
    Set(m_handler, "m_ePerception", m_perception);
    Set(m_handler, "m_eAIDef", m_ai);
    Set(m_enemy, "m_eBehaviorHandler", m_handler);
    // The enemy's perception knows the hero. The enemy stands at the origin
    // facing +z (heading 0); the thrower stands in front of it.
    Set(m_perception, "_eCharacterRoot", m_enemy);
    const ScriptList<EnemyStruct> known = Kit().Property<ScriptList<EnemyStruct>>(m_perception, "m_KnownEnemyStructList");
    known.Resize(1);
    known[0]->eCharacterRoot() = EntityRef(m_hero);
    StandAt(Vector(0.0f, 0.0f, 1.0f));
    Init();
  }
  void StandAt(const Vector& at) {
    Set(m_hero, "worldPos", at);
    Kit().Property<ScriptList<EnemyStruct>>(m_perception, "m_KnownEnemyStructList")[0]->vPosition() = at;
  }
  // The throw's own action, between the chain's 21, 14 and the closing 14.
  int32_t Throw(float headHeight) {
    SetAnimationValue(m_enemyCtrl, 14, headHeight);
    Fired();
    Send("command_attack_throw");
    m_lines = Log();
    const Ints fired = Fired();
    EXPECT_EQ(fired.size(), 4u);
    return fired.size() == 4 ? fired[2] : -1;
  }
  // The lines of the last throw that name one of names.
  std::vector<std::string> LinesOf(const std::vector<std::string>& names) {
    std::vector<std::string> keep = Log();
    Log() = m_lines;
    std::vector<std::string> out = LogOf(names);
    Log() = keep;
    return out;
  }
  std::vector<std::string> m_lines;
  Entity* m_handler = nullptr;
  Entity* m_perception = nullptr;
  Entity* m_ai = nullptr;
};

TEST_F(CharacterRootLogicThrowTest, GrabChecksFailALowHeadUnlessElectrifiedOrUninterruptible) {
  EXPECT_EQ(Throw(-0.36f), 5) << "relative head height -0.36";
  EXPECT_EQ(Ref(m_hero, "m_eAttackTarget"), nullptr);
  EXPECT_EQ(Throw(-0.35f), 4);
  EXPECT_EQ(1, Kit().CountReceived(m_handler, "command_when_attacked(entity)")) << "the thrown enemy's handler is told";
  Set(m_hero, "m_nElectrifyTime", 1.0f);
  EXPECT_EQ(Throw(-0.36f), 4) << "an electrified thrower skips the grab checks";
  Set(m_hero, "m_nElectrifyTime", 0.0f);
  Set(m_hero, "m_iUninterruptible", 1);
  Answers<bool>()["enemy.command_is_ragdoll"] = true;
  EXPECT_EQ(Throw(0.0f), 4) << "an uninterruptible thrower skips them too";
  Set(m_hero, "m_iUninterruptible", 0);
  EXPECT_EQ(Throw(0.0f), 5) << "a ragdoll";
}

TEST_F(CharacterRootLogicThrowTest, TheTargetsChancesGiveBlockDodgeOrSuccess) {
  const struct {
    float block, dodge;
    int32_t action;
    const char* reaction;
  } cases[] = {{1.0f, 0.0f, 5, "enemy: command_block()"}, {0.0f, 1.0f, 5, "enemy: command_dodge()"}, {0.0f, 0.0f, 4, nullptr}};
  for (const auto& c : cases) {
    m_kit->Seed(7);
    Set(m_ai, "m_nprobblockthrow", c.block);
    Set(m_ai, "m_nprobdodgethrow", c.dodge);
    Log().clear();
    EXPECT_EQ(Throw(0.5f), c.action);
    const std::vector<std::string> reactions = LinesOf({"command_block", "command_dodge"});
    if (c.reaction) {
      EXPECT_EQ(reactions, std::vector<std::string>({c.reaction}));
      EXPECT_EQ(Ref(m_enemy, "m_eNextAttackTarget"), m_hero);
    } else {
      EXPECT_TRUE(reactions.empty());
    }
  }
  // Behind the target the chances are not asked.
  StandAt(Vector(0.0f, 0.0f, -1.0f));
  Set(m_ai, "m_nprobblockthrow", 1.0f);
  EXPECT_EQ(Throw(0.5f), 4);
}

TEST_F(CharacterRootLogicThrowTest, TheUnderbossAlwaysFails) {
  Set(m_enemyDef, "m_icharactertype", 25);
  Set(m_hero, "m_nElectrifyTime", 1.0f);
  EXPECT_EQ(Throw(0.0f), 5);
  Set(m_hero, "m_nElectrifyTime", 0.0f);
  EXPECT_EQ(Throw(0.0f), 5);
}

// --- Counter attacks and finishing moves.

TEST_F(CharacterRootLogicTest, ACounterNeedsTheEnemysNextImpactMoreThan013Away) {
  Init();
  Entity* enemyState = State("enemyAttack", true);
  Entity* slot = Make("AnimationSlot", "slot");
  Set(m_hero, "m_eNextAttackTarget", m_enemy);
  Set(m_enemy, "m_eAttackTarget", m_hero);
  SetMainPage(m_enemyCtrl, enemyState);
  SetMainSource(m_enemyCtrl, slot);
  SetMainPlayPos(m_enemyCtrl, 0.5f);
  // Impacts at 0.25 (behind) and 0.625 (0.125 of the animation away).
  PlayPosEvent(enemyState, kImpactEvent, 0.25f);
  PlayPosEvent(enemyState, kImpactEvent, 0.625f);
  const struct {
    float duration;
    bool counters;
  } cases[] = {{0.12f / 0.125f, false}, {0.14f / 0.125f, true}, {1.04f, false}};  // 0.12 s, 0.14 s, exactly 0.13 s
  for (const auto& c : cases) {
    Answers<float>()["slot.GetDuration"] = c.duration;
    Set(m_hero, "m_eNextAttackTarget", m_enemy);
    Fired();
    Send("command_counter_attack");
    EXPECT_EQ(Fired(), c.counters ? Ints({14, 12}) : Ints()) << c.duration;
  }
  EXPECT_EQ(Ref(m_hero, "m_eTargetLockEntity"), m_enemy);
  EXPECT_EQ(Get<int32_t>("_iNextRequestedCombo"), 13);
  // Not attacking this character: no counter.
  Set(m_enemy, "m_eAttackTarget", EntityRef());
  Answers<float>()["slot.GetDuration"] = 2.0f;
  Send("command_counter_attack");
  EXPECT_TRUE(Fired().empty());
}

// A heavy counter (no command asks for one; the function is called as
// script code calls it) needs the next impact more than 0.26 s away.
TEST_F(CharacterRootLogicTest, AHeavyCounterNeedsMoreThan026) {
  Init();
  Entity* enemyState = State("enemyAttack", true);
  Entity* slot = Make("AnimationSlot", "slot");
  Set(m_enemy, "m_eAttackTarget", m_hero);
  SetMainPage(m_enemyCtrl, enemyState);
  SetMainSource(m_enemyCtrl, slot);
  SetMainPlayPos(m_enemyCtrl, 0.5f);
  PlayPosEvent(enemyState, kImpactEvent, 0.25f);
  PlayPosEvent(enemyState, kImpactEvent, 0.75f);  // 0.25 of the animation away
  const Script* script = CharacterRootLogic::GetScript();
  ScriptFunction test = nullptr;
  for (int i = 0; i < script->GetMemberCount(); ++i) {
    if (std::string(script->GetMember(i)->GetName().CStr()) == "TestForCounterAttack") test = script->GetMember(i)->GetFunction();
  }
  ASSERT_NE(test, nullptr);
  for (const auto& c : {std::make_pair(1.04f, false), std::make_pair(1.08f, true)}) {  // 0.26 s exactly, 0.27 s
    Answers<float>()["slot.GetDuration"] = c.first;
    Set(m_hero, "m_eNextAttackTarget", m_enemy);
    ValueCell cells[4] = {};
    SetCellInt(cells + 1, 0);
    Task::CallFunction(Kit().GetTask(m_logic), test, cells, m_logic, const_cast<Script*>(script));
    EXPECT_EQ(CellTraits<bool>::Read(cells), c.second) << c.first;
  }
}

class CharacterRootLogicComboForceTest : public CharacterRootLogicTest {
protected:
  // A player's second fast attack completes the combo [fast, second], which forces force.
  Ints SecondFast(int32_t force, int32_t second = 1) {
    ComboDatabase({1, second}, force);
    MakePlayer();
    Init();
    ScriptFunctionLocal<ComboItemStruct> item;
    item->iComboItem() = 1;
    item->iEnemyStatusFlags() = 16;
    Get<ScriptList<ComboItemStruct>>("m_structComboList").PushBack(item.Get());
    Set(m_logic, "_nComboWindow", 0.3f);
    Fired();
    Send("command_attack_fast");
    return Fired();
  }
};

TEST_F(CharacterRootLogicComboForceTest, AForcedFinishingMoveStompsAProneTarget) {
  Answers<bool>()["enemy.command_is_prone"] = true;  // a fast attack at a prone enemy is a kick
  EXPECT_EQ(SecondFast(4, 16), Ints({21, 14, 1, 0, 29, 14, 1, 0}));
  EXPECT_EQ(AnimationEnum(m_ctrl, 8), 4);
}

TEST_F(CharacterRootLogicComboForceTest, AForcedFinishingMoveOnAStandingTarget) {
  EXPECT_EQ(SecondFast(4), Ints({21, 14, 1, 0, 3, 14, 1, 0}));
}

TEST_F(CharacterRootLogicComboForceTest, ACounterWhoseDamageEqualsTheHealthFinishes) {
  Set(m_enemy, "m_nHealth", 20.0f);  // counter damage 20 x 1 x 1 x 1
  Entity* dodged = m_enemy;
  Get<ScriptList<EntityRef>>("_eDodgeCharList").PushBack(EntityRef(dodged));
  EXPECT_EQ(SecondFast(6), Ints({21, 14, 1, 0, 3, 14, 1, 0}));
}

TEST_F(CharacterRootLogicComboForceTest, ACounterAboveTheDamageHits) {
  Set(m_enemy, "m_nHealth", 21.0f);
  Get<ScriptList<EntityRef>>("_eDodgeCharList").PushBack(EntityRef(m_enemy));
  EXPECT_EQ(SecondFast(6), Ints({21, 14, 1, 0, 12, 14, 1, 0}));
  EXPECT_EQ(Ref(m_hero, "m_eTargetLockEntity"), m_enemy);
}

TEST_F(CharacterRootLogicComboForceTest, TheUnderbossRefusesACounterForTheePlainAttack) {
  Set(m_enemyDef, "m_icharactertype", 25);
  Get<ScriptList<EntityRef>>("_eDodgeCharList").PushBack(EntityRef(m_enemy));
  const Ints fired = SecondFast(6);
  EXPECT_EQ(fired, Ints({21, 14, 1, 0, 14, 1, 0, 14, 1, 0}));
  EXPECT_TRUE(Get<bool>("_tForceSpeedUp"));
  EXPECT_TRUE(Combo().empty());
}

TEST_F(CharacterRootLogicTest, ATargetStraightAboveGivesBothAnglesHalfPi) {
  Init();
  Set(m_enemy, "worldPos", Vector(0.0f, 3.0f, 0.0f));
  Set(m_hero, "m_eAttackTarget", m_enemy);
  Send("command_attack_step_around");
  EXPECT_NEAR(AnimationValue(m_ctrl, 12), 3.1415927f / 2.0f, 1e-5f);
  EXPECT_NEAR(AnimationValue(m_ctrl, 16), 3.1415927f / 2.0f, 1e-5f);
  Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, 2.0f));  // straight ahead
  Now(11.0f);
  Send("command_attack_step_around");
  EXPECT_NEAR(AnimationValue(m_ctrl, 12), 0.0f, 1e-5f);
}

// --- Animation states and combo timing.

TEST_F(CharacterRootLogicTest, TheComboSpeedUpSkipsTheWindUp) {
  MakePlayer();
  Init();
  Entity* slot = Make("AnimationSlot", "slot");
  SetMainSource(m_ctrl, slot);
  Answers<float>()["slot.GetDuration"] = 1.0f;
  for (bool noSpeedup : {false, true}) {
    Entity* light = State("light", true);
    Set(light, "m_ianimationtype", 4);
    Set(light, "m_timmunetocombospeedup", noSpeedup);
    PlayPosEvent(light, kClearDeadzoneEvent, 0.5f);
    ScriptFunctionLocal<ComboItemStruct> item;
    item->iComboItem() = 1;
    item->iEnemyStatusFlags() = 16;
    const ScriptList<ComboItemStruct> combo = Get<ScriptList<ComboItemStruct>>("m_structComboList");
    combo.Resize(0);
    combo.PushBack(item.Get());
    combo.PushBack(item.Get());
    Log().clear();
    SendState("command_start_animation_state(entity)", light);
    const std::vector<std::string> jumps = LogOf({"command_set_animation_play_pos"});
    EXPECT_EQ(jumps, noSpeedup ? std::vector<std::string>() : std::vector<std::string>({"hero: command_set_animation_play_pos(0.35)"}));
  }
}

TEST_F(CharacterRootLogicTest, ALowAttackLiesBelowMinusATenth) {
  Init();
  for (float y : {-0.1f, -0.11f}) {
    Entity* attack = State("attack", true);
    Set(attack, "m_vImpactPos", Vector(0.0f, y, 1.0f));
    SendState("command_start_animation_state(entity)", attack);
    EXPECT_EQ(Get<bool>("m_tLowAttack"), y < -0.105f) << y;
    EXPECT_TRUE(Get<bool>("m_tIsUpper"));
  }
}

TEST_F(CharacterRootLogicTest, ADodgeKeepsADodgeComboAndKillsAFastOne) {
  Init();
  for (int32_t first : {11, 1}) {
    ScriptFunctionLocal<ComboItemStruct> item;
    item->iComboItem() = first;
    item->iEnemyStatusFlags() = 16;
    const ScriptList<ComboItemStruct> combo = Get<ScriptList<ComboItemStruct>>("m_structComboList");
    combo.Resize(0);
    combo.PushBack(item.Get());
    SendState("command_start_animation_state(entity)", State("dodge", false, 5));
    EXPECT_EQ(Combo(), first == 11 ? Ints({11}) : Ints()) << first;
  }
  // The would-be attackers become the dodged enemies (a place holder does not) and are told.
  Entity* holder = Character("holder", m_enemyCtrl, m_enemyDef);
  Set(holder, "m_tIsPlaceHolder", true);
  const ScriptList<EntityRef> attackers = Kit().Property<ScriptList<EntityRef>>(m_hero, "m_eAttackerList");
  attackers.PushBack(EntityRef(holder));
  attackers.PushBack(EntityRef(m_enemy));
  Log().clear();
  SendState("command_start_animation_state(entity)", State("dodge", false, 5));
  const ScriptList<EntityRef> dodged = Get<ScriptList<EntityRef>>("_eDodgeCharList");
  ASSERT_EQ(dodged.Size(), 1);
  EXPECT_EQ(dodged[0].Get().Get(), m_enemy);
  EXPECT_EQ(LogOf({"command_i_will_dodge_you"}), std::vector<std::string>({"enemy: command_i_will_dodge_you(hero)"}));
  EXPECT_EQ(Kit().Property<ScriptList<EntityRef>>(m_hero, "m_eAttackerList").Size(), 0);
  EXPECT_FLOAT_EQ(Get<float>("_nClearAttackTime"), -2.0f);
}

TEST_F(CharacterRootLogicTest, APlayersNonComboStateHoldsTheChainAndWakesTheLoop) {
  MakePlayer();
  Init();
  m_kit->StepFrames(3, 0.1f);
  ASSERT_TRUE(Sleeping());
  Set(m_logic, "m_iCurrentAttackIndex", 0);
  SendState("command_start_animation_state(entity)", State("idle", false));
  EXPECT_FLOAT_EQ(Get<float>("_nClearAttackTime"), 0.2f);
  EXPECT_FALSE(Sleeping());
  EXPECT_FLOAT_EQ(StartTime(), -2.0f);
  // The loop counts the chain timer down and ends the chain.
  m_kit->StepFrames(3, 0.1f);
  EXPECT_EQ(Cursor(), -1);
}

TEST_F(CharacterRootLogicTest, TheComboSurvivesShortGapsBetweenAttackStates) {
  MakePlayer();
  Init();
  Entity* attack = State("attack", true);
  Entity* idle = State("idle", false);
  ScriptFunctionLocal<ComboItemStruct> item;
  item->iComboItem() = 1;
  item->iEnemyStatusFlags() = 16;
  Get<ScriptList<ComboItemStruct>>("m_structComboList").PushBack(item.Get());
  Set(m_logic, "_tComboTrimmed", true);
  SendState("command_start_animation_state(entity)", attack);
  Send("command_update_combo_timing");  // timeout 10.15
  SendState("command_start_animation_state(entity)", idle);
  Now(10.1f);
  Send("command_update_combo_timing");
  EXPECT_EQ(Combo(), Ints({1}));
  SendState("command_start_animation_state(entity)", attack);
  Send("command_update_combo_timing");  // timeout 10.25
  SendState("command_start_animation_state(entity)", idle);
  Now(10.2f);
  Send("command_update_combo_timing");
  EXPECT_EQ(Combo(), Ints({1}));
  Log().clear();
  Now(10.3f);
  Send("command_update_combo_timing");
  EXPECT_TRUE(Combo().empty());
  EXPECT_EQ(LogOf({"command_visualize_failed_combo"}),
            std::vector<std::string>({"player: command_visualize_failed_combo(0.2)"}));
}

TEST_F(CharacterRootLogicTest, AStaleBufferedSpecialActionIsNotStartedAtStateEnd) {
  MakePlayer();
  Init();
  Entity* busy = State("busy", false);
  Set(busy, "m_tdisallowattack", true);
  for (float age : {0.6f, 0.4f}) {
    SendState("command_start_animation_state(entity)", busy);
    Now(20.0f);
    Send("command_attack_grenade");
    EXPECT_EQ(Get<int32_t>("_iPendingSpecialAction"), 17);
    Now(20.0f + age);
    Fired();
    SendState("command_end_animation_state(entity)", busy);
    EXPECT_EQ(Fired(), age > 0.5f ? Ints() : Ints({14, 17})) << age;
    Now(10.0f);
  }
}

TEST_F(CharacterRootLogicTest, SpecialStateHandlingIdleAndSpammedActions) {
  Init();
  // SET_IDLE_TIME: idle animations from now + the state's idle time on.
  Entity* idle = State("idle", false, 7);
  Set(idle, "m_nidleminimumtime", 1.0f);
  Set(idle, "m_nidlemaximumtime", 1.0f);
  SendState("command_start_animation_state(entity)", idle);
  Fired();
  Now(10.5f);
  SendState("command_do_special_state_handling(entity)", idle);
  EXPECT_TRUE(Fired().empty());
  Now(11.5f);
  SendState("command_do_special_state_handling(entity)", idle);
  EXPECT_EQ(Fired(), Ints({16}));
  // SPAM_SEND_SPECIAL_ACTION: the last special action again every frame, a
  // throw turned into a failed grab, a stomp of a risen target into a finishing move.
  Entity* spam = State("spam", false, 10);
  Set(m_hero, "m_eAttackTarget", m_enemy);
  const struct {
    int32_t last;
    float headHeight;
    Ints fired;
  } cases[] = {{4, 0.0f, {4}}, {4, -0.4f, {5, 5}}, {29, 0.0f, {3}}, {19, 0.0f, {19}}};
  for (const auto& c : cases) {
    Set(m_logic, "_iLastSpecialAction", c.last);
    SetAnimationValue(m_enemyCtrl, 14, c.headHeight);
    SendState("command_do_special_state_handling(entity)", spam);
    EXPECT_EQ(Fired(), c.fired) << c.last;
  }
  EXPECT_FLOAT_EQ(Get<float>("_nLastStepAroundTime"), 11.5f);
  Set(m_hero, "m_eAttackTarget", EntityRef());
  Log().clear();
  SendState("command_do_special_state_handling(entity)", spam);
  EXPECT_EQ(LogOf({"command_force_anim_always"}), std::vector<std::string>({"ctrl: command_force_anim_always(9,-1,-1)"}));
}

// The written physics reads the tracks of the blend source it is given.
class CharacterRootLogicSourceTest : public CharacterRootLogicTest {
protected:
  void AddDoubles() override { UseBlendSourceDouble(*m_kit); }
};

TEST_F(CharacterRootLogicSourceTest, PhysicsModesGoToTheCharactersPhysics) {
  Entity* physics = Make("CharacterPhysics", "heroPhysics", PhysicsBase());
  Set(m_hero, "m_eCharacterPhysics", physics);
  Init();
  Entity* slot = Make("BlendSourceDouble", "slot");
  SendState("command_start_animation_state(entity)", State("walk", false, 0));
  Log().clear();
  Kit().SendValues(m_logic, "command_goto_phys_absolute_mode(entity,number)", EntityRef(slot), 0.25f);
  SendState("command_start_animation_state(entity)", State("dodge", false, 5));
  Kit().SendValues(m_logic, "command_goto_phys_absolute_mode(entity,number)", EntityRef(slot), 0.25f);
  Send("command_goto_phys_normal_mode");
  Send("command_reset_physics_state");
  SendState("command_absolute_animation_looped(entity)", slot);
  EXPECT_EQ(LogOf({"command_goto_animation_mode", "command_goto_phys_normal_mode", "command_state_free_fall",
                   "command_absolute_loop"}),
            std::vector<std::string>({"heroPhysics: command_goto_animation_mode(false,false,slot,0.25,true)",
                                      "heroPhysics: command_goto_animation_mode(false,false,slot,0.25,false)",
                                      "heroPhysics: command_goto_phys_normal_mode()", "heroPhysics: command_state_free_fall()",
                                      "heroPhysics: command_absolute_loop()"}));
}

TEST_F(CharacterRootLogicTest, TheEndOfADodgeReleasesTheLocks) {
  Init();
  Entity* dodge = State("dodge", false, 5);
  Set(m_hero, "m_eTargetLockEntity", m_enemy);
  Set(m_hero, "m_eOverrideHeadingEntity", m_enemy);
  Set(m_hero, "m_tDisableMovementInput", true);
  Set(m_logic, "m_tReverseDirection", true);
  SendState("command_end_animation_state(entity)", dodge);
  EXPECT_EQ(Ref(m_hero, "m_eTargetLockEntity"), nullptr) << "an AI character's lock";
  EXPECT_EQ(Ref(m_hero, "m_eOverrideHeadingEntity"), nullptr);
  EXPECT_FALSE(Kit().Property<bool>(m_hero, "m_tDisableMovementInput"));
  EXPECT_FALSE(Get<bool>("m_tReverseDirection"));
  MakePlayer();
  Log().clear();
  SendState("command_end_animation_state(entity)", dodge);
  EXPECT_EQ(LogOf({"command_release_dodge_lock"}), std::vector<std::string>({"player: command_release_dodge_lock()"}));
  // An override state is ignored.
  Entity* overlay = State("overlay", false, 5);
  Set(overlay, "m_tOverrideState", true);
  Set(m_logic, "m_tReverseDirection", true);
  SendState("command_end_animation_state(entity)", overlay);
  EXPECT_TRUE(Get<bool>("m_tReverseDirection"));
}

TEST_F(CharacterRootLogicTest, BlockByStateCharacterAndModel) {
  Init();
  Entity* blockState = State("block", false, 8);
  Entity* walk = State("walk", false, 0);
  Entity* animClass = Make("AnimationClassVG", "class");
  Set(m_ctrl, "m_eanimationclass", animClass);
  const struct {
    const char* what;
    Entity* state;
    int32_t type;
    bool player;
    float power;
    bool held;
    int32_t model;
    int32_t damageState;
    Ints fired;
    bool heldAfter;
  } cases[] = {
      {"AI in a block state", blockState, 0, false, 0.0f, false, 0, 0, {22}, false},
      {"Brannock player without power", blockState, 1, true, 0.0f, false, 0, 0, {}, true},
      {"Brannock player with power", blockState, 1, true, 0.5f, false, 0, 0, {22}, true},
      {"underboss model", walk, 2, false, 0.0f, false, 5, 0, {14, 22}, false},
      {"underboss model in damage state 1", walk, 2, false, 0.0f, false, 5, 1, {}, false},
      {"AI", walk, 2, false, 0.0f, false, 0, 0, {22, 14, 22}, false},
      {"player", walk, 0, true, 0.0f, false, 0, 0, {14, 22}, false},
      {"player holding block", walk, 0, true, 0.0f, true, 0, 0, {}, true},
      {"Brannock player without power", walk, 1, true, 0.0f, false, 0, 0, {}, false},
  };
  for (const auto& c : cases) {
    SendState("command_start_animation_state(entity)", c.state);
    Set(m_def, "m_icharactertype", c.type);
    Set(m_hero, "m_ePlayerCtrl", c.player ? m_player : nullptr);
    Set(m_hero, "m_nElectrifyPower", c.power);
    Set(m_hero, "m_iDamageState", c.damageState);
    Set(m_logic, "m_tBlockHeld", c.held);
    Set(animClass, "m_ianimationmodeltype", c.model);
    Log().clear();
    Send("command_block");
    EXPECT_EQ(Fired(), c.fired) << c.what;
    EXPECT_EQ(Get<bool>("m_tBlockHeld"), c.heldAfter) << c.what;
  }
}

TEST_F(CharacterRootLogicTest, TheComboIsTrimmedOnceAnAttackAndShownToThePlayer) {
  ComboDatabase({1, 1}, 0);
  MakePlayer();
  Init();
  Entity* combo = Ref(Ref(m_def, "m_ecombosetup"), "firstLogicalChild");
  ScriptFunctionLocal<ComboItemStruct> item;
  item->iComboItem() = 1;
  item->iEnemyStatusFlags() = 16;
  const ScriptList<ComboItemStruct> list = Get<ScriptList<ComboItemStruct>>("m_structComboList");
  list.PushBack(item.Get());
  list.PushBack(item.Get());
  Set(m_logic, "_nAttackStartTime", 8.5f);
  Set(m_logic, "m_nComboTimeout", 20.0f);
  Set(m_logic, "_tComboTrimmed", false);
  Send("command_update_combo_timing");
  EXPECT_TRUE(Get<bool>("_tComboTrimmed"));
  EXPECT_EQ(Get<EntityRef>("_eCurrentComboString").Get(), combo);
  EXPECT_EQ(Combo(), Ints({1, 1}));
  EXPECT_EQ(LogOf({"command_visualize_completed_combo"}),
            std::vector<std::string>({"player: command_visualize_completed_combo(combo)"}));
  EXPECT_FALSE(Get<bool>("_tComboBuildupShown"));
  Log().clear();
  Send("command_update_combo_timing");  // once per attack
  EXPECT_EQ(Get<EntityRef>("_eCurrentComboString").Get(), combo);
  EXPECT_EQ(Get<int32_t>("_iLastComboItemCount"), 2);
}

TEST_F(CharacterRootLogicTest, TheEndOfAThrowLetsTheThrownPartnerGo) {
  Init();
  Entity* throwing = State("throwing", true);
  Set(throwing, "m_iMasterOf", 1);
  Entity* thrown = State("thrown", false);
  Set(thrown, "m_iStateID", 1);
  Set(m_ctrl, "m_eanimationpartner", m_enemy);
  Set(m_enemyCtrl, "m_eanimationpartner", m_hero);
  SetMainPage(m_enemyCtrl, thrown);
  const struct {
    float playpos;
    std::vector<std::string> lines;
  } cases[] = {
      {0.5f,
       {"enemyCtrl: command_force_anim_always(9,0.3,-1)", "ctrl: command_fire_action(14)",
        "ctrl: command_fire_action(30)", "enemy: command_leave_slave_mode(ctrl)"}},
      {0.2f, {"enemyCtrl: command_force_anim_always(9,0.3,-1)", "enemy: command_leave_slave_mode(ctrl)"}},
      {0.8f, {"enemy: command_leave_slave_mode(ctrl)"}},
  };
  for (const auto& c : cases) {
    SendState("command_start_animation_state(entity)", throwing);
    ASSERT_EQ(Get<EntityRef>("m_eStoredAnimationPartner").Get(), m_enemy);
    SetMainPlayPos(m_enemyCtrl, c.playpos);
    Log().clear();
    SendState("command_end_animation_state(entity)", throwing);
    EXPECT_EQ(LogOf({"command_force_anim_always", "command_fire_action", "command_leave_slave_mode"}), c.lines) << c.playpos;
  }
}

// --- Animation events and the melee damage: an event node (or a criteria
// node) fires at the logic; the recording root keeps the damage records.
class CharacterRootLogicAnimationEventTest : public CharacterRootLogicTest {
protected:
  void SetUp() override {
    CharacterRootLogicTest::SetUp();
    Init();
    m_heroHandler = Make("BehaviorHandler", "heroHandler");
    m_enemyHandler = Make("BehaviorHandler", "enemyHandler");
    Set(m_hero, "m_eBehaviorHandler", m_heroHandler);
    Set(m_enemy, "m_eBehaviorHandler", m_enemyHandler);
    // Without a focused behaviour the written handlers answer that attacks land.
    m_special = Make("CharacterSpecialDef", "special");
    Set(m_kit->Library(26), "g_eCharacterSpecialDef", m_special);
    Set(m_hero, "m_eNextAttackTarget", m_enemy);
    Set(m_hero, "m_eAttackTarget", m_enemy);
    Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 0.0f));
    Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, 1.0f));
    Log().clear();
    Damages().clear();
  }
  Entity* Event(int32_t kind, const char* type = "AnimationEventVG") {
    Entity* ev = Make(type, "ev");
    Set(ev, "m_iAnimationEvent", kind);
    return ev;
  }
  void Deliver(Entity* ev) {
    Kit().SendValues(m_logic, "command_animation_event_received(entity,number)", EntityRef(ev), 1.0f);
  }
  void Deliver(int32_t kind) { Deliver(Event(kind)); }
  void SetQueue(const Ints& attacks, int32_t cursor) {
    const ScriptList<int32_t> list = Get<ScriptList<int32_t>>("m_iAttackList");
    list.Clear();
    for (int32_t a : attacks) list.PushBack(a);
    Set(m_logic, "m_iCurrentAttackIndex", cursor);
  }
  // An attack state with its damage pose and impact direction (model space).
  Entity* AttackState(int32_t pose = 3, const Vector& dir = Vector(0.0f, 0.0f, 1.0f)) {
    Entity* state = State("attack", true);
    Set(state, "m_idamagepose", pose);
    Set(state, "m_vImpactDirection", dir);
    Set(m_logic, "m_eCurAnimState", state);
    return state;
  }
  // A logic beside the enemy whose current state and armour the hero's blows read.
  Entity* EnemyLogic(int32_t special = 0) {
    Entity* logic = Make("CharacterRootLogic", "enemyLogic");
    Set(m_enemy, "m_eLogic", logic);
    Set(logic, "m_eCurAnimState", State("enemyState", false, special));
    return logic;
  }
  Entity* ComboString(float damage, float stun, float pushVel, float pushTime) {
    Entity* db = ComboDatabase({1}, 0);
    Entity* combo = Ref(db, "firstLogicalChild");
    Set(combo, "m_nDamage", damage);
    Set(combo, "m_nStunDuration", stun);
    Set(combo, "m_nPushBackVel", pushVel);
    Set(combo, "m_nPushBackTime", pushTime);
    Set(m_logic, "_eCurrentComboString", combo);
    return combo;
  }
  std::vector<DamageRecord> DamagesTo(const std::string& receiver) {
    std::vector<DamageRecord> out;
    for (const DamageRecord& d : Damages()) {
      if (d.receiver == receiver) out.push_back(d);
    }
    return out;
  }
  // The game state control's unlocked abilities.
  void Unlock(int32_t playable, int32_t ability) {
    if (!m_gameState) {
      m_gameState = Make("GameStateCtrl", "gameState");
      Set(m_kit->Library(17), "m_eGameStateCtrl", m_gameState);
    }
    Kit().Property<ScriptList<int32_t>>(m_gameState, "gameStateDoubleUnlocked").PushBack(playable * 100 + ability);
  }
  Entity* m_gameState = nullptr;
  Entity* m_heroHandler = nullptr;
  Entity* m_enemyHandler = nullptr;
  Entity* m_special = nullptr;
};

// Kinds without a branch send nothing, from an event node or a criteria
// node; a sender of another type is NONE whatever it holds.
TEST_F(CharacterRootLogicAnimationEventTest, IgnoredKindsAndOtherSendersDoNothing) {
  const Ints ignored = {0, 1, 2, 3, 8, 10, 14, 18, 43, 44, 50, 51, 78, 79};
  for (const char* type : {"AnimationEventVG", "AnimationCriteria"}) {
    for (int32_t kind : ignored) {
      Deliver(Event(kind, type));
      EXPECT_TRUE(LogOf({}).empty()) << type << " " << kind << ": " << (LogOf({}).empty() ? "" : LogOf({})[0]);
      Log().clear();
    }
  }
  Entity* other = State("notAnEvent", true);
  Deliver(other);
  Deliver(Make("CharacterDebug", "debugSender"));
  EXPECT_TRUE(LogOf({}).empty());
  EXPECT_EQ(Get<float>("_nClearAttackTime"), -1.0f);
  // The same BRANCH from a criteria node runs.
  SetQueue({1}, 0);
  Deliver(Event(5, "AnimationCriteria"));
  EXPECT_FLOAT_EQ(Get<float>("_nClearAttackTime"), 0.2f);
}

// BRANCH: the next queued attack, the end of the chain, and the running
// attack again once command_clear_pending_attacks stepped the cursor back.
TEST_F(CharacterRootLogicAnimationEventTest, BranchChainsTheQueue) {
  SetQueue({1, 0}, 0);
  Fired();
  Deliver(5);
  const Ints fired = Fired();
  ASSERT_GE(fired.size(), 3u);
  EXPECT_EQ(Ints(fired.begin(), fired.begin() + 3), Ints({14, 1, 7})) << "attack 1 (heavy) fires";
  EXPECT_EQ(Ref(m_hero, "m_eAttackTarget"), m_enemy);
  EXPECT_EQ(Get<float>("_nClearAttackTime"), -1.0f);

  SetQueue({1, 0}, 1);
  Set(m_ctrl, "m_eanimationpartner", m_enemy);
  Deliver(5);
  EXPECT_FLOAT_EQ(Get<float>("_nClearAttackTime"), 0.2f);
  EXPECT_EQ(Ref(m_hero, "m_eAttackTarget"), nullptr);
  EXPECT_EQ(Ref(m_ctrl, "m_eanimationpartner"), nullptr);
  EXPECT_EQ(LogOf({"command_send_attack_dist_to_animation_ctrl", "command_update_animdata_partner_model"}),
            std::vector<std::string>({"hero: command_send_attack_dist_to_animation_ctrl()",
                                      "hero: command_update_animdata_partner_model()"}));
  EXPECT_TRUE(Fired().empty());

  Set(m_hero, "m_eAttackTarget", m_enemy);
  SetQueue({1, 0, 1}, 1);
  Send("command_clear_pending_attacks");
  EXPECT_EQ(Queue(), Ints({1, 0}));
  EXPECT_EQ(Cursor(), 0);
  Fired();
  Deliver(5);
  const Ints again = Fired();
  ASSERT_GE(again.size(), 3u);
  EXPECT_EQ(Ints(again.begin(), again.begin() + 3), Ints({14, 1, 7})) << "the running attack (heavy) fires again";
}

// PRE_IMPACT: an AI misses beyond 1.8 m (2.2 m when big), a player never by
// distance; an uber-raging target counters unless the attacker is the
// underboss; behind the underboss nothing is sent.
TEST_F(CharacterRootLogicAnimationEventTest, PreImpactConnectsMissesAndCounters) {
  AttackState(3, Vector(0.0f, 0.0f, 1.0f));
  struct Case {
    const char* name;
    bool player;
    bool big;
    bool connects;
  };
  const Case cases[] = {{"AI at 2 m", false, false, false}, {"big AI at 2 m", false, true, true}, {"player at 2 m", true, false, true}};
  for (const Case& c : cases) {
    Set(m_hero, "m_ePlayerCtrl", c.player ? m_player : nullptr);
    Set(m_player, "m_eTarget", m_enemy);
    Answers<bool>()["hero.command_is_big"] = c.big;
    Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, 2.0f));
    Set(m_hero, "m_eAttackTarget", m_enemy);
    Set(m_hero, "m_eNextAttackTarget", m_enemy);
    Log().clear();
    Deliver(16);
    EXPECT_EQ(Get<bool>("_tAttackConnects"), c.connects) << c.name;
    EXPECT_EQ(LogOf({"command_hit_soon"}).size(), c.connects ? 1u : 0u) << c.name;
    if (c.connects) {
      EXPECT_EQ(LogOf({"command_hit_soon"})[0], "enemy: command_hit_soon(hero,3,(0,0,1))") << c.name;
    } else {
      EXPECT_EQ(Ref(m_hero, "m_eAttackTarget"), nullptr) << c.name;
      EXPECT_EQ(Ref(m_hero, "m_eNextAttackTarget"), nullptr) << c.name;
    }
  }
  Set(m_hero, "m_ePlayerCtrl", static_cast<Entity*>(nullptr));
  Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, 1.0f));
  // The target in uber rage with ability 7 of playable 0 counters.
  Entity* enemyLogic = EnemyLogic();
  Set(m_enemy, "m_tInRageUberDamageFactor", 4.0f);
  Unlock(0, 7);
  for (int32_t attackerType : {0, 25}) {
    Set(m_def, "m_icharactertype", attackerType);
    Set(m_hero, "m_eAttackTarget", m_enemy);
    Set(m_enemy, "m_eNextAttackTarget", static_cast<Entity*>(nullptr));
    Log().clear();
    Kit().ClearLog();
    Deliver(16);
    const bool counters = attackerType != 25;
    EXPECT_EQ(Kit().CountReceived(enemyLogic, "command_force_counter_attack"), counters ? 1 : 0) << attackerType;
    EXPECT_EQ(Ref(m_enemy, "m_eNextAttackTarget"), counters ? m_hero : nullptr) << attackerType;
    EXPECT_EQ(LogOf({"command_hit_soon"}).size(), counters ? 0u : 1u) << "the underboss's blow goes on: " << attackerType;
  }
  // Behind the underboss: nothing; in front of it: the warning.
  Set(m_def, "m_icharactertype", 0);
  Set(m_enemy, "m_tInRageUberDamageFactor", 1.0f);
  Set(m_enemyDef, "m_icharactertype", 25);
  for (float z : {-1.0f, 1.0f}) {
    Set(m_hero, "m_eAttackTarget", m_enemy);
    Set(m_hero, "worldPos", Vector(0.0f, 0.0f, z));
    Set(m_enemy, "worldPos", Vector(0.0f, 0.0f, 0.0f));
    Log().clear();
    Deliver(16);
    EXPECT_EQ(LogOf({"command_hit_soon"}).size(), z < 0.0f ? 0u : 1u) << z;
  }
}

// The impact direction turns with the attacker's visual: at heading h the
// model's (0, 0, 1) is (sin h, 0, cos h) in the world.
TEST_F(CharacterRootLogicAnimationEventTest, TheImpactDirectionTurnsWithTheVisual) {
  const float h = 1.5707964f;
  Entity* visual = Make("CharacterVisual", "heroVisual", "Character");
  Set(m_hero, "m_eCharacterVisual", visual);
  Set(visual, "worldOrient", Quat(0.0f, -std::sin(h / 2.0f), 0.0f, std::cos(h / 2.0f)));
  AttackState(3, Vector(0.0f, 0.0f, 1.0f));
  Deliver(16);
  const std::vector<std::string> lines = LogOf({"command_hit_soon"});
  ASSERT_EQ(lines.size(), 1u);
  float x = 0.0f, y = 0.0f, z = 0.0f;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "enemy: command_hit_soon(hero,3,(%f,%f,%f))", &x, &y, &z), 3) << lines[0];
  EXPECT_NEAR(x, std::sin(h), 1e-4f);
  EXPECT_NEAR(y, 0.0f, 1e-4f);
  EXPECT_NEAR(z, std::cos(h), 1e-4f);
}

// IMPACT of a dual animation: 20 x modifier x scale x factor without a combo
// setup; the setup's counter damage plus the combo string's m_nDamage with one.
TEST_F(CharacterRootLogicAnimationEventTest, DualImpactDamage) {
  Set(m_logic, "m_eCurAnimState", State("throw", false));
  Set(m_ctrl, "m_eanimationpartner", m_enemy);
  Answers<float>()["hero.command_get_damage_modifier"] = 1.5f;
  Set(m_hero, "m_tInRageUberDamageFactor", 2.0f);
  Deliver(4);
  ASSERT_EQ(DamagesTo("enemy").size(), 1u);
  DamageRecord d = DamagesTo("enemy")[0];
  EXPECT_FLOAT_EQ(d.damage, 20.0f * 1.5f * 1.0f * 2.0f);
  EXPECT_FLOAT_EQ(d.stun, 0.0f);
  EXPECT_FALSE(d.rage) << "uber rage damage does not count for rage";
  EXPECT_EQ(d.inflictor, "hero");
  Damages().clear();
  Set(m_hero, "m_tInRageUberDamageFactor", 1.0f);
  // The push goes from the hero's visual toward the partner's.
  Entity* heroVisual = Make("CharacterVisual", "heroVisual", "Character");
  Entity* enemyVisual = Make("CharacterVisual", "enemyVisual", "Character");
  Set(enemyVisual, "worldPos", Vector(0.0f, 0.0f, 3.0f));
  Set(m_hero, "m_eCharacterVisual", heroVisual);
  Set(m_enemy, "m_eCharacterVisual", enemyVisual);
  ComboString(5.0f, 0.5f, 2.0f, 0.25f);
  Set(Ref(m_def, "m_ecombosetup"), "m_nCounterAttackDamage", 30.0f);
  Deliver(4);
  ASSERT_EQ(DamagesTo("enemy").size(), 1u);
  d = DamagesTo("enemy")[0];
  EXPECT_FLOAT_EQ(d.damage, (30.0f + 5.0f) * 1.5f);
  EXPECT_FLOAT_EQ(d.stun, 0.5f);
  EXPECT_FLOAT_EQ(d.pushSpeed.z, 2.0f) << "2 along the direction to the partner";
  EXPECT_FLOAT_EQ(d.pushTime, 0.25f);
  EXPECT_TRUE(d.rage);
  EXPECT_FLOAT_EQ(Get<float>("m_nComboTimeout"), 11.0f);
}

// DIE and KILL_ANIMATION_PARTNER send kill records: 100000 under a new id.
TEST_F(CharacterRootLogicAnimationEventTest, KillRecords) {
  Deliver(85);
  Answers<bool>()["enemy.command_is_prone"] = true;
  Deliver(20);
  ASSERT_EQ(Damages().size(), 2u);
  EXPECT_EQ(Damages()[0].receiver, "hero");
  EXPECT_EQ(Damages()[1].receiver, "enemy");
  for (const DamageRecord& d : Damages()) {
    EXPECT_FLOAT_EQ(d.damage, 100000.0f);
    EXPECT_EQ(d.pose, 0);
    EXPECT_EQ(d.inflictor, "hero");
    EXPECT_FALSE(d.rage);
  }
  EXPECT_NE(Damages()[0].id, Damages()[1].id) << "each kill takes a new attack id";
  // A standing target: nothing is killed, the rage gain has happened.
  Damages().clear();
  Set(m_logic, "m_eStoredAnimationPartner", static_cast<Entity*>(nullptr));
  Answers<bool>()["enemy.command_is_prone"] = false;
  Set(m_special, "m_nrageperfinishmove", 0.3f);
  Log().clear();
  Deliver(20);
  EXPECT_TRUE(Damages().empty());
  EXPECT_EQ(LogOf({"command_add_rage"}), std::vector<std::string>({"hero: command_add_rage(0.3)"}));
}

// IMPACT_EFFECTS: the rumble by pose, and the zero-damage record to the target.
TEST_F(CharacterRootLogicAnimationEventTest, ImpactEffectsRumbleByPose) {
  MakePlayer();
  struct Case {
    int32_t pose;
    const char* rumble;
  };
  const Case cases[] = {{3, "player: command_do_rumble_effect(0.2,0.15,false)"},
                        {9, "player: command_do_rumble_effect(0.35,0.2,true)"},
                        {20, "player: command_do_rumble_effect(0.35,0.2,true)"},
                        {14, "player: command_do_rumble_effect(0.55,0.2,true)"},
                        {0, nullptr}};
  for (const Case& c : cases) {
    Entity* ev = Event(56);
    Set(ev, "m_ivalue00", c.pose);
    Set(ev, "m_ttruth1", true);
    Log().clear();
    Damages().clear();
    Deliver(ev);
    const std::vector<std::string> rumble = LogOf({"command_do_rumble_effect"});
    if (c.rumble) {
      EXPECT_EQ(rumble, std::vector<std::string>({c.rumble})) << c.pose;
    } else {
      EXPECT_TRUE(rumble.empty()) << c.pose;
    }
    ASSERT_EQ(DamagesTo("enemy").size(), 1u) << c.pose;
    EXPECT_FLOAT_EQ(DamagesTo("enemy")[0].damage, 0.0f);
    EXPECT_EQ(DamagesTo("enemy")[0].id, -1);
    EXPECT_EQ(DamagesTo("enemy")[0].pose, c.pose);
    EXPECT_EQ(LogOf({"command_do_recoil"}), std::vector<std::string>({"hero: command_do_recoil(" + std::to_string(c.pose) + ")"}));
  }
  // A blow the character avoids (its handler's focused behaviour says so) shows nothing.
  // The boss fleeing to its next phase (a phase behaviour of no character
  // past its threshold at once) avoids every blow.
  Entity* dodging = Make("UnderbossPhase1", "dodging");
  Set(m_heroHandler, "_eActiveRootBehavior", dodging);
  Kit().Send(dodging, "command_got_focus");
  m_kit->StepFrames(3, 0.1f);
  Log().clear();
  Deliver(56);
  EXPECT_TRUE(LogOf({"command_do_rumble_effect", "command_do_recoil"}).empty());
}

// BULLMOVE_IMPACT: pose 17 once the damage reaches the partner's health.
TEST_F(CharacterRootLogicAnimationEventTest, BullMoveKnocksDownWhatItKills) {
  Set(m_special, "m_nbullrushdamage", 30.0f);
  Set(m_special, "m_nbullrushstun", 1.5f);
  Set(m_logic, "m_eStoredAnimationPartner", m_enemy);
  for (float health : {50.0f, 30.0f, 20.0f}) {
    Set(m_enemy, "m_nHealth", health);
    Damages().clear();
    Deliver(33);
    ASSERT_EQ(DamagesTo("enemy").size(), 1u);
    EXPECT_FLOAT_EQ(DamagesTo("enemy")[0].damage, 30.0f);
    EXPECT_FLOAT_EQ(DamagesTo("enemy")[0].stun, 1.5f);
    EXPECT_EQ(DamagesTo("enemy")[0].pose, health <= 30.0f ? 17 : 0) << health;
  }
}

// The melee blow of an attack state at IMPACT, record by record.
TEST_F(CharacterRootLogicAnimationEventTest, MeleeDamageRecords) {
  AttackState(3, Vector(0.0f, 0.0f, 1.0f));
  SetQueue({1}, 0);
  Set(m_logic, "_nAttackDamage", 15.0f);
  Set(m_logic, "m_iUniqueAttackId", 42);
  EnemyLogic();
  Deliver(4);
  ASSERT_EQ(DamagesTo("enemy").size(), 1u);
  DamageRecord d = DamagesTo("enemy")[0];
  EXPECT_FLOAT_EQ(d.damage, 15.0f);
  EXPECT_FLOAT_EQ(d.stun, 0.0f);
  EXPECT_FLOAT_EQ(d.pushTime, 0.0f);
  EXPECT_EQ(d.id, 42);
  EXPECT_EQ(d.pose, 3);
  EXPECT_TRUE(d.rage);
  EXPECT_FLOAT_EQ(d.dir.z, 1.0f);
  // In uber rage (factor 4).
  Damages().clear();
  Set(m_hero, "m_tInRageUberDamageFactor", 4.0f);
  Deliver(4);
  ASSERT_EQ(DamagesTo("enemy").size(), 1u);
  EXPECT_FLOAT_EQ(DamagesTo("enemy")[0].damage, 60.0f);
  // With a combo string (5, stun 0.5, push 2, time 0.25).
  Damages().clear();
  Set(m_hero, "m_tInRageUberDamageFactor", 1.0f);
  ComboString(5.0f, 0.5f, 2.0f, 0.25f);
  Deliver(4);
  ASSERT_EQ(DamagesTo("enemy").size(), 1u);
  d = DamagesTo("enemy")[0];
  EXPECT_FLOAT_EQ(d.damage, 20.0f);
  EXPECT_FLOAT_EQ(d.stun, 0.5f);
  EXPECT_FLOAT_EQ(d.pushSpeed.z, 2.0f);
  EXPECT_FLOAT_EQ(d.pushTime, 0.25f);
  EXPECT_FLOAT_EQ(Get<float>("m_nComboTimeout"), 10.7f);
}

// The victim's armour zaps a non-boss attacker: the attacker takes the
// defence charge with pose 2 and deals a fifth of its blow.
TEST_F(CharacterRootLogicAnimationEventTest, TheVictimsArmourZapsTheAttacker) {
  AttackState();
  SetQueue({1}, 0);
  Set(m_logic, "_nAttackDamage", 15.0f);
  Set(m_special, "m_ndamageperchargedefence", 7.0f);
  Set(m_special, "m_nstunperchargedefence", 0.4f);
  Entity* enemyLogic = EnemyLogic();
  Entity* armor = Make("ElectricArmor", "enemyArmor");
  Set(enemyLogic, "m_eElectricArmor", armor);
  Answers<bool>()["enemy.command_electrified_armor_hit"] = true;
  Set(m_hero, "m_tInRageUberDamageFactor", 2.0f);
  Deliver(4);
  ASSERT_EQ(DamagesTo("hero").size(), 1u);
  const DamageRecord shock = DamagesTo("hero")[0];
  EXPECT_EQ(shock.inflictor, "enemy");
  EXPECT_EQ(shock.pose, 2);
  EXPECT_FLOAT_EQ(shock.damage, 7.0f * 2.0f);
  EXPECT_FLOAT_EQ(shock.stun, 0.4f);
  ASSERT_EQ(DamagesTo("enemy").size(), 1u);
  EXPECT_FLOAT_EQ(DamagesTo("enemy")[0].damage, 15.0f * 2.0f * 0.2f);
  EXPECT_EQ(LogOf({"command_send_lightning_to_character"}),
            std::vector<std::string>({"enemyArmor: command_send_lightning_to_character(hero)"}));
}

// A blow into a block above the head line: block damage, no damage, the
// weapon wears; with the attacker electrified the full damage goes through too.
TEST_F(CharacterRootLogicAnimationEventTest, ABlockedBlowWearsTheWeapon) {
  AttackState();
  SetQueue({1}, 0);
  Set(m_logic, "_nAttackDamage", 15.0f);
  EnemyLogic(8);
  Entity* weapon = Make("WeaponBase", "club", "Model");
  Set(m_hero, "m_eWeapon", weapon);
  SetAnimationValue(m_ctrl, 14, 0.5f);
  for (float electrify : {0.0f, 3.0f}) {
    Set(m_hero, "m_nElectrifyTime", electrify);
    Log().clear();
    Damages().clear();
    Deliver(4);
    EXPECT_EQ(LogOf({"command_give_block_damage"}).size(), 1u) << electrify;
    EXPECT_EQ(DamagesTo("enemy").size(), electrify > 0.0f ? 1u : 0u) << electrify;
    EXPECT_EQ(LogOf({"command_take_durability_damage"}), std::vector<std::string>({"club: command_take_durability_damage(hero)"}));
  }
  // Below the head line the block does not hold.
  SetAnimationValue(m_ctrl, 14, -0.5f);
  Set(m_hero, "m_nElectrifyTime", 0.0f);
  Log().clear();
  Damages().clear();
  Deliver(4);
  EXPECT_TRUE(LogOf({"command_give_block_damage"}).empty());
  EXPECT_EQ(DamagesTo("enemy").size(), 1u);
}

// The armour: a charge with ability 7 of playable 1 fills the time; a
// discharge at health 80 hits the partner and recoils the character.
TEST_F(CharacterRootLogicAnimationEventTest, ArmourChargeAndDischarge) {
  Set(m_hero, "m_nMaxElectrifyPower", 6.0f);
  Set(m_hero, "m_nElectrifyPower", 1.0f);
  Set(m_special, "m_narmorcost", 0.4f);
  Deliver(30);
  EXPECT_FLOAT_EQ(Kit().Property<float>(m_hero, "m_nElectrifyTime"), 0.0f) << "locked: only the cost";
  EXPECT_FLOAT_EQ(Kit().Property<float>(m_hero, "m_nElectrifyPower"), 0.6f);
  Unlock(1, 7);
  Set(m_special, "m_narmorcost", 5.0f);
  Deliver(30);
  EXPECT_FLOAT_EQ(Kit().Property<float>(m_hero, "m_nElectrifyTime"), 6.0f);
  EXPECT_FLOAT_EQ(Kit().Property<float>(m_hero, "m_nElectrifyPower"), 0.0f) << "never below 0";

  Set(m_hero, "m_nHealth", 80.0f);
  Set(m_special, "m_nstunperchargeattack", 2.0f);
  Set(m_ctrl, "m_eanimationpartner", m_enemy);
  Answers<float>()["hero.command_get_damage_modifier"] = 0.5f;
  Set(m_logic, "m_iUniqueAttackId", 9);
  Damages().clear();
  Deliver(31);
  ASSERT_EQ(DamagesTo("enemy").size(), 1u);
  const DamageRecord d = DamagesTo("enemy")[0];
  EXPECT_FLOAT_EQ(d.damage, (80.0f + 10.0f) * 0.5f);
  EXPECT_EQ(d.pose, 14);
  EXPECT_FLOAT_EQ(d.stun, 2.0f);
  EXPECT_FLOAT_EQ(d.pushTime, 0.5f);
  EXPECT_FALSE(d.rage);
  EXPECT_EQ(d.id, 0);
  ASSERT_EQ(DamagesTo("hero").size(), 1u);
  const DamageRecord recoil = DamagesTo("hero")[0];
  EXPECT_FLOAT_EQ(recoil.damage, 0.0f);
  EXPECT_EQ(recoil.pose, 5);
  EXPECT_EQ(recoil.id, 9);
  EXPECT_TRUE(recoil.rage);
  EXPECT_FLOAT_EQ(Kit().Property<float>(m_hero, "m_nElectrifyTime"), 0.0f);
}

// Stealing from a KORVANE partner only drops the weapon; from another the
// character takes it.
TEST_F(CharacterRootLogicAnimationEventTest, WeaponSteal) {
  Entity* club = Make("WeaponBase", "club", "Model");
  Set(m_ctrl, "m_eanimationpartner", m_enemy);
  Answers<EntityRef>()["enemy.command_force_drop_weapon"] = EntityRef(club);
  for (int32_t type : {0, 2}) {
    Set(m_enemyDef, "m_icharactertype", type);
    Set(m_hero, "m_eWeapon", static_cast<Entity*>(nullptr));
    Log().clear();
    Deliver(32);
    EXPECT_EQ(LogOf({"command_do_actual_pickup"}).size(), type == 0 ? 0u : 1u) << type;
    EXPECT_EQ(Ref(m_hero, "m_eWeapon"), type == 0 ? nullptr : club) << type;
  }
}

// The switches: each sets what it names; the last heading wins.
TEST_F(CharacterRootLogicAnimationEventTest, SwitchesSetTheirProperties) {
  struct Case {
    Ints kinds;
    const char* property;
    float value;
  };
  const Case cases[] = {{{55, 49}, "m_nOffsetFaceHeading", 0.0f},
                        {{41}, "m_nOffsetFaceHeading", 3.141593f},
                        {{54}, "m_nOffsetFaceHeading", 1.570796f},
                        {{55}, "m_nOffsetFaceHeading", -1.570796f}};
  for (const Case& c : cases) {
    for (int32_t kind : c.kinds) Deliver(kind);
    EXPECT_NEAR(Kit().Property<float>(m_hero, c.property), c.value, 1e-5f) << c.kinds[0];
  }
  struct Flag {
    int32_t on;
    int32_t off;
    Entity* owner;
    const char* property;
  };
  const Flag flags[] = {{11, 12, m_hero, "m_tDisableRotationInput"},
                        {21, 22, m_hero, "m_tDisallowAutoAim"},
                        {52, 53, m_hero, "m_tForceIgnoreFaceHeading"},
                        {27, -1, m_logic, "_tForceCounterAttack"},
                        {42, -1, m_logic, "_tImmunityOverride"}};
  for (const Flag& f : flags) {
    Deliver(f.on);
    EXPECT_TRUE(Kit().Property<bool>(f.owner, f.property)) << f.on;
    if (f.off < 0) continue;
    Deliver(f.off);
    EXPECT_FALSE(Kit().Property<bool>(f.owner, f.property)) << f.off;
  }
  Set(m_logic, "m_tReverseDirection", true);
  Deliver(74);
  EXPECT_FALSE(Get<bool>("m_tReverseDirection"));
  Set(m_hero, "m_eTargetLockEntity", m_enemy);
  Deliver(26);
  EXPECT_EQ(Ref(m_hero, "m_eTargetLockEntity"), nullptr);
  EXPECT_EQ(Kit().Property<Vector>(m_hero, "m_vOverrideHeadingPos"), Vector(-10000.0f, -10000.0f, -10000.0f));
  Entity* ev = Event(35);
  Set(ev, "m_nvalue", 1.5f);
  Deliver(ev);
  EXPECT_FLOAT_EQ(Get<float>("m_nComboTimeout"), 11.5f);
  Set(m_logic, "_tStateDisallowAttack", true);
  Deliver(24);
  EXPECT_FALSE(Get<bool>("_tStateDisallowAttack"));
  EXPECT_FLOAT_EQ(StartTime(), -2.0f);
}

// SOUND by the sender's position kind; a camera cut of an AI does nothing.
TEST_F(CharacterRootLogicAnimationEventTest, SoundAndCameraCut) {
  Set(m_hero, "worldPos", Vector(1.0f, 2.0f, 3.0f));
  Entity* ev = Event(9);
  for (int32_t where : {2, 0}) {
    Answers<int32_t>()["ev.command_get_sound_position"] = where;
    Log().clear();
    Deliver(ev);
    EXPECT_EQ(LogOf({"command_play_event_sound", "command_play_event_sound_entity"}).size(), where == 0 ? 1u : 0u) << where;
  }
  EXPECT_EQ(LogOf({"command_play_event_sound"}), std::vector<std::string>({"ev: command_play_event_sound((1,2,3))"}));
  Log().clear();
  Deliver(59);
  EXPECT_TRUE(LogOf({}).empty()) << "an AI's camera cut";
}

// A player's throw with the stick released and no target aims 10 m along the camera.
TEST_F(CharacterRootLogicAnimationEventTest, ThrowWithoutTargetAimsAlongTheCamera) {
  MakePlayer();
  Set(m_player, "m_nStickLength", 0.05f);
  Set(m_hero, "worldPos", Vector(1.0f, 0.0f, 2.0f));
  Deliver(70);
  EXPECT_EQ(Ref(m_hero, "m_eOverrideHeadingEntity"), nullptr);
  EXPECT_EQ(Kit().Property<Vector>(m_hero, "m_vOverrideHeadingPos"), Vector(1.0f, 0.0f, 12.0f));
}

// Kinds that send messages at once, each with exactly its lines.
TEST_F(CharacterRootLogicAnimationEventTest, EachBranchSendsItsMessages) {
  Set(m_special, "m_nragecost", 0.25f);
  Set(m_special, "m_nsteparoundstunduration", 1.5f);
  Set(m_hero, "m_eTargetLockEntity", m_enemy);
  // The behaviour the hero's handler has focused (GOT_UP tells it).
  Set(m_heroHandler, "_eActiveRootBehavior", Make("UnderbossPhase1", "heroBehaviour"));
  struct Case {
    int32_t kind;
    int32_t value00;
    float value;
    float value02;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {13, 0, 0.0f, 0.0f, {"AnimationLib: SetAnimationEnum(ctrl,9,1)"}},
      {72, 2, 0.0f, 0.0f, {"AnimationLib: SetAnimationEnum(ctrl,13,2)"}},
      {80, 0, 1.5f, 0.25f, {"hero: command_force_auto_align(1.5,0.25)"}},
      {48, 0, 0.0f, 0.0f, {"hero: command_hack_set_moveheading_to_faceHeading()"}},
      {62, 0, 0.0f, 0.0f, {"hero: command_set_move_and_face_heading_to_actual_heading()"}},
      {86, 0, 0.0f, 0.0f, {"enemy: command_delay()"}},
      {15, 0, 0.0f, 0.0f, {"hero: command_add_rage(-0.25)", "enemyPhysics: command_state_charge()"}},
      {34, 0, 0.0f, 0.0f, {"enemy: command_set_stun_time(1.5)"}},
      {58, 0, 0.0f, 0.0f, {"hero: command_force_drop_weapon()"}},
      {39, 0, 0.0f, 0.0f, {"heroBehaviour: command_got_up()"}},
  };
  // The hero's physics for the charge: the enemy's physics double stands in.
  Set(m_hero, "m_eCharacterPhysics", Ref(m_enemy, "m_eCharacterPhysics"));
  for (const Case& c : cases) {
    Entity* ev = Event(c.kind);
    Set(ev, "m_ivalue00", c.value00);
    Set(ev, "m_nvalue", c.value);
    Set(ev, "m_nvalue02", c.value02);
    Log().clear();
    Deliver(ev);
    EXPECT_EQ(LogOf({}), c.lines) << c.kind;
  }
}

// The underboss's events go down its behaviour chain (the written root and
// combat behaviours) to the combat behaviour, which passes the support event
// on to the phase it runs, or to phase 4 (phase 3 for a weapon pick-up).
TEST_F(CharacterRootLogicAnimationEventTest, UnderbossEventsReachTheirPhase) {
  Set(m_def, "m_icharactertype", 25);
  Entity* behaviour = Make("Underboss", "boss");
  Entity* combat = Make("UnderbossCombat", "combat");
  Entity* phase2 = Make("UnderbossPhase1", "phase2");
  Entity* phase3 = Make("UnderbossPhase1", "phase3");
  Entity* phase4 = Make("UnderbossPhase1", "phase4");
  Set(m_heroHandler, "_eActiveRootBehavior", behaviour);
  Set(behaviour, "_eCombatBehavior", combat);
  Set(combat, "_ePhase3Behavior", phase3);
  Set(combat, "_ePhase4Behavior", phase4);
  Set(combat, "_eCurrentBehavior", phase2);
  struct Case {
    int32_t kind;
    const char* line;
  };
  const Case cases[] = {{63, "phase4: command_flamer_start()"},
                        {64, "phase4: command_flamer_stop()"},
                        {65, "phase4: command_flamer_done()"},
                        {66, "phase4: command_jump_anim_part_done(66)"},
                        {67, "phase4: command_jump_anim_part_done(67)"},
                        {68, "phase4: command_jump_anim_part_done(68)"},
                        {71, "phase4: command_jump_anim_part_done(71)"},
                        {36, "phase3: command_jump_anim_part_done(36)"},
                        {81, "phase2: command_recieve_anim_support_event()"}};
  for (const Case& c : cases) {
    Log().clear();
    Deliver(c.kind);
    const std::vector<std::string> lines = LogOf({});
    ASSERT_FALSE(lines.empty()) << c.kind;
    EXPECT_EQ(lines.back(), c.line) << c.kind;
  }
  // Without a running phase the support event goes no further.
  Set(combat, "_eCurrentBehavior", static_cast<Entity*>(nullptr));
  Log().clear();
  Deliver(81);
  EXPECT_TRUE(LogOf({"command_recieve_anim_support_event"}).empty());
}

// CLEAR_DEADZONE: the trail follows the state's bone when the visual has it;
// the blow's start time; the combo list trimmed (an AI's always valid) and
// the longest valid combo chosen.
TEST_F(CharacterRootLogicAnimationEventTest, ClearDeadzoneSetsTheTrailBoneAndTrimsTheCombo) {
  Entity* visual = Make("CharacterVisual", "heroVisual", "Character");
  Set(m_hero, "m_eCharacterVisual", visual);
  Entity* attacher = m_kit->MakeNode("BoneAttacher", "AttackEffectAttacher", CastToNodeClass(visual));
  SetCharacterNodeDoubleBones({"root", "spine", "hand"});
  Set(attacher, "enabled", false);
  struct Case {
    int32_t bone;
    bool target;
    int32_t attached;
    bool enabled;
    float start;
  };
  const Case cases[] = {{2, true, 2, true, -2.0f}, {3, true, 0, false, -2.0f}, {0, false, 0, false, 10.0f - 0.8f}};
  for (const Case& c : cases) {
    Set(attacher, "attachedBone", 0);
    Set(attacher, "enabled", false);
    Entity* state = AttackState();
    Set(state, "m_iboneid", c.bone);
    Set(m_hero, "m_eAttackTarget", c.target ? m_enemy : nullptr);
    Deliver(23);
    EXPECT_EQ(Kit().Property<int32_t>(attacher, "attachedBone"), c.attached) << c.bone;
    EXPECT_EQ(Kit().Property<bool>(attacher, "enabled"), c.enabled) << c.bone;
    EXPECT_NEAR(StartTime(), c.start, 1e-4f) << c.bone;
  }
  // Outside an attack state the start time is -2 whatever the target.
  Set(m_logic, "m_eCurAnimState", State("idle", false));
  Set(m_hero, "m_eAttackTarget", static_cast<Entity*>(nullptr));
  Deliver(23);
  EXPECT_FLOAT_EQ(StartTime(), -2.0f);
  // The combo: an AI's list of one light item is trimmed to a valid combo and that combo is current.
  Entity* combo = Ref(ComboDatabase({1}, 0), "firstLogicalChild");
  const ScriptList<ComboItemStruct> list = Get<ScriptList<ComboItemStruct>>("m_structComboList");
  list.Resize(1);
  list[0]->iComboItem() = 1;
  list[0]->iEnemyStatusFlags() = 16;
  Deliver(23);
  EXPECT_EQ(Get<EntityRef>("_eCurrentComboString").Get(), combo);
  EXPECT_TRUE(Get<bool>("_tComboTrimmed"));
  EXPECT_EQ(Combo(), Ints({1}));
  SetCharacterNodeDoubleBones({});
}

// The player's camera: a look-at with a turn first, and the cut back to the
// character camera turned toward the partner.
TEST_F(CharacterRootLogicAnimationEventTest, LookAtAndCutBackToTheCharacterCamera) {
  MakePlayer();
  Entity* camera = MakeCameraCtrl(*m_kit, "camera");
  Answers<EntityRef>()["player.command_get_camera"] = EntityRef(camera);
  Entity* look = Event(45);
  Set(look, "m_ivalue00", 1);
  Set(look, "m_nvalue", 0.5f);
  Set(look, "m_nvalue02", 1.2f);
  Deliver(look);
  EXPECT_EQ(LogOf({"command_force_rotate", "command_lookat_target_timed"}),
            std::vector<std::string>({"camera: command_force_rotate(3.14159,0.5)",
                                      "camera: command_lookat_target_timed(enemy,0.5,1.2)"}));
  // The controller passes both on to its character camera.
  EXPECT_EQ(CameraDoubleLog(), std::vector<std::string>({"camera character command_force_rotate(3.14159,0.5)",
                                                         "camera character command_lookat_target_timed(enemy,0.5,1.2)"}));
  Log().clear();
  Set(CameraOfCtrl(*m_kit, camera, 5), "m_tIsActive", true);
  Entity* cut = Event(61);
  Set(cut, "m_ttruth1", true);
  Set(cut, "m_nvalue", 0.3f);
  Deliver(cut);
  const std::vector<std::string> lines = LogOf({"command_character_cam_set_in_vector", "command_return_to_character_camera"});
  ASSERT_EQ(lines.size(), 2u);
  float x = 0.0f, y = 0.0f, z = 0.0f;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "camera: command_character_cam_set_in_vector((%f,%f,%f))", &x, &y, &z), 3) << lines[0];
  // Toward the enemy (0, 0, 1), lowered to y -0.3, then turned 0.8 rad toward +x.
  const float flat = 1.0f / std::sqrt(1.0f + 0.09f);
  EXPECT_NEAR(x, std::sin(0.8f) * flat, 1e-4f);
  EXPECT_NEAR(y, -0.3f * flat, 1e-4f);
  EXPECT_NEAR(z, std::cos(0.8f) * flat, 1e-4f);
  EXPECT_EQ(lines[1], "camera: command_return_to_character_camera(0.3)");
  EXPECT_EQ(CameraDoubleLog().back(), "camera cuts command_return_to_character_camera(0.3)");
}

// PICK_UP_WEAPON: the weapon in hand is thrown along the move heading, the
// offered one is taken and marked held; a held one is not taken again.
TEST_F(CharacterRootLogicAnimationEventTest, PickUpTakesTheOfferedWeapon) {
  Entity* old = Make("WeaponBase", "old", "Model");
  Entity* club = Make("WeaponBase", "club", "Model");
  Set(m_hero, "m_eWeapon", old);
  Set(m_hero, "m_eNextWeapon", club);
  Set(m_hero, "m_nMoveHeading", 0.0f);
  Deliver(36);
  EXPECT_EQ(LogOf({"command_detach", "command_do_actual_pickup"}),
            std::vector<std::string>({"old: command_detach((0,0,1))", "club: command_do_actual_pickup(hero,0.1)"}));
  EXPECT_EQ(Ref(m_hero, "m_eWeapon"), club);
  EXPECT_EQ(Ref(m_hero, "m_eNextWeapon"), nullptr);
  EXPECT_TRUE(WeaponAttached(club));
  Log().clear();
  Set(m_hero, "m_eNextWeapon", club);
  Deliver(36);
  EXPECT_TRUE(LogOf({"command_detach", "command_do_actual_pickup"}).empty()) << "a held weapon stays where it is";
}

// RAGDOLL_MODIFIER: the visual's ragdoll impulse is the logic's ragdoll
// direction, normalised, times the event's value (zero for a zero
// direction); ABSOLUTE_GOTO_TARGET_POS raises the physics' teleport flag.
TEST_F(CharacterRootLogicAnimationEventTest, RagdollModifierAndTeleportFlag) {
  Entity* visual = Make("CharacterVisual", "heroVisual", "Character");
  Set(m_hero, "m_eCharacterVisual", visual);
  Entity* physics = Make("CharacterPhysics", "heroPhysics", PhysicsBase());
  Set(m_hero, "m_eCharacterPhysics", physics);
  struct Case {
    Vector direction;
    float value;
    Vector impulse;
  };
  const Case cases[] = {{Vector(3.0f, 0.0f, 4.0f), 2.0f, Vector(1.2f, 0.0f, 1.6f)},
                        {Vector(0.0f, -2.0f, 0.0f), 0.5f, Vector(0.0f, -0.5f, 0.0f)},
                        {Vector(0.0f, 0.0f, 0.0f), 5.0f, Vector(0.0f, 0.0f, 0.0f)}};
  for (const Case& c : cases) {
    NamedPropertyRef<Vector>(visual, charactervisual::kRagdollImpulse.GetId(), true) = Vector(9.0f, 9.0f, 9.0f);
    Set(m_logic, "_iRagdollModifierDirection", c.direction);
    Entity* ev = Event(73);
    Set(ev, "m_nvalue", c.value);
    Deliver(ev);
    const Vector impulse = NamedPropertyRef<Vector>(visual, charactervisual::kRagdollImpulse.GetId(), true).Get();
    EXPECT_NEAR(impulse.x, c.impulse.x, 1e-5f) << c.value;
    EXPECT_NEAR(impulse.y, c.impulse.y, 1e-5f) << c.value;
    EXPECT_NEAR(impulse.z, c.impulse.z, 1e-5f) << c.value;
  }
  EXPECT_FALSE(NamedPropertyRef<bool>(physics, characterphysics::kAbsTeleport.GetId(), true).Get());
  Deliver(28);
  EXPECT_TRUE(NamedPropertyRef<bool>(physics, characterphysics::kAbsTeleport.GetId(), true).Get());
  EXPECT_TRUE(LogOf({}).empty()) << "the switches send nothing";
}

// PICK_UP_WEAPON of the boss's club: the hero takes it and drops it again at
// once, and the club is never picked up.
TEST_F(CharacterRootLogicAnimationEventTest, TheUnderbossClubIsDroppedAtOnce) {
  Entity* club = Make("UnderbossBluntWeapon", "club", "Model");
  Set(m_hero, "m_eNextWeapon", club);
  Deliver(36);
  EXPECT_EQ(LogOf({"command_do_actual_pickup", "command_force_drop_weapon"}),
            std::vector<std::string>({"hero: command_force_drop_weapon()"}));
  EXPECT_EQ(Ref(m_hero, "m_eWeapon"), club);
  EXPECT_EQ(Ref(m_hero, "m_eNextWeapon"), nullptr);
  EXPECT_TRUE(WeaponAttached(club));
}

// CAMERA_CUT of a player: each field of the cut data from its event value.
TEST_F(CharacterRootLogicAnimationEventTest, APlayersCameraCutMapsTheEventIntoTheCutData) {
  MakePlayer();
  Entity* camera = MakeCameraCtrl(*m_kit, "camera");
  Answers<EntityRef>()["player.command_get_camera"] = EntityRef(camera);
  Entity* ev = Event(59);
  Set(ev, "m_nvalue", 0.25f);
  Set(ev, "m_ttruth1", false);
  Set(ev, "m_ttruth2", true);
  Set(ev, "m_ivalue00", 11);
  const char* const values[] = {"m_nvalue02", "m_nvalue03", "m_nvalue04", "m_nvalue05", "m_nvalue06",
                                "m_nvalue07", "m_nvalue08", "m_nvalue09"};
  for (int i = 0; i < 8; ++i) Set(ev, values[i], 2.0f + static_cast<float>(i));  // 2 ... 9
  Deliver(ev);
  EXPECT_EQ(LogOf({"command_set_combat_cut_data"}), std::vector<std::string>({"camera: command_set_combat_cut_data(...)"}));
  // The controller hands the cut to its combat-cuts camera unchanged.
  EXPECT_EQ(CameraDoubleLog(),
            std::vector<std::string>({"camera cuts command_set_cut_data(0.25,false,11,9,2,5,3,4,true,6,7,8)"}));
}

// --- Footsteps and the stun grenade in a real physics scene: boxes of our
// physics layer, owned by surface nodes or the characters' physics, queried
// through a physics world.
class CharacterRootLogicPhysicsEventTest : public CharacterRootLogicAnimationEventTest {
protected:
  // The real physics world takes the place of the kit's PhysicsWorld double.
  void AddDoubles() override {
    UnregisterPhysicsWorldDouble();
    UseFootstepDoubles(*m_kit);
  }
  void SetUp() override {
    CharacterRootLogicAnimationEventTest::SetUp();
    // The kit's physics node types (the written character body's) hold the
    // actor types; the boxes are the test's own rigid bodies beside them.
    FakeRigidBody::RegisterType();
    FakeCollisionNode::RegisterType();
    m_scene = new FakePhysicsScene();
    m_scene->m_playMode = 1;
    m_system = Physics::PhysicsSystem::Create(false, false);
    ASSERT_NE(m_system, nullptr);
    Physics::RegisterPhysicsWorldType();
    m_world = Physics::PhysicsWorld::s_type->CreateInstance(0);
    Set(m_kit->Library(24), "g_ePhysicsWorld", m_world);
    m_effects = Make("EffectCtrl", "effects");
    Set(m_kit->Library(22), "g_eEffectCtrl", m_effects);
    m_collisionEffects = Make("CollisionEffectCtrl", "collisionEffects");
    m_soundPackages = m_kit->MakeNode("Node", "SoundPackage", CastToNodeClass(m_collisionEffects));
  }
  // The written packages: under the controller's sound root a package named
  // after the causer's type whose effect type of the hit's type plays sound
  // (or fires effect). StartPackages builds the tables once all are there.
  Entity* SoundPackage(const char* name, int32_t causer, int32_t hit, Entity* sound, Entity* effect = nullptr) {
    Entity* package = nullptr;
    for (Node* n = CastToNodeClass(m_soundPackages)->GetFirstChild(); n; n = n->GetNextSibling())
      if (n->GetName() && std::string(n->GetName()) == name) package = n;
    if (!package) {
      package = m_kit->Make("SoundPackageCtrl", name, "Node", CastToNodeClass(m_soundPackages));
      Set(package, "m_ieffecttypes", causer);
    }
    Entity* type = m_kit->Make("SoundEffectType", sound ? sound->GetName() : "effect", "Node", CastToNodeClass(package));
    Set(type, "m_ieffecttypes", hit);
    Set(type, "m_eeffectsoundreference", sound);
    Set(type, "m_eAdvancedEffectReference", effect);
    return type;
  }
  void StartPackages() {
    for (Node* n = CastToNodeClass(m_soundPackages)->GetFirstChild(); n; n = n->GetNextSibling())
      Kit().Send(n, "initialize_local");
    Kit().Send(m_collisionEffects, "initialize_local");
  }
  void TearDown() override {
    if (m_system) m_system->TakeAllResults();
    for (auto it = m_bodies.rbegin(); it != m_bodies.rend(); ++it) DeleteEntity(*it);
    for (auto it = m_links.rbegin(); it != m_links.rend(); ++it) DeleteEntity(*it);
    if (m_world) DeleteEntity(m_world);
    delete m_system;
    delete m_scene;
    Physics::UnregisterPhysicsWorldType();
    FakeCollisionNode::UnregisterType();
    FakeRigidBody::UnregisterType();
    CharacterRootLogicAnimationEventTest::TearDown();
  }
  // A static box owned by owner, in a shape group, on a pivot sheet of the mask.
  FakeRigidBody* Box(Entity* owner, const Vector& at, const Vector& half, uint32_t sheetMask, int32_t group) {
    FakeCollisionNode* link = FakeCollisionNode::Create();
    link->m_collisionMask = sheetMask;
    link->m_nodeMask = 0xFFFFFFFFu;
    m_links.push_back(link);
    m_scene->AddCollisionNode(owner, link);
    FakeRigidBody* body = static_cast<FakeRigidBody*>(Physics::CastToActor(FakeRigidBody::s_type->CreateInstance(0)));
    EXPECT_NE(body, nullptr);
    body->SetOwner(owner);
    body->SetMovementType(Physics::MOVEMENT_TYPE_STATIC);
    body->SetSceneIndex(Physics::kRigidScene);
    m_bodies.push_back(body);
    body->m_halfExtents = NxVec3(half.x, half.y, half.z);
    body->SetCollisionGroup(group);
    Matrix44 matrix;
    matrix.SetTranslation(at);
    body->SetWorldMatrix(matrix);
    body->CreatePhysXActor();
    return body;
  }
  // A surface node (physics type, pivot sheet of the mask) with a flat box
  // whose top lies at the height, over the origin's 4 x 4 m.
  Entity* Surface(const char* name, float top, uint32_t mask, int32_t physicsType = 1) {
    Entity* node = Make("SurfaceDouble", name, "PivotNode");
    Entity* sheet = Make("SurfaceDouble", (std::string(name) + "Sheet").c_str(), "PivotNode");
    Set(sheet, "collisionMask", static_cast<int32_t>(mask));
    Set(node, "pivotSheet", sheet);
    Set(node, "physicsType", physicsType);
    Box(node, Vector(0.0f, top - 0.05f, 0.0f), Vector(2.0f, 0.05f, 2.0f), mask, 0);
    return node;
  }
  // The hero's visual with a ragdoll whose part 1 drives the feet: the
  // visual's bone map names bone 7 for the left foot (11), 9 for the right (17).
  Entity* FootedHero(int32_t type) {
    Set(m_hero, "_iCharacterType", type);
    Entity* visual = Make("CharacterVisual", "heroVisual", "Character");
    Set(m_hero, "m_eCharacterVisual", visual);
    Entity* ragdoll = Make("RagdollDouble", "ragdoll");
    Set(visual, "physics", ragdoll);
    m_foot = Make("RagdollDouble", "foot", "PivotNode");
    Set(m_foot, "worldPos", Vector(0.1f, 0.1f, 0.2f));
    const ScriptList<EntityRef> actors = Kit().Property<ScriptList<EntityRef>>(ragdoll, "actors");
    actors.PushBack(EntityRef(Make("RagdollDouble", "pelvis", "PivotNode")));
    actors.PushBack(EntityRef(m_foot));
    const ScriptList<int32_t> bones = PropertyRef<ScriptList<int32_t>>(visual, charactervisual::kBoneMapList.GetModule(),
                                                                       charactervisual::kBoneMapList.GetIndex())
                                          .Get();
    for (int32_t type = 0; type < 23; ++type) bones.PushBack(type == 11 ? 7 : type == 17 ? 9 : 0);
    Answers<int32_t>()["ragdoll.GetActorIndexFromPivotIndex"] = 1;
    return visual;
  }
  Physics::PhysicsSystem* m_system = nullptr;
  FakePhysicsScene* m_scene = nullptr;
  Entity* m_world = nullptr;
  Entity* m_effects = nullptr;
  Entity* m_collisionEffects = nullptr;
  Entity* m_soundPackages = nullptr;
  Entity* m_foot = nullptr;
  std::vector<FakeRigidBody*> m_bodies;
  std::vector<FakeCollisionNode*> m_links;
};

// A BRANNOCK's left foot on a floor whose model and texture name no surface
// plays its package 54 for the default surface 6; a trigger volume above the
// floor is passed through; the sound plays at the floor's hit, with the
// character as the pivot (a sound that is no sound definition plays on the
// node hit).
TEST_F(CharacterRootLogicPhysicsEventTest, AFootstepOnAnUnknownSurfacePlaysTheDefault) {
  FootedHero(1);
  Surface("trigger", 0.3f, 0x20, 2);
  Entity* floor = Surface("floor", -0.2f, 0x20);
  Entity* step = SoundPackage("CHARACTER_FOOT_BR", 54, 6, Make("SoundDouble", "stepSound"));
  SoundPackage("CHARACTER_FOOT_BR", 54, 24, Make("SoundDouble", "metalSound"));
  StartPackages();
  Log().clear();
  Deliver(6);
  EXPECT_EQ(LogOf({"command_get_sound_in_package_based_on_enum", "command_apply_effect", "GetActorIndexFromPivotIndex",
                   "command_sounddef_PlayPivot", "command_sounddef_PlayPos"}),
            std::vector<std::string>({"ragdoll: GetActorIndexFromPivotIndex(7)",
                                      "collisionEffects: command_get_sound_in_package_based_on_enum(54,6)",
                                      std::string(step->GetName()) + ": command_apply_effect(...,hero)",
                                      "stepSound: command_sounddef_PlayPivot(floor)"}));
  (void)floor;
}

// Each foot event's package by character type; a floor of a character's
// capsule is the character surface (8) by its model, whatever its texture;
// shallow water over a floor is deep water (71) whatever the floor's model
// says; a surface sound with an effect fires it at the foot; nothing below
// plays nothing.
TEST_F(CharacterRootLogicPhysicsEventTest, FootstepPackagesWaterAndEmptyGround) {
  FootedHero(0);
  Entity* capsule = Make("CharacterPhysics", "floorCapsule", PhysicsBase());
  Box(capsule, Vector(0.0f, -0.25f, 0.0f), Vector(2.0f, 0.05f, 2.0f), 0x20, 0);
  struct Case {
    int32_t kind;
    int32_t type;
    int32_t package;
    const char* name;
  };
  const Case cases[] = {{40, 0, 53, "CHARACTER_FOOT_KOR"}, {77, 0, 62, "CHARACTER_FOOT_STOP_KOR"},
                        {76, 0, 65, "CHARACTER_FOOT_JUMP_KOR"}, {6, 1, 54, "CHARACTER_FOOT_BR"},
                        {77, 1, 63, "CHARACTER_FOOT_STOP_BR"}, {76, 1, 66, "CHARACTER_FOOT_JUMP_BR"},
                        {40, 2, 33, "CHARACTER_FOOT"}, {77, 2, 61, "CHARACTER_FOOT_STOP"},
                        {76, 2, 64, "CHARACTER_FOOT_JUMP"}};
  for (const Case& c : cases) {
    SoundPackage(c.name, c.package, 8, Make("SoundDouble", (std::string("sound") + std::to_string(c.package)).c_str()));
  }
  Entity* effect = Make("EffectBase", "splashEffect");
  SoundPackage("CHARACTER_FOOT_KOR", 53, 71, Make("SoundDouble", "splash"), effect);
  StartPackages();
  for (const Case& c : cases) {
    Set(m_hero, "_iCharacterType", c.type);
    Log().clear();
    Deliver(c.kind);
    EXPECT_EQ(LogOf({"command_get_sound_in_package_based_on_enum", "command_sounddef_PlayPivot"}),
              std::vector<std::string>({"collisionEffects: command_get_sound_in_package_based_on_enum(" + std::to_string(c.package) + ",8)",
                                        "sound" + std::to_string(c.package) + ": command_sounddef_PlayPivot(floorCapsule)"}))
        << c.kind << " " << c.type;
    EXPECT_EQ(LogOf({"GetActorIndexFromPivotIndex"})[0],
              std::string("ragdoll: GetActorIndexFromPivotIndex(") + (c.kind == 40 ? "9" : "7") + ")");
  }
  Surface("water", 0.05f, 0x1000);
  Set(m_hero, "_iCharacterType", 0);
  Log().clear();
  Deliver(40);
  EXPECT_EQ(LogOf({"command_get_sound_in_package_based_on_enum", "command_fire_effect", "command_apply_effect", "command_sounddef_PlayPivot"}),
            std::vector<std::string>({"collisionEffects: command_get_sound_in_package_based_on_enum(53,71)",
                                      "effects: command_fire_effect(splashEffect,hero,(0.1,0.1,0.2),q,foot,0)"}));
  Set(m_hero, "worldPos", Vector(10.0f, 0.0f, 10.0f));
  Log().clear();
  Deliver(40);
  EXPECT_EQ(LogOf({"command_get_sound_in_package_based_on_enum", "command_fire_effect", "command_apply_effect", "command_sounddef_PlayPivot"}),
            std::vector<std::string>()) << "nothing within half a metre below";
}

// FLASH_GRENADE: a hero and two enemies within 3 m and one beyond; only the
// enemies are stunned, for 3 s without damage, each with a light pose from
// the side the flash came from.
TEST_F(CharacterRootLogicPhysicsEventTest, AStunGrenadeStunsOnlyTheEnemiesNearby) {
  Set(m_special, "m_ngrenadecost", 0.3f);
  Set(m_hero, "m_nElectrifyPower", 0.2f);
  Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList").PushBack(EntityRef(m_hero));
  const int32_t kCharacterGroup = 1;
  auto body = [&](Entity* character, const char* name, const Vector& at) {
    Entity* physics = Make("CharacterPhysics", name, PhysicsBase());
    Set(physics, "m_eCharacterRoot", character);
    Set(character, "m_eCharacterPhysics", physics);
    Set(character, "worldPos", at);
    Box(physics, at + Vector(0.0f, 0.9f, 0.0f), Vector(0.3f, 0.9f, 0.3f), 2, kCharacterGroup);
  };
  body(m_hero, "heroPhysics", Vector(0.0f, 0.0f, 0.0f));
  body(m_enemy, "enemyPhysics2", Vector(0.0f, 0.0f, 1.5f));
  Entity* front = Character("front", m_enemyCtrl, m_enemyDef);
  Set(front, "m_eBehaviorHandler", m_enemyHandler);
  body(front, "frontPhysics", Vector(0.0f, 0.0f, -2.0f));
  Entity* far = Character("far", m_enemyCtrl, m_enemyDef);
  Set(far, "m_eBehaviorHandler", m_enemyHandler);
  body(far, "farPhysics", Vector(0.0f, 0.0f, 5.0f));
  Deliver(29);
  EXPECT_FLOAT_EQ(Kit().Property<float>(m_hero, "m_nElectrifyPower"), 0.0f);
  EXPECT_EQ(LogOf({"command_fire_effect_by_id"}), std::vector<std::string>({"effects: command_fire_effect_by_id(8,hero,(0,0,0),q,hero,0)"}));
  EXPECT_TRUE(DamagesTo("hero").empty());
  EXPECT_TRUE(DamagesTo("far").empty());
  struct Expected {
    const char* name;
    int32_t pose1;
    int32_t pose2;
  };
  const Expected expected[] = {{"enemy", 24, 23}, {"front", 5, 2}};
  for (const Expected& e : expected) {
    const std::vector<DamageRecord> records = DamagesTo(e.name);
    ASSERT_EQ(records.size(), 1u) << e.name;
    EXPECT_EQ(records[0].inflictor, "hero") << e.name;
    EXPECT_EQ(records[0].damage, 0.0f) << e.name;
    EXPECT_FLOAT_EQ(records[0].stun, 3.0f) << e.name;
    EXPECT_TRUE(records[0].pose == e.pose1 || records[0].pose == e.pose2) << e.name << " pose " << records[0].pose;
    EXPECT_EQ(records[0].id, Get<int32_t>("m_iUniqueAttackId")) << e.name;
    EXPECT_TRUE(records[0].rage) << e.name;
  }
  EXPECT_EQ(LogOf({"command_hit_soon"}).size(), 2u);
}

}  // namespace characterrootlogictest
