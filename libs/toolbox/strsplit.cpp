/*
 * Splits a C string into Str fields in one forward scan.
 */
#include "libs/toolbox/strsplit.h"

bool SplitByChar(const char* text, vec<Str>& out, char separator) {
  if (!text) text = "";
  const char* fieldStart = text;
  for (const char* p = text;; ++p) {
    if (*p == separator || *p == 0) {
      if (!out.PushBack(Str(fieldStart, static_cast<int32_t>(p - fieldStart)))) return false;
      // Tested after the push, so the last field is kept.
      if (*p == 0) return true;
      fieldStart = p + 1;
    }
  }
}
