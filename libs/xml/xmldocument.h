#pragma once
#include <cstdint>

#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class StreamBuffer;
class XmlDocument;

// Texts kept in a document live as long as the document does, so they come
// from the default allocator rather than the small per-thread temporary heap.
typedef CategoryStr<28> XmlText;
typedef CategoryStr<115> XmlAttributeText;
typedef CategoryStr<101> XmlOptionText;

// Storage that lives exactly as long as its document: the element records
// and the texts the reader stores are cut from large chunks and all given
// back together when the document goes, instead of one allocation and one
// release each. Chunks double in size as the document grows, so that a small
// document stays small and a large one takes few chunks; chunks of
// kLargeChunkSize place their room on huge-page boundaries and ask the system
// to back it with huge pages, since first touches of fresh small pages cost
// more than reading the document itself.
class XmlArena {
public:
  static constexpr int32_t kChunkSize = 65536;
  static constexpr int32_t kLargeChunkSize = 4 << 20;
  static constexpr int32_t kHugePageSize = 2 << 20;

  XmlArena() {}
  ~XmlArena();
  XmlArena(const XmlArena&) = delete;
  XmlArena& operator=(const XmlArena&) = delete;

  // size bytes aligned to 8, or null (with a log line) when no memory is left.
  void* Allocate(int32_t size);
  // A terminated copy of count characters, or null.
  char* CopyText(const char* chars, int32_t count);

  // The room of the chunk being cut from (0 before the first one).
  int32_t GetCurrentChunkRoom() const { return m_chunkRoom; }
  // About bytes of input are coming (negative: unknown): the next chunk
  // gets at least the largest power of two within the chunk sizes that is
  // not above it, so that a large input takes large chunks from the start
  // and a small one stays in small chunks.
  void ExpectBytes(int64_t bytes);

private:
  struct Chunk {
    Chunk* next;
  };
  static constexpr int32_t kChunkHeader = 8;

  // A new chunk with room bytes (a multiple of 8) from the pointer returned,
  // or null; a room of a huge page or more starts on a huge-page boundary.
  static uint8_t* NewChunk(int64_t room, Chunk** outChunk);

  Chunk* m_chunks = nullptr;
  uint8_t* m_cursor = nullptr;
  uint8_t* m_end = nullptr;
  int32_t m_chunkRoom = 0;
  int32_t m_nextRoom = kChunkSize;
};

// One element of an XML tree: a name, attributes in the order in which they
// were first set, child elements in document order and a text. An element
// owns its children.
class XmlElement {
public:
  static constexpr int kMemoryCategory = 28;
  // A start tag whose attribute pieces " name='value'" add up to more than
  // this many characters is written with one attribute per line.
  static constexpr int kLongAttributeLimit = 80;

  XmlElement(const char* name, XmlDocument* document);
  ~XmlElement();

  XmlElement(const XmlElement&) = delete;
  XmlElement& operator=(const XmlElement&) = delete;

  // Creates a child of the same document and appends it; null (with a log
  // line) when no memory is left.
  XmlElement* AddChild(const char* name);
  // The first child with the given name, or null.
  XmlElement* FindChild(const char* name) const;

  // Names are kept once per document, each until the document goes; the
  // name stays unchanged (with a log line) when no memory is left.
  void SetName(const char* name);
  const char* GetName() const { return m_name; }
  void SetText(const char* text) { m_text.AssignCStr(text); }
  void AppendText(const char* text) { m_text.AppendCStr(text); }
  // Appends count characters (a NUL among them ends the text appended).
  void AppendText(const char* chars, int32_t count);
  const char* GetText() const { return m_text.CStr(); }
  const XmlText& GetTextStr() const { return m_text; }
  // Removes the white space around the text.
  void TrimText() { m_text.Trim(); }

  // Source line of the start tag for elements read from a stream, else -1.
  int32_t GetLine() const { return m_line; }
  void SetLine(int32_t line) { m_line = line; }
  bool GetLongAttributes() const { return m_longAttributes; }
  // When set the writer puts every attribute on a line of its own.
  void SetLongAttributes(bool on) { m_longAttributes = on; }
  XmlDocument* GetDocument() const { return m_document; }

