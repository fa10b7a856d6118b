#include "tests/support/animationdoubles.h"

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

// --- AnimationState (271) and its project variant (384).
struct StateD : ScriptModule<StateD> {};
const StateD::Property<int32_t> kStateType{"m_iAnimationSystemType:integer", "3", nullptr};
const StateD::Property<ScriptList<EntityRef>> kStateCriteria{"m_eCriteriaList:list(entity)", nullptr, nullptr};
const StateD::Property<EntityRef> kStateGroup{"m_eAnimStateGroup:entity", nullptr, nullptr};
const StateD::Property<ScriptList<EntityRef>> kStateTransitions{"m_eTransitionList:list(entity)", nullptr, nullptr};
const StateD::Property<int32_t> kStateId{"m_iStateID:integer", "0", nullptr};
const StateD::Property<bool> kStateOverride{"m_tOverrideState:truth", "false", nullptr};
const StateD::Property<bool> kStateAbsolute{"m_tIsAbsoluteAnimation:truth", "false", nullptr};
const StateD::Property<bool> kStateMovement{"m_tAnimationDefinesMovement:truth", "false", nullptr};
const StateD::Property<bool> kStateRotation{"m_tAnimationDefinesRotation:truth", "false", nullptr};
const StateD::Property<float> kStateStartPlayPos{"m_nStartPlayPos:number", "0", nullptr};
const StateD::Property<bool> kStateHold{"m_tHoldBlendValues:truth", "false", nullptr};
const StateD::Property<bool> kStateInForceAnimGroup{"m_tInForceAnimGroup:truth", "false", nullptr};
const StateD::Property<bool> kStateTesting{ScriptPropertyId{kTestingTransitionsId}, "false", nullptr};
const StateD::Property<EntityRef> kStateChosen{ScriptPropertyId{kChosenStateId}, nullptr, nullptr};
const StateD::Property<ScriptList<EntityRef>> kStateBranchTransitions{"stateDoubleBranchTransitions:list(entity)", nullptr, nullptr};
// What command_footstep_analyze adds to the list it gets (null: nothing).
const StateD::Property<EntityRef> kStateFootstepNode{"stateDoubleFootstepNode:entity", nullptr, nullptr};
constexpr ScriptMessage<void(EntityRef)> kAddCriteria{"command_add_criteria(eCriteria:entity)"};
// What the controller's page updates read.
const StateD::Property<bool> kStateDisallowOverlays{"m_tDisallowOverlays:truth", "false", nullptr};
const StateD::Property<bool> kStateSoftBlend{"m_tUseSoftBlend:truth", "false", nullptr};
const StateD::Property<float> kStateBlendPower{"m_nblendpower:number", "1", nullptr};
const StateD::Property<float> kStateBlendInitialPower{"m_nblendinitialpower:number", "1", nullptr};
const StateD::Property<bool> kStateNoTransitionTests{"m_tNoTransitionTests:truth", "false", nullptr};
const StateD::Property<bool> kStateForceMovementCalc{"m_tForceMovementCalc:truth", "false", nullptr};
const StateD::Property<ScriptList<EntityRef>> kStateEvents{"m_eEventList:list(entity)", nullptr, nullptr};
const StateD::Property<EntityRef> kStatePlayPosSource{"m_ePlayPosSource:entity", nullptr, nullptr};
// What blends and events register with their owner (states and transitions record it).
constexpr ScriptMessage<void(EntityRef)> kAddLayer{"command_add_layer(Entity)"};
constexpr ScriptMessage<void(EntityRef)> kAddEvent{"command_add_event(eEvent:entity)"};
constexpr ScriptMessage<void(ScriptList<EntityRef>)> kFootstepAnalyze{"command_footstep_analyze(eList:list(entity))"};
constexpr ScriptMessage<void(EntityRef)> kAddBranchTransition{"command_add_branch_transition(eBranchTransition:entity)"};
struct StateRoot : StateD::Block<StateRoot> {
  void OnAddCriteria(EntityRef criterion) {
    Record(Self(), "command_add_criteria(" + NameOf(criterion) + ")");
    Property(kStateCriteria).PushBack(criterion);
  }
  void OnAddLayer(EntityRef e) { Record(Self(), "command_add_layer(" + NameOf(e) + ")"); }
  void OnAddEvent(EntityRef e) { Record(Self(), "command_add_event(" + NameOf(e) + ")"); }
};
Script* RegisterState(int index) {
  return RegisterScriptModule<StateD>(ScriptModuleHeader("AnimationState", index).Base("Node"),
                                      {RootBlock<StateRoot>(), On<&StateRoot::OnAddCriteria>(kAddCriteria),
                                       On<&StateRoot::OnAddLayer>(kAddLayer), On<&StateRoot::OnAddEvent>(kAddEvent)});
}
struct StateVGD : ScriptModule<StateVGD, StateD> {};
struct StateVGRoot : StateVGD::Block<StateVGRoot> {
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
  return RegisterScriptModule<StateVGD>(ScriptModuleHeader("AnimationStateVG", index).Parent("AnimationState"),
                                        {Override(RootBlock<StateVGRoot>()),
                                         On<&StateVGRoot::OnFootstepAnalyze>(kFootstepAnalyze),
                                         On<&StateVGRoot::OnAddBranchTransition>(kAddBranchTransition)});
}

