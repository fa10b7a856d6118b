/*
 * Holds as plain data what six script types of the character system are expected to register: a
 * type row for each, their properties, the members of five of them, and the enum values that go
 * with characterlib. A test takes a type's row and lists and gives them to the registration
 * checker, which sets them against what the type really registered. The functions build a new
 * vector on each call and share no state, so they can be called in any order. Property and member
 * rows follow declaration order, and handler rows name their enclosing block by its row number, so
 * the order is part of the expectation.
 */
#pragma once
// The registration tables of characterlib, CharacterDef, CharacterSpecialDef and CharacterRoot,
// as the registration checker compares them.
#include <vector>

#include "tests/support/registrationcheck.h"

// The values stand in ExpectedType's field order: the registered name, the type's number, the node
// type it goes on, then a pointer and two flags. Of the six type rows in this header,
// characterlib's is the one with true in the fifth field, so a row copied from it for another type
// brings that flag along. Being const at namespace scope, the row has internal linkage: each
// source file that includes the header gets its own copy, and two test sources linked into one
// program do not clash. The functions below are inline for the same reason.
const ExpectedType kCharacterLibType = {"characterlib", 26, "Node", nullptr, true, false};
// Goes with CharacterDefProperties and CharacterDefMembers. The number 168 stands here and in
// neither of those lists: the handler rows of CharacterDef stop at the enclosing block, whereas
// the rows of CharacterRootMembers go on to their type's number. If this number changes, this row
// is therefore the one place to edit for CharacterDef. The type name keeps its capitals, although
// most property names of the type are written in lower case throughout.
const ExpectedType kCharacterDefType = {"CharacterDef", 168, "Node", nullptr, false, false};
// Goes with CharacterSpecialDefProperties alone, so what a test can take from this header for the
// type is this row and its forty-two tuning values. The node type, the null pointer and the two
// false flags are the same as in the CharacterDef row, which leaves the name and the number as the
// values that tell the two rows apart. When one row is made from the other, both of these have to
// change together.
const ExpectedType kCharacterSpecialDefType = {"CharacterSpecialDef", 173, "Node", nullptr, false, false};

// The one type row here whose node type is "PivotNode"; the other five say "Node". Its number,
// 179, is written again as the last value of every row in CharacterRootMembers, so a change of the
// number has to be made in both places, or the type row and the member list contradict each other.
// CharacterRootLogic is a type of its own in spite of the shared beginning of the name: it has the
// number 177, another node type and separate lists further down.
const ExpectedType kCharacterRootType = {"CharacterRoot", 179, "PivotNode", nullptr, false, false};

