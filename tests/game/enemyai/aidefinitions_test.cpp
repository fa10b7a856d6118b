// The AI definitions (AiDef 129, GlobalAiParameters 130, EnemyDef 393) under
// a written CharacterDef (168) and the written AILib (27), with the kit's
// partner and boss definition doubles (335, 358).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/enemyai/aidefexpectations.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace aidefinitionstest {

using namespace aidefexpectations;

// One entry of the editor's property list, and what the hook made of it.
struct Entry {
  // Entry names keep whatever case the test gives them. Some tests mix in upper-case names on
  // purpose, so the hook has to match them without regard to case.
  std::string name, category, subcategory;
};
// Filter hands every entry over as enabled with min and max at -1, so a false enabled or a limit
// other than -1 is the hook's doing.
struct Shown {
  bool enabled, readonly;
  float min, max;
};

class AiDefinitionsTest : public ::testing::Test, public KitAccess {
protected:
  // The doubles and the allowed unhandled message are put in place before Start, so they already
  // apply to whatever the start itself runs. ASSERT_TRUE ends SetUp on failure, and gtest then
  // skips the test body.
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    characterrootdoubles::UseGameAIDoubles(*m_kit);
    // A definition asks its parent for the character definition's default
    // damage modifier whatever the parent is.
    m_kit->AllowUnhandled("command_get_default_damage_modifier:number");
    ASSERT_TRUE(m_kit->Start());
  }
  GameModuleKit& GameKit() override { return *m_kit; }
  Entity* AILib() { return m_kit->Library(27); }
  // Sends a query and reads the answer from the first cell. The cell is filled with -12345
  // beforehand, so a query that writes no answer fails the comparison instead of passing as 0,
  // which is a real expected value for the idle speed.
  float AskNumber(Entity* e, const char* signature) {
    ValueCell cells[4] = {};
    CellTraits<float>::Write(cells, -12345.0f);
    Kit().Send(e, signature, cells);
    return GetCellFloat(cells);
  }
  // The cells start zeroed here rather than with a marker, so a nullptr result shows only that no
  // entity came back. Tests that expect nullptr pair it with a case where the same query returns
  // an entity.
  Entity* AskEntity(Entity* e, const char* signature) {
    ValueCell cells[4] = {};
    Kit().Send(e, signature, cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  }
  // A character definition of the type and a definition of script below it.
  Entity* CharacterDef(int32_t type, const char* name = "character def") {
    // The type is written after the node exists, so definitions that depend on it must be made or
    // initialised afterwards, as the callers do.
    Entity* def = Make("CharacterDef", name);
    Set(def, "m_icharactertype", type);
    return def;
  }
  // The parent is passed as a node because a definition finds its character definition, and its
  // sibling definitions, through its place in the tree.
  Entity* Below(Entity* parent, const char* script, const char* name) {
    return Make(script, name, "Node", CastToNodeClass(parent));
  }
  // Values are set before script_construct is sent, so the node already carries its numbers when
  // it registers itself with AILib. Call this only after checking anything that depends on no
  // global parameters being present.
  Entity* GlobalParameters(float full, float walk, float idle, float melee) {
    Entity* g = Make("GlobalAiParameters", "global ai");
    Set(g, "g_nFullSpeed", full);
    Set(g, "g_nWalkSpeed", walk);
    Set(g, "g_nIdleSpeed", idle);
    Set(g, "m_nMeleeMaxDistance", melee);
    Kit().Send(g, "script_construct");
    return g;
  }
  // Builds the property list, lets the hook edit it in place and reads the same list back, keyed
  // by name exactly as given. Many tests pass few or no entries and ignore the result, because the
  // hook also corrects the definition's own values. Names must be unique within a call, since a
  // later duplicate overwrites the earlier one.
  std::map<std::string, Shown> Filter(Entity* e, const std::vector<Entry>& entries) {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    for (const Entry& entry : entries) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(entry.name.c_str());
      instance.Get().category() = ScriptText(entry.category.c_str());
      instance.Get().subcategory() = ScriptText(entry.subcategory.c_str());
      instance.Get().enabled() = true;
      instance.Get().min() = -1.0f;
      instance.Get().max() = -1.0f;
      list.Get().PushBack(instance.Get());
    }
    Kit().SendValues(e, "FilterExposedProperties(list(propertyinstance))", list.Get());
    std::map<std::string, Shown> out;
    for (int32_t i = 0; i < list.Get().Size(); ++i) {
      ScriptPropertyInstance p = list.Get()[i].Get();
      out[p.propertyname().Get().CStr()] = {p.enabled().Get(), p.readonly().Get(), p.min().Get(), p.max().Get()};
    }
    return out;
  }
  // Copies the nested script lists into standard vectors, so that a whole set of sequences can be
  // compared in one expectation and printed when it differs. Order is kept at both levels.
  std::vector<std::vector<int32_t>> AttackLists(Entity* def) {
    std::vector<std::vector<int32_t>> out;
    const ScriptList<ScriptList<int32_t>> lists = Get<ScriptList<ScriptList<int32_t>>>(def, "m_iDrsAttackList");
    for (int32_t i = 0; i < lists.Size(); ++i) {
      std::vector<int32_t> sequence;
      const ScriptList<int32_t> list = lists[i].Get();
      for (int32_t j = 0; j < list.Size(); ++j) sequence.push_back(list[j].Get());
      out.push_back(sequence);
    }
    return out;
  }
  // T has to match the element type of the script property: the result list is read as int32_t and
  // the clear flags as bool.
  template <typename T>
  std::vector<T> Values(Entity* def, const char* name) {
    std::vector<T> out;
    const ScriptList<T> list = Get<ScriptList<T>>(def, name);
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get());
    return out;
  }

  // Made anew in SetUp for each test, since gtest builds a fresh fixture every time. Nodes,
  // AILib's tables and the random seed therefore do not carry over between tests.
  std::unique_ptr<GameModuleKit> m_kit;
};

