// CombatOrchestrator (module 126); see combatorchestrator_qrx.h.
#include "game/animationcontrol/animationstatevg_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/globalaiparameters_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/scriptroutines.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace combatorchestrator {

using CO = CombatOrchestrator;
const CO::Property<bool> kDebug{"m_tDebug:truth", nullptr, "control=truth|name=Show Debug|caption=Debug Parameters", 3};
const CO::Property<bool> kDummy{"_Dummy:truth", nullptr,
    "control=button|category=Runtime Debug|name=Display Orchestrator|msg=coammand_print_orchestrator|caption=Debug Parameters", 3};
// With the default 0 no target is within engagement distance, because OnIsInEngagementZone
// compares with a strict less-than; a usable value arrives through OnSetParameters.
const CO::Property<float> kEngagementDist{"m_nEngagementDist:number", "0.000000",
    "control=slider|min=1.0|max=100.0|caption=Engagement Dist|category=Combat Zones", 3};
const CO::Property<int32_t> kPrevFrameCounter{"_iPrevFrameCounter:integer", "0", nullptr, 0};
const CO::Property<int32_t> kFrameCounter{"_iFrameCounter:integer", "0", nullptr, 0};
const CO::Property<int32_t> kMax2ndaryRunners{"m_iMax2ndaryRunners:integer", "6",
    "control=slider|min=1|max=20|caption=max 2ndary runners|category=General Parameters", 3};
// Seconds a normal attack stays in a target's current list, counted from its animation start.
// Combos ignore it.
const CO::Property<float> kAttackCoolDown{"_nAttackCoolDown:number", "0.000000",
    "control=string|caption=Attack Cool Down|category=General Parameters", 3};
// Cap on current attacks per ally target. Zero doubles as the paused state: OnPauseAttack writes
// it, OnIsPausing tests for it and Grant gives nothing while it holds.
const CO::Property<int32_t> kMaxNumberOfAttacks{"_iMaxNumberOfAttacks:integer", "0",
    "control=string|caption=Max Num of Attacks|category=General Parameters", 3};
// Despite its name this is an interval in seconds, added to start and grant times in Grant. A
// larger value means fewer attacks.
const CO::Property<float> kAttackFrequency{"_nAttackFrequency:number", "0.000000",
    "control=string|caption=Attack Frequency|category=General Parameters", 3};
// Used in two ways: how long a target must be quiet before ForceIdle steps in, and how long a
// started attack counts as activity in IsDoingAnyActivity.
const CO::Property<float> kIdleTime{"_nIdleTime:number", "0.000000", "control=slider|min=0.1|max=10.0|category=General Parameters", 3};
// Seconds a grant may be used. With 0.5, a grant given at 10.0 is spent from 10.5 on in
// OnHasRequestedAttack, and Grant may then hand it out afresh.
const CO::Property<float> kGrantValidityTime{"_nGrantValidityTime:number", "0.500000", nullptr, 0};
// The outer index is the faction, the inner one the slot. A DbIndex stores such a pair, so a
// single slot is emptied on unregistering but not erased; erasing would shift the slots that other
// records point at.
const CO::Property<ScriptList<ScriptList<AiInfo>>> kFactionTables{"_lFactionTables:list(list(AiInfo))", nullptr, nullptr, 0};
// Written into a slot to free or reset it. OnInitializeLocal gives it the invalid index as its
// target, so a fresh record holds no lock.
const CO::Property<AiInfo> kEmptyAiInfo{"_EmptyAiInfo:AiInfo", nullptr, nullptr, 0};
// Set to (-1, -1) in OnInitializeLocal. Assigning it to isAttacking means no lock, which HoldsLock
// reads from the negative faction.
const CO::Property<DbIndex> kInvalidIndex{"_InvalidIndex:DbIndex", nullptr, nullptr, 0};
const CO::Property<int32_t> kReserved14{"_Reserved14:integer", nullptr, nullptr, 0};
// One counter of registered leaders per faction, not a flag, so several leaders can come and go
// without switching definitions each time.
const CO::Property<ScriptList<int32_t>> kLeaderPresentList{"_LeaderPresent:list(integer)", nullptr, nullptr, 0};
// Keeps the attack cap while a pause has set the live one to zero.
const CO::Property<int32_t> kStoredMaxNumberOfAttacks{"_iStoredMaxNumberOfAttacks:integer", "0", nullptr, 0};
const CO::Property<float> kReserved17{"_nReserved17:number", nullptr, nullptr, 0};
const CO::Property<ScriptText> kReserved18{"_sReserved18:string", nullptr, nullptr, 0};
const CO::Property<bool> kReserved19{"_tReserved19:truth", nullptr, nullptr, 0};

namespace {

// What the orchestrator reads of characters, brains, perceptions and definitions.
const ScriptNamedProperty<int32_t> kRootIndex{"m_iCombatOrchestratorIndex:integer"};
const ScriptNamedProperty<bool> kRootPlaceHolder{"m_tIsPlaceHolder:truth"};
const ScriptNamedProperty<EntityRef> kRootAIBrain{"m_eAIBrain:entity"};
const ScriptNamedProperty<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
const ScriptNamedProperty<int32_t> kRootStateOfMind{"m_iStateOfMind:integer"};
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity"};
const ScriptNamedProperty<EntityRef> kRootLogic{"m_eLogic:entity"};
const ScriptNamedProperty<int32_t> kBrainFaction{"agentFaction:integer"};
const ScriptNamedProperty<EntityRef> kLogicCurAnimState{"m_eCurAnimState:entity"};
const ScriptNamedProperty<float> kDefMinDistanceToTarget{"m_nMinDistanceToTarget:number"};
const ScriptNamedProperty<ScriptText> kTextBoxText{"text:string"};

constexpr Msg<void(int32_t, EntityRef)> kRegisterGameEventListener{
    "command_register_gameevent_listener(iGameEvent:integer,eListener:entity)"};

const int32_t kFactionCount = 3;
// The one event OnGameEvent acts on; it empties the faction tables.
const int32_t kGameEventSceneDeactivated = 3;
const int32_t kStateOfMindAggressive = 1;
const int32_t kAnimationTypeDamage = 11;
// An animation state with this special handling does not count as the start of an attack in
// OnAttackAnimationStated.
const int32_t kSpecialCaseResendPunchWhenInRange = 4;
// Seconds during which an ordinary lock request cannot replace a lock.
const float kTargetLockTime = 1.0f;
// Seconds during which a forced lock request cannot replace a forced lock. It has a timer of its
// own, so a forced request can override an ordinary lock before that lock's full second is over.
const float kForceTargetLockTime = 0.5f;
// Upper bound in seconds for a combo against an ally, for the case that no kComboChainEnded
// message removes it earlier.
const float kComboLifeTime = 30.0f;
const float kAttackPositionHeightTolerance = 0.8f;
const float kKnownEnemyHeightLimit = 1.5f;
// Marker value in the perception for no known enemy. It is compared for equality, so it has to
// match exactly what is stored there.
const float kNoKnownEnemyHeightDiff = -1.0f;
// Fallback melee range for when the AI library or its global parameters are not there.
const float kDefaultMeleeMaxDistance = 4.5f;
// Start time of an attack that is registered but not yet animating. The expiry tests ask for a
// start above zero, so the marker does not make an entry look long overdue.
const float kNotStarted = -1.0f;
// Negative, so as a cool-down stamp it lies before any game time counted from zero.
const float kMayRequestAtOnce = -1.0f;
// A target whose attackers outnumber another's by more than this gives way to it.
const int32_t kSwitchMargin = 2;
const int32_t kAttackPositionBits = perception::kPlacementFront | perception::kWithinMeleeRange;

// Stamps and deadlines in the records are in this clock's seconds, so they can be compared with
// each other and with a sum such as start plus life.
float Now() { return WorldLibGameTime(); }

// Compares the entities behind the references. Two null references count as the same, so callers
// rule out null first where that matters.
bool Same(const EntityRef& a, const EntityRef& b) { return a.Get() == b.Get(); }

// The table work every member shares; C is the code's context (a block or
// the functions), through which properties are read.
template <typename C>
struct Tables {
  // Held by reference: a Tables must not outlive the block or function object it was made from.
  const C& c;

