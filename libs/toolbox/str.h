#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"

// The engine's string: a NUL-terminated text with its length. Texts of fewer
// than 4 characters live in a buffer inside the object; longer ones in a heap
// block taken from the memory manager with the instance's memory category and
// allocator id. Growth rules: construction allocates length + length/4,
// assignment length + length/2 (without copying the old text), append new
// length + new length/2 (copying it). A string never moves back into its
// inline buffer once it has left it.
//
// A heap block is freed by the string only when the owned bit of the capacity
// word is set; AttachBuffer can hand the string a borrowed block.
//
// When the memory manager returns no storage the string stays valid: a
// constructor yields the empty string, an assignment or append leaves the old
// text as it was. Strings of the temporary heap (Str) take the general heap
// when the temporary one is full, so that text built there is never lost.

namespace strdetail {
// Form the warnings of refused texts and buffers.
void ReportTooLong(int64_t length);
void ReportBadAttach();

template <typename Char>
inline int32_t TextLength(const Char* text) {
  if constexpr (sizeof(Char) == 1) {
    return static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(text)));
  } else {
    int32_t length = 0;
    while (text[length] != 0) ++length;
    return length;
  }
}

// Index (offset by base) of the first ch among text[0, count), or -1. Bytes
// go through memchr.
template <typename Char>
inline int32_t FindForward(const Char* text, int32_t count, Char ch, int32_t base) {
  if constexpr (sizeof(Char) == 1) {
    const void* hit = std::memchr(text, static_cast<unsigned char>(ch), static_cast<size_t>(count));
    return hit ? base + static_cast<int32_t>(static_cast<const Char*>(hit) - text) : -1;
  } else {
    for (int32_t i = 0; i < count; ++i) {
      if (text[i] == ch) return base + i;
    }
    return -1;
  }
}

// Index of the last ch among text[0, count), or -1. Bytes go through memrchr.
template <typename Char>
inline int32_t FindBackward(const Char* text, int32_t count, Char ch) {
  if constexpr (sizeof(Char) == 1) {
    const void* hit = memrchr(text, static_cast<unsigned char>(ch), static_cast<size_t>(count));
    return hit ? static_cast<int32_t>(static_cast<const Char*>(hit) - text) : -1;
  } else {
    for (int32_t i = count - 1; i >= 0; --i) {
      if (text[i] == ch) return i;
    }
    return -1;
  }
}

// Case folding and white space of the C locale: ASCII only.
template <typename Char>
inline Char AsciiUpper(Char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - ('a' - 'A')) : c;
}
template <typename Char>
inline Char AsciiLower(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c + ('a' - 'A')) : c;
}
template <typename Char>
inline bool IsSpace(Char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
}  // namespace strdetail

template <typename Char, int Category, int AllocatorId>
class BasicStr {
  template <typename, int, int>
  friend class BasicStr;

public:
  typedef Char CharType;

  // Returned by every search that finds nothing; as an erase count: up to the end.
  static constexpr int32_t npos = 0x7FFFFFFE;
  static constexpr uint32_t kOwnedBit = 0x80000000u;
  static constexpr uint32_t kCapacityMask = 0x7FFFFFFFu;
  static constexpr int32_t kInlineCapacity = 4;
  // The largest capacity whose block size in bytes still fits a 32-bit request.
  static constexpr int64_t kMaxCapacity =
      static_cast<int64_t>(kCapacityMask) / static_cast<int64_t>(sizeof(Char));

  BasicStr() { ConstructEmpty(); }
  BasicStr(const Char* text) { ConstructFromCStr(text); }
  // Copies up to count characters, stopping early at a NUL.
  BasicStr(const Char* chars, int32_t count) { ConstructFromChars(chars, count); }
  BasicStr(const BasicStr& other) { CopyConstruct(other); }
  template <int C2, int A2>
  BasicStr(const BasicStr<Char, C2, A2>& other) {
    CopyConstruct(other);
  }
  // first followed by second, in one allocation.
  template <int C2, int A2>
  BasicStr(const BasicStr<Char, C2, A2>& first, const Char* second) {
    ConstructConcat(first, second);
  }
  template <int C2, int A2>
  BasicStr(const Char* first, const BasicStr<Char, C2, A2>& second) {
    ConstructConcatCStrFirst(first, second);
  }
  template <int C2, int A2, int C3, int A3>
  BasicStr(const BasicStr<Char, C2, A2>& first, const BasicStr<Char, C3, A3>& second) {
    ConstructFromParts(first.m_data, first.m_length, second.m_data, second.m_length);
  }
  ~BasicStr() { ReleaseBuffer(); }