// CheckRegisteredModule is given only a number, so the expected type, properties and members for
// that number are supplied here.
REGISTRATION_TABLE(129) { return {kAiDefType, AiDefProperties(), AiDefMembers()}; }

REGISTRATION_TABLE(130) { return {kGlobalAiParametersType, GlobalAiParametersProperties(), GlobalAiParametersMembers()}; }

REGISTRATION_TABLE(393) { return {kEnemyDefType, EnemyDefProperties(), EnemyDefMembers()}; }

// Both checks return a list of differences, so an empty vector means a full match. The second half
// spoils one expected id to show that the check can fail and that it names the property at fault.
TEST_F(AiDefinitionsTest, TheThreeTypesRegisterAsTheirTablesAndAWrongIdIsNamed) {
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(129));
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(130));
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(393));
  EXPECT_EQ(131u, EnemyDefProperties().size());
  std::vector<ExpectedProperty> seeded = EnemyDefProperties();
  // Index 114 counts from zero and must be the entry of m_nhangbackhealthprocent, which the last
  // expectation looks for. Adding or removing a property ahead of it means moving this index, and
  // the count of 131 above as well.
  seeded[114].id = 0x12345678u;
  const std::vector<std::string> differences = CheckRegistration(GetScriptHandle(393), kEnemyDefType, seeded);
  // Has to be an ASSERT, because differences[0] is read next and would be out of range in an empty
  // list.
  ASSERT_FALSE(differences.empty());
  EXPECT_NE(std::string::npos, differences[0].find("m_nhangbackhealthprocent")) << differences[0];
}

TEST_F(AiDefinitionsTest, GlobalParametersRegisterAndKeepTheirSpeedsInOrder) {
  // Deliberately out of order: full 0.2 lies below walk 0.3, and idle is negative. The hook is
  // expected to raise idle to 0 and full to walk's 0.3, leaving walk alone.
  Entity* g = GlobalParameters(0.2f, 0.3f, -1.0f, 4.5f);
  EXPECT_EQ(g, Ref(AILib(), "g_eGlobalAiParameters"));
  const Vector infinity = Get<Vector>(AILib(), "g_vInfinityPosition");
  EXPECT_EQ(Vector(-10000.0f, -10000.0f, -10000.0f), infinity);
  // Called for its effect on the node's values; what happens to the entry itself is not looked at.
  Filter(g, {{"g_nFullSpeed", "Movement Parameters", ""}});
  EXPECT_FLOAT_EQ(0.0f, Get<float>(g, "g_nIdleSpeed"));
  EXPECT_FLOAT_EQ(0.3f, Get<float>(g, "g_nWalkSpeed"));
  EXPECT_FLOAT_EQ(0.3f, Get<float>(g, "g_nFullSpeed"));
  // The last node initialised is the one AILib holds.
  Entity* second = GlobalParameters(1.0f, 0.5f, 0.0f, 4.5f);
  EXPECT_EQ(second, Ref(AILib(), "g_eGlobalAiParameters"));
}

TEST_F(AiDefinitionsTest, SpeedAndMeleeQueriesComeFromTheGlobalParametersOrTheirDefaults) {
  Entity* def = Below(CharacterDef(9), "AiDef", "ai def");
  // Values of the definition's own play no part.
  Set(def, "m_nminrunspeed", 7.0f);
  // Set to 9 so that an answer taken from the definition's own attack distance would differ from
  // both the default 4.5 and the global 3.5.
  Set(def, "m_nAttackDistance", 9.0f);
  const char* const queries[] = {"command_get_full_speed:number", "command_get_walk_speed:number",
                                 "command_get_idle_speed:number", "command_get_max_melee_distance:number"};
  const float defaults[] = {1.0f, 0.5f, 0.0f, 4.5f};
  // Each value differs from its default, so an answer that still came from the defaults would
  // show. They are already in order (0.1, 0.4, 0.9), so no correction could alter them.
  const float set[] = {0.9f, 0.4f, 0.1f, 3.5f};
  // The defaults must be checked before GlobalParameters runs, because from then on AILib holds a
  // node and the queries answer from it.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(defaults[i], AskNumber(def, queries[i])) << queries[i];
  GlobalParameters(set[0], set[1], set[2], set[3]);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(set[i], AskNumber(def, queries[i])) << queries[i];
  // EnemyDef answers with the same bodies.
  Entity* enemy = Below(CharacterDef(9), "EnemyDef", "enemy def");
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(set[i], AskNumber(enemy, queries[i])) << queries[i];
}

