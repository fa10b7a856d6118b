#include "libs/toolbox/textscrambler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

std::string Scrambled(const char* key, std::string text) {
  TextScrambler scrambler;
  scrambler.TransformString(key, &text[0]);
  return text;
}

// ---------------------------------------------------------------- key loading

TEST(TextScramblerKey, LoadsRegistersBigEndianFromTheFirstTwelveBytes) {
  const struct {
    const char* key;
    uint32_t a, b, c;
  } cases[] = {
      {"ABCDEFGHIJKL", 0x41424344u, 0x45464748u, 0x494A4B4Cu},
      {"ABCDEFGHIJKLMNOP", 0x41424344u, 0x45464748u, 0x494A4B4Cu},  // bytes past 12 unused
      {"ABCDEF", 0x41424344u, 0x45460000u, TextScrambler::kInitialC},  // missing bytes are 0
      {"AB", 0x41420000u, TextScrambler::kInitialB, TextScrambler::kInitialC},
      {"", TextScrambler::kInitialA, TextScrambler::kInitialB, TextScrambler::kInitialC},
      {"\xFF\xFF\xFF\xFF\x80", 0xFFFFFFFFu, 0x80000000u, TextScrambler::kInitialC},  // bytes read unsigned
  };
  for (const auto& c : cases) {
    TextScrambler scrambler;
    scrambler.SetKey("zzzzzzzzzzzz");  // earlier registers must not leak into the next key
    scrambler.SetKey(c.key);
    EXPECT_EQ(scrambler.GetRegisterA(), c.a) << c.key;
    EXPECT_EQ(scrambler.GetRegisterB(), c.b) << c.key;
    EXPECT_EQ(scrambler.GetRegisterC(), c.c) << c.key;
  }
}

TEST(TextScramblerKey, OverlongAndNullKeysAreSafe) {
  TextScrambler scrambler;
  const std::string longKey(200, 'k');
  scrambler.SetKey(longKey.c_str());
  EXPECT_EQ(std::string(scrambler.GetKey()), std::string(31, 'k'));
  scrambler.SetKey(nullptr);
  EXPECT_STREQ(scrambler.GetKey(), "");
  EXPECT_EQ(scrambler.GetRegisterA(), TextScrambler::kInitialA);
}

// ---------------------------------------------------------------- key stream

// Worked by hand from the register rules: with key "ABCDEFGHIJKL" the first
// eight steps move C twice, then B three times, then B, C and B; the output
// bits are 0,0,0,0,0,1,0,1, so the first key-stream byte is 0x05.
TEST(TextScramblerStream, FirstKeyStreamByteMatchesHandComputation) {
  TextScrambler scrambler;
  scrambler.SetKey("ABCDEFGHIJKL");
  EXPECT_EQ(scrambler.TransformByte('a'), static_cast<char>('a' ^ 0x05));
  EXPECT_EQ(scrambler.GetRegisterA(), 0xE241427Au);
  EXPECT_EQ(scrambler.GetRegisterB(), 0x322A3232u);
  EXPECT_EQ(scrambler.GetRegisterC(), 0xF9294968u);

  // A character equal to its key-stream byte stays as it is.
  scrambler.SetKey("ABCDEFGHIJKL");
  EXPECT_EQ(scrambler.TransformByte('\x05'), '\x05');
}

TEST(TextScramblerStream, ScramblesWithAPositionAndKeyDependentStream) {
  const std::string text(64, 'e');
  const std::string once = Scrambled("fragment key", text);
  EXPECT_EQ(once.size(), text.size());
  EXPECT_NE(once, text);
  int distinct[256] = {};
  for (char ch : once) distinct[static_cast<uint8_t>(ch)] = 1;
  int kinds = 0;
  for (int v : distinct) kinds += v;
  EXPECT_GT(kinds, 8) << "a repeated character must not scramble to one repeated byte";
  EXPECT_NE(once, Scrambled("other key", text));
}

// ---------------------------------------------------------------- properties

// Every byte value at many stream positions: never becomes 0 and the second
// pass gives it back.
TEST(TextScramblerProperties, EveryByteValueRoundTripsAndNeverBecomesNul) {
  for (const char* key : {"", "k", "ABCDEFGHIJKL", "\x80\x81\xFE\xFF secret key"}) {
    for (int position = 0; position < 64; ++position) {
      for (int value = 0; value < 256; ++value) {
        TextScrambler first;
        TextScrambler second;
        first.SetKey(key);
        second.SetKey(key);
        for (int i = 0; i < position; ++i) {
          first.TransformByte('x');
          second.TransformByte('x');
        }
        const char original = static_cast<char>(value);
        const char scrambled = first.TransformByte(original);
        if (value != 0) {
          ASSERT_NE(scrambled, 0) << "value " << value << " position " << position;
        } else {
          ASSERT_EQ(scrambled, 0) << "a NUL stays the terminator";
        }
        ASSERT_EQ(second.TransformByte(scrambled), original) << "value " << value << " position " << position;
      }
    }
  }
}

TEST(TextScramblerProperties, RandomTextsKeepLengthAndRoundTrip) {
  std::mt19937 random(1234);
  for (int round = 0; round < 300; ++round) {
    std::string key(random() % 40, ' ');
    for (char& ch : key) ch = static_cast<char>(1 + random() % 255);
    std::string text(random() % 300, ' ');
    for (char& ch : text) ch = static_cast<char>(1 + random() % 255);

    std::string buffer = text;
    TextScrambler scrambler;
    scrambler.TransformString(key.c_str(), &buffer[0]);
    ASSERT_EQ(std::strlen(buffer.c_str()), text.size()) << "no NUL inside the scrambled text";
    scrambler.TransformString(key.c_str(), &buffer[0]);  // the same object re-keys from scratch
    ASSERT_EQ(buffer, text);
  }
}

TEST(TextScramblerProperties, StopsAtTheTerminatorAndAcceptsNullText) {
  char text[] = "ab\0cd";
  TextScrambler scrambler;
  scrambler.TransformString("key", text);
  EXPECT_EQ(text[2], '\0');
  EXPECT_EQ(text[3], 'c');
  EXPECT_EQ(text[4], 'd');
  scrambler.TransformString("key", nullptr);
}

}  // namespace
