// CombatOrchestrator (126) and CombatOrchestratorParameters (125): their
// registration against their property and member tables; the faction tables,
// registration and removal of characters, leaders, the scene-deactivated
// reset, the parameters node pushing its tuning, pause and the small queries.
#include <gtest/gtest.h>

#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/combat/combatorchestratorfixture.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/scenedoubles.h"

namespace combatorchestratortest {
namespace {

// Compares both modules with written tables, then drives a live orchestrator by messages and
// checks it from several sides: its replies, its stored properties, and what reaches the handlers,
// perceptions and scene doubles around it. A property or member changed in either module has to be
// changed in the tables here too. Each test gets a new fixture, so it starts with empty faction
// tables and a maximum of 0 attacks until parameters are pushed. Characters take part in the
// tables after Register, though some queries work on unregistered ones as well.
const char* const E = "Entity";

// Names here leave out the reply type that a sent message carries: a test sends
// "command_is_pausing:truth", while the table has "command_is_pausing" with a "<return>:truth"
// parameter. Spellings must match the registered names letter for letter, odd ones included.
std::vector<ExpectedMember> OrchestratorMembers() {
  // Builds the entry of a message handler; h and f keep the list short, differing in member kind
  // and in the numbers that go with it.
  const auto h = [](const char* name, std::vector<std::string> params) {
    return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), 0};
  };
  const auto f = [](const char* name, std::vector<std::string> params) {
    return ExpectedMember{name, EXPECT_FUNCTION, 1, std::move(params)};
  };
  // Shared by the many members whose first parameter is the character root, so that its name is
  // written once.
  const std::string c = "eCharacterRoot:Entity";
  return {
      {"_root", EXPECT_ROOT, 3, {}},
      h("command_set_parameters(entity)", {"e:Entity"}),
      h("command_pause_attack", {}),
      h("command_unpause_attack", {}),
      h("command_is_pausing", {"<return>:truth"}),
      h("command_register_self(entity)", {c}),
      h("command_unregister_self(entity)", {c}),
      h("command_remove_is_attacking(entity)", {c}),
      h("command_release_attackers(entity)", {c}),
      h("command_acquire_target(entity)", {c, "<return>:truth"}),
      h("command_choose_target(entity,list(enemystruct))", {c, "KnownEnemyList:list(EnemyStruct)", "<return>:Entity"}),
      h("command_force_lock_target(entity,entity)", {c, "eTargetCharacterRoot:Entity", "<return>:truth"}),
      h("command_lock_target(entity,entity)", {c, "eTargetCharacterRoot:Entity", "<return>:truth"}),
      f("LockTarget", {c, "eTargetCharacterRoot:Entity", "tForceLock:truth", "<return>:truth"}),
      h("command_get_target(entity)", {c, "<return>:Entity"}),
      h("command_change_target(entity)", {c, "<return>:truth"}),
      h("command_get_faction(integer,list(entity))", {"iFaction:integer", "returnList:list(Entity)"}),
      h("command_get_attackers(entity,list(entity))", {c, "returnList:list(Entity)"}),
      h("command_get_number_of_attackers(entity)", {c, "<return>:integer"}),
      h("command_get_number_of_active_attackers(entity)", {c, "<return>:integer"}),
      h("command_get_number_of_current_attacks(entity)", {c, "<return>:integer"}),
      h("command_is_in_engagement_zone(entity)", {c, "<return>:truth"}),
      h("command_is_in_melee_zone(entity)", {c, "<return>:truth"}),
      h("command_has_known_enemies(entity)", {c, "<return>:truth"}),
      h("command_is_in_combat(entity)", {c, "<return>:truth"}),
      h("command_register_leader(integer)", {"iFaction:integer"}),
      h("command_unregister_leader(integer)", {"iFaction:integer"}),
      h("command_leader_present(integer)", {"iFaction:integer", "<return>:truth"}),
      f("FillOutDbInfo", {c, "info:DbIndex"}),
      f("ShouldSwitchTarget", {"origTarget:DbIndex", "newTarget:DbIndex", "<return>:truth"}),
      f("ShouldSwitchTarget_entity", {"eOrigTarget:Entity", "eNewTarget:Entity", "<return>:truth"}),
      f("GetDistanceTo", {c, "i:DbIndex", "<return>:number"}),
      h("command_has_requested_attack(entity)", {c, "<return>:truth"}),
      h("command_request_attack(entity,entity)", {c, "eBehavior:Entity"}),
      h("command_remove_attack_request(entity)", {c}),
      h("command_register_attack(entity,entity)", {"eAttackerCharacterRoot:Entity", "eAttackBehavior:Entity"}),
      h("command_get_attack_cool_down_timestamp(entity)", {c, "<return>:number"}),
      h("command_attack_animation_stated(entity,entity)", {c, "eAnimState:Entity"}),
      h("command_character_in_repel_attacters_animation(entity)", {c}),
      h("command_is_performing_a_combo(entity)", {c, "<return>:truth"}),
      h("command_register_combo(entity)", {c}),
      h("command_combo_chain_ended(entity)", {c}),
      {"StateActive", EXPECT_STATE, 1, {}},
      h("command_may_attack", {}),
      h("command_game_event(integer,entity,integer,number,entity)",
        {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}),
      h("initialize_local", {}),
      h("initialize_external", {}),
      f("intmax", {"i1:integer", "i2:integer", "<return>:integer"}),
      f("Sort", {"waitingToAttack:list(AttackInfo)"}),
      f("AddCurrentAttack", {c, "<return>:integer"}),
      f("GetWaitingToAttackIndex", {c, "<return>:integer"}),
      f("GetCurrentAttackIndex", {c, "<return>:integer"}),
      f("TransferCombo", {c, "eToCharacter:Entity", "<return>:truth"}),
      f("IsValid_CharacterRoot", {c, "<return>:truth"}),
      f("IsValid_index", {"index:DbIndex", "<return>:truth"}),
      f("IsDoingAnyActivity", {c, "<return>:truth"}),
      h("command_fill_debug_view(entity,integer)", {"eTextBox:Entity", "iIndentation:integer"}),
      h("coammand_print_orchestrator", {}),
      f("LogOrchestrator", {}),
  };
}

