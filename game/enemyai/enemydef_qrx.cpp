// EnemyDef: the enemy tuning. At scene load it sets itself up from its
// character definition, builds the deterministic reaction lists, and links
// base and leader definitions; the base one becomes the character
// definition's m_eAIDef and enters AILib's table. The editor hook names the
// node, keeps the tuning consistent (attack probabilities, side-step and
// hang-back ranges, health copies, zones, damage modifier) and decides which
// properties the editor shows. Property names from the editor's list are
// compared without regard to case.
#include "game/enemyai/enemydef_qrx.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "game/characters/characterdef_qrx.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/scriptroutines.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace enemydef {

using E = EnemyDef;
// Chooses base or leader behaviour throughout this definition: OnInitializeLocal, the two link
// getters and SetAutoName test it, and SiblingOfType reads it on neighbouring nodes by the name
// m_iDefType, so that name has to stay in step with kSiblingDefType. The category and subcategory
// texts in these declarations matter as well, because Filter and its helpers compare them to
// decide what the editor shows.
const E::Property<int32_t> kDefType{"m_iDefType:integer", "0", "control=autodropdown|items=AI_DEF_TYPE|caption=Definition Type|category=General Parameters|subcategory=General settings", 3};  // 19
const E::Property<float> kCombatInfluenceSphere{"m_nCombatInfluenceSphere:number", "3.000000", "control=slider|min=0.0|max=100.0|caption=Combat Influence Sphere|category=General Parameters|subcategory=Combat Zones", 3};  // 20
const E::Property<float> kPunishZone{"m_nPunishZone:number", "1.000000", "control=slider|min=0.0|max=2.0|caption=Punish Zone|category=General Parameters|subcategory=Combat Zones", 3};  // 21
// At exactly 0 FilterComboEntity hides the whole Combo Attacks category, so the combo slots can
// only be edited once this is above 0.
const E::Property<float> kProbOfComboAtt{"m_nProbOfComboAtt:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Combo Att|category=General Parameters|subcategory=Combat Parameters", 3};  // 22
// The fast and slow probabilities are a pair that JustifyProbAttack keeps adding up to 1; setting
// one from script without the other is corrected at the next editor refresh.
const E::Property<float> kProbOfFastAtt{"m_nProbOfFastAtt:number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Prob of Fast Att|category=General Parameters|subcategory=Combat Parameters", 3};  // 23
const E::Property<float> kProbOfSlowAtt{"m_nProbOfSlowAtt:number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Prob of Slow Att|category=General Parameters|subcategory=Combat Parameters", 3};  // 24
// This category matches no branch of Filter, so the entry ends in the last branch and is disabled.
const E::Property<float> kProbOfReactAtt{"m_nprobofreactatt:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of React to Att|category=UnderBoss|subcategory=Combat Parameters", 3};  // 25
const E::Property<float> kProbOfCounterAtt{"m_nprobofcounteratt:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Counter Att|category=General Parameters|subcategory=Combat Parameters", 3};  // 26
const E::Property<float> kProbOfDodge{"m_nprobofdodge:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Dodge|category=General Parameters|subcategory=Combat Parameters", 3};  // 27
const E::Property<float> kProbOfBlock{"m_nprobofblock:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Block|category=General Parameters|subcategory=Combat Parameters", 3};  // 28
const E::Property<float> kProbBlockThrow{"m_nProbBlockThrow:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob block throw|category=General Parameters|subcategory=Combat Parameters", 3};  // 29
const E::Property<float> kProbDodgeThrow{"m_nProbDodgeThrow:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob dodge throw|category=General Parameters|subcategory=Combat Parameters", 3};  // 30
// The source for OnCopyProperties, which empties it again after a successful copy. While it is
// empty the copy button stays hidden.
const E::Property<EntityRef> kCopyEntity{"_eCopyEntity:entity", nullptr, "control=entityref|caption=Copy From Entity|category=Deterministic Reaction System|subcategory=General Setup", 3};  // 31
// The button names its message in the msg part of the metadata; it carries no state that the
// handlers here read.
const E::Property<bool> kCopyDrsSetup{"_tCopyDrsSetup:truth", nullptr, "control=button|caption=Copy DRS Setup|msg=command_copy_properties|category=Deterministic Reaction System|subcategory=General Setup", 3};  // 32
// This time and the flag below belong to the reaction set-up as a whole, so OnCopyProperties
// copies them once, outside its loop over the reactions.
const E::Property<float> kReactionToAttackDecayTime{"m_nreactiontoattackdecaytime:number", "4.000000", "control=slider|min=0.0|max=100.0|caption=React Decay Time|category=Deterministic Reaction System|subcategory=General Setup", 3};  // 33
const E::Property<bool> kClearIfBlockDodgeIsBroken{"m_tclearifblockdodgeisbroken:truth", "true", "control=truth|caption=Clear If D/B is broken|category=Deterministic Reaction System|subcategory=General Setup", 3};  // 34
// The three lists run in parallel: entry i of the attack list, the result list and the clear list
// describe the same reaction. Whatever adds to or removes from one must do the same to the other
// two.
const E::Property<ScriptList<ScriptList<int32_t>>> kDrsAttackList{"m_iDrsAttackList:list(list(integer))", nullptr, nullptr, 3};  // 35
const E::Property<ScriptList<int32_t>> kDrsResultList{"m_iDrsResultList:list(integer)", nullptr, nullptr, 3};  // 36
const E::Property<ScriptList<bool>> kDrsShouldClearList{"m_tDrsShouldClearList:list(truth)", nullptr, nullptr, 3};  // 37
// A value of 0 means no attack and ends the sequence of the reaction. AttackNumber finds the
// attack number by fixed character positions in the property name, so all names of this group need
// the same length and two-digit numbers.
const E::Property<int32_t> kDrs01Attack01{"m_idrs01attack01:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 01|category=Deterministic Reaction System|subcategory=Reaction 1", 3};  // 38
const E::Property<int32_t> kDrs01Attack02{"m_idrs01attack02:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 02|category=Deterministic Reaction System|subcategory=Reaction 1", 3};  // 39
const E::Property<int32_t> kDrs01Attack03{"m_idrs01attack03:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 03|category=Deterministic Reaction System|subcategory=Reaction 1", 3};  // 40
const E::Property<int32_t> kDrs01Attack04{"m_idrs01attack04:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 04|category=Deterministic Reaction System|subcategory=Reaction 1", 3};  // 41
const E::Property<int32_t> kDrs01Attack05{"m_idrs01attack05:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 05|category=Deterministic Reaction System|subcategory=Reaction 1", 3};  // 42
const E::Property<int32_t> kDrs01Attack06{"m_idrs01attack06:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 06|category=Deterministic Reaction System|subcategory=Reaction 1", 3};  // 43
const E::Property<int32_t> kDrs01Attack07{"m_idrs01attack07:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 07|category=Deterministic Reaction System|subcategory=Reaction 1", 3};  // 44
const E::Property<int32_t> kDrs01Attack08{"m_idrs01attack08:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 08|category=Deterministic Reaction System|subcategory=Reaction 1", 3};  // 45
// A result of 0 turns the reaction off: OnInitializeDRS skips it, and the editor then shows only
// this entry of the reaction and hides the next reaction.
const E::Property<int32_t> kDrs01Result{"m_idrs01result:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Result|category=Deterministic Reaction System|subcategory=Reaction 1", 3};  // 46
// OnInitializeDRS copies this flag into kDrsShouldClearList beside the sequence and result of the
// same reaction.
const E::Property<bool> kDrs01ShouldClear{"m_tdrs01shouldclear:truth", "false", "control=truth|caption=Clear When Fire|category=Deterministic Reaction System|subcategory=Reaction 1", 3};  // 47
const E::Property<int32_t> kDrs02Attack01{"m_idrs02attack01:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 01|category=Deterministic Reaction System|subcategory=Reaction 2", 3};  // 48
const E::Property<int32_t> kDrs02Attack02{"m_idrs02attack02:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 02|category=Deterministic Reaction System|subcategory=Reaction 2", 3};  // 49
const E::Property<int32_t> kDrs02Attack03{"m_idrs02attack03:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 03|category=Deterministic Reaction System|subcategory=Reaction 2", 3};  // 50
const E::Property<int32_t> kDrs02Attack04{"m_idrs02attack04:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 04|category=Deterministic Reaction System|subcategory=Reaction 2", 3};  // 51
const E::Property<int32_t> kDrs02Attack05{"m_idrs02attack05:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 05|category=Deterministic Reaction System|subcategory=Reaction 2", 3};  // 52
const E::Property<int32_t> kDrs02Attack06{"m_idrs02attack06:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 06|category=Deterministic Reaction System|subcategory=Reaction 2", 3};  // 53
const E::Property<int32_t> kDrs02Attack07{"m_idrs02attack07:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 07|category=Deterministic Reaction System|subcategory=Reaction 2", 3};  // 54
const E::Property<int32_t> kDrs02Attack08{"m_idrs02attack08:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 08|category=Deterministic Reaction System|subcategory=Reaction 2", 3};  // 55
const E::Property<int32_t> kDrs02Result{"m_idrs02result:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Result|category=Deterministic Reaction System|subcategory=Reaction 2", 3};  // 56
const E::Property<bool> kDrs02ShouldClear{"m_tdrs02shouldclear:truth", "false", "control=truth|caption=Clear When Fire|category=Deterministic Reaction System|subcategory=Reaction 2", 3};  // 57
const E::Property<int32_t> kDrs03Attack01{"m_idrs03attack01:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 01|category=Deterministic Reaction System|subcategory=Reaction 3", 3};  // 58
const E::Property<int32_t> kDrs03Attack02{"m_idrs03attack02:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 02|category=Deterministic Reaction System|subcategory=Reaction 3", 3};  // 59
const E::Property<int32_t> kDrs03Attack03{"m_idrs03attack03:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 03|category=Deterministic Reaction System|subcategory=Reaction 3", 3};  // 60
const E::Property<int32_t> kDrs03Attack04{"m_idrs03attack04:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 04|category=Deterministic Reaction System|subcategory=Reaction 3", 3};  // 61
const E::Property<int32_t> kDrs03Attack05{"m_idrs03attack05:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 05|category=Deterministic Reaction System|subcategory=Reaction 3", 3};  // 62
const E::Property<int32_t> kDrs03Attack06{"m_idrs03attack06:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 06|category=Deterministic Reaction System|subcategory=Reaction 3", 3};  // 63
const E::Property<int32_t> kDrs03Attack07{"m_idrs03attack07:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 07|category=Deterministic Reaction System|subcategory=Reaction 3", 3};  // 64
const E::Property<int32_t> kDrs03Attack08{"m_idrs03attack08:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 08|category=Deterministic Reaction System|subcategory=Reaction 3", 3};  // 65
const E::Property<int32_t> kDrs03Result{"m_idrs03result:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Result|category=Deterministic Reaction System|subcategory=Reaction 3", 3};  // 66
const E::Property<bool> kDrs03ShouldClear{"m_tdrs03shouldclear:truth", "false", "control=truth|caption=Clear When Fire|category=Deterministic Reaction System|subcategory=Reaction 3", 3};  // 67
const E::Property<int32_t> kDrs04Attack01{"m_idrs04attack01:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 01|category=Deterministic Reaction System|subcategory=Reaction 4", 3};  // 68
const E::Property<int32_t> kDrs04Attack02{"m_idrs04attack02:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 02|category=Deterministic Reaction System|subcategory=Reaction 4", 3};  // 69
const E::Property<int32_t> kDrs04Attack03{"m_idrs04attack03:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 03|category=Deterministic Reaction System|subcategory=Reaction 4", 3};  // 70
const E::Property<int32_t> kDrs04Attack04{"m_idrs04attack04:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 04|category=Deterministic Reaction System|subcategory=Reaction 4", 3};  // 71
const E::Property<int32_t> kDrs04Attack05{"m_idrs04attack05:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 05|category=Deterministic Reaction System|subcategory=Reaction 4", 3};  // 72
const E::Property<int32_t> kDrs04Attack06{"m_idrs04attack06:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 06|category=Deterministic Reaction System|subcategory=Reaction 4", 3};  // 73
const E::Property<int32_t> kDrs04Attack07{"m_idrs04attack07:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 07|category=Deterministic Reaction System|subcategory=Reaction 4", 3};  // 74
const E::Property<int32_t> kDrs04Attack08{"m_idrs04attack08:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 08|category=Deterministic Reaction System|subcategory=Reaction 4", 3};  // 75
const E::Property<int32_t> kDrs04Result{"m_idrs04result:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Result|category=Deterministic Reaction System|subcategory=Reaction 4", 3};  // 76
const E::Property<bool> kDrs04ShouldClear{"m_tdrs04shouldclear:truth", "false", "control=truth|caption=Clear When Fire|category=Deterministic Reaction System|subcategory=Reaction 4", 3};  // 77
const E::Property<int32_t> kDrs05Attack01{"m_idrs05attack01:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 01|category=Deterministic Reaction System|subcategory=Reaction 5", 3};  // 78
const E::Property<int32_t> kDrs05Attack02{"m_idrs05attack02:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 02|category=Deterministic Reaction System|subcategory=Reaction 5", 3};  // 79
const E::Property<int32_t> kDrs05Attack03{"m_idrs05attack03:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 03|category=Deterministic Reaction System|subcategory=Reaction 5", 3};  // 80
const E::Property<int32_t> kDrs05Attack04{"m_idrs05attack04:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 04|category=Deterministic Reaction System|subcategory=Reaction 5", 3};  // 81
const E::Property<int32_t> kDrs05Attack05{"m_idrs05attack05:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 05|category=Deterministic Reaction System|subcategory=Reaction 5", 3};  // 82
const E::Property<int32_t> kDrs05Attack06{"m_idrs05attack06:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 06|category=Deterministic Reaction System|subcategory=Reaction 5", 3};  // 83
const E::Property<int32_t> kDrs05Attack07{"m_idrs05attack07:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 07|category=Deterministic Reaction System|subcategory=Reaction 5", 3};  // 84
const E::Property<int32_t> kDrs05Attack08{"m_idrs05attack08:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Attack 08|category=Deterministic Reaction System|subcategory=Reaction 5", 3};  // 85
const E::Property<int32_t> kDrs05Result{"m_idrs05result:integer", nullptr, "control=autodropdown|items=ANIMATION_TYPE|caption=Result|category=Deterministic Reaction System|subcategory=Reaction 5", 3};  // 86
const E::Property<bool> kDrs05ShouldClear{"m_tdrs05shouldclear:truth", "false", "control=truth|caption=Clear When Fire|category=Deterministic Reaction System|subcategory=Reaction 5", 3};  // 87
const E::Property<float> kTargetLockTime{"m_nTargetLockTime:number", "1.000000", "control=slider|min=0.0|max=300.0|caption=Target Lock Time|category=General Parameters|subcategory=Combat Parameters", 3};  // 88
// The combo slots are meant to be filled from 1 upwards: an empty slot is offered only when it is
// the first or the slot before it holds an entity.
const E::Property<EntityRef> kComboAttack1{"m_ecomboattack1:entity", nullptr, "control=entityref|caption=Combo 1|category=Combo Attacks", 3};  // 89
// Shown only while the combo entity with the same slot digit is set.
const E::Property<int32_t> kFreqOfComboAttack1{"m_ifreqofcomboattack1:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 1|category=Combo Attacks", 3};  // 90
const E::Property<EntityRef> kComboAttack2{"m_ecomboattack2:entity", nullptr, "control=entityref|caption=Combo 2|category=Combo Attacks", 3};  // 91
const E::Property<int32_t> kFreqOfComboAttack2{"m_ifreqofcomboattack2:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 2|category=Combo Attacks", 3};  // 92
const E::Property<EntityRef> kComboAttack3{"m_ecomboattack3:entity", nullptr, "control=entityref|caption=Combo 3|category=Combo Attacks", 3};  // 93
const E::Property<int32_t> kFreqOfComboAttack3{"m_ifreqofcomboattack3:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 3|category=Combo Attacks", 3};  // 94
const E::Property<EntityRef> kComboAttack4{"m_ecomboattack4:entity", nullptr, "control=entityref|caption=Combo 4|category=Combo Attacks", 3};  // 95
const E::Property<int32_t> kFreqOfComboAttack4{"m_ifreqofcomboattack4:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 4|category=Combo Attacks", 3};  // 96
const E::Property<EntityRef> kComboAttack5{"m_ecomboattack5:entity", nullptr, "control=entityref|caption=Combo 5|category=Combo Attacks", 3};  // 97
const E::Property<int32_t> kFreqOfComboAttack5{"m_ifreqofcomboattack5:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 5|category=Combo Attacks", 3};  // 98
const E::Property<EntityRef> kComboAttack6{"m_ecomboattack6:entity", nullptr, "control=entityref|caption=Combo 6|category=Combo Attacks", 3};  // 99
const E::Property<int32_t> kFreqOfComboAttack6{"m_ifreqofcomboattack6:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 6|category=Combo Attacks", 3};  // 100
const E::Property<EntityRef> kComboAttack7{"m_ecomboattack7:entity", nullptr, "control=entityref|caption=Combo 7|category=Combo Attacks", 3};  // 101
const E::Property<int32_t> kFreqOfComboAttack7{"m_ifreqofcomboattack7:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 7|category=Combo Attacks", 3};  // 102
const E::Property<EntityRef> kComboAttack8{"m_ecomboattack8:entity", nullptr, "control=entityref|caption=Combo 8|category=Combo Attacks", 3};  // 103
const E::Property<int32_t> kFreqOfComboAttack8{"m_ifreqofcomboattack8:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 8|category=Combo Attacks", 3};  // 104
const E::Property<EntityRef> kComboAttack9{"m_ecomboattack9:entity", nullptr, "control=entityref|caption=Combo 9|category=Combo Attacks", 3};  // 105
const E::Property<int32_t> kFreqOfComboAttack9{"m_ifreqofcomboattack9:integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 9|category=Combo Attacks", 3};  // 106
// When false, every entry of the Hang Back subcategory is hidden, the health percentage included.
const E::Property<bool> kHasHangback{"m_tHasHangback:truth", "true", "control=truth|caption=Has Hangback|category=State Specific Parameters|subcategory=General", 3};  // 107
// Controls only whether the Leader Behavior and Orders entries are shown here. Whether this node
// is the leader definition is a separate matter, decided by kDefType.
const E::Property<bool> kIsLeader{"m_tIsLeader:truth", "false", "control=truth|caption=Is Leader|category=State Specific Parameters|subcategory=General", 3};  // 108
const E::Property<float> kChaseDist{"m_nchasedist:number", nullptr, "control=slider|min=0.2|max=10.0|caption=Distance|category=State Specific Parameters|subcategory=Chase", 3};  // 109
const E::Property<float> kAllowedSpeedChange{"m_nAllowedSpeedChange:number", nullptr, "control=slider|min=0.01|max=1.0|caption=Allowed Speed Change|category=State Specific Parameters|subcategory=Chase", 3};  // 110
// JustifyTimeBetweenSideStep swaps this with the minimum when the two are in the wrong order, so
// neither entered number is lost.
const E::Property<float> kWaitToSideStepMax{"m_nWaitToSideStepMax:number", "5.000000", "control=slider|min=0.2|max=10.0|caption=Wait to Side Step (max)|category=State Specific Parameters|subcategory=Circle Target", 3};  // 111
const E::Property<float> kWaitToSideStepMin{"m_nWaitToSideStepMin:number", "1.000000", "control=slider|min=0.2|max=10.0|caption=Wait to Side Step (min)|category=State Specific Parameters|subcategory=Circle Target", 3};  // 112
const E::Property<float> kSideStepTime{"m_nSideStepTime:number", "2.000000", "control=slider|min=0.0001|max=10.0|caption=Side Step Time|category=State Specific Parameters|subcategory=Circle Target", 3};  // 113
// At 0 the other Hang Back entries disappear and only this slider remains.
const E::Property<float> kHangBackHealthProcent{"m_nhangbackhealthprocent:number", "20.000000", "control=slider|min=0.0|max=100.0|caption=Health %% to Hang Back|category=State Specific Parameters|subcategory=Hang Back", 3};  // 114
// The minimum and maximum bound the time that OnGetHangBackTime draws. A minimum above the maximum
// is lowered to the maximum by JustifyHangBack.
const E::Property<float> kHangBackTimeMin{"m_nHangBackTimeMin:number", "5.000000", "control=slider|min=0.0|max=100.0|caption=Hang Back Time min|category=State Specific Parameters|subcategory=Hang Back", 3};  // 115
const E::Property<float> kHangBackTimeMax{"m_nHangBackTimeMax:number", "15.000000", "control=slider|min=0.0|max=100.0|caption=Hang Back Time max|category=State Specific Parameters|subcategory=Hang Back", 3};  // 116
const E::Property<float> kHangBackDistMax{"m_nHangBackDistMax:number", "10.000000", "control=slider|min=0.1|max=20.0|caption=Hang Back Dist (max)|category=State Specific Parameters|subcategory=Hang Back", 3};  // 117
// Kept at or below kHangBackDistMax by JustifyHangBack.
const E::Property<float> kHangBackDist{"m_nHangBackDist:number", "6.000000", "control=slider|min=0.1|max=20.0|caption=Hang Back Dist|category=State Specific Parameters|subcategory=Hang Back", 3};  // 118
const E::Property<bool> kHangbackIfAlone{"m_nHangbackIfAlone:truth", "false", "control=truth|caption=Hang Back if Alone on target|category=State Specific Parameters|subcategory=Hang Back", 3};  // 119
const E::Property<int32_t> kHangbackIfAlliesPresent{"m_iHangbackIfAlliesPresent:integer", "2", "control=string|caption=Hangback if # allies presnt|category=State Specific Parameters|subcategory=Leader Behavior and Orders", 3};  // 120
// Acts as a one-time request rather than a lasting setting: JustifyDamageModifier fills in the
// modifier and then sets this back to false.
const E::Property<bool> kModifyDamageModifier{"_tmodifydamagemodifier:truth", "false", "control=truth|caption=Modify Damage Modifier|category=General Parameters|subcategory=Combat Parameters", 0};  // 121
// Here 0 means that there is no own modifier, and the character definition's default applies. A
// modifier of exactly 0 therefore cannot be expressed through this property.
const E::Property<float> kOwnDamageModifier{"_ndamagemodifier:number", "0.000000", "control=slider|min=0.0|max=20.0|caption=Damage modifier|category=General Parameters|subcategory=Combat Parameters", 0};  // 122
// The previous values let JustifyProbAttack see which slider moved. The start value -1 lies
// outside 0 to 1, so both sliders count as changed on the first run.
const E::Property<float> kPrevProbFastAtt{"_nPrevProbFastAtt:number", "-1.000000", nullptr, 0};  // 123
const E::Property<float> kPrevProbSlowAtt{"_nPrevProbSlowAtt:number", "-1.000000", nullptr, 0};  // 124
// These three do the same job for the counter, dodge and block probabilities and are handed to
// aidef::JustifyReactionShares.
const E::Property<float> kPrevProbOfCounterAtt{"_nProbOfCounterAtt:number", "-1.000000", nullptr, 0};  // 125
const E::Property<float> kPrevProbOfDodge{"_nProbOfDodge:number", "-1.000000", nullptr, 0};  // 126
const E::Property<float> kPrevProbOfBlock{"_nProbOfBlock:number", "-1.000000", nullptr, 0};  // 127
const E::Property<float> kEpsilon{"_nEpsilon:number", "0.001000", nullptr, 0};  // 128
// Only one of the two links is set at a time: a base definition points to its leader, a leader
// definition to its base, and OnInitializeLocal empties the other when it finds a partner.
const E::Property<EntityRef> kLeaderDef{"_eLeaderDef:entity", nullptr, nullptr, 0};  // 129
const E::Property<EntityRef> kBaseDef{"_eBaseDef:entity", nullptr, nullptr, 0};  // 130

