/*
 * Leads one entity to a goal: it searches a path over a spatial graph, picks the sub-goal to head
 * for and turns that into a move. Update opens a frame, then FindNextMove passes the goal through
 * Decide to ComputeNextMove, which asks DecideReplan whether the path still serves, calls
 * ComputePath if not, and runs the sub-goal and move stages. The time manager limits how often
 * searches and checks run, so a search may be deferred or spread over frames while the planned
 * goal and vertices of the last search stand in. The strategies are functions chosen by name in
 * the configuration, and they work on the path finder's own fields.
 */
#include "kernel/ai/wayfind/pathfinding/pathfinder.h"

#include <new>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/dynamicavoidance.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/pathfinderstrategies.h"
#include "kernel/ai/wayfind/pathfinding/pathobjectmanager.h"
#include "kernel/ai/wayfind/pathfinding/pointmapper.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/perception/concreteinfos.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

const float kPathFinderLargestFloat = 3.4028235e38f;
// Least time handed to a sliced search, so that a spent budget still lets it advance.
const float kSmallestSliceBudget = 0.0005f;

CWorldService* PathFinderWorldService(const CWorldServiceClass* record) {
  CWorld* world = GetCurrentWorld();
  return world ? world->GetService(record) : nullptr;
}

CPathObjectManager* PathFinderObjectManager() {
  return static_cast<CPathObjectManager*>(PathFinderWorldService(&g_CPathObjectManagerRecord));
}

float PathFinderNow() {
  CTimeManager* time = GetCurrentTimeManager();
  return time ? time->GetCurrentDate() : 0.0f;
}

// A distance key: the number times OneMeter; false without a value.
bool ReadPathFinderDistance(const char* value, float* distance) {
  if (!value) return false;
  *distance = static_cast<float>(ParseReal(value)) * GetOneMeter();
  return true;
}

}  // namespace

// Until Init runs, the strategies, attributes and task ids are unset, and arrived is 1, so
// HasReachedGoal answers true. Init ends in Reset, which clears arrived.
CPathFinder::CPathFinder(CBrain* brain)
    : IPathFinder(brain),
      distMinNewGoal(0.0f),
      distStop(0.0f),
      distSlowDown(0.0f),
      distGoalSlowDown(0.0f),
      maxDeltaHeight(0.0f),
      distSubgoalMax(0.0f),
      maxDeltaAngle(0.0f),
      nbMaxSubgoal(0),
      holeHeight(0.0f),
      holeDistToEdge(0.0f),
      widthRatioForHoleDetection(0.0f),
      cpuPrudence(0.0f),
      avoidCpuPeaks(0),
      updateTorsoRotate(0),
      graph(nullptr),
      graphIndex(-1),
      stopCondition(nullptr),
      findVertex(nullptr),
      canGo(nullptr),
      nextSubGoal(nullptr),
      targetPoint(nullptr),
      canUseSimpleMove(nullptr),
      simpleMove(nullptr),
      complexMove(nullptr),
      arrived(1),
      pathFound(0),
      searchDeferred(0),
      searchInProgress(0),
      astarAllowed(0),
      insideGoal(0),
      lastDecisionTime(0.0f),
      startVertex(nullptr),
      goalVertex(nullptr),
      pathIndex(-1),
      shortcutOverride(0),
      plannedStartVertex(nullptr),
      plannedGoalVertex(nullptr),
      width(nullptr),
      canFly(nullptr),
      rotate(nullptr),
      steering(nullptr),
      acceleration(nullptr),
      speedAttribute(nullptr),
      verticalSpeed(nullptr),
      astarData(nullptr),
      findNearestData(nullptr),
      pointMapper(nullptr),
      astarTask(-1),
      checkAccidentTask(-1),
      newSubGoalTask(-1),
      gotoTask(-1),
      accident(0),
      accidentRatio(0.3f),
      travelled(0.0f),
      expected(0.0f),
      lastStep(0.0f),
      subGoalDistance(0.0f),
      expectedSinceSubGoal(0.0f),
      constraintInfos(nullptr),
      constraintInfoCount(0),
      dynamicAvoidance(nullptr),
      applyMove(0),
      forceReplan(0),
      simpleMoveAllowed(0),
      smoothingIndex(-1),
      smoothingVertex(0xFFFFFFFFu),
      smoothingCarry(0.0f),
      smoothingSpeed(0.0f),
      startVertexCached(0),
      cachedStartVertex(nullptr),
      pathCapacity(0),
      m_pathObjectManager(nullptr) {}

CPathFinder::~CPathFinder() {
  // m_pathObjectManager is set only when registration succeeded, so this undoes exactly what Init
  // did; otherwise the manager would keep a callback to a dead object.
  if (m_pathObjectManager) m_pathObjectManager->UnregisterCallback(PathObjectChanged, this, GetEntity());
  // The records were built by placement new in a raw block, so their destructors must run by hand
  // before the block is freed.
  for (int32_t i = 0; i < constraintInfoCount; ++i) constraintInfos[i].~CConstraintInfo();
  Free(constraintInfos);
  delete dynamicAvoidance;
}

CBrainService* CPathFinder::Create(CBrain* brain) { return new CPathFinder(brain); }

const CBrainServiceClass* CPathFinder::GetClass() const { return &g_CPathFinderRecord; }

CEntity* CPathFinder::GetEntity() const { return GetBrain() ? GetBrain()->GetEntity() : nullptr; }

float CPathFinder::GetEntityWidth() const {
  return width ? width->GetValue() : 0.0f;
}

void CPathFinder::PathObjectChanged(int32_t change, CPathFinder* pathFinder) {
  if (pathFinder) pathFinder->OnPathObjectChanged(change);
}

