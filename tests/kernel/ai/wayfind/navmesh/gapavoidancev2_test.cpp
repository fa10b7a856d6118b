// The second gap dynamic avoidance in both forms: its keys, what the
// entities around put into the collision diagram, the candidates and their
// scores, the states, the polar diagram's path costs, and the goto form
// standing in for the trivial one without a gap manager.
#include "kernel/ai/wayfind/navmesh/gapavoidancev2.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/navmesh/gototestpathfinder.h"
#include "tests/kernel/ai/wayfind/pathfinding/pathfindertestkit.h"
#include "tests/support/hpfplainmodifiers.h"

namespace gapv2 {

using Nav::CGap;
using Nav::CGapAvoidanceV2Core;
using Nav::CGapDynamicAvoidance_v2;
using Nav::CVector;
using Core = CGapAvoidanceV2Core;

const char* const kGapManagerService = "<Service Name=\"Other\"><Class>CGapManager</Class></Service>";
const char* const kV2 = "<DynamicAvoidanceClass>CGapDynamicAvoidance_v2</DynamicAvoidanceClass>";

std::vector<std::string>& StateLog() {
  static std::vector<std::string> log;
  return log;
}

void NoteState(Nav::CEntity*, int32_t previous, int32_t next) {
  StateLog().push_back(std::to_string(previous) + ">" + std::to_string(next));
}

// The mover of these tests stands at (5, 0, 1) facing +z towards (5, 0, 9)
// at the path finder's speed 2: width 1 and effectiveLength 1 (OneMeter 1),
// halfLengthTime 0.25 s, courtesyTime 0.5 s, the corridor's half width
// 0.6; the lateral axis is (-1, 0, 0).
const CVector kStart(5, 0, 1);
const CVector kTarget(5, 0, 9);

class GapV2Test : public PathWorldTest {
protected:
  void SetUp() override {
    PathWorldTest::SetUp();
    StateLog().clear();
  }
  void MakeWorld(bool withGapManager = true) {
    ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(20, 6, {}), "0", "", 0.0f, -1.0f,
                                     withGapManager ? kGapManagerService : ""));
  }
  // The kit's entities are 0.5 wide; the keys are read with that width,
  // the updates see the mover 1 wide.
  CGapDynamicAvoidance_v2* Avoider(const char* name, const CVector& at, const std::string& keys = "") {
    m_mover = AddMover(name, at, kV2 + keys);
    Nav::CPathFinder* finder = m_mover ? PathFinderOf(m_mover) : nullptr;
    if (!finder) return nullptr;
    SetWidth(m_mover, 1.0f);
    return static_cast<CGapDynamicAvoidance_v2*>(finder->dynamicAvoidance);
  }
  static void SetWidth(Nav::CEntity* entity, float width) {
    static_cast<Nav::CEntityWidth*>(entity->GetAttribute(&Nav::g_CEntityWidthRecord, true))->SetValue(width);
  }
  PathTestEntity* Other(const char* name, const CVector& at, float speed = 0.0f, float yaw = 0.0f) {
    PathTestEntity* other = AddMover(name, at, "");
    if (!other) return nullptr;
    other->Place(at, yaw);
    other->SetCurrentSpeed(speed);
    other->frozen = true;
    SetWidth(other, 1.0f);
    return other;
  }
  Nav::CGapManager* Gaps() const {
    return static_cast<Nav::CGapManager*>(m_world->GetService(&Nav::g_CGapManagerRecord));
  }
  // The mover's frame towards the target, horizon 1.5 and an empty
  // diagram of that range.
  void Frame(Core* avoider, const CVector& target = kTarget) {
    ASSERT_EQ(Core::kGoOn, avoider->BeginUpdate(target));
    avoider->horizon = 1.5f;
    Gaps()->Reset(-avoider->diagramHalfWidth, avoider->diagramHalfWidth, 1.5f);
  }
  std::string Cells() const {
    std::string text;
    char buffer[96];
    for (auto it = Gaps()->GetGaps()->Begin(); !it.IsEnd(); ++it) {
      std::snprintf(buffer, sizeof buffer, "[%.3g %.3g) %.3g%s; ", (*it).start, (*it).end, (*it).depth,
                    (*it).wide ? " w" : "");
      text += buffer;
    }
    return text;
  }
  // The cell holding the offset.
  Core::CGapCell* CellAt(float offset) const {
    Core::CGapCell* cell = Gaps()->GetGaps()->GetHead();
    while (cell && !(cell->value.end > offset)) cell = cell->next;
    return cell;
  }
  static std::vector<float> Offsets(const Core* avoider) {
    std::vector<float> offsets;
    for (auto it = avoider->candidates->Begin(); !it.IsEnd(); ++it) offsets.push_back((*it).offset);
    return offsets;
  }

  PathTestEntity* m_mover = nullptr;
};

// ---- configuration

