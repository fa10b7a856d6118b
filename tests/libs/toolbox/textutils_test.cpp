/*
 * Pins down helpers for path splitting, separated lists, XML name escaping, case-insensitive
 * comparison and Pascal/camel conversion, mostly through tables of inputs and expected outputs.
 * Each row goes through the helper, and a Str result is turned into a standard string by S or
 * TextFields, so a failed check prints readable text beside its input. The tests share no state
 * and can run in any order. Null and empty inputs are covered as well, as part of the behaviour
 * callers can rely on.
 */
#include "libs/toolbox/textutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Built from the stored length, not up to the terminator, so a Str whose length disagrees with its
// text fails the comparison.
std::string S(const Str& s) { return std::string(s.CStr(), s.Length()); }

std::vector<std::string> TextFields(const vec<Str>& v) {
  std::vector<std::string> out;
  for (const Str& s : v) out.push_back(S(s));
  return out;
}

TEST(SplitPathTest, DirectoryNameAndExtension) {
  const struct {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  } cases[] = {
      {"data/models/box.xml", "data/models/", "box", "xml"},
      {"a.b/c", "a.b/", "c", ""},
      {"models\\box", "models\\", "box", ""},
      {"box.tar.gz", "", "box.tar", "gz"},
      {"box", "", "box", ""},
      {"", "", "", ""},
      {"dir/", "dir/", "", ""},
      {"dir/.hidden", "dir/", "", "hidden"},
      {"name.", "", "name", ""},
      // A '/' anywhere wins over later backslashes.
      {"a\\b/c\\d.e", "a\\b/", "c\\d", "e"},
      {"a.b\\c", "a.b\\", "c", ""},
  };
  // The outputs start as "old", so a part that comes out empty must really be written. For "a.b/c"
  // the dot belongs to the directory and the extension is empty; for "box.tar.gz" the last dot
  // splits. The three single-part getters must agree with SplitPath on each row.
  for (const auto& c : cases) {
    Str directory("old");
    Str name("old");
    Str extension("old");
    SplitPath(c.path, &directory, &name, &extension);
    EXPECT_EQ(c.directory, S(directory)) << c.path;
    EXPECT_EQ(c.name, S(name)) << c.path;
    EXPECT_EQ(c.extension, S(extension)) << c.path;
    EXPECT_EQ(c.directory, S(GetPathDirectory(c.path))) << c.path;
    EXPECT_EQ(c.name, S(GetPathBaseName(c.path))) << c.path;
    EXPECT_EQ(c.extension, S(GetPathExtension(c.path))) << c.path;
  }
}

TEST(SplitPathTest, NullOutputsAndLongPaths) {
  // Any output may be skipped, the extension included.
  Str extension;
  SplitPath("a/b.c", nullptr, nullptr, &extension);
  EXPECT_EQ("c", S(extension));
  Str name;
  SplitPath("a/b.c", nullptr, &name, nullptr);
  EXPECT_EQ("b", S(name));
  SplitPath("a/b.c", nullptr, nullptr, nullptr);

  EXPECT_EQ("", S(GetPathBaseName(nullptr)));
  EXPECT_EQ("", S(GetPathDirectory(nullptr)));

  // Paths beyond 255 characters are split whole, nothing cut.
  const std::string directory = std::string(300, 'd') + "/";
  // 301 + 300 + 4 = 605 characters, with both the directory and the name longer than 255 on their
  // own.
  const std::string path = directory + std::string(300, 'n') + ".ext";
  EXPECT_EQ(directory, S(GetPathDirectory(path.c_str())));
  EXPECT_EQ(std::string(300, 'n'), S(GetPathBaseName(path.c_str())));
  EXPECT_EQ("ext", S(GetPathExtension(path.c_str())));
}

TEST(SplitPathTest, AlphaVariantPath) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"tex/stone.dds", "pre:tex/stone_A.dds"},
      {"tex/stone", "pre:tex/stone_A."},
      {"stone.bmp", "pre:stone_A.bmp"},
  };
  for (const auto& c : cases) {
    // The text already present must survive, as the helper appends. The dot is written even
    // without an extension: "tex/stone" gives "tex/stone_A.".
    Str text("pre:");
    AppendAlphaVariantPath(c.path, text);
    EXPECT_EQ(c.expected, S(text)) << c.path;
  }
}

