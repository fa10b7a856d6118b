/*
 * Lets agents borrow an A* traversal from the graph manager, start it at a graph node near their
 * entity and turn its outcome into a path for the path finder. StartHierarchicalSearch answers a
 * started traversal or null. Once the search has ended, PathToHierarchicalPlaceComplete supplies
 * the length that HandHierarchicalPath needs, and the path must be copied before
 * GiveBackHierarchicalTraversal restarts the traversal. The key readers store into the caller's
 * variables and keep no state.
 */
#include "kernel/ai/wayfind/agents/hierarchicalsearch.h"

#include "kernel/ai/wayfind/agents/agentconventions.h"
#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/graphdatabase.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

// Every field is written even when the answer is false, so a caller may test single pointers
// afterwards. A missing constraint or lock manager does not fail the call.
bool FindHierarchicalAgentServices(CBrain* brain, CHierarchicalAgentServices* services) {
  services->pathFinder =
      brain ? static_cast<CHierarchicalPathFinder*>(brain->GetService(&g_CHierarchicalPathFinderRecord)) : nullptr;
  services->defaultConstraint = services->pathFinder ? services->pathFinder->GetConstraint() : nullptr;
  CWorld* world = GetCurrentWorld();
  services->graphManager =
      world ? static_cast<CHierarchicalGraphManager*>(world->GetService(&g_CHierarchicalGraphManagerRecord)) : nullptr;
  services->pointLockManager =
      world ? static_cast<CPointLockManager*>(world->GetService(&g_CPointLockManagerRecord)) : nullptr;
  return services->pathFinder && services->graphManager;
}

// A null value, a missing time manager and an unknown name are all refused, and *task then keeps
// its earlier value.
bool ReadHierarchicalTask(const char* value, int32_t* task) {
  CTimeManager* time = GetCurrentTimeManager();
  const int32_t found = value && time ? time->FindAperiodicTask(value) : -1;
  if (found < 0) return false;
  *task = found;
  return true;
}

namespace {

bool ReadHierarchicalCapacity(const char* value, int32_t* capacity) {
  const int32_t n = ParseInteger(value);
  if (n < 0) return false;
  *capacity = n;
  return true;
}

}  // namespace

// handled separates a bad value from a foreign key: a known key with a refused value gives false
// with handled true, so the caller knows not to try its other keys.
bool ReadHierarchicalSearchKey(CData* child, CHierarchicalGraphManager* manager, const CEntity* entity,
                               CHierarchicalSearchKeys* keys, bool* handled) {
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  *handled = true;
  // The lookup result is stored before it is tested, so a refused name leaves -1 in
  // traversalConfig.
  if (KeysEqual(key, "TraversalConfig"))
    return manager && (keys->traversalConfig = manager->FindTraversalData(value)) != -1;
  // Without a value this key and Speed are accepted and change nothing, whereas
  // MaxDangerousEntities needs one.
  if (KeysEqual(key, "MaxDangerousPoints")) return !value || ReadHierarchicalCapacity(value, &keys->pointCapacity);
  if (KeysEqual(key, "MaxDangerousEntities")) return value && ReadHierarchicalCapacity(value, &keys->entityCapacity);
  if (KeysEqual(key, "Speed")) return !value || ReadAgentSpeed(child, entity, &keys->speed);
  if (KeysEqual(key, "AperiodicTask")) return ReadHierarchicalTask(value, &keys->searchTask);
  *handled = false;
  return false;
}

namespace {

// The node's position, read on the handle (the cursor is put back).
bool HierarchicalNodePosition(CHierarchicalGraph* graph, CGraphHandle* handle, int32_t node, CVector* position) {
  // SelectNodeById moves the handle's cursor, so both cursor fields are saved here and restored on
  // success and failure alike.
  const uint8_t* kept = handle->currentNode;
  CBaseSlot* keptSlot = handle->currentNodeSlot;
  const bool found = graph->SelectNodeById(handle, static_cast<uint32_t>(node)) && handle->currentNode;
  if (found) {
    const uint8_t* at = handle->currentNode + GraphDatabase::kNodePosition;
    *position = CVector(GraphDatabase::Real(at), GraphDatabase::Real(at + 4), GraphDatabase::Real(at + 8));
  }
  handle->currentNode = kept;
  handle->currentNodeSlot = keptSlot;
  return found;
}

// configure runs before Start because it answers the half size r of the box; without it the
// traversal's own maximum distance serves. With centre (10, 0, 5) and r 20 the box runs from (-10,
// -20, -15) to (30, 20, 25). On null the caller still has to release the traversal.
CHierarchicalAstarTraversal* BeginHierarchicalSearch(CHierarchicalAstarTraversal* traversal,
                                                     CHierarchicalPathFinder* pathFinder, CAgent* agent,
                                                     IConstraint* defaultConstraint,
                                                     float (*configure)(CHierarchicalAstarTraversal*, CAgent*),
                                                     int32_t node, const CVector& nodePosition,
                                                     const CVector& centre) {
  traversal->Restart();
  traversal->SetPathFinder(pathFinder);
  traversal->SetContext(pathFinder->Context());
  traversal->SetEntity(AgentEntityOf(agent->GetBrain()));
  traversal->SetConstraint(defaultConstraint);
  const float r = configure ? configure(traversal, agent) : traversal->GetMaxDistance();
  traversal->SetStartNode(node, &nodePosition);
  const CVector low(centre.x - r, centre.y - r, centre.z - r);
  const CVector high(centre.x + r, centre.y + r, centre.z + r);
  return traversal->Start(low, high, 1, 0) ? traversal : nullptr;
}

}  // namespace

