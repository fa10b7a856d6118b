// AttackKillTargetPartner (module 356): the fighting behaviour the combat
// analyser chooses when kill wins over crowd control. It picks one enemy,
// weakened ones that attack the hero first, chases it with the AI brain's
// follow agent at attack distance, steps back when too close, and kills it
// with normal attacks through the analyser, a step-around window for the
// hero of type 0, throws or the electrified armour for the hero of type 1.
// It runs until it loses the focus.
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/combat/combatfamily.h"
#include "game/combat/partnerdef_qrx.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

// Runs a frame-by-frame loop that turns a chosen enemy into movement and attack messages for the
// hero. Each pass picks a victim, asks for a lock on it, then reads the target back from
// perception; that answer, not the choice, steers the rest of the pass. The distance to it selects
// agent, heading and speed, and inside attack distance the analyser's timing decides whether a
// blow follows. The loop opens the step-around window and the root closes it when an attack
// animation starts, so the two share that property. The root's debug view prints the movement text
// the loop last stored.
struct AttackKillTargetPartner : ScriptModule<AttackKillTargetPartner, Behavior> {};

namespace attackkilltargetpartner {

using M = AttackKillTargetPartner;
const combatfamily::FrameProperties<M> kFrame;                                                           // 4-5
// Game time after which a special may be tried again, not a remaining duration; the default of 0
// lets the first try through as soon as the clock has passed 0.
const M::Property<float> kSpecialAttackCooldown{"_nSpecialAttackCooldown:number", nullptr, nullptr, 0};  // 6
// Game time at which the step-around window ends; the window counts as open while the clock is
// below it.
const M::Property<float> kStepAroundTime{"_nStepAroundTime:number", nullptr, nullptr, 0};                // 7

namespace {

using namespace combatfamily;
using behaviormovement::kFollowAgent;
using behaviormovement::kIdleAgent;
using behaviormovement::kWanderAgent;

// The hero's electric armour charge (CharacterRoot property 57).
const ScriptNamedProperty<float> kRootElectricCharge{"m_nElectrifyTime:number"};
const float kMinElectricCharge = 0.05f;
const float kMinThrowHealth = 80.0f;
const float kStepAroundSeconds = 5.0f;
const float kWindowClosed = -1.0f;
const float kLookAtSeconds = 0.5f;
const float kNoVelocity = 0.0001f;
// The armour fires with more than this many known enemies, the one at
// kArmourEnemyIndex within kArmourReach metres.
const int32_t kArmourKnownEnemies = 3;
// Zero-based, so this is the third entry of the known enemy list.
const int32_t kArmourEnemyIndex = 2;
const float kArmourReach = 3.0f;
// The victim masks, in order: low health + prone + within melee range +
// attacking me; low health + stunned + within melee + attacking me; low
// health + within melee + attacking me; attacking me.
const int32_t kVictimMasks[] = {32835, 32787, 32771, 1};

using Ctx = ScriptModuleContext<M>;
EntityRef Analyser(const Ctx& c) { return c.Property(kFrame.combatAnalyzer).Get(); }
float Now() { return WorldLibGameTime(); }
// Without a perception node the list is empty, so callers can test its size without checking the
// node first.
ScriptList<EnemyStruct> KnownEnemies(const Ctx& c) {
  const EntityRef node = OwnPerception(c);
  return node.Get() ? c.PropertyOf(node, perception::kKnownEnemyStructList).Get() : ScriptList<EnemyStruct>();
}
bool Reachable(const Ctx& c) {
  const EntityRef node = OwnPerception(c);
  return node.Get() && c.PropertyOf(node, perception::kIsWayfindTargetReachable).Get();
}

struct Functions : M::Functions<Functions> {
  // Tries the masks from strictest to loosest and answers the first candidate the analyser
  // permits. The reply is emptied first, so running out of masks answers no entity.
  void LocateNewKillTarget(ScriptReply<EntityRef> out) {
    out = EntityRef();
    // The masks are sums of bits: 32835 is 32768 + 64 + 2 + 1 and 32771 is 32768 + 2 + 1. Each
    // later row drops or swaps conditions, so the order of the array is the order of preference.
    for (const int32_t mask : kVictimMasks) {
      EntityRef etarget;
      HANDLER_CALL_FOR(etarget, ailib::kFindClosestTargetWithTacticalOptions, Hero(*this), OwnPerception(*this), mask);
      if (!etarget.Get()) continue;
      bool allowed = false;
      HANDLER_ASK(allowed, Analyser(*this), kMayAttackPartnersTarget, etarget);
      // A refusal moves on to the next mask; the search does not ask for the second closest enemy
      // under the same one.
      if (!allowed) continue;
      out = etarget;
      return;
    }
  }
};
constexpr ScriptFunctionRef<&Functions::LocateNewKillTarget> kLocateNewKillTarget{"LocateNewKillTarget():entity"};
const ScriptLocalDecl kLocateNewKillTargetLocals[] = {{"etarget", "entity"}};

struct StateActive;

struct Root : FrameRoot<Root, M, StateActive, kFrame> {
  // An attack has started: the step-around window of the hero of type 0
  // closes; then the family's forwarding.
  void OnAttackAnimationStated() {
    // With -1 stored, the window test in step 7 fails, and attacks take the normal branch until
    // the cooldown code opens a new window.
    if (CharacterType(*this, Hero(*this)) == kKorvane) Property(kStepAroundTime) = kWindowClosed;
    FrameRoot::OnAttackAnimationStated();
  }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    std::string indent;
    if (!AppendDebugTarget(eTextBox, iIndentation, "Combat Kill Target\n",
                           "Preconditions for attack kill target not met\n", indent)) {
      return;
    }
    s = ScriptText(AgentType(*this) == kFollowAgent ? "(WAYFIND MOVEMENT)" : "");
    AppendDebugLine(*this, eTextBox, indent + "Movement: " + Property(kFrame.movement).Get().CStr() + " " + s.Get().CStr() + "\n");
  }
};

// --- The kill loop (member 25).
struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(float, _nspeed);
  // Read only on the wayfinding path, where both the running and the walking branch set it first.
  SCRIPT_LOCAL(bool, _tisfacingtarget);
  SCRIPT_LOCAL(bool, _twayfindmove);
  // The victim this behaviour chose. It is kept from pass to pass and may differ from etarget,
  // which is what perception reports.
  SCRIPT_LOCAL(EntityRef, _ecurrentkilltarget);
  // Heading, facing and speed are script locals because step 6 can wait a frame between computing
  // them and sending them; the plain members below must not be carried over a wait.
  SCRIPT_LOCAL(float, nfacing);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(float, ndist);
  SCRIPT_LOCAL(float, nheading);

