#pragma once
// Nav::CXmlTextParser: the XML subset the middleware's data files are
// written in, parsed into a Nav::CData tree. It is not XML: the root
// element's attributes are skipped; a text keeps its trailing blanks and
// no character or entity reference is decoded; attribute values run from
// the character after the one that follows '=' to the next '"'; comments,
// processing instructions and CDATA sections are dropped; an element cut off
// by the end of the text is accepted. Markup compares without regard to
// case. The text need not be terminated.
#include <cstdint>

namespace Nav {

class CData;

class CXmlTextParser {
public:
  enum Status : uint32_t {
    kStatusNotFound = 0xF000,              // searched text not found (internal)
    kStatusAttributesDone = 0xF001,        // attribute list finished (internal)
    kStatusSuccess = 0xF002,
    kStatusHasContent = 0xF004,            // start tag read, the element has content (internal)
    kStatusCommentUnclosed = 0x8001,       // comment in an element without "-->"
    kStatusInstructionUnclosed = 0x8002,   // processing instruction in an element without "?>"
    kStatusCdataUnclosed = 0x8004,         // CDATA section without "]]>"
    kStatusTextUnterminated = 0x8010,      // text not followed by '<' before the end
    kStatusStartTagExpected = 0x8011,      // no '<', or a closing tag where a start tag was expected
    kStatusBadTagName = 0x8012,            // tag name empty or cut off by the end of the text
    kStatusClosingTagMissing = 0x8021,
    kStatusNoRoot = 0x8030,                // no root, or trailing text (accepted by Parse)
    kStatusTrailingCommentUnclosed = 0x8031,
    kStatusNoMemory = 0x8040,              // a node could not be made
    kStatusTooDeep = 0x8041                // elements nested deeper than kMaxDataDepth
  };

  CXmlTextParser() : m_cursor(nullptr), m_remaining(0), m_status(kStatusNotFound) {}

  // True when the document ends with success or with kStatusNoRoot; the
  // nodes built stay in root either way.
  bool Parse(const char* text, uint32_t length, CData* root);
  uint32_t GetStatus() const { return m_status; }

private:
  uint32_t ParseDocument(CData* root);
  uint32_t ParseContent(CData* root);
  uint32_t ParseStartTag(CData* node);
  void ParseAttributes(CData* node);

  void SkipSpaces();
  // Offset just past the first match of text within the next limit bytes
  // (case ignored); false when there is none.
  bool Find(const char* text, uint32_t limit, uint32_t& offset) const;
  bool Find(const char* text, uint32_t& offset) const { return Find(text, m_remaining, offset); }
  // Moves past the first match; the cursor stays when there is none.
  bool SkipPast(const char* text);
  bool StartsWith(const char* text, uint32_t length) const;
  template <uint32_t N>
  bool StartsWith(const char (&text)[N]) const {
    return StartsWith(text, N - 1);
  }
  // The text begins with "</" key ">" (cut to 399 characters).
  bool AtClosingTag(const char* key) const;
  void Advance(uint32_t count) {
    m_cursor += count;
    m_remaining -= count;
  }

  const char* m_cursor;
  uint32_t m_remaining;
  uint32_t m_status;
};

}  // namespace Nav
