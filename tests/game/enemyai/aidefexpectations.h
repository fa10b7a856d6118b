/*
 * Holds the expected registrations as plain data: three type constants, and functions that build
 * lists of property rows and member rows. The EnemyDef lists are made by calling the AiDef
 * functions and appending their own rows, so an edit to an AiDef row changes what is expected of
 * both types. The GlobalAiParameters lists stand alone. Nothing is shared between calls: each one
 * builds a new vector, which the caller may change freely. The values are text and numbers to be
 * matched against a registration, so a row should change only together with the registration it
 * describes.
 */
#pragma once
// The registration tables of the AI definitions (AiDef 129,
// GlobalAiParameters 130, EnemyDef 393), as the checker compares them.
#include <vector>

#include "tests/support/registrationcheck.h"

namespace aidefexpectations {

// Being const at namespace scope, these three objects have internal linkage, so several test
// sources can include the header without a clash at link time; each source gets its own copy. The
// index and the name have to agree with the registered type.
const ExpectedType kAiDefType{"AiDef", 129, "Node", nullptr, false, false};
const ExpectedType kGlobalAiParametersType{"GlobalAiParameters", 130, "Node", nullptr, false, false};
// The only one of the three with a fourth field: it names AiDef, in step with EnemyDefProperties
// and EnemyDefMembers, which both start from the AiDef rows. The third field stays "Node", as for
// the other two. If this type were to stop building on AiDef, the field and both functions would
// have to change together.
const ExpectedType kEnemyDefType{"EnemyDef", 393, "Node", "AiDef", false, false};

// A row reads: property name, script type, default value, editor settings and a closing number,
// which is 3 in all the rows here. Defaults are written as text in a fixed form: a number has six
// decimals ("5.000000"), an integer has none ("0"). As strings, "5" and "5.000000" differ, so a
// new row should follow the same form. The function is inline so that the header can be included
// in more than one source.
inline std::vector<ExpectedProperty> AiDefProperties() {
  // A null default means that the row states none, which is not the same as a written zero:
  // m_iaitype has null, while m_iagentbasetype has "0". The editor settings may be null as well,
  // as for m_eCharacterDef, which has neither. Settings are key=value pairs parted by bars, and a
  // slider carries its limits there: m_nAttackDistance runs from 0.0 to 100.0 and starts at 3. The
  // six rows of the Health subcategory use a static control and carry no limits.
  return {
      {"m_iaitype", "integer", nullptr, "control=autodropdown|items=CHARACTER_TYPES|caption=Type|category=General Parameters|subcategory=General settings", 3},
      {"m_iagentbasetype", "integer", "0", "control=autodropdown|items=AGENT_BASE_TYPE|caption=Base Type|category=General Parameters|subcategory=General settings", 3},
      {"m_sMainBehavior", "string", nullptr, "control=string|caption=Ai Script File|category=General Parameters|subcategory=General settings", 3},
      {"m_sSecondaryBehavior", "string", nullptr, "control=string|caption=Secondary Ai Script File|category=General Parameters|subcategory=General settings", 3},
      {"m_nMaxTurnDeg", "number", nullptr, "control=slider|min=0.0|max=360.0|caption=Max Combat Turn (deg)|category=General Parameters|subcategory=General settings", 3},
      {"m_eCharacterDef", "Entity", nullptr, nullptr, 3},
      {"m_nVisualRange", "number", nullptr, "control=slider|min=1.0|max=100.0|caption=Visual range [m]|category=General Parameters|subcategory=General settings", 3},
      {"m_nminrunspeed", "number", "5.000000", "control=slider|min=0.0|max=10.0|caption=Min Run Speed|category=General Parameters|subcategory=General settings", 3},
      {"m_nmaxrunspeed", "number", "1.000000", "control=slider|min=0.0|max=10.0|caption=Max Run Speed|category=General Parameters|subcategory=General settings", 3},
      {"m_nDamageModifier", "number", "1.000000", "control=static|caption=Damage modifier|category=General Parameters|subcategory=Health", 3},
      {"m_nMaxHealth", "number", "100.000000", "control=static|caption=Max health|category=General Parameters|subcategory=Health", 3},
      {"m_nRegenHitDelay", "number", nullptr, "control=static|caption=Regen hit delay|category=General Parameters|subcategory=Health", 3},
      {"m_nLowHealthPoint", "number", "0.000000", "control=static|caption=low health point|category=General Parameters|subcategory=Health", 3},
      {"m_nHealthRegenLow", "number", "15.000000", "control=static|caption=low Health regen (health/s)|category=General Parameters|subcategory=Health", 3},
      {"m_nHealthRegen", "number", "0.000000", "control=static|caption=Health regen (health/s)|category=General Parameters|subcategory=Health", 3},
      {"m_nAttackDistance", "number", "3.000000", "control=slider|min=0.0|max=100.0|caption=Attack Distance|category=General Parameters|subcategory=Combat Zones", 3},
      {"m_nMinDistanceToTarget", "number", "1.000000", "control=slider|min=0.0|max=2.0|caption=Min Distance to Target|category=General Parameters|subcategory=Combat Zones", 3},
      {"m_nMaxTimeBetweenAtt", "number", nullptr, "control=slider|min=0.0|max=50.0|caption=Max Time Between Att(sec)|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nMinTimeBetweenAtt", "number", nullptr, "control=slider|min=0.0|max=50.0|caption=Min Time Between Att(sec)|category=General Parameters|subcategory=Combat Parameters", 3},
  };
}

// Gives the full list for EnemyDef, inherited rows included, so a caller needs no second call to
// AiDefProperties. The result has 131 rows: the 19 of AiDef first, then the 112 listed here. None
// of the 112 repeats an AiDef name, so appending is enough and no row has to be replaced. A
// property that moves from one type to the other must move between the two tables, or it would be
// listed twice or not at all.
inline std::vector<ExpectedProperty> EnemyDefProperties() {
  // A copy of its own, so the rows appended below don't show up in later calls to AiDefProperties.
  std::vector<ExpectedProperty> properties = AiDefProperties();
  // After 19 single rows come five reaction blocks of ten rows: attack 01 to 08, result,
  // shouldclear. Reaction k thus starts at own row 19 + 10 * (k - 1), counted from 0:
  // m_idrs03attack02 is row 19 + 20 + 1 = 40, or 59 in the full list. Later, nine combos take two
  // rows each, entity then frequency. Only the last ten rows close with 0 instead of 3; a leading
  // underscore doesn't decide this, since _eCopyEntity has 3. Nor does the prefix letter give the
  // type: m_nHangbackIfAlone is a truth.
  const std::vector<ExpectedProperty> own = {
      {"m_iDefType", "integer", "0", "control=autodropdown|items=AI_DEF_TYPE|caption=Definition Type|category=General Parameters|subcategory=General settings", 3},
      {"m_nCombatInfluenceSphere", "number", "3.000000", "control=slider|min=0.0|max=100.0|caption=Combat Influence Sphere|category=General Parameters|subcategory=Combat Zones", 3},
      {"m_nPunishZone", "number", "1.000000", "control=slider|min=0.0|max=2.0|caption=Punish Zone|category=General Parameters|subcategory=Combat Zones", 3},
      {"m_nProbOfComboAtt", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Combo Att|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nProbOfFastAtt", "number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Prob of Fast Att|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nProbOfSlowAtt", "number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Prob of Slow Att|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nprobofreactatt", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of React to Att|category=UnderBoss|subcategory=Combat Parameters", 3},
      {"m_nprobofcounteratt", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Counter Att|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nprobofdodge", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Dodge|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nprobofblock", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Block|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nProbBlockThrow", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob block throw|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nProbDodgeThrow", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob dodge throw|category=General Parameters|subcategory=Combat Parameters", 3},
      {"_eCopyEntity", "Entity", nullptr, "control=entityref|caption=Copy From Entity|category=Deterministic Reaction System|subcategory=General Setup", 3},
      {"_tCopyDrsSetup", "truth", nullptr, "control=button|caption=Copy DRS Setup|msg=command_copy_properties|category=Deterministic Reaction System|subcategory=General Setup", 3},
      {"m_nreactiontoattackdecaytime", "number", "4.000000", "control=slider|min=0.0|max=100.0|caption=React Decay Time|category=Deterministic Reaction System|subcategory=General Setup", 3},
      {"m_tclearifblockdodgeisbroken", "truth", "true", "control=truth|caption=Clear If D/B is broken|category=Deterministic Reaction System|subcategory=General Setup", 3},
      {"m_iDrsAttackList", "list(list(integer))", nullptr, nullptr, 3},
      {"m_iDrsResultList", "list(integer)", nullptr, nullptr, 3},
      {"m_tDrsShouldClearList", "list(truth)", nullptr, nullptr, 3},
      {"m_idrs01attack01", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 01|category=Deterministic Reaction System|subcategory=Reaction 1", 3},
      {"m_idrs01attack02", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 02|category=Deterministic Reaction System|subcategory=Reaction 1", 3},
      {"m_idrs01attack03", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 03|category=Deterministic Reaction System|subcategory=Reaction 1", 3},
      {"m_idrs01attack04", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 04|category=Deterministic Reaction System|subcategory=Reaction 1", 3},
      {"m_idrs01attack05", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 05|category=Deterministic Reaction System|subcategory=Reaction 1", 3},
      {"m_idrs01attack06", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 06|category=Deterministic Reaction System|subcategory=Reaction 1", 3},
      {"m_idrs01attack07", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 07|category=Deterministic Reaction System|subcategory=Reaction 1", 3},
      {"m_idrs01attack08", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 08|category=Deterministic Reaction System|subcategory=Reaction 1", 3},
      {"m_idrs01result", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Result|category=Deterministic Reaction System|subcategory=Reaction 1", 3},
      {"m_tdrs01shouldclear", "truth", "false", "control=truth|caption=Clear When Fire|category=Deterministic Reaction System|subcategory=Reaction 1", 3},
      {"m_idrs02attack01", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 01|category=Deterministic Reaction System|subcategory=Reaction 2", 3},
      {"m_idrs02attack02", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 02|category=Deterministic Reaction System|subcategory=Reaction 2", 3},
      {"m_idrs02attack03", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 03|category=Deterministic Reaction System|subcategory=Reaction 2", 3},
      {"m_idrs02attack04", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 04|category=Deterministic Reaction System|subcategory=Reaction 2", 3},
      {"m_idrs02attack05", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 05|category=Deterministic Reaction System|subcategory=Reaction 2", 3},
      {"m_idrs02attack06", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 06|category=Deterministic Reaction System|subcategory=Reaction 2", 3},
      {"m_idrs02attack07", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 07|category=Deterministic Reaction System|subcategory=Reaction 2", 3},
      {"m_idrs02attack08", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 08|category=Deterministic Reaction System|subcategory=Reaction 2", 3},
      {"m_idrs02result", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Result|category=Deterministic Reaction System|subcategory=Reaction 2", 3},
      {"m_tdrs02shouldclear", "truth", "false", "control=truth|caption=Clear When Fire|category=Deterministic Reaction System|subcategory=Reaction 2", 3},
      {"m_idrs03attack01", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 01|category=Deterministic Reaction System|subcategory=Reaction 3", 3},
      {"m_idrs03attack02", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 02|category=Deterministic Reaction System|subcategory=Reaction 3", 3},
      {"m_idrs03attack03", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 03|category=Deterministic Reaction System|subcategory=Reaction 3", 3},
      {"m_idrs03attack04", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 04|category=Deterministic Reaction System|subcategory=Reaction 3", 3},
      {"m_idrs03attack05", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 05|category=Deterministic Reaction System|subcategory=Reaction 3", 3},
      {"m_idrs03attack06", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 06|category=Deterministic Reaction System|subcategory=Reaction 3", 3},
      {"m_idrs03attack07", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 07|category=Deterministic Reaction System|subcategory=Reaction 3", 3},
      {"m_idrs03attack08", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 08|category=Deterministic Reaction System|subcategory=Reaction 3", 3},
      {"m_idrs03result", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Result|category=Deterministic Reaction System|subcategory=Reaction 3", 3},
      {"m_tdrs03shouldclear", "truth", "false", "control=truth|caption=Clear When Fire|category=Deterministic Reaction System|subcategory=Reaction 3", 3},
      {"m_idrs04attack01", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 01|category=Deterministic Reaction System|subcategory=Reaction 4", 3},
      {"m_idrs04attack02", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 02|category=Deterministic Reaction System|subcategory=Reaction 4", 3},
      {"m_idrs04attack03", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 03|category=Deterministic Reaction System|subcategory=Reaction 4", 3},
      {"m_idrs04attack04", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 04|category=Deterministic Reaction System|subcategory=Reaction 4", 3},
      {"m_idrs04attack05", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 05|category=Deterministic Reaction System|subcategory=Reaction 4", 3},
      {"m_idrs04attack06", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 06|category=Deterministic Reaction System|subcategory=Reaction 4", 3},
      {"m_idrs04attack07", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 07|category=Deterministic Reaction System|subcategory=Reaction 4", 3},
      {"m_idrs04attack08", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 08|category=Deterministic Reaction System|subcategory=Reaction 4", 3},
      {"m_idrs04result", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Result|category=Deterministic Reaction System|subcategory=Reaction 4", 3},
      {"m_tdrs04shouldclear", "truth", "false", "control=truth|caption=Clear When Fire|category=Deterministic Reaction System|subcategory=Reaction 4", 3},
      {"m_idrs05attack01", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 01|category=Deterministic Reaction System|subcategory=Reaction 5", 3},
      {"m_idrs05attack02", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 02|category=Deterministic Reaction System|subcategory=Reaction 5", 3},
      {"m_idrs05attack03", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 03|category=Deterministic Reaction System|subcategory=Reaction 5", 3},
      {"m_idrs05attack04", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 04|category=Deterministic Reaction System|subcategory=Reaction 5", 3},
      {"m_idrs05attack05", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 05|category=Deterministic Reaction System|subcategory=Reaction 5", 3},
      {"m_idrs05attack06", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 06|category=Deterministic Reaction System|subcategory=Reaction 5", 3},
      {"m_idrs05attack07", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 07|category=Deterministic Reaction System|subcategory=Reaction 5", 3},
      {"m_idrs05attack08", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 08|category=Deterministic Reaction System|subcategory=Reaction 5", 3},
      {"m_idrs05result", "integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Result|category=Deterministic Reaction System|subcategory=Reaction 5", 3},
      {"m_tdrs05shouldclear", "truth", "false", "control=truth|caption=Clear When Fire|category=Deterministic Reaction System|subcategory=Reaction 5", 3},
      {"m_nTargetLockTime", "number", "1.000000", "control=slider|min=0.0|max=300.0|caption=Target Lock Time|category=General Parameters|subcategory=Combat Parameters", 3},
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
      {"m_nWaitToSideStepMax", "number", "5.000000", "control=slider|min=0.2|max=10.0|caption=Wait to Side Step (max)|category=State Specific Parameters|subcategory=Circle Target", 3},
      {"m_nWaitToSideStepMin", "number", "1.000000", "control=slider|min=0.2|max=10.0|caption=Wait to Side Step (min)|category=State Specific Parameters|subcategory=Circle Target", 3},
      {"m_nSideStepTime", "number", "2.000000", "control=slider|min=0.0001|max=10.0|caption=Side Step Time|category=State Specific Parameters|subcategory=Circle Target", 3},
      {"m_nhangbackhealthprocent", "number", "20.000000", "control=slider|min=0.0|max=100.0|caption=Health %% to Hang Back|category=State Specific Parameters|subcategory=Hang Back", 3},
      {"m_nHangBackTimeMin", "number", "5.000000", "control=slider|min=0.0|max=100.0|caption=Hang Back Time min|category=State Specific Parameters|subcategory=Hang Back", 3},
      {"m_nHangBackTimeMax", "number", "15.000000", "control=slider|min=0.0|max=100.0|caption=Hang Back Time max|category=State Specific Parameters|subcategory=Hang Back", 3},
      {"m_nHangBackDistMax", "number", "10.000000", "control=slider|min=0.1|max=20.0|caption=Hang Back Dist (max)|category=State Specific Parameters|subcategory=Hang Back", 3},
      {"m_nHangBackDist", "number", "6.000000", "control=slider|min=0.1|max=20.0|caption=Hang Back Dist|category=State Specific Parameters|subcategory=Hang Back", 3},
      {"m_nHangbackIfAlone", "truth", "false", "control=truth|caption=Hang Back if Alone on target|category=State Specific Parameters|subcategory=Hang Back", 3},
      {"m_iHangbackIfAlliesPresent", "integer", "2", "control=string|caption=Hangback if # allies presnt|category=State Specific Parameters|subcategory=Leader Behavior and Orders", 3},
      {"_tmodifydamagemodifier", "truth", "false", "control=truth|caption=Modify Damage Modifier|category=General Parameters|subcategory=Combat Parameters", 0},
      {"_ndamagemodifier", "number", "0.000000", "control=slider|min=0.0|max=20.0|caption=Damage modifier|category=General Parameters|subcategory=Combat Parameters", 0},
      {"_nPrevProbFastAtt", "number", "-1.000000", nullptr, 0},
      {"_nPrevProbSlowAtt", "number", "-1.000000", nullptr, 0},
      {"_nProbOfCounterAtt", "number", "-1.000000", nullptr, 0},
      {"_nProbOfDodge", "number", "-1.000000", nullptr, 0},
      {"_nProbOfBlock", "number", "-1.000000", nullptr, 0},
      {"_nEpsilon", "number", "0.001000", nullptr, 0},
      {"_eLeaderDef", "Entity", nullptr, nullptr, 0},
      {"_eBaseDef", "Entity", nullptr, nullptr, 0},
  };
  // Appending at the end keeps the AiDef rows at the positions they have in AiDefProperties, so
  // own row 0, m_iDefType, becomes row 19 of the result. The range comes from a separate vector,
  // so growing the target can't invalidate the iterators being read.
  properties.insert(properties.end(), own.begin(), own.end());
  return properties;
}

// This type takes no rows from AiDef, and EnemyDef takes none from it, so the table can be edited
// without touching the other two.
inline std::vector<ExpectedProperty> GlobalAiParametersProperties() {
  // The three speeds are edited as text and carry no limits in their settings: 1 for full, 0.5 for
  // walk, 0 for idle. Only the melee distance has a slider, from 0.0 to 100.0 with 4.5 as its
  // default. All four rows carry the same warning text as their subcategory; it is part of the
  // expected settings string and has to stay word for word.
  return {
      {"g_nFullSpeed", "number", "1.000000", "control=string|caption=Full Move Speed|category=Movement Parameters|subcategory=Warning these parameters can break the game", 3},
      {"g_nWalkSpeed", "number", "0.500000", "control=string|caption=Walk Move Speed|category=Movement Parameters|subcategory=Warning these parameters can break the game", 3},
      {"g_nIdleSpeed", "number", "0.000000", "control=string|caption=Idle Move Speed|category=Movement Parameters|subcategory=Warning these parameters can break the game", 3},
      {"m_nMeleeMaxDistance", "number", "4.500000", "control=slider|min=0.0|max=100.0|caption=Melee Max Distance|category=Character Zones|subcategory=Warning these parameters can break the game", 3},
  };
}

// A row reads: member name, kind, a number, a list of typed names, and for handlers a closing 0.
// The number goes with the kind in all the member tables here: 3 for the root and the handlers, 1
// for the functions. Root and function rows leave the closing value out and so take whatever
// default ExpectedMember has for it. The _root row has to stay first, because EnemyDefMembers
// changes it by position.
inline std::vector<ExpectedMember> AiDefMembers() {
  // A handler carries its signature in its name, a function does not. A handler that returns
  // something shows it twice: command_get_idle_speed:number ends in the type and also lists
  // "<return>:number". The two spellings differ in case where a type name has capitals:
  // FilterExposedProperties has propertyinstance in its name but PropertyInstance in its list. A
  // function such as JustifyRunSpeeds has a bare name, and its typed names appear only in the
  // list. An empty list means that the row expects no entries.
  return {
      {"_root", EXPECT_ROOT, 3, {}},
      {"command_get_time_between_attacks:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0},
      {"command_set_type", EXPECT_HANDLER, 3, {}, 0},
      {"command_get_idle_speed:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0},
      {"command_get_walk_speed:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0},
      {"command_get_full_speed:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0},
      {"command_get_max_melee_distance:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0},
      {"command_get_damage_modifier:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
      {"FilterExposedProperties(p:list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0},
      {"GetHealthProperties", EXPECT_FUNCTION, 1, {}},
      {"JustifyRunSpeeds", EXPECT_FUNCTION, 1, {"p:list(PropertyInstance)", "i:integer"}},
      {"JustifyTimeBetweenAtt", EXPECT_FUNCTION, 1, {"n:number"}},
  };
}

// Gives the full member list for EnemyDef: the 13 AiDef rows, the first of them altered, followed
// by 14 of its own, 27 in all. There is still just one _root row, since the inherited one is
// adapted instead of a second one being added. Handlers that EnemyDef shares with AiDef, such as
// initialize_local, come from the inherited rows and must not be listed again below.
inline std::vector<ExpectedMember> EnemyDefMembers() {
  std::vector<ExpectedMember> members = AiDefMembers();
  // Replaces the whole list of the _root row, which is empty for AiDef, with the five entries
  // expected for EnemyDef. The row is found by position alone: if another row were put first in
  // AiDefMembers, this line would still compile but would change that row and leave _root empty.
  // The two equal "e:Entity" entries are separate ones, so neither may be dropped as a duplicate.
  members[0].params = {"att:list(integer)", "s:string", "i:integer", "e:Entity", "e:Entity"};
  // Five handlers come first, then eight functions, and the deinitialize handler closes the list,
  // so the kinds are not fully grouped. command_copy_properties is also the message named in the
  // settings of the _tCopyDrsSetup button in EnemyDefProperties; renaming the handler means
  // changing both strings. In JustifyProbAttack the name n stands twice with the same type, which
  // again makes two entries and not one.
  const std::vector<ExpectedMember> own = {
      {"command_get_leader_def:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0},
      {"command_get_base_def:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0},
      {"command_get_hang_back_time:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0},
      {"command_initialize_DRS", EXPECT_HANDLER, 3, {}, 0},
      {"command_copy_properties", EXPECT_HANDLER, 3, {}, 0},
      {"FilterComboEntity", EXPECT_FUNCTION, 1, {"propInst:PropertyInstance"}},
      {"JustifyHealth", EXPECT_FUNCTION, 1, {}},
      {"JustifyHangBack", EXPECT_FUNCTION, 1, {}},
      {"JustifyAttackReaction", EXPECT_FUNCTION, 1, {"nsum:number"}},
      {"JustifyProbAttack", EXPECT_FUNCTION, 1, {"n:number", "n:number"}},
      {"JustifyTimeBetweenSideStep", EXPECT_FUNCTION, 1, {"n:number"}},
      {"JustifyZones", EXPECT_FUNCTION, 1, {"e:Entity"}},
      {"JustifyDamageModifier", EXPECT_FUNCTION, 1, {}},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0},
  };
  // The own rows follow the 13 inherited ones, so command_get_leader_def:entity ends up at
  // position 13, counted from 0.
  members.insert(members.end(), own.begin(), own.end());
  return members;
}

// Built without AiDefMembers, although three of its four rows equal rows found there: _root,
// FilterExposedProperties and initialize_local. An edit to one of those in AiDefMembers doesn't
// carry over to this list and has to be made here too if it applies to both types.
inline std::vector<ExpectedMember> GlobalAiParametersMembers() {
  // script_construct appears in this table only. There are no function rows, so the third field is
  // 3 throughout, and the _root list stays empty as it is for AiDef.
  return {
      {"_root", EXPECT_ROOT, 3, {}},
      {"FilterExposedProperties(p:list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0},
      {"script_construct", EXPECT_HANDLER, 3, {}, 0},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
  };
}

}  // namespace aidefexpectations
