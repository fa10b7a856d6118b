#pragma once
// What the hierarchical hide and flee agents share: starting a place search
// on the hierarchical graph node under the entity, judging a found place,
// handing the path to it over to the path finder.
#include <cstdint>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicaltraversal.h"

namespace Nav {

class CBrain;
class CData;
class CPointLockManager;

// Finds the node under the entity (a query of OneMeter around it, first
// database) under a read handle, takes an idle traversal of the pool,
// restarts it and binds it to the path finder, its context, the entity and
// the default constraint; configure sets what the agent adds and answers
// the box half size. The traversal starts at that node with the box
// (around the entity, or around the node with boxOnNode), handle kind 1,
// level 0. The handle is released in every case. Null when no search
// started: with no idle traversal the entity's search priority grows.
CHierarchicalAstarTraversal* StartHierarchicalSearch(CHierarchicalGraphManager* manager, int32_t pool,
                                                     CHierarchicalPathFinder* pathFinder, CHierarchicalGraph* graph,
                                                     CAgent* agent, IConstraint* defaultConstraint,
                                                     int32_t searchTask,
                                                     float (*configure)(CHierarchicalAstarTraversal*, CAgent*),
                                                     bool boxOnNode);
// Another entity holds the first lock the query within OneMeter (as a
// squared radius) of the place returns.
bool HierarchicalPlaceTaken(CPointLockManager* locks, CEntity* entity, const CVector& place);
// Whether the traversal's path to the node is complete (3), with its
// length. HandHierarchicalPath: BeginExternalPath, AppendExternalPathNode
// for each node, FollowExternalPath(true).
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

// Gives the traversal back to its pool, stopped and restarted.
void GiveBackHierarchicalTraversal(CHierarchicalGraphManager* manager, CHierarchicalAstarTraversal* traversal);

}  // namespace Nav
