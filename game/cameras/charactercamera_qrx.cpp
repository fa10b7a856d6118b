// CharacterCamera: properties, the mode loop and its messages, the input and
// look-at functions, the collision checks, the combat state's camera (turn
// prediction, character avoidance, distance band and collision, on the
// physics frame time) and the exploration state's follow camera.
#include "game/cameras/charactercamera_qrx.h"
#include "game/devtools/sessionloglib_qrx.h"

#include <cmath>
#include <cstring>

#include "game/cameras/cameracharactertransition_qrx.h"
#include "game/cameras/cameractrl_qrx.h"
#include "game/cameras/cameralib_qrx.h"
#include "game/cameras/cameramodifierbase_qrx.h"
#include "game/cameras/charactercameraai_qrx.h"
#include "game/cameras/charactercameradef_qrx.h"
#include "game/cameras/charactercamerastatemanager_qrx.h"
#include "game/cameras/playercameractrldef_qrx.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/characters/charactergroup_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/waypointcontroller_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "kernel/scenegraph/bodyservices.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace charactercamera {

using P = M::Property<float>;

// 0-3 are CameraBase's.
const M::Property<EntityRef> kCamera{"m_eCamera:entity", nullptr, nullptr, 3};  // 4
// The exploration state reads its tuning numbers from this entity. It looks at the entity's script
// name first, because a PlayerCameraCtrlDef is read by position (see DefAt and DefPitch).
const M::Property<EntityRef> kDef{"_eDef:entity", nullptr, "control=entityref|caption=Camera ctrl def", 3};
const M::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 3};
// Kept from frame to frame in stick units: HandleSpeed takes it in and hands back the next value,
// and the definition's maximum speed is multiplied in only when the yaw is turned. With a mouse it
// holds the mouse's x speed instead.
const P kCurrentHeadingSpeed{"_nCurrentHeadingSpeed:number", nullptr, nullptr, 3};
const P kCurrentPitchSpeed{"_nCurrentPitchSpeed:number", nullptr, nullptr, 3};
const M::Property<EntityRef> kStateManager{"_eStateManager:entity", nullptr, nullptr, 3};  // 9
const P kInvertedFactorVertical{"m_nInvertedFactorVertical:number", nullptr, nullptr, 3};
const P kInvertedFactorHorizontal{"m_nInvertedFactorHorizontal:number", nullptr, nullptr, 3};
// Written by each sphere sweep and each CastRayHitStruct that accepts a hit, but not by CastRay. A
// miss leaves the old normal in place, so the combat manipulator may be sent one from an earlier
// frame.
const M::Property<Vector> kLastHitNormal{"_vLastHitNormal:vector", nullptr, nullptr, 3};
// The exploration camera's present distance from its look-at point. The look-at point's offsets
// and the collision checks all depend on it, so whatever was computed from it is stale once it
// changes. A nearer wanted distance or a collision shortens it at once; the catch-up or a new aim
// lengthens it.
const P kActualDistance{"_nActualDistance:number", nullptr, nullptr, 3};  // 13
// The present frame's share in the running average of the frame time: at 0.05 the new average is 5
// % of this frame plus 95 % of the old average.
const P kTimeAverageFactor{"m_nTimeAverageFactor:number", "0.050000", "control=slider|min=0.0|max=1.0", 3};
// The wanted mode. kActiveStateMode holds the running one, and a difference between the two makes
// the running state end at its next update, so writing here is all it takes to switch.
const M::Property<int32_t> kCameraMode{"m_iCameraMode:integer", "1", nullptr, 3};  // 15
// ModeEntry copies this into both mode entries, like the other settings it lists, and the combat
// state works on the copies. A change made here shows only after InitializeCameraProperties has
// run again.
const P kWantedHeight{"_nWantedHeight:number", "2.500000",
                      "control=slider|min=0.0|max=5.0|caption=Wanted Height|category=Combat Cam Settings|subcategory=Position and Fov", 3};
const P kMaxHeight{"_nMaxHeight:number", "3.000000",
                   "control=slider|min=0.0|max=5.0|caption=Max Height|category=Combat Cam Settings|subcategory=Position and Fov", 3};
const P kWantedLookatHeight{"_nWantedLookatHeight:number", "1.200000",
                            "control=slider|min=0.0|max=3.0|caption=Lookat Height |category=Combat Cam Settings|subcategory=Position and Fov", 3};
// The camera's least height over the character's reference point; TiltAndHeightLimits uses the
// larger of this and the lift from character avoidance.
const P kMinimumFloorLift{"_nMinimumFloorLift:number", "0.500000",
                          "control=slider|min=-2.0|max=2.0|caption=Min Floor Height|category=Combat Cam Settings|subcategory=Position and Fov", 3};
const P kDefaultFov{"_nDefaultFov:number", "55.000000",
                    "control=slider|min=20.0|max=90.0|caption=FOV (vertical)|category=Combat Cam Settings|subcategory=Position and Fov", 3};
const P kMaxDist{"_nMaxDist:number", "4.500000",
                 "control=slider|min=1.0|max=10.0|caption=max. distance|category=Combat Cam Settings|subcategory=Position and Fov", 3};
const P kMinDist{"_nMinDist:number", "3.000000",
                 "control=slider|min=0.5|max=10.0|caption=min. distance|category=Combat Cam Settings|subcategory=Position and Fov", 3};
// The least distance a collision can ask for. What an obstacle would take beyond it is answered by
// pushing the character away, in SlideAndDiminish.
const P kCollisionMinDist{"_nCollisionMinDist:number", "0.800000",
                          "control=slider|min=0.5|max=2.0|caption=min. dist. (collision)|category=Combat Cam Settings|subcategory=Position and Fov", 3};
const P kLookatSluggishFactor{"_nLookatSluggishFactor:number", "6.000000",
                              "control=slider|min=1.0|max=30.0|caption=Rotate factor|category=Combat Cam Settings|subcategory=Camera Sluggishness", 3};
const P kCatchUpSluggishFactor{"_nCatchUpSluggishFactor:number", "8.000000",
                               "control=slider|min=1.0|max=30.0|caption=chase target factor|category=Combat Cam Settings|subcategory=Camera Sluggishness", 3};
const P kGetAwaySluggishFactor{"_nGetAwaySluggishFactor:number", "20.000000",
                               "control=slider|min=1.0|max=30.0|caption=flee target factor|category=Combat Cam Settings|subcategory=Camera Sluggishness", 3};
const P kCollisionClipInFactor{"_nCollisionClipInFactor:number", "8.000000",
                               "control=slider|min=1.0|max=30.0|caption=collision factor|category=Combat Cam Settings|subcategory=Camera Sluggishness", 3};
const P kBlendToMinDistFactor{"_nBlendToMinDistFactor:number", "20.000000",
                              "control=slider|min=1.0|max=30.0|caption=to-min-dist factor|category=Combat Cam Settings|subcategory=Camera Sluggishness", 3};
// A speed in metres per second, unlike the factor above, which is a share per second. At the
// defaults the minimum distance needs 2.2 s to grow from 0.8 back to 3.0.
const P kBlendFromMinDistFactor{"_nBlendFromMinDistFactor:number", "1.000000",
                                "control=slider|min=1.0|max=30.0|caption=from-min-dist factor|category=Combat Cam Settings|subcategory=Camera Sluggishness", 3};
// The default lies below its slider's minimum and applies unchanged.
const P kFovBlendInTime{"_nFovBlendInTime:number", "0.650000",
                        "control=slider|min=1.0|max=5.0|caption=FOV blend in time|category=Combat Cam Settings|subcategory=Camera Sluggishness", 3};
const P kFovBlendOutTime{"_nFovBlendOutTime:number", "2.200000",
                         "control=slider|min=1.0|max=5.0|caption=FOV blend out time|category=Combat Cam Settings|subcategory=Camera Sluggishness", 3};
const P kPredictingTurnMaxRate{"_nPredictingTurnMaxRate:number", "0.750000",
                               "control=slider|min=0.0|max=2.0|caption=Cornering max rate|category=Combat Cam Settings|subcategory=Camera Sluggishness", 3};
const P kPredictingTurnModification{"_nPredictingTurnModification:number", "1.200000",
                                    "control=slider|min=0.0|max=2.0|caption=Cornering magic factor|category=Combat Cam Settings|subcategory=Camera Sluggishness", 3};
const P kRotateSpeed{"_nRotateSpeed:number", "3.000000",
                     "control=slider|min=0.0|max=5.0|caption=Rotate Speed (rad/sec)|category=Combat Cam Settings|subcategory=Input Sluggishness", 3};
const P kTiltSpeed{"_nTiltSpeed:number", "5.000000",
                   "control=slider|min=0.0|max=10.0|caption=Tilt Speed (m/sec)|category=Combat Cam Settings|subcategory=Input Sluggishness", 3};
const P kRotateAccelSluggishFactor{"_nRotateAccelSluggishFactor:number", "4.000000",
                                   "control=slider|min=0.0|max=20.0|caption=Rotate Accel factor|category=Combat Cam Settings|subcategory=Input Sluggishness", 3};
const P kRotateDecelSluggishFactor{"_nRotateDecelSluggishFactor:number", "10.000000",
                                   "control=slider|min=0.0|max=20.0|caption=Rotate Decel factor|category=Combat Cam Settings|subcategory=Input Sluggishness", 3};
const P kTiltAccelSluggishFactor{"_nTiltAccelSluggishFactor:number", "5.000000",
                                 "control=slider|min=0.0|max=20.0|caption=Tilt Accel factor|category=Combat Cam Settings|subcategory=Input Sluggishness", 3};
const P kTiltDecelSluggishFactor{"_nTiltDecelSluggishFactor:number", "10.000000",
                                 "control=slider|min=0.0|max=20.0|caption=Tilt Decel factor|category=Combat Cam Settings|subcategory=Input Sluggishness", 3};
const M::Property<bool> kAvoidCharacterTilt{"_tAvoidCharacterTilt:truth", "true",
                                            "control=truth|caption=Avoid Character Tilt|category=Combat Cam Settings|subcategory=Avoid Characters", 3};
const M::Property<bool> kAvoidCharacterTiltDebug{
    "_tAvoidCharacterTiltDebug:truth", "false",
    "control=truth|caption=Debug Avoid Character Tilt|category=Combat Cam Settings|subcategory=Avoid Characters", 3};
const P kAvoidCharacterScanLength{"_nAvoidCharacterScanLength:number", "0.600000",
                                  "control=slider|min=0.1|max=1.0|caption=Scan Length|category=Combat Cam Settings|subcategory=Avoid Characters", 3};
const P kAvoidCharacterScanWidth{"_nAvoidCharacterScanWidth:number", "0.650000",
                                 "control=slider|min=0.1|max=1.0|caption=Scan Width|category=Combat Cam Settings|subcategory=Avoid Characters", 3};
// The default lies above its slider's maximum and applies unchanged.
const P kAvoidCharacterFloorLiftScale{"_nAvoidCharacterFloorLiftScale:number", "2.500000",
                                      "control=slider|min=0.1|max=1.0|caption=Tilt Scale|category=Combat Cam Settings|subcategory=Avoid Characters", 3};
// The look vector's vertical part at the moment avoidance began. The lift is subtracted from this
// fixed value, so it does not add up on top of an already lifted vector.
const P kAvoidCharacterBaseHeight{"m_nAvoidCharacterBaseHeight:number", nullptr, nullptr, 3};  // 45
const M::Property<bool> kAvoidCharacterLiftActive{"m_tAvoidCharacterLiftActive:truth", "false", nullptr, 3};
const P kConvolutionLookatWaypoint{"_nConvolutionLookatWaypoint:number", "2.000000",
                                   "control=slider|min=0.0|max=3.0|caption=Convolution|category=LookAtWaypoint", 3};
const M::Property<int32_t> kInputPlayerId{"_iInputPlayerId:integer", nullptr, nullptr, 3};  // 48
const M::Property<EntityRef> kAI{"_eAI:entity", nullptr, nullptr, 3};
const P kInitialBlendInTime{"_nInitialBlendInTime:number", "0.400000", nullptr, 3};  // 50
const P kInitialBlendInTimeExploration{"_nInitialBlendInTimeExploration:number", "0.700000", nullptr, 3};
// The pose at the last collision, before camera modifiers. EvalDistanceCatchUp measures against it
// how far the camera has moved on.
const M::Property<CameraData> kCollisionCameraData{"m_CollisionCameraData:CameraData", nullptr, nullptr, 3};
const P kLastDistance{"m_nLastDistance:number", nullptr, nullptr, 3};
const M::Property<EntityRef> kCombatManipulator{"m_eCombatManipulator:entity", nullptr, nullptr, 3};  // 54
const M::Property<Vector> kLastCameraStick{"_vLastCameraStick:vector", nullptr, nullptr, 3};
const M::Property<int32_t> kActiveStateMode{"m_iActiveStateMode:integer", "0", nullptr, 3};  // 56
const M::Property<int32_t> kCastRayShapeGroupMask{"m_iCastRayShapeGroupMask:integer", nullptr, nullptr, 3};
const M::Property<int32_t> kAvoidCharacterShapeGroupMask{"m_iAvoidCharacterShapeGroupMask:integer", nullptr, nullptr, 3};
// Indexed by the mode number, so the order in which InitializeCameraProperties fills it has to
// match the mode constants.
const M::Property<ScriptList<CameraModeProperties>> kCameraProperties{
    "_CameraProperties:list(CameraModeProperties)", nullptr, nullptr, 3};  // 59
// Holds the catch-up's clock, its divisor and the permission to move outward. A collision clears
// clock and permission; moving or turning far enough grants the permission again.
const M::Property<CatchUpData> kCatchUpData{"m_CatchUpData:CatchUpData", nullptr, nullptr, 3};
const M::Property<Vector> kMouseSpeed{"_vMouseSpeed:vector", nullptr, nullptr, 3};  // 61

namespace {

using Ctx = ScriptModuleContext<M>;

const float kStartDistance = 3.5f;
// Applies to rays only: the sphere sweep's query takes no shape group mask.
const int32_t kCastRayGroups = (1 << 5) | (1 << 0);
const int32_t kAvoidCharacterGroups = 1 << 1;
// The tangent at this limit is about 1000, which is steep but still finite.
const float kPitchLimit = 1.5707964f - 0.001f;
const float kPi = 3.14159265f;
// A stick or speed at or below this counts as released.
const float kSpeedEpsilon = 0.01f;
// Teleport: the camera looks this much down along the new facing.
const float kTeleportDown = -0.2f;
// Buttons: look past the partner by this much (m); the waypoint look-at
// point and the eye above the character.
const float kPartnerOffset = 2.0f;
const float kWaypointLift = 0.5f;
const float kWaypointEye = 2.0f;
// The collision checks.
const float kCapsuleReach = 0.5f;
// Ten per cent on top of the distance computed in OffsetXCheck, which is then capped at the
// present distance.
const float kOffsetMargin = 1.1f;

// The physics world's queries.
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t, int32_t)> kCastRayClosestHit{
    "castray_closesthit(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:integer):list("
    "PhysicsCastHitInfo)"};
constexpr Msg<ScriptList<PhysicsCastHitInfo>(float, float, Vector, Quat, Vector, int32_t, int32_t)> kCastCapsuleAllHitsSorted{
    "castcapsule_allhits_sorted(width:number,height:number,fromPos:vector,fromOrient:quaternion,toPos:vector,"
    "pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)"};
const ScriptNamedProperty<int32_t> kRootCharacterType{"_iCharacterType:integer"};
const ScriptNamedProperty<EntityRef> kRootCharacterVisual{"m_eCharacterVisual:entity"};
const int32_t kCharacterTypeBrannock = 1;

using camerabase::OrientFromRows;
using camerabase::UnitOrZero;
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// The view direction of q, lowered to look slightly down, normalised; a zero
// quaternion gives zero.
Vector TeleportDirection(const Quat& q) {
  if (q.LengthSquared() == 0.0f) return Vector(0.0f, 0.0f, 0.0f);
  Vector in = camerabase::ViewDirectionOf(q);
  in.y = kTeleportDown;
  return UnitOrZero(in);
}
// The basis of a view direction: right = normalise(up x in) (zero when
// vertical), up = in x right.
void Basis(const Vector& in, Vector& right, Vector& up) {
  right = UnitOrZero(Vector(0.0f, 1.0f, 0.0f).Cross(in));
  up = in.Cross(right);
}
// A hit without a node or without a type is not a bone and therefore counts as an obstacle.
bool IsRagdollBone(const EntityRef& node) {
  const Entity* e = node.Get();
  return e && e->GetType() && std::strcmp(e->GetType()->GetName().CStr(), kRagdollBoneType) == 0;
}
// The index of the first hit that is not a ragdoll bone; -1 when none.
int32_t AcceptedHit(const ScriptList<PhysicsCastHitInfo>& hits) {
  // The first accepted entry is taken as the nearest, so this relies on the query's order; the
  // sphere sweep asks for sorted hits for that reason.
  for (int32_t i = 0; i < hits.Size(); ++i) {
    if (!IsRagdollBone(hits[i]->node())) return i;
  }
  return -1;
}
EntityRef InputCtrlEntity() {
  return PropertyRef<EntityRef>(InputLib::GetLibraryEntity(), inputlib::kInputCtrl.GetModule(), inputlib::kInputCtrl.GetIndex())
      .Get();
}
Vector WorldPos(const Ctx& c, const EntityRef& e) { return c.PropertyOf(e, kWorldPosProperty).Get(); }
// False for an empty reference and for an entity without a script, so callers need no check of
// their own.
bool IsScriptOf(const EntityRef& e, const char* script) {
  const char* name = e.Get() ? e.Get()->GetScriptName() : nullptr;
  return name && std::strcmp(name, script) == 0;
}

// The exploration state.
constexpr ScriptMessage<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};
const char* const kStateManagerName = "CharacterCameraStateManager";
const char* const kPlayerCameraCtrlDefName = "PlayerCameraCtrlDef";
// A PlayerCameraCtrlDef's pitch values.
const int kPlayerDefPitchMaxSpeed = 3;
const int kPlayerDefPitchAccelDuration = 4;
const int kPlayerDefPitchDecelDuration = 5;
const float kEntryPitch = 0.1f;
// The floor applied after the collision passes. It keeps the present distance positive, and
// LineCheckDistanceCalc divides by that distance.
const float kMinimumDistance = 0.1f;
// The blend-in's PowerSmooth curve.
const float kBlendInPower = 1.5f;
const float kBlendInInitPower = 1.0f;
// A computed quaternion is normalised only from this squared length on.
const float kNormaliseFrom = 0.00001f;

// The combat state.
// The character's body (#8), its lock-on (#18) and current (#21) targets
// and its player controller (#24).
const ScriptNamedProperty<EntityRef> kRootCharacterPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kRootLockOnTarget{"m_eAttackTarget:entity"};
const ScriptNamedProperty<EntityRef> kRootCurrentTarget{"m_eTargetLockEntity:entity"};
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};
constexpr Msg<ScriptList<EntityRef>(Vector, Vector, float, int32_t, int32_t, int32_t)> kCheckCapsuleOverlap{
    "checkcapsuleoverlap(p0:vector,p1:vector,radius:number,pivotSheetMask:integer,nodeMask:integer,shapeGroupMask:"
    "integer):list(entity)"};
