#pragma once
// What the agents use of the hierarchical path finding: the hierarchical
// path finder (a brain service) and the hierarchical graph with its
// database queries and graph handles. The traversals that search it for
// places are in hierarchicaltraversal.h and placetraversals.h.
//
// The default visibility tests and danger levels of the hiding and fleeing
// searches, which the agents may replace.
#include <cstdint>

#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/hpfmodifier.h"
#include "kernel/ai/wayfind/hierarchical/hpfpathbuffer.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CAgent;
class CData;
class CEntity;
class CHierarchicalGraph;
class CHierarchicalGraphTraversal;
class CHierarchicalGraphManagerContext;
class CBaseSlot;
struct CGraphHandle;

// The cost of a node for a sorted node query: (box centre, the node with
// its id attached, cost out, user); false rejects the node.
typedef bool (*NodeCostCallback)(const CPointWrapper& centre, const CPointWrapper& node, float* cost, void* user);
class IConstraint;

// One node of a path handed to the hierarchical path finder.
struct CHierarchicalPathNode {
  CVector position;
  int32_t nodeId;
};

// One node record of the A* searches, in the pool all path finders share:
// the node (its id, its data and the sector slot holding that copy), the
// graph it was found in, the edge that reached it, the costs and the
// parent.
struct CHpfAstarRecord {
  int32_t node;
  const uint8_t* nodeData;
  CBaseSlot* nodeSlot;
  CGraphHandle* link;
  const uint8_t* edge;
  CBaseSlot* edgeSlot;
  float f;
  float h;
  float g;
  CHpfAstarRecord* parent;
};

// The A* pools: 1024 node records, an open and a closed list of 1024
// entries (an empty slot is null), with the used lengths of the current
// search. Created by the first path finder that initialises, freed when
// the last live path finder is destroyed.
struct CHpfAstarPools {
  static const uint32_t kRecordCount = 1024;
  CHpfAstarRecord* records;
  CHpfAstarRecord** openList;
  CHpfAstarRecord** closedList;
  uint32_t recordsUsed;
  uint32_t openUsed;
  uint32_t closedUsed;
};

// A path record as the record and refinement areas hold it: node id (1 for
// a free point), position, level, id count, then the ids.
struct CHpfPathRecord {
  int32_t nodeId;
  float position[3];
  uint16_t level;
  uint16_t idCount;
};

class CHierarchicalPathFinder : public IPathFinder {
public:
  enum DataMode { kFlatMode = 1, kHierarchicalMode = 2 };

  // Fixed settings.
  static const int32_t kMinIterationsPerSlice = 10;
  static const int32_t kMaxIterationsPerSlice = 500;
  // Path buffer blocks in hierarchical mode; flat mode has 1, solver
  // buffer length x 24 and x 20 bytes.
  static const uint32_t kHierarchicalRecordBytes = 14336;
  static const uint32_t kHierarchicalRefinementBytes = 10240;
  static const uint32_t kHierarchicalNodeBytes = 327680;
  static const uint32_t kFlatRefinementRecordBytes = 24;
  static const uint32_t kPathNodeBytes = 20;

  // Computation states and failure codes.
  enum ComputationState {
    kStartState = 0,
    kChooseLevelState = 1,
    kClimbState = 2,
    kAcquireState = 3,
    kWaitForGraphState = 4,
    kFindStartState = 5,
    kFindGoalState = 6,
    kSearchState = 7,
    kDoneState = 8,
    kExternalPathState = 9
  };
  enum FailureCode { kNoFailure = 0, kStartNotFound = 1, kGoalNotFound = 2, kNoPath = 3, kGraphUnavailable = 4 };
  // Answers of the time-sliced search.
  enum SearchAnswer { kSearchGraphFailed = 0, kSearchExhausted = 1, kSearchNoPath = 2, kSearchSuspended = 3,
                      kSearchFound = 4 };
  // Updates an endpoint's climb waits for its node at one level before the
  // computation gives up with kGraphUnavailable.
  static constexpr int32_t kMaxClimbRetries = 64;
  // The deepest level the climb records cover.
  static constexpr int32_t kMaxClimbLevels = 16;
  static constexpr int32_t kClimbSectorIds = 16;
  static constexpr int32_t kMaxRefinementEntries = 64;
  // The node array ahead of the entity that pauses the refinement.
  static constexpr uint32_t kRefinementLookAhead = 32;