// Only marks the path as stale; the search itself waits for the next decision that is allowed one.
// What kind of change it was plays no part.
void CPathFinder::OnPathObjectChanged(int32_t) { forceReplan = 1; }

// ---- configuration

void CPathFinder::InstallDefaults() {
  // Init calls this before the keys are read, so a key overrides its default. Lengths are given in
  // metres and scaled by OneMeter to the world's unit.
  const float oneMeter = GetOneMeter();
  stopCondition = CPathFinderStopMap::Find("SimpleStopCondition");
  findVertex = CNearestVertexMap::Find("LocallyVisibleVertex");
  canGo = CCanGoToMap::Find("AlwaysGo");
  nextSubGoal = CNewSubGoalMap::Find("SimpleCheck");
  targetPoint = nullptr;
  canUseSimpleMove = CCanUseSimpleMoveMap::Find("NoCheck");
  simpleMove = CMoveToMap::Find("VisibleMove");
  complexMove = CMoveToMap::Find("VisibleMove");
  distMinNewGoal = 0.5f * oneMeter;
  distStop = 0.75f * oneMeter;
  distGoalSlowDown = 3.0f * oneMeter;
  distSlowDown = oneMeter;
  maxDeltaHeight = oneMeter;
  distSubgoalMax = 100.0f * oneMeter;
  maxDeltaAngle = 359.0f;
  nbMaxSubgoal = 1;
  holeHeight = 0.5f * oneMeter;
  widthRatioForHoleDetection = 1.0f;
  holeDistToEdge = oneMeter;
  cpuPrudence = 0.2f;
  avoidCpuPeaks = 0;
  smoothingSpeed = 20.0f * oneMeter;
  updateTorsoRotate = 0;
  SetGoalDistances(0.5f * oneMeter, oneMeter);
}

// handled tells an unknown key from a bad value: a known key with an unregistered name returns
// false with handled true, and leaves that strategy null.
bool CPathFinder::ReadStrategyKey(const char* key, const char* value, bool* handled) {
  *handled = true;
  if (KeysEqual(key, "StopCondition")) return (stopCondition = CPathFinderStopMap::Find(value)) != nullptr;
  if (KeysEqual(key, "FindVertex")) return (findVertex = CNearestVertexMap::Find(value)) != nullptr;
  if (KeysEqual(key, "MoveModeCheck")) return (canUseSimpleMove = CCanUseSimpleMoveMap::Find(value)) != nullptr;
  if (KeysEqual(key, "SimpleMove")) return (simpleMove = CMoveToMap::Find(value)) != nullptr;
  if (KeysEqual(key, "ComplexMove")) return (complexMove = CMoveToMap::Find(value)) != nullptr;
  if (KeysEqual(key, "TargetPointComputation")) return (targetPoint = CComputeTargetPointMap::Find(value)) != nullptr;
  if (KeysEqual(key, "NextSubgoal")) return (nextSubGoal = CNewSubGoalMap::Find(value)) != nullptr;
  if (KeysEqual(key, "CanGo")) return (canGo = CCanGoToMap::Find(value)) != nullptr;
  *handled = false;
  return false;
}

bool CPathFinder::ReadParam(CData* child) {
  const char* key = child ? child->GetKey() : nullptr;
  if (!key) return false;
  const char* value = child->GetValue();
  bool handled = false;
  // CreateDynamicAvoidance reads these two straight from the node, before the other keys, so here
  // they are merely accepted.
  if (KeysEqual(key, "DynamicAvoidanceClass") || KeysEqual(key, "DisableDA")) return true;
  if (value) {
    const bool strategy = ReadStrategyKey(key, value, &handled);
    if (handled) return strategy;
  }
  float distance = 0.0f;
  if (KeysEqual(key, "Graph")) return value && SetGraphByName(value);
  if (KeysEqual(key, "DistMinNewGoal")) return ReadPathFinderDistance(value, &distMinNewGoal);
  if (KeysEqual(key, "DistGoal")) {
    if (!ReadPathFinderDistance(value, &distance)) return false;
    // The second distance lies half a metre beyond the first: DistGoal 2 gives 2 m and 2.5 m.
    SetGoalDistances(distance, distance + 0.5f * GetOneMeter());
    return true;
  }
  if (KeysEqual(key, "DistStop")) return ReadPathFinderDistance(value, &distStop);
  if (KeysEqual(key, "DistGoalSlowDown")) return ReadPathFinderDistance(value, &distGoalSlowDown);
  if (KeysEqual(key, "DistSlowDown")) return ReadPathFinderDistance(value, &distSlowDown);
  if (KeysEqual(key, "MaxDeltaHeight")) return ReadPathFinderDistance(value, &maxDeltaHeight);
  if (KeysEqual(key, "DistSubgoalMax")) return ReadPathFinderDistance(value, &distSubgoalMax);
  if (KeysEqual(key, "HoleHeight")) return ReadPathFinderDistance(value, &holeHeight);
  if (KeysEqual(key, "HoleDistToEdge")) return ReadPathFinderDistance(value, &holeDistToEdge);
  if (KeysEqual(key, "MaxDeltaAngle")) {
    if (!value) return false;
    maxDeltaAngle = WrapAngle360(static_cast<float>(ParseReal(value)));
    return true;
  }
  if (KeysEqual(key, "NbMaxSubgoal")) {
    if (!value) return false;
    nbMaxSubgoal = ParseInteger(value);
    return true;
  }
  if (KeysEqual(key, "WidthRatioForHoleDetection")) {
    if (!value) return false;
    widthRatioForHoleDetection = static_cast<float>(ParseReal(value));
    return true;
  }
  if (KeysEqual(key, "CpuPrudence")) {
    if (!value) return false;
    cpuPrudence = static_cast<float>(ParseReal(value));
    // ComputePath hands deviationFactor to the sliced search, so the value must reach the record
    // of each constraint class. This works because Init creates the records before it reads the
    // keys.
    for (int32_t i = 0; i < constraintInfoCount; ++i) constraintInfos[i].deviationFactor = cpuPrudence;
    return true;
  }
  if (KeysEqual(key, "AvoidCpuPeaks")) {
    if (!value) return false;
    avoidCpuPeaks = ParseInteger(value) != 0 ? 1 : 0;
    return true;
  }
  if (KeysEqual(key, "MaxPathSize")) {
    if (!value) return false;
    const int32_t size = ParseInteger(value);
    // A negative size would wrap to a request of gigabytes.
    if (size < 0) return false;
    // A size of 0 counts as not given: Init then reserves kDefaultPathSize.
    pathCapacity = static_cast<uint32_t>(size);
    return path.Reserve(pathCapacity);
  }
  if (KeysEqual(key, "SmoothingSpeed")) {
    if (!ReadPathFinderDistance(value, &distance)) return false;
    // A negative value brings back the default of 20 m.
    smoothingSpeed = distance >= 0.0f ? distance : 20.0f * GetOneMeter();
    return true;
  }
  if (KeysEqual(key, "UpdateTorsoRotate")) {
    bool truth = false;
    if (!value || !ParseTruth(value, truth)) return false;
    updateTorsoRotate = truth ? 1 : 0;
    return true;
  }
  // Keys unknown here are offered to the avoidance object, which is why Init has to create it
  // before the keys are read.
  if (dynamicAvoidance && dynamicAvoidance->ReadParam(child)) return true;
  return IsIgnoredKey(key);
}

