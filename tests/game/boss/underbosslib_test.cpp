// The boss library (UnderbossLib 28) and the boss definition (UnderbossDef
// 358): their registration against the full tables, the boss's target rules
// on written characters with a written behaviour handler and perception
// (the combat orchestrator the kit's recording double), and the
// definition's editor hook and queries.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/boss/underbosslib_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/enemyai/aidefexpectations.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/registrationcheck.h"

namespace underbosslibtest {

using Lines = std::vector<std::string>;

// --- Registration.

std::vector<ExpectedProperty> UnderbossDefProperties() {
  // The base definition gives the first 19 rows and the 67 below follow, 86 together. The
  // registration test relies on these positions: 23 is 19 + 4, the counter share; 39 is 19 + 20,
  // the engagement distance; 69 is 19 + 50, the hang-back health. A row put in before one of them
  // moves its index, and the total has to change with it.
  std::vector<ExpectedProperty> properties = aidefexpectations::AiDefProperties();
  // A row gives name, type, default text, descriptor and a number. A null default text is a
  // statement of its own, not a shorthand for zero: writing "2.0" in place of the null of the
  // engagement distance has to show up as a difference. Captions are kept character for character,
  // with their leading blanks and the doubled percent sign.
  const std::vector<ExpectedProperty> own = {
      {"m_nProbOfComboAtt", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Combo Att|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nProbOfFastAtt", "number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Prob of Fast Att|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nProbOfSlowAtt", "number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Prob of Slow Att|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nprobofreactatt", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of React to Att|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nprobofcounteratt", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=   Prob of Counter Att|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nprobofdodge", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=   Prob of Dodge|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nprobofblock", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=   Prob of Block|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nProbBlockThrow", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob block throw|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nProbDodgeThrow", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob dodge throw|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nTargetLockTime", "number", "0.000000", "control=slider|min=0.0|max=300.0|caption=Target Lock Time|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nCombatInfluenceSphere", "number", "3.000000", "control=slider|min=0.0|max=100.0|caption=Combat Influence Sphere|category=General Parameters|subcategory=Combat Zones", 3},
      {"m_iStartPhase", "integer", nullptr, "control=autodropdown|items=UNDERBOSS_PHASES|category=General Parameters|caption=Start phase", 3},
      {"m_tAutoCompletePhases", "truth", nullptr, "control=truth|caption=Auto Complete Phases|category=General Parameters", 3},
      {"m_nDistanceWhenSurrounded", "number", nullptr, "control=slider|min=0.0|max=30.0|caption=Distance when surrounded|category=State Specific Parameters|subcategory=Fleeing", 3},
      {"m_nMinDistWhenFleeing", "number", "10.000000", "control=slider|min=0.0|max=30.0|caption=Min Dist When Fleeing|category=State Specific Parameters|subcategory=Fleeing", 3},
      {"m_nMaxDistWhenFleeing", "number", "15.000000", "control=slider|min=0.0|max=30.0|caption=Max Dist When Fleeing|category=State Specific Parameters|subcategory=Fleeing", 3},
      {"m_nMinDistVertical", "number", "5.000000", "control=slider|min=0.0|max=30.0|caption=Min Dist Vertical|category=State Specific Parameters|subcategory=Fleeing", 3},
      {"m_iCircularFleePoints", "integer", "2", "control=slider|min=0|max=5|caption=Circular Flee Points|category=State Specific Parameters|subcategory=Fleeing", 3},
      {"m_iMaxTauntIndex", "integer", "100", "control=slider|min=0|max=100|caption=Max Taunt Index|category=State Specific Parameters|subcategory=Fleeing", 3},
      {"m_nPhase1HealthFraction", "number", "0.100000", "control=slider|min=0.0|max=1.0|caption=Health fraction (next phase criteria)|category=State Specific Parameters|subcategory=Phase1", 3},
      {"m_nEnemyEngagementDist", "number", nullptr, "control=slider|min=0.0|max=1.0|caption=Enemy engagement dist|category=State Specific Parameters|subcategory=Phase1", 3},
      {"m_nPhase2HealthFraction", "number", "0.600000", "control=slider|min=0.0|max=1.0|caption=Health fraction (next phase criteria)|category=State Specific Parameters|subcategory=Phase2", 3},
      {"m_nPhase3HealthFraction", "number", "0.100000", "control=slider|min=0.0|max=1.0|caption=Health fraction (next phase criteria)|category=State Specific Parameters|subcategory=Phase3", 3},
      {"m_iFlamerDamage", "number", "1.000000", "control=slider|min=0.0|max=1000.0|caption=Flamer Damage|category=State Specific Parameters|subcategory=Phase4", 3},
      {"m_iStepsInPhase4", "integer", "4", "control=slider|min=1|max=6|caption=Steps in phase 4|category=State Specific Parameters|subcategory=Phase4", 3},
      {"m_ecomboattack1", "Entity", nullptr, "control=entityref|caption=Combo 1|category=Combo Attacks", 3},
      {"m_ifreqofcomboattack1", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 1|category=Combo Attacks", 3},
      {"m_ecomboattack2", "Entity", nullptr, "control=entityref|caption=Combo 2|category=Combo Attacks", 3},
      {"m_ifreqofcomboattack2", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 2|category=Combo Attacks", 3},
      {"m_ecomboattack3", "Entity", nullptr, "control=entityref|caption=Combo 3|category=Combo Attacks", 3},
      {"m_ifreqofcomboattack3", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 3|category=Combo Attacks", 3},
      {"m_ecomboattack4", "Entity", nullptr, "control=entityref|caption=Combo 4|category=Combo Attacks", 3},
      {"m_ifreqofcomboattack4", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 4|category=Combo Attacks", 3},
      {"m_ecomboattack5", "Entity", nullptr, "control=entityref|caption=Combo 5|category=Combo Attacks", 3},
      {"m_ifreqofcomboattack5", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 5|category=Combo Attacks", 3},
      {"m_ecomboattack6", "Entity", nullptr, "control=entityref|caption=Combo 6|category=Combo Attacks", 3},
      {"m_ifreqofcomboattack6", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 6|category=Combo Attacks", 3},
      {"m_ecomboattack7", "Entity", nullptr, "control=entityref|caption=Combo 7|category=Combo Attacks", 3},
      {"m_ifreqofcomboattack7", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 7|category=Combo Attacks", 3},
      {"m_ecomboattack8", "Entity", nullptr, "control=entityref|caption=Combo 8|category=Combo Attacks", 3},
      {"m_ifreqofcomboattack8", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 8|category=Combo Attacks", 3},
      {"m_ecomboattack9", "Entity", nullptr, "control=entityref|caption=Combo 9|category=Combo Attacks", 3},
      {"m_ifreqofcomboattack9", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 9|category=Combo Attacks", 3},
      {"m_tHasHangback", "truth", "true", "control=truth|caption=Has Hangback|category=State Specific Parameters|subcategory=General", 3},
      {"m_tIsLeader", "truth", "false", "control=truth|caption=Is Leader|category=State Specific Parameters|subcategory=General", 3},
      {"m_nchasedist", "number", nullptr, "control=slider|min=0.2|max=10.0|caption=Distance|category=State Specific Parameters|subcategory=Chase", 3},
      {"m_nAllowedSpeedChange", "number", nullptr, "control=slider|min=0.01|max=1.0|caption=Allowed Speed Change|category=State Specific Parameters|subcategory=Chase", 3},
      {"m_nMaxWaitToSideStep", "number", "5.000000", "control=slider|min=0.2|max=10.0|caption=Wait to Side Step (max)|category=State Specific Parameters|subcategory=Circle Target", 3},
      {"m_nMinWaitToSideStep", "number", "1.000000", "control=slider|min=0.2|max=10.0|caption=Wait to Side Step (min)|category=State Specific Parameters|subcategory=Circle Target", 3},
      {"m_nSideStepTime", "number", "2.000000", "control=slider|min=0.0001|max=10.0|caption=Side Step Time|category=State Specific Parameters|subcategory=Circle Target", 3},
      {"m_nhangbackhealthprocent", "number", "20.000000", "control=slider|min=0.0|max=100.0|caption=Health %% to Hang Back|category=State Specific Parameters|subcategory=Hang Back", 3},
      {"m_nHangBackTimeMin", "number", "5.000000", "control=slider|min=0.0|max=100.0|caption=Hang Back Time min|category=State Specific Parameters|subcategory=Hang Back", 3},
      {"m_nHangBackTimeMax", "number", "15.000000", "control=slider|min=0.0|max=100.0|caption=Hang Back Time max|category=State Specific Parameters|subcategory=Hang Back", 3},
      {"m_nHangBackDistMax", "number", "10.000000", "control=slider|min=0.1|max=20.0|caption=Hang Back Dist (max)|category=State Specific Parameters|subcategory=Hang Back", 3},
      {"m_nHangBackDist", "number", "6.000000", "control=slider|min=0.1|max=20.0|caption=Hang Back Dist|category=State Specific Parameters|subcategory=Hang Back", 3},
      {"m_nHangBackIfAlone", "truth", "false", "control=truth|caption=Hang Back if Alone on target|category=State Specific Parameters|subcategory=Hang Back", 3},
      {"m_sHangbackIfAlliesPresent", "string", "2", "control=string|caption=Hangback if # allies presnt|category=State Specific Parameters|subcategory=Leader Behavior and Orders", 3},
      {"_tmodifydamagemodifier", "truth", "false", "control=truth|caption=Modify Damage Modifier|category=General Parameters|subcategory=Combat Parameters", 0},
      {"_ndamagemodifier", "number", "0.000000", "control=slider|min=0.0|max=20.0|caption=Damage modifier|category=General Parameters|subcategory=Combat Parameters", 0},
      {"_nPrevProbOfFastAtt", "number", "-1.000000", nullptr, 0},
      {"_nPrevProbOfSlowAtt", "number", "-1.000000", nullptr, 0},
      {"_nPrevProbOfCounterAtt", "number", "-1.000000", nullptr, 0},
      {"_nPrevProbOfDodge", "number", "-1.000000", nullptr, 0},
      {"_nPrevProbOfBlock", "number", "-1.000000", nullptr, 0},
      {"_nEpsilon", "number", "0.001000", nullptr, 0},
      {"_eLeaderDef", "Entity", nullptr, nullptr, 0},
      {"_eBaseDef", "Entity", nullptr, nullptr, 0},
  };
  properties.insert(properties.end(), own.begin(), own.end());
  return properties;
}

// Builds the member table in layers: the base rows, the owner stamped on them, the rows this
// definition takes over, then its own rows. The overridden rows are picked by position, so the
// order in which the base table lists its members matters here.
std::vector<ExpectedMember> UnderbossDefMembers() {
  const int def = 358, aiDef = 129;
  std::vector<ExpectedMember> members = aidefexpectations::AiDefMembers();
  // The blanket stamp has to come before the loop that gives four rows back to module 358; the
  // other way round it would overwrite them with 129.
  for (ExpectedMember& m : members) m.ownerModule = aiDef;
  members[0].params = {"i:integer"};
  // These four inherited rows are answered by the definition itself, so their place in the table
  // stays that of the base while the owner becomes 358. Row 0 also has its parameter list replaced
  // above.
  for (int own : {0, 7, 8, 9}) members[own].ownerModule = def;
  // These rows name their owner themselves, since they are appended after the stamping loop and
  // would otherwise keep whatever owner the row type starts with.
  const std::vector<ExpectedMember> own = {
      {"command_get_hang_back_time:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0, def},
      {"JustifyHealth", EXPECT_FUNCTION, 1, {}, -1, 0, def},
      {"JustifyHangBack", EXPECT_FUNCTION, 1, {}, -1, 0, def},
      {"JustifyAttackReaction", EXPECT_FUNCTION, 1, {}, -1, 0, def},
      {"JustifyProbAttack", EXPECT_FUNCTION, 1, {}, -1, 0, def},
      {"JustifyTimeBetweenSideStep", EXPECT_FUNCTION, 1, {}, -1, 0, def},
      {"JustifyZones", EXPECT_FUNCTION, 1, {}, -1, 0, def},
      {"JustifyDamageModifier", EXPECT_FUNCTION, 1, {}, -1, 0, def},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0, def},
      {"FilterComboEntity", EXPECT_FUNCTION, 1, {"propInst:PropertyInstance"}, -1, 0, def},
  };
  members.insert(members.end(), own.begin(), own.end());
  return members;
}

// Registered under the module number, which is what CheckRegisteredModule(358) is given to find
// the table. The base is AiDef, which is why both lists start from the inherited rows.
REGISTRATION_TABLE(358) { return {{"UnderbossDef", 358, "Node", "AiDef", false, false}, UnderbossDefProperties(), UnderbossDefMembers()}; }

REGISTRATION_TABLE(28) {
  // The library has no base module, so unlike the definition's table this one is complete as
  // written. Three of its four properties carry no default or a plain one, but the check interval
  // of 6 is what the timing tests count with: a check at 10 sets the next one to 16.
  return {{"UnderbossLib", 28, "Node", nullptr, true, false},
          {{"m_tFlamerActive", "truth", "false", nullptr, 3, 0x7bdc0c06u},
           {"m_eFlamerPlatform", "Entity", nullptr, nullptr, 3, 0xffa7ad85u},
           {"m_nNextTargetCheckTime", "number", nullptr, nullptr, 3, 0x5777e166u},
           {"m_nTargetCheckInterval", "number", "6.000000", nullptr, 3, 0xaf754934u}},
          {{"HandleTarget", EXPECT_FUNCTION, 3, {"eCharacterRoot:Entity", "<return>:Entity"}},
           {"ShouldGetNewTarget", EXPECT_FUNCTION, 3, {"eCharacterRoot:Entity", "eTarget:Entity", "<return>:truth"}},
           {"IsTargetValid", EXPECT_FUNCTION, 3, {"eTarget:Entity", "<return>:truth"}},
           {"GetAttackTargetOfEnemy", EXPECT_FUNCTION, 3, {"eEnemy:Entity", "<return>:Entity"}},
           {"StopAttacker", EXPECT_FUNCTION, 3, {"eCharacterRoot:Entity", "eAttacker:Entity", "iPose:integer"}},
           {"_root", EXPECT_ROOT, 3, {}}}};
}

// A character stand-in: it keeps the last hit record it took, and answers
// that it is in its attack state, with its attack target.
struct BossDamageProbe : ScriptModule<BossDamageProbe> {};
// The probe stands where the library expects a character, so these two properties carry the names
// that the tests also set on such a character. The attack target put in here is the entity
// HandleTarget has to give back.
const BossDamageProbe::Property<EntityRef> kBossProbeAttackTarget{"m_eAttackTarget:entity", nullptr, nullptr, 3};
const BossDamageProbe::Property<EntityRef> kBossProbeHandler{"m_eBehaviorHandler:entity", nullptr, nullptr, 3};
constexpr ScriptMessage<bool()> kBossProbeInAttackState{"command_is_in_attack_state:truth"};
// The starting values are ones a stop record must not contain: -1 for the numbers and true for the
// rage flag. A later 0 or false therefore proves that the field was read from a delivered record
// and was not just left alone.
struct BossDamageTaken {
  std::string inflictor;
  int32_t pose = -1;
  float damage = -1.0f, stun = -1.0f, pushTime = -1.0f;
  bool rage = true;
  int count = 0;
};
// One record shared by the whole process, because the script handler that fills it has no way to
// reach the test fixture. It outlives a single test, so the fixture's SetUp has to reset it.
BossDamageTaken& LastBossDamage() {
  static BossDamageTaken taken;
  return taken;
}
constexpr ScriptMessage<bool(CharacterDamageStruct)> kBossProbeGiveDamage{"command_give_damage(damStruct:CharacterDamageStruct):truth"};
// Root block of the probe: its body does nothing but stay alive, and the two handlers do the work,
// one recording a hit and the other reporting an attack in progress.
struct BossDamageProbeRoot : BossDamageProbe::Block<BossDamageProbeRoot> {
  // The wait sits in an endless loop so that a resumed body goes back to waiting and does not run
  // on to its end.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Copies the record field by field into plain values which the test can read once the call is
  // over. A record without an inflictor gives an empty name where a direct GetName would go
  // through a null pointer. The counter tells one delivery from none or from several, and the
  // reply is true whatever the record holds.
  void OnGiveDamage(ScriptReply<bool> out, CharacterDamageStruct d) {
    BossDamageTaken& t = LastBossDamage();
    const EntityRef inflictor = d.eInflictor();
    t.inflictor = inflictor.Get() ? inflictor.Get()->GetName() : "";
    t.pose = d.iDamagePos();
    t.damage = d.nDamage();
    t.stun = d.nStunDuration();
    t.pushTime = d.nPushBackTime();
    t.rage = d.tRageDamage();
    ++t.count;
    out = true;
  }
  // Answers true without looking at any state. This puts HandleTarget on the path that returns the
  // attack target before the perception is asked.
  void OnInAttackState(ScriptReply<bool> out) { out = true; }
};
// Binds the handlers to their messages. The index comes from the caller, so the module takes
// whatever slot the kit overrides with it; a handler left out of this list would not be reached by
// its message.
Script* RegisterBossDamageProbe(int index) {
  return RegisterScriptModule<BossDamageProbe>(ScriptModuleHeader("BossDamageProbe", index).Base("Node"),
                                               {RootBlock<BossDamageProbeRoot>(), On<&BossDamageProbeRoot::OnGiveDamage>(kBossProbeGiveDamage),
                                                On<&BossDamageProbeRoot::OnInAttackState>(kBossProbeInAttackState)});
}
// The slot the probe occupies in this fixture's worlds. Whatever module normally holds that number
// is replaced there, so a test of this fixture cannot use both.
const int kBossDamageProbeIndex = 295;

// A boss at the origin with two possible targets: A 8 m away and B 3 m away. With the engagement
// distance of 5 set below, B counts as near and A does not, and most timing and switching tests
// build on that. Tests fill the perception with Known, move the clock with GameTime and then ask
// the library through HandleTarget or ShouldSwitch.
class UnderbossLibTest : public EnemyAIFixture {
protected:
  void SetUp() override {
    // Must happen before each test because the record is a static: a count left from an earlier
    // test would make the check for exactly one delivery fail.
    LastBossDamage() = BossDamageTaken();
    // The override is made in the callback that receives the kit, so the probe module is in place
    // before a test makes its first BossDamageProbe.
    ASSERT_TRUE(StartWorld([](GameModuleKit& kit) { kit.OverrideModule(kBossDamageProbeIndex, &RegisterBossDamageProbe); }));
    m_lib = m_kit->Library(28);
    m_orchestrator = m_kit->Make("CombatOrchestrator", "orchestrator");
    // The library's lock command ends up at this recording double, and the name given to it is the
    // prefix of the logged line, as in "orchestrator: command_lock_target(boss,B)". Renaming it
    // changes the expected text.
    Set(m_kit->Library(24), "g_eCombatOrchestrator", m_orchestrator);
    m_def = m_kit->Make("UnderbossDef", "boss def");
    // The definition has no default for this distance, so it has to be set before any near-enemy
    // check can mean something.
    Set(m_def, "m_nEnemyEngagementDist", 5.0f);
    m_handler = MakeHandler("handler");
    MakePerception(m_handler);
    Set(m_handler, "m_eAIDef", m_def);
    // The boss gets the handler that already carries the perception and the definition. A and B
    // are made without one: to the library they are targets, not characters that decide.
    m_boss = MakeCharacter("boss", Vector(0.0f, 0.0f, 0.0f), m_handler, "boss brain");
    m_a = MakeCharacter("A", Vector(0.0f, 0.0f, 8.0f), nullptr, "A brain");
    m_b = MakeCharacter("B", Vector(3.0f, 0.0f, 0.0f), nullptr, "B brain");
    ASSERT_TRUE(m_lib && m_def && m_boss && m_a && m_b);
  }
  // Replaces the perception's enemy list with the given entities in the given order, and the order
  // matters to the test that expects the first other enemy. The list object refers to the
  // property's own storage, so resizing and writing through it changes the perception with no
  // value set back. An empty argument clears the list.
  void Known(std::initializer_list<Entity*> enemies) {
    const ScriptList<EnemyStruct> known = Kit().Property<ScriptList<EnemyStruct>>(m_perception, "m_KnownEnemyStructList");
    known.Resize(0);
    for (Entity* e : enemies) {
      // The old size is the index of the new element: with one entry present, at is 1, the list
      // grows to 2 and element 1 is filled.
      const int32_t at = known.Size();
      known.Resize(at + 1);
      known[at]->eCharacterRoot() = EntityRef(e);
    }
  }
  // Writes the game clock straight into the world library without stepping frames, so a test can
  // jump from 15.9 to 16 and nothing else in the world moves meanwhile.
  void GameTime(float t) { WorldLibVariable(worldlib::kGameTimeSinceStart) = t; }
  // Unwraps the returned reference to a plain pointer, so that a result of no target can be
  // compared with nullptr.
  Entity* HandleTarget() { return Kit().CallFunctionFor<EntityRef>(m_lib, "HandleTarget", EntityRef(m_boss)).Get(); }
  // The target to judge is passed in and need not be the one the perception holds, which is why
  // the timing tests below call this without Target first.
  bool ShouldSwitch(Entity* target) {
    return Kit().CallFunctionFor<bool>(m_lib, "ShouldGetNewTarget", EntityRef(m_boss), EntityRef(target));
  }
  bool Valid(Entity* target) { return Kit().CallFunctionFor<bool>(m_lib, "IsTargetValid", EntityRef(target)); }
  // The log keeps growing through a test, so a test that wants the locks of its latest step has to
  // clear it first.
  Lines Locks() { return LogContaining("command_lock_target"); }
  // Reaches a library property through its declaration, by module and index and with its declared
  // type. The result can be read or assigned, as with the check interval in the timing test.
  template <typename T>
  PropertyRef<T> Lib(const UnderbossLib::Property<T>& decl) {
    return PropertyRef<T>(m_lib, decl.GetModule(), decl.GetIndex());
  }
  float NextCheck() { return Lib(underbosslib::kNextTargetCheckTime).Get(); }

  Entity* m_lib = nullptr;
  Entity* m_orchestrator = nullptr;
  Entity* m_def = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_boss = nullptr;
  Entity* m_a = nullptr;
  Entity* m_b = nullptr;
};

TEST_F(UnderbossLibTest, TheLibraryAndTheDefinitionRegisterAsTheirTables) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(28));
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(358));
  const std::vector<ExpectedProperty> properties = UnderbossDefProperties();
  // Pins the length first: the fixed indices used below are only in range, and only point at the
  // intended rows, while the table has its 86 entries.
  ASSERT_EQ(86u, properties.size());
  EXPECT_EQ(std::string("m_iaitype"), properties[0].name);
  EXPECT_EQ(std::string("control=slider|min=0.0|max=1.0|caption=   Prob of Counter Att|category=General Parameters|subcategory=Combat Parameters"),
            properties[23].descriptor);
  EXPECT_NE(std::string::npos, std::string(properties[69].descriptor).find("caption=Health %% to Hang Back"));
  // A seeded difference in a boss property is named.
  std::vector<ExpectedProperty> seeded = properties;
  // The counter-proof for the comparison: row 39 has no default in the real table, so this copy
  // must be reported, and by name. Without it an empty difference list could also come from a
  // check that compares nothing.
  seeded[39].defaultText = "2.0";
  const std::vector<std::string> differences =
      CheckRegistration(GetScriptByModuleIndex(358), {"UnderbossDef", 358, "Node", "AiDef", false, false}, seeded);
  // Has to be an ASSERT, since the next line reads differences[0], which does not exist in an
  // empty list.
  ASSERT_FALSE(differences.empty());
  EXPECT_NE(std::string::npos, differences[0].find("m_nEnemyEngagementDist")) << differences[0];
}

// Each case spoils one condition on a fresh character that was valid a moment before, so a failing
// case points at a single rule. A null target is invalid too and must not be dereferenced.
TEST_F(UnderbossLibTest, ATargetIsValidOnlyWhenSetInPlayAliveAndActive) {
  EXPECT_TRUE(Valid(m_a));
  EXPECT_FALSE(Valid(nullptr));
  struct Case {
    const char* what;
    std::function<void(Entity*)> spoil;
  };
  const Case cases[] = {
      {"removed", [&](Entity* e) { Set(e, "m_tIsPlaceHolder", true); }},
      {"health 0", [&](Entity* e) { Set(e, "m_nHealth", 0.0f); }},
      {"inactive", [&](Entity* e) { CastToNodeClass(e)->SetEnabled(false); }},
      {"flag bit 0 clear", [&](Entity* e) { CastToNodeClass(e)->SetNodeFlag(1u, false); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new character per case, named victim 0 to victim 3, so that an earlier spoiling such as
    // the cleared health cannot make a later case pass.
    Entity* e = MakeCharacter(std::string("victim ") + std::to_string(n++), Vector(1.0f, 0.0f, 1.0f), nullptr, "victim brain");
    ASSERT_TRUE(Valid(e)) << c.what;
    c.spoil(e);
    EXPECT_FALSE(Valid(e)) << c.what;
  }
}

// The perception is set against the expected answer: it holds A as target and knows both enemies,
// yet the result must be B, the attack target.
TEST_F(UnderbossLibTest, AnAttackingBossKeepsItsAttackTargetWhateverThePerceptionHolds) {
  // A boss in its attack state (a stand-in that says so) with the handler.
  Entity* attacking = m_kit->Make("BossDamageProbe", "attacking boss");
  ASSERT_TRUE(attacking);
  Set(attacking, "m_eAttackTarget", m_b);
  Set(attacking, "m_eBehaviorHandler", m_handler);
  Target(m_a);
  Known({m_a, m_b});
  EXPECT_EQ(m_b, Kit().CallFunctionFor<EntityRef>(m_lib, "HandleTarget", EntityRef(attacking)).Get());
  EXPECT_EQ(Lines(), Locks());
  // The check time still at 0 shows that the answer came before the near-enemy check, which would
  // have moved it to the clock plus the interval.
  EXPECT_EQ(0.0f, NextCheck());
}

TEST_F(UnderbossLibTest, AnInvalidTargetIsLeftForTheFirstOtherEnemyAndTheLockGoesOutOnlyOnAChange) {
  // Invalid (dead) current target: the first other listed enemy, locked.
  Target(m_a);
  Known({m_a, m_b});
  // A is killed after it was made the target, so the perception still holds it while the library
  // finds it invalid.
  Set(m_a, "m_nHealth", 0.0f);
  GameTime(1.0f);
  EXPECT_EQ(m_b, HandleTarget());
  EXPECT_EQ((Lines{"orchestrator: command_lock_target(boss,B)"}), Locks());
  // Leaving an invalid target also restarts the shared interval: clock 1 plus 6 gives 7.
  EXPECT_FLOAT_EQ(7.0f, NextCheck());
  // No target at all and nobody else listed: it stays none, no lock.
  characterrootdoubles::Log().clear();
  Target(nullptr);
  Known({});
  EXPECT_EQ(nullptr, HandleTarget());
  EXPECT_EQ(Lines(), Locks());
  // A valid target the perception already holds, nothing near: kept, no lock.
  Target(m_a);
  Set(m_a, "m_nHealth", 100.0f);
  Known({m_a});
  // Far beyond the check time of 7, so the interval cannot be the reason for keeping A. What keeps
  // it is that the one known enemy, A itself, stands 8 m off and outside the distance of 5.
  GameTime(100.0f);
  EXPECT_EQ(m_a, HandleTarget());
  EXPECT_EQ(Lines(), Locks());
}

TEST_F(UnderbossLibTest, ANearEnemyTurnsTheBossAtMostOncePerIntervalOfTheSharedLibraryClock) {
  Known({m_a, m_b});  // B stands 3 m off, inside the engagement distance 5
  GameTime(10.0f);
  EXPECT_TRUE(ShouldSwitch(m_a));
  // Clock 10 plus the interval of 6. A check that says yes sets this time.
  EXPECT_FLOAT_EQ(16.0f, NextCheck());
  GameTime(15.9f);
  EXPECT_FALSE(ShouldSwitch(m_a)) << "a second check inside 6 s";
  GameTime(16.0f);
  EXPECT_FALSE(ShouldSwitch(m_a)) << "the check time must be strictly passed";
  // The check time is the library's: another boss's call moves it for all.
  GameTime(16.5f);
  Lib(underbosslib::kTargetCheckInterval) = 2.0f;
  // True at 16.5 also shows that the two refused calls left the check time at 16. Had the one at
  // 15.9 restarted the interval, the next check would have been due at 21.9.
  EXPECT_TRUE(ShouldSwitch(m_a));
  // The changed interval is used at once: 16.5 + 2 = 18.5.
  EXPECT_FLOAT_EQ(18.5f, NextCheck());
  // An enemy exactly at the engagement distance does not count.
  Set(m_b, "worldPos", Vector(5.0f, 0.0f, 0.0f));
  // Past 18.5, so the check is due and the distance alone decides: 5 is not less than 5.
  GameTime(30.0f);
  EXPECT_FALSE(ShouldSwitch(m_a));
  Set(m_b, "worldPos", Vector(4.99f, 0.0f, 0.0f));
  // Far enough on that the check is due even if the refused one at 30 had started a new interval
  // of 2 s; at 4.99 m B then counts as near.
  GameTime(40.0f);
  EXPECT_TRUE(ShouldSwitch(m_a));
}

TEST_F(UnderbossLibTest, AnAttackerTargetingTheBossIsKeptAndABossInItsAttackStaysPut) {
  Known({m_a, m_b});
  GameTime(10.0f);
  // The rule needs both facts: A is attacking, and its attack is aimed at the boss. B is near and
  // the check is due, so without the rule the answer would be true.
  Set(m_a, "m_tIsAttacking", true);
  Set(m_a, "m_eAttackTarget", m_boss);
  EXPECT_FALSE(ShouldSwitch(m_a));
  // Its lock entity counts when it has no attack target.
  Set(m_a, "m_eAttackTarget", static_cast<Entity*>(nullptr));
  Set(m_a, "m_eTargetLockEntity", m_boss);
  EXPECT_FALSE(ShouldSwitch(m_a));
  // Checks the fallback by itself: with the attack target empty, the lock entity is returned as
  // the one being attacked.
  EXPECT_EQ(m_boss, Kit().CallFunctionFor<EntityRef>(m_lib, "GetAttackTargetOfEnemy", EntityRef(m_a)).Get());
  // Attacking someone else: the near enemy may turn the boss.
  Set(m_a, "m_eTargetLockEntity", m_b);
  // The clock is still at 10, so this true answer also shows that the two refusals above did not
  // use up the interval.
  EXPECT_TRUE(ShouldSwitch(m_a));
  // The boss in the middle of an attack: false, even with a near enemy.
  Set(m_a, "m_tIsAttacking", false);
  Set(m_boss, "m_tIsAttacking", true);
  // The yes above moved the check time to 16; 100 is well beyond it, which rules out the interval
  // as the cause of the false.
  GameTime(100.0f);
  EXPECT_FALSE(ShouldSwitch(m_a));
  // But an invalid target is left even then.
  Set(m_a, "m_nHealth", 0.0f);
  // The validity of the target is judged before the boss's own attack is considered: the same
  // state with A at zero health turns the answer from false to true.
  EXPECT_TRUE(ShouldSwitch(m_a));
}

TEST_F(UnderbossLibTest, StopAttackerSendsAZeroDamageRecordWithThePose) {
  Entity* attacker = m_kit->Make("BossDamageProbe", "attacker");
  ASSERT_TRUE(attacker);
  // The first character is the one who stops and becomes the inflictor; the second receives the
  // record. The pose is passed through as given, here 7.
  Kit().CallFunctionValues(m_lib, "StopAttacker", EntityRef(m_boss), EntityRef(attacker), 7);
  const BossDamageTaken& t = LastBossDamage();
  EXPECT_EQ(1, t.count);
  EXPECT_EQ("boss", t.inflictor);
  EXPECT_EQ(7, t.pose);
  EXPECT_EQ(0.0f, t.damage);
  EXPECT_EQ(0.0f, t.stun);
  EXPECT_EQ(0.0f, t.pushTime);
  EXPECT_FALSE(t.rage);
}

// --- The definition.

struct Entry {
  // The three texts by which the hook recognises an entry. The category and subcategory come from
  // the test, not from the registered descriptors, so they have to be spelled as the hook expects
  // them.
  std::string name, category, subcategory;
};
// The two flags of an entry that the hook may change, read back after the call.
struct Shown {
  bool enabled, readonly;
};

// The definition alone under its character definition, with no boss or combat world. Tests set
// properties, run the editor hook through Filter and then read either the flags of the entries or
// the properties the hook has corrected.
class UnderbossDefTest : public EnemyAIFixture {
protected:
  void SetUp() override {
    ASSERT_TRUE(StartWorld());
    // Lets this query go without a handler in these worlds, where the test kit would otherwise
    // object to it.
    m_kit->AllowUnhandled("command_get_default_damage_modifier:number");
    m_characterDef = m_kit->Make("CharacterDef", "boss character def");
    Set(m_characterDef, "m_icharactertype", 25);
    // Made as a child of the character definition, and the link between them is not set here: the
    // range test expects the hook to fill m_eCharacterDef with this parent by itself.
    m_def = m_kit->Make("UnderbossDef", "", "Node", CastToNodeClass(m_characterDef));
    ASSERT_TRUE(m_def);
  }
  // Runs the editor hook over a list of entries and returns their flags by name, so names in one
  // list have to be distinct. With an empty list it still has a use: the hook's corrections of the
  // definition's own properties happen in the same pass.
  std::map<std::string, Shown> Filter(const std::vector<Entry>& entries) {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    for (const Entry& entry : entries) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(entry.name.c_str());
      instance.Get().category() = ScriptText(entry.category.c_str());
      instance.Get().subcategory() = ScriptText(entry.subcategory.c_str());
      // Every entry starts enabled and writable, so a false enabled or a true readonly in the
      // result is the hook's doing, and results of an earlier call do not carry over.
      instance.Get().enabled() = true;
      instance.Get().readonly() = false;
      list.Get().PushBack(instance.Get());
    }
    // The hook changes the entries inside the list it is sent, which is why the same list is read
    // back below.
    Kit().SendValues(m_def, "FilterExposedProperties(list(propertyinstance))", list.Get());
    std::map<std::string, Shown> out;
    for (int32_t i = 0; i < list.Get().Size(); ++i) {
      ScriptPropertyInstance p = list.Get()[i].Get();
      out[p.propertyname().Get().CStr()] = {p.enabled().Get(), p.readonly().Get()};
    }
    return out;
  }
  // Sets both shares before a single pass, so the hook sees them change together. Changing one
  // alone follows another rule, tested separately.
  void Probabilities(float fast, float slow) {
    Set(m_def, "m_nProbOfFastAtt", fast);
    Set(m_def, "m_nProbOfSlowAtt", slow);
    Filter({});
  }

  Entity* m_characterDef = nullptr;
  Entity* m_def = nullptr;
};

TEST_F(UnderbossDefTest, TheHookNamesTheNodeAndBalancesFastAndSlowAttacks) {
  // Both changed and the sum is 0.5, so the missing 0.5 is split evenly: 0.2 + 0.25 = 0.45 and 0.3
  // + 0.25 = 0.55.
  Probabilities(0.2f, 0.3f);
  EXPECT_EQ("UNDERBOSS_DEF", Kit().TextProperty(m_def, "autoName"));
  EXPECT_STREQ("{UNDERBOSS_DEF}", m_def->GetName());
  EXPECT_NEAR(0.45f, Number(m_def, "m_nProbOfFastAtt"), 1e-6f);
  EXPECT_NEAR(0.55f, Number(m_def, "m_nProbOfSlowAtt"), 1e-6f);
  // The same split downwards: the sum 1.4 is 0.4 too much, so each share loses 0.2 and they end at
  // 0.6 and 0.4.
  Probabilities(0.8f, 0.6f);
  EXPECT_NEAR(0.6f, Number(m_def, "m_nProbOfFastAtt"), 1e-6f);
  EXPECT_NEAR(0.4f, Number(m_def, "m_nProbOfSlowAtt"), 1e-6f);
  Set(m_def, "m_nProbOfFastAtt", 0.7f);  // only fast changed
  Filter({});
  // The share that was edited keeps its value and the other gives way: slow becomes 1 - 0.7 = 0.3.
  EXPECT_NEAR(0.7f, Number(m_def, "m_nProbOfFastAtt"), 1e-6f);
  EXPECT_NEAR(0.3f, Number(m_def, "m_nProbOfSlowAtt"), 1e-6f);
  // The previous values are stored after the balancing, so the corrected slow share does not look
  // like a new edit in the next pass.
  EXPECT_NEAR(0.7f, Number(m_def, "_nPrevProbOfFastAtt"), 1e-6f);
  EXPECT_NEAR(0.3f, Number(m_def, "_nPrevProbOfSlowAtt"), 1e-6f);
}

TEST_F(UnderbossDefTest, TheReactionSharesTakeTheDifferenceAfterTheOneThatChanged) {
  // The first pass: all previous values -1, counter counts as changed.
  Set(m_def, "m_nprobofcounteratt", 0.5f);
  Set(m_def, "m_nprobofdodge", 0.5f);
  Set(m_def, "m_nprobofblock", 0.5f);
  // The three shares add up to 1.5. Counter is held as the changed one and dodge, next after it,
  // gives up the whole 0.5 and falls to 0; block is not touched.
  Filter({});
  EXPECT_NEAR(0.5f, Number(m_def, "m_nprobofcounteratt"), 1e-6f);
  EXPECT_NEAR(0.0f, Number(m_def, "m_nprobofdodge"), 1e-6f);
  EXPECT_NEAR(0.5f, Number(m_def, "m_nprobofblock"), 1e-6f);
  // Only dodge changed: block takes the difference.
  Set(m_def, "m_nprobofdodge", 0.2f);
  Filter({});
  // Counter 0.5, dodge 0.2 and block 0.5 make 1.2, so block goes down by 0.2 to 0.3.
  EXPECT_NEAR(0.3f, Number(m_def, "m_nprobofblock"), 1e-6f);
  // Only block changed: nothing this pass, counter the next.
  Set(m_def, "m_nprobofblock", 0.6f);
  Filter({});
  // The sum is left at 0.5 + 0.2 + 0.6 = 1.3 for this pass, which is why the hook has to run once
  // more before it is 1 again.
  EXPECT_NEAR(0.5f, Number(m_def, "m_nprobofcounteratt"), 1e-6f);
  EXPECT_NEAR(0.6f, Number(m_def, "m_nprobofblock"), 1e-6f);
  Filter({});
  // With nothing newly changed, counter takes the excess: 0.5 - 0.3 = 0.2.
  EXPECT_NEAR(0.2f, Number(m_def, "m_nprobofcounteratt"), 1e-6f);
  // A sum within 0.001 of 1 stays; values are clamped to 0..1 first.
  Set(m_def, "m_nprobofcounteratt", 0.2005f);
  Set(m_def, "m_nprobofreactatt", 1.5f);
  Filter({});
  // 0.2005 + 0.2 + 0.6 is 1.0005, inside the tolerance, so no share moves. The reaction
  // probability is clamped from 1.5 to 1 and is not part of this sum.
  EXPECT_NEAR(0.2005f, Number(m_def, "m_nprobofcounteratt"), 1e-6f);
  EXPECT_NEAR(0.2f, Number(m_def, "m_nprobofdodge"), 1e-6f);
  EXPECT_FLOAT_EQ(1.0f, Number(m_def, "m_nprobofreactatt"));
}

// Gives the hook pairs in the wrong order and facts that live on the character definition, then
// checks in one pass that the pairs are ordered and the facts copied over.
TEST_F(UnderbossDefTest, RangesHealthAndDamageModifierAreKeptConsistent) {
  Set(m_def, "m_nMinWaitToSideStep", 4.0f);
  Set(m_def, "m_nMaxWaitToSideStep", 2.0f);
  Set(m_def, "m_nHangBackTimeMin", 20.0f);
  Set(m_def, "m_nHangBackTimeMax", 15.0f);
  Set(m_def, "m_nHangBackDist", 12.0f);
  Set(m_def, "m_nHangBackDistMax", 10.0f);
  // A request flag: the pass that takes over the character definition's modifier also clears it,
  // so the copy happens once per request.
  Set(m_def, "_tmodifydamagemodifier", true);
  Set(m_characterDef, "_ndamagemodifier", 1.25f);
  Set(m_characterDef, "m_nmaxhealth", 300.0f);
  Filter({});
  EXPECT_EQ(m_characterDef, Ref(m_def, "m_eCharacterDef"));
  EXPECT_EQ(25, Kit().Property<int32_t>(m_def, "m_iaitype"));
  // The side-step bounds 4 and 2 come back exchanged as 2 and 4. For the hang-back times and
  // distances the lower value is checked: 20 over 15 becomes 15, and 12 over 10 becomes 10.
  EXPECT_FLOAT_EQ(2.0f, Number(m_def, "m_nMinWaitToSideStep"));
  EXPECT_FLOAT_EQ(4.0f, Number(m_def, "m_nMaxWaitToSideStep"));
  EXPECT_FLOAT_EQ(15.0f, Number(m_def, "m_nHangBackTimeMin"));
  EXPECT_FLOAT_EQ(10.0f, Number(m_def, "m_nHangBackDist"));
  EXPECT_FLOAT_EQ(1.25f, Number(m_def, "_ndamagemodifier"));
  EXPECT_FALSE(Truth(m_def, "_tmodifydamagemodifier"));
  EXPECT_FLOAT_EQ(1.25f, Number(m_def, "m_nDamageModifier"));
  EXPECT_FLOAT_EQ(300.0f, Number(m_def, "m_nMaxHealth"));
  // The damage modifier: its own when set, else the character definition's.
  ValueCell cells[2] = {};
  Kit().Send(m_def, "command_get_damage_modifier:number", cells);
  EXPECT_FLOAT_EQ(1.25f, CellTraits<float>::Read(cells));
  // Zero counts as not set. The query then reads the character definition directly, and so returns
  // the new 2.5 although the hook has not run since the change.
  Set(m_def, "_ndamagemodifier", 0.0f);
  Set(m_characterDef, "_ndamagemodifier", 2.5f);
  Kit().Send(m_def, "command_get_damage_modifier:number", cells);
  EXPECT_FLOAT_EQ(2.5f, CellTraits<float>::Read(cells));
}

// The bounds are set in the right order here because the draw is asked for without a pass of the
// hook, which is what would put them right.
TEST_F(UnderbossDefTest, HangBackTimesAreSeededDrawsBetweenTheBounds) {
  Set(m_def, "m_nHangBackTimeMin", 5.0f);
  Set(m_def, "m_nHangBackTimeMax", 15.0f);
  auto draw = [&] {
    ValueCell cells[2] = {};
    Kit().Send(m_def, "command_get_hang_back_time:number", cells);
    return CellTraits<float>::Read(cells);
  };
  // Seeding right before the draws makes them repeatable: after the same seed the first draw comes
  // back exactly, so plain equality is enough.
  m_kit->Seed(7);
  const float first = draw(), second = draw();
  EXPECT_GE(first, 5.0f);
  EXPECT_LE(first, 15.0f);
  EXPECT_NE(first, second);
  m_kit->Seed(7);
  EXPECT_EQ(first, draw());
}

TEST_F(UnderbossDefTest, InitialisationRegistersByTypeAndDeinitialisationUnregisters) {
  // The type is also the index in the library's list. It is set by hand because the hook, which
  // would copy it from the character definition, does not run in this test.
  Set(m_def, "m_iaitype", 25);
  Kit().Send(m_def, "initialize_local");
  const ScriptList<EntityRef> defs = Kit().Property<ScriptList<EntityRef>>(m_kit->Library(27), "g_eAiDefList");
  // The list must have grown past index 25 before that element may be read, so this check is an
  // ASSERT.
  ASSERT_GT(defs.Size(), 25);
  EXPECT_EQ(m_def, defs[25].Get().Get());
  Kit().Send(m_def, "deinitialize");
  // Unregistering empties the slot but does not shorten the list, so the other types keep their
  // indices.
  EXPECT_EQ(nullptr, Kit().Property<ScriptList<EntityRef>>(m_kit->Library(27), "g_eAiDefList")[25].Get().Get());
}

// Two or more entries per rule, one expected to show and one to hide where the rule allows it, are
// sent through the hook under three settings of the definition.
TEST_F(UnderbossDefTest, TheHookShowsAndHidesEntriesByItsRules) {
  const std::string general = "General Parameters", state = "State Specific Parameters", combo = "Combo Attacks";
  // Each name checked below has to be in this list. Looking up an absent one in the result map
  // would create an entry with both flags false, which reads the same as a hidden one.
  const std::vector<Entry> entries = {
      {"m_iaitype", general, "General settings"},
      {"m_nMaxHealth", general, "Health"},
      {"m_nprobofcounteratt", general, "Combat Parameters"},
      {"_tmodifydamagemodifier", general, "Combat Parameters"},
      {"_ndamagemodifier", general, "Combat Parameters"},
      {"m_nHangBackTimeMin", state, "Hang Back"},
      {"m_nhangbackhealthprocent", state, "Hang Back"},
      {"m_sHangbackIfAlliesPresent", state, "Leader Behavior and Orders"},
      {"m_ecomboattack1", combo, ""},
      {"m_ecomboattack3", combo, ""},
      {"m_ecomboattack4", combo, ""},
      {"m_ifreqofcomboattack2", combo, ""},
      {"m_ifreqofcomboattack3", combo, ""},
      {"name", "", ""},
      {"enabled", "", ""},
      {"worldPos", "", ""},
      {"other", "Elsewhere", ""},
  };
  Set(m_def, "m_nProbOfComboAtt", 0.5f);
  // The character definition serves here merely as some entity that is not null: a filled slot is
  // what the rule looks at.
  Set(m_def, "m_ecomboattack2", m_characterDef);
  std::map<std::string, Shown> shown = Filter(entries);
  EXPECT_TRUE(shown["m_iaitype"].readonly);
  EXPECT_FALSE(shown["m_nMaxHealth"].readonly) << "the subcategory test is for \"health\", never \"Health\"";
  EXPECT_FALSE(shown["m_nprobofcounteratt"].enabled) << "no reaction probability";
  EXPECT_TRUE(shown["_tmodifydamagemodifier"].enabled);
  EXPECT_FALSE(shown["_ndamagemodifier"].enabled);
  EXPECT_TRUE(shown["m_nHangBackTimeMin"].enabled);
  EXPECT_FALSE(shown["m_sHangbackIfAlliesPresent"].enabled);
  EXPECT_TRUE(shown["m_ecomboattack1"].enabled);
  // The slot after a filled one is offered for the next combo, while slot 4 stays hidden because
  // slot 3 before it is empty. The frequency entries follow their own slot: 2 is filled and shown,
  // 3 is empty and hidden.
  EXPECT_TRUE(shown["m_ecomboattack3"].enabled) << "slot 2 is filled";
  EXPECT_FALSE(shown["m_ecomboattack4"].enabled) << "slots 3 and 4 are empty";
  EXPECT_TRUE(shown["m_ifreqofcomboattack2"].enabled);
  EXPECT_FALSE(shown["m_ifreqofcomboattack3"].enabled);
  EXPECT_TRUE(shown["name"].enabled);
  EXPECT_FALSE(shown["enabled"].enabled);
  EXPECT_FALSE(shown["worldPos"].enabled);
  EXPECT_TRUE(shown["other"].enabled) << "another category stays as it was";

  Set(m_def, "m_nprobofreactatt", 0.5f);
  Set(m_def, "m_nhangbackhealthprocent", 0.0f);
  Set(m_def, "m_tIsLeader", true);
  // Switches the combos off: with no probability for them even the filled slot 2 loses its
  // frequency entry.
  Set(m_def, "m_nProbOfComboAtt", 0.0f);
  shown = Filter(entries);
  EXPECT_TRUE(shown["m_nprobofcounteratt"].enabled);
  EXPECT_FALSE(shown["m_nHangBackTimeMin"].enabled);
  // With the health share at 0 the other hang-back entries go, but this one stays so that the
  // share can be raised again in the editor.
  EXPECT_TRUE(shown["m_nhangbackhealthprocent"].enabled);
  EXPECT_TRUE(shown["m_sHangbackIfAlliesPresent"].enabled);
  for (const char* name : {"m_ecomboattack1", "m_ecomboattack3", "m_ifreqofcomboattack2"}) EXPECT_FALSE(shown[name].enabled) << name;
  // The main switch goes further than a health share of 0 and hides the share itself as well.
  Set(m_def, "m_tHasHangback", false);
  shown = Filter(entries);
  EXPECT_FALSE(shown["m_nhangbackhealthprocent"].enabled);
}

}  // namespace underbosslibtest
