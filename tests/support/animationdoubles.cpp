#include "tests/support/animationdoubles.h"

#include "game/animationcontrol/animationctrl_qrx.h"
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
// What a new page reads of its state.
const StateD::Property<bool> kStateSyncPlaypos{"m_tSyncPlaypos:truth", "false", nullptr};
const StateD::Property<bool> kStateAllowTwice{"m_tAllowMoreThanOnce:truth", "false", nullptr};
const StateD::Property<int32_t> kStateMasterOf{"m_iMasterOf:integer", "0", nullptr};
const StateD::Property<bool> kStateLooping{"m_tIsLooping:truth", "false", nullptr};
const StateD::Property<float> kStateEaseIn{"m_neaseinduration:number", "0", nullptr};
const StateD::Property<float> kStateForceStay{"m_nforcestaytime:number", "0", nullptr};
const StateD::Property<ScriptList<ScriptList<EntityRef>>> kStateLayers{"m_eLayerListList:list(list(entity))", nullptr, nullptr};
const StateD::Property<ScriptList<EntityRef>> kStateBehaviors{"m_eAnimationBehaviorList:list(entity)", nullptr, nullptr};
const StateD::Property<EntityRef> kStateClass{"m_eAnimClass:entity", nullptr, nullptr};
// The transition search's answers: the transition of each pass (its target
// becomes the chosen state: a group's answer for a group), whether the
// groups' criteria hold, the fallback state.
const StateD::Property<EntityRef> kStateAnswer{"stateDoubleTransition:entity", nullptr, nullptr};
const StateD::Property<EntityRef> kStateFallbackAnswer{"stateDoubleFallbackTransition:entity", nullptr, nullptr};
const StateD::Property<bool> kStateGroupsMet{"stateDoubleGroupsMet:truth", "true", nullptr};
const StateD::Property<EntityRef> kStateFallbackState{"stateDoubleFallbackState:entity", nullptr, nullptr};
constexpr ScriptMessage<EntityRef(EntityRef, BankStruct, bool)> kGetValidTransition{
    "command_get_valid_transition(eCharacterAnimationCtrl:entity,sBank:bankstruct,tFallBack:truth):entity"};
constexpr ScriptMessage<bool(EntityRef, BankStruct)> kGroupCriteriaMet{
    "command_Group_criteria_met(eCharacterAnimationCtrl:entity,sBank:bankstruct):truth"};
