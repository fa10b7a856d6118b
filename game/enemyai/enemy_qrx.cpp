// Enemy (module 347): see enemy_qrx.h. The root block serves the messages;
// StateActive runs while the enemy has the focus, paces the evaluations and
// keeps the target; Evaluate chooses the wanted state and answers it, and
// StateActive switches to it; the hit history ring lives in the root handlers.
#include "game/enemyai/enemy_qrx.h"

#include <cmath>
#include <string>

#include "game/characters/characterdef_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/common/debugtext.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/onoffenemies_qrx.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/aiworld_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/enemydef_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/scriptroutines.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace enemy {

// The record is changed in place: the handlers take the handle that Get() returns and write its
// fields, and do not assign a new record to the property. iForcedState 0 means that no state is
// forced, and nForcedStateStopTime holds an absolute game time, with -1 written when the order is
// dropped.
const Enemy::Property<ForcedStateData> kForcedState{"_ForcedState:ForcedStateData", nullptr, nullptr, 3};
const Enemy::Property<bool> kLeavingCombatZone{"_tLeavingCombatZone:truth", nullptr, nullptr, 3};
// Game time after which Evaluate stops waiting for the walk back to start by itself and forces it.
// -1 means no deadline, so a test against Now() must rule out -1 first.
const Enemy::Property<float> kForceReturnTime{"_nForceReturnTime:number", nullptr, nullptr, 3};
// Raised by SetState at the first switch to attacking, even when the target could not be seen and
// no line was said. The engagement line therefore gets one chance, not one success.
const Enemy::Property<bool> kEngagementSpeak{"_tEngagementSpeak:truth", "false", nullptr, 0};
const Enemy::Property<bool> kCommunicateTarget{"_tCommunicateTarget:truth", "false", nullptr, 0};
// Shared by the two spotting lines in ChooseTarget, the call to the group and the taunt. Whichever
// is said first raises it and so rules out the other.
const Enemy::Property<bool> kFirstTargetSpeak{"_tFirstTargetSpeak:truth", "false", nullptr, 0};
// Until this game time the orchestrator's wish to change targets is ignored. It does not hold back
// a new target when the old one is unusable. Both a hit (OnWhenAttacked) and a fresh target
// (ChooseTarget) restart it.
const Enemy::Property<float> kTargetLockUntil{"_nTargetLockUntil:number", nullptr, nullptr, 0};
const Enemy::Property<int32_t> kState{"_iState:integer", "1", nullptr, 0};
// Raised after a block or dodge when the definition asks for it. If a hit still lands while it is
// up, the reaction was broken and OnHitBy forgets the recorded attacks.
const Enemy::Property<bool> kClearHitHistoryOnHit{"_tClearHitHistoryOnHit:truth", nullptr, nullptr, 0};
const Enemy::Property<EntityRef> kChaseBehavior{"_eChaseBehavior:entity", nullptr, nullptr, 0};
const Enemy::Property<EntityRef> kIdleBehavior{"_eIdleBehavior:entity", nullptr, nullptr, 0};
const Enemy::Property<EntityRef> kAttackBehavior{"_eAttackBehavior:entity", nullptr, nullptr, 0};
// Refers to one of the child behaviors below and above, or is null when the state has no child.
// SetState keeps it in step with _iState; OnStopForcedState is the one other place that clears
// both together.
const Enemy::Property<EntityRef> kCurrentBehavior{"_eCurrentBehavior:entity", nullptr, nullptr, 0};
const Enemy::Property<EntityRef> kFollowPivotBehavior{"_eFollowPivotBehavior:entity", nullptr, nullptr, 0};
const Enemy::Property<EntityRef> kBrainlessAutotargetBehavior{"_eBrainlessAutotargetBehavior:entity", nullptr, nullptr, 0};
const Enemy::Property<EntityRef> kHangBackBehavior{"_eHangBackBehavior:entity", nullptr, nullptr, 0};
const Enemy::Property<EntityRef> kLeaderBehavior{"_eLeaderBehavior:entity", nullptr, nullptr, 0};
const Enemy::Property<EntityRef> kReturnToCombatZoneBehavior{"_eReturnToCombatZone:entity", nullptr, nullptr, 0};
// Game time at which the current hang back ends. The default of -1 lies in the past, so the first
// hang back draws a new duration. While it lies ahead, Evaluate skips the health test and also
// does not let a stun turn the enemy to idling.
const Enemy::Property<float> kHangBackTime{"_nHangBackTime:number", "-1.000000", nullptr, 0};
const Enemy::Property<bool> kForceUpdate{"_tForceUpdate:truth", nullptr, nullptr, 0};
const Enemy::Property<float> kHitTime{"_nHitTime:number", nullptr, nullptr, 0};
// Seconds left to the next evaluation. The default of -1 is already below zero, so the first call
// of ShouldUpdate answers true.
const Enemy::Property<float> kUpdateTimer{"_nUpdateTimer:number", "-1.000000", nullptr, 0};
const Enemy::Property<float> kUpdateInterval{"_nUpdateInterval:number", "0.062500", nullptr, 0};
// Tells whether the ring has been given its slots. That happens at the first attack that passes
// the early tests of OnReactToAttack; before it the list is empty and must not be indexed.
const Enemy::Property<bool> kHitHistoryReady{"_tHitHistoryReady:truth", "false", nullptr, 0};
const Enemy::Property<bool> kSpareFlag{"_tSpareFlag:truth", "false", nullptr, 0};
// A ring of attack types, with kAnimationTypeNotSet in the slots not yet written.
// _iHitHistoryIndex points at the newest entry, and older ones lie at falling indices, wrapping
// from 0 to the last slot.
const Enemy::Property<ScriptList<int32_t>> kHitHistory{"_iHitHistory:list(integer)", nullptr, nullptr, 0};
// Written on each call of OnReactToAttack, also when a later test there turns the attack away.
// Attacks that are not recorded thus still keep the history from decaying.
const Enemy::Property<float> kLastReactTime{"_nLastReactTime:number", nullptr, nullptr, 0};
const Enemy::Property<int32_t> kHitHistoryIndex{"_iHitHistoryIndex:integer", nullptr, nullptr, 0};

