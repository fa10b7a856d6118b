// CombatPartner (module 349): see combatpartner_qrx.h. The root block serves
// the children's questions, the attack orders and the reactions; StateActive
// runs while Partner is in combat: it holds a forced block, keeps a target,
// locks onto it within reach, makes the engagement call once, gives the
// partner in trouble help and otherwise re-chooses between attack-kill and
// crowd control when the timer or the child says so.
#include "game/combat/combatpartner_qrx.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/characters/characterdef_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/combat/partnerdef_qrx.h"
#include "game/combat/partnerworld.h"
#include "game/common/debugtext.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/enemydef_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace combatpartner {

using M = CombatPartner;
const M::Property<bool> kDummy{"_tdummy:truth", nullptr,
                               "control=button|caption=Debug Tactical Data|msg=command_debug_tactical_information", 3};  // 4
const M::Property<bool> kContinuesTacticalDebug{"_tContinuesTacticalDebug:truth", "false",
                                                "control=truth|caption=Continues Tactical Debug", 3};  // 5
// Filled by OnInitPartnerInfo and empty when there is no partner. PartnerInTrouble then answers
// false.
const M::Property<EntityRef> kPartner{"_ePartner:entity", nullptr, nullptr, 0};                                    // 6
// Taken from the partner's own behaviour handler. It shows the fight as he sees it, which decides
// whether an enemy is his or free for the hero.
const M::Property<EntityRef> kPartnerPerception{"_ePartnerPerception:entity", nullptr, nullptr, 0};                // 7
// The child in focus. SetBehavior writes it, and the StateActive loop empties it once the child
// has stopped running.
const M::Property<EntityRef> kCurrentBehavior{"_eCurrentBehavior:entity", nullptr, nullptr, 0};                    // 8
const M::Property<EntityRef> kAttackKillTargetBehavior{"_eAttackKillTargetBehavior:entity", nullptr, nullptr, 0};  // 9
const M::Property<EntityRef> kCrowdControlBehavior{"_eCrowdControlBehavior:entity", nullptr, nullptr, 0};          // 10
const M::Property<EntityRef> kCombatHelpBehavior{"_eCombatHelpBehavior:entity", nullptr, nullptr, 0};              // 11
// A point in game time, not a duration: OnTimeToAttack answers true from this moment on.
const M::Property<float> kAttackTimer{"_nAttackTimer:number", nullptr, nullptr, 0};                                // 12
// Also a point in game time. Once it has passed, the loop calls BehaviorSwitch again and sets it
// anew.
const M::Property<float> kSwitchTimer{"_nSwitchTimer:number", nullptr, nullptr, 0};                                // 13
// The chance of crowd control as BehaviorSwitch last worked it out, kept so that the debug view
// can show it beside the definition's value.
const M::Property<float> kSwitch{"_nSwitch:number", nullptr, nullptr, 0};                                          // 14
// This flag and the time below belong together: OnForceBlock sets both, and the StateActive loop
// clears both when the time is over.
const M::Property<bool> kForceBlock{"_tForceBlock:truth", nullptr, nullptr, 0};                                    // 15
const M::Property<float> kForceBlockTime{"_nForceBlockTime:number", nullptr, nullptr, 0};                          // 16