// Defaults are compared as text, so a number needs its six decimals, as in "0.500000". The attack
// tuning values default to 0 here; working values arrive from a parameters node. The msg in the
// _Dummy button's editor text names a handler from the member list, so the two spellings have to
// change together.
REGISTRATION_TABLE(126) {
  return {{"CombatOrchestrator", 126, "Node", nullptr, false, false}, {{"m_tDebug", "truth", nullptr, "control=truth|name=Show Debug|caption=Debug Parameters", 3},
                 {"_Dummy", "truth", nullptr,
                  "control=button|category=Runtime Debug|name=Display Orchestrator|msg=coammand_print_orchestrator|caption=Debug Parameters", 3},
                 {"m_nEngagementDist", "number", "0.000000", "control=slider|min=1.0|max=100.0|caption=Engagement Dist|category=Combat Zones", 3},
                 {"_iPrevFrameCounter", "integer", "0", nullptr, 0},
                 {"_iFrameCounter", "integer", "0", nullptr, 0},
                 {"m_iMax2ndaryRunners", "integer", "6", "control=slider|min=1|max=20|caption=max 2ndary runners|category=General Parameters", 3},
                 {"_nAttackCoolDown", "number", "0.000000", "control=string|caption=Attack Cool Down|category=General Parameters", 3},
                 {"_iMaxNumberOfAttacks", "integer", "0", "control=string|caption=Max Num of Attacks|category=General Parameters", 3},
                 {"_nAttackFrequency", "number", "0.000000", "control=string|caption=Attack Frequency|category=General Parameters", 3},
                 {"_nIdleTime", "number", "0.000000", "control=slider|min=0.1|max=10.0|category=General Parameters", 3},
                 {"_nGrantValidityTime", "number", "0.500000", nullptr, 0},
                 {"_lFactionTables", "list(list(AiInfo))", nullptr, nullptr, 0},
                 {"_EmptyAiInfo", "AiInfo", nullptr, nullptr, 0},
                 {"_InvalidIndex", "DbIndex", nullptr, nullptr, 0},
                 {"_Reserved14", "integer", nullptr, nullptr, 0},
                 {"_LeaderPresent", "list(integer)", nullptr, nullptr, 0},
                 {"_iStoredMaxNumberOfAttacks", "integer", "0", nullptr, 0},
                 {"_nReserved17", "number", nullptr, nullptr, 0},
                 {"_sReserved18", "string", nullptr, nullptr, 0},
                 {"_tReserved19", "truth", nullptr, nullptr, 0}}, OrchestratorMembers()};
}

