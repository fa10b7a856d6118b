// PlayerCtrl: one human player's control of one hero. Deactivated, it only
// answers the root commands; the player manager activates it with a player
// index, the co-op flag and the hero, and from then on its task, resumed by
// the script-update control in bucket 4 (after the characters' update events
// of bucket 1, before their state tasks of buckets 5 and 6), turns the
// player's logical buttons and movement stick into the hero's commands every
// frame. Every step of that loop that sends a message stops the frame when
// the message left a state change pending (the controller was deactivated).
//
// The controller enters itself into the player manager's list at its
// playable-character index; a list already longer (a controller of a higher
// index registered first) keeps its entries.
#include "game/devtools/sessionloglib_qrx.h"
#include "game/animationcontrol/animationstatevg_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"

#include <cmath>

#include "kernel/script/entity/entity.h"

#include "game/animationcontrol/animationlib_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/characterbody/charactervisual_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/gameflow/scriptupdatelib_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "game/menus/playerhud_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "game/weapons/weaponlib_qrx.h"

namespace playerctrl {

// Turns the input control's button and stick answers into messages to one hero. Root answers in
// every state, StateDeactivated waits for activation, and StateActive binds hero, camera and HUD
// before it calls StateActiveDefault, whose loop makes one pass a frame. The states share the
// module's properties: handlers store triggers, locks and requests there, and the loop picks them
// up on its next pass. Order within a pass matters: the stick decides the target, the target feeds
// the attack buttons, and movement is sent after the attacks because they may change whether the
// hero is attacking.
const PlayerCtrl::Property<EntityRef> kCharacterRoot{"m_eCharacterRoot:entity", nullptr, nullptr, 3};
const PlayerCtrl::Property<float> kTargetRange{"m_nTargetRange:number", "6.000000", nullptr, 3};
// Held in degrees and multiplied by kDegToRadFactor where the target is asked for, so 180 is
// passed on as about 3.14.
const PlayerCtrl::Property<float> kTargetConeAngle{"m_nTargetConeAngle:number", "180.000000", nullptr, 3};
// Compared with the stick's length. At or below it the stick counts as resting for the target
// search, which then looks along the hero's facing.
const PlayerCtrl::Property<float> kTargetStickThreshold{"m_nTargetStickThreshold:number", "0.250000", nullptr, 3};
const PlayerCtrl::Property<float> kPickupCooldown{"m_nPickupCooldown:number", "1.000000", nullptr, 3};
// Set to kPickupCooldown when a weapon is taken and counted down by the loop, which stops it at
// exactly zero because a pickup is allowed only at that value.
const PlayerCtrl::Property<float> kPickupCooldownTimer{"m_nPickupCooldownTimer:number", "0.000000", nullptr, 3};
// Found anew in each active pass from the stick or the facing; CheckFinishMove and the attack
// buttons of the same pass rely on it.
const PlayerCtrl::Property<EntityRef> kTarget{"m_eTarget:entity", nullptr, nullptr, 3};
// Keeps its last value while the stick rests in the dead zone; only the length drops to zero then.
// The movement step still uses this heading for a moment after the stick is released.
const PlayerCtrl::Property<float> kStickHeading{"m_nStickHeading:number", nullptr, nullptr, 3};
const PlayerCtrl::Property<float> kStickLength{"m_nStickLength:number", nullptr, nullptr, 3};
const PlayerCtrl::Property<int32_t> kPlayerInputId{"m_iPlayerInputId:integer", "0", nullptr, 3};
// Derived from kLockKeyList by UpdateInputActive. A value written directly would be replaced at
// the next lock or unlock.
const PlayerCtrl::Property<bool> kIsInputActive{"m_tIsInputActive:truth", "true", nullptr, 3};
// Holds the logical button of the last attack, dodge or block, or -1 after a finishing move. The
// two special attacks and the counter attack leave it unchanged.
const PlayerCtrl::Property<int32_t> kLastButtonPressed{"m_iLastButtonPressed:integer", "0", nullptr, 3};
const PlayerCtrl::Property<int32_t> kPlayableChar{
    "m_iPlayableChar:integer", "0", "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Playable char", 1};
const PlayerCtrl::Property<EntityRef> kCamera{"m_eCamera:entity", nullptr, nullptr, 1};
const PlayerCtrl::Property<int32_t> kPlayerId{"m_iPlayerId:integer", "-1", nullptr, 1};
const PlayerCtrl::Property<EntityRef> kSinglePlayCamera{"m_eSinglePlayCamera:entity", nullptr,
                                                        "control=entityref|caption=SinglePlayCamera", 1};
const PlayerCtrl::Property<EntityRef> kCoopCamera{"m_eCoopCamera:entity", nullptr, "control=entityref|caption=CoopCamera", 1};
const PlayerCtrl::Property<EntityRef> kVibrationCtrl{"m_eVibrationCtrl:entity", nullptr,
                                                     "control=entityref|caption=Vibration ctrl", 1};
const PlayerCtrl::Property<EntityRef> kSingleplayHUD{"m_eSingleplayHUD:entity", nullptr,
                                                     "control=entityref|caption=Singleplay HUD", 1};
const PlayerCtrl::Property<EntityRef> kCoopHUD{"m_eCoopHUD:entity", nullptr, "control=entityref|caption=Coop HUD", 1};
// The HUD in use: activation copies either the single-player or the co-op one here, and kCamera is
// chosen the same way. Neither is cleared on deactivation.
const PlayerCtrl::Property<EntityRef> kHUD{"m_eHUD:entity", nullptr, nullptr, 1};
const PlayerCtrl::Property<bool> kUseTargetLocking{"m_tUseTargetLocking:truth", nullptr,
                                                   "control=truth|caption=Use target locking", 1};
const PlayerCtrl::Property<float> kTargetLockDistance{"m_nTargetLockDistance:number", nullptr,
                                                      "control=string|caption=Target lock distance", 1};
const PlayerCtrl::Property<float> kDodgeDeadzone{"m_nDodgeDeadzone:number", "0.400000",
                                                 "control=string|caption=Dodge Deadzone", 1};
// Valid for one pass: the loop clears it after use, so a trigger has to register again each frame
// for as long as the hero can use it.
const PlayerCtrl::Property<EntityRef> kUseTrigger{"m_eUseTrigger:entity", "", nullptr, 1};
// Outlives the clearing of kUseTrigger, so OnResetUseTrigger can still reach the trigger that
// registered most recently.
const PlayerCtrl::Property<EntityRef> kLastUseTrigger{"m_eLastUseTrigger:entity", "", nullptr, 1};
// Written at the end of an active pass and read in the next one, where a deflected stick then
// counts as a fresh flick for the older dodge.
const PlayerCtrl::Property<bool> kStickReleasedUnderAttack{"m_tStickReleasedUnderAttack:truth", "false", nullptr, 1};
const PlayerCtrl::Property<float> kLastDodgeTime{"m_nLastDodgeTime:number", "0.000000", nullptr, 1};
const PlayerCtrl::Property<ScriptList<EntityRef>> kVisibilityConditionList{"m_eVisibilityConditionList:list(entity)",
                                                                           nullptr, nullptr, 1};
const PlayerCtrl::Property<EntityRef> kLookatTrigger{"m_eLookatTrigger:entity", nullptr, nullptr, 1};
const PlayerCtrl::Property<bool> kSpareFlag{"m_tSpareFlag:truth", "false", nullptr, 1};
const PlayerCtrl::Property<EntityRef> kGfxNode{"m_eGfxNode:entity", nullptr, nullptr, 1};
const PlayerCtrl::Property<EntityRef> kAmbientLight{"m_eAmbientLight:entity", nullptr, nullptr, 1};
const PlayerCtrl::Property<bool> kOldDodge{"m_tOldDodge:truth", "false", nullptr, 1};
// While this is set and GetMoveStickWorld finds the stick deflected, the stored camera direction
// stays in force, so the cut to a placed camera does not turn the hero's course.
const PlayerCtrl::Property<bool> kSetPosCameraActive{"m_tSetPosCameraActive:truth", "false", nullptr, 1};
const PlayerCtrl::Property<Vector> kCameraDirection{"m_vCameraDirection:vector", nullptr, nullptr, 1};
// Acts as a set: each key stands for one holder of a lock, and input is active only while the list
// is empty.
const PlayerCtrl::Property<ScriptList<EntityRef>> kLockKeyList{"m_eLockKeyList:list(entity)", nullptr, nullptr, 1};
const PlayerCtrl::Property<bool> kBlockBreakerDisallowed{"m_tBlockBreakerDisallowed:truth", "false", nullptr, 1};
const PlayerCtrl::Property<bool> kShowReconnectHUD{"m_tShowReconnectHUD:truth", nullptr, nullptr, 1};
const PlayerCtrl::Property<Vector> kBreadcrumbTestPos{"m_vBreadcrumbTestPos:vector", nullptr, nullptr, 1};

namespace {

namespace cr = characterroot;

// --- What the controller reads and writes of its hero (a CharacterRoot).
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<EntityRef> kRootAIBrain{"m_eAIBrain:entity"};
const ScriptNamedProperty<EntityRef> kRootDef{"m_eCharacterDef:entity"};
const ScriptNamedProperty<EntityRef> kRootVisual{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<EntityRef> kRootPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kRootLogic{"m_eLogic:entity"};
const ScriptNamedProperty<float> kRootFaceHeading{"m_nFaceHeading:number"};
const ScriptNamedProperty<float> kRootMoveHeading{"m_nMoveHeading:number"};
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
const ScriptNamedProperty<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity"};
const ScriptNamedProperty<EntityRef> kRootTargetLock{"m_eTargetLockEntity:entity"};
const ScriptNamedProperty<bool> kRootDisallowAutoAim{"m_tDisallowAutoAim:truth"};
const ScriptNamedProperty<EntityRef> kRootWeapon{"m_eWeapon:entity"};
const ScriptNamedProperty<EntityRef> kRootNextWeapon{"m_eNextWeapon:entity"};
const ScriptNamedProperty<ScriptList<EntityRef>> kRootAttackerList{"m_eAttackerList:list(entity)"};
const ScriptNamedProperty<float> kRootLastHitTime{"m_nLastHitTime:number"};
const ScriptNamedProperty<int32_t> kRootFinishMoveButton{"m_iFinishMoveButton:integer"};
const ScriptNamedProperty<bool> kRootIsPlaceHolder{"m_tIsPlaceHolder:truth"};
const ScriptNamedProperty<float> kRootLeftAIMeshTime{"m_nLeftAIMeshTime:number"};
const ScriptNamedProperty<Vector> kRootLastValidPosition{"m_vLastValidPosition:vector"};
const ScriptNamedProperty<int32_t> kRootCharacterType{"_iCharacterType:integer"};
// CharacterDef.
const ScriptNamedProperty<int32_t> kDefCharacterType{"m_icharactertype:integer"};
const ScriptNamedProperty<float> kDefDistanceRemoveAttackTarget{"m_ndistanceremoveattacktarget:number"};
const ScriptNamedProperty<float> kDefDodgeAngle{"m_ndodgeangle:number"};
const ScriptNamedProperty<bool> kDefDodgeReversed{"m_tdodgereversed:truth"};
const ScriptNamedProperty<float> kDefWeaponPickupRange{"m_nweaponpickuprange:number"};
// CharacterRootLogic, animation states and combos.
const ScriptNamedProperty<EntityRef> kLogicCurAnimState{"m_eCurAnimState:entity"};
const ScriptNamedProperty<bool> kLogicBlockHeld{"m_tBlockHeld:truth"};
const ScriptNamedProperty<int32_t> kComboForceSpecialAnimation{"m_iForceSpecialAnimation:integer"};
// The camera, the use triggers and the AI world.
const ScriptNamedProperty<bool> kCameraInputEnabled{"m_tInputEnabled:truth"};
const ScriptNamedProperty<int32_t> kTriggerUseType{"m_iusetype:integer"};
const ScriptNamedProperty<float> kAIWorldEntityRadius{"entityRadius:number"};

template <typename S>
using M = ScriptMessage<S>;
// The camera.
constexpr M<void(int32_t, bool, EntityRef)> kCameraActivate{
    "command_activate(iPlayerId:integer,tIsCoop:truth,eCharacter:entity)"};
constexpr M<void()> kCameraDeactivate{"command_deactivate"};
constexpr M<void(EntityRef, bool)> kCombatBegin{"command_combat_begin(eTarget:entity,tAllowCut:truth)"};
constexpr M<void()> kCombatEnd{"command_combat_end"};
constexpr M<void(Quat)> kPlayerTeleported{"command_player_teleported(qOrient:quaternion)"};
constexpr M<void()> kStartDamageModifiers{"command_start_damage_modifiers"};
constexpr M<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};
// The player HUD and its combo HUD.
constexpr M<void(EntityRef)> kSetupPlayerHUD{"setup_player_HUD(eCharacterRoot:entity)"};
constexpr M<void()> kHudClear{"command_clear"};
constexpr M<void()> kDeactivatePlayerHUD{"command_deactivate_player_HUD"};
constexpr M<void(int32_t, int32_t)> kHudShowTutorial{"command_show_tutorial(iTextIndex:integer,iPlayer:integer)"};
constexpr M<void()> kHudEnterLookatTrigger{"command_enter_lookat_trigger"};
constexpr M<void()> kHudLeaveLookatTrigger{"command_leave_lookat_trigger"};
constexpr M<void(int32_t, Vector)> kShowUse{"command_show_use(iTriggerType:integer,vTriggerPos:vector)"};
constexpr M<void()> kHideUse{"command_hide_use"};
constexpr M<bool()> kIsReconnectHudVisible{"command_is_reconnect_controller_hud_visible:truth"};
constexpr M<void(float)> kHudDamage{"command_damage(nHealthFraction:number)"};
constexpr M<void()> kHudDeath{"command_death"};
constexpr M<int32_t()> kGetLastFrameComboSize{"command_Get_last_frame_combo_size:integer"};
// The vibration control.
constexpr M<void(EntityRef, int32_t)> kVibrationInit{"command_init(eCharacterRoot:entity,nPlayerID:integer)"};
constexpr M<void()> kVibrationDeinit{"command_deinit"};
constexpr M<void()> kVibrationClear{"command_clear"};
constexpr M<void()> kVibrationDamageReceived{"command_damage_received"};
// The hero's behaviour handler, animation control and logic; other characters.
constexpr M<void(int32_t)> kSetRootBehavior{"command_set_root_behavior(iIndex:integer)"};
constexpr M<EntityRef()> kGetAnimationStateEntity{"command_get_animation_state_entity:entity"};
constexpr M<float()> kGetMainStateTimeplayed{"command_get_main_state_timeplayed:number"};
constexpr M<EntityRef(int32_t)> kGetRagdollBone{"command_get_ragdoll_bone(iBoneFlagID:integer):entity"};
constexpr M<void(int32_t, float, float)> kForceAnimAlways{
    "command_force_anim_always(iAnimState:integer,nOverrideBlending:number,nOverrideStartPlayPos:number)"};
constexpr M<void()> kForceFinishingMove{"command_force_finishing_move"};
constexpr M<void(EntityRef)> kAttackerFinishedCombo{"command_attacker_finished_combo(eAttacker:entity)"};
constexpr M<void(EntityRef)> kAttackerFailedCombo{"command_attacker_failed_combo(eAttacker:entity)"};
constexpr M<EntityRef(float, float, float, EntityRef)> kGetTargetEmptyIgnore{
    "command_get_target_empty_ignore(nHeading:number,nConeAngle:number,nConeRange:number,eMustHaveAttackTarget:entity):"
    "entity"};
// Triggers.
constexpr M<void(EntityRef, bool)> kTriggerUseCondition{"command_trigger_use_condition(eCharacterRoot:entity,tAutoUse:truth)"};
constexpr M<bool()> kCanShowUseUi{"command_can_show_use_ui:truth"};
constexpr M<bool(EntityRef)> kIsVisibilityTriggerAllowed{"command_is_visibility_trigger_allowed(ePlayerCtrl:entity):truth"};
// Controls held by libraries.
constexpr M<void(int32_t, EntityRef, int32_t, float, EntityRef)> kBroadcastGameEvent{
    "command_broadcast_gameevent(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr M<void(int32_t, EntityRef)> kRegisterGameEventListener{
    "command_register_gameevent_listener(iGameEvent:integer,eListener:entity)"};
using gamestatectrl::kIsAbilityUnlocked;
constexpr M<bool(EntityRef)> kOrchestratorIsInCombat{"command_is_in_combat(eCharacter:entity):truth"};
constexpr M<void(int32_t, EntityRef, EntityRef)> kLogButtonPressed{
    "command_log_button_pressed(iPlayerId:integer,eCharacterRoot:entity,eTarget:entity)"};
constexpr M<void()> kShowIngameMenu{"command_show_ingame_menu"};
constexpr M<void(EntityRef)> kSetActiveAnimationCtrlSoft{"command_set_active_animation_ctrl_soft(eAnimationCtrl:entity)"};
constexpr M<EntityRef()> kGetActiveAnimationCtrl{"command_get_active_AnimationCtrl:entity"};
constexpr M<void(EntityRef)> kSetActiveAnimationCtrl{"command_set_active_AnimationCtrl(eCharAnimCtrl:entity)"};
constexpr M<bool(int32_t)> kIsUserSignedIn{"IsUserSignedIn(controller:integer):truth"};
constexpr M<bool(Vector)> kIsInsideMesh{"IsInsideMesh(vector):truth"};
constexpr M<Vector(Vector, Vector, float)> kTraceLine{"TraceLine(vector,vector,number):vector"};
constexpr M<bool(ScriptText)> kHasScript{"HasScript(string):truth"};
// The scene's editor camera; the boss's behaviours (debug).
const ScriptNamedProperty<EntityRef> kSceneEditorCamera{"editorCamera:entity"};
constexpr M<EntityRef()> kGetBehavior{"command_get_behavior:entity"};
constexpr M<EntityRef()> kGetCombatBehaviour{"command_get_combat_behaviour:entity"};
constexpr M<void()> kDebugGotoPhase4{"command_debug_goto_phase_4"};

// LOGICAL_INPUT_BUTTONS.
const int32_t kAttack0 = 21;
const int32_t kAttack1 = 22;
const int32_t kAttack2 = 23;
const int32_t kUse = 24;
const int32_t kSpecialAttack1 = 25;
const int32_t kCounterAttack = 26;
const int32_t kSpecialAttack2 = 27;
const int32_t kDefend = 28;
// Other enumeration values.
const int32_t kStickMovement = 0;
const int32_t kPlatformX360 = 2;
const int32_t kUseTypePickUp = 7;
const int32_t kActionDropWeapon = 27;
const int32_t kStateGrabWeapon = 12;
const int32_t kSpecialInverseControl = 1;
const int32_t kSpecialDodge = 5;
const int32_t kSpecialSpamSendAction = 10;
const int32_t kAnimationTypeCounter = 8;
const int32_t kAnimationTypeFinishingMove = 9;
const int32_t kOverrideFinishingMove = 4;
const int32_t kOverrideCounterAttack = 6;
const int32_t kHeadBone = 1;
const int32_t kPelvisBone = 8;
const int32_t kAbilityThrow = 1;
const int32_t kAbilityRush = 5;
const int32_t kAbilityRage = 6;
const int32_t kAbilityDodgeOrBlock = 2;
// Lies far outside the range of -pi to pi that HeadingTo can return, so it cannot be mistaken for
// a real heading.
const float kNoHeading = -1000.0f;
const float kDeadZone = 0.1f;

using Ctx = ScriptModuleContext<PlayerCtrl>;

EntityRef SelfRef(const Ctx& c) { return EntityRef(c.Self()); }
EntityRef Hero(const Ctx& c) { return c.Property(kCharacterRoot).Get(); }
// A null entity yields a null reference, which lets lookups be chained, such as hero to logic to
// animation state, with a single test at the end.
EntityRef Of(const Ctx& c, const EntityRef& e, const ScriptNamedProperty<EntityRef>& p) {
  return e.Get() ? c.PropertyOf(e, p).Get() : EntityRef();
}
EntityRef HeroRef(const Ctx& c, const ScriptNamedProperty<EntityRef>& p) { return Of(c, Hero(c), p); }
// A null entity gives a default vector and no error, so callers that must tell a missing entity
// from a position have to test the reference first.
Vector PositionOf(const Ctx& c, const EntityRef& e) { return e.Get() ? c.PropertyOf(e, kWorldPosProperty).Get() : Vector(); }
float Distance(const Vector& a, const Vector& b) { return (a - b).Length(); }
// Measured on the ground plane from the z axis toward the x axis, with height ignored: a point
// straight along +z gives 0, and one along +x gives atan2(1, 0), about 1.57.
float HeadingTo(const Vector& from, const Vector& to) {
  const Vector d = to - from;
  return std::atan2(d.x, d.z);
}
bool IsScript(const Ctx& c, const EntityRef& e, const char* name) {
  bool is = false;
  if (e.Get()) c.Ask(is, e, kHasScript, ScriptText(name));
  return is;
}
EntityRef InputControl(const Ctx& c) { return c.PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get(); }
EntityRef AnimationVisualization(const Ctx& c) {
  return c.PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationVisualizationCtrl).Get();
}
float GameTime() { return WorldLibGameTime(); }
float Elapsed() { return BuiltinValueOf(kTimePassedValue); }
// The hero's ability set: its definition's character type, 0 or 1; -1 has none.
int32_t AbilitySet(const Ctx& c) {
  const EntityRef def = HeroRef(c, kRootDef);
  const int32_t type = def.Get() ? c.PropertyOf(def, kDefCharacterType).Get() : -1;
  // Other type values collapse to -1, for which the ABILITY macro answers false without asking the
  // game state.
  return type == 0 || type == 1 ? type : -1;
}
// The current animation state of the hero's logic is a counter attack or a
// finishing move, or sends its special action repeatedly.
bool InSpecialAnimation(const Ctx& c) {
  const EntityRef state = Of(c, HeroRef(c, kRootLogic), kLogicCurAnimState);
  if (!state.Get()) return false;
  const int32_t type = c.PropertyOf(state, kAnimStateAnimationType).Get();
  return type == kAnimationTypeCounter || type == kAnimationTypeFinishingMove ||
         c.PropertyOf(state, kAnimStateSpecialHandling).Get() == kSpecialSpamSendAction;
}

}  // namespace

