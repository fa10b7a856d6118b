/*
 * Handles zero-terminated strings of 16-bit units and converts them to and from byte strings one
 * unit at a time. Both allocating conversions measure the text, allocate room for it and a
 * terminator, and convert through the single-character functions, so a text keeps its length in
 * either direction.
 */
#include "libs/toolbox/widechar.h"

#include <cstring>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"

namespace {
const int kWideCharCategory = 23;
}

int32_t WideStrLen(const uint16_t* text) {
  int32_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

char WideCharToChar(uint16_t ch) {
  // The way back is lossy: byte 0xE9 widens to 0x00E9 but narrows to a space.
  if (ch < 128) return static_cast<char>(ch);
  if (ch == 0xFFFF) return static_cast<char>(0xFF);
  return ' ';
}

uint16_t CharToWideChar(char ch) {
  // Where char is signed, widening it directly would turn 0xE9 into 0xFFE9.
  unsigned char byte = static_cast<unsigned char>(ch);
  return byte == 0xFF ? 0xFFFF : byte;
}

const char* FindWideCharInStr(const char* text, uint16_t ch) {
  // strchr would match the terminator for 0, and a larger value cut to a char could match an
  // unrelated byte.
  if (!text || ch == 0 || ch >= 128) return nullptr;
  return std::strchr(text, static_cast<char>(ch));
}

char* FindWideCharInStr(char* text, uint16_t ch) {
  // The cast to const picks the other overload; without it this function would call itself.
  return const_cast<char*>(FindWideCharInStr(static_cast<const char*>(text), ch));
}

// dst needs room for both texts and the terminator; a count of 0 or less appends nothing.
uint16_t* WideStrNCat(uint16_t* dst, const uint16_t* src, int32_t count) {
  uint16_t* end = dst + WideStrLen(dst);
  int32_t i = 0;
  for (; i < count && src[i] != 0; ++i) end[i] = src[i];
  end[i] = 0;
  return dst;
}

uint16_t* WideStrCat(uint16_t* dst, const uint16_t* src) { return WideStrNCat(dst, src, WideStrLen(src)); }

uint16_t* WideStrCopyLimited(uint16_t* dst, const uint16_t* src, int32_t size) {
  if (size < 1) return dst;
  int32_t i = 0;
  // size includes the terminator: "hello" with size 4 becomes "hel".
  for (; i < size - 1 && src[i] != 0; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

char* WideToNarrow(const uint16_t* text) {
  if (!text) return nullptr;
  int32_t length = WideStrLen(text);
  char* narrow = static_cast<char*>(
      TrackedNew(static_cast<size_t>(length) + 1, kWideCharCategory, "widechar.cpp", __LINE__, ALLOCATOR_DEFAULT));
  if (!narrow) return nullptr;
  // One byte per unit, so a surrogate pair becomes two spaces.
  for (int32_t i = 0; i < length; ++i) narrow[i] = WideCharToChar(text[i]);
  narrow[length] = 0;
  return narrow;
}

uint16_t* NarrowToWide(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  uint16_t* wide = static_cast<uint16_t*>(TrackedNew((length + 1) * sizeof(uint16_t), kWideCharCategory,
                                                     "widechar.cpp", __LINE__, ALLOCATOR_DEFAULT));
  if (!wide) return nullptr;
  NarrowToWideInto(text, wide);
  return wide;
}

void NarrowToWideInto(const char* text, uint16_t* dst) {
  if (!dst) return;
  size_t i = 0;
  if (text) {
    for (; text[i] != 0; ++i) dst[i] = CharToWideChar(text[i]);
  }
  dst[i] = 0;
}
