#include "libs/xml/xmldocument.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/textutils.h"

namespace {

// The non-empty items of a comma-separated list.
bool SplitList(const char* list, vec<Str>& items) { return SplitString(",", list, items); }

// A map key for looking up or inserting a name: short names are copied into
// a buffer on the stack that the key borrows, so that a lookup allocates
// nothing; longer ones get a heap copy.
template <class Text>
class BorrowedKey {
public:
  explicit BorrowedKey(const char* name) {
    const size_t length = strlen(name);
    if (length < sizeof(m_buffer)) {
      memcpy(m_buffer, name, length);
      m_key.AttachBuffer(m_buffer, static_cast<int32_t>(length), sizeof(m_buffer), false);
    } else {
      m_key.AssignCStr(name);
    }
  }
  const Text& Get() const { return m_key; }

private:
  char m_buffer[128];
  Text m_key;
};
typedef BorrowedKey<XmlAttributeText> KeyText;

}  // namespace

// ---------------------------------------------------------------- XmlElement

XmlElement::XmlElement(const char* name, XmlDocument* document)
    : m_line(-1),
      m_longAttributes(false),
      m_name(""),
      m_attributes(115, ALLOCATOR_DEFAULT),
      m_attributeIndex(nullptr),
      m_children(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_document(document) {
  if (name && *name) SetName(name);
}

void XmlElement::SetName(const char* name) {
  if (!name) name = "";
  const char* interned = m_document->InternName(name, static_cast<int32_t>(strlen(name)));
  if (interned) m_name = interned;
}

// Children live in the document's arena: they are destroyed here and their
// storage goes with the arena.
XmlElement::~XmlElement() {
  for (int i = 0; i < m_children.Count(); ++i) m_children[i]->~XmlElement();
  delete m_attributeIndex;
}

XmlElement* XmlElement::AddChild(const char* name) {
  void* block = m_document->m_arena.Allocate(sizeof(XmlElement));
  if (!block) {
    FormLogLine("[XML] No memory for the child element '%s' of '%s'\n", name ? name : "", m_name);
    return nullptr;
  }
  XmlElement* child = new (block) XmlElement(name, m_document);
  if ((name && *name && !*child->m_name) || !m_children.PushBack(child)) {
    FormLogLine("[XML] No memory to add the child element '%s' to '%s'\n", name ? name : "", m_name);
    child->~XmlElement();
    return nullptr;
  }
  return child;
}

namespace {

template <class Text>
void AssignTextInArena(Text& target, const char* text, int32_t length, XmlArena* arena) {
  if (length < Text::kInlineCapacity || length < target.GetCapacity()) {
    target.AssignCStr(text);
    return;
  }
  char* copy = arena->CopyText(text, length);
  // Without arena memory the string takes storage of its own.
  if (!copy || !target.AttachBuffer(copy, length, static_cast<uint32_t>(length) + 1, false)) target.AssignCStr(text);
}

}  // namespace

void XmlElement::AssignArenaText(XmlText& target, const char* text, int32_t length, XmlArena* arena) {
  AssignTextInArena(target, text, length, arena);
}

void XmlElement::AssignArenaText(XmlAttributeText& target, const char* text, int32_t length, XmlArena* arena) {
  AssignTextInArena(target, text, length, arena);
}

// ------------------------------------------------------------------ XmlArena

XmlArena::~XmlArena() {
  while (m_chunks) {
    Chunk* next = m_chunks->next;
    FreeMem(m_chunks);
    m_chunks = next;
  }
}

namespace {

// Asks the system to back [begin, begin + size) with huge pages: one fault
// then maps 2 MB instead of 4 KB. Only advice: without it the pages are
// ordinary ones.
void AdviseHugePages(uint8_t* begin, int64_t size) { madvise(begin, static_cast<size_t>(size), MADV_HUGEPAGE); }

}  // namespace

uint8_t* XmlArena::NewChunk(int64_t room, Chunk** outChunk) {
  const bool large = room >= kHugePageSize;
  if (large) room = (room + kHugePageSize - 1) & ~static_cast<int64_t>(kHugePageSize - 1);
  // A large room needs the slack to start on a huge-page boundary; the
  // skipped bytes are never touched, so they take no memory.
  const int64_t bytes = kChunkHeader + room + (large ? kHugePageSize : 0);
  if (bytes > INT32_MAX) return nullptr;
  Chunk* chunk = static_cast<Chunk*>(
      TrackedAllocMayFail(XmlElement::kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, static_cast<int32_t>(bytes)));
  if (!chunk) {
    FormLogLine("[XML] No memory for %d bytes of document storage\n", static_cast<int>(bytes));
    return nullptr;
  }
  *outChunk = chunk;
  uint8_t* start = reinterpret_cast<uint8_t*>(chunk) + kChunkHeader;
  if (!large) return start;
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(start) + kHugePageSize - 1) & ~static_cast<uintptr_t>(kHugePageSize - 1);
  start = reinterpret_cast<uint8_t*>(aligned);
  AdviseHugePages(start, room);
  return start;
}

