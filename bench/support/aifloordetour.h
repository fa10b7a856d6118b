#pragma once
// The AI benchmarks' levels as Recast builds them for Detour: one tile from
// the generator's triangles (cells of 0.25 m, polygons of up to 6
// vertices), with a query object over it.
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include "bench/support/aifloor.h"

namespace aifloor {

// The mesh of any triangles, eroded by agentRadius from its edges and
// walls (0: the agents' centres may reach them). False when Recast or
// Detour refused a step.
bool BuildDetourMesh(const FloorTriangles& level, float agentRadius, dtNavMesh** mesh, dtNavMeshQuery** query);
// The floor's mesh, not eroded.
bool BuildDetourFloor(dtNavMesh** mesh, dtNavMeshQuery** query);

}  // namespace aifloor
