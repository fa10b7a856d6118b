// Printing of XML documents: tab indentation, single-quoted attributes
// (double quotes on request), long start tags broken into one attribute per
// line, and the optional compact form "<name/> text" for text-only elements.
//
// The text is appended, escaped on the way, into one buffer that goes to the
// stream whenever it fills and at the end.
#include <cstring>

#include "libs/adapter/streambuffer.h"
#include "libs/xml/xmldocument.h"

namespace {

// What a character becomes in each place of the output (null: itself). One
// pass gives the same text as the escapes applied one after another (attribute
// names: the name escape, then the markup escape; attribute values: the
// markup and quote escape, then the newline escape), since no replacement
// holds a character that a later escape replaces. Element texts also keep
// their carriage returns as references: a parser reads a bare carriage
// return as a newline.
enum EscapeKind { kMarkup, kText, kAttributeName, kAttributeValue, kEscapeKinds };

struct EscapeTables {
  const char* entries[kEscapeKinds][256];
  EscapeTables() {
    memset(entries, 0, sizeof(entries));
    for (int kind = 0; kind < kEscapeKinds; ++kind) {
      entries[kind][static_cast<unsigned char>('&')] = "&amp;";
      entries[kind][static_cast<unsigned char>('<')] = "&lt;";
      entries[kind][static_cast<unsigned char>('>')] = "&gt;";
    }
    entries[kText][static_cast<unsigned char>('\r')] = "&#xD;";
    entries[kAttributeName][static_cast<unsigned char>(':')] = "--";
    entries[kAttributeName][static_cast<unsigned char>('(')] = "_-";
    entries[kAttributeName][static_cast<unsigned char>(')')] = "-_";
    entries[kAttributeValue][static_cast<unsigned char>('"')] = "&quot;";
    entries[kAttributeValue][static_cast<unsigned char>('\'')] = "&apos;";
    entries[kAttributeValue][static_cast<unsigned char>('\n')] = "&#xA;";
    entries[kAttributeValue][static_cast<unsigned char>('\r')] = "&#xD;";
    entries[kAttributeValue][static_cast<unsigned char>('\t')] = "&#x9;";
  }
};

const EscapeTables& Tables() {
  static const EscapeTables tables;
  return tables;
}

// The output buffer: appends go to a fixed block that is written to the
// stream when full. A stream reports a failed write through its error state
// or a negative count (text files count the bytes that reached the file,
// which differs from the count given).
class WriteBuffer {
public:
  explicit WriteBuffer(StreamBuffer& stream) : m_stream(stream) {}

  void Append(const char* text, size_t length) {
    if (m_length + length > sizeof(m_data)) {
      Flush();
      if (length > sizeof(m_data)) {
        WriteOut(text, length);
        return;
      }
    }
    memcpy(m_data + m_length, text, length);
    m_length += length;
  }
  void Append(const char* text) { Append(text, strlen(text)); }
  void Append(char c) {
    if (m_length == sizeof(m_data)) Flush();
    m_data[m_length++] = c;
  }
  void Indent(int depth) {
    for (int i = 0; i < depth; ++i) Append('\t');
  }
  // An attribute name: ':' as "--", '(' as "_-", ')' as "-_", which the
  // reader turns back. A ':' after a '-' or '_' of the name itself, or at
  // its start, stays as it is: "--" there would pair with that character
  // (or begin the name with '-', which no reader accepts), and a plain ':'
  // reads back as itself.
  void AppendAttributeName(const char* name) {
    const char* const* entries = Tables().entries[kAttributeName];
    char previous = '\0';  // the name's last character, when it went out as itself
    for (const char* p = name; *p; ++p) {
      const bool keepColon = *p == ':' && (p == name || previous == '-' || previous == '_');
      const char* replacement = keepColon ? nullptr : entries[static_cast<unsigned char>(*p)];
      if (replacement) {
        Append(replacement);
        previous = '\0';
      } else {
        Append(*p);
        previous = *p;
      }
    }
  }
  // Runs of characters that stay go in one copy.
  void AppendEscaped(const char* text, EscapeKind kind) {
    const char* const* entries = Tables().entries[kind];
    const char* run = text;
    const char* p = text;
    for (; *p; ++p) {
      const char* replacement = entries[static_cast<unsigned char>(*p)];
      if (!replacement) continue;
      Append(run, static_cast<size_t>(p - run));
      Append(replacement);
      run = p + 1;
    }
    Append(run, static_cast<size_t>(p - run));
  }

