/*
 * These tests check how the perception manager reads its keys, links definitions to profiles, and
 * runs its ring of date ids. Each builds a world from XML, then looks at the manager, which is
 * null when its keys are refused although the world itself exists. The number of date ids and the
 * timer accuracy give the time span of the ring, and that span limits the sweep period. Later
 * tests add entities to fill profile slots, or step frames to watch ids being taken and reused.
 */
#include "kernel/ai/wayfind/perception/entityinfomanager.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/concreteinfos.h"
#include "kernel/ai/wayfind/perception/entityinfo.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/perception/perceptiontestkit.h"

namespace {

class EntityInfoManagerTest : public PerceptionWorldTest {};

// A profile and a definition, so that the date span rules apply.
std::string ManagerKeysWith(const std::string& extra) {
  // P holds at most four entities and computes with itself, so a full profile stores 4 x 4 values.
  // A test below counts on these numbers.
  return PerceptionKeys(InfoDefinition("Dist", "CDistanceEntityInfo", "<ComputeWith>P</ComputeWith>"),
                        ProfileXml("P", "4", {"Dist"}), "", extra);
}

TEST_F(EntityInfoManagerTest, KeysTakeTheirFallbacks) {
  struct ManagerKeysCase {
    std::string keys;
    // When this is false the manager must be null, and the remaining numbers of the row are not
    // read.
    bool kept;
    // Keys are in milliseconds and getters in seconds. With 16 ids, one kept for never, and 0.5 s
    // each, the ring spans 15 x 0.5 = 7.5 s. The period must stay one second below that, so 9000
    // is cut to 6.5. It may not be shorter than the timer accuracy either: 200 with an accuracy of
    // 800 is raised to 0.8.
    float dateUpdatePeriod;
    float timerAccuracy;
    // This is two to the power of BitsPerDateId: 4 gives 16 and 6 gives 64. Both 16 and -3 are out
    // of range and fall back to 4 bits.
    uint32_t dateCount;
    float reliability;
    // An absent key and a bad value have different fallbacks here: no GridPitch gives 10 but -1
    // gives 1, and no GridUpdatePeriod gives 0.3 but 0 gives 0.25.
    float gridPitch;
    float gridUpdatePeriod;
  };
  // The reliability key is matched in the spelling EstimationsReliabilty; the other spelling
  // counts as an unknown key and loses the whole manager. So does a ForceValidDates that is not a
  // yes or no word, whereas numbers out of range merely fall back.
  const ManagerKeysCase cases[] = {
      {ManagerKeysWith(""), true, 5.0f, 0.5f, 16, 0.9f, 10.0f, 0.3f},
      {ManagerKeysWith("<BitsPerDateId>4</BitsPerDateId><TimerAccuracy>500</TimerAccuracy>"
                       "<DateUpdatePeriod>9000</DateUpdatePeriod>"),
       true, 6.5f, 0.5f, 16, 0.9f, 10.0f, 0.3f},
      {ManagerKeysWith("<TimerAccuracy>800</TimerAccuracy><DateUpdatePeriod>200</DateUpdatePeriod>"), true, 0.8f,
       0.8f, 16, 0.9f, 10.0f, 0.3f},
      {ManagerKeysWith("<BitsPerDateId>16</BitsPerDateId>"), true, 5.0f, 0.5f, 16, 0.9f, 10.0f, 0.3f},
      {ManagerKeysWith("<bitsperdateid>-3</bitsperdateid>"), true, 5.0f, 0.5f, 16, 0.9f, 10.0f, 0.3f},
      {ManagerKeysWith("<BitsPerDateId>6</BitsPerDateId><TimerAccuracy>-4</TimerAccuracy>"), true, 5.0f, 0.5f, 64,
       0.9f, 10.0f, 0.3f},
      {ManagerKeysWith("<EstimationsReliabilty>1.5</EstimationsReliabilty>"), true, 5.0f, 0.5f, 16, 0.9f, 10.0f,
       0.3f},
      {ManagerKeysWith("<EstimationsReliabilty>0.5</EstimationsReliabilty><_note>x</_note>"), true, 5.0f, 0.5f, 16,
       0.5f, 10.0f, 0.3f},
      {ManagerKeysWith("<GridPitch>-1</GridPitch><GridUpdatePeriod>0</GridUpdatePeriod>"), true, 5.0f, 0.5f, 16,
       0.9f, 1.0f, 0.25f},
      {ManagerKeysWith("<GridPitch>3</GridPitch><GridUpdatePeriod>1.5</GridUpdatePeriod>"), true, 5.0f, 0.5f, 16,
       0.9f, 3.0f, 1.5f},
      {ManagerKeysWith("<ForceValidDates>YES</ForceValidDates>"), true, 5.0f, 0.5f, 16, 0.9f, 10.0f, 0.3f},
      {ManagerKeysWith("<ForceValidDates>maybe</ForceValidDates>"), false, 0, 0, 0, 0, 0, 0},
      {ManagerKeysWith("<EstimationsReliability>0.5</EstimationsReliability>"), false, 0, 0, 0, 0, 0, 0},
      // Without perception the span rules do not apply.
      {"<DateUpdatePeriod>9000</DateUpdatePeriod>", true, 9.0f, 0.5f, 16, 0.9f, 10.0f, 0.3f},
  };
  for (const ManagerKeysCase& c : cases) {
    // The world must come up in each row, including those whose manager is refused.
    ASSERT_NE(nullptr, MakePerceptionWorld(c.keys)) << c.keys;
    Nav::CEntityInfoManager* manager = Manager();
    ASSERT_EQ(c.kept, manager != nullptr) << c.keys;
    if (manager) {
      EXPECT_FLOAT_EQ(c.dateUpdatePeriod, manager->GetDateUpdatePeriod()) << c.keys;
      EXPECT_FLOAT_EQ(c.timerAccuracy, manager->GetTimerAccuracy()) << c.keys;
      EXPECT_EQ(c.dateCount, manager->GetDateCount()) << c.keys;
      // The highest id is reserved to mean never computed, so one id fewer than the count is
      // usable.
      EXPECT_EQ(c.dateCount - 1, manager->GetNeverId()) << c.keys;
      EXPECT_FLOAT_EQ(c.reliability, manager->GetEstimationsReliability()) << c.keys;
      EXPECT_FLOAT_EQ(c.gridPitch, manager->GetGridPitch()) << c.keys;
      EXPECT_FLOAT_EQ(c.gridUpdatePeriod, manager->GetGridUpdatePeriod()) << c.keys;
      // No id is current until the first update has run.
      EXPECT_EQ(-1, manager->GetCurrentDateId());
    }
    // Each row needs a fresh world, and clearing the pointer keeps a destroyed world from being
    // reached through the fixture.
    Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
  }
}

// A ring span of a second or less cannot take "one second below the span":
// the sweep period becomes half the span, and frames sweep and compute.
TEST_F(EntityInfoManagerTest, AShortRingKeepsAPositiveSweepPeriod) {
  // One bit leaves two ids, and one of them is never, so the span is 1 x 0.6 s. One second less
  // would be -0.4, hence the period of 0.6 / 2 = 0.3.
  ASSERT_NE(nullptr, MakePerceptionWorld(ManagerKeysWith("<BitsPerDateId>1</BitsPerDateId><TimerAccuracy>600</TimerAccuracy>"
                                                         "<DateUpdatePeriod>900</DateUpdatePeriod>")));
  ASSERT_NE(nullptr, Manager());
  EXPECT_FLOAT_EQ(0.3f, Manager()->GetDateUpdatePeriod());
  EXPECT_EQ(2u, Manager()->GetDateCount());
  AddEntity("a", "P", Nav::CVector());
  AddEntity("b", "P", Nav::CVector(0, 0, 1));
  // Eight frames of 0.25 s last 2 s, over three times the span. With a single usable id the ring
  // must come back to 0 each time and the dates must still hold.
  for (int frame = 0; frame < 8; ++frame) Frame(0.25f);
  EXPECT_EQ(0, Manager()->GetCurrentDateId());
  EXPECT_TRUE(Manager()->AreDatesValid());
}

TEST_F(EntityInfoManagerTest, GridPitchIsInWorldUnits) {
  // The pitch is given in metres: 3 x OneMeter 2 = 6. No profiles are defined here, so the keys
  // hold nothing but the pitch.
  ASSERT_NE(nullptr, MakePerceptionWorld("<GridPitch>3</GridPitch>", "16", "10",
                                         "<Aperiodic Name=\"CEntityInfoManager::Update\"/>", "2"));
  ASSERT_NE(nullptr, Manager());
  EXPECT_FLOAT_EQ(6.0f, Manager()->GetGridPitch());
}

TEST_F(EntityInfoManagerTest, PerceptionNeedsItsUpdateTask) {
  // An aperiodic task with another name does not count. The manager is refused, but the world is
  // still created.
  ASSERT_NE(nullptr, MakePerceptionWorld(ManagerKeysWith(""), "16", "10", "<Aperiodic Name=\"Other\"/>"));
  EXPECT_EQ(nullptr, Manager());
  Wayfind::DestroyWorld(m_world);
  // Both the element and the task name are matched without regard to case.
  ASSERT_NE(nullptr, MakePerceptionWorld(ManagerKeysWith(""), "16", "10",
                                         "<aperiodic Name=\"centityinfomanager::update\"/>"));
  ASSERT_NE(nullptr, Manager());
  // The task is known by its index among the aperiodic tasks, and here it is the first one listed.
  EXPECT_EQ(0, Manager()->GetUpdateTask());
}

TEST_F(EntityInfoManagerTest, TaskBudgetFallsBackOnTheFrameBudget) {
  struct TaskBudgetCase {
    const char* frameTpf;
    const char* taskTpf;
    // Budgets are read in seconds while both Tpf keys are milliseconds. A task asking for 20 in a
    // frame of 10 gets half the frame, 5 ms, and is not merely capped at 10.
    float budget;
  };
  const TaskBudgetCase cases[] = {
      {"10", "0", 0.005f},  // 0: half the frame
      {"0", "0", 2.0f},     // 0 without frame budget: 2 s
      {"10", "20", 0.005f}, // above the frame: half the frame
      {"10", "4", 0.004f},  // below: kept
      {"0", "4", 0.004f},
  };
  for (const TaskBudgetCase& c : cases) {
    ASSERT_NE(nullptr, MakePerceptionWorld(ManagerKeysWith(""), "16", c.frameTpf,
                                           std::string("<Aperiodic Name=\"CEntityInfoManager::Update\"><Tpf>") +
                                               c.taskTpf + "</Tpf></Aperiodic>"));
    ASSERT_NE(nullptr, Manager());
    EXPECT_FLOAT_EQ(c.budget, m_world->GetTimeManager()->GetAperiodicTaskTimeBudget(Manager()->GetUpdateTask()))
        << c.frameTpf << " " << c.taskTpf;
    Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
  }
}

TEST_F(EntityInfoManagerTest, ProfilesWithoutMaxCountAreSkippedInTheirTurn) {
  // Dist and Dist2 share a class and Ghost names a class that does not exist, so P2 can show which
  // references are dropped.
  const std::string definitions =
      InfoDefinition("Dist", "CDistanceEntityInfo", "<ComputeWith>P2</ComputeWith>") +
      InfoDefinition("Near", "CNearestEntityEntityInfo", "<SearchIn>P2</SearchIn>") +
      InfoDefinition("Hostile", "CHostilityEntityInfo", "<ComputeWith>P2</ComputeWith>") +
      InfoDefinition("Dist2", "CDistanceEntityInfo", "<ComputeWith>P1</ComputeWith>") +
      InfoDefinition("Ghost", "CNoSuchEntityInfo");
  // P1 has no MaxCount, yet keeps its place as a null entry at index 0. The nameless profile takes
  // no place at all, which makes two entries in total. Code walking the profile list must
  // therefore expect nulls.
  const std::string profiles = ProfileXml("P1", nullptr, {"Dist", "Near"}) + "<Profile><MaxCount>3</MaxCount></Profile>" +
                               ProfileXml("P2", "3", {"Dist", "Dist2", "Near", "Ghost", "Missing", "hostile"});
  ASSERT_NE(nullptr, MakePerceptionWorld(PerceptionKeys(definitions, profiles)));
  Nav::CEntityInfoManager* manager = Manager();
  ASSERT_NE(nullptr, manager);
  ASSERT_EQ(2u, manager->GetProfiles().GetCount());
  EXPECT_EQ(nullptr, manager->GetProfiles()[0]);
  EXPECT_EQ(nullptr, manager->GetProfile("P1"));
  Nav::CEntityProfile* p2 = manager->GetProfile("p2");
  ASSERT_NE(nullptr, p2);
  EXPECT_EQ(3, p2->GetMaxCount());
  // One distance info (the second reference of the class is skipped), the
  // search and the hostility; nothing for classes or names not found.
  Nav::CEntityInfo* distance = p2->FindInfo(&Nav::g_CDistanceEntityInfoRecord);
  ASSERT_NE(nullptr, distance);
  // Of two references to the same class the first listed wins, so Dist is kept and Dist2 passed
  // over.
  EXPECT_STREQ("Dist", distance->GetName());
  EXPECT_NE(nullptr, p2->FindInfo(&Nav::g_CNearestEntityEntityInfoRecord));
  EXPECT_NE(nullptr, p2->FindInfo(&Nav::g_CHostilityEntityInfoRecord));
  // A lookup with the record of the base class also finds the derived distance info.
  EXPECT_EQ(distance, p2->FindInfo(&Nav::g_CTwoEntityInfoRecord));
  int infos = 0;
  // Slots can be empty, so the slot count is no count of infos. Six references leave three: Dist2
  // repeats a class, Ghost has no class and Missing has no definition, while hostile matches
  // Hostile despite its case.
  for (uint32_t i = 0; i < p2->GetInfoSlotCount(); ++i) infos += p2->GetInfoSlot(i) != nullptr;
  EXPECT_EQ(3, infos);
  // Updated in class-index order: distance (3), the search (9), hostility (10).
  ASSERT_EQ(3u, manager->GetUpdatedInfos().GetCount());
  EXPECT_EQ(distance, manager->GetUpdatedInfos()[0]);
  EXPECT_EQ(p2->FindInfo(&Nav::g_CNearestEntityEntityInfoRecord), manager->GetUpdatedInfos()[1]);
}

TEST_F(EntityInfoManagerTest, AFullProfileRefusesAndAFreedSlotIsTakenAgain) {
  ASSERT_NE(nullptr, MakePerceptionWorld(ManagerKeysWith("")));
  Nav::CEntityProfile* profile = Manager()->GetProfile("P");
  ASSERT_NE(nullptr, profile);
  PerceptionTestEntity* members[4];
  for (int i = 0; i < 4; ++i) {
    members[i] = AddEntity(("m" + std::to_string(i)).c_str(), "P", Nav::CVector(static_cast<float>(i), 0, 0));
    ASSERT_NE(nullptr, members[i]);
    EXPECT_EQ(profile, members[i]->GetProfile());
    // Slots are handed out from the lowest index up, so the cell index equals the order of
    // arrival.
    EXPECT_EQ(i, profile->GetEntities()->IndexOf(members[i]->GetProfileCell()));
  }
  // 4 owners x 4 in ComputeWith.
  EXPECT_EQ(16u, Manager()->GetValueCount());
  // A full profile does not keep the entity out of the world. It is added without a profile, its
  // cell is the end iterator, and a later SetProfile fails as long as no slot is free.
  PerceptionTestEntity* late = AddEntity("late", "P", Nav::CVector(9, 0, 0));
  ASSERT_NE(nullptr, late);
  EXPECT_TRUE(late->GetProfileCell().IsEnd());
  EXPECT_EQ(nullptr, late->GetProfile());
  EXPECT_FALSE(late->SetProfile(profile));
  // Removing the third member leaves 3 owners x 3 targets, so 9 values. The waiting entity is not
  // moved in by itself; SetProfile has to be called again.
  ASSERT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, members[2]));
  EXPECT_EQ(9u, Manager()->GetValueCount());
  EXPECT_TRUE(late->SetProfile(profile));
  // The newcomer gets the freed index 2 and not a new one at the end, which brings the count back
  // to 16.
  EXPECT_EQ(2, profile->GetEntities()->IndexOf(late->GetProfileCell()));
  EXPECT_EQ(16u, Manager()->GetValueCount());
}

