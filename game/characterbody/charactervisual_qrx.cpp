// CharacterVisual: a character's skinned model. Activation sets up the
// ragdoll, the bone map and the sound groups and enters the animation-driven
// state, in which every frame feeds the animation controller its control
// values, ticks it by hand and places the node after the capsule; the
// ragdoll-driven state gives the ragdoll its own group and launch
// velocities and applies the damage its impacts gather. Contacts of the
// model's actors turn into ragdoll damage and collision sounds, or knock the
// animated character over; while a ragdoll, the frame update follows the
// pelvis, looks for room to get up and hands the body back to animation.
#include "game/animationcontrol/animationstatevg_qrx.h"
#include "game/characterbody/charactervisual_qrx.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationctrlvg_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/projectanimationlib_qrx.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/characterbody/charactervisualdef_qrx.h"
#include "game/characterbody/physicssimulation_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/common/stublibraries.h"
#include "game/gameflow/achievementctrl_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/publiclib_qrx.h"
#include "game/weapons/weaponbase_qrx.h"
#include "libs/toolbox/matrix44.h"

namespace charactervisual {

// The number closing each line is the property's position, 0 to 49, and the second argument is the
// default value as text. Where a property is given by a ScriptPropertyId, the readable name stands
// only in the trailing comment and the number is what identifies it.
const CV::Property<EntityRef> kCharacterRoot{"m_eCharacterRoot:entity", nullptr, nullptr, 3};  // 0
const CV::Property<EntityRef> kAnimationCtrl{"m_eAnimationCtrl:entity", nullptr, "control=entityref|caption=Animation ctrl|category=CharacterVisual|subcategory=Animation Variables", 3};  // 1
const CV::Property<EntityRef> kCharacterVisualDef{"m_eCharacterVisualDef:entity", nullptr, "control=entityref|caption=CharacterVisual Def|category=CharacterVisual", 3};  // 2
const CV::Property<EntityRef> kHeadCtrl{"m_eHeadCtrl:entity", nullptr, nullptr, 3};  // 3
const CV::Property<EntityRef> kAnimationData{"m_eanimationdata:entity", nullptr, "control=entityref|caption=Animation data|category=CharacterVisual|subcategory=Animation Variables", 3};  // 4
// This flag and the running state block can differ for a while. A transfer message sets it before
// the ragdoll state is entered, and the done handler clears it while StateRagdollDriven still
// runs. Contacts, head height and OnUpdateRagdoll go by the flag, not by the block.
const CV::Property<bool> kIsInRagdollMode{ScriptPropertyId{0x7D7667ECu}, "false", nullptr, 3};  // 5 m_tIsInRagdollMode
// The force of contacts with flying ragdolls, summed up and drained over time by AnimatedContact.
// It is compared with two limits of the visual definition, one for falling over and one for a
// damage reaction.
const CV::Property<float> kRagdollImpactForce{"m_nRagdollImpactForce:number", "0.000000", nullptr, 3};  // 6
const CV::Property<float> kLastImpactTime{ScriptPropertyId{0x34ACCE35u}, "0.000000", nullptr, 3};  // 7 m_nLastImpactTime
// Four bit masks of bone types in the order head, body, arm, foot. The order carries meaning: the
// first mask that fits decides the sound group, and OnIsBoneValid reads index 1 as the body mask.
const CV::Property<ScriptList<int32_t>> kRagdollCollisionSoundGroupEnumList{"m_iRagdollCollisionSoundGroupEnumList:list(integer)", nullptr, nullptr, 3};  // 8
// One record per ragdoll bone, filled in the order of the animation controller's bone list but
// read by actor index. The two orders therefore have to agree, or impacts would take the type and
// sound group of the wrong bone.
const CV::Property<ScriptList<CharacterRagdollBoneInfoStruct>> kRagdollBoneInfoList{ScriptPropertyId{0x46192EB3u}, nullptr, nullptr, 3};  // 9 m_sRagdollBoneInfoList
const CV::Property<Vector> kRagdollImpulse{ScriptPropertyId{0x1B2D85D5u}, "0.000000 0.000000 0.000000", nullptr, 3};  // 10 m_vRagdollImpulse
const CV::Property<Vector> kRagdollVelocity{ScriptPropertyId{0x3F375277u}, "0.000000 0.000000 0.000000", nullptr, 3};  // 11 m_vRagdollVelocity
const CV::Property<Vector> kRagdollAngularVelocity{ScriptPropertyId{0x24945475u}, "0.000000 0.000000 0.000000", nullptr, 3};  // 12 m_vRagdollAngularVelocity
// A velocity that LaunchRagdoll adds once to the bones and then sets back to zero, so it does not
// carry over to the next fall.
const CV::Property<Vector> kRagdollAddedVelocity{ScriptPropertyId{0x2B9E0FB0u}, nullptr, nullptr, 3};  // 13 m_vRagdollAddedVelocity
// Zero or more asks LaunchRagdoll to scale the ragdoll to this mean speed; a negative value means
// no request. The launch puts it back to -1, so a request serves one fall.
const CV::Property<float> kRagdollMeanSpeed{ScriptPropertyId{0x08E74928u}, "-1.000000", nullptr, 3};  // 14 m_nRagdollMeanSpeed
const CV::Property<EntityRef> kFlameAttacher{ScriptPropertyId{0xF865B4E3u}, nullptr, nullptr, 3};  // 15 m_eFlameAttacher
const CV::Property<EntityRef> kEffectAttacher{"m_eEffectAttacher:entity", nullptr, nullptr, 3};  // 16
const CV::Property<float> kRagdollMass{"m_nRagdollMass:number", nullptr, nullptr, 3};  // 17
// True from entering the ragdoll state until the pelvis first drops below a speed of 1.5. Other
// characters read it in AnimatedContact: once it is false, this body can no longer knock them
// over.
const CV::Property<bool> kCollisionGroupResetPending{ScriptPropertyId{0xFD4A1A5Eu}, "false", nullptr, 3};  // 18 m_tCollisionGroupResetPending
const CV::Property<Vector> kSpare19{ScriptPropertyId{0xEC8546A4u}, nullptr, nullptr, 3};  // 19 m_vSpare19
// Chooses how room to get up is looked for: with the growing volume of the capsule when true and
// that volume exists, otherwise with the overlap scan of ScanRoom.
const CV::Property<bool> kUseExpandVolume{ScriptPropertyId{0x899F8B66u}, "true", nullptr, 3};  // 20 m_tUseExpandVolume
const CV::Property<Vector> kCharacterVisualOffset{ScriptPropertyId{0xC0D593E4u}, "0.000000 0.000000 0.000000", nullptr, 3};  // 21 m_vCharacterVisualOffset
const CV::Property<float> kCharacterVisualOffsetBlendTime{ScriptPropertyId{0x8369EBF5u}, "2.000000", nullptr, 3};  // 22 m_nCharacterVisualOffsetBlendTime
// The value -1 is idle. Writing 0 starts the blend in OnUpdateAnimPoseAndCloth, which then
// advances the timer itself and lets m_vCharacterVisualOffset fade out over the blend time.
const CV::Property<float> kCharacterVisualOffsetBlendTimer{ScriptPropertyId{0x0DA4337Du}, "-1.000000", nullptr, 3};  // 23 m_nCharacterVisualOffsetBlendTimer
// Starts true so that the first animation update sends FrameUpdate even if the controller reports
// no update. OnUpdateAnimation clears it at its end, after the head has read it too.
const CV::Property<bool> kForceFrameUpdate{ScriptPropertyId{0x6AD66456u}, "true", nullptr, 1};  // 24 m_tForceFrameUpdate
const CV::Property<EntityRef> kTrigger{"_eTrigger:entity", nullptr, "control=entityref", 1};  // 25
const CV::Property<EntityRef> kRagdoll{"_eragdoll:entity", nullptr, nullptr, 1};  // 26
// An index into the actor list when the body can translate pivot indices, otherwise the pivot
// index itself; -1 when the model has no pelvis bone.
const CV::Property<int32_t> kRagdollPelvisIndex{"_iRagdollPelvisIndex:integer", nullptr, nullptr, 1};  // 27
const CV::Property<ScriptList<PhysicsContactInfo>> kSpareContactInfoList{ScriptPropertyId{0x0CF98342u}, nullptr, nullptr, 1};  // 28 _sSpareContactInfoList
const CV::Property<ScriptList<float>> kSpareNumberList{ScriptPropertyId{0xDD41FCFFu}, nullptr, nullptr, 1};  // 29 _nSpareNumberList
const CV::Property<int32_t> kSpareMask{ScriptPropertyId{0x54838634u}, nullptr, nullptr, 1};  // 30 _iSpareMask
// The unique collision group this character holds from the physics simulation, -1 for none. A held
// group has to be unregistered before the field is overwritten, as OnResetCollisionGroup and
// OnPreTransferToAnimationControl do.
const CV::Property<int32_t> kRagdollCollisionGroup{ScriptPropertyId{0xD2AB1DBFu}, "-1", nullptr, 1};  // 31 _iRagdollCollisionGroup
const CV::Property<Vector> kWorldPos{ScriptPropertyId{0x33691B7Au}, nullptr, nullptr, 1};  // 32 _vWorldPos
const CV::Property<EntityRef> kPelvisActor{ScriptPropertyId{0x40B71087u}, nullptr, nullptr, 1};  // 33 _epelvisactor
const CV::Property<Vector> kRagdollPelvisStartPos{ScriptPropertyId{0x39931476u}, nullptr, nullptr, 1};  // 34 _vRagdollPelvisStartPos
const CV::Property<Vector> kPelvisStartPos{ScriptPropertyId{0xD18E9200u}, nullptr, nullptr, 1};  // 35 _vpelvisstartpos
const CV::Property<float> kStationaryTimer{"_nstationarytimer:number", "0.000000", nullptr, 1};  // 36
const CV::Property<bool> kPelvisStationary{ScriptPropertyId{0x273A010Du}, "false", nullptr, 1};  // 37 _tpelvisstationary
const CV::Property<ScriptList<int32_t>> kBoneMapList{ScriptPropertyId{0x0C365944u}, nullptr, nullptr, 1};  // 38 _iBoneMapList
// Grows by the same amounts as _nRagdollDamage but is not handed on here: it drains by 20 per
// second, so it shows how hard the recent impacts were rather than a total.
const CV::Property<float> kAddedDamage{"_nAddedDamage:number", nullptr, nullptr, 1};  // 39
// Impact damage waiting to be sent. StateRagdollDriven::Frame passes it to the character root once
// it reaches 1 and then sets it to zero; smaller amounts stay and add up.
const CV::Property<float> kRagdollDamage{"_nRagdollDamage:number", "0.000000", nullptr, 1};  // 40
const CV::Property<EntityRef> kRagdollDamageAttacker{ScriptPropertyId{0x9DD333FAu}, nullptr, nullptr, 1};  // 41 _eRagdollDamageAttacker
const CV::Property<int32_t> kOverlapMask{ScriptPropertyId{0xB57BD1F2u}, nullptr, nullptr, 1};  // 42 _iOverlapMask
// The place of the upright pivot that PlacePivot found last. SolveStaticObject takes its x and z
// as the centre of the ray scan.
const CV::Property<Vector> kGroundPosition{"_vGroundPosition:vector", "0.000000 0.000000 0.000000", nullptr, 1};  // 43
// Seconds in which static geometry overlapped the get-up capsule and the ray scan found no better
// place. Above _nStuckTimeLimit the character is given kGiveUpDamage.
const CV::Property<float> kStuckTime{ScriptPropertyId{0x5616E932u}, "0.000000", nullptr, 1};  // 44 _nStuckTime
const CV::Property<float> kStuckTimeLimit{ScriptPropertyId{0x49405969u}, "3.000000", nullptr, 1};  // 45 _nStuckTimeLimit
const CV::Property<float> kNoRoomTimeLimit{ScriptPropertyId{0xA8729273u}, "15.000000", nullptr, 1};  // 46 _nNoRoomTimeLimit
const CV::Property<float> kNoRoomTime{ScriptPropertyId{0xA5B5C8FCu}, "0.000000", nullptr, 1};  // 47 _nNoRoomTime
const CV::Property<bool> kDummy{"_tdummy:truth", nullptr, "control=button|msg=button_command_show_behaviorhandler|name=Show AI debug|caption= |category=Debug", 1};  // 48
// Frames in a row in which the animated node was left where it was. After more than 30 of them
// OnUpdateAnimPoseAndCloth places it even without a physics update.
const CV::Property<int32_t> kSkippedPlacementCount{ScriptPropertyId{0x4A171821u}, nullptr, nullptr, 1};  // 49 _iSkippedPlacementCount

namespace {

// The character root's, its definition's and the tuning node's fields.
const ScriptNamedProperty<EntityRef> kRootCharacterDef{"m_eCharacterDef:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity"};
const ScriptNamedProperty<EntityRef> kRootTargetLock{"m_eTargetLockEntity:entity"};
const ScriptNamedProperty<EntityRef> kRootWeapon{"m_eWeapon:entity"};
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
// Despite the field's name it is used as a ceiling: OnUpdateAnimation takes the smaller of the
// requested speed and this value.
const ScriptNamedProperty<float> kRootSpeedLimit{"m_nForcedSpeedFactor:number"};
const ScriptNamedProperty<float> kRootFaceHeading{"m_nFaceHeading:number"};
const ScriptNamedProperty<float> kRootOldFaceHeading{"m_nOldFaceHeading:number"};
const ScriptNamedProperty<EntityRef> kRootDebugTarget{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<int32_t> kDefCharacterType{"m_icharactertype:integer"};
const ScriptNamedProperty<float> kDefHeightOffset{"m_nmagicparameter:number"};
const ScriptNamedProperty<float> kVisualDefTransferForceScale{"m_nTransferForceScale:number"};
const ScriptNamedProperty<int32_t> kHeadModelType{"m_iHeadModelType:integer"};

// Native fields of the node, its body, actors and cloths.
const ScriptNamedProperty<int32_t> kPhysicsTypeOf{"physicsType:integer"};
const ScriptNamedProperty<int32_t> kNodeMovementTypeOf{"movementType:integer"};
const ScriptNamedProperty<EntityRef> kTransformParentOf{"transformParent:entity"};
const ScriptNamedProperty<bool> kRunFrameUpdateOf{"runFrameUpdate:truth"};
const ScriptNamedProperty<EntityRef> kCollisionOwnerOf{"m_eCollisionOwner:entity"};
const ScriptNamedProperty<ScriptList<ScriptText>> kModelNamesOf{"modelNames:list(string)"};
const ScriptNamedProperty<ScriptList<EntityRef>> kClothsOf{"cloths:list(entity)"};
const ScriptNamedProperty<int32_t> kSolverIterationsOf{"numSolverIterations:integer"};
const ScriptNamedProperty<int32_t> kCollisionGroupOf{"collisionGroup:integer"};
const ScriptNamedProperty<float> kCapsuleHeightOf{"height:number"};
const ScriptNamedProperty<float> kCapsuleWidthOf{"width:number"};
const ScriptNamedProperty<EntityRef> kFirstActorOf{"actor:entity"};
// The capsule's fields, by name and id (any capsule script that has them).
const ScriptNamedProperty<bool> kPhysicsUpdatedOf{"m_tPhysicsUpdated:truth"};
const ScriptNamedProperty<EntityRef> kExpandVolumeOf{"m_eExpandVolume:entity"};
const uint32_t kPhysicsTargetWorldPosId = 0x7703720Bu;
const uint32_t kPhysicsTargetWorldOrientId = 0x7CD3BC66u;

constexpr Msg<Vector(int32_t)> kGetBoneAnimModelPos{"GetBoneAnimModelPos(integer):vector"};
constexpr Msg<Quat(int32_t)> kGetBoneAnimModelOrient{"GetBoneAnimModelOrient(integer):quaternion"};
constexpr Msg<Vector(int32_t)> kGetBoneControlledModelPos{"GetBoneControlledModelPos(integer):vector"};
// Its signature also serves as a test: a physics body that answers kHasMessageMessage with true
// for it is treated as articulated, and only then is the message sent.
constexpr Msg<int32_t(int32_t)> kGetActorIndexFromPivotIndex{"GetActorIndexFromPivotIndex(integer):integer"};
constexpr Msg<void(bool)> kSetEnabled{"SetEnabled(b:truth)"};
constexpr Msg<void(Vector, Quat)> kSetWorldPosAndOrient{"SetWorldPosAndOrient(pos:vector, orient:quaternion)"};
constexpr Msg<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};
constexpr Msg<void(EntityRef)> kCopyModelResSettingsFromCharacter{"CopyModelResSettingsFromCharacter(entity)"};
constexpr Msg<void()> kFrameUpdate{"FrameUpdate"};

// The head control and the animation controller's own answers.
constexpr Msg<void(EntityRef)> kHeadActivate{"command_activate(eCharacterRoot:entity)"};
constexpr Msg<void()> kHeadDeactivate{"command_deactivate"};
constexpr Msg<EntityRef()> kHeadGetAnimationCtrl{"command_get_animation_ctrl:entity"};
constexpr Msg<void(int32_t)> kHeadSetCharacterModelId{"command_set_character_model_id(iIndex:integer)"};
constexpr Msg<void()> kHeadInit{"command_init"};
constexpr Msg<void(bool, bool)> kHeadUpdate{"command_update_head_ctrl(tForceSetPosition:truth,tShow:truth)"};
constexpr Msg<bool()> kCtrlIsInSlaveMode{"command_is_in_slave_mode:truth"};
constexpr Msg<EntityRef(int32_t)> kCtrlGetRagdollBoneFromEnum{"command_get_ragdoll_bone_from_enum(iBoneEnum:integer):entity"};
constexpr Msg<void()> kSetDebugTarget{"button_command_set_debug_target"};

// The character modes, animation values, enumerations and actions it writes.
const int32_t kValueSpeed = 1;
const int32_t kValueDirection = 2;
const int32_t kValueRelativeHeadHeight = 14;
const int32_t kValueSpeedTime = 15;
const int32_t kValueHasWeapon = 19;
const int32_t kValueHas1HWeapon = 21;
const int32_t kValueHas2HWeapon = 22;
const int32_t kEnumCharacterMode = 1;
const int32_t kEnumTargetMode = 7;
const int32_t kEnumTargetLock = 10;
const int32_t kEnumKnee = 13;
const int32_t kActionNormalAttack = 1;
const int32_t kActionStickFlick = 13;
const int32_t kActionStartSpeak = 31;
const int32_t kActionStopSpeak = 32;
const int32_t kTargetModeCombat = 1;
const int32_t kTargetModeDead = 2;
const int32_t kTargetModeStunned = 3;
const int32_t kTargetModeProne = 4;
// ANIMATIION_BONE_TYPE___PELVIS.
const int32_t kAnimationBonePelvis = 32;
const int32_t kGameModeMainMenu = 4;
const int32_t kCharacterTypeKorvane = 0;
const int32_t kCharacterTypeBrannock = 1;
const int32_t kCharacterTypeUnderboss = 25;
const int32_t kSolverIterations = 10;

// The position in this table is the bone type, so the order must follow the bone type constants.
// SetupBoneMap looks up entry n and stores the result at index n: 5 is the pelvis, 18 the game
// pivot and 20 the left upper arm twist that PlacePivot reads.
const char* const kBoneNames[kBoneTypeCount] = {
    "Head",       "Neck",       "Spine2",  "Spine1",  "Spine",     "Pelvis",     "L UpperArm",  "L Forearm",
    "L Hand",     "L Thigh",    "L Calf",  "L Foot",  "R UpperArm", "R Forearm", "R Hand",      "R Thigh",
    "R Calf",     "R Foot",     "GamePivot", "L Clavicle", "LUpArmTwist", "R Clavicle", "RUpArmTwist"};

bool IsZero(const Vector& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
Vector Up(float y) { return Vector(0.0f, y, 0.0f); }

// --- What the contacts and the ragdoll update read of other nodes.
const ScriptNamedProperty<EntityRef> kNodeOwnerOf{"cNodeOwner:entity"};
const ScriptNamedProperty<int32_t> kPivotIndexOf{"userID:integer"};
const ScriptNamedProperty<float> kVolumeOf{"Volume:number"};
const ScriptNamedProperty<EntityRef> kRootVisualOf{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<EntityRef> kRootLogicOf{"m_eLogic:entity"};
// The character that threw this character (cleared after a knock-over).
using characterroot::kThrower;
const ScriptNamedProperty<int32_t> kLogicUniqueAttackId{"m_iUniqueAttackId:integer"};
const ScriptNamedProperty<EntityRef> kLogicCurAnimState{"m_eCurAnimState:entity"};
// The capsule's follow joint and pivot, by id.
const uint32_t kFollowJointId = 0xC9AAFDF6u;
const uint32_t kFollowPivotId = 0xF7CD3B49u;

constexpr Msg<EntityRef(int32_t, int32_t)> kGetSoundInPackage{
    "command_get_sound_in_package_based_on_enum(iPackage:integer,iInPackage:integer):entity"};
constexpr Msg<bool()> kUpdateRigidBody{"UpdateRigidBody:truth"};
constexpr Msg<ScriptList<PhysicsCastHitInfo>(float, float, Vector, Quat, Vector, int32_t, int32_t, int32_t)>
    kCastCapsuleAllHitsSorted{
        "castcapsule_allhits_sorted(width:number,height:number,fromPos:vector,fromOrient:quaternion,toPos:vector,"
        "pivotSheetMask:integer,nodeMask:integer, shapeGroupMask:integer):list(PhysicsCastHitInfo)"};
constexpr Msg<ScriptList<EntityRef>(Vector, Vector, float, int32_t, int32_t, int32_t)> kCheckCapsuleOverlap{
    "checkcapsuleoverlap(p0:vector,p1:vector,radius:number,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:"
    "integer):list(entity)"};
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t, int32_t)> kCastRayClosestHit{
    "castray_closesthit(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list("
    "PhysicsCastHitInfo)"};

// ANIMATION_VALUE entries of the ragdoll update; control actions of a knock-over.
const int32_t kValuePelvisRotation = 6;
const int32_t kValuePelvisRagdollFree = 8;
const int32_t kValuePelvisVelocity = 10;
const int32_t kValuePelvisGroundHeight = 11;
const int32_t kActionOneFrame = 14;
const int32_t kActionRagdoll = 8;
const int32_t kSpecialCaseBlock = 8;
const int32_t kCollisionEffectDefault = 6;
const int32_t kBoneTypeLeftTwist = 20;
const int32_t kMovementStatic = 0;
const int32_t kMovementKinematic = 1;
const int32_t kMovementDynamic = 2;
const int32_t kPhysicsRigidBody = 1;
const int32_t kPhysicsTrigger = 2;
// Stands for damage that ends the attempt to get up. It is sent when the get-up search runs out of
// time or retries, and it replaces the impact damage when the animation partner is more than 3
// above the ragdoll.
const float kGiveUpDamage = 100000.0f;

// rotate(v, q): the vector part of conj(q)/|q| * (v, 0) * q; zero for a zero q.
Vector Rotate(const Vector& v, const Quat& q) {
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // Guards the divisions below; a zero quaternion has no direction to normalise.
  if (n == 0.0f) return Vector(0.0f, 0.0f, 0.0f);
  const Quat c(-q.x / n, -q.y / n, -q.z / n, q.w / n);
  // With the vector between the conjugate and q, a product a * b applies a first and b second.
  // PlacePivot and PelvisRoll depend on this when they put the pelvis basis in front of the
  // pelvis' world orientation.
  const Quat r = c * Quat(v.x, v.y, v.z, 0.0f) * q;
  return Vector(r.x, r.y, r.z);
}
// A vector scaled to length 1; a zero vector stays zero.
Vector Unit(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}
// Drops the height and scales the rest to length 1. For a vector that points straight up or down
// nothing is left, and the result is the zero vector.
Vector Flat(const Vector& v) { return Unit(Vector(v.x, 0.0f, v.z)); }
// The orientation whose matrix has these rows.
Quat FromRows(const Vector& r0, const Vector& r1, const Vector& r2) {
  // The matrix is filled as an identity first, so the fourth row and column stay neutral and only
  // the three given rows describe the rotation.
  Matrix44 m;
  const Vector rows[3] = {r0, r1, r2};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m.m[4 * r + c] = r == c ? 1.0f : 0.0f;
  }
  for (int r = 0; r < 3; ++r) {
    m.m[4 * r] = rows[r].x;
    m.m[4 * r + 1] = rows[r].y;
    m.m[4 * r + 2] = rows[r].z;
  }
  return Quat::FromMatrix(m);
}
// The pelvis basis: the orientation with axes (0, -1, 0), (-1, 0, 0), (0, 0, -1).
Quat PelvisBasis() { return FromRows(Vector(0, -1, 0), Vector(-1, 0, 0), Vector(0, 0, -1)); }

}  // namespace

// --- Plain functions.
struct Functions : CV::Functions<Functions> {
  void AddRagdollBoneVelocities(EntityRef eRagdoll, Vector vVel);
  void UpdateCameraCtrl();
  // A rotation about the up axis, stored with half the negated heading. A heading of 0 gives (0,
  // 0, 0, 1), and a heading of 3.1416 gives about (0, -1, 0, 0).
  void GetHeadingQuaternionFromNumber(ScriptReply<Quat> out, float n) {
    out = Quat(0.0f, std::sin(-n * 0.5f), 0.0f, std::cos(-n * 0.5f));
  }
  void DetermineRagdollCollisionSoundGroupIndex(ScriptReply<int32_t> out, ScriptList<int32_t> masks, int32_t iIndexTest);
  void SetupBoneMap();
  void GetRagdollBone(ScriptReply<EntityRef> out, int32_t iCharacterBoneType);
  // The get-up search and the damage reaction.
  void ATan2(ScriptReply<float> out, float nY, float nX) { out = charactervisual::ATan2(nY, nX); }
  void VerifyCharacterLocation(ScriptReply<bool> out, int32_t iSearch, Vector vDirection,
                               ScriptList<Vector> vSearchVectorList);
  void IterationScan(ScriptReply<ScriptList<EntityRef>> out, float nIterationWidth, float nIterationHeight,
                     Vector vPosition);
  void StaticDynamicOverlap(ScriptReply<bool> out, EntityRef eOverlapCapsule, EntityRef eGround);
  void SolveDynamicObject(ScriptReply<Vector> out, ScriptList<EntityRef> eOverlapEntityList, float nIterationWidth,
                          float nIterationHeight);
  void SolveStaticObject(ScriptReply<Vector> out, ScriptList<EntityRef> eOverlapEntityList, float nIterationWidth,
                         float nIterationHeight);
  void DetermineDamageReaction(ScriptReply<CharacterDamageStruct> out, EntityRef eAttacker, EntityRef eTarget,
                               CharacterDamageStruct damstruct);
  // Helpers of the search.
  bool IsOfType(const EntityRef& e, const char* type);
  EntityRef PhysicsWorld();
  int32_t MovementTypeOf(const EntityRef& node);
  bool IsDynamicRigidBody(const EntityRef& node);
};

// These references pair a member with its script signature. Handlers call the functions through
// them, and the registration table at the end lists the same references, so a changed parameter
// list has to be changed in the member and in the text.
constexpr ScriptFunctionRef<&Functions::AddRagdollBoneVelocities> kAddRagdollBoneVelocities{
    "AddRagdollBoneVelocities(eRagdoll:entity,vVel:vector)"};
constexpr ScriptFunctionRef<&Functions::UpdateCameraCtrl> kUpdateCameraCtrl{"UpdateCameraCtrl()"};
constexpr ScriptFunctionRef<&Functions::GetHeadingQuaternionFromNumber> kGetHeadingQuaternionFromNumber{
    "GetHeadingQuaternionFromNumber(n:number):quaternion"};
constexpr ScriptFunctionRef<&Functions::DetermineRagdollCollisionSoundGroupIndex> kDetermineSoundGroupFn{
    "DetermineRagdollCollisionSoundGroupIndex(iRagdollCollisionSoundGroupEnumList:list(integer),iIndexTest:integer):"
    "integer"};
constexpr ScriptFunctionRef<&Functions::SetupBoneMap> kSetupBoneMap{"SetupBoneMap()"};
constexpr ScriptFunctionRef<&Functions::GetRagdollBone> kGetRagdollBone{"GetRagdollBone(iCharacterBoneType:integer):entity"};
constexpr ScriptFunctionRef<&Functions::ATan2> kATan2{"ATan2(nY:number,nX:number):number"};
constexpr ScriptFunctionRef<&Functions::VerifyCharacterLocation> kVerifyCharacterLocation{
    "VerifyCharacterLocation(iSearch:integer,vDirection:vector,vSearchVectorList:list(vector)):truth"};
constexpr ScriptFunctionRef<&Functions::IterationScan> kIterationScan{
    "iterationScan(nIterationWidth:number,nIterationHeight:number,vPosition:vector):list(entity)"};
constexpr ScriptFunctionRef<&Functions::StaticDynamicOverlap> kStaticDynamicOverlap{
    "staticDynamicOverlap(eOverlapCapsule:entity,eGround:entity):truth"};
constexpr ScriptFunctionRef<&Functions::SolveDynamicObject> kSolveDynamicObject{
    "solveDynamicObject(eOverlapEntityList:list(entity),nIterationWidth:number,nIterationHeight:number):vector"};
constexpr ScriptFunctionRef<&Functions::SolveStaticObject> kSolveStaticObject{
    "solveStaticObject(eOverlapEntityList:list(entity),nIterationWidth:number,nIterationHeight:number):vector"};
constexpr ScriptFunctionRef<&Functions::DetermineDamageReaction> kDetermineDamageReaction{
    "DetermineDamageReaction(eAttacker:entity,eTarget:entity,damstruct:characterdamagestruct):characterdamagestruct"};
const ScriptLocalDecl kUpdateCameraCtrlLocals[] = {{"ecam", "entity"}};

void Functions::AddRagdollBoneVelocities(EntityRef eRagdoll, Vector vVel) {
  // The same velocity goes on top of what each bone already has, so the bones keep their motion
  // relative to one another while the ragdoll as a whole is carried along.
  const ScriptList<EntityRef> actors = PropertyOf(eRagdoll, kActorsProperty);
  for (int32_t i = 0; i < actors.Size(); ++i) {
    const EntityRef actor = actors[i];
    PropertyOf(actor, kLinearVelocityProperty) = PropertyOf(actor, kLinearVelocityProperty).Get() + vVel;
  }
}

void Functions::UpdateCameraCtrl() {
  const EntityRef player = PropertyOf(Property(kCharacterRoot).Get(), kRootPlayerCtrl).Get();
  // A character without a player control has no camera to move. For the others the camera's task
  // is run right here; callers do this after placing the node, so the camera works with the
  // position of the current frame.
  if (!player.Get()) return;
  EntityRef ecam;
  HANDLER_ASK(ecam, player, characterrootlogic::kGetCamera);
  HANDLER_RUN_TASK(ecam);
}

void Functions::DetermineRagdollCollisionSoundGroupIndex(ScriptReply<int32_t> out, ScriptList<int32_t> masks,
                                                        int32_t iIndexTest) {
  // A mask fits when it contains all bits of the tested type. Type 4 against mask 6 leaves 0 and
  // fits; type 12 leaves 8 and does not. The first fit wins, and a type of 0 fits the first mask.
  // The reply is kEffectRagdollHead plus the index, not the bare index that the bone records keep.
  for (int32_t group = 0; group < 4 && group < masks.Size(); ++group) {
    if ((iIndexTest & ~masks[group].Get()) == 0) {
      out = kEffectRagdollHead + group;
      return;
    }
  }
  out = -1;
}

void Functions::SetupBoneMap() {
  const int32_t count = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kNumCharacterBones);
  // The list gets the library's bone count, yet the loop below writes kBoneTypeCount entries, so
  // the library's count has to cover at least that many. A negative count is taken as 0.
  Property(kBoneMapList).Resize(std::max(count, 0));
  for (int32_t type = 0; type < kBoneTypeCount; ++type) {
    // Starting from -1 leaves a bone type marked as absent when the lookup gives no answer;
    // GetRagdollBone tests for a negative pivot.
    int32_t bone = -1;
    HANDLER_ASK(bone, Self(), kGetBoneIndexMessage, kBoneNames[type]);
    Property(kBoneMapList)[type] = bone;
  }
}