CHierarchicalAstarTraversal* StartHierarchicalSearch(CHierarchicalGraphManager* manager, int32_t pool,
                                                     CHierarchicalPathFinder* pathFinder, CHierarchicalGraph* graph,
                                                     CAgent* agent, IConstraint* defaultConstraint,
                                                     int32_t searchTask,
                                                     float (*configure)(CHierarchicalAstarTraversal*, CAgent*),
                                                     bool boxOnNode) {
  CEntity* entity = AgentEntityOf(agent->GetBrain());
  if (!manager || !pathFinder || !graph || !entity) return nullptr;
  const CVector position = entity->GetPosition();
  int32_t ids[CHierarchicalGraph::kMaxQueriedDatabases];
  int32_t count = 0;
  // The count test guards ids[0], the only sector used below.
  if (!graph->CollectSectorsInRadius(position, GetOneMeter(), 0, ids, CHierarchicalGraph::kMaxQueriedDatabases, &count,
                                     false) ||
      count <= 0)
    return nullptr;
  CGraphHandle* handle = graph->CreateGraphHandle(static_cast<uint32_t>(ids[0]), 1, 10.0f, false);
  if (!handle) return nullptr;
  CHierarchicalAstarTraversal* started = nullptr;
  int32_t node = -1;
  CVector nodePosition;
  // The order matters: the handle must be ready before it is searched, and SearchNodeCanGo fills
  // the node whose position is read last. A result of 1 or a node of -1 means there is no start
  // node.
  if (graph->IsGraphReady(handle) &&
      graph->SearchNodeCanGo(handle, position, 0, &node, pathFinder, false, nullptr, false, -1, nullptr, nullptr) != 1 &&
      node != -1 && HierarchicalNodePosition(graph, handle, node, &nodePosition)) {
    // Borrowed only once a start node is known, so a failed lookup takes nothing from the pool.
    CHierarchicalGraphTraversal* borrowed = manager->AcquireTraversal(pool);
    CTimeManager* time = GetCurrentTimeManager();
    if (!borrowed) {
      if (time) time->AccumulateEntityTaskPriority(searchTask, entity);
    } else {
      CHierarchicalAstarTraversal* traversal = static_cast<CHierarchicalAstarTraversal*>(borrowed);
      started = BeginHierarchicalSearch(traversal, pathFinder, agent, defaultConstraint, configure, node, nodePosition,
                                        boxOnNode ? nodePosition : position);
      // The caller only gets null, so a traversal that did not start has to go back here or the
      // pool would lose it.
      if (!started) manager->ReleaseTraversal(traversal);
    }
  }
  // Once the handle exists there is no early return, so every outcome passes through this release.
  graph->ReleaseGraphHandle(handle);
  return started;
}

// With no lock manager or no lock in range the place counts as free.
bool HierarchicalPlaceTaken(CPointLockManager* locks, CEntity* entity, const CVector& place) {
  if (!locks) return false;
  CPointLock* first = locks->BeginQuery(place, GetOneMeter());
  return first && first->owner != entity;
}

bool PathToHierarchicalPlaceComplete(CHierarchicalAstarTraversal* traversal, int32_t node, int32_t* count) {
  uint32_t length = 0;
  const bool complete = traversal->ExtractPath(node, &length) == CHierarchicalAstarTraversal::kPathComplete;
  *count = complete ? static_cast<int32_t>(length) : 0;
  return complete;
}

// count should come from PathToHierarchicalPlaceComplete on the same traversal. An entry that
// cannot be read is left out without ending the loop.
void HandHierarchicalPath(CHierarchicalAstarTraversal* traversal, CHierarchicalPathFinder* pathFinder, int32_t count) {
  pathFinder->BeginExternalPath();
  CHierarchicalPathEntry entry;
  for (int32_t i = 0; i < count; ++i) {
    if (traversal->GetPathNode(&entry, static_cast<uint32_t>(i)) != CHierarchicalAstarTraversal::kPathComplete) continue;
    CHierarchicalPathNode node;
    node.position = entry.position;
    node.nodeId = entry.nodeId;
    pathFinder->AppendExternalPathNode(node);
  }
  pathFinder->FollowExternalPath(true);
}

// A null traversal is ignored, so this may be called when nothing is borrowed. The caller must
// clear its own pointer afterwards, since the pool may lend the traversal to another agent.
void GiveBackHierarchicalTraversal(CHierarchicalGraphManager* manager, CHierarchicalAstarTraversal* traversal) {
  if (!traversal) return;
  traversal->Stop();
  if (manager) manager->ReleaseTraversal(traversal);
  traversal->Restart();
}

}  // namespace Nav
