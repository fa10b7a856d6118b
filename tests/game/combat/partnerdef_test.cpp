// The partner definition (PartnerDef 335) under a written CharacterDef (168)
// and the written AILib (27): registration, cool-downs, filing under its
// type and the editor hook's corrections and visibility rules.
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
#include "tests/game/combat/partnerexpectations.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace partnerdeftest {

using namespace partnerexpectations;

// One property as handed to the editor hook. The categories matter, because the hook is tested
// with entries from several of them.
struct Entry {
  std::string name, category, subcategory;
};
// The same property after the hook has run, reduced to the fields it may change.
struct Shown {
  bool enabled, readonly;
  float max;
  std::string caption;
};

const char* const kCrowd = "Crowd Control";
const char* const kStateSpecific = "State Specific Parameters";

// A character definition of type 1 with the partner definition below it. Most tests write
// properties, run the editor hook through Filter and read back either the corrected properties or
// the returned entries.
class PartnerDefTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    characterrootdoubles::UseGameAIDoubles(*m_kit);
    // Nothing answers this message in this small world, so the kit is told to accept that.
    m_kit->AllowUnhandled("command_get_default_damage_modifier:number");
    ASSERT_TRUE(m_kit->Start());
    m_characterDef = Make("CharacterDef", "hero def");
    Set(m_characterDef, "m_icharactertype", 1);
    // The parent node is how the definition finds its character definition; one test checks that
    // link. initialize_local is not sent here, so the other tests work on a definition that has
    // not been filed.
    m_def = Make("PartnerDef", "partner def", "Node", CastToNodeClass(m_characterDef));
  }
  GameModuleKit& GameKit() override { return *m_kit; }
  float AskNumber(Entity* e, const char* signature) {
    ValueCell cells[4] = {};
    // Lies far outside the tested ranges. A query without an answer leaves it in place and fails
    // the comparison, where a zero might be taken for a result.
    CellTraits<float>::Write(cells, -12345.0f);
    Kit().Send(e, signature, cells);
    return GetCellFloat(cells);
  }
  // Runs the hook with a list built from the entries and returns them by property name. The hook
  // also corrects the definition's own values, so Filter({}) is used where just that effect is
  // wanted.
  std::map<std::string, Shown> Filter(const std::vector<Entry>& entries) {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    for (const Entry& entry : entries) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(entry.name.c_str());
      instance.Get().category() = ScriptText(entry.category.c_str());
      instance.Get().subcategory() = ScriptText(entry.subcategory.c_str());
      // The caption, the enabled flag and the maximum of -1 are starting marks: an entry that
      // still has them was left alone by the hook.
      instance.Get().caption() = ScriptText("as registered");
      instance.Get().enabled() = true;
      instance.Get().max() = -1.0f;
      list.Get().PushBack(instance.Get());
    }
    Kit().SendValues(m_def, "FilterExposedProperties(list(propertyinstance))", list.Get());
    std::map<std::string, Shown> out;
    // Reads the same list that was sent, as the hook changes the entries in place and returns
    // nothing.
    for (int32_t i = 0; i < list.Get().Size(); ++i) {
      ScriptPropertyInstance p = list.Get()[i].Get();
      out[p.propertyname().Get().CStr()] = {p.enabled().Get(), p.readonly().Get(), p.max().Get(), p.caption().Get().CStr()};
    }
    return out;
  }
  // The crowd-control subcategory as the editor lists it.
  std::vector<Entry> CrowdEntries() {
    // Eight single entries and nine pairs of attack and frequency, 26 in all. The combo tests pass
    // the full set because the opening of one slot depends on its neighbours.
    std::vector<Entry> entries;
    for (const char* name : {"m_nCrowdControlSpecialAttProbMax", "m_ncrowdcontrolprobofreactatt", "m_ncrowdcontrolprobofcounteratt",
                             "m_ncrowdcontrolprobofdodge", "m_ncrowdcontrolprobofblock", "m_nProbChargeAtt",
                             "m_tdocrowdcontrolcombo", "m_nprobofcrowdcomboatt"}) {
      entries.push_back({name, kStateSpecific, kCrowd});
    }
    for (int k = 1; k <= 9; ++k) {
      entries.push_back({"m_ecrowdctrlcomboattack" + std::to_string(k), kStateSpecific, kCrowd});
      entries.push_back({"m_ifreqofcrowdctrlcomboattack" + std::to_string(k), kStateSpecific, kCrowd});
    }
    return entries;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_characterDef = nullptr;
  Entity* m_def = nullptr;
};

