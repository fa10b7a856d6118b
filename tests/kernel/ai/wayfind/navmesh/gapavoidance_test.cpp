// The gap dynamic avoidance of the spatial-graph path finder: its keys and
// set-up, what the entities around put into the collision diagram, the
// candidates' speeds, the states, the output, and two movers passing.
#include "kernel/ai/wayfind/navmesh/gapavoidance.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "tests/kernel/ai/wayfind/navmesh/gototestpathfinder.h"
#include "tests/kernel/ai/wayfind/pathfinding/pathfindertestkit.h"
#include "tests/support/hpfplainmodifiers.h"

namespace {

using Nav::CGap;
using Nav::CGapAvoidanceCore;
using Nav::CGapDynamicAvoidance;
using Nav::CVector;

// World definition fragment that makes the manager Gaps() looks up. MakeWorld(false) leaves it
// out, to test what an avoidance does in a world without it.
const char* const kGapManagerService = "<Service Name=\"Other\"><Class>CGapManager</Class></Service>";

// The state callback is a plain function with no context argument, so its record has to live
// outside the fixture. It is shared by the tests of one process, which is why SetUp empties it.
std::vector<std::string>& StateLog() {
  static std::vector<std::string> log;
  return log;
}

// Matches the signature of stateCallback. A change from state 0 to state 3 is logged as "0>3", so
// a test can compare the whole history in order.
void NoteState(Nav::CEntity*, int32_t previous, int32_t next) {
  StateLog().push_back(std::to_string(previous) + ">" + std::to_string(next));
}

// Usual order in a test: MakeWorld, then Avoider and Other, then either ComputeMove for a whole
// update or Frame followed by single steps of the avoidance. The avoiders of a world share its one
// gap manager, so a Frame for one of them wipes the diagram of another.
class GapAvoidanceTest : public PathWorldTest {
protected:
  void SetUp() override {
    PathWorldTest::SetUp();
    StateLog().clear();
  }
  // The assertion returns from this helper only. A world that could not be made is reported, but
  // the calling test still runs on.
  void MakeWorld(bool withGapManager = true) {
    ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 6, {}), "0", "", 0.0f, -1.0f,
                                     withGapManager ? kGapManagerService : ""));
  }
  // A mover with the real gap avoidance and the extra keys.
  CGapDynamicAvoidance* Avoider(const char* name, const CVector& at, const std::string& keys = "") {
    // The explicit "no" keeps the kit from switching the avoidance off. The caller's keys follow
    // it in the same definition, so a refused key costs the mover its path finder.
    m_mover = AddMover(name, at, "<DisableDA>no</DisableDA>" + keys);
    Nav::CPathFinder* finder = m_mover ? PathFinderOf(m_mover) : nullptr;
    // Null covers a refused mover, a refused path finder and one without avoidance. The cast is
    // unchecked, so tests that care about the class compare GetClass() with its record.
    return finder ? static_cast<CGapDynamicAvoidance*>(finder->dynamicAvoidance) : nullptr;
  }
  // Another entity (no avoidance) standing or moving along +z or -z.
  PathTestEntity* Other(const char* name, const CVector& at, float speed = 0.0f, float yaw = 0.0f) {
    PathTestEntity* other = AddMover(name, at, "");
    if (!other) return nullptr;
    other->Place(at, yaw);
    other->SetCurrentSpeed(speed);
    other->frozen = true;
    return other;
  }
  // Looked up again on each call, so the result follows m_world when a test replaces its world.
  Nav::CGapManager* Gaps() const {
    return static_cast<Nav::CGapManager*>(m_world->GetService(&Nav::g_CGapManagerRecord));
  }
  // The mover's frame towards the target and an empty diagram of range 3.
  void Frame(CGapDynamicAvoidance* avoider, const CVector& target) {
    // AddEntity and EvaluateCandidate work from the frame of the current update, which ComputeMove
    // would normally prepare. Position and goal distance are filled in before BeginUpdate, which
    // must answer kGoOn.
    avoider->position = avoider->entity->GetPosition();
    avoider->goalDistance = Nav::PointDistance(target, avoider->position);
    ASSERT_EQ(CGapAvoidanceCore::kGoOn, avoider->BeginUpdate(target, false));
    // Set after BeginUpdate so that the depth of 3 used in the expected cells is the one that
    // counts. The Reset below uses the same depth and leaves one free cell over the full width,
    // with the default keys [-3 3) 3.
    avoider->horizon = 3.0f;
    Gaps()->Reset(-avoider->diagramHalfWidth, avoider->diagramHalfWidth, 3.0f);
  }
  // The diagram's cells as "[start end) depth".
  std::string Cells() const {
    std::string text;
    char buffer[96];
    for (auto it = Gaps()->GetGaps()->Begin(); !it.IsEnd(); ++it) {
      // Three significant digits hide float noise, so 0.505 compares as text while a shift of
      // 0.001 would still show.
      std::snprintf(buffer, sizeof buffer, "[%.3g %.3g) %.3g; ", (*it).start, (*it).end, (*it).depth);
      text += buffer;
    }
    return text;
  }

  // The entity of the latest Avoider call, replaced by the next one. It is null when that mover
  // was refused.
  PathTestEntity* m_mover = nullptr;
};