  BasicStr& operator=(const BasicStr& other) { return Assign(other); }
  template <int C2, int A2>
  BasicStr& operator=(const BasicStr<Char, C2, A2>& other) {
    return Assign(other);
  }
  BasicStr& operator=(const Char* text) { return AssignCStr(text); }

  BasicStr& operator+=(const BasicStr& other) { return AppendStr(other); }
  template <int C2, int A2>
  BasicStr& operator+=(const BasicStr<Char, C2, A2>& other) {
    return AppendStr(other);
  }
  BasicStr& operator+=(const Char* text) { return AppendCStr(text); }
  BasicStr& operator+=(Char ch) {
    AppendChar(ch);
    return *this;
  }

  int32_t Length() const { return m_length; }
  bool IsEmpty() const { return m_length == 0; }
  const Char* CStr() const { return m_data; }
  const Char* c_str() const { return m_data; }
  // Capacity in characters, terminator slot included.
  int32_t GetCapacity() const { return static_cast<int32_t>(m_capacity & kCapacityMask); }
  uint32_t GetCapacityWord() const { return m_capacity; }
  bool IsOwned() const { return (m_capacity & kOwnedBit) != 0; }
  bool IsInline() const { return m_data == m_inline; }
  Char operator[](int32_t index) const { return m_data[index]; }
  Char& operator[](int32_t index) { return m_data[index]; }

  // Releases the current storage as the destructor does and uses buffer
  // without copying it: buffer[length] becomes the terminator. With owned
  // false the string never frees the buffer. Refused (false, string
  // unchanged) for a null buffer, a negative length or a capacity that leaves
  // no room for the terminator.
  bool AttachBuffer(Char* buffer, int32_t length, uint32_t capacity, bool owned) {
    if (!buffer || length < 0 || capacity > kCapacityMask || static_cast<int64_t>(capacity) <= length) {
      strdetail::ReportBadAttach();
      return false;
    }
    if (buffer != m_data) ReleaseBuffer();
    buffer[length] = 0;
    m_data = buffer;
    m_length = length;
    m_capacity = capacity | (owned ? kOwnedBit : 0u);
    return true;
  }

  BasicStr& Assign(const BasicStr& other) {
    if (&other == this) return *this;
    AssignChars(other.m_data, other.m_length);
    return *this;
  }
  template <int C2, int A2>
  BasicStr& Assign(const BasicStr<Char, C2, A2>& other) {
    AssignChars(other.m_data, other.m_length);
    return *this;
  }
  // A null text empties the string.
  BasicStr& AssignCStr(const Char* text) {
    AssignChars(text, text ? strdetail::TextLength(text) : 0);
    return *this;
  }

  template <int C2, int A2>
  BasicStr& AppendStr(const BasicStr<Char, C2, A2>& other) {
    AppendChars(other.m_data, other.m_length);
    return *this;
  }
  // A null text changes nothing.
  BasicStr& AppendCStr(const Char* text) {
    if (text) AppendChars(text, strdetail::TextLength(text));
    return *this;
  }
  // Returns the text.
  const Char* AppendChar(Char ch) {
    AppendChars(&ch, 1);
    return m_data;
  }

  // The first count characters (all of them when count is larger).
  BasicStr Left(int32_t count) const {
    if (count < 0) count = 0;
    return Slice(0, count < m_length ? count : m_length);
  }
  // The last count characters (all of them when count is larger).
  BasicStr Right(int32_t count) const {
    if (count < 0) count = 0;
    if (count > m_length) count = m_length;
    return Slice(m_length - count, count);
  }
  // count characters from start; empty when start is at or past the end, the
  // rest of the text when start + count passes it. A negative start counts as 0.
  BasicStr Mid(int32_t start, int32_t count) const {
    if (start < 0) start = 0;
    if (count < 0 || start >= m_length) return BasicStr();
    int32_t rest = m_length - start;
    return Slice(start, count < rest ? count : rest);
  }

