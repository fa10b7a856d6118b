// CombatHelpPartner (module 357): the fighting behaviour the combat analyser
// focuses while the partner hero is below his low-health point. It first
// deals with the hero's own dangerous attackers (his special move when it is
// ready), then runs to the enemies that stand in attack position against the
// partner and attacks them, with a weighted crowd-control combo or a normal
// attack through the analyser. It ends itself once the partner knows no
// enemy, and the analyser chooses again.
#include "game/combat/combathelppartner_qrx.h"

#include <string>

#include "game/animationcontrol/animationlib_qrx.h"
#include "game/characters/charactercombo_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/combat/combatfamily.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/combat/partnerdef_qrx.h"
#include "game/combat/partnerworld.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/attackenemy_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace combathelppartner {

using M = CombatHelpPartner;
// Declared ahead of the type's own properties because the numbers 4 to 12 follow the order of
// declaration; a property put in between would shift those after it.
const combatfamily::FrameProperties<M> kFrame;                                                 // 4-5
const combatfamily::PartnerProperties<M> kPartnerInfo;                                         // 6-11
// Lives for one pass of StateActive, which clears it before the attack decision. IssueAttack
// raises it once the target is in range, the movement step raises it while the hero is attacking,
// and then it keeps him from running to his goal.
const M::Property<bool> kStopAndFaceTarget{"_tStopAndFaceTarget:truth", nullptr, nullptr, 0};  // 12

using namespace combatfamily;
using behaviormovement::kGotoAgent;
using behaviormovement::kIdleAgent;
using behaviormovement::kRootOutOfPlay;

// The crowd-control combos of the definition and their weights, slot by slot.
const PartnerDef::Property<EntityRef>* const kCrowdCombo[kComboSlots] = {
    &partnerdef::kCombo1, &partnerdef::kCombo2, &partnerdef::kCombo3, &partnerdef::kCombo4, &partnerdef::kCombo5,
    &partnerdef::kCombo6, &partnerdef::kCombo7, &partnerdef::kCombo8, &partnerdef::kCombo9};
// Runs parallel to kCrowdCombo: FindUsableCombo reads both with the same index, so a slot must
// stand at the same place in each.
const PartnerDef::Property<int32_t>* const kCrowdComboWeight[kComboSlots] = {
    &partnerdef::kFreqOfCombo1, &partnerdef::kFreqOfCombo2, &partnerdef::kFreqOfCombo3,
    &partnerdef::kFreqOfCombo4, &partnerdef::kFreqOfCombo5, &partnerdef::kFreqOfCombo6,
    &partnerdef::kFreqOfCombo7, &partnerdef::kFreqOfCombo8, &partnerdef::kFreqOfCombo9};
const ScriptLocalDecl kFindUsableComboLocals[2] = {{"eusablecombolist", "list(entity)"}, {"icurrentweapon", "integer"}};

// The stored partner marks the lookup as done, so later calls return at the first test. When the
// root behaviour or the partner is still null, nothing is written and the next call tries again,
// which StateActive relies on when it repeats the call frame by frame.
void SharedFunctions::SetPartnerInfo() {
  const EntityRef self(Self());
  if (ByName(self, kPartnerInfo.partner).Get().Get()) return;
  EntityRef root;
  HANDLER_ASK(root, Mine(*this, behavior::kBehaviorHandler), behaviorhandler::kGetBehavior);
  if (!root.Get()) return;
  EntityRef partner;
  HANDLER_ASK(partner, root, partnerworld::kGetPartner);
  if (!partner.Get()) return;
  ByName(self, kPartnerInfo.partner) = partner;
  // A partner without a behaviour handler gets a null Perception, which KnownEnemies then treats
  // as an empty list.
  const EntityRef handler = Of(*this, partner, behaviormovement::kRootBehaviorHandler);
  ByName(self, kPartnerInfo.partnerBehaviorHandler) = handler;
  ByName(self, kPartnerInfo.partnerPerception) =
      handler.Get() ? PropertyOf(handler, behaviorhandler::kPerception).Get() : EntityRef();
}