namespace {

using namespace partnerworld;
using behavior::kBehaviorHandler;
using behavior::kCharacterRoot;
using behavior::kPerception;
using perception::HasBit;

// The scene node's pause switch.
constexpr Msg<void(bool)> kSetPauseMode{"setpausemode(truth)"};

// SPEAK_ID___ENGAGEMENT.
const int32_t kSpeakEngagement = 5;
// The tactical bits the analyser tests (TACTICAL_INFO).
const int32_t kIncapacitatedStunned = perception::kIsAttackingMe + perception::kIsStunned;  // 17
const int32_t kIncapacitatedProne = perception::kIsAttackingMe + perception::kIsProne;      // 65
// Adding flags gives the same mask as a bitwise or only while each flag occurs once in the sum.
const int32_t kBehindInMelee = perception::kWithinMeleeRange + perception::kPlacementRear;  // 1026
// BehaviorSwitch: the step of every adjustment and its attacker counts.
const float kSwitchStep = 0.1f;
// The comparisons with these counts are strict: "many" starts at 4 attackers, "crowded" at 11 in
// total, and "small" ends at 3.
const int32_t kManyAttackers = 3;
const int32_t kCrowdedFight = 10;
const int32_t kSmallFight = 4;
const float kPartnerHurtHealth = 50.0f;
// A reaction share after a subtraction never falls below this.
const float kReactionFloor = 0.01f;
// Multiplies the definition's attack distance: with a distance of 2.5 the hero keeps a lock on
// targets nearer than 5.
const float kLockReachFactor = 2.0f;
const int32_t kDebugChildIndentation = 4;

// The UnderbossDef is not written yet: its attack choice is read by name.
const ScriptNamedProperty<float> kUnderbossProbOfComboAtt{"m_nProbOfComboAtt:number"};
const ScriptNamedProperty<float> kUnderbossProbOfFastAtt{"m_nProbOfFastAtt:number"};

using Ctx = ScriptModuleContext<M>;
EntityRef Me(const Ctx& c) { return EntityRef(c.Self()); }
EntityRef Mine(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(Me(c), p).Get(); }
EntityRef Hero(const Ctx& c) { return Mine(c, kCharacterRoot); }
EntityRef OwnPerception(const Ctx& c) { return Mine(c, kPerception); }
float Now() { return WorldLibGameTime(); }
// Reads a property through a reference that may be empty and gives the fallback in that case, so
// chains such as character, handler, definition need no test at each link.
template <typename T>
T Of(const Ctx& c, const EntityRef& e, const ScriptNamedProperty<T>& p, const T& none) {
  return e.Get() ? c.PropertyOf(e, p).Get() : none;
}
// A character's AI definition: its behaviour handler's m_eAIDef.
EntityRef AIDefOf(const Ctx& c, const EntityRef& root) {
  const EntityRef handler = Of(c, root, kRootBehaviorHandler, EntityRef());
  return handler.Get() ? c.PropertyOf(handler, behaviorhandler::kAIDef).Get() : EntityRef();
}
EntityRef Definition(const Ctx& c) {
  const EntityRef handler = Mine(c, kBehaviorHandler);
  return handler.Get() ? c.PropertyOf(handler, behaviorhandler::kAIDef).Get() : EntityRef();
}
// The attack choice sits at different numbers in the three definition
// types that have one: each is read by name through its own declaration;
// any other definition never combos and always attacks slow.
float ComboChance(const Ctx& c, const EntityRef& def) {
  using behaviormovement::IsDefinitionOf;
  if (IsDefinitionOf(def, {behaviormovement::kPartnerDefIndex})) return c.ByName(def, partnerdef::kProbOfComboAtt).Get();
  if (IsDefinitionOf(def, {behaviormovement::kEnemyDefIndex})) return c.ByName(def, enemydef::kProbOfComboAtt).Get();
  if (IsDefinitionOf(def, {behaviormovement::kUnderbossDefIndex})) return c.PropertyOf(def, kUnderbossProbOfComboAtt).Get();
  // Zero is enough for "never": OnIssueNormalAttack compares with a strict >, so 0 loses even
  // against a draw of 0.
  return 0.0f;
}
float FastChance(const Ctx& c, const EntityRef& def) {
  using behaviormovement::IsDefinitionOf;
  if (IsDefinitionOf(def, {behaviormovement::kPartnerDefIndex})) return c.ByName(def, partnerdef::kProbOfFastAtt).Get();
  if (IsDefinitionOf(def, {behaviormovement::kEnemyDefIndex})) return c.ByName(def, enemydef::kProbOfFastAtt).Get();
  if (IsDefinitionOf(def, {behaviormovement::kUnderbossDefIndex})) return c.PropertyOf(def, kUnderbossProbOfFastAtt).Get();
  return 0.0f;
}
// A missing entity counts as standing at the world origin. Where that would mislead, the caller
// has to test the reference first, as LockWithinReach does.
Vector PositionOf(const Ctx& c, const EntityRef& e) {
  return e.Get() ? c.PropertyOf(e, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
}
float Distance(const Vector& a, const Vector& b) {
  const float sq = (a - b).LengthSquared();
  return sq > 0.0f ? std::sqrt(sq) : 0.0f;
}
// Without an orchestrator the distance is 0. EngagementCall's strict < then never holds, and
// OnCheckPreconditions turns down a first enemy at any distance above 0.
float EngagementDistance(const Ctx& c) {
  const EntityRef orchestrator = WorldLibCombatOrchestrator();
  return orchestrator.Get() ? c.ByName(orchestrator, combatorchestrator::kEngagementDist).Get() : 0.0f;
}
ScriptList<EnemyStruct> KnownEnemies(const Ctx& c, const EntityRef& perceptionEntity) {
  return c.PropertyOf(perceptionEntity, perception::kKnownEnemyStructList).Get();
}
// The speaker type of a character: its character definition's type.
int32_t SpeakerTypeOf(const Ctx& c, const EntityRef& root) {
  const EntityRef def = Of(c, root, kRootCharacterDef, EntityRef());
  // -1 stands for a character without a definition.
  return def.Get() ? c.PropertyOf(def, characterdef::kCharacterType).Get() : -1;
}
// A std::string must not be built from a null pointer, so a text without characters becomes an
// empty string.
std::string NameText(const ScriptText& text) { return text.CStr() ? text.CStr() : ""; }

// --- The private functions: SetBehavior (33), BehaviorSwitch (34) and
// PartnerInTrouble (37).
struct Functions : M::Functions<Functions> {
  // Moves the focus from one child to another. The old child is told first, while it is still
  // recorded as current. Choosing the child already in focus does nothing, so a running behaviour
  // is not restarted when a re-choice comes out the same.
  void SetBehavior(EntityRef eNewBehavior) {
    const EntityRef old = Property(kCurrentBehavior).Get();
    if (eNewBehavior.Get() == old.Get()) return;
    if (old.Get()) HANDLER_SEND(old, behavior::kLostFocus);
    Property(kCurrentBehavior) = eNewBehavior;
    HANDLER_SEND(eNewBehavior, behavior::kGotFocus);
  }
  void BehaviorSwitch();
  // True only for an existing partner whose health is strictly below the low health point of his
  // own AI definition, not of the hero's. Health exactly at that point is not yet trouble.
  void PartnerInTrouble(ScriptReply<bool> out) {
    const EntityRef partner = Property(kPartner).Get();
    out = partner.Get() &&
          Of(*this, partner, kRootHealth, 0.0f) < LowHealthPointOf(*this, AIDefOf(*this, partner));
  }

private:
  // c moves by one step; _nSwitch follows it.
  void Adjust(float& c, float step) {
    // The caller's running value is changed through the reference, so successive adjustments add
    // up, and the stored copy never lags behind.
    c += step;
    Property(kSwitch) = c;
  }
};
constexpr ScriptFunctionRef<&Functions::SetBehavior> kSetBehavior{"SetBehavior(eNewBehavior:entity)"};
constexpr ScriptFunctionRef<&Functions::BehaviorSwitch> kBehaviorSwitch{"BehaviorSwitch()"};
constexpr ScriptFunctionRef<&Functions::PartnerInTrouble> kPartnerInTrouble{"PartnerInTrouble():truth"};
// Describes the function's locals for the registration. The C++ body below works with ordinary
// variables, so this table and the body have to be kept in step by hand.
const ScriptLocalDecl kBehaviorSwitchLocals[] = {{"inumberofattackerspartner", "integer"},
                                                 {"inumberofattackersself", "integer"},
                                                 {"inumberofattackers", "integer"},
                                                 {"nswitchchange", "number"},
                                                 {"iincapasitated", "integer"},
                                                 {"i", "integer"}};

// Kill versus crowd control: the definition's chance of crowd control,
// moved by the fight's shape, against one draw. The chance is not clamped.
void Functions::BehaviorSwitch() {
  // Example: the definition gives 0.5, the partner has 4 attackers, the hero none, and the partner
  // is healthy with no majority incapacitated. The partner's crowd takes off 0.1 and the idle hero
  // another 0.1; a total of 4 is neither crowded nor small. That leaves 0.3, so a draw of 0.25
  // picks crowd control and 0.35 picks attack-kill.
  const EntityRef orchestrator = WorldLibCombatOrchestrator();
  const EntityRef partner = Property(kPartner).Get();
  int32_t inumberofattackerspartner = 0;
  int32_t inumberofattackersself = 0;
  HANDLER_ASK(inumberofattackerspartner, orchestrator, combatorchestrator::kGetNumberOfAttackers, partner);
  HANDLER_ASK(inumberofattackersself, orchestrator, combatorchestrator::kGetNumberOfAttackers, Hero(*this));
  const int32_t inumberofattackers = inumberofattackerspartner + inumberofattackersself;
  const EntityRef def = Definition(*this);
  float nswitchchange = def.Get() ? PropertyOf(def, partnerdef::kKillVsCrowdControl).Get() : 0.0f;
  // Stored before the adjustments, because in a fight where none of them applies nothing else
  // would write it.
  Property(kSwitch) = nswitchchange;
  // The two crowd tests pull in opposite directions, so when both fighters have more than three
  // attackers they cancel out.
  if (inumberofattackersself > kManyAttackers) Adjust(nswitchchange, kSwitchStep);
  if (inumberofattackerspartner > kManyAttackers) Adjust(nswitchchange, -kSwitchStep);
  // Most of the partner's enemies lie stunned or prone while attacking him.
  const EntityRef partnerPerception = Property(kPartnerPerception).Get();
  // The refresh has to come before the list is read, since the count below depends on the tactical
  // bits.
  HANDLER_SEND(partnerPerception, perception::kUpdateTacticalInfo);
  const ScriptList<EnemyStruct> known = KnownEnemies(*this, partnerPerception);
  if (known.Size() > 0) {
    int32_t iincapasitated = 0;
    for (int32_t i = 0; i < known.Size(); ++i) {
      const int32_t bits = known[i]->iTacticalInfo();
      // Joined with "or" in one test, so an enemy that is both stunned and prone is still counted
      // once.
      if (HasBit(bits, kIncapacitatedStunned) || HasBit(bits, kIncapacitatedProne)) ++iincapasitated;
    }
    // Doubling the count avoids integer division. Two of three is a majority (4 > 3), two of four
    // is not (4 > 4 fails).
    if (2 * iincapasitated > known.Size()) Adjust(nswitchchange, -kSwitchStep);
  }
  // A missing partner reads as health 0 and so takes this step too.
  if (Of(*this, partner, kRootHealth, 0.0f) < kPartnerHurtHealth) Adjust(nswitchchange, kSwitchStep);
  // With nobody attacking either of them, this step and the next cancel, and only the small-fight
  // step below remains: 0.5 becomes 0.4 beside a healthy partner.
  if (inumberofattackerspartner == 0) Adjust(nswitchchange, kSwitchStep);
  if (inumberofattackersself == 0) Adjust(nswitchchange, -kSwitchStep);
  if (inumberofattackers > kCrowdedFight) Adjust(nswitchchange, kSwitchStep);
  if (inumberofattackers < kSmallFight) Adjust(nswitchchange, -kSwitchStep);
  float r = 0.0f;
  HANDLER_CALL_FOR(r, kRandNumberBuiltin);
  // SetBehavior ignores a repeated choice, so drawing the same child again lets it carry on
  // undisturbed.
  HANDLER_CALL(kSetBehavior, nswitchchange >= r ? Property(kCrowdControlBehavior).Get()
                                                : Property(kAttackKillTargetBehavior).Get());
}

// Declared ahead because Root enters this state. OnGotFocus is defined after the full type for the
// same reason.
struct StateActive;

// --- The root block: its twelve cells serve the handlers below.
struct Root : M::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(int32_t, iindexintopartnersknownenemystructlist);
  SCRIPT_LOCAL(int32_t, ienemybitmaskasseenfrompartner);
  SCRIPT_LOCAL(int32_t, ibitmask);
  SCRIPT_LOCAL(bool, tfreeroamingenemy);
  SCRIPT_LOCAL(bool, tbehindpartner);
  SCRIPT_LOCAL(float, nrand);
  SCRIPT_LOCAL(ScriptText, prefix);
  SCRIPT_LOCAL(float, nnextatt);
  SCRIPT_LOCAL(ScriptText, s);
  // The script has a second cell called "etarget". C++ cannot hold two members of one name, so
  // this one gets its own member name and keeps the script name as text.
  SCRIPT_LOCAL_NAMED(EntityRef, edebugtarget, "etarget");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot);
  void OnGotFocus();
  // A child in focus handles the attack in its own way. With none, the message goes back to this
  // node and OnWhenAttacked decides, so exactly one of them is asked to react.
  void OnReactToAttack(EntityRef eAttacker) {
    const EntityRef current = Property(kCurrentBehavior).Get();
    HANDLER_SEND(current.Get() ? current : Me(*this), behavior::kWhenAttacked, eAttacker);
  }
  void OnWhenAttacked(EntityRef eAttacker);
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);
  void OnCheckPreconditions(ScriptReply<bool> out);
  void OnTimeToAttack(ScriptReply<bool> out) { out = Now() >= Property(kAttackTimer).Get(); }
  void OnIssueNormalAttack(EntityRef eRegistratorBehavior);
  // The pause runs from the arrival of this message, not from the order to attack. At time 12 with
  // an interval of 1.5, OnTimeToAttack answers false until 13.5.
  void OnAttackAnimationStated() {
    float interval = 0.0f;
    HANDLER_ASK(interval, Definition(*this), aidef::kGetTimeBetweenAttacks);
    Property(kAttackTimer) = Now() + interval;
  }
  void OnSelectNewTarget(ScriptReply<bool> out);
  void OnMayAttackPartnersTarget(ScriptReply<bool> out, EntityRef eTarget);
  // The tactical data is requested before the pause is switched on.
  void OnDebugTacticalInformation() {
    HANDLER_SEND(OwnPerception(*this), perception::kDebugTacticalInfo);
    HANDLER_SEND(BuiltinValueOf(kSceneValue), kSetPauseMode, true);
  }
  // Only records the order; the StateActive loop carries it out. A second order while one is
  // running moves the end time further out, because the loop reads the time again each frame.
  void OnForceBlock() {
    Property(kForceBlock) = true;
    Property(kForceBlockTime) = Now() + kForceBlockSeconds;
  }
  void OnNearbyViolence(Vector, EntityRef) {}
  // Finds the partner by way of the behaviour handler and the character it belongs to, then the
  // partner's perception by way of his handler.
  void OnInitPartnerInfo() {
    EntityRef root;
    HANDLER_ASK(root, Mine(*this, kBehaviorHandler), behaviorhandler::kGetBehavior);
    // Leaving here keeps the earlier partner and perception untouched.
    if (!root.Get()) return;
    EntityRef partner;
    HANDLER_ASK(partner, root, kGetPartner);
    // Stored even when empty, and the perception below follows it, so the two properties cannot
    // point at different characters.
    Property(kPartner) = partner;
    const EntityRef handler = Of(*this, partner, kRootBehaviorHandler, EntityRef());
    Property(kPartnerPerception) = handler.Get() ? PropertyOf(handler, behaviorhandler::kPerception).Get() : EntityRef();
  }

