// UnderbossCombat (module 324): see underbosscombat_qrx.h. Its state runs
// the phase at the current index until that phase says it no longer runs,
// then the next one; the index stays where the fight is when the focus goes.
#include "game/boss/underbosscombat_qrx.h"

#include <cstdio>
#include <string>

#include "game/boss/bossfight.h"
#include "game/boss/underbossdef_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/common/debugtext.h"
#include "game/common/enginemessages.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/perception_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/menus/spritebar_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace underbosscombat {

using namespace behaviormovement;

// Runs the boss fight as a list of five sub-behaviours, flight at index 0 and the phases at 1 to
// 4. Root's OnInit creates them, fills the list and picks the start index, so it must come before
// the focus. Gaining the focus enters StateActive, which shows the HUD, focuses the phase at the
// current index, then polls it each frame and steps on once it stops running. SetBehavior moves
// the focus and keeps kCurrentBehavior in step, and Root uses that property to forward messages.
// Root also answers questions about targets and attack timing.
struct UnderbossCombat : ScriptModule<UnderbossCombat, Behavior> {};
using C = UnderbossCombat;

const C::Property<EntityRef> kPhase1Behavior{"_ePhase1Behavior:entity", nullptr, nullptr, 0};              // 4
const C::Property<EntityRef> kPhase2Behavior{"_ePhase2Behavior:entity", nullptr, nullptr, 0};              // 5
const C::Property<EntityRef> kPhase3Behavior{"_ePhase3Behavior:entity", nullptr, nullptr, 0};              // 6
const C::Property<EntityRef> kPhase4Behavior{"_ePhase4Behavior:entity", nullptr, nullptr, 0};              // 7
const C::Property<EntityRef> kFleeBehavior{"_eFleeBehavior:entity", nullptr, nullptr, 0};                  // 8
// The position in this list is the phase number, with flight at 0. PhaseAt, the start phase and
// the debug jump to phase 4 all rely on that order.
const C::Property<ScriptList<EntityRef>> kBehaviorList{"_BehaviorList:list(entity)", nullptr, nullptr, 0};  // 9
const C::Property<EntityRef> kCurrentBehavior{"_eCurrentBehavior:entity", nullptr, nullptr, 0};            // 10
// Game time from which the next attack is allowed. OnAttackAnimationStated moves it forward and
// OnTimeToAttack compares against it.
const C::Property<float> kAttackTimer{"_nAttackTimer:number", nullptr, nullptr, 0};                        // 11
// Survives a loss of focus, so the fight resumes at the phase it had reached. After the last phase
// it stays at kPhaseSlots, which makes a later entry into StateActive end at once.
const C::Property<int32_t> kCurrentIndex{"_iCurrentIndex:integer", nullptr, nullptr, 0};                   // 12
const C::Property<bool> kContinuesTacticalDebug{ScriptPropertyId{0x0b432462u}, "false",
                                                "control=truth|caption=Continues Tactical Debug", 0};  // 13 _tContinuesTacticalDebug
const C::Property<bool> kDummy{"_tdummy:truth", nullptr,
                               "control=button|caption=Debug Tactical Data|msg=command_debug_tactical_information", 0};  // 14
const C::Property<bool> kDummy1{"_tDummy1:truth", nullptr,
                                "control=button|caption=Debug goto phase 4|msg=command_debug_goto_phase_4", 0};  // 15
const C::Property<EntityRef> kHealthBarFill{"_eHealthBarFill:entity", nullptr, nullptr, 0};  // 16
const C::Property<EntityRef> kHUDNode{"_eHUDNode:entity", nullptr, nullptr, 0};              // 17

// Bounds the step to the next phase in StateActive and also the index into the five-entry array in
// OnGetPhaseBehaviour, so it has to agree with that array and with the list built in OnInit.
const int32_t kPhaseSlots = underbossdef::kPhaseCount;  // flight and phases 1-4
const int32_t kPhaseFour = 4;
const int32_t kAggressive = 1;  // STATE_OF_MIND___AGGRESSIVE
const int32_t kDebugChildIndentation = 2;

// Properties of the character root, reached by name and type text. A rename there has to be
// repeated in these strings.
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
const ScriptNamedProperty<int32_t> kRootStateOfMind{"m_iStateOfMind:integer"};
// The scene node's pause switch.
constexpr Msg<void(bool)> kSetPauseMode{"setpausemode(truth)"};