// Offers the nine slots with their weights and the current weapon to TryAddComboToList, then draws
// one entry of the resulting list. The weights are not used in the draw itself, so they can count
// only through what that call puts in the list.
void SharedFunctions::FindUsableCombo(ScriptReply<EntityRef> out) {
  out = EntityRef();
  ScriptFunctionLocal<ScriptList<EntityRef>> eusablecombolist;
  int32_t icurrentweapon = 0;
  HANDLER_CALL_FOR(icurrentweapon, animationlib::kGetAnimationEnum, Of(*this, Hero(*this), kRootAnimationCtrl),
                   kWeaponAnimationTypeEnum);
  const EntityRef def = Definition(*this);
  for (int k = 0; k < kComboSlots; ++k) {
    HANDLER_CALL(attackenemy::kTryAddComboToList, PropertyOf(def, *kCrowdCombo[k]).Get(),
                 PropertyOf(def, *kCrowdComboWeight[k]).Get(), icurrentweapon, eusablecombolist.Get());
  }
  const int32_t count = eusablecombolist.Get().Size();
  // The reply was set to null at the top, so an empty list leaves it null and IssueAttack goes on
  // to the normal attack.
  if (count == 0) return;
  int32_t pick = 0;
  // The drawn number is used directly as an index, so it must lie in 0 to count - 1: with 5
  // entries, 0 to 4.
  HANDLER_CALL_FOR(pick, kRandIntegerBuiltin, count);
  out = eusablecombolist.Get()[pick].Get();
}