TEST_F(AiDefinitionsTest, AttackIntervalAndHangBackTimeAreFreshSeededDraws) {
  Entity* def = Below(CharacterDef(9), "EnemyDef", "enemy def");
  Set(def, "m_nMinTimeBetweenAtt", 2.0f);
  Set(def, "m_nMaxTimeBetweenAtt", 6.0f);
  Set(def, "m_nHangBackTimeMin", 10.0f);
  Set(def, "m_nHangBackTimeMax", 12.0f);
  // Sends the query n times and keeps the answers in order, so two runs can be compared draw by
  // draw as well as by their extremes.
  auto draw = [&](const char* query, int n) {
    std::vector<float> values;
    for (int i = 0; i < n; ++i) values.push_back(AskNumber(def, query));
    return values;
  };
  // The same seed is set again further down, and the second run must repeat all 1000 values
  // exactly. That holds only while each query takes the same number of draws from the seeded
  // generator.
  m_kit->Seed(7);
  const std::vector<float> first = draw("command_get_time_between_attacks:number", 1000);
  EXPECT_GE(*std::min_element(first.begin(), first.end()), 2.0f);
  // The upper bound is exclusive: a draw may equal 2 but has to stay below 6. The limits 2.1 and
  // 5.9 below leave 0.1 of a range of 4 at each end, so an even spread would put about 25 of 1000
  // draws in each.
  EXPECT_LT(*std::max_element(first.begin(), first.end()), 6.0f);
  // Spread over the interval, not one value.
  EXPECT_LT(*std::min_element(first.begin(), first.end()), 2.1f);
  EXPECT_GT(*std::max_element(first.begin(), first.end()), 5.9f);
  m_kit->Seed(7);
  EXPECT_EQ(first, draw("command_get_time_between_attacks:number", 1000));
  const std::vector<float> hangBack = draw("command_get_hang_back_time:number", 200);
  EXPECT_GE(*std::min_element(hangBack.begin(), hangBack.end()), 10.0f);
  EXPECT_LT(*std::max_element(hangBack.begin(), hangBack.end()), 12.0f);
  // Guards against one value being drawn once and handed out again for each call.
  EXPECT_NE(hangBack.front(), hangBack.back());
}

TEST_F(AiDefinitionsTest, SetTypeTakesTheParentOnceAndTheDamageModifierFallsBackToIt) {
  Entity* characterDef = CharacterDef(9);
  Set(characterDef, "_ndamagemodifier", 0.75f);
  Entity* def = Below(characterDef, "AiDef", "ai def");
  // Initialising is enough to run the type set-up: the parent link, the type 9 and the agent base
  // type 4 are all in place without command_set_type being sent.
  Kit().Send(def, "initialize_local");
  EXPECT_EQ(characterDef, Ref(def, "m_eCharacterDef"));
  EXPECT_EQ(9, Get<int32_t>(def, "m_iaitype"));
  EXPECT_EQ(4, Get<int32_t>(def, "m_iagentbasetype")) << "AILib's agent base type of 9";
  // Once set up, a new parent type changes nothing.
  Set(characterDef, "m_icharactertype", 3);
  // The parent now says 3, but the definition is already linked, so sending the command again must
  // leave 9 and 4 standing.
  Kit().Send(def, "command_set_type");
  EXPECT_EQ(9, Get<int32_t>(def, "m_iaitype"));
  EXPECT_EQ(4, Get<int32_t>(def, "m_iagentbasetype"));

  EXPECT_FLOAT_EQ(1.0f, AskNumber(def, "command_get_damage_modifier:number"));
  Set(def, "m_nDamageModifier", 0.5f);
  EXPECT_FLOAT_EQ(0.5f, AskNumber(def, "command_get_damage_modifier:number"));
  // Zero counts as not set. At 1.0 and 0.5 the definition answers with its own value, and at 0 it
  // passes on the character definition's 0.75.
  Set(def, "m_nDamageModifier", 0.0f);
  EXPECT_FLOAT_EQ(0.75f, AskNumber(def, "command_get_damage_modifier:number"));
  // EnemyDef answers from its own modifier, not the inherited one.
  Entity* enemy = Below(characterDef, "EnemyDef", "enemy def");
  Kit().Send(enemy, "command_set_type");
  // This is the property AiDef answers from. EnemyDef must ignore the 0.5 and give the parent's
  // 0.75 until its own _ndamagemodifier is set to 2 below.
  Set(enemy, "m_nDamageModifier", 0.5f);
  EXPECT_FLOAT_EQ(0.75f, AskNumber(enemy, "command_get_damage_modifier:number"));
  Set(enemy, "_ndamagemodifier", 2.0f);
  EXPECT_FLOAT_EQ(2.0f, AskNumber(enemy, "command_get_damage_modifier:number"));
}