using Ctx = ScriptModuleContext<UnderbossCombat>;
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }
EntityRef Character(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }
EntityRef OwnPerception(const Ctx& c) { return Inherited(c, behavior::kPerception); }
// Goes through the behaviour handler on this entity, so the definition must be on the handler
// before OnInit reads the start phase from it.
EntityRef Definition(const Ctx& c) { return Of(c, Inherited(c, behavior::kBehaviorHandler), kHandlerAIDef); }
float Now() { return WorldLibGameTime(); }

// The phase behaviour at a list index; none outside the list.
EntityRef PhaseAt(const Ctx& c, int32_t index) {
  const ScriptList<EntityRef> list = c.Property(kBehaviorList).Get();
  return index >= 0 && index < list.Size() ? list[index].Get() : EntityRef();
}

struct Functions : C::Functions<Functions> {
  // Focus changes come in pairs: the old phase loses it before the new one
  // gets it.
  void SetBehavior(EntityRef eNewBehavior) {
    const EntityRef old = Property(kCurrentBehavior).Get();
    // Handing over the phase that is already current sends no messages, so it is not restarted. An
    // empty reference only takes the focus away from the old phase.
    if (eNewBehavior.Get() == old.Get()) return;
    if (old.Get()) HANDLER_SEND(old, behavior::kLostFocus);
    // Written between the two messages: the old phase is still current when it is sent kLostFocus,
    // and the new one already is when it is sent kGotFocus.
    Property(kCurrentBehavior) = eNewBehavior;
    if (eNewBehavior.Get()) HANDLER_SEND(eNewBehavior, behavior::kGotFocus);
  }
  void FireEventOnPhaseChange(int32_t iGotoPhase) {
    // Flight has number 0 and broadcasts nothing. The four events must have consecutive ids, since
    // phase 3 is sent as kGotoPhase1Event + 2.
    if (iGotoPhase < 1 || iGotoPhase > kPhaseFour) return;
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kBroadcastGameEvent, kGotoPhase1Event + iGotoPhase - 1,
                 Character(*this), 0, 0.0f, EntityRef());
  }
  // A definition without a maximum health shows no bar (a fraction of it
  // would divide by zero).
  void HandleHealthBar() {
    const EntityRef fill = Property(kHealthBarFill).Get();
    if (!fill.Get()) return;
    const float full = bossfight::FullHealthOf(*this, Character(*this));
    if (full == 0.0f) return;
    // The bar is sent a fraction, not points: a health of 150 out of 600 gives 0.25.
    HANDLER_SEND(fill, spritebar::kSetBar, Of(*this, Character(*this), kRootHealth) / full);
  }
};
constexpr ScriptFunctionRef<&Functions::SetBehavior> kSetBehavior{"SetBehavior(eNewBehavior:entity)"};
constexpr ScriptFunctionRef<&Functions::FireEventOnPhaseChange> kFireEventOnPhaseChange{
    "FireEventOnPhaseChange(iGotoPhase:integer)"};
constexpr ScriptFunctionRef<&Functions::HandleHealthBar> kHandleHealthBar{"HandleHealthBar()"};

