/*
 * Stands in for child behaviours with scripts that record the messages they receive and answer
 * questions from a few stored values. One macro line per behaviour makes a module type, its
 * properties and a DoubleOf entry; DoubleRoot, RegisterDouble and Use are templates written once
 * against that entry. The public Use functions register sets of doubles with a kit, after which
 * messages from the modules under test run the handlers, and tests steer or read the stored values
 * by property name. The doubles share the character log, so their entries fall in order among the
 * other messages recorded there.
 */
#include "tests/support/behaviordoubles.h"

#include "game/enemyai/behavior_qrx.h"

#include <cstdio>
#include <string>
#include <type_traits>

#include "kernel/script/entity/entity.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/gamekit.h"

namespace behaviordoubles {

namespace {

using characterrootdoubles::Log;
template <typename S>
using Msg = ScriptMessage<S>;

// A reference to nothing and an entity without a name both come out as "null", so the log cannot
// tell them apart.
std::string NameOf(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
// %g drops trailing zeros and keeps six significant digits, so 2.0f is logged as "2" and 0.5f as
// "0.5"; expected log lines must be worded that way.
std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}

// The text spells out each message's name, parameters and reply, and the template signature has to
// agree with it: in kSetTarget, entity, number and truth stand for EntityRef, float and bool.
constexpr Msg<void(EntityRef)> kInit{"command_init(eCharacterRoot:entity)"};
constexpr Msg<void()> kGotFocus{"command_got_focus"};
constexpr Msg<void()> kLostFocus{"command_lost_focus"};
constexpr Msg<bool()> kIsBehaviorRunning{"command_is_behavior_running:truth"};
constexpr Msg<bool()> kIsRunning{"command_is_running:truth"};
constexpr Msg<EntityRef()> kGetFollowPivot{"command_get_follow_pivot:entity"};
constexpr Msg<void(EntityRef, float, bool)> kSetTarget{"command_set_target(ePivot:entity,nDistance:number,tAlignToZAxis:truth)"};
constexpr Msg<void(EntityRef, int32_t)> kFillDebugView{"command_fill_debug_view(eTextBox:entity,iIndentation:integer)"};
const ScriptNamedProperty<ScriptText> kTextBoxText{"text:string"};

void Record(const char* script, const char* message, const std::string& args) {
  Log().push_back(std::string(script) + ": " + message + "(" + args + ")");
}

// --- The behaviour doubles derived from the written Behavior: the enemy's
// children. Each keeps its test state in the
// properties below (after Behavior's four), logs what it is told and answers
// the running and precondition questions from that state.
constexpr Msg<void()> kLeavingCombatZone{"command_leaving_combat_zone"};
constexpr Msg<void()> kEnteringCombatZone{"command_entering_combat_zone"};
constexpr Msg<void(float)> kDontMoveWhileAnimationRuns{"command_dont_move_while_animation_runs(nDurationSec:number)"};
constexpr Msg<void()> kForceReturn{"command_force_return"};
constexpr Msg<bool()> kCheckPreconditions{"command_check_preconditions:truth"};
constexpr Msg<void(EntityRef)> kWhenAttacked{"command_when_attacked(eAttacker:entity)"};
constexpr Msg<void()> kForceStepBack{"command_force_step_back"};
constexpr Msg<void()> kInitPartnerInfo{"command_init_partner_info"};

// Left without a general definition, so using a module that has no macro line below fails to
// compile.
template <typename M>
struct DoubleOf;
// The property strings are the same in each double, which is what lets the helpers at the end work
// on any of them. The C++ constants carry the module's name instead, as in kIdleDRunning, to keep
// them apart in one namespace. Running and preconditions start false.
#define VELMAR_BEHAVIOR_DOUBLE(Module, scriptName, moduleIndex, issue)                                             \
  struct Module : ScriptModule<Module, Behavior> {};                                                                \
  const Module::Property<bool> k##Module##Running{"behaviorDoubleRunning:truth", "false", nullptr};               \
  const Module::Property<bool> k##Module##Preconditions{"behaviorDoublePreconditions:truth", "false", nullptr};   \
  const Module::Property<EntityRef> k##Module##Target{"behaviorDoubleTarget:entity", nullptr, nullptr};           \
  const Module::Property<float> k##Module##Distance{"behaviorDoubleDistance:number", nullptr, nullptr};           \
  const Module::Property<bool> k##Module##Align{"behaviorDoubleAlign:truth", nullptr, nullptr};                   \
  const Module::Property<EntityRef> k##Module##Interrupt{"behaviorDoubleInterrupt:entity", nullptr, nullptr};     \
  template <>                                                                                                     \
  struct DoubleOf<Module> {                                                                                       \
    static constexpr const char* kScript = scriptName;                                                            \
    static constexpr int kIndex = moduleIndex;                                                                    \
    static constexpr const char* kIssue = issue;                                                                  \
    static const Module::Property<bool>& Running() { return k##Module##Running; }                                 \
    static const Module::Property<bool>& Preconditions() { return k##Module##Preconditions; }                     \
    static const Module::Property<EntityRef>& Target() { return k##Module##Target; }                              \
    static const Module::Property<float>& Distance() { return k##Module##Distance; }                              \
    static const Module::Property<bool>& Align() { return k##Module##Align; }                                     \
    static const Module::Property<EntityRef>& Interrupt() { return k##Module##Interrupt; }                        \
  };

// The script name and index must be those of the module being replaced; the last text is handed to
// the kit as the reason for the double.
VELMAR_BEHAVIOR_DOUBLE(IdleD, "BehaviorIdle", 340, "the written BehaviorIdle (the enemy tests keep a double)")
VELMAR_BEHAVIOR_DOUBLE(AutotargetD, "BehaviorBrainlessAutotarget", 354, "the written BehaviorBrainlessAutotarget (the enemy tests keep a double)")
VELMAR_BEHAVIOR_DOUBLE(ChaseD, "ChaseEnemy", 345, "the written ChaseEnemy (the enemy tests keep a double)")
VELMAR_BEHAVIOR_DOUBLE(HangBackD, "hangback", 338, "the written hangback (the enemy tests keep a double)")
VELMAR_BEHAVIOR_DOUBLE(FollowPartnerD, "FollowPartner", 351, "the written FollowPartner (the partner tests keep a double)")
VELMAR_BEHAVIOR_DOUBLE(AttackKillD, "AttackKillTargetPartner", 356, "the written AttackKillTargetPartner (the analyser tests keep a double)")
VELMAR_BEHAVIOR_DOUBLE(CrowdControlD, "CrowdControlPartner", 350, "the written CrowdControlPartner (the analyser tests keep a double)")
VELMAR_BEHAVIOR_DOUBLE(CombatHelpD, "CombatHelpPartner", 357, "the written CombatHelpPartner (the analyser tests keep a double)")
#undef VELMAR_BEHAVIOR_DOUBLE

template <typename M>
struct DoubleRoot : M::template Block<DoubleRoot<M>> {
  using C = DoubleOf<M>;
  // This member hides the free function of the same name, hence the qualified call, which adds the
  // script's name.
  void Record(const char* message, const std::string& args) { behaviordoubles::Record(C::kScript, message, args); }
  void OnInit(EntityRef root) {
    Record("command_init", NameOf(root));
    // Overriding would otherwise cut off Behavior's own command_init, which still has to set its
    // references. The log entry is written first, so it precedes whatever the parent's handler
    // causes to be logged.
    HANDLER_SEND_PARENT(kInit, root);
  }
  void OnGotFocus() {
    Record("command_got_focus", "");
    // The properties are reached through this-> because the base class depends on M, and
    // unqualified names are not looked up there.
    this->Property(C::Running()) = true;
  }
  void OnLostFocus() {
    Record("command_lost_focus", "");
    // Only the flag falls; the stored target, distance and alignment stay as they were.
    this->Property(C::Running()) = false;
  }
  // Serves both running questions and logs neither, so frequent polling does not fill the log.
  void OnRunning(ScriptReply<bool> out) { out = this->Property(C::Running()).Get(); }
  // With an interrupt entity set, the question also sends it
  // command_lost_focus (a child that takes its owner's focus away).
  void OnPreconditions(ScriptReply<bool> out) {
    Record("command_check_preconditions", "");
    // The answer is stored before the interrupt is sent, so a change of the preconditions made in
    // response counts only from the next question.
    out = this->Property(C::Preconditions()).Get();
    const EntityRef interrupt = this->Property(C::Interrupt()).Get();
    if (interrupt.Get()) HANDLER_SEND(interrupt, kLostFocus);
  }
  void OnInitPartnerInfo() { Record("command_init_partner_info", ""); }
  // Gives back the pivot last stored by OnSetTarget, without a log entry.
  void OnGetTarget(ScriptReply<EntityRef> out) { out = this->Property(C::Target()).Get(); }
  void OnSetTarget(EntityRef pivot, float distance, bool align) {
    Record("command_set_target", NameOf(pivot) + "," + Number(distance) + "," + (align ? "true" : "false"));
    // The pivot is what OnGetTarget answers with; distance and alignment are read by no handler
    // here and are kept for tests to look up.
    this->Property(C::Target()) = pivot;
    this->Property(C::Distance()) = distance;
    this->Property(C::Align()) = align;
  }
  void OnWhenAttacked(EntityRef attacker) { Record("command_when_attacked", NameOf(attacker)); }
  void OnForceStepBack() { Record("command_force_step_back", ""); }
  void OnLeaving() { Record("command_leaving_combat_zone", ""); }
  void OnEntering() { Record("command_entering_combat_zone", ""); }
  void OnDontMove(float seconds) { Record("command_dont_move_while_animation_runs", Number(seconds)); }
  void OnForceReturn() { Record("command_force_return", ""); }
  // Its debug view: "<script> at <indentation>\n" added to the text.
  void OnFillDebugView(EntityRef box, int32_t indentation) {
    Record("command_fill_debug_view", NameOf(box) + "," + std::to_string(indentation));
    // The box's present text is read first and written back with the new line at its end, so
    // several children can fill one box in turn. For hangback at indentation 2 the line is
    // "hangback at 2".
    const std::string text = std::string(this->PropertyOf(box, kTextBoxText).Get().CStr()) + C::kScript + " at " +
                             std::to_string(indentation) + "\n";
    this->PropertyOf(box, kTextBoxText) = ScriptText(text.c_str());
  }
};
template <typename M>
Script* RegisterDouble(int index) {
  using B = DoubleRoot<M>;
  // Entries wrapped in Override take the place of ones Behavior has; the bare ones are added by
  // the double. A new handler needs an entry here, or its message never reaches it. OnRunning is
  // listed twice, once for each running question.
  return RegisterScriptModule<M>(
      ScriptModuleHeader(DoubleOf<M>::kScript, index).Base("Node").Parent("Behavior"),
      {Override(RootBlock<B>()), Override(On<&B::OnInit>(kInit)), Override(On<&B::OnGotFocus>(kGotFocus)),
       Override(On<&B::OnLostFocus>(kLostFocus)), Override(On<&B::OnWhenAttacked>(kWhenAttacked)),
       Override(On<&B::OnRunning>(kIsBehaviorRunning)), Override(On<&B::OnForceStepBack>(kForceStepBack)),
       Override(On<&B::OnFillDebugView>(kFillDebugView)), Override(On<&B::OnPreconditions>(kCheckPreconditions)),
       On<&B::OnRunning>(kIsRunning), On<&B::OnGetTarget>(kGetFollowPivot), On<&B::OnSetTarget>(kSetTarget),
       On<&B::OnLeaving>(kLeavingCombatZone), On<&B::OnEntering>(kEnteringCombatZone),
       On<&B::OnDontMove>(kDontMoveWhileAnimationRuns), On<&B::OnForceReturn>(kForceReturn),
       On<&B::OnInitPartnerInfo>(kInitPartnerInfo)});
}
template <typename M>
void Use(GameModuleKit& kit) {
  // The index decides which module is replaced, so IdleD takes over 340 for whoever creates that
  // child.
  kit.OverrideWithStrictDouble(DoubleOf<M>::kIndex, &RegisterDouble<M>, DoubleOf<M>::kIssue);
}

}  // namespace

void UseEnemyChildDoubles(GameModuleKit& kit, bool basics) {
  // Without basics no module is overridden, and the kit keeps what it has at these four indices.
  if (!basics) return;
  Use<IdleD>(kit);
  Use<AutotargetD>(kit);
  Use<ChaseD>(kit);
  Use<HangBackD>(kit);
}

void UsePartnerChildDoubles(GameModuleKit& kit) {
  // IdleD belongs to the enemy set too, so a kit given both sets overrides index 340 twice.
  Use<IdleD>(kit);
  Use<FollowPartnerD>(kit);
}

void UseCombatChildDoubles(GameModuleKit& kit) {
  Use<AttackKillD>(kit);
  Use<CrowdControlD>(kit);
  Use<CombatHelpD>(kit);
}

void SetInterrupt(GameModuleKit& kit, Entity* child, Entity* owner) {
  // The property is found by its name, which must match the macro's string. With a null owner,
  // OnPreconditions has nobody to interrupt.
  kit.Kit().SetPropertyValue(child, "behaviorDoubleInterrupt", EntityRef(owner));
}

bool IsRunning(GameModuleKit& kit, Entity* child) { return kit.Kit().Property<bool>(child, "behaviorDoubleRunning"); }
void SetPreconditions(GameModuleKit& kit, Entity* child, bool hold) {
  // The value holds until it is set again; asking for it does not use it up.
  kit.Kit().SetPropertyValue(child, "behaviorDoublePreconditions", hold);
}
void SetRunning(GameModuleKit& kit, Entity* child, bool running) {
  // Writes the flag directly, so a behaviour can end or start by itself with no focus message sent
  // or logged.
  kit.Kit().SetPropertyValue(child, "behaviorDoubleRunning", running);
}

}  // namespace behaviordoubles
