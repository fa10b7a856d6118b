// UseBehavior (module 329): makes its character use a use trigger. Its own
// FollowPivotBehavior child brings the character within 0.6 of the trigger;
// after 0.2 s the behaviour fires the trigger's use condition as an
// automatic use and waits until the trigger reports that it is used. A
// player-controlled character has its player control locked, with this
// behaviour as the key, for the whole state; every way out of the state
// stops the child and unlocks.
//
// Both waits are bounded: a walk that does not end (no path to the trigger)
// and a use condition that has no effect would otherwise hold the player's
// lock for ever. After kMaxWalkTime of game time walking, or kMaxUseTime
// after the use condition, the state ends.
#include <string>

#include "game/common/debugtext.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/followpivotbehavior_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace usebehavior {

using namespace behaviormovement;

struct UseBehavior : ScriptModule<UseBehavior, Behavior> {};
using M = UseBehavior;

const M::Property<EntityRef> kFollowPivotBehavior{"_eFollowPivotBehavior:entity", nullptr, nullptr, 3};  // 4
const M::Property<EntityRef> kUseTrigger{"_eUseTrigger:entity", nullptr, nullptr, 3};                    // 5

namespace {

// The child brings the character this close to the trigger.
const float kUseDistance = 0.6f;
// The pause between arriving and firing the use condition (game seconds).
const float kUseDelay = 0.2f;
// The longest walk to the trigger and the longest wait for the trigger to
// report the use (game seconds); past either the state ends.
const float kMaxWalkTime = 10.0f;
const float kMaxUseTime = 2.0f;

constexpr ScriptMessage<void(EntityRef)> kSetUseTrigger{"command_set_use_trigger(eUseTrigger:entity)"};
// TriggerUse.
constexpr ScriptMessage<bool()> kIsUsed{"command_is_used:truth"};
constexpr ScriptMessage<void(EntityRef, bool)> kTriggerUseCondition{
    "command_trigger_use_condition(eCharacterRoot:entity,tAutoUse:truth)"};
// PlayerCtrl: the player's control stays taken while any key is locked.
constexpr ScriptMessage<void(EntityRef)> kLockPlayer{"command_lock_player(eKey:entity)"};
constexpr ScriptMessage<void(EntityRef)> kUnlockPlayer{"command_unlock_player(eKey:entity)"};
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<ScriptText> kScriptName{"script:string"};

using Ctx = ScriptModuleContext<M>;
EntityRef SelfRef(const Ctx& c) { return EntityRef(c.Self()); }
EntityRef Character(const Ctx& c) { return c.PropertyOf(c.Self(), behavior::kCharacterRoot).Get(); }
EntityRef Child(const Ctx& c) { return c.Property(kFollowPivotBehavior).Get(); }
EntityRef Trigger(const Ctx& c) { return c.Property(kUseTrigger).Get(); }
EntityRef PlayerCtrl(const Ctx& c) { return Of(c, Character(c), kRootPlayerCtrl); }

void Append(const Ctx& c, const EntityRef& eTextBox, const std::string& line) {
  const std::string text = std::string(c.PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + line;
  c.PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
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
    EntityRef child;
    HANDLER_CALL_FOR(child, kCreateNodeBuiltin, "FollowPivotBehavior(Node)", SelfRef(*this));
    Property(kFollowPivotBehavior) = child;
    HANDLER_SEND(child, behavior::kInit, eCharacterRoot);
  }
  void OnClear() {
    HANDLER_SEND_PARENT(behavior::kClear);
    HANDLER_CALL(kDeleteNodeBuiltin, Child(*this));
  }
  void OnGotFocus();
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = false; }
  void OnSetUseTrigger(EntityRef eUseTrigger) { Property(kUseTrigger) = eUseTrigger; }
  // The behaviour's script name, the child's running flag, then the child's
  // own view four deeper.
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    bool running = false;
    HANDLER_ASK(running, Child(*this), followpivotbehavior::kIsRunning);
    if (eTextBox.Get()) {
      const std::string indent = prefix.Get().CStr();
      Append(*this, eTextBox, indent + PropertyOf(SelfRef(*this), kScriptName).Get().CStr());
      Append(*this, eTextBox, indent + "  " + FormatDebugText("FollowPivot is running: %s\n", g_truthType, static_cast<int32_t>(running)));
    }
    HANDLER_SEND(Child(*this), behavior::kFillDebugView, eTextBox, iIndentation + 4);
  }
};

struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(float, nreqdist);
  SCRIPT_LOCAL(float, ndisttousetrigger);
  SCRIPT_LOCAL(float, nwaituntil);  // the game time at which the current wait gives up

  int Body() {
    SCRIPT_BEGIN;
    if (!Trigger(*this).Get()) SCRIPT_SEND(SelfRef(*this), behavior::kLostFocus);
    nreqdist = kUseDistance;
    SCRIPT_SEND(Child(*this), followpivotbehavior::kSetTarget, Trigger(*this), nreqdist.Get(), false);
    SCRIPT_SEND(Child(*this), behavior::kGotFocus);
    if (PlayerCtrl(*this).Get()) SCRIPT_SEND(PlayerCtrl(*this), kLockPlayer, SelfRef(*this));
    // The child takes up its walk when its own task runs: ask from the next
    // frame on.
    nwaituntil = WorldLibGameTime() + kMaxWalkTime;
    while (true) {
      SCRIPT_WAIT_FRAME();
      if (!ChildRunning()) break;
      if (WorldLibGameTime() >= nwaituntil) {
        GiveUp("the walk to the trigger");
        SCRIPT_END_BLOCK(StateActive);
      }
    }
    SCRIPT_WAIT(kUseDelay);
    SCRIPT_CALL_FOR(ndisttousetrigger, ailib::kFlatDist, PositionOf(*this, Trigger(*this)),
                    PositionOf(*this, Character(*this)));
    if (!TriggerUsed()) SCRIPT_SEND(Trigger(*this), kTriggerUseCondition, Character(*this), true);
    nwaituntil = WorldLibGameTime() + kMaxUseTime;
    while (!TriggerUsed()) {
      if (WorldLibGameTime() >= nwaituntil) {
        GiveUp("the use");
        SCRIPT_END_BLOCK(StateActive);
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The end step: the child stops, the trigger is forgotten, the player's
  // control is given back.
  void OnExit() {
    Send(Child(*this), followpivotbehavior::kSetTarget, EntityRef(), 0.0f, false);
    Send(Child(*this), behavior::kLostFocus);
    Property(kUseTrigger) = EntityRef();
    if (PlayerCtrl(*this).Get()) Send(PlayerCtrl(*this), kUnlockPlayer, SelfRef(*this));
  }

  bool ChildRunning() {
    bool running = false;
    Ask(running, Child(*this), followpivotbehavior::kIsRunning);
    return running;
  }
  bool TriggerUsed() {
    bool used = false;
    Ask(used, Trigger(*this), kIsUsed);
    return used;
  }
  void GiveUp(const char* what) {
    FormLogLine("[UseBehavior] '%s': %s took too long; the use ends\n",
                Self() && Self()->GetName() ? Self()->GetName() : "(unnamed)", what);
  }
};

void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

}  // namespace

}  // namespace usebehavior

Script* RegisterUseBehaviorScript(int moduleIndex) {
  using namespace usebehavior;
  using R = Root;
  using S = StateActive;
  return RegisterScriptModule<M>(
      ScriptModuleHeader("UseBehavior", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                           // 0
          Override(On<&R::OnInit>(behavior::kInit)),                          // 1
          Override(On<&R::OnClear>(behavior::kClear)),                        // 2
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),                  // 3
          Override(On<&R::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning)),  // 7
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),        // 15
          On<&R::OnSetUseTrigger>(kSetUseTrigger),                            // 24
          StateBlock<S>("StateActive", kAccessPrivate),                       // 25
          On<&S::OnLostFocus>(behavior::kLostFocus),                          // 26
          On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),          // 27
      });
}
