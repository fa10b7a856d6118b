#pragma once
// The hierarchical traversals: budgeted searches of the hierarchical graph
// for a place rather than a path. CHierarchicalGraphTraversal owns the
// handle strategy that provides the graph, prepares the graph at every
// update (lost, waiting, replaced by a larger one) and runs as many steps
// as the traversal's aperiodic task allows. CHierarchicalAstarTraversal
// expands nodes best first from a start node over two fixed lists; its
// subclasses judge each expanded node (EvaluateNode) and end the search.
//
// Use: take an instance from the graph manager's pool, Restart, SetPathFinder
// and SetContext, set entity, constraint, bias and the subclass's inputs,
// SetStartNode, Start with a box, then Run every update until it answers
// true; read the result and give the instance back.
//
// These lists are the traversal's own: the path computation's A* pools
// are a different search.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CData;
class CEntity;
class CTeam;
class CHierarchicalGraphManagerContext;
class CHierarchicalPathFinder;
class CHierarchicalPathObject;
class IConstraint;
class IHierarchicalTraversalHandleStrategy;
struct CGraphHandle;

class CHierarchicalGraphTraversal : public CObject {
public:
  CHierarchicalGraphTraversal();
  // Releases the strategy's graphs and deletes the strategy.
  ~CHierarchicalGraphTraversal() override;

  // ReadParam on every child but "Class"; false without a handle strategy.
  virtual bool Init(CData* node);
  // "InstanceCount", "AperiodicTask", "EstimatedTask", "HandleStrategy",
  // '_' keys.
  virtual bool ReadParam(CData* child);
  virtual const CHierarchicalTraversalClass* GetClass() const { return nullptr; }
  // The strategy's first graph for the box; false without one or when the
  // path finder works on another context than the strategy's.
  virtual bool Start(const CVector& min, const CVector& max, int32_t kind, uint32_t level);
  // Graphs released; final and ended.
  virtual void Stop();
  // Each runs as many steps as the budget allows in this update: edge
  // steps or node steps, under the task-wide, per-entity or per-team task
  // operations.
  virtual void UpdateEdgesForTeam(CTeam* team);
  virtual void UpdateEdgesForEntity(CEntity* entity);
  virtual void UpdateEdges();
  virtual void UpdateNodesForTeam(CTeam* team);
  virtual void UpdateNodesForEntity(CEntity* entity);
  virtual void UpdateNodes();
  virtual bool StepEdge() { return false; }
  virtual bool StepNode() { return false; }
  // False ends the whole search.
  virtual bool EvaluateEdge() { return false; }
  virtual bool EvaluateNode() { return false; }
  // After the graph was replaced by a larger one.
  virtual void OnGraphChanged() {}
  virtual void OnStepDone() {}

  void SetContext(CHierarchicalGraphManagerContext* context);
  void SetPathFinder(CHierarchicalPathFinder* pathFinder);
  // The context the strategy takes its sectors from, or null.
  CHierarchicalGraphManagerContext* GetContext() const;
  IHierarchicalTraversalHandleStrategy* GetStrategy() const { return m_strategy; }
  CGraphHandle* GetGraph() const { return m_graph; }
  bool IsFinal() const { return m_final; }
  bool IsEnded() const { return m_ended; }
  int32_t GetAperiodicTask() const { return m_aperiodicTask; }
  int32_t GetEstimatedTask() const { return m_estimatedTask; }
  int32_t GetPoolIndex() const { return m_poolIndex; }
  void SetPoolIndex(int32_t index) { m_poolIndex = index; }

protected:
  // Whether the strategy has a larger graph to come, and whether the
  // search on this graph has ended.
  void SetSearchState(bool final, bool ended) {
    m_final = final;
    m_ended = ended;
  }

private:
  CHierarchicalGraphTraversal(const CHierarchicalGraphTraversal&) = delete;
  CHierarchicalGraphTraversal& operator=(const CHierarchicalGraphTraversal&) = delete;

  enum Owner { kTaskWide, kForEntity, kForTeam };
  struct CTaskOwner {
    Owner owner;
    CEntity* entity;
    CTeam* team;
  };
  bool ReadHandleStrategy(CData* child);
  // Whether steps may run in this update.
  bool PrepareGraph();
  void SwitchToLargerGraph();
  void RunSteps(const CTaskOwner& owner, bool edges);

  IHierarchicalTraversalHandleStrategy* m_strategy;
  CGraphHandle* m_graph;
  int32_t m_aperiodicTask;
  bool m_final;
  bool m_ended;
  int32_t m_estimatedTask;
  int32_t m_poolIndex;
};

// A node of a search or of an extracted path: the node, its position and
// the path object on the edge that reached it.
struct CHierarchicalPathEntry {
  int32_t nodeId;
  CVector position;
  CHierarchicalPathObject* pathObject;
};

struct CHierarchicalAstarItem {
  CHierarchicalPathEntry entry;
  // -1 for the start.
  int32_t parent;
  float cost;
  float priority;
};

// Judges a successor before it is pushed: false rejects it, the extra cost
// is added to its priority.
class CHierarchicalPropagationBias : public CObject {
public:
  virtual const CHierarchicalPropagationBiasClass* GetClass() const = 0;
  virtual bool Evaluate(CEntity* entity, const CHierarchicalAstarItem& candidate, float* extra) = 0;
};

class CHierarchicalZeroBias : public CHierarchicalPropagationBias {
public:
  static CHierarchicalPropagationBias* Create();
  const CHierarchicalPropagationBiasClass* GetClass() const override;
  bool Evaluate(CEntity*, const CHierarchicalAstarItem&, float* extra) override {
    *extra = 0.0f;
    return true;
  }
};

