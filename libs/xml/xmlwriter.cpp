// Printing of XML documents: tab indentation, single-quoted attributes
// (double quotes on request), long start tags broken into one attribute per
// line, and the optional compact form "<name/> text" for text-only elements.
#include <cstring>

#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/textutils.h"
#include "libs/xml/xmldocument.h"

namespace {

// Records a failed print of the stream's formatted printer.
inline void Check(bool& ok, int32_t printed) {
  if (printed < 0) ok = false;
}

}  // namespace

bool XmlElement::Write(StreamBuffer& stream, int depth) const {
  bool ok = true;
  const XmlText name = XmlEscape(m_name.CStr(), 0);
  const XmlText text = XmlEscape(m_text.CStr(), 0);
  XmlText indent;
  for (int i = 0; i < depth; ++i) indent += '\t';

  bool longAttributes = m_longAttributes;
  if (!longAttributes && m_attributeOrder.Count() > 0) {
    // The length of " name='value'" for each attribute, raw name and value.
    int64_t total = 0;
    for (int i = 0; i < m_attributeOrder.Count(); ++i) {
      const XmlAttributeText* attributeName = m_attributeOrder[i];
      total += 4 + attributeName->Length() + m_attributes.FindValue(*attributeName)->Length();
    }
    longAttributes = total > kLongAttributeLimit;
  }

  const bool emptyTagForm = m_document && m_document->GetWriteEmptyTagForm();
  if (emptyTagForm && m_attributeOrder.Count() == 0 && m_children.Count() == 0 && text.FindChar('\n') == XmlText::npos) {
    Check(ok, stream.Printf("%s<%s/> %s\n", indent.CStr(), name.CStr(), text.CStr()));
    return ok && !stream.HasError();
  }

  Check(ok, stream.Printf("%s<%s", indent.CStr(), name.CStr()));

  XmlText separator(" ");
  if (longAttributes) {
    separator = "\n";
    separator += indent;
    separator += '\t';
  }
  const char* quote = (m_document && m_document->GetWriteDoubleQuotes()) ? "\"" : "'";
  for (int i = 0; i < m_attributeOrder.Count(); ++i) {
    const XmlAttributeText* attributeName = m_attributeOrder[i];
    const Str escapedName = EscapeXmlName(attributeName->CStr());
    const XmlText n = XmlEscape(escapedName.CStr(), 0);
    const XmlText quoted = XmlEscape(m_attributes.FindValue(*attributeName)->CStr(), 1);
    const XmlText v = XmlEscapeNewlines(quoted.CStr());
    Check(ok, stream.Printf("%s%s=%s%s%s", separator.CStr(), n.CStr(), quote, v.CStr(), quote));
  }

  const bool closesItself = m_children.Count() == 0 && m_text.IsEmpty();
  if (closesItself) {
    if (longAttributes) {
      Check(ok, stream.Printf("\n%s/>", indent.CStr()));
    } else {
      Check(ok, stream.Printf("/>"));
    }
    Check(ok, stream.Printf("\n"));
  } else {
    Check(ok, stream.Printf(">"));
    Check(ok, stream.Printf("\n"));
  }

  if (!text.IsEmpty()) Check(ok, stream.Printf("%s\t%s\n", indent.CStr(), text.CStr()));

  for (int i = 0; i < m_children.Count(); ++i) {
    if (!m_children[i]->Write(stream, depth + 1)) ok = false;
  }

  if (!closesItself) Check(ok, stream.Printf("%s</%s>\n", indent.CStr(), name.CStr()));
  return ok && !stream.HasError();
}

bool XmlDocument::Write(StreamBuffer& stream) const {
  bool ok = true;
  if (m_writeHeader) {
    Check(ok, stream.Printf("<?xml version=\"1.0\" ?>\n"));
    Check(ok, stream.Printf("<?useEmptyTagHack %s?>\n", m_writeEmptyTagForm ? "true" : "false"));
    Check(ok, stream.Printf("<!-- Written by the Velmar Engine. -->\n"));
  }
  const bool rootOk = m_root->Write(stream, 0);
  return ok && rootOk;
}
