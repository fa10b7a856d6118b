// The baked script root. It holds no logic beyond its sequence: every name,
// order and count below is the contract between the generated modules and
// the script runtime.
#include "game/libraries/scriptresource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/database/scriptdatabase.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/runtime/script.h"
#include "libs/toolbox/logsink.h"

namespace scriptresource_tables {

// The struct types in creation order: a type's fields name only basic
// types, engine struct types and struct types earlier in the list.
const char* const kStructTypeDeclarations[kScriptStructTypeCount] = {
    "SoundDefInstance(iSoundIdList:list(integer))",
    "AngleAxisStruct(nAngle:number,vAxis:vector)",
    "DataBaseLayer(sLevelEmum:string,iEnumMaxNumber:integer,sNodeType:string,sScriptName:string,tForceRescripting:truth,eLayerNodeList:list(Entity),eLayerNodeEnumValueList:list(integer))",
    "AnimLayerStruct(eAnimLayer:Entity,eBlendSourceList:list(Entity),eLayerBlend:Entity,eAnimSlotList:list(Entity))",
    "PageStruct(AnimLayerStructList:list(AnimLayerStruct),AnimLayerStructIndexList:list(integer),nWeight:number,nEaseInDuration:number,nPlayPos:number,nInvDuration:number,tSynchronized:truth,eState:Entity,vVelocity:vector,nAngularVelocity:number,tIsLooping:truth,nPlayedTime:number,nLastPlayPos:number,eBehaviorList:list(Entity),nBehaviorMuscleBlendInTimerList:list(number),nBehaviorDelayTimerList:list(number),tBehaviorRagdollTypeList:list(truth),nHeldBlendValueList:list(number))",
    "BankStruct(PageStructList:list(PageStruct),vVelocity:vector,nAngularVelocity:number,nLeaveTime:number,tAnimationDone:truth)",
    "RagdollMuscleStruct(qMuscleMotorOrientation:quaternion,nDefaultMuscleMotorPower:number,nExtraMuscleMotorPower:number,nMuscleBlendInTime:number)",
    "RagdollBoneStruct(iBoneType:integer,tKinematicBone:truth,sBoneName:string)",
    "AnimationEventStruct(eEvent:Entity,tAlreadyFired:truth,tDoExtraFire:truth)",
    "SpeakDefStruct(m_iSpeaker:integer,m_iSpeak:integer,m_nQuarantineTimeMin:number,m_nQuarantineTimeMax:number,m_nDelay:number,m_nRandomnessOfSpeak:number,m_iPriority:integer,m_tAllowMultipleEvents:truth,m_tIgnorePlayerSpeakEvents:truth,m_tIgnoreNonePlayerSpeakEvents:truth,m_eVoiceSpeakListList:list(list(Entity)),m_iVoiceSpeakGroupTypeListList:list(list(integer)))",
    "SpeakEventStruct(eventSpeakDefStruct:SpeakDefStruct,eSpeaker:Entity,eSpeakerTarget:Entity,nDelayTimer:number,nQuarantineValue:number,nQuarantineTimer:number,iSoundID:integer,tForceReply:truth,tTerminate:truth,eTerminateTo:Entity,tPauseEvent:truth,tChainSpeak:truth,iTypeOfSound:integer)",
    "EffectInstance(eEffectList:list(Entity),iEffectInstanceIdList:list(integer))",
    "CombatEffectEnum(iCombatEffectMappingList:list(integer),iSelfCharacterType:integer,iAttackedCharacterType:integer,iAttackType:integer)",
    "CombatEffectInfo(eNode:Entity,vPosition:vector,vDirection:vector)",
    "GFXNodeProperties(nBloomWeight:number,nBloomContrast:number,nBloomBrightness:number,nBrightness:number,nSaturation:number,nContrast:number,nTintPower:number,vTintColor:vector,nGamma:number,nFogBegin:number,nFogEnd:number,vFogColor:vector)",
    "TakeAHitStruct(nDamage:number,vHitImpulse:vector,eOwner:Entity,eWeapon:Entity,iDamageType:integer,iEffectDealerTypeID:integer,nPhysInfoT:number,vPhysInfoNormal:vector,ePhysInfoNode:Entity,ePhysInfoActor:Entity,vPhysInfoPoint:vector,ePhysInfoTexture:Entity,ePhysInfoActorB:Entity,vPhysInfoContactForce:vector)",
    "Transform(vPos:vector,qOrient:quaternion)",
    "ABILITY(iAbility:integer,eAbilityNodeList:list(Entity),eLogicButtonList:list(integer),iEffectTextSlotIndex:integer,iFoundIn:integer)",
    "ForceInfo(eActor:Entity,nForce:number,nDuration:number,vDirection:vector,tUsePoint:truth,vPoint:vector,nDelay:number)",
    "DynamicObjectInfo(contactInfo:PhysicsContactInfo,eActor:Entity,nLastImpactTime:number,nLastSoundTime:number,nLastRotationTime:number,nRotationVolume:number,iSoundSlotReference:integer,tActivateRollingSound:truth,nImpactForce:number,nImpactMass:number,vImpactPoint:vector,iSelfSoundType:integer,iColliderSoundType:integer,iSelfGFXType:integer,iColliderGFXType:integer,nCollisionTimeOut:number,vOldLinearVelocity:vector,vOldAngularVelocity:vector,vOldDeltaLinearVelocity:vector,vOldDeltaAngularVelocity:vector)",
    "CameraData(vWorldPos:vector,qWorldOrient:quaternion,nFov:number)",
    "CombatCutData(nTransitionTime:number,tLookAtAttackTarget:truth,iLookAtBoneID:integer,nLookAtHeightAboveGround:number,nDistanceToLookAt:number,nHeightAboveGround:number,nFov:number,nTimeMultiplier:number,tKeepPreviousPosition:truth,nShakeModifierTime:number,nShakeTimeFactor:number,nShakeSize:number,qWorldOrient:quaternion,vWorldPos:vector,eLookAtTarget:Entity)",
    "CameraCharacterState(iPriority:integer,nLookAtOffsetY:number,nLookAtOffsetX:number,nVerticalFOV:number,nDistance:number,nPitch:number,nYaw:number,nPitchMax:number,nPitchMin:number)",
    "CharacterState(eCharacterRef:Entity,vWorldPos:vector,vVelocity:vector,nMoveSpeed:number,nFaceHeading:number,nMoveHeading:number,nHealth:number)",
    "CharacterDamageStruct(eInflictor:Entity,iDamagePos:integer,nDamage:number,nStunDuration:number,vPushBackSpeed:vector,nPushBackTime:number,vImpactWorldDir:vector,vImpactWorldPos:vector,iUniqueAttackId:integer,tRageDamage:truth,tIgnoreWeapon:truth)",
    "CharacterRagdollBoneInfoStruct(AnimRagdollBoneInfoStruct:RagdollBoneStruct,iCollisionSoundGroup:integer,nLastImpactTime:number,nLastSoundTime:number)",
    "ComboItemStruct(iComboItem:integer,iEnemyStatusFlags:integer)",
    "EnemyStruct(eCharacterRoot:Entity,iFaction:integer,nLastSeen:number,vPosition:vector,tSeesMe:truth,iTacticalInfo:integer)",
    "ForcedStateData(iForcedState:integer,nForcedStateStopTime:number,iForcedStateStopCriteriaBitMask:integer)",
    "LightSettings(nBrightness:number,vColor:vector)",
    "OverrideSheetStruct(iRenderInstance:integer,eOriginalSheet:Entity,eSheet:Entity)",
    "OverrideModelStruct(eBaseModel:Entity,nTime:number,tRemove:truth,eOverrideDef:Entity,OverrideSheetStructList:list(OverrideSheetStruct))",
    "SoundInstance(iEffectId:integer,vPos:vector,ePivotNode:Entity,eEffectSound:Entity,nCountDown:number,iSoundId:integer)",
    "GFXnodeDefaultMenuValues(iDebugBrightness:integer,iDebugContrast:integer,iDebugSaturation:integer,iDebugTintPower:integer,iDebugBloomWeight:integer,iDebugBloomContrast:integer,iDebugBloomBrightness:integer,iDebugGamma:integer,iDebugAmbientBrightness:integer)",
    "AudioSettingsSoundStruct(iPlaying:integer,nFactor:number,eSlot:Entity,eGroup:Entity)",
    "SaveNode(eSaveNode:Entity,sFileName:string,sDisplayName:string,eDisplayNameTextSlot:Entity,iDisplayNameTextSlotIndex:integer)",
    "CheckSpeak(eCharDef:Entity,eSpeakDef:Entity,eVoiceDef:Entity,eSoundDef:Entity)",
    "DbIndex(iFaction:integer,iIndex:integer)",
    "AttackInfo(eAttacker:Entity,eBehavior:Entity,nAnimationStartTime:number,nGrantedRequestStartTime:number,tIsNormalAttack:truth)",
    "AiInfo(eCharacterRoot:Entity,isAttacking:DbIndex,nActivityTimer:number,nTargetLockTimer:number,nForceTargetLockTimer:number,currentAttacks:list(AttackInfo),waitingToAttack:list(AttackInfo),isAttackedBy:list(DbIndex),nAttackCoolDownTimeStamp:number)",
    "OverrideSheetStruct2(iPivot:integer,iLod:integer,iMesh:integer,eOriginalSheet:Entity,eSheet:Entity)",
    "OverrideModelStruct2(eBaseModel:Entity,nTime:number,tRemove:truth,eOverrideDef:Entity,OverrideSheetStructList:list(OverrideSheetStruct2))",
    "SimData(nAngle:number,nSpeed:number)",
    "LookAtData(ePivotNode:Entity,vPos:vector,nEndTime:number)",
    "AngleLength(nTargetAngle:number,nTargetLength:number,nPlayPos:number)",
    "DeadEnemiesStruct(eCharacterRoot:Entity,tHasBeenDeactivated:truth)",
    "JointInfo(sJointName:string,iOptimalIntegrationRate:integer,nSwing1Limits:quaternion,nSwing2Limits:quaternion,nLowTwistLimits:quaternion,nHighTwistLimits:quaternion,nSwing1Rotation:number)",
    "BoneInfo(sBoneName:string,nBoneMass:number,tMassAdded:truth)",
    "TestStruct(vPos:vector,qOrient:quaternion,nLife:number,sName:string)",
    "SoundCtrlStruct(eSoundCtrl:Entity,tLocked:truth)",
    "TrackStruct(eSoundCtrl:Entity,tPlaying:truth)",
    "Damagecapsule(eCapsule:Entity,vDirection:vector,nTime:number)",
    "estStruct(vPos:vector,qOrient:quaternion,nLife:number,lList:list(number),sName:string)",
    "SpriteColorStruct(vColor:vector,nAlpha:number)",
    "ChunkStruct(eSprite:Entity,nTime:number,Color0:SpriteColorStruct,Color1:SpriteColorStruct,nTotalTime:number,nValue:number,tCleared:truth,vPos:vector,vSpeed:vector,nAngle:number,nAngularSpeed:number,vSize0:vector,vSize1:vector)",
    "CueChange(id:integer,volume:number,fade_time:number)",
    "CuedStaticSlot(id:integer,slot:Entity)",
    "CuedGroup(id:integer,volume:number,fade_time:number,group:Entity)",
    "AnimationItemStruct(eItemRootEntity:Entity,eDisplayItem:Entity,iItemStatus:integer,vScreenPos:vector)",
    "SelectorValue(iId:integer,iTextSlotIndex:integer,sValue:string)",
    "PendingActionStruct(eAction:Entity,eActivator:Entity,nDurationLeft:number)",
    "CameraModeProperties(nWantedHeight:number,nWantedLookatHeight:number,nMinimumFloorLift:number,nDefaultFov:number,nMaxDist:number,nMinDist:number,nCollisionMinDist:number,nLookatSluggishFactor:number,nCatchUpSluggishFactor:number,nGetAwaySluggishFactor:number,nCollisionClipInFactor:number,nBlendToMinDistFactor:number,nBlendFromMinDistFactor:number,nFovBlendInTime:number,nFovBlendOutTime:number,nPredictingTurnMaxRate:number,nPredictingTurnModification:number,nRotateSpeed:number,nTiltSpeed:number,nRotateAccelSluggishFactor:number,nRotateDecelSluggishFactor:number,nTiltAccelSluggishFactor:number,nTiltDecelSluggishFactor:number,nInitialBlendInTime:number,nAvoidCharacterScanLength:number,nAvoidCharacterScanWidth:number,nAvoidCharacterFloorLiftScale:number)",
    "CatchUpData(nAccTime:number,nFactor:number,tAllowed:truth)",
    "DecelerationData(nDuration:number,nTimeLeft:number,nStartSpeed:number)",
    "AccelerationData(nDuration:number,nTimeLeft:number,nTargetSpeed:number)",
    "MicroPage(eState:Entity,eCharacter:Entity,eLayer:Entity,eBlendSource:Entity,nPlayPos:number,nPlayTime:number,vLinearMoved:vector,nAngularMoved:number,ePlayPosEventList:list(Entity),ePlayTimeEventList:list(Entity),eEnterStateEventList:list(Entity),eLeaveStateEventList:list(Entity))",
    "PreviewCharacter(eTitleText:Entity,eCharacter:Entity,eTimeRuler:Entity,eTimeSlider:Entity,eTimeText:Entity,eFloor:Entity,vVirtualPos:vector,nVirtualHeading:number)",
    "CameraRecoilStruct(nMaxTiltTime:number,nMaxTiltAngle:number,nMaxFovTime:number,nFovFactor:number,nCurrentTime:number)",
    "SinusShakeStruct(nTime:number,nModifierTime:number,vDirection:vector,nTimeFactor:number)",
};

// The data types the generated code refers to, in order of resolution.
const char* const kDataTypeHandleNames[kDataTypeHandleCount] = {
    "list(list(entity))",
    "list(entity)",
    "angleaxisstruct",
    "list(vector)",
    "list(number)",
    "list(list(vector))",
    "list(quaternion)",
    "list(list(quaternion))",
    "list(integer)",
    "databaselayer",
    "list(truth)",
    "list(list(integer))",
    "list(gamecontrollerinfo)",
    "list(pagestruct)",
    "list(bankstruct)",
    "bankstruct",
    "speakdefstruct",
    "physicscasthitinfo",
    "gfxnodeproperties",
    "physicscontactinfo",
    "takeahitstruct",
    "list(list(ability))",
    "list(ability)",
    "ability",
    "list(comboitemstruct)",
    "comboitemstruct",
    "list(physicscasthitinfo)",
    "list(enemystruct)",
    "forcedstatedata",
    "characterdamagestruct",
    "list(propertyinstance)",
    "list(string)",
    "list(overridemodelstruct)",
    "overridemodelstruct",
    "list(overridesheetstruct)",
    "overridesheetstruct",
    "effectinstance",
    "list(soundinstance)",
    "soundinstance",
    "list(dynamicobjectinfo)",
    "dynamicobjectinfo",
    "audiosettingssoundstruct",
    "list(list(list(list(integer))))",
    "list(list(list(integer)))",
    "list(list(truth))",
    "list(savenode)",
    "savenode",
    "list(checkspeak)",
    "checkspeak",
    "cameradata",
    "combatcutdata",
    "cameracharacterstate",
    "list(aiagentinfo)",
    "aiagentinfo",
    "list(list(aiinfo))",
    "list(aiinfo)",
    "aiinfo",
    "list(attackinfo)",
    "list(dbindex)",
    "dbindex",
    "attackinfo",
    "enemystruct",
    "overridemodelstruct2",
    "list(overridesheetstruct2)",
    "list(overridemodelstruct2)",
    "overridesheetstruct2",
    "list(characterragdollboneinfostruct)",
    "list(physicscontactinfo)",
    "list(ragdollbonestruct)",
    "characterragdollboneinfostruct",
    "ragdollbonestruct",
    "simdata",
    "propertyinstance",
    "list(anglelength)",
    "anglelength",
    "list(deadenemiesstruct)",
    "deadenemiesstruct",
    "list(boneinfo)",
    "boneinfo",
    "list(jointinfo)",
    "jointinfo",
    "teststruct",
    "list(saveinfo)",
    "aipathobjectinfo",
    "speakeventstruct",
    "list(speakeventstruct)",
    "soundctrlstruct",
    "list(soundctrlstruct)",
    "sounddefinstance",
    "list(forceinfo)",
    "forceinfo",
    "list(damagecapsule)",
    "damagecapsule",
    "eststruct",
    "list(ragdollmusclestruct)",
    "ragdollmusclestruct",
    "list(animlayerstruct)",
    "list(list(animationeventstruct))",
    "list(animationeventstruct)",
    "animlayerstruct",
    "animationeventstruct",
    "pagestruct",
    "chunkstruct",
    "spritecolorstruct",
    "list(chunkstruct)",
    "list(cuechange)",
    "cuechange",
    "list(cuedstaticslot)",
    "cuedstaticslot",
    "list(cuedgroup)",
    "cuedgroup",
    "list(cuepointinfo)",
    "cuepointinfo",
    "list(animationitemstruct)",
    "animationitemstruct",
    "list(selectorvalue)",
    "selectorvalue",
    "pendingactionstruct",
    "list(pendingactionstruct)",
    "list(cameramodeproperties)",
    "cameramodeproperties",
    "decelerationdata",
    "accelerationdata",
    "catchupdata",
    "previewcharacter",
    "micropage",
    "camerarecoilstruct",
    "list(camerarecoilstruct)",
    "sinusshakestruct",
    "list(sinusshakestruct)",
};

// The library entity table: the entity type of each library, by index.
const char* const kLibraryEntityNames[kLibraryModuleCount] = {
    "ScriptUpdateLib(Node)", "SoundLib(Node)",   "PublicLib(Node)",       "ProjectAnimationLib(Node)",
    "MathLib(Node)",         "GameEventLib(Node)", "CullingLib(Node)",    "DatabaseLib(Node)",
    "FXLightningEffectsLib(Node)", "AnimationLogLib(Node)", "DebugLib(Node)", "ListLib(Node)",
    "StringLib(Node)",       "SceneCtrlLib(Node)", "InputLib(Node)",      "SessionLogLib(Node)",
    "PlayerLib(Node)",       "GameStateLib(Node)", "MenuLib(Node)",       "WeaponLib(Node)",
    "AnimationLib(Node)",    "SpeakLib(Node)",   "EffectsLib(Node)",      "ProjectLib(Node)",
    "WorldLib(Node)",        "CameraLib(Node)",  "characterlib(Node)",    "AILib(Node)",
    "UnderbossLib(Node)",
};

// The modules written in this tree; an index without one registers nothing.
struct WrittenModule {
  // The module's place in the baked numbering. It is the index RegisterModuleAt() searches for,
  // and the same number selects the module's slot in g_scriptHandles and g_registrationOverrides,
  // so it must lie from 0 to kBakedModuleCount - 1 to be reached by RegisterBakedModules().
  int index;
  // Receives the index it was found under, so the function need not hold its own number. The row
  // {2, &RegisterPublicLibScript} leads to the call RegisterPublicLibScript(2).
  Script* (*registration)(int moduleIndex);
};
// The rows need not be sorted, because RegisterModuleAt() searches by index: 280 stands near the
// top, yet that module is registered after 279. An index should appear once, since the search
// stops at the first match and a second row would have no effect. Indices 0 to 28 are the
// libraries and agree with the positions in kLibraryEntityNames, for example 2 for PublicLib and
// 28 for UnderbossLib; moving a library means changing both tables.
const WrittenModule kWrittenModules[] = {
    {0, &RegisterScriptUpdateLibScript},
    {1, &RegisterSoundLibScript},
    {2, &RegisterPublicLibScript},
    {3, &RegisterProjectAnimationLibScript},
    {4, &RegisterMathLibScript},
    {5, &RegisterGameEventLibScript},
    {6, &RegisterCullingLibScript},
    {7, &RegisterDatabaseLibScript},
    {9, &RegisterAnimationLogLibScript},
    {54, &RegisterDebugScriptShortcutsScript},
    {280, &RegisterBuildSelectorScript},
    {212, &RegisterTempFolderScript},
    {213, &RegisterTempRedirectScript},
    {10, &RegisterDebugLibScript},
    {34, &RegisterDebugScreenSpaceScript},
    {51, &RegisterDebugScrollGraphScript},
    {157, &RegisterAIDebugScript},
    {155, &RegisterAIDebugOrchestratorScript},
    {154, &RegisterAIDebugOrchestratorInstanceScript},
    {156, &RegisterAIDebugMarkerScript},
    {36, &RegisterCharacterDebugScript},
    {31, &RegisterDebugCameraToolScript},
    {182, &RegisterLocalCastrayCamgunScript},
    {103, &RegisterInputMapperDebugScript},
    {300, &RegisterAnimationTestbedSpeederFollowerScript},
    {250, &RegisterWayfindtest01Script},
    {246, &RegisterSimpleWorldScript},
    {247, &RegisterState1Script},
    {248, &RegisterState2Script},
    {8, &RegisterFXLightningEffectsLibScript},
    {11, &RegisterListLibScript},
    {12, &RegisterStringLibScript},
    {13, &RegisterSceneCtrlLibScript},
    {14, &RegisterInputLibScript},
    {15, &RegisterSessionLogLibScript},
    {16, &RegisterPlayerLibScript},
    {17, &RegisterGameStateLibScript},
    {18, &RegisterMenuLibScript},
    {20, &RegisterAnimationLibScript},
    {21, &RegisterSpeakLibScript},
    {22, &RegisterEffectsLibScript},
    {23, &RegisterProjectLibScript},
    {24, &RegisterWorldLibScript},
    {25, &RegisterCameraLibScript},
    {26, &RegisterCharacterLibScript},
    {27, &RegisterAILibScript},
    {29, &RegisterFxRotateBaseScript},
    {30, &RegisterGfxBlenderScript},
    {32, &RegisterFXLightningEffectsInterfaceScript},
    {33, &RegisterLightFlickerScript},
    {35, &RegisterFXParticleSysRainScript},
    {37, &RegisterGameEventCtrlScript},
    {38, &RegisterGameAreaScript},
    {39, &RegisterTextureEffectsScript},
    {41, &RegisterNightVisionScript},
    {42, &RegisterModelEffectsScript},
    {43, &RegisterLightViewportSelectorScript},
    {44, &RegisterLightFlashScript},
    {45, &RegisterDelayedEmitterActivatorScript},
    {111, &RegisterAnimationStopmodeVGScript},
    {225, &RegisterFireResidualEffectScript},
    {229, &RegisterTriggerStopmodeVGScript},
    {255, &RegisterTriggerFireBarrelEffectScript},
    {221, &RegisterTriggerUniqueEffectScript},
    {46, &RegisterSoundPackageCtrlScript},
    {47, &RegisterSoundEffectTypeScript},
    {48, &RegisterGFXParticleEffectTypeScript},
    {49, &RegisterGFXPackageCtrlScript},
    {50, &RegisterGFXEffectTypeScript},
    {52, &RegisterGFXDecalEffectTypeScript},
    {53, &RegisterCollisionEffectCtrlScript},
    {55, &RegisterFXLightingScript},
    {56, &RegisterFxHighlightDefScript},
    {57, &RegisterFxHighlightCtrlScript},
    {58, &RegisterFXGfxEffectCtrlScript},
    {59, &RegisterEffectBaseScript},
    {60, &RegisterEffectCtrlScript},
    {61, &RegisterDynamicObjectsEffectCtrlScript},
    {62, &RegisterDynamicObjectCollectionScript},
    {73, &RegisterPlatformSpecificScript},
    {74, &RegisterAchievementCtrlScript},
    {81, &RegisterMultiskinCharacterScript},
    {82, &RegisterOverrideGameModeScript},
    {84, &RegisterSaveDeviceX360CtrlScript},
    {85, &RegisterSettingsStateScript},
    {86, &RegisterSignedInUserChangeX360CtrlScript},
    {88, &RegisterGamePadScript},
    {90, &RegisterGameStateCtrlScript},
    {92, &RegisterPlatformCtrlScript},
    {93, &RegisterPlatformStartupCtrlScript},
    {94, &RegisterInputMouseMapScript},
    {95, &RegisterInputSetModeScript},
    {96, &RegisterInputStickMapScript},
    {98, &RegisterMaterialSheetScript},
    {99, &RegisterInputButtonMapScript},
    {100, &RegisterInputCtrlScript},
    {101, &RegisterInputGamepadMapScript},
    {102, &RegisterInputKeyboardMapScript},
    {104, &RegisterCameraBaseScript},
    {105, &RegisterCameraModifierBaseScript},
    {106, &RegisterCameraDataCollectorScript},
    {107, &RegisterCameraCtrlScript},
    {108, &RegisterCameraCharacterTransitionScript},
    {109, &RegisterCameraCharacterCombatManipulatorScript},
    {110, &RegisterCameraAttachPointScript},
    {112, &RegisterAnimationLogScript},
    {113, &RegisterCharacterCameraAIScript},
    {114, &RegisterCharacterComboDatabaseScript},
    {115, &RegisterCharacterComboAttackScript},
    {116, &RegisterCharacterAIComboManagerScript},
    {117, &RegisterCharacterAIBrainScript},
    {120, &RegisterCharacterCameraStateManagerScript},
    {121, &RegisterCharacterCameraDefScript},
    {122, &RegisterCharacterCameraDBItemScript},
    {118, &RegisterMasterCameraCtrlScript},
    {119, &RegisterCutsceneCameraCtrlScript},
    {123, &RegisterOnOffEnemiesScript},
    {124, &RegisterGroupManagerScript},
    {125, &RegisterCombatOrchestratorParametersScript},
    {126, &RegisterCombatOrchestratorScript},
    {127, &RegisterBehaviorHandlerScript},
    {128, &RegisterBehaviorFollowPartnerScript},
    {129, &RegisterAiDefScript},
    {130, &RegisterGlobalAiParametersScript},
    {132, &RegisterPerceptionScript},
    {133, &RegisterAnimationBranchTransitionVGScript},
    {134, &RegisterWaypointControllerScript},
    {135, &RegisterWaypointScript},
    {136, &RegisterBehaviorScript},
    {141, &RegisterVisionBlockerScript},
    {142, &RegisterCharacterComboDefScript},
    {143, &RegisterCullingCtrlScript},
    {144, &RegisterCullingBoxScript},
    {145, &RegisterCollisionBaseScript},
    {146, &RegisterClothPrototypeScript},
    {147, &RegisterClothWindPrototypeScript},
    {148, &RegisterCloneSheetPrototypeScript},
    {149, &RegisterCharacterVisualFragmentScript},
    {150, &RegisterCharacterVisualDefScript},
    {151, &RegisterCharacterVisualScript},
    {152, &RegisterCullingGroupScript},
    {153, &RegisterCameraToolScript},
    {158, &RegisterSequenceTrigScript},
    {160, &RegisterCullingVisibilityGroupScript},
    {161, &RegisterCullingTesterScript},
    {162, &RegisterCharacterModelCollectionScript},
    {163, &RegisterCharacterLodCtrlScript},
    {164, &RegisterCharacterHeadModelScript},
    {165, &RegisterCharacterHeadCtrlScript},
    {166, &RegisterCharacterGroupScript},
    {167, &RegisterCharacterEffectDefScript},
    {168, &RegisterCharacterDefScript},
    {169, &RegisterCharacterComboStringScript},
    {170, &RegisterCharacterComboItemScript},
    {171, &RegisterCharacterPhysicsScript},
    {172, &RegisterCharacterSweepAttackScript},
    {173, &RegisterCharacterSpecialDefScript},
    {174, &RegisterCharacterSpawnerScript},
    {175, &RegisterCharacterSoundDefScript},
    {177, &RegisterCharacterRootLogicScript},
    {178, &RegisterCharacterRootFragmentScript},
    {179, &RegisterCharacterRootScript},
    {176, &RegisterCharacterSimpleScript},
    {180, &RegisterCharacterRagdollSetupScript},
    {181, &RegisterDynamicGetupLogicScript},
    {184, &RegisterRagdollBlendBugScript},
    {185, &RegisterRagdollTestScript},
    {183, &RegisterPhysicsTimepassedScript},
    {186, &RegisterCharacterExpandVolumeScript},
    {187, &RegisterCharacterRagdollPerformanceScript},
    {188, &RegisterCharPhysicsScript},
    {189, &RegisterDamageBoxScript},
    {190, &RegisterDualAnimationPhysicsScript},
    {191, &RegisterWayfindCharacterScript},
    {192, &RegisterEntityRefPropertyScript},
    {193, &RegisterStartSequencerScript},
    {194, &RegisterSimpleCameraScript},
    {195, &RegisterSimpleLobbyScript},
    {196, &RegisterSubscribetocollisionScript},
    {197, &RegisterAutocamScript},
    {199, &RegisterAutocam3Script},
    {200, &RegisterDoorPathObjectScript},
    {206, &RegisterMusicTriggerScript},
    {201, &RegisterSoundGrpScript},
    {207, &RegisterSoundAudioSettingsRefScript},
    {208, &RegisterSoundCtrlScript},
    {209, &RegisterSoundDefScript},
    {202, &RegisterSpeakBuilderScript},
    {203, &RegisterSpeakCtrlScript},
    {204, &RegisterSpeakDefinitionScript},
    {205, &RegisterSpeakDefinitionUpdateScript},
    {210, &RegisterSoundEnvironmentScript},
    {211, &RegisterStreamBlockTriggerOneShotScript},
    {214, &RegisterChainHookupScript},
    {216, &RegisterSpeakVoiceDefinitionScript},
    {218, &RegisterStreamBlockScript},
    {219, &RegisterStreamBlockManagerScript},
    {220, &RegisterStreamBlockTriggerScript},
    {222, &RegisterTriggerCharacterScript},
    {223, &RegisterTriggerUseFragmentScript},
    {232, &RegisterAIWorldScript},
    {233, &RegisterDynamicObjectsCtrlScript},
    {215, &RegisterCharacterControlScript},
    {226, &RegisterTriggerKillScript},
    {227, &RegisterTriggerOscillateBoxScript},
    {228, &RegisterTriggerSendEnableDisableScript},
    {230, &RegisterTriggerThresholdScript},
    {234, &RegisterPhysicsSimulationScript},
    {235, &RegisterAutocam2Script},
    {241, &RegisterStaticPathObjScript},
    {249, &RegisterSoundTestPlayScript},
    {242, &RegisterTriggerStaticPathObjScript},
    {251, &RegisterTriggerConditionBaseScript},
    {252, &RegisterTriggerConditionTrueScript},
    {253, &RegisterTriggerConditionVisibilityScript},
    {254, &RegisterTriggerCounterScriptScript},
    {259, &RegisterTriggerActionBaseScript},
    {260, &RegisterTriggerConditionGameEventScript},
    {264, &RegisterSearchLightScript},
    {265, &RegisterScriptUpdateCtrlScript},
    {266, &RegisterScreenFadeCtrlScript},
    {267, &RegisterViewportRenderHandlerScript},
    {268, &RegisterViewportNodeManagerScript},
    {67, &RegisterMenuWidgetBaseScript},
    {273, &RegisterAnimationPanelScript},
    {330, &RegisterMenuWidgetButtonScript},
    {337, &RegisterMenuWidgetSelectorScript},
    {332, &RegisterMenuWidgetButtonMapScript},
    {80, &RegisterWarningWindowCtrlScript},
    {78, &RegisterMenuWindowScript},
    {71, &RegisterMenuCtrlScript},
    {63, &RegisterMenuMouseInputScript},
    {64, &RegisterMenuNavigationToolBarCtrlScript},
    {66, &RegisterMenuSoundInitScript},
    {70, &RegisterMenuButtonPulsateScript},
    {69, &RegisterMenuBackgroundScript},
    {83, &RegisterMenu3DSpriteScript},
    {282, &RegisterSpriteBarScript},
    {198, &RegisterHudBarScript},
    {292, &RegisterPlayerTutotialHUDScript},
    {295, &RegisterSaveHUDScript},
    {301, &RegisterPlayerHUDScript},
    {75, &RegisterComboBuildupHudScript},
    {76, &RegisterComboButtonHudScript},
    {77, &RegisterComboTextShakerScript},
    {79, &RegisterSpriteWobblerScript},
    {244, &RegisterTextBoxContentSizerScript},
    {245, &RegisterTextBoxTextShrinkerScript},
    {40, &RegisterSpriteStrecherScript},
    {243, &RegisterTestActualBoxSizeScript},
    {217, &RegisterSpriteUVRotateScript},
    {269, &RegisterPlayerManagerScript},
    {270, &RegisterAnimationStateGroupScript},
    {271, &RegisterAnimationStateScript},
    {261, &RegisterAnimationBlendScript},
    {272, &RegisterAnimationSlotScript},
    {262, &RegisterBehaviorAnimationScript},
    {274, &RegisterAnimationEventScript},
    {275, &RegisterAnimationDataScript},
    {276, &RegisterAnimationCtrlScript},
    {277, &RegisterAnimationCriteriaScript},
    {278, &RegisterAnimationClassScript},
    {279, &RegisterGameModeSelectorScript},
    {281, &RegisterSaveFragmentScript},
    {283, &RegisterRotatePivotNodeScript},
    {285, &RegisterPlaySequenceScript},
    {287, &RegisterVibrationMotorCtrlScript},
    {288, &RegisterPlayerTutorialFragmentScript},
    {289, &RegisterSceneSettingsScript},
    {290, &RegisterSceneScopeScript},
    {291, &RegisterPlayerTutorialTriggerScript},
    {293, &RegisterMasterSceneCtrlScript},
    {89, &RegisterCheckpointStateScript},
    {91, &RegisterLevelProgressStateScript},
    {284, &RegisterSubtitleHUDScript},
    {286, &RegisterSubtitleSlotRegisterScript},
    {296, &RegisterLevelSceneCtrlScript},
    {159, &RegisterMoviePlayerCtrlScript},
    {72, &RegisterMenuIngameCtrlScript},
    {294, &RegisterMainMenuSceneCtrlScript},
    {131, &RegisterMenuAbilityCtrlScript},
    {65, &RegisterMenuSettingsCtrlScript},
    {297, &RegisterMusicOneOffSlotScript},
    {298, &RegisterMusicIntensityDefinitionScript},
    {299, &RegisterMusicIntensityCtrlScript},
    {302, &RegisterMusicIntensityContainerScript},
    {303, &RegisterMusicIndicatatorScript},
    {304, &RegisterMusicPlayerScript},
    {305, &RegisterMusicTrackCtrlScript},
    {306, &RegisterMusicTestTriggerBoxScript},
    {307, &RegisterMusicStreamSlotScript},
    {308, &RegisterMusicStaticSlotScript},
    {309, &RegisterPlayerCameraCtrlDefScript},
    {310, &RegisterMusicSetupScript},
    {311, &RegisterPlayerCtrlScript},
    {312, &RegisterPlayerLookatTriggerScript},
    {313, &RegisterAnimationVisualisationMouseInputScript},
    {314, &RegisterLoudSpeakerScript},
    {315, &RegisterAmbienceGroupScript},
    {316, &RegisterAnimationPlayPosSequencerScript},
    {317, &RegisterAnimationVisualizationItemScript},
    {318, &RegisterAnimationPlayPosReverseScript},
    {319, &RegisterCharacterSpeakDefinitionUpdateScript},
    {320, &RegisterMusicGroupCtrlScript},
    {321, &RegisterMasterMusicCtrlScript},
    {322, &RegisterAnimationTransitionScript},
    {323, &RegisterAnimationVisualisationCtrlScript},
    {327, &RegisterPlayerCtrlBehaviorScript},
    {326, &RegisterReturnToCombatZoneScript},
    {328, &RegisterBehaviorAttackScript},
    {329, &RegisterUseBehaviorScript},
    {331, &RegisterTriggerUseScript},
    {335, &RegisterPartnerDefScript},
    {338, &RegisterHangBackScript},
    {339, &RegisterLeaderEnemyScript},
    {340, &RegisterBehaviorIdleScript},
    {341, &RegisterSecondaryAttackerEnemyScript},
    {342, &RegisterFollowPivotBehaviorScript},
    {343, &RegisterBehaviorFollowPivotScript},
    {344, &RegisterAttackEnemyScript},
    {345, &RegisterChaseEnemyScript},
    {346, &RegisterCircleTargetEnemy02Script},
    {347, &RegisterEnemyScript},
    {348, &RegisterBehaviorChaseScript},
    {349, &RegisterCombatPartnerScript},
    {350, &RegisterCrowdControlPartnerScript},
    {351, &RegisterFollowPartnerScript},
    {352, &RegisterPartnerScript},
    {353, &RegisterBehaviorStepAsideScript},
    {354, &RegisterBehaviorBrainlessAutotargetScript},
    {355, &RegisterBehaviorMovementTestScript},
    {356, &RegisterAttackKillTargetPartnerScript},
    {357, &RegisterCombatHelpPartnerScript},
    {359, &RegisterTriggerActionParticleScript},
    {368, &RegisterTriggerActionSoundScript},
    {360, &RegisterTriggerActionGeneralScript},
    {361, &RegisterTriggerActionGameModeScript},
    {362, &RegisterTriggerActionGameEventScript},
    {363, &RegisterTriggerActionDelayScript},
    {364, &RegisterTriggerConditionLogicalScript},
    {365, &RegisterCharacterCameraScript},
    {366, &RegisterTriggerConditionGameModeScript},
    {367, &RegisterTriggerConditionCollisionScript},
    {369, &RegisterTriggerActionCheckpointScript},
    {370, &RegisterFXLightningEffectsBaseScript},
    {371, &RegisterEffectSpeakScript},
    {372, &RegisterEffectSoundScript},
    {373, &RegisterEffectParticleScript},
    {374, &RegisterTriggerConditionToggleScript},
    {375, &RegisterTriggerActionCharacterScript},
    {376, &RegisterTriggerActionCameraScript},
    {377, &RegisterFxRotateSpriteScript},
    {378, &RegisterFxRotateModelScript},
    {379, &RegisterFxRotateMockupboxScript},
    {380, &RegisterAnimationEventVGScript},
    {381, &RegisterAnimationPanelVGScript},
    {382, &RegisterAnimationSlotVGScript},
    {383, &RegisterAnimationStateGroupVGScript},
    {384, &RegisterAnimationStateVGScript},
    {385, &RegisterAnimationBlendVGScript},
    {386, &RegisterAnimationClassVGScript},
    {387, &RegisterAnimationCriteriaVGScript},
    {388, &RegisterAnimationCtrlVGScript},
    {389, &RegisterAnimationDataVGScript},
    {390, &RegisterAnimationTransitionVGScript},
    {392, &RegisterAnimationVisualisationCtrlVGScript},
    {263, &RegisterSessionLogCtrlScript},
    {97, &RegisterLocalizationToolScript},
    {393, &RegisterEnemyDefScript},
    {391, &RegisterCameraCombatSpecialCutsScript},
    {394, &RegisterCameraModifierHealthEffectScript},
    {395, &RegisterCameraModifierRecoilScript},
    {396, &RegisterCameraModifierSinusShakeScript},
    {397, &RegisterCameraCinematicScript},
    {398, &RegisterCameraCharacterSetPosScript},
    {400, &RegisterCameraCinematicToCharacterScript},
    {399, &RegisterBehaviorAnimationVGScript},
    {19, &RegisterWeaponLibScript},
    {231, &RegisterWeaponBaseScript},
    {87, &RegisterInflatorScript},
    {236, &RegisterFireVolumeScript},
    {237, &RegisterFireVolumeBoxScript},
    {238, &RegisterFireVolumeFlamethrowerScript},
    {68, &RegisterFireVolumeGeneralScript},
    {257, &RegisterLockpickCtrlScript},
    {258, &RegisterLockPickShakerScript},
    {240, &RegisterGrapplingGunScript},
    {239, &RegisterFlameThrowerScript},
    {224, &RegisterElectricArmorScript},
    {401, &RegisterFXLightningShowMockupBoxScript},
    {402, &RegisterFXLightningBlendToGFXScript},
    {403, &RegisterFXLightningShowSpriteScript},
    {404, &RegisterFXLightningShowLightScript},
    {405, &RegisterFXLightningPlaySoundScript},
    {406, &RegisterFXLightningLightUpSkyScript},
    {28, &RegisterUnderbossLibScript},
    {358, &RegisterUnderbossDefScript},
    {325, &RegisterUnderbossScript},
    {334, &RegisterUnderbossMovementScript},
    {140, &RegisterUnderbossMinionsRagdollAdminScript},
    {324, &RegisterUnderbossCombatScript},
    {336, &RegisterUnderbossFleeScript},
    {333, &RegisterUnderbossPhase1Script},
    {137, &RegisterUnderbossPlatformMotionScript},
    {138, &RegisterUnderBossPlatformCarrierScript},
    {139, &RegisterUnderbossPlatformScript},
};

// Filled by ResolveDataTypeHandles(), one slot for the name at the same position in
// kDataTypeHandleNames. As a static array it starts out null, so a handle read before that step is
// null.
DataType* g_dataTypeHandles[kDataTypeHandleCount];
// Filled by TakeScriptHandles() once the modules are registered, and indexed by module index, not
// by order of registration. Null until then.
Script* g_scriptHandles[kBakedModuleCount];
// Filled by ResolveLibraryEntities(), in the order of kLibraryEntityNames. It stays null through
// scriptresource(), because the library entities are created after that function returns.
Entity* g_libraryEntities[kLibraryModuleCount];

// Replacement registrations by module index. The slots start out empty, and an empty slot means
// that the row in kWrittenModules applies.
ModuleRegistration g_registrationOverrides[kBakedModuleCount];

// Registers one module and returns its script, or null when the index has neither an override nor
// a row in the table. The index must already be within 0 to kBakedModuleCount - 1, because it is
// used on the override array without a test; RegisterBakedModules() keeps to that range.
Script* RegisterModuleAt(int moduleIndex) {
  // The override is looked at first and its result is returned as it is, even if that is null. The
  // table's registration for the same index then does not run, so the module is not registered
  // twice. An override also works for an index that has no row in the table.
  if (ModuleRegistration registration = g_registrationOverrides[moduleIndex]) return registration(moduleIndex);
  for (const WrittenModule& module : kWrittenModules) {
    // Returning from inside the loop makes the first matching row the one that counts.
    if (module.index == moduleIndex) return module.registration(moduleIndex);
  }
  // A gap in the table is an accepted case, not an error: the module is passed over without a log
  // line, and the numbers of the other modules do not shift.
  return nullptr;
}

}  // namespace scriptresource_tables