// The average starts at a frame of a thirtieth of a second, because on entry there are no measured
// frames to average.
const float kInitialAverageTime = 1.0f / 30.0f;
// Move levels: above the first the character moves (quarantines end);
// below the second it stands for the blocked-view decision.
const float kStandingMoveLevel = 0.01f;
const float kBlockedStandingMoveLevel = 0.1f;
const float kQuarantineStick = 0.1f;
// A pull's factor is 1 plus at most this.
const float kMaxPullBoost = 1.2f;
// A blocked view sets the pull to this time again on each frame it lasts, so the pull outlives the
// blockage by at most about a tenth of a second.
const float kPullTime = 0.1f;
// Metres the look-at point rises per unit of the close-up factor over 1.
const float kCloseUpRaise = 0.3f;
// The look-at reference lies this far below the visual node.
const float kVisualToReference = 1.0f;
const float kOverrideHold = 0.00001f;
const float kFovPower = 1.5f;
const float kFovInitPower = 1.0f;
// Turn prediction: seconds looked ahead, the sideways share of the move
// direction that counts, the speed from which a target biases the turn.
const float kLookAhead = 0.8f;
const float kSidewaysThreshold = 0.3f;
const float kReversalFactor = 2.0f;
const float kTargetBiasSpeed = 0.2f;
const float kBehindGain = 0.2f;
const float kFrontCone = 0.2f;
const float kFrontGain = 2.0f;
const float kFrontLimit = 0.25f;
const float kDecayFactor = 1.5f;
const float kForcedTurnPower = 1.9f;
const float kForcedTurnInitPower = 1.0f;
const float kOverrideSwingRate = 8.0f;
// Character avoidance: the overlap's pivot-sheet and node masks; the lift
// sinks by this share of its scale per second.
const int32_t kAvoidPivotSheetMask = 2;
const int32_t kAvoidNodeMask = -1;
const float kLiftDecay = 0.5f;
// Collision: the sweeps' sphere diameter, the floor's normal height, the
// margin on a diminished minimum, the push, the hold of a diminish, the
// blocked view's approach per second and the stick's rest band.
const float kCollisionSphere = 0.3f;
// The cosine of the steepest floor: surfaces tilted up to about 45.6 degrees from level count as
// floor and do not shrink the minimum distance.
const float kFloorNormal = 0.7f;
// The lacking vector this nearly opposite the hit normal meets the obstacle
// head-on: there is no way along it.
const float kHeadOn = -0.999f;
const float kMinDistMargin = 0.02f;
// The push reaches full strength when the shortfall is a seventh of a metre, about 0.14.
const float kPushGain = 7.0f;
const float kPushTime = 0.02f;
// Set again on each frame that hits a wall nearer than the minimum, so the minimum starts to grow
// back only a tenth of a second after the last such hit.
const float kForceDiminishHold = 0.1f;
const float kApproachFactor = 3.0f;
const float kRotationThreshold = 0.01f;
// Time smoothing: the written pose covers the average frame time over this
// many seconds of the way each frame.
const float kSmoothingTime = 0.2f;
const float kSampleFrequency = 5.0f;

}  // namespace

// --- Private functions, in member order.
struct Functions : M::Functions<Functions> {
  EntityRef StateManager() { return Property(kStateManager).Get(); }
  CameraCharacterState Cs() { return PropertyOf(StateManager(), kStateCurrentOf).Get(); }
  EntityRef DefEntity() { return Property(kDef).Get(); }
  Vector CharacterPos() { return WorldPos(*this, Property(kCharacterRoot).Get()); }
  bool InputEnabled() { return PropertyOf(Property(kCamera).Get(), cameractrl::kInputEnabled).Get(); }

  // 19-27: collision.
  void CapsuleCheck(ScriptReply<float> out, Vector vCharWorldPos, Vector vTestPos);
  void OffsetXCheck(ScriptReply<float> out, Vector vCharWorldPos, Vector vTestPos);
  void LineCheckDistanceCalc(ScriptReply<float> out, Vector vHitPoint, Vector vHitNormal, Vector vTestPos, float nDistCharToCam);
  void LineChecks(ScriptReply<float> out, Vector vChar, Vector vTestPos);
  void CheckForCollision(ScriptReply<float> out, Vector vFrom, Vector vTo, float nSphereDiameter);
  void TestCollision(ScriptReply<Vector> out, Vector vFrom, Vector vTo, float nSphereDiameter);
  void CapsuleCheckHitStruct(ScriptReply<PhysicsCastHitInfo> out, Vector vFrom, Vector vTo, float nSphereDiameter);
  void CastRay(ScriptReply<float> out, Vector vFrom, Vector vTo);
  void CastRayHitStruct(ScriptReply<PhysicsCastHitInfo> out, Vector vFrom, Vector vTo);
  // 28-31: the exploration state's collision pose and distance catch-up.
  void SetCollisionData(CameraData s);
  void InitCatchUp();
  void CatchUpTransition(ScriptReply<float> out, float nDeltaTime, float nCurrent, float nPrefered, CatchUpData data);
  void EvalDistanceCatchUp();
  // 32-46: input, speeds and the look-at point.
  void ReceiveButtonInputs();
  void HandleSpeed(ScriptReply<float> out, float nPrefSpeed, float nCurrentSpeed, DecelerationData dataDeA,
                   float nMaxDurationDeA, AccelerationData dataA, float nMaxDurationA);
  void HandleAcceleration(ScriptReply<float> out, float nPrefSpeed, float nCurrentSpeed, AccelerationData data, float nMaxDuration);
  void HandleDeceleration(ScriptReply<float> out, float nPrefSpeed, float nCurrentSpeed, DecelerationData data, float nMaxDuration);
  void GetUserInput(ScriptReply<Vector> out);
  void GetInvertedFactVer(ScriptReply<float> out);
  void GetInvertedFactHor(ScriptReply<float> out);
  void ClampHeadingSpeedWithinCone(ScriptReply<float> out, float nSpeed);
  void ApplyModifiers();
  void GetLookDir(ScriptReply<Vector> out);
  void GetLookatWorldpos(ScriptReply<Vector> out);
  void GetYOffSet(ScriptReply<float> out, Vector vTestPos);
  void GetHeadBonePos(ScriptReply<Vector> out);
  void GetActualOffSetX(ScriptReply<float> out);
  void GetSign(ScriptReply<float> out, float value);
  // 47-48.
  void InitializeCameraProperties();
  // Steer asks this before it hands a frame to the camera AI; the answer false lets the AI go
  // ahead.
  void Cornering(ScriptReply<bool> out) { out = false; }

private:
  float InvertedFactor(const ScriptMessage<int32_t(int32_t)>& setting);
  Vector SideDirection(const Vector& look) { return UnitOrZero(Vector(-look.z, 0.0f, look.x)); }
  enum class CastShape { kRay, kSphere };
  bool Cast(ScriptFunctionLocal<PhysicsCastHitInfo>& hit, CastShape shape, const Vector& vFrom, const Vector& vTo,
            float diameter, bool recordNormal);
  float CollisionDiameter() { return PropertyOf(DefEntity(), kCollisionSphereDiameterOf).Get(); }
  CameraModeProperties ModeEntry(float initialBlendInTime, ScriptFunctionLocal<CameraModeProperties>& entry);
};
using F = Functions;
constexpr ScriptFunctionRef<&F::CapsuleCheck> kCapsuleCheck{"CapsuleCheck(vCharWorldPos:vector,vTestPos:vector):number"};
constexpr ScriptFunctionRef<&F::OffsetXCheck> kOffsetXCheck{"OffsetXCheck(vCharWorldPos:vector,vTestPos:vector):number"};
constexpr ScriptFunctionRef<&F::LineCheckDistanceCalc> kLineCheckDistanceCalc{
    "LineCheckDistanceCalc(vHitPoint:vector,vHitNormal:vector,vTestPos:vector,nDistCharToCam:number):number"};
constexpr ScriptFunctionRef<&F::LineChecks> kLineChecks{"LineChecks(vChar:vector,vTestPos:vector):number"};
constexpr ScriptFunctionRef<&F::CheckForCollision> kCheckForCollision{
    "CheckForCollision(vFrom:vector,vTo:vector,nSphereDiameter:number):number"};
constexpr ScriptFunctionRef<&F::TestCollision> kTestCollision{"TestCollision(vFrom:vector,vTo:vector,nSphereDiameter:number):vector"};
constexpr ScriptFunctionRef<&F::CapsuleCheckHitStruct> kCapsuleCheckHitStruct{
    "CapsuleCheckHitStruct(vFrom:vector,vTo:vector,nSphereDiameter:number):PhysicsCastHitInfo"};
constexpr ScriptFunctionRef<&F::CastRay> kCastRay{"CastRay(vFrom:vector,vTo:vector):number"};
constexpr ScriptFunctionRef<&F::CastRayHitStruct> kCastRayHitStruct{"CastRayHitStruct(vFrom:vector,vTo:vector):PhysicsCastHitInfo"};
constexpr ScriptFunctionRef<&F::SetCollisionData> kSetCollisionData{"SetCollisionData(s:CameraData)"};
constexpr ScriptFunctionRef<&F::InitCatchUp> kInitCatchUp{"InitCatchUp()"};
constexpr ScriptFunctionRef<&F::CatchUpTransition> kCatchUpTransition{
    "CatchUpTransition(nDeltaTime:number,nCurrent:number,nPrefered:number,CatchUpDataStruct:CatchUpData):number"};
constexpr ScriptFunctionRef<&F::EvalDistanceCatchUp> kEvalDistanceCatchUp{"EvalDistanceCatchUp()"};
constexpr ScriptFunctionRef<&F::ReceiveButtonInputs> kReceiveButtonInputs{"ReceiveButtonInputs()"};
constexpr ScriptFunctionRef<&F::HandleSpeed> kHandleSpeed{
    "HandleSpeed(nPrefSpeed:number,nCurrentSpeed:number,dataDeA:DecelerationData,nMaxDurationDeA:number,"
    "dataA:AccelerationData,nMaxDurationA:number):number"};
constexpr ScriptFunctionRef<&F::HandleAcceleration> kHandleAcceleration{
    "HandleAcceleration(nPrefSpeed:number,nCurrentSpeed:number,data:AccelerationData,nMaxDuration:number):number"};
constexpr ScriptFunctionRef<&F::HandleDeceleration> kHandleDeceleration{
    "HandleDeceleration(nPrefSpeed:number,nCurrentSpeed:number,data:DecelerationData,nMaxDuration:number):number"};
constexpr ScriptFunctionRef<&F::GetUserInput> kGetUserInput{"GetUserInput():vector"};
constexpr ScriptFunctionRef<&F::GetInvertedFactVer> kGetInvertedFactVer{"GetInvertedFactVer():number"};
constexpr ScriptFunctionRef<&F::GetInvertedFactHor> kGetInvertedFactHor{"GetInvertedFactHor():number"};
constexpr ScriptFunctionRef<&F::ClampHeadingSpeedWithinCone> kClampHeadingSpeedWithinCone{
    "ClampHeadingSpeedWithinCone(nSpeed:number):number"};
constexpr ScriptFunctionRef<&F::ApplyModifiers> kApplyModifiers{"ApplyModifiers()"};
constexpr ScriptFunctionRef<&F::GetLookDir> kGetLookDir{"GetLookDir():vector"};
constexpr ScriptFunctionRef<&F::GetLookatWorldpos> kGetLookatWorldpos{"GetLookatWorldpos():vector"};
constexpr ScriptFunctionRef<&F::GetYOffSet> kGetYOffSet{"GetYOffSet(vTestPos:vector):number"};
constexpr ScriptFunctionRef<&F::GetHeadBonePos> kGetHeadBonePos{"GetHeadBonePos():vector"};
constexpr ScriptFunctionRef<&F::GetActualOffSetX> kGetActualOffSetX{"GetActualOffSetX():number"};
constexpr ScriptFunctionRef<&F::GetSign> kGetSign{"GetSign(value:number):number"};
constexpr ScriptFunctionRef<&F::InitializeCameraProperties> kInitializeCameraProperties{"InitializeCameraProperties()"};
constexpr ScriptFunctionRef<&F::Cornering> kCornering{"Cornering():truth"};

// --- Collision.

// The first hit of a ray, or of a sphere of diameter swept, from vFrom to
// vTo that is not a ragdoll bone, into hit, its normal recorded when
// recordNormal; false, with hit the no-hit record, when there is none or the
// query left a transfer pending.
bool F::Cast(ScriptFunctionLocal<PhysicsCastHitInfo>& hit, CastShape shape, const Vector& vFrom, const Vector& vTo,
             float diameter, bool recordNormal) {
  // Preset to the no-hit mark, so hit is usable even on the early returns. LineChecks and
  // OffsetXCheck compare with exactly -1, so the mark cannot be changed to another negative number
  // on its own.
  hit.Get().t() = -1.0f;
  ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> hits;
  if (shape == CastShape::kSphere) {
    Ask(hits, WorldLibPhysicsSimulation(), kCastCapsuleAllHitsSorted, diameter, diameter, vFrom, Quat::Identity(), vTo,
        kQueryPivotSheetMask, kSweepNodeMask);
  } else {
    Ask(hits, WorldLibPhysicsSimulation(), kCastRayClosestHit, vFrom, vTo, kQueryPivotSheetMask, kRayNodeMask,
        Property(kCastRayShapeGroupMask).Get());
  }
  if (Abandoned()) return false;
  const int32_t i = AcceptedHit(hits.Get());
  if (i < 0) return false;
  hit = hits.Get()[i].Get();
  if (recordNormal) Property(kLastHitNormal) = hit.Get().vnormal().Get();
  return true;
}

// Answers the point the sphere's centre has reached at contact, and the zero vector when nothing
// was hit. A path of 4 m with a hit fraction of 0.25 gives the point 1 m from vFrom.
void F::TestCollision(ScriptReply<Vector> out, Vector vFrom, Vector vTo, float nSphereDiameter) {
  out = Vector(0.0f, 0.0f, 0.0f);
  ScriptFunctionLocal<PhysicsCastHitInfo> hit;
  if (!Cast(hit, CastShape::kSphere, vFrom, vTo, nSphereDiameter, true)) return;
  out = vFrom + (vTo - vFrom) * hit.Get().t().Get();
}

void F::CheckForCollision(ScriptReply<float> out, Vector vFrom, Vector vTo, float nSphereDiameter) {
  out = kNoCollisionDistance;
  ScriptFunctionLocal<PhysicsCastHitInfo> hit;
  HANDLER_CALL_FOR(hit, kCapsuleCheckHitStruct, vFrom, vTo, nSphereDiameter);
  // A contact is decided by the hit's fraction, so one at the origin counts.
  if (hit.Get().t() < 0.0f) return;
  // This equals the fraction times the length of the path: 0.25 of a 4 m path is 1 m.
  out = (vFrom - (vFrom + (vTo - vFrom) * hit.Get().t().Get())).Length();
}

void F::CapsuleCheckHitStruct(ScriptReply<PhysicsCastHitInfo> out, Vector vFrom, Vector vTo, float nSphereDiameter) {
  ScriptFunctionLocal<PhysicsCastHitInfo> hit;
  // The result can be dropped because a miss leaves -1 in the record's fraction, and callers
  // decide by that.
  Cast(hit, CastShape::kSphere, vFrom, vTo, nSphereDiameter, true);
  out = hit.Get();
}

void F::CastRayHitStruct(ScriptReply<PhysicsCastHitInfo> out, Vector vFrom, Vector vTo) {
  ScriptFunctionLocal<PhysicsCastHitInfo> hit;
  HANDLER_DO(Cast(hit, CastShape::kRay, vFrom, vTo, 0.0f, true));
  out = hit.Get();
}

// The ray's hit fraction; it leaves the last hit normal as it was.
void F::CastRay(ScriptReply<float> out, Vector vFrom, Vector vTo) {
  out = -1.0f;
  ScriptFunctionLocal<PhysicsCastHitInfo> hit;
  if (Cast(hit, CastShape::kRay, vFrom, vTo, 0.0f, false)) out = hit.Get().t().Get();
}

// A sphere swept over the last half metre in front of the trial position.
void F::CapsuleCheck(ScriptReply<float> out, Vector vCharWorldPos, Vector vTestPos) {
  out = -1.0f;
  const Vector vdirlookat = UnitOrZero(vCharWorldPos - vTestPos);
  const Vector from = vTestPos + vdirlookat * kCapsuleReach;
  ScriptFunctionLocal<PhysicsCastHitInfo> hit;
  HANDLER_CALL_FOR(hit, kCapsuleCheckHitStruct, from, vTestPos, CollisionDiameter());
  if (hit.Get().t() < 0.0f) return;
  const Vector vhitpoint = from + (vTestPos - from) * hit.Get().t().Get();
  // The sweep starts half a metre nearer the character and runs back to the trial position. At a
  // present distance of 3.5 and a fraction of 0.6 the contact lies 0.2 m in front of the trial
  // position, so the answer is 3.3.
  out = Property(kActualDistance).Get() - (vTestPos - vhitpoint).Length();
}

// Looks for an obstacle from the character outward, then looks back from the camera. An obstacle
// that also shows a surface to the camera is ignored if the head can see the camera, which keeps
// thin objects from pulling it in. If the look back meets nothing, the head is not asked and the
// obstacle counts. The answer is -1 when nothing has to change.
void F::LineChecks(ScriptReply<float> out, Vector vChar, Vector vTestPos) {
  out = -1.0f;
  const float ndisttochar = (vTestPos - vChar).Length();
  ScriptFunctionLocal<PhysicsCastHitInfo> hitstructfromchar;
  HANDLER_CALL_FOR(hitstructfromchar, kCastRayHitStruct, vChar, vTestPos);
  const Vector hitpoint = hitstructfromchar.Get().vpoint();
  // A hit at or beyond the present distance does not stand in the way. It can occur because the
  // line to the trial position also spans the sideways offset and may be longer than that
  // distance.
  if (hitstructfromchar.Get().t() == -1.0f || !((hitpoint - vChar).Length() < Property(kActualDistance).Get())) return;
  ScriptFunctionLocal<PhysicsCastHitInfo> hitstructtochar;
  HANDLER_CALL_FOR(hitstructtochar, kCastRayHitStruct, vTestPos, hitpoint);
  if (hitstructtochar.Get().t() != -1.0f) {
    Vector vheadpos(0.0f, 0.0f, 0.0f);
    HANDLER_CALL_FOR(vheadpos, kGetHeadBonePos);
    ScriptFunctionLocal<PhysicsCastHitInfo> headhit;
    HANDLER_CALL_FOR(headhit, kCastRayHitStruct, vheadpos, vTestPos);
    // The head sees the camera position: the obstacle is ignored.
    if (headhit.Get().t() == -1.0f) return;
  }
  // Passes on the full length from character to trial position; the callee takes off what the
  // obstacle and the camera's sphere need.
  HANDLER_CALL_FOR(out, kLineCheckDistanceCalc, hitpoint, hitstructfromchar.Get().vnormal().Get(), vTestPos, ndisttochar);
}

