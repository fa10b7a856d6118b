/*
 * Checks the measurements entities make of their surroundings: hostility, visibility and sight as
 * truth values on a pair, and searches that pick a nearest entity or path vertex for one entity.
 * The fixture builds a world in which profile P owns the infos under test and Q supplies
 * candidates. Tests either call Compute and look at its result, or run Frame so that the rotation
 * stores values and QueryValue reads them back. Sight and the entity searches feed on other
 * measurements of the same profile, so those have to be referenced there, and be stored or
 * immediate, before a result can come out.
 */
#include "kernel/ai/wayfind/perception/concreteinfos.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "tests/kernel/ai/wayfind/perception/perceptiontestkit.h"

namespace {

// Measurement on an ordered pair of entities with 0 or 1 as its result. Info() hands out the base
// class and static_cast checks nothing at run time, so a cast to this type must go with a record
// whose class has this result type.
typedef Nav::CTwoEntityInfo<unsigned char> TruthInfo;
// Measurement on one entity whose result is another entity; nullptr is a valid result and means
// none.
typedef Nav::COneEntityInfo<Nav::CEntity*> SearchInfo;

// The attribute is created through its class record, which is what makes the cast from the
// returned base pointer right.
void GiveTeamSide(Nav::CEntity* entity, int32_t side) {
  static_cast<Nav::CEntityTeamSide*>(entity->CreateAttribute(&Nav::g_CEntityTeamSideRecord))->SetValue(side);
}

// The angle is in degrees and counts from the forward direction to one side: 90 still takes in a
// target directly beside the entity, and 180 takes in what lies behind it.
void GiveAcuteness(Nav::CEntity* entity, float range, float angle) {
  Nav::CEntityVisualAcuteness* acuteness =
      static_cast<Nav::CEntityVisualAcuteness*>(entity->CreateAttribute(&Nav::g_CEntityVisualAcutenessRecord));
  acuteness->SetNonNegative(range);
  acuteness->SetAngle(angle);
}

// Fixture for worlds of two profiles. A definition that the reference list does not name exists in
// the keys but gives P no info, which lets a test leave a measurement out on purpose.
class ConcreteInfoTest : public PerceptionWorldTest {
protected:
  // Profile "P" with the pair measurements over "P" and "Q" and the given
  // references; "Q" holds nothing but entities.
  void MakeWorldWith(const std::vector<std::string>& references, const std::string& extraDefinitions = "") {
    // Both profiles are named, so an info of P covers the pairs from a P entity to another P
    // entity or to a Q entity.
    const std::string pairs = "<ComputeWith>P</ComputeWith><ComputeWith>Q</ComputeWith>";
    // Visible and StoredVisible share one class and differ in ImmediateMode: the first is worked
    // out when asked for, the second has to be stored by a frame before another info can use it. A
    // test chooses between them by its reference.
    const std::string definitions =
        InfoDefinition("Dist", "CDistanceEntityInfo", pairs + "<ValidTime>4000</ValidTime>") +
        InfoDefinition("Visible", "CVisibilityEntityInfo", pairs + "<ImmediateMode>yes</ImmediateMode>") +
        InfoDefinition("StoredVisible", "CVisibilityEntityInfo", pairs) +
        InfoDefinition("Hostile", "CHostilityEntityInfo", pairs + "<ValidTime>4000</ValidTime>") +
        InfoDefinition("Sight", "CSightEntityInfo", pairs + "<ImmediateMode>yes</ImmediateMode>") + extraDefinitions;
    // A failed ASSERT in a void helper returns from the helper only and the calling test goes on,
    // so a test that wants to stop has to check an Info pointer itself. P has room for 4 entities
    // and Q for 8.
    ASSERT_NE(nullptr, MakePerceptionWorld(PerceptionKeys(definitions, ProfileXml("P", "4", references) +
                                                                           ProfileXml("Q", "8", {}))));
  }
  // Looks the info up by class, not by the definition's name, so Visible and StoredVisible are
  // both reached through the same record. Gives nullptr when P has no info of that class.
  Nav::CEntityInfo* Info(const Nav::CEntityInfoClass* record) {
    return Manager()->GetProfile("P")->FindInfo(record);
  }
  // Compute the way a stored value is computed: its exploration first.
  bool Search(SearchInfo* info, Nav::CEntity* entity, Nav::CEntity*& result, bool& done) {
    // This prepares the computation but does not send a search under way back to its start: five
    // candidates at two a call are finished after three calls of this helper.
    info->ResetExploration(info, 0);
    // Starts out true; Compute clears it when it stops with candidates left, and the caller then
    // has to call again.
    done = true;
    return info->Compute(entity, result, done);
  }
};

// Two entities are hostile when both have a side, neither side is negative and the sides differ: 3
// against 0 gives 1, while 1 against 1, -1 against 0 and 0 against no attribute give 0. A missing
// side is no error, so Compute still succeeds and is done.
TEST_F(ConcreteInfoTest, HostilityNeedsTwoDifferentSides) {
  MakeWorldWith({"Hostile"});
  TruthInfo* hostility = static_cast<TruthInfo*>(Info(&Nav::g_CHostilityEntityInfoRecord));
  ASSERT_NE(nullptr, hostility);
  struct SideCase {
    int32_t a;
    int32_t b;
    unsigned char hostile;
  };
  // -2 stands for no attribute.
  const SideCase cases[] = {{-2, -2, 0}, {0, -2, 0}, {-2, 1, 0}, {1, 1, 0}, {0, 1, 1}, {3, 0, 1}, {-1, 0, 0}};
  int n = 0;
  for (const SideCase& c : cases) {
    PerceptionTestEntity* a = AddEntity(("a" + std::to_string(n)).c_str(), nullptr, Nav::CVector());
    // The counter moves on its second use, so both entities of a case carry the same number and no
    // name comes twice.
    PerceptionTestEntity* b = AddEntity(("b" + std::to_string(n++)).c_str(), nullptr, Nav::CVector());
    if (c.a != -2) GiveTeamSide(a, c.a);
    if (c.b != -2) GiveTeamSide(b, c.b);
    // 7 is neither answer, so a Compute that left the value unwritten would show.
    unsigned char value = 7;
    bool done = true;
    EXPECT_TRUE(hostility->Compute(a, b, value, done));
    EXPECT_TRUE(done);
    EXPECT_EQ(c.hostile, value) << c.a << " vs " << c.b;
  }
}

// The host is given eye positions, not entity positions: a stands at (1, 0, 0) with its eye set to
// (1, 2, 0), so from.y must be 2. b is given no eye attribute and is looked at where it stands, at
// x = 5.
TEST_F(ConcreteInfoTest, VisibilityAsksTheHostFromEyeToEye) {
  MakeWorldWith({"StoredVisible"});
  TruthInfo* visibility = static_cast<TruthInfo*>(Info(&Nav::g_CVisibilityEntityInfoRecord));
  PerceptionTestEntity* a = AddEntity("a", "P", Nav::CVector(1, 0, 0));
  PerceptionTestEntity* b = AddEntity("b", "Q", Nav::CVector(5, 0, 0));
  static_cast<Nav::CEntityEyePosition*>(a->CreateAttribute(&Nav::g_CEntityEyePositionRecord))
      ->SetValue(Nav::CVector(1, 2, 0));
  unsigned char value = 9;
  bool done = true;
  ASSERT_TRUE(visibility->Compute(a, b, value, done));
  EXPECT_EQ(1, value);
  // One computation makes one call to the host. ASSERT is needed here because the next line reads
  // element 0.
  ASSERT_EQ(1u, RecordingLineOfSight::s_calls.size());
  const LineOfSightCall& call = RecordingLineOfSight::s_calls[0];
  EXPECT_FLOAT_EQ(2, call.from.y);
  EXPECT_FLOAT_EQ(5, call.to.x);
  EXPECT_EQ(a, call.fromEntity);
  EXPECT_EQ(b, call.toEntity);
  EXPECT_EQ(1, call.mode);
  EXPECT_FLOAT_EQ(0, call.width);
  EXPECT_EQ(a, call.entity);
  // The pair is entered observer first. A blocked call is still recorded, which is why the count
  // ends at 2.
  RecordingLineOfSight::s_blocked.insert(std::make_pair(a, b));
  ASSERT_TRUE(visibility->Compute(a, b, value, done));
  EXPECT_EQ(0, value);
  // Without the host's test everything is visible.
  Nav::GetKernelState().params.lineOfSight = nullptr;
  // The pair is still in the blocked set, so a 1 can only come from leaving the host out; the call
  // count staying at 2 confirms it.
  ASSERT_TRUE(visibility->Compute(a, b, value, done));
  EXPECT_EQ(1, value);
  EXPECT_EQ(2u, RecordingLineOfSight::s_calls.size());
}

// Sight is a range and cone test followed by the visibility of the same pair, and a target that
// fails the first part gives 0 without a line-of-sight call. The entities have no profile, so no
// stored value covers them; the immediate Visible info computes on the spot, which is what makes
// the calls countable case by case.
TEST_F(ConcreteInfoTest, SightTestsTheConeBeforeTheLineOfSight) {
  MakeWorldWith({"Visible", "Sight"});
  TruthInfo* sight = static_cast<TruthInfo*>(Info(&Nav::g_CSightEntityInfoRecord));
  ASSERT_NE(nullptr, sight);
  struct SightCase {
    float angle;  // < 0: no acuteness
    float range;
    Nav::CVector target;
    bool blocked;
    unsigned char seen;
    size_t lineOfSightCalls;
  };
  // Entities face +z here, so (0, 0, 5) lies straight ahead. Range 100 admits it and range 4 does
  // not, since 5 is farther. Without acuteness neither range nor cone applies: a target 50 away
  // and behind depends on its visibility alone.
  const SightCase cases[] = {
      {180, 100, Nav::CVector(0, 0, -5), false, 1, 1},   // behind, with 180 degrees
      {90, 100, Nav::CVector(5, 0, 0), false, 1, 1},     // beside (dot product 0)
      {90, 100, Nav::CVector(0, 0, -5), false, 0, 0},    // behind
      {60, 100, Nav::CVector(0, 0, 5), true, 0, 1},      // in the cone, blocked
      {60, 4, Nav::CVector(0, 0, 5), false, 0, 0},       // beyond the range: no line of sight asked
      {-1, 0, Nav::CVector(0, 0, -50), false, 1, 1},     // no acuteness: whatever is visible
      {-1, 0, Nav::CVector(0, 0, -50), true, 0, 1},
  };
  int n = 0;
  for (const SightCase& c : cases) {
    PerceptionTestEntity* observer = AddEntity(("o" + std::to_string(n)).c_str(), nullptr, Nav::CVector());
    PerceptionTestEntity* target = AddEntity(("t" + std::to_string(n++)).c_str(), nullptr, c.target);
    if (c.angle >= 0) GiveAcuteness(observer, c.range, c.angle);
    // Blocked pairs pile up over the cases, but they name two new entities each time and so touch
    // no other case. The recorded calls do have to be cleared, or the counts would add up.
    if (c.blocked) RecordingLineOfSight::s_blocked.insert(std::make_pair(observer, target));
    RecordingLineOfSight::s_calls.clear();
    unsigned char value = 9;
    bool done = true;
    EXPECT_TRUE(sight->Compute(observer, target, value, done));
    // n has already moved on, so the messages number the cases from 1.
    EXPECT_EQ(c.seen, value) << "case " << n;
    EXPECT_EQ(c.lineOfSightCalls, RecordingLineOfSight::s_calls.size()) << "case " << n;
  }
}

// StoredVisible is not computed on demand. Before the first frame it has no value and the sight's
// Compute returns false, a failure distinct from the answer 0. One frame stores the visibility of
// (a, b), and the same call then succeeds.
TEST_F(ConcreteInfoTest, SightFailsWithoutAStoredVisibility) {
  MakeWorldWith({"StoredVisible", "Sight"});
  TruthInfo* sight = static_cast<TruthInfo*>(Info(&Nav::g_CSightEntityInfoRecord));
  ASSERT_NE(nullptr, sight);
  PerceptionTestEntity* a = AddEntity("a", "P", Nav::CVector());
  PerceptionTestEntity* b = AddEntity("b", "Q", Nav::CVector(0, 0, 3));
  unsigned char value = 9;
  bool done = true;
  EXPECT_FALSE(sight->Compute(a, b, value, done));
  Frame();
  EXPECT_TRUE(sight->Compute(a, b, value, done));
  EXPECT_EQ(1, value);
}

// An info is left out of the profile when a measurement it draws on is not referenced there.
// Paired rows differ by the one reference that decides: the plain search needs Dist, the enemy
// searches also need Hostile, the visible ones Visible and the seen ones Sight.
TEST_F(ConcreteInfoTest, SearchesNeedTheirMeasurementsInTheProfile) {
  struct NeedsCase {
    const char* className;
    std::vector<std::string> references;
    bool made;
  };
  const NeedsCase cases[] = {
      {"CNearestEntityEntityInfo", {"Search"}, false},
      {"CNearestEntityEntityInfo", {"Dist", "Search"}, true},
      {"CNearestEnemyEntityInfo", {"Dist", "Search"}, false},
      {"CNearestEnemyEntityInfo", {"Dist", "Hostile", "Search"}, true},
      {"CNearestVisibleEntityEntityInfo", {"Dist", "Hostile", "Search"}, false},
      {"CNearestVisibleEntityEntityInfo", {"Dist", "Visible", "Search"}, true},
      {"CNearestVisibleEnemyEntityInfo", {"Dist", "Visible", "Search"}, false},
      {"CNearestVisibleEnemyEntityInfo", {"Dist", "Hostile", "Visible", "Search"}, true},
      {"CNearestSeenEntityEntityInfo", {"Dist", "Visible", "Search"}, false},
      {"CNearestSeenEntityEntityInfo", {"Dist", "Visible", "Sight", "Search"}, true},
      {"CNearestSeenEnemyEntityInfo", {"Dist", "Visible", "Sight", "Search"}, false},
      {"CNearestSeenEnemyEntityInfo", {"Hostile", "Dist", "Visible", "Sight", "Search"}, true},
      {"CSightEntityInfo", {"Dist", "Search"}, false},
  };
  for (const NeedsCase& c : cases) {
    // Search comes last in each reference list, behind the measurements it looks for, so the table
    // says nothing about the reverse order.
    MakeWorldWith(c.references, InfoDefinition("Search", c.className, "<SearchIn>Q</SearchIn>"));
    // The class changes from row to row, so its record is looked up by name; the lookup returns a
    // more general type, hence the cast.
    const Nav::CEntityInfoClass* record =
        static_cast<const Nav::CEntityInfoClass*>(Nav::CEntityInfoClass::FindByName(c.className));
    EXPECT_EQ(c.made, Info(record) != nullptr) << c.className << " with " << c.references.size();
    // A row needs its own world, as the references are fixed when the world is made. Clearing
    // m_world keeps the destroyed world from being used again.
    Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
  }
}

// Distances 9, 4, 7, 4, 6 at two candidates a call: the first call ends with c1 at 4, the second
// meets c3, also at 4, and keeps c1 because only a strictly nearer candidate replaces the best,
// and the third sees 6 and finishes. Hence three calls and c1.
TEST_F(ConcreteInfoTest, ASearchSpreadsOverCallsAndKeepsTheFirstOfEqualCandidates) {
  MakeWorldWith({"Dist", "Search"},
                InfoDefinition("Search", "CNearestEntityEntityInfo", "<SearchIn>Q</SearchIn><MaxLoopCount>2</MaxLoopCount>"));
  SearchInfo* search = static_cast<SearchInfo*>(Info(&Nav::g_CNearestEntityEntityInfoRecord));
  ASSERT_NE(nullptr, search);
  EXPECT_EQ(2, static_cast<Nav::CNearestEntitySearchInfo*>(search)->GetMaxLoopCount());
  PerceptionTestEntity* e = AddEntity("e", "P", Nav::CVector());
  const float distances[] = {9, 4, 7, 4, 6};
  Nav::CEntity* candidates[5];
  for (int i = 0; i < 5; ++i) candidates[i] = AddEntity(("c" + std::to_string(i)).c_str(), "Q", Nav::CVector(distances[i], 0, 0));
  // Without stored distances the search fails.
  Nav::CEntity* result = nullptr;
  bool done = false;
  // A search that fails also reports itself done, so false together with done means that a
  // measurement was missing, not that work is left.
  EXPECT_FALSE(Search(search, e, result, done));
  EXPECT_TRUE(done);
  // Frame: the rotation stores the distances (and the search's own value).
  Frame();
  Nav::CEntity* stored = nullptr;
  // Level 2 asks for a value within its valid time and mode 0 does not compute one for an info
  // that is not immediate, so status 2 shows that the frame itself stored c1.
  EXPECT_EQ(2, search->QueryValue(e, stored, 2, 0));
  EXPECT_EQ(candidates[1], stored);
  result = nullptr;
  int calls = 0;
  bool ok = false;
  // The limit of 10 turns a search that never finishes into a failed test instead of a hang.
  do {
    ++calls;
    ok = Search(search, e, result, done);
  } while (ok && !done && calls < 10);
  EXPECT_TRUE(ok);
  EXPECT_EQ(3, calls);
  EXPECT_TRUE(done);
  EXPECT_EQ(candidates[1], result);
}

// f at distance 1 is nearest but on e's own side, h at 2 is hostile but hidden, and g at 5 is
// hostile and visible. So the enemy search settles on h while the seen-enemy search passes on to
// g. e has no acuteness, so its sight rests on visibility alone.
TEST_F(ConcreteInfoTest, SearchesTestInTheirOrder) {
  MakeWorldWith({"Hostile", "Dist", "Visible", "Sight", "Enemy", "SeenEnemy"},
                InfoDefinition("Enemy", "CNearestEnemyEntityInfo", "<SearchIn>Q</SearchIn><ValidTime>4000</ValidTime>") +
                    InfoDefinition("SeenEnemy", "CNearestSeenEnemyEntityInfo",
                                   "<SearchIn>Q</SearchIn><ValidTime>4000</ValidTime>"));
  SearchInfo* enemy = static_cast<SearchInfo*>(Info(&Nav::g_CNearestEnemyEntityInfoRecord));
  SearchInfo* seenEnemy = static_cast<SearchInfo*>(Info(&Nav::g_CNearestSeenEnemyEntityInfoRecord));
  ASSERT_NE(nullptr, enemy);
  ASSERT_NE(nullptr, seenEnemy);
  PerceptionTestEntity* e = AddEntity("e", "P", Nav::CVector());
  GiveTeamSide(e, 0);
  PerceptionTestEntity* friendNear = AddEntity("f", "Q", Nav::CVector(1, 0, 0));
  PerceptionTestEntity* hiddenEnemy = AddEntity("h", "Q", Nav::CVector(0, 0, 2));
  PerceptionTestEntity* farEnemy = AddEntity("g", "Q", Nav::CVector(0, 0, 5));
  GiveTeamSide(friendNear, 0);
  GiveTeamSide(hiddenEnemy, 1);
  GiveTeamSide(farEnemy, 2);
  RecordingLineOfSight::s_blocked.insert(std::make_pair(e, hiddenEnemy));
  // The seen-enemy search comes before the hostility in the rotation: its
  // first pass fails for want of a stored hostility.
  Frame();
  Frame();
  Nav::CEntity* value = nullptr;
  EXPECT_EQ(2, enemy->QueryValue(e, value, 2, 0));
  EXPECT_EQ(hiddenEnemy, value);
  EXPECT_EQ(2, seenEnemy->QueryValue(e, value, 2, 0));
  EXPECT_EQ(farEnemy, value);
}

// e is the only entity of P and is no candidate for itself. The search ends without a find and
// stores nullptr with status 2: none is a current answer, not a missing one.
TEST_F(ConcreteInfoTest, ASearchAmongNoOtherEntityStoresNone) {
  MakeWorldWith({"Dist", "Search"}, InfoDefinition("Search", "CNearestEntityEntityInfo", "<SearchIn>P</SearchIn>"));
  SearchInfo* search = static_cast<SearchInfo*>(Info(&Nav::g_CNearestEntityEntityInfoRecord));
  PerceptionTestEntity* e = AddEntity("e", "P", Nav::CVector());
  Frame();
  // Starts as e, so the nullptr has to be written by the query.
  Nav::CEntity* value = e;
  EXPECT_EQ(2, search->QueryValue(e, value, 2, 0));
  EXPECT_EQ(nullptr, value);
}

// A valid time of 4 s would keep the stored answer current well past the removal, so the status 0
// comes from the removal itself, which takes back a stored result that names the entity. The next
// frame searches again and finds far, at distance 3.
TEST_F(ConcreteInfoTest, ARemovedEntityIsNoLongerTheNearest) {
  MakeWorldWith({"Dist", "Search"}, InfoDefinition("Search", "CNearestEntityEntityInfo",
                                                   "<SearchIn>Q</SearchIn><ValidTime>4000</ValidTime>"));
  SearchInfo* search = static_cast<SearchInfo*>(Info(&Nav::g_CNearestEntityEntityInfoRecord));
  PerceptionTestEntity* e = AddEntity("e", "P", Nav::CVector());
  PerceptionTestEntity* near = AddEntity("n", "Q", Nav::CVector(1, 0, 0));
  PerceptionTestEntity* far = AddEntity("f", "Q", Nav::CVector(3, 0, 0));
  Frame();
  Nav::CEntity* value = nullptr;
  ASSERT_EQ(2, search->QueryValue(e, value, 2, 0));
  ASSERT_EQ(near, value);
  ASSERT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, near));
  // Level 1 would also accept a value past its valid time, and even so there is none.
  EXPECT_EQ(0, search->QueryValue(e, value, 1, 0));
  Frame();
  EXPECT_EQ(2, search->QueryValue(e, value, 2, 0));
  EXPECT_EQ(far, value);
}