TEST_F(GapV2Test, KeysKeepTheirRangesAndRefuseWhatTheyMust) {
  MakeWorld();
  const struct {
    const char* keys;
    bool made;
    float courtesy, minSpeed, refresh, strafeAngle;
    uint32_t candidates;
  } cases[] = {
      {"", true, 1, 1, 0.1f, Nav::CosDegrees(5), 61},
      {"<StrafeAngle>200</StrafeAngle>", true, 1, 1, 0.1f, Nav::CosDegrees(5), 61},
      {"<StrafeAngle>-60</StrafeAngle>", true, 1, 1, 0.1f, 0.5f, 61},
      {"<Courtesy>1.5</Courtesy><MinSpeed>0</MinSpeed>", true, 1, 1, 0.1f, Nav::CosDegrees(5), 61},
      {"<courtesy>0.5</courtesy><MinSpeed>0.5</MinSpeed>", true, 0.5f, 0.5f, 0.1f, Nav::CosDegrees(5), 61},
      {"<DiagramRefreshPeriod>0</DiagramRefreshPeriod>", true, 1, 1, 0, Nav::CosDegrees(5), 61},
      {"<DiagramHalfWidth>1</DiagramHalfWidth><CandidateSpacing>0.3</CandidateSpacing>", true, 1, 1, 0.1f,
       Nav::CosDegrees(5), 7},
      {"<ContinuousSpeed>perhaps</ContinuousSpeed>", false, 0, 0, 0, 0, 0},
      {"<CrowdMode>no</CrowdMode><ContinuousSpeed>1</ContinuousSpeed>", true, 1, 1, 0.1f, Nav::CosDegrees(5), 61},
      // Read while the mover is 0.5 wide: half widths or lengths of 0.25 or
      // less refuse.
      {"<DiagramHalfWidth>0.25</DiagramHalfWidth>", false, 0, 0, 0, 0, 0},
      {"<DiagramMaxLength>0.2</DiagramMaxLength>", false, 0, 0, 0, 0, 0},
      {"<DiagramMaxLength>0.3</DiagramMaxLength>", true, 1, 1, 0.1f, Nav::CosDegrees(5), 61},
      {"<MinSpeed/>", false, 0, 0, 0, 0, 0},
      {"<TtiMax>3</TtiMax>", false, 0, 0, 0, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    CGapDynamicAvoidance_v2* avoider = Avoider(("m" + std::to_string(n++)).c_str(), kStart, c.keys);
    ASSERT_EQ(c.made, avoider != nullptr);
    if (!avoider) continue;
    EXPECT_EQ(&Nav::g_CGapDynamicAvoidance_v2Record, avoider->GetClass());
    EXPECT_FLOAT_EQ(c.courtesy, avoider->courtesy);
    EXPECT_FLOAT_EQ(c.minSpeed, avoider->minSpeed);
    EXPECT_FLOAT_EQ(c.refresh, avoider->diagramRefreshPeriod);
    EXPECT_FLOAT_EQ(c.strafeAngle, avoider->strafeAngle);
    EXPECT_EQ(c.candidates, avoider->candidates->GetCapacity());
    EXPECT_TRUE(Core::IsUnset(avoider->goal)) << "Reset marks the goal unset";
  }
  CGapDynamicAvoidance_v2* plain = Avoider("plain", kStart);
  ASSERT_NE(nullptr, plain);
  EXPECT_FLOAT_EQ(0.1f, plain->candidateSpacing);
  EXPECT_FLOAT_EQ(0.1f, plain->extraGap);
  EXPECT_FLOAT_EQ(5.0f, plain->queueingDelay);
  EXPECT_EQ(100, plain->maxCollisionTestsPerFrame);
  EXPECT_TRUE(plain->crowdMode);
  Wayfind::DestroyWorld(m_world);
  m_world = nullptr;
  MakeWorld(false);
  EXPECT_EQ(nullptr, Avoider("alone", kStart)) << "the avoidance form needs the world's gap manager";
}

// ---- the collision diagram

TEST_F(GapV2Test, EntitiesAheadBehindAndAboveEnterTheDiagramAsTheyShould) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider = Avoider("mover", kStart);
  ASSERT_NE(nullptr, avoider);
  // Standing 2 ahead, 1 wide: met at t = -2 / -2 = 1 s, less the half
  // width's 0.25 s.
  PathTestEntity* ahead = Other("ahead", CVector(5, 0, 3));
  Frame(avoider);
  EXPECT_FLOAT_EQ(0.25f, avoider->halfLengthTime);
  avoider->AddEntity(ahead);
  EXPECT_EQ("[-3 -0.5) 1.5; [-0.5 0.5) 0.75; [0.5 3) 1.5; ", Cells());
  EXPECT_FLOAT_EQ(0.0f, CellAt(0.0f)->value.speed);
  Wayfind::RemoveEntityFromWorld(m_world, ahead);
  // 2 behind and 2 to the side: nothing while it does not catch up; at 6
  // (closing 4) it arrives after 0.5 s, seen where it will be 0.25 s on.
  PathTestEntity* behind = Other("behind", CVector(3, 0, -1), 1.0f);
  Frame(avoider);
  avoider->AddEntity(behind);
  EXPECT_EQ(FLT_MAX, Gaps()->GetNearest());
  behind->SetCurrentSpeed(6.0f);
  avoider->AddEntity(behind);
  EXPECT_EQ("[-3 1.5) 1.5; [1.5 2.5) 0.25; [2.5 3) 1.5; ", Cells());
  EXPECT_FLOAT_EQ(6.0f, CellAt(2.0f)->value.speed);
  Wayfind::RemoveEntityFromWorld(m_world, behind);
  // Above: beyond ExtraGap + OneMeter plus its own half height (OneMeter).
  PathTestEntity* above = Other("above", CVector(5, 2.2f, 3));
  Frame(avoider);
  avoider->AddEntity(above);
  EXPECT_EQ(FLT_MAX, Gaps()->GetNearest());
}

