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

// The real traversal classes whose start, steps, result and path come from
// the script: no graph is searched.
template <class Base>
class RecordingHierarchicalTraversal : public Base {
public:
  explicit RecordingHierarchicalTraversal(const Nav::CHierarchicalTraversalClass* record) : m_record(record) {}
  const Nav::CHierarchicalTraversalClass* GetClass() const override { return m_record; }
  bool Init(Nav::CData*) override {
    this->SetMaxDistance(HierarchicalScript().searchRadius);
    if (HierarchicalScript().refusedInits <= 0) return true;
    --HierarchicalScript().refusedInits;
    return false;
  }
  void Restart() override {
    Base::Restart();
    m_steps = 0;
    ++HierarchicalScript().borrows;
  }
  bool Start(const Nav::CVector& low, const Nav::CVector& high, int32_t, uint32_t) override {
    HierarchicalScript().log.push_back("start " + std::to_string(this->GetStartNode()));
    HierarchicalScript().log.push_back("box " + std::to_string(high.x - low.x));
    if (!HierarchicalScript().initBoxAnswer) return false;
    this->SetSearchState(false, false);
    return true;
  }
  void Stop() override { this->SetSearchState(true, true); }
  // One update: finished after the script's steps.
  void UpdateNodesForEntity(Nav::CEntity*) override {
    if (this->IsFinal() && this->IsEnded()) return;
    if (++m_steps < HierarchicalScript().stepsToFinish) return;
    Finish(HierarchicalScript().resultNode, HierarchicalScript().resultPosition);
    this->SetSearchState(true, true);
  }
  int32_t ExtractPath(int32_t, uint32_t* count) override {
    *count = static_cast<uint32_t>(HierarchicalScript().pathNodeCount);
    return HierarchicalScript().pathState;
  }
  int32_t GetPathNode(Nav::CHierarchicalPathEntry* entry, uint32_t index) const override {
    entry->nodeId = 100 + static_cast<int32_t>(index);
    entry->position = Nav::CVector(static_cast<float>(index), 0, 0);
    entry->pathObject = nullptr;
    return HierarchicalScript().pathState;
  }

protected:
  virtual void Finish(int32_t node, const Nav::CVector& position) { this->SetResult(node, position); }

private:
  const Nav::CHierarchicalTraversalClass* m_record;
  int m_steps = 0;
};

class RecordingHierarchicalFleeing : public RecordingHierarchicalTraversal<Nav::CHierarchicalFleeingTraversal> {
public:
  RecordingHierarchicalFleeing() : RecordingHierarchicalTraversal(&g_recordingHierarchicalFleeingRecord) {}
  bool Start(const Nav::CVector& low, const Nav::CVector& high, int32_t kind, uint32_t level) override {
    HierarchicalScript().lastThreshold = GetAcceptableDanger();
    return RecordingHierarchicalTraversal::Start(low, high, kind, level);
  }
};

class RecordingHierarchicalWander : public RecordingHierarchicalTraversal<Nav::CHierarchicalWanderTraversal> {
public:
  RecordingHierarchicalWander() : RecordingHierarchicalTraversal(&g_recordingHierarchicalWanderRecord) {
    SetWanderDistance(HierarchicalWanderSettings().wanderDistance);
  }
  bool Start(const Nav::CVector& low, const Nav::CVector& high, int32_t, uint32_t) override {
    const Nav::CHierarchicalWanderBias* bias = static_cast<const Nav::CHierarchicalWanderBias*>(GetBias());
    const bool linked = bias && bias->GetTraversal() == this;
    HierarchicalScript().log.push_back("wander start " + std::to_string(GetStartNode()) + " bias " +
                                       std::to_string(IsDirectional() ? 1 : 0) + " linked " +
                                       std::to_string(linked ? 1 : 0));
    HierarchicalScript().log.push_back("wander box " + std::to_string((high.x - low.x) / 2.0f));
    if (!HierarchicalScript().initBoxAnswer) return false;
    SetSearchState(false, false);
    return true;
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
