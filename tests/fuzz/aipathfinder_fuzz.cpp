// The flat path finder's configuration as it comes from a level's cooked
// "KS BIG FILE": any bytes load into a tree (or nothing), whose "Locks",
// "Objects" and "PathFinder" branches initialise a point lock manager, a
// path object manager and a path finder over a fixture world (a 12 x 12
// grid graph with a wall); a path finder that initialises makes 50
// decisions towards changing goals, locking and querying points as it
// goes. A "HierarchicalPathFinder" branch configures a hierarchical path
// finder (its keys and modifier families; plain modifiers stand under the
// default class names, except the goto's) over a generated database of
// 3 x 3 sectors under one abstract sector; one that initialises walks 48
// updates towards changing goals, computing and following its paths. A
// standing entity beside the ways gives the dynamic avoidances something
// to go round. Nothing may crash, a flat decision allocates nothing, and
// everything goes back to the host.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/pathfinder.h"
#include "kernel/ai/wayfind/pathfinding/pathobjectmanager.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/skeleton/bigfiledatareader.h"
#include "tests/fuzz/aimemoryhost.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/hierpathgrid.h"
#include "tests/support/hpfplainmodifiers.h"
#include "tests/support/ksbigfilewriter.h"
#include "tests/support/spatialgraphwriter.h"

namespace {

// These three records live for the whole process: LLVMFuzzerInitialize registers them once, and
// the GetClass overrides below return their addresses.
Nav::CEntityClass g_aipathfinderEntityRecord;
Nav::CActionClass g_aipathfinderActionRecord;
Nav::CBrainClass g_aipathfinderBrainRecord;

// UpdateState reports success without changing anything, so in this file only Place and Follow
// move the entity.
class AipathfinderEntity : public Nav::CEntity {
public:
  // m_front is derived from m_angles, so it is worked out here once; Follow multiplies by it even
  // when the action sets no rotation.
  AipathfinderEntity(const char* name, void* userData) : CEntity(name, userData) {
    CreateAttribute(&Nav::g_CEntityWidthRecord);
    Nav::AnglesToDirection(m_angles, m_front);
  }
  const Nav::CEntityClass* GetClass() const override { return &g_aipathfinderEntityRecord; }
  bool UpdateState() override { return true; }
  // Only the position changes; the heading keeps whatever value the last Follow gave it.
  void Place(const Nav::CVector& position) { m_position = position; }
  // Turns and moves as the action says, for a tenth of a second.
  void Follow(const Nav::CAction& action) {
    const Nav::CActionAttribute* rotate = action.GetAttribute(&Nav::g_CActionRotateRecord, true);
    const Nav::CActionAttribute* speed = action.GetAttribute(&Nav::g_CActionSpeedRecord, true);
    // The turn comes before the step, so a move uses the new heading. A yaw that is not finite is
    // dropped and the old angle stays, which keeps NaN out of m_front and out of the position
    // built from it.
    if (rotate && rotate->IsSet()) {
      const float yaw = static_cast<const Nav::CActionRotate*>(rotate)->GetValue();
      if (std::isfinite(yaw)) m_angles.yaw = yaw;
      Nav::AnglesToDirection(m_angles, m_front);
    }
    // A missing or unset speed counts as 0, so the entity may turn on the spot.
    const float v = speed && speed->IsSet() ? static_cast<const Nav::CActionSpeed*>(speed)->GetValue() : 0.0f;
    // Speeds that are not finite, or are 100 and above either way, leave the position alone, so a
    // fuzzed setting cannot throw the entity far off in one step. Otherwise a speed of 2 with a
    // front of (1, 0, 0) adds 2 * 0.1 = 0.2 to x. The height is set to 0 at each accepted step.
    if (std::isfinite(v) && std::fabs(v) < 100.0f)
      m_position = Nav::CVector(m_position.x + m_front.x * v * 0.1f, 0, m_position.z + m_front.z * v * 0.1f);
  }
};

// Holds the two attributes that Follow reads. Apply is empty because the update loops hand the
// action to Follow themselves.
class AipathfinderAction : public Nav::CAction {
public:
  AipathfinderAction() {
    CreateAttribute(&Nav::g_CActionRotateRecord);
    CreateAttribute(&Nav::g_CActionSpeedRecord);
  }
  const Nav::CActionClass* GetClass() const override { return &g_aipathfinderActionRecord; }
  void Apply(Nav::CEntity*) override {}
};

// Stands as the owner that both path finders are built on. Think decides nothing: the loops below
// call FindNextMove directly.
class AipathfinderBrain : public Nav::CBrain {
public:
  AipathfinderBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) : CBrain(entity, actionClass) {}
  const Nav::CBrainClass* GetClass() const override { return &g_aipathfinderBrainRecord; }
  int32_t Think() override { return 0; }
};

