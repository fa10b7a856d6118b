#pragma once
#include <cstdint>

#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

// Paths. A path is split into directory, name and extension:
//   extension: the text after the last '.' when no '/' or '\' follows that
//              dot (otherwise empty); the dot itself belongs to nothing;
//   directory: the rest up to and including the last '/', or the last '\'
//              when the rest holds no '/' at all; empty without separator;
//   name:      what remains.
// Paths of any length are split whole; a null path counts as empty.

// Each output may be null and is then skipped.
void SplitPath(const char* path, Str* directory, Str* name, Str* extension);
// The directory with its trailing separator.
Str GetPathDirectory(const char* path);
// The name without directory and extension.
Str GetPathBaseName(const char* path);
// The extension without the dot.
Str GetPathExtension(const char* path);
// Appends directory, name, "_A." and extension to text: the alpha image that
// belongs to a colour image (a path without extension ends in "_A.").
void AppendAlphaVariantPath(const char* path, Str& text);

// Appends every maximal run of characters that are not in separators to
// list, in order; empty fields are not produced. A null text gives nothing, a
// null or empty separator set the whole text as one field. Returns false (and
// forms a log line) when the list could not grow; the fields appended before
// that stay.
bool SplitString(const char* separators, const char* text, vec<Str>& list);

// Signature texts as XML attribute names: ':' becomes "--", then '(' "_-",
// then ')' "-_". UnescapeXmlName reverses it, trying "--", "_-" and "-_" in
// that order at each position. A text that already holds one of the three
// pairs does not come back unchanged. A null text gives the empty text.
Str EscapeXmlName(const char* text);
Str UnescapeXmlName(const char* text);

// Compares at most n characters without regard to letter case: two
// characters are equal when (a ^ b) & 0xDF is 0. Returns 0 when they are
// equal (or both texts end together before n), else the difference of the
// first unequal pair as unsigned characters. A text that ends is unequal to
// one that goes on, whatever the other's character. Null counts as empty.
int CompareNoCaseN(const char* a, const char* b, int n);

// Drops every ' ' and '_', upper-casing the first character and each
// character after a dropped one: "hello world_foo" gives "HelloWorldFoo".
Str ToPascalCase(const char* text);
// ToPascalCase with the first character lower-cased: "helloWorldFoo".
Str ToCamelCase(const char* text);

// The text between the first '(' and the first ')' after it, or the whole
// text when it has no '(' ("Script(sound)" gives "sound"; an unclosed '('
// gives the rest of the text). A null text gives the empty text.
Str ExtractParenthesized(const char* text);

// Copies at most size - 1 16-bit characters of source and a terminating 0
// into destination; nothing for a size below 1. A null source copies the
// empty text.
void CopyWideString(uint16_t* destination, const uint16_t* source, int32_t size);
