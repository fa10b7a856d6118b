// The goal, path-node and target-point modifiers of the hierarchical path
// finder: arrival with its hysteresis and strict bounds, goal refinement on
// the meshes, the queue-aware arrival, re-planning after a moved goal, path
// nodes reached and skipped within a per-date budget, the queue behind
// other entities and the shortcut along the path.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/hierarchical/goalmodifiers.h"
#include "kernel/ai/wayfind/hierarchical/gototrivial.h"
#include "kernel/ai/wayfind/hierarchical/multimeshpointinfo.h"
#include "kernel/ai/wayfind/hierarchical/pathnodemodifiers.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "tests/kernel/ai/wayfind/hierarchical/hpfmodifierkit.h"
#include "tests/support/aimeshwriter.h"

namespace {

using Nav::CPointWrapper;
using Nav::CVector;

// A goto that counts the prices it is asked for (the shortest path's).
class CountingGoto : public Nav::IGoto {
public:
  // It passes the fixed name "counting" to the base, so a test hands it nothing but the path
  // finder.
  CountingGoto(Nav::CHierarchicalPathFinder* pathFinder) : IGoto(pathFinder, "counting") {}
  // The double has no class record of its own and answers with the trivial goto's, because
  // GetClass needs a CGotoClass to return.
  const Nav::CGotoClass* GetClass() const override { return &Nav::g_CGoto_TrivialRecord; }
  bool Goto(const CPointWrapper&, Nav::CAction&) override { return false; }
  // The count goes up before the price is asked of IGoto, so a refused price counts as well. The
  // candidate test relies on this when the seventh call is the refusal.
  bool GetCost(Nav::CEntity* entity, const CPointWrapper& from, const CPointWrapper& to, Nav::IConstraint* constraint,
               float* cost) override {
    ++costs;
    return IGoto::GetCost(entity, from, to, constraint, cost);
  }
  int costs = 0;
};

// A can-go that records its questions and answers them from a flag.
class AnsweringCanGo : public Nav::ICanGo {
public:
  AnsweringCanGo(Nav::CHierarchicalPathFinder* pathFinder) : ICanGo(pathFinder, "answering") {}
  const Nav::CCanGoClass* GetClass() const override { return &Nav::g_CCanGo_RayCastRecord; }
  // The entity overload forwards to the width overload with 0, so a question asked either way ends
  // up in the same list and gets the same answer.
  bool CanGo(const CPointWrapper& from, const CPointWrapper& to, Nav::CEntity*) override { return CanGo(from, to, 0.0f); }
  bool CanGo(const CPointWrapper&, const CPointWrapper& to, float) override {
    // Only the destination is kept. That is enough to tell whether a caller asked about the node
    // in between or about the candidate behind it.
    asked.push_back(to.GetPoint());
    return answer;
  }
  void TraceLine(const CPointWrapper&, const CPointWrapper&, Nav::CEntity*, CPointWrapper&) override {}
  void TraceLine(const CPointWrapper&, const CPointWrapper&, float, CPointWrapper&) override {}
  std::vector<CVector> asked;
  bool answer = true;
};

// Counts the node searches of the nearest-inside refinement.
class CountingNearestInside : public Nav::CRefineGoal_NearestInsideAiMesh {
public:
  using CRefineGoal_NearestInsideAiMesh::CRefineGoal_NearestInsideAiMesh;
  // The refinement calls this when its cache cannot serve a goal, so the counter tells a fresh
  // search from a cached answer. The real search still runs, and the refined point is the
  // library's own.
  void FindNearestInsideMesh(const CPointWrapper& goal, CPointWrapper& refined) override {
    ++searches;
    CRefineGoal_NearestInsideAiMesh::FindNearestInsideMesh(goal, refined);
  }
  int searches = 0;
};

// Init completes each family that has no active member with an instance of its default class.
// Naming the trivial goto as the default fills the goto family beforehand, so no other goto is
// made for these hosts.
const char kGoalModifierGoto[] =
    "<Modifiers_IGoto><IGoto>t<Class>CGoto_Trivial</Class></IGoto><default>t</default></Modifiers_IGoto>";

// The base fixture supplies Host, Make, AddMover and the recorded line tests. This class adds a
// host that has gone through Init, for tests that need path buffers, and a way to bring in
// modifiers the tests create with new.
class HpfGoalModifierTest : public HpfModifierHostTest {
protected:
  // A host path finder with buffers (Init with the trivial goto).
  ModifierHostPathFinder* InitHost(Nav::CEntity* entity) {
    // Host alone gives a path finder without buffers. A failed Init turns into null here, so
    // callers assert the pointer before they use it.
    ModifierHostPathFinder* host = Host(entity);
    return host->Init(LoadDefinition(std::string("<S>") + kGoalModifierGoto + "</S>")) ? host : nullptr;
  }
  // Puts a modifier made with new into the fixture's list and returns it with its own type, so a
  // test can still read members the interface lacks, such as searches or costs.
  template <class T>
  T* Own(T* modifier) {
    m_modifiers.emplace_back(modifier);
    return modifier;
  }
};

CPointWrapper At(float x, float y, float z) { return CPointWrapper(CVector(x, y, z)); }

// ---- goal reached

TEST_F(HpfGoalModifierTest, ReachedGoalStaysReachedUntilTheLeaveRadiusAndBothBoundsAreStrict) {
  PathTestEntity* mover = AddMover("a", CVector());
  ModifierHostPathFinder* host = Host(mover);
  // The goal is reached below 0.5 m and, once reached, is lost only at 1.0 m or more.
  host->SetGoalDistances(0.5f, 1.0f);
  auto* planar = Make<Nav::CDetectGoalReached_Distance2D5>("<MaxDeltaHeight>0.5</MaxDeltaHeight>");
  auto* spatial = Make<Nav::CDetectGoalReached_Distance3D>();
  ASSERT_TRUE(planar && spatial);
  // The steps share one modifier and their order matters, since each answer depends on the one
  // before. 0.8 m counts as reached after 0.3 m, but not after 1.0 m has ended the arrival,
  // because then the reach radius of 0.5 applies again. 0.5 itself is not below 0.5. In the last
  // two steps the distance is fine and the height decides: 0.5 equals MaxDeltaHeight and fails,
  // 0.49 passes.
  const struct {
    float x, y;
    bool reached;
  } walk[] = {{0.3f, 0.0f, true}, {0.8f, 0.0f, true}, {1.0f, 0.0f, false}, {0.8f, 0.0f, false},
              {0.5f, 0.0f, false}, {0.45f, 0.0f, true}, {0.45f, 0.5f, false}, {0.45f, 0.49f, true}};
  const CPointWrapper goal = At(0, 0, 0);
  for (const auto& step : walk) {
    SCOPED_TRACE(std::to_string(step.x) + " " + std::to_string(step.y));
    EXPECT_EQ(step.reached, planar->IsGoalReached(At(step.x, step.y, 0), goal));
  }
  // The 3D test has the same hysteresis, over the 3D distance.
  EXPECT_TRUE(spatial->IsGoalReached(At(0.3f, 0.3f, 0), goal));
  EXPECT_TRUE(spatial->IsGoalReached(At(0.0f, 0.9f, 0), goal));
  // 0.6 and 0.8 give a length of 1.0, the leave radius itself. The goal is lost here, so the 0.6 m
  // of the next line is measured against 0.5 and refused.
  EXPECT_FALSE(spatial->IsGoalReached(At(0.6f, 0.8f, 0), goal)) << "exactly on the leave radius";
  EXPECT_FALSE(spatial->IsGoalReached(At(0.0f, 0.6f, 0), goal));
  // The last planar step ended as reached, so WasReached can only be false afterwards if Reset
  // clears the remembered state.
  spatial->Reset();
  planar->Reset();
  EXPECT_FALSE(planar->WasReached());
}

// Arrival does not hang on the frame's length: at 5 m/s a frame of 0.1 s
// steps 0.5 m and one of 1/30 s a sixth of that. A character whose next
// step would carry it past its goal has arrived (the step is the radius
// when it is the longer); within the reach radius it always has.
TEST_F(HpfGoalModifierTest, ACharacterWhoseStepWouldPassItsGoalHasArrived) {
  PathTestEntity* mover = AddMover("a", CVector());
  ModifierHostPathFinder* host = Host(mover);
  // The reach radius is 0.3. With the speed of 5 the step is 5 times the frame, and the longer of
  // the two decides.
  host->SetGoalDistances(0.3f, 0.4f);
  host->SetSpeed(5.0f);
  // Traced: a frame of 0.1 gives a step of 0.5, which holds 0.45 but not 0.55. A frame of 1/30
  // gives about 0.17, so the radius of 0.3 counts and 0.45 is too far while 0.25 is not. A frame
  // of 0.2 gives 1.0 and takes in 0.95. A frame of 0 leaves the radius alone.
  const struct {
    float frame;
    float distance;
    bool reached;
  } cases[] = {{0.1f, 0.45f, true},       {0.1f, 0.55f, false},        {1.0f / 30.0f, 0.45f, false},
               {1.0f / 30.0f, 0.25f, true}, {0.2f, 0.95f, true},          {0.0f, 0.25f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame) + " " + std::to_string(c.distance));
    SetDate(1.0f, c.frame);
    // New modifiers are made for each case. One that had already reached its goal would go on to
    // judge the next distance by the leave radius and blur the result.
    auto* planar = Make<Nav::CDetectGoalReached_Distance2D5>();
    auto* spatial = Make<Nav::CDetectGoalReached_Distance3D>();
    ASSERT_TRUE(planar && spatial);
    EXPECT_EQ(c.reached, planar->IsGoalReached(At(c.distance, 0, 0), At(0, 0, 0)));
    EXPECT_EQ(c.reached, spatial->IsGoalReached(At(0, 0, c.distance), At(0, 0, 0)));
  }
}

