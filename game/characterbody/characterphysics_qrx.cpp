// CharacterPhysics: a character's capsule. As a character controller every
// move request becomes one controller sweep; as a rigid body the requests of
// a frame are summed and DccUpdate turns them into an impulse along the
// ground, clamps the body's speed and pins a standing body to the slope.
#include "game/animationcontrol/animationstatevg_qrx.h"
#include "game/characterbody/characterphysics_qrx.h"

#include <algorithm>
#include <cmath>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationslot_qrx.h"
#include "game/animationcontrol/projectanimationlib_qrx.h"
#include "game/characterbody/charactervisual_qrx.h"
#include "game/characterbody/physicssimulation_qrx.h"
#include "game/characters/characterdef_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/common/stublibraries.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/script/entity/entity.h"
#include "libs/toolbox/matrix44.h"

namespace characterphysics {

using CP = CharacterPhysics;

// The orientations start as the zero quaternion, not the identity: turning
// by one that nobody has set gives the zero vector.
const char* const kZeroQuat = "0.000000 0.000000 0.000000 0.000000";

// The link back to the owner. OnActivateCollision fills it before anything else, because the
// states and functions reach the visual, the animation control, the definition and the health
// through it.
const CP::Property<EntityRef> kCharacterRoot{"m_eCharacterRoot:entity", nullptr, nullptr, 3};  // 0
// Written by the state bodies and read across capsules: ChoosePartner, DccJoint and
// CleanUp_eDccJoint look at the partner's copy to learn whether it is in the absolute mode. The
// value does not name the running block exactly, since StateGrapplingHook reports kStateOnGround
// and StateInitFreeFall reports kStateRagdoll.
const CP::Property<int32_t> kPhysicsState{ScriptPropertyId{0x40c7ffdeu}, nullptr, nullptr, 3};  // 1 m_iPhysicsState
const CP::Property<int32_t> kCollisionMask{"m_iCollisionMask:integer", nullptr, nullptr, 3};  // 2
// The groups a controller sweep works against, as bits. StateOnGround sets bits 0, 1, 2 and 5,
// which is 39, and StateCharge narrows it to bit 0, which is 1. The charge needs no restore of its
// own, because StateOnGround writes its mask again on entry.
const CP::Property<int32_t> kControllerMask{ScriptPropertyId{0x12931138u}, nullptr, nullptr, 3};  // 3 m_iControllerMask
// This and the next three properties are the frame of the absolute mode, and other scripts may
// write them. A write takes effect when OnUpdateWorldData finds a difference from the copy
// KeepWorldData made; it then moves the frame nodes and recomputes the opposite end.
// FitToEndHeight relies on that reaction.
const CP::Property<Vector> kWorldStartPos{"m_vWorldStartPos:vector", nullptr, nullptr, 3};  // 4
const CP::Property<Vector> kWorldEndPos{"m_vWorldEndPos:vector", nullptr, nullptr, 3};  // 5
const CP::Property<Quat> kWorldStartOrient{"m_qWorldStartOrient:quaternion", kZeroQuat, nullptr, 3};  // 6
const CP::Property<Quat> kWorldEndOrient{"m_qWorldEndOrient:quaternion", kZeroQuat, nullptr, 3};  // 7
// Read when the absolute mode is entered with teleport. If set, the start is worked out from the
// interaction point; if not, kWorldStartPos and kWorldStartOrient are taken as the sender left
// them.
const CP::Property<bool> kAbsInteract{ScriptPropertyId{0x7e7627b3u}, nullptr, nullptr, 3};  // 8 m_tAbsInteract
const CP::Property<Vector> kAbsInteractPos{"m_vAbsInteractPos:vector", nullptr, nullptr, 3};  // 9
const CP::Property<Quat> kAbsInteractOrient{"m_qAbsInteractOrient:quaternion", kZeroQuat, nullptr, 3};  // 10
const CP::Property<Vector> kAbsEndPos{"m_vAbsEndPos:vector", nullptr, nullptr, 3};  // 11
const CP::Property<EntityRef> kInteractEntity{"m_eInteractEntity:entity", nullptr, nullptr, 3};  // 12
// Where the absolute animation wants the capsule, stored even when OnAbsoluteUpdate is told not to
// move it. HoldPartner depends on that: it asks the partner for a target without a placement and
// lets the joint do the moving.
const CP::Property<Vector> kTargetWorldPos{"m_vTargetWorldPos:vector", nullptr, nullptr, 3};  // 13
const CP::Property<Quat> kTargetWorldOrient{"m_qTargetWorldOrient:quaternion", kZeroQuat, nullptr, 3};  // 14
const CP::Property<EntityRef> kCollisionOwner{"m_eCollisionOwner:entity", nullptr, nullptr, 3};  // 15
const CP::Property<float> kInitStepLimit{"m_nInitStepLimit:number", "0.1", "control=slider|min=0.0|max=1.0|category=CharacterPhysics|subcategory=Character Controller|caption=Init Step Limit", 3};  // 16
const CP::Property<float> kSpareNumber{ScriptPropertyId{0xfe3ee749u}, "0.0", nullptr, 3};  // 17 m_nSpareNumber
// Set to 2.0 by a contact and lowered by kDynamicCollisionDecay times the frame time on each
// ground move request. With the default decay of 50 and a frame of 0.016 it drops by 0.8, so it
// runs 2.0, 1.2, 0.4, 0.
const CP::Property<float> kDynamicCollisionTimer{ScriptPropertyId{0x457dcbbcu}, "0.0", nullptr, 3};  // 18 m_nDynamicCollisionTimer
const CP::Property<float> kDynamicCollisionDecay{ScriptPropertyId{0xb6c0e0fau}, "50.0", nullptr, 3};  // 19 m_nDynamicCollisionDecay
const CP::Property<bool> kDynamicCollision{"m_tDynamicCollision:truth", nullptr, nullptr, 3};  // 20
const CP::Property<float> kSpareDynamicCollisionDelta{"m_nDynamicCollisionDelta:number", nullptr, nullptr, 3};  // 21
const CP::Property<float> kSharpness{"_nSharpness:number", "1.0", "control=slider|min=0.0|max=1.0|category=CharacterPhysics|subcategory=Character Controller|caption=Sharpness", 3};  // 22
const CP::Property<bool> kAbsTeleport{ScriptPropertyId{0x439a37f8u}, nullptr, nullptr, 3};  // 23 m_tAbsTeleport
const CP::Property<EntityRef> kFastSprite{ScriptPropertyId{0x199ba425u}, nullptr, nullptr, 3};  // 24 m_eFastSprite
const CP::Property<EntityRef> kHeavySprite{ScriptPropertyId{0xd678000du}, nullptr, nullptr, 3};  // 25 m_eHeavySprite
const CP::Property<EntityRef> kThrowSprite{ScriptPropertyId{0xc0a445a1u}, nullptr, nullptr, 3};  // 26 m_eThrowSprite
const CP::Property<EntityRef> kDodgeBlockSprite{ScriptPropertyId{0x5d757adau}, nullptr, nullptr, 3};  // 27 m_eDodgeBlockSprite
const CP::Property<EntityRef> kDccJointCopy{"m_eDccJoint:entity", nullptr, nullptr, 3};  // 28
const CP::Property<EntityRef> kWorldJoint{"m_eWorldJoint:entity", nullptr, nullptr, 3};  // 29
// One limit for two uses: activation copies it into the wall scan angle and the ground slope
// angle. For the ground, DccUpdate compares the cosine, so 46 degrees means a hit normal needs a y
// above about 0.695 to count as walkable.
const CP::Property<float> kMaxSlopeAngle{ScriptPropertyId{0x56e713cau}, "46.0", nullptr, 3};  // 30 m_nMaxSlopeAngle
const CP::Property<float> kWallScanAngle{ScriptPropertyId{0x7824a20du}, nullptr, nullptr, 3};  // 31 m_nWallScanAngle
const CP::Property<float> kGroundSlopeAngle{ScriptPropertyId{0x942ce308u}, nullptr, nullptr, 3};  // 32 m_nGroundSlopeAngle
const CP::Property<EntityRef> kExpandVolume{"m_eExpandVolume:entity", nullptr, nullptr, 3};  // 33
const CP::Property<EntityRef> kFollowJoint{ScriptPropertyId{0xc9aafdf6u}, nullptr, nullptr, 3};  // 34 m_eFollowJoint
const CP::Property<EntityRef> kFollowPivot{ScriptPropertyId{0xf7cd3b49u}, nullptr, nullptr, 3};  // 35 m_eFollowPivot
const CP::Property<EntityRef> kExpandVolumeParent{ScriptPropertyId{0xdb577320u}, nullptr, nullptr, 3};  // 36 m_eExpandVolumeParent
// The last probed normal with a y above 0.1. A probe that finds no such hit leaves the old value,
// so in the air OnIsOnSlope still answers for the ground that was left.
const CP::Property<Vector> kGroundNormal{ScriptPropertyId{0x0f516bffu}, nullptr, nullptr, 3};  // 37 m_vGroundNormal
// Tells whether the physics was brought up to date in this frame. StateOnGround clears it at the
// top of its loop and DccUpdate sets it again, so on the ground it stays false on frames the gate
// in NeedsUpdate skips.
const CP::Property<bool> kPhysicsUpdated{"m_tPhysicsUpdated:truth", nullptr, nullptr, 3};  // 38
const CP::Property<Vector> kSafetyPos{"m_SafetyPos:vector", nullptr, nullptr, 3};  // 39
const CP::Property<Quat> kSafetyOrient{"m_SafetyOrient:quaternion", kZeroQuat, nullptr, 3};  // 40
const CP::Property<Vector> kOldPosition{"m_vOldPosition:vector", nullptr, nullptr, 3};  // 41
const CP::Property<int32_t> kStuckCount{ScriptPropertyId{0x437d1c66u}, nullptr, nullptr, 3};  // 42 m_iStuckCount
const CP::Property<float> kTeleportTime{"m_nTeleportTime:number", nullptr, nullptr, 3};  // 43
const CP::Property<bool> kGroundCollision{"_tGroundCollision:truth", nullptr, nullptr, 0};  // 44
const CP::Property<Vector> kCharacterFaceHeading{"_vCharacterFaceHeading:vector", nullptr, nullptr, 0};  // 45
const CP::Property<float> kWallAngle{"_nWallAngle:number", nullptr, nullptr, 0};  // 46
const CP::Property<bool> kWallCollision{"_tWallCollision:truth", nullptr, nullptr, 0};  // 47
const CP::Property<Vector> kDynamicCollisionVel{"_vDynamicCollisionVel:vector", nullptr, nullptr, 0};  // 48
const CP::Property<float> kDynamicCollisionDelta{"_nDynamicCollisionDelta:number", nullptr, nullptr, 0};  // 49
const CP::Property<float> kGravityVel{"_nGravityVel:number", nullptr, nullptr, 0};  // 50
const CP::Property<int32_t> kWorldCollisionGroup{"_iWorldCollisionGroup:integer", nullptr, nullptr, 0};  // 51
const CP::Property<int32_t> kDynamicWorldCollisionGroup{"_iDynamicWorldCollisionGroup:integer", nullptr, nullptr, 0};  // 52
const CP::Property<int32_t> kRagdollFeedbackCollisionGroup{"_iRagdollFeedbackCollisionGroup:integer", nullptr, nullptr, 0};  // 53
const CP::Property<int32_t> kObjectFeedbackCollisionGroup{"_iObjectFeedbackCollisionGroup:integer", nullptr, nullptr, 0};  // 54
// The number of a collision group registered for this capsule alone, with -1 for none. Both the
// ragdoll state and deactivation hand it back to the physics simulation and store the answer here,
// so that the same group is not returned a second time.
const CP::Property<int32_t> kSafeCollisionGroup{ScriptPropertyId{0x15fa0f03u}, "-1", nullptr, 0};  // 55 _iSafeCollisionGroup
const CP::Property<int32_t> kPrevCollisionGroup{ScriptPropertyId{0x16b8f512u}, "-1", nullptr, 0};  // 56 _iPrevCollisionGroup
const CP::Property<bool> kGrapplingHook{"_tGrapplingHook:truth", nullptr, nullptr, 0};  // 57
const CP::Property<bool> kCharge{"_tCharge:truth", nullptr, nullptr, 0};  // 58
// The sum of velocity times duration over the requests since the last impulse, paired with
// kDccTime. DccUpdate divides one by the other, so both must be added to and cleared together or
// the average comes out wrong.
const CP::Property<Vector> kDccMove{"_vDccMove:vector", nullptr, nullptr, 0};  // 59
const CP::Property<float> kDccTime{"_nDccTime:number", "0.0", nullptr, 0};  // 60
const CP::Property<EntityRef> kDccJoint{"_eDccJoint:entity", nullptr, nullptr, 0};  // 61
const CP::Property<bool> kSpareFlag{ScriptPropertyId{0x60654033u}, nullptr, nullptr, 0};  // 62 _tSpareFlag
const CP::Property<EntityRef> kDccOther{"_eDccOther:entity", nullptr, nullptr, 0};  // 63
const CP::Property<EntityRef> kDccJointSlope{"_eDccJointSlope:entity", nullptr, nullptr, 0};  // 64
// The wish to pin the standing body, with the child to pin in kDccStickChild. The two Applied
// properties below hold what was last written to the slope joint, and ApplyStick touches the joint
// where wish and applied value differ.
const CP::Property<bool> kDccStick{ScriptPropertyId{0xdd8b4af7u}, nullptr, nullptr, 0};  // 65 _tDccStick
const CP::Property<EntityRef> kDccStickChild{ScriptPropertyId{0x422986c2u}, "", nullptr, 0};  // 66 _eDccStickChild
const CP::Property<bool> kDccStickApplied{ScriptPropertyId{0x3ace0ab9u}, nullptr, nullptr, 0};  // 67 _tDccStickApplied
const CP::Property<EntityRef> kDccStickChildApplied{ScriptPropertyId{0xa669e42cu}, "", nullptr, 0};  // 68 _eDccStickChildApplied
// Holds the momentum that was wanted in the last update, not the one the body reached. DccUpdate
// mixes it with the measured momentum while the capsule is against a dynamic object.
const CP::Property<Vector> kDccLastMomentum{"_vDccLastMomentum:vector", nullptr, nullptr, 0};  // 69

namespace {

// The collision-group messages (the physics simulation sends the same ones).
using physicssimulation::kGetActiveCollisionGroupsPowersOfTwo;
using physicssimulation::kGetSafeCollisionGroup;
using physicssimulation::kSetCollisionGroup;
using physicssimulation::kSetSafeCollisionGroup;
using physicssimulation::kUnregisterUniqueCollisionGroup;

// The character root's, its definition's and its visual's fields by name.
const ScriptNamedProperty<float> kRootFaceHeading{"m_nFaceHeading:number"};
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
const ScriptNamedProperty<EntityRef> kRootCharacterDef{"m_eCharacterDef:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterVisual{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
// The character that threw this one; cleared when the ragdoll is over.
using characterroot::kThrower;
const ScriptNamedProperty<int32_t> kDefCharacterType{"m_icharactertype:integer"};

// Native node, actor and joint fields.
const ScriptNamedProperty<int32_t> kPhysicsTypeOf{"physicsType:integer"};
const ScriptNamedProperty<float> kWidthOf{"width:number"};
const ScriptNamedProperty<float> kHeightOf{"height:number"};
const ScriptNamedProperty<EntityRef> kTransformParentOf{"transformParent:entity"};
const ScriptNamedProperty<EntityRef> kPivotBookAssetOf{"pivotBookAsset:entity"};
const ScriptNamedProperty<EntityRef> kPivotSheetOf{"pivotSheet:entity"};
const ScriptNamedProperty<int64_t> kPivotSheetIdOf{"pivotSheet_Id:biginteger"};
const ScriptNamedProperty<int64_t> kUniqueIdOf{"uniqueID:biginteger"};
const ScriptNamedProperty<int32_t> kCollisionMaskOf{"collisionMask:integer"};
const ScriptNamedProperty<float> kStepLimitOf{"stepLimit:number"};
const ScriptNamedProperty<bool> kIsInTeleportModeOf{"isInTeleportMode:truth"};
const ScriptNamedProperty<bool> kAutoUpdateOf{"autoUpdate:truth"};
const ScriptNamedProperty<int32_t> kRateInHzOf{"physicsIntegrationRateInHz:integer"};
const ScriptNamedProperty<EntityRef> kJointOf{"joint:entity"};
const ScriptNamedProperty<EntityRef> kChildNodeOf{"childNode:entity"};
const ScriptNamedProperty<EntityRef> kParentNodeOf{"parentNode:entity"};
const ScriptNamedProperty<bool> kActorCollisionEnabledOf{"actorCollisionEnabled:truth"};
const ScriptNamedProperty<bool> kBreakableOf{"breakable:truth"};
const ScriptNamedProperty<float> kMaxForceBeforeBreakOf{"maxForceBeforeBreak:number"};
const ScriptNamedProperty<bool> kEnableJointMotorsOf{"enableJointMotors:truth"};
const ScriptNamedProperty<bool> kJointProjectionOf{"jointProjection:truth"};
const ScriptNamedProperty<int32_t> kJointTypeOf{"jointType:integer"};
const ScriptNamedProperty<int32_t> kSwing1LimitTypeOf{"swing1LimitType:integer"};
const ScriptNamedProperty<int32_t> kSwing2LimitTypeOf{"swing2LimitType:integer"};
const ScriptNamedProperty<int32_t> kTwistLimitTypeOf{"twistLimitType:integer"};
const ScriptNamedProperty<int32_t> kXLimitTypeOf{"xLimitType:integer"};
const ScriptNamedProperty<int32_t> kYLimitTypeOf{"yLimitType:integer"};
const ScriptNamedProperty<int32_t> kZLimitTypeOf{"zLimitType:integer"};
// The physics simulation's move threshold (its property 0, by table id).
NamedPropertyRef<float> PhysicsThreshold(const EntityRef& simulation) {
  return NamedPropertyRef<float>(simulation.Get(), 0x9294E2D4u, true);
}
// The dynamic-objects effect controller EffectsLib holds.
EntityRef DynamicObjectsCtrl() { return EffectsLibDynamicObjectsCtrl(); }

constexpr Msg<EntityRef(ScriptText)> kGetSheet{"GetSheet(string):entity"};
constexpr Msg<void(Vector, float, float, int32_t, int32_t, int32_t)> kControllerMove{
    "move(displacement:vector,minDist:number,sharpness:number,pivotSheetMask:integer,nodeMask:integer,"
    "characterControllerMask:integer):nothing"};
constexpr Msg<void(Vector, Quat)> kSetWorldPosAndOrient{"SetWorldPosAndOrient(pos:vector, orient:quaternion)"};
constexpr Msg<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};
constexpr Msg<void(bool)> kSetJointEnabled{"SetEnabled(b:truth)"};
constexpr Msg<bool()> kIsInSlaveMode{"command_is_in_slave_mode:truth"};
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t, int32_t)> kCastRayAllHitsSorted{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list("
    "PhysicsCastHitInfo)"};
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t, int32_t)> kCastRayClosestHit{
    "castray_closesthit(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list("
    "PhysicsCastHitInfo)"};
constexpr Msg<ScriptList<PhysicsCastHitInfo>(float, float, Vector, Quat, Vector, int32_t, int32_t)>
    kCastCapsuleAllHitsSorted{
        "castcapsule_allhits_sorted(width:number,height:number,fromPos:vector,fromOrient:quaternion,toPos:vector,"
        "pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)"};
// The world bounds the physics layer keeps for a node.
// The world bounds the pivot nodes keep (the collision nodes' own bounds).
const ScriptNamedProperty<Vector> kWorldBoundsMinOf{"AABBminWS:vector"};
const ScriptNamedProperty<Vector> kWorldBoundsMaxOf{"AABBmaxWS:vector"};

// The one physics type treated as a character controller; IsRigid takes every other value as a
// rigid body. That test picks between the summed-impulse path and the direct sweep throughout the
// module.
const int32_t kPhysicsTypeController = 4;
const int32_t kMovementKinematic = 1;
const int32_t kMovementDynamic = 2;
const int32_t kCharacterTypeKorvane = 0;
const int32_t kCharacterTypeBrannock = 1;
const int32_t kCharacterTypeUnderboss = 25;
// Groups 0, 1, 2 and 5 as bits.
const int32_t kGroundControllerMask = (1 << 0) | (1 << 1) | (1 << 2) | (1 << 5);
// How long after OnJustTeleported the ground state keeps running DccUpdate even though nothing
// moves, so that the body can settle and be pinned at its new place.
const float kTeleportSettleTime = 0.5f;

// Unit vector, with the zero vector returned as it is instead of a division by zero. Callers lean
// on that: two characters at the same spot give a zero direction in HitTarget, whose dot product
// with the heading is 0.
Vector SafeNormal(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0, 0, 0);
}
// A hit normal whose horizontal part is shorter than this is vertical: the
// physics layer's cast normals carry rounding of about 1e-6, which
// normalising would blow up into a horizontal direction of its own, so that
// level ground read as a wall in some direction.
const float kVerticalNormalTolerance = 1e-3f;
// The compass direction of a hit normal. A slope normal (0.6, 0.8, 0) gives (1, 0, 0), while
// (0.000001, 1, 0) falls under the tolerance and gives zero. The tolerance is tested before
// normalising, on the flattened length.
Vector HorizontalDirection(Vector normal) {
  normal.y = 0.0f;
  return normal.Length() < kVerticalNormalTolerance ? Vector(0, 0, 0) : SafeNormal(normal);
}
// The rotation whose matrix has these rows.
Quat FromRows(const Vector& r0, const Vector& r1, const Vector& r2) {
  Matrix44 m;
  const Vector rows[3] = {r0, r1, r2};
  for (int r = 0; r < 3; ++r) {
    // Matrix44 is indexed as four values per row, so row r starts at 4 * r and its fourth value is
    // left as constructed. The three rows must be unit length and at right angles for the result
    // to be a pure rotation.
    m.m[4 * r] = rows[r].x;
    m.m[4 * r + 1] = rows[r].y;
    m.m[4 * r + 2] = rows[r].z;
  }
  return Quat::FromMatrix(m);
}

