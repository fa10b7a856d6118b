/*
 * Takes paths, separator lists, escaped names and identifiers apart and returns the pieces as new
 * strings. One parser turns a path into offsets and one splitter turns those into strings; the
 * single-part getters and the alpha-variant builder go through that splitter, so the path rules
 * live in one place. No function keeps state between calls, and null input counts as empty text or
 * as nothing to do.
 */
#include "libs/toolbox/textutils.h"

#include <cstring>

namespace {

struct PathParts {
  int32_t directoryLength = 0;  // directory = path[0, directoryLength)
  int32_t nameLength = 0;       // name = path[directoryLength, +nameLength)
  int32_t extensionStart = 0;   // extension = path[extensionStart, length)
  int32_t length = 0;
};

// Works with offsets only. For "a/b.c/d.png" the backward scan stops at the dot at 7 and the
// forward scan ends with the slash at 5, giving directory length 6, name length 1 and extension
// start 8.
PathParts ParsePath(const char* path) {
  PathParts parts;
  const int32_t length = path ? static_cast<int32_t>(std::strlen(path)) : 0;
  parts.length = length;
  // The extension: after the last dot that no separator follows.
  int32_t stem = length;
  // Without a dot these starting values stand: the extension is empty and the name runs to the
  // end.
  parts.extensionStart = length;
  for (int32_t i = length - 1; i >= 0; --i) {
    // Stopping at either separator keeps a dot in a directory name from counting, so "a.b/c" has
    // no extension.
    if (path[i] == '/' || path[i] == '\\') break;
    if (path[i] == '.') {
      stem = i;
      parts.extensionStart = i + 1;
      break;
    }
  }
  // The directory: up to the last '/', or the last '\' when there is no '/'.
  int32_t lastSlash = -1;
  int32_t lastBackslash = -1;
  for (int32_t i = 0; i < stem; ++i) {
    if (path[i] == '/') lastSlash = i;
    if (path[i] == '\\') lastBackslash = i;
  }
  // With mixed separators '/' wins even when a '\' comes later: "a/b\c" gives directory "a/" and
  // name "b\c".
  const int32_t separator = lastSlash >= 0 ? lastSlash : lastBackslash;
  parts.directoryLength = separator + 1;
  parts.nameLength = stem - parts.directoryLength;
  return parts;
}

}  // namespace

void SplitPath(const char* path, Str* directory, Str* name, Str* extension) {
  const PathParts parts = ParsePath(path);
  // For a null path every offset is 0, and "" stands in so that no arithmetic is done on null.
  if (directory) *directory = Str(path ? path : "", parts.directoryLength);
  if (name) *name = Str(path ? path + parts.directoryLength : "", parts.nameLength);
  if (extension) *extension = Str(path ? path + parts.extensionStart : "", parts.length - parts.extensionStart);
}

Str GetPathDirectory(const char* path) {
  Str directory;
  SplitPath(path, &directory, nullptr, nullptr);
  return directory;
}

Str GetPathBaseName(const char* path) {
  Str name;
  SplitPath(path, nullptr, &name, nullptr);
  return name;
}

Str GetPathExtension(const char* path) {
  Str extension;
  SplitPath(path, nullptr, nullptr, &extension);
  return extension;
}

void AppendAlphaVariantPath(const char* path, Str& text) {
  Str directory;
  Str name;
  Str extension;
  SplitPath(path, &directory, &name, &extension);
  text += directory;
  text += name;
  // The split drops the dot, so the literal puts it back: "tex/wall.png" appends "tex/wall_A.png".
  text += "_A.";
  text += extension;
}