  int GetChildCount() const { return m_children.Count(); }
  XmlElement* GetChild(int index) const { return m_children[index]; }

  // Sets the value; the name joins the attribute order when it is new.
  // False (with a log line) when no memory is left.
  bool SetAttribute(const char* name, const char* value);
  bool SetAttributeInt(const char* name, int32_t value);
  // "%f" when that reads back as the same float, else enough digits to do so.
  bool SetAttributeFloat(const char* name, float value);
  bool SetAttributeInt64(const char* name, int64_t value);
  // Sets the index-th item of a comma-separated list (empty items do not
  // count). False, setting nothing, when index is not below the item count.
  bool SetAttributeFromList(const char* name, const char* list, int index);

  // The value's characters, or null when the attribute is absent.
  const char* GetAttributeValue(const char* name) const;
  template <int C, int A>
  bool GetAttribute(const char* name, BasicStr<char, C, A>& out) const {
    const char* value = GetAttributeValue(name);
    if (!value) return false;
    out.AssignCStr(value);
    return true;
  }
  // Conversions as the C runtime's atoi, atof and _atoi64 (text that is no
  // number gives 0); false with out unchanged when the attribute is absent.
  bool GetAttributeInt(const char* name, int32_t& out) const;
  bool GetAttributeFloat(const char* name, float& out) const;
  bool GetAttributeInt64(const char* name, int64_t& out) const;
  // The index of the first comma-separated list item equal to the value;
  // false when the attribute is absent or matches no item.
  bool GetAttributeEnum(const char* name, const char* list, int& outIndex) const;
  // By position in the attribute order; false (outputs unchanged) when index
  // is out of range.
  template <int C1, int A1, int C2, int A2>
  bool GetAttributeByIndex(int index, BasicStr<char, C1, A1>& outName, BasicStr<char, C2, A2>& outValue) const {
    const char* name = nullptr;
    const char* value = nullptr;
    if (!GetAttributeByIndex(index, &name, &value)) return false;
    outName.AssignCStr(name);
    outValue.AssignCStr(value);
    return true;
  }
  bool GetAttributeByIndex(int index, const char** outName, const char** outValue) const;
  int GetAttributeCount() const { return m_attributes.Count(); }

  // Writes the element and its subtree at the given indentation depth;
  // false when the stream did not take every character.
  bool Write(StreamBuffer& stream, int depth) const;

private:
  // The name is the document's one copy of it (XmlDocument::InternName).
  struct Attribute {
    const char* name = nullptr;
    XmlAttributeText value;
  };
  // From this many attributes on, names are found through m_attributeIndex;
  // below it a scan of the few names is quicker than any map.
  static constexpr int32_t kIndexedAttributes = 16;
  friend class XmlDocument;
  friend struct XmlTreeBuilder;

  // Sets a text to the length characters of text (terminated there), kept
  // in the document's arena; texts of up to 3 characters stay inside the
  // string, and a string with room keeps its storage. The reader stores its
  // texts this way: each is set once.
  static void AssignArenaText(XmlText& target, const char* text, int32_t length, XmlArena* arena);
  static void AssignArenaText(XmlAttributeText& target, const char* text, int32_t length, XmlArena* arena);

  // The value of the attribute with the document's copy of a name, added
  // (empty, at the end of the order) when it is new; null (with a log line)
  // when no memory is left.
  XmlAttributeText* FindOrAddAttribute(const char* internedName);
  // The position of the attribute in the order, or -1.
  int32_t FindAttribute(const char* name) const;
  int32_t FindInternedAttribute(const char* internedName) const;
  // Enters the last attribute in the index once there are enough to need
  // one (all of them when the index starts); false when no memory is left,
  // the index then empty again.
  bool IndexLastAttribute();
  // Appends the element and its subtree to the writer's output buffer.
  void WriteTo(void* buffer, int depth) const;

  int32_t m_line;
  bool m_longAttributes;  // beside the line: the two share one 8-byte slot
  const char* m_name;     // the document's copy (XmlDocument::InternName)
  vec<Attribute> m_attributes;  // in the order in which names were first set
  // Name to position, made once there are kIndexedAttributes (a pointer, so
  // that the many elements with few attributes stay small).
  typedef AssocMap<XmlAttributeText, int32_t> AttributeIndex;
  AttributeIndex* m_attributeIndex;
  vec<XmlElement*> m_children;
  XmlText m_text;
  XmlDocument* m_document;
};