// Returns false for a DisableDA value that cannot be parsed and when no record with a factory is
// found, and Init then fails. With avoidance disabled it returns true and leaves dynamicAvoidance
// null, so users of the pointer must test it.
bool CPathFinder::CreateDynamicAvoidance(CData* node) {
  const CData* disable = node->FindChild("DisableDA");
  bool disabled = false;
  if (disable && !ParseTruth(disable->GetValue(), disabled)) return false;
  if (disabled) return true;
  const CDynamicAvoidanceClass::Family* record =
      CDynamicAvoidanceClass::FindByName(node->GetChildValue("DynamicAvoidanceClass"));
  // By name, so that a record registered later under the gap avoidance's
  // name replaces the static one.
  if (!record) record = CDynamicAvoidanceClass::FindByName("CGapDynamicAvoidance");
  // The gap avoidance is another library's; without its factory there is
  // no avoidance to build.
  if (!record || !record->GetFactory()) return false;
  // A factory that could not allocate leaves the path finder without
  // avoidance.
  dynamicAvoidance = record->GetFactory()(this);
  return true;
}

// Fetches the attributes that describe the entity and those its action is driven through, then
// zeroes the outputs so that the entity starts at rest. Without an entity or an action the
// pointers are null; of these only width is demanded by Init.
void CPathFinder::LookUpAttributes() {
  CEntity* entity = GetEntity();
  width = entity ? static_cast<CEntityWidth*>(entity->GetAttribute(&g_CEntityWidthRecord, true)) : nullptr;
  canFly = entity ? static_cast<CEntityCanFly*>(entity->GetAttribute(&g_CEntityCanFlyRecord, true)) : nullptr;
  CAction* action = m_action;
  rotate = action ? static_cast<CActionRotate*>(action->GetAttribute(&g_CActionRotateRecord, true)) : nullptr;
  steering = action ? static_cast<CActionSteering*>(action->GetAttribute(&g_CActionSteeringRecord, true)) : nullptr;
  acceleration =
      action ? static_cast<CActionAcceleration*>(action->GetAttribute(&g_CActionAccelerationRecord, true)) : nullptr;
  speedAttribute = action ? static_cast<CActionSpeed*>(action->GetAttribute(&g_CActionSpeedRecord, true)) : nullptr;
  verticalSpeed =
      action ? static_cast<CActionVerticalSpeed*>(action->GetAttribute(&g_CActionVerticalSpeedRecord, true)) : nullptr;
  if (rotate) rotate->SetValue(0.0f);
  if (steering) steering->SetUnitValue(0.0f);
  if (acceleration) acceleration->SetUnitValue(0.0f);
  if (speedAttribute) speedAttribute->SetValue(0.0f);
  if (verticalSpeed) verticalSpeed->SetValue(0.0f);
}

// Resolves the task names to ids once, so that the decisions of each frame can use the ids.
// Without a time manager the ids stay -1.
void CPathFinder::LookUpTasks() {
  CTimeManager* time = GetCurrentTimeManager();
  if (!time) return;
  astarTask = time->FindAperiodicTask("CPathFinder::FindNextMove::ASTAR");
  checkAccidentTask = time->FindPeriodicTask("CPathFinder::FindNextMove::CheckAccident");
  newSubGoalTask = time->FindPeriodicTask("CPathFinder::FindNextMove::NewSubGoal");
  gotoTask = time->FindPeriodicTask("CPathFinder::FindNextMove::Goto");
}