struct Root : C::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(EntityRef, eretval);
  SCRIPT_LOCAL(ScriptText, prefix);
  // The block already has a member etarget, so this one needs a different C++ name, while its
  // script name stays "etarget".
  SCRIPT_LOCAL_NAMED(EntityRef, edebugtarget, "etarget");
  SCRIPT_LOCAL(ScriptText, s);

  // Does no work beyond waiting. Outside StateActive the block acts only through its message
  // handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot);
  void OnGotFocus();
  EntityRef Current() { return Property(kCurrentBehavior).Get(); }
  // Being attacked turns a boss that is not yet aggressive aggressive before the message goes on
  // to the phase. Underboss reads the same state of mind in Evaluate and answers kCombat for it.
  void OnReactToAttack(EntityRef eAttacker) {
    const EntityRef character = Character(*this);
    if (Of(*this, character, kRootStateOfMind) != kAggressive) HANDLER_SEND(character, characterroot::kSetAggressive);
    HANDLER_SEND(Current(), behavior::kReactToAttack, eAttacker);
  }
  void OnWhenAttacked(EntityRef eAttacker) { HANDLER_SEND(Current(), behavior::kWhenAttacked, eAttacker); }
  void OnAttackerFailedCombo(EntityRef eAttacker) { HANDLER_SEND(Current(), behaviorhandler::kAttackerFailedCombo, eAttacker); }
  void OnAttackerFinishedCombo(EntityRef eAttacker) {
    HANDLER_SEND(Current(), behaviorhandler::kAttackerFinishedCombo, eAttacker);
  }
  void OnDelay() { HANDLER_SEND(Current(), behaviorhandler::kDelay); }
  void OnRecieveAnimSupportEvent() { HANDLER_SEND(Current(), characterrootlogic::kRecieveAnimSupportEvent); }
  // With no phase in focus the attack counts as successful; otherwise the current phase is asked.
  void OnIsAttackSuccessful(ScriptReply<bool> out, EntityRef eAttacker) {
    out = true;
    if (Current().Get()) HANDLER_ASK(out, Current(), behavior::kIsAttackSuccessful, eAttacker);
  }
  // More than a query: without a target it runs the target selection, which clears the boss's
  // attacking mark at the orchestrator and may lock an enemy. The answer is then whether a lock
  // was obtained.
  void OnCheckPreconditions(ScriptReply<bool> out) {
    EntityRef target;
    HANDLER_ASK(target, OwnPerception(*this), perception::kGetTarget);
    if (target.Get()) {
      out = true;
      return;
    }
    bool selected = false;
    HANDLER_ASK(selected, EntityRef(Self()), kSelectNewTarget);
    out = selected;
  }
  void OnSelectNewTarget(ScriptReply<bool> out);
  void OnTimeToAttack(ScriptReply<bool> out) { out = Now() >= Property(kAttackTimer).Get(); }
  // An attack that starts at game time 12.0 with an interval of 2.5 sets the timer to 14.5, and
  // OnTimeToAttack says yes from 14.5 on. If interval is left at 0, the next attack is due
  // immediately.
  void OnAttackAnimationStated() {
    float interval = 0.0f;
    HANDLER_ASK(interval, Definition(*this), aidef::kGetTimeBetweenAttacks);
    Property(kAttackTimer) = Now() + interval;
  }
  void OnDebugTacticalInformation() {
    HANDLER_SEND(OwnPerception(*this), perception::kDebugTacticalInfo);
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    bool isSceneNode = false;
    // The scene value may be empty or of another type, so the pause message is sent only once the
    // entity has confirmed that it is a SceneNode.
    if (scene.Get()) HANDLER_ASK(isSceneNode, scene, kIsOfTypeMessage, "SceneNode");
    if (isSceneNode) HANDLER_SEND(scene, kSetPauseMode, true);
  }
  void OnGetCurrentPhaseBehaviour(ScriptReply<EntityRef> out) { out = Current(); }
  // The array is in phase order with flight first, like kBehaviorList. Phase 0 returns the flight
  // behaviour, while -1 or 5 returns none.
  void OnGetPhaseBehaviour(ScriptReply<EntityRef> out, int32_t iPhase) {
    const C::Property<EntityRef>* const phases[] = {&kFleeBehavior, &kPhase1Behavior, &kPhase2Behavior, &kPhase3Behavior,
                                                    &kPhase4Behavior};
    out = iPhase >= 0 && iPhase < kPhaseSlots ? Property(*phases[iPhase]).Get() : EntityRef();
  }
  // Empty on purpose of the block split: outside StateActive the message has no effect, while
  // StateActive has its own handler for it.
  void OnDebugGotoPhase4() {}
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);

private:
  void Append(const EntityRef& box, const std::string& line) {
    if (!box.Get()) return;
    const std::string text = std::string(PropertyOf(box, kTextBoxText).Get().CStr()) + prefix.Get().CStr() + line;
    PropertyOf(box, kTextBoxText) = ScriptText(text.c_str());
  }
  EntityRef NewPhase(const char* script, const C::Property<EntityRef>& slot, EntityRef eCharacterRoot, int32_t phase);
};