// A bone type outside the map, a bone the model lacks (-1) or a bone
// without an actor gives none.
void Functions::GetRagdollBone(ScriptReply<EntityRef> out, int32_t iCharacterBoneType) {
  out = EntityRef();
  const ScriptList<int32_t> map = Property(kBoneMapList);
  if (iCharacterBoneType < 0 || iCharacterBoneType >= map.Size()) return;
  const int32_t pivot = map[iCharacterBoneType];
  if (pivot < 0) return;
  const EntityRef body = PropertyOf(Self(), kPhysicsProperty).Get();
  int32_t actor = -1;
  // The bone map holds pivots of the model while the actor list has an order of its own, so the
  // body has to translate one into the other before the list can be indexed.
  HANDLER_ASK(actor, body, kGetActorIndexFromPivotIndex, pivot);
  const ScriptList<EntityRef> actors = PropertyOf(body, kActorsProperty);
  if (actor >= 0 && actor < actors.Size()) out = actors[actor].Get();
}

// --- The get-up search and the damage reaction.

bool Functions::IsOfType(const EntityRef& e, const char* type) {
  bool is = false;
  // No message is sent to an empty reference; it simply counts as not being of the type.
  if (e.Get()) Ask(is, e, kIsOfTypeMessage, type);
  return is;
}

// WorldLib's physics world, or none when that node is not a physics world.
EntityRef Functions::PhysicsWorld() {
  const EntityRef world = WorldLibPhysicsSimulation();
  return IsOfType(world, "PhysicsWorld") ? world : EntityRef();
}

int32_t Functions::MovementTypeOf(const EntityRef& node) { return PropertyOf(node, kNodeMovementTypeOf).Get(); }

// A dynamic rigid body with at least one actor in its articulated body.
bool Functions::IsDynamicRigidBody(const EntityRef& node) {
  if (MovementTypeOf(node) != kMovementDynamic || PropertyOf(node, kPhysicsTypeOf).Get() != kPhysicsRigidBody) {
    return false;
  }
  // The actor check is what lets SolveDynamicObject take the first actor of such a body without
  // testing the list again.
  const ScriptList<EntityRef> actors = PropertyOf(PropertyOf(node, kPhysicsProperty).Get(), kActorsProperty);
  return actors.Size() > 0;
}

void Functions::VerifyCharacterLocation(ScriptReply<bool> out, int32_t, Vector vDirection,
                                        ScriptList<Vector> vSearchVectorList) {
  // The scan swings between -1 and +1 radian about the up axis every 10 s of game time.
  const float theta = std::sin(WorldLibGameTime() * 0.6283185575651906f);
  // The same half-angle form as GetHeadingQuaternionFromNumber. Because the scan direction swings
  // with time, rays that are blocked in one frame can find a gap in a later one.
  const Quat qrotation(0.0f, std::sin(-theta * 0.5f), 0.0f, std::cos(-theta * 0.5f));
  const Vector up(0.0f, 1.0f, 0.0f);
  const Vector vvector1 = Rotate(vDirection, qrotation);
  // For a level direction these three are one side, the other side and the way back. With
  // direction (0, 0, 1) and no swing the cross products give (-1, 0, 0), (1, 0, 0) and (0, 0, -1).
  // They are filled into the caller's list, which the caller reads after the call.
  const Vector vvector2 = vvector1.Cross(up);
  const Vector vvector3 = up.Cross(vvector1);
  const Vector vvector4 = vvector2.Cross(up);
  for (const Vector& v : {vvector1, vvector2, vvector3, vvector4}) vSearchVectorList.PushBack(v);
  // The diagonals between neighbouring directions are scaled to a fixed length of 0.5, while the
  // four main directions keep the length of the vector passed in.
  vSearchVectorList.PushBack(Unit(vvector1 + vvector2) * 0.5f);
  vSearchVectorList.PushBack(Unit(vvector2 + vvector4) * 0.5f);
  vSearchVectorList.PushBack(Unit(vvector3 + vvector4) * 0.5f);
  vSearchVectorList.PushBack(Unit(vvector1 + vvector3) * 0.5f);
  out = true;
}

void Functions::IterationScan(ScriptReply<ScriptList<EntityRef>> out, float nIterationWidth, float nIterationHeight,
                              Vector vPosition) {
  const EntityRef world = PhysicsWorld();
  if (!world.Get()) return;
  // The capsule is 2.5 percent narrower than asked for, but its height is kept: the end points lie
  // half the height minus the radius from the centre. Width 1 and height 2 give radius 0.4875 and
  // end points 0.5125 away, so with the round caps it is 2 high again.
  const float noverlapradius = nIterationWidth * 0.975f * 0.5f;
  const Vector h = Up(nIterationHeight * 0.5f - noverlapradius);
  ScriptFunctionLocal<ScriptList<EntityRef>> found;
  HANDLER_ASK(found, world, kCheckCapsuleOverlap, vPosition + h, vPosition - h, noverlapradius, 32, -1,
              Property(kOverlapMask).Get());
  out = found.Get();
}