  template <typename T>
  T Of(const EntityRef& e, const ScriptNamedProperty<T>& p) const {
    // A null entity yields T(), so lookups can be chained without tests: no placeholder, zero
    // health, null reference. Take care with kRootIndex, where the default 0 is a real slot;
    // RecordOf and FillOutDbInfo therefore test for null themselves.
    return e.Get() ? c.PropertyOf(e, p).Get() : T();
  }
  // OnRegisterSelf and OnUnregisterSelf write through this result, so it has to stay a view of the
  // stored tables and not become a copy.
  ScriptList<ScriptList<AiInfo>> All() const { return c.Property(kFactionTables).Get(); }
  // Also rejects the -1 that FactionOf gives for a character without a brain.
  bool InTable(int32_t f) const { return f >= 0 && f < All().Size(); }
  // The faction of a character's AI brain; -1 without a brain.
  int32_t FactionOf(const EntityRef& e) const {
    const EntityRef brain = Of(e, kRootAIBrain);
    return brain.Get() ? Of(brain, kBrainFaction) : -1;
  }
  bool PlaceHolder(const EntityRef& e) const { return Of(e, kRootPlaceHolder); }
  // The record at (f, i), a null view when there is none.
  AiInfo At(int32_t f, int32_t i) const {
    // The faction is tested before it is used as an index. With three tables, (3, 0) and (-1, -1)
    // both end here with a null view.
    if (!InTable(f) || i < 0 || i >= All()[f].Get().Size()) return AiInfo();
    return All()[f].Get()[i].Get();
  }
  AiInfo At(const DbIndex& index) const { return At(index.iFaction(), index.iIndex()); }
  // The character's own record: its index must name a slot that holds it
  // (an index left from an emptied table names nothing).
  AiInfo RecordOf(const EntityRef& e) const {
    if (!e.Get()) return AiInfo();
    // Example: a character still carries index 2 after the tables were emptied, and another one
    // now sits in slot 2. The entity comparison below keeps the first from reading or changing the
    // other's record.
    const AiInfo info = At(FactionOf(e), Of(e, kRootIndex));
    return !info.IsNull() && Same(info.eCharacterRoot(), e) ? info : AiInfo();
  }
  bool Registered(const EntityRef& e) const { return !RecordOf(e).IsNull(); }
  // Testing the faction half is enough, because both halves of an index are written together.
  bool HoldsLock(const AiInfo& info) const { return !info.IsNull() && info.isAttacking().Get().iFaction() >= 0; }
  // The record of the character an attacker has locked, a null view without a lock.
  AiInfo TargetRecordOf(const EntityRef& attacker) const {
    const AiInfo info = RecordOf(attacker);
    // Requests and running attacks are stored in the target's record, not in the attacker's. An
    // attacker therefore finds its own entries through its lock, and loses access to them once the
    // lock is cleared.
    return HoldsLock(info) ? At(info.isAttacking().Get()) : AiInfo();
  }
  EntityRef HandlerOf(const EntityRef& e) const { return Of(e, kRootBehaviorHandler); }
  EntityRef PerceptionOf(const EntityRef& e) const {
    // The perception hangs on the behavior handler, so a character without a handler has none and
    // gets a null reference.
    const EntityRef handler = HandlerOf(e);
    return handler.Get() ? c.PropertyOf(handler, behaviorhandler::kPerception).Get() : EntityRef();
  }
  EntityRef AIDefOf(const EntityRef& e) const {
    const EntityRef handler = HandlerOf(e);
    return handler.Get() ? c.PropertyOf(handler, behaviorhandler::kAIDef).Get() : EntityRef();
  }
  // The perception's flag that its owner stands in attack position (its property 6).
  bool InAttackPosition(const EntityRef& perceptionNode) const {
    // Reads the flag that MarkAttackPositions stored and runs no query, so the answer is as old as
    // the last pass over that enemy's target.
    return perceptionNode.Get() && c.PropertyOf(perceptionNode, perception::kIsPrimaryAttacker).Get();
  }
  ScriptList<EnemyStruct> KnownEnemies(const EntityRef& perceptionNode) const {
    // A null perception gives an empty list, so loops over it simply do not run.
    return perceptionNode.Get() ? c.PropertyOf(perceptionNode, perception::kKnownEnemyStructList).Get() : ScriptList<EnemyStruct>();
  }
  // A null entity is placed at the origin, so a distance to it is a number without meaning.
  // GetDistanceTo tests for null before it measures.
  Vector PositionOf(const EntityRef& e) const { return e.Get() ? c.PropertyOf(e, kWorldPosProperty).Get() : Vector(0, 0, 0); }
  // Enough for deciding which of two is nearer, and it spares the root: an offset of (3, 0, 4)
  // gives 25 here and 5 from Distance.
  float SquaredDistance(const EntityRef& a, const EntityRef& b) const {
    const Vector d = PositionOf(a) - PositionOf(b);
    return d.x * d.x + d.y * d.y + d.z * d.z;
  }
  float Distance(const EntityRef& a, const EntityRef& b) const { return std::sqrt(SquaredDistance(a, b)); }
  float MeleeMaxDistance() const {
    // Both the library and its parameter node may be absent; either case falls back to the default
    // range.
    Entity* library = AILib::GetLibraryEntity();
    const EntityRef parameters = library ? c.PropertyOf(EntityRef(library), ailib::kGlobalAiParameters).Get() : EntityRef();
    return parameters.Get() ? c.PropertyOf(parameters, globalaiparameters::kMeleeMaxDistance).Get() : kDefaultMeleeMaxDistance;
  }
  int32_t FindAttack(const ScriptList<AttackInfo>& attacks, const EntityRef& attacker) const {
    // Returns the first entry of this attacker. The position holds only until the list changes, so
    // look it up again after an insertion, an erase or a sort.
    for (int32_t i = 0; i < attacks.Size(); ++i) {
      if (Same(attacks[i]->eAttacker(), attacker)) return i;
    }
    return -1;
  }
};
template <typename C>
Tables<C> TablesOf(const C& c) {
  return Tables<C>{c};
}

void SetIndex(const DbIndex& index, int32_t f, int32_t i) {
  // The index is passed by value but acts as a view: FillOutDbInfo relies on these writes reaching
  // its caller's DbIndex.
  index.iFaction() = f;
  index.iIndex() = i;
}

// --- The private functions.
struct Functions : CO::Functions<Functions> {
  void LockTarget(ScriptReply<bool> out, EntityRef eCharacterRoot, EntityRef eTargetCharacterRoot, bool tForceLock);  // 13
  void FillOutDbInfo(EntityRef eCharacterRoot, DbIndex info);                                                   // 28
  void ShouldSwitchTarget(ScriptReply<bool> out, DbIndex origTarget, DbIndex newTarget);                       // 29
  void ShouldSwitchTargetEntity(ScriptReply<bool> out, EntityRef eOrigTarget, EntityRef eNewTarget);           // 30
  void GetDistanceTo(ScriptReply<float> out, EntityRef eCharacterRoot, DbIndex i);                            // 31
  void IntMax(ScriptReply<int32_t> out, int32_t i1, int32_t i2) { out = i1 > i2 ? i1 : i2; }                 // 47
  void Sort(ScriptList<AttackInfo> waitingToAttack);                                                          // 48
  void AddCurrentAttack(ScriptReply<int32_t> out, EntityRef eCharacterRoot);                                  // 49
  void GetWaitingToAttackIndex(ScriptReply<int32_t> out, EntityRef eCharacterRoot);                           // 50
  void GetCurrentAttackIndex(ScriptReply<int32_t> out, EntityRef eCharacterRoot);                             // 51
  void TransferCombo(ScriptReply<bool> out, EntityRef eCharacterRoot, EntityRef eToCharacter);                // 52
  void IsValidCharacterRoot(ScriptReply<bool> out, EntityRef eCharacterRoot);                                 // 53
  void IsValidIndex(ScriptReply<bool> out, DbIndex index);                                                    // 54
  void IsDoingAnyActivity(ScriptReply<bool> out, EntityRef eCharacterRoot);                                   // 55
  void LogOrchestrator();                                                                                     // 58

  EntityRef Me() const { return EntityRef(Self()); }
};
using F = Functions;
// Each reference ties a member to its script signature. HANDLER_CALL goes through these constants,
// and the module table at the end registers the same ones, so a new private function needs both.
constexpr ScriptFunctionRef<&F::LockTarget> kLockTargetFn{
    "LockTarget(eCharacterRoot:entity,eTargetCharacterRoot:entity,tForceLock:truth):truth"};
constexpr ScriptFunctionRef<&F::FillOutDbInfo> kFillOutDbInfoFn{"FillOutDbInfo(eCharacterRoot:entity,info:DbIndex)"};
constexpr ScriptFunctionRef<&F::ShouldSwitchTarget> kShouldSwitchTargetFn{
    "ShouldSwitchTarget(origTarget:DbIndex,newTarget:DbIndex):truth"};
constexpr ScriptFunctionRef<&F::ShouldSwitchTargetEntity> kShouldSwitchTargetEntityFn{
    "ShouldSwitchTarget_entity(eOrigTarget:entity,eNewTarget:entity):truth"};
constexpr ScriptFunctionRef<&F::GetDistanceTo> kGetDistanceToFn{"GetDistanceTo(eCharacterRoot:entity,i:DbIndex):number"};
constexpr ScriptFunctionRef<&F::IntMax> kIntMaxFn{"intmax(i1:integer,i2:integer):integer"};
constexpr ScriptFunctionRef<&F::Sort> kSortFn{"Sort(waitingToAttack:list(AttackInfo))"};
constexpr ScriptFunctionRef<&F::AddCurrentAttack> kAddCurrentAttackFn{"AddCurrentAttack(eCharacterRoot:entity):integer"};
constexpr ScriptFunctionRef<&F::GetWaitingToAttackIndex> kGetWaitingToAttackIndexFn{
    "GetWaitingToAttackIndex(eCharacterRoot:entity):integer"};
constexpr ScriptFunctionRef<&F::GetCurrentAttackIndex> kGetCurrentAttackIndexFn{"GetCurrentAttackIndex(eCharacterRoot:entity):integer"};
constexpr ScriptFunctionRef<&F::TransferCombo> kTransferComboFn{"TransferCombo(eCharacterRoot:entity,eToCharacter:entity):truth"};
constexpr ScriptFunctionRef<&F::IsValidCharacterRoot> kIsValidCharacterRootFn{"IsValid_CharacterRoot(eCharacterRoot:entity):truth"};
constexpr ScriptFunctionRef<&F::IsValidIndex> kIsValidIndexFn{"IsValid_index(index:DbIndex):truth"};
constexpr ScriptFunctionRef<&F::IsDoingAnyActivity> kIsDoingAnyActivityFn{"IsDoingAnyActivity(eCharacterRoot:entity):truth"};
constexpr ScriptFunctionRef<&F::LogOrchestrator> kLogOrchestratorFn{"LogOrchestrator()"};

// --- Target choice and locking.

void F::LockTarget(ScriptReply<bool> out, EntityRef eCharacterRoot, EntityRef eTargetCharacterRoot, bool tForceLock) {
  // A lock has three parts that must agree: the attacker's isAttacking names the target's slot,
  // the target's isAttackedBy holds the attacker's slot, and the attacker's perception names the
  // target. OnRemoveIsAttacking takes all three back.
  const auto t = TablesOf(*this);
  const EntityRef& a = eCharacterRoot;
  const EntityRef& target = eTargetCharacterRoot;
  out = false;
  // Both sides need a record, because the lock is written into both. A target without one is
  // refused even when the caller forces the lock.
  if (!target.Get() || !t.Registered(a) || !t.Registered(target) || t.PlaceHolder(a) || t.PlaceHolder(target)) return;
  const EntityRef perceptionNode = t.PerceptionOf(a);
  // The perception already names this target, so the reply is true and nothing is touched. In
  // particular the lock timers are not extended.
  if (perceptionNode.Get() && Same(PropertyOf(perceptionNode, perception::kTarget).Get(), target)) {
    out = true;
    return;
  }
  bool unusable = false;
  bool valid = false;
  HANDLER_CALL_FOR(unusable, ailib::kShouldAcquireNewTarget, target);
  HANDLER_CALL_FOR(valid, kIsValidCharacterRootFn, target);
  if (unusable && !valid) return;
  // Members of one faction cannot lock each other.
  if (t.FactionOf(a) == t.FactionOf(target)) return;
  if (t.HoldsLock(t.RecordOf(a))) {
    const AiInfo info = t.RecordOf(a);
    // Example: an ordinary lock at 10.0 sets nTargetLockTimer to 11.0. An ordinary request for
    // another target at 10.6 is refused, while a forced one looks at nForceTargetLockTimer, and
    // passes if no forced lock was made in the last half second.
    const float limit = tForceLock ? info.nForceTargetLockTimer() : info.nTargetLockTimer();
    if (Now() < limit) return;
    // The tables already hold this target although the perception named another. The reply is true
    // and the record stays as it is.
    if (Same(t.At(info.isAttacking().Get()).eCharacterRoot(), target)) {
      out = true;
      return;
    }
    bool transferred = false;
    // The combo must move before the lock goes. TransferCombo finds the running attack through the
    // old lock, and kRemoveIsAttacking erases whatever attack is still listed there.
    HANDLER_CALL_FOR(transferred, kTransferComboFn, a, target);
    HANDLER_SEND(Me(), kRemoveIsAttacking, a);
  }
  // The messages above can change the tables, so both records are looked up again before anything
  // is written.
  const AiInfo info = t.RecordOf(a);
  const AiInfo targetInfo = t.RecordOf(target);
  if (info.IsNull() || targetInfo.IsNull()) return;
  SetIndex(info.isAttacking().Get(), t.FactionOf(target), t.Of(target, kRootIndex));
  // Written after kRemoveIsAttacking, because that handler sets the perception's target to null.
  if (perceptionNode.Get()) PropertyOf(perceptionNode, perception::kTarget) = target;
  // A forced lock starts both timers: made at 10.0, it holds against forced requests until 10.5
  // and against ordinary ones until 11.0.
  if (tForceLock) info.nForceTargetLockTimer() = Now() + kForceTargetLockTime;
  info.nTargetLockTimer() = Now() + kTargetLockTime;
  ScriptFunctionLocal<DbIndex> own;
  SetIndex(own.Get(), t.FactionOf(a), t.Of(a, kRootIndex));
  // An old lock has been removed by now, so an attacker does not end up in two lists or twice in
  // one.
  targetInfo.isAttackedBy().Get().PushBack(own.Get());
  out = true;
}

void F::FillOutDbInfo(EntityRef eCharacterRoot, DbIndex info) {
  const auto t = TablesOf(*this);
  // A null character gives (-1, -1), which At turns into a null view and ShouldSwitchTarget reads
  // as having no target yet.
  SetIndex(info, t.FactionOf(eCharacterRoot), eCharacterRoot.Get() ? t.Of(eCharacterRoot, kRootIndex) : -1);
}

// A switch pays only when the new target has at least three attackers fewer;
// a new target that names no character is never worth it.
void F::ShouldSwitchTarget(ScriptReply<bool> out, DbIndex origTarget, DbIndex newTarget) {
  const auto t = TablesOf(*this);
  // Without an original target the answer is yes before the new one is even looked at, so a caller
  // has to make sure that the new one is usable.
  if (origTarget.iIndex() < 0) {
    out = true;
    return;
  }
  const AiInfo to = t.At(newTarget);
  if (to.IsNull() || !to.eCharacterRoot().Get().Get()) {
    out = false;
    return;
  }
  // With 5 attackers on the old target, a new one with 2 wins (2 < 3) but one with 3 does not. The
  // margin keeps attackers from swapping back and forth: after one has moved, the counts are 4 and
  // 3, and neither side pays a switch.
  out = to.isAttackedBy().Get().Size() < t.At(origTarget).isAttackedBy().Get().Size() - kSwitchMargin;
}

void F::ShouldSwitchTargetEntity(ScriptReply<bool> out, EntityRef eOrigTarget, EntityRef eNewTarget) {
  ScriptFunctionLocal<DbIndex> from;
  ScriptFunctionLocal<DbIndex> to;
  // The two locals are filled in by the called function. A null original becomes index -1 and so
  // makes the answer true.
  HANDLER_CALL(kFillOutDbInfoFn, eOrigTarget, from.Get());
  HANDLER_CALL(kFillOutDbInfoFn, eNewTarget, to.Get());
  bool answer = false;
  HANDLER_CALL_FOR(answer, kShouldSwitchTargetFn, from.Get(), to.Get());
  out = answer;
}

void F::GetDistanceTo(ScriptReply<float> out, EntityRef eCharacterRoot, DbIndex i) {
  const auto t = TablesOf(*this);
  const EntityRef other = t.At(i).eCharacterRoot();
  // -1 stands for no distance, so callers must not treat the reply as a short one.
  out = other.Get() && eCharacterRoot.Get() ? t.Distance(eCharacterRoot, other) : -1.0f;
}

// --- Attack bookkeeping.

// A stable bubble sort by grant time: neighbours swap only when the later
// one was granted strictly earlier.
void F::Sort(ScriptList<AttackInfo> waitingToAttack) {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int32_t i = 0; i + 1 < waitingToAttack.Size(); ++i) {
      // Equal times must not swap: with a strict test here two equal neighbours would change
      // places in each round and the loop would not end. Ungranted requests carry 0 and come
      // first; times 0, 12.5, 12.0 end as 0, 12.0, 12.5.
      if (waitingToAttack[i + 1]->nGrantedRequestStartTime() >= waitingToAttack[i]->nGrantedRequestStartTime()) continue;
      // Keeps the earlier entry while its place is overwritten by its neighbour.
      ScriptFunctionLocal<AttackInfo> held;
      held = waitingToAttack[i].Get();
      waitingToAttack[i] = waitingToAttack[i + 1].Get();
      waitingToAttack[i + 1] = held.Get();
      swapped = true;
    }
  }
}