// --- Private functions.
struct Functions : PlayerCtrl::Functions<Functions> {
  // Has to run after each change of the lock list and after a new camera is chosen, since it
  // copies the resulting flag to the camera as well.
  void UpdateInputActive() {
    if (Property(kLockKeyList).Size() == 0) {
      Property(kIsInputActive) = true;
    } else {
      const EntityRef hero = Hero(*this);
      if (hero.Get()) {
        // The loop sends no movement while input is inactive, so the stop must be sent here.
        // Passing the hero's present headings with speed 0 halts it without turning it.
        HANDLER_SEND(hero, cr::kSetMovement, PropertyOf(hero, kRootMoveHeading).Get(), PropertyOf(hero, kRootFaceHeading).Get(),
                     0.0f);
      }
      Property(kIsInputActive) = false;
    }
    const EntityRef camera = Property(kCamera);
    if (camera.Get()) PropertyOf(camera, kCameraInputEnabled) = Property(kIsInputActive).Get();
  }
  // The movement stick on the ground plane: right along the camera's right
  // axis, forward along its forward axis.
  void GetMoveStickWorld(ScriptReply<Vector> out) {
    Vector stick;
    HANDLER_ASK(stick, InputControl(*this), inputctrl::kGetStickCircle, Property(kPlayerInputId).Get(), kStickMovement);
    const bool deflected = stick.y > 0.3f || stick.x > 0.2f;
    if (!(Property(kSetPosCameraActive) && deflected)) {
      // Once this branch runs, the flag is dropped and the direction follows the camera again in
      // later frames, until another placed camera is activated.
      Property(kSetPosCameraActive) = false;
      // Starts from the stored direction so that an ask that writes nothing leaves the previous
      // one in use.
      Vector direction = Property(kCameraDirection);
      HANDLER_ASK(direction, Property(kCamera).Get(), kConvertDirectionToWorldSpace,
                  PropertyOf(MathLib::GetLibraryEntity(), mathlib::kZAxis).Get());
      Property(kCameraDirection) = direction;
    }
    Vector forward = Property(kCameraDirection);
    // Height is removed before normalising, so a camera tilted downward does not slow the hero. A
    // camera looking straight down leaves length 0, which gives a zero vector instead of a
    // division by zero.
    forward.y = 0.0f;
    const float length = forward.Length();
    forward = length > 0.0f ? forward * (1.0f / length) : Vector();
    const Vector up = PropertyOf(MathLib::GetLibraryEntity(), mathlib::kYAxis);
    // Up crossed with forward is the right axis: (0,1,0) x (0,0,1) = (1,0,0). With that forward, a
    // stick of (0.5, 0.5) becomes (0.5, 0, 0.5). The stick's own length is kept and later serves
    // as the movement speed.
    out = up.Cross(forward) * stick.x + forward * stick.y;
  }
  // Answers true when the press was used up by a finishing move, in which case the caller must not
  // send its normal attack. That needs a living target that is not in slave mode and whose
  // expected finishing button is the one pressed.
  void CheckFinishMove(ScriptReply<bool> out, int32_t iButton) {
    out = false;
    const EntityRef target = Property(kTarget);
    if (!target.Get() || PropertyOf(target, kRootHealth).Get() <= 0.0f) return;
    bool slave = false;
    HANDLER_ASK(slave, target, cr::kIsInSlaveMode);
    if (slave || PropertyOf(target, kRootFinishMoveButton).Get() != iButton) return;
    const EntityRef hero = Hero(*this);
    // The finishing-move message carries no opponent, so the hero's next target has to be set
    // before it is sent.
    if (hero.Get()) PropertyOf(hero, characterroot::kNextAttackTarget) = target;
    HANDLER_SEND(HeroRef(*this, kRootLogic), kForceFinishingMove);
    Property(kLastButtonPressed) = -1;
    out = true;
  }
  // The angle is in radians and must exceed the limit; an angle equal to it fails. Without a
  // definition the limit is 1.5, a little under a right angle.
  void DodgeTest(ScriptReply<bool> out, float nAngle) {
    const EntityRef def = HeroRef(*this, kRootDef);
    const float limit = def.Get() ? PropertyOf(def, kDefDodgeAngle).Get() : 1.5f;
    out = nAngle > limit;
  }
  void BreadcrumbTestWorldDirection(ScriptReply<bool> out, Vector vDir) {
    out = false;
    const float length = vDir.Length();
    const Vector direction = length > 0.0f ? vDir * (1.0f / length) : Vector();
    Vector local = direction;
    HANDLER_ASK(local, Hero(*this), kConvertDirectionFromWorldSpaceMessage, direction);
    Property(kBreadcrumbTestPos) = PositionOf(*this, HeroRef(*this, kRootPhysics)) + local * 1.1f;
    bool inside = false;
    HANDLER_ASK(inside, WorldLibAIWorld(), kIsInsideMesh, Property(kBreadcrumbTestPos).Get());
    out = inside;
  }
  // Debug: the hero to two metres in front of the editor camera (the
  // arguments are not used).
  void TeleportPlayer(Vector, Quat) {
    const EntityRef hero = Hero(*this);
    if (!hero.Get()) return;
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    const EntityRef camera = scene.Get() ? PropertyOf(scene, kSceneEditorCamera).Get() : EntityRef();
    Vector forward;
    HANDLER_ASK(forward, camera, kConvertDirectionToWorldSpace, PropertyOf(MathLib::GetLibraryEntity(), mathlib::kZAxis).Get());
    HANDLER_SEND(hero, cr::kTeleport, PositionOf(*this, camera) + forward * 2.0f,
                 PropertyOf(MathLib::GetLibraryEntity(), mathlib::kIdentity).Get());
  }
  // Debug: the boss's fight to its fourth phase.
  void SendPhaseMessage() {
    const EntityRef boss = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kUnderboss).Get();
    EntityRef behavior;
    HANDLER_ASK(behavior, Of(*this, boss, kRootBehaviorHandler), kGetBehavior);
    EntityRef combat;
    HANDLER_ASK(combat, behavior, kGetCombatBehaviour);
    HANDLER_SEND(combat, kDebugGotoPhase4);
  }
  void TeleportPartnerCloseToMe() {
    EntityRef korvane;
    EntityRef brannock;
    HANDLER_CALL_FOR(korvane, characterlib::kGetPlayableCharacter, 0);
    HANDLER_CALL_FOR(brannock, characterlib::kGetPlayableCharacter, 1);
    const EntityRef hero = Hero(*this);
    // When the hero is character 0 the partner is character 1; otherwise character 0 is taken.
    const EntityRef partner = korvane.Get() == hero.Get() ? brannock : korvane;
    if (!partner.Get() || !hero.Get()) return;
    // The offset is along the world's x axis, not relative to the hero's facing, with a small lift
    // of 0.2 in height.
    HANDLER_SEND(partner, cr::kTeleport, PositionOf(*this, hero) + Vector(1.0f, 0.2f, 0.0f),
                 PropertyOf(MathLib::GetLibraryEntity(), mathlib::kIdentity).Get());
  }
};
constexpr ScriptFunctionRef<&Functions::UpdateInputActive> kUpdateInputActive{"UpdateInputActive"};
constexpr ScriptFunctionRef<&Functions::GetMoveStickWorld> kGetMoveStickWorld{"GetMoveStickWorld:vector"};
constexpr ScriptFunctionRef<&Functions::CheckFinishMove> kCheckFinishMove{"CheckFinishMove(iButton:integer):truth"};
constexpr ScriptFunctionRef<&Functions::DodgeTest> kDodgeTest{"DodgeTest(nAngle:number):truth"};
constexpr ScriptFunctionRef<&Functions::BreadcrumbTestWorldDirection> kBreadcrumbTestWorldDirection{
    "BreadcrumbTestWorldDirection(vDir:vector):truth"};
