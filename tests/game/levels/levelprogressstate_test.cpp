// LevelProgressState (91) and CheckpointState (89): their registrations; the
// reset's layout per save-game type and per hero; which unlock table a hero
// uses by who plays it; numbers outside the tables written nowhere and
// answered false.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/gamemodules.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/logcapture.h"
#include "tests/support/registrationcheck.h"

namespace levelprogressstatetest {

REGISTRATION_TABLE(91) {
  // The button's msg and a handler row below hold the same string, commmand_debug_print, and the
  // reset test sends that spelling too, so a rename has to change all three together.
  const std::vector<ExpectedProperty> properties = {
      {"_tDebugPrint", "truth", nullptr,
       "control=button|name=Print Settings|msg=commmand_debug_print|caption=-|category=Debug", 3},
      {"m_bLevelCompleteList", "list(list(integer))", nullptr, nullptr, 3},
      {"m_iLastCheckpoint", "list(integer)", nullptr, nullptr, 3},
      {"m_iProgressValue1", "integer", nullptr, nullptr, 3},
      {"m_iProgressValue2", "integer", nullptr, nullptr, 3},
      {"m_iProgressValue3", "integer", nullptr, nullptr, 3},
      {"m_iProgressValue4", "integer", nullptr, nullptr, 3},
      {"m_iTutorialsSeenListList", "list(list(integer))", nullptr, nullptr, 3},
      {"_eAbilityUnlockedListList", "list(list(truth))", nullptr, nullptr, 0},
      {"_eAbilityUnlockedPartnerListList", "list(list(truth))", nullptr, nullptr, 0},
  };
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {"i:integer", "i:integer", "j:integer"}, -1},
      {"command_is_ability_unlocked(integer,integer):truth", EXPECT_HANDLER, 3,
       {"iPlayable:integer", "iAbilityIndex:integer", "<return>:truth"}, 0},
      {"command_unlock_ability(integer,integer,truth)", EXPECT_HANDLER, 3,
       {"iPlayable:integer", "iAbilityIndex:integer", "tUnlocked:truth"}, 0},
      {"command_reset_levelprogress", EXPECT_HANDLER, 3, {}, 0},
      {"commmand_debug_print", EXPECT_HANDLER, 3, {}, 0},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
  };
  return {{"LevelProgressState", 91, "Node", nullptr, false, false}, properties, members};
}

// No properties and no handlers beside the root, which is why the last test can expect this class
// to send nothing.
REGISTRATION_TABLE(89) {
  return {{"CheckpointState", 89, "Node", nullptr, false, false}, {}, {{"_root", EXPECT_ROOT, 3, {}, -1}}};
}

const int32_t kSaveGameTypes = 4;
// Valid ability indexes run from 0 to 41, so 41 is the last one inside and 42 the first one
// outside in the bounds test.
const int32_t kAbilities = 42;

