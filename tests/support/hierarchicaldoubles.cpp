#include "tests/support/hierarchicaldoubles.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"

namespace {

Nav::CBrainServiceClass g_recordingHierarchicalPathFinderRecord;
Nav::CWorldServiceClass g_recordingHierarchicalGraphManagerRecord;
Nav::CHierarchicalTraversalClass g_recordingHierarchicalHidingRecord;
Nav::CHierarchicalTraversalClass g_recordingHierarchicalFleeingRecord;

class RecordingHierarchicalHandle : public Nav::CHierarchicalReadHandle {
public:
  bool IsGraphReady() override { return HierarchicalScript().graphReady; }
  bool SelectNodeById(int32_t) override { return true; }
  int32_t SearchNodeCanGo(const Nav::CPointWrapper&, int32_t, int32_t* node, Nav::CHierarchicalPathFinder*) override {
    *node = HierarchicalScript().nodeUnderEntity;
    return *node == -1 ? 1 : 0;
  }
};

// The traversal's steps and result come from the script.
template <class Base>
class RecordingHierarchicalTraversal : public Base {
public:
  explicit RecordingHierarchicalTraversal(const Nav::CHierarchicalTraversalClass* record) : m_record(record) {}
  const Nav::CHierarchicalTraversalClass* GetClass() const override { return m_record; }
  void Reset() override { m_steps = 0; }
  void SetPathFinder(Nav::CHierarchicalPathFinder*) override {}
  void SetGraph(Nav::CHierarchicalGraph*) override {}
  void SetStart(int32_t node, const Nav::CVector&) override {
    HierarchicalScript().log.push_back("start " + std::to_string(node));
    this->searchRadius = HierarchicalScript().searchRadius;
  }
  bool InitBox(const Nav::CVector& low, const Nav::CVector& high, int32_t, int32_t) override {
    HierarchicalScript().log.push_back("box " + std::to_string(high.x - low.x));
    return HierarchicalScript().initBoxAnswer;
  }
  bool IsFinished() override { return ++m_steps >= HierarchicalScript().stepsToFinish; }
  int32_t GetResult(int32_t* node, Nav::CVector* position) override {
    if (HierarchicalScript().resultNode == -1) return 0;
    *node = HierarchicalScript().resultNode;
    *position = HierarchicalScript().resultPosition;
    return 1;
  }
  int32_t GetPath(int32_t*, int32_t* count) override {
    *count = HierarchicalScript().pathNodeCount;
    return HierarchicalScript().pathState;
  }
  bool GetPathNode(Nav::CHierarchicalPathNode* node, int32_t index) override {
    node->nodeId = 100 + index;
    node->position = Nav::CVector(static_cast<float>(index), 0, 0);
    return true;
  }
  void ReleasePath() override {}

private:
  const Nav::CHierarchicalTraversalClass* m_record;
  int m_steps = 0;
};

class RecordingHierarchicalFleeing : public RecordingHierarchicalTraversal<Nav::CHierarchicalFleeingTraversal> {
public:
  RecordingHierarchicalFleeing() : RecordingHierarchicalTraversal(&g_recordingHierarchicalFleeingRecord) {}
  void SetStart(int32_t node, const Nav::CVector& position) override {
    HierarchicalScript().lastThreshold = GetThresholdDangerLevel();
    RecordingHierarchicalTraversal::SetStart(node, position);
  }
};

Nav::CBrainService* MakeRecordingHierarchicalPathFinder(Nav::CBrain* brain) {
  return new RecordingHierarchicalPathFinder(brain);
}
Nav::CWorldService* MakeRecordingHierarchicalGraphManager() { return new RecordingHierarchicalGraphManager(); }

}  // namespace

class RecordingHierarchicalGraph : public Nav::CHierarchicalGraph {
public:
  bool CollectSectorsInRadius(const Nav::CVector&, float halfSize, int32_t, int32_t* ids, int32_t capacity, int32_t* count,
                      int32_t) override {
    HierarchicalScript().log.push_back("query " + std::to_string(halfSize));
    *count = 0;
    if (!HierarchicalScript().graphReady || capacity < 1) return false;
    ids[0] = 11;
    *count = 1;
    return true;
  }
  Nav::CHierarchicalReadHandle* CreateGraphHandle(int32_t, int32_t, int32_t, int32_t) override {
    ++HierarchicalScript().acquiredHandles;
    return &m_handle;
  }
  bool ReleaseGraphHandle(Nav::CHierarchicalReadHandle*) override {
    ++HierarchicalScript().releasedHandles;
    return true;
  }

private:
  RecordingHierarchicalHandle m_handle;
};