TEST_F(GapV2Test, AWallAcrossTheWayGivesWideStripsEveryHalfWidth) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider = Avoider("mover", kStart);
  ASSERT_NE(nullptr, avoider);
  // 4 long across the way (heading +x), 0.2 thick, 2 ahead.
  PathTestEntity* wall = Other("wall", CVector(5, 0, 3), 0.0f, 90.0f);
  ASSERT_NE(nullptr, wall);
  static_cast<Nav::CEntityLength*>(wall->CreateAttribute(&Nav::g_CEntityLengthRecord))->SetValue(4.0f);
  SetWidth(wall, 0.2f);
  Frame(avoider);
  avoider->AddEntity(wall);
  // Strips [x - 0.5, x + 0.5) for x = -2, -1.5 ... 2, all wide: the near
  // face at 1.9 m (0.95 s), the far one (1.05 s) where the ray only grazes
  // the wall's end.
  EXPECT_EQ(
      "[-3 -2.5) 1.5; [-2.5 -2) 1.05 w; [-2 -1) 0.95 w; [-1 -0.5) 0.95 w; [-0.5 0) 0.95 w; [0 0.5) 0.95 w; "
      "[0.5 1) 0.95 w; [1 1.5) 0.95 w; [1.5 2) 0.95 w; [2 2.5) 0.95 w; [2.5 3) 1.5; ",
      Cells());
}

// ---- candidates

TEST_F(GapV2Test, CandidatesSpreadOutwardsWithGrowingSpacing) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider = Avoider("mover", kStart);
  ASSERT_NE(nullptr, avoider);
  Frame(avoider);
  ASSERT_TRUE(Gaps()->Insert(CGap(-0.3f, 0.3f, 0.8f, 0.0f, false)));
  avoider->GenerateCandidates();
  std::vector<float> positive, negative;
  for (float offset : Offsets(avoider)) (offset > 0 ? positive : negative).push_back(offset);
  std::sort(positive.begin(), positive.end());
  const float expected[] = {0.1f, 0.2f, 0.31f, 0.431f, 0.5641f};
  ASSERT_GE(positive.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(expected[i], positive[i], 1e-5f) << i;
  EXPECT_EQ(positive.size() + 1, negative.size()) << "mirrored, plus the straight one";
  EXPECT_LT(positive.back(), 2.5f) << "DiagramHalfWidth - width / 2";
  // A depth-0 cell ends its side: nothing at or beyond it.
  Frame(avoider);
  ASSERT_TRUE(Gaps()->Insert(CGap(-0.3f, 0.3f, 0.8f, 0.0f, false)));
  ASSERT_TRUE(Gaps()->Insert(CGap(1.0f, 1.4f, 0.0f, 0.0f, false)));
  avoider->GenerateCandidates();
  const std::vector<float> cut = Offsets(avoider);
  EXPECT_NEAR(0.431f, *std::max_element(cut.begin(), cut.end()), 1e-5f);
  EXPECT_LT(*std::min_element(cut.begin(), cut.end()), -2.0f);
}

TEST_F(GapV2Test, AFreeDiagramGivesTheStraightCandidateTakenWithoutAMeshTest) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider = Avoider("mover", kStart, "<CanGo>VisibleGo</CanGo>");
  ASSERT_NE(nullptr, avoider);
  Frame(avoider);
  avoider->GenerateCandidates();
  ASSERT_EQ(std::vector<float>{0.0f}, Offsets(avoider));
  s_sights.clear();
  Nav::Move move = {};
  avoider->ComputeMove(kTarget, move);
  EXPECT_TRUE(s_sights.empty()) << "the only candidate is not tested";
  EXPECT_FLOAT_EQ(2.0f, move.speed);
  EXPECT_FLOAT_EQ(1.0f, move.direction.z);
  EXPECT_EQ(Core::Free, avoider->reportedState);
}

// A narrow obstacle nearer than halfLengthTime costs 1 to every candidate
// of its side from the one that passes it on; a wide one costs nothing.
TEST_F(GapV2Test, ANarrowObstacleNearTheWayCostsOneToTheRestOfItsSide) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider = Avoider("mover", kStart);
  ASSERT_NE(nullptr, avoider);
  std::vector<std::pair<float, float>> scores[2];
  for (int wide = 0; wide < 2; ++wide) {
    Frame(avoider);
    ASSERT_TRUE(Gaps()->Insert(CGap(-0.3f, 0.3f, 0.8f, 0.0f, false)));
    ASSERT_TRUE(Gaps()->Insert(CGap(0.8f, 0.9f, 0.1f, 0.0f, wide == 1)));
    avoider->GenerateCandidates();
    for (auto it = avoider->candidates->Begin(); !it.IsEnd(); ++it)
      if ((*it).offset > 0) scores[wide].push_back({(*it).offset, (*it).score});
    std::sort(scores[wide].begin(), scores[wide].end());
  }
  ASSERT_EQ(scores[0].size(), scores[1].size());
  ASSERT_GT(scores[0].size(), 3u);
  for (size_t i = 0; i < scores[0].size(); ++i) {
    SCOPED_TRACE(scores[0][i].first);
    // The walk reaches the narrow cell once offset + width / 2 passes 0.8.
    const float extra = scores[0][i].first + 0.5f > 0.8f ? 1.0f : 0.0f;
    EXPECT_NEAR(scores[1][i].second + extra, scores[0][i].second, 1e-5f);
  }
}

// Every candidate scored alike: the list holds them in reverse order of
// generation.
class EvenScores : public CGapDynamicAvoidance_v2 {
public:
  using CGapDynamicAvoidance_v2::CGapDynamicAvoidance_v2;
  void EvaluateCandidate(CCandidate& out, float t, CGapCell* cell, float u, bool centreBlocked) override {
    CGapDynamicAvoidance_v2::EvaluateCandidate(out, t, cell, u, centreBlocked);
    out.score = 0.5f;
    generated.push_back(t);
  }
  std::vector<float> generated;
};