void Functions::StaticDynamicOverlap(ScriptReply<bool> out, EntityRef eOverlapCapsule, EntityRef eGround) {
  out = false;
  const EntityRef world = PhysicsWorld();
  if (!world.Get()) return;
  const float nskinwidth = 0.0625f;
  // The test shape is smaller than the volume by a skin of 0.0625 on each side, so mere touching
  // does not count. The lower bound matters while the volume is still small: a width of 0.1 would
  // become -0.025 and is raised to 0.001.
  const float noverlapwidth = std::max(PropertyOf(eOverlapCapsule, kCapsuleWidthOf).Get() - 2.0f * nskinwidth, 0.001f);
  const float noverlapheight = std::max(PropertyOf(eOverlapCapsule, kCapsuleHeightOf).Get() - 2.0f * nskinwidth, 0.001f);
  const float noverlapradius = noverlapwidth * 0.5f;
  const Vector at = PropertyOf(eOverlapCapsule, kWorldPosProperty).Get();
  const Vector h = Up(noverlapheight * 0.5f - noverlapradius);
  ScriptFunctionLocal<ScriptList<EntityRef>> eoverlaplist;
  HANDLER_ASK(eoverlaplist, world, kCheckCapsuleOverlap, at + h, at - h, noverlapradius, 32, -1,
              Property(kOverlapMask).Get());
  const ScriptList<EntityRef> list = eoverlaplist.Get();
  // The volume rests on the ground, which would otherwise report an overlap in each frame. The
  // first actor of the ground node found by FollowGround is therefore taken out of the list.
  if (eGround.Get()) {
    const ScriptList<EntityRef> groundActors = PropertyOf(PropertyOf(eGround, kPhysicsProperty).Get(), kActorsProperty);
    const int32_t at0 = groundActors.Size() > 0 ? list.Find(groundActors[0].Get()) : -1;
    if (at0 >= 0) list.Erase(at0);
  }
  // Walking from the end keeps the remaining indices right after an erase. Dynamic bodies can be
  // pushed aside and triggers have no solid shape, so what remains is what really blocks getting
  // up.
  for (int32_t i = list.Size() - 1; i >= 0; --i) {
    const EntityRef owner = PropertyOf(list[i].Get(), kNodeOwnerOf).Get();
    if (IsDynamicRigidBody(owner) || PropertyOf(owner, kPhysicsTypeOf).Get() == kPhysicsTrigger) list.Erase(i);
  }
  out = list.Size() > 0;
}

void Functions::SolveDynamicObject(ScriptReply<Vector> out, ScriptList<EntityRef> eOverlapEntityList, float, float) {
  Vector vcharacterpushdirection(0.0f, 0.0f, 0.0f);
  const Vector self = PropertyOf(Self(), kWorldPosProperty).Get();
  for (int32_t i = 0; i < eOverlapEntityList.Size(); ++i) {
    const EntityRef eoverlapentity = PropertyOf(eOverlapEntityList[i].Get(), kNodeOwnerOf).Get();
    if (!IsDynamicRigidBody(eoverlapentity)) continue;
    const Vector there = PropertyOf(eoverlapentity, kWorldPosProperty).Get();
    const float dx = there.x - self.x;
    const float dz = there.z - self.z;
    // The small lift of 0.1 points the push slightly upwards and also keeps the distance below
    // above zero when both centres share the same x and z.
    const Vector vdirection(dx, 0.1f, dz);
    const float ndistance = std::sqrt(0.01f + dx * dx + dz * dz);
    const EntityRef actor = PropertyOf(PropertyOf(eoverlapentity, kPhysicsProperty).Get(), kActorsProperty)[0].Get();
    if (IsOfType(actor, "RigidBody")) {
      // The impulse grows with the mass, so light and heavy bodies gain the same speed of 2. For
      // mass 10 and an offset of 0.3 and 0.4 the distance is about 0.51 and the impulse about
      // (11.8, 3.9, 15.7), which has length 20.
      HANDLER_SEND(actor, kApplyImpulseMessage, vdirection * (PropertyOf(actor, kMassProperty).Get() * 2.0f / ndistance));
    }
    // The reply is the sum of the level directions from this node towards the pushed bodies, so
    // several bodies on one side add up and opposite ones cancel.
    vcharacterpushdirection += Vector(dx / ndistance, 0.0f, dz / ndistance);
  }
  out = vcharacterpushdirection;
}

void Functions::SolveStaticObject(ScriptReply<Vector> out, ScriptList<EntityRef> eOverlapEntityList,
                                  float nIterationWidth, float) {
  out = Vector(0.0f, 0.0f, 0.0f);
  bool toverlapstaticgeometry = false;
  // One static node or kinematic rigid body is enough to start the ray scan, so the loop stops at
  // the first. Without one, or without a physics world, the reply stays zero and the get-up point
  // is not moved.
  for (int32_t i = 0; i < eOverlapEntityList.Size() && !toverlapstaticgeometry; ++i) {
    const EntityRef eoverlapentity = PropertyOf(eOverlapEntityList[i].Get(), kNodeOwnerOf).Get();
    const int32_t movement = MovementTypeOf(eoverlapentity);
    toverlapstaticgeometry = movement == kMovementStatic ||
                             (movement == kMovementKinematic && PropertyOf(eoverlapentity, kPhysicsTypeOf).Get() == kPhysicsRigidBody);
  }
  const EntityRef world = PhysicsWorld();
  if (!toverlapstaticgeometry || !world.Get()) return;
  const float ninitialscanlength = nIterationWidth * 1.025f;
  const Vector vdirectionscanvector =
      Rotate(Vector(0.0f, 0.0f, 1.0f), PropertyOf(Self(), kWorldOrientProperty).Get()) * ninitialscanlength;
  const Vector vstartscanposition = PropertyOf(Self(), kWorldPosProperty).Get();
  const Vector ground = Property(kGroundPosition).Get();
  // The scan is centred on the last pivot place but kept at the node's own height, so the rays run
  // level whenever the scan vectors do.
  const Vector vendscanposition(ground.x, vstartscanposition.y, ground.z);
  ScriptFunctionLocal<ScriptList<Vector>> vscanvectorlist;
  bool verified = false;
  HANDLER_CALL_FOR(verified, kVerifyCharacterLocation, -1, vdirectionscanvector, vscanvectorlist.Get());
  const ScriptList<Vector> scans = vscanvectorlist.Get();
  int32_t nfreepositioncount = 0;
  Vector vaveragecenterpoint(0.0f, 0.0f, 0.0f);
  for (int32_t i = 0; i < scans.Size(); ++i) {
    const Vector point = vendscanposition + scans[i].Get() * ninitialscanlength;
    ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> collinfolist;
    HANDLER_ASK(collinfolist, world, kCastRayClosestHit, vstartscanposition, point, 512, -1, Property(kOverlapMask).Get());
    // An empty hit list means nothing lies between the node and the point. The free points are
    // averaged, which pulls the result away from the blocked sides.
    if (collinfolist.Get().Size() == 0) {
      ++nfreepositioncount;
      vaveragecenterpoint += point;
    }
  }
  // With no free point there is nothing to average; using the start position makes the reply zero
  // and avoids a division by zero.
  vaveragecenterpoint = nfreepositioncount > 0 ? vaveragecenterpoint / static_cast<float>(nfreepositioncount)
                                               : vstartscanposition;
  // Time counts as stuck when the average hardly differs from the present place and at most half
  // of the rays are free, that is 4 of the 8. UpdateRagdollMode compares the sum with its limit.
  if ((vaveragecenterpoint - vstartscanposition).Length() < 0.001f && nfreepositioncount <= scans.Size() / 2) {
    Property(kStuckTime) = Property(kStuckTime) + BuiltinValueOf(kTimePassedValue);
  }
  out = vaveragecenterpoint - vstartscanposition;
}

void Functions::DetermineDamageReaction(ScriptReply<CharacterDamageStruct> out, EntityRef eAttacker, EntityRef eTarget,
                                        CharacterDamageStruct) {
  // The record is built anew and the one passed in is not read. It describes a reaction rather
  // than an injury: the last factor makes the damage zero, while the stun of 3 seconds, the rage
  // flag and the pose remain.
  ScriptFunctionLocal<CharacterDamageStruct> damage;
  damage->eInflictor() = eAttacker;
  damage->iDamagePos() = 0;
  float modifier = 0.0f;
  HANDLER_ASK(modifier, eTarget, characterroot::kGetDamageModifier);
  damage->nDamage() = PropertyOf(PublicLib::GetLibraryEntity(), publiclib::kGlobalDamageFactor).Get() * modifier * 0.0f;
  damage->nStunDuration() = 3.0f;
  damage->tRageDamage() = true;
  const EntityRef logic = PropertyOf(Property(kCharacterRoot).Get(), kRootLogicOf).Get();
  damage->iUniqueAttackId() = PropertyOf(logic, kLogicUniqueAttackId).Get();
  float nrandomselection = 0.0f;
  HANDLER_CALL_FOR(nrandomselection, kRandNumberBuiltin);
  // The random number picks one of four frontal poses, and the animation library then turns that
  // pose to suit where attacker and target stand. The attack id comes from the logic of the
  // character that was hit.
  int32_t pose = DamagePoseOfRandom(nrandomselection);
  HANDLER_CALL_FOR(pose, projectanimationlib::kDirectionManipulateDamage, pose, eAttacker, eTarget);
  damage->iDamagePos() = pose;
  out = damage.Get();
}

using Ctx = ScriptModuleContext<CV>;

// What the two state blocks answer alike: the animation's velocity in model
// and world space, its turn rate; the ragdoll flag on a hand-over.
Vector LocalVel(const Ctx& c) {
  Vector v;
  c.Ask(v, c.Property(kAnimationCtrl).Get(), animationctrl::kGetVelocity);
  return v;
}
Vector WorldVel(const Ctx& c) {
  const Vector local = LocalVel(c);
  Vector world;
  // LocalVel may have left the handler abandoned, so that is tested before another message goes
  // out. The conversion treats the velocity as a direction, which leaves the node's position out
  // of it.
  if (!c.Abandoned()) c.Ask(world, EntityRef(c.Self()), kConvertDirectionToWorldSpace, local);
  return world;
}
float AngularVel(const Ctx& c) {
  float w = 0.0f;
  c.Ask(w, c.Property(kAnimationCtrl).Get(), animationctrl::kGetAngularVelocity);
  return w;
}
void StartTransferToRagdoll(const Ctx& c, bool tRagdoll) {
  // Only the flag is raised here; the state block is changed by its own message. From this moment
  // contacts are handled as those of a ragdoll. A false argument changes nothing.
  if (tRagdoll) c.Property(kIsInRagdollMode) = true;
}

struct StateAnimationDriven;
struct StateRagdollDriven;

// The root block: its locals are the ones command_update_animation works in,
// and the hit and bone-info records the contact handler fills.
struct Root : CV::Block<Root> {
  // Two hit records, one for each branch of PlayRagdollContact: the first for a contact with
  // another character, the second for a contact with anything else.
  SCRIPT_LOCAL_NAMED(TakeAHitStruct, shit, "takeahitstruct");
  SCRIPT_LOCAL_NAMED(TakeAHitStruct, shit2, "takeahitstruct");
  SCRIPT_LOCAL(CharacterRagdollBoneInfoStruct, sboneinfo);
  SCRIPT_LOCAL(float, nspeed);
  SCRIPT_LOCAL(float, ndelta);
  SCRIPT_LOCAL(Vector, vlastdir);
  SCRIPT_LOCAL(Vector, vcurdir);
  SCRIPT_LOCAL(Vector, vavgdir);
  SCRIPT_LOCAL(float, ndir);
  SCRIPT_LOCAL(float, nlastdir);
  SCRIPT_LOCAL(float, nfabsdir);
  SCRIPT_LOCAL(float, nfabslastdir);
  SCRIPT_LOCAL(float, nlastspeed);
  SCRIPT_LOCAL(bool, thasweapon);
  SCRIPT_LOCAL(bool, thas1hweapon);
  SCRIPT_LOCAL(bool, thas2hweapon);
  SCRIPT_LOCAL(float, nprevspeedtime);
  SCRIPT_LOCAL(int32_t, itargetmode);
  SCRIPT_LOCAL(int32_t, ikneestun);
  SCRIPT_LOCAL(EntityRef, eheadanim);
  SCRIPT_LOCAL_NAMED(EntityRef, eheadanim2, "eheadanim");
  // The cells ModelCollisionContactAdded works in (nothing in them lives
  // from one contact to the next).
  SCRIPT_LOCAL(EntityRef, enodeownera);
  SCRIPT_LOCAL(EntityRef, enodeownerb);
  SCRIPT_LOCAL(EntityRef, ecollidercharacterroot);
  SCRIPT_LOCAL(Vector, vvel);
  SCRIPT_LOCAL(Vector, vforce);
  SCRIPT_LOCAL(float, nforcelen);
  SCRIPT_LOCAL(float, ndamage);
  SCRIPT_LOCAL(int32_t, iboneinfoindexa);
  SCRIPT_LOCAL(int32_t, iboneinfoindexb);
  SCRIPT_LOCAL(int32_t, iragdollbonetypea);
  SCRIPT_LOCAL(int32_t, iragdollbonetypeb);
  SCRIPT_LOCAL(int32_t, isoundpackagindex);
  SCRIPT_LOCAL(int32_t, isoundinpackagindex);
  SCRIPT_LOCAL(int32_t, iselfcollidereffect);
  SCRIPT_LOCAL(int32_t, icollidereffect);
  SCRIPT_LOCAL(bool, tgametimeok);
  SCRIPT_LOCAL(EntityRef, esound);
  SCRIPT_LOCAL(EntityRef, ethrower);
  SCRIPT_LOCAL(EntityRef, eattacker);
  SCRIPT_LOCAL(int32_t, i);
  // The other block-0 handlers' twelve working cells.
  SCRIPT_LOCAL(float, nworkcell0);
  SCRIPT_LOCAL(float, nworkcell1);
  SCRIPT_LOCAL(float, nworkcell2);
  SCRIPT_LOCAL(float, nworkcell3);
  SCRIPT_LOCAL(float, nworkcell4);
  SCRIPT_LOCAL(float, nworkcell5);
  SCRIPT_LOCAL(float, nworkcell6);
  SCRIPT_LOCAL(float, nworkcell7);
  SCRIPT_LOCAL(float, nworkcell8);
  SCRIPT_LOCAL(float, nworkcell9);
  SCRIPT_LOCAL(float, nworkcell10);
  SCRIPT_LOCAL(float, nworkcell11);

  // The root block does no work of its own. It stays in an endless wait so that its handlers can
  // be reached, and the states are entered from OnActivateModel.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  EntityRef Me() const { return EntityRef(Self()); }
  EntityRef Ctrl() const { return Property(kAnimationCtrl).Get(); }
  EntityRef CharRoot() const { return Property(kCharacterRoot).Get(); }
  EntityRef Body3d() const { return PropertyOf(Self(), kPhysicsProperty).Get(); }
  Vector WorldPosOf(const EntityRef& e) const { return PropertyOf(e, kWorldPosProperty).Get(); }

  // --- Queries.
  void OnGetBoneID(ScriptReply<int32_t> out, int32_t boneType) {
    // An unknown bone type falls back to the game pivot, and an empty map to bone 0. A known type
    // whose bone the model lacks still replies with the -1 stored in the map.
    const ScriptList<int32_t> map = Property(kBoneMapList);
    if (boneType >= 0 && boneType < kBoneTypeCount && boneType < map.Size()) {
      out = map[boneType].Get();
    } else {
      out = map.Size() > 0 ? map[kBoneTypeGamePivot].Get() : 0;
    }
  }
  int32_t BoneOf(int32_t boneType) {
    int32_t bone = 0;
    // This uses the plain Ask, which cannot leave the calling handler. Callers therefore test
    // Abandoned() before they use the bone.
    Ask(bone, Me(), kGetBoneID, boneType);
    return bone;
  }
  void OnGetBoneModelpos(ScriptReply<Vector> out, int32_t boneType) {
    const int32_t bone = BoneOf(boneType);
    if (Abandoned()) return;
    Vector pos;
    HANDLER_ASK(pos, Me(), kGetBoneAnimModelPos, bone);
    out = pos;
  }
  void OnGetBoneModelorient(ScriptReply<Quat> out, int32_t boneType) {
    const int32_t bone = BoneOf(boneType);
    if (Abandoned()) return;
    Quat orient;
    HANDLER_ASK(orient, Me(), kGetBoneAnimModelOrient, bone);
    out = orient;
  }
  void OnGetBoneWorldpos(ScriptReply<Vector> out, int32_t boneType) { WorldBone(out, boneType, kGetBoneAnimModelPos); }
  void OnGetBoneWorldposControlled(ScriptReply<Vector> out, int32_t boneType) {
    WorldBone(out, boneType, kGetBoneControlledModelPos);
  }
  // Both world position queries share these steps and differ in the pose they read, the animated
  // one or the controlled one. The pose is given in model space and is then converted by the node.
  void WorldBone(ScriptReply<Vector> out, int32_t boneType, const Msg<Vector(int32_t)>& poseOf) {
    const int32_t bone = BoneOf(boneType);
    if (Abandoned()) return;
    Vector model;
    HANDLER_ASK(model, Me(), poseOf, bone);
    Vector world;
    HANDLER_ASK(world, Me(), kConvertToWorldSpaceMessage, model);
    out = world;
  }
  void OnGetGroundPosition(ScriptReply<Vector> out) { out = Property(kGroundPosition).Get(); }
  void OnGetWorldpos(ScriptReply<Vector> out) { out = WorldPosOf(CharRoot()); }
  void OnGetPelvisPosition(ScriptReply<Vector> out) { out = WorldPosOf(Me()); }
  void OnGetPelvisEntity(ScriptReply<EntityRef> out) { out = Property(kPelvisActor).Get(); }
  // A fixed height for a character that is not a ragdoll. StateRagdollDriven registers its own
  // handler with the measured height, which AnimatedContact asks of the colliding character.
  void OnGetPelvisHeight(ScriptReply<float> out) { out = 1.0f; }
  void OnGetTrigger(ScriptReply<EntityRef> out) { out = Property(kTrigger).Get(); }
  void OnGetRagdollGroup(ScriptReply<int32_t> out) { out = Property(kRagdollCollisionGroup).Get(); }
  void OnSetRagdollGroup(int32_t iCollisionGroup) { Property(kRagdollCollisionGroup) = iCollisionGroup; }
  void OnDetermineSoundGroup(ScriptReply<int32_t> out, ScriptList<int32_t> masks, int32_t iIndexTest) {
    int32_t group = -1;
    HANDLER_CALL_FOR(group, kDetermineSoundGroupFn, masks, iIndexTest);
    out = group;
  }
  void OnButtonShowBehaviorhandler() {
    HANDLER_SEND(PropertyOf(CharRoot(), kRootDebugTarget).Get(), kSetDebugTarget);
  }

  // --- Speech and teleports.
  void OnStartSpeak() { Speak(kActionStartSpeak); }
  void OnStopSpeak() { Speak(kActionStopSpeak); }
  void Speak(int32_t action) {
    // Speech is an action of the head's own animation controller. A model without a head control,
    // or a head without a controller, skips it silently.
    const EntityRef head = Property(kHeadCtrl).Get();
    if (!head.Get()) return;
    EntityRef anim;
    HANDLER_ASK(anim, head, kHeadGetAnimationCtrl);
    if (anim.Get()) HANDLER_CALL(animationlib::kFireAnimationAction, anim, action);
  }
  void OnTeleportBegin() { SetClothsEnabled(false); }
  void OnTeleportEnd() { SetClothsEnabled(true); }
  // Cloth is switched off when a teleport begins and on again when it ends, so the jump in between
  // is not simulated as a movement of the cloth.
  void SetClothsEnabled(bool enabled) {
    const ScriptList<EntityRef> cloths = PropertyOf(Body3d(), kClothsOf);
    for (int32_t i = 0; i < cloths.Size(); ++i) PropertyOf(cloths[i].Get(), kEnabledProperty) = enabled;
  }

