#pragma once
// Nav::CData: one node of the trees every middleware object is configured
// from: a key (the XML element's tag), a value (its text), a name (its
// "Name" attribute, mirrored in the attribute list), the attributes in order
// of first appearance and the owned children in order. Every string is an
// owned, terminated copy made through the kernel allocator.
//
// Keys, names and attribute names compare without regard to ASCII case; a
// null argument finds nothing.
#include <cstdint>

#include "kernel/ai/wayfind/containers/array.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

// The deepest tree a reader builds. The middleware's own trees are a few
// levels deep; copying and deleting a tree recurse once per level, so a
// file cannot ask for more.
const uint32_t kMaxDataDepth = 256;

class CData : public CObject {
public:
  // One attribute; its strings belong to the node.
  class CTypeInfo : public CObject {
  public:
    CTypeInfo() : name(nullptr), value(nullptr) {}
    CTypeInfo(const CTypeInfo& other) : CObject(), name(other.name), value(other.value) {}
    CTypeInfo& operator=(const CTypeInfo& other) {
      name = other.name;
      value = other.value;
      return *this;
    }
    char* name;
    char* value;
  };

  CData();
  ~CData() override;

  CData* GetChild(uint32_t i) const { return i < m_childCount ? m_children[i] : nullptr; }
  uint32_t GetChildCount() const { return m_childCount; }
  CData* FindChild(const char* key) const;
  // The first child with that key whose name equals name.
  CData* FindChild(const char* key, const char* name) const;
  // The value of the first child with that key (may be null); null when
  // there is none.
  const char* GetChildValue(const char* key) const;

  const char* GetKey() const { return m_key; }
  const char* GetValue() const { return m_value; }
  const char* GetName() const { return m_name; }
  // A null text leaves the field null; otherwise a copy of length bytes
  // (the whole text without length). False when the copy could not be made.
  bool SetKey(const char* text) { return ReplaceText(m_key, text, TextLength(text)); }
  bool SetKey(const char* text, uint32_t length) { return ReplaceText(m_key, text, length); }
  bool SetValue(const char* text) { return ReplaceText(m_value, text, TextLength(text)); }
  bool SetValue(const char* text, uint32_t length) { return ReplaceText(m_value, text, length); }
  // Also stores the name as the "Name" attribute; null removes both.
  bool SetName(const char* text) { return SetName(text, TextLength(text)); }
  bool SetName(const char* text, uint32_t length);

  uint32_t GetAttributeCount() const { return m_attributes.GetCount(); }
  const CTypeInfo& GetAttribute(uint32_t i) const { return m_attributes[i]; }
  int32_t FindAttribute(const char* name) const;
  // Replaces the value of an attribute of that name, or appends one.
  bool SetAttribute(const char* name, uint32_t nameLength, const char* value, uint32_t valueLength);

  // A new empty node appended as the last child; null without memory.
  CData* AddChild();
  CData* AddChildCopy(const CData& node);
  // Becomes a deep copy of node (nothing when node is this node).
  bool Copy(const CData& node);
  // Empties the node: strings, children (deleted) and attribute strings;
  // the attribute storage is kept.
  void Clear();

  // Kept for the data reader that opened the node's raw data; copied with
  // the node.
  uint32_t GetReaderWord() const { return m_readerWord; }
  void SetReaderWord(uint32_t word) { m_readerWord = word; }
  void* GetReaderHandle() const { return m_readerHandle; }
  void SetReaderHandle(void* handle) { m_readerHandle = handle; }

  static uint32_t TextLength(const char* text);

private:
  CData(const CData&) = delete;
  CData& operator=(const CData&) = delete;

  static bool ReplaceText(char*& field, const char* text, uint32_t length);
  void RemoveAttribute(int32_t index);

  uint32_t m_readerWord;
  void* m_readerHandle;
  char* m_name;
  char* m_key;
  char* m_value;
  CData** m_children;
  uint32_t m_childCapacity;
  uint32_t m_childCount;
  CArray<CTypeInfo> m_attributes;
};

// The trees of a world and of an entity: plain trees under another name.
class CWorldDefinition : public CData {};
class CEntityDefinition : public CData {};

// ---- reading values the way every ReadParam does

// Keys and names: equal without regard to ASCII case (null never equal).
bool KeysEqual(const char* a, const char* b);
// Keys beginning with '_' are accepted and skipped by every reader.
bool IsIgnoredKey(const char* key);
// "yes", "true", "1" and "no", "false", "0" in any case; false (value
// untouched) for any other text or null.
bool ParseTruth(const char* text, bool& value);
// As the C library's atoi and atof read them in the "C" locale, whatever
// locale the host has set; 0 for null.
int32_t ParseInteger(const char* text);
double ParseReal(const char* text);

}  // namespace Nav
