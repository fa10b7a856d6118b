// Perception (module 132); see perception_qrx.h.
#include "game/enemyai/perception_qrx.h"

#include <algorithm>
#include <cmath>

#include "game/characters/characterroot_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/characteraibrain_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace perception {

// Keeps a list of the enemies a character knows of and answers questions about them. Once per
// frame StateActive refreshes or drops the listed entries, adds newly seen hostile ones, then
// checks whether the brain's goal can be reached. Sight and hostility come from the character's
// brain, attack targets from the combat orchestrator. OnInit has to run first, as it stores
// character and brain and enters the state. Tactical bits are computed on request, not by the
// frame loop. Messages sent midway may change the list, so several steps test their index again.
const Perception::Property<bool> kShowTacticalInfo{ScriptPropertyId{0x4114706au}, nullptr,
    "control=button|name=Show Tactical Info|caption=Show Tactical Information|msg=command_debug_tactical_info", 3};  // _tShowTacticalInfo
// UpdateKnownEnemies brings the nearest entry to index 0; the others are only partly ordered. An
// index holds only until the next refresh or erase.
const Perception::Property<ScriptList<EnemyStruct>> kKnownEnemyStructList{"m_KnownEnemyStructList:list(EnemyStruct)", nullptr, nullptr, 3};
// Read and cleared by AddNewKnownEnemies: a value gets one chance to enter the list, whether or
// not this brain sees the enemy.
const Perception::Property<EntityRef> kGroupSpottedTarget{ScriptPropertyId{0x72ff5fc5u}, nullptr, nullptr, 3};  // m_eGroupSpottedTarget
const Perception::Property<bool> kIsWayfindTargetReachable{ScriptPropertyId{0x8e196315u}, nullptr, nullptr, 3};  // m_tIsWayfindTargetReachable
const Perception::Property<float> kTacticalUpdateTime{ScriptPropertyId{0x0faf9d99u}, "0.500000",
    "control=slider|min=0.01|max=10.0|caption=Tactical Info Update Timer", 3};  // m_nTacticalUpdateTime
// Only read here, except that leaving StateActive clears it. It decides the current-target bit,
// the colour of a debug arrow and the goal position of an idle brain.
const Perception::Property<EntityRef> kTarget{ScriptPropertyId{0x99046d8au}, nullptr, nullptr, 3};
const Perception::Property<bool> kIsPrimaryAttacker{ScriptPropertyId{0x13cf489eu}, "false", nullptr, 3};  // m_tIsPrimaryAttacker
const Perception::Property<float> kClosestEnemyHeightDiff{ScriptPropertyId{0x483e3c33u}, "-1.000000", nullptr, 3};  // m_nClosestEnemyHeightDiff
const Perception::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 0};
const Perception::Property<EntityRef> kAIBrain{"_eAIBrain:entity", nullptr, nullptr, 0};
// Seconds an enemy out of sight stays listed. With 1.0, one last seen at 10.0 is still kept at
// 10.8 and dropped at 11.2; a dead one is dropped without this grace.
const Perception::Property<float> kMemoryTime{ScriptPropertyId{0x668e0440u}, "1.000000", nullptr, 0};  // _nMemoryTime
const Perception::Property<ScriptList<AIAgentInfo>> kSeenEnemyList{ScriptPropertyId{0x9b213940u}, nullptr, nullptr, 0};  // _SeenEnemyList
const Perception::Property<EntityRef> kFakeTarget{"_eFakeTarget:entity", nullptr, nullptr, 0};
const Perception::Property<float> kQueryInterval{ScriptPropertyId{0x50540927u}, "1.000000", nullptr, 0};  // _nQueryInterval
const Perception::Property<float> kNextQuery{"_nNextQuery:number", "0.000000", nullptr, 0};
const Perception::Property<bool> kQueryPending{ScriptPropertyId{0x8badaccdu}, "false", nullptr, 0};  // _tQueryPending
const Perception::Property<float> kNextTacticalUpdate{"_nNextTacticalUpdate:number", "-1.000000", nullptr, 0};
const Perception::Property<bool> kDebugKnownEnemyButton{"_tDebugKnownEnemy:truth", nullptr,
    "control=button|msg=command_debug_known_enemy|caption=Show Known Enemies", 0};
// The caller of the forced query now running, while kForcedQueryRequest holds one still waiting to
// start. Keeping them apart lets a new request come in before the old answer does.
const Perception::Property<EntityRef> kForcedQueryCaller{ScriptPropertyId{0x10b81d77u}, nullptr, nullptr, 0};  // _eForcedQueryCaller
const Perception::Property<EntityRef> kForcedQueryRequest{ScriptPropertyId{0xf075e319u}, nullptr, nullptr, 0};  // _eForcedQueryRequest
const Perception::Property<Vector> kForcedQueryPos{ScriptPropertyId{0xc9b8199eu}, nullptr, nullptr, 0};  // _vForcedQueryPos

