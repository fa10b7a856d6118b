// PlayerCtrlBehavior (module 327): the behaviour a hero's behaviour handler
// runs while a human player drives the hero (the handler's second root
// behaviour). It does not fight: it keeps the hero's AI brain configured and,
// on request, takes the hero over to follow a pivot or to use a use trigger
// by giving focus to one of its two child behaviours. Which child has focus
// follows a forced-state record that AILib.CheckForcedState judges every
// frame, so a request is taken over at most one frame after it is made.
//
// It derives from Behavior: the four references every behaviour keeps and
// Behavior's 24 members come first; the generic behaviour interface is
// overridden at Behavior's indices (its command_init and command_clear run
// first through SEND_PARENT), and its own members follow.
#include <cmath>
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/common/debugtext.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/script/entity/entity.h"

namespace playerctrlbehavior {

// Naming Behavior as the second argument makes it the parent module. Its properties are then read
// on this same entity through Inherited, and its handlers are reached with HANDLER_SEND_PARENT.
struct PlayerCtrlBehavior : ScriptModule<PlayerCtrlBehavior, Behavior> {};

// --- Properties after the four of Behavior, in declaration order.
const PlayerCtrlBehavior::Property<int32_t> kCurrentState{"m_iCurrentState:integer", nullptr, nullptr, 1};
// This child and the follow child below are created in Root::OnInit and deleted in Root::OnClear,
// so both live as long as the behaviour is initialized.
const PlayerCtrlBehavior::Property<EntityRef> kUseBehavior{"m_eUseBehavior:entity", nullptr, nullptr, 1};
const PlayerCtrlBehavior::Property<EntityRef> kFollowPivotBehavior{"m_eFollowPivotBehavior:entity", nullptr, nullptr, 1};
// Null, or one of the two children above. It only points at the child with focus and owns nothing,
// so clearing it deletes no node.
const PlayerCtrlBehavior::Property<EntityRef> kCurrentBehavior{"m_eCurrentBehavior:entity", nullptr, nullptr, 1};
const PlayerCtrlBehavior::Property<ForcedStateData> kForcedState{"m_structForcedState:ForcedStateData", nullptr, nullptr, 1};

// PLAYER_AI_STATES.
const int32_t kStateInvalid = 0;
// The resting state, without a child. Real states start above 0 because a 0 in the forced record
// means that nothing is forced.
const int32_t kStateInactive = 1;
const int32_t kStateFollowPivot = 2;
const int32_t kStateUse = 3;
// STOP_CRITERIA___STATE_NOT_RUNNING: the forced state ends with its child.
const int32_t kStopWhenNotRunning = 8;
const float kForcedStateDuration = 30.0f;
const float kMinFollowDistance = 0.6f;
const float kFocusDelay = 0.3f;

template <typename S>
using Msg = ScriptMessage<S>;
// Behavior's command_set_follow_pivot under this behaviour's own parameter
// names, and the question only this behaviour answers.
constexpr Msg<void(EntityRef, float, bool)> kSetFollowPivot{
    "command_set_follow_pivot(ePivot:entity,nDistance:number,tAlignToZAxis:truth)"};
// The answer is the child behaviour carrying out the forced state, not a state number, and null
// when no forced state is in force.
constexpr Msg<EntityRef()> kGetForcedState{"command_get_forced_state:entity"};
// To the children.
constexpr Msg<bool()> kChildIsRunning{"command_is_running:truth"};
constexpr Msg<EntityRef()> kChildGetFollowPivot{"command_get_follow_pivot:entity"};
constexpr Msg<void(EntityRef, float, bool)> kChildSetTarget{
    "command_set_target(ePivot:entity,nDistance:number,tAlignToZAxis:truth)"};
constexpr Msg<void(EntityRef)> kChildSetUseTrigger{"command_set_use_trigger(eUseTrigger:entity)"};

// The hero's health and the AI set-up.
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
const ScriptNamedProperty<float> kAiDefVisualRange{"m_nVisualRange:number"};
const ScriptNamedProperty<float> kBrainMaxVisibilityDistance{"maxVisibilityDistance:number"};
// The debug view: the text box's text, the hero's lock-on target, a node's session id.
const ScriptNamedProperty<ScriptText> kTextBoxText{"text:string"};
const ScriptNamedProperty<EntityRef> kRootTargetLock{"m_eTargetLockEntity:entity"};
const ScriptNamedProperty<int32_t> kEntityId{"id:integer"};
// The child behaviours' debug views go this much deeper.
const int32_t kChildIndentation = 8;

using Ctx = ScriptModuleContext<PlayerCtrlBehavior>;
EntityRef SelfRef(const Ctx& c) { return EntityRef(c.Self()); }
// The hero, brain and handler references belong to the parent module, so they are read with
// Behavior's own handles on this entity.
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }
// A child has focus.
bool HasFocus(const Ctx& c) { return c.Property(kCurrentBehavior).Get().Get() != nullptr; }