// Works out how far in the camera has to come for its sphere to clear the plane it hit, and turns
// that from a length along the character's line into a distance behind the look-at point.
void F::LineCheckDistanceCalc(ScriptReply<float> out, Vector vHitPoint, Vector vHitNormal, Vector vTestPos, float nDistCharToCam) {
  const float ndistfromhitpointtotestpos = (vHitPoint - vTestPos).Length();
  Vector look(0.0f, 0.0f, 1.0f);
  HANDLER_CALL_FOR(look, kGetLookDir);
  // The clamp keeps a dot product that rounding has taken just past 1 from making the arcsine
  // undefined.
  const float nangle = std::asin(Clamp(look.Dot(vHitNormal), -1.0f, 1.0f));
  const float sine = std::sin(nangle);
  // A look direction parallel to the plane clears it nowhere: the hit distance.
  const float nclear = sine != 0.0f ? CollisionDiameter() * 0.5f / sine + ndistfromhitpointtotestpos : ndistfromhitpointtotestpos;
  // Take a character 3.5 m away, a hit 1.5 m from the trial position and a sphere of 0.4 m. Facing
  // the plane squarely, the sine is 1 and 1.7 m are lost, leaving 1.8. At 30 degrees the sine is
  // 0.5 and 1.9 m are lost, leaving 1.6: the flatter the view, the more room the sphere needs.
  float offsetx = 0.0f;
  HANDLER_CALL_FOR(offsetx, kGetActualOffSetX);
  const float actual = Property(kActualDistance).Get();
  // The angle between the line to the character and the line to the look-at point, which differ by
  // the sideways offset. Its cosine shortens the result to the second line.
  const float nanglexoff = actual != 0.0f ? std::atan(offsetx / actual) : 0.0f;
  out = (nDistCharToCam - nclear) * std::cos(nanglexoff);
}

// Checks the space beside the camera: a ray goes sideways from the trial position by the present
// offset, and only if that is blocked does a second ray, from the character to the same side
// point, say how far the camera may stand. The answer is -1 when either ray is clear.
void F::OffsetXCheck(ScriptReply<float> out, Vector vCharWorldPos, Vector vTestPos) {
  out = -1.0f;
  Vector look(0.0f, 0.0f, 1.0f);
  HANDLER_CALL_FOR(look, kGetLookDir);
  float offsetx = 0.0f;
  HANDLER_CALL_FOR(offsetx, kGetActualOffSetX);
  const Vector q = vTestPos + SideDirection(look) * offsetx;
  float t = -1.0f;
  HANDLER_CALL_FOR(t, kCastRay, vTestPos, q);
  if (t == -1.0f) return;
  Vector lookat(0.0f, 0.0f, 0.0f);
  HANDLER_CALL_FOR(lookat, kGetLookatWorldpos);
  // The ray starts on the character's vertical axis but at the look-at height, so it runs at the
  // level the camera looks at and not from the feet.
  const Vector corrected(vCharWorldPos.x, lookat.y, vCharWorldPos.z);
  ScriptFunctionLocal<PhysicsCastHitInfo> phitstruct;
  HANDLER_CALL_FOR(phitstruct, kCastRayHitStruct, corrected, q);
  if (phitstruct.Get().t() == -1.0f) return;
  HANDLER_CALL_FOR(lookat, kGetLookatWorldpos);
  const float desired = (phitstruct.Get().vpoint().Get() - lookat).Length() * 0.5f;
  const float oldhalf = (corrected - q).Length() * 0.5f;
  // Without a half-line there is no angle to keep: no correction.
  if (!(oldhalf > 0.0f)) return;
  const float actual = Property(kActualDistance).Get();
  // Treats the camera line and the line to the side point as an isosceles triangle halved at its
  // base; the base angle is kept while the sides shrink. The clamp covers a present distance
  // longer than the line to the side point.
  const float nbaseangle = std::acos(Clamp(actual * 0.5f / oldhalf, -1.0f, 1.0f));
  // With a present distance of 3.5, a side point 4 m away and a hit 3 m from the look-at point,
  // the base cosine is 1.75 / 2 = 0.875. The answer is 1.5 * 0.875 * 2 * 1.1, about 2.89. The cap
  // means this check can shorten the distance but not lengthen it.
  out = std::fmin(desired * std::cos(nbaseangle) * 2.0f * kOffsetMargin, actual);
}

// The "Head" bone's actor of the character's articulated body; the look-at
// point when the visual has no such bone or no articulated body.
void F::GetHeadBonePos(ScriptReply<Vector> out) {
  Vector fallback(0.0f, 0.0f, 0.0f);
  HANDLER_CALL_FOR(fallback, kGetLookatWorldpos);
  // The fallback is the answer from here on, so each early return below leaves a usable point.
  out = fallback;
  const EntityRef visual = PropertyOf(Property(kCharacterRoot).Get(), kRootCharacterVisual).Get();
  bool character = false;
  if (visual.Get()) HANDLER_ASK(character, visual, kIsOfTypeMessage, "Character");
  if (!character) return;
  int32_t bone = -1;
  HANDLER_ASK(bone, visual, kGetBoneIndexMessage, "Head");
  const EntityRef body = PropertyOf(visual, kPhysicsProperty).Get();
  SceneBodyPhysics* physics = GetSceneBodyPhysics();
  if (bone < 0 || !body.Get() || !physics) return;
  // The visual numbers its bones and the body numbers its actors, so the bone index has to be
  // translated before it can pick from the actor list.
  const int actor = physics->GetActorIndexFromPivotIndex(body.Get(), bone);
  const ScriptList<EntityRef> actors = PropertyOf(body, kActorsProperty).Get();
  if (actor < 0 || actor >= actors.Size() || !actors[actor].Get().Get()) return;
  out = WorldPos(*this, actors[actor].Get());
}

// --- The exploration state's collision pose and catch-up.

void F::SetCollisionData(CameraData s) {
  // Only position and orientation are stored, since the catch-up test compares nothing else. The
  // writes go through the record read here and have to reach the property.
  CameraData kept = Property(kCollisionCameraData).Get();
  kept.vWorldPos() = s.vWorldPos().Get();
  kept.qWorldOrient() = s.qWorldOrient().Get();
}

// Runs once at initialisation. The divisor is read from the definition here and not again later,
// and the permission starts out withheld.
void F::InitCatchUp() {
  CatchUpData data = Property(kCatchUpData).Get();
  data.nAccTime() = 0.0f;
  data.nFactor() = PropertyOf(DefEntity(), kDistanceOutCatchUpPowerOf).Get();
  data.tAllowed() = false;
}

// Moves the distance outward with the square of the time since the permission was given. The
// caller feeds the result back in as nCurrent on the next frame, so the share applies to the gap
// that is left, not to the original one.
void F::CatchUpTransition(ScriptReply<float> out, float nDeltaTime, float nCurrent, float nPrefered, CatchUpData data) {
  out = nCurrent;
  if (!data.tAllowed()) {
    data.nAccTime() = 0.0f;
    return;
  }
  data.nAccTime() = data.nAccTime() + nDeltaTime;
  const float factor = data.nFactor();
  // With a divisor of 4 and one second on the clock the share is 0.25, so a distance of 2 heading
  // for 4 becomes 2.5. Past two seconds the share exceeds 1 and the wanted distance is taken
  // exactly. A divisor of zero yields 2, which does the same at once.
  const float f = factor != 0.0f ? data.nAccTime() * data.nAccTime() / factor : 2.0f;
  out = f > 1.0f ? nPrefered : nPrefered * f + (1.0f - f) * nCurrent;
}

// Grants the catch-up once the camera has left the place of its last collision, so that it does
// not swing out into the same obstacle and back on alternate frames. It only ever grants; the
// collision branch of OnUpdateCamera withdraws. It runs before the frame's pose is written and so
// compares the previous frame's pose.
void F::EvalDistanceCatchUp() {
  const Vector now = PropertyOf(EntityRef(Self()), camerabase::kCameraData)->vWorldPos();
  const CameraData kept = Property(kCollisionCameraData).Get();
  const Vector then = kept.vWorldPos();
  CatchUpData data = Property(kCatchUpData).Get();
  const float dx = now.x - then.x;
  const float dz = now.z - then.z;
  // Only the horizontal way counts, so going up or down in place does not free the distance.
  if (std::sqrt(dx * dx + dz * dz) > 0.2f) {
    data.tAllowed() = true;
    return;
  }
  float h = 0.0f;
  HANDLER_CALL_FOR(h, mathlib::kOrientToHeading, kept.qWorldOrient().Get());
  if (std::fabs(Cs().nYaw() + h) > 0.5f) data.tAllowed() = true;
}

// --- Input and speeds.

void F::GetUserInput(ScriptReply<Vector> out) {
  // Stays zero while input is disabled. The rest of the function still runs then, so letting go of
  // the stick that way is logged and remembered like any other change.
  Vector vstick(0.0f, 0.0f, 0.0f);
  const int32_t player = Property(kInputPlayerId);
  if (InputEnabled()) {
    const EntityRef input = InputCtrlEntity();
    HANDLER_ASK(vstick, input, inputctrl::kGetStickCircle, player, kStickCamera);
    bool mouse = false;
    HANDLER_ASK(mouse, input, inputctrl::kUsesMouse, player);
    if (mouse) HANDLER_ASK(Property(kMouseSpeed), input, inputctrl::kGetMouseSpeed);
  }
  const Vector last = Property(kLastCameraStick);
  // Compared exactly, component by component: a steadily held stick is logged once, and any small
  // change again.
  if (vstick.x != last.x || vstick.y != last.y || vstick.z != last.z) {
    HANDLER_SEND(SessionLogLibSessionLogCtrl(), kLogCameraMove, Property(kCharacterRoot).Get(), vstick - last, vstick);
    Property(kLastCameraStick) = vstick;
  }
  out = vstick;
}

// Each button asks the state manager for its own transition. They are checked one after the other
// without excluding each other, so several requests can go out in one frame and the last one sent
// is the waypoint's.
void F::ReceiveButtonInputs() {
  const EntityRef input = InputCtrlEntity();
  const EntityRef log = SessionLogLibSessionLogCtrl();
  const EntityRef root = Property(kCharacterRoot);
  const int32_t player = Property(kInputPlayerId);
  bool pressed = false;
  if (InputEnabled()) HANDLER_ASK(pressed, input, inputctrl::kIsPlayerButtonPressed, player, kButtonCameraCenter);
  if (pressed) {
    HANDLER_SEND(log, kLogCameraCenter, root);
    HANDLER_SEND(StateManager(), kApplyTransitionToCurrentState, kCameraDbForceBehind);
  }
  // Cleared so that the previous button's answer cannot carry over when this question is not
  // asked.
  pressed = false;
  if (InputEnabled()) HANDLER_ASK(pressed, input, inputctrl::kIsPlayerButtonPressed, player, kButtonCameraLookAtPartner);
  if (pressed) {
    HANDLER_SEND(log, kLogCameraLookatPartner, root);
    EntityRef partner;
    // Asks for playable character 0 when the followed one has character type 1, and for 1
    // otherwise, so the answer is the other of the two.
    HANDLER_CALL_FOR(partner, characterlib::kGetPlayableCharacter,
                     PropertyOf(root, kRootCharacterType).Get() == kCharacterTypeBrannock ? 0 : 1);
    if (partner.Get()) {
      const Vector partnerPos = WorldPos(*this, partner);
      // Points from the partner to the character. The yaw therefore takes its opposite, while the
      // pitch takes it as it is, because a positive pitch lifts the camera behind the character.
      const Vector vnewdir = UnitOrZero(CharacterPos() - partnerPos);
      Vector lookat(0.0f, 0.0f, 0.0f);
      HANDLER_CALL_FOR(lookat, kGetLookatWorldpos);
      // Turns the view so that it passes two metres beside the partner, whatever the distance: 4 m
      // away that is about 0.46 rad, 20 m away about 0.1 rad.
      const float noffsetangle = std::atan2(kPartnerOffset, (partnerPos - lookat).Length());
      float yaw = 0.0f, pitch = 0.0f;
      HANDLER_CALL_FOR(yaw, mathlib::kToHeading, vnewdir * -1.0f);
      HANDLER_CALL_FOR(pitch, cameralib::kToPitch, vnewdir);
      const EntityRef collector = PropertyOf(StateManager(), kCamDataCollectorOf).Get();
      // The angles are stored before the request goes out, so they are in place when the manager
      // handles it.
      PropertyOf(collector, kCustomWorldYawOf) = yaw - noffsetangle;
      PropertyOf(collector, kCustomWorldPitchOf) = pitch;
      HANDLER_SEND(StateManager(), kApplyTransitionToCurrentState, kCameraDbLookAtPartner);
    }
  }
  // The waypoint button works whether input is enabled or not.
  pressed = false;
  HANDLER_ASK(pressed, input, inputctrl::kIsPlayerButtonPressed, player, kButtonCameraLookAtWaypoint);
  if (!pressed) return;
  EntityRef waypoint;
  HANDLER_ASK(waypoint, PropertyOf(AILib::GetLibraryEntity(), ailib::kWaypointController).Get(),
              waypointcontroller::kGetNextWaypoint, root);
  // Without a next waypoint the press has no effect and the stored angles keep their values.
  if (!waypoint.Get()) return;
  const Vector vlookat = WorldPos(*this, waypoint) + Vector(0.0f, kWaypointLift, 0.0f);
  // Taken from a point two metres above the character, roughly where the camera stands, so that a
  // waypoint on level ground is looked at slightly downward.
  const Vector vnewdir = UnitOrZero(vlookat - (CharacterPos() + Vector(0.0f, kWaypointEye, 0.0f)));
  float yaw = 0.0f, pitch = 0.0f;
  HANDLER_CALL_FOR(yaw, mathlib::kToHeading, vnewdir);
  HANDLER_CALL_FOR(pitch, cameralib::kToPitch, vnewdir * -1.0f);
  const EntityRef collector = PropertyOf(StateManager(), kCamDataCollectorOf).Get();
  PropertyOf(collector, kCustomWorldYawOf) = yaw;
  PropertyOf(collector, kCustomWorldPitchOf) = pitch;
  HANDLER_SEND(StateManager(), kApplyTransitionToCurrentState, kCameraDbHelper);
}

// Picks one of two ramps by whether the stick is released. The ramp not in use gets a time of -1,
// the idle mark, so it starts from its beginning the next time it is needed. Both records belong
// to the caller and carry the ramp from frame to frame.
void F::HandleSpeed(ScriptReply<float> out, float nPrefSpeed, float nCurrentSpeed, DecelerationData dataDeA,
                    float nMaxDurationDeA, AccelerationData dataA, float nMaxDurationA) {
  out = nCurrentSpeed;
  if (std::fabs(nPrefSpeed) <= kSpeedEpsilon) {
    dataA.nTimeLeft() = -1.0f;
    HANDLER_CALL_FOR(out, kHandleDeceleration, nPrefSpeed, nCurrentSpeed, dataDeA, nMaxDurationDeA);
  } else {
    dataDeA.nTimeLeft() = -1.0f;
    HANDLER_CALL_FOR(out, kHandleAcceleration, nPrefSpeed, nCurrentSpeed, dataA, nMaxDurationA);
  }
}

// Three ranges of the time left matter: negative is idle and may start, positive is running, and
// zero is finished.
void F::HandleAcceleration(ScriptReply<float> out, float nPrefSpeed, float nCurrentSpeed, AccelerationData data,
                           float nMaxDuration) {
  // Updated on each call, so a stick that moves while the ramp runs changes the speed the ramp is
  // heading for.
  data.nTargetSpeed() = nPrefSpeed;
  if (std::fabs(nPrefSpeed) > kSpeedEpsilon && data.nTimeLeft() < 0.0f) {
    data.nDuration() = nMaxDuration;
    data.nTimeLeft() = nMaxDuration;
  }
  out = nCurrentSpeed;
  if (!(data.nTimeLeft() > 0.0f) || !(data.nDuration() > 0.0f)) return;
  float e = 0.0f;
  HANDLER_CALL_FOR(e, ailib::kSymmetricHalfBell, (data.nDuration() - data.nTimeLeft()) / data.nDuration());
  // The target scaled by the curve, not a blend from the present speed. Halfway through a ramp of
  // 0.5 s the curve is evaluated at 0.5.
  out = data.nTargetSpeed() * e;
  // Held at 0 and not allowed to go negative, because a negative time would start the ramp again
  // on the next frame with the stick still held. HandleSpeed puts it back to -1 on release.
  data.nTimeLeft() = std::fmax(0.0f, data.nTimeLeft() - BuiltinValueOf(kTimePassedValue));
}

void F::HandleDeceleration(ScriptReply<float> out, float nPrefSpeed, float nCurrentSpeed, DecelerationData data,
                           float nMaxDuration) {
  // All three conditions are needed: the stick is released, there is still speed to lose, and no
  // ramp is running. Without the last one the ramp would restart on each frame and the speed would
  // not come down.
  if (std::fabs(nPrefSpeed) <= kSpeedEpsilon && std::fabs(nPrefSpeed - nCurrentSpeed) > kSpeedEpsilon &&
      data.nTimeLeft() < 0.0f) {
    // Frozen at the start, since the curve scales this value; scaling the falling speed itself
    // would apply the curve to its own result.
    data.nStartSpeed() = nCurrentSpeed;
    data.nDuration() = nMaxDuration;
    data.nTimeLeft() = nMaxDuration;
  }
  out = nCurrentSpeed;
  if (!(data.nTimeLeft() > 0.0f) || !(data.nDuration() > 0.0f)) return;
  float e = 0.0f;
  HANDLER_CALL_FOR(e, ailib::kSymmetricHalfBell, (data.nDuration() - data.nTimeLeft()) / data.nDuration());
  out = data.nStartSpeed() * (1.0f - e);
  data.nTimeLeft() = data.nTimeLeft() - BuiltinValueOf(kTimePassedValue);
  // Steps that divide the duration end exactly on 0, which would hold the
  // residual speed for ever: the ramp ends as on any negative time.
  if (data.nTimeLeft() == 0.0f) data.nTimeLeft() = -1.0f;
}

// The setting is kept per input device, so the player's device has to be found first. Any non-zero
// setting inverts. If the first question leaves a transfer pending, the second is not asked and
// the factor is 1.
float F::InvertedFactor(const ScriptMessage<int32_t(int32_t)>& setting) {
  int32_t device = -1;
  Ask(device, InputCtrlEntity(), inputctrl::kGetMetaDeviceForPlayer, Property(kInputPlayerId).Get());
  if (Abandoned()) return 1.0f;
  int32_t movement = 0;
  Ask(movement, gamestatelib::GameStateCtrlEntity(), setting, device);
  return movement != 0 ? -1.0f : 1.0f;
}
void F::GetInvertedFactVer(ScriptReply<float> out) { out = InvertedFactor(gamestatectrl::kGetVerticalCam); }
void F::GetInvertedFactHor(ScriptReply<float> out) { out = InvertedFactor(gamestatectrl::kGetHorizontalCam); }