namespace {

using behavior::kAIBrain;
using behavior::kBehaviorHandler;
using behavior::kCharacterRoot;
using behavior::kPerception;

// What the enemy reads of its character, the definitions, the brain and the
// other nodes it meets.
const ScriptNamedProperty<int32_t> kRootCharacterType{"_iCharacterType:integer"};
const ScriptNamedProperty<EntityRef> kRootCharacterDef{"m_eCharacterDef:entity"};
const ScriptNamedProperty<EntityRef> kRootAIBrain{"m_eAIBrain:entity"};
const ScriptNamedProperty<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<EntityRef> kRootPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootLogic{"m_eLogic:entity"};
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
const ScriptNamedProperty<int32_t> kRootStateOfMind{"m_iStateOfMind:integer"};
const ScriptNamedProperty<bool> kRootStartActivated{"_tStartActivated:truth"};
const ScriptNamedProperty<int32_t> kRootGroupId{"m_iGroupID:integer"};
// -1 means that no walk to a breadcrumb is pending. Other values are compared with game time in
// Evaluate, which starts the walk once kBreadcrumbGrace has passed since then.
const ScriptNamedProperty<float> kRootBreadcrumbTimer{"m_nBreadcrumbTimer:number"};
const ScriptNamedProperty<Vector> kRootBreadcrumbPosition{"m_vBreadcrumbPosition:vector"};
// The perception's known enemies, by name (its group-spotted target goes
// through the exported declaration: its table id is no hash of its name).
const ScriptNamedProperty<ScriptList<EnemyStruct>> kPerceptionKnownEnemies{"m_KnownEnemyStructList:list(EnemyStruct)"};
// The no-reaction flag: the character raises it while it handles an attack
// of its own.
const ScriptNamedProperty<int32_t> kRootNoReaction{"m_iUninterruptible:integer"};
// The spelling before the colon has to stay equal to the string that TypeOf hands to Has(), since
// that test decides whether this property is read at all.
const ScriptNamedProperty<int32_t> kDefCharacterType{"m_icharactertype:integer"};
const ScriptNamedProperty<int32_t> kDefFaction{"m_iFaction:integer"};
const ScriptNamedProperty<EntityRef> kDefAIDef{"m_eAIDef:entity"};
const ScriptNamedProperty<float> kDefMaxHealth{"m_nMaxHealth:number"};
const ScriptNamedProperty<float> kDefVisualRange{"m_nVisualRange:number"};
const ScriptNamedProperty<float> kBrainMaxVisibilityDistance{"maxVisibilityDistance:number"};
const ScriptNamedProperty<Vector> kBrainVelocity{"aiVelocity:vector"};
const ScriptNamedProperty<float> kAIWorldEntityRadius{"entityRadius:number"};
const ScriptNamedProperty<float> kOrchestratorEngagementDist{"m_nEngagementDist:number"};
const ScriptNamedProperty<ScriptText> kScriptName{"script:string"};
const ScriptNamedProperty<ScriptText> kTextBoxText{"text:string"};
// The animation state a character's root logic runs, and its attack type.
const ScriptNamedProperty<EntityRef> kLogicCurrentState{"m_eCurAnimState:entity"};
const ScriptNamedProperty<int32_t> kStateAnimationType{"m_ianimationtype:integer"};

// The character's messages.
using characterroot::kBlock;
using characterroot::kDelayedCounterAttack;
using characterroot::kDodge;
using characterroot::kGetDebugName;
using characterroot::kGetMoveSpeed;
using characterroot::kGiveDamage;
using characterroot::kIsStunned;
using characterroot::kIsStunnedOrProne;
using characterroot::kSetAggressive;
using characterroot::kSetMovement;
using characterroot::kUberkill;
using characterrootlogic::kAddSpeakEvent;
// The combat orchestrator.
constexpr Msg<EntityRef(EntityRef)> kOrchestratorGetTarget{"command_get_target(eCharacterRoot:entity):entity"};
constexpr Msg<void(EntityRef)> kRemoveIsAttacking{"command_remove_is_attacking(eCharacterRoot:entity)"};
constexpr Msg<bool(EntityRef)> kAcquireTarget{"command_acquire_target(eCharacterRoot:entity):truth"};
constexpr Msg<bool(EntityRef)> kChangeTarget{"command_change_target(eCharacterRoot:entity):truth"};
constexpr Msg<int32_t(EntityRef)> kGetNumberOfAttackers{"command_get_number_of_attackers(eCharacterRoot:entity):integer"};
using ailib::kCommandLeaderPresent;
// The group manager.
constexpr Msg<ScriptList<EntityRef>(int32_t)> kGetGroup{"command_get_group(groupID:integer):list(entity)"};
// The children.
constexpr Msg<bool()> kIsRunning{"command_is_running:truth"};
constexpr Msg<EntityRef()> kGetFollowPivot{"command_get_follow_pivot:entity"};
constexpr Msg<void(EntityRef, float, bool)> kSetTarget{"command_set_target(ePivot:entity,nDistance:number,tAlignToZAxis:truth)"};
constexpr Msg<void()> kForceReturn{"command_force_return"};
// Enemy's own version of the follow-pivot request (its parameter names).
constexpr Msg<void(EntityRef, float, bool)> kSetFollowPivotMessage{
    "command_set_follow_pivot(ePivot:entity,nDistance:number,tAlignToZAxis:truth)"};

// STATE_OF_MIND, SPEAK_ID, AI_DEF_TYPE, ANIMATION_TYPE and the rest.
const int32_t kPassive = 0;
const int32_t kAggressive = 1;
const int32_t kSpeakTargetSpotted = 3;
const int32_t kSpeakTargetSpottedToGroup = 4;
const int32_t kSpeakEngagement = 5;
const int32_t kSpeakTargetASpottedToGroup = 18;
const int32_t kSpeakTargetBSpottedToGroup = 19;
const int32_t kSpeakTauntTargetASpotted = 20;
const int32_t kSpeakTauntTargetBSpotted = 21;
const int32_t kSpeakTauntGetUpToTargetA = 22;
const int32_t kSpeakTauntGetUpToTargetB = 23;
const int32_t kHeroA = 0;
const int32_t kHeroB = 1;
// Compared with a random number in ChooseTarget: a draw of 0.4 picks the line that names the hero,
// a draw of 0.8 keeps the general one.
const float kHeroLineChance = 0.6f;
const int32_t kLeaderDefType = 1;
// Marks an empty ring slot. Matches() lets it match nothing, not even the wildcard, so a reaction
// cannot fire on attacks that did not happen.
const int32_t kAnimationTypeNotSet = 0;
const int32_t kAnimationTypeBlock = 6;
const int32_t kAnimationTypeDodge = 7;
const int32_t kAnimationTypeCounterAttack = 8;
// Wildcard in a reaction sequence: it fits whatever attack the ring holds at that place, as long
// as the slot is filled.
const int32_t kAnimationTypeAnyAttack = 17;
const float kCounterAttackDelay = 0.15f;
// The criteria form a bit mask. Adding them gives the same as a bitwise or only while the two
// share no bit.
const int32_t kStopInMeleeRangeOrNotRunning = ailib::kStopCriteriaEnemyInMeleeRange + ailib::kStopCriteriaStateNotRunning;
const int32_t kChildIndentation = 8;
const int32_t kLeaderIndentation = 8;
const float kFirstEvaluationDelay = 1.0f;
const int kUnderbossDefIndex = 358;
const int kOnOffEnemiesIndex = 123;

using Ctx = ScriptModuleContext<Enemy>;
EntityRef Me(const Ctx& c) { return EntityRef(c.Self()); }
EntityRef Mine(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(Me(c), p).Get(); }
template <typename T>
T Of(const Ctx& c, const EntityRef& e, const ScriptNamedProperty<T>& p, const T& none) {
  // The fallback for a null entity is the caller's choice and often decides a rule. Evaluate
  // passes kPassive as the missing state of mind, while OnReactToAttack passes kAggressive so that
  // a missing character is not sent kSetAggressive.
  return e.Get() ? c.PropertyOf(e, p).Get() : none;
}
bool Has(const Ctx& c, const EntityRef& e, const char* name) {
  // Used before reading a property that a node of another kind may not declare. A null entity and
  // an unanswered question both give false.
  bool has = false;
  if (e.Get()) c.Ask(has, e, kHasPropertyMessage, name);
  return has;
}
bool IsA(const EntityRef& e, const Script* type) {
  // Checks the entity, its type and the wanted script before the inheritance test, so callers may
  // pass a null definition or the result of a lookup that found nothing.
  return e.Get() && e.Get()->GetType() && type && ScriptIsA(e.Get()->GetType()->GetScript(), type);
}
float Now() { return WorldLibGameTime(); }
EntityRef Character(const Ctx& c) { return Mine(c, kCharacterRoot); }
EntityRef Definition(const Ctx& c) {
  // The definition is read from the behavior handler on each call instead of being kept here. A
  // switch between leader and base definition therefore takes effect at the next read, and without
  // a handler the callers get null and fall back to their defaults.
  const EntityRef handler = Mine(c, kBehaviorHandler);
  return handler.Get() ? c.PropertyOf(handler, behaviorhandler::kAIDef).Get() : EntityRef();
}
// An enemy definition value, read by name from an EnemyDef or an UnderbossDef;
// none from any other definition.
bool IsEnemyDefinition(const EntityRef& def) {
  return IsA(def, EnemyDef::GetScript()) || IsA(def, GetScriptByModuleIndex(kUnderbossDefIndex));
}
template <typename T>
T DefValue(const Ctx& c, const EnemyDef::Property<T>& p, const T& none) {
  // The fallback also covers an enemy whose definition is of another kind. Values that switch a
  // feature on are read with false as fallback, and times with 0, so such an enemy just lacks the
  // feature.
  const EntityRef def = Definition(c);
  return IsEnemyDefinition(def) ? c.ByName(def, p).Get() : none;
}
// The definition type (variable 19 of an EnemyDef).
int32_t DefType(const Ctx& c) {
  // An underboss definition gives 0 here although DefValue accepts one, because the type is read
  // through the EnemyDef declaration and not by name.
  const EntityRef def = Definition(c);
  return IsA(def, EnemyDef::GetScript()) ? c.PropertyOf(def, enemydef::kDefType).Get() : 0;
}
// The maximum health: the definition's as an AiDef, else as a CharacterDef.
float DefMaxHealth(const Ctx& c) {
  const EntityRef def = Definition(c);
  if (IsA(def, AiDef::GetScript()) || IsA(def, CharacterDef::GetScript())) return c.PropertyOf(def, kDefMaxHealth).Get();
  return 0.0f;
}
// A character's type, from its character definition; -1 without one.
int32_t TypeOf(const Ctx& c, const EntityRef& root) {
  const EntityRef def = Of(c, root, kRootCharacterDef, EntityRef());
  return Has(c, def, "m_icharactertype") ? c.PropertyOf(def, kDefCharacterType).Get() : -1;
}
int32_t FactionOf(const Ctx& c, const EntityRef& root) {
  // Two unrelated kinds of definition carry a faction, each under its own declaration, so the kind
  // must be settled before the read. Any other definition, or none, counts as faction 0.
  const EntityRef def = Of(c, root, kRootCharacterDef, EntityRef());
  if (IsA(def, CharacterDef::GetScript())) return c.PropertyOf(def, kDefFaction).Get();
  if (IsA(def, GetScriptByModuleIndex(kOnOffEnemiesIndex))) return c.PropertyOf(def, onoffenemies::kFaction).Get();
  return 0;
}
Vector PositionOf(const Ctx& c, const EntityRef& e) {
  // A null entity stands at the world origin. A distance to it is a plausible number and not an
  // error, so callers have to rule out null before they trust DistanceOf.
  return e.Get() ? c.PropertyOf(e, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
}
float Distance(const Vector& a, const Vector& b) {
  const float sq = (a - b).LengthSquared();
  return sq > 0.0f ? std::sqrt(sq) : 0.0f;
}
float DistanceOf(const Ctx& c, const EntityRef& a, const EntityRef& b) { return Distance(PositionOf(c, a), PositionOf(c, b)); }
// A null character has health 0 and so counts as dead. The group loop in ChooseTarget and the
// target test in Evaluate rely on this to drop null entries.
float Health(const Ctx& c, const EntityRef& root) { return Of(c, root, kRootHealth, 0.0f); }
// The breadcrumb timer; a character that keeps no breadcrumb never walks to one.
float BreadcrumbTimer(const Ctx& c, const EntityRef& root) {
  return Has(c, root, "m_nBreadcrumbTimer") ? c.PropertyOf(root, kRootBreadcrumbTimer).Get() : -1.0f;
}
// The child of a state (ENEMY value); null for NO_STATE, INACTIVE and values outside the table.
EntityRef ChildOf(const Ctx& c, int32_t state) {
  // The leader behavior is absent on purpose of the state logic: it has no state of its own and
  // runs beside the chosen child, so StateActive gives it the focus and takes it away again.
  switch (state) {
    case kChasing: return c.Property(kChaseBehavior).Get();
    case kIdling: return c.Property(kIdleBehavior).Get();
    case kAttacking: return c.Property(kAttackBehavior).Get();
    case kFollowPivot: return c.Property(kFollowPivotBehavior).Get();
    case kBrainlessAutotarget: return c.Property(kBrainlessAutotargetBehavior).Get();
    case kHangBack: return c.Property(kHangBackBehavior).Get();
    case kReturnToCombatZone: return c.Property(kReturnToCombatZoneBehavior).Get();
    default: return EntityRef();
  }
}

// Says a line (SPEAK_ID) for the character; the answer is not used.
void Say(const Ctx& c, int32_t line) {
  const EntityRef root = Character(c);
  bool queued = false;
  c.Ask(queued, SpeakLibSpeakCtrl(), kAddSpeakEvent, line, TypeOf(c, root), root);
}

// --- The private functions: ClearReactHistory (24), ShouldUpdate (40), SetState (41).
struct EnemyFunctions : Enemy::Functions<EnemyFunctions> {
  void ClearReactHistory() {
    // Before the ring has its slots there is nothing to reset, and the indexed writes below would
    // reach past the end of the empty list.
    if (Property(kHitHistory).Size() < 1) return;
    for (int32_t slot = 0; slot < kHitHistorySlots; ++slot) Property(kHitHistory)[slot] = kAnimationTypeNotSet;
    Property(kHitHistoryIndex) = 0;
  }
  // Re-armed to the full interval whatever the overshoot.
  void ShouldUpdate(ScriptReply<bool> out) {
    // With an interval of 0.0625 s, 0.01 s left and 0.03 s passed, the timer reaches -0.02 and is
    // set to 0.0625, not to 0.0425. A pending forced update is dropped at the same time, since the
    // evaluation now due serves both.
    Property(kUpdateTimer) = Property(kUpdateTimer).Get() - BuiltinValueOf(kTimePassedValue);
    if (Property(kUpdateTimer).Get() < 0.0f) {
      Property(kUpdateTimer) = Property(kUpdateInterval).Get();
      Property(kForceUpdate) = false;
      out = true;
      return;
    }
    // A forced update answers true once and leaves the timer running, so the regular evaluation
    // still comes at its own time.
    out = Property(kForceUpdate).Get();
    Property(kForceUpdate) = false;
  }
  void SetState(int32_t iNewState) {
    const EntityRef current = Property(kCurrentBehavior).Get();
    // Starts as true so that a child which gives no answer counts as running and is not restarted
    // on each call.
    bool running = true;
    if (current.Get()) HANDLER_ASK(running, current, behavior::kIsBehaviorRunning);
    const bool stopped = current.Get() && !running;
    // Asking for the present state does nothing while its child runs. When that child has stopped,
    // the call goes on and restarts it through kLostFocus and kGotFocus. Without a current child
    // the same state is also a plain no-op.
    if (iNewState == Property(kState).Get() && !stopped) return;
    // The old child must give up the focus before the new one gets it, or two behaviors would
    // steer the character at once. The current behavior is then cleared and the new state stored
    // before anything else is sent.
    if (current.Get()) HANDLER_SEND(current, behavior::kLostFocus);
    Property(kCurrentBehavior) = EntityRef();
    Property(kState) = iNewState;
    const EntityRef child = ChildOf(*this, iNewState);
    if (iNewState == kAttacking && !Property(kEngagementSpeak).Get()) {
      bool seen = false;
      HANDLER_ASK(seen, Mine(*this, kPerception), perception::kCanSeeTarget);
      if (seen) Say(*this, kSpeakEngagement);
      Property(kEngagementSpeak) = true;
    }
    // Stored before kGotFocus goes out, so that a message the enemy forwards to its current
    // behavior while the child starts already reaches the new child.
    Property(kCurrentBehavior) = child;
    if (child.Get()) HANDLER_SEND(child, behavior::kGotFocus);
  }
};
constexpr ScriptFunctionRef<&EnemyFunctions::ClearReactHistory> kClearReactHistory{"ClearReactHistory()"};
constexpr ScriptFunctionRef<&EnemyFunctions::ShouldUpdate> kShouldUpdate{"ShouldUpdate:truth"};
constexpr ScriptFunctionRef<&EnemyFunctions::SetState> kSetState{"SetState(iNewState:integer)"};
const ScriptLocalDecl kSetStateLocals[] = {{"tforcechange", "truth"}};


struct StateActive;

// --- The root block: the twelve working cells of its handlers.
struct EnemyRoot : Enemy::Block<EnemyRoot> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, iattno);
  SCRIPT_LOCAL(EntityRef, eaidef);
  SCRIPT_LOCAL(int32_t, iatt);
  // Three cells of this block (this one, i and iline) carry the script name "i". They are separate
  // cells, so a value written to one is not seen in the others.
  SCRIPT_LOCAL_NAMED(int32_t, islot, "i");
  SCRIPT_LOCAL(bool, tmatches);
  SCRIPT_LOCAL(EntityRef, enewtarget);
  SCRIPT_LOCAL(float, n);
  SCRIPT_LOCAL(ScriptText, prefix);
  SCRIPT_LOCAL(ScriptText, s);
  SCRIPT_LOCAL_NAMED(int32_t, iline, "i");
  SCRIPT_LOCAL(int32_t, iindex);

