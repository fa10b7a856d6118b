// CharacterAIComboManager (116): its registration against its tables, the
// move each combo item asks for, the combo played move by move on the
// trims of the character's written CharacterRootLogic (its parent), the
// give-up pause, the broken combo, the replaced combo, the targets kept
// around the set-up, and the written CombatOrchestrator told each time a
// combo ends. The character roots are the recording CharacterRoot of
// characterrootdoubles.h; what reaches the logic and the orchestrator is
// logged as the doubles' deliveries are.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/combat/characteraicombomanager_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/animationctrldoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace characteraicombomanagertest {

using namespace characterrootdoubles;
using Ints = std::vector<int32_t>;
using Lines = std::vector<std::string>;

const int kRequestComboFromIndexMember = 4;
const int kProjectLibIndex = 23;
const int kInitializeHierarchyMember = 33;
const int32_t kClearDeadzoneEvent = 23;
// Frames of an eighth of a second: the clocks add them up exactly.
const float kFrame = 0.125f;
// CHARACTER_COMBO_ITEM values.
const int32_t kFast = 1;
const int32_t kHeavy = 4;
const int32_t kDodge = 11;
const int32_t kKick = 16;
// CHARACTER_COMBO_ENEMY_STATUS of a taken move: the target stands (default).
const int32_t kStatusDefault = 16;
// Every move message a combo item may ask for.
const std::vector<std::string> kMoveNames = {
    "command_attack_fast",         "command_attack_slow",  "command_attack_bull_rush",
    "command_attack_step_around",  "command_attack_stun_grenade", "command_attack_electrify_armor",
    "command_dodge",               "command_block",        "command_counter_attack",
    "command_attack_throw"};

class ComboManagerTest : public ::testing::Test, protected KitAccess {
protected:
  void SetUp() override {
    ClearAll();
    m_kit.reset(new GameModuleKit());
    UseDoubles(*m_kit, true);
    m_kit->UseWrittenModule(278);
    // The written orchestrator in place of the recording one.
    m_kit->UseWrittenModule(combatorchestrator::kModuleIndex);
    LogDeliveriesTo(*m_kit, {"CharacterPhysics", "CharacterVisual", "AnimationCtrlVG", "CharacterRootLogic", "CombatOrchestrator"});
    ASSERT_TRUE(m_kit->Start());
    Set(m_kit->Library(26), "g_eCharacterDebugData", Make("CharacterDebug", "debug"));
    m_ctrl = MakeAnimationCtrl(*m_kit, "ctrl");
    m_def = Make("CharacterDef", "enemyDef");
    Set(m_def, "m_icharactertype", 2);
    m_enemy = Make("CharacterRoot", "enemy", "PivotNode");
    Set(m_enemy, "m_eAnimationCtrl", m_ctrl);
    Set(m_enemy, "m_eCharacterDef", m_def);
    m_hero = Make("CharacterRoot", "hero", "PivotNode");
    m_other = Make("CharacterRoot", "other", "PivotNode");
    m_logic = Make("CharacterRootLogic", "logic");
    Set(m_enemy, "m_eLogic", m_logic);
    m_orchestrator = Make("CombatOrchestrator", "orchestrator");
    Kit().Send(m_orchestrator, "initialize_local");
    Set(m_kit->Library(24), "g_eCombatOrchestrator", m_orchestrator);
    AdvanceWorldLibClocks(10.0f, 10.0f);
    Kit().SendValues(m_logic, "init(entity,entity,entity)", EntityRef(m_enemy), EntityRef(m_def), EntityRef(m_ctrl));
    m_manager = Ref(m_logic, "_eCharacterAIComboManager");
    ASSERT_NE(m_manager, nullptr);
    Set(m_enemy, "m_eAttackTarget", m_hero);
    Set(m_enemy, "m_eNextAttackTarget", m_hero);
    Log().clear();
  }
  void TearDown() override {
    RecordHook() = nullptr;
    m_kit.reset();
  }
  GameModuleKit& GameKit() override { return *m_kit; }

