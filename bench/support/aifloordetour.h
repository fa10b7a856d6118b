#pragma once
// The AI benchmarks' floor as Recast builds it for Detour: one tile from the
// floor generator's triangles (cells of 0.25 m, polygons of up to 6
// vertices), with a query object over it.
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

namespace aifloor {

// False when Recast or Detour refused a step.
bool BuildDetourFloor(dtNavMesh** mesh, dtNavMeshQuery** query);

}  // namespace aifloor