bool SplitString(const char* separators, const char* text, vec<Str>& list) {
  if (!text) return true;
  if (!separators) separators = "";
  const char* p = text;
  // strchr also finds the terminator of separators, so both inner loops test for 0 first;
  // otherwise skipping would run past the end of text.
  while (*p != 0) {
    // Skip separators, then take the run up to the next one.
    while (*p != 0 && std::strchr(separators, *p) != nullptr) ++p;
    // Trailing separators end here, before an empty field could be added.
    if (*p == 0) break;
    const char* start = p;
    while (*p != 0 && std::strchr(separators, *p) == nullptr) ++p;
    if (!list.PushBack(Str(start, static_cast<int32_t>(p - start)))) {
      FormLogLine("SplitString: out of memory after %i fields", list.Count());
      return false;
    }
  }
  return true;
}

namespace {

// One left-to-right pass replacing every from character by the two-character to.
Str ReplaceChar(const Str& text, char from, const char* to) {
  Str result;
  for (int32_t i = 0; i < text.Length(); ++i) {
    if (text[i] == from) {
      result += to;
    } else {
      result += text[i];
    }
  }
  return result;
}

}  // namespace

Str EscapeXmlName(const char* text) {
  const Str original(text ? text : "");
  // No replacement contains a character that a later pass looks for, so nothing is escaped twice:
  // "a:(b)" becomes "a--_-b-_".
  return ReplaceChar(ReplaceChar(ReplaceChar(original, ':', "--"), '(', "_-"), ')', "-_");
}

Str UnescapeXmlName(const char* text) {
  Str result;
  if (!text) return result;
  const char* p = text;
  while (*p != 0) {
    // p[0] is not 0 here, so p[1] is at worst the terminator.
    if (p[0] == '-' && p[1] == '-') {
      result += ':';
      p += 2;
    } else if (p[0] == '_' && p[1] == '-') {
      result += '(';
      p += 2;
    } else if (p[0] == '-' && p[1] == '_') {
      result += ')';
      p += 2;
    } else {
      result += *p;
      ++p;
    }
  }
  return result;
}

int CompareNoCaseN(const char* a, const char* b, int n) {
  if (!a) a = "";
  if (!b) b = "";
  for (int i = 0; i < n; ++i) {
    const unsigned char ca = static_cast<unsigned char>(a[i]);
    const unsigned char cb = static_cast<unsigned char>(b[i]);
    // The case mask alone would take a terminator for a space and read on past
    // the end of the shorter text.
    if (ca == 0 || cb == 0) return static_cast<int>(ca) - static_cast<int>(cb);
    // 0xDF ignores bit 0x20, so 'a' (0x61) equals 'A' (0x41), but so does '@' (0x40) equal '`'
    // (0x60).
    if (((ca ^ cb) & 0xDF) != 0) return static_cast<int>(ca) - static_cast<int>(cb);
  }
  return 0;
}

Str ToPascalCase(const char* text) {
  Str result;
  if (!text) return result;
  bool upper = true;
  for (const char* p = text; *p != 0; ++p) {
    if (*p == ' ' || *p == '_') {
      upper = true;
      continue;
    }
    result += upper ? strdetail::AsciiUpper(*p) : *p;
    upper = false;
  }
  return result;
}

Str ToCamelCase(const char* text) {
  Str result = ToPascalCase(text);
  // Text made only of spaces and underscores gives an empty result, which has no first character
  // to change.
  if (!result.IsEmpty()) result[0] = strdetail::AsciiLower(result[0]);
  return result;
}

Str ExtractParenthesized(const char* text) {
  if (!text) return Str();
  const char* open = std::strchr(text, '(');
  if (!open) return Str(text);
  // Searching from after the '(' ignores an earlier ')'. Nesting is not tracked: "f(a(b))" gives
  // "a(b".
  const char* close = std::strchr(open + 1, ')');
  return close ? Str(open + 1, static_cast<int32_t>(close - open - 1)) : Str(open + 1);
}

void CopyWideString(uint16_t* destination, const uint16_t* source, int32_t size) {
  if (!destination || size < 1) return;
  int32_t i = 0;
  // A null source ends the loop at once with i at 0, so the terminator is still written.
  for (; source && i < size - 1 && source[i] != 0; ++i) destination[i] = source[i];
  destination[i] = 0;
}
