// AnimationLogLib (9) and AnimationLog (112) against their tables and at
// work: counts kept in byte order of the names, and "AnimationLog.txt"
// written into a temporary folder through the builtin log files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/tempdir.h"

namespace {

// The three properties are known by id.
const uint32_t kAnimationLogId = 0xbb832b49u;
// The property names are not used for reading. These ids serve twice, as the expected values in
// the registration tables below and as the keys for AnimationLogPropertyById, so a changed id
// shows up in both places.
const uint32_t kAnimNameListId = 0xd1f31b9du;
const uint32_t kPlayCountListId = 0x11cb7d7fu;

// Reads a property straight from its value cells. T has to match the property's declared type,
// since the cells carry no check of their own here. An entity is held as a pointer and takes the
// GetCellPointer branch, and other types go through their CellTraits. The buffer holds
// kMaxValueCells so that it fits whichever type is asked for.
template <typename T>
T AnimationLogPropertyById(Entity* entity, uint32_t id) {
  ValueCell cells[kMaxValueCells] = {};
  ReadPropertyById(entity, id, cells);
  if constexpr (std::is_same<T, Entity*>::value) {
    return static_cast<Entity*>(GetCellPointer(cells));
  } else {
    return CellTraits<T>::Read(cells);
  }
}

REGISTRATION_TABLE(9) {
  return {{"AnimationLogLib", 9, "Node", nullptr, true, false},
          {{"eAnimationLog", "Entity", nullptr, nullptr, 3, kAnimationLogId}},
          {{"_root", EXPECT_ROOT, 3, {}}}};
}

REGISTRATION_TABLE(112) {
  // The list of "_root" cells is compared by position, so the second "i:integer" is an entry of
  // its own and must stay.
  return {{"AnimationLog", 112, "Node", nullptr, false, false},
          {{"sAnimNameList", "list(string)", nullptr, nullptr, 0, kAnimNameListId},
           {"iPlayCountList", "list(integer)", nullptr, nullptr, 0, kPlayCountListId}},
          {{"_root",
            EXPECT_ROOT,
            3,
            {"i:integer", "stmp:string", "itmp:integer", "tmpenabled:truth", "_ifile:integer", "total:integer", "i:integer", "p:number"}},
           {"command_log_animation(string)", EXPECT_HANDLER, 3, {"sAnimName:string"}, 0},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
           {"playmode_end", EXPECT_HANDLER, 3, {}, 0}}};
}

TEST(AnimationLogRegistrationTest, BothModulesMatchTheirTables) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  // Comparing with an empty list makes a failure print the mismatches themselves, and the module
  // number tells which table they belong to.
  for (int module : {9, 112}) EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(module)) << module;
}

// The space before the line break belongs to the expected text, because the tests compare the
// whole file byte for byte.
const char* const kAnimHeader = "Animation Name, Times played, Percentage \n";

class AnimationLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  // A started log, enabled again for counting unless told otherwise.
  Entity* StartLog(bool enable = true) {
    // The order matters: "initialize_local" leaves the log disabled, so "enabled" can only be set
    // after it has been sent.
    Entity* log = m_kit->Make("AnimationLog", "animlog");
    Kit().Send(log, "initialize_local");
    if (enable) Kit().SetPropertyValue(log, "enabled", true);
    return log;
  }
  void LogNames(Entity* log, std::initializer_list<const char*> names) {
    for (const char* name : names) Kit().SendValues(log, "command_log_animation(string)", ScriptText(name));
  }
  // Joins the two parallel lists into "name count" texts. A difference in size is reported but
  // does not stop the loop, which therefore checks both sizes before it indexes.
  std::vector<std::string> Entries(Entity* log) {
    std::vector<std::string> entries;
    const auto names = AnimationLogPropertyById<ScriptList<ScriptText>>(log, kAnimNameListId);
    const auto counts = AnimationLogPropertyById<ScriptList<int32_t>>(log, kPlayCountListId);
    EXPECT_EQ(names.Size(), counts.Size());
    for (int32_t i = 0; i < names.Size() && i < counts.Size(); ++i)
      entries.push_back(std::string(names[i].Get().CStr()) + " " + std::to_string(counts[i].Get()));
    return entries;
  }

  // Declared before the kit, so it is destroyed after it: the folder is still there while the game
  // modules shut down.
  ScopedTempDir m_dir;
  std::unique_ptr<GameModuleKit> m_kit;
};

TEST_F(AnimationLogTest, StartsDisabledAndCountsNothingUntilEnabled) {
  Entity* log = StartLog(false);
  EXPECT_EQ(log, AnimationLogPropertyById<Entity*>(m_kit->Library(9), kAnimationLogId));
  EXPECT_FALSE(Kit().Property<bool>(log, "enabled"));
  // Names sent to a disabled log are dropped rather than kept for later, and the end of play then
  // creates no file, not even one with just the header.
  LogNames(log, {"Run", "Idle"});
  Kit().Send(log, "playmode_end");
  EXPECT_EQ(std::vector<std::string>(), Entries(log));
  EXPECT_FALSE(m_dir.Exists("AnimationLog.txt"));
  // A later log takes the library's entry.
  Entity* later = StartLog();
  EXPECT_EQ(later, AnimationLogPropertyById<Entity*>(m_kit->Library(9), kAnimationLogId));
}

