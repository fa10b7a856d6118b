/*
 * Holds the settings that path finders share, together with a separate action made from the
 * brain's action class. Default distances are multiples of GetOneMeter, so they follow the host's
 * unit scale. Goal distances are corrected when set, so the exit distance does not fall below the
 * goal distance.
 */
#include "kernel/ai/wayfind/entities/ipathfinder.h"

#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

CAction* MakeOwnPathFinderAction(CBrain* brain) {
  const CActionClass* record = brain ? brain->GetActionClass() : nullptr;
  return record && record->GetFactory() ? record->GetFactory()() : nullptr;
}

}  // namespace

IPathFinder::IPathFinder(CBrain* brain)
    : CBrainService(brain),
      m_action(MakeOwnPathFinderAction(brain)),
      m_constraint(nullptr),
      m_heuristic(nullptr),
      m_speed(0.0f),
      m_goalDistance(0.0f),
      m_goalExitDistance(0.0f),
      m_profilingIndex(-1) {
  // Virtual dispatch in a constructor stops at this class, and the qualified name says so. A
  // derived Reset does not run here.
  IPathFinder::Reset();
  CTimeManager* time = GetCurrentTimeManager();
  if (time && time->IsDeterministic()) m_profilingIndex = time->FindEstimatedTask("FindNextMove");
}

IPathFinder::~IPathFinder() { delete m_action; }

void IPathFinder::Reset() {
  const float oneMeter = GetOneMeter();
  m_speed = oneMeter;
  m_goalDistance = 0.5f * oneMeter;
  m_goalExitDistance = oneMeter;
  m_constraint = nullptr;
  m_heuristic = nullptr;
}

bool IPathFinder::FindNextMove(const CPointWrapper& goal) { return FindNextMove(goal.GetPoint()); }

void IPathFinder::SetGoalDistances(float goal, float exit) {
  const float halfMeter = 0.5f * GetOneMeter();
  m_goalDistance = goal >= 0.0f ? goal : halfMeter;
  // With OneMeter at 1, goal 2 and exit 1 give an exit of 2.5. A NaN exit fails the comparisons
  // and gets the same default.
  m_goalExitDistance = m_goalDistance <= exit && exit <= 3.4028235e38f ? exit : m_goalDistance + halfMeter;
}

bool IPathFinder::SetConstraint(IConstraint* constraint) {
  m_constraint = constraint;
  return true;
}

bool IPathFinder::SetHeuristic(IHeuristic* heuristic) {
  m_heuristic = heuristic;
  return true;
}

}  // namespace Nav