// The order matters: the constraint records, defaults, point mapper and avoidance object must
// exist before CBrainService::Init, because ReadParam relies on them. The checks come after it,
// since only then are the graph and the strategies final. A failure leaves what was allocated to
// the destructor.
bool CPathFinder::Init(CData* node) {
  // Once the records exist a second Init is refused, as it would lose the first block.
  if (!node || constraintInfos) return false;
  const int32_t classes = IConstraintClass::GetRecordCount();
  if (classes > 0) {
    constraintInfos = static_cast<CConstraintInfo*>(
        Allocate(static_cast<uint32_t>(classes) * static_cast<uint32_t>(sizeof(CConstraintInfo))));
    if (!constraintInfos) return false;
    // One record for each registered constraint class; ComputePath picks it by the class index.
    for (int32_t i = 0; i < classes; ++i) new (&constraintInfos[i]) CConstraintInfo();
    constraintInfoCount = classes;
  }
  InstallDefaults();
  const CEntity* entity = GetEntity();
  const CEntityAttribute* maxSpeed = entity ? entity->GetAttribute(&g_CEntityMaxSpeedRecord, true) : nullptr;
  m_speed = maxSpeed ? static_cast<const CEntityMaxSpeed*>(maxSpeed)->GetValue() : 2.0f * GetOneMeter();
  // Clears the graph fields first, so that the default constraint set next is given no graph left
  // from before.
  SetGraph(nullptr);
  SetConstraint(&defaultConstraint);
  SetHeuristic(&defaultHeuristic);
  simpleMoveAllowed = 1;
  smoothingIndex = -1;
  smoothingVertex = 0xFFFFFFFFu;
  // A "Graph" key looks up its container index in the mapper, so the mapper is fetched before the
  // keys are read.
  pointMapper = static_cast<CPointMapper*>(PathFinderWorldService(&g_CPointMapperRecord));
  if (!CreateDynamicAvoidance(node)) return false;
  if (!CBrainService::Init(node)) return false;
  LookUpAttributes();
  LookUpTasks();
  if (!CheckRotationAttributes() || !CheckSpeedAttributes() || !CheckWidthAttribute() || !CheckFindVertexData())
    return false;
  if (pathCapacity == 0) {
    pathCapacity = kDefaultPathSize;
    if (!path.Reserve(pathCapacity)) return false;
  }
  CPathObjectManager* manager = PathFinderObjectManager();
  // Remembered only if registration returned an id of 0 or more; the destructor unregisters on the
  // strength of this pointer.
  if (manager && manager->RegisterCallback(PathObjectChanged, this, GetEntity()) >= 0) m_pathObjectManager = manager;
  if (dynamicAvoidance && !dynamicAvoidance->SetUp()) return false;
  Reset();
  return true;
}

bool CPathFinder::CheckWidthAttribute() { return width != nullptr; }

// NearestVertexOpt is the one strategy refused without the graph's find-nearest data; the others
// pass.
bool CPathFinder::CheckFindVertexData() { return !(findVertex == NearestVertexOpt && !findNearestData); }

// ---- graph, constraint, speed

bool CPathFinder::SetGraph(CSpatialGraph* newGraph) {
  // Without a graph the data tables and the container index go too, and the heuristic and
  // constraint are told, so that none of them keeps pointing at the old graph.
  if (!newGraph) {
    graph = nullptr;
    graphIndex = -1;
    astarData = nullptr;
    findNearestData = nullptr;
    if (m_heuristic) m_heuristic->SetGraph(nullptr);
    if (m_constraint) m_constraint->SetGraph(nullptr);
    return true;
  }
  CGraphManager* manager = CGraphManager::GetWorldGraphManager();
  if (!manager) return false;
  const char* name = nullptr;
  // Finds the name under which the manager holds the graph, for the container lookup below. The
  // first match wins; a graph the manager does not list is still taken, but without a container
  // index.
  for (uint32_t i = 0; i < manager->GetGraphCount() && !name; ++i)
    if (manager->GetGraphMap(i)->graph == newGraph) name = manager->GetGraphMap(i)->name;
  graph = newGraph;
  graphIndex = -1;
  // A failed lookup may have touched the output, so the index is put back to -1, the value
  // GetVertexOf reads as "no mapping".
  if (pointMapper && name && !pointMapper->FindContainerByName(name, &graphIndex)) graphIndex = -1;
  astarData = static_cast<CAstarData*>(manager->GetGraphData(graph, &g_CAstarDataRecord));
  findNearestData = static_cast<CFindNearestData*>(manager->GetGraphData(graph, &g_CFindNearestDataRecord));
  if (m_heuristic) m_heuristic->SetGraph(graph);
  if (m_constraint) m_constraint->SetGraph(graph);
  return true;
}

bool CPathFinder::SetGraphByName(const char* name) {
  CGraphManager* manager = CGraphManager::GetWorldGraphManager();
  CSpatialGraph* named = manager && name ? manager->FindGraph(name) : nullptr;
  if (!named || !SetGraph(named)) return false;
  // SetGraph took the first name the graph is listed under. One graph may have several, so the
  // container is looked up again under the name that was asked for.
  graphIndex = -1;
  if (pointMapper && !pointMapper->FindContainerByName(name, &graphIndex)) graphIndex = -1;
  return true;
}

bool CPathFinder::SetConstraint(IConstraint* constraint) {
  if (!constraint || !constraint->GetClass() || !constraint->GetClass()->IsA(&g_CConstraintRecord)) return false;
  m_constraint = constraint;
  // A constraint already on this graph is not set again.
  if (constraint->GetGraph() != graph) constraint->SetGraph(graph);
  return true;
}

void CPathFinder::SetSpeed(float speed) {
  const CEntity* entity = GetEntity();
  const CEntityAttribute* maxSpeed = entity ? entity->GetAttribute(&g_CEntityMaxSpeedRecord, true) : nullptr;
  const float cap = maxSpeed ? static_cast<const CEntityMaxSpeed*>(maxSpeed)->GetValue() : kPathFinderLargestFloat;
  // Only the upper end is limited: with a maximum of 5, a request for 7 stores 5. Without a
  // maximum speed attribute the cap is the largest float.
  m_speed = speed > cap ? cap : speed;
}

bool CPathFinder::EstimateCost(float* cost, const CPointWrapper& from, const CPointWrapper& to) {
  return m_heuristic && m_heuristic->EstimatePoints(GetEntity(), from, to, cost);
}