namespace {

// primary target + not stunned or prone + within melee range.
const int32_t kDangerousAttacker =
    perception::kIsPrimaryTarget | perception::kIsNotStunnedOrProne | perception::kWithinMeleeRange;

using Ctx = ScriptModuleContext<M>;
EntityRef Analyser(const Ctx& c) { return c.Property(kFrame.combatAnalyzer).Get(); }
EntityRef Partner(const Ctx& c) { return c.Property(kPartnerInfo.partner).Get(); }
EntityRef PartnerPerception(const Ctx& c) { return c.Property(kPartnerInfo.partnerPerception).Get(); }
// A null Perception gives an empty list, so for the partner it has the same effect as knowing no
// enemy: StateActive ends.
ScriptList<EnemyStruct> KnownEnemies(const Ctx& c, const EntityRef& perceptionNode) {
  return perceptionNode.Get() ? c.PropertyOf(perceptionNode, perception::kKnownEnemyStructList).Get()
                              : ScriptList<EnemyStruct>();
}
// Both IssueAttack and IsMyPrimaryAttackersPacified pass over a character with this flag.
bool Placeholder(const Ctx& c, const EntityRef& e) { return Of(c, e, kRootOutOfPlay); }
// The Perception of a character (its behaviour handler's).
EntityRef PerceptionOf(const Ctx& c, const EntityRef& character) {
  const EntityRef handler = Of(c, character, behaviormovement::kRootBehaviorHandler);
  return handler.Get() ? c.PropertyOf(handler, behaviorhandler::kPerception).Get() : EntityRef();
}
// Whether an enemy stands in attack position against its target (its
// Perception's flag, written by the orchestrator).
bool InAttackPosition(const Ctx& c, const EntityRef& enemy) {
  const EntityRef node = PerceptionOf(c, enemy);
  return node.Get() && c.PropertyOf(node, perception::kIsPrimaryAttacker).Get();
}
// Without a Perception the answer is false, and the hero then moves at idle speed instead of run
// speed.
bool Reachable(const Ctx& c) {
  const EntityRef node = OwnPerception(c);
  return node.Get() && c.PropertyOf(node, perception::kIsWayfindTargetReachable).Get();
}

struct Functions : M::Functions<Functions> {
  void IssueAttack(EntityRef eTarget);
  void IsMyPrimaryAttackersPacified(ScriptReply<bool> out);
};
constexpr ScriptFunctionRef<&Functions::IssueAttack> kIssueAttack{"IssueAttack(eTarget:entity)"};
constexpr ScriptFunctionRef<&Functions::IsMyPrimaryAttackersPacified> kIsMyPrimaryAttackersPacified{
    "IsMyPrimaryAttackersPacified():truth"};
const ScriptLocalDecl kIssueAttackLocals[] = {{"ecombo", "entity"}};
const ScriptLocalDecl kPacifiedLocals[] = {{"attackers", "list(entity)"}, {"i", "integer"}, {"iknownenemystructlistindex", "integer"}};

// Works through its conditions in order and returns silently at the first that fails: a usable
// target, no attack under way, range, then front. The caller gets no reply; kStopAndFaceTarget is
// the only trace it reads afterwards.
void Functions::IssueAttack(EntityRef eTarget) {
  if (!eTarget.Get() || Placeholder(*this, eTarget)) return;
  bool attacking = false;
  HANDLER_ASK(attacking, Hero(*this), characterroot::kIsAttacking);
  if (attacking) return;
  const EntityRef perceptionNode = OwnPerception(*this);
  // Has to come before the two queries below, so that range and front are judged on refreshed
  // information.
  HANDLER_SEND(perceptionNode, perception::kUpdateTacticalInfo);
  bool inRange = false;
  HANDLER_ASK(inRange, perceptionNode, perception::kTacticalQuery, eTarget, perception::kWithinAttackRange);
  if (!inRange) return;
  // Set between the two queries on purpose: a target in range but not in front makes the hero stop
  // and turn to it, so that a later pass can get beyond the front test.
  Property(kStopAndFaceTarget) = true;
  bool inFront = false;
  HANDLER_ASK(inFront, perceptionNode, perception::kTacticalQuery, eTarget, perception::kPlacementFront);
  if (!inFront) return;
  // Starts at 1 so that a draw without a result does not count as a combo. With a probability of
  // 0.3, a draw of 0.2 tries a combo, while 0.3 goes to the normal attack because the comparison
  // is strict.
  float draw = 1.0f;
  HANDLER_CALL_FOR(draw, kRandNumberBuiltin);
  if (draw < PropertyOf(Definition(*this), partnerdef::kProbOfCrowdComboAtt).Get()) {
    EntityRef ecombo;
    HANDLER_CALL_FOR(ecombo, kFindUsableCombo);
    // The lock is asked for only when a combo was found. If either is missing, control drops out
    // of this block to the normal attack, so a failed combo does not cost the hero his attack.
    bool locked = false;
    if (ecombo.Get()) HANDLER_CALL_FOR(locked, behavior::kLockTarget, eTarget);
    if (ecombo.Get() && locked) {
      HANDLER_CALL(behavior::kPrepCombo, EntityRef(Self()));
      // The time-out grows with the length of the combo: 4 items at 0.7 give 2.8 seconds. The
      // return that follows keeps a normal attack from being issued on top of the combo.
      const int32_t items = PropertyOf(ecombo, charactercombostring::kComboItemStructList).Size();
      HANDLER_SEND(Hero(*this), characterroot::kPerformCombo, ecombo, static_cast<float>(items) * kComboSecondsPerItem);
      return;
    }
  }
  bool locked = false;
  HANDLER_CALL_FOR(locked, behavior::kLockTarget, eTarget);
  EntityRef target;
  HANDLER_ASK(target, perceptionNode, perception::kGetTarget);
  // Starts true, so without an answer no attack is issued. The attack goes out only when the reply
  // says that no new target is needed.
  bool reacquire = true;
  HANDLER_CALL_FOR(reacquire, ailib::kShouldAcquireNewTarget, target);
  if (!reacquire) HANDLER_SEND(Analyser(*this), kIssueNormalAttack, EntityRef(Self()));
}

// True unless a dangerous attacker turns up, so an empty attacker list also counts as pacified. It
// is more than a query: the first dangerous attacker is also passed to the orchestrator as the
// hero's lock target.
void Functions::IsMyPrimaryAttackersPacified(ScriptReply<bool> out) {
  out = true;
  ScriptFunctionLocal<ScriptList<EntityRef>> attackers;
  const EntityRef orchestrator = WorldLibCombatOrchestrator();
  // The list is handed over as an argument and read back after the send; there is no separate
  // reply.
  HANDLER_SEND(orchestrator, combatorchestrator::kGetAttackers, Hero(*this), attackers.Get());
  const EntityRef perceptionNode = OwnPerception(*this);
  HANDLER_SEND(perceptionNode, perception::kUpdateTacticalInfo);
  for (int32_t i = 0; i < attackers.Get().Size(); ++i) {
    const EntityRef attacker = attackers.Get()[i].Get();
    if (!attacker.Get() || Placeholder(*this, attacker)) continue;
    // Only the sign matters here. An attacker the hero's Perception does not know, or a query left
    // unanswered, stays below 0 and is skipped before the tactical query.
    int32_t iknownenemystructlistindex = -1;
    HANDLER_ASK(iknownenemystructlistindex, perceptionNode, perception::kGetKnownEnemyIndex, attacker);
    if (iknownenemystructlistindex < 0) continue;
    bool dangerous = false;
    HANDLER_ASK(dangerous, perceptionNode, perception::kTacticalQuery, attacker, kDangerousAttacker);
    if (!dangerous) continue;
    bool locked = false;
    HANDLER_ASK(locked, orchestrator, combatorchestrator::kLockTarget, Hero(*this), attacker);
    // One dangerous attacker settles the result whatever the lock answered, so the rest of the
    // list is not examined.
    out = false;
    return;
  }
}

// Declared ahead because Root names it as a template argument, for the state it enters on focus.
struct StateActive;

// With kOnInit the partner is looked up once during command_init already; StateActive repeats the
// lookup for the case that it found nothing then.
struct Root : FrameRoot<Root, M, StateActive, kFrame, PartnerLookup::kOnInit> {
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);
};

