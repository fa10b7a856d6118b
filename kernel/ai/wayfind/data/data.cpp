/*
 * Implements a tree node that owns its name, key, value, attributes and children, together with
 * the functions that read its texts as truth values, integers and reals. Texts are copied into
 * kernel memory when set and freed when replaced or cleared. Lookups go through KeysEqual, which
 * ignores ASCII case. The name is kept twice, in m_name and as the "Name" attribute, and SetName
 * updates both. Copy rebuilds a whole subtree through AddChildCopy, which calls Copy again for
 * each child; Clear takes a subtree down.
 */
#include "kernel/ai/wayfind/data/data.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "kernel/ai/wayfind/kernel/kernelmemory.h"

namespace Nav {

namespace {

const uint32_t kFirstChildCapacity = 8;

int LowerDataKeyChar(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Compares a terminated text with a counted one, so b needs no NUL. For b = "name" with length 4,
// "NAME" matches, "Nam" ends too early and "Names" fails the last test.
bool SameDataKeyNoCase(const char* a, const char* b, uint32_t bLength) {
  for (uint32_t i = 0; i < bLength; ++i, ++a) {
    if (*a == 0) return false;
    if (LowerDataKeyChar(static_cast<unsigned char>(*a)) != LowerDataKeyChar(static_cast<unsigned char>(b[i])))
      return false;
  }
  return *a == 0;
}

// Length 0 gives an allocated empty string, which stays distinct from null, the sign of a failed
// allocation.
char* CopyDataText(const char* text, uint32_t length) {
  char* copy = static_cast<char*>(Allocate(length + 1));
  if (!copy) return nullptr;
  if (length) std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

}  // namespace

uint32_t CData::TextLength(const char* text) { return text ? static_cast<uint32_t>(std::strlen(text)) : 0; }

CData::CData()
    : m_readerWord(0),
      m_readerHandle(nullptr),
      m_name(nullptr),
      m_key(nullptr),
      m_value(nullptr),
      m_children(nullptr),
      m_childCapacity(0),
      m_childCount(0) {}

CData::~CData() { Clear(); }

// The old text is freed before the new one is copied, so text must not point into the field
// itself. A null text just empties the field and succeeds; after a failed copy the field is null.
bool CData::ReplaceText(char*& field, const char* text, uint32_t length) {
  Free(field);
  field = nullptr;
  if (!text) return true;
  field = CopyDataText(text, length);
  return field != nullptr;
}

// When several children share a key, the first in the order they were added is returned. A child
// without a key is never found, as KeysEqual is false for null.
CData* CData::FindChild(const char* key) const {
  if (!key) return nullptr;
  for (uint32_t i = 0; i < m_childCount; ++i)
    if (KeysEqual(m_children[i]->m_key, key)) return m_children[i];
  return nullptr;
}

CData* CData::FindChild(const char* key, const char* name) const {
  if (!key || !name) return nullptr;
  for (uint32_t i = 0; i < m_childCount; ++i)
    if (KeysEqual(m_children[i]->m_key, key) && KeysEqual(m_children[i]->m_name, name)) return m_children[i];
  return nullptr;
}

// Null means either that there is no such child or that the child has no value.
const char* CData::GetChildValue(const char* key) const {
  const CData* child = FindChild(key);
  return child ? child->m_value : nullptr;
}

int32_t CData::FindAttribute(const char* name) const {
  if (!name) return -1;
  for (uint32_t i = 0; i < m_attributes.GetCount(); ++i)
    if (KeysEqual(m_attributes[i].name, name)) return static_cast<int32_t>(i);
  return -1;
}

// Replaces the value of an attribute with the same name, ignoring case and keeping its stored
// spelling and place; otherwise appends one. A null value is stored as an empty string.
bool CData::SetAttribute(const char* name, uint32_t nameLength, const char* value, uint32_t valueLength) {
  if (!name) return false;
  // A name is the text before any NUL in it, as it is stored and found.
  nameLength = static_cast<uint32_t>(strnlen(name, nameLength));
  for (uint32_t i = 0; i < m_attributes.GetCount(); ++i) {
    CTypeInfo& attribute = m_attributes[i];
    if (attribute.name && SameDataKeyNoCase(attribute.name, name, nameLength))
      return ReplaceText(attribute.value, value ? value : "", value ? valueLength : 0);
  }
  CTypeInfo attribute;
  attribute.name = CopyDataText(name, nameLength);
  attribute.value = CopyDataText(value ? value : "", value ? valueLength : 0);
  // The array takes over both texts only if PushBack succeeds; until then they must be freed here.
  // This also covers the case where just one copy was made.
  if (!attribute.name || !attribute.value || m_attributes.PushBack(attribute) < 0) {
    Free(attribute.name);
    Free(attribute.value);
    return false;
  }
  return true;
}

void CData::RemoveAttribute(int32_t index) {
  const uint32_t count = m_attributes.GetCount();
  if (index < 0 || static_cast<uint32_t>(index) >= count) return;
  Free(m_attributes[index].name);
  Free(m_attributes[index].value);
  // Moves the text pointers down without copying the texts. The last slot is then reset, since its
  // pointers now belong to the slot before it, or were freed if it was the one removed.
  for (uint32_t i = static_cast<uint32_t>(index) + 1; i < count; ++i) m_attributes[i - 1] = m_attributes[i];
  m_attributes[count - 1] = CTypeInfo();
  // The capacity stays: the resize to a smaller count never reallocates.
  m_attributes.Resize(count - 1, 1);
}

// Text must not be the node's current name, which is freed before the copy. Null removes the
// "Name" attribute too; an index of -1 is ignored by RemoveAttribute.
bool CData::SetName(const char* text, uint32_t length) {
  const int32_t index = FindAttribute("Name");
  Free(m_name);
  m_name = nullptr;
  if (!text) {
    RemoveAttribute(index);
    return true;
  }
  m_name = CopyDataText(text, length);
  if (!m_name) return false;
  return SetAttribute("Name", 4, text, length);
}

// The array holds pointers, so when it grows (8, 16, 32 and so on) only the pointers move and
// child addresses handed out earlier stay valid. The node owns the child and deletes it in Clear.
CData* CData::AddChild() {
  if (m_childCount == m_childCapacity) {
    const uint64_t capacity = m_childCapacity == 0 ? kFirstChildCapacity : static_cast<uint64_t>(m_childCapacity) * 2;
    const uint64_t bytes = capacity * sizeof(CData*);
    if (bytes > 0xFFFFFFFFu) return nullptr;
    CData** children = static_cast<CData**>(Allocate(static_cast<uint32_t>(bytes)));
    if (!children) return nullptr;
    if (m_childCount) std::memcpy(children, m_children, m_childCount * sizeof(CData*));
    Free(m_children);
    m_children = children;
    m_childCapacity = static_cast<uint32_t>(capacity);
  }
  CData* child = new CData();
  if (!child) return nullptr;
  m_children[m_childCount++] = child;
  return child;
}

CData* CData::AddChildCopy(const CData& node) {
  CData* child = AddChild();
  // By now the child is in the list, so after an incomplete copy it stays there, owned by this
  // node, although the caller gets null.
  if (child && !child->Copy(node)) return nullptr;
  return child;
}

// Makes this node a deep copy of the given one. The source must not lie below this node, because
// Clear deletes the children before anything is read. A failed step does not stop the copy: the
// rest is still tried and the result is false.
bool CData::Copy(const CData& node) {
  if (&node == this) return true;
  Clear();
  bool complete = true;
  for (uint32_t i = 0; i < node.m_attributes.GetCount(); ++i) {
    const CTypeInfo& attribute = node.m_attributes[i];
    complete &= SetAttribute(attribute.name, TextLength(attribute.name), attribute.value, TextLength(attribute.value));
  }
  // The name is set after the attributes so that it does not move the
  // "Name" attribute from where the source has it.
  if (node.m_name) {
    // Writes m_name directly, since SetName would also write the attribute already copied above.
    Free(m_name);
    m_name = CopyDataText(node.m_name, TextLength(node.m_name));
    complete &= m_name != nullptr;
  }
  complete &= SetValue(node.m_value);
  complete &= SetKey(node.m_key);
  m_readerWord = node.m_readerWord;
  m_readerHandle = node.m_readerHandle;
  for (uint32_t i = 0; i < node.m_childCount; ++i) complete &= AddChildCopy(*node.m_children[i]) != nullptr;
  return complete;
}

// Leaves an empty node that can be filled again; the destructor and Copy both rely on it. Deleting
// a child runs its own Clear, so the whole subtree goes.
void CData::Clear() {
  SetName(nullptr);
  SetValue(nullptr);
  SetKey(nullptr);
  for (uint32_t i = 0; i < m_childCount; ++i) delete m_children[i];
  Free(m_children);
  m_children = nullptr;
  m_childCapacity = 0;
  m_childCount = 0;
  for (uint32_t i = 0; i < m_attributes.GetCount(); ++i) {
    Free(m_attributes[i].name);
    Free(m_attributes[i].value);
    // Drops the freed pointers, because the resize below keeps the storage and its cells.
    m_attributes[i] = CTypeInfo();
  }
  m_attributes.Resize(0, 1);
}

// ---- values

namespace {

// The "C" locale, made once: the host may have set another one for its own
// texts, and data files write their numbers with a point.
locale_t CLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

bool KeysEqual(const char* a, const char* b) {
  if (!a || !b) return false;
  return SameDataKeyNoCase(a, b, CData::TextLength(b));
}

bool IsIgnoredKey(const char* key) { return key && key[0] == '_'; }

// Accepts the listed words in any case, so "YES" gives true. For other text, or null, it returns
// false and leaves value untouched, so a default set by the caller survives.
bool ParseTruth(const char* text, bool& value) {
  if (!text) return false;
  static const char* const kTrue[] = {"yes", "true", "1"};
  static const char* const kFalse[] = {"no", "false", "0"};
  for (const char* word : kTrue)
    if (KeysEqual(text, word)) return value = true, true;
  for (const char* word : kFalse)
    if (KeysEqual(text, word)) return value = false, true;
  return false;
}

// Reads leading decimal digits and ignores what follows: "12abc" gives 12, and text without a
// number gives 0, the same as null.
int32_t ParseInteger(const char* text) {
  if (!text) return 0;
  // atoi is strtol cut to an int.
  return static_cast<int32_t>(strtol_l(text, nullptr, 10, CLocale()));
}

double ParseReal(const char* text) {
  if (!text) return 0.0;
  // With a host locale that uses a decimal comma, plain strtod would stop at the point and read
  // "1.5" as 1.
  return strtod_l(text, nullptr, CLocale());
}

}  // namespace Nav