private:
  // Reads the whole text of the box, adds one indented line and writes it back. The prefix cell
  // has to be filled first, which OnFillDebugView does before its first line.
  void Append(const EntityRef& box, const std::string& line) {
    const std::string text = NameText(PropertyOf(box, kTextBoxText).Get()) + NameText(prefix.Get()) + line;
    PropertyOf(box, kTextBoxText) = ScriptText(text.c_str());
  }
};

// Set-up: the partner, then the three fighting children by name.
void Root::OnInit(EntityRef eCharacterRoot) {
  // The base type's set-up goes first, ahead of the partner search, which reads the base property
  // kBehaviorHandler.
  HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
  HANDLER_SEND(Me(*this), kInitPartnerInfo);
  struct ChildSlot {
    const char* type;
    const M::Property<EntityRef>* slot;
  };
  // Pairs each node type with the property that will hold the created child. BehaviorSwitch and
  // the loop find the children only through these properties, so a new child needs a slot of its
  // own.
  static const ChildSlot kChildren[] = {{"AttackKillTargetPartner(Node)", &kAttackKillTargetBehavior},
                                        {"CrowdControlPartner(Node)", &kCrowdControlBehavior},
                                        {"CombatHelpPartner(Node)", &kCombatHelpBehavior}};
  // Each child is stored before it is initialised, and all of them get the same character root as
  // this node.
  for (const ChildSlot& entry : kChildren) {
    EntityRef child;
    HANDLER_CALL_FOR(child, kCreateNodeBuiltin, entry.type, Me(*this));
    Property(*entry.slot) = child;
    HANDLER_SEND(child, behavior::kInit, eCharacterRoot);
  }
}

