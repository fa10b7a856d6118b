/*
 * Checks how script signatures become message ids. Names are hashed with bit 0x20 cleared in each
 * byte, which makes letters case-insensitive; the colon variant stops before the result type, and
 * a separate step removes parameter names so that differently written signatures give the same id.
 */
#include "kernel/script/interface/messageid.h"

#include <gtest/gtest.h>

#include <string>

#include "libs/toolbox/crc32.h"

namespace {

TEST(MessageIdTest, KnownNameHashes) {
  struct Case {
    const char* text;
    uint32_t id;
  };
  const Case cases[] = {
      {"abc", 0x008242C2u},           {"ABC", 0x008242C2u},
      {"aBc", 0x008242C2u},           {"preScriptUpdate", 0xCEAF7F45u},
      {"StopmodeUpdate", 0xB0DF2232u}, {"initialize_local", 0x7CDEDB82u},
      {"", 0u},
  };
  for (const Case& c : cases) {
    // None of these names has a colon, so both hash functions must agree on them.
    EXPECT_EQ(c.id, Crc32NoCase(c.text)) << c.text;
    EXPECT_EQ(c.id, Crc32NoCaseToColon(c.text)) << c.text;
  }
  // Null hashes to 0, like the empty text.
  EXPECT_EQ(0u, Crc32NoCase(nullptr));
}

// The name hash is the plain CRC of the masked bytes: no zero bytes appended.
// The running Crc32 appends four, so the two differ for the same bytes.
TEST(MessageIdTest, MatchesOneShotCrcOfMaskedBytesNotRunningCrc) {
  const std::string name = "HasProperty(string)";
  std::string masked = name;
  // Clearing the bit turns 'a' (0x61) into 'A' (0x41), but also '(' (0x28) into 0x08.
  for (char& c : masked) c = static_cast<char>(c & 0xDF);
  EXPECT_EQ(Crc32Bytes(masked.data(), static_cast<int32_t>(masked.size())), Crc32NoCase(name.c_str()));
  Crc32 running;
  running.AddString(masked.c_str());
  EXPECT_NE(running.GetValue(), Crc32NoCase(name.c_str()));
  // Bit 0x20 is dropped from every byte, not only from letters.
  EXPECT_EQ(Crc32NoCase("a[b"), Crc32NoCase("A{B"));
  EXPECT_NE(Crc32NoCase("ab"), Crc32NoCase("ac"));
}

// Every byte value, at every place of a text, hashes as its masked byte in
// the one-shot CRC.
TEST(MessageIdTest, EveryByteValueHashesAsTheMaskedByte) {
  // Starts at 1 because a zero byte would end the text.
  for (int value = 1; value < 256; ++value) {
    const char text[] = {'x', static_cast<char>(value), 'Y', static_cast<char>(value), 0};
    char masked[4];
    for (int i = 0; i < 4; ++i) masked[i] = static_cast<char>(text[i] & 0xDF);
    EXPECT_EQ(Crc32Bytes(masked, 4), Crc32NoCase(text)) << value;
    // The last byte and its terminator form a text of length one.
    EXPECT_EQ(Crc32Bytes(masked + 1, 1), Crc32NoCase(text + 3)) << value;
  }
}

TEST(MessageIdTest, ToColonStopsAtFirstColonAfterFirstByte) {
  EXPECT_EQ(Crc32NoCase("HasProperty(string)"), Crc32NoCaseToColon("HasProperty(string):truth"));
  EXPECT_EQ(Crc32NoCase("hasproperty(string)"), Crc32NoCaseToColon("HasProperty(string):number:x"));
  EXPECT_EQ(Crc32NoCase("name"), Crc32NoCaseToColon("Name:string"));
  // A leading ':' is hashed.
  EXPECT_EQ(Crc32NoCase(":"), Crc32NoCaseToColon(":"));
  EXPECT_EQ(Crc32NoCase(":x"), Crc32NoCaseToColon(":x:y"));
  EXPECT_NE(0u, Crc32NoCaseToColon(":x"));
  // Nothing after the terminator is read.
  const char buffer[] = {'a', 'b', 'c', 0, 'd'};
  // The result equals the hash of "abc", so the 'd' had no effect.
  EXPECT_EQ(0x008242C2u, Crc32NoCaseToColon(buffer));
}

TEST(MessageIdTest, StripParameterNames) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Names go only between the parentheses: a result type after them keeps its colon, and nested
  // types such as list(number) stay whole. Without a closing bracket the text is returned
  // unchanged.
  const Case cases[] = {
      {"CanGo(from:vector,to:vector,speed:number):truth", "CanGo(vector,vector,number):truth"},
      {"CanGo(vector,vector,number):truth", "CanGo(vector,vector,number):truth"},
      {"AddPropertyReplication(propertyId:biginteger,reliable:truth,receiver:netparticipant)",
       "AddPropertyReplication(biginteger,truth,netparticipant)"},
      {"RegisterConnectedCallback(callbackEntity:entity,callbackMessage:biginteger)",
       "RegisterConnectedCallback(entity,biginteger)"},
      {"IsSuspended:truth", "IsSuspended:truth"},
      {"StopmodeUpdate", "StopmodeUpdate"},
      {"Get(index:integer):list(entity)", "Get(integer):list(entity)"},
      {"Set(values:list(number))", "Set(list(number))"},
      {"Mixed(a:number,string)", "Mixed(number,string)"},
      {"NoClose(a:number", "NoClose(a:number"},
      {"Empty():truth", "Empty():truth"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.out, StripParameterNames(c.in).CStr()) << c.in;
  }
  // Stripping has to come before hashing to the colon, which would otherwise stop at "CanGo(from".
  EXPECT_EQ(Crc32NoCaseToColon("CanGo(vector,vector,number)"),
            Crc32NoCaseToColon(StripParameterNames("CanGo(from:vector,to:vector,speed:number):truth").CStr()));
}

}  // namespace