  bool Flush() {
    if (m_length > 0) WriteOut(m_data, m_length);
    m_length = 0;
    return m_ok;
  }

private:
  void WriteOut(const char* data, size_t length) {
    // Pieces below 2 GiB, as the stream counts in 32 bits.
    while (length > 0) {
      const int32_t piece = static_cast<int32_t>(length > 0x40000000u ? 0x40000000u : length);
      if (m_stream.Write(data, piece) < 0) m_ok = false;
      data += piece;
      length -= static_cast<size_t>(piece);
    }
  }

  StreamBuffer& m_stream;
  char m_data[16384];
  size_t m_length = 0;
  bool m_ok = true;
};

}  // namespace

// Appends the element and its subtree to out.
void XmlElement::WriteTo(void* buffer, int depth) const {
  WriteBuffer& out = *static_cast<WriteBuffer*>(buffer);
  bool longAttributes = m_longAttributes;
  if (!longAttributes && m_attributes.Count() > 0) {
    // The length of " name='value'" for each attribute, raw name and value.
    int64_t total = 0;
    for (const Attribute& attribute : m_attributes) {
      total += 4 + static_cast<int64_t>(strlen(attribute.name)) + attribute.value.Length();
      if (total > kLongAttributeLimit) break;
    }
    longAttributes = total > kLongAttributeLimit;
  }

  const bool emptyTagForm = m_document && m_document->GetWriteEmptyTagForm();
  if (emptyTagForm && m_attributes.Count() == 0 && m_children.Count() == 0 &&
      m_text.FindChar('\n') == XmlText::npos) {
    out.Indent(depth);
    out.Append('<');
    out.AppendEscaped(m_name, kMarkup);
    out.Append("/> ", 3);
    out.AppendEscaped(m_text.CStr(), kText);
    out.Append('\n');
    return;
  }

  out.Indent(depth);
  out.Append('<');
  out.AppendEscaped(m_name, kMarkup);

  const char quote = (m_document && m_document->GetWriteDoubleQuotes()) ? '"' : '\'';
  for (const Attribute& attribute : m_attributes) {
    if (longAttributes) {
      out.Append('\n');
      out.Indent(depth + 1);
    } else {
      out.Append(' ');
    }
    out.AppendAttributeName(attribute.name);
    out.Append('=');
    out.Append(quote);
    out.AppendEscaped(attribute.value.CStr(), kAttributeValue);
    out.Append(quote);
  }

  const bool closesItself = m_children.Count() == 0 && m_text.IsEmpty();
  if (closesItself) {
    if (longAttributes) {
      out.Append('\n');
      out.Indent(depth);
    }
    out.Append("/>\n", 3);
    return;
  }
  out.Append(">\n", 2);

  if (!m_text.IsEmpty()) {
    out.Indent(depth + 1);
    out.AppendEscaped(m_text.CStr(), kText);
    out.Append('\n');
  }

  for (int i = 0; i < m_children.Count(); ++i) m_children[i]->WriteTo(buffer, depth + 1);

  out.Indent(depth);
  out.Append("</", 2);
  out.AppendEscaped(m_name, kMarkup);
  out.Append(">\n", 2);
}

bool XmlElement::Write(StreamBuffer& stream, int depth) const {
  WriteBuffer out(stream);
  WriteTo(&out, depth);
  return out.Flush() && !stream.HasError();
}

bool XmlDocument::Write(StreamBuffer& stream) const {
  WriteBuffer out(stream);
  if (m_writeHeader) {
    out.Append("<?xml version=\"1.0\" ?>\n");
    out.Append(m_writeEmptyTagForm ? "<?useEmptyTagHack true?>\n" : "<?useEmptyTagHack false?>\n");
    out.Append("<!-- Written by the Velmar Engine. -->\n");
  }
  m_root->WriteTo(&out, 0);
  return out.Flush() && !stream.HasError();
}