// Raising this needs new properties and a new table row. ReactionNumber reads a single digit, so
// it can tell apart at most nine reactions.
const int kReactions = 5;
const int kReactionAttacks = 8;
// SlotNumber also reads one digit, which makes nine the largest slot count the combo names can
// carry.
const int kComboSlots = 9;
// Per reaction: its eight attacks, its result and its clear flag.
struct Reaction {
  // Pointers to the property declarations, not values: the same row serves this definition through
  // Property and another one through PropertyOf, as in OnCopyProperties.
  const E::Property<int32_t>* attacks[kReactionAttacks];
  const E::Property<int32_t>* result;
  const E::Property<bool>* shouldClear;
};
// Row k holds reaction k + 1. The attacks must stand in their numbered order, since both the built
// sequence and the editor's step-by-step display depend on it.
const Reaction kReactionTable[kReactions] = {
    {{&kDrs01Attack01, &kDrs01Attack02, &kDrs01Attack03, &kDrs01Attack04, &kDrs01Attack05, &kDrs01Attack06, &kDrs01Attack07, &kDrs01Attack08}, &kDrs01Result, &kDrs01ShouldClear},
    {{&kDrs02Attack01, &kDrs02Attack02, &kDrs02Attack03, &kDrs02Attack04, &kDrs02Attack05, &kDrs02Attack06, &kDrs02Attack07, &kDrs02Attack08}, &kDrs02Result, &kDrs02ShouldClear},
    {{&kDrs03Attack01, &kDrs03Attack02, &kDrs03Attack03, &kDrs03Attack04, &kDrs03Attack05, &kDrs03Attack06, &kDrs03Attack07, &kDrs03Attack08}, &kDrs03Result, &kDrs03ShouldClear},
    {{&kDrs04Attack01, &kDrs04Attack02, &kDrs04Attack03, &kDrs04Attack04, &kDrs04Attack05, &kDrs04Attack06, &kDrs04Attack07, &kDrs04Attack08}, &kDrs04Result, &kDrs04ShouldClear},
    {{&kDrs05Attack01, &kDrs05Attack02, &kDrs05Attack03, &kDrs05Attack04, &kDrs05Attack05, &kDrs05Attack06, &kDrs05Attack07, &kDrs05Attack08}, &kDrs05Result, &kDrs05ShouldClear},
};
// Indexed by slot - 1, so slot 1 is the first entry.
const E::Property<EntityRef>* const kComboTable[kComboSlots] = {&kComboAttack1, &kComboAttack2, &kComboAttack3, &kComboAttack4, &kComboAttack5, &kComboAttack6, &kComboAttack7, &kComboAttack8, &kComboAttack9};