// ---- configuration

TEST_F(GapAvoidanceTest, KeysAreReadWithTheirRangesAndTheMoversWidth) {
  MakeWorld();
  // The candidate counts follow twice the half width over the spacing, rounded down, plus one: 6 /
  // 0.5 + 1 = 13, 6 / 0.25 + 1 = 25, and 0.6 / 0.5 gives 1 + 1 = 2. The inverse courtesy time is 1
  // / (TtiMax x Courtesy), so 3 x 0.5 gives 1 / 1.5. Values out of range, such as a Courtesy of
  // 1.2 or -1, leave the default of 1, while a distance or half width too small for the mover
  // refuses it.
  const struct {
    const char* keys;
    bool made;
    float entityDistMax, halfWidth, maxSpeedReduction, courtesy, inverseCourtesyTime;
    uint32_t candidates;
  } cases[] = {
      {"", true, 20, 3, 0, 1, 1.0f / 3, 13},
      {"<EntityDistMax>0</EntityDistMax><entitydistmax>-5</entitydistmax>", true, 20, 3, 0, 1, 1.0f / 3, 13},
      {"<EntityDistMax>0.3</EntityDistMax>", false, 0, 0, 0, 0, 0, 0},
      {"<EntityDistMax>0.6</EntityDistMax>", true, 0.6f, 3, 0, 1, 1.0f / 3, 13},
      {"<DiagramHalfWidth>0.2</DiagramHalfWidth>", false, 0, 0, 0, 0, 0, 0},
      {"<DiagramHalfWidth>0.3</DiagramHalfWidth>", true, 20, 0.3f, 0, 1, 1.0f / 3, 2},
      {"<MaxSpeedReduction>1</MaxSpeedReduction>", true, 20, 3, 0, 1, 1.0f / 3, 13},
      {"<MaxSpeedReduction>0.5</MaxSpeedReduction>", true, 20, 3, 0.5f, 1, 1.0f / 3, 13},
      {"<TtiMax>2</TtiMax><Courtesy>1.2</Courtesy>", true, 20, 3, 0, 1, 0.5f, 13},
      {"<TtiMax>4</TtiMax><Courtesy>-1</Courtesy>", true, 20, 3, 0, 1, 0.25f, 13},
      {"<Courtesy>0.5</Courtesy>", true, 20, 3, 0, 0.5f, 1.0f / 1.5f, 13},
      {"<CandidateSpacing>0.25</CandidateSpacing>", true, 20, 3, 0, 1, 1.0f / 3, 25},
      {"<ContinuousSpeed>perhaps</ContinuousSpeed>", false, 0, 0, 0, 0, 0, 0},
      {"<Smoothing>yes</Smoothing><_GapNote>x</_GapNote>", true, 20, 3, 0, 1, 1.0f / 3, 13},
      {"<Colour>red</Colour>", false, 0, 0, 0, 0, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // A new name for each row, because the movers of earlier rows stay in the world.
    CGapDynamicAvoidance* avoider = Avoider(("m" + std::to_string(n++)).c_str(), CVector(), c.keys);
    ASSERT_EQ(c.made, avoider != nullptr);
    // A refused row ends here, so the zeros in its other columns are never compared.
    if (!avoider) continue;
    EXPECT_EQ(&Nav::g_CGapDynamicAvoidanceRecord, avoider->GetClass());
    EXPECT_FLOAT_EQ(c.entityDistMax, avoider->entityDistMax);
    EXPECT_FLOAT_EQ(c.halfWidth, avoider->diagramHalfWidth);
    EXPECT_FLOAT_EQ(1.0f / c.halfWidth, avoider->inverseHalfWidth);
    EXPECT_FLOAT_EQ(c.maxSpeedReduction, avoider->maxSpeedReduction);
    EXPECT_FLOAT_EQ(c.courtesy, avoider->courtesy);
    EXPECT_FLOAT_EQ(c.inverseCourtesyTime, avoider->inverseCourtesyTime);
    EXPECT_EQ(c.candidates, avoider->candidates->GetCapacity());
    EXPECT_EQ(CGapAvoidanceCore::Free, avoider->reportedState);
  }
}

TEST_F(GapAvoidanceTest, ThePathFinderBuildsTheGapAvoidanceByDefaultWhenTheWorldHasItsManager) {
  // Covers three cases: no class named, an unknown class named, and a world without the manager.
  // The first two end with the gap avoidance, so a wrong class name is not an error.
  MakeWorld();
  // A comment naming the key keeps the kit from disabling the avoidance.
  PathTestEntity* plain = AddMover("plain", CVector(), "<_note>DisableDA left out</_note>");
  ASSERT_NE(nullptr, PathFinderOf(plain));
  ASSERT_NE(nullptr, PathFinderOf(plain)->dynamicAvoidance);
  EXPECT_EQ(&Nav::g_CGapDynamicAvoidanceRecord, PathFinderOf(plain)->dynamicAvoidance->GetClass());
  PathTestEntity* unknown =
      AddMover("unknown", CVector(), "<DynamicAvoidanceClass>CNoSuchAvoidance</DynamicAvoidanceClass>");
  ASSERT_NE(nullptr, PathFinderOf(unknown));
  EXPECT_EQ(&Nav::g_CGapDynamicAvoidanceRecord, PathFinderOf(unknown)->dynamicAvoidance->GetClass());
  Wayfind::DestroyWorld(m_world);
  // The movers above went with their world. Clearing the pointer keeps the fixture from reaching
  // it before MakeWorld sets a new one.
  m_world = nullptr;
  MakeWorld(false);
  // The failed set-up takes the whole path finder with it, rather than leaving one that moves
  // without avoidance.
  EXPECT_EQ(nullptr, PathFinderOf(AddMover("alone", CVector(), "<DisableDA>no</DisableDA>")))
      << "its set-up needs the world's gap manager";
}

// ---- the collision diagram

TEST_F(GapAvoidanceTest, AnEntityWithinReachAheadBlocksAtOnceWhateverItsLateralPlace) {
  MakeWorld();
  CGapDynamicAvoidance* avoider = Avoider("mover", CVector(5, 0, 1));
  ASSERT_NE(nullptr, avoider);
  // R = ExtraGap 0.25 + (0.5 + 0.5) / 2 = 0.75; the mover's zone J is
  // 0.51 x 0.5 + 0.25 = 0.505 to either side.
  const struct {
    // An entity 0.5 wide covers its offset plus and minus 0.25. At x -0.6 its offset is +0.6, so
    // it covers 0.35 to 0.85: the part inside the mover's zone, up to 0.505, gets the least time
    // 0.01 and the rest gets 0. At -1.2 it covers 0.95 to 1.45, wholly outside the zone, so its
    // one cell is 0.
    float lateral;
    const char* cells;
  } cases[] = {
      {0.0f, "[-3 -0.25) 3; [-0.25 0.25) 0.01; [0.25 3) 3; "},
      {-0.6f, "[-3 0.35) 3; [0.35 0.505) 0.01; [0.505 0.85) 0; [0.85 3) 3; "},
      // Lateral axis (-1, 0, 0): an entity at +x lies at a negative offset.
      {0.6f, "[-3 -0.85) 3; [-0.85 -0.505) 0; [-0.505 -0.35) 0.01; [-0.35 3) 3; "},
      {-1.2f, "[-3 0.95) 3; [0.95 1.45) 0; [1.45 3) 3; "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lateral);
    // In each row the entity stands 0.4 ahead of the mover, less than R = 0.75, so it blocks at
    // once however far to the side it is.
    PathTestEntity* other = Other(("o" + std::to_string(n++)).c_str(), CVector(5 + c.lateral, 0, 1.4f));
    ASSERT_NE(nullptr, other);
    Frame(avoider, CVector(5, 0, 9));
    avoider->AddEntity(other);
    EXPECT_EQ(c.cells, Cells());
    Wayfind::RemoveEntityFromWorld(m_world, other);
  }
}

TEST_F(GapAvoidanceTest, BehindAndAboveOnlyLongObstaclesCount) {
  MakeWorld();
  CGapDynamicAvoidance* avoider = Avoider("mover", CVector(5, 0, 2));
  ASSERT_NE(nullptr, avoider);
  // It stands 0.5 behind and moves the mover's way at 3, faster than the mover's 2. Even an entity
  // catching up is left out as long as it is a disc.
  PathTestEntity* behind = Other("behind", CVector(5.3f, 0, 1.5f), 3.0f);
  ASSERT_NE(nullptr, behind);
  Frame(avoider, CVector(5, 0, 9));
  avoider->AddEntity(behind);
  // FLT_MAX is what the manager reports while nothing has been inserted since the Reset in Frame.
  EXPECT_EQ(FLT_MAX, Gaps()->GetNearest()) << "a disc behind never";
  // The same entity with a length reaching past the mover: time 0 where it
  // stands.
  Nav::CEntityAttribute* length = behind->CreateAttribute(&Nav::g_CEntityLengthRecord);
  ASSERT_NE(nullptr, length);
  // A length of 2 is enough to cover the 0.5 between the entity and the mover.
  static_cast<Nav::CEntityLength*>(length)->SetValue(2.0f);
  Frame(avoider, CVector(5, 0, 9));
  avoider->AddEntity(behind);
  // Its lanes behind the mover get the least touch time.
  EXPECT_EQ(0.01f, Gaps()->GetNearest()) << Cells();
  // Above: more than ExtraGap + OneMeter (the mover's tolerance) plus its
  // own half height (OneMeter without an attribute) away vertically.
  PathTestEntity* above = Other("above", CVector(5, 2.3f, 4));
  // The vertical limit is 0.25 + 1 + 1 = 2.25, so 2.3 is ignored and 2.2 counts.
  PathTestEntity* level = Other("level", CVector(5, 2.2f, 4));
  Frame(avoider, CVector(5, 0, 9));
  // The higher entity goes first because both share one diagram. After the level one has been
  // inserted, the nearest time could no longer show that the other was ignored.
  avoider->AddEntity(above);
  EXPECT_EQ(FLT_MAX, Gaps()->GetNearest());
  avoider->AddEntity(level);
  EXPECT_GT(FLT_MAX, Gaps()->GetNearest());
}

TEST_F(GapAvoidanceTest, ARefreshFillsTheDiagramWithTheEntitiesAroundButNotTheMover) {
  MakeWorld();
  CGapDynamicAvoidance* avoider = Avoider("mover", CVector(5, 0, 1));
  ASSERT_NE(nullptr, avoider);
  Other("near", CVector(5, 0, 4));
  Other("far", CVector(5.5f, 0, 30), 0.0f);
  // The far entity is 29 away and the near one 3, so only the near one lies within 10.
  avoider->entityDistMax = 10;
  Frame(avoider, CVector(5, 0, 9));
  // Asks for the diagram to be rebuilt in this very call, so the cells below come from the
  // entities in the world and not from the empty diagram of Frame.
  avoider->forceRefresh = true;
  avoider->RefreshCollisionDiagram();
  EXPECT_TRUE(avoider->refreshed);
  // Standing 3 ahead at speed 2: 1.5 s, less ExtraGap / S and half its
  // width / S: 1.25.
  EXPECT_EQ("[-3 -0.25) 3; [-0.25 0.25) 1.25; [0.25 3) 3; ", Cells());
  EXPECT_FLOAT_EQ(1.25f, Gaps()->GetNearest());
}

// ---- candidates, states and output

TEST_F(GapAvoidanceTest, ACandidateSlowsDownWithinTheCourtesyTime) {
  MakeWorld();
  // The obstacle is met after 1.5 s, half of the courtesy time of 3 s, and the speed drops to 0.75
  // x 2 = 1.5. An obstacle at speed 1 slows the mover just as much as a standing one, one faster
  // than the mover not at all, and with Courtesy 0 there is no slowing.
  const struct {
    const char* keys;
    float obstacleSpeed;
    float factor;
  } cases[] = {
      {"<Courtesy>1</Courtesy><TtiMax>3</TtiMax>", 0.0f, 0.75f},
      {"<Courtesy>1</Courtesy><TtiMax>3</TtiMax>", 1.0f, 0.75f},
      {"<Courtesy>1</Courtesy><TtiMax>3</TtiMax>", 2.5f, 1.0f},
      {"<Courtesy>0</Courtesy><TtiMax>3</TtiMax>", 0.0f, 1.0f},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " at " + std::to_string(c.obstacleSpeed));
    CGapDynamicAvoidance* avoider = Avoider(("m" + std::to_string(n++)).c_str(), CVector(5, 0, 1), c.keys);
    ASSERT_NE(nullptr, avoider);
    Frame(avoider, CVector(5, 0, 9));
    ASSERT_TRUE(Gaps()->Insert(CGap(-1, 1, 1.5f, c.obstacleSpeed, false)));
    CGapAvoidanceCore::CCandidate candidate;
    // Inserting [-1 1) splits the empty diagram into [-3 -1), [-1 1) and [1 3). The head is the
    // free cell on the left, so its next is the cell just inserted.
    avoider->EvaluateCandidate(candidate, 0.0f, Gaps()->GetGaps()->GetHead()->next, 1.5f, false);
    EXPECT_FLOAT_EQ(c.factor * 2.0f, candidate.speed) << "S = 2";
    EXPECT_FLOAT_EQ(1.5f, candidate.time);
  }
}