void* XmlArena::Allocate(int32_t size) {
  if (size < 0) return nullptr;
  const int64_t rounded = (static_cast<int64_t>(size) + 7) & ~int64_t(7);
  // (An empty request on a fresh arena still gets a chunk: null means no memory.)
  if (rounded <= m_end - m_cursor && m_cursor) {
    void* result = m_cursor;
    m_cursor += rounded;
    return result;
  }
  // A request larger than a quarter of the first chunk gets a chunk of its
  // own, kept behind the current one so that the current one's room is not
  // lost.
  const bool own = rounded > kChunkSize / 4;
  const int32_t room = m_nextRoom;
  Chunk* chunk = nullptr;
  uint8_t* start = NewChunk(own ? rounded : room, &chunk);
  if (!start) return nullptr;
  if (own && m_chunks) {
    chunk->next = m_chunks->next;
    m_chunks->next = chunk;
    return start;
  }
  chunk->next = m_chunks;
  m_chunks = chunk;
  if (own) {
    m_cursor = m_end = start + rounded;
    return start;
  }
  m_chunkRoom = room;
  if (room < kLargeChunkSize) m_nextRoom = room * 2;
  m_cursor = start + rounded;
  m_end = start + room;
  return start;
}

void XmlArena::ExpectBytes(int64_t bytes) {
  int32_t room = kChunkSize;
  while (room < kLargeChunkSize && bytes >= static_cast<int64_t>(room) * 2) room *= 2;
  if (room > m_nextRoom) m_nextRoom = room;
}

char* XmlArena::CopyText(const char* chars, int32_t count) {
  if (count < 0 || count == INT32_MAX) return nullptr;
  char* copy = static_cast<char*>(Allocate(count + 1));
  if (!copy) return nullptr;
  memcpy(copy, chars, static_cast<size_t>(count));
  copy[count] = 0;
  return copy;
}

XmlElement* XmlElement::FindChild(const char* name) const {
  if (!name) return nullptr;
  for (int i = 0; i < m_children.Count(); ++i) {
    if (strcmp(m_children[i]->m_name, name) == 0) return m_children[i];
  }
  return nullptr;
}

void XmlElement::AppendText(const char* chars, int32_t count) {
  // Through a terminated copy on the stack, piece by piece.
  char piece[1024];
  while (count > 0) {
    const int32_t take = count < static_cast<int32_t>(sizeof(piece)) - 1 ? count : sizeof(piece) - 1;
    memcpy(piece, chars, take);
    piece[take] = 0;
    m_text.AppendCStr(piece);
    chars += take;
    count -= take;
  }
}

bool XmlElement::SetAttribute(const char* name, const char* value) {
  if (!name) return false;
  const char* interned = m_document->InternName(name, static_cast<int32_t>(strlen(name)));
  XmlAttributeText* stored = interned ? FindOrAddAttribute(interned) : nullptr;
  if (!stored) return false;
  stored->AssignCStr(value ? value : "");
  return true;
}

int32_t XmlElement::FindAttribute(const char* name) const {
  const int32_t count = m_attributes.Count();
  if (count < kIndexedAttributes) {
    for (int32_t i = 0; i < count; ++i) {
      if (strcmp(m_attributes[i].name, name) == 0) return i;
    }
    return -1;
  }
  const KeyText key(name);
  const int32_t* at = m_attributeIndex->FindValue(key.Get());
  return at ? *at : -1;
}

// Names of one document are stored once each: the same name is the same
// pointer.
int32_t XmlElement::FindInternedAttribute(const char* internedName) const {
  const int32_t count = m_attributes.Count();
  if (count >= kIndexedAttributes) return FindAttribute(internedName);
  for (int32_t i = 0; i < count; ++i) {
    if (m_attributes[i].name == internedName) return i;
  }
  return -1;
}