// Read by name: the character definition's AI links, a sibling's definition type.
const ScriptNamedProperty<EntityRef> kCharacterDefAIDef{"m_eAIDef:entity"};
// Read by name because a sibling may be another kind of definition; SiblingOfType first asks
// whether the property exists.
const ScriptNamedProperty<int32_t> kSiblingDefType{"m_iDefType:integer"};

// A null text on either side gives false, even when both are null, so callers can pass a missing
// name without checking it.
bool Is(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }
bool Is(const ScriptText& a, const char* b) { return Is(a.CStr(), b); }
// The number of "Reaction k" (1 to 5); 0 for another subcategory.
int ReactionNumber(const ScriptText& subcategory) {
  // The length check demands exactly one character after the prefix: "Reaction 3" gives 3,
  // "Reaction 12" is refused for its length and "Reaction 6" for its range.
  const char* s = subcategory.CStr();
  const size_t prefix = std::strlen("Reaction ");
  if (!s || strncasecmp(s, "Reaction ", prefix) != 0 || std::strlen(s) != prefix + 1) return 0;
  const int k = s[prefix] - '0';
  return k >= 1 && k <= kReactions ? k : 0;
}
// The attack number (1 to 8) of a name "m_idrsKKattackJJ"; 0 for another name.
int AttackNumber(const char* name) {
  // The characters at 6 and 7, the reaction number, are not checked; the caller already knows the
  // reaction from the subcategory. The length check comes first and keeps the fixed offsets inside
  // the text.
  if (!name || std::strlen(name) != std::strlen("m_idrs01attack01") || strncasecmp(name, "m_idrs", 6) != 0 ||
      strncasecmp(name + 8, "attack", 6) != 0) {
    return 0;
  }
  // For "m_idrs02attack07" the characters at 14 and 15 are 0 and 7, giving 0 x 10 + 7 = 7.
  const int j = (name[14] - '0') * 10 + (name[15] - '0');
  return j >= 1 && j <= kReactionAttacks ? j : 0;
}
// The slot digit (1 to 9) of name after prefix; 0 for another name.
int SlotNumber(const char* name, const char* prefix) {
  // For "m_ecomboattack4" and the prefix "m_ecomboattack" the one character left over gives 4. The
  // exact length keeps longer names that share the prefix from matching.
  const size_t n = std::strlen(prefix);
  if (!name || std::strlen(name) != n + 1 || strncasecmp(name, prefix, n) != 0) return 0;
  const int j = name[n] - '0';
  return j >= 1 && j <= kComboSlots ? j : 0;
}

