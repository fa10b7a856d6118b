#pragma once
// The second gap dynamic avoidance. Like the first (gapavoidance.h) it
// projects the entities around the mover into the world's collision
// diagram (Nav::CGapManager), but it chooses differently: it keeps the
// sub-target while a clear corridor leads to it, otherwise it scores a
// straight candidate and lateral offsets spreading outwards with a spacing
// growing by 10 % a step (turn, deviation, congestion, crowded corridor,
// oncoming traffic), tests the best ones against the mesh, and queues,
// pushes or slows down behind slower obstacles.
//
// Two forms run the same steps (Nav::CGapAvoidanceV2Core):
// - Nav::CGapDynamicAvoidance_v2 ("CGapDynamicAvoidance_v2"), the dynamic
//   avoidance of a spatial-graph path finder, which fills a Nav::Move, may
//   strafe, and answers CanGoStraight from a narrow diagram;
// - Nav::CGoto_GapDynamicAvoidance_v2 ("CGoto_GapDynamicAvoidance_v2"), the
//   default goto modifier of the hierarchical path finder, which steers
//   through the path finder's steering modifier and keeps a polar diagram
//   of the directions blocked by touching entities to raise path costs.
//   In a world without a gap manager it steers straight like
//   Nav::CGoto_Trivial.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/hierarchical/gototrivial.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/navmesh/gapavoidance.h"
#include "kernel/ai/wayfind/navmesh/gapmanager.h"
#include "kernel/ai/wayfind/pathfinding/dynamicavoidance.h"

namespace Nav {

class CAction;
class CEntity;
class CEntityHeight;
class CEntityInfoManager;
class CEntityLength;
class CEntityWidth;
class CPathFinder;
struct Move;

class CGapAvoidanceV2Core {
public:
  enum State { Free = 0, Slowing = 1, Blocked = 2, Queueing = 3, Pushing = 4, Stuck = 5 };

  class CCandidate : public CObject {
  public:
    CCandidate() : score(0.0f), offset(0.0f), speed(0.0f), time(0.0f), obstacleSpeed(0.0f) {}
    // The point to steer to.
    CVector position;
    // Lower is better.
    float score;
    float offset;
    // The speed allowed on its way.
    float speed;
    // The expected time of free travel.
    float time;
    // The lowest obstacle speed met on its way.
    float obstacleSpeed;
  };
  typedef CVarList<CCandidate>::CCell CCandidateCell;
  typedef CVarList<CGap>::CCell CGapCell;

  // What the first steps of an update leave to the form: go on with the
  // diagram, stop (no speed or the target on the mover), stand this
  // update, or leave the avoidance and go straight at the goal.
  enum StepResult { kGoOn, kStop, kStand, kLeave };

  explicit CGapAvoidanceV2Core(CEntity* mover);
  virtual ~CGapAvoidanceV2Core();

  // ---- the owner's part
  virtual float OwnerSpeed() const = 0;
  virtual bool OwnerCanGo(const CVector& from, const CVector& to) = 0;
  // Asks the owner to plan a new path at its next update.
  virtual void OwnerNeedsNewPath() = 0;
  // The target moved away from the goal enough to count as a new goal.
  virtual bool GoalMoved(const CVector& target) = 0;
  // A rebuild due at nextDate may run now.
  virtual bool RebuildMayRun(float, float) const { return true; }
  // Called for every entity projected into the diagram.
  virtual void ChargeEntity() {}
  // The polar diagram's part of a rebuild (goto form).
  virtual void ClearSectors() {}
  virtual void AddSectorOf(CEntity*, const CVector&, float) {}

  // ---- the steps
  virtual void UpdateInverseSpeed();
  virtual void RefreshCollisionDiagram();
  virtual void AddEntity(CEntity* other);
  virtual void AddCircleObstacle(CEntity* other, float obstacleWidth, float time);
  virtual void AddRectangleObstacle(const CVector& centre, const CVector& axis, float obstacleWidth, float length,
                                    float speed);
  virtual void SelectCandidate();
  // t is the lateral offset and u the depth the candidate's side allows.
  virtual void EvaluateCandidate(CCandidate& out, float t, CGapCell* cell, float u, bool centreBlocked);
  virtual float SpeedForDepth(float speed, float depth, float obstacleSpeed);
  virtual void TestNextCandidate();

