// CircleTargetEnemy02 (module 346): the movement child of a primary
// attacker (AttackEnemy). It keeps the enemy in the ring between the
// definition's minimum distance and its attack distance and walks it round
// the target to the side where fewer allies stand, so that the attackers
// spread out instead of queueing. The character faces its target all the
// time; the AI brain walks to the goal in Goto mode and the character moves
// along the brain's velocity at a speed ramped by the definition's allowed
// speed change.
#include <cmath>
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace circletargetenemy02 {

using namespace behaviormovement;

// Plans a goal around the target each frame and moves the character towards it while it keeps
// facing the target. Focus enters ActiveState, whose loop checks the preconditions, locks the
// target, then either stands or follows the brain's velocity, and last plans for the next frame.
// Planning asks IWhantToMove whether to move at all; if so, SetMovementPosition stores a goal in a
// property and the state hands it to the brain. The side of the ring and the timers live in
// properties, so they outlast a single call, and -1 marks a timer that is not set. A failed
// precondition ends the state, while being attacked ends the root as well.
struct CircleTargetEnemy02 : ScriptModule<CircleTargetEnemy02, Behavior> {};
using M = CircleTargetEnemy02;

// Written by SetMovementPosition and copied to the brain by SetGotoPos. Keeping it here lets the
// wander reset hand the same goal over again without planning anew.
const M::Property<Vector> kMovementPosition{"_vMovementPosition:vector", nullptr, nullptr, 0};            // 4
const M::Property<float> kRecalcPositionTimer{"_nRecalcPositionTimer:number", "-1.000000", nullptr, 0};  // 5
const M::Property<int32_t> kSpareCell{ScriptPropertyId{0x004aa22au}, nullptr, nullptr, 0};                 // 6
// The side to walk to, +1 or -1 along the character's own x axis; 0 means undecided and forces a
// new choice.
const M::Property<float> kSign{"nsign:number", "0.000000", nullptr, 0};                                   // 7
const M::Property<float> kStandStillTimer{"nStandStillTimer:number", nullptr, nullptr, 0};                // 8

template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<bool(EntityRef)> kAcquireTarget{"command_acquire_target(eCharacterRoot:entity):truth"};
constexpr Msg<void(EntityRef, ScriptList<EntityRef>)> kGetAttackers{
    "command_get_attackers(eCharacterRoot:entity,returnList:list(entity))"};
constexpr Msg<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};

