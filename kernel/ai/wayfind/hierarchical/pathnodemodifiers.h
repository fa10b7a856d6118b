#pragma once
// The path-node and target-point modifiers of the hierarchical path
// finder: when the current path node is reached, which nodes further on
// may be skipped (a few per world date), the point actually steered to
// (the node itself, a point sampled further along the path, or a place
// behind the entities queueing in front), and the graph nodes of the start
// and goal positions before a search.
#include "kernel/ai/wayfind/hierarchical/hpfmodifier.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CEntityInfoManager;

class CDetectPathNodeReached_Distance2D5 : public IDetectPathNodeReached {
public:
  CDetectPathNodeReached_Distance2D5(CHierarchicalPathFinder* pathFinder, const char* name);
  static IDetectPathNodeReached* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CDetectPathNodeReachedClass* GetClass() const override;
  bool Init(const CData* node) override;
  bool ReadParam(const CData* node) override;
  // Strictly within MaxDist on the ground plane and MaxDeltaHeight
  // vertically.
  bool IsPathNodeReached(const CPointWrapper& position, const CHpfPathNode& node) override;

  float GetMaxDist() const { return m_maxDist; }
  void SetMaxDist(float distance) { m_maxDist = distance; }
  float GetMaxDeltaHeight() const { return m_maxDeltaHeight; }

private:
  float m_maxDist;
  float m_maxDeltaHeight;
};

class CDetectPathNodeReached_Distance3D : public IDetectPathNodeReached {
public:
  CDetectPathNodeReached_Distance3D(CHierarchicalPathFinder* pathFinder, const char* name);
  static IDetectPathNodeReached* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CDetectPathNodeReachedClass* GetClass() const override;
  bool Init(const CData* node) override;
  bool ReadParam(const CData* node) override;
  bool IsPathNodeReached(const CPointWrapper& position, const CHpfPathNode& node) override;

private:
  float m_maxDist;
};

class CSelectPathNodeCandidate_NextPathNode : public ISelectPathNodeCandidate {
public:
  CSelectPathNodeCandidate_NextPathNode(CHierarchicalPathFinder* pathFinder, const char* name);
  static ISelectPathNodeCandidate* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CSelectPathNodeCandidateClass* GetClass() const override;
  bool Init(const CData* node) override;
  bool ReadParam(const CData* node) override;
  void Reset() override;
  // The node after node, at most MaxCandidatePerFrame per world date and
  // none for a node farther than MaxDistPathNode from the entity.
  CHpfPathNode* GetNextCandidate(CHpfPathBuffer& path, CHpfPathNode* node) override;
  // Straight to the candidate costs no more than through the node.
  bool IsCandidateCostAcceptable(const CPointWrapper& position, CHpfPathNode* node,
                                 CHpfPathNode* candidate) override;
  bool IsCandidateReachable(const CPointWrapper& position, CHpfPathNode* node, CHpfPathNode* candidate) override;

  float GetMaxDistPathNode() const { return m_maxDistPathNode; }
  int32_t GetMaxCandidatePerFrame() const { return m_maxCandidatePerFrame; }

private:
  float m_maxDistPathNode;
  int32_t m_maxCandidatePerFrame;
  float m_countedDate;
  int32_t m_candidateCount;
};

class CComputeTargetPoint_Trivial : public IComputeTargetPoint {
public:
  CComputeTargetPoint_Trivial(CHierarchicalPathFinder* pathFinder, const char* name)
      : IComputeTargetPoint(pathFinder, name) {}
  static IComputeTargetPoint* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CComputeTargetPointClass* GetClass() const override;
  bool ComputeTargetPoint(const CPointWrapper& pathTarget, CPointWrapper& target) override;
};

// Near the goal, the target backs off behind every entity that stands in
// the way (a disc, or a rectangle for entities with a length), keeping
// ExtraGap between them.
class CComputeTargetPoint_Queue : public IComputeTargetPoint {
public:
  // False: the other entity never blocks the own one.
  typedef bool (*EntityFilter)(CEntity* own, CEntity* other);
  // The fixed back-off of one pass (not scaled by OneMeter).
  static constexpr float kBackOffStep = 0.01f;