// Nine standing entities 1 apart across the way: no lateral offset leaves
// the mover's corridor clear of them.
TEST_F(GapAvoidanceTest, AStandingObstacleMakesTheMoverQueueThenPushThenGoFree) {
  MakeWorld();
  CGapDynamicAvoidance* avoider = Avoider("mover", CVector(5, 0, 1), "<QueueingDelay>0.5</QueueingDelay>");
  ASSERT_NE(nullptr, avoider);
  avoider->stateCallback = NoteState;
  // Each entity is 0.5 wide, which leaves openings of 0.5. The mover needs 0.5 to either side of
  // its centre, 1.0 in all, so it fits through none of them.
  for (int x = 1; x <= 9; ++x) Other(("wall" + std::to_string(x)).c_str(), CVector(static_cast<float>(x), 0, 2.6f));
  // Fixes the time step at 0.25. It is not called again, so each ComputeMove below takes 0.25 off
  // the state's timer while the mover stays where it is.
  Step(0.25f);
  const CVector target(5, 0, 9);
  std::vector<std::string> speeds;
  for (int i = 0; i < 7; ++i) {
    Nav::Move move = {};
    avoider->ComputeMove(target, move);
    // State and speed are checked together as "state@speed", with the speed cut to a whole number:
    // 3@0 is queueing at a stand, 4@2 is pushing at full speed.
    speeds.push_back(std::to_string(avoider->reportedState) + "@" + std::to_string(static_cast<int>(move.speed)));
  }
  // Queueing (3) stands while its timer is above 0: 0.5, 0.25, then at 0 it
  // pushes (4) at full speed until the timer is below 0: 0.25, 0, -0.25.
  EXPECT_EQ((std::vector<std::string>{"3@0", "3@0", "4@2", "4@2", "4@2", "3@0", "3@0"}), speeds);
  EXPECT_EQ((std::vector<std::string>{"0>3", "3>4", "4>3"}), StateLog()) << "the callback fires on changes only";

  // Faces the same row from nearer by. Queueing and pushing grow out of slowing down for an
  // obstacle, so without courtesy neither state may appear.
  CGapDynamicAvoidance* polite = Avoider("polite", CVector(5, 0, 1.5f), "<Courtesy>0</Courtesy>");
  ASSERT_NE(nullptr, polite);
  for (int i = 0; i < 5; ++i) {
    Nav::Move move = {};
    polite->ComputeMove(CVector(5, 0, 9), move);
    EXPECT_NE(CGapAvoidanceCore::Queueing, polite->reportedState);
    EXPECT_NE(CGapAvoidanceCore::Pushing, polite->reportedState);
    EXPECT_FLOAT_EQ(2.0f, move.speed) << "with Courtesy 0 the speed is always S";
  }
}