void Root::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  std::string indent;
  // On false the line about the missing target is already written, or the call was abandoned, so
  // there is nothing to add.
  if (!AppendDebugTarget(eTextBox, iIndentation, "Combat Help Partner\n", "Preconditions for help partner not met\n",
                         indent)) {
    return;
  }
  s = ScriptText(AgentType(*this) == kGotoAgent ? "(WAYFIND MOVEMENT)" : "");
  AppendDebugLine(*this, eTextBox,
                  indent + "Movement: " + Property(kFrame.movement).Get().CStr() + " " + s.Get().CStr() + "\n");
}

// --- The help loop (member 25).
struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(float, nspeed);
  SCRIPT_LOCAL(EntityRef, emovetarget);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(float, nheadingfacing);
  // A separate value from nheading above, though both carry the same script name; only the C++
  // identifiers have to differ.
  SCRIPT_LOCAL_NAMED(float, nheadingstop, "nheading");

  // Waits for the partner, then runs one pass a frame: end test, attack decision, movement. The
  // attack decision comes first because it sets m_goal and kStopAndFaceTarget, from which the
  // movement step chooses between standing and running.
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_SEND(Hero(*this), characterroot::kSetMoveSpeed, 0.0f);
    while (true) {
      SCRIPT_CALL(kSetPartnerInfo);
      if (Partner(*this).Get()) break;
      SCRIPT_WAIT_FRAME();
    }
    while (true) {
      // 1. Done once the partner knows no enemy.
      if (KnownEnemies(*this, PartnerPerception(*this)).Size() == 0) SCRIPT_END_BLOCK(StateActive);
      // 2. The attack decision, only with enemies and a target of own.
      m_target = EntityRef();
      SCRIPT_ASK(m_target, OwnPerception(*this), perception::kGetTarget);
      if (KnownEnemies(*this, OwnPerception(*this)).Size() == 0 || !m_target.Get()) {
        // The wait must precede the continue, or the loop would spin without ever giving up the
        // frame. Such a pass skips both attack and movement.
        SCRIPT_WAIT_FRAME();
        continue;
      }
      // Only the pacified branch below sets a goal. While the hero deals with his own attackers it
      // stays null, so the movement step keeps him in place, facing his target.
      m_goal = EntityRef();
      Property(kStopAndFaceTarget) = false;
      m_ok = true;
      SCRIPT_CALL_FOR(m_ok, kIsMyPrimaryAttackersPacified);
      if (m_ok) {
        // A null goal means that none of the partner's known enemies is in attack position; the
        // hero then stays where he is but may still attack his own target.
        m_goal = PartnersEnemyInAttackPosition();
        if (m_goal.Get()) SCRIPT_ASK(m_ok, WorldLibCombatOrchestrator(), combatorchestrator::kLockTarget, Hero(*this), m_goal);
        m_target = EntityRef();
        // Asked again after the lock, so the attack goes to the target the Perception names now,
        // which need not be the goal.
        SCRIPT_ASK(m_target, OwnPerception(*this), perception::kGetTarget);
        // Out of range this does nothing and leaves kStopAndFaceTarget down, so the movement step
        // carries the hero on towards the goal.
        SCRIPT_CALL(kIssueAttack, m_target);
      } else if (CharacterType(*this, Hero(*this)) == kKorvane) {
        // Cleared first, so an unanswered query counts as not ready and leads to the normal
        // attack.
        m_ok = false;
        SCRIPT_ASK(m_ok, Hero(*this), characterroot::kAttackBullRushReady);
        if (m_ok) {
          SCRIPT_CALL(behavior::kPrepAttack, EntityRef(Self()));
          SCRIPT_SEND(Hero(*this), characterroot::kAttackBullRush);
          SCRIPT_ASK(m_ok, SpeakLibSpeakCtrl(), characterrootlogic::kAddSpeakEvent, kSpeakTauntSpecialMoveA, kKorvane, Hero(*this));
        } else {
          SCRIPT_CALL(kIssueAttack, m_target);
        }
      } else if (CharacterType(*this, Hero(*this)) == kBrannock) {
        // A hero of neither type, including the -1 of a missing definition, matches no branch and
        // does not attack in this pass.
        m_ok = false;
        SCRIPT_ASK(m_ok, Hero(*this), characterroot::kAttackStunGrenadeReady);
        if (m_ok) {
          SCRIPT_SEND(Hero(*this), characterroot::kAttackStunGrenade);
          SCRIPT_ASK(m_ok, SpeakLibSpeakCtrl(), characterrootlogic::kAddSpeakEvent, kSpeakTauntSpecialMoveA, kBrannock, Hero(*this));
        } else {
          SCRIPT_CALL(kIssueAttack, m_target);
        }
      }
      // 3. Movement.
      Property(kFrame.movement) = ScriptText("");
      m_ok = false;
      SCRIPT_ASK(m_ok, Hero(*this), characterroot::kIsAttacking);
      // Needed besides the flag in IssueAttack, which returns before raising it when the hero is
      // already attacking. Without this he would run off to the goal in the middle of an attack.
      if (m_ok) Property(kStopAndFaceTarget) = true;
      SCRIPT_ASK(m_idle, Definition(*this), aidef::kGetIdleSpeed);
      if (!m_goal.Get() || Property(kStopAndFaceTarget).Get()) {
        SetAgentType(*this, kIdleAgent);
        m_target = EntityRef();
        SCRIPT_ASK(m_target, OwnPerception(*this), perception::kGetTarget);
        // The direction is target minus hero: from (2, 0, 0) to (5, 0, 4) it is (3, 0, 4), which
        // is then turned into a heading.
        SCRIPT_CALL_FOR(nheadingstop, mathlib::kToHeading, PositionOf(*this, m_target) - PositionOf(*this, Hero(*this)));
        SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, nheadingstop.Get(), nheadingstop.Get(), m_idle);
        Property(kFrame.movement) = ScriptText(Property(kStopAndFaceTarget).Get() ? "Idleing. No movement - Stop and Face Target"
                                                                            : "Idleing. No movement");
      } else {
        if (AgentType(*this) != kGotoAgent) SetAgentType(*this, kGotoAgent);
        // Written again on every running pass, so the brain's destination keeps up with an enemy
        // that moves.
        if (Brain(*this).Get()) PropertyOf(Brain(*this), behaviormovement::kBrainGotoPos) = PositionOf(*this, m_goal);
        if (Reachable(*this)) {
          SCRIPT_ASK(nspeed, Mine(*this, behavior::kBehaviorHandler), behaviorhandler::kGetRunSpeed);
        } else {
          nspeed = m_idle;
          // AppendMovement adds to this text, so the debug view can show that the target is
          // unreachable and, behind it, what the hero does meanwhile.
          Property(kFrame.movement) = ScriptText("(WAYFIND TARGET NOT REACHABLE)");
        }
        // The brain's velocity gives the direction to run in. While it is zero there is none to
        // follow, so the hero turns straight to the goal at idle speed, even if run speed was
        // fetched above.
        if (LengthOf(BrainVelocity(*this)) > 0.0f) {
          SCRIPT_CALL_FOR(nheading, mathlib::kToHeading, BrainVelocity(*this));
          SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), nspeed.Get());
          AppendMovement(" Moving towards target");
        } else {
          SCRIPT_CALL_FOR(nheadingfacing, mathlib::kToHeading, PositionOf(*this, m_goal) - PositionOf(*this, Hero(*this)));
          SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, nheadingfacing.Get(), nheadingfacing.Get(), m_idle);
          AppendMovement(" Reseting follow agent and waiting for wayfind");
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  // The first of the partner's known enemies that stands in attack position.
  EntityRef PartnersEnemyInAttackPosition() {
    const ScriptList<EnemyStruct> known = KnownEnemies(*this, PartnerPerception(*this));
    // The order of the list decides, not distance: the search stops at the first match. The index
    // is a script local, but no wait falls inside the loop.
    for (i = 0; i < known.Size(); ++i) {
      const EntityRef enemy = known[i.Get()]->eCharacterRoot();
      if (InAttackPosition(*this, enemy)) return enemy;
    }
    return EntityRef();
  }
  // Relies on the movement step clearing the text first; otherwise it would grow with each frame.
  void AppendMovement(const char* text) {
    const std::string movement = std::string(Property(kFrame.movement).Get().CStr()) + text;
    Property(kFrame.movement) = ScriptText(movement.c_str());
  }