// Holds the defaults that the tuning test later finds in the orchestrator: distance 8, cool down
// 2, 3 attacks and idle time 1.
REGISTRATION_TABLE(125) {
  // Appended to the editor text of the six tuning properties; m_tTrigFromStart goes without it.
  static const char* sub = "|subcategory=Combat Orchestrator Parameters";
  // Static because the table takes c_str() pointers into these strings; as plain locals they would
  // be destroyed on return and leave the pointers dangling.
  static const std::string d[] = {
      std::string("control=truth|name=Show Debug|caption=Debug Parameters") + sub,
      std::string("control=slider|min=1.0|max=100.0|caption=Engagement Dist|category=Combat Zones") + sub,
      std::string("control=string|caption=Attack Cool Down|category=General Parameters") + sub,
      std::string("control=string|caption=Max Num of Attacks|category=General Parameters") + sub,
      std::string("control=string|caption=Attack Frequency|category=General Parameters") + sub,
      std::string("control=slider|min=0.1|max=10.0|category=General Parameters") + sub};
  return {{"CombatOrchestratorParameters", 125, "Node", nullptr, false, false}, {{"m_tTrigFromStart", "truth", nullptr, "control=truth|caption=Trig from start", 3},
                                        {"m_tDebug", "truth", nullptr, d[0].c_str(), 3},
                                        {"m_nEngagementDist", "number", "8.000000", d[1].c_str(), 3},
                                        {"m_nAttackCoolDown", "number", "2.000000", d[2].c_str(), 3},
                                        {"m_iMaxNumberOfAttacks", "integer", "3", d[3].c_str(), 3},
                                        {"m_nAttackFrequency", "number", "0.200000", d[4].c_str(), 3},
                                        {"m_nIdleTime", "number", "1.000000", d[5].c_str(), 3}}, {{"_root", EXPECT_ROOT, 3, {}},
                                        {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu},
                                        {"command_trig", EXPECT_HANDLER, 3, {}, 0}}};
}

// The check returns one list of lines for each module, and an empty list means agreement. On a
// mismatch gtest prints the lines, which show where table and module differ.
TEST_F(OrchestratorTest, BothTypesRegisterAsTheirTablesSay) {
  EXPECT_EQ(Lines(), CheckRegisteredModule(126));
  EXPECT_EQ(Lines(), CheckRegisteredModule(125));
  (void)E;
}

// initialize_local publishes the node and builds three empty tables, one
// leader count per faction and the index that names nobody;
// initialize_external listens for the scene's deactivation.
TEST_F(OrchestratorTest, StartPublishesTheNodeBuildsThreeTablesAndListensForSceneDeactivation) {
  EXPECT_EQ(m_orchestrator, WorldLibCombatOrchestrator().Get());
  // One table for each of the factions 0, 1 and 2; the bounds in the other tests follow from this
  // size.
  EXPECT_EQ(3, Kit().Property<ScriptList<ScriptList<AiInfo>>>(m_orchestrator, "_lFactionTables").Size());
  const ScriptList<int32_t> leaders = Kit().Property<ScriptList<int32_t>>(m_orchestrator, "_LeaderPresent");
  ASSERT_EQ(3, leaders.Size());
  for (int32_t f = 0; f < 3; ++f) EXPECT_EQ(0, leaders[f].Get());
  const DbIndex invalid = Kit().Property<DbIndex>(m_orchestrator, "_InvalidIndex");
  EXPECT_EQ(-1, invalid.iFaction().Get());
  EXPECT_EQ(-1, invalid.iIndex().Get());
  // The blank record must point at nobody too: an index of 0 would name the first character of a
  // faction.
  EXPECT_EQ(-1, Kit().Property<AiInfo>(m_orchestrator, "_EmptyAiInfo").isAttacking().Get().iIndex().Get());
  EXPECT_NE(nullptr, Kit().GetTask(m_orchestrator));
  // Drops what SetUp may have logged, so that the comparison below sees the effect of
  // initialize_external alone.
  scenedoubles::Log().clear();
  Kit().SendValues(m_orchestrator, "initialize_external");
  // Event 3 is the same id that empties the tables in the scene deactivation test.
  EXPECT_EQ(Lines({"listen 3 orchestrator"}), scenedoubles::Log());
}

