#pragma once
// What reaches the animation graph's visualisation controller: the written
// AnimationVisualisationCtrl (323) and its variant, which the animation
// control modules (AnimationLib, AnimationCtrl, AnimationData, the states)
// ask; the graph's states and behaviours are the written modules too.
// Log() holds every message delivered to a controller from elsewhere (what
// the controllers send one another or themselves is left out), as
// ScriptKit::DescribeDelivery words it, in order.
#include <string>
#include <vector>

class Entity;
class GameModuleKit;

namespace animationdoubles {

// "<receiver>: <message>(<arguments>)", in delivery order.
std::vector<std::string>& Log();
void ClearAll();

// Watches what reaches the written visualisation controllers (before or
// after GameModuleKit::Start).
void WatchVisualisation(GameModuleKit& kit);

// The ids of the records no name hash gives.
const uint32_t kTestingTransitionsId = 0x0f92bc6bu;  // state property 26
const uint32_t kChosenStateId = 0x761caa4eu;         // states and groups
const uint32_t kSafetyStateId = 0xe82df664u;         // class

}  // namespace animationdoubles