class CHierarchicalAstarTraversal : public CHierarchicalGraphTraversal {
public:
  typedef CVarList<CHierarchicalAstarItem> CItemList;

  // Result codes of ExtractPath and GetPathNode.
  enum PathResult {
    kPathAbsent = 0,
    kPathIndexOutOfRange = 1,
    kPathBlocked = 2,
    kPathComplete = 3,
    kPathBufferTooSmall = 4,
    kPathNotExtracted = 5,
    kPathCleared = 6
  };
  static constexpr uint32_t kDefaultExtractionBufferSize = 128;
  // Larger list and buffer sizes are refused: they are allocated as read.
  static constexpr int32_t kMaxCells = 1 << 20;

  CHierarchicalAstarTraversal();
  ~CHierarchicalAstarTraversal() override;
  static CHierarchicalGraphTraversal* Create();
  const CHierarchicalTraversalClass* GetClass() const override;

  // The base Init, then the extraction buffer; false without memory,
  // buffer or lists.
  bool Init(CData* node) override;
  // "TraversalAstarMemory", "MaxDistance" (metres), "MaxCost",
  // "ExtractionBufferSize", then the base keys.
  bool ReadParam(CData* child) override;
  // The base Start; a start position of (0, 0, 0) becomes the start
  // node's; then the lists restart.
  bool Start(const CVector& min, const CVector& max, int32_t kind, uint32_t level) override;
  void Stop() override;
  bool StepNode() override;
  bool StepEdge() override { return true; }
  bool EvaluateEdge() override { return true; }
  bool EvaluateNode() override { return true; }
  void OnGraphChanged() override;
  void OnStepDone() override {}
  // Both lists free; the start item in the open list when a start node is
  // set.
  virtual void Restart();
  virtual void DrawDebug();

  // One update of the search for the traversal's entity; true once the
  // whole search has finished (the entity is then cleared and the start
  // node forgotten).
  bool Run();
  // Without a position the start position is (0, 0, 0): the node's own.
  void SetStartNode(int32_t node, const CVector* position);
  // Cells of each list (0 counts as 1); lists are only ever made larger.
  // False, with the old lists kept, for a refused count or a failed
  // allocation. Restarts in every case.
  bool SetMemory(int32_t cells);
  // The path from the start node to the node into the extraction buffer.
  // Virtual so that replays and test doubles can hand over their paths.
  virtual int32_t ExtractPath(int32_t node, uint32_t* count);
  virtual int32_t GetPathNode(CHierarchicalPathEntry* entry, uint32_t index) const;
  void ClearPath();

  void SetEntity(CEntity* entity) { m_entity = entity; }
  CEntity* GetEntity() const { return m_entity; }
  void SetConstraint(IConstraint* constraint) { m_constraint = constraint; }
  IConstraint* GetConstraint() const { return m_constraint; }
  void SetBias(CHierarchicalPropagationBias* bias) { m_bias = bias; }
  CHierarchicalPropagationBias* GetBias() const { return m_bias; }
  void SetMaxDistance(float distance) { m_maxDistance = distance; }
  float GetMaxDistance() const { return m_maxDistance; }
  void SetMaxCost(float cost) { m_maxCost = cost; }
  float GetMaxCost() const { return m_maxCost; }
  int32_t GetStartNode() const { return m_startNode; }
  const CVector& GetStartPosition() const { return m_startPosition; }
  uint32_t GetMemory() const { return m_memory; }
  uint32_t GetExtractionBufferSize() const { return m_extractionSize; }
  uint32_t GetExtractedCount() const { return m_extractedCount; }
  int32_t GetExtractionResult() const { return m_extractionResult; }
  const CItemList* GetOpenList() const { return m_open; }
  const CItemList* GetClosedList() const { return m_closed; }

protected:
  // The graph's context (for the cursor), or null.
  CHierarchicalGraphManagerContext* Cursor() const;
  // The position of the node the cursor is on.
  CVector CurrentNodePosition() const;

private:
  void RestartLists();
  bool AllocateExtractionBuffer();
  // The cost of the cursor's current edge from the node at from; false
  // when the edge cannot be taken.
  bool EdgeCost(const CHierarchicalAstarItem& from, int32_t targetId, const CVector& target, float* cost);
  bool Push(const CHierarchicalAstarItem& item);
  bool ExpandSuccessors(const CHierarchicalAstarItem& from);
  void MarkPathObjects(uint32_t count);

  float m_maxDistance;
  float m_maxCost;
  IConstraint* m_constraint;
  CHierarchicalPropagationBias* m_bias;
  int32_t m_startNode;
  CVector m_startPosition;
  uint32_t m_memory;
  CItemList* m_open;
  CItemList* m_closed;
  CHierarchicalPathEntry* m_extraction;
  uint32_t m_extractionSize;
  uint32_t m_extractionAllocated;
  uint32_t m_extractedCount;
  int32_t m_extractionResult;
  CEntity* m_entity;
};

// Inserts the item before the first cell of strictly greater priority
// (equal priorities keep their order); false when the list is full.
bool InsertSortedItem(CHierarchicalAstarTraversal::CItemList* list, const CHierarchicalAstarItem& item);
// The first cell holding the node, or null.
CHierarchicalAstarTraversal::CItemList::CCell* FindItem(const CHierarchicalAstarTraversal::CItemList* list,
                                                        int32_t node);

}  // namespace Nav
