// UnderbossMovement (module 334): the boss's close-combat footwork, a
// behaviour without states. "command_defaut_movement" chooses from the
// distance to the target whether the boss runs, walks, stands or steps back,
// hands path following to the AI brain when it moves towards the target,
// turns on the spot first when it faces too far off, drives the character
// and answers the speed it chose.
#include "game/boss/underbossmovement_qrx.h"

#include <cmath>
#include <string>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace underbossmovement {

using namespace behaviormovement;

// Derives from Behavior and reads the character, behaviour handler, AI brain and perception from
// the inherited properties. The footwork runs only when the movement message arrives.
struct UnderbossMovement : ScriptModule<UnderbossMovement, Behavior> {};
using M = UnderbossMovement;

// Real time spent firing the step action. The three farther distance bands reset it to 0, so it
// builds up only while the boss stays too close.
const M::Property<float> kStepBackTimer{"_nStepBackTimer:number", "0.000000", nullptr, 0};                             // 4
const M::Property<bool> kDebugRender{"_tDebugRender:truth", nullptr, "control=truth|caption=DebugRender|category=Debug", 0};  // 5
// Text for the debug view; the handlers below only write it and take no decision from it.
const M::Property<ScriptText> kMovement{"_sMovement:string", nullptr, "control=string", 0};                          // 6

using underbossmovementmessages::kDefautMovement;

const float kPi = 3.14159265f;
const int32_t kStepAction = 26;          // CONTROL_ACTION_TYPE___STEP
const float kRunWalkDistance = 5.0f;     // closer than this the boss runs at walk speed
// In radians, about 86 degrees to either side.
const float kStepBackAngle = 1.5f;       // the way back within this of the facing: step back facing away
const float kStepBackStopTime = 0.5f;
const float kStepBackStopSpeed = 0.6f;
const float kSteerSpeed = 1.0f;          // animation speed from which the brain's steering is followed
const float kTargetLockClearSpeed = 0.5f;
// In radians, about 17 degrees.
const float kFacingTolerance = 0.3f;
// Below this chosen speed the boss only turns and its speed is set to 0.
const float kTurnOnlySpeed = 0.2f;
const float kSlidingSpeed = 0.3f;
// Share of the facing error that is kept while the animation still moves faster than
// kSlidingSpeed.
const float kTurnFraction = 0.2f;
const float kFleeLookAhead = 0.4f;
const float kFleeSpeed = 2.0f;

const ScriptNamedProperty<float> kRootFaceHeading{"m_nFaceHeading:number"};
const ScriptNamedProperty<Vector> kRootVelocity{"m_vVelocity:vector"};
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};

using Ctx = ScriptModuleContext<UnderbossMovement>;
// Reads a property of the Behavior parent on this script's own entity.
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }
EntityRef Character(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }
// May be null, so callers test it before reading a property from it.
EntityRef Definition(const Ctx& c) { return Of(c, Inherited(c, behavior::kBehaviorHandler), kHandlerAIDef); }

struct Functions : M::Functions<Functions> {
  // Projects the target ahead along its velocity and compares that point with the boss. A target 3
  // away that runs straight off at 5 is projected to 3 + 5 * 0.4 = 5; with a minimum distance of 4
  // it counts as fleeing. A speed of 2 or less does not.
  void IsTargetFleeing(ScriptReply<bool> out, EntityRef eTarget) {
    const Vector ahead = PositionOf(*this, eTarget) + Of(*this, eTarget, kRootVelocity) * kFleeLookAhead;
    const EntityRef def = Definition(*this);
    const float minimum = def.Get() ? PropertyOf(def, aidef::kMinDistanceToTarget).Get() : 0.0f;
    out = Of(*this, eTarget, kRootMoveSpeed) > kFleeSpeed && DistanceOf(ahead, PositionOf(*this, Character(*this))) > minimum;
  }
};
constexpr ScriptFunctionRef<&Functions::IsTargetFleeing> kIsTargetFleeing{"IsTargetFleeing(eTarget:entity):truth"};

