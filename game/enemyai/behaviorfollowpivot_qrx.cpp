// BehaviorFollowPivot (module 343): walks or runs its character to a pivot
// with the AI brain in Goto mode until the flat distance to the pivot is
// below the stop distance. An unreachable pivot gets its goto position
// raised by 0.1 once; after that the character stands facing the pivot, and
// the behaviour notes the pivot as unreachable once two game seconds have
// passed since the start. It never gives up by itself. Every way out of the
// active state stops the brain and the character.
//
// A caller sets the pivot with command_set_target and asks
// command_is_running; a new pivot during the walk is taken up in the next
// frame without a restart.
#include <cstdio>
#include <string>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"

namespace behaviorfollowpivot {

using namespace behaviormovement;

// Walks the character in a loop that runs once a frame while StateActive is in force. Root takes
// the request and keeps it in properties, and the focus message enters the state, whose Body hands
// the brain a goal, reads the perception's verdict, picks a speed and sends the movement. The
// pivot property is also the running flag: arrival clears it, and callers see command_is_running
// turn false. The request has to be stored before the focus arrives, because a start without a
// pivot ends the state at once.
struct BehaviorFollowPivot : ScriptModule<BehaviorFollowPivot, Behavior> {};
using M = BehaviorFollowPivot;

const M::Property<EntityRef> kFollowPivotTarget{"_eFollowPivotTarget:entity", nullptr, nullptr, 0};  // 4
const M::Property<float> kFollowPivotDistance{"_nFollowPivotDistance:number", nullptr, nullptr, 0};   // 5
const M::Property<bool> kAlignToZAxis{"_tAlignToZAxis:truth", nullptr, nullptr, 0};                  // 6
const M::Property<float> kWalkDist{"_nWalkDist:number", nullptr, nullptr, 0};                        // 7
const M::Property<bool> kUnreachableWarned{"_tUnreachableWarned:truth", nullptr, nullptr, 0};        // 8
const M::Property<bool> kPivotRaised{"_tPivotRaised:truth", nullptr, nullptr, 0};                    // 9

namespace {

// command_set_target stores this for a distance of exactly 0.
const float kDefaultStopDistance = 1.0f;
// Inside this many stop distances the character walks instead of running.
const float kWalkDistanceFactor = 3.0f;
// How far an unreachable pivot's goto position is raised, once.
const Vector kPivotRaise(0.0f, 0.1f, 0.0f);
// An unreachable pivot is noted this long (game seconds) after the start.
const float kUnreachableWarningTime = 2.0f;
// Above this speed the animation controller is told that the character moves.
const float kMovingSpeed = 0.1f;

constexpr ScriptMessage<void(EntityRef, float, bool)> kSetTarget{
    "command_set_target(ePosition:entity,nDistance:number,tAlignToZAxis:truth)"};
constexpr ScriptMessage<bool()> kIsRunning{"command_is_running:truth"};
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
// The perception's answer to its last reachability query for the brain's goal.

using Ctx = ScriptModuleContext<M>;
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }
EntityRef Character(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }
// Looked up through the handler on each call and not kept, so a definition switched there counts
// from the next ask.
EntityRef Definition(const Ctx& c) { return Of(c, Inherited(c, behavior::kBehaviorHandler), kHandlerAIDef); }
EntityRef Brain(const Ctx& c) { return Of(c, Character(c), kRootAIBrain); }
EntityRef Target(const Ctx& c) { return c.Property(kFollowPivotTarget).Get(); }
// A missing perception counts as unreachable and sends the walk into the raise-and-stand branch of
// Body.
bool PivotReachable(const Ctx& c) {
  const EntityRef eperception = Inherited(c, behavior::kPerception);
  return eperception.Get() && c.ByName(eperception, perception::kIsWayfindTargetReachable).Get();
}

void Append(const Ctx& c, const EntityRef& eTextBox, const std::string& line) {
  const std::string text = std::string(c.PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + line;
  c.PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
}
std::string Fixed(float n) {
  char text[64];
  std::snprintf(text, sizeof(text), "%f", static_cast<double>(n));
  return text;
}
// Leaves the height out, so a pivot above or below is measured by its ground position: from the
// origin, (3, 5, 4) is 5 away and not about 7.07.
Vector Flat(const Vector& v) { return Vector(v.x, 0.0f, v.z); }

struct Functions : M::Functions<Functions> {
  // The brain idles without a follow target; the character slows to the
  // definition's idle speed.
  void Stop() {
    // Clearing the request here means that focus given back without a new command_set_target ends
    // the state at once instead of repeating the old walk.
    Property(kFollowPivotDistance) = 0.0f;
    Property(kFollowPivotTarget) = EntityRef();
    const EntityRef brain = Brain(*this);
    if (brain.Get()) {
      PropertyOf(brain, kBrainAgentType) = kIdleAgent;
      PropertyOf(brain, kBrainFollowTarget) = EntityRef();
    }
    float idle = 0.0f;
    HANDLER_ASK(idle, Definition(*this), aidef::kGetIdleSpeed);
    HANDLER_SEND(Character(*this), characterroot::kSetMoveSpeed, idle);
  }
};
constexpr ScriptFunctionRef<&Functions::Stop> kStop{"Stop()"};

// StateActive has no command_set_target handler, so the one in this block serves during the walk
// too; that is how a new pivot reaches the running loop.
struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot) { HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot); }
  void OnGotFocus();
  void OnIsRunning(ScriptReply<bool> out) { out = false; }
  // Stores the request and starts nothing; the focus does that. A null ePosition during the walk
  // makes the loop wait frame by frame for the next pivot.
  void OnSetTarget(EntityRef ePosition, float nDistance, bool tAlignToZAxis) {
    Property(kFollowPivotTarget) = ePosition;
    Property(kFollowPivotDistance) = nDistance == 0.0f ? kDefaultStopDistance : nDistance;
    Property(kAlignToZAxis) = tAlignToZAxis;
  }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    if (!eTextBox.Get()) return;
    const std::string indent = prefix.Get().CStr();
    Append(*this, eTextBox, indent + "BehaviorFollowPivot: \n");
    if (!Target(*this).Get()) return;
    Append(*this, eTextBox, indent + "  Distance: " + Fixed(DistanceBetween(*this, Character(*this), Target(*this))) + "\n");
  }
};

struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(float, nwarningtimer);
  SCRIPT_LOCAL(Vector, vcharacterpos);
  SCRIPT_LOCAL(Vector, vtargetpos);
  SCRIPT_LOCAL(float, nflatdist);
  SCRIPT_LOCAL(float, naispeed);
  SCRIPT_LOCAL(float, nheading);
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    if (!Target(*this).Get()) SCRIPT_END_BLOCK(StateActive);
    Property(kUnreachableWarned) = false;
    Property(kPivotRaised) = false;
    // A point in game time, not a duration: a start at 10 gives 12.
    nwarningtimer = WorldLibGameTime() + kUnreachableWarningTime;
    {
      const EntityRef brain = Brain(*this);
      if (brain.Get()) {
        PropertyOf(brain, kBrainAgentType) = kGotoAgent;
        PropertyOf(brain, kBrainGotoPos) = PositionOf(*this, Target(*this));
      }
    }
    // Computed once per start. The default stop distance of 1 gives 3: the character runs from 3
    // outwards, walks below 3 and stops below 1.
    Property(kWalkDist) = Property(kFollowPivotDistance).Get() * kWalkDistanceFactor;
    // The brain has its goal for a frame before the first PivotReachable, whose answer comes from
    // the perception's last query.
    SCRIPT_WAIT_FRAME();
    while (true) {
      // Unlike the test before the loop, a null pivot here only pauses the walk. The wait before
      // continue is needed, or the loop would spin without giving up the frame.
      if (!Target(*this).Get()) {
        SCRIPT_WAIT_FRAME();
        continue;
      }
      // Written anew each frame, so a moving pivot or a newly set one is followed.
      SetGoal();
      if (!PivotReachable(*this)) {
        // On the first unreachable frame the goal is raised and looked at again a frame later.
        // Standing comes only if the raised goal is unreachable too, and the loop goes on, so the
        // walk resumes once the perception reports the goal reachable.
        if (!Property(kPivotRaised).Get()) {
          RaiseGoal();
        } else {
          SCRIPT_DO(StandFacingPivot());
          // The time runs from the start of the state, not from the moment the pivot was lost: one
          // that becomes unreachable after that time is noted as soon as the raise has failed.
          if (WorldLibGameTime() > nwarningtimer && !Property(kUnreachableWarned).Get()) {
            Property(kUnreachableWarned) = true;
          }
        }
        SCRIPT_WAIT_FRAME();
        continue;
      }
      vcharacterpos = Flat(PositionOf(*this, Character(*this)));
      vtargetpos = Flat(PositionOf(*this, Target(*this)));
      nflatdist = DistanceOf(vcharacterpos, vtargetpos);
      SCRIPT_ASK(naispeed, Definition(*this), aidef::kGetFullSpeed);
      // Full speed is asked first and replaced when near. The comparison is strict, so at a flat
      // distance equal to the walk distance the character still runs.
      if (Property(kWalkDist).Get() > nflatdist) SCRIPT_ASK(naispeed, Definition(*this), aidef::kGetWalkSpeed);
      // Tested again after the asks to other entities; a pivot that is null by now ends the state,
      // where the test at the loop's top would only wait.
      if (!Target(*this).Get()) SCRIPT_END_BLOCK(StateActive);
      // Checked before MoveAlongVelocity, so the frame of arrival sends no further walking order.
      // At exactly the stop distance the walk goes on.
      if (Property(kFollowPivotDistance).Get() > nflatdist) {
        Property(kFollowPivotTarget) = EntityRef();
        SCRIPT_END_BLOCK(StateActive);
      }
      SCRIPT_DO(MoveAlongVelocity());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnExit() { Call(kStop); }
  void OnIsRunning(ScriptReply<bool> out) { out = Target(*this).Get() != nullptr; }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);

  // The brain's goal: the pivot, raised once the pivot was found unreachable.
  void SetGoal() {
    const EntityRef brain = Brain(*this);
    if (!brain.Get()) return;
    // Computed from the pivot's own position each time, so the raise does not add up: a pivot at
    // height 2.0 gives 2.1 in every later frame.
    const Vector raise = Property(kPivotRaised).Get() ? kPivotRaise : Vector(0.0f, 0.0f, 0.0f);
    PropertyOf(brain, kBrainGotoPos) = PositionOf(*this, Target(*this)) + raise;
  }
  // Adds to the goal SetGoal wrote earlier in the same frame, while the mark was still unset. The
  // mark is set even without a brain, so the next unreachable frame goes on to standing.
  void RaiseGoal() {
    const EntityRef brain = Brain(*this);
    if (brain.Get()) PropertyOf(brain, kBrainGotoPos) = PropertyOf(brain, kBrainGotoPos).Get() + kPivotRaise;
    Property(kPivotRaised) = true;
  }
  void StandFacingPivot() {
    const EntityRef character = Character(*this);
    float heading = 0.0f;
    HANDLER_CALL_FOR(heading, mathlib::kToHeading, PositionOf(*this, Target(*this)) - PositionOf(*this, character));
    HANDLER_SEND(character, characterroot::kSetMovement, 0.0f, heading, 0.0f);
  }
  void MoveAlongVelocity() {
    const EntityRef character = Character(*this);
    // The heading follows the brain's velocity and not the straight line to the pivot, so the
    // character goes the way the brain steers it.
    HANDLER_CALL_FOR(nheading, mathlib::kToHeading, Of(*this, Brain(*this), kBrainVelocity));
    HANDLER_SEND(character, characterroot::kSetMovement, nheading.Get(), nheading.Get(), naispeed.Get());
    if (naispeed > kMovingSpeed) {
      const EntityRef control = Of(*this, character, kRootAnimationCtrl);
      if (control.Get()) PropertyOf(control, animationctrl::kForceUpdate) = true;
    }
  }
};