// --- Absolute animation placement.
const ScriptNamedProperty<EntityRef> kRootLogicOf{"m_eLogic:entity"};
const ScriptNamedProperty<int32_t> kStateIdOf{"m_iStateID:integer"};
const ScriptNamedProperty<bool> kIsLoopingOf{"m_tIsLooping:truth"};
const ScriptNamedProperty<bool> kNoPosPredictionOf{"m_tnopositionprediction:truth"};
const ScriptNamedProperty<EntityRef> kAnimSlotOf{"animSlot:entity"};
constexpr Msg<void(EntityRef)> kLeaveSlaveMode{"command_leave_slave_mode(eCharacterRoot:entity)"};
constexpr Msg<Vector(Vector)> kConvertToWorldSpace{"converttoworldspace(vector):vector"};
const int32_t kStateClimbDrainDown = 4;
const int32_t kStateClimbLadderDown = 40;
const int32_t kSpecialFitToEndPosY = 12;
const int32_t kValueDistanceToEndPos = 9;
// The most blend-in time one update may use up. A hitch of 0.5 seconds takes 0.1 from the blend,
// so the capsule does not jump the rest of the way in one frame.
const float kMaxBlendStep = 0.1f;

// --- Paired animations.
const ScriptNamedProperty<int32_t> kMasterOfOf{"m_iMasterOf:integer"};
const ScriptNamedProperty<Vector> kChildSpacePosOf{"childSpacePos:vector"};
const ScriptNamedProperty<Quat> kChildSpaceOrientOf{"childSpaceOrient:quaternion"};
const ScriptNamedProperty<Vector> kParentSpacePosOf{"parentSpacePos:vector"};
const ScriptNamedProperty<Quat> kParentSpaceOrientOf{"parentSpaceOrient:quaternion"};
constexpr Msg<EntityRef()> kGetAnimationStateEntity{"command_get_animation_state_entity:entity"};
constexpr Msg<Vector(Vector)> kConvertFromWorldSpace{"convertfromworldspace(vector):vector"};
constexpr Msg<ScriptList<EntityRef>(Vector, float, int32_t, int32_t, int32_t)> kCheckSphereOverlap{
    "checksphereoverlap(position:vector,radius:number,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:"
    "integer):list(entity)"};
// A tenth of kCapsuleMass. The same joint impulse changes the velocity of the held partner ten
// times as much as that of the capsule holding it, so the partner is the one that gives way.
// CleanUp_eDccJoint puts both back to 50.
const float kPartnerMass = 5.0f;
const float kCapsuleMass = 50.0f;
// Values of the joint's limit types, as CreateJoints also writes them with plain numbers: 0 locks
// an axis and 2 leaves it free. HoldPartner locks the axes and FreeJoint and OnDualEnd free them.
const int32_t kMotionLocked = 0;
const int32_t kMotionFree = 2;

// --- The charge.
const ScriptNamedProperty<EntityRef> kRootAIBrain{"m_eAIBrain:entity"};
const ScriptNamedProperty<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<bool> kRootIsPlaceHolder{"m_tIsPlaceHolder:truth"};
const ScriptNamedProperty<bool> kStateStunLockOf{"m_tStunLockState:truth"};
const ScriptNamedProperty<int32_t> kLogicUniqueAttackId{"m_iUniqueAttackId:integer"};
const ScriptNamedProperty<float> kBullSecondaryDamage{"m_nbullrushsecondarydamage:number"};
const ScriptNamedProperty<float> kBullSecondaryStun{"m_nbullrushsecondarystun:number"};
constexpr Msg<ScriptList<EntityRef>()> kGetAllTargetsNoException{"command_get_all_targets_no_exception:list(entity)"};
constexpr Msg<bool()> kIsProne{"command_is_prone:truth"};
constexpr Msg<bool()> kIsBig{"command_is_big:truth"};
constexpr Msg<void(EntityRef, int32_t, Vector)> kHitSoon{"command_hit_soon(eInflictor:entity,iDamagePos:integer,vDir:vector)"};
constexpr Msg<bool(CharacterDamageStruct)> kGiveDamage{"command_give_damage(damStruct:CharacterDamageStruct):truth"};
const int32_t kSpecialBullMove = 6;
const int32_t kChargeControllerMask = 1 << 0;
const int32_t kPoseHeavyUpperStraight = 8;
const int32_t kPoseHeavyMiddleStraight = 11;
const int32_t kPoseKnockdownUpperStraight = 14;
const int32_t kPoseKnockdownMiddleStraight = 17;
const float kChargeGravityVel = -100.0f;

// --- The grappling hook.
const ScriptNamedProperty<EntityRef> kLogicGrapplingGun{"m_eGrapplingGun:entity"};
constexpr Msg<void(Vector)> kGunFire{"command_fire(vector)"};
constexpr Msg<bool()> kGunIsAttached{"command_is_attached:truth"};
constexpr Msg<void()> kGunDoRopeWindingSound{"command_do_rope_winding_sound"};
constexpr Msg<void()> kGunStopRopeWindingSound{"command_stop_rope_winding_sound"};
constexpr Msg<void()> kGunRetract{"command_retract"};
constexpr Msg<void(float, float, float)> kSetMovement{
    "command_set_movement(nMyPrefMoveHeading:number,nMyPrefFaceHeading:number,nMyPrefMoveSpeed:number)"};
constexpr Msg<Vector()> kGetVelocity{"command_get_velocity:vector"};
const int32_t kActionGrapplingRelease = 9;
const int32_t kActionGrapplingLand = 10;
// The character root's second interaction entity (its property 0x2d948292).
NamedPropertyRef<EntityRef> RootSecondInteraction(const EntityRef& root) {
  return NamedPropertyRef<EntityRef>(root.Get(), 0x2d948292u, true);
}

// v turned from the frame of orientation q into the world; a zero q turns
// every v into the zero vector.
Vector Rot(const Quat& q, const Vector& v) {
  if (q.LengthSquared() == 0.0f) return Vector(0, 0, 0);
  return q.Rotate(v);
}
// The blend source's samples; an unanswered ask leaves the neutral value.
template <typename C>
Vector TrackPos(const C& c, const EntityRef& source, int32_t track, float t) {
  Vector v(0, 0, 0);
  c.Ask(v, source, kGetTrackPosAtGivenTimeMessage, track, t);
  return v;
}
template <typename C>
Quat TrackOrient(const C& c, const EntityRef& source, int32_t track, float t) {
  // Starts from the identity, unlike the orientation properties with their zero quaternion, so a
  // source that does not answer turns nothing.
  Quat q(0, 0, 0, 1);
  c.Ask(q, source, kGetTrackOrientAtGivenTimeMessage, track, t);
  return q;
}
template <typename C>
float Duration(const C& c, const EntityRef& source) {
  // Stays 0 when the source does not answer. Times derived from it then come out as 0 as well, and
  // the track is sampled at its start.
  float d = 0.0f;
  c.Ask(d, source, kGetDurationMessage);
  return d;
}
// The project slot a blend source plays (a slot plays itself).
template <typename C>
EntityRef SlotOf(const C& c, const EntityRef& source) {
  const EntityRef slot = c.PropertyOf(source, kAnimSlotOf).Get();
  return slot.Get() ? slot : source;
}
template <typename C>
int32_t GamePivotIndexOf(const C& c, const EntityRef& source) {
  return c.PropertyOf(SlotOf(c, source), animationslotvg::kGamePivotIndex).Get();
}
template <typename C>
int32_t InteractIndexOf(const C& c, const EntityRef& source) {
  return c.PropertyOf(SlotOf(c, source), animationslotvg::kInteractIndex).Get();
}
// The current animation state of the character's root logic.
template <typename C>
EntityRef CurAnimStateOf(const C& c, const EntityRef& root) {
  return c.PropertyOf(c.PropertyOf(root, kRootLogicOf).Get(), characterrootlogic::kCurAnimState).Get();
}
template <typename C>
Vector WorldPosOf(const C& c, const EntityRef& e) {
  return c.PropertyOf(e, kWorldPosProperty).Get();
}
template <typename C>
Quat WorldOrientOf(const C& c, const EntityRef& e) {
  return c.PropertyOf(e, kWorldOrientProperty).Get();
}
template <typename C>
Vector DirectionToWorld(const C& c, const EntityRef& node, const Vector& v) {
  // Seeded with the input, so a node that does not answer yields the direction unturned instead of
  // zero.
  Vector out = v;
  c.Ask(out, node, kConvertDirectionToWorldSpace, v);
  return out;
}

}  // namespace

// --- Plain functions.
struct Functions : CP::Functions<Functions> {
  void DccTest(ScriptReply<bool> out) { out = IsRigid(); }
  void DccAttemptMove(ScriptReply<bool> out, Vector vMoveVel, float nDeltaTime);
  void DccTeleportMode(ScriptReply<bool> out, bool tTeleportMode);
  void DccSetWorldposAndOrient(ScriptReply<bool> out, Vector vWorldPos, Quat qWorldOrient, bool tKillSpeed);
  void DccJoint(ScriptReply<EntityRef> out, EntityRef eOther);
  void DccUpdate(ScriptText sDebugString);
  void CleanUp_eDccJoint();
  void ForceSetWorldPosOrient(Vector vWorldPos, Quat qWorldOrient);
  void FeedBack(EntityRef eActorA, EntityRef eActorB, bool tSafeForce);
  void RagdollFeedBack();
  void DynamicObjectFeedBack(bool tIsMoving);

  // Helpers (not members of the type).
  bool IsRigid() { return PropertyOf(Self(), kPhysicsTypeOf).Get() != kPhysicsTypeController; }
  EntityRef Actor() { return PropertyOf(Self(), kActorProperty).Get(); }
  // Type test that is false for an empty reference. It guards the impulse messages, which are sent
  // to actors of the type RigidBody alone.
  bool IsOf(const EntityRef& e, const char* type) {
    bool is = false;
    if (e.Get()) Ask(is, e, kIsOfTypeMessage, type);
    return is;
  }
  Vector WorldPos() { return PropertyOf(Self(), kWorldPosProperty).Get(); }
  EntityRef RootOf() { return Property(kCharacterRoot).Get(); }
  void CreateJoints();
  EntityRef ChoosePartner();
  void HoldPartner(const EntityRef& joint, const EntityRef& other);
  void FreeJoint(const EntityRef& joint);
  void StickDecision(float speed);
  void ApplyStick(bool withChild);
};

constexpr ScriptFunctionRef<&Functions::DccTest> kDccTestFn{"DccTest():truth"};
constexpr ScriptFunctionRef<&Functions::DccAttemptMove> kDccAttemptMoveFn{
    "DccAttemptMove(vMoveVel:vector,nDeltaTime:number):truth"};
constexpr ScriptFunctionRef<&Functions::DccTeleportMode> kDccTeleportModeFn{"DccTeleportMode(tTeleportMode:truth):truth"};
constexpr ScriptFunctionRef<&Functions::DccSetWorldposAndOrient> kDccSetWorldposAndOrientFn{
    "DccSetWorldposAndOrient(vWorldPos:vector,qWorldOrient:quaternion,tKillSpeed:truth):truth"};
constexpr ScriptFunctionRef<&Functions::DccJoint> kDccJointFn{"DccJoint(eOther:entity):entity"};
constexpr ScriptFunctionRef<&Functions::DccUpdate> kDccUpdateFn{"DccUpdate(sDebugString:string)"};
constexpr ScriptFunctionRef<&Functions::CleanUp_eDccJoint> kCleanUpDccJointFn{"CleanUp_eDccJoint()"};
constexpr ScriptFunctionRef<&Functions::ForceSetWorldPosOrient> kForceSetWorldPosOrientFn{
    "ForceSetWorldPosOrient(vWorldPos:vector,qWorldOrient:quaternion)"};
constexpr ScriptFunctionRef<&Functions::FeedBack> kFeedBackFn{
    "FeedBack(eActorA:entity,eActorB:entity,tSafeForce:truth)"};
constexpr ScriptFunctionRef<&Functions::RagdollFeedBack> kRagdollFeedBackFn{"RagdollFeedBack()"};
constexpr ScriptFunctionRef<&Functions::DynamicObjectFeedBack> kDynamicObjectFeedBackFn{
    "DynamicObjectFeedBack(tIsMoving:truth)"};

// Collects a move request for a rigid body and reports false for a controller, which tells the
// caller to sweep by itself. Because speed is weighted by time, a request of 3 for 0.01 seconds
// and one of 1 for 0.01 seconds add up to 0.04 over 0.02, and DccUpdate reads that as a speed of
// 2.
void Functions::DccAttemptMove(ScriptReply<bool> out, Vector vMoveVel, float nDeltaTime) {
  if (!IsRigid()) {
    out = false;
    return;
  }
  Property(kDccMove) = Property(kDccMove).Get() + vMoveVel * nDeltaTime;
  Property(kDccTime) = Property(kDccTime) + nDeltaTime;
  out = true;
}

// Switches a rigid body between kinematic, where it can be placed by hand, and dynamic, where
// forces move it. The answer is whether the capsule is a rigid body at all, not whether the mode
// changed; on false the callers use the controller's own teleport flag instead.
void Functions::DccTeleportMode(ScriptReply<bool> out, bool tTeleportMode) {
  if (!IsRigid()) {
    out = false;
    return;
  }
  const EntityRef actor = Actor();
  const int32_t wanted = tTeleportMode ? kMovementKinematic : kMovementDynamic;
  // The movement type is written only on a real change, since this runs on every DccUpdate and
  // would otherwise set the same type again each time.
  if (PropertyOf(actor, kMovementTypeProperty).Get() != wanted) PropertyOf(actor, kMovementTypeProperty) = wanted;
  out = true;
}

// Places a rigid body and leaves it kinematic. It becomes dynamic again at the next DccUpdate,
// which starts by switching the teleport mode off. A controller gets false and is not touched.
void Functions::DccSetWorldposAndOrient(ScriptReply<bool> out, Vector vWorldPos, Quat qWorldOrient, bool tKillSpeed) {
  bool rigid = false;
  CallFor(rigid, kDccTeleportModeFn, true);
  if (Abandoned()) return;
  if (!rigid) {
    out = false;
    return;
  }
  // With tKillSpeed the node is disabled while it is moved and enabled again afterwards.
  // OnTeleport asks for that; ForceSetWorldPosOrient does not, because it runs again and again
  // while an animation carries the capsule.
  if (tKillSpeed) PropertyOf(Self(), kEnabledProperty) = false;
  PropertyOf(Self(), kWorldPosProperty) = vWorldPos;
  PropertyOf(Self(), kWorldOrientProperty) = qWorldOrient;
  if (tKillSpeed) PropertyOf(Self(), kEnabledProperty) = true;
  out = true;
}