  // Counts one more live path finder; the defaults of every setting.
  explicit CHierarchicalPathFinder(CBrain* brain);
  // The brain-service factory of "CHierarchicalPathFinder".
  static CBrainService* Create(CBrain* brain);
  const CBrainServiceClass* GetClass() const override;
  // The last live path finder frees the shared A* pools.
  ~CHierarchicalPathFinder() override;

  // The settings, the buffers, the shared A* pools, the time-manager
  // tasks, the completed modifier families, the shortest-path constraint,
  // then a reset. False at the first refused key or failed allocation.
  bool Init(CData* node) override;
  // One configuration key or modifier node; '_' keys are comments.
  bool ReadParam(CData* child) override;
  // The path state, every modifier, the path buffer and the computation
  // state; speed, goal radii and constraint stay.
  void Reset() override;

  // The modifier families; the modifiers reach each other's active members
  // through them.
  CHpfModifiers& GetModifiers() { return m_modifiers; }

  // An external path: BeginExternalPath empties the path it follows and
  // marks it as supplied from outside; AppendExternalPathNode copies a node
  // to its end (false when the node array is full); FollowExternalPath
  // forgets goal, progress and detector results, sets whether an accident
  // makes it plan again, and goes to the last node handed over.
  virtual bool BeginExternalPath();
  virtual bool AppendExternalPathNode(const CHierarchicalPathNode& node);
  virtual bool FollowExternalPath(bool replanOnAccident);
  bool IsExternalPath() const { return m_externalPath; }
  // The nodes of the path it follows and their count.
  const CHpfPathNode* GetPathNodes() const;
  uint32_t GetPathNodeCount() const;

  // Which graph it plans on: the database context's graph of a reference
  // position, or a local graph of the level-0 sectors around a position
  // (rebuilt when the position moves 4 m from the last centre, when a
  // sector was added or when the graph was lost).
  virtual void UseReferencePosition(int32_t index);
  virtual void UseLocalGraph(const CVector& position);
  const CVector& GetLocalGraphCentre() const { return m_localGraphCentre; }
  // Reference-position mode with a database: that position's graph (null
  // when inactive); otherwise the local graph, else the one being built.
  virtual CGraphHandle* GetCurrentGraph();
  CGraphHandle* GetGraphBeingBuilt() const { return m_buildingGraph; }

  // The active can-go modifier's answer for the entity.
  bool CanGo(const CPointWrapper& from, const CPointWrapper& to) override;
  bool CanGo(const CVector& from, const CVector& to) override;
  bool EstimateCost(float*, const CPointWrapper&, const CPointWrapper&) override { return true; }
  // The database context (the "Database" key's, else the first of the
  // world's graph manager).
  virtual CHierarchicalGraph* GetHierarchicalGraph();

  // ---- following (one Goto per update)
  // The node of the position in the current graph; the result's point
  // becomes the node's position and an attached node id its id.
  bool FindNearestVertex(const CVector& position, CPointWrapper& result) override;
  // Goto: refines the goal, plans or re-plans one computation step and
  // writes this update's move into the own action.
  bool FindNextMove(const CPointWrapper& destination) override;
  bool FindNextMove(const CVector& destination) override;
  bool HasReachedGoal() override { return m_goalReached; }
  float GetRemainingDistance() override;
  // 0 partial or being computed, 1 complete (or external), 2 no path.
  int32_t GetPathStatus() override { return m_status; }
  virtual void TrimPassedNodes();
  virtual bool SelectTargetNode();
  virtual void InitCurrentNode();
  virtual bool AdvanceCurrentNode(bool force);
  virtual void UpdatePath();
  virtual bool FollowPath();
  // Whether the path object, crossed at the current node, keeps the entity
  // there now: it refuses a re-plan or the passage.
  bool IsHeldByPathObject(CHierarchicalPathObject* object);
  // Plans again at the next update, even for an unmoved goal.
  void RequestReplan();
  bool IsReplanRequested() const { return m_replanRequested; }
  // Set by goto modifiers: the next update plans again at once.
  void ForceReplan() { m_forcedReplan = true; }

