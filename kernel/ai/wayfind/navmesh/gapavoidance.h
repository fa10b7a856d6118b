#pragma once
// The gap dynamic avoidance: steers a mover towards its target while
// keeping clear of the entities moving around it. At each rebuild the
// entities around are projected onto a lateral axis laid across the way to
// the target, into the world's collision diagram (Nav::CGapManager): for
// every lateral offset, how soon something stands in the way and how fast
// it moves along the mover's direction. Lateral offsets (candidates) are
// then scored, one is tested for reachability and taken, and a speed and an
// avoidance state (free, slowing, blocked, queueing, pushing, stuck) are
// chosen.
//
// Two forms run the same steps:
// - Nav::CGapDynamicAvoidance ("CGapDynamicAvoidance"), the dynamic
//   avoidance of a spatial-graph path finder, which fills a Nav::Move;
// - Nav::CGoto_GapDynamicAvoidance ("CGoto_GapDynamicAvoidance"), a goto
//   modifier of the hierarchical path finder, which steers through the
//   path finder's steering modifier and, in deterministic mode, charges its
//   work to the time manager's clock.
// Nav::CGapAvoidanceCore holds what they share; the owner's part (its
// speed, its reachability test, its new-path flag, its budget) is reached
// through the hooks each form implements.
//
// The collision diagram is shared scratch of the world: each rebuild
// resets it and the candidates are read from it in the same update.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/hierarchical/hpfmodifier.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/navmesh/gapmanager.h"
#include "kernel/ai/wayfind/pathfinding/dynamicavoidance.h"

namespace Nav {

class CAction;
class CEntity;
class CEntityHeight;
class CEntityInfoManager;
class CEntityWidth;
class CPathFinder;
struct Move;

// The state a mover makes visible: (entity, previous state, new state).
typedef void (*AvoidanceStateCallback)(CEntity* entity, int32_t previous, int32_t next);

class CGapAvoidanceCore {
public:
  enum State { Free = 0, Slowing = 1, Blocked = 2, Queueing = 3, Pushing = 4, Stuck = 5 };

  class CCandidate : public CObject {
  public:
    CCandidate() : score(0.0f), offset(0.0f), time(0.0f), speed(0.0f) {}
    CVector position;
    // Lower is better.
    float score;
    float offset;
    // The earliest blocking time in the mover's corridor at that offset.
    float time;
    float speed;
  };
  typedef CVarList<CCandidate>::CCell CCandidateCell;

  // What the per-update steps ask the caller to do.
  enum StepResult { kGoOn, kStop, kStand };

  explicit CGapAvoidanceCore(CEntity* entity);
  virtual ~CGapAvoidanceCore();

  // ---- the owner's part
  virtual float OwnerSpeed() const = 0;
  virtual bool OwnerCanGo(const CVector& from, const CVector& to) = 0;
  // Asks the owner to plan a new path at its next update.
  virtual void OwnerNeedsNewPath() = 0;
  // Whether a rebuild due (and not yet late) may run in this update.
  virtual bool RebuildMayRun() const { return true; }
  // One entity added to the diagram.
  virtual void ChargeEntity() {}

  // ---- the steps
  virtual void RefreshCollisionDiagram();
  virtual void AddEntity(CEntity* other);
  virtual void AddCircleObstacle(CEntity* other, float obstacleWidth, float time);
  virtual void AddRectangleObstacle(const CVector& centre, const CVector& heading, float obstacleWidth, float length,
                                    float speed);
  virtual void SelectCandidate();
  virtual void EvaluateCandidate(CCandidate& out, float offset, CVarList<CGap>::CCell* cell, float time, bool bias);
  virtual void TestNextCandidate();

  // One key of the configuration; handled false for a key not of the
  // table.
  bool ReadGapKey(const CData* node, bool* handled);
  // Services, attributes, the candidate list; false without a gap manager.
  bool SetUpCore();
  void ResetCore();
  void SetCourtesy(float value);
  void SetState(int32_t newState);
  void UpdateState();
  bool KeepCurrentCandidate();
  void GenerateCandidates();
  // Steps 1 to 7 of an update (kStop: the target is not to be reached;
  // kStand: the mover stands this update), then the rebuild, the choice and
  // the state.
  StepResult BeginUpdate(const CVector& target, bool goalChanged);
  void FinishUpdate();
  // The direction towards the sub-target (x-z), with Smoothing turned from
  // the heading by no more than the turning rate allows (turned then);
  // false when the sub-target is on the mover.
  bool SteerDirection(CVector& direction, bool* turned) const;
  // Strafing with hysteresis; the sub-target's offset from the line
  // towards the target decides.
  bool DecideStrafing();

