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

  static bool SetAttribute(XmlElement* element, const char* name, int32_t nameLength, const char* value) {
    XmlArena* arena = &element->m_document->m_arena;
    const char* interned = element->m_document->InternName(name, nameLength);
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

  // The text gathered for an element while it was open joins its text;
  // with trim set the whole text is then trimmed (the element is closed).
  static void AddText(XmlElement* element, XmlText& gathered, bool trim) {
    if (element->m_text.IsEmpty()) {
      if (trim) gathered.Trim();
      XmlElement::AssignArenaText(element->m_text, gathered.CStr(), gathered.Length(),
                                  &element->m_document->m_arena);
    } else {
      element->m_text.AppendStr(gathered);
      if (trim) element->m_text.Trim();
    }
    gathered.AssignCStr("");
  }
};

namespace {

struct ReaderState {
  XML_Parser parser;
  XmlDocument* document;
  vec<XmlElement*> stack;
  // The character data of each open element, gathered until it closes; kept
  // for the next element at the same depth so that its storage is reused.
  vec<XmlText> texts;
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
        texts(XmlElement::kMemoryCategory, ALLOCATOR_DEFAULT),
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
  XmlTreeBuilder::AddText(state->stack.Back(), state->texts[depth], true);
  state->stack.Erase(depth);
}

// Elements left open by an error keep the text read so far, untrimmed.
void KeepOpenTexts(ReaderState* state) {
  for (int32_t depth = 0; depth < state->stack.Count(); ++depth) {
    if (!state->texts[depth].IsEmpty()) XmlTreeBuilder::AddText(state->stack[depth], state->texts[depth], false);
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
  if (state->texts.Count() == state->stack.Count() && !state->texts.PushBack(XmlText())) {
    Fail(state, "[XML] No memory to open element '%s' in line %d\n", name);
    return;
  }
  if (!state->stack.PushBack(element)) {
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
    // Every escape sequence of attribute names holds a '-'.
    const int32_t nameLength = static_cast<int32_t>(strlen(attributes[i]));
    bool stored;
    if (memchr(attributes[i], '-', static_cast<size_t>(nameLength))) {
      const Str attributeName = UnescapeXmlName(attributes[i]);
      stored = XmlTreeBuilder::SetAttribute(element, attributeName.CStr(), attributeName.Length(), attributes[i + 1]);
    } else {
      stored = XmlTreeBuilder::SetAttribute(element, attributes[i], nameLength, attributes[i + 1]);
    }
    if (!stored) {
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
  XmlText& gathered = state->texts[state->stack.Count() - 1];
  // Through a terminated copy on the stack, piece by piece, as
  // XmlElement::AppendText takes it: a NUL ends what is appended.
  char piece[1024];
  while (length > 0) {
    const int take = length < static_cast<int>(sizeof(piece)) - 1 ? length : static_cast<int>(sizeof(piece)) - 1;
    memcpy(piece, chars, static_cast<size_t>(take));
    piece[take] = 0;
    gathered.AppendCStr(piece);
    chars += take;
    length -= take;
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