  // A combo string holding items (each for any enemy status).
  Entity* Combo(const char* name, const Ints& items) {
    Entity* combo = Make("CharacterComboString", name);
    const ScriptList<ComboItemStruct> list = Get<ScriptList<ComboItemStruct>>(combo, "m_ComboItemStructList");
    for (int32_t item : items) {
      ScriptFunctionLocal<ComboItemStruct> entry;
      entry->iComboItem() = item;
      entry->iEnemyStatusFlags() = -1;
      list.PushBack(entry.Get());
    }
    return combo;
  }
  // The combo's set-up and first pass run as the message arrives.
  void Perform(Entity* combo, float timeout) {
    Kit().SendValues(m_manager, "command_perform_combo(entity,number)", EntityRef(combo), timeout);
  }
  // Performed in the frame that ends with the step: its next pass comes with
  // the step after.
  void Start(Entity* combo, float timeout) {
    Perform(combo, timeout);
    Step();
    Log().clear();
  }
  // The logic takes a pending move: the attack target its main state chose
  // (none without withTarget), the move at the end of its taken list, and the
  // trim it reports to the manager.
  void Take(int32_t item, bool withTarget = true) {
    Set(m_enemy, "m_eAttackTarget", withTarget ? m_hero : static_cast<Entity*>(nullptr));
    ScriptFunctionLocal<ComboItemStruct> entry;
    entry->iComboItem() = item;
    entry->iEnemyStatusFlags() = kStatusDefault;
    TakenList().PushBack(entry.Get());
    Kit().Send(m_manager, "command_combo_trimmed");
  }
  ScriptList<ComboItemStruct> TakenList() { return Get<ScriptList<ComboItemStruct>>(m_logic, "m_structComboList"); }
  Ints Taken() {
    Ints out;
    const ScriptList<ComboItemStruct> list = TakenList();
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(static_cast<ComboItemStruct>(list[i]).iComboItem());
    return out;
  }
  int32_t Next() { return Get<int32_t>(m_manager, "_iNextCombo"); }
  // The move messages that reached anyone since the last call (taken out
  // of the log; the rest stays).
  Lines Moves() {
    const Lines out = LogOf(kMoveNames);
    Lines rest;
    for (const std::string& line : Log()) {
      if (std::find(out.begin(), out.end(), line) == out.end()) rest.push_back(line);
    }
    Log() = rest;
    return out;
  }
  int Count(const std::string& line) {
    int n = 0;
    for (const std::string& l : Log()) n += l == line ? 1 : 0;
    return n;
  }
  int ChainEnds() { return Count("orchestrator: command_combo_chain_ended(enemy)"); }
  void Step(int frames = 1) { m_kit->StepFrames(frames, kFrame); }
  // A brain of that faction for a character the orchestrator registers.
  void Register(Entity* character, int32_t faction) {
    Entity* brain = m_kit->MakeNode("AIBrainNode", (std::string(character->GetName()) + " brain").c_str(), m_kit->Scene());
    Set(brain, "agentFaction", faction);
    Set(character, "m_eAIBrain", brain);
    Kit().SendValues(m_orchestrator, "command_register_self(entity)", EntityRef(character));
  }
  bool PerformingACombo(Entity* character) {
    ValueCell cells[4] = {};
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(character));
    Kit().Send(m_orchestrator, "command_is_performing_a_combo(entity):truth", cells);
    return CellTraits<bool>::Read(cells);
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_ctrl = nullptr;
  Entity* m_def = nullptr;
  Entity* m_enemy = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_other = nullptr;
  Entity* m_logic = nullptr;
  Entity* m_orchestrator = nullptr;
  Entity* m_manager = nullptr;
};

REGISTRATION_TABLE(116) {
  return {{"CharacterAIComboManager", 116, "Node", nullptr, false, false}, {{"_iNextCombo", "integer", "-1", nullptr, 1}, {"_eComboTarget", "Entity", nullptr, nullptr, 1}}, {
          {"_root", EXPECT_ROOT, 3, {}},
          {"command_perform_combo(entity,number)", EXPECT_HANDLER, 3, {"eCombo:Entity", "nTimeout:number"}, 0},
          {"StatePerformCombo",
           EXPECT_STATE,
           1,
           {"eCombo:Entity", "nTimeout:number", "echar:Entity", "ineededlength:integer", "echar:Entity", "iindex:integer",
            "echaracterroot:Entity", "tbreakit:truth", "ecurtarget:Entity", "ntime:number", "echaracterroot:Entity",
            "estoredattacktarget:Entity", "estorednextattacktarget:Entity", "ilastcombosize:integer",
            "icurrentsize:integer"}},
          {"command_combo_trimmed", EXPECT_HANDLER, 3, {}, 2},
          {"RequestComboFromIndex", EXPECT_FUNCTION, 1, {"iCombo:integer", "tretval:truth", "<return>:truth"}},
      }};
}