TEST_F(GapV2Test, EqualScoresPutTheLaterCandidateFirst) {
  MakeWorld();
  ASSERT_NE(nullptr, Avoider("mover", kStart));
  EvenScores even(PathFinderOf(m_mover));
  ASSERT_TRUE(even.SetUp());
  Frame(&even);
  ASSERT_TRUE(Gaps()->Insert(CGap(-0.3f, 0.3f, 0.8f, 0.0f, false)));
  even.GenerateCandidates();
  std::vector<float> expected(even.generated.rbegin(), even.generated.rend() - 1);
  expected.push_back(0.0f);
  EXPECT_EQ(expected, Offsets(&even)) << "the straight one, appended first, stays last";
}

TEST_F(GapV2Test, WithoutTestsPerFrameThePendingCandidatesKeepTheSubTarget) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider =
      Avoider("mover", kStart, "<MaxCollisionTestsPerFrame>0</MaxCollisionTestsPerFrame><CanGo>VisibleGo</CanGo>");
  ASSERT_NE(nullptr, avoider);
  Other("ahead", CVector(5, 0, 2.5f));
  s_sights.clear();
  Core::CCandidateCell* pending = nullptr;
  for (int i = 0; i < 3; ++i) {
    // Each update falls due for a rebuild, which waits for the pending
    // candidate.
    Step(0.25f, 0.25f * static_cast<float>(i));
    Nav::Move move = {};
    avoider->ComputeMove(kTarget, move);
    ASSERT_NE(nullptr, avoider->current) << i;
    if (i == 0) pending = avoider->current;
    EXPECT_EQ(pending, avoider->current) << "generated once";
    EXPECT_GT(avoider->candidates->GetCount(), 1u);
    EXPECT_FLOAT_EQ(9.0f, avoider->subTarget.z) << "still the goal";
  }
  EXPECT_TRUE(s_sights.empty()) << "never tested";
}

// A sub-target 0.28 s wide of a nearer cell on the left: the corridor is
// not clear of it, so it is kept (the candidate is rebuilt at its offset)
// unless it is within effectiveLength / 2 + Courtesy of the mover.
TEST_F(GapV2Test, KeepingTheSubTargetNeedsDistanceAClearCorridorAndAPassingSlope) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider = Avoider("mover", kStart);
  ASSERT_NE(nullptr, avoider);
  const auto keep = [&](float lateral, float forward, const std::vector<CGap>& cells) {
    Frame(avoider);
    for (const CGap& g : cells) EXPECT_TRUE(Gaps()->Insert(g));
    avoider->candidates->Insert(Core::CCandidate());
    avoider->replan = false;
    // The lateral axis is -x.
    avoider->subTarget = CVector(5 - lateral, 0, 1 + forward);
    return avoider->KeepCurrentCandidate();
  };
  const CGap left(-3, -0.5f, 1.1f, 0.0f, false);
  EXPECT_FALSE(keep(0, 1.49f, {left})) << "within 0.5 + 1";
  EXPECT_TRUE(keep(0, 1.52f, {left}));
  ASSERT_EQ(1u, avoider->candidates->GetCount());
  EXPECT_EQ(avoider->candidates->GetHead(), avoider->current);
  EXPECT_NEAR(1.52f, avoider->current->value.position.z - 1, 1e-5f);
  EXPECT_FALSE(keep(0, 2.0f, {})) << "a free gap opens on the way: regenerate";
  EXPECT_FALSE(keep(0, 1.52f, {left, CGap(-0.2f, 0.2f, 0.7f, 0.0f, false)}))
      << "the cell on the sub-target is nearer than halfLengthTime x (2 Courtesy + 1)";
  // A sub-target 1 to the side, 2 ahead, and a cell beyond it met before
  // it is reached: the line to it passes that cell at depth 1.3, not at 1.
  const CGap clearer(-3, -0.5f, 1.4f, 0.0f, false);
  EXPECT_TRUE(keep(1, 2, {clearer, CGap(1.1f, 2, 1.3f, 0.0f, false)}));
  EXPECT_FALSE(keep(1, 2, {clearer, CGap(1.1f, 2, 1.0f, 0.0f, false)}));
  avoider->replan = true;
  EXPECT_FALSE(avoider->KeepCurrentCandidate());
  EXPECT_FALSE(avoider->replan) << "a replan is spent";
}

// An oncoming obstacle at depth 1 on the left of the candidate at 0.5:
// every term of the score by hand.
TEST_F(GapV2Test, TheScoreWeighsTurnDeviationCongestionCorridorAndOncomingTraffic) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider = Avoider("mover", kStart);
  ASSERT_NE(nullptr, avoider);
  Frame(avoider);
  ASSERT_TRUE(Gaps()->Insert(CGap(-1, 0.2f, 1.0f, -1.0f, false)));
  Core::CCandidate candidate;
  avoider->EvaluateCandidate(candidate, 0.5f, CellAt(0.5f), 1.5f, true);
  // Forward 2 x 1.5 - 0.6 = 2.4, lateral 0.5 (towards -x).
  EXPECT_FLOAT_EQ(4.5f, candidate.position.x);
  EXPECT_FLOAT_EQ(3.4f, candidate.position.z);
  const float h = 2.4f / std::sqrt(0.25f + 2.4f * 2.4f);
  const float turn = (1 - h) / 2;
  const float lateral = std::fabs(0.5f - 1.2f) / 3;  // from 2 ExtraGap + width on the positive side
  // Window [-0.1, 1.1): 0.3 at depth 1 and 0.9 at 1.5 average 1.375.
  const float congestion = (1.5f - (1.375f - 0.25f)) / 1.5f;
  const float corridor = 1 - (1.0f - 0.25f) / 1.5f;  // the nearest depth from the centre line out
  const float oncoming = 1;
  EXPECT_NEAR((3 * turn + lateral + 8 * congestion + 5 * corridor + 5 * oncoming) / 22, candidate.score, 1e-5f);
  // The left side (0.3 away, inside the corridor) at SpeedForDepth 1.5,
  // blended towards the centre's 2: 1.5 + 0.5 x 0.3 / 0.6.
  EXPECT_FLOAT_EQ(1.75f, candidate.speed);
  EXPECT_FLOAT_EQ((1.0f + 1.375f) / 2, candidate.time);
  EXPECT_FLOAT_EQ(-1.0f, candidate.obstacleSpeed);
}