// Returns the indices in the order of the table's rows, which is not ascending: 7 is followed by
// 9, 54 and 280. A caller that needs them sorted has to sort its copy. Modules present only as an
// override are not included.
std::vector<int> WrittenModuleIndices() {
  std::vector<int> indices;
  for (const scriptresource_tables::WrittenModule& module : scriptresource_tables::kWrittenModules)
    indices.push_back(module.index);
  return indices;
}

// Creates the struct types from their declaration texts and returns how many succeeded. A result
// below kScriptStructTypeCount means that some were skipped. It has to run before
// ResolveDataTypeHandles(), whose names include these structs and lists of them.
int CreateScriptStructTypes() {
  int created = 0;
  // The loop must keep the table's order, because a declaration can use structs created before it.
  // PageStruct holds a list of AnimLayerStruct and BankStruct a list of PageStruct, so a failure
  // of AnimLayerStruct would carry on into the two after it.
  for (const char* declaration : scriptresource_tables::kStructTypeDeclarations) {
    // A type whose fields do not all resolve is skipped (with a log line).
    if (StructType::CreateFromDeclaration(declaration)) ++created;
  }
  // The count says how many were created but not which ones; the log lines tell that.
  return created;
}

// Returns the part of the declaration before the opening bracket, or null for an index out of
// range. The name is cut out on the first request and kept in a static buffer, so the pointer
// stays valid for the rest of the program and the caller must not free it.
const char* GetScriptStructTypeName(int index) {
  // One buffer of 40 bytes per struct type: up to 39 characters and the terminating zero. Static
  // storage starts as zeros, which the test for an empty first character below relies on.
  static char names[kScriptStructTypeCount][40];
  if (index < 0 || index >= kScriptStructTypeCount) return nullptr;
  // An empty first character means that this name has not been cut out yet. Later calls skip the
  // work and return the same pointer.
  if (!names[index][0]) {
    const char* declaration = scriptresource_tables::kStructTypeDeclarations[index];
    // Counts the characters up to the bracket, the end of the text or the limit of 39, whichever
    // comes first. For "SimData(nAngle:number,nSpeed:number)" it stops at 7.
    int length = 0;
    while (declaration[length] && declaration[length] != '(' && length < 39) ++length;
    // The precision in "%.*s" limits the copy to the counted characters, so the bracket and the
    // fields are left out although the source text goes on. snprintf adds the terminating zero,
    // which fits because the length is at most 39.
    std::snprintf(names[index], sizeof(names[index]), "%.*s", length, declaration);
  }
  return names[index];
}