  // The width attribute's value, OneMeter without one; a width of 0 or
  // less would step the rectangle lanes by nothing, so it counts as
  // OneMeter as well.
  float MoverWidth() const;
  float LateralOffsetOf(const CVector& p) const;
  float ForwardTimeOf(const CVector& p) const;

  // ---- configuration
  float entityDistMax;
  float ttiMax;
  float diagramHalfWidth;
  float diagramRefreshPeriod;
  float candidateSpacing;
  float extraGap;
  bool continuousSpeed;
  float maxSpeedReduction;
  float courtesy;
  float queueingDelay;
  float pushingDelay;
  float stuckDelay;
  int32_t maxCollisionTestsPerFrame;
  bool smoothing;
  float smoothingAngleMax;
  float strafeDistMin;
  float strafeDistMax;

  // ---- state
  CEntityInfoManager* entityInfoManager;
  CGapManager* gapManager;
  AvoidanceFilter avoidanceFilter;
  CEntity* entity;
  CVector position;
  CEntityHeight* heightAttribute;
  CEntityWidth* widthAttribute;
  float width;
  CVector goal;
  CVector subTarget;
  int32_t reportedState;
  int32_t state;
  CVector lateralAxis;
  CVector upAxis;
  CVector forwardAxis;
  float horizon;
  float verticalTolerance;
  float goalDistance;
  float nextDiagramTime;
  CVarList<CCandidate>* candidates;
  float chosenOffset;
  float chosenTime;
  float chosenSpeed;
  CCandidateCell* current;
  bool forceRefresh;
  bool refreshed;
  bool replan;
  bool strafing;
  float timer;
  float inverseHalfWidth;
  float inverseCourtesyTime;
  float inverseSpeed;
  AvoidanceStateCallback stateCallback;

private:
  CGapAvoidanceCore(const CGapAvoidanceCore&) = delete;
  CGapAvoidanceCore& operator=(const CGapAvoidanceCore&) = delete;

  void InsertGap(float start, float end, float depth, float speed, bool wide);
  void InsertCandidateByScore(const CCandidate& candidate);
  float CandidateMinimumSpeed() const;
};

class CGapDynamicAvoidance : public IDynamicAvoidance, public CGapAvoidanceCore {
public:
  explicit CGapDynamicAvoidance(CPathFinder* owner);
  static IDynamicAvoidance* Create(CPathFinder* owner);

  const CDynamicAvoidanceClass* GetClass() const override;
  bool CanGoStraight(const CVector&) override { return true; }
  void ComputeMove(const CVector& target, Move& move) override;
  bool ReadParam(const CData* node) override;
  bool SetUp() override { return SetUpCore(); }
  void Reset() override { ResetCore(); }
  void SetAvoidanceFilter(AvoidanceFilter filter) override { avoidanceFilter = filter; }
  AvoidanceFilter GetAvoidanceFilter() const override { return avoidanceFilter; }
  virtual void IssueMove(Move& move);

  float OwnerSpeed() const override;
  bool OwnerCanGo(const CVector& from, const CVector& to) override;
  void OwnerNeedsNewPath() override;

  CPathFinder* owner;
};

class CGoto_GapDynamicAvoidance : public IGoto, public CGapAvoidanceCore {
public:
  CGoto_GapDynamicAvoidance(CHierarchicalPathFinder* owner, const char* name);
  static IGoto* Create(CHierarchicalPathFinder* owner, const char* name);

  // The modifier base reads the node, then SetUp.
  bool Init(const CData* node) override;
  // The table's keys; the rest to the modifier base ('_' names only).
  bool ReadParam(const CData* node) override;
  void Reset() override { ResetCore(); }
  const CGotoClass* GetClass() const override;
  bool Goto(const CPointWrapper& target, CAction& action) override;
  virtual bool SetUp() { return SetUpCore(); }
  virtual bool IssueMove(CAction& action);

  float OwnerSpeed() const override;
  bool OwnerCanGo(const CVector& from, const CVector& to) override;
  void OwnerNeedsNewPath() override;
  bool RebuildMayRun() const override;
  void ChargeEntity() override;

  // The time manager's "UpdateCollisionDiagram" estimate, charged per
  // entity in deterministic mode; -1 otherwise.
  int32_t estimatedTask;
};

}  // namespace Nav