  // One key of the table shared by both forms; handled false for another
  // key.
  bool ReadKey(const CData* node, bool* handled);
  // Services, attributes, the candidate list; false without a gap manager.
  bool SetUpCore();
  void ResetCore();
  void SetState(int32_t newState);
  void UpdateState();
  bool IsAvoiding() const;
  bool KeepCurrentCandidate();
  void GenerateCandidates();
  // Steps 1 to 7 of an update; then Continue runs the diagram, the choice
  // and the state.
  StepResult BeginUpdate(const CVector& target);
  void Continue();
  // Width, length and height, the axes, the speed and its times.
  void ComputeFrame();
  // Leaves the avoidance: straight at the target at full speed.
  void LeaveAvoidance(const CVector& target);

  // The width attribute's value, OneMeter without one; a width of 0 or
  // less would step the rectangle rays by nothing, so it counts as
  // OneMeter as well.
  static float WidthOf(const CEntity* entity);
  float LateralOffsetOf(const CVector& p) const;
  float ForwardTimeOf(const CVector& p) const;
  static bool IsUnset(const CVector& p);
  void EmptyCandidates();
  // The entities the diagrams look at.
  template <class Visit>
  void VisitEntities(Visit visit);
  // The entity is on another level than the mover.
  bool IsOnAnotherLevel(CEntity* other, const CVector& delta) const;
  // Half the width of the mover's body corridor.
  float HalfCorridor() const { return 0.5f * width + extraGap; }

  // ---- configuration (public: the engine writes some between updates)
  float entityDistMax;
  float diagramRefreshPeriod;
  float diagramMaxLength;
  float diagramHalfWidth;
  float candidateSpacing;
  float extraGap;
  bool continuousSpeed;
  float minSpeed;
  float courtesy;
  float queueingDelay;
  float pushingDelay;
  float stuckDelay;
  int32_t maxCollisionTestsPerFrame;
  float maxAngularSpeed;
  bool crowdMode;

  // ---- state
  CEntityInfoManager* entityInfoManager;
  CGapManager* gapManager;
  AvoidanceFilter avoidanceFilter;
  CEntity* entity;
  CVector position;
  CEntityHeight* heightAttribute;
  CEntityWidth* widthAttribute;
  CEntityLength* lengthAttribute;
  float width;
  float effectiveLength;
  bool elongated;
  CVector goal;
  CVector subTarget;
  int32_t reportedState;
  CVector lateralAxis;
  CVector upAxis;
  CVector forwardAxis;
  float horizon;
  float verticalTolerance;
  float goalDistance;
  float nextDiagramTime;
  CVarList<CCandidate>* candidates;
  float chosenOffset;
  float chosenOffsetCopy;
  float chosenScore;
  float chosenTime;
  float chosenSpeed;
  float chosenObstacleSpeed;
  CCandidateCell* current;
  bool forceRefresh;
  bool refreshed;
  bool replan;
  float timer;
  float inverseHalfWidth;
  float inverseSpeed;
  float halfLengthTime;
  float courtesyTime;
  int32_t state;
  AvoidanceStateCallback stateCallback;

private:
  CGapAvoidanceV2Core(const CGapAvoidanceV2Core&) = delete;
  CGapAvoidanceV2Core& operator=(const CGapAvoidanceV2Core&) = delete;

  void InsertGap(float start, float end, float depth, float speed, bool wide);
  void InsertCandidateByScore(const CCandidate& candidate);
  float MidSpeed() const;
  // The time a disc or a rectangle entering the diagram is met at; false
  // when it adds nothing.
  bool DiscTime(const CVector& delta, float otherWidth, float ahead, float closing, float* t) const;
  bool RectangleTime(const CVector& delta, const CVector& a, float otherWidth, float length, float ahead,
                     float closing, float* t) const;
  // One side's lateral candidates (direction +1 or -1) from its start cell.
  void GenerateSide(CGapCell* start, float s, bool centreBlocked, float direction);
  bool CorridorBlocks(const CGap& cell, float v, float m, float tm, float len, bool* clear) const;
};

class CGapDynamicAvoidance_v2 : public IDynamicAvoidance, public CGapAvoidanceV2Core {
public:
  explicit CGapDynamicAvoidance_v2(CPathFinder* owner);
  static IDynamicAvoidance* Create(CPathFinder* owner);

