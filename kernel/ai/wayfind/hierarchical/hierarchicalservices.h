#pragma once
// What the agents use of the hierarchical path finding: the hierarchical
// path finder (a brain service), the hierarchical graph with its
// database queries and read handles, and the traversals that search it for
// hiding and fleeing places. The classes are interfaces here; their
// implementations come with the hierarchical path finding and are found
// through the class registries by name.
//
// The visibility tests and danger levels the hierarchical hide and flee
// agents hand to their traversals are complete functions.
#include <cstdint>

#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CAgent;
class CData;
class CEntity;
class CHierarchicalGraph;
class CHierarchicalGraphTraversal;
class IConstraint;

// One node of a path handed to the hierarchical path finder.
struct CHierarchicalPathNode {
  CVector position;
  int32_t nodeId;
};

class CHierarchicalPathFinder : public IPathFinder {
public:
  explicit CHierarchicalPathFinder(CBrain* brain) : IPathFinder(brain) {}

  // Empties the path it follows and marks it as supplied from outside.
  virtual void ClearPath() = 0;
  virtual void AddPathNode(const CHierarchicalPathNode& node) = 0;
  // Forgets goal, progress and detector results and keeps the flag; the
  // next FindNextMove goes to the last node of the path handed over.
  virtual void RestartPath(int32_t flag) = 0;
  virtual CHierarchicalGraph* GetHierarchicalGraph() = 0;
};

class CHierarchicalReadHandle : public CObject {
public:
  // Every database of the handle's chain is loaded, neither locked nor
  // being changed.
  virtual bool IsGraphReady() = 0;
  virtual bool SelectNodeById(int32_t node) = 0;
  // The node of the handle's databases that contains the point; 1 on
  // failure.
  virtual int32_t SearchNodeCanGo(const CPointWrapper& point, int32_t flags, int32_t* node,
                           CHierarchicalPathFinder* pathFinder) = 0;
};

class CHierarchicalGraph : public CObject {
public:
  static const int32_t kMaxQueriedDatabases = 32;

  // The databases whose boxes meet the cube of that half size around the
  // point; false and count 0 when the graph is not ready.
  virtual bool CollectSectorsInRadius(const CVector& point, float halfSize, int32_t key, int32_t* ids, int32_t capacity,
                              int32_t* count, int32_t flags) = 0;
  // A handle on the database chained with its neighbours, or null.
  virtual CHierarchicalReadHandle* CreateGraphHandle(int32_t database, int32_t chain, int32_t depth,
                                                     int32_t flags) = 0;
  virtual bool ReleaseGraphHandle(CHierarchicalReadHandle* handle) = 0;
};

class CHierarchicalGraphTraversal : public CObject {
public:
  CHierarchicalGraphTraversal() : m_poolIndex(-1) {}
  virtual const CHierarchicalTraversalClass* GetClass() const = 0;
  // The graph manager's whole "Traversal" node; false refuses the
  // instance. The base takes any node.
  virtual bool Init(CData* node) {
    (void)node;
    return true;
  }
  int32_t GetPoolIndex() const { return m_poolIndex; }
  void SetPoolIndex(int32_t index) { m_poolIndex = index; }

private:
  int32_t m_poolIndex;
};

// Visibility of a place (danger point or entity, place, the searching
// entity) and danger level of a place (danger, its stored squared radius,
// place).
typedef bool (*CHierarchicalPointSeesPlace)(const CVector& danger, const CPointWrapper& place, CEntity* entity);
typedef bool (*CHierarchicalEntitySeesPlace)(CEntity* danger, const CPointWrapper& place, CEntity* entity);
typedef float (*CHierarchicalPointLevel)(const CVector& danger, float squaredRadius, const CPointWrapper& place);
typedef float (*CHierarchicalEntityLevel)(CEntity* danger, float squaredRadius, const CPointWrapper& place);

class CHierarchicalAstarTraversal : public CHierarchicalGraphTraversal {
public:
  CHierarchicalAstarTraversal()
      : entity(nullptr), agent(nullptr), defaultConstraint(nullptr), searchRadius(0.0f) {}

  virtual void Reset() = 0;
  virtual void SetPathFinder(CHierarchicalPathFinder* pathFinder) = 0;
  virtual void SetGraph(CHierarchicalGraph* graph) = 0;
  virtual void SetStart(int32_t node, const CVector& position) = 0;
  // False when the traversal cannot start there.
  virtual bool InitBox(const CVector& minimum, const CVector& maximum, int32_t flag, int32_t extra) = 0;
  // True once finished; each call advances one budgeted step.
  virtual bool IsFinished() = 0;
  // 1 when a result exists.
  virtual int32_t GetResult(int32_t* node, CVector* position) = 0;
  // 3 when the path to the result is complete.
  virtual int32_t GetPath(int32_t* node, int32_t* count) = 0;
  virtual bool GetPathNode(CHierarchicalPathNode* node, int32_t index) = 0;
  virtual void ReleasePath() = 0;

  CEntity* entity;
  CAgent* agent;
  IConstraint* defaultConstraint;
  float searchRadius;
};

class CHierarchicalHidingTraversal : public CHierarchicalAstarTraversal {
public:
  CHierarchicalHidingTraversal() : pointSeesPlace(nullptr), entitySeesPlace(nullptr) {}

  CHierarchicalPointSeesPlace pointSeesPlace;
  CHierarchicalEntitySeesPlace entitySeesPlace;
};

class CHierarchicalFleeingTraversal : public CHierarchicalAstarTraversal {
public:
  CHierarchicalFleeingTraversal() : pointLevel(nullptr), entityLevel(nullptr), m_thresholdDangerLevel(0.1f) {}

  // Stored only when 0 <= value <= 1.
  void SetThresholdDangerLevel(float value) {
    if (value >= 0.0f && value <= 1.0f) m_thresholdDangerLevel = value;
  }
  float GetThresholdDangerLevel() const { return m_thresholdDangerLevel; }

  CHierarchicalPointLevel pointLevel;
  CHierarchicalEntityLevel entityLevel;

private:
  float m_thresholdDangerLevel;
};

// The danger sees the place unless the host's line of sight from the
// danger to the place (the searching entity attached to the place, a danger
// entity to its own position) is blocked; always without the callback.
bool HierarchicalDangerPointSeesPlace(const CVector& danger, const CPointWrapper& place, CEntity* entity);
bool HierarchicalDangerEntitySeesPlace(CEntity* danger, const CPointWrapper& place, CEntity* entity);
// 1 inside a finite radius (its square above d squared), else
// 1 / (d / OneMeter + 1) for the distance d from the danger to the place.
float HierarchicalDangerPointLevel(const CVector& danger, float squaredRadius, const CPointWrapper& place);
float HierarchicalDangerEntityLevel(CEntity* danger, float squaredRadius, const CPointWrapper& place);

}  // namespace Nav
