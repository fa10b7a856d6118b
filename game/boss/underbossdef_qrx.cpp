// UnderbossDef: the boss's tuning. At scene load it registers with the AI
// library under its character type (after AiDef's own set-up). The editor
// hook names the node, keeps the attack probabilities, reaction shares,
// hang-back and side-step ranges, health copies, zones and damage modifier
// consistent, and decides which properties the editor shows. Names and
// subcategories are compared exactly, as the script runtime compares texts.
#include "game/boss/underbossdef_qrx.h"

#include <algorithm>
#include <cstring>

#include "game/characters/characterdef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace underbossdef {

using U = UnderbossDef;
// A value of exactly 0 makes FilterComboEntity hide the whole combo category, so the default
// leaves the combo slots out of the editor until this slider is raised.
const U::Property<float> kProbOfComboAtt{"m_nProbOfComboAtt:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Combo Att|category=General Parameters|subcategory=Combat Parameters", 3};  // 19
// Shares the total of 1 with kProbOfSlowAtt. JustifyProbAttack moves one when the other is edited,
// and the two defaults of 0.5 already fit.
const U::Property<float> kProbOfFastAtt{"m_nProbOfFastAtt:number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Prob of Fast Att|category=General Parameters|subcategory=Combat Parameters", 3};  // 20
const U::Property<float> kProbOfSlowAtt{"m_nProbOfSlowAtt:number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Prob of Slow Att|category=General Parameters|subcategory=Combat Parameters", 3};  // 21
// At 0 the counter, dodge and block shares below are hidden. They split up the reactions, so they
// mean nothing while the boss does not react.
const U::Property<float> kProbOfReactAtt{"m_nprobofreactatt:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of React to Att|category=General Parameters|subcategory=Combat Parameters", 3};  // 22
const U::Property<float> kProbOfCounterAtt{"m_nprobofcounteratt:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=   Prob of Counter Att|category=General Parameters|subcategory=Combat Parameters", 3};  // 23
const U::Property<float> kProbOfDodge{"m_nprobofdodge:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=   Prob of Dodge|category=General Parameters|subcategory=Combat Parameters", 3};  // 24
const U::Property<float> kProbOfBlock{"m_nprobofblock:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=   Prob of Block|category=General Parameters|subcategory=Combat Parameters", 3};  // 25
const U::Property<float> kProbBlockThrow{"m_nProbBlockThrow:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob block throw|category=General Parameters|subcategory=Combat Parameters", 3};  // 26
const U::Property<float> kProbDodgeThrow{"m_nProbDodgeThrow:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob dodge throw|category=General Parameters|subcategory=Combat Parameters", 3};  // 27
const U::Property<float> kTargetLockTime{"m_nTargetLockTime:number", "0.000000", "control=slider|min=0.0|max=300.0|caption=Target Lock Time|category=General Parameters|subcategory=Combat Parameters", 3};  // 28
const U::Property<float> kCombatInfluenceSphere{"m_nCombatInfluenceSphere:number", "3.000000", "control=slider|min=0.0|max=100.0|caption=Combat Influence Sphere|category=General Parameters|subcategory=Combat Zones", 3};  // 29
const U::Property<int32_t> kStartPhase{"m_iStartPhase:integer", nullptr, "control=autodropdown|items=UNDERBOSS_PHASES|category=General Parameters|caption=Start phase", 3};  // 30
// UnderbossFlee tests this in its idle branch, so a flight already under way is finished before
// the phase ends.
const U::Property<bool> kAutoCompletePhases{"m_tAutoCompletePhases:truth", nullptr, "control=truth|caption=Auto Complete Phases|category=General Parameters", 3};  // 31
// The flight compares the square of this with squared hero distances. At 0 no distance can be
// smaller, so the boss would not count as cornered.
const U::Property<float> kDistanceWhenSurrounded{"m_nDistanceWhenSurrounded:number", nullptr, "control=slider|min=0.0|max=30.0|caption=Distance when surrounded|category=State Specific Parameters|subcategory=Fleeing", 3};  // 32
// Lower end of the range from which the flight draws its trigger distance. With 10 and 15 a hero
// sets the boss running somewhere between 10 and 15 units away.
const U::Property<float> kMinDistWhenFleeing{"m_nMinDistWhenFleeing:number", "10.000000", "control=slider|min=0.0|max=30.0|caption=Min Dist When Fleeing|category=State Specific Parameters|subcategory=Fleeing", 3};  // 33
const U::Property<float> kMaxDistWhenFleeing{"m_nMaxDistWhenFleeing:number", "15.000000", "control=slider|min=0.0|max=30.0|caption=Max Dist When Fleeing|category=State Specific Parameters|subcategory=Fleeing", 3};  // 34
// Height limit for the flight trigger: a hero whose height differs from the boss's by this much or
// more does not start a run, however close on the ground.
const U::Property<float> kMinDistVertical{"m_nMinDistVertical:number", "5.000000", "control=slider|min=0.0|max=30.0|caption=Min Dist Vertical|category=State Specific Parameters|subcategory=Fleeing", 3};  // 35
// The flight goes on while its counter is not greater than this value. Counting from 0 with a
// setting of 2, it allows flights at 0, 1 and 2 and stops at 3.
const U::Property<int32_t> kCircularFleePoints{"m_iCircularFleePoints:integer", "2", "control=slider|min=0|max=5|caption=Circular Flee Points|category=State Specific Parameters|subcategory=Fleeing", 3};  // 36
const U::Property<int32_t> kMaxTauntIndex{"m_iMaxTauntIndex:integer", "100", "control=slider|min=0|max=100|caption=Max Taunt Index|category=State Specific Parameters|subcategory=Fleeing", 3};  // 37
const U::Property<float> kPhase1HealthFraction{"m_nPhase1HealthFraction:number", "0.100000", "control=slider|min=0.0|max=1.0|caption=Health fraction (next phase criteria)|category=State Specific Parameters|subcategory=Phase1", 3};  // 38
const U::Property<float> kEnemyEngagementDist{"m_nEnemyEngagementDist:number", nullptr, "control=slider|min=0.0|max=1.0|caption=Enemy engagement dist|category=State Specific Parameters|subcategory=Phase1", 3};  // 39
const U::Property<float> kPhase2HealthFraction{"m_nPhase2HealthFraction:number", "0.600000", "control=slider|min=0.0|max=1.0|caption=Health fraction (next phase criteria)|category=State Specific Parameters|subcategory=Phase2", 3};  // 40
const U::Property<float> kPhase3HealthFraction{"m_nPhase3HealthFraction:number", "0.100000", "control=slider|min=0.0|max=1.0|caption=Health fraction (next phase criteria)|category=State Specific Parameters|subcategory=Phase3", 3};  // 41
// The name has an integer prefix, but the type after the colon is number and the value is a float.
const U::Property<float> kFlamerDamage{"m_iFlamerDamage:number", "1.000000", "control=slider|min=0.0|max=1000.0|caption=Flamer Damage|category=State Specific Parameters|subcategory=Phase4", 3};  // 42
const U::Property<int32_t> kStepsInPhase4{"m_iStepsInPhase4:integer", "4", "control=slider|min=1|max=6|caption=Steps in phase 4|category=State Specific Parameters|subcategory=Phase4", 3};  // 43
// The combo properties come in pairs, an entity and its frequency, and their names end in the slot
// digit. SlotNumber reads that digit, so a renamed property would no longer be filtered.
const U::Property<EntityRef> kComboAttack1{"m_ecomboattack1:entity", nullptr, "control=entityref|caption=Combo 1|category=Combo Attacks", 3};  // 44
const U::Property<int32_t> kFreqOfComboAttack1{"m_ifreqofcomboattack1:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 1|category=Combo Attacks", 3};  // 45
const U::Property<EntityRef> kComboAttack2{"m_ecomboattack2:entity", nullptr, "control=entityref|caption=Combo 2|category=Combo Attacks", 3};  // 46
const U::Property<int32_t> kFreqOfComboAttack2{"m_ifreqofcomboattack2:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 2|category=Combo Attacks", 3};  // 47
const U::Property<EntityRef> kComboAttack3{"m_ecomboattack3:entity", nullptr, "control=entityref|caption=Combo 3|category=Combo Attacks", 3};  // 48
const U::Property<int32_t> kFreqOfComboAttack3{"m_ifreqofcomboattack3:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 3|category=Combo Attacks", 3};  // 49
const U::Property<EntityRef> kComboAttack4{"m_ecomboattack4:entity", nullptr, "control=entityref|caption=Combo 4|category=Combo Attacks", 3};  // 50
const U::Property<int32_t> kFreqOfComboAttack4{"m_ifreqofcomboattack4:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 4|category=Combo Attacks", 3};  // 51
const U::Property<EntityRef> kComboAttack5{"m_ecomboattack5:entity", nullptr, "control=entityref|caption=Combo 5|category=Combo Attacks", 3};  // 52
const U::Property<int32_t> kFreqOfComboAttack5{"m_ifreqofcomboattack5:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 5|category=Combo Attacks", 3};  // 53
const U::Property<EntityRef> kComboAttack6{"m_ecomboattack6:entity", nullptr, "control=entityref|caption=Combo 6|category=Combo Attacks", 3};  // 54
const U::Property<int32_t> kFreqOfComboAttack6{"m_ifreqofcomboattack6:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 6|category=Combo Attacks", 3};  // 55
const U::Property<EntityRef> kComboAttack7{"m_ecomboattack7:entity", nullptr, "control=entityref|caption=Combo 7|category=Combo Attacks", 3};  // 56
const U::Property<int32_t> kFreqOfComboAttack7{"m_ifreqofcomboattack7:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 7|category=Combo Attacks", 3};  // 57
const U::Property<EntityRef> kComboAttack8{"m_ecomboattack8:entity", nullptr, "control=entityref|caption=Combo 8|category=Combo Attacks", 3};  // 58
const U::Property<int32_t> kFreqOfComboAttack8{"m_ifreqofcomboattack8:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 8|category=Combo Attacks", 3};  // 59
const U::Property<EntityRef> kComboAttack9{"m_ecomboattack9:entity", nullptr, "control=entityref|caption=Combo 9|category=Combo Attacks", 3};  // 60
const U::Property<int32_t> kFreqOfComboAttack9{"m_ifreqofcomboattack9:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 9|category=Combo Attacks", 3};  // 61
// When false, FilterStateSpecific hides the whole Hang Back subcategory. The switch itself sits
// under General, so it stays visible and can be turned on again.
const U::Property<bool> kHasHangback{"m_tHasHangback:truth", "true", "control=truth|caption=Has Hangback|category=State Specific Parameters|subcategory=General", 3};  // 62
const U::Property<bool> kIsLeader{"m_tIsLeader:truth", "false", "control=truth|caption=Is Leader|category=State Specific Parameters|subcategory=General", 3};  // 63
const U::Property<float> kChaseDist{"m_nchasedist:number", nullptr, "control=slider|min=0.2|max=10.0|caption=Distance|category=State Specific Parameters|subcategory=Chase", 3};  // 64
const U::Property<float> kAllowedSpeedChange{"m_nAllowedSpeedChange:number", nullptr, "control=slider|min=0.01|max=1.0|caption=Allowed Speed Change|category=State Specific Parameters|subcategory=Chase", 3};  // 65
// Must not be below kMinWaitToSideStep; JustifyTimeBetweenSideStep exchanges the two if it is.
const U::Property<float> kMaxWaitToSideStep{"m_nMaxWaitToSideStep:number", "5.000000", "control=slider|min=0.2|max=10.0|caption=Wait to Side Step (max)|category=State Specific Parameters|subcategory=Circle Target", 3};  // 66
const U::Property<float> kMinWaitToSideStep{"m_nMinWaitToSideStep:number", "1.000000", "control=slider|min=0.2|max=10.0|caption=Wait to Side Step (min)|category=State Specific Parameters|subcategory=Circle Target", 3};  // 67
const U::Property<float> kSideStepTime{"m_nSideStepTime:number", "2.000000", "control=slider|min=0.0001|max=10.0|caption=Side Step Time|category=State Specific Parameters|subcategory=Circle Target", 3};  // 68
// A percentage from 0 to 100, not a fraction like the phase health values. At 0 the other Hang
// Back settings are hidden.
const U::Property<float> kHangBackHealthProcent{"m_nhangbackhealthprocent:number", "20.000000", "control=slider|min=0.0|max=100.0|caption=Health %% to Hang Back|category=State Specific Parameters|subcategory=Hang Back", 3};  // 69
// Start of the range OnGetHangBackTime draws from. JustifyHangBack lowers it when it exceeds
// kHangBackTimeMax.
const U::Property<float> kHangBackTimeMin{"m_nHangBackTimeMin:number", "5.000000", "control=slider|min=0.0|max=100.0|caption=Hang Back Time min|category=State Specific Parameters|subcategory=Hang Back", 3};  // 70
const U::Property<float> kHangBackTimeMax{"m_nHangBackTimeMax:number", "15.000000", "control=slider|min=0.0|max=100.0|caption=Hang Back Time max|category=State Specific Parameters|subcategory=Hang Back", 3};  // 71
const U::Property<float> kHangBackDistMax{"m_nHangBackDistMax:number", "10.000000", "control=slider|min=0.1|max=20.0|caption=Hang Back Dist (max)|category=State Specific Parameters|subcategory=Hang Back", 3};  // 72
const U::Property<float> kHangBackDist{"m_nHangBackDist:number", "6.000000", "control=slider|min=0.1|max=20.0|caption=Hang Back Dist|category=State Specific Parameters|subcategory=Hang Back", 3};  // 73
const U::Property<bool> kHangBackIfAlone{"m_nHangBackIfAlone:truth", "false", "control=truth|caption=Hang Back if Alone on target|category=State Specific Parameters|subcategory=Hang Back", 3};  // 74
const U::Property<ScriptText> kHangbackIfAlliesPresent{"m_sHangbackIfAlliesPresent:string", "2", "control=string|caption=Hangback if # allies presnt|category=State Specific Parameters|subcategory=Leader Behavior and Orders", 3};  // 75
// Works like a button: JustifyDamageModifier copies the character's default modifier into
// kOwnDamageModifier and sets this back to false.
const U::Property<bool> kModifyDamageModifier{"_tmodifydamagemodifier:truth", "false", "control=truth|caption=Modify Damage Modifier|category=General Parameters|subcategory=Combat Parameters", 0};  // 76
// 0 stands for "no modifier of its own": OnGetDamageModifier then passes on the character's
// default. A real modifier of 0 therefore cannot be expressed here.
const U::Property<float> kOwnDamageModifier{"_ndamagemodifier:number", "0.000000", "control=slider|min=0.0|max=20.0|caption=Damage modifier|category=General Parameters|subcategory=Combat Parameters", 0};  // 77
// The values of the last editor pass, kept to find out which slider was moved. The default of -1
// lies outside the slider range, so on a first pass each share counts as changed.
const U::Property<float> kPrevProbOfFastAtt{"_nPrevProbOfFastAtt:number", "-1.000000", nullptr, 0};  // 78
const U::Property<float> kPrevProbOfSlowAtt{"_nPrevProbOfSlowAtt:number", "-1.000000", nullptr, 0};  // 79
const U::Property<float> kPrevProbOfCounterAtt{"_nPrevProbOfCounterAtt:number", "-1.000000", nullptr, 0};  // 80
const U::Property<float> kPrevProbOfDodge{"_nPrevProbOfDodge:number", "-1.000000", nullptr, 0};  // 81
const U::Property<float> kPrevProbOfBlock{"_nPrevProbOfBlock:number", "-1.000000", nullptr, 0};  // 82
const U::Property<float> kEpsilon{"_nEpsilon:number", "0.001000", nullptr, 0};  // 83
const U::Property<EntityRef> kLeaderDef{"_eLeaderDef:entity", nullptr, nullptr, 0};  // 84
const U::Property<EntityRef> kBaseDef{"_eBaseDef:entity", nullptr, nullptr, 0};  // 85