TEST_F(HpfGoalModifierTest, MaxDeltaHeightComesFromTheEntityHeightAndItsKeyIsCheckedForSign) {
  PathTestEntity* mover = AddMover("a", CVector());
  Host(mover);
  auto* plain = Make<Nav::CDetectGoalReached_Distance2D5>();
  ASSERT_NE(nullptr, plain);
  // No height has been set on the entity by the test yet, and the tolerance is 0.85. Once a height
  // of 1.6 is set, a new modifier takes half of it, 0.8.
  EXPECT_FLOAT_EQ(0.85f, plain->GetMaxDeltaHeight());
  SetMeasure(mover, &Nav::g_CEntityHeightRecord, 1.6f);
  // The value -2 is dropped and the tolerance from the entity's height stays. The key still counts
  // as known, so the modifier is made; the key with the leading underscore is taken as a comment.
  auto* tall = Make<Nav::CDetectGoalReached_Distance2D5>("<MaxDeltaHeight>-2</MaxDeltaHeight><_note>x</_note>");
  ASSERT_NE(nullptr, tall) << "a value failing its sign test still counts as read";
  EXPECT_FLOAT_EQ(0.8f, tall->GetMaxDeltaHeight());
  // This modifier knows no MaxDist, and an unknown key makes the creation fail, unlike a known key
  // with a bad value.
  EXPECT_EQ(nullptr, Make<Nav::CDetectGoalReached_Distance2D5>("<MaxDist>1</MaxDist>"));
  // The queue-aware arrival does take MaxDist, and the lowercase key shows that key names are
  // matched without regard to case.
  auto* queue = Make<Nav::CDetectGoalReached_DontQueue>("<MaxDist>3</MaxDist><maxdeltaheight>0.4</maxdeltaheight>");
  ASSERT_NE(nullptr, queue);
  EXPECT_FLOAT_EQ(3.0f, queue->GetMaxDist());
  EXPECT_FLOAT_EQ(0.4f, queue->GetMaxDeltaHeight());
  // Zero fails the sign test just as a negative number does, so the default distance of 1 stays in
  // force.
  auto* changed = Make<Nav::CDetectGoalChanged_Distance3D>("<MaxDist>0</MaxDist>");
  ASSERT_NE(nullptr, changed);
  EXPECT_FLOAT_EQ(1.0f, changed->GetMaxDist());
}