struct Functions : PlayerCtrlBehavior::Functions<Functions> {
  // Moves focus in a fixed order: the old child is told it lost focus and is forgotten, the state
  // is stored, then the new child is recorded and told. Going from follow pivot (2) to use (3)
  // sends lost focus to the follow child and got focus to the use child. The inactive and invalid
  // states only take focus away.
  void SetState(int32_t iNewState) {
    // Only the state number is compared, so the frame loop can ask for the same state every frame
    // without restarting a child.
    if (iNewState == Property(kCurrentState)) return;
    if (HasFocus(*this)) {
      HANDLER_SEND(Property(kCurrentBehavior).Get(), behavior::kLostFocus);
      Property(kCurrentBehavior) = EntityRef();
    }
    Property(kCurrentState) = iNewState;
    EntityRef child;
    if (iNewState == kStateUse) child = Property(kUseBehavior);
    if (iNewState == kStateFollowPivot) child = Property(kFollowPivotBehavior);
    // Reached with null for states 0 and 1, or if the child could not be created. The new state is
    // already stored by then, and nobody has focus.
    if (!child.Get()) return;
    // Recorded before the message goes out, so HasFocus and OnGetForcedState already name this
    // child when it handles its new focus.
    Property(kCurrentBehavior) = child;
    HANDLER_SEND(child, behavior::kGotFocus);
  }
  // Picks the state for this frame. Inactive is the answer unless the hero lives and the library
  // says the forced state goes on, so a hero's death takes focus from the child at the next pass.
  void Evaluate(ScriptReply<int32_t> out) {
    out = kStateInactive;
    const EntityRef hero = Inherited(*this, behavior::kCharacterRoot);
    if (!hero.Get() || PropertyOf(hero, kRootHealth).Get() <= 0.0f) return;
    bool goesOn = false;
    HANDLER_CALL_FOR(goesOn, ailib::kCheckForcedState, SelfRef(*this), Property(kForcedState).Get());
    if (goesOn) out = Property(kForcedState).Get().iForcedState();
  }
  // Only rewrites the record. Focus moves later, when StateActive calls Evaluate, so a request
  // made while this behaviour has no focus waits in the record.
  void SetForcedState(int32_t iState, int32_t iStopCriteria) {
    // Has to come before the writes below: it works on the same record, so ending the old state
    // afterwards would hit the new request.
    HANDLER_CALL(ailib::kStopForcedState, SelfRef(*this), Property(kForcedState).Get());
    // The local copy is a handle to the stored record. Writing through it changes the property,
    // which is why nothing is assigned back.
    const ForcedStateData forced = Property(kForcedState).Get();
    forced.iForcedStateStopCriteriaBitMask() = iStopCriteria;
    // An absolute time, not a span: a request made at game time 100 gets the stop time 130.
    forced.nForcedStateStopTime() = WorldLibGameTime() + kForcedStateDuration;
    forced.iForcedState() = iState;
  }
};
constexpr ScriptFunctionRef<&Functions::SetState> kSetState{"SetState(iNewState:integer)"};
constexpr ScriptFunctionRef<&Functions::Evaluate> kEvaluate{"Evaluate:integer"};
constexpr ScriptFunctionRef<&Functions::SetForcedState> kSetForcedState{"SetForcedState(iState:integer,iStopCriteria:integer)"};

