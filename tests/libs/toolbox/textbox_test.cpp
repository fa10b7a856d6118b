#include "libs/toolbox/textbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A fixed-width font: every glyph m_charWidth wide with m_spacing between
// glyphs; it records what it draws.
class FakeFont : public TextBoxFont {
public:
  struct Drawn {
    std::string text;
    float x;
    float y;
    bool operator==(const Drawn& o) const { return text == o.text && x == o.x && y == o.y; }
  };

  FakeFont(float charWidth, float lineHeight, float spacing = 0.0f)
      : m_charWidth(charWidth), m_lineHeight(lineHeight), m_spacing(spacing) {}

  float GetLineHeight() const override { return m_lineHeight; }
  float GetCharWidth(int) const override { return m_charWidth; }
  float GetTextWidth(const char* text) const override {
    const float n = static_cast<float>(std::strlen(text));
    return n == 0 ? 0.0f : n * m_charWidth + (n - 1) * m_spacing;
  }
  void DrawText(const char* text, float r, float g, float b, float a, float x, float y) override {
    m_drawn.push_back({text, x, y});
    m_lastColour = {r, g, b, a};
  }

  std::vector<Drawn> m_drawn;
  std::vector<float> m_lastColour;

private:
  float m_charWidth;
  float m_lineHeight;
  float m_spacing;
};

void PrintTo(const FakeFont::Drawn& d, std::ostream* os) { *os << '"' << d.text << "\" at " << d.x << "," << d.y; }

std::string Joined(const std::vector<FakeFont::Drawn>& drawn) {
  std::string all;
  for (const auto& d : drawn) all += d.text;
  return all;
}