// Combat holds for a partner in trouble; else for a first known enemy
// within the engagement distance, with a target or one found now.
void Root::OnCheckPreconditions(ScriptReply<bool> out) {
  // Tested first, so that neither the distance nor the lack of a target can keep the hero from
  // helping.
  bool trouble = false;
  HANDLER_CALL_FOR(trouble, kPartnerInTrouble);
  if (trouble) {
    out = true;
    return;
  }
  const ScriptList<EnemyStruct> known = KnownEnemies(*this, OwnPerception(*this));
  if (known.Size() > 0) {
    const EntityRef first = known[0]->eCharacterRoot().Get();
    // Only the first list entry is measured. At an engagement distance of 8, a first enemy at 9
    // ends the question with false, while one at exactly 8 passes. An empty list skips this test
    // and goes on to the target.
    if (Distance(PositionOf(*this, first), PositionOf(*this, Hero(*this))) > EngagementDistance(*this)) {
      out = false;
      return;
    }
  }
  EntityRef target;
  HANDLER_ASK(target, OwnPerception(*this), perception::kGetTarget);
  // An existing target settles the answer before kSelectNewTarget is sent, so the search, which
  // changes the orchestrator's state, does not run while a target is held.
  if (target.Get()) {
    out = true;
    return;
  }
  bool selected = false;
  // The question is therefore not a pure query: with no target it can lock one, whoever asks, the
  // debug view included.
  HANDLER_ASK(selected, Me(*this), kSelectNewTarget);
  out = selected;
}