// --- AnimationTransition (322).
struct TransitionD : ScriptModule<TransitionD> {};
const TransitionD::Property<int32_t> kTransitionType{"m_iAnimationSystemType:integer", "4", nullptr};
const TransitionD::Property<ScriptList<EntityRef>> kTransitionCriteria{"m_eCriteriaList:list(entity)", nullptr, nullptr};
const TransitionD::Property<EntityRef> kTransitionTo{"m_eToState:entity", nullptr, nullptr};
const TransitionD::Property<bool> kTransitionFallback{"m_tFallback:truth", "false", nullptr};
const TransitionD::Property<bool> kTransitionSync{"m_tSuperSyncPos:truth", "false", nullptr};
const TransitionD::Property<float> kTransitionSyncMin{"m_nSuperSyncMin:number", "0", nullptr};
const TransitionD::Property<float> kTransitionSyncMax{"m_nSuperSyncMax:number", "1", nullptr};
struct TransitionRoot : TransitionD::Block<TransitionRoot> {
  void OnAddCriteria(EntityRef criterion) {
    Record(Self(), "command_add_criteria(" + NameOf(criterion) + ")");
    Property(kTransitionCriteria).PushBack(criterion);
  }
  void OnAddEvent(EntityRef e) { Record(Self(), "command_add_event(" + NameOf(e) + ")"); }
};
Script* RegisterTransition(int index) {
  return RegisterScriptModule<TransitionD>(ScriptModuleHeader("AnimationTransition", index).Base("Node"),
                                           {RootBlock<TransitionRoot>(), On<&TransitionRoot::OnAddCriteria>(kAddCriteria),
                                            On<&TransitionRoot::OnAddEvent>(kAddEvent)});
}

// --- AnimationVisualisationCtrl (323).
struct VisualisationD : ScriptModule<VisualisationD> {};
constexpr ScriptMessage<void(EntityRef)> kSetActiveSoft{"command_set_active_animation_ctrl_soft(entity)"};
struct VisualisationRoot : VisualisationD::Block<VisualisationRoot> {
  void OnSetActiveSoft(EntityRef ctrl) { Record(Self(), "command_set_active_animation_ctrl_soft(" + NameOf(ctrl) + ")"); }
};
Script* RegisterVisualisation(int index) {
  return RegisterScriptModule<VisualisationD>(
      ScriptModuleHeader("AnimationVisualisationCtrl", index).Base("Node"),
      {RootBlock<VisualisationRoot>(), On<&VisualisationRoot::OnSetActiveSoft>(kSetActiveSoft)});
}

}  // namespace

void UseAnimationGraphDoubles(GameModuleKit& kit) {
  const char* const kGraph1 = "issue Animation graph 1";
  kit.OverrideWithStrictDouble(271, &RegisterState, kGraph1);
  kit.OverrideWithStrictDouble(322, &RegisterTransition, kGraph1);
  kit.OverrideWithStrictDouble(323, &RegisterVisualisation, "the animation visualisation issue");
  kit.OverrideWithStrictDouble(384, &RegisterStateVG, "issue Animation graph 2");
}

}  // namespace animationdoubles