// The 129 properties in declaration order (vectors take three cells).
inline std::vector<ExpectedProperty> CharacterRootProperties() {
  // A row gives name, type, default, control attributes and access, 3 for public and 1 for
  // private. The access value decides, not the prefix: _iWeaponType is public, m_eLastAttackTarget
  // private. Public rows come first and end with m_vLastValidPosition. Defaults are text, with six
  // decimals for a number, so 1.2 is written "1.200000"; a row that states no default has nullptr.
  // A button's msg names a handler in CharacterRootMembers: m_tDebugGiveDamage sends
  // command_debug_give_damage, row 124 there, so renaming such a handler changes both lists. The
  // -1 of _iWeaponType is WEAPON_TYPE___NONE in CharacterEnumValues.
  return {
      {"_iCharacterType", "integer", nullptr, "control=autodropdown|items=CHARACTER_TYPES|caption=Type", 3},
      {"m_eAnimationCtrl", "Entity", nullptr, nullptr, 3},
      {"m_eBehaviorHandler", "Entity", nullptr, nullptr, 3},
      {"m_eAIBrain", "Entity", nullptr, nullptr, 3},
      {"m_eAnimationData", "Entity", nullptr, nullptr, 3},
      {"m_eCharacterDef", "Entity", nullptr, nullptr, 3},
      {"_tdummy", "truth", nullptr, "control=button|msg=button_command_set_debug_target|name=Set as visualization|caption=ButtonPlay|category=AI Debug", 3},
      {"m_eCharacterVisual", "Entity", nullptr, nullptr, 3},
      {"m_eCharacterPhysics", "Entity", nullptr, nullptr, 3},
      {"m_eImpactLight", "Entity", nullptr, nullptr, 3},
      {"m_iCombatOrchestratorIndex", "integer", nullptr, nullptr, 3},
      {"m_vVelocity", "vector", nullptr, nullptr, 3},
      {"m_vOldVelocity", "vector", nullptr, nullptr, 3},
      {"m_nMoveSpeed", "number", nullptr, nullptr, 3},
      {"m_nFaceHeading", "number", nullptr, nullptr, 3},
      {"m_nMoveHeading", "number", nullptr, nullptr, 3},
      {"m_nOldFaceHeading", "number", nullptr, nullptr, 3},
      {"m_nHealth", "number", nullptr, nullptr, 3},
      {"m_eAttackTarget", "Entity", nullptr, nullptr, 3},
      {"m_eNextAttackTarget", "Entity", nullptr, nullptr, 3},
      {"m_iStateOfMind", "integer", nullptr, "control=autodropdown|items=STATE_OF_MIND|caption=State of Mind", 3},
      {"m_eTargetLockEntity", "Entity", nullptr, nullptr, 3},
      {"m_tDebugGiveDamage", "truth", nullptr, "control=button|msg=command_debug_give_damage|caption=Give Damage", 3},
      {"_tStartActivated", "truth", "true", "control=truth|caption=Start Activated", 3},
      {"m_ePlayerCtrl", "Entity", nullptr, nullptr, 3},
      {"m_eOverrideHeadingEntity", "Entity", nullptr, nullptr, 3},
      {"m_vOverrideHeadingPos", "vector", nullptr, nullptr, 3},
      {"m_vImpulseVector", "vector", nullptr, nullptr, 3},
      {"m_tDisableRotationInput", "truth", "false", nullptr, 3},
      {"m_tDisableMovementInput", "truth", "false", nullptr, 3},
      {"m_tDisallowAutoAim", "truth", "false", nullptr, 3},
      {"m_tForceIgnoreFaceHeading", "truth", "false", nullptr, 3},
      {"m_nClothFieldHeight", "number", "1.200000", nullptr, 3},
      {"m_nClothFieldSideScale", "number", "100.000000", nullptr, 3},
      {"m_nClothFieldForwardScale", "number", "35.000000", nullptr, 3},
      {"m_nSpareFactor", "number", "0.850000", nullptr, 3},
      {"m_nClothBlendTime", "number", "1.000000", nullptr, 3},
      {"m_nClothBlendElapsed", "number", "0.000000", nullptr, 3},
      {"m_nSpareSliderValue", "number", "0.000000", "control=slider|min=0.0|max=10000.0", 3},
      {"m_eWeapon", "Entity", nullptr, nullptr, 3},
      {"m_eBoneAttacher", "Entity", nullptr, nullptr, 3},
      {"m_eSpareEntity", "Entity", nullptr, nullptr, 3},
      {"m_nAlignTime", "number", nullptr, nullptr, 3},
      {"m_nImpactTime", "number", nullptr, nullptr, 3},
      {"m_nImpactDist", "number", nullptr, nullptr, 3},
      {"m_vPushBackSpeed", "vector", nullptr, nullptr, 3},
      {"m_nPushBackTime", "number", nullptr, nullptr, 3},
      {"m_nPushBackDecay", "number", nullptr, nullptr, 3},
      {"m_tIsAttacking", "truth", nullptr, nullptr, 3},
      {"m_iUninterruptible", "integer", nullptr, nullptr, 3},
      {"m_iSpareInteger2", "integer", nullptr, nullptr, 3},
      {"m_eAttackerList", "list(Entity)", nullptr, nullptr, 3},
      {"m_iGroupId", "integer", nullptr, nullptr, 3},
      {"m_eDodgeEnemy", "Entity", nullptr, nullptr, 3},
      {"m_bDebugKnockdown", "truth", nullptr, "control=button|msg=command_debug_knockdown|caption=KnockDown|category=Debug KnockDown", 3},
      {"m_tDebugKnockDownBack", "truth", nullptr, "control=truth|caption=KnockDown Back|category=Debug KnockDown", 3},
      {"m_bDebugKill", "truth", nullptr, "control=button|msg=command_debug_kill|caption=Kill|category=Debug Kill", 3},
      {"m_nElectrifyTime", "number", "0.000000", nullptr, 3},
      {"m_nElectrifyPower", "number", "0.000000", nullptr, 3},
      {"m_nMaxElectrifyPower", "number", "0.000000", nullptr, 3},
      {"m_nRage", "number", nullptr, nullptr, 3},
      {"m_nRageHangTime", "number", nullptr, nullptr, 3},
      {"m_tInRageUberDamageFactor", "number", "1.000000", nullptr, 3},
      {"m_nMaxRage", "number", "0.000000", nullptr, 3},
      {"m_eLogic", "Entity", nullptr, nullptr, 3},
      {"m_nLastHitTime", "number", "-10000.000000", nullptr, 3},
      {"m_iFinishMoveButton", "integer", "-1", nullptr, 3},
      {"m_eClothList", "list(Entity)", nullptr, nullptr, 3},
      {"m_nClothBlendList", "list(number)", nullptr, nullptr, 3},
      {"m_nOffsetFaceHeading", "number", "0.000000", nullptr, 3},
      {"m_eNextWeapon", "Entity", "", nullptr, 3},
      {"m_vMasterPosition", "vector", nullptr, nullptr, 3},
      {"m_iDamageState", "integer", "0", nullptr, 3},
      {"m_nHealthLowerBound", "number", "0.000000", nullptr, 3},
      {"m_iSpareInteger3", "integer", nullptr, nullptr, 3},
      {"m_bTest", "truth", nullptr, "control=button|msg=command_test", 3},
      {"m_nForcedSpeedFactor", "number", "1.000000", nullptr, 3},
      {"m_vExternalVelocity", "vector", nullptr, nullptr, 3},
      {"m_tForceCombat", "truth", "false", nullptr, 3},
      {"_iWeaponType", "integer", "-1", "control=autodropdown|items=WEAPON_TYPES|category=BaseSettings|caption=WeaponType", 3},
      {"m_tShortAttackMove", "truth", "false", nullptr, 3},
      {"m_tIsPlaceHolder", "truth", "true", nullptr, 3},
      {"m_nLeftAIMeshTime", "number", "-1.000000", nullptr, 3},
      {"m_vLastValidPosition", "vector", nullptr, nullptr, 3},
      {"_nForcedMovementTime", "number", "0.000000", nullptr, 1},
      {"_nForceStandSpeed", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=force stand speed", 1},
      {"_nForceWalkSpeed", "number", "0.400000", "control=slider|min=0.0|max=1.0|caption=force walk speed", 1},
      {"_nForceJogSpeed", "number", "0.600000", "control=slider|min=0.0|max=1.0|caption=force jog speed", 1},
      {"_eCharacterRootFragment", "Entity", nullptr, nullptr, 1},
      {"_eModelFragment", "Entity", nullptr, nullptr, 1},
      {"_vPartnerPosition", "vector", nullptr, nullptr, 1},
      {"_nPrefMoveHeading", "number", nullptr, nullptr, 1},
      {"_nPrefFaceHeading", "number", nullptr, nullptr, 1},
      {"_nPrefMoveSpeed", "number", nullptr, nullptr, 1},
      {"_nMoveIntoDuration", "number", nullptr, nullptr, 1},
      {"_nMoveIntoAngle", "number", nullptr, nullptr, 1},
      {"m_eLastAttackTarget", "Entity", nullptr, nullptr, 1},
      {"_tRagdollDriven", "truth", "false", nullptr, 1},
      {"_nStunTimeLeft", "number", nullptr, nullptr, 1},
      {"_eOverrideModel", "Entity", nullptr, nullptr, 1},
      {"_eHeadModel", "Entity", nullptr, nullptr, 1},
      {"_nEnemyDodgeTime", "number", nullptr, nullptr, 1},
      {"_iLODLevel", "integer", nullptr, nullptr, 1},
      {"_iSpeakVoice", "integer", "-1", nullptr, 1},
      {"_tDebugStopAttack", "truth", nullptr, "control=button|msg=command_break_off_attack|caption=Stop attack", 1},
      {"_tSetAggressive", "truth", nullptr, nullptr, 1},
      {"_tInHangBackMode", "truth", "false", nullptr, 1},
      {"_nSpareNumber", "number", "0.000000", nullptr, 1},
      {"_iSpareInteger", "integer", nullptr, nullptr, 1},
      {"_nLastAttackedTime", "number", nullptr, nullptr, 1},
      {"_nLastRecoilTime", "number", "0.000000", nullptr, 1},
      {"_eFollowPivot", "Entity", "", nullptr, 1},
      {"_nFollowPivotRange", "number", nullptr, nullptr, 1},
      {"_tFollowPivotAlignToZAxis", "truth", nullptr, nullptr, 1},
      {"_tUberKill", "truth", "false", nullptr, 1},
      {"_nDelayCounterTime", "number", "0.000000", nullptr, 1},
      {"_eDelayCounterTarget", "Entity", nullptr, nullptr, 1},
      {"_nIgnoreMovementUntil", "number", nullptr, nullptr, 1},
      {"m_nSlowMotionMultiplier", "number", "0.250000", nullptr, 1},
      {"m_tSlowMotionActive", "truth", nullptr, nullptr, 1},
      {"m_nSlowMotionStartTime", "number", nullptr, nullptr, 1},
      {"_nAutoAlignTime", "number", "0.000000", nullptr, 1},
      {"_nAutoAlignDistance", "number", "1.000000", nullptr, 1},
      {"m_tImpactSliding", "truth", "false", nullptr, 1},
      {"m_nAnimationBaseHeading", "number", "0.000000", nullptr, 1},
      {"_tDebugActivate", "truth", nullptr, "control=button|category=Debug|name=Activate|msg=command_character_activate|caption= ", 1},
      {"_tDebugDeactivate", "truth", nullptr, "control=button|category=Debug|name=Deactivate|msg=command_character_deactivate|caption= ", 1},
      {"_eDebugCharacter", "Entity", "", nullptr, 1},
      {"_eDebugCharDef", "Entity", "", nullptr, 1},
  };
}

// Two defaults in this list depend on CharacterEnumValues. g_iNumCharacterBones is 23 because
// CHARACTER_BONE_TYPE runs without a gap from 0 (HEAD) to 22 (RIGHT_TWIST), and g_iNumHeadBones is
// 7 because CHARACTER_HEAD_BONE_TYPES runs from 0 to 6. A bone added to either enum therefore
// calls for a new count here as well as a new enum row. All seventeen rows are public; the
// underscore of _iNextAttackId does not change that, and its access value must stay 3.
inline std::vector<ExpectedProperty> CharacterLibProperties() {
  // None of these rows has control attributes, so the fourth value is nullptr throughout. The
  // third is the default as text and depends on the type: an integer is written plain, as in "23",
  // a number with six decimals, as in "-9.820000", and a truth as a word. The Entity and list rows
  // state no default. A list names its element type in brackets, "list(Entity)", and that spelling
  // is part of the expected type, so a plain "Entity" would describe a different property.
  return {
      {"g_iCharacterSetting", "integer", "1", nullptr, 3},
      {"g_iNumCharacterBones", "integer", "23", nullptr, 3},
      {"g_iNumHeadBones", "integer", "7", nullptr, 3},
      {"g_nCharacterGravity", "number", "-9.820000", nullptr, 3},
      {"g_eCharacterDefList", "list(Entity)", nullptr, nullptr, 3},
      {"g_ePlayableCharacterList", "list(Entity)", nullptr, nullptr, 3},
      {"g_eCharacterList", "list(Entity)", nullptr, nullptr, 3},
      {"g_eCharacterDebugData", "Entity", nullptr, nullptr, 3},
      {"g_eCharacterLodCtrl", "Entity", nullptr, nullptr, 3},
      {"g_eCharacterSpecialDef", "Entity", nullptr, nullptr, 3},
      {"g_tPlayableCharactersInvulnerable", "truth", "false", nullptr, 3},
      {"g_tAllAbilitiesUnlocked", "truth", "false", nullptr, 3},
      {"g_tInRageMode", "truth", "false", nullptr, 3},
      {"g_iPlayableUpdateCount", "integer", "0", nullptr, 3},
      {"g_iSpareIndex", "integer", "-1", nullptr, 3},
      {"g_tSpareFlag", "truth", "false", nullptr, 3},
      {"_iNextAttackId", "integer", "0", nullptr, 3},
  };
}

// Twenty-one functions and the root block, with no handlers and no states. That explains two
// differences from the other member lists. The rows have no fifth value, because that value tells
// which block holds a handler. And _root can stand last here, where the four other member lists
// begin with it: no row of this list refers to it by its number. Functions are public in this
// library, with access 3, while those of the other types in this header have 1, so a row copied
// from another list needs its access changed.
inline std::vector<ExpectedMember> CharacterLibMembers() {
  // The last value of a row is the signature, one "name:type" text per parameter in call order,
  // with "<return>:type" at the end if the function gives something back. GetGoodDodgeHeading thus
  // takes the attacker, then the dodger, and returns a number; GetUniqueAttackId takes nothing, so
  // its return is the sole entry; RegisterPlayableCharacter returns nothing and lists two
  // parameters. The function name itself stands bare, without types in brackets.
  // SetRagdollMeanVelocity and SetRagdollMeanImpuls have equal signatures, down to the parameter
  // name vVelocity, so the name alone tells these two rows apart.
  return {
      {"ComboItem2ShortText", EXPECT_FUNCTION, 3, {"iItem:integer", "sExtra:string", "<return>:string"}},
      {"IsCharacterTheSignedInPlayer", EXPECT_FUNCTION, 3, {"eCharacterRoot:Entity", "<return>:truth"}},
      {"IsCharacterTheSignedInPlayerOrSinglePlayer", EXPECT_FUNCTION, 3, {"eCharacterRoot:Entity", "<return>:truth"}},
      {"GetSignedInCharacterRoot", EXPECT_FUNCTION, 3, {"<return>:Entity"}},
      {"GetGoodDodgeHeading", EXPECT_FUNCTION, 3, {"eAttacker:Entity", "eDodger:Entity", "<return>:number"}},
      {"CompareComboStructLists", EXPECT_FUNCTION, 3, {"List1:list(ComboItemStruct)", "List2:list(ComboItemStruct)", "<return>:truth"}},
      {"CompareComboItems", EXPECT_FUNCTION, 3, {"sItem1:ComboItemStruct", "sItem2:ComboItemStruct", "<return>:truth"}},
      {"RegisterPlayableCharacter", EXPECT_FUNCTION, 3, {"iPlayableId:integer", "eCharacterRoot:Entity"}},
      {"GetPlayableCharacter", EXPECT_FUNCTION, 3, {"iPlayableId:integer", "<return>:Entity"}},
      {"GetRagdollMeanVelocity", EXPECT_FUNCTION, 3, {"eRagdoll:Entity", "<return>:vector"}},
      {"SetRagdollMeanVelocity", EXPECT_FUNCTION, 3, {"eRagdoll:Entity", "vVelocity:vector"}},
      {"SetRagdollMeanImpuls", EXPECT_FUNCTION, 3, {"eRagdoll:Entity", "vVelocity:vector"}},
      {"RotateAndScaleRagdollVelocity", EXPECT_FUNCTION, 3, {"eRagdoll:Entity", "nRotateY:number", "nScale:number"}},
      {"ScaleRagdollBoneVelocities", EXPECT_FUNCTION, 3, {"eRagdoll:Entity", "nScale:number"}},
      {"SetRagdollBoneAngularVelocity", EXPECT_FUNCTION, 3, {"eBone:Entity", "vVelocity:vector"}},
      {"SetRagdollAngularVelocity", EXPECT_FUNCTION, 3, {"eRagdoll:Entity", "eCenterBone:Entity", "vAngularVelocity:vector"}},
      {"ComboEnginePropertyExposed", EXPECT_FUNCTION, 3, {"s:string", "<return>:truth"}},
      {"GetCharacterRootFromCollisionActor", EXPECT_FUNCTION, 3, {"eActor:Entity", "<return>:Entity"}},
      {"GetRagdollMass", EXPECT_FUNCTION, 3, {"eRagdoll:Entity", "<return>:number"}},
      {"GetUniqueAttackId", EXPECT_FUNCTION, 3, {"<return>:integer"}},
      {"DebugAnnotateCharacter", EXPECT_FUNCTION, 3, {"vPos:vector", "qOrient:quaternion", "iCharacterType:integer"}},
      {"_root", EXPECT_ROOT, 3, {}},
  };
}

// The 163 members in declaration order (messages public, functions and
// states private), each with its parameters and locals.
inline std::vector<ExpectedMember> CharacterRootMembers() {
  // A handler's fifth value is the row number of its enclosing block: 0 for _root, 1 for
  // StatePlaceholder, 3 for StateActive, 7 for StateDead. Root, states and functions have -1. A
  // row inserted before StateDead moves it to 8, so its two handlers need 8 instead of 7, and the
  // numbers in the row comments shift too. One message can have several handlers:
  // command_set_lod_level stands in rows 2, 4, 8 and 151, under blocks 1, 3, 7 and 0, with the
  // same sixth value, 0x85ba729b. Rows that are no handlers have 0 there.
  return {
      {"_root", EXPECT_ROOT, 3, {"vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector", "vshared:vector"}, -1, 0, 179},  // 0
      {"StatePlaceholder", EXPECT_STATE, 1, {"iStateLODLevel:integer"}, -1, 0, 179},  // 1
      {"command_set_lod_level(integer)", EXPECT_HANDLER, 3, {"iLODLevel:integer"}, 1, 0x85ba729bu, 179},  // 2
      {"StateActive", EXPECT_STATE, 1, {"nslidefactor:number", "tignorefaceheadinglastframe:truth", "eanimstatelastframe:Entity", "npreffaceheadinglastframe:number", "vhistoryworldpos:vector", "nfullheading:number", "nunfulltime:number", "nrotatetime:number", "nrotatefadeinfactor:number", "_ntimethrowrotating:number", "damstruct:CharacterDamageStruct", "estate:Entity", "nmovespeed:number", "twallcollision:truth", "toverrideheadinghack:truth", "nrotatefactor:number", "icharactermode:integer", "nfaceheadingspeed:number", "tignorefaceheading:truth", "nrelstickheading:number", "vanimationvelocity:vector", "vlastpos:vector"}, -1, 0, 179},  // 3
      {"command_set_lod_level(integer)", EXPECT_HANDLER, 3, {"iLODLevel:integer"}, 3, 0x85ba729bu, 179},  // 4
      {"command_force_auto_align(number,number)", EXPECT_HANDLER, 3, {"nDistance:number", "nTime:number"}, 3, 0x76d0c085u, 179},  // 5
      {"command_update", EXPECT_HANDLER, 3, {}, 3, 0xeac9025au, 179},  // 6
      {"StateDead", EXPECT_STATE, 1, {"binstadeath:truth", "ncountdown:number", "tabovekill:truth", "nubercountdown:number", "nragdollvelocity:number", "ehead:Entity", "eheadanim:Entity", "eheadchar:Entity", "echild:Entity"}, -1, 0, 179},  // 7
      {"command_set_lod_level(integer)", EXPECT_HANDLER, 3, {"iLODLevel:integer"}, 7, 0x85ba729bu, 179},  // 8
      {"command_revive", EXPECT_HANDLER, 3, {}, 7, 0x96977b1eu, 179},  // 9
      {"InstantiateSubSystems", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 10
      {"EnableSubSystems", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 11
      {"DisableSubSystems", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 12
      {"DeleteSubSystems", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 13
      {"DeleteCharacterRootFragment", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 14
      {"DeleteCharacterVisualFragment", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 15
      {"SetLODLevel", EXPECT_FUNCTION, 1, {"iLODLevel:integer"}, -1, 0, 179},  // 16
      {"CheckType", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 17
      {"FindCharacterDef", EXPECT_FUNCTION, 1, {"eWhere:Entity", "iCharacterType:integer", "<return>:Entity"}, -1, 0, 179},  // 18
      {"initializeCloth", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 19
      {"setClothPhysicsBlendFactor", EXPECT_FUNCTION, 1, {"nValue:number"}, -1, 0, 179},  // 20
      {"blendClothBlendFactor", EXPECT_FUNCTION, 1, {"nBlendFactor:number"}, -1, 0, 179},  // 21
      {"IsUseTriggerConditionsOK", EXPECT_FUNCTION, 1, {"eUseTrigger:Entity", "<return>:truth"}, -1, 0, 179},  // 22
      {"SetAggressive", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 23
      {"DecreaseHealth", EXPECT_FUNCTION, 1, {"nDamage:number", "eInflictor:Entity", "iUniqueAttackId:integer", "tUseHud:truth", "<return>:truth"}, -1, 0, 179},  // 24
      {"IsAIPartner", EXPECT_FUNCTION, 1, {"<return>:truth"}, -1, 0, 179},  // 25
      {"UpdateHealth", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 26
      {"CalcImpactOffset", EXPECT_FUNCTION, 1, {"eInflictor:Entity", "vImpactWorldPos:vector", "nOffset:number", "<return>:vector"}, -1, 0, 179},  // 27
      {"UpdateAnimationValues", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 28
      {"UptateAnimationDataAnimPartner", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 29
      {"SendAttackDistToAnimationCtrl", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 30
      {"SendBullRushDataToAnimationCtrl", EXPECT_FUNCTION, 1, {}, -1, 0, 179},  // 31
      {"command_set_movement(number,number,number)", EXPECT_HANDLER, 3, {"nMyPrefMoveHeading:number", "nMyPrefFaceHeading:number", "nMyPrefMoveSpeed:number"}, 0, 0xff19aa2fu, 179},  // 32
      {"command_set_facing(number)", EXPECT_HANDLER, 3, {"nPrefFaceHeading:number"}, 0, 0xcdef6a7eu, 179},  // 33
      {"command_set_move_speed(number)", EXPECT_HANDLER, 3, {"nPrefMoveSpeed:number"}, 0, 0x439ccecdu, 179},  // 34
      {"command_get_move_speed:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x90d92cf0u, 179},  // 35
      {"command_set_move_and_face_heading_to_actual_heading", EXPECT_HANDLER, 3, {}, 0, 0xa040b7a5u, 179},  // 36
      {"command_hack_set_moveheading_to_faceHeading", EXPECT_HANDLER, 3, {}, 0, 0x0a1e42d5u, 179},  // 37
      {"command_force_movement_type(integer,number)", EXPECT_HANDLER, 3, {"iMovementType:integer", "nDuration:number"}, 0, 0xaae3bbc0u, 179},  // 38
      {"command_set_world_position_and_orient(vector,quaternion)", EXPECT_HANDLER, 3, {"vPosition:vector", "qOrientation:quaternion"}, 0, 0x1b1c519du, 179},  // 39
      {"command_set_world_orientation(quaternion)", EXPECT_HANDLER, 3, {"qOrientation:quaternion"}, 0, 0xb60f5882u, 179},  // 40
      {"command_teleport(vector,quaternion)", EXPECT_HANDLER, 3, {"vPos:vector", "qOrient:quaternion"}, 0, 0xd5d552e9u, 179},  // 41
      {"command_animation_driven_set_transform(vector,quaternion)", EXPECT_HANDLER, 3, {"vGroundPos:vector", "qOrient:quaternion"}, 0, 0x1a8cf123u, 179},  // 42
      {"command_ragdoll_driven", EXPECT_HANDLER, 3, {}, 0, 0x633b7f2fu, 179},  // 43
      {"command_disable_physics", EXPECT_HANDLER, 3, {}, 0, 0xd9242be8u, 179},  // 44
      {"command_enable_physics", EXPECT_HANDLER, 3, {}, 0, 0x6cc9f9f5u, 179},  // 45
      {"command_follow_pivot(entity,number,truth)", EXPECT_HANDLER, 3, {"ePivot:Entity", "nRange:number", "tAlignToZAxis:truth"}, 0, 0x4f12f1f5u, 179},  // 46
      {"command_look_at_pivotnode(entity,number)", EXPECT_HANDLER, 3, {"ePivotNode:Entity", "nDuration:number"}, 0, 0x922d5fc1u, 179},  // 47
      {"command_look_at_pos(vector,number)", EXPECT_HANDLER, 3, {"vPos:vector", "nDuration:number"}, 0, 0x10b373b1u, 179},  // 48
      {"command_get_center_position:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 0, 0xbc7513a1u, 179},  // 49
      {"command_get_pelvis_position:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 0, 0xbb59cf4bu, 179},  // 50
      {"command_get_move_into_duration:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0xd26c7f8eu, 179},  // 51
      {"command_get_move_into_angle:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0xeda8a56du, 179},  // 52
      {"command_is_place_holder:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xedf64418u, 179},  // 53
      {"command_is_big:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xd539c4e4u, 179},  // 54
      {"command_is_ragdoll:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x65deceb7u, 179},  // 55
      {"command_is_on_slope:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x22c5c54bu, 179},  // 56
      {"command_is_at_same_height(entity):truth", EXPECT_HANDLER, 3, {"eEntity:Entity", "<return>:truth"}, 0, 0x613652a5u, 179},  // 57
      {"command_is_prone:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xbc27bd40u, 179},  // 58
      {"command_is_on_knee:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xc8730e26u, 179},  // 59
      {"command_is_in_hang_back_mode(truth)", EXPECT_HANDLER, 3, {"t:truth"}, 0, 0x703521a4u, 179},  // 60
      {"command_is_pickup_allowed:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xf9503982u, 179},  // 61
      {"command_is_use_trigger_allowed(entity,truth):truth", EXPECT_HANDLER, 3, {"eUseTrigger:Entity", "tCheckCharacterPhysics:truth", "<return>:truth"}, 0, 0x71521132u, 179},  // 62
      {"command_should_be_removed_from_use_trigger(entity):truth", EXPECT_HANDLER, 3, {"eUseTrigger:Entity", "<return>:truth"}, 0, 0x93ea3c39u, 179},  // 63
      {"command_get_speak_voice:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x1e3276f0u, 179},  // 64
      {"command_set_speak_voice(integer)", EXPECT_HANDLER, 3, {"iSpeakVoice:integer"}, 0, 0x53e76733u, 179},  // 65
      {"command_delay", EXPECT_HANDLER, 3, {}, 0, 0x2c8805bfu, 179},  // 66
      {"command_set_ai_state(integer)", EXPECT_HANDLER, 3, {"iAIState:integer"}, 0, 0xfd0346f8u, 179},  // 67
      {"command_attack_fast", EXPECT_HANDLER, 3, {}, 0, 0x79b9a1aau, 179},  // 68
      {"command_counter_attack", EXPECT_HANDLER, 3, {}, 0, 0x4e4ed6d4u, 179},  // 69
      {"command_force_beckoning", EXPECT_HANDLER, 3, {}, 0, 0xab04b0f0u, 179},  // 70
      {"command_attack_slow", EXPECT_HANDLER, 3, {}, 0, 0xd109996au, 179},  // 71
      {"command_attack_throw", EXPECT_HANDLER, 3, {}, 0, 0xf9d202cdu, 179},  // 72
      {"command_attack_step_around", EXPECT_HANDLER, 3, {}, 0, 0x27f6324bu, 179},  // 73
      {"command_step", EXPECT_HANDLER, 3, {}, 0, 0x8e123b06u, 179},  // 74
      {"command_perform_combo(entity,number)", EXPECT_HANDLER, 3, {"eCombo:Entity", "nTimeout:number"}, 0, 0xbb601037u, 179},  // 75
      {"command_dodge", EXPECT_HANDLER, 3, {}, 0, 0x7c986587u, 179},  // 76
      {"command_block", EXPECT_HANDLER, 3, {}, 0, 0x10ed8360u, 179},  // 77
      {"command_block_timed(number)", EXPECT_HANDLER, 3, {"nSeconds:number"}, 0, 0xe54de1acu, 179},  // 78
      {"command_force_block(entity)", EXPECT_HANDLER, 3, {"eTarget:Entity"}, 0, 0xee4b16efu, 179},  // 79
      {"command_force_dodge(entity)", EXPECT_HANDLER, 3, {"eTarget:Entity"}, 0, 0xc920da34u, 179},  // 80
      {"command_force_counter_attack(entity)", EXPECT_HANDLER, 3, {"eTarget:Entity"}, 0, 0x140c0178u, 179},  // 81
      {"command_delayed_counter_attack(number,entity)", EXPECT_HANDLER, 3, {"nDelay:number", "eTarget:Entity"}, 0, 0x51cac2a2u, 179},  // 82
      {"command_break_off_attack", EXPECT_HANDLER, 3, {}, 0, 0x290e6f89u, 179},  // 83
      {"command_attack_bull_rush", EXPECT_HANDLER, 3, {}, 0, 0x9acbccb0u, 179},  // 84
      {"command_attack_uber_rage", EXPECT_HANDLER, 3, {}, 0, 0xbde79d23u, 179},  // 85
      {"command_attack_stun_grenade", EXPECT_HANDLER, 3, {}, 0, 0x83dbd75bu, 179},  // 86
      {"command_attack_electrify_armor", EXPECT_HANDLER, 3, {}, 0, 0x057d48dcu, 179},  // 87
      {"command_electrified_armor_hit(vector):truth", EXPECT_HANDLER, 3, {"vPos:vector", "<return>:truth"}, 0, 0x09784dd3u, 179},  // 88
      {"command_attack_bull_rush_ready:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x35150977u, 179},  // 89
      {"command_attack_uber_rage_ready:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x77287ed4u, 179},  // 90
      {"command_attack_stun_grenade_ready:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x01a3cf22u, 179},  // 91
      {"command_attack_electrify_armor_ready:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x1f40e3a1u, 179},  // 92
      {"command_is_throwing:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x8ed4e14fu, 179},  // 93
      {"command_is_stepping_around:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x731502dfu, 179},  // 94
      {"command_is_dodging:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xca7b0a9fu, 179},  // 95
      {"command_is_blocking:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xa3d5646eu, 179},  // 96
      {"command_is_attacking:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xe82d474au, 179},  // 97
      {"command_is_in_attack_state:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x2b9f348fu, 179},  // 98
      {"command_is_in_combat:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xc641379eu, 179},  // 99
      {"command_is_stunned:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xe3e12d04u, 179},  // 100
      {"command_is_stunned_or_prone:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xaa9c23cau, 179},  // 101
      {"command_is_ready_to_attack:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x4d824478u, 179},  // 102
      {"command_animation_is_immune_to_attacks(entity):truth", EXPECT_HANDLER, 3, {"eRequester:Entity", "<return>:truth"}, 0, 0xe0f3048du, 179},  // 103
      {"command_animation_repels_AI:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x360e5fceu, 179},  // 104
      {"command_is_interactive:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xa7f9e3a9u, 179},  // 105
      {"command_may_be_attacked(entity):truth", EXPECT_HANDLER, 3, {"eRequester:Entity", "<return>:truth"}, 0, 0xd1dca6e4u, 179},  // 106
      {"command_add_rage(number)", EXPECT_HANDLER, 3, {"nRage:number"}, 0, 0xab6f6f5du, 179},  // 107
      {"command_extent_rage_hangtime", EXPECT_HANDLER, 3, {}, 0, 0x6309077cu, 179},  // 108
      {"command_add_electrify_power(number)", EXPECT_HANDLER, 3, {"nPower:number"}, 0, 0xbcb46b53u, 179},  // 109
      {"command_ability_unlocked", EXPECT_HANDLER, 3, {}, 0, 0x2055ac2cu, 179},  // 110
      {"command_set_stun_time(number)", EXPECT_HANDLER, 3, {"nStunTime:number"}, 0, 0xe3957485u, 179},  // 111
      {"command_set_push_back_data(vector,number)", EXPECT_HANDLER, 3, {"vPushBackSpeed:vector", "nPushBackTime:number"}, 0, 0xbf3285b6u, 179},  // 112
      {"command_set_aggressive", EXPECT_HANDLER, 3, {}, 0, 0x6f428c64u, 179},  // 113
      {"command_i_will_hit_you(entity)", EXPECT_HANDLER, 3, {"eEnemy:Entity"}, 0, 0x21d9e899u, 179},  // 114
      {"command_i_will_dodge_you(entity)", EXPECT_HANDLER, 3, {"eEnemy:Entity"}, 0, 0xa2abd78du, 179},  // 115
      {"command_do_recoil(integer)", EXPECT_HANDLER, 3, {"iDamagePos:integer"}, 0, 0xe201b833u, 179},  // 116
      {"command_set_weapon(integer)", EXPECT_HANDLER, 3, {"iWeaponType:integer"}, 0, 0xdb10269eu, 179},  // 117
      {"command_force_drop_weapon:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0xaaaea81cu, 179},  // 118
      {"command_your_weapon_broke(entity)", EXPECT_HANDLER, 3, {"eWeapon:Entity"}, 0, 0x4afb4c5bu, 179},  // 119
      {"command_give_damage(characterdamagestruct):truth", EXPECT_HANDLER, 3, {"damStruct:CharacterDamageStruct", "<return>:truth"}, 0, 0x6ef816a1u, 179},  // 120
      {"command_give_ragdoll_damage_increment(number,entity)", EXPECT_HANDLER, 3, {"nDamage:number", "eInflictor:Entity"}, 0, 0xd8d26b49u, 179},  // 121
      {"command_give_block_damage(entity,vector,vector)", EXPECT_HANDLER, 3, {"eInflictor:Entity", "vPos:vector", "vDir:vector"}, 0, 0x0fc7378au, 179},  // 122
      {"command_hit_soon(entity,integer,vector)", EXPECT_HANDLER, 3, {"eInflictor:Entity", "iDamagePos:integer", "vDir:vector"}, 0, 0x82b1faa7u, 179},  // 123
      {"command_debug_give_damage", EXPECT_HANDLER, 3, {}, 0, 0x81d851e4u, 179},  // 124
      {"command_get_health:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x63ad2b3bu, 179},  // 125
      {"command_get_health_fraction:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x38dbe232u, 179},  // 126
      {"command_is_dead:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x5faaa4a0u, 179},  // 127
      {"command_revive", EXPECT_HANDLER, 3, {}, 0, 0x96977b1eu, 179},  // 128
      {"command_set_lower_bound(number)", EXPECT_HANDLER, 3, {"nBound:number"}, 0, 0x845bfabcu, 179},  // 129
      {"command_uberkill", EXPECT_HANDLER, 3, {}, 0, 0xcd1aed4au, 179},  // 130
      {"command_you_killed_me(entity)", EXPECT_HANDLER, 3, {"eDeadCharacterRoot:Entity"}, 0, 0x3096f7cfu, 179},  // 131
      {"command_get_damage_modifier:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x410c1e59u, 179},  // 132
      {"command_goto_slave_mode(integer,entity)", EXPECT_HANDLER, 3, {"iAnimState:integer", "eTempBlendSrc:Entity"}, 0, 0xa3a6f711u, 179},  // 133
      {"command_leave_slave_mode(entity)", EXPECT_HANDLER, 3, {"eRequester:Entity"}, 0, 0x3919f5f7u, 179},  // 134
      {"command_is_in_slave_mode:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xa7bea2cdu, 179},  // 135
      {"command_slave_stopped", EXPECT_HANDLER, 3, {}, 0, 0x089290a7u, 179},  // 136
      {"command_request_me_as_dual_animation_partner(entity)", EXPECT_HANDLER, 3, {"eAnimCtrl:Entity"}, 0, 0xb47fc836u, 179},  // 137
      {"command_update_animdata_partner_model", EXPECT_HANDLER, 3, {}, 0, 0xb9da89dfu, 179},  // 138
      {"command_send_attack_dist_to_animation_ctrl", EXPECT_HANDLER, 3, {}, 0, 0x0a16c603u, 179},  // 139
      {"command_play_specific_anim(entity,entity,entity,integer)", EXPECT_HANDLER, 3, {"eInteract1:Entity", "eInteract2:Entity", "eInteract3:Entity", "iMyAnimState:integer"}, 0, 0xdb8bf902u, 179},  // 140
      {"command_break_loop", EXPECT_HANDLER, 3, {}, 0, 0xcb1e0976u, 179},  // 141
      {"command_override_play_pos(truth)", EXPECT_HANDLER, 3, {"tOverride:truth"}, 0, 0xeabf3a29u, 179},  // 142
      {"command_set_animation_play_pos(number)", EXPECT_HANDLER, 3, {"nPlayPos:number"}, 0, 0x3af54a3du, 179},  // 143
      {"command_get_play_pos:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0, 0x00caa241u, 179},  // 144
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 179},  // 145
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0x2ae98f9bu, 179},  // 146
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0x196ec739u, 179},  // 147
      {"command_delete", EXPECT_HANDLER, 3, {}, 0, 0x250a2226u, 179},  // 148
      {"command_character_activate", EXPECT_HANDLER, 3, {}, 0, 0x1f6ec4a7u, 179},  // 149
      {"command_character_deactivate", EXPECT_HANDLER, 3, {}, 0, 0xa24fe695u, 179},  // 150
      {"command_set_lod_level(integer)", EXPECT_HANDLER, 3, {"iLODLevel:integer"}, 0, 0x85ba729bu, 179},  // 151
      {"command_get_lod_level:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x19b578f4u, 179},  // 152
      {"command_get_character_type:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0xa76239a8u, 179},  // 153
      {"command_get_playable_type:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x67bd63c4u, 179},  // 154
      {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0xeee497d4u, 179},  // 155
      {"stopmode_begin", EXPECT_HANDLER, 3, {}, 0, 0x7326f072u, 179},  // 156
      {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 179},  // 157
      {"command_get_debug_name:string", EXPECT_HANDLER, 3, {"<return>:string"}, 0, 0x2d86ced4u, 179},  // 158
      {"command_test", EXPECT_HANDLER, 3, {}, 0, 0x6e9a5326u, 179},  // 159
      {"button_command_set_debug_target", EXPECT_HANDLER, 3, {}, 0, 0x2d700324u, 179},  // 160
      {"command_debug_kill", EXPECT_HANDLER, 3, {}, 0, 0x4255e23au, 179},  // 161
      {"command_debug_knockdown", EXPECT_HANDLER, 3, {}, 0, 0x646c762bu, 179},  // 162
  };
}

// The first twenty-eight of the thirty-one rows are public; the last three, _ndamagemodifier,
// _tisheadknown and tishead, are private. The last one shows that a name without an underscore can
// be private as well, so the access has to be taken from the type and not read off the name.
// Property names are in lower case here except for m_eAIDef. CharacterRoot and CharacterRootLogic
// write theirs with capitals, so a name carried over from one of those lists needs its spelling
// checked.
inline std::vector<ExpectedProperty> CharacterDefProperties() {
  // The attribute text is one string of key=value parts separated by "|", and it is kept exactly
  // as registered. m_nweaponpickuprange has blanks around the equals signs, "min = 0.1", where the
  // other sliders have none; tidying them would change the expected text. A slider's limits are
  // part of that string, apart from the default in the third value: m_ndodgeangle starts at 1.5
  // within 0 to 3.141593. Moving a limit and moving a default are therefore two separate edits.
  // Three rows have no attributes at all: m_eAIDef, _tisheadknown and tishead.
  return {
      {"m_icharactertype", "integer", nullptr, "control=autodropdown|items=CHARACTER_TYPES|caption=Type|category=General Parameters", 3},
      {"m_ifaction", "integer", nullptr, "control=autodropdown|items=AIAGENTFACTION|caption=Faction|category=General Parameters", 3},
      {"m_eAIDef", "Entity", nullptr, nullptr, 3},
      {"m_emodelfragment", "Entity", nullptr, "control=entityref|caption=Model Fragment|category=General Parameters", 3},
      {"m_eoverridemodelcollection", "Entity", nullptr, "control=entityref|caption=Override model coll|category=General Parameters", 3},
      {"m_echaracterfragment", "Entity", nullptr, "control=entityref|caption=Character root Fragment|category=General Parameters", 3},
      {"m_ecombosetup", "Entity", nullptr, "control=entityref|caption=Combo setup|category=General Parameters", 3},
      {"m_emodelcollbash1h", "Entity", nullptr, "control=entityref|caption=Model coll bash 1H|category=General Parameters", 3},
      {"m_emodelcollbash2h", "Entity", nullptr, "control=entityref|caption=Model coll bash 2H|category=General Parameters", 3},
      {"m_nmaxmoveheadingspeed", "number", nullptr, "control=string|caption=Max turn heading speed (rad/sec)|category=Heading and Facing", 3},
      {"m_nmaxfaceheadingspeed", "number", nullptr, "control=string|caption=Max turn face heading speed (rad/sec)|category=Heading and Facing", 3},
      {"m_nmaxhealth", "number", "100.000000", "control=string|caption=Max health|category=Health|subcategory=Main Health", 3},
      {"m_nregenhitdelay", "number", "0.000000", "control=string|caption=Regen hit delay(sec)|category=Health", 3},
      {"m_nhealthregen", "number", "0.000000", "control=string|caption=Health regen(health/s)|category=Health|subcategory=Main Health", 3},
      {"m_nlowhealthpoint", "number", "0.000000", "control=string|caption=low health point|category=Health|subcategory=Low/Critical Health (Finish Move)", 3},
      {"m_nhealthregenlow", "number", "15.000000", "control=string|caption=low Health regen(health/s)|category=Health|subcategory=Low/Critical Health (Finish Move)", 3},
      {"m_ncriticalhealth", "number", "0.000000", "control=string|caption=Critical Health|category=Health|subcategory=Low/Critical Health (Finish Move)", 3},
      {"m_iplayablecharacter", "integer", "-1", "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Register as playable|category=Player Controller", 3},
      {"m_ndistanceremoveattacktarget", "number", nullptr, "control=string|caption=Distance remove attack target|category=Player Controller", 3},
      {"m_ndodgeangle", "number", "1.500000", "control=slider|min=0.0|max=3.141593|caption=Dodge angle|category=Player Controller", 3},
      {"m_tdodgereversed", "truth", "false", "control=truth|caption=Dodge reversed?|category=Player Controller", 3},
      {"m_echaractersounddef", "Entity", nullptr, "control=entityref|caption=Sound def|category=Sub defs", 3},
      {"m_echaractereffectdef", "Entity", nullptr, "control=entityref|caption=Effect def|category=Sub defs", 3},
      {"m_nweaponpickuprange", "number", "1.000000", "control=slider|min = 0.1|max = 2.0|caption=WeaponPickUpRange|category=World Interaction", 3},
      {"m_nmagicparameter", "number", "0.000000", "control=string|category=The Magic Parameters (Contact DVN)", 3},
      {"m_eglobalaidef", "Entity", nullptr, "control=entityref|caption=Global AI Def|category=AI", 3},
      {"m_nheadattackdistance", "number", "0.060000", "control=slider|min=0.0|max=0.4|caption=Head attack Distance|category=General Parameters", 3},
      {"m_nbodyattackdistance", "number", "0.250000", "control=slider|min=0.0|max=0.4|caption=Body attack Distance|category=General Parameters", 3},
      {"_ndamagemodifier", "number", "1.000000", "control=string|caption=Damage modifier|category=Health", 1},
      {"_tisheadknown", "truth", "false", nullptr, 1},
      {"tishead", "truth", "false", nullptr, 1},
  };
}

// The root block, ten handlers and one private function. Each handler row ends with 0, the row
// number of _root, so _root has to stay the first row; a row put in front of it would make those
// zeros point at the wrong block. The function belongs to no block by number and leaves the value
// out. In contrast to CharacterRootMembers, the rows state neither the message's number nor the
// type's, so a change in one of those shows up in the CharacterRoot list and not in this one.
inline std::vector<ExpectedMember> CharacterDefMembers() {
  // The text lists hold locals as well as parameters. IsHeadCharacter() has empty brackets, so its
  // entry s:truth is a local, placed before the return. The root block names i:integer twice:
  // these are two separate locals that share a name, and both entries have to stay. Handler names
  // carry the signature with the types in lower case, "command_get_head_model:entity", while the
  // list beside it writes "<return>:Entity". FilterExposedProperties includes the parameter name p
  // in its brackets here; CharacterRootMembers gives the type alone, so the row cannot be shared
  // between the two lists.
  return {
      {"_root", EXPECT_ROOT, 3, {"i:integer", "i:integer"}},
      {"command_get_default_damage_modifier:number", EXPECT_HANDLER, 3, {"<return>:number"}, 0},
      {"command_get_override_model:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0},
      {"command_get_head_model:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0},
      {"playmode_end", EXPECT_HANDLER, 3, {}, 0},
      {"stop_mode_initialize", EXPECT_HANDLER, 3, {}, 0},
      {"script_destruct", EXPECT_HANDLER, 3, {}, 0},
      {"FilterExposedProperties(p:list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0},
      {"IsHeadCharacter():truth", EXPECT_FUNCTION, 1, {"s:truth", "<return>:truth"}},
  };
}

// Forty-two tuning values, each of them public and each with a default and a control, so no row
// has a nullptr. The type is taken from the second value and not from the letter in the name:
// m_nelectrifycharges is the one integer among numbers, although it is spelled with an n like its
// neighbours. Its default is therefore "10" without decimals, whereas a number of the same size,
// m_ndamageperchargeattack, is "10.000000". The limits of its slider are nevertheless written with
// a decimal, 0.0 and 20.0.
inline std::vector<ExpectedProperty> CharacterSpecialDefProperties() {
  // Every slider's default lies within its own min and max, some of them right at the edge:
  // m_nelectrifyrechargetime, m_nragecost and m_nbullrushdamage start at their upper limit, the
  // grenade and armor costs at 0, their lower one. Lowering such a limit without the default would
  // leave the default outside. Nine rows use control=string and have no limits, mostly gains per
  // event; there the rage gains for a combo hit, a completed combo and a finish move repeat the
  // electrify ones, 0.015, 0.03 and 0.05. The three electrify ranges go down from 4 over 3 to 2.
  return {
      {"m_nelectrifyrange", "number", "4.000000", "control=slider|min=0.0|max=6.0|caption=Max Range|category=Electrify", 3},
      {"m_nelectrifypushbackrange", "number", "3.000000", "control=slider|min=0.0|max=6.0|caption=Push back Range|category=Electrify", 3},
      {"m_nelectrifyfallrange", "number", "2.000000", "control=slider|min=0.0|max=6.0|caption=Fall Range|category=Electrify", 3},
      {"m_nelectrifydamclose", "number", "40.000000", "control=slider|min=0.0|max=200.0|caption=Dam Close|category=Electrify", 3},
      {"m_nelectrifydamfar", "number", "15.000000", "control=slider|min=0.0|max=200.0|caption=Dam Far|category=Electrify", 3},
      {"m_nelectrifystunclose", "number", "2.000000", "control=slider|min=0.0|max=5.0|caption=Stun Close|category=Electrify", 3},
      {"m_nelectrifystunfar", "number", "2.000000", "control=slider|min=0.0|max=5.0|caption=Stun Far|category=Electrify", 3},
      {"m_nelectrifycharges", "integer", "10", "control=slider|min=0.0|max=20.0|caption=Charges|category=Electrify Charges", 3},
      {"m_ndamageperchargeattack", "number", "10.000000", "control=slider|min=0.0|max=20.0|caption=Damage/charge (attack)|category=Electrify Charges", 3},
      {"m_nstunperchargeattack", "number", "2.000000", "control=slider|min=0.0|max=10.0|caption=Stun/charge (attack)|category=Electrify Charges", 3},
      {"m_ndamageperchargedefence", "number", "10.000000", "control=slider|min=0.0|max=20.0|caption=Damage/charge (defence)|category=Electrify Charges", 3},
      {"m_nstunperchargedefence", "number", "2.000000", "control=slider|min=0.0|max=10.0|caption=Stun/charge (defence)|category=Electrify Charges", 3},
      {"m_nelectrifyrechargetime", "number", "100.000000", "control=slider|min=0.0|max=100.0|caption=Recharge Time|category=Electrify General", 3},
      {"m_nelectrifyblockcost", "number", "0.050000", "control=slider|min=0.0|max=0.2|caption=Block cost|category=Electrify Charges", 3},
      {"m_nelectrifyshielddischargetime", "number", "30.000000", "control=slider|min=0.0|max=100.0|caption=Shield Discharge Time|category=Electrify General", 3},
      {"m_nelectrifypercombohit", "number", "0.015000", "control=string|caption=Elec per Combo Hit|category=Electrify General", 3},
      {"m_nelectrifypercombocomplete", "number", "0.030000", "control=string|caption=Elec per Combo Compl|category=Electrify General", 3},
      {"m_nelectrifyperfinishmove", "number", "0.050000", "control=string|caption=Elec per Finish Move|category=Electrify General", 3},
      {"m_ngrenadecost", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Grenade Cost |category=General Cost", 3},
      {"m_narmorcost", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Armor Cost |category=General Cost", 3},
      {"m_ncostupgradebonus", "number", "0.100000", "control=slider|min=0.0|max=1.0|caption=Upgrade bonus|category=General Cost", 3},
      {"m_nragemultiplierdamagetaken", "number", "0.017000", "control=string|caption=Damage taken multiplier|category=Rage", 3},
      {"m_nragemultiplierdamagegiven", "number", "0.011000", "control=string|caption=Damage given muliplier|category=Rage", 3},
      {"m_nragepercombohit", "number", "0.015000", "control=string|caption=Rage per Combo Hit|category=Rage", 3},
      {"m_nragepercombocomplete", "number", "0.030000", "control=string|caption=Rage per Compl Combo|category=Rage", 3},
      {"m_nrageperfinishmove", "number", "0.050000", "control=string|caption=Rage per Finish Move|category=Rage", 3},
      {"m_nragehangtime", "number", "1.000000", "control=slider|min=0.001|max=20.0|caption=Hangtime before cooldown|category=Rage", 3},
      {"m_nragecooldownpersecond", "number", "0.100000", "control=slider|min=-1.0|max=3.0|caption=Cooldown per sec|category=Rage", 3},
      {"m_nragecost", "number", "1.000000", "control=slider|min=0.0|max=1.0|caption=Bull rush Rage cost|category=Rage", 3},
      {"m_nrageupgradebonus", "number", "0.100000", "control=slider|min=0.0|max=1.0|caption=Upgrade bonus|category=Rage", 3},
      {"m_nsteparoundstunduration", "number", "0.500000", "control=slider|min=0.0|max=4.0|caption=Stun duration of target|category=Step Around", 3},
      {"m_nrageubercooldownpersecond", "number", "0.100000", "control=slider|min=-1.0|max=3.0|caption=Uber Cooldown per sec|category=Rage Uber", 3},
      {"m_nrageubercooldowndual", "number", "0.300000", "control=slider|min=-1.0|max=3.0|caption=Uber Cooldown (dual)|category=Rage Uber", 3},
      {"m_nrageuberdamagefactor", "number", "4.000000", "control=slider|min=1.1|max=10.0|caption=Uber Damage factor|category=Rage Uber", 3},
      {"m_nrageuberanimationspeed", "number", "1.150000", "control=slider|min=1.0|max=1.5|caption=Uber Animation Speed|category=Rage Uber", 3},
      {"m_nrageuberenemyspeed", "number", "0.300000", "control=slider|min=0.0|max=1.0|caption=Uber Enemy Speed|category=Rage Uber", 3},
      {"m_nrageubercoopspeed", "number", "1.150000", "control=slider|min=1.0|max=1.5|caption=Uber (coop) Speed|category=Rage Uber", 3},
      {"m_nrageubermultiplierdamagegiven", "number", "0.001800", "control=string|caption=Damage given muliplier|category=Rage Uber", 3},
      {"m_nbullrushdamage", "number", "40.000000", "control=slider|min=0.0|max=40.0|caption=Bull Rush Damage|category=Bull Rush", 3},
      {"m_nbullrushstun", "number", "3.000000", "control=slider|min=0.0|max=10.0|caption=Bull Rush Stun|category=Bull Rush", 3},
      {"m_nbullrushsecondarydamage", "number", "10.000000", "control=slider|min=0.0|max=40.0|caption=Bull 2ndary damage|category=Bull Rush", 3},
      {"m_nbullrushsecondarystun", "number", "2.000000", "control=slider|min=0.0|max=10.0|caption=Bull 2ndary stun Stun|category=Bull Rush", 3},
  };
}

// The 81 values characterlib registers.
inline std::vector<ExpectedEnumValue> CharacterEnumValues() {
  // Within an enum the rows are sorted by name, so the values run out of order; a new entry goes
  // to its place in the alphabet. The numbers decide: CHARACTER_COMBO_ENEMY_STATUS uses single
  // bits, so stunned (1) and prone (2) combine to 3, and ANY, being -1, has every bit set. The
  // body and head bone enums agree on head 0, neck 1 and spine2 2 and then part: the left clavicle
  // is 19 in the first and 3 in the second, so an index of one must not be used with the other.
  return {
      {"WEAPON_TYPES", "WEAPON_TYPE___BASH_1H", 0},
      {"WEAPON_TYPES", "WEAPON_TYPE___BASH_2H", 1},
      {"WEAPON_TYPES", "WEAPON_TYPE___NONE", -1},
      {"CHARACTER_AREAS", "CHARACTER_AREA___CENTER", 1},
      {"CHARACTER_AREAS", "CHARACTER_AREA___FEET", 0},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___BLOCK", 12},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___BULL_RUSH", 7},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___COUNTER_ATTACK", 13},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___DODGE", 11},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___ELECTRIFY", 10},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___FAST_ATTACK_1H_WEAPON", 2},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___FAST_ATTACK_2H_WEAPON", 3},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___FAST_ATTACK_UNARMED", 1},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___FINISHING_MOVE", 15},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___GRENADE", 9},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___HEAVY_ATTACK_1H_WEAPON", 5},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___HEAVY_ATTACK_2H_WEAPON", 6},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___HEAVY_ATTACK_UNARMED", 4},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___KICK", 16},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___NONE", 0},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___STEP_AROUND", 8},
      {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___THROW", 14},
      {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___ANY", -1},
      {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___ATTACKING", 4},
      {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___DEFAULT", 16},
      {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___KNEE", 8},
      {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___NONE", 0},
      {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___PRONE", 2},
      {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___STUNNED", 1},
      {"CHARACTER_LOD_LEVES", "CHARACTER_LOD_LEVE___ACTIVE", 2},
      {"CHARACTER_LOD_LEVES", "CHARACTER_LOD_LEVE___DELETED", 0},
      {"CHARACTER_LOD_LEVES", "CHARACTER_LOD_LEVE___DISABLED", 1},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___GAME_PIVOT", 18},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___HEAD", 0},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_CALF", 10},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_CLAVICLE", 19},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_FOOT", 11},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_FORE_ARM", 7},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_HAND", 8},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_THIGH", 9},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_TWIST", 20},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_UPPER_ARM", 6},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___NECK", 1},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___PELVIS", 5},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_CALF", 16},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_CLAVICLE", 21},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_FOOT", 17},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_FORE_ARM", 13},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_HAND", 14},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_THIGH", 15},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_TWIST", 22},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_UPPER_ARM", 12},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___SPINE", 4},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___SPINE1", 3},
      {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___SPINE2", 2},
      {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___HEAD", 0},
      {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___LCLAVICLE", 3},
      {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___LTWIST", 5},
      {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___NECK", 1},
      {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___RCLAVICLE", 4},
      {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___RTWIST", 6},
      {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___SPINE2", 2},
      {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___DEFAULT", 0},
      {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___DOWN_DRAIN_PIPE_CLIMB", 5},
      {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___DOWN_DRAIN_PIPE_GET_OFF", 6},
      {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___DOWN_DRAIN_PIPE_GET_ON", 4},
      {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___GRAPLING_HOOK_DOWN_LAND", 12},
      {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___GRAPLING_HOOK_DOWN_TAKE_OFF", 11},
      {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___GRAPLING_HOOK_UP_LAND", 10},
      {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___GRAPLING_HOOK_UP_TAKE_OFF", 9},
      {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___JUMP_DOWN", 7},
      {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___JUMP_DOWN_LAND", 8},
      {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___UP_DRAIN_PIPE_CLIMB", 2},
      {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___UP_DRAIN_PIPE_GET_OFF", 3},
      {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___UP_DRAIN_PIPE_GET_ON", 1},
      {"CAMERA_ANIMATION_CONTROLLED_EFFECTS", "CAMERA_ANIMATION_CONTROLLED_EFFECT___DEFAULT", 0},
      {"CAMERA_ANIMATION_CONTROLLED_EFFECTS", "CAMERA_ANIMATION_CONTROLLED_EFFECT___ROTATE_LEFT_180", 1},
      {"CHARACTER_MOVEMENT_TYPE", "CHARACTER_MOVEMENT_TYPE___FREE", 0},
      {"CHARACTER_MOVEMENT_TYPE", "CHARACTER_MOVEMENT_TYPE___JOG", 3},
      {"CHARACTER_MOVEMENT_TYPE", "CHARACTER_MOVEMENT_TYPE___STAND", 1},
      {"CHARACTER_MOVEMENT_TYPE", "CHARACTER_MOVEMENT_TYPE___WALK", 2},
  };
}

// Goes with CharacterRootLogicProperties and CharacterRootLogicMembers. The type is separate from
// CharacterRoot and tied to it by references: CharacterRoot has an Entity property m_eLogic, this
// type has _eCharacterRoot, and its init handler takes a character, a character definition and an
// animation controller. Its number, 177, is stated here and not in its member rows, which end with
// the enclosing block. It goes on a "Node", where CharacterRoot goes on a "PivotNode".
const ExpectedType kCharacterRootLogicType = {"CharacterRootLogic", 177, "Node", nullptr, false, false};

// The 55 properties in declaration order (the vector takes three cells).
inline std::vector<ExpectedProperty> CharacterRootLogicProperties() {
  // Fifteen public rows, up to m_tBlockHeld, are followed by forty private ones.
  // _iRagdollModifierDirection is the vector of this list in spite of its i: the type column says
  // so, and the default has three numbers in one string, separated by blanks. Integers that start
  // at -1, such as _iPendingAttack and _iNextRequestedCombo, differ from
  // CHARACTER_COMBO_ITEM___NONE, which is 0, so the two starting values must not be exchanged.
  // _iLastSpecialAction does start at 0. m_structComboList holds the same ComboItemStruct that
  // characterlib's CompareComboStructLists takes.
  return {
      {"m_iAttackList", "list(integer)", nullptr, nullptr, 3},
      {"m_iCurrentAttackIndex", "integer", nullptr, nullptr, 3},
      {"m_structComboList", "list(ComboItemStruct)", nullptr, nullptr, 3},
      {"m_nComboTimeout", "number", nullptr, nullptr, 3},
      {"m_nStateTimer", "number", nullptr, nullptr, 3},
      {"m_tPrintAnimationDebug", "truth", "false", "control=truth|caption=Print animation debug|category=Character Debug", 3},
      {"m_eStoredAnimationPartner", "Entity", nullptr, nullptr, 3},
      {"m_eCurAnimState", "Entity", nullptr, nullptr, 3},
      {"m_iUniqueAttackId", "integer", nullptr, nullptr, 3},
      {"m_eGrapplingGun", "Entity", nullptr, "control=entityref", 3},
      {"m_eElectricArmor", "Entity", nullptr, "control=entityref", 3},
      {"m_tIsUpper", "truth", nullptr, nullptr, 3},
      {"m_tLowAttack", "truth", nullptr, nullptr, 3},
      {"m_tReverseDirection", "truth", "false", nullptr, 3},
      {"m_tBlockHeld", "truth", nullptr, nullptr, 3},
      {"_eCharacterRoot", "Entity", nullptr, nullptr, 1},
      {"_eCharacterDef", "Entity", nullptr, nullptr, 1},
      {"_eAnimationCtrl", "Entity", nullptr, nullptr, 1},
      {"_eCharacterSweepAttack", "Entity", nullptr, nullptr, 1},
      {"_eCharacterAIComboManager", "Entity", nullptr, nullptr, 1},
      {"_tAttackConnects", "truth", "false", nullptr, 1},
      {"_tQueuedAfterHitList", "list(truth)", nullptr, nullptr, 1},
      {"_nAttackStartTime", "number", "-2.000000", nullptr, 1},
      {"_nClearAttackTime", "number", "-1.000000", nullptr, 1},
      {"_eLastAttackState", "Entity", "", nullptr, 1},
      {"_tStateDisallowAttack", "truth", "false", nullptr, 1},
      {"_iPendingSpecialAction", "integer", "-1", nullptr, 1},
      {"_iPendingAttack", "integer", "-1", nullptr, 1},
      {"_nPendingSpecialActionTime", "number", "-2.000000", nullptr, 1},
      {"_nPendingAttackTime", "number", "-2.000000", nullptr, 1},
      {"_tForceCounterAttack", "truth", "false", nullptr, 1},
      {"_nLastAttackTime", "number", nullptr, nullptr, 1},
      {"_nNextIdleTime", "number", nullptr, nullptr, 1},
      {"_tPendingDodge", "truth", "false", nullptr, 1},
      {"_tImmunityOverride", "truth", "false", nullptr, 1},
      {"_iNextRequestedCombo", "integer", "-1", nullptr, 1},
      {"_tIsInterruptCombo", "truth", "false", nullptr, 1},
      {"_tComboTrimmed", "truth", nullptr, nullptr, 1},
      {"_eCurrentComboString", "Entity", nullptr, nullptr, 1},
      {"_nAttackDamage", "number", "5.000000", nullptr, 1},
      {"_nLastStepAroundTime", "number", "0.000000", nullptr, 1},
      {"_iLastSpecialAction", "integer", "0", nullptr, 1},
      {"_eDodgeCharList", "list(Entity)", nullptr, nullptr, 1},
      {"_iWorldCollisionMask", "integer", nullptr, nullptr, 1},
      {"_iCharacterCollisionMask", "integer", nullptr, nullptr, 1},
      {"_iSpareValue", "integer", nullptr, nullptr, 1},
      {"_eUberRageEffect", "Entity", nullptr, nullptr, 1},
      {"_iRagdollModifierDirection", "vector", "0.000000 0.000000 0.000000", nullptr, 1},
      {"_nComboWindow", "number", "0.300000", nullptr, 1},
      {"_tComboBuildupShown", "truth", "false", nullptr, 1},
      {"_iLastComboItemCount", "integer", "0", nullptr, 1},
      {"_tAttackStartEffectsPlayed", "truth", nullptr, nullptr, 1},
      {"_tWasComboAttack", "truth", nullptr, nullptr, 1},
      {"_tUpdateTextureSheets", "truth", nullptr, nullptr, 1},
      {"_tForceSpeedUp", "truth", "false", nullptr, 1},
  };
}

// The members in order: the root (its 148 shared cells: the named locals,
// then 45 vectors and an integer), the handlers, the functions, the main state.
inline std::vector<ExpectedMember> CharacterRootLogicMembers() {
  // The root block's locals are put together in code since most of them are one repeated entry.
  // The ten named ones come first, in the order in which the block declares them, and the loop and
  // the line after it add the rest: 10 + 45 + 1 gives 56 entries. The order matters, because a
  // local is known by its place: the repeated vshared entries have nothing else to tell them
  // apart. A new named local therefore goes where the block declares it and not simply at the end.
  std::vector<std::string> rootLocals = {"tdoit:truth", "structthisattack:ComboItemStruct", "ncleardeadzonetime:number",
                                         "eblend:Entity", "tisblock:truth", "iattack:integer",
                                         "vtargetmovement:vector", "tteleport:truth", "ecuranimstate:Entity",
                                         "iindex:integer"};
  // The count can be checked against the 148 cells named above the function. Forty-five vectors of
  // three cells take 135, and the closing integer takes 1, which leaves 12 for the ten named
  // locals. Of these vtargetmovement, a vector, takes 3, so the other nine have one cell each, the
  // ComboItemStruct included. One pass more or less through this loop would change the total by
  // three cells.
  for (int i = 0; i < 45; ++i) rootLocals.push_back("vshared:vector");
  // Added after the loop so that it becomes the last of the 56 entries, behind all the vectors. In
  // front of them it would describe a block in which each of the vectors lies one cell further on,
  // although the total of 148 cells would be the same; a sum alone would therefore not show the
  // difference, the order does.
  rootLocals.push_back("ispare:integer");
  // Names the row number of _root in the list returned below, so that the many handler rows say R
  // and not a bare 0. It holds as long as _root is the first row; if a row is ever put in front of
  // it, this one constant has to follow. The function rows and the state row do not use it and
  // leave the value out, since it tells the enclosing block of handlers.
  const int R = 0;  // handlers live in the root block
  // Handler names carry their parameter types but no return type: command_controllable shows its
  // truth result in the list alone, where CharacterRootMembers would add ":truth" to the name.
  // SetCloseCombatDamageToTarget lists the parameter eAttackTarget and then its locals, with
  // damstruct twice; both entries are needed, so the list must not be treated as a set of unique
  // names. The state at the end is public, with access 3, in contrast to the states of
  // CharacterRoot and CharacterSweepAttack, which have 1. It holds none of the handlers; they are
  // all in the root block.
  return {
      {"_root", EXPECT_ROOT, 3, rootLocals},
      {"init(entity,entity,entity)", EXPECT_HANDLER, 3, {"eCharacter:Entity", "eCharacterDef:Entity", "eAnimationCtrl:Entity"}, R},
      {"command_finalize_initialization", EXPECT_HANDLER, 3, {}, R},
      {"deinitialize", EXPECT_HANDLER, 3, {}, R},
      {"command_controllable", EXPECT_HANDLER, 3, {"<return>:truth"}, R},
      {"command_get_character_root", EXPECT_HANDLER, 3, {"<return>:Entity"}, R},
      {"command_electrified_armor_hit(vector)", EXPECT_HANDLER, 3, {"vPos:vector", "<return>:truth"}, R},
      {"command_set_ragdoll_modifier_direction(vector)", EXPECT_HANDLER, 3, {"vDirection:vector"}, R},
      {"command_clear_attacks", EXPECT_HANDLER, 3, {}, R},
      {"command_clear_pending_attacks", EXPECT_HANDLER, 3, {}, R},
      {"command_set_next_absolute_anim_start_pos_orient(vector,quaternion,number)", EXPECT_HANDLER, 3, {"vPos:vector", "qOrient:quaternion", "nBlendInTime:number"}, R},
      {"command_partial_ragdoll_driven", EXPECT_HANDLER, 3, {}, R},
      {"command_attack_fast", EXPECT_HANDLER, 3, {}, R},
      {"command_attack_slow", EXPECT_HANDLER, 3, {}, R},
      {"command_attack_throw", EXPECT_HANDLER, 3, {}, R},
      {"command_attack_charge", EXPECT_HANDLER, 3, {}, R},
      {"command_attack_step_around", EXPECT_HANDLER, 3, {}, R},
      {"command_attack_electrify_armor", EXPECT_HANDLER, 3, {}, R},
      {"command_attack_grenade", EXPECT_HANDLER, 3, {}, R},
      {"command_uber_rage", EXPECT_HANDLER, 3, {}, R},
      {"command_stop_uber_rage", EXPECT_HANDLER, 3, {}, R},
      {"command_dodge", EXPECT_HANDLER, 3, {}, R},
      {"command_block", EXPECT_HANDLER, 3, {}, R},
      {"command_step", EXPECT_HANDLER, 3, {}, R},
      {"command_force_beckoning", EXPECT_HANDLER, 3, {}, R},
      {"command_counter_attack", EXPECT_HANDLER, 3, {}, R},
      {"command_force_counter_attack", EXPECT_HANDLER, 3, {}, R},
      {"command_force_finishing_move", EXPECT_HANDLER, 3, {}, R},
      {"command_perform_combo(entity,number)", EXPECT_HANDLER, 3, {"eCombo:Entity", "nTimeout:number"}, R},
      {"command_kill_combo", EXPECT_HANDLER, 3, {}, R},
      {"command_sweep_target_detected(entity,vector)", EXPECT_HANDLER, 3, {"eTargetCharacterRoot:Entity", "vHitDir:vector"}, R},
      {"command_is_immune", EXPECT_HANDLER, 3, {"<return>:truth"}, R},
      {"command_start_animation_state(entity)", EXPECT_HANDLER, 3, {"eState:Entity"}, R},
      {"command_end_animation_state(entity)", EXPECT_HANDLER, 3, {"eState:Entity"}, R},
      {"command_do_special_state_handling(entity)", EXPECT_HANDLER, 3, {"eState:Entity"}, R},
      {"command_absolute_animation_looped(entity)", EXPECT_HANDLER, 3, {"eState:Entity"}, R},
      {"command_update_combo_timing", EXPECT_HANDLER, 3, {}, R},
      {"command_goto_phys_absolute_mode(entity,number)", EXPECT_HANDLER, 3, {"eAnimBlendSrc:Entity", "nBlendInTime:number"}, R},
      {"command_goto_phys_normal_mode", EXPECT_HANDLER, 3, {}, R},
      {"command_reset_physics_state", EXPECT_HANDLER, 3, {}, R},
      {"command_animation_event_received(entity,number)", EXPECT_HANDLER, 3, {"eAnimationEvent:Entity", "nBlendedIn:number"}, R},
      {"ClearAttackData", EXPECT_FUNCTION, 1, {}},
      {"ExecuteAttack", EXPECT_FUNCTION, 1, {"iAttackType:integer", "tForceAllow:truth"}},
      {"ExecuteSpecialAction", EXPECT_FUNCTION, 1, {"iSpecialAction:integer", "tForceAllow:truth"}},
      {"IsInterruptAttack", EXPECT_FUNCTION, 1, {"<return>:truth"}},
      {"DoComboTimingTrim", EXPECT_FUNCTION, 1, {}},
      {"AddAttackToCombo", EXPECT_FUNCTION, 1, {"iAttack:integer"}},
      {"AddSpecialAttackToCombo", EXPECT_FUNCTION, 1, {"iSpecialAttack:integer"}},
      {"GetEnemyFlagsFromTarget", EXPECT_FUNCTION, 1, {"eTarget:Entity", "<return>:integer"}},
      {"InitializeNextAttack", EXPECT_FUNCTION, 1, {"iAttackState:integer"}},
      {"FireAttackBasedOnAttackID", EXPECT_FUNCTION, 1, {"iAttackID:integer"}},
      {"StartUpSpecialAction", EXPECT_FUNCTION, 1, {"iAction:integer"}},
      {"TestForCounterAttack", EXPECT_FUNCTION, 1, {"iAttackType:integer", "<return>:truth"}},
      {"FinishOrStompEnemy", EXPECT_FUNCTION, 1, {"eEnemy:Entity"}},
      {"SetAngleToTarget", EXPECT_FUNCTION, 1, {}},
      {"ComboManipulateDamage", EXPECT_FUNCTION, 1, {"iPose:integer", "<return>:integer"}},
      {"PlayAttackStartEffects", EXPECT_FUNCTION, 1, {}},
      {"ShouldIDoFinishingMove", EXPECT_FUNCTION, 1, {"iAttackID:integer", "<return>:truth"}},
      {"DualAnimBroken", EXPECT_FUNCTION, 1, {"eState:Entity"}},
      {"SetTextureSheetData", EXPECT_FUNCTION, 1, {"eWantedModel:Entity"}},
      {"DebugHit", EXPECT_FUNCTION, 1, {"eState:Entity"}},
      {"SetCloseCombatDamageToTarget", EXPECT_FUNCTION, 1,
       {"eAttackTarget:Entity", "eCurrentState:Entity", "idamagepose:integer", "vimpactpos:vector",
        "vimpactdirection:vector", "qmodelorient:quaternion", "vimpactdirworld:vector", "igamepivot:integer",
        "vgamepivot:vector", "vimpactmodelpos:vector", "vimpactworldpos:vector", "tiselectrified:truth",
        "damstruct:CharacterDamageStruct", "tisattackblocked:truth", "tunderbossinback:truth", "esound:Entity",
        "ndam:number", "damstruct:CharacterDamageStruct", "twascombofinisher:truth", "ecomboattack:Entity"}},
      {"StateCharacterRootLogic", EXPECT_STATE, 3, {"tallowattacks:truth"}},
  };
}

// --- CharacterSweepAttack (Characters 5).
const ExpectedType kCharacterSweepAttackType = {"CharacterSweepAttack", 172, "Node", nullptr, false, false};

// Six public rows, then seven private ones. Three of the private rows have the m_ prefix,
// m_nPlayPosStep, m_nTotalSweepAngle and m_structAngleLengthList, so the prefix says nothing
// certain about access here either. The order is mixed for the same reason: m_nPlayPosStep stands
// between _eAnimationCtrl and _eAnimationState because rows follow the declaration, not the
// spelling. Sorting the list by name would make it describe another layout.
inline std::vector<ExpectedProperty> CharacterSweepAttackProperties() {
  // Blanks inside the attribute text count: the captions of m_nChecksPrSec and
  // _bTestFireMultipleHits begin with one after the equals sign, and it must be kept.
  // m_nChecksPrSec starts at 10 within its slider's 1 to 60, so its lower limit leaves out zero.
  // The three vectors state no default and are edited as text, with their own names as captions,
  // so renaming one means changing its row in two places. The list type of the last row names the
  // struct AngleLength, which the root block's local in CharacterSweepAttackMembers uses too.
  return {
      {"m_vVecStart", "vector", nullptr, "control=string|caption=m_vVecStart|category=General Parameters", 3},
      {"m_vVecMiddle", "vector", nullptr, "control=string|caption=m_vVecMiddle|category=General Parameters", 3},
      {"m_vVecEnd", "vector", nullptr, "control=string|caption=m_vVecEnd|category=General Parameters", 3},
      {"m_tCounterClockWise", "truth", "false", "control=truth|caption=CounterClockWise", 3},
      {"m_nChecksPrSec", "number", "10.000000", "control=slider|min=1.0|max=60.0|caption= ChecksPrSec", 3},
      {"_bTestFireMultipleHits", "truth", nullptr, "control=button|category=General Parameters|name=Class|msg=command_test_fire_multiple_hits|caption= Test", 3},
      {"_eCharacterVisual", "Entity", nullptr, nullptr, 1},
      {"_eAnimationCtrl", "Entity", nullptr, nullptr, 1},
      {"m_nPlayPosStep", "number", nullptr, nullptr, 1},
      {"m_nTotalSweepAngle", "number", nullptr, nullptr, 1},
      {"_eAnimationState", "Entity", nullptr, nullptr, 1},
      {"_ePotentialTargetList", "list(Entity)", nullptr, nullptr, 1},
      {"m_structAngleLengthList", "list(AngleLength)", nullptr, nullptr, 1},
  };
}

// The rows are not grouped by kind: a handler comes first after the root, then two states, then
// the functions, and init, another handler, closes the list. It stands there because the list
// follows the declarations, and it still belongs to the root block, as its 0 says; its place
// behind the functions does not tie it to one of them. The two states hold no handlers of their
// own, and thus no row refers to their numbers, which are 2 and 3. Rows added after _root leave
// the two zeros valid.
inline std::vector<ExpectedMember> CharacterSweepAttackMembers() {
  // StateActivePlayPos has nineteen entries and names qinitialorient twice, in the third and the
  // fourteenth place; these are two locals, and dropping the second as a duplicate would move the
  // five entries behind it up by one. Its tCounterClockWise and StateWait's vlastmodelworldpos
  // look much like the property m_tCounterClockWise and other locals, but each list describes its
  // own block. GetLeftSliceAngle and GetRightSliceAngle have the same signature, two numbers in
  // and one out, so the name is what tells their rows apart. Functions and states are private,
  // both handlers public.
  return {
      {"_root", EXPECT_ROOT, 3, {"key:AngleLength"}},
      {"command_begin_sweep_attack(entity)", EXPECT_HANDLER, 3, {"eAnimationState:Entity"}, 0},
      {"StateWait", EXPECT_STATE, 1, {"vlastmodelworldpos:vector"}},
      {"StateActivePlayPos", EXPECT_STATE, 1,
       {"tCounterClockWise:truth", "vLastModelWorldPosFromWait:vector", "qinitialorient:quaternion",
        "vlastcheckedfrompos:vector", "vlastmodelworldpos:vector", "nplayposcounter:number", "itraverselindex:integer",
        "tdoterminate:truth", "nclockwise:number", "nplayposlastframe:number", "nplaypospassed:number",
        "ncurrentplaypos:number", "ntraverselpercentageofcurrentslice:number", "qinitialorient:quaternion",
        "nrotationadd:number", "nrotation:number", "vdirofmultiarc:vector", "ncurrentdist:number",
        "vcurrentcheckpos:vector"}},
      {"CreatePotentialTargetList", EXPECT_FUNCTION, 1, {}},
      {"DoEnemyCheckAgainstTravelLine", EXPECT_FUNCTION, 1, {"vFrom:vector", "vTo:vector"}},
      {"DrawSweepPoints", EXPECT_FUNCTION, 1, {}},
      {"GetOffset", EXPECT_FUNCTION, 1, {"vLastModelWorldPos:vector", "<return>:vector"}},
      {"DetermindTravDir", EXPECT_FUNCTION, 1, {"<return>:truth"}},
      {"GetLeftSliceAngle", EXPECT_FUNCTION, 1, {"nAngle1:number", "nAngle2:number", "<return>:number"}},
      {"GetRightSliceAngle", EXPECT_FUNCTION, 1, {"nAngle1:number", "nAngle2:number", "<return>:number"}},
      {"GetCurrentDistance", EXPECT_FUNCTION, 1, {"nDistFrom:number", "nDistTo:number", "nPercentage:number", "<return>:number"}},
      {"init(entity)", EXPECT_HANDLER, 3, {"eCharacterVisual:Entity"}, 0},
  };
}