  // First ch at or after from (a negative from counts as 0).
  int32_t FindChar(Char ch, int32_t from = 0) const {
    if (from < 0) from = 0;
    if (from >= m_length) return npos;
    int32_t at = strdetail::FindForward(m_data + from, m_length - from, ch, from);
    return at < 0 ? npos : at;
  }
  int32_t FindLastChar(Char ch) const { return FindLastCharFrom(ch, m_length - 1); }
  // Last ch at or before pos.
  int32_t FindLastCharFrom(Char ch, int32_t pos) const {
    if (pos >= m_length) pos = m_length - 1;
    if (pos < 0) return npos;
    int32_t at = strdetail::FindBackward(m_data, pos + 1, ch);
    return at < 0 ? npos : at;
  }
  // Last character that occurs in set; an empty or null set finds nothing.
  int32_t FindLastOf(const Char* set) const {
    if (!set || set[0] == 0) return npos;
    if (set[1] == 0) return FindLastChar(set[0]);
    for (int32_t i = m_length - 1; i >= 0; --i) {
      for (const Char* s = set; *s != 0; ++s) {
        if (*s == m_data[i]) return i;
      }
    }
    return npos;
  }
  // First occurrence of needle at or after pos (a negative pos counts as 0);
  // an empty needle finds nothing.
  int32_t Find(const Char* needle, int32_t pos = 0) const {
    if (!needle || needle[0] == 0) return npos;
    if (pos < 0) pos = 0;
    int32_t needleLength = strdetail::TextLength(needle);
    if (pos > m_length || m_length - pos < needleLength) return npos;
    const int32_t last = m_length - needleLength;
    for (int32_t i = pos; i <= last; ++i) {
      // Jump to the next place the first character occurs.
      i = strdetail::FindForward(m_data + i, last + 1 - i, needle[0], i);
      if (i < 0) return npos;
      if (std::memcmp(m_data + i, needle, sizeof(Char) * needleLength) == 0) return i;
    }
    return npos;
  }
  template <int C2, int A2>
  int32_t Find(const BasicStr<Char, C2, A2>& needle, int32_t pos = 0) const {
    return Find(needle.CStr(), pos);
  }
  // First match with ASCII letters compared case-blind.
  int32_t FindNoCase(const Char* needle) const {
    if (!needle || needle[0] == 0) return npos;
    int32_t needleLength = strdetail::TextLength(needle);
    for (int32_t i = 0; i <= m_length - needleLength; ++i) {
      int32_t k = 0;
      while (k < needleLength && strdetail::AsciiUpper(m_data[i + k]) == strdetail::AsciiUpper(needle[k])) ++k;
      if (k == needleLength) return i;
    }
    return npos;
  }

  bool operator==(const BasicStr& other) const { return EqualsChars(other.m_data, other.m_length); }
  template <int C2, int A2>
  bool operator==(const BasicStr<Char, C2, A2>& other) const {
    return EqualsChars(other.m_data, other.m_length);
  }
  bool operator==(const Char* text) const { return EqualsCStr(text); }
  bool operator!=(const BasicStr& other) const { return !(*this == other); }
  template <int C2, int A2>
  bool operator!=(const BasicStr<Char, C2, A2>& other) const {
    return !(*this == other);
  }
  bool operator!=(const Char* text) const { return !EqualsCStr(text); }

  // Byte order with characters compared as signed values (0x80-0xFF before
  // 0x01-0x7F); a prefix sorts first. The key order of string-keyed maps.
  template <int C2, int A2>
  bool operator<(const BasicStr<Char, C2, A2>& other) const {
    return Compare(other.m_data, other.m_length) < 0;
  }
  bool operator<(const BasicStr& other) const { return Compare(other.m_data, other.m_length) < 0; }

  // True when text is this string's own data or holds the same characters
  // up to its terminator; a null text equals the empty string.
  bool EqualsCStr(const Char* text) const {
    if (text == m_data) return true;
    if (!text) return m_length == 0;
    const Char* own = m_data;
    while (*own != 0 && *own == *text) {
      ++own;
      ++text;
    }
    return *own == *text;
  }

