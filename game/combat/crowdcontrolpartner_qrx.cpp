// CrowdControlPartner (module 350): the fighting behaviour that deals with
// crowds. It weighs the attackers on the hero and on his partner, picks
// whom to go for, throws stunned or knocked-down enemies, starts combos or
// normal attacks through the analyser, fires the hero's special crowd attack
// (the charge, the electrified armour or the stun grenade) when four or
// more enemies are engaged, and walks the hero to its choice with the AI
// brain's follow agent.
#include <cmath>
#include <string>

#include "game/characters/charactercombo_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/combat/combatfamily.h"
#include "game/combat/combathelppartner_qrx.h"
#include "game/combat/partnerdef_qrx.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/attackenemy_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

// Runs the partner hero's crowd fighting as a resumable loop on top of one-shot decision
// functions. Each pass of StateActive::Body asks AnalyseSituation for somebody to walk to; that
// function may throw, attack or fire a special attack on the way, and an empty answer means the
// hero stands still for this pass. The loop then turns the answer into a speed, a facing and a
// brain agent. Partner data must be filled in before the loop starts, since the decisions read the
// partner's perception as well as the hero's own. The throw target, the special attack cooldown
// and the debug texts are kept in properties.
struct CrowdControlPartner : ScriptModule<CrowdControlPartner, Behavior> {};

namespace crowdcontrolpartner {

using M = CrowdControlPartner;
const combatfamily::FrameProperties<M> kFrame;          // 4-5
const combatfamily::PartnerProperties<M> kPartnerInfo;  // 6-11

namespace {

using namespace combatfamily;
using behaviormovement::kFollowAgent;
using behaviormovement::kIdleAgent;
using behaviormovement::kWanderAgent;
namespace pi = perception;

// Tactical masks.
const int32_t kWithinAttackRange = pi::kWithinAttackRange;                             // 8
// The combined masks add a state bit to the range bit 8: 8 + 16 gives 24 for stunned, 8 + 64 gives
// 72 for prone. AnalyseSituation tests them against the target's tactical entry.
const int32_t kAttackableStunned = pi::kWithinAttackRange | pi::kIsStunned;             // 24
const int32_t kAttackableProne = pi::kWithinAttackRange | pi::kIsProne;                 // 72
const int32_t kFrontInRange = pi::kPlacementFront | pi::kWithinAttackRange;             // 520
// 169 is the 9 of an attacker in range plus 160 for the two conditions "not stunned" and "not
// prone". Dropping the attacker bit 1 gives the 168 of kStandingInRange, so a change to one of
// these literals has to be carried into the others.
const int32_t kStandingAttackerInRange = 169;  // attacking me, in attack range, not stunned, not prone
const int32_t kAttackerInRange = 9;            // attacking me, in attack range
const int32_t kAttacker = 1;                   // attacking me
const int32_t kStandingInRange = 168;          // in attack range, not stunned, not prone
// Meant for the partner's perception: range and placement bits are relative to the character whose
// perception node is searched, so the same bit means something else when the hero's own node is
// passed.
const int32_t kOutsidePartnersMelee = pi::kOutsideMeleeRange;                           // 4
// The five throw masks share the low value 3, attacking plus in melee. On top come 0x400 for
// behind, 0x800 for left, 0x1000 for right and 0x4000 for not the current target: 0x4000 + 0x400 +
// 3 = 0x4403.
const int32_t kThrowBehindMe = 0x4403;        // not the current target, behind, attacking, in melee
const int32_t kThrowNearMe = 0x4003;          // not the current target, attacking, in melee
const int32_t kThrowBehindPartner = 0x403;    // behind, attacking, in melee (of the partner)
const int32_t kThrowRightOfPartner = 0x1003;  // right of, attacking, in melee
const int32_t kThrowLeftOfPartner = 0x803;    // left of, attacking, in melee
// AGENT_BASE_TYPE___NORMAL_ENEMY.
const int32_t kNormalEnemy = 2;
// The special crowd attack: from this many attackers; the armour and the
// grenade with at least this many known enemies, the second one nearer than
// this.
const int32_t kCrowdAttackers = 4;
const int32_t kSpecialKnownEnemies = 3;
const int32_t kSpecialEnemyIndex = 1;
const float kSpecialReach = 4.0f;
const float kBehindPartner = 2.0f;

using Ctx = ScriptModuleContext<M>;
EntityRef Analyser(const Ctx& c) { return c.Property(kFrame.combatAnalyzer).Get(); }
EntityRef Partner(const Ctx& c) { return c.Property(kPartnerInfo.partner).Get(); }
EntityRef PartnerPerception(const Ctx& c) { return c.Property(kPartnerInfo.partnerPerception).Get(); }
float Now() { return WorldLibGameTime(); }
// Without a perception node the answer is an empty list, so callers can loop over it or test its
// size without a null check of their own.
ScriptList<EnemyStruct> KnownEnemies(const Ctx& c) {
  const EntityRef node = OwnPerception(c);
  return node.Get() ? c.PropertyOf(node, pi::kKnownEnemyStructList).Get() : ScriptList<EnemyStruct>();
}
// A missing perception node counts as not reachable, which makes the loop drop to idle speed.
bool Reachable(const Ctx& c) {
  const EntityRef node = OwnPerception(c);
  return node.Get() && c.PropertyOf(node, pi::kIsWayfindTargetReachable).Get();
}
// An attacker that is no normal enemy (by its AI definition's base type).
bool IsSpecialGuy(const Ctx& c, const EntityRef& attacker) {
  // The type is found in two hops, from the attacker's behaviour handler to its AI definition. If
  // either hop is empty the attacker is not counted as special, so unknown enemies never push the
  // crowd attack over its threshold.
  const EntityRef handler = Of(c, attacker, behaviormovement::kRootBehaviorHandler);
  const EntityRef def = handler.Get() ? c.PropertyOf(handler, behaviorhandler::kAIDef).Get() : EntityRef();
  return def.Get() && c.PropertyOf(def, aidef::kAgentBaseType).Get() != kNormalEnemy;
}

// The functions here call one another through script references, while the plain helpers further
// down only query. A function that answers an entity clears its reply first, so each early return
// means "nobody to walk to".
struct Functions : M::Functions<Functions> {
  void IssueAttack(EntityRef eTarget);
  void ThrowTarget(ScriptReply<bool> out, EntityRef eTarget);
  void AnalyseSituation(ScriptReply<EntityRef> out);
  void IsBitsSet(ScriptReply<bool> out, int32_t iBitmask, int32_t iAreTheseBitsSetInBitmask) {
    out = perception::HasBit(iBitmask, iAreTheseBitsSetInBitmask);
  }
  // The strict comparison is the counterpart of the "<=" in IssueAttack: at exactly the attack
  // distance the hero attacks and is not sent walking.
  void IsTargetOutSideAttackDistance(ScriptReply<bool> out, EntityRef eTarget) {
    out = DistanceTo(*this, eTarget) > AttackDistance(*this);
  }
  void TakeCareOfOwnCrowd(ScriptReply<EntityRef> out);
  void IsMyCrowdPacified(ScriptReply<bool> out);
  void GetThrowTarget(ScriptReply<EntityRef> out);