namespace {

// What the perception reads of characters, brains and definitions.
const ScriptNamedProperty<EntityRef> kRootAIBrain{"m_eAIBrain:entity"};
const ScriptNamedProperty<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterDef{"m_eCharacterDef:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterVisual{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<float> kRootFaceHeading{"m_nFaceHeading:number"};
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
const ScriptNamedProperty<bool> kRootPlaceHolder{"m_tIsPlaceHolder:truth"};
const ScriptNamedProperty<int32_t> kDefFaction{"m_iFaction:integer"};
const ScriptNamedProperty<float> kDefAttackDistance{"m_nAttackDistance:number"};
const ScriptNamedProperty<int32_t> kBrainAgentType{"agentType:integer"};
const ScriptNamedProperty<int32_t> kBrainFaction{"agentFaction:integer"};
const ScriptNamedProperty<EntityRef> kBrainFollowTarget{"followTarget:entity"};
const ScriptNamedProperty<Vector> kBrainGotoPos{"gotoPos:vector"};
const ScriptNamedProperty<float> kBrainHalfAngle{"maxVisibilityHalfAngleDeg:number"};
const ScriptNamedProperty<float> kAnnotatorTextScale{"textScale:number"};

// Asked both ways: of the own brain about an enemy's brain, and of the enemy's brain about the own
// one. The first argument is a brain, not a character root.
constexpr Msg<bool(EntityRef, EntityRef)> kIsTargetSeen{"IsTargetSeen(target:entity,seenfaketarget:entity):truth"};
constexpr Msg<bool(EntityRef)> kIsTargetHostile{"IsTargetHostile(entity):truth"};
constexpr Msg<void(ScriptList<AIAgentInfo>)> kGetSeenAIEnemies{"GetSeenAIEnemies(agents:list(AIAgentInfo))"};
constexpr Msg<EntityRef(EntityRef)> kOrchestratorGetTarget{"command_get_target(eCharacterRoot:entity):entity"};
constexpr Msg<void(EntityRef)> kRemoveIsAttacking{"command_remove_is_attacking(eCharacterRoot:entity)"};
constexpr Msg<float()> kGetMaxMeleeDistance{"command_get_max_melee_distance:number"};
constexpr Msg<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};

// Half of a full circle, so the angle OnInit gives the brain shuts out no direction.
const float kVisionHalfAngle = 180.0f;
const float kDebugTextScale = 0.1f;
const float kStartDelayBase = 0.1f;
const float kLowHealthLimit = 40.0f;
const float kRightAngle = 90.0f;
const float kAttackerArrowWidth = 0.01f;
const float kKnownEnemyArrowWidth = 0.05f;
const char* const kDebugChannel = "perception";
const int32_t kAgentIdle = 0;
const int32_t kAgentGoto = 1;
const int32_t kAgentFollow = 2;

float Now() { return WorldLibGameTime(); }

// The private functions, called by member index through the receiver's
// own script type.
struct PerceptionFunctions : Perception::Functions<PerceptionFunctions> {
  void UpdateIsWayfindTargetReachable();               // 15
  void UpdateKnownEnemies();                           // 16
  void UpdateEnemyInfo(ScriptReply<bool> out, int32_t iIndex);  // 17
  void AddNewKnownEnemies();                           // 18
  void KnownEnemyStructListErase(int32_t iIndex);      // 19
  void GetKnownEnemyIndex(ScriptReply<int32_t> out, EntityRef eEnemyCharacterRoot);  // 20
  void KnownEnemyStructListPushBack(EntityRef eNewEnemyCharacterRoot);              // 21
  void ShouldUpdateTacticalInfo(ScriptReply<bool> out);                            // 22
  void UpdateTacticalInfo();                                                       // 23
  void UpdateTacticalInfoForEnemy(int32_t iKnownEnemyIndex);                       // 24
  void HasBitFunction(ScriptReply<bool> out, int32_t iB1, int32_t iB2) { out = HasBit(iB1, iB2); }  // 25
  void DebugTacticalInfo();                                                        // 26
  void ShowKnownEnemies();                                                         // 29