// While a transition holds the yaw inside a cone, turns that lead away from the target yaw are
// slowed the nearer they get to the edge. Turns back toward the target keep their full speed.
void F::ClampHeadingSpeedWithinCone(ScriptReply<float> out, float nSpeed) {
  out = nSpeed;
  const EntityRef transition = PropertyOf(StateManager(), kTransitionOf).Get();
  if (!transition.Get() || !PropertyOf(transition, kYawInsideObjectConeHoldOf).Get()) return;
  float a = 0.0f;
  HANDLER_CALL_FOR(a, mathlib::kCalcSignedAngleNumber, PropertyOf(transition, kYawToOf).Get(), Cs().nYaw().Get());
  const float half = std::fabs(PropertyOf(transition, kYawInsideObjectConeHoldAngleOf).Get());
  float away = 0.0f;
  if (a < 0.0f && nSpeed > 0.0f) {
    away = -a;
  } else if (a > 0.0f && nSpeed < 0.0f) {
    away = a;
  } else {
    return;
  }
  // A cone of no width stops every turn away.
  const float f = half > 0.0f ? away / half : 1.0f;
  // With a half-width of 0.6 rad and the yaw 0.15 rad off, a turn away keeps 75 % of its speed. At
  // 0.6 rad and beyond it stops, and the lower clamp keeps the turn from reversing there.
  out = Clamp(1.0f - f, 0.0f, 1.0f) * nSpeed;
}

// Lays shake, health effect and recoil over the finished pose. It changes the camera data in
// place, which works because both states write orientation and field of view anew before each
// call; otherwise the tilts would pile up.
void F::ApplyModifiers() {
  const ScriptList<EntityRef> modifiers = PropertyOf(Property(kCamera).Get(), cameractrl::kModifierList).Get();
  CameraData data = Property(camerabase::kCameraData).Get();
  // The position in the list is the modifier's type, so the list may have empty entries but must
  // not be reordered. Positions after the recoil type are not applied.
  for (int32_t i = 0; i < modifiers.Size() && i <= cameralib::kModifierTypeRecoil; ++i) {
    const EntityRef modifier = modifiers[i].Get();
    if (!modifier.Get() || !PropertyOf(modifier, camerabase::kIsActiveByName).Get()) continue;
    // Starts as no rotation, so a modifier that does not answer changes nothing.
    Quat q = Quat::Identity();
    if (i == cameralib::kModifierTypeShake) {
      HANDLER_ASK(q, modifier, cameramodifier::kGetShake);
    } else if (i == cameralib::kModifierTypeHealthEffect) {
      float health = 0.0f;
      HANDLER_ASK(health, Property(kCharacterRoot).Get(), characterroot::kGetHealthFraction);
      HANDLER_ASK(q, modifier, cameramodifier::kGetEffect, health);
    } else {
      HANDLER_ASK(q, modifier, cameramodifier::kGetTilt);
    }
    // Each rotation is multiplied on from the left in list order. Rotations do not commute, so
    // another order would give another pose.
    data.qWorldOrient() = q * data.qWorldOrient().Get();
    if (i != cameralib::kModifierTypeRecoil) continue;
    float factor = 1.0f;
    HANDLER_ASK(factor, modifier, cameramodifier::kGetFovFactor);
    data.nFov() = data.nFov() * factor;
  }
}

// --- The look direction and the look-at point.

void F::GetLookDir(ScriptReply<Vector> out) {
  // Builds the view direction from yaw and pitch. The vector toward the camera is formed first,
  // from the heading behind the character and the tangent of the pitch, and then reversed. A
  // positive pitch thus puts the camera above the character looking down.
  const CameraCharacterState cs = Cs();
  // Inside the vertical, where tan stays finite.
  const float pitch = Clamp(cs.nPitch(), -kPitchLimit, kPitchLimit);
  Vector behind(0.0f, 0.0f, 0.0f);
  HANDLER_CALL_FOR(behind, mathlib::kToDirection, cs.nYaw() + kPi);
  out = UnitOrZero(Vector(behind.x, std::tan(pitch), behind.z)) * -1.0f;
}

void F::GetActualOffSetX(ScriptReply<float> out) {
  const CameraCharacterState cs = Cs();
  const float distance = cs.nDistance();
  // No wanted distance, no ratio: no sideways offset.
  if (distance == 0.0f) {
    out = 0.0f;
    return;
  }
  // The sine undoes the arcsine, so this is the wanted offset scaled by how much of the wanted
  // distance is left: 0.6 m at 3 m becomes 0.3 m at 1.5 m. The character keeps its place in the
  // picture as the camera comes closer. The clamp covers an offset larger than the distance.
  out = Property(kActualDistance).Get() * std::sin(std::asin(Clamp(cs.nLookAtOffsetX() / distance, -1.0f, 1.0f)));
}

// Works in two rounds: a look-at point with the plain height offset gives a provisional camera
// position, GetYOffSet derives the real height from that position, and the point is built again
// with it. The result depends on the present distance, so callers ask again after changing that.
void F::GetLookatWorldpos(ScriptReply<Vector> out) {
  Vector look(0.0f, 0.0f, 1.0f);
  HANDLER_CALL_FOR(look, kGetLookDir);
  const Vector s = SideDirection(look);
  const Vector c = CharacterPos();
  float x = 0.0f;
  HANDLER_CALL_FOR(x, kGetActualOffSetX);
  const Vector noyoffset = c + Vector(0.0f, Cs().nLookAtOffsetY(), 0.0f) + s * x;
  HANDLER_CALL_FOR(look, kGetLookDir);
  const Vector vtestpos = noyoffset - look * Property(kActualDistance).Get();
  float y = 0.0f;
  HANDLER_CALL_FOR(y, kGetYOffSet, vtestpos);
  HANDLER_CALL_FOR(x, kGetActualOffSetX);
  out = c + Vector(0.0f, y, 0.0f) + s * x;
}

// Raises the look-at point, and the camera with it, when the camera gets horizontally close to the
// character, so that it passes over the head instead of through the body.
void F::GetYOffSet(ScriptReply<float> out, Vector vTestPos) {
  const float offsety = Cs().nLookAtOffsetY();
  out = offsety;
  const Vector c = CharacterPos();
  const float ncurrentheight = vTestPos.y - c.y;
  const float dx = vTestPos.x - c.x;
  const float dz = vTestPos.z - c.z;
  const float ndist = std::sqrt(dx * dx + dz * dz);
  const EntityRef def = DefEntity();
  const float radius = PropertyOf(def, kCharacterAvoidanceRadiusOf).Get();
  // At or outside the radius the plain offset set above stands.
  if (!(ndist < radius)) return;
  const float span = radius - PropertyOf(def, kCharacterAvoidanceRadiusMaxOf).Get();
  // Equal radii: the whole inside gets the full lift.
  const float t = span != 0.0f ? (radius - ndist) / span : 1.0f;
  float h = 0.0f;
  HANDLER_CALL_FOR(h, ailib::kHalfBell, t);
  // Blends from the camera's own height to the definition's height by the curve. With a curve
  // value of 0.5, a camera at 1 m and a set height of 2 m the result is 1.5, so the offset grows
  // by 0.5. A camera already higher than that is left alone.
  const float nyheight = (1.0f - h) * ncurrentheight + PropertyOf(def, kYheightOf).Get() * h;
  if (ncurrentheight < nyheight) out = (nyheight - ncurrentheight) + offsety;
}

// Zero counts as positive, so the answer is usable as a factor.
void F::GetSign(ScriptReply<float> out, float value) { out = value >= 0.0f ? 1.0f : -1.0f; }

// --- The mode entries.

CameraModeProperties F::ModeEntry(float initialBlendInTime, ScriptFunctionLocal<CameraModeProperties>& entry) {
  // The caller drops the return value and pushes entry itself, so the writes through e have to
  // reach entry.
  CameraModeProperties e = entry.Get();
  e.nWantedHeight() = Property(kWantedHeight).Get();
  e.nWantedLookatHeight() = Property(kWantedLookatHeight).Get();
  e.nMinimumFloorLift() = Property(kMinimumFloorLift).Get();
  e.nDefaultFov() = Property(kDefaultFov).Get();
  e.nMaxDist() = Property(kMaxDist).Get();
  e.nMinDist() = Property(kMinDist).Get();
  e.nCollisionMinDist() = Property(kCollisionMinDist).Get();
  e.nLookatSluggishFactor() = Property(kLookatSluggishFactor).Get();
  e.nCatchUpSluggishFactor() = Property(kCatchUpSluggishFactor).Get();
  e.nGetAwaySluggishFactor() = Property(kGetAwaySluggishFactor).Get();
  e.nCollisionClipInFactor() = Property(kCollisionClipInFactor).Get();
  e.nBlendToMinDistFactor() = Property(kBlendToMinDistFactor).Get();
  e.nBlendFromMinDistFactor() = Property(kBlendFromMinDistFactor).Get();
  e.nFovBlendInTime() = Property(kFovBlendInTime).Get();
  e.nFovBlendOutTime() = Property(kFovBlendOutTime).Get();
  e.nPredictingTurnMaxRate() = Property(kPredictingTurnMaxRate).Get();
  e.nPredictingTurnModification() = Property(kPredictingTurnModification).Get();
  e.nRotateSpeed() = Property(kRotateSpeed).Get();
  e.nTiltSpeed() = Property(kTiltSpeed).Get();
  e.nRotateAccelSluggishFactor() = Property(kRotateAccelSluggishFactor).Get();
  e.nRotateDecelSluggishFactor() = Property(kRotateDecelSluggishFactor).Get();
  e.nTiltAccelSluggishFactor() = Property(kTiltAccelSluggishFactor).Get();
  e.nTiltDecelSluggishFactor() = Property(kTiltDecelSluggishFactor).Get();
  // The one value that differs between the two modes; all the others are the same in both entries.
  e.nInitialBlendInTime() = initialBlendInTime;
  e.nAvoidCharacterScanLength() = Property(kAvoidCharacterScanLength).Get();
  e.nAvoidCharacterScanWidth() = Property(kAvoidCharacterScanWidth).Get();
  e.nAvoidCharacterFloorLiftScale() = Property(kAvoidCharacterFloorLiftScale).Get();
  return e;
}

// Runs at initialisation and again when the exposed properties are filtered, which is how edited
// settings reach a running combat camera: its next TakeTuning picks up the new entry.
void F::InitializeCameraProperties() {
  ScriptFunctionLocal<CameraModeProperties> combat;
  ScriptFunctionLocal<CameraModeProperties> exploration;
  ModeEntry(Property(kInitialBlendInTime).Get(), combat);
  ModeEntry(Property(kInitialBlendInTimeExploration).Get(), exploration);
  // Emptied first, so a repeated call replaces the entries instead of appending a second pair that
  // no mode number would reach.
  Property(kCameraProperties).Clear();
  Property(kCameraProperties).PushBack(exploration.Get());
  Property(kCameraProperties).PushBack(combat.Get());
}

namespace {

// --- The states.

struct StateActiveCombat : M::Block<StateActiveCombat> {
  // True on the first entry after activation, which places the camera behind the character at
  // once; false when combat takes over from exploration, which blends in from where the camera is.
  SCRIPT_ARG(bool, tReset);
  SCRIPT_LOCAL(CameraModeProperties, campropstruct);
  SCRIPT_LOCAL(Quat, qtempquat);
  // The position the frame is working out, before blend-in and smoothing. Each frame starts from
  // the previous one's result, and that is what makes the camera trail behind the character.
  SCRIPT_LOCAL(Vector, vpos);
  // The last smoothed position, which is the start of the next smoothing step. It has to be moved
  // along with vpos whenever the camera jumps, or the jump turns into a glide.
  SCRIPT_LOCAL(Vector, voldcameraposition);
  SCRIPT_LOCAL(Quat, qoldcameraorient);
  SCRIPT_LOCAL(float, naveragetimepassed);
  SCRIPT_LOCAL(Vector, vlookatpos);
  SCRIPT_LOCAL(Vector, vinitialpos);
  SCRIPT_LOCAL(Quat, qinitialorient);
  SCRIPT_LOCAL(float, ninitialblendpos);
  SCRIPT_LOCAL(float, nfovtimer);
  SCRIPT_LOCAL(float, navoidcharacterfloorlift);
  SCRIPT_LOCAL(Vector, vin);
  SCRIPT_LOCAL(Vector, vright);
  SCRIPT_LOCAL(Vector, vup);
  SCRIPT_LOCAL(float, nactualrotatepos);
  SCRIPT_LOCAL(float, nactualtiltpos);
  // The minimum distance in force now. It lies at the normal minimum until a wall asks for less,
  // and it drives the close-up factor.
  SCRIPT_LOCAL(float, ncurmindist);
  SCRIPT_LOCAL(float, npulltime);
  SCRIPT_LOCAL(float, npullrighttime);
  SCRIPT_LOCAL(float, npulllefttime);
  SCRIPT_LOCAL(float, nwanteddiminish);
  SCRIPT_LOCAL(float, nforcediminishtime);
  // Set while the camera is being pulled the other way. It blocks positive stick input until the
  // stick has come back or the character moves; its counterpart blocks negative input.
  SCRIPT_LOCAL(bool, tquarantineleft);
  SCRIPT_LOCAL(bool, tquarantineright);
  SCRIPT_LOCAL(EntityRef, eoverridelookat);
  SCRIPT_LOCAL(float, noverridetime);
  // The factor on the default field of view in this frame. A blend runs from nlastfovfactor to
  // nwantedfovfactor as nfovtimer falls from 1 to 0.
  SCRIPT_LOCAL(float, nfovfactor);
  SCRIPT_LOCAL(float, nwantedfovfactor);
  SCRIPT_LOCAL(float, nlastfovfactor);
  // Builds up while the camera anticipates a turn and decays otherwise. It shares the stick's
  // scale, so both are added and multiplied by the rotate speed together.
  SCRIPT_LOCAL(float, npredictingturncurrentrate);
  SCRIPT_LOCAL(float, nangletoforceturn);
  SCRIPT_LOCAL(float, nangletoforcetimer);
  SCRIPT_LOCAL(float, nlastanglepos);
  SCRIPT_LOCAL(float, nangletoforcetimefactor);
  SCRIPT_LOCAL(float, nphysicsremainingtimelastframe);
  SCRIPT_LOCAL(int32_t, ipausehackcounter);
  SCRIPT_LOCAL(float, nphysframetime);
  SCRIPT_LOCAL(Vector, vuserinput);
  // Per-frame scratch of the frame's steps.
  SCRIPT_LOCAL(bool, tpulling);
  SCRIPT_LOCAL(float, npullfactor);
  SCRIPT_LOCAL(float, ndelta);
  // From FollowLookAt to KeepDistance this is the full offset from camera to look-at point in
  // metres; after that it is a unit direction. The member name differs from the script name
  // because two script locals share the latter and C++ needs distinct members.
  SCRIPT_LOCAL_NAMED(Vector, vin2, "vin");
  SCRIPT_LOCAL(Vector, voldpos);
  SCRIPT_LOCAL(float, nveryclosefactor);
  SCRIPT_LOCAL(float, nverycloseraisecam);
  SCRIPT_LOCAL_NAMED(float, ndelta2, "ndelta");
  SCRIPT_LOCAL(Vector, vinterpolatedcharacterpos);
  SCRIPT_LOCAL_NAMED(float, ndelta3, "ndelta");
  SCRIPT_LOCAL(Vector, vinzeroed);
  SCRIPT_LOCAL(Vector, voverridezeroed);
  SCRIPT_LOCAL(Quat, qrotation);
  SCRIPT_LOCAL(Quat, qnormal);
  SCRIPT_LOCAL(bool, tpredicting);
  SCRIPT_LOCAL(Vector, vmovedir);
  SCRIPT_LOCAL(Vector, vsoonpos);
  SCRIPT_LOCAL(PhysicsCastHitInfo, hitstruct);
  SCRIPT_LOCAL(Vector, vlocaldir);
  SCRIPT_LOCAL(float, nfactor);
  SCRIPT_LOCAL_NAMED(float, nfactor2, "nfactor");
  SCRIPT_LOCAL(bool, tdoit);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(Vector, vtargetdir);
  SCRIPT_LOCAL_NAMED(Vector, vlocaldir2, "vlocaldir");
  SCRIPT_LOCAL_NAMED(float, nfactor3, "nfactor");
  SCRIPT_LOCAL_NAMED(float, nfactor4, "nfactor");
  SCRIPT_LOCAL_NAMED(float, nfactor5, "nfactor");
  SCRIPT_LOCAL_NAMED(float, nfactor6, "nfactor");
  SCRIPT_LOCAL(float, nforcedrotation);
  SCRIPT_LOCAL(float, nanglepos);
  SCRIPT_LOCAL(float, ndeltaanglepos);
  SCRIPT_LOCAL(Vector, vavoidcharacterdirection);
  SCRIPT_LOCAL(float, navoidcharacteroverlapwidth);
  SCRIPT_LOCAL(float, navoidcharacteroverlapradius);
  SCRIPT_LOCAL(Vector, vavoidcharacterstartposition);
  SCRIPT_LOCAL(Vector, vavoidcharacterendposition);
  SCRIPT_LOCAL(Vector, vavoidcharacterdistance);
  SCRIPT_LOCAL(int32_t, isubdivision);
  SCRIPT_LOCAL(int32_t, j);
  SCRIPT_LOCAL(ScriptList<EntityRef>, eavoidcharacteroverlaplist);
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(Vector, v0);
  SCRIPT_LOCAL(Vector, v1);
  SCRIPT_LOCAL(Vector, v2);
  SCRIPT_LOCAL(float, navoidcharacterdistanceperpendicular);
  SCRIPT_LOCAL(float, nfloorlift);
  SCRIPT_LOCAL(Vector, vhorizontaldist);
  SCRIPT_LOCAL(float, ndist);
  SCRIPT_LOCAL(float, noffset);
  SCRIPT_LOCAL(float, ncatchuplength);
  SCRIPT_LOCAL(Vector, vcammovedir);
  SCRIPT_LOCAL_NAMED(float, noffset2, "noffset");
  SCRIPT_LOCAL_NAMED(float, ndelta4, "ndelta");
  SCRIPT_LOCAL_NAMED(float, ncatchuplength2, "ncatchuplength");
  SCRIPT_LOCAL_NAMED(Vector, vcammovedir2, "vcammovedir");
  SCRIPT_LOCAL_NAMED(PhysicsCastHitInfo, hitstruct2, "hitstruct");
  SCRIPT_LOCAL(Vector, volddir);
  SCRIPT_LOCAL(float, nlen);
  SCRIPT_LOCAL(Vector, vhitpos);
  SCRIPT_LOCAL(float, nmissinglength);
  SCRIPT_LOCAL(Vector, vvec);
  SCRIPT_LOCAL_NAMED(Vector, vvec2, "vvec");
  SCRIPT_LOCAL(float, npushfactor);
  SCRIPT_LOCAL_NAMED(PhysicsCastHitInfo, hitstruct3, "hitstruct");
  SCRIPT_LOCAL(Vector, vreversedir);
  SCRIPT_LOCAL(Vector, vfoundnormal);
  SCRIPT_LOCAL(bool, tcanstillsee);
  SCRIPT_LOCAL(Vector, vdir);
  SCRIPT_LOCAL_NAMED(float, nlen2, "nlen");
  SCRIPT_LOCAL_NAMED(Vector, vright2, "vright");
  SCRIPT_LOCAL_NAMED(Vector, vup2, "vup");
  SCRIPT_LOCAL(Quat, qorient);
  SCRIPT_LOCAL(float, nsamplefrequencyhz);
  SCRIPT_LOCAL(float, nsampletime);
  SCRIPT_LOCAL(float, nfixedsampletime);
  // The other handlers' working cells.
  SCRIPT_LOCAL(Vector, vnewlookatpos);
  SCRIPT_LOCAL(Vector, voffset);
  SCRIPT_LOCAL_NAMED(Vector, vin3, "vin");
  SCRIPT_LOCAL(Vector, vcurrentalignment);
  SCRIPT_LOCAL(float, ncurrentlen);
  SCRIPT_LOCAL_NAMED(Vector, vright3, "vright");
  SCRIPT_LOCAL_NAMED(Vector, vup3, "vup");

