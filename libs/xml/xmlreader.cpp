// Reading of XML documents through expat. The parser takes its memory from
// the memory manager. Text after a self-closing tag belongs to that element
// ("<name/> text", the compact form the writer produces) unless the document
// says <?useEmptyTagHack false?>.
#include <expat.h>

#include <cstring>

#include "libs/adapter/streambuffer.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/textutils.h"
#include "libs/xml/xmldocument.h"

// The reader's access to the tree: elements, attribute values and texts are
// stored once each, and names once per document, in the document's arena.
struct XmlTreeBuilder {
  // False when no memory is left.
  static bool SetName(XmlElement* element, const char* name, int32_t length) {
    const char* interned = element->m_document->InternName(name, length);
    if (interned) element->m_name = interned;
    return interned != nullptr;
  }

  static XmlElement* AddChild(XmlElement* parent, const char* name, int32_t length) {
    const char* interned = parent->m_document->InternName(name, length);
    if (!interned) return nullptr;
    GrowChildren(parent);
    XmlElement* child = parent->AddChild("");
    if (child) child->m_name = interned;
    return child;
  }

  // Sets an attribute from the parser: its name is unescaped first when it
  // holds an escape sequence (all of them hold a '-'). One pass over the
  // name finds its length, its hash and whether it holds a '-'.
  static bool SetParsedAttribute(XmlElement* element, const char* rawName, const char* value) {
    uint32_t hash = XmlDocument::kNameHashSeed;
    bool dash = false;
    const char* end = rawName;
    for (; *end; ++end) {
      hash = XmlDocument::HashNameStep(hash, *end);
      dash |= *end == '-';
    }
    if (dash) {
      const Str name = UnescapeXmlName(rawName);
      return SetAttribute(element, element->m_document->InternName(name.CStr(), name.Length()), value);
    }
    const int32_t length = static_cast<int32_t>(end - rawName);
    return SetAttribute(element, element->m_document->InternHashedName(rawName, length, hash), value);
  }

  static bool SetAttribute(XmlElement* element, const char* interned, const char* value) {
    XmlArena* arena = &element->m_document->m_arena;
    XmlAttributeText* stored = interned ? element->FindOrAddAttribute(interned) : nullptr;
    if (!stored) return false;
    XmlElement::AssignArenaText(*stored, value, static_cast<int32_t>(strlen(value)), arena);
    return true;
  }

  // Room for count more attributes, so that the texts kept in the arena are
  // not copied out of it when the array grows; a new element's array is cut
  // from the arena. False when no memory is left.
  static bool ReserveAttributes(XmlElement* element, int32_t count) {
    vec<XmlElement::Attribute>& attributes = element->m_attributes;
    if (attributes.Capacity() == 0 && count <= vec<XmlElement::Attribute>::kMaxCount) {
      void* block = element->m_document->m_arena.Allocate(static_cast<int32_t>(sizeof(XmlElement::Attribute)) * count);
      if (block) {
        attributes.InitWithLocalBuffer(block, count, attributes.GetMemoryCategory());
        attributes.SetAllocatorId(ALLOCATOR_DEFAULT);
        return true;
      }
    }
    return attributes.Reserve(attributes.Count() + count);
  }

  // Gives a full child array twice the room, cut from the arena; the old
  // array stays there unused (at most as much again). Without arena memory
  // the array grows on its own when the child is added.
  static void GrowChildren(XmlElement* parent) {
    vec<XmlElement*>& children = parent->m_children;
    const int count = children.Count();
    if (count < children.Capacity() || count > vec<XmlElement*>::kMaxCount / 2) return;
    const int capacity = count < 4 ? 4 : count * 2;
    XmlElement** block = static_cast<XmlElement**>(
        parent->m_document->m_arena.Allocate(static_cast<int32_t>(sizeof(XmlElement*)) * capacity));
    if (!block) return;
    if (count > 0) memcpy(static_cast<void*>(block), children.Data(), sizeof(XmlElement*) * count);
    children.InitWithLocalBuffer(block, capacity, children.GetMemoryCategory());
    children.SetAllocatorId(ALLOCATOR_DEFAULT);
    for (int i = 0; i < count; ++i) children.PushBack(block[i]);
  }

  // The length characters gathered for an element while it was open join
  // its text; with trim set the whole text is then trimmed (the element is
  // closed). chars[length] must be writable: it may be overwritten.
  static void AddText(XmlElement* element, char* chars, int32_t length, bool trim) {
    if (element->m_text.IsEmpty()) {
      if (trim) {
        while (length > 0 && strdetail::IsSpace(chars[length - 1])) --length;
        while (length > 0 && strdetail::IsSpace(*chars)) {
          ++chars;
          --length;
        }
      }
      chars[length] = 0;
      XmlElement::AssignArenaText(element->m_text, chars, length, &element->m_document->m_arena);
    } else {
      element->AppendText(chars, length);
      if (trim) element->m_text.Trim();
    }
  }
};