  // Helpers of the bodies above: queries, which make no transfer.
  EntityRef OwnTarget() {
    EntityRef target;
    this->Ask(target, OwnPerception(*this), pi::kGetTarget);
    return target;
  }
  // The hero is passed along with whichever perception is searched, so a search in the partner's
  // perception still takes the hero as its character argument. The result stays empty when nothing
  // matches the mask.
  EntityRef Closest(const EntityRef& perceptionNode, int32_t mask) {
    EntityRef found;
    this->CallFor(found, ailib::kFindClosestTargetWithTacticalOptions, Hero(*this), perceptionNode, mask);
    return found;
  }
  int32_t AttackersOf(const EntityRef& character) {
    int32_t count = 0;
    this->Ask(count, WorldLibCombatOrchestrator(), combatorchestrator::kGetNumberOfAttackers, character);
    return count;
  }
  // The answer starts as false, so a question that gets no reply reads as "no".
  bool Asks(const EntityRef& receiver, const ScriptMessage<bool()>& message) {
    bool answer = false;
    this->Ask(answer, receiver, message);
    return answer;
  }
  // The analyser has the last word on targets. Throws, normal attacks and the fallback search
  // through the known enemies ask here first, which keeps this behaviour from taking a target the
  // analyser reserves.
  bool MayAttack(const EntityRef& target) {
    bool allowed = false;
    this->Ask(allowed, Analyser(*this), kMayAttackPartnersTarget, target);
    return allowed;
  }
  void Say(int32_t line) {
    bool queued = false;
    HANDLER_ASK(queued, SpeakLibSpeakCtrl(), characterrootlogic::kAddSpeakEvent, line, CharacterType(*this, Hero(*this)), Hero(*this));
  }
  // The special crowd attack of four or more; *none set when the analysis
  // answers none.
  void SpecialCrowdAttack(int32_t inumberofattackersself, bool* none);
  // The armour and the grenade need three known enemies, the second near.
  bool SecondKnownEnemyNear() {
    // The size test has to come first because it also protects the index: with three or more
    // entries, entry 1 exists. Two known enemies fail the test even if both stand next to the
    // hero. The distance is that of the second list entry, so the result depends on the order of
    // the list.
    const ScriptList<EnemyStruct> known = KnownEnemies(*this);
    return known.Size() >= kSpecialKnownEnemies &&
           DistanceOf(PositionOf(*this, Hero(*this)), known[kSpecialEnemyIndex]->vPosition()) < kSpecialReach;
  }
};
constexpr ScriptFunctionRef<&Functions::IssueAttack> kIssueAttack{"IssueAttack(eTarget:entity)"};
constexpr ScriptFunctionRef<&Functions::ThrowTarget> kThrowTargetFn{"ThrowTarget(eTarget:entity):truth"};
constexpr ScriptFunctionRef<&Functions::AnalyseSituation> kAnalyseSituation{"AnalyseSituation():entity"};
constexpr ScriptFunctionRef<&Functions::IsBitsSet> kIsBitsSet{
    "IsBitsSet(iBitmask:integer,iAreTheseBitsSetInBitmask:integer):truth"};
constexpr ScriptFunctionRef<&Functions::IsTargetOutSideAttackDistance> kIsTargetOutSideAttackDistance{
    "IsTargetOutSideAttackDistance(eTarget:entity):truth"};
constexpr ScriptFunctionRef<&Functions::TakeCareOfOwnCrowd> kTakeCareOfOwnCrowd{"TakeCareOfOwnCrowd():entity"};
constexpr ScriptFunctionRef<&Functions::IsMyCrowdPacified> kIsMyCrowdPacified{"IsMyCrowdPacified():truth"};
constexpr ScriptFunctionRef<&Functions::GetThrowTarget> kGetThrowTarget{"GetThrowTarget():entity"};
const ScriptLocalDecl kIssueAttackLocals[] = {{"ecombo", "entity"}};
// The names and types of the script locals, handed over at registration. "etarget" appears twice
// because two separate branches of AnalyseSituation each hold their own.
const ScriptLocalDecl kAnalyseLocals[] = {
    {"ibitmask", "integer"},         {"etarget", "entity"},         {"inumberofattackerspartner", "integer"},
    {"inumberofattackersself", "integer"}, {"inumberofattackers", "integer"}, {"etarget", "entity"},
    {"iindex", "integer"},           {"attackers", "list(entity)"}, {"inumofspecialguys", "integer"},
    {"i", "integer"}};
const ScriptLocalDecl kTakeCareLocals[] = {{"etarget", "entity"}, {"i", "integer"}};
const ScriptLocalDecl kPacifiedLocals[] = {{"attackers", "list(entity)"}, {"i", "integer"}};
const ScriptLocalDecl kGetThrowTargetLocals[] = {{"etarget", "entity"}, {"vright", "vector"}};

// A chain of gates, cheapest first: distance, the analyser's attack pacing, its permission, the
// hero not already attacking, and the target in front and in range. Only then does it roll for a
// combo, and it falls back to a normal attack if the combo does not come about. A failed gate
// simply ends the call, so callers can call it on each pass.
void Functions::IssueAttack(EntityRef eTarget) {
  if (!(DistanceTo(*this, eTarget) <= AttackDistance(*this))) return;
  bool due = false;
  HANDLER_ASK(due, Analyser(*this), kTimeToAttack);
  if (!due || !MayAttack(eTarget)) return;
  if (Asks(Hero(*this), characterroot::kIsAttacking)) return;
  const EntityRef perceptionNode = OwnPerception(*this);
  // Sent before the placement query, which would otherwise judge front and range by older tactical
  // data.
  HANDLER_SEND(perceptionNode, pi::kUpdateTacticalInfo);
  bool placed = false;
  HANDLER_ASK(placed, perceptionNode, pi::kTacticalQuery, eTarget, kFrontInRange);
  if (!placed) return;
  float r = 1.0f;
  HANDLER_CALL_FOR(r, kRandNumberBuiltin);
  // With a combo probability of 0.25 a draw of 0.1 tries a combo and a draw of 0.6 goes on to the
  // normal attack. The start value of 1.0 keeps a missing draw from starting one at ordinary
  // probabilities. The attacking state is asked again because calls were made since the first
  // check.
  if (r < PropertyOf(Definition(*this), partnerdef::kProbOfCrowdComboAtt).Get() && !Asks(Hero(*this), characterroot::kIsAttacking)) {
    EntityRef ecombo;
    HANDLER_CALL_FOR(ecombo, combathelppartner::kFindUsableCombo);
    bool locked = false;
    // The target is locked only once a usable combo exists, and both are needed to go on. If
    // either is missing, control drops to the normal attack below.
    if (ecombo.Get()) HANDLER_CALL_FOR(locked, behavior::kLockTarget, eTarget);
    if (ecombo.Get() && locked) {
      HANDLER_CALL(behavior::kPrepCombo, EntityRef(Self()));
      // The time allowed for the combo grows with its length: a string of three items gets three
      // times kComboSecondsPerItem.
      const int32_t items = PropertyOf(ecombo, charactercombostring::kComboItemStructList).Size();
      HANDLER_SEND(Hero(*this), characterroot::kPerformCombo, ecombo, static_cast<float>(items) * kComboSecondsPerItem);
      return;
    }
  }
  bool locked = false;
  HANDLER_CALL_FOR(locked, behavior::kLockTarget, eTarget);
  // Starts as true so that the normal attack is issued only on a clear answer that the current
  // target should be kept. The attack goes through the analyser, which owns the attack pacing.
  bool reacquire = true;
  HANDLER_CALL_FOR(reacquire, ailib::kShouldAcquireNewTarget, OwnTarget());
  if (!reacquire) HANDLER_SEND(Analyser(*this), kIssueNormalAttack, EntityRef(Self()));
}

// Answers true only after the throw was sent to the hero, so a caller may stop at true and go on
// to another attack at false. Permission, a target that is not prone and a successful lock are all
// required, and the attack is prepared before it is sent.
void Functions::ThrowTarget(ScriptReply<bool> out, EntityRef eTarget) {
  out = false;
  if (!MayAttack(eTarget) || Asks(eTarget, characterroot::kIsProne)) return;
  bool locked = false;
  HANDLER_CALL_FOR(locked, behavior::kLockTarget, eTarget);
  if (!locked) return;
  HANDLER_CALL(behavior::kPrepAttack, EntityRef(Self()));
  HANDLER_SEND(Hero(*this), characterroot::kAttackThrow);
  Say(kSpeakTauntTargetThrown);
  out = true;
}

// Chooses by the number of attackers on both heroes. None: no answer. Four or more: perhaps a
// special attack, then the own crowd. Otherwise it depends on the hero's own share: zero means
// helping the partner, one means a duel, two or three the own crowd. With one attacker on the hero
// and two on the partner the total is 3, so the duel branch runs.
void Functions::AnalyseSituation(ScriptReply<EntityRef> out) {
  out = EntityRef();
  Property(kPartnerInfo.debugText) = ScriptText("");
  const int32_t inumberofattackerspartner = AttackersOf(Partner(*this));
  const int32_t inumberofattackersself = AttackersOf(Hero(*this));
  const int32_t inumberofattackers = inumberofattackerspartner + inumberofattackersself;
  if (inumberofattackers == 0) return;
  // Both perceptions are refreshed before any branch, because the searches below read tactical
  // masks from the hero's node as well as from the partner's.
  HANDLER_SEND(OwnPerception(*this), pi::kUpdateTacticalInfo);
  HANDLER_SEND(PartnerPerception(*this), pi::kUpdateTacticalInfo);
  bool thrown = false;
  if (inumberofattackers >= kCrowdAttackers) {
    bool none = false;
    SpecialCrowdAttack(inumberofattackersself, &none);
    // SpecialCrowdAttack is a plain C++ call, so a return inside it ends only the helper. The
    // abandoned state therefore has to be checked here before any further call is made.
    if (none || Abandoned()) return;
    HANDLER_CALL_FOR(out, kTakeCareOfOwnCrowd);
    return;
  }
  if (inumberofattackersself == 0 && inumberofattackers == 1) {
    const EntityRef target = OwnTarget();
    bool inRange = false;
    // The range is asked only for a permitted target; otherwise inRange stays false and no attack
    // is issued. The target is returned in both cases, so the hero keeps closing in on it.
    if (MayAttack(target)) HANDLER_ASK(inRange, OwnPerception(*this), pi::kTacticalQuery, target, kWithinAttackRange);
    if (inRange) HANDLER_CALL(kIssueAttack, OwnTarget());
    out = OwnTarget();
    return;
  }
  if (inumberofattackersself == 0) {
    // The partner has two or three attackers and the hero none. Enemies outside the partner's
    // melee range come first, then the hero's own target, and with neither the hero walks to the
    // partner himself.
    EntityRef etarget = Closest(PartnerPerception(*this), kOutsidePartnersMelee);
    if (!etarget.Get()) etarget = OwnTarget();
    if (!etarget.Get()) {
      out = Partner(*this);
      return;
    }
    const bool near = DistanceTo(*this, etarget) < AttackDistance(*this);
    // After a successful throw the reply is still empty, so the hero does not walk off in the same
    // pass. If the throw is refused, the normal attack gets its chance.
    if (near && Asks(etarget, characterroot::kIsStunned)) {
      HANDLER_CALL_FOR(thrown, kThrowTargetFn, etarget);
      if (thrown) return;
    }
    if (near) HANDLER_CALL(kIssueAttack, etarget);
    out = etarget;
    return;
  }
  if (inumberofattackersself == 1) {
    const EntityRef etarget = OwnTarget();
    if (!etarget.Get()) return;
    int32_t iindex = -1;
    HANDLER_ASK(iindex, OwnPerception(*this), pi::kGetKnownEnemyIndex, etarget);
    // A target the Perception does not know has no tactical entry: no bits.
    const ScriptList<EnemyStruct> known = KnownEnemies(*this);
    // The index is checked at both ends because it starts at -1 and the list is fetched separately
    // from the question that produced it.
    const int32_t ibitmask = iindex >= 0 && iindex < known.Size() ? known[iindex]->iTacticalInfo() : 0;
    bool stunned = false, prone = false, inRange = false;
    HANDLER_CALL_FOR(stunned, kIsBitsSet, ibitmask, kAttackableStunned);
    HANDLER_CALL_FOR(prone, kIsBitsSet, ibitmask, kAttackableProne);
    if (stunned || prone) {
      HANDLER_CALL_FOR(thrown, kThrowTargetFn, etarget);
      if (thrown) return;
    }
    HANDLER_CALL_FOR(inRange, kIsBitsSet, ibitmask, kWithinAttackRange);
    // In range the reply stays empty, whether or not IssueAttack got past its gates, so the hero
    // holds his ground. Only a target out of range is returned to be walked to.
    if (inRange) {
      HANDLER_CALL(kIssueAttack, etarget);
      return;
    }
    out = etarget;
    return;
  }
  HANDLER_CALL_FOR(out, kTakeCareOfOwnCrowd);
}

// Tries one special attack for each cooldown period. Setting *none tells AnalyseSituation to end
// with no walk target; leaving it unset lets the pass go on to TakeCareOfOwnCrowd, which is also
// what happens after the electrified armour.
void Functions::SpecialCrowdAttack(int32_t inumberofattackersself, bool* none) {
  if (!(Now() > Property(kPartnerInfo.specialAttackCooldown).Get())) return;
  float cooldown = 0.0f;
  HANDLER_ASK(cooldown, Definition(*this), partnerdef::kGetCrowdControlSpecialAttCooldownTime);
  // The cooldown starts with the attempt, before it is known whether an attack will fire. At time
  // 100 with a cooldown of 15, the next attempt comes only after 115, even if no condition below
  // was met.
  Property(kPartnerInfo.specialAttackCooldown) = Now() + cooldown;
  const int32_t type = CharacterType(*this, Hero(*this));
  const EntityRef def = Definition(*this);
  if (type == kKorvane && Asks(Hero(*this), characterroot::kAttackBullRushReady)) {
    float r = 1.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    // More attackers on the hero make the charge likelier. With a probability of 0.3, a modifier
    // of 0.1 and two attackers, 0.7 < 0.2 + r holds for draws above 0.5; with four attackers,
    // draws above 0.3 are enough.
    if (1.0f - PropertyOf(def, partnerdef::kProbChargeAtt).Get() <
        static_cast<float>(inumberofattackersself) * PropertyOf(def, partnerdef::kNumEnemyModifier).Get() + r) {
      HANDLER_CALL(behavior::kPrepAttack, EntityRef(Self()));
      HANDLER_SEND(Hero(*this), characterroot::kAttackBullRush);
      Say(kSpeakTauntSpecialMoveA);
      *none = true;
      return;
    }
  }
  if (type != kBrannock) return;
  ScriptFunctionLocal<ScriptList<EntityRef>> attackers;
  HANDLER_SEND(WorldLibCombatOrchestrator(), combatorchestrator::kGetAttackers, Hero(*this), attackers.Get());
  int32_t inumofspecialguys = 0;
  for (int32_t i = 0; i < attackers.Get().Size(); ++i) {
    if (IsSpecialGuy(*this, attackers.Get()[i].Get())) ++inumofspecialguys;
  }
  // Either three attackers on the hero himself or two special ones are enough. The four that led
  // here were counted over both heroes, so his own list can be shorter.
  if (attackers.Get().Size() < 3 && inumofspecialguys < 2) return;
  // The armour takes precedence: while it is ready the function returns here even if the second
  // enemy is too far away, so the grenade is considered only when the armour is not ready.
  if (Asks(Hero(*this), characterroot::kAttackElectrifyArmorReady)) {
    if (SecondKnownEnemyNear()) {
      HANDLER_SEND(Hero(*this), characterroot::kAttackElectrifyArmor);
      Say(kSpeakTauntSpecialMoveB);
    }
    return;
  }
  if (Asks(Hero(*this), characterroot::kAttackStunGrenadeReady) && SecondKnownEnemyNear()) {
    HANDLER_SEND(Hero(*this), characterroot::kAttackStunGrenade);
    Say(kSpeakTauntSpecialMoveA);
    *none = true;
  }
}

// Handles the enemies around the hero. While one attacker is still on his feet, it throws a
// stunned target or picks the most pressing attacker; once all are down, it looks for a standing
// enemy in range. It attacks the choice and returns it only if it is out of reach.
void Functions::TakeCareOfOwnCrowd(ScriptReply<EntityRef> out) {
  out = EntityRef();
  bool pacified = true;
  HANDLER_CALL_FOR(pacified, kIsMyCrowdPacified);
  EntityRef etarget;
  if (!pacified) {
    const EntityRef target = OwnTarget();
    // Starts at -1 so that the throw below, which needs exactly zero attacks in progress on the
    // hero, does not happen without an actual answer.
    int32_t attacks = -1;
    HANDLER_ASK(attacks, WorldLibCombatOrchestrator(), combatorchestrator::kGetNumberOfCurrentAttacks, Hero(*this));
    if (target.Get() && DistanceTo(*this, target) < AttackDistance(*this) && Asks(target, characterroot::kIsStunned) &&
        attacks == 0) {
      bool thrown = false;
      HANDLER_CALL_FOR(thrown, kThrowTargetFn, target);
      if (thrown) return;
    }
    // Searches from strict to loose: a standing attacker in range, then any attacker in range,
    // then an attacker at any distance. The first hit wins, so a distant attacker is taken only if
    // nobody in range attacks.
    for (const int32_t mask : {kStandingAttackerInRange, kAttackerInRange, kAttacker}) {
      etarget = Closest(OwnPerception(*this), mask);
      if (etarget.Get()) break;
    }
    if (!etarget.Get()) {
      const ScriptList<EnemyStruct> known = KnownEnemies(*this);
      // No attacker was found by mask, so the first known enemy the analyser permits becomes the
      // walk target, in list order and not by distance. Nothing is attacked here, and if none is
      // permitted the reply stays empty.
      for (int32_t i = 0; i < known.Size(); ++i) {
        const EntityRef enemy = known[i]->eCharacterRoot();
        if (!MayAttack(enemy)) continue;
        out = enemy;
        return;
      }
      return;
    }
  } else {
    etarget = Closest(OwnPerception(*this), kStandingInRange);
    if (!etarget.Get()) etarget = OwnTarget();
    if (!etarget.Get()) {
      out = Partner(*this);
      return;
    }
  }
  HANDLER_CALL(kIssueAttack, etarget);
  bool outside = false;
  HANDLER_CALL_FOR(outside, kIsTargetOutSideAttackDistance, etarget);
  if (outside) out = etarget;
}

// True when each attacker is stunned or prone, and also when there are none. One attacker on his
// feet settles the answer and ends the loop.
void Functions::IsMyCrowdPacified(ScriptReply<bool> out) {
  out = true;
  ScriptFunctionLocal<ScriptList<EntityRef>> attackers;
  HANDLER_SEND(WorldLibCombatOrchestrator(), combatorchestrator::kGetAttackers, Hero(*this), attackers.Get());
  for (int32_t i = 0; i < attackers.Get().Size(); ++i) {
    const EntityRef attacker = attackers.Get()[i].Get();
    if (Asks(attacker, characterroot::kIsStunned) || Asks(attacker, characterroot::kIsProne)) continue;
    out = false;
    return;
  }
}

// Picks where a thrown enemy should go. With more than three attackers on the hero and one of them
// still standing, it looks in his own crowd, first behind him and then anywhere in melee.
// Otherwise, or without a hit, it searches around the partner: behind him first, then on the side
// where the hero stands. The answer can be empty.
void Functions::GetThrowTarget(ScriptReply<EntityRef> out) {
  out = EntityRef();
  bool pacified = true;
  // With three attackers or fewer, pacified keeps its start value of true and the hero's own crowd
  // is skipped.
  if (AttackersOf(Hero(*this)) > 3) HANDLER_CALL_FOR(pacified, kIsMyCrowdPacified);
  EntityRef etarget;
  if (!pacified) {
    etarget = Closest(OwnPerception(*this), kThrowBehindMe);
    if (!etarget.Get()) etarget = Closest(OwnPerception(*this), kThrowNearMe);
    if (etarget.Get()) {
      out = etarget;
      return;
    }
  }
  etarget = Closest(PartnerPerception(*this), kThrowBehindPartner);
  if (etarget.Get()) {
    out = etarget;
    return;
  }
  Vector vright(0.0f, 0.0f, 0.0f);
  HANDLER_ASK(vright, Of(*this, Partner(*this), kRootCharacterVisual), kConvertDirectionToWorldSpace,
              Vector(1.0f, 0.0f, 0.0f));
  const Vector away = PositionOf(*this, Hero(*this)) - PositionOf(*this, Partner(*this));
  // An angle below 90 degrees: a positive dot product.
  const bool right = vright.x * away.x + vright.y * away.y + vright.z * away.z > 0.0f;
  out = Closest(PartnerPerception(*this), right ? kThrowRightOfPartner : kThrowLeftOfPartner);
}

struct StateActive;

struct Root : FrameRoot<Root, M, StateActive, kFrame, PartnerLookup::kOnInit> {
  // The behaviour can be chosen only while the hero's perception has a target.
  void OnCheckPreconditions(ScriptReply<bool> out) {
    EntityRef target;
    HANDLER_ASK(target, OwnPerception(*this), pi::kGetTarget);
    out = target.Get() != nullptr;
  }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    std::string indent;
    if (!AppendDebugTarget(eTextBox, iIndentation, "Combat Crowd Control\n",
                           "Preconditions for attack kill target not met\n", indent)) {
      return;
    }
    AppendDebugLine(*this, eTextBox, indent + Property(kPartnerInfo.debugText).Get().CStr() + "\n");
    s = ScriptText(AgentType(*this) == kFollowAgent ? "(WAYFIND MOVEMENT)" : "");
    if (Property(kFrame.movement).Get().IsEmpty()) return;
    AppendDebugLine(*this, eTextBox, indent + "Movement: " + Property(kFrame.movement).Get().CStr() + " " + s.Get().CStr() + "\n");
  }
};

// --- The crowd loop (member 25).
struct StateActive : behavior::ActiveState<StateActive, M> {
  // Script locals hold what must outlive a frame wait, because Body is resumed in the middle after
  // each one. The three heading variables carry the same script name, "nheading", but need
  // separate C++ names.
  SCRIPT_LOCAL(float, _nspeed);
  SCRIPT_LOCAL(bool, _tisfacingtarget);
  SCRIPT_LOCAL(bool, _twayfindmove);
  SCRIPT_LOCAL(EntityRef, emovetarget);
  SCRIPT_LOCAL(float, ndist);
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL_NAMED(float, nheadingmove, "nheading");
  SCRIPT_LOCAL_NAMED(float, nheadingstand, "nheading");
  SCRIPT_LOCAL(float, nfacing);
  SCRIPT_LOCAL(float, nheadingfacing);
  SCRIPT_LOCAL(EntityRef, efacetarget);
  SCRIPT_LOCAL(Vector, vpos);