  // The root task only waits; the work of this block is done in its handlers. They also answer
  // while the enemy has no focus, which is why orders and hits can arrive before StateActive has
  // been entered.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  void OnInit(EntityRef eCharacterRoot);
  void OnGotFocus();
  // Serves kLostFocus and kAttackAnimationStarted at the root. Losing the focus matters only while
  // StateActive runs, and that block has its own handler for it.
  void OnNothing() {}
  void OnReactToAttack(EntityRef eAttacker);
  void OnWhenAttacked(EntityRef eAttacker) {
    // The lock makes the enemy stay with its present target for a while after a hit, and the hit
    // time makes Evaluate answer kBrainlessAutotarget for the next kHitReactionTime seconds.
    Property(kTargetLockUntil) = Now() + DefValue(*this, enemydef::kTargetLockTime, 0.0f);
    Property(kHitTime) = Now();
    const EntityRef current = Property(kCurrentBehavior).Get();
    if (current.Get()) HANDLER_SEND(current, behavior::kWhenAttacked, eAttacker);
  }
  // The root's answer to kIsBehaviorRunning: without StateActive the enemy is not running.
  // StateActive registers its own handler for the same message.
  void OnFalse(ScriptReply<bool> out) { out = false; }
  void OnForceUpdate() { Property(kForceUpdate) = true; }
  void OnForceStepBack() {
    const EntityRef current = Property(kCurrentBehavior).Get();
    if (current.Get()) HANDLER_SEND(current, behavior::kForceStepBack);
  }
  void OnSetFollowPivot(EntityRef ePivot, float nDistance, bool tAlignToZAxis) {
    if (!ePivot.Get()) return;
    const EntityRef follow = Property(kFollowPivotBehavior).Get();
    bool running = false;
    HANDLER_ASK(running, follow, kIsRunning);
    // A repeated request for the pivot already being followed returns here, so that the walk is
    // not stopped and begun again. A changed distance or alignment for that same pivot is ignored
    // along with it.
    if (running) {
      EntityRef pivot;
      HANDLER_ASK(pivot, follow, kGetFollowPivot);
      if (pivot.Get() == ePivot.Get()) return;
    }
    n = nDistance < kMinFollowPivotDistance ? kMinFollowPivotDistance : nDistance;
    // The state is forced before the target is handed over, since kSetForcedState first stops an
    // earlier forced order, which may be a walk to another pivot. The new target then arrives at a
    // child that has been stopped and stays in place.
    HANDLER_SEND(Me(*this), kSetForcedState, static_cast<int32_t>(kFollowPivot), kStopInMeleeRangeOrNotRunning);
    HANDLER_SEND(Property(kFollowPivotBehavior).Get(), kSetTarget, ePivot, n.Get(), tAlignToZAxis);
  }
  void OnUse(EntityRef) {}
  void OnStopForcedState() {
    const ForcedStateData forced = Property(kForcedState).Get();
    const EntityRef current = Property(kCurrentBehavior).Get();
    // When the forced state is the one that runs, its child is stopped here and the state set to
    // kNoState. Without that, a later SetState to the same state could take it for a repeat and
    // leave the enemy without a child.
    if (forced.iForcedState() == Property(kState).Get() && current.Get()) {
      HANDLER_SEND(current, behavior::kLostFocus);
      Property(kCurrentBehavior) = EntityRef();
      Property(kState) = static_cast<int32_t>(kNoState);
    }
    const ForcedStateData now = Property(kForcedState).Get();
    now.iForcedStateStopCriteriaBitMask() = 0;
    now.iForcedState() = 0;
    now.nForcedStateStopTime() = -1.0f;
    // Makes the next call of ShouldUpdate answer true, so a new state is chosen at once instead of
    // after the rest of the interval.
    HANDLER_SEND(Me(*this), behavior::kForceUpdate);
  }
  void OnIsAttackSuccessful(ScriptReply<bool> out, EntityRef) { out = true; }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);
  void OnHitBy(CharacterDamageStruct) {
    // The flag is lowered whether or not it was up, so one hit uses up one broken block or dodge.
    if (Property(kClearHitHistoryOnHit).Get()) HANDLER_CALL(kClearReactHistory);
    Property(kClearHitHistoryOnHit) = false;
  }
  void OnSetForcedState(int32_t iEnemyState, int32_t iStopCriteria) {
    // The earlier order is ended before its record is overwritten, because stopping compares the
    // old forced state with the present one. Written the other way round, the stop would look at
    // the new state and wipe the new order.
    HANDLER_CALL(ailib::kStopForcedState, Me(*this), Property(kForcedState).Get());
    const ForcedStateData forced = Property(kForcedState).Get();
    forced.iForcedStateStopCriteriaBitMask() = iStopCriteria;
    forced.iForcedState() = iEnemyState;
    HANDLER_SEND(Me(*this), behavior::kForceUpdate);
  }
  // Takes a duration and stores an end time in the same record. OnStopForcedState resets that
  // field to -1, so a limit has to be given after the forced state it belongs to.
  void OnSetForcedStateTime(float nTime) { Property(kForcedState).Get().nForcedStateStopTime() = Now() + nTime; }
  void OnHasForcedState(ScriptReply<bool> out) { out = Property(kForcedState).Get().iForcedState() != 0; }
  void OnGetForcedState(ScriptReply<EntityRef> out) {
    const int32_t forced = Property(kForcedState).Get().iForcedState();
    // Gives the child only once the enemy is really in the forced state. Between the order and the
    // evaluation that carries it out the answer is null, although OnHasForcedState already says
    // true.
    out = forced != 0 && forced == Property(kState).Get() ? Property(kCurrentBehavior).Get() : EntityRef();
  }
  void OnForcedStateIs(ScriptReply<bool> out, int32_t iState) {
    const int32_t forced = Property(kForcedState).Get().iForcedState();
    // The test against 0 keeps a question for state 0 from being answered with true when nothing
    // is forced.
    out = forced != 0 && forced == iState;
  }
  void OnGotUp() {
    enewtarget = EntityRef();
    HANDLER_ASK(enewtarget, WorldLibCombatOrchestrator(), kOrchestratorGetTarget, Character(*this));
    // The first Get() reads the cell and the second the entity in it. A target that is neither of
    // the two heroes passes this test but gets no line.
    if (!enewtarget.Get().Get()) return;
    const int32_t type = TypeOf(*this, enewtarget.Get());
    if (type == kHeroA) Say(*this, kSpeakTauntGetUpToTargetA);
    if (type == kHeroB) Say(*this, kSpeakTauntGetUpToTargetB);
  }
  void OnLeavingCombatZone() {
    const EntityRef current = Property(kCurrentBehavior).Get();
    if (current.Get()) HANDLER_SEND(current, behaviorhandler::kLeavingCombatZone);
    Property(kLeavingCombatZone) = true;
    // Each further message of this kind moves the deadline on. Evaluate uses it when the walk back
    // has not got going by itself.
    Property(kForceReturnTime) = Now() + kForceReturnDelay;
  }
  void OnEnteringCombatZone() {
    const EntityRef current = Property(kCurrentBehavior).Get();
    if (current.Get()) HANDLER_SEND(current, behaviorhandler::kEnteringCombatZone);
    Property(kLeavingCombatZone) = false;
    Property(kForceReturnTime) = -1.0f;
  }
  void OnDontMoveWhileAnimationRuns(float nDurationSec) {
    // Goes to the attack child whatever the current state is, unlike the other forwards, which go
    // to the current behavior.
    HANDLER_SEND(Property(kAttackBehavior).Get(), behaviorhandler::kDontMoveWhileAnimationRuns, nDurationSec);
  }
  // Whether the reaction's sequence matches the ring, newest slot first.
  bool Matches(const ScriptList<int32_t>& sequence);
};

