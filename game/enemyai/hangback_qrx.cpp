// hangback (module 338): the enemy keeps its distance from its target
// instead of attacking. The AI brain follows the target's brain at the
// definition's hang-back distance; every frame the character runs nearer
// along the brain's path when it is beyond the maximum distance, backs off
// facing the target when it is nearer than the hang-back distance, and
// stands facing it in between (both bounds hold). A hang-back that is not a
// leader's calls its group for help once when it starts. The character is
// in hang-back mode from the start of the state to its end.
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/common/debugtext.h"
#include "game/common/enginemessages.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/gamemodules.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"

namespace hangback {

using namespace behaviormovement;

// Derives from Behavior, so the character, perception and handler references are Behavior's own
// properties on this entity, and Inherited reads them.
struct HangBack : ScriptModule<HangBack, Behavior> {};
using M = HangBack;

// SPEAK_ID___HELP_COMMUNICATE_TO_GROUP.
const int32_t kSpeakHelpCommunicateToGroup = 17;
// The definition's values, with the defaults of a definition that has none.
const ScriptNamedProperty<float> kDefHangBackDist{"m_nHangBackDist:number"};
const ScriptNamedProperty<float> kDefHangBackDistMax{"m_nHangBackDistMax:number"};
const ScriptNamedProperty<bool> kDefIsLeader{"m_tIsLeader:truth"};
// With these two defaults the character stands still between 6 and 10 units from its target.
const float kDefaultHangBackDist = 6.0f;
const float kDefaultHangBackDistMax = 10.0f;

using Ctx = ScriptModuleContext<M>;
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }
EntityRef Character(const Ctx& c) { return Inherited(c, behavior::kCharacterRoot); }
EntityRef Brain(const Ctx& c) { return Of(c, Character(c), kRootAIBrain); }
// The definition is reached through the behaviour handler, while the brain above hangs on the
// character root.
EntityRef Definition(const Ctx& c) { return Of(c, Inherited(c, behavior::kBehaviorHandler), kHandlerAIDef); }
// The values are read from an enemy or a boss definition; any other
// definition keeps the defaults.
bool HasHangBackValues(const EntityRef& def) { return IsDefinitionOf(def, {kEnemyDefIndex, kUnderbossDefIndex}); }
// Read from the definition at each call, so the distance bands follow a changed value on the next
// frame.
float HangBackDist(const Ctx& c) {
  const EntityRef def = Definition(c);
  return HasHangBackValues(def) ? c.PropertyOf(def, kDefHangBackDist).Get() : kDefaultHangBackDist;
}
float HangBackDistMax(const Ctx& c) {
  const EntityRef def = Definition(c);
  return HasHangBackValues(def) ? c.PropertyOf(def, kDefHangBackDistMax).Get() : kDefaultHangBackDistMax;
}
// A definition of another kind counts as no leader, so its character does call for help.
bool IsLeader(const Ctx& c) {
  const EntityRef def = Definition(c);
  return HasHangBackValues(def) && c.PropertyOf(def, kDefIsLeader).Get();
}

// Holds the answers given while the behaviour is not active. StateActive brings its own handlers
// for losing the focus, for the running query and for being attacked.
struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // This handler overrides Behavior's, so the message is passed on to the parent, which would
  // otherwise not see the character root.
  void OnInit(EntityRef eCharacterRoot) { HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot); }
  void OnGotFocus();
  void OnNothing() {}
  void OnNothingWith(EntityRef) {}
  void OnSetFollowPivot(EntityRef, float, bool) {}
  void OnFalse(ScriptReply<bool> out) { out = false; }
  void OnIsAttackSuccessful(ScriptReply<bool> out, EntityRef) { out = true; }
  // Writes nothing without a text box or a target. The line is appended to the text already in the
  // box, so what others wrote before it is kept.
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    if (!eTextBox.Get()) return;
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    EntityRef target;
    HANDLER_ASK(target, Inherited(*this, behavior::kPerception), kGetTarget);
    if (!target.Get()) return;
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, stringlib::kDebugNodeName, target);
    const double distance = DistanceBetween(*this, target, Character(*this));
    const std::string line =
        FormatDebugText("Hang Back: (%s): %nm\n", g_stringType, name.Get().CStr(), g_numberType, distance);
    const std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + prefix.Get().CStr() + line;
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  }
};

struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(EntityRef, etargetcharacter);
  SCRIPT_LOCAL(float, nheadface);

  int Body() {
    SCRIPT_BEGIN;
    // Sent before the wait for a target, so the mode is on even while there is nobody to keep away
    // from. OnExit sends the matching false.
    SCRIPT_SEND(Character(*this), characterroot::kIsInHangBackMode, true);
    // Wait for a target.
    while (true) {
      // Cleared before each ask so that the target of an earlier pass cannot be taken for the
      // current one.
      etargetcharacter = EntityRef();
      SCRIPT_ASK(etargetcharacter, Inherited(*this, behavior::kPerception), kGetTarget);
      if (etargetcharacter.Get().Get()) break;
      SCRIPT_WAIT_FRAME();
    }
    // Both steps come after the wait because the brain needs a target to follow. They run once per
    // activation, and losing and regaining the target later does not repeat them.
    SCRIPT_DO(FollowAtHangBackDistance());
    if (!IsLeader(*this)) SCRIPT_DO(CallForHelp());
    while (true) {
      etargetcharacter = EntityRef();
      SCRIPT_ASK(etargetcharacter, Inherited(*this, behavior::kPerception), kGetTarget);
      if (!etargetcharacter.Get().Get()) {
        // Losing the target does not end the state. The character is stopped and the loop goes on
        // asking until a target is there again.
        SCRIPT_SEND(Character(*this), characterroot::kSetMoveSpeed, 0.0f);
      } else {
        SCRIPT_DO(KeepDistance());
      }
      // Hands control back once per pass, whichever branch was taken. Without it the loop would
      // never yield.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnExit() { Send(Character(*this), characterroot::kIsInHangBackMode, false); }
  // Being attacked does not end or change the hang-back.
  void OnWhenAttacked(EntityRef) {}

  // The brain is given the target's brain to follow, not its character root. The distance is
  // written only here, while KeepDistance renews just the follow target.
  void FollowAtHangBackDistance() {
    const EntityRef brain = Brain(*this);
    if (!brain.Get()) return;
    PropertyOf(brain, kBrainAgentType) = kFollowAgent;
    PropertyOf(brain, kBrainFollowTarget) = Of(*this, etargetcharacter.Get(), kRootAIBrain);
    PropertyOf(brain, kBrainFollowDist) = HangBackDist(*this);
  }
  // The speaker is the type in the character's definition. The answer is not used, so a call that
  // is not queued is not tried again.
  void CallForHelp() {
    const EntityRef character = Character(*this);
    const int32_t speaker = Of(*this, Of(*this, character, kRootCharacterDef), kCharacterDefType);
    bool queued = false;
    HANDLER_ASK(queued, SpeakLibSpeakCtrl(), kAddSpeakEvent, kSpeakHelpCommunicateToGroup, speaker, character);
  }
  // One frame of the three distance bands.
  void KeepDistance() {
    const EntityRef character = Character(*this);
    const EntityRef target = etargetcharacter;
    // An existing target lock is left as it is, even if it names another entity. Only an empty one
    // is filled.
    if (character.Get() && !PropertyOf(character, kRootTargetLockEntity).Get().Get()) {
      PropertyOf(character, kRootTargetLockEntity) = target;
    }
    const EntityRef brain = Brain(*this);
    // Renewed every frame because perception may have changed its target since the state began.
    if (brain.Get()) PropertyOf(brain, kBrainFollowTarget) = Of(*this, target, kRootAIBrain);
    const Vector own = PositionOf(*this, character);
    const Vector there = PositionOf(*this, target);
    if (DistanceOf(there, own) > HangBackDistMax(*this)) {
      float a = 0.0f, b = 0.0f, s = 0.0f;
      // The first heading is the direction of travel and the second the facing. Travel follows the
      // brain's velocity, so the character can go round obstacles on the path while still looking
      // at the target.
      HANDLER_CALL_FOR(a, mathlib::kToHeading, Of(*this, brain, kBrainVelocity));
      HANDLER_CALL_FOR(b, mathlib::kToHeading, there - own);
      // The run speed is asked from the behaviour handler, whereas the walk speed for backing off
      // comes from the definition.
      HANDLER_ASK(s, Inherited(*this, behavior::kBehaviorHandler), behaviorhandler::kGetRunSpeed);
      HANDLER_SEND(character, characterroot::kSetMovement, a, b, s);
    } else if (DistanceOf(there, own) >= HangBackDist(*this)) {
      // The same heading for travel and facing with speed 0 turns the character without moving it.
      HANDLER_CALL_FOR(nheadface, mathlib::kToHeading, there - own);
      HANDLER_SEND(character, characterroot::kSetMovement, nheadface.Get(), nheadface.Get(), 0.0f);
    } else {
      float a = 0.0f, b = 0.0f, s = 0.0f;
      // The two differences are opposite vectors: with the target 4 units along +x, travel points
      // to -x and facing to +x. Swapping them would walk the character into its target.
      HANDLER_CALL_FOR(a, mathlib::kToHeading, own - there);
      HANDLER_CALL_FOR(b, mathlib::kToHeading, there - own);
      HANDLER_ASK(s, Definition(*this), aidef::kGetWalkSpeed);
      HANDLER_SEND(character, characterroot::kSetMovement, a, b, s);
    }
  }
};

// Defined down here because entering the state needs the complete StateActive type.
void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

}  // namespace hangback

// Entries wrapped in Override replace handlers that Behavior declares. Those after the StateBlock
// belong to StateActive, so their place in the list matters.
Script* RegisterHangBackScript(int moduleIndex) {
  using namespace hangback;
  using R = Root;
  using S = StateActive;
  return RegisterScriptModule<M>(
      ScriptModuleHeader("hangback", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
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
          On<&S::OnLostFocus>(behavior::kLostFocus),                         // 25
          On<&S::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),         // 26
          On<&S::OnWhenAttacked>(behavior::kWhenAttacked),                   // 27
      });
}