struct Root : PlayerCtrlBehavior::Block<Root> {
  SCRIPT_LOCAL(float, n);
  SCRIPT_LOCAL(ScriptText, prefix);
  SCRIPT_LOCAL(ScriptText, s);
  SCRIPT_LOCAL(int32_t, i);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot);
  void OnClear() {
    // The parent clears first, while both children still exist.
    HANDLER_SEND_PARENT(behavior::kClear);
    HANDLER_CALL(kDeleteNodeBuiltin, Property(kFollowPivotBehavior).Get());
    HANDLER_CALL(kDeleteNodeBuiltin, Property(kUseBehavior).Get());
  }
  void OnGotFocus();
  // The empty handlers replace Behavior's own at the same indices, so reports of attacks cause no
  // reaction while a player drives the hero.
  void OnIgnoreAttacker(EntityRef) {}
  // Serves four messages at once, among them lost focus outside StateActive. Inside that state its
  // own OnLostFocus does the work.
  void OnIgnore() {}
  // Stays false even while a child has focus. A caller that wants to know about a takeover has to
  // send kGetForcedState.
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = false; }
  void OnIsAttackSuccessful(ScriptReply<bool> out, EntityRef) { out = true; }
  // A null pivot is ignored, and so is a repeat for the pivot the child is already following,
  // including its distance and alignment. Callers can therefore send the request again and again
  // without restarting the walk.
  void OnSetFollowPivot(EntityRef ePivot, float nDistance, bool tAlignToZAxis) {
    if (!ePivot.Get()) return;
    const EntityRef follow = Property(kFollowPivotBehavior);
    bool running = false;
    HANDLER_ASK(running, follow, kChildIsRunning);
    if (running) {
      EntityRef pivot;
      HANDLER_ASK(pivot, follow, kChildGetFollowPivot);
      if (pivot.Get() == ePivot.Get()) return;
    }
    // A distance of 0.2 becomes 0.6 and 2.0 stays 2.0. For a NaN, fmax returns the other argument,
    // so the minimum holds there too.
    n = std::fmax(nDistance, kMinFollowDistance);
    // Forced before the target is sent, because forcing first stops the older state and could
    // otherwise end the child's new target with it.
    HANDLER_CALL(kSetForcedState, kStateFollowPivot, kStopWhenNotRunning);
    HANDLER_SEND(Property(kFollowPivotBehavior).Get(), kChildSetTarget, ePivot, n.Get(), tAlignToZAxis);
  }
  // Unlike following, a repeated use is not filtered: each request stops the forced state before
  // it and gets a fresh time limit.
  void OnUse(EntityRef eUseTrigger) {
    if (!eUseTrigger.Get()) return;
    HANDLER_CALL(kSetForcedState, kStateUse, kStopWhenNotRunning);
    HANDLER_SEND(Property(kUseBehavior).Get(), kChildSetUseTrigger, eUseTrigger);
  }
  void OnStopForcedState() {
    // Focus is taken only if the focused child belongs to the forced state. If use (3) was
    // requested but follow (2) is still current, just the record is erased here and the next frame
    // sorts out the focus.
    if (Property(kForcedState).Get().iForcedState() == Property(kCurrentState) && HasFocus(*this)) {
      // Invalid rather than inactive or the old number, so that a new request for the same state
      // counts as a change in SetState and gives the child focus again.
      HANDLER_CALL(kSetState, kStateInvalid);
    }
    const ForcedStateData forced = Property(kForcedState).Get();
    forced.iForcedState() = 0;
    forced.iForcedStateStopCriteriaBitMask() = 0;
    forced.nForcedStateStopTime() = -1.0f;
  }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);
  // Both numbers must agree. With 3 forced and 3 current the use child is returned; with 3 forced
  // and 1 current the request has not been taken up yet and the answer is null.
  void OnGetForcedState(ScriptReply<EntityRef> out) {
    const int32_t forced = Property(kForcedState).Get().iForcedState();
    out = forced != 0 && forced == Property(kCurrentState) ? Property(kCurrentBehavior).Get() : EntityRef();
  }
};