bool XmlElement::IndexLastAttribute() {
  const int32_t count = m_attributes.Count();
  if (count < kIndexedAttributes) return true;
  if (!m_attributeIndex) {
    void* block = TrackedNew(sizeof(AttributeIndex), 115, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
    if (!block) return false;
    m_attributeIndex = new (block) AttributeIndex(115, ALLOCATOR_DEFAULT, false);
  }
  for (int32_t i = count == kIndexedAttributes ? 0 : count - 1; i < count; ++i) {
    if (!m_attributeIndex->InsertOrAssign(XmlAttributeText(m_attributes[i].name), i)) {
      m_attributeIndex->Clear();
      return false;
    }
  }
  return true;
}

XmlAttributeText* XmlElement::FindOrAddAttribute(const char* internedName) {
  const int32_t at = FindInternedAttribute(internedName);
  if (at >= 0) return &m_attributes[at].value;
  // A new name joins the attribute order.
  if (m_attributes.PushBack(Attribute())) {
    m_attributes.Back().name = internedName;
    if (IndexLastAttribute()) return &m_attributes.Back().value;
    m_attributes.Erase(m_attributes.Count() - 1);
  }
  FormLogLine("[XML] No memory for the attribute '%s' of '%s'\n", internedName, m_name);
  return nullptr;
}

bool XmlElement::SetAttributeInt(const char* name, int32_t value) {
  char buffer[32];
  snprintf(buffer, sizeof(buffer), "%d", value);
  return SetAttribute(name, buffer);
}

bool XmlElement::SetAttributeFloat(const char* name, float value) {
  char buffer[64];
  snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value));
  // Six decimals lose small and long fractions; fall back to the shortest
  // form that always converts back to the same float.
  if (static_cast<float>(atof(buffer)) != value) {
    snprintf(buffer, sizeof(buffer), "%.9g", static_cast<double>(value));
  }
  return SetAttribute(name, buffer);
}

bool XmlElement::SetAttributeInt64(const char* name, int64_t value) {
  char buffer[32];
  snprintf(buffer, sizeof(buffer), "%" PRId64, value);
  return SetAttribute(name, buffer);
}

bool XmlElement::SetAttributeFromList(const char* name, const char* list, int index) {
  vec<Str> items;
  if (!SplitList(list, items) || index < 0 || index >= items.Count()) {
    FormLogLine("[XML] Item %d is not in the list '%s' for the attribute '%s'\n", index, list ? list : "",
                name ? name : "");
    return false;
  }
  return SetAttribute(name, items[index].CStr());
}

const char* XmlElement::GetAttributeValue(const char* name) const {
  if (!name) return nullptr;
  const int32_t at = FindAttribute(name);
  return at >= 0 ? m_attributes[at].value.CStr() : nullptr;
}

bool XmlElement::GetAttributeInt(const char* name, int32_t& out) const {
  const char* value = GetAttributeValue(name);
  if (!value) return false;
  out = static_cast<int32_t>(strtol(value, nullptr, 10));
  return true;
}

bool XmlElement::GetAttributeFloat(const char* name, float& out) const {
  const char* value = GetAttributeValue(name);
  if (!value) return false;
  out = static_cast<float>(atof(value));
  return true;
}

bool XmlElement::GetAttributeInt64(const char* name, int64_t& out) const {
  const char* value = GetAttributeValue(name);
  if (!value) return false;
  out = static_cast<int64_t>(strtoll(value, nullptr, 10));
  return true;
}

bool XmlElement::GetAttributeEnum(const char* name, const char* list, int& outIndex) const {
  const char* value = GetAttributeValue(name);
  if (!value) return false;
  vec<Str> items;
  SplitList(list, items);
  for (int index = 0; index < items.Count(); ++index) {
    if (items[index] == value) {
      outIndex = index;
      return true;
    }
  }
  return false;
}

bool XmlElement::GetAttributeByIndex(int index, const char** outName, const char** outValue) const {
  if (index < 0 || index >= m_attributes.Count()) {
    FormLogLine("[XML] Attribute index %d is out of range for '%s' (%d attributes)\n", index, m_name,
                m_attributes.Count());
    return false;
  }
  *outName = m_attributes[index].name;
  *outValue = m_attributes[index].value.CStr();
  return true;
}

// --------------------------------------------------------------- XmlDocument

XmlDocument::XmlDocument()
    : m_names(nullptr),
      m_nameCapacity(0),
      m_nameCount(0),
      m_root(new XmlElement("", this)),
      m_options(101, ALLOCATOR_DEFAULT, false),
      m_writeEmptyTagForm(false),
      m_writeHeader(true),
      m_writeDoubleQuotes(false) {
  SetOption("useEmptyTagHack", "true");
}

XmlDocument::~XmlDocument() { delete m_root; }

const char* XmlDocument::InternHashedName(const char* chars, int32_t length, uint32_t hash) {
  if (length == 0) return "";
  if (m_nameCapacity > 0) {
    const uint32_t mask = static_cast<uint32_t>(m_nameCapacity) - 1;
    for (uint32_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const NameEntry& entry = m_names[slot];
      if (!entry.name) break;
      if (entry.hash == hash && entry.length == length && memcmp(entry.name, chars, static_cast<size_t>(length)) == 0) {
        return entry.name;
      }
    }
  }
  if ((m_nameCount + 1) * 2 > m_nameCapacity && !GrowNames()) return nullptr;
  char* copy = m_arena.CopyText(chars, length);
  if (!copy) return nullptr;
  const uint32_t mask = static_cast<uint32_t>(m_nameCapacity) - 1;
  uint32_t slot = hash & mask;
  while (m_names[slot].name) slot = (slot + 1) & mask;
  m_names[slot] = {copy, hash, length};
  ++m_nameCount;
  return copy;
}

