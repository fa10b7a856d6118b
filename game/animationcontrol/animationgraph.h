#pragma once
// The fields and messages of the animation graph's node types that the
// animation library and the controller read and send: states, state groups,
// transitions, criteria, events, classes and the visualisation controller.
// A field is read by its name (the same name is the same field in every node
// type), or by its id where the name is not known; the node types' own
// declarations replace these when their modules are written.
#include "game/gamemodules.h"

namespace animationgraph {

// ANIMATION_SYSTEM_NODE_TYPE: every graph node carries it as property 0.
const ScriptNamedProperty<int32_t> kSystemType{"m_iAnimationSystemType:integer"};
const char* const kSystemTypeName = "m_iAnimationSystemType";
enum NodeType {
  kBlendNode = 0,
  kCriteriaNode = 1,
  kSlotNode = 2,
  kStateNode = 3,
  kTransitionNode = 4,
  kClassNode = 5,
  kEventNode = 6,
  kStateGroupNode = 7,
  kPlayPosNode = 8,
};

// States, state groups, transitions and compound criteria: their criteria.
const ScriptNamedProperty<ScriptList<EntityRef>> kCriteriaList{"m_eCriteriaList:list(entity)"};
// States and state groups: the enclosing group, the transitions out, and
// the state the last transition search chose (set by id, 0x761caa4e).
const ScriptNamedProperty<EntityRef> kAnimStateGroup{"m_eAnimStateGroup:entity"};
const ScriptNamedProperty<ScriptList<EntityRef>> kTransitionList{"m_eTransitionList:list(entity)"};
const uint32_t kNextStateId = 0x761caa4eu;

// States.
const ScriptNamedProperty<int32_t> kStateId{"m_iStateID:integer"};                              // "State ID"
const ScriptNamedProperty<bool> kOverrideState{"m_tOverrideState:truth"};                     // "Is an override state"
const ScriptNamedProperty<bool> kIsAbsoluteAnimation{"m_tIsAbsoluteAnimation:truth"};
const ScriptNamedProperty<bool> kDefinesMovement{"m_tAnimationDefinesMovement:truth"};        // 0x0ffae2bc
const ScriptNamedProperty<bool> kDefinesRotation{"m_tAnimationDefinesRotation:truth"};
const ScriptNamedProperty<float> kStartPlayPos{"m_nStartPlayPos:number"};
const ScriptNamedProperty<bool> kHoldBlendValues{"m_tHoldBlendValues:truth"};                 // "Hold blend values?"
const ScriptNamedProperty<bool> kDisallowOverlays{"m_tDisallowOverlays:truth"};
const ScriptNamedProperty<bool> kUseSoftBlend{"m_tUseSoftBlend:truth"};                      // "Soft Blend To"
const ScriptNamedProperty<float> kBlendPower{"m_nblendpower:number"};
const ScriptNamedProperty<float> kBlendInitialPower{"m_nblendinitialpower:number"};
const ScriptNamedProperty<bool> kNoTransitionTests{"m_tNoTransitionTests:truth"};
const ScriptNamedProperty<bool> kForceMovementCalc{"m_tForceMovementCalc:truth"};
// What a new page reads of its state (a transition or a slot may stand in:
// the same names mean the same fields).
const ScriptNamedProperty<bool> kSyncPlaypos{"m_tSyncPlaypos:truth"};                         // "Sync Playpos"
const ScriptNamedProperty<bool> kAllowMoreThanOnce{"m_tAllowMoreThanOnce:truth"};
const ScriptNamedProperty<int32_t> kMasterOf{"m_iMasterOf:integer"};                          // a State ID, 0: none
const ScriptNamedProperty<bool> kIsLooping{"m_tIsLooping:truth"};
const ScriptNamedProperty<float> kEaseInDuration{"m_neaseinduration:number"};
const ScriptNamedProperty<float> kForceStayTime{"m_nforcestaytime:number"};
const ScriptNamedProperty<ScriptList<ScriptList<EntityRef>>> kLayerListList{"m_eLayerListList:list(list(entity))"};
const ScriptNamedProperty<ScriptList<EntityRef>> kBehaviorList{"m_eAnimationBehaviorList:list(entity)"};  // 0x1bc96d98
// What the controller asks the playing state: a valid transition (normal or
// fallback pass; the target lands in the chosen state), whether the groups'
// criteria hold, the fallback state.
constexpr ScriptMessage<EntityRef(EntityRef, BankStruct, bool)> kGetValidTransition{
    "command_get_valid_transition(eCharacterAnimationCtrl:entity,sBank:bankstruct,tFallBack:truth):entity"};
constexpr ScriptMessage<bool(EntityRef, BankStruct)> kGroupCriteriaMet{
    "command_Group_criteria_met(eCharacterAnimationCtrl:entity,sBank:bankstruct):truth"};
constexpr ScriptMessage<EntityRef()> kGetFallbackState{"command_get_fallback_state:entity"};
// States and blends: their event nodes.
const ScriptNamedProperty<ScriptList<EntityRef>> kEventList{"m_eEventList:list(entity)"};
// Property 32: the play-position source below the state, which maps the
// page's play position to the one its animations are sampled at.
const ScriptNamedProperty<EntityRef> kPlayPosSource{"m_ePlayPosSource:entity"};
constexpr ScriptMessage<float(float, float)> kGetPlayPos{"command_get_playpos(nOrgPlayPos:number,nPlayedTime:number):number"};
// Property 26: set by the controller while it asks the state for a transition.
const uint32_t kTestingTransitionsId = 0x0f92bc6bu;

// State groups: their member states and sub-groups; a valid member.
const ScriptNamedProperty<ScriptList<EntityRef>> kStatesAndGroups{"m_eStatesAndGroupsList:list(entity)"};
constexpr ScriptMessage<EntityRef(EntityRef, BankStruct, ScriptList<EntityRef>)> kGetValidState{
    "command_get_valid_state(eCharacterAnimationCtrl:entity,sBank:bankstruct,eStateIgnoreList:list(entity)):entity"};

// Transitions.
const ScriptNamedProperty<EntityRef> kToState{"m_eToState:entity"};
const ScriptNamedProperty<bool> kFallback{"m_tFallback:truth"};               // "Fallback transition?"
const ScriptNamedProperty<bool> kSuperSyncPos{"m_tSuperSyncPos:truth"};       // "Sync PlayPos?"
const ScriptNamedProperty<float> kSuperSyncMin{"m_nSuperSyncMin:number"};     // the first local sync marker
const ScriptNamedProperty<float> kSuperSyncMax{"m_nSuperSyncMax:number"};     // the last local sync marker
const ScriptNamedProperty<bool> kOverrideEaseIn{"m_tOverrideEaseIn:truth"};   // "Override Ease In?"
const ScriptNamedProperty<bool> kOverrideStartPlayPos{"m_tOverridePlayPos:truth"};  // "Override Start PlayPos?"
const ScriptNamedProperty<float> kTransitionStartPlayPos{"m_nplaypos:number"};  // "Start PlayPos"
const ScriptNamedProperty<ScriptList<float>> kSuperSyncLocal{"m_nSuperSyncLocal:list(number)"};    // sorted
const ScriptNamedProperty<ScriptList<float>> kSuperSyncRemote{"m_nSuperSyncRemote:list(number)"};  // parallel

// Criteria (AnimationCriteria) and, for the event id, event nodes.
const ScriptNamedProperty<bool> kEntryOnly{"m_tentryonly:truth"};
const ScriptNamedProperty<bool> kNot{"m_tnot:truth"};
const ScriptNamedProperty<int32_t> kCriteriaKind{"m_ianimationcriteria:integer"};
const ScriptNamedProperty<int32_t> kCriteriaValue{"m_ianimationvalue:integer"};
const ScriptNamedProperty<int32_t> kIntervalType{"m_iintervaltype:integer"};
const ScriptNamedProperty<float> kIntervalMin{"m_nintervalmin:number"};
const ScriptNamedProperty<float> kIntervalMax{"m_nintervalmax:number"};
const ScriptNamedProperty<int32_t> kCriteriaAction{"m_ianimationaction:integer"};
const ScriptNamedProperty<int32_t> kCriteriaEnum{"m_ianimationenum:integer"};
const ScriptNamedProperty<int32_t> kCriteriaEnumValue{"m_ianimationenumvalue:integer"};
const ScriptNamedProperty<int32_t> kAnimationEvent{"m_ianimationevent:integer"};
const ScriptNamedProperty<EntityRef> kParentTransition{"m_eparenttransition:entity"};
const ScriptNamedProperty<EntityRef> kParentState{"m_eparentstate:entity"};
const ScriptNamedProperty<ScriptList<EntityRef>> kParentGroupList{"m_eparentgrouplist:list(entity)"};
const char* const kCriteriaTypeName = "AnimationCriteria";
const char* const kEventTypeName = "AnimationEvent";

// ANIMATION_CRITERIA.
enum CriteriaKind {
  kValueCriteria = 0,
  kActionCriteria = 1,
  kEnumCriteria = 2,
  kEventCriteria = 3,
  kPlayTimeCriteria = 4,
  kPlayPosCriteria = 5,
  kReversePlayPosCriteria = 6,
  kOverlayPlayPosCriteria = 7,
  kReverseOverlayPlayPosCriteria = 8,
  kAnimPlayDoneCriteria = 9,
  kForceAnimCriteria = 10,
  kAnyOfCriteria = 11,
  kAllOfCriteria = 12,
};

// Classes (AnimationClass): speed factor, default state, safety state (by
// id), and the state of a State ID.
const ScriptNamedProperty<float> kClassSpeedFactor{"m_nspeedfactor:number"};
const ScriptNamedProperty<EntityRef> kDefaultState{"m_edefaultanimstate:entity"};  // "Default state"
const uint32_t kSafetyStateId = 0xe82df664u;                                        // "safety state"
constexpr ScriptMessage<EntityRef(int32_t)> kGetStateEntity{"command_get_state_entity(iStateID:integer):entity"};

// ANIMATION_LAYER: layers from 10 on are action layers; only 0 to 9 move the character.
const int32_t kFirstActionLayer = 10;

// The last page of a bank, the state the bank is in (false when it has none).
inline bool TopPage(const BankStruct& bank, PageStruct* page) {
  const ScriptList<PageStruct> pages = bank.PageStructList();
  const int32_t count = pages.Size();
  if (count == 0) return false;
  *page = pages[count - 1];
  return true;
}

// The visualisation controller: a controller offers itself at start.
constexpr ScriptMessage<void(EntityRef)> kSetActiveAnimationCtrlSoft{"command_set_active_animation_ctrl_soft(entity)"};

}  // namespace animationgraph
