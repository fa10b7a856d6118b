#include "libs/toolbox/commandline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

const char* const kDeclarations[] = {"scenefile=s", "sharedir=s", "stopmode", "dir_map=l", "checksum_info",
                                     "background", "odd=x", nullptr};

std::vector<std::string> Words(const CommandLine& line) {
  std::vector<std::string> out;
  for (int i = 0; i < line.GetWordCount(); ++i) out.push_back(line.GetWord(i));
  return out;
}

TEST(CommandLineSplitTest, WordsHonourQuotesAndEscapes) {
  const struct {
    const char* raw;
    std::vector<std::string> words;
  } cases[] = {
      {"-scenefile \"c:\\my levels\\a.scene\" -stopmode", {"-scenefile", "c:\\my levels\\a.scene", "-stopmode"}},
      {"  a \t b\n c  ", {"a", "b", "c"}},
      {"a\\ b c", {"a b", "c"}},                 // escaped space stays inside the word
      {"\\\"a b\\\"", {"\"a", "b\""}},           // escaped quotes start no quoted run
      {"'one two' x", {"one two", "x"}},
      {"\"it's\" x", {"it's", "x"}},             // the other quote kind inside a run
      {"\"\"", {"\"\""}},                        // not longer than 2: kept
      {"c:\\data\\x", {"c:\\data\\x"}},          // backslashes before letters stay
      {"a\\\\ b", {"a\\", "b"}},                 // two backslashes escape each other
      {"-x=\"a b\"", {"-x=\"a b\""}},            // quotes inside the word are not outer quotes
      {"\"'q'\"", {"q"}},                        // double, then single quotes removed
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    CommandLine line(c.raw);
    EXPECT_EQ(Words(line), c.words) << c.raw;
  }
  CommandLine none(nullptr);
  EXPECT_EQ(none.GetWordCount(), 0);
}

TEST(CommandLineParseTest, OptionsTakeTheirValuesAndLeavePositionals) {
  CommandLine line("first -scenefile \"c:\\my levels\\a.scene\" - --stop second -- -dir_map a -dir_map=b "
                   "--dir=\"c d\" last");
  ASSERT_TRUE(line.Parse(kDeclarations)) << line.GetLastError().CStr();
  EXPECT_STREQ(line.GetValue("scenefile"), "c:\\my levels\\a.scene");
  EXPECT_TRUE(line.IsSet("stopmode"));
  EXPECT_STREQ(line.GetValue("stopmode"), "");
  ASSERT_EQ(line.GetListCount("dir_map"), 3);
  EXPECT_STREQ(line.GetListItem("dir_map", 0), "a");
  EXPECT_STREQ(line.GetListItem("dir_map", 1), "b");
  EXPECT_STREQ(line.GetListItem("dir_map", 2), "c d");
  EXPECT_TRUE(line.IsSet("dir_map"));
  EXPECT_FALSE(line.IsSet("sharedir"));
  EXPECT_FALSE(line.IsSet("scene"));  // stored under the declared name only
  EXPECT_EQ(Words(line), (std::vector<std::string>{"first", "-", "second", "--", "last"}));
  EXPECT_TRUE(line.GetLastError().IsEmpty());
}

TEST(CommandLineParseTest, PrefixesAndDashes) {
  const char* const raws[] = {"--stop", "-stop", "-stopmode", "--stopmode", "-st"};
  const char* const declarations[] = {"stopmode", "scenefile=s", nullptr};
  for (const char* raw : raws) {
    CommandLine line(raw);
    EXPECT_TRUE(line.Parse(declarations)) << raw << ": " << line.GetLastError().CStr();
    EXPECT_TRUE(line.IsSet("stopmode")) << raw;
  }
  // An exact name wins over longer names it is a prefix of, in any order.
  const char* const exactLast[] = {"sharedir=s", "scenefile=s", "s=s", nullptr};
  CommandLine exact("-s v");
  ASSERT_TRUE(exact.Parse(exactLast)) << exact.GetLastError().CStr();
  EXPECT_STREQ(exact.GetValue("s"), "v");
}