void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

void StateActive::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  if (!eTextBox.Get()) return;
  const std::string indent = prefix.Get().CStr();
  const std::string indent2 = indent + "  ";
  Append(*this, eTextBox, indent + "BehaviorFollowPivot: \n");
  if (!Target(*this).Get()) return;
  Append(*this, eTextBox, indent2 + "Distance To Target: " + Fixed(DistanceBetween(*this, Character(*this), Target(*this))) + "\n");
  Append(*this, eTextBox, indent2 + "Distance Left: " + Fixed(Property(kFollowPivotDistance).Get()) + "\n");
  ScriptFunctionLocal<ScriptText> reachable;
  HANDLER_CALL_FOR(reachable, ailib::kTruthToStr, PivotReachable(*this));
  Append(*this, eTextBox, indent2 + "Pivot reachable: " + reachable.Get().CStr() + "\n");
  if (Property(kPivotRaised).Get()) Append(*this, eTextBox, indent2 + "Hack: Moveing pivot a bit up tried\n");
}

}  // namespace

}  // namespace behaviorfollowpivot

Script* RegisterBehaviorFollowPivotScript(int moduleIndex) {
  using namespace behaviorfollowpivot;
  using R = Root;
  using S = StateActive;
  // command_is_running and the debug view are listed for the state and for the root block, so the
  // answer depends on whether the walk is active.
  return RegisterScriptModule<M>(
      ScriptModuleHeader("BehaviorFollowPivot", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                     // 0
          Override(On<&R::OnInit>(behavior::kInit)),                    // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),            // 3
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),  // 15
          StateBlock<S>("StateActive", kAccessPrivate),                 // 24
          On<&S::OnIsRunning>(kIsRunning),                              // 25
          On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),    // 26
          On<&S::OnLostFocus>(behavior::kLostFocus),                    // 27
          On<&S::OnFillDebugView>(behavior::kFillDebugView),            // 28
          On<&R::OnIsRunning>(kIsRunning),                              // 29
          On<&R::OnSetTarget>(kSetTarget),                              // 30
          Function(kStop, kAccessPrivate),                              // 31
      });
}