// Looks at both ends, so it does not matter in which direction a sight is tested. Exact comparison
// works because the tests set the coordinate to 7 themselves.
bool BlockSightsTowardsX7(const PathTestSight& sight) { return sight.to.x == 7.0f || sight.from.x == 7.0f; }

TEST_F(GapAvoidanceTest, OneTestPerUpdateKeepsTheOldSubTargetAfterARefusal) {
  MakeWorld();
  // VisibleGo makes the choice depend on a sight test, which s_blocked then answers for the
  // candidate at x = 7.
  CGapDynamicAvoidance* avoider = Avoider("mover", CVector(5, 0, 1), "<CanGo>VisibleGo</CanGo>");
  ASSERT_NE(nullptr, avoider);
  Frame(avoider, CVector(5, 0, 9));
  s_blocked = BlockSightsTowardsX7;
  const CVector old(5, 0, 3);
  avoider->subTarget = old;
  CGapAvoidanceCore::CCandidate refused, taken;
  refused.position = CVector(7, 0, 3);
  // Offsets run along the lateral axis, which points to -x here: x = 7 is 2 to one side of the
  // mover at 5, so -2, and x = 4 is +1.
  refused.offset = -2;
  taken.position = CVector(4, 0, 3);
  taken.offset = 1;
  taken.speed = 1.5f;
  avoider->candidates->Insert(refused);
  avoider->candidates->Insert(taken);
  // The cursor that SelectCandidate keeps between updates. After a refusal it stays on the
  // candidate to try next, and once one is taken it becomes null.
  avoider->current = avoider->candidates->GetHead();
  avoider->SelectCandidate();
  EXPECT_EQ(old.x, avoider->subTarget.x) << "refused: the old sub-target stays for this update";
  EXPECT_EQ(CGapAvoidanceCore::Blocked, avoider->state);
  ASSERT_NE(nullptr, avoider->current);
  avoider->SelectCandidate();
  EXPECT_EQ(4.0f, avoider->subTarget.x);
  EXPECT_EQ(1.5f, avoider->chosenSpeed);
  EXPECT_EQ(CGapAvoidanceCore::Free, avoider->state);
  EXPECT_EQ(nullptr, avoider->current);

  // A single candidate, or one straight ahead, is taken without a test.
  const struct {
    std::vector<float> offsets;
  } untested[] = {{{-2}}, {{0, -2}}};
  for (const auto& c : untested) {
    while (avoider->candidates->GetHead()) avoider->candidates->Remove(avoider->candidates->GetHead());
    for (float offset : c.offsets) {
      CGapAvoidanceCore::CCandidate candidate;
      // Placed at the blocked x = 7 even for offset 0, so a sight test would refuse it. That it is
      // taken shows that no test was made.
      candidate.position = CVector(7, 0, 3);
      candidate.offset = offset;
      avoider->candidates->Insert(candidate);
    }
    avoider->current = avoider->candidates->GetHead();
    // Drops the sights recorded by the selections above, so an empty list speaks for this call
    // alone.
    s_sights.clear();
    avoider->SelectCandidate();
    EXPECT_EQ(7.0f, avoider->subTarget.x);
    EXPECT_TRUE(s_sights.empty());
  }
}