// Set-up: the definition, the interval, the eight children, INACTIVE.
void EnemyRoot::OnInit(EntityRef eCharacterRoot) {
  // Must come first: Character() and the handler lookup below read properties of the base
  // behavior, which this message is there to set up.
  HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
  float r = 0.0f;
  HANDLER_CALL_FOR(r, kRandNumberBuiltin);
  // The random part gives enemies different intervals, so a group that starts together does not
  // keep evaluating in the same frames.
  Property(kUpdateInterval) = kUpdateIntervalBase + kUpdateIntervalSpread * r;
  // The definition by character type; a type the list does not hold (or an
  // empty list) falls back to the character definition's own.
  const EntityRef root = Character(*this);
  const ScriptList<EntityRef> defs = PropertyOf(GetLibraryEntityByModuleIndex(27), ailib::kAiDefList).Get();
  const int32_t type = Of(*this, root, kRootCharacterType, -1);
  // The character type is the index into the list. A missing character gives -1, and the range
  // test keeps that and a type beyond the end from being used as an index; a null entry in the
  // list leads to the fallback as well.
  EntityRef def = type >= 0 && type < defs.Size() ? defs[type].Get() : EntityRef();
  if (!def.Get()) def = Of(*this, Of(*this, root, kRootCharacterDef, EntityRef()), kDefAIDef, EntityRef());
  const EntityRef handler = Mine(*this, kBehaviorHandler);
  // Definition() reads back from this place, so without a handler the definition found here is
  // used for the visual range below and is then unknown to the other methods.
  if (handler.Get()) PropertyOf(handler, behaviorhandler::kAIDef) = def;
  const EntityRef brain = Of(*this, root, kRootAIBrain, EntityRef());
  if (brain.Get() && def.Get()) PropertyOf(brain, kBrainMaxVisibilityDistance) = PropertyOf(def, kDefVisualRange).Get();
  Property(kForceReturnTime) = -1.0f;
  Property(kCurrentBehavior) = EntityRef();
  Property(kLeavingCombatZone) = false;
  struct ChildSlot {
    const char* script;
    const Enemy::Property<EntityRef>* slot;
  };
  // Pairs each child's script with the property that keeps it. The entry with a null script is
  // created under a node type that names its script itself, so it gets no script text afterwards.
  static const ChildSlot kChildren[] = {
      {"BehaviorIdle", &kIdleBehavior},       {"BehaviorBrainlessAutotarget", &kBrainlessAutotargetBehavior},
      {"ChaseEnemy", &kChaseBehavior},        {"AttackEnemy", &kAttackBehavior},
      {"hangback", &kHangBackBehavior},       {"LeaderEnemy", &kLeaderBehavior},
      {nullptr, &kReturnToCombatZoneBehavior},        {"FollowPivotBehavior", &kFollowPivotBehavior},
  };
  for (const ChildSlot& entry : kChildren) {
    EntityRef child;
    if (entry.script) {
      HANDLER_CALL_FOR(child, kCreateNodeBuiltin, "Node", Me(*this));
      // The script is assigned before kInit is sent further down, since it is the script that
      // answers that message.
      if (child.Get()) PropertyOf(child, kScriptName) = ScriptText(entry.script);
    } else {
      HANDLER_CALL_FOR(child, kCreateNodeBuiltin, "ReturnToCombatZone(Node)", Me(*this));
    }
    Property(*entry.slot) = child;
    HANDLER_SEND(child, behavior::kInit, eCharacterRoot);
  }
  // Comes after the loop, so the child properties are filled before the first use of SetState.
  // kInactive has no child, and the enemy therefore stays without a current behavior until it gets
  // the focus.
  HANDLER_CALL(kSetState, static_cast<int32_t>(kInactive));
}

// The first entry of the sequence is compared with the newest attack, the next with the one before
// it. With 4 slots and index 1 the ring is read in the order 1, 0, 3, 2. The sequence {17, 8} fits
// when the newest attack is of any type and the one before it is 8. An empty sequence matches at
// once.
bool EnemyRoot::Matches(const ScriptList<int32_t>& sequence) {
  const ScriptList<int32_t> ring = Property(kHitHistory).Get();
  const int32_t slots = ring.Size();
  int32_t slot = Property(kHitHistoryIndex).Get();
  for (int32_t at = 0; at < sequence.Size(); ++at) {
    const int32_t value = sequence[at].Get();
    const int32_t hit = slot >= 0 && slot < slots ? ring[slot].Get() : kAnimationTypeNotSet;
    // An empty slot ends the comparison, so a sequence of three cannot match after two attacks. A
    // 0 inside the sequence itself makes it unmatchable.
    if (hit == kAnimationTypeNotSet || value == kAnimationTypeNotSet) return false;
    if (value != hit && value != kAnimationTypeAnyAttack) return false;
    slot = slot > 0 ? slot - 1 : slots - 1;
  }
  return true;
}

