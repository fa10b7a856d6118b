// LeaderEnemy (module 339): the behaviour an enemy whose definition marks
// it as a leader runs beside its own state machine. While it has the focus
// the leader is registered with the combat orchestrator as its faction's
// leader. It keeps out of the fight while enough allies attack its target,
// and every 5 to 8 seconds stops, beckons and faces the target for 3 to 5
// seconds. It steers its own enemy behaviour only through forced states:
// none while too few allies attack (it fights like any enemy), HANG_BACK
// between beckonings and IDLING with a timer while it beckons. A
// follow-pivot order of the enemy is never overridden.
#include <string>

#include "game/characters/characterdef_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/onoffenemies_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/enemy_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace leaderenemy {

using namespace behaviormovement;

struct LeaderEnemy : ScriptModule<LeaderEnemy, Behavior> {};
using M = LeaderEnemy;

const M::Property<float> kWaitTimeMin{"_nWaitTimeMin:number", "5.000000", nullptr, 0};             // 4
const M::Property<float> kWaitTimeMax{"_nWaitTimeMax:number", "8.000000", nullptr, 0};             // 5
const M::Property<float> kWaitTimer{"_nWaitTimer:number", "0.000000", nullptr, 0};                 // 6
const M::Property<float> kBeckoningTimeMin{"_nBeckoningTimeMin:number", "3.000000", nullptr, 0};   // 7
const M::Property<float> kBeckoningTimeMax{"_nBeckoningTimeMax:number", "5.000000", nullptr, 0};   // 8
const M::Property<float> kBeckoningTimer{"_nBeckoningTimer:number", "0.000000", nullptr, 0};       // 9
const M::Property<ScriptText> kState{"_sState:string", nullptr, nullptr, 0};                       // 10

// STATE_OF_MIND___AGGRESSIVE.
const int32_t kAggressive = 1;
// The orders: hang back until a leader is gone or an enemy comes into melee
// range; idle (beckon) until then or until the timer runs out.
const int32_t kHangBackCriteria = ailib::kStopCriteriaLeaderPresent + ailib::kStopCriteriaEnemyInMeleeRange;
const int32_t kBeckonCriteria =
    ailib::kStopCriteriaLeaderPresent + ailib::kStopCriteriaTimer + ailib::kStopCriteriaEnemyInMeleeRange;
// The limit of a definition that declares none (neither an enemy's nor a boss's).
const int32_t kDefaultHangbackIfAlliesPresent = 2;
const int kOnOffEnemiesIndex = 123;

const ScriptNamedProperty<int32_t> kDefHangbackIfAlliesPresent{"m_iHangbackIfAlliesPresent:integer"};
const ScriptNamedProperty<int32_t> kRootStateOfMind{"m_iStateOfMind:integer"};
const ScriptNamedProperty<int32_t> kCharacterDefFaction{"m_iFaction:integer"};

constexpr ScriptMessage<int32_t(EntityRef)> kGetNumberOfAttackers{
    "command_get_number_of_attackers(eCharacterRoot:entity):integer"};
constexpr ScriptMessage<void(int32_t)> kRegisterLeader{"command_register_leader(iFaction:integer)"};
constexpr ScriptMessage<void(int32_t)> kUnregisterLeader{"command_unregister_leader(iFaction:integer)"};

using Ctx = ScriptModuleContext<M>;
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }
EntityRef Character(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }
EntityRef Definition(const Ctx& c) { return Of(c, Inherited(c, behavior::kBehaviorHandler), kHandlerAIDef); }
float Now() { return WorldLibGameTime(); }

int32_t HangbackIfAlliesPresent(const Ctx& c) {
  const EntityRef def = Definition(c);
  if (!IsDefinitionOf(def, {kEnemyDefIndex, kUnderbossDefIndex})) return kDefaultHangbackIfAlliesPresent;
  return c.PropertyOf(def, kDefHangbackIfAlliesPresent).Get();
}
// The character's faction: its character definition's, or the faction an
// OnOffEnemies node stands for; 0 for anything else.
int32_t Faction(const Ctx& c) {
  const EntityRef def = Of(c, Character(c), kRootCharacterDef);
  if (!def.Get() || !def.Get()->GetType()) return 0;
  const Script* script = def.Get()->GetType()->GetScript();
  if (ScriptIsA(script, CharacterDef::GetScript())) return c.PropertyOf(def, kCharacterDefFaction).Get();
  if (ScriptIsA(script, GetScriptByModuleIndex(kOnOffEnemiesIndex))) return c.PropertyOf(def, onoffenemies::kFaction).Get();
  return 0;
}

struct Functions : M::Functions<Functions> {
  void BroadCastLeaderPresent() { HANDLER_SEND(WorldLibCombatOrchestrator(), kRegisterLeader, Faction(*this)); }
  void BroadCastLeaderLeaving() { HANDLER_SEND(WorldLibCombatOrchestrator(), kUnregisterLeader, Faction(*this)); }
};
constexpr ScriptFunctionRef<&Functions::BroadCastLeaderPresent> kBroadCastLeaderPresent{"BroadCast_LeaderPresent()"};
constexpr ScriptFunctionRef<&Functions::BroadCastLeaderLeaving> kBroadCastLeaderLeaving{"BroadCast_LeaderLeaving()"};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot) { HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot); }
  void OnGotFocus();
  void OnNothing() {}
  void OnNothingWith(EntityRef) {}
  void OnSetFollowPivot(EntityRef, float, bool) {}
  void OnFalse(ScriptReply<bool> out) { out = false; }
  void OnIsAttackSuccessful(ScriptReply<bool> out, EntityRef) { out = true; }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    if (!eTextBox.Get()) return;
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + prefix.Get().CStr() + "Leader Enemy: \n";
    if (!Property(kState).Get().IsEmpty()) text += std::string(prefix.Get().CStr()) + Property(kState).Get().CStr();
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  }
};

struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(float, nheadface);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    SCRIPT_CALL(kBroadCastLeaderPresent);
    while (true) {
      SCRIPT_DO(Pass());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnExit() { Call(kBroadCastLeaderLeaving); }

  // One pass of the leader's phases.
  void Pass() {
    EntityRef target;
    HANDLER_ASK(target, Inherited(*this, behavior::kPerception), kGetTarget);
    if (!target.Get()) return;
    Property(kState) = ScriptText("");
    const EntityRef character = Character(*this);
    if (!character.Get() || PropertyOf(character, kRootStateOfMind).Get() != kAggressive) return;
    EntityRef root;
    HANDLER_ASK(root, Inherited(*this, behavior::kBehaviorHandler), behaviorhandler::kGetBehavior);
    bool following = false;
    HANDLER_ASK(following, root, enemy::kForcedStateIs, static_cast<int32_t>(enemy::kFollowPivot));
    if (following) return;
    int32_t attackers = 0;
    HANDLER_ASK(attackers, WorldLibCombatOrchestrator(), kGetNumberOfAttackers, target);
    if (attackers < HangbackIfAlliesPresent(*this)) {
      // Too few allies on the target: the leader fights like any enemy.
      bool forced = false;
      HANDLER_ASK(forced, root, enemy::kHasForcedState);
      if (forced) HANDLER_SEND(root, behavior::kStopForcedState);
      return;
    }
    if (!(Now() > Property(kWaitTimer).Get()) && !(Property(kBeckoningTimer).Get() > Now())) {
      // Waiting between beckonings.
      bool forced = false;
      HANDLER_ASK(forced, root, enemy::kHasForcedState);
      if (!forced) HANDLER_SEND(root, enemy::kSetForcedState, static_cast<int32_t>(enemy::kHangBack), kHangBackCriteria);
      return;
    }
    if (Property(kBeckoningTimer).Get() < Now()) {
      // Both the wait and the last beckoning are over: beckon.
      float r1 = 0.0f, r2 = 0.0f;
      HANDLER_CALL_FOR(r1, kRandNumberBuiltin);
      HANDLER_CALL_FOR(r2, kRandNumberBuiltin);
      const float waitMin = Property(kWaitTimeMin).Get();
      const float beckonMin = Property(kBeckoningTimeMin).Get();
      Property(kWaitTimer) = Now() + waitMin + r1 * (Property(kWaitTimeMax).Get() - waitMin);
      Property(kBeckoningTimer) = beckonMin + r2 * (Property(kBeckoningTimeMax).Get() - beckonMin);
      HANDLER_SEND(root, behavior::kStopForcedState);
      HANDLER_SEND(root, enemy::kSetForcedState, static_cast<int32_t>(enemy::kIdling), kBeckonCriteria);
      HANDLER_SEND(root, enemy::kSetForcedStateTime, Property(kBeckoningTimer).Get());
      HANDLER_SEND(character, characterroot::kForceBeckoning);
      Property(kBeckoningTimer) = Now() + Property(kBeckoningTimer).Get();
    }
    // Beckoning: turn on the spot to face the target.
    HANDLER_CALL_FOR(nheadface, mathlib::kToHeading, PositionOf(*this, target) - PositionOf(*this, character));
    HANDLER_SEND(character, characterroot::kSetMovement, nheadface.Get(), nheadface.Get(), 0.0f);
  }
};

void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

}  // namespace leaderenemy

Script* RegisterLeaderEnemyScript(int moduleIndex) {
  using namespace leaderenemy;
  using R = Root;
  using S = StateActive;
  return RegisterScriptModule<M>(
      ScriptModuleHeader("LeaderEnemy", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                               // 0
          Override(On<&R::OnInit>(behavior::kInit)),                              // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),                      // 3
          Override(On<&R::OnNothing>(behavior::kLostFocus)),                      // 4
          Override(On<&R::OnNothingWith>(behavior::kReactToAttack)),              // 5
          Override(On<&R::OnNothingWith>(behavior::kWhenAttacked)),               // 6
          Override(On<&R::OnFalse>(behavior::kIsBehaviorRunning)),                // 7
          Override(On<&R::OnNothing>(behavior::kAttackAnimationStarted)),         // 8
          Override(On<&R::OnNothing>(behavior::kForceUpdate)),                    // 9
          Override(On<&R::OnNothing>(behavior::kForceStepBack)),                  // 10
          Override(On<&R::OnSetFollowPivot>(behavior::kSetFollowPivot)),          // 11
          Override(On<&R::OnNothingWith>(behavior::kUse)),                        // 12
          Override(On<&R::OnNothing>(behavior::kStopForcedState)),                // 13
          Override(On<&R::OnIsAttackSuccessful>(behavior::kIsAttackSuccessful)),  // 14
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),            // 15
          StateBlock<S>("StateActive", kAccessPrivate),                           // 24
          On<&S::OnLostFocus>(behavior::kLostFocus),                              // 25
          On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),              // 26
          Function(kBroadCastLeaderPresent, kAccessPrivate),                      // 27
          Function(kBroadCastLeaderLeaving, kAccessPrivate),                      // 28
      });
}