  int Body() {
    SCRIPT_BEGIN;
    _ecurrentkilltarget = EntityRef();
    _twayfindmove = true;
    SCRIPT_SEND(Hero(*this), characterroot::kSetMoveSpeed, 0.0f);
    // Leaving the follow type here makes step 6 start a fresh follow on the first pass that needs
    // one.
    SetAgentType(*this, kWanderAgent);
    SCRIPT_WAIT_FRAME();
    while (true) {
      // 1. The victim.
      m_ok = true;
      SCRIPT_CALL_FOR(m_ok, ailib::kShouldAcquireNewTarget, _ecurrentkilltarget.Get());
      // A victim that could be kept must still be permitted by the analyser. The answer is
      // inverted, so that m_ok again means "find a new one": permitted gives false and the victim
      // stays.
      if (!m_ok) {
        m_ok = true;
        SCRIPT_ASK(m_ok, Analyser(*this), kMayAttackPartnersTarget, _ecurrentkilltarget.Get());
        m_ok = !m_ok;
      }
      if (m_ok) SCRIPT_CALL_FOR(_ecurrentkilltarget, kLocateNewKillTarget);
      // 2. The lock follows the victim.
      m_entity = EntityRef();
      SCRIPT_ASK(m_entity, OwnPerception(*this), perception::kGetTarget);
      // The lock is requested only on a difference. An empty victim also counts as one while
      // perception still holds a target.
      if (m_entity.Get() != _ecurrentkilltarget.Get().Get()) SCRIPT_CALL_FOR(m_ok, behavior::kLockTarget, _ecurrentkilltarget.Get());
      // 3. The target.
      etarget = EntityRef();
      // Read again after the lock request, since the steps below must work with the target
      // perception really has.
      SCRIPT_ASK(etarget, OwnPerception(*this), perception::kGetTarget);
      if (!etarget.Get().Get()) {
        // Every path back to the top of the loop waits a frame first; without that the loop would
        // spin inside a single frame.
        SCRIPT_WAIT_FRAME();
        continue;
      }
      // Fetched once per pass and used by steps 4, 5 and 6, so it has to come before all of them.
      SCRIPT_ASK(m_idle, Definition(*this), aidef::kGetIdleSpeed);
      // 4. A refused target is faced, not chased.
      m_ok = true;
      SCRIPT_ASK(m_ok, Analyser(*this), kMayAttackPartnersTarget, etarget.Get());
      if (!m_ok) {
        _ecurrentkilltarget = EntityRef();
        SCRIPT_SEND(Hero(*this), characterroot::kLookAtPivotnode, etarget.Get(), kLookAtSeconds);
        ndist = DistanceTo(*this, etarget.Get());
        // Distance bands for a refused target: with an attack distance of 2, the hero stands still
        // below 2, closes in at idle speed from 2 to below 4, and from 4 on falls through to the
        // ordinary approach.
        if (ndist < AttackDistance(*this)) {
          if (TargetLockEntity(*this).Get() != etarget.Get().Get()) SetTargetLockEntity(*this, etarget.Get());
          SCRIPT_SEND(Hero(*this), characterroot::kSetMoveSpeed, 0.0f);
          SCRIPT_WAIT_FRAME();
          continue;
        }
        if (ndist < 2.0f * AttackDistance(*this)) {
          SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, PositionOf(*this, etarget.Get()) - PositionOf(*this, Hero(*this)));
          SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), m_idle);
          SCRIPT_WAIT_FRAME();
          continue;
        }
      }
      // 5. The approach decision.
      ndist = DistanceTo(*this, etarget.Get());
      SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, PositionOf(*this, etarget.Get()) - PositionOf(*this, Hero(*this)));
      _twayfindmove = true;
      SCRIPT_ASK(m_number, Definition(*this), aidef::kGetMaxMeleeDistance);
      // The order of the tests matters. With a melee distance of 6, an attack distance of 2 and a
      // minimum of 1, a target at 7 is run after, at 1.5 the hero stops, at 0.5 the step-back
      // branch is taken, and 4 is left for the last branch.
      if (ndist >= m_number) {
        Property(kFrame.movement) = ScriptText("Run after target");
        SCRIPT_ASK(_nspeed, Mine(*this, behavior::kBehaviorHandler), behaviorhandler::kGetRunSpeed);
        // While running, the hero faces along the path instead of towards the target.
        _tisfacingtarget = false;
      } else if (ndist <= AttackDistance(*this) && ndist >= MinDistance()) {
        Property(kFrame.movement) = ScriptText("Stop");
        _twayfindmove = false;
        // Turns the hero towards the target; step 6 then sets the speed to zero.
        SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), m_idle);
      } else if (ndist <= AttackDistance(*this)) {
        Property(kFrame.movement) = ScriptText("Step back");
        _twayfindmove = false;
        if (!TargetLockEntity(*this).Get()) SetTargetLockEntity(*this, etarget.Get());
        SCRIPT_SEND(Hero(*this), characterroot::kSetMoveSpeed, 0.0f);
      } else {
        m_ok = true;
        SCRIPT_CALL_FOR(m_ok, ailib::kIsAFacingB, etarget.Get(), Hero(*this));
        SCRIPT_ASK(m_number, Definition(*this), aidef::kGetWalkSpeed);
        // Fleeing means turned away from the hero and faster than his walk. At a walk speed of
        // 1.5, a target turned away and moving at 3 is run after, while one moving at 1, or one
        // facing the hero, is walked towards.
        if (!m_ok && Of(*this, etarget.Get(), behaviormovement::kRootMoveSpeed) > m_number) {
          Property(kFrame.movement) = ScriptText("Run after target that flees");
          SCRIPT_ASK(_nspeed, Mine(*this, behavior::kBehaviorHandler), behaviorhandler::kGetRunSpeed);
        } else {
          Property(kFrame.movement) = ScriptText("Walk towards target");
          _nspeed = m_number;
        }
        _tisfacingtarget = true;
      }
      // 6. The movement.
      if (!_twayfindmove) {
        SetAgentType(*this, kIdleAgent);
        SCRIPT_SEND(Hero(*this), characterroot::kSetMoveSpeed, 0.0f);
      } else {
        // A follow is started only when none is active, so the agent is not set up anew on each
        // pass.
        if (AgentType(*this) != kFollowAgent) FollowWithBrain(*this, etarget.Get(), AttackDistance(*this));
        // An unreachable target overrides the speed chosen in step 5 with the idle speed.
        if (!Reachable(*this)) {
          Property(kFrame.movement) = ScriptText("(WAYFIND TARGET NOT REACHABLE)");
          _nspeed = m_idle;
        }
        // A velocity this close to zero gives no usable heading, so the direction to the target
        // replaces it.
        if (LengthOf(BrainVelocity(*this)) <= kNoVelocity) {
          etarget = EntityRef();
          SCRIPT_ASK(etarget, OwnPerception(*this), perception::kGetTarget);
          SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, PositionOf(*this, etarget.Get()) - PositionOf(*this, Hero(*this)));
          nfacing = nheading.Get();
          _nspeed = m_idle;
          Property(kFrame.movement) = ScriptText("(NO AI VELOCITY - STOP MOVEMENT)");
          // One frame as a wander agent, then the follow is set up again, which restarts it for
          // the target just read.
          SetAgentType(*this, kWanderAgent);
          SCRIPT_WAIT_FRAME();
          FollowWithBrain(*this, etarget.Get(), AttackDistance(*this));
        } else {
          SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, BrainVelocity(*this));
          nfacing = nheading.Get();
          // Movement keeps the path's heading while only the facing turns to the target, so the
          // hero can walk round an obstacle and still look at the enemy.
          if (_tisfacingtarget) {
            SCRIPT_CALL_FOR(nfacing, mathlib::kToHeading, PositionOf(*this, etarget.Get()) - PositionOf(*this, Hero(*this)));
            if (!TargetLockEntity(*this).Get()) SetTargetLockEntity(*this, etarget.Get());
          }
        }
        SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, nheading.Get(), nfacing.Get(), _nspeed.Get());
      }
      // 7. The attack.
      m_ok = false;
      if (ndist < AttackDistance(*this)) SCRIPT_ASK(m_ok, Analyser(*this), kTimeToAttack);
      if (m_ok) {
        if (Now() > Property(kSpecialAttackCooldown).Get()) {
          SCRIPT_ASK(m_number, Definition(*this), partnerdef::kGetAttackKillSpecialAttCooldownTime);
          // The cooldown restarts before it is known whether a special will happen, so a failed
          // try uses it up too. At time 100 with a cooldown of 12, the next try comes after 112.
          Property(kSpecialAttackCooldown) = Now() + m_number;
          if (Type() == kKorvane && etarget.Get().Get() == _ecurrentkilltarget.Get().Get()) {
            // Opened at time 100, the window lasts until 105 unless an attack animation closes it
            // earlier.
            Property(kStepAroundTime) = Now() + kStepAroundSeconds;
          } else if (Type() == kBrannock) {
            m_ok = false;
            SCRIPT_ASK(m_ok, Hero(*this), characterroot::kAttackElectrifyArmorReady);
            // When the armour is not ready or too few enemies are near, control goes on to the
            // throw or normal attack below in the same pass.
            if (m_ok && ArmourHasVictims()) {
              SCRIPT_SEND(Hero(*this), characterroot::kAttackElectrifyArmor);
              SCRIPT_ASK(m_ok, SpeakLibSpeakCtrl(), characterrootlogic::kAddSpeakEvent, kSpeakTauntSpecialMoveB, Type(), Hero(*this));
              SCRIPT_WAIT_FRAME();
              // Ends the pass here, so no second attack is sent on top of the armour.
              continue;
            }
          }
        }
        if (Type() == kKorvane && Now() < Property(kStepAroundTime).Get()) {
          m_ok = false;
          SCRIPT_ASK(m_ok, Hero(*this), characterroot::kIsSteppingAround);
          // The first pass in the window starts the step-around; later passes that find it under
          // way try the fast attack.
          if (!m_ok) {
            SCRIPT_CALL(behavior::kPrepAttack, Analyser(*this));
            SCRIPT_SEND(Hero(*this), characterroot::kAttackStepAround);
          } else {
            SCRIPT_CALL(behavior::kPrepAttack, EntityRef(Self()));
            m_ok = false;
            SCRIPT_CALL_FOR(m_ok, ailib::kMayAttack, Hero(*this), etarget.Get());
            if (m_ok) SCRIPT_SEND(Hero(*this), characterroot::kAttackFast);
          }
        } else if (Type() == kBrannock && Of(*this, Hero(*this), kRootElectricCharge) > kMinElectricCharge &&
                   Of(*this, etarget.Get(), kRootHealth) > kMinThrowHealth) {
          // Reached only with charge above 0.05 and target health above 80; at exactly 80 the
          // normal attack is used. If the attack is not allowed, this pass sends none.
          SCRIPT_CALL(behavior::kPrepAttack, Analyser(*this));
          m_ok = false;
          SCRIPT_CALL_FOR(m_ok, ailib::kMayAttack, Hero(*this), etarget.Get());
          if (m_ok) {
            m_ok = false;
            // A target lying prone gets the fast attack in place of the throw.
            SCRIPT_ASK(m_ok, etarget.Get(), characterroot::kIsProne);
            if (!m_ok) {
              SCRIPT_SEND(Hero(*this), characterroot::kAttackThrow);
            } else {
              SCRIPT_SEND(Hero(*this), characterroot::kAttackFast);
            }
          }
        } else {
          SCRIPT_SEND(Analyser(*this), kIssueNormalAttack, EntityRef(Self()));
        }
      }
      // Closes the pass; the next one chooses victim, lock and movement afresh.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  int32_t Type() { return CharacterType(*this, Hero(*this)); }
  float MinDistance() { return Of(*this, Definition(*this), kDefMinDistanceToTarget); }
  // More than three known enemies, the third of them close.
  bool ArmourHasVictims() {
    const ScriptList<EnemyStruct> known = KnownEnemies(*this);
    // Also guards the index below: at least four entries exist once this is passed. Four enemies
    // with the third at 2.5 metres give true, three enemies give false however close they are.
    if (known.Size() <= kArmourKnownEnemies) return false;
    return DistanceTo(*this, known[kArmourEnemyIndex]->eCharacterRoot()) < kArmourReach;
  }

private:
  // Working values of one pass (no wait lies between a write and its read).
  EntityRef m_entity;
  bool m_ok = false;
  float m_number = 0.0f;
  float m_idle = 0.0f;
};

}  // namespace
}  // namespace attackkilltargetpartner

Script* RegisterAttackKillTargetPartnerScript(int moduleIndex) {
  using namespace attackkilltargetpartner;
  // The family helper gets the root and the active state as types; the list adds the entries
  // specific to this module. OnNearbyViolence is not defined in Root and comes from its base.
  return RegisterFamilyType<M, Root, StateActive>(
      "AttackKillTargetPartner", moduleIndex,
      {
          Function(kLocateNewKillTarget, kLocateNewKillTargetLocals, kAccessPrivate),  // 28
          On<&Root::OnNearbyViolence>(kNearbyViolence),                                // 29
      });
}