bool CPathFinder::CanGo(const CPointWrapper& from, const CPointWrapper& to) {
  return CanGo(from.GetPoint(), to.GetPoint());
}

// Without a strategy the answer is no, so a missing CanGo never opens a way.
bool CPathFinder::CanGo(const CVector& from, const CVector& to) { return canGo && canGo(this, from, to); }

// ---- state

void CPathFinder::ResetPath() {
  // Forgets the path and any pending search but keeps the configuration and the controls.
  // forceReplan is raised so that the next decision searches even if it finds the same goal
  // vertex.
  path.remainingCost = 0.0f;
  path.nodeCount = 0;
  arrived = 0;
  insideGoal = 0;
  pathFound = 0;
  searchInProgress = 0;
  searchDeferred = 0;
  astarAllowed = 0;
  startVertexCached = 0;
  cachedStartVertex = nullptr;
  startVertex = nullptr;
  goalVertex = nullptr;
  plannedStartVertex = nullptr;
  plannedGoalVertex = nullptr;
  pathIndex = -1;
  shortcutOverride = 0;
  forceReplan = 1;
  simpleMoveAllowed = 1;
  const CEntity* entity = GetEntity();
  const CVector here = entity ? entity->GetPosition() : CVector();
  // With all these points on the entity itself, the distances measured before the next decision
  // come out as zero instead of leading to an old goal.
  goal = requestedGoal = searchGoal = subGoal = target = here;
  smoothingIndex = -1;
  smoothingVertex = 0xFFFFFFFFu;
  smoothingCarry = 0.0f;
  accident = 0;
  travelled = expected = lastStep = subGoalDistance = expectedSinceSubGoal = 0.0f;
  if (dynamicAvoidance) dynamicAvoidance->Reset();
}

void CPathFinder::Reset() {
  ResetPath();
  // Acceleration takes precedence over speed, and rotation over steering: when the first of a pair
  // exists, the second is left alone.
  if (acceleration) acceleration->SetUnitValue(0.0f);
  else if (speedAttribute) speedAttribute->SetValue(0.0f);
  if (rotate) rotate->SetValue(0.0f);
  else if (steering) steering->SetUnitValue(0.0f);
  if (verticalSpeed) verticalSpeed->SetValue(0.0f);
  const CEntity* entity = GetEntity();
  const CEntityAttribute* maxSpeed = entity ? entity->GetAttribute(&g_CEntityMaxSpeedRecord, true) : nullptr;
  m_speed = maxSpeed ? static_cast<const CEntityMaxSpeed*>(maxSpeed)->GetValue() : 2.0f * GetOneMeter();
  // Timings learned by earlier sliced searches are dropped, with a small mean in place of zero.
  // deviationFactor stays, as it comes from the configuration.
  for (int32_t i = 0; i < constraintInfoCount; ++i) {
    constraintInfos[i].sampleCount = 0;
    constraintInfos[i].meanTime = 0.0005f;
    constraintInfos[i].timeDeviation = 0.0f;
  }
}

void CPathFinder::Update() {
  // The entity may have moved since the last frame, so its start vertex must be looked up anew.
  startVertexCached = 0;
  CTimeManager* time = GetCurrentTimeManager();
  if (!time) return;
  time->StampEntityTask(astarTask, GetEntity());
  // A frame without a decision: the path is not resumed after a pause.
  if (time->GetLastUpdateDate() != lastDecisionTime) {
    ResetPath();
    lastDecisionTime = time->GetCurrentDate();
  }
}

// While a search is deferred, arrived may speak of the previous goal, so it does not count.
bool CPathFinder::HasReachedGoal() { return arrived == 1 && !searchDeferred; }

// 0 while a search is deferred or unfinished, 1 with a path, 2 without one. The waiting states
// come first because pathFound may then still describe the old path.
int32_t CPathFinder::GetPathStatus() {
  if (searchDeferred || searchInProgress) return 0;
  return pathFound ? 1 : 2;
}

// Adds up the way to the sub-goal, the path nodes after it and the last leg to the goal. With
// three nodes 5 apart, pathIndex 1, the entity 2 from that node and the goal 1 past the last, the
// result is 2 + 5 + 1 = 8. Once arrived, or when the sub-goal is the goal, it is a straight line.
float CPathFinder::GetRemainingDistance() {
  const CEntity* entity = GetEntity();
  const CVector here = entity ? entity->GetPosition() : position;
  if (arrived && !searchDeferred) return PointDistance(here, goal);
  float distance = PointDistance(here, subGoal);
  if (!VectorsDiffer(subGoal, goal)) return distance;
  if (pathIndex != -1)
    for (int32_t i = pathIndex; i + 1 < path.nodeCount; ++i)
      distance += PointDistance(path.positions[i], path.positions[i + 1]);
  if (path.nodeCount > 0) distance += PointDistance(path.positions[path.nodeCount - 1], goal);
  return distance;
}

CEdgeCostModifier* CPathFinder::GetEdgeObject() const {
  // Entry i belongs to the edge from node i to node i + 1, so the edge leading to node pathIndex
  // has entry pathIndex - 1. Heading for node 0 is not travel along an edge, hence no object.
  if (!path.hasModifiers || pathIndex <= 0 || pathIndex >= path.nodeCount || !path.modifiers) return nullptr;
  return path.modifiers[pathIndex - 1];
}

// ---- vertices