void F::GetWaitingToAttackIndex(ScriptReply<int32_t> out, EntityRef eCharacterRoot) {
  const auto t = TablesOf(*this);
  // -1 covers two cases, no lock and no request. Callers that need the target record have to get
  // past the -1 test first.
  const AiInfo target = t.TargetRecordOf(eCharacterRoot);
  out = target.IsNull() ? -1 : t.FindAttack(target.waitingToAttack(), eCharacterRoot);
}

void F::GetCurrentAttackIndex(ScriptReply<int32_t> out, EntityRef eCharacterRoot) {
  const auto t = TablesOf(*this);
  const AiInfo target = t.TargetRecordOf(eCharacterRoot);
  // Searches the attacks running against the attacker's target, not those running against the
  // attacker itself.
  out = target.IsNull() ? -1 : t.FindAttack(target.currentAttacks(), eCharacterRoot);
}

void F::AddCurrentAttack(ScriptReply<int32_t> out, EntityRef eCharacterRoot) {
  const auto t = TablesOf(*this);
  out = -1;
  int32_t current = -1;
  HANDLER_CALL_FOR(current, kGetCurrentAttackIndexFn, eCharacterRoot);
  // The reply stays -1 both without a target and when an attack is already current. A caller that
  // wants the existing position must ask GetCurrentAttackIndex first, as OnRegisterCombo does.
  if (current != -1 || t.TargetRecordOf(eCharacterRoot).IsNull()) return;
  EntityRef behavior;
  HANDLER_ASK(behavior, t.HandlerOf(eCharacterRoot), behaviorhandler::kGetBehavior);
  // The handler was asked for its behavior in between, so the target's record is looked up again
  // before it is written.
  const AiInfo target = t.TargetRecordOf(eCharacterRoot);
  if (target.IsNull()) return;
  ScriptFunctionLocal<AttackInfo> attack;
  attack->eAttacker() = eCharacterRoot;
  attack->eBehavior() = behavior;
  // The attack begins without having waited for a grant, so its start and its grant get the same
  // time.
  attack->nAnimationStartTime() = Now();
  attack->nGrantedRequestStartTime() = Now();
  attack->tIsNormalAttack() = true;
  target.currentAttacks().Get().PushBack(attack.Get());
  out = target.currentAttacks().Get().Size() - 1;
}

// Called when the attacker locks a new target: a running combo goes along.
void F::TransferCombo(ScriptReply<bool> out, EntityRef eCharacterRoot, EntityRef eToCharacter) {
  const auto t = TablesOf(*this);
  out = false;
  bool valid = false;
  bool toValid = false;
  HANDLER_CALL_FOR(valid, kIsValidCharacterRootFn, eCharacterRoot);
  HANDLER_CALL_FOR(toValid, kIsValidCharacterRootFn, eToCharacter);
  if (!valid || !toValid) return;
  // The pending request is withdrawn while the old lock still stands, since it is found through
  // that lock. This also starts the attacker's cool-down.
  HANDLER_SEND(Me(), kRemoveAttackRequest, eCharacterRoot);
  int32_t c = -1;
  HANDLER_CALL_FOR(c, kGetCurrentAttackIndexFn, eCharacterRoot);
  const AiInfo from = t.TargetRecordOf(eCharacterRoot);
  const AiInfo to = t.RecordOf(eToCharacter);
  if (c == -1 || from.IsNull() || to.IsNull()) return;
  const ScriptList<AttackInfo> attacks = from.currentAttacks();
  // Only combos move. A normal attack stays with the old target, where the caller's
  // kRemoveIsAttacking erases it.
  if (attacks[c]->tIsNormalAttack()) return;
  // Added to the new target before it is erased from the old one, because the erase would make
  // position c name another entry.
  to.currentAttacks().Get().PushBack(attacks[c].Get());
  attacks.Erase(c);
  out = true;
}

void F::IsValidCharacterRoot(ScriptReply<bool> out, EntityRef eCharacterRoot) {
  const auto t = TablesOf(*this);
  // Registration is part of the test, so a character whose stored index went stale when the tables
  // were emptied is not valid either.
  out = eCharacterRoot.Get() && !t.PlaceHolder(eCharacterRoot) && t.FactionOf(eCharacterRoot) >= 0 && t.Registered(eCharacterRoot);
}

void F::IsValidIndex(ScriptReply<bool> out, DbIndex index) {
  const auto t = TablesOf(*this);
  const EntityRef e = t.At(index).eCharacterRoot();
  out = index.iFaction() >= 0 && index.iIndex() >= 0 && e.Get() && !t.PlaceHolder(e);
}

void F::IsDoingAnyActivity(ScriptReply<bool> out, EntityRef eCharacterRoot) {
  const auto t = TablesOf(*this);
  bool attacking = false;
  bool down = false;
  HANDLER_ASK(attacking, eCharacterRoot, characterroot::kIsAttacking);
  HANDLER_ASK(down, eCharacterRoot, characterroot::kIsStunnedOrProne);
  out = attacking || down;
  if (attacking || down) return;
  // These are the attacks others run against this character, so being attacked counts as activity
  // just as attacking does.
  const ScriptList<AttackInfo> attacks = t.RecordOf(eCharacterRoot).currentAttacks();
  for (int32_t i = 0; i < attacks.Size(); ++i) {
    // With an idle time of 3, an attack that started at 20 keeps its target active until 23.
    if (Now() < attacks[i]->nAnimationStartTime() + Property(kIdleTime)) {
      out = true;
      return;
    }
  }
}

// Composes the report of every table; nothing shows it.
void F::LogOrchestrator() {
  const auto t = TablesOf(*this);
  std::string report;
  for (int32_t f = 0; f < t.All().Size(); ++f) {
    report += "Faction " + std::to_string(f) + "\n";
    for (int32_t i = 0; i < t.All()[f].Get().Size(); ++i) {
      const AiInfo info = t.At(f, i);
      report += "  " + std::to_string(i) + ": attacked by " + std::to_string(info.isAttackedBy().Get().Size()) + ", current " +
                std::to_string(info.currentAttacks().Get().Size()) + ", waiting " + std::to_string(info.waitingToAttack().Get().Size()) +
                "\n";
    }
  }
  (void)report;
}

std::string Line(const char* format, const char* text, int a, int b, int c) {
  char buffer[256];
  // The format must take one string and then three integers, in that order. A longer line is cut
  // to 255 characters and still terminated.
  std::snprintf(buffer, sizeof(buffer), format, text, a, b, c);
  return buffer;
}

