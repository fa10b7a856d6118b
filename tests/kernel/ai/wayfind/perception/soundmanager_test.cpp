/*
 * Checks the sound manager's fixed pool of records as a service of a real world: which keys it
 * accepts, when updates release sounds, and what a full pool answers. Each test makes its world
 * through MakeSounds, takes records with UseRecordForTest and moves time on with NextFrame.
 * ExpectConsistentPool is run after the steps that change the pool, so a broken link or counter
 * shows up close to its cause.
 */
#include "kernel/ai/wayfind/perception/soundmanager.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/worldtestkit.h"

namespace {

// The counter of each category bit, by bit position.
const int32_t kCounterOfSoundBit[] = {Nav::CSoundManager::kCombat,  Nav::CSoundManager::kWorld,
                                      Nav::CSoundManager::kPlayer,  Nav::CSoundManager::kCarcass,
                                      Nav::CSoundManager::kMeat,    Nav::CSoundManager::kDanger,
                                      Nav::CSoundManager::kGarbage};

class SoundManagerTest : public WayfindWorldTest {
protected:
  // The world's sound manager made from the given keys, or null when the
  // world did not keep it.
  Nav::CSoundManager* MakeSounds(const std::string& keys) {
    m_world = MakeWorld(WorldXml("<Services><Service Name=\"Sounds\"><Class>CSoundManager</Class>" + keys +
                                 "</Service></Services><GlobalServices><Service>Sounds</Service></GlobalServices>"));
    if (!m_world) return nullptr;
    return static_cast<Nav::CSoundManager*>(m_world->GetService(&Nav::g_CSoundManagerRecord));
  }
  // Free and used lists hold every record once and agree with the
  // counters.
  void ExpectConsistentPool(const Nav::CSoundManager& sounds) {
    // One tally per record, raised by both list walks below. A record that is on no list ends at 0
    // and one on both lists at 2, so exactly 1 proves that the lists share out the pool.
    std::vector<int> seen(static_cast<size_t>(sounds.GetMaxWorldSounds()), 0);
    int32_t perCategory[Nav::CSoundManager::kCategoryCount] = {};
    for (int32_t i = sounds.GetUsedHead(); i >= 0; i = sounds.GetSound(i)->next) {
      ++seen[static_cast<size_t>(i)];
      const int32_t bit = sounds.GetSound(i)->category;
      // The category is a bit and the counters have their own order, hence the table: category 8
      // is 1 << 3, so entry 3 gives kCarcass. A category outside these bits, such as 512, adds to
      // no counter. The table needs an entry for each c below kCategoryCount.
      for (int32_t c = 0; c < Nav::CSoundManager::kCategoryCount; ++c)
        if (bit == (1 << c)) ++perCategory[kCounterOfSoundBit[c]];
    }
    for (int32_t i = sounds.GetFreeHead(); i >= 0; i = sounds.GetSound(i)->next) ++seen[static_cast<size_t>(i)];
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(1, seen[i]) << "record " << i;
    for (int32_t c = 0; c < Nav::CSoundManager::kCategoryCount; ++c)
      EXPECT_EQ(perCategory[c], sounds.GetInUse(c)) << "counter " << c;
  }
  void NextFrame() {
    Wayfind::UpdateWorld(m_world, 0.5f);
  }