  BasicStr& ToLower() {
    for (int32_t i = 0; i < m_length; ++i) m_data[i] = strdetail::AsciiLower(m_data[i]);
    return *this;
  }
  BasicStr& ToUpper() {
    for (int32_t i = 0; i < m_length; ++i) m_data[i] = strdetail::AsciiUpper(m_data[i]);
    return *this;
  }
  BasicStr& ReplaceChar(Char from, Char to) {
    for (int32_t i = 0; i < m_length; ++i) {
      if (m_data[i] == from) m_data[i] = to;
    }
    return *this;
  }
  // Removes leading and trailing white space (space, \t, \n, \v, \f, \r).
  BasicStr& Trim() {
    int32_t end = m_length;
    while (end > 0 && strdetail::IsSpace(m_data[end - 1])) --end;
    int32_t begin = 0;
    while (begin < end && strdetail::IsSpace(m_data[begin])) ++begin;
    if (begin > 0) std::memmove(m_data, m_data + begin, sizeof(Char) * (end - begin));
    m_length = end - begin;
    m_data[m_length] = 0;
    return *this;
  }
  // Removes min(count, length - pos) characters at pos; (0, npos) empties the
  // string. A position outside the text or a negative count removes nothing.
  BasicStr& Erase(int32_t pos, int32_t count) {
    if (pos < 0 || pos >= m_length || count <= 0) return *this;
    int32_t removed = count < m_length - pos ? count : m_length - pos;
    std::memmove(m_data + pos, m_data + pos + removed, sizeof(Char) * (m_length - pos - removed + 1));
    m_length -= removed;
    return *this;
  }
  // Replaces every occurrence of from, left to right, continuing after each
  // replaced occurrence. An empty from changes nothing; a null to removes.
  BasicStr& Replace(const Char* from, const Char* to) {
    if (!from || from[0] == 0) return *this;
    int32_t fromLength = strdetail::TextLength(from);
    int32_t toLength = to ? strdetail::TextLength(to) : 0;
    if (fromLength == toLength) {
      for (int32_t i = Find(from, 0); i != npos; i = Find(from, i + fromLength)) {
        std::memcpy(m_data + i, to, sizeof(Char) * toLength);
      }
      return *this;
    }
    BasicStr result;
    int32_t i = 0;
    while (i < m_length) {
      if (m_length - i >= fromLength && std::memcmp(m_data + i, from, sizeof(Char) * fromLength) == 0) {
        if (!result.AppendChars(to, toLength)) return *this;
        i += fromLength;
      } else {
        if (!result.AppendChars(m_data + i, 1)) return *this;
        ++i;
      }
    }
    return Assign(result);
  }

  // Exchanges the texts of a and b. Strings that own their storage trade it
  // (nothing is allocated, nothing can fail); a borrowed buffer stays with its
  // string and receives the other text, and when that needs storage that
  // cannot be had both strings keep their texts.
  static void Swap(BasicStr& a, BasicStr& b) {
    if (&a == &b) return;
    if (a.IsOwned() && b.IsOwned()) {
      a.TradeStorage(b);
      return;
    }
    BasicStr temporary(a);
    if (temporary.m_length != a.m_length) return;
    if (!a.EnsureCapacityKeepingText(b.m_length) || !b.EnsureCapacityKeepingText(a.m_length)) return;
    a.AssignChars(b.m_data, b.m_length);
    b.AssignChars(temporary.m_data, temporary.m_length);
  }