// The helpers that the editor hook runs through script function references. Apart from
// FilterComboEntity, the Justify functions correct the stored properties in place and return
// nothing.
struct Functions : E::Functions<Functions> {
  // Takes a slot from 1 to 9 and does not check it; 0 would read before the table.
  bool HasCombo(int slot) { return Property(*kComboTable[slot - 1]).Get().Get() != nullptr; }
  // Another property name in this category keeps the enabled state it arrived with, as long as the
  // combo probability is not 0.
  void FilterComboEntity(ScriptPropertyInstance propInst) {
    if (Property(kProbOfComboAtt).Get() == 0.0f) {
      propInst.enabled() = false;
      return;
    }
    const char* name = propInst.propertyname().Get().CStr();
    // A frequency means nothing without its combo, so it follows the entity of the same slot.
    if (const int j = SlotNumber(name, "m_ifreqofcomboattack")) {
      propInst.enabled() = HasCombo(j);
    } else if (const int slot = SlotNumber(name, "m_ecomboattack")) {
      // With combos 1 and 2 set, the entity slots 1, 2 and 3 are shown: the filled ones and the
      // next free one. The test for slot 1 must stay first, because it prevents HasCombo(0). A
      // filled slot stays visible even after the one before it was emptied.
      propInst.enabled() = slot == 1 || HasCombo(slot) || HasCombo(slot - 1);
    }
  }
  void JustifyHealth() { aidef::CopyHealth(*this); }
  // The maximum wins: with a distance of 12 and a maximum of 10 the distance becomes 10. This
  // differs from the side-step pair, which is swapped.
  void JustifyHangBack() {
    Property(kHangBackDist) = std::min(Property(kHangBackDist).Get(), Property(kHangBackDistMax).Get());
    Property(kHangBackTimeMin) = std::min(Property(kHangBackTimeMin).Get(), Property(kHangBackTimeMax).Get());
  }
  // The inner max removes negative values and the outer min cuts everything above 1.
  static float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
  void JustifyAttackReaction() {
    Property(kProbOfReactAtt) = Clamp01(Property(kProbOfReactAtt).Get());
    // The braces are filled by position: first the counter, dodge and block probabilities, then
    // their previous values in the same order. Changing the order on one side would compare a
    // probability with the history of another.
    aidef::JustifyReactionShares<EnemyDef>(
        *this, {kProbOfCounterAtt, kProbOfDodge, kProbOfBlock, kPrevProbOfCounterAtt, kPrevProbOfDodge, kPrevProbOfBlock},
        Property(kEpsilon).Get(), aidef::UnchangedCounterAndDodge::kCounterWhenBlockUnchanged, false);
  }
  // Makes the fast and slow probabilities add up to 1 by comparing both with the values stored at
  // the last run, so that the slider just moved keeps its value and the other one gives way.
  void JustifyProbAttack() {
    float fast = Clamp01(Property(kProbOfFastAtt).Get());
    float slow = Clamp01(Property(kProbOfSlowAtt).Get());
    // The clamped value is compared, so a change that is clamped back to the stored value does not
    // count as one.
    const bool fastChanged = fast != Property(kPrevProbFastAtt).Get();
    const bool slowChanged = slow != Property(kPrevProbSlowAtt).Get();
    // With 0.5 and 0.5 stored and fast moved to 0.7, slow becomes 0.3.
    if (fastChanged && !slowChanged) {
      slow = 1.0f - fast;
    } else if (slowChanged && !fastChanged) {
      fast = 1.0f - slow;
    } else if (fastChanged && slowChanged) {
      // When both moved, the missing or surplus amount is split evenly: 0.2 and 0.4 leave 0.4, so
      // each gains 0.2 and they become 0.4 and 0.6. With both inputs within 0 to 1 the results
      // stay there too; 1 and 1 become 0.5 and 0.5.
      const float share = (1.0f - (fast + slow)) / 2.0f;
      fast += share;
      slow += share;
    }
    Property(kProbOfFastAtt) = fast;
    Property(kProbOfSlowAtt) = slow;
    // The corrected values are stored, not the entered ones. Otherwise the value adjusted here
    // would look like a user's change on the next run.
    Property(kPrevProbFastAtt) = fast;
    Property(kPrevProbSlowAtt) = slow;
  }
  // The old minimum is kept in a local until both writes are done; a minimum of 7 and a maximum of
  // 5 become 5 and 7.
  void JustifyTimeBetweenSideStep() {
    const float min = Property(kWaitToSideStepMin).Get();
    if (min <= Property(kWaitToSideStepMax).Get()) return;
    Property(kWaitToSideStepMin) = Property(kWaitToSideStepMax).Get();
    Property(kWaitToSideStepMax) = min;
  }
  // Gives null for an empty reference and for an entity without a type, so the caller can test the
  // type of whatever was picked in the editor.
  static const Script* ScriptOf(const EntityRef& e) {
    return e.Get() && e.Get()->GetType() ? e.Get()->GetType()->GetScript() : nullptr;
  }
  void JustifyZones() { aidef::LimitZones(*this); }
  // Gives the own modifier the character definition's default as a starting point, on request. If
  // that default is not 0, the editor then shows the slider in place of the tick box.
  void JustifyDamageModifier() {
    if (!Property(kModifyDamageModifier).Get()) return;
    float modifier = Property(kOwnDamageModifier).Get();
    HANDLER_ASK(modifier, Property(aidef::kCharacterDef).Get(), characterdef::kGetDefaultDamageModifier);
    Property(kOwnDamageModifier) = modifier;
    // Without this reset every editor refresh would fetch the default again and overwrite what was
    // set on the slider.
    Property(kModifyDamageModifier) = false;
  }
};
// Each reference ties a script signature to its method. The handlers call through it and
// RegisterEnemyDefScript registers the same object, so a changed parameter has to be changed in
// the method and in the text.
constexpr ScriptFunctionRef<&Functions::FilterComboEntity> kFilterComboEntity{"FilterComboEntity(propInst:propertyinstance)"};
constexpr ScriptFunctionRef<&Functions::JustifyHealth> kJustifyHealth{"JustifyHealth()"};
constexpr ScriptFunctionRef<&Functions::JustifyHangBack> kJustifyHangBack{"JustifyHangBack()"};
constexpr ScriptFunctionRef<&Functions::JustifyAttackReaction> kJustifyAttackReaction{"JustifyAttackReaction()"};
constexpr ScriptFunctionRef<&Functions::JustifyProbAttack> kJustifyProbAttack{"JustifyProbAttack()"};
constexpr ScriptFunctionRef<&Functions::JustifyTimeBetweenSideStep> kJustifyTimeBetweenSideStep{"JustifyTimeBetweenSideStep()"};
constexpr ScriptFunctionRef<&Functions::JustifyZones> kJustifyZones{"JustifyZones()"};
constexpr ScriptFunctionRef<&Functions::JustifyDamageModifier> kJustifyDamageModifier{"JustifyDamageModifier()"};
// These arrays describe locals for the registration at the end of the file; the C++ bodies above
// use their own variables and do not read them.
const ScriptLocalDecl kJustifyAttackReactionLocals[] = {{"nsum", "number"}};
const ScriptLocalDecl kJustifyProbAttackLocals[] = {{"n", "number"}, {"n", "number"}};
const ScriptLocalDecl kJustifyTimeBetweenSideStepLocals[] = {{"n", "number"}};
const ScriptLocalDecl kJustifyZonesLocals[] = {{"e", "entity"}};