TEST_F(AiDefinitionsTest, TheAiDefHookCopiesHealthAndOrdersRunSpeedsAndInterval) {
  Entity* characterDef = CharacterDef(9);
  Set(characterDef, "m_nmaxhealth", 250.0f);
  Set(characterDef, "m_nregenhitdelay", 3.0f);
  Set(characterDef, "m_nhealthregen", 4.0f);
  Set(characterDef, "m_nlowhealthpoint", 40.0f);
  Set(characterDef, "m_nhealthregenlow", 6.0f);
  Set(characterDef, "_ndamagemodifier", 1.5f);
  Entity* def = Below(characterDef, "AiDef", "ai def");
  // The second name is in upper case to check that matching ignores case. The third shares
  // category and subcategory with the others but must keep its limits, so the limits go by name
  // and not by group.
  const std::vector<Entry> entries = {{"m_nminrunspeed", "General Parameters", "General settings"},
                                      {"M_NMAXRUNSPEED", "General Parameters", "General settings"},
                                      {"m_nVisualRange", "General Parameters", "General settings"}};
  // Without global parameters the run speeds stay as they are.
  Set(def, "m_nMinTimeBetweenAtt", 4.0f);
  // The interval is reversed, 4 to 2, and the hook is expected to exchange the two values. This
  // needs no global parameters, unlike the run speeds.
  Set(def, "m_nMaxTimeBetweenAtt", 2.0f);
  std::map<std::string, Shown> shown = Filter(def, entries);
  EXPECT_FLOAT_EQ(5.0f, Get<float>(def, "m_nminrunspeed"));
  EXPECT_FLOAT_EQ(-1.0f, shown["m_nminrunspeed"].max);
  EXPECT_FLOAT_EQ(2.0f, Get<float>(def, "m_nMinTimeBetweenAtt"));
  EXPECT_FLOAT_EQ(4.0f, Get<float>(def, "m_nMaxTimeBetweenAtt"));
  // The health copies (set up through command_set_type on the way).
  EXPECT_EQ(characterDef, Ref(def, "m_eCharacterDef"));
  // Pairs each copy on the definition with the value set on the character definition above. The
  // damage modifier is stored under another name there, so 1.5 travels from _ndamagemodifier to
  // m_nDamageModifier.
  const struct {
    const char* name;
    float value;
  } health[] = {{"m_nMaxHealth", 250.0f}, {"m_nRegenHitDelay", 3.0f}, {"m_nHealthRegen", 4.0f},
                {"m_nLowHealthPoint", 40.0f}, {"m_nHealthRegenLow", 6.0f}, {"m_nDamageModifier", 1.5f}};
  for (const auto& h : health) EXPECT_FLOAT_EQ(h.value, Get<float>(def, h.name)) << h.name;

  GlobalParameters(1.0f, 0.5f, 0.0f, 4.5f);
  const struct {
    // Both speeds are held between walk 0.5 and full 1.0, and the minimum may not exceed the
    // maximum. So 5/1 gives 1/1, 0.2/0.8 gives 0.5/0.8, 0.1/0.2 gives 0.5/0.5, and 3/4 gives 1/1.
    float min, max, wantMin, wantMax;
  } speeds[] = {{5.0f, 1.0f, 1.0f, 1.0f}, {0.2f, 0.8f, 0.5f, 0.8f}, {0.1f, 0.2f, 0.5f, 0.5f}, {3.0f, 4.0f, 1.0f, 1.0f}};
  for (const auto& s : speeds) {
    Set(def, "m_nminrunspeed", s.min);
    Set(def, "m_nmaxrunspeed", s.max);
    shown = Filter(def, entries);
    EXPECT_FLOAT_EQ(s.wantMin, Get<float>(def, "m_nminrunspeed")) << s.min << "/" << s.max;
    EXPECT_FLOAT_EQ(s.wantMax, Get<float>(def, "m_nmaxrunspeed")) << s.min << "/" << s.max;
  }
  // The limits shown in the editor are the walk and full speeds themselves, the same range the
  // values were just held to.
  for (const char* name : {"m_nminrunspeed", "M_NMAXRUNSPEED"}) {
    EXPECT_FLOAT_EQ(0.5f, shown[name].min) << name;
    EXPECT_FLOAT_EQ(1.0f, shown[name].max) << name;
  }
  EXPECT_FLOAT_EQ(-1.0f, shown["m_nVisualRange"].max);
}

TEST_F(AiDefinitionsTest, BaseAndLeaderLinkAndOnlyTheBaseRegisters) {
  Entity* characterDef = CharacterDef(11);
  // A plain node stands ahead of the definitions among the children, so the search for a sibling
  // definition has to step past something that is not one.
  m_kit->MakeNode("Node", "not a definition", CastToNodeClass(characterDef));
  Entity* base = Below(characterDef, "EnemyDef", "base");
  Entity* leader = Below(characterDef, "EnemyDef", "leader");
  // Type 1 marks a leader, and a definition left at its default counts as a base. It must be set
  // before initialize_local, which decides on linking and registering by it.
  Set(leader, "m_iDefType", 1);
  Kit().Send(base, "initialize_local");
  // After both have been initialised the links run both ways, base to leader and leader to base,
  // while the character definition's m_eAIDef points at the base alone.
  Kit().Send(leader, "initialize_local");
  EXPECT_EQ(base, Ref(characterDef, "m_eAIDef"));
  EXPECT_EQ(leader, Ref(base, "_eLeaderDef"));
  EXPECT_EQ(base, Ref(leader, "_eBaseDef"));
  // Only the base registers, at its type in AILib's table.
  const ScriptList<EntityRef> defs = Get<ScriptList<EntityRef>>(m_kit->Library(27), "g_eAiDefList");
  // The character type is used directly as the index, so the table must reach past 11 before that
  // slot is read.
  ASSERT_GT(defs.Size(), 11);
  EXPECT_EQ(base, static_cast<EntityRef>(defs[11]).Get());
  EXPECT_EQ(-1, defs.Find(EntityRef(leader)));
  EXPECT_EQ(leader, AskEntity(base, "command_get_leader_def:entity"));
  EXPECT_EQ(nullptr, AskEntity(base, "command_get_base_def:entity"));
  EXPECT_EQ(base, AskEntity(leader, "command_get_base_def:entity"));
  EXPECT_EQ(nullptr, AskEntity(leader, "command_get_leader_def:entity"));
  // Deinitialising the base must empty its slot. The list is fetched from AILib again for the
  // check instead of going through the one read earlier.
  Kit().Send(base, "deinitialize");
  EXPECT_EQ(nullptr, static_cast<EntityRef>(Get<ScriptList<EntityRef>>(m_kit->Library(27), "g_eAiDefList")[11]).Get());
  // A base definition without a leader sibling has none.
  Entity* lone = Below(CharacterDef(9, "lone def"), "EnemyDef", "lone");
  Kit().Send(lone, "initialize_local");
  EXPECT_EQ(nullptr, AskEntity(lone, "command_get_leader_def:entity"));
}

