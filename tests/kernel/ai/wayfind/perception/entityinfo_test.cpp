/*
 * Checks how a measurement on two entities keeps its values: a table with rows for the entities of
 * the owning profile and columns for those of the ComputeWith profiles, in which a date id tells
 * how old a cell is. The background pass run by Frame fills the table, a sweep expires old cells,
 * and QueryValue answers from the table or computes, depending on age, level and mode. Status 2
 * means a value within ValidTime or just computed, 1 one within UnsafeTime, 0 no acceptable value.
 * Distance serves as the main sample, since moving an entity changes it predictably.
 */
#include "kernel/ai/wayfind/perception/entityinfo.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/concreteinfos.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/perception/perceptiontestkit.h"

namespace {

typedef Nav::CTwoEntityInfo<float> DistanceInfo;

class EntityInfoTest : public PerceptionWorldTest {
protected:
  // Gives nullptr when the manager, the profile or the info is missing, so a test can also ask
  // about an info that was dropped.
  DistanceInfo* DistanceOf(const char* profile) {
    Nav::CEntityProfile* owner = Manager() ? Manager()->GetProfile(profile) : nullptr;
    return owner ? static_cast<DistanceInfo*>(owner->FindInfo(&Nav::g_CDistanceEntityInfoRecord)) : nullptr;
  }
};

// Keys are in milliseconds and times in seconds: 6000 is cut to 4.5 and 700 becomes 0.7. A
// ValidTime of -5 ends as 0.2 s, and a missing UnsafeTime as 1 s, which for the distance is
// shorter than its valid time.
TEST_F(EntityInfoTest, TimesAreCappedBelowTheSweepPeriod) {
  const std::string definitions =
      InfoDefinition("Dist", "CDistanceEntityInfo", "<ComputeWith>P</ComputeWith><ValidTime>6000</ValidTime>") +
      InfoDefinition("Hostile", "CHostilityEntityInfo",
                     "<ComputeWith>P</ComputeWith><ValidTime>-5</ValidTime><UnsafeTime>300</UnsafeTime>");
  // The text after the bar in a reference holds keys for that reference alone.
  ASSERT_NE(nullptr, MakePerceptionWorld(
                         PerceptionKeys(definitions, ProfileXml("P", "2", {"Dist", "Hostile|<UnsafeTime>700</UnsafeTime>"}))));
  Nav::CEntityProfile* profile = Manager()->GetProfile("P");
  const Nav::CEntityInfo* distance = profile->FindInfo(&Nav::g_CDistanceEntityInfoRecord);
  const Nav::CEntityInfo* hostility = profile->FindInfo(&Nav::g_CHostilityEntityInfoRecord);
  ASSERT_NE(nullptr, distance);
  ASSERT_NE(nullptr, hostility);
  EXPECT_FLOAT_EQ(4.5f, distance->GetValidTime());
  EXPECT_FLOAT_EQ(1.0f, distance->GetUnsafeTime());
  EXPECT_FLOAT_EQ(0.2f, hostility->GetValidTime());
  // The reference's keys come after the definition's.
  EXPECT_FLOAT_EQ(0.7f, hostility->GetUnsafeTime());
  EXPECT_FLOAT_EQ(Nav::CEntityInfo::kDefaultCostEstimate, distance->GetCostEstimate());
}

TEST_F(EntityInfoTest, BadKeysDropTheInfo) {
  // In turn: a value that is no boolean, a profile that does not exist, and a key the info does
  // not know.
  const char* badKeys[] = {"<ImmediateMode>often</ImmediateMode>", "<ComputeWith>Nobody</ComputeWith>",
                           "<Speed>3</Speed>"};
  for (const char* keys : badKeys) {
    ASSERT_NE(nullptr, MakePerceptionWorld(PerceptionKeys(
                           InfoDefinition("Dist", "CDistanceEntityInfo", std::string("<ComputeWith>P</ComputeWith>") + keys),
                           ProfileXml("P", "2", {"Dist|<_x>1</_x>"}))));
    // A bad key costs the info, not the world: the manager is still there, and its list of infos
    // to update is empty.
    EXPECT_EQ(nullptr, DistanceOf("P")) << keys;
    EXPECT_EQ(0u, Manager()->GetUpdatedInfos().GetCount());
    Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
  }
}

// Values stored, then queried at a chosen age: a distance info that the
// background never updates (an unconditional filter), ValidTime 1 s,
// UnsafeTime 2 s, a new date id every frame of 0.25 s.
TEST_F(EntityInfoTest, QueriesAnswerByAgeLevelAndMode) {
  struct QueryCase {
    int frames;  // age of the stored value, in frames of 0.25 s
    int32_t level;
    int32_t mode;
    bool overBudget;
    int32_t status;
    float value;  // 1 the stored one, 2 a recomputed one, -7 untouched
  };
  // Two frames are 0.5 s, within ValidTime; six are 1.5 s, within UnsafeTime; ten are 2.5 s, past
  // both. A stored value whose status reaches the level is returned as it is. Otherwise mode 1
  // recomputes while the frame budget lasts, mode 2 recomputes regardless, and mode 0 hands out
  // the old value with its lower status, even 0. Level 0 asks for no value: the status is 0 and
  // the output stays untouched.
  const QueryCase cases[] = {
      {2, 1, 0, false, 2, 1},  {2, 2, 2, false, 2, 1},  {2, 0, 2, false, 0, -7}, {6, 1, 0, false, 1, 1},
      {6, 1, 2, false, 1, 1},  {6, 2, 0, false, 1, 1},  {6, 2, 1, false, 2, 2},  {6, 2, 1, true, 1, 1},
      {6, 2, 2, true, 2, 2},   {10, 1, 0, false, 0, 1}, {10, 1, 1, false, 2, 2}, {10, 1, 1, true, 0, 1},
      {10, 2, 2, false, 2, 2}, {10, 0, 1, false, 0, -7},
  };
  // The filter keeps the background from refreshing the pair, so the age depends only on the
  // frames run. Without it the cases at 1.5 s and 2.5 s could not be set up.
  const std::string keys = PerceptionKeys(
      InfoDefinition("Dist", "CDistanceEntityInfo",
                     "<ComputeWith>P</ComputeWith><ValidTime>1000</ValidTime><UnsafeTime>2000</UnsafeTime>"
                     "<Filter>Never</Filter>"),
      ProfileXml("P", "2", {"Dist"}), "<Filter Name=\"Never\"><Class>CUnconditionalFilter</Class></Filter>",
      "<TimerAccuracy>100</TimerAccuracy><BitsPerDateId>8</BitsPerDateId>");
  for (const QueryCase& c : cases) {
    // A new world for each case, since a value recomputed in one would change the age seen by the
    // next.
    ASSERT_NE(nullptr, MakePerceptionWorld(keys));
    PerceptionTestEntity* a = AddEntity("a", "P", Nav::CVector(0, 0, 0));
    PerceptionTestEntity* b = AddEntity("b", "P", Nav::CVector(1, 0, 0));
    DistanceInfo* distance = DistanceOf("P");
    ASSERT_NE(nullptr, distance);
    Frame();
    float value = 0;
    // Nothing is stored yet, so mode 2 computes; the pair is covered, so the distance 1 is stored
    // with the present date and ages from here.
    ASSERT_EQ(2, distance->QueryValue(a, b, value, 2, 2));
    ASSERT_FLOAT_EQ(1, value);
    for (int i = 0; i < c.frames; ++i) Frame();
    // b moves after the last frame, so 1 can only be the stored distance and 2 a new one.
    b->SetPosition(Nav::CVector(2, 0, 0));
    // A reading of 1 s lies beyond the frame budget, 0 within it.
    WorldTestClock::s_now = c.overBudget ? 1.0f : 0.0f;
    value = -7;
    EXPECT_EQ(c.status, distance->QueryValue(a, b, value, c.level, c.mode))
        << "age " << c.frames << " level " << c.level << " mode " << c.mode << " over " << c.overBudget;
    EXPECT_FLOAT_EQ(c.value, value) << "age " << c.frames << " level " << c.level << " mode " << c.mode;
    WorldTestClock::s_now = 0.0f;
    Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
  }
}

TEST_F(EntityInfoTest, UncoveredPairsComputeOnlyWhenAsked) {
  const std::string definitions =
      InfoDefinition("Dist", "CDistanceEntityInfo", "<ComputeWith>P</ComputeWith><Filter>Never</Filter>") +
      InfoDefinition("Now", "CDistanceEntityInfo", "<ComputeWith>P</ComputeWith><ImmediateMode>true</ImmediateMode>");
  ASSERT_NE(nullptr,
            MakePerceptionWorld(PerceptionKeys(definitions, ProfileXml("P", "2", {"Dist"}) + ProfileXml("Q", "2", {"Now"}),
                                               "<Filter Name=\"Never\"><Class>CUnconditionalFilter</Class></Filter>")));
  // The offset (0, 3, 4) gives the distance 5 from a at the origin.
  PerceptionTestEntity* a = AddEntity("a", "P", Nav::CVector(0, 0, 0));
  PerceptionTestEntity* q = AddEntity("q", "Q", Nav::CVector(0, 3, 4));
  Frame();
  // Both infos are of the same class; the owning profile tells them apart.
  DistanceInfo* stored = DistanceOf("P");
  DistanceInfo* immediate = DistanceOf("Q");
  ASSERT_NE(nullptr, stored);
  ASSERT_NE(nullptr, immediate);
  EXPECT_TRUE(immediate->IsImmediate());
  // An immediate info keeps no table, so its values have no age to judge and a query has to
  // compute.
  EXPECT_EQ(0u, immediate->GetStoredCount());
  // (q, a) is not covered by P's info: mode 0 answers 0, modes 1 and 2
  // compute without storing.
  float value = -1;
  EXPECT_EQ(0, stored->QueryValue(q, a, value, 1, 0));
  EXPECT_FLOAT_EQ(-1, value);
  EXPECT_EQ(2, stored->QueryValue(q, a, value, 1, 1));
  EXPECT_FLOAT_EQ(5, value);
  // Immediate mode computes in mode 0 while the frame budget lasts.
  value = -1;
  EXPECT_EQ(2, immediate->QueryValue(q, a, value, 1, 0));
  EXPECT_FLOAT_EQ(5, value);
  WorldTestClock::s_now = 1.0f;
  value = -1;
  EXPECT_EQ(0, immediate->QueryValue(q, a, value, 1, 0));
  EXPECT_EQ(0, immediate->QueryValue(q, a, value, 1, 1));
  EXPECT_FLOAT_EQ(-1, value);
  // Mode 2 goes past the spent budget; modes 0 and 1 gave up above and left the value alone.
  EXPECT_EQ(2, immediate->QueryValue(q, a, value, 2, 2));
  EXPECT_FLOAT_EQ(5, value);
  WorldTestClock::s_now = 0.0f;
}

// A pair's index is row * width + column. The row is the owner's place in its profile; the column
// is the other entity's place in its own profile plus the MaxCounts of the ComputeWith profiles
// named before that one. For P1 the width is 4 + 2 = 6 and three rows make 18 cells; owner 1 with
// c1 gives 6 + 4 + 1 = 11.
TEST_F(EntityInfoTest, PairIndexesFollowTheComputeWithProfiles) {
  const std::string definitions =
      InfoDefinition("Dist", "CDistanceEntityInfo", "<ComputeWith>P2</ComputeWith><ComputeWith>P3</ComputeWith>") +
      InfoDefinition("Twice", "CDistanceEntityInfo",
                     "<ComputeWith>P2</ComputeWith><ComputeWith>P2</ComputeWith><ComputeWith>P3</ComputeWith>");
  const std::string profiles = ProfileXml("P1", "3", {"Dist"}) + ProfileXml("P2", "4", {}) + ProfileXml("P3", "2", {}) +
                               ProfileXml("P4", "3", {"Twice"});
  ASSERT_NE(nullptr, MakePerceptionWorld(PerceptionKeys(definitions, profiles)));
  // Braced initialisers run from left to right, so a0 joins P1 first and has row 0.
  PerceptionTestEntity* owners[2] = {AddEntity("a0", "P1", Nav::CVector()), AddEntity("a1", "P1", Nav::CVector())};
  PerceptionTestEntity* twiceOwner = AddEntity("t0", "P4", Nav::CVector());
  PerceptionTestEntity* b2 = AddEntity("b0", "P2", Nav::CVector(1, 0, 0));
  PerceptionTestEntity* c[2] = {AddEntity("c0", "P3", Nav::CVector(0, 2, 0)), AddEntity("c1", "P3", Nav::CVector(0, 0, 3))};
  DistanceInfo* distance = DistanceOf("P1");
  DistanceInfo* twice = DistanceOf("P4");
  ASSERT_NE(nullptr, distance);
  ASSERT_NE(nullptr, twice);
  EXPECT_EQ(6, distance->GetRowWidth());
  EXPECT_EQ(18u, distance->GetStoredCount());
  EXPECT_EQ(11, distance->GetPairIndex(owners[1], c[1]));
  EXPECT_EQ(6, distance->GetPairIndex(owners[1], b2));
  EXPECT_EQ(4, distance->GetPairIndex(owners[0], c[0]));
  // -1 stands for a pair without a cell: b2 is no entity of P1, and P4 is no ComputeWith profile
  // of its info. Index 0 is a real cell, so a test for zero would not do.
  EXPECT_EQ(-1, distance->GetPairIndex(b2, c[0]));
  EXPECT_EQ(-1, distance->GetPairIndex(owners[0], twiceOwner));
  // A profile named twice counts twice; its entities use its first place.
  EXPECT_EQ(10, twice->GetRowWidth());
  EXPECT_EQ(0, twice->GetPairIndex(twiceOwner, b2));
  EXPECT_EQ(9, twice->GetPairIndex(twiceOwner, c[1]));
  // The background pass fills every covered pair once.
  Frame();
  for (int i = 0; i < 2; ++i) {
    float value = -1;
    EXPECT_EQ(2, distance->QueryValue(owners[i], c[1], value, 2, 0));
    EXPECT_FLOAT_EQ(3, value);
  }
  float value = -1;
  EXPECT_EQ(2, twice->QueryValue(twiceOwner, b2, value, 2, 0));
  EXPECT_FLOAT_EQ(1, value);
  // Index 4 would be b2 in the second place of P2. No pair maps there, so the background leaves
  // the cell at the never date.
  EXPECT_EQ(Manager()->GetNeverId(), twice->GetDateId(4));
}

// Joining marks the newcomer's row and column as never computed. The valid time of 4 s keeps (a,
// b) current, so the test can tell a reset of x's pairs from a reset of the whole table.
TEST_F(EntityInfoTest, AJoiningEntityGetsItsRowAndColumnRecomputed) {
  ASSERT_NE(nullptr, MakePerceptionWorld(PerceptionKeys(
                         InfoDefinition("Dist", "CDistanceEntityInfo",
                                        "<ComputeWith>P</ComputeWith><ValidTime>4000</ValidTime><UnsafeTime>4000</UnsafeTime>"),
                         ProfileXml("P", "4", {"Dist"}))));
  PerceptionTestEntity* a = AddEntity("a", "P", Nav::CVector(0, 0, 0));
  PerceptionTestEntity* b = AddEntity("b", "P", Nav::CVector(1, 0, 0));
  DistanceInfo* distance = DistanceOf("P");
  Frame();
  const uint32_t never = Manager()->GetNeverId();
  ASSERT_NE(never, distance->GetDateId(static_cast<uint32_t>(distance->GetPairIndex(a, b))));
  PerceptionTestEntity* x = AddEntity("x", "P", Nav::CVector(0, 0, 7));
  // x takes the third place in P, so its pairs lie in row 2 and column 2.
  ASSERT_EQ(2, x->GetProfile()->GetEntities()->IndexOf(x->GetProfileCell()));
  // x is in the list as well: the pair of an entity with itself has a cell like the others, with
  // distance 0.
  PerceptionTestEntity* all[] = {a, b, x};
  for (PerceptionTestEntity* other : all) {
    // No frame has run since x joined, so these dates come from the joining alone.
    EXPECT_EQ(never, distance->GetDateId(static_cast<uint32_t>(distance->GetPairIndex(x, other))));
    EXPECT_EQ(never, distance->GetDateId(static_cast<uint32_t>(distance->GetPairIndex(other, x))));
  }
  EXPECT_NE(never, distance->GetDateId(static_cast<uint32_t>(distance->GetPairIndex(a, b))));
  Frame();
  for (PerceptionTestEntity* other : all) {
    float value = -1;
    EXPECT_EQ(2, distance->QueryValue(x, other, value, 2, 0));
    EXPECT_FLOAT_EQ(Nav::PointDistance(x->GetPosition(), other->GetPosition()), value);
    EXPECT_EQ(2, distance->QueryValue(other, x, value, 2, 0));
  }
}

// The sweep gives a cell the never date once its age has passed UnsafeTime. The filter keeps the
// background from renewing the value meanwhile, which would start its age again.
TEST_F(EntityInfoTest, TheSweepExpiresValuesPastTheirUnsafeTime) {
  ASSERT_NE(nullptr, MakePerceptionWorld(PerceptionKeys(
                         InfoDefinition("Dist", "CDistanceEntityInfo",
                                        "<ComputeWith>P</ComputeWith><ValidTime>500</ValidTime><UnsafeTime>1000</UnsafeTime>"
                                        "<Filter>Never</Filter>"),
                         ProfileXml("P", "2", {"Dist"}), "<Filter Name=\"Never\"><Class>CUnconditionalFilter</Class></Filter>")));
  PerceptionTestEntity* a = AddEntity("a", "P", Nav::CVector(0, 0, 0));
  PerceptionTestEntity* b = AddEntity("b", "P", Nav::CVector(1, 0, 0));
  DistanceInfo* distance = DistanceOf("P");
  Frame();
  float value = 0;
  ASSERT_EQ(2, distance->QueryValue(a, b, value, 2, 2));
  const uint32_t index = static_cast<uint32_t>(distance->GetPairIndex(a, b));
  // 40 frames of 0.25 s are 10 s, ample for an unsafe time of 1 s, and they end the loop if the
  // cell does not expire.
  for (int frame = 0; frame < 40 && distance->GetDateId(index) != Manager()->GetNeverId(); ++frame) Frame();
  EXPECT_EQ(Manager()->GetNeverId(), distance->GetDateId(index));
  // The other half of the rule: the cell must not expire before its 1 s is up.
  EXPECT_GE(distance->GetAge(index), 1.0f);
}

}  // namespace