// The message side of the definition: it answers questions from other scripts, sets up lists and
// links at load, and runs the editor hook. It reads and writes the same properties as Functions.
struct Root : E::Block<Root> {
  SCRIPT_LOCAL(ScriptList<int32_t>, att);
  SCRIPT_LOCAL(ScriptText, s);
  SCRIPT_LOCAL(int32_t, i);
  // Both locals are called "e" in the script, so the C++ members need separate names.
  SCRIPT_LOCAL_NAMED(EntityRef, e1, "e");
  SCRIPT_LOCAL_NAMED(EntityRef, e2, "e");
  // Does no work of its own: it waits again whenever a wait ends, and everything else here happens
  // in the message handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // An own modifier other than 0 wins; otherwise the question goes on to the character definition
  // at the moment of asking, so a later change there is picked up.
  void OnGetDamageModifier(ScriptReply<float> out) {
    if (Property(kOwnDamageModifier).Get() != 0.0f) {
      out = Property(kOwnDamageModifier).Get();
      return;
    }
    HANDLER_ASK(out, Property(aidef::kCharacterDef).Get(), characterdef::kGetDefaultDamageModifier);
  }
  // The reference can be empty; SiblingOfType checks for that before it reads the children.
  EntityRef Parent() { return PropertyOf(Self(), kLogicalParentProperty).Get(); }
  // The first child of the parent (a definition) of the given definition type.
  EntityRef SiblingOfType(int32_t defType) {
    // Without a parent the child starts empty, the loop is skipped and an empty reference comes
    // back.
    const EntityRef parent = Parent();
    EntityRef child = parent.Get() ? PropertyOf(parent, kFirstLogicalChildProperty).Get() : EntityRef();
    for (; child.Get(); child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      // Children that are not definitions are passed over before anything is asked of them.
      if (!aidef::IsDefinitionSource(child, false)) continue;
      bool hasDefType = false;
      // The property may only be read by name after the child has confirmed that it has it;
      // hasDefType starts false for every child so that no earlier answer is carried over.
      Ask(hasDefType, child, kHasPropertyMessage, "m_iDefType");
      // The first match in child order wins, so a second leader beside the same base is ignored.
      // The node itself is among the children, but the callers ask for the opposite type and so
      // never get themselves back.
      if (hasDefType && PropertyOf(child, kSiblingDefType).Get() == defType) return child;
    }
    return EntityRef();
  }
  // Runs the parent class's set-up first, then builds the reaction lists, then links the
  // definitions. Each partner searches for the other by its definition type, not by the other's
  // link, so the result does not depend on which of them is initialised first.
  void OnInitializeLocal() {
    const EntityRef self(Self());
    HANDLER_SEND_PARENT(kInitializeLocalMessage);
    // Sent before the registration below, so the request to fill the reaction lists goes out
    // before the definition is entered in the AI table.
    HANDLER_SEND(self, kInitializeDRS);
    if (Property(kDefType).Get() == kBaseDefType) {
      bool hasAIDef = false;
      // The parent need not be a character definition, so the property is asked for before it is
      // written.
      HANDLER_ASK(hasAIDef, Parent(), kHasPropertyMessage, "m_eAIDef");
      if (hasAIDef) PropertyOf(Parent(), kCharacterDefAIDef) = self;
      // Comes before the search for a leader, because a base definition without a leader must be
      // registered too.
      HANDLER_CALL(ailib::kRegisterAiDef, self);
      const EntityRef leader = SiblingOfType(kLeaderDefType);
      // Without a leader both links keep the values they had.
      if (!leader.Get()) return;
      Property(kLeaderDef) = leader;
      Property(kBaseDef) = EntityRef();
    } else if (Property(kDefType).Get() == kLeaderDefType) {
      // A leader definition only links itself to its base; it neither enters the AI table nor
      // writes the character definition's m_eAIDef, which stay with the base.
      const EntityRef base = SiblingOfType(kBaseDefType);
      if (!base.Get()) return;
      Property(kBaseDef) = base;
      Property(kLeaderDef) = EntityRef();
    }
  }
  // Sent for either definition type, whereas OnInitializeLocal registers base definitions only.
  void OnDeinitialize() { HANDLER_CALL(ailib::kUnRegisterAiDef, EntityRef(Self())); }
  // A leader always answers with an empty reference, whatever its stored link says. The base
  // getter below mirrors this, so a definition never names one of its own type as partner.
  void OnGetLeaderDef(ScriptReply<EntityRef> out) {
    out = Property(kDefType).Get() == kLeaderDefType ? EntityRef() : Property(kLeaderDef).Get();
  }
  void OnGetBaseDef(ScriptReply<EntityRef> out) {
    out = Property(kDefType).Get() == kBaseDefType ? EntityRef() : Property(kBaseDef).Get();
  }
  // Draws a new time on each request, so enemies that share this definition can hang back for
  // different times. With the defaults 5 and 15 and a random number of 0.25 the answer is 5 + 10 x
  // 0.25 = 7.5; a random number of 0 gives the minimum.
  void OnGetHangBackTime(ScriptReply<float> out) {
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    const float min = Property(kHangBackTimeMin).Get();
    out = min + (Property(kHangBackTimeMax).Get() - min) * r;
  }
  // Appends one entry per complete reaction (first attack and result set):
  // the attacks up to the first 0, the result, the clear flag. Every call
  // appends.
  void OnInitializeDRS() {
    ScriptFunctionLocal<ScriptList<int32_t>> sequence;
    for (int k = 0; k < kReactions; ++k) {
      const Reaction& reaction = kReactionTable[k];
      // The one list is reused for all reactions, so it has to be emptied before each or the
      // attacks of the previous reaction would lead the next sequence.
      sequence.Get().Clear();
      const int32_t result = Property(*reaction.result).Get();
      // Skipped reactions leave no gap: if only reactions 1 and 3 are complete, index 1 of the
      // lists belongs to reaction 3. A list index is therefore not a reaction number.
      if (Property(*reaction.attacks[0]).Get() == 0 || result == 0) continue;
      // The bound is tested before the property is read, so a reaction with all eight attacks set
      // does not run past the table. Attacks after a gap are dropped: 5, 7, 0, 9 gives the
      // sequence 5, 7.
      for (int j = 0; j < kReactionAttacks && Property(*reaction.attacks[j]).Get() != 0; ++j) {
        sequence.Get().PushBack(Property(*reaction.attacks[j]).Get());
      }
      // All three lists grow in the same pass, which keeps their indices matched.
      Property(kDrsResultList).PushBack(result);
      Property(kDrsAttackList).PushBack(sequence.Get());
      Property(kDrsShouldClearList).PushBack(Property(*reaction.shouldClear).Get());
    }
  }
  // The reaction set-up of another EnemyDef; without one nothing is copied.
  void OnCopyProperties() {
    const EntityRef from = Property(kCopyEntity).Get();
    // Any entity can be picked in the editor, so its script type is checked before its properties
    // are read as those of an EnemyDef.
    if (!ScriptIsA(Functions::ScriptOf(from), EnemyDef::GetScript())) return;
    Property(kReactionToAttackDecayTime) = PropertyOf(from, kReactionToAttackDecayTime).Get();
    Property(kClearIfBlockDodgeIsBroken) = PropertyOf(from, kClearIfBlockDodgeIsBroken).Get();
    // Copies the edited properties, not the three built lists; those are filled from the
    // properties by OnInitializeDRS. Values of 0 are copied too, so reactions missing in the
    // source are cleared here.
    for (const Reaction& reaction : kReactionTable) {
      for (const E::Property<int32_t>* attack : reaction.attacks) Property(*attack) = PropertyOf(from, *attack).Get();
      Property(*reaction.result) = PropertyOf(from, *reaction.result).Get();
      Property(*reaction.shouldClear) = PropertyOf(from, *reaction.shouldClear).Get();
    }
    // Emptying the source marks the copy as done and hides the button again at the next filter
    // pass.
    Property(kCopyEntity) = EntityRef();
  }
  // Builds the node name from the definition type and the character type's enum name: a type
  // formatted as "X" gives "Base_X_ENEMY_DEF", or "Leader_X_ENEMY_DEF" for a leader.
  void SetAutoName() {
    ScriptFunctionLocal<ScriptText> type;
    HANDLER_CALL_FOR(type, kGetEnumMemberNameFromValueFormattedBuiltin, "CHARACTER_TYPES", Property(aidef::kAiType).Get());
    const char* lead = Property(kDefType).Get() == kLeaderDefType ? "Leader_" : "Base_";
    // A null type name is replaced by an empty text, since building a std::string from a null
    // pointer is undefined. Every type other than the leader one gets the "Base_" lead.
    const std::string name = std::string(lead) + (type.Get().CStr() ? type.Get().CStr() : "") + "_ENEMY_DEF";
    PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
  }
  // The editor hook works in three stages: type and name, then the corrections, then the
  // visibility of every entry. The type message goes out before SetAutoName, which reads kAiType.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    HANDLER_SEND(EntityRef(Self()), aidef::kSetType);
    HANDLER_DO(SetAutoName());
    // The parent class filters first, so the decisions made below for the same entries have the
    // last word.
    HANDLER_SEND_PARENT(kFilterExposedPropertiesMessage, p);
    // The corrections must run before the loop, because the filters read the corrected values.
    // After a ticked Modify Damage Modifier, for example, the slider can appear in the same pass.
    HANDLER_CALL(kJustifyProbAttack);
    HANDLER_CALL(kJustifyTimeBetweenSideStep);
    HANDLER_CALL(kJustifyHangBack);
    HANDLER_CALL(kJustifyHealth);
    HANDLER_CALL(kJustifyZones);
    HANDLER_CALL(kJustifyDamageModifier);
    for (int32_t k = 0; k < p.Size(); ++k) {
      const ScriptPropertyInstance entry = p[k];
      HANDLER_DO(Filter(entry));
    }
  }
  // Visibility and read-only state of one editor entry.
  void Filter(ScriptPropertyInstance entry) {
    // The category alone picks the filter, so a property moved to another category also comes
    // under other visibility rules.
    const ScriptText category = entry.category();
    if (Is(category, "Deterministic Reaction System")) {
      FilterReactionSystem(entry);
    } else if (Is(category, "General Parameters")) {
      FilterGeneral(entry);
    } else if (Is(category, "State Specific Parameters")) {
      FilterStateSpecific(entry);
    } else if (Is(category, "Combo Attacks")) {
      HANDLER_CALL(kFilterComboEntity, entry);
    } else if (category.IsEmpty()) {
      // An entry without a category is left to the project's list of exposed engine properties,
      // except that "enabled" is hidden in any case.
      const ScriptText name = entry.propertyname();
      bool exposed = false;
      HANDLER_CALL_FOR(exposed, projectlib::kEnginePropertyExposed, name);
      entry.enabled() = exposed && !Is(name, "enabled");
    } else {
      // A category not named above is hidden, so a new one needs its own branch before its
      // properties appear in the editor.
      entry.enabled() = false;
    }
  }
  void FilterReactionSystem(ScriptPropertyInstance entry) {
    const ScriptText name = entry.propertyname();
    const ScriptText subcategory = entry.subcategory();
    if (Is(subcategory, "General Setup")) {
      // These names are in lower case while the declarations mix cases; that works because Is
      // ignores case.
      if (Is(name, "_ecopyentity") || Is(name, "m_nreactiontoattackdecaytime") || Is(name, "m_tclearifblockdodgeisbroken")) {
        entry.enabled() = true;
        return;
      }
      // What remains in this subcategory is the copy button. It starts hidden and appears only
      // when the chosen source has an "_eCopyEntity" property of its own, a sign that it carries a
      // reaction set-up to copy.
      bool copyable = false;
      const EntityRef from = Property(kCopyEntity).Get();
      if (from.Get()) HANDLER_ASK(copyable, from, kHasPropertyMessage, "_eCopyEntity");
      entry.enabled() = copyable;
      return;
    }
    // From here on the subcategory has to be one of the five reactions; anything else is hidden.
    const int k = ReactionNumber(subcategory);
    if (k == 0) {
      entry.enabled() = false;
      return;
    }
    entry.enabled() = ReactionEntryShown(k, name.CStr());
  }
  // Reveals the reactions step by step: first the result, then the clear flag and attack 1, then
  // each further attack once the one before it is set. Expects k from 1 to 5, which
  // FilterReactionSystem ensures by handling 0 itself.
  bool ReactionEntryShown(int k, const char* name) {
    const Reaction& reaction = kReactionTable[k - 1];
    // For reaction 3, index k - 2 = 1 is the row of reaction 2. Hiding does not switch a reaction
    // off: one that is complete still goes into the lists when the reaction before it has no
    // result.
    if (k > 1 && Property(*kReactionTable[k - 2].result).Get() == 0) return false;
    // The two digits at positions 6 and 7 are skipped, so one comparison serves every reaction;
    // the length check keeps the offset of 8 inside the name.
    const bool isResult = name && std::strlen(name) == std::strlen("m_idrs01result") && strncasecmp(name, "m_idrs", 6) == 0 &&
                          strcasecmp(name + 8, "result") == 0;
    // Without a result the attacks have no use, so only the dropdown that sets one is offered.
    if (Property(*reaction.result).Get() == 0) return isResult;
    if (isResult) return true;
    if (name && std::strlen(name) == std::strlen("m_tdrs01shouldclear") && strncasecmp(name, "m_tdrs", 6) == 0 &&
        strcasecmp(name + 8, "shouldclear") == 0) {
      return true;
    }
    const int j = AttackNumber(name);
    // Attack j depends on attack j - 1, which sits at index j - 2: attack 3 looks at attacks[1].
    // The test j > 1 guards that index, and a name that is no attack gives 0 and stays hidden.
    return j == 1 || (j > 1 && Property(*reaction.attacks[j - 2]).Get() >= 1);
  }
  void FilterGeneral(ScriptPropertyInstance entry) {
    const ScriptText name = entry.propertyname();
    const ScriptText subcategory = entry.subcategory();
    // Entries of this category are shown unless a rule below hides them, so a new general property
    // appears without further work.
    entry.enabled() = true;
    // The types and the health copies can be seen but not edited here.
    if (Is(name, "m_iaitype") || Is(name, "m_iagentbasetype") || Is(subcategory, "health")) entry.readonly() = true;
    if (!Is(subcategory, "Combat Parameters")) return;
    // The counter, dodge and block probabilities are hidden although other scripts can still read
    // them; the two throw probabilities are not in this list and stay visible.
    if (Is(name, "m_nprobofcounteratt") || Is(name, "m_nprobofdodge") || Is(name, "m_nprobofblock") || Is(name, "m_nprobofreactatt")) {
      entry.enabled() = false;
    } else if (Is(name, "_tmodifydamagemodifier")) {
      // The tick box and the slider take turns: at 0 only the box is shown, and at any other value
      // only the slider. Setting the slider back to 0 brings the box back.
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
    // With hang back on and a health percentage of 0, only the percentage stays visible, so that
    // it can be raised again. With hang back off, the whole subcategory goes.
    if (Is(subcategory, "Hang Back") && (!hasHangback || Property(kHangBackHealthProcent).Get() == 0.0f)) {
      entry.enabled() = hasHangback && Is(name, "m_nhangbackhealthprocent");
    } else if (Is(subcategory, "Leader Behavior and Orders") && !Property(kIsLeader).Get()) {
      entry.enabled() = false;
    }
  }
};

}  // namespace enemydef

