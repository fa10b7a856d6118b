// The hierarchical path finder's configuration and lifecycle.
#include <cfloat>
#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

// Limits that ClampHpfCount applies to configured counts. The lower ones keep buffer sizes above
// zero and the upper ones bound them: 4096 considered sub graphs, for instance, make m_sectorIds
// 4096 * 4 = 16384 bytes.
const uint32_t kMinSolverBufferLength = 8;
const uint32_t kMaxSolverBufferLength = 2048;
const uint32_t kMaxConsideredSubGraphsLimit = 4096;
const uint32_t kMinSearchContextSize = 1024;
const uint32_t kMaxSearchContextSize = 262144;

// One set of A* pools serves every live path finder. The first Init to get that far creates it,
// and the destructor that brings the live count to zero frees it.
CHpfAstarPools* g_hpfAstarPools = nullptr;
int32_t g_hpfLivePathFinders = 0;

// Also runs on a half-built pool after a failed creation, when some of the three arrays may be
// null. Clearing the global lets a later Init build the pools again.
void FreeHpfAstarPools() {
  if (!g_hpfAstarPools) return;
  Free(g_hpfAstarPools->records);
  Free(g_hpfAstarPools->openList);
  Free(g_hpfAstarPools->closedList);
  Free(g_hpfAstarPools);
  g_hpfAstarPools = nullptr;
}

// Pools that already exist are kept as they are, so each Init may call this without disturbing
// other path finders.
bool CreateHpfAstarPools() {
  if (g_hpfAstarPools) return true;
  const uint32_t n = CHpfAstarPools::kRecordCount;
  g_hpfAstarPools = static_cast<CHpfAstarPools*>(Allocate(sizeof(CHpfAstarPools)));
  if (!g_hpfAstarPools) return false;
  g_hpfAstarPools->records = static_cast<CHpfAstarRecord*>(Allocate(n * sizeof(CHpfAstarRecord)));
  g_hpfAstarPools->openList = static_cast<CHpfAstarRecord**>(Allocate(n * sizeof(CHpfAstarRecord*)));
  g_hpfAstarPools->closedList = static_cast<CHpfAstarRecord**>(Allocate(n * sizeof(CHpfAstarRecord*)));
  // The three arrays are all assigned before this test, so the clean-up never reads an unset
  // pointer.
  if (!g_hpfAstarPools->records || !g_hpfAstarPools->openList || !g_hpfAstarPools->closedList) {
    FreeHpfAstarPools();
    return false;
  }
  // Only the pointer lists are zeroed. The records keep whatever the allocator left, and
  // recordsUsed at 0 says that none of them is in use.
  std::memset(g_hpfAstarPools->openList, 0, n * sizeof(CHpfAstarRecord*));
  std::memset(g_hpfAstarPools->closedList, 0, n * sizeof(CHpfAstarRecord*));
  g_hpfAstarPools->recordsUsed = g_hpfAstarPools->openUsed = g_hpfAstarPools->closedUsed = 0;
  return true;
}

// The integer value read as unsigned, then clamped.
uint32_t ClampHpfCount(const char* value, uint32_t low, uint32_t high) {
  // The cast sends negative input to the high end, not the low one: with limits 8 and 2048, "-1"
  // becomes 4294967295 and gives 2048, while "3" gives 8.
  const uint32_t n = static_cast<uint32_t>(ParseInteger(value));
  return n < low ? low : (n > high ? high : n);
}

}  // namespace