// Returns the whole declaration with its fields, as opposed to the bare name from
// GetScriptStructTypeName(). The text belongs to the static table and must not be freed; an index
// out of range gives null.
const char* GetScriptStructTypeDeclaration(int index) {
  if (index < 0 || index >= kScriptStructTypeCount) return nullptr;
  return scriptresource_tables::kStructTypeDeclarations[index];
}

// Works out the path anew on each call, so a change of TMPDIR takes effect at the next one.
// CheckScriptDatabaseStamp() calls it once and uses that one string for both the log lines and the
// file.
std::string GetScriptDatabaseErrorReportPath() {
  // getenv returns null when the variable is not set, and its text belongs to the environment, so
  // it is only read here and then copied into the returned string.
  const char* folder = std::getenv("TMPDIR");
  // A variable that is unset and one that is set but empty both lead to /tmp; without the second
  // test an empty value would place the report in the root folder. TMPDIR=/var/tmp puts it in
  // /var/tmp. A value that ends in a slash gives two slashes in a row, which POSIX systems read as
  // one.
  return std::string(folder && folder[0] ? folder : "/tmp") + "/VelmarMulti-Database_error.txt";
}

// The report goes to the user's temporary folder, not under the project
// folder (which may be the checkout's own data/), with its lines ending in
// CR LF as the engine's text files do.
bool CheckScriptDatabaseStamp(uint32_t stamp) {
  // Taken once, so that the comparison and the log line show the same number.
  const uint32_t engine = GetEnginePropertyChecksum();
  // With equal checksums the function ends here: no report is written, and one left from an
  // earlier run stays where it is.
  if (engine == stamp) return true;
  const std::string path = GetScriptDatabaseErrorReportPath();
  // Logged before the report is written, so both checksums are on record even if the file cannot
  // be created.
  FormLogLine("[Script] Engine property checksum 0x%08X differs from the scripts' 0x%08X: writing %s\n", engine,
              stamp, path.c_str());
  // Keeps the text alive in a local object for the whole loop below, which walks through its
  // character pointer.
  const Str text = FormDatabaseErrorText();
  std::string lines;
  // Reserves room for the text plus a sixteenth for the added carriage returns: 1600 characters
  // reserve 1700 bytes. This is an estimate that saves reallocations and not a limit; text with
  // shorter lines makes the string grow by itself.
  lines.reserve(static_cast<size_t>(text.Length()) + static_cast<size_t>(text.Length()) / 16);
  // Copies up to the terminating zero, character by character.
  for (const char* c = text.CStr(); *c; ++c) {
    // Puts CR in front of each LF, so the three characters "a", LF, "b" become four. This counts
    // on the text using a bare LF; a line that already ended in CR LF would come out with two CRs.
    if (*c == '\n') lines += '\r';
    lines += *c;
  }
  // Binary mode matters because the line ends are already complete: on a platform whose text mode
  // turns LF into CR LF, a second CR would be added.
  FILE* file = std::fopen(path.c_str(), "wb");
  // The test of the file comes first, so fwrite is not called on a null pointer when the file
  // could not be opened. A short write counts as a failure too.
  const bool written = file && std::fwrite(lines.data(), 1, lines.size(), file) == lines.size();
  // fclose must not be given a null pointer, hence the test.
  if (file) std::fclose(file);
  if (!written) FormLogLine("[Script] The report %s could not be written\n", path.c_str());
  // False speaks of the checksums, not of the report: the result is the same whether or not the
  // file could be written.
  return false;
}

