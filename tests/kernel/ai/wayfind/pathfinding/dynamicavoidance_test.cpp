// The flat path finder's dynamic avoidance: which class it builds, the keys
// it offers the object, its set-up and resets, and the move functions that
// hand the decision to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/navmesh/gapavoidance.h"
#include "kernel/ai/wayfind/pathfinding/dynamicavoidance.h"
#include "kernel/ai/wayfind/pathfinding/pathfinderstrategies.h"
#include "tests/kernel/ai/wayfind/pathfinding/pathfindertestkit.h"

namespace {

// What the avoidance doubles were asked, across instances.
struct AvoidanceTestLog {
  // Kept outside the doubles because a refused path finder deletes its avoidance object before the
  // test can look at it. The deletion is logged here too.
  std::vector<std::string> calls;
  std::vector<Nav::CVector> moveTargets;
  // What SetUp of the double returns; false stands for an avoidance that cannot start.
  bool setUpAnswer = true;
  // Makes the gap factory return null. The repulsor factory does not look at it.
  bool factoryFails = false;
  // The move that ComputeMove copies out to its caller.
  Nav::Move answer = {};
};
AvoidanceTestLog g_avoidanceLog;

class RecordingAvoidance : public Nav::IDynamicAvoidance {
public:
  RecordingAvoidance(const Nav::CDynamicAvoidanceClass* record) : m_record(record) {}
  ~RecordingAvoidance() override { g_avoidanceLog.calls.push_back("deleted"); }
  const Nav::CDynamicAvoidanceClass* GetClass() const override { return m_record; }
  bool CanGoStraight(const Nav::CVector&) override { return true; }
  void ComputeMove(const Nav::CVector& target, Nav::Move& move) override {
    g_avoidanceLog.moveTargets.push_back(target);
    move = g_avoidanceLog.answer;
  }
  bool ReadParam(const Nav::CData* node) override {
    // A node may have no key, and building a string from a null pointer is undefined.
    const std::string key = node->GetKey() ? node->GetKey() : "";
    g_avoidanceLog.calls.push_back("ReadParam " + key);
    // Accepting one key only lets a test see both outcomes: a key the object takes, and one that
    // makes the path finder refuse its configuration.
    return key == "GapWidth";
  }
  bool SetUp() override {
    g_avoidanceLog.calls.push_back("SetUp");
    return g_avoidanceLog.setUpAnswer;
  }
  void Reset() override { g_avoidanceLog.calls.push_back("Reset"); }
  void SetAvoidanceFilter(Nav::AvoidanceFilter filter) override { m_filter = filter; }
  Nav::AvoidanceFilter GetAvoidanceFilter() const override { return m_filter; }

private:
  const Nav::CDynamicAvoidanceClass* m_record;
  Nav::AvoidanceFilter m_filter = nullptr;
};

// The address of each record is its identity: GetClass returns it and the tests compare pointers,
// not names.
Nav::CDynamicAvoidanceClass g_testGapAvoidanceRecord;
Nav::CDynamicAvoidanceClass g_testRepulsorAvoidanceRecord;

Nav::IDynamicAvoidance* MakeTestGapAvoidance(Nav::CPathFinder*) {
  if (g_avoidanceLog.factoryFails) return nullptr;
  return new RecordingAvoidance(&g_testGapAvoidanceRecord);
}
Nav::IDynamicAvoidance* MakeTestRepulsorAvoidance(Nav::CPathFinder*) {
  return new RecordingAvoidance(&g_testRepulsorAvoidanceRecord);
}

// The null check comes first, so the name is read only when there is another entity.
bool AvoidOnlyOthersNamedB(Nav::CEntity*, Nav::CEntity* other) { return other && other->GetName()[0] == 'b'; }

class DynamicAvoidanceTest : public PathWorldTest {
protected:
  void SetUp() override {
    PathWorldTest::SetUp();
    // A fresh log for each test, since the global one outlives the fixture.
    g_avoidanceLog = AvoidanceTestLog();
    // The doubles replace the records of the same names; TearDown puts the
    // library's back.
    g_testGapAvoidanceRecord.Register("CGapDynamicAvoidance", MakeTestGapAvoidance, nullptr);
    g_testRepulsorAvoidanceRecord.Register("CRepulsorDynamicAvoidance", MakeTestRepulsorAvoidance, nullptr);
  }
  void TearDown() override {
    PathWorldTest::TearDown();
    // The gap record gets its real factory back, while the repulsor record is registered without
    // one.
    Nav::g_CGapDynamicAvoidanceRecord.Register("CGapDynamicAvoidance", Nav::CGapDynamicAvoidance::Create, nullptr);
    Nav::g_CRepulsorDynamicAvoidanceRecord.Register("CRepulsorDynamicAvoidance", nullptr, nullptr);
  }
  // Creates the world on the first call, then adds one mover per call and returns its path finder,
  // or null when that could not be initialised. The mover is kept in m_mover even then, so a test
  // can tell a missing mover from a refused configuration.
  Nav::CPathFinder* Finder(const std::string& xml) {
    if (!m_world && !MakePathWorld(BlockedGrid(6, 6, {}))) return nullptr;
    PathTestEntity* mover = AddMover(("m" + std::to_string(m_count++)).c_str(), Nav::CVector(1, 0, 1), xml);
    m_mover = mover;
    return PathFinderOf(mover);
  }
  PathTestEntity* m_mover = nullptr;
  // Numbers the movers m0, m1 and so on, which gives each its own name within one world.
  int m_count = 0;
};

// The class name is matched by case, so the lower-case spelling counts as unknown and falls back
// to the gap avoidance, as an empty element does. Disabling wins over a named class, and a value
// that is not a yes or no fails the initialisation.
TEST_F(DynamicAvoidanceTest, TheClassComesFromTheRegistryByExactNameElseTheGapAvoidance) {
  const struct {
    const char* xml;
    bool builds;
    const Nav::CDynamicAvoidanceClass* record;
  } rows[] = {
      {"<DynamicAvoidanceClass>CRepulsorDynamicAvoidance</DynamicAvoidanceClass>", true,
       &g_testRepulsorAvoidanceRecord},
      {"<DynamicAvoidanceClass>crepulsordynamicavoidance</DynamicAvoidanceClass>", true, &g_testGapAvoidanceRecord},
      {"<DynamicAvoidanceClass/>", true, &g_testGapAvoidanceRecord},
      {"<DisableDA>no</DisableDA>", true, &g_testGapAvoidanceRecord},
      {"<DisableDA>yes</DisableDA>", true, nullptr},
      {"<DisableDA>1</DisableDA><DynamicAvoidanceClass>CRepulsorDynamicAvoidance</DynamicAvoidanceClass>", true,
       nullptr},
      {"<DisableDA>maybe</DisableDA>", false, nullptr},
  };
  for (const auto& row : rows) {
    Nav::CPathFinder* finder = Finder(row.xml);
    // Checked apart from the path finder, because the last row expects a mover whose path finder
    // is null.
    ASSERT_NE(nullptr, m_mover) << row.xml;
    ASSERT_EQ(row.builds, finder != nullptr) << row.xml;
    if (!finder) continue;
    if (!row.record) {
      EXPECT_EQ(nullptr, finder->dynamicAvoidance) << row.xml;
      continue;
    }
    ASSERT_NE(nullptr, finder->dynamicAvoidance) << row.xml;
    EXPECT_EQ(row.record, finder->dynamicAvoidance->GetClass()) << row.xml;
  }
}

TEST_F(DynamicAvoidanceTest, UnknownKeysGoToTheObjectInOrderThenItIsSetUpAndReset) {
  Nav::CPathFinder* finder =
      Finder("<GapWidth>2</GapWidth><DynamicAvoidanceClass>CGapDynamicAvoidance</DynamicAvoidanceClass>"
             "<MaxDeltaAngle>30</MaxDeltaAngle><Colour>red</Colour>");
  EXPECT_EQ(nullptr, finder) << "a key neither knows is refused";
  // MaxDeltaAngle is missing from the log because the path finder knows it itself. GapWidth
  // reaches the object although it stands before the class key. SetUp is missing because the
  // refused Colour ends the initialisation first.
  const std::vector<std::string> refused = {"ReadParam GapWidth", "ReadParam Colour", "deleted"};
  EXPECT_EQ(refused, g_avoidanceLog.calls);

  g_avoidanceLog.calls.clear();
  finder = Finder("<GapWidth>2</GapWidth><MaxDeltaAngle>30</MaxDeltaAngle><DisableDA>no</DisableDA>");
  ASSERT_NE(nullptr, finder);
  const std::vector<std::string> accepted = {"ReadParam GapWidth", "SetUp", "Reset"};
  EXPECT_EQ(accepted, g_avoidanceLog.calls) << "set up after the path finder's own set-up, then reset";
  g_avoidanceLog.calls.clear();
  // A reset of the path finder is passed on as a single Reset, without another SetUp.
  finder->Reset();
  EXPECT_EQ(std::vector<std::string>{"Reset"}, g_avoidanceLog.calls);

  finder->dynamicAvoidance->SetAvoidanceFilter(AvoidOnlyOthersNamedB);
  EXPECT_EQ(&AvoidOnlyOthersNamedB, finder->dynamicAvoidance->GetAvoidanceFilter());
}

// The two failures end differently: an object that cannot be set up makes the path finder fail,
// while a factory that returns null merely leaves it without avoidance.
TEST_F(DynamicAvoidanceTest, AFailedSetUpFailsInitAndAFactoryWithoutMemoryLeavesNoAvoidance) {
  g_avoidanceLog.setUpAnswer = false;
  EXPECT_EQ(nullptr, Finder("<DisableDA>no</DisableDA>"));
  g_avoidanceLog.setUpAnswer = true;
  g_avoidanceLog.factoryFails = true;
  Nav::CPathFinder* finder = Finder("<DisableDA>no</DisableDA>");
  ASSERT_NE(nullptr, finder) << "the path finder runs without avoidance";
  EXPECT_EQ(nullptr, finder->dynamicAvoidance);
}

TEST_F(DynamicAvoidanceTest, VisibleAvoidDynMoveHandsTheMoveToTheObjectAndWithoutOneMovesAsVisibleMove) {
  Nav::CPathFinder* finder = Finder("<DisableDA>no</DisableDA>");
  ASSERT_NE(nullptr, finder);
  g_avoidanceLog.answer.speed = 3.5f;
  g_avoidanceLog.answer.direction = Nav::CVector(1, 0, 0);
  Nav::Move move = {};
  const Nav::CVector target(4, 0, 5);
  EXPECT_TRUE(Nav::VisibleAvoidDynMove(finder, move, target));
  ASSERT_EQ(1u, g_avoidanceLog.moveTargets.size());
  EXPECT_FALSE(Nav::VectorsDiffer(target, g_avoidanceLog.moveTargets[0]));
  EXPECT_EQ(3.5f, move.speed);
  EXPECT_FALSE(Nav::VectorsDiffer(Nav::CVector(1, 0, 0), move.direction));

  Nav::CPathFinder* plain = Finder("<DisableDA>yes</DisableDA>");
  ASSERT_NE(nullptr, plain);
  // The targets are one well away, one 0.2 m from the mover's position at (1, 0, 1), and the path
  // finder's own goal.
  const Nav::CVector targets[] = {Nav::CVector(4, 0, 5), Nav::CVector(1, 0, 1.2f), plain->goal};
  for (const Nav::CVector& to : targets) {
    Nav::Move avoiding = {}, visible = {};
    // The return values are compared as well as the moves, so the fallback must agree with
    // VisibleMove even where that reports failure.
    EXPECT_EQ(Nav::VisibleMove(plain, visible, to), Nav::VisibleAvoidDynMove(plain, avoiding, to));
    EXPECT_EQ(visible.speed, avoiding.speed);
    EXPECT_FALSE(Nav::VectorsDiffer(visible.direction, avoiding.direction));
  }
  // Still the one target from the first path finder: the disabled one has not reached the double.
  EXPECT_EQ(1u, g_avoidanceLog.moveTargets.size());
}

TEST_F(DynamicAvoidanceTest, OnlyTheAvoidingMoveFunctionCallsComputeMove) {
  Nav::CPathFinder* finder = Finder("<Graph>grid</Graph><DisableDA>no</DisableDA>");
  ASSERT_NE(nullptr, finder);
  m_mover->goal = Nav::CVector(4, 0, 4);
  for (int frame = 0; frame < 20; ++frame) Step();
  EXPECT_TRUE(g_avoidanceLog.moveTargets.empty()) << "VisibleMove by default";
  // The mover did travel, so the empty log is not just the result of a mover that stood still.
  EXPECT_GT(Nav::PointDistance(Nav::CVector(1, 0, 1), m_mover->GetPosition()), 0.5f);

  // A speed of 0 makes the double's decision visible: a mover that obeys it stays where it is,
  // although its goal is some 4 m away.
  g_avoidanceLog.answer.speed = 0.0f;
  g_avoidanceLog.answer.direction = Nav::CVector(0, 0, 1);
  // Both move keys are set, so the avoidance is asked whichever of the two functions the path
  // finder uses. This also moves m_mover on to the new entity.
  Nav::CPathFinder* avoiding = Finder(
      "<Graph>grid</Graph><DisableDA>no</DisableDA><SimpleMove>VisibleAvoidDynMove</SimpleMove>"
      "<ComplexMove>VisibleAvoidDynMove</ComplexMove>");
  ASSERT_NE(nullptr, avoiding);
  m_mover->goal = Nav::CVector(4, 0, 4);
  const Nav::CVector start = m_mover->GetPosition();
  for (int frame = 0; frame < 5; ++frame) Step();
  EXPECT_FALSE(g_avoidanceLog.moveTargets.empty());
  EXPECT_FALSE(Nav::VectorsDiffer(start, m_mover->GetPosition())) << "the object's stand was applied";
}

}  // namespace
