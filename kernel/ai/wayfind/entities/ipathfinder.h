#pragma once
// Nav::IPathFinder: the brain service of path finding (class "IPathFinder",
// the parent record of the path finders). Agents ask it, once per frame,
// for the next move towards a goal (FindNextMove) and copy its own action
// (made at construction from the class of the brain's action, so it has
// the same attributes) into the brain's. Perception reaches it through an
// entity's brain to find the graph vertex an entity can reach.
//
// The interface keeps the speed, the goal distances, the constraint and
// the heuristic; searching is its implementations' (Nav::CPathFinder over
// the spatial graphs).
#include <cstdint>

#include "kernel/ai/wayfind/entities/service.h"

namespace Nav {

class CAction;
class CPointWrapper;
class CVector;
class IConstraint;
class IHeuristic;

class IPathFinder : public CBrainService {
public:
  // The own action from the brain action's class, the reset values, and
  // the estimated task "FindNextMove" when the time manager is
  // deterministic.
  explicit IPathFinder(CBrain* brain);
  // Deletes the own action.
  ~IPathFinder() override;

  // Speed OneMeter, goal distance 0.5 x OneMeter, exit OneMeter, no
  // constraint, no heuristic.
  void Reset() override;

  // The vertex of the path finder's graph nearest to point that the entity
  // can reach. Found: true, the wrapper moved to the vertex, and an
  // attached-vertex info in it given the vertex. Not found: false, the
  // wrapper at the entity's position with its point infos cleared.
  virtual bool FindNearestVertex(const CVector& point, CPointWrapper& wrapper) = 0;
  // The wrapper's position.
  virtual bool FindNextMove(const CPointWrapper& goal);
  virtual bool FindNextMove(const CVector& goal) = 0;
  virtual void SetSpeed(float speed) { m_speed = speed; }
  // goal < 0: 0.5 x OneMeter. An exit outside [goal distance, largest
  // float]: goal distance + 0.5 x OneMeter.
  virtual void SetGoalDistances(float goal, float exit);
  virtual bool EstimateCost(float* cost, const CPointWrapper& from, const CPointWrapper& to) = 0;
  virtual IConstraint* GetConstraint() const { return m_constraint; }
  virtual bool SetConstraint(IConstraint* constraint);
  virtual IHeuristic* GetHeuristic() const { return m_heuristic; }
  virtual bool SetHeuristic(IHeuristic* heuristic);
  virtual bool HasReachedGoal() = 0;
  virtual float GetRemainingDistance() = 0;
  // 0 searching or deferred, 1 a path, 2 no path.
  virtual int32_t GetPathStatus() = 0;
  virtual bool CanGo(const CPointWrapper& from, const CPointWrapper& to) = 0;
  virtual bool CanGo(const CVector& from, const CVector& to) = 0;

  CAction* GetOwnAction() const { return m_action; }
  float GetSpeed() const { return m_speed; }
  float GetGoalDistance() const { return m_goalDistance; }
  float GetGoalExitDistance() const { return m_goalExitDistance; }
  int32_t GetProfilingIndex() const { return m_profilingIndex; }

protected:
  CAction* m_action;
  IConstraint* m_constraint;
  IHeuristic* m_heuristic;
  float m_speed;
  float m_goalDistance;
  float m_goalExitDistance;
  int32_t m_profilingIndex;

private:
  IPathFinder(const IPathFinder&) = delete;
  IPathFinder& operator=(const IPathFinder&) = delete;
};

}  // namespace Nav
