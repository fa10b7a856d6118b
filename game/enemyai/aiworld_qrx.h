#pragma once
// AIWorld (module 232): the game's script on the scene's AI world node. It
// publishes itself as WorldLib's AI world, sets the node's collision mask
// and answers whether the straight line between two characters leaves the
// navigation mesh.
#include "game/gamemodules.h"

struct AIWorld : ScriptModule<AIWorld> {};

namespace aiworld {

// The node's entityRadius squared, set at initialisation (property 0).
extern const AIWorld::Property<float> kEntityRadiusSqr;

constexpr ScriptMessage<bool(EntityRef, EntityRef)> kIsTraceLineBetweenCharactersCrossingAIMesh{
    "command_is_trace_line_between_characters_crossing_ai_mesh(eFromCharacterRoot:entity,eToCharacterRoot:entity):"
    "truth"};
constexpr ScriptMessage<bool(EntityRef, EntityRef)> kIsTraceLineBetweenCharactersCrossingAIMeshUsingBreadcrumb{
    "command_is_trace_line_between_characters_crossing_ai_mesh_using_breadcrumb(eFromCharacterRoot:entity,"
    "eToCharacterRoot:entity):truth"};

// The node's path-data queries.
constexpr ScriptMessage<bool(Vector)> kIsInsideMesh{"IsInsideMesh(vector):truth"};
constexpr ScriptMessage<Vector(Vector, Vector, float)> kTraceLine{"TraceLine(vector,vector,number):vector"};

// The mask the AI world's ray tests use.
const int32_t kCollisionMask = 0x2000;
// The trace radius of the breadcrumb test.
const float kBreadcrumbTraceRadius = 0.01f;

}  // namespace aiworld