  EntityRef Me() const { return EntityRef(Self()); }
  EntityRef Character() const { return Property(kCharacterRoot).Get(); }
  EntityRef Brain() const { return Property(kAIBrain).Get(); }
  int32_t Count() const { return Property(kKnownEnemyStructList).Size(); }
  // An index outside the list gives a null entity, so callers can pass a stale or negative index
  // and test the result.
  EntityRef EnemyAt(int32_t i) const {
    return i >= 0 && i < Count() ? Property(kKnownEnemyStructList)[i]->eCharacterRoot().Get() : EntityRef();
  }
  // Reads a property of an entity that may be null. Null gives T(), so a missing character has
  // health 0, no placeholder flag and null links, and lookups can be nested without a test at each
  // step.
  template <typename T>
  T Of(const EntityRef& e, const ScriptNamedProperty<T>& p) const {
    return e.Get() ? PropertyOf(e, p).Get() : T();
  }
  Vector WorldPos(const EntityRef& e) const { return Of(e, kWorldPosProperty); }
  bool Alive(const EntityRef& e) const { return Of(e, kRootHealth) > 0.0f; }
};
using F = PerceptionFunctions;
constexpr ScriptFunctionRef<&F::UpdateIsWayfindTargetReachable> kUpdateIsWayfindTargetReachableFn{"UpdateIsWayfindTargetReachable()"};
constexpr ScriptFunctionRef<&F::UpdateKnownEnemies> kUpdateKnownEnemiesFn{"UpdateKnownEnemies()"};
constexpr ScriptFunctionRef<&F::UpdateEnemyInfo> kUpdateEnemyInfoFn{"UpdateEnemyInfo(iIndex:integer):truth"};
constexpr ScriptFunctionRef<&F::AddNewKnownEnemies> kAddNewKnownEnemiesFn{"AddNewKnownEnemies()"};
constexpr ScriptFunctionRef<&F::KnownEnemyStructListErase> kKnownEnemyStructListEraseFn{"KnownEnemyStructListErase(iIndex:integer)"};
constexpr ScriptFunctionRef<&F::GetKnownEnemyIndex> kGetKnownEnemyIndexFn{"GetKnownEnemyIndex(eEnemyCharacterRoot:entity):integer"};
constexpr ScriptFunctionRef<&F::KnownEnemyStructListPushBack> kKnownEnemyStructListPushBackFn{
    "KnownEnemyStructListPushBack(eNewEnemyCharacterRoot:entity)"};
constexpr ScriptFunctionRef<&F::ShouldUpdateTacticalInfo> kShouldUpdateTacticalInfoFn{"ShouldUpdateTacticalInfo():truth"};
constexpr ScriptFunctionRef<&F::UpdateTacticalInfo> kUpdateTacticalInfoFn{"UpdateTacticalInfo()"};
constexpr ScriptFunctionRef<&F::UpdateTacticalInfoForEnemy> kUpdateTacticalInfoForEnemyFn{
    "UpdateTacticalInfoForEnemy(iKnownEnemyIndex:integer)"};
constexpr ScriptFunctionRef<&F::HasBitFunction> kHasBitFn{"HasBit(iB1:integer,iB2:integer):truth"};
constexpr ScriptFunctionRef<&F::DebugTacticalInfo> kDebugTacticalInfoFn{"DebugTacticalInfo()"};
constexpr ScriptFunctionRef<&F::ShowKnownEnemies> kShowKnownEnemiesFn{"ShowKnownEnemies()"};

// --- Known enemies.

void F::UpdateKnownEnemies() {
  // Leaves one of three results in kClosestEnemyHeightDiff: the smallest height difference to a
  // kept enemy, kLostEnemyHeightDiff when the only entry was just dropped, or kNoEnemyHeightDiff
  // when the list was empty or all of several entries were dropped. Enemies added at the end count
  // from the next refresh on.
  const int32_t n = Count();
  Property(kClosestEnemyHeightDiff) = kLostEnemyHeightDiff;
  const Vector own = WorldPos(Character());
  if (n == 1) {
    bool known = false;
    HANDLER_CALL_FOR(known, kUpdateEnemyInfoFn, 0);
    if (known) {
      Property(kClosestEnemyHeightDiff) = std::fabs(own.y - Property(kKnownEnemyStructList)[0]->vPosition().Get().y);
    } else {
      HANDLER_CALL(kKnownEnemyStructListEraseFn, 0);
    }
  } else {
    // Doubles as the starting value of the minimum: an enemy replaces it only with a smaller
    // difference.
    Property(kClosestEnemyHeightDiff) = kNoEnemyHeightDiff;
    // Backwards, because an erase then moves only entries already handled. The messages inside
    // UpdateEnemyInfo can shorten the list, hence the range test for each i.
    for (int32_t i = n - 1; i >= 0; --i) {
      if (i >= Count()) continue;
      bool known = false;
      HANDLER_CALL_FOR(known, kUpdateEnemyInfoFn, i);
      if (!known) {
        HANDLER_CALL(kKnownEnemyStructListEraseFn, i);
        continue;
      }
      auto list = Property(kKnownEnemyStructList);
      const float d = std::fabs(own.y - list[i]->vPosition().Get().y);
      if (d < Property(kClosestEnemyHeightDiff)) Property(kClosestEnemyHeightDiff) = d;
      // One bubble step: the nearer of i and i + 1 goes first.
      if (i + 1 >= list.Size()) continue;
      // Going from the back, the pass carries the nearest entry to index 0 but does not sort the
      // rest. With squared distances 9, 4, 1 the step at i = 1 gives 9, 1, 4 and the step at i = 0
      // gives 1, 9, 4.
      if ((list[i + 1]->vPosition().Get() - own).LengthSquared() < (list[i]->vPosition().Get() - own).LengthSquared()) {
        ScriptFunctionLocal<EnemyStruct> etmp;
        etmp = list[i].Get();
        list[i] = list[i + 1].Get();
        list[i + 1] = etmp.Get();
      }
    }
  }
  // Adding comes after erasing, so when the last known enemy was just dropped, AddNewKnownEnemies
  // starts from an empty list and can report a new group.
  HANDLER_CALL(kAddNewKnownEnemiesFn);
}

// Refreshes one entry and answers whether it may stay; erasing is left to the caller. It stays
// when the enemy is seen, alive and active, or alive and within kMemoryTime of the last sighting.
// Out of sight, time and position are not touched, so vPosition is where the enemy was last seen.
void F::UpdateEnemyInfo(ScriptReply<bool> out, int32_t iIndex) {
  const EntityRef enemy = EnemyAt(iIndex);
  if (!enemy.Get() || Of(enemy, kRootPlaceHolder)) {
    out = false;
    return;
  }
  bool seen = false;
  HANDLER_ASK(seen, Brain(), kIsTargetSeen, Of(enemy, kRootAIBrain), Property(kFakeTarget).Get());
  // The brain's handler ran in between and may have shortened the list, so the index is tested
  // again before the entry is touched.
  if (iIndex >= Count()) {
    out = false;
    return;
  }
  auto entry = Property(kKnownEnemyStructList)[iIndex];
  // An enemy that is seen but dead falls through to the next branch and is dropped; one that is
  // seen but inactive lives on memory only.
  if (seen && Alive(enemy) && characteraibrain::IsNodeActive(enemy)) {
    entry->nLastSeen() = Now();
    entry->vPosition() = WorldPos(enemy);
  } else if (!(Now() - entry->nLastSeen() <= Property(kMemoryTime) && Alive(enemy))) {
    out = false;
    return;
  }
  bool seesMe = false;
  // The reverse question goes to the enemy's brain. It is asked for remembered enemies too, so
  // tSeesMe stays current after this character has lost sight of them.
  HANDLER_ASK(seesMe, Of(enemy, kRootAIBrain), kIsTargetSeen, Of(Character(), kRootAIBrain), Property(kFakeTarget).Get());
  if (iIndex < Count()) Property(kKnownEnemyStructList)[iIndex]->tSeesMe() = seesMe;
  out = true;
}

// Lists the enemies the brain sees, then the one in kGroupSpottedTarget. A placeholder character
// returns before anything is cleared, so a group target then stays for a later call.
void F::AddNewKnownEnemies() {
  if (Of(Character(), kRootPlaceHolder)) return;
  Property(kSeenEnemyList).Clear();
  HANDLER_SEND(Brain(), kGetSeenAIEnemies, Property(kSeenEnemyList).Get());
  // Taken before anything is appended; at the end it tells the first enemies of a new group from
  // additions to a list that already had entries.
  const bool tnewgroupofenemyspotted = Count() == 0;
  for (int32_t i = 0; i < Property(kSeenEnemyList).Size(); ++i) {
    const EntityRef agent = Property(kSeenEnemyList)[i]->aiagent().Get();
    const int32_t faction = Property(kSeenEnemyList)[i]->faction().Get();
    const EntityRef enemy = agent.Get() ? PropertyOf(agent, characteraibrain::kCharacterRoot).Get() : EntityRef();
    if (!Alive(enemy) || !characteraibrain::IsNodeActive(enemy)) continue;
    int32_t k = -1;
    HANDLER_CALL_FOR(k, kGetKnownEnemyIndexFn, enemy);
    // GetKnownEnemyIndex appends at the end, so only the last index can be a new entry. With three
    // entries, a new enemy gets k = 3 while Count() is 4 and goes on; a known one at k = 1 is
    // skipped. A known one standing last passes as well and is merely refreshed again.
    if (k < 0 || k != Count() - 1) continue;
    // Replaces the faction that KnownEnemyStructListPushBack took from the character definition
    // with the one the brain reported.
    Property(kKnownEnemyStructList)[k]->iFaction() = faction;
    HANDLER_CALL(kUpdateEnemyInfoFn, k);
  }
  Property(kSeenEnemyList).Clear();
  const EntityRef spotted = Property(kGroupSpottedTarget).Get();
  // Sight is not required here. An enemy this brain does not see stays listed on its fresh
  // nLastSeen until the memory time runs out.
  if (spotted.Get() && Alive(spotted) && characteraibrain::IsNodeActive(spotted)) {
    int32_t k = -1;
    HANDLER_CALL_FOR(k, kGetKnownEnemyIndexFn, spotted);
    if (k >= 0 && k == Count() - 1) {
      Property(kKnownEnemyStructList)[k]->iFaction() = Of(Of(spotted, kRootAIBrain), kBrainFaction);
      HANDLER_CALL(kUpdateEnemyInfoFn, k);
    }
  }
  Property(kGroupSpottedTarget) = EntityRef();
  // Sent only when this call took the list from empty to filled, so enemies that join later raise
  // no further message.
  if (tnewgroupofenemyspotted && Count() > 0)
    HANDLER_SEND(Of(Character(), kRootBehaviorHandler), behaviorhandler::kNewEnemyGroupSpotted, EnemyAt(0));
}

// The entry's index; a character not listed is appended when hostile. -1
// when it is neither listed nor added.
void F::GetKnownEnemyIndex(ScriptReply<int32_t> out, EntityRef eEnemyCharacterRoot) {
  for (int32_t i = 0; i < Count(); ++i) {
    if (EnemyAt(i).Get() != eEnemyCharacterRoot.Get()) continue;
    out = i;
    return;
  }
  // The append returns nothing, so success shows as a grown list. A lookup through this function
  // can therefore change the list; OnTacticalQuery searches on its own instead.
  const int32_t before = Count();
  HANDLER_CALL(kKnownEnemyStructListPushBackFn, eEnemyCharacterRoot);
  out = Count() > before ? Count() - 1 : -1;
}

// Does not look for duplicates: GetKnownEnemyIndex has searched the list before it calls this.
void F::KnownEnemyStructListPushBack(EntityRef eNewEnemyCharacterRoot) {
  const EntityRef enewwayfindentity = Of(eNewEnemyCharacterRoot, kRootAIBrain);
  bool hostile = false;
  HANDLER_ASK(hostile, Brain(), kIsTargetHostile, enewwayfindentity);
  if (!hostile) return;
  ScriptFunctionLocal<EnemyStruct> e;
  e->eCharacterRoot() = eNewEnemyCharacterRoot;
  e->iFaction() = Of(Of(eNewEnemyCharacterRoot, kRootCharacterDef), kDefFaction);
  // Starts the memory time at the moment of adding, so an enemy not in sight right now is not
  // judged by an unset time.
  e->nLastSeen() = Now();
  Property(kKnownEnemyStructList).PushBack(e.Get());
  HANDLER_CALL(kUpdateEnemyInfoFn, Count() - 1);
}

// Removes an entry and, if it was the current target, first has the orchestrator drop this
// character as an attacker. kTarget itself is left as it is. The index is tested again because
// messages went out in between.
void F::KnownEnemyStructListErase(int32_t iIndex) {
  if (iIndex < 0 || iIndex >= Count()) return;
  const EntityRef enemy = EnemyAt(iIndex);
  EntityRef target;
  HANDLER_ASK(target, Me(), kGetTarget);
  if (enemy.Get() == target.Get()) HANDLER_SEND(WorldLibCombatOrchestrator(), kRemoveIsAttacking, Character());
  if (iIndex < Count()) Property(kKnownEnemyStructList).Erase(iIndex);
}

// --- Tactical bits.

void F::ShouldUpdateTacticalInfo(ScriptReply<bool> out) {
  // Not a plain query: a true answer also moves the timer on. With the interval at 0.5, a call at
  // 10.0 passes, one at 10.2 fails and one at 10.5 passes again.
  if (Now() < Property(kNextTacticalUpdate)) {
    out = false;
    return;
  }
  Property(kNextTacticalUpdate) = Now() + Property(kTacticalUpdateTime);
  out = true;
}

// The timer is asked once for the whole list; asked per enemy, the first yes would leave the
// others without an update.
void F::UpdateTacticalInfo() {
  bool due = false;
  HANDLER_CALL_FOR(due, kShouldUpdateTacticalInfoFn);
  if (!due) return;
  for (int32_t i = 0; i < Count(); ++i) HANDLER_CALL(kUpdateTacticalInfoForEnemyFn, i);
}

// The angle in degrees between two unit vectors.
float AngleDegrees(const Vector& a, const Vector& b) {
  // Rounding can push the dot product of unit vectors slightly past 1, where acos has no result.
  const float cosine = std::min(1.0f, std::max(-1.0f, a.Dot(b)));
  // The factors turn radians into degrees, 360 over two pi: a cosine of 0 gives about 1.5708, and
  // times 360 times 0.15915 that is 90.
  return std::acos(cosine) * 360.0f * 0.1591549962759018f;
}

// Builds the mask anew and stores it in the entry. Bits are summed with +=, which works only while
// each is added at most once; pairs such as front and rear come from the two arms of one choice. A
// null enemy, a placeholder or an index outside the list leaves without storing anything.
void F::UpdateTacticalInfoForEnemy(int32_t iKnownEnemyIndex) {
  // The answer is dropped and the bits are computed in any case. Coming from UpdateTacticalInfo,
  // the timer has just been set; coming from OnTacticalQuery, a due timer moves on by one
  // interval.
  HANDLER_CALL(kShouldUpdateTacticalInfoFn);
  const EntityRef eenemy = EnemyAt(iKnownEnemyIndex);
  if (!eenemy.Get() || Of(eenemy, kRootPlaceHolder)) return;
  const EntityRef self = Character();
  const Vector own = WorldPos(self);
  int32_t ibitmask = 0;
  EntityRef attacked;
  HANDLER_ASK(attacked, WorldLibCombatOrchestrator(), kOrchestratorGetTarget, eenemy);
  if (attacked.Get() && attacked.Get() == self.Get()) ibitmask += kIsAttackingMe;
  const EntityRef handler = Of(self, kRootBehaviorHandler);
  const EntityRef def = handler.Get() ? PropertyOf(handler, behaviorhandler::kAIDef).Get() : EntityRef();
  float melee = 0.0f;
  HANDLER_ASK(melee, def, kGetMaxMeleeDistance);
  if (iKnownEnemyIndex >= Count()) return;
  // Measured to vPosition, the place last seen, while the direction further down uses the enemy's
  // present position.
  const float d = std::sqrt((Property(kKnownEnemyStructList)[iKnownEnemyIndex]->vPosition().Get() - own).LengthSquared());
  // Attack range is tested only inside melee range. With melee 3 and attack distance 2, d = 1.5
  // sets both bits, 2.5 only kWithinMeleeRange and 4 only kOutsideMeleeRange; d = 3 counts as
  // outside too.
  if (melee > d) {
    ibitmask += kWithinMeleeRange;
    if (Of(def, kDefAttackDistance) > d) ibitmask += kWithinAttackRange;
  } else {
    ibitmask += kOutsideMeleeRange;
  }
  bool flag = false;
  HANDLER_ASK(flag, eenemy, characterroot::kIsStunned);
  ibitmask += flag ? kIsStunned : kIsNotStunned;
  flag = false;
  HANDLER_ASK(flag, eenemy, characterroot::kIsProne);
  ibitmask += flag ? kIsProne : kIsNotProne;
  bool notProne = false, notStunned = false;
  HANDLER_CALL_FOR(notProne, kHasBitFn, ibitmask, kIsNotProne);
  HANDLER_CALL_FOR(notStunned, kHasBitFn, ibitmask, kIsNotStunned);
  // Set when at least one of the two holds, so only an enemy stunned and prone at once lacks this
  // bit.
  if (notProne || notStunned) ibitmask += kIsNotStunnedOrProne;
  const Vector toEnemy = WorldPos(eenemy) - own;
  const float length = std::sqrt(toEnemy.LengthSquared());
  // An enemy on the very same spot has no direction; the zero vector avoids a division by zero.
  const Vector vtargetdir = length > 0.0f ? toEnemy * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
  Vector face;
  HANDLER_CALL_FOR(face, mathlib::kToDirection, Of(self, kRootFaceHeading));
  // Front and rear are measured against the character's heading, right and left against the
  // visual's x axis in world space. An enemy 30 degrees off the heading and 120 degrees off the
  // right axis gets kPlacementFront and kPlacementLeft.
  ibitmask += AngleDegrees(vtargetdir, face) < kRightAngle ? kPlacementFront : kPlacementRear;
  Vector vright;
  HANDLER_ASK(vright, Of(self, kRootCharacterVisual), kConvertDirectionToWorldSpace, Vector(1.0f, 0.0f, 0.0f));
  ibitmask += AngleDegrees(vtargetdir, vright) < kRightAngle ? kPlacementRight : kPlacementLeft;
  ibitmask += eenemy.Get() == Property(kTarget).Get().Get() ? kCurrentTarget : kNotCurrentTarget;
  if (Of(eenemy, kRootHealth) < kLowHealthLimit) ibitmask += kLowHealth;
  const EntityRef enemyHandler = Of(eenemy, kRootBehaviorHandler);
  const EntityRef enemyPerception =
      enemyHandler.Get() ? PropertyOf(enemyHandler, behaviorhandler::kPerception).Get() : EntityRef();
  // Needs both sides: the enemy must be attacking this character, and the enemy's own perception
  // must mark it as a primary attacker.
  if ((ibitmask & kIsAttackingMe) && enemyPerception.Get() && PropertyOf(enemyPerception, kIsPrimaryAttacker).Get())
    ibitmask += kIsPrimaryTarget;
  if (iKnownEnemyIndex < Count()) Property(kKnownEnemyStructList)[iKnownEnemyIndex]->iTacticalInfo() = ibitmask;
}

// --- Debug drawing: only the arrows show.

void F::DebugTacticalInfo() {
  // Draws from the stored masks without refreshing them, so the arrows are as old as the last
  // tactical update.
  const Vector own = WorldPos(Of(Character(), kRootCharacterPhysics));
  const Vector green = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAnnotationGreen).Get();
  for (int32_t i = 0; i < Count(); ++i) {
    if (!HasBit(Property(kKnownEnemyStructList)[i]->iTacticalInfo(), kIsAttackingMe)) continue;
    const Vector from = WorldPos(Of(EnemyAt(i), kRootCharacterPhysics));
    HANDLER_SEND(BuiltinValueOf(kAnnotateValue), kSolidArrowMessage, kDebugChannel, from, own, kAttackerArrowWidth, 0.0f,
                 green);
  }
}

