#pragma once
// Strict doubles of the animation graph's project state, behaviour and
// visualisation types, which the animation control modules (AnimationLib,
// AnimationCtrl, AnimationData) ask; the state and behaviour doubles only
// where a test still asks for them (UseStateAndBehaviorDoubles). Each
// records what it is asked:
//   - AnimationStateVG (384), derived from the written AnimationState (its
//     variables, lists and registrations): keeps command_add_branch_transition's
//     entities in "stateDoubleBranchTransitions", answers
//     command_footstep_analyze by appending its "stateDoubleFootstepNode"
//     (when set) to the list, and answers the controller's queries from what
//     the test sets: command_get_valid_transition with
//     "stateDoubleTransition" / "stateDoubleFallbackTransition" (recording
//     the pass and whether the testing flag was on; the target, or a target
//     group's "groupDoubleAnswer", becomes the chosen state),
//     command_Group_criteria_met with "stateDoubleGroupsMet" (true) and
//     command_get_fallback_state with "stateDoubleFallbackState";
//   - BehaviorAnimation (262): command_clone_behavior copies the template's
//     delay, powers, bones and "behaviorDoubleMuscles"; command_activate
//     keeps the controller and starts StateActive, whose every pass counts
//     "behaviorDoubleTicks", records "tick" and writes those muscles into
//     the controller's m_behaviormusclelist;
//   - AnimationVisualisationCtrl (323): records
//     command_set_active_animation_ctrl_soft,
//     command_set_active_AnimationCtrl, a state's
//     command_start_visualization_AnimationState,
//     command_stop_visualization, the debugger's
//     command_visualize_override_animstates and command_update_all_layouts;
// Every double records what it is asked in Log(). They name the issues that
// replace them ("Animation graph 2", the visualisation issue).
#include <string>
#include <vector>

class Entity;
class GameModuleKit;

namespace animationdoubles {

// What the doubles were asked, in order: "<receiver>: <message>(<arguments>)".
std::vector<std::string>& Log();
void ClearAll();

// Registers the visualisation double at its module index (before
// GameModuleKit::Start); the graph's states and behaviours are the written
// AnimationStateVG and BehaviorAnimation.
void UseAnimationGraphDoubles(GameModuleKit& kit);
// The AnimationStateVG and BehaviorAnimation doubles in place of the written
// modules, for the tests that still answer the controller's queries through
// them (the new-page and ragdoll-frame tests); they go once those tests run
// on the written modules.
void UseStateAndBehaviorDoubles(GameModuleKit& kit);

// The ids of the records no name hash gives.
const uint32_t kTestingTransitionsId = 0x0f92bc6bu;  // state property 26
const uint32_t kChosenStateId = 0x761caa4eu;         // states and groups
const uint32_t kSafetyStateId = 0xe82df664u;         // class

}  // namespace animationdoubles