TEST_F(GapAvoidanceTest, StrafingHasHysteresisAndSmoothingLimitsTheTurn) {
  MakeWorld();
  CGapDynamicAvoidance* avoider = Avoider("mover", CVector(5, 0, 1), "<StrafeDistMin>0.1</StrafeDistMin>");
  ASSERT_NE(nullptr, avoider);
  Frame(avoider, CVector(5, 0, 9));
  // The order of the rows matters, since each result depends on the state left by the row before.
  // An offset of 0.095 keeps strafing going after 0.12 but does not start it after 0.089. At the
  // upper end 1.4 does not start it, though 1.45 keeps it going.
  const struct {
    float offset;
    bool strafe;
  } steps[] = {{0.12f, true},  {0.095f, true}, {0.089f, false}, {0.095f, false}, {1.4f, false},
               {1.3f, true},   {1.45f, true},  {1.51f, false},  {0.5f, true}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.offset);
    avoider->subTarget = CVector(5 + s.offset, 0, 4);
    Nav::Move move = {};
    avoider->IssueMove(move);
    EXPECT_EQ(s.strafe, move.strafe != 0);
    // The orientation is checked only while strafing, when the mover faces the target and not the
    // way it moves.
    if (move.strafe) {
      EXPECT_FLOAT_EQ(0.0f, move.orientation.yaw) << "facing along the way to the target (+z)";
    }
  }
  // A sub-target behind: without smoothing straight at it, with smoothing
  // turned by at most 90 degrees a second times min(dt, 1).
  avoider->subTarget = CVector(5, 0, -4);
  Nav::Move move = {};
  avoider->IssueMove(move);
  EXPECT_FLOAT_EQ(-1.0f, move.direction.z);
  avoider->smoothing = true;
  avoider->smoothingAngleMax = 90;
  // 0.25 s allows 22.5 degrees, so z is about 0.924. 2 s counts as 1 s and allows 90 degrees, so z
  // is about 0. Both turns start from the mover's own heading and do not add up.
  for (float dt : {0.25f, 2.0f}) {
    SCOPED_TRACE(dt);
    Step(dt);
    avoider->IssueMove(move);
    const float expected = 90.0f * std::min(dt, 1.0f) * 3.14159265f / 180.0f;
    // Only z is compared because a sub-target straight behind may be reached by turning to either
    // side. The length check below then fixes the size of x.
    EXPECT_NEAR(std::cos(expected), move.direction.z, 1e-5f) << "heading +z";
    EXPECT_NEAR(1.0f, std::sqrt(move.direction.x * move.direction.x + move.direction.z * move.direction.z), 1e-5f);
  }
}

