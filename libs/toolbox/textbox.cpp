#include "libs/toolbox/textbox.h"

#include <cmath>

#include "libs/toolbox/logsink.h"
#include "libs/toolbox/str.h"

TextBox::TextBox(float left, float top, float right, float bottom, TextBoxFont* font)
    : m_left(left),
      m_top(top),
      m_right(right),
      m_bottom(bottom),
      m_cursor{left, top},
      m_tabSize(4.0f),
      m_wrapWords(0),
      m_font(font),
      m_colour(1.0f, 1.0f, 1.0f, 1.0f) {}

void TextBox::SetRect(float left, float top, float right, float bottom) {
  m_cursor.x += left - m_left;
  m_cursor.y += top - m_top;
  m_left = left;
  m_top = top;
  m_right = right;
  m_bottom = bottom;
}

void TextBox::SetFont(TextBoxFont* font, const Vector4& colour) {
  m_font = font;
  m_colour = colour;
}

void TextBox::ClampPoint(TextBoxPoint& point) const {
  if (point.x > m_right) point.x = m_right;
  if (point.x < m_left) point.x = m_left;
  if (point.y > m_bottom) point.y = m_bottom;
  if (point.y < m_top) point.y = m_top;
}

void TextBox::SetCursorCell(int column, int row) {
  const float spaceWidth = m_font ? m_font->GetCharWidth(' ') : 0.0f;
  const float lineHeight = m_font ? m_font->GetLineHeight() : 0.0f;
  m_cursor.x = m_left + static_cast<float>(column) * spaceWidth;
  m_cursor.y = m_top + static_cast<float>(row) * lineHeight;
  ClampPoint(m_cursor);
}

void TextBox::NewLine() {
  m_cursor.x = m_left;
  if (m_font) m_cursor.y += m_font->GetLineHeight();
}

int32_t TextBox::NextToken(const char* text) {
  if (!text || text[0] == 0) return 0;
  if (text[0] == '\n' || text[0] == '\t') return 1;
  int32_t length = 0;
  while (text[length] != 0 && text[length] != ' ' && text[length] != '\t' && text[length] != '\n') ++length;
  while (text[length] == ' ') ++length;
  return length;
}

void TextBox::Print(const char* text) {
  if (!text) return;
  if (!m_font) {
    FormLogLine("TextBox::Print: no font, text not drawn");
    return;
  }
  const char* rest = text;
  for (int32_t length = NextToken(rest); length > 0; rest += length, length = NextToken(rest)) {
    if (rest[0] == '\n') {
      NewLine();
    } else if (rest[0] == '\t') {
      Tab();
    } else {
      PrintWord(rest, length);
    }
  }
}

void TextBox::Tab() {
  const float width = m_font->GetCharWidth(' ') * m_tabSize;
  // Without a width there is no next stop to move to.
  if (!(width > 0.0f)) return;
  m_cursor.x = m_left + (std::floor((m_cursor.x - m_left) / width) + 1.0f) * width;
  if (m_cursor.x > m_right) NewLine();
}

void TextBox::PrintWord(const char* word, int32_t length) {
  // Only the letters decide where the word goes; its trailing spaces may hang
  // past the right edge, so a line never starts with them.
  int32_t letters = length;
  while (letters > 0 && word[letters - 1] == ' ') --letters;

  if (m_wrapWords && m_cursor.x > m_left && m_cursor.x + Width(word, letters) > m_right) NewLine();

  // Break the word while it runs past the right edge: draw the longest prefix
  // that fits and go on with the rest on the next line.
  while (letters > 0 && m_cursor.x + Width(word, letters) > m_right) {
    int32_t fit = 0;
    while (fit + 1 < letters && m_cursor.x + Width(word, fit + 1) <= m_right) ++fit;
    if (fit == 0) {
      if (m_cursor.x > m_left) {
        NewLine();
        continue;
      }
      // Not even one character fits a whole line: it is drawn anyway, so
      // nothing is lost and every line makes progress. The last one is drawn
      // below with the word's trailing spaces.
      fit = 1;
      if (fit == letters) break;
    }
    Draw(word, fit);
    word += fit;
    length -= fit;
    letters -= fit;
    NewLine();
  }
  if (length > 0) {
    Draw(word, length);
    m_cursor.x += Width(word, length);
  }
}

float TextBox::Width(const char* text, int32_t length) const {
  if (length <= 0) return 0.0f;
  const Str piece(text, length);
  return m_font->GetTextWidth(piece.CStr());
}

void TextBox::Draw(const char* text, int32_t length) {
  const Str piece(text, length);
  m_font->DrawText(piece.CStr(), m_colour.x, m_colour.y, m_colour.z, m_colour.w, m_cursor.x, m_cursor.y);
}
