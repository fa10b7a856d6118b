#pragma once
// DebugCameraTool (module 31): the camera gun. Its living boxes, oldest
// first, are read by the sample's game objects.
#include "game/gamemodules.h"

struct DebugCameraTool : ScriptModule<DebugCameraTool> {};

namespace debugcameratool {

// The boxes shot and not yet deleted.
extern const DebugCameraTool::Property<ScriptList<EntityRef>> kObjectList;  // 10

}  // namespace debugcameratool