// The first free slot of the character's faction wins; freed slots are
// reused; registering twice and unregistering a stranger are ignored.
TEST_F(OrchestratorTest, RegistrationTakesTheFirstFreeSlotOfTheFaction) {
  const Actor hero = Character("hero", 0);
  const Actor e1 = Character("e1", 1);
  const Actor e2 = Character("e2", 1);
  const Actor e3 = Character("e3", 1);
  const Actor neutral = Character("neutral", 2);
  // e3 is left out on purpose: it first serves as the stranger and later takes a freed slot. Slots
  // count from 0 within each faction, so hero, e1 and neutral all get 0 and e2 gets 1.
  for (const Actor* a : {&hero, &e1, &e2, &neutral}) Register(*a);
  EXPECT_EQ(0, IndexOf(hero));
  EXPECT_EQ(0, IndexOf(e1));
  EXPECT_EQ(1, IndexOf(e2));
  EXPECT_EQ(0, IndexOf(neutral));
  // A second registration must not take another slot, so the faction still lists two characters.
  Register(e2);
  EXPECT_EQ(std::vector<Entity*>({e1.root, e2.root}), Faction(1));
  Unregister(e1);
  EXPECT_EQ(-1, IndexOf(e1));
  // By now e1 has index -1, and e3 never had a slot; neither call may disturb e2.
  Unregister(e1);
  Unregister(e3);
  EXPECT_EQ(-1, IndexOf(e3));
  // Slot 0 was freed by e1, so e3 moves in there, while e2 keeps slot 1. That is why e3 is listed
  // before e2 although it registered later; removal does not shift the other indices.
  Register(e3);
  EXPECT_EQ(0, IndexOf(e3));
  EXPECT_EQ(std::vector<Entity*>({e3.root, e2.root}), Faction(1));
  EXPECT_EQ(std::vector<Entity*>({hero.root}), Faction(0));
  EXPECT_EQ(std::vector<Entity*>({neutral.root}), Faction(2));
  // The tables cover 0 to 2, so 3 and -1 test both sides of the range: the list stays empty and
  // nothing fails.
  EXPECT_EQ(std::vector<Entity*>(), Faction(3));
  EXPECT_EQ(std::vector<Entity*>(), Faction(-1));
}

// A character without a brain, or with a faction outside the tables, is not
// registered.
TEST_F(OrchestratorTest, ACharacterOfNoFactionIsNotRegistered) {
  // Faction 5 lies beyond the three tables.
  const Actor stray = Character("stray", 5);
  Register(stray);
  EXPECT_EQ(-1, IndexOf(stray));
  const Actor brainless = Character("brainless", 0);
  // The brain held faction 0, but with the link cut the orchestrator cannot read it.
  SetEntity(brainless.root, "m_eAIBrain", nullptr);
  Register(brainless);
  EXPECT_EQ(-1, IndexOf(brainless));
  // Also shows that a missing brain is not treated as faction 0, which a default value could
  // cause.
  EXPECT_EQ(std::vector<Entity*>(), Faction(0));
}

// Callers that reuse a list get old and new entries together, so they must clear it themselves if
// they want the faction alone.
TEST_F(OrchestratorTest, GetFactionAppendsToWhatTheListHolds) {
  const Actor e1 = Character("e1", 1);
  Register(e1);
  ScriptFunctionLocal<ScriptList<EntityRef>> list;
  // An entity that belongs to no faction serves as the earlier content; it has to remain first.
  list.Get().PushBack(EntityRef(m_orchestrator));
  Kit().SendValues(m_orchestrator, "command_get_faction(integer,list(entity))", 1, list.Get());
  ASSERT_EQ(2, list.Get().Size());
  EXPECT_EQ(m_orchestrator, list.Get()[0].Get().Get());
  EXPECT_EQ(e1.root, list.Get()[1].Get().Get());
}