CVertex* CPathFinder::GetVertexOf(const CPointWrapper& wrapper) {
  // Tries the cheapest source first: a vertex already attached to the point, then the point
  // mapper, then a search by the FindVertex strategy. An attached vertex of another graph is
  // ignored, since its id means nothing in this one.
  const CAttachedVertex* attached = static_cast<const CAttachedVertex*>(wrapper.GetPointInfo(&g_CAttachedVertexRecord));
  if (attached && attached->GetVertex() && graph && attached->GetVertex()->GetGraph() == graph)
    return attached->GetVertex();
  if (pointMapper && graph && graphIndex != -1 && wrapper.GetAttachResult()) {
    int32_t id = -1;
    // Word 1 of the attach result is the container and word 0 the vertex id, so a point already
    // resolved in this graph's container needs no mapping.
    if (wrapper.GetResultWord(1) == graphIndex) id = wrapper.GetResultWord(0);
    else if (!pointMapper->MapPoint(wrapper, graphIndex, &id)) id = -1;
    CVertex* mapped = id >= 0 ? graph->GetVertex(static_cast<uint32_t>(id)) : nullptr;
    if (mapped) return mapped;
  }
  CEntity* entity = GetEntity();
  if (!findVertex || !entity) return nullptr;
  if (VectorsDiffer(wrapper.GetPoint(), entity->GetPosition())) return findVertex(this, wrapper.GetPoint(), false, true);
  // The entity's own vertex is searched once between two Updates. The flag is separate from the
  // pointer so that a search that found nothing is remembered too.
  if (startVertexCached) return cachedStartVertex;
  cachedStartVertex = findVertex(this, entity->GetPosition(), true, false);
  startVertexCached = 1;
  CEntityProfile* profile = entity->GetProfile();
  CEntityInfo* info = profile ? profile->FindInfo(&g_CNearestReachableVertexEntityInfoRecord) : nullptr;
  // Shares the result through the entity's profile, so that readers of that info need no search of
  // their own.
  if (info) static_cast<CNearestReachableVertexEntityInfo*>(info)->StoreValue(entity, cachedStartVertex);
  return cachedStartVertex;
}

bool CPathFinder::FindNearestVertex(const CVector& point, CPointWrapper& wrapper) {
  CEntity* entity = GetEntity();
  if (!entity) return false;
  CVertex* vertex = nullptr;
  // At the entity's own position GetVertexOf is used, for the sake of its cached answer.
  if (VectorsDiffer(point, entity->GetPosition())) vertex = findVertex ? findVertex(this, point, false, true) : nullptr;
  else vertex = GetVertexOf(CPointWrapper(point));
  if (!vertex) {
    // On failure the wrapper falls back to the entity's position, stripped of its infos, so that
    // no vertex of an earlier point clings to it.
    wrapper.SetPoint(entity->GetPosition());
    wrapper.ClearPointInfos();
    wrapper.SetAttachResult(false);
    return false;
  }
  wrapper.SetPoint(vertex->GetPosition());
  // The wrapper now stands on the vertex, so an attach result computed for its old point no longer
  // applies.
  wrapper.SetAttachResult(false);
  CAttachedVertex* attached = static_cast<CAttachedVertex*>(wrapper.GetPointInfo(&g_CAttachedVertexRecord));
  if (attached) {
    // With the vertex attached, GetVertexOf can later take it from the wrapper without a search.
    attached->SetVertex(vertex);
    attached->SetContainerIndex(-1);
    wrapper.AttachPointInfo(attached);
  }
  CAttachedEntity* owner = static_cast<CAttachedEntity*>(wrapper.GetPointInfo(&g_CAttachedEntityRecord));
  if (owner) {
    owner->SetEntity(entity);
    wrapper.AttachPointInfo(owner);
  }
  return true;
}

// ---- decisions

bool CPathFinder::FindNextMove(const CPointWrapper& goalWrapper) {
  requestedGoal = goalWrapper.GetPoint();
  return Decide(&goalWrapper);
}

bool CPathFinder::FindNextMove(const CVector& goalPoint) {
  requestedGoal = goalPoint;
  return Decide(nullptr);
}

// Prepares the fields of this decision and applies the move that results. Returns false when no
// path was found, and true without moving when the entity has arrived or an edge object drove it.
// While a sliced search is pending the move has speed 0, so applying it keeps the entity waiting.
bool CPathFinder::Decide(const CPointWrapper* goalWrapper) {
  Move move = {};
  lastDecisionTime = PathFinderNow();
  searchDeferred = 0;
  arrived = 0;
  if (m_action) m_action->Reset();
  // Must come before position is refreshed, or the step made since the last decision would be
  // lost.
  previousPosition = position;
  const CEntity* entity = GetEntity();
  if (entity) position = entity->GetPosition();
  applyMove = 1;
  // ComputeNextMove may swap goal for the planned one when it has to defer a search; requestedGoal
  // keeps the caller's wish for the next decision.
  goal = requestedGoal;
  if (!ComputeNextMove(move, goalWrapper)) return false;
  if (!arrived && applyMove) return ApplyMove(move);
  return true;
}

// Tells whether a new search is needed, from the plain reasons to the costly ones: a forced replan
// or unfinished search, a goal that moved, a truncated path running out, and last an accident on
// the way.
bool CPathFinder::DecideReplan(CEdgeCostModifier* edgeObject) {
  CEntity* entity = GetEntity();
  if (forceReplan || searchInProgress) return true;
  // Measured from the goal of the last search, so small steps of a drifting goal add up. With the
  // default of half a metre a shift of 0.4 m keeps the path and 0.6 m replaces it.
  if (PointSquaredDistance(searchGoal, goal) > distMinNewGoal * distMinNewGoal) return true;
  // A truncated path ends short of the goal and is renewed before its end: with 10 nodes this
  // happens from pathIndex 8 on. forceReplan is needed because the goal vertex is unchanged and
  // ComputePath would otherwise keep the old path.
  if (path.truncated && pathIndex + 2 >= path.nodeCount) {
    forceReplan = 1;
    return true;
  }
  if (arrived) return false;
  // On an edge with an object the object judges accidents itself, as it controls how the entity
  // moves there.
  if (edgeObject) accident = edgeObject->HasAccident(entity) ? 1 : 0;
  else CheckAccident();
  return accident != 0;
}