namespace {

// An Estimations entry of 0 ms would make the rotation divide by a cost of
// 0: such an entry keeps the default cost.
TEST_F(EntityInfoTest, AZeroEstimationKeepsTheDefaultCost) {
  const std::string definitions =
      InfoDefinition("Dist", "CDistanceEntityInfo", "<ComputeWith>P</ComputeWith>") +
      InfoDefinition("Hostile", "CHostilityEntityInfo", "<ComputeWith>P</ComputeWith>") +
      InfoDefinition("Visible", "CVisibilityEntityInfo", "<ComputeWith>P</ComputeWith>");
  // Estimations are in milliseconds, so 0.02 becomes 0.00002 s. The entries 0 and -1 both fall
  // back to the default, which keeps the costs positive.
  ASSERT_NE(nullptr, MakePerceptionWorld(PerceptionKeys(definitions, ProfileXml("P", "4", {"Dist", "Hostile", "Visible"})),
                                         "16", "10",
                                         "<DeterministicMode>yes</DeterministicMode>"
                                         "<Aperiodic Name=\"CEntityInfoManager::Update\"><Tpf>5</Tpf></Aperiodic>"
                                         "<Estimations><CDistanceEntityInfo>0</CDistanceEntityInfo>"
                                         "<CHostilityEntityInfo>0.02</CHostilityEntityInfo>"
                                         "<CVisibilityEntityInfo>-1</CVisibilityEntityInfo></Estimations>"));
  Nav::CEntityProfile* profile = Manager()->GetProfile("P");
  EXPECT_FLOAT_EQ(Nav::CEntityInfo::kDefaultCostEstimate,
                  profile->FindInfo(&Nav::g_CDistanceEntityInfoRecord)->GetCostEstimate());
  EXPECT_FLOAT_EQ(0.00002f, profile->FindInfo(&Nav::g_CHostilityEntityInfoRecord)->GetCostEstimate());
  EXPECT_FLOAT_EQ(Nav::CEntityInfo::kDefaultCostEstimate,
                  profile->FindInfo(&Nav::g_CVisibilityEntityInfoRecord)->GetCostEstimate());
  PerceptionTestEntity* a = AddEntity("a", "P", Nav::CVector(0, 0, 0));
  PerceptionTestEntity* b = AddEntity("b", "P", Nav::CVector(0, 0, 2));
  Frame();
  // The deterministic clock counted every computation at its cost.
  EXPECT_FLOAT_EQ(4 * 0.00005f + 4 * 0.00002f + 4 * 0.00005f, m_world->GetTimeManager()->GetEstimatedTime());
  float value = 0;
  EXPECT_EQ(2, DistanceOf("P")->QueryValue(a, b, value, 2, 0));
  EXPECT_FLOAT_EQ(2, value);
}

}  // namespace

