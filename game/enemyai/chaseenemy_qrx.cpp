// ChaseEnemy (module 345): the enemy runs after its target through the AI
// brain. The brain follows the target's brain at the definition's chase
// distance; the character moves along the brain's velocity at a speed that
// moves from the run speed towards the walk speed inside that distance, by
// at most m_nAllowedSpeedChange per second. When the brain finds no way (no
// velocity) the character stands facing the target, and every 4 to 5
// seconds without progress the chase switches between following the target
// and walking to the target's last breadcrumb position, with one frame of
// the wander agent between.
#include <cstdio>
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace chaseenemy {

using namespace behaviormovement;

// Steers two things each frame: the AI brain, which is given an agent type and a goal, and the
// character, which is given a heading and a speed. Getting focus enters StateActive, whose body
// asks perception for the target, sends itself set_movement_info to write the brain, then reads
// the brain's velocity back to move the character. The handler and the helpers share etarget,
// _ncurrentspeed and _tusingbreadcrumbpos, so the target has to be asked for before they run. A
// missing target ends the state before the loop starts, but inside the loop it only stops the
// character until a target turns up.
struct ChaseEnemy : ScriptModule<ChaseEnemy, Behavior> {};
using M = ChaseEnemy;

const M::Property<float> kSlowDownDist{"_nSlowDownDist:number", nullptr, nullptr, 0};          // 4
const M::Property<ScriptText> kDebug{"_sDebug:string", nullptr, nullptr, 0};                   // 5
const M::Property<float> kWanderAgentTimer{"_nWanderAgentTimer:number", nullptr, nullptr, 3};  // 6

constexpr ScriptMessage<void()> kSetMovementInfo{"set_movement_info"};

const ScriptNamedProperty<float> kDefChaseDist{"m_nchasedist:number"};
const ScriptNamedProperty<float> kDefAllowedSpeedChange{"m_nAllowedSpeedChange:number"};
// A definition without the chase values.
const float kDefaultChaseDist = 3.0f;
const float kDefaultAllowedSpeedChange = 1.0f;
const float kStoppedSpeed = 0.001f;
const float kWanderInterval = 4.0f;

using Ctx = ScriptModuleContext<M>;
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }
EntityRef Character(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }
EntityRef Brain(const Ctx& c) { return Of(c, Character(c), kRootAIBrain); }
EntityRef Definition(const Ctx& c) { return Of(c, Inherited(c, behavior::kBehaviorHandler), kHandlerAIDef); }
// Only enemy and underboss definitions are read for a chase distance; other kinds get 3.0.
// AllowedSpeedChange accepts partner definitions as well, so a partner follows at 3.0 but ramps
// its speed by its own definition's value.
float ChaseDist(const Ctx& c) {
  const EntityRef def = Definition(c);
  return IsDefinitionOf(def, {kEnemyDefIndex, kUnderbossDefIndex}) ? c.PropertyOf(def, kDefChaseDist).Get()
                                                                    : kDefaultChaseDist;
}
float AllowedSpeedChange(const Ctx& c) {
  const EntityRef def = Definition(c);
  return IsDefinitionOf(def, {kEnemyDefIndex, kUnderbossDefIndex, kPartnerDefIndex})
             ? c.PropertyOf(def, kDefAllowedSpeedChange).Get()
             : kDefaultAllowedSpeedChange;
}
// A target to chase: there, and in play.
bool Usable(const Ctx& c, const EntityRef& target) { return target.Get() && !c.PropertyOf(target, kRootOutOfPlay).Get(); }