// Puts the capsule at a pose whatever its kind. The rigid body path is tried first and ends the
// work if it answers true; otherwise the controller is put into teleport mode just for the
// placement, so that the change of position is not made as an ordinary move.
void Functions::ForceSetWorldPosOrient(Vector vWorldPos, Quat qWorldOrient) {
  bool rigid = false;
  CallFor(rigid, kDccSetWorldposAndOrientFn, vWorldPos, qWorldOrient, false);
  if (Abandoned() || rigid) return;
  const EntityRef actor = Actor();
  PropertyOf(actor, kIsInTeleportModeOf) = true;
  Quat q = qWorldOrient;
  // The orientation properties start as the zero quaternion, which has no length to divide by. The
  // check passes such a value on unchanged and normalises the others.
  if (q.LengthSquared() >= 0.00001f) q.Normalize();
  Send(Self(), kSetWorldPosAndOrient, vWorldPos, q);
  if (Abandoned()) return;
  PropertyOf(actor, kIsInTeleportModeOf) = false;
}

// Both joint nodes, made once, with their settings.
void Functions::CreateJoints() {
  // Builds the joint that holds a paired partner and the one that pins a standing body to a slope.
  // The properties are filled at the very end, after both nodes exist and are set up, so an
  // incomplete creation leaves kDccJoint empty and the next DccJoint call tries again.
  EntityRef joint;
  EntityRef slope;
  CallFor(joint, kCreateNodeBuiltin, "EmbeddedJointNode", Self());
  if (Abandoned()) return;
  CallFor(slope, kCreateNodeBuiltin, "EmbeddedJointNode", Self());
  if (Abandoned() || !joint.Get() || !slope.Get()) return;
  PropertyOf(joint, kNameProperty) = ScriptText("DCC joint");
  PropertyOf(slope, kNameProperty) = ScriptText("DCC joint slope");
  for (const EntityRef& node : {joint, slope}) {
    const bool isSlope = node.Get() == slope.Get();
    PropertyOf(node, kEnabledProperty) = false;
    const EntityRef native = PropertyOf(node, kJointOf).Get();
    PropertyOf(native, kActorCollisionEnabledOf) = false;
    // The joints differ in three ways. The slope joint can break, at a force of 100, and has swing
    // 1 and y free, so it holds the body against sliding along x and z but not against moving in
    // y. The partner joint cannot break and has x, y, z and swing 1 locked.
    PropertyOf(native, kBreakableOf) = isSlope;
    PropertyOf(native, kEnableJointMotorsOf) = false;
    PropertyOf(native, kJointProjectionOf) = false;
    PropertyOf(native, kJointTypeOf) = 0;
    PropertyOf(native, kSwing1LimitTypeOf) = isSlope ? 2 : 0;
    PropertyOf(native, kSwing2LimitTypeOf) = 2;
    PropertyOf(native, kTwistLimitTypeOf) = 2;
    PropertyOf(native, kXLimitTypeOf) = 0;
    PropertyOf(native, kYLimitTypeOf) = isSlope ? 2 : 0;
    PropertyOf(native, kZLimitTypeOf) = 0;
  }
  // The slope joint starts with neither end attached. Its child is filled in later by ApplyStick,
  // and its parent stays empty, which leaves the body held against no other node.
  PropertyOf(slope, kParentNodeOf) = EntityRef();
  PropertyOf(slope, kChildNodeOf) = EntityRef();
  PropertyOf(PropertyOf(slope, kJointOf).Get(), kMaxForceBeforeBreakOf) = 100.0f;
  Property(kDccJoint) = joint;
  Property(kDccJointSlope) = slope;
  Property(kDccJointCopy) = joint;
}

// The partner of a paired animation: the partner root's capsule while this
// character plays a master state, the partner is a real character in the
// absolute mode placed by teleport, and its visual is animated.
EntityRef Functions::ChoosePartner() {
  // Runs on the master's side at every DccUpdate. An empty answer is not just "no new partner":
  // DccJoint takes it as the order to release the present one, so a pairing ends as soon as one of
  // these conditions fails.
  const EntityRef root = RootOf();
  const EntityRef ctrl = PropertyOf(root, kRootAnimationCtrl).Get();
  EntityRef state;
  Ask(state, ctrl, kGetAnimationStateEntity);
  // Zero in this field means that the state leads no partner. A character playing the slave's half
  // of the pair stops here, so the two capsules do not each try to hold the other.
  if (Abandoned() || PropertyOf(state, kMasterOfOf).Get() == 0) return EntityRef();
  const EntityRef partnerRoot = PropertyOf(ctrl, animationctrl::kAnimationPartner).Get();
  if (!partnerRoot.Get() || partnerRoot.Get() == root.Get() || PropertyOf(partnerRoot, kRootIsPlaceHolder).Get()) {
    return EntityRef();
  }
  const EntityRef partner = PropertyOf(partnerRoot, kRootCharacterPhysics).Get();
  // The partner has to be in the absolute mode already. Its state body sets this value after its
  // first frame, so the pairing may begin a frame later than the partner's animation.
  if (PropertyOf(partner, kPhysicsState).Get() != kStateAbsAnimation) return EntityRef();
  if (PropertyOf(PropertyOf(partnerRoot, kRootCharacterVisual).Get(), charactervisual::kIsInRagdollMode).Get()) {
    return EntityRef();
  }
  return PropertyOf(partner, kAbsTeleport).Get() ? partner : EntityRef();
}

// Joins a new partner, releases an old one, and holds the partner where its
// absolute animation wants it.
void Functions::DccJoint(ScriptReply<EntityRef> out, EntityRef eOther) {
  // Called with the wanted partner, or with nothing. Creation happens on first use; activation
  // calls it with an empty partner so that the joints exist before the first pairing.
  if (!Property(kDccJoint).Get().Get()) {
    CreateJoints();
    if (Abandoned()) return;
  }
  const EntityRef joint = Property(kDccJoint).Get();
  // Attaching is done once, when the partner changes. With the same partner as last time this
  // block is skipped and only the hold below is refreshed. With no partner, the release runs if
  // one was still held.
  if (eOther.Get() != Property(kDccOther).Get().Get() || !eOther.Get()) {
    if (eOther.Get()) {
      PropertyOf(PropertyOf(eOther, kActorProperty).Get(), kMassProperty) = kPartnerMass;
      PropertyOf(Actor(), kMassProperty) = kCapsuleMass;
      PropertyOf(joint, kChildNodeOf) = EntityRef(Self());
      PropertyOf(joint, kParentNodeOf) = eOther;
      PropertyOf(joint, kEnabledProperty) = true;
    } else if (Property(kDccOther).Get().Get()) {
      // The release must come before kDccOther is overwritten below, because CleanUp_eDccJoint
      // reads it to give the old partner its mass back and to find the thrower's speed.
      Call(kCleanUpDccJointFn);
      if (Abandoned()) return;
    }
  }
  Property(kDccOther) = eOther;
  if (eOther.Get()) {
    // Looked at on every call, since the partner can leave the absolute mode while it is still
    // paired. The joint then lets go but the pairing stays recorded until ChoosePartner or a
    // cleanup ends it.
    if (PropertyOf(eOther, kPhysicsState).Get() == kStateAbsAnimation) {
      HoldPartner(joint, eOther);
    } else {
      FreeJoint(joint);
    }
    if (Abandoned()) return;
  }
  out = joint;
}

void Functions::HoldPartner(const EntityRef& joint, const EntityRef& other) {
  // The pose the partner had before the joint moves it, kept on the partner itself.
  PropertyOf(other, kSafetyPos) = PropertyOf(other, kWorldPosProperty).Get();
  PropertyOf(other, kSafetyOrient) = PropertyOf(other, kWorldOrientProperty).Get();
  // Has the partner work out its target one frame ahead, with false so that it does not place
  // itself. A partner in slave mode runs no absolute update from its own move requests, so this
  // call also moves its blend-in forward.
  Send(other, kAbsoluteUpdate, BuiltinValueOf(kTimePassedValue), false);
  if (Abandoned()) return;
  const EntityRef native = PropertyOf(joint, kJointOf).Get();
  // The joint is off while its frames are rewritten and on again once they agree, so the solver
  // does not act on a half-changed joint.
  Send(native, kSetJointEnabled, false);
  if (Abandoned()) return;
  const Vector target = PropertyOf(other, kTargetWorldPos).Get();
  // The target is a world position, but the child frame belongs to this capsule, which is the
  // joint's child. It is therefore converted into this capsule's space, and the orientation below
  // into a rotation relative to it.
  Vector local = target;
  Ask(local, Self(), kConvertFromWorldSpace, target);
  if (Abandoned()) return;
  PropertyOf(native, kChildSpacePosOf) = local;
  PropertyOf(native, kChildSpaceOrientOf) =
      PropertyOf(Self(), kWorldOrientProperty).Get().GetConjugate() * PropertyOf(other, kTargetWorldOrient).Get();
  // The parent frame is the partner's own origin without rotation. Locking the axes then brings
  // that origin onto the child frame, which is the target pose.
  PropertyOf(native, kParentSpacePosOf) = Vector(0, 0, 0);
  PropertyOf(native, kParentSpaceOrientOf) = Quat(0, 0, 0, 1);
  for (const ScriptNamedProperty<int32_t>* motion : {&kSwing1LimitTypeOf, &kXLimitTypeOf, &kYLimitTypeOf, &kZLimitTypeOf}) {
    PropertyOf(native, *motion) = kMotionLocked;
  }
  Send(native, kSetJointEnabled, true);
  if (Abandoned()) return;
  ScriptFunctionLocal<ScriptList<EntityRef>> overlaps;
  // Tests a sphere slightly wider than the partner at the target. If something is there, the
  // target is worked out again with no time ahead, so the stored pose is the current one and not
  // the predicted one. The joint frames set above are not rewritten until the next call.
  Ask(overlaps, WorldLibPhysicsSimulation(), kCheckSphereOverlap, target, PropertyOf(other, kWidthOf).Get() + 0.05f, 32,
      -1, -1);
  if (Abandoned() || overlaps.Get().Size() == 0) return;
  Send(other, kAbsoluteUpdate, 0.0f, false);
}

void Functions::FreeJoint(const EntityRef& joint) {
  // The reverse of the hold: the axes are freed first, then the joint is switched off on the
  // native joint and on its node.
  const EntityRef native = PropertyOf(joint, kJointOf).Get();
  for (const ScriptNamedProperty<int32_t>* motion : {&kSwing1LimitTypeOf, &kXLimitTypeOf, &kYLimitTypeOf, &kZLimitTypeOf}) {
    PropertyOf(native, *motion) = kMotionFree;
  }
  Send(native, kSetJointEnabled, false);
  if (Abandoned()) return;
  PropertyOf(joint, kEnabledProperty) = false;
}

// Releases the partner: back to normal physics, both masses 50, and a
// thrown character's ragdoll flies off with the thrower's animation speed.
void Functions::CleanUp_eDccJoint() {
  const EntityRef joint = Property(kDccJoint).Get();
  const EntityRef parent = PropertyOf(joint, kParentNodeOf).Get();
  // An empty parent means that nobody is joined, so a repeated cleanup ends here. The messages for
  // a broken joint, for a place holder and the normal release can therefore arrive in any order.
  if (!parent.Get()) return;
  // The partner is told to leave the absolute mode while it is still attached. A partner that has
  // already left it is not sent the message again.
  if (PropertyOf(parent, kPhysicsState).Get() == kStateAbsAnimation) {
    Send(parent, kGotoPhysNormalMode);
    if (Abandoned()) return;
  }
  PropertyOf(joint, kChildNodeOf) = EntityRef();
  PropertyOf(joint, kParentNodeOf) = EntityRef();
  PropertyOf(joint, kEnabledProperty) = false;
  const EntityRef other = Property(kDccOther).Get();
  PropertyOf(PropertyOf(other, kActorProperty).Get(), kMassProperty) = kCapsuleMass;
  PropertyOf(Actor(), kMassProperty) = kCapsuleMass;
  const EntityRef visual = PropertyOf(RootOf(), kRootCharacterVisual).Get();
  // Only when this character is now a ragdoll, that is, when it was thrown. The speed comes from
  // the partner's animation in the partner's own space, so it is turned into the world by the
  // partner's capsule before it is given to the ragdoll.
  if (PropertyOf(visual, charactervisual::kIsInRagdollMode).Get()) {
    const EntityRef partnerRoot = PropertyOf(other, kCharacterRoot).Get();
    const EntityRef partnerVisual = PropertyOf(partnerRoot, kRootCharacterVisual).Get();
    Vector velocity(0, 0, 0);
    Ask(velocity, PropertyOf(partnerVisual, charactervisual::kAnimationCtrl).Get(), kGetVelocity);
    if (Abandoned()) return;
    Vector world = velocity;
    Ask(world, PropertyOf(partnerRoot, kRootCharacterPhysics).Get(), kConvertDirectionToWorldSpace, velocity);
    if (Abandoned()) return;
    Call(characterlib::kSetRagdollMeanVelocity, PropertyOf(visual, charactervisual::kRagdoll).Get(), world);
    if (Abandoned()) return;
  }
  Property(kDccOther) = EntityRef();
}

// Two thresholds with a gap, so that a body creeping near the limit does not switch the joint on
// and off. Below 0.7 it sticks and above 0.8 it lets go; at 0.75 it keeps whatever was decided
// before.
void Functions::StickDecision(float speed) {
  if (Property(kDccStick) && speed > 0.8f) {
    Property(kDccStick) = false;
    Property(kDccStickChild) = EntityRef();
  }
  if (speed < 0.7f) {
    Property(kDccStick) = true;
    Property(kDccStickChild) = EntityRef(Self());
  }
}

// Passes the wish on to the slope joint where it differs from what was applied last. With
// withChild false the child is neither written nor marked as applied, so a later full call still
// notices that difference.
void Functions::ApplyStick(bool withChild) {
  const EntityRef slope = Property(kDccJointSlope).Get();
  if (Property(kDccStick).Get() != Property(kDccStickApplied).Get()) {
    PropertyOf(slope, kEnabledProperty) = Property(kDccStick).Get();
  }
  if (withChild && Property(kDccStickChild).Get().Get() != Property(kDccStickChildApplied).Get().Get()) {
    PropertyOf(slope, kChildNodeOf) = Property(kDccStickChild).Get();
  }
  Property(kDccStickApplied) = Property(kDccStick).Get();
  if (withChild) Property(kDccStickChildApplied) = Property(kDccStickChild).Get();
}

void Functions::DccUpdate(ScriptText) {
  // The order here matters: back to dynamic first, then the partner joint, then the speed limit,
  // the probe, the impulse and last the clearing of the requests. A controller leaves at the
  // teleport-mode answer, as its moves were already swept when they were requested.
  Property(kPhysicsUpdated) = true;
  bool rigid = false;
  CallFor(rigid, kDccTeleportModeFn, false);
  if (Abandoned() || !rigid) return;
  const EntityRef partner = ChoosePartner();
  if (Abandoned()) return;
  EntityRef joint;
  CallFor(joint, kDccJointFn, partner);
  // The partner is updated even when no physics time passed. What follows needs a step; without
  // one the gathered requests are left in kDccMove and kDccTime and count towards the next update.
  if (Abandoned() || BuiltinValueOf(kPhysicsTimePassedValue) <= 0.0f) return;
  const EntityRef actor = Actor();
  // Velocity limit.
  Vector v = PropertyOf(actor, kLinearVelocityProperty).Get();
  // Caps the speed per world axis: 7 sideways, or 11 while charging, and 2 upwards. Falling has no
  // limit. As x and z are capped apart, a diagonal speed can reach about 9.9 in the normal case.
  if (!Property(kGrapplingHook)) {
    const float side = Property(kCharge) ? 11.0f : 7.0f;
    v.y = std::min(v.y, 2.0f);
    v.x = std::max(-side, std::min(side, v.x));
    v.z = std::max(-side, std::min(side, v.z));
  }
  PropertyOf(actor, kLinearVelocityProperty) = v;
  // Ground probe.
  const Vector p = WorldPos();
  const float w = PropertyOf(Self(), kWidthOf).Get();
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> hits;
  // A ray straight down, starting one width under the centre and 0.4 long. The two groups are
  // different single bits, so adding them gives the same mask as combining them with an or.
  Ask(hits, WorldLibPhysicsSimulation(), kCastRayAllHitsSorted, p - Vector(0, w, 0),
      p - Vector(0, w + 0.4f, 0), 32, -1, Property(kWorldCollisionGroup) + Property(kDynamicWorldCollisionGroup));
  if (Abandoned()) return;
  float degToRad = 0.0f;
  CallFor(degToRad, mathlib::kDegToRad, Property(kGroundSlopeAngle).Get());
  const float walkable = std::cos(degToRad);
  bool tapply = false;
  Vector vnormal(0, 1, 0);
  // The hits are sorted, and the first one that counts as ground ends the search. A wall edge with
  // a normal y of 0.05 is passed over. A steep face with 0.5 is kept as the ground normal but is
  // under 0.695, so tapply stays false and the body gets no impulse on it.
  for (int32_t i = 0; i < hits.Get().Size(); ++i) {
    const Vector normal = hits.Get()[i]->vnormal();
    const bool ground = normal.y > 0.1f;
    if (ground) Property(kGroundNormal) = normal;
    if (normal.y > walkable) {
      tapply = true;
      vnormal = normal;
    }
    if (ground || tapply) break;
  }
  // Wanted velocity laid onto the ground.
  const float dccTime = Property(kDccTime);
  // The average requested velocity. Without a request the time is 0 and the wish is to stand
  // still, which also spares the division.
  Vector vvelocity = dccTime > 0.0f ? Property(kDccMove).Get() * (1.0f / dccTime) : Vector(0, 0, 0);
  Vector fwd;
  Ask(fwd, Self(), kConvertDirectionToWorldSpace, Vector(0, 0, 1));
  if (Abandoned()) return;
  // Builds axes that lie in the ground plane, with the capsule's forward direction bent along the
  // slope. On level ground they equal the capsule's own axes. On a rise with the normal (0, 0.8,
  // -0.6) and forward (0, 0, 1), vright is (1, 0, 0) and vin is (0, 0.6, 0.8).
  const Vector vright = SafeNormal(vnormal.Cross(fwd));
  const Vector vin = SafeNormal(vright.Cross(vnormal));
  Vector l;
  // The wish is split into the capsule's own axes and put together again on the slope axes. The
  // length is kept: 5 forward on the rise above becomes (0, 3, 4), still a speed of 5, so walking
  // uphill does not slow down or push into the ground.
  Ask(l, Self(), kConvertDirectionFromWorldSpaceMessage, vvelocity);
  if (Abandoned()) return;
  vvelocity = vright * l.x + vnormal * l.y + vin * l.z;
  // Momentum.
  const float m = PropertyOf(actor, kMassProperty).Get();
  const Vector current = PropertyOf(actor, kLinearVelocityProperty).Get();
  // Nine tenths of what was wanted last time and one tenth of what the body really has. This
  // replaces the true momentum only while the capsule is against a dynamic object; the condition
  // below puts the true value back otherwise.
  Vector vmomentum = Property(kDccLastMomentum).Get() * 0.9f + current * (0.1f * m);
  const Vector vwantedmomentum = vvelocity * m;
  Property(kDccLastMomentum) = vwantedmomentum;
  if (vwantedmomentum.Length() < 0.1f || !Property(kDynamicCollision)) vmomentum = current * m;
  // The impulse is the missing momentum. Normally, with mass 50, a speed of 2 and a wish of 3, it
  // is 50, which reaches the wish at once. Blocked by an object, with 150 wanted twice running and
  // a real speed of 0, the mix is 135 and the impulse just 15, so the capsule leans on the object
  // instead of ramming it.
  const Vector vdeltamomentum = vwantedmomentum - vmomentum;
  // Steering needs walkable ground under the capsule. In the air or on a steep face neither the
  // impulse nor the pinning is changed, and the body goes on under the physics alone.
  if (tapply) {
    // A wish to move releases the pin at once. StickDecision is asked when there is no wish, and
    // it judges the speed the body has left.
    if (vvelocity.Length() >= 0.1f) {
      Property(kDccStick) = false;
    } else {
      StickDecision(PropertyOf(actor, kLinearVelocityProperty).Get().Length());
    }
    ApplyStick(true);
    if (IsOf(actor, "RigidBody")) Send(actor, kApplyImpulseMessage, vdeltamomentum);
    if (Abandoned()) return;
  }
  bool slave = false;
  Ask(slave, PropertyOf(RootOf(), kRootAnimationCtrl).Get(), kIsInSlaveMode);
  if (Abandoned()) return;
  // A character in slave mode is moved by its master's joint, so the slope joint must not hold it
  // in place as well. This comes after the ground part and overrides a pin made there.
  if (slave) {
    Property(kDccStick) = false;
    ApplyStick(false);
  }
  // The requests are spent whether or not an impulse was given. Moves asked for in the air are
  // dropped here and do not pile up for the landing.
  Property(kDccMove) = Vector(0, 0, 0);
  Property(kDccTime) = 0.0f;
  const EntityRef other = Property(kDccOther).Get();
  if (!other.Get()) return;
  const float mine = WorldPos().y;
  const float theirs = PropertyOf(other, kWorldPosProperty).Get().y;
  const EntityRef otherActor = PropertyOf(other, kActorProperty).Get();
  // When the two capsules of a pair differ in height by more than 0.05, the upper one loses its
  // vertical speed. With heights 1.2 and 1.0 it is the one at 1.2, so the joint does not make it
  // climb the other.
  const EntityRef flatten = mine > theirs + 0.05f ? actor : theirs > mine + 0.05f ? otherActor : EntityRef();
  if (flatten.Get()) {
    Vector flat = PropertyOf(flatten, kLinearVelocityProperty).Get();
    flat.y = 0.0f;
    PropertyOf(flatten, kLinearVelocityProperty) = flat;
  }
}