  // After entry the body only waits. The work of each frame comes in through OnUpdateCamera, and
  // leaving the state happens there too.
  int Body() {
    SCRIPT_BEGIN;
    qtempquat = Quat::Identity();
    qoldcameraorient = Quat::Identity();
    qinitialorient = Quat::Identity();
    qrotation = Quat::Identity();
    qnormal = Quat::Identity();
    qorient = Quat::Identity();
    // Has to be set before the tuning is taken, because TakeTuning picks its entry by this mode.
    // It also tells OnShouldChangeState which state is running.
    Property(kActiveStateMode) = kModeCombat;
    TakeTuning();
    Property(camerabase::kIsActive) = true;
    SCRIPT_DO(Enter());
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }

  // --- Entry.

  // This frame's copy of the tuning entry of the running mode; false (the
  // copy kept) when the list has no such entry.
  bool TakeTuning() {
    const ScriptList<CameraModeProperties> entries = Property(kCameraProperties).Get();
    const int32_t mode = Property(kActiveStateMode);
    // An unknown mode leaves the last copy in use, so the camera keeps its settings instead of
    // dropping to zeros.
    if (mode < 0 || mode >= entries.Size()) return false;
    campropstruct = entries[mode].Get();
    return true;
  }
  CameraModeProperties Tuning() { return campropstruct.Get(); }
  EntityRef Root() { return Property(kCharacterRoot).Get(); }
  EntityRef CameraNode() { return Property(kCamera).Get(); }
  EntityRef Visual() { return PropertyOf(Root(), kRootCharacterVisual).Get(); }
  // The world position of a pivot node or a physics actor into at; at is
  // left as it was for any other entity.
  void PositionOf(const EntityRef& e, Vector& at) {
    Quat unused = Quat::Identity();
    charactergroup::PlacementOf(*this, e, &at, &unused);
  }
  void Enter() {
    const CameraModeProperties tuning = Tuning();
    Vector camPos = vpos;
    Quat camOrient = qoldcameraorient;
    charactergroup::PlacementOf(*this, CameraNode(), &camPos, &camOrient);
    vpos = camPos;
    voldcameraposition = camPos;
    qoldcameraorient = camOrient;
    naveragetimepassed = kInitialAverageTime;
    Vector c(0.0f, 0.0f, 0.0f);
    PositionOf(Root(), c);
    vlookatpos = c + Vector(0.0f, tuning.nWantedLookatHeight(), 0.0f);
    vinitialpos = vpos.Get();
    // Puts the camera at the wanted height over the character while keeping its place on the
    // ground. At the defaults that is 1.2 + 2.5 - 1.2, so 2.5 m above. The visible change is
    // hidden by the blend-in, which starts from the pose saved just before.
    vpos = Vector(camPos.x, vlookatpos.Get().y + tuning.nWantedHeight() - tuning.nWantedLookatHeight(), camPos.z);
    qinitialorient = camOrient;
    ninitialblendpos = 0.0f;
    nfovtimer = 1.0f;
    navoidcharacterfloorlift = 0.0f;
    if (tReset) HANDLER_DO(LayOutBehind());
    nactualrotatepos = 0.0f;
    nactualtiltpos = 0.0f;
    eoverridelookat = EntityRef();
    ncurmindist = tuning.nMinDist().Get();
    npulltime = 0.0f;
    npullrighttime = 0.0f;
    npulllefttime = 0.0f;
    nwanteddiminish = ncurmindist.Get();
    nforcediminishtime = 0.0f;
    noverridetime = 0.0f;
    const float fov = PropertyOf(CameraNode(), cameractrl::kFovVertical).Get();
    // Expresses the controller's present field of view as a factor, so the blend starts where the
    // picture is: 60 degrees over a default of 55 gives about 1.09, which then goes to 1.
    nfovfactor = tuning.nDefaultFov() != 0.0f ? fov / tuning.nDefaultFov() : 1.0f;
    nwantedfovfactor = 1.0f;
    nlastfovfactor = nfovfactor.Get();
    npredictingturncurrentrate = 0.0f;
    nangletoforceturn = 0.0f;
    nangletoforcetimer = 0.0f;
    nlastanglepos = 0.0f;
    nangletoforcetimefactor = 0.0f;
    // Taken on entry so that the first frame's physics time is a difference between two real
    // readings.
    nphysicsremainingtimelastframe = BuiltinValueOf(kPhysicsRemainingTimeValue);
    ipausehackcounter = 0;
    // The reset entry ends at the first update, before anything is written:
    // the controller shows the laid-out pose in that frame.
    if (tReset) {
      CameraData data = Property(camerabase::kCameraData).Get();
      data.vWorldPos() = vpos.Get();
      data.qWorldOrient() = qinitialorient.Get();
      data.nFov() = tuning.nDefaultFov() * nfovfactor;
    }
  }
  // Behind the character's facing at the middle of the distance band, the
  // camera node placed there at once, no blend-in and no field-of-view blend.
  void LayOutBehind() {
    const CameraModeProperties tuning = Tuning();
    Vector c(0.0f, 0.0f, 0.0f);
    PositionOf(Root(), c);
    Vector f(0.0f, 0.0f, 0.0f);
    const EntityRef visual = Visual();
    if (visual.Get()) HANDLER_ASK(f, visual, kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, 1.0f));
    // At the default distances of 3.0 and 4.5 this is 3.75 m behind the character, so neither
    // limit of the band moves the camera in the next frame.
    vpos = c + Vector(0.0f, tuning.nWantedHeight() - tuning.nWantedLookatHeight(), 0.0f) -
           f * (0.5f * (tuning.nMaxDist() + tuning.nMinDist()));
    Vector camPos = voldcameraposition;
    Quat camOrient = qoldcameraorient;
    charactergroup::PlacementOf(*this, CameraNode(), &camPos, &camOrient);
    voldcameraposition = camPos;
    qoldcameraorient = camOrient;
    vin = UnitOrZero(vlookatpos.Get() - vpos.Get());
    Vector right, up;
    Basis(vin.Get(), right, up);
    vright = right;
    vup = up;
    qinitialorient = OrientFromRows(right, up, vin.Get());
    // Written straight to the camera node, because the character follow-up reads the node's
    // placement and would otherwise still find the old one.
    PropertyOf(CameraNode(), kWorldOrientProperty) = qinitialorient.Get();
    PropertyOf(CameraNode(), kWorldPosProperty) = vpos.Get();
    vinitialpos = vpos.Get();
    ninitialblendpos = 1.0f;
    nfovtimer = 0.0f;
  }

  // --- The frame, its steps in order.

  void OnUpdateCamera() {
    const float timepassed = BuiltinValueOf(kTimePassedValue);
    // Paused: the first frame is computed once, later ones change nothing.
    if (timepassed == 0.0f) {
      if (ipausehackcounter != 0) return;
      ipausehackcounter = 1;
    } else {
      ipausehackcounter = 0;
    }
    // Taken anew on each frame, so rebuilt entries take effect without leaving the state.
    TakeTuning();
    bool change = false;
    // Asked before anything of the frame is computed. Ending the block returns control to the loop
    // in BaseState, which then enters the state for the wanted mode.
    HANDLER_ASK(change, Self(), kShouldChangeState);
    if (change) {
      HANDLER_END_BLOCK(StateActiveCombat);
      return;
    }
    // Nothing to follow without a character and its visual.
    if (!Root().Get() || !Visual().Get()) return;
    const float remaining = BuiltinValueOf(kPhysicsRemainingTimeValue);
    // The simulated time this frame stands for: the physics time passed, corrected by the change
    // in what is left over. With 0.010 s left before, 0.0167 s passed and 0.004 s left now, it is
    // 0.0107 s. Moving by this keeps the camera in step with a body that the physics moves.
    nphysframetime = remaining + BuiltinValueOf(kPhysicsTimePassedValue) - nphysicsremainingtimelastframe;
    nphysicsremainingtimelastframe = remaining;
    // The order matters. The input sets the pull factor for the turns; the minimum distance saves
    // the old position and sets the close-up factor the look-at step needs; that step rebuilds the
    // look vector, which turning and tilting change. Only then are position, distance and
    // collision settled and the result written.
    HANDLER_DO(TakeInput());
    MinimumDistance();
    HANDLER_DO(OverrideAndFov());
    HANDLER_DO(FollowLookAt());
    // An override aimed at the followed character itself changes only the field of view; the
    // player keeps control of the turn. Only a different target swings the camera.
    if (!eoverridelookat.Get().Get() || eoverridelookat.Get().Get() == Root().Get()) {
      HANDLER_DO(TurnFreely());
    } else {
      HANDLER_DO(TurnToOverride());
    }
    TiltAndHeightLimits();
    KeepDistance();
    HANDLER_DO(Collide());
    HANDLER_DO(Output());
  }
  float Dt() { return nphysframetime; }
  // The move level the character's player controller keeps; 0 without one.
  float MoveLevel() {
    // A character without a player controller counts as standing still.
    const EntityRef ctrl = PropertyOf(Root(), kRootPlayerCtrl).Get();
    return ctrl.Get() ? PropertyOf(ctrl, playerctrl::kStickLength).Get() : 0.0f;
  }
  // Steps 5 to 8: the stick, its inversion, the quarantines and the pulls.
  void TakeInput() {
    const float dt = Dt();
    HANDLER_CALL_FOR(vuserinput, kGetUserInput);
    Vector input = vuserinput;
    input.x *= Property(kInvertedFactorHorizontal).Get();
    const bool moving = MoveLevel() > kStandingMoveLevel;
    // A quarantine ends when the stick has come back to within 0.1 of the middle, or gone the
    // other way, or when the character moves. A stick that is simply held against the obstacle
    // stays blocked.
    if (moving || input.x <= kQuarantineStick) tquarantineleft = false;
    if (moving || input.x >= -kQuarantineStick) tquarantineright = false;
    if (tquarantineright && input.x < 0.0f) input.x = 0.0f;
    if (tquarantineleft && input.x > 0.0f) input.x = 0.0f;
    tpulling = false;
    if (npullrighttime > 0.0f) {
      npullrighttime = npullrighttime - dt;
      tpulling = true;
      // A pull acts as a fully pushed stick, overriding the player's own and any quarantine
      // applied just above. It then goes through the same smoothing as real input.
      input.x = 1.0f;
      npulltime = npulltime + dt;
    } else {
      npullrighttime = 0.0f;
    }
    // The left pull comes second and wins when both run.
    if (npulllefttime > 0.0f) {
      npulllefttime = npulllefttime - dt;
      tpulling = true;
      input.x = -1.0f;
      npulltime = npulltime + dt;
    } else {
      npulllefttime = 0.0f;
    }
    if (!tpulling) npulltime = 0.0f;
    // The longer a pull lasts, the faster the camera turns: 1 at the start, 1.6 after 0.3 s and
    // 2.2 from 0.6 s on.
    npullfactor = std::fmin(kMaxPullBoost, 2.0f * npulltime) + 1.0f;
    input.y *= Property(kInvertedFactorVertical).Get();
    vuserinput = input;
  }
  // Steps 9 to 11: the minimum distance toward a collision's wish or back
  // to the normal minimum, and the close-up factor it gives.
  void MinimumDistance() {
    const CameraModeProperties tuning = Tuning();
    const float dt = Dt();
    if (nforcediminishtime <= 0.0f) {
      // Grows by a fixed amount per second and stops at the normal minimum, so the camera backs
      // off slowly after an obstacle.
      ncurmindist = std::fmin(ncurmindist + tuning.nBlendFromMinDistFactor() * dt, tuning.nMinDist());
    } else {
      // Shrinks by a share of the remaining gap: at the default of 20 and 60 frames a second, a
      // third of it per frame. The cap keeps a long frame from overshooting.
      ndelta = std::fmin(1.0f, tuning.nBlendToMinDistFactor() * dt);
      ncurmindist = nwanteddiminish * ndelta + (1.0f - ndelta) * ncurmindist;
    }
    nforcediminishtime = std::fmax(0.0f, nforcediminishtime - dt);
    // Saved before the position changes in this frame; ViewBlocked looks from here to find out
    // whether the look-at point could still be seen.
    voldpos = vpos.Get();
    const float band = tuning.nMinDist() - tuning.nCollisionMinDist();
    // A band of no width has no close-up.
    nveryclosefactor = band != 0.0f ? (tuning.nMinDist() - ncurmindist) / band + 1.0f : 1.0f;
    nverycloseraisecam = (nveryclosefactor - 1.0f) * kCloseUpRaise;
  }
  // Steps 12 and 13: the override's timers and the field of view's blend.
  void OverrideAndFov() {
    const CameraModeProperties tuning = Tuning();
    const float dt = Dt();
    const float blendIn = tuning.nFovBlendInTime();
    if (eoverridelookat.Get().Get() && (noverridetime > 0.0f || nfovtimer > 0.0f)) {
      noverridetime = noverridetime - dt;
      if (noverridetime <= 0.0f) {
        if (nfovtimer > 0.0f) {
          // Held until the field of view has blended in.
          noverridetime = kOverrideHold;
          nfovtimer = std::fmax(kOverrideHold, nfovtimer - TimerStep(dt, blendIn));
        } else {
          // Cleared before the step below is chosen, so the way back to the normal field of view
          // already uses the blend-out time in this frame.
          eoverridelookat = EntityRef();
          nlastfovfactor = nwantedfovfactor.Get();
          nwantedfovfactor = 1.0f;
          nfovtimer = 1.0f;
        }
      }
    }
    if (!(nfovtimer > 0.0f)) return;
    // Out without an override, in at double speed onto the own character.
    float step = TimerStep(dt, tuning.nFovBlendOutTime());
    const Entity* target = eoverridelookat.Get().Get();
    if (target) step = TimerStep(dt, target == Root().Get() ? 0.5f * blendIn : blendIn);
    nfovtimer = std::fmax(0.0f, nfovtimer - step);
    HANDLER_CALL_FOR(ndelta2, mathlib::kPowerSmooth, nfovtimer.Get(), kFovPower, kFovInitPower);
    // The timer's curve weighs the old factor, so the blend ends on the wanted one when the timer
    // reaches 0.
    nfovfactor = nlastfovfactor * ndelta2 + (1.0f - ndelta2) * nwantedfovfactor;
  }
  // The part of a timer running from 1 to 0 over seconds that dt takes; all
  // of it when the time is not positive.
  static float TimerStep(float dt, float seconds) { return seconds > 0.0f ? dt / seconds : 1.0f; }
  // Step 14: the look-at point follows the visual node, 1 m below it.
  void FollowLookAt() {
    const CameraModeProperties tuning = Tuning();
    Vector at = vinterpolatedcharacterpos;
    PositionOf(Visual(), at);
    at.y -= kVisualToReference;
    vinterpolatedcharacterpos = at;
    // At the default of 6 and 60 frames a second the point closes a tenth of its gap per frame. In
    // a full close-up the squared factor makes that 0.4, since lag shows far more when the camera
    // is near.
    ndelta3 = std::fmin(1.0f, tuning.nLookatSluggishFactor() * Dt() * nveryclosefactor * nveryclosefactor);
    const Vector wanted = at + Vector(0.0f, tuning.nWantedLookatHeight() + nverycloseraisecam, 0.0f);
    vlookatpos = wanted * ndelta3 + vlookatpos.Get() * (1.0f - ndelta3);
    // The camera's position is still the previous frame's, so this vector already contains how far
    // the character has moved away. The turn and tilt steps work on it before it is turned back
    // into a position.
    vin2 = vlookatpos.Get() - vpos.Get();
  }

  // --- Step 15: turning.