// ---- goal refinement

TEST_F(HpfGoalModifierTest, RefinementBringsTheAltitudeIntoTheLocalMapRange) {
  PathTestEntity* mover = AddMover("a", CVector());
  Host(mover);
  // Map, location and info are linked by address, so the three locals have to outlive the points
  // that carry the info.
  Nav::CAiMesh::CLocalMap map;
  map.minAltitude = 2.0f;
  map.maxAltitude = 4.0f;
  Nav::CMultiMeshLocation location;
  location.localMap = &map;
  Nav::CMultiMeshPointInfo info;
  info.SetLocation(&location);
  auto* trivial = Make<Nav::CRefineGoal_Trivial>();
  auto* nearest = Make<Nav::CRefineGoal_NearestInsideAiMesh>();
  ASSERT_TRUE(trivial && nearest);
  // Both refinements go through the same cases, because a goal that already has a location is
  // handled alike by the two.
  for (Nav::IRefineGoal* refine : {static_cast<Nav::IRefineGoal*>(trivial), static_cast<Nav::IRefineGoal*>(nearest)}) {
    const struct {
      float y, refined;
      bool flag;
    } cases[] = {{5.0f, 3.0f, false}, {4.0f, 4.0f, true}, {2.0f, 2.0f, true}, {1.5f, 3.0f, false}};
    for (const auto& c : cases) {
      CPointWrapper goal = At(1, c.y, 2);
      goal.AttachPointInfo(&info);
      // The goal starts with a true attach result, so a false one on the refined point must come
      // from the refinement.
      goal.SetAttachResult(true);
      CPointWrapper refined;
      refine->RefineGoal(goal, refined);
      EXPECT_FLOAT_EQ(c.refined, refined.GetPoint().y) << c.y;
      EXPECT_EQ(c.flag, refined.GetAttachResult()) << c.y;
      EXPECT_EQ(&info, Nav::GetMultiMeshPointInfo(refined)) << "the infos are copied";
    }
  }
  // An info that is not valid is no location: the goal stays as it is.
  info.SetLocation(nullptr);
  CPointWrapper goal = At(1, 5, 2);
  goal.AttachPointInfo(&info);
  CPointWrapper refined;
  trivial->RefineGoal(goal, refined);
  EXPECT_FLOAT_EQ(5.0f, refined.GetPoint().y);
}

// Builds a square of two by two sectors and gives each sector a small mesh of its own. The running
// id keeps the meshes apart, and the serialized bytes are copied into the sector, so nothing
// refers to the temporary string afterwards.
HierGenDatabase MeshedGoalSquare() {
  HierGenDatabase database = MakeHierSquare(2, 1.3f);
  int32_t id = 1;
  for (HierGenSector& sector : database.sectors) {
    const std::string bytes = AiMeshStream(TwoCellTestMesh(id++, 0.5f), 5);
    sector.hasMesh = true;
    sector.mesh.assign(bytes.begin(), bytes.end());
  }
  return database;
}