// A search under way whose best candidate leaves the world ends on the
// best of those that stayed, not on the entity that left.
TEST_F(ConcreteInfoTest, ASearchUnderWayForgetsABestCandidateThatLeft) {
  // The single step of the first call takes near, at distance 1. Its removal has to clear the best
  // distance along with the entity, or far at 3 would lose against a 1 that no longer belongs to
  // anyone.
  MakeWorldWith({"Dist", "Search"},
                InfoDefinition("Search", "CNearestEntityEntityInfo",
                               "<SearchIn>Q</SearchIn><MaxLoopCount>1</MaxLoopCount>"));
  SearchInfo* search = static_cast<SearchInfo*>(Info(&Nav::g_CNearestEntityEntityInfoRecord));
  ASSERT_NE(nullptr, search);
  PerceptionTestEntity* e = AddEntity("e", "P", Nav::CVector());
  PerceptionTestEntity* near = AddEntity("n", "Q", Nav::CVector(1, 0, 0));
  PerceptionTestEntity* far = AddEntity("f", "Q", Nav::CVector(3, 0, 0));
  Frame();
  Nav::CEntity* result = nullptr;
  bool done = true;
  ASSERT_TRUE(Search(search, e, result, done));
  ASSERT_FALSE(done);
  ASSERT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, near));
  ASSERT_TRUE(Search(search, e, result, done));
  EXPECT_TRUE(done);
  EXPECT_EQ(far, result);
}

