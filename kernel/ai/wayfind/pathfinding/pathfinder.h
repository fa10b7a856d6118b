#pragma once
// Nav::CPathFinder: the brain service ("CPathFinder") that moves one entity
// towards a goal over a spatial graph. Once per frame an agent calls
// FindNextMove with the goal: the path finder decides whether its path
// still holds, searches a new one with the graph A* when it must, picks
// the next sub-goal along the path, steers towards a target and writes the
// move into its own action's attributes.
//
// Every stage calls a strategy chosen by name from its table (see
// pathfinderstrategies.h); the path's cost comes from a pluggable
// constraint, the search's guess from a pluggable heuristic. Searches,
// sub-goal choices, move-mode checks and accident checks are tasks of the
// world's time manager:
//   aperiodic "CPathFinder::FindNextMove::ASTAR"
//   periodic  "CPathFinder::FindNextMove::CheckAccident",
//             "CPathFinder::FindNextMove::NewSubGoal",
//             "CPathFinder::FindNextMove::Goto"
// A search the frame's budget cannot pay for is deferred (the entity keeps
// to the planned goal and gains priority); with "AvoidCpuPeaks" it is cut
// into slices over frames. The world's graph search memory is shared:
// another entity's search restarts a sliced one.
//
// Distances read from data are metres (times the world's OneMeter); times
// are seconds; angles degrees. Nothing is allocated per decision.
#include <cstdint>

#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/strategymaps.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"

namespace Nav {

class CActionAcceleration;
class CActionRotate;
class CActionSpeed;
class CActionSteering;
class CActionVerticalSpeed;
class CAstarData;
class CEntity;
class CEntityCanFly;
class CEntityWidth;
class CFindNearestData;
class CPointMapper;
class CPathObjectManager;
class IDynamicAvoidance;

// One decision.
struct Move {
  float speed;
  CVector direction;
  // Pitch, yaw and roll of the facing while strafing; the path finder
  // applies the yaw to the torso.
  CAngles orientation;
  // Face orientation while moving along direction.
  uint8_t strafe;
  uint8_t reserved;
};

class CPathFinder : public IPathFinder {
public:
  // Timing of the sliced A* for one constraint class.
  class CConstraintInfo : public CObject {
  public:
    CConstraintInfo() : sampleCount(0), meanTime(0.0005f), timeDeviation(0.0f), deviationFactor(0.2f) {}
    uint32_t sampleCount;
    float meanTime;
    float timeDeviation;
    float deviationFactor;
  };

  static const uint32_t kDefaultPathSize = 50;

  explicit CPathFinder(CBrain* brain);
  // Leaves the path object manager; deletes the statistics and the
  // dynamic avoidance.
  ~CPathFinder() override;
  static CBrainService* Create(CBrain* brain);

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  void Reset() override;
  const CBrainServiceClass* GetClass() const override;
  void Update() override;
  bool FindNearestVertex(const CVector& point, CPointWrapper& wrapper) override;
  bool FindNextMove(const CPointWrapper& goal) override;
  bool FindNextMove(const CVector& goal) override;
  // Capped by the entity's CEntityMaxSpeed.
  void SetSpeed(float speed) override;
  bool EstimateCost(float* cost, const CPointWrapper& from, const CPointWrapper& to) override;
  // Only objects of a class deriving from "CConstraint"; the constraint is
  // given the path finder's graph.
  bool SetConstraint(IConstraint* constraint) override;
  bool HasReachedGoal() override;
  float GetRemainingDistance() override;
  int32_t GetPathStatus() override;
  bool CanGo(const CPointWrapper& from, const CPointWrapper& to) override;
  bool CanGo(const CVector& from, const CVector& to) override;

  virtual void ResetPath();
  virtual bool SetGraph(CSpatialGraph* graph);
  virtual bool SetGraphByName(const char* name);
  virtual void ForceReplan() { forceReplan = 1; }
  virtual bool CheckRotationAttributes();
  virtual bool CheckSpeedAttributes();
  virtual bool CheckWidthAttribute();
  virtual bool CheckFindVertexData();
  virtual bool ComputePath(bool accidentNow, uint8_t* changed, const CPointWrapper* goalWrapper);
  virtual bool ApplyMove(Move& move);
  virtual void CheckAccident();
  virtual void ResetAccidentCheck();
  virtual void AccumulateDistance(const Move& move);
  virtual void OnPathObjectChanged(int32_t change);

