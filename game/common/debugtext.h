#pragma once
// Debug and editor texts made by the script text formatting: a format with
// '%' references and its arguments as (type, value) pairs, as
// FormatScriptString takes them.
#include <string>

#include "kernel/script/builtin/formatscriptstring.h"
#include "kernel/script/interface/datatype.h"
#include "libs/memory/memorymanager.h"

template <typename... A>
std::string FormatDebugText(const char* format, A... typesAndValues) {
  static_assert(sizeof...(A) % 2 == 0, "arguments come as (type, value) pairs");
  char* made = FormatScriptString(static_cast<int>(sizeof...(A) / 2), format, typesAndValues...);
  const std::string out = made ? made : "";
  if (made) FreeMem(made);
  return out;
}