TEST_F(AiDefinitionsTest, ReactionListsTakeCompleteReactionsAndEveryCallAppends) {
  Entity* def = Below(CharacterDef(9), "EnemyDef", "enemy def");
  // A sequence ends at its first zero, so only 3 and 5 count here; the 7 and the 2s after the gap
  // must not appear in the list.
  const int32_t first[] = {3, 5, 0, 7, 2, 2, 2, 2};
  for (int j = 0; j < 8; ++j) Set(def, ("m_idrs01attack0" + std::to_string(j + 1)).c_str(), first[j]);
  Set(def, "m_idrs01result", 9);
  Set(def, "m_tdrs01shouldclear", true);
  Set(def, "m_idrs02attack02", 4);  // no first attack: skipped
  Set(def, "m_idrs02result", 8);
  Set(def, "m_idrs03attack01", 6);  // no result: skipped
  Kit().Send(def, "initialize_local");
  // Only reaction 1 has both a first attack and a result, so each of the three lists holds one
  // element. The lists are parallel: the same index means the same reaction in all of them.
  EXPECT_EQ((std::vector<std::vector<int32_t>>{{3, 5}}), AttackLists(def));
  EXPECT_EQ(std::vector<int32_t>{9}, Values<int32_t>(def, "m_iDrsResultList"));
  EXPECT_EQ(std::vector<bool>{true}, Values<bool>(def, "m_tDrsShouldClearList"));
  Set(def, "m_idrs03result", 12);
  // Nothing is cleared first, so reaction 1 is added a second time. Reaction 3, now complete with
  // its result 12, follows as {6}, and its unset clear flag is added as false to keep the lists in
  // step.
  Kit().Send(def, "command_initialize_DRS");
  EXPECT_EQ((std::vector<std::vector<int32_t>>{{3, 5}, {3, 5}, {6}}), AttackLists(def));
  EXPECT_EQ((std::vector<int32_t>{9, 9, 12}), Values<int32_t>(def, "m_iDrsResultList"));
  EXPECT_EQ((std::vector<bool>{true, true, false}), Values<bool>(def, "m_tDrsShouldClearList"));
}

TEST_F(AiDefinitionsTest, CopyTakesTheReactionSetUpAndWithoutASourceNothing) {
  Entity* characterDef = CharacterDef(9);
  Entity* from = Below(characterDef, "EnemyDef", "from");
  Entity* to = Below(characterDef, "EnemyDef", "to");
  Set(from, "m_nreactiontoattackdecaytime", 7.0f);
  Set(from, "m_tclearifblockdodgeisbroken", false);
  Set(from, "m_idrs01attack01", 3);
  Set(from, "m_idrs05attack08", 4);
  Set(from, "m_idrs05result", 5);
  Set(from, "m_tdrs05shouldclear", true);
  Set(from, "m_nTargetLockTime", 9.0f);
  // Fills the source's derived lists, so that the empty list found on the target at the end shows
  // they were left out of the copy and were not merely empty at the source.
  Kit().Send(from, "command_initialize_DRS");
  // Set on the target only. The copy must overwrite it with the source's unset 0, which shows that
  // it replaces the whole set-up instead of merging in the values that are set.
  Set(to, "m_idrs02result", 6);
  // Without a source nothing changes.
  Kit().Send(to, "command_copy_properties");
  EXPECT_EQ(6, Get<int32_t>(to, "m_idrs02result"));
  EXPECT_FLOAT_EQ(4.0f, Get<float>(to, "m_nreactiontoattackdecaytime"));
  Set(to, "_eCopyEntity", from);
  Kit().Send(to, "command_copy_properties");
  EXPECT_FLOAT_EQ(7.0f, Get<float>(to, "m_nreactiontoattackdecaytime"));
  EXPECT_FALSE(Get<bool>(to, "m_tclearifblockdodgeisbroken"));
  EXPECT_EQ(3, Get<int32_t>(to, "m_idrs01attack01"));
  EXPECT_EQ(4, Get<int32_t>(to, "m_idrs05attack08"));
  EXPECT_EQ(5, Get<int32_t>(to, "m_idrs05result"));
  EXPECT_EQ(0, Get<int32_t>(to, "m_idrs02result"));
  EXPECT_TRUE(Get<bool>(to, "m_tdrs05shouldclear"));
  // The source link is dropped once the copy is done, so sending the command again does not copy a
  // second time.
  EXPECT_EQ(nullptr, Ref(to, "_eCopyEntity"));
  // Not copied: the derived lists and what lies outside the reaction set-up.
  EXPECT_TRUE(AttackLists(to).empty());
  EXPECT_FLOAT_EQ(1.0f, Get<float>(to, "m_nTargetLockTime"));
}