// An immediate search cut short by the frame budget keeps its place; the
// candidate it stopped on then leaves and is destroyed: the next query goes
// on from the following candidate, never from the cell given back.
TEST_F(ConcreteInfoTest, AnImmediateSearchMovesOffADestroyedCandidate) {
  MakeWorldWith({"Dist", "Search"},
                InfoDefinition("Search", "CNearestEntityEntityInfo",
                               "<SearchIn>Q</SearchIn><MaxLoopCount>1</MaxLoopCount><ImmediateMode>yes</ImmediateMode>"));
  SearchInfo* search = static_cast<SearchInfo*>(Info(&Nav::g_CNearestEntityEntityInfoRecord));
  ASSERT_NE(nullptr, search);
  PerceptionTestEntity* e = AddEntity("e", "P", Nav::CVector());
  Nav::CEntity* candidates[6];
  // Distances run from 9 down to 4, so the nearest candidate is the last one and only a search
  // that goes on to the end can find it.
  for (int i = 0; i < 6; ++i)
    candidates[i] = AddEntity(("c" + std::to_string(i)).c_str(), "Q", Nav::CVector(static_cast<float>(9 - i), 0, 0));
  // The distances are stored while the clock stands still. The step is set afterwards, so that
  // only the query runs into the budget.
  Frame();
  // Readings 0, 0.004, 0.008 fit the frame budget of 0.01; 0.012 does not.
  WorldTestClock::s_stepPerReading = 0.004f;
  Nav::CEntity* value = nullptr;
  // With one candidate a step, c0, c1 and c2 are taken at the first three readings; the query then
  // gives up with status 0 and its place on c3.
  EXPECT_EQ(0, search->QueryValue(e, value, 1, 1));
  EXPECT_EQ(candidates[3], search->GetExploration().GetEntity());
  ASSERT_TRUE(Wayfind::DestroyEntity(candidates[3]));
  // The destruction moves the kept place to the next candidate at once, before any further query
  // runs.
  EXPECT_EQ(candidates[4], search->GetExploration().GetEntity());
  // The clock goes back to 0 and stops there, which gives the next query room to reach c5, at
  // distance 4.
  WorldTestClock::s_stepPerReading = 0.0f;
  WorldTestClock::s_now = 0.0f;
  Frame();
  EXPECT_EQ(2, search->QueryValue(e, value, 1, 1));
  EXPECT_EQ(candidates[5], value);
}

