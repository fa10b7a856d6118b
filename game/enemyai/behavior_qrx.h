#pragma once
// Behavior: the parent script of every behaviour. It holds the four
// references every behaviour keeps (the character, its perception,
// behaviour handler and AI brain), answers the behaviour protocol with its
// defaults and registers attacks, combos and target locks with the combat
// orchestrator through six private functions.
//
// A derived behaviour names Behavior as its parent (module tag and header);
// it inherits the four properties and the 24 members below first, so its own
// first member is index 24. The standard bodies most derived behaviours
// register are here too (StandardRoot, ActiveState).
#include "game/gamemodules.h"

struct Behavior : ScriptModule<Behavior> {};

namespace behavior {

// The properties, cells 0 to 3 of every behaviour.
extern const Behavior::Property<EntityRef> kCharacterRoot;    // 0
extern const Behavior::Property<EntityRef> kPerception;       // 1
extern const Behavior::Property<EntityRef> kBehaviorHandler;  // 2
extern const Behavior::Property<EntityRef> kAIBrain;          // 3

// Members 0 to 23; the first member of a derived behaviour.
const int kMemberCount = 24;
const int kFirstOwnMember = 24;

// The behaviour protocol (members 1-16, 23).
template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<void(EntityRef)> kInit{"command_init(eCharacterRoot:entity)"};
constexpr Msg<void()> kClear{"command_clear"};
constexpr Msg<void()> kGotFocus{"command_got_focus"};
constexpr Msg<void()> kLostFocus{"command_lost_focus"};
constexpr Msg<void(EntityRef)> kReactToAttack{"command_react_to_attack(eAttacker:entity)"};
constexpr Msg<void(EntityRef)> kWhenAttacked{"command_when_attacked(eAttacker:entity)"};
constexpr Msg<bool()> kIsBehaviorRunning{"command_is_behavior_running:truth"};
constexpr Msg<void()> kAttackAnimationStarted{"command_attack_animation_started"};
constexpr Msg<void()> kForceUpdate{"command_force_update"};
constexpr Msg<void()> kForceStepBack{"command_force_step_back"};
constexpr Msg<void(EntityRef, float, bool)> kSetFollowPivot{
    "command_set_follow_pivot(ePosition:entity,nDistance:number,tAlignToZAxis:truth)"};
constexpr Msg<void(EntityRef)> kUse{"command_use(eUseTrigger:entity)"};
constexpr Msg<void()> kStopForcedState{"command_stop_forced_state"};
constexpr Msg<bool(EntityRef)> kIsAttackSuccessful{"command_is_attack_successful(eAttacker:entity):truth"};
constexpr Msg<void(EntityRef, int32_t)> kFillDebugView{"command_fill_debug_view(eTextBox:entity,iIndentation:integer)"};
constexpr Msg<bool()> kCheckPreconditions{"command_check_preconditions:truth"};

// The private functions (members 17-22), called through the receiver's own
// script type: a derived type's body at the same index gets the call.
struct BehaviorFunctions : Behavior::Functions<BehaviorFunctions> {
  void PrepAttack(EntityRef eCallingBehavior);                                  // 17
  void PrepCombo(EntityRef eCallingBehavior);                                   // 18
  void LockTarget(ScriptReply<bool> out, EntityRef eTarget);                    // 19
  void ForceLockTarget(ScriptReply<bool> out, EntityRef eTarget);               // 20
  void TargetLock(ScriptReply<bool> out, EntityRef eTarget, bool tForceLock);  // 21
  void StopMovementAndResetAiBrain();                                           // 22
};
using BF = BehaviorFunctions;
constexpr ScriptFunctionRef<&BF::PrepAttack> kPrepAttack{"command_prep_attack(eCallingBehavior:entity)"};
constexpr ScriptFunctionRef<&BF::PrepCombo> kPrepCombo{"command_prep_combo(eCallingBehavior:entity)"};
constexpr ScriptFunctionRef<&BF::LockTarget> kLockTarget{"command_lock_target(eTarget:entity):truth"};
constexpr ScriptFunctionRef<&BF::ForceLockTarget> kForceLockTarget{"command_force_lock_target(eTarget:entity):truth"};
constexpr ScriptFunctionRef<&BF::TargetLock> kTargetLock{"TargetLock(eTarget:entity,tForceLock:truth):truth"};
constexpr ScriptFunctionRef<&BF::StopMovementAndResetAiBrain> kStopMovementAndResetAiBrain{
    "StopMovementAndResetAiBrain()"};

// The body of the state registered at member index state of self's script
// type, and that script's root block; null, with a log line, when that
// member is no state without arguments. Used by StandardRoot.
ScriptCoroutine StateBodyAt(Entity* self, int state, int* rootBlock);

// --- The standard bodies of derived behaviours. D is the derived block, M
// its module (derived from Behavior).
//
// The standard root: one string local (empty), waits without end, serving
// messages; its command_got_focus keeps the root and starts the state at
// member activeState (24, or 25 for the types whose own first member is a
// function) of the receiver's script type. Register it as
//   Override(RootBlock<Root>()), Override(On<&Root::OnGotFocus>(behavior::kGotFocus))
template <typename D, typename M, int activeState = kFirstOwnMember>
struct StandardRoot : M::template Block<D> {
  using Base = typename M::template Block<D>;
  using Base::GetTask;
  using Base::LeaveBlock;
  using Base::ReportUnknownLabel;
  using Base::Resume;
  using Base::StoreLabel;

  SCRIPT_LOCAL(ScriptText, s);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnGotFocus() { HANDLER_DO(StartOwnState()); }

private:
  bool StartOwnState() {
    int root = 0;
    const ScriptCoroutine body = StateBodyAt(this->FrameSelf(), activeState, &root);
    return body && this->RequestTransfer(false, root, body, activeState, 0, nullptr, nullptr);
  }
};

// The active state's two standard handlers: command_lost_focus leaves the
// state (and any above it) without starting another, back to the idle root;
// command_is_behavior_running answers true inside it (false at the root).
// Register them inside the state:
//   On<&StateActive::OnLostFocus>(behavior::kLostFocus), On<&StateActive::OnIsBehaviorRunning>(...)
template <typename D, typename M>
struct ActiveState : M::template Block<D> {
  void OnLostFocus() { HANDLER_END_BLOCK(D); }
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = true; }
};

}  // namespace behavior
