#pragma once
// The repulsor dynamic avoidance: the reactive alternative to the gap
// avoidance. It keeps no diagram; each update it looks for the entities
// that will come within 1.5 combined radii of the mover soon enough and,
// when one does, steers for a short while along a blend of the way to the
// target and a sidestep away from the threats, slowed by how sharp the turn
// is and how near the contact. With nothing threatening it moves straight
// at the target.
//
// Two forms run the same steps (Nav::CRepulsorCore):
// - Nav::CRepulsorDynamicAvoidance ("CRepulsorDynamicAvoidance"), the
//   dynamic avoidance of a spatial-graph path finder, which fills a
//   Nav::Move;
// - Nav::CGoto_RepulsorDynamicAvoidance ("CGoto_RepulsorDynamicAvoidance"),
//   a goto modifier of the hierarchical path finder, which steers through
//   the path finder's steering modifier and goes straight like
//   Nav::CGoto_Trivial when nothing threatens.
#include <cstdint>

#include "kernel/ai/wayfind/hierarchical/gototrivial.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/pathfinding/dynamicavoidance.h"

namespace Nav {

class CAction;
class CEntity;
class CEntityInfoManager;
class CPathFinder;
struct Move;

class CRepulsorCore {
public:
  static constexpr int32_t kMaxThreats = 25;
  static constexpr float kContactSphere = 1.5f;
  static constexpr float kUrgentTime = 5.0f;
  static constexpr float kSharpTurnCosine = 0.7f;
  static constexpr float kStandingTimeToTarget = 10000.0f;

  // The output of one update: a direction and a speed, and whether the
  // direction is the way straight at the target.
  struct COutput {
    CVector direction;
    float speed;
    bool straight;
  };

  explicit CRepulsorCore(CEntity* mover);
  virtual ~CRepulsorCore() {}

  // One key of the table; handled false for another key. A key without a
  // value is refused.
  bool ReadRepulsorKey(const CData* node, bool* handled);

  void DetectThreats(const CVector& target);
  void EvaluateThreat(CEntity* other, const CVector& target);
  // The earliest time the other's centre comes within 1.5 R of the mover's
  // (relative position d, relative velocity v); false when never.
  static bool SolveContactTime(const CVector& d, const CVector& v, float combinedRadius, float* contact);
  void ComputeAvoidDirection(const CVector& target);
  COutput ComputeOutput(const CVector& target) const;
  float Now() const;

  // ---- configuration (stored as read, no range limits)
  float dynDelayTime;
  float dynRatioAttrRep;
  float timeMinTrigger;
  float timeMaxTrigger;
  float slowSpeedFactor;
  float verySlowSpeedFactor;
  float detectionRadius;
  // ---- state
  AvoidanceFilter avoidanceFilter;
  CEntity* entity;
  CEntityInfoManager* entityInfoManager;
  float width;
  float speed;
  bool triggered;
  float earliestContact;
  CEntity* threats[kMaxThreats];
  int32_t threatCount;
  CVector avoidDirection;
  bool avoiding;
  float avoidUntil;
};

class CRepulsorDynamicAvoidance : public IDynamicAvoidance, public CRepulsorCore {
public:
  explicit CRepulsorDynamicAvoidance(CPathFinder* owner);
  static IDynamicAvoidance* Create(CPathFinder* owner);

  const CDynamicAvoidanceClass* GetClass() const override;
  bool CanGoStraight(const CVector&) override { return true; }
  void ComputeMove(const CVector& target, Move& move) override;
  // The table's keys only.
  bool ReadParam(const CData* node) override;
  bool SetUp() override { return true; }
  // A manoeuvre under way ends by time only.
  void Reset() override {}
  void SetAvoidanceFilter(AvoidanceFilter filter) override { avoidanceFilter = filter; }
  AvoidanceFilter GetAvoidanceFilter() const override { return avoidanceFilter; }

  CPathFinder* owner;

private:
  void Output(const CVector& target, Move& move) const;
};

class CGoto_RepulsorDynamicAvoidance : public CGoto_Trivial, public CRepulsorCore {
public:
  CGoto_RepulsorDynamicAvoidance(CHierarchicalPathFinder* owner, const char* name);
  static IGoto* Create(CHierarchicalPathFinder* owner, const char* name);

  const CGotoClass* GetClass() const override;
  bool Goto(const CPointWrapper& target, CAction& action) override;
  // The table's keys; the rest to the modifier base ('_' names only).
  bool ReadParam(const CData* node) override;
  // Ends a manoeuvre at once.
  void Reset() override;

private:
  bool Output(const CPointWrapper& target, CAction& action) const;
};

}  // namespace Nav