TEST_F(GapAvoidanceTest, AMoverOfNoWidthStepsByOneMeterAndANarrowDiagramStartsFromItsLastCell) {
  MakeWorld();
  // Half width 0.3 is below width / 2 + ExtraGap = 0.5: no cell ends beyond
  // the mover's clearance.
  CGapDynamicAvoidance* narrow = Avoider("narrow", CVector(5, 0, 1), "<DiagramHalfWidth>0.3</DiagramHalfWidth>");
  ASSERT_NE(nullptr, narrow);
  Other("ahead", CVector(5.2f, 0, 2.5f));
  for (int i = 0; i < 4; ++i) {
    Nav::Move move = {};
    narrow->ComputeMove(CVector(5, 0, 9), move);
  }
  // Which state a diagram this narrow leads to is left open. The four updates have to finish and
  // end in a state no higher than Stuck.
  EXPECT_LE(narrow->reportedState, CGapAvoidanceCore::Stuck);
  // Width 0 would step the rectangle's lanes by nothing.
  CGapDynamicAvoidance* thin = Avoider("thin", CVector(12, 0, 1));
  ASSERT_NE(nullptr, thin);
  // m_mover is the thin mover by now, the last one Avoider made. Its width changes after set-up,
  // so the 1.0 found below also shows that ComputeMove reads the width anew.
  static_cast<Nav::CEntityWidth*>(m_mover->GetAttribute(&Nav::g_CEntityWidthRecord, true))->SetValue(0.0f);
  PathTestEntity* bus = Other("bus", CVector(12, 0, 3));
  // The length turns the obstacle into a rectangle, which is entered lane by lane in steps of the
  // mover's width.
  static_cast<Nav::CEntityLength*>(bus->CreateAttribute(&Nav::g_CEntityLengthRecord))->SetValue(3.0f);
  Nav::Move move = {};
  thin->ComputeMove(CVector(12, 0, 9), move);
  EXPECT_EQ(1.0f, thin->width) << "OneMeter";
  EXPECT_GT(FLT_MAX, Gaps()->GetNearest());
}