TEST_F(PartnerDefTest, RegistersAsItsTables) {
  // Guards the expected table itself: an entry dropped from the table would be noticed even before
  // the comparison.
  EXPECT_EQ(70u, PartnerDefProperties().size());
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegistration(GetScriptHandle(335), kPartnerDefType, PartnerDefProperties(), PartnerDefMembers()));
}

// Gives the tables of the test above under id 335, so both stay tied to partnerexpectations.
REGISTRATION_TABLE(335) { return {kPartnerDefType, PartnerDefProperties(), PartnerDefMembers()}; }

TEST_F(PartnerDefTest, FilesItselfUnderItsTypeAndLeavesOnDeinitialize) {
  Kit().Send(m_def, "initialize_local");
  EXPECT_EQ(m_characterDef, Ref(m_def, "m_eCharacterDef"));
  EXPECT_EQ(1, Get<int32_t>(m_def, "m_iaitype"));
  const ScriptList<EntityRef> defs = Get<ScriptList<EntityRef>>(m_kit->Library(27), "g_eAiDefList");
  // The list is indexed by character type, so it needs at least two places before entry 1 can be
  // read.
  ASSERT_GT(defs.Size(), 1);
  EXPECT_EQ(m_def, static_cast<EntityRef>(defs[1]).Get());
  Kit().Send(m_def, "deinitialize");
  // The place is emptied and not removed; removing it would shift the definitions of higher types
  // to wrong indexes.
  EXPECT_EQ(nullptr, static_cast<EntityRef>(Get<ScriptList<EntityRef>>(m_kit->Library(27), "g_eAiDefList")[1]).Get());
}