// The answer comes from the path finder service in the entity's brain. An entity without that
// service and a path finder without an answer both give nullptr with success, so a caller has to
// test the vertex and not just the return value.
TEST_F(ConcreteInfoTest, TheNearestVertexComesFromTheEntitysPathFinder) {
  MakeWorldWith({"Vertex"}, InfoDefinition("Vertex", "CNearestReachableVertexEntityInfo", "<Filter>None</Filter>"));
  Nav::COneEntityInfo<const Nav::CVertex*>* vertexInfo = static_cast<Nav::COneEntityInfo<const Nav::CVertex*>*>(
      Info(&Nav::g_CNearestReachableVertexEntityInfoRecord));
  ASSERT_NE(nullptr, vertexInfo);
  PerceptionTestEntity* walker =
      AddEntity("w", "P", Nav::CVector(3, 1, 2), "<Service><Class>CPerceptionTestPathFinder</Class></Service>");
  PerceptionTestEntity* brainless = AddEntity("b", "P", Nav::CVector());
  ASSERT_NE(nullptr, walker->GetBrain());
  // Only the address matters: the test compares the pointer and does not read through it.
  static int vertexStandIn = 0;
  Nav::CVertex* vertex = reinterpret_cast<Nav::CVertex*>(&vertexStandIn);
  PerceptionTestPathFinder::s_answer = vertex;
  const Nav::CVertex* value = nullptr;
  bool done = false;
  EXPECT_TRUE(vertexInfo->Compute(walker, value, done));
  EXPECT_TRUE(done);
  EXPECT_EQ(vertex, value);
  ASSERT_EQ(1u, PerceptionTestPathFinder::s_asked.size());
  // The walker stands at x = 3, and the path finder must be asked about that place.
  EXPECT_FLOAT_EQ(3, PerceptionTestPathFinder::s_asked[0].x);
  EXPECT_TRUE(vertexInfo->Compute(brainless, value, done));
  EXPECT_EQ(nullptr, value);
  PerceptionTestPathFinder::s_answer = nullptr;
  // Set to the earlier vertex, so the nullptr has to come from this call.
  value = vertex;
  EXPECT_TRUE(vertexInfo->Compute(walker, value, done));
  EXPECT_EQ(nullptr, value);
  // The path finder hands its start vertex over without a computation.
  Frame();
  // s_answer is null by now, so a computation would give nullptr. Getting the vertex back with
  // status 2 shows that the query read what StoreValue put in.
  vertexInfo->StoreValue(walker, vertex);
  value = nullptr;
  EXPECT_EQ(2, vertexInfo->QueryValue(walker, value, 2, 0));
  EXPECT_EQ(vertex, value);
}

}  // namespace
