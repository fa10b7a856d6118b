#include "tests/support/hierarchicaldoubles.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalwander.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"

namespace {

Nav::CBrainServiceClass g_recordingHierarchicalPathFinderRecord;
Nav::CHierarchicalTraversalClass g_recordingHierarchicalHidingRecord;
Nav::CHierarchicalTraversalClass g_recordingHierarchicalFleeingRecord;
Nav::CHierarchicalTraversalClass g_recordingHierarchicalWanderRecord;

// The traversal's steps and result come from the script.
template <class Base>
class RecordingHierarchicalTraversal : public Base {
public:
  explicit RecordingHierarchicalTraversal(const Nav::CHierarchicalTraversalClass* record) : m_record(record) {}
  const Nav::CHierarchicalTraversalClass* GetClass() const override { return m_record; }
  bool Init(Nav::CData*) override {
    if (HierarchicalScript().refusedInits <= 0) return true;
    --HierarchicalScript().refusedInits;
    return false;
  }
  void Reset() override {
    m_steps = 0;
    ++HierarchicalScript().borrows;
  }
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

Nav::CBrainService* MakeRecordingHierarchicalPathFinder(Nav::CBrain* brain) {
  return new RecordingHierarchicalPathFinder(brain);
}
Nav::CHierarchicalGraphTraversal* MakeRecordingHierarchicalHiding() {
  return new RecordingHierarchicalTraversal<Nav::CHierarchicalHidingTraversal>(&g_recordingHierarchicalHidingRecord);
}
Nav::CHierarchicalGraphTraversal* MakeRecordingHierarchicalFleeing() { return new RecordingHierarchicalFleeing(); }
Nav::CHierarchicalGraphTraversal* MakeRecordingHierarchicalWander() { return new RecordingHierarchicalWander(); }

}  // namespace

HierarchicalWanderScript& HierarchicalWanderSettings() {
  static HierarchicalWanderScript settings;
  return settings;
}

HierarchicalDoubleScript& HierarchicalScript() {
  static HierarchicalDoubleScript script;
  return script;
}

RecordingHierarchicalPathFinder::RecordingHierarchicalPathFinder(Nav::CBrain* brain) : CHierarchicalPathFinder(brain) {}
RecordingHierarchicalPathFinder::~RecordingHierarchicalPathFinder() {}
const Nav::CBrainServiceClass* RecordingHierarchicalPathFinder::GetClass() const {
  return &g_recordingHierarchicalPathFinderRecord;
}
bool RecordingHierarchicalPathFinder::FindNextMove(const Nav::CVector& goal) {
  HierarchicalScript().speedsAtMove.push_back(GetSpeed());
  HierarchicalScript().goalsAtMove.push_back({GetGoalDistance(), GetGoalExitDistance()});
  HierarchicalScript().log.push_back("move " + std::to_string(goal.x));
  return HierarchicalScript().moveAnswer;
}
bool RecordingHierarchicalPathFinder::BeginExternalPath() {
  HierarchicalScript().log.push_back("clear");
  return true;
}
bool RecordingHierarchicalPathFinder::AppendExternalPathNode(const Nav::CHierarchicalPathNode& node) {
  HierarchicalScript().log.push_back("node " + std::to_string(node.nodeId));
  return true;
}
bool RecordingHierarchicalPathFinder::FollowExternalPath(bool replanOnAccident) {
  HierarchicalScript().log.push_back("restart " + std::to_string(replanOnAccident ? 1 : 0));
  return true;
}
Nav::CHierarchicalGraph* RecordingHierarchicalPathFinder::GetHierarchicalGraph() {
  Nav::CWorld* world = Nav::GetCurrentWorld();
  Nav::CHierarchicalGraphManager* manager =
      world ? static_cast<Nav::CHierarchicalGraphManager*>(world->GetService(&Nav::g_CHierarchicalGraphManagerRecord))
            : nullptr;
  return manager ? manager->GetContextAt(0) : nullptr;
}

const char* const kHierarchicalDoubleTraversals =
    "<Traversal>hide<Class>CRecordingHierarchicalHidingTraversal</Class><InstanceCount>2</InstanceCount></Traversal>"
    "<Traversal>flee<Class>CRecordingHierarchicalFleeingTraversal</Class><InstanceCount>2</InstanceCount></Traversal>"
    "<Traversal>wander<Class>CRecordingHierarchicalWanderTraversal</Class><InstanceCount>2</InstanceCount></Traversal>";

void RegisterHierarchicalTraversalDoubles() {
  HierarchicalScript() = HierarchicalDoubleScript();
  g_recordingHierarchicalHidingRecord.Register("CRecordingHierarchicalHidingTraversal", MakeRecordingHierarchicalHiding,
                                               &Nav::g_CHierarchicalHidingTraversalRecord);
  g_recordingHierarchicalFleeingRecord.Register("CRecordingHierarchicalFleeingTraversal", MakeRecordingHierarchicalFleeing,
                                                &Nav::g_CHierarchicalFleeingTraversalRecord);
  HierarchicalWanderSettings() = HierarchicalWanderScript();
  g_recordingHierarchicalWanderRecord.Register("CRecordingHierarchicalWanderTraversal", MakeRecordingHierarchicalWander,
                                               &Nav::g_CHierarchicalWanderTraversalRecord);
}

void RegisterHierarchicalDoubles() {
  RegisterHierarchicalTraversalDoubles();
  g_recordingHierarchicalPathFinderRecord.Register("CHierarchicalPathFinder", MakeRecordingHierarchicalPathFinder,
                                                   &Nav::g_CHierarchicalPathFinderRecord, false, false);
}
