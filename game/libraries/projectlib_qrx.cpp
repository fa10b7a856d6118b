// ProjectLib: the project-wide library: the enumerations the whole game
// shares, the project-wide state (ability table, scene list, game mode,
// material-sheet table, temporary folder) and its 56 shared functions. The
// functions are declared with their descriptors so member indices hold for
// every caller; their bodies come with the modules they serve.
#include "game/gamemodules.h"

namespace projectlib {

struct ProjectLib : ScriptModule<ProjectLib> {};

const int kProjectLibFlags = 3;
using Colour = ProjectLib::Property<Vector>;
using Count = ProjectLib::Property<int32_t>;

// Properties in declaration order. Where the game's Parts name a property
// it is declared by that name; every other by its id (a nameless record).
// A property whose role is not known takes an integer cell.
const Colour kAnnotationRed{ScriptPropertyId{0x045F3DADu}, "1.000000 0.000000 0.000000", "", kProjectLibFlags};
const Colour kAnnotationGreen{ScriptPropertyId{0x07F62ED7u}, "0.000000 1.000000 0.000000", "", kProjectLibFlags};
const Colour kAnnotationYellow{ScriptPropertyId{0x60A44E05u}, "1.000000 1.000000 0.000000", "", kProjectLibFlags};
const Colour kAnnotationBlue{ScriptPropertyId{0x44A9537Eu}, "0.000000 0.000000 1.000000", "", kProjectLibFlags};
const Colour kAnnotationMagenta{ScriptPropertyId{0x9C838A02u}, "1.000000 0.000000 1.000000", "", kProjectLibFlags};
const Colour kAnnotationCyan{ScriptPropertyId{0xC4017BAEu}, "0.000000 1.000000 1.000000", "", kProjectLibFlags};
const Colour kAnnotationWhite{ScriptPropertyId{0x79CE4BBFu}, "1.000000 1.000000 1.000000", "", kProjectLibFlags};
const Colour kAnnotationBlack{ScriptPropertyId{0x8EF91879u}, "0.000000 0.000000 0.000000", "", kProjectLibFlags};
const ProjectLib::Property<EntityRef> kLockpickCtrl{"g_eLockpickCtrl:entity", nullptr, "", kProjectLibFlags};
const Count kProperty9{ScriptPropertyId{0x60E2C370u}, nullptr, "", kProjectLibFlags};
const Count kProperty10{ScriptPropertyId{0x311AAB91u}, "28", "", kProjectLibFlags};
const Count kProperty11{ScriptPropertyId{0xC7587A55u}, "2", "", kProjectLibFlags};
const ProjectLib::Property<ScriptList<ScriptList<Ability>>> kAbilityListList{"g_eAbilityListList:list(list(ABILITY))",
                                                                              nullptr, "", kProjectLibFlags};
const Count kProperty13{ScriptPropertyId{0xF7C2C52Bu}, nullptr, "", kProjectLibFlags};
const Count kProperty14{ScriptPropertyId{0x67E5C65Eu}, nullptr, "", kProjectLibFlags};
const Count kProperty15{ScriptPropertyId{0xAC98E7FBu}, nullptr, "", kProjectLibFlags};
const Count kProperty16{ScriptPropertyId{0xA2DD0728u}, "5", "", kProjectLibFlags};
const ProjectLib::Property<ScriptList<EntityRef>> kSceneList{ScriptPropertyId{0x515A8B4Du}, nullptr, "",
                                                              kProjectLibFlags};
const Count kProperty18{ScriptPropertyId{0xB5675F21u}, "100", "", kProjectLibFlags};
const Count kNumAchievements{"g_iNumAchievements:integer", "12", "", kProjectLibFlags};
const ProjectLib::Property<EntityRef> kAchievementCtrl{"g_eAchievementCtrl:entity", nullptr, "", kProjectLibFlags};
const Count kProperty21{ScriptPropertyId{0x1C307E3Au}, "5", "", kProjectLibFlags};
const Count kGameMode{ScriptPropertyId{0x21E1941Au}, "0", "control=autodropdown|items=GAME_MODES|caption=Game mode",
                      kProjectLibFlags};
const Count kSecondGameMode{ScriptPropertyId{0x61B842FAu}, nullptr, "", kProjectLibFlags};
const Count kProperty24{ScriptPropertyId{0xC45471C8u}, "4", "", kProjectLibFlags};
const ProjectLib::Property<bool> kStopModeDone{ScriptPropertyId{0x9E0511CBu}, "false", "", kProjectLibFlags};
const ProjectLib::Property<ScriptList<EntityRef>> kMaterialSheets{ScriptPropertyId{0xBB812D1Du}, nullptr, "",
                                                                   kProjectLibFlags};
const ProjectLib::Property<EntityRef> kTempFolderNode{ScriptPropertyId{0x4F1E7F51u}, nullptr, "", kProjectLibFlags};

// The named properties are the ids the table gives.
static_assert(ScriptSignatureId("g_eLockpickCtrl") == 0x9CBC9DD1u, "property 8");
static_assert(ScriptSignatureId("g_eAbilityListList") == 0x2B1A80EAu, "property 12");
static_assert(ScriptSignatureId("g_iNumAchievements") == 0x542156E6u, "property 19");
static_assert(ScriptSignatureId("g_eAchievementCtrl") == 0xC4EED779u, "property 20");

// The 56 functions, member indices 0 to 55.
struct ProjectFunctions : ProjectLib::Functions<ProjectFunctions> {
  void RegisterAbility(int32_t, int32_t, EntityRef, int32_t, ScriptList<int32_t>, int32_t) {}
  void GetAbilityIndex(ScriptReply<int32_t>, int32_t, int32_t) {}
  void GetScene(ScriptReply<EntityRef>, int32_t) {}
  void TextslotIndexFromSceneId(ScriptReply<int32_t>, int32_t) {}
  void SetTextSlotParams(EntityRef, int32_t) {}
  void RecursiveSetTextSlotParams(EntityRef, int32_t) {}
  void GetMetaDeviceTextSlot(ScriptReply<EntityRef>, int32_t) {}
  void SetTextSlotParam(EntityRef, int32_t, int32_t, int32_t) {}
  void SetTextSlotParamFromDeviceName(EntityRef, int32_t, int32_t) {}
  void SetTextBoxToAbilityButtons(EntityRef, int32_t, int32_t, bool) {}
  void TextScaleToFit(EntityRef) {}
  void RecursiveSetViewportCamera(EntityRef, EntityRef) {}
  void GetGameMode(ScriptReply<int32_t>) {}
  void IsPlayableCharacterPlayer1(ScriptReply<bool>, int32_t) {}
  void GetSaveGameType(ScriptReply<int32_t>) {}
  void TestDebugMoveToggle(ScriptReply<bool>, int32_t) {}
  void TestDebugCheckWaypoint(ScriptReply<bool>, int32_t) {}
  void TestDebugAbilityUnlock(ScriptReply<bool>) {}
  void TestDebugUberDamageToggle(ScriptReply<bool>) {}
  void TestDebugInfoToggle(ScriptReply<bool>) {}
  void TestDebugLocalizationTool(ScriptReply<bool>) {}
  void TestDebugTextResFinder(ScriptReply<bool>) {}
  void TestDebugLevelComplete(ScriptReply<bool>) {}
  void TestDebugSoakToggle(ScriptReply<bool>) {}
  void TestDebugTeleportPlayer(ScriptReply<bool>) {}
  void TestDebugTeleportPartner(ScriptReply<bool>) {}
  void TestDebugToggleHud(ScriptReply<bool>) {}
  void TestDebugEarnAchievement(ScriptReply<bool>) {}
  void TestJumpToPhase(ScriptReply<bool>) {}
  void TestSimpleDebugTap(ScriptReply<bool>, int32_t) {}
  void TestSimpleDebugHold(ScriptReply<bool>, int32_t) {}
  void TestAdvancedDebugTap(ScriptReply<bool>, int32_t) {}
  void TestSpecialDebugTap(ScriptReply<bool>, int32_t) {}
  void InitializeHierarchy(EntityRef) {}
  void DeinitializeHierarchy(EntityRef) {}
  void RecursiveInitializeLocal(EntityRef) {}
  void RecursiveInitializeExternal(EntityRef) {}
  void RecursiveDeinitialize(EntityRef) {}
  void RecursiveStopModeInitializeExternal(EntityRef) {}
  void StopModeInitialize() {}
  void GetMaterialSheet(ScriptReply<EntityRef>, int32_t) {}
  void RegisterMaterialSheet(int32_t, EntityRef) {}
  void UnregisterMaterialSheet(int32_t) {}
  void GetBuildType(ScriptReply<int32_t>) {}
  void EnginePropertyExposed(ScriptReply<bool>, ScriptText) {}
  void FindFirstParentProperty(ScriptReply<EntityRef>, EntityRef, ScriptText) {}
  void FindFirstChildProperty(ScriptReply<EntityRef>, EntityRef, ScriptText) {}
  void SetSubHierachyMovementType(EntityRef, int32_t) {}
  void GetActorFromNode(ScriptReply<EntityRef>, EntityRef) {}
  void SetRichPresenceInactive() {}
  void SetRichPresenceData() {}
  void ConvertLevelToSceneID(ScriptReply<int32_t>, int32_t) {}
  void ConvertSceneIDToLevel(ScriptReply<int32_t>, int32_t) {}
  void TempFolder(ScriptReply<EntityRef>) {}
  void CreateProxyNode(ScriptReply<EntityRef>, ScriptText, EntityRef) {}
  void IsInGame(ScriptReply<bool>) {}
};

constexpr ScriptFunctionRef<&ProjectFunctions::RegisterAbility> kRegisterAbility{"RegisterAbility(iPlayable:integer,iAbility:integer,eAbilityNode:entity,iEffectTextSlotIndex:integer,eLogicButtonList:list(integer),iFoundIn:integer)"};
constexpr ScriptFunctionRef<&ProjectFunctions::GetAbilityIndex> kGetAbilityIndex{"GetAbilityIndex(iPlayable:integer,iAbility:integer):integer"};
constexpr ScriptFunctionRef<&ProjectFunctions::GetScene> kGetScene{"GetScene(iIdMatch:integer):entity"};
constexpr ScriptFunctionRef<&ProjectFunctions::TextslotIndexFromSceneId> kTextslotIndexFromSceneId{"TextslotIndexFromSceneId(i:integer):integer"};
constexpr ScriptFunctionRef<&ProjectFunctions::SetTextSlotParams> kSetTextSlotParams{"SetTextSlotParams(eTextBox:entity,iMetaDevice:integer)"};
constexpr ScriptFunctionRef<&ProjectFunctions::RecursiveSetTextSlotParams> kRecursiveSetTextSlotParams{"RecursiveSetTextSlotParams(eNode:entity,iMetaDevice:integer)"};
constexpr ScriptFunctionRef<&ProjectFunctions::GetMetaDeviceTextSlot> kGetMetaDeviceTextSlot{"GetMetaDeviceTextSlot(iMetaDevice:integer):entity"};
constexpr ScriptFunctionRef<&ProjectFunctions::SetTextSlotParam> kSetTextSlotParam{"SetTextSlotParam(eTextBox:entity,iMetaDevice:integer,iIndex:integer,iLogicalButton:integer)"};
constexpr ScriptFunctionRef<&ProjectFunctions::SetTextSlotParamFromDeviceName> kSetTextSlotParamFromDeviceName{"SetTextSlotParamFromDeviceName(eTextBox:entity,iMetaDevice:integer,iIndex:integer)"};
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
constexpr ScriptFunctionRef<&ProjectFunctions::IsInGame> kIsInGame{"IsInGame():truth"};

// Declared locals, listed after the parameters.
const ScriptLocalDecl kRegisterAbilityLocals[] = {{"i", "integer"}, {"ability", "ABILITY"}};
const ScriptLocalDecl kGetAbilityIndexLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kGetSceneLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kSetTextSlotParamsLocals[] = {{"edevicetextslot", "entity"}};
const ScriptLocalDecl kRecursiveSetTextSlotParamsLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kSetTextSlotParamLocals[] = {{"edevicetextslot", "entity"}, {"idevicebutton", "integer"}};
const ScriptLocalDecl kSetTextSlotParamFromDeviceNameLocals[] = {{"edevicetextslot", "entity"}, {"iplayer", "integer"}};
const ScriptLocalDecl kSetTextBoxToAbilityButtonsLocals[] = {{"iplayerid", "integer"}, {"imetadevice", "integer"}, {"edevicetextslot", "entity"}, {"i", "integer"}, {"iparm", "integer"}, {"ilogicbutton", "integer"}, {"idevicebutton", "integer"}};
const ScriptLocalDecl kRecursiveSetViewportCameraLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kIsPlayableCharacterPlayer1Locals[] = {{"igamemode", "integer"}};
const ScriptLocalDecl kGetSaveGameTypeLocals[] = {{"igamemode", "integer"}};
const ScriptLocalDecl kTestDebugCheckWaypointLocals[] = {{"imetadeviceplayer1", "integer"}, {"imetadeviceplayer2", "integer"}};
const ScriptLocalDecl kTestSimpleDebugTapLocals[] = {{"imetadeviceplayer1", "integer"}, {"imetadeviceplayer2", "integer"}};
const ScriptLocalDecl kTestSimpleDebugHoldLocals[] = {{"imetadeviceplayer1", "integer"}, {"imetadeviceplayer2", "integer"}};
const ScriptLocalDecl kTestAdvancedDebugTapLocals[] = {{"imetadeviceplayer1", "integer"}, {"imetadeviceplayer2", "integer"}};
const ScriptLocalDecl kTestSpecialDebugTapLocals[] = {{"imetadeviceplayer1", "integer"}, {"imetadeviceplayer2", "integer"}};
const ScriptLocalDecl kRecursiveInitializeLocalLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kRecursiveInitializeExternalLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kRecursiveDeinitializeLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kRecursiveStopModeInitializeExternalLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kGetBuildTypeLocals[] = {{"sbuildtype", "string"}};
const ScriptLocalDecl kFindFirstParentPropertyLocals[] = {{"etempchild", "entity"}};
const ScriptLocalDecl kFindFirstChildPropertyLocals[] = {{"etempchild", "entity"}};
const ScriptLocalDecl kSetSubHierachyMovementTypeLocals[] = {{"eactor", "entity"}, {"etempnode", "entity"}};
const ScriptLocalDecl kGetActorFromNodeLocals[] = {{"ereturnactor", "entity"}, {"emodelroot", "entity"}, {"epivotid", "entity"}, {"iactorindex", "integer"}};
const ScriptLocalDecl kSetRichPresenceInactiveLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kSetRichPresenceDataLocals[] = {{"igamemode", "integer"}, {"escene", "entity"}, {"ilevel", "integer"}, {"isceneid", "integer"}, {"i", "integer"}};
const ScriptLocalDecl kConvertLevelToSceneIDLocals[] = {{"iretval", "integer"}};
const ScriptLocalDecl kConvertSceneIDToLevelLocals[] = {{"iretval", "integer"}};
const ScriptLocalDecl kCreateProxyNodeLocals[] = {{"e", "entity"}};

}  // namespace projectlib