TEST_F(ComboManagerTest, RegistersAsItsTablesSay) {
  const std::vector<std::string> diff = CheckRegisteredModule(116);
  EXPECT_EQ(Lines(), diff);
}

// Each CHARACTER_COMBO_ITEM value: the one move message it sends, and to
// whom (the parent logic; the character root for the two moves whose ready
// checks are the root's), and the answer, false when a move was asked for.
TEST_F(ComboManagerTest, EachItemAsksForItsMoveAndAnswersFalseOrAsksNothingAndAnswersTrue) {
  struct Case {
    int32_t item;
    const char* sent;  // null: nothing
  };
  const Case cases[] = {
      {-1, nullptr},
      {0, nullptr},
      {1, "logic: command_attack_fast()"},
      {2, "logic: command_attack_fast()"},
      {3, "logic: command_attack_fast()"},
      {4, "logic: command_attack_slow()"},
      {5, "logic: command_attack_slow()"},
      {6, "logic: command_attack_slow()"},
      {7, "enemy: command_attack_bull_rush()"},
      {8, "logic: command_attack_step_around()"},
      {9, "enemy: command_attack_stun_grenade()"},
      {10, "logic: command_attack_electrify_armor()"},
      {11, "logic: command_dodge()"},
      {12, "logic: command_block()"},
      {13, "logic: command_counter_attack()"},
      {14, "logic: command_attack_throw()"},
      {15, nullptr},
      {16, nullptr},
      {17, nullptr},
      {-7, nullptr},
  };
  for (const Case& c : cases) {
    const bool expected = c.sent == nullptr;
    Log().clear();
    ValueCell cells[8] = {};
    CellTraits<bool>::Write(cells, !expected);
    CellTraits<int32_t>::Write(cells + 1, c.item);
    Script* script = m_manager->GetType()->GetScript();
    Task::CallFunction(nullptr, script->GetMember(kRequestComboFromIndexMember)->GetFunction(), cells, m_manager, script);
    EXPECT_EQ(expected, CellTraits<bool>::Read(cells)) << c.item;
    EXPECT_EQ(c.sent ? Lines{c.sent} : Lines{}, Moves()) << c.item;
  }
}

// Three fast attacks in 2.1 s: the fast attack asked for every frame, each
// matching trim moves the combo on, the third ends it: after the pause the
// pending attacks are cleared and the orchestrator hears of the end once.
TEST_F(ComboManagerTest, ThreeFastAttacksAdvanceOnEachMatchingTrimAndEndOnce) {
  Entity* combo = Combo("three fast", {kFast, kFast, kFast});
  Perform(combo, 2.1f);
  EXPECT_EQ(Next(), kFast);
  EXPECT_EQ(Get<EntityRef>(m_manager, "_eComboTarget").Get(), m_hero);
  EXPECT_EQ(Lines({"logic: command_attack_fast()"}), Moves()) << "the first pass";
  Step();
  Log().clear();
  for (int taken = 0; taken < 3; ++taken) {
    for (int frame = 0; frame < 3; ++frame) {
      Step();
      EXPECT_EQ(Lines({"logic: command_attack_fast()"}), Moves()) << "move " << taken << ", frame " << frame;
      EXPECT_EQ(Ref(m_enemy, "m_eNextAttackTarget"), m_hero);
    }
    Take(kFast);
    EXPECT_EQ(Next(), taken < 2 ? kFast : -1) << taken;
  }
  EXPECT_EQ(Taken(), Ints({kFast, kFast, kFast}));
  // The pass that finds no move to ask for starts the pause: nothing asked,
  // nothing ended for 0.4 s (the fourth frame after it ends at 0.5 s).
  for (int frame = 0; frame < 4; ++frame) {
    Step();
    EXPECT_EQ(Lines(), Moves()) << frame;
    EXPECT_EQ(0, ChainEnds()) << frame;
  }
  Step();
  EXPECT_EQ(1, Count("logic: command_clear_pending_attacks()"));
  EXPECT_EQ(1, ChainEnds());
  EXPECT_EQ(Get<EntityRef>(m_manager, "_eComboTarget").Get(), nullptr);
  EXPECT_EQ(Taken(), Ints({kFast, kFast, kFast})) << "not longer than the combo";
  Log().clear();
  Step(10);
  EXPECT_EQ(Lines(), Moves());
  EXPECT_EQ(0, ChainEnds());
}

