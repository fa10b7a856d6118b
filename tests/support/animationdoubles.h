#pragma once
// Strict doubles of the animation graph's node types and of the project
// animation library, which the animation control modules (AnimationLib,
// AnimationCtrl, AnimationData) read and ask. Each carries the properties
// those modules read, by the names and ids the node types register, and
// records what it is asked:
//   - AnimationState (271) and AnimationStateVG (384): system type 3,
//     criteria, group, transitions, State ID, the override, absolute,
//     movement and rotation flags, start play position, "Hold blend values?",
//     the transition-test flag (id 0x0f92bc6b) and the chosen state (id
//     0x761caa4e), the page updates' flags (overlays, soft blend and its
//     powers, no transition tests, forced movement), the event list and the
//     play-position source; command_add_criteria appends to the criteria,
//     command_add_layer and command_add_event are recorded; the variant
//     keeps command_add_branch_transition's entities in
//     "stateDoubleBranchTransitions" and answers command_footstep_analyze
//     by appending its "stateDoubleFootstepNode" (when set) to the list;
//   - AnimationStateGroup (270): system type 7, criteria, group,
//     transitions, member states, the chosen state; command_get_valid_state
//     answers its "groupDoubleAnswer" and records the ignore list it got;
//     command_add_criteria appends; AnimationStateGroupVG (383) adds
//     m_istategroupid;
//   - AnimationTransition (322): system type 4, criteria, target, fallback
//     and sync flags, the sync markers; command_add_criteria appends,
//     command_add_event is recorded;
//   - AnimationVisualisationCtrl (323): records
//     command_set_active_animation_ctrl_soft and
//     command_set_active_AnimationCtrl;
//   - BehaviorAnimation (262): "Behavior Delay" (property 0), the ragdoll
//     flag (id 0x9d37c92f), command_clone_behavior and command_activate
//     (recorded; activate binds the controller), and a task that, each time
//     it runs, writes the test's "behaviorDoubleMuscles" into the bound
//     controller's m_behaviormusclelist and counts "behaviorDoubleTicks";
//   - ProjectAnimationLib (3, library): the counts 25 values, 75 states,
//     3, 14 enumerations (by their ids), AnimationEnumEnumName and
//     AnimationActionEnumName, and the ANIMATION_VALUE, ANIMATION_ENUM,
//     ANIMATION_EVENT, CHARACTER_MODE and (part of) CONTROL_ACTION_TYPES
//     enumerations.
// Every double records what it is asked in Log(). They name the issues that
// replace them ("Animation graph 1" and "2", the visualisation issue, the
// project animation library issue).
#include <string>
#include <vector>

class Entity;
class GameModuleKit;

namespace animationdoubles {

// What the doubles were asked, in order: "<receiver>: <message>(<arguments>)".
std::vector<std::string>& Log();
// The ignore lists command_get_valid_state received, by element name.
std::vector<std::vector<std::string>>& IgnoreListsAsked();
void ClearAll();

// Registers every double at its module index (before GameModuleKit::Start).
void UseAnimationGraphDoubles(GameModuleKit& kit);
// Only the ProjectAnimationLib double (UseAnimationGraphDoubles adds it).
void UseProjectAnimationLibDouble(GameModuleKit& kit);

// The ids of the records no name hash gives.
const uint32_t kTestingTransitionsId = 0x0f92bc6bu;  // state property 26
const uint32_t kChosenStateId = 0x761caa4eu;         // states and groups
const uint32_t kSafetyStateId = 0xe82df664u;         // class

}  // namespace animationdoubles