Script* RegisterProjectLibScript(int moduleIndex) {
  using namespace projectlib;
  // Each enumeration's values in ascending byte order of their names.
  return RegisterScriptModule<ProjectLib>(
      ScriptModuleHeader("ProjectLib", moduleIndex).Base("Node").Library(),
      {
      Function(kRegisterAbility, kRegisterAbilityLocals),  // 0
      Function(kGetAbilityIndex, kGetAbilityIndexLocals),  // 1
      Function(kGetScene, kGetSceneLocals),  // 2
      Function(kTextslotIndexFromSceneId),  // 3
      Function(kSetTextSlotParams, kSetTextSlotParamsLocals),  // 4
      Function(kRecursiveSetTextSlotParams, kRecursiveSetTextSlotParamsLocals),  // 5
      Function(kGetMetaDeviceTextSlot),  // 6
      Function(kSetTextSlotParam, kSetTextSlotParamLocals),  // 7
      Function(kSetTextSlotParamFromDeviceName, kSetTextSlotParamFromDeviceNameLocals),  // 8
      Function(kSetTextBoxToAbilityButtons, kSetTextBoxToAbilityButtonsLocals),  // 9
      Function(kTextScaleToFit),  // 10
      Function(kRecursiveSetViewportCamera, kRecursiveSetViewportCameraLocals),  // 11
      Function(kGetGameMode),  // 12
      Function(kIsPlayableCharacterPlayer1, kIsPlayableCharacterPlayer1Locals),  // 13
      Function(kGetSaveGameType, kGetSaveGameTypeLocals),  // 14
      Function(kTestDebugMoveToggle),  // 15
      Function(kTestDebugCheckWaypoint, kTestDebugCheckWaypointLocals),  // 16
      Function(kTestDebugAbilityUnlock),  // 17
      Function(kTestDebugUberDamageToggle),  // 18
      Function(kTestDebugInfoToggle),  // 19
      Function(kTestDebugLocalizationTool),  // 20
      Function(kTestDebugTextResFinder),  // 21
      Function(kTestDebugLevelComplete),  // 22
      Function(kTestDebugSoakToggle),  // 23
      Function(kTestDebugTeleportPlayer),  // 24
      Function(kTestDebugTeleportPartner),  // 25
      Function(kTestDebugToggleHud),  // 26
      Function(kTestDebugEarnAchievement),  // 27
      Function(kTestJumpToPhase),  // 28
      Function(kTestSimpleDebugTap, kTestSimpleDebugTapLocals),  // 29
      Function(kTestSimpleDebugHold, kTestSimpleDebugHoldLocals),  // 30
      Function(kTestAdvancedDebugTap, kTestAdvancedDebugTapLocals),  // 31
      Function(kTestSpecialDebugTap, kTestSpecialDebugTapLocals),  // 32
      Function(kInitializeHierarchy),  // 33
      Function(kDeinitializeHierarchy),  // 34
      Function(kRecursiveInitializeLocal, kRecursiveInitializeLocalLocals),  // 35
      Function(kRecursiveInitializeExternal, kRecursiveInitializeExternalLocals),  // 36
      Function(kRecursiveDeinitialize, kRecursiveDeinitializeLocals),  // 37
      Function(kRecursiveStopModeInitializeExternal, kRecursiveStopModeInitializeExternalLocals),  // 38
      Function(kStopModeInitialize),  // 39
      Function(kGetMaterialSheet),  // 40
      Function(kRegisterMaterialSheet),  // 41
      Function(kUnregisterMaterialSheet),  // 42
      Function(kGetBuildType, kGetBuildTypeLocals),  // 43
      Function(kEnginePropertyExposed),  // 44
      Function(kFindFirstParentProperty, kFindFirstParentPropertyLocals),  // 45
      Function(kFindFirstChildProperty, kFindFirstChildPropertyLocals),  // 46
      Function(kSetSubHierachyMovementType, kSetSubHierachyMovementTypeLocals),  // 47
      Function(kGetActorFromNode, kGetActorFromNodeLocals),  // 48
      Function(kSetRichPresenceInactive, kSetRichPresenceInactiveLocals),  // 49
      Function(kSetRichPresenceData, kSetRichPresenceDataLocals),  // 50
      Function(kConvertLevelToSceneID, kConvertLevelToSceneIDLocals),  // 51
      Function(kConvertSceneIDToLevel, kConvertSceneIDToLevelLocals),  // 52
      Function(kTempFolder),  // 53
      Function(kCreateProxyNode, kCreateProxyNodeLocals),  // 54
      Function(kIsInGame),  // 55
          RootBlock<SharedRoot<ProjectLib>>(),  // 56
      },
      {
          {"CHARACTER_TYPES", "CHARACTER_TYPE___BIKER", 2},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___BIKER_BIG", 3},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___BIKER_HEAD", 26},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___BRANNOCK", 1},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___COP", 22},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___COP_FAST", 24},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___COP_LEADER", 23},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___INVALID", -1},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___KORVANE", 0},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___MERCENARY", 12},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___MERCENARY_FAST", 14},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___MERCENARY_LEADER", 15},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___MINION", 16},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___MINION_FAST", 18},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___MINION_LEADER", 19},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___PRISONER", 4},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___PRISONER_ELITE", 27},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___PRISONER_FAST", 6},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___THUG", 8},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___THUG_BIG", 9},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___THUG_FAST", 10},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___THUG_LEADER", 11},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___UNDERBOSS", 25},
          {"PLAYABLE_CHARACTERS", "PLAYABLE_CHARACTER___BOTH", 2},
          {"PLAYABLE_CHARACTERS", "PLAYABLE_CHARACTER___BRANNOCK", 1},
          {"PLAYABLE_CHARACTERS", "PLAYABLE_CHARACTER___KORVANE", 0},
          {"PLAYABLE_CHARACTERS", "PLAYABLE_CHARACTER___NONE", -1},
          {"CHARACTER_PHYSIC_STATES", "CHARACTER_PHYSIC_STATE___ABS_ANIMATION", 3},
          {"CHARACTER_PHYSIC_STATES", "CHARACTER_PHYSIC_STATE___CHARGE", 4},
          {"CHARACTER_PHYSIC_STATES", "CHARACTER_PHYSIC_STATE___FREE_FALL", 1},
          {"CHARACTER_PHYSIC_STATES", "CHARACTER_PHYSIC_STATE___ON_GROUND", 0},
          {"CHARACTER_PHYSIC_STATES", "CHARACTER_PHYSIC_STATE___RAGDOLL", 2},
          {"ABILITIES_BRN", "ABILITY_BRN___AREA", 12},
          {"ABILITIES_BRN", "ABILITY_BRN___AREA_FAST", 13},
          {"ABILITIES_BRN", "ABILITY_BRN___BLOCK", 2},
          {"ABILITIES_BRN", "ABILITY_BRN___COUNTER", 3},
          {"ABILITIES_BRN", "ABILITY_BRN___DAMAGE", 14},
          {"ABILITIES_BRN", "ABILITY_BRN___DAMAGE_FAST", 15},
          {"ABILITIES_BRN", "ABILITY_BRN___ELECTRIC_BLAST", 6},
          {"ABILITIES_BRN", "ABILITY_BRN___ELECTRIC_DISCHARGE", 26},
          {"ABILITIES_BRN", "ABILITY_BRN___ELECTRIC_SHIELD", 7},
          {"ABILITIES_BRN", "ABILITY_BRN___GRENADE", 5},
          {"ABILITIES_BRN", "ABILITY_BRN___KNOCKDOWN", 8},
          {"ABILITIES_BRN", "ABILITY_BRN___KNOCKDOWN_FAST", 9},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_1", 16},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_10", 25},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_2", 17},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_3", 18},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_4", 19},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_5", 20},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_6", 21},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_7", 22},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_8", 23},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_9", 24},
          {"ABILITIES_BRN", "ABILITY_BRN___STUN", 10},
          {"ABILITIES_BRN", "ABILITY_BRN___STUN_FAST", 11},
          {"ABILITIES_BRN", "ABILITY_BRN___TASER", 4},
          {"ABILITIES_BRN", "ABILITY_BRN___THROW", 1},
          {"ABILITIES_BRN", "ABILITY_BRN___UNDEFINED", 0},
          {"ABILITIES_KRV", "ABILITY_KRV___AREA", 12},
          {"ABILITIES_KRV", "ABILITY_KRV___AREA_FAST", 13},
          {"ABILITIES_KRV", "ABILITY_KRV___AUTOCOUNTER", 7},
          {"ABILITIES_KRV", "ABILITY_KRV___COUNTER", 3},
          {"ABILITIES_KRV", "ABILITY_KRV___DAMAGE", 14},
          {"ABILITIES_KRV", "ABILITY_KRV___DAMAGE_FAST", 15},
          {"ABILITIES_KRV", "ABILITY_KRV___DODGE", 2},
          {"ABILITIES_KRV", "ABILITY_KRV___KNOCKDOWN", 8},
          {"ABILITIES_KRV", "ABILITY_KRV___KNOCKDOWN_FAST", 9},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_1", 16},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_10", 25},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_2", 17},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_3", 18},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_4", 19},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_5", 20},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_6", 21},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_7", 22},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_8", 23},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_9", 24},
          {"ABILITIES_KRV", "ABILITY_KRV___RAGE", 6},
          {"ABILITIES_KRV", "ABILITY_KRV___RUSH", 5},
          {"ABILITIES_KRV", "ABILITY_KRV___STOMP", 4},
          {"ABILITIES_KRV", "ABILITY_KRV___STUN", 10},
          {"ABILITIES_KRV", "ABILITY_KRV___STUN_FAST", 11},
          {"ABILITIES_KRV", "ABILITY_KRV___THROW", 1},
          {"ABILITIES_KRV", "ABILITY_KRV___UNDEFINED", 0},
          {"UNDERBOSS_DAMAGE_STATE", "UNDERBOSS_DAMAGE_STATE___FAST_REGEN", 1},
          {"UNDERBOSS_DAMAGE_STATE", "UNDERBOSS_DAMAGE_STATE___INVULNERABLE", 1},
          {"UNDERBOSS_DAMAGE_STATE", "UNDERBOSS_DAMAGE_STATE___NORMAL", 0},
          {"GAME_EVENTS", "GAME_EVENT___ACTIONLIST_SETTINGS_MENU_UPDATED", 614},
          {"GAME_EVENTS", "GAME_EVENT___AUDIO_SETTINGS_MENU_UPDATED", 611},
          {"GAME_EVENTS", "GAME_EVENT___BRIGHTNESS_CONTRAST_SETTINGS_MENU_UPDATED", 613},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_CAMERA_ACTIVATED", 400},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_DAMAGE_RECEIVED", 203},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_DEAD", 201},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_PLACEHOLDED_IN", 204},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_PLACEHOLDED_OUT", 205},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_SUBSYSTEMS_CREATED", 206},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_SUBSYSTEMS_DELETING", 207},
          {"GAME_EVENTS", "GAME_EVENT___CUTSCENE_DONE", 600},
          {"GAME_EVENTS", "GAME_EVENT___GAMEOVER", 102},
          {"GAME_EVENTS", "GAME_EVENT___GAME_SETTINGS_MENU_UPDATED", 610},
          {"GAME_EVENTS", "GAME_EVENT___LEVEL_END", 101},
          {"GAME_EVENTS", "GAME_EVENT___LEVEL_START", 100},
          {"GAME_EVENTS", "GAME_EVENT___MENU_CLOSED", 614},
          {"GAME_EVENTS", "GAME_EVENT___MENU_STARTED", 615},
          {"GAME_EVENTS", "GAME_EVENT___NONE", 0},
          {"GAME_EVENTS", "GAME_EVENT___PLAYER_CTRL_ACTIVATED", 300},
          {"GAME_EVENTS", "GAME_EVENT___PLAYER_CTRL_DEACTIVATED", 301},
          {"GAME_EVENTS", "GAME_EVENT___SCENE_ACTIVATED", 1},
          {"GAME_EVENTS", "GAME_EVENT___SCENE_DEACTIVATED", 3},
          {"GAME_EVENTS", "GAME_EVENT___SCENE_DEACTIVATING", 2},
          {"GAME_EVENTS", "GAME_EVENT___SCENE_RESTARTED", 4},
          {"GAME_EVENTS", "GAME_EVENT___SCENE_RESTORED_FROM_CP", 5},
          {"GAME_EVENTS", "GAME_EVENT___TRIGGER_THRESHOLD_EQUAL_TO_COUNTER", 502},
          {"GAME_EVENTS", "GAME_EVENT___TRIGGER_THRESHOLD_GREATER_THAN_COUNTER", 500},
          {"GAME_EVENTS", "GAME_EVENT___TRIGGER_THRESHOLD_LESS_THAN_COUNTER", 501},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_DEFEATED", 704},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_ESCAPE_PHASE1", 709},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_ESCAPE_PHASE2", 710},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_ESCAPE_PHASE3", 711},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_GOTO_PHASE1", 700},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_GOTO_PHASE2", 701},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_GOTO_PHASE3", 702},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_GOTO_PHASE4", 703},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_JUMPS", 705},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_JUMPS_2ND_TIME", 707},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_JUMPS_3RD_TIME", 708},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_JUMPS_FINAL_TIME", 706},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_PLATFORM_HIT", 712},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_PLATFORM_HIT2", 713},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_PLATFORM_HIT3", 714},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_PLATFORM_HIT4", 715},
          {"GAME_EVENTS", "GAME_EVENT___VIDEO_SETTINGS_MENU_UPDATED", 612},
          {"TRIGGER_CONDITION", "TRIGGER_CONDITION___ENTER", 0},
          {"TRIGGER_CONDITION", "TRIGGER_CONDITION___INSIDE", 2},
          {"TRIGGER_CONDITION", "TRIGGER_CONDITION___LEAVE", 1},
          {"TRIGGER_ACTIVATOR_TYPE", "TRIGGER_ACTIVATOR_TYPE___ANY_CHARACTER", 0},
          {"TRIGGER_ACTIVATOR_TYPE", "TRIGGER_ACTIVATOR_TYPE___BRANNOCK", 3},
          {"TRIGGER_ACTIVATOR_TYPE", "TRIGGER_ACTIVATOR_TYPE___KORVANE", 2},
          {"TRIGGER_ACTIVATOR_TYPE", "TRIGGER_ACTIVATOR_TYPE___PLAYER", 1},
          {"TRIGGER_ACTIVATOR_TYPE", "TRIGGER_ACTIVATOR_TYPE___SPECIFIC", 4},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___ALLY_FACTION", 2},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___ANY_CHARACTER", 5},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___BRANNOCK", 1},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___ENEMY_FACTION", 3},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___KORVANE", 0},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___PLAYER_CONTROLLED", 4},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___UNDERBOSS", 6},
          {"TRIGGER_CONDITION_TYPE", "TRIGGER_CONDITION_TYPE___ALL", 2},
          {"TRIGGER_CONDITION_TYPE", "TRIGGER_CONDITION_TYPE___ANY", 1},
          {"TRIGGER_CONDITION_TYPE", "TRIGGER_CONDITION_TYPE___SOME", 3},
          {"USE_TYPES", "USE_TYPE___CLIMB", 3},
          {"USE_TYPES", "USE_TYPE___GRAPPLING", 6},
          {"USE_TYPES", "USE_TYPE___GRAPPLING_DOWN", 12},
          {"USE_TYPES", "USE_TYPE___JUMP", 11},
          {"USE_TYPES", "USE_TYPE___JUMP_DOWN", 2},
          {"USE_TYPES", "USE_TYPE___LIFT", 8},
          {"USE_TYPES", "USE_TYPE___NONE", -1},
          {"USE_TYPES", "USE_TYPE___PICK_LOCK", 0},
          {"USE_TYPES", "USE_TYPE___PICK_UP", 7},
          {"USE_TYPES", "USE_TYPE___PULL", 4},
          {"USE_TYPES", "USE_TYPE___PULL_LEVER", 9},
          {"USE_TYPES", "USE_TYPE___PULL_SWITCH", 10},
          {"USE_TYPES", "USE_TYPE___SQUEEZE_UNDER", 1},
          {"USE_TYPES", "USE_TYPE___TURN_VALVE", 5},
          {"SCENE_ID", "SCENE_ID___CONSTRUCT_SITE", 5},
          {"SCENE_ID", "SCENE_ID___DEBUG_TOOL_CHECKER", 50},
          {"SCENE_ID", "SCENE_ID___DOCKS", 3},
          {"SCENE_ID", "SCENE_ID___GAME_ESSENTIALS", 20},
          {"SCENE_ID", "SCENE_ID___LEVEL_07", 7},
          {"SCENE_ID", "SCENE_ID___MAIN_MENU", 0},
          {"SCENE_ID", "SCENE_ID___NONE", -1},
          {"SCENE_ID", "SCENE_ID___PRISON", 1},
          {"SCENE_ID", "SCENE_ID___STREETS", 2},
          {"SCENE_ID", "SCENE_ID___STREETS_2", 6},
          {"SCENE_ID", "SCENE_ID___UNDERGROUND", 4},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___AFTER_DEFAULT_FRAME", 6},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___CAMERA", 2},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___CHARACTER", 1},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___DEFAULT_FRAME", 5},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___FIRST_SCRIPT_IN_FRAME", 0},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___INPUT", 3},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___LAST_SCRIPT_IN_FRAME", 99},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___POST_FRAME", 10},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___PRE_FRAME", 4},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_CENTER", 34},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_LOOK_AT_PARTNER", 35},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_LOOK_AT_WAYPOINT", 18},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_STICK_DOWN", 37},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_STICK_LEFT", 38},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_STICK_RIGHT", 39},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_STICK_UP", 36},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___DEBUG_MOVE_DOWN", 12},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___DEBUG_MOVE_SPRINT", 13},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___DEBUG_MOVE_UP", 11},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_ABILITIES", 7},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_BACK", 3},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_DOWN", 1},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_JOIN_COOP__PC_EDITOR_ONLY", 8},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_LEFT", 5},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_RIGHT", 6},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_SELECT", 2},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_START", 4},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_UP", 0},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MOVEMENT_STICK_DOWN", 31},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MOVEMENT_STICK_LEFT", 32},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MOVEMENT_STICK_RIGHT", 33},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MOVEMENT_STICK_UP", 30},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___NONE", -1},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_ATTACK_0", 21},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_ATTACK_1", 22},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_ATTACK_2", 23},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_COUNTER_ATTACK", 26},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_DEFEND", 28},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_SPECIAL_ATTACK_1", 25},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_SPECIAL_ATTACK_2", 27},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_TARGET", 20},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_USE", 24},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___SIZE", 40},
          {"LOGICAL_INPUT_STICKS", "LOGICAL_INPUT_STICK___CAMERA", 1},
          {"LOGICAL_INPUT_STICKS", "LOGICAL_INPUT_STICK___DEBUG_MOVE", 10},
          {"LOGICAL_INPUT_STICKS", "LOGICAL_INPUT_STICK___MOVEMENT", 0},
          {"LOGICAL_INPUT_STICKS", "LOGICAL_INPUT_STICK___NONE", -1},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___DETECTIVE", 4},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___EXTERMINATOR", 11},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___HERO", 1},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___PSYCHO", 0},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___RETALIATOR", 10},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___SHIELD", 8},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___STRONGARM", 9},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___TEAMWORK", 2},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___THIEF", 3},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___TURBO", 6},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___UNTOUCHABLE", 5},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___VIGILANTE", 7},
          {"GAMER_PICTURES", "GAMER_PICTURES___BRANNOCK", 2},
          {"GAMER_PICTURES", "GAMER_PICTURES___KORVANE", 1},
          {"EFFECTS", "EFFECT___ELECTRIC_ARMOR_CHARGE", 0},
          {"EFFECTS", "EFFECT___ELECTRIC_ARMOR_DISCHARGE", 1},
          {"EFFECTS", "EFFECT___ELECTRIC_ARMOR_FIZZLE", 3},
          {"EFFECTS", "EFFECT___ELECTRIC_ARMOR_STOP", 2},
          {"EFFECTS", "EFFECT___FIRE_BURST", 18},
          {"EFFECTS", "EFFECT___GRAP_GUN_FIRE", 4},
          {"EFFECTS", "EFFECT___GRAP_GUN_HIT", 6},
          {"EFFECTS", "EFFECT___GRAP_GUN_RELOAD", 5},
          {"EFFECTS", "EFFECT___GRAP_GUN_ROPE", 9},
          {"EFFECTS", "EFFECT___GRAP_GUN_WIND_IN", 7},
          {"EFFECTS", "EFFECT___NONE", -1},
          {"EFFECTS", "EFFECT___STUN_GRENADE", 8},
          {"EFFECTS", "EFFECT___UBER_RAGE_ACTIVE", 13},
          {"EFFECTS", "EFFECT___UBER_RAGE_DAMAGE_HIGH", 10},
          {"EFFECTS", "EFFECT___UBER_RAGE_DAMAGE_LOW", 11},
          {"EFFECTS", "EFFECT___UBER_RAGE_INITIALIZE", 12},
          {"EFFECTS", "EFFECT___UNDERBOSS_FIRE_RESIDUE", 17},
          {"EFFECTS", "EFFECT___UNDERBOSS_FLAMETHROWER", 14},
          {"EFFECTS", "EFFECT___UNDERBOSS_LAND_EFFECT", 15},
          {"EFFECTS", "EFFECT___UNDERBOSS_PILOT_LIGHT", 16},
          {"GAME_MODES", "GAME_MODE___BRANNOCK", 2},
          {"GAME_MODES", "GAME_MODE___COOP", 3},
          {"GAME_MODES", "GAME_MODE___KORVANE", 1},
          {"GAME_MODES", "GAME_MODE___MAINMENU", 4},
          {"GAME_MODES", "GAME_MODE___NONE", 0},
          {"SAVE_GAME_TYPE", "SAVE_GAME_TYPE___BRANNOCK", 1},
          {"SAVE_GAME_TYPE", "SAVE_GAME_TYPE___COOP_PLAYER1_IS_BRANNOCK", 3},
          {"SAVE_GAME_TYPE", "SAVE_GAME_TYPE___COOP_PLAYER1_IS_KORVANE", 2},
          {"SAVE_GAME_TYPE", "SAVE_GAME_TYPE___KORVANE", 0},
          {"MATERIAL_SHEETS", "MATERIAL_SHEET___BRANNOCK_BODY_DEFAULT", 1},
          {"MATERIAL_SHEETS", "MATERIAL_SHEET___BRANNOCK_BODY_ELECTRIC", 2},
          {"MATERIAL_SHEETS", "MATERIAL_SHEET___BRANNOCK_CAPE_DEFAULT", 3},
          {"MATERIAL_SHEETS", "MATERIAL_SHEET___BRANNOCK_CAPE_ELECTRIC", 4},
          {"BUILD_TYPES", "BUILD_TYPE___NORMAL", 1},
          {"BUILD_TYPES", "BUILD_TYPE___TOLVIK_DEMO", 4},
          {"BUILD_TYPES", "BUILD_TYPE___VS_PP5", 2},
      });
}