const ScriptNamedProperty<EntityRef> kRootPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kRootVisual{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<int32_t> kBrainFaction{"agentFaction:integer"};
const ScriptNamedProperty<float> kDefAttackDistance{"m_nAttackDistance:number"};
const ScriptNamedProperty<float> kDefMinDistanceToTarget{"m_nMinDistanceToTarget:number"};
const ScriptNamedProperty<float> kDefAllowedSpeedChange{"m_nAllowedSpeedChange:number"};
const ScriptNamedProperty<float> kDefCombatInfluenceSphere{"m_nCombatInfluenceSphere:number"};

// The allowed speed change of a definition that has none.
const float kDefaultAllowedSpeedChange = 1.0f;
// The stand-still and no-path timers are compared with this value exactly, which works because it
// is stored and never calculated. For the recalculation timer it simply lies in the past, so the
// side is chosen at the next chance.
const float kNotSet = -1.0f;
const float kSideRecalcSeconds = 2.0f;
const float kNoPathSeconds = 1.0f;
const float kStandStillMin = 0.5f;
const float kStandStillRange = 2.5f;
// The goal lies this much inside the attack distance (beside or behind the
// target), or this much inside it on the way in.
const float kRingInset = 0.2f;
const float kApproachInset = 0.1f;
// Slower than this counts as standing for the next frame's path test.
const float kMovingSpeed = 0.1f;
// A brain velocity shorter than this counts as no velocity in FollowPath.
const float kMinBrainSpeed = 0.01f;
const float kQuarterTurn = 1.570796f;

using Ctx = ScriptModuleContext<M>;
EntityRef Me(const Ctx& c) { return EntityRef(c.Self()); }
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(Me(c), p).Get(); }
EntityRef Character(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }
EntityRef Perception(const Ctx& c) { return Inherited(c, behavior::kPerception); }
EntityRef Brain(const Ctx& c) { return Of(c, Character(c), kRootAIBrain); }
// Goes through the given character's own behaviour handler, so it also works for allies;
// Definition starts from the handler this behaviour inherited.
EntityRef DefinitionOf(const Ctx& c, const EntityRef& character) {
  return Of(c, Of(c, character, kRootBehaviorHandler), kHandlerAIDef);
}
EntityRef Definition(const Ctx& c) { return Of(c, Inherited(c, behavior::kBehaviorHandler), kHandlerAIDef); }
float AttackDistance(const Ctx& c) { return Of(c, Definition(c), kDefAttackDistance); }
float MinDistanceToTarget(const Ctx& c) { return Of(c, Definition(c), kDefMinDistanceToTarget); }
float AllowedSpeedChange(const Ctx& c) {
  const EntityRef def = Definition(c);
  return IsDefinitionOf(def, {kEnemyDefIndex, kPartnerDefIndex, kUnderbossDefIndex})
             ? c.PropertyOf(def, kDefAllowedSpeedChange).Get()
             : kDefaultAllowedSpeedChange;
}
// An ally's combat influence sphere; 0 for a definition without one.
float InfluenceSphereOf(const Ctx& c, const EntityRef& ally) {
  // A partner definition is not in this list although it has an allowed speed change, so a partner
  // counts as having a sphere of 0.
  const EntityRef def = DefinitionOf(c, ally);
  return IsDefinitionOf(def, {kEnemyDefIndex, kUnderbossDefIndex}) ? c.PropertyOf(def, kDefCombatInfluenceSphere).Get()
                                                                    : 0.0f;
}
// Where the character's capsule stands (its root without one).
Vector PhysicalPositionOf(const Ctx& c, const EntityRef& character) {
  const EntityRef physics = Of(c, character, kRootPhysics);
  return PositionOf(c, physics.Get() ? physics : character);
}
// A zero vector stays zero instead of dividing by its length. Where two positions coincide, a goal
// built from it falls on the base position itself.
Vector UnitOf(const Vector& v) {
  const float length = LengthOf(v);
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}
float DotOf(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Functions : M::Functions<Functions> {
  void SetMovementPosition();
  void ClampDirection(ScriptReply<Vector> out, Vector vNormalizedDirection, float /*nFacing*/) {
    out = vNormalizedDirection;
  }
  void GetAllies(ScriptList<EntityRef> Ret);
  void IWhantToMove(ScriptReply<bool> out);
  // The side on which fewer allies stand in front (+1 on a tie), 0 when no
  // ally stands in front.
  float LessCrowdedSide(const ScriptList<EntityRef>& allies);
};
constexpr ScriptFunctionRef<&Functions::SetMovementPosition> kSetMovementPosition{"SetMovementPosition()"};
constexpr ScriptFunctionRef<&Functions::ClampDirection> kClampDirection{
    "ClampDirection(vNormalizedDirection:vector,nFacing:number):vector"};
constexpr ScriptFunctionRef<&Functions::GetAllies> kGetAllies{"GetAllies(Ret:list(entity))"};
constexpr ScriptFunctionRef<&Functions::IWhantToMove> kIWhantToMove{"IWhantToMove():truth"};
// These tables give the names and types of the script locals to the registration below; the C++
// bodies keep the values in variables of their own.
const ScriptLocalDecl kSetMovementPositionLocals[] = {
    {"ndistancetotarget", "number"}, {"vdirection", "vector"}, {"otherattackerslist", "list(entity)"},
    {"nleftweight", "number"},       {"nrightweight", "number"}, {"vdir", "vector"},
    {"i", "integer"},                {"vallydir", "vector"},     {"nangle", "number"},
    {"ncoefficient", "number"},      {"nweight", "number"},      {"vdirection", "vector"}};
const ScriptLocalDecl kGetAlliesLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kIWhantToMoveLocals[] = {{"ndist", "number"}, {"otherattackerslist", "list(entity)"}};

// The target's other attackers that crowd this character: placeholders
// stay; the faction-less and the character itself go; the rest stay inside
// their own combat influence sphere.
void Functions::GetAllies(ScriptList<EntityRef> Ret) {
  EntityRef target;
  HANDLER_ASK(target, Perception(*this), kGetTarget);
  // Ret is passed by value but refers to the caller's list, which is how the callers see the
  // result. It is emptied first because the orchestrator's answer is put into the same list.
  Ret.Clear();
  HANDLER_SEND(WorldLibCombatOrchestrator(), kGetAttackers, target, Ret);
  const EntityRef character = Character(*this);
  int32_t i = 0;
  while (i < Ret.Size()) {
    const EntityRef e = Ret[i].Get();
    bool stays = true;
    // An entry that is out of play skips both tests below and stays whatever its faction or
    // distance. For the others the sphere is the ally's, not this character's: an ally 3 away with
    // a sphere of 4 stays, one with a sphere of 2 goes.
    if (!Of(*this, e, kRootOutOfPlay)) {
      if (Of(*this, Of(*this, e, kRootAIBrain), kBrainFaction) == 0 || e.Get() == character.Get()) {
        stays = false;
      } else {
        stays = DistanceBetween(*this, e, character) <= InfluenceSphereOf(*this, e);
      }
    }
    if (stays) {
      ++i;
    } else {
      // The index does not advance here, because erasing moves the next entry into this place;
      // advancing would skip it.
      Ret.Erase(i);
    }
  }
}

void Functions::IWhantToMove(ScriptReply<bool> out) {
  EntityRef target;
  HANDLER_ASK(target, Perception(*this), kGetTarget);
  const float ndist = DistanceBetween(*this, Character(*this), target);
  // Outside the ring the answer is yes before allies or timers are looked at, so the pause can
  // never hold an enemy that is too close or too far. Both limits themselves count as inside.
  if (ndist < MinDistanceToTarget(*this) || ndist > AttackDistance(*this)) {
    out = true;
    return;
  }
  // Planning switches the brain to Goto, so this holds on the first plan after the state's wander
  // frame and gives an enemy already in the ring one goal to start with.
  if (Of(*this, Brain(*this), kBrainAgentType) != kGotoAgent) {
    out = true;
    return;
  }
  ScriptFunctionLocal<ScriptList<EntityRef>> otherattackerslist;
  HANDLER_CALL(kGetAllies, otherattackerslist.Get());
  // With nobody to make room for, an enemy inside the ring stays where it is.
  if (otherattackerslist.Get().Size() == 0) {
    out = false;
    return;
  }
  // Among allies the enemy stands still once, for 0.5 to 3 seconds.
  if (Property(kStandStillTimer) == kNotSet) {
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    Property(kStandStillTimer) = WorldLibGameTime() + kStandStillMin + r * kStandStillRange;
  }
  // The timer is not cleared once it has passed, so from then on the answer among allies is yes.
  // At time 10 with a random number of 0.4 the pause lasts until 10 + 0.5 + 1.0 = 11.5.
  out = WorldLibGameTime() >= Property(kStandStillTimer);
}

float Functions::LessCrowdedSide(const ScriptList<EntityRef>& allies) {
  const EntityRef character = Character(*this);
  EntityRef target;
  Ask(target, Perception(*this), kGetTarget);
  const Vector own = PositionOf(*this, character);
  const Vector vdir = UnitOf(PositionOf(*this, target) - own);
  float sideP = 0.0f, sideN = 0.0f;
  for (int32_t i = 0; i < allies.Size(); ++i) {
    const EntityRef ally = allies[i].Get();
    // A sphere of 0 (the slider allows it) gives no weight to divide by.
    const float sphere = InfluenceSphereOf(*this, ally);
    if (!(sphere > 0.0f)) continue;
    const Vector vallydir = PositionOf(*this, ally) - own;
    const Vector u = UnitOf(vallydir);
    const float dot = DotOf(u, vdir);
    // Rounding can push the dot product of two unit vectors slightly past 1, where the arc cosine
    // has no value, so it is clamped first. Allies more than a quarter turn off the line to the
    // target are behind the character and do not count.
    const float nangle = Builtin(kAcosBuiltin, dot > 1.0f ? 1.0f : (dot < -1.0f ? -1.0f : dot));
    if (nangle > kQuarterTurn) continue;
    // Near allies weigh more: with a sphere of 4, an ally at distance 1 adds 0.75 and one at
    // distance 3 adds 0.25.
    const float nweight = 1.0f - LengthOf(vallydir) / sphere;
    // The sign of this cross product tells the sides apart. With the target along +z, an ally in
    // direction (0.6, 0, 0.8) gives 0.6 * 1 - 0.8 * 0 = 0.6 and counts for sideP; if it is the
    // only one, the result is -1, away from it. An ally straight ahead gives 0 and also counts for
    // sideP.
    if (u.x * vdir.z - u.z * vdir.x >= 0.0f) {
      sideP += nweight;
    } else {
      sideN += nweight;
    }
  }
  if (!(sideP > 0.0f) && !(sideN > 0.0f)) return 0.0f;
  return sideP <= sideN ? 1.0f : -1.0f;
}

void Functions::SetMovementPosition() {
  const EntityRef character = Character(*this);
  EntityRef target;
  HANDLER_ASK(target, Perception(*this), kGetTarget);
  // The ring is tested with the distance between the characters, while the goals are built from
  // their physical positions.
  const float ndistancetotarget = DistanceBetween(*this, character, target);
  const float attackDistance = AttackDistance(*this);
  const Vector physicalTarget = PhysicalPositionOf(*this, target);
  const Vector physicalOwn = PhysicalPositionOf(*this, character);
  // With an attack distance of 4, the goal lies 3.8 from the target on the line through the
  // character, so the enemy backs off without changing sides.
  if (ndistancetotarget <= MinDistanceToTarget(*this)) {
    // Straight back to just inside attack distance.
    Property(kMovementPosition) = physicalTarget + UnitOf(physicalOwn - physicalTarget) * (attackDistance - kRingInset);
    return;
  }
  // At distance 6 with an attack distance of 4, the goal is 6 - 3.9 = 2.1 ahead, which leaves 3.9
  // to the target. Stopping short of the limit puts the goal inside the ring, where this case no
  // longer applies.
  if (ndistancetotarget > attackDistance) {
    // On the way in, to just inside attack distance.
    Property(kMovementPosition) =
        physicalOwn + UnitOf(physicalTarget - physicalOwn) * (ndistancetotarget - (attackDistance - kApproachInset));
    return;
  }
  // A chosen side holds for two seconds, so small shifts among the allies do not turn the enemy
  // round on each frame. A side picked at time 20 is kept until the time is past 22.
  if (WorldLibGameTime() > Property(kRecalcPositionTimer) || Property(kSign) == 0.0f) {
    Property(kRecalcPositionTimer) = WorldLibGameTime() + kSideRecalcSeconds;
    // Cleared before the choice, so that having no allies, or none in front, leaves 0 and falls
    // through to the random side.
    Property(kSign) = 0.0f;
    ScriptFunctionLocal<ScriptList<EntityRef>> otherattackerslist;
    HANDLER_CALL(kGetAllies, otherattackerslist.Get());
    if (otherattackerslist.Get().Size() > 0) Property(kSign) = LessCrowdedSide(otherattackerslist.Get());
    if (Property(kSign) == 0.0f) {
      float r = 0.0f;
      HANDLER_CALL_FOR(r, kRandNumberBuiltin);
      Property(kSign) = r >= 0.5f ? 1.0f : -1.0f;
    }
  }
  // The side: the character's own sideways axis, in the world.
  Vector side(Property(kSign).Get(), 0.0f, 0.0f);
  // The axis turns with the character as it keeps facing the target. Since each plan converts it
  // again, the goal moves on round the target and the walk bends into a circle.
  HANDLER_ASK(side, Of(*this, character, kRootVisual), kConvertDirectionToWorldSpace, side);
  Property(kMovementPosition) = physicalTarget + UnitOf(side) * (attackDistance - kRingInset);
}

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot) {
    HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
    // The only place that clears this timer, so the pause among allies comes once per init and not
    // once per focus.
    Property(kStandStillTimer) = kNotSet;
  }
  void OnGotFocus();
  // Hit or attacked: everything stops, the root included, until the next focus.
  void OnAttacked(EntityRef) { HANDLER_END_BLOCK(Root); }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    if (!eTextBox.Get()) return;
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    const std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + prefix.Get().CStr() +
                             "SubCombatBehavior: Circletarget 02\n";
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  }
  // A target (acquired from the orchestrator when there is none) within the
  // maximum melee distance.
  void OnCheckPreconditions(ScriptReply<bool> out) {
    const EntityRef character = Character(*this);
    EntityRef target;
    HANDLER_ASK(target, Perception(*this), kGetTarget);
    // Acquiring answers only yes or no, so perception has to be asked again for the target itself.
    // The check can thus change state: a character without a target may have one afterwards.
    if (!target.Get()) {
      bool acquired = false;
      HANDLER_ASK(acquired, WorldLibCombatOrchestrator(), kAcquireTarget, character);
      if (!acquired) {
        out = false;
        return;
      }
      HANDLER_ASK(target, Perception(*this), kGetTarget);
    }
    float reach = 0.0f;
    HANDLER_ASK(reach, Definition(*this), aidef::kGetMaxMeleeDistance);
    // The target is tested before the distance is measured, and a target at exactly the maximum
    // melee distance still passes.
    out = target.Get() && DistanceBetween(*this, target, character) <= reach;
  }
};