bool CPathFinder::ComputeNextMove(Move& move, const CPointWrapper* goalWrapper) {
  CEntity* entity = GetEntity();
  CTimeManager* time = GetCurrentTimeManager();
  if (!entity || !time) return false;
  astarAllowed = time->CanRunAperiodicTaskForEntity(astarTask, entity) ? 1 : 0;
  // If no search may run now, the entity keeps to the plan it has, so the offset refers to the
  // planned goal.
  PointSubtract(position, astarAllowed ? goal : plannedGoal, goalOffset);
  move.speed = 0.0f;
  move.direction = entity->GetFront();
  move.strafe = 0;
  move.reserved = 0;
  const CVector rememberedSubGoal = subGoal;

  CEdgeCostModifier* edgeObject = GetEdgeObject();
  // State 1 means business as usual, also without an object. State 0 bars stopping, replanning and
  // a new sub-goal; another value bars only replanning.
  const uint8_t edgeState = edgeObject ? edgeObject->GetState(entity) : 1;
  if ((!edgeObject || edgeState != 0) && stopCondition && stopCondition(this)) arrived = 1;

  bool replan = false;
  if (!edgeObject || edgeState == 1) replan = DecideReplan(edgeObject);
  if (replan && !astarAllowed) {
    // The search has to wait: its priority grows so that its turn comes, and the goal and vertices
    // of the last search return, so that they match the path still being followed.
    searchDeferred = 1;
    time->AccumulateEntityTaskPriority(astarTask, entity);
    goal = plannedGoal;
    startVertex = plannedStartVertex;
    goalVertex = plannedGoalVertex;
    if (searchInProgress) time->SetInterruptedEntity(entity);
  }
  // An arrived entity has nothing more to do, unless a search may run now, which can set it moving
  // again.
  if (arrived && !(replan && astarAllowed)) return true;

  bool searched = false;
  if (!searchDeferred && replan && (!edgeObject || edgeState == 1)) {
    time->BeginAperiodicTaskForEntity(astarTask, entity);
    arrived = 0;
    searchGoal = goal;
    uint8_t changed = 0;
    pathFound = ComputePath(accident != 0, &changed, goalWrapper) ? 1 : 0;
    forceReplan = 0;
    time->EndAperiodicTaskForEntity(astarTask, entity);
    time->ResetEntityTaskPriority(astarTask, entity);
    // Kept for the frames in which a later search is deferred.
    plannedGoal = goal;
    plannedStartVertex = startVertex;
    plannedGoalVertex = goalVertex;
    searched = true;
    if (searchInProgress) {
      // The path is not ready, so pathFound is cleared, yet true is returned: waiting is not a
      // failure.
      pathFound = 0;
      return true;
    }
    if (pathFound && (changed || accident)) {
      // If the new path also passes through the current sub-goal, the entity carries on from there
      // instead of turning back to node 0. After an accident that sub-goal could not be reached,
      // so the path is taken from its start.
      const int32_t atSubGoal = accident ? -1 : path.FindNode(subGoal);
      if (atSubGoal >= 0) {
        pathIndex = atSubGoal;
      } else if (path.nodeCount == 0) {
        pathIndex = -1;
        // Start and goal may share a vertex, leaving no nodes; the entity then heads straight for
        // the goal.
        subGoal = goal;
      } else {
        pathIndex = 0;
        subGoal = path.positions[0];
      }
      ResetAccidentCheck();
    }
  } else if (searchInProgress) {
    // Reached when a sliced search is pending but may not continue in this frame; the entity waits
    // as it does after an unfinished slice.
    pathFound = 0;
    ResetAccidentCheck();
    return true;
  }
  if (!pathFound) return false;

  RunSubGoalStage(edgeObject, searched);
  RunMoveStage(move);
  // Either stage may have changed the sub-goal. The accident check restarts before this move's
  // distance is added, so the move counts towards the new one.
  if (VectorsDiffer(subGoal, rememberedSubGoal)) ResetAccidentCheck();
  AccumulateDistance(move);
  return true;
}

void CPathFinder::RunSubGoalStage(CEdgeCostModifier* edgeObject, bool searched) {
  CEntity* entity = GetEntity();
  CTimeManager* time = GetCurrentTimeManager();
  bool run = searched;
  bool stamped = false;
  if (!run && astarAllowed) {
    // When the task is due this way, it is not stamped again below.
    run = stamped = time->IsPeriodicTaskDue(newSubGoalTask, entity);
  } else if (!run) {
    // Without a search turn in this frame the check is put off until more than two periods have
    // passed: with a period of 0.2 it runs after 0.4.
    run = time->GetCurrentDate() - time->GetPeriodicTaskDate(newSubGoalTask, entity) >
          2.0f * time->GetPeriod(newSubGoalTask);
  }
  if (run && (!edgeObject || edgeObject->GetState(entity) != 0)) {
    if (shortcutOverride == 0) {
      if (nextSubGoal) nextSubGoal(this);
    } else {
      const int32_t before = pathIndex;
      // An override of 2 uses the configured strategy until the path index changes once, then 1
      // uses SimpleCheck until it changes again, and at 0 normal choice resumes.
      NewSubGoalStrategy strategy = shortcutOverride == 2 ? nextSubGoal : SimpleCheck;
      if (strategy) strategy(this);
      if (pathIndex != before) --shortcutOverride;
    }
    if (!stamped) time->StampPeriodicTask(newSubGoalTask, entity);
  }
  // The target is refreshed in each run of this stage, even if the sub-goal was not up for review.
  if (targetPoint) targetPoint(this);
  else target = subGoal;
}