struct StateActive : C::Block<StateActive> {
  SCRIPT_LOCAL(EntityRef, estartbehavior);
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(EntityRef, enewbehavior);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_SEND(playerlib::PlayerManagerEntity(), playermanager::kEnableUnderbossHUD);
    // Lies below the game time, so OnTimeToAttack answers yes at once and the fight does not open
    // with a pause left over from an earlier entry.
    Property(kAttackTimer) = -1.0f;
    // A start phase outside the list (every phase over, or a negative index)
    // ends the fight at once.
    if (Property(kCurrentIndex).Get() < 0 || Property(kCurrentIndex).Get() >= Property(kBehaviorList).Get().Size()) {
      SCRIPT_END_BLOCK(StateActive);
    }
    estartbehavior = PhaseAt(*this, Property(kCurrentIndex).Get());
    // The event goes out before the focus change, here and at later phase changes. The number
    // comes from kPhaseOf on the phase node, which NewPhase writes for phases 1 to 4.
    SCRIPT_CALL(kFireEventOnPhaseChange, Of(*this, estartbehavior.Get(), kPhaseOf));
    SCRIPT_CALL(kSetBehavior, estartbehavior.Get());
    while (true) {
      // Cleared on each pass, so a target from the previous frame cannot pass for a current one if
      // the question leaves it unwritten.
      etarget = EntityRef();
      SCRIPT_ASK(etarget, OwnPerception(*this), perception::kGetTarget);
      if (!etarget.Get().Get()) {
        SCRIPT_ASK(m_selected, EntityRef(Self()), kSelectNewTarget);
        SCRIPT_ASK(etarget, OwnPerception(*this), perception::kGetTarget);
      }
      // Reset before the question, so a phase that gives no answer counts as finished and the
      // fight moves on instead of getting stuck.
      m_running = false;
      SCRIPT_ASK(m_running, Property(kCurrentBehavior).Get(), behavior::kIsBehaviorRunning);
      if (!m_running) {
        // Starting at 1, the index goes to 2, 3 and 4 as phases finish. When phase 4 is over it
        // becomes 5, which equals kPhaseSlots, so the focus is taken away and the state ends.
        Property(kCurrentIndex) = Property(kCurrentIndex).Get() + 1;
        if (Property(kCurrentIndex).Get() >= kPhaseSlots) {
          SCRIPT_CALL(kSetBehavior, EntityRef());
          SCRIPT_END_BLOCK(StateActive);
        }
        enewbehavior = PhaseAt(*this, Property(kCurrentIndex).Get());
        SCRIPT_CALL(kFireEventOnPhaseChange, Of(*this, enewbehavior.Get(), kPhaseOf));
        SCRIPT_CALL(kSetBehavior, enewbehavior.Get());
      }
      // Runs after any phase change, on each pass, so the bar follows the health while the state
      // is active.
      SCRIPT_CALL(kHandleHealthBar);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The HUD goes with the state (not when the whole task is aborted).
  void OnExit() {
    if (GetTask()->IsAborting()) return;
    Send(playerlib::PlayerManagerEntity(), playermanager::kDisableUnderbossHUD);
  }
  // The phase loses its focus before the state ends. The index is left alone, so the next
  // kGotFocus starts again with the same phase.
  void OnLostFocus() {
    HANDLER_CALL(kSetBehavior, EntityRef());
    HANDLER_END_BLOCK(StateActive);
  }
  // Bound to this state only, so the yes holds for as long as the fight is active.
  void OnIsBehaviorRunning(ScriptReply<bool> out) { out = true; }
  void OnDebugGotoPhase4() {
    // The index moves along with the focus; otherwise the loop would step on from the old phase
    // number when phase 4 ends. If phase 4 is already current, SetBehavior does nothing, but the
    // event and the teleport message are still sent.
    Property(kCurrentIndex) = kPhaseFour;
    HANDLER_CALL(kFireEventOnPhaseChange, kPhaseFour);
    const EntityRef phase4 = PhaseAt(*this, kPhaseFour);
    HANDLER_CALL(kSetBehavior, phase4);
    HANDLER_SEND(phase4, kDebugTeleportToPhase4);
  }

private:
  // Working values of one pass (no wait lies between a write and its read).
  bool m_selected = false;
  bool m_running = false;
};

void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

// Makes one sub-behaviour, stores it in its slot and initialises it. The phase number is written
// before kInit goes out, so the node can already read it then. Phase 0, used for flight, leaves
// kPhaseOf untouched.
EntityRef Root::NewPhase(const char* script, const C::Property<EntityRef>& slot, EntityRef eCharacterRoot, int32_t phase) {
  EntityRef made;
  this->CallFor(made, kCreateNodeBuiltin, script, EntityRef(Self()));
  Property(slot) = made;
  if (phase > 0 && made.Get()) PropertyOf(made.Get(), kPhaseOf) = phase;
  this->Send(made, behavior::kInit, eCharacterRoot);
  return made;
}

void Root::OnInit(EntityRef eCharacterRoot) {
  HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot);
  Property(kAttackTimer) = 0.0f;
  Property(kCurrentBehavior) = EntityRef();
  const EntityRef def = Definition(*this);
  // The start phase is read only from a definition of the underboss kind, the one that has this
  // property. With another definition, or none, the index is 0, the flight entry.
  Property(kCurrentIndex) = IsDefinitionOf(def, {kUnderbossDefIndex}) ? PropertyOf(def, underbossdef::kStartPhase).Get() : 0;
  NewPhase("UnderbossFlee(Node)", kFleeBehavior, eCharacterRoot, 0);
  // NewPhase uses the plain CallFor and Send and returns normally, so the caller checks after each
  // node whether the handler was abandoned before it carries on.
  if (Abandoned()) return;
  const C::Property<EntityRef>* const phases[] = {&kPhase1Behavior, &kPhase2Behavior, &kPhase3Behavior, &kPhase4Behavior};
  for (int32_t n = 1; n <= kPhaseFour; ++n) {
    // All four phases run the same script. What tells them apart is the number n that NewPhase
    // stores in kPhaseOf.
    NewPhase("UnderbossPhase1(Node)", *phases[n - 1], eCharacterRoot, n);
    if (Abandoned()) return;
  }
  const ScriptList<EntityRef> list = Property(kBehaviorList).Get();
  // The order fixes the indices: flight at 0, phase n at n. An empty slot is pushed as well, so
  // one missing node does not shift the phases behind it.
  for (const C::Property<EntityRef>* p : {&kFleeBehavior, &kPhase1Behavior, &kPhase2Behavior, &kPhase3Behavior, &kPhase4Behavior}) {
    list.PushBack(Property(*p).Get());
  }
  EntityRef hud;
  HANDLER_ASK(hud, BuiltinValueOf(kSceneValue), kFindNodeMessage, "UnderBossHUD");
  Property(kHUDNode) = hud;
  EntityRef fill;
  // The fill sprite is looked up inside the HUD node only. If either is missing, kHealthBarFill
  // stays empty and HandleHealthBar returns without sending anything.
  if (hud.Get()) HANDLER_ASK(fill, hud, kFindNodeMessage, "HealthFillSprite");
  Property(kHealthBarFill) = fill;
}