void F::ShowKnownEnemies() {
  // Raises both ends of each arrow by one unit above the entity positions.
  const Vector up(0.0f, 1.0f, 0.0f);
  const Vector from = WorldPos(Character()) + up;
  const EntityRef library(ProjectLib::GetLibraryEntity());
  for (int32_t i = 0; i < Count(); ++i) {
    const EntityRef etarget = EnemyAt(i);
    const bool current = etarget.Get() == Property(kTarget).Get().Get();
    const Vector colour = PropertyOf(library, current ? projectlib::kAnnotationRed : projectlib::kAnnotationBlue).Get();
    HANDLER_SEND(BuiltinValueOf(kAnnotateValue), kSolidArrowMessage, kDebugChannel, from, WorldPos(etarget) + up,
                 kKnownEnemyArrowWidth, 0.0f, colour);
  }
}

// --- Reachability of the brain's goal.

void F::UpdateIsWayfindTargetReachable() {
  // Works out the goal position by agent type and asks the brain about it; the answer arrives in
  // OnIsPosReachableResult, and until then the old result stands. The type is tested ahead of the
  // timer, so an unsupported type turns the result false without delay.
  const EntityRef brain = Of(Character(), kRootAIBrain);
  const int32_t iagenttype = Of(Brain(), kBrainAgentType);
  if (iagenttype != kAgentIdle && iagenttype != kAgentGoto && iagenttype != kAgentFollow) {
    Property(kIsWayfindTargetReachable) = false;
    return;
  }
  if (!(Property(kNextQuery) < Now())) return;
  // Set before the tests below, so a round that ends early, for want of a follow target or because
  // a query is open, also waits a full interval for the next try.
  Property(kNextQuery) = Now() + Property(kQueryInterval);
  Vector vpos(0.0f, 0.0f, 0.0f);
  if (iagenttype == kAgentFollow) {
    // The follow target is itself a brain, so the way to a position leads through its character
    // root to the physics entity.
    const EntityRef follow = Of(Brain(), kBrainFollowTarget);
    if (!follow.Get()) {
      Property(kIsWayfindTargetReachable) = false;
      return;
    }
    vpos = WorldPos(Of(PropertyOf(follow, characteraibrain::kCharacterRoot).Get(), kRootCharacterPhysics));
  } else if (iagenttype == kAgentGoto) {
    vpos = Of(Brain(), kBrainGotoPos);
  } else if (Property(kTarget).Get().Get()) {
    vpos = WorldPos(Of(Property(kTarget).Get(), kRootCharacterPhysics));
  }
  // A waiting forced request takes the turn of the ordinary query, and the position worked out
  // above goes unused.
  if (Property(kForcedQueryRequest).Get().Get()) {
    HANDLER_SEND(Me(), kStartForcePosReachable);
    return;
  }
  if (Property(kQueryPending)) return;
  HANDLER_SEND(brain, characteraibrain::kIsPosReachable, Me(), vpos);
  Property(kQueryPending) = true;
}