// The reaction rule: record the attack in the ring and match the
// definition's reaction table against the newest hits.
void EnemyRoot::OnReactToAttack(EntityRef eAttacker) {
  const EntityRef root = Character(*this);
  eaidef = Definition(*this);
  const float decay = DefValue(*this, enemydef::kReactionToAttackDecayTime, 0.0f);
  // With a decay time of 2 s, attacks at 10.0 and 11.5 belong together, and one at 13.6 starts a
  // new history because 13.6 is later than 11.5 + 2. The comparison needs the old time, so it
  // stands before the line that stores the new one.
  if (Now() > Property(kLastReactTime).Get() + decay) HANDLER_CALL(kClearReactHistory);
  Property(kLastReactTime) = Now();
  bool locked = false;
  // An attacker that cannot be locked as the target is not reacted to and its attack is not
  // recorded.
  HANDLER_CALL_FOR(locked, behavior::kForceLockTarget, eAttacker);
  if (!locked) return;
  if (Has(*this, eAttacker, "m_iUninterruptible") && PropertyOf(eAttacker, kRootNoReaction).Get() != 0) return;
  const EntityRef perceptionNode = Mine(*this, kPerception);
  // The placement is refreshed before the question below, so that the answer reflects where the
  // attacker stands now. Attacks from the rear are then neither recorded nor answered.
  HANDLER_SEND(perceptionNode, perception::kUpdateTacticalInfo);
  bool rear = false;
  HANDLER_ASK(rear, perceptionNode, perception::kTacticalQuery, eAttacker, static_cast<int32_t>(perception::kPlacementRear));
  if (rear) return;
  // Done at the first attack that gets this far. The ring gets its fixed number of slots here, and
  // an enemy that was not yet aggressive is told to become so; later attacks do not repeat that
  // message.
  if (!Property(kHitHistoryReady).Get()) {
    Property(kHitHistoryReady) = true;
    for (i = 0; i < kHitHistorySlots; i = i + 1) Property(kHitHistory).PushBack(kAnimationTypeNotSet);
    Property(kHitHistoryIndex) = 0;
    if (Of(*this, root, kRootStateOfMind, kAggressive) != kAggressive) HANDLER_SEND(root, kSetAggressive);
  }
  bool down = false;
  HANDLER_ASK(down, root, kIsStunnedOrProne);
  // An enemy that is stunned or prone cannot react, and the history is dropped so that attacks
  // from before do not complete a sequence after it has got up.
  if (down) {
    HANDLER_CALL(kClearReactHistory);
    return;
  }
  // The index moves on before the write, so it points at the newest entry when Matches() runs. A
  // new ring starts at 0 and its first attack lands in slot 1; after the last slot the index
  // returns to 0.
  Property(kHitHistoryIndex) = Property(kHitHistoryIndex).Get() + 1;
  if (Property(kHitHistoryIndex).Get() >= Property(kHitHistory).Size()) Property(kHitHistoryIndex) = 0;
  // The type of the attack is not part of the message. It is taken from the animation state that
  // the attacker's root logic is in at this moment, with a check at each step for a missing node.
  const EntityRef logic = Of(*this, eAttacker, kRootLogic, EntityRef());
  const EntityRef state = Of(*this, logic, kLogicCurrentState, EntityRef());
  const int32_t attack = Has(*this, state, "m_ianimationtype") ? PropertyOf(state, kStateAnimationType).Get() : kAnimationTypeNotSet;
  if (attack == kAnimationTypeNotSet) return;
  Property(kHitHistory)[Property(kHitHistoryIndex).Get()] = attack;
  if (!IsA(eaidef.Get(), EnemyDef::GetScript()) && !IsA(eaidef.Get(), GetScriptByModuleIndex(kUnderbossDefIndex))) return;
  const int32_t reactions = ByName(eaidef.Get(), enemydef::kDrsAttackList).Size();
  // The first matching sequence wins, so the order of the table is its priority: a short or
  // wildcard sequence placed early hides the longer ones behind it.
  for (iattno = 0; iattno < reactions; iattno = iattno + 1) {
    // A new attack withdraws the clearing that an earlier block or dodge had asked for, before it
    // is known whether this one gets a reaction.
    Property(kClearHitHistoryOnHit) = false;
    tmatches = Matches(ByName(eaidef.Get(), enemydef::kDrsAttackList)[iattno.Get()].Get());
    if (tmatches) break;
  }
  // The second test matters for an empty table: the loop does not run, tmatches may still hold the
  // result of an earlier attack, and 0 >= 0 then ends the handler before the lists are indexed.
  if (!tmatches.Get() || iattno.Get() >= reactions) return;
  // Set before the messages below, so that the reaction they start already finds the attacker as
  // the next target.
  if (root.Get()) PropertyOf(root, characterroot::kNextAttackTarget) = eAttacker;
  // The attack, result and should-clear lists are parallel: entry 2 of each describes the same
  // reaction. They need the same length, since the index found in the first is used in the others.
  const int32_t result = ByName(eaidef.Get(), enemydef::kDrsResultList)[iattno.Get()].Get();
  const bool clearIfBroken = ByName(eaidef.Get(), enemydef::kClearIfBlockDodgeIsBroken).Get();
  if (result == kAnimationTypeBlock) {
    HANDLER_SEND(root, kBlock);
    if (clearIfBroken) Property(kClearHitHistoryOnHit) = true;
  } else if (result == kAnimationTypeDodge) {
    // The direction is chosen before kDodge is sent, since the dodge starts with that message.
    HANDLER_CALL(ailib::kSetGoodDodgeDir, eAttacker, root);
    HANDLER_SEND(root, kDodge);
    if (clearIfBroken) Property(kClearHitHistoryOnHit) = true;
    HANDLER_SEND(Me(*this), behavior::kForceUpdate);
  } else if (result == kAnimationTypeCounterAttack) {
    // The counter starts as a block, and the strike follows 0.15 s later against the same
    // attacker. Unlike the plain block and the dodge, it does not arm the clearing of the history
    // on a hit.
    HANDLER_SEND(root, kBlock);
    HANDLER_SEND(root, kDelayedCounterAttack, kCounterAttackDelay, eAttacker);
  }
  // Where the table asks for it, the attacks that led to this reaction are used up, so that the
  // next attack cannot match together with them again.
  if (ByName(eaidef.Get(), enemydef::kDrsShouldClearList)[iattno.Get()].Get()) HANDLER_CALL(kClearReactHistory);
}

// The debug view: health and name, mind, target, definition, state, the
// focused child deeper in, then the hit history newest first.
void EnemyRoot::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  if (!eTextBox.Get()) return;
  // Reads the whole text, adds one line and writes it back. The prefix is captured by reference,
  // so the change of prefix further down indents the lines that follow it and not the heading.
  const auto append = [&](const std::string& line) {
    const std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + prefix.Get().CStr() + line;
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  };
  const EntityRef root = Character(*this);
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  s = ScriptText("");
  HANDLER_ASK(s, root, kGetDebugName);
  append(FormatDebugText("Enemy (%n) - %s: \n", g_numberType, static_cast<double>(Health(*this, root)), g_stringType,
                         s.Get().CStr()));
  prefix = ScriptText((std::string(prefix.Get().CStr()) + "  ").c_str());
  HANDLER_CALL_FOR(s, kGetEnumMemberNameFromValueFormattedBuiltin, "STATE_OF_MIND", Of(*this, root, kRootStateOfMind, 0));
  append(std::string("Mind: ") + s.Get().CStr() + "\n");
  EntityRef target;
  HANDLER_ASK(target, Mine(*this, kPerception), perception::kGetTarget);
  if (target.Get()) {
    s = ScriptText("");
    if (Now() < Property(kTargetLockUntil).Get()) {
      s = ScriptText(FormatDebugText("TARGET LOCK (%n)", g_numberType, static_cast<double>(Property(kTargetLockUntil).Get() - Now())).c_str());
    }
    const std::string lock = s.Get().CStr();
    s = ScriptText("");
    HANDLER_ASK(s, target, kGetDebugName);
    append(FormatDebugText("Target: %s %s\n", g_stringType, s.Get().CStr(), g_stringType, lock.c_str()));
  }
  if (DefType(*this) == kLeaderDefType) append("Using leader Definition\n");
  if (DefValue(*this, enemydef::kIsLeader, false)) {
    HANDLER_SEND(Property(kLeaderBehavior).Get(), behavior::kFillDebugView, eTextBox, iIndentation + kLeaderIndentation);
  }
  HANDLER_CALL_FOR(s, kGetEnumMemberNameFromValueFormattedBuiltin, "ENEMY", Property(kState).Get());
  const EntityRef current = Property(kCurrentBehavior).Get();
  // The entity id tells apart two children that show the same state name; -1 stands for no child.
  i = current.Get() ? PropertyOf(current, kEntityIdProperty).Get() : -1;
  append(std::string("State: ") + s.Get().CStr() + FormatDebugText(" (%i) \n", g_integerType, i.Get()));
  if (!current.Get()) {
    append("No current behavior \n");
  } else {
    HANDLER_SEND(current, behavior::kFillDebugView, eTextBox, iIndentation + kChildIndentation);
  }
  append("React-to-attack \n");
  append("--------------- \n");
  const int32_t slots = Property(kHitHistory).Size();
  iindex = Property(kHitHistoryIndex).Get();
  for (iline = 0; iline < slots; iline = iline + 1) {
    HANDLER_CALL_FOR(s, kGetEnumMemberNameFromValueFormattedBuiltin, "ANIMATION_TYPE", Property(kHitHistory)[iindex.Get()].Get());
    append(std::string(s.Get().CStr()) + "\n");
    // Walks the ring in the same direction as Matches(), so the list shows the attacks in the
    // order in which a reaction sequence is compared with them.
    iindex = iindex.Get() > 0 ? iindex.Get() - 1 : slots - 1;
  }
}

struct Evaluate;

// --- The active state (member 35): paces the evaluations, keeps the target.
struct StateActive : behavior::ActiveState<StateActive, Enemy> {
  SCRIPT_LOCAL(EntityRef, enewtarget);
  SCRIPT_LOCAL(bool, tcanseetarget);
  SCRIPT_LOCAL(ScriptList<EntityRef>, egrouplist);
  SCRIPT_LOCAL(EntityRef, egroupmember);
  SCRIPT_LOCAL(bool, tiswithinengagementdistance);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  SCRIPT_LOCAL(int32_t, ispeakid);
  SCRIPT_LOCAL(int32_t, iwantedstate);