TEST_F(GapV2Test, SpeedForDepthFollowsTheObstaclesSpeedWithinTheCourtesyTime) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider = Avoider("mover", kStart);
  ASSERT_NE(nullptr, avoider);
  Frame(avoider);
  // S = 2, MinSpeed 1, halfLengthTime 0.25, courtesyTime 0.5, horizon 1.5.
  const struct {
    const char* what;
    float depth, obstacleSpeed, speed;
  } cases[] = {
      {"oncoming, within courtesy", 0.7f, -1, 0},
      {"oncoming, k = 0.5", 1.0f, -1, 2 * 0.5f * 1.5f},
      {"oncoming, beyond twice courtesy", 1.3f, -1, 2},
      {"slower, within courtesy: MinSpeed", 0.7f, 0.5f, 1},
      {"standing, within courtesy: MinSpeed", 0.7f, 0, 1},
      {"slower, k = 0.5", 1.0f, 0.5f, 0.5f * 0.5f + 2 * 0.5f},
      {"slower, beyond", 1.3f, 0.5f, 2},
      {"faster", 0.3f, 3, 2},
      {"beyond the horizon", 1.75f, -1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(c.speed, avoider->SpeedForDepth(2.0f, c.depth, c.obstacleSpeed));
  }
}

// ---- states

TEST_F(GapV2Test, ATargetOnTheMoverStopsItAndStandingOnTheOldGoalIsAChange) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider = Avoider("mover", kStart);
  ASSERT_NE(nullptr, avoider);
  avoider->stateCallback = NoteState;
  avoider->reportedState = Core::Blocked;
  Nav::Move move = {};
  move.speed = 3;
  avoider->ComputeMove(CVector(5, 4, 1), move);
  EXPECT_EQ(0.0f, move.speed);
  EXPECT_EQ(m_mover->GetFront().z, move.direction.z);
  EXPECT_EQ((std::vector<std::string>{"2>0"}), StateLog());
  // Avoiding, no rebuild due, the target barely moved: the goal stays,
  // unless the mover stands on it.
  PathFinderOf(m_mover)->distMinNewGoal = 0.5f;
  for (const float goalZ : {1.2f, 1.0f}) {
    SCOPED_TRACE(goalZ);
    avoider->reportedState = Core::Blocked;
    avoider->goal = CVector(5, 0, goalZ);
    avoider->nextDiagramTime = 1000;
    avoider->BeginUpdate(CVector(5, 0, 1.1f));
    EXPECT_FLOAT_EQ(goalZ == 1.0f ? 1.1f : 1.2f, avoider->goal.z);
  }
}

TEST_F(GapV2Test, WithBothDelaysAtZeroTheMoverStaysFreeAtTheCandidatesSpeed) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider =
      Avoider("mover", kStart, "<QueueingDelay>0</QueueingDelay><PushingDelay>0</PushingDelay>");
  ASSERT_NE(nullptr, avoider);
  Frame(avoider);
  avoider->reportedState = Core::Slowing;
  avoider->state = Core::Free;
  avoider->chosenTime = 0.5f;  // below halfLengthTime + courtesyTime
  avoider->chosenObstacleSpeed = 0.0f;
  avoider->chosenSpeed = 0.7f;
  avoider->UpdateState();
  EXPECT_EQ(Core::Free, avoider->reportedState);
  EXPECT_FLOAT_EQ(0.7f, avoider->chosenSpeed);
  // With a queueing delay the same way queues at speed 0.
  avoider->queueingDelay = 5;
  avoider->UpdateState();
  EXPECT_EQ(Core::Queueing, avoider->reportedState);
  EXPECT_FLOAT_EQ(0.0f, avoider->chosenSpeed);
  EXPECT_FLOAT_EQ(5.0f, avoider->timer);
}

TEST_F(GapV2Test, PushingEndsBelowZeroQueueingAndStuckAlreadyAtZero) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider = Avoider("mover", kStart);
  ASSERT_NE(nullptr, avoider);
  avoider->stateCallback = NoteState;
  Step(0.25f);
  const float dt = Nav::GetCurrentTimeManager()->GetFrameDuration();
  ASSERT_GT(dt, 0.0f);
  Nav::CPathFinder* finder = PathFinderOf(m_mover);
  const struct {
    int32_t from;
    float timer;
    int32_t to;
    bool newPath;
  } cases[] = {
      {Core::Pushing, dt, Core::Pushing, false},
      {Core::Pushing, dt * 0.5f, Core::Free, false},
      {Core::Queueing, dt, Core::Pushing, false},
      {Core::Queueing, dt * 2, Core::Queueing, false},
      {Core::Stuck, dt, Core::Stuck, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " at " + std::to_string(c.timer));
    avoider->reportedState = c.from;
    avoider->timer = c.timer;
    avoider->goal = kTarget;
    avoider->nextDiagramTime = 1000;
    avoider->horizon = 10;
    finder->forceReplan = 0;
    avoider->BeginUpdate(kTarget);
    EXPECT_EQ(c.to, avoider->state);
    EXPECT_EQ(c.newPath, finder->forceReplan != 0);
    if (c.newPath) {
      EXPECT_FLOAT_EQ(avoider->stuckDelay, avoider->timer);
    }
  }
  StateLog().clear();
  avoider->reportedState = Core::Blocked;
  avoider->SetState(Core::Blocked);
  EXPECT_TRUE(StateLog().empty()) << "no callback without a change";
  avoider->SetState(Core::Free);
  EXPECT_EQ((std::vector<std::string>{"2>0"}), StateLog());
}