// Sets defaults only; buffers, shared pools and task ids come with Init. Points at FLT_MAX stand
// for "not set", and times at -FLT_MAX lie further back than any period, so the first timed check
// is due at once.
CHierarchicalPathFinder::CHierarchicalPathFinder(CBrain* brain)
    : IPathFinder(brain),
      m_computationState(0),
      m_collectedSectorCount(0),
      m_dataMode(kHierarchicalMode),
      m_maxEdgeLength(10.0f * GetOneMeter()),
      m_flatSearchRadius(50.0f * GetOneMeter()),
      m_solverBufferLength(64),
      m_maxConsideredSubGraphs(32),
      m_searchContextSize(1024),
      m_maxTypeCheckedCandidates(0),
      m_database(nullptr),
      m_pathObjectsCanBlock(false),
      m_constraintsCanBlock(true),
      m_avoidCpuPeaks(false),
      m_cpuPrudence(1.0f),
      m_candidateSelectionPeriod(0.1f),
      m_accidentCheckPeriod(1.0f),
      m_replanOnAccident(true),
      m_replanRequested(false),
      m_externalPath(false),
      m_currentNode(-1),
      m_currentPathObject(nullptr),
      m_previousNodeId(-1),
      m_targetValid(false),
      m_savedTarget(false),
      m_accidentDetected(false),
      m_goalReached(false),
      m_forcedReplan(false),
      m_pathJustRecomputed(false),
      m_lastCandidateSelection(-FLT_MAX),
      m_lastAccidentCheck(-FLT_MAX),
      m_referenceIndex(0),
      m_useLocalGraph(false),
      m_localGraphInvalid(false),
      m_sectorAddedSubscribed(false),
      m_sectorRemovedSubscribed(false),
      m_localGraph(nullptr),
      m_buildingGraph(nullptr),
      m_localGraphCentre(FLT_MAX, FLT_MAX, FLT_MAX),
      m_sectorIds(nullptr),
      m_searchContext(nullptr),
      m_astarTask(-1),
      m_followPathTask(-1),
      m_astarLoopEstimate(-1),
      m_pathTargetPoint(FLT_MAX, FLT_MAX, FLT_MAX),
      m_savedTargetPoint(FLT_MAX, FLT_MAX, FLT_MAX),
      m_status(0),
      m_followTaskMayRun(true),
      m_failureCode(kNoFailure),
      m_rememberedGoal(FLT_MAX, FLT_MAX, FLT_MAX),
      m_computeContext(nullptr),
      m_referenceGraph(nullptr),
      m_startOver(false),
      m_nodeSearchStarted(false),
      m_searchStarted(false),
      m_startNode(-1),
      m_goalNode(-1),
      m_firstLevel(0),
      m_chosenLevel(0),
      m_corridorCount(0),
      m_corridorGraph(nullptr),
      m_recordOpen(false),
      m_refinementMode(kPullMode),
      m_refinementStep(kPrepareStep),
      m_refinementGraph(nullptr),
      m_pulledCount(0),
      m_entryCount(0) {
  for (int e = 0; e < 2; ++e) {
    m_climbLevel[e] = 0;
    m_climbFindId[e] = 0;
    m_climbRetries[e] = 0;
    for (int32_t level = 0; level < kMaxClimbLevels; ++level) {
      CClimbRecord& record = m_climb[e][level];
      record.sectorId = 0;
      record.graph = nullptr;
      record.found = false;
      record.idCount = 0;
      record.nodeId = -1;
    }
  }
  // Counted here and not in Init, so that the destructor's decrement balances even for a path
  // finder whose Init failed or never ran.
  ++g_hpfLivePathFinders;
}

CBrainService* CHierarchicalPathFinder::Create(CBrain* brain) { return new CHierarchicalPathFinder(brain); }

const CBrainServiceClass* CHierarchicalPathFinder::GetClass() const { return &g_CHierarchicalPathFinderRecord; }

// The suspended search and the path go first, while the buffers and pools they may use still
// exist. Both listeners were registered with this object as their user pointer, so they must be
// removed before it dies, or the context would call into freed memory.
CHierarchicalPathFinder::~CHierarchicalPathFinder() {
  ForgetSuspendedSearch();
  EmptyPath();
  if (--g_hpfLivePathFinders == 0) FreeHpfAstarPools();
  FreeBuffers();
  m_modifiers.DeleteAll();
  if (m_database && m_sectorAddedSubscribed) m_database->RemoveSectorAddedListener(MarkLocalGraphInvalid, this);
  if (m_database && m_sectorRemovedSubscribed) m_database->RemoveSectorRemovedListener(WaitForRemovedSector, this);
  if (m_useLocalGraph) ReleaseLocalGraphs();
}