// Runs whether or not Init succeeded, so these ranges have to hold for a refused configuration
// too. The hierarchical seed asks for a SolverBufferLength of 3 and 0 considered subgraphs; the
// getters must still answer at least 8 and 1.
void CheckAipathfinderHierarchicalSettings(Nav::CHierarchicalPathFinder& finder) {
  FUZZ_CHECK(finder.GetSolverBufferLength() >= 8 && finder.GetSolverBufferLength() <= 2048);
  FUZZ_CHECK(finder.GetMaxConsideredSubGraphs() >= 1 && finder.GetMaxConsideredSubGraphs() <= 4096);
  FUZZ_CHECK(finder.GetSearchContextSize() >= 1024 && finder.GetSearchContextSize() <= 262144);
  FUZZ_CHECK(finder.GetCpuPrudence() >= 0.0f && finder.GetCpuPrudence() <= 1.0f);
  Nav::CHpfModifiers& modifiers = finder.GetModifiers();
  // The rule goes one way only: an active goto needs at least one item in its family, but a family
  // with items may have no active one.
  FUZZ_CHECK(!modifiers.gotoFamily.GetActive() || modifiers.gotoFamily.GetCount() > 0);
  for (uint32_t i = 0; i < modifiers.gotoFamily.GetCount(); ++i)
    FUZZ_CHECK(modifiers.gotoFamily.GetItem(i)->GetName() != nullptr);
}

// Updates of an initialised hierarchical path finder: the database streams,
// the entity follows the moves, and the path stays inside its buffer.
void RunAipathfinderHierarchicalUpdates(Nav::CWorld* world, AipathfinderEntity* entity,
                                         Nav::CHierarchicalPathFinder* finder) {
  // A goal stays for 16 updates: updates 0 to 15 use index 0, 16 to 31 index 1 and 32 to 47 index
  // 2. The changes come while an earlier path may still be in progress.
  const Nav::CVector goals[] = {{27.5f, 0, 27.5f}, {3, 0, 26}, {5, 0, 5}, {80, 0, 80}, {14, 0, 2}};
  // Flat mode gets its local graph from the entity's position before the first move is asked for;
  // the other modes skip this step.
  if (finder->GetDataMode() == Nav::CHierarchicalPathFinder::kFlatMode) finder->UseLocalGraph(entity->GetPosition());
  for (int update = 0; update < 48; ++update) {
    // The streaming host is stepped first, so data that arrives in this round is there for the
    // world update and the finder.
    HierStreamHost::Pump();
    Wayfind::UpdateWorld(world, 0.1f);
    // Set again after UpdateWorld, so that the finder does not depend on which world the update
    // left current.
    Wayfind::SetCurrentWorld(world);
    const bool moved = finder->FindNextMove(goals[(update / 16) % 5]);
    const int32_t status = finder->GetPathStatus();
    FUZZ_CHECK(status >= 0 && status <= 2);
    FUZZ_CHECK(finder->GetFailureCode() >= 0 && finder->GetFailureCode() <= 4);
    const Nav::CHpfPathBuffer& buffer = finder->GetPathBuffer();
    // The limits are inclusive: the end and write marks may equal the block size when a block is
    // full, and firstNode may equal nodeEnd when no node is left. A mark beyond its block would
    // mean that the path had been written outside the buffer.
    FUZZ_CHECK(buffer.firstNode <= buffer.nodeEnd && buffer.nodeEnd <= buffer.GetBlockSize(Nav::CHpfPathBuffer::kNodeArray));
    // The read mark may catch up with the write mark but not pass it, or records that were not
    // written would be read.
    FUZZ_CHECK(buffer.recordRead <= buffer.recordWrite &&
               buffer.recordWrite <= buffer.GetBlockSize(Nav::CHpfPathBuffer::kRecordArea));
    FUZZ_CHECK(buffer.refinementWrite <= buffer.GetBlockSize(Nav::CHpfPathBuffer::kRefinementArea));
    // Status 2 must go with an empty path; the other two statuses put no condition on the count.
    if (status == 2) FUZZ_CHECK(finder->GetPathNodeCount() == 0);
    FUZZ_CHECK(std::isfinite(finder->GetRemainingDistance()));
    // The action is followed only when the finder reports a move; otherwise the entity stays where
    // it is and the next update asks again from the same place.
    if (moved) entity->Follow(*finder->GetOwnAction());
  }
}