  // The capacity for a text of length characters grown by length / divisor:
  // at least length + 1 (room for the terminator, which the bare rule misses
  // for lengths below 2 in a borrowed buffer), at most kMaxCapacity; 0 when
  // the length cannot be held at all.
  static uint32_t GrownCapacity(int64_t length, int divisor) {
    if (length < 0 || length >= kMaxCapacity) return 0;
    int64_t capacity = length + length / divisor;
    if (capacity <= length) capacity = length + 1;
    if (capacity > kMaxCapacity) capacity = kMaxCapacity;
    return static_cast<uint32_t>(capacity);
  }

private:
  static Char* AllocateChars(uint32_t capacity) {
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(Char);
    if constexpr (AllocatorId == ALLOCATOR_TEMP) {
      // The temporary heap is small and shared by all scratch work: a text
      // it cannot hold grows on the general heap instead of being cut
      // short; the full temporary heap is no fault, so it writes no report.
      if (bytes <= static_cast<size_t>(INT32_MAX)) {
        if (void* block = TrackedAllocOrNull(Category, "str.h", __LINE__, AllocatorId, static_cast<int32_t>(bytes)))
          return static_cast<Char*>(block);
      }
      return static_cast<Char*>(TrackedNew(bytes, Category, "str.h", __LINE__, ALLOCATOR_DEFAULT));
    }
    return static_cast<Char*>(TrackedNew(bytes, Category, "str.h", __LINE__, AllocatorId));
  }
  struct RangeTag {};
  // Exactly count characters from chars (NULs included).
  BasicStr(const Char* chars, int32_t count, RangeTag) { ConstructFromRange(chars, count); }

  void ConstructEmpty() {
    m_length = 0;
    m_data = m_inline;
    m_capacity = kOwnedBit | kInlineCapacity;
    m_inline[0] = 0;
  }
  void ConstructFromCStr(const Char* text) {
    if (!text) {
      ConstructEmpty();
      return;
    }
    ConstructFromRange(text, strdetail::TextLength(text));
  }
  // The length is the number of characters before the first NUL, at most
  // count, so that the terminator always sits at data[length].
  void ConstructFromChars(const Char* chars, int32_t count) {
    int32_t length = 0;
    if (chars) {
      while (length < count && chars[length] != 0) ++length;
    }
    ConstructFromRange(chars, length);
  }
  template <int C2, int A2>
  void CopyConstruct(const BasicStr<Char, C2, A2>& other) {
    ConstructFromRange(other.m_data, other.m_length);
  }
  template <int C2, int A2>
  void ConstructConcat(const BasicStr<Char, C2, A2>& first, const Char* second) {
    ConstructFromParts(first.m_data, first.m_length, second, second ? strdetail::TextLength(second) : 0);
  }
  template <int C2, int A2>
  void ConstructConcatCStrFirst(const Char* first, const BasicStr<Char, C2, A2>& second) {
    ConstructFromParts(first, first ? strdetail::TextLength(first) : 0, second.m_data, second.m_length);
  }
  void ConstructFromRange(const Char* chars, int32_t length) { ConstructFromParts(chars, length, nullptr, 0); }
  void ConstructFromParts(const Char* first, int32_t firstLength, const Char* second, int32_t secondLength) {
    int64_t total = static_cast<int64_t>(firstLength) + secondLength;
    if (total >= kMaxCapacity) {
      strdetail::ReportTooLong(total);
      ConstructEmpty();
      return;
    }
    m_capacity = kOwnedBit;
    m_length = static_cast<int32_t>(total);
    if (!AllocateForLength()) return;
    if (firstLength > 0) std::memcpy(m_data, first, sizeof(Char) * firstLength);
    if (secondLength > 0) std::memcpy(m_data + firstLength, second, sizeof(Char) * secondLength);
    m_data[m_length] = 0;
  }

  // Storage for a new string whose length and owned bit are set: the inline
  // buffer below 4 characters, else length + length/4. On failure the
  // string becomes the empty inline string and false is returned.
  bool AllocateForLength() {
    if (m_length < kInlineCapacity) {
      m_data = m_inline;
      m_capacity = (m_capacity & kOwnedBit) | kInlineCapacity;
      return true;
    }
    uint32_t capacity = GrownCapacity(m_length, 4);
    Char* block = capacity ? AllocateChars(capacity) : nullptr;
    if (!block) {
      ConstructEmpty();
      return false;
    }
    m_data = block;
    m_capacity = (m_capacity & kOwnedBit) | capacity;
    return true;
  }