TEST_F(EntityInfoManagerTest, TheDateRingTakesOneIdPerFrameAfterTheAccuracy) {
  ASSERT_NE(nullptr, MakePerceptionWorld(ManagerKeysWith("<BitsPerDateId>2</BitsPerDateId>")));
  Nav::CEntityInfoManager* manager = Manager();
  // Ids 0, 1, 2 cycle; 3 is never. The first update takes id 0.
  const int32_t expectedIds[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 0};
  // A new id is taken only when more than the accuracy of 0.5 s has passed since the last. The
  // first frame is at date 0; the third is at exactly 0.5 and keeps id 0, and the fourth, at 0.75,
  // takes id 1.
  for (int frame = 0; frame < 10; ++frame) {
    Frame(0.25f);
    EXPECT_EQ(expectedIds[frame], manager->GetCurrentDateId()) << "frame " << frame;
  }
  EXPECT_FLOAT_EQ(0.75f, manager->GetDate(1));
  // Id 0 was first taken at date 0 and again in the tenth frame, at 9 x 0.25 = 2.25, which
  // replaced its old date.
  EXPECT_FLOAT_EQ(2.25f, manager->GetDate(0));
  EXPECT_EQ(Nav::CEntityInfoManager::kNeverDate, manager->GetDate(3));
  // Id 7 lies outside the ring of four and is answered like the never id.
  EXPECT_EQ(Nav::CEntityInfoManager::kNeverDate, manager->GetDate(7));
  m_world->Reset();
  EXPECT_EQ(-1, manager->GetCurrentDateId());
}

}  // namespace
