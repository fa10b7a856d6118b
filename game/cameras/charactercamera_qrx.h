#pragma once
// CharacterCamera (module 365): the player's third-person camera, a camera
// of the controller (CameraBase, type 0). Activated for an input player and
// a character, it finds its state manager (the child "manipulator") and its
// camera AI (the first child), creates a combat manipulator and runs
// BaseState, which runs the combat or the exploration state as nested
// blocks by the wanted camera mode. Its private functions turn stick, mouse
// and button input into speeds and camera-state requests, compute the look
// direction and the look-at point from the state manager's camera state,
// keep the camera out of walls through the physics world's ray casts and
// sphere sweeps, and turn the pose by the controller's modifiers.
#include "game/cameras/camerabase_qrx.h"
#include "game/gamemodules.h"

struct CharacterCamera : ScriptModule<CharacterCamera, CameraBase> {};

namespace charactercamera {

template <typename S>
using Msg = ScriptMessage<S>;
using M = CharacterCamera;

extern const M::Property<EntityRef> kCamera;                         // 4 m_eCamera (the controller)
extern const M::Property<EntityRef> kDef;                            // 5 _eDef
extern const M::Property<EntityRef> kCharacterRoot;                  // 6 _eCharacterRoot
extern const M::Property<float> kCurrentHeadingSpeed;                // 7
extern const M::Property<float> kCurrentPitchSpeed;                  // 8
extern const M::Property<EntityRef> kStateManager;                   // 9 "manipulator"
extern const M::Property<float> kInvertedFactorVertical;             // 10
extern const M::Property<float> kInvertedFactorHorizontal;           // 11
extern const M::Property<Vector> kLastHitNormal;                     // 12
extern const M::Property<float> kActualDistance;                     // 13
extern const M::Property<int32_t> kCameraMode;                       // 15 wanted CAMERA_MODE
extern const M::Property<int32_t> kInputPlayerId;                    // 48
extern const M::Property<EntityRef> kAI;                             // 49
extern const M::Property<EntityRef> kCombatManipulator;              // 54
extern const M::Property<Vector> kLastCameraStick;                   // 55
extern const M::Property<int32_t> kActiveStateMode;                  // 56
extern const M::Property<int32_t> kCastRayShapeGroupMask;            // 57
extern const M::Property<int32_t> kAvoidCharacterShapeGroupMask;     // 58
extern const M::Property<ScriptList<CameraModeProperties>> kCameraProperties;  // 59
extern const M::Property<CatchUpData> kCatchUpData;                  // 60
extern const M::Property<Vector> kMouseSpeed;                        // 61

// CAMERA_MODE.
const int32_t kModeExploration = 0;
const int32_t kModeCombat = 1;

// What the camera handles besides the shared camera messages.
constexpr Msg<void(EntityRef, bool)> kCombatBegin{"command_combat_begin(eTarget:entity,tAllowCut:truth)"};
constexpr Msg<void()> kCombatEnd{"command_combat_end"};
constexpr Msg<void(int32_t)> kChangeCameraMode{"command_change_camera_mode(iCameraMode:integer)"};
constexpr Msg<bool()> kShouldChangeState{"command_should_change_state:truth"};
constexpr Msg<void(EntityRef, float, float)> kLookatTargetTimed{
    "command_lookat_target_timed(eMyOverrideLookat:entity,nMyTime:number,nMyFovFactor:number)"};
constexpr Msg<void(float, float)> kForceRotate{"command_force_rotate(nAngle:number,nTime:number)"};
constexpr Msg<void(Quat)> kPlayerTeleported{"command_player_teleported(qOrient:quaternion)"};
constexpr Msg<void(Vector)> kSetInVector{"command_set_in_vector(vVector:vector)"};
constexpr Msg<void(int32_t, EntityRef)> kActivate{"command_activate(iInputPlayerId:integer,eCharacterRoot:entity)"};
constexpr Msg<EntityRef()> kGetLookAtEntity{"command_get_look_at_entity:entity"};

// Its companions: the state manager, the camera AI, the combat manipulator.
constexpr Msg<void(EntityRef, int32_t, EntityRef, EntityRef)> kStateManagerInitialize{
    "command_initialize(eCharCam:entity,iInputPlayerId:integer,eCharacterRoot:entity,eCameraCtrl:entity)"};
constexpr Msg<void()> kReset{"command_reset"};
constexpr Msg<void(float)> kStateManagerUpdate{"command_update(nDeltaTime:number)"};
constexpr Msg<void(int32_t)> kApplyTransitionToCurrentState{"command_apply_transition_to_current_state(iTransID:integer)"};
constexpr Msg<void(EntityRef, EntityRef, EntityRef, int32_t)> kManipulatorInit{
    "command_init(eStateManager:entity,eCharacterRoot:entity,eCharacterCam:entity,iInputPlayerId:integer)"};
constexpr Msg<void()> kManipulatorDeinit{"command_deinit"};
constexpr Msg<void(float, Vector)> kManipulatorUpdate{"command_update(nActualDistance:number,vLastHitNormal:vector)"};
// The session log's camera entries.
constexpr Msg<void(EntityRef, Vector, Vector)> kLogCameraMove{
    "command_log_camera_move(eCharacterRoot:entity,vDelta:vector,vStick:vector)"};
constexpr Msg<void(EntityRef)> kLogCameraCenter{"command_log_camera_center(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef)> kLogCameraLookatPartner{"command_log_camera_lookat_partner(eCharacterRoot:entity)"};

// The companions' properties the camera reads and writes, by their names.
const ScriptNamedProperty<CameraCharacterState> kStateCurrentOf{"m_CameraCharacterStateCurrent:CameraCharacterState"};
const ScriptNamedProperty<EntityRef> kTransitionOf{"m_eTransition:entity"};
const ScriptNamedProperty<EntityRef> kCamDataCollectorOf{"m_eCamDataCollector:entity"};
const ScriptNamedProperty<float> kCustomWorldYawOf{"m_nCustomWorldYaw:number"};
const ScriptNamedProperty<float> kCustomWorldPitchOf{"m_nCustomWorldPitch:number"};
const ScriptNamedProperty<bool> kYawInsideObjectConeHoldOf{"m_tyawinsideobjectconehold:truth"};
const ScriptNamedProperty<float> kYawInsideObjectConeHoldAngleOf{"m_nyawinsideobjectconehold:number"};
const ScriptNamedProperty<float> kYawToOf{"m_nyawto:number"};
// The definition (a CharacterCameraDef).
const ScriptNamedProperty<float> kDistanceOutCatchUpPowerOf{"m_nDistanceOutCatchUpPower:number"};
const ScriptNamedProperty<float> kCollisionSphereDiameterOf{"m_nCollisionspherediameter:number"};
const ScriptNamedProperty<float> kCharacterAvoidanceRadiusOf{"m_nCharacterAvoidanceRadius:number"};
const ScriptNamedProperty<float> kCharacterAvoidanceRadiusMaxOf{"m_nCharacterAvoidanceRadiusMax:number"};
const ScriptNamedProperty<float> kYheightOf{"m_nYheight:number"};

// Game events (GAME_EVENTS) the camera takes part in.
const int32_t kGameEventCharacterCameraActivated = 400;
const int32_t kGameEventGameSettingsMenuUpdated = 610;
// CAMERA_CHARACTER_DB ids the buttons request.
const int32_t kCameraDbForceBehind = 16;
const int32_t kCameraDbLookAtPartner = 17;
const int32_t kCameraDbHelper = 26;
// LOGICAL_INPUT_BUTTONS and the camera stick.
const int32_t kButtonCameraCenter = 34;
const int32_t kButtonCameraLookAtPartner = 35;
const int32_t kButtonCameraLookAtWaypoint = 18;
const int32_t kStickCamera = 1;
// The physics queries: pivot-sheet mask of rays and sweeps, node masks.
const int32_t kQueryPivotSheetMask = 4;
const int32_t kRayNodeMask = -1;
const int32_t kSweepNodeMask = 0;
// What CheckForCollision reports without a contact.
const float kNoCollisionDistance = 100000000.0f;
// The node type whose hits the camera ignores.
const char* const kRagdollBoneType = "RagdollBone";

}  // namespace charactercamera