constexpr ScriptMessage<EntityRef()> kGetFallbackState{"command_get_fallback_state:entity"};
const ScriptNamedProperty<EntityRef> kTransitionTarget{"m_eToState:entity"};
const ScriptNamedProperty<int32_t> kNodeType{"m_iAnimationSystemType:integer"};
const ScriptNamedProperty<EntityRef> kGroupAnswerOf{"groupDoubleAnswer:entity"};
// What blends and events register with their owner (states and transitions record it).
constexpr ScriptMessage<void(EntityRef)> kAddLayer{"command_add_layer(Entity)"};
constexpr ScriptMessage<void(EntityRef)> kAddEvent{"command_add_event(eEvent:entity)"};
constexpr ScriptMessage<void(ScriptList<EntityRef>)> kFootstepAnalyze{"command_footstep_analyze(eList:list(entity))"};
constexpr ScriptMessage<void(EntityRef)> kAddBranchTransition{"command_add_branch_transition(eBranchTransition:entity)"};
// The transition search's answers, shared by both state doubles' roots.
template <typename B>
void AnswerValidTransition(B& b, ScriptReply<EntityRef> out, EntityRef ctrl, bool fallback) {
  Record(b.Self(), "command_get_valid_transition(" + NameOf(ctrl) + "," + (fallback ? "fallback" : "normal") +
                       ",testing " + (b.Property(kStateTesting).Get() ? "on" : "off") + ")");
  const EntityRef transition = b.Property(fallback ? kStateFallbackAnswer : kStateAnswer).Get();
  EntityRef target = b.PropertyOf(transition, kTransitionTarget).Get();
  if (b.PropertyOf(target, kNodeType).Get() == 7) target = b.PropertyOf(target, kGroupAnswerOf).Get();
  b.Property(kStateChosen) = target;
  out = transition;
}
template <typename B>
void AnswerGroupCriteriaMet(B& b, ScriptReply<bool> out) {
  Record(b.Self(), "command_Group_criteria_met");
  out = b.Property(kStateGroupsMet).Get();
}
template <typename B>
void AnswerFallbackState(B& b, ScriptReply<EntityRef> out) {
  Record(b.Self(), "command_get_fallback_state");
  out = b.Property(kStateFallbackState).Get();
}
struct StateRoot : StateD::Block<StateRoot> {
  void OnAddCriteria(EntityRef criterion) {
    Record(Self(), "command_add_criteria(" + NameOf(criterion) + ")");
    Property(kStateCriteria).PushBack(criterion);
  }
  void OnAddLayer(EntityRef e) { Record(Self(), "command_add_layer(" + NameOf(e) + ")"); }
  void OnAddEvent(EntityRef e) { Record(Self(), "command_add_event(" + NameOf(e) + ")"); }
  void OnGetValidTransition(ScriptReply<EntityRef> out, EntityRef ctrl, BankStruct, bool fallback) {
    AnswerValidTransition(*this, out, ctrl, fallback);
  }
  void OnGroupCriteriaMet(ScriptReply<bool> out, EntityRef, BankStruct) { AnswerGroupCriteriaMet(*this, out); }
  void OnGetFallbackState(ScriptReply<EntityRef> out) { AnswerFallbackState(*this, out); }
};
Script* RegisterState(int index) {
  return RegisterScriptModule<StateD>(ScriptModuleHeader("AnimationState", index).Base("Node"),
                                      {RootBlock<StateRoot>(), On<&StateRoot::OnAddCriteria>(kAddCriteria),
                                       On<&StateRoot::OnAddLayer>(kAddLayer), On<&StateRoot::OnAddEvent>(kAddEvent),
                                       On<&StateRoot::OnGetValidTransition>(kGetValidTransition),
                                       On<&StateRoot::OnGroupCriteriaMet>(kGroupCriteriaMet),
                                       On<&StateRoot::OnGetFallbackState>(kGetFallbackState)});
}
struct StateVGD : ScriptModule<StateVGD, StateD> {};
struct StateVGRoot : StateVGD::Block<StateVGRoot> {
  void OnGetValidTransition(ScriptReply<EntityRef> out, EntityRef ctrl, BankStruct, bool fallback) {
    AnswerValidTransition(*this, out, ctrl, fallback);
  }
  void OnGroupCriteriaMet(ScriptReply<bool> out, EntityRef, BankStruct) { AnswerGroupCriteriaMet(*this, out); }
  void OnGetFallbackState(ScriptReply<EntityRef> out) { AnswerFallbackState(*this, out); }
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
                                         Override(On<&StateVGRoot::OnGetValidTransition>(kGetValidTransition)),
                                         Override(On<&StateVGRoot::OnGroupCriteriaMet>(kGroupCriteriaMet)),
                                         Override(On<&StateVGRoot::OnGetFallbackState>(kGetFallbackState)),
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
const TransitionD::Property<bool> kTransitionOverrideEaseIn{"m_tOverrideEaseIn:truth", "false", nullptr};
const TransitionD::Property<float> kTransitionEaseIn{"m_neaseinduration:number", "0", nullptr};
const TransitionD::Property<bool> kTransitionOverridePlayPos{"m_tOverridePlayPos:truth", "false", nullptr};
const TransitionD::Property<float> kTransitionPlayPos{"m_nplaypos:number", "0", nullptr};
const TransitionD::Property<ScriptList<float>> kTransitionLocal{"m_nSuperSyncLocal:list(number)", nullptr, nullptr};
const TransitionD::Property<ScriptList<float>> kTransitionRemote{"m_nSuperSyncRemote:list(number)", nullptr, nullptr};
const TransitionD::Property<ScriptList<EntityRef>> kTransitionEvents{"m_eEventList:list(entity)", nullptr, nullptr};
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
struct VisualisationRoot : VisualisationD::Block<VisualisationRoot> {
  void OnSetActiveSoft(EntityRef ctrl) { Record(Self(), "command_set_active_animation_ctrl_soft(" + NameOf(ctrl) + ")"); }
  void OnSetActive(EntityRef ctrl) { Record(Self(), "command_set_active_AnimationCtrl(" + NameOf(ctrl) + ")"); }
};
Script* RegisterVisualisation(int index) {
  return RegisterScriptModule<VisualisationD>(
      ScriptModuleHeader("AnimationVisualisationCtrl", index).Base("Node"),
      {RootBlock<VisualisationRoot>(), On<&VisualisationRoot::OnSetActiveSoft>(kSetActiveSoft),
       On<&VisualisationRoot::OnSetActive>(kSetActive)});
}

}  // namespace

void UseAnimationGraphDoubles(GameModuleKit& kit) {
  const char* const kGraph1 = "issue Animation graph 1";
  kit.OverrideWithStrictDouble(262, &RegisterBehavior, "issue Animation graph 2");
  kit.OverrideWithStrictDouble(271, &RegisterState, kGraph1);
  kit.OverrideWithStrictDouble(322, &RegisterTransition, kGraph1);
  kit.OverrideWithStrictDouble(323, &RegisterVisualisation, "the animation visualisation issue");
  kit.OverrideWithStrictDouble(384, &RegisterStateVG, "issue Animation graph 2");
}

}  // namespace animationdoubles