namespace {

// SlotNumber reads a single digit, so more than nine slots would need a different name parser as
// well as a longer table.
const int kComboSlots = 9;
// Slot k is at index k - 1, so the order of the entries has to follow the slot numbers.
const U::Property<EntityRef>* const kComboTable[kComboSlots] = {&kComboAttack1, &kComboAttack2, &kComboAttack3,
                                                                &kComboAttack4, &kComboAttack5, &kComboAttack6,
                                                                &kComboAttack7, &kComboAttack8, &kComboAttack9};

// Null matches nothing, not even another null, so an entry without a name or category falls
// through the comparisons.
bool Is(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
bool Is(const ScriptText& a, const char* b) { return Is(a.CStr(), b); }
// The slot (1 to 9) a name gives after prefix; 0 for another name.
int SlotNumber(const ScriptText& text, const char* prefix) {
  const char* name = text.CStr();
  const size_t n = std::strlen(prefix);
  // The length must be exactly the prefix plus one character. "m_ecomboattack3" has 14 + 1
  // characters and passes, while "m_ecomboattack12" or the bare prefix gives 0. The null test has
  // to come first because strlen needs a valid text.
  if (!name || std::strlen(name) != n + 1 || std::strncmp(name, prefix, n) != 0) return 0;
  // '3' - '0' gives 3. A '0' or a character that is no digit falls outside 1 to 9 and is turned
  // into 0 below.
  const int slot = name[n] - '0';
  return slot >= 1 && slot <= kComboSlots ? slot : 0;
}
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

}  // namespace

// Functions of the editor pass. They return nothing and work directly on the node's properties, or
// on the entry handed in, so Root::OnFilterExposedProperties decides the order in which their
// changes become visible to each other.
struct Functions : U::Functions<Functions> {
  // The slot must be 1 to 9, since it is used as slot - 1 without a check.
  bool HasCombo(int slot) { return Property(*kComboTable[slot - 1]).Get().Get() != nullptr; }
  // Slot k shows once slot k-1 is filled, a frequency only for a filled slot.
  void FilterComboEntity(ScriptPropertyInstance propInst) {
    // Leaves before the slot rules, so even filled slots disappear while combos have no
    // probability. Their values are not touched.
    if (Property(kProbOfComboAtt).Get() == 0.0f) {
      propInst.enabled() = false;
      return;
    }
    const ScriptText name = propInst.propertyname();
    // The two prefixes differ, so at most one of these tests applies. An entry whose name fits
    // neither keeps the state it had.
    if (const int slot = SlotNumber(name, "m_ifreqofcomboattack")) propInst.enabled() = HasCombo(slot);
    // A filled slot stays visible even if the one before it was emptied, so it can still be
    // cleared. With slots 1 and 3 filled, slots 1 to 4 show and 5 to 9 do not. Testing slot == 1
    // first keeps HasCombo from being asked for slot 0.
    if (const int slot = SlotNumber(name, "m_ecomboattack")) propInst.enabled() = slot == 1 || HasCombo(slot - 1) || HasCombo(slot);
  }
  void JustifyHealth() { aidef::CopyHealth(*this); }
  void JustifyHangBack() {
    // The maximum wins: a distance of 12 with a maximum of 10 becomes 10.
    if (Property(kHangBackDist).Get() > Property(kHangBackDistMax).Get()) Property(kHangBackDist) = Property(kHangBackDistMax).Get();
    // Here too the maximum is kept and the minimum gives way: 20 to 15 becomes 15 to 15.
    // OnGetHangBackTime relies on this order of the two.
    if (Property(kHangBackTimeMax).Get() < Property(kHangBackTimeMin).Get()) Property(kHangBackTimeMin) = Property(kHangBackTimeMax).Get();
  }
  // The difference to a sum of 1 goes to the share after the one that
  // changed (counter to dodge, dodge to block); with none changed, counter
  // takes it. When only block changed nothing takes it in this pass.
  void JustifyAttackReaction() {
    Property(kProbOfReactAtt) = Clamp01(Property(kProbOfReactAtt).Get());
    // The list holds the three shares first and then their previous values in the same order. Keep
    // both halves aligned, or a share would be compared with another one's past value.
    aidef::JustifyReactionShares<UnderbossDef>(
        *this, {kProbOfCounterAtt, kProbOfDodge, kProbOfBlock, kPrevProbOfCounterAtt, kPrevProbOfDodge, kPrevProbOfBlock},
        Property(kEpsilon).Get(), aidef::UnchangedCounterAndDodge::kCounterWhenBlockUnchanged, false);
  }
  // Keeps the fast and slow probabilities at a sum of 1. The slider that moved since the last pass
  // keeps its value and the other takes the rest; if both moved, they share the difference
  // equally.
  void JustifyProbAttack() {
    // Clamped before the comparison, because the stored previous values are the results of earlier
    // passes and already lie within 0 to 1.
    float fast = Clamp01(Property(kProbOfFastAtt).Get());
    float slow = Clamp01(Property(kProbOfSlowAtt).Get());
    // An exact float comparison is enough: the previous value is a copy of what the last pass
    // wrote, so an untouched slider is equal to it.
    const bool fastChanged = fast != Property(kPrevProbOfFastAtt).Get();
    const bool slowChanged = slow != Property(kPrevProbOfSlowAtt).Get();
    if (fastChanged && !slowChanged) {
      // Raising fast from 0.5 to 0.7 lowers slow to 0.3.
      slow = 1.0f - fast;
    } else if (slowChanged && !fastChanged) {
      fast = 1.0f - slow;
    } else if (fastChanged && slowChanged) {
      // With fast 0.8 and slow 0.6 the sum is 1.4 and the share -0.2, giving 0.6 and 0.4. Since
      // both inputs lie within 0 to 1, the results do too, and no second clamp is needed.
      const float share = (1.0f - (fast + slow)) / 2.0f;
      fast += share;
      slow += share;
    }
    Property(kProbOfFastAtt) = fast;
    Property(kProbOfSlowAtt) = slow;
    // Stores the corrected values, not the edited ones. Otherwise the slider adjusted here would
    // look like a user's change on the next pass.
    Property(kPrevProbOfFastAtt) = fast;
    Property(kPrevProbOfSlowAtt) = slow;
  }
  // Exchanges the two limits instead of clamping one: 6 as minimum and 5 as maximum become 5 and
  // 6, so both entered numbers survive.
  void JustifyTimeBetweenSideStep() {
    const float min = Property(kMinWaitToSideStep).Get();
    if (min <= Property(kMaxWaitToSideStep).Get()) return;
    // The old minimum is still held in the local, so overwriting the property first loses nothing.
    Property(kMinWaitToSideStep) = Property(kMaxWaitToSideStep).Get();
    Property(kMaxWaitToSideStep) = min;
  }
  void JustifyZones() { aidef::LimitZones(*this); }
  void JustifyDamageModifier() {
    // Without a request nothing is fetched, so a modifier tuned by hand is kept from one pass to
    // the next.
    if (!Property(kModifyDamageModifier).Get()) return;
    float modifier = Property(kOwnDamageModifier).Get();
    HANDLER_ASK(modifier, Property(aidef::kCharacterDef).Get(), characterdef::kGetDefaultDamageModifier);
    Property(kOwnDamageModifier) = modifier;
    // Clearing the request makes the copy happen once. If it stayed set, each pass would replace
    // the designer's value with the character's default.
    Property(kModifyDamageModifier) = false;
  }
};
// These references tie a script name and signature to a member. The handlers call through them,
// and each one also has to appear in the registration table at the end.
constexpr ScriptFunctionRef<&Functions::FilterComboEntity> kFilterComboEntity{"FilterComboEntity(propInst:propertyinstance)"};
constexpr ScriptFunctionRef<&Functions::JustifyHealth> kJustifyHealth{"JustifyHealth()"};
constexpr ScriptFunctionRef<&Functions::JustifyHangBack> kJustifyHangBack{"JustifyHangBack()"};
constexpr ScriptFunctionRef<&Functions::JustifyAttackReaction> kJustifyAttackReaction{"JustifyAttackReaction()"};
constexpr ScriptFunctionRef<&Functions::JustifyProbAttack> kJustifyProbAttack{"JustifyProbAttack()"};
constexpr ScriptFunctionRef<&Functions::JustifyTimeBetweenSideStep> kJustifyTimeBetweenSideStep{"JustifyTimeBetweenSideStep()"};
constexpr ScriptFunctionRef<&Functions::JustifyZones> kJustifyZones{"JustifyZones()"};
constexpr ScriptFunctionRef<&Functions::JustifyDamageModifier> kJustifyDamageModifier{"JustifyDamageModifier()"};

// Holds the message handlers of the definition. The body does no work of its own; everything
// happens when a message arrives.
struct Root : U::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The definition's own modifier takes precedence when it is not 0. Otherwise the question is
  // passed to the character definition.
  void OnGetDamageModifier(ScriptReply<float> out) {
    if (Property(kOwnDamageModifier).Get() != 0.0f) {
      out = Property(kOwnDamageModifier).Get();
      return;
    }
    HANDLER_ASK(out, Property(aidef::kCharacterDef).Get(), characterdef::kGetDefaultDamageModifier);
  }
  void OnInitializeLocal() {
    // This handler overrides AiDef's, so the message has to be passed to the parent explicitly;
    // the registration follows once that is done.
    HANDLER_SEND_PARENT(kInitializeLocalMessage);
    HANDLER_CALL(ailib::kRegisterAiDef, EntityRef(Self()));
  }
  // Counterpart of the registration in OnInitializeLocal, so that the library does not keep a
  // definition whose node is going away.
  void OnDeinitialize() { HANDLER_CALL(ailib::kUnRegisterAiDef, EntityRef(Self())); }
  void OnGetHangBackTime(ScriptReply<float> out) {
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    const float min = Property(kHangBackTimeMin).Get();
    // Linear between the limits: with 5 and 15 a draw of 0.25 gives 5 + 10 * 0.25 = 7.5.
    out = min + (Property(kHangBackTimeMax).Get() - min) * r;
  }
  // Corrects the values first and decides on visibility last, because the filters read the
  // corrected values. A modifier just fetched by JustifyDamageModifier, for example, makes its
  // slider appear in the same pass.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    HANDLER_SEND(EntityRef(Self()), aidef::kSetType);
    PropertyOf(Self(), kAutoNameProperty) = ScriptText("UNDERBOSS_DEF");
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
    HANDLER_CALL(kJustifyProbAttack);
    HANDLER_CALL(aidef::kJustifyTimeBetweenAtt);
    HANDLER_CALL(kJustifyTimeBetweenSideStep);
    HANDLER_CALL(kJustifyAttackReaction);
    HANDLER_CALL(kJustifyHangBack);
    HANDLER_CALL(kJustifyHealth);
    HANDLER_CALL(kJustifyZones);
    HANDLER_CALL(kJustifyDamageModifier);
    for (int32_t k = 0; k < p.Size(); ++k) {
      const ScriptPropertyInstance entry = p[k];
      // Filter makes handler calls of its own, hence HANDLER_DO instead of a plain call.
      HANDLER_DO(Filter(entry));
    }
  }
  // Visibility and read-only state of one editor entry, by its category.
  void Filter(ScriptPropertyInstance entry) {
    // Entries with a category other than the three below keep their state. Only those with an
    // empty category are treated as engine properties.
    const ScriptText category = entry.category();
    if (Is(category, "General Parameters")) {
      FilterGeneral(entry);
    } else if (Is(category, "State Specific Parameters")) {
      FilterStateSpecific(entry);
    } else if (Is(category, "Combo Attacks")) {
      HANDLER_CALL(kFilterComboEntity, entry);
    } else if (category.IsEmpty()) {
      const ScriptText name = entry.propertyname();
      bool exposed = false;
      HANDLER_CALL_FOR(exposed, projectlib::kEnginePropertyExposed, name);
      // Engine properties are hidden unless the project library lists them as exposed, and
      // "enabled" stays hidden even then.
      entry.enabled() = exposed && !Is(name, "enabled");
    }
  }
  void FilterGeneral(ScriptPropertyInstance entry) {
    const ScriptText name = entry.propertyname();
    const ScriptText subcategory = entry.subcategory();
    // Switched on first, so that the rules below only have to name the exceptions.
    entry.enabled() = true;
    // These entries remain visible but cannot be edited. The comparison is case-sensitive, so
    // "health" has to be written in lower case.
    if (Is(name, "m_iaitype") || Is(name, "m_iagentbasetype") || Is(subcategory, "health")) entry.readonly() = true;
    if (!Is(subcategory, "Combat Parameters")) return;
    if (Is(name, "m_nprobofcounteratt") || Is(name, "m_nprobofdodge") || Is(name, "m_nprobofblock")) {
      entry.enabled() = Property(kProbOfReactAtt).Get() != 0.0f;
    } else if (Is(name, "_tmodifydamagemodifier")) {
      // This test and the next are exact opposites: at 0 the designer sees only the request to
      // fetch a modifier, otherwise only the slider. Setting the slider back to 0 brings the
      // request back.
      entry.enabled() = Property(kOwnDamageModifier).Get() == 0.0f;
    } else if (Is(name, "_ndamagemodifier")) {
      entry.enabled() = Property(kOwnDamageModifier).Get() != 0.0f;
    }
  }
  void FilterStateSpecific(ScriptPropertyInstance entry) {
    const ScriptText name = entry.propertyname();
    const ScriptText subcategory = entry.subcategory();
    entry.enabled() = true;
    const bool hasHangback = Property(kHasHangback).Get();
    // Hang-back entries need both the switch and a health percentage above 0.
    if (Is(subcategory, "Hang Back") && (!hasHangback || Property(kHangBackHealthProcent).Get() == 0.0f)) {
      // With hang-back on but its percentage at 0, only the percentage slider stays, since it is
      // the way to bring the others back. With hang-back off, none remains.
      entry.enabled() = hasHangback && Is(name, "m_nhangbackhealthprocent");
    } else if (Is(subcategory, "Leader Behavior and Orders") && !Property(kIsLeader).Get()) {
      entry.enabled() = false;
    }
  }
};

}  // namespace underbossdef