CHpfAstarPools* CHierarchicalPathFinder::GetSharedAstarPools() { return g_hpfAstarPools; }
int32_t CHierarchicalPathFinder::GetLivePathFinderCount() { return g_hpfLivePathFinders; }

// Finds the context by name through the current world's graph manager. An unknown name, a missing
// world or a missing manager leaves m_database as it was and returns false, which makes Init fail
// through ReadParam.
bool CHierarchicalPathFinder::ReadDatabaseKey(const char* value) {
  CWorld* world = GetCurrentWorld();
  CHierarchicalGraphManager* manager =
      world ? static_cast<CHierarchicalGraphManager*>(world->GetService(&g_CHierarchicalGraphManagerRecord)) : nullptr;
  CHierarchicalGraphManagerContext* context = manager ? manager->GetContext(value) : nullptr;
  if (!context) return false;
  if (context == m_database) return true;
  // Subscriptions belong to the context that took them, so they are withdrawn while m_database
  // still points to it. Only the sector-removed listener is renewed at once; the cleared flag
  // makes UseLocalGraph subscribe to added sectors when it needs them.
  if (m_database && m_sectorRemovedSubscribed) m_database->RemoveSectorRemovedListener(WaitForRemovedSector, this);
  if (m_database && m_sectorAddedSubscribed) m_database->RemoveSectorAddedListener(MarkLocalGraphInvalid, this);
  m_sectorAddedSubscribed = false;
  m_database = context;
  m_sectorRemovedSubscribed = context->AddSectorRemovedListener(WaitForRemovedSector, this);
  return true;
}

// *accepted: the key is one of the settings; the answer is whether its
// value was taken.
bool CHierarchicalPathFinder::ReadSettingKey(const char* key, const char* value, bool* accepted) {
  *accepted = true;
  bool truth = false;
  if (KeysEqual(key, "DataMode")) {
    // A missing or unknown mode is refused, unlike the numeric settings below, which accept the
    // key and drop an unusable number.
    if (value && KeysEqual(value, "Flat")) m_dataMode = kFlatMode;
    else if (value && KeysEqual(value, "Hierarchical")) m_dataMode = kHierarchicalMode;
    else return false;
    return true;
  }
  if (KeysEqual(key, "MaxEdgeLength") || KeysEqual(key, "FlatDataModeSearchRadius")) {
    if (!value) return false;
    // Lengths are configured in metres and stored in world units: where one metre is 100 units,
    // "10" is stored as 1000.
    const float length = static_cast<float>(ParseReal(value)) * GetOneMeter();
    // The conditional picks the member to assign. A negative length is ignored, yet the key still
    // counts as taken, so Init goes on with the earlier value.
    if (length >= 0.0f) (KeysEqual(key, "MaxEdgeLength") ? m_maxEdgeLength : m_flatSearchRadius) = length;
    return true;
  }
  if (KeysEqual(key, "CpuPrudence")) {
    if (!value) return false;
    const float prudence = static_cast<float>(ParseReal(value));
    // Values outside 0 to 1 leave the earlier prudence in place without failing the key.
    if (prudence >= 0.0f && prudence <= 1.0f) m_cpuPrudence = prudence;
    return true;
  }
  // This list must stay in step with the chain below. A key added here without its own branch
  // there would reach the final else and have its value parsed as a truth value.
  const bool known = KeysEqual(key, "SolverBufferLength") || KeysEqual(key, "MaxConsideredSubGraphsForAStar") ||
                     KeysEqual(key, "SearchNodeUIDFromPositionContextSize") ||
                     KeysEqual(key, "SearchNodeUIDFromPositionMaxTypeCheckedCandidates") ||
                     KeysEqual(key, "Database") || KeysEqual(key, "PathObjectsGetCostCanBlock") ||
                     KeysEqual(key, "ConstraintsGetCostCanBlock") || KeysEqual(key, "AvoidCPUPeaks");
  if (!known) {
    *accepted = false;
    return false;
  }
  // These keys keep their value when given none.
  if (!value) return true;
  if (KeysEqual(key, "SolverBufferLength")) {
    m_solverBufferLength = ClampHpfCount(value, kMinSolverBufferLength, kMaxSolverBufferLength);
  } else if (KeysEqual(key, "MaxConsideredSubGraphsForAStar")) {
    m_maxConsideredSubGraphs = ClampHpfCount(value, 1, kMaxConsideredSubGraphsLimit);
  } else if (KeysEqual(key, "SearchNodeUIDFromPositionContextSize")) {
    m_searchContextSize = ClampHpfCount(value, kMinSearchContextSize, kMaxSearchContextSize);
  } else if (KeysEqual(key, "SearchNodeUIDFromPositionMaxTypeCheckedCandidates")) {
    // The one count here that is not clamped; zero and negative numbers are stored as read.
    m_maxTypeCheckedCandidates = ParseInteger(value);
  } else if (KeysEqual(key, "Database")) {
    return ReadDatabaseKey(value);
  } else {
    if (!ParseTruth(value, truth)) return false;
    if (KeysEqual(key, "PathObjectsGetCostCanBlock")) m_pathObjectsCanBlock = truth;
    else if (KeysEqual(key, "ConstraintsGetCostCanBlock")) m_constraintsCanBlock = truth;
    // A false value does not clear an earlier true one.
    else if (truth) m_avoidCpuPeaks = true;
  }
  return true;
}