  int Body();
  void OnExit() {
    // SetState ends the current child and clears it. The leader child is not part of the state
    // table and is stopped on its own. The forced order goes last: by then no child is left for
    // that handler to stop, and it just clears the record.
    Call(kSetState, static_cast<int32_t>(kInactive));
    if (DefValue(*this, enemydef::kIsLeader, false)) Send(Property(kLeaderBehavior).Get(), behavior::kLostFocus);
    if (Property(kCurrentBehavior).Get().Get()) Send(Property(kCurrentBehavior).Get(), behavior::kLostFocus);
    Send(Me(*this), behavior::kStopForcedState);
  }

  // Leader or base definition, by whether a leader of the faction is present.
  void SwitchDefinition() {
    bool present = false;
    HANDLER_ASK(present, WorldLibCombatOrchestrator(), kCommandLeaderPresent, FactionOf(*this, Character(*this)));
    const EntityRef handler = Of(*this, Character(*this), kRootBehaviorHandler, EntityRef());
    const int32_t type = DefType(*this);
    // Switches only when the present definition is the wrong one of the two. A definition of a
    // third type is left alone, whether a leader is present or not.
    if (present && type == enemydef::kBaseDefType) HANDLER_SEND(handler, behaviorhandler::kSwitchToLeaderDef);
    if (!present && type == enemydef::kLeaderDefType) HANDLER_SEND(handler, behaviorhandler::kSwitchToBaseDef);
  }
  // A new target when the old one is unusable, or may be changed once the lock
  // has run out; then the group hears of it and the enemy taunts.
  void ChooseTarget() {
    const EntityRef perceptionNode = Mine(*this, kPerception);
    const EntityRef orchestrator = WorldLibCombatOrchestrator();
    const EntityRef root = Character(*this);
    EntityRef target;
    HANDLER_ASK(target, perceptionNode, perception::kGetTarget);
    bool take = false;
    HANDLER_CALL_FOR(take, ailib::kShouldAcquireNewTarget, target);
    if (!take) {
      bool change = false;
      // Asked only when the present target could be kept. A wish to change also has to wait for
      // the lock: with a lock until 20.0 the change is refused at 19.9 and taken at 20.1.
      HANDLER_ASK(change, orchestrator, kChangeTarget, root);
      take = change && Now() > Property(kTargetLockUntil).Get();
    }
    if (!take) return;
    bool acquired = false;
    // The answer is not used. What counts is the target the perception holds afterwards, which is
    // why it is cleared and asked for again below.
    HANDLER_ASK(acquired, orchestrator, kAcquireTarget, root);
    target = EntityRef();
    HANDLER_ASK(target, perceptionNode, perception::kGetTarget);
    if (!target.Get()) {
      // With no target left, the enemy must not go on being counted among the attackers, since
      // that count decides in Evaluate whether others may hang back.
      HANDLER_SEND(orchestrator, kRemoveIsAttacking, root);
      return;
    }
    Property(kTargetLockUntil) = Now() + DefValue(*this, enemydef::kTargetLockTime, 0.0f);
    enewtarget = target;
    tcanseetarget = false;
    HANDLER_ASK(tcanseetarget, perceptionNode, perception::kCanSeeTarget);
    HANDLER_ASK(egrouplist, AILibGroupManager(), kGetGroup, Of(*this, root, kRootGroupId, -1));
    tiswithinengagementdistance = false;
    const float engagement = Of(*this, orchestrator, kOrchestratorEngagementDist, 0.0f);
    // One pass over the group serves two ends: it finds out whether a living member, this enemy
    // included, is already near the target, and it passes the target to members that do not know
    // of an enemy yet.
    for (_forinlistvarindex0_ = 0; _forinlistvarindex0_ < egrouplist.Size(); _forinlistvarindex0_ = _forinlistvarindex0_ + 1) {
      egroupmember = egrouplist[_forinlistvarindex0_.Get()].Get();
      const EntityRef member = egroupmember.Get();
      const EntityRef memberHandler = Of(*this, member, kRootBehaviorHandler, EntityRef());
      if (Health(*this, member) <= 0.0f || !memberHandler.Get()) continue;
      if (DistanceOf(*this, member, enewtarget.Get()) < engagement) tiswithinengagementdistance = true;
      if (member.Get() == root.Get() || !tcanseetarget) continue;
      const EntityRef memberPerception = PropertyOf(memberHandler, behaviorhandler::kPerception).Get();
      // Members that already know an enemy keep their own picture. The hint is given only when
      // this enemy really sees the target, so an unseen position does not spread through the
      // group.
      if (memberPerception.Get() && PropertyOf(memberPerception, kPerceptionKnownEnemies).Size() == 0) {
        PropertyOf(memberPerception, perception::kGroupSpottedTarget) = enewtarget.Get();
      }
    }
    // The call to the group makes sense while nobody is at the target yet and there is somebody to
    // call. The list size includes this enemy, hence the comparison with 1.
    if (!tiswithinengagementdistance && !Property(kCommunicateTarget).Get() && !Property(kFirstTargetSpeak).Get() &&
        egrouplist.Size() > 1) {
      Property(kCommunicateTarget) = true;
      Property(kFirstTargetSpeak) = true;
      ispeakid = kSpeakTargetSpottedToGroup;
      // Starts at 1, which is above kHeroLineChance, so the general line is kept if no random
      // number arrives.
      float r = 1.0f;
      HANDLER_CALL_FOR(r, kRandNumberBuiltin);
      if (r < kHeroLineChance) {
        const int32_t type = TypeOf(*this, enewtarget.Get());
        if (type == kHeroA) ispeakid = kSpeakTargetASpottedToGroup;
        if (type == kHeroB) ispeakid = kSpeakTargetBSpottedToGroup;
      }
      HANDLER_DO(Say(*this, ispeakid.Get()));
    }
    bool facing = false;
    HANDLER_ASK(facing, Mine(*this, kBehaviorHandler), behaviorhandler::kIsFacingSpeakTarget, enewtarget.Get());
    const EntityRef spotted = perceptionNode.Get() ? PropertyOf(perceptionNode, perception::kGroupSpottedTarget).Get() : EntityRef();
    // An enemy that learnt of the target from its group does not taunt as if it had spotted it
    // itself, and neither does one that already called the group just above.
    if (!Property(kFirstTargetSpeak).Get() && !spotted.Get() && facing) {
      const int32_t type = TypeOf(*this, enewtarget.Get());
      const int32_t line = type == kHeroA ? kSpeakTauntTargetASpotted : type == kHeroB ? kSpeakTauntTargetBSpotted : kSpeakTargetSpotted;
      HANDLER_DO(Say(*this, line));
      Property(kFirstTargetSpeak) = true;
    }
  }

private:
  bool m_due = false;
  bool m_running = false;
};

// --- The state choice (member 38): the rules in order; the first that answers decides.
struct Evaluate : Enemy::Block<Evaluate> {
  SCRIPT_LOCAL(bool, treachable);
  SCRIPT_LOCAL(float, nbreadcrumbmovekilltimer);
  SCRIPT_LOCAL(CharacterDamageStruct, damstruct);
  SCRIPT_LOCAL(float, n);
  SCRIPT_LOCAL_NAMED(float, n2, "n");
  SCRIPT_LOCAL(int32_t, iwantedstate);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(bool, thangback);
  SCRIPT_LOCAL(float, ndist);
  SCRIPT_LOCAL(bool, tmoveallowed);
  SCRIPT_RESULT(int32_t);

