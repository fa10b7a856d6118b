#include "tests/support/animationdoubles.h"

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/gamemodules.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/scriptbuiltins.h"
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
  void OnAddCriteria(EntityRef criterion) {
    Record(Self(), "command_add_criteria(" + NameOf(criterion) + ")");
    Property(kGroupCriteria).PushBack(criterion);
  }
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
                                      {RootBlock<GroupRoot>(), On<&GroupRoot::OnGetValidState>(kGetValidState),
                                       On<&GroupRoot::OnAddCriteria>(kAddCriteria)});
}
// --- AnimationStateGroupVG (383): its "State ID" marks the group.
struct GroupVGD : ScriptModule<GroupVGD, GroupD> {};
const GroupVGD::Property<int32_t> kGroupStateId{"m_istategroupid:integer", "0", nullptr, 3};
Script* RegisterGroupVG(int index) {
  return RegisterScriptModule<GroupVGD>(ScriptModuleHeader("AnimationStateGroupVG", index).Parent("AnimationStateGroup"), {});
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

// --- BehaviorAnimation (262): a behaviour node of a ragdoll state. Its task
// writes its muscles ("behaviorDoubleMuscles", set by the test) into the
// bound controller's m_behaviormusclelist once per tick and counts the
// ticks; command_clone_behavior copies a template's delay, muscles and
// ragdoll flag, command_activate binds the controller; both are recorded.
struct BehaviorD : ScriptModule<BehaviorD> {};
const BehaviorD::Property<float> kBehaviorDelay{"m_nbehaviordelay:number", "0", nullptr, 3};
const BehaviorD::Property<EntityRef> kBehaviorCtrl{"behaviorDoubleCtrl:entity", nullptr, nullptr, 3};
const BehaviorD::Property<ScriptList<RagdollMuscleStruct>> kBehaviorMuscles{
    "behaviorDoubleMuscles:list(RagdollMuscleStruct)", nullptr, nullptr, 3};
const BehaviorD::Property<int32_t> kBehaviorTicks{"behaviorDoubleTicks:integer", "0", nullptr, 3};
const BehaviorD::Property<EntityRef> kBehaviorTemplate{"behaviorDoubleTemplate:entity", nullptr, nullptr, 3};
const BehaviorD::Property<bool> kBehaviorRagdoll{ScriptPropertyId{0x9d37c92fu}, "false", nullptr, 3};
constexpr ScriptMessage<void(EntityRef)> kCloneBehavior{"command_clone_behavior(eTemplate:entity)"};
constexpr ScriptMessage<void(EntityRef)> kActivateBehavior{"command_activate(eCtrl:entity)"};
// The state command_activate enters: one tick per run of the task.
struct BehaviorTick : BehaviorD::Block<BehaviorTick> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      Property(kBehaviorTicks) = Property(kBehaviorTicks).Get() + 1;
      PropertyOf(Property(kBehaviorCtrl).Get(), animationctrl::kBehaviorMuscleList) = Property(kBehaviorMuscles).Get();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};
struct BehaviorRoot : BehaviorD::Block<BehaviorRoot> {
  void OnClone(EntityRef source) {
    Record(Self(), "command_clone_behavior(" + NameOf(source) + ")");
    Property(kBehaviorTemplate) = source;
    if (source.Get() && source.Get()->GetType() == Self()->GetType()) {
      Property(kBehaviorDelay) = PropertyOf(source, kBehaviorDelay).Get();
      Property(kBehaviorMuscles) = PropertyOf(source, kBehaviorMuscles).Get();
      Property(kBehaviorRagdoll) = PropertyOf(source, kBehaviorRagdoll).Get();
    }
  }
  void OnActivate(EntityRef ctrl) {
    Record(Self(), "command_activate(" + NameOf(ctrl) + ")");
    Property(kBehaviorCtrl) = ctrl;
    HANDLER_ENTER_STATE(BehaviorTick);
  }
};
Script* RegisterBehavior(int index) {
  return RegisterScriptModule<BehaviorD>(ScriptModuleHeader("BehaviorAnimation", index).Base("Node"),
                                         {RootBlock<BehaviorRoot>(), On<&BehaviorRoot::OnClone>(kCloneBehavior),
                                          On<&BehaviorRoot::OnActivate>(kActivateBehavior),
                                          StateBlock<BehaviorTick>("Ticking")});
}