HierarchicalDoubleScript& HierarchicalScript() {
  static HierarchicalDoubleScript script;
  return script;
}

RecordingHierarchicalPathFinder::RecordingHierarchicalPathFinder(Nav::CBrain* brain)
    : CHierarchicalPathFinder(brain), m_graph(new RecordingHierarchicalGraph()) {}
RecordingHierarchicalPathFinder::~RecordingHierarchicalPathFinder() { delete m_graph; }
const Nav::CBrainServiceClass* RecordingHierarchicalPathFinder::GetClass() const {
  return &g_recordingHierarchicalPathFinderRecord;
}
bool RecordingHierarchicalPathFinder::FindNextMove(const Nav::CVector& goal) {
  HierarchicalScript().speedsAtMove.push_back(GetSpeed());
  HierarchicalScript().goalsAtMove.push_back({GetGoalDistance(), GetGoalExitDistance()});
  HierarchicalScript().log.push_back("move " + std::to_string(goal.x));
  return HierarchicalScript().moveAnswer;
}
void RecordingHierarchicalPathFinder::ClearPath() { HierarchicalScript().log.push_back("clear"); }
void RecordingHierarchicalPathFinder::AddPathNode(const Nav::CHierarchicalPathNode& node) {
  HierarchicalScript().log.push_back("node " + std::to_string(node.nodeId));
}
void RecordingHierarchicalPathFinder::RestartPath(int32_t flag) {
  HierarchicalScript().log.push_back("restart " + std::to_string(flag));
}
Nav::CHierarchicalGraph* RecordingHierarchicalPathFinder::GetHierarchicalGraph() { return m_graph; }

RecordingHierarchicalGraphManager::RecordingHierarchicalGraphManager() {
  for (int pool = 0; pool < 2; ++pool) {
    for (int i = 0; i < 2; ++i) {
      Nav::CHierarchicalGraphTraversal* traversal =
          pool == 0 ? static_cast<Nav::CHierarchicalGraphTraversal*>(
                          new RecordingHierarchicalTraversal<Nav::CHierarchicalHidingTraversal>(
                              &g_recordingHierarchicalHidingRecord))
                    : new RecordingHierarchicalFleeing();
      traversal->SetPoolIndex(pool);
      m_idle[pool].push_back(traversal);
      m_all.push_back(traversal);
    }
  }
}

RecordingHierarchicalGraphManager::~RecordingHierarchicalGraphManager() {
  for (Nav::CHierarchicalGraphTraversal* traversal : m_all) delete traversal;
}

const Nav::CWorldServiceClass* RecordingHierarchicalGraphManager::GetClass() const {
  return &g_recordingHierarchicalGraphManagerRecord;
}

int32_t RecordingHierarchicalGraphManager::FindTraversalData(const char* name) {
  if (!name) return -1;
  if (Nav::KeysEqual(name, "hide")) return 0;
  if (Nav::KeysEqual(name, "flee")) return 1;
  return -1;
}

Nav::CHierarchicalGraphTraversal* RecordingHierarchicalGraphManager::AcquireTraversal(int32_t index) {
  if (index < 0 || index > 1 || m_idle[index].empty()) return nullptr;
  Nav::CHierarchicalGraphTraversal* traversal = m_idle[index].front();
  m_idle[index].erase(m_idle[index].begin());
  ++HierarchicalScript().borrows;
  return traversal;
}

void RecordingHierarchicalGraphManager::ReleaseTraversal(Nav::CHierarchicalGraphTraversal* traversal) {
  const int32_t pool = traversal ? traversal->GetPoolIndex() : -1;
  if (pool < 0 || pool > 1) return;
  m_idle[pool].push_back(traversal);
}

void RegisterHierarchicalDoubles() {
  HierarchicalScript() = HierarchicalDoubleScript();
  g_recordingHierarchicalPathFinderRecord.Register("CHierarchicalPathFinder", MakeRecordingHierarchicalPathFinder,
                                                   &Nav::g_CHierarchicalPathFinderRecord, false, false);
  g_recordingHierarchicalGraphManagerRecord.Register("CHierarchicalGraphManager",
                                                     MakeRecordingHierarchicalGraphManager,
                                                     &Nav::g_CHierarchicalGraphManagerRecord, false, false);
  g_recordingHierarchicalHidingRecord.Register("CRecordingHierarchicalHidingTraversal", nullptr,
                                               &Nav::g_CHierarchicalHidingTraversalRecord);
  g_recordingHierarchicalFleeingRecord.Register("CRecordingHierarchicalFleeingTraversal", nullptr,
                                                &Nav::g_CHierarchicalFleeingTraversalRecord);
}