// Unregistering drops the character's own lock and every lock on it.
TEST_F(OrchestratorTest, UnregisteringDropsTheCharactersLockAndTheLocksOnIt) {
  const Actor hero = Character("hero", 0);
  const Actor e1 = Character("e1", 1);
  const Actor e2 = Character("e2", 1);
  for (const Actor* a : {&hero, &e1, &e2}) Register(*a);
  // The two locks put hero in both roles, as the target of e1 and as the attacker of e2, so one
  // removal tests both directions.
  ASSERT_TRUE(Lock(e1, hero));
  ASSERT_TRUE(Lock(hero, e2));
  Unregister(hero);
  // The lock is recorded in the orchestrator and mirrored on the attacker's perception; both have
  // to be cleared, or e1 would go on aiming at a character that has left.
  EXPECT_EQ(nullptr, TargetOf(e1));
  EXPECT_EQ(nullptr, PerceptionTarget(e1));
  // The other direction: e2's record must no longer list hero among those attacking it.
  EXPECT_EQ(0, Record(e2).isAttackedBy().Get().Size());
  EXPECT_EQ(std::vector<Entity*>(), Faction(0));
}

// After the scene-deactivated event every table is empty; other events
// change nothing; a character whose index names no slot any more registers
// afresh instead of being taken for registered.
TEST_F(OrchestratorTest, SceneDeactivationEmptiesTheTablesAndStaleIndicesRegisterAgain) {
  const Actor hero = Character("hero", 0);
  const Actor e1 = Character("e1", 1);
  Register(hero);
  Register(e1);
  const char* event = "command_game_event(integer,entity,integer,number,entity)";
  // Event 2 is delivered to the same handler and must leave the tables alone.
  Kit().SendValues(m_orchestrator, event, 2, EntityRef(), 0, 0.0f, EntityRef());
  EXPECT_EQ(std::vector<Entity*>({e1.root}), Faction(1));
  Kit().SendValues(m_orchestrator, event, 3, EntityRef(), 0, 0.0f, EntityRef());
  for (int32_t f = 0; f < 3; ++f) EXPECT_EQ(std::vector<Entity*>(), Faction(f));
  // The tables are emptied, not removed: the outer list keeps its three entries, so registration
  // can use them again.
  EXPECT_EQ(3, Kit().Property<ScriptList<ScriptList<AiInfo>>>(m_orchestrator, "_lFactionTables").Size());
  // The reset does not touch the characters, so e1 still carries index 0 although its table has no
  // such slot.
  EXPECT_EQ(0, IndexOf(e1));
  // Locking has to notice that the index leads to no record and refuse.
  EXPECT_FALSE(Lock(e1, hero));
  // An index of 0 alone must not count as registered. The slot it names is gone, so e1 is entered
  // again and gets slot 0.
  Register(e1);
  EXPECT_EQ(std::vector<Entity*>({e1.root}), Faction(1));
  EXPECT_EQ(0, IndexOf(e1));
}

