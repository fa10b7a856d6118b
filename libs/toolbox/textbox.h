#pragma once
#include <cstdint>

#include "libs/toolbox/vector.h"

// What the text box needs of a font: measuring and drawing narrow texts. The
// engine's font buffers provide these operations under the same names.
class TextBoxFont {
public:
  virtual ~TextBoxFont() {}
  virtual float GetLineHeight() const = 0;
  virtual float GetCharWidth(int code) const = 0;
  // Width of a NUL-terminated text, spacing between glyphs included.
  virtual float GetTextWidth(const char* text) const = 0;
  // Draws a NUL-terminated text with its top-left at (x, y).
  virtual void DrawText(const char* text, float r, float g, float b, float a, float x, float y) = 0;
};

struct TextBoxPoint {
  float x;
  float y;
};

// Lays out text in a rectangle: words are drawn one after another from the
// cursor, "\n" starts a new line, "\t" moves to the next tab stop, and a word
// that runs past the right edge is broken over as many lines as it needs
// (with wrapWords set, a word that does not fit the rest of the line first
// moves to a new line). Spaces after a word may hang past the right edge;
// they never start a line. Text below the bottom edge is still drawn.
// Tab stops and cells count from the rectangle's left and top edges.
class TextBox {
public:
  TextBox(float left, float top, float right, float bottom, TextBoxFont* font);

  // Moves the cursor by the change of the top-left corner.
  void SetRect(float left, float top, float right, float bottom);
  void SetFont(TextBoxFont* font, const Vector4& colour);
  // Clamps x into [left, right] and y into [top, bottom] (left and top win
  // when the rectangle is inverted).
  void ClampPoint(TextBoxPoint& point) const;
  // Places the cursor at the cell of the given column (in space widths) and
  // row (in lines) from the top-left corner, clamped into the rectangle.
  void SetCursorCell(int column, int row);
  void NewLine();
  // Lays out and draws text; a null text or a box without font draws nothing.
  void Print(const char* text);

  // Length of the token that starts text: 0 at the end, 1 for "\n" or "\t",
  // otherwise the run up to the first space, tab or line feed plus the spaces
  // after it.
  static int32_t NextToken(const char* text);

  const TextBoxPoint& GetCursor() const { return m_cursor; }
  void SetCursor(const TextBoxPoint& cursor) { m_cursor = cursor; }
  float GetTabSize() const { return m_tabSize; }
  void SetTabSize(float tabSize) { m_tabSize = tabSize; }
  int GetWrapWords() const { return m_wrapWords; }
  void SetWrapWords(int wrapWords) { m_wrapWords = wrapWords; }
  TextBoxFont* GetFont() const { return m_font; }
  const Vector4& GetColour() const { return m_colour; }

private:
  void Tab();
  void PrintWord(const char* word, int32_t length);
  float Width(const char* text, int32_t length) const;
  void Draw(const char* text, int32_t length);

  float m_left;
  float m_top;
  float m_right;
  float m_bottom;
  TextBoxPoint m_cursor;
  // In space widths.
  float m_tabSize;
  int m_wrapWords;
  TextBoxFont* m_font;
  Vector4 m_colour;
};