// Each test gets its own kit, player manager and progress state, so flags and game mode never
// carry over from one test to another.
class LevelProgressStateTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
    m_players = Make("PlayerManager", "players");
    // The player manager is entered in the library before any message reaches the progress state;
    // the co-op cases steer the choice of table through this entity's m_tkorvaneisplayer1.
    Set(m_kit->Library(16), "m_ePlayerManager", m_players);
    m_progress = Make("LevelProgressState", "progress");
    // The lists get their layout here, so a test may use them without sending a reset first.
    Kit().Send(m_progress, "initialize_local");
  }
  GameModuleKit& GameKit() override { return *m_kit; }

  // The returned list shares its storage with the property: resizing a row through it changes what
  // the state itself sees. The bounds test relies on that when it cuts a row short.
  ScriptList<ScriptList<bool>> Table(const char* name) { return Get<ScriptList<ScriptList<bool>>>(m_progress, name); }
  bool Unlocked(int32_t playable, int32_t index) {
    // Cell 0 takes the answer and the arguments start at cell 1, in the order of the signature.
    ValueCell cells[4] = {};
    SetCellInt(cells + 1, playable);
    SetCellInt(cells + 2, index);
    SetCellTruth(cells, true);  // an answer must overwrite what the cell held
    Kit().Send(m_progress, "command_is_ability_unlocked(integer,integer):truth", cells);
    return GetCellTruth(cells);
  }
  void Unlock(int32_t playable, int32_t index, bool on) {
    Kit().SendValues(m_progress, "command_unlock_ability(integer,integer,truth)", playable, index, on);
  }
  // Every flag of both tables, as "t<table> p<playable> <index>" of the set ones.
  std::vector<std::string> SetFlags() {
    // Walks the sizes the tables really have, not the expected ones, so a flag in a row or column
    // that should not exist is listed too. Ability 9 of playable 0 in the partner table reads "t1
    // p0 9".
    std::vector<std::string> set;
    const char* tables[] = {"_eAbilityUnlockedListList", "_eAbilityUnlockedPartnerListList"};
    for (int t = 0; t < 2; ++t) {
      ScriptList<ScriptList<bool>> table = Table(tables[t]);
      for (int32_t p = 0; p < table.Size(); ++p)
        for (int32_t a = 0; a < table[p].Size(); ++a)
          if (table[p][a].Get()) set.push_back("t" + std::to_string(t) + " p" + std::to_string(p) + " " + std::to_string(a));
    }
    return set;
  }
  void ExpectLayout(const char* what) {
    SCOPED_TRACE(what);
    ScriptList<ScriptList<int32_t>> complete = Get<ScriptList<ScriptList<int32_t>>>(m_progress, "m_bLevelCompleteList");
    // A failed ASSERT leaves only this helper, not the calling test. The size checks come first
    // because the loops index up to the expected count.
    ASSERT_EQ(kSaveGameTypes, complete.Size());
    for (int32_t t = 0; t < kSaveGameTypes; ++t) EXPECT_EQ(0, complete[t].Size()) << t;
    ScriptList<int32_t> checkpoints = Get<ScriptList<int32_t>>(m_progress, "m_iLastCheckpoint");
    ASSERT_EQ(kSaveGameTypes, checkpoints.Size());
    for (int32_t t = 0; t < kSaveGameTypes; ++t) EXPECT_EQ(0, checkpoints[t].Get()) << t;
    for (const char* name : {"_eAbilityUnlockedListList", "_eAbilityUnlockedPartnerListList"}) {
      ScriptList<ScriptList<bool>> table = Table(name);
      ASSERT_EQ(2, table.Size()) << name;
      for (int32_t p = 0; p < 2; ++p) EXPECT_EQ(kAbilities, table[p].Size()) << name << " " << p;
    }
    EXPECT_EQ(std::vector<std::string>(), SetFlags());
    for (const char* value : {"m_iProgressValue1", "m_iProgressValue2", "m_iProgressValue3", "m_iProgressValue4"})
      EXPECT_EQ(0, Get<int32_t>(m_progress, value)) << value;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_players = nullptr;
  Entity* m_progress = nullptr;
};

// The reset lays out every list afresh, however the state was filled, and
// keeps the tutorials seen.
TEST_F(LevelProgressStateTest, TheResetLaysOutEveryListButTheTutorials) {
  ExpectLayout("after initialize_local");
  Get<ScriptList<ScriptList<int32_t>>>(m_progress, "m_bLevelCompleteList")[2].Get().PushBack(3);
  // A fifth row, so the reset has to bring the outer list back to four as well as empty row 2.
  Get<ScriptList<ScriptList<int32_t>>>(m_progress, "m_bLevelCompleteList").PushBack(ScriptList<int32_t>());
  Get<ScriptList<int32_t>>(m_progress, "m_iLastCheckpoint")[1] = 420;
  for (const char* value : {"m_iProgressValue1", "m_iProgressValue2", "m_iProgressValue3", "m_iProgressValue4"})
    Set(m_progress, value, 7);
  // No game mode is set in this test, so it does not fix which table takes these flags;
  // ExpectLayout looks through both.
  Unlock(0, 5, true);
  Unlock(1, 41, true);
  // A row cut to 3 entries, which the reset has to bring back to 42.
  Table("_eAbilityUnlockedPartnerListList")[0].Get().Resize(3);
  ScriptList<ScriptList<int32_t>> tutorials = Get<ScriptList<ScriptList<int32_t>>>(m_progress, "m_iTutorialsSeenListList");
  tutorials.Resize(2);
  tutorials[1].Get().PushBack(77);
  // The capture has to exist before the print is sent, or a line written by it would be missed.
  LogCapture log;
  EXPECT_TRUE(Kit().Send(m_progress, "commmand_debug_print"));
  EXPECT_EQ(std::vector<std::string>(), log.Lines()) << "the print writes nothing";
  Kit().Send(m_progress, "command_reset_levelprogress");
  ExpectLayout("after the reset");
  // Read again from the property, because a reset that put a new list in its place would leave the
  // old handle still showing 77.
  tutorials = Get<ScriptList<ScriptList<int32_t>>>(m_progress, "m_iTutorialsSeenListList");
  ASSERT_EQ(2, tutorials.Size());
  ASSERT_EQ(1, tutorials[1].Size());
  EXPECT_EQ(77, tutorials[1][0].Get());
}