bool XmlDocument::GrowNames() {
  const int64_t capacity = m_nameCapacity == 0 ? kFirstNameCapacity : static_cast<int64_t>(m_nameCapacity) * 2;
  const int64_t bytes = capacity * static_cast<int64_t>(sizeof(NameEntry));
  NameEntry* names = bytes <= INT32_MAX ? static_cast<NameEntry*>(m_arena.Allocate(static_cast<int32_t>(bytes))) : nullptr;
  if (!names) {
    FormLogLine("[XML] No memory for a table of %d names\n", static_cast<int>(capacity));
    return false;
  }
  memset(static_cast<void*>(names), 0, static_cast<size_t>(bytes));
  const uint32_t mask = static_cast<uint32_t>(capacity) - 1;
  for (int32_t i = 0; i < m_nameCapacity; ++i) {
    if (!m_names[i].name) continue;
    uint32_t slot = m_names[i].hash & mask;
    while (names[slot].name) slot = (slot + 1) & mask;
    names[slot] = m_names[i];
  }
  // The old table stays in the arena unused: at most as much again.
  m_names = names;
  m_nameCapacity = static_cast<int32_t>(capacity);
  return true;
}

void XmlDocument::SetOption(const char* name, const char* value) {
  if (!name) return;
  if (!m_options.InsertOrAssign(XmlOptionText(name), XmlOptionText(value ? value : ""))) {
    FormLogLine("[XML] No memory for the option '%s'\n", name);
  }
}

const char* XmlDocument::GetOption(const char* name) const {
  if (!name) return nullptr;
  // Looked up for every end tag while a document is read: the key borrows
  // a stack copy of the name instead of allocating one.
  const XmlOptionText* value = m_options.FindValue(BorrowedKey<XmlOptionText>(name).Get());
  return value ? value->CStr() : nullptr;
}

bool XmlDocument::UsesEmptyTagHackOnRead() const {
  const char* value = GetOption("useEmptyTagHack");
  return !value || strcmp(value, "false") != 0;
}

// ------------------------------------------------------------ text functions

namespace {

// Copies text, replacing each character that has an entry in the table.
XmlText ReplaceCharacters(const char* text, const char* const* replacements) {
  XmlText result;
  if (!text) return result;
  const char* run = text;
  const char* p = text;
  for (; *p; ++p) {
    const char* replacement = replacements[static_cast<unsigned char>(*p)];
    if (!replacement) continue;
    if (p > run) result.AppendStr(XmlText(run, static_cast<int32_t>(p - run)));
    result.AppendCStr(replacement);
    run = p + 1;
  }
  if (run == text) {
    result.AssignCStr(text);
  } else if (p > run) {
    result.AppendCStr(run);
  }
  return result;
}

// Kinds of replacement tables.
enum TableKind { kReplaceMarkup, kReplaceMarkupAndQuotes, kReplaceNewlines };

struct ReplacementTable {
  const char* entries[256];
  explicit ReplacementTable(TableKind kind) {
    memset(entries, 0, sizeof(entries));
    if (kind == kReplaceNewlines) {
      entries[static_cast<unsigned char>('\n')] = "&#xA;";
      entries[static_cast<unsigned char>('\r')] = "&#xD;";
      entries[static_cast<unsigned char>('\t')] = "&#x9;";
      return;
    }
    entries[static_cast<unsigned char>('&')] = "&amp;";
    entries[static_cast<unsigned char>('<')] = "&lt;";
    entries[static_cast<unsigned char>('>')] = "&gt;";
    if (kind == kReplaceMarkupAndQuotes) {
      entries[static_cast<unsigned char>('"')] = "&quot;";
      entries[static_cast<unsigned char>('\'')] = "&apos;";
    }
  }
};

const ReplacementTable& MarkupTable(int mode) {
  static const ReplacementTable markup(kReplaceMarkup);
  static const ReplacementTable markupAndQuotes(kReplaceMarkupAndQuotes);
  return mode == 1 ? markupAndQuotes : markup;
}

const ReplacementTable& NewlineTable() {
  static const ReplacementTable table(kReplaceNewlines);
  return table;
}

}  // namespace

// Every replacement is a single pass: replacing "&" first and then "<" and
// ">" gives the same result as one pass, since no replacement text holds a
// character that a later step replaces except through "&", which goes first.
XmlText XmlEscape(const char* text, int mode) { return ReplaceCharacters(text, MarkupTable(mode).entries); }

XmlText XmlEscapeNewlines(const char* text) { return ReplaceCharacters(text, NewlineTable().entries); }