// The locals carry the decision between the helpers: headings, speed and the two flags are set to
// defaults by OnDefautMovement, then changed by ChooseByDistance, StepBack and FollowPath. A
// helper run without those defaults would work on values from an earlier message.
struct Root : M::Block<Root> {
  SCRIPT_LOCAL(float, nheadingtotarget);
  SCRIPT_LOCAL(float, nmoveheading);
  SCRIPT_LOCAL(float, nfaceheading);
  SCRIPT_LOCAL(float, nspeed);
  SCRIPT_LOCAL(bool, twayfindmove);
  SCRIPT_LOCAL(bool, tdofastinterpolate);
  SCRIPT_LOCAL(float, nangle);
  // A separate local with the same script name as the one above: StepBack uses the first,
  // OnDefautMovement this one.
  SCRIPT_LOCAL_NAMED(float, nfacingerror, "nangle");
  SCRIPT_LOCAL(ScriptText, prefix);
  SCRIPT_LOCAL(ScriptText, s);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Replaces the parent's handler, so the message has to be passed on for the parent to see the
  // character.
  void OnInit(EntityRef eCharacterRoot) { HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot); }
  void OnDefautMovement(ScriptReply<float> out, EntityRef eTarget, float nDistToTarget);
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);

private:
  // The helpers below answer a value; their callers check Abandoned() after
  // each. The definition's answer to a speed or distance query (0 without one).
  float Query(const ScriptMessage<float()>& query) {
    float value = 0.0f;
    M::Block<Root>::Ask(value, Definition(*this), query);
    return value;
  }
  // Brings an angle into the range from -kPi to kPi, so that a difference describes the short way
  // round: -6.0 becomes about 0.28.
  float Wrapped(float angle) {
    float wrapped = angle;
    this->CallFor(wrapped, mathlib::kfmod, angle, -kPi, kPi);
    return wrapped;
  }
  float HeadingOf(const Vector& v) {
    float heading = 0.0f;
    this->CallFor(heading, mathlib::kToHeading, v);
    return heading;
  }
  // The speed the animation really moves at, which can differ from the speed chosen in nspeed.
  float AnimationSpeed() {
    Vector velocity(0.0f, 0.0f, 0.0f);
    M::Block<Root>::Ask(velocity, Of(*this, Character(*this), kRootAnimationCtrl), animationctrl::kGetVelocity);
    return LengthOf(velocity);
  }
  void ChooseByDistance(float nDistToTarget, const Vector& boss, const Vector& target);
  void StepBack(const Vector& boss, const Vector& target);
  void FollowPath(const Vector& boss, const Vector& target);
  void DrawArrows(const Vector& boss);
};

// Tests the bands from far to near, which expects melee, attack and minimum distance in falling
// order. With 4, 2 and 1, a distance of 6 runs, 4.5 uses walk speed, 3 half of it, 1.5 stands and
// 1 steps back. The comparisons are strict, so a distance equal to a limit belongs to the nearer
// band.
void Root::ChooseByDistance(float nDistToTarget, const Vector& boss, const Vector& target) {
  const EntityRef def = Definition(*this);
  const float melee = Query(aidef::kGetMaxMeleeDistance);
  if (Abandoned()) return;
  const float attack = def.Get() ? PropertyOf(def, aidef::kAttackDistance).Get() : 0.0f;
  const float minimum = def.Get() ? PropertyOf(def, aidef::kMinDistanceToTarget).Get() : 0.0f;
  if (melee < nDistToTarget) {
    Property(kMovement) = ScriptText("Run after target");
    nspeed = Query(nDistToTarget < kRunWalkDistance ? aidef::kGetWalkSpeed : aidef::kGetFullSpeed);
    Property(kStepBackTimer) = 0.0f;
  } else if (attack < nDistToTarget) {
    Property(kMovement) = ScriptText("Walk towards target");
    nspeed = Query(aidef::kGetWalkSpeed) * 0.5f;
    Property(kStepBackTimer) = 0.0f;
  } else if (minimum < nDistToTarget) {
    nspeed = Query(aidef::kGetIdleSpeed);
    // Tells FollowPath to idle the brain and leave the headings as they are.
    twayfindmove = false;
    Property(kStepBackTimer) = 0.0f;
    Property(kMovement) = ScriptText("Stop");
  } else {
    HANDLER_DO(StepBack(boss, target));
  }
}

