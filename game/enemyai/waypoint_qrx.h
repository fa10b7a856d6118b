#pragma once
// waypoint (module 135): one point of a level's waypoint path, a small
// collision box below its WaypointController. It holds the links the
// controller writes (the common chain, the per-hero branches, the previous
// waypoint), its own settings (for every character or for one hero, active,
// activation stopper, flying, forced next), and answers its successor for a
// character, lists its successors, passes an activation down the path and
// draws itself and its links.
#include "game/gamemodules.h"

struct Waypoint : ScriptModule<Waypoint> {};

namespace waypoint {

// The variables in declaration order (one cell each).
extern const Waypoint::Property<EntityRef> kParentController;                // 0
extern const Waypoint::Property<bool> kAddNextButton;                        // 1
extern const Waypoint::Property<bool> kForAll;                               // 2
extern const Waypoint::Property<int32_t> kExclusiveToCharacter;              // 3
extern const Waypoint::Property<EntityRef> kForceNext;                       // 4
extern const Waypoint::Property<EntityRef> kNextAll;                         // 5
extern const Waypoint::Property<EntityRef> kPreviousAll;                     // 6
extern const Waypoint::Property<ScriptList<EntityRef>> kNextExclusiveList;   // 7
extern const Waypoint::Property<EntityRef> kPreviousWaypoint;                // 8
extern const Waypoint::Property<bool> kActive;                               // 9
extern const Waypoint::Property<bool> kLastInActive;                         // 10
extern const Waypoint::Property<bool> kFlyingWaypoint;                       // 11
extern const Waypoint::Property<int32_t> kWaypointId;                        // 12

template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<void()> kSetName{"command_set_name"};
constexpr Msg<void()> kForceRecalc{"command_force_recalc"};
constexpr Msg<void()> kAddNext{"command_add_next"};
constexpr Msg<void(int32_t)> kForwardDisplay{"command_forward_display(iSteps:integer)"};
constexpr Msg<void(float)> kShowDebug{"command_show_debug(nDisplayForSeconds:number)"};
constexpr Msg<void()> kDeleteSelf{"command_delete_self"};
constexpr Msg<EntityRef(int32_t)> kGetFollow{"command_get_follow(iChatacterType:integer):entity"};
constexpr Msg<void(ScriptList<EntityRef>)> kGetNextWaypoints{
    "command_get_next_waypoints(NextWaypointsListReturn:list(entity))"};
constexpr Msg<void()> kActivateRecursive{"command_activate_recursive"};

// The annotation channel and arrow diameter of the debug drawing.
const char* const kDebugChannel = "AI";
const float kArrowDiameter = 0.1f;

}  // namespace waypoint