// ---- the wander traversal's double

#include "kernel/ai/wayfind/hierarchical/hierarchicalwander.h"

namespace {

const int32_t kRecordingWanderPool = 2;
Nav::CHierarchicalTraversalClass g_recordingHierarchicalWanderRecord;
Nav::CWorldServiceClass g_recordingHierarchicalWanderManagerRecord;

class RecordingHierarchicalWander : public RecordingHierarchicalTraversal<Nav::CHierarchicalWanderTraversal> {
public:
  RecordingHierarchicalWander() : RecordingHierarchicalTraversal(&g_recordingHierarchicalWanderRecord) {
    wanderDistance = HierarchicalWanderSettings().wanderDistance;
    forwardThreshold = HierarchicalWanderSettings().forwardThreshold;
  }
  void SetStart(int32_t node, const Nav::CVector&) override {
    const bool linked = bias && bias->GetTraversal() == this;
    HierarchicalScript().log.push_back("wander start " + std::to_string(node) + " bias " +
                                       std::to_string(forwardBias ? 1 : 0) + " linked " +
                                       std::to_string(linked ? 1 : 0));
  }
  bool InitBox(const Nav::CVector& low, const Nav::CVector& high, int32_t, int32_t) override {
    HierarchicalScript().log.push_back("wander box " + std::to_string((high.x - low.x) / 2.0f));
    return HierarchicalScript().initBoxAnswer;
  }
  bool GetResultPoint(Nav::CPointWrapper& result) override {
    return Nav::WriteHierarchicalWanderResult(result, HierarchicalScript().resultNode,
                                              HierarchicalScript().resultPosition);
  }
};

Nav::CWorldService* MakeRecordingHierarchicalWanderManager() { return new RecordingHierarchicalWanderManager(); }

}  // namespace

HierarchicalWanderScript& HierarchicalWanderSettings() {
  static HierarchicalWanderScript settings;
  return settings;
}

RecordingHierarchicalWanderManager::RecordingHierarchicalWanderManager() {
  for (int i = 0; i < 2; ++i) {
    Nav::CHierarchicalGraphTraversal* traversal = new RecordingHierarchicalWander();
    traversal->SetPoolIndex(kRecordingWanderPool);
    m_idleWander.push_back(traversal);
    m_allWander.push_back(traversal);
  }
}

RecordingHierarchicalWanderManager::~RecordingHierarchicalWanderManager() {
  for (Nav::CHierarchicalGraphTraversal* traversal : m_allWander) delete traversal;
}

int32_t RecordingHierarchicalWanderManager::FindTraversalData(const char* name) {
  if (name && Nav::KeysEqual(name, "wander")) return kRecordingWanderPool;
  return RecordingHierarchicalGraphManager::FindTraversalData(name);
}

Nav::CHierarchicalGraphTraversal* RecordingHierarchicalWanderManager::AcquireTraversal(int32_t index) {
  if (index != kRecordingWanderPool) return RecordingHierarchicalGraphManager::AcquireTraversal(index);
  if (m_idleWander.empty()) return nullptr;
  Nav::CHierarchicalGraphTraversal* traversal = m_idleWander.front();
  m_idleWander.erase(m_idleWander.begin());
  ++HierarchicalScript().borrows;
  return traversal;
}

void RecordingHierarchicalWanderManager::ReleaseTraversal(Nav::CHierarchicalGraphTraversal* traversal) {
  if (traversal && traversal->GetPoolIndex() == kRecordingWanderPool) {
    m_idleWander.push_back(traversal);
    return;
  }
  RecordingHierarchicalGraphManager::ReleaseTraversal(traversal);
}

void RegisterHierarchicalWanderDoubles() {
  RegisterHierarchicalDoubles();
  HierarchicalWanderSettings() = HierarchicalWanderScript();
  g_recordingHierarchicalWanderManagerRecord.Register("CHierarchicalGraphManager",
                                                      MakeRecordingHierarchicalWanderManager,
                                                      &Nav::g_CHierarchicalGraphManagerRecord, false, false);
  g_recordingHierarchicalWanderRecord.Register("CRecordingHierarchicalWanderTraversal", nullptr,
                                               &Nav::g_CHierarchicalWanderTraversalRecord);
}
