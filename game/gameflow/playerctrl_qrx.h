/*
 * Declares the typed handles and message constants by which other scripts read a player controller
 * and command it. Each message pairs a C++ signature with the script text that names it, and the
 * groups below tell in which state a controller handles it. An idle controller takes the activate
 * message with a player index, co-op flag and hero; from then on it answers the active-state
 * messages until the deactivate message makes it idle again. Locks, lookups and HUD switches work
 * in both states, so a sender need not check first. The properties are only declared here, with
 * their position noted beside them.
 */
#pragma once
// PlayerCtrl (module 311): lets one human player drive one hero. Idle until
// the player manager activates it with a player index, the co-op flag and the
// hero's character root; while active it turns that player's logical input
// into the hero's commands every frame (script-update bucket 4) and owns the
// player's camera, HUD and vibration control. Its properties and the
// messages it handles, for the scripts that reach it.
#include "game/gamemodules.h"

// Carries no C++ members: it is the type that ties the property handles below to this module. The
// controller's state sits in script properties on its entity, not in an object of this struct.
struct PlayerCtrl : ScriptModule<PlayerCtrl> {};

namespace playerctrl {

// S is a function type whose result is the receiver's answer and whose parameters are what the
// sender passes. Msg<int32_t()> asks for a number, while Msg<void(EntityRef)> hands over an entity
// and expects nothing back.
template <typename S>
using Msg = ScriptMessage<S>;

// --- Properties, in declaration order (0-11 exposed, 12-39 internal).
extern const PlayerCtrl::Property<EntityRef> kCharacterRoot;             // 0
// Positions count the declaration order, so a property put in the middle moves every later one by
// one, and the numbers noted here have to move with it.
extern const PlayerCtrl::Property<float> kTargetRange;                   // 1
extern const PlayerCtrl::Property<float> kTargetConeAngle;               // 2 degrees
extern const PlayerCtrl::Property<float> kTargetStickThreshold;          // 3
extern const PlayerCtrl::Property<float> kPickupCooldown;                // 4
extern const PlayerCtrl::Property<float> kPickupCooldownTimer;           // 5
extern const PlayerCtrl::Property<EntityRef> kTarget;                    // 6
extern const PlayerCtrl::Property<float> kStickHeading;                  // 7
extern const PlayerCtrl::Property<float> kStickLength;                   // 8
extern const PlayerCtrl::Property<int32_t> kPlayerInputId;               // 9
extern const PlayerCtrl::Property<bool> kIsInputActive;                  // 10
extern const PlayerCtrl::Property<int32_t> kLastButtonPressed;           // 11
extern const PlayerCtrl::Property<int32_t> kPlayableChar;                // 12
extern const PlayerCtrl::Property<EntityRef> kCamera;                    // 13
// This is the player's number, not the hero's place in the manager's controller list. In co-op the
// manager hands out 0 and 1 either way round, so neither number can be derived from the other.
extern const PlayerCtrl::Property<int32_t> kPlayerId;                    // 14, -1 while deactivated
extern const PlayerCtrl::Property<EntityRef> kSinglePlayCamera;          // 15
extern const PlayerCtrl::Property<EntityRef> kCoopCamera;                // 16
extern const PlayerCtrl::Property<EntityRef> kVibrationCtrl;             // 17
extern const PlayerCtrl::Property<EntityRef> kSingleplayHUD;             // 18
extern const PlayerCtrl::Property<EntityRef> kCoopHUD;                   // 19
extern const PlayerCtrl::Property<EntityRef> kHUD;                       // 20
extern const PlayerCtrl::Property<bool> kUseTargetLocking;               // 21
extern const PlayerCtrl::Property<float> kTargetLockDistance;            // 22
extern const PlayerCtrl::Property<float> kDodgeDeadzone;                 // 23
extern const PlayerCtrl::Property<EntityRef> kUseTrigger;                // 24
extern const PlayerCtrl::Property<EntityRef> kLastUseTrigger;            // 25
extern const PlayerCtrl::Property<bool> kStickReleasedUnderAttack;       // 26
extern const PlayerCtrl::Property<float> kLastDodgeTime;                 // 27
extern const PlayerCtrl::Property<ScriptList<EntityRef>> kVisibilityConditionList;  // 28
extern const PlayerCtrl::Property<EntityRef> kLookatTrigger;             // 29
extern const PlayerCtrl::Property<bool> kSpareFlag;                      // 30
extern const PlayerCtrl::Property<EntityRef> kGfxNode;                   // 31
extern const PlayerCtrl::Property<EntityRef> kAmbientLight;              // 32
extern const PlayerCtrl::Property<bool> kOldDodge;                       // 33
extern const PlayerCtrl::Property<bool> kSetPosCameraActive;             // 34
extern const PlayerCtrl::Property<Vector> kCameraDirection;              // 35
extern const PlayerCtrl::Property<ScriptList<EntityRef>> kLockKeyList;   // 36
extern const PlayerCtrl::Property<bool> kBlockBreakerDisallowed;         // 37
extern const PlayerCtrl::Property<bool> kShowReconnectHUD;               // 38
extern const PlayerCtrl::Property<Vector> kBreadcrumbTestPos;            // 39

// --- Messages handled in every state.
constexpr Msg<void(EntityRef)> kLockPlayer{"command_lock_player(eKey:entity)"};
// The manager forwards the caller's key unchanged for both locking and unlocking, so whoever locks
// has to keep that same entity at hand for the unlock.
constexpr Msg<void(EntityRef)> kUnlockPlayer{"command_unlock_player(eKey:entity)"};
constexpr Msg<bool(EntityRef)> kHasSomeoneElseLockedMe{"command_has_someone_else_locked_me(e:entity):truth"};
// Because this is answered while idle too, the manager can ask each controller in its list and
// compare the answers when it looks for a player.
constexpr Msg<int32_t()> kGetPlayerId{"command_get_player_id:integer"};
constexpr Msg<int32_t()> kGetPlayerInputId{"command_get_player_input_id:integer"};
constexpr Msg<void()> kDeactivateSetPosCamera{"command_deactivate_set_pos_camera"};
constexpr Msg<void(EntityRef)> kActivateSetPosCamera{"command_activate_set_pos_camera(eAttachPoint:entity)"};
constexpr Msg<void(EntityRef)> kSetGfxNode{"command_set_gfx_node(eGfxNode:entity)"};
constexpr Msg<EntityRef()> kGetGfxNode{"command_get_gfx_node:entity"};
constexpr Msg<void(EntityRef)> kSetAmbientLight{"command_set_ambient_light(eLight:entity)"};
constexpr Msg<EntityRef()> kGetAmbientLight{"command_get_ambient_light:entity"};
// Unlike the other get messages in this group it declares no result: the camera goes in as the
// argument and the sender receives nothing back.
constexpr Msg<void(EntityRef)> kGetViewportSetting{"commad_get_viewport_setting(eCamera:entity)"};
constexpr Msg<EntityRef()> kGetCamera{"command_get_camera:entity"};
constexpr Msg<void(EntityRef)> kRegisterConditionVisibility{"command_register_condition_visibililty(eCondition:entity)"};
constexpr Msg<void(EntityRef)> kUnregisterConditionVisibility{
    "command_unregister_condition_visibililty(eCondition:entity)"};
constexpr Msg<void(EntityRef)> kEnterLookatTrigger{"command_enter_lookat_trigger(eLookatTrigger:entity)"};
constexpr Msg<void(EntityRef)> kLeaveLookatTrigger{"command_leave_lookat_trigger(eLookatTrigger:entity)"};
constexpr Msg<void(EntityRef)> kRegisterUseTrigger{"command_register_use_trigger(eUseTrigger:entity)"};
constexpr Msg<void()> kResetUseTrigger{"command_reset_use_trigger"};
constexpr Msg<void(int32_t)> kShowTutorial{"command_show_tutorial(iTextIndex:integer)"};
constexpr Msg<void()> kHideTutorial{"command_hide_tutorial"};
constexpr Msg<void()> kShowReconnectControllerHud{"command_show_reconnect_controller_hud"};
constexpr Msg<void()> kHideReconnectControllerHud{"command_hide_reconnect_controller_hud"};
constexpr Msg<void()> kEnableHUD{"command_enable_HUD"};
// The manager sends this when a disable list gets its first requester, not for each request. One
// list covers all HUDs and another the single hero, so a controller can be told to hide a HUD that
// is already hidden.
constexpr Msg<void()> kDisableHUD{"command_disable_HUD"};
constexpr Msg<void(int32_t)> kGotPickup{"command_got_pickup(iAbility:integer)"};
constexpr Msg<void()> kDoDamageEffect{"command_do_damage_effect"};
constexpr Msg<void(float, float, bool)> kDoRumbleEffect{
    "command_do_rumble_effect(nDuration:number,nPower:number,tFade:truth)"};
constexpr Msg<void(Vector, Quat)> kTeleport{"command_teleport(vPos:vector,qOrient:quaternion)"};
constexpr Msg<void(EntityRef)> kSoundComboFinishedSoon{"command_sound_combo_finished_soon(eCombo:entity)"};
constexpr Msg<void(EntityRef)> kDebugShowUseTrigger{"debug_show_use_trigger(eUseTrigger:entity)"};
constexpr Msg<void()> kDebugHideUseTrigger{"debug_hide_use_trigger"};
// Game events: handled in every state, and by the active loop on top.
constexpr Msg<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};

