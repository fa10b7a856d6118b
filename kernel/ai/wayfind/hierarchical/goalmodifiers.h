#pragma once
// The goal modifiers of the hierarchical path finder: the goal actually
// planned to for the destination asked for (as given, or pulled inside the
// navigation meshes), whether the entity has arrived (with a reach and a
// larger leave radius, so that an arrived entity stays arrived until it
// leaves), and whether the destination moved far enough from the planned
// goal to plan again.
#include "kernel/ai/wayfind/hierarchical/hpfmodifier.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

struct CGraphHandle;

class CRefineGoal_Trivial : public IRefineGoal {
public:
  CRefineGoal_Trivial(CHierarchicalPathFinder* pathFinder, const char* name) : IRefineGoal(pathFinder, name) {}
  static IRefineGoal* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CRefineGoalClass* GetClass() const override;
  // The goal, its altitude brought inside its local map's altitude range.
  void RefineGoal(const CPointWrapper& goal, CPointWrapper& refinedGoal) override;
};

// A goal outside every mesh becomes the best point inside the meshes that
// the trace from a nearby graph node reaches towards it; the last answer
// serves goals that moved by 0.1 m or less.
class CRefineGoal_NearestInsideAiMesh : public IRefineGoal {
public:
  CRefineGoal_NearestInsideAiMesh(CHierarchicalPathFinder* pathFinder, const char* name);
  static IRefineGoal* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CRefineGoalClass* GetClass() const override;
  void RefineGoal(const CPointWrapper& goal, CPointWrapper& refinedGoal) override;
  virtual void FindNearestInsideMesh(const CPointWrapper& goal, CPointWrapper& refinedGoal);
  // The 3D distance from the candidate to the goal, or the largest float
  // when the host's line test between them is blocked.
  virtual float GetCandidateCost(CGraphHandle* graph, const CVector& candidate, const CPointWrapper& goal,
                                 float radius);

  const CVector& GetCachedGoal() const { return m_cachedGoal; }
  const CVector& GetCachedRefinedGoal() const { return m_cachedRefinedGoal; }

private:
  // Both the largest float while empty; never cleared afterwards.
  CVector m_cachedGoal;
  CVector m_cachedRefinedGoal;
};

class CDetectGoalReached_Distance2D5 : public IDetectGoalReached {
public:
  CDetectGoalReached_Distance2D5(CHierarchicalPathFinder* pathFinder, const char* name);
  static IDetectGoalReached* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CDetectGoalReachedClass* GetClass() const override;
  // MaxDeltaHeight from the entity's height, the keys, then Reset.
  bool Init(const CData* node) override;
  bool ReadParam(const CData* node) override;
  void Reset() override { m_reached = false; }
  // Within the leave radius once reached, else the reach radius, on the
  // ground plane, and strictly within MaxDeltaHeight vertically; either
  // radius is at least one frame's step at the path finder's speed.
  bool IsGoalReached(const CPointWrapper& position, const CPointWrapper& goal) override;

  float GetMaxDeltaHeight() const { return m_maxDeltaHeight; }
  bool WasReached() const { return m_reached; }

protected:
  bool m_reached;
  float m_maxDeltaHeight;
};

class CDetectGoalReached_Distance3D : public IDetectGoalReached {
public:
  CDetectGoalReached_Distance3D(CHierarchicalPathFinder* pathFinder, const char* name)
      : IDetectGoalReached(pathFinder, name), m_reached(false) {}
  static IDetectGoalReached* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CDetectGoalReachedClass* GetClass() const override;
  bool Init(const CData* node) override;
  void Reset() override { m_reached = false; }
  bool IsGoalReached(const CPointWrapper& position, const CPointWrapper& goal) override;

private:
  bool m_reached;
};

// Also arrived when the queue has made the entity wait where it stands
// within MaxDist of the goal; that check is skipped while a counter, raised
// by one per skip, stays below the world date.
class CDetectGoalReached_DontQueue : public CDetectGoalReached_Distance2D5 {
public:
  CDetectGoalReached_DontQueue(CHierarchicalPathFinder* pathFinder, const char* name);
  static IDetectGoalReached* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CDetectGoalReachedClass* GetClass() const override;
  bool Init(const CData* node) override;
  bool ReadParam(const CData* node) override;
  void Reset() override;
  bool IsGoalReached(const CPointWrapper& position, const CPointWrapper& goal) override;

  float GetMaxDist() const { return m_maxDist; }
  float GetSkipCounter() const { return m_skipCounter; }

private:
  float m_maxDist;
  float m_skipCounter;
};

class CDetectGoalChanged_Distance3D : public IDetectGoalChanged {
public:
  CDetectGoalChanged_Distance3D(CHierarchicalPathFinder* pathFinder, const char* name);
  static IDetectGoalChanged* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CDetectGoalChangedClass* GetClass() const override;
  bool Init(const CData* node) override;
  bool ReadParam(const CData* node) override;
  void Reset() override { m_lastRetryDate = 0.0f; }
  // Moved farther than MaxDist; or, after a search that found no node for
  // the goal, moved at all, at most once per 0.8 s (1.2 s when the follow
  // task may not run).
  bool HasGoalChanged(const CPointWrapper& plannedGoal, const CPointWrapper& goal) override;

  float GetMaxDist() const { return m_maxDist; }

private:
  float m_maxDist;
  float m_lastRetryDate;
};

}  // namespace Nav
