// Underboss (module 325): the boss character's root behaviour. It owns an
// idle and a combat sub-behaviour and each frame gives the focus to the one
// the character's state wants: idle while passive, combat while aggressive,
// none once its health is gone (or what a forced state names). Combat
// messages go on to whichever sub-behaviour has the focus.
#include <cstdio>
#include <string>

#include "game/boss/underboss_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/debugtext.h"
#include "game/common/enginemessages.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gamemodules.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace underboss {

using namespace behaviormovement;

using U = Underboss;

// Picks one of two sub-behaviours for the boss and hands it the focus. OnInit makes both nodes, so
// it has to run before the focus arrives. OnGotFocus then enters StateActive, whose loop asks
// Evaluate for a wanted state each frame and passes a change on to SetState. SetState puts the
// chosen sub-behaviour into kCurrentBehavior, and Root reads that property to forward messages, so
// forwarding follows the focus without a second record. Leaving the state ends in
// SetState(kInvalid), which takes the focus back.
const U::Property<EntityRef> kIdleBehavior{"_eIdleBehavior:entity", nullptr, nullptr, 0};        // 4
const U::Property<EntityRef> kCombatBehavior{"_eCombatBehavior:entity", nullptr, nullptr, 0};    // 5
const U::Property<EntityRef> kCurrentBehavior{"_eCurrentBehavior:entity", nullptr, nullptr, 0};  // 6
// Holds -1 from OnInit until the first SetState, then whatever number SetState last stored. The
// header declares this and kCombatBehavior extern, which gives the constants external linkage, so
// name and type must agree in both places.
const U::Property<int32_t> kState{"_iState:integer", nullptr, nullptr, 0};                       // 7
const U::Property<ForcedStateData> kForcedState{"_ForcedState:ForcedStateData", nullptr, nullptr, 0};  // 8

const int32_t kAggressive = 1;  // STATE_OF_MIND___AGGRESSIVE
// Passed to SCRIPT_WAIT between taking up idle and the first Evaluate, so a boss that is already
// aggressive still opens its active state in idle.
const float kFirstEvaluationDelay = 0.3f;

const ScriptNamedProperty<int32_t> kRootCharacterType{"_iCharacterType:integer"};
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
const ScriptNamedProperty<int32_t> kRootStateOfMind{"m_iStateOfMind:integer"};
const ScriptNamedProperty<float> kBrainMaxVisibilityDistance{"maxVisibilityDistance:number"};

using Ctx = ScriptModuleContext<Underboss>;
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }
EntityRef Character(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }

struct Functions : U::Functions<Functions> {
  // Focus changes come in pairs: the old behaviour loses it before the new
  // one gets it.
  void SetState(int32_t iNewState) {
    // Asking for the present state does nothing, so repeated calls do not restart a sub-behaviour.
    if (iNewState == Property(kState).Get()) return;
    const EntityRef current = Property(kCurrentBehavior).Get();
    if (current.Get()) HANDLER_SEND(current, behavior::kLostFocus);
    // The old sub-behaviour is told while it is still the current one. By the time kGotFocus goes
    // out, kState and kCurrentBehavior both name the new one.
    Property(kCurrentBehavior) = EntityRef();
    Property(kState) = iNewState;
    // A number other than 1 and 2 maps to no sub-behaviour. Going from 1 to 2, idle loses the
    // focus, kState becomes 2 and combat gets the focus.
    const EntityRef next = iNewState == kIdling ? Property(kIdleBehavior).Get()
                           : iNewState == kCombat ? Property(kCombatBehavior).Get()
                                                  : EntityRef();
    Property(kCurrentBehavior) = next;
    if (next.Get()) HANDLER_SEND(next, behavior::kGotFocus);
  }
  void Evaluate(ScriptReply<int32_t> out) {
    const EntityRef character = Character(*this);
    // Health outranks the rest: at 0 the answer is kInvalid even if a forced state is set or the
    // mind is aggressive.
    if (Of(*this, character, kRootHealth) <= 0.0f) {
      out = kInvalid;
      return;
    }
    bool forced = false;
    HANDLER_CALL_FOR(forced, ailib::kCheckForcedState, EntityRef(Self()), Property(kForcedState).Get());
    // A forced state is returned as its raw number and bypasses the state of mind. Without one, a
    // mind of 1 gives kCombat and other values give kIdling.
    if (forced) {
      out = Property(kForcedState).Get().iForcedState().Get();
      return;
    }
    out = Of(*this, character, kRootStateOfMind) == kAggressive ? kCombat : kIdling;
  }
};
constexpr ScriptFunctionRef<&Functions::SetState> kSetState{"SetState(iNewState:integer)"};
constexpr ScriptFunctionRef<&Functions::Evaluate> kEvaluate{"Evaluate():integer"};