// The parameters node pushes its values when triggered, or at its start when
// told to; the orchestrator copies another orchestrator's working values and
// takes nothing from a node of any other type.
TEST_F(OrchestratorTest, TheParametersNodePushesItsTuning) {
  Entity* parameters = m_kit->Make("CombatOrchestratorParameters", "parameters");
  // With m_tTrigFromStart unset the start pushes nothing, so the maximum remains 0.
  Kit().SendValues(parameters, "initialize_external");
  EXPECT_EQ(0, Kit().Property<int32_t>(m_orchestrator, "_iMaxNumberOfAttacks"));
  Kit().SetPropertyValue(parameters, "m_tTrigFromStart", true);
  Kit().SetPropertyValue(parameters, "m_tDebug", true);
  // Differs from the default of 0.2, which proves that the node's current value is pushed and not
  // its default.
  Kit().SetPropertyValue(parameters, "m_nAttackFrequency", 0.25f);
  Kit().SendValues(parameters, "initialize_external");
  EXPECT_TRUE(Kit().Property<bool>(m_orchestrator, "m_tDebug"));
  EXPECT_FLOAT_EQ(8.0f, Kit().Property<float>(m_orchestrator, "m_nEngagementDist"));
  EXPECT_FLOAT_EQ(2.0f, Kit().Property<float>(m_orchestrator, "_nAttackCoolDown"));
  EXPECT_EQ(3, Kit().Property<int32_t>(m_orchestrator, "_iMaxNumberOfAttacks"));
  EXPECT_FLOAT_EQ(0.25f, Kit().Property<float>(m_orchestrator, "_nAttackFrequency"));
  EXPECT_FLOAT_EQ(1.0f, Kit().Property<float>(m_orchestrator, "_nIdleTime"));
  // The parameters node has no such property, so the orchestrator keeps its own default of 6.
  EXPECT_EQ(6, Kit().Property<int32_t>(m_orchestrator, "m_iMax2ndaryRunners"));

  // A second orchestrator can be a source too; its working values carry the same names as those of
  // the receiver.
  Entity* other = m_kit->Make("CombatOrchestrator", "other orchestrator");
  Kit().SetPropertyValue(other, "_iMaxNumberOfAttacks", 5);
  Kit().SetPropertyValue(other, "m_nEngagementDist", 12.0f);
  Kit().SetPropertyValue(other, "_nIdleTime", 4.0f);
  Kit().SendValues(m_orchestrator, "command_set_parameters(entity)", EntityRef(other));
  EXPECT_EQ(5, Kit().Property<int32_t>(m_orchestrator, "_iMaxNumberOfAttacks"));
  EXPECT_FLOAT_EQ(12.0f, Kit().Property<float>(m_orchestrator, "m_nEngagementDist"));
  EXPECT_FLOAT_EQ(4.0f, Kit().Property<float>(m_orchestrator, "_nIdleTime"));
  // The push above had turned debug on; copying from a node where it is off turns it off again, so
  // false is copied as well.
  EXPECT_FALSE(Kit().Property<bool>(m_orchestrator, "m_tDebug"));
  const Actor stranger = Character("stranger", 0);
  // A node of another type and an empty reference are both ignored, which leaves the 5 from the
  // copy in place.
  Kit().SendValues(m_orchestrator, "command_set_parameters(entity)", EntityRef(stranger.root));
  Kit().SendValues(m_orchestrator, "command_set_parameters(entity)", EntityRef());
  EXPECT_EQ(5, Kit().Property<int32_t>(m_orchestrator, "_iMaxNumberOfAttacks"));
}

// Pausing keeps the maximum for the unpause; a second pause keeps it too;
// unpausing without a pause restores the last stored value.
TEST_F(OrchestratorTest, PauseAndUnpauseKeepTheMaximumInForceBeforeTheFirstPause) {
  // Pausing is the same as a maximum of 0: pause stores the maximum and sets it to 0, unpause puts
  // the stored value back.
  const auto max = [&] { return Kit().Property<int32_t>(m_orchestrator, "_iMaxNumberOfAttacks"); };
  const auto pausing = [&] { return AskTruth("command_is_pausing:truth", nullptr); };
  // Before any push the maximum is 0, so a new orchestrator already reports itself as pausing.
  EXPECT_TRUE(pausing());
  // Nothing has been stored yet, so the unpause restores 0 and does not invent a limit.
  Kit().SendValues(m_orchestrator, "command_unpause_attack");
  EXPECT_EQ(0, max());
  PushDefaults();
  EXPECT_FALSE(pausing());
  Kit().SendValues(m_orchestrator, "command_pause_attack");
  // Were the second pause to store the current maximum, it would overwrite the 3 with 0, and the
  // unpause would never allow attacks again.
  Kit().SendValues(m_orchestrator, "command_pause_attack");
  EXPECT_TRUE(pausing());
  Kit().SendValues(m_orchestrator, "command_unpause_attack");
  EXPECT_EQ(3, max());
  // The stored 3 outlives the first unpause, so a further one replaces the 2 set here.
  Kit().SetPropertyValue(m_orchestrator, "_iMaxNumberOfAttacks", 2);
  Kit().SendValues(m_orchestrator, "command_unpause_attack");
  EXPECT_EQ(3, max());
}