// A controller capsule pushes a loose object it runs into.
void Functions::FeedBack(EntityRef eActorA, EntityRef eActorB, bool) {
  // Rigid bodies push by contact, so this is for controllers alone. The object must be dynamic and
  // slower than 2.5, which stops repeated contacts from speeding it up without end.
  if (IsRigid()) return;
  if (PropertyOf(eActorB, kMovementTypeProperty).Get() != kMovementDynamic) return;
  if (PropertyOf(eActorB, kLinearVelocityProperty).Get().Length() >= 2.5f) return;
  const EntityRef ownerA = PropertyOf(eActorA, kOwnerProperty).Get();
  const EntityRef ownerB = PropertyOf(eActorB, kOwnerProperty).Get();
  const Vector topB = PropertyOf(ownerB.Get() ? ownerB : eActorB, kWorldBoundsMaxOf).Get();
  const Vector bottomA = PropertyOf(ownerA.Get() ? ownerA : eActorA, kWorldBoundsMinOf).Get();
  // An object whose top is no higher than the capsule's lower edge plus the step limit is one the
  // controller steps onto, so it gets no push.
  if (!(topB.y > bottomA.y + PropertyOf(eActorA, kStepLimitOf).Get())) return;
  const Vector posA = PropertyOf(ownerA.Get() ? ownerA : eActorA, kWorldPosProperty).Get();
  const Vector posB = PropertyOf(ownerB.Get() ? ownerB : eActorB, kWorldPosProperty).Get();
  const Vector d = SafeNormal(posB - posA);
  const Vector heading = Property(kCharacterFaceHeading).Get();
  const float c = d.Dot(heading);
  if (!(c > 0.0f)) return;
  // The push turns from the line between the two towards the facing direction as they line up.
  // With c near 1 it is nearly the heading; with c near 0 it is nearly the direction to the
  // object. Objects behind the capsule were left out above.
  const Vector b = SafeNormal(d * (1.0f - c) + heading * c);
  // Grows with the square root of the requested speed, times the physics time. A speed of 4 over
  // 0.02 seconds gives 0.04, so the horizontal impulse is about 10. The y part is dropped below,
  // so that objects are not lifted.
  const float f = std::sqrt(Property(kDynamicCollisionVel).Get().Length()) * BuiltinValueOf(kPhysicsTimePassedValue);
  if (IsOf(eActorB, "RigidBody")) Send(eActorB, kApplyImpulseMessage, Vector(250.0f * b.x * f, 0.0f, 250.0f * b.z * f));
}

void Functions::RagdollFeedBack() {
  const Vector p = WorldPos();
  const float height = PropertyOf(Self(), kHeightOf).Get();
  // A ray 0.1 above the capsule's lower end, cast along the facing direction, at the height where
  // a lying body would be met. The character's own visual is skipped, as it would otherwise report
  // a contact with itself.
  const Vector q(p.x, p.y - (height / 2.0f - 0.1f), p.z);
  int32_t active = 0;
  const EntityRef simulation = WorldLibPhysicsSimulation();
  Ask(active, simulation, kGetActiveCollisionGroupsPowersOfTwo);
  if (Abandoned()) return;
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> hits;
  Ask(hits, simulation, kCastRayAllHitsSorted, q, q + Property(kCharacterFaceHeading).Get(), 1, -1,
      Property(kRagdollFeedbackCollisionGroup) | active);
  if (Abandoned()) return;
  const EntityRef visual = PropertyOf(RootOf(), kRootCharacterVisual).Get();
  for (int32_t i = 0; i < hits.Get().Size(); ++i) {
    const EntityRef node = hits.Get()[i]->node();
    if (!IsOf(node, "Character") || node.Get() == visual.Get()) continue;
    Property(kDynamicCollision) = true;
    Property(kDynamicCollisionTimer) = 2.0f;
  }
}

// A player's capsule kicks a dynamic object it has been stuck against.
void Functions::DynamicObjectFeedBack(bool tIsMoving) {
  const Vector here = WorldPos();
  // Counts move requests in a row that got the capsule less than 0.1 from the position stored at
  // the last request; the test is on the squared distance, hence 0.01. One free step, or a request
  // to stand still, starts the count again.
  if (tIsMoving && (Property(kOldPosition).Get() - here).LengthSquared() < 0.01f) {
    Property(kStuckCount) += 1;
  } else {
    Property(kStuckCount) = 0;
  }
  const float height = PropertyOf(Self(), kHeightOf).Get();
  const Vector p(here.x, here.y - (height / 2.0f - 0.2f), here.z);
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> hits;
  Ask(hits, WorldLibPhysicsSimulation(), kCastCapsuleAllHitsSorted, 0.4f, 0.4f, p, Quat(),
      p + Property(kCharacterFaceHeading).Get(), 32, Property(kObjectFeedbackCollisionGroup).Get());
  if (Abandoned()) return;
  for (int32_t i = 0; i < hits.Get().Size(); ++i) {
    const EntityRef node = hits.Get()[i]->node();
    const EntityRef actor = hits.Get()[i]->actor();
    // Models that the physics moves are the only ones that matter here. Meeting one marks the
    // contact, which makes DccUpdate use the softened momentum, long before the kick below is due.
    if (!IsOf(node, "Model") || PropertyOf(node, kMovementTypeProperty).Get() != kMovementDynamic) continue;
    Property(kDynamicCollisionTimer) = 2.0f;
    Property(kDynamicCollision) = true;
    if (Property(kStuckCount) <= 100) continue;
    const Vector away = SafeNormal(PropertyOf(node, kWorldPosProperty).Get() - PropertyOf(RootOf(), kWorldPosProperty).Get());
    // The impulse is twice the object's mass, so a light and a heavy object both gain a speed of
    // 2. Since the count goes back to 0, further hits in the same list are marked as contacts but
    // not kicked, and the next kick needs more than 100 stuck requests again.
    if (IsOf(actor, "RigidBody")) Send(actor, kApplyImpulseMessage, away * (PropertyOf(actor, kMassProperty).Get() * 2.0f));
    if (Abandoned()) return;
    Property(kStuckCount) = 0;
  }
}

// --- The root block: the working cells of the block-0 handlers.
// --- Debug drawing: solid arrows on the scene's annotator, when it has one.
const char* const kDebugChannel = "DAZ";
const float kDebugArrowWidth = 0.2f;
template <typename C>
void DebugArrow(const C& c, const Vector& from, const Vector& to, const ProjectLib::Property<Vector>& colour) {
  // No annotator, no drawing: the helpers that call this run in normal play too and must then do
  // nothing.
  const EntityRef annotator = BuiltinValueOf(kAnnotateValue);
  if (!annotator.Get()) return;
  c.Send(annotator, kSolidArrowMessage, kDebugChannel, from, to, kDebugArrowWidth, 0.0f,
         c.PropertyOf(ProjectLib::GetLibraryEntity(), colour).Get());
}

