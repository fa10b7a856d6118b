#pragma once
#include <cstdint>

// A copy of text in strlen + 1 bytes taken with the given memory category and
// allocator id; the caller releases it with operator delete (FreeMem). Null
// for a null text or when the memory manager has no storage.
char* StrDup(const char* text, int category, int allocatorId);
// Length of a C string; text must not be null.
int32_t StrLen(const char* text);