  // --- Collision groups.
  void OnSetCollisionGroup(int32_t iCollisionGroup) {
    const ScriptList<EntityRef> actors = PropertyOf(Body3d(), kActorsProperty);
    for (int32_t i = 0; i < actors.Size(); ++i) PropertyOf(actors[i].Get(), kCollisionGroupOf) = iCollisionGroup;
  }
  void OnResetCollisionGroup(bool tForceSimpleRagdoll) {
    // The unique group is handed back before another one is chosen, and the simulation's answer
    // becomes the new held value. Without this step the character would keep a group it no longer
    // uses.
    if (Property(kRagdollCollisionGroup) != -1) {
      int32_t left = Property(kRagdollCollisionGroup);
      HANDLER_ASK(left, WorldLibPhysicsSimulation(), physicssimulation::kUnregisterUniqueCollisionGroup,
                  Property(kRagdollCollisionGroup).Get());
      Property(kRagdollCollisionGroup) = left;
    }
    // The simple group is for a forced reset, which deactivation and a ragdoll that has slowed
    // down ask for. Otherwise the character type picks one of three kinematic groups, two of them
    // reserved for a single type each.
    int32_t group = physicssimulation::kGroupSimpleRagdoll;
    if (!tForceSimpleRagdoll) {
      const int32_t type = PropertyOf(PropertyOf(CharRoot(), kRootCharacterDef).Get(), kDefCharacterType);
      group = type == kCharacterTypeKorvane    ? physicssimulation::kGroupKinematicRagdollKor
              : type == kCharacterTypeBrannock ? physicssimulation::kGroupKinematicRagdollBr
                                               : physicssimulation::kGroupKinematicRagdoll;
    }
    HANDLER_SEND(Me(), kSetCollisionGroup, group);
  }

  // --- Life cycle.
  void OnActivateModel(EntityRef eOwner);
  // Sent by OnActivateModel once the character root is known, because the reset at the end reads
  // the character type through it. The solver iterations are set for all actors so that the joints
  // hold under hard impacts.
  void OnActivateRagdoll() {
    const EntityRef body = Body3d();
    HANDLER_SEND(body, kSetEnabled, true);
    const ScriptList<EntityRef> actors = PropertyOf(body, kActorsProperty);
    for (int32_t i = 0; i < actors.Size(); ++i) PropertyOf(actors[i].Get(), kSolverIterationsOf) = kSolverIterations;
    HANDLER_SEND(Me(), kResetCollisionGroup, false);
  }
  void OnDeactivateModel() {
    // The group is put back while the body is still enabled; only then are the body and the head
    // control switched off.
    HANDLER_SEND(Me(), kResetCollisionGroup, true);
    HANDLER_SEND(Body3d(), kSetEnabled, false);
    HANDLER_SEND(Property(kHeadCtrl).Get(), kHeadDeactivate);
  }
  void OnTerminate() {
    Property(kSpareContactInfoList).Clear();
    Property(kSpareNumberList).Clear();
    Property(kBoneMapList).Clear();
    Property(kRagdollCollisionSoundGroupEnumList).Clear();
    Property(kRagdollBoneInfoList).Clear();
    HANDLER_END_BLOCK(Root);
  }
  void OnSetOverrideModel(EntityRef eOverrideModel, bool tUseHeadChar, bool tHasModelColl, EntityRef eCharRoot);
  void BlankHeadModels(const EntityRef& model) {
    // The list is a handle on the model's own names, so writing an entry changes the model. Both
    // spellings are searched because find distinguishes case: "Body_Head" and "left_eye" both
    // become empty, "Torso" stays.
    const ScriptList<ScriptText> names = PropertyOf(model, kModelNamesOf);
    for (int32_t i = 0; i < names.Size(); ++i) {
      const std::string name = names[i].Get().CStr();
      for (const char* part : {"Head", "Eye", "head", "eye"}) {
        if (name.find(part) != std::string::npos) {
          names[i] = ScriptText("");
          break;
        }
      }
    }
  }

  // --- The per-frame animation update.
  void OnUpdateAnimation(float nMySpeed, float nRelMoveDir, int32_t iCharacterMode);
  // Returns 0 when no answer comes. Like the two setters below it uses the plain call, so
  // OnUpdateAnimation and its helpers test Abandoned() after each use that is followed by more
  // work.
  float Value(int32_t id) {
    float v = 0.0f;
    CallFor(v, animationlib::kGetAnimationValue, Ctrl(), id);
    return v;
  }
  void SetValue(int32_t id, float v) { Call(animationlib::kSetAnimationValue, Ctrl(), id, v); }
  void SetEnum(int32_t id, int32_t v) { Call(animationlib::kSetAnimationEnum, Ctrl(), id, v); }
  bool AskTruth(const EntityRef& e, const Msg<bool()>& msg) {
    bool answer = false;
    Ask(answer, e, msg);
    return answer;
  }
  void SteerAi(float nRelMoveDir);
  void RampWeaponValues(float dt);
  void TargetMode();
  void HeadHeight();
  void DriveHead(int32_t iCharacterMode);

  // --- Contacts of the model's actors.
  // They work in the root's contact cells (enodeownera ... i).
  void OnContactAdded(PhysicsContactInfo contactInfo);
  void RagdollContact(PhysicsContactInfo contactInfo);
  void PlayRagdollContact(PhysicsContactInfo contactInfo);
  void AnimatedContact(PhysicsContactInfo contactInfo);
  void KnockOver(const EntityRef& r);
  // The entry of an actor in its owner's articulated body; -1 when the
  // owner has no articulated body or the actor is none of its bones.
  int32_t BoneInfoIndexOf(const EntityRef& actor, const EntityRef& owner);
  bool AskFlag(const EntityRef& e, const Msg<bool(ScriptText)>& msg, const char* text) {
    bool answer = false;
    if (e.Get()) Ask(answer, e, msg, text);
    return answer;
  }
};

// --- Animation-driven (block 21).
struct StateAnimationDriven : CV::Block<StateAnimationDriven> {
  // True until the first frame wait of the state is over. During that time the node is placed with
  // the capsule's own orientation and the full height offset.
  SCRIPT_LOCAL(bool, tfirstframe);
  SCRIPT_LOCAL(float, ncharactervisualoffsetblend);
  // Runs from 0 to 1 in two seconds after an absolute animation or the first frame, and scales the
  // height offset so that the model does not jump when normal placement takes over.
  SCRIPT_LOCAL(float, ntimenotabsolute);
  SCRIPT_LOCAL(bool, tdoit);

  int Body() {
    SCRIPT_BEGIN;
    // Leftovers of the last fall are cleared first. The launch velocities have to go because
    // LaunchRagdoll applies whatever is not zero, and the next fall would otherwise start with the
    // old throw.
    Property(kIsInRagdollMode) = false;
    Property(kRagdollVelocity) = Vector(0.0f, 0.0f, 0.0f);
    Property(kRagdollAngularVelocity) = Vector(0.0f, 0.0f, 0.0f);
    tfirstframe = true;
    ncharactervisualoffsetblend = 1.0f;
    ntimenotabsolute = 1.0f;
    Property(kCharacterVisualOffset) = Vector(0.0f, 0.0f, 0.0f);
    Property(kCharacterVisualOffsetBlendTime) = 2.0f;
    Property(kCharacterVisualOffsetBlendTimer) = -1.0f;
    // Gives back a unique group that the ragdoll may still hold and returns the actors to the
    // kinematic group of the character type.
    SCRIPT_SEND(Self(), kResetCollisionGroup, false);
    while (true) {
      SCRIPT_WAIT_FRAME();
      tfirstframe = false;
    }
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }

  void OnStateRagdollDriven();
  void OnGetWorldVel(ScriptReply<Vector> out) { out = WorldVel(*this); }
  void OnGetLocalVel(ScriptReply<Vector> out) { out = LocalVel(*this); }
  void OnGetAngularVelocity(ScriptReply<float> out) { out = AngularVel(*this); }
  void OnIsLodAllowed(ScriptReply<bool> out) {
    // Detail may be reduced only for a character that animates on its own: not as a ragdoll, not
    // while its controller is a slave, and not while it has an animation partner whose pose must
    // match.
    out = false;
    if (Property(kIsInRagdollMode)) return;
    const EntityRef ctrl = Property(kAnimationCtrl).Get();
    bool slave = false;
    HANDLER_ASK(slave, ctrl, kCtrlIsInSlaveMode);
    if (slave) return;
    out = !PropertyOf(ctrl, animationctrl::kAnimationPartner).Get().Get();
  }
  void OnIsInRagdollMode(ScriptReply<bool> out) { out = Property(kIsInRagdollMode).Get(); }
  void OnGetWorldpos(ScriptReply<Vector> out) { out = Property(kWorldPos).Get(); }
  void OnUpdatePosition(Vector vPos, float nNoseDir) {
    Quat orient;
    HANDLER_CALL_FOR(orient, kGetHeadingQuaternionFromNumber, nNoseDir);
    HANDLER_SEND(Me(), kSetWorldPosAndOrient, vPos, orient);
  }
  void OnUpdateAnimPoseAndCloth();
  void OnStartTrasferToRagdoll(bool tRagdoll) { StartTransferToRagdoll(*this, tRagdoll); }
  // Registered for three transfer messages that have no meaning in this state, so that they are
  // accepted without effect.
  void OnNothing() {}
};

// --- Ragdoll-driven (block 36): its 118 cells of locals, which the get-up
// search of the ragdoll update works in.
struct StateRagdollDriven : CV::Block<StateRagdollDriven> {
  SCRIPT_LOCAL(float, ncharacterragdollheight);
  SCRIPT_LOCAL(Quat, quprightbasisorient);
  SCRIPT_LOCAL(ScriptList<PhysicsCastHitInfo>, hitlist);
  // These six serve UpdateHandedBack: whether the blend has ended, whether its points are set, the
  // two points, and the length and progress of the blend in seconds.
  SCRIPT_LOCAL(bool, tisgetupsafereached);
  SCRIPT_LOCAL(bool, tisgetupsafepointfound);
  SCRIPT_LOCAL(Vector, vinitsafepoint);
  SCRIPT_LOCAL(Vector, vsafepoint);
  SCRIPT_LOCAL(float, nblendtimetosafepoint);
  SCRIPT_LOCAL(float, nblendtimertosafepoint);
  SCRIPT_LOCAL(Vector, vcenterpoint);
  SCRIPT_LOCAL(float, ncount);
  // Sum of the small steps by which ScanRoom moves the get-up point away from static geometry.
  // PlacePivot adds its x and z to the pivot; the height is taken from the ground instead.
  SCRIPT_LOCAL(Vector, vcharactergetupoffset);
  SCRIPT_LOCAL(Vector, vgroundheight);
  SCRIPT_LOCAL(bool, tgrounded);
  // Set when the transfer into the ragdoll reports that it is done. Until then OnUpdateRagdoll
  // follows the pelvis but does not look for room.
  SCRIPT_LOCAL(bool, tisragdollblendedin);
  // Set when the transfer back to animation begins with an expand volume. It stops the search, so
  // the place that was found is not moved any more.
  SCRIPT_LOCAL(bool, tisexpandvolumepositionfound);
  SCRIPT_LOCAL(bool, tisexpandvolumeactive);
  SCRIPT_LOCAL(float, nexpandvolumespeedlimit);
  // Seconds the volume needs to reach full size, followed by its progress and the factor that
  // slows the growth after an overlap.
  SCRIPT_LOCAL(float, nexpandvolumetime);
  SCRIPT_LOCAL(float, nexpandvolumetimer);
  SCRIPT_LOCAL(float, nexpandvolumetimescale);
  SCRIPT_LOCAL(float, nexpandvolumestabletime);
  SCRIPT_LOCAL(float, nexpandvolumestabletimer);
  SCRIPT_LOCAL(float, nexpandvolumeoverlapresettime);
  SCRIPT_LOCAL(float, nexpandvolumeoverlapresettimer);
  SCRIPT_LOCAL(float, nexpandvolumemaxoverlapresetvalue);
  SCRIPT_LOCAL(float, nexpandvolumemaxoverlapresetconter);
  SCRIPT_LOCAL(float, nexpandvolumegoalheight);
  SCRIPT_LOCAL(float, nexpandvolumegoalwidth);
  SCRIPT_LOCAL(float, nexpandvolumeinitheight);
  SCRIPT_LOCAL(float, nexpandvolumeinitwidth);
  SCRIPT_LOCAL(EntityRef, eragdoll);
  SCRIPT_LOCAL(Vector, vvel);
  SCRIPT_LOCAL(float, nvel);
  SCRIPT_LOCAL(Vector, vinitragdollpelvisvelocity);
  SCRIPT_LOCAL(int32_t, iragdollbonetypea);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(Vector, vworldpos);
  SCRIPT_LOCAL(float, nragdollpelvisvelocity);
  SCRIPT_LOCAL(EntityRef, eground);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL(Quat, qpelvisbasis);
  SCRIPT_LOCAL(Quat, _qragdollpelvisorientation);
  SCRIPT_LOCAL(Vector, vuprightbasisright);
  SCRIPT_LOCAL(Vector, vuprightbasisin);
  SCRIPT_LOCAL(Quat, qcharacterragdollpivotorient);
  SCRIPT_LOCAL(Vector, vcharacterragdollpivotpos);
  SCRIPT_LOCAL(float, nheight);
  SCRIPT_LOCAL(float, ny);
  SCRIPT_LOCAL(bool, tisgetupareafree);
  SCRIPT_LOCAL(float, nexpandvolumescale);
  SCRIPT_LOCAL(bool, texpandvolumeoverlap);
  SCRIPT_LOCAL(ScriptList<EntityRef>, eoverlapentitylist);
  SCRIPT_LOCAL_NAMED(int32_t, i3, "i");
  SCRIPT_LOCAL(float, niterationwidth);
  SCRIPT_LOCAL(float, niterationheight);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(Vector, vdir);
  SCRIPT_LOCAL_NAMED(Vector, vdir2, "vdir");
  SCRIPT_LOCAL(float, npelvisrotation);
  SCRIPT_LOCAL(Vector, vragdollpelvislocalupvector);
  SCRIPT_LOCAL(Vector, vppbasisrightvector);
  SCRIPT_LOCAL(Vector, vppbasisupvector);
  SCRIPT_LOCAL(Vector, vppbasisinvector);
  SCRIPT_LOCAL(Vector, vragdollpelvislocalrightvector);
  SCRIPT_LOCAL(Vector, vprojectedragdollpelvislocalrightvector);
  SCRIPT_LOCAL(float, nblend);
  SCRIPT_LOCAL_NAMED(float, nragdollpelvisvelocity2, "nragdollpelvisvelocity");

