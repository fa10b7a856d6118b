/*
 * Checks that SplitByChar yields one more field than there are separators, keeping empty pieces,
 * by converting its output to standard strings and comparing whole lists.
 */
#include "libs/toolbox/strsplit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Fields(const vec<Str>& v) {
  std::vector<std::string> out;
  // Copying by Length() rather than up to the terminator makes a wrong stored length fail the
  // comparison.
  for (const Str& s : v) out.push_back(std::string(s.CStr(), s.Length()));
  return out;
}

TEST(SplitByCharTest, EveryPieceIsAField) {
  const struct {
    const char* text;
    char separator;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,b,", ',', {"a", "b", ""}},
      {"", ',', {""}},
      {"a,,b", ',', {"a", "", "b"}},
      {",", ',', {"", ""}},
      {"no separator here", ',', {"no separator here"}},
      {"key value  end", ' ', {"key", "value", "", "end"}},
      {"a longer first field;x", ';', {"a longer first field", "x"}},
  };
  for (const auto& c : cases) {
    // SplitByChar appends, so each case needs its own vector.
    vec<Str> out(31, ALLOCATOR_DEFAULT);
    EXPECT_TRUE(SplitByChar(c.text, out, c.separator));
    EXPECT_EQ(Fields(out), c.fields) << '"' << c.text << '"';
  }
}

TEST(SplitByCharTest, AppendsToExistingFields) {
  vec<Str> out(31, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(out.PushBack("kept"));
  EXPECT_TRUE(SplitByChar("x|y", out, '|'));
  // Null text counts as empty text: it succeeds and adds the final "" expected below.
  EXPECT_TRUE(SplitByChar(nullptr, out, '|'));
  EXPECT_EQ(Fields(out), (std::vector<std::string>{"kept", "x", "y", ""}));
}

}  // namespace