constexpr ScriptFunctionRef<&Functions::TeleportPlayer> kTeleportPlayer{"TeleportPlayer(vpos:vector,qorient:quaternion)"};
constexpr ScriptFunctionRef<&Functions::SendPhaseMessage> kSendPhaseMessage{"SendPhaseMessage"};
constexpr ScriptFunctionRef<&Functions::TeleportPartnerCloseToMe> kTeleportPartnerCloseToMe{"TeleportPartnerCloseToMe"};
const ScriptLocalDecl kGetMoveStickWorldLocals[] = {{"vstick", "vector"}, {"vdir", "vector"}};
const ScriptLocalDecl kTeleportPartnerLocals[] = {{"ekorvane", "entity"}, {"ebrannock", "entity"}};

// --- The root scope: handlers of every state.
struct Root : PlayerCtrl::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, iindex);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef ComboHud() const {
    const EntityRef hud = Property(kHUD);
    return hud.Get() ? PropertyOf(hud, playerhud::kComboBuildupHud).Get() : EntityRef();
  }

  void OnInitializeLocal();
  void OnInitializeExternal();
  // Keys still held when the scene shuts down would lock the player later with nobody left to
  // release them, so they are all dropped here.
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId != kGameEventSceneDeactivating) return;
    Property(kLockKeyList).Clear();
    Property(kGfxNode) = EntityRef();
  }
  void OnStopModeUpdate() {
    CallFor(PropertyOf(Self(), kAutoNameProperty), kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("PLAYABLE_CHARACTERS"),
            Property(kPlayableChar).Get());
    HANDLER_CALL(stringlib::kAutoNameHack, SelfRef(*this));
  }

  // A key is entered at most once, so a holder that locks twice is released by one unlock.
  void OnLockPlayer(EntityRef eKey) {
    if (Property(kLockKeyList).Find(eKey) < 0) Property(kLockKeyList).PushBack(eKey);
    HANDLER_CALL(kUpdateInputActive);
  }
  // An unknown key changes nothing. With keys A and B in the list, releasing A leaves B and input
  // stays off; only the removal of the last key turns it on again.
  void OnUnlockPlayer(EntityRef eKey) {
    const int32_t at = Property(kLockKeyList).Find(eKey);
    if (at >= 0) Property(kLockKeyList).Erase(at);
    HANDLER_CALL(kUpdateInputActive);
  }
  // False in one case only: the list holds a single key and that key is e.
  void OnHasSomeoneElseLockedMe(ScriptReply<bool> out, EntityRef e) {
    out = Property(kLockKeyList).Size() > 1 || Property(kLockKeyList).Find(e) < 0;
  }
  void OnGetPlayerId(ScriptReply<int32_t> out) { out = Property(kPlayerId).Get(); }
  void OnGetPlayerInputId(ScriptReply<int32_t> out) { out = Property(kPlayerInputId).Get(); }
  void OnDeactivateSetPosCamera() { HANDLER_SEND(Property(kCamera).Get(), kDeactivateSetPosCamera); }
  // The flag is raised before the camera is told, so GetMoveStickWorld can keep the old direction
  // from the first frame of the new view.
  void OnActivateSetPosCamera(EntityRef eAttachPoint) {
    Property(kSetPosCameraActive) = true;
    HANDLER_SEND(Property(kCamera).Get(), kActivateSetPosCamera, eAttachPoint);
  }
  void OnSetGfxNode(EntityRef eGfxNode) { Property(kGfxNode) = eGfxNode; }
  void OnGetGfxNode(ScriptReply<EntityRef> out) { out = Property(kGfxNode).Get(); }
  void OnSetAmbientLight(EntityRef eLight) { Property(kAmbientLight) = eLight; }
  void OnGetAmbientLight(ScriptReply<EntityRef> out) { out = Property(kAmbientLight).Get(); }
  void OnGetViewportSetting(EntityRef eCamera) { HANDLER_SEND(Property(kCamera).Get(), kGetViewportSetting, eCamera); }
  void OnGetCamera(ScriptReply<EntityRef> out) { out = Property(kCamera).Get(); }
  void OnRegisterConditionVisibility(EntityRef eCondition) { Property(kVisibilityConditionList).PushBack(eCondition); }
  void OnUnregisterConditionVisibility(EntityRef eCondition) {
    const int32_t at = Property(kVisibilityConditionList).Find(eCondition);
    if (at >= 0) Property(kVisibilityConditionList).Erase(at);
  }
  void OnEnterLookatTrigger(EntityRef eLookatTrigger) {
    Property(kLookatTrigger) = eLookatTrigger;
    HANDLER_SEND(Property(kHUD).Get(), kHudEnterLookatTrigger);
  }
  void OnLeaveLookatTrigger(EntityRef) {
    HANDLER_SEND(Property(kHUD).Get(), kHudLeaveLookatTrigger);
    Property(kLookatTrigger) = EntityRef();
  }
  void OnRegisterUseTrigger(EntityRef eUseTrigger) {
    Property(kUseTrigger) = eUseTrigger;
    Property(kLastUseTrigger) = eUseTrigger;
  }
  void OnResetUseTrigger() {
    // Usually the loop has already cleared the first reference and only the second reaches the
    // trigger. When both are set to the same trigger, it gets the message twice.
    HANDLER_SEND(Property(kUseTrigger).Get(), kResetUseTrigger);
    HANDLER_SEND(Property(kLastUseTrigger).Get(), kResetUseTrigger);
  }
  void OnShowTutorial(int32_t iTextIndex) {
    HANDLER_SEND(Property(kHUD).Get(), kHudShowTutorial, iTextIndex, Property(kPlayerId).Get());
  }
  void OnHideTutorial() { HANDLER_SEND(Property(kHUD).Get(), kHideTutorial); }
  // Only records the request; the loop carries it out in its next active pass, after checking the
  // platform and the signed-in user.
  void OnShowReconnectControllerHud() { Property(kShowReconnectHUD) = true; }
  void OnHideReconnectControllerHud() {
    // Cleared first, so that a request the loop has not yet handled does not bring the HUD up
    // after it was told to hide.
    Property(kShowReconnectHUD) = false;
    const EntityRef hud = Property(kHUD);
    if (!hud.Get()) return;
    bool visible = false;
    HANDLER_ASK(visible, hud, kIsReconnectHudVisible);
    if (visible) HANDLER_SEND(hud, kHideReconnectControllerHud);
  }
  void OnEnableHUD() {
    const EntityRef hud = Property(kHUD);
    if (hud.Get()) PropertyOf(hud, kEnabledProperty) = true;
  }
  void OnDisableHUD() {
    // Covers both HUDs, not just the one in use, so neither stays visible if the controller is
    // later activated in the other mode. OnEnableHUD turns on the current one only.
    for (const EntityRef& hud : {Property(kSingleplayHUD).Get(), Property(kCoopHUD).Get()}) {
      if (hud.Get()) PropertyOf(hud, kEnabledProperty) = false;
    }
  }
  void OnGotPickup(int32_t iAbility) { HANDLER_SEND(Property(kHUD).Get(), kGotPickup, iAbility); }
  void OnDoDamageEffect() {
    const EntityRef hero = Hero(*this);
    if (!hero.Get()) return;
    // The fraction stays 0 if the hero leaves the ask unanswered. HUD, vibration and camera are
    // then told in this order.
    float fraction = 0.0f;
    HANDLER_ASK(fraction, hero, cr::kGetHealthFraction);
    HANDLER_SEND(Property(kHUD).Get(), kHudDamage, fraction);
    HANDLER_SEND(Property(kVibrationCtrl).Get(), kVibrationDamageReceived);
    HANDLER_SEND(Property(kCamera).Get(), kStartDamageModifiers);
  }
  void OnDoRumbleEffect(float nDuration, float nPower, bool tFade) {
    if (!Hero(*this).Get()) return;
    HANDLER_SEND(Property(kVibrationCtrl).Get(), kDoRumbleEffect, nDuration, nPower, tFade);
  }
  void OnTeleport(Vector, Quat qOrient) { HANDLER_SEND(Property(kCamera).Get(), kPlayerTeleported, qOrient); }
  void OnSoundComboFinishedSoon(EntityRef eCombo) { HANDLER_SEND(ComboHud(), kSoundComboFinishedSoon, eCombo); }
  void OnDebugShowUseTrigger(EntityRef eUseTrigger) {
    if (!eUseTrigger.Get()) return;
    HANDLER_SEND(Property(kHUD).Get(), kShowUse, PropertyOf(eUseTrigger, kTriggerUseType).Get(),
                 PositionOf(*this, eUseTrigger));
  }
  void OnDebugHideUseTrigger() { HANDLER_SEND(Property(kHUD).Get(), kHideUse); }
};

