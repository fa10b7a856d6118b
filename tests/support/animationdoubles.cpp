#include "tests/support/animationdoubles.h"

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationstate_qrx.h"
#include "game/gamemodules.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"

namespace animationdoubles {

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}
void ClearAll() {
  Log().clear();
}

namespace {

std::string NameOf(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
void Record(Entity* self, const std::string& text) { Log().push_back(NameOf(EntityRef(self)) + ": " + text); }

// --- AnimationStateVG (384) over the written AnimationState: it keeps the
// state's variables and list handlers, and answers the controller's queries
// from what the test sets.
struct StateVGD : ScriptModule<StateVGD, AnimationState> {};
const StateVGD::Property<ScriptList<EntityRef>> kStateBranchTransitions{"stateDoubleBranchTransitions:list(entity)", nullptr, nullptr};
// What command_footstep_analyze adds to the list it gets (null: nothing).
const StateVGD::Property<EntityRef> kStateFootstepNode{"stateDoubleFootstepNode:entity", nullptr, nullptr};
// The transition search's answers: the transition of each pass (its target
// becomes the chosen state: a group's answer for a group), whether the
// groups' criteria hold, the fallback state.
const StateVGD::Property<EntityRef> kStateAnswer{"stateDoubleTransition:entity", nullptr, nullptr};
const StateVGD::Property<EntityRef> kStateFallbackAnswer{"stateDoubleFallbackTransition:entity", nullptr, nullptr};
const StateVGD::Property<bool> kStateGroupsMet{"stateDoubleGroupsMet:truth", "true", nullptr};
const StateVGD::Property<EntityRef> kStateFallbackState{"stateDoubleFallbackState:entity", nullptr, nullptr};
const ScriptNamedProperty<EntityRef> kTransitionTarget{"m_eToState:entity"};
const ScriptNamedProperty<int32_t> kNodeType{"m_iAnimationSystemType:integer"};
const ScriptNamedProperty<EntityRef> kGroupAnswerOf{"groupDoubleAnswer:entity"};
constexpr ScriptMessage<void(ScriptList<EntityRef>)> kFootstepAnalyze{"command_footstep_analyze(eList:list(entity))"};
constexpr ScriptMessage<void(EntityRef)> kAddBranchTransition{"command_add_branch_transition(eBranchTransition:entity)"};
struct StateVGRoot : StateVGD::Block<StateVGRoot> {
  ANIMATION_STATE_WORKING_CELLS;
  void OnGetValidTransition(ScriptReply<EntityRef> out, EntityRef ctrl, BankStruct, bool fallback) {
    Record(Self(), "command_get_valid_transition(" + NameOf(ctrl) + "," + (fallback ? "fallback" : "normal") +
                       ",testing " + (Property(animationstate::kTestingTransitions).Get() ? "on" : "off") + ")");
    const EntityRef transition = Property(fallback ? kStateFallbackAnswer : kStateAnswer).Get();
    EntityRef target = PropertyOf(transition, kTransitionTarget).Get();
    if (PropertyOf(target, kNodeType).Get() == 7) target = PropertyOf(target, kGroupAnswerOf).Get();
    Property(animationstate::kNextState) = target;
    out = transition;
  }
  void OnGroupCriteriaMet(ScriptReply<bool> out, EntityRef, BankStruct) {
    Record(Self(), "command_Group_criteria_met");
    out = Property(kStateGroupsMet).Get();
  }
  void OnGetFallbackState(ScriptReply<EntityRef> out) {
    Record(Self(), "command_get_fallback_state");
    out = Property(kStateFallbackState).Get();
  }
  void OnFootstepAnalyze(ScriptList<EntityRef> changed) {
    Record(Self(), "command_footstep_analyze(" + std::to_string(changed.Size()) + ")");
    if (Property(kStateFootstepNode).Get().Get()) changed.PushBack(Property(kStateFootstepNode).Get());
  }
  void OnAddBranchTransition(EntityRef branch) {
    Record(Self(), "command_add_branch_transition(" + NameOf(branch) + ")");
    Property(kStateBranchTransitions).PushBack(branch);
  }
};
Script* RegisterStateVG(int index) {
  return RegisterScriptModule<StateVGD>(ScriptModuleHeader("AnimationStateVG", index).Base("Node").Parent("AnimationState"),
                                        {Override(RootBlock<StateVGRoot>()),
                                         Override(On<&StateVGRoot::OnGroupCriteriaMet>(animationgraph::kGroupCriteriaMet)),
                                         Override(On<&StateVGRoot::OnGetValidTransition>(animationgraph::kGetValidTransition)),
                                         Override(On<&StateVGRoot::OnGetFallbackState>(animationgraph::kGetFallbackState)),
                                         On<&StateVGRoot::OnFootstepAnalyze>(kFootstepAnalyze),
                                         On<&StateVGRoot::OnAddBranchTransition>(kAddBranchTransition)});
}

// --- BehaviorAnimation (262): a copy made for a page takes its template's
// settings and its "behaviorDoubleMuscles"; once activated, each pass of its
// task ("ResumeScript") counts a tick and writes those muscles into the
// controller's m_behaviormusclelist.
struct BehaviorD : ScriptModule<BehaviorD> {};
const BehaviorD::Property<float> kBehaviorDelay{"m_nBehaviorDelay:number", "0", nullptr, 3};
const BehaviorD::Property<float> kBehaviorDefaultPower{"m_nDefaultMusclePower:number", "2", nullptr, 3};
const BehaviorD::Property<float> kBehaviorExtraPower{"m_nExtraMusclePower:number", "0", nullptr, 3};
const BehaviorD::Property<float> kBehaviorBlendIn{"m_nmuscleblendintime:number", "0", nullptr, 3};
const BehaviorD::Property<int32_t> kBehaviorBones{"m_iSelectedBones:integer", "-1", nullptr, 3};
const BehaviorD::Property<bool> kBehaviorAllBones{"m_tAllBonesSelected:truth", "false", nullptr, 3};
const BehaviorD::Property<EntityRef> kBehaviorCtrl{"_eAnimationCtrl:entity", nullptr, nullptr, 1};
const BehaviorD::Property<ScriptList<RagdollMuscleStruct>> kBehaviorMuscles{"behaviorDoubleMuscles:list(RagdollMuscleStruct)", nullptr, nullptr};
const BehaviorD::Property<int32_t> kBehaviorTicks{"behaviorDoubleTicks:integer", "0", nullptr};
constexpr ScriptMessage<void(EntityRef)> kCloneBehavior{"command_clone_behavior(eBehavior:entity)"};
constexpr ScriptMessage<void(EntityRef)> kActivate{"command_activate(eAnimationCtrl:entity)"};
struct BehaviorActive : BehaviorD::Block<BehaviorActive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      Property(kBehaviorTicks) = Property(kBehaviorTicks).Get() + 1;
      Record(Self(), "tick");
      PropertyOf(Property(kBehaviorCtrl).Get(), animationctrl::kBehaviorMuscleList) = Property(kBehaviorMuscles).Get();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};
struct BehaviorRoot : BehaviorD::Block<BehaviorRoot> {
  void OnClone(EntityRef b) {
    Record(Self(), "command_clone_behavior(" + NameOf(b) + ")");
    Property(kBehaviorDelay) = PropertyOf(b, kBehaviorDelay).Get();
    Property(kBehaviorDefaultPower) = PropertyOf(b, kBehaviorDefaultPower).Get();
    Property(kBehaviorExtraPower) = PropertyOf(b, kBehaviorExtraPower).Get();
    Property(kBehaviorBlendIn) = PropertyOf(b, kBehaviorBlendIn).Get();
    Property(kBehaviorBones) = PropertyOf(b, kBehaviorBones).Get();
    Property(kBehaviorMuscles) = PropertyOf(b, kBehaviorMuscles).Get();
  }
  void OnActivate(EntityRef ctrl) {
    Record(Self(), "command_activate(" + NameOf(ctrl) + ")");
    Property(kBehaviorCtrl) = ctrl;
    HANDLER_ENTER_STATE(BehaviorActive);
  }
};
Script* RegisterBehavior(int index) {
  return RegisterScriptModule<BehaviorD>(ScriptModuleHeader("BehaviorAnimation", index).Base("Node"),
                                         {RootBlock<BehaviorRoot>(), On<&BehaviorRoot::OnClone>(kCloneBehavior),
                                          On<&BehaviorRoot::OnActivate>(kActivate),
                                          StateBlock<BehaviorActive>("StateActive")});
}

// --- AnimationVisualisationCtrl (323).
struct VisualisationD : ScriptModule<VisualisationD> {};
constexpr ScriptMessage<void(EntityRef)> kSetActiveSoft{"command_set_active_animation_ctrl_soft(entity)"};
constexpr ScriptMessage<void(EntityRef)> kSetActive{"command_set_active_AnimationCtrl(entity)"};
constexpr ScriptMessage<void(EntityRef, float, bool, EntityRef)> kStartStateVisualization{
    "command_start_visualization_AnimationState(eRequester:entity,nWeight:number,tAlways:truth,eRequesterAnimCtrl:entity)"};
constexpr ScriptMessage<void()> kStopVisualization{"command_stop_visualization"};
constexpr ScriptMessage<void(EntityRef)> kVisualizeOverrideStates{"command_visualize_override_animstates(e:entity)"};
constexpr ScriptMessage<void()> kUpdateAllLayouts{"command_update_all_layouts"};
struct VisualisationRoot : VisualisationD::Block<VisualisationRoot> {
  void OnSetActiveSoft(EntityRef ctrl) { Record(Self(), "command_set_active_animation_ctrl_soft(" + NameOf(ctrl) + ")"); }
  void OnSetActive(EntityRef ctrl) { Record(Self(), "command_set_active_AnimationCtrl(" + NameOf(ctrl) + ")"); }
  void OnStartStateVisualization(EntityRef requester, float weight, bool always, EntityRef ctrl) {
    Record(Self(), "command_start_visualization_AnimationState(" + NameOf(requester) + "," + std::to_string(weight) + "," +
                       (always ? "true" : "false") + "," + NameOf(ctrl) + ")");
  }
  void OnStopVisualization() { Record(Self(), "command_stop_visualization"); }
  void OnVisualizeOverrideStates(EntityRef e) {
    Record(Self(), "command_visualize_override_animstates(" + NameOf(e) + ")");
  }
  void OnUpdateAllLayouts() { Record(Self(), "command_update_all_layouts"); }
};
Script* RegisterVisualisation(int index) {
  return RegisterScriptModule<VisualisationD>(
      ScriptModuleHeader("AnimationVisualisationCtrl", index).Base("Node"),
      {RootBlock<VisualisationRoot>(), On<&VisualisationRoot::OnSetActiveSoft>(kSetActiveSoft),
       On<&VisualisationRoot::OnSetActive>(kSetActive),
       On<&VisualisationRoot::OnStartStateVisualization>(kStartStateVisualization),
       On<&VisualisationRoot::OnStopVisualization>(kStopVisualization),
       On<&VisualisationRoot::OnVisualizeOverrideStates>(kVisualizeOverrideStates),
       On<&VisualisationRoot::OnUpdateAllLayouts>(kUpdateAllLayouts)});
}

}  // namespace

void UseAnimationGraphDoubles(GameModuleKit& kit) {
  kit.OverrideWithStrictDouble(323, &RegisterVisualisation, "the animation visualisation issue");
}

void UseStateAndBehaviorDoubles(GameModuleKit& kit) {
  kit.OverrideWithStrictDouble(262, &RegisterBehavior, "the written BehaviorAnimation (tests still to move onto it)");
  kit.OverrideWithStrictDouble(384, &RegisterStateVG, "the written AnimationStateVG (tests still to move onto it)");
}

}  // namespace animationdoubles