namespace {

// Writes a 32-bit number as four bytes, lowest byte first, and returns whether all four were
// accepted. The counts and the text lengths in the database file go through here.
bool WriteDatabaseWord(FILE* file, uint32_t value) {
  // Taking the bytes out by shifts fixes their order whatever the byte order of the machine, which
  // writing the integer's memory directly would not. The casts keep the low eight bits: 0x12345678
  // becomes 78 56 34 12.
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  // Output is buffered, so success here does not yet mean that the bytes are on disk;
  // WriteBakedScriptDatabase() also looks at the result of fclose for that reason.
  return std::fwrite(bytes, 1, 4, file) == 4;
}

// Writes one section of the database: the number of signatures, then for each its length and its
// characters. It returns false at the first failed write and leaves the file open for the caller
// to close. The file position ends just behind the section, where the next one starts.
bool WriteDatabaseRecords(FILE* file, const char* const* signatures, int count) {
  // The count is written even when it is 0. With no signatures the loop does not run, so the null
  // pointer that GetBakedMessageSignatures() hands out is not read, and the section is the single
  // word 0.
  if (!WriteDatabaseWord(file, static_cast<uint32_t>(count))) return false;
  for (int i = 0; i < count; ++i) {
    // The length includes the terminating zero, which is written with the text.
    // "g_eAchievementCtrl:entity" has 25 characters, so its length word is 26 and the whole record
    // takes 4 + 26 = 30 bytes.
    const uint32_t length = static_cast<uint32_t>(std::strlen(signatures[i]) + 1);
    // The length must go out before the characters, since it tells where the record ends. The
    // second write is not tried if the first one failed.
    if (!WriteDatabaseWord(file, length) || std::fwrite(signatures[i], 1, length, file) != length) return false;
  }
  return true;
}

}  // namespace

