// Behavior (module 136): the base of every behaviour; see behavior_qrx.h.
#include "game/enemyai/behavior_qrx.h"

#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/entity/entity.h"

namespace behavior {

// Gives behaviours their shared context, default answers to the common messages and the steps that
// lead up to an attack. Init follows the character root to its behaviour handler and on to the
// perception, and stores the handles that the functions read later; clear drops them. The attack
// and lock functions first ask AILib whether the target is usable and only then turn to the combat
// orchestrator. StateBodyAt stands apart: it checks that a script member can be started as a state
// and hands out its coroutine.
const Behavior::Property<EntityRef> kCharacterRoot{"m_eCharacterRoot:entity", nullptr, nullptr, 3};
const Behavior::Property<EntityRef> kPerception{"m_ePerception:entity", nullptr, nullptr, 3};
const Behavior::Property<EntityRef> kBehaviorHandler{"m_eBehaviorHandler:entity", nullptr, nullptr, 3};
const Behavior::Property<EntityRef> kAIBrain{"m_eAIBrain:entity", nullptr, nullptr, 3};

namespace {

// What a behaviour reads and writes of its character, perception and brain.
const ScriptNamedProperty<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<EntityRef> kRootAIBrain{"m_eAIBrain:entity"};
const ScriptNamedProperty<EntityRef> kRootTargetLockEntity{"m_eTargetLockEntity:entity"};
const ScriptNamedProperty<int32_t> kBrainAgentType{"agentType:integer"};
const ScriptNamedProperty<ScriptText> kScriptName{"script:string"};
constexpr Msg<EntityRef()> kPerceptionGetTarget{"command_get_target:entity"};
const int32_t kAgentIdle = 0;

// The combat orchestrator (WorldLib's g_eCombatOrchestrator).
constexpr Msg<void(EntityRef, EntityRef)> kRegisterAttack{
    "command_register_attack(eAttackerCharacterRoot:entity,eAttackBehavior:entity)"};
constexpr Msg<void(EntityRef)> kRegisterCombo{"command_register_combo(eCharacterRoot:entity)"};
constexpr Msg<bool(EntityRef, EntityRef)> kOrchestratorLockTarget{
    "command_lock_target(eCharacterRoot:entity,eTargetCharacterRoot:entity):truth"};
constexpr Msg<bool(EntityRef, EntityRef)> kOrchestratorForceLockTarget{
    "command_force_lock_target(eCharacterRoot:entity,eTargetCharacterRoot:entity):truth"};

// AILib: whether a target is unusable (null, out of play, dead, disabled).
const ScriptLibraryMember<bool(EntityRef)> kShouldAcquireNewTarget{27, "ShouldAcquireNewTarget(eTarget:entity):truth"};

using Ctx = ScriptModuleContext<Behavior>;
EntityRef SelfOf(const Ctx& c) { return EntityRef(c.Self()); }
EntityRef Get(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(SelfOf(c), p).Get(); }
// A null entity gives a null result, so chains of lookups can go on without a test at each link.
EntityRef Of(const Ctx& c, const EntityRef& e, const ScriptNamedProperty<EntityRef>& p) {
  return e.Get() ? c.PropertyOf(e, p).Get() : EntityRef();
}

struct BehaviorRoot : Behavior::Block<BehaviorRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot) {
    Property(kCharacterRoot) = eCharacterRoot;
    const EntityRef handler = Of(*this, eCharacterRoot, kRootBehaviorHandler);
    // The perception is reached through the handler, not the character, so a character without a
    // handler leaves both null.
    Property(kPerception) = handler.Get() ? PropertyOf(handler, behaviorhandler::kPerception).Get() : EntityRef();
    Property(kBehaviorHandler) = handler;
    Property(kAIBrain) = Of(*this, eCharacterRoot, kRootAIBrain);
  }
  void OnClear() {
    // After this the functions work with null handles until init is sent again.
    for (const auto* p : {&kCharacterRoot, &kPerception, &kBehaviorHandler, &kAIBrain}) Property(*p) = EntityRef();
  }
  // Stands in for several messages, so a derived behaviour registers only those it reacts to.
  void OnNothing() {}
  void OnNothingWith(EntityRef) {}
  void OnSetFollowPivot(EntityRef, float, bool) {}
  void OnFillDebugView(EntityRef, int32_t) {}
  // Serves two questions, whether the behaviour is running and whether its preconditions hold; a
  // behaviour that answers neither itself counts as idle and not ready.
  void OnFalse(ScriptReply<bool> out) { out = false; }
  // A behaviour that does not judge its attacks itself reports success for whatever entity is
  // passed.
  void OnIsAttackSuccessful(ScriptReply<bool> out, EntityRef) { out = true; }
  // Editor: the node is named after its script ("{Script}").
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    ScriptFunctionLocal<ScriptText> script;
    script.Get() = PropertyOf(SelfOf(*this), kScriptName).Get();
    // A node without a script keeps the name it has.
    if (script.Get().IsEmpty()) return;
    // The script's name has to be in the property before the helper is called on the node.
    PropertyOf(SelfOf(*this), kAutoNameProperty) = script.Get();
    HANDLER_CALL(stringlib::kAutoNameHack, SelfOf(*this));
  }
};

}  // namespace