// Focus: the child of the state in force, judged every frame.
struct StateActive : PlayerCtrlBehavior::Block<StateActive> {
  SCRIPT_LOCAL(int32_t, iwantedstate);

  int Body() {
    SCRIPT_BEGIN;
    // Starts from a known state, with any focus left on a child taken back.
    SCRIPT_CALL(kSetState, kStateInactive);
    // Requests made during this wait stay in the record and are looked at when it ends.
    SCRIPT_WAIT(kFocusDelay);
    while (true) {
      SCRIPT_CALL_FOR(iwantedstate, kEvaluate);
      // A forced state needs both its number and a focused child to be left alone. Inactive has no
      // child, so the branch is taken every frame then, and SetState returns at its first test.
      if (!(iwantedstate == Property(kCurrentState) && HasFocus(*this))) {
        SCRIPT_CALL(kSetState, iwantedstate.Get());
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Leaving takes the focus from the child.
  void OnLostFocus() {
    // Takes focus back while this block still runs, then ends it. The forced record is kept, so a
    // request that still holds can resume when focus returns.
    HANDLER_CALL(kSetState, kStateInactive);
    HANDLER_END_BLOCK(StateActive);
  }
};

void Root::OnInit(EntityRef eCharacterRoot) {
  // The parent has to run first, since it fills in the references read below.
  HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
  const EntityRef hero = Inherited(*this, behavior::kCharacterRoot);
  EntityRef definition;
  if (hero.Get()) HANDLER_CALL_FOR(definition, ailib::kGetDef, hero);
  const EntityRef handler = Inherited(*this, behavior::kBehaviorHandler);
  // Written even when the definition is null, so the handler does not keep an older one.
  if (handler.Get()) PropertyOf(handler, behaviorhandler::kAIDef) = definition;
  const EntityRef brain = Inherited(*this, behavior::kAIBrain);
  if (brain.Get() && definition.Get()) PropertyOf(brain, kBrainMaxVisibilityDistance) = PropertyOf(definition, kAiDefVisualRange).Get();
  Property(kCurrentBehavior) = EntityRef();
  // Invalid makes the SetState call at the end a real change, and with no current child yet it
  // sends no lost focus message.
  Property(kCurrentState) = kStateInvalid;
  EntityRef child;
  HANDLER_CALL_FOR(child, kCreateNodeBuiltin, "FollowPivotBehavior(Node)", SelfRef(*this));
  Property(kFollowPivotBehavior) = child;
  HANDLER_SEND(child, behavior::kInit, eCharacterRoot);
  // Reset so that a failed second creation leaves null here instead of the follow child, which
  // would then serve as both.
  child = EntityRef();
  HANDLER_CALL_FOR(child, kCreateNodeBuiltin, "UseBehavior(Node)", SelfRef(*this));
  Property(kUseBehavior) = child;
  HANDLER_SEND(child, behavior::kInit, eCharacterRoot);
  HANDLER_CALL(kSetState, kStateInactive);
}

// The frame loop runs from here until focus is lost; outside that span requests are recorded but
// not acted on.
void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

// The debug view: a title with the hero's health, then the lock-on target and
// the state, each line after the indentation; the focused child adds its own
// view deeper in.
void Root::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  if (!eTextBox.Get()) return;
  // Reads the text box, adds the prefix and one line, and writes everything back. The prefix is
  // looked up at each call, so it has to be set before the first line and can be deepened between
  // lines.
  const auto append = [&](const std::string& line) {
    const std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + prefix.Get().CStr() + line;
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  };
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  const EntityRef hero = Inherited(*this, behavior::kCharacterRoot);
  const double health = hero.Get() ? PropertyOf(hero, kRootHealth).Get() : 0.0;
  append(FormatDebugText("Player controlled (Health %n) \n", g_numberType, health));
  prefix = ScriptText((std::string(prefix.Get().CStr()) + "  ").c_str());
  const EntityRef lock = hero.Get() ? PropertyOf(hero, kRootTargetLock).Get() : EntityRef();
  if (lock.Get()) {
    s = ScriptText("");
    HANDLER_ASK(s, lock, characterroot::kGetDebugName);
    append(FormatDebugText("TargetLockEntity: %s\n", g_stringType, s.Get().CStr()));
  } else {
    append("TargetLockEntity: none\n");
  }
  // Turns the number into its name through the enum table passed at registration below, so a new
  // state needs an entry there to be shown by name.
  HANDLER_CALL_FOR(s, kGetEnumMemberNameFromValueBuiltin, "PLAYER_AI_STATES", Property(kCurrentState).Get());
  const EntityRef current = Property(kCurrentBehavior);
  i = current.Get() ? PropertyOf(current, kEntityId).Get() : -1;
  append(std::string("State: ") + s.Get().CStr() + FormatDebugText(" (%i) \n", g_integerType, i.Get()));
  if (!current.Get()) {
    append("No current behavior \n");
    return;
  }
  // The child starts 8 deeper than this view: called with indentation 0, it gets 8.
  HANDLER_SEND(current, behavior::kFillDebugView, eTextBox, iIndentation + kChildIndentation);
}

}  // namespace playerctrlbehavior

Script* RegisterPlayerCtrlBehaviorScript(int moduleIndex) {
  using namespace playerctrlbehavior;
  const int kPrivate = kAccessPrivate;
  // The first sixteen entries take over Behavior's members at indices 0 to 15. Behavior's 24
  // members fill 0 to 23, so the first new entry gets 24. Position decides the index, so new
  // entries belong at the end.
  return RegisterScriptModule<PlayerCtrlBehavior>(
      ScriptModuleHeader("PlayerCtrlBehavior", moduleIndex).Base("Node").Parent("Behavior"),
      {
          Override(RootBlock<Root>()),                                                  // 0
          Override(On<&Root::OnInit>(behavior::kInit)),                                 // 1
          Override(On<&Root::OnClear>(behavior::kClear)),                               // 2
          Override(On<&Root::OnGotFocus>(behavior::kGotFocus)),                         // 3
          Override(On<&Root::OnIgnore>(behavior::kLostFocus)),                          // 4
          Override(On<&Root::OnIgnoreAttacker>(behavior::kReactToAttack)),              // 5
          Override(On<&Root::OnIgnoreAttacker>(behavior::kWhenAttacked)),               // 6
          Override(On<&Root::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning)),       // 7
          Override(On<&Root::OnIgnore>(behavior::kAttackAnimationStarted)),             // 8
          Override(On<&Root::OnIgnore>(behavior::kForceUpdate)),                        // 9
          Override(On<&Root::OnIgnore>(behavior::kForceStepBack)),                      // 10
          Override(On<&Root::OnSetFollowPivot>(kSetFollowPivot)),                       // 11
          Override(On<&Root::OnUse>(behavior::kUse)),                                   // 12
          Override(On<&Root::OnStopForcedState>(behavior::kStopForcedState)),           // 13
          Override(On<&Root::OnIsAttackSuccessful>(behavior::kIsAttackSuccessful)),     // 14
          Override(On<&Root::OnFillDebugView>(behavior::kFillDebugView)),               // 15
          On<&Root::OnGetForcedState>(kGetForcedState),                                 // 24
          Function(kSetState, kPrivate),                                                // 25
          Function(kEvaluate, kPrivate),                                                // 26
          Function(kSetForcedState, kPrivate),                                          // 27
          StateBlock<StateActive>("StateActive", kPrivate),                             // 28
          On<&StateActive::OnLostFocus>(behavior::kLostFocus),                          // 29
      },
      {{"PLAYER_AI_STATES", "PLAYER_AI_STATES___INVALID", kStateInvalid},
       {"PLAYER_AI_STATES", "PLAYER_AI_STATES___INACTIVE", kStateInactive},
       {"PLAYER_AI_STATES", "PLAYER_AI_STATES___FOLLOW_PIVOT", kStateFollowPivot},
       {"PLAYER_AI_STATES", "PLAYER_AI_STATES___USE", kStateUse}});
}
