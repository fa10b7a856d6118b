#pragma once
// CameraCtrl (module 107): the per-player camera controller, a script on a
// native Camera node. Its child cameras (CameraBase types) and modifiers
// register with it at load, filed by type. Once activated for a player and a
// character, it updates every active camera each frame, shows the first
// active one in the order 5, 4, 1, 3, 0, copies that pose onto its node,
// derives the frame's linear and angular velocity and places the player's
// audio listener. Its task runs once a frame from the hero's visual
// (runScript is off), after the character's pose.
#include "game/characters/characterrootlogic_qrx.h"
#include "game/gamemodules.h"

struct CameraCtrl : ScriptModule<CameraCtrl> {};

namespace cameractrl {

template <typename S>
using Msg = ScriptMessage<S>;

extern const CameraCtrl::Property<EntityRef> kCharacterRoot;              // 0 m_eCharacterRoot
extern const CameraCtrl::Property<ScriptList<EntityRef>> kCamerasList;    // 1 m_eCamerasList, by CAMERATYPE
extern const CameraCtrl::Property<ScriptList<EntityRef>> kModifierList;   // 2 m_eModifierList, by CAMERA_MODIFIER_TYPE
extern const CameraCtrl::Property<Vector> kCamVelocity;                   // 3 m_vCamVelocity (per frame)
extern const CameraCtrl::Property<Quat> kAngularVelocity;                 // 4 m_qAngularVelocity
extern const CameraCtrl::Property<bool> kInputEnabled;                    // 5 m_tInputEnabled
extern const CameraCtrl::Property<CameraData> kCurrentCameraData;         // 6 _sCurrentCameraData
extern const CameraCtrl::Property<int32_t> kPlayerId;                     // 7 _iPlayerId
extern const CameraCtrl::Property<bool> kIsCoop;                          // 8 _tIsCoop

// What the controller handles.
constexpr Msg<void(EntityRef)> kRegisterCamera{"command_register_camera(eCamera:entity)"};
constexpr Msg<void(EntityRef)> kRegisterModifier{"command_register_modifier(eModifier:entity)"};
constexpr Msg<bool(int32_t)> kIsCameraActive{"command_is_camera_active(iCameraType:integer):truth"};
constexpr Msg<void()> kAnimationStateEnded{"command_animation_state_ended"};
constexpr Msg<void(EntityRef, bool)> kCombatBegin{"command_combat_begin(eTarget:entity,tAllowCut:truth)"};
constexpr Msg<void()> kCombatEnd{"command_combat_end"};
constexpr Msg<void(EntityRef)> kSetGfxNode{"command_set_gfx_node(eGfxNode:entity)"};
constexpr Msg<void()> kDeactivateSetPosCamera{"command_deactivate_set_pos_camera"};
constexpr Msg<void(EntityRef)> kActivateSetPosCamera{"command_activate_set_pos_camera(eAttachPoint:entity)"};
constexpr Msg<void(float, EntityRef, EntityRef, float, bool)> kStartLookat{
    "command_start_lookat(nDuration:number,eLookAt:entity,eTargetPos:entity,nFov:number,tLockInput:truth)"};
constexpr Msg<void()> kStartDamageModifiers{"command_start_damage_modifiers"};
constexpr Msg<void(float)> kStartRecoilModifiers{"command_start_recoil_modifiers(nIntensity:number)"};
constexpr Msg<void(float, float, float)> kStartShake{"command_start_shake(ntime:number,nForce:number,nTimeFactor:number)"};
constexpr Msg<void(float, float)> kDoFovEffect{"command_do_fov_effect(nFov:number,nTime:number)"};
constexpr Msg<void(EntityRef, float, float)> kLookatTargetTimed{
    "command_lookat_target_timed(eTarget:entity,nTime:number,nFovFactor:number)"};
constexpr Msg<void(float, float)> kForceRotate{"command_force_rotate(nAngle:number,nTime:number)"};
constexpr Msg<void(Quat)> kPlayerTeleported{"command_player_teleported(qOrient:quaternion)"};
constexpr Msg<void(Vector)> kCharacterCamSetInVector{"command_character_cam_set_in_vector(vVector:vector)"};
constexpr Msg<void(float)> kStopLookat{"command_stop_lookat(nDuration:number)"};
constexpr Msg<void(CombatCutData)> kSetCombatCutData{"command_set_combat_cut_data(cutData:CombatCutData)"};
constexpr Msg<void(float)> kReturnToCharacterCamera{"command_return_to_character_camera(nTransitionTime:number)"};
constexpr Msg<bool()> kIsCombatSpecialCutsActive{"command_is_combat_special_cuts_active:truth"};
constexpr Msg<void(int32_t, bool, EntityRef)> kActivate{
    "command_activate(iPlayerId:integer,tIsCoop:truth,eCharacter:entity)"};
constexpr Msg<void()> kDeactivate{"command_deactivate"};

// What it sends its cameras besides the shared camera messages.
constexpr Msg<void(int32_t, EntityRef)> kCharacterCameraActivate{"command_activate(iPlayerId:integer,eCharacter:entity)"};
constexpr Msg<void(EntityRef, EntityRef)> kSetPosCameraActivate{
    "command_activate(eCharacterRoot:entity,eAttachPoint:entity)"};
constexpr Msg<void(float, EntityRef, EntityRef, float, bool)> kMoveToTarget{
    "command_move_to_target(nDuration:number,eLookAt:entity,eTargetPos:entity,nFov:number,tLockInput:truth)"};
constexpr Msg<void(float, bool)> kMoveToPlayer{"command_move_to_player(nDuration:number,tLockInput:truth)"};
constexpr Msg<void(Vector)> kSetInVector{"command_set_in_vector(vVector:vector)"};
constexpr Msg<void(CombatCutData)> kSetCutData{"command_set_cut_data(cutData:CombatCutData)"};

// The field of view a native camera takes (clamped to [1, 179] degrees).
const ScriptNamedProperty<float> kFovVertical{"fovVertical:number"};
const ScriptNamedProperty<EntityRef> kGfxNode{"gfxNode:entity"};

// Components of the angular velocity below this magnitude are zeroed.
const float kAngularEpsilon = 1.1920929e-7f;
// The listener stands this far above the followed character's centre.
const float kListenerHeight = 0.5f;

}  // namespace cameractrl