Script* RegisterEnemyDefScript(int moduleIndex) {
  using namespace enemydef;
  // Override marks handlers for messages the definition takes over, among them the root block, and
  // the plain On entries add handlers of its own. A handler or function written above takes effect
  // only when it is listed here, and the Justify functions are private to the script.
  return RegisterScriptModule<EnemyDef>(ScriptModuleHeader("EnemyDef", moduleIndex).Base("Node").Parent("AiDef"), {
      Override(RootBlock<Root>()),
      Override(On<&Root::OnGetDamageModifier>(aidef::kGetDamageModifier)),
      Override(On<&Root::OnInitializeLocal>(kInitializeLocalMessage)),
      Override(On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage)),
      On<&Root::OnGetLeaderDef>(kGetLeaderDef),
      On<&Root::OnGetBaseDef>(kGetBaseDef),
      On<&Root::OnGetHangBackTime>(kGetHangBackTime),
      On<&Root::OnInitializeDRS>(kInitializeDRS),
      On<&Root::OnCopyProperties>(kCopyProperties),
      Function(kFilterComboEntity, kAccessPrivate),
      Function(kJustifyHealth, kAccessPrivate),
      Function(kJustifyHangBack, kAccessPrivate),
      Function(kJustifyAttackReaction, kJustifyAttackReactionLocals, kAccessPrivate),
      Function(kJustifyProbAttack, kJustifyProbAttackLocals, kAccessPrivate),
      Function(kJustifyTimeBetweenSideStep, kJustifyTimeBetweenSideStepLocals, kAccessPrivate),
      Function(kJustifyZones, kJustifyZonesLocals, kAccessPrivate),
      Function(kJustifyDamageModifier, kAccessPrivate),
      On<&Root::OnDeinitialize>(kDeinitializeMessage),
  });
}
