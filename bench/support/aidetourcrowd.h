#pragma once
// DetourCrowd as the AI crowd benchmarks run it: agents with every steering
// flag on and the crowd sample's highest quality (adaptive velocity
// sampling, 7 divisions, 3 rings, 3 levels deep). Header-only: only the
// programs that link DetourCrowd include it.
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMeshQuery.h>

namespace aifloor {

const unsigned char kDetourCrowdQuality = 3;

inline dtCrowdAgentParams DetourCrowdAgentParams(float radius, float speed) {
  dtCrowdAgentParams params{};
  params.radius = radius;
  params.height = 2.0f;
  params.maxAcceleration = 8.0f;
  params.maxSpeed = speed;
  params.collisionQueryRange = radius * 12.0f;
  params.pathOptimizationRange = radius * 30.0f;
  params.separationWeight = 2.0f;
  params.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION |
                       DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
  params.obstacleAvoidanceType = kDetourCrowdQuality;
  return params;
}

// A crowd for at most maxAgents agents of at most that radius with the
// quality's sampling; null when Detour refused it.
inline dtCrowd* MakeDetourCrowd(int maxAgents, float radius, dtNavMesh* mesh) {
  dtCrowd* crowd = dtAllocCrowd();
  if (!crowd || !crowd->init(maxAgents, radius, mesh)) {
    dtFreeCrowd(crowd);
    return nullptr;
  }
  dtObstacleAvoidanceParams quality = *crowd->getObstacleAvoidanceParams(kDetourCrowdQuality);
  quality.velBias = 0.5f;
  quality.adaptiveDivs = 7;
  quality.adaptiveRings = 3;
  quality.adaptiveDepth = 3;
  crowd->setObstacleAvoidanceParams(kDetourCrowdQuality, &quality);
  return crowd;
}

// Sends the agent towards the mesh point nearest to; false when there is
// none or the crowd refused.
inline bool RequestDetourMoveTarget(dtCrowd* crowd, const dtNavMeshQuery* query, int agent, const float* to) {
  dtPolyRef goal = 0;
  float goalAt[3];
  return dtStatusSucceed(query->findNearestPoly(to, crowd->getQueryExtents(), crowd->getFilter(0), &goal, goalAt)) &&
         goal && crowd->requestMoveTarget(agent, goal, goalAt);
}

}  // namespace aifloor