// Writes the database file that LoadBakedScriptDatabase() reads: the property section, then the
// message section, with no header in front. With the four property signatures and no messages that
// makes 4 + 27 + 43 + 31 + 30 bytes of properties and 4 bytes for the empty message section, 139
// in total. A false result means that the file at the path is not to be used.
bool WriteBakedScriptDatabase(const char* path) {
  const char* const* properties = nullptr;
  const char* const* messages = nullptr;
  // The two getters return the count and point the variable at a table they own, so nothing has to
  // be freed here.
  const int propertyCount = GetBakedPropertySignatures(&properties);
  const int messageCount = GetBakedMessageSignatures(&messages);
  // Opening with "wb" empties a file that is already there, and the binary mode keeps a byte of a
  // count or length that equals LF from being changed on platforms that translate text.
  FILE* file = std::fopen(path, "wb");
  // Nothing has been opened at this point, so there is nothing to close.
  if (!file) return false;
  // The order of the two calls is the order of the sections in the file. The && leaves out the
  // messages once the properties have failed.
  const bool written = WriteDatabaseRecords(file, properties, propertyCount) &&
                       WriteDatabaseRecords(file, messages, messageCount);
  // fclose stands on the left so that it runs even after a failed write; with the operands
  // swapped, the file would stay open in that case. Its own result counts because it writes out
  // what is still buffered, and a full disk may show up only then.
  return std::fclose(file) == 0 && written;
}

