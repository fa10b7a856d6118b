/*
 * Builds the tables of properties, members and enum values that a registration check expects for
 * the partner types. A member table starts from a vector holding the base's rows, patches by index
 * the few that differ, and then appends the type's own rows, so an inherited row keeps its base
 * position. That order is part of the data, because a handler row refers to the state it belongs
 * to by that state's index in the finished table. Each call builds its own vector, so a caller may
 * change the result. The property lists of Partner and FollowPartner leave out the inherited rows.
 */
#pragma once
// The registration tables of the partner types (PartnerDef 335, Partner 352,
// BehaviorFollowPartner 128, FollowPartner 351), as the checker compares them.
#include <string>
#include <vector>

#include "tests/game/enemyai/aidefexpectations.h"
#include "tests/support/registrationcheck.h"

namespace partnerexpectations {

// The type has module id 335, sits on a Node and names AiDef as its base. That base is why the
// property and member tables below start from AiDef's, and 335 is also the owner written into the
// inherited rows that PartnerDef takes over.
const ExpectedType kPartnerDefType{"PartnerDef", 335, "Node", "AiDef", false, false};

// Returns AiDef's rows followed by PartnerDef's own. Unlike the Partner and FollowPartner lists
// further down, the result already contains the inherited part, so it must not be joined to
// AiDef's rows a second time.
inline std::vector<ExpectedProperty> PartnerDefProperties() {
  // The rows land in a local vector, so appending to it leaves AiDef's own table as it was.
  std::vector<ExpectedProperty> properties = aidefexpectations::AiDefProperties();
  // Each row gives name, type, default, control string and a number. Defaults are text in the form
  // of their type, such as "0.500000" for a number, "1" for an integer and "true" for a truth,
  // with nullptr where the row gives none. In this list the rows with a control string carry 3 and
  // those without carry 0. The combo rows come in nine pairs, an Entity without a default and an
  // integer that starts at 1 on a slider from 1 to 10. The _nLast rows start at -1, outside the 0
  // to 1 range of the probability sliders.
  const std::vector<ExpectedProperty> own = {
      {"m_nMaxTimeAttLowHealth", "number", nullptr, "control=slider|min=0.0|max=50.0|caption=MaxTimeAtt Low Health(sec)|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nMinTimeAttLowHealth", "number", nullptr, "control=slider|min=0.0|max=50.0|caption=MinTimeAtt Low Health(sec)|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nhelpspeaktime", "number", "30.000000", "control=slider|min=0.0|max=50.0|caption=MinTimeAtt Low Health(sec)|category=General Parameters|subcategory=Low Health Parameters", 3},
      {"m_nStepsidewaysdistance", "number", nullptr, "control=slider|min=0.2|max=10.0|caption=Step sideways distance [m]|category=Attack", 3},
      {"m_nProbofComboAtt", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Combo Att|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nProbofFastAtt", "number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Prob of Fast Att|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nProbofSlowAtt", "number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Prob of Slow Att|category=General Parameters|subcategory=Combat Parameters", 3},
      {"m_nAllowedSpeedChange", "number", "2.000000", "control=slider|min=0.01|max=10.0|caption=Allowd speed change|category=General Parameters|subcategory=Movement Parameters", 3},
      {"m_nStopDist", "number", "1.000000", "control=static|caption=Stop Dist|category=State Specific Parameters|subcategory=Follow Partner", 3},
      {"m_nMinDistToPartner", "number", "2.000000", "control=static|caption=Min Dist To Partner|category=State Specific Parameters|subcategory=Follow Partner", 3},
      {"m_nRunWalkDist", "number", "5.000000", "control=static|caption=Run/Walk Dist|category=State Specific Parameters|subcategory=Follow Partner", 3},
      {"m_nStopDistTargetPartner", "number", "1.500000", "control=static|caption=Stop Dist Target-Partner|category=State Specific Parameters|subcategory=Follow Partner", 3},
      {"m_nMoveDistTargetPartner", "number", "2.000000", "control=static|caption=Move Dist Target-Partner|category=State Specific Parameters|subcategory=Follow Partner", 3},
      {"m_nKillvsCrowdControl", "number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Kill vs Crowd Control|category=State Specific Parameters|subcategory=Combat Analyzer", 3},
      {"m_nTimeBetweenSwitch", "number", "10.000000", "control=slider|min=0.0|max=100.0|caption=Time between switch|category=State Specific Parameters|subcategory=Combat Analyzer", 3},
      {"m_nCrowdControlSpecialAttProbMax", "number", "8.000000", "control=slider|min=0.0|max=100.0|caption=Special Att Prob Max|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_nCrowdControlSpecialAttProbMin", "number", "4.000000", "control=slider|min=0.0|max=100.0|caption=Special Att Prob Min|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_nNumEnemyModifier", "number", "0.150000", "control=slider|min=0.0|max=1.0|caption=Num enemy Modifier (see comment)|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ncrowdcontrolprobofreactatt", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of React to Att|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ncrowdcontrolprobofcounteratt", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Counter Att|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ncrowdcontrolprobofdodge", "number", "1.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Dodge|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ncrowdcontrolprobofblock", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Block|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_nProbChargeAtt", "number", "0.500000", "control=slider|min=0.0|max=1.0|caption=KRV: Prob Charge Att|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_tdocrowdcontrolcombo", "truth", "true", "control=truth|caption=Prob of Combo Att|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_nprobofcrowdcomboatt", "number", "1.000000", "control=slider|min=0.0|max=1.0|caption=Prob of Combo Att|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ecrowdctrlcomboattack1", "Entity", nullptr, "control=entityref|caption=Combo 1|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ifreqofcrowdctrlcomboattack1", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 1|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ecrowdctrlcomboattack2", "Entity", nullptr, "control=entityref|caption=Combo 2|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ifreqofcrowdctrlcomboattack2", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 2|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ecrowdctrlcomboattack3", "Entity", nullptr, "control=entityref|caption=Combo 3|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ifreqofcrowdctrlcomboattack3", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 3|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ecrowdctrlcomboattack4", "Entity", nullptr, "control=entityref|caption=Combo 4|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ifreqofcrowdctrlcomboattack4", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 4|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ecrowdctrlcomboattack5", "Entity", nullptr, "control=entityref|caption=Combo 5|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ifreqofcrowdctrlcomboattack5", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 5|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ecrowdctrlcomboattack6", "Entity", nullptr, "control=entityref|caption=Combo 6|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ifreqofcrowdctrlcomboattack6", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 6|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ecrowdctrlcomboattack7", "Entity", nullptr, "control=entityref|caption=Combo 7|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ifreqofcrowdctrlcomboattack7", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 7|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ecrowdctrlcomboattack8", "Entity", nullptr, "control=entityref|caption=Combo 8|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ifreqofcrowdctrlcomboattack8", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 8|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ecrowdctrlcomboattack9", "Entity", nullptr, "control=entityref|caption=Combo 9|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_ifreqofcrowdctrlcomboattack9", "integer", "1", "control=slider|min=1|max=10|caption=Freq of Combo 9|category=State Specific Parameters|subcategory=Crowd Control", 3},
      {"m_nAttackKillSpecialAttProbMax", "number", "8.000000", "control=slider|min=0.0|max=100.0|caption=Special Att Prob Max|category=State Specific Parameters|subcategory=Attack Kill", 3},
      {"m_nAttackKillSpecialAttProbMin", "number", "4.000000", "control=slider|min=0.0|max=100.0|caption=Special Att Prob Min|category=State Specific Parameters|subcategory=Attack Kill", 3},
      {"_nEpsilon", "number", "0.001000", nullptr, 0},
      {"_nLastProbofSlowAtt", "number", "-1.000000", nullptr, 0},
      {"_nLastProbofFastAtt", "number", "-1.000000", nullptr, 0},
      {"_nLastProbofCounterAtt", "number", "-1.000000", nullptr, 0},
      {"_nLastProbofDodge", "number", "-1.000000", nullptr, 0},
      {"_nLastProbofBlock", "number", "-1.000000", nullptr, 0},
  };
  // The own rows go after the inherited ones, so position n in AiDef's table is also position n
  // here.
  properties.insert(properties.end(), own.begin(), own.end());
  return properties;
}

// Takes AiDef's member table, changes three of its rows in place and appends ten. The changes go
// by index and operator[] does not check bounds, so the base table must have at least ten rows,
// and a row inserted there before position 9 would send some of these changes to the wrong member.
inline std::vector<ExpectedMember> PartnerDefMembers() {
  std::vector<ExpectedMember> members = aidefexpectations::AiDefMembers();
  // Assigning replaces the whole name list of the first member, so whatever AiDef lists there is
  // gone and a single integer remains.
  members[0].params = {"i:integer"};
  // Positions 8 and 9 keep their inherited signature and names; only the owning module becomes
  // PartnerDef.
  members[8].ownerModule = 335;
  members[9].ownerModule = 335;
  // Handler rows end with 0, the index of the member they belong to, which is the first row of the
  // table. The function rows stop after the name list, so their remaining fields take what
  // ExpectedMember supplies by default, and no row here names an owner. The name list is ordered
  // and may repeat: JustifyProbAttack has two entries that both read n:number, and both are
  // needed.
  const std::vector<ExpectedMember> own = {
      {"command_get_crowd_control_special_att_cooldown_time:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0},
      {"command_get_attack_kill_special_att_cooldown_time:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0},
      {"JustifyProbAttack", EXPECT_FUNCTION, 1, {"n:number", "n:number"}},
      {"JustifyCrowdControl", EXPECT_FUNCTION, 1, {}},
      {"JustifyCrowdControlAttackReaction", EXPECT_FUNCTION, 1, {"nsum:number"}},
      {"JustifyAttackKill", EXPECT_FUNCTION, 1, {}},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0},
      {"JustifyCrowdCombo", EXPECT_FUNCTION, 1, {}},
      {"JustifyTimeBetweenAttLowHealth", EXPECT_FUNCTION, 1, {"n:number"}},
      {"FilterCrowdComboEntity", EXPECT_FUNCTION, 1, {"propInst:PropertyInstance"}},
  };
  // Added at the end, because a row put in earlier would move inherited members away from the
  // positions that AiDef's table gives them.
  members.insert(members.end(), own.begin(), own.end());
  return members;
}

// Partner's own properties (4-16), after Behavior's four.
inline std::vector<ExpectedProperty> PartnerOwnProperties() {
  // A string literal lives for the whole program, so rows may go on holding this pointer after the
  // function has returned.
  const char* const entity = "Entity";
  // Thirteen rows, from _ePartnerCharacterRoot at position 4 to _eUseBehavior at 16. Three of them
  // give a default: _iState, _tLowHealth and _iShapeGroupMask. _iModifiedState is an integer too
  // but has nullptr, which is not the same expectation as "0".
  return {
      {"_ePartnerCharacterRoot", entity, nullptr, nullptr, 0},
      {"_ePartnerPerception", entity, nullptr, nullptr, 0},
      {"_iState", "integer", "0", nullptr, 0},
      {"_iModifiedState", "integer", nullptr, nullptr, 0},
      {"_tLowHealth", "truth", "false", nullptr, 0},
      {"_iShapeGroupMask", "integer", "-1", nullptr, 0},
      {"_eCurrentBehavior", entity, nullptr, nullptr, 0},
      {"_ForcedState", "ForcedStateData", nullptr, nullptr, 0},
      {"_eIdleBehavior", entity, nullptr, nullptr, 0},
      {"_eFollowPivotBehavior", entity, nullptr, nullptr, 0},
      {"_eFollowPartnerBehavior", entity, nullptr, nullptr, 0},
      {"_eCombatPartnerBehavior", entity, nullptr, nullptr, 0},
      {"_eUseBehavior", entity, nullptr, nullptr, 0},
  };
}

// Partner's 34 members: Behavior's 24 (those with bodies of its own owned by
// Partner), then its own.
inline std::vector<ExpectedMember> PartnerMembers() {
  // One constant stamps the owner on both the rows taken over and the new ones, so the two groups
  // cannot drift apart.
  const int partner = 352;
  // The inherited rows fill positions 0 to 23, so the first own row gets position 24. The state
  // index used further down depends on that count.
  std::vector<ExpectedMember> members = BehaviorInheritedMembers();
  // Twelve of the inherited rows get Partner as owner and the other twelve keep the owner that
  // BehaviorInheritedMembers gives them. When Partner gains or loses a body for an inherited
  // member, that member's position has to be added to or removed from this list.
  for (int i : {0, 1, 2, 3, 5, 6, 10, 11, 12, 13, 15, 23}) members[i].ownerModule = partner;
  // The loop above changes owners only. A row whose names differ as well needs an assignment of
  // its own, as here for row 0 and below for row 11.
  members[0].params = {"collinfolist:list(PhysicsCastHitInfo)", "n:number", "prefix:string", "etarget:Entity",
                       "targettext:string", "partnertext:string", "s:string"};
  members[11].params = {"ePivot:Entity", "nDistance:number", "tAlignToZAxis:truth"};
  // After the name list come the index of the member a row belongs to, a 0 and the owner. Handlers
  // of the first member have index 0, while the functions and the state itself have -1. With 24
  // inherited rows, command_get_partner is row 24 and StateActive, the sixth row here, is row 29,
  // which is why command_lost_focus and clean_up_modified_state carry 29. A row added anywhere
  // before StateActive moves it, and both numbers have to move with it.
  const std::vector<ExpectedMember> own = {
      {"command_get_partner:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0, partner},
      {"command_set_forced_state(integer,integer,number)", EXPECT_HANDLER, 3,
       {"iState:integer", "iStopCriteria:integer", "nTime:number"}, 0, 0, partner},
      {"command_get_forced_state:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0, partner},
      {"command_new_enemy_group_spotted(entity)", EXPECT_HANDLER, 3, {"eTargetSpotted:Entity"}, 0, 0, partner},
      {"command_got_up", EXPECT_HANDLER, 3, {}, 0, 0, partner},
      {"StateActive", EXPECT_STATE, 1,
       {"nattackmax:number", "nattackmin:number", "ncrowdcontrolprobofreactatt:number", "ndamagemodifier:number",
        "nhelpspeaktimer:number", "nvisionrangesqr:number", "n:number", "n:number", "iwantedstate:integer"},
       -1, 0, partner},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 29, 0, partner},
      {"clean_up_modified_state", EXPECT_HANDLER, 3, {}, 29, 0, partner},
      {"Evaluate", EXPECT_FUNCTION, 1, {"<return>:integer"}, -1, 0, partner},
      {"SetState", EXPECT_FUNCTION, 1, {"iNewState:integer"}, -1, 0, partner},
  };
  // The own rows must follow the inherited ones directly, since the 29 above counts from the start
  // of the joined table: 24 plus 5.
  members.insert(members.end(), own.begin(), own.end());
  return members;
}

// Lists two enumerations in one flat vector, each row giving the group, the full name and the
// value. Numbering starts again at 0 in the second group, so a value means something only together
// with its group: 1 is IDELING in PARTNER_AI_STATE and LOW_HEALTH in PARTNER_MODIFIED_STATE.
inline std::vector<ExpectedEnumValue> PartnerEnumValues() {
  return {
      {"PARTNER_AI_STATE", "PARTNER_AI_STATE___INVALID", 0},
      {"PARTNER_AI_STATE", "PARTNER_AI_STATE___IDELING", 1},
      {"PARTNER_AI_STATE", "PARTNER_AI_STATE___FOLLOW_PIVOT", 2},
      {"PARTNER_AI_STATE", "PARTNER_AI_STATE___FOLLOW_PARTNER", 3},
      {"PARTNER_AI_STATE", "PARTNER_AI_STATE___COMBAT", 4},
      {"PARTNER_AI_STATE", "PARTNER_AI_STATE___USE", 5},
      {"PARTNER_MODIFIED_STATE", "PARTNER_MODIFIED_STATE___NONE", 0},
      {"PARTNER_MODIFIED_STATE", "PARTNER_MODIFIED_STATE___LOW_HEALTH", 1},
      {"PARTNER_MODIFIED_STATE", "PARTNER_MODIFIED_STATE___MEGA_KILL", 2},
  };
}

// FollowPartner's own properties (4-13), after Behavior's four.
inline std::vector<ExpectedProperty> FollowPartnerOwnProperties() {
  // Ten rows, of which only _nFollowPointSpeed, at position 10, gives a default. _iShapeGroupMask
  // also occurs in Partner's list, but there it defaults to -1 and here it has no default, so the
  // two types cannot share that row.
  return {
      {"nCurrentSpeed", "number", nullptr, nullptr, 0},
      {"_ePartner", "Entity", nullptr, nullptr, 0},
      {"_eAIBrain", "Entity", nullptr, nullptr, 0},
      {"_eFollowPoint", "Entity", nullptr, nullptr, 0},
      {"_iSpare", "integer", nullptr, nullptr, 0},
      {"_sMovementText", "string", nullptr, nullptr, 0},
      {"_nFollowPointSpeed", "number", "4.500000", nullptr, 0},
      {"_nspeed", "number", nullptr, nullptr, 0},
      {"_nCurrentHeading", "number", nullptr, nullptr, 0},
      {"_iShapeGroupMask", "integer", nullptr, nullptr, 0},
  };
}

// FollowPartner's 36 members: Behavior's 24, then its own.
inline std::vector<ExpectedMember> FollowPartnerMembers() {
  const int follow = 351;
  // The same starting table as Partner's but a separate vector, so the owners and names that
  // PartnerMembers writes do not show up here.
  std::vector<ExpectedMember> members = BehaviorInheritedMembers();
  // Five rows are taken over and nineteen keep the inherited owner. Positions 0, 1, 3 and 15 are
  // taken over by Partner as well, while 16 is taken over only here.
  for (int i : {0, 1, 3, 15, 16}) members[i].ownerModule = follow;
  // Row 0 has one name here, where Partner's has seven.
  members[0].params = {"prefix:string"};
  // Three function rows below name the same list, so its text is kept once. Its place within each
  // row still counts, because the names are ordered.
  const std::string cast = "collinfolist:list(PhysicsCastHitInfo)";
  // Two states have handlers here. StateActive is the first own row, at 24, and command_lost_focus
  // and command_is_behavior_running belong to it; FollowWaypoints is three rows later, at 27, and
  // has command_check_preconditions. The deinitialize row carries 0 and so belongs to the first
  // member, although it stands after the states. In rows with a result, <return> comes after the
  // other names.
  const std::vector<ExpectedMember> own = {
      {"StateActive", EXPECT_STATE, 1,
       {"nheading:number", "nfacing:number", "nnarrowcorridorchecktimer:number", "tisincorridor:truth", "tisleft:truth",
        "itmp:integer", "voptimalposition:vector", "tismatchingspeed:truth", "nmultiplyer:number",
        "nwaypointfollowtimer:number", "icurrentdirection:integer", "vleftposition:vector", "vrightposition:vector",
        "vwantedpos:vector", "tusefront:truth", "nfollowpointmove:number", "vfront:vector", "vtopoint:vector",
        "vvalidpos:vector", "ndisttofollowpoint:number", "tfaceforward:truth", "nspeed:number", "tforcestop:truth",
        "npartnerspeed:number", "nmaxvalue:number", "nminvalue:number", "nnoat:number", "nnoan:number", "nnob:number"},
       -1, 0, follow},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 24, 0, follow},
      {"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 24, 0, follow},
      {"FollowWaypoints", EXPECT_STATE, 1,
       {"ewaypoint:Entity", "ntimer:number", "nheading:number", "nwanderagenttimer:number", "nspeed:number"}, -1, 0, follow},
      {"command_check_preconditions:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 27, 0, follow},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0, follow},
      {"SetPartner", EXPECT_FUNCTION, 1, {"<return>:truth"}, -1, 0, follow},
      {"CalcClosestPos", EXPECT_FUNCTION, 1, {"vpartnertome:vector", "<return>:vector"}, -1, 0, follow},
      {"CalcOptimalPosition", EXPECT_FUNCTION, 1,
       {"iDIRECTION:integer", "nMultiplyer:number", "vdirection:vector", "vposition:vector", "<return>:vector"}, -1, 0, follow},
      {"AdjustPlacementOfFollowPoint", EXPECT_FUNCTION, 1, {"v1:vector", cast, "i:integer", "<return>:vector"}, -1, 0, follow},
      {"AdjustAcordingToCollision", EXPECT_FUNCTION, 1,
       {"vFrom:vector", "eTarget:Entity", cast, "i:integer", "vdir:vector", "nlength:number", "<return>:truth"}, -1, 0, follow},
      {"IsLineFree", EXPECT_FUNCTION, 1, {"vFrom:vector", "vTo:vector", cast, "i:integer", "<return>:truth"}, -1, 0, follow},
  };
  // The 24 inherited and 12 own rows make up the 36. With the own rows in front, 24 and 27 would
  // point at other members.
  members.insert(members.end(), own.begin(), own.end());
  return members;
}

}  // namespace partnerexpectations