void CPathFinder::RunMoveStage(Move& move) {
  CEntity* entity = GetEntity();
  CTimeManager* time = GetCurrentTimeManager();
  // Asked for again because the sub-goal stage may have moved pathIndex to another edge.
  CEdgeCostModifier* edgeObject = GetEdgeObject();
  if (edgeObject) {
    target = subGoal;
    uint8_t done = 0;
    // A result of 1 means the object drove the action itself, so Decide must not apply a move on
    // top. Otherwise the simple move heads for the target, which Drive may have changed.
    if (edgeObject->Drive(entity, path.positions[pathIndex], m_action, &done, &target) == 1) applyMove = 0;
    else if (simpleMove) simpleMove(this, move, target);
    if (done) {
      // Clearing the entry keeps the object from being entered again on this path. That matters on
      // the last edge, where pathIndex has no next node to go to and stays as it is while the
      // sub-goal becomes the goal.
      path.modifiers[pathIndex - 1] = nullptr;
      if (pathIndex + 1 < path.nodeCount) subGoal = path.positions[++pathIndex];
      else subGoal = goal;
      target = subGoal;
    }
    time->StampPeriodicTask(gotoTask, entity);
    return;
  }
  bool due = false;
  if (astarAllowed) {
    // The choice between simple and complex move is reviewed only when this task is due, or after
    // one and a half periods without a search turn. In between, simpleMoveAllowed keeps the last
    // answer.
    due = time->IsPeriodicTaskDue(gotoTask, entity);
  } else if (time->GetCurrentDate() - time->GetPeriodicTaskDate(gotoTask, entity) > 1.5f * time->GetPeriod(gotoTask)) {
    due = true;
    time->StampPeriodicTask(gotoTask, entity);
  }
  if (due && canUseSimpleMove) simpleMoveAllowed = canUseSimpleMove(this, target) ? 1 : 0;
  MoveToStrategy strategy = simpleMoveAllowed ? simpleMove : complexMove;
  if (strategy) strategy(this, move, target);
  arrived = 0;
}

// Resolves both ends to vertices and fills path from the precomputed table, a full search or one
// slice of a search. changed stays 0 only if the old path is kept. True can also mean an
// unfinished slice, so the caller must look at searchInProgress before using the path.
bool CPathFinder::ComputePath(bool accidentNow, uint8_t* changed, const CPointWrapper* goalWrapper) {
  CEntity* entity = GetEntity();
  CTimeManager* time = GetCurrentTimeManager();
  *changed = 0;
  if (!entity) return false;
  CVertex* newStart = GetVertexOf(CPointWrapper(entity->GetPosition()));
  CVertex* newGoal = nullptr;
  if (avoidCpuPeaks && searchInProgress && goalWrapper && !VectorsDiffer(goalWrapper->GetPoint(), searchGoal)) {
    newGoal = goalVertex;
  } else {
    if (goalWrapper) newGoal = GetVertexOf(*goalWrapper);
    // Also used when the wrapper led to no vertex, so a caller's point info can help but not
    // hinder.
    if (!newGoal && findVertex) newGoal = findVertex(this, goal, false, true);
  }
  // A goal that moved but still resolves to the same vertex needs no search: the old path and its
  // result stand, and only the last leg beyond the path differs.
  if (!searchInProgress && (!accidentNow || newStart == startVertex) && newGoal == goalVertex && !forceReplan &&
      !accident)
    return pathFound != 0;
  *changed = 1;
  startVertex = newStart;
  goalVertex = newGoal;
  if (!startVertex || !goalVertex || !graph) {
    // Without both vertices and a graph a pending search cannot go on, so it is given up.
    searchInProgress = 0;
    return false;
  }
  path.remainingCost = 0.0f;
  path.nodeCount = 0;
  // The table answers for the shortest-path constraint alone. The class is compared exactly, not
  // with IsA, so a constraint derived from it still goes through the search.
  if (astarData && m_constraint && m_constraint->GetClass() == &g_CConstraintShortestPathRecord)
    return astarData->GetPath(startVertex->id, goalVertex->id, &path);
  // The graph belongs to the world and may serve other path finders, so it is given this one's
  // constraint and heuristic before each search.
  graph->SetConstraint(m_constraint);
  graph->SetHeuristic(m_heuristic);
  if (!avoidCpuPeaks) return graph->ComputePath(&path, startVertex, goalVertex, entity);
  const int32_t classIndex = m_constraint ? m_constraint->GetClass()->GetIndex() : -1;
  CConstraintInfo fallback;
  // Timings are kept per constraint class. Without a valid class index the slice works on a local
  // record, and what it measures is lost on return.
  CConstraintInfo& statistics =
      classIndex >= 0 && classIndex < constraintInfoCount ? constraintInfos[classIndex] : fallback;
  float budget = time ? time->GetRemainingTime(astarTask) : 0.0f;
  if (budget < kSmallestSliceBudget) budget = kSmallestSliceBudget;
  // Cleared before the slice and set again only by result 2, so a search that ends or fails leaves
  // no pending state behind.
  searchInProgress = 0;
  const int result = graph->ComputePathInSlices(&path, startVertex, goalVertex, entity, &statistics.sampleCount,
                                                &statistics.meanTime, &statistics.timeDeviation,
                                                statistics.deviationFactor, budget, forceReplan != 0);
  if (result == 0) return false;
  if (result == 2) {
    searchInProgress = 1;
    if (time) {
      time->SetInterruptedEntity(entity);
      time->StopAperiodicTask(astarTask);
    }
  }
  return true;
}

}  // namespace Nav