TEST_F(GapV2Test, TheAvoidanceFormStrafesNearItsSubTargetWhenTurnedAway) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider = Avoider("mover", kStart);
  ASSERT_NE(nullptr, avoider);
  Frame(avoider);
  const struct {
    CVector subTarget;
    bool strafe;
  } cases[] = {
      {CVector(6.5f, 0, 1.5f), true},    // 1.58 away, 72 degrees off the heading
      {CVector(5.05f, 0, 2.5f), false},  // 2 degrees off
      {CVector(8, 0, 2), false},         // beyond StrafeRadius 2
  };
  for (const auto& c : cases) {
    avoider->subTarget = c.subTarget;
    Nav::Move move = {};
    avoider->IssueMove(move);
    EXPECT_EQ(c.strafe, move.strafe != 0);
    EXPECT_EQ(c.strafe, avoider->strafing);
    if (c.strafe) {
      Nav::CAngles angles;
      Nav::DirectionToAngles(avoider->forwardAxis, angles);
      EXPECT_FLOAT_EQ(angles.yaw, move.orientation.yaw) << "facing the goal";
    }
  }
}

TEST_F(GapV2Test, CanGoStraightLooksAlongTheCorridorForTwiceTheHalfLengthTime) {
  MakeWorld();
  CGapDynamicAvoidance_v2* avoider = Avoider("mover", kStart);
  ASSERT_NE(nullptr, avoider);
  Frame(avoider);
  const float halfWidth = avoider->diagramHalfWidth;
  EXPECT_TRUE(avoider->CanGoStraight(CVector(9, 0, 1)));
  // 1.2 on the way there: met after 0.6 s, 0.35 s once its half width is
  // taken off, within the 0.5 s looked at.
  PathTestEntity* across = Other("across", CVector(6.2f, 0, 1));
  ASSERT_NE(nullptr, across);
  EXPECT_FALSE(avoider->CanGoStraight(CVector(9, 0, 1)));
  EXPECT_TRUE(avoider->CanGoStraight(CVector(1, 0, 1))) << "the other way is free";
  EXPECT_FLOAT_EQ(halfWidth, avoider->diagramHalfWidth) << "restored";
  EXPECT_FLOAT_EQ(9.0f, avoider->goal.z);
}

// ---- faults

TEST_F(GapV2Test, ANarrowDiagramStartsTheNegativeSideFromItsLastCellAndWidthZeroCountsOneMeter) {
  MakeWorld();
  // Half width 0.58 is below width / 2 + ExtraGap = 0.6: no cell ends
  // beyond the corridor, and the negative side starts from the last cell.
  CGapDynamicAvoidance_v2* narrow = Avoider(
      "narrow", kStart, "<DiagramHalfWidth>0.58</DiagramHalfWidth><CandidateSpacing>0.02</CandidateSpacing>");
  ASSERT_NE(nullptr, narrow);
  ASSERT_TRUE(narrow->BeginUpdate(kTarget) == Core::kGoOn);
  narrow->horizon = 1.5f;
  Gaps()->Reset(-0.58f, 0.58f, 1.5f);
  ASSERT_TRUE(Gaps()->Insert(CGap(-0.2f, 0.2f, 0.8f, 0.0f, false)));
  narrow->GenerateCandidates();
  std::vector<float> offsets = Offsets(narrow);
  std::sort(offsets.begin(), offsets.end());
  // Up to DiagramHalfWidth - width / 2 = 0.08 on each side.
  const std::vector<float> expected = {-0.062f, -0.04f, -0.02f, 0.0f, 0.02f, 0.04f, 0.062f};
  ASSERT_EQ(expected.size(), offsets.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(expected[i], offsets[i], 1e-5f) << i;
  Other("ahead", CVector(5.2f, 0, 2.5f));
  for (int i = 0; i < 4; ++i) {
    Nav::Move move = {};
    narrow->ComputeMove(kTarget, move);
  }
  // Width 0 would step the rectangle's rays by nothing.
  CGapDynamicAvoidance_v2* thin = Avoider("thin", CVector(12, 0, 1));
  ASSERT_NE(nullptr, thin);
  SetWidth(m_mover, 0.0f);
  PathTestEntity* bus = Other("bus", CVector(12, 0, 3), 0.0f, 90.0f);
  static_cast<Nav::CEntityLength*>(bus->CreateAttribute(&Nav::g_CEntityLengthRecord))->SetValue(3.0f);
  Nav::Move move = {};
  thin->ComputeMove(CVector(12, 0, 9), move);
  EXPECT_EQ(1.0f, thin->width) << "OneMeter";
  Frame(thin, CVector(12, 0, 9));
  thin->AddEntity(bus);
  EXPECT_GT(FLT_MAX, Gaps()->GetNearest());
}

}  // namespace gapv2

// ---- the hierarchical path finder's goto