// The names here tie the fixture together. "grid.bin" and "plan.bin" are the keys under which
// LLVMFuzzerInitialize stores the files, while "grid" and "db" are what the seeds give as Graph
// and Database. A name changed in one place has to change in the others, or the seeds no longer
// reach the path finding code.
std::string AipathfinderWorldXml() {
  return "<World><OneMeter>1</OneMeter><Tpf>0</Tpf><MaxEntity>4</MaxEntity><TimeMgt>"
         "<Aperiodic Name=\"CPathFinder::FindNextMove::ASTAR\"/>"
         "<Periodic Name=\"CPathFinder::FindNextMove::NewSubGoal\"><Period>0</Period></Periodic>"
         "<Periodic Name=\"CPathFinder::FindNextMove::Goto\"><Period>0</Period></Periodic>"
         "<Periodic Name=\"CPathFinder::FindNextMove::CheckAccident\"><Period>300</Period></Periodic>"
         "<Aperiodic Name=\"CHierarchicalPathFinder::AStar\"><MaxCall>4</MaxCall></Aperiodic>"
         "</TimeMgt><Services><Service Name=\"Graphs\"><Class>CGraphManager</Class><AstarMemory>400</AstarMemory>"
         "<Graph>grid<RawData>grid.bin</RawData></Graph></Service>"
         "<Service Name=\"Hier\"><Class>CHierarchicalGraphManager</Class><Databases><Database>db<Path>plan.bin</Path>"
         "<ConcreteSlotsCount>16</ConcreteSlotsCount><ConcreteSlotSize>64</ConcreteSlotSize></Database></Databases>"
         "</Service><Service Name=\"Gaps\"><Class>CGapManager</Class></Service></Services>"
         "<GlobalServices><Service>Graphs</Service><Service>Hier</Service><Service>Gaps</Service></GlobalServices>"
         "</World>";
}