TEST(SplitStringTest, RunsBetweenSeparators) {
  const struct {
    const char* separators;
    const char* text;
    std::vector<std::string> fields;
  } cases[] = {
      {",", ",a,,b,", {"a", "b"}},
      {",", "no separator", {"no separator"}},
      {",", "", {}},
      {",", ",,,", {}},
      {", \t", "x, y\t\tz ,w", {"x", "y", "z", "w"}},
      {"", "whole text", {"whole text"}},
      {nullptr, "whole text", {"whole text"}},
      {",", nullptr, {}},
  };
  for (const auto& c : cases) {
    vec<Str> list(31, ALLOCATOR_DEFAULT);
    // An element placed beforehand shows that SplitString appends to the list instead of replacing
    // it. Empty runs yield no field, so ",a,,b," adds just "a" and "b"; null text adds nothing yet
    // still counts as success.
    ASSERT_TRUE(list.PushBack("kept"));
    EXPECT_TRUE(SplitString(c.separators, c.text, list));
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.fields.begin(), c.fields.end());
    EXPECT_EQ(expected, TextFields(list)) << (c.text ? c.text : "(null)");
  }
}

TEST(XmlNameTest, EscapeAndUnescape) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"Play(number):truth", "Play_-number-_--truth"},
      {"plain", "plain"},
      {"", ""},
      {"f(list(string),dict(number)):list(truth)", "f_-list_-string-_,dict_-number-_-_--list_-truth-_"},
      {"()::)(", "_--_-----__-"},
  };
  // "(" becomes "_-", ")" becomes "-_" and ":" becomes "--"; other characters pass through. So
  // "):" turns into "-_--", and unescaping has to find the same pair boundaries again.
  for (const auto& c : cases) {
    EXPECT_EQ(c.escaped, S(EscapeXmlName(c.text))) << c.text;
    EXPECT_EQ(c.text, S(UnescapeXmlName(c.escaped))) << c.escaped;
  }
  // Pairs are taken left to right, "--" first.
  EXPECT_EQ(":-", S(UnescapeXmlName("---")));
  // "_-" is consumed as "(" before the "-_" that overlaps it can be seen, which leaves a lone "_".
  EXPECT_EQ("(_", S(UnescapeXmlName("_-_")));
  EXPECT_EQ("", S(EscapeXmlName(nullptr)));
  EXPECT_EQ("", S(UnescapeXmlName(nullptr)));
}

TEST(CompareNoCaseNTest, Cases) {
  const struct {
    const char* a;
    const char* b;
    int n;
    int sign;
  } cases[] = {
      {"Data/Models", "DATA/models", 11, 0},
      {"abcX", "ABCy", 3, 0},
      {"abcX", "ABCy", 4, -1},
      {"abc", "abc", 100, 0},
      {"abc", "abd", 0, 0},
      {"b", "a", 1, 1},
      // A terminator is not a space: the shorter text is smaller and nothing
      // past its end is read.
      {"a", "a ", 5, -1},
      {"a ", "a", 5, 1},
      {"", "", 3, 0},
      {nullptr, "", 3, 0},
      {nullptr, "x", 3, -1},
  };
  for (const auto& c : cases) {
    const int result = CompareNoCaseN(c.a, c.b, c.n);
    // Reduced to its sign, since the table fixes the order and not the size of the difference.
    const int sign = result < 0 ? -1 : (result > 0 ? 1 : 0);
    EXPECT_EQ(c.sign, sign) << (c.a ? c.a : "(null)") << " vs " << c.b << " n=" << c.n;
  }
  // The result is the difference of the first unequal pair.
  EXPECT_EQ('c' - 'x', CompareNoCaseN("abc", "abx", 3));
  // Bytes count as unsigned: 233 - 101 = 132, where a signed reading would give a negative result.
  EXPECT_EQ(0xE9 - 'e', CompareNoCaseN("\xe9", "e", 1));
}

TEST(CaseConversionTest, PascalAndCamel) {
  const struct {
    const char* text;
    const char* pascal;
    const char* camel;
  } cases[] = {
      {"hello world_foo", "HelloWorldFoo", "helloWorldFoo"},
      {"_leading  spaces__", "LeadingSpaces", "leadingSpaces"},
      {"Already", "Already", "already"},
      {"x", "X", "x"},
      {" _ ", "", ""},
      {"", "", ""},
      {"a1_2b", "A12b", "a12b"},
      {"\xe9t\xe9", "\xe9t\xe9", "\xe9t\xe9"},
  };
  // Spaces and underscores end a word and are dropped, however many stand in a row. The character
  // after them is upper-cased if it is a letter: in "a1_2b" that is the digit 2, so the "b" stays
  // small. Byte 0xE9 is left unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(c.pascal, S(ToPascalCase(c.text))) << c.text;
    EXPECT_EQ(c.camel, S(ToCamelCase(c.text))) << c.text;
  }
  EXPECT_EQ("", S(ToPascalCase(nullptr)));
  EXPECT_EQ("", S(ToCamelCase(nullptr)));
}

}  // namespace