// --- The scheduling pass, once a frame.
struct StateActive : CO::Block<StateActive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // One pass per frame. The wait after it hands control back; without it the loop would not
      // let the frame end.
      SCRIPT_DO(Pass());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }

  void Pass() {
    Property(kPrevFrameCounter) = Property(kFrameCounter).Get();
    Property(kFrameCounter) = 0;
    // The slot count is read anew for each step, since messages sent for one ally can change the
    // tables.
    for (int32_t s = 0; s < AllySlots(); ++s) HANDLER_DO(Ally(s));
    // Attacks on enemies only run out here. Grants are given for ally targets alone, because Ally
    // is the sole caller of Grant.
    ExpireEnemyAttacks();
  }
  int32_t AllySlots() const {
    const auto t = TablesOf(*this);
    // Counts free slots too; Ally skips them by its validity test.
    return t.InTable(kAllyFaction) ? t.All()[kAllyFaction].Get().Size() : 0;
  }
  void Ally(int32_t s) {
    const auto t = TablesOf(*this);
    const EntityRef target = t.At(kAllyFaction, s).eCharacterRoot();
    bool valid = false;
    HANDLER_CALL_FOR(valid, kIsValidCharacterRootFn, target);
    if (!valid) return;
    // Runs first, so that places freed by expired attacks can be given away by Grant in the same
    // frame.
    ExpireAllyAttacks(target);
    // Has to come before ForceIdle and Grant, which both read the attack position flag it writes.
    HANDLER_DO(MarkAttackPositions(target));
    HANDLER_DO(ForceIdle(target));
    // A target without health loses its requests and running attacks and gets no new grants. The
    // locks on it stay; OnReleaseAttackers is what undoes those.
    if (t.Of(target, kRootHealth) <= 0.0f) {
      t.RecordOf(target).waitingToAttack().Get().Clear();
      t.RecordOf(target).currentAttacks().Get().Clear();
      return;
    }
    // Comes before the immunity branch, which would empty the current attacks that Taunt looks at
    // first.
    HANDLER_DO(Taunt(target));
    bool immune = false;
    HANDLER_ASK(immune, target, characterroot::kAnimationIsImmuneToAttacks, EntityRef());
    // Running attacks are called off and nothing is granted, but waiting requests are kept, so
    // they can be served once the immunity ends.
    if (immune) {
      HANDLER_DO(BreakOffCurrentAttacks(target));
      return;
    }
    HANDLER_DO(Grant(target));
  }
  void ExpireAllyAttacks(const EntityRef& target) {
    const auto t = TablesOf(*this);
    const ScriptList<AttackInfo> current = t.RecordOf(target).currentAttacks();
    // Runs from the end, because an erase moves the later entries down and a forward loop would
    // skip one.
    for (int32_t i = current.Size() - 1; i >= 0; --i) {
      const float start = current[i]->nAnimationStartTime();
      const float life = current[i]->tIsNormalAttack() ? Property(kAttackCoolDown).Get() : kComboLifeTime;
      // With a cool-down of 2, a normal attack started at 50 goes once 52 has passed, and a combo
      // once 80 has passed. The test for a start above zero spares entries that have not begun.
      if (t.PlaceHolder(current[i]->eAttacker()) || (start > 0.0f && start + life < Now())) current.Erase(i);
    }
    const ScriptList<AttackInfo> waiting = t.RecordOf(target).waitingToAttack();
    // Only attackers that became placeholders are removed here. Dead ones, and those without a
    // handler, are dropped by Grant when it reaches them.
    for (int32_t i = waiting.Size() - 1; i >= 0; --i) {
      if (t.PlaceHolder(waiting[i]->eAttacker())) waiting.Erase(i);
    }
  }
  // Each enemy that targets the hero learns whether it stands in attack
  // position; only the first max + 1 known enemies may.
  void MarkAttackPositions(const EntityRef& target) {
    const auto t = TablesOf(*this);
    const float h = t.PositionOf(target).y;
    // The known enemies are read again at each step, as the messages in the body may change the
    // list.
    for (int32_t i = 0; i < t.KnownEnemies(t.PerceptionOf(target)).Size(); ++i) {
      const EntityRef enemy = t.KnownEnemies(t.PerceptionOf(target))[i]->eCharacterRoot();
      const EntityRef enemyPerception = t.PerceptionOf(enemy);
      if (!enemyPerception.Get()) continue;
      EntityRef enemyTarget;
      HANDLER_ASK(enemyTarget, enemyPerception, perception::kGetTarget);
      // An enemy with another target keeps its flag as it is; the pass over that other target
      // decides it.
      if (!Same(enemyTarget, target)) continue;
      bool inPosition = false;
      // With a cap of 2 the enemies at positions 0, 1 and 2 qualify. During a pause the cap is 0
      // and only the first one does.
      if (i < Property(kMaxNumberOfAttacks) + 1) {
        HANDLER_SEND(enemyPerception, perception::kUpdateTacticalInfo);
        bool placed = false;
        HANDLER_ASK(placed, enemyPerception, perception::kTacticalQuery, target, kAttackPositionBits);
        // Range and placement alone are not enough: with the hero at height 2.0, an enemy at 2.7
        // passes, and one at 2.9 on a ledge does not.
        inPosition = placed && std::fabs(h - t.PositionOf(enemy).y) < kAttackPositionHeightTolerance;
      }
      // Also written for enemies beyond the limit, so a flag set in an earlier frame does not
      // linger.
      PropertyOf(enemyPerception, perception::kIsPrimaryAttacker) = inPosition;
    }
  }
  // A hero left alone too long: the first ready enemy in position may request at once.
  void ForceIdle(const EntityRef& target) {
    const auto t = TablesOf(*this);
    bool active = false;
    HANDLER_CALL_FOR(active, kIsDoingAnyActivityFn, target);
    if (active) {
      // Activity restarts the idle period, which is therefore measured from the last active frame.
      t.RecordOf(target).nActivityTimer() = Now();
      return;
    }
    // With an idle time of 4 and the last activity at 30, the search begins once 34 has passed.
    if (Now() - t.RecordOf(target).nActivityTimer() <= Property(kIdleTime)) return;
    for (int32_t i = 0; i < t.KnownEnemies(t.PerceptionOf(target)).Size(); ++i) {
      const EntityRef enemy = t.KnownEnemies(t.PerceptionOf(target))[i]->eCharacterRoot();
      const EntityRef enemyPerception = t.PerceptionOf(enemy);
      if (!enemyPerception.Get()) continue;
      EntityRef enemyTarget;
      HANDLER_ASK(enemyTarget, enemyPerception, perception::kGetTarget);
      if (!Same(enemyTarget, target) || !t.InAttackPosition(enemyPerception)) continue;
      bool ready = false;
      HANDLER_ASK(ready, enemy, characterroot::kIsReadyToAttack);
      if (!ready) continue;
      // Only lifts the enemy's cool-down; it neither files a request nor grants one. The idle
      // timer is left alone, so the search repeats in each pass until the hero is active again.
      t.RecordOf(enemy).nAttackCoolDownTimeStamp() = kMayRequestAtOnce;
      return;
    }
  }
  void Taunt(const EntityRef& target) {
    const auto t = TablesOf(*this);
    bool stunned = false;
    bool prone = false;
    HANDLER_ASK(stunned, target, characterroot::kIsStunned);
    HANDLER_ASK(prone, target, characterroot::kIsProne);
    if (!stunned && !prone) return;
    const AiInfo info = t.RecordOf(target);
    // Running attacks take precedence over waiting ones, and only the first entry of the chosen
    // list is told to taunt.
    const ScriptList<AttackInfo> attacks = info.currentAttacks().Get().Size() > 0 ? info.currentAttacks() : info.waitingToAttack();
    if (attacks.Size() == 0) return;
    const EntityRef behavior = attacks[0]->eBehavior();
    if (behavior.Get()) HANDLER_SEND(behavior, kTaunt);
  }
  void BreakOffCurrentAttacks(const EntityRef& target) {
    const auto t = TablesOf(*this);
    // Size and entry are read anew each time, because an attacker that breaks off may change this
    // list while the loop runs.
    for (int32_t i = 0; i < t.RecordOf(target).currentAttacks().Get().Size(); ++i) {
      HANDLER_SEND(t.RecordOf(target).currentAttacks().Get()[i]->eAttacker(), characterroot::kBreakOffAttack);
    }
    t.RecordOf(target).currentAttacks().Get().Clear();
  }
  void Grant(const EntityRef& target) {
    const auto t = TablesOf(*this);
    const float now = Now();
    const int32_t max = Property(kMaxNumberOfAttacks);
    const float frequency = Property(kAttackFrequency);
    const ScriptList<AttackInfo> current = t.RecordOf(target).currentAttacks();
    const int32_t n = current.Size();
    // Attacks are capped and also spaced out: with a cap of 2, an interval of 1.5 and a first
    // entry started at 10.0, the second place stays closed until 11.5. Only the first current
    // entry is used for the spacing.
    if (n >= max || max == 0 || (n > 0 && current[0]->nAnimationStartTime() + frequency > now)) return;
    const ScriptList<AttackInfo> waiting = t.RecordOf(target).waitingToAttack();
    for (int32_t k = waiting.Size() - 1; k >= 0; --k) {
      const float granted = waiting[k]->nGrantedRequestStartTime();
      // A recent grant that has not yet turned into an attack holds back the next one as well,
      // otherwise several attackers could be let go within one interval. A time of 0 means not
      // granted.
      if (granted > 0.0f && now < granted + frequency) return;
    }
    int32_t i = 0;
    bool sort = false;
    // The walk ends at the first request that holds a live grant or receives one, so a pass hands
    // out at most one grant. Setting sort is what stops the loop.
    while (!sort && i < t.RecordOf(target).waitingToAttack().Get().Size()) {
      const ScriptList<AttackInfo> list = t.RecordOf(target).waitingToAttack();
      const EntityRef attacker = list[i]->eAttacker();
      if (!t.HandlerOf(attacker).Get() || t.Of(attacker, kRootHealth) <= 0.0f) {
        // The next entry moves into position i, so i is not advanced.
        list.Erase(i);
        continue;
      }
      const float granted = list[i]->nGrantedRequestStartTime();
      // With a validity of 0.5, a grant from 10.0 is live at 10.4 and expired at 10.6. An expired
      // one is reset to 0 and may be granted again in the same pass.
      const bool expired = granted + Property(kGrantValidityTime) < now;
      sort = true;
      // A live grant is left alone. The loop condition then sees sort set and ends the walk.
      if (granted != 0.0f && !expired) continue;
      if (granted != 0.0f) list[i]->nGrantedRequestStartTime() = 0.0f;
      // An attacker out of position keeps its request but passes the turn on to the next one.
      if (!t.InAttackPosition(t.PerceptionOf(attacker))) {
        sort = false;
        ++i;
        continue;
      }
      // Stamped before the message goes out, so that a behavior which answers by asking
      // kHasRequestedAttack finds its grant valid.
      list[i]->nGrantedRequestStartTime() = now;
      const EntityRef behavior = list[i]->eBehavior();
      if (behavior.Get()) HANDLER_SEND(behavior, kMayAttack);
    }
    // Puts the newest grant behind the ungranted requests, so those are looked at first in later
    // passes.
    if (sort) HANDLER_CALL(kSortFn, t.RecordOf(target).waitingToAttack().Get());
  }
  void ExpireEnemyAttacks() {
    const auto t = TablesOf(*this);
    if (!t.InTable(kEnemyFaction)) return;
    for (int32_t s = 0; s < t.All()[kEnemyFaction].Get().Size(); ++s) {
      const ScriptList<AttackInfo> current = t.At(kEnemyFaction, s).currentAttacks();
      for (int32_t i = current.Size() - 1; i >= 0 && current.Size() > 0; --i) {
        const float start = current[i]->nAnimationStartTime();
        // Combos are left alone here; on an enemy they go with kComboChainEnded or when the lock
        // is removed.
        if (current[i]->tIsNormalAttack() && start > 0.0f && start + Property(kAttackCoolDown) < Now()) current.Erase(i);
      }
    }
  }
};