// Expects a finder whose Init succeeded. The lock manager may be null, in which case the decisions
// run without the lock checks.
void RunAipathfinderDecisions(Nav::CWorld* world, AipathfinderEntity* entity, Nav::CPathFinder* finder,
                              Nav::CPointLockManager* locks) {
  // Ten decisions go to each goal, since decision / 10 runs from 0 to 4. The first change is
  // small, about 0.36 units (0.3 in x, 0.2 in z), while the later ones are large, so both a nudged
  // and a replaced goal are tried.
  const Nav::CVector goals[] = {{10, 0, 2}, {10.3f, 0, 2.2f}, {1, 0, 10}, {11, 0, 11}, {-4, 0, 30}};
  for (int decision = 0; decision < 50; ++decision) {
    Wayfind::UpdateWorld(world, 0.1f);
    Wayfind::SetCurrentWorld(world);
    finder->Update();
    const Nav::CVector& goal = goals[(decision / 10) % 5];
    // Taken after the world and finder updates, so allocations made by those are not counted
    // against the decision itself.
    const int64_t allocations = g_aiFuzzAllocations;
    const bool moved = finder->FindNextMove(goal);
    // This compares the running count of allocations and not the live blocks, so a block taken and
    // freed again within the decision is caught as well.
    FUZZ_CHECK(g_aiFuzzAllocations == allocations);
    const int32_t status = finder->GetPathStatus();
    FUZZ_CHECK(status >= 0 && status <= 2);
    // The index may be -1 and may also equal nodeCount, one past the last node. With 3 nodes the
    // accepted values are -1 to 3; with an empty path, -1 and 0.
    FUZZ_CHECK(finder->pathIndex >= -1 && finder->pathIndex < finder->path.nodeCount + 1);
    // nodeCount is signed and capacity unsigned, so the sign is checked before the cast.
    FUZZ_CHECK(finder->path.nodeCount >= 0 && static_cast<uint32_t>(finder->path.nodeCount) <= finder->path.capacity);
    if (moved) entity->Follow(*finder->GetOwnAction());
    // A missing or refused "Locks" branch arrives as null, and a manager may also have no slots;
    // both skip the queries.
    if (locks && locks->GetSlotCount()) {
      locks->Update();
      // The lock is taken after Follow, so it lies at the entity's new position, which is also the
      // centre of the query below.
      locks->Lock(entity, entity->GetPosition(), 0.5f);
      // The cap of 100 ends the loop even if the query went on returning results, so a broken
      // chain of locks cannot hang the run.
      int found = 0;
      // The same 4.0 bounds a squared distance in the check, so a result has to lie less than 2
      // units away; a lock at exactly 2 would fail.
      for (Nav::CPointLock* lock = locks->BeginQuery(entity->GetPosition(), 4.0f); lock && found < 100;
           lock = locks->NextQueryResult(), ++found)
        FUZZ_CHECK(Nav::PointSquaredDistance(lock->position, entity->GetPosition()) < 4.0f);
    }
  }
}