// Too close: away from the target while still facing it; facing away, the
// step action every frame until the boss has slowed after half a second.
void Root::StepBack(const Vector& boss, const Vector& target) {
  Property(kMovement) = ScriptText("Step back");
  nmoveheading = HeadingOf(boss - target);
  nfaceheading = nheadingtotarget.Get();
  nspeed = Query(aidef::kGetWalkSpeed) * 0.5f;
  twayfindmove = false;
  const EntityRef character = Character(*this);
  // The angle between the way back and the present facing. With the way back at 3.0, a boss facing
  // 2.0 gets 1.0 and steps; one facing 0.0 gets 3.0 and takes the branch at the end.
  nangle = Wrapped(nmoveheading.Get() - Of(*this, character, kRootFaceHeading));
  if (Abandoned()) return;
  if (-kStepBackAngle < nangle.Get() && nangle.Get() < kStepBackAngle) {
    HANDLER_CALL(animationlib::kFireAnimationAction, Of(*this, character, kRootAnimationCtrl), kStepAction);
    Property(kStepBackTimer) = Property(kStepBackTimer).Get() + BuiltinValueOf(kRealTimePassedValue);
    // Both conditions are needed: after half a second a boss that still moves at 0.6 or faster
    // keeps half walk speed, and only a slower one is stopped.
    if (Property(kStepBackTimer).Get() > kStepBackStopTime && Of(*this, character, kRootMoveSpeed) < kStepBackStopSpeed) {
      Property(kMovement) = ScriptText("Stop");
      nspeed = Query(aidef::kGetIdleSpeed);
    }
    return;
  }
  // The way back lies too far from the facing, so the retreat heading is dropped and the boss
  // stands towards the target. The fast flag makes OnDefautMovement skip its turn on the spot,
  // which would set the speed to 0 and scale down the turn.
  nmoveheading = nheadingtotarget.Get();
  tdofastinterpolate = true;
  nspeed = Query(aidef::kGetIdleSpeed);
  if (Abandoned()) return;
  // Sent here in addition to the movement message that ends OnDefautMovement.
  HANDLER_SEND(character, characterroot::kSetMoveSpeed, nspeed.Get());
}

// The brain walks towards the target (a metre above its ground); a boss
// that moves fast follows the brain's steering.
void Root::FollowPath(const Vector& boss, const Vector& target) {
  const EntityRef brain = Inherited(*this, behavior::kAIBrain);
  if (!twayfindmove.Get()) {
    // Without this the brain would keep the goto agent that an earlier message gave it.
    if (brain.Get()) PropertyOf(brain, kBrainAgentType) = kIdleAgent;
    return;
  }
  if (brain.Get()) {
    PropertyOf(brain, kBrainAgentType) = kGotoAgent;
    PropertyOf(brain, kBrainGotoPos) = target + Vector(0.0f, 1.0f, 0.0f);
  }
  const float speed = AnimationSpeed();
  if (Abandoned()) return;
  // While the animation is slow the boss heads straight for the target and the brain's velocity is
  // not consulted.
  if (speed < kSteerSpeed) {
    nmoveheading = HeadingOf(target - boss);
  } else {
    const EntityRef perceptionNode = Inherited(*this, behavior::kPerception);
    // A missing perception counts as unreachable.
    const bool reachable = perceptionNode.Get() && PropertyOf(perceptionNode, perception::kIsWayfindTargetReachable).Get();
    if (!reachable) {
      Property(kMovement) = ScriptText("(WAYFIND TARGET NOT REACHABLE)");
      // Only the speed changes; the heading is still taken from the brain below.
      nspeed = Query(aidef::kGetIdleSpeed);
      if (Abandoned()) return;
    }
    nmoveheading = HeadingOf(Of(*this, brain, kBrainVelocity));
  }
  if (Abandoned()) return;
  // The face stays on the target even where the path leads off to the side.
  nfaceheading = nheadingtotarget.Get();
}

// Draws the movement heading in the first colour and the facing in the second. The movement arrow
// grows with the speed; the extra 0.05 keeps it from shrinking to nothing at speed 0.
void Root::DrawArrows(const Vector& boss) {
  const EntityRef annotator = BuiltinValueOf(kAnnotateValue);
  if (!annotator.Get()) return;
  Vector moveDir(0.0f, 0.0f, 0.0f), faceDir(0.0f, 0.0f, 0.0f);
  HANDLER_CALL_FOR(moveDir, mathlib::kToDirection, nmoveheading.Get());
  HANDLER_CALL_FOR(faceDir, mathlib::kToDirection, nfaceheading.Get());
  Entity* project = ProjectLib::GetLibraryEntity();
  const Vector first = PropertyOf(project, projectlib::kAnnotationRed).Get();
  const Vector second = PropertyOf(project, projectlib::kAnnotationGreen).Get();
  HANDLER_SEND(annotator, kSolidArrowMessage, "kest", boss, boss + moveDir * (nspeed.Get() + 0.05f), 0.05f, 0.0f, first);
  HANDLER_SEND(annotator, kSolidArrowMessage, "kest", boss, boss + faceDir, 0.03f, 0.0f, second);
}