// Settings come first, and only a key that is none of them is offered to the modifiers. A false
// answer ends Init, so a misspelt key makes the whole configuration fail.
bool CHierarchicalPathFinder::ReadParam(CData* child) {
  const char* key = child ? child->GetKey() : nullptr;
  if (!key) return false;
  // Keys with a leading underscore are accepted and ignored, so they can stay in the data without
  // failing Init.
  if (key[0] == '_') return true;
  bool setting = false;
  const bool taken = ReadSettingKey(key, child->GetValue(), &setting);
  if (setting) return taken;
  return m_modifiers.ReadParam(this, child) == CHpfModifiers::kAccepted;
}

// Must follow the reading of the settings, since both sizes come from them. Freeing first lets
// Init run again without leaking the earlier blocks. That also releases the path buffer, which is
// why Init allocates it afterwards. After a failure one block may remain; the next FreeBuffers
// takes it.
bool CHierarchicalPathFinder::AllocateBuffers() {
  FreeBuffers();
  m_sectorIds = static_cast<int32_t*>(Allocate(m_maxConsideredSubGraphs * sizeof(int32_t)));
  m_searchContext = static_cast<uint8_t*>(Allocate(m_searchContextSize));
  if (!m_sectorIds || !m_searchContext) return false;
  std::memset(m_sectorIds, 0, m_maxConsideredSubGraphs * sizeof(int32_t));
  // The search context carries its own size in its first four bytes; the rest stays as allocated.
  std::memcpy(m_searchContext, &m_searchContextSize, sizeof(uint32_t));
  return true;
}

// Pointers are nulled because this runs both before each allocation and in the destructor, and a
// stale one would be freed twice.
void CHierarchicalPathFinder::FreeBuffers() {
  m_pathBuffer.Release();
  Free(m_searchContext);
  m_searchContext = nullptr;
  Free(m_sectorIds);
  m_sectorIds = nullptr;
}