struct Root : U::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);
  SCRIPT_LOCAL(ScriptText, s);
  SCRIPT_LOCAL(int32_t, i);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot);
  void OnGotFocus();
  EntityRef Current() { return Property(kCurrentBehavior).Get(); }
  void OnReactToAttack(EntityRef eAttacker) { HANDLER_SEND(Current(), behavior::kReactToAttack, eAttacker); }
  void OnWhenAttacked(EntityRef eAttacker) { HANDLER_SEND(Current(), behavior::kWhenAttacked, eAttacker); }
  void OnAttackerFailedCombo(EntityRef eAttacker) { HANDLER_SEND(Current(), behaviorhandler::kAttackerFailedCombo, eAttacker); }
  void OnAttackerFinishedCombo(EntityRef eAttacker) { HANDLER_SEND(Current(), behaviorhandler::kAttackerFinishedCombo, eAttacker); }
  void OnHitBy(CharacterDamageStruct damStruct) { HANDLER_SEND(Current(), behaviorhandler::kHitBy, damStruct); }
  void OnDelay() { HANDLER_SEND(Current(), behaviorhandler::kDelay); }
  // The answer starts as true, so with no sub-behaviour in focus the attack counts as successful.
  void OnIsAttackSuccessful(ScriptReply<bool> out, EntityRef eAttacker) {
    out = true;
    if (Current().Get()) HANDLER_ASK(out, Current(), behavior::kIsAttackSuccessful, eAttacker);
  }
  void OnGetCombatBehaviour(ScriptReply<EntityRef> out) { out = Property(kCombatBehavior).Get(); }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);
};