namespace {

// The character data of every open element, in one buffer: an element's
// text runs from its start mark to the next one's (the top element's: to the
// end). A child's text is taken away when it closes, before its parent's
// text goes on, so every open element's text stays in one piece.
struct GatheredText {
  char* data = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;  // always above count once there is a buffer

  GatheredText() {}
  GatheredText(const GatheredText&) = delete;
  GatheredText& operator=(const GatheredText&) = delete;
  ~GatheredText() { FreeMem(data); }

  // False when no memory is left (nothing appended then).
  bool Append(const char* chars, int32_t length) {
    const int64_t needed = static_cast<int64_t>(count) + length + 1;
    if (needed > capacity) {
      int64_t grown = capacity < 1024 ? 1024 : static_cast<int64_t>(capacity) * 2;
      if (grown < needed) grown = needed;
      if (grown > INT32_MAX) grown = needed;
      if (grown > INT32_MAX) return false;
      char* block = static_cast<char*>(ReallocMayFail(data, static_cast<size_t>(grown)));
      if (!block) return false;
      data = block;
      capacity = static_cast<int32_t>(grown);
    }
    memcpy(data + count, chars, static_cast<size_t>(length));
    count += length;
    return true;
  }
};

struct ReaderState {
  XML_Parser parser;
  XmlDocument* document;
  vec<XmlElement*> stack;
  // Where each open element's text starts in text.
  vec<int32_t> textStarts;
  GatheredText text;
  bool pendingClose;
  // Set when a handler stopped the parser; the parse then ends as an error.
  bool failed;
  // The document's useEmptyTagHack answer, asked again after every
  // processing instruction (the only way the options change while reading).
  bool emptyTagHack;

  ReaderState(XML_Parser p, XmlDocument* d)
      : parser(p),
        document(d),
        stack(XmlElement::kMemoryCategory, ALLOCATOR_DEFAULT),
        textStarts(XmlElement::kMemoryCategory, ALLOCATOR_DEFAULT),
        pendingClose(false),
        failed(false),
        emptyTagHack(d->UsesEmptyTagHackOnRead()) {}
};

void Fail(ReaderState* state, const char* format, const char* name) {
  FormLogLine(format, name, static_cast<int>(XML_GetCurrentLineNumber(state->parser)));
  state->failed = true;
  XML_StopParser(state->parser, XML_FALSE);
}

void PopTop(ReaderState* state) {
  const int32_t depth = state->stack.Count() - 1;
  const int32_t start = state->textStarts[depth];
  GatheredText& text = state->text;
  // An element that never met character data has no buffer to point into.
  char empty[1] = {0};
  char* chars = text.data ? text.data + start : empty;
  XmlTreeBuilder::AddText(state->stack.Back(), chars, text.count - start, true);
  text.count = start;
  state->stack.Erase(depth);
  state->textStarts.Erase(depth);
}

// Elements left open by an error keep the text read so far, untrimmed. From
// the top down: terminating a text writes over the first character of the
// text above it.
void KeepOpenTexts(ReaderState* state) {
  for (int32_t depth = state->stack.Count() - 1; depth >= 0; --depth) {
    const int32_t start = state->textStarts[depth];
    const int32_t end = depth + 1 < state->stack.Count() ? state->textStarts[depth + 1] : state->text.count;
    if (end > start) XmlTreeBuilder::AddText(state->stack[depth], state->text.data + start, end - start, false);
  }
}

void ClosePending(ReaderState* state) {
  if (!state->pendingClose) return;
  state->pendingClose = false;
  if (state->stack.Count() > 0) PopTop(state);
}

void XMLCALL OnStartElement(void* userData, const XML_Char* rawName, const XML_Char** attributes) {
  ReaderState* state = static_cast<ReaderState*>(userData);
  if (state->failed) return;
  ClosePending(state);

  // The name without surrounding white space.
  const char* begin = rawName;
  while (strdetail::IsSpace(*begin)) ++begin;
  int32_t length = static_cast<int32_t>(strlen(begin));
  while (length > 0 && strdetail::IsSpace(begin[length - 1])) --length;
  XmlText trimmed;
  if (begin[length] != 0) trimmed = XmlText(begin, length);
  const char* name = begin[length] != 0 ? trimmed.CStr() : begin;

  if (state->stack.Count() >= XmlDocument::kMaxReadDepth) {
    Fail(state, "[XML] Element '%s' in line %d nests too deep\n", name);
    return;
  }

  XmlElement* element = nullptr;
  if (state->stack.Count() == 0) {
    element = state->document->GetRoot();
    if (!XmlTreeBuilder::SetName(element, begin, length)) {
      Fail(state, "[XML] No memory for the name of element '%s' in line %d\n", name);
      return;
    }
  } else {
    element = XmlTreeBuilder::AddChild(state->stack.Back(), name, length);
    if (!element) {
      Fail(state, "[XML] No memory for element '%s' in line %d\n", name);
      return;
    }
  }
  if (!state->textStarts.PushBack(state->text.count)) {
    Fail(state, "[XML] No memory to open element '%s' in line %d\n", name);
    return;
  }
  if (!state->stack.PushBack(element)) {
    state->textStarts.Erase(state->textStarts.Count() - 1);
    Fail(state, "[XML] No memory to open element '%s' in line %d\n", name);
    return;
  }
  element->SetLine(static_cast<int32_t>(XML_GetCurrentLineNumber(state->parser)));

  int32_t attributeCount = 0;
  while (attributes[attributeCount * 2]) ++attributeCount;
  if (attributeCount > 0 && !XmlTreeBuilder::ReserveAttributes(element, attributeCount)) {
    Fail(state, "[XML] No memory for an attribute of '%s' in line %d\n", name);
    return;
  }
  for (int i = 0; attributes[i]; i += 2) {
    if (!XmlTreeBuilder::SetParsedAttribute(element, attributes[i], attributes[i + 1])) {
      Fail(state, "[XML] No memory for an attribute of '%s' in line %d\n", name);
      return;
    }
  }
}

void XMLCALL OnEndElement(void* userData, const XML_Char*) {
  ReaderState* state = static_cast<ReaderState*>(userData);
  if (state->failed) return;
  ClosePending(state);
  if (state->stack.Count() == 0) return;
  // A byte count of 0: the end of a self-closing tag, whose element stays
  // open for the text that follows it.
  if (XML_GetCurrentByteCount(state->parser) == 0 && state->emptyTagHack) {
    state->pendingClose = true;
    return;
  }
  PopTop(state);
}

void XMLCALL OnCharacterData(void* userData, const XML_Char* chars, int length) {
  ReaderState* state = static_cast<ReaderState*>(userData);
  if (state->failed || state->stack.Count() == 0) return;
  // (The parser never reports a NUL: it is no XML character.)
  if (!state->text.Append(chars, length)) {
    Fail(state, "[XML] No memory for the text of '%s' in line %d\n", state->stack.Back()->GetName());
  }
}

void XMLCALL OnProcessingInstruction(void* userData, const XML_Char* target, const XML_Char* data) {
  ReaderState* state = static_cast<ReaderState*>(userData);
  if (state->failed) return;
  state->document->SetOption(target, data);
  state->emptyTagHack = state->document->UsesEmptyTagHackOnRead();
}

void* XMLCALL ParserMalloc(size_t size) { return MallocMayFail(size); }
void* XMLCALL ParserRealloc(void* block, size_t size) { return ReallocMayFail(block, size); }
void XMLCALL ParserFree(void* block) { FreeMem(block); }

}  // namespace

