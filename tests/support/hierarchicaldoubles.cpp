/*
 * Replaces the hierarchical path finder and adds a hiding traversal for tests, both steered and
 * observed through the one script object behind HierarchicalScript. Registering ties a class
 * record to a factory, and the objects made there report that same record from GetClass. The path
 * finder writes its calls to the script's log and answers from the script, while the traversal
 * refuses some Init calls and otherwise runs the real code. Registration clears the script, so a
 * test sets its answers afterwards.
 */
#include "tests/support/hierarchicaldoubles.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"

namespace {

Nav::CBrainServiceClass g_recordingHierarchicalPathFinderRecord;
Nav::CHierarchicalTraversalClass g_recordingHierarchicalHidingRecord;

// The real hiding traversal; the first instances refuse their node.
class RecordingHierarchicalHiding : public Nav::CHierarchicalHidingTraversal {
public:
  const Nav::CHierarchicalTraversalClass* GetClass() const override { return &g_recordingHierarchicalHidingRecord; }
  bool Init(Nav::CData* node) override {
    // The count falls per Init call, not per object: with refusedInits = 2 the first two calls
    // fail without reaching the base class and the third is configured normally.
    if (HierarchicalScript().refusedInits <= 0) return CHierarchicalHidingTraversal::Init(node);
    --HierarchicalScript().refusedInits;
    return false;
  }
};

Nav::CBrainService* MakeRecordingHierarchicalPathFinder(Nav::CBrain* brain) {
  return new RecordingHierarchicalPathFinder(brain);
}
Nav::CHierarchicalGraphTraversal* MakeRecordingHierarchicalHiding() { return new RecordingHierarchicalHiding(); }

}  // namespace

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
  // Speed and goal distances are pushed together, so equal indices in the two vectors belong to
  // the same move; the log also holds other calls and does not share that index.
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
  // Without a current world or a registered manager the result is null, which callers have to
  // expect.
  Nav::CHierarchicalGraphManager* manager =
      world ? static_cast<Nav::CHierarchicalGraphManager*>(world->GetService(&Nav::g_CHierarchicalGraphManagerRecord))
            : nullptr;
  return manager ? manager->GetContextAt(0) : nullptr;
}

void RegisterHierarchicalTraversalDoubles() {
  // Drops the answers and records of the previous test before the new registration.
  HierarchicalScript() = HierarchicalDoubleScript();
  g_recordingHierarchicalHidingRecord.Register("CRecordingHierarchicalHidingTraversal", MakeRecordingHierarchicalHiding,
                                               &Nav::g_CHierarchicalHidingTraversalRecord);
}

void RestoreHierarchicalPathFinder() {
  Nav::CBrainServiceClass& real = Nav::g_CHierarchicalPathFinderRecord;
  // Calls the base class's Register rather than the one of CBrainServiceClass, so the name leads
  // to the real factory again without a fresh service registration.
  static_cast<Nav::CBrainServiceClass::Base&>(real).Register(real.GetName(), real.GetFactory(), real.GetParent());
}

void RegisterHierarchicalDoubles() {
  // This also resets the script, so it is not repeated here.
  RegisterHierarchicalTraversalDoubles();
  g_recordingHierarchicalPathFinderRecord.Register("CHierarchicalPathFinder", MakeRecordingHierarchicalPathFinder,
                                                   &Nav::g_CHierarchicalPathFinderRecord, false, false);
}