  int Body() {
    SCRIPT_BEGIN;
    // Enter runs once for each entry into the state. After that each frame sends damage and
    // releases the collision group; the search for room does not run here but in OnUpdateRagdoll,
    // when that message arrives.
    SCRIPT_DO(Enter());
    while (true) {
      SCRIPT_DO(Frame());
      SCRIPT_CALL(kUpdateCameraCtrl);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void Enter();
  void LaunchRagdoll();
  void Frame();
  EntityRef Me() const { return EntityRef(Self()); }
  EntityRef Physics() const {
    return PropertyOf(Property(kCharacterRoot).Get(), kRootCharacterPhysics).Get();
  }
  int32_t BoneTypeOf(const EntityRef& eNode) {
    const ScriptList<EntityRef> actors = PropertyOf(Property(kRagdoll).Get(), kActorsProperty);
    // The actor's place in the ragdoll is used as index into the bone records. An empty node, an
    // unknown actor or a missing record gives -1.
    const int32_t at = actors.Find(eNode);
    const ScriptList<CharacterRagdollBoneInfoStruct> infos = Property(kRagdollBoneInfoList);
    if (!eNode.Get() || at < 0 || at >= infos.Size()) return -1;
    return infos[at]->AnimRagdollBoneInfoStruct().Get().iBoneType();
  }

  void OnRestart();
  void OnStateAnimationDriven();
  void OnGetPelvisPosition(ScriptReply<Vector> out) { out = Property(kWorldPos).Get(); }
  void OnGetPelvisHeight(ScriptReply<float> out) { out = ncharacterragdollheight.Get(); }
  void OnIsLodAllowed(ScriptReply<bool> out) { out = false; }
  void OnGetWorldVel(ScriptReply<Vector> out) { out = WorldVel(*this); }
  void OnGetLocalVel(ScriptReply<Vector> out) { out = LocalVel(*this); }
  void OnGetAngularVelocity(ScriptReply<float> out) { out = AngularVel(*this); }
  // An actor that is not a bone of this ragdoll has no bone type (-1) and
  // is no valid body bone.
  void OnGetRagdollBoneEnumType(ScriptReply<int32_t> out, EntityRef eNode) { out = BoneTypeOf(eNode); }
  void OnIsBoneValid(ScriptReply<bool> out, EntityRef eNode) {
    iragdollbonetypea = BoneTypeOf(eNode);
    // Index 1 is the body mask that OnActivateModel stores second. The bone is valid when its type
    // has no bit outside that mask, the same test that sorts bones into sound groups.
    const int32_t body = Property(kRagdollCollisionSoundGroupEnumList)[1];
    out = iragdollbonetypea >= 0 && (iragdollbonetypea & ~body) == 0;
  }
  void OnPreTransferToAnimationControl();
  void OnStartTransferToAnimationControl();
  void OnStartTrasferToRagdoll(bool tRagdoll) { StartTransferToRagdoll(*this, tRagdoll); }
  void OnStartTrasferToRagdollDone() { tisragdollblendedin = true; }
  void OnNothing() {}
  // --- The frame update while a ragdoll and the hand-back.
  void OnInitExpandVolume();
  void OnUpdateRagdoll();
  void OnStartTransferToAnimationControlDone();
  void UpdateRagdollMode(float dt);
  void FollowGround();
  void PlacePivot();
  void ExpandVolumeRoom(const EntityRef& volume, float dt);
  void ScanRoom(float dt);
  void PlayersNearby();
  void PelvisRoll();
  void UpdateHandedBack(float dt);
  bool IsA(const EntityRef& e, const char* type) {
    bool is = false;
    if (e.Get()) Ask(is, e, kIsOfTypeMessage, type);
    return is;
  }
  EntityRef FirstActorOf(const EntityRef& node) {
    return PropertyOf(PropertyOf(node, kPhysicsProperty).Get(), kActorsProperty)[0].Get();
  }
  void SetCtrlValue(int32_t id, float v) { Call(animationlib::kSetAnimationValue, Property(kAnimationCtrl).Get(), id, v); }
};

// --- Contacts.

int32_t Root::BoneInfoIndexOf(const EntityRef& actor, const EntityRef& owner) {
  const EntityRef body = PropertyOf(owner, kPhysicsProperty).Get();
  bool articulated = false;
  // Not every body understands pivot indices, so it is asked whether it knows the message before
  // the message is sent.
  if (body.Get()) Ask(articulated, body, kHasMessageMessage, kGetActorIndexFromPivotIndex.GetSignature());
  if (Abandoned() || !articulated) return -1;
  int32_t index = -1;
  Ask(index, body, kGetActorIndexFromPivotIndex, PropertyOf(actor, kPivotIndexOf).Get());
  return index;
}

void Root::OnContactAdded(PhysicsContactInfo contactInfo) {
  enodeownera = PropertyOf(contactInfo.actora().Get(), kNodeOwnerOf).Get();
  enodeownerb = PropertyOf(contactInfo.actorb().Get(), kNodeOwnerOf).Get();
  ecollidercharacterroot = EntityRef();
  // The three questions build on one another. The owner of the first actor must be a character,
  // the other owner must carry this script, and it must have the root property before that
  // property is read. If one fails, the collider stays empty and the contact counts as one with
  // the surroundings.
  const bool character = AskFlag(enodeownera.Get(), kIsOfTypeMessage, "Character");
  if (Abandoned()) return;
  const bool visual = character && AskFlag(enodeownerb.Get(), kHasScriptMessage, "CharacterVisual");
  if (Abandoned()) return;
  const bool rooted = visual && AskFlag(enodeownerb.Get(), kHasPropertyMessage, "m_eCharacterRoot");
  if (Abandoned()) return;
  if (rooted) {
    ecollidercharacterroot = PropertyOf(enodeownerb.Get(), kCharacterRoot).Get();
    // A character whose body has been taken out (its sub-systems deleted) no
    // longer takes part in contacts.
    const EntityRef collider = ecollidercharacterroot.Get();
    if (collider.Get() && PropertyOf(collider, characterroot::p::kIsPlaceHolder).Get()) return;
  }
  // From here the same contact means two different things: as a ragdoll this character takes
  // impact damage and makes a sound, as an animated one it may be knocked over by the other body.
  if (Property(kIsInRagdollMode)) {
    RagdollContact(contactInfo);
  } else {
    AnimatedContact(contactInfo);
  }
}

// A hard impact of this ragdoll: damage, then one sound per bone group at
// most every half second of game time.
void Root::RagdollContact(PhysicsContactInfo contactInfo) {
  // Bones touching their own body are ignored. Without the collision effect control the contact is
  // dropped as a whole, damage included.
  if (enodeownerb.Get().Get() == enodeownera.Get().Get() || !EffectsLibCollisionEffectCtrl().Get()) return;
  HANDLER_CALL_FOR(vvel, characterlib::kGetRagdollMeanVelocity, Body3d());
  const Vector force = contactInfo.motiondirorcontactforce();
  const float threshold = PropertyOf(Property(kCharacterVisualDef).Get(), charactervisualdef::kSoundThresholdForce).Get();
  // Both conditions are needed: the force must exceed the definition's limit and the ragdoll must
  // move faster than 2 on average. A body lying still under load has force but no speed, and takes
  // no damage.
  if (!(force.Length() > threshold) || !(vvel.Get().Length() > 2.0f)) return;
  // Sideways force counts one fifth, so landing on the ground hurts more than sliding into a wall.
  // A force of (1000, 1000, 0) becomes (200, 1000, 0) with length about 1020.
  vforce = Vector(0.2f * force.x, force.y, 0.2f * force.z);
  nforcelen = std::min(vforce.Get().Length(), 4000.0f);
  // The mass is that of the bone that hit, not of the whole ragdoll. With the force capped at
  // 4000, a bone of mass 10 gives at most 10 * 4000 * 0.00007 = 2.8 damage per contact.
  ndamage = PropertyOf(contactInfo.actora().Get(), kMassProperty).Get() * nforcelen.Get() * 0.00007f;
  const EntityRef partner = PropertyOf(Ctrl(), animationctrl::kAnimationPartner).Get();
  // The animation partner is credited with the damage, and an empty partner clears an earlier
  // attacker. A partner whose model stands more than 3 higher means the ragdoll has dropped well
  // below it, and the fixed large damage replaces the computed one.
  Property(kRagdollDamageAttacker) = partner;
  if (partner.Get()) {
    const float above = WorldPosOf(PropertyOf(partner, kRootVisualOf).Get()).y - WorldPosOf(Me()).y;
    if (above > 3.0f) ndamage = kGiveUpDamage;
  }
  Property(kRagdollDamage) = Property(kRagdollDamage) + ndamage.Get();
  Property(kAddedDamage) = Property(kAddedDamage) + ndamage.Get();
  // An owner without an articulated body has no bone entry: the damage stays, nothing plays.
  iboneinfoindexa = BoneInfoIndexOf(contactInfo.actora().Get(), enodeownera.Get());
  if (Abandoned()) return;
  const ScriptList<CharacterRagdollBoneInfoStruct> infos = Property(kRagdollBoneInfoList);
  if (iboneinfoindexa < 0 || iboneinfoindexa >= infos.Size()) return;
  const float now = WorldLibGameTime();
  // The field holds the end of a pause, not the time of the impact. An impact at 10.0 stores 10.5
  // for its whole sound group; one at 10.4 stays silent and one at 10.6 plays. The damage was
  // added before this test, so silent impacts still hurt.
  if (!(now > infos[iboneinfoindexa.Get()]->nLastImpactTime())) return;
  const int32_t group = infos[iboneinfoindexa.Get()]->iCollisionSoundGroup();
  for (i = 0; i < infos.Size(); ++i) {
    if (infos[i.Get()]->iCollisionSoundGroup() == group) infos[i.Get()]->nLastImpactTime() = now + 0.5f;
  }
  PlayRagdollContact(contactInfo);
}

void Root::PlayRagdollContact(PhysicsContactInfo contactInfo) {
  iragdollbonetypea =
      Property(kRagdollBoneInfoList)[iboneinfoindexa.Get()]->AnimRagdollBoneInfoStruct().Get().iBoneType();
  const ScriptList<int32_t> masks = Property(kRagdollCollisionSoundGroupEnumList);
  const EntityRef collisionEffects = EffectsLibCollisionEffectCtrl();
  esound = EntityRef();
  // The hit record starts empty for each contact, so nothing of an earlier contact can remain in
  // the two cells, which live as long as the block.
  ScriptFunctionLocal<TakeAHitStruct> fresh;
  const bool againstCharacter = ecollidercharacterroot.Get().Get() != nullptr;
  if (againstCharacter) {
    shit = fresh.Get();
    HANDLER_CALL(effectslibcalls::kAddContactInfoToTakeAHitStruct, shit.Get(), contactInfo);
    const ScriptList<CharacterRagdollBoneInfoStruct> others = PropertyOf(enodeownerb.Get(), kRagdollBoneInfoList);
    if (others.Size() == 0) return;
    iboneinfoindexb = BoneInfoIndexOf(contactInfo.actorb().Get(), enodeownerb.Get());
    if (Abandoned() || iboneinfoindexb < 0 || iboneinfoindexb >= others.Size()) return;
    iragdollbonetypeb = others[iboneinfoindexb.Get()]->AnimRagdollBoneInfoStruct().Get().iBoneType();
    isoundpackagindex = -1;
    isoundinpackagindex = -1;
    HANDLER_CALL_FOR(isoundpackagindex, kDetermineSoundGroupFn, masks, iragdollbonetypeb.Get());
    HANDLER_CALL_FOR(isoundinpackagindex, kDetermineSoundGroupFn, masks, iragdollbonetypea.Get());
    // Between two characters the other body's bone group selects the package and this ragdoll's
    // group the sound inside it. Against the surroundings it is the reverse: this ragdoll's group
    // is the package and the surface chooses the sound.
    HANDLER_ASK(esound, collisionEffects, kGetSoundInPackage, isoundpackagindex.Get(), isoundinpackagindex.Get());
  } else {
    shit2 = fresh.Get();
    HANDLER_CALL(effectslibcalls::kAddContactInfoToTakeAHitStruct, shit2.Get(), contactInfo);
    iselfcollidereffect = -1;
    HANDLER_CALL_FOR(iselfcollidereffect, kDetermineSoundGroupFn, masks, iragdollbonetypea.Get());
    icollidereffect = -1;
    // The model that was hit is asked first, then its texture, and only when both give -1 is the
    // default surface used, so a sound can still be found.
    HANDLER_CALL_FOR(icollidereffect, effectslibcalls::kGetEffectPackageBasedOnModel, contactInfo);
    if (icollidereffect == -1) HANDLER_CALL_FOR(icollidereffect, effectslibcalls::kGetEffectPackageBasedOnTexture, contactInfo);
    if (icollidereffect == -1) icollidereffect = kCollisionEffectDefault;
    HANDLER_ASK(esound, collisionEffects, kGetSoundInPackage, iselfcollidereffect.Get(), icollidereffect.Get());
  }
  if (!esound.Get().Get()) return;
  const EntityRef root = CharRoot();
  const EntityRef effect = SoundEffectEffect(esound.Get()).Get();
  const EntityRef sound = SoundEffectDefinition(esound.Get()).Get();
  // A full effect takes precedence over a plain sound. It is fired at the place and orientation of
  // the character root, not at the contact point.
  if (effect.Get()) {
    HANDLER_SEND(EffectsLibEffectCtrl(), characterrootlogic::kFireGivenEffect, effect, root, WorldPosOf(root),
                 PropertyOf(root, kWorldOrientProperty).Get(), root, 0.0f);
  } else if (sound.Get()) {
    float volume = 0.0f;
    HANDLER_CALL_FOR(volume, worldlib::kGetVolumeBasedOnContactForce, contactInfo);
    // The volume follows the contact force and is written to the sound definition itself, so it
    // has to be set before the effect is applied.
    PropertyOf(sound, kVolumeOf) = volume;
    if (againstCharacter) {
      HANDLER_SEND(esound.Get(), characterrootlogic::kApplyEffect, shit.Get(), root);
    } else {
      HANDLER_SEND(esound.Get(), characterrootlogic::kApplyEffect, shit2.Get(), root);
    }
  }
}

// A thrown ragdoll of another character hits this animated one.
void Root::AnimatedContact(PhysicsContactInfo contactInfo) {
  if (enodeownerb.Get().Get() == enodeownera.Get().Get()) return;
  const EntityRef r = PropertyOf(enodeownera.Get(), kCharacterRoot).Get();
  int32_t playable = 0;
  HANDLER_ASK(playable, r, characterroot::kGetPlayableType);
  // Only a character whose playable type is -1 can be knocked over here. The value starts at 0, so
  // a root that gives no answer is left alone.
  if (playable != -1) return;
  const EntityRef state = PropertyOf(PropertyOf(r, kRootLogicOf).Get(), kLogicCurAnimState).Get();
  // While its current animation state is marked as a block, the character withstands the body that
  // hits it.
  if (state.Get() && PropertyOf(state, kAnimStateSpecialHandling).Get() == kSpecialCaseBlock) return;
  const EntityRef collider = ecollidercharacterroot.Get();
  if (!collider.Get() || PropertyOf(enodeownerb.Get(), kRagdollBoneInfoList).Get().Size() == 0) return;
  const EntityRef colliderPhysics = PropertyOf(collider, kRootCharacterPhysics).Get();
  // The next tests make sure the other body is really flying: its capsule is in the ragdoll state,
  // its pelvis is higher than the definition's limit, and it has not yet slowed down since its
  // launch. A body lying on the ground fails them and cannot trip anyone.
  if (PropertyOf(colliderPhysics, characterphysics::kPhysicsState).Get() != characterphysics::kStateRagdoll) return;
  const EntityRef colliderVisual = PropertyOf(collider, kRootVisualOf).Get();
  float pelvisHeight = 0.0f;
  HANDLER_ASK(pelvisHeight, colliderVisual, kGetRagdollPelvisHeight);
  const EntityRef def = Property(kCharacterVisualDef).Get();
  if (!(pelvisHeight > PropertyOf(def, charactervisualdef::kHeightMask).Get())) return;
  if (!PropertyOf(colliderVisual, kCollisionGroupResetPending).Get()) return;
  const float f = Vector(contactInfo.motiondirorcontactforce()).Length();
  if (f > 0.0f) {
    const float now = WorldLibGameTime();
    const float dt = now - Property(kLastImpactTime);
    Property(kLastImpactTime) = now;
    // Old force drains with time before the new one is added. With 500 stored, a decrease of 200
    // per second and 0.5 seconds gone, 400 remain, and a contact of 300 makes 700. After a long
    // pause the rest stops at zero.
    const float decayed = Property(kRagdollImpactForce) - PropertyOf(def, charactervisualdef::kForceDecreasePerSec).Get() * dt;
    Property(kRagdollImpactForce) = std::max(decayed, 0.0f) + f;
  }
  ethrower = PropertyOf(collider, kThrower).Get();
  // The two limits are tested one after the other with the same force, so a contact can knock the
  // character over and also give it a damage reaction.
  if (Property(kRagdollImpactForce) > PropertyOf(def, charactervisualdef::kRagdollTriggerForce).Get()) {
    KnockOver(r);
    if (Abandoned()) return;
  }
  if (!(Property(kRagdollImpactForce) > PropertyOf(def, charactervisualdef::kAnimationTriggerForce).Get())) return;
  // Starts as true so that a missing answer counts as stunned and no reaction is given.
  bool stunned = true;
  HANDLER_ASK(stunned, r, characterroot::kIsStunned);
  if (stunned) return;
  // The thrower was copied into its cell before KnockOver could clear the property, so it still
  // gets the credit here. A body that was not thrown is itself the attacker.
  eattacker = ethrower.Get().Get() ? ethrower.Get() : ecollidercharacterroot.Get();
  ScriptFunctionLocal<CharacterDamageStruct> reaction;
  HANDLER_CALL_FOR(reaction, kDetermineDamageReaction, eattacker.Get(), r, reaction.Get());
  bool taken = false;
  HANDLER_ASK(taken, r, characterroot::kGiveDamage, reaction.Get());
}

// r, hit by the ragdoll of the contact, falls into its own ragdoll.
void Root::KnockOver(const EntityRef& r) {
  Vector launch;
  const EntityRef body = PropertyOf(enodeownerb.Get(), kPhysicsProperty).Get();
  HANDLER_CALL_FOR(launch, characterlib::kGetRagdollMeanVelocity, body);
  // The character takes over the mean velocity of the ragdoll that hit it. It is only stored here;
  // LaunchRagdoll applies it, scaled by the transfer force, once the ragdoll state is entered.
  Property(kRagdollVelocity) = launch;
  const EntityRef ctrl = PropertyOf(r, kRootAnimationCtrl).Get();
  // Two actions are fired at the character's controller, the one-frame action first and the
  // ragdoll action second. The switch of state is not made here.
  HANDLER_CALL(animationlib::kFireAnimationAction, ctrl, kActionOneFrame);
  HANDLER_CALL(animationlib::kFireAnimationAction, ctrl, kActionRagdoll);
  if (!ethrower.Get().Get()) return;
  bool signedIn = false;
  HANDLER_CALL_FOR(signedIn, characterlib::kIsCharacterTheSignedInPlayer, ethrower.Get());
  // What follows is for the achievement and concerns only a throw by the signed-in player.
  if (!signedIn) return;
  HANDLER_SEND(PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAchievementCtrl).Get(),
               achievementctrl::kSignedInPlayerHasKnockedOverAnEnemyByThrowing);
  // Clearing the thrower makes one throw count once: a second character hit by the same body finds
  // no thrower and reports nothing.
  PropertyOf(ecollidercharacterroot.Get(), kThrower) = EntityRef();
}

// --- Root handlers that enter the states.

void Root::OnActivateModel(EntityRef eOwner) {
  // Both values are 1, which stands for a rigid body and for kinematic movement, so the body
  // follows the animation instead of falling.
  PropertyOf(Me(), kPhysicsTypeOf) = 1;
  PropertyOf(Me(), kNodeMovementTypeOf) = 1;
  EntityRef attacher;
  HANDLER_ASK(attacher, Me(), kFindNodeMessage, "AttackEffectAttacher");
  Property(kEffectAttacher) = attacher;
  PropertyOf(Property(kTrigger).Get(), kCollisionOwnerOf) = eOwner;
  // The root has to be set before the ragdoll is activated further down, because choosing its
  // collision group reads the character type through this property.
  Property(kCharacterRoot) = eOwner;
  const EntityRef body = Body3d();
  Property(kRagdoll) = body;
  int32_t pelvis = -1;
  HANDLER_ASK(pelvis, Me(), kGetBoneIndexMessage, "Pelvis");
  int32_t index = pelvis;
  bool articulated = false;
  HANDLER_ASK(articulated, body, kHasMessageMessage, kGetActorIndexFromPivotIndex.GetSignature());
  // For a body that cannot translate pivots the pivot index is kept as it is. With -1 neither the
  // pelvis actor nor its start position is set.
  if (articulated) HANDLER_ASK(index, body, kGetActorIndexFromPivotIndex, pelvis);
  Property(kRagdollPelvisIndex) = index;
  if (index != -1) {
    Property(kPelvisActor) = PropertyOf(body, kActorsProperty)[index].Get();
    Property(kPelvisStartPos) = WorldPosOf(Property(kPelvisActor).Get());
  }
  HANDLER_CALL(kSetupBoneMap);
  // The node becomes a child of the scene, so the positions written in each frame do not mix with
  // the movement of the character it belonged to.
  PropertyOf(Me(), kTransformParentOf) = BuiltinValueOf(kSceneValue);
  // The controller no longer runs by itself, and the node no longer updates its frame by itself.
  // OnUpdateAnimation does both by message, after the control values are written and in a fixed
  // order.
  PropertyOf(Ctrl(), kRunScriptProperty) = false;
  PropertyOf(Me(), kRunFrameUpdateOf) = false;
  HANDLER_SEND(Me(), kActivateRagdoll);
  HANDLER_SEND(Me(), kSubscribeToCollisionInfoMessage, Me(), "ModelCollisionContactAdded(PhysicsContactInfo)",
               "ModelCollisionContactRemoved(PhysicsContactInfo)");
  Property(kSpareMask) = 1;
  Property(kOverlapMask) = 33;
  // The list is a handle on the property's own list, so clearing and filling it changes the
  // property. It is emptied first, which keeps exactly four masks after a repeated activation.
  const ScriptList<int32_t> masks = Property(kRagdollCollisionSoundGroupEnumList);
  masks.Clear();
  for (int32_t mask : {kSoundMaskHead, kSoundMaskBody, kSoundMaskArm, kSoundMaskFoot}) masks.PushBack(mask);
  const ScriptList<RagdollBoneStruct> bones = PropertyOf(Ctrl(), animationctrl::kRagdollBoneList);
  for (int32_t b = 0; b < bones.Size(); ++b) {
    ScriptFunctionLocal<CharacterRagdollBoneInfoStruct> info;
    info->AnimRagdollBoneInfoStruct() = bones[b].Get();
    info->nLastImpactTime() = 0.0f;
    info->nLastSoundTime() = 0.0f;
    const int32_t type = bones[b]->iBoneType();
    // The record stores the bare group index, 0 to 3, of the first mask that holds the whole bone
    // type. RagdollContact uses it to silence a group together. A type that fits no mask leaves
    // the field as the new record had it.
    for (int32_t group = 0; group < masks.Size(); ++group) {
      if ((type & ~masks[group].Get()) == 0) {
        info->iCollisionSoundGroup() = group;
        break;
      }
    }
    Property(kRagdollBoneInfoList).PushBack(info.Get());
  }
  float mass = 0.0f;
  HANDLER_CALL_FOR(mass, characterlib::kGetRagdollMass, Property(kRagdoll).Get());
  Property(kRagdollMass) = mass;
  HANDLER_SEND(Property(kHeadCtrl).Get(), kHeadActivate, eOwner);
  HANDLER_ASK(attacher, Me(), kFindNodeMessage, "UnderbossFlameAttacher");
  Property(kFlameAttacher) = attacher;
  // Entered last: the state at once resets the collision group and then answers messages that read
  // the controller, the root and the bone map set up above.
  HANDLER_ENTER_STATE(StateAnimationDriven);
}

void Root::OnSetOverrideModel(EntityRef eOverrideModel, bool tUseHeadChar, bool tHasModelColl, EntityRef eCharRoot) {
  EntityRef head;
  HANDLER_ASK(head, Me(), kFindNodeMessage, "HeadCtrl");
  // The result is stored even when there is no head node; the other methods take an empty
  // reference as a model without a separate head.
  Property(kHeadCtrl) = head;
  if (head.Get() && tUseHeadChar) {
    if (tHasModelColl) {
      // The head parts are removed from the override model before its settings are copied at the
      // end, so the copy does not bring back a second head beside the head control's own.
      BlankHeadModels(eOverrideModel);
      bool hasType = false;
      // The override model may be of a kind without a head type, so the property is looked for
      // before it is read.
      HANDLER_ASK(hasType, eOverrideModel, kHasPropertyMessage, "m_iHeadModelType");
      if (hasType) HANDLER_SEND(head, kHeadSetCharacterModelId, PropertyOf(eOverrideModel, kHeadModelType).Get());
    } else {
      BlankHeadModels(Me());
      // The root comes with the message: the visual is activated (and learns
      // its root) only after its override model is set.
      const EntityRef def = PropertyOf(eCharRoot, kRootCharacterDef).Get();
      if (PropertyOf(def, kDefCharacterType).Get() == kCharacterTypeUnderboss) HANDLER_SEND(head, kHeadInit);
    }
  }
  if (tHasModelColl) HANDLER_SEND(Me(), kCopyModelResSettingsFromCharacter, eOverrideModel);
}

void Root::OnUpdateAnimation(float nMySpeed, float nRelMoveDir, int32_t iCharacterMode) {
  const EntityRef a = Ctrl();
  const EntityRef r = CharRoot();
  const float dt = BuiltinValueOf(kTimePassedValue);
  nspeed = std::min(nMySpeed, PropertyOf(r, kRootSpeedLimit).Get());
  if (PropertyOf(r, kRootPlayerCtrl).Get().Get()) {
    // A player's input goes to the controller directly, with the speed reduced to 80 percent, so
    // control feels immediate. An AI character's speed and direction are eased in SteerAi instead.
    SetValue(kValueSpeed, nspeed * 0.8f);
    if (Abandoned()) return;
    SetValue(kValueDirection, nRelMoveDir);
  } else {
    SteerAi(nRelMoveDir);
  }
  if (Abandoned()) return;
  SetEnum(kEnumCharacterMode, iCharacterMode);
  if (Abandoned()) return;
  HeadHeight();
  if (Abandoned()) return;
  RampWeaponValues(dt);
  if (Abandoned()) return;
  HeadHeight();
  if (Abandoned()) return;
  if (nspeed > 0.01f) {
    // The value counts the seconds of movement and is zero at rest, so a previous value of zero
    // marks the first moving frame, and the start action fires once. With frames of 0.03 it reads
    // 0, then 0.03, and no further action follows until the character has stopped.
    nprevspeedtime = Value(kValueSpeedTime);
    if (Abandoned()) return;
    SetValue(kValueSpeedTime, nprevspeedtime + dt);
    if (Abandoned()) return;
    if (nprevspeedtime == 0.0f) HANDLER_CALL(animationlib::kFireAnimationAction, a, kActionStickFlick);
  } else {
    SetValue(kValueSpeedTime, 0.0f);
    if (Abandoned()) return;
  }
  SetEnum(kEnumTargetLock, PropertyOf(r, kRootTargetLock).Get().Get() ? 1 : 0);
  if (Abandoned()) return;
  TargetMode();
  if (Abandoned()) return;
  if (Property(kHeadCtrl).Get().Get()) {
    HANDLER_ASK(eheadanim, Property(kHeadCtrl).Get(), kHeadGetAnimationCtrl);
    if (eheadanim.Get().Get()) {
      // The head takes over the forced update before the body's controller is resumed, so both
      // react to the same request in the same frame.
      PropertyOf(eheadanim.Get(), animationctrl::kForceUpdate) = PropertyOf(a, animationctrl::kForceUpdate).Get();
    }
  }
  // This is the tick by hand. The values and enumerations have to be written before it, and the
  // updated flag is read after it to learn whether the pose has changed.
  HANDLER_SEND(a, kResumeScriptMessage);
  const bool shown = PropertyOf(a, animationctrl::kUpdated).Get() || Property(kForceFrameUpdate).Get();
  if (shown) HANDLER_SEND(Me(), kFrameUpdate);
  DriveHead(iCharacterMode);
  if (Abandoned()) return;
  // Cleared last, because DriveHead reads the flag again to decide whether the head must be shown
  // anew.
  Property(kForceFrameUpdate) = false;
}

// Steps 3-8 for an AI character: the direction eased towards the request,
// the reset flag on a reversal or a threshold crossing, the speed eased and
// capped at 1.
void Root::SteerAi(float nRelMoveDir) {
  const EntityRef a = Ctrl();
  const float dt = BuiltinValueOf(kTimePassedValue);
  // The share of the way covered in this frame. A frame of 0.03 seconds moves 30 percent towards
  // the request; a frame of 0.1 seconds or longer goes all the way.
  ndelta = std::min(dt * 10.0f, 1.0f);
  nlastdir = Value(kValueDirection);
  if (Abandoned()) return;
  // The headings are mixed as direction vectors, so the turn takes the short way. Between 3.0 and
  // -3.0 the mixture passes through 3.14, where averaging the plain numbers would pass through 0
  // and face the wrong way.
  HANDLER_CALL_FOR(vlastdir, mathlib::kToDirection, nlastdir.Get());
  HANDLER_CALL_FOR(vcurdir, mathlib::kToDirection, nRelMoveDir);
  vavgdir = vlastdir.Get() * (1.0f - ndelta) + vcurdir.Get() * ndelta.Get();
  HANDLER_CALL_FOR(ndir, mathlib::kToHeading, vavgdir.Get());
  nfabsdir = std::fabs(ndir.Get());
  nfabslastdir = std::fabs(nlastdir.Get());
  const float threshold = PropertyOf(MathLib::GetLibraryEntity(), mathlib::kHalfPi);
  // The controller is told to update at once when the direction starts from zero, returns to zero
  // or changes side. Easing through these cases would leave it in an animation for the old side.
  bool reset = (nfabsdir > 0.01f && nlastdir == 0.0f) || (nfabslastdir > 0.01f && ndir == 0.0f) ||
               nlastdir * ndir < 0.0f;
  if (!reset) {
    // The same applies when the direction crosses a quarter turn either way, from moving forwards
    // to moving backwards or the reverse.
    reset = (threshold < nfabsdir && nfabslastdir <= threshold) || (nfabslastdir > threshold && threshold >= nfabsdir);
  }
  if (reset) PropertyOf(a, animationctrl::kForceUpdate) = true;
  // Two opposite directions can cancel out and leave no heading. Then the request is taken as it
  // is. In both cases a direction beyond 1.5 forces an update in each frame.
  if (!IsZero(vavgdir.Get())) {
    if (ndir > 1.5f || ndir < -1.5f) PropertyOf(a, animationctrl::kForceUpdate) = true;
  } else {
    ndir = nRelMoveDir;
    if (nRelMoveDir > 1.5f || nRelMoveDir < -1.5f) PropertyOf(a, animationctrl::kForceUpdate) = true;
  }
  SetValue(kValueDirection, ndir);
  if (Abandoned()) return;
  ndelta = std::min(dt * 10.0f, 1.0f);
  nlastspeed = Value(kValueSpeed);
  if (Abandoned()) return;
  // A start from near rest is four times quicker. With frames of 0.02 the share is 0.2 and becomes
  // 0.8; from speed 0.1 towards 0.5 that gives 0.2 * 0.1 + 0.8 * 0.5 = 0.42. The result is capped
  // at 1.
  if (nlastspeed < 0.3f) ndelta = std::min(ndelta * 4.0f, 1.0f);
  SetValue(kValueSpeed, std::min((1.0f - ndelta) * nlastspeed + ndelta * nspeed, 1.0f));
}

void Root::HeadHeight() {
  // A ragdoll reports a fixed -0.5. Otherwise the height is that of the head bone in model space,
  // taken from the controlled pose.
  float height = -0.5f;
  if (!Property(kIsInRagdollMode)) {
    const int32_t bone = BoneOf(kBoneTypeHead);
    if (Abandoned()) return;
    Vector head;
    HANDLER_ASK(head, Me(), kGetBoneControlledModelPos, bone);
    height = head.y;
  }
  SetValue(kValueRelativeHeadHeight, height);
}

void Root::RampWeaponValues(float dt) {
  thasweapon = false;
  thas1hweapon = false;
  thas2hweapon = false;
  const EntityRef weapon = PropertyOf(CharRoot(), kRootWeapon).Get();
  if (weapon.Get()) {
    const int32_t type = PropertyOf(weapon, weaponbase::kWeaponType).Get();
    // Type 0 is a one-handed and type 1 a two-handed weapon. With another type or no weapon all
    // three values fall back to zero.
    if (type == 0) thas1hweapon = thasweapon = true;
    if (type == 1) thas2hweapon = thasweapon = true;
  }
  const struct {
    int32_t id;
    bool on;
  } ramps[3] = {{kValueHasWeapon, thasweapon}, {kValueHas1HWeapon, thas1hweapon}, {kValueHas2HWeapon, thas2hweapon}};
  for (const auto& ramp : ramps) {
    const float current = Value(ramp.id);
    if (Abandoned()) return;
    // The values move by 4 per second, so a full change takes a quarter of a second. At 0.9 with a
    // frame of 0.05 the sum would be 1.1 and is held at 1.
    SetValue(ramp.id, ramp.on ? std::min(current + dt * 4.0f, 1.0f) : std::max(current - dt * 4.0f, 0.0f));
    if (Abandoned()) return;
  }
}

// Later checks overwrite earlier ones: combat, stunned, prone, knee, dead.
void Root::TargetMode() {
  const EntityRef r = CharRoot();
  EntityRef target = PropertyOf(r, kRootAttackTarget).Get();
  // A target whose body has been removed is dropped; a dead one that is still
  // there stays and gives the dead mode below.
  if (target.Get() && PropertyOf(target, characterroot::p::kIsPlaceHolder).Get()) {
    // The property is cleared and the local copy with it, so the checks below do not question a
    // character that no longer has a body.
    PropertyOf(r, kRootAttackTarget) = EntityRef();
    target = EntityRef();
  }
  // The value -1 means no target, and 0 a target that is present but not in combat.
  itargetmode = -1;
  if (target.Get()) {
    itargetmode = AskTruth(target, characterroot::kIsInCombat) ? kTargetModeCombat : 0;
    if (Abandoned()) return;
    if (AskTruth(target, characterroot::kIsStunned)) itargetmode = kTargetModeStunned;
    if (Abandoned()) return;
    if (AskTruth(target, characterroot::kIsProne)) itargetmode = kTargetModeProne;
    if (Abandoned()) return;
    ikneestun = 0;
    HANDLER_CALL_FOR(ikneestun, animationlib::kGetAnimationEnum, PropertyOf(target, kRootAnimationCtrl).Get(), kEnumKnee);
    // A character on its knee is shown as stunned, and this check comes after the prone one, so it
    // overrides that. Death is tested last and overrides everything.
    if (ikneestun != 0) itargetmode = kTargetModeStunned;
    if (AskTruth(target, characterroot::kIsDead)) itargetmode = kTargetModeDead;
    if (Abandoned()) return;
  }
  SetEnum(kEnumTargetMode, itargetmode);
}

// Step 20: the head's animation controller gets the character mode and the
// attack action, and the head control its update when the head is in view.
void Root::DriveHead(int32_t iCharacterMode) {
  const EntityRef head = Property(kHeadCtrl).Get();
  if (!head.Get()) return;
  HANDLER_ASK(eheadanim2, head, kHeadGetAnimationCtrl);
  const EntityRef h = eheadanim2.Get();
  if (!h.Get()) return;
  // The mode and the attack are passed on only when the head has animation data to play them with.
  // The visibility check below applies either way.
  if (PropertyOf(h, animationctrl::kAnimationData).Get().Get()) {
    HANDLER_CALL(animationlib::kSetAnimationEnum, h, kEnumCharacterMode, iCharacterMode);
    if (AskTruth(CharRoot(), characterroot::kIsAttacking)) {
      HANDLER_CALL(animationlib::kFireAnimationAction, h, kActionNormalAttack);
    }
    if (Abandoned()) return;
  }
  const bool inGame = PropertyOf(h, animationctrlvg::kInGameCameraFrustum).Get();
  const bool inAdditional = PropertyOf(h, animationctrlvg::kInAdditionalCameraFrustum).Get();
  if (inGame || inAdditional) {
    // Works out the same condition as the caller did for the body, from the flag that is still set
    // at this point, so head and body are refreshed in the same frames.
    const bool shown = PropertyOf(Ctrl(), animationctrl::kUpdated).Get() || Property(kForceFrameUpdate).Get();
    HANDLER_SEND(head, kHeadUpdate, shown, PropertyOf(h, animationctrlvg::kShownOrClose).Get());
  }
}

// --- Animation-driven members.

void StateAnimationDriven::OnStateRagdollDriven() { HANDLER_ENTER_STATE(StateRagdollDriven); }

void StateAnimationDriven::OnUpdateAnimPoseAndCloth() {
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  // Outside play mode 0 neither the node, nor the root, nor the camera is moved.
  if (PropertyOf(scene, kPlayModeProperty).Get() != 0) return;
  const EntityRef root = Property(kCharacterRoot).Get();
  const EntityRef p = PropertyOf(root, kRootCharacterPhysics).Get();
  const float dt = BuiltinValueOf(kTimePassedValue);
  const float h = PropertyOf(PropertyOf(root, kRootCharacterDef).Get(), kDefHeightOffset).Get();
  tdoit = true;
  // A timer of exactly 0 starts the blend, and a blend below 1 keeps it going. With a blend time
  // of 2 and frames of 0.5 the blend is 0, 0.25, 0.5, 0.75 and 1, so the offset starts in full and
  // fades to nothing.
  if (ncharactervisualoffsetblend < 1.0f || Property(kCharacterVisualOffsetBlendTimer) == 0.0f) {
    ncharactervisualoffsetblend =
        std::min(Property(kCharacterVisualOffsetBlendTimer) / Property(kCharacterVisualOffsetBlendTime), 1.0f);
    Property(kCharacterVisualOffsetBlendTimer) = Property(kCharacterVisualOffsetBlendTimer) + dt;
  } else {
    ncharactervisualoffsetblend = 1.0f;
  }
  const Vector offset = Property(kCharacterVisualOffset).Get() * (1.0f - ncharactervisualoffsetblend);
  if (ByName(p, characterphysics::kPhysicsState).Get() == characterphysics::kStateAbsAnimation) {
    // The absolute animation's target place (the capsule's #13 and #14).
    const Vector target = NamedPropertyRef<Vector>(p.Get(), kPhysicsTargetWorldPosId, true).Get();
    const Quat orient = NamedPropertyRef<Quat>(p.Get(), kPhysicsTargetWorldOrientId, true).Get();
    HANDLER_SEND(Me(), kSetWorldPosAndOrient, target + offset, orient);
    ntimenotabsolute = 0.0f;
  } else if (tfirstframe) {
    ntimenotabsolute = 0.0f;
    HANDLER_SEND(Me(), kSetWorldPosAndOrient, PropertyOf(p, kWorldPosProperty).Get() + offset + Up(h),
                 PropertyOf(p, kWorldOrientProperty).Get());
  } else {
    // Half the frame time is added, so the height offset needs two seconds to come back in full.
    ntimenotabsolute = std::min(ntimenotabsolute + dt * 0.5f, 1.0f);
    const float turn = std::fabs(PropertyOf(root, kRootOldFaceHeading).Get() - PropertyOf(root, kRootFaceHeading).Get());
    // The node is placed when physics has moved the capsule, when the heading has turned by more
    // than 0.05, or after more than 30 skipped frames. Otherwise it stays and the count goes up.
    if (PropertyOf(p, kPhysicsUpdatedOf).Get() || turn > 0.05f || Property(kSkippedPlacementCount) > 30) {
      const Vector velocity = PropertyOf(PropertyOf(p, kFirstActorOf).Get(), kLinearVelocityProperty).Get();
      // The capsule moves in physics steps. Its velocity times the time not yet simulated carries
      // the model on between them: at speed 3 with 0.01 seconds left it is placed 0.03 further,
      // which avoids visible stutter.
      const Vector at = PropertyOf(p, kWorldPosProperty).Get() + velocity * BuiltinValueOf(kPhysicsRemainingTimeValue) +
                        offset + Up(h * ntimenotabsolute);
      Quat orient;
      HANDLER_CALL_FOR(orient, kGetHeadingQuaternionFromNumber, PropertyOf(root, kRootFaceHeading).Get());
      HANDLER_SEND(Me(), kSetWorldPosAndOrient, at, orient);
      Property(kSkippedPlacementCount) = 0;
    } else {
      Property(kSkippedPlacementCount) = Property(kSkippedPlacementCount) + 1;
      // The node has not moved, so the root below does not have to follow it either.
      tdoit = false;
    }
  }
  int32_t mode = 0;
  HANDLER_CALL_FOR(mode, projectlib::kGetGameMode);
  if (tdoit && mode != kGameModeMainMenu) {
    // The root follows the node with the height offset taken out again and 1 subtracted. With the
    // capsule at height 5, an offset of 0.2 and the factor at 1, the node is at 5.2 and the root
    // at 4. The main menu leaves the root where it is.
    const Vector at = PropertyOf(Me(), kWorldPosProperty).Get() - Up(h * ntimenotabsolute + 1.0f);
    HANDLER_SEND(root, kSetWorldPosAndOrient, at, PropertyOf(Me(), kWorldOrientProperty).Get());
  }
  HANDLER_CALL(kUpdateCameraCtrl);
}

// --- Ragdoll-driven members.

void StateRagdollDriven::Enter() {
  quprightbasisorient = Quat();
  qpelvisbasis = Quat();
  _qragdollpelvisorientation = Quat();
  qcharacterragdollpivotorient = Quat();
  Property(kPelvisStationary) = false;
  Property(kIsInRagdollMode) = true;
  const Vector pelvis = PropertyOf(Property(kPelvisActor).Get(), kWorldPosProperty).Get();
  Property(kRagdollPelvisStartPos) = pelvis;
  Property(kWorldPos) = pelvis;
  // Marks the body as flying. Frame clears the mark when the pelvis slows down.
  Property(kCollisionGroupResetPending) = true;
  ncharacterragdollheight = 1.0f;
  nblendtimetosafepoint = 0.2f;
  tisgetupsafereached = false;
  nblendtimertosafepoint = 0.0f;
  tisgetupsafepointfound = false;
  ncount = 0.0f;
  vcharactergetupoffset = Vector(0.0f, 0.0f, 0.0f);
  vgroundheight = Vector(0.0f, 0.0f, 0.0f);
  tgrounded = false;
  Property(kAddedDamage) = 0.0f;
  Property(kNoRoomTime) = 0.0f;
  Property(kStuckTime) = 0.0f;
  tisragdollblendedin = false;
  tisexpandvolumepositionfound = false;
  tisexpandvolumeactive = false;
  nexpandvolumespeedlimit = 0.85f;
  nexpandvolumemaxoverlapresetvalue = 3.0f;
  // The search starts from a tenth of the capsule's size, small enough to fit beside a lying body.
  // The same small size is used for the sweep that finds the ground.
  nexpandvolumeinitheight = 0.1f * PropertyOf(Physics(), kCapsuleHeightOf).Get();
  nexpandvolumeinitwidth = 0.1f * PropertyOf(Physics(), kCapsuleWidthOf).Get();
  // A group still held from an earlier entry is reused. It is given to the actors before the
  // launch, so the bones already collide by the ragdoll's rules when they receive their
  // velocities.
  if (Property(kRagdollCollisionGroup) == -1) {
    int32_t group = -1;
    HANDLER_ASK(group, WorldLibPhysicsSimulation(), physicssimulation::kCreateUniqueRagdollCollisionGroup, true, true, Me());
    Property(kRagdollCollisionGroup) = group;
  }
  HANDLER_SEND(Me(), kSetCollisionGroup, Property(kRagdollCollisionGroup).Get());
  LaunchRagdoll();
  if (Abandoned()) return;
  // An empty target makes the head let go of whatever it was looking at.
  HANDLER_SEND(Property(kHeadCtrl).Get(), characterroot::kLookAtPivotnode, EntityRef(), 0.0f);
}

// Steps 7-12: the mean-speed request, the added velocity, the launch impulse
// and velocity, the spin about the pelvis.
void StateRagdollDriven::LaunchRagdoll() {
  // The order matters: the speed scaling works on the motion left over from the animation, and the
  // added velocity, the impulse, the throw and the spin come after it, so the request for a mean
  // speed does not scale them down.
  eragdoll = PropertyOf(Me(), kPhysicsProperty).Get();
  if (Property(kRagdollMeanSpeed) >= 0.0f) {
    HANDLER_CALL_FOR(vvel, characterlib::kGetRagdollMeanVelocity, eragdoll.Get());
    nvel = vvel.Get().Length();
    // Below 0.5 the ragdoll hardly moves, and the division would give a huge factor. A request of
    // 3 at a mean speed of 6 scales the bones by 0.5.
    if (nvel > 0.5f) {
      HANDLER_CALL(characterlib::kScaleRagdollBoneVelocities, eragdoll.Get(), Property(kRagdollMeanSpeed) / nvel);
    }
  }
  if (!IsZero(Property(kRagdollAddedVelocity).Get())) {
    HANDLER_CALL(kAddRagdollBoneVelocities, eragdoll.Get(), Property(kRagdollAddedVelocity).Get());
    Property(kRagdollAddedVelocity) = Vector(0.0f, 0.0f, 0.0f);
  }
  const float s = PropertyOf(Property(kCharacterVisualDef).Get(), kVisualDefTransferForceScale).Get();
  // The impulse and the velocity are scaled by the definition's transfer factor, the angular
  // velocity is not. A zero vector stands for no request, so that step is left out.
  if (!IsZero(Property(kRagdollImpulse).Get())) {
    HANDLER_CALL(characterlib::kSetRagdollMeanImpuls, eragdoll.Get(), Property(kRagdollImpulse).Get() * s);
  }
  if (!IsZero(Property(kRagdollVelocity).Get())) {
    HANDLER_CALL(characterlib::kSetRagdollMeanVelocity, eragdoll.Get(), Property(kRagdollVelocity).Get() * s);
  }
  if (!IsZero(Property(kRagdollAngularVelocity).Get())) {
    EntityRef centre;
    HANDLER_ASK(centre, Property(kAnimationCtrl).Get(), kCtrlGetRagdollBoneFromEnum, kAnimationBonePelvis);
    HANDLER_CALL(characterlib::kSetRagdollAngularVelocity, eragdoll.Get(), centre, Property(kRagdollAngularVelocity).Get());
  }
  const Vector pelvisVel = PropertyOf(Property(kPelvisActor).Get(), kLinearVelocityProperty).Get();
  vinitragdollpelvisvelocity = Vector(pelvisVel.x, 0.0f, pelvisVel.z);
  Property(kRagdollMeanSpeed) = -1.0f;
}

void StateRagdollDriven::Frame() {
  // Damage is passed on in portions of at least 1; less than that waits for the next impacts. The
  // attacker sent with it is the one stored by the latest contact that gave damage.
  if (Property(kRagdollDamage) != 0.0f && Property(kRagdollDamage) >= 1.0f) {
    HANDLER_SEND(Property(kCharacterRoot).Get(), characterroot::kGiveRagdollDamageIncrement,
                 Property(kRagdollDamage).Get(), Property(kRagdollDamageAttacker).Get());
    Property(kRagdollDamage) = 0.0f;
  }
  const float dt = BuiltinValueOf(kTimePassedValue);
  Property(kAddedDamage) = std::max(Property(kAddedDamage) - dt * 20.0f, 0.0f);
  nragdollpelvisvelocity = PropertyOf(Property(kPelvisActor).Get(), kLinearVelocityProperty).Get().Length();
  // The first slow frame ends the flight. The flag is cleared, so this happens once per fall, and
  // the forced reset gives back the unique group and puts the actors into the simple ragdoll
  // group.
  if (Property(kCollisionGroupResetPending) && nragdollpelvisvelocity < 1.5f) {
    Property(kCollisionGroupResetPending) = false;
    HANDLER_SEND(Me(), kResetCollisionGroup, true);
  }
}

// Enters the same state again, so Enter and the launch run anew. The request for a partial ragdoll
// is registered to this handler too and is treated as a full one.
void StateRagdollDriven::OnRestart() { HANDLER_ENTER_STATE(StateRagdollDriven); }
void StateRagdollDriven::OnStateAnimationDriven() { HANDLER_ENTER_STATE(StateAnimationDriven); }

void StateRagdollDriven::OnPreTransferToAnimationControl() {
  const EntityRef simulation = WorldLibPhysicsSimulation();
  // The held group is given back before a new one is created; creating first would overwrite the
  // only record of it. The new group is requested with a different second flag than in Enter.
  if (Property(kRagdollCollisionGroup) != -1) {
    int32_t held = -1;
    HANDLER_ASK(held, Me(), kGetRagdollCollsionGroup);
    int32_t left = held;
    HANDLER_ASK(left, simulation, physicssimulation::kUnregisterUniqueCollisionGroup, held);
  }
  int32_t group = -1;
  HANDLER_ASK(group, simulation, physicssimulation::kCreateUniqueRagdollCollisionGroup, true, false, Me());
  Property(kRagdollCollisionGroup) = group;
  // When the simulation has no group to give, the actors keep the one they have.
  if (group != -1) HANDLER_SEND(Me(), kSetCollisionGroup, group);
}

void StateRagdollDriven::OnStartTransferToAnimationControl() {
  // The flag is false once the hand-back is done, so a late or repeated message does not start it
  // again.
  if (!Property(kIsInRagdollMode)) return;
  Property(kStationaryTimer) = 0.0f;
  Property(kPelvisStationary) = false;
  const EntityRef physics = Physics();
  const EntityRef volume = PropertyOf(physics, kExpandVolumeOf).Get();
  if (volume.Get() && Property(kUseExpandVolume)) {
    tisexpandvolumepositionfound = true;
    // An active volume marks the place where room was found, so the character gets up there;
    // before that the pelvis is the best guess. The volume is then made kinematic so that it stays
    // in place.
    const EntityRef from = tisexpandvolumeactive ? volume : Property(kPelvisActor).Get();
    Property(kWorldPos) = PropertyOf(from, kWorldPosProperty).Get();
    PropertyOf(volume, kNodeMovementTypeOf) = 1;
    HANDLER_SEND(Me(), kSetWorldPosAndOrient, Property(kWorldPos).Get(), PropertyOf(Me(), kWorldOrientProperty).Get());
  } else {
    // Without a volume the capsule itself takes over from free fall and settles on the ground by
    // its own physics.
    HANDLER_SEND(physics, characterphysics::kInitStateFreeFallMsg);
  }
}

// --- The get-up search while a ragdoll, and the hand-back.

void StateRagdollDriven::OnInitExpandVolume() {
  const EntityRef physics = Physics();
  const EntityRef volume = PropertyOf(physics, kExpandVolumeOf).Get();
  if (!volume.Get() || !Property(kUseExpandVolume)) return;
  // The volume grows in 0.35 seconds, must stay at full size for more than 0.15 seconds, and is
  // restarted after more than 0.1 seconds of overlap. Its goal is the size of the character's
  // capsule.
  nexpandvolumetime = 0.35f;
  nexpandvolumetimer = 0.0f;
  nexpandvolumetimescale = 1.0f;
  nexpandvolumestabletime = 0.15f;
  nexpandvolumestabletimer = 0.0f;
  nexpandvolumeoverlapresettime = 0.1f;
  nexpandvolumeoverlapresettimer = 0.0f;
  nexpandvolumemaxoverlapresetconter = 0.0f;
  nexpandvolumegoalheight = PropertyOf(physics, kCapsuleHeightOf).Get();
  nexpandvolumegoalwidth = PropertyOf(physics, kCapsuleWidthOf).Get();
  // As a child of the scene the volume can move freely. OnStartTransferToAnimationControlDone
  // attaches it to this node again.
  PropertyOf(volume, kTransformParentOf) = BuiltinValueOf(kSceneValue);
  const EntityRef followPivot = NamedPropertyRef<EntityRef>(physics.Get(), kFollowPivotId, true).Get();
  const EntityRef followJoint = NamedPropertyRef<EntityRef>(physics.Get(), kFollowJointId, true).Get();
  const Vector at = PropertyOf(Me(), kWorldPosProperty).Get();
  // The volume, the pivot that leads it and the joint between them start at the same point, so the
  // joint is not under tension when the volume becomes dynamic.
  for (const EntityRef& e : {volume, followPivot, followJoint}) PropertyOf(e, kWorldPosProperty) = at;
  PropertyOf(volume, kEnabledProperty) = true;
  PropertyOf(volume, kNodeMovementTypeOf) = kMovementDynamic;
  // The volume and its pivot take over the pelvis' velocity and so travel with a body that is
  // still sliding.
  const Vector velocity = PropertyOf(Property(kPelvisActor).Get(), kLinearVelocityProperty).Get();
  PropertyOf(FirstActorOf(volume), kLinearVelocityProperty) = velocity;
  PropertyOf(FirstActorOf(followPivot), kLinearVelocityProperty) = velocity;
}

void StateRagdollDriven::OnUpdateRagdoll() {
  const float dt = BuiltinValueOf(kTimePassedValue);
  // The flag decides because this state is still running after the hand-back, until the
  // animation-driven state is entered.
  if (Property(kIsInRagdollMode)) {
    UpdateRagdollMode(dt);
  } else {
    UpdateHandedBack(dt);
  }
}

void StateRagdollDriven::UpdateRagdollMode(float dt) {
  const EntityRef pelvis = Property(kPelvisActor).Get();
  Property(kWorldPos) = PropertyOf(pelvis, kWorldPosProperty).Get();
  nragdollpelvisvelocity = PropertyOf(pelvis, kLinearVelocityProperty).Get().Length();
  HANDLER_DO(SetCtrlValue(kValuePelvisVelocity, nragdollpelvisvelocity));
  // The pelvis' place and speed are kept up to date in any case. The search runs only between the
  // end of the blend into the ragdoll and the start of the way back.
  if (!tisragdollblendedin || tisexpandvolumepositionfound) return;
  // The order is fixed: the ground gives the pivot its height, and the pivot tells both searches
  // where to look.
  HANDLER_DO(FollowGround());
  HANDLER_DO(SetCtrlValue(kValuePelvisGroundHeight, ncharacterragdollheight));
  HANDLER_DO(PlacePivot());
  // Room has to be proven anew in each frame. The search may set this to true, and a player
  // standing close can take it back.
  tisgetupareafree = false;
  const EntityRef volume = PropertyOf(Physics(), kExpandVolumeOf).Get();
  if (volume.Get() && Property(kUseExpandVolume)) {
    HANDLER_DO(ExpandVolumeRoom(volume, dt));
  } else {
    HANDLER_DO(ScanRoom(dt));
  }
  HANDLER_DO(PlayersNearby());
  HANDLER_DO(SetCtrlValue(kValuePelvisRagdollFree, tisgetupareafree ? 1.0f : 0.0f));
  HANDLER_DO(PelvisRoll());
  // Sent again every frame while the character cannot get up.
  if (nexpandvolumemaxoverlapresetconter >= nexpandvolumemaxoverlapresetvalue ||
      Property(kStuckTime) > Property(kStuckTimeLimit) || Property(kNoRoomTime) > Property(kNoRoomTimeLimit)) {
    HANDLER_SEND(Property(kCharacterRoot).Get(), characterroot::kGiveRagdollDamageIncrement, kGiveUpDamage, EntityRef());
  }
}

// The first hit of a short capsule sweep down from above the capsule that
// is not a character gives the ground; without one the last ground stays.
void StateRagdollDriven::FollowGround() {
  hitlist.Clear();
  tgrounded = false;
  const EntityRef world = WorldLibPhysicsSimulation();
  // The world is checked before the sweep. Without one the ragdoll counts as not grounded, and the
  // last ground height and node are left as they were.
  if (!IsA(world, "PhysicsWorld")) return;
  const EntityRef physics = Physics();
  const Vector at = PropertyOf(physics, kWorldPosProperty).Get();
  // The sweep begins 1 above the capsule and ends 2 below it. It collects the hits in order of
  // distance, so characters lying in between can be passed over and the first other node is the
  // ground.
  HANDLER_ASK(hitlist, world, kCastCapsuleAllHitsSorted, nexpandvolumeinitwidth.Get(), nexpandvolumeinitheight.Get(),
              at + Up(1.0f), PropertyOf(physics, kWorldOrientProperty).Get(), at - Up(2.0f), 32, -1,
              Property(kOverlapMask).Get());
  for (i = 0; i < hitlist.Size(); i = i + 1) {
    const EntityRef node = hitlist[i]->node();
    const bool character = IsA(node, "Character");
    if (Abandoned()) return;
    if (character) continue;
    vgroundheight = hitlist[i]->vpoint().Get();
    tgrounded = true;
    // This is the full distance between pelvis and hit point, not just the difference in height.
    // It is the answer to kGetRagdollPelvisHeight.
    ncharacterragdollheight = (vgroundheight.Get() - PropertyOf(Property(kPelvisActor).Get(), kWorldPosProperty).Get()).Length();
    // Kept for StaticDynamicOverlap, which must not count the ground as an obstacle.
    eground = node;
    break;
  }
}

// The upright pivot that matches the pelvis, placed on the ground.
void StateRagdollDriven::PlacePivot() {
  const EntityRef pelvis = Property(kPelvisActor).Get();
  qpelvisbasis = PelvisBasis();
  _qragdollpelvisorientation = qpelvisbasis.Get() * PropertyOf(pelvis, kWorldOrientProperty).Get();
  // One axis of the lying pelvis is laid flat and serves as the right axis; up is fixed and the
  // cross product gives the third. The result keeps the direction the body faces but stands
  // upright.
  vuprightbasisright = Flat(Rotate(Vector(0, -1, 0), _qragdollpelvisorientation));
  vuprightbasisin = vuprightbasisright.Get().Cross(Vector(0, 1, 0));
  quprightbasisorient = FromRows(vuprightbasisright, Vector(0, 1, 0), vuprightbasisin);
  qcharacterragdollpivotorient = quprightbasisorient.Get();
  const ScriptList<int32_t> map = Property(kBoneMapList);
  // A map too short to hold the twist bone gives -1 as its bone.
  const int32_t bone = map.Size() > kBoneTypeLeftTwist ? map[kBoneTypeLeftTwist].Get() : -1;
  Vector b;
  HANDLER_ASK(b, Me(), kGetBoneAnimModelPos, bone);
  const Vector pelvisPos = PropertyOf(pelvis, kWorldPosProperty).Get();
  // Subtracting the bone's turned model position puts the pivot where this bone of the standing
  // model falls onto the pelvis. Only x and z of the result are used.
  vcharacterragdollpivotpos = pelvisPos - Rotate(b, qcharacterragdollpivotorient);
  nheight = 1.02f;
  // On the ground the pivot stands 1.02 above the hit point, so ground at 3 gives 4.02. In the air
  // it keeps the height of the pelvis.
  ny = tgrounded ? vgroundheight.Get().y + 1.02f : Property(kWorldPos).Get().y;
  const Vector offset = vcharactergetupoffset;
  vcharacterragdollpivotpos = Vector(vcharacterragdollpivotpos.Get().x + offset.x, ny,
                                     vcharacterragdollpivotpos.Get().z + offset.z);
  Property(kGroundPosition) = vcharacterragdollpivotpos.Get();
  HANDLER_SEND(Me(), kSetWorldPosAndOrient, vcharacterragdollpivotpos.Get(), quprightbasisorient.Get());
}

// The expand volume grows from a tenth of the capsule to its full size
// while the pelvis is slow; an overlap of more than 0.1 s restarts it four
// times slower; at full size for more than 0.15 s there is room.
void StateRagdollDriven::ExpandVolumeRoom(const EntityRef& volume, float dt) {
  const bool slow = nexpandvolumespeedlimit > nragdollpelvisvelocity;
  // The first slow frame only sets the volume up; it begins to grow in the next one. Until the
  // body is slow enough, no volume is used at all.
  if (!tisexpandvolumeactive) {
    if (slow) {
      HANDLER_SEND(Me(), kInitExpandVolume);
      tisexpandvolumeactive = true;
    }
    return;
  }
  // A slow pelvis lets the volume grow, a fast one shrinks it again. The growth is divided by the
  // time scale: 0.35 seconds at first, 1.4 after one restart and 5.6 after two. The shrinking is
  // not slowed.
  nexpandvolumetimer = slow ? std::min(nexpandvolumetimer + dt / nexpandvolumetimescale, nexpandvolumetime.Get())
                            : std::max(nexpandvolumetimer - dt, 0.0f);
  nexpandvolumescale = nexpandvolumetimer / nexpandvolumetime;
  bool overlap = false;
  // The test runs before the new size is written, so it judges the volume as it was left in the
  // last frame.
  HANDLER_CALL_FOR(overlap, kStaticDynamicOverlap, volume, eground.Get());
  texpandvolumeoverlap = overlap;
  const float scale = nexpandvolumescale;
  PropertyOf(volume, kCapsuleWidthOf) = (1.0f - scale) * nexpandvolumeinitwidth + scale * nexpandvolumegoalwidth;
  PropertyOf(volume, kCapsuleHeightOf) = (1.0f - scale) * nexpandvolumeinitheight + scale * nexpandvolumegoalheight;
  if (IsA(volume, "CollisionVolumeNode")) {
    bool updated = false;
    // The physics shape does not follow the node's width and height by itself; it is rebuilt after
    // the change, or the volume would keep colliding with its old size.
    HANDLER_ASK(updated, volume, kUpdateRigidBody);
  }
  if (Abandoned()) return;
  // Moving the pivot leads the volume through its joint to the get-up place. The volume is not
  // placed directly, so walls can still hold it back.
  PropertyOf(NamedPropertyRef<EntityRef>(Physics().Get(), kFollowPivotId, true).Get(), kWorldPosProperty) =
      vcharacterragdollpivotpos.Get();
  if (slow && texpandvolumeoverlap) {
    // The overlap time adds up over separate overlaps too, since free frames do not reduce it.
    // After a restart it begins at zero, and the third restart reaches the limit at which
    // UpdateRagdollMode gives up.
    nexpandvolumeoverlapresettimer = nexpandvolumeoverlapresettimer + dt;
    if (nexpandvolumeoverlapresettimer > nexpandvolumeoverlapresettime) {
      nexpandvolumetimer = 0.0f;
      nexpandvolumeoverlapresettimer = 0.0f;
      nexpandvolumemaxoverlapresetconter = nexpandvolumemaxoverlapresetconter + 1.0f;
      nexpandvolumetimescale = nexpandvolumetimescale * 4.0f;
      PropertyOf(FirstActorOf(volume), kLinearVelocityProperty) = Vector(0.0f, 0.0f, 0.0f);
    }
  }
  // The exact comparison works because the timer is held at the full time, and a number divided by
  // itself is 1.
  if (nexpandvolumescale == 1.0f) {
    nexpandvolumestabletimer = nexpandvolumestabletimer + dt;
    if (nexpandvolumestabletimer > nexpandvolumestabletime) tisgetupareafree = true;
  } else {
    nexpandvolumestabletimer = std::max(nexpandvolumestabletimer - dt, 0.0f);
  }
  // Counts all frames since the volume became active, with or without an overlap. A character that
  // has not got up when the limit is passed is given up.
  Property(kNoRoomTime) = Property(kNoRoomTime) + dt;
}

// Without an expand volume: a capsule of the character's size at the node;
// dynamic bodies in it are pushed away, static ones nudge the get-up point.
void StateRagdollDriven::ScanRoom(float dt) {
  eoverlapentitylist.Clear();
  tisgetupareafree = true;
  i3 = 1;
  const EntityRef physics = Physics();
  // The divisor is 1, so the scan uses the full size of the capsule.
  niterationwidth = PropertyOf(physics, kCapsuleWidthOf).Get() / static_cast<float>(i3.Get());
  niterationheight = PropertyOf(physics, kCapsuleHeightOf).Get() / static_cast<float>(i3.Get());
  HANDLER_CALL_FOR(eoverlapentitylist, kIterationScan, niterationwidth.Get(), niterationheight.Get(),
                   PropertyOf(Me(), kWorldPosProperty).Get());
  Vector pushed;
  HANDLER_CALL_FOR(pushed, kSolveDynamicObject, eoverlapentitylist.Get(), niterationwidth.Get(), niterationheight.Get());
  // The weight is zero, so the reply does not shift the get-up point; what the call contributes is
  // the impulse it gives to the dynamic bodies in the way.
  vcharactergetupoffset = vcharactergetupoffset.Get() - pushed * 0.0f;
  Vector away;
  HANDLER_CALL_FOR(away, kSolveStaticObject, eoverlapentitylist.Get(), niterationwidth.Get(), niterationheight.Get());
  // A tenth of the suggested step is taken per frame. The point therefore creeps away from the
  // walls, and the next scans check the way again.
  vcharactergetupoffset = vcharactergetupoffset.Get() + away * 0.1f;
  // Whatever overlaps blocks getting up in this frame, even a dynamic body that has just been
  // pushed and may be gone in the next one.
  if (eoverlapentitylist.Size() > 0) {
    tisgetupareafree = false;
    Property(kNoRoomTime) = Property(kNoRoomTime) + dt;
  }
}

// A non-playable character does not get up within 1.5 of a player.
void StateRagdollDriven::PlayersNearby() {
  const ScriptList<EntityRef> playable = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList);
  // A playable character is not held back by this rule, so it can get up right beside another one.
  if (playable.Find(Property(kCharacterRoot).Get()) >= 0) return;
  const Vector self = PropertyOf(Me(), kWorldPosProperty).Get();
  EntityRef player;
  HANDLER_CALL_FOR(player, characterlib::kGetPlayableCharacter, 1);
  e = player;
  if (e.Get().Get()) {
    const Vector d = PropertyOf(e.Get(), kWorldPosProperty).Get() - self;
    // The height is left out, so a player directly above or below also counts as close.
    vdir = Vector(d.x, 0.0f, d.z);
    if (vdir.Get().Length() < 1.5f) tisgetupareafree = false;
  }
  player = EntityRef();
  HANDLER_CALL_FOR(player, characterlib::kGetPlayableCharacter, 0);
  e = player;
  if (e.Get().Get()) {
    const Vector d = PropertyOf(e.Get(), kWorldPosProperty).Get() - self;
    vdir2 = Vector(d.x, 0.0f, d.z);
    if (vdir2.Get().Length() < 1.5f) tisgetupareafree = false;
  }
}