// Finds the baked database file, loads it, and logs how much it added. It returns false when there
// is no entity registry or the file cannot be read. It has to run before the modules are
// registered, because they declare their properties by id and the names come from this database.
bool LoadBakedScriptDatabase() {
  Str path;
  // The registry knows where the baked tree lies, so without it there is no path to try and the
  // function gives up before touching any file.
  if (EntityRegistry* registry = EntityRegistry::GetInstance()) {
    registry->GetBakedPath(path, kScriptDatabasePath, "bin");
  } else {
    FormLogLine("[Script] No entity registry to map '%s' to the baked tree\n", kScriptDatabasePath);
    return false;
  }
  // The counts are taken before loading so that the log line at the end can show the increase: 100
  // properties before and 104 after are reported as 4 new ones. Move them below the load and the
  // line would report 0.
  const int properties = GetPropertyCount();
  const int messages = GetMessageCount();
  if (!LoadScriptDatabase(path.CStr())) {
    // The registrations that follow declare properties by id; say why they
    // may fail instead of going on silently.
    FormLogLine("[Script] Could not read the script database '%s'\n", path.CStr());
    // Repeated on stderr so that the message is seen even where nobody looks at the log.
    std::fprintf(stderr, "Could not read the script database '%s'\n", path.CStr());
    // The caller, scriptresource(), does not stop on this; the messages above are what connects
    // later registration failures to their cause.
    return false;
  }
  // The differences count what is new, so a second load of the same signatures need not show the
  // number that the file contains.
  FormLogLine("[Script] Script database '%s': %d new properties, %d new messages\n", path.CStr(),
              GetPropertyCount() - properties, GetMessageCount() - messages);
  return true;
}

