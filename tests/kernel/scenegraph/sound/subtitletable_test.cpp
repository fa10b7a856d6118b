/*
 * Tests the table behind the subtitle slots directly, without nodes or resources. Lines go in one
 * by one as 16-bit strings with their index; each is split into an optional key before "#", a
 * start time and an end time after "->", and filed under the key's hash, with 0 for the unkeyed
 * timeline. Lookup takes a key hash, a time and the default duration, and fills in missing times
 * as it walks the entries. The remaining tests cover the limits on malformed and over-long input
 * and how a sound file name is reduced to a key.
 */
#include "kernel/scenegraph/sound/subtitletable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/toolbox/crc32.h"
#include "tests/support/logcapture.h"

namespace {

// Widens each char to one 16-bit unit, which suits the ASCII test lines, and adds the closing 0
// that ends the string.
std::vector<uint16_t> WideSubtitleLine(const std::string& text) {
  std::vector<uint16_t> wide(text.begin(), text.end());
  wide.push_back(0);
  return wide;
}

// The position in the list becomes the line number that lookups return.
void FillSubtitleTable(SubtitleTable& table, const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    table.AddLine(WideSubtitleLine(lines[i]).data(), static_cast<int>(i), "subs.txt");
}

const char kSubtitleParseError[] = "Error parsing subtitle file 'subs.txt'.";

}  // namespace

// A field is exactly nine characters: two digits of minutes, two of seconds and three of
// milliseconds. Seconds are not limited to 59, so "00:75:000" gives 75.
TEST(SubtitleTable, TimesParseFromTheRight) {
  struct Case {
    const char* field;
    bool ok;
    float seconds;
  } cases[] = {
      {"01:02:500", true, 62.5f}, {"00:75:000", true, 75.0f}, {"10:00:001", true, 600.001f},
      {"00:00:000", true, 0.0f},  {"0:05:000", false, 0.0f},  {"00-05:000", false, 0.0f},
      {"00:0a:000", false, 0.0f}, {"00:05:0000", false, 0.0f}, {"00:05 000", false, 0.0f},
  };
  for (const Case& c : cases) {
    // The preset -7 reveals whether a failed parse touches the output; it must not.
    float seconds = -7.0f;
    EXPECT_EQ(c.ok, ParseSubtitleTime(c.field, static_cast<int>(std::string(c.field).size()), &seconds)) << c.field;
    if (c.ok)
      EXPECT_NEAR(c.seconds, seconds, 1e-4f) << c.field;
    else
      EXPECT_EQ(-7.0f, seconds) << c.field;
  }
}

TEST(SubtitleTable, UnkeyedTimelineTakesDefaultDurationAndPreviousEnd) {
  SubtitleTable table;
  // The second line has a start of 3 and no end, so with a default of 5 it covers 3 up to, but not
  // including, 8.
  FillSubtitleTable(table, {"00:01:000->00:03:000", "00:03:000"});
  EXPECT_EQ(-1, table.Lookup(0, 0.5f, 5.0f));
  EXPECT_EQ(0, table.Lookup(0, 2.0f, 5.0f));
  EXPECT_EQ(1, table.Lookup(0, 3.0f, 5.0f));
  EXPECT_EQ(1, table.Lookup(0, 7.9f, 5.0f));
  EXPECT_EQ(-1, table.Lookup(0, 8.0f, 5.0f));
  EXPECT_TRUE(table.HasKey(0));
}

TEST(SubtitleTable, KeyedLinesShareOneListInFileOrder) {
  SubtitleTable table;
  FillSubtitleTable(table, {"intro#", "", "intro#->00:04:000", "#00:00:500->00:01:000", "outro"});
  // The key hash is the CRC-32 of the five characters, without the terminator.
  const uint32_t intro = Crc32Bytes("intro", 5);
  EXPECT_EQ(intro, SubtitleKeyHash("intro"));
  // The second entry spans 5 to 4, which no time falls into.
  EXPECT_EQ(0, table.Lookup(intro, 4.5f, 5.0f));
  EXPECT_EQ(-1, table.Lookup(intro, 5.5f, 5.0f));
  const vec<SubtitleEntry>* entries = table.GetEntries(intro);
  ASSERT_NE(nullptr, entries);
  ASSERT_EQ(2, entries->Count());
  // An entry stores the line's number in the file, here 2, although it is second in its list.
  EXPECT_EQ(2, (*entries)[1].line);
  // -1 marks a missing time. It stays unresolved in the entry because the default duration is not
  // known until Lookup is called.
  EXPECT_EQ(-1.0f, (*entries)[1].start);
  EXPECT_EQ(4.0f, (*entries)[1].end);
  // A line starting with "#" joins the unkeyed timeline.
  EXPECT_EQ(3, table.Lookup(0, 0.75f, 5.0f));
  // A key without "#" has no times: it starts at 0 and lasts the default.
  EXPECT_EQ(4, table.Lookup(SubtitleKeyHash("outro"), 4.9f, 5.0f));
  // The three keys are intro, outro and the unkeyed timeline, which counts as one.
  EXPECT_EQ(3, table.GetKeyCount());
  EXPECT_EQ(-1, table.Lookup(SubtitleKeyHash("missing"), 1.0f, 5.0f));
  EXPECT_FALSE(table.HasKey(SubtitleKeyHash("missing")));
}