// --- The root: messages.
struct Root : CO::Block<Root> {
  int Body() {
    // The root block does no work of its own and only waits. The handlers below run when messages
    // arrive, and the frame work is done in StateActive.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }

  // --- Life cycle and tuning.
  void OnInitializeLocal() {
    // Makes this orchestrator reachable for others through the world library.
    if (Entity* library = WorldLib::GetLibraryEntity()) PropertyOf(EntityRef(library), worldlib::kCombatOrchestrator) = Me();
    int32_t last = 0;
    // The larger of 1 and 2 is the last faction number, so the loop builds tables 0, 1 and 2, each
    // with a leader counter. Faction numbers outside that range are turned away by InTable.
    HANDLER_CALL_FOR(last, kIntMaxFn, 1, 2);
    for (int32_t i = 0; i <= last; ++i) {
      ScriptFunctionLocal<ScriptList<AiInfo>> table;
      Property(kFactionTables).PushBack(table.Get());
      Property(kLeaderPresentList).PushBack(0);
    }
    // Must be set before the next line passes it on to the empty record; free slots would
    // otherwise not read as unlocked.
    SetIndex(Property(kInvalidIndex).Get(), -1, -1);
    Property(kEmptyAiInfo)->isAttacking() = Property(kInvalidIndex).Get();
    // Entered last, so the tables and marker values exist before the first scheduling pass.
    HANDLER_ENTER_STATE(StateActive);
  }
  void OnInitializeExternal() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), kRegisterGameEventListener, kGameEventSceneDeactivated, Me());
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId != kGameEventSceneDeactivated) return;
    // The characters keep their old slot numbers. RecordOf notices that the slot no longer holds
    // them, so they count as unregistered and can register again.
    Property(kFactionTables).Clear();
    int32_t last = 0;
    HANDLER_CALL_FOR(last, kIntMaxFn, 1, 2);
    for (int32_t i = 0; i <= last; ++i) {
      ScriptFunctionLocal<ScriptList<AiInfo>> table;
      Property(kFactionTables).PushBack(table.Get());
    }
    Property(kReserved18) = ScriptText("");
  }
  // From a parameters node by its declarations; from another orchestrator
  // its own working values; anything else carries no tuning.
  void OnSetParameters(EntityRef e) {
    // A null entity or one without a type leaves the script null.
    const Script* script = e.Get() && e.Get()->GetType() ? e.Get()->GetType()->GetScript() : nullptr;
    // The two kinds of node declare their values separately, so each is read through its own
    // declarations and both end in TakeTuning.
    if (ScriptIsA(script, GetScriptByModuleIndex(kParametersModuleIndex))) {
      namespace p = combatorchestratorparameters;
      TakeTuning(e, p::kDebug, p::kEngagementDist, p::kAttackCoolDown, p::kMaxNumberOfAttacks, p::kAttackFrequency,
                 p::kIdleTime);
    } else if (ScriptIsA(script, GetScriptByModuleIndex(kModuleIndex))) {
      TakeTuning(e, kDebug, kEngagementDist, kAttackCoolDown, kMaxNumberOfAttacks, kAttackFrequency, kIdleTime);
    }
  }
  // The six tuning values of e, read through its own declarations.
  template <typename Truth, typename Number, typename Integer>
  void TakeTuning(EntityRef e, const Truth& debug, const Number& engagement, const Number& coolDown,
                  const Integer& maxAttacks, const Number& frequency, const Number& idle) {
    Property(kDebug) = PropertyOf(e, debug).Get();
    Property(kEngagementDist) = PropertyOf(e, engagement).Get();
    Property(kAttackCoolDown) = PropertyOf(e, coolDown).Get();
    // A nonzero cap also ends a running pause, because being paused is nothing more than a cap of
    // zero.
    Property(kMaxNumberOfAttacks) = PropertyOf(e, maxAttacks).Get();
    Property(kAttackFrequency) = PropertyOf(e, frequency).Get();
    Property(kIdleTime) = PropertyOf(e, idle).Get();
  }
  void OnPauseAttack() {
    // Keeps a second pause from storing the zero of the first one. A cap of 3 is stored as 3, and
    // further calls leave it there until kUnpauseAttack.
    if (Property(kMaxNumberOfAttacks) <= 0) return;
    Property(kStoredMaxNumberOfAttacks) = Property(kMaxNumberOfAttacks).Get();
    Property(kMaxNumberOfAttacks) = 0;
  }
  // Expects an earlier pause: the stored cap starts at 0, and writing that back would mean paused.
  void OnUnpauseAttack() { Property(kMaxNumberOfAttacks) = Property(kStoredMaxNumberOfAttacks).Get(); }
  // A cap tuned to 0 reads as a pause too.
  void OnIsPausing(ScriptReply<bool> out) { out = Property(kMaxNumberOfAttacks) == 0; }
  void OnMayAttack() {}

  // --- Registration.
  void OnRegisterSelf(EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    // Registering twice is harmless: the character keeps its slot, its lock and its attackers.
    if (!eCharacterRoot.Get() || t.Registered(eCharacterRoot)) return;
    const int32_t f = t.FactionOf(eCharacterRoot);
    // A character without an AI brain has faction -1 and is not registered.
    if (!t.InTable(f)) return;
    const ScriptList<AiInfo> table = t.All()[f].Get();
    // The first free slot is reused, and the table grows only when there is none. With slots
    // taken, free, taken the newcomer gets 1; with three taken it gets 3.
    int32_t slot = 0;
    while (slot < table.Size() && table[slot]->eCharacterRoot().Get().Get()) ++slot;
    if (slot == table.Size()) table.PushBack(Property(kEmptyAiInfo).Get());
    // Clears the slot before the character is entered, so nothing carries over from a former
    // owner.
    table[slot] = Property(kEmptyAiInfo).Get();
    table[slot]->eCharacterRoot() = eCharacterRoot;
    // The slot must name the character and the character must name the slot; RecordOf finds
    // nothing if either is missing.
    PropertyOf(eCharacterRoot, kRootIndex) = slot;
  }
  void OnUnregisterSelf(EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    if (!eCharacterRoot.Get() || t.Of(eCharacterRoot, kRootIndex) < 0) return;
    if (t.Registered(eCharacterRoot)) {
      // Both messages need the record, so they go out before the slot is emptied: first the
      // character gives up its own target, then those who target it are released.
      HANDLER_SEND(Me(), kRemoveIsAttacking, eCharacterRoot);
      HANDLER_SEND(Me(), kReleaseAttackers, eCharacterRoot);
      const AiInfo info = t.RecordOf(eCharacterRoot);
      if (!info.IsNull()) {
        // The slot is emptied but stays in the table, so that indexes to the slots behind it
        // remain right.
        t.All()[t.FactionOf(eCharacterRoot)].Get()[t.Of(eCharacterRoot, kRootIndex)] = Property(kEmptyAiInfo).Get();
      }
    }
    // Also done for a character whose index was stale, so that it is not taken for a slot later.
    PropertyOf(eCharacterRoot, kRootIndex) = -1;
  }

  // --- Leaders.
  void OnRegisterLeader(int32_t iFaction) {
    if (iFaction < 0 || iFaction >= Property(kLeaderPresentList).Size()) return;
    Property(kLeaderPresentList)[iFaction] = Property(kLeaderPresentList)[iFaction] + 1;
    // Only the step from 0 to 1 switches the faction over; a second leader just raises the count.
    if (Property(kLeaderPresentList)[iFaction] == 1) HANDLER_DO(SwitchDefinitions(iFaction, behaviorhandler::kSwitchToLeaderDef));
  }
  void OnUnregisterLeader(int32_t iFaction) {
    if (iFaction < 0 || iFaction >= Property(kLeaderPresentList).Size()) return;
    Property(kLeaderPresentList)[iFaction] = Property(kLeaderPresentList)[iFaction] - 1;
    // The base definitions return when the last leader goes. Calls must be paired: a surplus one
    // would leave -1, and the next leader would only bring the count to 0 without a switch.
    if (Property(kLeaderPresentList)[iFaction] == 0) HANDLER_DO(SwitchDefinitions(iFaction, behaviorhandler::kSwitchToBaseDef));
  }
  void SwitchDefinitions(int32_t iFaction, const Msg<void()>& switchTo) {
    const auto t = TablesOf(*this);
    ScriptFunctionLocal<ScriptList<EntityRef>> characters;
    // The characters are gathered into a list of their own first, so the loop does not depend on
    // the tables while handlers react to the switch.
    HANDLER_SEND(Me(), kGetFaction, iFaction, characters.Get());
    for (int32_t i = 0; i < characters.Get().Size(); ++i) {
      const EntityRef character = characters.Get()[i];
      if (t.PlaceHolder(character)) continue;
      HANDLER_SEND(t.HandlerOf(character), switchTo);
    }
  }
  void OnLeaderPresent(ScriptReply<bool> out, int32_t iFaction) {
    // The range is tested before the counter is read, so an unknown faction simply has no leader.
    out = iFaction >= 0 && iFaction < Property(kLeaderPresentList).Size() && Property(kLeaderPresentList)[iFaction] > 0;
  }

  // --- Queries.
  void OnGetFaction(int32_t iFaction, ScriptList<EntityRef> returnList) {
    const auto t = TablesOf(*this);
    // Characters are appended and the caller's list is not cleared. Placeholders are included, so
    // callers who don't want them filter, as SwitchDefinitions does.
    if (!t.InTable(iFaction)) return;
    const ScriptList<AiInfo> table = t.All()[iFaction].Get();
    for (int32_t i = 0; i < table.Size(); ++i) {
      const EntityRef character = table[i]->eCharacterRoot();
      if (character.Get()) returnList.PushBack(character);
    }
  }
  void OnHasKnownEnemies(ScriptReply<bool> out, EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    out = false;
    const EntityRef perceptionNode = t.PerceptionOf(eCharacterRoot);
    if (!t.HandlerOf(eCharacterRoot).Get() || !perceptionNode.Get()) return;
    const float heightDiff = PropertyOf(perceptionNode, perception::kClosestEnemyHeightDiff).Get();
    // The marker is tested on its own, since -1 would otherwise pass the limit below as a small
    // height difference.
    if (heightDiff == kNoKnownEnemyHeightDiff || t.KnownEnemies(perceptionNode).Size() == 0) return;
    out = heightDiff < kKnownEnemyHeightLimit;
  }
  void OnIsInCombat(ScriptReply<bool> out, EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    out = false;
    if (!t.HandlerOf(eCharacterRoot).Get()) return;
    // An aggressive enemy is in combat whether or not it knows of an opponent.
    if (t.FactionOf(eCharacterRoot) == kEnemyFaction && t.Of(eCharacterRoot, kRootStateOfMind) == kStateOfMindAggressive) {
      out = true;
      return;
    }
    bool known = false;
    HANDLER_ASK(known, Me(), kHasKnownEnemies, eCharacterRoot);
    // Goes from the character to its logic and on to the current animation state. A missing link
    // gives a null state, which the last line tests for.
    const EntityRef state = t.Of(t.Of(eCharacterRoot, kRootLogic), kLogicCurAnimState);
    // Playing a damage animation counts as combat even when no enemy is known.
    out = known || (state.Get() && t.Of(state, kAnimStateAnimationType) == kAnimationTypeDamage);
  }

  // --- Target choice and locking.
  void OnRemoveIsAttacking(EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    const AiInfo info = t.RecordOf(eCharacterRoot);
    if (!t.HoldsLock(info)) return;
    const int32_t f = t.FactionOf(eCharacterRoot);
    const int32_t slot = t.Of(eCharacterRoot, kRootIndex);
    const ScriptList<DbIndex> attackedBy = t.At(info.isAttacking().Get()).isAttackedBy();
    for (int32_t i = 0; i < attackedBy.Size(); ++i) {
      // Slot numbers repeat across factions, so both halves have to match.
      if (attackedBy[i]->iIndex() != slot || attackedBy[i]->iFaction() != f) continue;
      attackedBy.Erase(i);
      // One entry is all there can be, as LockTarget removes an old lock before it adds a new one.
      break;
    }
    // The request and the running attack are found through isAttacking, so both are removed before
    // the lock itself is cleared below.
    HANDLER_SEND(Me(), kRemoveAttackRequest, eCharacterRoot);
    int32_t c = -1;
    HANDLER_CALL_FOR(c, kGetCurrentAttackIndexFn, eCharacterRoot);
    if (c != -1) t.TargetRecordOf(eCharacterRoot).currentAttacks().Get().Erase(c);
    const AiInfo own = t.RecordOf(eCharacterRoot);
    if (!own.IsNull()) own.isAttacking() = Property(kInvalidIndex).Get();
    const EntityRef perceptionNode = t.PerceptionOf(eCharacterRoot);
    // Without this, LockTarget would see the target still named in the perception and answer true
    // although the lock is gone.
    if (perceptionNode.Get()) PropertyOf(perceptionNode, perception::kTarget) = EntityRef();
  }
  void OnReleaseAttackers(EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    // Nothing to undo when nobody holds a lock on this character.
    if (t.PlaceHolder(eCharacterRoot) || t.RecordOf(eCharacterRoot).isAttackedBy().Get().Size() == 0) return;
    for (int32_t i = t.RecordOf(eCharacterRoot).waitingToAttack().Get().Size() - 1; i >= 0; --i) {
      const ScriptList<AttackInfo> waiting = t.RecordOf(eCharacterRoot).waitingToAttack();
      // A behavior told to break off may withdraw requests itself, so the position is checked
      // against the present size.
      if (i >= waiting.Size()) continue;
      const EntityRef attacker = waiting[i]->eAttacker();
      const EntityRef behavior = waiting[i]->eBehavior();
      bool valid = false;
      HANDLER_CALL_FOR(valid, kIsValidCharacterRootFn, attacker);
      if (valid && behavior.Get()) HANDLER_SEND(behavior, kBreakOffAttack);
    }
    t.RecordOf(eCharacterRoot).waitingToAttack().Get().Clear();
    t.RecordOf(eCharacterRoot).currentAttacks().Get().Clear();
    // Clears the other side of each lock as well: the attacker's index and its perception's
    // target. Left behind, the index would point at whoever takes this slot next.
    const ScriptList<DbIndex> attackedBy = t.RecordOf(eCharacterRoot).isAttackedBy();
    for (int32_t i = attackedBy.Size() - 1; i >= 0; --i) {
      const AiInfo attacker = t.At(attackedBy[i].Get());
      if (!attacker.IsNull()) {
        attacker.isAttacking() = Property(kInvalidIndex).Get();
        const EntityRef perceptionNode = t.PerceptionOf(attacker.eCharacterRoot());
        if (perceptionNode.Get()) PropertyOf(perceptionNode, perception::kTarget) = EntityRef();
      }
      attackedBy.Erase(i);
    }
  }
  void OnAcquireTarget(ScriptReply<bool> out, EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    out = false;
    EntityRef chosen;
    HANDLER_ASK(chosen, Me(), kChooseTarget, eCharacterRoot, t.KnownEnemies(t.PerceptionOf(eCharacterRoot)));
    // A false reply means that either no enemy was suitable or the lock was refused, for instance
    // because the present one is still held by its timer.
    if (!chosen.Get()) return;
    bool locked = false;
    HANDLER_ASK(locked, Me(), kLockTarget, eCharacterRoot, chosen);
    out = locked;
  }
  // The first usable registered enemy in the list, unless a later one has at
  // least three attackers fewer than the best so far.
  void OnChooseTarget(ScriptReply<EntityRef> out, EntityRef, ScriptList<EnemyStruct> KnownEnemyList) {
    const auto t = TablesOf(*this);
    out = EntityRef();
    ScriptFunctionLocal<DbIndex> best;
    // A negative faction means nothing chosen yet, and the first usable enemy replaces it.
    best = Property(kInvalidIndex).Get();
    for (int32_t i = 0; i < KnownEnemyList.Size(); ++i) {
      const EntityRef enemy = KnownEnemyList[i]->eCharacterRoot();
      bool unusable = false;
      HANDLER_CALL_FOR(unusable, ailib::kShouldAcquireNewTarget, enemy);
      if (unusable || !t.Registered(enemy)) continue;
      ScriptFunctionLocal<DbIndex> candidate;
      HANDLER_CALL(kFillOutDbInfoFn, enemy, candidate.Get());
      bool better = best->iFaction() < 0;
      // Example: with 4, 2 and 1 attackers on three enemies, the second loses to the first (2 < 2
      // fails) and the third wins (1 < 2). Where counts are close, the order of the list decides.
      if (!better) HANDLER_CALL_FOR(better, kShouldSwitchTargetFn, best.Get(), candidate.Get());
      if (better) best = candidate.Get();
    }
    if (best->iFaction() >= 0) out = t.At(best.Get()).eCharacterRoot();
  }
  void OnLockTarget(ScriptReply<bool> out, EntityRef eCharacterRoot, EntityRef eTargetCharacterRoot) {
    bool locked = false;
    HANDLER_CALL_FOR(locked, kLockTargetFn, eCharacterRoot, eTargetCharacterRoot, false);
    out = locked;
  }
  void OnForceLockTarget(ScriptReply<bool> out, EntityRef eCharacterRoot, EntityRef eTargetCharacterRoot) {
    bool locked = false;
    HANDLER_CALL_FOR(locked, kLockTargetFn, eCharacterRoot, eTargetCharacterRoot, true);
    out = locked;
  }
  void OnGetTarget(ScriptReply<EntityRef> out, EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    const AiInfo target = t.TargetRecordOf(eCharacterRoot);
    // Read from the tables and not from the perception, so it is null for an attacker whose record
    // has no lock.
    out = target.IsNull() ? EntityRef() : target.eCharacterRoot().Get();
  }
  void OnChangeTarget(ScriptReply<bool> out, EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    // True asks for a new target. Each early return below leaves it so, and only a target that
    // passes all the tests turns it to false.
    out = true;
    EntityRef target;
    HANDLER_ASK(target, Me(), kGetTarget, eCharacterRoot);
    if (!target.Get() || t.PlaceHolder(target)) return;
    const float d = t.Distance(eCharacterRoot, target);
    if (d > Property(kEngagementDist)) return;
    const EntityRef p = t.PerceptionOf(eCharacterRoot);
    if (!t.InAttackPosition(p)) {
      // An attacker out of position gives up its target once it is farther away than the minimum
      // distance in its AI definition.
      if (t.Of(t.AIDefOf(eCharacterRoot), kDefMinDistanceToTarget) < d) return;
    } else {
      HANDLER_SEND(p, perception::kUpdateTacticalInfo);
      bool front = false;
      HANDLER_ASK(front, p, perception::kTacticalQuery, target, perception::kPlacementFront);
      // Runs only while the present target is in front. A nearer enemy that is also in front is
      // then a reason to change.
      for (int32_t i = 0; front && i < t.KnownEnemies(p).Size(); ++i) {
        const EntityRef enemy = t.KnownEnemies(p)[i]->eCharacterRoot();
        if (Same(enemy, target)) continue;
        bool placed = false;
        // The query takes a position in the known enemy list, so i must keep counting through that
        // same list.
        HANDLER_ASK(placed, p, perception::kTacticalQueryIndexed, i, perception::kPlacementFront);
        if (placed && t.SquaredDistance(eCharacterRoot, enemy) < t.SquaredDistance(eCharacterRoot, target)) return;
      }
    }
    for (int32_t i = 0; i < t.KnownEnemies(p).Size(); ++i) {
      const EntityRef enemy = t.KnownEnemies(p)[i]->eCharacterRoot();
      if (Same(enemy, target)) continue;
      bool crowded = false;
      HANDLER_CALL_FOR(crowded, kShouldSwitchTargetEntityFn, target, enemy);
      // A target can also be given up when another known enemy has at least three attackers fewer;
      // the enemy found here is not reported, only that a change pays.
      if (crowded) return;
    }
    out = false;
  }
  void OnGetAttackers(EntityRef eCharacterRoot, ScriptList<EntityRef> returnList) {
    const auto t = TablesOf(*this);
    // Attackers here are those that hold a lock on the character, whether or not they have asked
    // to attack.
    const ScriptList<DbIndex> attackedBy = t.RecordOf(eCharacterRoot).isAttackedBy();
    for (int32_t i = 0; i < attackedBy.Size(); ++i) {
      const EntityRef attacker = t.At(attackedBy[i].Get()).eCharacterRoot();
      if (attacker.Get() && !t.PlaceHolder(attacker)) returnList.PushBack(attacker);
    }
  }
  void OnGetNumberOfAttackers(ScriptReply<int32_t> out, EntityRef eCharacterRoot) {
    bool valid = false;
    HANDLER_CALL_FOR(valid, kIsValidCharacterRootFn, eCharacterRoot);
    // Counts the locks as stored, so it can be higher than the number of characters kGetAttackers
    // returns, which leaves placeholders out.
    out = valid ? TablesOf(*this).RecordOf(eCharacterRoot).isAttackedBy().Get().Size() : 0;
  }
  void OnIsInEngagementZone(ScriptReply<bool> out, EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    const AiInfo target = t.TargetRecordOf(eCharacterRoot);
    // Without a lock there is no zone to be in, so the reply is false.
    out = !target.IsNull() && t.Distance(eCharacterRoot, target.eCharacterRoot()) < Property(kEngagementDist);
  }
  void OnIsInMeleeZone(ScriptReply<bool> out, EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    const AiInfo target = t.TargetRecordOf(eCharacterRoot);
    out = !target.IsNull() && t.Distance(eCharacterRoot, target.eCharacterRoot()) < t.MeleeMaxDistance();
  }

  // --- Attack requests.
  void OnGetNumberOfActiveAttackers(ScriptReply<int32_t> out, EntityRef eCharacterRoot) {
    bool valid = false;
    HANDLER_CALL_FOR(valid, kIsValidCharacterRootFn, eCharacterRoot);
    const AiInfo info = TablesOf(*this).RecordOf(eCharacterRoot);
    // Running and waiting attacks together: 2 current and 3 waiting give 5, however many others
    // merely hold a lock.
    out = valid ? info.currentAttacks().Get().Size() + info.waitingToAttack().Get().Size() : 0;
  }
  void OnGetNumberOfCurrentAttacks(ScriptReply<int32_t> out, EntityRef eCharacterRoot) {
    bool valid = false;
    HANDLER_CALL_FOR(valid, kIsValidCharacterRootFn, eCharacterRoot);
    out = valid ? TablesOf(*this).RecordOf(eCharacterRoot).currentAttacks().Get().Size() : 0;
  }
  void OnRequestAttack(EntityRef eCharacterRoot, EntityRef eBehavior) {
    const auto t = TablesOf(*this);
    // A request is stored with the locked target, so an attacker without a lock cannot make one.
    if (t.PlaceHolder(eCharacterRoot) || t.TargetRecordOf(eCharacterRoot).IsNull()) return;
    int32_t k = -1;
    HANDLER_CALL_FOR(k, kGetWaitingToAttackIndexFn, eCharacterRoot);
    // One waiting request per attacker; asking again does not change its place in the list.
    if (k != -1) return;
    ScriptFunctionLocal<AttackInfo> request;
    request->eAttacker() = eCharacterRoot;
    request->eBehavior() = eBehavior;
    request->tIsNormalAttack() = true;
    t.TargetRecordOf(eCharacterRoot).waitingToAttack().Get().PushBack(request.Get());
  }
  void OnHasRequestedAttack(ScriptReply<bool> out, EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    out = false;
    int32_t k = -1;
    HANDLER_CALL_FOR(k, kGetWaitingToAttackIndexFn, eCharacterRoot);
    if (k == -1) return;
    const ScriptList<AttackInfo> waiting = t.TargetRecordOf(eCharacterRoot).waitingToAttack();
    // True only while the grant is fresh. A request that is merely waiting does not count as
    // requested here.
    if (Now() < waiting[k]->nGrantedRequestStartTime() + Property(kGrantValidityTime)) {
      out = true;
      return;
    }
    // The query changes the list: a request without a live grant is taken out, one still at grant
    // time 0 included, and the attacker has to ask again.
    waiting.Erase(k);
  }
  void OnRemoveAttackRequest(EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    if (!t.Registered(eCharacterRoot)) return;
    float pause = 0.0f;
    HANDLER_ASK(pause, t.AIDefOf(eCharacterRoot), aidef::kGetTimeBetweenAttacks);
    // The cool-down starts even when there is no request to remove. At time 40 with a pause of 2.5
    // the stamp becomes 42.5.
    t.RecordOf(eCharacterRoot).nAttackCoolDownTimeStamp() = Now() + pause;
    int32_t k = -1;
    HANDLER_CALL_FOR(k, kGetWaitingToAttackIndexFn, eCharacterRoot);
    if (k == -1) return;
    const ScriptList<AttackInfo> waiting = t.TargetRecordOf(eCharacterRoot).waitingToAttack();
    if (waiting[k]->tIsNormalAttack()) waiting.Erase(k);
  }
  void OnGetAttackCoolDownTimestamp(ScriptReply<float> out, EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    out = t.PlaceHolder(eCharacterRoot) ? 0.0f : t.RecordOf(eCharacterRoot).nAttackCoolDownTimeStamp().Get();
  }
  void OnRegisterAttack(EntityRef eAttackerCharacterRoot, EntityRef eAttackBehavior) {
    const auto t = TablesOf(*this);
    const EntityRef& a = eAttackerCharacterRoot;
    const EntityRef next = t.Of(a, characterroot::kNextAttackTarget);
    if (!next.Get()) return;
    EntityRef locked;
    HANDLER_ASK(locked, Me(), kGetTarget, a);
    // The attack is filed only when the character's next attack target is also the one it has
    // locked. That makes position k, found through the lock, valid in the waiting list of next.
    if (!Same(next, locked) || t.PlaceHolder(next)) return;
    ScriptFunctionLocal<AttackInfo> attack;
    attack->eAttacker() = a;
    attack->eBehavior() = eAttackBehavior;
    // The animation has not begun; StartAttack puts the real time in when it does.
    attack->nAnimationStartTime() = kNotStarted;
    // The entry counts as granted from now on, so Grant treats it as a live grant and does not
    // serve it again at once.
    attack->nGrantedRequestStartTime() = Now();
    attack->tIsNormalAttack() = true;
    int32_t k = -1;
    HANDLER_CALL_FOR(k, kGetWaitingToAttackIndexFn, a);
    const ScriptList<AttackInfo> waiting = t.RecordOf(next).waitingToAttack();
    if (k == -1) {
      waiting.PushBack(attack.Get());
    } else {
      // An earlier request is replaced in its place, which keeps the attacker at one waiting
      // entry.
      waiting[k] = attack.Get();
    }
  }
  void OnAttackAnimationStated(EntityRef eCharacterRoot, EntityRef eAnimState) {
    const auto t = TablesOf(*this);
    const EntityRef& a = eCharacterRoot;
    if (t.PlaceHolder(a) || (eAnimState.Get() && t.Of(eAnimState, kAnimStateSpecialHandling) == kSpecialCaseResendPunchWhenInRange) ||
        !t.Registered(a)) {
      return;
    }
    const bool player = t.Of(a, kRootPlayerCtrl).Get() != nullptr;
    if (player) {
      bool locked = false;
      // A player's lock follows its attack target by force. If the forced hold of half a second
      // refuses the change, the old lock stays and the steps below work with that.
      HANDLER_ASK(locked, Me(), kForceLockTarget, a, t.Of(a, kRootAttackTarget));
    }
    float pause = 0.0f;
    HANDLER_ASK(pause, t.AIDefOf(a), aidef::kGetTimeBetweenAttacks);
    t.RecordOf(a).nAttackCoolDownTimeStamp() = Now() + pause;
    // The attacker counts as active from now, which delays ForceIdle when the attacker is an ally.
    t.RecordOf(a).nActivityTimer() = Now();
    const AiInfo target = t.TargetRecordOf(a);
    const EntityRef targetCharacter = target.eCharacterRoot();
    if (!targetCharacter.Get() || t.PlaceHolder(targetCharacter) || !t.Of(a, kRootAttackTarget).Get()) return;
    if (player) {
      // OnRegisterAttack compares this property with the lock, so it must be set before the
      // message. The entry it files has no behavior and is picked up by StartAttack below.
      PropertyOf(a, characterroot::kNextAttackTarget) = t.Of(a, kRootAttackTarget);
      HANDLER_SEND(Me(), kRegisterAttack, a, EntityRef());
    }
    HANDLER_DO(StartAttack(a));
  }
  // The attack's animation has started: it becomes (or is) current.
  void StartAttack(const EntityRef& a) {
    const auto t = TablesOf(*this);
    int32_t c = -1;
    HANDLER_CALL_FOR(c, kGetCurrentAttackIndexFn, a);
    // Taken first, since the branches below send messages that could change the lock.
    const EntityRef targetHandler = t.HandlerOf(t.TargetRecordOf(a).eCharacterRoot());
    if (c != -1) {
      const ScriptList<AttackInfo> current = t.TargetRecordOf(a).currentAttacks();
      if (current[c]->tIsNormalAttack()) {
        // A further animation of a normal attack restarts its life, so its cool-down counts from
        // the latest start.
        current[c]->nAnimationStartTime() = Now();
        HANDLER_SEND(targetHandler, behavior::kReactToAttack, a);
      } else if (current[c]->eBehavior().Get().Get()) {
        // For a running combo only its behavior is told. The start time is not renewed, so the 30
        // seconds run from the beginning of the combo.
        HANDLER_SEND(current[c]->eBehavior().Get(), kBehaviorAttackAnimationStated);
      }
      return;
    }
    int32_t k = -1;
    HANDLER_CALL_FOR(k, kGetWaitingToAttackIndexFn, a);
    if (k != -1) {
      const AiInfo target = t.TargetRecordOf(a);
      // The start time goes in before the entry is added to the current list, and the waiting
      // entry is erased only after that, while k still names it.
      target.waitingToAttack().Get()[k]->nAnimationStartTime() = Now();
      target.currentAttacks().Get().PushBack(target.waitingToAttack().Get()[k].Get());
      target.waitingToAttack().Get().Erase(k);
      HANDLER_SEND(targetHandler, behavior::kReactToAttack, a);
      const ScriptList<AttackInfo> current = t.TargetRecordOf(a).currentAttacks();
      // The entry just moved was added at the end. The size is tested because the target's
      // reaction may have emptied the list meanwhile.
      const EntityRef last = current.Size() > 0 ? current[current.Size() - 1]->eBehavior().Get() : EntityRef();
      if (last.Get()) HANDLER_SEND(last, kBehaviorAttackAnimationStated);
      return;
    }
    int32_t added = -1;
    // The attack was neither running nor announced, so it becomes current without a grant.
    HANDLER_CALL_FOR(added, kAddCurrentAttackFn, a);
    HANDLER_SEND(targetHandler, behavior::kReactToAttack, a);
  }
  void OnCharacterInRepelAttactersAnimation(EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    if (!t.Registered(eCharacterRoot)) return;
    for (int32_t i = 0; i < t.RecordOf(eCharacterRoot).currentAttacks().Get().Size(); ++i) {
      HANDLER_SEND(t.RecordOf(eCharacterRoot).currentAttacks().Get()[i]->eAttacker(), characterroot::kBreakOffAttack);
    }
    // Only the running attacks end here. The attackers keep their locks, and each can ask to
    // attack again.
    t.RecordOf(eCharacterRoot).currentAttacks().Get().Clear();
    for (int32_t i = 0; i < t.RecordOf(eCharacterRoot).isAttackedBy().Get().Size(); ++i) {
      const DbIndex entry = t.RecordOf(eCharacterRoot).isAttackedBy().Get()[i].Get();
      const EntityRef attacker = t.At(entry).eCharacterRoot();
      if (entry.iFaction() < 0 || !t.Registered(attacker)) return;
      // Goes to those who hold a lock, not only to those who were attacking.
      HANDLER_SEND(t.HandlerOf(attacker), behavior::kForceStepBack);
    }
  }
  void OnIsPerformingACombo(ScriptReply<bool> out, EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    out = false;
    if (t.PlaceHolder(eCharacterRoot)) return;
    int32_t c = -1;
    HANDLER_CALL_FOR(c, kGetCurrentAttackIndexFn, eCharacterRoot);
    // The -1 test comes first, because without an entry there is nothing at position c to read.
    out = c != -1 && !t.TargetRecordOf(eCharacterRoot).currentAttacks().Get()[c]->tIsNormalAttack();
  }
  void OnRegisterCombo(EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    if (t.TargetRecordOf(eCharacterRoot).IsNull()) return;
    int32_t k = -1;
    HANDLER_CALL_FOR(k, kGetWaitingToAttackIndexFn, eCharacterRoot);
    if (k != -1) {
      const AiInfo target = t.TargetRecordOf(eCharacterRoot);
      target.waitingToAttack().Get()[k]->nAnimationStartTime() = Now();
      target.currentAttacks().Get().PushBack(target.waitingToAttack().Get()[k].Get());
      // The entry was added last, so the last position is the one to mark. As a combo it lives up
      // to 30 seconds on an ally and follows the attacker to a new target.
      target.currentAttacks().Get()[target.currentAttacks().Get().Size() - 1]->tIsNormalAttack() = false;
      target.waitingToAttack().Get().Erase(k);
      return;
    }
    int32_t c = -1;
    HANDLER_CALL_FOR(c, kGetCurrentAttackIndexFn, eCharacterRoot);
    // A running attack is turned into a combo where it stands; only without one is a new entry
    // made. AddCurrentAttack would answer -1 for an attack that already exists, hence the lookup
    // before it.
    if (c == -1) HANDLER_CALL_FOR(c, kAddCurrentAttackFn, eCharacterRoot);
    if (c == -1) return;
    t.TargetRecordOf(eCharacterRoot).currentAttacks().Get()[c]->tIsNormalAttack() = false;
  }
  void OnComboChainEnded(EntityRef eCharacterRoot) {
    const auto t = TablesOf(*this);
    if (!t.Registered(eCharacterRoot)) return;
    int32_t c = -1;
    HANDLER_CALL_FOR(c, kGetCurrentAttackIndexFn, eCharacterRoot);
    // Looks through the present lock, so a combo that TransferCombo moved is found at its new
    // target.
    if (c != -1) t.TargetRecordOf(eCharacterRoot).currentAttacks().Get().Erase(c);
  }

  // --- Debug.
  void OnFillDebugView(EntityRef eTextBox, int32_t) {
    const auto t = TablesOf(*this);
    if (!eTextBox.Get()) return;
    HANDLER_DO(Append(eTextBox, "Combat Orchestrator\n-------------------\n"));
    HANDLER_DO(Append(eTextBox, "#AI [#Target - #In Combat]\n"));
    for (int32_t f = 0; f < t.All().Size(); ++f) {
      const ScriptList<AiInfo> table = t.All()[f].Get();
      int occupied = 0;
      int locking = 0;
      int hitting = 0;
      for (int32_t i = 0; i < table.Size(); ++i) {
        const EntityRef character = table[i]->eCharacterRoot();
        // Free slots stay in the table and are not counted.
        if (!character.Get()) continue;
        ++occupied;
        // Counts the locks held, while the next line counts characters that have an attack target
        // or a next one set, with or without a lock.
        if (table[i]->isAttacking().Get().iFaction() >= 0) ++locking;
        if (t.Of(character, kRootAttackTarget).Get() || t.Of(character, characterroot::kNextAttackTarget).Get()) ++hitting;
      }
      ScriptFunctionLocal<ScriptText> name;
      HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("AIAGENTFACTION"), f);
      HANDLER_DO(Append(eTextBox, Line("%s: %i [Is Att: %i - OnGoingHit: %i]\n", name.Get().CStr(), occupied, locking, hitting)));
    }
    HANDLER_DO(Append(eTextBox, "-------------------\n"));
    // The table is tested at each step, as the messages sent for one character may change it.
    for (int32_t i = 0; t.InTable(kAllyFaction) && i < t.All()[kAllyFaction].Get().Size(); ++i) {
      const AiInfo info = t.At(kAllyFaction, i);
      const EntityRef character = info.eCharacterRoot();
      if (!character.Get() || t.PlaceHolder(character)) continue;
      ScriptFunctionLocal<ScriptText> debugName;
      HANDLER_ASK(debugName, character, characterroot::kGetDebugName);
      const ScriptList<AttackInfo> current = t.At(kAllyFaction, i).currentAttacks();
      int combos = 0;
      // An entry that is not a normal attack is a combo.
      for (int32_t k = 0; k < current.Size(); ++k) combos += current[k]->tIsNormalAttack() ? 0 : 1;
      HANDLER_DO(Append(eTextBox, Line("%s: CurretnAtt:%i - WaitingToAtt:%i - Combos:%i \n", debugName.Get().CStr(), current.Size(),
                                       t.At(kAllyFaction, i).waitingToAttack().Get().Size(), combos)));
    }
  }
  void Append(const EntityRef& box, const std::string& line) {
    // The box keeps its earlier text and grows by one line per call, so clearing it is left to
    // whoever asks for the view.
    const std::string text = std::string(PropertyOf(box, kTextBoxText).Get().CStr()) + line;
    PropertyOf(box, kTextBoxText) = ScriptText(text.c_str());
  }
  void OnPrintOrchestrator() { HANDLER_CALL(kLogOrchestratorFn); }
};

}  // namespace
}  // namespace combatorchestrator