struct ActiveState : behavior::ActiveState<ActiveState, M> {
  // What must last across the frame waits in Body is kept in these block locals.
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(float, nfacing);
  SCRIPT_LOCAL(float, ncurrentspeed);
  SCRIPT_LOCAL(float, nrequestedspeed);
  SCRIPT_LOCAL(float, nnopathtimer);
  SCRIPT_LOCAL(bool, tsetmovementlastframe);
  SCRIPT_LOCAL(bool, tmoving);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(CheckPreconditions());
    nnopathtimer = kNotSet;
    // The property may still hold a time from an earlier run of the state; resetting it makes the
    // first plan inside the ring choose its side afresh.
    Property(kRecalcPositionTimer) = kNotSet;
    tsetmovementlastframe = false;
    SetAgent(kWanderAgent);
    SCRIPT_WAIT_FRAME();
    // Comes after the wander frame because IWhantToMove reads the brain's agent type: had the type
    // still been Goto from before, an enemy alone in the ring would not move.
    SCRIPT_DO(PlanGoal());
    SCRIPT_WAIT_FRAME();
    while (true) {
      SCRIPT_DO(CheckPreconditions());
      // Follows the precondition check, which may just have acquired the target that is locked
      // here.
      SCRIPT_DO(LockTarget());
      if (!tmoving) {
        nnopathtimer = kNotSet;
        SCRIPT_DO(FaceTarget());
        SCRIPT_SEND(Character(*this), characterroot::kSetMovement, nfacing.Get(), nfacing.Get(), 0.0f);
        tsetmovementlastframe = false;
      } else {
        SCRIPT_DO(FollowPath());
        if (nnopathtimer != kNotSet && WorldLibGameTime() > nnopathtimer) {
          // A full second without a way: one frame of wandering resets the brain.
          SetAgent(kWanderAgent);
          SCRIPT_WAIT_FRAME();
          // Goto must be restored after the wait, both for the brain to walk and because
          // IWhantToMove takes another agent type as a reason to move. Clearing the timer below
          // gives the new attempt its own full second.
          SetAgent(kGotoAgent);
          SetGotoPos();
          nnopathtimer = kNotSet;
        }
        SCRIPT_CALL_FOR(ncurrentspeed, mathlib::kLinearDampNumber, ncurrentspeed.Get(), nrequestedspeed.Get(),
                        AllowedSpeedChange(*this) * BuiltinValueOf(kTimePassedValue));
        SCRIPT_SEND(Character(*this), characterroot::kSetMovement, nheading.Get(), nfacing.Get(), ncurrentspeed.Get());
        // FollowPath reads this in the next pass: only a character that was really moving treats a
        // vanished velocity as a lost way.
        tsetmovementlastframe = ncurrentspeed > kMovingSpeed;
      }
      // Planned at the end, so the brain has the frame wait to turn the new goal into a velocity
      // before the next pass reads it. tmoving likewise takes effect in the next pass.
      SCRIPT_DO(PlanGoal());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  void CheckPreconditions() {
    // The message goes to this behaviour's own node and is answered by Root::OnCheckPreconditions.
    // It starts as false, so no answer also ends the state.
    bool hold = false;
    HANDLER_ASK(hold, Me(*this), behavior::kCheckPreconditions);
    if (!hold) HANDLER_END_BLOCK(ActiveState);
  }
  void SetAgent(int32_t agent) {
    const EntityRef brain = Brain(*this);
    if (brain.Get()) PropertyOf(brain, kBrainAgentType) = agent;
  }
  void SetGotoPos() {
    const EntityRef brain = Brain(*this);
    if (brain.Get()) PropertyOf(brain, kBrainGotoPos) = Property(kMovementPosition).Get();
  }
  // Wants it to move: a new goal, walked to in Goto mode.
  void PlanGoal() {
    HANDLER_CALL_FOR(tmoving, kIWhantToMove);
    // Without a wish to move, the brain keeps its last agent type and goal; the character stands
    // because Body sends it a speed of 0.
    if (!tmoving) return;
    HANDLER_CALL(kSetMovementPosition);
    SetAgent(kGotoAgent);
    SetGotoPos();
  }
  void LockTarget() {
    EntityRef target;
    HANDLER_ASK(target, Perception(*this), kGetTarget);
    const EntityRef character = Character(*this);
    if (character.Get()) PropertyOf(character, kRootTargetLockEntity) = target;
  }
  void FaceTarget() {
    EntityRef target;
    HANDLER_ASK(target, Perception(*this), kGetTarget);
    HANDLER_CALL_FOR(nfacing, mathlib::kToHeading, PositionOf(*this, target) - PositionOf(*this, Character(*this)));
  }
  // Along the brain's velocity at run speed; without a way, the previous
  // heading and speed for a frame, then standing until the second is over.
  void FollowPath() {
    const Vector v = Of(*this, Brain(*this), kBrainVelocity);
    const bool reachable = ByName(Perception(*this), perception::kIsWayfindTargetReachable).Get();
    // A brain that has just been given a goal may not have a velocity yet, so a character that
    // stood last frame is allowed a slow one. An unreachable target fails the test in either case.
    if ((!tsetmovementlastframe || LengthOf(v) >= kMinBrainSpeed) && reachable) {
      nnopathtimer = kNotSet;
      HANDLER_DO(FaceTarget());
      if (LengthOf(v) < kMinBrainSpeed) {
        // A brain at rest gives no direction (a zero vector would head +x):
        // the character stands, facing its target.
        nheading = nfacing.Get();
        // Only the requested speed drops to zero, so Body ramps the current speed down by the
        // allowed change; the no-path case further down zeroes both and stops at once.
        nrequestedspeed = 0.0f;
        return;
      }
      Vector clamped(0.0f, 0.0f, 0.0f);
      HANDLER_CALL_FOR(clamped, kClampDirection, v, nfacing.Get());
      HANDLER_CALL_FOR(nheading, mathlib::kToHeading, clamped);
      HANDLER_ASK(nrequestedspeed, Inherited(*this, behavior::kBehaviorHandler), behaviorhandler::kGetRunSpeed);
      return;
    }
    // If the target is still reachable, this timer rarely runs out: standing clears
    // tsetmovementlastframe, and the next pass takes the branch above, which unsets it. The full
    // second passes when the target stays unreachable.
    if (nnopathtimer == kNotSet) {
      nnopathtimer = WorldLibGameTime() + kNoPathSeconds;
      return;
    }
    // Past the deadline nothing is changed here; Body sees the same condition right after this
    // call and does the wander reset.
    if (WorldLibGameTime() > nnopathtimer) return;
    HANDLER_DO(FaceTarget());
    nheading = nfacing.Get();
    ncurrentspeed = 0.0f;
    nrequestedspeed = 0.0f;
  }
  // The request has no effect while circling; backing off comes from the too-close case of
  // SetMovementPosition.
  void OnForceStepBack() {}
};

void Root::OnGotFocus() { HANDLER_ENTER_STATE(ActiveState); }

}  // namespace circletargetenemy02