  int Body() {
    SCRIPT_BEGIN;
    // 2-5: death, a recent hit, stun, a forced order.
    if (Health(*this, Character(*this)) <= 0.0f) SCRIPT_RETURN(kInactive);
    // With a reaction time of 0.5 s, for instance, a hit at 30.0 decides each evaluation up to
    // 30.5. As this stands before the check for a forced state, a hit interrupts a forced order
    // for that long without ending it.
    if (Now() - Property(kHitTime).Get() < kHitReactionTime) SCRIPT_RETURN(kBrainlessAutotarget);
    // Cleared before each question because a message without an answer leaves the variable as it
    // was; the result of an earlier rule would otherwise decide this one.
    m_flag = false;
    SCRIPT_ASK(m_flag, Character(*this), kIsStunned);
    if (m_flag && Now() > Property(kHangBackTime).Get()) SCRIPT_RETURN(kIdling);
    m_flag = false;
    SCRIPT_CALL_FOR(m_flag, ailib::kCheckForcedState, Me(*this), Property(kForcedState).Get());
    if (m_flag) SCRIPT_RETURN(Property(kForcedState).Get().iForcedState());
    // 6: the walk back to the breadcrumb, one pass a frame.
    if (BreadcrumbTimer(*this, Character(*this)) != -1.0f && Now() > BreadcrumbTimer(*this, Character(*this)) + kBreadcrumbGrace &&
        Of(*this, Character(*this), kRootStateOfMind, kPassive) == kAggressive) {
      // The limit is set once, before the loop, and counts for the whole walk. It lives in a cell
      // because the loop gives up the frame on each pass.
      nbreadcrumbmovekilltimer = Now() + kBreadcrumbKillTime;
      while (BreadcrumbTimer(*this, Character(*this)) != -1.0f) {
        // A character that cannot get back in time is killed, unless it was placed as activated
        // from the start. A missing character reads as start-activated and is left alone.
        if (Now() > nbreadcrumbmovekilltimer && !Of(*this, Character(*this), kRootStartActivated, true)) {
          NewKillDamage();
          SCRIPT_SEND(Character(*this), kUberkill);
          SCRIPT_SEND(Character(*this), kGiveDamage, damstruct.Get());
          SCRIPT_WAIT_FRAME();
        } else {
          // StateActive switches states only after this block has answered, and it does not answer
          // during the walk. The switch is therefore made here, so that a chase or attack child
          // does not steer against the movement below.
          if (Property(kState).Get() != kIdling) SCRIPT_CALL(kSetState, static_cast<int32_t>(kIdling));
          SCRIPT_CALL_FOR(n, mathlib::kToHeading, Breadcrumb(Character(*this)) - PhysicsPosition(Character(*this)));
          SCRIPT_SEND(Character(*this), kSetMovement, n.Get(), n.Get(), 1.0f);
          SCRIPT_WAIT_FRAME();
        }
      }
      // Ends the walk: the third argument drops from 1 to 0, and the heading is taken from the
      // brain's own velocity, so the last direction to the breadcrumb does not remain.
      SCRIPT_CALL_FOR(n, mathlib::kToHeading, Of(*this, Mine(*this, kAIBrain), kBrainVelocity, Vector(0.0f, 0.0f, 0.0f)));
      SCRIPT_SEND(Character(*this), kSetMovement, n.Get(), n.Get(), 0.0f);
    }
    iwantedstate = kIdling;
    // 8: a follow-pivot walk that runs.
    if (Property(kCurrentBehavior).Get().Get() && Property(kCurrentBehavior).Get().Get() == Property(kFollowPivotBehavior).Get().Get()) {
      m_flag = false;
      SCRIPT_ASK(m_flag, Property(kFollowPivotBehavior).Get(), kIsRunning);
      // A running walk to a pivot is kept even after its forced order is gone; it ends when the
      // child itself says that it no longer runs, or when one of the rules above answers first.
      if (m_flag) SCRIPT_RETURN(kFollowPivot);
    }
    etarget = EntityRef();
    SCRIPT_ASK(etarget, WorldLibCombatOrchestrator(), kOrchestratorGetTarget, Character(*this));
    // 10: the state of mind.
    m_mind = Of(*this, Character(*this), kRootStateOfMind, kPassive);
    // A passive enemy does not look for targets, but it still goes back when it is leaving the
    // combat zone.
    if (m_mind == kPassive) SCRIPT_RETURN(Property(kLeavingCombatZone).Get() ? static_cast<int32_t>(kReturnToCombatZone) : iwantedstate.Get());
    if (m_mind != kAggressive) SCRIPT_RETURN(iwantedstate.Get());
    // 11: the way back into the combat zone.
    if (Property(kLeavingCombatZone).Get() ||
        (Property(kCurrentBehavior).Get().Get() && Property(kCurrentBehavior).Get().Get() == Property(kReturnToCombatZoneBehavior).Get().Get())) {
      m_flag = false;
      m_flag2 = false;
      SCRIPT_ASK(m_flag, Property(kReturnToCombatZoneBehavior).Get(), behavior::kIsBehaviorRunning);
      SCRIPT_ASK(m_flag2, Property(kReturnToCombatZoneBehavior).Get(), behavior::kCheckPreconditions);
      // The second half of the condition above keeps a return walk under this rule after the zone
      // has been entered again. It goes on as long as the child both runs and finds its
      // preconditions met.
      if (m_flag && m_flag2) SCRIPT_RETURN(kReturnToCombatZone);
      // Reached when the child is not running or its preconditions fail. With a deadline of 50.0
      // the return is forced at the first evaluation after it; until then the rules below decide.
      if (Property(kForceReturnTime).Get() != -1.0f && Now() > Property(kForceReturnTime).Get()) {
        SCRIPT_SEND(Property(kReturnToCombatZoneBehavior).Get(), kForceReturn);
        SCRIPT_RETURN(kReturnToCombatZone);
      }
    }
    // 12-13: no live target; out of the zone beyond melee distance.
    if (!etarget.Get().Get() || Health(*this, etarget.Get()) <= 0.0f) SCRIPT_RETURN(iwantedstate.Get());
    if (Property(kLeavingCombatZone).Get()) {
      m_number = 0.0f;
      SCRIPT_ASK(m_number, Definition(*this), aidef::kGetMaxMeleeDistance);
      // On its way out of the zone the enemy still fights a target within melee distance but does
      // not follow one farther off. If the definition gives no distance, the 0 above sends it back
      // from any target that is not at its own position.
      if (DistanceOf(*this, etarget.Get(), Character(*this)) > m_number) SCRIPT_RETURN(kReturnToCombatZone);
    }
    // 14: reachability, with a forced query answered by member 39 or the 2 s wait.
    if (!Reachable()) {
      // Gives the perception two frames to update its own answer before the costlier forced query
      // is made.
      SCRIPT_WAIT_FRAME();
      SCRIPT_WAIT_FRAME();
      m_target = EntityRef();
      SCRIPT_ASK(m_target, Mine(*this, kPerception), perception::kGetTarget);
      if (!Reachable() && m_target.Get()) {
        etarget = m_target;
        SCRIPT_SEND(Mine(*this, kPerception), perception::kForceIsPosReachable, Me(*this), Breadcrumb(etarget.Get()));
        // Stands as the answer if the wait runs out, so silence counts as unreachable.
        treachable = false;
        SCRIPT_WAIT(kReachabilityWait);
        // The target may have changed or gone during the wait, so it is read again instead of
        // trusting the value from before.
        m_target = EntityRef();
        SCRIPT_ASK(m_target, Mine(*this, kPerception), perception::kGetTarget);
        if (!m_target.Get()) SCRIPT_RETURN(kIdling);
        etarget = m_target;
        if (Of(*this, etarget.Get(), kRootPlayerCtrl, EntityRef()).Get()) {
          m_to = PhysicsPosition(etarget.Get());
          // The end point is preset to the target's position, so a trace that gives no other point
          // counts as having got there.
          m_hit = m_to;
          SCRIPT_ASK(m_hit, WorldLibAIWorld(), aiworld::kTraceLine, Breadcrumb(etarget.Get()), m_to,
                     Of(*this, WorldLibAIWorld(), kAIWorldEntityRadius, 0.0f));
          // A second opinion for a player: the trace runs from where the player last stood on the
          // mesh to where the player is now. With a radius of 0.5 the limit is 0.25, so a trace
          // that ends 0.3 short (0.09) still counts as reachable, and one that ends 0.6 short
          // (0.36) does not.
          if (IsA(WorldLibAIWorld(), AIWorld::GetScript()) &&
              (m_hit - m_to).LengthSquared() < PropertyOf(WorldLibAIWorld(), aiworld::kEntityRadiusSqr).Get()) {
            treachable = true;
          }
        }
        if (!treachable) SCRIPT_RETURN(kIdling);
      }
    }
    // 15: no target of the perception.
    m_target = EntityRef();
    SCRIPT_ASK(m_target, Mine(*this, kPerception), perception::kGetTarget);
    if (!m_target.Get()) SCRIPT_RETURN(kIdling);
    // 16: hanging back.
    thangback = DefValue(*this, enemydef::kHasHangback, false);
    if (thangback && !(Now() < Property(kHangBackTime).Get())) {
      // With a maximum of 200 and a value of 25 the threshold is 200 / 100 * 25 = 50, and health
      // of 49 starts a hang back. The test is skipped while one is under way, so regained health
      // does not cut it short.
      thangback = Health(*this, Character(*this)) < DefMaxHealth(*this) / 100.0f * DefValue(*this, enemydef::kHangBackHealthProcent, 0.0f);
    }
    if (thangback) {
      m_count = 0;
      SCRIPT_ASK(m_count, WorldLibCombatOrchestrator(), kGetNumberOfAttackers, etarget.Get());
      // Also applies during a hang back: when the target has fewer than two attackers left, the
      // enemy returns to the fight early unless its definition lets it hang back alone.
      if (m_count < 2 && !DefValue(*this, enemydef::kHangbackIfAlone, false)) thangback = false;
    }
    if (thangback) {
      // A new duration is drawn only when the last one is over. Without this test each evaluation
      // would push the end further away and the enemy would not come back.
      if (Property(kHangBackTime).Get() < Now()) {
        m_number = 0.0f;
        SCRIPT_ASK(m_number, Definition(*this), enemydef::kGetHangBackTime);
        Property(kHangBackTime) = Now() + m_number;
      }
      SCRIPT_RETURN(kHangBack);
    }
    // 17-19: chase or attack by distance.
    m_target = EntityRef();
    SCRIPT_ASK(m_target, Mine(*this, kPerception), perception::kGetTarget);
    ndist = DistanceOf(*this, m_target, Character(*this));
    m_number = Of(*this, WorldLibCombatOrchestrator(), kOrchestratorEngagementDist, 0.0f);
    // With an engagement distance of 5, a target beyond 10 is chased and one nearer than 5 is
    // attacked if the line to it does not cross the mesh border. From 5 to 10, or with a crossed
    // line, the rules below decide.
    if (ndist > 2.0f * m_number) SCRIPT_RETURN(kChasing);
    if (ndist < m_number) {
      m_flag = false;
      SCRIPT_ASK(m_flag, WorldLibAIWorld(), aiworld::kIsTraceLineBetweenCharactersCrossingAIMesh, Character(*this), m_target);
      if (!m_flag) SCRIPT_RETURN(kAttacking);
    }
    // 20-21: an attacking enemy that may not move off stays attacking.
    tmoveallowed = ByName(WorldLibCombatOrchestrator(), combatorchestrator::kPrevFrameCounter).Get() <
                   ByName(WorldLibCombatOrchestrator(), combatorchestrator::kMax2ndaryRunners).Get();
    // Moving off is allowed while the orchestrator has room for another runner. An enemy that is
    // already moving may go on even when there is no room.
    if (!tmoveallowed) {
      m_number = 0.0f;
      SCRIPT_ASK(m_number, Character(*this), kGetMoveSpeed);
      tmoveallowed = m_number > 0.0f;
    }
    // Keeps attackers from all setting off after a target that steps back a little. An enemy in
    // any other state is not held here and chases.
    if (Property(kState).Get() == kAttacking && !tmoveallowed) SCRIPT_RETURN(kAttacking);
    SCRIPT_RETURN(kChasing);
    SCRIPT_END;
  }
  // Member 39: the answer of a forced reachability query ends the wait.
  void OnIsPosReachableResult(bool tIsReachable) {
    // Stored before the task is woken, since the body reads it right after the wait. The handler
    // belongs to this block, so it takes answers only while a choice is being made.
    treachable = tIsReachable;
    HANDLER_WAKE_TASK();
  }

private:
  bool Reachable() const {
    // Reads the perception's latest stored answer and does not start a query. Without a perception
    // the target counts as unreachable.
    const EntityRef node = Mine(*this, kPerception);
    return node.Get() && ByName(node, perception::kIsWayfindTargetReachable).Get();
  }
  // A character's physics position; its breadcrumb (where it last stood on
  // the mesh), or that position when it keeps none.
  Vector PhysicsPosition(const EntityRef& root) const {
    const EntityRef physics = Of(*this, root, kRootPhysics, EntityRef());
    return physics.Get() ? PositionOf(*this, physics) : PositionOf(*this, root);
  }
  Vector Breadcrumb(const EntityRef& root) const {
    return Has(*this, root, "m_vBreadcrumbPosition") ? PropertyOf(root, kRootBreadcrumbPosition).Get() : PhysicsPosition(root);
  }
  // A fresh damage record that kills: every field 0 but the damage.
  void NewKillDamage() {
    // The handle writes into the record kept in the cell. That record is used again on each pass
    // of the breadcrumb loop, so every field is set and nothing is left from the pass before.
    const CharacterDamageStruct d = damstruct.Get();
    d.eInflictor() = EntityRef();
    d.iDamagePos() = 0;
    d.nDamage() = kBreadcrumbKillDamage;
    d.nStunDuration() = 0.0f;
    d.vPushBackSpeed() = Vector(0.0f, 0.0f, 0.0f);
    d.nPushBackTime() = 0.0f;
    d.vImpactWorldDir() = Vector(0.0f, 0.0f, 0.0f);
    d.vImpactWorldPos() = Vector(0.0f, 0.0f, 0.0f);
    d.iUniqueAttackId() = 0;
    d.tRageDamage() = false;
    d.tIgnoreWeapon() = false;
  }
  // Working values of one run of the body (no wait lies between a write and its read).
  bool m_flag = false;
  bool m_flag2 = false;
  int32_t m_mind = 0;
  int32_t m_count = 0;
  float m_number = 0.0f;
  EntityRef m_target;
  Vector m_to;
  Vector m_hit;
};