  Nav::CWorld* m_world = nullptr;
};

TEST_F(SoundManagerTest, TheReservationsMustFitThePool) {
  struct SoundKeysCase {
    const char* keys;
    bool kept;
    int32_t maxSounds;
    int32_t combat;
  };
  // The rows fit one reserved sound for each of seven categories as the least: 7 is kept and 6 is
  // not, and combat 2 plus six others just fills 8. Garbage 60 plus six others makes 66, over the
  // default 64. Reservations of 0 or -2 end as 1, and a maximum of -5 falls back to 64. Key names
  // match in any case and "_note" is let through, but an unknown key or an empty value costs the
  // service.
  const SoundKeysCase cases[] = {
      {"", true, 64, 1},
      {"<MaxWorldSounds>6</MaxWorldSounds>", false, 0, 0},
      {"<MaxWorldSounds>7</MaxWorldSounds>", true, 7, 1},
      {"<maxworldsounds>7</maxworldsounds><NbReservedSoundsCombat>0</NbReservedSoundsCombat>", true, 7, 1},
      {"<MaxWorldSounds>8</MaxWorldSounds><NbReservedSoundsCombat>-2</NbReservedSoundsCombat>", true, 8, 1},
      {"<MaxWorldSounds>8</MaxWorldSounds><NbReservedSoundsCombat>2</NbReservedSoundsCombat>", true, 8, 2},
      {"<MaxWorldSounds>-5</MaxWorldSounds><_note>x</_note>", true, 64, 1},
      {"<NbReservedSoundsGarbage>60</NbReservedSoundsGarbage>", false, 0, 0},
      {"<NbReservedSoundsWorld/>", false, 0, 0},
      {"<Loudness>3</Loudness>", false, 0, 0},
  };
  for (const SoundKeysCase& c : cases) {
    Nav::CSoundManager* sounds = MakeSounds(c.keys);
    // The world itself must exist in the refused cases too; only its service is dropped.
    ASSERT_NE(nullptr, m_world) << c.keys;
    ASSERT_EQ(c.kept, sounds != nullptr) << c.keys;
    if (!sounds) continue;
    EXPECT_EQ(c.maxSounds, sounds->GetMaxWorldSounds()) << c.keys;
    EXPECT_EQ(c.combat, sounds->GetReserved(Nav::CSoundManager::kCombat)) << c.keys;
    // A fresh pool has its free list starting at record 0 and nothing in use.
    EXPECT_EQ(0, sounds->GetFreeHead());
    EXPECT_EQ(-1, sounds->GetUsedHead());
    ExpectConsistentPool(*sounds);
    Wayfind::DestroyWorld(m_world);
  }
}

TEST_F(SoundManagerTest, UpdatesReleaseExpiredSoundsOncePerDate) {
  Nav::CSoundManager* sounds = MakeSounds("<MaxWorldSounds>8</MaxWorldSounds>");
  ASSERT_NE(nullptr, sounds);
  NextFrame();  // current date 0
  NextFrame();  // current date 0.5
  const float now = m_world->GetTimeManager()->GetCurrentDate();
  ASSERT_FLOAT_EQ(0.5f, now);
  // The last argument is a date, not a duration. Each record taken goes to the head of the used
  // list, so after the four calls it reads past, dueNow, later, forever.
  const int32_t forever = sounds->UseRecordForTest(Nav::CVector(), 1, -1.0f);
  const int32_t later = sounds->UseRecordForTest(Nav::CVector(), 32, 5.0f);
  const int32_t dueNow = sounds->UseRecordForTest(Nav::CVector(), 8, 1.0f);
  // Already expired at date 0.5, and its category has no counter, yet it takes up a record. It
  // stays in use until an update at a new date.
  const int32_t past = sounds->UseRecordForTest(Nav::CVector(), 512, 0.25f);
  ASSERT_EQ(1, sounds->GetInUse(Nav::CSoundManager::kCarcass));
  ExpectConsistentPool(*sounds);
  // Same date as the last update: nothing happens.
  sounds->Update();
  EXPECT_EQ(past, sounds->GetUsedHead());
  // The next frame's update (date 1.0) releases what expires by then,
  // the record due at exactly that date included.
  NextFrame();
  ExpectConsistentPool(*sounds);
  EXPECT_EQ(0, sounds->GetInUse(Nav::CSoundManager::kCarcass));
  EXPECT_EQ(1, sounds->GetInUse(Nav::CSoundManager::kDanger));
  // With past and dueNow gone, the two survivors keep their order: later, then forever, then the
  // end mark -1.
  EXPECT_EQ(later, sounds->GetUsedHead());
  EXPECT_EQ(forever, sounds->GetSound(later)->next);
  EXPECT_EQ(-1, sounds->GetSound(forever)->next);
  // The used list is walked from its head, so past is freed first and dueNow after it, which
  // leaves dueNow in front.
  EXPECT_EQ(dueNow, sounds->GetFreeHead()) << "released records go on the free list's head";
  // Twenty frames of 0.5 take the date from 1.0 to 11.0, well beyond the 5.0 at which later
  // expires.
  for (int frame = 0; frame < 20; ++frame) NextFrame();
  EXPECT_EQ(forever, sounds->GetUsedHead()) << "expiry -1 never ends";
  EXPECT_EQ(1, sounds->GetInUse(Nav::CSoundManager::kCombat));
  ExpectConsistentPool(*sounds);
  // A reset empties the pool at once, including the sound that no update would release.
  m_world->Reset();
  EXPECT_EQ(-1, sounds->GetUsedHead());
  EXPECT_EQ(0, sounds->GetInUse(Nav::CSoundManager::kCombat));
  ExpectConsistentPool(*sounds);
  // A counter belongs to a single category bit: 3 combines two bits and 0 has none, so both give
  // null.
  EXPECT_EQ(nullptr, sounds->GetCategoryCounter(3));
  EXPECT_EQ(nullptr, sounds->GetCategoryCounter(0));
}

TEST_F(SoundManagerTest, AFullPoolTakesNoMore) {
  Nav::CSoundManager* sounds = MakeSounds("<MaxWorldSounds>7</MaxWorldSounds>");
  ASSERT_NE(nullptr, sounds);
  // One category may fill the whole pool here, as UseRecordForTest does not hold back the places
  // reserved for the other six. The eighth request gets -1 and leaves the counter at 7.
  for (int i = 0; i < 7; ++i) EXPECT_GE(sounds->UseRecordForTest(Nav::CVector(), 2, 1.0f), 0);
  EXPECT_EQ(-1, sounds->UseRecordForTest(Nav::CVector(), 2, 1.0f));
  EXPECT_EQ(7, sounds->GetInUse(Nav::CSoundManager::kWorld));
  ExpectConsistentPool(*sounds);
}

}  // namespace