// Each seed is a tree under one "Root" branch, and the branches directly below carry the names
// that LLVMFuzzerTestOneInput looks up. Leaves are a key and a value, both text, so numbers are
// parsed by the code under test.
void WriteAipathfinderSeeds(const char* folder) {
  typedef KsBigFileWriter W;
  // Gives all three flat branches explicit settings, so that locks, objects and decisions run
  // together. DisableDA is "yes" here; the repulsor and gap seeds cover avoidance.
  const W::Node full = W::Branch(
      "", "Root",
      {W::Branch("", "Locks",
                 {W::Leaf("MaxLockPerEntity", "3"), W::Leaf("GridPitch", "2"), W::Leaf("AutoLock", "yes")}),
       W::Branch("", "Objects", {W::Leaf("MaxNbPathObjects", "4"), W::Leaf("CallbackSize", "2")}),
       W::Branch("", "PathFinder",
                 {W::Leaf("Graph", "grid"), W::Leaf("DisableDA", "yes"), W::Leaf("MaxPathSize", "6"),
                  W::Leaf("NextSubgoal", "ComplexCheck"), W::Leaf("NbMaxSubgoal", "3"),
                  W::Leaf("MoveModeCheck", "HoleCheck"), W::Leaf("CanGo", "VisibleWithoutHoleGo"),
                  W::Leaf("TargetPointComputation", "ComputeSmoothTargetPoint"), W::Leaf("DistGoal", "0.7"),
                  W::Leaf("MaxDeltaAngle", "45"), W::Leaf("AvoidCpuPeaks", "1")})});
  // The empty "Locks" and "Objects" branches differ from missing ones: Init is still called, with
  // no settings to read.
  const W::Node plain = W::Branch(
      "", "Root",
      {W::Branch("", "Locks", {}), W::Branch("", "Objects", {}),
       W::Branch("", "PathFinder", {W::Leaf("Graph", "grid"), W::Leaf("DisableDA", "true"),
                                    W::Leaf("FindVertex", "NearestVertex"), W::Leaf("StopCondition",
                                                                                    "SimpleStopCondition")})});
  // One negative number in each branch: -3 locks per entity, a callback size of -1 and a path size
  // of -2.
  const W::Node refused = W::Branch(
      "", "Root",
      {W::Branch("", "Locks", {W::Leaf("MaxLockPerEntity", "-3")}),
       W::Branch("", "Objects", {W::Leaf("CallbackSize", "-1")}),
       W::Branch("", "PathFinder", {W::Leaf("Graph", "grid"), W::Leaf("MaxPathSize", "-2")})});
  // Aims at the parsing of settings. Two numbers lie below the ranges checked after Init, "SECOND"
  // differs from the item "second" only in letter case, "_note" is an extra key, and one IGoto
  // stands outside its family with another spelling of the class.
  const W::Node hierarchical = W::Branch(
      "", "Root",
      {W::Branch("", "HierarchicalPathFinder",
                 {W::Leaf("DataMode", "Flat"), W::Leaf("SolverBufferLength", "3"),
                  W::Leaf("MaxConsideredSubGraphsForAStar", "0"), W::Leaf("CpuPrudence", "0.5"),
                  W::Leaf("AvoidCPUPeaks", "true"), W::Leaf("MaxEdgeLength", "2.5"),
                  W::Branch("", "Modifiers_IGoto",
                            {W::Branch("first", "IGoto", {W::Leaf("Class", "CGoto_Trivial"), W::Leaf("_note", "x")}),
                             W::Branch("second", "IGoto", {W::Leaf("Class", "CGoto_Trivial")}),
                             W::Leaf("default", "SECOND")}),
                  W::Branch("t", "IGoto", {W::Leaf("Class", "CGoto_trivial")})})});
  // Unlike the seed above, it names a database, and its solver length of 40 lies inside the
  // checked range of 8 to 2048.
  const W::Node flat = W::Branch(
      "", "Root",
      {W::Branch("", "HierarchicalPathFinder",
                 {W::Leaf("DataMode", "Flat"), W::Leaf("Database", "db"), W::Leaf("SolverBufferLength", "40"),
                  W::Leaf("AvoidCPUPeaks", "yes"), W::Leaf("CpuPrudence", "0.5"),
                  W::Leaf("FlatDataModeSearchRadius", "40"),
                  W::Branch("", "Modifiers_IGoto",
                            {W::Branch("t", "IGoto", {W::Leaf("Class", "CGoto_Trivial")}), W::Leaf("default", "t")})})});
  // Leaves DataMode out, so the finder's own default applies, and writes the database as "DB"
  // where the world definition has "db". It also fills a steering family besides the goto.
  const W::Node layered = W::Branch(
      "", "Root",
      {W::Branch("", "HierarchicalPathFinder",
                 {W::Leaf("Database", "DB"), W::Leaf("MaxEdgeLength", "12"), W::Leaf("MaxConsideredSubGraphsForAStar", "20"),
                  W::Branch("", "Modifiers_ISteering",
                            {W::Branch("s", "ISteering", {W::Leaf("Class", "CSteering_SimpleBiped")})}),
                  W::Branch("", "Modifiers_IGoto",
                            {W::Branch("t", "IGoto", {W::Leaf("Class", "CGoto_Trivial")}), W::Leaf("default", "t")})})});
  // With DisableDA set to "no", the obstacle entity comes into play. There are no "Locks" here, so
  // the decisions run with a null lock manager. TimeMinTrigger is negative on purpose of range.
  const W::Node repulsor = W::Branch(
      "", "Root",
      {W::Branch("", "PathFinder",
                 {W::Leaf("Graph", "grid"), W::Leaf("DisableDA", "no"),
                  W::Leaf("DynamicAvoidanceClass", "CRepulsorDynamicAvoidance"), W::Leaf("DynDelayTime", "0.3"),
                  W::Leaf("DynRatioAttrRep", "0.7"), W::Leaf("TimeMinTrigger", "-0.5"),
                  W::Leaf("TimeMaxTrigger", "6"), W::Leaf("SlowSpeedFactor", "0.6"),
                  W::Leaf("VerySlowSpeedFactor", "0.2"), W::Leaf("DetectionDistanceRatio", "8"),
                  W::Leaf("SimpleMove", "VisibleAvoidDynMove")})});
  // Sets a repulsor up as the default goto modifier of the hierarchical finder, where the seed
  // before names one as DynamicAvoidanceClass.
  const W::Node hierRepulsor = W::Branch(
      "", "Root",
      {W::Branch("", "HierarchicalPathFinder",
                 {W::Leaf("DataMode", "Flat"), W::Leaf("Database", "db"), W::Leaf("FlatDataModeSearchRadius", "40"),
                  W::Branch("", "Modifiers_IGoto",
                            {W::Branch("r", "IGoto",
                                       {W::Leaf("Class", "CGoto_RepulsorDynamicAvoidance"),
                                        W::Leaf("DynDelayTime", "0.2"), W::Leaf("DetectionDistanceRatio", "4"),
                                        W::Leaf("_note", "x")}),
                             W::Leaf("default", "r")})})});
  // Mixes ordinary values with edge ones: a zero queueing delay, a zero refresh period and a
  // negative strafe angle.
  const W::Node gapV2 = W::Branch(
      "", "Root",
      {W::Branch("", "PathFinder",
                 {W::Leaf("Graph", "grid"), W::Leaf("DisableDA", "no"),
                  W::Leaf("DynamicAvoidanceClass", "CGapDynamicAvoidance_v2"), W::Leaf("DiagramHalfWidth", "0.4"),
                  W::Leaf("CandidateSpacing", "0.05"), W::Leaf("ExtraGap", "0.2"), W::Leaf("ContinuousSpeed", "yes"),
                  W::Leaf("MinSpeed", "0.3"), W::Leaf("QueueingDelay", "0"), W::Leaf("PushingDelay", "0.4"),
                  W::Leaf("MaxCollisionTestsPerFrame", "2"), W::Leaf("CrowdMode", "no"),
                  W::Leaf("StrafeRadius", "3"), W::Leaf("StrafeAngle", "-30"), W::Leaf("DiagramRefreshPeriod", "0"),
                  W::Leaf("SimpleMove", "VisibleAvoidDynMove"), W::Leaf("ComplexMove", "VisibleAvoidDynMove")})});
  // Uses avoidance keys that the flat gap seed leaves out, so the two together cover more of the
  // settings.
  const W::Node hierGapV2 = W::Branch(
      "", "Root",
      {W::Branch("", "HierarchicalPathFinder",
                 {W::Leaf("DataMode", "Flat"), W::Leaf("Database", "db"), W::Leaf("FlatDataModeSearchRadius", "40"),
                  W::Branch("", "Modifiers_IGoto",
                            {W::Branch("g", "IGoto",
                                       {W::Leaf("Class", "CGoto_GapDynamicAvoidance_v2"),
                                        W::Leaf("DiagramMaxLength", "5"), W::Leaf("EntityDistMax", "8"),
                                        W::Leaf("Courtesy", "0.5"), W::Leaf("MaxAngularSpeed", "90"),
                                        W::Leaf("StuckDelay", "0.2")}),
                             W::Leaf("default", "g")})})});
  // Without an IGoto the completion makes the second gap goto.
  const W::Node hierDefault = W::Branch(
      "", "Root",
      {W::Branch("", "HierarchicalPathFinder",
                 {W::Leaf("DataMode", "Flat"), W::Leaf("Database", "db"), W::Leaf("FlatDataModeSearchRadius", "40")})});
  // The file names do not all follow the variables: flat becomes hierflat.bin and layered becomes
  // hierlayered.bin.
  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {{"full.bin", W::Write(full)},
               {"gapv2.bin", W::Write(gapV2)},
               {"hiergapv2.bin", W::Write(hierGapV2)},
               {"hierdefault.bin", W::Write(hierDefault)},
               {"repulsor.bin", W::Write(repulsor)},
               {"hierrepulsor.bin", W::Write(hierRepulsor)},
               {"plain.bin", W::Write(plain)},
               {"refused.bin", W::Write(refused)},
               {"hierarchical.bin", W::Write(hierarchical)},
               {"hierflat.bin", W::Write(flat)},
               {"hierlayered.bin", W::Write(layered)}};
  for (const auto& seed : seeds) FuzzWriteSeed(folder, seed.name, seed.bytes);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteAipathfinderSeeds(folder);
    // Leaves before the kernel starts, so writing seeds needs neither the host nor a world.
    std::exit(0);
  }
  FuzzWorkFolder();
  // The files are stored once and opened by name later; world.xml is read again for each input.
  AiFuzzMemoryFiles()["world.xml"] = AipathfinderWorldXml();
  AiFuzzMemoryFiles()["grid.bin"] = AiMemoryWalledGrid();
  HierStreamHost::Files()["plan.bin"] = WriteHierDatabase(MakeHierPathGrid(3, 10.0f, 4, nullptr));
  Wayfind::CParamBlock block = AiMemoryParamBlock();
  // Install has to come before Initialise, which receives the block with the streaming host
  // already in it.
  HierStreamHost::Install(block);
  if (!Wayfind::Initialise(block)) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
  AiMemoryXmlReader() = new Nav::CXmlDataReader();
  Nav::RegisterClassRecords();
  RegisterPlainHpfModifiers();
  // The registered name must match the "Class" value in LLVMFuzzerTestOneInput. The factory always
  // makes an AipathfinderEntity, which is what allows the static casts there.
  g_aipathfinderEntityRecord.Register(
      "CAipathfinderEntity",
      [](const char* name, void* data) -> Nav::CEntity* { return new AipathfinderEntity(name, data); }, nullptr);
  // Reached in two ways: by this name through the entity definition's "ActionClass", and by the
  // record's address, which the brain is given.
  g_aipathfinderActionRecord.Register(
      "CAipathfinderAction", []() -> Nav::CAction* { return new AipathfinderAction(); }, nullptr);
  g_aipathfinderBrainRecord.Register(
      "CAipathfinderBrain",
      [](Nav::CEntity* entity, Nav::CActionClass* action) -> Nav::CBrain* {
        return new AipathfinderBrain(entity, action);
      },
      nullptr, false, false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  // Taken before anything is built for this input. The block below closes before the count is
  // compared, so the local entityDefinition has been destroyed by then and its children are not
  // taken for a leak.
  const int64_t before = g_aiFuzzLiveBlocks;
  {
    // A null root is a normal outcome for bytes that make no tree. The world and entities are
    // still built and torn down, only without any configured finder.
    Nav::CData* root = AiMemoryLoadBigFileTree(data, size);
    FUZZ_CHECK(g_aiFuzzOpenFiles == 0);
    void* file = AiFuzzMemoryOpen("world.xml", "rb");
    Nav::CWorldDefinition* definition = Wayfind::LoadWorldDefinition(file);
    AiFuzzMemoryClose(file);
    // The definition comes from the fixed world.xml and not from the input, so a failure here
    // points at the fixture or the kernel.
    FUZZ_CHECK(definition != nullptr);
    // The world of the previous input has been destroyed, so the current one is cleared before a
    // new one is made.
    Wayfind::SetCurrentWorld(nullptr);
    Nav::CWorld* world = Wayfind::CreateWorld(definition, 0);
    FUZZ_CHECK(world != nullptr);
    Wayfind::SetCurrentWorld(world);
    auto* hierManager =
        static_cast<Nav::CHierarchicalGraphManager*>(world->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
    FUZZ_CHECK(hierManager != nullptr && hierManager->GetContextAt(0) != nullptr);
    // Alternates stepping the host with letting the manager take in what arrived, and stops once
    // loading ends. Eight rounds are the limit; a database still not ready then fails the check
    // that follows.
    for (int i = 0; i < 8 && hierManager->GetContextAt(0)->IsLoading(); ++i) {
      HierStreamHost::Pump();
      hierManager->Update();
    }
    FUZZ_CHECK(hierManager->GetContextAt(0)->IsReady());
    Nav::CData* locksNode = root ? root->FindChild("Locks") : nullptr;
    Nav::CData* objectsNode = root ? root->FindChild("Objects") : nullptr;
    Nav::CData* finderNode = root ? root->FindChild("PathFinder") : nullptr;
    Nav::CData* hierarchicalNode = root ? root->FindChild("HierarchicalPathFinder") : nullptr;

    Nav::CPointLockManager* locks = new Nav::CPointLockManager();
    FUZZ_CHECK(locks != nullptr);
    // A missing branch and a refused Init end the same way, with a null pointer, so the decision
    // loop has one case to test.
    if (!locksNode || !locks->Init(locksNode)) {
      delete locks;
      locks = nullptr;
    }
    Nav::CPathObjectManager* objects = new Nav::CPathObjectManager();
    FUZZ_CHECK(objects != nullptr);
    // A manager that initialises must start without objects. Unlike the locks, a refused one is
    // kept until the teardown, so its destructor is tried after a failed Init too.
    if (objectsNode && objects->Init(objectsNode)) FUZZ_CHECK(objects->GetCount() == 0);

    // One definition serves both the walker and the obstacle.
    Nav::CData entityDefinition;
    Nav::CData* entityClass = entityDefinition.AddChild();
    Nav::CData* actionClass = entityDefinition.AddChild();
    FUZZ_CHECK(entityClass && actionClass && entityClass->SetKey("Class") &&
               entityClass->SetValue("CAipathfinderEntity") && actionClass->SetKey("ActionClass") &&
               actionClass->SetValue("CAipathfinderAction"));
    AipathfinderEntity* entity =
        static_cast<AipathfinderEntity*>(Wayfind::CreateEntity("walker", &entityDefinition, 0, nullptr));
    FUZZ_CHECK(entity != nullptr);
    FUZZ_CHECK(Wayfind::AddEntityToWorld(world, entity));
    // Something for the avoidances to go round.
    AipathfinderEntity* obstacle =
        static_cast<AipathfinderEntity*>(Wayfind::CreateEntity("obstacle", &entityDefinition, 0, nullptr));
    FUZZ_CHECK(obstacle != nullptr);
    // Shares z = 2 with the first flat goal, (10, 0, 2), at half its x. It is placed before it
    // joins the world and stays put, because Follow is called only for the walker.
    obstacle->Place(Nav::CVector(5, 0, 2));
    FUZZ_CHECK(Wayfind::AddEntityToWorld(world, obstacle));
    AipathfinderBrain* brain = new AipathfinderBrain(entity, &g_aipathfinderActionRecord);
    FUZZ_CHECK(brain != nullptr);
    Nav::CPathFinder* finder = new Nav::CPathFinder(brain);
    FUZZ_CHECK(finder != nullptr);
    // A refused configuration makes no decisions, but the finder is still deleted below, so the
    // cleanup after a partial Init is covered.
    if (finderNode && finder->Init(finderNode)) {
      FUZZ_CHECK(finder->CheckRotationAttributes() && finder->CheckSpeedAttributes());
      FUZZ_CHECK(finder->path.capacity > 0);
      RunAipathfinderDecisions(world, entity, finder, locks);
    }
    delete finder;
    if (hierarchicalNode) {
      // The decisions above may have left the walker elsewhere, so it goes back to a fixed start.
      // The hierarchical run then begins at the same position whether or not a flat finder ran.
      entity->Place(Nav::CVector(1.2f, 0, 0.7f));
      Nav::CHierarchicalPathFinder* hierarchical = new Nav::CHierarchicalPathFinder(brain);
      FUZZ_CHECK(hierarchical != nullptr);
      const bool initialised = hierarchical->Init(hierarchicalNode);
      CheckAipathfinderHierarchicalSettings(*hierarchical);
      if (initialised) RunAipathfinderHierarchicalUpdates(world, entity, hierarchical);
      delete hierarchical;
      // The pools are reached through a static call and shared between finders, so they must be
      // gone once the only hierarchical finder is deleted.
      FUZZ_CHECK(Nav::CHierarchicalPathFinder::GetSharedAstarPools() == nullptr);
    }
    // Teardown runs from user to used: both finders are gone before their brain, and the brain
    // before its entity. Entities leave the world before they are destroyed, and the configuration
    // tree goes last because the managers and finders were initialised from its nodes.
    delete brain;
    delete objects;
    delete locks;
    Wayfind::RemoveEntityFromWorld(world, obstacle);
    Wayfind::DestroyEntity(obstacle);
    Wayfind::RemoveEntityFromWorld(world, entity);
    Wayfind::DestroyEntity(entity);
    Wayfind::DestroyWorld(world);
    Wayfind::DestroyData(definition);
    delete root;
  }
  FUZZ_CHECK(g_aiFuzzOpenFiles == 0);
  // Compares with the count at entry and not with zero, because the kernel, the reader and the
  // class records stay alive between inputs.
  FUZZ_CHECK(g_aiFuzzLiveBlocks == before);
  return 0;
}