// Restores some settings to their defaults, then reads the children, allocates, completes the
// modifiers and resets. Settings not restored here, such as m_solverBufferLength or m_cpuPrudence,
// keep their earlier value on a second Init unless the data names them again.
bool CHierarchicalPathFinder::Init(CData* node) {
  m_dataMode = kHierarchicalMode;
  m_maxEdgeLength = 10.0f * GetOneMeter();
  m_flatSearchRadius = 50.0f * GetOneMeter();
  m_candidateSelectionPeriod = 0.1f;
  m_accidentCheckPeriod = 1.0f;
  m_replanOnAccident = true;
  m_replanRequested = false;
  for (uint32_t i = 0; node && i < node->GetChildCount(); ++i) {
    CData* child = node->GetChild(i);
    if (KeysEqual(child->GetKey(), "Class")) continue;
    if (!ReadParam(child)) return false;
  }
  if (!AllocateBuffers() || !CreateHpfAstarPools()) return false;
  const bool flat = m_dataMode == kFlatMode;
  // In flat mode the refinement and node blocks grow with m_solverBufferLength, 64 entries by
  // default, and the first block shrinks to a single byte. Hierarchical mode uses fixed sizes, so
  // the solver length has no effect on them.
  if (!m_pathBuffer.Allocate(flat ? 1 : kHierarchicalRecordBytes,
                             flat ? m_solverBufferLength * kFlatRefinementRecordBytes : kHierarchicalRefinementBytes,
                             flat ? m_solverBufferLength * kPathNodeBytes : kHierarchicalNodeBytes))
    return false;
  CTimeManager* time = GetCurrentTimeManager();
  // Task ids stay -1 when there is no time manager.
  m_astarTask = time ? time->FindAperiodicTask("CHierarchicalPathFinder::AStar") : -1;
  m_followPathTask = time ? time->FindAperiodicTask("CHierarchicalPathFinder::FollowPath") : -1;
  // Comes after the child loop, so the modifiers are completed only once every configured one has
  // been read.
  if (!m_modifiers.Complete(this)) return false;
  SetConstraint(&m_shortestPath);
  Reset();
  // The estimate is looked up only under a deterministic time manager; otherwise -1 means there is
  // none.
  m_astarLoopEstimate = time && time->IsDeterministic() ? time->FindEstimatedTask("HierarchicalAstarLoop") : -1;
  return true;
}

// Forgets progress along a path but leaves the path, the computation state and the graphs alone.
// FollowExternalPath depends on this: the nodes appended before it must survive the call.
void CHierarchicalPathFinder::ClearFollowingState() {
  m_currentNode = -1;
  m_currentPathObject = nullptr;
  m_previousNodeId = -1;
  m_targetValid = false;
  m_savedTarget = false;
  m_accidentDetected = false;
  m_goalReached = false;
  m_forcedReplan = false;
  const CVector far(FLT_MAX, FLT_MAX, FLT_MAX);
  m_requestedGoal.SetPoint(far);
  m_plannedGoal.SetPoint(far);
  m_target.SetPoint(far);
  // Puts both last-run times infinitely far back in effect, so the next candidate selection and
  // accident check need not wait out a period.
  m_lastCandidateSelection = -FLT_MAX;
  m_lastAccidentCheck = -FLT_MAX;
}

// Goes further than ClearFollowingState: it also empties the path, restarts the computation state
// at 0 and gives back local graphs. The choice between local graph and reference position is kept.
void CHierarchicalPathFinder::Reset() {
  ClearFollowingState();
  m_replanRequested = false;
  m_externalPath = false;
  m_modifiers.ResetAll();
  EmptyPath();
  m_computationState = 0;
  m_collectedSectorCount = 0;
  if (m_useLocalGraph) ReleaseLocalGraphs();
}

// After UseLocalGraph promotes a finished graph, both members hold the same handle. The inequality
// test keeps that handle from being released twice.
void CHierarchicalPathFinder::ReleaseLocalGraphs() {
  if (m_database) {
    if (m_localGraph) m_database->ReleaseGraphHandle(m_localGraph);
    if (m_buildingGraph && m_buildingGraph != m_localGraph) m_database->ReleaseGraphHandle(m_buildingGraph);
  }
  m_localGraph = nullptr;
  m_buildingGraph = nullptr;
}

// Only raises a flag. The graph is rebuilt in the next UseLocalGraph, so no handles are created or
// released from inside the context's notification.
void CHierarchicalPathFinder::MarkLocalGraphInvalid(CHierarchicalGraphManagerContext*, CBaseSlot*, void* user) {
  static_cast<CHierarchicalPathFinder*>(user)->m_localGraphInvalid = true;
}

