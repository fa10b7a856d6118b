#pragma once
// Nav::CSmartGraphTraversal: the base of the graph explorations that run a
// few steps at a time under the time manager's budget, spread over frames.
// It binds a graph and a time-manager task and offers six budgeted run
// loops (plain, for an entity, for a team; over edges or vertices);
// derived classes give the step (what comes next) and the visit (what to
// do with it). The graph manager keeps pools of them by name.
//
// Nav::CAstarTraversal: a goal-less best-first expansion from a start
// vertex in order of increasing cost, bounded by a maximum cost and a
// maximum distance, with a per-vertex bias in place of a heuristic. Both
// lists have a fixed number of cells and the per-vertex arrays are indexed
// by vertex id, so nothing is allocated while it runs. The open list's
// cells stand in arrival order; a cost heap beside them gives the best
// candidate (lowest f, the earliest of equal f). The closed list is kept
// in ascending f, each cell after those of equal f.
//
// Keys: "_..." ignored, "InstanceCount" (read by the graph manager),
// "AperiodicTask", "EstimatedTask" (DeterministicMode only), and for the A*
// traversal "TraversalAstarMemory", "MaxDistance" (metres), "MaxCost".
#include <cstdint>

#include "kernel/ai/wayfind/containers/costheap.h"
#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CData;
class CEdge;
class CEntity;
class CGraphManager;
class CSpatialGraph;
class CTeam;
class CTimeManager;
class CVertex;
class IConstraint;

class CSmartGraphTraversal : public CObject {
public:
  CSmartGraphTraversal();

  // ReadParam for every child but "Class"; false at the first refusal.
  virtual bool Init(CData* node);
  // Called by the graph manager when it fills a pool.
  virtual bool InitForGraphs(CData* node, CGraphManager* manager);
  virtual bool ReadParam(CData* child);
  virtual const CTraversalClass* GetClass() const = 0;
  virtual void SetGraph(CSpatialGraph* graph) { m_graph = graph; }
  virtual void Reset() { m_finished = 0; }
  virtual void RunEdgesForTeam(CTeam* team);
  virtual void RunEdgesForEntity(CEntity* entity);
  virtual void RunEdges();
  virtual void RunVerticesForTeam(CTeam* team);
  virtual void RunVerticesForEntity(CEntity* entity);
  virtual void RunVertices();
  virtual CEdge* StepEdge() = 0;
  virtual CVertex* StepVertex() = 0;
  // False stops the run without finishing the traversal.
  virtual bool VisitEdge(CEdge* edge) = 0;
  virtual bool VisitVertex(CVertex* vertex) = 0;
  virtual void OnStep() {}
  virtual void DebugDraw() {}

  void SetAperiodicTask(int32_t task) { m_aperiodicTask = task; }
  int32_t GetAperiodicTask() const { return m_aperiodicTask; }
  int32_t GetEstimatedTask() const { return m_estimatedTask; }
  CSpatialGraph* GetGraph() const { return m_graph; }
  bool IsFinished() const { return m_finished != 0; }
  void SetFinished(bool finished) { m_finished = finished ? 1 : 0; }
  int32_t GetPoolIndex() const { return m_poolIndex; }
  void SetPoolIndex(int32_t index) { m_poolIndex = index; }

protected:
  enum CRunScope { kRunPlain, kRunEntity, kRunTeam };
  void Run(bool edges, CRunScope scope, const CEntity* entity, const CTeam* team);

  CSpatialGraph* m_graph;
  int32_t m_aperiodicTask;
  int32_t m_estimatedTask;
  uint8_t m_finished;
  int32_t m_poolIndex;

private:
  // One step and its visit; false when the visit asked to stop.
  bool RunOneStep(bool edges, bool* stepped);
};

// A per-vertex estimate added to the cost when ordering an expansion.
class CPropagationBias : public CObject {
public:
  virtual const CPropagationBiasClass* GetClass() const = 0;
  // False refuses the vertex.
  virtual bool Estimate(CEntity* entity, const CVertex* vertex, float* estimate) = 0;
};