  const CDynamicAvoidanceClass* GetClass() const override;
  bool CanGoStraight(const CVector& target) override;
  void ComputeMove(const CVector& target, Move& move) override;
  bool ReadParam(const CData* node) override;
  bool SetUp() override { return SetUpCore(); }
  void Reset() override;
  void SetAvoidanceFilter(AvoidanceFilter filter) override { avoidanceFilter = filter; }
  AvoidanceFilter GetAvoidanceFilter() const override { return avoidanceFilter; }
  virtual void IssueMove(Move& move);

  float OwnerSpeed() const override;
  bool OwnerCanGo(const CVector& from, const CVector& to) override;
  void OwnerNeedsNewPath() override;
  bool GoalMoved(const CVector& target) override;

  CPathFinder* owner;
  float strafeRadius;
  // The cosine of the strafe angle.
  float strafeAngle;
  bool strafing;

private:
  // A move of the given speed towards the point (the fallback direction
  // when it lies on the mover).
  void MoveTowards(Move& move, float speed, const CVector& point, const CVector& fallback) const;
};

class CGoto_GapDynamicAvoidance_v2 : public CGoto_Trivial, public CGapAvoidanceV2Core {
public:
  class CPolarDiagramSector : public CObject {
  public:
    CPolarDiagramSector() : cosHalfAngle(1.0f) {}
    // From the mover towards the blocking entity; x and z used.
    CVector direction;
    // 0 blocks the whole half plane.
    float cosHalfAngle;
    bool Blocks(const CVector& d) const { return cosHalfAngle < d.x * direction.x + d.z * direction.z; }
  };
  static const uint32_t kSectors = 36;
  static const float kBlockedCostFactor;

  CGoto_GapDynamicAvoidance_v2(CHierarchicalPathFinder* owner, const char* name);
  ~CGoto_GapDynamicAvoidance_v2() override;
  static IGoto* Create(CHierarchicalPathFinder* owner, const char* name);

  // The table's keys only: '_' keys are refused as well.
  bool ReadParam(const CData* node) override;
  // The modifier base reads the node, then SetUp; without a gap manager
  // the goto stays and steers straight.
  bool Init(const CData* node) override;
  void Reset() override;
  const CGotoClass* GetClass() const override;
  bool Goto(const CPointWrapper& target, CAction& action) override;
  bool GetCost(CEntity* entity, const CPointWrapper& from, const CPointWrapper& to, IConstraint* constraint,
               float* cost) override;
  virtual bool SetUp();
  virtual void RefreshPolarDiagram();
  virtual void AddCircleSector(CEntity* other, const CVector& offset, float otherWidth);
  virtual void AddRectangleSector(CEntity* other, const CVector& offset, float otherWidth, float length);
  virtual bool IssueMove(CAction& action);

  // Unlike the key, neither checks the mover's width nor resizes the
  // candidate list.
  void SetDiagramHalfWidth(float halfWidth);
  const CVector& GetSubTarget() const { return subTarget; }

  float OwnerSpeed() const override;
  bool OwnerCanGo(const CVector& from, const CVector& to) override;
  void OwnerNeedsNewPath() override;
  bool GoalMoved(const CVector& target) override;
  bool RebuildMayRun(float now, float nextDate) const override;
  void ChargeEntity() override;
  void ClearSectors() override;
  void AddSectorOf(CEntity* other, const CVector& delta, float otherWidth) override;

  // The time manager's "UpdateCollisionDiagram" estimate, added to the
  // frame's estimated total per entity; -1 when none.
  int32_t estimatedTask;
  float nextPolarTime;
  CVarList<CPolarDiagramSector>* sectors;

private:
  bool Steer(float targetSpeed, CAction& action);
};

}  // namespace Nav