TEST_F(GapAvoidanceTest, ATargetStraightAboveStopsTheMover) {
  MakeWorld();
  CGapDynamicAvoidance* avoider = Avoider("mover", CVector(5, 0, 1));
  ASSERT_NE(nullptr, avoider);
  avoider->stateCallback = NoteState;
  // Starts from Blocked (2), so that falling back to Free (0) is a change the callback reports.
  avoider->reportedState = CGapAvoidanceCore::Blocked;
  Nav::Move move = {};
  // A speed other than 0 beforehand, so the 0 expected below must have been written by
  // ComputeMove. With no level distance to the target there is no way to head along, and the
  // mover's own front is used.
  move.speed = 3;
  avoider->ComputeMove(CVector(5, 4, 1), move);
  EXPECT_EQ(0.0f, move.speed);
  EXPECT_EQ(m_mover->GetFront().z, move.direction.z);
  EXPECT_EQ((std::vector<std::string>{"2>0"}), StateLog());
}

// ---- two movers

TEST_F(GapAvoidanceTest, TwoMoversMeetingHeadOnPassWithoutOverlap) {
  MakeWorld();
  const std::string keys =
      "<Graph>grid</Graph><SimpleMove>VisibleAvoidDynMove</SimpleMove><ComplexMove>VisibleAvoidDynMove</ComplexMove>";
  PathTestEntity* a = AddMover("a", CVector(1, 0, 2), "<DisableDA>no</DisableDA>" + keys);
  PathTestEntity* b = AddMover("b", CVector(18, 0, 2), "<DisableDA>no</DisableDA>" + keys);
  ASSERT_TRUE(a && b && PathFinderOf(a) && PathFinderOf(b));
  a->goal = CVector(18, 0, 2);
  b->goal = CVector(1, 0, 2);
  float closest = FLT_MAX;
  bool passed = false;
  // At most 200 steps of 0.1, that is 20 s. At speed 2 each the two close the 17 between them in
  // about 4.25 s, which leaves ample time for stepping aside.
  for (int i = 0; i < 200 && !passed; ++i) {
    Step(0.1f, 0.1f * i);
    const float dx = a->GetPosition().x - b->GetPosition().x, dz = a->GetPosition().z - b->GetPosition().z;
    closest = std::min(closest, std::sqrt(dx * dx + dz * dz));
    // The extra 1.0 means they are clearly past each other. Stopping there also keeps the sidestep
    // visible to the last check, before they return to z = 2.
    passed = a->GetPosition().x > b->GetPosition().x + 1.0f;
  }
  EXPECT_TRUE(passed) << "a at " << a->GetPosition().x << ", b at " << b->GetPosition().x;
  EXPECT_GT(closest, 0.5f) << "their discs (0.25 each) never overlap";
  EXPECT_GT(std::max(std::fabs(a->GetPosition().z - 2), std::fabs(b->GetPosition().z - 2)), 0.25f)
      << "one of them stepped aside";
}

}  // namespace

// ---- the hierarchical path finder's goto

namespace {

// Tests the same avoidance as a goto of the hierarchical path finder. Steering is then recorded by
// the plain modifiers and read back through PlainHpfSteers().
class GotoGapAvoidanceTest : public GapAvoidanceTest {
protected:
  void SetUp() override {
    GapAvoidanceTest::SetUp();
    RegisterPlainHpfModifiers();
  }
  void TearDown() override {
    // The finder goes first: it holds a goto made while the plain modifiers were registered, and
    // it works on the brain of a mover in the world that the base class takes down.
    m_finder.reset();
    RestoreLibraryHpfModifiers();
    GapAvoidanceTest::TearDown();
  }
  // The goto of a path finder over the mover's brain, or null when its
  // keys or its set-up are refused.
  Nav::CGoto_GapDynamicAvoidance* Goto(PathTestEntity* mover, const std::string& keys) {
    // Replaces the finder of an earlier call, so a goto returned before must not be used after
    // this line.
    m_finder.reset(new GotoTestPathFinder(mover->GetBrain()));
    Nav::CData* node = LoadDefinition("<Service><Modifiers_IGoto><IGoto>gap<Class>CGoto_GapDynamicAvoidance</Class>" +
                                      keys + "</IGoto></Modifiers_IGoto></Service>");
    for (uint32_t i = 0; i < node->GetChildCount(); ++i)
      if (!m_finder->ReadParam(node->GetChild(i))) return nullptr;
    // Completion comes after all keys have been read, because the goto's set-up depends on them.
    // It is here that a readable but unusable value can still be refused.
    if (!m_finder->GetModifiers().Complete(m_finder.get())) return nullptr;
    return static_cast<Nav::CGoto_GapDynamicAvoidance*>(m_finder->GetModifiers().gotoFamily.GetActive());
  }