// --- ProjectAnimationLib (3).
struct ProjectAnimationD : ScriptModule<ProjectAnimationD> {};
const ProjectAnimationD::Property<int32_t> kValueCount{ScriptPropertyId{0xd505135au}, "25", "", 3};
const ProjectAnimationD::Property<int32_t> kStateCount{ScriptPropertyId{0x7316f171u}, "75", "", 3};
const ProjectAnimationD::Property<int32_t> kConstant2{ScriptPropertyId{0x07198103u}, "3", "", 3};
const ProjectAnimationD::Property<int32_t> kEnumCount{ScriptPropertyId{0x81e817ffu}, "14", "", 3};
// The enumeration an ANIMATION_ENUM entry takes: CHARACTER_MODE for the
// target mode (7), else the entry's own formatted name.
struct ProjectAnimationFunctions : ProjectAnimationD::Functions<ProjectAnimationFunctions> {
  void AnimationEnumEnumName(ScriptReply<ScriptText> out, int32_t iAnimationEnum) {
    if (iAnimationEnum == 7) {
      out = ScriptText("CHARACTER_MODE");
      return;
    }
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, "ANIMATION_ENUM", iAnimationEnum);
    out = name.Get();
  }
  void AnimationActionEnumName(ScriptReply<ScriptText> out) { out = ScriptText("CONTROL_ACTION_TYPES"); }
};
using PA = ProjectAnimationFunctions;
constexpr ScriptFunctionRef<&PA::AnimationEnumEnumName> kAnimationEnumEnumName{"AnimationEnumEnumName(iAnimationEnum:integer):string"};
constexpr ScriptFunctionRef<&PA::AnimationActionEnumName> kAnimationActionEnumName{"AnimationActionEnumName():string"};
Script* RegisterProjectAnimation(int index) {
  return RegisterScriptModule<ProjectAnimationD>(
      ScriptModuleHeader("ProjectAnimationLib", index).Base("Node").Library(),
      {RootBlock<SharedRoot<ProjectAnimationD>>(), Function(kAnimationEnumEnumName), Function(kAnimationActionEnumName)},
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
          {"CHARACTER_MODE", "CHARACTER_MODE___NONCOMBAT", 0},
          {"CHARACTER_MODE", "CHARACTER_MODE___COMBAT", 1},
          {"CHARACTER_MODE", "CHARACTER_MODE___DEAD", 2},
          {"CHARACTER_MODE", "CHARACTER_MODE___STUNNED", 3},
          {"CHARACTER_MODE", "CHARACTER_MODE___PRONE", 4},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___RAGDOLL", 8},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___GRAPPLING_RELEASE", 9},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___GRAPPLING_LAND", 10},
          {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___ONE_FRAME_ACTION", 14},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___NONE", 0},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___PUNCH", 1},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___STOP_L", 2},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___STOP_R", 3},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___IMPACT", 4},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___BRANCH", 5},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LEFT_FOOT_DOWN", 6},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ANIMATION_DRIVEN", 7},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___TRIGGER_01", 8},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___SOUND", 9},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DISABLE_ROTATION_INPUT", 11},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ENABLE_ROTATION_INPUT", 12},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CAN_GO_TO_MOVEMENT", 13},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNUSED", 14},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CHARGE", 15},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___PRE_IMPACT", 16},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___GRAPPLING_HOOK", 17},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CAMERA", 18},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LEAVE_ABSOLUTE_MODE", 19},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___KILL_ANIMATION_PARTNER", 20},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DISALLOW_AUTOAIM", 21},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ALLOW_AUTOAIM", 22},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CLEAR_DEADZONE", 23},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ALLOW_ATTACKS", 24},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DISABLE_CHARACTER_COLLISION", 25},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DROP_TARGET_LOCK", 26},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___FORCE_ALLOW_COUNTER_ATTACK", 27},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ABSOLUTE_GOTO_TARGET_POS", 28},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___FLASH_GRENADE", 29},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ELECTRIFY_ARMOR", 30},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DISCHARGE_ARMOR", 31},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___COUNTER_ATTACK_WEAPON_STEAL", 32},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___BULLMOVE_IMPACT", 33},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___STEP_AROUND", 34},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___EXTEND_COMBO_TIME", 35},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___PICK_UP_WEAPON", 36},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___SPEAK", 37},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___THROW_BRANCH_POINT", 38},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___GOT_UP", 39},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___RIGHT_FOOT_DOWN", 40},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___REVERSE_HEADING", 41},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___NO_LONGER_IMMUNE_TO_ATTACK", 42},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___RIGHT_FOOT_UP", 43},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LEFT_FOOT_UP", 44},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LOOK_AT_TARGET", 45},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___GRAPGUN_ENABLE", 46},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___GRAPGUN_DISABLE", 47},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___SET_MOVE_AS_FACEHEADING", 48},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___NORMAL_HEADING", 49},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___RIGHT_ROTATED_HEADING", 50},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LEFT_ROTATED_HEADING", 51},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___FACE_HEADING_FORCE_IGNORE", 52},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___FACE_HEADING_REMOVE_FORCE_IGNORE", 53},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ROTATE_HEADING_90_LEFT", 54},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___ROTATE_HEADING_90_RIGHT", 55},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___IMPACT_EFFECTS", 56},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___SAFE_RAGDOLL_COLLISION", 57},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DROP_WEAPON", 58},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CAMERA_CUT", 59},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___STARTING_UBER_RAGE", 60},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___CAMERA_CUT_TO_CHARACTER_CAM", 61},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___SET_HEADINGS_FROM_ALIGNEMENT", 62},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNDERBOSS_START_FLAMER", 63},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNDERBOSS_STOP_FLAMER", 64},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNDERBOSS_FLAMER_DONE", 65},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___TRIGGER_START_INTERPOLATING", 66},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___TRIGGER_END_INTERPOLATING", 67},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNDERBOSS_JUMP_OFF_LAND_DONE", 68},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___MAKE_LIGHTNING_FLASH", 69},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___THROW_MODE_STORE_TARGET", 70},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNDERBOSS_WOBBLE_DONE", 71},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___KNEE", 72},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___RAGDOLL_MODIFIER", 73},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___REMOVE_INVERSE_DIRECTION", 74},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DROP_WEAPON_WITH_ANIM", 75},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___FOOT_DOWN_JUMP", 76},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___FOOT_DOWN_STOP", 77},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LOOP_START", 78},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___LOOP_END", 79},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DO_AUTO_ALIGN", 80},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___UNDERBOSS_SUPPORT_EVENT", 81},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___RUMBLE", 82},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___STARTING_HURT_ANIMATION", 83},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DO_BLOCK_FLASH", 84},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DIE", 85},
          {"ANIMATION_EVENT", "ANIMATION_EVENT___DELAY_OPPONENT", 86},
      });
}

}  // namespace

void UseProjectAnimationLibDouble(GameModuleKit& kit) {
  kit.OverrideWithStrictDouble(3, &RegisterProjectAnimation, "the project animation library issue (ProjectAnimationLib)");
}

void UseAnimationGraphDoubles(GameModuleKit& kit) {
  const char* const kGraph1 = "issue Animation graph 1";
  UseProjectAnimationLibDouble(kit);
  kit.OverrideWithStrictDouble(270, &RegisterGroup, kGraph1);
  kit.OverrideWithStrictDouble(271, &RegisterState, kGraph1);
  kit.OverrideWithStrictDouble(322, &RegisterTransition, kGraph1);
  kit.OverrideWithStrictDouble(262, &RegisterBehavior, "issue Animation graph 2");
  kit.OverrideWithStrictDouble(323, &RegisterVisualisation, "the animation visualisation issue");
  kit.OverrideWithStrictDouble(383, &RegisterGroupVG, "issue Animation graph 2");
  kit.OverrideWithStrictDouble(384, &RegisterStateVG, "issue Animation graph 2");
}

}  // namespace animationdoubles
