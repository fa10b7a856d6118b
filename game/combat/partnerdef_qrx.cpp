// PartnerDef (module 335): see partnerdef_qrx.h. At scene start it sets
// itself up as every AI definition does and files itself in AILib's table
// under m_iaitype. The editor hook names the node after its character type,
// runs AiDef's hook, keeps related values consistent (attack shares,
// crowd-control reaction shares, the special-attack cool-down ranges, the
// low-health attack interval, the combo switch) and decides which entries
// the editor shows. Property names from the editor's list are compared
// exactly, as the editor writes them.
#include "game/combat/partnerdef_qrx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/common/enginemessages.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace partnerdef {

using P = PartnerDef;
// Neither bound of this pair has a default here. JustifyTimeBetweenAttLowHealth keeps them in
// order at each editor refresh by exchanging them when the minimum exceeds the maximum.
const P::Property<float> kMaxTimeAttLowHealth{"m_nMaxTimeAttLowHealth:number", nullptr, "control=slider|min=0.0|max=50.0|caption=MaxTimeAtt Low Health(sec)|category=General Parameters|subcategory=Combat Parameters", 3};  // 19
const P::Property<float> kMinTimeAttLowHealth{"m_nMinTimeAttLowHealth:number", nullptr, "control=slider|min=0.0|max=50.0|caption=MinTimeAtt Low Health(sec)|category=General Parameters|subcategory=Combat Parameters", 3};  // 20
// The caption and the slider's upper end given here are only starting values: Filter replaces both
// from AiDef's health values each time the editor refreshes its list.
const P::Property<float> kHelpSpeakTime{"m_nhelpspeaktime:number", "30.000000", "control=slider|min=0.0|max=50.0|caption=MinTimeAtt Low Health(sec)|category=General Parameters|subcategory=Low Health Parameters", 3};  // 21
const P::Property<float> kStepSidewaysDistance{"m_nStepsidewaysdistance:number", nullptr, "control=slider|min=0.2|max=10.0|caption=Step sideways distance [m]|category=Attack", 3};  // 22
// Stands outside the fast/slow split: JustifyProbAttack neither reads nor changes it, so it does
// not count towards their sum of 1.
const P::Property<float> kProbOfComboAtt{"m_nProbofComboAtt:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Combo Att|category=General Parameters|subcategory=Combat Parameters", 3};  // 23
// Shares a total of 1 with kProbOfSlowAtt. The two defaults already add up to 1, and
// JustifyProbAttack restores the total after an edit to either.
const P::Property<float> kProbOfFastAtt{"m_nProbofFastAtt:number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Prob of Fast Att|category=General Parameters|subcategory=Combat Parameters", 3};  // 24
const P::Property<float> kProbOfSlowAtt{"m_nProbofSlowAtt:number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Prob of Slow Att|category=General Parameters|subcategory=Combat Parameters", 3};  // 25
const P::Property<float> kAllowedSpeedChange{"m_nAllowedSpeedChange:number", "2.000000", "control=slider|min=0.01|max=10.0|caption=Allowd speed change|category=General Parameters|subcategory=Movement Parameters", 3};  // 26
const P::Property<float> kStopDist{"m_nStopDist:number", "1.000000", "control=static|caption=Stop Dist|category=State Specific Parameters|subcategory=Follow Partner", 3};  // 27
const P::Property<float> kMinDistToPartner{"m_nMinDistToPartner:number", "2.000000", "control=static|caption=Min Dist To Partner|category=State Specific Parameters|subcategory=Follow Partner", 3};  // 28
const P::Property<float> kRunWalkDist{"m_nRunWalkDist:number", "5.000000", "control=static|caption=Run/Walk Dist|category=State Specific Parameters|subcategory=Follow Partner", 3};  // 29
const P::Property<float> kStopDistTargetPartner{"m_nStopDistTargetPartner:number", "1.500000", "control=static|caption=Stop Dist Target-Partner|category=State Specific Parameters|subcategory=Follow Partner", 3};  // 30
const P::Property<float> kMoveDistTargetPartner{"m_nMoveDistTargetPartner:number", "2.000000", "control=static|caption=Move Dist Target-Partner|category=State Specific Parameters|subcategory=Follow Partner", 3};  // 31
const P::Property<float> kKillVsCrowdControl{"m_nKillvsCrowdControl:number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Kill vs Crowd Control|category=State Specific Parameters|subcategory=Combat Analyzer", 3};  // 32
const P::Property<float> kTimeBetweenSwitch{"m_nTimeBetweenSwitch:number", "10.000000", "control=slider|min=0.0|max=100.0|caption=Time between switch|category=State Specific Parameters|subcategory=Combat Analyzer", 3};  // 33
// Despite the name this is a time in seconds, not a chance: the upper end of the range from which
// OnGetCrowdControlSpecialAttCooldownTime draws. That is why the slider runs to 100 and not to 1.
const P::Property<float> kCrowdControlSpecialAttProbMax{"m_nCrowdControlSpecialAttProbMax:number", "8.000000", "control=slider|min=0.0|max=100.0|caption=Special Att Prob Max|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 34
const P::Property<float> kCrowdControlSpecialAttProbMin{"m_nCrowdControlSpecialAttProbMin:number", "4.000000", "control=slider|min=0.0|max=100.0|caption=Special Att Prob Min|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 35
const P::Property<float> kNumEnemyModifier{"m_nNumEnemyModifier:number", "0.150000", "control=slider|min=0.0|max=1.0|caption=Num enemy Modifier (see comment)|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 36
// Gates the three reaction shares below. At 0, Filter makes them read-only in the editor; it is
// clamped separately and is not part of their sum.
const P::Property<float> kCrowdControlProbOfReactAtt{"m_ncrowdcontrolprobofreactatt:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of React to Att|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 37
// Counter, dodge and block divide one reaction between them and should total 1; the defaults 0, 1
// and 0 do. JustifyCrowdControlAttackReaction rebalances them after an edit.
const P::Property<float> kCrowdControlProbOfCounterAtt{"m_ncrowdcontrolprobofcounteratt:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Counter Att|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 38
const P::Property<float> kCrowdControlProbOfDodge{"m_ncrowdcontrolprobofdodge:number", "1.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Dodge|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 39
const P::Property<float> kCrowdControlProbOfBlock{"m_ncrowdcontrolprobofblock:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Block|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 40
const P::Property<float> kProbChargeAtt{"m_nProbChargeAtt:number", "0.500000", "control=slider|min=0.0|max=1.0|caption=KRV: Prob Charge Att|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 41
// Works as a push button rather than a lasting setting: JustifyCrowdCombo sets it back to false as
// soon as it sees it true, and writes a small combo chance in its place.
const P::Property<bool> kDoCrowdControlCombo{"m_tdocrowdcontrolcombo:truth", "true", "control=truth|caption=Prob of Combo Att|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 42
// Carries the same caption as the switch above because the editor enables one or the other: the
// slider while the chance is not 0, the switch while it is 0.
const P::Property<float> kProbOfCrowdComboAtt{"m_nprobofcrowdcomboatt:number", "1.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Combo Att|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 43
// The first of nine pairs of a combo and its weight. SlotNumber reads the slot from the last
// character of the property name, so a renamed property must still end in its single digit, and
// the prefixes in FilterCrowdComboEntity must follow the change.
const P::Property<EntityRef> kCombo1{"m_ecrowdctrlcomboattack1:entity", nullptr, "control=entityref|caption=Combo 1|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 44
const P::Property<int32_t> kFreqOfCombo1{"m_ifreqofcrowdctrlcomboattack1:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 1|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 45
const P::Property<EntityRef> kCombo2{"m_ecrowdctrlcomboattack2:entity", nullptr, "control=entityref|caption=Combo 2|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 46
const P::Property<int32_t> kFreqOfCombo2{"m_ifreqofcrowdctrlcomboattack2:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 2|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 47
const P::Property<EntityRef> kCombo3{"m_ecrowdctrlcomboattack3:entity", nullptr, "control=entityref|caption=Combo 3|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 48
const P::Property<int32_t> kFreqOfCombo3{"m_ifreqofcrowdctrlcomboattack3:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 3|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 49
const P::Property<EntityRef> kCombo4{"m_ecrowdctrlcomboattack4:entity", nullptr, "control=entityref|caption=Combo 4|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 50
const P::Property<int32_t> kFreqOfCombo4{"m_ifreqofcrowdctrlcomboattack4:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 4|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 51
const P::Property<EntityRef> kCombo5{"m_ecrowdctrlcomboattack5:entity", nullptr, "control=entityref|caption=Combo 5|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 52
const P::Property<int32_t> kFreqOfCombo5{"m_ifreqofcrowdctrlcomboattack5:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 5|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 53
const P::Property<EntityRef> kCombo6{"m_ecrowdctrlcomboattack6:entity", nullptr, "control=entityref|caption=Combo 6|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 54
const P::Property<int32_t> kFreqOfCombo6{"m_ifreqofcrowdctrlcomboattack6:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 6|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 55
const P::Property<EntityRef> kCombo7{"m_ecrowdctrlcomboattack7:entity", nullptr, "control=entityref|caption=Combo 7|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 56
const P::Property<int32_t> kFreqOfCombo7{"m_ifreqofcrowdctrlcomboattack7:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 7|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 57
const P::Property<EntityRef> kCombo8{"m_ecrowdctrlcomboattack8:entity", nullptr, "control=entityref|caption=Combo 8|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 58
const P::Property<int32_t> kFreqOfCombo8{"m_ifreqofcrowdctrlcomboattack8:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 8|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 59
const P::Property<EntityRef> kCombo9{"m_ecrowdctrlcomboattack9:entity", nullptr, "control=entityref|caption=Combo 9|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 60
const P::Property<int32_t> kFreqOfCombo9{"m_ifreqofcrowdctrlcomboattack9:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 9|category=State Specific Parameters|subcategory=Crowd Control", 3};  // 61
// Like the crowd-control pair, this is the upper end of a cool-down range in seconds.
// JustifyAttackKill raises it when the minimum overtakes it.
const P::Property<float> kAttackKillSpecialAttProbMax{"m_nAttackKillSpecialAttProbMax:number", "8.000000", "control=slider|min=0.0|max=100.0|caption=Special Att Prob Max|category=State Specific Parameters|subcategory=Attack Kill", 3};  // 62
const P::Property<float> kAttackKillSpecialAttProbMin{"m_nAttackKillSpecialAttProbMin:number", "4.000000", "control=slider|min=0.0|max=100.0|caption=Special Att Prob Min|category=State Specific Parameters|subcategory=Attack Kill", 3};  // 63
// Hidden: the tolerance of the reaction-share sum and the values the last
// refresh saw, against which a change is told.
const P::Property<float> kEpsilon{"_nEpsilon:number", "0.001000", nullptr, 0};                        // 64
// Starts at -1, which no clamped share can equal, so the first refresh takes both attack shares as
// changed and balances them together instead of favouring one.
const P::Property<float> kLastProbOfSlowAtt{"_nLastProbofSlowAtt:number", "-1.000000", nullptr, 0};    // 65
const P::Property<float> kLastProbOfFastAtt{"_nLastProbofFastAtt:number", "-1.000000", nullptr, 0};    // 66
// The last-seen reaction values also start outside [0, 1], so they cannot match a real share
// before the first refresh has stored one.
const P::Property<float> kLastProbOfCounterAtt{"_nLastProbofCounterAtt:number", "-1.000000", nullptr, 0};  // 67
const P::Property<float> kLastProbOfDodge{"_nLastProbofDodge:number", "-1.000000", nullptr, 0};        // 68
const P::Property<float> kLastProbOfBlock{"_nLastProbofBlock:number", "-1.000000", nullptr, 0};        // 69

namespace {

// Slot names carry one digit, so 9 is the most that SlotNumber can tell apart. More slots would
// need a different way of reading the name as well as a longer table.
const int kComboSlots = 9;
// Ordered by slot, with slot 1 at index 0. HasCombo relies on this order when it subtracts 1.
const P::Property<EntityRef>* const kComboTable[kComboSlots] = {&kCombo1, &kCombo2, &kCombo3, &kCombo4, &kCombo5,
                                                                &kCombo6, &kCombo7, &kCombo8, &kCombo9};
// JustifyCrowdCombo: the combo chance left once the switch is used.
const float kCrowdComboProbOnSwitch = 0.01f;

// A text without characters behind it (null CStr) equals nothing, not even an empty name; the test
// also keeps strcmp from being handed a null pointer.
bool Is(const ScriptText& a, const char* b) { return a.CStr() && std::strcmp(a.CStr(), b) == 0; }
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
// The slot (1 to 9) of a name "<prefix><digit>"; 0 for another name.
int SlotNumber(const ScriptText& name, const char* prefix) {
  const char* s = name.CStr();
  const size_t n = std::strlen(prefix);
  // The length must be exactly the prefix plus one character, so a name ending in "10" is refused
  // rather than read as slot 1. The length test also guarantees that s[n] below is a real
  // character.
  if (!s || std::strlen(s) != n + 1 || std::strncmp(s, prefix, n) != 0) return 0;
  const int slot = s[n] - '0';
  // A last character that is not a digit, or is '0', falls outside 1 to 9 and gives 0, which
  // callers can test as false.
  return slot >= 1 && slot <= kComboSlots ? slot : 0;
}
std::string OneDecimal(float v) {
  char text[64];
  // The longest finite float printed this way has 39 digits before the point, so 64 characters
  // hold it with sign, decimal and terminator.
  std::snprintf(text, sizeof(text), "%.1f", static_cast<double>(v));
  return text;
}

struct Functions : P::Functions<Functions> {
  // Keeps the fast and slow attack chances adding up to 1. It finds out which one was edited by
  // comparing each with the value stored at the last refresh, then lets the other give way. If
  // neither changed, the clamped values are simply written back.
  void JustifyProbAttack() {
    float fast = Clamp01(Property(kProbOfFastAtt).Get());
    float slow = Clamp01(Property(kProbOfSlowAtt).Get());
    // An exact float comparison is enough here, because the property and its last-seen copy were
    // written from the same variable at the end of the previous run.
    const bool fastChanged = fast != Property(kLastProbOfFastAtt).Get();
    const bool slowChanged = slow != Property(kLastProbOfSlowAtt).Get();
    if (fastChanged && !slowChanged) {
      // The edited share wins. With 0.5 and 0.5 stored, moving fast to 0.7 leaves slow unchanged
      // at 0.5, so slow becomes 0.3.
      slow = 1.0f - fast;
    } else if (slowChanged && !fastChanged) {
      fast = 1.0f - slow;
    } else if (fastChanged && slowChanged) {
      // Raised or lowered by half the gap each: (1 - T) / 2.
      const float share = (1.0f - (fast + slow)) / 2.0f;
      // For example 0.2 and 0.4 add up to 0.6, the correction is 0.2, and the result is 0.4 and
      // 0.6. Since both inputs lie in [0, 1], the corrected values do too and need no second
      // clamp.
      fast += share;
      slow += share;
    }
    // All four values are stored together. If the last-seen copies were left out, the share
    // adjusted here would look like a user's edit at the next refresh.
    Property(kProbOfFastAtt) = fast;
    Property(kProbOfSlowAtt) = slow;
    Property(kLastProbOfFastAtt) = fast;
    Property(kLastProbOfSlowAtt) = slow;
  }
  // Keeps the range handed to Draw from being reversed. The minimum wins: with a minimum of 4, a
  // maximum set to 3 is lifted to 4, and every draw then gives exactly 4 until the range is
  // widened.
  void JustifyCrowdControl() {
    if (Property(kCrowdControlSpecialAttProbMax).Get() < Property(kCrowdControlSpecialAttProbMin).Get()) {
      Property(kCrowdControlSpecialAttProbMax) = Property(kCrowdControlSpecialAttProbMin).Get();
    }
  }
  // The correction goes to the share after the one that changed; the shares
  // are clamped to [0, 1] again afterwards, so a large correction cannot
  // leave a negative chance behind.
  void JustifyCrowdControlAttackReaction() {
    // Only clamped, because the chance to react at all is independent of how the reaction is
    // divided between counter, dodge and block.
    Property(kCrowdControlProbOfReactAtt) = Clamp01(Property(kCrowdControlProbOfReactAtt).Get());
    // The properties go in by position: the three current shares, then their last-seen copies in
    // the same order. Changing the order of one half without the other would compare a share with
    // another share's history.
    aidef::JustifyReactionShares<PartnerDef>(*this,
                                             {kCrowdControlProbOfCounterAtt, kCrowdControlProbOfDodge, kCrowdControlProbOfBlock,
                                              kLastProbOfCounterAtt, kLastProbOfDodge, kLastProbOfBlock},
                                             Property(kEpsilon).Get(), aidef::UnchangedCounterAndDodge::kCounterWhenBlockChanged, true);
  }
  // Applies the rule of JustifyCrowdControl to the attack-kill range: a maximum below the minimum
  // is raised to it, and the minimum is never lowered.
  void JustifyAttackKill() {
    if (Property(kAttackKillSpecialAttProbMax).Get() < Property(kAttackKillSpecialAttProbMin).Get()) {
      Property(kAttackKillSpecialAttProbMax) = Property(kAttackKillSpecialAttProbMin).Get();
    }
  }
  // Turns the editor's switch into a combo chance. The value written is small but not 0, which is
  // all FilterCrowdComboEntity needs to open the combo entries; the user then sets the real chance
  // with the slider.
  void JustifyCrowdCombo() {
    if (!Property(kDoCrowdControlCombo).Get()) return;
    // Resetting the switch makes this happen once per use. Left on, it would overwrite the user's
    // chance at every later refresh.
    Property(kDoCrowdControlCombo) = false;
    Property(kProbOfCrowdComboAtt) = kCrowdComboProbOnSwitch;
  }
  // Unlike the cool-down ranges, a reversed pair is exchanged, so both numbers entered survive: a
  // minimum of 10 with a maximum of 5 becomes 5 and 10.
  void JustifyTimeBetweenAttLowHealth() {
    const float min = Property(kMinTimeAttLowHealth).Get();
    if (min <= Property(kMaxTimeAttLowHealth).Get()) return;
    // The old minimum is held in the local, so this property can be overwritten before the maximum
    // takes that value.
    Property(kMinTimeAttLowHealth) = Property(kMaxTimeAttLowHealth).Get();
    Property(kMaxTimeAttLowHealth) = min;
  }
  // Takes a slot from 1 to 9 and checks no bounds. The callers keep to that: SlotNumber's 0 is
  // filtered out first, and slot 1 never asks about the slot before it.
  bool HasCombo(int slot) { return Property(*kComboTable[slot - 1]).Get().Get() != nullptr; }
  // The combo slots open one after another; without a combo chance the whole
  // subcategory is shut but the switch that sets one.
  void FilterCrowdComboEntity(ScriptPropertyInstance propInst) {
    // Compared with exactly 0, so even the 0.01 left by the switch counts as a chance and keeps
    // the subcategory open.
    const bool chance = Property(kProbOfCrowdComboAtt).Get() != 0.0f;
    const ScriptText name = propInst.propertyname();
    if (Is(name, "m_nprobofcrowdcomboatt")) {
      // The slider and the switch trade places: dragging the slider to 0 disables it at the next
      // refresh and enables the switch, which is then the way back.
      propInst.enabled() = chance;
    } else if (Is(name, "m_tdocrowdcontrolcombo")) {
      propInst.enabled() = !chance;
    } else if (!chance) {
      // Reached by any other entry of the subcategory, not just the combo slots, because Filter
      // passes every Crowd Control entry through here.
      propInst.enabled() = false;
    } else if (const int freq = SlotNumber(name, "m_ifreqofcrowdctrlcomboattack")) {
      // A weight can be edited only once its own slot holds a combo; for an empty slot it would
      // have nothing to weigh.
      propInst.enabled() = HasCombo(freq);
    } else if (const int slot = SlotNumber(name, "m_ecrowdctrlcomboattack")) {
      // With combos in slots 1 and 2, slots 1 to 3 are open and 4 is shut. The test of the slot
      // itself keeps a filled slot open after the one before it was emptied, so that its combo can
      // still be changed or removed.
      propInst.enabled() = slot == 1 || HasCombo(slot) || HasCombo(slot - 1);
    }
  }
};
// The references through which HANDLER_CALL reaches the functions above. The same references are
// registered at the end of the file, so a new helper needs both a reference and an entry there.
constexpr ScriptFunctionRef<&Functions::JustifyProbAttack> kJustifyProbAttack{"JustifyProbAttack()"};
constexpr ScriptFunctionRef<&Functions::JustifyCrowdControl> kJustifyCrowdControl{"JustifyCrowdControl()"};
constexpr ScriptFunctionRef<&Functions::JustifyCrowdControlAttackReaction> kJustifyCrowdControlAttackReaction{
    "JustifyCrowdControlAttackReaction()"};
constexpr ScriptFunctionRef<&Functions::JustifyAttackKill> kJustifyAttackKill{"JustifyAttackKill()"};
constexpr ScriptFunctionRef<&Functions::JustifyCrowdCombo> kJustifyCrowdCombo{"JustifyCrowdCombo()"};
constexpr ScriptFunctionRef<&Functions::JustifyTimeBetweenAttLowHealth> kJustifyTimeBetweenAttLowHealth{
    "JustifyTimeBetweenAttLowHealth()"};
constexpr ScriptFunctionRef<&Functions::FilterCrowdComboEntity> kFilterCrowdComboEntity{
    "FilterCrowdComboEntity(propInst:propertyinstance)"};
// Local-variable declarations passed to Function at registration. They describe the script
// function and are not read by the C++ bodies.
const ScriptLocalDecl kJustifyProbAttackLocals[] = {{"n", "number"}, {"n", "number"}};
const ScriptLocalDecl kJustifyCrowdControlAttackReactionLocals[] = {{"nsum", "number"}};
const ScriptLocalDecl kJustifyTimeBetweenAttLowHealthLocals[] = {{"n", "number"}};

// The definition's only state block: it answers messages at scene start, at scene end, from the
// editor and from behaviours asking for a cool-down. It keeps nothing between them; the values
// live in the properties.
struct Root : P::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  // The node has no running work of its own. The endless wait keeps the block alive so that its
  // handlers stay available.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // The parent's set-up runs first, so the definition is initialized as an AiDef before AILib is
    // given it.
    HANDLER_SEND_PARENT(kInitializeLocalMessage);
    HANDLER_CALL(ailib::kRegisterAiDef, EntityRef(Self()));
  }
  // The counterpart of the registration above. Without it AILib's table would go on naming a
  // definition that has been shut down.
  void OnDeinitialize() { HANDLER_CALL(ailib::kUnRegisterAiDef, EntityRef(Self())); }
  // A cool-down drawn anew in [min, max) seconds.
  void Draw(ScriptReply<float> out, float min, float max) {
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    // With the range 4 to 8 and a random number of 0.25 this gives 5 seconds. Equal bounds give
    // that bound whatever the random number is.
    out = min + (max - min) * r;
  }
  // Each request makes a fresh draw and nothing is remembered, so a caller that needs a fixed
  // cool-down must keep the reply.
  void OnGetCrowdControlSpecialAttCooldownTime(ScriptReply<float> out) {
    Draw(out, Property(kCrowdControlSpecialAttProbMin).Get(), Property(kCrowdControlSpecialAttProbMax).Get());
  }
  void OnGetAttackKillSpecialAttCooldownTime(ScriptReply<float> out) {
    Draw(out, Property(kAttackKillSpecialAttProbMin).Get(), Property(kAttackKillSpecialAttProbMax).Get());
  }
  // Builds the node's name from the character type's enum name and a fixed suffix, and so depends
  // on the type already being set.
  void SetAutoName() {
    ScriptFunctionLocal<ScriptText> type;
    HANDLER_CALL_FOR(type, kGetEnumMemberNameFromValueBuiltin, "CHARACTER_TYPES", Property(aidef::kAiType).Get());
    // std::string must not be built from a null pointer, so a type without a name yields the bare
    // suffix "_PARTNER_DEF".
    const std::string name = std::string(type.Get().CStr() ? type.Get().CStr() : "") + "_PARTNER_DEF";
    // The name is stored before the library call, which is given only the node and not the text.
    PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
  }
  // The editor's refresh, in an order that matters: type, name derived from it, AiDef's own
  // filtering, correction of the values, and last the visibility of each entry, which is decided
  // from the corrected values.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    // Comes before SetAutoName, which reads the type property to form the name.
    HANDLER_SEND(EntityRef(Self()), aidef::kSetType);
    HANDLER_DO(SetAutoName());
    // AiDef filters the same list first, so what Filter sets afterwards on an entry has the last
    // word.
    HANDLER_SEND_PARENT(kFilterExposedPropertiesMessage, p);
    HANDLER_CALL(kJustifyProbAttack);
    // Must run before the loop: it is what turns a used switch into a chance above 0, so the combo
    // entries open in the same refresh and not one later.
    HANDLER_CALL(kJustifyCrowdCombo);
    HANDLER_CALL(kJustifyCrowdControl);
    HANDLER_CALL(kJustifyCrowdControlAttackReaction);
    HANDLER_CALL(kJustifyAttackKill);
    HANDLER_CALL(kJustifyTimeBetweenAttLowHealth);
    for (int32_t k = 0; k < p.Size(); ++k) {
      const ScriptPropertyInstance entry = p[k];
      HANDLER_DO(Filter(entry));
    }
  }
  // Decides the editor state of one entry. General entries are finished in the first branch; of
  // the others only those of the Crowd Control subcategory are touched, and the rest stay as the
  // parent hook left them.
  void Filter(ScriptPropertyInstance entry) {
    const ScriptText name = entry.propertyname();
    if (Is(entry.category(), "General Parameters")) {
      // Both types stay visible but cannot be edited by hand here.
      if (Is(name, "m_iaitype") || Is(name, "m_iagentbasetype")) entry.readonly() = true;
      if (Is(name, "m_nhelpspeaktime")) {
        const float maxHealth = Property(aidef::kMaxHealth).Get();
        // With a low-health point of 30 and a maximum health of 100 the caption reads "Low Health
        // Parameters (Low Health: 30.0 out of 100.0)". It is rebuilt at each refresh and so
        // follows changes to either value.
        const std::string caption = "Low Health Parameters (Low Health: " + OneDecimal(Property(aidef::kLowHealthPoint).Get()) +
                                    " out of " + OneDecimal(maxHealth) + ")";
        entry.caption() = ScriptText(caption.c_str());
        // Ties the slider's range to the hero's maximum health in place of the fixed 50 in the
        // property's declaration.
        entry.max() = maxHealth;
      }
      return;
    }
    if (!Is(entry.category(), "State Specific Parameters") || !Is(entry.subcategory(), "Crowd Control")) return;
    // Sets whether the entry is enabled; the code below sets only whether it is read-only. The two
    // are independent, so a share can be given both states in one pass.
    HANDLER_CALL(kFilterCrowdComboEntity, entry);
    // With no chance to react, the division into counter, dodge and block has no effect to tune,
    // so the three are locked. Their values are kept and become editable again once the chance is
    // raised.
    if (Property(kCrowdControlProbOfReactAtt).Get() != 0.0f) return;
    if (Is(name, "m_ncrowdcontrolprobofcounteratt") || Is(name, "m_ncrowdcontrolprobofdodge") ||
        Is(name, "m_ncrowdcontrolprobofblock")) {
      entry.readonly() = true;
    }
  }
};

}  // namespace
}  // namespace partnerdef

// Builds the script module under the index it is given, with AiDef as parent. The handlers and
// functions listed here are the ones the script system can reach; a method of Root left out of the
// list, such as Draw or Filter, is plain C++.
Script* RegisterPartnerDefScript(int moduleIndex) {
  using namespace partnerdef;
  // Marks the consistency and filter helpers as private to the script; the two cool-down messages
  // are registered without it because other behaviours send them.
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<PartnerDef>(ScriptModuleHeader("PartnerDef", moduleIndex).Base("Node").Parent("AiDef"), {
      Override(RootBlock<Root>()),                                                                  // 0
      Override(On<&Root::OnInitializeLocal>(kInitializeLocalMessage)),                              // 8
      Override(On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage)),              // 9
      On<&Root::OnGetCrowdControlSpecialAttCooldownTime>(kGetCrowdControlSpecialAttCooldownTime),   // 13
      On<&Root::OnGetAttackKillSpecialAttCooldownTime>(kGetAttackKillSpecialAttCooldownTime),       // 14
      Function(kJustifyProbAttack, kJustifyProbAttackLocals, kPrivate),                             // 15
      Function(kJustifyCrowdControl, kPrivate),                                                     // 16
      Function(kJustifyCrowdControlAttackReaction, kJustifyCrowdControlAttackReactionLocals, kPrivate),  // 17
      Function(kJustifyAttackKill, kPrivate),                                                       // 18
      On<&Root::OnDeinitialize>(kDeinitializeMessage),                                              // 19
      Function(kJustifyCrowdCombo, kPrivate),                                                       // 20
      Function(kJustifyTimeBetweenAttLowHealth, kJustifyTimeBetweenAttLowHealthLocals, kPrivate),   // 21
      Function(kFilterCrowdComboEntity, kPrivate),                                                  // 22
  });
}
