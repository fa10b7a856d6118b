#include "kernel/ai/wayfind/data/xmltextparser.h"

#include <cstring>

#include "kernel/ai/wayfind/containers/array.h"
#include "kernel/ai/wayfind/data/data.h"

namespace Nav {

namespace {

// A closing tag as the parser builds it: "</key>" cut to 399 characters.
const int kXmlClosingTagBytes = 400;

bool IsXmlSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

char LowerXmlChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// "Name" in any case, and nothing around it.
bool IsNameAttribute(const char* name, uint32_t length) {
  static const char kName[] = "name";
  if (length != 4) return false;
  for (uint32_t i = 0; i < 4; ++i)
    if (LowerXmlChar(name[i]) != kName[i]) return false;
  return true;
}

// The closing tag of a key is "</key>" cut to 399 characters: its length,
// and its character at i.
uint32_t ClosingTagLength(uint32_t keyLength) {
  const uint32_t full = keyLength + 3;
  return full < kXmlClosingTagBytes - 1 ? full : kXmlClosingTagBytes - 1;
}

char ClosingTagChar(const char* key, uint32_t keyLength, uint32_t i) {
  if (i == 0) return '<';
  if (i == 1) return '/';
  return i - 2 < keyLength ? key[i - 2] : '>';
}

}  // namespace

bool CXmlTextParser::Parse(const char* text, uint32_t length, CData* root) {
  if (!text || !root) return false;
  m_cursor = text;
  m_remaining = length;
  m_status = ParseDocument(root);
  return m_status == kStatusSuccess || m_status == kStatusNoRoot;
}

void CXmlTextParser::SkipSpaces() {
  while (m_remaining > 0 && IsXmlSpace(*m_cursor)) Advance(1);
}

bool CXmlTextParser::StartsWith(const char* text, uint32_t length) const {
  if (length > m_remaining) return false;
  for (uint32_t i = 0; i < length; ++i)
    if (LowerXmlChar(m_cursor[i]) != LowerXmlChar(text[i])) return false;
  return true;
}

bool CXmlTextParser::AtClosingTag(const char* key) const {
  const uint32_t keyLength = static_cast<uint32_t>(std::strlen(key));
  const uint32_t length = ClosingTagLength(keyLength);
  if (length > m_remaining) return false;
  for (uint32_t i = 0; i < length; ++i)
    if (LowerXmlChar(m_cursor[i]) != LowerXmlChar(ClosingTagChar(key, keyLength, i))) return false;
  return true;
}

bool CXmlTextParser::Find(const char* text, uint32_t limit, uint32_t& offset) const {
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  if (limit > m_remaining) limit = m_remaining;
  if (length == 0 || length > limit) return false;
  const char first = LowerXmlChar(text[0]);
  if (length == 1 && !(first >= 'a' && first <= 'z')) {
    // One character that has no case: the library's scan.
    const void* at = std::memchr(m_cursor, first, limit);
    if (!at) return false;
    offset = static_cast<uint32_t>(static_cast<const char*>(at) - m_cursor) + 1;
    return true;
  }
  for (uint32_t at = 0; at + length <= limit; ++at) {
    if (LowerXmlChar(m_cursor[at]) != first) continue;
    uint32_t i = 1;
    while (i < length && LowerXmlChar(m_cursor[at + i]) == LowerXmlChar(text[i])) ++i;
    if (i == length) {
      offset = at + length;
      return true;
    }
  }
  return false;
}

bool CXmlTextParser::SkipPast(const char* text) {
  uint32_t offset = 0;
  if (!Find(text, offset)) return false;
  Advance(offset);
  return true;
}

uint32_t CXmlTextParser::ParseDocument(CData* root) {
  // Anything before the first '<' (a byte-order mark too) is skipped, then
  // one declaration and one comment.
  uint32_t offset = 0;
  if (Find("<", offset)) Advance(offset - 1);
  else Advance(m_remaining);
  if (StartsWith("<?")) SkipPast("?>");
  if (StartsWith("<!--")) SkipPast("-->");
  SkipSpaces();
  if (m_remaining == 0 || *m_cursor != '<') return kStatusNoRoot;
  Advance(1);
  SkipSpaces();
  if (m_remaining == 0) return kStatusBadTagName;
  uint32_t nameLength = 0;
  while (nameLength < m_remaining && m_cursor[nameLength] != '>' && !IsXmlSpace(m_cursor[nameLength])) ++nameLength;
  if (nameLength == 0 || nameLength == m_remaining) return kStatusBadTagName;
  if (!root->SetKey(m_cursor, nameLength)) return kStatusNoMemory;
  Advance(nameLength);
  SkipPast(">");

  const uint32_t status = ParseContent(root);
  if (status != kStatusSuccess) return status;

  SkipSpaces();
  while (m_remaining > 0) {
    if (!StartsWith("<!--")) return AtClosingTag("Root") ? kStatusSuccess : kStatusNoRoot;
    if (!SkipPast("-->")) return kStatusTrailingCommentUnclosed;
    SkipSpaces();
  }
  return kStatusSuccess;
}

// The elements being read are kept on a stack of their own; the root is
// level 1 and a child that would open level kMaxDataDepth + 1 fails.
uint32_t CXmlTextParser::ParseContent(CData* root) {
  CArray<CData*> open;
  if (open.PushBack(root) < 0) return kStatusNoMemory;
  while (open.GetCount() > 0) {
    CData* node = open[open.GetCount() - 1];

    // An element cut off by the end of the text is accepted, with every
    // element around it.
    if (m_remaining == 0) return kStatusSuccess;
    SkipSpaces();
    if (m_remaining == 0) return kStatusSuccess;

    if (*m_cursor != '<') {
      uint32_t offset = 0;
      if (!Find("<", offset)) return kStatusTextUnterminated;
      if (!node->SetValue(m_cursor, offset - 1)) return kStatusNoMemory;
      Advance(offset - 1);
      continue;
    }
    if (StartsWith("<!--")) {
      if (!SkipPast("-->")) return kStatusCommentUnclosed;
      continue;
    }
    if (StartsWith("<?")) {
      if (!SkipPast("?>")) return kStatusInstructionUnclosed;
      continue;
    }
    if (StartsWith("<![CDATA[")) {
      if (!SkipPast("]]>")) return kStatusCdataUnclosed;
      continue;
    }
    const char* closingKey = node->GetKey() ? node->GetKey() : "Root";
    if (AtClosingTag(closingKey)) {
      // The closing tag is right here: skipping past it is a step over it.
      Advance(ClosingTagLength(static_cast<uint32_t>(std::strlen(closingKey))));
      if (!node->GetValue() && !node->GetName() && !node->SetName("")) return kStatusNoMemory;
      open.Resize(open.GetCount() - 1, 1);
      continue;
    }
    CData* child = node->AddChild();
    if (!child) return kStatusNoMemory;
    const uint32_t status = ParseStartTag(child);
    if (status == kStatusHasContent) {
      if (open.GetCount() >= kMaxDataDepth) return kStatusTooDeep;
      if (open.PushBack(child) < 0) return kStatusNoMemory;
    } else if (status != kStatusSuccess) {
      return status;
    }
  }
  return kStatusSuccess;
}

uint32_t CXmlTextParser::ParseStartTag(CData* node) {
  if (m_remaining == 0 || *m_cursor != '<') return kStatusStartTagExpected;
  Advance(1);
  SkipSpaces();
  if (m_remaining == 0) return kStatusBadTagName;
  uint32_t nameLength = 0;
  while (nameLength < m_remaining) {
    const char c = m_cursor[nameLength];
    if (c == '>' || IsXmlSpace(c)) break;
    if (c == '/' && nameLength + 1 < m_remaining && m_cursor[nameLength + 1] == '>') break;
    ++nameLength;
  }
  if (nameLength == 0 || nameLength == m_remaining) return kStatusBadTagName;
  if (m_cursor[0] == '/') return kStatusStartTagExpected;
  if (!node->SetKey(m_cursor, nameLength)) return kStatusNoMemory;
  Advance(nameLength);
  SkipSpaces();
  ParseAttributes(node);
  if (StartsWith("/>")) {
    Advance(2);
    return kStatusSuccess;
  }
  if (m_remaining > 0 && *m_cursor == '>') {
    Advance(1);
    return kStatusHasContent;
  }
  SkipPast("\n");
  return kStatusSuccess;
}

void CXmlTextParser::ParseAttributes(CData* node) {
  // The region runs to the first '>' (to the end of the text without one).
  uint32_t regionLength = m_remaining;
  uint32_t offset = 0;
  if (Find(">", offset)) regionLength = offset - 1;
  const char* regionEnd = m_cursor + regionLength;
  auto left = [&]() { return static_cast<uint32_t>(regionEnd - m_cursor); };

  while (left() > 0) {
    while (left() > 0 && IsXmlSpace(*m_cursor)) Advance(1);
    uint32_t equals = 0;
    if (left() == 0 || StartsWith("/>") || *m_cursor == '>' || !Find("=", left(), equals)) return;
    const char* start = m_cursor;
    // The name is kept up to a NUL in it, so it is judged that way too.
    const uint32_t nameLength = static_cast<uint32_t>(strnlen(start, equals - 1));
    Advance(equals);
    while (left() > 0 && IsXmlSpace(*m_cursor)) Advance(1);
    if (left() > 0) Advance(1);  // the opening quote, whatever it is
    uint32_t quote = 0;
    if (Find("\"", left(), quote)) {
      const char* value = m_cursor;
      const uint32_t valueLength = quote - 1;
      if (IsNameAttribute(start, nameLength)) {
        node->SetName(value, valueLength);
      } else {
        node->SetAttribute(start, nameLength, value, valueLength);
      }
      // Past the first and then the second '"' after the attribute's start.
      const uint32_t consumed = static_cast<uint32_t>(m_cursor - start);
      m_cursor = start;
      m_remaining += consumed;
      for (int i = 0; i < 2; ++i) {
        uint32_t past = 0;
        if (Find("\"", left(), past)) Advance(past);
      }
    } else {
      while (left() > 0 && !IsXmlSpace(*m_cursor) && *m_cursor != '>' && !StartsWith("/>")) Advance(1);
    }
    while (left() > 0 && IsXmlSpace(*m_cursor)) Advance(1);
  }
}

}  // namespace Nav