struct Functions : M::Functions<Functions> {
  // The brain idles without a follow target; the character stops.
  void Stop() {
    // The next set_movement_info writes the agent type again, so the loop can call this on each
    // frame without a target and still resume by itself. _ncurrentspeed keeps its value here, and
    // the ramp later goes on from it.
    const EntityRef brain = Brain(*this);
    if (brain.Get()) {
      PropertyOf(brain, kBrainAgentType) = kIdleAgent;
      PropertyOf(brain, kBrainFollowTarget) = EntityRef();
    }
    HANDLER_SEND(Character(*this), characterroot::kSetMoveSpeed, 0.0f);
  }
};
constexpr ScriptFunctionRef<&Functions::Stop> kStop{"Stop()"};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    // The root has no work of its own but must stay alive for its handlers to answer; the chase
    // itself starts from OnGotFocus.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot) {
    HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
    // The slow-down distance is fixed here, while the brain's follow distance is read from the
    // definition again on each write. The parent handles the message first; ChaseDist then reaches
    // the definition through the inherited behaviour handler.
    Property(kSlowDownDist) = ChaseDist(*this);
  }
  void OnGotFocus();
  // The empty handlers are registered as overrides and, unlike OnInit, do not send the message on
  // to the parent, so an attack or a forced step back does not interrupt a chase.
  void OnNothing() {}
  void OnNothingWith(EntityRef) {}
  void OnSetFollowPivot(EntityRef, float, bool) {}
  // The answer while no chase runs; StateActive registers its own handler for the same message.
  void OnFalse(ScriptReply<bool> out) { out = false; }
  void OnIsAttackSuccessful(ScriptReply<bool> out, EntityRef) { out = true; }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);
};

struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(float, _ncurrentspeed);
  // False follows the target's brain, true walks to its breadcrumb position; each wander frame in
  // the loop flips it.
  SCRIPT_LOCAL(bool, _tusingbreadcrumbpos);
  SCRIPT_LOCAL(float, nwantedspeed);
  SCRIPT_LOCAL(float, nheading);                            // of the AI velocity
  // The script name nheading is used by three locals, so two of the C++ members need names of
  // their own.
  SCRIPT_LOCAL_NAMED(float, nheadingnovelocity, "nheading");  // to the target, no velocity
  SCRIPT_LOCAL_NAMED(float, nheadingstopped, "nheading");     // to the target, stopped

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_ASK(etarget, Inherited(*this, behavior::kPerception), kGetTarget);
    if (!Usable(*this, etarget.Get())) SCRIPT_END_BLOCK(StateActive);
    // The frame wait is what lets the brain run as a wander agent: without it the follow type
    // would overwrite this one at once. The target is asked for again afterwards because it may
    // have gone out of play during that frame.
    SetAgent(kWanderAgent);
    SCRIPT_WAIT_FRAME();
    SetAgent(kFollowAgent);
    etarget = EntityRef();
    SCRIPT_ASK(etarget, Inherited(*this, behavior::kPerception), kGetTarget);
    if (!Usable(*this, etarget.Get())) SCRIPT_END_BLOCK(StateActive);
    SCRIPT_DO(StartFollowing());
    SCRIPT_WAIT_FRAME();
    while (true) {
      // Cleared first, so that last frame's target cannot survive an ask that writes nothing.
      etarget = EntityRef();
      SCRIPT_ASK(etarget, Inherited(*this, behavior::kPerception), kGetTarget);
      if (!Usable(*this, etarget.Get())) {
        SCRIPT_CALL(kStop);
        Property(kDebug) = ScriptText("Stopped, cannot locate a target");
      } else {
        // Must come after the ask, because the handler reads etarget. Sending it on each frame
        // with a target passes on a changed target or breadcrumb position and replaces the idle
        // agent left by Stop.
        SCRIPT_SEND(Self(), kSetMovementInfo);
        {
          const EntityRef character = Character(*this);
          if (character.Get()) PropertyOf(character, kRootTargetLockEntity) = EntityRef();
        }
        nwantedspeed = 0.0f;
        SCRIPT_ASK(nwantedspeed, Inherited(*this, behavior::kBehaviorHandler), behaviorhandler::kGetRunSpeed);
        if (DistanceBetween(*this, Character(*this), etarget.Get()) < Property(kSlowDownDist).Get()) {
          SCRIPT_ASK(nwantedspeed, Definition(*this), aidef::kGetWalkSpeed);
        }
        // The third argument is the largest step for this frame. With an allowed change of 2 and a
        // frame of 0.05 seconds the step is 0.1, so slowing from a run of 5 to a walk of 2 takes
        // 30 frames.
        SCRIPT_CALL_FOR(_ncurrentspeed, mathlib::kLinearDampNumber, _ncurrentspeed.Get(), nwantedspeed.Get(),
                        BuiltinValueOf(kTimePassedValue) * AllowedSpeedChange(*this));
        if (_ncurrentspeed.Get() <= kStoppedSpeed) {
          SCRIPT_DO(StopAndFaceTarget());
        } else if (LengthOf(Of(*this, Brain(*this), kBrainVelocity)) > 0.0f) {
          SCRIPT_DO(MoveAlongVelocity());
        } else {
          SCRIPT_DO(FaceTargetWithoutVelocity());
          // Moving does not re-arm the timer. A chase that has run freely for longer than the
          // interval therefore switches on the first frame without a velocity, and later switches
          // are 4 to 5 seconds apart at the least.
          if (WorldLibGameTime() > Property(kWanderAgentTimer).Get()) {
            SCRIPT_DO(ArmWanderTimer());
            SetAgent(kWanderAgent);
            SCRIPT_WAIT_FRAME();
            // Flipped only after the wander frame, and sent at once so that the wait at the end of
            // the loop already runs with the new agent type instead of the wander one.
            _tusingbreadcrumbpos = !_tusingbreadcrumbpos.Get();
            SCRIPT_SEND(Self(), kSetMovementInfo);
          }
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  void SetAgent(int32_t agent) {
    const EntityRef brain = Brain(*this);
    if (brain.Get()) PropertyOf(brain, kBrainAgentType) = agent;
  }
  void StartFollowing() {
    const EntityRef brain = Brain(*this);
    if (brain.Get()) {
      PropertyOf(brain, kBrainFollowTarget) = Of(*this, etarget.Get(), kRootAIBrain);
      PropertyOf(brain, kBrainFollowDist) = ChaseDist(*this);
    }
    // The ramp starts from the speed the character already has, so taking over a moving character
    // causes no jump.
    _ncurrentspeed = Of(*this, Character(*this), kRootMoveSpeed);
    HANDLER_DO(ArmWanderTimer());
    _tusingbreadcrumbpos = false;
  }
  void ArmWanderTimer() {
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    // With game time 100 and a random number of 0.3 the timer stands at 104.3. The random part
    // keeps enemies that start together from switching in step.
    Property(kWanderAgentTimer) = WorldLibGameTime() + kWanderInterval + r;
  }
  void StopAndFaceTarget() {
    const Vector vdir = PositionOf(*this, etarget.Get()) - PositionOf(*this, Character(*this));
    HANDLER_CALL_FOR(nheadingstopped, mathlib::kToHeading, vdir);
    // The same angle serves as movement heading and as facing, and the speed is zero, so the
    // character turns on the spot.
    HANDLER_SEND(Character(*this), characterroot::kSetMovement, nheadingstopped.Get(), nheadingstopped.Get(), 0.0f);
    HANDLER_SEND(Character(*this), characterroot::kSetMoveSpeed, 0.0f);
    Property(kDebug) = ScriptText("Stop and face target. We are not moving");
  }
  void MoveAlongVelocity() {
    // Only the direction of the brain's velocity is used; its length is replaced by the ramped
    // speed.
    HANDLER_CALL_FOR(nheading, mathlib::kToHeading, Of(*this, Brain(*this), kBrainVelocity));
    HANDLER_SEND(Character(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), _ncurrentspeed.Get());
    Property(kDebug) = ScriptText("Moving towards target\n");
  }
  void FaceTargetWithoutVelocity() {
    const Vector vdir = PositionOf(*this, etarget.Get()) - PositionOf(*this, Character(*this));
    HANDLER_CALL_FOR(nheadingnovelocity, mathlib::kToHeading, vdir);
    HANDLER_SEND(Character(*this), characterroot::kSetMovement, nheadingnovelocity.Get(), nheadingnovelocity.Get(), 0.0f);
    Property(kDebug) = ScriptText("Stopping because Wayfind has no AiVelocity");
  }
  // The way of following: to the target's breadcrumb position, or after the
  // target's brain at the chase distance.
  void OnSetMovementInfo() {
    const EntityRef brain = Brain(*this);
    if (!brain.Get()) return;
    // This branch leaves the follow target and distance in the brain untouched, which is harmless
    // to the way back: the follow branch writes all its values again.
    if (_tusingbreadcrumbpos.Get()) {
      PropertyOf(brain, kBrainAgentType) = kGotoAgent;
      PropertyOf(brain, kBrainGotoPos) = Of(*this, etarget.Get(), kRootBreadcrumb);
      return;
    }
    PropertyOf(brain, kBrainAgentType) = kFollowAgent;
    PropertyOf(brain, kBrainFollowTarget) = Of(*this, etarget.Get(), kRootAIBrain);
    PropertyOf(brain, kBrainFollowDist) = ChaseDist(*this);
  }
};

// Defined down here because entering the state needs the complete StateActive type.
void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

void Root::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  if (!eTextBox.Get()) return;
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr());
  // Reads prefix at each call, so the two spaces added below the title indent the lines after it
  // and not the title itself.
  const auto line = [&](const std::string& l) { text += std::string(prefix.Get().CStr()) + l; };
  line("ChaseEnemy: \n");
  prefix = ScriptText((std::string(prefix.Get().CStr()) + "  ").c_str());
  char dist[64];
  std::snprintf(dist, sizeof(dist), "%.1f", static_cast<double>(Property(kSlowDownDist).Get()));
  line(std::string("ChaseDist: ") + dist + "\n");
  const int32_t agent = Of(*this, Brain(*this), kBrainAgentType);
  if (agent == kGotoAgent) line("AIagent: GOTOAGENT");
  if (agent == kWanderAgent) line("AIagent: WANDERAGENT");
  if (agent == kFollowAgent) line("AIagent: FOLLOWAGENT");
  if (!Property(kDebug).Get().IsEmpty()) line(std::string(Property(kDebug).Get().CStr()) + "\n");
  PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
}

}  // namespace chaseenemy

