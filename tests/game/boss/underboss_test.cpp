// The boss behaviour root (Underboss 325) on a written CharacterRoot with
// the written behaviour handler, perception, AI library and boss definition
// (registered for type 25), its scripted brain, the written BehaviorIdle and
// the combat behaviour (a plain behaviour here). Focus changes are read from
// the messages the sub-behaviours received, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/registrationcheck.h"

namespace underboosroottest {

using Lines = std::vector<std::string>;
const float kFrame = 0.1f;

std::vector<ExpectedMember> UnderbossRootMembers() {
  const int own = 325;
  std::vector<ExpectedMember> members = BehaviorInheritedMembers();
  for (int i : {0, 1, 3, 5, 6, 14, 15}) members[i].ownerModule = own;
  members[0].params = {"prefix:string", "s:string", "i:integer"};
  const std::vector<ExpectedMember> mine = {
      {"command_get_combat_behaviour:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0, own},
      {"StateActive", EXPECT_STATE, 1, {"iwantedstate:integer"}, -1, 0, own},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 25, 0x7b0a5557u, own},
      {"SetState", EXPECT_FUNCTION, 1, {"iNewState:integer"}, -1, 0, own},
      {"Evaluate", EXPECT_FUNCTION, 1, {"<return>:integer"}, -1, 0, own},
      {"command_attacker_failed_combo(eAttacker:entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 0, 0, own},
      {"command_attacker_finished_combo(eAttacker:entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 0, 0, own},
      {"command_hit_by(damStruct:characterdamagestruct)", EXPECT_HANDLER, 3, {"damStruct:CharacterDamageStruct"}, 0, 0, own},
      {"command_delay", EXPECT_HANDLER, 3, {}, 0, 0, own},
  };
  members.insert(members.end(), mine.begin(), mine.end());
  return members;
}

REGISTRATION_TABLE(325) {
  return {{"Underboss", 325, "Node", "Behavior", false, true},
          BehaviorProperties({{"_eIdleBehavior", "Entity", nullptr, nullptr, 0},
                              {"_eCombatBehavior", "Entity", nullptr, nullptr, 0},
                              {"_eCurrentBehavior", "Entity", nullptr, nullptr, 0},
                              {"_iState", "integer", nullptr, nullptr, 0},
                              {"_ForcedState", "ForcedStateData", nullptr, nullptr, 0}}),
          UnderbossRootMembers()};
}

class UnderbossRootTest : public EnemyAIFixture {
protected:
  void SetUp() override {
    // The combat behaviour is the module's stub here: a plain behaviour.
    ASSERT_TRUE(StartWorld([](GameModuleKit& kit) { kit.UseWrittenModule(324); }));
    m_def = m_kit->Make("UnderbossDef", "boss def");
    Set(m_def, "m_nVisualRange", 30.0f);
    ScriptFunctionLocal<ScriptList<EntityRef>> defs;
    defs.Get().Resize(26);
    defs.Get()[25] = EntityRef(m_def);
    Kit().SetPropertyValue(m_kit->Library(27), "g_eAiDefList", defs.Get());
    m_handler = MakeHandler("handler");
    MakePerception(m_handler);
    m_boss = MakeCharacter("boss", Vector(0.0f, 0.0f, 0.0f), m_handler, "boss brain");
    Set(m_boss, "_iCharacterType", 25);
    Set(m_boss, "m_iStateOfMind", 0);
    m_root = MakeBehaviour("Underboss", "root", m_handler, m_boss);
    ASSERT_TRUE(m_root);
    m_idle = Ref(m_root, "_eIdleBehavior");
    m_combat = Ref(m_root, "_eCombatBehavior");
    ASSERT_TRUE(m_idle && m_combat);
  }
  int32_t State() { return Kit().Property<int32_t>(m_root, "_iState"); }
  Entity* Current() { return Ref(m_root, "_eCurrentBehavior"); }
  // The focus messages the two sub-behaviours received since the kit's log
  // was cleared, in order.
  Lines FocusLines() {
    Lines lines;
    const uint32_t got = ScriptSignatureId("command_got_focus"), lost = ScriptSignatureId("command_lost_focus");
    for (const RecordedMessage& m : Kit().GetLog()) {
      if (m.receiver != m_idle && m.receiver != m_combat) continue;
      const std::string who = m.receiver == m_idle ? "idle" : "combat";
      if (m.messageId == got) lines.push_back(who + " got");
      if (m.messageId == lost) lines.push_back(who + " lost");
    }
    return lines;
  }
  void Frames(int n) { m_kit->StepFrames(n, kFrame); }

  Entity* m_def = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_boss = nullptr;
  Entity* m_root = nullptr;
  Entity* m_idle = nullptr;
  Entity* m_combat = nullptr;
};

TEST_F(UnderbossRootTest, InitialisationMakesBothSubBehavioursAndStartsWithoutFocus) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(325));
  EXPECT_EQ(std::vector<std::string>(), CheckBehaviorRule(GetScriptByModuleIndex(325)));
  EXPECT_EQ(std::vector<std::string>(), CheckEnumValues({{"UNDERBOSS_STATES", "UNDERBOSS_STATES___INVALID", 0},
                                                         {"UNDERBOSS_STATES", "UNDERBOSS_STATES___IDLING", 1},
                                                         {"UNDERBOSS_STATES", "UNDERBOSS_STATES___COMBAT", 2}}));
  EXPECT_EQ("BehaviorIdle", Kit().TextProperty(m_idle, "script"));
  EXPECT_EQ("UnderbossCombat", Kit().TextProperty(m_combat, "script"));
  EXPECT_EQ(m_boss, Ref(m_idle, "m_eCharacterRoot"));
  EXPECT_EQ(m_boss, Ref(m_combat, "m_eCharacterRoot"));
  EXPECT_EQ(0, State());
  EXPECT_EQ(nullptr, Current());
  EXPECT_EQ(m_def, Ref(m_handler, "m_eAIDef"));
  EXPECT_FLOAT_EQ(30.0f, Number(Ref(m_boss, "m_eAIBrain"), "maxVisibilityDistance"));
  ValueCell cells[2] = {};
  Kit().Send(m_root, "command_get_combat_behaviour:entity", cells);
  EXPECT_EQ(m_combat, static_cast<Entity*>(GetCellPointer(cells)));
}

TEST_F(UnderbossRootTest, ACharacterTypeOutsideTheListSetsUpNoVisibilityAndIsLogged) {
  Entity* other = MakeCharacter("stranger", Vector(4.0f, 0.0f, 0.0f), m_handler, "stranger brain");
  Set(other, "_iCharacterType", 40);
  Entity* brain = Ref(other, "m_eAIBrain");
  const float before = Number(brain, "maxVisibilityDistance");
  LogCapture log;
  Entity* root = MakeBehaviour("Underboss", "stranger root", m_handler, other);
  ASSERT_TRUE(root);
  EXPECT_FLOAT_EQ(before, Number(brain, "maxVisibilityDistance"));
  EXPECT_NE(std::string::npos, log.Text().find("character type 40 has no AI definition entry")) << log.Text();
  EXPECT_TRUE(Ref(root, "_eIdleBehavior") && Ref(root, "_eCombatBehavior"));
  Set(other, "_iCharacterType", -3);
  EXPECT_TRUE(MakeBehaviour("Underboss", "negative root", m_handler, other));
  EXPECT_NE(std::string::npos, log.Text().find("character type -3")) << log.Text();
}

TEST_F(UnderbossRootTest, IdleComesFirstAndTheAggressiveBossFightsAfterAFifthOfASecondAndAHalf) {
  Set(m_boss, "m_iStateOfMind", 1);
  Kit().ClearLog();
  Focus(m_root);
  EXPECT_EQ(1, State());
  EXPECT_EQ(m_idle, Current());
  EXPECT_EQ((Lines{"idle got"}), FocusLines());
  Frames(2);  // 0.2 s: still waiting
  EXPECT_EQ(1, State());
  Frames(2);  // past 0.3 s: evaluated
  EXPECT_EQ(2, State());
  EXPECT_EQ(m_combat, Current());
  EXPECT_EQ((Lines{"idle got", "idle lost", "combat got"}), FocusLines());
  // Passive again: combat loses the focus before idle gets it.
  Kit().ClearLog();
  Set(m_boss, "m_iStateOfMind", 0);
  Frames(1);
  EXPECT_EQ((Lines{"combat lost", "idle got"}), FocusLines());
  // The same state again sends nothing.
  Kit().ClearLog();
  Frames(3);
  EXPECT_EQ(Lines(), FocusLines());
  Kit().CallFunctionValues(m_root, "SetState", 1);
  EXPECT_EQ(Lines(), FocusLines());
}

TEST_F(UnderbossRootTest, NoHealthDropsEveryBehaviourAndAForcedStateWins) {
  Set(m_boss, "m_iStateOfMind", 1);
  Focus(m_root);
  Frames(4);
  ASSERT_EQ(2, State());
  Kit().ClearLog();
  Set(m_boss, "m_nHealth", 0.0f);
  Frames(1);
  EXPECT_EQ(0, State());
  EXPECT_EQ(nullptr, Current());
  EXPECT_EQ((Lines{"combat lost"}), FocusLines());
  // Without a current behaviour, attacks are said to succeed and messages are dropped.
  ValueCell cells[3] = {};
  CellTraits<bool>::Write(cells, false);
  CellTraits<EntityRef>::Write(cells + 1, EntityRef(m_boss));
  Kit().Send(m_root, "command_is_attack_successful(entity):truth", cells);
  EXPECT_TRUE(CellTraits<bool>::Read(cells));
  Kit().ClearLog();
  Kit().SendValues(m_root, "command_when_attacked(entity)", EntityRef(m_boss));
  EXPECT_EQ(0, Kit().CountReceived(m_idle, "command_when_attacked(entity)") + Kit().CountReceived(m_combat, "command_when_attacked(entity)"));
  // Health back: the next evaluation picks combat again.
  Set(m_boss, "m_nHealth", 50.0f);
  Frames(1);
  EXPECT_EQ(2, State());
  // A forced idle state (until game time 100) beats the aggressive mind.
  ForcedStateData forced = Kit().Property<ForcedStateData>(m_root, "_ForcedState");
  forced.iForcedState() = 1;
  forced.nForcedStateStopTime() = 100.0f;
  forced.iForcedStateStopCriteriaBitMask() = 2;
  Frames(1);
  EXPECT_EQ(1, State());
  EXPECT_EQ(m_idle, Current());
  // The forwarded messages reach the current behaviour unchanged.
  Kit().ClearLog();
  Kit().SendValues(m_root, "command_when_attacked(entity)", EntityRef(m_boss));
  Kit().SendValues(m_root, "command_react_to_attack(entity)", EntityRef(m_boss));
  Kit().SendValues(m_root, "command_attacker_failed_combo(entity)", EntityRef(m_boss));
  Kit().SendValues(m_root, "command_attacker_finished_combo(entity)", EntityRef(m_boss));
  Kit().Send(m_root, "command_delay");
  for (const char* message : {"command_when_attacked(entity)", "command_react_to_attack(entity)", "command_attacker_failed_combo(entity)",
                              "command_attacker_finished_combo(entity)", "command_delay"}) {
    EXPECT_EQ(1, Kit().CountReceived(m_idle, message)) << message;
  }
}

TEST_F(UnderbossRootTest, LosingFocusDropsTheSubBehaviourAndRegainingStartsIdleAgain) {
  Set(m_boss, "m_iStateOfMind", 1);
  Focus(m_root);
  Frames(4);
  Kit().ClearLog();
  LoseFocus(m_root);
  EXPECT_EQ(0, State());
  EXPECT_EQ((Lines{"combat lost"}), FocusLines());
  LoseFocus(m_root);  // at the root: ignored
  EXPECT_EQ((Lines{"combat lost"}), FocusLines());
  Focus(m_root);
  EXPECT_EQ(1, State()) << "idle first even for an aggressive boss";
  Frames(4);
  EXPECT_EQ(2, State());
}

TEST_F(UnderbossRootTest, TheDebugViewWritesItsLinesExactly) {
  Entity* box = m_kit->MakeNode("TextBox", "debug box");
  ASSERT_TRUE(box);
  Set(m_boss, "m_nHealth", 87.26f);
  Kit().SendValues(m_root, "command_fill_debug_view(entity,integer)", EntityRef(box), 2);
  EXPECT_EQ("  Underboss (Health 87.3) \n"
            "    Mind: STATE_OF_MIND___PASSIVE\n"
            "    TargetLockEntity: none\n"
            "    State: UNDERBOSS_STATES___INVALID (-1) \n"
            "    No current behavior \n",
            Kit().TextProperty(box, "text"));
}

}  // namespace underboosroottest