TEST_F(AiDefinitionsTest, TheEnemyHookNamesTheNodeAndKeepsTheTuningConsistent) {
  Entity* characterDef = CharacterDef(9);
  // An empty name makes the hook put the generated name, in braces, on the node. The leader below
  // has a name of its own, so it keeps that and only its autoName is filled in.
  Entity* base = Below(characterDef, "EnemyDef", "");
  Filter(base, {});
  EXPECT_EQ("Base_THUG_BIG_ENEMY_DEF", Kit().TextProperty(base, "autoName"));
  EXPECT_STREQ("{Base_THUG_BIG_ENEMY_DEF}", base->GetName());
  Entity* leader = Below(CharacterDef(18, "minion def"), "EnemyDef", "leader def");
  Set(leader, "m_iDefType", 1);
  Filter(leader, {});
  EXPECT_EQ("Leader_MINION_FAST_ENEMY_DEF", Kit().TextProperty(leader, "autoName"));
  EXPECT_STREQ("leader def", leader->GetName());

  // Fast and slow attack probabilities, against the last seen values.
  Entity* def = Below(characterDef, "EnemyDef", "probabilities");
  // The rows run in order against remembered values. If one value changed, the other becomes 1
  // minus it: 0.7/0.6 after 0.4/0.6 gives 0.7/0.3. If both changed, the error is split evenly:
  // 0.1/0.3 lacks 0.6, so each gains 0.3, and 0.8/0.6 is 0.4 too much, so each loses 0.2. For
  // 1.5/0.2, holding 1.5 to 1 and then taking 0.1 off each gives 0.9/0.1.
  const struct {
    float fast, slow, wantFast, wantSlow;
  } probabilities[] = {{0.1f, 0.3f, 0.4f, 0.6f}, {0.7f, 0.6f, 0.7f, 0.3f}, {0.7f, 0.1f, 0.9f, 0.1f},
                       {0.8f, 0.6f, 0.6f, 0.4f}, {1.5f, 0.2f, 0.9f, 0.1f}};
  for (const auto& p : probabilities) {
    Set(def, "m_nProbOfFastAtt", p.fast);
    Set(def, "m_nProbOfSlowAtt", p.slow);
    Filter(def, {});
    EXPECT_NEAR(p.wantFast, Get<float>(def, "m_nProbOfFastAtt"), 1e-5f) << p.fast << "/" << p.slow;
    EXPECT_NEAR(p.wantSlow, Get<float>(def, "m_nProbOfSlowAtt"), 1e-5f) << p.fast << "/" << p.slow;
  }

  // Ranges: side step exchanged, hang-back minimum lowered, distance capped.
  Set(def, "m_nWaitToSideStepMin", 4.0f);
  Set(def, "m_nWaitToSideStepMax", 2.0f);
  Set(def, "m_nHangBackTimeMin", 20.0f);
  Set(def, "m_nHangBackTimeMax", 15.0f);
  Set(def, "m_nHangBackDist", 12.0f);
  Set(def, "m_nHangBackDistMax", 10.0f);
  // Works as a one-time request: the hook takes 1.25 from the character definition into
  // _ndamagemodifier and then resets the flag.
  Set(def, "_tmodifydamagemodifier", true);
  Set(characterDef, "_ndamagemodifier", 1.25f);
  Set(characterDef, "m_nmaxhealth", 300.0f);
  Filter(def, {});
  EXPECT_FLOAT_EQ(2.0f, Get<float>(def, "m_nWaitToSideStepMin"));
  EXPECT_FLOAT_EQ(4.0f, Get<float>(def, "m_nWaitToSideStepMax"));
  EXPECT_FLOAT_EQ(15.0f, Get<float>(def, "m_nHangBackTimeMin"));
  EXPECT_FLOAT_EQ(15.0f, Get<float>(def, "m_nHangBackTimeMax"));
  EXPECT_FLOAT_EQ(10.0f, Get<float>(def, "m_nHangBackDist"));
  EXPECT_FLOAT_EQ(1.25f, Get<float>(def, "_ndamagemodifier"));
  EXPECT_FALSE(Get<bool>(def, "_tmodifydamagemodifier"));
  EXPECT_FLOAT_EQ(300.0f, Get<float>(def, "m_nMaxHealth"));
}

// The reaction shares (no hook calls it): clamped, then the sum held at 1
// by the share after the one that changed since the last pass; a change of
// block alone is made up for only on the next pass; no clamp afterwards.
TEST_F(AiDefinitionsTest, TheEnemyReactionSharesTakeTheDifferenceAfterTheOneThatChanged) {
  Entity* def = Below(CharacterDef(9), "EnemyDef", "reactions");
  // Each row starts from the values remembered in the row before, so rows cannot be reordered or
  // dropped on their own. Row two: dodge went from 0 to 0.2, the sum is 1.2, and block gives up
  // 0.2. Row four repeats row three's input, and counter now gives up the 0.3 excess, going from
  // 0.5 to 0.2.
  const struct {
    float counter, dodge, block, wantCounter, wantDodge, wantBlock;
  } passes[] = {
      {0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.5f},    // first pass: counter counts as changed
      {0.5f, 0.2f, 0.5f, 0.5f, 0.2f, 0.3f},    // dodge changed: block takes it
      {0.5f, 0.2f, 0.6f, 0.5f, 0.2f, 0.6f},    // block alone: nothing yet
      {0.5f, 0.2f, 0.6f, 0.2f, 0.2f, 0.6f},    // then counter
      {0.2005f, 0.2f, 0.6f, 0.2005f, 0.2f, 0.6f},  // within 0.001 of 1
      {1.0f, 0.0f, 1.0f, 1.0f, -1.0f, 1.0f},   // counter changed: dodge goes below 0
  };
  for (const auto& p : passes) {
    Set(def, "m_nprobofcounteratt", p.counter);
    Set(def, "m_nprobofdodge", p.dodge);
    Set(def, "m_nprobofblock", p.block);
    // Out of range on every pass and expected back at 1. It is clamped like the shares but takes
    // no part in their sum.
    Set(def, "m_nprobofreactatt", 1.5f);
    // Called directly by function name, as no message or hook leads to it.
    Kit().CallFunctionValues(def, "JustifyAttackReaction");
    EXPECT_NEAR(p.wantCounter, Get<float>(def, "m_nprobofcounteratt"), 1e-5f) << p.counter << "/" << p.dodge << "/" << p.block;
    EXPECT_NEAR(p.wantDodge, Get<float>(def, "m_nprobofdodge"), 1e-5f) << p.counter << "/" << p.dodge << "/" << p.block;
    EXPECT_NEAR(p.wantBlock, Get<float>(def, "m_nprobofblock"), 1e-5f) << p.counter << "/" << p.dodge << "/" << p.block;
    EXPECT_FLOAT_EQ(1.0f, Get<float>(def, "m_nprobofreactatt"));
    // What is remembered is the value after the correction, even the -1 of the last row, and not
    // the one the test wrote.
    EXPECT_NEAR(p.wantDodge, Get<float>(def, "_nProbOfDodge"), 1e-5f) << "the last seen value";
  }
}

