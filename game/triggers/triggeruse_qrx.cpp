// TriggerUse (module 331): the use trigger. A character volume placed where
// a hero can do something with the world (pick a lock, squeeze under a gate,
// pull a lever, turn a valve, lift a gate, pull a switch, jump, climb, ...).
// It keeps the characters inside, offers itself to the player controllers of
// the player-driven heroes among them, steers the AI partner where a use
// needs both heroes, runs the timed interactions as states of its own and
// fires its actions (and those of its enclosing fragment) at their moments.
// One of three models (glowing, active, passive) tells whether it can be used.
#include "game/triggers/triggeruse_qrx.h"

#include <algorithm>
#include <cmath>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationctrlvg_qrx.h"
#include "game/animationcontrol/animationevent_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationstate_qrx.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "game/triggers/triggeractionbase_qrx.h"
#include "game/triggers/triggercharacter_qrx.h"
#include "game/triggers/triggercontacts.h"
#include "game/triggers/triggerusefragment_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace triggeruse {

// Runs one usable spot as a state machine over a character volume. Root prepares the settings and
// enters StateInactive, which gives way to StateInsideTrigger while characters are listed. There
// the trigger registers with player controllers or starts an AI hero itself, and an accepted
// kTriggerUseCondition picks the state for the use type. StateTrigger marks the use as done and
// returns to StateInactive, where a countdown clears the mark. Two-hero uses talk through messages
// to kPartnerTrigger, and the states share kIsTriggered, the quarantine stamp and the two
// activator lists.
struct TriggerUse : ScriptModule<TriggerUse, TriggerCharacter> {};
using M = TriggerUse;
using triggercharacter::kActivatorActorList;
using triggercharacter::kActivatorList;
using triggercharacter::kActivatorType;

// The default -1 matches no case in StateInsideTrigger::OnTriggerUseCondition, so such a trigger
// takes the default branch: it fires its activated actions and passes straight through
// StateTrigger.
const M::Property<int32_t> kUseType{"m_iusetype:integer", "-1", "control=autodropdown|items=USE_TYPES|caption=Use Type", 3};  // 4
// While false, StateInsideTrigger neither registers with player controllers nor starts an AI hero.
// A lift trigger writes this flag on its partner during the lift: true above play position 0.8,
// false at or below it and again when the lifter lets go.
const M::Property<bool> kIsActive{"m_tIsActive:truth", "true", "control=truth", 3};                                      // 5
const M::Property<bool> kAllowInCombat{"m_tallowincombat:truth", "false", "control=truth|caption=Allow in combat", 3};  // 6
const M::Property<bool> kSpecialCombatHandling{"m_tspecialcombathandling:truth", "false",
                                               "control=truth|caption=Special combat handling", 3};  // 7
// A player-driven hero who enters then fires the activated actions directly from the collision
// handler. No state is entered on that path, so neither kIsTriggered nor the quarantine stamp is
// touched.
const M::Property<bool> kAutoActivatePlayer{"m_tAutoActivatePlayer:truth", "false",
                                            "control=truth|caption=Auto Activate Player", 3};  // 8
const M::Property<bool> kUseOption{"m_tUseOption:truth", "false", nullptr, 3};                // 9
const M::Property<EntityRef> kActivateProgressAction{"_eActivateProgressAction:entity", nullptr,
                                                     "control=entityref|caption=Start activate action", 0};  // 10
const M::Property<EntityRef> kActivateCancelAction{"_eActivateCancelAction:entity", nullptr,
                                                   "control=entityref|caption=Cancel activate action", 0};  // 11
const M::Property<EntityRef> kActivatedAction{"_eActivatedAction:entity", nullptr, "control=entityref|caption=Activated action", 0};  // 12
const M::Property<EntityRef> kReleasedAction{"_eReleasedAction:entity", nullptr, "control=entityref|caption=Release action", 0};  // 13
const M::Property<EntityRef> kSequence{"_eSequence:entity", nullptr, "control=entityref", 0};              // 14
// The trigger of the other hero in a two-hero use. CopyFromFragment replaces it for the five use
// types it lists when the fragment names a partner fragment; lift and squeeze triggers keep the
// value set here.
const M::Property<EntityRef> kPartnerTrigger{"_ePartnerTrigger:entity", nullptr, "control=entityref", 0};  // 15
const M::Property<EntityRef> kInteractPivot{"_eInteractPivot:entity", nullptr, "control=entityref", 0};    // 16
// The gate that LiftSide::MoveGate raises and lowers; without it a lift still runs its animation
// but moves nothing.
const M::Property<EntityRef> kObject{"_eObject:entity", nullptr, "control=entityref", 0};                  // 17
// When false, UpdateReactivation does nothing, so a used trigger stays used until a
// kReactivateMessage clears kIsTriggered.
const M::Property<bool> kReactivate{"_tReactivate:truth", "true", "control=truth|caption=Reactivate", 0};  // 18
// Loaded into kReactivationCountdown by StateTrigger each time a use completes. It runs apart from
// kQuarantineTime, and the longer of the two decides when the trigger is offered again.
const M::Property<float> kReactivationDelay{"_nReactivationDelay:number", "1.000000",
                                            "control=string|caption=Reactivation delay", 0};  // 19
const M::Property<EntityRef> kGlowingModel{"_eGlowingModel:entity", nullptr, "control=entityref|category=Trigger Use Models", 0};  // 20
const M::Property<EntityRef> kActiveModel{"_eActiveModel:entity", nullptr, "control=entityref|category=Trigger Use Models", 0};    // 21
const M::Property<EntityRef> kPassiveModel{"_ePassiveModel:entity", nullptr, "control=entityref|category=Trigger Use Models", 0};  // 22
// 0 or 1 names one hero, 2 means both and -1 means not set. DetermineGlowForPlayable fills it in
// only at -1, so a value chosen in the editor wins.
const M::Property<int32_t> kGlowForPlayable{
    "_iGlowForPlayable:integer", "-1",
    "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Glow for|category=Trigger Use Models", 0};  // 23
// Serves as both start and stop limit for an AI lifter: the lift begins only when hero 0 is nearer
// than this and is given up once hero 0 is farther away.
const M::Property<float> kRequiredDistToLiftGate{"_nRequiredDistToLiftGate:number", "10.000000",
                                                 "control=slider|min=0.0|max=20.0|caption=Required dist to lift gate", 0};  // 24
// Minimum time between two accepted uses. With the default 3 and a use accepted at time 10,
// requests are dropped at 12 (3 > 2) and accepted again from 13 on (3 > 3 fails).
const M::Property<float> kQuarantineTime{"_nQuarantineTime:number", "3.000000",
                                         "control=slider|min=0.0|max=20.0|caption=Min time between reactivation", 0};  // 25
// A second trigger that receives the same time stamp when this one is used, so both are blocked
// together. The receiver only stores the stamp and does not pass it on, so two triggers may name
// each other without looping.
const M::Property<EntityRef> kQuarantineTrigger{"_eQuarantineTrigger:entity", nullptr,
                                                "control=entityref|caption=Quarantine Trigger", 0};  // 26
// Game time of the last accepted use. It starts at 0, so while the game time itself is below
// kQuarantineTime a fresh trigger also counts as quarantined.
const M::Property<float> kQuarantineTimeStamp{"_nQuarantineTimeStamp:number", "0.000000", nullptr, 0};  // 27
// Set when a use is complete and cleared by the countdown or kReactivateMessage. While set, the
// trigger shows its passive model, is not offered to anyone and answers kCanBeUsed with false.
const M::Property<bool> kIsTriggered{"_tIsTriggered:truth", "false", nullptr, 0};                     // 28
// The nearest enclosing fragment, found once at initialization, or null. Everything read through
// it has to cope with null, which FragmentRef and IsFrozen do.
const M::Property<EntityRef> kFragmentNode{"_eFragmentNode:entity", nullptr, nullptr, 0};             // 29
const M::Property<float> kReactivationCountdown{"_nReactivationCountdown:number", nullptr, nullptr, 0};  // 30
// Upper clamp for both the wanted and the actual lift position, so the lift animation is held
// short of its end at 0.95.
const M::Property<float> kMaxLiftPlayPos{"_nMaxLiftPlayPos:number", "0.950000", nullptr, 0};           // 31
// Game time after which HandleVisualAppearance may refresh the models again. Root starts it at a
// random offset so that triggers initialized together do not all refresh in the same frame.
const M::Property<float> kNextVisualUpdate{"_nNextVisualUpdate:number", nullptr, nullptr, 0};          // 32
const M::Property<float> kVisualUpdateInterval{"_nVisualUpdateInterval:number", nullptr, nullptr, 0};  // 33

template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<void()> kEnterActiveState{"command_enter_active_state"};
constexpr Msg<void()> kReactivateMessage{"command_reactivate"};
constexpr Msg<void()> kTerminate{"command_terminate"};
constexpr Msg<void(EntityRef)> kLockUnlocked{"command_lock_unlocked(eActivator:entity)"};
// Root answers false; StateInsideTrigger and StateLift answer true, and StatePullLever answers
// from tshowui, which goes false once the pull is over.
constexpr Msg<bool()> kCanShowUseUi{"command_can_show_use_ui:truth"};
constexpr Msg<EntityRef()> kGetInteractPivot{"commmand_get_interact_pivot:entity"};
constexpr Msg<void()> kResetUseTrigger{"command_reset_use_trigger"};
// The request to use the trigger. Root ignores it and only StateInsideTrigger acts on it, so a
// request that arrives during a running interaction or while nobody is inside has no effect.
constexpr Msg<void(EntityRef, bool)> kTriggerUseCondition{"command_trigger_use_condition(eCharacterRoot:entity,tAutoUse:truth)"};
constexpr Msg<bool()> kIsUsed{"command_is_used:truth"};
constexpr Msg<bool(EntityRef)> kIsCharacterInside{"command_is_character_inside(eCharacterRoot:entity):truth"};
// Together with kInside and kInProgress this is how paired triggers see each other's progress:
// inside means waiting in StateInsideTrigger, in progress means in StatePullLever, held means that
// the lever has reached its loop. Root answers false to all three.
constexpr Msg<bool()> kIsHeld{"command_is_held:truth"};
constexpr Msg<bool()> kInside{"command_inside:truth"};
constexpr Msg<bool()> kInProgress{"command_in_progress:truth"};
// Asked by Root of its own trigger before a co-op refresh. Root's answer is true; the lever and
// switch states answer false so that their active model is not replaced while it moves.
constexpr Msg<bool()> kShouldUpdateVisualsInCoop{"command_should_update_visuals_in_coop:truth"};
constexpr Msg<bool(int32_t)> kCanBeUsed{"command_can_be_used(iCharacterType:integer):truth"};
constexpr Msg<void(int32_t)> kViewportRenderBegin{"command_viewport_render_begin(iViewport:integer)"};
constexpr Msg<void(float)> kSetQuarantineTimestamp{"command_set_quarantine_timestamp(nTimeStamp:number)"};
// Sent by the squeeze side to the lift side when a hero starts under the gate. It moves StateLift
// to StateHold, and kSqueezeUnderEnded later releases that hold.
constexpr Msg<void()> kSqueezeUnderStarted{"command_squeeze_under_started"};
constexpr Msg<void()> kSqueezeUnderEnded{"command_squeeze_under_ended"};
// To the viewport render handler and the lock-pick control.
constexpr Msg<void(EntityRef)> kAddViewportRenderListener{"command_add_viewport_render_listener(eListener:entity)"};
constexpr Msg<void(EntityRef)> kRemoveViewportRenderListener{"command_remove_viewport_render_listener(eListener:entity)"};
constexpr Msg<void(int32_t, EntityRef, EntityRef, EntityRef, EntityRef)> kActivateLockpick{
    "command_activate_lockpick(iSegments:integer,eUseTrigger:entity,ePinSetup:entity,eActivator:entity,eAlignPivot:entity)"};