// Takes the first known enemy that is usable and that the orchestrator lets the boss lock. With
// three enemies, the first unusable and the second refused, the third is tried and a lock on it
// gives true. An empty list, or no lock at all, gives false.
void Root::OnSelectNewTarget(ScriptReply<bool> out) {
  const EntityRef boss = Character(*this);
  const EntityRef orchestrator = WorldLibCombatOrchestrator();
  HANDLER_SEND(orchestrator, combatorchestrator::kRemoveIsAttacking, boss);
  // The list and its size are read afresh on each pass, because the calls inside the loop go out
  // to other scripts and the list may have changed by the next one.
  for (i = 0; i.Get() < PropertyOf(OwnPerception(*this), perception::kKnownEnemyStructList).Get().Size(); i = i.Get() + 1) {
    const EntityRef enemy = PropertyOf(OwnPerception(*this), perception::kKnownEnemyStructList).Get()[i.Get()]->eCharacterRoot();
    // Starts as true, and locked below as false, so a call that leaves its result unwritten skips
    // the enemy rather than selecting it.
    bool unusable = true;
    HANDLER_CALL_FOR(unusable, ailib::kShouldAcquireNewTarget, enemy);
    if (unusable) continue;
    bool locked = false;
    HANDLER_ASK(locked, orchestrator, combatorchestrator::kLockTarget, boss, enemy);
    if (locked) {
      out = true;
      return;
    }
  }
  out = false;
}