TEST(CommandLineParseTest, ErrorsStopParsingWithTheirText) {
  const struct {
    const char* raw;
    const char* error;
    std::vector<std::string> remaining;
  } cases[] = {
      {"-s x", "Ambiguous option '-s'", {"-s", "x"}},
      {"-nosuch 1", "Unknown option '-nosuch'", {"-nosuch", "1"}},
      {"--stopmodes", "Unknown option '--stopmodes'", {"--stopmodes"}},
      {"-scenefile=x -scenefile=y", "Option '-scenefile' already has a value", {"-scenefile=y"}},
      // The next word is taken as the value before the refusal.
      {"-scene=x -scenefile y", "Option '-scenefile' already has a value", {"-scenefile"}},
      {"-stopmode=1", "No value expected for option '-stopmode'", {"-stopmode=1"}},
      {"-odd=1", "No value expected for option '-odd=x'", {"-odd=1"}},
      {"a -scenefile", "No argument found for option '-scenefile'", {"a", "-scenefile"}},
      {"-=x", "Could not parse option '-=x'", {"-=x"}},
      {"-scenefile=", "Could not parse option '-scenefile='", {"-scenefile="}},
      {"-stopmode -q rest", "Unknown option '-q'", {"-q", "rest"}},
  };
  for (const auto& c : cases) {
    CommandLine line(c.raw);
    EXPECT_FALSE(line.Parse(kDeclarations)) << c.raw;
    EXPECT_STREQ(line.GetLastError().CStr(), c.error) << c.raw;
    EXPECT_EQ(Words(line), c.remaining) << c.raw;
  }
}

TEST(CommandLineParseTest, OptionsBeforeAnErrorKeepTheirValues) {
  CommandLine line("-scenefile=x -dir_map m -scenefile=y -stopmode");
  EXPECT_FALSE(line.Parse(kDeclarations));
  EXPECT_STREQ(line.GetValue("scenefile"), "x");
  EXPECT_EQ(line.GetListCount("dir_map"), 1);
  EXPECT_FALSE(line.IsSet("stopmode"));
}

TEST(CommandLineParseTest, AbsentOptionsAndWordEditing) {
  CommandLine line("a b");
  const char* const none[] = {nullptr};
  EXPECT_TRUE(line.Parse(none));
  EXPECT_FALSE(line.IsSet("scenefile"));
  EXPECT_STREQ(line.GetValue("scenefile"), "");
  EXPECT_EQ(line.GetListCount("dir_map"), 0);
  EXPECT_STREQ(line.GetListItem("dir_map", 0), "");
  EXPECT_TRUE(line.AddWord("c"));
  line.RemoveWord(0);
  line.RemoveWord(7);
  EXPECT_EQ(Words(line), (std::vector<std::string>{"b", "c"}));
  EXPECT_STREQ(line.GetWord(5), "");
}

}  // namespace

namespace {

// Found by the fuzz target: a word grew a character at a time on the
// temporary heap, and once a word longer than that heap had exhausted it,
// every further character failed again and wrote the memory report again (a
// 400000-character word did not finish in a minute). A word now takes one
// block, and a word the temporary heap cannot hold is kept whole on the
// general heap without an out-of-memory report.
TEST(CommandLineTest, AWordTooLongForTheTemporaryHeapIsKeptWhole) {
  ScopedTempDir folder;
  LogCapture log;
  const std::string text = "-projectdir=" + std::string(600000, 'x') + " tail";
  CommandLine commandLine(text.c_str());
  ASSERT_EQ(2, commandLine.GetWordCount());
  EXPECT_STREQ("tail", commandLine.GetWord(1));
  EXPECT_EQ(std::strlen("-projectdir=") + 600000, std::strlen(commandLine.GetWord(0)));
  int reports = 0;
  for (const std::string& line : log.Lines()) {
    if (line.find("Memory Manager reports out of memory") != std::string::npos) ++reports;
  }
  EXPECT_EQ(0, reports);
}

}  // namespace