// Looks up the data types by name and stores them at the same positions, so that code can refer to
// a type by a fixed number, for example 8 for "list(integer)" and 9 for "databaselayer". A name
// inserted in the middle of the table would shift the numbers behind it, and code using them would
// get a different type.
void ResolveDataTypeHandles() {
  for (int i = 0; i < kDataTypeHandleCount; ++i) {
    // The result is stored without a test, and the loop goes on with the next name whatever it
    // was. The struct types must exist by now, since names such as "angleaxisstruct" refer to
    // them.
    scriptresource_tables::g_dataTypeHandles[i] = ResolveDataType(scriptresource_tables::kDataTypeHandleNames[i]);
  }
}

// Registers the modules in ascending index order, whatever the order of the rows in
// kWrittenModules.
void RegisterBakedModules() {
  // The returned scripts are not kept here; TakeScriptHandles() fetches them by index in a pass of
  // its own once the whole loop is done.
  for (int index = 0; index < kBakedModuleCount; ++index) scriptresource_tables::RegisterModuleAt(index);
}

// Puts another registration in place of a module's own. It has to be called before
// RegisterBakedModules() runs, as the slot is read at that moment and a later change does not
// touch a module already registered. An empty registration removes the override, and the table's
// row applies again.
void OverrideModuleRegistration(int moduleIndex, ModuleRegistration registration) {
  // An index out of range is ignored without a message, which also keeps RegisterModuleAt() from
  // having to deal with such slots.
  if (moduleIndex >= 0 && moduleIndex < kBakedModuleCount) {
    scriptresource_tables::g_registrationOverrides[moduleIndex] = registration;
  }
}