void BF::PrepAttack(EntityRef eCallingBehavior) {
  EntityRef target;
  HANDLER_ASK(target, Get(*this, kPerception), kPerceptionGetTarget);
  // Starts as true, so a check that delivers no answer stops the preparation and nothing is
  // registered.
  bool unusable = true;
  HANDLER_CALL_FOR(unusable, kShouldAcquireNewTarget, target);
  if (unusable) return;
  // Cleared before the second ask, so the first answer cannot remain in place if this one brings
  // nothing.
  target = EntityRef();
  HANDLER_ASK(target, Get(*this, kPerception), kPerceptionGetTarget);
  const EntityRef root = Get(*this, kCharacterRoot);
  // The character learns its next target before the orchestrator hears of the attack. StateActive
  // in AttackEnemy clears this property again when it is left.
  if (root.Get()) PropertyOf(root, characterroot::kNextAttackTarget) = target;
  HANDLER_SEND(WorldLibCombatOrchestrator(), kRegisterAttack, root, eCallingBehavior);
}

void BF::PrepCombo(EntityRef eCallingBehavior) {
  EntityRef target;
  HANDLER_ASK(target, Get(*this, kPerception), kPerceptionGetTarget);
  bool unusable = true;
  HANDLER_CALL_FOR(unusable, kShouldAcquireNewTarget, target);
  // PrepAttack makes the same check but returns no result, so it is repeated here; otherwise a
  // combo could be registered for an attack that was not.
  if (unusable) return;
  HANDLER_CALL(kPrepAttack, eCallingBehavior);
  // The combo is registered after the attack it belongs to, which PrepAttack has just reported.
  HANDLER_SEND(WorldLibCombatOrchestrator(), kRegisterCombo, Get(*this, kCharacterRoot));
}

void BF::LockTarget(ScriptReply<bool> out, EntityRef eTarget) {
  bool locked = false;
  HANDLER_CALL_FOR(locked, kTargetLock, eTarget, false);
  out = locked;
}

void BF::ForceLockTarget(ScriptReply<bool> out, EntityRef eTarget) {
  bool locked = false;
  HANDLER_CALL_FOR(locked, kTargetLock, eTarget, true);
  out = locked;
}

void BF::TargetLock(ScriptReply<bool> out, EntityRef eTarget, bool tForceLock) {
  bool unusable = true;
  HANDLER_CALL_FOR(unusable, kShouldAcquireNewTarget, eTarget);
  // This comes before the choice of message, so even a forced lock is refused for an unusable
  // target.
  if (unusable) {
    out = false;
    return;
  }
  bool locked = false;
  const EntityRef root = Get(*this, kCharacterRoot);
  // The flag only selects which question the orchestrator gets; its answer is passed on unchanged
  // in both cases.
  if (tForceLock) {
    HANDLER_ASK(locked, WorldLibCombatOrchestrator(), kOrchestratorForceLockTarget, root, eTarget);
  } else {
    HANDLER_ASK(locked, WorldLibCombatOrchestrator(), kOrchestratorLockTarget, root, eTarget);
  }
  out = locked;
}