  // The graph vertex of a point: an attached vertex of this graph, the
  // point mapper's answer, else the find-vertex strategy (the entity's own
  // position at most once per frame).
  CVertex* GetVertexOf(const CPointWrapper& wrapper);
  CEntity* GetEntity() const;
  // The entity's CEntityWidth, 0 without one.
  float GetEntityWidth() const;
  // The path's modifier of the edge leading to the node at the path index
  // (none at index 0 or -1).
  CEdgeCostModifier* GetEdgeObject() const;
  const CConstraintInfo* GetConstraintInfo(int32_t i) const {
    return i >= 0 && i < constraintInfoCount ? &constraintInfos[i] : nullptr;
  }

  // ---- the state the strategies read and write
  CConstraintShortestPath defaultConstraint;
  CHeuristicEuclidianDistance defaultHeuristic;
  float distMinNewGoal;
  float distStop;
  float distSlowDown;
  float distGoalSlowDown;
  float maxDeltaHeight;
  float distSubgoalMax;
  float maxDeltaAngle;
  int32_t nbMaxSubgoal;
  float holeHeight;
  float holeDistToEdge;
  float widthRatioForHoleDetection;
  float cpuPrudence;
  uint8_t avoidCpuPeaks;
  uint8_t updateTorsoRotate;
  CSpatialGraph* graph;
  int32_t graphIndex;
  CPath path;
  PathFinderStopStrategy stopCondition;
  NearestVertexStrategy findVertex;
  CanGoToStrategy canGo;
  NewSubGoalStrategy nextSubGoal;
  ComputeTargetPointStrategy targetPoint;
  CanUseSimpleMoveStrategy canUseSimpleMove;
  MoveToStrategy simpleMove;
  MoveToStrategy complexMove;
  uint8_t arrived;
  uint8_t pathFound;
  uint8_t searchDeferred;
  uint8_t searchInProgress;
  uint8_t astarAllowed;
  uint8_t insideGoal;
  float lastDecisionTime;
  CVector requestedGoal;
  CVector goalOffset;
  CVector goal;
  CVector searchGoal;
  CVector subGoal;
  CVector target;
  CVector position;
  CVector previousPosition;
  CVertex* startVertex;
  CVertex* goalVertex;
  int32_t pathIndex;
  int32_t shortcutOverride;
  CVector plannedGoal;
  CVertex* plannedStartVertex;
  CVertex* plannedGoalVertex;
  CEntityWidth* width;
  CEntityCanFly* canFly;
  CActionRotate* rotate;
  CActionSteering* steering;
  CActionAcceleration* acceleration;
  CActionSpeed* speedAttribute;
  CActionVerticalSpeed* verticalSpeed;
  CAstarData* astarData;
  CFindNearestData* findNearestData;
  CPointMapper* pointMapper;
  int32_t astarTask;
  int32_t checkAccidentTask;
  int32_t newSubGoalTask;
  int32_t gotoTask;
  uint8_t accident;
  float accidentRatio;
  float travelled;
  float expected;
  float lastStep;
  float subGoalDistance;
  float expectedSinceSubGoal;
  CConstraintInfo* constraintInfos;
  int32_t constraintInfoCount;
  IDynamicAvoidance* dynamicAvoidance;
  uint8_t applyMove;
  uint8_t forceReplan;
  uint8_t simpleMoveAllowed;
  int32_t smoothingIndex;
  uint32_t smoothingVertex;
  float smoothingCarry;
  float smoothingSpeed;
  uint8_t startVertexCached;
  CVertex* cachedStartVertex;
  // "MaxPathSize" as read; the path is sized by Init.
  uint32_t pathCapacity;

private:
  CPathFinder(const CPathFinder&) = delete;
  CPathFinder& operator=(const CPathFinder&) = delete;

  bool Decide(const CPointWrapper* goalWrapper);
  bool ComputeNextMove(Move& move, const CPointWrapper* goalWrapper);
  bool DecideReplan(CEdgeCostModifier* edgeObject);
  void RunSubGoalStage(CEdgeCostModifier* edgeObject, bool searched);
  void RunMoveStage(Move& move);
  bool ReadStrategyKey(const char* key, const char* value, bool* handled);
  void InstallDefaults();
  bool CreateDynamicAvoidance(CData* node);
  void LookUpAttributes();
  void LookUpTasks();
  static void PathObjectChanged(int32_t change, CPathFinder* pathFinder);

  // The manager this path finder registered with, or null.
  CPathObjectManager* m_pathObjectManager;
};

}  // namespace Nav