TEST_F(PartnerDefTest, CoolDownsAreDrawsBetweenTheirBoundsAndACrossedRangeAnswersItsMinimum) {
  const struct {
    const char* query;
    const char* min;
    const char* max;
  } kinds[] = {{"command_get_crowd_control_special_att_cooldown_time:number", "m_nCrowdControlSpecialAttProbMin",
                "m_nCrowdControlSpecialAttProbMax"},
               {"command_get_attack_kill_special_att_cooldown_time:number", "m_nAttackKillSpecialAttProbMin",
                "m_nAttackKillSpecialAttProbMax"}};
  for (const auto& kind : kinds) {
    std::vector<float> draws;
    // The defaults are 4 and 8. If the draws are even, the chance that 500 of them all miss a
    // strip of 0.1 in a range of 4 is about 3 in a million, so the two checks near the ends are
    // steady enough without a fixed seed.
    for (int i = 0; i < 500; ++i) draws.push_back(AskNumber(m_def, kind.query));
    EXPECT_GE(*std::min_element(draws.begin(), draws.end()), 4.0f) << kind.query;
    EXPECT_LT(*std::max_element(draws.begin(), draws.end()), 8.0f) << kind.query;
    EXPECT_LT(*std::min_element(draws.begin(), draws.end()), 4.1f) << kind.query;
    EXPECT_GT(*std::max_element(draws.begin(), draws.end()), 7.9f) << kind.query;
    // Minimum 9, maximum 8: the hook raises the maximum, so always 9 s.
    Set(m_def, kind.min, 9.0f);
    Set(m_def, kind.max, 8.0f);
    // The correction happens in the hook and not in the query, so it has to run before the crossed
    // bounds are asked for.
    Filter({});
    EXPECT_FLOAT_EQ(9.0f, Get<float>(m_def, kind.max)) << kind.query;
    for (int i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(9.0f, AskNumber(m_def, kind.query)) << kind.query;
  }
}

TEST_F(PartnerDefTest, TheHookNamesTheNodeAfterItsCharacterType) {
  Filter({});
  // The name comes from the parent's type 1 and goes to autoName. The node's own name must stay,
  // as the next check shows.
  EXPECT_EQ("CHARACTER_TYPE___BRANNOCK_PARTNER_DEF", Kit().TextProperty(m_def, "autoName"));
  EXPECT_STREQ("partner def", m_def->GetName());
}

// Each row starts from the shares and remembered values the row before it left behind, so the rows
// cannot be reordered or run alone.
TEST_F(PartnerDefTest, FastAndSlowAttackSharesAddUpAgainstTheLastSeenValues) {
  // -1 keeps the share as the last refresh left it (unchanged).
  const struct {
    float fast, slow, wantFast, wantSlow;
  } rows[] = {
      {0.3f, 0.3f, 0.5f, 0.5f},   // the first refresh: both count as changed
      {0.8f, 0.6f, 0.6f, 0.4f},   // both changed, too much
      {0.7f, -1.0f, 0.7f, 0.3f},  // only fast changed
      {-1.0f, 0.9f, 0.1f, 0.9f},  // only slow changed
      {-1.0f, -1.0f, 0.1f, 0.9f},  // neither: nothing happens
      {1.5f, -0.5f, 1.0f, 0.0f},  // clamped, then both changed
  };
  for (const auto& row : rows) {
    // Compared with -1 exactly, not by sign, since the last row uses -0.5 as a real input.
    if (row.fast != -1.0f) Set(m_def, "m_nProbofFastAtt", row.fast);
    if (row.slow != -1.0f) Set(m_def, "m_nProbofSlowAtt", row.slow);
    Filter({});
    // When both changed, the difference from 1 is split evenly: 0.8 and 0.6 add up to 1.4, so each
    // loses 0.2 and 0.6 and 0.4 remain. When one changed, the other becomes the rest: fast 0.7
    // leaves slow 0.3.
    EXPECT_NEAR(row.wantFast, Get<float>(m_def, "m_nProbofFastAtt"), 1e-5f) << row.fast << "/" << row.slow;
    EXPECT_NEAR(row.wantSlow, Get<float>(m_def, "m_nProbofSlowAtt"), 1e-5f) << row.fast << "/" << row.slow;
  }
}

TEST_F(PartnerDefTest, ReactionSharesAreCorrectedOnTheShareAfterTheChangedOneAndStayInRange) {
  // Settle the remembered values on the defaults (0, 1, 0).
  Filter({});
  // The correction goes round from counter to dodge, dodge to block and block to counter. In the
  // third row block rises from 0.3 to 0.6, so counter becomes 1 - 0.2 - 0.6 = 0.2.
  const struct {
    float counter, dodge, block, wantCounter, wantDodge, wantBlock;
  } rows[] = {
      {0.5f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f},        // counter changed: dodge takes the correction
      {0.5f, 0.2f, 0.0f, 0.5f, 0.2f, 0.3f},        // dodge changed: block takes it
      {0.5f, 0.2f, 0.6f, 0.2f, 0.2f, 0.6f},        // block changed: counter takes it
      {0.4f, 0.2f, 0.4005f, 0.4f, 0.2f, 0.4005f},  // sum 1.0005 within 0.001: untouched
      {1.0f, 0.2f, 0.4005f, 1.0f, 0.0f, 0.4005f},  // the correction would leave dodge below 0: clamped
  };
  for (const auto& row : rows) {
    // All three are written in each row, but just those that differ from the remembered values
    // count as changed. This is why a row repeats the results of the row before it.
    Set(m_def, "m_ncrowdcontrolprobofcounteratt", row.counter);
    Set(m_def, "m_ncrowdcontrolprobofdodge", row.dodge);
    Set(m_def, "m_ncrowdcontrolprobofblock", row.block);
    Filter({});
    EXPECT_NEAR(row.wantCounter, Get<float>(m_def, "m_ncrowdcontrolprobofcounteratt"), 1e-5f) << row.counter;
    EXPECT_NEAR(row.wantDodge, Get<float>(m_def, "m_ncrowdcontrolprobofdodge"), 1e-5f) << row.counter;
    EXPECT_NEAR(row.wantBlock, Get<float>(m_def, "m_ncrowdcontrolprobofblock"), 1e-5f) << row.counter;
  }
  // The react chance is not one of the three shares; it is simply limited to 1.
  Set(m_def, "m_ncrowdcontrolprobofreactatt", 3.0f);
  Filter({});
  EXPECT_FLOAT_EQ(1.0f, Get<float>(m_def, "m_ncrowdcontrolprobofreactatt"));
}

TEST_F(PartnerDefTest, TheComboSwitchTurnsItselfOffAndLowHealthTimesAreOrdered) {
  // The switch is on by default, so the first run of the hook already acts on it. Other tests turn
  // it off before they set a combo chance of their own.
  EXPECT_TRUE(Get<bool>(m_def, "m_tdocrowdcontrolcombo"));
  Set(m_def, "m_nprobofcrowdcomboatt", 0.7f);
  Set(m_def, "m_nMaxTimeAttLowHealth", 2.0f);
  Set(m_def, "m_nMinTimeAttLowHealth", 5.0f);
  Filter({});
  EXPECT_FALSE(Get<bool>(m_def, "m_tdocrowdcontrolcombo"));
  // While the switch is on, the hook puts the chance at 0.01 whatever it was, and then turns the
  // switch off.
  EXPECT_FLOAT_EQ(0.01f, Get<float>(m_def, "m_nprobofcrowdcomboatt"));
  // The low-health times 2 and 5 are exchanged, unlike the cool-downs, where a maximum below its
  // minimum is raised to it.
  EXPECT_FLOAT_EQ(5.0f, Get<float>(m_def, "m_nMaxTimeAttLowHealth"));
  EXPECT_FLOAT_EQ(2.0f, Get<float>(m_def, "m_nMinTimeAttLowHealth"));
  // Off, it leaves the chance alone.
  Set(m_def, "m_nprobofcrowdcomboatt", 0.7f);
  Filter({});
  EXPECT_FLOAT_EQ(0.7f, Get<float>(m_def, "m_nprobofcrowdcomboatt"));
}

TEST_F(PartnerDefTest, GeneralEntriesAreReadOnlyAndTheHelpCaptionShowsTheHealthNumbers) {
  Set(m_characterDef, "m_nlowhealthpoint", 25.0f);
  Set(m_characterDef, "m_nmaxhealth", 100.0f);
  const std::string general = "General Parameters";
  std::map<std::string, Shown> shown = Filter({{"m_iaitype", general, "General settings"},
                                               {"m_iagentbasetype", general, "General settings"},
                                               {"m_nVisualrange", general, "General settings"},
                                               {"m_nhelpspeaktime", general, "Low Health Parameters"}});
  EXPECT_TRUE(shown["m_iaitype"].readonly);
  EXPECT_TRUE(shown["m_iagentbasetype"].readonly);
  // Belonging to the general category does not by itself make an entry read-only.
  EXPECT_FALSE(shown["m_nVisualrange"].readonly);
  EXPECT_EQ("as registered", shown["m_nVisualrange"].caption);
  EXPECT_EQ("Low Health Parameters (Low Health: 25.0 out of 100.0)", shown["m_nhelpspeaktime"].caption);
  // The character's greatest health replaces the starting -1 as the entry's upper limit.
  EXPECT_FLOAT_EQ(100.0f, shown["m_nhelpspeaktime"].max);
  // 12.25 is exact in binary and lies halfway between two printed values, so one decimal gives
  // 12.2 by rounding to even. A test value such as 12.3 would not show this.
  Set(m_characterDef, "m_nlowhealthpoint", 12.25f);
  Set(m_characterDef, "m_nmaxhealth", 80.0f);
  shown = Filter({{"m_nhelpspeaktime", general, "Low Health Parameters"}});
  EXPECT_EQ("Low Health Parameters (Low Health: 12.2 out of 80.0)", shown["m_nhelpspeaktime"].caption);
  EXPECT_FLOAT_EQ(80.0f, shown["m_nhelpspeaktime"].max);
}

TEST_F(PartnerDefTest, WithoutAComboChanceTheCrowdEntriesCloseButTheSwitch) {
  // Left on, the switch would make the hook set the chance to 0.01, and the case of no chance at
  // all would not be reached.
  Set(m_def, "m_tdocrowdcontrolcombo", false);
  Set(m_def, "m_nprobofcrowdcomboatt", 0.0f);
  std::map<std::string, Shown> shown = Filter(CrowdEntries());
  for (const auto& entry : shown) {
    // Compares two truths: the switch must be enabled and the other 25 entries must not be.
    EXPECT_EQ(entry.first == "m_tdocrowdcontrolcombo", entry.second.enabled) << entry.first;
  }
  // React chance 0: the three shares are read-only.
  for (const char* name : {"m_ncrowdcontrolprobofcounteratt", "m_ncrowdcontrolprobofdodge", "m_ncrowdcontrolprobofblock"}) {
    EXPECT_TRUE(shown[name].readonly) << name;
  }
  EXPECT_FALSE(shown["m_ncrowdcontrolprobofreactatt"].readonly);
  // A react chance above 0 makes the shares editable again. Enabled and read-only are separate:
  // the combo chance is still 0 here.
  Set(m_def, "m_ncrowdcontrolprobofreactatt", 0.5f);
  shown = Filter(CrowdEntries());
  EXPECT_FALSE(shown["m_ncrowdcontrolprobofdodge"].readonly);
}

TEST_F(PartnerDefTest, ComboSlotsOpenOneAfterAnother) {
  Set(m_def, "m_tdocrowdcontrolcombo", false);
  Set(m_def, "m_nprobofcrowdcomboatt", 0.5f);
  Entity* combo = m_kit->MakeNode("Node", "combo");
  // Sends the full list anew for each question, so an answer reflects the properties as they are
  // at that moment.
  auto open = [&](const char* name) { return Filter(CrowdEntries())[name].enabled; };
  EXPECT_TRUE(open("m_ecrowdctrlcomboattack1"));
  EXPECT_FALSE(open("m_ecrowdctrlcomboattack2"));
  // A frequency opens with its own attack: slot 1 may be filled, but while it is empty there is
  // nothing to weight.
  EXPECT_FALSE(open("m_ifreqofcrowdctrlcomboattack1"));
  EXPECT_TRUE(open("m_nprobofcrowdcomboatt"));
  EXPECT_FALSE(open("m_tdocrowdcontrolcombo"));
  EXPECT_TRUE(open("m_nProbChargeAtt"));
  // Slot 1 stays empty on purpose. Slot 3 opens because slot 2 before it is set, and slot 4 stays
  // closed because neither it nor slot 3 is.
  Set(m_def, "m_ecrowdctrlcomboattack2", combo);
  std::map<std::string, Shown> shown = Filter(CrowdEntries());
  EXPECT_TRUE(shown["m_ecrowdctrlcomboattack3"].enabled);
  EXPECT_FALSE(shown["m_ecrowdctrlcomboattack4"].enabled);
  EXPECT_TRUE(shown["m_ifreqofcrowdctrlcomboattack2"].enabled);
  EXPECT_FALSE(shown["m_ifreqofcrowdctrlcomboattack3"].enabled);
  Set(m_def, "m_ecrowdctrlcomboattack2", static_cast<Entity*>(nullptr));
  Set(m_def, "m_ecrowdctrlcomboattack3", combo);
  shown = Filter(CrowdEntries());
  // Slot 3 has no set slot before it now, and is open because it holds a combo itself; otherwise
  // that combo could not be taken out in the editor.
  EXPECT_TRUE(shown["m_ecrowdctrlcomboattack3"].enabled);
  EXPECT_TRUE(shown["m_ecrowdctrlcomboattack4"].enabled);
  EXPECT_FALSE(shown["m_ecrowdctrlcomboattack2"].enabled) << "neither combo 1 nor 2 is set";
}

}  // namespace partnerdeftest