TEST_F(AiDefinitionsTest, ZonesFollowTheCharactersOrTheGrandparentsGlobalParameters) {
  Entity* characterDef = CharacterDef(9);
  Entity* def = Below(characterDef, "EnemyDef", "enemy def");
  // Writes both distances, runs the hook and returns what it left. Setting them each time matters,
  // because the hook overwrites the properties it caps.
  auto zones = [&](float attack, float minimum) {
    Set(def, "m_nAttackDistance", attack);
    Set(def, "m_nMinDistanceToTarget", minimum);
    Filter(def, {});
    return std::make_pair(Get<float>(def, "m_nAttackDistance"), Get<float>(def, "m_nMinDistanceToTarget"));
  };
  // Neither: nothing changes.
  EXPECT_EQ(std::make_pair(6.0f, 5.0f), zones(6.0f, 5.0f));
  Entity* g = Make("GlobalAiParameters", "zones");
  // Linking comes after the unlinked case above has been checked. The node's melee distance is
  // left at its default, and the expected caps are 4.5: 6/5 becomes 4.5/4.5, while 3/1 already
  // lies within and stays.
  Set(characterDef, "m_eglobalaidef", g);
  EXPECT_EQ(std::make_pair(4.5f, 4.5f), zones(6.0f, 5.0f));
  EXPECT_EQ(std::make_pair(3.0f, 1.0f), zones(3.0f, 1.0f));
  // A grandparent GlobalAiParameters stands in for a missing link.
  Entity* folder = Make("GlobalAiParameters", "folder");
  // Set to 2 so the result tells the two nodes apart: 6 capped to 2 can only have come from this
  // folder, not from the 4.5 used above.
  Set(folder, "m_nMeleeMaxDistance", 2.0f);
  // This character definition has no m_eglobalaidef set, which is what makes the hook look one
  // level further up, to the parent of the definition's parent.
  Entity* inner = Make("CharacterDef", "inner def", "Node", CastToNodeClass(folder));
  Set(inner, "m_icharactertype", 9);
  Entity* innerDef = Below(inner, "EnemyDef", "inner enemy def");
  Set(innerDef, "m_nAttackDistance", 6.0f);
  Filter(innerDef, {});
  EXPECT_FLOAT_EQ(2.0f, Get<float>(innerDef, "m_nAttackDistance"));
}

TEST_F(AiDefinitionsTest, TheEnemyHookShowsAndHidesEntriesByItsRules) {
  Entity* def = Below(CharacterDef(9), "EnemyDef", "enemy def");
  Entity* combo = m_kit->MakeNode("Node", "combo");
  const std::string drs = "Deterministic Reaction System";
  const std::string gp = "General Parameters";
  const std::string ssp = "State Specific Parameters";
  std::vector<Entry> entries = {
      {"_eCopyEntity", drs, "General Setup"}, {"_tCopyDrsSetup", drs, "General Setup"},
      {"m_idrs01attack01", drs, "Reaction 1"}, {"M_IDRS01ATTACK02", drs, "Reaction 1"},
      {"m_idrs01attack03", drs, "Reaction 1"}, {"m_idrs01result", drs, "Reaction 1"},
      {"m_tdrs01shouldclear", drs, "Reaction 1"}, {"m_idrs02attack01", drs, "Reaction 2"},
      {"m_idrs02result", drs, "Reaction 2"}, {"m_idrs03result", drs, "Reaction 3"},
      {"m_iDrsAttackList", drs, ""},
      {"m_iaitype", gp, "General settings"}, {"m_nMaxHealth", gp, "Health"},
      {"m_nVisualRange", gp, "General settings"}, {"m_nprobofdodge", gp, "Combat Parameters"},
      {"_tmodifydamagemodifier", gp, "Combat Parameters"}, {"_ndamagemodifier", gp, "Combat Parameters"},
      {"m_nhangbackhealthprocent", ssp, "Hang Back"}, {"m_nHangBackDist", ssp, "Hang Back"},
      {"m_iHangbackIfAlliesPresent", ssp, "Leader Behavior and Orders"}, {"m_nchasedist", ssp, "Chase"},
      {"m_nprobofreactatt", "UnderBoss", "Combat Parameters"},
      {"name", "", ""}, {"enabled", "", ""}, {"worldPos", "", ""}};
  // Adds all nine attack and frequency pairs, so the expectations can cover a filled slot, the
  // next free one and those beyond it.
  for (int j = 1; j <= 9; ++j) {
    entries.push_back({"m_ecomboattack" + std::to_string(j), "Combo Attacks", ""});
    entries.push_back({"m_ifreqofcomboattack" + std::to_string(j), "Combo Attacks", ""});
  }
  Set(def, "m_idrs01attack01", 3);
  Set(def, "m_idrs01result", 9);
  Set(def, "m_nProbOfComboAtt", 0.5f);
  // Only the first slot is filled. Slot 2 is then offered as the next to fill and slot 3 stays
  // hidden, while a frequency shows only for a slot that has an attack, so 1 but not 2.
  Set(def, "m_ecomboattack1", combo);
  std::map<std::string, Shown> shown = Filter(def, entries);
  const struct {
    const char* name;
    bool enabled;
  } expected[] = {
      {"_eCopyEntity", true}, {"_tCopyDrsSetup", false},
      // Reaction 1 has a result: first attack, result, flag; the second
      // attack follows a set first one, the third an unset second.
      {"m_idrs01attack01", true}, {"M_IDRS01ATTACK02", true}, {"m_idrs01attack03", false},
      {"m_idrs01result", true}, {"m_tdrs01shouldclear", true},
      // Reaction 2 without a result: only its result; reaction 3 hidden.
      {"m_idrs02attack01", false}, {"m_idrs02result", true}, {"m_idrs03result", false},
      {"m_iDrsAttackList", false},
      {"m_iaitype", true}, {"m_nMaxHealth", true}, {"m_nVisualRange", true}, {"m_nprobofdodge", false},
      {"_tmodifydamagemodifier", true}, {"_ndamagemodifier", false},
      {"m_nhangbackhealthprocent", true}, {"m_nHangBackDist", true},
      {"m_iHangbackIfAlliesPresent", false}, {"m_nchasedist", true},
      {"m_nprobofreactatt", false}, {"name", true}, {"enabled", false}, {"worldPos", false},
      {"m_ecomboattack1", true}, {"m_ecomboattack2", true}, {"m_ecomboattack3", false}, {"m_ecomboattack9", false},
      {"m_ifreqofcomboattack1", true}, {"m_ifreqofcomboattack2", false},
  };
  // Looking up a name that is not in the map inserts a zeroed Shown, which reads as hidden. Each
  // name in the table must therefore also be in entries, with the same case.
  for (const auto& e : expected) EXPECT_EQ(e.enabled, shown[e.name].enabled) << e.name;
  // Type and maximum health are copied from the character definition, so the editor shows them
  // without letting them be changed here; the visual range belongs to this definition and stays
  // editable.
  EXPECT_TRUE(shown["m_iaitype"].readonly);
  EXPECT_TRUE(shown["m_nMaxHealth"].readonly);
  EXPECT_FALSE(shown["m_nVisualRange"].readonly);

  // The other side of each rule.
  Set(def, "_eCopyEntity", Below(CharacterDef(9, "other def"), "EnemyDef", "other"));
  // A modifier other than zero swaps the two entries: the value itself is shown and the request
  // flag is hidden.
  Set(def, "_ndamagemodifier", 2.0f);
  // At 0 the rest of the hang-back settings disappear, but this entry stays so that it can be
  // raised again. Only m_tHasHangback set to false, at the end, hides it too.
  Set(def, "m_nhangbackhealthprocent", 0.0f);
  Set(def, "m_tIsLeader", true);
  // A zero probability hides all combo entries, even slot 1, which still has its attack set.
  Set(def, "m_nProbOfComboAtt", 0.0f);
  shown = Filter(def, entries);
  EXPECT_TRUE(shown["_tCopyDrsSetup"].enabled);
  EXPECT_FALSE(shown["_tmodifydamagemodifier"].enabled);
  EXPECT_TRUE(shown["_ndamagemodifier"].enabled);
  EXPECT_TRUE(shown["m_nhangbackhealthprocent"].enabled);
  EXPECT_FALSE(shown["m_nHangBackDist"].enabled);
  EXPECT_TRUE(shown["m_iHangbackIfAlliesPresent"].enabled);
  EXPECT_FALSE(shown["m_ecomboattack1"].enabled);
  EXPECT_FALSE(shown["m_ifreqofcomboattack1"].enabled);
  Set(def, "m_tHasHangback", false);
  shown = Filter(def, entries);
  EXPECT_FALSE(shown["m_nhangbackhealthprocent"].enabled);
}