  std::unique_ptr<GotoTestPathFinder> m_finder;
};

// Goto needs an action to be called with. This one does nothing, so steering is the only effect to
// look at.
class NoAction : public Nav::CAction {
public:
  const Nav::CActionClass* GetClass() const override { return nullptr; }
  void Apply(Nav::CEntity*) override {}
};

TEST_F(GotoGapAvoidanceTest, TheGotoReadsTheSameKeysAndLeavesOthersToTheModifierBase) {
  MakeWorld();
  // Other gives the entity no avoidance of its own, so what is tested comes from the goto built
  // over its brain.
  PathTestEntity* mover = Other("mover", CVector(5, 0, 1));
  ASSERT_NE(nullptr, mover);
  Nav::CGoto_GapDynamicAvoidance* gap = Goto(mover, "<EntityDistMax>4</EntityDistMax><_note>x</_note>");
  ASSERT_NE(nullptr, gap);
  EXPECT_EQ(&Nav::g_CGoto_GapDynamicAvoidanceRecord, gap->GetClass());
  EXPECT_FLOAT_EQ(4.0f, gap->entityDistMax);
  EXPECT_EQ(13u, gap->candidates->GetCapacity());
  EXPECT_EQ(-1, gap->estimatedTask) << "not in deterministic mode";
  // Refused for the same reasons as in the key table of the avoidance: an unknown key, and a
  // distance too small for the mover.
  EXPECT_EQ(nullptr, Goto(mover, "<Colour>red</Colour>"));
  EXPECT_EQ(nullptr, Goto(mover, "<EntityDistMax>0.3</EntityDistMax>"));
}

TEST_F(GotoGapAvoidanceTest, TheGotoSteersToItsChoiceAndLeavesATargetAboveToTheCaller) {
  MakeWorld();
  PathTestEntity* mover = Other("mover", CVector(5, 0, 1));
  ASSERT_NE(nullptr, mover);
  Nav::CGoto_GapDynamicAvoidance* gap = Goto(mover, "");
  ASSERT_NE(nullptr, gap);
  gap->Reset();
  m_finder->SetSpeed(2.0f);
  NoAction action;
  Nav::CPointWrapper above(CVector(5, 3, 1));
  // True is the answer even though nothing was steered, so the caller has to deal with the height
  // itself.
  EXPECT_TRUE(gap->Goto(above, action));
  EXPECT_TRUE(PlainHpfSteers().empty()) << "no steering for a target straight above";
  Nav::CPointWrapper target(CVector(5, 0, 9));
  gap->Goto(target, action);
  ASSERT_EQ(1u, PlainHpfSteers().size());
  EXPECT_FLOAT_EQ(2.0f, PlainHpfSteers()[0].speed) << "the owner's speed";
  EXPECT_FLOAT_EQ(2.0f, gap->chosenSpeed) << "a free way: full speed";
  EXPECT_FLOAT_EQ(5.0f, PlainHpfSteers()[0].target.x) << "straight on";
  EXPECT_GT(PlainHpfSteers()[0].target.z, 1.0f);
  // A row across the way: it queues, steering at a target speed of 0.
  for (int x = 1; x <= 9; ++x) Other(("row" + std::to_string(x)).c_str(), CVector(static_cast<float>(x), 0, 2.6f));
  // The free way chosen a moment ago would otherwise still be in use. Both flags are set so that
  // this call reads the new row into the diagram and chooses again.
  gap->forceRefresh = true;
  gap->replan = true;
  gap->Goto(target, action);
  EXPECT_EQ(Nav::CGapAvoidanceCore::Queueing, gap->reportedState);
  EXPECT_FLOAT_EQ(0.0f, gap->chosenSpeed);
  // The list still holds the first steering, so 2 means that the queueing goto steered once more,
  // at speed 0, and did not simply skip the call.
  EXPECT_EQ(2u, PlainHpfSteers().size());
}

}  // namespace