struct Root : CP::Block<Root> {
  SCRIPT_LOCAL(Vector, v);
  SCRIPT_LOCAL(Quat, q);
  SCRIPT_LOCAL(ScriptList<PhysicsCastHitInfo>, collinfolist);
  SCRIPT_LOCAL(float, nheight);
  SCRIPT_LOCAL(Vector, vworldpos);
  SCRIPT_LOCAL(Quat, qscanbasis);
  SCRIPT_LOCAL(Quat, qscanrotation);
  SCRIPT_LOCAL(Vector, vscandirection);
  SCRIPT_LOCAL(Vector, vscanstartoffset);
  SCRIPT_LOCAL(Vector, vscanvectorend);
  SCRIPT_LOCAL(Vector, vwalldetectionscanvectorstart);
  SCRIPT_LOCAL(Vector, vwalldetectionscanvectorend);
  SCRIPT_LOCAL(Vector, vnormalfixed);
  SCRIPT_LOCAL(int32_t, igamepivotindex);
  SCRIPT_LOCAL(float, nanimduration);
  SCRIPT_LOCAL(Vector, vstartoffset);
  SCRIPT_LOCAL(int32_t, iinteractbone);
  int Body() {
    SCRIPT_BEGIN;
    collinfolist.Clear();
    // The rotation cells are set to the identity at the start. After that the body just waits; the
    // block's work is done in the handlers, which stay reachable while a state runs on top of it.
    q = Quat(0, 0, 0, 1);
    qscanbasis = Quat(0, 0, 0, 1);
    qscanrotation = Quat(0, 0, 0, 1);
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef RootOf() const { return Property(kCharacterRoot).Get(); }
  EntityRef Actor() const { return PropertyOf(Self(), kActorProperty).Get(); }

  // The answer when no state has a better one. StateOnGround answers the questions about use and
  // head control by the character's health, and StateAbsoluteAnimation answers true to the
  // question about the absolute mode.
  void OnFalse(ScriptReply<bool> out) { out = false; }
  void OnNothing() {}
  void OnNothingWith(PhysicsContactInfo) {}
  // Arrows down onto the capsule and onto the two nodes the DCC joint holds;
  // nothing else changes.
  void OnDebugVisualizeDcc() {
    const Vector up(0.0f, 1.0f, 0.0f);
    const Vector here = WorldPosOf(*this, EntityRef(Self()));
    DebugArrow(*this, here + up, here, projectlib::kAnnotationBlue);
    const EntityRef joint = Property(kDccJoint).Get();
    if (!joint.Get()) return;
    const EntityRef parent = PropertyOf(joint, kParentNodeOf).Get();
    const EntityRef child = PropertyOf(joint, kChildNodeOf).Get();
    if (parent.Get()) DebugArrow(*this, WorldPosOf(*this, parent) + up, WorldPosOf(*this, parent), projectlib::kAnnotationRed);
    if (child.Get()) DebugArrow(*this, WorldPosOf(*this, child) + up, WorldPosOf(*this, child), projectlib::kAnnotationGreen);
  }
  void OnGotoAnimationMode(bool tDoVolumeCollisionTests, bool tDoGroundCollisionTests, EntityRef eAnimBlendSrc,
                           float nBlendInTime, bool tDoTeleport);
  void OnNoneEntity(ScriptReply<EntityRef> out) { out = EntityRef(); }
  // Opens the settling period that StateOnGround::NeedsUpdate checks.
  void OnJustTeleported() { Property(kTeleportTime) = WorldLibGameTime(); }
  // Moves the capsule at once and ends its motion. A rigid body goes through
  // DccSetWorldposAndOrient with tKillSpeed; a controller is written to directly between switching
  // its teleport mode on and off.
  void OnTeleport(Vector vWorldPos, Quat qWorldOrient) {
    bool rigid = false;
    HANDLER_CALL_FOR(rigid, kDccSetWorldposAndOrientFn, vWorldPos, qWorldOrient, true);
    if (rigid) return;
    const EntityRef actor = Actor();
    PropertyOf(actor, kIsInTeleportModeOf) = true;
    PropertyOf(Self(), kWorldPosProperty) = vWorldPos;
    PropertyOf(Self(), kWorldOrientProperty) = qWorldOrient;
    PropertyOf(actor, kIsInTeleportModeOf) = false;
  }
  void OnGetLinearVelocity(ScriptReply<Vector> out) { out = PropertyOf(Actor(), kLinearVelocityProperty).Get(); }
  // A normal y under 0.99 means a tilt of more than about 8 degrees, so slight unevenness still
  // counts as level.
  void OnIsOnSlope(ScriptReply<bool> out) { out = Property(kGroundNormal).Get().y < 0.99f; }
  void OnGetInterpolatedWorldposition(ScriptReply<Vector> out) {
    // The position is from the last physics step, so the time not yet simulated is added on. At a
    // speed of 3 with 0.01 seconds left over, the answer is 0.03 ahead of the node.
    out = PropertyOf(Self(), kWorldPosProperty).Get() +
          PropertyOf(Actor(), kLinearVelocityProperty).Get() * BuiltinValueOf(kPhysicsRemainingTimeValue);
  }
  void OnDetectWall(Vector vMoveDir);
  void OnIsWallColliding(ScriptReply<bool> out) { out = Property(kWallCollision).Get(); }
  void OnGetWallAngle(ScriptReply<float> out) { out = Property(kWallAngle).Get(); }
  void OnResetCollision() { Property(kGroundCollision) = false; }
  void OnSetCollisionGroup(int32_t iCollisionGroup) {
    // Goes through the world library with the node itself, so the states can change the group by
    // sending this message to Self().
    HANDLER_CALL(worldlib::kSetCollisionGroupForNode, EntityRef(Self()), iCollisionGroup);
  }
  void OnGetSafeCollisionGroup(ScriptReply<int32_t> out) { out = Property(kSafeCollisionGroup).Get(); }
  void OnSetSafeCollisionGroup(int32_t iCollisionGroup) { Property(kSafeCollisionGroup) = iCollisionGroup; }
  void OnGetPrevCollisionGroup(ScriptReply<int32_t> out) { out = Property(kPrevCollisionGroup).Get(); }
  void OnCollisionResponse(ScriptReply<bool> out, PhysicsContactInfo contactInfo) {
    // The contact is used for the push and is then answered with true in all cases.
    HANDLER_CALL(kFeedBackFn, contactInfo.actora(), contactInfo.actorb(), false);
    out = true;
  }
  void OnCollisionContactAdded(PhysicsContactInfo contactInfo) {
    // Latches: once a contact with a normal within about 26 degrees of straight up has been seen,
    // it stays true and later contacts are not looked at, until OnResetCollision clears it.
    if (!Property(kGroundCollision)) Property(kGroundCollision) = contactInfo.vnormal().Get().Dot(Vector(0, 1, 0)) > 0.9f;
  }
  // The senders name the character that became a place holder by its root,
  // while the pairing holds the partner's capsule: either names the partner.
  void OnPlaceholdingOut(EntityRef eCharacterRoot) {
    const EntityRef other = Property(kDccOther).Get();
    if (!eCharacterRoot.Get() || !other.Get()) return;
    if (eCharacterRoot.Get() == other.Get() || eCharacterRoot.Get() == PropertyOf(other, kCharacterRoot).Get().Get())
      HANDLER_CALL(kCleanUpDccJointFn);
  }
  void OnBreakJoint() { HANDLER_CALL(kCleanUpDccJointFn); }
  // Frees the DCC joint's swing 1 and x, y and z motion.
  void OnDualEnd() {
    const EntityRef joint = Property(kDccJoint).Get();
    if (!joint.Get()) return;
    const EntityRef native = PropertyOf(joint, kJointOf).Get();
    // The joint node stays enabled and attached; only its hold on the partner is given up. The
    // next HoldPartner would lock the same axes again.
    for (const ScriptNamedProperty<int32_t>* motion : {&kSwing1LimitTypeOf, &kXLimitTypeOf, &kYLimitTypeOf, &kZLimitTypeOf}) {
      PropertyOf(native, *motion) = kMotionFree;
    }
  }
  void OnGotoGrapplingHook();
  void OnActivateCollision(EntityRef eCharRoot);
  void FindExpandVolume();
  void OnDeactivateCollision();
};

void Root::OnDetectWall(Vector vMoveDir) {
  // Cleared first, so a probe without a hit leaves it false. The wall angle is not cleared, so it
  // has a meaning only together with this flag.
  Property(kWallCollision) = false;
  nheight = PropertyOf(Self(), kHeightOf).Get();
  vworldpos = PropertyOf(Self(), kWorldPosProperty).Get();
  // The rows are the right, up and forward axes of a frame facing the move direction; for (0, 0,
  // 1) they are the plain axes. vMoveDir must be level and of unit length, or the rows do not form
  // a rotation.
  qscanbasis = FromRows(Vector(vMoveDir.z, 0, -vMoveDir.x), Vector(0, 1, 0), vMoveDir);
  float a = 0.0f;
  HANDLER_CALL_FOR(a, mathlib::kDegToRad, Property(kWallScanAngle).Get());
  // The pitch about the probe's own x axis comes first, then the basis: the
  // move direction tilted down by the scan angle, whichever way it points.
  // (Quat rotates as conj(q) v q, so a downward pitch of z has a negative x.)
  qscanrotation = Quat(-std::sin(a / 2.0f), 0.0f, 0.0f, std::cos(a / 2.0f));
  vscandirection = (qscanrotation.Get() * qscanbasis.Get()).GetNormalized().Rotate(Vector(0, 0, 1));
  vscanstartoffset = Vector(0, nheight * 0.5f, 0);
  // The ray runs from the capsule's centre to a point ahead of its foot. With height 1.8, width
  // 0.6, a scan angle of 46 degrees and a move along z, the end is 0.9 + 0.54 = 1.44 below the
  // centre and 0.15 + 0.52 = 0.67 in front of it.
  vscanvectorend = vworldpos.Get() - vscanstartoffset.Get() + vMoveDir * (0.25f * PropertyOf(Self(), kWidthOf).Get()) +
                   vscandirection.Get() * 0.75f;
  HANDLER_ASK(collinfolist, WorldLibPhysicsSimulation(), kCastRayClosestHit, vworldpos.Get(),
              vscanvectorend.Get(), 512, -1, Property(kWorldCollisionGroup).Get());
  if (collinfolist.Size() == 0) return;
  // Only the compass part of the normal is compared with the move direction. Level ground has
  // none, so a hit on the floor compares the zero vector.
  vnormalfixed = HorizontalDirection(collinfolist[0]->vnormal());
  float angle = 0.0f;
  HANDLER_CALL_FOR(angle, mathlib::kCalcAngleVector, vnormalfixed.Get(), vMoveDir);
  Property(kWallAngle) = angle;
  Property(kWallCollision) = true;
}

void Root::FindExpandVolume() {
  // The volume is looked for beside the capsule, under their common logical parent. Without one
  // the other volume properties stay as they are, and deactivation later checks for the empty
  // reference.
  const EntityRef parent = PropertyOf(Self(), kLogicalParentProperty).Get();
  EntityRef volume;
  HANDLER_ASK(volume, parent, kFindNodeMessage, "ExpandVolume");
  Property(kExpandVolume) = volume;
  if (!volume.Get()) return;
  EntityRef found;
  HANDLER_ASK(found, volume, kFindNodeMessage, "FollowJoint");
  Property(kFollowJoint) = found;
  // Emptied before the second search, because an ask that gets no answer leaves the variable as it
  // was and the joint would be taken for the pivot.
  found = EntityRef();
  HANDLER_ASK(found, volume, kFindNodeMessage, "FollowPivot");
  Property(kFollowPivot) = found;
  // The old parent is remembered before the volume is hung under the scene. It then waits disabled
  // and without automatic updates.
  Property(kExpandVolumeParent) = PropertyOf(volume, kTransformParentOf).Get();
  PropertyOf(volume, kTransformParentOf) = BuiltinValueOf(kSceneValue);
  HANDLER_CALL(worldlib::kSetCollisionGroupForNode, volume, physicssimulation::kGroupExpandVolumePhysics);
  PropertyOf(volume, kEnabledProperty) = false;
  PropertyOf(volume, kAutoUpdateOf) = false;
}

struct StateOnGround;

void Root::OnActivateCollision(EntityRef eCharRoot) {
  // Set first, as the joint creation at the end and the state entered there already go through the
  // root. The steps between prepare what the states read: masks, masses, slope angles and joints.
  Property(kCharacterRoot) = eCharRoot;
  Property(kCollisionOwner) = eCharRoot;
  const EntityRef def = PropertyOf(eCharRoot, kRootCharacterDef).Get();
  if (PropertyOf(def, kDefCharacterType).Get() == kCharacterTypeUnderboss) {
    EntityRef sheet;
    HANDLER_ASK(sheet, PropertyOf(Self(), kPivotBookAssetOf).Get(), kGetSheet, "Character_UnderBoss");
    // This one character type uses a pivot sheet of its own. It is switched by its id, before the
    // collision mask is read below, so that the mask comes from the new sheet.
    if (sheet.Get()) PropertyOf(Self(), kPivotSheetIdOf) = PropertyOf(sheet, kUniqueIdOf).Get();
  }
  HANDLER_SEND(Self(), kSubscribeToCollisionInfoMessage, Self(), "CollisionContactAdded(PhysicsContactInfo)",
               "CollisionContactRemoved(PhysicsContactInfo)");
  // The node is placed where it is and then hangs directly under the scene root.
  const Vector at = PropertyOf(Self(), kWorldPosProperty).Get();
  // The world pose is read before the parent changes and written back afterwards, because a new
  // parent would otherwise leave the old local values to mean another place.
  const Quat orient = PropertyOf(Self(), kWorldOrientProperty).Get();
  PropertyOf(Self(), kTransformParentOf) = BuiltinValueOf(kSceneValue);
  PropertyOf(Self(), kWorldPosProperty) = at;
  PropertyOf(Self(), kWorldOrientProperty) = orient;
  const EntityRef actor = Actor();
  bool isRigidBody = false;
  HANDLER_ASK(isRigidBody, actor, kIsOfTypeMessage, "RigidBody");
  // A rigid body's actor carries the mask itself; for other actors it is taken from the pivot
  // sheet. Either way the controller sweeps pass it on later.
  Property(kCollisionMask) = isRigidBody ? PropertyOf(actor, kCollisionMaskOf).Get()
                                         : PropertyOf(PropertyOf(Self(), kPivotSheetOf).Get(), kCollisionMaskOf).Get();
  bool rigid = false;
  HANDLER_CALL_FOR(rigid, kDccTestFn);
  if (rigid) {
    PropertyOf(actor, kMassProperty) = 50.0f;
  } else {
    PropertyOf(actor, kStepLimitOf) = Property(kInitStepLimit).Get();
  }
  Property(kWallScanAngle) = Property(kMaxSlopeAngle).Get();
  Property(kGroundSlopeAngle) = Property(kMaxSlopeAngle).Get();
  HANDLER_SEND(Self(), kSetCollisionGroup, physicssimulation::kGroupActiveCharPhysics);
  // The physics simulation numbers its groups, while the casts want bit masks, so the number is
  // turned into a single bit here once. Group 3, for instance, would become 8.
  Property(kWorldCollisionGroup) = 1 << physicssimulation::kGroupWorld;
  Property(kDynamicWorldCollisionGroup) = 1 << physicssimulation::kGroupDynamicWorld;
  Property(kRagdollFeedbackCollisionGroup) = 1 << physicssimulation::kGroupRagdollInWorld;
  Property(kObjectFeedbackCollisionGroup) = 1 << physicssimulation::kGroupDynamicWorld;
  PropertyOf(Self(), kRunScriptProperty) = false;
  HANDLER_SEND(DynamicObjectsCtrl(), kAddCollisionCapsuleForSound, EntityRef(Self()));
  const struct {
    const CP::Property<EntityRef>& property;
    const char* name;
  } kChildren[] = {{kFastSprite, "FastSprite"}, {kHeavySprite, "HeavySprite"}, {kThrowSprite, "ThrowSprite"},
                   {kDodgeBlockSprite, "DodgeBlockSprite"}, {kWorldJoint, "WorldJoint"}};
  // The variable is declared inside the loop, so a child that is not found leaves its own property
  // empty and does not get the node found before it.
  for (const auto& child : kChildren) {
    EntityRef found;
    HANDLER_ASK(found, Self(), kFindNodeMessage, child.name);
    Property(child.property) = found;
  }
  HANDLER_DO(FindExpandVolume());
  EntityRef joint;
  // An empty partner makes DccJoint create the joint nodes and nothing more, so that the cost does
  // not fall on the first paired animation.
  HANDLER_CALL_FOR(joint, kDccJointFn, EntityRef());
  HANDLER_ENTER_STATE(StateOnGround);
}

struct StateAbsoluteAnimation;
struct StateGrapplingHook;

// Starts the hook from outside its state. Inside StateGrapplingHook the same message is handled by
// OnRetract and pulls the rope back in.
void Root::OnGotoGrapplingHook() { HANDLER_ENTER_STATE(StateGrapplingHook); }

// Entering the absolute mode: the world data from where the character
// stands, from the interaction point, or as the sender set them. A request
// without a blend source has nothing to place the capsule by: refused.
void Root::OnGotoAnimationMode(bool tDoVolumeCollisionTests, bool tDoGroundCollisionTests, EntityRef eAnimBlendSrc,
                               float nBlendInTime, bool tDoTeleport) {
  if (!eAnimBlendSrc.Get()) {
    FormLogLine("[CharacterPhysics] %s: absolute animation mode without a blend source refused\n",
                Self()->GetName() ? Self()->GetName() : "");
    return;
  }
  // Stored before the choice below and read by the state on each update: it turns on the blend-in
  // and the reaction to changed world data, and allows this capsule to be held as a partner.
  Property(kAbsTeleport) = tDoTeleport;
  const EntityRef visual = PropertyOf(RootOf(), kRootCharacterVisual).Get();
  if (!tDoTeleport) {
    Property(kWorldStartPos) = WorldPosOf(*this, visual);
    Property(kWorldStartOrient) = WorldOrientOf(*this, visual);
    igamepivotindex = GamePivotIndexOf(*this, eAnimBlendSrc);
    nanimduration = Duration(*this, eAnimBlendSrc);
    // The distance the game pivot travels over the whole animation, in the animation's own space.
    // Turned by the visual and added to the start, it gives the place where the animation will
    // end.
    const Vector d =
        TrackPos(*this, eAnimBlendSrc, igamepivotindex, nanimduration) - TrackPos(*this, eAnimBlendSrc, igamepivotindex, 0.0f);
    Property(kWorldEndPos) = Property(kWorldStartPos).Get() + DirectionToWorld(*this, visual, d);
    // Products of rotations here apply the left one first: the track's last orientation is turned
    // on by the way the visual faces now.
    Property(kWorldEndOrient) = TrackOrient(*this, eAnimBlendSrc, igamepivotindex, nanimduration) * WorldOrientOf(*this, visual);
  } else if (Property(kAbsInteract)) {
    iinteractbone = InteractIndexOf(*this, eAnimBlendSrc);
    vstartoffset = Vector(0, 0, 0);
    // A negative index means that the animation has no interaction track. The offset then stays
    // zero and the start is the interaction point itself; otherwise the start is moved back so
    // that the interaction bone lands on the point at time 0.
    if (iinteractbone >= 0) {
      vstartoffset =
          Rot(TrackOrient(*this, eAnimBlendSrc, iinteractbone, 0.0f), TrackPos(*this, eAnimBlendSrc, iinteractbone, 0.0f));
    }
    Property(kWorldStartPos) = Property(kAbsInteractPos).Get() - Rot(Property(kAbsInteractOrient).Get(), vstartoffset.Get());
    Property(kWorldStartOrient) = Property(kAbsInteractOrient).Get();
  }
  if (Abandoned()) return;
  HANDLER_ENTER_STATE(StateAbsoluteAnimation, tDoVolumeCollisionTests, tDoGroundCollisionTests, eAnimBlendSrc,
                      nBlendInTime, EntityRef());
}

void Root::OnDeactivateCollision() {
  const EntityRef ctrl = DynamicObjectsCtrl();
  // Takes out the capsule that activation put in, and the visual and the expand volume as well.
  HANDLER_SEND(ctrl, kRemoveDynamicObjectForSound, EntityRef(Self()));
  HANDLER_SEND(ctrl, kRemoveDynamicObjectForSound, PropertyOf(RootOf(), kRootCharacterVisual).Get());
  HANDLER_SEND(ctrl, kRemoveDynamicObjectForSound, Property(kExpandVolume).Get());
  // Returns the capsule's own group, if it has one. The variable starts with the old number, so it
  // is kept when the simulation does not answer.
  if (Property(kSafeCollisionGroup) != -1) {
    int32_t answer = Property(kSafeCollisionGroup);
    HANDLER_ASK(answer, WorldLibPhysicsSimulation(), kUnregisterUniqueCollisionGroup,
                Property(kSafeCollisionGroup).Get());
    Property(kSafeCollisionGroup) = answer;
  }
  if (Property(kExpandVolume).Get().Get()) PropertyOf(Property(kExpandVolume).Get(), kEnabledProperty) = false;
}

// --- States.
struct StateRagdoll;
struct StateInitFreeFall;
struct StateCharge;

// A bull rush: opponents close in front of the charging character, other
// than its own target, are knocked aside every frame until they are
// stun-locked; the charge ends when the animation leaves the bull move.
struct StateCharge : CP::Block<StateCharge> {
  SCRIPT_LOCAL(float, ngravityvel);
  SCRIPT_LOCAL(ScriptList<EntityRef>, etargetlist);
  SCRIPT_LOCAL(float, nanimspeed);
  SCRIPT_LOCAL(float, ncharacterragdolltriggerradius);
  SCRIPT_LOCAL(Vector, vcharacterfaceheading);
  SCRIPT_LOCAL(int32_t, idamagepose);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(bool, tisprimarytarget);
  SCRIPT_LOCAL(Vector, venemydirection);
  SCRIPT_LOCAL(Vector, venemydirectionnormalized);
  SCRIPT_LOCAL(float, nenemydistance);
  SCRIPT_LOCAL(Vector, vlocalheading);
  SCRIPT_LOCAL(CharacterDamageStruct, damstruct);
  SCRIPT_LOCAL(float, npushbacktime);
  SCRIPT_LOCAL(Vector, vpushbackspeed);
  // Seven cells that carry nothing of the charge.
  SCRIPT_LOCAL(float, nunusedcell0);
  SCRIPT_LOCAL(float, nunusedcell1);
  SCRIPT_LOCAL(float, nunusedcell2);
  SCRIPT_LOCAL(float, nunusedcell3);
  SCRIPT_LOCAL(float, nunusedcell4);
  SCRIPT_LOCAL(float, nunusedcell5);
  SCRIPT_LOCAL(float, nunusedcell6);
  int Body() {
    SCRIPT_BEGIN;
    // Raises the sideways speed limit in DccUpdate from 7 to 11 for as long as the state lasts;
    // OnExit takes it back.
    Property(kCharge) = true;
    Property(kControllerMask) = kChargeControllerMask;
    Property(kPhysicsState) = kStateCharge;
    etargetlist.Clear();
    // The opponents are gathered once, when the charge begins. One who turns up later is not in
    // the list and is not knocked aside.
    SCRIPT_ASK(etargetlist, PropertyOf(RootOf(), kRootAIBrain).Get(), kGetAllTargetsNoException);
    while (true) {
      SCRIPT_DO(Pass());
      // Tested after the pass, so the opponents are still hit in the frame in which the animation
      // leaves the bull move. The message sent to itself is answered by OnStateFreeFall, which
      // goes over to StateOnGround.
      if (PropertyOf(CurAnimStateOf(*this, RootOf()), kAnimStateSpecialHandling).Get() != kSpecialBullMove) {
        SCRIPT_SEND(Self(), kStateFreeFallMsg);
      }
      SCRIPT_WAIT_FRAME();
      SCRIPT_CALL(kDccUpdateFn, "StateCharge");
    }
    SCRIPT_END;
  }
  EntityRef RootOf() const { return Property(kCharacterRoot).Get(); }
  void Pass();
  void HitTarget();
  void OnExit() {
    Property(kCharge) = false;
    // Empties the list so that the block does not hold on to characters after the charge.
    etargetlist.Clear();
  }
  void OnStateFreeFall();
  void OnAttemptMove(Vector vMoveVel, float nDeltaTime);
};

// Pulled up to a grappling point at a fixed speed once the hook holds, or
// dropped to a point below under the rigid body's own physics.
struct StateGrapplingHook : CP::Block<StateGrapplingHook> {
  SCRIPT_LOCAL(Vector, vgroundpos);
  SCRIPT_LOCAL(Vector, vin);
  SCRIPT_LOCAL(float, nheight);
  SCRIPT_LOCAL(Vector, vpos0);
  SCRIPT_LOCAL(Vector, vpos1);
  SCRIPT_LOCAL(float, nspeed);
  SCRIPT_LOCAL(float, ntraveltime);
  SCRIPT_LOCAL(float, ntime);
  SCRIPT_LOCAL(bool, tplayed);
  SCRIPT_LOCAL(float, nprogress);
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(float, nduration);
  SCRIPT_LOCAL(bool, tfirered);
  SCRIPT_LOCAL(float, ndisttoend);
  SCRIPT_LOCAL(bool, tattached);
  SCRIPT_LOCAL(Vector, vvelocity);
  // Four cells that carry nothing of the hook.
  SCRIPT_LOCAL(float, nunusedcell0);
  SCRIPT_LOCAL(float, nunusedcell1);
  SCRIPT_LOCAL(float, nunusedcell2);
  SCRIPT_LOCAL(float, nunusedcell3);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(TeleportMode(true));
    Property(kGrapplingHook) = false;
    // The node's position is the capsule's centre, so half the height comes off to get the foot.
    // The sign of the height from there to the end point picks the way: up by rope, down by
    // falling, or straight back to the ground state when it is exactly 0.
    vgroundpos = Here() - Vector(0.0f, 0.5f * Height(), 0.0f);
    vin = Property(kAbsEndPos).Get() - vgroundpos.Get();
    nheight = vin.Get().y;
    Property(kPhysicsState) = kStateOnGround;
    if (nheight == 0.0f) SCRIPT_REPLACE_BLOCK(StateGrapplingHook, StateOnGround);
    if (nheight > 0.0f) {
      SCRIPT_DO(TeleportMode(true));
      vpos0 = Here();
      // The capsule's centre must end half its height above the hook point, so that the foot is on
      // the point.
      vpos1 = Property(kAbsInteractPos).Get() + Vector(0.0f, 0.5f * Height(), 0.0f);
      nspeed = 10.0f;
      // The time comes from the distance, so the speed is the same for short and long pulls: 5
      // units take 0.5 seconds and 20 units take 2.
      ntraveltime = (vpos1.Get() - vpos0.Get()).Length() / nspeed;
      SCRIPT_SEND(Gun(), kGunFire, Property(kAbsInteractPos).Get());
      tattached = false;
      SCRIPT_ASK(tattached, Gun(), kGunIsAttached);
      // Waits frame by frame for the hook to hold, with no time limit. The character stays where
      // it is, kinematic or in teleport mode, and the release animation does not start before
      // that.
      while (!tattached) {
        SCRIPT_DO(DebugArrow(*this, Property(kAbsInteractPos).Get() + Vector(0.0f, 1.0f, 0.0f),
                             Property(kAbsInteractPos).Get(), projectlib::kAnnotationRed));
        SCRIPT_WAIT_FRAME();
        SCRIPT_ASK(tattached, Gun(), kGunIsAttached);
      }
      SCRIPT_CALL(animationlib::kFireAnimationAction, Ctrl(), kActionGrapplingRelease);
      ntime = 0.0f;
      tplayed = false;
      while (true) {
        // Limited to 1, so a long last frame does not carry the capsule past the hook point.
        nprogress = std::min(ntime / ntraveltime, 1.0f);
        PropertyOf(Self(), kWorldPosProperty) = vpos0.Get() * (1.0f - nprogress) + vpos1.Get() * nprogress;
        // The animation is played by the way travelled and not by the clock, so it reaches its end
        // exactly when the capsule arrives, whatever the distance.
        SCRIPT_CALL(animationlib::kSetAnimationPlayPos, Ctrl(), nprogress.Get());
        SCRIPT_DO(DebugArrow(*this, Property(kAbsInteractPos).Get() + Vector(1.0f, 0.0f, 0.0f),
                             Property(kAbsInteractPos).Get(), projectlib::kAnnotationGreen));
        Property(kPhysicsUpdated) = true;
        SCRIPT_WAIT_FRAME();
        // Left after the frame at full progress has been shown. The landing action is fired one
        // round earlier, when the time first reaches the travel time, and since the next round
        // ends the loop it is fired once.
        if (nprogress >= 1.0f) break;
        ntime += BuiltinValueOf(kTimePassedValue);
        // The winding sound starts a quarter of a second into the pull and once per pull. A pull
        // shorter than that makes none, and the stop message after the loop is sent all the same.
        if (ntime > 0.25f && !tplayed) {
          tplayed = true;
          SCRIPT_SEND(Gun(), kGunDoRopeWindingSound);
        }
        if (ntraveltime <= ntime) SCRIPT_CALL(animationlib::kFireAnimationAction, Ctrl(), kActionGrapplingLand);
      }
      SCRIPT_SEND(Gun(), kGunStopRopeWindingSound);
      SCRIPT_SEND(Gun(), kGunRetract);
      PropertyOf(Self(), kWorldPosProperty) = vpos1.Get();
      // The character ends up facing against the z axis of the interaction point. The heading is
      // given for moving and for facing, with speed 0, so it does not turn back on its own.
      SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, Rot(Property(kAbsInteractOrient).Get(), Vector(0, 0, -1)));
      SCRIPT_SEND(RootOf(), kSetMovement, nheading.Get(), nheading.Get(), 0.0f);
      Property(kPhysicsUpdated) = true;
      SCRIPT_WAIT_FRAME();
      // From here the climb animation itself moves the capsule, by its speed turned into the
      // world. The loop has no end of its own; a message such as the one handled by
      // OnStateFreeFall takes the block away.
      while (true) {
        // Set to zero first, so that an animation control that does not answer means standing
        // still and not going on at the last speed.
        vvelocity = Vector(0, 0, 0);
        SCRIPT_ASK(vvelocity, Ctrl(), kGetVelocity);
        SCRIPT_ASK(vvelocity, Visual(), kConvertDirectionToWorldSpace, vvelocity.Get());
        PropertyOf(Self(), kWorldPosProperty) = Here() + vvelocity.Get() * BuiltinValueOf(kTimePassedValue);
        Property(kPhysicsUpdated) = true;
        SCRIPT_WAIT_FRAME();
      }
    }
    // The way down: the body is handed back to the physics and falls by itself, while this loop
    // keeps the animation told of the distance left and runs DccUpdate.
    SCRIPT_DO(TeleportMode(false));
    tfirered = false;
    nduration = 0.0f;
    while (true) {
      ndisttoend = Here().y - Property(kAbsEndPos).Get().y;
      // On the way down the hook is fired 0.3 seconds after the start, once, and nothing waits for
      // it to hold.
      if (!tfirered && nduration > 0.3f) {
        tfirered = true;
        SCRIPT_SEND(Gun(), kGunFire, Property(kAbsInteractPos).Get());
      }
      SCRIPT_CALL(animationlib::kSetAnimationValue, Ctrl(), kValueDistanceToEndPos, ndisttoend.Get());
      Property(kPhysicsUpdated) = true;
      SCRIPT_WAIT_FRAME();
      SCRIPT_CALL(kDccUpdateFn, "StateGrapplingHook");
      nduration += BuiltinValueOf(kTimePassedValue);
    }
    SCRIPT_END;
  }
  EntityRef RootOf() const { return Property(kCharacterRoot).Get(); }
  EntityRef Visual() const { return PropertyOf(RootOf(), kRootCharacterVisual).Get(); }
  EntityRef Ctrl() const { return PropertyOf(RootOf(), kRootAnimationCtrl).Get(); }
  EntityRef Gun() const { return PropertyOf(PropertyOf(RootOf(), kRootLogicOf).Get(), kLogicGrapplingGun).Get(); }
  Vector Here() const { return PropertyOf(Self(), kWorldPosProperty).Get(); }
  float Height() const { return PropertyOf(Self(), kHeightOf).Get(); }
  // A rigid body turns kinematic; a controller goes into teleport mode.
  void TeleportMode(bool on);
  void OnExit();
  void OnStateFreeFall();
  void OnRetract() { HANDLER_SEND(Gun(), kGunRetract); }
};