TEST(TextBoxTest, NextToken) {
  const struct {
    const char* text;
    int32_t length;
  } cases[] = {
      {"", 0},        {"\n", 1},       {"\tabc", 1},     {"word", 4},         {"word  next", 6},
      {"word\tx", 4}, {"word\nx", 4},  {"  lead", 2},    {"a \t", 2},         {"word \n", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(c.length, TextBox::NextToken(c.text)) << '"' << c.text << '"';
  EXPECT_EQ(0, TextBox::NextToken(nullptr));
}

TEST(TextBoxTest, WordsLinesAndColour) {
  FakeFont font(10, 20);
  TextBox box(100, 50, 300, 250, &font);
  EXPECT_EQ(4.0f, box.GetTabSize());
  EXPECT_EQ(0, box.GetWrapWords());
  box.Print("ab cd\nef");
  const std::vector<FakeFont::Drawn> expected = {{"ab ", 100, 50}, {"cd", 130, 50}, {"ef", 100, 70}};
  EXPECT_EQ(expected, font.m_drawn);
  EXPECT_EQ(120.0f, box.GetCursor().x);
  EXPECT_EQ(70.0f, box.GetCursor().y);
  EXPECT_EQ((std::vector<float>{1, 1, 1, 1}), font.m_lastColour);

  box.SetFont(&font, Vector4(0.5f, 0.25f, 0, 1));
  box.Print("x");
  EXPECT_EQ((std::vector<float>{0.5f, 0.25f, 0, 1}), font.m_lastColour);
}

TEST(TextBoxTest, TabsMoveToTheNextStopFromTheLeftEdge) {
  FakeFont font(10, 20);
  // Stops every 40 pixels from x = 5: 45, 85, 125, ...
  TextBox box(5, 0, 200, 100, &font);
  box.Print("\t");
  EXPECT_EQ(45.0f, box.GetCursor().x);
  // Exactly on a stop: on to the next one.
  box.Print("\t");
  EXPECT_EQ(85.0f, box.GetCursor().x);
  box.Print("abc\t");
  EXPECT_EQ(125.0f, box.GetCursor().x);
  ASSERT_EQ(1u, font.m_drawn.size());
  EXPECT_EQ(85.0f, font.m_drawn[0].x);

  // A stop beyond the right edge starts a new line.
  box.Print("\t");
  EXPECT_EQ(165.0f, box.GetCursor().x);
  box.Print("\t");
  EXPECT_EQ(5.0f, box.GetCursor().x);
  EXPECT_EQ(20.0f, box.GetCursor().y);

  box.SetTabSize(2);
  box.Print("\t");
  EXPECT_EQ(25.0f, box.GetCursor().x);

  // A tab of no width stays where it is instead of dividing by zero.
  box.SetTabSize(0);
  box.Print("\tz");
  EXPECT_EQ(35.0f, box.GetCursor().x);
  FakeFont narrow(0, 20);
  box.SetFont(&narrow, Vector4(1, 1, 1, 1));
  box.Print("\t");
  EXPECT_EQ(35.0f, box.GetCursor().x);
}

TEST(TextBoxTest, WrappingAndBreakingLongWords) {
  const struct {
    int wrapWords;
    float width;
    const char* text;
    std::vector<FakeFont::Drawn> drawn;
  } cases[] = {
      // Without wrapping a word that runs past the edge is broken there.
      {0, 60, "abcd efgh", {{"abcd ", 0, 0}, {"e", 50, 0}, {"fgh", 0, 20}}},
      // With wrapping it moves to the next line whole.
      {1, 60, "abcd efgh", {{"abcd ", 0, 0}, {"efgh", 0, 20}}},
      // Trailing spaces hang past the edge: "abcdef" fills the line exactly.
      {1, 60, "abcdef   gh", {{"abcdef   ", 0, 0}, {"gh", 0, 20}}},
      {0, 60, "abcdef   gh", {{"abcdef   ", 0, 0}, {"gh", 0, 20}}},
      // A word wider than the whole box goes over as many lines as it needs,
      // with no empty line before it.
      {1, 30, "abcdefgh", {{"abc", 0, 0}, {"def", 0, 20}, {"gh", 0, 40}}},
      {0, 30, "ab cdefgh", {{"ab ", 0, 0}, {"cde", 0, 20}, {"fgh", 0, 40}}},
      // A box narrower than one character: one character per line, none lost.
      {0, 5, "abc", {{"a", 0, 0}, {"b", 0, 20}, {"c", 0, 40}}},
      {1, 0, "ab c", {{"a", 0, 0}, {"b ", 0, 20}, {"c", 0, 40}}},
  };
  for (const auto& c : cases) {
    FakeFont font(10, 20);
    TextBox box(0, 0, c.width, 1000, &font);
    box.SetWrapWords(c.wrapWords);
    box.Print(c.text);
    EXPECT_EQ(c.drawn, font.m_drawn) << c.text << " width " << c.width << " wrap " << c.wrapWords;
  }
}

TEST(TextBoxTest, BreakingMeasuresWithTheFontsSpacing) {
  // Glyphs 10 wide with 5 between them: "abc" is 40 wide, "abcd" 55.
  FakeFont font(10, 20, 5);
  TextBox box(0, 0, 50, 1000, &font);
  box.Print("abcdefgh");
  const std::vector<FakeFont::Drawn> expected = {{"abc", 0, 0}, {"def", 0, 20}, {"gh", 0, 40}};
  EXPECT_EQ(expected, font.m_drawn);
  EXPECT_EQ("abcdefgh", Joined(font.m_drawn));
  EXPECT_EQ(25.0f, box.GetCursor().x);
}

TEST(TextBoxTest, CellsRectAndClamping) {
  FakeFont font(8, 16);
  TextBox box(100, 200, 300, 400, &font);
  box.SetCursorCell(2, 3);
  EXPECT_EQ(116.0f, box.GetCursor().x);
  EXPECT_EQ(248.0f, box.GetCursor().y);
  box.SetCursorCell(1000, -5);
  EXPECT_EQ(300.0f, box.GetCursor().x);
  EXPECT_EQ(200.0f, box.GetCursor().y);

  box.SetCursorCell(1, 1);
  box.SetRect(110, 190, 310, 390);
  EXPECT_EQ(118.0f, box.GetCursor().x);
  EXPECT_EQ(206.0f, box.GetCursor().y);
  box.NewLine();
  EXPECT_EQ(110.0f, box.GetCursor().x);
  EXPECT_EQ(222.0f, box.GetCursor().y);

  TextBoxPoint point = {0, 1000};
  box.ClampPoint(point);
  EXPECT_EQ(110.0f, point.x);
  EXPECT_EQ(390.0f, point.y);
  point = {150, 300};
  box.ClampPoint(point);
  EXPECT_EQ(150.0f, point.x);
  EXPECT_EQ(300.0f, point.y);
}

TEST(TextBoxTest, NoFontOrNoTextDrawsNothing) {
  TextBox box(10, 20, 100, 100, nullptr);
  box.Print("abc\tdef\n");
  box.NewLine();
  box.SetCursorCell(3, 3);
  EXPECT_EQ(10.0f, box.GetCursor().x);
  EXPECT_EQ(20.0f, box.GetCursor().y);

  FakeFont font(10, 20);
  box.SetFont(&font, Vector4(1, 1, 1, 1));
  box.Print(nullptr);
  box.Print("");
  EXPECT_TRUE(font.m_drawn.empty());
}

}  // namespace
