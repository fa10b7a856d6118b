#pragma once
#include <cstdint>

// 16-bit wide-character C strings and their conversion to and from bytes.
// A byte converts to the character of the same value, except 0xFF, which
// stands for the character 0xFFFF; back, characters outside 0-127 become a
// space (0xFFFF becomes 0xFF again).

int32_t WideStrLen(const uint16_t* text);
char WideCharToChar(uint16_t ch);
uint16_t CharToWideChar(char ch);
// The first byte of text equal to ch, for ch in 1-127; null otherwise.
const char* FindWideCharInStr(const char* text, uint16_t ch);
char* FindWideCharInStr(char* text, uint16_t ch);
// Appends min(count, length of src) characters to dst and terminates.
uint16_t* WideStrNCat(uint16_t* dst, const uint16_t* src, int32_t count);
uint16_t* WideStrCat(uint16_t* dst, const uint16_t* src);
// Copies min(length of src, size - 1) characters and terminates; a size
// below 1 writes nothing.
uint16_t* WideStrCopyLimited(uint16_t* dst, const uint16_t* src, int32_t size);
// New converted copies (memory category 23, ALLOCATOR_DEFAULT) that the
// caller releases with operator delete; null for a null text or when the
// memory manager has no storage.
char* WideToNarrow(const uint16_t* text);
uint16_t* NarrowToWide(const char* text);
// Converts text into dst, which holds strlen(text) + 1 characters. A null
// text gives the empty text.
void NarrowToWideInto(const char* text, uint16_t* dst);