TEST_F(HpfGoalModifierTest, AGoalOutsideTheMeshesIsSearchedOnceForGoalsATenthOfAMeterApart) {
  Nav::CHierarchicalGraphManagerContext* context =
      MakeReady(MeshedGoalSquare(), "<HandleAIMeshes>yes</HandleAIMeshes>");
  ASSERT_TRUE(context && context->IsReady());
  Nav::CGraphHandle* graph = LoadChain(context, {1, 2, 3, 4});
  ASSERT_NE(nullptr, graph);
  PathTestEntity* mover = AddMover("a", CVector(5, 0, 5));
  ModifierHostPathFinder* host = Host(mover);
  // The host has not gone through Init with a database, so the test hands it the context and the
  // loaded graph directly. The refinement looks for its candidate nodes in that graph.
  host->context = context;
  host->graph = graph;
  auto* nearest = Own(new CountingNearestInside(host, "n"));
  // Null stands for a definition without any keys, which leaves the modifier at its defaults.
  ASSERT_TRUE(nearest->Init(nullptr));
  // Beyond the meshes' far side (z = 10).
  const CPointWrapper goal = At(5, 0, 11);
  CPointWrapper first, second;
  nearest->RefineGoal(goal, first);
  EXPECT_EQ(1, nearest->searches);
  EXPECT_TRUE(Nav::VectorsDiffer(first.GetPoint(), goal.GetPoint())) << "a node's traced point was chosen";
  EXPECT_FALSE(first.GetAttachResult());
  EXPECT_LE(first.GetPoint().z, 10.0f);
  EXPECT_FALSE(s_lines.empty()) << "each candidate's line to the goal is tested";
  for (const HostLineTest& line : s_lines) {
    EXPECT_EQ(4, line.mode);
    EXPECT_FLOAT_EQ(0.5f, line.width) << "twice the half width";
    EXPECT_EQ(mover, line.entity);
  }
  // The cached goal lies at z = 11 and this one 0.05 m further, within a tenth of a metre, so the
  // earlier refined point is returned. The next goal at 11.2 is 0.2 m off and has to be searched
  // again.
  nearest->RefineGoal(At(5, 0, 11.05f), second);
  EXPECT_EQ(1, nearest->searches) << "the cache serves a goal 0.05 m away";
  EXPECT_FALSE(Nav::VectorsDiffer(first.GetPoint(), second.GetPoint()));
  nearest->RefineGoal(At(5, 0, 11.2f), second);
  EXPECT_EQ(2, nearest->searches);
  // Every line blocked: no candidate costs less than the largest float.
  s_lineBlocked = [](const HostLineTest&) { return true; };
  CPointWrapper blocked;
  nearest->RefineGoal(At(5, 0, 12.0f), blocked);
  EXPECT_FALSE(Nav::VectorsDiffer(blocked.GetPoint(), CVector(5, 0, 12.0f)));
}

// ---- don't queue

TEST_F(HpfGoalModifierTest, DontQueueSkipsItsQueueCheckWhileTheCounterStaysBelowTheDate) {
  PathTestEntity* mover = AddMover("a", CVector(0, 0, 0));
  ModifierHostPathFinder* host = Host(mover);
  auto* queue = Make<Nav::CComputeTargetPoint_Queue>();
  auto* arrived = Make<Nav::CDetectGoalReached_DontQueue>();
  ASSERT_TRUE(queue && arrived);
  // The arrival check looks at the active target modifier, so the queue has to be active for the
  // check to succeed at all.
  host->GetModifiers().computeTargetPoint.SetActive(queue);
  // The queue made the entity wait where it stands, 3 m from the goal.
  host->SetTarget(At(0, 0, 0), true);
  const CPointWrapper position = At(0, 0, 0);
  const CPointWrapper goal = At(3, 0, 0);
  // After Reset the counter is 0. The calls at 0, 1, 2, 3, 4 and 5 find it below 5.5, add one and
  // answer false without looking further; the seventh finds 6 and does the check.
  SetDate(5.5f);
  arrived->Reset();
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(arrived->IsGoalReached(position, goal)) << i;
  EXPECT_FLOAT_EQ(6.0f, arrived->GetSkipCounter());
  EXPECT_TRUE(arrived->IsGoalReached(position, goal));
  EXPECT_TRUE(arrived->IsGoalReached(position, goal));
  EXPECT_FLOAT_EQ(6.0f, arrived->GetSkipCounter()) << "the check leaves the counter";
  // Now 6 lies below 6.5, which costs exactly one more skipped call and brings the counter to 7.
  SetDate(6.5f);
  EXPECT_FALSE(arrived->IsGoalReached(position, goal)) << "the date passed the counter: one more skip";
  EXPECT_FLOAT_EQ(7.0f, arrived->GetSkipCounter());
  EXPECT_TRUE(arrived->IsGoalReached(position, goal));
  // Not waiting where it stands, or another target modifier, or too far.
  host->SetTarget(At(0.5f, 0, 0), true);
  EXPECT_FALSE(arrived->IsGoalReached(position, goal));
  host->SetTarget(At(0, 0, 0), true);
  auto* trivial = Make<Nav::CComputeTargetPoint_Trivial>();
  host->GetModifiers().computeTargetPoint.SetActive(trivial);
  EXPECT_FALSE(arrived->IsGoalReached(position, goal));
  host->GetModifiers().computeTargetPoint.SetActive(queue);
  EXPECT_FALSE(arrived->IsGoalReached(position, At(10, 0, 0))) << "exactly MaxDist away";
  EXPECT_TRUE(arrived->IsGoalReached(position, At(9.9f, 0, 0)));
}

// ---- goal changed