namespace gapv2 {

class GotoFinder : public GotoTestPathFinder {
public:
  using GotoTestPathFinder::GotoTestPathFinder;
  using CHierarchicalPathFinder::SetFollowTaskMayRun;
};

// Prices a move at its length; refuses when told to.
class LengthConstraint : public Nav::IConstraint {
public:
  const Nav::IConstraintClass* GetClass() const override { return nullptr; }
  bool GetPointCost(Nav::CEntity*, const CVector& from, const CVector& to, float* cost) override {
    *cost = Nav::PointDistance(from, to);
    return !refuse;
  }
  bool GetEdgeCost(Nav::CEntity*, const Nav::CEdge*, float*) override { return false; }
  bool refuse = false;
};

class NoAction : public Nav::CAction {
public:
  const Nav::CActionClass* GetClass() const override { return nullptr; }
  void Apply(Nav::CEntity*) override {}
};

class GotoGapV2Test : public GapV2Test {
protected:
  void SetUp() override {
    GapV2Test::SetUp();
    RegisterPlainHpfModifiers();
  }
  void TearDown() override {
    m_finder.reset();
    RestoreLibraryHpfModifiers();
    GapV2Test::TearDown();
  }
  // The active goto of a path finder over the mover's brain, configured
  // with the keys (the default goto without), or null when refused.
  Nav::IGoto* Goto(PathTestEntity* mover, const char* keys) {
    m_finder.reset(new GotoFinder(mover->GetBrain()));
    if (keys) {
      Nav::CData* node = LoadDefinition(
          std::string("<Service><Modifiers_IGoto><IGoto>gap<Class>CGoto_GapDynamicAvoidance_v2</Class>") + keys +
          "</IGoto></Modifiers_IGoto></Service>");
      for (uint32_t i = 0; i < node->GetChildCount(); ++i)
        if (!m_finder->ReadParam(node->GetChild(i))) return nullptr;
    }
    if (!m_finder->GetModifiers().Complete(m_finder.get())) return nullptr;
    m_finder->SetSpeed(2.0f);
    return m_finder->GetModifiers().gotoFamily.GetActive();
  }
  Nav::CGoto_GapDynamicAvoidance_v2* V2(PathTestEntity* mover, const char* keys) {
    return static_cast<Nav::CGoto_GapDynamicAvoidance_v2*>(Goto(mover, keys));
  }

