#pragma once
// What the hierarchical hide and flee agents share: starting a place search
// on the hierarchical graph node under the entity, judging a found place,
// handing the path to it over to the path finder.
#include <cstdint>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"

namespace Nav {

class CBrain;
class CData;
class CPointLockManager;

// Finds the node under the entity (a query of OneMeter around it, first
// database) under a read handle, borrows an idle traversal of the pool and
// binds it to the path finder, graph, entity, agent and default
// constraint, starts it at that node and initialises it with the box of
// its search radius around the entity; configure fills what the agent adds
// before the box. The handle is released in every case. Null when no
// search started: with no idle traversal the entity's search priority
// grows.
CHierarchicalAstarTraversal* StartHierarchicalSearch(CHierarchicalGraphManager* manager, int32_t pool,
                                                     CHierarchicalPathFinder* pathFinder, CHierarchicalGraph* graph,
                                                     CAgent* agent, IConstraint* defaultConstraint,
                                                     int32_t searchTask,
                                                     void (*configure)(CHierarchicalAstarTraversal*, CAgent*));
// Another entity holds the first lock the query within OneMeter (as a
// squared radius) of the place returns.
bool HierarchicalPlaceTaken(CPointLockManager* locks, CEntity* entity, const CVector& place);
// The traversal's path to its result when complete (3): BeginExternalPath,
// AppendExternalPathNode for each node, FollowExternalPath(true). False when incomplete.
bool PathToHierarchicalPlaceComplete(CHierarchicalAstarTraversal* traversal, int32_t node, int32_t* count);
void HandHierarchicalPath(CHierarchicalAstarTraversal* traversal, CHierarchicalPathFinder* pathFinder, int32_t count);
// The services every hierarchical search agent needs: the brain's
// hierarchical path finder and its current constraint, the world's
// hierarchical graph manager and point lock manager (may be null). False
// without path finder or graph manager.
struct CHierarchicalAgentServices {
  CHierarchicalPathFinder* pathFinder;
  IConstraint* defaultConstraint;
  CHierarchicalGraphManager* graphManager;
  CPointLockManager* pointLockManager;
};
bool FindHierarchicalAgentServices(CBrain* brain, CHierarchicalAgentServices* services);

// The keys both hierarchical search agents read alike: "TraversalConfig",
// "MaxDangerousPoints", "MaxDangerousEntities", "Speed", "AperiodicTask".
// handled is false for any other key.
struct CHierarchicalSearchKeys {
  int32_t traversalConfig;
  int32_t pointCapacity;
  int32_t entityCapacity;
  float speed;
  int32_t searchTask;
};
bool ReadHierarchicalSearchKey(CData* child, CHierarchicalGraphManager* manager, const CEntity* entity,
                               CHierarchicalSearchKeys* keys, bool* handled);
// Reads a task key: false without value or without such an aperiodic task.
bool ReadHierarchicalTask(const char* value, int32_t* task);

// Gives the traversal back to its pool and resets it.
void GiveBackHierarchicalTraversal(CHierarchicalGraphManager* manager, CHierarchicalAstarTraversal* traversal);

}  // namespace Nav