  // The predicted rate moved by step (its sign the direction), times factor,
  // and kept within -limit..limit.
  float Predict(float step, float factor, float limit) {
    const float rate = npredictingturncurrentrate + step * factor;
    // Limits only the side the step leads to. A rate of 0.70 with a step of 0.1 and a limit of
    // 0.75 ends at 0.75.
    return step > 0.0f ? std::fmin(rate, limit) : std::fmax(rate, -limit);
  }
  // The factor that doubles a change against the rate's present sign.
  float Reversal(float step) {
    const float rate = npredictingturncurrentrate;
    return (step > 0.0f ? rate < 0.0f : rate > 0.0f) ? kReversalFactor : 1.0f;
  }
  // Branch A: prediction, target bias, decay, forced turn, avoidance and
  // the user's turn, summed into one turn about the vertical axis.
  void TurnFreely() {
    const CameraModeProperties tuning = Tuning();
    const float dt = Dt();
    // Goes first because it resets tpredicting and stores the velocity, both of which the target
    // bias uses. Decay comes after both, since each of them may claim the frame.
    HANDLER_DO(PredictBlockedRun());
    HANDLER_DO(BiasTowardTarget());
    if (!tpredicting) {
      // At the defaults the rate falls by 1.8 per second, so a full rate of 0.75 dies away in
      // about 0.42 s. The limits at zero keep it from swinging to the other side.
      const float decay = kDecayFactor * tuning.nPredictingTurnModification() * dt;
      const float rate = npredictingturncurrentrate;
      if (rate > 0.0f) npredictingturncurrentrate = std::fmax(0.0f, rate - decay);
      if (rate < 0.0f) npredictingturncurrentrate = std::fmin(0.0f, rate + decay);
    }
    HANDLER_DO(ForcedTurn());
    if (Property(kAvoidCharacterTilt)) HANDLER_DO(AvoidCharacters());
    nactualrotatepos = Sluggish(vuserinput.Get().x, nactualrotatepos, tuning.nRotateAccelSluggishFactor(),
                                tuning.nRotateDecelSluggishFactor(), dt * npullfactor);
    // The two rates are turned into an angle by time and rotate speed; the forced turn is already
    // an angle and is added as it is. A rate of 0.5 at the default speed and 60 frames a second
    // turns 0.025 rad.
    const float theta = (npredictingturncurrentrate + nactualrotatepos) * dt * tuning.nRotateSpeed() + nforcedrotation;
    const Vector v = vin2;
    const float c = std::cos(theta), s = std::sin(theta);
    // A rotation about the vertical axis, so the distance and the height of the look vector stay
    // as they are. A positive angle turns a view along +z toward +x.
    vin2 = Vector(v.x * c + v.z * s, v.y, v.z * c - v.x * s);
  }
  // The smoothed input current moved toward wanted: the acceleration
  // factor when it moves away from zero, else the deceleration factor.
  float Sluggish(float wanted, float current, float accel, float decel, float scaledDt) {
    // From 0.5 toward 1 counts as acceleration. From 0.5 toward 0, and also toward -1, counts as
    // deceleration, so a reversal first brakes with the quicker default factor and accelerates
    // only after passing zero.
    const bool away = (current < wanted && current >= 0.0f) || (wanted < current && current <= 0.0f);
    // Capped at 1, so a long frame lands on the wanted value instead of going past it.
    ndelta3 = std::fmin(1.0f, (away ? accel : decel) * scaledDt);
    return wanted * ndelta3 + (1.0f - ndelta3) * current;
  }
  void PredictBlockedRun() {
    const CameraModeProperties tuning = Tuning();
    const float dt = Dt();
    tpredicting = false;
    Vector velocity(0.0f, 0.0f, 0.0f);
    const EntityRef body = PropertyOf(Root(), kRootCharacterPhysics).Get();
    if (body.Get()) HANDLER_ASK(velocity, body, characterphysics::kGetLinearVelocity);
    // Kept with its length, because BiasTowardTarget reads the speed from it.
    vmovedir = velocity;
    // Where the look-at point will be in 0.8 s if the character keeps its velocity: at 5 m/s that
    // is 4 m ahead.
    vsoonpos = vinterpolatedcharacterpos.Get() + Vector(0.0f, tuning.nWantedLookatHeight() + nverycloseraisecam, 0.0f) +
               velocity * kLookAhead;
    HANDLER_CALL_FOR(hitstruct, kCastRayHitStruct, vpos.Get(), vsoonpos.Get());
    // Nothing between the camera and that point means no turn is needed, and the rate is left to
    // decay.
    if (hitstruct->t() < 0.0f) return;
    Vector local(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(local, CameraNode(), kConvertDirectionFromWorldSpaceMessage, velocity);
    vlocaldir = UnitOrZero(local);
    const float mod = tuning.nPredictingTurnModification(), max = tuning.nPredictingTurnMaxRate();
    // In camera space, so x is the share of the movement across the picture. Running within about
    // 17 degrees of the view axis does not change the rate.
    if (vlocaldir.Get().x > kSidewaysThreshold) {
      nfactor = Reversal(mod * dt);
      npredictingturncurrentrate = Predict(mod * dt, nfactor, max);
    } else if (vlocaldir.Get().x < -kSidewaysThreshold) {
      nfactor2 = Reversal(-mod * dt);
      npredictingturncurrentrate = Predict(-mod * dt, nfactor2, max);
    }
    // Set for straight running as well: while the view ahead is blocked the rate is held, not
    // decayed.
    tpredicting = true;
  }
  void BiasTowardTarget() {
    const CameraModeProperties tuning = Tuning();
    const float dt = Dt();
    tdoit = vmovedir.Get().Length() > kTargetBiasSpeed;
    // The lock-on target comes first; the current target is used only when there is none.
    EntityRef target = PropertyOf(Root(), kRootLockOnTarget).Get();
    if (!target.Get()) target = PropertyOf(Root(), kRootCurrentTarget).Get();
    etarget = target;
    if (!target.Get() || !tdoit) return;
    Vector targetPos(0.0f, 0.0f, 0.0f), rootPos(0.0f, 0.0f, 0.0f);
    PositionOf(target, targetPos);
    PositionOf(Root(), rootPos);
    vtargetdir = targetPos - rootPos;
    Vector local(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(local, CameraNode(), kConvertDirectionFromWorldSpaceMessage, vtargetdir.Get());
    vlocaldir2 = local;
    const float mod = tuning.nPredictingTurnModification(), max = tuning.nPredictingTurnMaxRate();
    const float behind = mod * kBehindGain * dt;
    // The target is behind the camera. The step has the sign of the side it is on, and the frame
    // is claimed so that the slow gain, 0.24 per second at the defaults, is not eaten by the
    // faster decay.
    if (local.z < 0.0f) {
      tpredicting = true;
      if (local.x > 0.0f) {
        nfactor3 = Reversal(behind);
        npredictingturncurrentrate = Predict(behind, nfactor3, max);
      } else if (local.x < 0.0f) {
        nfactor4 = Reversal(-behind);
        npredictingturncurrentrate = Predict(-behind, nfactor4, max);
      }
      return;
    }
    // A target roughly abeam leaves the rate to the other rules.
    if (UnitOrZero(local).z <= kFrontCone) return;
    // In front the change doubles while the rate already has its sign.
    const float front = kFrontGain * mod * dt;
    if (local.x < 0.0f) {
      nfactor5 = npredictingturncurrentrate > 0.0f ? kReversalFactor : 1.0f;
      npredictingturncurrentrate = Predict(front, nfactor5, kFrontLimit * max);
    } else {
      nfactor6 = npredictingturncurrentrate < 0.0f ? kReversalFactor : 1.0f;
      npredictingturncurrentrate = Predict(-front, nfactor6, kFrontLimit * max);
    }
  }
  void ForcedTurn() {
    // Zero unless a forced turn is running, because TurnFreely adds it in any case.
    nforcedrotation = 0.0f;
    if (!(nangletoforcetimer > 0.0f)) return;
    nangletoforcetimer = std::fmax(0.0f, nangletoforcetimer - Dt() * nangletoforcetimefactor);
    HANDLER_CALL_FOR(nanglepos, mathlib::kPowerSmooth, 1.0f - nangletoforcetimer, kForcedTurnPower, kForcedTurnInitPower);
    // The turn is handed out as the increase of an eased progress. If progress goes from 0.2 to
    // 0.35, a turn of 1 rad contributes 0.15 rad in this frame, and the parts add up to the
    // progress made so far.
    ndeltaanglepos = nanglepos - nlastanglepos;
    nlastanglepos = nanglepos.Get();
    nforcedrotation = nangletoforceturn * ndeltaanglepos;
  }
  // Branch B: a swing toward a foreign override target along the shortest
  // horizontal arc.
  void TurnToOverride() {
    // Height is removed from both directions, so the arc between them turns about the vertical
    // axis and does not tilt the camera.
    vinzeroed = UnitOrZero(Vector(vin2.Get().x, 0.0f, vin2.Get().z));
    Vector at = vpos;
    PositionOf(eoverridelookat.Get(), at);
    const Vector toTarget = at - vpos.Get();
    voverridezeroed = UnitOrZero(Vector(toTarget.x, 0.0f, toTarget.z));
    qrotation = Quat::FromRotationArc(vinzeroed.Get(), voverridezeroed.Get());
    qnormal = Quat::Identity();
    // At 60 frames a second this is about 0.13 of the remaining arc per frame, so the swing is
    // quick at first and settles gently.
    ndelta3 = std::fmin(1.0f, kOverrideSwingRate * Dt() * npullfactor);
    qrotation = Quat::Slerp(qnormal.Get(), qrotation.Get(), ndelta3);
    vin2 = qrotation.Get().Rotate(vin2.Get());
    // Avoidance runs only in the other branch, so a lift left from there would otherwise persist
    // and act on the height limit.
    navoidcharacterfloorlift = 0.0f;
  }

  // --- Character avoidance, tilt and height limits.

  void AvoidCharacters() {
    // The lift runs on scene time, not on the physics time the other steps use, so it does not
    // change while the scene is paused.
    const float timepassed = BuiltinValueOf(kTimePassedValue);
    const float scale = Property(kAvoidCharacterFloorLiftScale);
    vavoidcharacterdirection = vlookatpos.Get() - vpos.Get();
    navoidcharacteroverlapwidth = Property(kAvoidCharacterScanWidth).Get();
    navoidcharacteroverlapradius = 0.5f * navoidcharacteroverlapwidth;
    vavoidcharacterstartposition = vpos.Get();
    // The direction is not normalised: the scan length is a share of the way to the look-at point,
    // 60 % at the default, and not a length in metres.
    vavoidcharacterendposition = vpos.Get() + vavoidcharacterdirection.Get() * Property(kAvoidCharacterScanLength).Get();
    // Emptied first, so without a physics world or an answer there is nobody to avoid.
    eavoidcharacteroverlaplist.Get().Clear();
    const EntityRef world = WorldLibPhysicsSimulation();
    if (world.Get()) {
      HANDLER_ASK(eavoidcharacteroverlaplist, world, kCheckCapsuleOverlap, vavoidcharacterstartposition.Get(),
                  vavoidcharacterendposition.Get(), navoidcharacteroverlapradius.Get(), kAvoidPivotSheetMask, kAvoidNodeMask,
                  Property(kAvoidCharacterShapeGroupMask).Get());
    }
    const ScriptList<EntityRef> list = eavoidcharacteroverlaplist.Get();
    const EntityRef body = PropertyOf(PropertyOf(Root(), kRootCharacterPhysics).Get(), kPhysicsProperty).Get();
    const ScriptList<EntityRef> own = PropertyOf(body, kActorsProperty).Get();
    // The followed character's own first actor is taken out of the list, or the camera would rise
    // to avoid the one it follows.
    iindex = own.Size() > 0 ? list.Find(own[0].Get()) : -1;
    if (iindex >= 0) list.Erase(iindex);
    for (i = 0; i < list.Size(); i = i + 1) {
      const EntityRef owner = PropertyOf(list[i].Get(), kOwnerProperty).Get();
      Vector at(0.0f, 0.0f, 0.0f);
      Quat unused = Quat::Identity();
      // An owner without a place cannot be measured.
      if (!charactergroup::PlacementOf(*this, owner, &at, &unused)) continue;
      v0 = at;
      v1 = vpos.Get();
      v2 = vlookatpos.Get();
      const Vector line = v2.Get() - v1.Get();
      const float length = line.Length();
      if (!(length > 0.0f)) continue;
      // The distance of the other character from the line of sight: the area spanned by the line
      // and the offset to the character, divided by the line's length.
      navoidcharacterdistanceperpendicular = line.Cross(v1.Get() - v0.Get()).Length() / length;
      // On the line itself there is no distance to divide by.
      if (!(navoidcharacterdistanceperpendicular > 0.0f)) continue;
      // The nearer a character is to the line of sight, the faster the lift grows, and several add
      // up. At the default scale and 0.5 m it gains 5 per second, against the 1.25 per second it
      // loses just below.
      navoidcharacterfloorlift = navoidcharacterfloorlift + timepassed * scale / navoidcharacterdistanceperpendicular;
    }
    navoidcharacterfloorlift = std::fmax(0.0f, navoidcharacterfloorlift - scale * timepassed * kLiftDecay);
    if (navoidcharacterfloorlift > 0.0f && !Property(kAvoidCharacterLiftActive)) {
      // Remembered once when the lift begins. From then on the vertical part is this height minus
      // the lift, and since the camera stands at the look-at point minus this vector, a smaller
      // value raises it.
      Property(kAvoidCharacterBaseHeight) = vin2.Get().y;
      Property(kAvoidCharacterLiftActive) = true;
    } else if (vuserinput.Get().y != 0.0f) {
      // Tilting by hand ends the avoidance at once, so the player's height is not overwritten by
      // the remembered one.
      Property(kAvoidCharacterLiftActive) = false;
      navoidcharacterfloorlift = 0.0f;
    }
    if (navoidcharacterfloorlift > 0.0f && Property(kAvoidCharacterLiftActive)) {
      Vector in = vin2;
      in.y = Property(kAvoidCharacterBaseHeight) - navoidcharacterfloorlift;
      vin2 = in;
    }
  }
  // Step 16: the vertical stick, the floor lift and the maximum height;
  // the camera then stands at the look-at point minus the look vector.
  void TiltAndHeightLimits() {
    const CameraModeProperties tuning = Tuning();
    const float dt = Dt();
    nactualtiltpos = Sluggish(vuserinput.Get().y, nactualtiltpos, tuning.nTiltAccelSluggishFactor(),
                              tuning.nTiltDecelSluggishFactor(), dt);
    Vector in = vin2;
    // Metres, since the look vector is still in full length here: a full stick at the default
    // moves the camera 5 m per second.
    in.y += nactualtiltpos * dt * tuning.nTiltSpeed();
    nfloorlift = std::fmax(tuning.nMinimumFloorLift(), navoidcharacterfloorlift);
    const float maxHeight = Property(kMaxHeight);
    // The maximum height is applied first and the floor second, so the floor wins if they
    // conflict. At the defaults the value stays between -3.0 and 0.7: from 3 m above the look-at
    // point down to 0.5 m above the character's reference point.
    in.y = std::fmin(tuning.nWantedLookatHeight() + nverycloseraisecam - nfloorlift, std::fmax(-maxHeight, in.y));
    vin2 = in;
    vpos = vlookatpos.Get() - in;
  }

  // --- Steps 17 and 18: distance keeping and collision.

  void KeepDistance() {
    const CameraModeProperties tuning = Tuning();
    const float dt = Dt();
    const Vector in = vin2;
    // The band is kept on the ground plane only; height was settled in the step before.
    vhorizontaldist = Vector(in.x, 0.0f, in.z);
    ndist = vhorizontaldist.Get().Length();
    // From here on only a direction. The distance is carried by vpos alone.
    vin2 = UnitOrZero(in);
    const Vector toCharacter = vinterpolatedcharacterpos.Get() + Vector(0.0f, tuning.nWantedHeight(), 0.0f) - vpos.Get();
    const Vector d = UnitOrZero(Vector(toCharacter.x, 0.0f, toCharacter.z));
    if (ndist > tuning.nMaxDist()) {
      noffset = ndist - tuning.nMaxDist();
      // At the default of 8 and 60 frames a second, a camera 1 m too far comes in by about 0.13 m
      // per frame. Inside the band it is not moved at all.
      ncatchuplength = noffset * dt * tuning.nCatchUpSluggishFactor();
      vcammovedir = d;
      vpos = vpos.Get() + d * ncatchuplength;
    } else if (ndist < ncurmindist) {
      noffset2 = ncurmindist - ndist;
      ndelta4 = std::fmin(1.0f, tuning.nGetAwaySluggishFactor() * dt * nveryclosefactor);
      ncatchuplength2 = noffset2 * ndelta4;
      vcammovedir2 = d;
      vpos = vpos.Get() - d * ncatchuplength2;
    }
  }
  void Collide() {
    // Swept from the look-at point outward, so it finds the obstacle nearest to what has to stay
    // visible. Without a contact the position stands as it is.
    HANDLER_CALL_FOR(hitstruct2, kCapsuleCheckHitStruct, vlookatpos.Get(), vpos.Get(), kCollisionSphere);
    const float t = hitstruct2->t();
    if (t < 0.0f) return;
    volddir = vlookatpos.Get() - vpos.Get();
    nlen = volddir.Get().Length();
    // The old direction points from camera to look-at point, hence the minus. A fraction of 0.5 on
    // a 3 m line gives a contact 1.5 m from the look-at point.
    vhitpos = vlookatpos.Get() - volddir.Get() * t;
    const float h = t * nlen;
    if (h < ncurmindist) HANDLER_DO(SlideAndDiminish(h));
    // The sweep back starts from the position before any correction. It tells an obstacle that
    // hides the view from one the camera has merely backed into.
    HANDLER_CALL_FOR(hitstruct3, kCapsuleCheckHitStruct, vpos.Get(), vlookatpos.Get(), kCollisionSphere);
    if (hitstruct3->t() >= 0.0f) {
      vreversedir = vlookatpos.Get() - vpos.Get();
      if (hitstruct3->vnormal().Get().Dot(vreversedir.Get()) < 0.0f) HANDLER_DO(ViewBlocked());
    }
    // Taken over last, because both corrections above may have replaced the contact point while
    // still needing the uncorrected position.
    vpos = vhitpos.Get();
    vin2 = UnitOrZero(vlookatpos.Get() - vpos.Get());
  }
  // An obstacle nearer than the minimum distance: the camera slides along
  // it by what it lacks; a wall (not a floor) shrinks the minimum for a
  // while and pushes a character pressed against it away.
  void SlideAndDiminish(float h) {
    const CameraModeProperties tuning = Tuning();
    const Vector normal = hitstruct2->vnormal();
    nmissinglength = ncurmindist - h;
    // What the camera lacks to reach the minimum, pointing away from the look-at point: with a
    // minimum of 3 and a contact at 2 it is 1 m long.
    const Vector lacking = nlen > 0.0f ? volddir.Get() * (-nmissinglength / nlen) : Vector(0.0f, 0.0f, 0.0f);
    HANDLER_CALL_FOR(vvec, mathlib::kProjectVector, lacking, normal);
    // Straight into the obstacle there is no way along it (the projection
    // would hand the lacking vector back): the camera stays at the hit.
    if (UnitOrZero(lacking).Dot(normal) >= kHeadOn) vhitpos = vhitpos.Get() + vvec.Get();
    if (normal.y >= kFloorNormal) return;
    // A little more than the space there is, so that the camera rests against the wall and keeps
    // meeting it; each contact renews the hold.
    nwanteddiminish = h + kMinDistMargin;
    if (nwanteddiminish < tuning.nCollisionMinDist()) {
      vvec2 = Vector(normal.x, 0.0f, normal.z);
      // With a contact at 0.70 the wish is 0.72, which is 0.08 short of the default 0.8, so the
      // push is 0.56 of its full strength. The push has no vertical part.
      npushfactor = std::fmin(1.0f, (tuning.nCollisionMinDist() - nwanteddiminish) * kPushGain);
      HANDLER_SEND(Root(), characterroot::kSetPushBackData, vvec2.Get() * npushfactor, kPushTime);
      nwanteddiminish = tuning.nCollisionMinDist().Get();
    }
    nforcediminishtime = kForceDiminishHold;
  }
  // A surface facing the camera hides the look-at point: come closer, and
  // pull sideways (blocking the other stick direction) unless the stick
  // already turns toward the open side while the character stands and the
  // look-at point was visible from where the camera stood.
  void ViewBlocked() {
    const float dt = Dt();
    vfoundnormal = hitstruct3->vnormal().Get();
    float ray = -1.0f;
    // Uses CastRay because that one leaves the recorded hit normal alone; this is a question about
    // the past position and not a contact of the camera.
    HANDLER_CALL_FOR(ray, kCastRay, voldpos.Get(), vlookatpos.Get());
    tcanstillsee = ray < 0.0f;
    // Shortens the line to the look-at point by three times the frame time, about 5 % per frame at
    // 60 frames a second, and the next lines stop it at the minimum in force.
    Vector dir = (vpos.Get() - vlookatpos.Get()) * (1.0f - kApproachFactor * dt);
    nlen2 = dir.Length();
    if (nlen2 < ncurmindist) dir = nlen2 > 0.0f ? dir * (ncurmindist / nlen2) : Vector(0.0f, 0.0f, 0.0f);
    vdir = dir;
    vhitpos = vlookatpos.Get() + dir;
    const Vector rev = vreversedir;
    // The reversed direction turned a quarter about the vertical axis, against the surface's
    // normal. The sign says to which side the surface opens and so chooses the way to turn.
    const float side = Vector(rev.z, rev.y, -rev.x).Dot(vfoundnormal.Get());
    const bool standing = MoveLevel() < kBlockedStandingMoveLevel;
    const float r = nactualrotatepos;
    if (side >= 0.0f) {
      if (r < kRotationThreshold && npulllefttime <= 0.0f && standing && tcanstillsee) {
        // Stops the smoothed turn as well, so the camera does not coast on into the obstacle.
        nactualrotatepos = 0.0f;
      } else {
        // Takes effect in the next frame's TakeInput, where the pull turns the input to -1 and the
        // quarantine blocks the positive side afterwards. The opposite pull is cancelled so that
        // the two do not run against each other.
        tquarantineleft = true;
        npulllefttime = kPullTime;
        npullrighttime = 0.0f;
      }
    } else if (r < -kRotationThreshold && npullrighttime <= 0.0f && standing && tcanstillsee) {
      nactualrotatepos = 0.0f;
    } else {
      tquarantineright = true;
      npullrighttime = kPullTime;
      npulllefttime = 0.0f;
    }
  }

  // --- Steps 19 to 22: orientation, blend-in, time smoothing, output.

  void Output() {
    const CameraModeProperties tuning = Tuning();
    const float dt = Dt();
    Vector right, up;
    // The direction may have been changed by the collision step, so the axes are built only now.
    Basis(vin2.Get(), right, up);
    vright2 = right;
    vup2 = up;
    qorient = OrientFromRows(right, up, vin2.Get());
    CameraData data = Property(camerabase::kCameraData).Get();
    if (ninitialblendpos >= 1.0f) {
      data.vWorldPos() = vpos.Get();
      data.qWorldOrient() = qorient.Get();
    } else {
      ninitialblendpos = std::fmin(1.0f, ninitialblendpos + TimerStep(dt, tuning.nInitialBlendInTime()));
      HANDLER_CALL_FOR(ndelta3, mathlib::kPowerSmooth, ninitialblendpos.Get(), kBlendInPower, kBlendInInitPower);
      data.vWorldPos() = vinitialpos.Get() * (1.0f - ndelta3) + vpos.Get() * ndelta3;
      // The ends are swapped and so is the weight, so this still goes from the entry orientation
      // to the computed one.
      data.qWorldOrient() = Quat::Slerp(qorient.Get(), qinitialorient.Get(), 1.0f - ndelta3);
    }
    nsamplefrequencyhz = kSampleFrequency;
    nsampletime = kSmoothingTime;
    const float factor = Property(kTimeAverageFactor);
    // Averaging evens out single long or short frames. Coming from 1/30 s, one frame of 1/60 s
    // moves the average only to 0.0325 s.
    naveragetimepassed = BuiltinValueOf(kTimePassedValue) * factor + (1.0f - factor) * naveragetimepassed;
    // At an average of 1/30 s this is about 0.0056 s, a sixth of the average, so the pose takes a
    // sixth of the way to its goal. At shorter frames the share shrinks in proportion and the
    // movement per second stays similar.
    nfixedsampletime = naveragetimepassed * naveragetimepassed / kSmoothingTime;
    Vector smoothed = data.vWorldPos();
    HANDLER_CALL_FOR(smoothed, mathlib::kExtrapolationVector, voldcameraposition.Get(), data.vWorldPos().Get(), 0.0f,
                     naveragetimepassed.Get(), nfixedsampletime.Get());
    data.vWorldPos() = smoothed;
    // Stored before the modifiers are applied, like the orientation below, so shakes and tilts are
    // not fed back into the next frame's smoothing.
    voldcameraposition = smoothed;
    Quat turned = data.qWorldOrient();
    HANDLER_CALL_FOR(turned, mathlib::kExtrapolationQuaternion, qoldcameraorient.Get(), data.qWorldOrient().Get(), 0.0f,
                     naveragetimepassed.Get(), nfixedsampletime.Get());
    data.qWorldOrient() = turned;
    qoldcameraorient = turned;
    data.nFov() = tuning.nDefaultFov() * nfovfactor;
    HANDLER_CALL(kApplyModifiers);
  }
  void OnLookatTargetTimed(EntityRef eMyOverrideLookat, float nMyTime, float nMyFovFactor) {
    eoverridelookat = eMyOverrideLookat;
    noverridetime = nMyTime;
    nwantedfovfactor = nMyFovFactor;
    // The blend starts from the factor in force, so an override that interrupts another one does
    // not make the picture jump.
    nlastfovfactor = nfovfactor.Get();
    nfovtimer = 1.0f;
  }
  // A new request replaces a running one, and the rest of the old turn is dropped. The timer
  // always runs from 1 to 0; the given time only sets its pace, and a time of 0 gives one second.
  void OnForceRotate(float nAngle, float nTime) {
    nangletoforceturn = nAngle;
    nangletoforcetimer = 1.0f;
    nlastanglepos = 0.0f;
    nangletoforcetimefactor = nTime != 0.0f ? 1.0f / nTime : 1.0f;
  }
  void OnPlayerTeleported(Quat qOrient) {
    const EntityRef root = Property(kCharacterRoot);
    // A character without a position keeps the look-at point.
    if (root.Get()) {
      vnewlookatpos = WorldPos(*this, root) + Vector(0.0f, campropstruct->nWantedLookatHeight(), 0.0f);
      // Camera and look-at point are moved by the same amount, so their relation survives the
      // teleport and only the direction is changed afterwards.
      voffset = vnewlookatpos.Get() - vlookatpos.Get();
      vlookatpos = vnewlookatpos.Get();
      vpos = vpos.Get() + voffset.Get();
    }
    vin3 = TeleportDirection(qOrient);
    HANDLER_SEND(Self(), kSetInVector, vin3.Get());
  }
  void OnSetInVector(Vector vVector) {
    vcurrentalignment = vlookatpos.Get() - vpos.Get();
    // The present distance is kept, which requires vVector to have unit length; a longer one would
    // move the camera away by the same factor.
    ncurrentlen = vcurrentalignment.Get().Length();
    vpos = vlookatpos.Get() - vVector * ncurrentlen.Get();
    // The smoothing's starting pose is moved too, position here and orientation below, so the next
    // frame starts from the new view and does not glide over from the old one.
    voldcameraposition = vpos.Get();
    Vector right, up;
    Basis(vVector, right, up);
    vright3 = right;
    vup3 = up;
    qoldcameraorient = OrientFromRows(right, up, vVector);
  }
};

// A follow camera described by yaw, pitch and distance. The wanted values live in the state
// manager's current record, which the manager, the camera AI and the stick all work on; each frame
// derives the pose from that record and from kActualDistance. Unlike the combat state it keeps no
// position of its own to trail from.
struct StateActiveExploration : M::Block<StateActiveExploration> {
  SCRIPT_ARG(bool, tReset);
  SCRIPT_LOCAL(DecelerationData, hd);
  SCRIPT_LOCAL(DecelerationData, pd);
  SCRIPT_LOCAL(AccelerationData, ha);
  SCRIPT_LOCAL(AccelerationData, pa);
  // Seconds for which the player keeps control after last touching the stick. While it is positive
  // the camera AI does not turn the camera.
  SCRIPT_LOCAL(float, nusercontroltimeleft);
  SCRIPT_LOCAL(Quat, qinitialorient);
  SCRIPT_LOCAL(Vector, vinitialpos);
  SCRIPT_LOCAL(float, ninitialfov);
  SCRIPT_LOCAL(float, ninitialblendpos);
  SCRIPT_LOCAL(Vector, vin);
  SCRIPT_LOCAL(int32_t, ipausehackcounter);
  SCRIPT_LOCAL(Vector, vuserinput);
  SCRIPT_LOCAL(bool, taicontrolled);
  SCRIPT_LOCAL(bool, tupdate);
  SCRIPT_LOCAL(float, nprefearedheadspeed);
  SCRIPT_LOCAL(float, nprefpitchspeed);
  SCRIPT_LOCAL(Vector, vlookdir);
  SCRIPT_LOCAL(Vector, vright);
  SCRIPT_LOCAL(Vector, vup);
  SCRIPT_LOCAL(Quat, qtempquat);
  SCRIPT_LOCAL(Vector, vlookatpos);
  SCRIPT_LOCAL(Vector, vcharworldpos);
  SCRIPT_LOCAL(Vector, vtestpos);
  SCRIPT_LOCAL(bool, tcolldetected);
  SCRIPT_LOCAL(float, ndist);
  SCRIPT_LOCAL(Vector, vworldpos);
  SCRIPT_LOCAL(Quat, qorient);
  SCRIPT_LOCAL(float, ndelta);
  SCRIPT_LOCAL(float, niny);
  SCRIPT_LOCAL(float, nyaw);
  SCRIPT_LOCAL(float, npitch);
  SCRIPT_LOCAL_NAMED(Vector, vright2, "vright");
  SCRIPT_LOCAL_NAMED(Vector, vup2, "vup");
  SCRIPT_LOCAL_NAMED(Quat, qorient2, "qorient");
  SCRIPT_LOCAL_NAMED(Vector, vworldpos2, "vworldpos");
  SCRIPT_LOCAL_NAMED(Vector, vin2, "vin");

  int Body() {
    SCRIPT_BEGIN;
    for (DecelerationData d : {hd.Get(), pd.Get()}) {
      // -1 marks a ramp as idle. The handlers start a ramp only from a negative time, so zeros
      // here would keep the first stick movement from taking effect.
      d.nDuration() = -1.0f;
      d.nTimeLeft() = -1.0f;
      d.nStartSpeed() = -1.0f;
    }
    for (AccelerationData a : {ha.Get(), pa.Get()}) {
      a.nDuration() = -1.0f;
      a.nTimeLeft() = -1.0f;
      a.nTargetSpeed() = -1.0f;
    }
    nusercontroltimeleft = -1.0f;
    qinitialorient = Quat::Identity();
    qtempquat = Quat::Identity();
    qorient = Quat::Identity();
    qorient2 = Quat::Identity();
    // Tells OnShouldChangeState which state is running; without it the first update would end the
    // state again.
    Property(kActiveStateMode) = kModeExploration;
    Property(camerabase::kIsActive) = true;
    SCRIPT_DO(TakeTheControllersPose());
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  // The blend starts from the controller's pose and field of view; the yaw
  // keeps the controller's flattened forward axis, the pitch starts at 0.1.
  void TakeTheControllersPose() {
    const EntityRef ctrl = Property(kCamera);
    qinitialorient = PropertyOf(ctrl, kWorldOrientProperty).Get();
    vinitialpos = PropertyOf(ctrl, kWorldPosProperty).Get();
    ninitialblendpos = 0.0f;
    ninitialfov = PropertyOf(ctrl, cameractrl::kFovVertical).Get();
    Vector forward(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(forward, ctrl, kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, 1.0f));
    // Only the heading is kept. The height is dropped before normalising, so a steep view still
    // gives a full-length direction.
    vin = UnitOrZero(Vector(forward.x, 0.0f, forward.z));
    float yaw = 0.0f;
    HANDLER_CALL_FOR(yaw, mathlib::kToHeading, vin.Get());
    CameraCharacterState cs = PropertyOf(Property(kStateManager).Get(), kStateCurrentOf).Get();
    // Written into the manager's record, so the follow camera continues in the direction the
    // picture already has.
    cs.nYaw() = yaw;
    cs.nPitch() = kEntryPitch;
    ipausehackcounter = 0;
  }

  CameraCharacterState Cs() { return PropertyOf(Property(kStateManager).Get(), kStateCurrentOf).Get(); }
  EntityRef Def() { return Property(kDef).Get(); }
  // A number of the definition at a CharacterCameraDef position, whatever
  // the definition's type.
  float DefAt(const CharacterCameraDef::Property<float>& p) {
    // A PlayerCameraCtrlDef is read at the same position number as the CharacterCameraDef property
    // that is asked for.
    if (IsScriptOf(Def(), kPlayerCameraCtrlDefName)) return playercameractrldef::NumberAt(*this, Def(), p.GetIndex());
    return PropertyOf(Def(), p).Get();
  }
  // The pitch values by the definition's type.
  float DefPitch(const CharacterCameraDef::Property<float>& p, int playerDefPosition) {
    // For the pitch values the positions differ between the two types, so the caller passes the
    // other one along.
    if (IsScriptOf(Def(), kPlayerCameraCtrlDefName)) return playercameractrldef::NumberAt(*this, Def(), playerDefPosition);
    return PropertyOf(Def(), p).Get();
  }
  bool UsesMouse() {
    bool mouse = false;
    Ask(mouse, InputCtrlEntity(), inputctrl::kUsesMouse, Property(kInputPlayerId).Get());
    return mouse;
  }

  // One frame of the follow camera, its steps in order.
  void OnUpdateCamera() {
    const float dt = BuiltinValueOf(kTimePassedValue);
    // Paused: the first frame is computed once, later ones change nothing.
    if (dt == 0.0f) {
      if (ipausehackcounter != 0) return;
      ipausehackcounter = 1;
    } else {
      ipausehackcounter = 0;
    }
    bool change = false;
    HANDLER_ASK(change, Self(), kShouldChangeState);
    if (change) HANDLER_END_BLOCK(StateActiveExploration);
    // Without a state manager there are no wanted values: the pose stays.
    const EntityRef manager = Property(kStateManager);
    if (!IsScriptOf(manager, kStateManagerName)) return;
    // The manager goes first, because the distance, offsets, limits and field of view read below
    // are those it has set for this frame.
    HANDLER_SEND(manager, kStateManagerUpdate, dt);
    HANDLER_CALL_FOR(vuserinput, kGetUserInput);
    HANDLER_CALL(kReceiveButtonInputs);
    // Each frame of stick use sets the time anew, so it counts from the moment of release.
    if (vuserinput.Get().Length() > kSpeedEpsilon) nusercontroltimeleft = DefAt(charactercameradef::kUsercontrolstickyduration);
    taicontrolled = nusercontroltimeleft <= 0.0f;
    // Comes before the distance is taken, so a permission granted here works in the same frame.
    HANDLER_CALL(kEvalDistanceCatchUp);
    HANDLER_DO(TakeTheWantedDistance(dt));
    HANDLER_DO(Steer(dt));
    CameraCharacterState cs = Cs();
    // Applied after steering, so it holds for the AI and the player alike. If the limits cross,
    // the upper one wins.
    cs.nPitch() = std::fmin(std::fmax(cs.nPitch(), cs.nPitchMin()), cs.nPitchMax());
    // Yaw and pitch are final from here on. Direction and axes can be computed once, while the
    // look-at point still changes with the distance.
    HANDLER_CALL_FOR(vlookdir, kGetLookDir);
    Vector right, up;
    Basis(vlookdir.Get(), right, up);
    vright = right;
    vup = up;
    qtempquat = Quat::Identity();
    HANDLER_CALL_FOR(vlookatpos, kGetLookatWorldpos);
    const Vector character = CharacterPos();
    // The line checks start on the character's own axis and not at the look-at point, which may be
    // shifted sideways.
    vcharworldpos = Vector(character.x, vlookatpos.Get().y, character.z);
    HANDLER_DO(TrialPosition());
    tcolldetected = false;
    HANDLER_DO(CollisionPasses());
    if (Property(kActualDistance) <= kMinimumDistance) Property(kActualDistance) = kMinimumDistance;
    // Each collision withdraws the permission and restarts the clock, so the camera stays close
    // until EvalDistanceCatchUp finds that it has moved on.
    if (tcolldetected) {
      CatchUpData catchUp = Property(kCatchUpData).Get();
      catchUp.nAccTime() = 0.0f;
      catchUp.tAllowed() = false;
    }
    Vector placed(0.0f, 0.0f, 0.0f);
    // Computed again, since the last check and the lower limit may have changed the distance after
    // the trial position was set.
    HANDLER_DO(PositionAtDistance(placed));
    vworldpos = placed;
    qorient = OrientFromRows(vright.Get(), vup.Get(), vlookdir.Get());
    HANDLER_DO(Output(dt));
    if (nusercontroltimeleft > 0.0f) nusercontroltimeleft = nusercontroltimeleft - dt;
    // After Output, to keep the new pose, and before the modifiers, so that a shake does not count
    // as movement away from the obstacle.
    if (tcolldetected) HANDLER_CALL(kSetCollisionData, Property(camerabase::kCameraData).Get());
    Property(kLastDistance) = Property(kActualDistance).Get();
    HANDLER_SEND(Property(kCombatManipulator).Get(), kManipulatorUpdate, Property(kActualDistance).Get(),
                 Property(kLastHitNormal).Get());
    HANDLER_CALL(kApplyModifiers);
  }
  Vector CharacterPos() { return WorldPos(*this, Property(kCharacterRoot).Get()); }
  // A shorter wanted distance is taken at once, a longer one by the catch-up.
  void TakeTheWantedDistance(float dt) {
    const float wanted = Cs().nDistance();
    // Coming closer needs no collision check and no waiting; only the way out can lead into
    // something.
    if (wanted < Property(kActualDistance)) {
      Property(kActualDistance) = wanted;
      return;
    }
    float distance = Property(kActualDistance);
    // The present distance goes in and the new one comes out. Without permission it comes back
    // unchanged.
    HANDLER_CALL_FOR(distance, kCatchUpTransition, dt, distance, wanted, Property(kCatchUpData).Get());
    Property(kActualDistance) = distance;
  }
  // The camera AI or the player turns yaw and pitch, unless a transition
  // that forbids input is still running.
  void Steer(float dt) {
    tupdate = true;
    const EntityRef transition = PropertyOf(Property(kStateManager).Get(), kTransitionOf).Get();
    // A transition that allows input, or one that is done, does not stand in the way. While a
    // forbidding one runs, neither the AI nor the player turns the camera.
    if (transition.Get() && !PropertyOf(transition, cameracharactertransition::kAllowUserInputDuringTransition).Get()) {
      bool done = false;
      HANDLER_ASK(done, transition, cameracharactertransition::kIsDone);
      if (!done) tupdate = false;
    }
    if (!tupdate) return;
    bool fallBehind = false;
    HANDLER_ASK(fallBehind, Property(kStateManager).Get(), charactercamerastatemanager::kAllowFallBehind);
    bool mouse = false;
    HANDLER_DO(mouse = UsesMouse());
    // The AI steers only if the stick has been left alone long enough, the manager allows it and
    // no mouse is in use. Otherwise the player's branch runs even with a resting stick, which lets
    // the speed ramp down.
    if (taicontrolled && fallBehind && !mouse) {
      bool cornering = false;
      HANDLER_CALL_FOR(cornering, kCornering);
      if (!cornering) HANDLER_SEND(Property(kAI).Get(), charactercameraai::kUpdate, EntityRef(Self()), dt);
      return;
    }
    HANDLER_DO(SteerByPlayer(dt));
  }
  void SteerByPlayer(float dt) {
    namespace def = charactercameradef;
    nprefearedheadspeed = vuserinput.Get().x * Property(kInvertedFactorHorizontal).Get();
    // Set to zero inside the dead zone, which HandleSpeed then treats as a released stick.
    if (std::fabs(nprefearedheadspeed) < DefAt(def::kHeadingDeadZone)) nprefearedheadspeed = 0.0f;
    bool mouse = false;
    HANDLER_DO(mouse = UsesMouse());
    float speed = Property(kCurrentHeadingSpeed);
    if (mouse) {
      // The mouse's speed is taken as it is; the ramps are for sticks.
      speed = Property(kMouseSpeed).Get().x;
    } else {
      HANDLER_CALL_FOR(speed, kHandleSpeed, nprefearedheadspeed.Get(), speed, hd.Get(), DefAt(def::kHeadingDecelDuration), ha.Get(),
                       DefAt(def::kHeadingAccelDuration));
    }
    // Applied after the ramp and then stored, so the next frame continues from the slowed speed.
    HANDLER_CALL_FOR(speed, kClampHeadingSpeedWithinCone, speed);
    Property(kCurrentHeadingSpeed) = speed;
    float yaw = 0.0f;
    // With a maximum of 2 rad/s, a speed of 0.5 and 60 frames a second the yaw turns about 0.017
    // rad. It is normalised so that it does not grow without bound as the camera circles.
    HANDLER_CALL_FOR(yaw, mathlib::kNormalizeAngle, Cs().nYaw() + DefAt(def::kHeadingMaxSpeed) * speed * dt);
    Cs().nYaw() = yaw;
    nprefpitchspeed = vuserinput.Get().y * Property(kInvertedFactorVertical).Get();
    if (std::fabs(nprefpitchspeed) < DefAt(def::kPitchDeadZone)) nprefpitchspeed = 0.0f;
    HANDLER_DO(mouse = UsesMouse());
    speed = Property(kCurrentPitchSpeed);
    if (mouse) {
      speed = Property(kMouseSpeed).Get().y;
    } else {
      HANDLER_CALL_FOR(speed, kHandleSpeed, nprefpitchspeed.Get(), speed, pd.Get(),
                       DefPitch(def::kPitchDecelDuration, kPlayerDefPitchDecelDuration), pa.Get(),
                       DefPitch(def::kPitchAccelDuration, kPlayerDefPitchAccelDuration));
    }
    Property(kCurrentPitchSpeed) = speed;
    float pitch = 0.0f;
    // Subtracted, so a positive speed lowers the pitch and with it the camera. The limits follow
    // in OnUpdateCamera.
    HANDLER_CALL_FOR(pitch, mathlib::kNormalizeAngle,
                     Cs().nPitch() - DefPitch(def::kPitchMaxSpeed, kPlayerDefPitchMaxSpeed) * speed * dt);
    Cs().nPitch() = pitch;
  }
  // Where the camera stands at the present distance, the look-at point
  // computed afresh.
  void PositionAtDistance(Vector& out) {
    Vector lookat(0.0f, 0.0f, 0.0f), look(0.0f, 0.0f, 1.0f);
    HANDLER_CALL_FOR(lookat, kGetLookatWorldpos);
    HANDLER_CALL_FOR(look, kGetLookDir);
    out = lookat - look * Property(kActualDistance).Get();
  }
  void TrialPosition() {
    Vector placed(0.0f, 0.0f, 0.0f);
    HANDLER_DO(PositionAtDistance(placed));
    vtestpos = placed;
  }
  // The line, sphere and sideways checks, each with the look-at point
  // computed afresh; a check that answers a distance pulls the camera in.
  void CollisionPasses() {
    // Preset before each check, because -1 means no correction and the previous answer must not be
    // taken for the next one's.
    ndist = -1.0f;
    // The checks build on one another: each of the first two moves the trial position in, so the
    // next one tests the corrected place. The sideways check is the last and needs no new trial
    // position.
    HANDLER_CALL_FOR(ndist, kLineChecks, vcharworldpos.Get(), vtestpos.Get());
    if (ndist != -1.0f) HANDLER_DO(TakeCollisionDistance(true));
    Vector lookat(0.0f, 0.0f, 0.0f);
    // Asked again because the line check may have changed the distance, and the look-at point's
    // offsets depend on it.
    HANDLER_CALL_FOR(lookat, kGetLookatWorldpos);
    ndist = -1.0f;
    HANDLER_CALL_FOR(ndist, kCapsuleCheck, lookat, vtestpos.Get());
    if (ndist != -1.0f) HANDLER_DO(TakeCollisionDistance(true));
    ndist = -1.0f;
    HANDLER_CALL_FOR(ndist, kOffsetXCheck, vcharworldpos.Get(), vtestpos.Get());
    if (ndist != -1.0f) HANDLER_DO(TakeCollisionDistance(false));
  }
  void TakeCollisionDistance(bool movesTheTrialPosition) {
    // Taken over directly and marked, so that the frame later restarts the catch-up and keeps the
    // pose.
    Property(kActualDistance) = ndist.Get();
    tcolldetected = true;
    if (movesTheTrialPosition) HANDLER_DO(TrialPosition());
  }
  // The pose, blended in from the entry pose over the exploration blend-in
  // time.
  void Output(float dt) {
    CameraData data = Property(camerabase::kCameraData).Get();
    const float fov = Cs().nVerticalFOV();
    // After the blend-in the computed pose is used unchanged; unlike the combat state, this one
    // has no time smoothing.
    if (ninitialblendpos >= 1.0f) {
      data.vWorldPos() = vworldpos.Get();
      data.qWorldOrient() = qorient.Get();
      data.nFov() = fov;
      return;
    }
    const float blendTime = Property(kInitialBlendInTimeExploration);
    // At the default of 0.7 s and 60 frames a second the blend moves by about 0.024 per frame. A
    // time of zero skips it.
    ninitialblendpos = blendTime > 0.0f ? std::fmin(1.0f, ninitialblendpos + dt / blendTime) : 1.0f;
    ndelta = 0.0f;
    HANDLER_CALL_FOR(ndelta, mathlib::kPowerSmooth, ninitialblendpos.Get(), kBlendInPower, kBlendInInitPower);
    const float d = ndelta;
    data.vWorldPos() = vinitialpos.Get() * (1.0f - d) + vworldpos.Get() * d;
    Quat q = Quat::Slerp(qinitialorient.Get(), qorient.Get(), d);
    if (q.LengthSquared() >= kNormaliseFrom) q = q.GetNormalized();
    data.qWorldOrient() = q;
    // The field of view follows the same curve as the pose, from the controller's value on entry
    // to the one the manager wants.
    data.nFov() = fov * d + (1.0f - d) * ninitialfov;
  }
  // Aims the camera along vVector at once, at the present distance (the
  // wanted one when it is longer), and shows the pose without a blend.
  void OnSetInVector(Vector vVector) {
    const EntityRef manager = Property(kStateManager);
    CameraCharacterState cs = PropertyOf(manager, kStateCurrentOf).Get();
    niny = vVector.y;
    vin = UnitOrZero(Vector(vVector.x, 0.0f, vVector.z));
    HANDLER_CALL_FOR(nyaw, mathlib::kToHeading, vin.Get());
    // The sign turns a downward view into a positive pitch: a vertical part of -0.2 gives about
    // 0.197, with the camera above the character.
    npitch = -std::atan(niny.Get());
    cs.nYaw() = nyaw.Get();
    cs.nPitch() = npitch.Get();
    Vector right, up;
    Basis(vVector, right, up);
    vright2 = right;
    vup2 = up;
    qorient2 = OrientFromRows(right, up, vVector);
    // Yaw and pitch have to be stored by now, since the position is derived from them and not from
    // vVector.
    HANDLER_DO(PlaceAtDistance());
    // A distance shortened by an earlier obstacle has no meaning for the new direction, so the
    // wanted one is taken at once and the position computed again.
    if (Property(kActualDistance).Get() < cs.nDistance()) {
      Property(kActualDistance) = cs.nDistance().Get();
      Property(kLastDistance) = cs.nDistance().Get();
      HANDLER_DO(PlaceAtDistance());
    }
    CameraData data = Property(camerabase::kCameraData).Get();
    data.vWorldPos() = vworldpos2.Get();
    data.qWorldOrient() = qorient2.Get();
    const EntityRef ctrl = Property(kCamera);
    // Written to the controller as well as to the camera data, so the new view holds without
    // waiting for the next update.
    PropertyOf(ctrl, kWorldOrientProperty) = qorient2.Get();
    PropertyOf(ctrl, kWorldPosProperty) = vworldpos2.Get();
  }
  void PlaceAtDistance() {
    Vector placed(0.0f, 0.0f, 0.0f);
    HANDLER_DO(PositionAtDistance(placed));
    vworldpos2 = placed;
  }
  void OnPlayerTeleported(Quat qOrient) {
    vin2 = TeleportDirection(qOrient);
    HANDLER_SEND(Self(), kSetInVector, vin2.Get());
  }
};

// Runs the active states as nested blocks by the wanted mode.
struct BaseState : M::Block<BaseState> {
  int Body() {
    SCRIPT_BEGIN;
    // The first run enters the combat state although exploration is wanted. It lays the camera out
    // behind the character, and its first update sees the difference between the two modes and
    // ends it, so exploration starts from that pose.
    Property(kCameraMode) = kModeExploration;
    SCRIPT_CALL_LATENT(StateActiveCombat, true);
    while (true) {
      // Repeated each time a state has ended, so a request for combat made while a mouse is in use
      // leads back into exploration.
      SCRIPT_DO(ForceExplorationForMouse());
      if (Property(kCameraMode) == kModeExploration) {
        SCRIPT_CALL_LATENT(StateActiveExploration, false);
      } else if (Property(kCameraMode) == kModeCombat) {
        SCRIPT_CALL_LATENT(StateActiveCombat, false);
      } else {
        // No state for this mode: look again next frame.
        SCRIPT_WAIT_FRAME();
      }
    }
    SCRIPT_END;
  }
  // A mouse player never gets the combat camera.
  void ForceExplorationForMouse() {
    bool mouse = false;
    HANDLER_ASK(mouse, InputCtrlEntity(), inputctrl::kUsesMouse, Property(kInputPlayerId).Get());
    if (mouse) Property(kCameraMode) = kModeExploration;
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t iData, float nData, EntityRef eData) {
    // Passed on to the base module first, so its own handling of events is kept.
    HANDLER_SEND_PARENT(gameeventctrl::kGameEvent, iEventId, eSender, iData, nData, eData);
    if (iEventId == kGameEventGameSettingsMenuUpdated) HANDLER_DO(ReadInversion());
  }
  void ReadInversion() {
    float factor = 1.0f;
    HANDLER_CALL_FOR(factor, kGetInvertedFactVer);
    Property(kInvertedFactorVertical) = factor;
    factor = 1.0f;
    HANDLER_CALL_FOR(factor, kGetInvertedFactHor);
    Property(kInvertedFactorHorizontal) = factor;
  }
  // Only the wish is recorded; the running state ends itself at its next update, so a frame in
  // progress is not cut short.
  void OnCombatBegin(EntityRef, bool) { Property(kCameraMode) = kModeCombat; }
  void OnCombatEnd() {
    const EntityRef manager = Property(kStateManager);
    // Told before the mode changes back, so the manager knows that combat is over when exploration
    // starts to ask it for values.
    if (manager.Get()) HANDLER_SEND(manager, kCombatEnd);
    Property(kCameraMode) = kModeExploration;
  }
  void OnChangeCameraMode(int32_t iCameraMode) { Property(kCameraMode) = iCameraMode; }
  // Both active states ask this at the start of each frame that is not skipped for a pause.
  void OnShouldChangeState(ScriptReply<bool> out) { out = Property(kCameraMode).Get() != Property(kActiveStateMode).Get(); }
  void OnInitializeLocal() {
    const EntityRef self(Self());
    Property(camerabase::kCameraId) = cameralib::kCameraTypeCharacter;
    // Set before the registration below, which is sent to this entity.
    Property(kCamera) = PropertyOf(self, kLogicalParentProperty).Get();
    HANDLER_SEND(Property(kCamera).Get(), cameractrl::kRegisterCamera, self);
    Property(kActualDistance) = kStartDistance;
    Property(kCastRayShapeGroupMask) = kCastRayGroups;
    HANDLER_CALL(kInitCatchUp);
    HANDLER_CALL(kInitializeCameraProperties);
    Property(kAvoidCharacterShapeGroupMask) = kAvoidCharacterGroups;
  }
  void OnInitializeExternal() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener, kGameEventGameSettingsMenuUpdated,
                 EntityRef(Self()));
    // Read once right away, since the event only reports later changes.
    HANDLER_DO(ReadInversion());
  }
  void OnActivate(int32_t iInputPlayerId, EntityRef eCharacterRoot) {
    const EntityRef self(Self());
    Property(kInputPlayerId) = iInputPlayerId;
    Property(kCharacterRoot) = eCharacterRoot;
    Property(kAI) = PropertyOf(self, kFirstLogicalChildProperty).Get();
    // The state manager is the node found under the name "manipulator"; the combat manipulator is
    // a different node, created below.
    HANDLER_ASK(Property(kStateManager), self, kFindNodeMessage, "manipulator");
    const EntityRef manager = Property(kStateManager);
    if (manager.Get()) {
      // Initialised before the combat manipulator is made, because that one is handed the manager.
      HANDLER_SEND(manager, kStateManagerInitialize, self, iInputPlayerId, eCharacterRoot, Property(kCamera).Get());
    }
    HANDLER_CALL_FOR(Property(kCombatManipulator), kCreateNodeBuiltin, "CameraCharacterCombatManipulator(Node)", self);
    const EntityRef manipulator = Property(kCombatManipulator);
    if (manipulator.Get()) HANDLER_SEND(manipulator, kManipulatorInit, manager, eCharacterRoot, self, iInputPlayerId);
    PropertyOf(self, kEnabledProperty) = true;
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kBroadcastGameEvent, kGameEventCharacterCameraActivated, self, 0,
                 0.0f, EntityRef());
    // Comes last: the first state places the camera from the character and the controller, so all
    // references have to be set by then.
    HANDLER_ENTER_STATE(BaseState);
  }
  // Companions that are missing get nothing.
  void OnDeactivate() {
    // Cleared first. An update that still arrives finds no character, and the combat state then
    // leaves the pose alone.
    Property(kCharacterRoot) = EntityRef();
    const EntityRef manipulator = Property(kCombatManipulator);
    if (manipulator.Get()) {
      // The node is told to finish before it is deleted, and the reference is emptied afterwards
      // so that nothing is sent to a deleted node.
      HANDLER_SEND(manipulator, kManipulatorDeinit);
      HANDLER_CALL(kDeleteNodeBuiltin, manipulator);
    }
    Property(kCombatManipulator) = EntityRef();
    const EntityRef manager = Property(kStateManager);
    if (manager.Get()) HANDLER_SEND(manager, kReset);
    const EntityRef ai = Property(kAI);
    if (ai.Get()) HANDLER_SEND(ai, kReset);
  }
  void OnGetLookAtEntity(ScriptReply<EntityRef> out) { out = Property(kCharacterRoot).Get(); }
  // The list itself is not looked at; the message serves as the moment to copy edited settings
  // into the mode entries.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { HANDLER_CALL(kInitializeCameraProperties); }
};

}  // namespace
}  // namespace charactercamera

