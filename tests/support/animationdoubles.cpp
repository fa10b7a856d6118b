#include "tests/support/animationdoubles.h"

#include "game/gamemodules.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"

namespace animationdoubles {

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}
std::vector<std::vector<std::string>>& IgnoreListsAsked() {
  static std::vector<std::vector<std::string>> lists;
  return lists;
}
void ClearAll() {
  Log().clear();
  IgnoreListsAsked().clear();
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
const StateD::Property<bool> kStateTesting{ScriptPropertyId{kTestingTransitionsId}, "false", nullptr};
const StateD::Property<EntityRef> kStateChosen{ScriptPropertyId{kChosenStateId}, nullptr, nullptr};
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
template <typename D>
struct OwnerRoot : D::template Block<OwnerRoot<D>> {
  void OnAddLayer(EntityRef e) { Record(this->Self(), "command_add_layer(" + NameOf(e) + ")"); }
  void OnAddEvent(EntityRef e) { Record(this->Self(), "command_add_event(" + NameOf(e) + ")"); }
};
Script* RegisterState(int index) {
  using R = OwnerRoot<StateD>;
  return RegisterScriptModule<StateD>(ScriptModuleHeader("AnimationState", index).Base("Node"),
                                      {RootBlock<R>(), On<&R::OnAddLayer>(kAddLayer), On<&R::OnAddEvent>(kAddEvent)});
}
struct StateVGD : ScriptModule<StateVGD, StateD> {};
Script* RegisterStateVG(int index) {
  return RegisterScriptModule<StateVGD>(ScriptModuleHeader("AnimationStateVG", index).Parent("AnimationState"), {});
}

// --- AnimationStateGroup (270).
struct GroupD : ScriptModule<GroupD> {};
const GroupD::Property<int32_t> kGroupType{"m_iAnimationSystemType:integer", "7", nullptr};
const GroupD::Property<ScriptList<EntityRef>> kGroupCriteria{"m_eCriteriaList:list(entity)", nullptr, nullptr};
const GroupD::Property<EntityRef> kGroupGroup{"m_eAnimStateGroup:entity", nullptr, nullptr};
const GroupD::Property<ScriptList<EntityRef>> kGroupTransitions{"m_eTransitionList:list(entity)", nullptr, nullptr};
const GroupD::Property<ScriptList<EntityRef>> kGroupMembers{"m_eStatesAndGroupsList:list(entity)", nullptr, nullptr};
const GroupD::Property<EntityRef> kGroupChosen{ScriptPropertyId{kChosenStateId}, nullptr, nullptr};
const GroupD::Property<EntityRef> kGroupAnswer{"groupDoubleAnswer:entity", nullptr, nullptr};
constexpr ScriptMessage<EntityRef(EntityRef, BankStruct, ScriptList<EntityRef>)> kGetValidState{
    "command_get_valid_state(eCharacterAnimationCtrl:entity,sBank:bankstruct,eStateIgnoreList:list(entity)):entity"};
struct GroupRoot : GroupD::Block<GroupRoot> {
  void OnGetValidState(ScriptReply<EntityRef> out, EntityRef ctrl, BankStruct, ScriptList<EntityRef> ignore) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < ignore.Size(); ++i) names.push_back(NameOf(ignore[i].Get()));
    IgnoreListsAsked().push_back(names);
    Record(Self(), "command_get_valid_state(" + NameOf(ctrl) + ")");
    out = Property(kGroupAnswer).Get();
  }
};
Script* RegisterGroup(int index) {
  return RegisterScriptModule<GroupD>(ScriptModuleHeader("AnimationStateGroup", index).Base("Node"),
                                      {RootBlock<GroupRoot>(), On<&GroupRoot::OnGetValidState>(kGetValidState)});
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
Script* RegisterTransition(int index) {
  using R = OwnerRoot<TransitionD>;
  return RegisterScriptModule<TransitionD>(ScriptModuleHeader("AnimationTransition", index).Base("Node"),
                                           {RootBlock<R>(), On<&R::OnAddEvent>(kAddEvent)});
}

// --- AnimationCriteria (277).
struct CriteriaD : ScriptModule<CriteriaD> {};
const CriteriaD::Property<int32_t> kCriteriaType{"m_iAnimationSystemType:integer", "1", nullptr};
const CriteriaD::Property<ScriptList<EntityRef>> kCriteriaChildren{"m_eCriteriaList:list(entity)", nullptr, nullptr};
const CriteriaD::Property<bool> kCriteriaEntryOnly{"m_tentryonly:truth", "false", nullptr};
const CriteriaD::Property<bool> kCriteriaNot{"m_tnot:truth", "false", nullptr};
const CriteriaD::Property<int32_t> kCriteriaKind{"m_ianimationcriteria:integer", "0", nullptr};
const CriteriaD::Property<int32_t> kCriteriaValue{"m_ianimationvalue:integer", "0", nullptr};
const CriteriaD::Property<int32_t> kCriteriaIntervalType{"m_iintervaltype:integer", "0", nullptr};
const CriteriaD::Property<float> kCriteriaMin{"m_nintervalmin:number", "0", nullptr};
const CriteriaD::Property<float> kCriteriaMax{"m_nintervalmax:number", "1", nullptr};
const CriteriaD::Property<int32_t> kCriteriaAction{"m_ianimationaction:integer", "0", nullptr};
const CriteriaD::Property<int32_t> kCriteriaEnum{"m_ianimationenum:integer", "0", nullptr};
const CriteriaD::Property<int32_t> kCriteriaEnumValue{"m_ianimationenumvalue:integer", "0", nullptr};
const CriteriaD::Property<int32_t> kCriteriaEvent{"m_ianimationevent:integer", "0", nullptr};
const CriteriaD::Property<EntityRef> kCriteriaTransition{"m_eparenttransition:entity", nullptr, nullptr};
const CriteriaD::Property<EntityRef> kCriteriaState{"m_eparentstate:entity", nullptr, nullptr};
const CriteriaD::Property<ScriptList<EntityRef>> kCriteriaGroups{"m_eparentgrouplist:list(entity)", nullptr, nullptr};
Script* RegisterCriteria(int index) {
  return RegisterScriptModule<CriteriaD>(ScriptModuleHeader("AnimationCriteria", index).Base("Node"),
                                         {RootBlock<SharedRoot<CriteriaD>>()});
}

// --- AnimationClass (278).
struct ClassD : ScriptModule<ClassD> {};
const ClassD::Property<int32_t> kClassType{"m_iAnimationSystemType:integer", "5", nullptr};
const ClassD::Property<float> kClassSpeed{"m_nspeedfactor:number", "1", nullptr};
const ClassD::Property<EntityRef> kClassDefault{"m_edefaultanimstate:entity", nullptr, nullptr};
const ClassD::Property<EntityRef> kClassSafety{ScriptPropertyId{kSafetyStateId}, nullptr, nullptr};
const ClassD::Property<ScriptList<EntityRef>> kClassStates{"classDoubleStates:list(entity)", nullptr, nullptr};
constexpr ScriptMessage<EntityRef(int32_t)> kGetStateEntity{"command_get_state_entity(iStateID:integer):entity"};
struct ClassRoot : ClassD::Block<ClassRoot> {
  void OnGetStateEntity(ScriptReply<EntityRef> out, int32_t id) {
    Record(Self(), "command_get_state_entity(" + std::to_string(id) + ")");
    out = Property(kClassStates).Get()[id].Get();
  }
};
Script* RegisterClass(int index) {
  return RegisterScriptModule<ClassD>(ScriptModuleHeader("AnimationClass", index).Base("Node"),
                                      {RootBlock<ClassRoot>(), On<&ClassRoot::OnGetStateEntity>(kGetStateEntity)});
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

// --- ProjectAnimationLib (3).
struct ProjectAnimationD : ScriptModule<ProjectAnimationD> {};
const ProjectAnimationD::Property<int32_t> kValueCount{ScriptPropertyId{0xd505135au}, "25", "", 3};
const ProjectAnimationD::Property<int32_t> kStateCount{ScriptPropertyId{0x7316f171u}, "75", "", 3};
const ProjectAnimationD::Property<int32_t> kConstant2{ScriptPropertyId{0x07198103u}, "3", "", 3};
const ProjectAnimationD::Property<int32_t> kEnumCount{ScriptPropertyId{0x81e817ffu}, "14", "", 3};
Script* RegisterProjectAnimation(int index) {
  return RegisterScriptModule<ProjectAnimationD>(
      ScriptModuleHeader("ProjectAnimationLib", index).Base("Node").Library(),
      {RootBlock<SharedRoot<ProjectAnimationD>>()},
      {
          {"ANIMATION_VALUE", "ANIMATION_VALUE___NONE", 0},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___SPEED", 1},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___DIRECTION", 2},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___FREEFALL", 3},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___ATTACK_MOVE_DIST", 4},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___HEALTH", 5},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___CHARACTER_PELVIS_ROTATION", 6},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___CHARACTER_PELVIS_STATIONARY", 7},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___CHARACTER_PELVIS_RAGDOLL_FREE", 8},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___DISTANCE_TO_END_POS", 9},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___CHARACTER_PELVIS_VELOCITY", 10},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___CHARACTER_PELVIS_GROUND_HEIGHT", 11},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___ANGLE_TO_TARGET", 12},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___VERTICAL_ANGLE_TO_TARGET", 13},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___RELATIVE_HEAD_HEIGHT", 14},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___SPEED_TIME", 15},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___TARGET_ANGLE_TO_YOU", 16},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___HEAD_ANGLE_TO_TARGET", 17},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___HEAD_VERTICAL_ANGLE_TO_TARGET", 18},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___HAS_WEAPON", 19},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___BLOCK_TIME", 20},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___HAS_1H_WEAPON", 21},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___HAS_2H_WEAPON", 22},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___VERTICAL_HEIGHT_TO_TARGET", 23},
          {"ANIMATION_VALUE", "ANIMATION_VALUE___TARGET_DIST", 24},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___ATTACK_DIR", 0},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___CHARACTER_MODE", 1},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___ATTACK_TYPE", 2},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___ATTACK_POSE", 3},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___DAMAGE_POSE", 4},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___WEAPON_ANIMATION_TYPE", 5},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___MODEL_ANIMATION_TYPE", 6},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___TARGET_MODE", 7},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___OVERRIDE_ATTACK_COMBO", 8},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___STATE_CHANGE_OVERRIDE", 9},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___TARGET_LOCK", 10},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___OPPONENT_MODEL_TYPE", 11},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___OPPONENT_WEAPON_TYPE", 12},
          {"ANIMATION_ENUM", "ANIMATION_ENUM___KNEE", 13},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___NONE", 0},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___SOUND", 9},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CAMERA", 18},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___IMPACT_EFFECTS", 56},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CAMERA_CUT", 59},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___FOOT_DOWN_STOP", 77},
      });
}

}  // namespace

void UseAnimationGraphDoubles(GameModuleKit& kit) {
  const char* const kGraph1 = "issue Animation graph 1";
  kit.OverrideWithStrictDouble(3, &RegisterProjectAnimation, "the project animation library issue (ProjectAnimationLib)");
  kit.OverrideWithStrictDouble(270, &RegisterGroup, kGraph1);
  kit.OverrideWithStrictDouble(271, &RegisterState, kGraph1);
  kit.OverrideWithStrictDouble(277, &RegisterCriteria, "issue Animation control 2");
  kit.OverrideWithStrictDouble(278, &RegisterClass, "issue Animation control 2");
  kit.OverrideWithStrictDouble(322, &RegisterTransition, kGraph1);
  kit.OverrideWithStrictDouble(323, &RegisterVisualisation, "the animation visualisation issue");
  kit.OverrideWithStrictDouble(384, &RegisterStateVG, "issue Animation graph 2");
}

}  // namespace animationdoubles