// Estimates 0 and accepts every vertex.
class CZeroBias : public CPropagationBias {
public:
  static CPropagationBias* Create();
  const CPropagationBiasClass* GetClass() const override;
  bool Estimate(CEntity* entity, const CVertex* vertex, float* estimate) override;
};

class CAstarTraversal : public CSmartGraphTraversal {
public:
  class CAstarItem : public CObject {
  public:
    CAstarItem() : vertex(nullptr), edge(nullptr) {}
    CAstarItem(CVertex* v, CEdge* e) : vertex(v), edge(e) {}
    CAstarItem(const CAstarItem& other) : CObject(), vertex(other.vertex), edge(other.edge) {}
    CAstarItem& operator=(const CAstarItem& other) {
      vertex = other.vertex;
      edge = other.edge;
      return *this;
    }
    bool operator==(const CAstarItem& other) const { return vertex == other.vertex && edge == other.edge; }

    CVertex* vertex;
    CEdge* edge;
  };
  typedef CVarList<CAstarItem> CItemList;
  typedef CItemList::CCell CItemCell;

  CAstarTraversal();
  ~CAstarTraversal() override;

  bool InitForGraphs(CData* node, CGraphManager* manager) override;
  bool ReadParam(CData* child) override;
  void Reset() override;
  void RunEdgesForTeam(CTeam*) override {}
  void RunEdgesForEntity(CEntity*) override {}
  void RunEdges() override {}
  CEdge* StepEdge() override;
  CVertex* StepVertex() override;
  void DebugDraw() override;

  // max(n, 1) cells and per-vertex entries; then Reset. False when the
  // storage could not be had (the memory is then 0).
  bool SetMemory(uint32_t n);
  void SetMaxDistance(float distance) { m_maxDistance = distance; }
  void SetConstraint(IConstraint* constraint) { m_constraint = constraint; }
  // Stores the vertex and starts the expansion over from it.
  void SetStartVertex(CVertex* vertex);
  void SetEntity(CEntity* entity) { m_entity = entity; }

  CVertex* GetStartVertex() const { return m_startVertex; }
  float GetMaxCost() const { return m_maxCost; }
  float GetMaxDistance() const { return m_maxDistance; }
  uint32_t GetMemory() const { return m_memory; }
  const CItemList* GetOpenList() const { return m_open; }
  const CItemList* GetClosedList() const { return m_closed; }
  // 3.4028235e38 for an unreached id or one beyond the memory.
  float GetG(uint32_t id) const { return id < m_memory && m_g ? m_g[id] : 3.4028235e38f; }
  float GetF(uint32_t id) const { return id < m_memory && m_f ? m_f[id] : 3.4028235e38f; }
  // The graph's vertex slots fit the per-vertex arrays.
  bool FitsGraph() const;

  // The push of one outgoing edge of the expanded vertex.
  bool PushSuccessor(CVertex* expanded, CEdge* edge);

protected:
  CEntity* m_entity;

private:
  CAstarTraversal(const CAstarTraversal&) = delete;
  CAstarTraversal& operator=(const CAstarTraversal&) = delete;

  void FreeMemory();
  // The item enters the open list and its heap; null cell when full.
  CItemCell* InsertOpen(const CAstarItem& item);
  void RemoveOpen(uint32_t id);
  // Before the first closed item of strictly greater f (found from the
  // tail: vertices are mostly closed in ascending f); null cell when full.
  CItemCell* InsertClosed(const CAstarItem& item);
  bool Expand(CAstarItem* head);
  bool PriceEdge(CEdge* edge, float* cost);

  CVertex* m_startVertex;
  float m_maxCost;
  float m_maxDistance;
  IConstraint* m_constraint;
  CPropagationBias* m_bias;
  uint32_t m_memory;
  CItemList* m_open;
  CCostHeap m_openHeap;
  CItemCell** m_openPosition;
  CItemList* m_closed;
  CItemCell** m_closedPosition;
  float* m_g;
  float* m_f;
};

}  // namespace Nav