// The first usable known enemy the hero may attack and can lock.
void Root::OnSelectNewTarget(ScriptReply<bool> out) {
  // Set in advance, so running off the end of the list means that no target was found.
  out = false;
  const EntityRef orchestrator = WorldLibCombatOrchestrator();
  const EntityRef hero = Hero(*this);
  // Sent before the search, so it takes effect even when no new target is found.
  HANDLER_SEND(orchestrator, combatorchestrator::kRemoveIsAttacking, hero);
  // Size and entry are read from the perception again on each pass, so the bound still fits if the
  // questions asked in the body change the list.
  for (i = 0; i.Get() < KnownEnemies(*this, OwnPerception(*this)).Size(); ++i) {
    const EntityRef candidate = KnownEnemies(*this, OwnPerception(*this))[i.Get()]->eCharacterRoot().Get();
    bool unusable = true;
    HANDLER_CALL_FOR(unusable, ailib::kShouldAcquireNewTarget, candidate);
    if (unusable) continue;
    etarget = candidate;
    bool allowed = false;
    HANDLER_ASK(allowed, Me(*this), kMayAttackPartnersTarget, etarget.Get());
    if (!allowed) continue;
    bool locked = false;
    // The lock is requested last, only for an enemy that passed both tests above. If the
    // orchestrator refuses, the search moves on to the next entry.
    HANDLER_ASK(locked, orchestrator, combatorchestrator::kLockTarget, hero, etarget.Get());
    if (locked) {
      out = true;
      return;
    }
  }
}

// Enemies that do not fight the partner are free; one that does is left to
// him while it duels him in melee in front of him.
void Root::OnMayAttackPartnersTarget(ScriptReply<bool> out, EntityRef eTarget) {
  out = false;
  bool unusable = true;
  HANDLER_CALL_FOR(unusable, ailib::kShouldAcquireNewTarget, eTarget);
  // A placeholder character is refused like an unusable one, before the partner is considered at
  // all.
  if (unusable || PropertyOf(eTarget, characterroot::p::kIsPlaceHolder).Get()) return;
  const EntityRef partner = Property(kPartner).Get();
  const EntityRef partnerPerception = Property(kPartnerPerception).Get();
  EntityRef fought;
  // The fight is looked at from both sides: first whom the enemy is fighting, then, if that is not
  // the partner, whom the partner is aiming at. Either one makes the enemy his.
  HANDLER_ASK(fought, WorldLibCombatOrchestrator(), combatorchestrator::kGetTarget, eTarget);
  // The test for a partner matters: without it, a missing partner and an enemy fighting nobody
  // would both be empty, compare equal and count as engaged.
  bool engaged = partner.Get() && fought.Get() == partner.Get();
  if (!engaged) {
    EntityRef partnersTarget;
    HANDLER_ASK(partnersTarget, partnerPerception, perception::kGetTarget);
    engaged = partnersTarget.Get() == eTarget.Get();
  }
  if (!engaged) {
    out = true;
    return;
  }
  // Starts at -1, an index off the list. If it stays there no bits are read, both tests below
  // fail, and the enemy is left to the partner.
  iindexintopartnersknownenemystructlist = -1;
  HANDLER_ASK(iindexintopartnersknownenemystructlist, partnerPerception, perception::kGetKnownEnemyIndex, eTarget);
  HANDLER_SEND(partnerPerception, perception::kUpdateTacticalInfo);
  // An index off the list reads no bits.
  ienemybitmaskasseenfrompartner =
      KnownEnemies(*this, partnerPerception)[iindexintopartnersknownenemystructlist.Get()]->iTacticalInfo().Get();
  // The partner claims this enemy but it is out of his melee range, so the hero may take it
  // without disturbing a duel.
  if (HasBit(ienemybitmaskasseenfrompartner.Get(), perception::kOutsideMeleeRange)) {
    tfreeroamingenemy = true;
    out = true;
    return;
  }
  ibitmask = kBehindInMelee;
  // Within melee range the enemy is released only if it stands behind the partner; in front of him
  // or at his side the answer is false.
  tbehindpartner = HasBit(ienemybitmaskasseenfrompartner.Get(), ibitmask.Get());
  out = tbehindpartner.Get();
}