// A sector of the current graph leaves: a computation under way waits for
// the graph again.
void CHierarchicalPathFinder::WaitForRemovedSector(CHierarchicalGraphManagerContext*, CBaseSlot* slot, void* user) {
  CHierarchicalPathFinder* self = static_cast<CHierarchicalPathFinder*>(user);
  // A computation at or past kDoneState keeps its result. The test relies on the order of the
  // state values, so a new running state must be placed below kDoneState.
  if (self->m_computationState >= kDoneState) return;
  for (const CGraphHandle* handle = self->GetCurrentGraph(); handle; handle = handle->next) {
    // A sector matches by its slot or by its record. The null test on the record keeps two slots
    // without a record from being taken for the same sector.
    if (handle->slot == slot || (slot->record && handle->record == slot->record)) {
      self->m_computationState = kWaitForGraphState;
      self->ForgetSuspendedSearch();
      return;
    }
  }
}

// A negative index selects no graph: GetCurrentGraph then returns null as long as a database is
// set.
void CHierarchicalPathFinder::UseReferencePosition(int32_t index) {
  m_useLocalGraph = false;
  m_referenceIndex = index;
}

// In local mode the finished graph is preferred, and the one still being built is returned only
// when there is no other. Callers must therefore expect a graph that is not ready, or null.
CGraphHandle* CHierarchicalPathFinder::GetCurrentGraph() {
  if (!m_useLocalGraph && m_database)
    return m_referenceIndex >= 0 ? m_database->GetReferencePositionGraph(static_cast<uint32_t>(m_referenceIndex))
                                 : nullptr;
  return m_localGraph ? m_localGraph : m_buildingGraph;
}

// Meant to be called again as the position moves. Each call promotes a finished graph, drops a
// lost one, and starts a new one only when the old is missing, marked invalid or centred too far
// away.
void CHierarchicalPathFinder::UseLocalGraph(const CVector& position) {
  m_useLocalGraph = true;
  if (!m_database || !m_database->IsReady()) return;
  // Tried again on each call until the context accepts the listener.
  if (!m_sectorAddedSubscribed)
    m_sectorAddedSubscribed = m_database->AddSectorAddedListener(MarkLocalGraphInvalid, this);
  // The old local graph stays in use until its successor is ready, so the path finder keeps a
  // graph while sectors stream in. Afterwards both members hold the same handle.
  if (m_buildingGraph && m_buildingGraph != m_localGraph && m_database->IsGraphReady(m_buildingGraph)) {
    if (m_localGraph) m_database->ReleaseGraphHandle(m_localGraph);
    m_localGraph = m_buildingGraph;
  }
  if (m_localGraph && m_database->IsGraphLost(m_localGraph)) {
    // The alias is cleared before the release, or m_buildingGraph would keep a released handle.
    // The flag set below then forces a rebuild in this same call.
    if (m_buildingGraph == m_localGraph) m_buildingGraph = nullptr;
    m_database->ReleaseGraphHandle(m_localGraph);
    m_localGraph = nullptr;
    m_localGraphInvalid = true;
  }
  const float oneMeter = GetOneMeter();
  // The threshold is (4 m) squared, which avoids a square root: a move of 3 m gives 9 < 16 and
  // keeps the graph, while 4 m or more starts a new one.
  if ((m_localGraph || m_buildingGraph) && !m_localGraphInvalid &&
      PointSquaredDistance(m_localGraphCentre, position) < 16.0f * oneMeter * oneMeter)
    return;
  m_localGraphCentre = position;
  m_localGraphInvalid = false;
  const int32_t slots = m_database->GetConcreteSlotCount();
  // Never asks for more ids than m_sectorIds can hold: with 32 allowed sub graphs and 10 slots, at
  // most 10 are collected.
  const int32_t most = static_cast<int32_t>(m_maxConsideredSubGraphs) < slots
                           ? static_cast<int32_t>(m_maxConsideredSubGraphs)
                           : slots;
  int32_t count = 0;
  // When nothing is collected, any earlier graph stays in place and the computation state is
  // untouched. m_sectorIds is null until Init has allocated it.
  if (most <= 0 || !m_sectorIds ||
      !m_database->CollectSectorsInRadius(position, m_flatSearchRadius, 0, m_sectorIds, most, &count, false) ||
      count <= 0)
    return;
  m_collectedSectorCount = static_cast<uint32_t>(count);
  // An unfinished graph is superseded and released, but one already promoted to m_localGraph is
  // kept until the new one is ready.
  if (m_buildingGraph && m_buildingGraph != m_localGraph) m_database->ReleaseGraphHandle(m_buildingGraph);
  m_buildingGraph = nullptr;
  // The handles created inside the group belong together, and the first one obtained stands for
  // them all; WaitForRemovedSector walks them through next.
  m_database->BeginHandleGroup();
  for (int32_t i = 0; i < count; ++i) {
    CGraphHandle* handle = m_database->CreateGraphHandle(static_cast<uint32_t>(m_sectorIds[i]), 1, 2.0f, false);
    if (!m_buildingGraph) m_buildingGraph = handle;
  }
  m_database->EndHandleGroup();
  // A computation still under way waits for the new graph.
  ForgetSuspendedSearch();
  if (m_computationState < kDoneState) m_computationState = kWaitForGraphState;
}