  // ---- path computation
  // One step from start to the goal's point; false on failure (see the
  // failure code), true while it goes on or once it is done.
  virtual bool ComputePath(const CVector& start, const CPointWrapper& goal, bool force);
  int32_t GetFailureCode() const { return m_failureCode; }
  bool IsPathJustRecomputed() const { return m_pathJustRecomputed; }
  int32_t GetChosenLevel() const { return m_chosenLevel; }
  const CPointWrapper& GetRefinedGoal() const { return m_refinedGoal; }
  // The pools' and resume record's state, back to none (tests).
  static void ResetSharedSearch();
  // The path finder whose time-sliced search is suspended, or null.
  static const CHierarchicalPathFinder* GetSuspendedSearchOwner();

  // Settings.
  DataMode GetDataMode() const { return m_dataMode; }
  float GetMaxEdgeLength() const { return m_maxEdgeLength; }
  float GetFlatSearchRadius() const { return m_flatSearchRadius; }
  // A negative radius leaves the previous one.
  void SetFlatSearchRadius(float radius) {
    if (radius >= 0.0f) m_flatSearchRadius = radius;
  }
  uint32_t GetSolverBufferLength() const { return m_solverBufferLength; }
  uint32_t GetMaxConsideredSubGraphs() const { return m_maxConsideredSubGraphs; }
  uint32_t GetSearchContextSize() const { return m_searchContextSize; }
  int32_t GetMaxTypeCheckedCandidates() const { return m_maxTypeCheckedCandidates; }
  CHierarchicalGraphManagerContext* GetDatabase() const { return m_database; }
  bool PathObjectsCanBlock() const { return m_pathObjectsCanBlock; }
  bool ConstraintsCanBlock() const { return m_constraintsCanBlock; }
  bool AvoidsCpuPeaks() const { return m_avoidCpuPeaks; }
  float GetCpuPrudence() const { return m_cpuPrudence; }
  float GetCandidateSelectionPeriod() const { return m_candidateSelectionPeriod; }
  float GetAccidentCheckPeriod() const { return m_accidentCheckPeriod; }
  bool ReplansOnAccident() const { return m_replanOnAccident; }

  // Following state.
  int32_t GetCurrentNode() const { return m_currentNode; }
  int32_t GetPreviousNodeId() const { return m_previousNodeId; }
  const CPointWrapper& GetRequestedGoal() const { return m_requestedGoal; }
  const CPointWrapper& GetPlannedGoal() const { return m_plannedGoal; }
  const CPointWrapper& GetTarget() const { return m_target; }
  bool IsTargetValid() const { return m_targetValid; }
  float GetLastCandidateSelectionTime() const { return m_lastCandidateSelection; }
  float GetLastAccidentCheckTime() const { return m_lastAccidentCheck; }
  int32_t GetComputationState() const { return m_computationState; }
  // The point the current node stands for (the refined goal on the last
  // node); the largest float before the first selection.
  const CVector& GetPathTargetPoint() const { return m_pathTargetPoint; }
  // Whether the follow task may run in this update.
  bool FollowTaskMayRun() const { return m_followTaskMayRun; }
  // The current path node and the one after it, null when none.
  CHpfPathNode* GetCurrentPathNode() const { return NodeAt(m_currentNode); }
  CHpfPathNode* GetNextPathNode() const { return m_currentNode < 0 ? nullptr : NodeAt(m_currentNode + 1); }
  // The node after node in the node array, null for the last.
  CHpfPathNode* GetPathNodeAfter(const CHpfPathNode* node) const {
    return node ? NodeAt(NodeIndexOf(node) + 1) : nullptr;
  }
  CEntity* GetEntity() const;
  // The database context of GetHierarchicalGraph.
  CHierarchicalGraphManagerContext* Context();

  // Buffers.
  const int32_t* GetSectorIds() const { return m_sectorIds; }
  const uint8_t* GetSearchContext() const { return m_searchContext; }
  CHpfPathBuffer& GetPathBuffer() { return m_pathBuffer; }
  int32_t GetAstarTask() const { return m_astarTask; }
  int32_t GetFollowPathTask() const { return m_followPathTask; }
  int32_t GetAstarLoopEstimate() const { return m_astarLoopEstimate; }

