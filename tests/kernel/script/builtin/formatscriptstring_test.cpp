/*
 * Calls a printf-like script text formatter with a count and a variable list of type and value
 * pairs, then compares the heap text it returns. A '%' with digits picks an argument by position,
 * and a '%' with a letter takes the next one in order. A reference that cannot be served cuts the
 * text at that point. The fixture registers the data types before each test, because the type
 * globals in the argument lists come from there.
 */
#include "kernel/script/builtin/formatscriptstring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernel/script/interface/datatyperegistry.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/strutils.h"
#include "tests/support/logcapture.h"

namespace {

class FormatScriptStringTest : public ::testing::Test {
protected:
  void SetUp() override { m_registry.CreateBuiltinDataTypes(); }

  // Takes over a result text.
  static std::string Take(char* text) {
    // EXPECT_NE does not return, so a null result is reported and then compared as an empty text.
    EXPECT_NE(nullptr, text);
    std::string copy = text ? text : "";
    FreeMem(text);
    return copy;
  }

  DataTypeRegistry m_registry;
};

TEST_F(FormatScriptStringTest, ReferencesToIntegerArguments) {
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"a%sb%1c", "a5b7c"},      // in order, then by number (the 'c' stays)
      {"50%", ""},               // a '%' at the end empties everything
      {"100%%", "100%%"},        // "%%" stays two characters
      {"%0%0%1", "557"},         // numbers do not advance the counter
      {"%1%d%d", "757"},
      {"%s %s %s", "5 7 "},      // a third argument does not exist
      {"x%2y", "x"},
      {"%007!", ""},             // 7: past the end
      {"%000!", "5!"},
      {"%99999999999999999999z", ""},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // "%1%d%d" gives "757": %1 reads the 7, and the first %d still starts at argument 0.
    EXPECT_EQ(c.expected, Take(FormatScriptString(2, c.format, g_integerType, 5, g_integerType, 7))) << c.format;
  }
}

TEST_F(FormatScriptStringTest, EachKindIsReadInItsOwnForm) {
  char* text = StrDup("text", 64, 0);
  // The quaternion is passed as x, y, z, w but printed with w first. The big integer is passed as
  // two words, high one first: 1 * 2^32 + 2 = 4294967298.
  EXPECT_EQ("1.500000|1.000000 2.000000 3.000000|1.000000 2.000000 3.000000 4.000000|4294967298|text|true|-3",
            Take(FormatScriptString(7, "%n|%v|%q|%b|%s|%t|%i", g_numberType, 1.5, g_vectorType, 1.0, 2.0, 3.0,
                                    g_quaternionType, 2.0, 3.0, 4.0, 1.0, g_bigIntegerType, 1u, 2u, g_stringType,
                                    text, g_truthType, 1, g_integerType, -3)));
  FreeMem(text);
}

TEST_F(FormatScriptStringTest, HexadecimalOnlyForHeapValues) {
  char* text = StrDup("text", 64, 0);
  char expected[32];
  snprintf(expected, sizeof(expected), "<%x>", static_cast<unsigned>(reinterpret_cast<uintptr_t>(text)));
  EXPECT_EQ(expected, Take(FormatScriptString(1, "<%x>", g_stringType, text)));
  EXPECT_EQ("a", Take(FormatScriptString(1, "a%Xb", g_integerType, 255)));
  // After a number the 'x' is plain text.
  EXPECT_EQ("a255xb", Take(FormatScriptString(1, "a%0xb", g_integerType, 255)));
  FreeMem(text);
}

TEST_F(FormatScriptStringTest, NullTypeOrFormat) {
  // Reading has to stop at the null type, because the announced third argument is not passed.
  EXPECT_EQ("1", Take(FormatScriptString(3, "%0%1%2", g_integerType, 1, static_cast<const DataType*>(nullptr))));
  EXPECT_EQ("", Take(FormatScriptString(0, nullptr)));
  EXPECT_EQ("", Take(FormatScriptString(-4, "%s")));
}

// Pastes a digit onto the prefix, so TEN_ARGUMENTS(10) passes the integers 100 to 109 and five
// such blocks fill arguments 0 to 49 with 100 to 149.
#define TEN_ARGUMENTS(t)                                                                                   \
  g_integerType, t##0, g_integerType, t##1, g_integerType, t##2, g_integerType, t##3, g_integerType, t##4, \
      g_integerType, t##5, g_integerType, t##6, g_integerType, t##7, g_integerType, t##8, g_integerType, t##9

TEST_F(FormatScriptStringTest, MoreThanFiftyArgumentsAreCut) {
  LogCapture capture;
  // 1000 announced, 51 passed: only 50 are read, so the 51st (999) is never
  // reached and a reference to it ends the text.
  const std::string text =
      Take(FormatScriptString(1000, "%0,%49,%50,", TEN_ARGUMENTS(10), TEN_ARGUMENTS(11), TEN_ARGUMENTS(12),
                              TEN_ARGUMENTS(13), TEN_ARGUMENTS(14), g_integerType, 999));
  EXPECT_EQ("100,149,", text);
  EXPECT_NE(std::string::npos, capture.Text().find("1000 arguments given"));
  EXPECT_EQ("149", Take(FormatScriptString(50, "%49", TEN_ARGUMENTS(10), TEN_ARGUMENTS(11), TEN_ARGUMENTS(12),
                                           TEN_ARGUMENTS(13), TEN_ARGUMENTS(14))));
}

}  // namespace