struct StateDeactivated : PlayerCtrl::Block<StateDeactivated> {
  int Body() {
    SCRIPT_BEGIN;
    // Sent before the player id is reset, so a listener that asks for the id while handling the
    // event still gets the one that was in use.
    SCRIPT_SEND(GameEventLibGameEventCtrl(), kBroadcastGameEvent, kGameEventPlayerCtrlDeactivated, SelfRef(*this), 0, 0.0f,
                EntityRef());
    Property(kPlayerId) = -1;
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  void OnActivatePlayerCtrl(int32_t iPlayerId, bool tIsCoop, EntityRef eCharacterRoot);
};

// The developer's free-movement mode: no member enters it and its behaviour
// is not given; it holds the controller a frame at a time while it runs.
struct StateAcviteDebug : PlayerCtrl::Block<StateAcviteDebug> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
};

// --- The active input loop, nested in StateActive.
struct StateActiveDefault : PlayerCtrl::Block<StateActiveDefault> {
  // Seconds since the stick last left its rest position; movement under lock-on changes its
  // heading after 0.3 of them.
  SCRIPT_LOCAL(float, nstickfreetime);
  // Whether the camera has been told of a combat, not whether one is going on; it keeps begin and
  // end messages in pairs.
  SCRIPT_LOCAL(bool, twasincombat);
  SCRIPT_LOCAL(float, ndebugprintftime);
  SCRIPT_LOCAL(float, ndebugprintftimer);
  SCRIPT_LOCAL(bool, tshowourui);
  SCRIPT_LOCAL(Vector, vrandompos);
  SCRIPT_LOCAL(EntityRef, etriggertoactivate);
  SCRIPT_LOCAL(EntityRef, evistrigger);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  SCRIPT_LOCAL(EntityRef, ecurrenttrigger);
  SCRIPT_LOCAL(bool, tpickupweaponallowed);
  SCRIPT_LOCAL(EntityRef, epickupableweapon);
  SCRIPT_LOCAL(Vector, vmovestickworld);
  SCRIPT_LOCAL(Vector, vmovestickworldpolar);
  SCRIPT_LOCAL(EntityRef, ecuranimstate);
  SCRIPT_LOCAL(float, nrange);
  SCRIPT_LOCAL(bool, tisattacking);
  SCRIPT_LOCAL(bool, tinitiateattack);
  SCRIPT_LOCAL(bool, tdoit);
  SCRIPT_LOCAL(bool, tincombat);
  SCRIPT_LOCAL(float, nmovespeed);
  SCRIPT_LOCAL(float, nmoveheading);
  SCRIPT_LOCAL(float, nfaceheading);
  SCRIPT_LOCAL(Vector, vtargetpos);
  SCRIPT_LOCAL(EntityRef, eheadbone);
  SCRIPT_LOCAL(EntityRef, epelvisbone);
  SCRIPT_LOCAL(bool, tdodging);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(Vector, vdirtoenemy);
  SCRIPT_LOCAL(bool, tdosteparound);
  SCRIPT_LOCAL(EntityRef, etester);
  SCRIPT_LOCAL(Vector, vworldstickdir);
  SCRIPT_LOCAL(Vector, venemydir);
  SCRIPT_LOCAL_NAMED(bool, tdosteparound2, "tdosteparound");
  SCRIPT_LOCAL_NAMED(EntityRef, etester2, "etester");
  SCRIPT_LOCAL_NAMED(Vector, vworldstickdir2, "vworldstickdir");
  SCRIPT_LOCAL_NAMED(Vector, venemydir2, "venemydir");
  // Answers of the asks that have no local of their own.
  SCRIPT_LOCAL(float, nanswer);
  // These four are scratch values that later steps overwrite. The loop sets them to a default
  // before many asks, so that an answer left over from an earlier one cannot be taken for a new
  // one.
  SCRIPT_LOCAL(bool, tanswer);
  SCRIPT_LOCAL(int32_t, ianswer);
  SCRIPT_LOCAL(Vector, vanswer);

  EntityRef Hero() const { return Property(kCharacterRoot).Get(); }
  EntityRef HeroOf(const ScriptNamedProperty<EntityRef>& p) const { return HeroRef(*this, p); }
  EntityRef Hud() const { return Property(kHUD).Get(); }
  EntityRef Def() const { return HeroOf(kRootDef); }
  int32_t Player() const { return Property(kPlayerInputId).Get(); }
  bool Alive(const EntityRef& e) const { return e.Get() && PropertyOf(e, kRootHealth).Get() > 0.0f; }
  // Relies on nanswer holding the health fraction that the loop asked for immediately before. A
  // missing scene counts as running at normal speed.
  bool Active() const {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    const float multiplier = scene.Get() ? PropertyOf(scene, kTimeMultiplierProperty).Get() : 1.0f;
    return nanswer > 0.0f && multiplier > 0.0f && Property(kIsInputActive);
  }
  // Sets the hero's next attack target, unless an attack runs and no target was found.
  void SetAttackTarget() {
    // A running attack thus keeps its opponent when this frame's search finds nobody, while a
    // fresh attack without a target clears the old one.
    if (Property(kTarget).Get().Get() || !tisattacking) PropertyOf(Hero(), characterroot::kNextAttackTarget) = Property(kTarget).Get();
  }
  bool HoldsWeapon() const { return HeroOf(kRootWeapon).Get() != nullptr; }
  float HeadingToward(const Vector& at) const { return HeadingTo(PositionOf(*this, Hero()), at); }
  // Uses the animation state fetched in step 8, so it must not be called earlier in a pass;
  // without a state it answers 0.
  int32_t SpecialHandling() const {
    return ecuranimstate.Get().Get() ? PropertyOf(ecuranimstate.Get(), kAnimStateSpecialHandling).Get() : 0;
  }
  bool IgnoresTargetLock() const {
    return ecuranimstate.Get().Get() && PropertyOf(ecuranimstate.Get(), kAnimStateIgnoreTargetLock).Get();
  }
  // The candidate has to be strictly nearer to the hero's physics node than the stored position,
  // so the stored one can only improve.
  bool RandomPosIsNearer() const {
    const Vector physics = PositionOf(*this, HeroOf(kRootPhysics));
    return Distance(vrandompos, physics) < Distance(PropertyOf(Hero(), kRootLastValidPosition), physics);
  }
  // The two sources of use triggers keep their use type in different places, so the kind of
  // trigger is tested first. The trigger must not be null.
  int32_t UseTypeOf(const EntityRef& trigger) const {
    if (IsScript(*this, trigger, "TriggerConditionVisibility")) return TriggerConditionVisibilityUseType(trigger).Get();
    return PropertyOf(trigger, kTriggerUseType).Get();
  }