  // The pools all path finders share (null before the first Init) and the
  // count of live path finders.
  static CHpfAstarPools* GetSharedAstarPools();
  static int32_t GetLivePathFinderCount();

protected:
  // The following state as subclasses (engine path finders, replays) set
  // it: the path status with its failure code, the target and its
  // validity, the path target point, the refined goal and the follow
  // budget of this update.
  void SetPathStatus(int32_t status, int32_t failureCode) {
    m_status = status;
    m_failureCode = failureCode;
  }
  void SetTarget(const CPointWrapper& target, bool valid) {
    m_target = target;
    m_targetValid = valid;
  }
  void SetPathTargetPoint(const CVector& point) { m_pathTargetPoint = point; }
  void SetRefinedGoal(const CPointWrapper& goal) { m_refinedGoal = goal; }
  void SetFollowTaskMayRun(bool mayRun) { m_followTaskMayRun = mayRun; }

  // The computation state (kExternalPathState while a path is handed
  // over) and its collected sector count.
  int32_t m_computationState;
  uint32_t m_collectedSectorCount;

private:
  // One endpoint's node at one level of the hierarchy.
  struct CClimbRecord {
    int32_t sectorId;
    CGraphHandle* graph;
    bool found;
    int32_t ids[kClimbSectorIds];
    int32_t idCount;
    CVector position;
    int32_t nodeId;
  };
  // The records of one sub-search in the refinement area.
  struct CRefinementEntry {
    uint32_t start;
    uint32_t end;
    uint32_t current;
  };
  // A search between two nodes of a graph at a level.
  struct CSearchRequest {
    CHierarchicalGraphManagerContext* context;
    CGraphHandle* graph;
    int32_t startNode;
    int32_t goalNode;
    uint32_t level;
    bool recordArea;
  };
  enum RefinementMode { kPullMode, kRefineMode };
  enum RefinementPhase { kPrepareStep, kWaitStep, kSearchStep };

  // Computation (hpfcomputation.cpp).
  bool ComputeFlatStep(const CVector& start, const CPointWrapper& goal);
  bool FlatWaitForGraph();
  bool FlatFindNodes(const CVector& start, const CPointWrapper& goal);
  bool FlatSearch(const CPointWrapper& goal);
  bool ComputeHierarchicalStep(const CVector& start, const CPointWrapper& goal);
  bool StartHierarchical(const CVector& start, const CPointWrapper& goal);
  void ChooseLevel(const CVector& start, const CVector& goal);
  bool ClimbOneLevel(int endpoint);
  bool OpenStartRecord(int32_t level, const CClimbRecord& climb);
  bool SearchChosenLevel();
  bool AppendGoalClimbChain();
  bool Fail(int32_t code);
  void EmptyPath();
  void ReleaseClimbGraphs();
  void ReleaseGraph(CGraphHandle** graph);
  CGraphHandle* AcquireSectors(const int32_t* ids, int32_t count, int32_t kind, float holdTime);
  // Refinement.
  bool RefinementStep(const CPointWrapper& goal);
  bool PullRecords(const CPointWrapper& goal, bool* done);
  bool PrepareRefinement(int32_t kind);
  bool SearchRefinement();
  void AdvanceRefinement();
  bool AppendEntryAsNodes(const CRefinementEntry& entry);
  bool AppendPathNode(int32_t nodeId, const float* position);
  bool AppendGoalPoint(const CPointWrapper& goal);
  void AttachPathObjects(CGraphHandle* graph);
  // Path records.
  CHpfPathRecord* RecordAt(CHpfPathBuffer::Block block, uint32_t offset) const;
  uint32_t RecordSize(const CHpfPathRecord* record) const;
  uint32_t NextRecord(CHpfPathBuffer::Block block, uint32_t offset) const;
  // A* (hpfastar.cpp).
  int32_t Search(const CSearchRequest& request, bool sliced);
  float EstimateBetween(CHierarchicalGraphManagerContext* context, int32_t fromId, const CVector& from, int32_t toId,
                        const CVector& to);
  bool ExpandSearchRecord(const CSearchRequest& request, CHpfAstarRecord* record, const CVector& goalPosition,
                          int32_t freedSlot, bool* exhausted);
  // A suspended search of this path finder is dropped.
  void ForgetSuspendedSearch();
  int32_t WriteSearchResult(const CSearchRequest& request, CHpfAstarRecord* goal);