  // Each pass picks a walk target, turns the distance into a speed and facing, then either follows
  // a path or stands and turns. Every way through the endless loop has to reach a frame wait, or
  // the script would never give control back.
  int Body() {
    SCRIPT_BEGIN;
    _twayfindmove = true;
    Property(kPartnerInfo.throwTarget) = EntityRef();
    SCRIPT_SEND(Hero(*this), characterroot::kSetMoveSpeed, 0.0f);
    SCRIPT_CALL(combathelppartner::kSetPartnerInfo);
    // The decisions below read the partner and his perception, so the loop does not begin until
    // the lookup has delivered a partner; it is retried once a frame.
    while (!Partner(*this).Get()) {
      SCRIPT_WAIT_FRAME();
      SCRIPT_CALL(combathelppartner::kSetPartnerInfo);
    }
    while (true) {
      // 1. Nothing without known enemies.
      if (KnownEnemies(*this).Size() == 0) {
        // The wait before "continue" is needed: without it the loop would spin within one frame
        // while no enemy is known.
        SCRIPT_WAIT_FRAME();
        continue;
      }
      emovetarget = EntityRef();
      // 3. A throw: the thrown enemy is chosen once.
      m_throwing = false;
      SCRIPT_ASK(m_throwing, Hero(*this), characterroot::kIsThrowing);
      if (m_throwing) {
        // Asked only while the property is empty, so a target once found is kept for the whole
        // throw, and an empty answer is asked for again on the next pass.
        if (!Property(kPartnerInfo.throwTarget).Get().Get()) SCRIPT_CALL_FOR(Property(kPartnerInfo.throwTarget), kGetThrowTarget);
        _twayfindmove = false;
      } else {
        // 4. Whom to go for.
        SCRIPT_CALL_FOR(emovetarget, kAnalyseSituation);
        // Cleared as soon as the hero is no longer throwing, so that the next throw chooses
        // afresh.
        Property(kPartnerInfo.throwTarget) = EntityRef();
        if (!emovetarget.Get().Get()) _twayfindmove = false;
      }
      if (emovetarget.Get().Get()) {
        // 5. The approach decision.
        SCRIPT_ASK(m_idle, Definition(*this), aidef::kGetIdleSpeed);
        // The distance falls into bands that are tested from far to near. With a melee distance of
        // 6, an attack distance of 2 and a minimum of 1, a target at 8 is run after, one at 4 is
        // approached while facing it, and one at 1.5 makes the hero stop.
        ndist = DistanceTo(*this, emovetarget.Get());
        SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, PositionOf(*this, emovetarget.Get()) - PositionOf(*this, Hero(*this)));
        _twayfindmove = true;
        SCRIPT_ASK(m_melee, Definition(*this), aidef::kGetMaxMeleeDistance);
        if (ndist >= m_melee) {
          Property(kFrame.movement) = ScriptText("Run after target");
          SCRIPT_ASK(_nspeed, Definition(*this), aidef::kGetFullSpeed);
          _tisfacingtarget = false;
        } else if (ndist > AttackDistance(*this)) {
          _tisfacingtarget = true;
          m_ok = false;
          SCRIPT_CALL_FOR(m_ok, ailib::kIsAFacingB, emovetarget.Get(), Hero(*this));
          SCRIPT_ASK(m_walk, Definition(*this), aidef::kGetWalkSpeed);
          // Walking would never catch an enemy who has turned away and moves faster than walking
          // speed, so both conditions together switch to full speed. An enemy who faces the hero
          // is met at a walk however fast he moves.
          if (!m_ok && m_walk < Of(*this, emovetarget.Get(), behaviormovement::kRootMoveSpeed)) {
            Property(kFrame.movement) = ScriptText("Run after target that flees");
            SCRIPT_ASK(_nspeed, Definition(*this), aidef::kGetFullSpeed);
          } else {
            Property(kFrame.movement) = ScriptText("Walk towards target");
            _nspeed = m_walk;
          }
        } else if (ndist < Of(*this, Definition(*this), kDefMinDistanceToTarget)) {
          Property(kFrame.movement) = ScriptText("Step back");
          _twayfindmove = false;
          // An existing lock is left alone; the walk target is locked only when there is none.
          if (!TargetLockEntity(*this).Get()) SetTargetLockEntity(*this, emovetarget.Get());
          SCRIPT_SEND(Hero(*this), characterroot::kSetMoveSpeed, 0.0f);
        } else {
          Property(kFrame.movement) = ScriptText("Stop");
          _twayfindmove = false;
          SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), m_idle);
        }
      }
      // Asked again here because the first question is skipped when there is no walk target, while
      // the standing branch below needs the idle speed as well.
      SCRIPT_ASK(m_idle, Definition(*this), aidef::kGetIdleSpeed);
      if (_twayfindmove && emovetarget.Get().Get()) {
        // 6. The path move.
        if (AgentType(*this) != kFollowAgent) FollowWithBrain(*this, emovetarget.Get(), AttackDistance(*this));
        // Overrides whatever speed the approach decision chose, so the hero does not run along a
        // path that cannot reach the target.
        if (!Reachable(*this)) {
          Property(kFrame.movement) = ScriptText("(WAYFIND TARGET NOT REACHABLE)");
          _nspeed = m_idle;
        }
        // A brain velocity above zero gives the direction of the path. Movement follows that
        // direction, while the facing may be turned to the target, so the hero can round an
        // obstacle with his eyes on the enemy.
        if (LengthOf(BrainVelocity(*this)) > 0.0f) {
          SCRIPT_CALL_FOR(nheadingmove, mathlib::kToHeading, BrainVelocity(*this));
          nfacing = nheadingmove.Get();
          if (_tisfacingtarget) {
            SCRIPT_CALL_FOR(nfacing, mathlib::kToHeading, PositionOf(*this, emovetarget.Get()) - PositionOf(*this, Hero(*this)));
            if (!TargetLockEntity(*this).Get()) SetTargetLockEntity(*this, emovetarget.Get());
          }
          SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, nheadingmove.Get(), nfacing.Get(), _nspeed.Get());
          SCRIPT_WAIT_FRAME();
        } else {
          SCRIPT_CALL_FOR(nheadingfacing, mathlib::kToHeading, PositionOf(*this, emovetarget.Get()) - PositionOf(*this, Hero(*this)));
          SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, nheadingfacing.Get(), nheadingfacing.Get(), m_idle);
          // The brain gives no direction, so the follow agent is restarted: one frame as wanderer,
          // then follow again. The wait between the two lets the change of agent take effect, and
          // the hero turns to the target meanwhile.
          SetAgentType(*this, kWanderAgent);
          SCRIPT_WAIT_FRAME();
          FollowWithBrain(*this, emovetarget.Get(), AttackDistance(*this));
          SCRIPT_WAIT_FRAME();
        }
        continue;
      }
      // 7. Standing: face the target, the partner, or the throw's way.
      SetAgentType(*this, kIdleAgent);
      efacetarget = EntityRef();
      SCRIPT_ASK(efacetarget, OwnPerception(*this), pi::kGetTarget);
      if (!m_throwing) {
        if (!efacetarget.Get().Get()) efacetarget = Partner(*this);
        vpos = PositionOf(*this, efacetarget.Get());
      } else if (!Property(kPartnerInfo.throwTarget).Get().Get()) {
        m_back = Vector(0.0f, 0.0f, 0.0f);
        SCRIPT_ASK(m_back, Of(*this, Partner(*this), kRootCharacterVisual), kConvertDirectionToWorldSpace,
                   Vector(0.0f, 0.0f, -1.0f));
        // With no throw target, the hero aims at a point two units behind the partner: for a
        // partner at (10, 0, 5) whose back points along (0, 0, -1), that is (10, 0, 3).
        vpos = PositionOf(*this, Partner(*this)) + m_back * kBehindPartner;
      } else {
        vpos = PositionOf(*this, Property(kPartnerInfo.throwTarget).Get());
      }
      SCRIPT_CALL_FOR(nheadingstand, mathlib::kToHeading, vpos.Get() - PositionOf(*this, Hero(*this)));
      SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, nheadingstand.Get(), nheadingstand.Get(), m_idle);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

