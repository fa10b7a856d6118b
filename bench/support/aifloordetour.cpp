/*
 * Turns a triangle list into a single-tile Detour navigation mesh and a query object on it. Recast
 * voxelises the triangles, filters the walkable cells, and reduces them to regions, contours and
 * polygons, which Detour then packs into one data block. One flag carries success from stage to
 * stage, so a failure skips the later stages but still reaches the code that frees the Recast
 * objects. On success the caller owns both the mesh and the query.
 */
#include "bench/support/aifloordetour.h"

#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/Recast.h>

#include <cmath>
#include <vector>

namespace aifloor {

// A radius of zero skips the erosion step, so walkable ground is not shrunk back from the pillars
// or the floor's edge.
bool BuildDetourFloor(dtNavMesh** mesh, dtNavMeshQuery** query) {
  return BuildDetourMesh(FloorGeometry(), 0.0f, mesh, query);
}

bool BuildDetourMesh(const FloorTriangles& level, float agentRadius, dtNavMesh** mesh, dtNavMeshQuery** query) {
  const int vertexCount = static_cast<int>(level.vertices.size() / 3);
  const int triangleCount = static_cast<int>(level.triangles.size() / 3);
  rcConfig config{};
  config.cs = 0.25f;
  config.ch = 0.2f;
  config.walkableSlopeAngle = 45.0f;
  // Height and radius round up and climb rounds down, so rounding never lets an agent through a
  // tighter place: 2.0 / 0.2 gives 10 cells, 0.5 / 0.2 = 2.5 gives 2, and a radius of 0.6 would
  // give 3.
  config.walkableHeight = static_cast<int>(std::ceil(2.0f / config.ch));
  config.walkableClimb = static_cast<int>(std::floor(0.5f / config.ch));
  config.walkableRadius = static_cast<int>(std::ceil(agentRadius / config.cs));
  config.maxEdgeLen = static_cast<int>(12.0f / config.cs);
  config.maxSimplificationError = 1.3f;
  // Areas are in cells of 0.25 x 0.25 m, so 64 cells are 4 square metres. A pillar's 1 m top
  // covers about 16 cells and is dropped as too small an island.
  config.minRegionArea = 8 * 8;
  config.mergeRegionArea = 20 * 20;
  config.maxVertsPerPoly = 6;
  config.detailSampleDist = config.cs * 6.0f;
  config.detailSampleMaxError = config.ch;
  rcCalcBounds(level.vertices.data(), vertexCount, config.bmin, config.bmax);
  // A flat level such as the corridor has no height at all in its bounds; the padding gives the
  // voxel grid y from -1 to 1.
  config.bmin[1] -= 1.0f;
  config.bmax[1] += 1.0f;
  rcCalcGridSize(config.bmin, config.bmax, config.cs, &config.width, &config.height);
  rcContext context(false);
  rcHeightfield* heightfield = rcAllocHeightfield();
  rcCompactHeightfield* compact = rcAllocCompactHeightfield();
  rcContourSet* contours = rcAllocContourSet();
  rcPolyMesh* polys = rcAllocPolyMesh();
  rcPolyMeshDetail* detail = rcAllocPolyMeshDetail();
  // Zero is Recast's unwalkable area. Marking changes only triangles that face up within the slope
  // limit, so the winding matters and pillar sides stay zero.
  std::vector<unsigned char> areas(triangleCount, 0);
  bool built =
      rcCreateHeightfield(&context, *heightfield, config.width, config.height, config.bmin, config.bmax, config.cs,
                          config.ch);
  if (built) {
    rcMarkWalkableTriangles(&context, config.walkableSlopeAngle, level.vertices.data(), vertexCount,
                            level.triangles.data(), triangleCount, areas.data());
    built = rcRasterizeTriangles(&context, level.vertices.data(), vertexCount, level.triangles.data(), areas.data(),
                                 triangleCount, *heightfield, config.walkableClimb);
  }
  if (built) {
    // The filters work on the solid heightfield and must run before it is compacted, because the
    // compact form keeps only walkable spans.
    rcFilterLowHangingWalkableObstacles(&context, config.walkableClimb, *heightfield);
    rcFilterLedgeSpans(&context, config.walkableHeight, config.walkableClimb, *heightfield);
    rcFilterWalkableLowHeightSpans(&context, config.walkableHeight, *heightfield);
    // Each stage reads what the earlier ones produced, and the chain stops at the first failure;
    // the regions need the distance field first.
    built = rcBuildCompactHeightfield(&context, config.walkableHeight, config.walkableClimb, *heightfield, *compact) &&
            (config.walkableRadius == 0 || rcErodeWalkableArea(&context, config.walkableRadius, *compact)) &&
            rcBuildDistanceField(&context, *compact) &&
            rcBuildRegions(&context, *compact, 0, config.minRegionArea, config.mergeRegionArea) &&
            rcBuildContours(&context, *compact, config.maxSimplificationError, config.maxEdgeLen, *contours) &&
            rcBuildPolyMesh(&context, *contours, config.maxVertsPerPoly, *polys) &&
            rcBuildPolyMeshDetail(&context, *polys, *compact, config.detailSampleDist, config.detailSampleMaxError,
                                  *detail);
  }
  unsigned char* data = nullptr;
  int dataSize = 0;
  if (built) {
    // Detour's default filter accepts only polygons sharing a flag bit with it, so polygons left
    // at zero would never be found.
    for (int i = 0; i < polys->npolys; ++i) polys->flags[i] = 1;
    dtNavMeshCreateParams params{};
    params.verts = polys->verts;
    params.vertCount = polys->nverts;
    params.polys = polys->polys;
    params.polyAreas = polys->areas;
    params.polyFlags = polys->flags;
    params.polyCount = polys->npolys;
    params.nvp = polys->nvp;
    params.detailMeshes = detail->meshes;
    params.detailVerts = detail->verts;
    params.detailVertsCount = detail->nverts;
    params.detailTris = detail->tris;
    params.detailTriCount = detail->ntris;
    // Detour takes these three in world units, not in the cell counts used by the Recast config.
    params.walkableHeight = 2.0f;
    params.walkableRadius = agentRadius;
    params.walkableClimb = 0.5f;
    rcVcopy(params.bmin, polys->bmin);
    rcVcopy(params.bmax, polys->bmax);
    params.cs = config.cs;
    params.ch = config.ch;
    params.buildBvTree = true;
    built = dtCreateNavMeshData(&params, &data, &dataSize);
  }
  // The parameters above point into these objects, so they are freed only once Detour has copied
  // them into its own block.
  rcFreeHeightField(heightfield);
  rcFreeCompactHeightfield(compact);
  rcFreeContourSet(contours);
  rcFreePolyMesh(polys);
  rcFreePolyMeshDetail(detail);
  if (!built) return false;
  *mesh = dtAllocNavMesh();
  *query = dtAllocNavMeshQuery();
  // The tile flag hands the data block to the mesh, which frees it with itself. The query keeps a
  // pointer to the mesh, so the mesh must outlive it; 2048 caps its search nodes.
  return *mesh && *query && dtStatusSucceed((*mesh)->init(data, dataSize, DT_TILE_FREE_DATA)) &&
         dtStatusSucceed((*query)->init(*mesh, 2048));
}

}  // namespace aifloor