// First of three steps: BeginExternalPath empties the path, AppendExternalPathNode adds nodes in
// travel order, and FollowExternalPath releases the result for following.
bool CHierarchicalPathFinder::BeginExternalPath() {
  m_externalPath = true;
  EmptyPath();
  m_computationState = kExternalPathState;
  m_replanRequested = false;
  return true;
}

// Marks the computation as done, so the appended nodes count as a finished path. The argument
// replaces m_replanOnAccident until the next call or Init.
bool CHierarchicalPathFinder::FollowExternalPath(bool replanOnAccident) {
  ClearFollowingState();
  m_pathJustRecomputed = false;
  m_computationState = kDoneState;
  m_replanOnAccident = replanOnAccident;
  return true;
}

// firstNode and nodeEnd are byte offsets into the node block, not indexes.
const CHpfPathNode* CHierarchicalPathFinder::GetPathNodes() const {
  return reinterpret_cast<const CHpfPathNode*>(m_pathBuffer.GetBlock(CHpfPathBuffer::kNodeArray) +
                                               m_pathBuffer.firstNode);
}

uint32_t CHierarchicalPathFinder::GetPathNodeCount() const {
  // With nodes of S bytes, firstNode at S and nodeEnd at 4S leave 3 nodes; the node before
  // firstNode is no longer counted.
  return (m_pathBuffer.nodeEnd - m_pathBuffer.firstNode) / static_cast<uint32_t>(sizeof(CHpfPathNode));
}

bool CHierarchicalPathFinder::AppendExternalPathNode(const CHierarchicalPathNode& node) {
  uint8_t* nodes = m_pathBuffer.GetBlock(CHpfPathBuffer::kNodeArray);
  const uint32_t size = m_pathBuffer.GetBlockSize(CHpfPathBuffer::kNodeArray);
  // A full node array refuses the node instead of writing past its end.
  if (!nodes || m_pathBuffer.nodeEnd + sizeof(CHpfPathNode) > size) return false;
  CHpfPathNode copy;
  copy.nodeId = node.nodeId;
  copy.position[0] = node.position.x;
  copy.position[1] = node.position.y;
  copy.position[2] = node.position.z;
  // External nodes carry no path object, so the step leading to them is a plain walk.
  copy.pathObject = nullptr;
  std::memcpy(nodes + m_pathBuffer.nodeEnd, &copy, sizeof(copy));
  m_pathBuffer.nodeEnd += static_cast<uint32_t>(sizeof(copy));
  return true;
}

// Without an active modifier the answer is false, so a missing check counts as "cannot go". The
// entity passed on is null when there is no brain.
bool CHierarchicalPathFinder::CanGo(const CPointWrapper& from, const CPointWrapper& to) {
  ICanGo* canGo = m_modifiers.canGo.GetActive();
  CBrain* brain = GetBrain();
  return canGo && canGo->CanGo(from, to, brain ? brain->GetEntity() : nullptr);
}

bool CHierarchicalPathFinder::CanGo(const CVector& from, const CVector& to) {
  CPointWrapper a, b;
  a.SetPoint(from);
  b.SetPoint(to);
  return CanGo(a, b);
}

}  // namespace Nav