// Starts from the assumption that the boss goes straight at the target, then lets the helpers
// correct it. ChooseByDistance must run before FollowPath, which reads the flag it sets and may
// lower the speed it chose.
void Root::OnDefautMovement(ScriptReply<float> out, EntityRef eTarget, float nDistToTarget) {
  const EntityRef character = Character(*this);
  const Vector boss = PositionOf(*this, character);
  const Vector target = PositionOf(*this, eTarget);
  nheadingtotarget = HeadingOf(target - boss);
  if (Abandoned()) return;
  nmoveheading = nheadingtotarget.Get();
  nfaceheading = nheadingtotarget.Get();
  tdofastinterpolate = false;
  twayfindmove = true;
  nspeed = 0.0f;
  HANDLER_DO(ChooseByDistance(nDistToTarget, boss, target));
  HANDLER_DO(FollowPath(boss, target));
  // Tested after both helpers, so a boss slowed to below 0.5 by an unreachable path keeps its
  // target lock.
  if (nspeed.Get() >= kTargetLockClearSpeed && character.Get()) PropertyOf(character, kRootTargetLockEntity) = EntityRef();
  // The attack state is asked for only when StepBack has not already chosen the fast turn.
  if (!tdofastinterpolate.Get()) {
    bool attacking = false;
    HANDLER_ASK(attacking, character, characterroot::kIsAttacking);
    tdofastinterpolate = attacking;
  }
  // Not attacking: turn on the spot until facing within the tolerance (a
  // fifth of the error per frame while still sliding).
  const float facing = Of(*this, character, kRootFaceHeading);
  // Wanted minus present heading, wrapped so that the boss turns the short way: from 3.0 to -3.0
  // the error is about 0.28, not -6.0.
  nfacingerror = Wrapped(nfaceheading.Get() - facing);
  if (Abandoned()) return;
  // Either reason is enough: an error of 0.5 stops a running boss, and a speed of 0.1 becomes 0
  // even when the facing is right. An attacking boss keeps its speed and full heading.
  if (!tdofastinterpolate.Get() && (std::fabs(nfacingerror.Get()) > kFacingTolerance || nspeed.Get() < kTurnOnlySpeed)) {
    nspeed = 0.0f;
    const float sliding = AnimationSpeed();
    if (Abandoned()) return;
    // An error of 1.0 at an animation speed of 0.4 becomes 0.2 for this message.
    if (sliding > kSlidingSpeed) nfacingerror = nfacingerror.Get() * kTurnFraction;
    // Built from the present heading, so without sliding it comes out as the wanted heading again.
    nfaceheading = Wrapped(facing + nfacingerror.Get());
    if (Abandoned()) return;
  }
  HANDLER_SEND(character, characterroot::kSetMovement, nmoveheading.Get(), nfaceheading.Get(), nspeed.Get());
  if (Property(kDebugRender).Get()) HANDLER_DO(DrawArrows(boss));
  // The final speed, so the caller gets 0 while the boss turns on the spot.
  out = nspeed.Get();
}

void Root::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  const auto append = [&](const std::string& line) {
    if (!eTextBox.Get()) return;
    // The box's text is read back and written again with the new line at its end, so what others
    // wrote before stays.
    const std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + prefix.Get().CStr() + line;
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  };
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  append(std::string(PropertyOf(Self(), kScriptProperty).Get().CStr()) + "\n");
  // The movement line goes four spaces deeper than the script's name.
  prefix = ScriptText((std::string(prefix.Get().CStr()) + "    ").c_str());
  const int32_t agent = Of(*this, Inherited(*this, behavior::kAIBrain), kBrainAgentType);
  // Any other agent, such as the idle one, adds no text.
  s = ScriptText(agent == kFollowAgent ? "(KYN FOLLOWAGENT MOVEMENT)" : agent == kGotoAgent ? "(KYN GOTOAGENT MOVEMENT)" : "");
  append(std::string("Movement: ") + Property(kMovement).Get().CStr() + " " + s.Get().CStr() + "\n");
}

}  // namespace underbossmovement

Script* RegisterUnderbossMovementScript(int moduleIndex) {
  using namespace underbossmovement;
  // The overriding entries replace the Behavior's own root, init and debug view handlers; the
  // movement message and the private function are additions.
  return RegisterScriptModule<UnderbossMovement>(
      ScriptModuleHeader("UnderbossMovement", moduleIndex).Base("Node").Parent("Behavior"),
      {
          Override(RootBlock<Root>()),                                     // 0
          Override(On<&Root::OnInit>(behavior::kInit)),                    // 1
          Override(On<&Root::OnFillDebugView>(behavior::kFillDebugView)),  // 15
          On<&Root::OnDefautMovement>(kDefautMovement),                    // 24
          Function(kIsTargetFleeing, kAccessPrivate),                      // 25
      });
}