  int Body();
  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t, float, EntityRef) {
    // The sender is the character that died; deaths of others are ignored.
    if (iEventId == kGameEventCharacterDead && eSender.Get() == Property(kCharacterRoot).Get().Get()) {
      HANDLER_SEND(Hud(), kHudDeath);
      HANDLER_SEND(Property(kVibrationCtrl).Get(), kVibrationClear);
    } else if (iEventId == kGameEventSceneDeactivating) {
      Property(kLockKeyList).Clear();
    }
  }
  void OnHitBy(EntityRef eEnemy) {
    Property(kLastDodgeTime) = -100.0f;
    const EntityRef hero = Hero();
    // A hit from another character moves the lock to the attacker, replacing the present lock.
    // Hits by the hero itself and animations that ignore the lock leave it alone.
    if (!Property(kUseTargetLocking) || !hero.Get() || eEnemy.Get() == hero.Get()) return;
    EntityRef state;
    HANDLER_ASK(state, HeroOf(kRootAnimationCtrl), kGetAnimationStateEntity);
    if (state.Get() && PropertyOf(state, kAnimStateIgnoreTargetLock).Get()) return;
    PropertyOf(hero, kRootTargetLock) = eEnemy;
  }
  void OnReleaseDodgeLock() {
    // With target locking on, the lock is left to the loop's distance and health checks.
    if (!Property(kUseTargetLocking) && Hero().Get()) PropertyOf(Hero(), kRootTargetLock) = EntityRef();
  }
  void OnAttackEnemy(EntityRef) {
    if (Property(kUseTargetLocking) && Hero().Get()) PropertyOf(Hero(), kRootTargetLock) = HeroOf(kRootAttackTarget);
  }
  // While set, a held defend button no longer sends a block. The loop clears it when it sees the
  // button released, so the player has to let go before blocking again.
  void OnDoingBlockBreaker(bool tDissallow) { Property(kBlockBreakerDisallowed) = tDissallow; }
};

// The presses and holds of this frame's logical buttons.
#define PRESSED(out, button) SCRIPT_ASK(out, InputControl(*this), inputctrl::kIsPlayerButtonPressed, Player(), button)
#define HELD(out, button) SCRIPT_ASK(out, InputControl(*this), inputctrl::kIsPlayerButtonDown, Player(), button)
// Whether the game state has an ability unlocked for the playable character
// (a negative one has none).
#define ABILITY(out, playable, ability)                                                      \
  out = false;                                                                               \
  if ((playable) >= 0) {                                                                     \
    SCRIPT_ASK(out, gamestatelib::GameStateCtrlEntity(), kIsAbilityUnlocked, (playable), (ability)); \
  }