// A character root's parts, by name.
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kRootLogic{"m_eLogic:entity"};
const ScriptNamedProperty<EntityRef> kPhysicsInteractEntity{"m_eInteractEntity:entity"};
const ScriptNamedProperty<EntityRef> kBlendSourceSlot{"animSlot:entity"};
const ScriptNamedProperty<int32_t> kSlotInteractIndex{"m_iinteractindex:integer"};
const ScriptNamedProperty<Quat> kLocalOrientProperty{"localOrient:quaternion"};
const ScriptNamedProperty<bool> kActorEnabled{"enabled:truth"};

// USE_TYPES.
const int32_t kUsePickLock = 0;
const int32_t kUseSqueezeUnder = 1;
const int32_t kUseJumpDown = 2;
const int32_t kUseClimb = 3;
const int32_t kUseTurnValve = 5;
const int32_t kUseLift = 8;
const int32_t kUsePullLever = 9;
const int32_t kUsePullSwitch = 10;
const int32_t kUseJump = 11;
// GAME_MODES.
const int32_t kGameModeKorvane = 1;
const int32_t kGameModeBrannock = 2;
const int32_t kGameModeCoop = 3;
// PLAYABLE_CHARACTERS.
const int32_t kPlayableNone = -1;
const int32_t kPlayableBoth = 2;
// ANIMATION_STATE, ANIMATION_EVENT and their kin.
const int32_t kAnimPullLever = 15;
const int32_t kAnimTurnValve = 16;
const int32_t kAnimLiftStart = 23;
const int32_t kAnimLiftEnd = 24;
const int32_t kAnimLift = 25;
const int32_t kAnimSqueezeUnder = 26;
const int32_t kEventTrigger01 = 8;
const int32_t kEventLoopStart = 78;
const int32_t kEventLoopEnd = 79;
const int32_t kEventTypePlayPos = 0;
const int32_t kControlBreakLoop = 23;
const int32_t kButtonPlayerUse = 24;
const int32_t kStickMovement = 0;
const int32_t kGameEventSceneDeactivating = 2;
const int32_t kCharacterTypeUnderboss = 25;

const float kFollowDistance = 0.6f;
const char* const kUseTriggerScript = "TriggerUse";

using Ctx = ScriptModuleContext<M>;

float Now() { return WorldLibGameTime(); }
float FrameTime() { return BuiltinValueOf(kTimePassedValue); }

// A null result is how the whole file tells an AI hero from a player-driven one; it is also what a
// null root gives, so callers that care check the root first.
template <typename C>
EntityRef PlayerCtrlOf(const C& c, const EntityRef& root) {
  return root.Get() ? c.PropertyOf(root, kRootPlayerCtrl).Get() : EntityRef();
}
template <typename C>
EntityRef AnimationCtrlOf(const C& c, const EntityRef& root) {
  return root.Get() ? c.PropertyOf(root, kRootAnimationCtrl).Get() : EntityRef();
}
// Gives the origin for a null entity. A distance measured to a missing hero is therefore measured
// to the world origin rather than failing.
template <typename C>
Vector WorldPosOf(const C& c, const EntityRef& e) {
  return e.Get() ? c.PropertyOf(e, kWorldPosProperty).Get() : Vector(0, 0, 0);
}
template <typename C>
Quat LocalOrientOf(const C& c, const EntityRef& e) {
  return e.Get() ? c.PropertyOf(e, kLocalOrientProperty).Get() : Quat();
}
template <typename C>
void SetLocalOrient(const C& c, const EntityRef& e, const Quat& q) {
  if (e.Get()) c.PropertyOf(e, kLocalOrientProperty) = q;
}
// Gives 0, which matches none of the kGameMode constants, when the project library leaves the
// result unset.
template <typename C>
int32_t GameMode(const C& c) {
  int32_t mode = 0;
  c.CallFor(mode, projectlib::kGetGameMode);
  return mode;
}
// Takes the playable number, 0 or 1, and leaves the result null when no such hero is returned.
// Callers test it before they use it.
template <typename C>
EntityRef Hero(const C& c, int32_t playable) {
  EntityRef hero;
  c.CallFor(hero, characterlib::kGetPlayableCharacter, playable);
  return hero;
}
// A node's active flag is its enabled state with its ancestors'; an actor's
// is its own.
template <typename C>
bool IsActiveEntity(const C& c, const EntityRef& e) {
  if (!e.Get()) return false;
  bool node = false;
  c.Ask(node, e, kIsOfTypeMessage, ScriptText("Node"));
  return node ? c.PropertyOf(e, kGlobalEnabledProperty).Get() : c.PropertyOf(e, kActorEnabled).Get();
}
// Starts from false, so a root counts as not fighting when the combat orchestrator does not
// answer.
template <typename C>
bool InFight(const C& c, const EntityRef& root) {
  bool fighting = false;
  c.Ask(fighting, WorldLibCombatOrchestrator(), combatorchestrator::kHasKnownEnemies, root);
  return fighting;
}
// The state number of an animation state entity (-1 for none).
template <typename C>
int32_t StateIdOf(const C& c, const EntityRef& state) {
  return state.Get() ? c.PropertyOf(state, animationstate::kStateId).Get() : -1;
}

// Turns q by minus angle, in radians, about axis: it builds the half-angle quaternion and
// multiplies it in front of q. For angle 0.2 the step has sine part sin(-0.1), about -0.0998, and
// cosine part about 0.995. StatePullLever calls it once per moving frame, so the result is
// normalized to keep rounding from building up.
Quat TurnBack(const Quat& q, const Vector& axis, float angle) {
  const float kTiny = 1.1920929e-7f;
  Quat step;
  // An axis of nearly zero length has no direction, so step keeps its default value. This happens
  // when the lever was let go before it had turned.
  if (axis.LengthSquared() >= 0.00001f) {
    float s = std::sin(-angle * 0.5f);
    float c = std::cos(-angle * 0.5f);
    if (std::fabs(s) < kTiny) s = 0.0f;
    if (std::fabs(c) < kTiny) c = 0.0f;
    step = Quat(axis.x * s, axis.y * s, axis.z * s, c);
  }
  Quat turned = step * q;
  if (turned.LengthSquared() >= 0.00001f) turned.Normalize();
  return turned;
}

// Speed of the swing back at time npulse in a cycle of two durations. The first duration gives x
// clamped to 0 and no motion; the second follows the square root of a half sine wave. With
// duration 10 and speed 4, npulse 9.9 gives 0, 15 gives x 0.5 and the full 4, and 20 gives 0
// again.
float SwingSpeed(float npulse, float duration, float speed) {
  float x = (npulse - duration) / duration;
  x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
  const float hump = std::sin(3.14159265f * x);
  // The product 3.14159265f * x can leave a tiny negative sine at x = 1, and the square root of
  // that would be NaN, so negative values become 0 first.
  return std::sqrt(hump > 0.0f ? hump : 0.0f) * speed;
}

// Appends e and every use trigger below it, depth first, parents first.
void CollectUseTriggers(const Ctx& c, const EntityRef& e, const ScriptList<EntityRef>& list) {
  if (!e.Get() || c.Abandoned()) return;
  // A match does not end the descent, so use triggers nested below other use triggers are
  // collected too. The script name is compared exactly.
  if (c.PropertyOf(e, kScriptProperty).Get() == ScriptText(kUseTriggerScript)) list.PushBack(e);
  for (EntityRef child = c.PropertyOf(e, kFirstLogicalChildProperty).Get(); child.Get() && !c.Abandoned();
       child = c.PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    CollectUseTriggers(c, child, list);
  }
}