// A combo when the first draw says so and the hero is not attacking; else
// a single attack, fast or slow by the second draw.
void Root::OnIssueNormalAttack(EntityRef eRegistratorBehavior) {
  const EntityRef hero = Hero(*this);
  EntityRef target;
  HANDLER_ASK(target, OwnPerception(*this), perception::kGetTarget);
  bool may = false;
  // Everything after this test has effects, so a refusal leaves no attack prepared and no message
  // sent to the hero.
  HANDLER_CALL_FOR(may, ailib::kMayAttack, hero, target);
  if (!may) return;
  const EntityRef def = Definition(*this);
  float r1 = 0.0f;
  HANDLER_CALL_FOR(r1, kRandNumberBuiltin);
  // A lost draw and a hero already attacking both fall through to the single attack. With uniform
  // draws from 0 to 1, a combo chance of 0.25 and a fast chance of 0.4, an idle hero gives 25%
  // combos, 30% fast and 45% slow attacks.
  if (ComboChance(*this, def) > r1) {
    bool attacking = false;
    HANDLER_ASK(attacking, hero, characterroot::kIsAttacking);
    if (!attacking) {
      // On this path no attack message goes to the hero from here; the call gets the registering
      // behaviour and the handler ends.
      HANDLER_CALL(behavior::kPrepCombo, eRegistratorBehavior);
      return;
    }
  }
  // The preparation comes before the attack message, in the same order for fast and slow.
  HANDLER_CALL(behavior::kPrepAttack, eRegistratorBehavior);
  float r2 = 0.0f;
  HANDLER_CALL_FOR(r2, kRandNumberBuiltin);
  if (FastChance(*this, def) > r2) {
    HANDLER_SEND(hero, characterroot::kAttackFast);
  } else {
    HANDLER_SEND(hero, characterroot::kAttackSlow);
  }
}

// The reaction: by the react chance, once the attacker is locked, a counter
// (in front, healthy), a dodge or a block by one draw against the shares;
// the counter share is taken off even when no counter was possible.
void Root::OnWhenAttacked(EntityRef eAttacker) {
  const EntityRef def = Definition(*this);
  // Without a definition each share is 0, so no reaction can win its comparison.
  const auto share = [&](const PartnerDef::Property<float>& p) { return def.Get() ? PropertyOf(def, p).Get() : 0.0f; };
  float r = 0.0f;
  HANDLER_CALL_FOR(r, kRandNumberBuiltin);
  if (r > share(partnerdef::kCrowdControlProbOfReactAtt)) return;
  bool locked = false;
  // The later steps all deal with this attacker, so a failed lock ends the reaction before the
  // second draw.
  HANDLER_CALL_FOR(locked, behavior::kForceLockTarget, eAttacker);
  if (!locked) return;
  HANDLER_CALL_FOR(nrand, kRandNumberBuiltin);
  const EntityRef hero = Hero(*this);
  bool front = false;
  HANDLER_ASK(front, OwnPerception(*this), perception::kTacticalQuery, eAttacker, perception::kPlacementFront);
  const float counter = share(partnerdef::kCrowdControlProbOfCounterAtt);
  const bool healthy = Of(*this, hero, kRootHealth, 0.0f) > LowHealthPointOf(*this, def);
  // Example with shares counter 0.3, dodge 0.3 and block 0.2, counter possible: a draw of 0.2
  // counters; 0.5 drops to 0.2 and dodges; 0.7 drops to 0.4, then 0.1, and blocks; 0.9 ends at 0.3
  // and does nothing.
  if (front && healthy && counter > nrand.Get()) {
    HANDLER_SEND(hero, characterroot::kCounterAttack);
    return;
  }
  // The floor matters when a counter was likely but not possible. A draw of 0.2 less a share of
  // 0.3 would be -0.1, and even a dodge share of 0 would beat that; held at 0.01 it does not.
  nrand = std::max(nrand.Get() - counter, kReactionFloor);
  const float dodge = share(partnerdef::kCrowdControlProbOfDodge);
  if (dodge > nrand.Get()) {
    HANDLER_SEND(hero, characterroot::kDodge);
    return;
  }
  nrand = std::max(nrand.Get() - dodge, kReactionFloor);
  if (share(partnerdef::kCrowdControlProbOfBlock) > nrand.Get()) {
    HANDLER_SEND(hero, characterroot::kBlock);
    // The message above starts the block, and this one makes the StateActive loop repeat it until
    // the block time is over.
    HANDLER_SEND(Me(*this), kForceBlockMessage);
  }
}

// The debug view: the target, the behaviour choice, the lock and the
// attack timer, then the child in focus deeper in.
void Root::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  if (!eTextBox.Get()) return;
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  Append(eTextBox, "Combat Analyzer:\n");
  bool ready = false;
  HANDLER_ASK(ready, Me(*this), behavior::kCheckPreconditions);
  if (!ready) {
    Append(eTextBox, "Preconditions for combat not met\n");
    return;
  }
  const EntityRef hero = Hero(*this);
  // The cell outlives one call, so it is emptied first; otherwise the target of an earlier view
  // could still be in it.
  edebugtarget = EntityRef();
  HANDLER_ASK(edebugtarget, OwnPerception(*this), perception::kGetTarget);
  s = ScriptText("");
  HANDLER_ASK(s, edebugtarget.Get(), characterroot::kGetDebugName);
  bool requested = false;
  HANDLER_ASK(requested, WorldLibCombatOrchestrator(), combatorchestrator::kHasRequestedAttack, hero);
  const float distance = Distance(PositionOf(*this, edebugtarget.Get()), PositionOf(*this, hero));
  // Each value is preceded by its type tag, in the order of the placeholders. Adding a placeholder
  // means adding both.
  Append(eTextBox, FormatDebugText("Current Target: %s - %nm - %s\n", g_stringType, NameText(s.Get()).c_str(), g_numberType,
                                   static_cast<double>(distance), g_stringType, requested ? "(Has issued an attack)" : ""));
  const EntityRef def = Definition(*this);
  const float kill = def.Get() ? PropertyOf(def, partnerdef::kKillVsCrowdControl).Get() : 0.0f;
  // Shows the adjusted chance beside the definition's starting value, then the seconds to the next
  // re-choice, which turn negative once the timer has passed.
  Append(eTextBox, FormatDebugText("Switch Target %n (AiDef: %n). Timer: %n\n", g_numberType,
                                   static_cast<double>(Property(kSwitch).Get()), g_numberType, static_cast<double>(kill),
                                   g_numberType, static_cast<double>(Property(kSwitchTimer).Get() - Now())));
  const EntityRef lock = Of(*this, hero, kRootTargetLockEntity, EntityRef());
  if (lock.Get()) {
    s = ScriptText("");
    HANDLER_ASK(s, lock, characterroot::kGetDebugName);
    Append(eTextBox, FormatDebugText("Target Lock Entity: %s\n", g_stringType, NameText(s.Get()).c_str()));
  } else {
    Append(eTextBox, "Target Lock Entity: none\n");
  }
  nnextatt = Property(kAttackTimer).Get() - Now();
  Append(eTextBox, FormatDebugText("Attack Cool down (sec next att): %n\n", g_numberType, static_cast<double>(nnextatt.Get())));
  const EntityRef current = Property(kCurrentBehavior).Get();
  // The child writes into the same box, so its lines follow these, indented four further.
  if (current.Get()) HANDLER_SEND(current, behavior::kFillDebugView, eTextBox, iIndentation + kDebugChildIndentation);
}