// Without trims the combo does not move on: its first move is asked for
// until the time runs out (0.55 s: four more frames of 0.125 s leave 0.05 s,
// the fifth spends it), then it ends at once.
TEST_F(ComboManagerTest, WithoutTrimsTheFirstMoveIsAskedForUntilTheTimeRunsOut) {
  Start(Combo("heavy fast", {kHeavy, kFast}), 0.55f);
  Step(4);
  EXPECT_EQ(Lines(4, "logic: command_attack_slow()"), Moves());
  EXPECT_EQ(0, ChainEnds());
  Step();
  EXPECT_EQ(Lines(), Moves());
  EXPECT_EQ(1, ChainEnds());
  EXPECT_EQ(0, Count("logic: command_clear_pending_attacks()")) << "a timed-out combo leaves the queue";
}

// A first move that cannot be asked for (the kick): no move, the pause,
// the pending attacks cleared, the taken moves cut to the combo's length
// and the end.
TEST_F(ComboManagerTest, AKickFirstEndsAfterThePauseWithoutAMove) {
  Perform(Combo("kick fast", {kKick, kFast}), 2.1f);
  EXPECT_EQ(Next(), kKick);
  EXPECT_EQ(Lines(), Moves());
  Step(3);
  for (int32_t item : {kFast, kHeavy, kDodge, kFast}) {
    ScriptFunctionLocal<ComboItemStruct> entry;
    entry->iComboItem() = item;
    TakenList().PushBack(entry.Get());
  }
  EXPECT_EQ(0, ChainEnds()) << "0.375 s into the pause";
  Step();
  EXPECT_EQ(Lines(), Moves());
  EXPECT_EQ(1, Count("logic: command_clear_pending_attacks()"));
  EXPECT_EQ(1, ChainEnds());
  EXPECT_EQ(Taken(), Ints({kFast, kHeavy}));
}

// What a trim makes of the combo (fast, heavy, fast after the first move,
// or dodge, fast): the next move, or -1 (the combo gives up).
TEST_F(ComboManagerTest, ATrimMovesOnOnlyOnTheMatchingMoveAtTheNeededLength) {
  struct Case {
    const char* what;
    Ints combo;
    Ints taken;  // moves taken, each reported by a trim
    bool target;  // the character's attack target at the last trim
    int32_t next;
  } cases[] = {
      {"a matching attack with a target", {kFast, kHeavy, kFast}, {kFast}, true, kHeavy},
      {"a matching attack without a target", {kFast, kHeavy, kFast}, {kFast}, false, -1},
      {"a matching dodge without a target", {kDodge, kFast}, {kDodge}, false, kFast},
      {"another move", {kFast, kHeavy, kFast}, {kHeavy}, true, -1},
      {"two matching moves", {kFast, kHeavy, kFast}, {kFast, kHeavy}, true, kFast},
      {"the last move", {kFast, kHeavy}, {kFast, kHeavy}, true, -1},
  };
  for (const Case& c : cases) {
    Perform(Combo(c.what, c.combo), 10.0f);
    for (size_t i = 0; i < c.taken.size(); ++i) Take(c.taken[i], i + 1 < c.taken.size() || c.target);
    EXPECT_EQ(c.next, Next()) << c.what;
  }
  // A trim of nothing taken, and a second trim of the same move (fewer
  // moves than the combo needs next), break it too.
  Perform(Combo("nothing taken", {kFast, kFast}), 10.0f);
  Kit().Send(m_manager, "command_combo_trimmed");
  EXPECT_EQ(-1, Next());
  Perform(Combo("trimmed twice", {kFast, kFast, kFast}), 10.0f);
  Take(kFast);
  EXPECT_EQ(kFast, Next());
  Kit().Send(m_manager, "command_combo_trimmed");
  EXPECT_EQ(-1, Next());
  // Once given up, a trim changes nothing.
  Take(kFast);
  EXPECT_EQ(-1, Next());
}