  std::unique_ptr<GotoFinder> m_finder;
};

TEST_F(GotoGapV2Test, TheGotoIsTheDefaultRefusesCommentKeysAndKeepsItsCandidateList) {
  MakeWorld();
  PathTestEntity* mover = Other("mover", kStart);
  Nav::IGoto* byDefault = Goto(mover, nullptr);
  ASSERT_NE(nullptr, byDefault);
  EXPECT_EQ(&Nav::g_CGoto_GapDynamicAvoidance_v2Record, byDefault->GetClass());
  EXPECT_EQ(nullptr, Goto(mover, "<_note>x</_note>")) << "no '_' keys";
  EXPECT_EQ(nullptr, Goto(mover, "<Colour>red</Colour>"));
  Nav::CGoto_GapDynamicAvoidance_v2* gap = V2(mover, "<DiagramHalfWidth>2</DiagramHalfWidth>");
  ASSERT_NE(nullptr, gap);
  EXPECT_EQ(41u, gap->candidates->GetCapacity());
  EXPECT_EQ(36u, gap->sectors->GetCapacity());
  gap->SetDiagramHalfWidth(3);
  EXPECT_FLOAT_EQ(3.0f, gap->diagramHalfWidth);
  EXPECT_FLOAT_EQ(1.0f / 3, gap->inverseHalfWidth);
  EXPECT_EQ(41u, gap->candidates->GetCapacity()) << "not resized";
  gap->SetDiagramHalfWidth(0);
  EXPECT_FLOAT_EQ(3.0f, gap->diagramHalfWidth);
}

TEST_F(GotoGapV2Test, TheGotoSteersAtTheCandidateAndStopsOnTheTarget) {
  MakeWorld();
  PathTestEntity* mover = Other("mover", kStart);
  Nav::CGoto_GapDynamicAvoidance_v2* gap = V2(mover, "");
  ASSERT_NE(nullptr, gap);
  m_finder->SetFollowTaskMayRun(true);
  NoAction action;
  gap->Goto(Nav::CPointWrapper(kTarget), action);
  ASSERT_EQ(1u, PlainHpfSteers().size());
  EXPECT_FLOAT_EQ(2.0f, PlainHpfSteers()[0].speed);
  EXPECT_FLOAT_EQ(2.0f, PlainHpfSteers()[0].targetSpeed) << "a free way: full speed";
  // The straight candidate: 2 x the horizon (3 m / 2) less 0.6 ahead.
  EXPECT_FLOAT_EQ(5.0f, PlainHpfSteers()[0].target.x);
  EXPECT_FLOAT_EQ(3.4f, PlainHpfSteers()[0].target.z);
  EXPECT_FLOAT_EQ(3.4f, gap->GetSubTarget().z);
  gap->Goto(Nav::CPointWrapper(CVector(5, 3, 1)), action);
  ASSERT_EQ(2u, PlainHpfSteers().size());
  EXPECT_FLOAT_EQ(0.0f, PlainHpfSteers()[1].targetSpeed) << "a target on the mover stops it";
  EXPECT_FLOAT_EQ(3.0f, gap->goal.y);
}

// A rebuild waits for the follow task, unless it is 1.5 periods late.
TEST_F(GotoGapV2Test, RebuildsWaitForTheFollowTaskUntilTheyAreLate) {
  MakeWorld();
  PathTestEntity* mover = Other("mover", kStart);
  Nav::CGoto_GapDynamicAvoidance_v2* gap = V2(mover, "");
  ASSERT_NE(nullptr, gap);
  const struct {
    float now;
    bool follow, rebuilt;
  } cases[] = {{1.0f, false, false}, {1.0f, true, true}, {1.149f, false, false}, {1.151f, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    gap->nextDiagramTime = 1.0f;
    gap->forceRefresh = false;
    gap->current = nullptr;
    m_finder->SetFollowTaskMayRun(c.follow);
    EXPECT_EQ(c.rebuilt, gap->RebuildMayRun(c.now, gap->nextDiagramTime));
  }
  // A rebuild sets the next one a period on; before it nothing happens
  // unless forced, and never while a candidate is pending.
  ASSERT_EQ(Core::kGoOn, gap->BeginUpdate(kTarget));
  m_finder->SetFollowTaskMayRun(true);
  const float now = Nav::GetCurrentTimeManager()->GetDate();
  gap->nextDiagramTime = now;
  gap->RefreshCollisionDiagram();
  EXPECT_TRUE(gap->refreshed);
  EXPECT_FLOAT_EQ(now + 0.1f, gap->nextDiagramTime);
  gap->RefreshCollisionDiagram();
  EXPECT_FALSE(gap->refreshed);
  gap->forceRefresh = true;
  gap->RefreshCollisionDiagram();
  EXPECT_TRUE(gap->refreshed);
  EXPECT_FALSE(gap->forceRefresh);
  gap->forceRefresh = true;
  Nav::CGoto_GapDynamicAvoidance_v2::CCandidate pending;
  gap->current = gap->candidates->Insert(pending).GetCell();
  gap->RefreshCollisionDiagram();
  EXPECT_FALSE(gap->refreshed);
  EXPECT_TRUE(gap->forceRefresh);
}

TEST_F(GotoGapV2Test, ATouchingDiscMultipliesTheCostsIntoItsHalfPlane) {
  MakeWorld();
  PathTestEntity* mover = Other("mover", kStart);
  Nav::CGoto_GapDynamicAvoidance_v2* gap = V2(mover, "");
  ASSERT_NE(nullptr, gap);
  m_finder->SetFollowTaskMayRun(true);
  // r = (1 + 1) / 2 + 0.1: at 0.9 the disc touches; beyond 0.5 + 1.1 it
  // adds no sector.
  gap->AddCircleSector(nullptr, CVector(0, 0, 1.7f), 1.0f);
  EXPECT_EQ(0u, gap->sectors->GetCount());
  gap->AddCircleSector(nullptr, CVector(0, 0, 1.5f), 1.0f);
  ASSERT_EQ(1u, gap->sectors->GetCount());
  EXPECT_FLOAT_EQ(std::sqrt(1 - 1.21f / 2.25f), gap->sectors->GetHead()->value.cosHalfAngle);
  Other("touching", CVector(5, 0, 1.9f));
  LengthConstraint constraint;
  const Nav::CPointWrapper here(kStart);
  const struct {
    CVector from, to;
    bool refuse;
    float cost;
  } cases[] = {
      {kStart, CVector(5, 0, 3), false, 2000},      // towards it
      {kStart, CVector(7, 0, 1.1f), false, 2.0025f * 1000},  // barely towards it
      {kStart, CVector(7, 0, 0.9f), false, 2.0025f},         // away from it
      {CVector(5, 0, 1.2f), CVector(5, 0, 3), false, 1.8f},  // from 0.2 away: not the mover
      {kStart, CVector(5, 0, 3), true, 2},                   // refused: not multiplied
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.to.x) + " " + std::to_string(c.to.z));
    constraint.refuse = c.refuse;
    float cost = 0;
    EXPECT_EQ(!c.refuse, gap->GetCost(mover, Nav::CPointWrapper(c.from), Nav::CPointWrapper(c.to), &constraint, &cost));
    EXPECT_NEAR(c.cost, cost, 1e-2f);
  }
  ASSERT_EQ(1u, gap->sectors->GetCount()) << "the refresh replaced the hand-made sector";
  EXPECT_FLOAT_EQ(0.0f, gap->sectors->GetHead()->value.cosHalfAngle);
  // One touching it from above (beyond the vertical tolerance) adds no
  // sector.
  Other("above", CVector(5, 2.5f, 0.2f));
  ASSERT_EQ(Core::kGoOn, gap->BeginUpdate(kTarget)) << "the frame gives the up axis";
  gap->nextPolarTime = 0;
  gap->RefreshPolarDiagram();
  EXPECT_EQ(1u, gap->sectors->GetCount());
}

TEST_F(GotoGapV2Test, WithoutAGapManagerTheDefaultGotoSteersStraightAndPricesPlainly) {
  MakeWorld(false);
  PathTestEntity* mover = Other("mover", kStart);
  Nav::CGoto_GapDynamicAvoidance_v2* gap = V2(mover, nullptr);
  ASSERT_NE(nullptr, gap) << "the completion keeps it";
  EXPECT_EQ(nullptr, gap->gapManager);
  Other("touching", CVector(5, 0, 1.9f));
  NoAction action;
  gap->Goto(Nav::CPointWrapper(kTarget), action);
  ASSERT_EQ(1u, PlainHpfSteers().size());
  EXPECT_FLOAT_EQ(2.0f, PlainHpfSteers()[0].targetSpeed);
  EXPECT_FLOAT_EQ(9.0f, PlainHpfSteers()[0].target.z);
  LengthConstraint constraint;
  float cost = 0;
  EXPECT_TRUE(gap->GetCost(mover, Nav::CPointWrapper(kStart), Nav::CPointWrapper(CVector(5, 0, 3)), &constraint,
                           &cost));
  EXPECT_FLOAT_EQ(2.0f, cost);
}

}  // namespace gapv2