// --- The analyser loop (member 31).
struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(bool, _tengagementspeakspoken);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(bool, tswitchbehavior);

  int Body() {
    SCRIPT_BEGIN;
    // In the past for any game time from 0 on, so the first attack need not wait.
    Property(kAttackTimer) = -1.0f;
    // Reset on each entry into the state, so the engagement call can be made once per stay in
    // combat.
    _tengagementspeakspoken = false;
    while (true) {
      // 1. A forced block holds the hero in his block until it runs out.
      if (Property(kForceBlock).Get()) {
        // Nothing else in the loop runs meanwhile: no new target, no re-choice. The block order is
        // repeated each frame.
        while (Now() < Property(kForceBlockTime).Get()) {
          SCRIPT_SEND(Hero(*this), characterroot::kBlock);
          SCRIPT_WAIT_FRAME();
        }
        Property(kForceBlock) = false;
        Property(kForceBlockTime) = -1.0f;
      }
      // 2.
      m_flag = false;
      // The flag is cleared before each question, so an answer from an earlier step cannot pass
      // for this one.
      SCRIPT_ASK(m_flag, Me(*this), behavior::kCheckPreconditions);
      if (!m_flag) {
        // Each path back to the top waits a frame first; without that the loop would spin without
        // giving the game a turn.
        SCRIPT_WAIT_FRAME();
        continue;
      }
      // 3. A target, or a turn towards the partner.
      etarget = EntityRef();
      SCRIPT_ASK(etarget, OwnPerception(*this), perception::kGetTarget);
      if (!etarget.Get().Get()) {
        m_flag = false;
        SCRIPT_ASK(m_flag, Me(*this), kSelectNewTarget);
        if (!m_flag) {
          // Partner's position minus hero's gives the direction towards the partner. It is used
          // for both heading arguments below, at idle speed.
          SCRIPT_CALL_FOR(nheading, mathlib::kToHeading,
                          PositionOf(*this, Property(kPartner).Get()) - PositionOf(*this, Hero(*this)));
          m_speed = 0.0f;
          SCRIPT_ASK(m_speed, Definition(*this), aidef::kGetIdleSpeed);
          SCRIPT_SEND(Hero(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), m_speed);
          SCRIPT_WAIT_FRAME();
          continue;
        }
        // The selection answers only yes or no, so the target itself is fetched from the
        // perception again.
        SCRIPT_ASK(etarget, OwnPerception(*this), perception::kGetTarget);
      }
      // 4.-5.
      LockWithinReach();
      if (!_tengagementspeakspoken.Get()) SCRIPT_DO(EngagementCall());
      // 6. A child that stopped is no longer current.
      if (Property(kCurrentBehavior).Get().Get()) {
        m_flag = false;
        SCRIPT_ASK(m_flag, Property(kCurrentBehavior).Get(), behavior::kIsBehaviorRunning);
        // SetBehavior ignores the child it already holds, so a stopped one has to be cleared here,
        // or choosing it again would not give it focus.
        if (!m_flag) Property(kCurrentBehavior) = EntityRef();
      }
      // 7.
      if (Property(kContinuesTacticalDebug).Get()) {
        SCRIPT_SEND(OwnPerception(*this), perception::kUpdateTacticalInfo);
        SCRIPT_SEND(OwnPerception(*this), perception::kDebugTacticalInfo);
      }
      // 8.-9.
      if (!etarget.Get().Get()) {
        SCRIPT_WAIT_FRAME();
        continue;
      }
      m_flag = false;
      SCRIPT_CALL_FOR(m_flag, kPartnerInTrouble);
      if (m_flag) {
        // Help comes before the timed choice and leaves the switch timer alone. When the trouble
        // ends, the help child stays current until the timer passes or it stops.
        SCRIPT_CALL(kSetBehavior, Property(kCombatHelpBehavior).Get());
        SCRIPT_WAIT_FRAME();
        continue;
      }
      // 10. The re-choice: no child, the timer passed or the child stopped.
      tswitchbehavior = !Property(kCurrentBehavior).Get().Get() || Now() > Property(kSwitchTimer).Get();
      // Asked only when a child exists and its time has not run out, so the question always has
      // someone to go to.
      if (!tswitchbehavior.Get()) {
        m_flag = false;
        SCRIPT_ASK(m_flag, Property(kCurrentBehavior).Get(), behavior::kIsBehaviorRunning);
        tswitchbehavior = !m_flag;
      }
      if (tswitchbehavior.Get()) {
        SCRIPT_CALL(kBehaviorSwitch);
        // Set after the choice: at time 20 with 5 seconds between switches, the next one is due
        // after 25, or sooner if the child stops.
        Property(kSwitchTimer) = Now() + TimeBetweenSwitch();
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Gives up the lock and takes focus from the child, so neither outlasts the combat state. The
  // child stays recorded as current; on the next entry the loop clears it if it is no longer
  // running.
  void OnExit() {
    const EntityRef hero = Hero(*this);
    if (hero.Get()) PropertyOf(hero, kRootTargetLockEntity) = EntityRef();
    const EntityRef current = Property(kCurrentBehavior).Get();
    if (current.Get()) Send(current, behavior::kLostFocus);
  }
  // Only ends the state; the tidying up is in OnExit.
  void OnLostFocus() { HANDLER_END_BLOCK(StateActive); }

  // The hero locks onto a target within twice the attack distance.
  void LockWithinReach() {
    const EntityRef hero = Hero(*this);
    if (!hero.Get()) return;
    const EntityRef def = Definition(*this);
    const float reach = kLockReachFactor * (def.Get() ? PropertyOf(def, aidef::kAttackDistance).Get() : 0.0f);
    const EntityRef target = etarget.Get();
    // The comparison is strict, and without a definition the reach is 0, so no target counts as
    // within reach.
    const bool within = target.Get() && Distance(PositionOf(*this, hero), PositionOf(*this, target)) < reach;
    // Written on every pass, so a target that moves out of reach loses the lock in the same frame
    // the loop notices it.
    PropertyOf(hero, kRootTargetLockEntity) = within ? target : EntityRef();
  }
  // The first known enemy within the engagement distance: the call is made
  // (once), aloud only when that enemy sees the hero.
  void EngagementCall() {
    const ScriptList<EnemyStruct> known = KnownEnemies(*this, OwnPerception(*this));
    if (known.Size() == 0) return;
    const EntityRef hero = Hero(*this);
    // Measures to the position stored in the enemy entry, whereas OnCheckPreconditions uses the
    // character's own world position, so the two tests can differ for one enemy.
    if (!(Distance(known[0]->vPosition().Get(), PositionOf(*this, hero)) < EngagementDistance(*this))) return;
    // Marked before the test for being seen, so coming near an enemy unnoticed uses up the call in
    // silence.
    _tengagementspeakspoken = true;
    if (!known[0]->tSeesMe().Get()) return;
    bool queued = false;
    HANDLER_ASK(queued, SpeakLibSpeakCtrl(), characterrootlogic::kAddSpeakEvent, kSpeakEngagement,
                SpeakerTypeOf(*this, hero), hero);
  }
  float TimeBetweenSwitch() {
    const EntityRef def = Definition(*this);
    // With 0 the timer equals the current time, and the choice is made again as soon as the clock
    // has moved on.
    return def.Get() ? PropertyOf(def, partnerdef::kTimeBetweenSwitch).Get() : 0.0f;
  }

private:
  // Working values of one pass (no wait lies between a write and its read).
  bool m_flag = false;
  float m_speed = 0.0f;
};

// The state is entered above Root, whose handlers go on answering the children's questions while
// the loop runs.
void Root::OnGotFocus() { HANDLER_ENTER_STATE_ABOVE(Root, StateActive); }

}  // namespace
}  // namespace combatpartner