// The pelvis' roll about the upright basis, in degrees.
void StateRagdollDriven::PelvisRoll() {
  qpelvisbasis = PelvisBasis();
  _qragdollpelvisorientation = qpelvisbasis.Get() * PropertyOf(Property(kPelvisActor).Get(), kWorldOrientProperty).Get();
  vragdollpelvislocalupvector = Rotate(Vector(0, 1, 0), _qragdollpelvisorientation);
  // The pelvis' up axis laid flat becomes the right axis of an upright plane, and the cross
  // product with up gives the other axis of the roll.
  vppbasisrightvector = Flat(vragdollpelvislocalupvector);
  vppbasisupvector = Vector(0, 1, 0);
  vppbasisinvector = vppbasisrightvector.Get().Cross(vppbasisupvector);
  vragdollpelvislocalrightvector = Rotate(Vector(1, 0, 0), _qragdollpelvisorientation);
  const Vector right = vragdollpelvislocalrightvector;
  // The angle is measured between the upright axis and the level one. If the pelvis' right vector
  // points straight up, y is 1 and z is 0, and the result is 90 degrees.
  vprojectedragdollpelvislocalrightvector =
      Vector(0.0f, right.Dot(vppbasisupvector), right.Dot(vppbasisinvector));
  float angle = 0.0f;
  HANDLER_CALL_FOR(angle, kATan2, vprojectedragdollpelvislocalrightvector.Get().y,
                   vprojectedragdollpelvislocalrightvector.Get().z);
  npelvisrotation = angle * PropertyOf(MathLib::GetLibraryEntity(), mathlib::kRadToDegFactor).Get();
  SetCtrlValue(kValuePelvisRotation, npelvisrotation);
}