Script* RegisterUnderbossDefScript(int moduleIndex) {
  using namespace underbossdef;
  // Override entries replace handlers of AiDef, while plain On entries add handlers here. The
  // Justify functions and the combo filter are private because only this module's editor pass
  // calls them.
  return RegisterScriptModule<UnderbossDef>(ScriptModuleHeader("UnderbossDef", moduleIndex).Base("Node").Parent("AiDef"), {
      Override(RootBlock<Root>()),
      Override(On<&Root::OnGetDamageModifier>(aidef::kGetDamageModifier)),
      Override(On<&Root::OnInitializeLocal>(kInitializeLocalMessage)),
      Override(On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage)),
      On<&Root::OnGetHangBackTime>(kGetHangBackTime),
      Function(kJustifyHealth, kAccessPrivate),
      Function(kJustifyHangBack, kAccessPrivate),
      Function(kJustifyAttackReaction, kAccessPrivate),
      Function(kJustifyProbAttack, kAccessPrivate),
      Function(kJustifyTimeBetweenSideStep, kAccessPrivate),
      Function(kJustifyZones, kAccessPrivate),
      Function(kJustifyDamageModifier, kAccessPrivate),
      On<&Root::OnDeinitialize>(kDeinitializeMessage),
      Function(kFilterComboEntity, kAccessPrivate),
  });
}