// --- Blocks.

struct StateActive;

struct Root : Perception::Block<Root> {
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iindex2, "iindex");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }
  ScriptList<EnemyStruct> Known() const { return Property(kKnownEnemyStructList).Get(); }
  EntityRef EnemyAt(int32_t k) const { return Known()[k]->eCharacterRoot().Get(); }
  bool Inside(int32_t k) const { return k >= 0 && k < Property(kKnownEnemyStructList).Size(); }

  void OnGetTarget(ScriptReply<EntityRef> out) { out = Property(kTarget).Get(); }
  void OnUpdateTacticalInfo() { HANDLER_CALL(kUpdateTacticalInfoFn); }
  void OnDebugTacticalInfo() { HANDLER_CALL(kDebugTacticalInfoFn); }
  void OnGetKnownEnemyIndex(ScriptReply<int32_t> out, EntityRef eCharacterRoot) {
    int32_t k = -1;
    HANDLER_CALL_FOR(k, kGetKnownEnemyIndexFn, eCharacterRoot);
    out = k;
  }
  void OnTacticalQuery(ScriptReply<bool> out, EntityRef eTarget, int32_t iBitmask) {
    out = false;
    if (!eTarget.Get() || PropertyOf(eTarget, kRootPlaceHolder).Get()) return;
    // Searches directly, because GetKnownEnemyIndex could append the target. Without a match
    // iindex ends at Size(), which Inside rejects.
    for (iindex = 0; iindex < Property(kKnownEnemyStructList).Size(); ++iindex)
      if (EnemyAt(iindex).Get() == eTarget.Get()) break;
    if (!Inside(iindex)) return;
    // Computes the bits afresh for this one enemy, whether the timer is due or not. The messages
    // sent for it may change the list, so Inside is asked again before the mask is read.
    HANDLER_CALL(kUpdateTacticalInfoForEnemyFn, iindex.Get());
    out = Inside(iindex) && HasBit(Known()[iindex]->iTacticalInfo(), iBitmask);
  }
  void OnTacticalQueryIndexed(ScriptReply<bool> out, int32_t iIndex, int32_t iBitmask) {
    // Reads the stored mask as it is; unlike OnTacticalQuery it refreshes nothing.
    out = Inside(iIndex) && HasBit(Known()[iIndex]->iTacticalInfo(), iBitmask);
  }
  void OnCharacterPlaceholdingOut(EntityRef eTarget) {
    int32_t k = -1;
    // A hostile target that was not listed is appended by this lookup and erased again by the next
    // step.
    HANDLER_CALL_FOR(k, kGetKnownEnemyIndexFn, eTarget);
    if (k >= 0) HANDLER_CALL(kKnownEnemyStructListEraseFn, k);
  }
  void OnCanSeeTargetIndex(ScriptReply<bool> out, int32_t iIndex) {
    out = false;
    if (!Inside(iIndex)) return;
    const EntityRef brain = Property(kAIBrain).Get();
    const EntityRef enemy = EnemyAt(iIndex);
    bool seen = false;
    // A live question to the brain, so an enemy that is merely remembered can be listed and still
    // give false.
    HANDLER_ASK(seen, brain, kIsTargetSeen, enemy.Get() ? PropertyOf(enemy, kRootAIBrain).Get() : EntityRef(),
                Property(kFakeTarget).Get());
    out = seen;
  }
  void OnCanSeeTarget(ScriptReply<bool> out) {
    out = false;
    const EntityRef target = Property(kTarget).Get();
    if (!target.Get()) return;
    int32_t k = -1;
    // The lookup may append a hostile target that was not listed. The sight test itself is left to
    // OnCanSeeTargetIndex, through a message to this same node.
    HANDLER_CALL_FOR(k, kGetKnownEnemyIndexFn, target);
    if (k < 0) return;
    bool seen = false;
    HANDLER_ASK(seen, Me(), kCanSeeTargetIndex, k);
    out = seen;
  }
  void OnInit(EntityRef eCharacterRoot);
  void OnDebugKnownEnemy() { Property(kDebugKnownEnemyButton) = !Property(kDebugKnownEnemyButton).Get(); }
};