// One pass per frame in numbered steps, with each later step using what earlier ones stored.
// Values needed across a script macro live in script locals; the plain C++ locals sit in braces
// without such macros, because the body may be left at a macro and entered again behind it.
int StateActiveDefault::Body() {
  SCRIPT_BEGIN;
  Property(kTarget) = EntityRef();
  nstickfreetime = 0.0f;
  twasincombat = false;
  ndebugprintftime = 2.0f;
  ndebugprintftimer = 0.0f;
  SCRIPT_WAIT_FRAME();
  while (true) {
    // 1. Gate: a dead hero, a paused scene or a locked player send nothing.
    nanswer = 0.0f;
    // The preset of 0 means that a missing hero or an unanswered ask keeps the gate closed, which
    // the later uses of Hero() without a null test depend on.
    SCRIPT_ASK(nanswer, Hero(), cr::kGetHealthFraction);
    if (Active()) {
      // 2. The reconnect-controller HUD, when asked for.
      if (Property(kShowReconnectHUD)) {
        SCRIPT_SEND(SceneCtrlLibLevelSceneCtrl(), kShowIngameMenu);
        tshowourui = true;
        // On this platform the HUD is left out when a user is signed in on the player's active
        // gamepad. Elsewhere it is shown whenever it was requested.
        if (Builtin(kGetPlatformIdBuiltin) == kPlatformX360) {
          ianswer = -1;
          SCRIPT_ASK(ianswer, InputControl(*this), inputctrl::kGetActiveGamepadId, Property(kPlayerId).Get());
          tanswer = false;
          SCRIPT_ASK(tanswer, BuiltinValueOf(kPlatformValue), kIsUserSignedIn, ianswer.Get());
          if (tanswer) tshowourui = false;
        }
        if (tshowourui) {
          tanswer = false;
          SCRIPT_ASK(tanswer, Hud(), kIsReconnectHudVisible);
          if (!tanswer) {
            SCRIPT_SEND(Hud(), kShowReconnectControllerHud);
          }
        }
        // One request is served once, whether or not the HUD was actually shown.
        Property(kShowReconnectHUD) = false;
      }
      // 3. The last valid AI-mesh position creeps toward an off-mesh hero.
      if (PropertyOf(Hero(), kRootLeftAIMeshTime).Get() != -1.0f) {
        {
          // Tries a random point up to 0.05 away from the stored one in x and z: a random number
          // of 0.9 gives (0.9 - 0.5) * 0.1 = 0.04. Height is unchanged.
          const Vector last = PropertyOf(Hero(), kRootLastValidPosition);
          const float r1 = Builtin(kRandNumberBuiltin);
          const float r2 = Builtin(kRandNumberBuiltin);
          vrandompos = last + Vector((r1 - 0.5f) * 0.1f, 0.0f, (r2 - 0.5f) * 0.1f);
        }
        tanswer = false;
        SCRIPT_ASK(tanswer, WorldLibAIWorld(), kIsInsideMesh, vrandompos.Get());
        if (tanswer && RandomPosIsNearer()) {
          vanswer = vrandompos.Get();
          // A candidate that lies on the mesh and is nearer is moved on by a trace toward the
          // hero, made with the AI world's entity radius; the trace's result is stored, so the
          // gain can be larger than the random step.
          SCRIPT_ASK(vanswer, WorldLibAIWorld(), kTraceLine, vrandompos.Get(), PositionOf(*this, HeroOf(kRootPhysics)),
                     PropertyOf(WorldLibAIWorld(), kAIWorldEntityRadius).Get());
          PropertyOf(Hero(), kRootLastValidPosition) = vanswer.Get();
        }
      }
      // 4. Use triggers: the registered one, else the last visibility
      // condition that allows this player.
      etriggertoactivate = EntityRef();
      tanswer = false;
      if (Property(kUseTrigger).Get().Get()) {
        // The registered trigger still needs the hero's consent. If it is refused, the visibility
        // conditions get their chance below.
        SCRIPT_ASK(tanswer, Hero(), cr::kIsUseTriggerAllowed, Property(kUseTrigger).Get(), true);
      }
      if (tanswer) {
        etriggertoactivate = Property(kUseTrigger).Get();
      } else {
        for (_forinlistvarindex0_ = 0; _forinlistvarindex0_ < Property(kVisibilityConditionList).Size();
             ++_forinlistvarindex0_) {
          evistrigger = Property(kVisibilityConditionList)[_forinlistvarindex0_].Get();
          tanswer = false;
          SCRIPT_ASK(tanswer, evistrigger.Get(), kIsVisibilityTriggerAllowed, SelfRef(*this));
          if (tanswer) etriggertoactivate = evistrigger.Get();
        }
      }
      if (etriggertoactivate.Get().Get()) {
        PRESSED(tanswer, kUse);
        if (tanswer) {
          SCRIPT_SEND(etriggertoactivate.Get(), kTriggerUseCondition, Hero(), false);
          // Ends the marker of a visibility condition in the same frame. A registered trigger
          // keeps its marker, since the next step reads kUseTrigger first.
          etriggertoactivate = EntityRef();
        }
      }
      // 5. The use marker.
      ecurrenttrigger = Property(kUseTrigger).Get().Get() ? Property(kUseTrigger).Get() : etriggertoactivate.Get();
      // Even a registered trigger that was refused above is asked, so its marker can show while it
      // cannot be used.
      tanswer = false;
      if (ecurrenttrigger.Get().Get()) {
        SCRIPT_ASK(tanswer, ecurrenttrigger.Get(), kCanShowUseUi);
      }
      if (tanswer) {
        SCRIPT_SEND(Hud(), kShowUse, UseTypeOf(ecurrenttrigger), PositionOf(*this, ecurrenttrigger));
      } else {
        SCRIPT_SEND(Hud(), kHideUse);
      }
      // 6. The pickup cooldown.
      if (Property(kPickupCooldownTimer) > 0.0f) {
        // Stopping at zero matters: the pickup test compares with 0.0f exactly, and a negative
        // remainder would block pickups for good.
        Property(kPickupCooldownTimer) = std::fmax(0.0f, Property(kPickupCooldownTimer) - Elapsed());
      }
      // 7. Weapon pickup: only with no use trigger pending or shown.
      tpickupweaponallowed = !etriggertoactivate.Get().Get() && !ecurrenttrigger.Get().Get();
      // Cleared only now, after the activation, the marker and the pickup test have read it. A
      // trigger that is still in reach registers again before the next pass.
      Property(kUseTrigger) = EntityRef();
      tanswer = false;
      if (tpickupweaponallowed) {
        SCRIPT_ASK(tanswer, Hero(), cr::kIsPickupAllowed);
      }
      if (tanswer) {
        epickupableweapon = EntityRef();
        SCRIPT_CALL_FOR(epickupableweapon, weaponlib::kGetClosestWeapon, PositionOf(*this, Hero()));
        // Taking a weapon needs an expired cooldown and a hero of character type 0; other heroes
        // see no pickup marker either.
        if (epickupableweapon.Get().Get() && Property(kPickupCooldownTimer) == 0.0f &&
            PropertyOf(Hero(), kRootCharacterType).Get() == 0) {
          // The shared scratch value now holds the pickup range, 1.0 when the hero has no
          // definition. A weapon at exactly that distance can still be taken.
          nanswer = Def().Get() ? PropertyOf(Def(), kDefWeaponPickupRange).Get() : 1.0f;
          if (Distance(PositionOf(*this, epickupableweapon), PositionOf(*this, Hero())) > nanswer) {
            epickupableweapon = EntityRef();
          } else {
            SCRIPT_SEND(Hud(), kShowUse, kUseTypePickUp, PositionOf(*this, epickupableweapon));
            tanswer = false;
            // Tests for the button being held, not newly pressed, so a player can walk into range
            // with it down. The cooldown set below keeps the hold from triggering a pickup in each
            // frame.
            SCRIPT_ASK(tanswer, InputControl(*this), inputctrl::kIsButtonDown, Player(), kUse);
            if (tanswer) {
              // The new weapon is recorded before the animations are started. A weapon already in
              // hand is dropped first, then the grab is forced.
              PropertyOf(Hero(), kRootNextWeapon) = epickupableweapon.Get();
              if (HoldsWeapon()) {
                SCRIPT_CALL(animationlib::kFireAnimationAction, HeroOf(kRootAnimationCtrl), kActionDropWeapon);
              }
              Property(kPickupCooldownTimer) = Property(kPickupCooldown).Get();
              SCRIPT_SEND(HeroOf(kRootAnimationCtrl), kForceAnimAlways, kStateGrabWeapon, -1.0f, -1.0f);
            }
          }
        }
      }
      // 8. The movement stick, relative to the camera, and its dead zone.
      SCRIPT_CALL_FOR(vmovestickworld, kGetMoveStickWorld);
      // The result carries the heading in x and the length in y, as the lines below read it.
      SCRIPT_CALL_FOR(vmovestickworldpolar, mathlib::kToPolarXZ, vmovestickworld.Get());
      if (vmovestickworldpolar.Get().y <= kDeadZone) {
        Property(kStickLength) = 0.0f;
      } else {
        Property(kStickHeading) = vmovestickworldpolar.Get().x;
        Property(kStickLength) = vmovestickworldpolar.Get().y;
      }
      ecuranimstate = EntityRef();
      SCRIPT_ASK(ecuranimstate, HeroOf(kRootAnimationCtrl), kGetAnimationStateEntity);
      if (SpecialHandling() == kSpecialInverseControl) {
        // Turns the stick around by half a circle and wraps the sum back into -pi to pi: a heading
        // of 2.0 becomes 5.14 and then about -1.14.
        SCRIPT_CALL_FOR(nanswer, mathlib::kfmod, Property(kStickHeading) + BuiltinValueOf(kPiValue), -BuiltinValueOf(kPiValue),
                        BuiltinValueOf(kPiValue));
        Property(kStickHeading) = nanswer.Get();
      }
      // 9.
      nrange = Property(kTargetRange).Get();
      // Asked before the buttons are handled, so SetAttackTarget judges by the attack that was
      // running before this frame's presses. Step 15 asks again.
      tisattacking = false;
      SCRIPT_ASK(tisattacking, Hero(), cr::kIsAttacking);
      // 10. Lock-on upkeep.
      if (HeroOf(kRootTargetLock).Get() &&
          Distance(PositionOf(*this, HeroOf(kRootTargetLock)), PositionOf(*this, Hero())) > Property(kTargetLockDistance)) {
        // Done before the target search, so a lock that is out of range cannot serve as its
        // fallback below.
        PropertyOf(Hero(), kRootTargetLock) = EntityRef();
      }
      // 11. The target of this frame's attacks.
      {
        // With the default threshold of 0.25, a stick length of 0.2 searches along the hero's
        // facing and 0.6 searches along the stick.
        const bool atRest = Property(kStickLength) <= Property(kTargetStickThreshold);
        nanswer = atRest ? PropertyOf(Hero(), kRootFaceHeading).Get() : Property(kStickHeading).Get();
      }
      e = EntityRef();
      SCRIPT_ASK(e, HeroOf(kRootAIBrain), kGetTargetEmptyIgnore, nanswer.Get(),
                 PropertyOf(MathLib::GetLibraryEntity(), mathlib::kDegToRadFactor) * Property(kTargetConeAngle), nrange.Get(),
                 EntityRef());
      // An empty search overwrites the previous frame's target with null, so no stale opponent
      // carries over.
      Property(kTarget) = e.Get();
      if (Property(kStickLength) <= Property(kTargetStickThreshold) && !Property(kTarget).Get().Get() &&
          Alive(HeroOf(kRootTargetLock))) {
        // A resting stick falls back on the living lock-on opponent, even outside the search
        // range. With the stick pushed, an empty search is left empty, so the player can attack
        // away from the locked opponent.
        Property(kTarget) = HeroOf(kRootTargetLock);
        tanswer = false;
        SCRIPT_CALL_FOR(tanswer, worldlib::kTestIsLowViolence);
        if (tanswer) {
          tanswer = false;
          SCRIPT_ASK(tanswer, Property(kTarget).Get(), cr::kIsProne);
          // In low-violence mode an opponent on the ground is not taken over from the lock.
          if (tanswer) Property(kTarget) = EntityRef();
        }
      }
      if (!Property(kTarget).Get().Get() && HeroOf(kRootTargetLock).Get() && !Alive(HeroOf(kRootTargetLock))) {
        // A dead lock is released only when no other target was found this frame.
        PropertyOf(Hero(), kRootTargetLock) = EntityRef();
      }
      if (Property(kTarget).Get().Get() && !HeroOf(kRootTargetLock).Get() && Property(kUseTargetLocking) && !IgnoresTargetLock() &&
          Distance(PositionOf(*this, Property(kTarget)), PositionOf(*this, Hero())) <= Property(kTargetLockDistance)) {
        // Taken only within the lock distance; otherwise step 10 would drop the new lock again in
        // the next pass.
        PropertyOf(Hero(), kRootTargetLock) = Property(kTarget).Get();
      }
      // Sent in each active pass, pressed button or not, once the target is settled.
      SCRIPT_SEND(SessionLogLibSessionLogCtrl(), kLogButtonPressed, Player(), Hero(), Property(kTarget).Get());
      // 12. Attack buttons, each on its own.
      tinitiateattack = false;
      // The buttons share one pattern: a press is first offered to CheckFinishMove, and only if
      // that declines does the normal attack follow. The tests are independent, so two buttons
      // pressed in one frame are both handled.
      PRESSED(tdoit, kAttack0);
      if (tdoit) {
        SCRIPT_CALL_FOR(tanswer, kCheckFinishMove, kAttack0);
        if (!tanswer) {
          SetAttackTarget();
          SCRIPT_SEND(Hero(), cr::kAttackFast);
          Property(kLastButtonPressed) = kAttack0;
          tinitiateattack = true;
        }
      }
      PRESSED(tdoit, kAttack1);
      if (tdoit) {
        SCRIPT_CALL_FOR(tanswer, kCheckFinishMove, kAttack1);
        if (!tanswer) {
          SetAttackTarget();
          SCRIPT_SEND(Hero(), cr::kAttackSlow);
          Property(kLastButtonPressed) = kAttack1;
          tinitiateattack = true;
        }
      }
      PRESSED(tdoit, kAttack2);
      if (tdoit) {
        SCRIPT_CALL_FOR(tanswer, kCheckFinishMove, kAttack2);
        if (!tanswer) {
          SetAttackTarget();
          // Armed with a target, the hero throws, if that is unlocked, and then drops the weapon.
          // Armed without a target it only drops the weapon, and empty-handed it only throws.
          if (HeroOf(characterroot::kNextAttackTarget).Get() || !HoldsWeapon()) {
            ABILITY(tanswer, AbilitySet(*this), kAbilityThrow);
            if (tanswer) {
              SCRIPT_SEND(Hero(), cr::kAttackThrow);
            }
          }
          if (HoldsWeapon()) {
            SCRIPT_CALL(animationlib::kFireAnimationAction, HeroOf(kRootAnimationCtrl), kActionDropWeapon);
          }
          Property(kLastButtonPressed) = kAttack2;
          tinitiateattack = true;
        }
      }
      PRESSED(tdoit, kSpecialAttack2);
      if (tdoit) {
        SCRIPT_CALL_FOR(tanswer, kCheckFinishMove, kSpecialAttack2);
        if (!tanswer) {
          SetAttackTarget();
          // Set before the ability is checked, so a press counts as the player's own attack for
          // the camera even if the ability is still locked.
          tinitiateattack = true;
          ABILITY(tanswer, AbilitySet(*this), kAbilityRage);
          if (tanswer) {
            // The same button means a different attack for each ability set. A set of -1 does not
            // get here, because the macro has already answered false for it.
            if (AbilitySet(*this) == 0) {
              SCRIPT_SEND(Hero(), cr::kAttackUberRage);
            }
            if (AbilitySet(*this) == 1) {
              SCRIPT_SEND(Hero(), cr::kAttackElectrifyArmor);
            }
          }
        }
      }
      PRESSED(tdoit, kSpecialAttack1);
      if (tdoit) {
        SCRIPT_CALL_FOR(tanswer, kCheckFinishMove, kSpecialAttack1);
        if (!tanswer) {
          SetAttackTarget();
          tinitiateattack = true;
          ABILITY(tanswer, AbilitySet(*this), kAbilityRush);
          if (tanswer) {
            // As with the other special attack, the ability set picks the message, and the last
            // button stays as it was.
            if (AbilitySet(*this) == 0) {
              SCRIPT_SEND(Hero(), cr::kAttackBullRush);
            }
            if (AbilitySet(*this) == 1) {
              SCRIPT_SEND(Hero(), cr::kAttackStunGrenade);
            }
          }
        }
      }
      PRESSED(tdoit, kCounterAttack);
      if (tdoit) {
        // This button is not offered to CheckFinishMove, so it always asks for a counter attack.
        SetAttackTarget();
        SCRIPT_SEND(Hero(), cr::kCounterAttack);
        tinitiateattack = true;
      }
      // 13. The camera hears of combat only after the player's own attack.
      tincombat = false;
      SCRIPT_ASK(tincombat, WorldLibCombatOrchestrator(), kOrchestratorIsInCombat, Hero());
      // Needs the combat, the player's press and an untold camera at once. If enemies start the
      // fight, the message waits until the first attack pressed while it lasts.
      if (!twasincombat && tincombat && tinitiateattack) {
        SCRIPT_SEND(Property(kCamera).Get(), kCombatBegin, Property(kTarget).Get(), true);
        twasincombat = true;
      } else if (twasincombat && !tincombat && !(HeroOf(kRootVisual).Get() && ByName(HeroOf(kRootVisual), charactervisual::kIsInRagdollMode).Get())) {
        // Sent only after a begin was sent, and held back while the hero's visual is in ragdoll
        // mode; the test repeats each pass, so the end follows once that is over.
        SCRIPT_SEND(Property(kCamera).Get(), kCombatEnd);
        twasincombat = false;
      }
      // 14. An opponent too far away is dropped.
      if (HeroOf(kRootAttackTarget).Get() && Def().Get()) {
        const Vector d = PositionOf(*this, HeroOf(kRootAttackTarget)) - PositionOf(*this, Hero());
        const float limit = PropertyOf(Def(), kDefDistanceRemoveAttackTarget).Get();
        // Compares squares to avoid a square root: with a limit of 10, an opponent 11 away gives
        // 121 against 100 and is dropped.
        if (d.Dot(d) > limit * limit) PropertyOf(Hero(), kRootAttackTarget) = EntityRef();
      }
      // 15. Movement and facing.
      nmovespeed = Property(kStickLength).Get();
      // Both headings stay at this marker when no rule below applies, as with a resting stick and
      // no lock.
      nmoveheading = kNoHeading;
      nfaceheading = kNoHeading;
      nstickfreetime = Property(kStickLength) > 0.0f ? 0.0f : nstickfreetime + Elapsed();
      tisattacking = false;
      // The buttons above may have started an attack, so the answer from step 9 can be out of
      // date.
      SCRIPT_ASK(tisattacking, Hero(), cr::kIsAttacking);
      if (tisattacking) {
        e = HeroOf(kRootAttackTarget);
        // If the opponent has vanished, the position from an earlier frame stays in use and the
        // hero does not swing round in the middle of an attack.
        if (e.Get().Get()) vtargetpos = PositionOf(*this, e);
        tanswer = false;
        SCRIPT_ASK(tanswer, e.Get(), cr::kIsProne);
        if (tanswer) {
          eheadbone = EntityRef();
          epelvisbone = EntityRef();
          SCRIPT_ASK(eheadbone, Of(*this, e, kRootAnimationCtrl), kGetRagdollBone, kHeadBone);
          SCRIPT_ASK(epelvisbone, Of(*this, e, kRootAnimationCtrl), kGetRagdollBone, kPelvisBone);
          if (eheadbone.Get().Get() && epelvisbone.Get().Get()) {
            const Vector at = PositionOf(*this, Hero());
            const Vector head = PositionOf(*this, eheadbone);
            const Vector pelvis = PositionOf(*this, epelvisbone);
            // An opponent on the ground is approached at the nearer of head and pelvis: with the
            // head 1.2 away and the pelvis 0.8, the pelvis is taken. If either bone is missing,
            // the character's own position stands.
            vtargetpos = Distance(head, at) < Distance(pelvis, at) ? head : pelvis;
          }
        }
        nfaceheading = HeadingToward(vtargetpos);
        nmoveheading = nfaceheading.Get();
      } else {
        // Covers an attack animation that still plays although the hero no longer counts as
        // attacking. In its first 0.1 seconds the player can still steer; after that both headings
        // stay at kNoHeading.
        tdoit = ecuranimstate.Get().Get() && PropertyOf(ecuranimstate.Get(), kAnimStateIsAttackState).Get();
        nanswer = 0.0f;
        if (tdoit) {
          SCRIPT_ASK(nanswer, HeroOf(kRootAnimationCtrl), kGetMainStateTimeplayed);
        }
        if (!(tdoit && nanswer > 0.1f)) {
          e = HeroOf(kRootTargetLock);
          // A lock on the hero itself is ignored, and so is every lock while auto-aim is
          // disallowed; the stick then rules facing too.
          if (e.Get().Get() && e.Get().Get() != Hero().Get() && !PropertyOf(Hero(), kRootDisallowAutoAim).Get()) {
            nfaceheading = HeadingToward(PositionOf(*this, e));
            // For 0.3 seconds after release the last stick heading still counts, so the hero does
            // not veer toward the opponent at once. Later it heads for the opponent, except in the
            // DodgeStart state, which gets a computed dodge heading.
            if (nstickfreetime < 0.3f) {
              nmoveheading = Property(kStickHeading).Get();
            } else if (SpecialHandling() == kSpecialDodge &&
                       ScriptText(PropertyOf(ecuranimstate.Get(), kNameProperty).Get()) == ScriptText("DodgeStart")) {
              SCRIPT_CALL_FOR(nmoveheading, characterlib::kGetGoodDodgeHeading, e.Get(), Hero());
            } else {
              nmoveheading = nfaceheading.Get();
            }
          } else if (Property(kStickLength) > 0.0f) {
            // Without a usable lock the hero looks where it walks.
            nmoveheading = Property(kStickHeading).Get();
            nfaceheading = Property(kStickHeading).Get();
          }
        }
      }
      // Sent in each active pass, with speed 0 for a resting stick; that is what brings the hero
      // to a halt.
      SCRIPT_SEND(Hero(), cr::kSetMovement, nmoveheading.Get(), nfaceheading.Get(), nmovespeed.Get());
      // 16. The defend button: dodge, step around or block.
      if (!(Def().Get() && PropertyOf(Def(), kDefDodgeReversed).Get())) {
        // Heroes whose definition is not reversed, or that have none, use the dodge, unlocked
        // under character 0. The others block, unlocked under character 1.
        ABILITY(tanswer, 0, kAbilityDodgeOrBlock);
        if (tanswer) {
          if (!Property(kOldDodge)) {
            PRESSED(tdoit, kDefend);
            tanswer = true;
            if (tdoit) {
              SCRIPT_CALL_FOR(tanswer, kCheckFinishMove, kDefend);
            }
            if (tdoit && !tanswer) {
              Property(kLastButtonPressed) = kDefend;
              if (GameTime() - PropertyOf(Hero(), kRootLastHitTime).Get() < 0.5f) Property(kLastDodgeTime) = -1.0f;
              // An existing lock takes precedence over this frame's target as the opponent to step
              // around.
              etester = HeroOf(kRootTargetLock).Get() ? HeroOf(kRootTargetLock) : Property(kTarget).Get();
              tdosteparound = false;
              if (etester.Get().Get() && Property(kStickLength) > 0.7f) {
                SCRIPT_CALL_FOR(vworldstickdir, mathlib::kToDirection, Property(kStickHeading).Get());
                {
                  Vector toward = PositionOf(*this, etester) - PositionOf(*this, Hero());
                  const float length = toward.Length();
                  venemydir = length > 0.0f ? toward * (1.0f / length) : Vector();
                }
                // Both vectors have length 1, so 0.7 means the stick points within about 45
                // degrees of the opponent. At 30 degrees the product is 0.87 and the hero steps
                // around; at 60 degrees it is 0.5 and it dodges.
                if (vworldstickdir.Get().Dot(venemydir) > 0.7f) {
                  // The step-around message names no opponent, so the lock has to be in place
                  // before it is sent.
                  PropertyOf(Hero(), kRootTargetLock) = etester.Get();
                  tdosteparound = true;
                }
              }
              if (tdosteparound) {
                SCRIPT_SEND(Hero(), cr::kAttackStepAround);
              } else {
                SCRIPT_SEND(Hero(), cr::kDodge);
              }
              if (PropertyOf(Hero(), kRootAttackerList).Get().Size() == 0) Property(kLastDodgeTime) = GameTime();
            }
          } else if (vmovestickworldpolar.Get().y > kDeadZone && Property(kStickReleasedUnderAttack) &&
                     PropertyOf(Hero(), kRootAttackerList).Get().Size() > 0) {
            tdodging = false;
            // Runs from the end because entries are erased on the way: an erase shifts only the
            // entries behind it, which have already been visited.
            for (i = PropertyOf(Hero(), kRootAttackerList).Get().Size() - 1; i >= 0; --i) {
              e = PropertyOf(Hero(), kRootAttackerList).Get()[i].Get();
              if (!e.Get().Get() || PropertyOf(e.Get(), kRootIsPlaceHolder).Get()) {
                PropertyOf(Hero(), kRootAttackerList).Get().Erase(i);
                continue;
              }
              {
                // Despite the name it is stored under, this points from the attacker to the hero,
                // flattened to the ground.
                Vector away = PositionOf(*this, HeroOf(kRootVisual)) - PositionOf(*this, Of(*this, e, kRootVisual));
                away.y = 0.0f;
                const float length = away.Length();
                vdirtoenemy = length > 0.0f ? away * (1.0f / length) : Vector();
                Vector stick = vmovestickworld;
                const float stickLength = stick.Length();
                stick = stickLength > 0.0f ? stick * (1.0f / stickLength) : Vector();
                // Rounding can push the product of two unit vectors slightly past 1, for which
                // acos gives no number; the clamp prevents that.
                const float dot = std::fmax(-1.0f, std::fmin(1.0f, vdirtoenemy.Get().Dot(stick)));
                // The angle is 0 when the stick points straight away from the attacker and about
                // 3.14 when it points straight at it. With a limit of 1.5 the second passes
                // DodgeTest and the first does not.
                nanswer = std::acos(dot);
              }
              SCRIPT_CALL_FOR(tanswer, kDodgeTest, nanswer.Get());
              if (tanswer) {
                // One attacker that passes is enough for a dodge. Those that fail are taken off
                // the list, so they no longer count as attackers to evade.
                tdodging = true;
              } else {
                PropertyOf(Hero(), kRootAttackerList).Get().Erase(i);
              }
            }
            if (tdodging) {
              SCRIPT_SEND(Hero(), cr::kDodge);
            } else {
              PropertyOf(Hero(), kRootAttackerList).Get().Clear();
            }
          }
        }
      } else {
        ABILITY(tanswer, 1, kAbilityDodgeOrBlock);
        if (tanswer) {
          // Asks for the held state, so the block is sent again in each pass for as long as the
          // button is down.
          HELD(tdoit, kDefend);
          if (tdoit) {
            SCRIPT_CALL_FOR(tanswer, kCheckFinishMove, kDefend);
            if (!tanswer && !Property(kBlockBreakerDisallowed)) {
              Property(kLastButtonPressed) = kDefend;
              SCRIPT_SEND(Hero(), cr::kBlock);
            }
          } else {
            // Letting go of the button is what ends the ban set by OnDoingBlockBreaker.
            Property(kBlockBreakerDisallowed) = false;
          }
        }
      }
      // Set last, so the dodge test above still saw the previous pass: the stick must rest in one
      // frame and be pushed in a later one while attackers are listed.
      Property(kStickReleasedUnderAttack) =
          Property(kStickLength) < kDeadZone && PropertyOf(Hero(), kRootAttackerList).Get().Size() > 0;
    }
    // 17. Frame end, active or not.
    ndebugprintftimer += Elapsed();
    HELD(tdoit, kDefend);
    // Placed outside the gate so that releasing the button ends the block even while input is
    // locked or the scene is paused.
    if (!tdoit && HeroOf(kRootLogic).Get()) PropertyOf(HeroOf(kRootLogic), kLogicBlockHeld) = false;
    SCRIPT_WAIT_FRAME();
  }
  SCRIPT_END;
}