  CComputeTargetPoint_Queue(CHierarchicalPathFinder* pathFinder, const char* name);
  static IComputeTargetPoint* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CComputeTargetPointClass* GetClass() const override;
  // The defaults, the world's entity-info manager, then the keys.
  bool Init(const CData* node) override;
  bool ReadParam(const CData* node) override;
  // Never false.
  bool ComputeTargetPoint(const CPointWrapper& pathTarget, CPointWrapper& target) override;
  // The path target is not the refined goal, or the goal is farther than
  // MaxDist.
  virtual bool IsOutsideQueueRange(const CPointWrapper& pathTarget);
  virtual void SetEntityFilter(EntityFilter filter) { m_filter = filter; }
  virtual EntityFilter GetEntityFilter() { return m_filter; }

  float GetMaxDist() const { return m_maxDist; }
  float GetExtraGap() const { return m_extraGap; }
  float GetMaxDeltaHeightRatio() const { return m_maxDeltaHeightRatio; }
  float GetMaxEntityDist() const { return m_maxEntityDist; }
  CEntityInfoManager* GetEntityInfoManager() const { return m_entityInfoManager; }

private:
  // The first entity that blocks the target point, which is moved back;
  // null when none does.
  CEntity* FindBlocker(CVector& target, CEntity* ignored);
  bool BlocksTarget(CEntity* other, CEntity* ignored, CVector& target, const CVector& unit, float distance,
                    float halfWidth, float halfHeight);

  EntityFilter m_filter;
  float m_maxDist;
  float m_maxDeltaHeightRatio;
  float m_maxEntityDist;
  float m_extraGap;
  CEntityInfoManager* m_entityInfoManager;
  CEntity* m_ownEntity;
  CVector m_origin;
  CVector m_verticalAxis;
};

// Steers to a point sampled along the segment to the next path node,
// SamplingStep further each UpdatePeriod while the shortcut is possible.
class CComputeTargetPoint_ShortCut : public IComputeTargetPoint {
public:
  CComputeTargetPoint_ShortCut(CHierarchicalPathFinder* pathFinder, const char* name);
  static IComputeTargetPoint* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CComputeTargetPointClass* GetClass() const override;
  bool Init(const CData* node) override;
  bool ReadParam(const CData* node) override;
  void Reset() override;
  // False only when the last node cannot be reached straight.
  bool ComputeTargetPoint(const CPointWrapper& pathTarget, CPointWrapper& target) override;

  float GetSamplingStep() const { return m_samplingStep; }
  float GetUpdatePeriod() const { return m_updatePeriod; }
  float GetMaxDistSquared() const { return m_maxDistSquared; }
  float GetMaxDeltaHeight() const { return m_maxDeltaHeight; }
  const CPointWrapper& GetShortCutTarget() const { return m_shortCutTarget; }

private:
  bool CanShortCut(const CPointWrapper& pathTarget, const CVector& sample);

  float m_samplingStep;
  float m_maxDistSquared;
  float m_maxDeltaHeight;
  CVector m_segmentStart;
  CVector m_segmentEnd;
  CPointWrapper m_shortCutTarget;
  float m_sampledLength;
  float m_updatePeriod;
  float m_lastUpdateDate;
};

// The start node: the cheapest reachable node with a usable way out; the
// goal node: the one a node id attached to the goal names, else the
// cheapest with a way in.
class CFindNodesFromPositions_NearestReachable : public IFindNodesFromPositions {
public:
  CFindNodesFromPositions_NearestReachable(CHierarchicalPathFinder* pathFinder, const char* name)
      : IFindNodesFromPositions(pathFinder, name) {}
  static IFindNodesFromPositions* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CFindNodesFromPositionsClass* GetClass() const override;
  bool FindNodes(const CPointWrapper& from, const CPointWrapper& to, CHierarchicalGraph* graph,
                 uint8_t* searchContext, int32_t* fromNode, int32_t* toNode) override;
};

}  // namespace Nav