// Two leaders arriving switch the faction to its leader definition once;
// the base definition returns when the count reaches 0 again.
TEST_F(OrchestratorTest, LeadersSwitchTheFactionOnTheFirstArrivalAndTheLastDeparture) {
  const Actor e1 = Character("e1", 1);
  const Actor e2 = Character("e2", 1);
  const Actor hero = Character("hero", 0);
  for (const Actor* a : {&e1, &e2, &hero}) Register(*a);
  // Place-holders are passed over when the faction switches, so e2 must receive nothing although
  // it is registered in faction 1.
  SetFlag(e2.root, "m_tIsPlaceHolder", true);
  const char* toLeader = "command_switch_to_leader_def";
  const char* toBase = "command_switch_to_base_def";
  // Sends by hand because the fixture's Ask helpers pack entities, and this message takes an
  // integer. The faction goes to cell 1 and the reply comes back in cell 0.
  const auto present = [&](int32_t f) {
    ValueCell cells[4] = {};
    SetCellInt(cells + 1, f);
    Kit().Send(m_orchestrator, "command_leader_present(integer):truth", cells);
    return CellTraits<bool>::Read(cells);
  };
  EXPECT_FALSE(present(1));
  // The count goes from 0 to 1 to 2, and the switch is sent on the step from 0 to 1, so e1's
  // handler receives it once.
  Kit().SendValues(m_orchestrator, "command_register_leader(integer)", 1);
  Kit().SendValues(m_orchestrator, "command_register_leader(integer)", 1);
  EXPECT_EQ(1, Received(e1.handler, toLeader));
  EXPECT_EQ(0, Received(e2.handler, toLeader));
  EXPECT_EQ(0, Received(hero.handler, toLeader));
  // The count falls from 2 to 1: a leader is still present, so the base definition must not return
  // yet.
  Kit().SendValues(m_orchestrator, "command_unregister_leader(integer)", 1);
  EXPECT_EQ(0, Received(e1.handler, toBase));
  EXPECT_TRUE(present(1));
  EXPECT_FALSE(present(0));
  Kit().SendValues(m_orchestrator, "command_unregister_leader(integer)", 1);
  EXPECT_EQ(1, Received(e1.handler, toBase));
  EXPECT_FALSE(present(1));
  // Faction 7 has no counter, so the arrival is dropped; asking about 7 or -1 answers false.
  Kit().SendValues(m_orchestrator, "command_register_leader(integer)", 7);
  EXPECT_FALSE(present(7));
  EXPECT_FALSE(present(-1));
}

// Known enemies count only at nearly the same height.
TEST_F(OrchestratorTest, KnownEnemiesCountOnlyAtNearlyTheSameHeight) {
  const Actor hero = Character("hero", 0);
  const Actor enemy = Character("enemy", 1);
  // The accepted range is from 0 up to, but not including, 1.5: 0 and 1.49 pass while 1.5 fails. A
  // difference of -1 fails even with an enemy in the list, and 0.5 without an enemy fails too, so
  // both conditions are needed.
  const struct {
    float heightDiff;
    bool known;
    bool expected;
  } cases[] = {{-1.0f, true, false}, {0.5f, false, false}, {0.0f, true, true}, {1.49f, true, true}, {1.5f, true, false}, {2.0f, true, false}};
  for (const auto& c : cases) {
    // Adds the case's values to a failure message, since the expectations share one line in the
    // loop.
    SCOPED_TRACE(testing::Message() << "height difference " << c.heightDiff << " known " << c.known);
    // Written out in full because the fixture's Cell helper is private to its own source file.
    PropertyRef<float>(hero.perception, perception::kClosestEnemyHeightDiff.GetModule(), perception::kClosestEnemyHeightDiff.GetIndex()) =
        c.heightDiff;
    SetKnownEnemies(hero, c.known ? std::vector<const Actor*>{&enemy} : std::vector<const Actor*>{});
    EXPECT_EQ(c.expected, AskTruth("command_has_known_enemies(entity):truth", hero.root));
  }
  // The perception is reached through the behaviour handler, so without one the enemy just set
  // cannot be found and the answer is false.
  SetEntity(hero.root, "m_eBehaviorHandler", nullptr);
  EXPECT_FALSE(AskTruth("command_has_known_enemies(entity):truth", hero.root));
}