private:
  // Working values of one pass (no wait lies between a write and its read).
  bool m_throwing = false;
  // Plain members, unlike the script locals above: each pass must write them before reading them,
  // and a value needed after a frame wait belongs in a script local instead.
  bool m_ok = false;
  float m_idle = 0.0f;
  float m_melee = 0.0f;
  float m_walk = 0.0f;
  Vector m_back;
};

}  // namespace
}  // namespace crowdcontrolpartner

Script* RegisterCrowdControlPartnerScript(int moduleIndex) {
  using namespace crowdcontrolpartner;
  using R = Root;
  const int kPrivate = kAccessPrivate;
  // The numbers beside the entries are member indices, so new entries must not be slipped in
  // between existing ones. The SharedAs entries register bodies from the help and attack
  // behaviours as members of this module, which lets the code here call them as its own.
  return RegisterFamilyType<M, R, StateActive>(
      "CrowdControlPartner", moduleIndex,
      {
          Override(On<&R::OnCheckPreconditions>(behavior::kCheckPreconditions)),  // 16
          Function(kIssueAttack, kIssueAttackLocals, kPrivate),                   // 28
          Function(kThrowTargetFn, kPrivate),                                     // 29
          Function(kAnalyseSituation, kAnalyseLocals, kPrivate),                  // 30
          Function(kIsBitsSet, kPrivate),                                         // 31
          Function(kIsTargetOutSideAttackDistance, kPrivate),                     // 32
          Function(kTakeCareOfOwnCrowd, kTakeCareLocals, kPrivate),               // 33
          Function(kIsMyCrowdPacified, kPacifiedLocals, kPrivate),                // 34
          Function(kGetThrowTarget, kGetThrowTargetLocals, kPrivate),             // 35
          SharedAs<M>(Function(combathelppartner::kFindUsableCombo, combathelppartner::kFindUsableComboLocals, kPrivate)),  // 36
          SharedAs<M>(Function(attackenemy::kTryAddComboToList, attackenemy::kTryAddComboToListLocals, kPrivate)),          // 37
          SharedAs<M>(Function(combathelppartner::kSetPartnerInfo, kPrivate)),    // 38
          On<&R::OnNearbyViolence>(kNearbyViolence),                              // 39
      });
}