TEST_F(HpfGoalModifierTest, GoalChangedBeyondMaxDistAndAfterAMissingGoalNodeAtMostOncePerPeriod) {
  PathTestEntity* mover = AddMover("a", CVector());
  ModifierHostPathFinder* host = Host(mover);
  auto* changed = Make<Nav::CDetectGoalChanged_Distance3D>();
  ASSERT_NE(nullptr, changed);
  const CPointWrapper planned = At(0, 0, 0);
  // A path without a failure: only the distance between the planned and the present goal counts,
  // and it must be greater than 1 m.
  host->SetPathStatus(1, 0);
  EXPECT_FALSE(changed->HasGoalChanged(planned, At(1.0f, 0, 0)));
  EXPECT_TRUE(changed->HasGoalChanged(planned, At(1.01f, 0, 0)));
  // No single axis moves more than 0.6 m, but the length is about 1.04 m, so the three axes are
  // judged together.
  EXPECT_TRUE(changed->HasGoalChanged(planned, At(0.6f, 0.6f, 0.6f)));
  // No node for the goal: a creeping goal plans again every 0.8 s.
  host->SetPathStatus(2, Nav::CHierarchicalPathFinder::kGoalNotFound);
  host->SetFollowTaskMayRun(true);
  // The wait runs from the last true answer. While the follow task may run, 0.75 s (0.85 to 1.6)
  // is too short and 0.85 s (0.85 to 1.7) is enough. While it may not, the wait is longer: 1.1 s
  // and 1.15 s are refused and 1.25 s is accepted.
  const struct {
    float date;
    bool mayRun;
    bool changed;
  } steps[] = {{0.5f, true, false}, {0.85f, true, true},  {0.9f, true, false},  {1.6f, true, false},
               {1.7f, true, true},  {2.8f, false, false}, {2.95f, false, true}, {4.1f, false, false},
               {4.2f, false, true}};
  float creep = 0.0f;
  for (const auto& step : steps) {
    SetDate(step.date);
    host->SetFollowTaskMayRun(step.mayRun);
    // The goal creeps 0.09 m over the whole table, far below MaxDist, so a true answer can only
    // come from the retry. It must move at all, because a goal equal to the planned one is not
    // retried.
    creep += 0.01f;
    EXPECT_EQ(step.changed, changed->HasGoalChanged(planned, At(creep, 0, 0))) << step.date;
  }
  EXPECT_FALSE(changed->HasGoalChanged(planned, planned)) << "an unmoved goal never retries";
  host->SetPathStatus(2, Nav::CHierarchicalPathFinder::kNoPath);
  // More than 4 s have passed since the last retry, so the refusal is due to the kind of failure
  // and not to the wait.
  SetDate(9.0f);
  EXPECT_FALSE(changed->HasGoalChanged(planned, At(0.5f, 0, 0))) << "another failure waits for MaxDist";
}

// ---- path nodes

Nav::CHpfPathNode PathNodeAt(float x, float y, float z) {
  Nav::CHpfPathNode node;
  node.nodeId = 7;
  node.position[0] = x;
  node.position[1] = y;
  node.position[2] = z;
  node.pathObject = nullptr;
  return node;
}

// Both modifiers get the same horizontal limit, so a node that only the planar one accepts shows
// that it judges height apart from distance.
TEST_F(HpfGoalModifierTest, PathNodeReachedWithinStrictHorizontalAndVerticalBounds) {
  PathTestEntity* mover = AddMover("a", CVector());
  Host(mover);
  auto* planar = Make<Nav::CDetectPathNodeReached_Distance2D5>("<MaxDist>0.5</MaxDist><MaxDeltaHeight>0.9</MaxDeltaHeight>");
  auto* spatial = Make<Nav::CDetectPathNodeReached_Distance3D>("<MaxDist>0.5</MaxDist>");
  ASSERT_TRUE(planar && spatial);
  const CPointWrapper position = At(0, 0, 0);
  EXPECT_FALSE(planar->IsPathNodeReached(position, PathNodeAt(0.4f, -1.0f, 0)));
  EXPECT_TRUE(planar->IsPathNodeReached(position, PathNodeAt(0.4f, -0.8f, 0)));
  // The horizontal distance of 0.3 and 0.4 is 0.5, and the height difference is 0.9. Each equals
  // its limit, and neither limit takes in its own value.
  EXPECT_FALSE(planar->IsPathNodeReached(position, PathNodeAt(0.3f, -0.9f, 0.4f))) << "both bounds exact";
  // The planar test accepted this node. In three dimensions it is about 0.89 m away, beyond 0.5.
  EXPECT_FALSE(spatial->IsPathNodeReached(position, PathNodeAt(0.4f, -0.8f, 0)));
  EXPECT_TRUE(spatial->IsPathNodeReached(position, PathNodeAt(0.2f, 0.2f, 0.2f)));
  EXPECT_FALSE(spatial->IsPathNodeReached(position, PathNodeAt(0.3f, 0.4f, 0)));
}