Script* RegisterCircleTargetEnemy02Script(int moduleIndex) {
  using namespace circletargetenemy02;
  using R = Root;
  using S = ActiveState;
  const int kPrivate = kAccessPrivate;
  // The last three On entries belong to the state block before them; the root registers no handler
  // of its own for those messages. The functions are private to the module and take their script
  // locals from the tables above.
  return RegisterScriptModule<M>(
      ScriptModuleHeader("CircleTargetEnemy02", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                                      // 0
          Override(On<&R::OnInit>(behavior::kInit)),                                     // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),                             // 3
          Override(On<&R::OnAttacked>(behavior::kReactToAttack)),                        // 5
          Override(On<&R::OnAttacked>(behavior::kWhenAttacked)),                         // 6
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),                   // 15
          Override(On<&R::OnCheckPreconditions>(behavior::kCheckPreconditions)),         // 16
          StateBlock<S>("ActiveState", kPrivate),                                        // 24
          On<&S::OnLostFocus>(behavior::kLostFocus),                                     // 25
          On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),                     // 26
          On<&S::OnForceStepBack>(behavior::kForceStepBack),                             // 27
          Function(kSetMovementPosition, kSetMovementPositionLocals, kPrivate),          // 28
          Function(kClampDirection, kPrivate),                                           // 29
          Function(kGetAllies, kGetAlliesLocals, kPrivate),                              // 30
          Function(kIWhantToMove, kIWhantToMoveLocals, kPrivate),                        // 31
      });
}
