#pragma once
// dynamic_getup_logic (module 181): a pivot node that steps towards a free
// place to stand each time its button is pressed: dynamic bodies in a
// standing capsule at the node are pushed away, and the node moves a tenth
// of the way away from them and towards the free probes around it.
#include "game/gamemodules.h"

struct DynamicGetupLogic : ScriptModule<DynamicGetupLogic> {};

namespace dynamicgetuplogic {

extern const DynamicGetupLogic::Property<bool> kStartGetup;          // 0
extern const DynamicGetupLogic::Property<float> kGoalWidth;          // 1
extern const DynamicGetupLogic::Property<float> kGoalHeight;         // 2
extern const DynamicGetupLogic::Property<EntityRef> kPhysicsWorld;   // 3

constexpr ScriptMessage<void()> kStartGetupMsg{"command_start_getup"};

}  // namespace dynamicgetuplogic