TEST_F(AnimationLogTest, NamesAreKeptInByteOrderWithTheirCounts) {
  // In the first row "b" is followed by "a", which goes in front of it, then "c" at the end, and
  // the second "a" only raises its count to 2. "Run" sorts before "run" because R is 0x52 and r is
  // 0x72. An empty name is counted like the rest and comes first. The accented name starts with
  // byte 0xc3, which must compare as unsigned to land behind the z (0x7a) of "zoo".
  const struct {
    std::vector<const char*> logged;
    std::vector<std::string> entries;
  } cases[] = {
      {{"b", "a", "c", "a"}, {"a 2", "b 1", "c 1"}},
      {{"run", "Run", "run"}, {"Run 1", "run 2"}},
      {{"d", "c", "b", "a", "b"}, {"a 1", "b 2", "c 1", "d 1"}},
      {{"Walk", "", "Walk", ""}, {" 2", "Walk 2"}},
      {{"\xc3\xa9t\xc3\xa9", "zoo"}, {"zoo 1", "\xc3\xa9t\xc3\xa9 1"}},
  };
  for (const auto& c : cases) {
    Entity* log = StartLog();
    for (const char* name : c.logged) LogNames(log, {name});
    EXPECT_EQ(c.entries, Entries(log)) << c.logged.size();
  }
}

TEST_F(AnimationLogTest, FileHoldsHeaderAndRowsWithFloatPercentages) {
  Entity* log = StartLog();
  LogNames(log, {"y", "x", "y"});
  Kit().Send(log, "playmode_end");
  // The share is cut to hundredths before it becomes a float: 1 * 10000 / 3 is 3333 and 2 * 10000
  // / 3 is 6666, giving 33.33 and 66.66, not 66.67. The last digits are what a float prints for
  // those values.
  EXPECT_EQ(std::string(kAnimHeader) + "x, 1, 33.330002\ny, 2, 66.660004\n", m_dir.ReadFile("AnimationLog.txt"));

  Entity* single = StartLog();
  LogNames(single, {"Jump"});
  Kit().Send(single, "playmode_end");
  EXPECT_EQ(std::string(kAnimHeader) + "Jump, 1, 100.000000\n", m_dir.ReadFile("AnimationLog.txt"));

  // Without counts there are no rows, so no share is worked out from a total of zero and the
  // header stands alone.
  Entity* empty = StartLog();
  Kit().Send(empty, "playmode_end");
  EXPECT_EQ(kAnimHeader, m_dir.ReadFile("AnimationLog.txt"));
}

// A second end of play divides by this pass's counts only, and the file is
// written anew.
TEST_F(AnimationLogTest, SecondPlayModeEndStartsItsTotalAfresh) {
  Entity* log = StartLog();
  LogNames(log, {"a", "b", "b", "b"});
  Kit().Send(log, "playmode_end");
  const std::string first = std::string(kAnimHeader) + "a, 1, 25.000000\nb, 3, 75.000000\n";
  EXPECT_EQ(first, m_dir.ReadFile("AnimationLog.txt"));
  // With a total carried over from the first pass the divisor would be 8 instead of 4, and the
  // rows would read 12.5 and 37.5.
  Kit().Send(log, "playmode_end");
  EXPECT_EQ(first, m_dir.ReadFile("AnimationLog.txt"));
}

// Counts past 214748 would wrap in 32 bits when multiplied by 10000.
TEST_F(AnimationLogTest, LargeCountsGiveTheirTruePercentages) {
  Entity* log = StartLog();
  LogNames(log, {"a", "b"});
  // The list read by id shares its elements with the log's property, so the two assignments change
  // the counts that "playmode_end" writes.
  auto counts = AnimationLogPropertyById<ScriptList<int32_t>>(log, kPlayCountListId);
  // 300000 * 10000 is 3000000000, above the 32-bit limit of 2147483647. Divided by the total of
  // 400000 it gives 7500, written as 75 percent.
  counts[0] = 300000;
  counts[1] = 100000;
  Kit().Send(log, "playmode_end");
  EXPECT_EQ(std::string(kAnimHeader) + "a, 300000, 75.000000\nb, 100000, 25.000000\n", m_dir.ReadFile("AnimationLog.txt"));
}

// A name with a comma or a quote is quoted, so every row keeps its three fields.
TEST_F(AnimationLogTest, NamesWithCommasAreQuoted) {
  Entity* log = StartLog();
  // A quote inside a quoted name is doubled, as usual in comma-separated files. "plain" comes last
  // because lower-case letters follow upper-case ones in byte order.
  LogNames(log, {"Hit, heavy", "Say \"hi\"", "plain"});
  Kit().Send(log, "playmode_end");
  EXPECT_EQ(std::string(kAnimHeader) +
                "\"Hit, heavy\", 1, 33.330002\n\"Say \"\"hi\"\"\", 1, 33.330002\nplain, 1, 33.330002\n",
            m_dir.ReadFile("AnimationLog.txt"));
}

// When the file cannot be created nothing is written and no handle is closed.
TEST_F(AnimationLogTest, UncreatableFileWritesNothing) {
  // A directory that already has the file's name makes creating the file fail.
  ASSERT_EQ(0, mkdir("AnimationLog.txt", 0755));
  Entity* log = StartLog();
  LogNames(log, {"a"});
  Kit().Send(log, "playmode_end");
  struct stat info = {};
  ASSERT_EQ(0, stat("AnimationLog.txt", &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The failed write leaves the counts in the log as they were.
  EXPECT_EQ(std::vector<std::string>{"a 1"}, Entries(log));
}

}  // namespace