Script* RegisterCharacterCameraScript(int moduleIndex) {
  using namespace charactercamera;
  using C = StateActiveCombat;
  using E = StateActiveExploration;
  // The update, aiming and teleport messages are each registered twice, once for each active
  // state, so a new message that both modes must answer needs two entries as well.
  return RegisterScriptModule<M>(
      ScriptModuleHeader("CharacterCamera", moduleIndex).Base("Node").Parent("CameraBase"),
      {
          Override(RootBlock<Root>()),                                           // 0
          Override(On<&Root::OnGameEvent>(gameeventctrl::kGameEvent)),           // 3
          On<&Root::OnCombatBegin>(kCombatBegin),                                // 4
          On<&Root::OnCombatEnd>(kCombatEnd),                                    // 5
          On<&Root::OnChangeCameraMode>(kChangeCameraMode),                      // 6
          On<&Root::OnShouldChangeState>(kShouldChangeState),                    // 7
          StateBlock<BaseState>("BaseState"),                                    // 8
          StateBlock<C>("StateActiveCombat"),                                    // 9
          On<&C::OnUpdateCamera>(camerabase::kUpdateCamera),                     // 10
          On<&C::OnLookatTargetTimed>(kLookatTargetTimed),                       // 11
          On<&C::OnForceRotate>(kForceRotate),                                   // 12
          On<&C::OnPlayerTeleported>(kPlayerTeleported),                         // 13
          On<&C::OnSetInVector>(kSetInVector),                                   // 14
          StateBlock<E>("StateActiveExploration"),                               // 15
          On<&E::OnUpdateCamera>(camerabase::kUpdateCamera),                     // 16
          On<&E::OnSetInVector>(kSetInVector),                                   // 17
          On<&E::OnPlayerTeleported>(kPlayerTeleported),                         // 18
          Function(kCapsuleCheck, kAccessPrivate),                               // 19
          Function(kOffsetXCheck, kAccessPrivate),                               // 20
          Function(kLineCheckDistanceCalc, kAccessPrivate),                      // 21
          Function(kLineChecks, kAccessPrivate),                                 // 22
          Function(kCheckForCollision, kAccessPrivate),                          // 23
          Function(kTestCollision, kAccessPrivate),                              // 24
          Function(kCapsuleCheckHitStruct, kAccessPrivate),                      // 25
          Function(kCastRay, kAccessPrivate),                                    // 26
          Function(kCastRayHitStruct, kAccessPrivate),                           // 27
          Function(kSetCollisionData, kAccessPrivate),                           // 28
          Function(kInitCatchUp, kAccessPrivate),                                // 29
          Function(kCatchUpTransition, kAccessPrivate),                          // 30
          Function(kEvalDistanceCatchUp, kAccessPrivate),                        // 31
          Function(kReceiveButtonInputs, kAccessPrivate),                        // 32
          Function(kHandleSpeed, kAccessPrivate),                                // 33
          Function(kHandleAcceleration, kAccessPrivate),                         // 34
          Function(kHandleDeceleration, kAccessPrivate),                         // 35
          Function(kGetUserInput, kAccessPrivate),                               // 36
          Function(kGetInvertedFactVer, kAccessPrivate),                         // 37
          Function(kGetInvertedFactHor, kAccessPrivate),                         // 38
          Function(kClampHeadingSpeedWithinCone, kAccessPrivate),                // 39
          Function(kApplyModifiers, kAccessPrivate),                             // 40
          Function(kGetLookDir, kAccessPrivate),                                 // 41
          Function(kGetLookatWorldpos, kAccessPrivate),                          // 42
          Function(kGetYOffSet, kAccessPrivate),                                 // 43
          Function(kGetHeadBonePos, kAccessPrivate),                             // 44
          Function(kGetActualOffSetX, kAccessPrivate),                           // 45
          Function(kGetSign, kAccessPrivate),                                    // 46
          Function(kInitializeCameraProperties, kAccessPrivate),                 // 47
          Function(kCornering, kAccessPrivate),                                  // 48
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                 // 49
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),           // 50
          On<&Root::OnActivate>(kActivate),                                      // 51
          On<&Root::OnDeactivate>(camerabase::kDeactivate),                      // 52
          On<&Root::OnGetLookAtEntity>(kGetLookAtEntity),                        // 53
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 54
      });
}