#undef PRESSED
#undef HELD
#undef ABILITY

// Binds the controller to one hero for as long as it is active. Its task calls StateActiveDefault
// and stays beneath it, so the combo and deactivation handlers here work while the input loop
// runs.
struct StateActive : PlayerCtrl::Block<StateActive> {
  SCRIPT_ARG(int32_t, iPlayerId);
  SCRIPT_ARG(bool, tIsCoop);
  SCRIPT_ARG(EntityRef, eCharacterRoot);
  SCRIPT_LOCAL(bool, tdoit);
  SCRIPT_LOCAL(int32_t, ianimationtype);
  SCRIPT_LOCAL(ScriptList<ComboItemStruct>, emptycombostructlist);
  SCRIPT_LOCAL_NAMED(bool, tdoit2, "tdoit");
  SCRIPT_LOCAL_NAMED(int32_t, ianimationtype2, "ianimationtype");

  EntityRef Hero() const { return Property(kCharacterRoot).Get(); }
  EntityRef ComboHud() const {
    const EntityRef hud = Property(kHUD);
    return hud.Get() ? PropertyOf(hud, playerhud::kComboBuildupHud).Get() : EntityRef();
  }
  // The behaviour handler of the hero's lock-on target, when there is one.
  EntityRef LockTargetHandler() const { return Of(*this, HeroRef(*this, kRootTargetLock), kRootBehaviorHandler); }