// In combat: an aggressive enemy, anyone with known enemies near its height,
// anyone whose damage animation plays; nobody without a behaviour handler.
TEST_F(OrchestratorTest, InCombatByMindKnownEnemiesOrADamageAnimation) {
  // Neither character is registered: the query reads the nodes themselves and needs no slot in the
  // tables.
  const Actor enemy = Character("enemy", 1);
  const Actor hero = Character("hero", 0);
  const char* inCombat = "command_is_in_combat(entity):truth";
  EXPECT_FALSE(AskTruth(inCombat, enemy.root));
  Kit().SetPropertyValue(enemy.root, "m_iStateOfMind", 1);
  EXPECT_TRUE(AskTruth(inCombat, enemy.root));
  // The same state of mind does not count for faction 0, so the hero needs one of the other two
  // reasons.
  Kit().SetPropertyValue(hero.root, "m_iStateOfMind", 1);
  EXPECT_FALSE(AskTruth(inCombat, hero.root));
  // The animation is found by going from the root to its logic node and on to the current state,
  // so both links are set before the type is tried.
  Entity* logic = m_kit->Make("TestLogic", "logic");
  Entity* state = m_kit->Make("TestAnimState", "state");
  SetEntity(hero.root, "m_eLogic", logic);
  SetEntity(logic, "m_eCurAnimState", state);
  // 10 is the neighbour of the damage type 11 and must not count, which rules out a loose
  // comparison.
  Kit().SetPropertyValue(state, "m_ianimationtype", 10);
  EXPECT_FALSE(AskTruth(inCombat, hero.root));
  Kit().SetPropertyValue(state, "m_ianimationtype", 11);
  EXPECT_TRUE(AskTruth(inCombat, hero.root));
  // Takes the animation away as a reason, so that the next true answer rests on the known enemy
  // alone.
  Kit().SetPropertyValue(state, "m_ianimationtype", 0);
  // 0.2 lies within the accepted height range from 0 to below 1.5.
  PropertyRef<float>(hero.perception, perception::kClosestEnemyHeightDiff.GetModule(), perception::kClosestEnemyHeightDiff.GetIndex()) = 0.2f;
  SetKnownEnemies(hero, {&enemy});
  EXPECT_TRUE(AskTruth(inCombat, hero.root));
  // The enemy's state of mind is still 1, which gave true before; the missing handler outweighs
  // it.
  SetEntity(enemy.root, "m_eBehaviorHandler", nullptr);
  EXPECT_FALSE(AskTruth(inCombat, enemy.root));
}

// The debug view lists each faction and each hero's attacks.
TEST_F(OrchestratorTest, TheDebugViewListsFactionsAndTheHeroesAttacks) {
  const Actor hero = Character("hero", 0);
  const Actor e1 = Character("e1", 1);
  Register(hero);
  Register(e1);
  // The lock has to come first, as it ties e1's request to the hero. No parameters are pushed, so
  // the maximum is 0 and the request appears as waiting, not as a current attack.
  ASSERT_TRUE(Lock(e1, hero));
  RequestAttack(e1, Behavior("b1"));
  Entity* box = m_kit->MakeNode("TextBox", "box");
  // Stops the test here if the node type is not available, before the box is used.
  ASSERT_NE(nullptr, box);
  Kit().SendValues(m_orchestrator, "command_fill_debug_view(entity,integer)", EntityRef(box), 0);
  // The whole text is compared, so spelling, spaces and line breaks must match exactly, down to
  // the space before the last line break. The enemy line counts 1 for e1's lock on the hero, and
  // the hero's own line shows 1 waiting attack and 0 current ones.
  EXPECT_EQ(
      "Combat Orchestrator\n-------------------\n#AI [#Target - #In Combat]\n"
      "ALLYFACTION: 1 [Is Att: 0 - OnGoingHit: 0]\nENEMYFACTION: 1 [Is Att: 1 - OnGoingHit: 0]\n"
      "NEUTRALFACTION: 0 [Is Att: 0 - OnGoingHit: 0]\n-------------------\n"
      "hero: CurretnAtt:0 - WaitingToAtt:1 - Combos:0 \n",
      Kit().TextProperty(box, "text"));
}

}  // namespace
}  // namespace combatorchestratortest