// An XML tree with its processing-instruction options and write switches.
class XmlDocument {
public:
  XmlDocument();
  ~XmlDocument();

  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Elements nest at most this deep when read; deeper input is refused, so
  // that a hostile file cannot exhaust the stack of the recursive writer and
  // destructor.
  static constexpr int kMaxReadDepth = 1024;
  // Bytes handed to the parser per step.
  static constexpr int32_t kReadChunkSize = 8192;

  // Parses the stream into this document (a document with content gets its
  // root renamed and attributes and children merged in). False after a read
  // or parse error, with the warning "XML_PARSEERROR"; what was read so far
  // stays in the document.
  bool Read(StreamBuffer& stream);
  // Writes the header lines when the header switch is on, then the root.
  // False when the stream did not take every character.
  bool Write(StreamBuffer& stream) const;

  void SetOption(const char* name, const char* value);
  // The option's value, or null when it is not set.
  const char* GetOption(const char* name) const;
  // True unless the option useEmptyTagHack is "false".
  bool UsesEmptyTagHackOnRead() const;

  XmlElement* GetRoot() const { return m_root; }

  bool GetWriteEmptyTagForm() const { return m_writeEmptyTagForm; }
  void SetWriteEmptyTagForm(bool on) { m_writeEmptyTagForm = on; }
  bool GetWriteHeader() const { return m_writeHeader; }
  void SetWriteHeader(bool on) { m_writeHeader = on; }
  bool GetWriteDoubleQuotes() const { return m_writeDoubleQuotes; }
  void SetWriteDoubleQuotes(bool on) { m_writeDoubleQuotes = on; }

private:
  friend class XmlElement;
  friend struct XmlTreeBuilder;

  // One entry of the name table: an open-addressing hash set.
  struct NameEntry {
    const char* name;  // null for a free slot
    uint32_t hash;
    int32_t length;
  };

  // The document's one terminated copy of the length characters of a name,
  // kept in the arena: documents use few distinct element and attribute
  // names, so each is stored once however often it occurs. The empty name
  // needs no storage. Null (with a log line) when no memory is left.
  const char* InternName(const char* chars, int32_t length) {
    uint32_t hash = kNameHashSeed;
    for (int32_t i = 0; i < length; ++i) hash = HashNameStep(hash, chars[i]);
    return InternHashedName(chars, length, hash);
  }
  // The same with the hash of the characters already made (by HashNameStep
  // over each character from kNameHashSeed: FNV-1a).
  const char* InternHashedName(const char* chars, int32_t length, uint32_t hash);
  static constexpr uint32_t kNameHashSeed = 2166136261u;
  static uint32_t HashNameStep(uint32_t hash, char c) { return (hash ^ static_cast<uint8_t>(c)) * 16777619u; }
  // Makes the name table twice as large (the first one has kFirstNameCapacity
  // entries); false when no memory is left. The table is kept at most half full.
  bool GrowNames();
  static constexpr int32_t kFirstNameCapacity = 64;

  // Holds the elements, the names and the texts read; declared first so
  // that it goes last.
  XmlArena m_arena;
  NameEntry* m_names;  // m_nameCapacity entries (a power of two), in the arena
  int32_t m_nameCapacity;
  int32_t m_nameCount;
  XmlElement* m_root;
  AssocMap<XmlOptionText, XmlOptionText> m_options;
  bool m_writeEmptyTagForm;
  bool m_writeHeader;
  bool m_writeDoubleQuotes;
};

// Replaces "&" by "&amp;", "<" by "&lt;" and ">" by "&gt;"; with mode 1 also
// the double quote by "&quot;" and the apostrophe by "&apos;".
XmlText XmlEscape(const char* text, int mode);
// Replaces each newline by "&#xA;". Carriage returns and tabs become "&#xD;"
// and "&#x9;" as well: inside an attribute value the parser would turn them
// into spaces.
XmlText XmlEscapeNewlines(const char* text);