TEST_F(HpfGoalModifierTest, CandidatesAreHandedOutWithinTheBudgetOfOneDate) {
  PathTestEntity* mover = AddMover("a", CVector());
  // An external path is written into the node array, which exists only after Init, hence InitHost
  // and not Host.
  ModifierHostPathFinder* host = InitHost(mover);
  ASSERT_NE(nullptr, host);
  ASSERT_TRUE(host->BeginExternalPath());
  // The nodes lie at x = 0, 2, 4, 6 and 8, and the entity stands at 0.
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(host->AppendExternalPathNode({CVector(2.0f * i, 0, 0), 10 + i}));
  auto* select = Make<Nav::CSelectPathNodeCandidate_NextPathNode>("<MaxDistPathNode>5</MaxDistPathNode>");
  ASSERT_NE(nullptr, select);
  EXPECT_EQ(2, select->GetMaxCandidatePerFrame());
  // The path finder hands its nodes out as const while the selection takes and returns mutable
  // pointers. The cast also lets the test compare addresses, so it checks for the node in the
  // buffer and not for a copy.
  Nav::CHpfPathNode* nodes = const_cast<Nav::CHpfPathNode*>(host->GetPathNodes());
  SetDate(1.0f);
  EXPECT_EQ(&nodes[1], select->GetNextCandidate(host->GetPathBuffer(), &nodes[0]));
  EXPECT_EQ(&nodes[2], select->GetNextCandidate(host->GetPathBuffer(), &nodes[1]));
  EXPECT_EQ(nullptr, select->GetNextCandidate(host->GetPathBuffer(), &nodes[2])) << "a third one in one date";
  // A new date renews the budget of two. The node passed in is 6 m away and the one after it 8 m,
  // both past the limit of 5.
  SetDate(1.1f);
  EXPECT_EQ(nullptr, select->GetNextCandidate(host->GetPathBuffer(), &nodes[3])) << "6 m from the entity";
  EXPECT_EQ(&nodes[2], select->GetNextCandidate(host->GetPathBuffer(), &nodes[1]));
  SetDate(1.2f);
  // At x = 8 the last two nodes are within 2 m, so distance no longer explains a refusal and only
  // the budget and the end of the path remain.
  mover->Place(CVector(8, 0, 0));
  EXPECT_EQ(nullptr, select->GetNextCandidate(host->GetPathBuffer(), &nodes[4])) << "the last node";
  EXPECT_EQ(&nodes[4], select->GetNextCandidate(host->GetPathBuffer(), &nodes[3]));
  EXPECT_EQ(nullptr, select->GetNextCandidate(host->GetPathBuffer(), &nodes[3])) << "the last node spent one";
  // MaxCandidatePerFrame is read without a check.
  auto* none = Make<Nav::CSelectPathNodeCandidate_NextPathNode>("<MaxCandidatePerFrame>-3</MaxCandidatePerFrame>");
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(nullptr, none->GetNextCandidate(host->GetPathBuffer(), &nodes[3]));
}

TEST_F(HpfGoalModifierTest, CandidatesAskTheActiveGotoForCostsAndTheActiveCanGoForReach) {
  PathTestEntity* mover = AddMover("a", CVector());
  ModifierHostPathFinder* host = Host(mover);
  auto* select = Make<Nav::CSelectPathNodeCandidate_NextPathNode>();
  auto* move = Own(new CountingGoto(host));
  auto* canGo = Own(new AnsweringCanGo(host));
  ASSERT_NE(nullptr, select);
  // From the origin the way over b costs 2 + 2 = 4 in both cases. The direct way to straight also
  // costs 4, and the direct way to corner about 2.83.
  Nav::CHpfPathNode b = PathNodeAt(2, 0, 0), straight = PathNodeAt(4, 0, 0), corner = PathNodeAt(2, 0, 2);
  EXPECT_FALSE(select->IsCandidateCostAcceptable(At(0, 0, 0), &b, &straight)) << "no active goto";
  host->GetModifiers().gotoFamily.SetActive(move);
  host->GetModifiers().canGo.SetActive(canGo);
  EXPECT_TRUE(select->IsCandidateCostAcceptable(At(0, 0, 0), &b, &straight)) << "equal costs are acceptable";
  EXPECT_TRUE(select->IsCandidateCostAcceptable(At(0, 0, 0), &b, &corner));
  // Two questions at three prices each: position to b, b to the candidate, and position to the
  // candidate.
  EXPECT_EQ(6, move->costs);
  // Without a constraint the base goto cannot price a way, so the very first of the three prices
  // is refused.
  host->SetConstraint(nullptr);
  EXPECT_FALSE(select->IsCandidateCostAcceptable(At(0, 0, 0), &b, &corner)) << "a refused price";
  EXPECT_EQ(7, move->costs) << "the first refusal stops";
  EXPECT_TRUE(select->IsCandidateReachable(At(0, 0, 0), &b, &corner));
  canGo->answer = false;
  EXPECT_FALSE(select->IsCandidateReachable(At(0, 0, 0), &b, &corner));
  ASSERT_EQ(2u, canGo->asked.size());
  // The point asked about is the corner and not b, so reach means going straight to the candidate
  // and leaving out the node in between.
  EXPECT_FALSE(Nav::VectorsDiffer(CVector(2, 0, 2), canGo->asked[0]));
}

// ---- queue

class HpfQueueTest : public HpfGoalModifierTest {
protected:
  // B at the origin heading for a goal 5 m ahead along x.
  void SetUpQueue() {
    m_b = AddMover("b", CVector(0, 0, 0));
    // Drops any host from before, so the host made next belongs to b alone.
    m_host = std::unique_ptr<ModifierHostPathFinder>();
    ModifierHostPathFinder* host = Host(m_b);
    host->SetRefinedGoal(At(5, 0, 0));
    m_queue = Make<Nav::CComputeTargetPoint_Queue>();
    ASSERT_NE(nullptr, m_queue);
    // The queue is also made active, because the arrival test further down accepts waiting only
    // when the active target modifier is a queue.
    host->GetModifiers().computeTargetPoint.SetActive(m_queue);
  }
  // Runs the queue for a path target and returns the point. A refusal is reported as a failure,
  // but the caller still gets a point to compare.
  CVector Target(const CPointWrapper& pathTarget) {
    CPointWrapper target;
    EXPECT_TRUE(m_queue->ComputeTargetPoint(pathTarget, target));
    return target.GetPoint();
  }
  PathTestEntity* m_b = nullptr;
  Nav::CComputeTargetPoint_Queue* m_queue = nullptr;
};