  int Body() {
    SCRIPT_BEGIN;
    // 1-2.
    PropertyOf(Self(), kEnabledProperty) = true;
    // A trigger registered before activation must not be used by the new hero.
    Property(kUseTrigger) = EntityRef();
    Property(kPlayerId) = iPlayerId.Get();
    Property(kPlayerInputId) = iPlayerId.Get();
    Property(kCharacterRoot) = eCharacterRoot.Get();
    // The hero learns its controller before vibration, HUD and camera are set up with that hero.
    if (eCharacterRoot.Get().Get()) PropertyOf(eCharacterRoot.Get(), kRootPlayerCtrl) = SelfRef(*this);
    // 3-4.
    if (Property(kVibrationCtrl).Get().Get()) {
      SCRIPT_SEND(Property(kVibrationCtrl).Get(), kVibrationInit, Hero(), Property(kPlayerInputId).Get());
    }
    // Chosen before the steps below, all of which address the camera or HUD through these two
    // properties.
    Property(kCamera) = tIsCoop ? Property(kCoopCamera).Get() : Property(kSinglePlayCamera).Get();
    Property(kHUD) = tIsCoop ? Property(kCoopHUD).Get() : Property(kSingleplayHUD).Get();
    // 5-7.
    SCRIPT_SEND(Property(kHUD).Get(), kSetupPlayerHUD, Hero());
    SCRIPT_SEND(Property(kCamera).Get(), kSetGfxNode, Property(kGfxNode).Get());
    // Locks can be taken while the controller is deactivated. This call applies them to the hero
    // and camera that have just been set.
    SCRIPT_CALL(kUpdateInputActive);
    SCRIPT_SEND(GameEventLibGameEventCtrl(), kBroadcastGameEvent, kGameEventPlayerCtrlActivated, SelfRef(*this), 0, 0.0f,
                EntityRef());
    // 8-9.
    SCRIPT_SEND(HeroRef(*this, kRootBehaviorHandler), kSetRootBehavior, 1);
    SCRIPT_SEND(Property(kCamera).Get(), kCameraActivate, iPlayerId.Get(), tIsCoop.Get(), Hero());
    SCRIPT_SEND(AnimationVisualization(*this), kSetActiveAnimationCtrlSoft, HeroRef(*this, kRootAnimationCtrl));
    // 10.
    SCRIPT_CALL_LATENT(StateActiveDefault);
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  void OnDeactivatePlayerCtrl(bool tIsSceneDeactivating) {
    PropertyOf(Self(), kEnabledProperty) = false;
    const EntityRef hero = Hero();
    // Read while the hero is still set; after the property is cleared below, the lookup would
    // return null.
    const EntityRef animation = HeroRef(*this, kRootAnimationCtrl);
    // Skipped while the scene shuts down; in other cases the hero is handed back before the link
    // to it is cut.
    if (!tIsSceneDeactivating) HANDLER_SEND(HeroRef(*this, kRootBehaviorHandler), kSetRootBehavior, 0);
    EntityRef active;
    HANDLER_ASK(active, AnimationVisualization(*this), kGetActiveAnimationCtrl);
    // Released only if it is this hero's, so another player's animation control stays active.
    if (active.Get() && active.Get() == animation.Get()) HANDLER_SEND(AnimationVisualization(*this), kSetActiveAnimationCtrl, EntityRef());
    (void)hero;
    Property(kCharacterRoot) = EntityRef();
    HANDLER_SEND(Property(kCamera).Get(), kCameraDeactivate);
    HANDLER_SEND(Property(kHUD).Get(), kHudClear);
    HANDLER_SEND(Property(kHUD).Get(), kDeactivatePlayerHUD);
    HANDLER_SEND(Property(kVibrationCtrl).Get(), kVibrationDeinit);
    Property(kUseTrigger) = EntityRef();
    Property(kLastUseTrigger) = EntityRef();
    Property(kTarget) = EntityRef();
    // Comes last because it leaves this state and the nested input loop; StateDeactivated then
    // announces the change and resets the player id.
    HANDLER_ENTER_STATE(StateDeactivated);
  }
  void OnTestVisibilityCondition(EntityRef) {}
  void OnVisualizeComboBuildup(ScriptList<ComboItemStruct> ComboStructList) {
    const EntityRef hud = ComboHud();
    if (!hud.Get()) return;
    bool show = true;
    if (ComboStructList.Size() == 2) {
      const int32_t first = ComboStructList[0].Get().iComboItem();
      const int32_t second = ComboStructList[1].Get().iComboItem();
      // Filters just one shape of list: two entries, the first 11 or 12 and the second 1 to 3. So
      // 11 and 2 are shown only during a special animation, while 11 and 5, or three entries, are
      // shown regardless.
      if ((first == 11 || first == 12) && second >= 1 && second <= 3) show = InSpecialAnimation(*this);
    }
    if (show) {
      HANDLER_SEND(hud, kVisualizeComboBuildup, ComboStructList);
    } else {
      // Sending an empty list, not skipping the message, makes the HUD replace what it showed
      // before.
      emptycombostructlist.Get().Clear();
      HANDLER_SEND(hud, kVisualizeComboBuildup, emptycombostructlist.Get());
    }
  }
  void OnVisualizeCompletedCombo(EntityRef eCombo) {
    const EntityRef hud = ComboHud();
    if (!hud.Get()) return;
    // The locked opponent hears of the finished combo before the filter below, which can only
    // suppress the display.
    HANDLER_SEND(LockTargetHandler(), kAttackerFinishedCombo, Hero());
    const int32_t special = eCombo.Get() ? PropertyOf(eCombo, kComboForceSpecialAnimation).Get() : 0;
    // Combos that force a finishing move or counter attack are displayed only if the hero's
    // current animation is a special one.
    if ((special == kOverrideFinishingMove || special == kOverrideCounterAttack) && !InSpecialAnimation(*this)) return;
    HANDLER_SEND(hud, kVisualizeCompletedCombo, eCombo);
  }
  void FailedCombo() {
    int32_t size = 0;
    // Both callers run this before they tell the HUD to fail or fade, because the size is asked
    // from that same HUD.
    HANDLER_ASK(size, ComboHud(), kGetLastFrameComboSize);
    // A single hit does not count as a failed combo for the opponent; two or more do.
    if (size > 1) HANDLER_SEND(LockTargetHandler(), kAttackerFailedCombo, Hero());
  }
  void OnVisualizeFailedCombo(float nVol) {
    if (!ComboHud().Get()) return;
    HANDLER_DO(FailedCombo());
    HANDLER_SEND(ComboHud(), kVisualizeFailedCombo, nVol);
  }
  void OnFadeOutCombo() {
    if (!ComboHud().Get()) return;
    HANDLER_DO(FailedCombo());
    HANDLER_SEND(ComboHud(), kFadeOutCombo);
  }
};

void StateDeactivated::OnActivatePlayerCtrl(int32_t iPlayerId, bool tIsCoop, EntityRef eCharacterRoot) {
  // Passes the activation values on as the state's arguments, which StateActive stores at the
  // start of its task.
  HANDLER_ENTER_STATE(StateActive, iPlayerId, tIsCoop, eCharacterRoot);
}

void Root::OnInitializeLocal() {
  const int32_t playable = Property(kPlayableChar);
  const EntityRef manager = PropertyOf(PlayerLib::GetLibraryEntity(), playerlib::kPlayerManager).Get();
  if (playable < 0) {
    FormLogLine("[PlayerCtrl] '%s': playable character %d has no place in the player manager's list\n", Self()->GetName(),
                playable);
  } else if (manager.Get()) {
    const auto list = PropertyOf(manager, playermanager::kPlayerCtrlList);
    // The list only grows. If index 1 comes first, it makes a list of two with slot 0 still open;
    // index 0 then fills its slot without a resize, which would otherwise cut off the other
    // controller.
    if (list.Size() < playable + 1) list.Resize(playable + 1);
    list[playable] = SelfRef(*this);
  }
  // Read once here, so a change of this setting takes effect only when the controller is
  // initialised again.
  Property(kOldDodge) = Builtin(kGetConfigTruthBuiltin, ScriptText("old_dodge"));
}

void Root::OnInitializeExternal() {
  const EntityRef self = SelfRef(*this);
  const EntityRef updates = PropertyOf(ScriptUpdateLib::GetLibraryEntity(), scriptupdatelib::kScriptUpdateCtrl).Get();
  // The frame waits of the states are resumed by the update control, so this registration fixes
  // when in the frame the input loop runs.
  HANDLER_SEND(updates, scriptupdatectrl::kRegisterManualResume, kScriptUpdateBucket, self);
  HANDLER_SEND(GameEventLibGameEventCtrl(), kRegisterGameEventListener, kGameEventCharacterDamageReceived, self);
  HANDLER_SEND(GameEventLibGameEventCtrl(), kRegisterGameEventListener, kGameEventCharacterDead, self);
  HANDLER_SEND(GameEventLibGameEventCtrl(), kRegisterGameEventListener, kGameEventSceneDeactivating, self);
  // Entered after the registrations, so the controller already hears events when its state
  // announces itself as deactivated.
  HANDLER_ENTER_STATE(StateDeactivated);
}

}  // namespace playerctrl

Script* RegisterPlayerCtrlScript(int moduleIndex) {
  using namespace playerctrl;
  const int kPrivate = kAccessPrivate;
  using D = StateActiveDefault;
  // The game event has one entry under Root and another under StateActiveDefault, so a change to
  // scene shutdown has to consider both handlers. A new handler needs its own entry here to be
  // bound to its message.
  return RegisterScriptModule<PlayerCtrl>(
      ScriptModuleHeader("PlayerCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnGameEvent>(kGameEvent),
          On<&Root::OnStopModeUpdate>(kStopModeUpdateMessage),
          On<&Root::OnLockPlayer>(kLockPlayer),
          On<&Root::OnUnlockPlayer>(kUnlockPlayer),
          On<&Root::OnHasSomeoneElseLockedMe>(kHasSomeoneElseLockedMe),
          On<&Root::OnGetPlayerId>(kGetPlayerId),
          On<&Root::OnGetPlayerInputId>(kGetPlayerInputId),
          On<&Root::OnDeactivateSetPosCamera>(kDeactivateSetPosCamera),
          On<&Root::OnActivateSetPosCamera>(kActivateSetPosCamera),
          On<&Root::OnSetGfxNode>(kSetGfxNode),
          On<&Root::OnGetGfxNode>(kGetGfxNode),
          On<&Root::OnSetAmbientLight>(kSetAmbientLight),
          On<&Root::OnGetAmbientLight>(kGetAmbientLight),
          On<&Root::OnGetViewportSetting>(kGetViewportSetting),
          On<&Root::OnGetCamera>(kGetCamera),
          On<&Root::OnRegisterConditionVisibility>(kRegisterConditionVisibility),
          On<&Root::OnUnregisterConditionVisibility>(kUnregisterConditionVisibility),
          On<&Root::OnEnterLookatTrigger>(kEnterLookatTrigger),
          On<&Root::OnLeaveLookatTrigger>(kLeaveLookatTrigger),
          On<&Root::OnRegisterUseTrigger>(kRegisterUseTrigger),
          On<&Root::OnResetUseTrigger>(kResetUseTrigger),
          On<&Root::OnShowTutorial>(kShowTutorial),
          On<&Root::OnHideTutorial>(kHideTutorial),
          On<&Root::OnShowReconnectControllerHud>(kShowReconnectControllerHud),
          On<&Root::OnHideReconnectControllerHud>(kHideReconnectControllerHud),
          On<&Root::OnEnableHUD>(kEnableHUD),
          On<&Root::OnDisableHUD>(kDisableHUD),
          On<&Root::OnGotPickup>(kGotPickup),
          On<&Root::OnDoDamageEffect>(kDoDamageEffect),
          On<&Root::OnDoRumbleEffect>(kDoRumbleEffect),
          On<&Root::OnTeleport>(kTeleport),
          On<&Root::OnSoundComboFinishedSoon>(kSoundComboFinishedSoon),
          On<&Root::OnDebugShowUseTrigger>(kDebugShowUseTrigger),
          On<&Root::OnDebugHideUseTrigger>(kDebugHideUseTrigger),
          Function(kUpdateInputActive, kPrivate),
          Function(kGetMoveStickWorld, kGetMoveStickWorldLocals, kPrivate),
          Function(kCheckFinishMove, kPrivate),
          Function(kDodgeTest, kPrivate),
          Function(kBreadcrumbTestWorldDirection, kPrivate),
          Function(kTeleportPlayer, kPrivate),
          Function(kTeleportPartnerCloseToMe, kTeleportPartnerLocals, kPrivate),
          Function(kSendPhaseMessage, kPrivate),
          StateBlock<StateDeactivated>("StateDeactivated", kPrivate),
          On<&StateDeactivated::OnActivatePlayerCtrl>(kActivatePlayerCtrl),
          StateBlock<StateActive>("StateActive", kPrivate),
          On<&StateActive::OnDeactivatePlayerCtrl>(kDeactivatePlayerCtrl),
          On<&StateActive::OnTestVisibilityCondition>(kTestVisibilityCondition),
          On<&StateActive::OnVisualizeComboBuildup>(kVisualizeComboBuildup),
          On<&StateActive::OnVisualizeCompletedCombo>(kVisualizeCompletedCombo),
          On<&StateActive::OnVisualizeFailedCombo>(kVisualizeFailedCombo),
          On<&StateActive::OnFadeOutCombo>(kFadeOutCombo),
          StateBlock<D>("StateActiveDefault", kPrivate),
          On<&D::OnGameEvent>(kGameEvent),
          On<&D::OnHitBy>(kHitBy),
          On<&D::OnReleaseDodgeLock>(kReleaseDodgeLock),
          On<&D::OnAttackEnemy>(kAttackEnemy),
          On<&D::OnDoingBlockBreaker>(kDoingBlockBreaker),
          StateBlock<StateAcviteDebug>("StateAcviteDebug", kPrivate),
      });
}