  // Storage for assigning a text of length characters: kept while it has
  // room, else a fresh block of length + length/2 replaces it without copying.
  // On failure the old storage and text stay and false is returned.
  bool ReserveForAssign(int32_t length) {
    if (length < GetCapacity()) return true;
    uint32_t capacity = GrownCapacity(length, 2);
    if (!capacity) strdetail::ReportTooLong(length);
    Char* block = capacity ? AllocateChars(capacity) : nullptr;
    if (!block) return false;
    if (m_data != m_inline && IsOwned()) FreeMem(m_data);
    m_data = block;
    m_capacity = kOwnedBit | capacity;
    return true;
  }

  // Storage for appending up to newLength characters: kept while it has
  // room, else a block of newLength + newLength/2 receives the text. The old
  // block is handed back in released (null when there is none to free) so
  // that characters appended from it can still be read; the caller frees it.
  bool GrowForAppend(int64_t newLength, Char** released) {
    *released = nullptr;
    if (newLength < GetCapacity()) return true;
    uint32_t capacity = GrownCapacity(newLength, 2);
    if (!capacity) strdetail::ReportTooLong(newLength);
    Char* block = capacity ? AllocateChars(capacity) : nullptr;
    if (!block) return false;
    std::memcpy(block, m_data, sizeof(Char) * (m_length + 1));
    if (m_data != m_inline && IsOwned()) *released = m_data;
    m_data = block;
    m_capacity = kOwnedBit | capacity;
    return true;
  }

  void ReleaseBuffer() {
    if (m_data != m_inline && IsOwned()) FreeMem(m_data);
  }

  // chars may lie inside this string's own storage.
  void AssignChars(const Char* chars, int32_t length) {
    if (!ReserveForAssign(length)) return;
    if (length > 0) std::memmove(m_data, chars, sizeof(Char) * length);
    m_length = length;
    m_data[length] = 0;
  }
  // chars may lie inside this string's own storage, including the text itself.
  bool AppendChars(const Char* chars, int32_t count) {
    if (count <= 0) return true;
    int64_t newLength = static_cast<int64_t>(m_length) + count;
    Char* released = nullptr;
    if (!GrowForAppend(newLength, &released)) return false;
    std::memmove(m_data + m_length, chars, sizeof(Char) * count);
    m_length = static_cast<int32_t>(newLength);
    m_data[m_length] = 0;
    if (released) FreeMem(released);
    return true;
  }
  // Makes room for length characters without losing the text.
  bool EnsureCapacityKeepingText(int32_t length) {
    Char* released = nullptr;
    if (!GrowForAppend(length, &released)) return false;
    if (released) FreeMem(released);
    return true;
  }
  void TradeStorage(BasicStr& other) {
    BasicStr* sides[2] = {this, &other};
    Char* data[2];
    for (int i = 0; i < 2; ++i) data[i] = sides[i]->m_data == sides[i]->m_inline ? nullptr : sides[i]->m_data;
    Char inlineChars[2][kInlineCapacity];
    std::memcpy(inlineChars[0], m_inline, sizeof(m_inline));
    std::memcpy(inlineChars[1], other.m_inline, sizeof(m_inline));
    std::swap(m_length, other.m_length);
    std::swap(m_capacity, other.m_capacity);
    std::memcpy(m_inline, inlineChars[1], sizeof(m_inline));
    std::memcpy(other.m_inline, inlineChars[0], sizeof(m_inline));
    m_data = data[1] ? data[1] : m_inline;
    other.m_data = data[0] ? data[0] : other.m_inline;
  }

  BasicStr Slice(int32_t start, int32_t count) const { return BasicStr(m_data + start, count, RangeTag()); }
  bool EqualsChars(const Char* chars, int32_t length) const {
    if (length != m_length) return false;
    if (chars == m_data) return true;
    return std::memcmp(m_data, chars, sizeof(Char) * length) == 0;
  }
  int Compare(const Char* chars, int32_t length) const {
    typedef std::make_signed_t<Char> Signed;
    int32_t common = m_length < length ? m_length : length;
    // Skip the equal head a machine word at a time; the first differing
    // character is then compared as a signed value.
    const int32_t perWord = static_cast<int32_t>(sizeof(uint64_t) / sizeof(Char));
    int32_t i = 0;
    for (; i + perWord <= common; i += perWord) {
      uint64_t mine;
      uint64_t theirs;
      std::memcpy(&mine, m_data + i, sizeof(mine));
      std::memcpy(&theirs, chars + i, sizeof(theirs));
      if (mine != theirs) break;
    }
    for (; i < common; ++i) {
      Signed mine = static_cast<Signed>(m_data[i]);
      Signed theirs = static_cast<Signed>(chars[i]);
      if (mine != theirs) return mine < theirs ? -1 : 1;
    }
    return m_length < length ? -1 : (m_length > length ? 1 : 0);
  }