  // Following (hpffollowing.cpp).
  bool Goto(const CPointWrapper& destination);
  bool AcceptCandidates();
  CHpfPathNode* NodeAt(int32_t index) const;
  int32_t NodeIndexOf(const CHpfPathNode* node) const;
  int32_t FirstNodeIndex() const;
  int32_t EndNodeIndex() const;
  float NowSeconds() const;

  bool ReadSettingKey(const char* key, const char* value, bool* accepted);
  bool ReadDatabaseKey(const char* value);
  // No current node, path object or target; the goals and target at
  // FLT_MAX; both periodic checks due.
  void ClearFollowingState();
  void ReleaseLocalGraphs();
  static void MarkLocalGraphInvalid(CHierarchicalGraphManagerContext* context, CBaseSlot* slot, void* user);
  static void WaitForRemovedSector(CHierarchicalGraphManagerContext* context, CBaseSlot* slot, void* user);
  bool AllocateBuffers();
  void FreeBuffers();

  CHpfModifiers m_modifiers;
  DataMode m_dataMode;
  float m_maxEdgeLength;
  float m_flatSearchRadius;
  uint32_t m_solverBufferLength;
  uint32_t m_maxConsideredSubGraphs;
  uint32_t m_searchContextSize;
  int32_t m_maxTypeCheckedCandidates;
  CHierarchicalGraphManagerContext* m_database;
  bool m_pathObjectsCanBlock;
  bool m_constraintsCanBlock;
  bool m_avoidCpuPeaks;
  float m_cpuPrudence;
  float m_candidateSelectionPeriod;
  float m_accidentCheckPeriod;
  bool m_replanOnAccident;
  bool m_replanRequested;
  bool m_externalPath;
  int32_t m_currentNode;
  CHierarchicalPathObject* m_currentPathObject;
  int32_t m_previousNodeId;
  bool m_targetValid;
  bool m_savedTarget;
  bool m_accidentDetected;
  bool m_goalReached;
  bool m_forcedReplan;
  bool m_pathJustRecomputed;
  CPointWrapper m_requestedGoal;
  CPointWrapper m_plannedGoal;
  CPointWrapper m_target;
  float m_lastCandidateSelection;
  float m_lastAccidentCheck;
  int32_t m_referenceIndex;
  bool m_useLocalGraph;
  bool m_localGraphInvalid;
  bool m_sectorAddedSubscribed;
  bool m_sectorRemovedSubscribed;
  CGraphHandle* m_localGraph;
  CGraphHandle* m_buildingGraph;
  CVector m_localGraphCentre;
  int32_t* m_sectorIds;
  uint8_t* m_searchContext;
  CHpfPathBuffer m_pathBuffer;
  int32_t m_astarTask;
  int32_t m_followPathTask;
  int32_t m_astarLoopEstimate;
  CConstraintShortestPath m_shortestPath;

  // Following state.
  CPointWrapper m_refinedGoal;
  CVector m_pathTargetPoint;
  CVector m_savedTargetPoint;
  int32_t m_status;
  bool m_followTaskMayRun;
  // Computation.
  int32_t m_failureCode;
  CVector m_rememberedGoal;
  CVector m_endpoints[2];
  // The context the computation's graphs were acquired from.
  CHierarchicalGraphManagerContext* m_computeContext;
  // The reference position's graph the last Goto saw.
  CGraphHandle* m_referenceGraph;
  bool m_startOver;
  bool m_nodeSearchStarted;
  bool m_searchStarted;
  int32_t m_startNode;
  int32_t m_goalNode;
  int32_t m_firstLevel;
  int32_t m_chosenLevel;
  int32_t m_corridorCount;
  CGraphHandle* m_corridorGraph;
  CClimbRecord m_climb[2][kMaxClimbLevels];
  int32_t m_climbLevel[2];
  int32_t m_climbFindId[2];
  int32_t m_climbRetries[2];
  bool m_recordOpen;
  // Refinement.
  RefinementMode m_refinementMode;
  RefinementPhase m_refinementStep;
  CGraphHandle* m_refinementGraph;
  uint32_t m_pulledCount;
  CRefinementEntry m_entries[kMaxRefinementEntries];
  int32_t m_entryCount;
};