namespace {

// ComputeWith profiles whose MaxCounts add up beyond 32 bits make no store
// (and no overflow); the info still computes pairs it does not cover.
TEST_F(EntityInfoTest, ComputeWithCountsBeyondThirtyTwoBitsMakeNoStore) {
  // The width would be 2000000000 + 2000000000 + 2 = 4000000002, more than the 2147483647 a signed
  // 32-bit number holds. It ends as 0, and the count of cells with it.
  ASSERT_NE(nullptr, MakePerceptionWorld(PerceptionKeys(
                         InfoDefinition("Dist", "CDistanceEntityInfo",
                                        "<ComputeWith>Big</ComputeWith><ComputeWith>Big</ComputeWith>"
                                        "<ComputeWith>P</ComputeWith>"),
                         ProfileXml("P", "2", {"Dist"}) + ProfileXml("Big", "2000000000", {}))));
  DistanceInfo* distance = DistanceOf("P");
  ASSERT_NE(nullptr, distance);
  EXPECT_EQ(0, distance->GetRowWidth());
  EXPECT_EQ(0u, distance->GetStoredCount());
  PerceptionTestEntity* a = AddEntity("a", "P", Nav::CVector());
  PerceptionTestEntity* b = AddEntity("b", "P", Nav::CVector(0, 0, 6));
  PerceptionTestEntity* loner = AddEntity("loner", nullptr, Nav::CVector(0, 0, -2));
  // These frames let the background pass run over an info that has owners but no cells to fill.
  for (int frame = 0; frame < 4; ++frame) Frame();
  // A covered pair without a value answers 0, even in mode 2.
  float value = 0;
  EXPECT_EQ(0, distance->QueryValue(a, b, value, 1, 0));
  // Both entities are in P, so the pair counts as covered: the query looks for its cell instead of
  // computing outside the table, and there is none. The loner has no profile, which leaves its
  // pair uncovered, so mode 2 computes 6 + 2 = 8.
  EXPECT_EQ(0, distance->QueryValue(b, a, value, 2, 2));
  EXPECT_EQ(2, distance->QueryValue(b, loner, value, 2, 2));
  EXPECT_FLOAT_EQ(8, value);
}

}  // namespace