// The heading takes the plain indentation and the lines after it two more spaces. The current
// phase then adds its own lines to the same text box.
void Root::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  Append(eTextBox, "UnderbossCombat\n");
  prefix = ScriptText((std::string(prefix.Get().CStr()) + "  ").c_str());
  const EntityRef boss = Character(*this);
  edebugtarget = EntityRef();
  HANDLER_ASK(edebugtarget, OwnPerception(*this), perception::kGetTarget);
  if (edebugtarget.Get().Get()) {
    s = ScriptText("");
    HANDLER_ASK(s, edebugtarget.Get(), characterroot::kGetDebugName);
    bool requested = false;
    HANDLER_ASK(requested, WorldLibCombatOrchestrator(), combatorchestrator::kHasRequestedAttack, boss);
    char distance[32];
    std::snprintf(distance, sizeof(distance), "%.2f", static_cast<double>(DistanceBetween(*this, edebugtarget.Get(), boss)));
    // Both names and numbers go in as text; the distance was formatted beforehand to two decimals,
    // and a null name is replaced by an empty string.
    Append(eTextBox, FormatDebugText("Current Target: %s - %sm - %s\n", g_stringType, s.Get().CStr() ? s.Get().CStr() : "",
                                     g_stringType, distance, g_stringType, requested ? "(Has issued an attack)" : ""));
  } else {
    Append(eTextBox, "No perception target\n");
  }
  const EntityRef perceptionNode = OwnPerception(*this);
  // Without a perception node this is false, and the && keeps the property from being read on an
  // empty reference.
  const bool reachable = perceptionNode.Get() && PropertyOf(perceptionNode, perception::kIsWayfindTargetReachable).Get();
  Append(eTextBox, FormatDebugText("Is wayfind target REACHABLE: %s\n", g_truthType, reachable ? 1 : 0));
  if (Current().Get()) HANDLER_SEND(Current(), behavior::kFillDebugView, eTextBox, iIndentation + kDebugChildIndentation);
}

}  // namespace underbosscombat

Script* RegisterUnderbossCombatScript(int moduleIndex) {
  using namespace underbosscombat;
  using R = Root;
  using S = StateActive;
  // kDebugGotoPhase4 is bound twice, to Root's empty handler and to the one in StateActive.
  // kLostFocus and kIsBehaviorRunning are bound here for StateActive alone.
  return RegisterScriptModule<UnderbossCombat>(
      ScriptModuleHeader("UnderbossCombat", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                                                 // 0
          Override(On<&R::OnInit>(behavior::kInit)),                                                // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),                                        // 3
          Override(On<&R::OnReactToAttack>(behavior::kReactToAttack)),                              // 5
          Override(On<&R::OnWhenAttacked>(behavior::kWhenAttacked)),                                // 6
          Override(On<&R::OnIsAttackSuccessful>(behavior::kIsAttackSuccessful)),                    // 14
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),                              // 15
          Override(On<&R::OnCheckPreconditions>(behavior::kCheckPreconditions)),                    // 16
          On<&R::OnSelectNewTarget>(kSelectNewTarget),                                              // 24
          On<&R::OnDebugGotoPhase4>(kDebugGotoPhase4),                                              // 25
          On<&R::OnTimeToAttack>(kTimeToAttack),                                                    // 26
          On<&R::OnAttackAnimationStated>(kAttackAnimationStated),                                  // 27
          On<&R::OnDebugTacticalInformation>(kDebugTacticalInformation),                            // 28
          On<&R::OnGetCurrentPhaseBehaviour>(kGetCurrentPhaseBehaviour),                            // 29
          On<&R::OnGetPhaseBehaviour>(characterrootlogic::kGetPhaseBehaviour),                     // 30
          StateBlock<S>("StateActive", kAccessPrivate),                                             // 31
          On<&S::OnLostFocus>(behavior::kLostFocus),                                                // 32
          On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),                                // 33
          On<&S::OnDebugGotoPhase4>(kDebugGotoPhase4),                                              // 34
          Function(kSetBehavior, kAccessPrivate),                                                   // 35
          Function(kFireEventOnPhaseChange, kAccessPrivate),                                        // 36
          Function(kHandleHealthBar, kAccessPrivate),                                               // 37
          On<&R::OnRecieveAnimSupportEvent>(characterrootlogic::kRecieveAnimSupportEvent),          // 38
          On<&R::OnAttackerFailedCombo>(behaviorhandler::kAttackerFailedCombo),                     // 39
          On<&R::OnAttackerFinishedCombo>(behaviorhandler::kAttackerFinishedCombo),                 // 40
          On<&R::OnDelay>(behaviorhandler::kDelay),                                                 // 41
      });
}