TEST_F(HpfQueueTest, TheTargetBacksOffBehindEachEntityInLine) {
  SetUpQueue();
  EXPECT_EQ(nullptr, m_queue->GetEntityInfoManager());
  EXPECT_FLOAT_EQ(5.0f, Target(At(5, 0, 0)).x) << "nobody in the way";
  AddMover("a", CVector(5, 0, 0));
  const CVector behindA = Target(At(5, 0, 0));
  // The half widths are 0.25 each and the gap is 0.25 too, so the target moves from 5 to 5 - 0.75
  // = 4.25.
  EXPECT_NEAR(4.25f, behindA.x, 1e-5f) << "both half widths plus ExtraGap";
  EXPECT_FLOAT_EQ(0.0f, behindA.z);
  // c stands exactly where a pushed the target, so a further pass moves it another 0.75 back, to
  // 3.5.
  AddMover("c", CVector(4.25f, 0, 0));
  EXPECT_NEAR(3.5f, Target(At(5, 0, 0)).x, 1e-5f);
  // Outside the queue range: a path target that is not the goal, or a
  // goal beyond MaxDist.
  EXPECT_FLOAT_EQ(2.0f, Target(At(2, 0, 0)).x);
  m_host->SetRefinedGoal(At(12, 0, 0));
  EXPECT_FLOAT_EQ(12.0f, Target(At(12, 0, 0)).x);
  EXPECT_TRUE(m_queue->IsOutsideQueueRange(At(12, 0, 0)));
}

TEST_F(HpfQueueTest, AFilterAndTheHeightToleranceLeaveEntitiesOutOfTheQueue) {
  SetUpQueue();
  PathTestEntity* a = AddMover("a", CVector(5, 0, 0));
  // An entity for which the filter answers false is passed over as if it were not there. A null
  // filter, set below, lets everyone count again.
  m_queue->SetEntityFilter([](Nav::CEntity*, Nav::CEntity* other) { return std::string(other->GetName()) != "a"; });
  EXPECT_FLOAT_EQ(5.0f, Target(At(5, 0, 0)).x);
  m_queue->SetEntityFilter(nullptr);
  a->Place(CVector(5, 2.01f, 0));
  EXPECT_FLOAT_EQ(5.0f, Target(At(5, 0, 0)).x) << "beyond both half heights (1 m each)";
  a->Place(CVector(5, 1.99f, 0));
  EXPECT_NEAR(4.25f, Target(At(5, 0, 0)).x, 1e-5f);
}

TEST_F(HpfQueueTest, ARectangleWithoutACrossedEdgePutsTheTargetOnTheEntityAndDontQueueCallsItArrival) {
  SetUpQueue();
  // A long entity across the way whose rectangle holds both B and the
  // goal: the segment from B leaves no edge to cross.
  PathTestEntity* lorry = AddMover("lorry", CVector(2.5f, 0, 0), 90.0f);
  // Turned by 90 degrees, the entity lies along x. Half its length plus b's half width and the gap
  // is 4 + 0.5, so the rectangle runs from -2 to 7 and takes in both 0 and 5.
  SetMeasure(lorry, &Nav::g_CEntityLengthRecord, 8.0f);
  CPointWrapper pathTarget = At(5, 0, 0);
  CPointWrapper target;
  ASSERT_TRUE(m_queue->ComputeTargetPoint(pathTarget, target));
  EXPECT_FALSE(Nav::VectorsDiffer(CVector(0, 0, 0), target.GetPoint()));
  // The computed target goes back to the host by hand, since no update runs here. The arrival
  // check reads it there and finds it on the entity's own position.
  m_host->SetTarget(target, true);
  auto* arrived = Make<Nav::CDetectGoalReached_DontQueue>();
  ASSERT_NE(nullptr, arrived);
  SetDate(0.5f);
  EXPECT_FALSE(arrived->IsGoalReached(At(0, 0, 0), At(5, 0, 0))) << "one skip at date 0.5";
  EXPECT_TRUE(arrived->IsGoalReached(At(0, 0, 0), At(5, 0, 0)));
}

TEST_F(HpfQueueTest, ARectangleAheadStopsTheTargetOnItsNearEdge) {
  SetUpQueue();
  // Facing along x, 2 m long, half width 0.25: its near side lies at
  // 5 - (0.25 + 0.25 + 1) = 3.5.
  PathTestEntity* lorry = AddMover("lorry", CVector(5, 0, 0), 90.0f);
  SetMeasure(lorry, &Nav::g_CEntityLengthRecord, 2.0f);
  const CVector target = Target(At(5, 0, 0));
  EXPECT_NEAR(3.5f, target.x, 1e-4f);
  EXPECT_NEAR(0.0f, target.z, 1e-4f);
}

