#pragma once
// The strict double of the animation graph's visualisation type, which the
// animation control modules (AnimationLib, AnimationCtrl, AnimationData)
// ask; the graph's states and behaviours are the written modules.
//   - AnimationVisualisationCtrl (323): records
//     command_set_active_animation_ctrl_soft,
//     command_set_active_AnimationCtrl, a state's
//     command_start_visualization_AnimationState,
//     command_stop_visualization, the debugger's
//     command_visualize_override_animstates and command_update_all_layouts.
// It records what it is asked in Log() and names the issue that replaces it
// (the visualisation issue).
#include <string>
#include <vector>

class Entity;
class GameModuleKit;

namespace animationdoubles {

// What the double was asked, in order: "<receiver>: <message>(<arguments>)".
std::vector<std::string>& Log();
void ClearAll();

// Registers the visualisation double at its module index (before
// GameModuleKit::Start); the graph's states and behaviours are the written
// AnimationStateVG and BehaviorAnimation.
void UseAnimationGraphDoubles(GameModuleKit& kit);

// The ids of the records no name hash gives.
const uint32_t kTestingTransitionsId = 0x0f92bc6bu;  // state property 26
const uint32_t kChosenStateId = 0x761caa4eu;         // states and groups
const uint32_t kSafetyStateId = 0xe82df664u;         // class

}  // namespace animationdoubles