  int32_t m_length;
  Char* m_data;
  uint32_t m_capacity;  // bits 0-30 capacity incl. terminator, bit 31 owned
  Char m_inline[kInlineCapacity];
};

// The common instance: memory category 31, per-thread temporary allocator.
using Str = BasicStr<char, 31, ALLOCATOR_TEMP>;
// Instances of their own memory category on the default allocator.
template <int Category>
using CategoryStr = BasicStr<char, Category, ALLOCATOR_DEFAULT>;
using WideStr = BasicStr<uint16_t, 31, ALLOCATOR_TEMP>;
using DefaultWideStr = BasicStr<uint16_t, 31, ALLOCATOR_DEFAULT>;

template <typename Char, int Category, int AllocatorId>
bool StrEqualsCStr(const BasicStr<Char, Category, AllocatorId>& str, const Char* text) {
  return str.EqualsCStr(text);
}
template <typename Char, int Category, int AllocatorId>
bool operator==(const Char* text, const BasicStr<Char, Category, AllocatorId>& str) {
  return str.EqualsCStr(text);
}
template <typename Char, int Category, int AllocatorId>
bool operator!=(const Char* text, const BasicStr<Char, Category, AllocatorId>& str) {
  return !str.EqualsCStr(text);
}

// New strings of the first string operand's instance.
template <typename Char, int Category, int AllocatorId, int C2, int A2>
BasicStr<Char, Category, AllocatorId> ConcatStrStr(const BasicStr<Char, Category, AllocatorId>& first,
                                                   const BasicStr<Char, C2, A2>& second) {
  BasicStr<Char, Category, AllocatorId> result(first, second);
  return result;
}
template <typename Char, int Category, int AllocatorId>
BasicStr<Char, Category, AllocatorId> ConcatStrCStr(const BasicStr<Char, Category, AllocatorId>& first,
                                                    const Char* second) {
  BasicStr<Char, Category, AllocatorId> result(first, second);
  return result;
}
template <typename Char, int Category, int AllocatorId>
BasicStr<Char, Category, AllocatorId> ConcatCStrStr(const Char* first,
                                                    const BasicStr<Char, Category, AllocatorId>& second) {
  BasicStr<Char, Category, AllocatorId> result(first, second);
  return result;
}
template <typename Char, int Category, int AllocatorId, int C2, int A2>
BasicStr<Char, Category, AllocatorId> operator+(const BasicStr<Char, Category, AllocatorId>& first,
                                                const BasicStr<Char, C2, A2>& second) {
  return ConcatStrStr(first, second);
}
template <typename Char, int Category, int AllocatorId>
BasicStr<Char, Category, AllocatorId> operator+(const BasicStr<Char, Category, AllocatorId>& first,
                                                const Char* second) {
  return ConcatStrCStr(first, second);
}
template <typename Char, int Category, int AllocatorId>
BasicStr<Char, Category, AllocatorId> operator+(const Char* first,
                                                const BasicStr<Char, Category, AllocatorId>& second) {
  return ConcatCStrStr(first, second);
}

// printf-style formatting through a 2048-byte buffer. A text that does not
// fit (or a formatting error) forms the warning "fstr: buffer overflow" under
// "StrWarning" and comes back cut to 2047 characters.
Str fstr(const char* format, ...) __attribute__((format(printf, 1, 2)));
// value in "%i", or right-aligned in a field of width characters.
Str IntToStr(int value, int width = 0);
// value in "%f", or with the given number of decimals ("%.<decimals>f").
Str FloatToStr(float value, int decimals = 0);

static_assert(sizeof(Str) == 24, "length, data pointer, capacity word, 4 inline characters");
static_assert(sizeof(WideStr) == 32, "length, data pointer, capacity word, 4 inline characters");