Script* RegisterChaseEnemyScript(int moduleIndex) {
  using namespace chaseenemy;
  using R = Root;
  using S = StateActive;
  // Handlers stand behind the block they belong to: the root's first, then those of StateActive.
  // Lost focus appears in both, empty in the root, since there is only something to leave while
  // the state runs.
  return RegisterScriptModule<M>(
      ScriptModuleHeader("ChaseEnemy", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                          // 0
          Override(On<&R::OnInit>(behavior::kInit)),                         // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),                 // 3
          Override(On<&R::OnNothing>(behavior::kLostFocus)),                 // 4
          Override(On<&R::OnNothingWith>(behavior::kReactToAttack)),         // 5
          Override(On<&R::OnNothingWith>(behavior::kWhenAttacked)),          // 6
          Override(On<&R::OnFalse>(behavior::kIsBehaviorRunning)),           // 7
          Override(On<&R::OnNothing>(behavior::kAttackAnimationStarted)),    // 8
          Override(On<&R::OnNothing>(behavior::kForceUpdate)),               // 9
          Override(On<&R::OnNothing>(behavior::kForceStepBack)),             // 10
          Override(On<&R::OnSetFollowPivot>(behavior::kSetFollowPivot)),     // 11
          Override(On<&R::OnNothingWith>(behavior::kUse)),                   // 12
          Override(On<&R::OnNothing>(behavior::kStopForcedState)),           // 13
          Override(On<&R::OnIsAttackSuccessful>(behavior::kIsAttackSuccessful)),  // 14
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),       // 15
          StateBlock<S>("StateActive", kAccessPrivate),                      // 24
          On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),         // 25
          On<&S::OnLostFocus>(behavior::kLostFocus),                         // 26
          On<&S::OnSetMovementInfo>(kSetMovementInfo),                       // 27
          Function(kStop, kAccessPrivate),                                   // 28
      });
}