// The capsule placed by an absolute animation's game-pivot track in the
// world frame of the "worldstartnode" pivot node.
struct StateAbsoluteAnimation : CP::Block<StateAbsoluteAnimation> {
  SCRIPT_ARG(bool, tCheckVolumeCol);
  SCRIPT_ARG(bool, tApplyGravity);
  SCRIPT_ARG(EntityRef, eTheAnimBlendSrc);
  SCRIPT_ARG(float, nBlendInTime);
  SCRIPT_ARG(EntityRef, eKinematicReferenceNode);
  SCRIPT_LOCAL(EntityRef, eworldstartnode);
  SCRIPT_LOCAL(EntityRef, eworldendnode);
  SCRIPT_LOCAL(EntityRef, eanimblendsrc);
  SCRIPT_LOCAL(float, nanimduration);
  SCRIPT_LOCAL(Vector, vorgworldstartpos);
  SCRIPT_LOCAL(Vector, vorgworldendpos);
  SCRIPT_LOCAL(Quat, qorgworldstartorient);
  SCRIPT_LOCAL(Quat, qorgworldendorient);
  SCRIPT_LOCAL(float, nmyblendtime);
  SCRIPT_LOCAL(float, noneoverblendtime);
  SCRIPT_LOCAL(Vector, vinitialworldpos);
  SCRIPT_LOCAL(Quat, qinitialworldorient);
  SCRIPT_LOCAL(int32_t, igamepivotindex);
  SCRIPT_LOCAL(Vector, vstartposoffset);
  SCRIPT_LOCAL(Vector, vanimtrackpos);
  SCRIPT_LOCAL(Vector, vanimtrackstartpos);
  SCRIPT_LOCAL_NAMED(Vector, vanimtrackpos2, "vanimtrackpos");
  SCRIPT_LOCAL_NAMED(Vector, vanimtrackstartpos2, "vanimtrackstartpos");
  SCRIPT_LOCAL(Vector, vcurrentpos);
  SCRIPT_LOCAL(Vector, vhandlepos);
  SCRIPT_LOCAL(Vector, vstartoffset);
  SCRIPT_LOCAL(int32_t, iinteractbone);
  SCRIPT_LOCAL(bool, tup);
  SCRIPT_LOCAL(float, nnum);
  SCRIPT_LOCAL(float, nrest);
  SCRIPT_LOCAL(float, npos);
  SCRIPT_LOCAL(EntityRef, estate);
  SCRIPT_LOCAL(Vector, vextraoffset);
  SCRIPT_LOCAL_NAMED(Vector, vanimtrackpos3, "vanimtrackpos");
  SCRIPT_LOCAL(Quat, qanimtrackorient);
  SCRIPT_LOCAL(float, nfraction);
  SCRIPT_LOCAL(float, ndistancetoendpos);
  int Body() {
    SCRIPT_BEGIN;
    qorgworldstartorient = Quat(0, 0, 0, 1);
    qorgworldendorient = Quat(0, 0, 0, 1);
    qinitialworldorient = Quat(0, 0, 0, 1);
    qanimtrackorient = Quat(0, 0, 0, 1);
    // Two helper nodes under the scene root mark where the animation starts and ends. They do the
    // conversions between the animation's space and the world, so they must exist and be placed
    // before Start and before the first update.
    SCRIPT_CALL_FOR(eworldstartnode, kCreateNodeBuiltin, "PivotNode", BuiltinValueOf(kSceneValue));
    PropertyOf(eworldstartnode.Get(), kNameProperty) = ScriptText("worldstartnode");
    SCRIPT_CALL_FOR(eworldendnode, kCreateNodeBuiltin, "PivotNode", BuiltinValueOf(kSceneValue));
    PropertyOf(eworldendnode.Get(), kNameProperty) = ScriptText("worldendnode");
    SCRIPT_DO(PlaceNodes());
    SCRIPT_DO(Start());
    SCRIPT_WAIT_FRAME();
    while (true) {
      // Set after the first frame and again on each round. Until it is set, a master's
      // ChoosePartner turns this capsule down, so the joint does not grab it before its target has
      // been prepared.
      Property(kPhysicsState) = kStateAbsAnimation;
      SCRIPT_CALL(kDccUpdateFn, "StateAbsoluteAnimation");
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  EntityRef RootOf() const { return Property(kCharacterRoot).Get(); }
  EntityRef Visual() const { return PropertyOf(RootOf(), kRootCharacterVisual).Get(); }
  EntityRef Ctrl() const { return PropertyOf(RootOf(), kRootAnimationCtrl).Get(); }
  void Start();
  void PlaceNodes();
  void KeepWorldData();
  void OnExit();
  void OnMyBlendTime(ScriptReply<float> out) { out = nmyblendtime.Get(); }
  void OnBlendSource(ScriptReply<EntityRef> out) { out = eanimblendsrc.Get(); }
  void OnTrue(ScriptReply<bool> out) { out = true; }
  void OnOrient(ScriptReply<Quat> out) { out = Property(kTargetWorldOrient).Get(); }
  void OnGotoAnimationMode(bool, bool, EntityRef eMyAnimBlendSrc, float, bool tDoTeleport);
  void FitToEndHeight();
  void OnAttemptMove(Vector vMoveVel, float nDeltaTime);
  void OnAbsoluteUpdate(float nDeltaTime, bool tDoPosition);
  void OnUpdateWorldData();
  void OnSetWorldStartPosFromNext();
  void OnResetWorldStartPos();
  void OnAbsoluteLoop() {
    const EntityRef src = eanimblendsrc.Get();
    // At the end of a cycle the track jumps back to its start, so the distance of one cycle is
    // added to the offset. A walk whose track goes from 0 to 1.5 has an offset 3.0 larger after
    // two loops, and the capsule goes on without a jump.
    vstartposoffset = vstartposoffset.Get() + TrackPos(*this, src, igamepivotindex, nanimduration) -
                      TrackPos(*this, src, igamepivotindex, 0.0f);
  }
  void OnGotoPhysNormalMode();
  void OnSlaveStopped() {
    // The source is dropped before the block ends, so a question for the blend source is not
    // answered with one that has stopped.
    eanimblendsrc = EntityRef();
    HANDLER_END_BLOCK(StateAbsoluteAnimation);
  }
  void OnStateRagdoll();
};

struct StateOnGround : CP::Block<StateOnGround> {
  SCRIPT_LOCAL(bool, tmoving);
  int Body() {
    SCRIPT_BEGIN;
    Property(kPhysicsState) = kStateOnGround;
    Property(kControllerMask) = kGroundControllerMask;
    // A ragdoll puts the capsule into the inactive group, so coming back to the ground has to set
    // the active one again.
    SCRIPT_SEND(Self(), kSetCollisionGroup, physicssimulation::kGroupActiveCharPhysics);
    while (true) {
      // Cleared on every round, before the gate, so that a skipped update can be told from one
      // that ran.
      Property(kPhysicsUpdated) = false;
      if (NeedsUpdate()) SCRIPT_CALL(kDccUpdateFn, "StateOnGround");
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The gate: pending moves, a moving body, or a recent teleport.
  bool NeedsUpdate() const {
    // The gates compare squared lengths: the summed move must exceed about 0.007 and the speed
    // about 0.006. A body at rest without requests then costs nothing, and its slope joint keeps
    // it in place meanwhile.
    if (Property(kDccMove).Get().LengthSquared() > 0.00005f) return true;
    if (PropertyOf(PropertyOf(Self(), kActorProperty).Get(), kLinearVelocityProperty).Get().LengthSquared() > 0.00004f) {
      return true;
    }
    return WorldLibGameTime() - Property(kTeleportTime) < kTeleportSettleTime;
  }
  void OnStateRagdoll() { HANDLER_REPLACE_BLOCK(StateOnGround, StateRagdoll); }
  void OnStateCharge() { HANDLER_REPLACE_BLOCK(StateOnGround, StateCharge); }
  // Use and head control are allowed while the character lives; at a health of 0 or less both are
  // refused.
  void OnAllowed(ScriptReply<bool> out) {
    out = PropertyOf(Property(kCharacterRoot).Get(), kRootHealth).Get() > 0.0f;
  }
  void OnNothing() {}
  void OnAttemptMove(Vector vMoveVel, float nDeltaTime);
};

void StateOnGround::OnAttemptMove(Vector vMoveVel, float nDeltaTime) {
  const EntityRef root = Property(kCharacterRoot).Get();
  Vector heading;
  // The facing direction is stored before the feedback functions run, because they cast and push
  // along it.
  HANDLER_CALL_FOR(heading, mathlib::kToDirection, PropertyOf(root, kRootFaceHeading).Get());
  Property(kCharacterFaceHeading) = heading;
  Property(kDynamicCollisionVel) = vMoveVel;
  Property(kDynamicCollisionDelta) = nDeltaTime;
  // Cleared for each request and set again by a contact found below, so the softened momentum in
  // DccUpdate does not outlast the contact.
  Property(kDynamicCollision) = false;
  tmoving = vMoveVel.Length() > 0.01f;
  const int32_t type = PropertyOf(PropertyOf(root, kRootCharacterDef).Get(), kDefCharacterType).Get();
  if (type == kCharacterTypeKorvane || type == kCharacterTypeBrannock) {
    // Two character types take part in this. The call comes before kOldPosition is written further
    // down, as it compares the present position with the one from the last request.
    HANDLER_CALL(kDynamicObjectFeedBackFn, tmoving.Get());
  }
  const float timer = std::max(0.0f, Property(kDynamicCollisionTimer).Get() -
                                         Property(kDynamicCollisionDecay).Get() * BuiltinValueOf(kTimePassedValue));
  Property(kDynamicCollisionTimer) = timer;
  if (timer == 0.0f) Property(kDynamicCollision) = false;
  bool rigid = false;
  HANDLER_CALL_FOR(rigid, kDccAttemptMoveFn, vMoveVel, nDeltaTime);
  // For a rigid body the request has been added to the sum and the next DccUpdate will act on it.
  // What follows is the controller's way, which moves at once.
  if (rigid) {
    Property(kOldPosition) = PropertyOf(Self(), kWorldPosProperty).Get();
    return;
  }
  const EntityRef simulation = WorldLibPhysicsSimulation();
  // A downward speed tied to the physics rate: at 60 steps per second it is -3, and over one step
  // of 1/60 second that is 0.05. A sweep of one step thus presses the capsule down by the same
  // 0.05 at any rate.
  Property(kGravityVel) = -0.05f * static_cast<float>(PropertyOf(simulation, kRateInHzOf).Get());
  const Vector displacement = Vector(vMoveVel.x, vMoveVel.y + Property(kGravityVel), vMoveVel.z) * nDeltaTime;
  const EntityRef actor = PropertyOf(Self(), kActorProperty).Get();
  bool controller = false;
  HANDLER_ASK(controller, actor, kIsOfTypeMessage, "CharacterController");
  if (!controller) return;
  HANDLER_SEND(actor, kControllerMove, displacement, PhysicsThreshold(simulation).Get(), Property(kSharpness).Get(),
               Property(kCollisionMask).Get(), 0, Property(kControllerMask).Get());
}

struct StateRagdoll : CP::Block<StateRagdoll> {
  int Body() {
    SCRIPT_BEGIN;
    // The capsule's own group goes back to the simulation before the shared inactive group is set,
    // as the capsule no longer needs a group to itself.
    if (Property(kSafeCollisionGroup) != -1) {
      SCRIPT_DO(ReturnSafeGroup());
    }
    SCRIPT_SEND(Self(), kSetCollisionGroup, physicssimulation::kGroupInactiveCharPhysics);
    Property(kPhysicsState) = kStateRagdoll;
    // The capsule of a dead character is switched off entirely. A living one stays enabled in the
    // inactive group, because it will get up again through one of the messages below.
    if (PropertyOf(Property(kCharacterRoot).Get(), kRootHealth).Get() <= 0.0f) {
      PropertyOf(Self(), kEnabledProperty) = false;
    }
    while (true) {
      SCRIPT_CALL(kDccUpdateFn, "StateRagdoll");
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void ReturnSafeGroup() {
    int32_t answer = Property(kSafeCollisionGroup);
    Ask(answer, WorldLibPhysicsSimulation(), kUnregisterUniqueCollisionGroup,
        Property(kSafeCollisionGroup).Get());
    Property(kSafeCollisionGroup) = answer;
  }
  // The thrower is kept for the whole flight and forgotten on leaving, whichever message ends the
  // ragdoll.
  void OnExit() { PropertyOf(Property(kCharacterRoot).Get(), kThrower) = EntityRef(); }
  void OnInitStateFreeFall() { HANDLER_REPLACE_BLOCK(StateRagdoll, StateInitFreeFall); }
  void OnStateOnGround() { HANDLER_REPLACE_BLOCK(StateRagdoll, StateOnGround); }
  void OnNothing() {}
  // Move requests are dropped while the ragdoll has the body. They are not summed either, so no
  // impulse from this time is waiting when the character stands up.
  void OnAttemptMove(Vector, float) {}
};

struct StateInitFreeFall : CP::Block<StateInitFreeFall> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_SEND(Self(), kSetCollisionGroup, physicssimulation::kGroupActiveCharPhysics);
    // Still reported as a ragdoll to the outside, though the capsule is already back in the active
    // group. Move requests stay ignored until a message leads to StateOnGround, or back to
    // StateRagdoll.
    Property(kPhysicsState) = kStateRagdoll;
    while (true) {
      SCRIPT_CALL(kDccUpdateFn, "StateInitFreeFall");
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnStateOnGround() { HANDLER_REPLACE_BLOCK(StateInitFreeFall, StateOnGround); }
  void OnStateRagdoll() { HANDLER_REPLACE_BLOCK(StateInitFreeFall, StateRagdoll); }
  void OnNothing() {}
  void OnAttemptMove(Vector, float) {}
};

void StateCharge::OnStateFreeFall() { HANDLER_REPLACE_BLOCK(StateCharge, StateOnGround); }

void StateCharge::Pass() {
  const EntityRef root = RootOf();
  Vector velocity(0, 0, 0);
  Ask(velocity, PropertyOf(root, kRootAnimationCtrl).Get(), kGetVelocity);
  if (Abandoned()) return;
  // Read once for all targets of this frame. HitTarget uses it to decide whether the hit also
  // pushes the opponent away.
  nanimspeed = velocity.Length();
  Vector heading(0, 0, 0);
  CallFor(heading, mathlib::kToDirection, PropertyOf(root, kRootFaceHeading).Get());
  if (Abandoned()) return;
  Property(kCharacterFaceHeading) = heading;
  vcharacterfaceheading = heading;
  // The reach is one unit beyond the capsule's width, so with a width of 0.6 opponents nearer than
  // 1.6 are hit.
  ncharacterragdolltriggerradius = PropertyOf(Self(), kWidthOf).Get() + 1.0f;
  idamagepose = kPoseHeavyMiddleStraight;
  for (i = 0; i < etargetlist.Size(); ++i) {
    etarget = static_cast<EntityRef>(etargetlist[i]);
    HitTarget();
    if (Abandoned()) return;
  }
}

// The same target is hit again every frame until its state is a stun lock.
void StateCharge::HitTarget() {
  const EntityRef root = RootOf();
  const EntityRef target = etarget.Get();
  if (!target.Get() || PropertyOf(target, kRootIsPlaceHolder).Get()) return;
  tisprimarytarget = target.Get() == PropertyOf(root, kRootAttackTarget).Get().Get();
  venemydirection = WorldPosOf(*this, target) - WorldPosOf(*this, root);
  // The direction is flattened but the distance is not: an opponent straight above counts as in
  // front, yet is hit only if the full distance is within reach.
  venemydirectionnormalized = SafeNormal(Vector(venemydirection.Get().x, 0.0f, venemydirection.Get().z));
  nenemydistance = venemydirection.Get().Length();
  // The character's own attack target is left out of these side hits.
  if (tisprimarytarget) return;
  bool lowViolence = false;
  CallFor(lowViolence, worldlib::kTestIsLowViolence);
  if (Abandoned()) return;
  // In the low-violence setting, opponents who are already lying down are not hit.
  if (lowViolence) {
    bool prone = false;
    Ask(prone, target, kIsProne);
    if (Abandoned() || prone) return;
  }
  if (!(nenemydistance < ncharacterragdolltriggerradius)) return;
  // Keeps the half circle in front. A zero direction, with both at the same spot, gives 0 and
  // passes.
  if (vcharacterfaceheading.Get().Dot(venemydirectionnormalized) < 0.0f) return;
  Vector local = venemydirectionnormalized.Get();
  Ask(local, Self(), kConvertDirectionFromWorldSpaceMessage, venemydirectionnormalized.Get());
  if (Abandoned()) return;
  vlocalheading = local;
  // Somebody more than about 11.5 degrees off the centre line gets a heavy hit, as does a big
  // opponent wherever he stands. The rest, met nearly head on, are knocked down. Half of the hits
  // of each kind go to the upper body and half to the middle.
  bool heavy = std::fabs(local.x) >= 0.2f;
  if (!heavy) {
    Ask(heavy, target, kIsBig);
    if (Abandoned()) return;
  }
  float roll = 0.0f;
  CallFor(roll, kRandNumberBuiltin);
  if (Abandoned()) return;
  if (heavy) {
    idamagepose = roll >= 0.5f ? kPoseHeavyUpperStraight : kPoseHeavyMiddleStraight;
  } else {
    idamagepose = roll >= 0.5f ? kPoseKnockdownUpperStraight : kPoseKnockdownMiddleStraight;
  }
  int32_t pose = idamagepose;
  CallFor(pose, projectanimationlib::kDirectionManipulateDamage, idamagepose.Get(), root, target);
  if (Abandoned()) return;
  idamagepose = pose;
  // An opponent who is stun-locked already is spared. This is what ends the hits that would
  // otherwise come in every frame.
  if (PropertyOf(CurAnimStateOf(*this, target), kStateStunLockOf).Get()) return;
  const EntityRef special = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterSpecialDef).Get();
  damstruct->eInflictor() = root;
  damstruct->iDamagePos() = idamagepose.Get();
  damstruct->nDamage() = PropertyOf(special, kBullSecondaryDamage).Get();
  damstruct->nStunDuration() = PropertyOf(special, kBullSecondaryStun).Get();
  damstruct->iUniqueAttackId() = PropertyOf(PropertyOf(root, kRootLogicOf).Get(), kLogicUniqueAttackId).Get();
  damstruct->tRageDamage() = false;
  damstruct->tIgnoreWeapon() = false;
  npushbacktime = 0.0f;
  vpushbackspeed = Vector(0, 0, 0);
  if (nanimspeed > 2.0f) {
    npushbacktime = 0.3f;
    Vector side = vlocalheading.Get();
    // Pushes the opponent out of the way and not along with the charge: the sideways part is
    // raised to a full 1 to the side he is on. A heading of (0.1, 0, 0.99) becomes (1, 0, 0.99),
    // about 45 degrees outwards, and at speed 4 for 0.3 seconds he is moved 1.2 units.
    side.x = side.x >= 0.0f ? 1.0f : -1.0f;
    vlocalheading = side;
    Vector world = side;
    Ask(world, Self(), kConvertDirectionToWorldSpace, side);
    if (Abandoned()) return;
    vpushbackspeed = SafeNormal(world) * 4.0f;
  }
  damstruct->nPushBackTime() = npushbacktime.Get();
  damstruct->vPushBackSpeed() = vpushbackspeed.Get();
  damstruct->vImpactWorldDir() = venemydirectionnormalized.Get();
  // The point of impact is 0.2 in front of the target and 0.3 above its capsule's centre. The
  // variable is seeded with the local offset in case the target does not answer.
  Vector front(0, 0, 0.2f);
  Ask(front, target, kConvertDirectionToWorldSpace, Vector(0, 0, 0.2f));
  if (Abandoned()) return;
  damstruct->vImpactWorldPos() =
      WorldPosOf(*this, PropertyOf(target, kRootCharacterPhysics).Get()) + Vector(0.0f, 0.3f, 0.0f) + front;
  // The target is told of the coming hit before the damage is given, with the same pose and
  // direction as in the damage data.
  Send(target, kHitSoon, root, idamagepose.Get(), venemydirectionnormalized.Get());
  if (Abandoned()) return;
  bool taken = false;
  Ask(taken, target, kGiveDamage, damstruct.Get());
}

// A rigid body gathers the request for DccUpdate; a controller is pressed
// to the ground with −100 and swept at once.
void StateCharge::OnAttemptMove(Vector vMoveVel, float nDeltaTime) {
  ngravityvel = kChargeGravityVel;
  bool rigid = false;
  // The ground state's feedback and stuck counting are left out here; a request is either summed
  // for the rigid body or swept at once.
  HANDLER_CALL_FOR(rigid, kDccAttemptMoveFn, vMoveVel, nDeltaTime);
  if (rigid) return;
  const EntityRef actor = PropertyOf(Self(), kActorProperty).Get();
  bool controller = false;
  HANDLER_ASK(controller, actor, kIsOfTypeMessage, "CharacterController");
  if (!controller) return;
  const Vector displacement = Vector(vMoveVel.x, vMoveVel.y + ngravityvel, vMoveVel.z) * nDeltaTime;
  HANDLER_SEND(actor, kControllerMove, displacement, PhysicsThreshold(WorldLibPhysicsSimulation()).Get(),
               Property(kSharpness).Get(), Property(kCollisionMask).Get(), 0, Property(kControllerMask).Get());
}
void StateGrapplingHook::OnStateFreeFall() { HANDLER_REPLACE_BLOCK(StateGrapplingHook, StateOnGround); }

void StateGrapplingHook::TeleportMode(bool on) {
  bool rigid = false;
  CallFor(rigid, kDccTeleportModeFn, on);
  if (Abandoned() || rigid) return;
  PropertyOf(PropertyOf(Self(), kActorProperty).Get(), kIsInTeleportModeOf) = on;
}

void StateGrapplingHook::OnExit() {
  // Leaving the state by any route clears the second interaction and gives the capsule back to the
  // physics, so the messages that end the hook need not do it themselves.
  RootSecondInteraction(RootOf()) = EntityRef();
  Property(kGrapplingHook) = false;
  TeleportMode(false);
}
void StateAbsoluteAnimation::OnStateRagdoll() { HANDLER_REPLACE_BLOCK(StateAbsoluteAnimation, StateRagdoll); }
void StateAbsoluteAnimation::OnGotoPhysNormalMode() {
  // Slave mode is left before the block is replaced. The master's CleanUp_eDccJoint sends this
  // message to its partner, and after it the partner's own moves count again.
  HANDLER_SEND(Ctrl(), kLeaveSlaveMode, RootOf());
  HANDLER_REPLACE_BLOCK(StateAbsoluteAnimation, StateOnGround);
}

void StateAbsoluteAnimation::Start() {
  eanimblendsrc = eTheAnimBlendSrc.Get();
  nanimduration = Duration(*this, eanimblendsrc);
  KeepWorldData();
  nmyblendtime = nBlendInTime.Get();
  // The inverse is kept so that the share of the blend still left is one multiplication. A blend
  // time of 0 gives 0 here, and the remaining time is then used up from the start, so the factor
  // is not needed.
  noneoverblendtime = nBlendInTime > 0.0f ? 1.0f / nBlendInTime : 0.0f;
  const EntityRef visual = Visual();
  // The blend starts from the visual and not from the capsule, because the visual is what is seen
  // and may stand apart from the capsule at this moment.
  vinitialworldpos = WorldPosOf(*this, visual);
  Property(kTargetWorldPos) = vinitialworldpos.Get();
  qinitialworldorient = WorldOrientOf(*this, visual);
  Property(kTargetWorldOrient) = qinitialworldorient.Get();
  igamepivotindex = GamePivotIndexOf(*this, eanimblendsrc);
  // Minus the track's first position. Offset and track then cancel out at time 0, and the
  // animation begins exactly on the start node even if its track does not begin at zero.
  vstartposoffset = -TrackPos(*this, eanimblendsrc, igamepivotindex, 0.0f);
}

// Both frame nodes at the world data (properties 4 to 7).
void StateAbsoluteAnimation::PlaceNodes() {
  Send(eworldstartnode.Get(), kSetWorldPosAndOrient, Property(kWorldStartPos).Get(), Property(kWorldStartOrient).Get());
  if (Abandoned()) return;
  Send(eworldendnode.Get(), kSetWorldPosAndOrient, Property(kWorldEndPos).Get(), Property(kWorldEndOrient).Get());
}

void StateAbsoluteAnimation::KeepWorldData() {
  // The reference for OnUpdateWorldData. It must be renewed whenever the nodes have been brought
  // in line with the properties, or the next update would take the module's own change for one
  // from outside.
  vorgworldstartpos = Property(kWorldStartPos).Get();
  vorgworldendpos = Property(kWorldEndPos).Get();
  qorgworldstartorient = Property(kWorldStartOrient).Get();
  qorgworldendorient = Property(kWorldEndOrient).Get();
}

// The visual blends out from where it stands over one second; the frame
// nodes live exactly as long as the state.
void StateAbsoluteAnimation::OnExit() {
  const EntityRef visual = Visual();
  // The capsule jumps to the rule of the next state, but the visual keeps its distance from it for
  // the moment and lets it fade over one second, so no jump is seen.
  PropertyOf(visual, charactervisual::kCharacterVisualOffset) = WorldPosOf(*this, visual) - WorldPosOf(*this, EntityRef(Self()));
  PropertyOf(visual, charactervisual::kCharacterVisualOffsetBlendTime) = 1.0f;
  PropertyOf(visual, charactervisual::kCharacterVisualOffsetBlendTimer) = 0.0f;
  Property(kInteractEntity) = EntityRef();
  const EntityRef start = eworldstartnode.Get();
  const EntityRef end = eworldendnode.Get();
  // The cells are emptied before the nodes are deleted, so that nothing called by the deletion
  // finds a reference to a node on its way out. The checks allow for a state that ends before both
  // nodes were made.
  eworldstartnode = EntityRef();
  eworldendnode = EntityRef();
  if (start.Get()) Call(kDeleteNodeBuiltin, start);
  if (end.Get()) Call(kDeleteNodeBuiltin, end);
}

void StateAbsoluteAnimation::OnAttemptMove(Vector vMoveVel, float nDeltaTime) {
  bool slave = false;
  HANDLER_ASK(slave, Ctrl(), kIsInSlaveMode);
  // A slave is placed by the master's joint, so here a request is only gathered for DccUpdate and
  // the animation does not place the capsule. Without slave mode the animation alone decides, and
  // the requested velocity is not used.
  if (slave) {
    bool rigid = false;
    HANDLER_CALL_FOR(rigid, kDccAttemptMoveFn, vMoveVel, nDeltaTime);
    return;
  }
  HANDLER_SEND(Self(), kAbsoluteUpdate, nDeltaTime, true);
}

void StateAbsoluteAnimation::OnAbsoluteUpdate(float nDeltaTime, bool tDoPosition) {
  // Changes others made to the start or end are taken in first, so that the target below is worked
  // out in the new frame. This happens in teleport mode only.
  if (Property(kAbsTeleport)) HANDLER_SEND(Self(), kUpdateWorldData);
  const EntityRef src = eanimblendsrc.Get();
  const float p = PropertyOf(src, kPlayPosProperty).Get();
  // The play position is a fraction of the duration. The time of this update is added, unless the
  // state forbids prediction, so that the capsule is placed where the animation will be at the end
  // of the frame.
  npos = nanimduration * p;
  estate = CurAnimStateOf(*this, RootOf());
  vextraoffset = Vector(0, 0, 0);
  if (!PropertyOf(estate.Get(), kNoPosPredictionOf).Get()) {
    npos += nDeltaTime;
    // Past the end a looping animation wraps, and one cycle's travel is added for this sample
    // alone: with a duration of 2.0 and a time of 2.02 the track is read at 0.02 plus the whole
    // way of a cycle. OnAbsoluteLoop later makes that lasting. Without looping the time stops at
    // the end.
    if (npos > nanimduration) {
      if (PropertyOf(estate.Get(), kIsLoopingOf).Get()) {
        vextraoffset = TrackPos(*this, src, igamepivotindex, nanimduration) - TrackPos(*this, src, igamepivotindex, 0.0f);
        npos -= nanimduration;
      } else {
        npos = nanimduration.Get();
      }
    }
  }
  vanimtrackpos3 = vextraoffset.Get() + TrackPos(*this, src, igamepivotindex, npos);
  qanimtrackorient = TrackOrient(*this, src, igamepivotindex, nanimduration * p);
  if (Abandoned()) return;
  // The animation places the capsule when neither collision tests nor gravity were asked for on
  // entry. With either of them, no target is set here and just the distance below is updated.
  if (!tCheckVolumeCol && !tApplyGravity) {
    const EntityRef start = eworldstartnode.Get();
    // The track and its offset are in the start node's space. Turning the sum by that node and
    // adding its position gives the world target, so moving the node moves the whole animation.
    Vector target = WorldPosOf(*this, start) + DirectionToWorld(*this, start, vstartposoffset.Get() + vanimtrackpos3.Get());
    Quat orient = qanimtrackorient.Get() * WorldOrientOf(*this, start);
    if (Property(kAbsTeleport)) {
      nmyblendtime -= std::max(0.0f, std::min(kMaxBlendStep, nDeltaTime));
      if (nmyblendtime > 0.0f) {
        // The share of the pose at entry that remains. With a blend-in of 0.3 and 0.15 left it is
        // 0.5, so the target lies halfway between the old pose and the track. The track goes on
        // meanwhile, so the blend ends on a moving goal.
        nfraction = nmyblendtime * noneoverblendtime;
        target = target * (1.0f - nfraction) + vinitialworldpos.Get() * nfraction;
        orient = Quat::Slerp(orient, qinitialworldorient, nfraction);
      }
    }
    Property(kTargetWorldPos) = target;
    Property(kTargetWorldOrient) = orient;
    // With tDoPosition false the target is still stored above. That is how HoldPartner gets it
    // without the capsule being moved.
    if (tDoPosition) HANDLER_CALL(kForceSetWorldPosOrientFn, target, orient);
  }
  const Vector here = WorldPosOf(*this, EntityRef(Self()));
  const Vector end = Property(kAbsEndPos).Get();
  const int32_t id = PropertyOf(estate.Get(), kStateIdOf).Get();
  // On the drain and the ladder going down, the height left under the foot is what counts, and a
  // sideways distance must not delay the end of the climb. The other states get the full distance
  // from the capsule's centre.
  if (id == kStateClimbDrainDown || id == kStateClimbLadderDown) {
    ndistancetoendpos = std::fabs(here.y - 0.5f * PropertyOf(Self(), kHeightOf).Get() - end.y);
  } else {
    ndistancetoendpos = (here - end).Length();
  }
  HANDLER_CALL(animationlib::kSetAnimationValue, Ctrl(), kValueDistanceToEndPos, ndistancetoendpos.Get());
}

// Keeps the frame nodes in step with world data others wrote: a moved start
// carries the end along the track, a moved end the start.
void StateAbsoluteAnimation::OnUpdateWorldData() {
  const bool startChanged = Property(kWorldStartPos).Get() != vorgworldstartpos.Get() ||
                            Property(kWorldStartOrient).Get() != qorgworldstartorient.Get();
  const bool endChanged = Property(kWorldEndPos).Get() != vorgworldendpos.Get() ||
                          Property(kWorldEndOrient).Get() != qorgworldendorient.Get();
  // The usual case, since this is sent on every update in teleport mode: nothing was written from
  // outside and the nodes stay.
  if (!startChanged && !endChanged) return;
  const EntityRef src = eanimblendsrc.Get();
  const Vector d = TrackPos(*this, src, igamepivotindex, nanimduration) - TrackPos(*this, src, igamepivotindex, 0.0f);
  const Quat last = TrackOrient(*this, src, igamepivotindex, nanimduration);
  const EntityRef start = eworldstartnode.Get();
  const EntityRef end = eworldendnode.Get();
  // If both ends were changed the start wins and the end is worked out anew. The node is moved
  // before it is used to turn the track's travel, as the turn needs its new orientation.
  if (startChanged) {
    HANDLER_SEND(start, kSetWorldPosAndOrient, Property(kWorldStartPos).Get(), Property(kWorldStartOrient).Get());
    Property(kWorldEndPos) = Property(kWorldStartPos).Get() + DirectionToWorld(*this, start, d);
    Property(kWorldEndOrient) = last * WorldOrientOf(*this, start);
    HANDLER_SEND(end, kSetWorldPosAndOrient, Property(kWorldEndPos).Get(), Property(kWorldEndOrient).Get());
  } else {
    HANDLER_SEND(end, kSetWorldPosAndOrient, Property(kWorldEndPos).Get(), Property(kWorldEndOrient).Get());
    Property(kWorldStartPos) = Property(kWorldEndPos).Get() - DirectionToWorld(*this, end, d);
    // The reverse of the rule for the end orientation: the end is the track's last rotation
    // followed by the start's, so taking the last rotation back from the end leaves the start's.
    Property(kWorldStartOrient) = last.GetConjugate() * WorldOrientOf(*this, end);
    HANDLER_SEND(start, kSetWorldPosAndOrient, Property(kWorldStartPos).Get(), Property(kWorldStartOrient).Get());
  }
  KeepWorldData();
}

// A new blend source while the mode goes on; the entry's blend-in goes on.
void StateAbsoluteAnimation::OnGotoAnimationMode(bool, bool, EntityRef eMyAnimBlendSrc, float, bool tDoTeleport) {
  Property(kAbsTeleport) = tDoTeleport;
  const EntityRef start = eworldstartnode.Get();
  if (!tDoTeleport) {
    // Without teleport the capsule must not jump: the offset is chosen so that the new track
    // begins where the capsule is now. The start node stays, so the offset is expressed in its
    // space.
    vcurrentpos = WorldPosOf(*this, EntityRef(Self()));
    vhandlepos = TrackPos(*this, eMyAnimBlendSrc, igamepivotindex, 0.0f);
    vcurrentpos = vcurrentpos.Get() - DirectionToWorld(*this, start, vhandlepos.Get());
    Vector local = vcurrentpos.Get() - Property(kWorldStartPos).Get();
    HANDLER_ASK(local, start, kConvertDirectionFromWorldSpaceMessage, vcurrentpos.Get() - Property(kWorldStartPos).Get());
    vstartposoffset = local;
  } else {
    vstartposoffset = Vector(0, 0, 0);
    vstartoffset = Vector(0, 0, 0);
    iinteractbone = InteractIndexOf(*this, eMyAnimBlendSrc);
    if (iinteractbone >= 0) {
      vstartoffset = Rot(TrackOrient(*this, eMyAnimBlendSrc, iinteractbone, 0.0f),
                         TrackPos(*this, eMyAnimBlendSrc, iinteractbone, 0.0f));
    }
    // With teleport the frame itself moves to the interaction point, by the same rule as on entry,
    // and the nodes follow at once.
    Property(kWorldStartPos) = Property(kAbsInteractPos).Get() - Rot(Property(kAbsInteractOrient).Get(), vstartoffset.Get());
    Property(kWorldStartOrient) = Property(kAbsInteractOrient).Get();
    HANDLER_DO(PlaceNodes());
    vstartposoffset = -TrackPos(*this, eanimblendsrc.Get(), igamepivotindex, 0.0f);
  }
  if (Abandoned()) return;
  eanimblendsrc = eMyAnimBlendSrc;
  // An empty source is accepted, but the duration and the pivot index of the last one are kept.
  if (eMyAnimBlendSrc.Get()) {
    nanimduration = Duration(*this, eMyAnimBlendSrc);
    igamepivotindex = GamePivotIndexOf(*this, eMyAnimBlendSrc);
  }
  if (PropertyOf(CurAnimStateOf(*this, RootOf()), kAnimStateSpecialHandling).Get() == kSpecialFitToEndPosY) FitToEndHeight();
}

// The remaining climb is brought within 5 % of a whole number of units; a
// start at or above the end takes the end's height. The next update moves
// the nodes (the start changed and the mode now teleports).
void StateAbsoluteAnimation::FitToEndHeight() {
  Property(kAbsTeleport) = true;
  const float endY = Property(kAbsEndPos).Get().y;
  tup = Property(kWorldStartPos).Get().y < endY;
  Vector start = Property(kWorldStartPos).Get();
  // Not below the end: the offset is worked into the start and the height is simply set to that of
  // the end.
  if (!tup) {
    start += DirectionToWorld(*this, eworldstartnode.Get(), vstartposoffset.Get());
    start.y = endY;
  } else {
    // The climb still to go, in units. With 4.3 to go the start is raised by 0.285, which leaves
    // 4.015; with 4.8 it is lowered by 0.19, which leaves 4.99. The nearer whole number is taken,
    // and 0.95 leaves a twentieth of the difference standing.
    nnum = endY - (vstartposoffset.Get().y + start.y);
    nrest = nnum - std::floor(nnum.Get());
    nrest = nrest <= 0.5f ? -nrest : 1.0f - nrest;
    nrest *= 0.95f;
    start += DirectionToWorld(*this, eworldstartnode.Get(), vstartposoffset.Get());
    start.y -= nrest;
  }
  Property(kWorldStartPos) = start;
  // The offset is now part of the start position, so it has to go to zero or it would be counted
  // twice.
  vstartposoffset = Vector(0, 0, 0);
}

// The animation goes on from where the visual stands, one frame ahead.
void StateAbsoluteAnimation::OnSetWorldStartPosFromNext() {
  const EntityRef src = eanimblendsrc.Get();
  const EntityRef visual = Visual();
  const float t = nanimduration * PropertyOf(src, kPlayPosProperty).Get() + BuiltinValueOf(kTimePassedValue);
  vanimtrackpos = TrackPos(*this, src, igamepivotindex, t);
  vanimtrackstartpos = TrackPos(*this, src, igamepivotindex, 0.0f);
  // Placed so that the track, read one frame ahead, falls on the visual: the way from the track's
  // start to that moment is taken off, turned into the world. The first bracket keeps a shift that
  // somebody wrote into the start since the last copy.
  Property(kWorldStartPos) = (Property(kWorldStartPos).Get() - vorgworldstartpos.Get()) + WorldPosOf(*this, visual) +
                             Rot(Property(kWorldStartOrient).Get(), vanimtrackstartpos.Get() - vanimtrackpos.Get());
  const Vector d = TrackPos(*this, src, igamepivotindex, nanimduration) - vanimtrackstartpos.Get();
  Property(kWorldEndPos) = Property(kWorldStartPos).Get() + DirectionToWorld(*this, visual, d);
  Property(kWorldEndOrient) = TrackOrient(*this, src, igamepivotindex, nanimduration) * WorldOrientOf(*this, visual);
  vstartposoffset = -vanimtrackstartpos.Get();
  // The changes are this handler's own, so the reference copy is renewed with them; the next
  // update then finds nothing to react to.
  KeepWorldData();
  HANDLER_DO(PlaceNodes());
}

// The frame starts again where the visual stands, measured on track 0.
void StateAbsoluteAnimation::OnResetWorldStartPos() {
  const EntityRef src = eanimblendsrc.Get();
  const EntityRef visual = Visual();
  // The orientation is taken from the visual here, unlike in OnSetWorldStartPosFromNext, which
  // keeps the stored one. The way back along the track can therefore be converted through the
  // visual as a point, which brings its position in as well.
  Property(kWorldStartOrient) = WorldOrientOf(*this, visual);
  const float t = nanimduration * PropertyOf(src, kPlayPosProperty).Get() + BuiltinValueOf(kTimePassedValue);
  vanimtrackpos2 = TrackPos(*this, src, 0, t);
  vanimtrackstartpos2 = TrackPos(*this, src, 0, 0.0f);
  Vector start = vanimtrackstartpos2.Get() - vanimtrackpos2.Get();
  HANDLER_ASK(start, visual, kConvertToWorldSpace, vanimtrackstartpos2.Get() - vanimtrackpos2.Get());
  Property(kWorldStartPos) = start;
  const Vector d = TrackPos(*this, src, igamepivotindex, nanimduration) - TrackPos(*this, src, igamepivotindex, 0.0f);
  Property(kWorldEndPos) = start + DirectionToWorld(*this, visual, d);
  Property(kWorldEndOrient) = TrackOrient(*this, src, igamepivotindex, nanimduration) * WorldOrientOf(*this, visual);
  vstartposoffset = -vanimtrackstartpos2.Get();
  KeepWorldData();
  HANDLER_DO(PlaceNodes());
}

const ScriptLocalDecl kDccJointLocals[] = {{"collinfolist", "list(entity)"}};
// Names and types of the function's variables, handed over when it is registered. The C++ body
// keeps its values in variables of its own, so a change there does not need the list and a change
// here does not alter the calculation.
const ScriptLocalDecl kDccUpdateLocals[] = {
    {"vlinvel", "vector"},     {"hit", "PhysicsCastHitInfo"}, {"tapply", "truth"},     {"vnormal", "vector"},
    {"i", "integer"},          {"tdobreak", "truth"},         {"vvelocity", "vector"}, {"vright", "vector"},
    {"vin", "vector"},         {"qground", "quaternion"},     {"vmomentum", "vector"}, {"vwantedmomentum", "vector"},
    {"vdeltamomentum", "vector"}};
const ScriptLocalDecl kCleanUpLocals[] = {{"vragdollvelocity", "vector"}};

}  // namespace characterphysics

Script* RegisterCharacterPhysicsScript(int moduleIndex) {
  using namespace characterphysics;
  using OG = StateOnGround;
  using AA = StateAbsoluteAnimation;
  const int kPrivate = kAccessPrivate;
  // The table's order counts: the root block comes first, and a state's handlers follow its
  // StateBlock entry, which is how they belong to that state. The same message may appear under
  // several blocks, as kAttemptMove does, and then means something different in each. A new entry
  // has to go under the right block.
  return RegisterScriptModule<CharacterPhysics>(
      ScriptModuleHeader("CharacterPhysics", moduleIndex).Base("CollisionCapsuleNode"),
      {
          RootBlock<Root>(),                                                            // 0
          On<&Root::OnFalse>(kIsUseAllowed),                                            // 1
          On<&Root::OnFalse>(kIsHeadctrlAllowed),                                       // 2
          Function(kDccTestFn, kPrivate),                                                         // 3
          Function(kDccAttemptMoveFn, kPrivate),                                                  // 4
          Function(kDccTeleportModeFn, kPrivate),                                                 // 5
          Function(kDccSetWorldposAndOrientFn, kPrivate),                                         // 6
          On<&Root::OnDualEnd>(kDualEnd),                                               // 7
          On<&Root::OnDebugVisualizeDcc>(kDebugVisualizeDcc),                                     // 8
          On<&Root::OnBreakJoint>(kBreakJoint),                                         // 9
          On<&Root::OnJustTeleported>(kJustTeleported),                                 // 10
          Function(kDccJointFn, kDccJointLocals, kPrivate),                                       // 11
          On<&Root::OnNothing>(kRegisterGroundCollisionCheck),                          // 12
          Function(kDccUpdateFn, kDccUpdateLocals, kPrivate),                                     // 13
          Function(kCleanUpDccJointFn, kCleanUpLocals, kPrivate),                                 // 14
          On<&Root::OnTeleport>(kTeleport),                                             // 15
          On<&Root::OnGetLinearVelocity>(kGetLinearVelocity),                           // 16
          On<&Root::OnIsOnSlope>(kIsOnSlope),                                           // 17
          On<&Root::OnFalse>(kIsAbsoluteMode),                                          // 18
          On<&Root::OnGetInterpolatedWorldposition>(kGetInterpolatedWorldposition),     // 19
          On<&Root::OnDetectWall>(kDetectWall),                                         // 20
          On<&Root::OnIsWallColliding>(kIsWallColliding),                               // 21
          On<&Root::OnGetWallAngle>(kGetWallAngle),                                     // 22
          On<&Root::OnGotoAnimationMode>(kGotoAnimationMode),                           // 23
          On<&Root::OnGotoGrapplingHook>(kGotoGrapplingHook),                           // 24
          On<&Root::OnResetCollision>(kResetCollision),                                 // 25
          On<&Root::OnNoneEntity>(kGetBlendSource),                                     // 26
          On<&Root::OnSetCollisionGroup>(kSetCollisionGroup),                           // 27
          On<&Root::OnGetSafeCollisionGroup>(kGetSafeCollisionGroup),                   // 28
          On<&Root::OnSetSafeCollisionGroup>(kSetSafeCollisionGroup),                   // 29
          On<&Root::OnGetPrevCollisionGroup>(kGetPrevCollisionGroup),                   // 30
          StateBlock<OG>("StateOnGround", kPrivate),                                              // 31
          On<&OG::OnStateRagdoll>(kStateRagdollMsg),                                    // 32
          On<&OG::OnStateCharge>(kStateChargeMsg),                                      // 33
          On<&OG::OnAllowed>(kIsHeadctrlAllowed),                                       // 34
          On<&OG::OnAllowed>(kIsUseAllowed),                                            // 35
          On<&OG::OnNothing>(kTestCollision),                                           // 36
          On<&OG::OnAttemptMove>(kAttemptMove),                                         // 37
          StateBlock<StateCharge>("StateCharge", kPrivate),                                       // 38
          On<&StateCharge::OnStateFreeFall>(kStateFreeFallMsg),                         // 39
          On<&StateCharge::OnAttemptMove>(kAttemptMove),                                // 40
          StateBlock<StateGrapplingHook>("StateGrapplingHook", kPrivate),                         // 41
          On<&StateGrapplingHook::OnStateFreeFall>(kStateFreeFallMsg),                  // 42
          On<&StateGrapplingHook::OnRetract>(kGotoGrapplingHook),                       // 43
          StateBlock<AA>("StateAbsoluteAnimation", kPrivate),                                     // 44
          On<&AA::OnMyBlendTime>(kGetMyBlendTime),                                      // 45
          On<&AA::OnSetWorldStartPosFromNext>(kSetWorldStartPosFromNextPosAndOrient),   // 46
          On<&AA::OnResetWorldStartPos>(kResetWorldStartPos),                           // 47
          On<&AA::OnGotoAnimationMode>(kGotoAnimationModeInState),                      // 48
          On<&AA::OnSlaveStopped>(kSlaveStopped),                                       // 49
          On<&AA::OnTrue>(kIsAbsoluteMode),                                             // 50
          On<&AA::OnOrient>(kGetWorldOrient),                                           // 51
          On<&AA::OnStateRagdoll>(kStateRagdollMsg),                                    // 52
          On<&AA::OnGotoPhysNormalMode>(kGotoPhysNormalMode),                           // 53
          On<&AA::OnAbsoluteLoop>(kAbsoluteLoop),                                       // 54
          On<&AA::OnBlendSource>(kGetBlendSource),                                      // 55
          On<&AA::OnUpdateWorldData>(kUpdateWorldData),                                 // 56
          On<&AA::OnAttemptMove>(kAttemptMove),                                         // 57
          On<&AA::OnAbsoluteUpdate>(kAbsoluteUpdate),                                   // 58
          StateBlock<StateRagdoll>("StateRagdoll", kPrivate),                                     // 59
          On<&StateRagdoll::OnInitStateFreeFall>(kInitStateFreeFallMsg),               // 60
          On<&StateRagdoll::OnStateOnGround>(kStateOnGroundMsg),                        // 61
          On<&StateRagdoll::OnStateOnGround>(kStateFreeFallMsg),                        // 62
          On<&StateRagdoll::OnNothing>(kTestCollision),                                 // 63
          On<&StateRagdoll::OnAttemptMove>(kAttemptMove),                               // 64
          StateBlock<StateInitFreeFall>("StateInitFreeFall", kPrivate),                           // 65
          On<&StateInitFreeFall::OnStateOnGround>(kStateFreeFallMsg),                   // 66
          On<&StateInitFreeFall::OnStateOnGround>(kStateOnGroundMsg),                   // 67
          On<&StateInitFreeFall::OnStateRagdoll>(kStateRagdollMsg),                     // 68
          On<&StateInitFreeFall::OnNothing>(kTestCollision),                            // 69
          On<&StateInitFreeFall::OnAttemptMove>(kAttemptMove),                          // 70
          Function(kForceSetWorldPosOrientFn, kPrivate),                                          // 71
          On<&Root::OnCollisionResponse>(kCollisionResponse),                           // 72
          Function(kFeedBackFn, kPrivate),                                                        // 73
          Function(kRagdollFeedBackFn, kPrivate),                                                 // 74
          Function(kDynamicObjectFeedBackFn, kPrivate),                                           // 75
          On<&Root::OnCollisionContactAdded>(kCollisionContactAdded),                   // 76
          On<&Root::OnNothingWith>(kCollisionContactRemoved),                           // 77
          On<&Root::OnPlaceholdingOut>(kPlaceholdingOut),                               // 78
          On<&Root::OnActivateCollision>(kActivateCollision),                           // 79
          On<&Root::OnDeactivateCollision>(kDeactivateCollision),                       // 80
      });
}