TEST_F(HpfQueueTest, EachPassStepsBackByAtLeastOneHundredthAndALineQueuesPassByPass) {
  SetUpQueue();
  // Two entities on the goal: the second one's square ends exactly where
  // the first one put the target, so it moves it by nothing and the pass
  // steps back by the fixed 0.01 (not scaled by OneMeter).
  AddMover("p", CVector(5, 0, 0));
  AddMover("q", CVector(5, 0, 0));
  // The first entity brings the target to 4.25 and the second takes the least step from there:
  // 4.25 - 0.01 = 4.24.
  EXPECT_NEAR(4.24f, Target(At(5, 0, 0)).x, 1e-5f);
}

TEST_F(HpfQueueTest, ALineOfSixQueuesOnePassEach) {
  SetUpQueue();
  // The entities stand 0.75 m apart, from 5 down to 1.25, each where the one ahead pushes the
  // target. Six passes give 5 - 6 * 0.75 = 0.5.
  for (int i = 0; i < 6; ++i) AddMover(("r" + std::to_string(i)).c_str(), CVector(5.0f - 0.75f * i, 0, 0));
  EXPECT_NEAR(0.5f, Target(At(5, 0, 0)).x, 1e-4f);
}

// ---- shortcut

TEST_F(HpfGoalModifierTest, ShortCutSamplesAlongTheSegmentAndAcceptsNearSamplesWithoutChecks) {
  PathTestEntity* mover = AddMover("a", CVector(0, 0, 0));
  ModifierHostPathFinder* host = InitHost(mover);
  ASSERT_NE(nullptr, host);
  ASSERT_TRUE(host->BeginExternalPath());
  ASSERT_TRUE(host->AppendExternalPathNode({CVector(0.2f, 0, 0), 10}));
  ASSERT_TRUE(host->AppendExternalPathNode({CVector(6.2f, 0, 0), 11}));
  ASSERT_TRUE(host->FollowExternalPath(false));
  // The entity is 0.2 m from the first node. A limit of 0.1 keeps that node unreached, so it stays
  // the current one and the segment to the second node lies ahead.
  auto* nodeReached = Make<Nav::CDetectPathNodeReached_Distance2D5>("<MaxDist>0.1</MaxDist>");
  host->GetModifiers().detectPathNodeReached.SetActive(nodeReached);
  ASSERT_TRUE(host->SelectTargetNode());
  ASSERT_EQ(&host->GetPathNodes()[0], host->GetCurrentPathNode());
  // The counting doubles become active only after the target node has been chosen, so the counts
  // hold nothing but the shortcut's own questions.
  auto* move = Own(new CountingGoto(host));
  auto* canGo = Own(new AnsweringCanGo(host));
  host->GetModifiers().gotoFamily.SetActive(move);
  host->GetModifiers().canGo.SetActive(canGo);
  auto* shortcut = Make<Nav::CComputeTargetPoint_ShortCut>("<SamplingStep>1</SamplingStep>");
  ASSERT_NE(nullptr, shortcut);
  const CPointWrapper pathTarget = At(0.2f, 0, 0);
  CPointWrapper target;
  SetDate(1.0f);
  ASSERT_TRUE(shortcut->ComputeTargetPoint(pathTarget, target));
  // The first sample is one SamplingStep past the first node: 0.2 + 1 = 1.2.
  EXPECT_NEAR(1.2f, target.GetPoint().x, 1e-5f) << "the first sample, 1 m along";
  EXPECT_EQ(0, move->costs) << "the entity stands within MaxDist of the shortcut target";
  EXPECT_TRUE(canGo->asked.empty());
  SetDate(1.2f);
  ASSERT_TRUE(shortcut->ComputeTargetPoint(pathTarget, target));
  EXPECT_NEAR(1.2f, target.GetPoint().x, 1e-5f) << "no sample before UpdatePeriod";
  // 0.6 s after the first sample the next one is due, whereas 0.2 s was too soon. It lies one step
  // further, at 2.2.
  SetDate(1.6f);
  ASSERT_TRUE(shortcut->ComputeTargetPoint(pathTarget, target));
  EXPECT_NEAR(2.2f, target.GetPoint().x, 1e-5f) << "1.2 m away: priced and tested";
  EXPECT_EQ(3, move->costs);
  EXPECT_EQ(1u, canGo->asked.size());
  // The prices are still acceptable and only the reach fails, so the sample is dropped and the
  // last accepted shortcut point is returned, still with true.
  canGo->answer = false;
  SetDate(2.2f);
  ASSERT_TRUE(shortcut->ComputeTargetPoint(pathTarget, target));
  EXPECT_NEAR(2.2f, target.GetPoint().x, 1e-5f) << "a refused sample keeps the shortcut";
  // Only the last node left: straight to it, or false when it cannot.
  mover->Place(CVector(5.9f, 0, 0));
  ASSERT_TRUE(host->AdvanceCurrentNode(true));
  ASSERT_EQ(nullptr, host->GetNextPathNode());
  // With no next node there is no segment left to sample, and the question is whether the entity
  // can go straight to the path target. On success the target is the 6.3 passed in, not the node's
  // 6.2.
  EXPECT_FALSE(shortcut->ComputeTargetPoint(At(6.3f, 0, 0), target));
  canGo->answer = true;
  EXPECT_TRUE(shortcut->ComputeTargetPoint(At(6.3f, 0, 0), target));
  EXPECT_FLOAT_EQ(6.3f, target.GetPoint().x);
}

}  // namespace