// OnLostFocus is not defined here; the one registered for this state comes from the ActiveState
// base. Body starts from the top on entry, so regaining the focus begins with idle again,
// whichever sub-behaviour ran before.
struct StateActive : behavior::ActiveState<StateActive, Underboss> {
  SCRIPT_LOCAL(int32_t, iwantedstate);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL(kSetState, kIdling);
    SCRIPT_WAIT(kFirstEvaluationDelay);
    while (true) {
      // The state is worked out anew each frame, so a change of health, forced state or mind is
      // picked up on the next pass. With kState at 1 and a mind that turns aggressive, Evaluate
      // gives 2, the values differ and SetState(2) moves the focus to combat.
      SCRIPT_CALL_FOR(iwantedstate, kEvaluate);
      if (iwantedstate.Get() != Property(kState).Get() || !Property(kCurrentBehavior).Get().Get()) {
        SCRIPT_CALL(kSetState, iwantedstate.Get());
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Leaving takes the focus from the sub-behaviour (not when the whole task
  // is aborted).
  void OnExit() {
    if (GetTask()->IsAborting()) return;
    // This also puts kState back to kInvalid, so the SetState(kIdling) that opens the next entry
    // is a real change and gets past the equality check.
    Call(kSetState, kInvalid);
  }
};

void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

// The definition registered for the character's type; a type outside the
// AI library's list sets up nothing and is logged.
void Root::OnInit(EntityRef eCharacterRoot) {
  HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
  const EntityRef character = Character(*this);
  const ScriptList<EntityRef> defs = PropertyOf(AILib::GetLibraryEntity(), ailib::kAiDefList).Get();
  const int32_t type = Of(*this, character, kRootCharacterType);
  // With 5 definitions, types 0 to 4 are accepted while -1 and 5 are logged. Both cases go on to
  // the setup below, so the sub-behaviours are created without a definition too.
  if (type >= 0 && type < defs.Size()) {
    const EntityRef def = defs[type].Get();
    const EntityRef handler = Inherited(*this, behavior::kBehaviorHandler);
    // UnderbossCombat takes its start phase from the definition on its behaviour handler while it
    // handles kInit, so the handler is given the definition before that node is made.
    if (handler.Get()) PropertyOf(handler, behaviorhandler::kAIDef) = def;
    const EntityRef brain = Inherited(*this, behavior::kAIBrain);
    if (brain.Get() && def.Get()) PropertyOf(brain, kBrainMaxVisibilityDistance) = PropertyOf(def, aidef::kVisualRange).Get();
  } else {
    FormLogLine("[Underboss] '%s': character type %d has no AI definition entry; no visibility set up\n",
                Self()->GetName(), static_cast<int>(type));
  }
  Property(kCurrentBehavior) = EntityRef();
  // No named state has the value -1, so the SetState(kInvalid) at the end passes the equality
  // check and leaves kState at 0 with nobody in focus.
  Property(kState) = -1;
  EntityRef idle;
  HANDLER_CALL_FOR(idle, kCreateNodeBuiltin, "BehaviorIdle(Node)", EntityRef(Self()));
  Property(kIdleBehavior) = idle;
  HANDLER_SEND(idle, behavior::kInit, eCharacterRoot);
  EntityRef combat;
  HANDLER_CALL_FOR(combat, kCreateNodeBuiltin, "UnderbossCombat(Node)", EntityRef(Self()));
  Property(kCombatBehavior) = combat;
  HANDLER_SEND(combat, behavior::kInit, eCharacterRoot);
  HANDLER_CALL(kSetState, kInvalid);
}

// The text grows by rewriting the box for each line: old content, current prefix, new line. The
// prefix gains two spaces after the heading so that the details sit under it. Without a text box
// nothing is appended.
void Root::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  const auto append = [&](const std::string& line) {
    if (!eTextBox.Get()) return;
    const std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + prefix.Get().CStr() + line;
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  };
  const EntityRef character = Character(*this);
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  char health[64];
  // The 64 bytes just hold the longest case: 18 characters of text, up to 42 for the largest
  // negative float with one decimal, 3 closing characters and the terminator.
  std::snprintf(health, sizeof(health), "Underboss (Health %.1f) \n", static_cast<double>(Of(*this, character, kRootHealth)));
  append(health);
  prefix = ScriptText((std::string(prefix.Get().CStr()) + "  ").c_str());
  HANDLER_CALL_FOR(s, kGetEnumMemberNameFromValueBuiltin, "STATE_OF_MIND", Of(*this, character, kRootStateOfMind));
  append(std::string("Mind: ") + s.Get().CStr() + "\n");
  EntityRef target;
  HANDLER_ASK(target, Inherited(*this, behavior::kPerception), perception::kGetTarget);
  if (target.Get()) {
    s = ScriptText("");
    HANDLER_ASK(s, target, characterroot::kGetDebugName);
    append(FormatDebugText("Percepted target: %s %s\n", g_stringType, s.Get().CStr(), g_stringType, ""));
  }
  const EntityRef lock = Of(*this, character, kRootTargetLockEntity);
  if (lock.Get()) {
    s = ScriptText("");
    HANDLER_ASK(s, lock, characterroot::kGetDebugName);
    append(FormatDebugText("TargetLockEntity: %s\n", g_stringType, s.Get().CStr()));
  } else {
    append("TargetLockEntity: none\n");
  }
  HANDLER_CALL_FOR(s, kGetEnumMemberNameFromValueBuiltin, "UNDERBOSS_STATES", Property(kState).Get());
  const EntityRef current = Property(kCurrentBehavior).Get();
  i = current.Get() ? PropertyOf(current, kEntityIdProperty).Get() : -1;
  append(std::string("State: ") + s.Get().CStr() + FormatDebugText(" (%i) \n", g_integerType, i.Get()));
  if (current.Get()) {
    HANDLER_SEND(current, behavior::kFillDebugView, eTextBox, iIndentation + 4);
  } else {
    append("No current behavior \n");
  }
}

}  // namespace underboss

Script* RegisterUnderbossScript(int moduleIndex) {
  using namespace underboss;
  using R = Root;
  // OnFillDebugView looks up the state's name through the "UNDERBOSS_STATES" entries. Their values
  // 0, 1 and 2 have to match kInvalid, kIdling and kCombat in the header, or the debug line shows
  // the wrong name.
  return RegisterScriptModule<Underboss>(
      ScriptModuleHeader("Underboss", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                                    // 0
          Override(On<&R::OnInit>(behavior::kInit)),                                   // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),                           // 3
          Override(On<&R::OnReactToAttack>(behavior::kReactToAttack)),                 // 5
          Override(On<&R::OnWhenAttacked>(behavior::kWhenAttacked)),                   // 6
          Override(On<&R::OnIsAttackSuccessful>(behavior::kIsAttackSuccessful)),       // 14
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),                 // 15
          On<&R::OnGetCombatBehaviour>(characterrootlogic::kGetCombatBehaviour),       // 24
          StateBlock<StateActive>("StateActive", kAccessPrivate),                      // 25
          On<&StateActive::OnLostFocus>(behavior::kLostFocus),                         // 26
          Function(kSetState, kAccessPrivate),                                         // 27
          Function(kEvaluate, kAccessPrivate),                                         // 28
          On<&R::OnAttackerFailedCombo>(behaviorhandler::kAttackerFailedCombo),        // 29
          On<&R::OnAttackerFinishedCombo>(behaviorhandler::kAttackerFinishedCombo),    // 30
          On<&R::OnHitBy>(behaviorhandler::kHitBy),                                    // 31
          On<&R::OnDelay>(behaviorhandler::kDelay),                                    // 32
      },
      {{"UNDERBOSS_STATES", "UNDERBOSS_STATES___INVALID", 0},
       {"UNDERBOSS_STATES", "UNDERBOSS_STATES___IDLING", 1},
       {"UNDERBOSS_STATES", "UNDERBOSS_STATES___COMBAT", 2}});
}