TEST(SubtitleTable, ReversedAndMalformedTimesWarnAndAreNotGiven) {
  LogCapture capture;
  SubtitleTable table;
  // Each line spoils a different part: an end before its start, a start with a one-digit minute
  // field, and an end with ten characters instead of nine. The lines are still filed, with the bad
  // time treated as missing.
  FillSubtitleTable(table, {"00:05:000->00:02:000", "0:05:000", "00:20:000->00:21:000 "});
  const std::vector<LogCapture::Warning> warnings = capture.Warnings();
  ASSERT_EQ(3u, warnings.size());
  EXPECT_EQ("SubTitles", warnings[0].identifier);
  // The message counts lines from 1, while the table's own index for this line is 0.
  EXPECT_EQ("Error parsing subtitle file 'subs.txt' line 1: end time is before start time!", warnings[0].text);
  EXPECT_EQ(kSubtitleParseError, warnings[1].text);
  EXPECT_EQ(kSubtitleParseError, warnings[2].text);
  // Line 0 lasts 5 to 10; line 1 has no start and follows it, 10 to 15.
  EXPECT_EQ(0, table.Lookup(0, 9.9f, 5.0f));
  EXPECT_EQ(1, table.Lookup(0, 10.0f, 5.0f));
  EXPECT_EQ(1, table.Lookup(0, 14.9f, 5.0f));
  // The trailing space spoils the end field only: 20 to 25.
  EXPECT_EQ(2, table.Lookup(0, 24.0f, 5.0f));
}

TEST(SubtitleTable, OverLongKeysAndFieldsStayBounded) {
  LogCapture capture;
  SubtitleTable table;
  const std::string longKey(200, 'k');
  // 49 characters that begin like a valid time, so a parser that stopped after nine would wrongly
  // accept them.
  const std::string longField = "00:01:000" + std::string(40, '0');
  FillSubtitleTable(table, {longKey + "#00:01:000", std::string(127, 'q') + "#00:01:000", longField,
                            "00:02:000->" + longField, std::string(3000, 'z')});
  // The 200-character key's line is left out; a 127-character key is kept.
  EXPECT_FALSE(table.HasKey(SubtitleKeyHash(longKey.c_str())));
  EXPECT_TRUE(table.HasKey(SubtitleKeyHash(std::string(127, 'q').c_str())));
  const vec<SubtitleEntry>* unkeyed = table.GetEntries(0);
  ASSERT_NE(nullptr, unkeyed);
  // The two unkeyed entries come from the lines with the over-long field: one loses its start, the
  // other keeps its start of 2 and loses its end.
  ASSERT_EQ(2, unkeyed->Count());
  EXPECT_EQ(-1.0f, (*unkeyed)[0].start);
  EXPECT_EQ(2.0f, (*unkeyed)[1].start);
  EXPECT_EQ(-1.0f, (*unkeyed)[1].end);
  // The 3000-character line is cut to 1023 characters, then a key too long.
  EXPECT_FALSE(table.HasKey(SubtitleKeyHash(std::string(1023, 'z').c_str())));
  size_t parseErrors = 0;
  for (const LogCapture::Warning& warning : capture.Warnings()) parseErrors += warning.text == kSubtitleParseError;
  // One error each for the 200-character key, the over-long start, the over-long end and the cut
  // 3000-character line. The 127-character key causes none.
  EXPECT_EQ(4u, parseErrors);
}

TEST(SubtitleTable, WideCharactersNarrowBeforeHashing) {
  SubtitleTable table;
  // Characters are narrowed to one byte before the key is hashed: 0x00E9 becomes a space and
  // 0xFFFF the byte 0xFF, so a key with such characters must be looked up in its narrowed form.
  const uint16_t line[] = {'a', 0x00E9, 0xFFFF, '#', 0};
  table.AddLine(line, 0, "subs.txt");
  const char narrowed[] = {'a', ' ', static_cast<char>(0xFF), 0};
  EXPECT_TRUE(table.HasKey(SubtitleKeyHash(narrowed)));
  table.Clear();
  EXPECT_EQ(0, table.GetKeyCount());
  EXPECT_EQ(-1, table.Lookup(SubtitleKeyHash(narrowed), 0.0f, 5.0f));
}

// Directory, extension, platform suffix and language suffix are removed, so "vo_hero_01_uk_pc.wav"
// becomes "vo_hero_01". The trailing "_01" is part of the key and stays. Both slash directions
// separate directories.
TEST(SubtitleTable, SoundNamesGiveTheirKey) {
  struct Case {
    const char* sound;
    const char* key;
  } cases[] = {
      {"vo_hero_01_uk_pc.wav", "vo_hero_01"},
      {"vo_hero_01.wav", "vo_hero_01"},
      {"/data/sound/vo/vo_hero_01_pc.wav", "vo_hero_01"},
      {"sound\\music_uk", "music"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char key[128];
    SubtitleKeyFromSoundName(c.sound, key, sizeof(key));
    EXPECT_STREQ(c.key, key) << c.sound;
  }
  // Room for three characters and the terminator: the key is cut to fit and still ends properly.
  char small[4];
  SubtitleKeyFromSoundName("vo_hero_01.wav", small, sizeof(small));
  EXPECT_STREQ("vo_", small);
  EXPECT_EQ(0u, SubtitleKeyHash(""));
}