TEST_F(AiDefinitionsTest, DefinitionsAreReadByNameAfterTheTypeTestAndOtherNodesGiveNothing) {
  // A boss definition (not an AiDef script) as the parent: type and health by name.
  Entity* boss = Make("UnderbossDef", "boss def");
  // A boss definition keeps its type in m_iaitype, where a CharacterDef uses m_icharactertype, so
  // the reader has to pick the property by the kind of parent it found.
  Set(boss, "m_iaitype", 25);
  Set(boss, "m_nMaxHealth", 900.0f);
  Set(boss, "m_nRegenHitDelay", 2.0f);
  Entity* def = Below(boss, "AiDef", "under boss");
  Filter(def, {});
  EXPECT_EQ(boss, Ref(def, "m_eCharacterDef"));
  EXPECT_EQ(25, Get<int32_t>(def, "m_iaitype"));
  EXPECT_EQ(6, Get<int32_t>(def, "m_iagentbasetype")) << "AILib's agent base type of 25";
  EXPECT_FLOAT_EQ(900.0f, Get<float>(def, "m_nMaxHealth"));
  EXPECT_FLOAT_EQ(2.0f, Get<float>(def, "m_nRegenHitDelay"));
  // A parent of no definition kind: type and health copies stay as they were.
  Entity* folder = m_kit->MakeNode("Node", "folder");
  Entity* stray = Make("EnemyDef", "stray", "Node", CastToNodeClass(folder));
  // Type and health are given values that no parent supplies, so that any overwrite by the hook
  // would show.
  Set(stray, "m_iaitype", 4);
  Set(stray, "m_nMaxHealth", 55.0f);
  Filter(stray, {});
  EXPECT_EQ(4, Get<int32_t>(stray, "m_iaitype"));
  EXPECT_FLOAT_EQ(55.0f, Get<float>(stray, "m_nMaxHealth"));
  // Siblings without a definition type (a boss definition) are no base for a leader.
  Entity* characterDef = CharacterDef(11);
  Make("UnderbossDef", "boss sibling", "Node", CastToNodeClass(characterDef));
  Entity* leader = Below(characterDef, "EnemyDef", "leader");
  Set(leader, "m_iDefType", 1);
  // At this point the only sibling is the boss definition, so the search must end without a base
  // instead of taking the first definition it meets.
  Kit().Send(leader, "initialize_local");
  EXPECT_EQ(nullptr, Ref(leader, "_eBaseDef"));
  Entity* base = Below(characterDef, "EnemyDef", "base");
  // Initialising the leader again repeats the search, and the new sibling is found. The base
  // itself has not been sent initialize_local, so this link comes from the leader's side.
  Kit().Send(leader, "initialize_local");
  EXPECT_EQ(base, Ref(leader, "_eBaseDef"));
}

}  // namespace aidefinitionstest