// Functions that the states and Root share, called through the kXxx references below. The actions
// come in an internal form, taken from this trigger, and an external form, taken from the
// fragment; the combined functions fire both, while the lift and the switch also use the single
// forms to fire them at different moments.
struct Functions : M::Functions<Functions> {
  void FireInternalActivateAction(EntityRef eActivator) { Fire(Property(kActivatedAction).Get(), eActivator); }
  void FireExternalActivateAction(EntityRef eActivator) { Fire(FragmentRef(triggerusefragment::kActivatedAction), eActivator); }
  void FireActivatedAction(EntityRef eActivator);
  void FireProgressAction(EntityRef eActivator) { Fire(Property(kActivateProgressAction).Get(), eActivator); }
  void FireCancelAction(EntityRef eActivator) { Fire(Property(kActivateCancelAction).Get(), eActivator); }
  void FireInternalReleaseAction(EntityRef eActivator) { Fire(Property(kReleasedAction).Get(), eActivator); }
  void FireExternalReleaseAction(EntityRef eActivator) { Fire(FragmentRef(triggerusefragment::kReleasedAction), eActivator); }
  void FireReleasedAction(EntityRef eActivator);
  // Only a fragment can freeze a trigger; without one the result is always false.
  void IsFrozen(ScriptReply<bool> out) {
    const EntityRef fragment = Property(kFragmentNode).Get();
    out = fragment.Get() && PropertyOf(fragment, triggerusefragment::kIsFrozen).Get();
  }
  void UpdateReactivation(ScriptReply<bool> out);
  void SetSequenceTime(float nTime);
  void RegisterOnPlayerActivators();
  void IsActivatorQuarantined(ScriptReply<bool> out, EntityRef eActivator, EntityRef eActivatorActor);
  void GetActivatorByPlayableType(ScriptReply<EntityRef> out, int32_t iPlayableType);
  void SetFollowPivot(int32_t iPlayable, EntityRef ePivot);
  void StopFollow(int32_t iPlayable);
  void FindParentFragment(ScriptReply<EntityRef> out);
  void HandleVisualAppearance();
  void UpdateVisuals(int32_t iPlayableCharacter);
  void SetModelVisible(EntityRef eModel, bool tVisible);
  // An unset glowing model makes this a no-op, and the same holds for the two functions below: the
  // model that is visible now then stays visible.
  void SetGlowingModel() { ShowOnly(Property(kGlowingModel).Get(), Property(kPassiveModel).Get(), Property(kActiveModel).Get()); }
  void SetActiveModel() { ShowOnly(Property(kActiveModel).Get(), Property(kPassiveModel).Get(), Property(kGlowingModel).Get()); }
  void SetPassiveModel() { ShowOnly(Property(kPassiveModel).Get(), Property(kGlowingModel).Get(), Property(kActiveModel).Get()); }
  void UpdateModelFromTriggeredVal();
  void DetermineGlowForPlayable();
  void RecursiveFindUseTriggers(EntityRef e, ScriptList<EntityRef> UseTriggerList) {
    HANDLER_DO(CollectUseTriggers(*this, e, UseTriggerList));
  }

private:
  // Actions are optional, so an unset one is skipped. The activator is handed on to the action as
  // the cause.
  void Fire(const EntityRef& action, const EntityRef& activator) {
    if (action.Get()) HANDLER_SEND(action, triggeractionbase::kFireAction, activator);
  }
  // Reads an entity property of the enclosing fragment, or gives null when there is no fragment,
  // so that Fire and SetSequenceTime need no check for the fragment of their own.
  EntityRef FragmentRef(const TriggerUseFragment::Property<EntityRef>& decl) {
    const EntityRef fragment = Property(kFragmentNode).Get();
    return fragment.Get() ? PropertyOf(fragment, decl).Get() : EntityRef();
  }
  // Hides the two others (when set) and shows shown; nothing without shown.
  void ShowOnly(const EntityRef& shown, const EntityRef& hidden1, const EntityRef& hidden2);
};
constexpr ScriptFunctionRef<&Functions::FireInternalActivateAction> kFireInternalActivateAction{
    "FireInternalActivateAction(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::FireExternalActivateAction> kFireExternalActivateAction{
    "FireExternalActivateAction(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::FireActivatedAction> kFireActivatedAction{"FireActivatedAction(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::FireProgressAction> kFireProgressAction{"FireProgressAction(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::FireCancelAction> kFireCancelAction{"FireCancelAction(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::FireInternalReleaseAction> kFireInternalReleaseAction{
    "FireInternalReleaseAction(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::FireExternalReleaseAction> kFireExternalReleaseAction{
    "FireExternalReleaseAction(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::FireReleasedAction> kFireReleasedAction{"FireReleasedAction(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::IsFrozen> kIsFrozen{"IsFrozen():truth"};
constexpr ScriptFunctionRef<&Functions::UpdateReactivation> kUpdateReactivation{"UpdateReactivation():truth"};
constexpr ScriptFunctionRef<&Functions::SetSequenceTime> kSetSequenceTime{"SetSequenceTime(nTime:number)"};
constexpr ScriptFunctionRef<&Functions::RegisterOnPlayerActivators> kRegisterOnPlayerActivators{"RegisterOnPlayerActivators()"};
constexpr ScriptFunctionRef<&Functions::IsActivatorQuarantined> kIsActivatorQuarantined{
    "IsActivatorQuarantined(eActivator:entity,eActivatorActor:entity):truth"};
constexpr ScriptFunctionRef<&Functions::GetActivatorByPlayableType> kGetActivatorByPlayableType{
    "GetActivatorByPlayableType(iPlayableType:integer):entity"};
constexpr ScriptFunctionRef<&Functions::SetFollowPivot> kSetFollowPivot{"SetFollowPivot(iPlayable:integer,ePivot:entity)"};
constexpr ScriptFunctionRef<&Functions::StopFollow> kStopFollow{"StopFollow(iPlayable:integer)"};
constexpr ScriptFunctionRef<&Functions::FindParentFragment> kFindParentFragment{"FindParentFragment():entity"};
constexpr ScriptFunctionRef<&Functions::HandleVisualAppearance> kHandleVisualAppearance{"HandleVisualAppearance()"};
constexpr ScriptFunctionRef<&Functions::UpdateVisuals> kUpdateVisuals{"UpdateVisuals(iPlayableCharacter:integer)"};
constexpr ScriptFunctionRef<&Functions::SetModelVisible> kSetModelVisible{"SetModelVisible(eModel:entity,tVisible:truth)"};
constexpr ScriptFunctionRef<&Functions::SetGlowingModel> kSetGlowingModel{"SetGlowingModel()"};
constexpr ScriptFunctionRef<&Functions::SetActiveModel> kSetActiveModel{"SetActiveModel()"};
constexpr ScriptFunctionRef<&Functions::SetPassiveModel> kSetPassiveModel{"SetPassiveModel()"};
constexpr ScriptFunctionRef<&Functions::UpdateModelFromTriggeredVal> kUpdateModelFromTriggeredVal{"UpdateModelFromTriggeredVal()"};
constexpr ScriptFunctionRef<&Functions::DetermineGlowForPlayable> kDetermineGlowForPlayable{"DetermineGlowForPlayable()"};
constexpr ScriptFunctionRef<&Functions::RecursiveFindUseTriggers> kRecursiveFindUseTriggers{
    "RecursiveFindUseTriggers(e:entity,UseTriggerList:list(entity))"};

// The trigger's own action is sent before the fragment's. StatePullSwitch does not use this
// function because it fires the two halves at different points of the animation.
void Functions::FireActivatedAction(EntityRef eActivator) {
  HANDLER_CALL(kFireInternalActivateAction, eActivator);
  HANDLER_CALL(kFireExternalActivateAction, eActivator);
}

void Functions::FireReleasedAction(EntityRef eActivator) {
  HANDLER_CALL(kFireInternalReleaseAction, eActivator);
  HANDLER_CALL(kFireExternalReleaseAction, eActivator);
}

// Runs the countdown that StateTrigger loaded and gives true only in the call that ends it. With a
// delay of 1 and frames of 0.25 the countdown reads 0.75, 0.5, 0.25 and 0, and the fourth call
// clears kIsTriggered. It must be called once per frame, or the delay changes length.
void Functions::UpdateReactivation(ScriptReply<bool> out) {
  out = false;
  if (!Property(kReactivate) || !Property(kIsTriggered)) return;
  Property(kReactivationCountdown) = Property(kReactivationCountdown).Get() - FrameTime();
  if (Property(kReactivationCountdown).Get() > 0.0f) return;
  Property(kIsTriggered) = false;
  out = true;
}

// Sets the relative play position of the trigger's own sequence and of the fragment's, whichever
// exist. StateGateFall uses it to run them back to 0.
void Functions::SetSequenceTime(float nTime) {
  const EntityRef sequence = Property(kSequence).Get();
  if (sequence.Get()) PropertyOf(sequence, kRelPlayPosProperty) = nTime;
  const EntityRef shared = FragmentRef(triggerusefragment::kSequence);
  if (shared.Get()) PropertyOf(shared, kRelPlayPosProperty) = nTime;
}

// Offers this trigger to the controller of every listed player-driven hero that is allowed and not
// quarantined. StateInsideTrigger repeats this each frame, so the conditions are tested afresh
// each time.
void Functions::RegisterOnPlayerActivators() {
  for (int32_t i = 0; i < Property(kActivatorList).Size(); ++i) {
    const EntityRef root = Property(kActivatorList)[i].Get();
    const EntityRef control = PlayerCtrlOf(*this, root);
    if (!control.Get()) continue;
    bool allowed = false;
    HANDLER_ASK(allowed, root, characterroot::kIsUseTriggerAllowed, EntityRef(Self()), true);
    // Starts at true, as allowed starts at false, so a question without an answer keeps the
    // trigger from being offered.
    bool quarantined = true;
    // The actor list is read with the index of the root list. The two lists must therefore stay
    // parallel: an entry added to or removed from one has to be matched in the other.
    HANDLER_CALL_FOR(quarantined, kIsActivatorQuarantined, root, Property(kActivatorActorList)[i].Get());
    if (allowed && !quarantined) HANDLER_SEND(control, playerctrl::kRegisterUseTrigger, EntityRef(Self()));
  }
}

// Gives true for more than the waiting time: also for a null root, for a character that should be
// removed from the trigger and for one whose root or actor is inactive. Callers can thus treat
// true simply as "this character must not use the trigger now".
void Functions::IsActivatorQuarantined(ScriptReply<bool> out, EntityRef eActivator, EntityRef eActivatorActor) {
  out = true;
  if (!eActivator.Get()) return;
  bool removed = false;
  HANDLER_ASK(removed, eActivator, characterroot::kShouldBeRemovedFromUseTrigger, EntityRef(Self()));
  if (removed) return;
  if (!IsActiveEntity(*this, eActivator) || !IsActiveEntity(*this, eActivatorActor)) return;
  out = Property(kQuarantineTime).Get() > Now() - Property(kQuarantineTimeStamp).Get();
}

// Finds the first listed character of the given playable type who may use the trigger now. A
// quarantined match is passed over and the search goes on; the result is null when nobody fits.
void Functions::GetActivatorByPlayableType(ScriptReply<EntityRef> out, int32_t iPlayableType) {
  out = EntityRef();
  for (int32_t i = 0; i < Property(kActivatorList).Size(); ++i) {
    const EntityRef root = Property(kActivatorList)[i].Get();
    int32_t playable = kPlayableNone;
    HANDLER_ASK(playable, root, characterroot::kGetPlayableType);
    if (playable != iPlayableType) continue;
    bool quarantined = true;
    HANDLER_CALL_FOR(quarantined, kIsActivatorQuarantined, root, Property(kActivatorActorList)[i].Get());
    if (quarantined) continue;
    out = root;
    return;
  }
}

// Makes an AI hero walk to ePivot. A player-driven or missing hero is left alone, so callers can
// ask for both heroes and only the AI one moves.
void Functions::SetFollowPivot(int32_t iPlayable, EntityRef ePivot) {
  const EntityRef hero = Hero(*this, iPlayable);
  if (!hero.Get() || PlayerCtrlOf(*this, hero).Get()) return;
  HANDLER_SEND(PropertyOf(hero, kRootBehaviorHandler).Get(), behavior::kSetFollowPivot, ePivot, kFollowDistance, false);
}

// The counterpart of SetFollowPivot, with the same exception for player-driven heroes. It sends
// kStopForcedState, which names no pivot, so it does not check that this trigger was the one that
// started the following.
void Functions::StopFollow(int32_t iPlayable) {
  const EntityRef hero = Hero(*this, iPlayable);
  if (!hero.Get() || PlayerCtrlOf(*this, hero).Get()) return;
  HANDLER_SEND(PropertyOf(hero, kRootBehaviorHandler).Get(), behavior::kStopForcedState);
}

// Climbs from the parent, not from the trigger itself, and stops at the first node whose script is
// the fragment's, so with nested fragments the innermost one wins.
void Functions::FindParentFragment(ScriptReply<EntityRef> out) {
  out = EntityRef();
  for (EntityRef node = triggeractionbase::ParentOf(*this, EntityRef(Self())); node.Get();
       node = triggeractionbase::ParentOf(*this, node)) {
    if (PropertyOf(node, kScriptProperty).Get() == ScriptText(triggerusefragment::kScriptName)) {
      out = node;
      return;
    }
  }
}

// Refreshes the models at most once per kVisualUpdateInterval, for the hero of the current
// single-hero mode. In co-op neither branch applies: there Root::OnViewportRenderBegin refreshes
// them for each viewport.
void Functions::HandleVisualAppearance() {
  if (!(Property(kNextVisualUpdate).Get() < Now())) return;
  Property(kNextVisualUpdate) = Now() + Property(kVisualUpdateInterval).Get();
  const int32_t mode = GameMode(*this);
  if (mode == kGameModeKorvane) HANDLER_CALL(kUpdateVisuals, 0);
  if (mode == kGameModeBrannock) HANDLER_CALL(kUpdateVisuals, 1);
}

// Shows the glowing model when the trigger is meant for the given hero and the hero may use it,
// and the passive one otherwise. With kGlowForPlayable 2 either hero qualifies; with -1 neither
// does, so the model turns passive. Pull switches are left out, as are triggers without a glowing
// model.
void Functions::UpdateVisuals(int32_t iPlayableCharacter) {
  if (Property(kUseType) == kUsePullSwitch || !Property(kGlowingModel).Get().Get()) return;
  const EntityRef hero = Hero(*this, iPlayableCharacter);
  if (!hero.Get()) return;
  const int32_t glowFor = Property(kGlowForPlayable).Get();
  const bool meant = glowFor == iPlayableCharacter || glowFor == kPlayableBoth;
  bool allowed = false;
  HANDLER_ASK(allowed, hero, characterroot::kIsUseTriggerAllowed, EntityRef(Self()), false);
  if (meant && allowed) {
    HANDLER_CALL(kSetGlowingModel);
  } else {
    HANDLER_CALL(kSetPassiveModel);
  }
}

void Functions::SetModelVisible(EntityRef eModel, bool tVisible) {
  if (!eModel.Get()) return;
  PropertyOf(eModel, kVisibleProperty) = tVisible;
  // Visibility is also written to the first child, and only to that one; further children of the
  // model node keep their own setting.
  const EntityRef child = PropertyOf(eModel, kFirstLogicalChildProperty).Get();
  if (child.Get()) PropertyOf(child, kVisibleProperty) = tVisible;
}

void Functions::ShowOnly(const EntityRef& shown, const EntityRef& hidden1, const EntityRef& hidden2) {
  // Checked before anything is hidden, because otherwise a trigger without the wanted model would
  // lose the one it is showing.
  if (!shown.Get()) return;
  HANDLER_CALL(kSetModelVisible, hidden1, false);
  HANDLER_CALL(kSetModelVisible, hidden2, false);
  HANDLER_CALL(kSetModelVisible, shown, true);
}

// Picks the model on entry to the two waiting states. A frozen or used trigger is passive, and so
// is a lock in mode 2, matching OnCanBeUsed, which grants locks only to the character type of hero
// 0's mode.
void Functions::UpdateModelFromTriggeredVal() {
  bool frozen = false;
  HANDLER_CALL_FOR(frozen, kIsFrozen);
  if (frozen || Property(kIsTriggered)) {
    HANDLER_CALL(kSetPassiveModel);
  } else if (Property(kUseType) != kUsePickLock || GameMode(*this) != kGameModeBrannock) {
    HANDLER_CALL(kSetGlowingModel);
  } else {
    HANDLER_CALL(kSetPassiveModel);
  }
}

// Derives which hero the glow is for when nothing is set. The trigger's own activator type gives a
// first answer; unless that is already both, the triggers in the surrounding FragmentNode are
// examined, and if together they admit both heroes the glow is for both. For example, a trigger
// for hero 0 beside one for hero 1 ends with 2, not 0.
void Functions::DetermineGlowForPlayable() {
  if (!Property(kGlowingModel).Get().Get() || Property(kGlowForPlayable) != kPlayableNone) return;
  switch (Property(kActivatorType).Get()) {
    case triggercharacter::kActivatorKorvane: Property(kGlowForPlayable) = 0; break;
    case triggercharacter::kActivatorBrannock: Property(kGlowForPlayable) = 1; break;
    case triggercharacter::kActivatorAllyFaction: Property(kGlowForPlayable) = kPlayableBoth; break;
    default: break;
  }
  if (Property(kGlowForPlayable) == kPlayableBoth) return;
  // Looks for the nearest ancestor of type FragmentNode, which is a different test from the script
  // name that FindParentFragment compares. Without such an ancestor the first answer stands.
  EntityRef fragment = triggeractionbase::ParentOf(*this, EntityRef(Self()));
  while (fragment.Get()) {
    bool isFragment = false;
    HANDLER_ASK(isFragment, fragment, kIsOfTypeMessage, ScriptText("FragmentNode"));
    if (isFragment) break;
    fragment = triggeractionbase::ParentOf(*this, fragment);
  }
  if (!fragment.Get()) return;
  ScriptFunctionLocal<ScriptList<EntityRef>> triggers;
  HANDLER_DO(CollectUseTriggers(*this, fragment, triggers.Get()));
  bool first = false;
  bool second = false;
  // This trigger lies below the fragment and is therefore in the list itself, so one neighbour for
  // the other hero is enough to set both flags.
  for (int32_t i = 0; i < triggers.Get().Size(); ++i) {
    int32_t type = -1;
    HANDLER_ASK(type, triggers.Get()[i].Get(), triggercharacter::kGetActivatorType);
    first = first || type == triggercharacter::kActivatorKorvane || type == triggercharacter::kActivatorAllyFaction;
    second = second || type == triggercharacter::kActivatorBrannock || type == triggercharacter::kActivatorAllyFaction;
  }
  if (first && second) Property(kGlowForPlayable) = kPlayableBoth;
}

// --- States.

struct StateInsideTrigger;
struct StateTrigger;
struct StatePullLever;
struct StatePullSwitch;
struct StateLift;
struct StateHold;
struct StateGateFall;
struct StateSqueezeUnder;

// The resting state, for an empty volume or a used trigger. It keeps the reactivation countdown
// and the visual refresh running each frame.
struct StateInactive : M::Block<StateInactive> {
  SCRIPT_LOCAL(bool, treactivated);
  int Body() {
    SCRIPT_BEGIN;
    // Characters may still be inside when a lift ends and comes back here. No new enter notice
    // would arrive for them, so the list is checked at once; a used trigger stays here until it is
    // reactivated.
    if (!Property(kIsTriggered) && Property(kActivatorList).Size() > 0) SCRIPT_ENTER_STATE(StateInsideTrigger);
    SCRIPT_CALL(kUpdateModelFromTriggeredVal);
    while (true) {
      treactivated = false;
      SCRIPT_CALL_FOR(treactivated, kUpdateReactivation);
      // UpdateReactivation has already cleared kIsTriggered; the message reaches OnReactivate,
      // which moves on to StateInsideTrigger if somebody is still in the volume.
      if (treactivated) SCRIPT_SEND(EntityRef(Self()), kReactivateMessage);
      SCRIPT_CALL(kHandleVisualAppearance);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Entered even while kIsTriggered is set: StateInsideTrigger goes on with the countdown itself
  // and offers nothing until the flag is cleared.
  void OnEnterActiveState() { HANDLER_ENTER_STATE(StateInsideTrigger); }
  void OnReactivate() {
    Property(kIsTriggered) = false;
    if (Property(kActivatorList).Size() > 0) HANDLER_ENTER_STATE(StateInsideTrigger);
  }
  void OnTerminate() { HANDLER_END_BLOCK(StateInactive); }
};

// Active while at least one character is listed. Each frame it steers AI heroes toward a partner
// trigger, offers the trigger to players and, for squeeze and lift, lets an AI hero begin without
// a request.
struct StateInsideTrigger : M::Block<StateInsideTrigger> {
  SCRIPT_LOCAL(bool, tfrozen);
  SCRIPT_LOCAL(bool, tdummy);
  SCRIPT_LOCAL(EntityRef, ehero1);
  SCRIPT_LOCAL(EntityRef, euser);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL(kUpdateModelFromTriggeredVal);
    SCRIPT_WAIT_FRAME();
    while (true) {
      // The empty list is what ends this state; the leave handler in Root does nothing.
      if (Property(kActivatorList).Size() == 0) SCRIPT_ENTER_STATE(StateInactive);
      SCRIPT_CALL_FOR(tdummy, kUpdateReactivation);
      SCRIPT_CALL(kHandleVisualAppearance);
      tfrozen = false;
      SCRIPT_CALL_FOR(tfrozen, kIsFrozen);
      ehero1 = Hero(*this, 1);
      // A hero waiting at the squeeze side needs the gate lifted, so hero 1 is sent to the partner
      // trigger, provided that hero is driven by the AI and not in a fight.
      if (Property(kUseType) == kUseSqueezeUnder) {
        if (Property(kPartnerTrigger).Get().Get() && ehero1.Get().Get() && !InFight(*this, ehero1.Get()) &&
            !PlayerCtrlOf(*this, ehero1.Get()).Get()) {
          SCRIPT_CALL(kSetFollowPivot, 1, Property(kPartnerTrigger).Get());
        }
      } else if (IsPairedLever()) {
        // Both heroes are asked because this trigger does not know which one is the AI;
        // SetFollowPivot ignores the player-driven one.
        SCRIPT_CALL(kSetFollowPivot, 0, Property(kPartnerTrigger).Get());
        SCRIPT_CALL(kSetFollowPivot, 1, Property(kPartnerTrigger).Get());
      }
      if (!Property(kIsTriggered) && Property(kIsActive) && !tfrozen) {
        SCRIPT_CALL(kRegisterOnPlayerActivators);
        if (Property(kUseType) == kUseSqueezeUnder) {
          euser = EntityRef();
          // Only hero 0 starts a squeeze and only hero 1 a lift. A player-driven hero is skipped
          // here, since the player starts the use through kTriggerUseCondition.
          SCRIPT_CALL_FOR(euser, kGetActivatorByPlayableType, 0);
          if (euser.Get().Get() && !PlayerCtrlOf(*this, euser.Get()).Get()) {
            // Ends the forced following first, so that the behaviour does not go on steering the
            // hero while the squeeze animation plays.
            SCRIPT_SEND(PropertyOf(euser.Get(), kRootBehaviorHandler).Get(), behavior::kStopForcedState);
            SCRIPT_ENTER_STATE(StateSqueezeUnder, euser.Get(), Property(kInteractPivot).Get());
          }
        } else if (Property(kUseType) == kUseLift) {
          euser = EntityRef();
          SCRIPT_CALL_FOR(euser, kGetActivatorByPlayableType, 1);
          // An AI lifter starts only out of combat and with hero 0 closer than the required
          // distance. StateLift gives up at more than that same distance, so a lift that starts is
          // not dropped in its first frame for that reason.
          if (euser.Get().Get() && !InFight(*this, euser.Get()) && !PlayerCtrlOf(*this, euser.Get()).Get() &&
              Property(kRequiredDistToLiftGate).Get() > DistanceToFirstHero(euser.Get())) {
            SCRIPT_CALL(kStopFollow, 1);
            SCRIPT_ENTER_STATE(StateLift, euser.Get(), Property(kInteractPivot).Get(), false);
          }
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // True for a lever or valve that has a partner trigger. OnExit uses the same test, so following
  // is stopped on exit for exactly the types for which the loop started it on this path.
  bool IsPairedLever() {
    const int32_t type = Property(kUseType).Get();
    return (type == kUsePullLever || type == kUseTurnValve) && Property(kPartnerTrigger).Get().Get();
  }
  float DistanceToFirstHero(const EntityRef& other) {
    const Vector d = WorldPosOf(*this, Hero(*this, 0)) - WorldPosOf(*this, other);
    return std::sqrt(d.LengthSquared());
  }
  // Runs before the next state begins. When that is StatePullLever, its body then sends the
  // partner hero off again, so the order of stop and start matters.
  void OnExit() {
    if (!IsPairedLever()) return;
    Call(kStopFollow, 0);
    Call(kStopFollow, 1);
  }
  void OnTerminate() { HANDLER_END_BLOCK(StateInsideTrigger); }
  void OnInside(ScriptReply<bool> out) { out = true; }
  void OnReactivate() { Property(kIsTriggered) = false; }
  void OnCanShowUseUi(ScriptReply<bool> out) { out = true; }
  // Accepts a use. Requests inside the quarantine time are dropped, which also absorbs the request
  // that a paired lever sends each frame. The stamp is written before the state changes, so the
  // next request is measured from this one, and the linked trigger gets the same time.
  void OnTriggerUseCondition(EntityRef eCharacterRoot, bool tAutoUse) {
    const float now = Now();
    if (Property(kQuarantineTime).Get() > now - Property(kQuarantineTimeStamp).Get()) return;
    Property(kQuarantineTimeStamp) = now;
    const EntityRef linked = Property(kQuarantineTrigger).Get();
    if (linked.Get()) HANDLER_SEND(linked, kSetQuarantineTimestamp, now);
    switch (Property(kUseType).Get()) {
      case kUsePickLock: PickLock(eCharacterRoot); return;
      case kUseSqueezeUnder: HANDLER_ENTER_STATE(StateSqueezeUnder, eCharacterRoot, Property(kInteractPivot).Get()); return;
      case kUseTurnValve:
      case kUsePullLever: HANDLER_ENTER_STATE(StatePullLever, eCharacterRoot, Property(kUseType).Get(), tAutoUse); return;
      case kUseLift: HANDLER_ENTER_STATE(StateLift, eCharacterRoot, Property(kInteractPivot).Get(), tAutoUse); return;
      case kUsePullSwitch: HANDLER_ENTER_STATE(StatePullSwitch, eCharacterRoot, Property(kUseType).Get()); return;
      // Uses without a state of their own complete at once: the actions fire here and StateTrigger
      // starts the reactivation delay.
      default:
        HANDLER_CALL(kFireActivatedAction, eCharacterRoot);
        HANDLER_ENTER_STATE(StateTrigger);
        return;
    }
  }
  // Starts the lock-pick control for the fragment and marks the trigger as used at once. The
  // activated actions do not fire here; they follow when kLockUnlocked reaches Root. Without a
  // fragment there is no segment count to pass, and only the change of state happens.
  void PickLock(const EntityRef& user) {
    const EntityRef fragment = Property(kFragmentNode).Get();
    if (fragment.Get()) {
      HANDLER_SEND(fragment, triggerusefragment::kFireStartAction);
      const EntityRef lockpick = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kLockpickCtrl).Get();
      HANDLER_SEND(lockpick, kActivateLockpick, PropertyOf(fragment, triggerusefragment::kLockSegmentCount).Get(),
                   EntityRef(Self()), fragment, user, EntityRef(Self()));
    }
    HANDLER_ENTER_STATE(StateTrigger);
  }
};

// A pass-through state that does not wait. Because kIsTriggered is set first, the check at the
// start of StateInactive does not lead straight back to StateInsideTrigger, even though the user
// is still in the volume.
struct StateTrigger : M::Block<StateTrigger> {
  int Body() {
    SCRIPT_BEGIN;
    Property(kIsTriggered) = true;
    Property(kReactivationCountdown) = Property(kReactivationDelay).Get();
    SCRIPT_ENTER_STATE(StateInactive);
    SCRIPT_END;
  }
};

// --- Lever and valve.

struct StatePullLever : M::Block<StatePullLever> {
  SCRIPT_ARG(EntityRef, eCharacterRoot);
  SCRIPT_ARG(int32_t, iUseType);
  SCRIPT_ARG(bool, tAutoUse);
  // Placeholder
  SCRIPT_LOCAL(bool, tshowui);
  // True once the animation has reached its loop. It is left true when the pull succeeds, so a
  // parked lever goes on answering kIsHeld with true and the partner lever can complete as well.
  SCRIPT_LOCAL(bool, theld);
  SCRIPT_LOCAL(Quat, qinitialorient);
  SCRIPT_LOCAL(int32_t, ipartner);
  SCRIPT_LOCAL(EntityRef, epartner);
  // Play positions of the loop, supplied by the animation's own events. Both start at 2, above the
  // relative positions that run from 0 to 1, so the lever cannot count as held before the loop
  // start is known.
  SCRIPT_LOCAL(float, nanimloopstart);
  SCRIPT_LOCAL(float, nanimloopend);
  // Records that the progress action has fired. It keeps the action from firing twice, and on
  // release it decides whether the cancel action is due.
  SCRIPT_LOCAL(bool, tprogressfired);
  SCRIPT_LOCAL(EntityRef, eplayerctrl);
  SCRIPT_LOCAL(float, nplaypos);
  SCRIPT_LOCAL(Quat, qinteractorient);
  SCRIPT_LOCAL(AngleAxisStruct, angleaxis);
  SCRIPT_LOCAL(float, npulse);
  SCRIPT_LOCAL(float, npulseduration);
  SCRIPT_LOCAL(float, nspeed);
  SCRIPT_LOCAL(float, nmove);
  SCRIPT_LOCAL(bool, trelease);
  SCRIPT_LOCAL(bool, tanswer);
  SCRIPT_LOCAL(bool, tfirst);
  // Follows the animation until the pull succeeds or the user lets go, then either parks in the
  // pulled position or swings the model back. What is needed after a frame wait is kept in
  // SCRIPT_LOCAL fields.
  int Body() {
    SCRIPT_BEGIN;
    tshowui = true;
    theld = false;
    qinitialorient = Quat();
    qinteractorient = Quat();
    SCRIPT_CALL(kSetActiveModel);
    // Must be read before the first turn below: every pose is computed from this orientation, and
    // the swing back ends on it.
    qinitialorient = LocalOrientOf(*this, Property(kActiveModel).Get());
    SCRIPT_SEND(eCharacterRoot.Get(), characterroot::kPlaySpecificAnim, Property(kInteractPivot).Get(), EntityRef(), EntityRef(),
                iUseType.Get() == kUseTurnValve ? kAnimTurnValve : kAnimPullLever);
    // The partner is the other hero: 1 when the user has hero 0's character type, otherwise 0.
    ipartner = triggercontacts::HasCharacterType(*this, eCharacterRoot.Get(), triggercontacts::kCharacterTypeKorvane) ? 1 : 0;
    epartner = Hero(*this, ipartner.Get());
    nanimloopstart = 2.0f;
    nanimloopend = 2.0f;
    SCRIPT_SEND(Controller(), animationctrl::kAddAnimationMessageListener, EntityRef(Self()));
    tprogressfired = false;
    if (Property(kPartnerTrigger).Get().Get()) SCRIPT_CALL(kSetFollowPivot, ipartner.Get(), Property(kPartnerTrigger).Get());
    eplayerctrl = PlayerCtrlOf(*this, eCharacterRoot.Get());
    trelease = false;
    while (!trelease) {
      nplaypos = 0.0f;
      SCRIPT_CALL_FOR(nplaypos, animationlib::kGetAnimationPlayPos, Controller());
      if (nanimloopend.Get() <= nplaypos.Get()) {
        // Keeps the animation in its loop by carrying the overshoot over. With a loop from 0.4 to
        // 0.6, position 0.63 becomes 0.43; the minimum keeps a large overshoot from landing beyond
        // the loop end.
        nplaypos = std::min(nplaypos.Get() - nanimloopend.Get() + nanimloopstart.Get(), nanimloopend.Get());
        SCRIPT_CALL(animationlib::kSetAnimationPlayPos, Controller(), nplaypos.Get());
      }
      qinteractorient = Quat();
      SCRIPT_ASK(qinteractorient, Controller(), animationctrlvg::kGetInteractOrient, nplaypos.Get());
      SetLocalOrient(*this, Property(kActiveModel).Get(), qinteractorient.Get().GetConjugate() * qinitialorient.Get());
      if (nanimloopstart.Get() <= nplaypos.Get()) {
        theld = true;
        if (!Property(kIsTriggered)) {
          // A lever without a partner succeeds as soon as it is held. With a partner, both must be
          // held at the same time, and a partner that gives no answer counts as not held.
          tanswer = true;
          if (Property(kPartnerTrigger).Get().Get()) {
            tanswer = false;
            SCRIPT_ASK(tanswer, Property(kPartnerTrigger).Get(), kIsHeld);
          }
          Property(kIsTriggered) = tanswer.Get();
          if (tanswer) {
            tshowui = false;
            SCRIPT_CALL(kFireActivatedAction, eCharacterRoot.Get());
            trelease = true;
          }
        }
      } else {
        theld = false;
      }
      if (!trelease) {
        // An AI user holds on only while the partner trigger is in progress, so the AI lets go
        // when the player does. Without a partner it simply goes on until the pull succeeds.
        if (!eplayerctrl.Get().Get()) {
          if (Property(kPartnerTrigger).Get().Get()) {
            tanswer = false;
            SCRIPT_ASK(tanswer, Property(kPartnerTrigger).Get(), kInProgress);
            if (!tanswer) trelease = true;
          }
        } else if (!tAutoUse) {
          // A player has to keep the use button down; letting go releases the lever. While it is
          // down the trigger registers again each frame. With tAutoUse the button is not
          // consulted.
          tanswer = false;
          SCRIPT_ASK(tanswer, InputCtrl(), inputctrl::kIsPlayerButtonDown, PlayerNumber(), kButtonPlayerUse);
          if (!tanswer) {
            trelease = true;
          } else {
            SCRIPT_SEND(eplayerctrl.Get(), playerctrl::kRegisterUseTrigger, EntityRef(Self()));
          }
        }
      }
      // Draws an AI partner in. If the partner trigger has somebody waiting inside, it is asked to
      // start for that hero; if it is neither inside nor in progress, the hero is sent toward it.
      if (!trelease && Property(kPartnerTrigger).Get().Get() && epartner.Get().Get() &&
          !PlayerCtrlOf(*this, epartner.Get()).Get()) {
        tanswer = false;
        SCRIPT_ASK(tanswer, Property(kPartnerTrigger).Get(), kInside);
        if (tanswer) {
          SCRIPT_SEND(Property(kPartnerTrigger).Get(), kTriggerUseCondition, epartner.Get(), false);
        } else {
          // Starts at true, so a partner trigger that does not answer does not cause another
          // follow order.
          tanswer = true;
          SCRIPT_ASK(tanswer, Property(kPartnerTrigger).Get(), kInProgress);
          if (!tanswer) SCRIPT_CALL(kSetFollowPivot, ipartner.Get(), Property(kPartnerTrigger).Get());
        }
      }
      if (!trelease) SCRIPT_WAIT_FRAME();
    }
    // The release.
    SCRIPT_CALL(animationlib::kFireAnimationAction, Controller(), kControlBreakLoop);
    tshowui = false;
    // On success the state does not end: the model turns passive and the task waits without a time
    // limit. It then still answers kIsHeld and kInProgress with true, which the second lever of a
    // pair needs in order to finish.
    if (Property(kIsTriggered)) {
      SCRIPT_CALL(kFireReleasedAction, eCharacterRoot.Get());
      SCRIPT_CALL(kSetPassiveModel);
      while (true) SCRIPT_WAIT(-1.0f);
    }
    if (tprogressfired) SCRIPT_CALL(kFireCancelAction, eCharacterRoot.Get());
    // The turn still to be undone, as an axis and an angle: the current orientation times the
    // inverse of the initial one. The loop below takes nmove off the angle until none is left.
    SCRIPT_CALL_FOR(angleaxis, mathlib::kToAngleAxis,
                    LocalOrientOf(*this, Property(kActiveModel).Get()) * qinitialorient.Get().GetConjugate());
    // A lever swings back in short pulses: 0.233 of rest, then 0.233 of motion that peaks at 1.2
    // radians per second, repeated until it is back.
    npulse = 0.0f;
    npulseduration = 0.23333333f;
    nspeed = 1.2f;
    if (iUseType.Get() == kUseTurnValve) {
      // A valve starts at 9.9 of a 10 second rest, so it begins to turn after 0.1 seconds and then
      // unwinds in one long swing that peaks at 4 radians per second.
      npulse = 9.9f;
      npulseduration = 10.0f;
      nspeed = 4.0f;
    }
    tfirst = true;
    while (true) {
      // The first pass uses the starting npulse unchanged and leaves theld as it was; from the
      // second pass on the lever no longer counts as held.
      if (!tfirst) {
        npulse = npulse.Get() + FrameTime();
        if (npulse.Get() >= 2.0f * npulseduration.Get()) npulse = npulse.Get() - 2.0f * npulseduration.Get();
        theld = false;
      }
      tfirst = false;
      nmove = SwingSpeed(npulse.Get(), npulseduration.Get(), nspeed.Get());
      if (nmove.Get() > 0.0f) {
        nmove = nmove.Get() * FrameTime();
        SetLocalOrient(*this, Property(kActiveModel).Get(),
                       TurnBack(LocalOrientOf(*this, Property(kActiveModel).Get()), angleaxis->vAxis().Get(), nmove.Get()));
        angleaxis->nAngle() = angleaxis->nAngle().Get() - nmove.Get();
        // The last step can go past zero, so the exact initial orientation is set instead of the
        // computed one. A cancelled pull also goes through StateTrigger and so waits out the
        // reactivation delay.
        if (angleaxis->nAngle().Get() <= 0.0f) {
          SetLocalOrient(*this, Property(kActiveModel).Get(), qinitialorient.Get());
          SCRIPT_ENTER_STATE(StateTrigger);
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  EntityRef Controller() { return AnimationCtrlOf(*this, eCharacterRoot.Get()); }
  EntityRef InputCtrl() { return PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get(); }
  int32_t PlayerNumber() { return PropertyOf(eplayerctrl.Get(), playerctrl::kPlayerInputId).Get(); }
  // Undoes what the body set up, on every way out including termination: the animation controller
  // stops reporting to this trigger and the partner hero stops following.
  void OnExit() {
    Send(Controller(), animationctrl::kRemoveAnimationMessageListener, EntityRef(Self()));
    if (Property(kPartnerTrigger).Get().Get()) Call(kStopFollow, ipartner.Get());
  }
  void OnInProgress(ScriptReply<bool> out) { out = true; }
  void OnCanShowUseUi(ScriptReply<bool> out) { out = tshowui.Get(); }
  void OnIsHeld(ScriptReply<bool> out) { out = theld.Get(); }
  void OnShouldUpdateVisualsInCoop(ScriptReply<bool> out) { out = false; }
  void OnTerminate() { HANDLER_END_BLOCK(StatePullLever); }
  // Takes the loop bounds from the animation, and only from events whose type says that they carry
  // a play position. kEventTrigger01 marks the moment of the progress action, which fires once per
  // pull.
  void OnAnimationEventReceived(EntityRef eAnimationEvent, float) {
    if (!eAnimationEvent.Get()) return;
    const int32_t id = PropertyOf(eAnimationEvent, animationevent::kAnimationEvent).Get();
    const bool playPos = PropertyOf(eAnimationEvent, animationevent::kEventType).Get() == kEventTypePlayPos;
    if (id == kEventLoopStart && playPos) nanimloopstart = PropertyOf(eAnimationEvent, animationevent::kPlayPos).Get();
    if (id == kEventLoopEnd && playPos) nanimloopend = PropertyOf(eAnimationEvent, animationevent::kPlayPos).Get();
    if (id == kEventTrigger01 && !tprogressfired) {
      tprogressfired = true;
      HANDLER_CALL(kFireProgressAction, eCharacterRoot.Get());
    }
  }
};

// --- Switch.

struct StatePullSwitch : M::Block<StatePullSwitch> {
  SCRIPT_ARG(EntityRef, eCharacterRoot);
  SCRIPT_ARG(int32_t, iUseType);
  SCRIPT_LOCAL(bool, tfired);
  SCRIPT_LOCAL(Quat, qinitial);
  SCRIPT_LOCAL(EntityRef, eblendsrc);
  SCRIPT_LOCAL(float, nplaypos);
  SCRIPT_LOCAL(int32_t, iinteractbone);
  SCRIPT_LOCAL(float, nplaypostime);
  SCRIPT_LOCAL(Quat, qorient);
  int Body() {
    SCRIPT_BEGIN;
    qinitial = Quat();
    qorient = Quat();
    SCRIPT_CALL(kSetActiveModel);
    SCRIPT_CALL(kFireInternalActivateAction, eCharacterRoot.Get());
    tfired = false;
    // Taken once, before the loop first turns the node; each later pose is the animation track's
    // orientation applied to this one, so the turns do not add up from frame to frame.
    qinitial = LocalOrientOf(*this, InteractionNode());
    while (true) {
      eblendsrc = EntityRef();
      SCRIPT_ASK(eblendsrc, Physics(), characterphysics::kGetBlendSource);
      nplaypos = 0.0f;
      SCRIPT_ASK(nplaypos, AnimationCtrlOf(*this, eCharacterRoot.Get()), animationctrlvg::kGetMainStatePlaypos);
      // Tested before the end check at 0.8 in the same pass, so the fragment's action still fires
      // if one long frame jumps over both marks.
      if (nplaypos.Get() > 0.55f && !tfired) {
        SCRIPT_CALL(kFireExternalActivateAction, eCharacterRoot.Get());
        tfired = true;
      }
      if (eblendsrc.Get().Get()) {
        iinteractbone = InteractIndex();
        if (iinteractbone.Get() >= 0) {
          nplaypostime = 0.0f;
          SCRIPT_ASK(nplaypostime, eblendsrc.Get(), kGetDurationMessage);
          // Converts the relative position to track time: position 0.5 in a 2 second animation
          // reads the track at 1 second.
          nplaypostime = nplaypos.Get() * nplaypostime.Get();
          qorient = Quat();
          SCRIPT_ASK(qorient, eblendsrc.Get(), kGetTrackOrientAtGivenTimeMessage, iinteractbone.Get(), nplaypostime.Get());
          SetLocalOrient(*this, InteractionNode(), qorient.Get() * qinitial.Get());
        }
      }
      if (nplaypos.Get() > 0.8f) SCRIPT_ENTER_STATE(StateTrigger);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  EntityRef Physics() { return PropertyOf(eCharacterRoot.Get(), kRootCharacterPhysics).Get(); }
  EntityRef InteractionNode() {
    const EntityRef physics = Physics();
    return physics.Get() ? PropertyOf(physics, kPhysicsInteractEntity).Get() : EntityRef();
  }
  // The interaction index of the slot the blend source plays (a slot plays itself).
  int32_t InteractIndex() {
    // Placeholder
    EntityRef slot = PropertyOf(eblendsrc.Get(), kBlendSourceSlot).Get();
    if (!slot.Get()) slot = eblendsrc.Get();
    bool declares = false;
    // The property is asked for before it is read, because not every slot declares it. The result
    // -1 makes the body leave the interaction node unturned.
    Ask(declares, slot, kHasPropertyMessage, ScriptText("m_iinteractindex"));
    return declares ? PropertyOf(slot, kSlotInteractIndex).Get() : -1;
  }
  void OnShouldUpdateVisualsInCoop(ScriptReply<bool> out) { out = false; }
  void OnTerminate() { HANDLER_END_BLOCK(StatePullSwitch); }
};

// --- Lift gate and squeeze under.

// Helpers of the lift side: the lifter's interaction point and the gate.
template <typename B>
struct LiftSide {
  // The animation's interaction point at a given play position; it stays at (0, 0, 0) when the
  // controller does not answer.
  static Vector InteractPos(const B& b, float playPos) {
    Vector v(0, 0, 0);
    b.Ask(v, AnimationCtrlOf(b, b.eCharacterRoot.Get()), animationctrlvg::kGetInteractPos, playPos);
    return v;
  }
  // Moves the gate by the height that the interaction point has gained since the start, and leaves
  // x and z as they are. With the gate starting at height 2 and the point rising from 0.9 to 1.4,
  // the gate goes to 2.5.
  static void MoveGate(const B& b, const Vector& initialGate, const Vector& initialInteract, const Vector& interact) {
    const EntityRef gate = b.Property(kObject).Get();
    if (!gate.Get()) return;
    const Vector at = WorldPosOf(b, gate);
    b.PropertyOf(gate, kWorldPosProperty) = Vector(at.x, initialGate.y + interact.y - initialInteract.y, at.z);
  }
};

// Runs the sequences back from nStartPlayPos to 0 and then ends. StateLift and StateHold call it
// latently and continue when it is done. At speed 4, a start of 0.8 takes about 0.2 seconds.
struct StateGateFall : M::Block<StateGateFall> {
  SCRIPT_ARG(EntityRef, eCharacterRoot);
  SCRIPT_ARG(float, nStartPlayPos);
  SCRIPT_LOCAL(float, nfallspeed);
  SCRIPT_LOCAL(float, nplaypos);
  int Body() {
    SCRIPT_BEGIN;
    nfallspeed = 4.0f;
    SCRIPT_CALL(kFireReleasedAction, eCharacterRoot.Get());
    nplaypos = nStartPlayPos.Get();
    while (true) {
      nplaypos = Clamp01(nplaypos.Get() - nfallspeed.Get() * FrameTime());
      SCRIPT_CALL(kSetSequenceTime, nplaypos.Get());
      // The exact comparison is sound because Clamp01 returns exactly 0 for any value below it;
      // without the clamp the loop could step past 0 and never end.
      if (nplaypos.Get() == 0.0f) break;
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  static float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
};

// Lets one hero raise the gate and keep it up. The wanted position nprefplaypos sinks steadily and
// is pushed up by button presses or by the AI; the actual position follows it at a limited rate
// and drives both the animation and the gate. Ends in StateHold when the partner squeezes under,
// otherwise by letting the gate fall.
struct StateLift : M::Block<StateLift> {
  SCRIPT_ARG(EntityRef, eCharacterRoot);
  SCRIPT_ARG(EntityRef, eAlignPivot);
  // With tAutoUse a player-driven lifter is handled like an AI one: no presses are needed, and the
  // distance to hero 0 decides when to stop.
  SCRIPT_ARG(bool, tAutoUse);
  SCRIPT_LOCAL(int32_t, igamemode);
  SCRIPT_LOCAL(float, nfallspeed);
  SCRIPT_LOCAL(float, nliftincrement);
  SCRIPT_LOCAL(float, nmaxliftspeed);
  SCRIPT_LOCAL(float, nfulllistthreshold);
  SCRIPT_LOCAL(bool, tliftstart);
  SCRIPT_LOCAL(EntityRef, eplayerctrl);
  // Time spent with the wanted position at 0 since the last press; above 2 seconds a lifter who
  // has stopped pressing lets go.
  SCRIPT_LOCAL(float, nnopressduration);
  SCRIPT_LOCAL(float, nplaypos);
  SCRIPT_LOCAL(float, nprefplaypos);
  SCRIPT_LOCAL(Vector, vinitialinteractpos);
  SCRIPT_LOCAL(Vector, vinitialgatepos);
  SCRIPT_LOCAL(Vector, vinteractpos);
  SCRIPT_LOCAL(bool, tpressed);
  SCRIPT_LOCAL(Vector, vstick);
  SCRIPT_LOCAL(bool, tstop);
  int Body() {
    SCRIPT_BEGIN;
    igamemode = GameMode(*this);
    // Matches OnViewportRenderBegin: hero 0's view keeps the glowing model and hero 1's shows the
    // active one. In co-op nothing is chosen here because it is done for each viewport.
    if (igamemode.Get() == kGameModeKorvane) SCRIPT_CALL(kSetGlowingModel);
    if (igamemode.Get() == kGameModeBrannock) SCRIPT_CALL(kSetActiveModel);
    nfallspeed = 0.4f;
    nliftincrement = 0.2f;
    nmaxliftspeed = 0.2f;
    nfulllistthreshold = 0.8f;
    tliftstart = false;
    eplayerctrl = PlayerCtrlOf(*this, eCharacterRoot.Get());
    nnopressduration = 0.0f;
    nplaypos = 0.0f;
    nprefplaypos = 0.0f;
    SCRIPT_WAIT_FRAME();
    // Registered before the animation is started, so that the start of the lift state, on which
    // the loop below depends, is not missed.
    SCRIPT_SEND(AnimationCtrlOf(*this, eCharacterRoot.Get()), animationctrl::kAddAnimationMessageListener, EntityRef(Self()));
    SCRIPT_SEND(eCharacterRoot.Get(), characterroot::kPlaySpecificAnim, eAlignPivot.Get(), EntityRef(), EntityRef(), kAnimLiftStart);
    SCRIPT_CALL(kFireProgressAction, eCharacterRoot.Get());
    if (Property(kPartnerTrigger).Get().Get()) SCRIPT_CALL(kSetFollowPivot, 0, Property(kPartnerTrigger).Get());
    // Waits until OnStartAnimationState reports the lifting state itself. The start animation has
    // to be over before play positions are set from here.
    while (!tliftstart) {
      if (ButtonLifter()) SCRIPT_SEND(eplayerctrl.Get(), playerctrl::kRegisterUseTrigger, EntityRef(Self()));
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_CALL(kFireInternalActivateAction, eCharacterRoot.Get());
    // Reference points for MoveGate, both taken before the gate moves: the interaction point at
    // play position 0 and the gate's own position.
    vinitialinteractpos = LiftSide<StateLift>::InteractPos(*this, 0.0f);
    vinitialgatepos = WorldPosOf(*this, Property(kObject).Get());
    tstop = false;
    while (!tstop) {
      // The wanted position sinks by 0.4 per second and a press adds 0.2, so two presses per
      // second only hold it level and raising the gate takes more.
      nprefplaypos = nprefplaypos.Get() - nfallspeed.Get() * FrameTime();
      if (ButtonLifter()) {
        SCRIPT_SEND(eplayerctrl.Get(), playerctrl::kRegisterUseTrigger, EntityRef(Self()));
        tpressed = false;
        SCRIPT_ASK(tpressed, InputCtrl(), inputctrl::kIsPlayerButtonPressed, PlayerNumber(), kButtonPlayerUse);
        if (tpressed) {
          nprefplaypos = nprefplaypos.Get() + nliftincrement.Get();
          nnopressduration = 0.0f;
        }
        vstick = Vector(0, 0, 0);
        SCRIPT_ASK(vstick, InputCtrl(), inputctrl::kGetStickCircle, PlayerNumber(), kStickMovement);
        // Compares the squared length, so pushing the movement stick more than halfway (0.5
        // squared is 0.25) lets go of the gate.
        if (vstick.Get().LengthSquared() > 0.25f) tstop = true;
      } else {
        // Added every frame without any press. At 30 frames per second the net gain is about 0.187
        // per frame, so the wanted position reaches the cap of 0.95 in the sixth frame and stays
        // there.
        nprefplaypos = nprefplaypos.Get() + nliftincrement.Get();
        const Vector d = WorldPosOf(*this, Hero(*this, 0)) - WorldPosOf(*this, eCharacterRoot.Get());
        if (std::sqrt(d.LengthSquared()) > Property(kRequiredDistToLiftGate).Get()) tstop = true;
      }
      if (tstop) break;
      nprefplaypos = Clamp(nprefplaypos.Get(), Property(kMaxLiftPlayPos).Get());
      // The step handed to the damping is 0.2 times the frame time, about 0.0067 at 30 frames per
      // second, so the gate rises smoothly however fast the button is pressed.
      SCRIPT_CALL_FOR(nplaypos, mathlib::kLinearDampNumber, nplaypos.Get(), nprefplaypos.Get(), nmaxliftspeed.Get() * FrameTime());
      nplaypos = Clamp(nplaypos.Get(), Property(kMaxLiftPlayPos).Get());
      SCRIPT_SEND(eCharacterRoot.Get(), characterroot::kSetAnimationPlayPos, nplaypos.Get());
      vinteractpos = LiftSide<StateLift>::InteractPos(*this, nplaypos.Get());
      LiftSide<StateLift>::MoveGate(*this, vinitialgatepos.Get(), vinitialinteractpos.Get(), vinteractpos.Get());
      // Exact because Clamp returns 0 itself for negative values. Only a press raises the wanted
      // position of a button lifter, and a press also resets the timer.
      if (nprefplaypos.Get() == 0.0f) {
        nnopressduration = nnopressduration.Get() + FrameTime();
        if (nnopressduration.Get() > 2.0f) tstop = true;
      }
      if (tstop) break;
      if (Property(kPartnerTrigger).Get().Get()) {
        // The partner trigger is usable only while the gate is above 0.8; it closes again as soon
        // as the gate sinks back.
        PropertyOf(Property(kPartnerTrigger).Get(), kIsActive) = nplaypos.Get() > nfulllistthreshold.Get();
        SCRIPT_CALL(kSetFollowPivot, 0, Property(kPartnerTrigger).Get());
      }
      SCRIPT_WAIT_FRAME();
    }
    // Letting go.
    SCRIPT_CALL(kStopFollow, 0);
    // Closes the squeeze side before the gate begins to fall, so that no new squeeze is offered
    // under a falling gate.
    if (Property(kPartnerTrigger).Get().Get()) PropertyOf(Property(kPartnerTrigger).Get(), kIsActive) = false;
    SCRIPT_SEND(eCharacterRoot.Get(), characterroot::kPlaySpecificAnim, eAlignPivot.Get(), EntityRef(), EntityRef(), kAnimLiftEnd);
    SCRIPT_WAIT_FRAME();
    SCRIPT_CALL_LATENT(StateGateFall, eCharacterRoot.Get(), nplaypos.Get());
    while (CurrentStateId() == kAnimLiftEnd) SCRIPT_WAIT_FRAME();
    // Goes to StateInactive rather than StateTrigger: a lift that was given up does not count as
    // used, and only the quarantine time delays the next attempt.
    SCRIPT_ENTER_STATE(StateInactive);
    SCRIPT_END;
  }
  // Limits v to the range from 0 to top.
  static float Clamp(float v, float top) { return v < 0.0f ? 0.0f : (v > top ? top : v); }
  bool ButtonLifter() { return eplayerctrl.Get().Get() && !tAutoUse; }
  EntityRef InputCtrl() { return PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get(); }
  int32_t PlayerNumber() { return PropertyOf(eplayerctrl.Get(), playerctrl::kPlayerInputId).Get(); }
  // Number of the character's current animation state, or -1 without a logic part, which also ends
  // the wait for the end animation.
  int32_t CurrentStateId() {
    const EntityRef logic = PropertyOf(eCharacterRoot.Get(), kRootLogic).Get();
    return logic.Get() ? StateIdOf(*this, PropertyOf(logic, characterrootlogic::kCurAnimState).Get()) : -1;
  }
  void OnExit() { Send(AnimationCtrlOf(*this, eCharacterRoot.Get()), animationctrl::kRemoveAnimationMessageListener, EntityRef(Self())); }
  void OnStartAnimationState(EntityRef eState) {
    if (StateIdOf(*this, eState) == kAnimLift) tliftstart = true;
  }
  // The partner hero has started under the gate. The current play position becomes the height that
  // StateHold keeps, and the steps for letting go in Body are skipped.
  void OnSqueezeUnderStarted() {
    HANDLER_CALL(kStopFollow, 0);
    HANDLER_ENTER_STATE(StateHold, eCharacterRoot.Get(), nplaypos.Get());
  }
  void OnViewportRenderBegin(int32_t iViewport) {
    if (igamemode.Get() != kGameModeCoop) return;
    if (iViewport == 0) HANDLER_CALL(kSetGlowingModel);
    if (iViewport == 1) HANDLER_CALL(kSetActiveModel);
  }
  void OnCanShowUseUi(ScriptReply<bool> out) { out = true; }
  void OnTerminate() { HANDLER_END_BLOCK(StateLift); }
};

// Keeps the gate up while the partner is beneath it, with a slight sway of the lifter, until the
// squeeze side reports its end. Then the gate falls and the trigger counts as used.
struct StateHold : M::Block<StateHold> {
  SCRIPT_ARG(EntityRef, eCharacterRoot);
  SCRIPT_ARG(float, nStartPlayPos);
  SCRIPT_LOCAL(float, ninterval);
  SCRIPT_LOCAL(float, nspeed);
  SCRIPT_LOCAL(bool, tdone);
  SCRIPT_LOCAL(Vector, vinitialinteractpos);
  SCRIPT_LOCAL(Vector, vinitialgatepos);
  SCRIPT_LOCAL(float, nplaypos);
  SCRIPT_LOCAL(float, nsign);
  SCRIPT_LOCAL(Vector, vinteractpos);
  int Body() {
    SCRIPT_BEGIN;
    ninterval = 0.1f;
    nspeed = 2.0f;
    tdone = false;
    SCRIPT_CALL(kSetActiveModel);
    // Measured at the starting position, unlike in StateLift, because the gate is already raised;
    // the first move is therefore relative to where it hangs now.
    vinitialinteractpos = LiftSide<StateHold>::InteractPos(*this, nStartPlayPos.Get());
    vinitialgatepos = WorldPosOf(*this, Property(kObject).Get());
    nplaypos = nStartPlayPos.Get();
    nsign = -1.0f;
    while (!tdone) {
      SCRIPT_SEND(eCharacterRoot.Get(), characterroot::kSetAnimationPlayPos, nplaypos.Get());
      // Sways at 2 * 0.1 = 0.2 per second between the start and 0.1 below it. From a start of 0.9
      // it sinks to just under 0.8, turns, rises to just over 0.9 and turns again, about half a
      // second each way.
      nplaypos = nplaypos.Get() + nspeed.Get() * ninterval.Get() * FrameTime() * nsign.Get();
      if (nStartPlayPos.Get() - ninterval.Get() > nplaypos.Get()) {
        nsign = 1.0f;
      } else if (nStartPlayPos.Get() < nplaypos.Get()) {
        nsign = -1.0f;
      }
      vinteractpos = LiftSide<StateHold>::InteractPos(*this, nplaypos.Get());
      LiftSide<StateHold>::MoveGate(*this, vinitialgatepos.Get(), vinitialinteractpos.Get(), vinteractpos.Get());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_SEND(eCharacterRoot.Get(), characterroot::kPlaySpecificAnim, EntityRef(), EntityRef(), EntityRef(), kAnimLiftEnd);
    SCRIPT_CALL_LATENT(StateGateFall, eCharacterRoot.Get(), nStartPlayPos.Get());
    SCRIPT_ENTER_STATE(StateTrigger);
    SCRIPT_END;
  }
  void OnSqueezeUnderEnded() { tdone = true; }
  void OnTerminate() { HANDLER_END_BLOCK(StateHold); }
};

// Sends one hero under the gate that the partner trigger holds. The start message puts the lift
// side into StateHold, and the end message from OnExit lets it go again.
struct StateSqueezeUnder : M::Block<StateSqueezeUnder> {
  SCRIPT_ARG(EntityRef, eCharacterRoot);
  SCRIPT_ARG(EntityRef, eAlignPivot);
  SCRIPT_LOCAL(bool, tended);
  int Body() {
    SCRIPT_BEGIN;
    tended = false;
    SCRIPT_CALL(kFireActivatedAction, eCharacterRoot.Get());
    SCRIPT_SEND(Property(kPartnerTrigger).Get(), kSqueezeUnderStarted);
    SCRIPT_SEND(eCharacterRoot.Get(), characterroot::kPlaySpecificAnim, eAlignPivot.Get(), EntityRef(), EntityRef(), kAnimSqueezeUnder);
    SCRIPT_SEND(AnimationCtrlOf(*this, eCharacterRoot.Get()), animationctrl::kAddAnimationMessageListener, EntityRef(Self()));
    while (!tended) SCRIPT_WAIT(-1.0f);
    SCRIPT_ENTER_STATE(StateTrigger);
    SCRIPT_END;
  }
  // However the squeeze ends (done, or terminated), the lift side lets the
  // gate down and the controller stops telling this trigger.
  void OnExit() {
    Send(Property(kPartnerTrigger).Get(), kSqueezeUnderEnded);
    Send(AnimationCtrlOf(*this, eCharacterRoot.Get()), animationctrl::kRemoveAnimationMessageListener, EntityRef(Self()));
  }
  // Other animation states may end while this one listens, so only the squeeze state counts. The
  // flag is set before the task is woken, because the body tests it right after its wait and has
  // no time limit of its own.
  void OnEndAnimationState(EntityRef eState) {
    if (StateIdOf(*this, eState) != kAnimSqueezeUnder) return;
    tended = true;
    HANDLER_WAKE_TASK();
  }
  void OnTerminate() { HANDLER_END_BLOCK(StateSqueezeUnder); }
};

// --- The root.

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The order matters: the parent's setup comes first, the fragment is found before its settings
  // are copied, and the copy precedes kDetermineGlowForPlayable because it can change the
  // activator type. StateInactive is entered last, when everything it reads is in place.
  void OnInitializeLocal() {
    HANDLER_SEND_PARENT(kInitializeLocalMessage);
    HANDLER_SEND(EntityRef(Self()), triggercharacter::kRegisterCollisionListener, EntityRef(Self()));
    EntityRef fragment;
    HANDLER_CALL_FOR(fragment, kFindParentFragment);
    Property(kFragmentNode) = fragment;
    if (fragment.Get()) CopyFromFragment(fragment);
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener, kGameEventSceneDeactivating, EntityRef(Self()));
    HANDLER_SEND(WorldLibVariable(worldlib::kViewportRenderHandler).Get(), kAddViewportRenderListener, EntityRef(Self()));
    for (const M::Property<EntityRef>* model : {&kGlowingModel, &kActiveModel, &kPassiveModel}) {
      // All models are enabled once here; afterwards only their visibility is switched.
      if (Property(*model).Get().Get()) PropertyOf(Property(*model).Get(), kEnabledProperty) = true;
    }
    HANDLER_CALL(kSetGlowingModel);
    Property(kVisualUpdateInterval) = 1.0f;
    float random = 0.0f;
    HANDLER_CALL_FOR(random, kRandNumberBuiltin);
    Property(kNextVisualUpdate) = Now() + random * Property(kVisualUpdateInterval).Get();
    HANDLER_CALL(kDetermineGlowForPlayable);
    HANDLER_ENTER_STATE(StateInactive);
  }
  // The two combat flags are copied for every use type, but the activator type and the partner
  // only for the five types listed. The partner is the trigger found inside the partner fragment,
  // and without a partner fragment the trigger's own value stays.
  void CopyFromFragment(const EntityRef& fragment) {
    Property(kAllowInCombat) = PropertyOf(fragment, triggerusefragment::kAllowInCombat).Get();
    Property(kSpecialCombatHandling) = PropertyOf(fragment, triggerusefragment::kSpecialCombatHandling).Get();
    const int32_t type = Property(kUseType).Get();
    if (type != kUseJumpDown && type != kUseClimb && type != kUseTurnValve && type != kUsePullLever && type != kUsePullSwitch) return;
    Property(kActivatorType) = PropertyOf(fragment, triggerusefragment::kActivatorType).Get();
    const EntityRef partner = PropertyOf(fragment, triggerusefragment::kPartnerTriggerFragment).Get();
    if (!partner.Get()) return;
    EntityRef trigger;
    HANDLER_ASK(trigger, partner, triggerusefragment::kFindTrigger);
    Property(kPartnerTrigger) = trigger;
  }
  void OnDeinitialize() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kUnregister, EntityRef(Self()));
    HANDLER_SEND(WorldLibVariable(worldlib::kViewportRenderHandler).Get(), kRemoveViewportRenderListener, EntityRef(Self()));
  }
  // Decides what an arrival means. An auto-activating player, an AI character at a jump, or an AI
  // underboss at a climb fires the actions at once and enters no state. For all others the trigger
  // wakes from StateInactive; in the other states the wake-up message has no handler, so a second
  // arrival does not restart them.
  void OnCharacterCollisionEnter(EntityRef, EntityRef eCharacterRoot) {
    const bool player = PlayerCtrlOf(*this, eCharacterRoot).Get() != nullptr;
    if (player && Property(kAutoActivatePlayer)) {
      HANDLER_CALL(kFireActivatedAction, eCharacterRoot);
      return;
    }
    const int32_t type = Property(kUseType).Get();
    if (!player && (type == kUseJump ||
                    (type == kUseClimb && triggercontacts::HasCharacterType(*this, eCharacterRoot, kCharacterTypeUnderboss)))) {
      HANDLER_CALL(kFireActivatedAction, eCharacterRoot);
      return;
    }
    HANDLER_SEND(EntityRef(Self()), kEnterActiveState);
  }
  void OnCharacterCollisionLeave(EntityRef, EntityRef) {}
  // The late half of a lock pick: the actions that StateInsideTrigger::PickLock held back fire
  // here, when the trigger has long left that state.
  void OnLockUnlocked(EntityRef eActivator) { HANDLER_CALL(kFireActivatedAction, eActivator); }
  void OnCanShowUseUi(ScriptReply<bool> out) { out = false; }
  void OnGetInteractPivot(ScriptReply<EntityRef> out) { out = Property(kInteractPivot).Get(); }
  // Clears both lists together, since they are read by a common index. StateInsideTrigger then
  // finds the list empty and returns to StateInactive.
  void OnResetUseTrigger() {
    Property(kActivatorList).Clear();
    Property(kActivatorActorList).Clear();
  }
  void OnTriggerUseCondition(EntityRef, bool) {}
  void OnIsUsed(ScriptReply<bool> out) { out = Property(kIsTriggered).Get(); }
  // Being in the list is not enough: a character who is quarantined at the moment is reported as
  // not inside.
  void OnIsCharacterInside(ScriptReply<bool> out, EntityRef eCharacterRoot) {
    out = false;
    const ScriptList<EntityRef> roots = Property(kActivatorList);
    for (int32_t i = 0; i < roots.Size(); ++i) {
      const EntityRef entry = roots[i].Get();
      if (entry.Get() != eCharacterRoot.Get()) continue;
      bool quarantined = true;
      HANDLER_CALL_FOR(quarantined, kIsActivatorQuarantined, entry, Property(kActivatorActorList)[roots.Find(entry)].Get());
      if (!quarantined) {
        out = true;
        return;
      }
    }
  }
  void OnFalse(ScriptReply<bool> out) { out = false; }
  void OnTrue(ScriptReply<bool> out) { out = true; }
  // Applies to the trigger as a whole, without asking who is inside: not frozen, not used, and for
  // a lock only the one character type that can pick it.
  void OnCanBeUsed(ScriptReply<bool> out, int32_t iCharacterType) {
    bool frozen = false;
    HANDLER_CALL_FOR(frozen, kIsFrozen);
    out = !frozen && !Property(kIsTriggered) &&
          (Property(kUseType) != kUsePickLock || iCharacterType == triggercontacts::kCharacterTypeKorvane);
  }
  // In co-op the two heroes can need different models, so they are chosen again before each
  // viewport is drawn, with the viewport number serving as the hero number. The trigger asks
  // itself first, so that a running state can refuse.
  void OnViewportRenderBegin(int32_t iViewport) {
    if (GameMode(*this) != kGameModeCoop) return;
    bool update = false;
    HANDLER_ASK(update, EntityRef(Self()), kShouldUpdateVisualsInCoop);
    if (update) HANDLER_CALL(kUpdateVisuals, iViewport);
  }
  void OnSetQuarantineTimestamp(float nTimeStamp) { Property(kQuarantineTimeStamp) = nTimeStamp; }
  // When the scene is deactivated the trigger sends itself kTerminate, which the states that wait
  // on characters or animations answer by ending their block; their OnExit handlers then remove
  // listeners and stop followers.
  void OnGameEvent(int32_t iEvent, EntityRef, int32_t, float, EntityRef) {
    if (iEvent == kGameEventSceneDeactivating) HANDLER_SEND(EntityRef(Self()), kTerminate);
  }
};

}  // namespace triggeruse

Script* RegisterTriggerUseScript(int moduleIndex) {
  using namespace triggeruse;
  using triggercharacter::kCharacterCollisionEnter;
  using triggercharacter::kCharacterCollisionLeave;
  // Each state's handlers are listed directly after its StateBlock entry, which is why kTerminate
  // appears several times. Override marks the two entries that replace those of TriggerCharacter.
  // A new handler has to go into the group of its state, and a new shared function needs an entry
  // at the end.
  return RegisterScriptModule<TriggerUse>(
      ScriptModuleHeader("TriggerUse", moduleIndex).Base("Node").Parent("TriggerCharacter"),
      {
          Override(RootBlock<Root>()),
          Override(On<&Root::OnInitializeLocal>(kInitializeLocalMessage)),
          On<&Root::OnDeinitialize>(kDeinitializeMessage),
          On<&Root::OnCharacterCollisionEnter>(kCharacterCollisionEnter),
          On<&Root::OnCharacterCollisionLeave>(kCharacterCollisionLeave),
          On<&Root::OnLockUnlocked>(kLockUnlocked),
          On<&Root::OnCanShowUseUi>(kCanShowUseUi),
          On<&Root::OnGetInteractPivot>(kGetInteractPivot),
          On<&Root::OnResetUseTrigger>(kResetUseTrigger),
          On<&Root::OnTriggerUseCondition>(kTriggerUseCondition),
          On<&Root::OnIsUsed>(kIsUsed),
          On<&Root::OnIsCharacterInside>(kIsCharacterInside),
          On<&Root::OnFalse>(kIsHeld),
          On<&Root::OnFalse>(kInside),
          On<&Root::OnFalse>(kInProgress),
          On<&Root::OnTrue>(kShouldUpdateVisualsInCoop),
          On<&Root::OnCanBeUsed>(kCanBeUsed),
          On<&Root::OnViewportRenderBegin>(kViewportRenderBegin),
          On<&Root::OnSetQuarantineTimestamp>(kSetQuarantineTimestamp),
          On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),
          StateBlock<StateInactive>("StateInactive", kAccessPrivate),
          On<&StateInactive::OnTerminate>(kTerminate),
          On<&StateInactive::OnEnterActiveState>(kEnterActiveState),
          On<&StateInactive::OnReactivate>(kReactivateMessage),
          StateBlock<StateInsideTrigger>("StateInsideTrigger", kAccessPrivate),
          On<&StateInsideTrigger::OnTerminate>(kTerminate),
          On<&StateInsideTrigger::OnInside>(kInside),
          On<&StateInsideTrigger::OnReactivate>(kReactivateMessage),
          On<&StateInsideTrigger::OnCanShowUseUi>(kCanShowUseUi),
          On<&StateInsideTrigger::OnTriggerUseCondition>(kTriggerUseCondition),
          StateBlock<StatePullLever>("StatePullLever", kAccessPrivate),
          On<&StatePullLever::OnInProgress>(kInProgress),
          On<&StatePullLever::OnCanShowUseUi>(kCanShowUseUi),
          On<&StatePullLever::OnIsHeld>(kIsHeld),
          On<&StatePullLever::OnShouldUpdateVisualsInCoop>(kShouldUpdateVisualsInCoop),
          On<&StatePullLever::OnTerminate>(kTerminate),
          On<&StatePullLever::OnAnimationEventReceived>(animationctrl::kAnimationEventReceived),
          StateBlock<StateLift>("StateLift", kAccessPrivate),
          On<&StateLift::OnStartAnimationState>(animationctrl::kStartAnimationState),
          On<&StateLift::OnSqueezeUnderStarted>(kSqueezeUnderStarted),
          On<&StateLift::OnViewportRenderBegin>(kViewportRenderBegin),
          On<&StateLift::OnCanShowUseUi>(kCanShowUseUi),
          On<&StateLift::OnTerminate>(kTerminate),
          StateBlock<StateHold>("StateHold", kAccessPrivate),
          On<&StateHold::OnSqueezeUnderEnded>(kSqueezeUnderEnded),
          On<&StateHold::OnTerminate>(kTerminate),
          StateBlock<StateGateFall>("StateGateFall", kAccessPrivate),
          StateBlock<StateSqueezeUnder>("StateSqueezeUnder", kAccessPrivate),
          On<&StateSqueezeUnder::OnEndAnimationState>(animationctrl::kEndAnimationState),
          On<&StateSqueezeUnder::OnTerminate>(kTerminate),
          StateBlock<StatePullSwitch>("StatePullSwitch", kAccessPrivate),
          On<&StatePullSwitch::OnShouldUpdateVisualsInCoop>(kShouldUpdateVisualsInCoop),
          On<&StatePullSwitch::OnTerminate>(kTerminate),
          StateBlock<StateTrigger>("StateTrigger", kAccessPrivate),
          Function(kFireInternalActivateAction, kAccessPrivate),
          Function(kFireExternalActivateAction, kAccessPrivate),
          Function(kFireActivatedAction, kAccessPrivate),
          Function(kFireProgressAction, kAccessPrivate),
          Function(kFireCancelAction, kAccessPrivate),
          Function(kFireInternalReleaseAction, kAccessPrivate),
          Function(kFireExternalReleaseAction, kAccessPrivate),
          Function(kFireReleasedAction, kAccessPrivate),
          Function(kIsFrozen, kAccessPrivate),
          Function(kUpdateReactivation, kAccessPrivate),
          Function(kSetSequenceTime, kAccessPrivate),
          Function(kRegisterOnPlayerActivators, kAccessPrivate),
          Function(kIsActivatorQuarantined, kAccessPrivate),
          Function(kGetActivatorByPlayableType, kAccessPrivate),
          Function(kSetFollowPivot, kAccessPrivate),
          Function(kStopFollow, kAccessPrivate),
          Function(kFindParentFragment, kAccessPrivate),
          Function(kHandleVisualAppearance, kAccessPrivate),
          Function(kUpdateVisuals, kAccessPrivate),
          Function(kSetModelVisible, kAccessPrivate),
          Function(kSetGlowingModel, kAccessPrivate),
          Function(kSetActiveModel, kAccessPrivate),
          Function(kSetPassiveModel, kAccessPrivate),
          Function(kUpdateModelFromTriggeredVal, kAccessPrivate),
          Function(kDetermineGlowForPlayable, kAccessPrivate),
          Function(kRecursiveFindUseTriggers, kAccessPrivate),
      });
}