// --- Handled while deactivated.
constexpr Msg<void(int32_t, bool, EntityRef)> kActivatePlayerCtrl{
    "command_activate_player_ctrl(iPlayerId:integer,tIsCoop:truth,eCharacterRoot:entity)"};

// --- Handled while active.
constexpr Msg<void(bool)> kDeactivatePlayerCtrl{"command_deactivate_player_ctrl(tIsSceneDeactivating:truth)"};
// The manager sends this once per registered condition and frame to the controllers that are
// enabled. With three conditions a controller gets it three times a frame, so the handler has to
// stay cheap.
constexpr Msg<void(EntityRef)> kTestVisibilityCondition{"command_test_visibility_condition(eVisCond:entity)"};
constexpr Msg<void(ScriptList<ComboItemStruct>)> kVisualizeComboBuildup{
    "command_visualize_combo_buildup(ComboStructList:list(comboitemstruct))"};
constexpr Msg<void(EntityRef)> kVisualizeCompletedCombo{"command_visualize_completed_combo(eCombo:entity)"};
constexpr Msg<void(float)> kVisualizeFailedCombo{"command_visualize_failed_combo(nVol:number)"};
constexpr Msg<void()> kFadeOutCombo{"command_fade_out_combo"};

// --- Handled by the active input loop.
constexpr Msg<void(EntityRef)> kHitBy{"command_hit_by(eEnemy:entity)"};
constexpr Msg<void()> kReleaseDodgeLock{"command_release_dodge_lock"};
constexpr Msg<void(EntityRef)> kAttackEnemy{"command_attack_enemy(eEnemy:entity)"};
constexpr Msg<void(bool)> kDoingBlockBreaker{"command_doing_block_breaker(tDissallow:truth)"};

// GAME_EVENTS the controller broadcasts and listens to.
const int32_t kGameEventSceneDeactivating = 2;
const int32_t kGameEventCharacterDead = 201;
const int32_t kGameEventCharacterDamageReceived = 203;
// Activation and deactivation have separate ids. A listener registers for one id per call, as the
// manager does for its scene events, so following both changes takes two registrations.
const int32_t kGameEventPlayerCtrlActivated = 300;
const int32_t kGameEventPlayerCtrlDeactivated = 301;
// The script-update bucket the controller's task runs in (PRE_FRAME).
const int32_t kScriptUpdateBucket = 4;

}  // namespace playerctrl

