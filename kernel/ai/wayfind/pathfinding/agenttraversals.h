#pragma once
// The traversals the hide and flee agents borrow from the graph manager's
// pools ("CHidingTraversal", "CFleeingTraversal").
//
// Nav::CPropagationGraphTraversal enumerates the edges around a start
// vertex in order of accumulated cost: it expands one vertex at a time. The
// collected edges not yet returned wait in a cost heap (equal costs in the
// order they were collected); the returned ones stand in flat arrays in the
// order they were returned, which is also the order their end vertices are
// expanded in. Two id sets answer whether an edge, or an edge to a vertex,
// was collected. All of it holds "MaxEdgeCount" entries, made in place. Nav::CHidingTraversal returns the
// first vertex in that order that no danger sees and no other entity has
// locked. Nav::CFleeingTraversal is an A* expansion that scores every
// vertex it expands against the agent's dangers and keeps the best.
//
// Extra keys: "MaxEdgeCount" (integer) and "MaxDistance" (metres) for the
// propagation.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/pathfinding/smartgraphtraversal.h"

namespace Nav {

class CFleeAgent;
class CHideAgent;
class CPointLockManager;

// Whether a danger sees the place; the user data is the hiding entity.
typedef bool (*CHidingPointVisibility)(const CVector& threat, const CVector& place, void* userData);
typedef bool (*CHidingEntityVisibility)(CEntity* threat, const CVector& place, void* userData);

// The flat visibility tests: a line-of-sight test (mode 1, width 0) from
// the danger to the place, the hiding entity attached to the place and a
// danger entity to its own position; seen unless the host reports the line
// blocked (also seen without the host's callback).
bool HidingPointSeesPlace(const CVector& threat, const CVector& place, void* userData);
bool HidingEntitySeesPlace(CEntity* threat, const CVector& place, void* userData);

class CPropagationGraphTraversal : public CSmartGraphTraversal {
public:
  CPropagationGraphTraversal();
  ~CPropagationGraphTraversal() override;

  bool ReadParam(CData* child) override;
  void Reset() override;
  CEdge* StepEdge() override;
  CVertex* StepVertex() override;
  void DebugDraw() override;
  virtual bool GetTraversalEdgeCost(CEdge* edge, float* cost);

  // n entries for both arrays; then Reset. False when they could not be had
  // (the capacity is then 0).
  bool SetCapacity(uint32_t n);
  // Always starts over: Reset, then the vertex.
  void SetStart(CVertex* vertex);

  uint32_t GetCapacity() const { return m_capacity; }
  uint32_t GetCount() const { return m_count; }
  int32_t GetCursor() const { return m_cursor; }
  CVertex* GetStartVertex() const { return m_startVertex; }
  float GetMaxSquaredCost() const { return m_maxSquaredCost; }

  // One edge visit of the vertex being expanded; false when the arrays are
  // full.
  bool CollectEdge(CEdge* edge, int32_t duplicateMode);

protected:
  // The next collected edge in cost order (expanding one more vertex
  // first), or null.
  CEdge* NextCollectedEdge(int32_t duplicateMode);

private:
  void ExpandOneVertex(int32_t duplicateMode);
  void FreeArrays();

  // The returned edges, [0, m_next); m_count counts these and the pending.
  uint32_t* m_edgeIds;
  float* m_costs;
  CCostHeap m_pending;
  CIdSet m_collectedEdges;
  CIdSet m_collectedEnds;
  uint32_t m_capacity;
  uint32_t m_count;
  uint32_t m_next;
  int32_t m_cursor;
  CVertex* m_startVertex;
  uint8_t m_ownsArrays;
  float m_maxSquaredCost;
};

class CHidingTraversal : public CPropagationGraphTraversal {
public:
  CHidingTraversal();
  static CSmartGraphTraversal* Create();

  // Base Init; looks up the point lock manager; 100 edges unless given.
  bool Init(CData* node) override;
  const CTraversalClass* GetClass() const override;
  void Reset() override;
  bool VisitEdge(CEdge* edge) override;
  bool VisitVertex(CVertex* vertex) override;
  void OnStep() override;
  bool GetTraversalEdgeCost(CEdge* edge, float* cost) override;

  // Also finds the point lock manager when the world had none yet at Init
  // (its services are made one after another).
  void SetAgent(CHideAgent* agent);
  void SetVisibility(CHidingPointVisibility point, void* pointData, CHidingEntityVisibility entity,
                     void* entityData);
  // RunVerticesForEntity for the agent's entity; finished once a vertex was
  // found. Returns finished.
  bool RunForAgent();
  bool GetFoundVertex(CVertex** vertex) const;
  int32_t GetFoundId() const { return m_found; }
  void SetExposurePenalty(bool on) { m_exposurePenalty = on ? 1 : 0; }

  // Steps taken by every hiding traversal.
  static uint64_t s_stepCount;

private:
  CEntity* AgentEntity() const;
  bool SeenByDanger(const CVector& place) const;
  bool TakenByOther(const CVertex* vertex) const;

  int32_t m_found;
  CHideAgent* m_agent;
  CHidingPointVisibility m_pointVisibility;
  CHidingEntityVisibility m_entityVisibility;
  void* m_pointData;
  void* m_entityData;
  uint8_t m_exposurePenalty;
  float m_exposureWeight;
  CPointLockManager* m_lockManager;
};

class CFleeingTraversal : public CAstarTraversal {
public:
  CFleeingTraversal();
  static CSmartGraphTraversal* Create();

  const CTraversalClass* GetClass() const override;
  void Reset() override;
  bool VisitEdge(CEdge* edge) override;
  bool VisitVertex(CVertex* vertex) override;
  void OnStep() override;

  // Stores the agent and takes the entity from its brain.
  void SetAgent(CFleeAgent* agent);
  // Lower is better: the threat in [0, 1] (1 for a dead end), plus how far
  // beyond the danger radius the point lies from the entity, in radii.
  float FleeScore(const CVector& point, uint32_t outEdgeCount) const;
  bool StartSearch();
  // Once per frame: true once the search has finished and chosen.
  bool UpdateSearch();
  CVertex* GetResult() const { return m_finished ? m_result : nullptr; }
  float GetBestScore() const { return m_bestScore; }
  CVertex* GetBestVertex() const { return m_bestVertex; }

  static uint64_t s_stepCount;

private:
  CFleeAgent* m_agent;
  uint8_t m_started;
  float m_bestScore;
  CVertex* m_result;
  float m_searchScore;
  float m_startScore;
  CVertex* m_bestVertex;
};

}  // namespace Nav