// A hero's flags are in the first table while the first player plays it (a
// single-player game, or co-op with player 1 on that hero), else in the
// partner's.
TEST_F(LevelProgressStateTest, TheTableFollowsWhoPlaysTheHero) {
  // Modes 1 and 2 use the first table even with the flag false. In mode 3 playable 0 is in the
  // first table when korvaneIsPlayer1 is true and playable 1 when it is false, so {3, false, 0}
  // lands in t1.
  const struct {
    int32_t mode;
    bool korvaneIsPlayer1;
    int32_t playable;
    const char* expected;
  } cases[] = {
      {1, false, 0, "t0 p0 9"}, {2, false, 1, "t0 p1 9"}, {3, true, 0, "t0 p0 9"},
      {3, true, 1, "t1 p1 9"},  {3, false, 0, "t1 p0 9"}, {3, false, 1, "t0 p1 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.korvaneIsPlayer1) + " " + std::to_string(c.playable));
    // Clears the flags of the case before, since SetFlags must list exactly one entry.
    Kit().Send(m_progress, "command_reset_levelprogress");
    Set(m_kit->Library(23), "g_iGameMode", c.mode);
    Set(m_players, "m_tkorvaneisplayer1", c.korvaneIsPlayer1);
    EXPECT_FALSE(Unlocked(c.playable, 9));
    Unlock(c.playable, 9, true);
    EXPECT_EQ(std::vector<std::string>{c.expected}, SetFlags());
    EXPECT_TRUE(Unlocked(c.playable, 9));
    // 1 - playable swaps 0 and 1: the same ability of the other hero must stay locked.
    EXPECT_FALSE(Unlocked(1 - c.playable, 9));
    Unlock(c.playable, 9, false);
    EXPECT_FALSE(Unlocked(c.playable, 9));
  }
}

// Numbers outside the tables reach no entry: nothing is written, nothing
// grows, and the question answers false. A table cut short by a load
// answers false past its end.
TEST_F(LevelProgressStateTest, NumbersOutsideTheTablesAreIgnored) {
  // One past the end, far past it and negative, for the ability and then for the playable; {7, 0}
  // pairs a valid ability with a playable that has no row.
  const std::pair<int32_t, int32_t> outside[] = {{0, 42}, {1, 100}, {0, -1}, {2, 3}, {-1, 3}, {7, 0}};
  for (const auto& o : outside) {
    Unlock(o.first, o.second, true);
    EXPECT_FALSE(Unlocked(o.first, o.second)) << o.first << " " << o.second;
  }
  EXPECT_EQ(std::vector<std::string>(), SetFlags());
  ExpectLayout("after the refused unlocks");
  Unlock(0, 41, true);
  EXPECT_TRUE(Unlocked(0, 41)) << "the last index is inside";
  // The flag at 41 was just read as true, so the false below can only come from the shorter row.
  // This needs playable 0 to use the first table in the kit's starting game mode.
  Table("_eAbilityUnlockedListList")[0].Get().Resize(10);
  EXPECT_FALSE(Unlocked(0, 41)) << "past a short list's end";
}

TEST_F(LevelProgressStateTest, ACheckpointStateOnlyIdles) {
  Entity* state = Make("CheckpointState", "checkpoint");
  ASSERT_NE(nullptr, state);
  m_kit->StepFrames(3, 0.1f);
  EXPECT_TRUE(Kit().SentBy(state).empty());
}

}  // namespace levelprogressstatetest
