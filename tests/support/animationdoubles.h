#pragma once
// Strict doubles of the animation graph's state, transition and
// visualisation types, which the animation control modules (AnimationLib,
// AnimationCtrl, AnimationData, AnimationStateGroup) read and ask. Each carries the properties
// those modules read, by the names and ids the node types register, and
// records what it is asked:
//   - AnimationState (271) and AnimationStateVG (384): system type 3,
//     criteria, group, transitions, State ID, the override, absolute,
//     movement and rotation flags, start play position, "Hold blend values?",
//     the force-animation group flag (m_tInForceAnimGroup), the
//     transition-test flag (id 0x0f92bc6b) and the chosen state (id
//     0x761caa4e), the page updates' flags (overlays, soft blend and its
//     powers, no transition tests, forced movement), the event list and the
//     play-position source; command_add_criteria appends to the criteria,
//     command_add_layer and command_add_event are recorded; the variant
//     keeps command_add_branch_transition's entities in
//     "stateDoubleBranchTransitions" and answers command_footstep_analyze
//     by appending its "stateDoubleFootstepNode" (when set) to the list;
//   - AnimationTransition (322): system type 4, criteria, target, fallback
//     and sync flags, the sync markers; command_add_criteria appends,
//     command_add_event is recorded;
//   - the states also carry what a new page reads (sync, allow twice,
//     master of, looping, ease-in, force-stay time, layer groups,
//     behaviours, class) and answer command_get_valid_transition with
//     "stateDoubleTransition" / "stateDoubleFallbackTransition" (recording
//     the pass and whether the testing flag was on; the target, or a target
//     group's answer, becomes the chosen state), command_Group_criteria_met
//     with "stateDoubleGroupsMet" (true) and command_get_fallback_state with
//     "stateDoubleFallbackState"; transitions carry the ease-in and start
//     overrides, the sync marker lists and their events;
//   - BehaviorAnimation (262): command_clone_behavior copies the template's
//     delay, powers, bones and "behaviorDoubleMuscles"; command_activate
//     keeps the controller and starts StateActive, whose every pass counts
//     "behaviorDoubleTicks", records "tick" and writes those muscles into
//     the controller's m_behaviormusclelist;
//   - AnimationVisualisationCtrl (323): records
//     command_set_active_animation_ctrl_soft and
//     command_set_active_AnimationCtrl;
// Every double records what it is asked in Log(). They name the issues that
// replace them ("Animation graph 1" and "2", the visualisation issue).
#include <string>
#include <vector>

class Entity;
class GameModuleKit;

namespace animationdoubles {

// What the doubles were asked, in order: "<receiver>: <message>(<arguments>)".
std::vector<std::string>& Log();
void ClearAll();

// Registers every double at its module index (before GameModuleKit::Start).
void UseAnimationGraphDoubles(GameModuleKit& kit);

// The ids of the records no name hash gives.
const uint32_t kTestingTransitionsId = 0x0f92bc6bu;  // state property 26
const uint32_t kChosenStateId = 0x761caa4eu;         // states and groups
const uint32_t kSafetyStateId = 0xe82df664u;         // class

}  // namespace animationdoubles
