/*
 * Gives other modules typed access to one shared library entity: its state through property
 * handles, its behaviour through function references. A caller fetches the entity, picks a handle
 * or a reference, and the layout behind it is purely positional. Properties are numbered by
 * declaration order and turned into cells, and functions are numbered by their place in the member
 * list. The signature texts further down follow that same order, so a function has two entries, a
 * member and a reference, that have to change together. Since the state sits on the entity and not
 * in these objects, a value written by one module is what the others read.
 */
#pragma once
// ProjectLib: the project-wide library (enumerations, project state and the
// project's shared functions). Other modules call its functions through
// these references, with the ProjectLib entity as self; the member index of
// each is its place in the list below (member 56 is the root block).
#include "game/gamemodules.h"

// The body is empty because Property, Functions and GetLibraryEntity are all inherited. Passing
// ProjectLib as the template argument of its own base gives this library its own distinct set of
// those types.
struct ProjectLib : ScriptModule<ProjectLib> {};

namespace projectlib {

// The 28 properties in declaration order, read and written on the ProjectLib
// entity: PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kGameMode).
// The first eight are vectors (three cells each), the others one cell, so
// property n >= 8 sits at cell n + 16 (the game Parts count either way:
// "cell 25" and "property 9" are the underboss). Names in quotes are the
// registered ones, others are known by id; the Parts' own names in brackets.
extern const ProjectLib::Property<Vector> kAnnotationRed;      // 0 annotation colours (1, 0, 0)
// The vectors use cells 3n to 3n + 2, so this one covers cells 3 to 5 and kAnnotationBlack, number
// 7, covers 21 to 23. The next free cell is 24, and 24 - 8 is where the offset of 16 for the later
// properties comes from.
extern const ProjectLib::Property<Vector> kAnnotationGreen;    // 1 (0, 1, 0)
extern const ProjectLib::Property<Vector> kAnnotationYellow;   // 2 (1, 1, 0)
extern const ProjectLib::Property<Vector> kAnnotationBlue;     // 3 (0, 0, 1)
extern const ProjectLib::Property<Vector> kAnnotationMagenta;  // 4 (1, 0, 1)
extern const ProjectLib::Property<Vector> kAnnotationCyan;     // 5 (0, 1, 1)
extern const ProjectLib::Property<Vector> kAnnotationWhite;    // 6 (1, 1, 1)
extern const ProjectLib::Property<Vector> kAnnotationBlack;    // 7 (0, 0, 0)
// First of the one-cell properties, at cell 24. Adding another vector before this point, or
// widening a property after it, would move the cells that follow and break code that counts in
// cells. The const applies to the handle: the value behind it can still be written.
extern const ProjectLib::Property<EntityRef> kLockpickCtrl;    // 8 "g_eLockpickCtrl": the scene's lock-pick control
extern const ProjectLib::Property<EntityRef> kUnderboss;       // 9 "g_eUnderboss": the underboss character (cell 25)
// With 28 here the types run up to 27, so a bound check uses "less than". The script-update bucket
// value further down works the other way: it is itself the highest bucket, so its bound is
// inclusive.
extern const ProjectLib::Property<int32_t> kCharacterTypeCount;  // 10 0x311AAB91, 28: one past the highest type
extern const ProjectLib::Property<int32_t> kProperty11;          // 11 0xC7587A55, 2
// The outer list is indexed by playable character and the inner list holds that character's
// abilities. The outer list can be shorter than the character number asked for, and is empty
// before the first registration, so check its length before indexing or take the count from
// AbilityCountOf, which gives 0 in that case.
extern const ProjectLib::Property<ScriptList<ScriptList<Ability>>> kAbilityListList;  // 12 "g_eAbilityListList"
extern const ProjectLib::Property<int32_t> kProperty13;          // 13 0xF7C2C52B
extern const ProjectLib::Property<EntityRef> kLockpickCamera;    // 14 "g_eLockpickCamera": during an attempt
extern const ProjectLib::Property<EntityRef> kNightVision;       // 15 0xAC98E7FB [g_eNightVision]
extern const ProjectLib::Property<int32_t> kProperty16;          // 16 0xA2DD0728, 5
extern const ProjectLib::Property<ScriptList<EntityRef>> kSceneList;  // 17 0x515A8B4D: the scene scopes
// 18 0xB5675F21, 100 [m_iScriptUpdateBucketCount]: the highest script-update bucket.
extern const ProjectLib::Property<int32_t> kScriptUpdateBucketCount;
// Number 19, so cell 35. The achievement control that follows is number 20 at cell 36, which
// explains why its bracketed note calls it "property 36": that figure counts cells, not
// properties.
extern const ProjectLib::Property<int32_t> kNumAchievements;     // 19 "g_iNumAchievements", 12 [m_iAchievementCount]
// 20 "g_eAchievementCtrl" [m_eAchievementCtrl, "property 36"]: the achievement control.
extern const ProjectLib::Property<EntityRef> kAchievementCtrl;
extern const ProjectLib::Property<int32_t> kProperty21;          // 21 0x1C307E3A, 5
extern const ProjectLib::Property<int32_t> kGameMode;            // 22 "g_iGameMode": the front end's GAME_MODES
// A cell of its own (39) next to kGameMode (38), so writing one through its handle leaves the
// other as it was.
extern const ProjectLib::Property<int32_t> kOverrideGameMode;    // 23 "g_iOverrideGameMode": OverrideGameMode's
extern const ProjectLib::Property<int32_t> kSaveGameTypeCount;    // 24 0xC45471C8, 4: the save-game types (LevelProgressState)
extern const ProjectLib::Property<bool> kStopModeDone;           // 25 0x9E0511CB: stop-mode set-up done
extern const ProjectLib::Property<ScriptList<EntityRef>> kMaterialSheets;  // 26 0xBB812D1D: by sheet id
// The last property, number 27 at cell 43. The whole block therefore takes 44 cells: 8 vectors of
// three plus 20 single cells. A new property added after this one leaves the existing numbers and
// cells alone; one inserted earlier does not.
extern const ProjectLib::Property<EntityRef> kTempFolderNode;    // 27 0x4F1E7F51: the temporary folder

// The 56 functions, member indices 0 to 55.
struct ProjectFunctions : ProjectLib::Functions<ProjectFunctions> {
  // Member 0. There is no ScriptReply parameter, so the caller gets no result back. Four of the
  // six parameters are plain integers, which means the compiler can't notice two of them being
  // swapped; the parameter names appear only in the signature text below.
  void RegisterAbility(int32_t, int32_t, EntityRef, int32_t, ScriptList<int32_t>, int32_t);
  // A leading ScriptReply stands for the script function's return value, and the C++ return type
  // stays void. The script sees just the two integers that follow it.
  void GetAbilityIndex(ScriptReply<int32_t>, int32_t, int32_t);
  void GetScene(ScriptReply<EntityRef>, int32_t);
  // Gives an integer index, while GetMetaDeviceTextSlot below gives an entity, so the two results
  // are not interchangeable.
  void TextslotIndexFromSceneId(ScriptReply<int32_t>, int32_t);
  void SetTextSlotParams(EntityRef, int32_t);
  void RecursiveSetTextSlotParams(EntityRef, int32_t);
  void GetMetaDeviceTextSlot(ScriptReply<EntityRef>, int32_t);
  void SetTextSlotParam(EntityRef, int32_t, int32_t, int32_t);
  // Takes the same first three arguments as SetTextSlotParam but no logical button.
  void SetTextSlotParamFromDeviceName(EntityRef, int32_t, int32_t);
  // The third argument is iAbilityIndex, whereas RegisterAbility and GetAbilityIndex take
  // iAbility. Both are int32_t, so passing one for the other compiles without a warning.
  void SetTextBoxToAbilityButtons(EntityRef, int32_t, int32_t, bool);
  void TextScaleToFit(EntityRef);
  // Both parameters are EntityRef, so only the order tells them apart: the node first, then the
  // camera.
  void RecursiveSetViewportCamera(EntityRef, EntityRef);
  void GetGameMode(ScriptReply<int32_t>);
  void IsPlayableCharacterPlayer1(ScriptReply<bool>, int32_t);
  void GetSaveGameType(ScriptReply<int32_t>);
  // The integers taken by the Test functions differ in meaning though not in type: a player input
  // id here, a key for TestDebugCheckWaypoint, and a device button for the four tap and hold
  // tests.
  void TestDebugMoveToggle(ScriptReply<bool>, int32_t);
  void TestDebugCheckWaypoint(ScriptReply<bool>, int32_t);
  void TestDebugAbilityUnlock(ScriptReply<bool>);
  void TestDebugUberDamageToggle(ScriptReply<bool>);
  void TestDebugInfoToggle(ScriptReply<bool>);
  void TestDebugLocalizationTool(ScriptReply<bool>);
  void TestDebugTextResFinder(ScriptReply<bool>);
  void TestDebugLevelComplete(ScriptReply<bool>);
  void TestDebugSoakToggle(ScriptReply<bool>);
  void TestDebugTeleportPlayer(ScriptReply<bool>);
  void TestDebugTeleportPartner(ScriptReply<bool>);
  void TestDebugToggleHud(ScriptReply<bool>);
  void TestDebugEarnAchievement(ScriptReply<bool>);
  void TestJumpToPhase(ScriptReply<bool>);
  void TestSimpleDebugTap(ScriptReply<bool>, int32_t);
  void TestSimpleDebugHold(ScriptReply<bool>, int32_t);
  void TestAdvancedDebugTap(ScriptReply<bool>, int32_t);
  void TestSpecialDebugTap(ScriptReply<bool>, int32_t);
  // Member 33. The initialize and deinitialize functions from here to StopModeInitialize have no
  // reply, so a caller can't learn from the call itself whether anything was done.
  void InitializeHierarchy(EntityRef);
  void DeinitializeHierarchy(EntityRef);
  void RecursiveInitializeLocal(EntityRef);
  void RecursiveInitializeExternal(EntityRef);
  void RecursiveDeinitialize(EntityRef);
  void RecursiveStopModeInitializeExternal(EntityRef);
  void StopModeInitialize();
  void GetMaterialSheet(ScriptReply<EntityRef>, int32_t);
  void RegisterMaterialSheet(int32_t, EntityRef);
  // Takes the id alone, without the sheet entity, so whoever registers a sheet has to keep the id
  // it used.
  void UnregisterMaterialSheet(int32_t);
  void GetBuildType(ScriptReply<int32_t>);
  void EnginePropertyExposed(ScriptReply<bool>, ScriptText);
  // The search starts from the entity passed in, named eChild here and eParent in
  // FindFirstChildProperty. The C++ types of the two functions are identical, so mixing them up is
  // not a compile error.
  void FindFirstParentProperty(ScriptReply<EntityRef>, EntityRef, ScriptText);
  void FindFirstChildProperty(ScriptReply<EntityRef>, EntityRef, ScriptText);
  void SetSubHierachyMovementType(EntityRef, int32_t);
  void GetActorFromNode(ScriptReply<EntityRef>, EntityRef);
  void SetRichPresenceInactive();
  void SetRichPresenceData();
  // This and ConvertSceneIDToLevel share one C++ type, integer in and integer out, so converting
  // in the wrong direction compiles silently.
  void ConvertLevelToSceneID(ScriptReply<int32_t>, int32_t);
  void ConvertSceneIDToLevel(ScriptReply<int32_t>, int32_t);
  void TempFolder(ScriptReply<EntityRef>);
  void CreateProxyNode(ScriptReply<EntityRef>, ScriptText, EntityRef);
  // Member 55, the last one. The root block comes right after it at 56, so adding a function moves
  // the root block's index, and inserting one higher up also renumbers the functions below it.
  void IsInGame(ScriptReply<bool>);
};

// The template argument names the C++ member and the text gives its script signature. The types
// pair up by position: integer with int32_t, entity with EntityRef, list(integer) with
// ScriptList<int32_t>. Nothing follows the closing bracket here because the member has no
// ScriptReply.
constexpr ScriptFunctionRef<&ProjectFunctions::RegisterAbility> kRegisterAbility{"RegisterAbility(iPlayable:integer,iAbility:integer,eAbilityNode:entity,iEffectTextSlotIndex:integer,eLogicButtonList:list(integer),iFoundIn:integer)"};
// The ":integer" after the bracket matches the ScriptReply<int32_t> that leads the member's
// parameters. The reply is not listed among the arguments, so three C++ parameters become two in
// the text.
constexpr ScriptFunctionRef<&ProjectFunctions::GetAbilityIndex> kGetAbilityIndex{"GetAbilityIndex(iPlayable:integer,iAbility:integer):integer"};
constexpr ScriptFunctionRef<&ProjectFunctions::GetScene> kGetScene{"GetScene(iIdMatch:integer):entity"};
constexpr ScriptFunctionRef<&ProjectFunctions::TextslotIndexFromSceneId> kTextslotIndexFromSceneId{"TextslotIndexFromSceneId(i:integer):integer"};
constexpr ScriptFunctionRef<&ProjectFunctions::SetTextSlotParams> kSetTextSlotParams{"SetTextSlotParams(eTextBox:entity,iMetaDevice:integer)"};
constexpr ScriptFunctionRef<&ProjectFunctions::RecursiveSetTextSlotParams> kRecursiveSetTextSlotParams{"RecursiveSetTextSlotParams(eNode:entity,iMetaDevice:integer)"};
constexpr ScriptFunctionRef<&ProjectFunctions::GetMetaDeviceTextSlot> kGetMetaDeviceTextSlot{"GetMetaDeviceTextSlot(iMetaDevice:integer):entity"};
constexpr ScriptFunctionRef<&ProjectFunctions::SetTextSlotParam> kSetTextSlotParam{"SetTextSlotParam(eTextBox:entity,iMetaDevice:integer,iIndex:integer,iLogicalButton:integer)"};
constexpr ScriptFunctionRef<&ProjectFunctions::SetTextSlotParamFromDeviceName> kSetTextSlotParamFromDeviceName{"SetTextSlotParamFromDeviceName(eTextBox:entity,iMetaDevice:integer,iIndex:integer)"};
// "truth" is the script type that pairs with bool, both for an argument as here and for a result
// as in IsPlayableCharacterPlayer1.
constexpr ScriptFunctionRef<&ProjectFunctions::SetTextBoxToAbilityButtons> kSetTextBoxToAbilityButtons{"SetTextBoxToAbilityButtons(eTextBox:entity,iPlayableCharacter:integer,iAbilityIndex:integer,tPluses:truth)"};
constexpr ScriptFunctionRef<&ProjectFunctions::TextScaleToFit> kTextScaleToFit{"TextScaleToFit(eTextBox:entity)"};
constexpr ScriptFunctionRef<&ProjectFunctions::RecursiveSetViewportCamera> kRecursiveSetViewportCamera{"RecursiveSetViewportCamera(eNode:entity,eCamera:entity)"};
constexpr ScriptFunctionRef<&ProjectFunctions::GetGameMode> kGetGameMode{"GetGameMode():integer"};
constexpr ScriptFunctionRef<&ProjectFunctions::IsPlayableCharacterPlayer1> kIsPlayableCharacterPlayer1{"IsPlayableCharacterPlayer1(iPlayable:integer):truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::GetSaveGameType> kGetSaveGameType{"GetSaveGameType():integer"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestDebugMoveToggle> kTestDebugMoveToggle{"TestDebugMoveToggle(iPlayerInputId:integer):truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestDebugCheckWaypoint> kTestDebugCheckWaypoint{"TestDebugCheckWaypoint(iKey:integer):truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestDebugAbilityUnlock> kTestDebugAbilityUnlock{"TestDebugAbilityUnlock():truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestDebugUberDamageToggle> kTestDebugUberDamageToggle{"TestDebugUberDamageToggle():truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestDebugInfoToggle> kTestDebugInfoToggle{"TestDebugInfoToggle():truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestDebugLocalizationTool> kTestDebugLocalizationTool{"TestDebugLocalizationTool():truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestDebugTextResFinder> kTestDebugTextResFinder{"TestDebugTextResFinder():truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestDebugLevelComplete> kTestDebugLevelComplete{"TestDebugLevelComplete():truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestDebugSoakToggle> kTestDebugSoakToggle{"TestDebugSoakToggle():truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestDebugTeleportPlayer> kTestDebugTeleportPlayer{"TestDebugTeleportPlayer():truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestDebugTeleportPartner> kTestDebugTeleportPartner{"TestDebugTeleportPartner():truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestDebugToggleHud> kTestDebugToggleHud{"TestDebugToggleHud():truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestDebugEarnAchievement> kTestDebugEarnAchievement{"TestDebugEarnAchievement():truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestJumpToPhase> kTestJumpToPhase{"TestJumpToPhase():truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestSimpleDebugTap> kTestSimpleDebugTap{"TestSimpleDebugTap(iDeviceButton:integer):truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestSimpleDebugHold> kTestSimpleDebugHold{"TestSimpleDebugHold(iDeviceButton:integer):truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestAdvancedDebugTap> kTestAdvancedDebugTap{"TestAdvancedDebugTap(iDeviceButton:integer):truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::TestSpecialDebugTap> kTestSpecialDebugTap{"TestSpecialDebugTap(iDeviceButton:integer):truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::InitializeHierarchy> kInitializeHierarchy{"InitializeHierarchy(eRoot:entity)"};
constexpr ScriptFunctionRef<&ProjectFunctions::DeinitializeHierarchy> kDeinitializeHierarchy{"DeinitializeHierarchy(eRoot:entity)"};
constexpr ScriptFunctionRef<&ProjectFunctions::RecursiveInitializeLocal> kRecursiveInitializeLocal{"RecursiveInitializeLocal(e:entity)"};
constexpr ScriptFunctionRef<&ProjectFunctions::RecursiveInitializeExternal> kRecursiveInitializeExternal{"RecursiveInitializeExternal(e:entity)"};
constexpr ScriptFunctionRef<&ProjectFunctions::RecursiveDeinitialize> kRecursiveDeinitialize{"RecursiveDeinitialize(e:entity)"};
constexpr ScriptFunctionRef<&ProjectFunctions::RecursiveStopModeInitializeExternal> kRecursiveStopModeInitializeExternal{"RecursiveStopModeInitializeExternal(e:entity)"};
constexpr ScriptFunctionRef<&ProjectFunctions::StopModeInitialize> kStopModeInitialize{"StopModeInitialize()"};
constexpr ScriptFunctionRef<&ProjectFunctions::GetMaterialSheet> kGetMaterialSheet{"GetMaterialSheet(iSheetId:integer):entity"};
constexpr ScriptFunctionRef<&ProjectFunctions::RegisterMaterialSheet> kRegisterMaterialSheet{"RegisterMaterialSheet(iId:integer,eSheet:entity)"};
constexpr ScriptFunctionRef<&ProjectFunctions::UnregisterMaterialSheet> kUnregisterMaterialSheet{"UnregisterMaterialSheet(iId:integer)"};
constexpr ScriptFunctionRef<&ProjectFunctions::GetBuildType> kGetBuildType{"GetBuildType():integer"};
// "string" pairs with ScriptText.
constexpr ScriptFunctionRef<&ProjectFunctions::EnginePropertyExposed> kEnginePropertyExposed{"EnginePropertyExposed(s:string):truth"};
constexpr ScriptFunctionRef<&ProjectFunctions::FindFirstParentProperty> kFindFirstParentProperty{"FindFirstParentProperty(eChild:entity,strProperty:string):entity"};
constexpr ScriptFunctionRef<&ProjectFunctions::FindFirstChildProperty> kFindFirstChildProperty{"FindFirstChildProperty(eParent:entity,strProperty:string):entity"};
constexpr ScriptFunctionRef<&ProjectFunctions::SetSubHierachyMovementType> kSetSubHierachyMovementType{"SetSubHierachyMovementType(eNode:entity,nValue:integer)"};
constexpr ScriptFunctionRef<&ProjectFunctions::GetActorFromNode> kGetActorFromNode{"GetActorFromNode(eNode:entity):entity"};
constexpr ScriptFunctionRef<&ProjectFunctions::SetRichPresenceInactive> kSetRichPresenceInactive{"SetRichPresenceInactive()"};
constexpr ScriptFunctionRef<&ProjectFunctions::SetRichPresenceData> kSetRichPresenceData{"SetRichPresenceData()"};
constexpr ScriptFunctionRef<&ProjectFunctions::ConvertLevelToSceneID> kConvertLevelToSceneID{"ConvertLevelToSceneID(iLevel:integer):integer"};
constexpr ScriptFunctionRef<&ProjectFunctions::ConvertSceneIDToLevel> kConvertSceneIDToLevel{"ConvertSceneIDToLevel(iSceneID:integer):integer"};
constexpr ScriptFunctionRef<&ProjectFunctions::TempFolder> kTempFolder{"TempFolder():entity"};
constexpr ScriptFunctionRef<&ProjectFunctions::CreateProxyNode> kCreateProxyNode{"CreateProxyNode(sTypeName:string,eProxyFor:entity):entity"};
// These references keep the order of the member declarations, so this one is also number 55. Being
// constexpr at namespace scope, each has internal linkage and needs no definition in a source
// file, unlike the extern property handles above.
constexpr ScriptFunctionRef<&ProjectFunctions::IsInGame> kIsInGame{"IsInGame():truth"};

// The number of abilities registered for a playable character: 0 for one the
// ability table does not hold (the table is empty until the first ability
// registers), read without touching a list outside its range.
int32_t AbilityCountOf(ScriptList<ScriptList<Ability>> table, int32_t iPlayable);

}  // namespace projectlib