// Copies the scripts into the handle table, overwriting the slots from an earlier run.
void TakeScriptHandles() {
  // The lookup can come back null for an index, a case CollectScriptTypeNames() tests for, and the
  // slot then holds null. Callers of GetScriptHandle() must allow for that as well.
  for (int index = 0; index < kBakedModuleCount; ++index) scriptresource_tables::g_scriptHandles[index] = GetScriptByModuleIndex(index);
}

// Runs the stages of the script setup in the order they depend on each other. Struct types come
// first because data type names refer to them, the database comes before the modules because
// properties are declared by id, and the handles are taken when the scripts exist. The stages'
// results are not looked at: a skipped struct type, a different checksum or an unreadable database
// is logged, and the setup goes on.
void scriptresource() {
  CreateScriptStructTypes();
  // Compared here, before the database stage brings in its own properties. A mismatch writes the
  // report but does not hold up the stages that follow.
  CheckScriptDatabaseStamp(kBakedPropertyStamp);
  LoadBakedScriptDatabase();
  // After the struct types and before the modules, so that registration code can already use the
  // handles.
  ResolveDataTypeHandles();
  RegisterBakedModules();
  // Must be last: run before RegisterBakedModules(), it would store the state from before the
  // modules were registered.
  TakeScriptHandles();
}

// Returns the type resolved for this position, without a new lookup. Null can mean an index out of
// range, a call before ResolveDataTypeHandles(), or a name that did not resolve;
// GetDataTypeHandleName() helps to tell these apart.
DataType* GetDataTypeHandle(int index) {
  return index >= 0 && index < kDataTypeHandleCount ? scriptresource_tables::g_dataTypeHandles[index] : nullptr;
}

// Gives the name behind a handle number straight from the constant table, so it also works before
// the handles are resolved or when one of them is null.
const char* GetDataTypeHandleName(int index) {
  return index >= 0 && index < kDataTypeHandleCount ? scriptresource_tables::kDataTypeHandleNames[index] : nullptr;
}

// Returns the script taken for this module index. It is null for an index out of range and before
// TakeScriptHandles() has run. Scripts registered after that step do not appear here until it runs
// again.
Script* GetScriptHandle(int moduleIndex) {
  return moduleIndex >= 0 && moduleIndex < kBakedModuleCount ? scriptresource_tables::g_scriptHandles[moduleIndex] : nullptr;
}

// The entry point for the complete setup: the script types first, then the library entities made
// from them, then the table of pointers to those entities.
void RegisterBakedScripts() {
  scriptresource();
  // Needs the library scripts to be registered, so it cannot come before scriptresource().
  CreateLibraryEntities();
  // A separate pass after the creation, because the names can be looked up only once the entities
  // exist.
  ResolveLibraryEntities();
}

// Looks up the library entities by names such as "PublicLib(Node)" and stores them by library
// index. It overwrites the whole table, so it can be run again after the entities have been
// created anew; until then the slots keep the pointers from the last run.
void ResolveLibraryEntities() {
  // A name that finds no entity does not end the loop, so one missing library does not keep the
  // others from being resolved.
  for (int i = 0; i < kLibraryModuleCount; ++i) scriptresource_tables::g_libraryEntities[i] = FindLibraryEntity(scriptresource_tables::kLibraryEntityNames[i]);
}

// Reads the stored pointer, which costs no lookup, unlike FindLibraryEntity(). The library index
// is the same number as the module index, for example 2 for PublicLib. It is null out of range and
// before ResolveLibraryEntities() has run.
Entity* GetLibraryEntitySlot(int libraryIndex) {
  return libraryIndex >= 0 && libraryIndex < kLibraryModuleCount ? scriptresource_tables::g_libraryEntities[libraryIndex] : nullptr;
}

// Returns the entity type name, which includes the base in brackets as in "MathLib(Node)"; that
// full form is what FindLibraryEntity() is given. It works before the entities exist.
const char* GetLibraryEntityName(int libraryIndex) {
  return libraryIndex >= 0 && libraryIndex < kLibraryModuleCount ? scriptresource_tables::kLibraryEntityNames[libraryIndex] : nullptr;
}

// Searches by name on each call and does not use or update g_libraryEntities. A null name gives
// null, so the result of GetLibraryEntityName() can be passed on directly even when its index was
// out of range.
Entity* FindLibraryEntity(const char* name) { return name ? GetLibraryEntity(Str(name)) : nullptr; }

// Fills the caller's array with script names in ascending module index and returns how many were
// written. The array must have room for capacity pointers; entries past the returned count are
// left untouched. A capacity of 0 writes nothing and returns 0.
int CollectScriptTypeNames(const char** names, int capacity) {
  int count = 0;
  // Stops at the end of the scripts or when the array is full. A return value equal to capacity
  // may therefore mean that names were left out.
  for (int index = 0; index < GetScriptCount() && count < capacity; ++index) {
    // Indices without a script are skipped and leave no hole: if index 1 has none, the name of
    // script 2 goes into names[1]. A position in the array is thus not a module index. The array
    // receives pointers to the names, and no characters are copied.
    if (Script* script = GetScriptByModuleIndex(index)) names[count++] = script->GetName().CStr();
  }
  return count;
}