// Starts after a random delay that spreads many perceptions over time, then
// refreshes the known enemies and the goal's reachability once per frame.
struct StateActive : Perception::Block<StateActive> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT(StartDelay());
    // Counts as reachable until the first test or answer says otherwise.
    Property(kIsWayfindTargetReachable) = true;
    while (true) {
      SCRIPT_CALL(kUpdateKnownEnemiesFn);
      SCRIPT_CALL(kUpdateIsWayfindTargetReachableFn);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnExit() { Property(kTarget) = EntityRef(); }
  float StartDelay() {
    float r = 0.0f;
    this->CallFor(r, kRandNumberBuiltin);
    // With the default interval of 1.0 and r = 0.25 the delay is 0.35 seconds; at r = 0 the base
    // of 0.1 remains.
    return Property(kQueryInterval) * r + kStartDelayBase;
  }
  EntityRef Me() const { return EntityRef(Self()); }
  EntityRef BrainOfCharacter() const {
    const EntityRef character = Property(kCharacterRoot).Get();
    return character.Get() ? PropertyOf(character, kRootAIBrain).Get() : EntityRef();
  }

  void OnIsPosReachableResult(bool tIsReachable) {
    Property(kQueryPending) = false;
    // The answer to a forced query lands here too, so the property then speaks of the forced
    // position until it is next written.
    Property(kIsWayfindTargetReachable) = tIsReachable;
    // Forgotten before it hears the answer: it may ask again at once.
    const EntityRef caller = Property(kForcedQueryCaller).Get();
    Property(kForcedQueryCaller) = EntityRef();
    if (caller.Get()) HANDLER_SEND(caller, kIsPosReachableResult, tIsReachable);
    // A request that came in while the query was open starts now, without waiting for the timer.
    if (Property(kForcedQueryRequest).Get().Get()) HANDLER_SEND(Me(), kStartForcePosReachable);
  }
  void OnForceIsPosReachable(EntityRef eCaller, Vector vTargetPos) {
    // There is one waiting slot: a second request before the first has started takes its place.
    // With a query open, the start is left to OnIsPosReachableResult or to the next due round of
    // UpdateIsWayfindTargetReachable.
    Property(kForcedQueryRequest) = eCaller;
    Property(kForcedQueryPos) = vTargetPos;
    if (!Property(kQueryPending)) HANDLER_SEND(Me(), kStartForcePosReachable);
  }
  void OnStartForcePosReachable() {
    // Moves the request from waiting to running, which frees the slot for a new one before the
    // brain is asked.
    Property(kForcedQueryCaller) = Property(kForcedQueryRequest).Get();
    Property(kForcedQueryRequest) = EntityRef();
    HANDLER_SEND(BrainOfCharacter(), characteraibrain::kIsPosReachable, Me(), Property(kForcedQueryPos).Get());
    Property(kQueryPending) = true;
    // Puts the next ordinary query off by an interval, so it does not follow straight after the
    // forced one.
    Property(kNextQuery) = Now() + Property(kQueryInterval);
  }
  void OnForcePosReachableUpdate() {
    // With -1 the timer test passes in the next round, and waking the task brings that round on
    // early.
    Property(kNextQuery) = -1.0f;
    HANDLER_WAKE_TASK();
  }
};

