/*
 * Duplicates C strings into tracked memory and measures them.
 */
#include "libs/toolbox/strutils.h"

#include <cstring>

#include "libs/memory/memorymanager.h"

char* StrDup(const char* text, int category, int allocatorId) {
  if (!text) return nullptr;
  // The extra byte lets memcpy carry the terminator too: "abc" takes 4.
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(TrackedNew(size, category, "strutils.cpp", __LINE__, allocatorId));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

int32_t StrLen(const char* text) { return static_cast<int32_t>(std::strlen(text)); }