// The next move aims at the target the character attacks when it took the
// move, which becomes the combo's target.
TEST_F(ComboManagerTest, AMatchedMoveTakesTheCurrentTargetAsTheCombosTarget) {
  Perform(Combo("fast heavy", {kFast, kHeavy}), 10.0f);
  Step();
  Set(m_enemy, "m_eAttackTarget", m_other);
  ScriptFunctionLocal<ComboItemStruct> entry;
  entry->iComboItem() = kFast;
  entry->iEnemyStatusFlags() = kStatusDefault;
  TakenList().PushBack(entry.Get());
  Kit().Send(m_manager, "command_combo_trimmed");
  EXPECT_EQ(Ref(m_enemy, "m_eNextAttackTarget"), m_other);
  EXPECT_EQ(Get<EntityRef>(m_manager, "_eComboTarget").Get(), m_other);
  Set(m_enemy, "m_eNextAttackTarget", m_hero);
  Step();
  EXPECT_EQ(Ref(m_enemy, "m_eNextAttackTarget"), m_other) << "each pass aims the move at the combo's target";
}

// A second combo replaces the first: the first ends with its chain-ended,
// then the second asks for its own moves.
TEST_F(ComboManagerTest, ASecondComboEndsTheFirstWithItsChainEnded) {
  Start(Combo("fast", {kFast, kFast}), 10.0f);
  Step(2);
  EXPECT_EQ(0, ChainEnds());
  EXPECT_EQ(Lines(2, "logic: command_attack_fast()"), Moves());
  Perform(Combo("heavy", {kHeavy, kHeavy}), 10.0f);
  EXPECT_EQ(1, ChainEnds());
  EXPECT_EQ(Next(), kHeavy);
  Step(3);
  EXPECT_EQ(Lines(3, "logic: command_attack_slow()"), Moves());
  EXPECT_EQ(1, ChainEnds());
}

// The set-up breaks off the character's attack and kills the logic's combo,
// in that order, and puts back the targets it saved before, whatever either
// message did to them; the combo's target is the next attack target.
TEST_F(ComboManagerTest, TheTargetsSavedBeforeTheBreakOffAndTheKillAreRestored) {
  for (const char* message : {"enemy: command_break_off_attack()", "logic: command_kill_combo()"}) {
    Set(m_enemy, "m_eAttackTarget", m_hero);
    Set(m_enemy, "m_eNextAttackTarget", m_other);
    Lines seen;
    RecordHook() = [&](const std::string& line) {
      if (line != "enemy: command_break_off_attack()" && line != "logic: command_kill_combo()") return;
      seen.push_back(line);
      if (line != message) return;
      Set(m_enemy, "m_eAttackTarget", static_cast<Entity*>(nullptr));
      Set(m_enemy, "m_eNextAttackTarget", m_enemy);
    };
    Perform(Combo(message, {kKick}), 10.0f);
    RecordHook() = nullptr;
    EXPECT_EQ(Lines({"enemy: command_break_off_attack()", "logic: command_kill_combo()"}), seen) << message;
    EXPECT_EQ(Ref(m_enemy, "m_eAttackTarget"), m_hero) << message;
    EXPECT_EQ(Ref(m_enemy, "m_eNextAttackTarget"), m_other) << message;
    EXPECT_EQ(Get<EntityRef>(m_manager, "_eComboTarget").Get(), m_other) << message;
  }
}

