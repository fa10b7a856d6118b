#pragma once
// AnimationStateGroup (module 270) and its project variant
// AnimationStateGroupVG (383): a node of the animation graph that gathers
// states and sub-groups, carries criteria and transitions that apply to all
// of them, and answers which of its states may be entered now.
#include "game/gamemodules.h"

struct AnimationStateGroup : ScriptModule<AnimationStateGroup> {};
struct AnimationStateGroupVG : ScriptModule<AnimationStateGroupVG, AnimationStateGroup> {};

namespace animationstategroup {

// The variables in declaration order (read on a group with PropertyOf).
extern const AnimationStateGroup::Property<int32_t> kAnimationSystemType;               // 0 7 (state group)
extern const AnimationStateGroup::Property<ScriptList<EntityRef>> kCriteriaList;        // 1
extern const AnimationStateGroup::Property<EntityRef> kAnimStateGroup;                  // 2 the enclosing group
extern const AnimationStateGroup::Property<bool> kChooseRandomState;                    // 3 0x9808de53
extern const AnimationStateGroup::Property<ScriptList<EntityRef>> kStatesAndGroupsList;  // 4 members
extern const AnimationStateGroup::Property<ScriptList<EntityRef>> kTransitionList;      // 5
extern const AnimationStateGroup::Property<EntityRef> kNextState;                       // 6 0x761caa4e
extern const AnimationStateGroupVG::Property<int32_t> kStateGroupId;                    // 7 (VG) ANIMATION_STATE

constexpr ScriptMessage<void(EntityRef)> kAddStateToGroup{"command_add_state_to_group(eState:entity)"};
constexpr ScriptMessage<void(EntityRef)> kAddGroupToGroup{"command_add_group_to_group(eGroup:entity)"};
constexpr ScriptMessage<void(EntityRef)> kAddTransition{"command_add_transition(eTransition:entity)"};
constexpr ScriptMessage<EntityRef(EntityRef, BankStruct, ScriptList<EntityRef>)> kGetValidState{
    "command_get_valid_state(eCharacterAnimationCtrl:entity,sBank:bankstruct,eStateIgnoreList:list(entity)):entity"};

}  // namespace animationstategroup