Script* RegisterCombatPartnerScript(int moduleIndex) {
  using namespace combatpartner;
  using R = Root;
  using S = StateActive;
  const int kPrivate = kAccessPrivate;
  // The trailing numbers are member positions and have gaps, because only members defined or
  // overridden here are listed. Override marks those that replace one of the parent type Behavior.
  return RegisterScriptModule<M>(
      ScriptModuleHeader("CombatPartner", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                                  // 0
          Override(On<&R::OnInit>(behavior::kInit)),                                 // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),                         // 3
          Override(On<&R::OnReactToAttack>(behavior::kReactToAttack)),               // 5
          Override(On<&R::OnWhenAttacked>(behavior::kWhenAttacked)),                 // 6
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),               // 15
          Override(On<&R::OnCheckPreconditions>(behavior::kCheckPreconditions)),     // 16
          On<&R::OnTimeToAttack>(kTimeToAttack),                                     // 24
          On<&R::OnIssueNormalAttack>(kIssueNormalAttack),                           // 25
          On<&R::OnAttackAnimationStated>(kAttackAnimationStated),                   // 26
          On<&R::OnSelectNewTarget>(kSelectNewTarget),                               // 27
          On<&R::OnMayAttackPartnersTarget>(kMayAttackPartnersTarget),               // 28
          On<&R::OnDebugTacticalInformation>(kDebugTacticalInformation),             // 29
          On<&R::OnForceBlock>(kForceBlockMessage),                                  // 30
          StateBlock<S>("StateActive", kPrivate),                                    // 31
          On<&S::OnLostFocus>(behavior::kLostFocus),                                 // 32
          Function(kSetBehavior, kPrivate),                                          // 33
          Function(kBehaviorSwitch, kBehaviorSwitchLocals, kPrivate),                // 34
          On<&R::OnNearbyViolence>(kNearbyViolence),                                 // 35
          On<&R::OnInitPartnerInfo>(kInitPartnerInfo),                               // 36
          Function(kPartnerInTrouble, kPrivate),                                     // 37
      });
}