// A null character gives a null brain; the brain's vision angle is then not set, but StateActive
// is entered all the same. The tactical timer is put to -1 so that the first update is due at
// once.
void Root::OnInit(EntityRef eCharacterRoot) {
  Property(kCharacterRoot) = eCharacterRoot;
  const EntityRef brain = eCharacterRoot.Get() ? PropertyOf(eCharacterRoot, kRootAIBrain).Get() : EntityRef();
  Property(kAIBrain) = brain;
  if (brain.Get()) PropertyOf(brain, kBrainHalfAngle) = kVisionHalfAngle;
  Property(kDebugKnownEnemyButton) = false;
  Property(kNextTacticalUpdate) = -1.0f;
  const EntityRef annotator = BuiltinValueOf(kAnnotateValue);
  if (annotator.Get()) PropertyOf(annotator, kAnnotatorTextScale) = kDebugTextScale;
  HANDLER_ENTER_STATE(StateActive);
}

}  // namespace
}  // namespace perception

Script* RegisterPerceptionScript(int moduleIndex) {
  using namespace perception;
  using R = Root;
  using S = StateActive;
  const int kPrivate = kAccessPrivate;
  static const ScriptLocalDecl kReachLocals[] = {{"iagenttype", "integer"}, {"vpos", "vector"}};
  static const ScriptLocalDecl kUpdateLocals[] = {{"i", "integer"}, {"ndelta", "number"}, {"etmp", "enemystruct"}};
  static const ScriptLocalDecl kAddLocals[] = {
      {"tnewgroupofenemyspotted", "truth"}, {"i", "integer"}, {"k", "integer"}, {"k", "integer"}};
  static const ScriptLocalDecl kIndexLocals[] = {{"i", "integer"}};
  static const ScriptLocalDecl kPushLocals[] = {{"enewwayfindentity", "entity"}, {"e", "enemystruct"}};
  static const ScriptLocalDecl kTacticalLocals[] = {{"i", "integer"}};
  static const ScriptLocalDecl kEnemyLocals[] = {
      {"ibitmask", "integer"}, {"eenemy", "entity"}, {"vtargetdir", "vector"}, {"vright", "vector"}};
  static const ScriptLocalDecl kDebugLocals[] = {{"qorient", "quaternion"}, {"sindent", "string"}, {"i", "integer"},
                                                 {"s", "string"},           {"vorient", "vector"},  {"vright", "vector"},
                                                 {"vpos", "vector"}};
  static const ScriptLocalDecl kShowLocals[] = {{"v", "vector"}, {"i", "integer"}, {"", "integer"}, {"etarget", "entity"}};
  // The numbers on the right are positions in this list. The private functions are called by
  // member index, so an entry put in the middle would shift the later ones.
  return RegisterScriptModule<Perception>(
      ScriptModuleHeader("Perception", moduleIndex).Base("Node").SecondFlag(),
      {
          RootBlock<R>(),                                                     // 0
          On<&R::OnGetTarget>(kGetTarget),                                    // 1
          On<&R::OnUpdateTacticalInfo>(kUpdateTacticalInfo),                  // 2
          On<&R::OnDebugTacticalInfo>(kDebugTacticalInfo),                    // 3
          On<&R::OnGetKnownEnemyIndex>(kGetKnownEnemyIndex),                  // 4
          On<&R::OnTacticalQuery>(kTacticalQuery),                            // 5
          On<&R::OnTacticalQueryIndexed>(kTacticalQueryIndexed),              // 6
          On<&R::OnCharacterPlaceholdingOut>(kCharacterPlaceholdingOut),      // 7
          On<&R::OnCanSeeTargetIndex>(kCanSeeTargetIndex),                    // 8
          On<&R::OnCanSeeTarget>(kCanSeeTarget),                              // 9
          StateBlock<S>("StateActive", kPrivate),                             // 10
          On<&S::OnIsPosReachableResult>(kIsPosReachableResult),              // 11
          On<&S::OnForceIsPosReachable>(kForceIsPosReachable),                // 12
          On<&S::OnStartForcePosReachable>(kStartForcePosReachable),          // 13
          On<&S::OnForcePosReachableUpdate>(kForcePosReachableUpdate),        // 14
          Function(kUpdateIsWayfindTargetReachableFn, kReachLocals, kPrivate),  // 15
          Function(kUpdateKnownEnemiesFn, kUpdateLocals, kPrivate),           // 16
          Function(kUpdateEnemyInfoFn, kPrivate),                             // 17
          Function(kAddNewKnownEnemiesFn, kAddLocals, kPrivate),              // 18
          Function(kKnownEnemyStructListEraseFn, kPrivate),                   // 19
          Function(kGetKnownEnemyIndexFn, kIndexLocals, kPrivate),            // 20
          Function(kKnownEnemyStructListPushBackFn, kPushLocals, kPrivate),   // 21
          Function(kShouldUpdateTacticalInfoFn, kPrivate),                    // 22
          Function(kUpdateTacticalInfoFn, kTacticalLocals, kPrivate),         // 23
          Function(kUpdateTacticalInfoForEnemyFn, kEnemyLocals, kPrivate),    // 24
          Function(kHasBitFn, kPrivate),                                      // 25
          Function(kDebugTacticalInfoFn, kDebugLocals, kPrivate),             // 26
          On<&R::OnInit>(kInit),                                              // 27
          On<&R::OnDebugKnownEnemy>(kDebugKnownEnemy),                        // 28
          Function(kShowKnownEnemiesFn, kShowLocals, kPrivate),               // 29
      });
}