// After the hand-back: the node blends to its safe point over 0.2 s, then
// the root stands half the capsule height below it.
void StateRagdollDriven::UpdateHandedBack(float dt) {
  // The first call after the hand-back only records the points. Both are the node's present
  // position, so the blend holds the node in place against other movement while it lasts.
  if (!tisgetupsafepointfound) {
    tisgetupsafepointfound = true;
    vcenterpoint = PropertyOf(Me(), kWorldPosProperty).Get();
    vinitsafepoint = vcenterpoint.Get();
    vsafepoint = Vector(vcenterpoint.Get().x, PropertyOf(Me(), kWorldPosProperty).Get().y, vcenterpoint.Get().z);
    return;
  }
  if (tisgetupsafereached) return;
  // The blend is taken before the timer advances. With frames of 0.05 it is 0, 0.25, 0.5, 0.75 and
  // 1, and the next frame ends it. The last placed position is thus exactly the safe point.
  nblend = nblendtimertosafepoint / nblendtimetosafepoint;
  nblendtimertosafepoint = nblendtimertosafepoint + dt;
  if (nblend <= 1.0f) {
    PropertyOf(Me(), kWorldPosProperty) = vsafepoint.Get() * nblend + vinitsafepoint.Get() * (1.0f - nblend);
    return;
  }
  tisgetupsafereached = true;
  // The done handler placed the root when an expand volume was used; without
  // a volume node the flag alone must not leave the root unplaced.
  const EntityRef physics = Physics();
  if (PropertyOf(physics, kExpandVolumeOf).Get().Get() && Property(kUseExpandVolume)) return;
  const float half = PropertyOf(physics, kCapsuleHeightOf).Get() * 0.5f;
  HANDLER_SEND(Property(kCharacterRoot).Get(), characterroot::kAnimationDrivenSetTransform,
               PropertyOf(Me(), kWorldPosProperty).Get() - Up(half), quprightbasisorient.Get());
}