Script* RegisterCombatOrchestratorScript(int moduleIndex) {
  using namespace combatorchestrator;
  using R = Root;
  // Passed for the functions and the state block, while the message handlers are registered
  // without it. The numbers behind the entries are their positions in this list, and the
  // declarations in Functions repeat them, so keep both in step.
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<CombatOrchestrator>(
      ScriptModuleHeader("CombatOrchestrator", moduleIndex).Base("Node"),
      {
          RootBlock<R>(),                                                                      // 0
          On<&R::OnSetParameters>(kSetParameters),                                             // 1
          On<&R::OnPauseAttack>(kPauseAttack),                                                 // 2
          On<&R::OnUnpauseAttack>(kUnpauseAttack),                                             // 3
          On<&R::OnIsPausing>(kIsPausing),                                                     // 4
          On<&R::OnRegisterSelf>(kRegisterSelf),                                               // 5
          On<&R::OnUnregisterSelf>(kUnregisterSelf),                                           // 6
          On<&R::OnRemoveIsAttacking>(kRemoveIsAttacking),                                     // 7
          On<&R::OnReleaseAttackers>(kReleaseAttackers),                                       // 8
          On<&R::OnAcquireTarget>(kAcquireTarget),                                             // 9
          On<&R::OnChooseTarget>(kChooseTarget),                                               // 10
          On<&R::OnForceLockTarget>(kForceLockTarget),                                         // 11
          On<&R::OnLockTarget>(kLockTarget),                                                   // 12
          Function(kLockTargetFn, kPrivate),                                                   // 13
          On<&R::OnGetTarget>(kGetTarget),                                                     // 14
          On<&R::OnChangeTarget>(kChangeTarget),                                               // 15
          On<&R::OnGetFaction>(kGetFaction),                                                   // 16
          On<&R::OnGetAttackers>(kGetAttackers),                                               // 17
          On<&R::OnGetNumberOfAttackers>(kGetNumberOfAttackers),                               // 18
          On<&R::OnGetNumberOfActiveAttackers>(kGetNumberOfActiveAttackers),                   // 19
          On<&R::OnGetNumberOfCurrentAttacks>(kGetNumberOfCurrentAttacks),                     // 20
          On<&R::OnIsInEngagementZone>(kIsInEngagementZone),                                   // 21
          On<&R::OnIsInMeleeZone>(kIsInMeleeZone),                                             // 22
          On<&R::OnHasKnownEnemies>(kHasKnownEnemies),                                         // 23
          On<&R::OnIsInCombat>(kIsInCombat),                                                   // 24
          On<&R::OnRegisterLeader>(kRegisterLeader),                                           // 25
          On<&R::OnUnregisterLeader>(kUnregisterLeader),                                       // 26
          On<&R::OnLeaderPresent>(kLeaderPresent),                                             // 27
          Function(kFillOutDbInfoFn, kPrivate),                                                // 28
          Function(kShouldSwitchTargetFn, kPrivate),                                           // 29
          Function(kShouldSwitchTargetEntityFn, kPrivate),                                     // 30
          Function(kGetDistanceToFn, kPrivate),                                                // 31
          On<&R::OnHasRequestedAttack>(kHasRequestedAttack),                                   // 32
          On<&R::OnRequestAttack>(kRequestAttack),                                             // 33
          On<&R::OnRemoveAttackRequest>(kRemoveAttackRequest),                                 // 34
          On<&R::OnRegisterAttack>(kRegisterAttack),                                           // 35
          On<&R::OnGetAttackCoolDownTimestamp>(kGetAttackCoolDownTimestamp),                   // 36
          On<&R::OnAttackAnimationStated>(kAttackAnimationStated),                             // 37
          On<&R::OnCharacterInRepelAttactersAnimation>(kCharacterInRepelAttactersAnimation),   // 38
          On<&R::OnIsPerformingACombo>(kIsPerformingACombo),                                   // 39
          On<&R::OnRegisterCombo>(kRegisterCombo),                                             // 40
          On<&R::OnComboChainEnded>(kComboChainEnded),                                         // 41
          StateBlock<StateActive>("StateActive", kPrivate),                                    // 42
          On<&R::OnMayAttack>(kMayAttack),                                                     // 43
          On<&R::OnGameEvent>(kGameEvent),                                                     // 44
          On<&R::OnInitializeLocal>(kInitializeLocalMessage),                                  // 45
          On<&R::OnInitializeExternal>(kInitializeExternalMessage),                            // 46
          Function(kIntMaxFn, kPrivate),                                                       // 47
          Function(kSortFn, kPrivate),                                                         // 48
          Function(kAddCurrentAttackFn, kPrivate),                                             // 49
          Function(kGetWaitingToAttackIndexFn, kPrivate),                                      // 50
          Function(kGetCurrentAttackIndexFn, kPrivate),                                        // 51
          Function(kTransferComboFn, kPrivate),                                                // 52
          Function(kIsValidCharacterRootFn, kPrivate),                                         // 53
          Function(kIsValidIndexFn, kPrivate),                                                 // 54
          Function(kIsDoingAnyActivityFn, kPrivate),                                           // 55
          On<&R::OnFillDebugView>(kFillDebugView),                                             // 56
          On<&R::OnPrintOrchestrator>(kPrintOrchestrator),                                     // 57
          Function(kLogOrchestratorFn, kPrivate),                                              // 58
      });
}
