#pragma once
// TriggerThreshold (module 230): a value at which the trigger counter it is
// placed below announces, as a game event, that the count reached it, went
// above it or went below it. The counter reads and writes its three
// properties; the threshold registers with the counter when it starts.
#include "game/gamemodules.h"

struct TriggerThreshold : ScriptModule<TriggerThreshold> {};

namespace triggerthreshold {

extern const TriggerThreshold::Property<int32_t> kTrigValue;   // 0 m_iTrigValue
extern const TriggerThreshold::Property<bool> kPassedBelow;    // 1 _tPassedBelow
extern const TriggerThreshold::Property<bool> kPassedAbove;    // 2 _tPassedAbove

constexpr ScriptMessage<void(EntityRef)> kRegisterThresholdNode{"command_register_threshold_node(eThreshold:entity)"};

}  // namespace triggerthreshold