// Brings the character to rest in three places: the brain's agent goes idle, the move speed
// becomes zero and the target lock is released. The brain and the lock are skipped when their
// entity is null.
void BF::StopMovementAndResetAiBrain() {
  const EntityRef brain = Get(*this, kAIBrain);
  if (brain.Get()) PropertyOf(brain, kBrainAgentType) = kAgentIdle;
  const EntityRef root = Get(*this, kCharacterRoot);
  HANDLER_SEND(root, characterroot::kSetMoveSpeed, 0.0f);
  if (root.Get()) PropertyOf(root, kRootTargetLockEntity) = EntityRef();
}

// Returns null and logs a line when the member cannot be started. The root block number is written
// only on success, so the caller must not read it after a null.
ScriptCoroutine StateBodyAt(Entity* self, int state, int* rootBlock) {
  Script* script = self && self->GetType() ? self->GetType()->GetScript() : nullptr;
  // The number is checked against the member count before the lookup; with 24 members 23 passes,
  // while 24 and -1 give null.
  const ScriptMember* member =
      script && state >= 0 && state < script->GetMemberCount() ? script->GetMember(state) : nullptr;
  // A state needs a body of its own and takes no arguments, since none can be supplied on focus.
  // The root block has a body too but is not a state to switch to.
  if (!member || !member->GetBody() || state == script->GetRootBlock() || member->GetArgumentCount() != 0) {
    FormLogLine("[Behavior] '%s': member %d is no state to start on focus\n",
                script ? script->GetName().CStr() : "(no script)", state);
    return nullptr;
  }
  *rootBlock = script->GetRootBlock();
  return member->GetBody();
}

}  // namespace behavior

Script* RegisterBehaviorScript(int moduleIndex) {
  using namespace behavior;
  using R = BehaviorRoot;
  const int kPrivate = kAccessPrivate;
  // The order gives the member numbers, and derived modules build on them: AttackEnemy overrides
  // 0, 1, 3 and 15 and continues at 24. Inserting an entry would move the numbers behind it.
  return RegisterScriptModule<Behavior>(ScriptModuleHeader("Behavior", moduleIndex).Base("Node"),
                                        {
                                            RootBlock<R>(),                                  // 0
                                            On<&R::OnInit>(kInit),                           // 1
                                            On<&R::OnClear>(kClear),                         // 2
                                            On<&R::OnNothing>(kGotFocus),                    // 3
                                            On<&R::OnNothing>(kLostFocus),                   // 4
                                            On<&R::OnNothingWith>(kReactToAttack),           // 5
                                            On<&R::OnNothingWith>(kWhenAttacked),            // 6
                                            On<&R::OnFalse>(kIsBehaviorRunning),             // 7
                                            On<&R::OnNothing>(kAttackAnimationStarted),      // 8
                                            On<&R::OnNothing>(kForceUpdate),                 // 9
                                            On<&R::OnNothing>(kForceStepBack),               // 10
                                            On<&R::OnSetFollowPivot>(kSetFollowPivot),       // 11
                                            On<&R::OnNothingWith>(kUse),                     // 12
                                            On<&R::OnNothing>(kStopForcedState),             // 13
                                            On<&R::OnIsAttackSuccessful>(kIsAttackSuccessful),  // 14
                                            On<&R::OnFillDebugView>(kFillDebugView),         // 15
                                            On<&R::OnFalse>(kCheckPreconditions),            // 16
                                            Function(kPrepAttack, kPrivate),                 // 17
                                            Function(kPrepCombo, kPrivate),                  // 18
                                            Function(kLockTarget, kPrivate),                 // 19
                                            Function(kForceLockTarget, kPrivate),            // 20
                                            Function(kTargetLock, kPrivate),                 // 21
                                            Function(kStopMovementAndResetAiBrain, kPrivate),  // 22
                                            On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 23
                                        });
}
