// The boss's combat behaviour (UnderbossCombat 324) on a written
// CharacterRoot with the written behaviour handler, perception, boss
// definition, game-event control and player manager (which shows and hides
// the scene's "UnderBossHUD"), the written flight and phase behaviours (a
// phase ends when the definition completes phases and the boss has fled;
// there are no flight points, so the flight never runs), the kit's
// SpriteBar double as the HUD's fill and its recording orchestrator. What
// reached the phases is read from the kit's log, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace underbosscombattest {

using characterrootdoubles::Answers;
using characterrootdoubles::Log;
using Lines = std::vector<std::string>;
// Tests count time in frames of this length: 19 frames are 1.9 s, 20 are 2 s. A change here shifts
// the attack timer checks and the waits in EndPhase and PickUpInPhaseThree.
const float kFrame = 0.1f;
// The phase behaviour's flamethrower, a variable it has by id only.
const uint32_t kFlameThrowerId = 0xe8d5a36eu;

REGISTRATION_TABLE(324) {
  const int own = 324;
  std::vector<ExpectedMember> members = BehaviorInheritedMembers();
  // These inherited entries are expected to be owned by module 324 instead. The numbers are
  // positions in BehaviorInheritedMembers(), so a change to the order or length of that list moves
  // them to other members.
  for (int i : {0, 1, 3, 5, 6, 14, 15, 16}) members[i].ownerModule = own;
  members[0].params = {"i:integer", "etarget:Entity", "eretval:Entity", "prefix:string", "etarget:Entity", "s:string"};
  // The signatures have to match letter for letter, "stated" and "recieve" included, because a
  // message with another spelling is another message. command_debug_goto_phase_4 is listed twice
  // and both entries are needed: they differ in the fifth value, 0 in one and 31 in the other.
  const std::vector<ExpectedMember> mine = {
      {"command_select_new_target:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0, own},
      {"command_debug_goto_phase_4", EXPECT_HANDLER, 3, {}, 0, 0, own},
      {"command_time_to_attack:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0, own},
      {"command_attack_animation_stated", EXPECT_HANDLER, 3, {}, 0, 0, own},
      {"command_debug_tactical_information", EXPECT_HANDLER, 3, {}, 0, 0, own},
      {"command_get_current_phase_behaviour:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0, own},
      {"command_get_phase_behaviour(iPhase:integer):entity", EXPECT_HANDLER, 3, {"iPhase:integer", "<return>:Entity"}, 0, 0, own},
      {"StateActive", EXPECT_STATE, 1, {"estartbehavior:Entity", "etarget:Entity", "enewbehavior:Entity"}, -1, 0, own},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 31, 0x7b0a5557u, own},
      {"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 31, 0, own},
      {"command_debug_goto_phase_4", EXPECT_HANDLER, 3, {}, 31, 0, own},
      {"SetBehavior", EXPECT_FUNCTION, 1, {"eNewBehavior:Entity"}, -1, 0, own},
      {"FireEventOnPhaseChange", EXPECT_FUNCTION, 1, {"iGotoPhase:integer"}, -1, 0, own},
      {"HandleHealthBar", EXPECT_FUNCTION, 1, {}, -1, 0, own},
      {"command_recieve_anim_support_event", EXPECT_HANDLER, 3, {}, 0, 0, own},
      {"command_attacker_failed_combo(eAttacker:entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 0, 0, own},
      {"command_attacker_finished_combo(eAttacker:entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 0, 0, own},
      {"command_delay", EXPECT_HANDLER, 3, {}, 0, 0, own},
  };
  // Appended after the inherited members, so the positions used above still point at the inherited
  // ones.
  members.insert(members.end(), mine.begin(), mine.end());
  return {{"UnderbossCombat", 324, "Node", "Behavior", false, true},
          BehaviorProperties({{"_ePhase1Behavior", "Entity", nullptr, nullptr, 0},
                              {"_ePhase2Behavior", "Entity", nullptr, nullptr, 0},
                              {"_ePhase3Behavior", "Entity", nullptr, nullptr, 0},
                              {"_ePhase4Behavior", "Entity", nullptr, nullptr, 0},
                              {"_eFleeBehavior", "Entity", nullptr, nullptr, 0},
                              {"_BehaviorList", "list(Entity)", nullptr, nullptr, 0},
                              {"_eCurrentBehavior", "Entity", nullptr, nullptr, 0},
                              {"_nAttackTimer", "number", nullptr, nullptr, 0},
                              {"_iCurrentIndex", "integer", nullptr, nullptr, 0},
                              {"_tContinuesTacticalDebug", "truth", "false", "control=truth|caption=Continues Tactical Debug", 0, 0x0b432462u},
                              {"_tdummy", "truth", nullptr, "control=button|caption=Debug Tactical Data|msg=command_debug_tactical_information", 0},
                              {"_tDummy1", "truth", nullptr, "control=button|caption=Debug goto phase 4|msg=command_debug_goto_phase_4", 0},
                              {"_eHealthBarFill", "Entity", nullptr, nullptr, 0},
                              {"_eHUDNode", "Entity", nullptr, nullptr, 0}}),
          members};
}

// SetUp builds the whole scene and one combat behaviour that does not have the focus yet. A test
// that needs another start phase changes m_def and calls MakeCombat again; the fight itself begins
// when the test calls Focus(m_combat).
class UnderbossCombatTest : public EnemyAIFixture {
protected:
  // The combat behaviour looks up its HUD nodes and start phase while it is being made, so the
  // definition, the boss and the HUD are all set up first and MakeCombat comes last.
  void SetUp() override {
    ASSERT_TRUE(StartWorld([](GameModuleKit& kit) { characterrootdoubles::UseBossPhaseFourDoubles(kit); }));
    m_events = m_kit->MakeGameEventCtrl("events");
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    Set(m_kit->Library(24), "g_eCombatOrchestrator", m_orchestrator);
    m_def = m_kit->Make("UnderbossDef", "boss def");
    Set(m_def, "m_iStartPhase", 1);
    // With both bounds at 2 s the wait between attacks is 2 s whatever is picked between them,
    // which lets the timer test check it to within a frame or two.
    Set(m_def, "m_nMinTimeBetweenAtt", 2.0f);
    Set(m_def, "m_nMaxTimeBetweenAtt", 2.0f);
    // The fractions fall from phase to phase; of the maximum of 200 set below they are 140, 80 and
    // 40. No test sets the boss's health under 150: phases are ended through m_tAutoCompletePhases
    // instead.
    Set(m_def, "m_nPhase1HealthFraction", 0.7f);
    Set(m_def, "m_nPhase2HealthFraction", 0.4f);
    Set(m_def, "m_nPhase3HealthFraction", 0.2f);
    m_characterDef = m_kit->Make("CharacterDef", "boss character def");
    Set(m_characterDef, "m_nmaxhealth", 200.0f);
    m_handler = MakeHandler("handler");
    MakePerception(m_handler);
    Set(m_handler, "m_eAIDef", m_def);
    m_boss = MakeCharacter("boss", Vector(0.0f, 0.0f, 0.0f), m_handler, "boss brain");
    Set(m_boss, "m_eCharacterDef", m_characterDef);
    // Deliberately below the maximum of 200, so that the health bar test can see phase 1 raise it
    // to full.
    Set(m_boss, "m_nHealth", 150.0f);
    // With 1 an attack does not make the boss send itself aggressive; the message test sets 0 to
    // get the passive case.
    Set(m_boss, "m_iStateOfMind", 1);
    // Three units from the boss, which is the "3.00m" the debug view test expects.
    m_hero = MakeCharacter("hero", Vector(0.0f, 0.0f, 3.0f), nullptr, "hero brain");
    Set(m_hero, "m_ePlayerCtrl", m_kit->Make("PlayerCtrl", "hero player"));
    ScriptFunctionLocal<ScriptList<EntityRef>> heroes;
    heroes.Get().PushBack(EntityRef(m_hero));
    Kit().SetPropertyValue(m_kit->Library(26), "g_ePlayableCharacterList", heroes.Get());
    // The combat behaviour finds this node and the fill below it during its own initialisation, so
    // both must exist under these names before MakeCombat.
    m_hud = m_kit->MakeNode("Node", "UnderBossHUD", m_kit->Scene());
    m_fill = m_kit->Make("SpriteBar", "HealthFillSprite", "Sprite", CastToNodeClass(m_hud));
    m_players = m_kit->Make("PlayerManager", "players");
    ASSERT_TRUE(m_events && m_def && m_boss && m_hud && m_fill && m_players);
    // Sent once the HUD node is in the scene; from here on the player manager can show and hide
    // it.
    Kit().Send(m_players, "initialize_local");
    // The HUD starts hidden, so a test that finds it shown knows that the fight switched it on.
    Set(m_hud, "enabled", false);
    ASSERT_TRUE(MakeCombat());
  }
  // The combat behaviour under the handler, its five behaviours named.
  bool MakeCombat() {
    // Each call replaces m_combat, m_flee and m_phase, so an entity pointer a test kept from
    // before refers to the earlier behaviour. The new one has no focus.
    Log().clear();
    m_combat = MakeBehaviour("UnderbossCombat", "combat", m_handler, m_boss);
    if (!m_combat) return false;
    m_flee = Ref(m_combat, "_eFleeBehavior");
    // The names are what the log prints, so they must be given before a test focuses the
    // behaviour: expected lines such as "phase1: command_got_focus()" depend on them.
    if (m_flee) m_flee->SetName("flee");
    const char* names[] = {"phase1", "phase2", "phase3", "phase4"};
    for (int n = 0; n < 4; ++n) {
      // The array counts from 0 and the properties from 1: n = 0 reads _ePhase1Behavior into
      // m_phase[0].
      m_phase[n] = Ref(m_combat, ("_ePhase" + std::to_string(n + 1) + "Behavior").c_str());
      if (!m_phase[n]) return false;
      m_phase[n]->SetName(names[n]);
    }
    return m_flee != nullptr;
  }
  // The running phase n ends: the definition completes phases, the boss
  // flees (woken at once in phases 1 and 2) and, with nowhere to go, arrives.
  void EndPhase(int n) {
    // One frame with the flag set lets the running phase complete and start its flight. The
    // parameter counts from 1, so EndPhase(2) works on m_phase[1].
    Set(m_def, "m_tAutoCompletePhases", true);
    Frames(1);
    // Cleared before the next frames run; left on, it would complete the following phase as well
    // as soon as that one takes over.
    Set(m_def, "m_tAutoCompletePhases", false);
    Kit().SendValues(m_phase[n - 1], "command_jump_anim_part_done(integer)", 66);
    // These frames let the flight arrive, the phase stop and the combat behaviour hand the focus
    // to the next one.
    Frames(2);
  }
  // Phase 3 past its weapon pick-up (the hero stands at the boss's height).
  void PickUpInPhaseThree() {
    // Needed before EndPhase(3), and only with phase 3 already running: the message goes straight
    // to m_phase[2]. The 20 frames at the end give it 2 s to finish the pick-up.
    Frames(3);
    Kit().SendValues(m_phase[2], "command_jump_anim_part_done(integer)", 36);
    Frames(20);
  }
  // Null before the fight, after the focus is lost and when the start phase is outside the list.
  Entity* Current() { return Ref(m_combat, "_eCurrentBehavior"); }
  // The position in the behaviour list: 0 is the flight, 1 to 4 are the phases. Unlike Current()
  // it survives losing the focus, which is how the fight resumes where it was.
  int32_t Index() { return Kit().Property<int32_t>(m_combat, "_iCurrentIndex"); }
  // The focus changes of the phases, the phase events and the HUD's
  // switches, in order.
  Lines Flow() {
    Lines lines;
    // Everything else in the log is dropped, for example the bar's command_set_bar line of each
    // frame, so the tests can compare the whole result with an exact list.
    for (const std::string& line : Log()) {
      if (line.find("command_got_focus") != std::string::npos || line.find("command_lost_focus") != std::string::npos ||
          line.find("command_broadcast_gameevent") != std::string::npos ||
          line.find("command_debug_teleport_to_phase_4") != std::string::npos)
        lines.push_back(line);
    }
    return lines;
  }
  // Builds the exact log line, so Event(700) is "events:
  // command_broadcast_gameevent(700,boss,0,0,null)". Both "events" and "boss" are names given in
  // SetUp and must change together with it.
  static std::string Event(int event) { return "events: command_broadcast_gameevent(" + std::to_string(event) + ",boss,0,0,null)"; }
  bool HudShown() { return Truth(m_hud, "enabled"); }
  // The count keeps adding up across the behaviours a test makes, so compare it with a count taken
  // just before the step under test.
  int HudSwitches(const char* signature) { return Kit().CountReceived(m_players, signature); }
  void Frames(int n) { m_kit->StepFrames(n, kFrame); }
  bool TimeToAttack() { return Ask(m_combat, "command_time_to_attack:truth"); }
  Entity* AskEntity(Entity* e, const char* signature, int32_t argument) {
    // Cell 0 receives the answer and cell 1 carries the argument. The cells start zeroed, so a
    // call that writes no answer reads as null.
    ValueCell cells[2] = {};
    CellTraits<int32_t>::Write(cells + 1, argument);
    Kit().Send(e, signature, cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  }
  void Known(std::initializer_list<Entity*> enemies) {
    // The list obtained here shares its storage with the perception's property, so resizing and
    // filling it changes what the perception knows without writing it back.
    const ScriptList<EnemyStruct> known = Kit().Property<ScriptList<EnemyStruct>>(m_perception, "m_KnownEnemyStructList");
    // Earlier entries go first: each call replaces the known enemies, and Known({}) leaves none.
    // The order of the arguments is the order in which targets are tried.
    known.Resize(0);
    for (Entity* e : enemies) {
      const int32_t at = known.Size();
      known.Resize(at + 1);
      known[at]->eCharacterRoot() = EntityRef(e);
    }
  }

  Entity* m_events = nullptr;
  Entity* m_orchestrator = nullptr;
  // The AI definition: start phase, attack times and the flag that completes phases. The maximum
  // health normally comes from m_characterDef instead.
  Entity* m_def = nullptr;
  Entity* m_characterDef = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_boss = nullptr;
  Entity* m_hero = nullptr;
  Entity* m_hud = nullptr;
  Entity* m_fill = nullptr;
  Entity* m_players = nullptr;
  Entity* m_combat = nullptr;
  Entity* m_flee = nullptr;
  // m_phase[n] is phase n + 1. The flight is kept apart in m_flee although it shares the behaviour
  // list with them.
  Entity* m_phase[4] = {};
};

TEST_F(UnderbossCombatTest, InitialisationMakesTheFivePhasesInOrderAndFindsTheHud) {
  // Both checks return a list of differences, so an empty list means that the registration agrees.
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(324));
  EXPECT_EQ(std::vector<std::string>(), CheckBehaviorRule(GetScriptByModuleIndex(324)));
  EXPECT_EQ("UnderbossFlee", Kit().TextProperty(m_flee, "script"));
  const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(m_combat, "_BehaviorList");
  // The flight comes first and the phases follow, so a phase's number is also its position in the
  // list: phase 1 at 1, phase 4 at 4.
  ASSERT_EQ(5, list.Size());
  EXPECT_EQ(m_flee, list[0].Get().Get());
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(m_phase[n], list[n + 1].Get().Get()) << n;
    // All four phases run the same script and are told apart by m_iPhase alone.
    EXPECT_EQ("UnderbossPhase1", Kit().TextProperty(m_phase[n], "script")) << n;
    EXPECT_EQ(n + 1, Kit().Property<int32_t>(m_phase[n], "m_iPhase"));
    EXPECT_EQ(m_boss, Ref(m_phase[n], "m_eCharacterRoot"));
    EXPECT_EQ(CastToNodeClass(m_combat), CastToNodeClass(m_phase[n])->GetParent());
    EXPECT_EQ(m_phase[n], AskEntity(m_combat, "command_get_phase_behaviour(integer):entity", n + 1));
    // Numbered before its init: only phase 4 made its flamethrower there.
    EXPECT_EQ(n == 3, NamedPropertyRef<EntityRef>(m_phase[n], kFlameThrowerId, true).Get().Get() != nullptr) << n;
  }
  EXPECT_EQ(m_flee, AskEntity(m_combat, "command_get_phase_behaviour(integer):entity", 0));
  // Just past either end of the list the answer is null; a negative number does not count from the
  // back.
  EXPECT_EQ(nullptr, AskEntity(m_combat, "command_get_phase_behaviour(integer):entity", 5));
  EXPECT_EQ(nullptr, AskEntity(m_combat, "command_get_phase_behaviour(integer):entity", -1));
  EXPECT_EQ(m_hud, Ref(m_combat, "_eHUDNode"));
  EXPECT_EQ(m_fill, Ref(m_combat, "_eHealthBarFill"));
  EXPECT_EQ(1, Index()) << "the definition's start phase";
  EXPECT_EQ(nullptr, Current());
  EXPECT_FALSE(Running(m_combat));
  EXPECT_TRUE(TimeToAttack()) << "the timer starts at 0";
}

// The flight has no points and never runs: phase 1 takes over in the frame
// the fight starts, announced with its event; later phases follow as each
// stops, the old one losing the focus before the new one gets it.
TEST_F(UnderbossCombatTest, PhasesFollowOneAnotherWithTheirEventsAndFocusInPairs) {
  // Position 0 is the flight. The definition is read while the behaviour is made, so the change
  // needs a new MakeCombat to take effect.
  Set(m_def, "m_iStartPhase", 0);
  ASSERT_TRUE(MakeCombat());
  Log().clear();
  Focus(m_combat);
  EXPECT_EQ((Lines{Event(700), "phase1: command_got_focus()"}), Flow()) << "no event for the flight";
  EXPECT_EQ(m_phase[0], Current());
  EXPECT_TRUE(HudShown());
  EXPECT_TRUE(Running(m_combat));
  Frames(3);
  EXPECT_EQ(m_phase[0], Current()) << "a running phase keeps the fight";
  Log().clear();
  EndPhase(1);
  // Two events go out per change: first the one for the phase that ended, 708 + 1 = 709, then the
  // one for the phase that starts, 699 + 2 = 701. The same sums give 710 and 702, then 711 and
  // 703, below.
  EXPECT_EQ((Lines{Event(709), Event(701), "phase1: command_lost_focus()", "phase2: command_got_focus()"}), Flow());
  EXPECT_EQ(2, Index());
  EXPECT_EQ(m_phase[1], Current());
  Log().clear();
  EndPhase(2);
  EXPECT_EQ((Lines{Event(710), Event(702), "phase2: command_lost_focus()", "phase3: command_got_focus()"}), Flow());
  // Phase 3 must be past its pick-up before it can be ended like the others; the log is cleared
  // after it so that only the change to phase 4 is compared.
  PickUpInPhaseThree();
  Log().clear();
  EndPhase(3);
  EXPECT_EQ((Lines{Event(711), Event(703), "phase3: command_lost_focus()", "phase4: command_got_focus()"}), Flow());
  EXPECT_EQ(4, Index());
  Frames(5);
  EXPECT_EQ(m_phase[3], Current()) << "phase 4 keeps running";
  EXPECT_TRUE(Running(m_combat));
}

TEST_F(UnderbossCombatTest, AStartPhaseSkipsTheEarlierOnesAndOneOutsideTheListEndsTheFight) {
  Set(m_def, "m_iStartPhase", 2);
  ASSERT_TRUE(MakeCombat());
  Log().clear();
  Focus(m_combat);
  Frames(2);
  // Only phase 2's own event and focus appear: phase 1 is neither announced nor run.
  EXPECT_EQ((Lines{Event(701), "phase2: command_got_focus()"}), Flow());
  // Outside 0-4 (a negative one too): the HUD pair, no phase, no event.
  for (int32_t start : {5, 7, -1, -3}) {
    Set(m_def, "m_iStartPhase", start);
    ASSERT_TRUE(MakeCombat());
    // Taken after MakeCombat and before the focus, so the + 1 below counts just this one fight:
    // the HUD is enabled once and disabled once even though no phase ran.
    const int enabled = HudSwitches("command_enable_underboss_HUD"), disabled = HudSwitches("command_disable_underboss_HUD");
    Log().clear();
    Focus(m_combat);
    Frames(1);
    EXPECT_EQ(Lines(), Flow()) << start;
    EXPECT_FALSE(Running(m_combat)) << start;
    EXPECT_EQ(nullptr, Current()) << start;
    EXPECT_EQ(enabled + 1, HudSwitches("command_enable_underboss_HUD")) << start;
    EXPECT_EQ(disabled + 1, HudSwitches("command_disable_underboss_HUD")) << start;
  }
}

TEST_F(UnderbossCombatTest, LosingTheFocusKeepsThePhaseAndRegainingItResumesWithItsEventAgain) {
  Set(m_def, "m_iStartPhase", 3);
  ASSERT_TRUE(MakeCombat());
  Focus(m_combat);
  Frames(2);
  Log().clear();
  LoseFocus(m_combat);
  EXPECT_EQ((Lines{"phase3: command_lost_focus()"}), Flow());
  EXPECT_FALSE(HudShown());
  EXPECT_EQ(nullptr, Current());
  EXPECT_FALSE(Running(m_combat));
  EXPECT_FALSE(Running(m_phase[2]));
  // Kept at 3 while there is no current phase; the next focus starts from this position and not
  // from the definition again.
  EXPECT_EQ(3, Index());
  LoseFocus(m_combat);  // at the root: nothing
  EXPECT_EQ((Lines{"phase3: command_lost_focus()"}), Flow());
  Log().clear();
  Focus(m_combat);
  // Event 702 is broadcast again on resuming, so whatever listens to it must cope with hearing it
  // more than once in a fight.
  EXPECT_EQ((Lines{Event(702), "phase3: command_got_focus()"}), Flow());
  EXPECT_TRUE(HudShown());
  EXPECT_TRUE(Running(m_phase[2]));
}

// The bar shows health over the definition's maximum every frame; without
// a maximum it shows nothing (no division by zero).
TEST_F(UnderbossCombatTest, TheHealthBarFollowsTheHealthEveryFrameAndAZeroMaximumShowsNoBar) {
  Focus(m_combat);
  EXPECT_FLOAT_EQ(200.0f, Number(m_boss, "m_nHealth")) << "phase 1 starts at full health";
  // Lets the frame of the focus pass before the log is cleared, so that each of the three frames
  // that follow gives exactly one line: 200/200 twice, then 150/200 = 0.75.
  Frames(1);
  Log().clear();
  Frames(2);
  Set(m_boss, "m_nHealth", 150.0f);
  Frames(1);
  EXPECT_EQ((Lines{"HealthFillSprite: command_set_bar(1)", "HealthFillSprite: command_set_bar(1)",
                   "HealthFillSprite: command_set_bar(0.75)"}),
            characterrootdoubles::LogOf({"command_set_bar"}));
  // An AI definition as the character definition: its maximum.
  Set(m_def, "m_nMaxHealth", 300.0f);
  // The health is still 150, so the new maximum of 300 gives 150/300 = 0.5.
  Set(m_boss, "m_eCharacterDef", m_def);
  Log().clear();
  Frames(1);
  EXPECT_EQ((Lines{"HealthFillSprite: command_set_bar(0.5)"}), characterrootdoubles::LogOf({"command_set_bar"}));
  // A maximum of 0, or no definition: no bar.
  Set(m_def, "m_nMaxHealth", 0.0f);
  Log().clear();
  Frames(2);
  EXPECT_EQ(Lines(), characterrootdoubles::LogOf({"command_set_bar"}));
  Set(m_boss, "m_eCharacterDef", static_cast<Entity*>(nullptr));
  Frames(1);
  EXPECT_EQ(Lines(), characterrootdoubles::LogOf({"command_set_bar"}));
  // A missing maximum only stops the bar; the fight goes on with the same phase.
  EXPECT_EQ(m_phase[0], Current());
}

TEST_F(UnderbossCombatTest, TheAttackTimerOpensAtTheStartAndTheFirstAttackCloses) {
  m_kit->Step(kFrame);
  Focus(m_combat);
  EXPECT_TRUE(TimeToAttack()) << "timer -1";
  Frames(5);
  EXPECT_TRUE(TimeToAttack());
  Kit().Send(m_combat, "command_attack_animation_stated");
  EXPECT_FALSE(TimeToAttack());
  // The two checks sit on either side of the 2 s, at 1.9 s and 2.1 s, because adding up steps of
  // 0.1 leaves the exact moment to rounding.
  Frames(19);
  EXPECT_FALSE(TimeToAttack()) << "1.9 s of the 2 s";
  Frames(2);
  EXPECT_TRUE(TimeToAttack());
  // "…started" is another message: the timer stays open.
  Kit().Send(m_combat, "command_attack_animation_started");
  EXPECT_TRUE(TimeToAttack());
  // The phase passes the one the attack code sends it on.
  Kit().Send(m_phase[0], "command_attack_animation_stated");
  // The message was sent to phase 1, yet the combat behaviour's timer closes, which shows that the
  // phase handed it on.
  EXPECT_FALSE(TimeToAttack());
}

TEST_F(UnderbossCombatTest, TheDebugButtonJumpsToPhaseFourOnlyWhileFighting) {
  Log().clear();
  Kit().Send(m_combat, "command_debug_goto_phase_4");
  EXPECT_EQ(Lines(), Flow()) << "outside the state the button does nothing";
  EXPECT_EQ(1, Index());
  Focus(m_combat);
  Log().clear();
  Kit().Send(m_combat, "command_debug_goto_phase_4");
  // The jump is an ordinary change, with event 703 and the focus leaving phase 1 before phase 4
  // gets it. The teleport message comes last, when phase 4 already has the focus.
  EXPECT_EQ((Lines{Event(703), "phase1: command_lost_focus()", "phase4: command_got_focus()",
                   "phase4: command_debug_teleport_to_phase_4()"}),
            Flow());
  EXPECT_EQ(4, Index());
  EXPECT_EQ(m_phase[3], Current());
  Frames(2);
  EXPECT_EQ(m_phase[3], Current());
}

TEST_F(UnderbossCombatTest, TargetsAreSelectedThroughTheOrchestratorAmongUsableEnemies) {
  Entity* dead = MakeCharacter("dead", Vector(2.0f, 0.0f, 0.0f), nullptr, "dead brain");
  Entity* other = MakeCharacter("other", Vector(0.0f, 0.0f, 5.0f), nullptr, "other brain");
  // No health is what makes this enemy unusable; it still goes into the known list, ahead of the
  // others.
  Set(dead, "m_nHealth", 0.0f);
  // Empty list: false, after the attacking flag is removed.
  Log().clear();
  EXPECT_FALSE(Ask(m_combat, "command_select_new_target:truth"));
  EXPECT_EQ((Lines{"orchestrator: command_remove_is_attacking(boss)"}), characterrootdoubles::LogOf({"command_remove_is_attacking"}));
  // No target is held and none can be selected, so the preconditions fail.
  EXPECT_FALSE(Ask(m_combat, "command_check_preconditions:truth"));
  // The dead enemy is not tried; the hero's lock is refused, the other's granted.
  Known({dead, m_hero, other});
  // The key is made of the orchestrator's name and the call with its arguments' names. No answer
  // is set for the hero, so his lock is refused and the search moves on.
  Answers<bool>()["orchestrator.command_lock_target(boss,other)"] = true;
  Log().clear();
  EXPECT_TRUE(Ask(m_combat, "command_select_new_target:truth"));
  EXPECT_EQ((Lines{"orchestrator: command_lock_target(boss,hero)", "orchestrator: command_lock_target(boss,other)"}),
            characterrootdoubles::LogOf({"command_lock_target"}));
  // With a perception target the preconditions hold without asking.
  Target(m_hero);
  Log().clear();
  EXPECT_TRUE(Ask(m_combat, "command_check_preconditions:truth"));
  EXPECT_EQ(Lines(), characterrootdoubles::LogOf({"command_lock_target", "command_remove_is_attacking"}));
  // In the fight, no target: a new one is selected every frame.
  Target(nullptr);
  // Without this grant and with an empty list no target can be found, so the selection has to be
  // repeated. Each attempt leaves one command_remove_is_attacking line, which is what the checks
  // below count.
  Answers<bool>().erase("orchestrator.command_lock_target(boss,other)");
  Known({});
  Focus(m_combat);
  EXPECT_EQ(1u, characterrootdoubles::LogOf({"command_remove_is_attacking"}).size()) << "in the frame of the focus";
  Frames(1);
  Log().clear();
  Frames(2);
  EXPECT_EQ(2u, characterrootdoubles::LogOf({"command_remove_is_attacking"}).size());
}

TEST_F(UnderbossCombatTest, MessagesGoOnToTheRunningPhaseAndAPassiveBossTurnsAggressiveWhenAttacked) {
  // Without a phase: attacks succeed, messages stop here.
  ValueCell cells[3] = {};
  // Seeded with the opposite of the expected answer, so that a true can only have been written by
  // the handler. Cell 0 is the answer, cell 1 the attacker.
  CellTraits<bool>::Write(cells, false);
  CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_hero));
  Kit().Send(m_combat, "command_is_attack_successful(entity):truth", cells);
  EXPECT_TRUE(CellTraits<bool>::Read(cells));
  // A passive boss is made aggressive before the attack is passed on: the
  // phase sees an aggressive boss when it hears of it.
  Set(m_boss, "m_iStateOfMind", 0);
  Kit().SendValues(m_combat, "command_react_to_attack(entity)", EntityRef(m_hero));
  EXPECT_EQ(1, Kit().CountReceived(m_boss, "command_set_aggressive"));
  // Set to passive again so that the first attack inside the fight also meets a passive boss,
  // whatever the message above did to it.
  Set(m_boss, "m_iStateOfMind", 0);
  Focus(m_combat);
  // Two separate records are cleared: the kit's log of sends and the doubles' log. The order
  // between the boss and the phase is read from the first, the forwarded messages from the second.
  Kit().ClearLog();
  Log().clear();
  Kit().SendValues(m_combat, "command_react_to_attack(entity)", EntityRef(m_hero));
  // Now aggressive already, so the second attack reaches the phase without another message to the
  // boss: three entries in the order list instead of four.
  Set(m_boss, "m_iStateOfMind", 1);
  Kit().SendValues(m_combat, "command_react_to_attack(entity)", EntityRef(m_hero));
  // The kit's record of the sends, in order: the boss first, then the phase, twice.
  const uint32_t aggressive = ScriptSignatureId("command_set_aggressive");
  const uint32_t react = ScriptSignatureId("command_react_to_attack(entity)");
  Lines order;
  for (const RecordedMessage& m : Kit().GetLog()) {
    if (m.messageId == aggressive && m.receiver == m_boss) order.push_back("boss aggressive");
    if (m.messageId == react && m.receiver == m_phase[0]) order.push_back("phase1 react");
  }
  EXPECT_EQ((Lines{"boss aggressive", "phase1 react", "phase1 react"}), order);
  Kit().SendValues(m_combat, "command_when_attacked(entity)", EntityRef(m_hero));
  Kit().SendValues(m_combat, "command_attacker_failed_combo(entity)", EntityRef(m_hero));
  Kit().SendValues(m_combat, "command_attacker_finished_combo(entity)", EntityRef(m_hero));
  Kit().Send(m_combat, "command_delay");
  Kit().Send(m_combat, "command_recieve_anim_support_event");
  EXPECT_EQ((Lines{"phase1: command_react_to_attack(hero)", "phase1: command_react_to_attack(hero)",
                   "phase1: command_when_attacked(hero)", "phase1: command_attacker_failed_combo(hero)",
                   "phase1: command_attacker_finished_combo(hero)", "phase1: command_delay()",
                   "phase1: command_recieve_anim_support_event()"}),
            characterrootdoubles::LogOf({"command_react_to_attack", "command_when_attacked", "command_attacker_failed_combo",
                                         "command_attacker_finished_combo", "command_delay", "command_recieve_anim_support_event"}));
  // Fleeing, the phase avoids the blow.
  CellTraits<bool>::Write(cells, false);
  Kit().Send(m_combat, "command_is_attack_successful(entity):truth", cells);
  EXPECT_TRUE(CellTraits<bool>::Read(cells));
  Set(m_def, "m_tAutoCompletePhases", true);
  // Enough for the phase to complete and begin its flight. The answer cell is then seeded with
  // true, so the false must come from the fleeing phase.
  Frames(2);
  CellTraits<bool>::Write(cells, true);
  Kit().Send(m_combat, "command_is_attack_successful(entity):truth", cells);
  EXPECT_FALSE(CellTraits<bool>::Read(cells));
  ValueCell current[2] = {};
  Kit().Send(m_combat, "command_get_current_phase_behaviour:entity", current);
  // The message that lets the flight go on in EndPhase is not sent here, so phase 1 is still the
  // current one while it flees.
  EXPECT_EQ(m_phase[0], static_cast<Entity*>(GetCellPointer(current)));
}

TEST_F(UnderbossCombatTest, TheDebugViewWritesItsLinesAndThePhasesBelow) {
  Entity* box = m_kit->MakeNode("TextBox", "debug box");
  ASSERT_TRUE(box);
  // The integer is the indentation: 2 puts two spaces before the heading and four before the lines
  // below it, while 0 further down gives none and two.
  Kit().SendValues(m_combat, "command_fill_debug_view(entity,integer)", EntityRef(box), 2);
  EXPECT_EQ("  UnderbossCombat\n"
            "    No perception target\n"
            "    Is wayfind target REACHABLE: true\n",
            Kit().TextProperty(box, "text"));
  Target(m_hero);
  // Gives the "(Has issued an attack)" part of the target line.
  Answers<bool>()["orchestrator.command_has_requested_attack(boss)"] = true;
  Focus(m_combat);
  Set(box, "text", ScriptText(""));
  Kit().SendValues(m_combat, "command_fill_debug_view(entity,integer)", EntityRef(box), 0);
  ValueCell name[2] = {};
  Kit().Send(m_hero, "command_get_debug_name:string", name);
  // The text is copied before the cell's value is destroyed on the next line; reading the cell
  // after that would use released text.
  const std::string heroName = GetCellText(name) ? GetCellText(name) : "";
  CellTraits<ScriptText>::Type()->DestroyValue(name);
  const std::string text = Kit().TextProperty(box, "text");
  // Position 0 means that the view starts with these lines. What the phase writes after its own
  // heading is left open, so only the beginning is compared.
  EXPECT_EQ(0u, text.find("UnderbossCombat\n"
                          "  Current Target: " + heroName + " - 3.00m - (Has issued an attack)\n"
                          "  Is wayfind target REACHABLE: true\n"
                          "  phase1 PHASE: 1\n"))
      << text;
  // The tactical button: the perception shows its information and the scene pauses.
  m_kit->Scene()->StartPlay();
  // The scene was set playing just before, so finding it paused afterwards is the button's doing.
  Kit().Send(m_combat, "command_debug_tactical_information");
  EXPECT_EQ(1, Kit().CountReceived(m_perception, "command_debug_tactical_info"));
  EXPECT_EQ(static_cast<int>(PLAYMODE_PAUSED), m_kit->Scene()->GetPlayMode());
}

}  // namespace underbosscombattest
