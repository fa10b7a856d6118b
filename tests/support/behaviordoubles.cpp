#include "tests/support/behaviordoubles.h"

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

const char* const kEnemyAI5 = "issue Enemy AI 5";

std::string NameOf(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}

constexpr Msg<void(EntityRef)> kInit{"command_init(eCharacterRoot:entity)"};
constexpr Msg<void()> kGotFocus{"command_got_focus"};
constexpr Msg<void()> kLostFocus{"command_lost_focus"};
constexpr Msg<bool()> kIsBehaviorRunning{"command_is_behavior_running:truth"};
constexpr Msg<bool()> kIsRunning{"command_is_running:truth"};
constexpr Msg<EntityRef()> kGetFollowPivot{"command_get_follow_pivot:entity"};
constexpr Msg<void(EntityRef, float, bool)> kSetTarget{"command_set_target(ePivot:entity,nDistance:number,tAlignToZAxis:truth)"};
constexpr Msg<void(EntityRef)> kSetUseTrigger{"command_set_use_trigger(eUseTrigger:entity)"};
constexpr Msg<void(EntityRef, int32_t)> kFillDebugView{"command_fill_debug_view(eTextBox:entity,iIndentation:integer)"};
const ScriptNamedProperty<ScriptText> kTextBoxText{"text:string"};

// --- The child behaviours: FollowPivotBehavior (342), UseBehavior (329).
struct FollowD : ScriptModule<FollowD> {};
const FollowD::Property<bool> kFollowRunning{"behaviorDoubleRunning:truth", "false", nullptr};
const FollowD::Property<EntityRef> kFollowTarget{"behaviorDoubleTarget:entity", nullptr, nullptr};
const FollowD::Property<float> kFollowDistance{"behaviorDoubleDistance:number", nullptr, nullptr};
const FollowD::Property<bool> kFollowAlign{"behaviorDoubleAlign:truth", nullptr, nullptr};
struct UseD : ScriptModule<UseD> {};
const UseD::Property<bool> kUseRunning{"behaviorDoubleRunning:truth", "false", nullptr};
const UseD::Property<EntityRef> kUseTarget{"behaviorDoubleTarget:entity", nullptr, nullptr};
template <typename M>
struct ChildOf;
template <>
struct ChildOf<FollowD> {
  static constexpr const char* kScript = "FollowPivotBehavior";
  static const FollowD::Property<bool>& Running() { return kFollowRunning; }
  static const FollowD::Property<EntityRef>& Target() { return kFollowTarget; }
};
template <>
struct ChildOf<UseD> {
  static constexpr const char* kScript = "UseBehavior";
  static const UseD::Property<bool>& Running() { return kUseRunning; }
  static const UseD::Property<EntityRef>& Target() { return kUseTarget; }
};
template <typename M>
struct ChildRoot : M::template Block<ChildRoot<M>> {
  using C = ChildOf<M>;
  void Record(const char* message, const std::string& args) { Log().push_back(std::string(C::kScript) + ": " + message + "(" + args + ")"); }
  void OnInit(EntityRef root) { Record("command_init", NameOf(root)); }
  void OnGotFocus() {
    Record("command_got_focus", "");
    this->Property(C::Running()) = true;
  }
  void OnLostFocus() {
    Record("command_lost_focus", "");
    this->Property(C::Running()) = false;
  }
  void OnRunning(ScriptReply<bool> out) { out = this->Property(C::Running()).Get(); }
  void OnGetTarget(ScriptReply<EntityRef> out) { out = this->Property(C::Target()).Get(); }
  // FollowPivotBehavior only.
  void OnSetTarget(EntityRef pivot, float distance, bool align) {
    Record("command_set_target", NameOf(pivot) + "," + Number(distance) + "," + (align ? "true" : "false"));
    this->Property(C::Target()) = pivot;
    if constexpr (std::is_same<M, FollowD>::value) {
      this->Property(kFollowDistance) = distance;
      this->Property(kFollowAlign) = align;
    }
  }
  void OnSetUseTrigger(EntityRef trigger) {
    Record("command_set_use_trigger", NameOf(trigger));
    this->Property(C::Target()) = trigger;
  }
  // Its debug view: "<script> at <indentation>\n" added to the text.
  void OnFillDebugView(EntityRef box, int32_t indentation) {
    Record("command_fill_debug_view", NameOf(box) + "," + std::to_string(indentation));
    const std::string text = std::string(this->PropertyOf(box, kTextBoxText).Get().CStr()) + C::kScript + " at " +
                             std::to_string(indentation) + "\n";
    this->PropertyOf(box, kTextBoxText) = ScriptText(text.c_str());
  }
};
Script* RegisterFollowPivot(int index) {
  using B = ChildRoot<FollowD>;
  return RegisterScriptModule<FollowD>(
      ScriptModuleHeader("FollowPivotBehavior", index).Base("Node"),
      {RootBlock<B>(), On<&B::OnInit>(kInit), On<&B::OnGotFocus>(kGotFocus), On<&B::OnLostFocus>(kLostFocus),
       On<&B::OnRunning>(kIsRunning), On<&B::OnRunning>(kIsBehaviorRunning), On<&B::OnGetTarget>(kGetFollowPivot),
       On<&B::OnSetTarget>(kSetTarget), On<&B::OnFillDebugView>(kFillDebugView)});
}
Script* RegisterUse(int index) {
  using B = ChildRoot<UseD>;
  return RegisterScriptModule<UseD>(
      ScriptModuleHeader("UseBehavior", index).Base("Node"),
      {RootBlock<B>(), On<&B::OnInit>(kInit), On<&B::OnGotFocus>(kGotFocus), On<&B::OnLostFocus>(kLostFocus),
       On<&B::OnRunning>(kIsBehaviorRunning), On<&B::OnSetUseTrigger>(kSetUseTrigger),
       On<&B::OnFillDebugView>(kFillDebugView)});
}

}  // namespace

void UseBehaviorDoubles(GameModuleKit& kit) {
  kit.OverrideWithStrictDouble(329, &RegisterUse, kEnemyAI5);
  kit.OverrideWithStrictDouble(342, &RegisterFollowPivot, kEnemyAI5);
}

bool IsRunning(GameModuleKit& kit, Entity* child) { return kit.Kit().Property<bool>(child, "behaviorDoubleRunning"); }
void SetRunning(GameModuleKit& kit, Entity* child, bool running) {
  kit.Kit().SetPropertyValue(child, "behaviorDoubleRunning", running);
}

}  // namespace behaviordoubles
