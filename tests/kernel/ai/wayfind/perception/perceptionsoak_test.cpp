// Three profiles of 100 moving entities for 600 frames in DeterministicMode,
// some leaving and coming back: a value the store reports valid was
// computed less than its ValidTime ago, also once the date ring has come
// round many times. The line-of-sight callback tells when each visibility
// was computed.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/concreteinfos.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/perception/perceptiontestkit.h"

namespace {

// The key is an ordered pair, from the looking entity to the one looked at, because the two
// directions are computed and stored separately. The map outlives a test, so the test clears it
// before use.
std::map<std::pair<Nav::CEntity*, Nav::CEntity*>, float>& SoakComputedAt() {
  static std::map<std::pair<Nav::CEntity*, Nav::CEntity*>, float> computedAt;
  return computedAt;
}

// Runs for each line-of-sight call and overwrites the older date, so the map holds the latest
// computation. The date comes from the time manager, the same kind of clock the checks read.
void RememberSoakComputation(const LineOfSightCall& call) {
  SoakComputedAt()[std::make_pair(call.fromEntity, call.toEntity)] = Nav::GetCurrentTimeManager()->GetCurrentDate();
}

class PerceptionSoakTest : public PerceptionWorldTest {};

TEST_F(PerceptionSoakTest, NoValueIsValidPastItsValidTime) {
  const std::string all = "<ComputeWith>A</ComputeWith><ComputeWith>B</ComputeWith><ComputeWith>C</ComputeWith>";
  const std::string definitions =
      InfoDefinition("Dist", "CDistanceEntityInfo", all + "<ValidTime>2000</ValidTime>") +
      InfoDefinition("Vis", "CVisibilityEntityInfo", all + "<ValidTime>1000</ValidTime><UnsafeTime>3000</UnsafeTime>") +
      InfoDefinition("Near", "CNearestVisibleEntityEntityInfo", "<SearchIn>B</SearchIn><SearchIn>C</SearchIn>");
  // The profiles hold 40 + 40 + 20 = 100, just the number of entities, so one that returns finds
  // room. B shortens the visibility ValidTime to 0.7 s while A keeps 1 s, so two limits are tested
  // at once.
  const std::string profiles = ProfileXml("A", "40", {"Dist", "Vis", "Near"}) +
                               ProfileXml("B", "40", {"Vis|<ValidTime>700</ValidTime>"}) + ProfileXml("C", "20", {"Dist"});
  ASSERT_NE(nullptr, MakePerceptionWorld(PerceptionKeys(definitions, profiles), "100", "10",
                                         "<DeterministicMode>yes</DeterministicMode>"
                                         "<Aperiodic Name=\"CEntityInfoManager::Update\"><Tpf>5</Tpf></Aperiodic>"
                                         "<Estimations><CVisibilityEntityInfo>0.01</CVisibilityEntityInfo>"
                                         "<CDistanceEntityInfo>0.001</CDistanceEntityInfo></Estimations>"));
  SoakComputedAt().clear();
  RecordingLineOfSight::s_observer = RememberSoakComputation;
  // The fixed seed makes a failing frame come up again on the next run with the same standard
  // library.
  std::mt19937 random(600);
  std::uniform_real_distribution<float> coordinate(-40, 40);
  std::vector<PerceptionTestEntity*> entities;
  const char* profileOf[] = {"A", "B", "C"};
  for (int i = 0; i < 100; ++i) {
    const char* profile = profileOf[i < 40 ? 0 : (i < 80 ? 1 : 2)];
    entities.push_back(AddEntity(nullptr, profile, Nav::CVector(coordinate(random), 0, coordinate(random))));
    ASSERT_NE(nullptr, entities.back());
  }
  // Blocks one direction only, such as 0 to 99. The reverse pair is never in the set, since i and
  // 99 - i cannot both be multiples of 7, so a mix-up of directions would show as a wrong value.
  for (int i = 0; i < 100; i += 7) RecordingLineOfSight::s_blocked.insert(std::make_pair(entities[static_cast<size_t>(i)], entities[static_cast<size_t>(99 - i)]));
  typedef Nav::CTwoEntityInfo<unsigned char> VisibilityInfo;
  VisibilityInfo* visibility[2] = {
      static_cast<VisibilityInfo*>(Manager()->GetProfile("A")->FindInfo(&Nav::g_CVisibilityEntityInfoRecord)),
      static_cast<VisibilityInfo*>(Manager()->GetProfile("B")->FindInfo(&Nav::g_CVisibilityEntityInfoRecord))};
  ASSERT_NE(nullptr, visibility[0]);
  ASSERT_NE(nullptr, visibility[1]);
  ASSERT_NE(nullptr, Manager()->GetProfile("A")->FindInfo(&Nav::g_CNearestVisibleEntityEntityInfoRecord));
  // Five frames add up to 0.7 s, so 600 frames last about 84 s. The uneven steps include one of
  // 0.35 s.
  const float frames[] = {0.1f, 0.05f, 0.1f, 0.35f, 0.1f};
  std::vector<PerceptionTestEntity*> away;
  int validSeen = 0;
  float lastDate = 0;
  for (int frame = 0; frame < 600; ++frame) {
    for (int k = 0; k < 5; ++k) {
      PerceptionTestEntity* mover = entities[random() % entities.size()];
      mover->SetPosition(Nav::CVector(coordinate(random), 0, coordinate(random)));
    }
    // One entity leaves at frame 13 of each 40 and returns at frame 33. It is gone for 20 frames,
    // or 2.8 s, longer than either visibility ValidTime, so nothing computed before it left may
    // count as valid on its return.
    if (frame % 40 == 13) {
      PerceptionTestEntity* leaving = entities[random() % entities.size()];
      if (leaving->GetWorld()) {
        ASSERT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, leaving));
        away.push_back(leaving);
      }
    } else if (frame % 40 == 33 && !away.empty()) {
      ASSERT_TRUE(Wayfind::AddEntityToWorld(m_world, away.back()));
      away.pop_back();
    }
    // Emptied each frame so the list does not grow over the run; the dates needed later are in the
    // map.
    RecordingLineOfSight::s_calls.clear();
    Frame(frames[frame % 5]);
    const float now = m_world->GetTimeManager()->GetCurrentDate();
    lastDate = now;
    // Checking all pairs is costly, so one frame in three is checked. As 3 and 5 share no factor,
    // each of the five frame lengths still gets its turn.
    if (frame % 3 != 0) continue;
    for (VisibilityInfo* info : visibility) {
      const Nav::CVarList<Nav::CEntity*>* owners = info->GetProfile()->GetEntities();
      for (Nav::CVarList<Nav::CEntity*>::CIterator a = owners->Begin(); !a.IsEnd(); ++a) {
        for (PerceptionTestEntity* b : entities) {
          if (!b->GetWorld()) continue;
          unsigned char value = 0;
          // Status 2 means valid. Other results are skipped, since a missing or aged value breaks
          // no promise.
          if (info->QueryValue(*a, b, value, 1, 0) != 2) continue;
          ++validSeen;
          const auto computed = SoakComputedAt().find(std::make_pair(*a, static_cast<Nav::CEntity*>(b)));
          // A value reported valid for a pair that was never computed would be caught here, before
          // its age is taken.
          ASSERT_NE(SoakComputedAt().end(), computed) << "frame " << frame;
          ASSERT_LT(now - computed->second, info->GetValidTime()) << "frame " << frame;
          const bool blocked = RecordingLineOfSight::s_blocked.count(std::make_pair(*a, static_cast<Nav::CEntity*>(b))) != 0;
          // The expected value hangs on the pair alone, not on positions, so moving the entities
          // cannot change it.
          ASSERT_EQ(blocked ? 0 : 1, value);
        }
      }
    }
  }
  // The ring of 15 ids of 0.5 s came round several times.
  EXPECT_GT(lastDate, 6 * 7.5f);
  // Guards against an empty success: if hardly any value were valid, the checks in the loop would
  // pass without testing anything.
  EXPECT_GT(validSeen, 10000);
  EXPECT_TRUE(Manager()->AreDatesValid());
}

}  // namespace