// The orchestrator's record of the combo (registered when the combo was
// granted) goes when the combo ends, whichever way: given up, timed out or
// replaced.
TEST_F(ComboManagerTest, EveryEndReleasesTheOrchestratorsCombo) {
  Register(m_hero, combatorchestrator::kAllyFaction);
  Register(m_enemy, combatorchestrator::kEnemyFaction);
  ValueCell cells[4] = {};
  CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_enemy));
  CellTraits<EntityRef>::Write(cells + 2, EntityRef(m_hero));
  Kit().Send(m_orchestrator, "command_lock_target(entity,entity):truth", cells);
  ASSERT_TRUE(CellTraits<bool>::Read(cells));
  const auto grant = [&]() { Kit().SendValues(m_orchestrator, "command_register_combo(entity)", EntityRef(m_enemy)); };
  struct Case {
    const char* what;
    Ints combo;
    float timeout;
    int frames;
  } cases[] = {{"given up", {kKick}, 10.0f, 4}, {"timed out", {kFast, kFast}, 0.3f, 4}};
  for (const Case& c : cases) {
    grant();
    ASSERT_TRUE(PerformingACombo(m_enemy)) << c.what;
    Perform(Combo(c.what, c.combo), c.timeout);
    Step(c.frames - 1);
    EXPECT_TRUE(PerformingACombo(m_enemy)) << c.what;
    Step();
    EXPECT_FALSE(PerformingACombo(m_enemy)) << c.what;
  }
  grant();
  Perform(Combo("replaced", {kFast}), 10.0f);
  Step();
  EXPECT_TRUE(PerformingACombo(m_enemy));
  Perform(Combo("replacing", {kFast}), 10.0f);
  EXPECT_FALSE(PerformingACombo(m_enemy));
}

// The real logic: its start-up made the manager; a combo it is asked to
// perform reaches the manager; each attack it starts for the manager's
// request grows its combo, and the trim at the blow's clear-deadzone event
// moves the combo on, until the last ends it.
class ComboManagerLogicTest : public ComboManagerTest {
protected:
  // A combo database whose one string holds items (any enemy status); the
  // character's definition uses it.
  Entity* ComboDatabase(const Ints& items) {
    Entity* db = Make("CharacterComboDatabase", "combos");
    Entity* combo = m_kit->Make("CharacterComboString", "combo", "Node", CastToNodeClass(db));
    for (int32_t item : items) {
      Entity* child = m_kit->Make("CharacterComboItem", "item", "Node", CastToNodeClass(combo));
      Set(child, "m_iComboItem", item);
    }
    ValueCell cells[4] = {};
    EXPECT_TRUE(CallLibraryMember<void>(cells, kProjectLibIndex, kInitializeHierarchyMember, EntityRef(db)));
    Set(m_def, "m_ecombosetup", db);
    return combo;
  }
  void Deliver(int32_t kind) {
    Entity* event = Make("AnimationEventVG", "event");
    Set(event, "m_iAnimationEvent", kind);
    Kit().SendValues(m_logic, "command_animation_event_received(entity,number)", EntityRef(event), 1.0f);
  }
};

TEST_F(ComboManagerLogicTest, TheLogicsComboRunsOnItsOwnTrims) {
  EXPECT_STREQ(m_manager->GetScriptName(), "CharacterAIComboManager");
  Entity* combo = ComboDatabase({kFast, kFast, kFast});
  Kit().SendValues(m_logic, "command_perform_combo(entity,number)", EntityRef(combo), 2.1f);
  EXPECT_EQ(Next(), kFast);
  Entity* attack = Make("AnimationStateVG", "attack");
  Set(attack, "m_tisattackstate", true);
  Step();
  for (int taken = 0; taken < 3; ++taken) {
    // The manager asks (the first time as the combo starts); more than a
    // second after the last attack began, the logic starts a new one.
    if (taken > 0) Step();
    EXPECT_EQ(Lines({"logic: command_attack_fast()"}), Moves()) << taken;
    // The attack starts: the logic's combo grows by the move it asked for.
    Set(m_enemy, "m_eAttackTarget", m_hero);
    Kit().SendValues(m_logic, "command_start_animation_state(entity)", EntityRef(attack));
    ASSERT_EQ(static_cast<size_t>(taken + 1), Taken().size()) << taken;
    Deliver(kClearDeadzoneEvent);
    EXPECT_EQ(Next(), taken < 2 ? kFast : -1) << taken;
    AdvanceWorldLibClocks(1.5f, 1.5f);
  }
  EXPECT_EQ(Taken(), Ints({kFast, kFast, kFast}));
  Step(6);
  EXPECT_EQ(Lines(), Moves());
  EXPECT_EQ(1, ChainEnds());
}

}  // namespace characteraicombomanagertest