private:
  // Working values of one pass (no wait lies between a write and its read).
  EntityRef m_target;
  EntityRef m_goal;
  // Reused for one answer after another in a pass: pacified, lock, special move ready, speech,
  // attacking. Read it right after the query it belongs to.
  bool m_ok = false;
  float m_idle = 0.0f;
};

}  // namespace
}  // namespace combathelppartner

Script* RegisterCombatHelpPartnerScript(int moduleIndex) {
  using namespace combathelppartner;
  const int kPrivate = kAccessPrivate;
  // These rows are appended after the frame's, which end at 27, so their order gives 28 to 32.
  // TryAddComboToList has its body in another type and is registered here under this module, since
  // FindUsableCombo calls it for this behaviour.
  return RegisterFamilyType<M, Root, StateActive>(
      "CombatHelpPartner", moduleIndex,
      {
          Function(kIssueAttack, kIssueAttackLocals, kPrivate),                                                      // 28
          Function(kIsMyPrimaryAttackersPacified, kPacifiedLocals, kPrivate),                                        // 29
          Function(kFindUsableCombo, kFindUsableComboLocals, kPrivate),                                              // 30
          SharedAs<M>(Function(attackenemy::kTryAddComboToList, attackenemy::kTryAddComboToListLocals, kPrivate)),  // 31
          Function(kSetPartnerInfo, kPrivate),                                                                       // 32
      });
}