bool XmlDocument::Read(StreamBuffer& stream) {
  static const XML_Memory_Handling_Suite memorySuite = {ParserMalloc, ParserRealloc, ParserFree};
  XML_Parser parser = XML_ParserCreate_MM("UTF-8", &memorySuite, nullptr);
  if (!parser) {
    FormWarning("XML_PARSEERROR", "Could not create the XML parser for file '%s'", stream.GetName());
    return false;
  }

  m_arena.ExpectBytes(stream.GetBytesLeft());
  ReaderState state(parser, this);
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, OnStartElement, OnEndElement);
  XML_SetCharacterDataHandler(parser, OnCharacterData);
  XML_SetProcessingInstructionHandler(parser, OnProcessingInstruction);

  bool result = true;
  for (;;) {
    void* buffer = XML_GetBuffer(parser, kReadChunkSize);
    if (!buffer) {
      FormWarning("XML_PARSEERROR", "XML parse error line %d in file '%s'. Error-code: %d",
                  static_cast<int>(XML_GetCurrentLineNumber(parser)), stream.GetName(),
                  static_cast<int>(XML_GetErrorCode(parser)));
      result = false;
      break;
    }
    const int32_t count = stream.Read(buffer, kReadChunkSize);
    if (count < 0) {
      FormWarning("XML_PARSEERROR", "Could not read file: '%s': %d", stream.GetName(),
                  static_cast<int>(XML_GetCurrentLineNumber(parser)));
      result = false;
      break;
    }
    const bool final = count == 0;
    if (XML_ParseBuffer(parser, count, final) != XML_STATUS_OK || state.failed) {
      FormWarning("XML_PARSEERROR", "XML parse error line %d in file '%s'. Error-code: %d",
                  static_cast<int>(XML_GetCurrentLineNumber(parser)), stream.GetName(),
                  static_cast<int>(XML_GetErrorCode(parser)));
      result = false;
      break;
    }
    if (final) {
      // A self-closing root keeps the text that followed it.
      ClosePending(&state);
      break;
    }
  }

  KeepOpenTexts(&state);
  XML_ParserFree(parser);
  return result;
}