// A database of hierarchical graphs as the agents and path finders use
// it: its sectors around a point, graph handles on them (a chain, one per
// sector; only heads are released) and the node queries on a chain. The
// graph manager's database contexts are the implementation.
class CHierarchicalGraph : public CObject {
public:
  static const int32_t kMaxQueriedDatabases = 32;

  // The sectors of that level whose bounds meet the cube point +- radius,
  // in table order, at most max; false (count 0) when not ready.
  virtual bool CollectSectorsInRadius(const CVector& point, float radius, uint32_t level, int32_t* ids, int32_t max,
                                      int32_t* count, bool anySector) const = 0;
  // A handle on the sector (kind 0-2: priority 2-4; hold time in seconds),
  // or null.
  virtual CGraphHandle* CreateGraphHandle(uint32_t sectorId, int32_t kind, float holdTime, bool lock) = 0;
  virtual bool ReleaseGraphHandle(CGraphHandle* head) = 0;
  // Every handle of the chain holds a ready sector, none lost or waiting.
  virtual bool IsGraphReady(const CGraphHandle* chain) const = 0;
  virtual bool SelectNodeById(CGraphHandle* graph, uint32_t id) = 0;
  // Mode 0: the cheapest node near the position; mode 1: the cheapest the
  // path finder can go to (or from, without fromPosition), resumable in a
  // caller's search context. The search state (0 done, 1 to be resumed).
  virtual int32_t SearchNodeCanGo(CGraphHandle* graph, const CVector& position, int32_t mode, int32_t* nodeId,
                                  CHierarchicalPathFinder* pathFinder, bool fromPosition, uint8_t* searchContext,
                                  bool restart, int32_t maxTests, NodeCostCallback cost, void* user) = 0;
};

// Visibility of a place (danger point or entity, place, the searching
// entity) and danger level of a place (danger, its stored squared radius,
// place).
typedef bool (*CHierarchicalPointSeesPlace)(const CVector& danger, const CPointWrapper& place, CEntity* entity);
typedef bool (*CHierarchicalEntitySeesPlace)(CEntity* danger, const CPointWrapper& place, CEntity* entity);
typedef float (*CHierarchicalPointLevel)(const CVector& danger, float squaredRadius, const CPointWrapper& place);
typedef float (*CHierarchicalEntityLevel)(CEntity* danger, float squaredRadius, const CPointWrapper& place);

// The host's line of sight (flags 1, width 0, with passed as its entity)
// from the danger wrapper to a copy of the place with attach attached
// (when given); clear when not blocked or without the callback. A place on
// the graph (it carries a node id) is seen half the attached entity's
// height (CEntityHeight, 1.7 m without) above the node: the centre of a
// body standing there, as the danger is seen from its own position.
bool HierarchicalLineIsClear(const CPointWrapper& danger, const CPointWrapper& place, CEntity* attach,
                             CEntity* passed);
// The danger sees the place unless the host's line of sight from the
// danger to the place (the searching entity attached to the place, a danger
// entity to its own position) is blocked; always without the callback.
bool HierarchicalDangerPointSeesPlace(const CVector& danger, const CPointWrapper& place, CEntity* entity);
bool HierarchicalDangerEntitySeesPlace(CEntity* danger, const CPointWrapper& place, CEntity* entity);
// 1 inside a finite radius (its square above d squared), else
// 1 / (d / OneMeter + 1) for the distance d from the danger to the place.
float HierarchicalDangerPointLevel(const CVector& danger, float squaredRadius, const CPointWrapper& place);
float HierarchicalDangerEntityLevel(CEntity* danger, float squaredRadius, const CPointWrapper& place);

}  // namespace Nav
