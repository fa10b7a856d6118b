#pragma once
// WaypointController (module 134): the node that owns a level's waypoint
// path (its waypoint children, in sibling order from start to end). It
// links the path, answers a character's next and closest visible waypoint,
// gives the line-of-sight test both use, keeps its waypoints on the ground
// and in their own collision group, offers the editor's path buttons and a
// debug run that drives a hero along the path.
#include "game/gamemodules.h"

struct WaypointController : ScriptModule<WaypointController> {};

namespace waypointcontroller {

// The variables in declaration order.
extern const WaypointController::Property<bool> kCreateStartButton;        // 0
extern const WaypointController::Property<bool> kCreateEndButton;          // 1
extern const WaypointController::Property<bool> kAdjustButton;             // 2
extern const WaypointController::Property<bool> kDisplayWaypoints;         // 3
extern const WaypointController::Property<float> kMaxDistance;             // 4
extern const WaypointController::Property<EntityRef> kStart;               // 5
extern const WaypointController::Property<EntityRef> kEnd;                 // 6
extern const WaypointController::Property<bool> kSpareFlag;                // 7
extern const WaypointController::Property<int32_t> kWaypointCollisionMask;  // 8
extern const WaypointController::Property<int32_t> kWorldCollisionGroup;    // 9
extern const WaypointController::Property<ScriptList<EntityRef>> kCashCharacterList;  // 10
extern const WaypointController::Property<ScriptList<float>> kCashTimerList;          // 11
extern const WaypointController::Property<ScriptList<EntityRef>> kCashWaypointList;   // 12
extern const WaypointController::Property<bool> kRecalcButton;            // 13
extern const WaypointController::Property<int32_t> kDebugRunThroughMode;   // 14
extern const WaypointController::Property<bool> kDebugButton;              // 15
extern const WaypointController::Property<float> kDebugStepLength;         // 16
extern const WaypointController::Property<float> kDebugStepTime;           // 17
extern const WaypointController::Property<bool> kUseTeleport;              // 18
extern const WaypointController::Property<EntityRef> kDebugBox;            // 19
extern const WaypointController::Property<float> kDisplayTimer;            // 20

template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<EntityRef(EntityRef)> kAddNextWaypointStopMode{"command_add_next_waypoint_STOP_MODE(ePrev:entity):entity"};
constexpr Msg<void()> kCreateStart{"command_create_start"};
constexpr Msg<void()> kCreateEnd{"command_create_end"};
constexpr Msg<void()> kForceRecalc{"command_force_recalc"};
constexpr Msg<bool()> kIsRunningWaypointCheck{"command_is_running_waypoint_check:truth"};
constexpr Msg<void()> kStopWaypointCheck{"command_stop_waypoint_check"};
constexpr Msg<void()> kDeactivateEnemies{"deactivate_enemies"};
constexpr Msg<void()> kWaypointCheck{"command_waypoint_check"};
constexpr Msg<void(EntityRef, bool)> kWaypointCheckForCharacter{
    "command_waypoint_check_for_character(eCharacterRoot:entity,tUseTeleport:truth)"};
constexpr Msg<bool(Vector, Vector)> kCanSee{"command_can_see(v1:vector,v2:vector):truth"};
constexpr Msg<void(EntityRef)> kAdjustWaypointHeight{"command_adjust_waypoint_height(e:entity)"};
constexpr Msg<void()> kAdjustAllWaypoints{"command_adjust_all_waypoints"};
constexpr Msg<EntityRef(EntityRef)> kGetNextWaypoint{"command_get_next_waypoint(eCharacterRoot:entity):entity"};
constexpr Msg<EntityRef(EntityRef, bool)> kGetNextWaypointAdvanced{
    "command_get_next_waypoint_advanced(eCharacterRoot:entity,tIgnoreCash:truth):entity"};
constexpr Msg<EntityRef(EntityRef)> kGetClosetsWaypoint{"command_get_closets_waypoint(eCharacterRoot:entity):entity"};
constexpr Msg<void(EntityRef)> kSetPhysicsCollissionTypeAndGroup{
    "command_set_physics_collission_type_and_group(e:entity)"};

// The collision group of waypoints (COLLISION_GROUP_TYPE___AI_SYSTEM_WAYPOINT)
// and the pivot-sheet masks of the sight and ground rays and of the search.
const int32_t kWaypointCollisionGroup = 11;
const int32_t kSightSheetMask = 0x200;
const int32_t kSearchSheetMask = 0x4000;
// How far the search looks when the brain gives no reference radius.
const float kSearchDistance = 200.0f;

}  // namespace waypointcontroller