void StateRagdollDriven::OnStartTransferToAnimationControlDone() {
  if (!Property(kIsInRagdollMode)) return;
  // From here contacts and updates treat the character as animated, although the state block
  // changes only with a later message.
  Property(kIsInRagdollMode) = false;
  const ScriptList<CharacterRagdollBoneInfoStruct> infos = Property(kRagdollBoneInfoList);
  for (i = 0; i < infos.Size(); i = i + 1) {
    // The sound pauses are lifted, so the first impact of the next fall is heard even if it
    // follows at once.
    infos[i]->nLastImpactTime() = 0.0f;
    infos[i]->nLastSoundTime() = 0.0f;
  }
  const EntityRef physics = Physics();
  const EntityRef volume = PropertyOf(physics, kExpandVolumeOf).Get();
  if (!volume.Get() || !Property(kUseExpandVolume)) return;
  PropertyOf(volume, kNodeMovementTypeOf) = kMovementKinematic;
  // The volume goes back to its small starting size while it is still enabled, and its shape is
  // rebuilt before it is switched off, so the next search begins from a small body.
  PropertyOf(volume, kCapsuleWidthOf) = nexpandvolumeinitwidth.Get();
  PropertyOf(volume, kCapsuleHeightOf) = nexpandvolumeinitheight.Get();
  if (IsA(volume, "CollisionVolumeNode")) {
    bool updated = false;
    HANDLER_ASK(updated, volume, kUpdateRigidBody);
  }
  if (Abandoned()) return;
  PropertyOf(volume, kEnabledProperty) = false;
  // The world position is saved and written back because attaching the volume to this node makes
  // its position relative to a new parent.
  vworldpos = PropertyOf(volume, kWorldPosProperty).Get();
  PropertyOf(volume, kTransformParentOf) = Me();
  PropertyOf(volume, kWorldPosProperty) = vworldpos.Get();
  const float half = PropertyOf(physics, kCapsuleHeightOf).Get() * 0.5f;
  // The node is in the middle of the body and the root at the feet, so half the capsule's height
  // is taken off.
  HANDLER_SEND(Property(kCharacterRoot).Get(), characterroot::kAnimationDrivenSetTransform,
               PropertyOf(Me(), kWorldPosProperty).Get() - Up(half), PropertyOf(Me(), kWorldOrientProperty).Get());
}

float ATan2(float nY, float nX) {
  // A zero nY takes the negative sign, so a point on the negative x axis gives -3.1416 and the
  // origin gives -1.5708. For (1, -1) the result is 3.1416 - 0.7854 = 2.3562.
  const float sign = nY > 0.0f ? 1.0f : -1.0f;
  if (nX > 0.0f) return sign * std::atan(std::fabs(nY / nX));
  if (nX < 0.0f) return sign * (3.1415927f - std::atan(std::fabs(nY / nX)));
  return sign * 1.5707964f;
}

int32_t DamagePoseOfRandom(float r) {
  const int32_t kPoses[4] = {kDamagePoseLightMiddleStraight, kDamagePoseLightUpperStraight,
                             kDamagePoseHeavyMiddleStraight, kDamagePoseHeavyUpperStraight};
  for (int32_t k = 0; k < 4; ++k) {
    // Each pose covers a quarter of the range from 0 to 1: 0.3 gives the second pose. Exactly 1, a
    // negative number or anything larger falls through to no pose.
    if (r >= k * 0.25f && r < (k + 1) * 0.25f) return kPoses[k];
  }
  return kDamagePoseNone;
}

}  // namespace charactervisual

Script* RegisterCharacterVisualScript(int moduleIndex) {
  using namespace charactervisual;
  // The number after each entry is its place in the table, by which other comments name the
  // blocks. Several messages occur twice or more, once for the root and again for a state that
  // answers differently, so a new entry has to name the handler of the right block.
  const int kPrivate = kAccessPrivate;
  using R = Root;
  using A = StateAnimationDriven;
  using G = StateRagdollDriven;
  return RegisterScriptModule<CharacterVisual>(ScriptModuleHeader("CharacterVisual", moduleIndex).Base("Character"), {
      RootBlock<R>(),                                                         // 0
      On<&R::OnTeleportBegin>(kTeleportBegin),                                // 1
      On<&R::OnTeleportEnd>(kTeleportEnd),                                    // 2
      On<&R::OnGetBoneID>(kGetBoneID),                                        // 3
      On<&R::OnGetGroundPosition>(kGetGroundPosition),                        // 4
      On<&R::OnGetBoneWorldposControlled>(kGetBoneWorldposControlled),        // 5
      On<&R::OnGetBoneWorldpos>(kGetBoneWorldpos),                            // 6
      On<&R::OnGetBoneModelpos>(kGetBoneModelpos),                            // 7
      On<&R::OnGetBoneModelorient>(kGetBoneModelorient),                      // 8
      On<&R::OnStartSpeak>(kStartSpeak),                                      // 9
      On<&R::OnStopSpeak>(kStopSpeak),                                        // 10
      On<&R::OnUpdateAnimation>(kUpdateAnimation),                            // 11
      On<&R::OnSetOverrideModel>(kSetOverrideModel),                          // 12
      On<&R::OnSetCollisionGroup>(kSetCollisionGroup),                        // 13
      On<&R::OnGetRagdollGroup>(kGetRagdollCollsionGroup),                    // 14
      On<&R::OnSetRagdollGroup>(kSetRagdollCollisionGroup),                   // 15
      On<&R::OnGetTrigger>(kGetTriggerCollition),                             // 16
      On<&R::OnGetWorldpos>(kGetWorldpos),                                    // 17
      On<&R::OnGetPelvisPosition>(kGetRagdollPelvisPosition),                 // 18
      On<&R::OnGetPelvisEntity>(kGetRagdollPelvisEntity),                     // 19
      On<&R::OnGetPelvisHeight>(kGetRagdollPelvisHeight),                     // 20
      StateBlock<A>("StateAnimationDriven", kPrivate),                        // 21
      On<&A::OnStateRagdollDriven>(kStateRagdollDriven),                      // 22
      On<&A::OnGetWorldVel>(kGetWorldVel),                                    // 23
      On<&A::OnGetLocalVel>(kGetLocalVel),                                    // 24
      On<&A::OnIsLodAllowed>(kIsLodAllowed),                                  // 25
      On<&A::OnIsInRagdollMode>(kIsInRagdollModeMsg),                         // 26
      On<&A::OnGetWorldpos>(kGetWorldpos),                                    // 27
      On<&A::OnGetAngularVelocity>(kGetAngularVelocity),                      // 28
      On<&A::OnUpdatePosition>(kUpdatePosition),                              // 29
      On<&A::OnUpdateAnimPoseAndCloth>(kUpdateAnimPoseAndCloth),              // 30
      On<&A::OnStartTrasferToRagdoll>(kStartTrasferToRagdoll),                // 31
      On<&A::OnNothing>(kStartTrasferToRagdollDone),                          // 32
      On<&A::OnNothing>(kStartTransferToAnimationControl),                    // 33
      On<&A::OnNothing>(kStartTransferToAnimationControlDone),                // 34
      Function(kAddRagdollBoneVelocities, kPrivate),                          // 35
      StateBlock<G>("StateRagdollDriven", kPrivate),                          // 36
      On<&G::OnInitExpandVolume>(kInitExpandVolume),                          // 37
      On<&G::OnRestart>(kStateRagdollDriven),                                 // 38
      On<&G::OnGetPelvisPosition>(kGetRagdollPelvisPosition),                 // 39
      On<&G::OnGetPelvisHeight>(kGetRagdollPelvisHeight),                     // 40
      On<&G::OnStateAnimationDriven>(kStateAnimationDriven),                  // 41
      On<&G::OnRestart>(kStatePartialRagdollDriven),                          // 42
      On<&G::OnIsLodAllowed>(kIsLodAllowed),                                  // 43
      On<&G::OnGetWorldVel>(kGetWorldVel),                                    // 44
      On<&G::OnGetAngularVelocity>(kGetAngularVelocity),                      // 45
      On<&G::OnGetLocalVel>(kGetLocalVel),                                    // 46
      On<&G::OnGetRagdollBoneEnumType>(kGetRagdollBoneEnumType),              // 47
      On<&G::OnIsBoneValid>(kIsBoneValid),                                    // 48
      On<&G::OnPreTransferToAnimationControl>(kPreTransferToAnimationControl),  // 49
      On<&G::OnStartTransferToAnimationControl>(kStartTransferToAnimationControl),  // 50
      On<&G::OnStartTransferToAnimationControlDone>(kStartTransferToAnimationControlDone),  // 51
      On<&G::OnStartTrasferToRagdoll>(kStartTrasferToRagdoll),                // 52
      On<&G::OnStartTrasferToRagdollDone>(kStartTrasferToRagdollDone),        // 53
      On<&G::OnUpdateRagdoll>(kUpdateRagdoll),                                // 54
      Function(kUpdateCameraCtrl, kUpdateCameraCtrlLocals, kPrivate),         // 55
      Function(kVerifyCharacterLocation, kPrivate),                           // 56
      Function(kIterationScan, kPrivate),                                     // 57
      Function(kStaticDynamicOverlap, kPrivate),                              // 58
      Function(kSolveDynamicObject, kPrivate),                                // 59
      Function(kSolveStaticObject, kPrivate),                                 // 60
      Function(kGetHeadingQuaternionFromNumber, kPrivate),                    // 61
      Function(kATan2, kPrivate),                                             // 62
      On<&R::OnContactAdded>(kModelCollisionContactAdded),                    // 63
      On<&R::OnDetermineSoundGroup>(kDetermineRagdollCollisionSoundGroupIndex),  // 64
      Function(kDetermineSoundGroupFn, kPrivate),                             // 65
      Function(kSetupBoneMap, kPrivate),                                      // 66
      Function(kGetRagdollBone, kPrivate),                                    // 67
      Function(kDetermineDamageReaction, kPrivate),                           // 68
      On<&R::OnTerminate>(kTerminate),                                        // 69
      On<&R::OnActivateModel>(kActivateModel),                                // 70
      On<&R::OnDeactivateModel>(kDeactivateModel),                            // 71
      On<&R::OnResetCollisionGroup>(kResetCollisionGroup),                    // 72
      On<&R::OnActivateRagdoll>(kActivateRagdoll),                            // 73
      On<&R::OnButtonShowBehaviorhandler>(kButtonShowBehaviorhandler),        // 74
  });
}