int StateActive::Body() {
  SCRIPT_BEGIN;
  // Leaves kInactive at once, so the enemy has a running child during the delay before the first
  // evaluation.
  SCRIPT_CALL(kSetState, static_cast<int32_t>(kIdling));
  SCRIPT_WAIT_FRAME();
  // The leader child gets the focus beside the state's child and keeps it across state changes;
  // OnExit takes it back.
  if (DefValue(*this, enemydef::kIsLeader, false)) SCRIPT_SEND(Property(kLeaderBehavior).Get(), behavior::kGotFocus);
  SCRIPT_WAIT(kFirstEvaluationDelay);
  SCRIPT_WAIT_FRAME();
  while (true) {
    // Called once per pass with a frame between passes, since each call takes the elapsed time off
    // the timer. A second call in the same frame would take it off twice.
    SCRIPT_CALL_FOR(m_due, kShouldUpdate);
    if (!m_due) {
      SCRIPT_WAIT_FRAME();
      continue;
    }
    if (Health(*this, Character(*this)) <= 0.0f) {
      enewtarget = EntityRef();
      SCRIPT_ASK(enewtarget, Mine(*this, kPerception), perception::kGetTarget);
      // Evaluations go on after death, and each one that still finds a target takes the enemy off
      // the list of attackers, so the others are not held back by a dead one.
      if (enewtarget.Get().Get()) SCRIPT_SEND(WorldLibCombatOrchestrator(), kRemoveIsAttacking, Character(*this));
    } else {
      // The definition is settled first, because the target choice and the evaluation after it
      // read their times and limits from it.
      SCRIPT_DO(SwitchDefinition());
      SCRIPT_DO(ChooseTarget());
    }
    // Can take many frames, for the walk to the breadcrumb or the wait for a reachability answer.
    // State and current behavior may have changed by then, so both are read afresh below.
    SCRIPT_CALL_LATENT_FOR(iwantedstate, Evaluate);
    // The wanted state whose child still runs changes nothing; any other
    // (or one whose child stopped) is switched to.
    m_running = false;
    if (iwantedstate.Get() == Property(kState).Get() && Property(kCurrentBehavior).Get().Get()) {
      SCRIPT_ASK(m_running, Property(kCurrentBehavior).Get(), behavior::kIsBehaviorRunning);
    }
    // For the same state with a stopped child, SetState makes the same check and restarts the
    // child. For kInactive with no child it returns without doing anything.
    if (!m_running) SCRIPT_CALL(kSetState, iwantedstate.Get());
    SCRIPT_WAIT_FRAME();
  }
  SCRIPT_END;
}

// Stands after StateActive because entering the state needs the complete type. The root stays
// below it, so its handlers go on serving messages that StateActive does not take itself.
void EnemyRoot::OnGotFocus() { HANDLER_ENTER_STATE_ABOVE(EnemyRoot, StateActive); }

}  // namespace
}  // namespace enemy

// The number behind each entry is its member number. The gaps (2 and 16 to 23) belong to members
// that this table does not replace. A new entry placed in between would shift the ones after it,
// so the private functions stay at the end with their numbers.
Script* RegisterEnemyScript(int moduleIndex) {
  using namespace enemy;
  using R = EnemyRoot;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<Enemy>(
      ScriptModuleHeader("Enemy", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                                    // 0
          Override(On<&R::OnInit>(behavior::kInit)),                                   // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),                           // 3
          Override(On<&R::OnNothing>(behavior::kLostFocus)),                           // 4
          Override(On<&R::OnReactToAttack>(behavior::kReactToAttack)),                 // 5
          Override(On<&R::OnWhenAttacked>(behavior::kWhenAttacked)),                   // 6
          Override(On<&R::OnFalse>(behavior::kIsBehaviorRunning)),                     // 7
          Override(On<&R::OnNothing>(behavior::kAttackAnimationStarted)),              // 8
          Override(On<&R::OnForceUpdate>(behavior::kForceUpdate)),                     // 9
          Override(On<&R::OnForceStepBack>(behavior::kForceStepBack)),                 // 10
          Override(On<&R::OnSetFollowPivot>(kSetFollowPivotMessage)),                  // 11
          Override(On<&R::OnUse>(behavior::kUse)),                                     // 12
          Override(On<&R::OnStopForcedState>(behavior::kStopForcedState)),             // 13
          Override(On<&R::OnIsAttackSuccessful>(behavior::kIsAttackSuccessful)),       // 14
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),                 // 15
          Function(kClearReactHistory, kPrivate),                                      // 24
          On<&R::OnHitBy>(behaviorhandler::kHitBy),                                    // 25
          On<&R::OnSetForcedState>(kSetForcedState),                                   // 26
          On<&R::OnSetForcedStateTime>(kSetForcedStateTime),                           // 27
          On<&R::OnHasForcedState>(kHasForcedState),                                   // 28
          On<&R::OnGetForcedState>(kGetForcedState),                                   // 29
          On<&R::OnForcedStateIs>(kForcedStateIs),                                     // 30
          On<&R::OnGotUp>(kGotUp),                                                     // 31
          On<&R::OnLeavingCombatZone>(behaviorhandler::kLeavingCombatZone),            // 32
          On<&R::OnEnteringCombatZone>(behaviorhandler::kEnteringCombatZone),          // 33
          On<&R::OnDontMoveWhileAnimationRuns>(behaviorhandler::kDontMoveWhileAnimationRuns),  // 34
          StateBlock<StateActive>("StateActive", kPrivate),                            // 35
          On<&StateActive::OnLostFocus>(behavior::kLostFocus),                         // 36
          On<&StateActive::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),         // 37
          StateBlock<Evaluate>("Evaluate", kPrivate),                                  // 38
          On<&Evaluate::OnIsPosReachableResult>(kIsPosReachableResult),                // 39
          Function(kShouldUpdate, kPrivate),                                           // 40
          Function(kSetState, kSetStateLocals, kPrivate),                              // 41
      });
}
